// The effects the transition object draws itself on its three frames: fades, straight wipes,
// corner slides, pushes, random points and boxes, centre wipes and zooms, soft wipes, page flips
// and cube rotations. Steps arrive clamped to 0..1024.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <immintrin.h>

#include "core/pxxBitmaps.h"
#include "proc/pixoranproc_geometry.h"
#include "view/pxxTransitions.h"
#include "view/pxxTransitions_internal.h"

using namespace pxtrans;

namespace {

struct TBGR {
  uint8_t b, g, r;
};

TBGR BackgroundBGR(TColor Color) {
  const auto c = static_cast<uint32_t>(ColorToRGB(Color));
  return TBGR{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
}

// The blends below compute (p x (1024 - w) + q x w) shr 10 as p + floor((q - p) x w / 1024),
// which is the same number; with AVX2, 32 bytes at a time through a signed high multiply:
// ((2 (q - p)) x (32 w)) shr 16 = floor((q - p) x w / 1024) exactly for w below 1024.

// Byte i of a row of pixels holds channel i mod 3: the shuffle indices that spread one pixel's
// three bytes over 192 bytes (a whole number of pixels and of 32- and 64-byte vectors).
struct TMod3Table {
  alignas(64) uint8_t Index[192];
  constexpr TMod3Table() : Index() {
    for (int i = 0; i < 192; ++i) Index[i] = static_cast<uint8_t>(i % 3);
  }
};
constexpr TMod3Table kMod3;

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

__attribute__((target("avx2"), always_inline)) inline __m256i Mix16(__m256i p, __m256i q, __m256i W32) {
  const __m256i d = _mm256_sub_epi16(q, p);
  return _mm256_add_epi16(p, _mm256_mulhi_epi16(_mm256_add_epi16(d, d), W32));
}

// 32 bytes; Wlo holds 32 w of bytes 0-7 and 16-23, Whi of bytes 8-15 and 24-31.
__attribute__((target("avx2"), always_inline)) inline __m256i Mix32(__m256i p, __m256i q, __m256i Wlo,
                                                                   __m256i Whi) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i lo = Mix16(_mm256_unpacklo_epi8(p, z), _mm256_unpacklo_epi8(q, z), Wlo);
  const __m256i hi = Mix16(_mm256_unpackhi_epi8(p, z), _mm256_unpackhi_epi8(q, z), Whi);
  return _mm256_packus_epi16(lo, hi);
}

__attribute__((target("avx2"), always_inline)) inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
__attribute__((target("avx2"), always_inline)) inline void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// 16 lanes of p + floor((q - p) x w / 1024) for W64 = 64 w, w below 512: one multiply fewer.
__attribute__((target("avx2"), always_inline)) inline __m256i MixNear16(__m256i p, __m256i q, __m256i W64) {
  return _mm256_add_epi16(p, _mm256_mulhi_epi16(_mm256_sub_epi16(q, p), W64));
}

__attribute__((target("avx2"), always_inline)) inline __m256i MixNear32(__m256i p, __m256i q, __m256i W64) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i lo = MixNear16(_mm256_unpacklo_epi8(p, z), _mm256_unpacklo_epi8(q, z), W64);
  const __m256i hi = MixNear16(_mm256_unpackhi_epi8(p, z), _mm256_unpackhi_epi8(q, z), W64);
  return _mm256_packus_epi16(lo, hi);
}

// Bytes done of n with one weight w (0..1023). The numerator p x 1024 + (q - p) w equals
// q x 1024 + (p - q)(1024 - w), so the nearer end is taken as the base and the weight stays below
// 512, where 64 times it fits a signed 16-bit lane.
__attribute__((target("avx2"))) size_t MixBytesAvx2(uint8_t* dst, const uint8_t* p, const uint8_t* q, uint32_t w,
                                                    size_t n) {
  size_t i = 0;
  if (w == 512) {
    const __m256i W = _mm256_set1_epi16(512 * 32);
    for (; i + 32 <= n; i += 32) Store(dst + i, Mix32(Load(p + i), Load(q + i), W, W));
    return i;
  }
  if (w > 512) std::swap(p, q), w = 1024 - w;
  const __m256i W = _mm256_set1_epi16(static_cast<int16_t>(w * 64));
  for (; i + 32 <= n; i += 32) Store(dst + i, MixNear32(Load(p + i), Load(q + i), W));
  return i;
}

// Bytes done of n with the weights of W32 (32 w per byte, in the lane order of Mix32).
__attribute__((target("avx2"))) size_t MixBytesVaryingAvx2(uint8_t* dst, const uint8_t* p, const uint8_t* q,
                                                           const int16_t* W32, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32, W32 += 32)
    Store(dst + i, Mix32(Load(p + i), Load(q + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(W32)),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(W32 + 16))));
  return i;
}

