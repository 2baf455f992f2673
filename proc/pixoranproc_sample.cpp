// Colour sampling, the 3 x 3 grey convolution, channel reordering and bitmap comparison.
#include "proc/pixoranproc_sample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/hypxutils.h"
#include "core/hypxutils_threads.h"
#include "core/pxxBitmaps.h"
#include "proc/pixoranproc_blur.h"

namespace {

// Whether the mask selects bitmap pixel (X, Y), the bitmap being the copy of the mask's box.
inline bool MaskSelects(TPXMask* Mask, int32_t X, int32_t Y) {
  // The box's corner is added because the mask is addressed in its own coordinates: with X1() 40,
  // bitmap column 3 asks the mask for column 43.
  return Mask->GetPixel(X + Mask->X1(), Y + Mask->Y1()) != 0;
}

// Blue goes into the low byte and red into bits 16 to 23, so r 1, g 2, b 3 packs to 0x010203.
inline uint32_t PackRGB(const TRGB& c) { return c.b | (uint32_t{c.g} << 8) | (uint32_t{c.r} << 16); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Average colours

void AverageColorInRect(TPXBitmap* Bitmap, TPXMask* Mask, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                        TRGB& Color) {
  if (!Bitmap || Bitmap->PixelFormat() != px24RGB) return;
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, Bitmap->Width());
  Y2 = std::min(Y2, Bitmap->Height());
  // An empty mask counts as no mask, so the whole rectangle is averaged.
  const bool masked = Mask && !Mask->IsEmpty();
  // The sums need 64 bits: at 255 a pixel, a signed 32-bit sum would overflow after about 8.4
  // million pixels, fewer than a 3000 x 3000 picture has.
  int64_t sb = 0, sg = 0, sr = 0, count = 0;
  for (int32_t y = Y1; y < Y2; ++y) {
    const uint8_t* row = Bitmap->Scanline(y);
    if (!row) continue;
    for (int32_t x = X1; x < X2; ++x) {
      if (masked && !MaskSelects(Mask, x, y)) continue;
      const uint8_t* p = row + static_cast<size_t>(x) * 3;
      sb += p[0];
      sg += p[1];
      sr += p[2];
      ++count;
    }
  }
  // An empty or inverted rectangle and a mask that selects nothing both end here, which keeps the
  // division below from dividing by zero.
  if (count == 0) {
    Color = TRGB{};
    return;
  }
  Color = TRGB{static_cast<uint8_t>(sb / count), static_cast<uint8_t>(sg / count), static_cast<uint8_t>(sr / count)};
}

// Reads a grid of single pixels through GetPixelRGB and so tests no pixel format itself. The
// fallback AverageColorInRect does: with another format than px24RGB and no counted sample, Color
// stays as it was while HueRange becomes 0.
void SampleAverageColor(TPXBitmap* Bitmap, TPXMask* Mask, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                        int32_t& HueRange, int32_t SampleCount, bool Elliptical, TRGB& Color) {
  if (!Bitmap) return;
  // Centre and radii of the ellipse come from the rectangle as given.
  const double cx = (static_cast<double>(X1) + X2 - 1) / 2, cy = (static_cast<double>(Y1) + Y2 - 1) / 2;
  // For X1 10 and X2 20 the centre is 14.5 and the radius 5, so columns 10 and 19, each 4.5 away,
  // lie inside when dy is 0. Because this comes before the clamping, an ellipse that hangs over
  // the bitmap's edge is cut off and not squeezed.
  const double rx = (static_cast<double>(X2) - X1) / 2, ry = (static_cast<double>(Y2) - Y1) / 2;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, w);
  Y2 = std::min(Y2, h);
  const int32_t spanX = X2 - X1, spanY = Y2 - Y1;
  // Clamping can only shrink the spans, so past this test the radii are at least 0.5 and the
  // ellipse test cannot divide by zero.
  if (spanX < 1 || spanY < 1) return;

