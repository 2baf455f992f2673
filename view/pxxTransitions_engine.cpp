// The effects the transition object draws itself on its three frames: fades, straight wipes,
// corner slides, pushes, random points and boxes, centre wipes and zooms, soft wipes, page flips
// and cube rotations. Steps arrive clamped to 0..1024.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <immintrin.h>

#include "core/pxkernels_geometry.h"
#include "core/pxxBitmaps.h"
#include "platform/gdi/BlitRows.h"
#include "platform/rtl/CpuFeatures.h"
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
  const TCpuFeatures& cpu = CpuFeatures();
  if (cpu.AVX512BW) return MixBytesAvx512(dst, p, q, w, n);
  size_t i = cpu.AVX2 ? MixBytesAvx2(dst, p, q, w, n) : 0;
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
  const TCpuFeatures& cpu = CpuFeatures();
  if (cpu.AVX512BW) return MixColorAvx512(dst, row, colour, w, n);
  size_t i = cpu.AVX2 ? MixColorAvx2(dst, row, colour, w, n) : 0;
  const uint32_t iw = 1024 - w;
  const uint32_t kb = k.b * iw, kg = k.g * iw, kr = k.r * iw;
  for (; i < n; ++i) {
    dst[3 * i] = static_cast<uint8_t>((kb + row[3 * i] * w) >> 10);
    dst[3 * i + 1] = static_cast<uint8_t>((kg + row[3 * i + 1] * w) >> 10);
    dst[3 * i + 2] = static_cast<uint8_t>((kr + row[3 * i + 2] * w) >> 10);
  }
}

// ---------------------------------------------------------------------------------------------
// Frame rows written onto the owner's canvas in the same pass. With AVX-512 VBMI the row effects
// write each row of CurrentFrame and its pixels widened to the canvas's 32 bits (blue, green,
// red, 0: what the blit of the frame stores) from the same registers, so the frame is not read
// back; the canvas, which the next frames do not read, goes past the caches with streaming stores
// and leaves them to the source and target pictures that every frame reads again.

bool HasRowOut() {
  const TCpuFeatures& cpu = CpuFeatures();
  return cpu.AVX512BW && cpu.AVX512VBMI;
}

#define PX_ROWOUT __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline

// Byte indices that spread 64 pixels of 3 bytes (vectors v0, v1, v2) over four vectors of 4-byte
// pixels: vector 0 and 1 from the pair v0:v1, vector 2 from v1:v2, vector 3 from v2 alone.
struct TSpreadTable {
  alignas(64) uint8_t Index[4][64];
  constexpr TSpreadTable() : Index() {
    for (int v = 0; v < 4; ++v)
      for (int k = 0; k < 64; ++k)
        Index[v][k] = k % 4 == 3 ? 0 : static_cast<uint8_t>(v * 48 + k / 4 * 3 + k % 4 - (v < 2 ? 0 : (v - 1) * 64));
  }
};
constexpr TSpreadTable kSpread;
constexpr __mmask64 kColourBytes = 0x7777777777777777ull;

// The first n bytes of a vector (none for n <= 0).
PX_ROWOUT __mmask64 Bytes(int64_t n) { return n >= 64 ? ~__mmask64(0) : n <= 0 ? 0 : (__mmask64(1) << n) - 1; }

// A vector of p, the line Ahead bytes on asked for along with a whole one (the same place in the
// next row the loop visits: the prefetchers start over at each row, and rows made of pieces of
// two pictures leave them little to follow).
template <bool Full>
PX_ROWOUT __m512i Ld(const uint8_t* p, __mmask64 k, intptr_t Ahead) {
  if constexpr (Full) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + Ahead), _MM_HINT_T0);
    return _mm512_loadu_si512(p);
  } else {
    return _mm512_maskz_loadu_epi8(k, p);
  }
}

