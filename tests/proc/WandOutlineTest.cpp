// The magic wand's outline polygon and its global selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_mask.h"
#include "proc/pixoranproc_fill.h"

namespace {

// Pixels whose centres lie inside the polygon by the even-odd rule.
std::vector<uint8_t> InsidePolygon(const TPXArrayOfTPoint& P, int W, int H) {
  std::vector<uint8_t> in(static_cast<size_t>(W) * H, 0);
  const size_t n = P.size();
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      bool inside = false;
      for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = P[i].X, yi = P[i].Y, xj = P[j].X, yj = P[j].Y;
        if ((yi > cy) != (yj > cy) && cx < (xj - xi) * (cy - yi) / (yj - yi) + xi) inside = !inside;
      }
      in[static_cast<size_t>(y) * W + x] = inside;
    }
  return in;
}

// Region (1 = in) with every hole filled: pixels outside it that cannot reach the picture's
// border through 4-connected outside pixels.
std::vector<uint8_t> FillHoles(std::vector<uint8_t> R, int W, int H) {
  std::vector<uint8_t> outside(R.size(), 0);
  std::deque<std::pair<int, int>> q;
  auto seed = [&](int x, int y) {
    const size_t i = static_cast<size_t>(y) * W + x;
    if (!R[i] && !outside[i]) outside[i] = 1, q.push_back({x, y});
  };
  for (int x = 0; x < W; ++x) seed(x, 0), seed(x, H - 1);
  for (int y = 0; y < H; ++y) seed(0, y), seed(W - 1, y);
  while (!q.empty()) {
    auto [x, y] = q.front();
    q.pop_front();
    const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
    for (int k = 0; k < 4; ++k)
      if (nx[k] >= 0 && ny[k] >= 0 && nx[k] < W && ny[k] < H) seed(nx[k], ny[k]);
  }
  for (size_t i = 0; i < R.size(); ++i) R[i] = !outside[i];
  return R;
}

std::vector<uint8_t> Cells(TPXMask& M) {
  std::vector<uint8_t> v(static_cast<size_t>(M.Width()) * M.Height());
  for (int y = 0; y < M.Height(); ++y)
    for (int x = 0; x < M.Width(); ++x) v[static_cast<size_t>(y) * M.Width() + x] = M.GetPixel(x, y) != 0;
  return v;
}

TEST(WandOutline, SinglePixelAndOutsidePoint) {
  auto b = TPXBitmap::CreateAllocated(12, 12, px24RGB);
  b->Fill(0);
  b->SetPixel24(5, 7, TRGB{9, 9, 9});
  TPXArrayOfTPoint pts = {TPoint(1, 1)};
  TraceMagicWand(b.get(), 5, 7, false, 0, 1, pts);
  const TPXArrayOfTPoint expected = {TPoint(5, 7), TPoint(6, 7), TPoint(6, 7), TPoint(6, 8),
                                     TPoint(6, 8), TPoint(5, 8), TPoint(5, 8), TPoint(5, 7)};
  EXPECT_EQ(pts, expected);
  TraceMagicWand(b.get(), 12, 0, false, 0, 1, pts);
  EXPECT_TRUE(pts.empty());
  TraceMagicWand(b.get(), -1, 3, false, 0, 1, pts);
  EXPECT_TRUE(pts.empty());
}

