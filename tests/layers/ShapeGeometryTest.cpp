// The named outlines: point counts and bounds of every shape in several boxes and step divisors,
// quarter and free turns, the custom shapes' modifiers, ratios, fitting and regions.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <set>

#include "core/pxsettings.h"
#include "layers/pxxCanvasUtils.h"
#include "platform/gdi/WinGdi.h"
#include "tests/common/TestSupport.h"

namespace {

struct TShapeOut {
  std::array<TPoint, PXMaxShapePoints + 1> Points;
  int32_t Count = 0;
};

TShapeOut Generate(int32_t Shape, int32_t W, int32_t H, int32_t Angle = 0, int32_t Modifier = 0, bool Keep = false,
                   int32_t Left = 0, int32_t Top = 0) {
  TShapeOut o;
  GenerateShapePoints(o.Points, o.Count, static_cast<TPXShape>(Shape), Left, Top, W, H, Angle, Keep, Modifier, 1.0);
  return o;
}

// Sets the settings' step divisor for a scope.
class TDivisorScope {
 public:
  explicit TDivisorScope(int32_t D) : FOld(GlobalSettingsInstance()->FShapeStepDivisor) {
    GlobalSettingsInstance()->FShapeStepDivisor = D;
  }
  ~TDivisorScope() { GlobalSettingsInstance()->FShapeStepDivisor = FOld; }

 private:
  int32_t FOld;
};

}  // namespace

TEST(ShapeGeometry, EveryShapeFitsItsBoxAtEveryDivisor) {
  const std::array<std::pair<int32_t, int32_t>, 4> boxes{{{1000, 1000}, {400, 100}, {100, 400}, {3, 3}}};
  for (int32_t divisor : {1, 4, 8}) {
    TDivisorScope scope(divisor);
    for (int32_t shape = 0; shape < 100; ++shape)
      for (auto [w, h] : boxes) {
        TShapeOut o;
        ASSERT_NO_THROW(o = Generate(shape, w, h, 0, 21)) << shape << " " << w << "x" << h << " /" << divisor;
        ASSERT_GE(o.Count, 3) << shape;
        ASSERT_LE(o.Count, PXMaxShapePoints) << shape;
        for (int32_t i = 0; i < o.Count; ++i) {
          ASSERT_TRUE(o.Points[i].X >= 0 && o.Points[i].X <= w - 1 && o.Points[i].Y >= 0 && o.Points[i].Y <= h - 1)
              << shape << " " << w << "x" << h << " point " << i;
        }
      }
  }
  for (int32_t shape : {100, 150, 255}) {
    EXPECT_EQ(MessageOf<EPXException>([&] { Generate(shape, 10, 10); }), "Unexpected Shape");
    EXPECT_EQ(ShapeDisplayName(static_cast<TPXShape>(shape)), "");
    EXPECT_EQ(ShapePreferredAspectRatio(static_cast<TPXShape>(shape)), 0);
  }
}

TEST(ShapeGeometry, PointCountsFollowTheBuilders) {
  struct Row {
    int32_t Shape, Modifier, Count;
  };
  // At divisor 4: n(K) = K div 4.
  const Row rows[] = {
      {0, 0, 91},   {5, 0, 93},    {42, 0, 361},  {52, 0, 676}, {88, 0, 496},  {13, 3, 10},  {13, 80, 50},
      {16, 0, 20},  {38, 0, 25},   {3, 0, 13},    {3, 400, 91}, {3, -90, 3},   {83, 20, 961}, {4, 0, 5},
      {56, 0, 21},  {40, 0, 92},   {60, 0, 184},  {69, 0, 220}, {96, 0, 137},
  };
  for (const Row& r : rows) EXPECT_EQ(Generate(r.Shape, 1000, 1000, 0, r.Modifier).Count, r.Count) << r.Shape;
  EXPECT_EQ(MessageOf<EPXException>([] { Generate(3, 100, 100, 0, -400); }), "Unexpected SweepAngle");
  // More petals than fit lower the steps instead of refusing the shape.
  for (int32_t divisor : {1, 4}) {
    TDivisorScope scope(divisor);
    for (int32_t shape : {83, 85, 86, 76, 87, 88})
      for (int32_t modifier : {21, 30}) EXPECT_LE(Generate(shape, 500, 500, 0, modifier).Count, PXMaxShapePoints);
  }
  // A destination shorter than the outline is refused, not overrun.
  std::array<TPoint, 10> shortArray;
  int32_t count = -1;
  EXPECT_EQ(MessageOf<EPXException>([&] {
              GenerateShapePoints(shortArray, count, pxshEllipse, 0, 0, 100, 100, 0, false, 0, 1.0);
            }),
            "Too many points to generate shape array (91)");
}

