// The object painters on plain bitmaps, checked by geometry and coverage: what each kind paints,
// where DrawnRect says it painted, arrow heads, rulers, angles, texts and the highlighter.
#include <cmath>
#include <numbers>

#include "core/pxcanvas.h"
#include "core/pxsettings.h"
#include "tests/vector/VectTestSupport.h"

namespace {

// A px24RGB bitmap of one colour.
std::unique_ptr<TPXBitmap> Plain(int32_t W, int32_t H, TColor Color = clWhite) {
  auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
  b->Fill(static_cast<double>(Color));
  return b;
}

// Repacks the pixel as a TColorRef so that tests can compare it directly with RGB(). Red lies in
// the low byte, which is what a later `& 0xFF` on a grey pixel reads.
TColorRef At(TPXBitmap* B, int32_t X, int32_t Y) {
  const TRGB p = B->GetPixelRGB(X, Y);
  return RGB(p.r, p.g, p.b);
}

// The bounding box of the pixels that differ from Background (Left > Right when none).
TRect Painted(TPXBitmap* B, TColorRef Background = RGB(255, 255, 255)) {
  // The box starts inside out, so the first differing pixel sets all four sides. On a blank bitmap
  // it stays that way, and the tests use Left > Right as their sign that nothing was painted.
  // Right and Bottom are the last painted column and row, not one past them.
  TRect r(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
  for (int32_t y = 0; y < B->Height(); ++y)
    for (int32_t x = 0; x < B->Width(); ++x)
      if (At(B, x, y) != Background) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x);
        r.Bottom = std::max(r.Bottom, y);
      }
  return r;
}

// Both edges of R count, and R is clipped to the bitmap, so a caller may pass a rectangle that
// reaches outside. A span of x - 15 to x + 15 around x = 20 covers the 31 columns 5 to 35.
int32_t CountPainted(TPXBitmap* B, const TRect& R, TColorRef Background = RGB(255, 255, 255)) {
  int32_t n = 0;
  for (int32_t y = std::max(0, R.Top); y <= std::min(B->Height() - 1, R.Bottom); ++y)
    for (int32_t x = std::max(0, R.Left); x <= std::min(B->Width() - 1, R.Right); ++x) n += At(B, x, y) != Background;
  return n;
}

}  // namespace

class VectPaintTest : public VectTest {
 public:
  void SetUp() override {
    VectTest::SetUp();
    // Without antialiasing, edges have no blended pixels, so tests can demand exact colours and
    // bounds. Tests about antialiasing switch it on again. view_ comes from the base fixture, so
    // its SetUp has to run first.
    view_->SetObjAntialias(false);
  }
  // Draws h onto B in picture coordinates.
  bool Draw(int32_t h, TPXBitmap* B, bool Alpha = false) {
    // The sample size of 1 keeps picture coordinates equal to bitmap pixels. The last argument
    // asks for a canvas over the whole bitmap; RectCanvasDrawsLikeTheWholeCanvas compares that
    // with the limited one.
    return view_->DrawObject(*view_->GetObject(h), h, B, false, false, 1, Alpha, -1, false, false);
  }
  // h must be a handle of an existing object, as the result is dereferenced at once.
  TPXVObject& Obj(int32_t h) { return *view_->GetObject(h); }
  int32_t AddText(const std::u16string& Text, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    const int32_t h = Add(pxvkText, X1, Y1, X2, Y2);
    view_->SetObjText(h, Text);
    Obj(h).PenColor = clBlack;
    return h;
  }
};

