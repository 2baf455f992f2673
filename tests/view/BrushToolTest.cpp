// The brush tool, driven through the view's mouse messages: strokes collected and merged in one
// undo step, the dabs of every kind, spacing, snapping, erasing, alpha painting and the cursor.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/hypxutils.h"
#include "platform/rtl/System.h"
#include "tests/view/PaintToolTestSupport.h"
#include "view/tools/pixoranview_brush.h"

namespace {

class BrushTest : public ViewTest {
 public:
  // A 300 x 200 view showing a 300 x 200 gradient at zoom 100, in brush mode with undo.
  void SetUp() override {
    ViewTest::SetUp();
    view = GradientToolView(*this, 300, miBrushTool, events);
    tool = view->GetBrushTool();
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(tool->Enabled());
    tool->BrushColor = clRed;
    PaintNow(view);
  }

  // Picture point -> client point.
  TPoint C(int32_t X, int32_t Y) { return {view->BitmapToClientX(X), view->BitmapToClientY(Y)}; }
  void Down(int32_t X, int32_t Y, TShiftState S = {}) { MouseDown(view, C(X, Y).X, C(X, Y).Y, mbLeft, S); }
  void Move(int32_t X, int32_t Y, TShiftState S = {}) { MouseMove(view, C(X, Y).X, C(X, Y).Y, S + ssLeft); }
  void Up(int32_t X, int32_t Y) { MouseUp(view, C(X, Y).X, C(X, Y).Y); }
  // The stroke's alpha at picture point (X, Y), 0 outside it.
  int32_t StrokeAlpha(int32_t X, int32_t Y) {
    TPXBitmap* s = tool->StrokeBitmap.get();
    const int32_t x = X - tool->StrokeOrigin.X, y = Y - tool->StrokeOrigin.Y;
    if (!s || x < 0 || y < 0 || x >= s->Width() || y >= s->Height()) return 0;
    return s->GetAlpha(x, y);
  }
  // The bounding box of the stroke's non-zero alpha, in picture coordinates.
  TRect StrokeBox() {
    TPXBitmap* s = tool->StrokeBitmap.get();
    TRect r(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (int32_t y = 0; s && y < s->Height(); ++y)
      for (int32_t x = 0; x < s->Width(); ++x)
        if (s->GetAlpha(x, y)) {
          r.Left = std::min(r.Left, x + tool->StrokeOrigin.X);
          r.Top = std::min(r.Top, y + tool->StrokeOrigin.Y);
          r.Right = std::max(r.Right, x + tool->StrokeOrigin.X + 1);
          r.Bottom = std::max(r.Bottom, y + tool->StrokeOrigin.Y + 1);
        }
    return r;
  }
  std::vector<uint8_t> Bytes() {
    TPXBitmap* b = view->GetPXBitmap();
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < b->Height(); ++y) out.insert(out.end(), b->Scanline(y), b->Scanline(y) + b->RowLen());
    return out;
  }

  TPixoranView* view = nullptr;
  TPXBrushToolInteraction* tool = nullptr;
  std::vector<TPXUserInteractionEvent> events;
};

}  // namespace

