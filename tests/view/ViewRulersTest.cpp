// The view's rulers: the strips' ticks, labels, bands and grips as painted, the corner square,
// guides dragged, snapped, clamped and nudged with the mouse and keys, the units, and the events.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "layers/pxxLayers_line.h"
#include "platform/forms/Forms.h"
#include "tests/view/ViewTestSupport.h"
#include "view/tools/pixoranview_buttons.h"
#include "view/pxxRulers.h"

namespace {

constexpr TColorRef kShadow = RGB(128, 128, 128), kFace = RGB(212, 208, 200), kBlack = RGB(0, 0, 0);

class RulersTest : public ViewTest {
 public:
  // A 400 x 300 view without scroll bars showing Dirs over a W x H white picture at Zoom.
  TPixoranView* RulerView(TRulerDirs Dirs, int32_t W = 1000, int32_t H = 800, double Zoom = 100) {
    TPixoranView* v = NewView(400, 300);
    v->SetScrollBars(ssNone);
    SetPicture(v, W, H);
    v->SetZoom(Zoom);
    v->SetShowRulers(Dirs);
    PaintNow(v);
    return v;
  }
  static TPXRuler* Horz(TPixoranView* V) { return V->Rulers()->HorzRuler(); }
  static TPXRuler* Vert(TPixoranView* V) { return V->Rulers()->VertRuler(); }
  // Adds user guide 1 (grip 1) at Pos to the horizontal strip.
  static void AddGuide(TPixoranView* V, double Pos) {
    Horz(V)->SetGripCount(2);
    Horz(V)->SetGripPos(1, Pos);
    PaintNow(V);
  }
  static void Drag(TPixoranView* V, TPoint From, std::initializer_list<TPoint> Moves) {
    MouseDown(V, From.X, From.Y);
    for (TPoint p : Moves) MouseMove(V, p.X, p.Y, {ssLeft});
    const TPoint last = Moves.size() ? *(Moves.end() - 1) : From;
    MouseUp(V, last.X, last.Y);
    Pump();
  }
};

}  // namespace

TEST_F(RulersTest, TicksAndLabelStepsFollowTheZoom) {
  // Client x of value v is 40 + v * zoom / 100 (vertical ruler on the left, ViewX 0).
  struct Case {
    double Zoom, Step;
    int32_t MajorX, MinorX, X40;  // a labelled tick, a minor tick, the tick of value 40
  };
  for (const Case& c : {Case{100, 40, 80, 50, 80}, Case{50, 80, 80, 50, 60}}) {
    SCOPED_TRACE(c.Zoom);
    TPixoranView* v = RulerView({rdHorizontal, rdVertical}, 1000, 800, c.Zoom);
    EXPECT_EQ(Horz(v)->LabelStep(), c.Step);
    for (int32_t y = 15; y <= 24; ++y) EXPECT_EQ(Pixel(v, c.MajorX, y), kBlack) << y;
    EXPECT_EQ(Pixel(v, c.MajorX, 14), kShadow);
    for (int32_t y = 21; y <= 24; ++y) EXPECT_EQ(Pixel(v, c.MinorX, y), kBlack) << y;
    EXPECT_EQ(Pixel(v, c.MinorX, 20), kShadow);
    EXPECT_EQ(Pixel(v, c.X40, 19), c.Zoom == 100 ? kBlack : kShadow);
  }
  // Both strips scale by the horizontal zoom.
  TPixoranView* v = RulerView({rdHorizontal, rdVertical});
  v->SetZoomY(50);
  v->Rulers()->LayoutRulers(true);
  EXPECT_DOUBLE_EQ(Vert(v)->Scale(), 1.0);
  EXPECT_EQ(Vert(v)->LabelStep(), 40);
}