// 32 bytes of colour K blended towards row R: Mode 0 for w = 512 (W = 32 w), 1 for w below 512
// (W = 64 w), 2 above (W = 64 (1024 - w), the row as the base).
template <int Mode>
__attribute__((target("avx2"), always_inline)) inline __m256i MixColor32(__m256i K, __m256i R, __m256i W) {
  if constexpr (Mode == 0) return Mix32(K, R, W, W);
  if constexpr (Mode == 1) return MixNear32(K, R, W);
  return MixNear32(R, K, W);
}

template <int Mode>
__attribute__((target("avx2"))) size_t MixColorRun(uint8_t* dst, const uint8_t* row, const uint8_t* pattern,
                                                   __m256i W, size_t bytes) {
  const __m256i K0 = Load(pattern), K1 = Load(pattern + 32), K2 = Load(pattern + 64);
  size_t i = 0;
  for (; i + 96 <= bytes; i += 96) {
    Store(dst + i, MixColor32<Mode>(K0, Load(row + i), W));
    Store(dst + i + 32, MixColor32<Mode>(K1, Load(row + i + 32), W));
    Store(dst + i + 64, MixColor32<Mode>(K2, Load(row + i + 64), W));
  }
  return i;
}

// Pixels done of n blending Colour (3 bytes) towards row with weight w (0..1023).
__attribute__((target("avx2"))) size_t MixColorAvx2(uint8_t* dst, const uint8_t* row, const uint8_t* Colour,
                                                    uint32_t w, size_t n) {
  // The colour in every 4-byte group, spread by the channel indices within each 16-byte lane.
  const __m256i c = _mm256_set1_epi32(int32_t(Colour[0] | Colour[1] << 8 | Colour[2] << 16));
  alignas(32) uint8_t pattern[96];
  for (int k = 0; k < 3; ++k) Store(pattern + 32 * k, _mm256_shuffle_epi8(c, Load(kMod3.Index + 32 * k)));
  const size_t bytes = n * 3;
  if (w == 512) return MixColorRun<0>(dst, row, pattern, _mm256_set1_epi16(512 * 32), bytes) / 3;
  if (w < 512) return MixColorRun<1>(dst, row, pattern, _mm256_set1_epi16(int16_t(w * 64)), bytes) / 3;
  return MixColorRun<2>(dst, row, pattern, _mm256_set1_epi16(int16_t((1024 - w) * 64)), bytes) / 3;
}

// With AVX-512, 64 bytes at a time and the rest under a mask; the even bytes are blended in the
// low halves of 16-bit lanes and the odd bytes shifted down, so the weights of a row of bytes
// lie in two plain arrays (even and odd bytes) whatever the vector width.
bool HasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512bw");
  return has;
}

#define PX_AVX512 __attribute__((target("avx512f,avx512bw"), always_inline)) inline

PX_AVX512 __m512i MixLanes512(__m512i p, __m512i q, __m512i W32) {
  const __m512i d = _mm512_sub_epi16(q, p);
  return _mm512_add_epi16(p, _mm512_mulhi_epi16(_mm512_add_epi16(d, d), W32));
}

// p + floor((q - p) x w / 1024) per byte; WE and WO hold 32 w of the even and the odd bytes.
PX_AVX512 __m512i Mix64(__m512i p, __m512i q, __m512i WE, __m512i WO) {
  const __m512i low = _mm512_set1_epi16(0xFF);
  const __m512i even = MixLanes512(_mm512_and_si512(p, low), _mm512_and_si512(q, low), WE);
  const __m512i odd = MixLanes512(_mm512_srli_epi16(p, 8), _mm512_srli_epi16(q, 8), WO);
  return _mm512_or_si512(even, _mm512_slli_epi16(odd, 8));
}

PX_AVX512 __mmask64 FirstBytes(size_t n) { return n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1; }
PX_AVX512 __m512i Load64(const uint8_t* p, __mmask64 m) { return _mm512_maskz_loadu_epi8(m, p); }
PX_AVX512 void Store64(uint8_t* p, __mmask64 m, __m512i v) { _mm512_mask_storeu_epi8(p, m, v); }

// Every byte of n with one weight w (0..1023).
__attribute__((target("avx512f,avx512bw"))) void MixBytesAvx512(uint8_t* dst, const uint8_t* p, const uint8_t* q,
                                                                uint32_t w, size_t n) {
  const __m512i W = _mm512_set1_epi16(static_cast<int16_t>(w * 32));
  size_t i = 0;
  for (; i + 64 <= n; i += 64)
    _mm512_storeu_si512(dst + i, Mix64(_mm512_loadu_si512(p + i), _mm512_loadu_si512(q + i), W, W));
  if (i < n) {
    const __mmask64 m = FirstBytes(n - i);
    Store64(dst + i, m, Mix64(Load64(p + i, m), Load64(q + i, m), W, W));
  }
}

