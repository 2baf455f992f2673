// Cosmetic lines, dash patterns, pen modes and wide pens.
#include <cmath>
#include <sstream>
#include <utility>

#include "platform/gdi/GdiInternal.h"
#include "tests/gdi/GdiTestSupport.h"

namespace {
std::vector<std::pair<int32_t, int32_t>> Walk(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  std::vector<std::pair<int32_t, int32_t>> v;
  LineDDA(x1, y1, x2, y2, [](int32_t x, int32_t y, intptr_t d) {
    reinterpret_cast<std::vector<std::pair<int32_t, int32_t>>*>(d)->push_back({x, y});
  }, reinterpret_cast<intptr_t>(&v));
  return v;
}
using P = std::vector<std::pair<int32_t, int32_t>>;

// Wide lines and polylines on a 47 x 35 surface: both ways, cut by each edge, short and empty,
// joined, and turning back over themselves.
const std::vector<std::vector<TPoint>>& WideLineCases() {
  static const std::vector<std::vector<TPoint>> lines = {
      {{3, 4}, {40, 25}},   {{40, 25}, {3, 4}},  {{-6, 10}, {50, 12}}, {{20, -5}, {24, 40}}, {{44, 2}, {2, 33}},
      {{10, 10}, {11, 10}}, {{15, 15}, {15, 15}}, {{5, 30}, {30, 5}, {43, 30}, {20, 18}},     {{0, 0}, {47, 35}},
      {{4, 6}, {40, 24}, {6, 14}, {41, 15}}, {{30, 3}, {30, 31}, {31, 4}}, {{-3, 20}, {50, 20}},
  };
  return lines;
}

// Draws a wide line's whole stroke through its mask over the clip box, painted row by row.
void PaintWideLineMask(TestCanvas& c, const std::vector<TPoint>& line, double width, DWORD cap) {
  GdiDC* dc = GdiGetDC(c.dc());
  GdiMask m(dc->ClipBox());
  std::vector<GdiPointF> centres;
  for (const TPoint& p : line) centres.push_back({p.X + 0.5, p.Y + 0.5});
  GdiStrokeWide(m, centres, false, width, cap, kMaskPen, true);
  GdiPaintMask(*dc, m, GdiPaint(), GdiSetupPen(*dc).pen, GdiPaint());
}
}  // namespace