TEST_F(RulersTest, LabelTexts) {
  TPixoranView* v = RulerView({rdHorizontal});
  TPXRuler* r = Horz(v);
  EXPECT_EQ(r->LabelText(12.5), "12.5");
  EXPECT_EQ(r->LabelText(12), "12");
  r->HexLabels = true;
  EXPECT_EQ(r->LabelText(255), "FF");
  EXPECT_EQ(r->LabelText(-16), "-10");
  EXPECT_EQ(r->LabelText(0), "0");
  r->HexLabels = false;
  // Labels are drawn in the top rows of the ticks band; OnGetText can replace (here: empty) them.
  const auto labelInk = [&] {
    int32_t n = 0;
    for (int32_t y = 0; y < 14; ++y)
      for (int32_t x = 60; x < 100; ++x) n += Pixel(v, x, y) != kShadow;
    return n;
  };
  EXPECT_GT(labelInk(), 10);
  std::vector<double> asked;
  v->SetOnRulerGetText(TRulerGetTextEvent([&](TObject* Sender, TRulerDir, double Value, std::string& Text) {
    EXPECT_EQ(Sender, v);
    asked.push_back(Value);
    Text.clear();
  }));
  v->Rulers()->LayoutRulers(true);
  PaintNow(v);
  EXPECT_EQ(labelInk(), 0);
  EXPECT_NE(std::find(asked.begin(), asked.end(), 40.0), asked.end());
}

TEST_F(RulersTest, StripBandsBorderAndTurnedVerticalLabels) {
  TPixoranView* v = RulerView({rdHorizontal, rdVertical});
  // Top strip, thickness 40, grips band 15: ticks band rows 0..24, grips band, border row 39.
  EXPECT_EQ(Horz(v)->TicksBandSize(), 25);
  for (int32_t y : {0, 5, 13, 24}) EXPECT_EQ(Pixel(v, 55, y), kShadow) << y;
  for (int32_t y : {25, 30, 38}) EXPECT_EQ(Pixel(v, 55, y), kFace) << y;
  EXPECT_EQ(Pixel(v, 55, 39), kShadow);
  // The vertical strip's label "120" (client y 160) is turned: taller than wide.
  int32_t x0 = 99, x1 = -1, y0 = 999, y1 = -1;
  for (int32_t y = 135; y < 185; ++y)
    for (int32_t x = 0; x < 12; ++x)
      if ((Pixel(v, x, y) & 255) < 64) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  ASSERT_GE(x1, 0);
  EXPECT_GT(y1 - y0, 2 * (x1 - x0)) << x0 << " " << x1 << " " << y0 << " " << y1;
}

TEST_F(RulersTest, CornerSquareInEachPlacement) {
  // The square's three areas per placement (VT = HT = 40, both ticks bands 25, W x H = 400 x 300).
  struct Case {
    bool Right, Bottom;
    TRect Whole, Inner;
    TPoint Border;
  };
  const Case cases[] = {
      {false, false, {0, 0, 40, 40}, {25, 25, 40, 40}, {39, 39}},
      {false, true, {0, 260, 40, 300}, {25, 260, 40, 275}, {39, 260}},
      {true, false, {360, 0, 400, 40}, {360, 25, 375, 40}, {360, 39}},
      {true, true, {360, 260, 400, 300}, {360, 260, 375, 275}, {360, 260}},
  };
  TPixoranView* v = RulerView({rdHorizontal, rdVertical});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Right << c.Bottom);
    v->Rulers()->VertAtRight = c.Right;
    v->Rulers()->HorzAtBottom = c.Bottom;
    v->Update();
    PaintNow(v);
    for (int32_t y = c.Whole.Top; y < c.Whole.Bottom; ++y)
      for (int32_t x = c.Whole.Left; x < c.Whole.Right; ++x) {
        TColorRef want = c.Inner.Contains(TPoint(x, y)) ? kFace : kShadow;
        if (x == c.Border.X && y == c.Border.Y) want = kShadow;
        ASSERT_EQ(Pixel(v, x, y), want) << x << "," << y;
      }
  }
}

