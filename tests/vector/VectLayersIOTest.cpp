// Objects and layers through the I/O side: the annotation block in both forms, a vector view's
// SVG document read back by rsvg-convert, and layers-and-objects (.all) files.

#include <filesystem>

#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "io/pxiometadata.h"
#include "io/pxioparams.h"
#include "layers/pxxLayers.h"
#include "layers/pxxLayers_angle.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_polyline.h"
#include "layers/pxxLayers_shape.h"
#include "layers/pxxLayers_text.h"
#include "tests/common/TestSupport.h"
#include "tests/vector/VectTestSupport.h"

namespace {

// These tests send objects and layers through streams and files and check what arrives on the
// other side. One converts an annotation between its vector form and its layer form, one has an
// SVG rendered by outside tools and probes its pixels, and two save and load the .all container.
// The container starts with a four-byte offset to its objects part, followed by the layers, and
// the tests overwrite these bytes to see bad input refused. The fixture's helper fills a view with
// one layer of each kind used here, and KindsOf lists a view's layers for comparison.
class VectLayersIOTest : public VectTest {
 public:
  // A vector view over a white 200 x 150 picture with a layer of every kind.
  void AddLayersOfEveryKind(TPixoranView* View) {
    auto add = [&](TPXLayerKind Kind, int32_t X, int32_t Y) {
      return View->GetLayers(View->LayersAppend(Kind, X, Y, 40, 30, nullptr, false, false, true, false));
    };
    dynamic_cast<TPXShapeLayer*>(add(pxlkShape, 10, 10))->SetShape(pxshRectangle);
    dynamic_cast<TPXLineLayer*>(add(pxlkLine, 60, 10))->SetLineStartShape(1);
    auto* poly = dynamic_cast<TPXPolylineLayer*>(add(pxlkPolyline, 110, 10));
    // Cleared first so that the layer holds just the three points below. These are in layer units,
    // where 0 to 1000 spans the box, so (1000, 500) is the middle of its right edge.
    poly->ClearPoints();
    for (TPoint p : {TPoint(0, 0), TPoint(1000, 500), TPoint(0, 1000)}) poly->AddPoint(p.X, p.Y, pxpbLayer, false);
    dynamic_cast<TPXTextLayer*>(add(pxlkText, 10, 60))->SetText("Δέλτα");
    // Unlike the polyline, these points are in picture pixels. The middle point (70, 60) is the
    // corner where both arms meet.
    const TPoint arms[3] = {{100, 60}, {70, 60}, {70, 90}};
    dynamic_cast<TPXAngleLayer*>(add(pxlkAngle, 60, 60))->SetPoints(arms, 3, pxpbBitmap);
    auto picture = Gradient(20, 20);
    View->LayersAppend(pxlkImage, 150, 100, 20, 20, picture.get(), true, false, true, false);
  }
};

// Lists the kinds in index order, so that comparing two results checks the number and the order of
// the layers at once.
std::vector<TPXLayerKind> KindsOf(TPixoranView* View) {
  std::vector<TPXLayerKind> kinds;
  for (int32_t i = 0; i < View->GetLayersCount(); ++i) kinds.push_back(View->GetLayers(i)->Kind());
  return kinds;
}

}  // namespace

TEST_F(VectLayersIOTest, AnnotationConvertsBetweenItsForms) {
  Add(pxvkBox, 5, 6, 40, 30);
  const int32_t text = Add(pxvkText, 50, 60, 90, 80);
  view_->SetObjText(text, u"Ελλάδα");
  TPXPixoranAnnot& annot = view_->IO()->Params()->PixoranAnnot;
  view_->SaveObjectsToStream(annot.ObjectStream(), PXV_ALL);
  // The objects were written directly into the stream, so the form has to be set by hand to match
  // them before the block is converted.
  annot.IsVectorForm = true;

  // The vector form as layers of a plain view.
  auto* plain = NewView<TPixoranView>(100, 100);
  SetPicture(plain, 120, 100);
  annot.CopyToView(plain);
  // The view's own picture stays at index 0, and the box and the text follow in the order they
  // were added.
  ASSERT_EQ(KindsOf(plain), (std::vector<TPXLayerKind>{pxlkImage, pxlkShape, pxlkText}));
  EXPECT_EQ(dynamic_cast<TPXTextLayer*>(plain->GetLayers(2))->Text(), "Ελλάδα");

  // Those layers as the layer form, back into objects: read after the reading view's own picture
  // layer, the stored picture comes back as a bitmap object.
  TPXPixoranAnnot layers(nullptr);
  plain->LayersSaveToStream(layers.ObjectStream(), -1, false, false, false, false, TPXProgressEvent());
  layers.IsVectorForm = false;
  // In the layer form the picture layer counts too: picture, shape and text make 3.
  EXPECT_EQ(layers.GetObjectCount(), 3);
  auto* other = NewView<TPixoranVect>(100, 100);
  layers.CopyToVect(other->AsVectorView());
  ASSERT_EQ(other->ObjectsCount(), 3);
  const TPXVObject& picture = *other->GetObject(other->GetListObject(0));
  EXPECT_EQ(picture.Kind, pxvkBitmap);
  // 120 is the width of the picture given to the plain view, which shows that its picture
  // travelled through the layer form into the bitmap pool.
  EXPECT_EQ(other->GetPoolBitmap(picture.BitmapIndex)->Width(), 120);
  EXPECT_EQ(other->GetObject(other->GetListObject(1))->Kind, pxvkBox);
  EXPECT_EQ(other->GetObject(other->GetListObject(2))->Text, std::u16string(u"Ελλάδα"));

  // The layer form appends its layers to a view; an object-less target is refused.
  auto* third = NewView<TPixoranView>(100, 100);
  layers.CopyToView(third);
  // The view's own picture layer plus the three stored layers make 4.
  EXPECT_EQ(third->GetLayersCount(), 4);
  EXPECT_EQ(ErrorOf([&] { TPXPixoranAnnot(nullptr).CopyToView(nullptr); }), "Target not a TPixoranView");
}

