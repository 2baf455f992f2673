// The magic wand's outline polygon and its global selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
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
        for (int y = region.Y1(); y <= region.Y2(); ++y)
          for (int x = region.X1(); x <= region.X2(); ++x)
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
  // Tolerance 1: the seed pixel 10 is not like the average 12, so there is no region, though
  // the 12 below it is.
  TraceMagicWand(b.get(), 5, 5, false, 1, 3, pts);
  EXPECT_TRUE(pts.empty());
  TPXMask mask;
  mask.AllocateBits(12, 10, 8);
  MagicWandFill(b.get(), 5, 5, true, 1, &mask, 255, 3);
  EXPECT_TRUE(mask.IsEmpty());
}

// The wand's region as described, computed plainly: the seed colour (the pixel, or for a
// sample size of 2 and more the truncated mean of the pixels whose centres lie within d + 1/2 of
// the seed's, d = SampleSize / 2), then a breadth-first flood through 4-connected pixels whose
// channels each differ from it by at most Tolerance. One byte per picture pixel, 1 = in.
struct TRegion {
  std::vector<uint8_t> In;
  int MinX, MinY, MaxX, MaxY;
};
TRegion ReferenceRegion(TPXBitmap& B, int X, int Y, int Tolerance, int SampleSize) {
  const int W = B.Width(), H = B.Height();
  TRGB seed = B.GetPixelRGB(X, Y);
  if (SampleSize >= 2) {
    const int d = SampleSize / 2;
    long sum[3] = {0, 0, 0}, n = 0;
    for (int y = std::max(Y - d, 0); y <= std::min(Y + d, H - 1); ++y)
      for (int x = std::max(X - d, 0); x <= std::min(X + d, W - 1); ++x)
        if (4 * ((x - X) * (x - X) + (y - Y) * (y - Y)) <= (2 * d + 1) * (2 * d + 1)) {
          const TRGB c = B.GetPixelRGB(x, y);
          sum[0] += c.r, sum[1] += c.g, sum[2] += c.b, ++n;
        }
    seed = TRGB{static_cast<uint8_t>(sum[2] / n), static_cast<uint8_t>(sum[1] / n), static_cast<uint8_t>(sum[0] / n)};
  }
  auto similar = [&](int x, int y) {
    const TRGB c = B.GetPixelRGB(x, y);
    return std::abs(c.r - seed.r) <= Tolerance && std::abs(c.g - seed.g) <= Tolerance &&
           std::abs(c.b - seed.b) <= Tolerance;
  };
  TRegion r{std::vector<uint8_t>(static_cast<size_t>(W) * H, 0), X, Y, X, Y};
  if (!similar(X, Y)) {
    r.MaxX = r.MaxY = -1;
    return r;
  }
  std::deque<std::pair<int, int>> q{{X, Y}};
  r.In[static_cast<size_t>(Y) * W + X] = 1;
  while (!q.empty()) {
    auto [x, y] = q.front();
    q.pop_front();
    r.MinX = std::min(r.MinX, x), r.MaxX = std::max(r.MaxX, x), r.MinY = std::min(r.MinY, y), r.MaxY = std::max(r.MaxY, y);
    const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
    for (int k = 0; k < 4; ++k)
      if (nx[k] >= 0 && ny[k] >= 0 && nx[k] < W && ny[k] < H && !r.In[static_cast<size_t>(ny[k]) * W + nx[k]] &&
          similar(nx[k], ny[k]))
        r.In[static_cast<size_t>(ny[k]) * W + nx[k]] = 1, q.push_back({nx[k], ny[k]});
  }
  return r;
}

// Pixel (i, j) of the box X1..X2, Y1..Y2 is in the grown region when a region pixel lies in its
// 3 x 3 neighbourhood.
std::vector<uint8_t> Grown(const std::vector<uint8_t>& In, int W, int X1, int Y1, int X2, int Y2) {
  std::vector<uint8_t> g(In.size(), 0);
  for (int y = Y1; y <= Y2; ++y)
    for (int x = X1; x <= X2; ++x)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx >= X1 && yy >= Y1 && xx <= X2 && yy <= Y2 && In[static_cast<size_t>(yy) * W + xx])
            g[static_cast<size_t>(y) * W + x] = 1;
        }
  return g;
}

// The outline as the walk is described, cell by cell: the region (grown inside its box), a grid
// of quarter-pixel cells, the boundary cells, the start nearest the boundary box's top-left
// corner, the walk in table order and the vertices where the direction changes.
TPXArrayOfTPoint ReferenceOutline(TPXBitmap& B, int X, int Y, bool Grow, int Tolerance = 0, int SampleSize = 1) {
  const int W = B.Width();
  const TRegion region = ReferenceRegion(B, X, Y, Tolerance, SampleSize);
  if (region.MaxX < 0) return {};
  const int minX = region.MinX, minY = region.MinY;
  const std::vector<uint8_t> in =
      Grow ? Grown(region.In, W, region.MinX, region.MinY, region.MaxX, region.MaxY) : region.In;
  const int w = region.MaxX - minX + 1, h = region.MaxY - minY + 1;
  std::vector<uint8_t> box(static_cast<size_t>(w) * h, 0);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) box[static_cast<size_t>(j) * w + i] = in[static_cast<size_t>(j + minY) * W + i + minX];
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

// A W x H picture of two colours: random blobs, or diagonal bands (with a few holes) whose box
// corner lies far outside them.
std::unique_ptr<TPXBitmap> BlobsOrBands(std::mt19937& Rng, int W, int H, bool Bands) {
  const int period = 7 + static_cast<int>(Rng() % 9);
  auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool in = Bands ? ((x / 3 + y / 2) / period) % 2 == 0 && Rng() % 13 != 0 : Rng() % 3 != 0;
      b->SetPixel24(x, y, in ? TRGB{200, 200, 200} : TRGB{0, 0, 0});
    }
  return b;
}