TEST_F(RulersTest, GripFiguresAndHitBoxes) {
  // Grip 1 at value 100 of a top strip (client x 100: no vertical ruler); e = 37 (38 for the
  // line), d = 25, mid = 31, half width 6.
  struct Case {
    uint8_t Kind;
    TRect Box;
  };
  const Case cases[] = {
      {0, {94, 25, 107, 38}}, {1, {94, 25, 101, 38}}, {2, {100, 25, 107, 38}}, {3, {94, 25, 107, 38}},
      {4, {94, 25, 107, 38}}, {5, {100, 25, 101, 39}}, {6, {98, 26, 103, 38}}, {7, {94, 25, 107, 38}},
      {8, {94, 27, 107, 38}}, {9, {0, 0, 0, 0}},
  };
  TPixoranView* v = RulerView({rdHorizontal});
  AddGuide(v, 100);
  std::vector<int32_t> clicks;
  std::vector<double> rulerClicks;
  v->SetOnRulerGripClick(TRulerGripClickEvent([&](TObject* S, TRulerDir, int32_t Grip, double) {
    EXPECT_EQ(S, v);
    clicks.push_back(Grip);
  }));
  v->SetOnRulerClick(TRulerClickEvent([&](TObject*, TRulerDir, double Ps) { rulerClicks.push_back(Ps); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Kind));
    Horz(v)->SetGripKind(1, c.Kind);
    Horz(v)->SetGripColor(1, clRed);
    PaintNow(v);
    EXPECT_EQ(Horz(v)->GripBox(1), c.Box);
    clicks.clear(), rulerClicks.clear();
    Click(v, 100, 32);
    Pump();
    int32_t ink = 0;
    for (int32_t y = 25; y < 39; ++y)
      for (int32_t x = 92; x < 109; ++x) ink += Pixel(v, x, y) != kFace;
    if (c.Kind == 9) {
      EXPECT_EQ(ink, 0);
      EXPECT_TRUE(clicks.empty());
      ASSERT_EQ(rulerClicks.size(), 1u);
      EXPECT_EQ(rulerClicks[0], 100);
    } else {
      EXPECT_GT(ink, 0);
      // Just outside the box, the band.
      EXPECT_EQ(Pixel(v, c.Box.Right + 1, 31), kFace);
      EXPECT_EQ(Horz(v)->GripAt(c.Box.Right - 1, c.Box.Bottom - 1), 1);
      EXPECT_EQ(Horz(v)->GripAt(c.Box.Right, c.Box.Bottom - 1), -1);
      EXPECT_EQ(clicks, std::vector<int32_t>{0});
      EXPECT_TRUE(rulerClicks.empty());
    }
  }
  // Hidden by position; then the highest of two grips at one place wins.
  Horz(v)->SetGripKind(1, 0);
  Horz(v)->SetGripPos(1, PXRulerGripHidden);
  EXPECT_EQ(Horz(v)->GripAt(100, 32), -1);
  Horz(v)->SetGripCount(3);
  Horz(v)->SetGripPos(1, 100);
  Horz(v)->SetGripPos(2, 100);
  EXPECT_EQ(Horz(v)->GripAt(100, 32), 2);
  // No grips band: every press is a ruler click with the value under the mouse.
  Horz(v)->GripsBandSize = 0;
  rulerClicks.clear(), clicks.clear();
  Click(v, 100, 32);
  Pump();
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(rulerClicks, std::vector<double>{100});
}

