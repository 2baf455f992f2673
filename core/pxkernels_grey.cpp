// Grey levels and palette lookups of rows, 32 or 64 pixels a step with AVX-512 (byte permutes),
// and the scalar twins.
#include "core/pxkernels_grey.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define PX_GREY_AVX512 1
#endif

#include "core/pxkernels_bits.h"
#include "core/pxkernels_mono.h"
#include "core/pxxBitmaps_pixel.h"
#include "platform/rtl/CpuFeatures.h"

void GreyRowTo8Scalar(const uint8_t* Rgb, uint8_t* Grey, int32_t W, const TPXGreyWeights& Weights) {
  for (int32_t x = 0; x < W; ++x, Rgb += 3) Grey[x] = Weights.Grey(Rgb[2], Rgb[1], Rgb[0]);
}

void Grey8To24Scalar(const uint8_t* Grey, uint8_t* Rgb, int32_t W) {
  for (int32_t x = 0; x < W; ++x, Rgb += 3) Rgb[0] = Rgb[1] = Rgb[2] = Grey[x];
}

TPXPalettePlanes::TPXPalettePlanes(const TRGB* Palette) {
  for (int i = 0; i < 256; ++i) {
    Blue[i] = Palette[i].b;
    Green[i] = Palette[i].g;
    Red[i] = Palette[i].r;
    Packed[i] = Palette[i].b | uint32_t{Palette[i].g} << 8 | uint32_t{Palette[i].r} << 16;
  }
}

// Pixels other than the last are written as 4 bytes, the fourth overwritten by the next pixel.
void Palette8To24Scalar(const uint8_t* Index, uint8_t* Rgb, int32_t W, const TPXPalettePlanes& Palette) {
  if (W <= 0) return;
  for (int32_t x = 0; x < W - 1; ++x) PXStore<uint32_t>(Rgb + 3 * static_cast<int64_t>(x), Palette.Packed[Index[x]]);
  std::memcpy(Rgb + 3 * static_cast<int64_t>(W - 1), &Palette.Packed[Index[W - 1]], 3);
}

namespace {

#ifdef PX_GREY_AVX512
// GCC 12's AVX-512 headers start vectors from an undefined value and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define PX_GREY_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The weighted sum of a pixel stays within 16 bits, and its division by 100 is the multiply by
// 5243 / 2^19 (exact up to 25500), when the weights are not negative and add up to at most 100.
bool WeightsFitWords(const TPXGreyWeights& W) { return W.R >= 0 && W.G >= 0 && W.B >= 0 && W.R + W.G + W.B <= 100; }

bool HasGreyAVX512() {
  const TCpuFeatures& f = CpuFeatures();
  return f.AVX512F && f.AVX512BW && f.AVX512VBMI;
}

// In the dither, lane L of a step holds pixel 8 (L div 8) + 7 - L mod 8: the compare mask's bits
// then come out most significant pixel first in every byte, as the row's bits are stored.
constexpr int DitherPixelOfLane(int L) { return 8 * (L / 8) + 7 - L % 8; }

// Byte indexes that take channel C (blue, green, red) of the pixel of each 16-bit lane from 96
// bytes (two registers) into the lane's low byte: for lane L pixel L, and in the dither's order.
struct TChannelIndex {
  alignas(64) uint8_t Straight[3][64];
  alignas(64) uint8_t Dither[3][64];
  constexpr TChannelIndex() : Straight{}, Dither{} {
    for (int c = 0; c < 3; ++c)
      for (int l = 0; l < 32; ++l) {
        Straight[c][2 * l] = static_cast<uint8_t>(3 * l + c);
        Dither[c][2 * l] = static_cast<uint8_t>(3 * DitherPixelOfLane(l) + c);
      }
  }
};
constexpr TChannelIndex kChannels;

// Byte indexes that spread 64 grey bytes over 192 bytes of three-byte pixels, 64 at a time.
struct TSpreadIndex {
  alignas(64) uint8_t Index[3][64];
  constexpr TSpreadIndex() : Index{} {
    for (int m = 0; m < 3; ++m)
      for (int k = 0; k < 64; ++k) Index[m][k] = static_cast<uint8_t>((64 * m + k) / 3);
  }
};
constexpr TSpreadIndex kSpread;

// Byte indexes that weave 64 blue, 64 green and 64 red bytes into 192 bytes of three-byte pixels,
// 64 at a time: blue and green from two registers (green as 64 + its pixel), then red put in where
// RedMask has a bit.
struct TWeaveIndex {
  alignas(64) uint8_t BlueGreen[3][64];
  alignas(64) uint8_t Red[3][64];
  uint64_t RedMask[3];
  constexpr TWeaveIndex() : BlueGreen{}, Red{}, RedMask{} {
    for (int m = 0; m < 3; ++m)
      for (int k = 0; k < 64; ++k) {
        const int pixel = (64 * m + k) / 3, channel = (64 * m + k) % 3;
        BlueGreen[m][k] = static_cast<uint8_t>(channel == 1 ? 64 + pixel : channel == 0 ? pixel : 0);
        Red[m][k] = static_cast<uint8_t>(pixel);
        if (channel == 2) RedMask[m] |= uint64_t{1} << k;
      }
  }
};
constexpr TWeaveIndex kWeave;

// The 32 pixels at P: each one's channels in the low bytes of 16-bit lanes (by Index), for the
// weighted sum and the near-white test.
struct TPixels32 {
  __m512i Blue, Green, Red;
};
PX_GREY_TARGET inline TPixels32 LoadPixels32(const uint8_t* P, const uint8_t (*Index)[64]) {
  constexpr __mmask64 lowBytes = 0x5555555555555555ULL;
  const __m512i a = _mm512_loadu_si512(P);
  const __m512i b = _mm512_maskz_loadu_epi8(0xFFFFFFFFULL, P + 64);
  return {_mm512_maskz_permutex2var_epi8(lowBytes, a, _mm512_load_si512(Index[0]), b),
          _mm512_maskz_permutex2var_epi8(lowBytes, a, _mm512_load_si512(Index[1]), b),
          _mm512_maskz_permutex2var_epi8(lowBytes, a, _mm512_load_si512(Index[2]), b)};
}

// The grey levels (0..255) of the lanes: (red wR + green wG + blue wB) div 100.
struct TGreyWords {
  __m512i R, G, B;
  PX_GREY_TARGET explicit TGreyWords(const TPXGreyWeights& W)
      : R(_mm512_set1_epi16(static_cast<int16_t>(W.R))),
        G(_mm512_set1_epi16(static_cast<int16_t>(W.G))),
        B(_mm512_set1_epi16(static_cast<int16_t>(W.B))) {}
  PX_GREY_TARGET __m512i Of(const TPixels32& P) const {
    const __m512i sum = _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(P.Red, R), _mm512_mullo_epi16(P.Green, G)),
                                         _mm512_mullo_epi16(P.Blue, B));
    return _mm512_srli_epi16(_mm512_mulhi_epu16(sum, _mm512_set1_epi16(5243)), 3);
  }
};

