// The imaging annotations of a TIFF file as layers of a view and burnt into a bitmap: each mark
// kind to its layer kind, and the drawing checked by its painted pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pxiometadata.h"
#include "io/pxioparams.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_polyline.h"
#include "layers/pxxLayers_shape.h"
#include "layers/pxxLayers_text.h"
#include "tests/common/TestSupport.h"
#include "tests/view/ViewTestSupport.h"

namespace {

void Put(TPXImagingObject& O, size_t Offset, int32_t Value) { std::memcpy(O.Attributes.data() + Offset, &Value, 4); }

// A mark of Type over Bounds with colour 1 (stored blue, green, red) and the line size.
std::unique_ptr<TPXImagingObject> Mark(int32_t Type, TRect Bounds, TColor Color1, int32_t LineSize = 1) {
  auto o = std::make_unique<TPXImagingObject>();
  Put(*o, 0, Type);
  Put(*o, 4, Bounds.Left);
  Put(*o, 8, Bounds.Top);
  Put(*o, 12, Bounds.Right);
  Put(*o, 16, Bounds.Bottom);
  const uint32_t c = static_cast<uint32_t>(Color1);
  o->Attributes[20] = uint8_t(c >> 16), o->Attributes[21] = uint8_t(c >> 8), o->Attributes[22] = uint8_t(c);
  Put(*o, 36, LineSize);
  return o;
}

// Whether two pixels differ by at most one level in each channel (the composition's rounding).
bool Near(const TRGB& A, const TRGB& B) {
  return std::abs(A.r - B.r) <= 1 && std::abs(A.g - B.g) <= 1 && std::abs(A.b - B.b) <= 1;
}

}  // namespace

TEST_F(ViewTest, ImagingMarksBecomeLayersOfTheirKinds) {
  TPXImagingAnnot annot;
  auto line = Mark(3, {10, 20, 20, 30}, clRed, 3);
  line->Points = {TPoint{0, 0}, TPoint{5, 5}};
  annot.AddObject(std::move(line));
  auto freehand = Mark(4, {0, 0, 50, 50}, clBlue, 2);
  freehand->Points = {TPoint{1, 1}, TPoint{20, 5}, TPoint{30, 40}};
  Put(*freehand, 28, 1);  // highlighted
  annot.AddObject(std::move(freehand));
  annot.AddObject(Mark(5, {5, 5, 25, 15}, clLime, 4));
  auto filled = Mark(6, {30, 30, 50, 40}, clYellow);
  Put(*filled, 28, 1);
  annot.AddObject(std::move(filled));
  auto text = Mark(7, {40, 10, 90, 30}, clNavy);
  Put(*text, 48, 150);   // LOGFONT height
  Put(*text, 64, 700);   // bold
  std::memcpy(text->Attributes.data() + 76, "Arial", 5);
  annot.AddObject(std::move(text));
  annot.AddObject(Mark(2, {0, 0, 10, 10}, clRed));  // an image reference: kept, not shown
  auto note = Mark(10, {60, 40, 90, 60}, clYellow);
  note->HasText = true;
  note->Text = "caf\xe9";  // Windows-1252
  annot.AddObject(std::move(note));

  TPixoranView view(nullptr);
  SetPicture(&view, 100, 80, clWhite);
  annot.CopyToView(&view);
  ASSERT_EQ(view.LayersCount(), 7);

  auto* l = dynamic_cast<TPXLineLayer*>(view.Layers(1));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->GetStartPoint(), (TPoint{10, 20}));
  EXPECT_NEAR(l->GetEndPoint().X, 15, 1);  // the length of the line is rounded
  EXPECT_NEAR(l->GetEndPoint().Y, 25, 1);
  EXPECT_EQ(l->LineColor(), clRed);
  EXPECT_EQ(l->LineWidth(), 3);
  EXPECT_EQ(l->Transparency(), 255);

  auto* p = dynamic_cast<TPXPolylineLayer*>(view.Layers(2));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->GetPointCount(), 3);
  EXPECT_EQ(p->GetPointIn(2, pxpbBitmap), (TPoint{30, 40}));
  EXPECT_EQ(p->Transparency(), 127);

  auto* hollow = dynamic_cast<TPXShapeLayer*>(view.Layers(3));
  ASSERT_NE(hollow, nullptr);
  EXPECT_EQ(hollow->Shape(), pxshRectangle);
  EXPECT_EQ(hollow->BorderColor(), clLime);
  EXPECT_EQ(hollow->BorderWidth(), 4);
  EXPECT_EQ(hollow->FillColor(), clNone);
  auto* solid = dynamic_cast<TPXShapeLayer*>(view.Layers(4));
  ASSERT_NE(solid, nullptr);
  EXPECT_EQ(solid->FillColor(), clYellow);
  EXPECT_EQ(solid->BorderWidth(), 0);
  EXPECT_EQ(solid->Opacity(), 0.5);

  auto* t = dynamic_cast<TPXTextLayer*>(view.Layers(5));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Text(), " ");
  EXPECT_EQ(t->Font()->Height(), -20);
  EXPECT_EQ(t->Font()->Name(), "Arial");
  EXPECT_TRUE(t->Font()->Style().Contains(TFontStyle::fsBold));
  EXPECT_EQ(t->Font()->Color(), clNavy);
  EXPECT_EQ(t->GetPosX(), 40);
  auto* n = dynamic_cast<TPXTextLayer*>(view.Layers(6));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Text(), "caf\xc3\xa9");
  EXPECT_EQ(n->FillColor(), clYellow);

  // A target that is no layer view.
  EXPECT_EQ(MessageOf<EPXException>([&] { annot.CopyToView(nullptr); }), "Target not a TPixoranView");
}