// Random blobs of few colours (holes, diagonal touches and picture edges among them): the
// polygon's inside is the fill's region with its holes filled, with and without growth (which
// stays inside the region's box).
TEST(WandOutline, PolygonEnclosesTheFilledRegion) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    const int w = 6 + static_cast<int>(rng() % 20), h = 6 + static_cast<int>(rng() % 20);
    auto b = TPXBitmap::CreateAllocated(w, h, px24RGB);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t v = (rng() % 3) ? 200 : 0;
        b->SetPixel24(x, y, TRGB{v, v, v});
      }
    const int sx = static_cast<int>(rng() % w), sy = static_cast<int>(rng() % h);
    for (bool grow : {false, true}) {
      SCOPED_TRACE("round " + std::to_string(round) + (grow ? " grown" : ""));
      TPXMask region;
      region.AllocateBits(w, h, 8);
      MagicWandFill(b.get(), sx, sy, false, 0, &region, 255, 1);
      std::vector<uint8_t> want = Cells(region);
      if (grow) {
        std::vector<uint8_t> g(want.size(), 0);
        for (int y = region.FY1; y <= region.FY2; ++y)
          for (int x = region.FX1; x <= region.FX2; ++x)
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                const int xx = x + dx, yy = y + dy;
                if (xx >= 0 && yy >= 0 && xx < w && yy < h && want[static_cast<size_t>(yy) * w + xx])
                  g[static_cast<size_t>(y) * w + x] = 1;
              }
        want = g;
      }
      want = FillHoles(want, w, h);
      TPXArrayOfTPoint pts;
      TraceMagicWand(b.get(), sx, sy, grow, 0, 1, pts);
      ASSERT_FALSE(pts.empty());
      ASSERT_EQ(InsidePolygon(pts, w, h), want);
    }
  }
}

TEST(WandOutline, SampleSizeSeedsWithTheAverage) {
  // Background 14; around (5, 5) a 3 x 3 block: 10 in the middle, 12 and 13 around, averaging 12.
  auto b = TPXBitmap::CreateAllocated(12, 10, px24RGB);
  b->Fill(0x0E0E0E);
  for (int y = 4; y <= 6; ++y)
    for (int x = 4; x <= 6; ++x) {
      const uint8_t v = (x + y) % 2 ? 12 : 13;
      b->SetPixel24(x, y, TRGB{v, v, v});
    }
  b->SetPixel24(5, 5, TRGB{10, 10, 10});
  TPXArrayOfTPoint pts;
  // The pixel's own colour: the block alone.
  TraceMagicWand(b.get(), 5, 5, false, 3, 1, pts);
  ASSERT_FALSE(pts.empty());
  EXPECT_EQ(pts.front(), TPoint(4, 4));
  std::vector<uint8_t> block(120, 0);
  for (int y = 4; y <= 6; ++y)
    for (int x = 4; x <= 6; ++x) block[y * 12 + x] = 1;
  EXPECT_EQ(InsidePolygon(pts, 12, 10), block);
  // The average 12: the whole picture.
  TraceMagicWand(b.get(), 5, 5, false, 3, 3, pts);
  EXPECT_EQ(InsidePolygon(pts, 12, 10), std::vector<uint8_t>(120, 1));
  EXPECT_EQ(pts.front(), TPoint(0, 0));
}