TEST_F(VectPaintTest, EveryKindPaintsInsideItsDrawnRect) {
  struct Case {
    TPXVObjectKind kind;
    bool paints;
  } cases[] = {{pxvkLine, true},  {pxvkBox, true},     {pxvkEllipse, true},   {pxvkArc, true},
               {pxvkText, true},  {pxvkRuler, true},   {pxvkPolyline, true},  {pxvkAngle, true},
               {pxvkLineLabel, true}, {pxvkMemo, true}, {pxvkNone, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // Objects from earlier rounds stay in view_, but Draw paints just the one handle onto a new
    // bitmap, so the rounds don't disturb each other.
    const int32_t h = Add(c.kind, 30, 30, 120, 90);
    TPXVObject& o = Obj(h);
    o.PenColor = clBlack;
    o.BrushColor = clRed;
    o.BrushStyle = 0;
    o.PenWidth = 2;
    if (c.kind == pxvkText || c.kind == pxvkLineLabel || c.kind == pxvkMemo) view_->SetObjText(h, u"Label");
    // The points span the same 30,30 to 120,90 box as the other kinds.
    if (c.kind == pxvkPolyline) {
      view_->AddPolylinePoint(h, 30, 30);
      view_->AddPolylinePoint(h, 120, 50);
      view_->AddPolylinePoint(h, 60, 90);
    }
    if (c.kind == pxvkAngle) view_->SetObjAnglePoints(h, {{40, 40}, {80, 80}, {120, 40}});
    auto b = Plain(200, 150);
    const bool drew = Draw(h, b.get());
    const TRect painted = Painted(b.get());
    // pxvkNone is judged by its pixels alone; what Draw returned for it is not checked.
    if (!c.paints) {
      EXPECT_GT(painted.Left, painted.Right);
      continue;
    }
    EXPECT_TRUE(drew);
    // This has to stop the test rather than just record a failure: the inside-out box of a blank
    // bitmap, with Left at INT32_MAX and Right at INT32_MIN, would satisfy all four bounds below.
    ASSERT_LE(painted.Left, painted.Right);
    const TRect& d = Obj(h).DrawnRect;
    // Painting may go beyond DrawnRect by up to DrawnMargin on each side, so the bounds are the
    // rectangle widened by that margin.
    const int32_t m = Obj(h).DrawnMargin;
    EXPECT_GE(painted.Left, d.Left - m);
    EXPECT_GE(painted.Top, d.Top - m);
    EXPECT_LE(painted.Right, d.Right + m);
    EXPECT_LE(painted.Bottom, d.Bottom + m);
  }
}

TEST_F(VectPaintTest, FilledBoxAndInvisibleOrUnknownKinds) {
  const int32_t h = Add(pxvkBox, 50, 40, 10, 5);  // stored ordered
  Obj(h).BrushStyle = 0;
  Obj(h).BrushColor = clBlue;
  // Pen and brush share one colour, so border and filling form a single block whose bounds can be
  // compared exactly.
  Obj(h).PenColor = clBlue;
  auto b = Plain(80, 60);
  EXPECT_TRUE(Draw(h, b.get()));
  EXPECT_EQ(At(b.get(), 30, 20), RGB(0, 0, 255));
  // The corners were given as 50,40 and 10,5 and come out ordered. Column 50 and row 40 are
  // painted too, so the box includes its far corner.
  EXPECT_EQ(Painted(b.get()), TRect(10, 5, 50, 40));
  EXPECT_EQ(Obj(h).DrawnRect, TRect(10, 5, 50, 40));

  Obj(h).Style.Exclude(pxvsVisible);
  auto c = Plain(80, 60);
  EXPECT_FALSE(Draw(h, c.get()));
  EXPECT_GT(Painted(c.get()).Left, Painted(c.get()).Right);

  // The object must be visible again here, otherwise the blank bitmaps below would prove nothing
  // about the kinds.
  Obj(h).Style.Include(pxvsVisible);
  // These values are written straight into Kind of an existing box. Only the absence of paint is
  // required; the result of Draw is left open.
  for (uint8_t kind : {0, 13, 200}) {
    Obj(h).Kind = static_cast<TPXVObjectKind>(kind);
    auto d = Plain(80, 60);
    Draw(h, d.get());
    EXPECT_GT(Painted(d.get()).Left, Painted(d.get()).Right) << int(kind);
  }
}

// Style 2 puts the apex on the end point with the base a head length into the line; style 1
// puts the base on the end point and the apex into the line: both fill the head's triangle.
TEST_F(VectPaintTest, ArrowHeadsAlikeInEightDirections) {
  constexpr double kPi = std::numbers::pi;
  for (int dir = 0; dir < 8; ++dir) {
    // The angle points from the tested end at 100,100 into the line, with y growing downwards. For
    // dir 1 the offset is 80 * cos 45° = 56.57, rounded to 57, so the other end is at 157,157.
    const double a = dir * kPi / 4;
    const int32_t ex = 100, ey = 100;
    const int32_t ox = ex + static_cast<int32_t>(std::lround(80 * std::cos(a)));
    const int32_t oy = ey + static_cast<int32_t>(std::lround(80 * std::sin(a)));
    for (uint8_t style : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "direction " << dir << " style " << int(style));
      const int32_t h = Add(pxvkLine, ex, ey, ox, oy);
      TPXVObject& o = Obj(h);
      o.PenColor = o.BrushColor = clBlack;
      o.BrushStyle = 0;
      o.BeginShape = style;
      o.ShapeWidth = 20;
      o.ShapeHeight = 30;
      auto b = Plain(200, 200);
      Draw(h, b.get());
      // u is the unit vector into the line and n the one across it, so one pair of probe distances
      // serves all eight directions. For dir 0, black(2, 7) reads pixel 102,107; for dir 2 it
      // reads 93,102.
      const double ux = std::cos(a), uy = std::sin(a), nx = -uy, ny = ux;
      auto black = [&](double along, double across) {
        const int32_t x = static_cast<int32_t>(std::lround(ex + ux * along + nx * across));
        const int32_t y = static_cast<int32_t>(std::lround(ey + uy * along + ny * across));
        return At(b.get(), x, y) == RGB(0, 0, 0);
      };
      // Near the end point, off the line: wide for style 1, the narrow tip for style 2.
      EXPECT_EQ(black(2, 7), style == 1);
      // The head is 20 wide and 30 long. Two pixels in, style 1 still has a half width of 10 * 28
      // / 30 = 9.3, which covers the probe at 7, while style 2 has only 10 * 2 / 30 = 0.7.
      EXPECT_EQ(black(2, -7), style == 1);
      // A head length in: the base of style 2 is wide there, style 1 ends in its apex.
      EXPECT_EQ(black(27, 7), style == 2);
      // At 27 the two swap: style 2 has a half width of 10 * 27 / 30 = 9 and style 1 only 1. The
      // probes lie on both sides of the line, so a lopsided head fails.
      EXPECT_EQ(black(27, -7), style == 2);
      // Nothing beyond the end point.
      EXPECT_FALSE(black(-4, 0));
    }
  }
}