// Every shape's point count at two box sizes and two step divisors: the builders' counts in
// n(K) = max(1, K div divisor) (with the cloud, thought bubble and power symbol lowering their
// steps to stay within 999 points); table shapes and the spoked family keep one count whatever
// the divisor or the box.
TEST(ShapeGeometry, PointCountsOfEveryShapeFollowTheirFormulas) {
  for (int32_t d : {2, 8}) {
    TDivisorScope scope(d);
    auto n = [d](int32_t K) { return std::max(1, K / d); };
    auto lowered = [&](int32_t K, int32_t Per) { return std::min(n(K), 999 / Per); };
    auto formula = [&](int32_t Shape) -> int32_t {
      switch (Shape) {
        case 0: return n(360) + 1;
        case 1: return n(180) + 2;
        case 2: return n(90) + 2;
        case 3: return n(45) + 2;  // Modifier 0: a 45-degree slice
        case 5: return 4 * n(90) + 5;
        case 9: case 10: case 11: case 12: return Shape - 4;
        case 13: return 10;  // Modifier 0: ten sides
        case 16: return 20;  // ten points, each with an inner corner
        case 38: return 25;  // twelve spikes
        case 40: return 2 * n(180) + 2;
        case 41: return 4 * n(180) + 5;
        case 42: return 8 * lowered(180, 8) + 1;
        case 43: case 70: return 2 * n(180) + 1;
        case 44: case 45: case 46: case 47: case 48: case 49: case 50: case 51: return 4 * n(90) + 8;
        case 52: case 53: return 15 * lowered(180, 15) + 1;
        case 57: case 58: case 59: return 16;
        case 60: return 8 * (n(90) + 1);
        case 61: case 62: return n(360) + 2;
        case 63: case 64: return n(180) + 2;
        case 65: return 4 * n(180) + 2;
        case 66: return 3 * n(180) + 21;
        case 67: return 3 * n(180) + 17;
        case 68: return 2 * n(280) + 6;
        case 69: return 14 * lowered(60, 14) + 10;
        case 71: return 2 * n(180) + 2;
        case 88: return 11 * n(180) + 1;
        case 90: case 91: return 7 * n(90) + 12;
        case 96: case 97: case 98: case 99: return 6 * n(90) + 5;
        default: return -1;  // a table shape or a spoked one: checked for one count below
      }
    };
    for (int32_t shape = 0; shape < 100; ++shape) {
      SCOPED_TRACE("shape " + std::to_string(shape) + " /" + std::to_string(d));
      const int32_t big = Generate(shape, 1000, 1000).Count, wide = Generate(shape, 400, 100).Count;
      EXPECT_EQ(wide, big);
      if (const int32_t want = formula(shape); want >= 0) {
        EXPECT_EQ(big, want);
      } else if (shape < 72 || shape > 87) {
        TDivisorScope other(d == 2 ? 8 : 2);
        EXPECT_EQ(Generate(shape, 1000, 1000).Count, big) << "a table shape has no arcs";
      }
    }
  }
}