TEST_F(BrushTest, StrokeIsPreviewedThenMergedInOneUndoStep) {
  const std::vector<uint8_t> before = Bytes();
  const int32_t undo = view->Proc()->UndoCount();
  Down(40, 40);
  Move(80, 40);
  Move(80, 90);
  EXPECT_EQ(Bytes(), before) << "PaintMode 0 leaves the picture alone during the drag";
  PaintNow(view);
  for (TPoint p : {TPoint(40, 40), TPoint(60, 40), TPoint(80, 65), TPoint(80, 90)})
    EXPECT_EQ(BufferPixel(view, C(p.X, p.Y).X, C(p.X, p.Y).Y), RGB(255, 0, 0)) << p.X << "," << p.Y;
  EXPECT_NE(BufferPixel(view, C(60, 70).X, C(60, 70).Y), RGB(255, 0, 0));
  Up(80, 90);
  EXPECT_EQ(tool->StrokeBitmap, nullptr);
  const TRGB painted = view->GetPXBitmap()->GetPixelRGB(60, 40);
  EXPECT_EQ((painted.r << 16) | (painted.g << 8) | painted.b, 0xFF0000);
  EXPECT_FALSE(view->GetPXBitmap()->HasAlphaChannel()) << "an opaque stroke adds no alpha channel";
  ASSERT_EQ(view->Proc()->UndoCount(), undo + 1);
  EXPECT_EQ(view->Proc()->UndoCaptions(0), "Paint Brush");
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), pxiPaintStart);
  EXPECT_EQ(events[1], pxiPainting);
  EXPECT_EQ(events.back(), pxiPaintEnd);
  view->Proc()->Undo(true);
  EXPECT_EQ(Bytes(), before);

  // The eraser's entry has its own caption.
  tool->BrushKind = bkEraser;
  Down(40, 40);
  Up(40, 40);
  EXPECT_EQ(view->Proc()->UndoCaptions(0), "Eraser");
}

TEST_F(BrushTest, DirectPaintModes) {
  const int32_t undo = view->Proc()->UndoCount();
  tool->PaintMode = 1;
  Down(40, 40);
  EXPECT_EQ(view->GetPXBitmap()->GetPixelRGB(40, 40).r, 255) << "the press paints at once";
  Move(100, 40);
  EXPECT_EQ(view->GetPXBitmap()->GetPixelRGB(100, 40).r, 255) << "every move paints a dab";
  EXPECT_NE(view->GetPXBitmap()->GetPixelRGB(70, 40).r, 255) << "one dab, no line";
  Up(100, 40);
  EXPECT_EQ(view->Proc()->UndoCount(), undo + 1) << "moves store no undo entry";

  tool->PaintMode = 2;
  Down(40, 150);
  Move(100, 150);
  Up(100, 150);
  EXPECT_EQ(view->GetPXBitmap()->GetPixelRGB(40, 150).r, 255);
  EXPECT_NE(view->GetPXBitmap()->GetPixelRGB(100, 150).r, 255) << "moves do nothing";
}