// Every byte of n with the weights WE and WO (32 w of each even and odd byte, padded to whole
// vectors).
__attribute__((target("avx512f,avx512bw"))) void MixBytesVaryingAvx512(uint8_t* dst, const uint8_t* p,
                                                                       const uint8_t* q, const int16_t* WE,
                                                                       const int16_t* WO, size_t n) {
  size_t i = 0;
  for (; i + 64 <= n; i += 64)
    _mm512_storeu_si512(dst + i, Mix64(_mm512_loadu_si512(p + i), _mm512_loadu_si512(q + i),
                                       _mm512_loadu_si512(WE + i / 2), _mm512_loadu_si512(WO + i / 2)));
  if (i < n) {
    const __mmask64 m = FirstBytes(n - i);
    Store64(dst + i, m, Mix64(Load64(p + i, m), Load64(q + i, m), _mm512_loadu_si512(WE + i / 2),
                              _mm512_loadu_si512(WO + i / 2)));
  }
}

// Every pixel of n blending Colour (3 bytes) towards row with weight w (0..1023): the colour
// repeats every 192 bytes.
__attribute__((target("avx512f,avx512bw"))) void MixColorAvx512(uint8_t* dst, const uint8_t* row,
                                                                const uint8_t* Colour, uint32_t w, size_t n) {
  const __m512i c = _mm512_set1_epi32(int32_t(Colour[0] | Colour[1] << 8 | Colour[2] << 16));
  const __m512i K[3] = {_mm512_shuffle_epi8(c, _mm512_load_si512(kMod3.Index)),
                        _mm512_shuffle_epi8(c, _mm512_load_si512(kMod3.Index + 64)),
                        _mm512_shuffle_epi8(c, _mm512_load_si512(kMod3.Index + 128))};
  const __m512i W = _mm512_set1_epi16(static_cast<int16_t>(w * 32));
  const size_t bytes = n * 3;
  size_t i = 0;
  for (; i + 192 <= bytes; i += 192)
    for (int k = 0; k < 3; ++k) {
      uint8_t* d = dst + i + 64 * k;
      _mm512_storeu_si512(d, Mix64(K[k], _mm512_loadu_si512(row + i + 64 * k), W, W));
    }
  for (int k = 0; i < bytes; i += 64, ++k) {
    const __mmask64 m = FirstBytes(bytes - i);
    Store64(dst + i, m, Mix64(K[k], Load64(row + i, m), W, W));
  }
}

// (p x (1024 - w) + q x w) shr 10 over n bytes, w in 0..1024.
inline void MixBytes(uint8_t* dst, const uint8_t* p, const uint8_t* q, uint32_t w, size_t n) {
  if (w >= 1024) {
    if (dst != q) std::memmove(dst, q, n);
    return;
  }
  if (HasAvx512()) return MixBytesAvx512(dst, p, q, w, n);
  size_t i = HasAvx2() ? MixBytesAvx2(dst, p, q, w, n) : 0;
  const uint32_t iw = 1024 - w;
  for (; i < n; ++i) dst[i] = static_cast<uint8_t>((p[i] * iw + q[i] * w) >> 10);
}

// (k x (1024 - w) + row x w) shr 10 over n pixels, w in 0..1024.
inline void MixWithColor(uint8_t* dst, const uint8_t* row, TBGR k, uint32_t w, size_t n) {
  if (w >= 1024) {
    if (dst != row) std::memmove(dst, row, n * 3);
    return;
  }
  const uint8_t colour[3] = {k.b, k.g, k.r};
  if (HasAvx512()) return MixColorAvx512(dst, row, colour, w, n);
  size_t i = HasAvx2() ? MixColorAvx2(dst, row, colour, w, n) : 0;
  const uint32_t iw = 1024 - w;
  const uint32_t kb = k.b * iw, kg = k.g * iw, kr = k.r * iw;
  for (; i < n; ++i) {
    dst[3 * i] = static_cast<uint8_t>((kb + row[3 * i] * w) >> 10);
    dst[3 * i + 1] = static_cast<uint8_t>((kg + row[3 * i + 1] * w) >> 10);
    dst[3 * i + 2] = static_cast<uint8_t>((kr + row[3 * i + 2] * w) >> 10);
  }
}

// Calls f(y) for every row of the table in the order their addresses ascend (a bottom-up picture
// from its last row): streams walked backwards row by row read about half as fast.
template <class F>
void ForEachRowAscending(const std::vector<uint8_t*>& Rows, F&& f) {
  const auto n = static_cast<int32_t>(Rows.size());
  if (n > 1 && Rows[n - 1] < Rows[0])
    for (int32_t y = n - 1; y >= 0; --y) f(y);
  else
    for (int32_t y = 0; y < n; ++y) f(y);
}

}  // namespace