PX_GREY_TARGET int32_t GreyRowTo8AVX512(const uint8_t* Rgb, uint8_t* Grey, int32_t W, const TPXGreyWeights& Weights) {
  const TGreyWords words(Weights);
  int32_t x = 0;
  for (; x + 32 <= W; x += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Grey + x),
                        _mm512_cvtepi16_epi8(words.Of(LoadPixels32(Rgb + 3 * static_cast<int64_t>(x), kChannels.Straight))));
  return x;
}

PX_GREY_TARGET int32_t Grey8To24AVX512(const uint8_t* Grey, uint8_t* Rgb, int32_t W) {
  const __m512i i0 = _mm512_load_si512(kSpread.Index[0]), i1 = _mm512_load_si512(kSpread.Index[1]),
                i2 = _mm512_load_si512(kSpread.Index[2]);
  int32_t x = 0;
  for (; x + 64 <= W; x += 64) {
    const __m512i g = _mm512_loadu_si512(Grey + x);
    uint8_t* out = Rgb + 3 * static_cast<int64_t>(x);
    _mm512_storeu_si512(out, _mm512_permutexvar_epi8(i0, g));
    _mm512_storeu_si512(out + 64, _mm512_permutexvar_epi8(i1, g));
    _mm512_storeu_si512(out + 128, _mm512_permutexvar_epi8(i2, g));
  }
  return x;
}

// One channel's 256 bytes in four registers.
struct TPlane {
  __m512i Part[4];
  PX_GREY_TARGET explicit TPlane(const uint8_t* P)
      : Part{_mm512_load_si512(P), _mm512_load_si512(P + 64), _mm512_load_si512(P + 128), _mm512_load_si512(P + 192)} {}
  // The bytes of 64 indexes; High has the bits of the indexes of 128 and above.
  PX_GREY_TARGET __m512i Of(__m512i Index, __mmask64 High) const {
    return _mm512_mask_blend_epi8(High, _mm512_permutex2var_epi8(Part[0], Index, Part[1]),
                                  _mm512_permutex2var_epi8(Part[2], Index, Part[3]));
  }
};

template <bool Stream>
PX_GREY_TARGET inline void Store64(uint8_t* P, __m512i V) {
  if constexpr (Stream) _mm512_stream_si512(reinterpret_cast<__m512i*>(P), V);
  else _mm512_storeu_si512(P, V);
}