TEST_F(BrushTest, OneDabOfEveryKind) {
  view->SetBackground(clLime);
  auto stamp = TPXBitmap::CreateAllocated(7, 5, px24RGB);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) stamp->SetPixel24(x, y, TRGB{uint8_t(x * 30), uint8_t(y * 40), 200});
  // The platform's filled ellipse over 11 x 11 pixels, the oracle of the solid dab.
  auto ellipse = TPXBitmap::CreateAllocated(11, 11, px24RGB);
  ellipse->Fill(0);
  ellipse->GetCanvas()->Brush()->SetColor(clWhite);
  ellipse->GetCanvas()->Pen()->SetColor(clWhite);
  ellipse->GetCanvas()->Ellipse(0, 0, 11, 11);

  for (uint8_t kind = bkSolid; kind <= bkEraser; ++kind) {
    SCOPED_TRACE(int(kind));
    RandSeed = 1234;
    tool->BrushKind = kind;
    tool->BrushShape = kind == bkAirbrush ? pxcsCircle : pxcsDefault;
    if (kind == bkStamp) tool->StampBitmap->Assign(stamp.get());
    Down(100, 100);
    ASSERT_NE(tool->StrokeBitmap, nullptr);
    TPXBitmap* s = tool->StrokeBitmap.get();
    const TPoint q(95 - tool->StrokeOrigin.X, 95 - tool->StrokeOrigin.Y);  // the dab's top-left
    int32_t count = 0, low = 255, high = 0;
    bool allColour = true;
    for (int32_t y = 0; y < s->Height(); ++y)
      for (int32_t x = 0; x < s->Width(); ++x) {
        const int32_t a = s->GetAlpha(x, y);
        if (!a) continue;
        ++count;
        low = std::min(low, a);
        high = std::max(high, a);
        const TRGB c = s->GetPixelRGB(x, y);
        if (kind != bkGradient && kind != bkStamp && kind != bkEraser && (c.r != 255 || c.g || c.b)) allColour = false;
      }
    switch (kind) {
      case bkSolid:
      case bkEraser:
        for (int32_t y = -1; y <= 11; ++y)
          for (int32_t x = -1; x <= 11; ++x) {
            const bool in = x >= 0 && y >= 0 && x < 11 && y < 11 && ellipse->GetPixelRGB(x, y).r;
            ASSERT_EQ(StrokeAlpha(95 + x, 95 + y), in ? 255 : 0) << x << "," << y;
          }
        if (kind == bkEraser) EXPECT_EQ(s->GetPixelRGB(q.X + 5, q.Y + 5).g, 255) << "the view's Background";
        else EXPECT_TRUE(allColour);
        break;
      case bkGradient: {
        const TRGB top = s->GetPixelRGB(q.X + 5, q.Y + 1), bottom = s->GetPixelRGB(q.X + 5, q.Y + 8);
        EXPECT_GT(top.r, bottom.r) << "from BrushColor at the top";
        EXPECT_GT(bottom.b, top.b) << "to SecondColor at the bottom";
        break;
      }
      case bkSpray:
        EXPECT_GT(count, 0);
        EXPECT_LE(count, 19);
        EXPECT_EQ(low, 255);
        EXPECT_TRUE(allColour);
        break;
      case bkAirbrush:
        for (int32_t row = 0; row < 10; ++row) {
          const int32_t chord = EllipseRowHalfWidth(10, 10, row), from = (10 - chord) / 2;
          for (int32_t col = 0; col < 10; ++col) {
            const int32_t a = StrokeAlpha(95 + col, 95 + row);
            if (col >= from && col < from + chord) EXPECT_TRUE(a >= 12 && a <= 83) << col << "," << row << ": " << a;
            else EXPECT_EQ(a, 0) << col << "," << row;
          }
        }
        break;
      case bkAirbrushDiamond:
        EXPECT_EQ(count, 100);
        for (int32_t row = 0; row < 10; ++row)
          for (int32_t col = 0; col < 10; ++col) {
            const double f = 1 - 2 * (std::fabs(col - 4.5) + std::fabs(row - 4.5)) / 22;
            const int32_t a = StrokeAlpha(95 + col, 95 + row);
            EXPECT_GE(a, Round32(f * 12));
            EXPECT_LE(a, std::max(Round32(f * 12), Round32(f * 84) - 1)) << "lower towards the edges";
          }
        break;
      case bkSoftSpray:
        EXPECT_GT(count, 0);
        EXPECT_LE(count, 19);
        EXPECT_GE(low, 12);
        break;
      case bkStamp:
        for (int32_t y = 0; y < 5; ++y)
          for (int32_t x = 0; x < 7; ++x) {
            const TRGB c = tool->StrokeBitmap->GetPixelRGB(x + 97 - tool->StrokeOrigin.X, y + 98 - tool->StrokeOrigin.Y);
            EXPECT_TRUE(c.r == 200 && c.g == y * 40 && c.b == x * 30) << x << "," << y;
            EXPECT_EQ(StrokeAlpha(97 + x, 98 + y), 255);
          }
        break;
    }
    tool->Cancel();
    Up(100, 100);
  }
  // A stamp composed as a circle leaves its corners transparent.
  tool->BrushKind = bkStamp;
  tool->BrushShape = pxcsCircle;
  auto big = TPXBitmap::CreateAllocated(20, 20, px24RGB);
  big->Fill(0);
  tool->StampBitmap->Assign(big.get());
  Down(100, 100);
  EXPECT_EQ(StrokeAlpha(90, 90), 0);
  EXPECT_EQ(StrokeAlpha(100, 100), 255);
  EXPECT_EQ(StrokeAlpha(92, 100), 255);
  Up(100, 100);

  // One soft spray point on an empty stroke: its alpha is one step from 0, 12..85.
  tool->BrushKind = bkSoftSpray;
  tool->SprayDensity = 0.01;
  for (uint32_t seed = 1; seed < 40; ++seed) {
    RandSeed = seed;
    Down(100, 100);
    const TRect box = StrokeBox();
    ASSERT_EQ(box.Width() * box.Height(), 1);
    const int32_t a = StrokeAlpha(box.Left, box.Top);
    EXPECT_TRUE(a >= 12 && a <= 85) << a;
    Up(100, 100);
  }
}