TEST_F(RulersTest, DraggingLimitsAutoScrollAndClickEvents) {
  TPixoranView* v = RulerView({rdHorizontal, rdVertical});
  AddGuide(v, 100);  // client x 140
  Horz(v)->SetGripLimits(1, 0, 100);
  std::vector<std::string> log;
  v->SetOnRulerGripPosChange(TRulerGripPosChangeEvent([&](TObject* S, TRulerDir D, int32_t Grip, double Pos) {
    EXPECT_EQ(S, v);
    EXPECT_EQ(D, rdHorizontal);
    log.push_back("pos " + std::to_string(Grip) + " " + std::to_string(int(Pos)));
  }));
  v->SetOnRulerGripClick(TRulerGripClickEvent([&](TObject* S, TRulerDir, int32_t Grip, double) {
    EXPECT_EQ(S, v);
    log.push_back("click " + std::to_string(Grip));
  }));
  v->SetOnRulerGripDblClick(TRulerGripClickEvent([&](TObject* S, TRulerDir, int32_t Grip, double) {
    EXPECT_EQ(S, v);
    log.push_back("dbl " + std::to_string(Grip));
  }));
  Drag(v, {140, 32}, {{190, 32}});
  EXPECT_EQ(Horz(v)->GetGripPos(1), 100);
  EXPECT_EQ(log, std::vector<std::string>{"pos 0 100"});
  log.clear();
  Click(v, 140, 32);
  EXPECT_EQ(log, std::vector<std::string>{"click 0"});
  log.clear();
  DoubleClick(v, 140, 32);
  EXPECT_NE(std::find(log.begin(), log.end(), "dbl 0"), log.end());

  // Past the strip's end at zoom 50 the view scrolls Ceil(1 / 0.5) = 2 pixels a move and the
  // guide stays at the edge.
  Horz(v)->SetGripLimits(1, 0, 0);
  v->SetZoom(50);
  PaintNow(v);
  const int32_t x = v->Rulers()->ClientOfX(Horz(v)->GetGripPos(1));
  const int32_t startX = v->ViewX();
  MouseDown(v, x, 32);
  MouseMove(v, 405, 32, {ssLeft});
  EXPECT_EQ(v->ViewX(), startX + 2);
  MouseMove(v, 406, 32, {ssLeft});
  EXPECT_EQ(v->ViewX(), startX + 4);
  EXPECT_NEAR(v->Rulers()->ClientOfX(Horz(v)->GetGripPos(1)), 400, 3);
  MouseUp(v, 406, 32);
  Pump();
}

TEST_F(RulersTest, LayoutMarginsAndOwner) {
  TPixoranView* v = RulerView({rdHorizontal});
  EXPECT_EQ(v->Rulers()->HorzRect(), TRect(0, 0, 400, 40));
  EXPECT_EQ(v->Rulers()->VertRect(), TRect(0, 0, -1, -1));
  v->SetShowRulers({rdHorizontal, rdVertical});
  EXPECT_EQ(v->Rulers()->HorzRect(), TRect(40, 0, 400, 40));
  EXPECT_EQ(v->Rulers()->VertRect(), TRect(0, 40, 40, 300));
  // The picture starts inside the margins; its first pixel is under the strips' value 0.
  EXPECT_EQ(v->OffsetX(), 40);
  EXPECT_EQ(v->OffsetY(), 40);
  EXPECT_EQ(v->GetViewportWidth(), 360);
  int32_t l, t, r, b;
  v->GetFrameMargins(l, t, r, b, false, false);
  EXPECT_EQ(l, 40);
  EXPECT_EQ(t, 40);
  EXPECT_EQ(Horz(v)->ViewMin(), 0);
  // The on-view buttons move inside the rulers: the previous button's area ends 40 further right.
  v->SetShowButtons({pxbtPrevious});
  EXPECT_EQ(v->GetButtonsTool()->HitTest(109, 150), int32_t(pxbtPrevious));
  EXPECT_EQ(v->GetButtonsTool()->HitTest(110, 150), -1);
  v->SetShowButtons({});
  // A press on the picture is not the rulers'.
  EXPECT_FALSE(v->RulersMouseDown(mbLeft, {}, 200, 150));
  // Another owner is refused.
  try {
    TPXViewRulerParams params(form_.get());
    ADD_FAILURE() << "no exception";
  } catch (const EPXException& e) {
    EXPECT_STREQ(e.what(), "Only TPixoranView supported");
  }
}