  // The root is truncated: 120 samples give 10 per axis, and fewer than 36 give the minimum of 5.
  // A negative count is raised to 0 first, as its root would not be a number.
  const int32_t perAxis = std::max(static_cast<int32_t>(std::sqrt(static_cast<double>(std::max(SampleCount, 0)))), 5);
  const int32_t nx = std::min(perAxis, spanX), ny = std::min(perAxis, spanY);
  // This happens when a span is one pixel, where the step below would divide by nx - 1, that is by
  // 0.
  if (nx < 2 || ny < 2) {
    Color = Bitmap->GetPixelRGB(X1, Y1);
    return;
  }
  // The steps are whole pixels: a span of 10 with 5 points has step 2 and samples columns 0, 2, 4,
  // 6 and 8 from X1.
  const int32_t stepX = spanX / (nx - 1), stepY = spanY / (ny - 1);
  const bool masked = Mask && !Mask->IsEmpty();
  int64_t sb = 0, sg = 0, sr = 0, count = 0;
  // Both start at the opposite end of the hue range, so the first counted sample sets both.
  int32_t minHue = 359, maxHue = 0;
  for (int32_t j = 0; j < ny; ++j) {
    const int32_t y = Y1 + j * stepY;
    for (int32_t i = 0; i < nx; ++i) {
      const int32_t x = X1 + i * stepX;
      // Any mask switches the ellipse off, even an empty one, with which every grid point counts.
      if (Mask) {
        if (masked && !MaskSelects(Mask, x, y)) continue;
      } else if (Elliptical) {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        if (dx * dx + dy * dy > 1) continue;
      }
      // The last grid position can equal the bitmap's width or height: 12 columns from X1 0 with 5
      // points have step 3, and the last x, 12, is read as column 11.
      const TRGB c = Bitmap->GetPixelRGB(std::min(x, w - 1), std::min(y, h - 1));
      sb += c.b;
      sg += c.g;
      sr += c.r;
      ++count;
      int32_t hue = 0, s = 0, v = 0;
      RGBToHSV(hue, s, v, PackRGB(c));
      minHue = std::min(minHue, hue);
      maxHue = std::max(maxHue, hue);
    }
  }
  if (count == 0) {
    // Reading every pixel finds a small or thin selection the grid stepped over. The ellipse is
    // not passed on, so without a mask the whole clamped rectangle is averaged.
    AverageColorInRect(Bitmap, Mask, X1, Y1, X2, Y2, Color);
    HueRange = 0;
    return;
  }
  Color = TRGB{static_cast<uint8_t>(sb / count), static_cast<uint8_t>(sg / count), static_cast<uint8_t>(sr / count)};
  // The difference does not wrap around the colour circle: hues 5 and 355 give 350.
  HueRange = maxHue - minHue;
}

// ---------------------------------------------------------------------------------------------
// 3 x 3 convolution of grey pictures

