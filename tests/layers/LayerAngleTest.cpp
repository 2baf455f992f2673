// The angle layer: the label routine, measuring and directions, point errors, the layout of
// the margins, painting of incomplete angles and the record tail.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "core/pxcanvas.h"
#include "core/pxxBitmaps.h"
#include "layers/pxxLayers.h"
#include "layers/pxxLayers_angle.h"
#include "layers/pxxLayers_kinds.h"
#include "layers/pxxLayers_props.h"
#include "layers/pxxLayers_recordio.h"
#include "platform/gdi/Graphics.h"
#include "platform/rtl/Classes.h"
#include "tests/layers/FakeLayerOwner.h"
#include "tests/layers/KindRecordSupport.h"

namespace {

// Drives the angle layer from its label text through geometry and painting to its two stored
// forms, the binary record and the property list. Many layers are built with a null owner, so they
// are tested without a view. Margins and the measuring box come from the layout, so tests that
// check them call UpdateGeometry or render first. Painting is checked by counting pixels, either
// dark ones in a region or those that differ from a reference picture. Angles are in degrees,
// counted counterclockwise from the right.
TEST(LayerAngle, LabelRoutineKeepsUserTextLiteral) {
  // Just the first %s takes the value, so a second one stays as text. A doubled percent sign is
  // consumed as a pair before the next letter is looked at, which is why %%s ends as a literal %s.
  // A lone or unknown percent sequence passes through unchanged, also at the end of the text.
  struct Row {
    const char* Format;
    const char* Expected;
  } rows[] = {
      {"%s\xC2\xB0", "90.0\xC2\xB0"}, {"%d", "%d"},       {"%s%s", "90.0%s"},     {"%n", "%n"},
      {"%%", "%"},                    {"%%s", "%s"},      {"100%% of %s", "100% of 90.0"},
      {"%", "%"},                     {"end %", "end %"}, {"%x %s %p", "%x 90.0 %p"}, {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Format);
    EXPECT_EQ(FormatLayerLabel(row.Format, "90.0"), row.Expected);
  }
}

TEST(LayerAngle, DefaultsMeasureARightAngle) {
  FakeLayerOwner owner;
  auto* layer = owner.Add(std::make_unique<TPXAngleLayer>(&owner));
  // Construction sets many defaults, yet none of them may reach the owner as an image change.
  EXPECT_TRUE(owner.ImageChanges.empty());
  EXPECT_EQ(layer->Kind(), pxlkAngle);
  EXPECT_EQ(layer->BorderColor(), clBlack);
  EXPECT_EQ(layer->BorderWidth(), 1);
  EXPECT_EQ(layer->LabelText(), "%s\xC2\xB0");
  EXPECT_EQ(layer->FloatDigits(), 1);
  EXPECT_EQ(layer->Font()->Name(), "Arial");
  EXPECT_EQ(layer->Font()->Size(), 12);
  EXPECT_TRUE(layer->AspectRatioLocked());
  EXPECT_EQ(layer->GetPointCount(), 3);
  // The default points are (0,0), (0,1000) and (1000,1000) in layer units, with the vertex in the
  // middle: the first arm points up at 90 and the second right at 0.
  EXPECT_DOUBLE_EQ(layer->GetStartAngle(), 90);
  EXPECT_DOUBLE_EQ(layer->GetEndAngle(), 0);

  // AngleMode and InvertAngle: the measured side and the other one.
  struct Row {
    uint8_t Mode;
    bool Invert;
    double Angle;
  } rows[] = {{0, false, 90}, {1, false, 270}, {2, false, 90}, {3, false, 270},
              {0, true, 270}, {1, true, 90},   {2, true, 90},  {3, true, 270}};
  // InvertAngle exchanges the arms. Mode 0 measures start minus end, so 90 - 0 = 90 becomes 0 - 90
  // = -90, read as 270. Mode 1 measures the opposite way round. Modes 2 and 3 give the smaller and
  // the larger side, which an exchange does not alter.
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << int(row.Mode) << " invert " << row.Invert);
    TPXAngleLayer a(nullptr);
    a.SetAngleMode(row.Mode);
    if (row.Invert) a.InvertAngle();
    EXPECT_NEAR(a.GetAngle(), row.Angle, 1e-9);
  }
}