void TPXTransitionEffects::DrawFades(int32_t s) {
  if (!RowsReady()) return;
  const TBGR k = BackgroundBGR(BackgroundColor);
  const size_t n = static_cast<size_t>(FrameWidth);
  ForEachRowAscending(FFrameRows, [&](int32_t y) {
    uint8_t* f = FFrameRows[y];
    switch (Transition) {
      case pxttCrossDissolve: MixBytes(f, FSourceRows[y], FTargetRows[y], s, n * 3); break;
      case pxttFadeOut: MixWithColor(f, FSourceRows[y], k, 1024 - s, n); break;
      case pxttFadeIn: MixWithColor(f, FTargetRows[y], k, s, n); break;
      default:
        if (s < 512)
          MixWithColor(f, FSourceRows[y], k, 1024 - 2 * s, n);
        else
          MixWithColor(f, FTargetRows[y], k, 2 * s - 1024, n);
        break;
    }
  });
}

void TPXTransitionEffects::DrawStraightWipe(int32_t s) {
  if (s == 0 || FFirstFrame) ResetToSource();
  TCanvas* F = CurrentFrame->Canvas();
  TBitmap* T = TargetShot.get();
  const int32_t W = FrameWidth, H = FrameHeight;
  TPoint a, b;
  switch (Transition) {
    case pxttLeftRight1: case pxttLeftRight2: {
      const int32_t x1 = (s * W) >> 10;
      Copy(F, 0, 0, x1, H, T, 0, 0);
      a = TPoint(x1, 0), b = TPoint(x1, H);
      break;
    }
    case pxttRightLeft1: case pxttRightLeft2: {
      const int32_t x0 = Nearest(W * (1024.0 - s) / 1024);
      Copy(F, x0, 0, Nearest(s * double(W) / 1024), H, T, x0, 0);
      a = TPoint(x0, 0), b = TPoint(x0, H);
      break;
    }
    case pxttUpDown1: case pxttUpDown2: {
      const int32_t y1 = Nearest(s * double(H) / 1024);
      Copy(F, 0, 0, W, y1, T, 0, 0);
      a = TPoint(0, y1), b = TPoint(W, y1);
      break;
    }
    default: {
      const int32_t y0 = Nearest(H * (1024.0 - s) / 1024);
      Copy(F, 0, y0, W, Nearest(s * double(H) / 1024), T, 0, y0);
      a = TPoint(0, y0), b = TPoint(W, y0);
      break;
    }
  }
  const auto t = static_cast<int32_t>(Transition);
  if (t % 2 == 0) {  // the "2" variants draw the moving edge
    F->Pen()->SetStyle(psSolid);
    F->Pen()->SetColor(AltStyle() ? TColor(0x808080) : TColor(0x0000FF));
    F->Pen()->SetWidth(AltStyle() ? 2 : 1);
    F->MoveTo(a.X, a.Y);
    F->LineTo(b.X, b.Y);
  }
}

void TPXTransitionEffects::DrawCornerSlide(int32_t s) {
  if (s == 0 || FFirstFrame) ResetToSource();
  const int32_t W = FrameWidth, H = FrameHeight;
  const int32_t dx = ((1024 - s) * W) >> 10, dy = ((1024 - s) * H) >> 10;
  int32_t x = dx, y = dy;
  if (Transition == pxttFromUpLeft || Transition == pxttFromBottomLeft) x = -dx;
  if (Transition == pxttFromUpLeft || Transition == pxttFromUpRight) y = -dy;
  Copy(CurrentFrame->Canvas(), x, y, W, H, TargetShot.get(), 0, 0);
}

void TPXTransitionEffects::DrawPush(int32_t s) {
  if (!RowsReady()) return;
  const int32_t W = FrameWidth, H = FrameHeight;
  const bool horizontal = Transition <= pxttMoveRightLeft2;
  const int32_t m =
      (Transition == pxttMoveLeftRight1 || Transition == pxttMoveLeftRight2 || Transition == pxttMoveUpDown1 ||
       Transition == pxttMoveUpDown2)
          ? (s * (horizontal ? W : H)) >> 10
          : ((1024 - s) * (horizontal ? W : H)) >> 10;
  if (horizontal) {
    ForEachRowAscending(FFrameRows, [&](int32_t y) {
      uint8_t* f = FFrameRows[y];
      const uint8_t* S = FSourceRows[y];
      const uint8_t* T = FTargetRows[y];
      const size_t left = size_t(m) * 3, right = size_t(W - m) * 3;
      switch (Transition) {
        case pxttMoveLeftRight1: std::memcpy(f, T + right, left); std::memcpy(f + left, S, right); break;
        case pxttMoveLeftRight2: std::memcpy(f, T, left); std::memcpy(f + left, S, right); break;
        case pxttMoveRightLeft1: std::memcpy(f, S + right, left); std::memcpy(f + left, T, right); break;
        default: std::memcpy(f, S, left); std::memcpy(f + left, T, right); break;
      }
    });
    return;
  }
  const size_t bytes = size_t(W) * 3;
  ForEachRowAscending(FFrameRows, [&](int32_t y) {
    const uint8_t* from = nullptr;
    switch (Transition) {
      case pxttMoveUpDown1: from = y < m ? FTargetRows[H - m + y] : FSourceRows[y - m]; break;
      case pxttMoveUpDown2: from = y < m ? FTargetRows[y] : FSourceRows[y - m]; break;
      case pxttMoveDownUp1: from = y < m ? FSourceRows[H - m + y] : FTargetRows[y - m]; break;
      default: from = y < m ? FSourceRows[H - m + y] : FTargetRows[y]; break;
    }
    std::memcpy(FFrameRows[y], from, bytes);
  });
}

