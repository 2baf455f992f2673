// The region builder and the transitions whose masks are rectangle sets: bars and crisscross
// wipes, shredded and speckled wipes, blinds, uneven blinds, expanding rectangles, wide bars in
// random order, random big boxes and random puzzle pieces.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/hypxdefs.h"
#include "core/hypxutils.h"
#include "view/pxxTransitions.h"
#include "view/pxxTransitions_internal.h"

using namespace pxtrans;

namespace pxtrans {
// Entries 0..29: the random order; 30: the pacman mouth clock.
std::array<int32_t, 31> RandomOrder{};
}  // namespace pxtrans

// Empties the builder. The bounds are set inside out, so the first rectangle added replaces all
// four sides through the min and max in AddRect.
void TComplexRegion::Clear() {
  FRegionData.clear();
  FRegionData.shrink_to_fit();
  FCount = 0;
  FCapacity = 0;
  FNextRect = 0;
  FBounds = TRect(INT_MAX, INT_MAX, -INT_MAX, -INT_MAX);
}

// Appends one rectangle to a buffer laid out as region data: 32 bytes for the header, then 16
// bytes per rectangle. The corners are not checked here; CreateRegion drops rectangles that are
// reversed or empty, so callers may add them freely.
void TComplexRegion::AddRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (FCount == FCapacity) {
    // Room is added for 500 rectangles at a time. The write position is a byte offset, not a
    // pointer, so it stays valid when the buffer moves; on the first call it becomes 32, just past
    // the header.
    FCapacity += 500;
    FRegionData.resize(36 + 16 * size_t(FCapacity));
    FNextRect = 32 + 16 * size_t(FCount);
  }
  const int32_t r[4] = {X1, Y1, X2, Y2};
  std::memcpy(FRegionData.data() + FNextRect, r, sizeof r);
  FNextRect += 16;
  ++FCount;
  FBounds.Left = std::min(FBounds.Left, X1);
  FBounds.Top = std::min(FBounds.Top, Y1);
  FBounds.Right = std::max(FBounds.Right, X2);
  FBounds.Bottom = std::max(FBounds.Bottom, Y2);
}

// Builds a region from the rectangles collected so far and hands the caller a handle to delete. It
// returns null if none were added, which BlitThroughRegion takes as nothing to reveal.
HRGN TComplexRegion::CreateRegion() {
  if (FRegionData.empty()) return nullptr;
  // The platform would normalise a reversed rectangle; here it covers nothing, so only proper
  // rectangles are handed on (the builder keeps what was added).
  std::vector<uint8_t> data(32 + 16 * size_t(FCount));
  size_t n = 0;
  for (int32_t i = 0; i < FCount; ++i) {
    int32_t r[4];
    std::memcpy(r, FRegionData.data() + 32 + 16 * size_t(i), sizeof r);
    if (r[0] < r[2] && r[1] < r[3]) std::memcpy(data.data() + 32 + 16 * n++, r, sizeof r);
  }
  RGNDATAHEADER h;
  h.dwSize = 32;
  h.iType = RDH_RECTANGLES;
  h.nCount = static_cast<DWORD>(n);
  h.nRgnSize = 16;
  h.rcBound = FBounds;
  std::memcpy(FRegionData.data(), &h, sizeof h);
  std::memcpy(data.data(), &h, sizeof h);
  // The size passed covers the n rectangles kept, in line with nCount, though the vector has room
  // for FCount of them.
  return ExtCreateRegion(nullptr, static_cast<DWORD>(32 + 16 * n), reinterpret_cast<const RGNDATA*>(data.data()));
}