// Shape 3 starts at the top and goes clockwise: a 45-degree slice runs right and down from the
// top and closes at the centre; modifier -90 sweeps counter-clockwise in one step, a triangle to
// the left. The outline's own extent is stretched over the box: the slice's x from 0.5 to
// 0.5 + 0.5 sin 45 and y from 0 to 0.5, the triangle's x and y from 0 to 0.5.
TEST(ShapeGeometry, EllipseSegmentRunsClockwiseFromTheTop) {
  const TShapeOut slice = Generate(3, 1001, 1001, 0, 45);
  ASSERT_GE(slice.Count, 4);
  EXPECT_EQ(slice.Points[0], TPoint(0, 0));
  for (int32_t i = 1; i < slice.Count - 1; ++i) {
    EXPECT_GE(slice.Points[i].X, slice.Points[i - 1].X) << i;
    EXPECT_GE(slice.Points[i].Y, slice.Points[i - 1].Y) << i;
  }
  const TPoint end = slice.Points[slice.Count - 2];
  EXPECT_EQ(end.X, 1000);
  EXPECT_NEAR(end.Y, (0.5 - 0.5 * std::sqrt(0.5)) / 0.5 * 1000, 2);
  EXPECT_EQ(slice.Points[slice.Count - 1], TPoint(0, 1000));
  const TShapeOut left = Generate(3, 1001, 1001, 0, -90);
  ASSERT_EQ(left.Count, 3);
  EXPECT_EQ(left.Points[0], TPoint(1000, 0));
  EXPECT_EQ(left.Points[1].X, 0);
  EXPECT_NEAR(left.Points[1].Y, 1000, 2);
  EXPECT_EQ(left.Points[2], TPoint(1000, 1000));
}