// What a row segment's pixels are: Get gives the vector of bytes i .. i + 63 (K: those it needs),
// vector J of three from a whole pixel on.
struct TCopyPixels {
  const uint8_t* S;
  intptr_t Ahead;
  template <bool Full, int J>
  PX_ROWOUT __m512i Get(size_t i, __mmask64 K) const { return Ld<Full>(S + i, K, Ahead); }
};
struct TMixPixels {  // P towards Q with one weight, W = 32 w
  const uint8_t *P, *Q;
  intptr_t Ahead;
  __m512i W;
  template <bool Full, int J>
  PX_ROWOUT __m512i Get(size_t i, __mmask64 K) const {
    return Mix64(Ld<Full>(P + i, K, Ahead), Ld<Full>(Q + i, K, Ahead), W, W);
  }
};
struct TColourPixels {  // a colour towards Row, W = 32 w; C[J]: the colour's bytes from byte 64 J on
  const uint8_t* Row;
  intptr_t Ahead;
  __m512i C[3];
  __m512i W;
  template <bool Full, int J>
  PX_ROWOUT __m512i Get(size_t i, __mmask64 K) const { return Mix64(C[J], Ld<Full>(Row + i, K, Ahead), W, W); }
};
// Q before byte QEnd, P from byte PFrom, and between them P towards Q with the weights (32 w) of
// bytes 2k in E[k] and of bytes 2k + 1 in O[k] (0 from PFrom on).
struct TWipePixels {
  const uint8_t *P, *Q;
  intptr_t Ahead;
  const int16_t *E, *O;
  size_t QEnd, PFrom;
  template <bool Full, int J>
  PX_ROWOUT __m512i Get(size_t i, __mmask64 K) const {
    if (i + 64 <= QEnd) return Ld<Full>(Q + i, K, Ahead);
    if (i >= PFrom) return Ld<Full>(P + i, K, Ahead);
    const __m512i q = Ld<Full>(Q + i, K, Ahead);
    // The even bytes of a vector from an odd byte on are odd bytes of the row.
    const int16_t* we = i % 2 ? O + i / 2 : E + i / 2;
    const int16_t* wo = i % 2 ? E + i / 2 + 1 : O + i / 2;
    const __m512i v = Mix64(Ld<Full>(P + i, K, Ahead), q, _mm512_loadu_si512(we), _mm512_loadu_si512(wo));
    return i < QEnd ? _mm512_mask_blend_epi8(Bytes(int64_t(QEnd - i)), v, q) : v;
  }
};

// Where the 64-pixel steps put their four canvas vectors (pixels i .. i + 63 at c = C + 4 i).
struct TCanvasStreamed {  // c is 64-byte aligned
  PX_ROWOUT void Put(uint8_t* c, __m512i c0, __m512i c1, __m512i c2, __m512i c3) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(c), c0);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(c + 64), c1);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(c + 128), c2);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(c + 192), c3);
  }
  PX_ROWOUT void End(uint8_t*) {}
};
// c lies R pixels (1..15) past a 64-byte boundary: each aligned line takes the last R pixels of
// one vector and the first 16 - R of the next (Idx), so the stores still stream; the line the
// first step starts in and the one the last ends in are stored under masks.
struct TCanvasShifted {
  unsigned R;
  __m512i Idx, Prev = _mm512_setzero_si512();
  bool First = true;
  PX_ROWOUT __m512i Join(__m512i a, __m512i b) const { return _mm512_permutex2var_epi32(a, Idx, b); }
  PX_ROWOUT void Put(uint8_t* c, __m512i c0, __m512i c1, __m512i c2, __m512i c3) {
    uint8_t* line = c - 4 * R;
    if (First) _mm512_mask_storeu_epi32(line, static_cast<__mmask16>(0xFFFFu << R), Join(Prev, c0));
    else _mm512_stream_si512(reinterpret_cast<__m512i*>(line), Join(Prev, c0));
    _mm512_stream_si512(reinterpret_cast<__m512i*>(line + 64), Join(c0, c1));
    _mm512_stream_si512(reinterpret_cast<__m512i*>(line + 128), Join(c1, c2));
    _mm512_stream_si512(reinterpret_cast<__m512i*>(line + 192), Join(c2, c3));
    Prev = c3;
    First = false;
  }
  // c: past the last step.
  PX_ROWOUT void End(uint8_t* c) {
    if (!First) _mm512_mask_storeu_epi32(c - 4 * R, static_cast<__mmask16>((1u << R) - 1), Join(Prev, Prev));
  }
};
struct TCanvasPlain {  // rows that are not 4-byte aligned
  PX_ROWOUT void Put(uint8_t* c, __m512i c0, __m512i c1, __m512i c2, __m512i c3) {
    _mm512_storeu_si512(c, c0);
    _mm512_storeu_si512(c + 64, c1);
    _mm512_storeu_si512(c + 128, c2);
    _mm512_storeu_si512(c + 192, c3);
  }
  PX_ROWOUT void End(uint8_t*) {}
};