// Whole steps of 64 pixels from pixel X on; answers where they end. Streamed, every store is of a
// whole 64-byte line, so the first step must start on one.
template <bool Stream>
PX_GREY_TARGET int32_t Palette8To24Steps(const uint8_t* Index, uint8_t* Rgb, int32_t X, int32_t W,
                                         const TPXPalettePlanes& P) {
  const TPlane blue(P.Blue), green(P.Green), red(P.Red);
  const __m512i bg0 = _mm512_load_si512(kWeave.BlueGreen[0]), bg1 = _mm512_load_si512(kWeave.BlueGreen[1]),
                bg2 = _mm512_load_si512(kWeave.BlueGreen[2]);
  const __m512i r0 = _mm512_load_si512(kWeave.Red[0]), r1 = _mm512_load_si512(kWeave.Red[1]),
                r2 = _mm512_load_si512(kWeave.Red[2]);
  int32_t x = X;
  for (; x + 64 <= W; x += 64) {
    const __m512i i = _mm512_loadu_si512(Index + x);
    const __mmask64 high = _mm512_movepi8_mask(i);
    const __m512i b = blue.Of(i, high), g = green.Of(i, high), r = red.Of(i, high);
    uint8_t* out = Rgb + 3 * static_cast<int64_t>(x);
    Store64<Stream>(out, _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(b, bg0, g), kWeave.RedMask[0], r0, r));
    Store64<Stream>(out + 64, _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(b, bg1, g), kWeave.RedMask[1], r1, r));
    Store64<Stream>(out + 128, _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(b, bg2, g), kWeave.RedMask[2], r2, r));
  }
  if constexpr (Stream) _mm_sfence();
  return x;
}

PX_GREY_TARGET int32_t OrderedDitherAVX512(const uint8_t* Rgb, uint8_t* Bits, int32_t W, int32_t Y,
                                           const TPXGreyWeights& Weights) {
  const TGreyWords words(Weights);
  const __m512i white = _mm512_set1_epi16(250), sixtyFour = _mm512_set1_epi16(64);
  alignas(64) uint16_t thresholds[32];
  for (int l = 0; l < 32; ++l) thresholds[l] = DitherMatrix[DitherPixelOfLane(l) & 7][Y & 7];
  const __m512i threshold = _mm512_load_si512(thresholds);
  int32_t x = 0;
  for (; x + 32 <= W; x += 32) {
    const TPixels32 p = LoadPixels32(Rgb + 3 * static_cast<int64_t>(x), kChannels.Dither);
    // Level (grey shr 2), or 64 for a pixel whose channels are all at least 251.
    const __mmask32 nearWhite = _mm512_cmpgt_epu16_mask(p.Red, white) & _mm512_cmpgt_epu16_mask(p.Green, white) &
                                _mm512_cmpgt_epu16_mask(p.Blue, white);
    const __m512i level = _mm512_mask_mov_epi16(_mm512_srli_epi16(words.Of(p), 2), nearWhite, sixtyFour);
    const uint32_t bits = _mm512_cmpgt_epu16_mask(level, threshold);
    __builtin_memcpy(Bits + x / 8, &bits, 4);
  }
  return x;
}

#undef PX_GREY_TARGET
#pragma GCC diagnostic pop
#endif

}  // namespace

void GreyRowTo8(const uint8_t* Rgb, uint8_t* Grey, int32_t W, const TPXGreyWeights& Weights) {
  int32_t x = 0;
#ifdef PX_GREY_AVX512
  if (HasGreyAVX512() && WeightsFitWords(Weights)) x = GreyRowTo8AVX512(Rgb, Grey, W, Weights);
#endif
  GreyRowTo8Scalar(Rgb + 3 * static_cast<int64_t>(x), Grey + x, W - x, Weights);
}

void Grey8To24(const uint8_t* Grey, uint8_t* Rgb, int32_t W) {
  int32_t x = 0;
#ifdef PX_GREY_AVX512
  if (HasGreyAVX512()) x = Grey8To24AVX512(Grey, Rgb, W);
#endif
  Grey8To24Scalar(Grey + x, Rgb + 3 * static_cast<int64_t>(x), W - x);
}

bool Palette8To24IsVector() {
#ifdef PX_GREY_AVX512
  return HasGreyAVX512();
#else
  return false;
#endif
}

void Palette8To24(const uint8_t* Index, uint8_t* Rgb, int32_t W, const TPXPalettePlanes& Palette, bool Stream) {
  int32_t x = 0;
#ifdef PX_GREY_AVX512
  if (HasGreyAVX512()) {
    if (Stream) {
      // The pixels before the first that starts a 64-byte line (3 x = -Rgb mod 64; 43 is the
      // inverse of 3 mod 64) go the plain way.
      const auto lead = static_cast<int32_t>((64 - reinterpret_cast<uintptr_t>(Rgb) % 64) % 64 * 43 % 64);
      if (lead + 64 <= W) {
        Palette8To24Scalar(Index, Rgb, lead, Palette);
        x = Palette8To24Steps<true>(Index, Rgb, lead, W, Palette);
      }
    } else {
      x = Palette8To24Steps<false>(Index, Rgb, 0, W, Palette);
    }
  }
#endif
  Palette8To24Scalar(Index + x, Rgb + 3 * static_cast<int64_t>(x), W - x, Palette);
}

void OrderedDitherRowFast(const uint8_t* Rgb, uint8_t* Bits, int32_t W, int32_t Y, const TPXGreyWeights& Weights) {
  int32_t x = 0;
#ifdef PX_GREY_AVX512
  if (HasGreyAVX512() && WeightsFitWords(Weights)) x = OrderedDitherAVX512(Rgb, Bits, W, Y, Weights);
#endif
  // x is a multiple of 8: the rest starts on a byte and on the matrix's first column.
  OrderedDitherRow(Rgb + 3 * static_cast<int64_t>(x), Bits + x / 8, W - x, Y, Weights);
}