TEST(GdiLines, LineDDAWalksToTheEndExcludedWithTiesToTheSmallerCoordinate) {
  struct Case {
    int32_t x1, y1, x2, y2;
    P pixels;
  } cases[] = {
      {0, 0, 4, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},    // ties at x = 1 and 3 go up
      {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}}},    // the same pixels in reverse
      {0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},    // ties go left
      {0, 4, 4, 2, {{0, 4}, {1, 3}, {2, 3}, {3, 2}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
      {5, 5, 5, 5, {}},
      {0, 0, 5, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
  };
  for (const Case& k : cases) EXPECT_EQ(Walk(k.x1, k.y1, k.x2, k.y2), k.pixels) << k.x2 << "," << k.y2;
  EXPECT_FALSE(LineDDA(0, 0, 1, 1, nullptr, 0));
}

TEST(GdiLines, LineToLeavesOutTheEndPointAndMovesTheCurrentPosition) {
  TestCanvas c(6, 3);
  MoveToEx(c.dc(), 0, 1, nullptr);
  EXPECT_TRUE(LineTo(c.dc(), 5, 1));
  TPoint p;
  GetCurrentPositionEx(c.dc(), &p);
  EXPECT_EQ(p, TPoint(5, 1));
  EXPECT_EQ(c.Map(), Rows({"......", "#####.", "......"}));
  LineTo(c.dc(), 5, 3);
  EXPECT_EQ(c.Map(), Rows({"......", "######", ".....#"}));
}

TEST(GdiLines, PolylinePaintsSharedVerticesOnce) {
  TestCanvas c(5, 4);
  SetROP2(c.dc(), R2_NOT);
  const TPoint pts[] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
  EXPECT_TRUE(Polyline(c.dc(), pts, 4));
  EXPECT_EQ(c.Map(), Rows({"####.", "...#.", "...#.", ".###."}));
  Polyline(c.dc(), pts, 4);
  EXPECT_EQ(c.Map(), Rows({".....", ".....", ".....", "....."}));
  EXPECT_FALSE(Polyline(c.dc(), pts, 1));
  EXPECT_FALSE(Polyline(c.dc(), nullptr, 3));
}

TEST(GdiLines, DashPatternsContinueAcrossSegments) {
  struct Case {
    int32_t style;
    const char* row;
  } cases[] = {
      {PS_DOT, "###...###...###...###...###..."},
      {PS_DASH, "##################......######"},
      {PS_DASHDOT, "#########......###......######"},
      {PS_DASHDOTDOT, "#########...###...###...######"},
  };
  for (const Case& k : cases) {
    TestCanvas c(30, 1);
    HPEN pen = CreatePen(k.style, 0, 0);
    HGDIOBJ old = SelectObject(c.dc(), pen);
    SetBkMode(c.dc(), TRANSPARENT);
    // Two LineTo calls and a polyline of two segments: the pattern runs on.
    MoveToEx(c.dc(), 0, 0, nullptr);
    LineTo(c.dc(), 7, 0);
    LineTo(c.dc(), 30, 0);
    EXPECT_EQ(c.Map(), Rows({k.row})) << k.style;
    c.Clear(0xFFFFFF);
    const TPoint pts[] = {{0, 0}, {11, 0}, {30, 0}};
    Polyline(c.dc(), pts, 3);
    EXPECT_EQ(c.Map(), Rows({k.row})) << k.style;
    SelectObject(c.dc(), old);
    DeleteObject(pen);
  }
  // Around a corner, and gaps in the background colour when opaque.
  TestCanvas c(5, 5);
  HPEN pen = CreatePen(PS_DOT, 1, 0);
  HGDIOBJ old = SelectObject(c.dc(), pen);
  SetBkColor(c.dc(), 0x0000FF);
  const TPoint corner[] = {{0, 0}, {4, 0}, {4, 5}};
  Polyline(c.dc(), corner, 3);
  EXPECT_EQ(c.Map(), Rows({"###rr", "....r", "....#", "....#", "....#"}));
  // MoveToEx restarts the pattern.
  c.Clear(0xFFFFFF);
  SetBkMode(c.dc(), TRANSPARENT);
  MoveToEx(c.dc(), 0, 0, nullptr);
  LineTo(c.dc(), 2, 0);
  MoveToEx(c.dc(), 0, 1, nullptr);
  LineTo(c.dc(), 5, 1);
  EXPECT_EQ(c.Map(), Rows({"##...", "###..", ".....", ".....", "....."}));
  SelectObject(c.dc(), old);
  DeleteObject(pen);
}

TEST(GdiLines, NullPenDrawsNothingAndWidePensAreThick) {
  TestCanvas c(12, 9);
  SelectObject(c.dc(), GetStockObject(NULL_PEN));
  MoveToEx(c.dc(), 0, 0, nullptr);
  LineTo(c.dc(), 10, 8);
  EXPECT_EQ(c.Map(), TestCanvas(12, 9).Map());
  HPEN wide = CreatePen(PS_SOLID, 3, 0);
  SelectObject(c.dc(), wide);
  MoveToEx(c.dc(), 2, 4, nullptr);
  LineTo(c.dc(), 8, 4);
  // Three rows; the round ends reach one pixel past each end point.
  EXPECT_EQ(c.Map(), Rows({"............", "............", "............", ".#########..", ".#########..",
                           ".#########..", "............", "............", "............"}));
  // A wide polyline paints each pixel once even where segments overlap.
  c.Clear(0xFFFFFF);
  SetROP2(c.dc(), R2_NOT);
  const TPoint zig[] = {{1, 1}, {9, 1}, {2, 6}, {10, 7}};
  Polyline(c.dc(), zig, 4);
  const auto once = c.Bytes();
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 12; ++x) EXPECT_TRUE(c.At(x, y) == 0 || c.At(x, y) == 0xFFFFFF);
  Polyline(c.dc(), zig, 4);
  EXPECT_EQ(c.Map(), TestCanvas(12, 9).Map());
  EXPECT_NE(once, c.Bytes());
  SelectObject(c.dc(), GetStockObject(BLACK_PEN));
  DeleteObject(wide);
}