TEST_F(BrushTest, AntialiasedDabsHaveSoftEdges) {
  struct Case {
    uint8_t Kind;
    TPXCursorShape Shape;
    double Angle;
  } const cases[] = {{bkSolid, pxcsDefault, 30}, {bkSolid, pxcsRoundRect, 0}, {bkGradient, pxcsDefault, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Kind) * 100 + int(c.Shape));
    tool->BrushKind = c.Kind;
    tool->BrushShape = c.Shape;
    tool->BrushAngle = c.Angle;
    tool->BrushWidth = tool->BrushHeight = 20;
    Down(100, 100);
    int32_t soft = 0, opaque = 0;
    for (int32_t y = 85; y < 115; ++y)
      for (int32_t x = 85; x < 115; ++x) {
        const int32_t a = StrokeAlpha(x, y);
        soft += a > 0 && a < 255;
        opaque += a == 255;
      }
    EXPECT_GT(soft, 0);
    EXPECT_GT(opaque, 0);
    Up(100, 100);
  }
}

TEST_F(BrushTest, SpacingHoldingAndSnapping) {
  // Spacing 8: dab corners on 8k + 4, one dab per move.
  tool->Spacing = 8;
  Down(50, 50);
  EXPECT_EQ(StrokeBox().Left, 44);
  Move(75, 50);
  EXPECT_EQ(StrokeBox().Right, 68 + 11);
  EXPECT_EQ(StrokeAlpha(60, 50), 0) << "no dabs between";
  Up(75, 50);

  // Spacing -20: the dab stays until the pointer is more than 20 pixels away.
  tool->Spacing = -20;
  Down(50, 120);
  Move(60, 120);
  Move(70, 120);
  EXPECT_EQ(StrokeBox().Right, 45 + 11);
  Move(71, 120);
  Move(80, 120);
  EXPECT_EQ(StrokeBox().Right, 75 + 11) << "a new anchor once the pointer left";
  EXPECT_EQ(StrokeAlpha(60, 120), 255);
  Up(80, 120);

  // Shift: a grid of max(10, min(w, h)) through the press point.
  tool->Spacing = 0;
  tool->BrushWidth = 16;
  tool->BrushHeight = 12;
  Down(53, 47, {ssShift});
  Move(68, 61, {ssShift});
  EXPECT_EQ(tool->LastPoint, TPoint(72 + 5, 60 - 1));
  Up(68, 61);

  // Dabs stop one dab size outside the picture.
  tool->BrushWidth = tool->BrushHeight = 10;
  Down(20, 20);
  MouseMove(view, -200, 20, {ssLeft});
  EXPECT_EQ(tool->LastPoint.X, -10);
  EXPECT_EQ(StrokeBox().Left, -15);
  Up(20, 20);
}

TEST_F(BrushTest, EraserAlphaModeAndFeather) {
  TPXBitmap* b = view->GetPXBitmap();
  b->GetAlphaChannel()->Fill(255);
  tool->BrushKind = bkEraser;
  tool->EraseStrength = 0.5;
  Down(50, 50);
  Up(50, 50);
  EXPECT_NEAR(b->GetAlpha(50, 50), 128, 1);
  EXPECT_EQ(b->GetAlpha(70, 50), 255);

  tool->BrushKind = bkSolid;
  tool->AlphaMode = 1;
  tool->Opacity = 128;
  Down(150, 50);
  Up(150, 50);
  EXPECT_EQ(b->GetAlpha(150, 50), 128);
  EXPECT_EQ(b->GetAlpha(170, 50), 255);

  // Feathering softens the stroke's edge before the merge (and the preview).
  tool->Opacity = 255;
  tool->Feather = 4;
  tool->BrushWidth = tool->BrushHeight = 30;
  b->GetAlphaChannel()->Fill(0);
  Down(150, 130);
  PaintNow(view);
  Up(150, 130);
  EXPECT_EQ(b->GetAlpha(150, 130), 255);
  int32_t soft = 0;
  for (int32_t x = 130; x < 150; ++x) soft += b->GetAlpha(x, 130) > 0 && b->GetAlpha(x, 130) < 255;
  EXPECT_GE(soft, 2);
}

