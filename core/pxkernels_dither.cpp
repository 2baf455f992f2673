// The ordered dither, 32 pixels a step with AVX-512 (byte permutes), and its dispatch.
#include "core/pxkernels_dither.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define PX_DITHER_AVX512 1
#endif

#include "core/pxkernels_bits.h"
#include "core/pxkernels_mono.h"
#include "core/pxxBitmaps_pixel.h"
#include "platform/rtl/CpuFeatures.h"

namespace {

// The weighted sum of a pixel stays within 16 bits, and its division by 100 is the multiply by
// 5243 / 2^19 (exact up to 25500), when the weights are not negative and add up to at most 100.
bool WeightsFitWords(const TPXGreyWeights& W) { return W.R >= 0 && W.G >= 0 && W.B >= 0 && W.R + W.G + W.B <= 100; }

#ifdef PX_DITHER_AVX512
// GCC 12's AVX-512 headers start vectors from an undefined value and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Lane L of a step holds pixel 8 (L div 8) + 7 - L mod 8: the compare mask's bits then come out
// most significant pixel first in every byte, as the row's bits are stored.
constexpr int PixelOfLane(int L) { return 8 * (L / 8) + 7 - L % 8; }

// Byte indexes that take channel C of each lane's pixel from 96 bytes (two registers) into the
// low byte of a 16-bit lane.
struct TChannelIndex {
  alignas(64) uint8_t Index[3][64];
  constexpr TChannelIndex() : Index{} {
    for (int c = 0; c < 3; ++c)
      for (int l = 0; l < 32; ++l) Index[c][2 * l] = static_cast<uint8_t>(3 * PixelOfLane(l) + c);
  }
};
constexpr TChannelIndex kChannels;

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int32_t OrderedDitherAVX512(const uint8_t* Rgb, uint8_t* Bits,
                                                                                   int32_t W, int32_t Y,
                                                                                   const TPXGreyWeights& Weights) {
  const __m512i ib = _mm512_load_si512(kChannels.Index[0]), ig = _mm512_load_si512(kChannels.Index[1]),
                ir = _mm512_load_si512(kChannels.Index[2]);
  const __m512i wr = _mm512_set1_epi16(static_cast<int16_t>(Weights.R)),
                wg = _mm512_set1_epi16(static_cast<int16_t>(Weights.G)),
                wb = _mm512_set1_epi16(static_cast<int16_t>(Weights.B));
  const __m512i div = _mm512_set1_epi16(5243), white = _mm512_set1_epi16(250), sixtyFour = _mm512_set1_epi16(64);
  alignas(64) uint16_t thresholds[32];
  for (int l = 0; l < 32; ++l) thresholds[l] = DitherMatrix[PixelOfLane(l) & 7][Y & 7];
  const __m512i threshold = _mm512_load_si512(thresholds);
  constexpr __mmask64 lowBytes = 0x5555555555555555ULL;
  int32_t x = 0;
  for (; x + 32 <= W; x += 32) {
    const uint8_t* p = Rgb + 3 * static_cast<int64_t>(x);
    const __m512i a = _mm512_loadu_si512(p);
    const __m512i b = _mm512_maskz_loadu_epi8(0xFFFFFFFFULL, p + 64);
    const __m512i blue = _mm512_maskz_permutex2var_epi8(lowBytes, a, ib, b);
    const __m512i green = _mm512_maskz_permutex2var_epi8(lowBytes, a, ig, b);
    const __m512i red = _mm512_maskz_permutex2var_epi8(lowBytes, a, ir, b);
    const __m512i sum = _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(red, wr), _mm512_mullo_epi16(green, wg)),
                                         _mm512_mullo_epi16(blue, wb));
    // (sum div 100) shr 2, within a byte by the weights' bound.
    __m512i level = _mm512_srli_epi16(_mm512_mulhi_epu16(sum, div), 5);
    const __mmask32 nearWhite = _mm512_cmpgt_epu16_mask(red, white) & _mm512_cmpgt_epu16_mask(green, white) &
                                _mm512_cmpgt_epu16_mask(blue, white);
    level = _mm512_mask_mov_epi16(level, nearWhite, sixtyFour);
    const uint32_t bits = _mm512_cmpgt_epu16_mask(level, threshold);
    __builtin_memcpy(Bits + x / 8, &bits, 4);
  }
  return x;
}

#pragma GCC diagnostic pop
#endif

}  // namespace

void OrderedDitherRowFast(const uint8_t* Rgb, uint8_t* Bits, int32_t W, int32_t Y, const TPXGreyWeights& Weights) {
  int32_t x = 0;
#ifdef PX_DITHER_AVX512
  const TCpuFeatures& f = CpuFeatures();
  if (f.AVX512F && f.AVX512BW && f.AVX512VBMI && WeightsFitWords(Weights))
    x = OrderedDitherAVX512(Rgb, Bits, W, Y, Weights);
#endif
  // x is a multiple of 8: the rest starts on a byte and on the matrix's first column.
  OrderedDitherRow(Rgb + 3 * static_cast<int64_t>(x), Bits + x / 8, W - x, Y, Weights);
}