TEST(GdiLines, AllSixteenPenModesOnTheStoredBits) {
  const uint32_t P = 0x000F3355, D = 0x0055AA33;
  const uint32_t expect[17] = {0,
                               0,               // R2_BLACK
                               ~(P | D),        // R2_NOTMERGEPEN
                               ~P & D,          // R2_MASKNOTPEN
                               ~P,              // R2_NOTCOPYPEN
                               P & ~D,          // R2_MASKPENNOT
                               ~D,              // R2_NOT
                               P ^ D,           // R2_XORPEN
                               ~(P & D),        // R2_NOTMASKPEN
                               P & D,           // R2_MASKPEN
                               ~(P ^ D),        // R2_NOTXORPEN
                               D,               // R2_NOP
                               ~P | D,          // R2_MERGENOTPEN
                               P,               // R2_COPYPEN
                               P | ~D,          // R2_MERGEPENNOT
                               P | D,           // R2_MERGEPEN
                               0xFFFFFFFFu};    // R2_WHITE
  for (int32_t mode = R2_BLACK; mode <= R2_WHITE; ++mode) {
    TestCanvas c(3, 1);
    reinterpret_cast<uint32_t*>(c.surface().Row(0))[1] = D;
    HPEN pen = CreatePen(PS_SOLID, 0, RGB(0x0F, 0x33, 0x55));
    HGDIOBJ old = SelectObject(c.dc(), pen);
    EXPECT_EQ(SetROP2(c.dc(), mode), R2_COPYPEN);
    MoveToEx(c.dc(), 1, 0, nullptr);
    LineTo(c.dc(), 2, 0);
    EXPECT_EQ(c.Raw(1, 0), expect[mode]) << mode;
    EXPECT_EQ(c.At(2, 0), 0xFFFFFFu);
    SelectObject(c.dc(), old);
    DeleteObject(pen);
  }
  // On a palette surface the operation works on the index bits.
  TestCanvas c(2, 1, 8);
  SetROP2(c.dc(), R2_XORPEN);
  HPEN pen = CreatePen(PS_SOLID, 0, 0x0000FF);  // index 2
  SelectObject(c.dc(), pen);
  c.surface().Row(0)[0] = 3;
  MoveToEx(c.dc(), 0, 0, nullptr);
  LineTo(c.dc(), 1, 0);
  EXPECT_EQ(c.surface().Row(0)[0], 1);
  SelectObject(c.dc(), GetStockObject(BLACK_PEN));
  DeleteObject(pen);
  EXPECT_EQ(SetROP2(c.dc(), 0), 0);
  EXPECT_EQ(SetROP2(c.dc(), 17), 0);
}

TEST(GdiLines, BezierEndsAtItsLastPoint) {
  TestCanvas c(12, 12);
  const TPoint pts[] = {{0, 0}, {10, 0}, {10, 10}, {10, 10}};
  EXPECT_TRUE(PolyBezier(c.dc(), pts, 4));
  EXPECT_EQ(c.At(0, 0), 0u);
  EXPECT_EQ(c.At(10, 10), 0xFFFFFFu);  // the end point is left out, as for lines
  EXPECT_EQ(c.At(10, 9), 0u);
  EXPECT_FALSE(PolyBezier(c.dc(), pts, 3));
}

TEST(GdiLines, AxisLinesPaintTheWalkedPixelsOnceThroughTheClip) {
  // Horizontal and vertical segments in both directions, partly outside the surface and across a
  // hole in the clip, drawn with R2_XORPEN: every pixel LineDDA walks that the clip shows turns
  // black exactly once, and nothing else changes.
  struct Case {
    int32_t x1, y1, x2, y2;
  } cases[] = {{1, 3, 9, 3}, {9, 3, 1, 3}, {4, 0, 4, 8}, {4, 8, 4, 0}, {-5, 5, 20, 5}, {20, 6, -5, 6},
               {6, -4, 6, 30}, {7, 30, 7, -4}, {2, 9, 3, 9}, {3, 9, 2, 9}};
  for (const Case& k : cases) {
    TestCanvas c(10, 10);
    HRGN clip = CreateRectRgn(0, 0, 10, 10);
    HRGN hole = CreateRectRgn(3, 2, 7, 7);
    CombineRgn(clip, clip, hole, RGN_DIFF);
    SelectClipRgn(c.dc(), clip);
    SetROP2(c.dc(), R2_XORPEN);
    SelectObject(c.dc(), GetStockObject(WHITE_PEN));
    MoveToEx(c.dc(), k.x1, k.y1, nullptr);
    ASSERT_TRUE(LineTo(c.dc(), k.x2, k.y2));
    std::string want;  // the rows as Map gives them
    for (int32_t y = 0; y < 10; ++y) want += std::string(10, '.') + '\n';
    for (const auto& [x, y] : Walk(k.x1, k.y1, k.x2, k.y2))
      if (x >= 0 && x < 10 && y >= 0 && y < 10 && PtInRegion(clip, x, y)) want[static_cast<size_t>(y * 11 + x)] = '#';
    EXPECT_EQ(c.Map(), want) << k.x1 << "," << k.y1 << " -> " << k.x2 << "," << k.y2;
    DeleteObject(hole);
    DeleteObject(clip);
  }
}