// The outline as the walk is described, cell by cell: the region (4-connected pixels of the
// seed's colour, grown inside its box), a grid of quarter-pixel cells, the boundary cells, the
// start nearest the boundary box's top-left corner, the walk in table order and the vertices
// where the direction changes.
TPXArrayOfTPoint ReferenceOutline(TPXBitmap& B, int X, int Y, bool Grow) {
  const int W = B.Width(), H = B.Height();
  const TRGB seed = B.GetPixelRGB(X, Y);
  std::vector<uint8_t> in(static_cast<size_t>(W) * H, 0);
  std::deque<std::pair<int, int>> q{{X, Y}};
  in[static_cast<size_t>(Y) * W + X] = 1;
  int minX = X, maxX = X, minY = Y, maxY = Y;
  while (!q.empty()) {
    auto [x, y] = q.front();
    q.pop_front();
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
    for (int k = 0; k < 4; ++k)
      if (nx[k] >= 0 && ny[k] >= 0 && nx[k] < W && ny[k] < H && !in[static_cast<size_t>(ny[k]) * W + nx[k]] &&
          B.GetPixelRGB(nx[k], ny[k]) == seed)
        in[static_cast<size_t>(ny[k]) * W + nx[k]] = 1, q.push_back({nx[k], ny[k]});
  }
  const int w = maxX - minX + 1, h = maxY - minY + 1;
  auto region = [&](int i, int j) { return in[static_cast<size_t>(j + minY) * W + i + minX] != 0; };
  std::vector<uint8_t> box(static_cast<size_t>(w) * h, 0);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      bool on = region(i, j);
      if (Grow)
        for (int dj = -1; dj <= 1; ++dj)
          for (int di = -1; di <= 1; ++di)
            if (i + di >= 0 && j + dj >= 0 && i + di < w && j + dj < h && region(i + di, j + dj)) on = true;
      box[static_cast<size_t>(j) * w + i] = on;
    }
  const int cw = 4 * w + 4, ch = 4 * h + 4;
  std::vector<uint8_t> cell(static_cast<size_t>(cw) * ch, 0);
  auto at = [&](int cx, int cy) -> uint8_t& { return cell[static_cast<size_t>(cy) * cw + cx]; };
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      if (box[static_cast<size_t>(j) * w + i])
        for (int r = 4 * j + 2; r <= 4 * j + 5; ++r)
          for (int c = 4 * i + 2; c <= 4 * i + 5; ++c) at(c, r) = 1;
  for (int cy = 0; cy < ch; ++cy)
    for (int cx = 0; cx < cw; ++cx) {
      if (at(cx, cy) == 1) continue;
      const int nx[4] = {cx - 1, cx + 1, cx, cx}, ny[4] = {cy, cy, cy - 1, cy + 1};
      for (int k = 0; k < 4; ++k)
        if (nx[k] >= 0 && ny[k] >= 0 && nx[k] < cw && ny[k] < ch && at(nx[k], ny[k]) == 1) at(cx, cy) = 3;
    }
  int bx = cw, by = ch;
  for (int cy = 0; cy < ch; ++cy)
    for (int cx = 0; cx < cw; ++cx)
      if (at(cx, cy) == 3) bx = std::min(bx, cx), by = std::min(by, cy);
  int sx = -1, sy = -1;
  long best = -1;
  for (int cy = 0; cy < ch; ++cy)
    for (int cx = 0; cx < cw; ++cx)
      if (at(cx, cy) == 3) {
        const long d = long{cx - bx} * (cx - bx) + long{cy - by} * (cy - by);
        if (best < 0 || d < best) best = d, sx = cx, sy = cy;
      }
  static constexpr int kDX[8] = {1, 1, 0, -1, -1, -1, 0, 1}, kDY[8] = {0, -1, -1, -1, 0, 1, 1, 1};
  static constexpr int kOrder[8] = {0, 2, 4, 6, 1, 3, 5, 7};
  auto open = [&](int cx, int cy) { return cx >= 0 && cy >= 0 && cx < cw && cy < ch && at(cx, cy) == 3; };
  std::vector<int> codes;
  int cx = sx, cy = sy, prev = kOrder[4];
  at(cx, cy) = 2;
  for (;;) {
    if (open(cx + kDX[prev], cy + kDY[prev])) {
      cx += kDX[prev], cy += kDY[prev];
      at(cx, cy) = 2;
      codes.push_back(prev);
    }
    int found = -1;
    for (int c : kOrder)
      if (open(cx + kDX[c], cy + kDY[c])) {
        found = c;
        break;
      }
    if (found < 0) break;
    cx += kDX[found], cy += kDY[found];
    at(cx, cy) = 2;
    codes.push_back(found);
    prev = found;
  }
  for (int c : kOrder)
    if (cx + kDX[c] == sx && cy + kDY[c] == sy) {
      codes.push_back(c);
      break;
    }
  TPXArrayOfTPoint out;
  int qx = sx + 4 * minX - 1, qy = sy + 4 * minY - 1;
  out.push_back(TPoint(qx / 4, qy / 4));
  for (size_t k = 0; k < codes.size(); ++k) {
    if (k > 0 && codes[k] != codes[k - 1]) out.push_back(TPoint(qx / 4, qy / 4));
    qx += kDX[codes[k]], qy += kDY[codes[k]];
  }
  return out;
}