// The four vectors of 4-byte pixels (a 0 fourth byte) of 64 pixels of 3 bytes in v0, v1, v2.
PX_ROWOUT void Spread(__m512i v0, __m512i v1, __m512i v2, __m512i& c0, __m512i& c1, __m512i& c2, __m512i& c3) {
  c0 = _mm512_maskz_permutex2var_epi8(kColourBytes, v0, _mm512_load_si512(kSpread.Index[0]), v1);
  c1 = _mm512_maskz_permutex2var_epi8(kColourBytes, v0, _mm512_load_si512(kSpread.Index[1]), v1);
  c2 = _mm512_maskz_permutex2var_epi8(kColourBytes, v1, _mm512_load_si512(kSpread.Index[2]), v2);
  c3 = _mm512_maskz_permutexvar_epi8(kColourBytes, _mm512_load_si512(kSpread.Index[3]), v2);
}

// m pixels (below 64) from pixel i to the frame row F (unless null) and the canvas row C, under
// masks.
template <class TPixels>
PX_ROWOUT void OutPart(uint8_t* F, uint8_t* C, size_t i, int64_t m, const TPixels& Px) {
  const __mmask64 k0 = Bytes(3 * m), k1 = Bytes(3 * m - 64), k2 = Bytes(3 * m - 128);
  const size_t b = 3 * i;
  const __m512i v0 = Px.template Get<false, 0>(b, k0), v1 = Px.template Get<false, 1>(b + 64, k1),
                v2 = Px.template Get<false, 2>(b + 128, k2);
  if (F) {
    _mm512_mask_storeu_epi8(F + b, k0, v0);
    _mm512_mask_storeu_epi8(F + b + 64, k1, v1);
    _mm512_mask_storeu_epi8(F + b + 128, k2, v2);
  }
  __m512i c0, c1, c2, c3;
  Spread(v0, v1, v2, c0, c1, c2, c3);
  uint8_t* c = C + 4 * i;
  _mm512_mask_storeu_epi8(c, Bytes(4 * m), c0);
  _mm512_mask_storeu_epi8(c + 64, Bytes(4 * m - 64), c1);
  _mm512_mask_storeu_epi8(c + 128, Bytes(4 * m - 128), c2);
  _mm512_mask_storeu_epi8(c + 192, Bytes(4 * m - 192), c3);
}

// The 64-pixel steps from pixel i while whole steps remain; returns the pixel after them.
template <class TPixels, class TCanvas>
PX_ROWOUT size_t OutSteps(uint8_t* F, uint8_t* C, size_t i, size_t n, const TPixels& Px, TCanvas Canvas) {
  const __mmask64 all = ~__mmask64(0);
  for (; i + 64 <= n; i += 64) {
    const size_t b = 3 * i;
    const __m512i v0 = Px.template Get<true, 0>(b, all), v1 = Px.template Get<true, 1>(b + 64, all),
                  v2 = Px.template Get<true, 2>(b + 128, all);
    if (F) {
      _mm512_storeu_si512(F + b, v0);
      _mm512_storeu_si512(F + b + 64, v1);
      _mm512_storeu_si512(F + b + 128, v2);
    }
    __m512i c0, c1, c2, c3;
    Spread(v0, v1, v2, c0, c1, c2, c3);
    Canvas.Put(C + 4 * i, c0, c1, c2, c3);
  }
  Canvas.End(C + 4 * i);
  return i;
}