TEST_F(VectPaintTest, RulerTicksNumbersAndZeroLength) {
  view_->GetPXBitmap();
  view_->SetDpi(100, 100);
  // Both ends are the same point, so there is no direction to lay ticks along; the ruler must then
  // leave the bitmap blank.
  const int32_t zero = Add(pxvkRuler, 40, 40, 40, 40);
  auto z = Plain(300, 120);
  Draw(zero, z.get());
  EXPECT_GT(Painted(z.get()).Left, Painted(z.get()).Right);

  // Inches at 100 DPI: a tick every 10 pixels, numbered every 100.
  const int32_t h = Add(pxvkRuler, 20, 60, 260, 60);
  TPXVObject& o = Obj(h);
  o.RulerUnits = static_cast<uint8_t>(pxuInches);
  o.RulerType = 0;
  o.PenColor = clBlack;
  o.PenWidth = 1;
  auto b = Plain(300, 120);
  Draw(h, b.get());
  // Measures a tick by counting black pixels upwards from row 59, just above the ruler line at row
  // 60, up to the first gap. A length of 12 covers rows 59 down to 48.
  auto above = [&](int32_t x) {
    int32_t n = 0;
    while (n < 40 && At(b.get(), x, 59 - n) == RGB(0, 0, 0)) ++n;
    return n;
  };
  // The ruler starts at x = 20, so ticks fall at 20 + 10 * n. Every tenth is 12 long (20, 120,
  // 220), the halfway ones are 8 (70, 170) and the rest 6; 25 lies between two ticks and has none.
  const struct {
    int32_t x, len;
  } ticks[] = {{20, 12}, {30, 6}, {40, 6}, {70, 8}, {120, 12}, {170, 8}, {220, 12}, {25, 0}};
  for (const auto& t : ticks) EXPECT_EQ(above(t.x), t.len) << t.x;
  // Numbers 0, 1, 2 over the ticks at every tenth one, none between.
  for (int32_t x : {20, 120, 220}) EXPECT_GT(CountPainted(b.get(), TRect(x - 15, 20, x + 15, 46)), 0) << x;
  // Row 46 is the lowest one counted, above the tops of even the longest ticks at row 48, so only
  // digits could be found here.
  EXPECT_EQ(CountPainted(b.get(), TRect(55, 20, 85, 46)), 0);
}