// The vertex lists of many regions (random blobs and diagonal bands whose box corner lies far
// outside them, grown and not, seeds on the picture's edges among them) equal the cell-by-cell
// walk's.
TEST(WandOutline, VertexListsMatchTheCellByCellWalk) {
  std::mt19937 rng(29);
  for (int round = 0; round < 40; ++round) {
    const int w = 5 + static_cast<int>(rng() % 70), h = 5 + static_cast<int>(rng() % 70);
    const int period = 7 + static_cast<int>(rng() % 9);
    const bool bands = round % 2 == 1;
    auto b = TPXBitmap::CreateAllocated(w, h, px24RGB);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool in = bands ? ((x / 3 + y / 2) / period) % 2 == 0 && rng() % 13 != 0 : rng() % 3 != 0;
        b->SetPixel24(x, y, in ? TRGB{200, 200, 200} : TRGB{0, 0, 0});
      }
    const int seeds[3][2] = {{w / 2, h / 2}, {0, 0}, {w - 1, static_cast<int>(rng() % h)}};
    for (const auto& s : seeds)
      for (bool grow : {false, true}) {
        SCOPED_TRACE("round " + std::to_string(round) + " seed " + std::to_string(s[0]) + "," +
                     std::to_string(s[1]) + (grow ? " grown" : ""));
        TPXArrayOfTPoint pts;
        TraceMagicWand(b.get(), s[0], s[1], grow, 0, 1, pts);
        ASSERT_EQ(pts, ReferenceOutline(*b, s[0], s[1], grow));
      }
  }
}

TEST(WandGlobal, SelectsEverySimilarPixel) {
  std::mt19937 rng(5);
  // Random pixels, with long stretches of the seed's colour and of a far one in some rows, so
  // runs start and end inside, across and at the ends of whole blocks of pixels.
  constexpr int kW = 131, kH = 11;
  auto b = TPXBitmap::CreateAllocated(kW, kH, px24RGB);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      b->SetPixel24(x, y, TRGB{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
  const TRGB seed = b->GetPixelRGB(3, 4);
  for (int y = 0; y < kH; y += 2)
    for (int x = 5 + y; x < 40 + 9 * y && x < kW; ++x)
      b->SetPixel24(x, y, y % 4 ? seed : TRGB{static_cast<uint8_t>(seed.b ^ 0x80), seed.g, seed.r});
  for (int tol : {0, 40, 120, 255}) {
    SCOPED_TRACE(tol);
    TPXMask m;
    m.AllocateBits(kW, kH, 8);
    m.SetPixel(0, 0, 7);  // other mask pixels keep their values
    MagicWandGlobal(b.get(), 3, 4, tol, &m, 200, 1);
    int x1 = kW, y1 = kH, x2 = -1, y2 = -1;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const TRGB c = b->GetPixelRGB(x, y);
        const bool similar = std::abs(c.r - seed.r) <= tol && std::abs(c.g - seed.g) <= tol && std::abs(c.b - seed.b) <= tol;
        const int other = (x == 0 && y == 0) ? 7 : 0;
        ASSERT_EQ(m.GetPixel(x, y), similar ? 200 : other) << x << "," << y;
        if (similar) x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
      }
    // The box holds exactly the selected pixels (and the one set before), whatever order the rows took.
    EXPECT_EQ((std::vector<int>{m.FX1, m.FY1, m.FX2, m.FY2}),
              (std::vector<int>{std::min(x1, 0), std::min(y1, 0), x2, y2}));
  }
  // Two regions touching only at a corner: the fill takes one, the global selection both.
  auto c = TPXBitmap::CreateAllocated(4, 4, px24RGB);
  c->Fill(0);
  c->SetPixel24(1, 1, TRGB{5, 5, 5});
  c->SetPixel24(2, 2, TRGB{5, 5, 5});
  TPXMask fill, global;
  fill.AllocateBits(4, 4, 1);
  global.AllocateBits(4, 4, 1);
  MagicWandFill(c.get(), 1, 1, false, 0, &fill, 1, 1);
  MagicWandGlobal(c.get(), 1, 1, 0, &global, 1, 1);
  EXPECT_FALSE(fill.IsPointInside(2, 2));
  EXPECT_TRUE(global.IsPointInside(1, 1));
  EXPECT_TRUE(global.IsPointInside(2, 2));
  EXPECT_FALSE(global.IsPointInside(1, 2));
  // A point outside changes nothing.
  TPXMask none;
  none.AllocateBits(4, 4, 1);
  MagicWandGlobal(c.get(), 4, 0, 255, &none, 1, 1);
  EXPECT_TRUE(none.IsEmpty());
}

}  // namespace