// n pixels of Px to the frame row F (unless null) and the canvas row C. A: the start of the
// row of 3-byte pixels that decides where the steps start (the frame row, or where they come from).
template <class TPixels>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void RowOut(uint8_t* F, uint8_t* C, size_t n,
                                                                    const TPixels& Px, const uint8_t* A) {
  // The steps start at the first pixel whose bytes begin a cache line (3 x 43 = 1 mod 64), so
  // their loads and stores of 3-byte pixels do not straddle lines.
  const size_t head = std::min<size_t>(n, (64 - reinterpret_cast<uintptr_t>(A) % 64) % 64 * 43 % 64);
  if (head) OutPart(F, C, 0, int64_t(head), Px);
  size_t i = head;
  if (i + 64 <= n) {
    const auto c = reinterpret_cast<uintptr_t>(C + 4 * i);
    if (c % 4) {
      i = OutSteps(F, C, i, n, Px, TCanvasPlain{});
    } else if (c % 64 == 0) {
      i = OutSteps(F, C, i, n, Px, TCanvasStreamed{});
    } else {
      const unsigned r = c % 64 / 4;
      alignas(64) int32_t idx[16];
      for (unsigned k = 0; k < 16; ++k) idx[k] = int32_t(k + 16 - r);
      i = OutSteps(F, C, i, n, Px, TCanvasShifted{r, _mm512_load_si512(idx)});
    }
  }
  if (i < n) OutPart(F, C, i, int64_t(n - i), Px);
}

// The row writers below write n pixels to the frame row f and, unless c is null, to the canvas
// row c; ahead: the bytes from each source row to the one the next call reads.

// A copy of s (s may be f: nothing to copy).
void OutCopy(uint8_t* f, uint8_t* c, const uint8_t* s, size_t n, intptr_t ahead) {
  if (c) return RowOut(f == s ? nullptr : f, c, n, TCopyPixels{s, ahead}, f);
  if (f != s) std::memmove(f, s, n * 3);
}

// MixBytes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void OutMix(uint8_t* f, uint8_t* c, const uint8_t* p,
                                                                   const uint8_t* q, uint32_t w, size_t n,
                                                                   intptr_t ahead) {
  if (!c) return MixBytes(f, p, q, w, n * 3);
  if (w >= 1024) return OutCopy(f, c, q, n, ahead);
  RowOut(f, c, n, TMixPixels{p, q, ahead, _mm512_set1_epi16(static_cast<int16_t>(w * 32))}, f);
}

// MixWithColor.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void OutMixColor(uint8_t* f, uint8_t* c, const uint8_t* row,
                                                                        TBGR k, uint32_t w, size_t n,
                                                                        intptr_t ahead) {
  if (!c) return MixWithColor(f, row, k, w, n);
  if (w >= 1024) return OutCopy(f, c, row, n, ahead);
  const __m512i v = _mm512_set1_epi32(int32_t(k.b | k.g << 8 | k.r << 16));
  TColourPixels px{row, ahead, {}, _mm512_set1_epi16(static_cast<int16_t>(w * 32))};
  for (int j = 0; j < 3; ++j) px.C[j] = _mm512_shuffle_epi8(v, _mm512_load_si512(kMod3.Index + 64 * j));
  RowOut(f, c, n, px, f);
}