// A free turn maps the turned outline back onto the box: stretched over all of it, or with
// KeepAspectWhenTurned at the turned outline's own ratio, centred.
TEST(ShapeGeometry, KeepAspectWhenTurnedCentresTheTurnedOutline) {
  auto extent = [](const TShapeOut& O) {
    TRect r(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (int32_t i = 0; i < O.Count; ++i) {
      r.Left = std::min(r.Left, O.Points[i].X), r.Right = std::max(r.Right, O.Points[i].X);
      r.Top = std::min(r.Top, O.Points[i].Y), r.Bottom = std::max(r.Bottom, O.Points[i].Y);
    }
    return r;
  };
  EXPECT_EQ(extent(Generate(4, 301, 101, 30, 0, false)), TRect(0, 0, 300, 100));
  // The 300 x 100 rectangle turned by 30 degrees spans 300 cos 30 + 100 sin 30 by
  // 300 sin 30 + 100 cos 30; fitted into 100 pixels of height it is about 131 wide.
  const double ratio = (300 * std::cos(std::numbers::pi / 6) + 100 * 0.5) / (300 * 0.5 + 100 * std::cos(std::numbers::pi / 6));
  const TRect kept = extent(Generate(4, 301, 101, 30, 0, true));
  EXPECT_EQ(kept.Top, 0);
  EXPECT_EQ(kept.Bottom, 100);
  EXPECT_NEAR(kept.Right - kept.Left, 100 * ratio, 2);
  EXPECT_NEAR((kept.Left + kept.Right) / 2.0, 150, 1);
  // A tall box: the width is full and the height centred.
  const TRect tall = extent(Generate(4, 101, 301, 30, 0, true));
  EXPECT_EQ(tall.Left, 0);
  EXPECT_EQ(tall.Right, 100);
  EXPECT_NEAR(tall.Bottom - tall.Top, 100 * ratio, 2);
  EXPECT_NEAR((tall.Top + tall.Bottom) / 2.0, 150, 1);
}

// The region's kind: an ellipse region for shape 0, a rectangle for shape 4 at quarter turns,
// and otherwise the outline (turned the other way) as a polygon filled by winding, which the
// self-overlapping outlines tell from even-odd filling.
TEST(ShapeGeometry, ShapeRegionsAreEllipsesRectanglesOrWindingPolygons) {
  auto same = [](HRGN A, HRGN B) {
    const bool eq = EqualRgn(A, B);
    DeleteObject(A);
    DeleteObject(B);
    return eq;
  };
  auto polygon = [](int32_t Shape, int32_t Angle, int32_t Mode) {
    TShapeOut o;
    GenerateShapePoints(o.Points, o.Count, static_cast<TPXShape>(Shape), 10, 10, 100, 50, (360 - Angle) % 360, false,
                        0, 1.0);
    return CreatePolygonRgn(o.Points.data(), o.Count, Mode);
  };
  EXPECT_TRUE(same(CreateShapeRegion(pxshEllipse, 10, 10, 100, 50, 0, 0, false), CreateEllipticRgn(10, 10, 110, 60)));
  EXPECT_TRUE(same(CreateShapeRegion(pxshEllipse, 10, 10, 100, 50, 0, 30, false), CreateEllipticRgn(10, 10, 110, 60)));
  for (int32_t angle : {0, 90, 180, 270})
    EXPECT_TRUE(same(CreateShapeRegion(pxshRectangle, 10, 10, 100, 50, 0, angle, false), CreateRectRgn(10, 10, 110, 60)))
        << angle;
  EXPECT_TRUE(same(CreateShapeRegion(pxshRectangle, 10, 10, 100, 50, 0, 30, false), polygon(4, 30, WINDING)));
  for (int32_t shape : {16, 40, 57, 75, 88, 96})
    for (int32_t angle : {0, 45}) {
      EXPECT_TRUE(same(CreateShapeRegion(static_cast<TPXShape>(shape), 10, 10, 100, 50, 0, angle, false),
                       polygon(shape, angle, WINDING)))
          << shape << " " << angle;
    }
  // The shopping tag's hole and the crown's balls overlap their outlines: even-odd filling would
  // cut them out.
  for (int32_t shape : {88, 96}) {
    EXPECT_TRUE(same(CreateShapeRegion(static_cast<TPXShape>(shape), 10, 10, 100, 50, 0, 0, false),
                     polygon(shape, 0, WINDING)));
    EXPECT_FALSE(same(CreateShapeRegion(static_cast<TPXShape>(shape), 10, 10, 100, 50, 0, 0, false),
                      polygon(shape, 0, ALTERNATE)));
  }
}

TEST(ShapeGeometry, TurnsAndCustomShapes) {
  // The tip of "Arrow Up" (19) is the table's fourth point (0.5, 0); 0.5 of 99 rounds to 50, which
  // stretching the outline's 0..99 over the box's 0..100 brings to 51.
  struct Row {
    int32_t Angle;
    TPoint Tip;
  };
  const Row rows[] = {{0, {51, 0}}, {90, {100, 51}}, {180, {51, 100}}, {270, {0, 51}}, {360, {51, 0}}, {-90, {51, 0}}};
  for (const Row& r : rows) EXPECT_EQ(Generate(19, 101, 101, r.Angle).Points[3], r.Tip) << r.Angle;
  // At 45 degrees the tip turns clockwise towards the top right and the outline still spans the
  // whole box; kept aspect centres it.
  const TShapeOut turned = Generate(19, 101, 101, 45);
  EXPECT_GT(turned.Points[3].X, 50);
  EXPECT_LT(turned.Points[3].Y, 50);
  int32_t minX = 1000, maxX = -1, minY = 1000, maxY = -1;
  for (int32_t i = 0; i < turned.Count; ++i) {
    minX = std::min(minX, turned.Points[i].X), maxX = std::max(maxX, turned.Points[i].X);
    minY = std::min(minY, turned.Points[i].Y), maxY = std::max(maxY, turned.Points[i].Y);
  }
  EXPECT_EQ(TRect(minX, minY, maxX, maxY), TRect(0, 0, 100, 100));

  // The name plate keeps square inner borders in a wide box and equals its table in a square.
  const TShapeOut plate = Generate(56, 400, 100);
  // Its inner frame stands 0.12 of the height (12 pixels) from the left and right edges, as it
  // does from the top and bottom.
  EXPECT_NEAR(399 - plate.Points[7].X, 12, 1);
  EXPECT_NEAR(plate.Points[17].X, 12, 1);
  EXPECT_NEAR(plate.Points[17].Y, 75, 1);
  const TShapeOut square = Generate(56, 102, 102);
  EXPECT_EQ(square.Points[1], TPoint(24, 0));
  // Lightning in 300 x 100 fills the centred square.
  const TShapeOut lightning = Generate(35, 300, 100);
  for (int32_t i = 0; i < lightning.Count; ++i) {
    EXPECT_GE(lightning.Points[i].X, 100);
    EXPECT_LE(lightning.Points[i].X, 199);
  }

  // Cog teeth: each tooth has two points at the outer radius.
  auto teeth = [](int32_t Modifier) {
    const TShapeOut o = Generate(77, 1001, 1001, 0, Modifier);
    int32_t outer = 0;
    for (int32_t i = 0; i < o.Count; ++i) outer += std::hypot(o.Points[i].X - 500.0, o.Points[i].Y - 500.0) > 450;
    return outer / 2;
  };
  EXPECT_EQ(teeth(7), 8);
  EXPECT_EQ(teeth(1), 12);
  EXPECT_EQ(teeth(40), 12);
}

TEST(ShapeGeometry, RatiosFittingAndRegions) {
  EXPECT_EQ(ShapePreferredAspectRatio(pxshEllipse), 0);
  EXPECT_EQ(ShapePreferredAspectRatio(pxshRectangle), 0);
  EXPECT_EQ(ShapePreferredAspectRatio(pxshMarker), 0.6666666666666666);
  EXPECT_EQ(ShapePreferredAspectRatio(pxshCrown), 1.6666666666666667);
  EXPECT_EQ(ShapeDisplayName(pxshArrowLeftandRight), "Arrow Left and Right");
  EXPECT_EQ(ShapeDisplayName(pxshShoppingTagDown), "Shopping Tag Down");

  int32_t l = 0, t = 0, w = 300, h = 100;
  FitShapeBoxToAspect(l, t, w, h, pxshRectangle, 2, 0);
  EXPECT_EQ(TRect(l, t, w, h), TRect(0, 0, 300, 100));
  FitShapeBoxToAspect(l, t, w, h, pxshRectangle, 1, 0);
  EXPECT_EQ(TRect(l, t, w, h), TRect(100, 0, 100, 100));
  l = 0, t = 0, w = 300, h = 300;
  FitShapeBoxToAspect(l, t, w, h, pxshCrown, 2, 90);
  EXPECT_EQ(TRect(l, t, w, h), TRect(60, 0, 180, 300));
  l = 0, t = 0, w = 300, h = 300;
  FitShapeBoxToAspect(l, t, w, h, pxshCrown, 0, 0);
  EXPECT_EQ(TRect(l, t, w, h), TRect(0, 0, 300, 300));

  // A rectangle region is one rectangle at quarter turns; at 30 degrees a polygon that misses
  // the box's corners. The ellipse's region misses them too.
  for (int32_t angle : {0, 90}) {
    HRGN r = CreateShapeRegion(pxshRectangle, 10, 10, 100, 50, 0, angle, false);
    EXPECT_TRUE(PtInRegion(r, 10, 10));
    EXPECT_TRUE(PtInRegion(r, 109, 59));
    DeleteObject(r);
  }
  HRGN turned = CreateShapeRegion(pxshRectangle, 10, 10, 100, 50, 0, 30, false);
  EXPECT_FALSE(PtInRegion(turned, 11, 11));
  EXPECT_TRUE(PtInRegion(turned, 60, 35));
  DeleteObject(turned);
  HRGN ellipse = CreateShapeRegionInRect(pxshEllipse, TRect(0, 0, 100, 100), 0, 0, false);
  EXPECT_FALSE(PtInRegion(ellipse, 2, 2));
  EXPECT_TRUE(PtInRegion(ellipse, 50, 50));
  DeleteObject(ellipse);
}