// Wide strokes test each row only near the segment, four pixels a step where the processor
// allows: the pixels must be those the plain test of the segment's whole box gives, for every
// width, cap, direction and clip of the mask, at row lengths around the step.
TEST(GdiLines, WideStrokeRowWindowsKeepEveryPixel) {
  const std::vector<std::vector<GdiPointF>> paths = {
      {{10.5, 10.5}, {70.5, 40.5}}, {{70.5, 40.5}, {10.5, 10.5}}, {{20.5, 5.5}, {25.5, 60.5}},
      {{5.5, 30.5}, {75.5, 31.5}},  {{40.5, 40.5}, {40.5, 40.5}}, {{40.5, 5.5}, {40.5, 60.5}},
      {{3.5, 50.5}, {60.5, 3.5}, {75.5, 55.5}, {30.5, 20.5}},   {{10.25, 12.75}, {50.6, 33.1}},
      {{2.5, 20.5}, {77.5, 20.5}},  {{60.5, 33.5}, {11.5, 33.5}}, {{30.5, 30.5}, {31.5, 30.5}},
      {{30.5, 30.5}, {33.5, 31.5}}, {{-40.5, -20.5}, {120.5, 90.5}}, {{79.5, 0.5}, {0.5, 63.5}},
      {{15.5, 15.5}, {16.5, 50.5}, {17.5, 15.5}},
  };
  const double widths[] = {2, 3, 4, 5, 6, 7, 7.5, 8, 9, 12};
  const DWORD caps[] = {PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE, PS_ENDCAP_FLAT};
  const TRect clips[] = {{0, 0, 80, 64}, {12, 8, 50, 40}, {-30, -30, 20, 100}, {41, 0, 42, 64},
                         {29, 27, 34, 36}, {5, 19, 12, 22}, {0, 0, 1, 1}, {70, 50, 80, 64}};
  for (const auto& path : paths)
    for (double w : widths)
      for (DWORD cap : caps)
        for (bool closed : {false, true})
          for (const TRect& clip : clips) {
            GdiMask fast(clip), plain(clip), whole(clip);
            GdiStrokeWide(fast, path, closed, w, cap, kMaskPen);
            GdiStrokeSpans = false;
            GdiStrokeWide(plain, path, closed, w, cap, kMaskPen);
            GdiStrokeWide(whole, path, closed, w, cap, kMaskPen, true);
            GdiStrokeSpans = true;
            const auto where = [&] {
              std::ostringstream o;
              o << "path " << path.size() << " from " << path[0].x << "," << path[0].y << " width " << w << " cap "
                << cap << (closed ? " closed" : "") << " clip " << clip.Left << "," << clip.Top;
              return o.str();
            };
            ASSERT_EQ(plain.bits, whole.bits) << where();
            ASSERT_EQ(fast.bits, whole.bits) << where();
          }
}