TEST_F(VectPaintTest, RulerLabelShrinksToFit) {
  TPXEmptyCanvas c;
  c.GetFont()->SetName("Arial");
  // Zoom 50 % with height 10 gives 5, below 8: the first size that fits from 8 down.
  EXPECT_EQ(TPixoranVect::RulerLabelSize(&c, "12.00 mm", 10, 0.5, 500), 8);
  // Three pixels are too few for this text, and the search ends at 2 instead of running down to
  // zero.
  EXPECT_EQ(TPixoranVect::RulerLabelSize(&c, "12.00 mm", 10, 0.5, 3), 2);
  const int32_t mid = TPixoranVect::RulerLabelSize(&c, "12.00 mm", 10, 0.5, 30);
  EXPECT_GT(mid, 2);
  EXPECT_LT(mid, 8);
  // 20 * 1.0 is not below 8, so the size is returned as it is, although the text cannot fit into 3
  // pixels. Only sizes under 8 go through the shrinking search.
  EXPECT_EQ(TPixoranVect::RulerLabelSize(&c, "12.00 mm", 20, 1.0, 3), 20);
}

TEST_F(VectPaintTest, AngleValueText) {
  const int32_t h = Add(pxvkAngle);
  // Clockwise on the screen from A to B around V: 270 degrees one way, 90 the other.
  view_->SetObjAnglePoints(h, {{100, 50}, {50, 50}, {50, 100}});
  const std::string raw = view_->AngleValueText(Obj(h));
  // Which way round the angle is measured is left open: the first order may give 270 or 90
  // degrees. If it gives 90, swapping the outer points must turn it into 270, which the limit
  // below needs as its starting point. The two bytes after the digits are the degree sign in
  // UTF-8.
  const bool reflex = raw == "270.00\xC2\xB0";
  EXPECT_TRUE(reflex || raw == "90.00\xC2\xB0") << raw;
  if (!reflex) view_->SetObjAnglePoints(h, {{50, 100}, {50, 50}, {100, 50}});
  EXPECT_EQ(view_->AngleValueText(Obj(h)), "270.00\xC2\xB0");
  view_->LimitAnglesTo180 = true;
  // The same points now report the smaller side, 360 - 270 = 90; only the limit has changed.
  EXPECT_EQ(view_->AngleValueText(Obj(h)), "90.00\xC2\xB0");
}

TEST_F(VectPaintTest, RotatedAutoSizedTextIsAsTallAsItsWidth) {
  // The box is only 2 by 2 pixels, so the size checked below has to come from the text, not from
  // the corners.
  const int32_t h = AddText(u"Vertical", 40, 20, 42, 22);
  // lfEscapement counts tenths of a degree, so 900 is a quarter turn.
  Obj(h).LogFont->lfEscapement = 900;
  Obj(h).LogFont->lfHeight = -16;
  Obj(h).TextAutoSize = 1;
  Obj(h).PenStyle = 5;
  auto b = Plain(200, 200);
  Draw(h, b.get());
  TPXEmptyCanvas c;
  c.GetFont()->SetName(Obj(h).LogFont->lfFaceName);
  c.GetFont()->SetHeight(-16);
  // The text is measured unrotated with the same face and height. After the quarter turn its width
  // must appear as the height of DrawnRect and its height as the width, give or take a pixel of
  // rounding.
  const TSize s = c.GdiTextExtent("Vertical");
  const TRect& d = Obj(h).DrawnRect;
  EXPECT_NEAR(d.Bottom - d.Top, s.cx, 1);
  EXPECT_NEAR(d.Right - d.Left, s.cy, 1);
  EXPECT_GT(CountPainted(b.get(), TRect(d.Left, d.Top, d.Right, d.Bottom)), 0);
}