void TPXTransitionEffects::DrawRandomPoints(int32_t s) {
  if (!RowsReady()) return;
  const int32_t W = FrameWidth, H = FrameHeight;
  if (s == 0 || FFirstFrame)
    for (int32_t y = 0; y < H; ++y) std::memcpy(FFrameRows[y], FSourceRows[y], size_t(W) * 3);
  if (s < 1) return;
  const int32_t total = Nearest(double(W) * s * (s / 180.0) / 1024);
  const int32_t n = total - FDoneCount;
  FDoneCount = total;
  const int32_t extra = AltStyle() ? 5 : 0;
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* f = FFrameRows[y];
    const uint8_t* t = FTargetRows[y];
    for (int32_t i = 0; i < n; ++i) {
      const int32_t x = Random(W);
      const int32_t last = std::min(W - 1, x + extra);
      std::memcpy(f + size_t(x) * 3, t + size_t(x) * 3, size_t(last - x + 1) * 3);
    }
  }
}

void TPXTransitionEffects::DrawRandomBoxes(int32_t s) {
  if (s == 0 || FFirstFrame) ResetToSource();
  if (s == 0) return;
  const int32_t W = FrameWidth, H = FrameHeight;
  const int32_t b = AltStyle() ? 16 : 8;
  const int32_t total = Nearest(double((W * int64_t(H)) / (b * b)) * s * (s / 180.0) / 1024);
  const int32_t n = total - FDoneCount;
  FDoneCount = total;
  TCanvas* F = CurrentFrame->Canvas();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = Random(W) & ~7, y = Random(H) & ~7;
    // Boxes that reach past an edge are clipped to the frame.
    Copy(F, x, y, std::min(b, W - x), std::min(b, H - y), TargetShot.get(), x, y);
  }
}

void TPXTransitionEffects::DrawCenter(int32_t s) {
  TCanvas* F = CurrentFrame->Canvas();
  const uint32_t W = FrameWidth, H = FrameHeight;
  const bool grow = Transition == pxttCenter1 || Transition == pxttCenterZoom1;
  if (grow) {
    if (s == 0 || FFirstFrame) ResetToSource();
  } else {
    Copy(F, 0, 0, W, H, TargetShot.get(), 0, 0);
  }
  const uint32_t q = grow ? s : 1024 - s;
  const auto x = int32_t(W / 2 - ((q * (W / 2)) >> 10)), y = int32_t(H / 2 - ((q * (H / 2)) >> 10));
  const auto w = int32_t((q * W) >> 10), h = int32_t((q * H) >> 10);
  TBitmap* from = grow ? TargetShot.get() : SourceShot.get();
  if (Transition == pxttCenter1 || Transition == pxttCenter2)
    Copy(F, x, y, w, h, from, x, y);
  else
    Stretch(F, x, y, w, h, from, 0, 0, W, H);
}