// The row test decides most pixels without division, with a margin around the pen's edge: random
// segments, near and far from the origin (where the rounding of both tests grows), of any
// direction and length, fractional widths and every cap, give the plain test's pixels.
TEST(GdiLines, WideStrokeRowsKeepThePlainTestsPixelsFarAndNear) {
  uint32_t seed = 12345;
  auto next = [&seed](double lo, double hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * (seed >> 8) / double(1u << 24);
  };
  const double origins[] = {0, 1e4, -3e5, 4e6};
  const DWORD caps[] = {PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE, PS_ENDCAP_FLAT};
  for (int32_t i = 0; i < 1500; ++i) {
    const double ox = origins[i % 4], oy = origins[(i / 4) % 4];
    const double length = i % 3 == 0 ? next(0, 40) : next(0, 2e5);
    const double angle = next(0, 6.2832);
    // The mask lies around a point of the segment, so its rows meet the stroke.
    const double along = next(0, 1);
    const GdiPointF a{ox + next(-0.5, 0.5), oy + next(-0.5, 0.5)};
    const GdiPointF b{a.x + length * std::cos(angle), a.y + length * std::sin(angle)};
    const double cx = a.x + along * (b.x - a.x), cy = a.y + along * (b.y - a.y);
    const TRect clip(static_cast<int32_t>(std::floor(cx)) - 40, static_cast<int32_t>(std::floor(cy)) - 32,
                     static_cast<int32_t>(std::floor(cx)) + 40, static_cast<int32_t>(std::floor(cy)) + 32);
    const double w = i % 5 == 0 ? next(1.5, 30) : next(1.5, 6);
    const DWORD cap = caps[i % 3];
    GdiMask fast(clip), whole(clip);
    GdiStrokeWide(fast, {a, b}, false, w, cap, kMaskPen);
    GdiStrokeSpans = false;
    GdiStrokeWide(whole, {a, b}, false, w, cap, kMaskPen, true);
    GdiStrokeSpans = true;
    ASSERT_EQ(fast.bits, whole.bits) << "case " << i << " from " << a.x << "," << a.y << " to " << b.x << "," << b.y
                                     << " width " << w << " cap " << cap;
  }
}

// Wide lines paint only the columns their stroke tested in each row of the mask: the pixels must
// be those of the stroke's whole mask painted row by row, for pen widths 2-9, every end cap, all
// sixteen ROP2 codes, 24- and 32-bit surfaces, lines cut by each edge, short and empty ones,
// polylines, with and without a clip region.
TEST(GdiLines, WideLinesPaintTheirWholeStroke) {
  const std::vector<std::vector<TPoint>>& lines = WideLineCases();
  const DWORD caps[] = {PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE, PS_ENDCAP_FLAT};
  uint32_t seed = 99;
  int32_t k = 0;
  for (int32_t bits : {32, 24})
    for (const auto& line : lines)
      for (int32_t w = 2; w <= 9; ++w)
        for (DWORD cap : caps) {
          ++k;
          const int32_t rop = 1 + k % 16;
          const bool clipped = k % 3 == 0;
          const auto result = DrawnTwoWays(47, 35, bits, seed, [&](TestCanvas& c, int32_t way) {
            LOGBRUSH lb{BS_SOLID, 0x2288EE, 0};
            HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | cap, w, lb, 0, nullptr);
            HGDIOBJ old = SelectObject(c.dc(), pen);
            SetROP2(c.dc(), rop);
            if (clipped) c.ClipToTwo(TRect(0, 0, 20, 35), TRect(26, 8, 47, 30));
            if (way == 0) {
              Polyline(c.dc(), line.data(), static_cast<int32_t>(line.size()));
            } else {
              PaintWideLineMask(c, line, w, cap);
            }
            SelectObject(c.dc(), old);
            DeleteObject(pen);
          });
          seed = seed * 69069u + 1u;
          ASSERT_EQ(result[0], result[1]) << bits << "-bit, line from " << line[0].X << "," << line[0].Y << " of "
                                          << line.size() << " points, width " << w << ", cap " << cap << ", rop "
                                          << rop << (clipped ? ", clipped" : "");
        }
}