TEST_F(ViewTest, ImagingMarksBurntIntoABitmapMatchTheViewsDrawing) {
  TPXImagingAnnot annot;
  annot.AddObject(Mark(6, {30, 30, 50, 40}, clRed));
  annot.AddObject(Mark(5, {5, 5, 25, 15}, clBlue, 2));
  auto image = Mark(1, {60, 50, 64, 53}, clNone);
  image->Image = TPXBitmap::CreateAllocated(4, 3, px24RGB);
  image->Image->Fill(static_cast<double>(clLime));
  annot.AddObject(std::move(image));

  auto picture = ViewTest::Gradient(100, 80);
  TPXBitmap burnt;
  burnt.AssignFrom(picture.get(), true);
  annot.DrawToBitmap(&burnt);
  ASSERT_EQ(burnt.Width(), 100);
  ASSERT_EQ(burnt.Height(), 80);
  EXPECT_TRUE(Near(burnt.GetPixelRGB(40, 35), TRGB{0, 0, 255}));  // filled rectangle (b, g, r)
  EXPECT_TRUE(Near(burnt.GetPixelRGB(61, 51), TRGB{0, 255, 0}));  // the embedded picture
  EXPECT_EQ(burnt.GetPixelRGB(15, 10), picture->GetPixelRGB(15, 10));  // inside the hollow one
  EXPECT_EQ(burnt.GetPixelRGB(80, 5), picture->GetPixelRGB(80, 5));
  bool border = false;
  for (int32_t x = 4; x < 27 && !border; ++x) border = Near(burnt.GetPixelRGB(x, 5), TRGB{255, 0, 0});
  EXPECT_TRUE(border);

  // The same pixels as the view's own drawing of those layers.
  TPixoranView view(nullptr);
  view.GetPXBitmap()->AssignFrom(picture.get(), true);
  annot.CopyToView(&view);
  TPXBitmap drawn;
  view.LayersDrawTo(&drawn, true);
  ASSERT_EQ(drawn.Width(), burnt.Width());
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(drawn.GetPixelRGB(x, y), burnt.GetPixelRGB(x, y)) << x << "," << y;

  // A block cut short draws the marks it could read and raises nothing.
  std::vector<uint8_t> block;
  annot.SaveToBuffer(block);
  TPXImagingAnnot cut;
  cut.LoadFromBuffer(block.data(), static_cast<int64_t>(block.size()) - 30);
  TPXBitmap partly;
  partly.AssignFrom(picture.get(), true);
  EXPECT_NO_THROW(cut.DrawToBitmap(&partly));
  EXPECT_TRUE(Near(partly.GetPixelRGB(40, 35), TRGB{0, 0, 255}));
}