TEST_F(VectPaintTest, HighlightAndsTargetAndWritesRedInAlphaPass) {
  const int32_t h = Add(pxvkBox, 10, 10, 29, 19);
  Obj(h).Highlight = 1;
  Obj(h).BrushColor = static_cast<TColor>(0x40FFC0);  // red C0, green FF, blue 40
  Obj(h).PenWidth = 5;
  auto b = Plain(40, 30, static_cast<TColor>(0x808080));
  Draw(h, b.get());
  // Drawing a highlight changes the object itself: the pen width of 5 is stored back as 1.
  EXPECT_EQ(Obj(h).PenWidth, 1);
  // Each channel is ANDed with the brush: 80 & C0 = 80, 80 & FF = 80 and 80 & 40 = 00. The probes
  // are the two extreme corners and their outer neighbours, so the area must include both corners
  // and nothing beyond.
  EXPECT_EQ(At(b.get(), 10, 10), RGB(0x80, 0x80, 0x00));
  EXPECT_EQ(At(b.get(), 29, 19), RGB(0x80, 0x80, 0x00));
  EXPECT_EQ(At(b.get(), 9, 10), RGB(0x80, 0x80, 0x80));
  EXPECT_EQ(At(b.get(), 30, 19), RGB(0x80, 0x80, 0x80));

  auto mask = TPXBitmap::CreateAllocated(40, 30, px8g);
  mask->Fill(0);
  Draw(h, mask.get(), true);
  // On the 8-bit mask the pass stores the brush's red part, C0, as the value. Row 15 lies inside
  // the box and row 5 above it.
  EXPECT_EQ(mask->Scanline(15)[20], 0xC0);
  EXPECT_EQ(mask->Scanline(5)[20], 0);
}

// Curved text whose pitch truncates to 0 or whose curve repeats a point still ends.
TEST_F(VectPaintTest, CurvedTextSkipsEmptySegmentsAndSteps) {
  // Curve points are fractions of the object's box. The first case opens with a segment of no
  // length, the second leaves 26 characters about 1.8 pixels of path (0.01 of 180), and the third
  // has no length at all.
  const struct {
    std::vector<TDPoint> curve;
    std::u16string text;
  } cases[] = {
      {{{0, 0.5}, {0, 0.5}, {1, 0.5}}, u"Curve"},
      {{{0, 0}, {0.01, 0}}, u"A long text on a tiny path"},
      {{{0.5, 0.5}, {0.5, 0.5}}, u"Still"},
  };
  for (const auto& c : cases) {
    const int32_t h = AddText(c.text, 10, 10, 190, 90);
    Obj(h).CurvePoints = c.curve;
    // CurveCount is a field of its own beside the vector and has to be set together with it.
    Obj(h).CurveCount = static_cast<int32_t>(c.curve.size());
    Obj(h).PenStyle = 5;
    auto b = Plain(200, 100);
    EXPECT_TRUE(Draw(h, b.get()));
  }
  // A straight curve across the box spreads the characters over it.
  const int32_t h = AddText(u"ABCDEFGH", 10, 10, 190, 90);
  Obj(h).CurvePoints = {{0, 0.5}, {1, 0.5}};
  Obj(h).CurveCount = 2;
  Obj(h).LogFont->lfHeight = -14;
  auto b = Plain(200, 100);
  Draw(h, b.get());
  EXPECT_GT(CountPainted(b.get(), TRect(10, 30, 40, 60)), 0);
  // Eight letters of height 14 set side by side would end well before x = 150, so paint here shows
  // that they were spread along the curve.
  EXPECT_GT(CountPainted(b.get(), TRect(150, 30, 190, 60)), 0);
}