TEST(LayerAngle, DirectionSettersAndRotation) {
  // The set angle reads back in every mode that can show it; the first arm stays where it was.
  struct SetRow {
    uint8_t Mode;
    double Value, EndAngle;
  };
  // With the first arm at 90, mode 0 expects the second at 90 - value: 300 gives -210, which is
  // 150. Mode 1 expects 90 + value: 300 gives 390, which is 30. The rows for modes 2 and 3
  // subtract as well: 90 - 120 is 330 and 90 - 200 is 250.
  for (const SetRow& row : {SetRow{0, 45, 45}, SetRow{0, 300, 150}, SetRow{1, 45, 135}, SetRow{1, 300, 30},
                            SetRow{2, 120, 330}, SetRow{3, 200, 250}}) {
    SCOPED_TRACE(testing::Message() << "mode " << int(row.Mode) << " value " << row.Value);
    TPXAngleLayer layer(nullptr);
    layer.SetAngleMode(row.Mode);
    layer.SetAngle(row.Value);
    EXPECT_NEAR(layer.GetAngle(), row.Value, 1.0);
    EXPECT_NEAR(layer.GetEndAngle(), row.EndAngle, 1.0);
    // The arm that is set gets a degree of tolerance, but the first arm must not move at all,
    // hence the tight bound.
    EXPECT_NEAR(layer.GetStartAngle(), 90, 1e-9);
  }

  TPXAngleLayer turned(nullptr);
  // A rotation adds to both arms, 90 to 120 and 0 to 30, so the measured angle between them stays
  // 90. Turning back to 0 has to restore the arms, with a wider tolerance since two turns have
  // then been applied.
  turned.SetRotate(30);
  EXPECT_NEAR(turned.GetStartAngle(), 120, 1.0);
  EXPECT_NEAR(turned.GetEndAngle(), 30, 1.0);
  EXPECT_NEAR(turned.GetAngle(), 90, 1.5);
  EXPECT_EQ(turned.AppliedRotate(), 30);
  turned.SetRotate(0);
  EXPECT_NEAR(turned.GetStartAngle(), 90, 1.5);
  EXPECT_NEAR(turned.GetEndAngle(), 0, 1.5);

  // Setting the first arm keeps the second arm's length and the vertex.
  TPXAngleLayer start(nullptr);
  // The vertex is read before the call, so the distance below is taken from where it was. Both
  // default arms are 100 bitmap pixels long, which gives the expected length.
  const TDPoint vertex = start.GetPointD(1, pxpbBitmap);
  start.SetStartAngle(180);
  EXPECT_NEAR(start.GetStartAngle(), 180, 1e-9);
  const TDPoint p0 = start.GetPointD(0, pxpbBitmap);
  EXPECT_NEAR(std::hypot(p0.X - vertex.X, p0.Y - vertex.Y), 100, 1.0);
}

