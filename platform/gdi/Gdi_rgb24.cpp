// 24-bit rows to 32 bits and back: byte shuffles over 16, 32 or 64 bytes a step where the
// processor has them, else pixel by pixel.
#include "platform/gdi/GdiRgb24.h"

#include <algorithm>
#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
#define PX_RGB24_SIMD 1
#endif

#include "platform/rtl/CpuFeatures.h"

namespace {

#if defined(PX_RGB24_SIMD)
// Four pixels a step from a 16-byte load: stops while 16 bytes remain readable.
__attribute__((target("ssse3"))) int32_t WidenSSSE3(const uint8_t* s, uint8_t* d, int32_t n, uint8_t Alpha) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(uint32_t{Alpha} << 24));
  int32_t i = 0;
  for (; i + 6 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_or_si128(_mm_shuffle_epi8(v, spread), alpha));
  }
  return i;
}

// Eight pixels a step, four in each 128-bit lane.
__attribute__((target("avx2"))) int32_t WidenAVX2(const uint8_t* s, uint8_t* d, int32_t n, uint8_t Alpha) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5, -1,
                                          6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(uint32_t{Alpha} << 24));
  int32_t i = 0;
  for (; i + 10 <= n; i += 8) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i + 12));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), _mm256_or_si256(_mm256_shuffle_epi8(v, spread), alpha));
  }
  return i;
}

// Sixteen pixels a step through one byte permutation; the last steps load and store under masks
// (slower than plain ones), so every pixel is done and nothing past the row is read.
__attribute__((target("avx512bw,avx512vbmi"))) void WidenVBMI(const uint8_t* s, uint8_t* d, int32_t n, uint8_t Alpha) {
  alignas(64) uint8_t index[64];
  for (int k = 0; k < 64; ++k) index[k] = static_cast<uint8_t>(k % 4 == 3 ? 0 : k / 4 * 3 + k % 4);
  const __m512i spread = _mm512_load_si512(index);
  const __m512i alpha = _mm512_set1_epi32(static_cast<int32_t>(uint32_t{Alpha} << 24));
  constexpr __mmask64 kColour = 0x7777777777777777ull;
  int32_t i = 0;
  for (; i + 22 <= n; i += 16) {  // 64 bytes readable
    const __m512i v = _mm512_loadu_si512(s + 3 * i);
    _mm512_storeu_si512(d + 4 * i, _mm512_or_si512(_mm512_maskz_permutexvar_epi8(kColour, spread, v), alpha));
  }
  for (; i < n; i += 16) {
    const int32_t m = std::min(n - i, 16);
    const __m512i v = _mm512_maskz_loadu_epi8((__mmask64(1) << (3 * m)) - 1, s + 3 * i);
    _mm512_mask_storeu_epi8(d + 4 * i, m == 16 ? ~__mmask64(0) : (__mmask64(1) << (4 * m)) - 1,
                            _mm512_or_si512(_mm512_maskz_permutexvar_epi8(kColour, spread, v), alpha));
  }
}

// Four pixels a step into a 16-byte store whose last four bytes the next step overwrites: stops
// while those bytes still belong to the row's pixels.
__attribute__((target("ssse3"))) int32_t NarrowSSSE3(const uint8_t* s, uint8_t* d, int32_t n) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int32_t i = 0;
  for (; i + 6 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i), _mm_shuffle_epi8(v, pack));
  }
  return i;
}

// Eight pixels a step: each lane packs four into its low 12 bytes, stored one after the other.
__attribute__((target("avx2"))) int32_t NarrowAVX2(const uint8_t* s, uint8_t* d, int32_t n) {
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9,
                                        10, 12, 13, 14, -1, -1, -1, -1);
  int32_t i = 0;
  for (; i + 10 <= n; i += 8) {
    const __m256i v = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i)), pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i + 12), _mm256_extracti128_si256(v, 1));
  }
  return i;
}
#endif

}  // namespace

void WidenRgb24(const uint8_t* s, uint8_t* d, int32_t n, uint8_t Alpha) {
  int32_t i = 0;
#if defined(PX_RGB24_SIMD)
  const TCpuFeatures& cpu = CpuFeatures();
  if (cpu.AVX512BW && cpu.AVX512VBMI) return WidenVBMI(s, d, n, Alpha);
  if (cpu.AVX2) i = WidenAVX2(s, d, n, Alpha);
  if (cpu.SSSE3) i += WidenSSSE3(s + 3 * i, d + 4 * i, n - i, Alpha);
#endif
  for (; i < n; ++i) {
    d[4 * i] = s[3 * i];
    d[4 * i + 1] = s[3 * i + 1];
    d[4 * i + 2] = s[3 * i + 2];
    d[4 * i + 3] = Alpha;
  }
}

void NarrowRgb32(const uint8_t* s, uint8_t* d, int32_t n) {
  int32_t i = 0;
#if defined(PX_RGB24_SIMD)
  const TCpuFeatures& cpu = CpuFeatures();
  if (cpu.AVX2) i = NarrowAVX2(s, d, n);
  if (cpu.SSSE3) i += NarrowSSSE3(s + 4 * i, d + 3 * i, n - i);
#endif
  for (; i < n; ++i) {
    d[3 * i] = s[4 * i];
    d[3 * i + 1] = s[4 * i + 1];
    d[3 * i + 2] = s[4 * i + 2];
  }
}