TEST_F(RulersTest, UnitsFromDpiAndMeasureScale) {
  TPixoranView* v = RulerView({rdHorizontal, rdVertical});
  TPXViewRulerParams* p = v->Rulers();
  v->SetDpi(300, 300);
  p->Units = pxuInches;
  p->LayoutRulers(true);
  EXPECT_DOUBLE_EQ(p->ValueAtX(40 + 300), 1.0);
  // A ruler line on the view measures with the same scales as the strips.
  auto* line = dynamic_cast<TPXLineLayer*>(v->Layers(v->LayersAdd(pxlkLine, 0, 0, 10, 10)));
  ASSERT_NE(line, nullptr);
  line->SetIsRuler(true);
  line->SetRulerUnits(pxuInches);
  line->SetEndPoints(false, true, 0, 0, 600, 0);
  auto measured = [&] {
    std::unique_ptr<TPXBitmap> out;
    line->RenderContent(out, 0, 0, false, false, false, 0, 0);
    return line->MeasuredLength();
  };
  EXPECT_NEAR(measured(), line->GetLineLength() / 300.0, 1e-9);
  v->SetMeasureScaleX(2);
  v->SetMeasureScaleY(2);
  p->LayoutRulers(true);
  EXPECT_DOUBLE_EQ(p->ValueAtX(40 + 600), 1.0);
  EXPECT_NEAR(measured(), line->GetLineLength() / 600.0, 1e-9);
  v->LayersRemove(v->LayersCount() - 1, false);
  v->SetMeasureScaleX(1);
  v->SetMeasureScaleY(1);
  // A guide over picture pixel 150 stays over it when the unit, the zoom or the scroll changes.
  Horz(v)->SetGripCount(2);
  p->Units = pxuPixels;
  p->LayoutRulers(true);
  Horz(v)->SetGripPos(1, 150);
  p->Units = pxuInches;
  p->LayoutRulers(true);
  EXPECT_DOUBLE_EQ(Horz(v)->GetGripPos(1), 0.5);
  EXPECT_EQ(p->ClientOfX(Horz(v)->GetGripPos(1)), v->BitmapToClientX(150, false));
  v->SetZoom(200);
  v->SetViewX(100);
  EXPECT_EQ(p->ClientOfX(Horz(v)->GetGripPos(1)), v->BitmapToClientX(150, false));
  // No resolution: pixels whatever the unit.
  v->SetZoom(100);
  v->SetViewX(0);
  v->SetDpi(0, 0);
  p->Units = pxuCentimeters;
  p->LayoutRulers(true);
  EXPECT_EQ(p->Units, pxuPixels);
  EXPECT_DOUBLE_EQ(p->ValueAtX(40 + 300), 300);
}

TEST_F(RulersTest, MouseLineSnappingClampingAndNudging) {
  // A 300 x 200 picture centred: client x of value v is 70 + v.
  TPixoranView* v = RulerView({rdHorizontal, rdVertical}, 300, 200);
  TPXViewRulerParams* p = v->Rulers();
  ASSERT_EQ(p->ClientOfX(0), 70);
  // The mouse line follows the pointer over the picture, not over the strips.
  MouseMove(v, 200, 150);
  EXPECT_EQ(Horz(v)->GetGripPos(0), 130);
  EXPECT_EQ(Vert(v)->GetGripPos(0), p->ValueAtY(150));
  MouseMove(v, 250, 20);
  EXPECT_EQ(Horz(v)->GetGripPos(0), 130);

  // Snapping while dragging (zoom 200: client x of value v is 40 + 2 (v + ViewMin...)).
  AddGuide(v, 100);
  struct Case {
    uint8_t Mode;
    double Want;
  };
  for (const Case& c : {Case{0, 143}, Case{1, 140}, Case{2, 160}, Case{3, 143}}) {
    SCOPED_TRACE(int(c.Mode));
    p->SnapMode = c.Mode;
    Horz(v)->SetGripPos(1, 100);
    PaintNow(v);
    Drag(v, {p->ClientOfX(100), 32}, {{p->ClientOfX(100) + 20, 32}, {p->ClientOfX(143), 32}});
    EXPECT_EQ(Horz(v)->GetGripPos(1), c.Want);
  }
  p->SnapMode = 0;
  // Clamped to the picture's extent.
  Drag(v, {p->ClientOfX(143), 32}, {{p->ClientOfX(320), 32}});
  EXPECT_EQ(Horz(v)->GetGripPos(1), 300);
  // Arrows nudge the last pressed guide by 10, 40 with Shift, clamped.
  Horz(v)->SetGripPos(1, 200);
  PaintNow(v);
  Click(v, p->ClientOfX(200), 32);
  Press(VK_LEFT);
  EXPECT_EQ(Horz(v)->GetGripPos(1), 190);
  Press(VK_LEFT, "", {ssShift});
  EXPECT_EQ(Horz(v)->GetGripPos(1), 150);
  for (int i = 0; i < 4; ++i) Press(VK_LEFT, "", {ssShift});
  EXPECT_EQ(Horz(v)->GetGripPos(1), 0);
  for (int i = 0; i < 9; ++i) Press(VK_RIGHT, "", {ssShift});
  EXPECT_EQ(Horz(v)->GetGripPos(1), 300);
  // The mouse line is never nudged, even when pressed.
  MouseMove(v, 200, 150);
  const double line = Horz(v)->GetGripPos(0);
  Click(v, p->ClientOfX(line), 32);
  Press(VK_RIGHT);
  EXPECT_EQ(Horz(v)->GetGripPos(0), line);
}