void TPXTransitionEffects::SoftWipeColumns(int32_t s, bool Forward) {
  if (!RowsReady()) return;
  const int32_t W = FrameWidth;
  // A band of at least one pixel keeps the weights within 0..1024 on narrow frames.
  const int32_t b = std::max(1, AltStyle() ? W / 4 : W / 8);
  const int32_t f = MulDiv(b + W, Forward ? s : 1024 - s, 1024);
  // The weights fall from 1024 (target) through the band to 0 (source) along the columns: copy
  // the ends and blend only the band.
  std::vector<uint32_t> weight(W);
  for (int32_t j = 0; j < W; ++j) weight[j] = j > f ? 0 : std::min(1024, MulDiv(1024, f - j, b));
  int32_t j1 = 0, j2 = W;
  while (j1 < W && weight[j1] >= 1024) ++j1;
  while (j2 > j1 && weight[j2 - 1] == 0) --j2;
  const size_t band = size_t(j2 - j1) * 3, head = size_t(j1) * 3, tail = size_t(W - j2) * 3;
  // With AVX-512, 32 w of the even and of the odd band bytes, padded to whole vectors.
  const bool wide = HasAvx512();
  std::vector<int16_t> even(wide ? (band + 63) / 64 * 32 : 0), odd(even.size());
  for (size_t i = 0; i < band; ++i) (i % 2 ? odd : even)[i / 2] = static_cast<int16_t>(weight[j1 + i / 3] * 32);
  // Else with AVX2, 32 w per band byte in the lane order of the 32-byte blend; the rest byte by
  // byte.
  const bool simd = !wide && HasAvx2();
  std::vector<int16_t> lanes(simd ? band / 32 * 32 : 0);
  for (size_t c = 0; c < lanes.size(); c += 32)
    for (size_t k = 0; k < 32; ++k) {
      const size_t byte = c + (k < 16 ? (k < 8 ? k : k + 8) : (k < 24 ? k - 8 : k));
      lanes[c + k] = static_cast<int16_t>(weight[j1 + byte / 3] * 32);
    }
  ForEachRowAscending(FFrameRows, [&](int32_t y) {
    uint8_t* d = FFrameRows[y];
    const uint8_t* p = Forward ? FSourceRows[y] : FTargetRows[y];
    const uint8_t* q = Forward ? FTargetRows[y] : FSourceRows[y];
    if (head) std::memmove(d, q, head);
    size_t i = 0;
    if (wide) MixBytesVaryingAvx512(d + head, p + head, q + head, even.data(), odd.data(), band), i = band;
    if (simd) i = MixBytesVaryingAvx2(d + head, p + head, q + head, lanes.data(), band);
    for (; i < band; ++i) {
      const uint32_t w = weight[j1 + i / 3];
      d[head + i] = static_cast<uint8_t>((p[head + i] * (1024 - w) + q[head + i] * w) >> 10);
    }
    if (tail) std::memmove(d + head + band, p + head + band, tail);
  });
}

void TPXTransitionEffects::SoftWipeRows(int32_t s, bool Forward) {
  if (!RowsReady()) return;
  const int32_t H = FrameHeight;
  const int32_t b = std::max(1, AltStyle() ? H / 4 : H / 8);
  const int32_t f = MulDiv(b + H, Forward ? s : 1024 - s, 1024);
  ForEachRowAscending(FFrameRows, [&](int32_t i) {
    const uint32_t w = i > f ? 0 : std::min(1024, MulDiv(1024, f - i, b));
    const uint8_t* p = Forward ? FSourceRows[i] : FTargetRows[i];
    const uint8_t* q = Forward ? FTargetRows[i] : FSourceRows[i];
    MixBytes(FFrameRows[i], p, q, w, size_t(FrameWidth) * 3);
  });
}

void TPXTransitionEffects::ShadeBand(int32_t e, int32_t s, bool Forward) {
  const int32_t g = s >= 512 ? std::min(1024, Nearest(1024.0 - s + 512)) : std::min(1024, Nearest(s + 512.0));
  const TBGR k = BackgroundBGR(BackgroundColor);
  const int32_t W = CurrentFrame->Width(), H = CurrentFrame->Height();
  int32_t from = 0, to = 0;  // shaded columns [from, to)
  if (Forward)
    s < 512 ? (from = e + 1, to = W) : (from = 0, to = e);
  else
    s < 512 ? (from = 0, to = e + 1) : (from = e, to = W);
  from = std::max(from, 0);
  to = std::min(to, W);
  if (g < 1024 && from < to)
    for (int32_t y = 0; y < H; ++y) {
      auto* row = static_cast<uint8_t*>(CurrentFrame->ScanLine(y)) + size_t(from) * 3;
      MixWithColor(row, row, k, g, size_t(to - from));
    }
  TCanvas* F = CurrentFrame->Canvas();
  F->MoveTo(e, 0);
  F->LineTo(e, H);
}

void TPXTransitionEffects::PageFlip(int32_t s, bool Forward) {
  TCanvas* F = CurrentFrame->Canvas();
  TBitmap* S = SourceShot.get();
  TBitmap* T = TargetShot.get();
  const int32_t W = CurrentFrame->Width(), H = CurrentFrame->Height();
  if (s == 0 || FFirstFrame) Stretch(F, 0, 0, W, H, S, 0, 0, W, H);
  if (s == 0) return;
  SetStretchBltMode(F->Handle(), HALFTONE);
  F->Pen()->SetColor(clBlack);
  F->Pen()->SetWidth(1);
  F->Pen()->SetStyle(psSolid);
  const int32_t h = W / 2;
  int32_t e = 0;
  if (Forward) {
    Copy(F, h, 0, W - h, H, T, h, 0);
    if (s > 512) {
      const int32_t w = MulDiv(W, s - 512, 512);
      if (!AltStyle()) Copy(F, 0, 0, h, H, S, 0, 0);
      Stretch(F, h - w / 2, 0, w / 2, H, T, 0, 0, h, H);
      e = h - w / 2;
    } else {
      const int32_t b = MulDiv(W, 512 - s, 1024);
      Stretch(F, h, 0, b, H, S, h, 0, W - h, H);
      e = h + b;
    }
  } else {
    Copy(F, 0, 0, h, H, T, 0, 0);
    if (s > 512) {
      const int32_t w = MulDiv(W, s - 512, 512);
      Copy(F, h, 0, W - h, H, S, h, 0);
      Stretch(F, h, 0, w / 2, H, T, h, 0, W - h, H);
      e = h + w / 2;
    } else {
      e = MulDiv(W, s, 1024);
      Stretch(F, e, 0, h - e, H, S, 0, 0, h, H);
    }
  }
  if (!AltStyle()) ShadeBand(e, s, Forward);
}