void Convolve3x3Gray(TPXBitmap* Bitmap, const TPXConvolutionKernel& Kernel, int32_t X1, int32_t Y1, int32_t X2,
                     int32_t Y2) {
  if (!Bitmap || Bitmap->PixelFormat() != px8g || Bitmap->IsVirtual()) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, w);
  Y2 = std::min(Y2, h);
  if (X2 <= X1 || Y2 <= Y1) return;
  // Pointers to all rows are fetched before a pixel is written, so a row that cannot be had ends
  // the call with the picture unchanged. They are used until the copy back and must stay valid
  // that long.
  std::vector<uint8_t*> rows(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y)
    if (!(rows[static_cast<size_t>(y)] = Bitmap->Scanline(y))) return;

  const int32_t* k = Kernel.Values;
  const int64_t divisor = Kernel.Divisor == 0 ? 1 : Kernel.Divisor;
  // No sum can exceed the absolute weights times 255. A kernel of 9 with eight times -1 has
  // weightSum 17 and maxAbs 4335. This bound chooses between the table, 32-bit sums and 64-bit
  // sums.
  int64_t weightSum = 0;
  for (int i = 0; i < 9; ++i) weightSum += std::llabs(static_cast<int64_t>(k[i]));
  const int64_t maxAbs = weightSum * 255;
  // The sign is dropped before dividing, so -300 with divisor 2 gives 150. A negative divisor
  // makes q negative or zero, which gives 0.
  auto quotient = [divisor](int64_t s) -> uint8_t {
    const int64_t q = (s < 0 ? -s : s) / divisor;
    return static_cast<uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
  };
  // Small sums (every preset) go through a table instead of a division per pixel.
  std::vector<uint8_t> table;
  // The table is indexed by the absolute sum, hence the extra entry for maxAbs itself. Weights
  // adding up to 257 reach 65535 and use it; 258 reaches 65790 and divides per pixel.
  if (maxAbs <= 65536) {
    table.resize(static_cast<size_t>(maxAbs) + 1);
    for (int64_t s = 0; s <= maxAbs; ++s) table[static_cast<size_t>(s)] = quotient(s);
  }
  // The bound also holds for each product and partial sum, so the 32-bit loop cannot overflow on
  // the way.
  const bool narrow = maxAbs <= std::numeric_limits<int32_t>::max();

  // The new values go into a buffer of the rectangle and are copied back once all are known.
  const int32_t rw = X2 - X1, rh = Y2 - Y1;
  // Writing in place would feed new values into the sums of pixels and bands that still need the
  // old ones.
  std::vector<uint8_t> out(static_cast<size_t>(rw) * static_cast<size_t>(rh));
  // Inner columns have both neighbours inside the bitmap.
  const int32_t in1 = std::max(X1, 1), in2 = std::min(X2, w - 1);

  // Computes number rows starting at Y1 + first. Each call has its own sums and writes only its
  // own rows of out, so bands over different rows can run side by side.
  auto band = [&](int32_t first, int32_t number, bool) {
    std::vector<int32_t> sums(static_cast<size_t>(rw));
    for (int32_t y = Y1 + first; y < Y1 + first + number; ++y) {
      const uint8_t* r0 = rows[static_cast<size_t>(std::max(y - 1, 0))];
      const uint8_t* r1 = rows[static_cast<size_t>(y)];
      const uint8_t* r2 = rows[static_cast<size_t>(std::min(y + 1, h - 1))];
      uint8_t* d = out.data() + static_cast<size_t>(y - Y1) * static_cast<size_t>(rw);
      // Clamps the neighbour columns, which the edge columns need, and serves every column when
      // the kernel is too large for 32-bit sums.
      auto sum64 = [&](int32_t x) {
        const int32_t xl = std::max(x - 1, 0), xr = std::min(x + 1, w - 1);
        return int64_t{k[0]} * r0[xl] + int64_t{k[1]} * r0[x] + int64_t{k[2]} * r0[xr] + int64_t{k[3]} * r1[xl] +
               int64_t{k[4]} * r1[x] + int64_t{k[5]} * r1[xr] + int64_t{k[6]} * r2[xl] + int64_t{k[7]} * r2[x] +
               int64_t{k[8]} * r2[xr];
      };
      if (!narrow) {
        for (int32_t x = X1; x < X2; ++x) d[x - X1] = quotient(sum64(x));
        continue;
      }
      int32_t* s = sums.data() - X1;
      for (int32_t x = X1; x < in1; ++x) s[x] = static_cast<int32_t>(sum64(x));
      for (int32_t x = std::max(in2, X1); x < X2; ++x) s[x] = static_cast<int32_t>(sum64(x));
      const int32_t k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6], k7 = k[7], k8 = k[8];
      for (int32_t x = in1; x < in2; ++x)
        s[x] = k0 * r0[x - 1] + k1 * r0[x] + k2 * r0[x + 1] + k3 * r1[x - 1] + k4 * r1[x] + k5 * r1[x + 1] +
               k6 * r2[x - 1] + k7 * r2[x] + k8 * r2[x + 1];
      if (!table.empty()) {
        const uint8_t* t = table.data();
        for (int32_t i = 0; i < rw; ++i) d[i] = t[std::abs(sums[static_cast<size_t>(i)])];
      } else {
        for (int32_t i = 0; i < rw; ++i) d[i] = quotient(sums[static_cast<size_t>(i)]);
      }
    }
  };
  // All bands must be finished when this returns: a band also reads the rows just above and below
  // its own, which the copy back overwrites.
  RunProcBands(rh, ChooseThreadCount(rw, rh), band);

  for (int32_t y = Y1; y < Y2; ++y)
    std::memcpy(rows[static_cast<size_t>(y)] + X1, out.data() + static_cast<size_t>(y - Y1) * static_cast<size_t>(rw),
                static_cast<size_t>(rw));
}