TEST_F(RulersTest, NudgedGuideScrollsIntoView) {
  TPixoranView* v = RulerView({rdHorizontal, rdVertical});  // 1000 x 800 picture, viewport 360 wide
  TPXViewRulerParams* p = v->Rulers();
  AddGuide(v, 355);
  Click(v, p->ClientOfX(355), 32);
  Press(VK_RIGHT);
  EXPECT_EQ(Horz(v)->GetGripPos(1), 365);
  EXPECT_EQ(v->ViewX(), 5);
  EXPECT_GE(p->ClientOfX(365), 40);
  EXPECT_LE(p->ClientOfX(365), 400);
}

TEST_F(RulersTest, EventsLiveInBothStrips) {
  TPixoranView* v = RulerView({});
  const TRulerClickEvent h([](TObject*, TRulerDir, double) {});
  v->SetOnRulerClick(h);
  EXPECT_TRUE(Horz(v)->OnRulerClick == h);
  EXPECT_TRUE(Vert(v)->OnRulerClick == h);
  EXPECT_TRUE(v->OnRulerClick() == h);
  // The vertical strip's font follows the horizontal strip's.
  Horz(v)->Font()->SetHeight(-20);
  EXPECT_EQ(Vert(v)->Font()->Height(), -20);
  // Published, with ShowRulers.
  EXPECT_NE(GetPropInfo(v, "OnRulerGripPosChange"), nullptr);
  EXPECT_NE(GetPropInfo(v, "ShowRulers"), nullptr);
}

TEST_F(RulersTest, StepsAndScalesThatGiveNoPixelDrawNoSeriesAndNeverHang) {
  TPixoranView* v = RulerView({rdHorizontal, rdVertical});
  v->SetDisplayGridKind(pxdgRulerGuides);  // the ruler guides use the same steps
  TPXRuler* r = Horz(v);
  struct Case {
    double Major, Minor, Scale;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : {Case{0, 10, 1}, Case{-40, 10, 1}, Case{nan, 10, 1}, Case{40, 1e-12, 1}, Case{40, 10, 0},
                        Case{40, 10, 1e-300}, Case{40, 10, -2}}) {
    SCOPED_TRACE(testing::Message() << c.Major << " " << c.Minor << " " << c.Scale);
    r->MajorStep = c.Major;
    r->MinorStep = c.Minor;
    r->SetScale(c.Scale);
    PaintNow(v);
    if (!(c.Major > 0) || !(c.Scale > 0) || c.Major * c.Scale < 1) {
      EXPECT_EQ(r->LabelStep(), 0);
      // No ticks: the ticks band is plain shadow where the labelled tick would be.
      EXPECT_EQ(Pixel(v, 80, 20), kShadow);
    }
    // Dragging a guide past the end with no positive scale scrolls nothing.
    if (!(c.Scale > 0)) {
      r->SetGripCount(2);
      r->SetGripPos(1, 0);
      r->DraggedGrip = 1;
      const int32_t x = v->ViewX();
      v->SetMouseCapture(true);
      r->StripMouseDrag(1000, 30, nullptr);
      v->SetMouseCapture(false);
      r->DraggedGrip = -1;
      EXPECT_EQ(v->ViewX(), x);
    }
  }
}