// The vertex lists of many regions (random blobs and diagonal bands whose box corner lies far
// outside them, grown and not, seeds on the picture's edges among them) equal the cell-by-cell
// walk's.
TEST(WandOutline, VertexListsMatchTheCellByCellWalk) {
  std::mt19937 rng(29);
  for (int round = 0; round < 40; ++round) {
    const int w = 5 + static_cast<int>(rng() % 70), h = 5 + static_cast<int>(rng() % 70);
    auto b = BlobsOrBands(rng, w, h, round % 2 == 1);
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

// The vertex lists of many regions (random blobs and diagonal bands whose box corner lies far
// outside them, grown and not) hashed together: any change to the walk, its start or the
// vertices it emits changes the hash, which was taken from the straightforward cell-by-cell walk.
TEST(WandOutline, VertexListsStayTheSame) {
  std::mt19937 rng(29);
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&](int32_t v) {
    for (int k = 0; k < 4; ++k) hash = (hash ^ ((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF)) * 1099511628211ull;
  };
  for (int round = 0; round < 40; ++round) {
    const int w = 20 + static_cast<int>(rng() % 90), h = 20 + static_cast<int>(rng() % 90);
    auto b = BlobsOrBands(rng, w, h, round % 2 == 1);
    for (bool grow : {false, true}) {
      TPXArrayOfTPoint pts;
      TraceMagicWand(b.get(), w / 2, h / 2, grow, 0, 1, pts);
      mix(static_cast<int32_t>(pts.size()));
      for (const TPoint& p : pts) mix(p.X), mix(p.Y);
    }
  }
  EXPECT_EQ(hash, 0xb7f897a9b670ba3dull) << std::hex << hash;
}

// Small pictures of nearby colours, where the tolerance decides how far the region reaches: the
// fill's mask and the outline's vertex list equal the plain flood fill's and the cell-by-cell
// walk over it, for tolerances from 0 to 255, sample sizes 1, 3 and 6, grown and not, seeds in
// the middle and on the edges, in 24-bit and 8-bit grey pictures and in one-row and one-column
// pictures.
TEST(WandOutline, FillAndOutlineMatchAPlainFloodFillOverTolerances) {
  std::mt19937 rng(41);
  const uint8_t levels[] = {0, 6, 12, 30, 60, 120, 255};
  auto level = [&] { return levels[rng() % 7]; };
  struct TPicture {
    const char* Name;
    int W, H;
    TPXPixelFormat Format;
    std::function<TRGB(int, int)> Colour;  // the grey picture takes the red
  };
  const TPicture pictures[] = {
      {"levels", 23, 17, px24RGB, [&](int, int) { return TRGB{level(), level(), level()}; }},
      {"ramp", 31, 19, px24RGB,
       [&](int x, int y) {
         const uint8_t v = static_cast<uint8_t>(std::min(4 * x + 3 * y + static_cast<int>(rng() % 9), 255));
         return TRGB{static_cast<uint8_t>(255 - v), v, static_cast<uint8_t>(v / 2)};
       }},
      {"grey", 19, 22, px8g, [&](int x, int y) { return TRGB{0, 0, static_cast<uint8_t>((x * y + level()) & 0xFF)}; }},
      {"row", 29, 1, px24RGB, [&](int, int) { return TRGB{level(), 60, 60}; }},
      {"column", 1, 26, px24RGB, [&](int, int) { return TRGB{60, level(), 60}; }},
  };
  for (const TPicture& p : pictures) {
    auto b = TPXBitmap::CreateAllocated(p.W, p.H, p.Format);
    for (int y = 0; y < p.H; ++y)
      for (int x = 0; x < p.W; ++x) {
        const TRGB c = p.Colour(x, y);
        if (p.Format == px8g) b->Scanline(y)[x] = c.r;
        else b->SetPixel24(x, y, c);
      }
    const int seeds[3][2] = {{p.W / 2, p.H / 2}, {0, 0}, {p.W - 1, static_cast<int>(rng() % p.H)}};
    for (int tolerance : {0, 6, 20, 61, 255})
      for (int sample : {1, 3, 6})
        for (const auto& s : seeds)
          for (bool grow : {false, true}) {
            SCOPED_TRACE(std::string(p.Name) + " tolerance " + std::to_string(tolerance) + " sample " +
                         std::to_string(sample) + " seed " + std::to_string(s[0]) + "," + std::to_string(s[1]) +
                         (grow ? " grown" : ""));
            const TRegion region = ReferenceRegion(*b, s[0], s[1], tolerance, sample);
            const std::vector<uint8_t> want =
                grow && region.MaxX >= 0 ? Grown(region.In, p.W, 0, 0, p.W - 1, p.H - 1) : region.In;
            TPXMask mask;
            mask.AllocateBits(p.W, p.H, 8);
            MagicWandFill(b.get(), s[0], s[1], grow, tolerance, &mask, 200, sample);
            for (int y = 0; y < p.H; ++y)
              for (int x = 0; x < p.W; ++x)
                ASSERT_EQ(mask.GetPixel(x, y), want[static_cast<size_t>(y) * p.W + x] ? 200 : 0) << x << "," << y;
            TPXArrayOfTPoint pts;
            TraceMagicWand(b.get(), s[0], s[1], grow, tolerance, sample, pts);
            ASSERT_EQ(pts, ReferenceOutline(*b, s[0], s[1], grow, tolerance, sample));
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
    EXPECT_EQ((std::vector<int>{m.X1(), m.Y1(), m.X2(), m.Y2()}),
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