// A full angle has the point indexes 0 to 2. Writing and reading report a bad index with different
// messages, and SetPoints refuses an array that does not hold three points.
TEST(LayerAngle, PointIndexesAndSizesAreChecked) {
  TPXAngleLayer layer(nullptr);
  const std::array<TPoint, 2> two{TPoint(0, 0), TPoint(10, 10)};
  struct Row {
    const char* Message;
    std::function<void()> Call;
  } rows[] = {
      {"Invalid Points array index", [&] { layer.SetPoint(3, 0, 0, pxpbLayer, false); }},
      {"Invalid Points array index", [&] { layer.SetPoint(-1, 0, 0, pxpbLayer, false); }},
      {"Invalid object index", [&] { layer.GetPointD(-1, pxpbLayer); }},
      {"Invalid object index", [&] { layer.GetPointD(3, pxpbBitmap); }},
      {"Invalid Points array size", [&] { layer.SetPoints(two.data(), 2, pxpbLayer); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Message);
    try {
      row.Call();
      ADD_FAILURE() << "no exception";
    } catch (const EPXException& e) {
      EXPECT_EQ(std::string(e.Message()), row.Message);
    }
  }
  // The refused calls must leave the points as they were; the third point still has its default X.
  EXPECT_EQ(layer.GetLayerPoint(2).X, 1000);
}

TEST(LayerAngle, LayoutGrowsMarginsNotTheMeasuringBox) {
  FakeLayerOwner owner;
  auto* layer = owner.Add(std::make_unique<TPXAngleLayer>(&owner));
  layer->UpdateGeometry();
  const TPXAngleBox box = layer->InnerBox();
  const TPXAngleMargins small = layer->Margins();
  EXPECT_EQ(box.Width, 100);
  EXPECT_EQ(box.Height, 100);
  // The layer's width is the box plus both side margins, and its position lies one left margin
  // before the box. The box itself therefore stays at 0 with its 100 pixels.
  EXPECT_EQ(layer->GetWidthD(), small.Left + 100 + small.Right);
  EXPECT_EQ(layer->GetPosXD(), -small.Left);
  EXPECT_EQ(layer->LabelPos(), TPoint(0, 100));  // the vertex in the measuring box

  layer->Font()->SetSize(72);
  // A change made on the font object must reach the layer and mark its layout as stale. The new
  // margins can be read after the next UpdateGeometry.
  EXPECT_TRUE(layer->NeedsLayout());
  layer->UpdateGeometry();
  const TPXAngleMargins large = layer->Margins();
  EXPECT_EQ(layer->InnerBox().Width, 100);
  EXPECT_EQ(layer->InnerBox().Height, 100);
  // The label hangs to the right of and below the vertex, so a larger font needs more room on
  // these two sides.
  EXPECT_GT(large.Right, small.Right);
  EXPECT_GT(large.Bottom, small.Bottom);
  EXPECT_GT(layer->GetWidthD(), 100 + small.Left + small.Right);
  EXPECT_EQ(layer->GetPosXD(), -large.Left);

  // Moving the layer moves the measuring box with it.
  layer->SetPosXD(layer->GetPosXD() + 40);
  // The position was minus the left margin; adding 40 and then the margin again puts the box at
  // 40.
  EXPECT_EQ(layer->InnerBox().X, 40);
}

// Dark pixels in a rectangle of a rendering.
int DarkPixels(TPXBitmap* B, int X0, int Y0, int X1, int Y1) {
  int n = 0;
  // The rectangle is clipped to the bitmap, and its right and bottom edges are exclusive. A region
  // that lies outside gives 0.
  for (int y = std::max(Y0, 0); y < std::min(Y1, B->Height()); ++y)
    for (int x = std::max(X0, 0); x < std::min(X1, B->Width()); ++x) {
      const TRGB p = B->GetPixelRGB(x, y);
      // A sum under 384 means an average channel value below 128, so pale fringes on a white
      // ground do not count.
      if (p.r + p.g + p.b < 384) ++n;
    }
  return n;
}

TEST(LayerAngle, IncompleteAnglesDrawWhatExists) {
  TPXAngleLayer layer(nullptr);
  // Without smoothing the lines have hard edges, which the pixel counts below rely on.
  layer.SetAntiAlias(false);
  layer.UpdateGeometry();
  const TPXAngleMargins m = layer.Margins();
  std::unique_ptr<TPXBitmap> full;
  layer.RenderContent(full, -1, -1, false, false, true, 0, 0);
  // The text sits right of and below the vertex (the bottom-left corner of the box).
  const int vx = m.Left, vy = m.Top + 100;
  // Starting 3 pixels right of and below the vertex skips both arms, and the arc lies above this
  // region, so the dark pixels found here belong to the text.
  EXPECT_GT(DarkPixels(full.get(), vx + 3, vy + 3, full->Width(), full->Height()), 20);
  EXPECT_EQ(layer.DrawnPoints().Count, 3);

  // Two points: one arm, no arc, no text, angle 0.
  layer.ClearPoints();
  // Points can be added one at a time after a clear, although SetPoints insists on three. These
  // two make a vertical arm along the left edge of the box.
  layer.SetPoint(0, 0, 0, pxpbLayer, false);
  layer.SetPoint(1, 0, 1000, pxpbLayer, false);
  EXPECT_EQ(layer.GetPointCount(), 2);
  EXPECT_EQ(layer.GetAngle(), 0);
  EXPECT_EQ(layer.GetEndAngle(), 0);
  std::unique_ptr<TPXBitmap> two;
  layer.RenderContent(two, -1, -1, false, false, true, 0, 0);
  EXPECT_EQ(layer.DrawnPoints().Count, 2);
  // Read again, because the layout without a label can have other margins than the first one.
  const TPXAngleMargins m2 = layer.Margins();
  EXPECT_EQ(DarkPixels(two.get(), m2.Left + 3, 0, two->Width(), two->Height()), 0);
  // The strip is 3 pixels wide and as tall as the arm, so more than 90 dark pixels show that the
  // arm was drawn over nearly its full 100. The check before it shows that nothing lies to the
  // right.
  EXPECT_GT(DarkPixels(two.get(), m2.Left - 1, m2.Top, m2.Left + 2, m2.Top + 100), 90);
}


TEST(LayerAngle, TheDefaultLabelShowsTheMeasuredAngle) {
  // The layer's picture equals the same arms painted with the expected text given literally.
  struct Row {
    uint8_t Mode;
    const char* Shown;
    const char* Other;
  } rows[] = {{0, "90.0\xC2\xB0", "270.0\xC2\xB0"}, {1, "270.0\xC2\xB0", "90.0\xC2\xB0"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Shown);
    TPXAngleLayer layer(nullptr);
    layer.SetAngleMode(row.Mode);
    layer.UpdateGeometry();
    std::unique_ptr<TPXBitmap> out;
    layer.RenderContent(out, -1, -1, false, false, true, 0, 0);
    const TPXPointList& drawn = layer.DrawnPoints();
    ASSERT_EQ(drawn.Count, 3);
    std::array<TPoint, 3> points;
    // The reference is painted with scale 1 from the points the layer really drew, rounded to
    // whole pixels, so the arms coincide and a difference can come from the text.
    for (int32_t i = 0; i < 3; ++i) points[size_t(i)] = TPoint(Round32(drawn[i].X), Round32(drawn[i].Y));
    const auto differing = [&](const std::string& Text) {
      auto b = TPXBitmap::CreateAllocated(out->Width(), out->Height(), px24RGB);
      // The ground must match the rendering's, or untouched pixels would count as differences.
      b->Fill(clWhite);
      TPoint labelPos;
      TPXPointList points2;
      TRect r;
      PaintAngleLayer(b->GetPXCanvas(), points, 1, 1, layer.BorderColor(), layer.BorderWidth(), row.Mode, Text,
                      layer.FloatDigits(), layer.Font(), layer.AntiAlias(), layer.AntiAlias(), labelPos, points2, 0, r);
      int32_t n = 0;
      for (int32_t y = 0; y < out->Height(); ++y)
        for (int32_t x = 0; x < out->Width(); ++x) n += !(b->GetPixelRGB(x, y) == out->GetPixelRGB(x, y));
      return n;
    };
    EXPECT_EQ(differing(row.Shown), 0);
    // The counterpart to the zero above: painting the other angle's text has to change more than
    // 10 pixels, which proves that the comparison can tell the two labels apart.
    EXPECT_GT(differing(row.Other), 10);
  }
}

// Points at the ends of the coordinate range (a layer stretched far): the arc and the label's
// area saturate instead of wrapping, measured and drawn (the sanitizers catch a wrap).
TEST(LayerAngle, PointsAtTheEndsOfTheRangeSaturate) {
  TPXAngleLayer layer(nullptr);
  auto b = TPXBitmap::CreateAllocated(20, 20, px24RGB);
  // The vertex sits at or next to the end of the range. In the first case one more pixel to the
  // right would pass INT32_MAX; in the second, subtracting the line width of 3 would fall below
  // INT32_MIN.
  const std::array<std::array<TPoint, 3>, 2> cases = {{
      {TPoint(INT32_MAX - 5, 0), TPoint(INT32_MAX, INT32_MAX), TPoint(0, INT32_MAX)},
      {TPoint(-INT32_MAX + 5, 0), TPoint(-INT32_MAX + 1, -INT32_MAX + 1), TPoint(0, -INT32_MAX + 1)},
  }};
  for (const auto& points : cases) {
    // This value goes in as the last argument but one, where the label test above passes 0. It is
    // not the angle mode, which stays 0 in this call.
    for (uint8_t mode : {uint8_t(0), uint8_t(2)}) {
      SCOPED_TRACE(int(mode));
      TPoint labelPos;
      TPXPointList drawn;
      TRect r;
      PaintAngleLayer(b->GetPXCanvas(), points, 1, 1, clBlack, 3, 0, "%s", 1, layer.Font(), false, false, labelPos,
                      drawn, mode, r);
      // A wrapped edge would land at the other end of the range and could turn the rectangle
      // inside out. The arms lie off the small bitmap, so the returned area is checked and not the
      // pixels.
      EXPECT_LE(r.Left, r.Right);
      EXPECT_LE(r.Top, r.Bottom);
    }
  }
}

TEST(LayerAngle, RecordRoundTripsAndRefusesBadData) {
  TPXAngleLayer layer(nullptr);
  layer.SetLabelText("A = %s deg");
  layer.SetAngleMode(2);
  layer.SetFloatDigits(3);
  layer.SetAngle(60);
  layer.Font()->SetName("Liberation Serif");
  layer.UpdateGeometry();
  const std::string rec = LayerRecordBytes(layer);
  TPXAngleLayer copy(nullptr);
  LoadLayerRecordBytes(copy, rec);
  EXPECT_EQ(LayerRecordBytes(copy), rec);
  EXPECT_EQ(copy.LabelText(), "A = %s deg");
  EXPECT_EQ(copy.AngleMode(), 2);
  EXPECT_EQ(copy.FloatDigits(), 3);
  EXPECT_EQ(copy.GetLayerPoint(2), layer.GetLayerPoint(2));
  EXPECT_EQ(copy.Font()->Name(), "Liberation Serif");
  // Loading brings the content back but leaves the layout to be worked out later, and it does not
  // count as a modification.
  EXPECT_TRUE(copy.NeedsLayout());
  EXPECT_FALSE(copy.Modified());

  // The tail: font, label, 4 + 1 + 24 + 32 + 8 + 16 bytes.
  const size_t common = size_t(LayerRecordCommonSize(PXLayerRecordVersion));
  // Strings take a 4-byte length and 2 bytes for a character. The name has 16 characters, so the
  // font takes 4 + 32 + 10 = 46 bytes and the label with its 10 takes 24. Counting with size()
  // holds here because both texts are plain ASCII.
  const size_t fontSize = 4 + 2 * std::string("Liberation Serif").size() + 1 + 4 + 4 + 1;
  const size_t labelSize = 4 + 2 * std::string("A = %s deg").size();
  EXPECT_EQ(rec.size(), common + fontSize + labelSize + 85);

  // A row overwrites 4 bytes in a new copy of the good record. The offsets hit the version, the
  // two string lengths and, 5 bytes after the label, the first coordinate of the points.
  struct Row {
    const char* Name;
    size_t Offset;
    int32_t Value;
    const char* Message;
  } rows[] = {
      {"version 8004", 4, 8004, "Unexpected version"},
      {"font name past the end", common, 1 << 20, "PXN File has been corrupted"},
      {"negative font name", common, -1, "PXN File has been corrupted"},
      {"label past the end", common + fontSize, 1 << 28, "PXN File has been corrupted"},
      {"point far outside", common + fontSize + labelSize + 5, 2000000000, "PXN File has been corrupted"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    std::string bad = rec;
    std::memcpy(bad.data() + row.Offset, &row.Value, 4);
    TPXAngleLayer target(nullptr);
    try {
      LoadLayerRecordBytes(target, bad);
      ADD_FAILURE() << "no exception";
    } catch (const EPXException& e) {
      EXPECT_EQ(std::string(e.Message()), row.Message);
    }
    // A load that fails halfway must still end its update, or the layer would stay in the updating
    // state.
    EXPECT_FALSE(target.Updating());
  }
}

TEST(LayerAngle, PropertyKeysCopyAndSwap) {
  TPXAngleLayer layer(nullptr);
  layer.SetAngleMode(3);
  layer.SetLabelText("%s deg");
  layer.Font()->SetColor(clRed);
  layer.SetPosX(40);
  layer.UpdateGeometry();
  // The checks on the written size mean something only if the layer is wider than its box, so the
  // test stops here otherwise.
  ASSERT_GT(layer.GetWidth(), 100) << "the layout gave the text margins";
  TStringList lines;
  LayerPropertiesToStrings(&layer, &lines);
  const std::string text = lines.Text();
  // Position and size are the measuring box's, without the margins.
  EXPECT_EQ(lines.Values("PXLP_Width"), "100");
  EXPECT_EQ(lines.Values("PXLP_Height"), "100");
  EXPECT_EQ(lines.Values("PXLP_PosX"), std::to_string(int32_t(layer.InnerBox().X)));
  const size_t points = text.find("PXLP_AnglePoints=0,0,0,1000,1000,1000");
  ASSERT_NE(points, std::string::npos);
  const char* order[] = {"PXLP_FontName=Arial", "PXLP_FontSize=12", "PXLP_FontColor=", "PXLP_LabelText=%s deg",
                         "PXLP_AngleMode=3"};
  size_t at = points;
  for (const char* key : order) {
    SCOPED_TRACE(key);
    // The search resumes at the previous match, so the keys must appear in this order and not
    // merely somewhere in the list.
    const size_t next = text.find(key, at);
    ASSERT_NE(next, std::string::npos);
    at = next;
  }
  // A fresh layer that reads the list back writes the same list.
  std::unique_ptr<TPXLayer> fresh = NewLayerOfKind(pxlkAngle, nullptr);
  LayerPropertiesFromStrings(fresh.get(), &lines);
  TStringList again;
  LayerPropertiesToStrings(fresh.get(), &again);
  EXPECT_EQ(again.Text(), text);
  // Position is written and read as the box's, so the box lands in the same place in the new
  // layer.
  EXPECT_EQ(static_cast<TPXAngleLayer*>(fresh.get())->InnerBox().X, layer.InnerBox().X);

  // Set-only keys act; a value that does not convert changes nothing.
  SetLayerPropertyByKey(fresh.get(), "PXLP_StartAngle", "180");
  auto* angle = static_cast<TPXAngleLayer*>(fresh.get());
  EXPECT_NEAR(angle->GetStartAngle(), 180, 1e-9);
  SetLayerPropertyByKey(fresh.get(), "PXLP_InvertAngle", "");
  // The exchange of the arms moves the 180 just set on the first arm to the second.
  EXPECT_NEAR(angle->GetEndAngle(), 180, 1e-9);
  SetLayerPropertyByKey(fresh.get(), "PXLP_AngleMode", "abc");
  EXPECT_EQ(angle->AngleMode(), 3);
  SetLayerPropertyByKey(fresh.get(), "PXLP_Width", "300");
  // The width given by key is that of the measuring box; the margins come on top of it.
  EXPECT_EQ(angle->InnerBox().Width, 300);

  // Assign copies the kind's content; a swap exchanges it.
  TPXAngleLayer copy(nullptr);
  copy.Assign(&layer);
  EXPECT_EQ(copy.LabelText(), "%s deg");
  EXPECT_EQ(copy.AngleMode(), 3);
  EXPECT_EQ(copy.Font()->Color(), clRed);
  TPXAngleLayer other(nullptr);
  // The other layer still has its defaults, so after the swap the copy must show the default label
  // and a black font.
  SwapLayerContents(&copy, &other);
  EXPECT_EQ(other.LabelText(), "%s deg");
  EXPECT_EQ(copy.LabelText(), "%s\xC2\xB0");
  EXPECT_EQ(copy.Font()->Color(), clBlack);
}

}  // namespace