void TPXTransitionEffects::PageFlip3D(int32_t s, bool Forward) {
  TCanvas* F = CurrentFrame->Canvas();
  TBitmap* S = SourceShot.get();
  TBitmap* T = TargetShot.get();
  const int32_t W = CurrentFrame->Width(), H = CurrentFrame->Height();
  if (s == 0 || FFirstFrame) Stretch(F, 0, 0, W, H, S, 0, 0, W, H);
  if (s == 0) return;
  const int32_t n = s > 512 ? 1024 - s : s;
  const int32_t a = MulDiv(H, n, 5120), b = a / 2, h = W / 2;
  F->Brush()->SetStyle(bsSolid);
  F->Brush()->SetColor(BackgroundColor);
  F->FillRect(TRect(0, 0, W, H));
  SetStretchBltMode(F->Handle(), HALFTONE);
  F->Pen()->SetColor(clBlack);
  F->Pen()->SetWidth(1);
  F->Pen()->SetStyle(psSolid);
  // The halves as pictures of their own (inclusive rectangles), mapped onto F.
  auto LS = TPXBitmap::CreateFromTBitmapRect(S, TRect(0, 0, h - 1, H - 1));
  auto RS = TPXBitmap::CreateFromTBitmapRect(S, TRect(h, 0, W - 1, H - 1));
  auto LT = TPXBitmap::CreateFromTBitmapRect(T, TRect(0, 0, h - 1, H - 1));
  auto RT = TPXBitmap::CreateFromTBitmapRect(T, TRect(h, 0, W - 1, H - 1));
  TPXBitmap frame;
  frame.AttachTBitmap(CurrentFrame.get(), false);
  auto Map = [&](TPXBitmap* piece, TPoint p1, TPoint p2, TPoint p3, TPoint p4) {
    if (piece->Width() < 1 || piece->Height() < 1) return;
    MapQuadToQuad(piece, &frame, p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y, p4.X, p4.Y, -1, -1, true, 255);
  };
  int32_t d = 0, e = 0;
  if (Forward) {
    Map(LS.get(), {b, b}, {h, a}, {h, H - a}, {b, H - b});
    Map(RT.get(), {h, a}, {W - b, b}, {W - b, H - b}, {h, H - a});
    if (s > 512) {
      d = MulDiv(W, s - 512, 512) / 2;
      Map(LT.get(), {h - d, 0}, {h, a}, {h, H - a}, {h - d, H});
      e = h - d;
    } else {
      d = MulDiv(W, 512 - s, 1024);
      Map(RS.get(), {h, a}, {h + d, 0}, {h + d, H}, {h, H - a});
      e = h + d;
    }
  } else {
    Map(LT.get(), {b, 0}, {h, a}, {h, H - a}, {b, H});
    Map(RS.get(), {h, a}, {W - b, 0}, {W - b, H}, {h, H - a});
    if (s > 512) {
      d = MulDiv(W, s - 512, 512) / 2;
      Map(RT.get(), {h, a}, {h + d, 0}, {h + d, H}, {h, H - a});
      e = h + d;
    } else {
      d = MulDiv(W, s, 1024);
      Map(LS.get(), {d, 0}, {h, a}, {h, H - a}, {d, H});
      e = d;
    }
  }
  ShadeBand(e, s, Forward);
  if (!AltStyle())
    BlendRectWithColor(F->Handle(), TRect(h, 0, h + 1, H), BackgroundColor, uint8_t(MulDiv(n, 255, 1024)));
}

TPXBitmap* TPXTransitionEffects::CubeFace(std::unique_ptr<TPXBitmap>& W, TBitmap* B) {
  if (!W || W->Width() != B->Width() || W->Height() != B->Height()) W = std::make_unique<TPXBitmap>();
  W->AttachTBitmap(B, false);
  return W.get();
}