// A scroll's paint shows the strips measured from the new position: the ticks and the mouse
// line's grip where a repaint of the whole view puts them.
TEST_F(RulersTest, ScrollingPaintsTheStripsOfTheNewPosition) {
  TPixoranView* v = RulerView({rdHorizontal, rdVertical});
  MouseMove(v, 200, 150);
  Pump();
  for (const TPoint to : {TPoint(13, 0), TPoint(13, 27), TPoint(0, 27)}) {
    SCOPED_TRACE(std::to_string(to.X) + "," + std::to_string(to.Y));
    if (to.Y == 0) v->SetViewX(to.X);
    else if (to.X == 0) v->SetViewY(to.Y);
    else v->SetViewXY(to.X, to.Y);
    ExpectShowsWholeRepaint(v, "after the scroll");
  }
}

// Rulers in every placement and unit, guides added, dragged with each snap mode, clicked and
// nudged, the mouse line followed, the view zoomed and scrolled: the window shows what a
// repaint of the whole view shows after every step and every move of a drag.
TEST_F(RulersTest, ARandomWalkOfRulerWorkRepaintsAsTheWholeView) {
  TPixoranView* v = NewView(400, 300);
  v->GetPXBitmap()->Assign(Gradient(700, 500).get());
  v->GetIO()->Params()->DpiX = v->GetIO()->Params()->DpiY = 150;
  v->SetScrollBars(ssBoth);
  TPXViewRulerParams* p = v->Rulers();
  const TRulerDirs placements[] = {{rdHorizontal, rdVertical}, {rdHorizontal}, {rdVertical}, {}};
  Walk(v, {1u, 2u, 3u}, 70, [&] {
    v->SetShowRulers({rdHorizontal, rdVertical});
    v->SetZoom(100);
    PaintNow(v);
  }, [&](const TPick& pick, std::string& what) {
    const int32_t action = pick(0, 11);
    if (action <= 3) {
      // A press anywhere (a strip's grip or the picture), moves, a release.
      const TPoint at = WalkDrag(v, pick, 3, TPoint(60, 60), what);
      ASSERT_FALSE(HasFatalFailure());
      MouseUp(v, at.X, at.Y);
    } else if (action == 4) {
      TPXRuler* r = pick(0, 1) ? Horz(v) : Vert(v);
      const int32_t count = pick(1, 4);
      r->SetGripCount(count);
      for (int32_t i = 1; i < count; ++i) r->SetGripPos(i, pick(-20, 720));
      what = "guides " + std::to_string(count);
    } else if (action == 5) {
      const int32_t k = pick(0, 3);
      v->SetShowRulers(placements[k]);
      p->HorzAtBottom = pick(0, 1);
      p->VertAtRight = pick(0, 1);
      v->Update();  // the margins are the geometry's
      what = "placement " + std::to_string(k) + (p->HorzAtBottom ? " bottom" : "") + (p->VertAtRight ? " right" : "");
    } else if (action == 6) {
      p->SnapMode = static_cast<uint8_t>(pick(0, 3));
      p->ClampToExtent = pick(0, 1);
      const TPXUnits units[] = {pxuPixels, pxuInches, pxuCentimeters, pxuMillimeters};
      p->Units = units[pick(0, 3)];
      v->Update();
      what = "snap " + std::to_string(p->SnapMode) + (p->ClampToExtent ? " clamped" : "") + " units " +
             std::to_string(int(p->Units));
    } else if (action == 7) {
      const uint16_t keys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN};
      const uint16_t key = keys[pick(0, 3)];
      const bool shift = pick(0, 1);
      what = "key " + std::to_string(key) + (shift ? " with shift" : "");
      if (shift) Press(key, "", {ssShift});
      else Press(key);
    } else {
      const TWalkStep steps[] = {wsZoom, wsScroll, wsHover, wsHover};
      what = WalkStep(v, steps[action - 8], pick, {25, 50, 100, 150, 300});
    }
    Pump();
  });
}