// Hashes width, height and pixel depth first, then the sampled rows, so pictures with equal bytes
// but different shapes start from different input.
uint32_t pxtrans::RunSeed(TBitmap* Target) {
  uint32_t h = 2166136261u;  // FNV-1a
  auto mix = [&h](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  };
  const int32_t W = Target->Width(), H = Target->Height();
  // Bits a pixel takes in a row (15-bit pixels are stored in 16); 0 for a format of unknown layout.
  const int32_t formatBits = GraphicPixelFormatBits(Target->PixelFormat());
  const int32_t bits = formatBits == 15 ? 16 : formatBits;
  for (const int32_t v : {W, H, bits}) mix(reinterpret_cast<const uint8_t*>(&v), sizeof v);
  // Without pixels or a known row layout there are no bytes to sample, and the hash of the
  // measures alone serves as the seed.
  if (W <= 0 || H <= 0 || bits <= 0) return h;
  // Rounded up to whole bytes: 10 pixels of 1 bit take 2. Padding beyond that is left out, as it
  // is not part of the picture.
  const size_t rowBytes = (size_t(W) * size_t(bits) + 7) / 8;
  // Sixteen rows spread over the picture tell different pictures apart at a small cost per frame.
  const int32_t step = std::max(H / 16, 1);
  // A height of 480 gives a step of 30 and reads rows 0, 30 and so on to 450; below 32 rows the
  // step is 1 and the whole picture is read.
  for (int32_t y = 0; y < H; y += step) mix(static_cast<const uint8_t*>(Target->ScanLineForRead(y)), rowBytes);
  return h;
}

// Fills entries 0 to N with a random permutation of 0 to N. N is the last index, not the count.
// The limit keeps entry 30 out of reach, since it serves another purpose, and a negative N changes
// nothing.
void BuildRandomOrder(int32_t N) {
  if (N >= 30) throw EPXException("Too large for random array");
  if (N < 0) return;
  Randomize();
  for (int32_t i = 0; i <= N; ++i) RandomOrder[i] = -1;
  for (int32_t i = 0; i <= N; ++i) {
    int32_t r;
    // Slots are drawn until a free one turns up. The -1 marks set above are what identifies a free
    // slot, and one is always left because there are as many slots as values.
    do r = Random(N + 1);
    while (RandomOrder[r] != -1);
    RandomOrder[r] = i;
  }
}

int32_t RandomOrderAt(int32_t Index) {
  if (Index < 0 || Index >= int32_t(RandomOrder.size())) throw EPXException("Random order index out of range");
  return RandomOrder[Index];
}