void TPXTransitionEffects::CubeRotate(int32_t s) {
  TCanvas* F = CurrentFrame->Canvas();
  TBitmap* S = SourceShot.get();
  TBitmap* T = TargetShot.get();
  const int32_t W = CurrentFrame->Width(), H = CurrentFrame->Height();
  const bool perspective = Transition >= pxttCubeRotateFromLeft2;
  const auto base = static_cast<TPXTransitionType>(static_cast<int32_t>(Transition) -
                                                   (perspective ? int32_t(pxttCubeRotateFromLeft2) - int32_t(pxttCubeRotateFromLeft) : 0));
  const bool columns = base == pxttCubeRotateFromLeft || base == pxttCubeRotateFromRight;
  const bool rising = base == pxttCubeRotateFromLeft || base == pxttCubeRotateFromTop;
  int32_t e = columns ? (W < H ? MulDiv(MulDiv(H, s, 1024), W, H) : MulDiv(W, s, 1024))
                      : (W < H ? MulDiv(H, s, 1024) : MulDiv(MulDiv(W, s, 1024), H, W));
  if (!rising) e = (columns ? W : H) - e;
  if (!perspective) {
    TBitmap* first = rising ? T : S;   // left or top part
    TBitmap* second = rising ? S : T;  // the other part
    if (columns) {
      Stretch(F, 0, 0, e, H, first, 0, 0, W, H);
      Stretch(F, e, 0, W - e, H, second, 0, 0, W, H);
    } else {
      Stretch(F, 0, 0, W, e, first, 0, 0, W, H);
      Stretch(F, 0, e, W, H - e, second, 0, 0, W, H);
    }
  } else {
    F->Brush()->SetStyle(bsSolid);
    F->Brush()->SetColor(BackgroundColor);
    F->FillRect(TRect(0, 0, W, H));
    SetStretchBltMode(F->Handle(), HALFTONE);
    TPXBitmap* src = CubeFace(FCubeSource, S);
    TPXBitmap* dst = CubeFace(FCubeFrame, CurrentFrame.get());
    TPXBitmap* tgt = CubeFace(FCubeTarget, T);
    // The faces are copied, not blended: a blend at 255 / 256 would leave the turned-in face a
    // shade short of the target at the end.
    auto Map = [&](TPXBitmap* face, TPoint p1, TPoint p2, TPoint p3, TPoint p4) {
      MapQuadToQuad(face, dst, p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y, p4.X, p4.Y, -1, -1, false, 255);
    };
    switch (base) {
      case pxttCubeRotateFromLeft: {
        const int32_t a = MulDiv(H, 1024 - s, 4096), r = MulDiv(H, s, 4096);
        Map(tgt, {0, a}, {e, 0}, {e, H}, {0, H - a});
        Map(src, {e, 0}, {W, r}, {W, H - r}, {e, H});
        break;
      }
      case pxttCubeRotateFromRight: {
        const int32_t a = MulDiv(H, s, 4096), r = MulDiv(H, 1024 - s, 4096);
        Map(src, {0, a}, {e, 0}, {e, H}, {0, H - a});
        Map(tgt, {e, 0}, {W, r}, {W, H - r}, {e, H});
        break;
      }
      case pxttCubeRotateFromTop: {
        const int32_t a = MulDiv(W, 1024 - s, 4096), r = MulDiv(W, s, 4096);
        Map(tgt, {a, 0}, {W - a, 0}, {W, e}, {0, e});
        Map(src, {0, e}, {W, e}, {W - r, H}, {r, H});
        break;
      }
      default: {
        const int32_t a = MulDiv(W, s, 4096), r = MulDiv(W, 1024 - s, 4096);
        Map(src, {a, 0}, {W - a, 0}, {W, e}, {0, e});
        Map(tgt, {0, e}, {W, e}, {W - r, H}, {r, H});
        break;
      }
    }
  }
  if (!AltStyle()) ShadeCubeFaces(!columns, rising, e, s);
}

void TPXTransitionEffects::ShadeCubeFaces(bool Rows, bool Rising, int32_t e, int32_t s) {
  const int32_t u = std::min(1024, Nearest(s + 256.0 + 2.0 / 3)),
                v = std::min(1024, Nearest(1024.0 - s + 256.0 + 2.0 / 3));
  const uint32_t before = Rising ? u : v, after = Rising ? v : u;
  const TBGR k = BackgroundBGR(BackgroundColor);
  const int32_t W = CurrentFrame->Width(), H = CurrentFrame->Height();
  const int32_t cut = std::clamp(e, 0, Rows ? H : W);
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(CurrentFrame->ScanLine(y));
    if (Rows) {
      MixWithColor(row, row, k, y < cut ? before : after, size_t(W));
    } else {
      MixWithColor(row, row, k, before, size_t(cut));
      MixWithColor(row + size_t(cut) * 3, row + size_t(cut) * 3, k, after, size_t(W - cut));
    }
  }
}