TEST_F(VectLayersIOTest, SvgOfAVectorViewHoldsItsObjects) {
  const int32_t box = Add(pxvkBox, 20, 20, 79, 59);
  TPXVObject* r = view_->GetObject(box);
  // A solid brush with a clear pen leaves no outline, so a probe inside the shape sees the fill
  // colour alone.
  r->BrushStyle = 0, r->BrushColor = clRed, r->PenStyle = 5;
  const int32_t ellipse = Add(pxvkEllipse, 110, 70, 169, 129);
  r = view_->GetObject(ellipse);
  r->BrushStyle = 0, r->BrushColor = clBlue, r->PenStyle = 5;
  TestTempDir dir;
  const std::string file = dir.File("objects.svg");
  view_->IO()->SaveToFile(file, pxftSVG);
  ASSERT_FALSE(view_->IO()->Aborting());
  EXPECT_EQ(view_->GetLayersCount(), 1) << "the view itself gains no layers";

  // The skip comes after the checks on saving, so those still run on a machine without the two
  // tools.
  if (!ToolExists("/usr/bin/rsvg-convert") || !ToolExists("/usr/bin/convert")) GTEST_SKIP() << "oracles missing";
  ASSERT_EQ(RunTool({"/usr/bin/rsvg-convert", "-b", "white", "-f", "png", "-o", dir.File("o.png"), file},
                    dir.File("r.out")),
            0);
  // The PNG is turned into an uncompressed PPM without alpha, which the library's own reader then
  // loads for the pixel checks.
  ASSERT_EQ(RunTool({"/usr/bin/convert", dir.File("o.png"), "-alpha", "off", "-compress", "none", dir.File("o.ppm")},
                    dir.File("c.out")),
            0);
  TPXBitmap png;
  ASSERT_TRUE(TPixoranIO::CreateForBitmap(&png)->LoadFromFile(dir.File("o.ppm"), pxftUnknown));
  // The rendering must have the picture's own size, as the probes below use object coordinates
  // directly as pixel positions.
  ASSERT_EQ(png.Width(), 200);
  ASSERT_EQ(png.Height(), 150);
  // The third probe tells an ellipse from a box. The ellipse lies in 110..169 by 70..129, so its
  // centre is near (140, 100) and its radius about 30. The point (112, 72) is about 39 from the
  // centre, inside the box but outside the curve.
  struct Probe {
    int32_t X, Y;
    TRGB Expected;
  } probes[] = {{50, 40, {0, 0, 255}},     // TRGB holds blue first: red
                {140, 100, {255, 0, 0}},   // blue ellipse centre
                {112, 72, {255, 255, 255}},  // the ellipse's box corner stays white
                {5, 5, {255, 255, 255}}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << p.X << "," << p.Y);
    const TRGB c = png.GetPixelRGB(p.X, p.Y);
    // A tolerance of 3 allows for small colour differences from the outside renderer and the
    // conversion.
    EXPECT_NEAR(c.r, p.Expected.r, 3);
    EXPECT_NEAR(c.g, p.Expected.g, 3);
    EXPECT_NEAR(c.b, p.Expected.b, 3);
  }
}