TEST_F(VectPaintTest, BitmapObjectIsStretchedInsideItsBorder) {
  auto pic = TPXBitmap::CreateAllocated(2, 1, px24RGB);
  // SetPixelRGB takes red in the high byte, the reverse of the TColor order used for pens and
  // brushes.
  pic->SetPixelRGB(0, 0, 0xFF0000);  // red
  pic->SetPixelRGB(1, 0, 0x0000FF);  // blue
  const int32_t h = Add(pxvkBitmap, 10, 10, 49, 29);
  view_->SetObjBitmap(h, pic.get());
  Obj(h).BitmapBorder = 1;
  Obj(h).PenWidth = 2;
  Obj(h).PenColor = clLime;
  auto b = Plain(60, 40);
  Draw(h, b.get());
  // The two-pixel border lies inside the corners: columns 10 and 11 are lime and so is column 49,
  // while 50 stays white. The picture fills what is left, its red half around column 20 and its
  // blue half around column 40.
  EXPECT_EQ(At(b.get(), 10, 20), RGB(0, 255, 0));
  EXPECT_EQ(At(b.get(), 11, 20), RGB(0, 255, 0));
  EXPECT_EQ(At(b.get(), 49, 20), RGB(0, 255, 0));
  EXPECT_EQ(At(b.get(), 20, 20), RGB(255, 0, 0));
  EXPECT_EQ(At(b.get(), 40, 20), RGB(0, 0, 255));
  EXPECT_EQ(At(b.get(), 50, 20), RGB(255, 255, 255));
  // No pool bitmap: nothing at all.
  Obj(h).BitmapIndex = -1;
  auto c = Plain(60, 40);
  Draw(h, c.get());
  // The border is missing as well, although BitmapBorder is still set.
  EXPECT_GT(Painted(c.get()).Left, Painted(c.get()).Right);
}

namespace {
// Stands in for a plug-in: it paints nothing and only notes the corners and the horizontal zoom of
// each call. A copy starts with an empty record.
struct DrawRecorder : TPXVExtendedObject {
  std::vector<TRect> Boxes;
  double Zoom = 0;
  std::unique_ptr<TPXVExtendedObject> MakeCopy() override { return std::make_unique<DrawRecorder>(); }
  void Draw(TPXBitmap*, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool, double ZoomX, double) override {
    Boxes.push_back(TRect(X1, Y1, X2, Y2));
    Zoom = ZoomX;
  }
};
}  // namespace

TEST_F(VectPaintTest, DrawEventsAndPluginDrawing) {
  const int32_t h = Add(pxvkExtended, 5, 6, 25, 16);
  auto rec = std::make_unique<DrawRecorder>();
  // The object takes ownership of the recorder in the next statement, so this plain pointer is how
  // the test reads it afterwards. It is valid only while the object keeps that extension.
  DrawRecorder* r = rec.get();
  Obj(h).Extension.reset(std::move(rec));
  std::vector<std::string> log;
  bool skip = false;
  view_->SetOnBeforeDrawObject(TPXDrawObjectEvent(
      [&](TObject*, int32_t hobj, TPXBitmap*, TPXCanvas*, TRect rect, bool, bool& handled) {
        // The right edge goes into the log to show which scale the handler receives. skip is
        // captured by reference, so setting it later changes what this handler answers.
        log.push_back("before " + std::to_string(hobj) + " " + std::to_string(rect.Right));
        handled = skip;
      }));
  view_->SetOnAfterDrawObject(TPXDrawObjectEvent(
      [&](TObject*, int32_t hobj, TPXBitmap*, TPXCanvas*, TRect, bool, bool&) { log.push_back("after " + std::to_string(hobj)); }));
  auto b = Plain(60, 40);
  // At twice the sample size the plug-in gets doubled corners and zoom.
  view_->DrawObject(Obj(h), h, b.get(), false, false, 2, false, -1, false, false);
  ASSERT_EQ(r->Boxes.size(), 1u);
  EXPECT_EQ(r->Boxes[0], TRect(10, 12, 50, 32));
  EXPECT_EQ(r->Zoom, 2.0);
  skip = true;
  Draw(h, b.get());
  EXPECT_EQ(r->Boxes.size(), 1u) << "a handled drawing skips the painter";
  // The rectangle is already scaled when the first event sees it: 25 * 2 = 50 at sample size 2,
  // then 25 at size 1. The second pair shows that the after event fires even when the drawing was
  // handled.
  EXPECT_EQ(log, (std::vector<std::string>{"before " + std::to_string(h) + " 50", "after " + std::to_string(h),
                                           "before " + std::to_string(h) + " 25", "after " + std::to_string(h)}));
}