// Segments along the pixel grid or just off it put pixel centres on the pen's edge or a hair's
// breadth from it, where the bounds' rounding and the plain test's are nearest: from pixel
// centres (corners for odd widths) near the origin and far from it, either way along either axis,
// the far end nudged across by up to 3e-6 (or not at all), whole widths, every cap, as single
// segments and as polylines turning back over themselves.
TEST(GdiLines, WideStrokeSpansKeepThePlainTestsPixelsOnThePensEdge) {
  uint32_t seed = 777;
  auto next = [&seed](double lo, double hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * (seed >> 8) / double(1u << 24);
  };
  const double origins[] = {0, 1000, 65536, -1e6, 1e6};
  const DWORD caps[] = {PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE, PS_ENDCAP_FLAT};
  for (int32_t i = 0; i < 20000; ++i) {
    const double ox = origins[i % 5], oy = origins[(i / 5) % 5];
    const double w = 2 + static_cast<int32_t>(next(0, 17));
    const double half = static_cast<int32_t>(w) % 2 ? 0 : 0.5;
    const GdiPointF a{std::floor(ox + next(-20, 20)) + half, std::floor(oy + next(-20, 20)) + half};
    const double length = std::floor(next(-60, 60)), nudge = i % 7 == 0 ? 0 : next(-3e-6, 3e-6);
    const bool across = i % 2 == 0;
    const GdiPointF b = across ? GdiPointF{a.x + length, a.y + nudge} : GdiPointF{a.x + nudge, a.y + length};
    std::vector<GdiPointF> path = {a, b};
    if (i % 11 == 0) path.insert(path.end(), {{b.x - length / 2, b.y + 3}, a});
    const TRect clip(static_cast<int32_t>(std::floor(a.x)) - 40, static_cast<int32_t>(std::floor(a.y)) - 32,
                     static_cast<int32_t>(std::floor(a.x)) + 40, static_cast<int32_t>(std::floor(a.y)) + 32);
    const DWORD cap = caps[(i / 25) % 3];
    GdiMask fast(clip), whole(clip);
    GdiStrokeWide(fast, path, false, w, cap, kMaskPen);
    GdiStrokeSpans = false;
    GdiStrokeWide(whole, path, false, w, cap, kMaskPen, true);
    GdiStrokeSpans = true;
    ASSERT_EQ(fast.bits, whole.bits) << "case " << i << " from " << a.x << "," << a.y << " to " << b.x << ","
                                     << b.y << " width " << w << " cap " << cap << " points " << path.size();
  }
}

// A solid pen that copies its colour under no clip region or a clip of one rectangle paints its
// stroke row by row straight onto the surface, joins and overlaps twice: the bytes must be those
// of the stroke's mask painted once, for pen widths 2-12, every end cap, lines both ways, joined
// polylines, 24- and 32-bit surfaces, unclipped and cut by a clip rectangle (and by two, where
// the mask is painted), with the row spans and with every pixel of the row windows tested.
TEST(GdiLines, WideLinesStraightOntoTheSurfaceMatchTheirMask) {
  const DWORD caps[] = {PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE, PS_ENDCAP_FLAT};
  uint32_t seed = 5;
  for (bool spans : {true, false})
    for (int32_t bits : {32, 24})
      for (int32_t clip = 0; clip < 3; ++clip)
        for (const auto& line : WideLineCases())
          for (int32_t w = 2; w <= 12; ++w)
            for (DWORD cap : caps) {
              GdiStrokeSpans = spans;
              const auto result = DrawnTwoWays(47, 35, bits, seed, [&](TestCanvas& c, int32_t way) {
                LOGBRUSH lb{BS_SOLID, 0x2288EE, 0};
                HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | cap, w, lb, 0, nullptr);
                HGDIOBJ old = SelectObject(c.dc(), pen);
                if (clip == 1) {
                  HRGN r = CreateRectRgn(6, 3, 38, 29);
                  SelectClipRgn(c.dc(), r);
                  DeleteObject(r);
                } else if (clip == 2) {
                  c.ClipToTwo(TRect(0, 0, 20, 35), TRect(26, 8, 47, 30));
                }
                if (way == 1) {
                  PaintWideLineMask(c, line, w, cap);
                } else if (line.size() == 2) {
                  MoveToEx(c.dc(), line[0].X, line[0].Y, nullptr);
                  LineTo(c.dc(), line[1].X, line[1].Y);
                } else {
                  Polyline(c.dc(), line.data(), static_cast<int32_t>(line.size()));
                }
                SelectObject(c.dc(), old);
                DeleteObject(pen);
              });
              GdiStrokeSpans = true;
              seed = seed * 69069u + 1u;
              ASSERT_EQ(result[0], result[1]) << bits << "-bit, line from " << line[0].X << "," << line[0].Y
                                              << " of " << line.size() << " points, width " << w << ", cap " << cap
                                              << ", clip " << clip << (spans ? "" : ", every pixel tested");
            }
}