// TWipePixels of p and q (bytes qEnd and pFrom) onto the canvas row c.
void OutWipe(uint8_t* f, uint8_t* c, const uint8_t* p, const uint8_t* q, const int16_t* even, const int16_t* odd,
             size_t qEnd, size_t pFrom, size_t n, intptr_t ahead) {
  RowOut(f, c, n, TWipePixels{p, q, ahead, even, odd, qEnd, pFrom}, f);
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

// The bytes from one row of the table to the next in that order (the pictures' rows are one block).
intptr_t RowStep(const std::vector<uint8_t*>& Rows) { return Rows.size() > 1 ? std::abs(Rows[1] - Rows[0]) : 0; }

}  // namespace

void TPXTransitionEffects::DrawFades(int32_t s) {
  if (!RowsReady()) return;
  const TBGR k = BackgroundBGR(BackgroundColor);
  const size_t n = static_cast<size_t>(FrameWidth);
  const intptr_t a = RowStep(FFrameRows);
  ForEachRowAscending(FFrameRows, [&](int32_t y) {
    uint8_t* f = FFrameRows[y];
    uint8_t* c = CanvasRow(y);
    switch (Transition) {
      case pxttCrossDissolve: OutMix(f, c, FSourceRows[y], FTargetRows[y], s, n, a); break;
      case pxttFadeOut: OutMixColor(f, c, FSourceRows[y], k, 1024 - s, n, a); break;
      case pxttFadeIn: OutMixColor(f, c, FTargetRows[y], k, s, n, a); break;
      default:
        if (s < 512)
          OutMixColor(f, c, FSourceRows[y], k, 1024 - 2 * s, n, a);
        else
          OutMixColor(f, c, FTargetRows[y], k, 2 * s - 1024, n, a);
        break;
    }
  });
}