// A canvas limited to the object's area draws the same pixels as one over the whole bitmap.
TEST_F(VectPaintTest, RectCanvasDrawsLikeTheWholeCanvas) {
  // Antialiasing is on so that blended edge pixels are compared too.
  view_->SetObjAntialias(true);
  for (TPXVObjectKind kind : {pxvkBox, pxvkEllipse, pxvkArc, pxvkText, pxvkPolyline, pxvkRuler}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const int32_t h = Add(kind, 20, 15, 90, 60);
    TPXVObject& o = Obj(h);
    o.PenColor = clNavy;
    o.BrushColor = clYellow;
    o.BrushStyle = 0;
    o.PenWidth = 3;
    if (kind == pxvkText) view_->SetObjText(h, u"Area");
    if (kind == pxvkPolyline) {
      view_->AddPolylinePoint(h, 20, 60);
      view_->AddPolylinePoint(h, 55, 15);
      view_->AddPolylinePoint(h, 90, 60);
    }
    auto whole = Plain(120, 80);
    auto limited = Plain(120, 80);
    view_->DrawObject(Obj(h), h, whole.get(), false, false, 1, false, -1, false, false);
    // Only the last argument differs from the call above.
    view_->DrawObject(Obj(h), h, limited.get(), false, false, 1, false, -1, false, true);
    int32_t differing = 0;
    for (int32_t y = 0; y < 80; ++y)
      for (int32_t x = 0; x < 120; ++x) differing += At(whole.get(), x, y) != At(limited.get(), x, y);
    EXPECT_EQ(differing, 0);
    // Two blank bitmaps would also have no differing pixels, so the limited one must show some
    // paint.
    EXPECT_GT(CountPainted(limited.get(), TRect(0, 0, 119, 79)), 0);
  }
}

TEST_F(VectPaintTest, LineLabelBoxSitsOutsideTheLineEnd) {
  const int32_t h = Add(pxvkLineLabel, 100, 60, 160, 90);
  view_->SetObjText(h, u"Tag");
  TPXVObject& o = Obj(h);
  o.PenColor = clBlack;
  o.LabelBrushColor = clYellow;
  o.LabelBrushStyle = 0;
  o.LabelPosition = 0;  // at the first point
  o.LabelBorder = 1;
  auto b = Plain(200, 120);
  Draw(h, b.get());
  // The first point lies left of the second and above it: the box ends at it, above it.
  const TRect& l = o.LabelRect;
  EXPECT_EQ(l.Right, 100);
  EXPECT_EQ(l.Bottom, 60);
  EXPECT_GT(l.Right - l.Left, 10);
  // One row below the top edge at mid-width the probe misses the border line and meets the label's
  // own brush colour.
  EXPECT_EQ(At(b.get(), (l.Left + l.Right) / 2, l.Top + 1), RGB(255, 255, 0));
  int32_t l2, t2, r2, b2;
  view_->MeasureObjectExtent(o, h, l2, t2, r2, b2);
  EXPECT_LE(l2, l.Left);
  EXPECT_LE(t2, l.Top);
  // The extent joins label and line: left and top must reach at least the label, while right and
  // bottom come from the line's second point at 160,90.
  EXPECT_EQ(r2, 160);
  EXPECT_EQ(b2, 90);
}

TEST_F(VectPaintTest, PolylineScreenPointsInClientPixelsAtAnySampleSize) {
  const int32_t h = Add(pxvkPolyline);
  view_->AddPolylinePoint(h, 10, 10);
  view_->AddPolylinePoint(h, 50, 30);
  view_->AddPolylinePoint(h, 20, 40);
  auto b = Plain(120, 100);
  view_->DrawObject(Obj(h), h, b.get(), false, false, 2, false, -1, false, false);
  ASSERT_EQ(Obj(h).ScreenPoints.size(), 3u);
  // The two fields use different units. ScreenPoints stay undoubled at 50,30, whereas DrawnRect is
  // in bitmap pixels: x 10 to 50 becomes 20 to 100 and y 10 to 40 becomes 20 to 80.
  EXPECT_EQ(Obj(h).ScreenPoints[1], TPoint(50, 30));
  EXPECT_EQ(Obj(h).DrawnRect, TRect(20, 20, 100, 80));
}