// ---------------------------------------------------------------------------------------------
// Channel order

void ReorderChannels(TPXBitmap* Bitmap, const std::string& Order, TObject* Sender, const TPXProgressEvent& OnProgress) {
  if (!Bitmap || Order.size() < 3) return;
  const TPXPixelFormat fmt = Bitmap->PixelFormat();
  if (fmt != px24RGB && fmt != pxRGB48) return;
  // map[i]: the source channel (0 blue, 1 green, 2 red, 3 zero) of stored channel i (blue, green, red).
  int map[3];
  // All three letters are checked before a row is touched. "RGB" gives map 2, 1, 0: blue takes the
  // old red, green stays, red takes the old blue.
  const std::string upper = UpperCase(std::string_view(Order).substr(0, 3));
  for (int i = 0; i < 3; ++i) {
    switch (upper[static_cast<size_t>(i)]) {
      case 'B': map[i] = 0; break;
      case 'G': map[i] = 1; break;
      case 'R': map[i] = 2; break;
      case '0': map[i] = 3; break;
      default: return;
    }
  }
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    if (uint8_t* row = Bitmap->Scanline(y)) {
      if (fmt == px24RGB) {
        for (int32_t x = 0; x < w; ++x) {
          uint8_t* p = row + static_cast<size_t>(x) * 3;
          // The old values are set aside because p[0] is overwritten before the others are
          // assigned. The fourth entry supplies the zero for '0'.
          const uint8_t src[4] = {p[0], p[1], p[2], 0};
          p[0] = src[map[0]];
          p[1] = src[map[1]];
          p[2] = src[map[2]];
        }
      } else {
        auto* p = reinterpret_cast<TRGB48*>(row);
        for (int32_t x = 0; x < w; ++x) {
          const uint16_t src[4] = {p[x].b, p[x].g, p[x].r, 0};
          p[x].b = src[map[0]];
          p[x].g = src[map[1]];
          p[x].r = src[map[2]];
        }
      }
    }
    if (OnProgress) OnProgress(Sender, Trunc32(static_cast<double>(y) / h * 100));
  }
}

// ---------------------------------------------------------------------------------------------
// Comparison

namespace {

// The bytes the pixels of each row use are equal; the unused low bits of a last partial byte and
// the filler after the pixels are not compared.
bool SameRows(TPXBitmap* A, TPXBitmap* B) {
  // Only A's measures are used, so the caller must have matched size and format. A 1-bit row of 13
  // pixels has whole 1, tail 5 and tailMask 0xF8, the five highest bits.
  const int64_t bits = static_cast<int64_t>(A->Width()) * A->BitCount();
  const size_t whole = static_cast<size_t>(bits / 8);
  const int tail = static_cast<int>(bits % 8);
  const auto tailMask = static_cast<uint8_t>(0xFF00u >> tail);
  for (int32_t y = 0; y < A->Height(); ++y) {
    const uint8_t* p = A->Scanline(y);
    const uint8_t* q = B->Scanline(y);
    if (p == q) continue;
    if (!p || !q) return false;
    if (std::memcmp(p, q, whole) != 0) return false;
    // The byte at whole belongs to the pixels only when tail is not 0, so it is read only then.
    if (tail != 0 && ((p[whole] ^ q[whole]) & tailMask) != 0) return false;
  }
  return true;
}

}  // namespace

bool BitmapsEqual(TPXBitmap* A, TPXBitmap* B) {
  if (A == B) return true;
  if (!A || !B) return false;
  if (A->Width() != B->Width() || A->Height() != B->Height() || A->PixelFormat() != B->PixelFormat()) return false;
  // Peeking leaves the bitmaps as they are, where GetAlphaChannel would create a missing channel.
  // A fully opaque channel still counts as present, so such a picture differs from one without a
  // channel.
  TPXBitmap* alphaA = A->PeekAlphaChannel();
  TPXBitmap* alphaB = B->PeekAlphaChannel();
  if ((alphaA == nullptr) != (alphaB == nullptr)) return false;
  if (!SameRows(A, B)) return false;
  if (!alphaA) return true;
  if (alphaA->Width() != alphaB->Width() || alphaA->Height() != alphaB->Height()) return false;
  return SameRows(alphaA, alphaB);
}