void TPXTransitionEffects::DrawStraightWipe(int32_t s) {
  if (s == 0 || FFirstFrame) ResetToSource();
  TCanvas* F = CurrentFrame->Canvas();
  TBitmap* T = TargetShot.get();
  const int32_t W = FrameWidth, H = FrameHeight;
  // The target's area at (x, y); the "1" variants copy it straight onto the canvas rows where
  // they can.
  auto copy = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!CopyAreaOut(T, FTargetRows, x, y, w, h, x, y)) Copy(F, x, y, w, h, T, x, y);
  };
  TPoint a, b;
  switch (Transition) {
    case pxttLeftRight1: case pxttLeftRight2: {
      const int32_t x1 = (s * W) >> 10;
      copy(0, 0, x1, H);
      a = TPoint(x1, 0), b = TPoint(x1, H);
      break;
    }
    case pxttRightLeft1: case pxttRightLeft2: {
      const int32_t x0 = Nearest(W * (1024.0 - s) / 1024);
      copy(x0, 0, Nearest(s * double(W) / 1024), H);
      a = TPoint(x0, 0), b = TPoint(x0, H);
      break;
    }
    case pxttUpDown1: case pxttUpDown2: {
      const int32_t y1 = Nearest(s * double(H) / 1024);
      copy(0, 0, W, y1);
      a = TPoint(0, y1), b = TPoint(W, y1);
      break;
    }
    default: {
      const int32_t y0 = Nearest(H * (1024.0 - s) / 1024);
      copy(0, y0, W, Nearest(s * double(H) / 1024));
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
    const intptr_t a = RowStep(FFrameRows);
    ForEachRowAscending(FFrameRows, [&](int32_t y) {
      uint8_t* f = FFrameRows[y];
      uint8_t* c = CanvasRow(y);
      const uint8_t* S = FSourceRows[y];
      const uint8_t* T = FTargetRows[y];
      // The first m pixels come from the end of one picture (or its start), the rest from the
      // start of the other.
      const uint8_t *first = nullptr, *rest = nullptr;
      switch (Transition) {
        case pxttMoveLeftRight1: first = T + size_t(W - m) * 3, rest = S; break;
        case pxttMoveLeftRight2: first = T, rest = S; break;
        case pxttMoveRightLeft1: first = S + size_t(W - m) * 3, rest = T; break;
        default: first = S, rest = T; break;
      }
      OutCopy(f, c, first, size_t(m), a);
      OutCopy(f + size_t(m) * 3, c ? c + size_t(m) * 4 : nullptr, rest, size_t(W - m), a);
    });
    return;
  }
  const intptr_t a = RowStep(FFrameRows);
  ForEachRowAscending(FFrameRows, [&](int32_t y) {
    const uint8_t* from = nullptr;
    switch (Transition) {
      case pxttMoveUpDown1: from = y < m ? FTargetRows[H - m + y] : FSourceRows[y - m]; break;
      case pxttMoveUpDown2: from = y < m ? FTargetRows[y] : FSourceRows[y - m]; break;
      case pxttMoveDownUp1: from = y < m ? FSourceRows[H - m + y] : FTargetRows[y - m]; break;
      default: from = y < m ? FSourceRows[H - m + y] : FTargetRows[y]; break;
    }
    OutCopy(FFrameRows[y], CanvasRow(y), from, size_t(W), a);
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
  if (FCanvasTop) {
    // One pass over each row onto the canvas, with the weights of the band's bytes at their
    // places in the row (the steps read three vectors of them from anywhere in the row).
    std::vector<int16_t> even(size_t(W) * 3 / 2 + 64), odd(even.size());
    for (size_t i = head; i < head + band; ++i)
      (i % 2 ? odd : even)[i / 2] = static_cast<int16_t>(weight[i / 3] * 32);
    const intptr_t a = RowStep(FFrameRows);
    ForEachRowAscending(FFrameRows, [&](int32_t y) {
      const uint8_t* p = Forward ? FSourceRows[y] : FTargetRows[y];
      const uint8_t* q = Forward ? FTargetRows[y] : FSourceRows[y];
      OutWipe(FFrameRows[y], CanvasRow(y), p, q, even.data(), odd.data(), head, head + band, size_t(W), a);
    });
    return;
  }
  // With AVX-512, 32 w of the even and of the odd band bytes, padded to whole vectors.
  const bool wide = CpuFeatures().AVX512BW;
  std::vector<int16_t> even(wide ? (band + 63) / 64 * 32 : 0), odd(even.size());
  for (size_t i = 0; i < band; ++i) (i % 2 ? odd : even)[i / 2] = static_cast<int16_t>(weight[j1 + i / 3] * 32);
  // Else with AVX2, 32 w per band byte in the lane order of the 32-byte blend; the rest byte by
  // byte.
  const bool simd = !wide && CpuFeatures().AVX2;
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
  const intptr_t a = RowStep(FFrameRows);
  ForEachRowAscending(FFrameRows, [&](int32_t i) {
    const uint32_t w = i > f ? 0 : std::min(1024, MulDiv(1024, f - i, b));
    const uint8_t* p = Forward ? FSourceRows[i] : FTargetRows[i];
    const uint8_t* q = Forward ? FTargetRows[i] : FSourceRows[i];
    OutMix(FFrameRows[i], CanvasRow(i), p, q, w, size_t(FrameWidth), a);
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

bool TPXTransitionEffects::WritesCanvasRows(int32_t s) const {
  switch (Transition) {
    case pxttCrossDissolve: case pxttFadeOut: case pxttFadeIn: case pxttFadeOutIn: case pxttLeftRight1:
    case pxttRightLeft1: case pxttUpDown1: case pxttDownUp1: case pxttMoveLeftRight1: case pxttMoveLeftRight2:
    case pxttMoveRightLeft1: case pxttMoveRightLeft2: case pxttMoveUpDown1: case pxttMoveUpDown2:
    case pxttMoveDownUp1: case pxttMoveDownUp2: case pxttSoftWipeFromLeft: case pxttSoftWipeFromRight:
    case pxttSoftWipeFromTop: case pxttSoftWipeFromBottom: return true;
    // Drawn by the dispatcher from step 1 on.
    case pxttSlideInFromLeft: case pxttSlideInFromRight: case pxttSlideInFromTop: case pxttSlideInFromBottom:
      return s >= 1;
    default: return false;
  }
}

bool TPXTransitionEffects::CanvasRowsReady(TCanvas* Canvas) {
  FCanvasTop = nullptr;
  if (!Canvas || !HasRowOut() || !RowsReady()) return false;
  TBlitRows r;
  if (!GetBlitRows(Canvas->Handle(), 0, 0, FrameWidth, FrameHeight, CurrentFrame->Canvas()->Handle(), 0, 0, r))
    return false;
  // The blit would read CurrentFrame's rows as the row table holds them.
  if (r.Src != FFrameRows[0] || (FrameHeight > 1 && r.Src + r.SrcStride != FFrameRows[1])) return false;
  FCanvasTop = r.Dst;
  FCanvasStride = r.DstStride;
  return true;
}

void TPXTransitionEffects::EndCanvasRows() {
  if (!FCanvasTop) return;
  FCanvasTop = nullptr;
  _mm_sfence();
}

bool TPXTransitionEffects::CopyAreaOut(TBitmap* From, const std::vector<uint8_t*>& FromRows, int32_t x, int32_t y,
                                       int32_t w, int32_t h, int32_t xs, int32_t ys) {
  if (!FCanvasTop) return false;
  const int32_t W = FrameWidth, H = FrameHeight;
  // As the blit clips it: the area inside the frame, its source inside From (as large).
  const int64_t dx = int64_t(xs) - x, dy = int64_t(ys) - y;
  const auto x0 = int32_t(std::max<int64_t>({x, 0, -dx})), y0 = int32_t(std::max<int64_t>({y, 0, -dy}));
  const auto x1 = int32_t(std::min<int64_t>({int64_t(x) + w, W, W - dx}));
  const auto y1 = int32_t(std::min<int64_t>({int64_t(y) + h, H, H - dy}));
  if (x0 < x1 && y0 < y1) {
    // The frame's and From's canvases must copy these rows as they lie, unclipped.
    TBlitRows r;
    if (!GetBlitRows(CurrentFrame->Canvas()->Handle(), x0, y0, x1 - x0, y1 - y0, From->Canvas()->Handle(),
                     int32_t(x0 + dx), int32_t(y0 + dy), r) ||
        r.Dst != FFrameRows[y0] + size_t(x0) * 3 || r.Src != FromRows[y0 + dy] + size_t(x0 + dx) * 3) {
      EndCanvasRows();
      return false;
    }
  }
  const intptr_t a = RowStep(FFrameRows);
  ForEachRowAscending(FFrameRows, [&](int32_t row) {
    uint8_t* f = FFrameRows[row];
    uint8_t* c = CanvasRow(row);
    if (row < y0 || row >= y1 || x0 >= x1) return OutCopy(f, c, f, size_t(W), a);
    OutCopy(f, c, f, size_t(x0), a);
    OutCopy(f + size_t(x0) * 3, c + size_t(x0) * 4, FromRows[row + dy] + size_t(x0 + dx) * 3, size_t(x1 - x0), a);
    OutCopy(f + size_t(x1) * 3, c + size_t(x1) * 4, f + size_t(x1) * 3, size_t(W - x1), a);
  });
  return true;
}

bool TPXTransitionEffects::DrawSlideIn(int32_t s) {
  int32_t W, H, DX, DY;
  CalcTransitionParams(TRect(0, 0, FrameWidth, FrameHeight), Nearest(s / 1024.0 * 100), W, H, DX, DY);
  const TPoint o = SlideInOrigin(Transition, W, H, DX, DY);
  return CopyAreaOut(TargetShot.get(), FTargetRows, o.X, o.Y, W, H, 0, 0);
}

bool TPXTransitionEffects::CopyFrameRows(TCanvas* Canvas) {
  // No area to copy: every frame row goes onto the canvas as it is.
  const bool done = CanvasRowsReady(Canvas) && CopyAreaOut(TargetShot.get(), FTargetRows, 0, 0, 0, 0, 0, 0);
  EndCanvasRows();
  return done;
}