// Records of a type the block does not know, before, between and after the marks, are passed
// over: the marks around them load, and become the same layers.
TEST_F(ViewTest, ImagingRecordsOfUnknownTypesAreSkipped) {
  TPXImagingAnnot annot;
  annot.AddObject(Mark(6, {30, 30, 50, 40}, clRed));
  auto line = Mark(3, {10, 20, 20, 30}, clBlue, 2);
  line->Points = {TPoint{0, 0}, TPoint{5, 5}};
  annot.AddObject(std::move(line));
  auto text = Mark(7, {40, 10, 90, 30}, clNavy);
  text->HasText = true;
  text->Text = "note";
  annot.AddObject(std::move(text));
  std::vector<uint8_t> block;
  annot.SaveToBuffer(block);

  // Walks the records (layout flag 1: named blocks of name, size, data) and puts an unknown
  // record, only its type and a size of 0, in front of each attributes record and at the end.
  const auto get32 = [&](size_t At) {
    int32_t v = 0;
    std::memcpy(&v, block.data() + At, 4);
    return v;
  };
  const auto unknown = [](int32_t Type) {
    std::vector<uint8_t> r(8, 0);
    std::memcpy(r.data(), &Type, 4);
    return r;
  };
  std::vector<uint8_t> mixed(block.begin(), block.begin() + 8);
  const int32_t types[] = {3, 0, 99, 4};
  size_t next = 0;
  for (size_t at = 8; at < block.size();) {
    const int32_t type = get32(at);
    const size_t length = type == 5 ? 8 + 164 : 8 + 12 + static_cast<size_t>(get32(at + 16));
    ASSERT_TRUE(type == 2 || type == 5 || type == 6) << type;
    ASSERT_LE(at + length, block.size());
    if (type == 5) {
      const std::vector<uint8_t> r = unknown(types[next++]);
      mixed.insert(mixed.end(), r.begin(), r.end());
    }
    const auto from = block.begin() + static_cast<ptrdiff_t>(at);
    mixed.insert(mixed.end(), from, from + static_cast<ptrdiff_t>(length));
    at += length;
  }
  ASSERT_EQ(next, 3u);
  const std::vector<uint8_t> last = unknown(types[next]);
  mixed.insert(mixed.end(), last.begin(), last.end());

  TPXImagingAnnot loaded;
  loaded.LoadFromBuffer(mixed.data(), static_cast<int64_t>(mixed.size()));
  ASSERT_EQ(loaded.GetCount(), 3);
  std::vector<uint8_t> again;
  loaded.SaveToBuffer(again);
  EXPECT_EQ(again, block);
  TPixoranView view(nullptr);
  SetPicture(&view, 100, 80, clWhite);
  loaded.CopyToView(&view);
  ASSERT_EQ(view.LayersCount(), 4);
  EXPECT_EQ(view.Layers(1)->Kind(), pxlkShape);
  EXPECT_EQ(view.Layers(2)->Kind(), pxlkLine);
  ASSERT_EQ(view.Layers(3)->Kind(), pxlkText);
  EXPECT_EQ(dynamic_cast<TPXTextLayer*>(view.Layers(3))->Text(), "note");
}

TEST_F(ViewTest, ImagingMarksGoToTheViewOfTheirIOComponent) {
  TPixoran view(nullptr);
  SetPicture(&view, 60, 40, clWhite);
  TPXImagingAnnot* annot = view.IO()->Params()->GetImagingAnnot();
  annot->AddObject(Mark(6, {1, 1, 9, 9}, clRed));
  annot->CopyToView(nullptr);
  ASSERT_EQ(view.LayersCount(), 2);
  EXPECT_EQ(view.Layers(1)->Kind(), pxlkShape);
}