// Lines wider than a pixel end in round caps, antialiased or not.
TEST_F(VectPaintTest, WideLinesHaveRoundCaps) {
  for (bool antialias : {false, true}) {
    SCOPED_TRACE(antialias);
    view_->SetObjAntialias(antialias);
    const int32_t h = Add(pxvkLine, 20, 20, 60, 20);
    Obj(h).PenColor = clBlack;
    Obj(h).PenWidth = 9;
    auto b = Plain(80, 40);
    Draw(h, b.get());
    // Half the width beyond each end on the line's axis, nothing at the box's corner there.
    EXPECT_LT(At(b.get(), 17, 20) & 0xFF, 64);
    // Half of width 9 is 4.5, so a pixel 3 beyond the end is covered. The limits 64 and 192,
    // instead of pure black and white, leave room for antialiased blending.
    EXPECT_LT(At(b.get(), 63, 20) & 0xFF, 64);
    // This pixel is 4 out and 4 up from the end, a distance of about 5.7. A round cap of radius
    // 4.5 misses it; a square one would cover it.
    EXPECT_GT(At(b.get(), 16, 16) & 0xFF, 192);
    EXPECT_GT(At(b.get(), 64, 24) & 0xFF, 192);
    // Four pixels below the axis in mid-line is still black, which confirms the full width.
    EXPECT_LT(At(b.get(), 40, 24) & 0xFF, 64);
  }
}

TEST_F(VectPaintTest, MemoDrawsThroughTheTextControl) {
  const int32_t h = Add(pxvkMemo, 10, 10, 150, 70);
  view_->SetObjText(h, u"First line\rSecond line");
  Obj(h).PenColor = clBlack;
  // Makes this memo the view's current text object before it is drawn; MemoVisibleText is checked
  // for its words afterwards.
  view_->VisibleTextObject = &Obj(h);
  auto b = Plain(160, 80);
  EXPECT_TRUE(Draw(h, b.get()));
  EXPECT_GT(CountPainted(b.get(), TRect(10, 10, 150, 70)), 20);
  // The text must stay within the memo's right edge at 150.
  EXPECT_EQ(CountPainted(b.get(), TRect(152, 0, 159, 79)), 0);
  EXPECT_NE(view_->MemoVisibleText.find("First"), std::string::npos);
  // Drawing must leave the object's own text in place.
  EXPECT_TRUE(Obj(h).Text.has_value());
  // Under in-place editing the editor shows it instead.
  view_->SetEditingObject(h);
  auto c = Plain(160, 80);
  Draw(h, c.get());
  EXPECT_EQ(CountPainted(c.get(), TRect(0, 0, 159, 79)), 0);
  // Ends the editing state, so that it does not outlast the test.
  view_->SetEditingObject(-1);
}

// A labelled ruler writes its length at the start, the centre or the end; above type 3 only the
// line and no label.
TEST_F(VectPaintTest, RulerLabelAtStartCentreOrEnd) {
  for (uint8_t type : {1, 2, 3, 4}) {
    SCOPED_TRACE(int(type));
    const int32_t h = Add(pxvkRuler, 20, 60, 260, 60);
    Obj(h).RulerType = type;
    Obj(h).PenColor = clBlack;
    Obj(h).LogFont->lfHeight = -14;
    auto b = Plain(280, 100);
    Draw(h, b.get());
    TRect text(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    // Scanning starts at row 62, below the ruler line at 60, and skips two columns on either side
    // of each end, so that the line and its end marks are not taken for label pixels.
    for (int32_t y = 62; y < 100; ++y)
      for (int32_t x = 0; x < 280; ++x)
        if (std::abs(x - 20) > 2 && std::abs(x - 260) > 2 && At(b.get(), x, y) != RGB(255, 255, 255)) {
          text.Left = std::min(text.Left, x);
          text.Right = std::max(text.Right, x);
        }
    if (type == 4) {
      EXPECT_GT(text.Left, text.Right);
      continue;
    }
    ASSERT_LE(text.Left, text.Right);
    const int32_t mid = (text.Left + text.Right) / 2;
    if (type == 1) {
      EXPECT_LT(text.Left, 40);
      EXPECT_LT(mid, 120);
    } else if (type == 2) {
      // The ruler's centre is (20 + 260) / 2 = 140; six pixels of slack allow for uneven space
      // around the glyphs.
      EXPECT_NEAR(mid, 140, 6);
    } else {
      EXPECT_GT(text.Right, 240);
      EXPECT_GT(mid, 160);
    }
  }
}