TEST_F(BrushTest, NothingToPaintAndBadSettings) {
  const std::vector<uint8_t> before = Bytes();
  const int32_t undo = view->Proc()->UndoCount();
  // An empty stamp: the press is announced, paints nothing and is not taken.
  tool->BrushKind = bkStamp;
  Down(50, 50);
  Move(90, 50);
  Up(90, 50);
  EXPECT_EQ(events.front(), pxiPaintStart);
  EXPECT_EQ(std::count(events.begin(), events.end(), pxiPaintEnd), 0);
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(view->Proc()->UndoCount(), undo);

  // Alpha bounds are clamped when a stroke starts; a negative density sprays nothing.
  tool->BrushKind = bkSpray;
  tool->AlphaLow = -5;
  tool->AlphaHigh = 999;
  tool->SprayDensity = -1;
  Down(50, 50);
  EXPECT_EQ(tool->AlphaLow, 0);
  EXPECT_EQ(tool->AlphaHigh, 255);
  EXPECT_EQ(StrokeBox().Left, INT32_MAX);
  Up(50, 50);
  tool->AlphaLow = 300;
  Down(50, 50);
  EXPECT_EQ(tool->AlphaLow, 255);
  EXPECT_EQ(tool->AlphaHigh, 255);
  Up(50, 50);

  // A dab too big to be had paints nothing.
  tool->BrushKind = bkSolid;
  tool->BrushWidth = tool->BrushHeight = 1000000;
  Down(50, 50);
  Move(60, 50);
  EXPECT_EQ(tool->StrokeBitmap, nullptr);
  Up(60, 50);
  EXPECT_EQ(Bytes(), before);
}

TEST_F(BrushTest, ZoneCursorFollowsKindShapeAndAngle) {
  view->SetAutoCursors(true);
  auto stamp = TPXBitmap::CreateAllocated(7, 5, px24RGB);
  struct Case {
    uint8_t Kind;
    TPXCursorShape Shape;
    double Angle;
    TPXCursorShape Want;
    TPoint Size;
  } const cases[] = {
      {bkSolid, pxcsDefault, 0, pxcsCircle, {10, 10}},       {bkStamp, pxcsDefault, 0, pxcsRectangle, {7, 5}},
      {bkSpray, pxcsRoundRect, 0, pxcsRectangle, {10, 10}},  {bkSolid, pxcsRoundRect, 0, pxcsRoundRect, {10, 10}},
      {bkGradient, pxcsCircle, 45, pxcsCircle, {14, 14}},     {bkSpray, pxcsCircle, 45, pxcsCircle, {10, 10}},
  };
  for (const Case& c : cases) {
    tool->BrushKind = c.Kind;
    tool->BrushShape = c.Shape;
    tool->BrushAngle = c.Angle;
    if (c.Kind == bkStamp) tool->StampBitmap->Assign(stamp.get());
    tool->SetEnabled(true);
    EXPECT_EQ(view->ZoneCursorShapeInUse(), c.Want) << int(c.Kind);
    EXPECT_EQ(view->ZoneCursorSizeInUse(), c.Size) << int(c.Kind);
  }
  // A new stamp refreshes the cursor; leaving the mode gives the view its own back.
  tool->BrushKind = bkStamp;
  tool->StampBitmap->Assign(TPXBitmap::CreateAllocated(9, 4, px24RGB).get());
  EXPECT_EQ(view->ZoneCursorSizeInUse(), TPoint(9, 4));
  view->SetMouseInteractGeneral({miCloneTool});
  EXPECT_FALSE(tool->Enabled());
  view->SetMouseInteractGeneral({});
  EXPECT_EQ(view->ZoneCursorShapeInUse(), view->ZoneCursor());
}