TEST_F(VectLayersIOTest, AllFilesKeepLayersOfEveryKindAndObjects) {
  AddLayersOfEveryKind(view_);
  Add(pxvkBox, 5, 6, 40, 30);
  view_->SetObjText(Add(pxvkText, 50, 60, 90, 80), u"Кириллица");
  const int32_t poly = Add(pxvkPolyline);
  for (TPoint p : {TPoint(10, 10), TPoint(60, 30), TPoint(20, 50)}) view_->AddPolylinePoint(poly, p.X, p.Y);
  TestTempDir dir;
  const std::string file = dir.File("both.all");
  view_->IO()->SaveToFile(file, pxftALL);
  ASSERT_TRUE(std::filesystem::exists(file));

  auto* other = NewView<TPixoranVect>(100, 100);
  ASSERT_TRUE(other->IO()->LoadFromFile(file, pxftALL));
  EXPECT_EQ(KindsOf(other), KindsOf(view_));
  ASSERT_EQ(other->ObjectsCount(), 3);
  EXPECT_EQ(other->GetObject(other->GetListObject(1))->Text, std::u16string(u"Кириллица"));
  EXPECT_EQ(other->GetObjPolylinePointCount(other->GetListObject(2)), view_->GetObjPolylinePointCount(poly));
  // Index 4 is the text layer: the picture is 0, and the shape, line, polyline and text follow in
  // the order the helper appends them.
  EXPECT_EQ(dynamic_cast<TPXTextLayer*>(other->GetLayers(4))->Text(), "Δέλτα");

  // A broken layers part and an offset off the objects part are refused; the objects stay.
  TMemoryStream m;
  view_->SaveAllToStream(&m, -1);
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(m.Memory()), static_cast<const uint8_t*>(m.Memory()) + m.Size());
  // At is the byte position to overwrite. Position 0 holds the offset of the objects part and
  // position 4 is where the layers part begins, so an offset of 8 points into the layers.
  struct Case {
    const char* Name;
    size_t At;
    int32_t Value;
  } cases[] = {{"layers header", 4, 0x55555555}, {"offset into the layers", 0, 8}, {"offset past the end", 0, int32_t(bytes.size()) + 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> broken = bytes;
    std::memcpy(broken.data() + c.At, &c.Value, 4);
    auto s = StreamOf(broken);
    // An extra layer makes the view differ from the stored one, so layers replaced by a refused
    // load would show up in the count.
    other->LayersAdd(pxlkShape, 0, 0, 10, 10);
    const int32_t layers = other->GetLayersCount();
    EXPECT_FALSE(other->LoadAllFromStreamEx(s.get()));
    EXPECT_EQ(other->ObjectsCount(), 3);
    // Only a bad offset is known to be refused before reading the layers, so the layer count is
    // not checked for the broken layers header. The objects must survive in each case.
    if (c.At == 0) {
      EXPECT_EQ(other->GetLayersCount(), layers) << "refused before any layer is read";
    }
  }
}

TEST_F(VectLayersIOTest, AllContainerReplacesEveryLayerAndRefusesBadParts) {
  Add(pxvkBox, 1, 2, 30, 40);
  TMemoryStream m;
  view_->SaveAllToStream(&m, -1);
  const std::vector<uint8_t> bytes = BytesOf(m);
  int32_t offset = 0;
  // Keeps the true offset of the objects part, used below to build an offset that is wrong by one
  // byte and to cut the data within that part.
  std::memcpy(&offset, bytes.data(), 4);

  auto* other = NewView<TPixoranVect>(100, 100);
  // Gives the target two objects and six more layers before each load. Objects are removed first
  // but layers are not, so the layer count grows from one round to the next.
  auto fill = [&] {
    other->RemoveAllObjects();
    AddLayersOfEveryKind(other);
    other->AddNewObject(true);
    other->AddNewObject(true);
  };
  fill();
  auto whole = StreamOf(bytes);
  ASSERT_TRUE(other->LoadAllFromStreamEx(whole.get()));
  EXPECT_EQ(other->GetLayersCount(), 1) << "the background alone replaces every layer";
  ASSERT_EQ(other->ObjectsCount(), 1);
  EXPECT_EQ(other->GetObject(other->GetListObject(0))->Y2, 40);

  // Offsets off the objects part: refused before anything changes.
  for (int32_t bad : {-8, int32_t(bytes.size()) + 1, int32_t(bytes.size()), 4, offset + 1}) {
    // The offsets are a negative one, one past the end, one exactly at the end with nothing left
    // to read, the start of the layers part, and one a single byte beyond the true place.
    SCOPED_TRACE(bad);
    fill();
    // Read anew in each round, because fill adds to the layers that the refused load before it
    // left in place.
    const int32_t layers = other->GetLayersCount();
    std::vector<uint8_t> broken = bytes;
    std::memcpy(broken.data(), &bad, 4);
    auto s = StreamOf(broken);
    EXPECT_FALSE(other->LoadAllFromStreamEx(s.get()));
    EXPECT_EQ(other->ObjectsCount(), 2);
    EXPECT_EQ(other->GetLayersCount(), layers);
  }

  // An objects part cut short fails; the new layers stay.
  fill();
  // Keeps the whole layers part and only the first 20 bytes of the objects part, so the failure
  // comes after the layers have been read.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + offset + 20);
  auto s = StreamOf(cut);
  bool loaded = true;
  // A cut stream may be reported by a false result or by an exception, and the test accepts either
  // as a failure.
  try {
    loaded = other->LoadAllFromStreamEx(s.get());
  } catch (const Exception&) {
    loaded = false;
  }
  EXPECT_FALSE(loaded);
  // Unlike a bad offset, this failure comes too late to keep the old layers: the single stored
  // background has already replaced them.
  EXPECT_EQ(other->GetLayersCount(), 1);
}