namespace {

// Reveals T through the region (if any) and deletes it.
void RevealAndDelete(TCanvas* F, int32_t W, int32_t H, HRGN Region, TBitmap* T) {
  // The region is deleted whether or not the copy succeeds, so a caller gives up the handle by
  // calling this and must not use it again.
  try {
    BlitThroughRegion(F, W, H, Region, T);
  } catch (...) {
    if (Region) DeleteObject(Region);
    throw;
  }
  if (Region) DeleteObject(Region);
}

// Builds bars across (hm) and down (vm); 0 switches a direction off. Modes other than 3 work in
// two halves: while a is at most W the even bars grow, after that they are full and the odd bars
// grow. Modes 1 and 2 keep to the right and left edge, 4 goes from left to right between the
// halves and 5 the reverse. Mode 3 grows both sets at once from opposite edges, so its callers
// pass a progress that ends at W. The vertical modes match, with bottom for right and top for
// left.
HRGN CreateBarsRegion(int32_t a, int32_t b, int32_t W, int32_t H, int32_t hm, int32_t vm) {
  const int32_t m = std::min(W, H);
  // The bar thickness: a shorter side of 300 gives 7, or 25 in the alternative style.
  const int32_t f = AltStyle() ? (m / 50) * 4 + 1 : m / 50 + 1;
  TComplexRegion cr;
  if (hm != 0) {
    if (a <= W) {
      for (int32_t g = 0; g < H + f; g += 2 * f) {
        const int32_t l = g + f, n = g + 2 * f;
        switch (hm) {
          case 1: case 5: cr.AddRect(W - a, g, W, l); break;
          case 2: case 4: cr.AddRect(0, g, a, l); break;
          case 3: cr.AddRect(0, l, a, n), cr.AddRect(W - a, g, W, l); break;
        }
      }
    } else {
      // The loop steps over the odd bars and adds the finished even bar before each. Its bound of
      // H + f is needed for a last even bar that starts above H. With W = 400 and a = 600 an odd
      // bar covers 200 to 400 in modes 1 and 4, or 0 to 200 in modes 2 and 5.
      for (int32_t g = f; g < H + f; g += 2 * f) {
        const int32_t l = g + f;
        if (hm == 1 || hm == 4) cr.AddRect(2 * W - a, g, W, l);
        if (hm == 2 || hm == 5) cr.AddRect(0, g, a - W, l);
        cr.AddRect(0, g - f, W, g);
      }
    }
  }
  if (vm != 0) {
    if (b <= H) {
      for (int32_t l = 0; l < W + f; l += 2 * f) {
        const int32_t mm = l + f, o = l + 2 * f;
        switch (vm) {
          case 1: case 5: cr.AddRect(l, H - b, mm, H); break;
          case 2: case 4: cr.AddRect(l, 0, mm, b); break;
          case 3: cr.AddRect(l, H - b, mm, H), cr.AddRect(mm, 0, o, b); break;
        }
      }
    } else {
      for (int32_t l = f; l < W + f; l += 2 * f) {
        const int32_t mm = l + f;
        if (vm == 1 || vm == 4) cr.AddRect(l, 2 * H - b, mm, H);
        if (vm == 2 || vm == 5) cr.AddRect(l, 0, mm, b - H);
        cr.AddRect(l - f, 0, l, H);
      }
    }
  }
  return cr.CreateRegion();
}

// Cuts the frame into thin strips whose lengths scatter around the progress, which gives a torn
// edge. Modes 1 and 2 grow from the right or left (bottom or top for vm), 3 grows outwards from
// the middle and 4 inwards from both edges; the last two halve the length because they draw two
// pieces.
HRGN CreateShredRegion(int32_t a, int32_t b, int32_t W, int32_t H, int32_t hm, int32_t vm) {
  const int32_t m = std::min(W, H);
  const int32_t f = AltStyle() ? (m / 200) * 2 + 1 : m / 200 + 1;
  TComplexRegion cr;
  if (hm != 0) {
    // The scatter is a tenth of the width and drops to 0 once a reaches W, so the last frame has a
    // straight edge and is fully covered.
    const int32_t j = a < W ? W / 10 : 0;
    for (int32_t t = 0; t < H; t += f) {
      const int32_t r = t + f + (H % f);
      // With W = 400 and a = 10, j is 40 and o lies between -30 and 49. A negative length makes a
      // reversed rectangle, which CreateRegion leaves out.
      int32_t o = Random(2 * j) + a - j;
      switch (hm) {
        case 1: cr.AddRect(W - o, t, W, r); break;
        case 2: cr.AddRect(0, t, o, r); break;
        case 3: o /= 2, cr.AddRect(W / 2 - o, t, W / 2, r), cr.AddRect(W / 2, t, W / 2 + o, r); break;
        case 4: o /= 2, cr.AddRect(W - o, t, W, r), cr.AddRect(0, t, o, r); break;
      }
    }
  }
  if (vm != 0) {
    const int32_t j = b < H ? H / 10 : 0;
    for (int32_t t = 0; t < W; t += f) {
      const int32_t r = t + f + (W % f);
      int32_t o = b + Random(2 * j) - j;
      switch (vm) {
        case 1: cr.AddRect(t, H - o, r, H); break;
        case 2: cr.AddRect(t, 0, r, o); break;
        case 3: o /= 2, cr.AddRect(t, H / 2 - o, r, H / 2), cr.AddRect(t, H / 2, r, H / 2 + o); break;
        case 4: o /= 2, cr.AddRect(t, H - o, r, H), cr.AddRect(t, 0, r, o); break;
      }
    }
  }
  return cr.CreateRegion();
}

// Builds a solid area up to the progress and scatters small squares ahead of its front, thinning
// out with distance. Mode 1 advances from the right or bottom, the other mode in use from the left
// or top.
HRGN CreateSpeckleRegion(int32_t a, int32_t b, int32_t W, int32_t H, int32_t hm, int32_t vm) {
  TComplexRegion cr;
  auto sizes = [](int32_t L, int32_t prog, int32_t& g, int32_t& h, int32_t& n, int32_t& l) {
    // g is the depth of the speckled fringe, h the square size, n the number of squares that fit
    // in the depth and l the nearer three quarters of them. L = 800 gives 80, 4, 20 and 15. At
    // full progress g and n are 0, so no speckles are added. The minimum of 2 for h keeps the h /
    // 2 loop steps from becoming 0.
    g = prog < L ? L / 10 : 0;
    h = std::max(2, AltStyle() ? g / 40 : g / 20);
    n = g / h;
    l = (3 * g) / (4 * h);
  };
  int32_t g, h, n, l;
  if (hm != 0) {
    sizes(W, a, g, h, n, l);
    for (int32_t t = 0; t < H; t += h / 2) {
      if (hm == 1) cr.AddRect(W - a, t, W, t + h);
      else cr.AddRect(0, t, a, t + h);
      // Position i counts squares away from the front. Up to l the chance is 2 in i, certain for
      // the first two, and beyond l it is 1 in i.
      for (int32_t i = n; i >= 1; --i)
        if (Random(i) <= (i <= l ? 1 : 0)) {
          if (hm == 1) {
            const int32_t x = W - a - i * h;
            cr.AddRect(x, t, x + h, t + h);
          } else {
            cr.AddRect(a + i * h - h, t, a + i * h, t + h);
          }
        }
    }
  }
  if (vm != 0) {
    sizes(H, b, g, h, n, l);
    for (int32_t t = 0; t < W; t += h / 2) {
      if (vm == 1) cr.AddRect(t, H - b, t + h, H);
      else cr.AddRect(t, 0, t + h, b);
      for (int32_t i = n; i >= 1; --i)
        if (Random(i) <= (i <= l ? 1 : 0)) {
          if (vm == 1) {
            const int32_t y = H - b - i * h;
            cr.AddRect(t, y, t + h, y + h);
          } else {
            cr.AddRect(t, b + i * h - h, t + h, b + i * h);
          }
        }
    }
  }
  return cr.CreateRegion();
}

// Reveals wide bars one after another in random order, each growing from one edge. The percentage
// range is divided into k slices of d, and bar i grows during slice i at the position the random
// order gives it.
void WideBars(TCanvas* F, TBitmap* T, int32_t W, int32_t H, int32_t p, bool Horizontal, bool FarEnd) {
  const int32_t k = AltStyle() ? 6 : 12, d = 100 / k;
  // The extra pixel of thickness makes k bars reach past the far side: H = 300 with 12 bars gives
  // 26, or 312 in total.
  const int32_t L = Horizontal ? W : H, t = (Horizontal ? H : W) / k + 1;
  // The order is built only while the flag is unset, because a new order between frames would make
  // finished bars jump to other places.
  if (!RandomSequenceReady) {
    BuildRandomOrder(k - 1);
    RandomSequenceReady = true;
  }
  TComplexRegion cr;
  for (int32_t i = 0; i < k; ++i) {
    const int32_t q = RandomOrderAt(i);
    // With d = 8, L = 400 and p = 20 the first two bars are full, the third has MulDiv(400, 4, 8)
    // = 200 and the rest have 0.
    const int32_t n = d * (i + 1) < p ? L : (d * i < p ? MulDiv(L, p - d * i, d) : 0);
    if (n <= 0) continue;
    const int32_t a = FarEnd ? L - n : 0, b = FarEnd ? L : n;
    if (Horizontal) cr.AddRect(a, q * t, b, (q + 1) * t);
    else cr.AddRect(q * t, a, (q + 1) * t, b);
  }
  RevealAndDelete(F, W, H, cr.CreateRegion(), T);
}

void RandomBigBoxes(TCanvas* F, TBitmap* T, int32_t W, int32_t H, int32_t p) {
  TComplexRegion cr;
  {
    // Every call starts from the same seed and draws one number per box in the same order, so a
    // box keeps its number and, once shown, stays shown as p grows. A Random call that depended on
    // p would break this.
    TSeedGuard seed(RunSeed(T));
    const int32_t m = std::min(W, H);
    const int32_t u = AltStyle() ? (m / 20) / 2 + 1 : m / 20 + 1;
    // x and y are box centres and u is half a side, so the loops go on while a box still starts
    // inside the frame. 400 x 300 gives u = 16 and boxes of 32 pixels.
    for (int32_t x = u; x - u < W; x += 2 * u)
      for (int32_t y = u; y - u < H; y += 2 * u)
        if (Random(100) < p) cr.AddRect(x - u, y - u, x + u, y + u);
  }
  RevealAndDelete(F, W, H, cr.CreateRegion(), T);
}

// Reveals interlocking pieces on a grid of 2 * u squares, chosen by the same fixed-seed draw as
// the big boxes. The pieces are merged into one region, which is revealed in a single copy.
void PuzzlePieces(TCanvas* F, TBitmap* T, int32_t W, int32_t H, int32_t p) {
  HRGN all = nullptr;
  try {
    TSeedGuard seed(RunSeed(T));
    const int32_t m = std::min(W, H);
    const int32_t u = AltStyle() ? m / 16 + 1 : m / 8 + 1;
    // d is the tab radius, l its diameter, h a small inset and e shifts the grid up and left. A
    // shorter side of 300 gives u = 38, d = 12, h = 2, l = 24 and e = -24.
    const int32_t d = u / 3, e = -2 * d, h = u / 15, l = 2 * d;
    auto tab = [](HRGN piece, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t mode) {
      HRGN t = CreateEllipticRgn(x1, y1, x2, y2);
      CombineRgn(piece, piece, t, mode);
      DeleteObject(t);
    };
    int32_t i = 0;
    for (int32_t x = e + u;; x += 2 * u, ++i) {
      int32_t j = 0;
      for (int32_t y = e + u;; y += 2 * u, ++j) {
        if (Random(100) < p) {
          HRGN piece = CreateRectRgn(x - u, y - u, x + u, y + u);
          // Pieces alternate like a chessboard: these have tabs above and below and notches at the
          // sides, the others the reverse. A tab and the neighbour's notch use the same ellipse;
          // for instance the upper tab equals the lower notch of the piece 2 * u above. The
          // offsets in both branches must therefore change together.
          if ((i % 2) == (j % 2)) {
            tab(piece, x - d, y + h - u - l, x + d, y + h - u, RGN_OR);
            tab(piece, x - u - h, y - d, x - u - h + l, y + d, RGN_DIFF);
            tab(piece, x - d, y + u - h, x + d, y + u - h + l, RGN_OR);
            tab(piece, x + u + h - l, y - d, x + u + h, y + d, RGN_DIFF);
          } else {
            tab(piece, x - d, y - u - h, x + d, y - u - h + l, RGN_DIFF);
            tab(piece, x + h - u - l, y - d, x + h - u, y + d, RGN_OR);
            tab(piece, x - d, y + u + h - l, x + d, y + u + h, RGN_DIFF);
            tab(piece, x + u - h, y - d, x + u - h + l, y + d, RGN_OR);
          }
          if (!all) {
            all = piece;
          } else {
            // Neighbouring pieces fit without overlapping, so the exclusive combination simply
            // joins them. The first piece becomes the collecting region itself and the later ones
            // are deleted after merging.
            CombineRgn(all, all, piece, RGN_XOR);
            DeleteObject(piece);
          }
        }
        // Tested after the piece is handled, so the row whose centre lies at or past H is still
        // included and the lower edge is covered.
        if (y >= H) break;
      }
      if (x >= W) break;
    }
  } catch (...) {
    if (all) DeleteObject(all);
    throw;
  }
  // This stands outside the try block because RevealAndDelete frees the region even when it
  // throws; inside, the handler would delete it a second time. If no piece was chosen, the region
  // is null and the frame stays as it is.
  RevealAndDelete(F, W, H, all, T);
}

}  // namespace