TEST_F(BrushTest, OtherFormatsAndLayersAndForeignChanges) {
  // A grey picture becomes 24-bit for the stroke; undo gives the grey bytes back.
  TPXBitmap* b = view->GetPXBitmap();
  b->ChangePixelFormat(px8g);
  view->Update();
  const std::vector<uint8_t> grey = Bytes();
  Down(50, 50);
  Up(50, 50);
  ASSERT_EQ(b->PixelFormat(), px24RGB);
  EXPECT_EQ(b->GetPixelRGB(50, 50).r, 255);
  EXPECT_EQ(b->GetPixelRGB(50, 50).g, 0);
  view->Proc()->Undo(true);
  EXPECT_EQ(view->GetPXBitmap()->PixelFormat(), px8g);
  EXPECT_EQ(Bytes(), grey);

  // On a layer away from the origin the stroke lands on the layer's own pixels.
  view->LayersAdd(pxlkImage, 30, 20, 100, 80);
  TPXBitmap* layerBitmap = view->GetPXBitmap();
  ASSERT_NE(layerBitmap, b);
  layerBitmap->Allocate(100, 80, px24RGB);
  layerBitmap->Fill(static_cast<double>(clWhite));
  view->Update();
  MouseDown(view, C(50, 40).X, C(50, 40).Y);
  MouseUp(view, C(50, 40).X, C(50, 40).Y);
  EXPECT_EQ(layerBitmap->GetPixelRGB(20, 20).g, 0);
  EXPECT_EQ(layerBitmap->GetPixelRGB(50, 40).g, 255);

  // A change by someone else drops the stroke; the rest of the drag paints nothing.
  const int32_t undo = view->Proc()->UndoCount();
  Down(60, 60);
  view->ImageChange(0);
  EXPECT_EQ(tool->StrokeBitmap, nullptr);
  EXPECT_EQ(events.back(), pxiPaintCanceled);
  Move(90, 60);
  EXPECT_EQ(tool->StrokeBitmap, nullptr);
  Up(90, 60);
  EXPECT_EQ(layerBitmap->GetPixelRGB(90 - 30, 60 - 20).g, 255);
  EXPECT_EQ(view->Proc()->UndoCount(), undo + 1) << "only the press's entry";

  // An empty image layer takes no press.
  view->LayersAdd(pxlkImage, 10, 10, 50, 50);
  view->GetPXBitmap()->FreeImage();
  Down(30, 30);
  EXPECT_EQ(tool->StrokeBitmap, nullptr);
  Up(30, 30);
}

TEST_F(BrushTest, ZoomedViewPaintsWhereThePointerIs) {
  view->SetZoom(200);
  view->SetViewXY(0, 0);
  PaintNow(view);
  MouseDown(view, 101, 81);  // picture pixel (50, 40)
  MouseMove(view, 161, 81, {ssLeft});  // (80, 40)
  PaintNow(view);
  EXPECT_EQ(BufferPixel(view, 130, 81), RGB(255, 0, 0)) << "the preview is scaled with the view";
  EXPECT_NE(BufferPixel(view, 130, 140), RGB(255, 0, 0));
  MouseUp(view, 161, 81);
  EXPECT_EQ(view->GetPXBitmap()->GetPixelRGB(65, 40).r, 255);
  EXPECT_NE(view->GetPXBitmap()->GetPixelRGB(65, 55).r, 255);
}

// A feathered stroke's edges do not depend on the way its box grew: the same segment drawn up
// and drawn down merges into the same pixels.
TEST_F(BrushTest, FeatheredStrokeMergesTheSameWhicheverWayItsBoxGrew) {
  tool->Feather = 2;
  const std::vector<uint8_t> before = Bytes();
  std::vector<std::vector<uint8_t>> merged;
  for (const auto& [from, to] : {std::pair{TPoint(50, 60), TPoint(50, 20)}, std::pair{TPoint(50, 20), TPoint(50, 60)}}) {
    Down(from.X, from.Y);
    Move(to.X, to.Y);
    Up(to.X, to.Y);
    merged.push_back(Bytes());
    view->Proc()->Undo(true);
    ASSERT_EQ(Bytes(), before);
  }
  EXPECT_NE(merged[0], before);
  EXPECT_TRUE(merged[0] == merged[1]);
}

// A random walk of painting: strokes of every kind of dab, size, outline, opacity, feather,
// spacing and paint mode; flood fills; undo and redo; zoom, scroll and the pointer moved over
// the view (its zone cursor follows). After every step, and at each move of a stroke, the window
// must show what a repaint of the whole view shows.
TEST_F(BrushTest, ARandomWalkOfPaintingRepaintsAsTheWholeView) {
  view->SetScrollBars(ssBoth);
  const TColor colours[] = {clRed, clBlue, clLime, clBlack, clWhite, static_cast<TColor>(0x3080C0)};
  const TPXCursorShape shapes[] = {pxcsDefault, pxcsCircle, pxcsRectangle, pxcsRoundRect};
  const auto begin = [&] { view->SetMouseInteractGeneral({miBrushTool}); };
  Walk(view, {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}, 80, begin, [&](const TPick& pick, std::string& what) {
    // Presses and hovers land on the view; a drag may leave it.
    const auto point = [&] { return TPoint(pick(0, view->ClientWidth() - 1), pick(0, view->ClientHeight() - 1)); };
    const int32_t action = pick(0, 9);
    if (action <= 3) {
      const TPoint p = WalkDrag(view, pick, 4, TPoint(60, 50), what);
      ASSERT_FALSE(HasFatalFailure());
      MouseUp(view, p.X, p.Y);
    } else if (action == 4) {
      tool->BrushKind = static_cast<uint8_t>(pick(0, 7));
      if (tool->BrushKind == bkStamp) tool->StampBitmap->Assign(Gradient(pick(3, 30), pick(3, 30)).get());
      tool->BrushColor = colours[pick(0, 5)];
      tool->SecondColor = colours[pick(0, 5)];
      tool->BrushShape = shapes[pick(0, 3)];
      tool->BrushWidth = pick(1, 40);
      tool->BrushHeight = pick(0, 1) ? tool->BrushWidth : pick(1, 40);
      tool->BrushAngle = pick(0, 2) == 0 ? pick(0, 359) : 0;
      tool->Opacity = pick(0, 1) ? 255 : pick(40, 255);
      tool->Feather = pick(0, 2) == 0 ? pick(1, 4) : 0;
      tool->PaintMode = static_cast<uint8_t>(pick(0, 2));
      tool->Spacing = pick(0, 3) == 0 ? pick(2, 12) : 0;
      what = "brush kind " + std::to_string(tool->BrushKind) + " size " + std::to_string(tool->BrushWidth) + "x" +
             std::to_string(tool->BrushHeight) + " mode " + std::to_string(tool->PaintMode);
      view->SetMouseInteractGeneral({});
      view->SetMouseInteractGeneral({miBrushTool});
    } else if (action == 5) {
      const TPoint p = point();
      what = "fill at " + std::to_string(p.X) + "," + std::to_string(p.Y);
      view->SetMouseInteractGeneral({miColorFill});
      MouseMove(view, p.X, p.Y);
      Click(view, p.X, p.Y);
      view->SetMouseInteractGeneral({miBrushTool});
    } else {
      const TWalkStep steps[] = {wsUndoRedo, wsZoom, wsScroll, wsHover};
      what = WalkStep(view, steps[action - 6], pick, {50, 100, 150, 200, 300});
    }
  });
}