namespace pxtrans {

// Turns the type into a region and reveals the target through it, leaving the rest of F alone.
// Three runs of consecutive types are looked up in tables by their distance from the first type of
// the run, so table rows and enumeration order must stay in step. The remaining types go through
// the switch.
bool DrawRectangleSetEffect(TPXTransitionType Transition, TCanvas* F, TBitmap* S, TBitmap* T, const TRect& R,
                            int32_t p) {
  (void)S;
  int32_t W, H, DX, DY;
  CalcTransitionParams(R, p, W, H, DX, DY);
  const auto t = static_cast<int32_t>(Transition);
  TComplexRegion cr;
  if (t >= int32_t(pxttBarsInFromLeft) && t <= int32_t(pxttBarsFromTopAndBottom)) {
    static const int8_t modes[10][4] = {  // x factor, y factor, hm, vm
        {2, 0, 2, 0}, {2, 0, 1, 0}, {0, 2, 0, 2}, {0, 2, 0, 1}, {2, 0, 4, 0},
        {2, 0, 5, 0}, {0, 2, 0, 4}, {0, 2, 0, 5}, {1, 0, 3, 0}, {0, 1, 0, 3}};
    const int8_t* m = modes[t - int32_t(pxttBarsInFromLeft)];
    // A factor of 2 gives the two-half modes their full range up to 2 * W or 2 * H, while the mode
    // 3 rows use 1 because both bar sets grow together.
    RevealAndDelete(F, W, H, CreateBarsRegion(m[0] * DX, m[1] * DY, W, H, m[2], m[3]), T);
    return true;
  }
  if (t >= int32_t(pxttCrisscrossWipeFromTopLeft) && t <= int32_t(pxttCrisscrossWipeFromBottomLeftTopRight)) {
    static const int8_t modes[13][3] = {  // factor, hm, vm
        {2, 2, 2}, {2, 1, 2}, {2, 2, 1}, {2, 1, 1}, {2, 4, 4}, {2, 5, 4}, {2, 4, 5},
        {2, 5, 5}, {1, 3, 2}, {1, 3, 1}, {1, 2, 3}, {1, 3, 3}, {1, 1, 3}};
    // This type shows only what two wipes have both reached, one from the right and bottom and one
    // from the left and top. A table row describes a single region, so it is handled before the
    // lookup.
    if (Transition == pxttCrisscrossWipeFromBottomLeftTopRight) {
      HRGN a = CreateBarsRegion(2 * DX, 2 * DY, W, H, 1, 1);
      HRGN b = CreateBarsRegion(2 * DX, 2 * DY, W, H, 2, 2);
      if (a && b) CombineRgn(a, a, b, RGN_AND);
      if (b) DeleteObject(b);
      RevealAndDelete(F, W, H, a, T);
      return true;
    }
    const int8_t* m = modes[t - int32_t(pxttCrisscrossWipeFromTopLeft)];
    RevealAndDelete(F, W, H, CreateBarsRegion(m[0] * DX, m[0] * DY, W, H, m[1], m[2]), T);
    return true;
  }
  if (t >= int32_t(pxttShreddedFromLeft) && t <= int32_t(pxttShreddedOutFromVerticalCenter)) {
    static const int8_t modes[18][2] = {{2, 0}, {1, 0}, {0, 2}, {0, 1}, {2, 2}, {1, 2}, {2, 1}, {1, 1}, {2, 3},
                                        {1, 3}, {3, 2}, {3, 1}, {3, 3}, {4, 4}, {0, 4}, {4, 0}, {0, 3}, {3, 0}};
    const int8_t* m = modes[t - int32_t(pxttShreddedFromLeft)];
    RevealAndDelete(F, W, H, CreateShredRegion(m[0] ? DX : 0, m[1] ? DY : 0, W, H, m[0], m[1]), T);
    return true;
  }
  switch (Transition) {
    case pxttSpeckledWipeFromLeft: RevealAndDelete(F, W, H, CreateSpeckleRegion(DX, DY, W, H, 2, 0), T); break;
    case pxttSpeckledWipeFromRight: RevealAndDelete(F, W, H, CreateSpeckleRegion(DX, DY, W, H, 1, 0), T); break;
    case pxttSpeckledWipeFromTop: RevealAndDelete(F, W, H, CreateSpeckleRegion(DX, DY, W, H, 0, 2), T); break;
    case pxttSpeckledWipeFromBottom: RevealAndDelete(F, W, H, CreateSpeckleRegion(DX, DY, W, H, 0, 1), T); break;
    case pxttVerticalBlinds: case pxttHorizontalBlinds: {
      const bool vertical = Transition == pxttVerticalBlinds;
      // Each blind opens both ways from its centre line. L = 400 gives n = 11, so the centres are
      // 22 apart, and at 50 percent a is 6.
      const int32_t L = vertical ? W : H, n = L / 40 + 1, a = MulDiv(n, p, 100);
      for (int32_t q = n; q - n < L; q += 2 * n)
        vertical ? cr.AddRect(q - a, 0, q + a, H) : cr.AddRect(0, q - a, W, q + a);
      RevealAndDelete(F, W, H, cr.CreateRegion(), T);
      break;
    }
    case pxttUnevenBlindsFromLeft: case pxttUnevenBlindsFromRight:
      // DX is also the loop step, so a value of 0 would never end the loop.
      if (DX > 0) {
        // Spacing and bar width grow together, so the bars become fewer and wider. With W = 400 as
        // the longer side, 25 percent gives four bars of 25 pixels, 50 percent two of 100 and 100
        // percent a single one over the full width.
        const int32_t a = MulDiv(DX, p, 100);
        if (Transition == pxttUnevenBlindsFromLeft)
          for (int32_t x = 0; x < W; x += DX) cr.AddRect(x, 0, x + a, H);
        else
          for (int32_t x = W; x > 0; x -= DX) cr.AddRect(x - a, 0, x, H);
        RevealAndDelete(F, W, H, cr.CreateRegion(), T);
      }
      break;
    case pxttUnevenBlindsFromTop: case pxttUnevenBlindsFromBottom:
      if (DY > 0) {
        const int32_t a = MulDiv(DY, p, 100);
        if (Transition == pxttUnevenBlindsFromTop)
          for (int32_t y = 0; y < H; y += DY) cr.AddRect(0, y, W, y + a);
        else
          for (int32_t y = H; y > 0; y -= DY) cr.AddRect(0, y - a, W, y);
        RevealAndDelete(F, W, H, cr.CreateRegion(), T);
      }
      break;
    case pxttExpandingRectangles: {
      // Squares grow from fixed centres 2 * n apart until they touch at 100 percent, when a equals
      // n. A shorter side of 300 gives n = 31.
      const int32_t n = std::min(W, H) / 10 + 1, a = MulDiv(n, p, 100);
      for (int32_t x = n; x - n < W; x += 2 * n)
        for (int32_t y = n; y - n < H; y += 2 * n) cr.AddRect(x - a, y - a, x + a, y + a);
      RevealAndDelete(F, W, H, cr.CreateRegion(), T);
      break;
    }
    // The first flag makes the bars run across the frame, and the second makes them grow from the
    // right or bottom edge.
    case pxttRectanglesFromTheLeft: WideBars(F, T, W, H, p, true, false); break;
    case pxttRectanglesFromTheRight: WideBars(F, T, W, H, p, true, true); break;
    case pxttRectanglesFromTheTop: WideBars(F, T, W, H, p, false, false); break;
    case pxttRectanglesFromTheBottom: WideBars(F, T, W, H, p, false, true); break;
    case pxttRandomBigBoxes: RandomBigBoxes(F, T, W, H, p); break;
    case pxttRandomPuzzlePieces: PuzzlePieces(F, T, W, H, p); break;
    default: return false;
  }
  return true;
}

}  // namespace pxtrans
