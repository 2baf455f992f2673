// TPXBitmap: conversion between pixel formats.
//
// Every ordered pair of formats has one rule; pairs without a rule of their own go through
// px24RGB in a temporary bitmap, so the caller's source is never changed. Float samples are
// clamped to 0..1 (NaN as 0) before they become integers, and 16-bit samples become floats by
// 1/65535, so white stays 1.0.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "core/neurquant.h"
#include "core/pxcolorspace.h"
#include "core/pxicc.h"
#include "core/pxkernels_bits.h"
#include "core/pxkernels_grey.h"
#include "core/pxkernels_mono.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_greysimd.h"
#include "core/pxxBitmaps_pixel.h"
#include "platform/rtl/CpuFeatures.h"

namespace {

// One instance serves a whole conversion. ConvertPixelFormat fills the weights and BW,
// ConvertPixels loads Pal when the source is px8p, and the same instance is handed to both legs
// when a pair goes through px24RGB.
struct TConvContext {
  TPXGreyWeights W;
  std::array<TRGB, 256> Pal{};  // the source palette (px8p sources)
  uint8_t BW = 1;               // the target's FBWConversion
};

// Runs Fn over every row of Source into the same row of Target.
template <class F>
void EachRow(TPXBitmap* Source, TPXBitmap* Target, F&& Fn) {
  // The size comes from Target alone, so Source must have at least as many rows and pixels.
  // ConvertPixelFormat returns early when the sizes differ, and the px24RGB temporary is allocated
  // with the source's size.
  const int32_t h = Target->Height();
  const int32_t w = Target->Width();
  for (int32_t y = 0; y < h; ++y) Fn(Source->Scanline(y), Target->Scanline(y), w, y);
}

// Targets far larger than the caches are written with non-temporal stores.
bool LargeTarget(TPXBitmap* Target) {
  // The limit is 16 MiB, or 16,777,216 bytes: rows of 12,000 bytes pass at 1,400 rows (16,800,000)
  // but not at 1,300 (15,600,000). Only pxMemory storage qualifies.
  return Target->Location() == pxMemory && Target->RowLen() * Target->Height() >= (int64_t(16) << 20);
}

// A palette written into the target goes to its platform bitmap at once: the getters of a
// bitmap held in a platform bitmap read the palette back from there.
// A copy of the bitmap's palette (empty when it has none).
std::vector<TRGB> PaletteOf(TPXBitmap* B) {
  const TRGB* p = B->GetPalette();
  // Callers change single entries of the copy and hand the whole table back through SetPalette, so
  // the other entries of the target's palette are kept.
  return p ? std::vector<TRGB>(p, p + B->GetPaletteLength()) : std::vector<TRGB>{};
}

// Entry i is grey level i, so an 8-bit grey sample can be stored unchanged as a palette index.
void SetGreyRamp(TPXBitmap* Target) {
  std::vector<TRGB> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  Target->SetPalette(ramp);
}

// Ordered dither into a 1-bit row: white where the matrix value is below the level (0..63).
template <class LevelOf>
void DitherRow(uint8_t* Dst, int32_t Width, int32_t Y, LevelOf&& Level) {
  // The 8 x 8 matrix repeats over the picture, so the row number must be the true one in the
  // bitmap or the pattern would not line up between rows. Callers shift 8-bit greys right by 2 to
  // get the level: grey 128 gives 32, and the pixel is white where the matrix entry is below 32.
  const int32_t yy = Y & 7;
  for (int32_t x = 0; x < Width; ++x) SetPixelBit(Dst, x, DitherMatrix[x & 7][yy] < Level(x));
}

// Range stretch of a grey sample into 0..255 by the target's display range.
struct TRangeStretch {
  // The exact limits give the divisor, their truncated forms clamp the sample. High and Low must
  // differ, which the caller tests before it builds a stretch.
  double Low, High;
  int64_t Lo, Hi;
  explicit TRangeStretch(TPXBitmap* Target)
      : Low(Target->DisplayRangeLow()), High(Target->DisplayRangeHigh()), Lo(Trunc(Low)), Hi(Trunc(High)) {}
  // With a range of 1000 to 3000, sample 1500 gives 500 / 2000 * 255 = 63.75, stored as 63.
  // Samples below the range come out as those at Lo, samples above it as those at Hi.
  uint8_t operator()(int64_t v) const {
    if (v < Lo) v = Lo;
    if (v > Hi) v = Hi;
    return ClampByte(static_cast<int32_t>(Trunc((v - Lo) / (High - Low) * 255)));
  }
};

void Put3(uint8_t* d, uint8_t v) { d[0] = d[1] = d[2] = v; }
void Put48(uint8_t* d, uint16_t v) { PXStore(d, TRGB48{v, v, v}); }

// Fast row kernels. 24-bit pixels other than a row's last are written as 4 bytes, the fourth
// overwritten by the next pixel, so no store leaves the row. On x86 the commonest ones have
// SSSE3 forms, chosen at run time; they handle the leading pixels and return how many.
#if defined(__x86_64__) || defined(__i386__)
#define PX_HAVE_SSSE3_KERNELS 1

// Stream: the target is large; its rows bypass the cache (non-temporal stores).
__attribute__((target("ssse3"))) int32_t GreyRowTo24SSSE3(const uint8_t* s, uint8_t* d, int32_t w, bool Stream) {
  // Sixteen grey bytes become 48 colour bytes in three stores. Since 16 is not a multiple of 3,
  // samples 5 and 10 straddle the stores: m0 ends with one copy of sample 5 and m1 begins with the
  // other two; m1 ends with two copies of sample 10 and m2 begins with the last.
  const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  int32_t x = 0;
  // Non-temporal stores need a 16-byte aligned address. Each round advances the target by 48
  // bytes, so testing the row's start is enough; an unaligned row takes the ordinary loop below.
  if (Stream && (reinterpret_cast<uintptr_t>(d) & 15) == 0) {
    for (; x + 16 <= w; x += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
      uint8_t* o = d + 3 * x;
      _mm_stream_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(v, m0));
      _mm_stream_si128(reinterpret_cast<__m128i*>(o + 16), _mm_shuffle_epi8(v, m1));
      _mm_stream_si128(reinterpret_cast<__m128i*>(o + 32), _mm_shuffle_epi8(v, m2));
    }
    // Non-temporal stores are weakly ordered; the fence puts them before any store that follows.
    _mm_sfence();
    return x;
  }
  for (; x + 16 <= w; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    uint8_t* o = d + 3 * x;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(v, m0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_shuffle_epi8(v, m1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_shuffle_epi8(v, m2));
  }
  return x;
}

__attribute__((target("ssse3"))) int32_t RGBRowTo32SSSE3(const uint8_t* s, uint8_t* d, int32_t w) {
  // An index of -1 yields a zero byte, which leaves room in every fourth byte for the 255 that is
  // merged in afterwards.
  const __m128i m = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i a = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int32_t x = 0;
  // Four pixels are used per round, but the 16-byte load touches a sixth, hence the bound of 6.
  // For w = 10 the rounds start at 0 and 4 and the answer is 8; the caller does the remaining two
  // pixels.
  for (; x + 6 <= w; x += 4) {  // reads 16 bytes from pixel x: within the row
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), _mm_or_si128(_mm_shuffle_epi8(v, m), a));
  }
  return x;
}

__attribute__((target("ssse3"))) int32_t RGB32RowTo24SSSE3(const uint8_t* s, uint8_t* d, int32_t w) {
  const __m128i m = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int32_t x = 0;
  // Each store holds 12 useful bytes and 4 zeros. The zeros fall on the next two pixels, which the
  // following round or the caller's tail loop overwrites: the bound leaves at least two pixels for
  // that tail.
  for (; x + 6 <= w; x += 4) {  // writes 16 bytes from pixel x: within the row
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x), _mm_shuffle_epi8(v, m));
  }
  return x;
}

// The high bytes of 48-bit pixels (red, green, blue words) as 24-bit pixels, 4 at a time.
__attribute__((target("ssse3"))) int32_t RGB48RowTo24SSSE3(const uint8_t* s, uint8_t* d, int32_t w) {
  // The high byte of a little-endian word is its second, so a pixel's red, green and blue sit at
  // offsets 1, 3 and 5 and are picked in reverse to give blue, green, red. The third pixel
  // straddles the two loads: its blue is byte 17 of the group, which is byte 9 of the load that
  // starts at 8.
  const __m128i ma = _mm_setr_epi8(5, 3, 1, 11, 9, 7, -1, 15, 13, -1, -1, -1, -1, -1, -1, -1);
  const __m128i mb = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 9, -1, -1, 15, 13, 11, -1, -1, -1, -1);
  int32_t x = 0;
  for (; x + 6 <= w; x += 4) {  // reads 24 and writes 16 bytes from pixel x: within the rows
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 6 * x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 6 * x + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x), _mm_or_si128(_mm_shuffle_epi8(a, ma), _mm_shuffle_epi8(b, mb)));
  }
  return x;
}

// Grey (R·wR + G·wG + B·wB) div 100 of 16 pixels at a time, for weights that sum to at most 100.
__attribute__((target("ssse3"))) int32_t RGBRowToGreySSSE3(const uint8_t* s, uint8_t* d, int32_t w,
                                                           const TPXGreyWeights& W) {
  // The casts need weights that are not negative; RGBRowToGrey checks this, and the limit on their
  // sum, before it calls here.
  const uint32_t r = static_cast<uint32_t>(W.R), g = static_cast<uint32_t>(W.G), b = static_cast<uint32_t>(W.B);
  int32_t x = 0;
  for (; x + 16 <= w; x += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), PXGreyOf16SSSE3(s + 3 * x, r, g, b));
  return x;
}
#endif

void GreyRowTo24(const uint8_t* s, uint8_t* d, int32_t w, bool Stream) {
  if (w <= 0) return;
  int32_t x = 0;
#ifdef PX_HAVE_SSSE3_KERNELS
  if (CpuFeatures().SSSE3) x = GreyRowTo24SSSE3(s, d, w, Stream);
#endif
  // The multiplication copies the grey into the low three bytes, 0x80 becoming 0x00808080. The
  // last pixel is left out because its fourth byte would land behind the row's pixels.
  for (; x < w - 1; ++x) PXStore<uint32_t>(d + 3 * x, s[x] * 0x010101u);
  // The test fails when the SSSE3 loop has already finished the row, as with a width of 32.
  if (x < w) Put3(d + 3 * (w - 1), s[w - 1]);
}

void RGBRowTo32(const uint8_t* s, uint8_t* d, int32_t w) {
  // The last pixel is written below without a further test, so an empty row would otherwise touch
  // pixel -1.
  if (w <= 0) return;
  int32_t x = 0;
#ifdef PX_HAVE_SSSE3_KERNELS
  if (CpuFeatures().SSSE3) x = RGBRowTo32SSSE3(s, d, w);
#endif
  // The 4-byte load takes in the first byte of the next pixel; the OR with 0xFF000000 sets that
  // byte to 255 whatever it held. The last pixel has no such neighbour and is copied as three
  // bytes.
  for (; x < w - 1; ++x) PXStore<uint32_t>(d + 4 * x, PXLoad<uint32_t>(s + 3 * x) | 0xFF000000u);
  std::memcpy(d + 4 * (w - 1), s + 3 * (w - 1), 3);
  d[4 * (w - 1) + 3] = 255;
}

void RGBRowToGrey(const uint8_t* s, uint8_t* d, int32_t w, const TPXGreyWeights& W) {
  // The fast path works in unsigned 32-bit integers and is exact only for these weights. Any other
  // set goes pixel by pixel through W.Grey.
  if (W.R >= 0 && W.G >= 0 && W.B >= 0 && W.R + W.G + W.B <= 100) {
    // The sum stays below 25,501, where (sum · 5243) >> 19 equals sum div 100.
    const uint32_t r = W.R, g = W.G, b = W.B;
    int32_t x = 0;
#ifdef PX_HAVE_SSSE3_KERNELS
    if (CpuFeatures().SSSE3) x = RGBRowToGreySSSE3(s, d, w, W);
#endif
    // With weights 30, 59, 11 and r = 200, g = 100, b = 50 the sum is 6000 + 5900 + 550 = 12,450;
    // times 5243 and shifted right by 19 that is 124, the same as 12,450 div 100. The largest
    // product, 25,500 * 5243, still fits in 32 bits.
    for (s += 3 * x; x < w; ++x, s += 3) d[x] = static_cast<uint8_t>(((s[2] * r + s[1] * g + s[0] * b) * 5243u) >> 19);
  } else {
    const auto* p = reinterpret_cast<const TRGB*>(s);
    for (int32_t x = 0; x < w; ++x) d[x] = W.Grey(p[x]);
  }
}

// Writes Width pixels of a 24-bit row into a target row of format To (the direct rules from
// px24RGB, except px8p and px1g, which need the whole picture).
void FromRGBRow(const TRGB* s, uint8_t* d, int32_t w, TPXPixelFormat To, const TConvContext& c) {
  // Both px24RGB sources and px8p sources, once looked up in the palette, end here. A format
  // without a case leaves the target row untouched, so callers must sort out px8p and px1g
  // beforehand.
  switch (To) {
    case px8g:
      RGBRowToGrey(reinterpret_cast<const uint8_t*>(s), d, w, c.W);
      break;
    case px16g:
      for (int32_t x = 0; x < w; ++x) PXStore(d + 2 * x, PXGrey16(s[x]));
      break;
    case px32f:
      for (int32_t x = 0; x < w; ++x) PXStore(d + 4 * x, PXFloatGrey(s[x]));
      break;
    case px24RGB:
      std::memcpy(d, s, static_cast<size_t>(w) * 3);
      break;
    case pxCMYK:
      RgbToCmykRow(s, reinterpret_cast<TCMYK*>(d), w);
      break;
    case pxCIELab:
      for (int32_t x = 0; x < w; ++x) PXStore(d + 3 * x, RGBToCIELab(s[x]));
      break;
    case pxRGB48:
      // Multiplying by 257 repeats the byte in both halves of the word, so the full range is
      // reached: 255 becomes 65,535 and 128 becomes 32,896 (0x8080).
      for (int32_t x = 0; x < w; ++x)
        PXStore(d + 6 * x, TRGB48{uint16_t(s[x].r * 257), uint16_t(s[x].g * 257), uint16_t(s[x].b * 257)});
      break;
    case px32RGB:
      RGBRowTo32(reinterpret_cast<const uint8_t*>(s), d, w);
      break;
    default:
      break;
  }
}

// The px24RGB -> px8p rule: a quantizer over the whole source picks the palette.
void QuantizeInto(TPXBitmap* Source, TPXBitmap* Target) {
  // The target's present palette is passed in together with its count of used entries, and the
  // buffer is brought to exactly 256 entries for the quantizer.
  std::vector<TRGB> pal = PaletteOf(Target);
  pal.resize(256);
  // The quantizer reads the source here, before the rows are mapped. Its palette has to be stored
  // in the target as well, since the indexes written below refer to it.
  TPXQuantizer q(Source, pal.data(), 255, Target->GetPaletteUsed());
  Target->SetPalette(pal);
  EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
    const auto* p = reinterpret_cast<const TRGB*>(s);
    for (int32_t x = 0; x < w; ++x) d[x] = static_cast<uint8_t>(q.RGBToIndex(p[x]));
  });
}

// Converts the pixels of Source into Target (same size, different formats) by a direct rule.
// False when the pair has none and goes through px24RGB.
bool ConvertDirect(TPXBitmap* Source, TPXBitmap* Target, TConvContext& c, TPXProgressRecord& Progress) {
  // True means that nothing is left to do, even where no pixel was written; false sends the pair
  // through px24RGB. The 1-bit target is settled first because its rule depends on BW as well as
  // on the source format.
  const TPXPixelFormat from = Source->PixelFormat();
  const TPXPixelFormat to = Target->PixelFormat();

  if (to == px1g) {
    if (c.BW > 1) return true;  // no pixels are produced
    if (c.BW == 1) {
      // These four are thresholded from a px24RGB copy: the false answer makes ConvertPixels build
      // that copy and come back here with it as the source.
      if (from == pxRGB48 || from == pxCMYK || from == pxCIELab || from == px32RGB) return false;
      ConvertToBWThreshold(Source, Target, -1, Progress);
      return true;
    }
    // BW is 0 here, which selects the ordered dither. Each case reduces its sample to a level of
    // 0..63. pxCMYK, pxCIELab and px32RGB have no case and come back as px24RGB.
    switch (from) {
      case px8p:
        EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t y) {
          DitherRow(d, w, y, [&](int32_t x) { return c.W.Grey(c.Pal[s[x]]) >> 2; });
        });
        return true;
      case px8g:
        EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t y) {
          DitherRow(d, w, y, [&](int32_t x) { return s[x] >> 2; });
        });
        return true;
      case px16g:
        EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t y) {
          // A shift by 10 takes 16 bits straight to the 0..63 range: 65,535 gives 63.
          DitherRow(d, w, y, [&](int32_t x) { return PXLoad<uint16_t>(s + 2 * x) >> 10; });
        });
        return true;
      case px24RGB:
        EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t y) {
          const auto* p = reinterpret_cast<const TRGB*>(s);
          DitherRow(d, w, y, [&](int32_t x) { return c.W.Grey(p[x]) >> 2; });
        });
        return true;
      case px32f:
        EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t y) {
          DitherRow(d, w, y, [&](int32_t x) { return PXUnitToByte(PXLoad<float>(s + 4 * x)) >> 2; });
        });
        return true;
      case pxRGB48:
        EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t y) {
          DitherRow(d, w, y, [&](int32_t x) {
            const TRGB48 p = PXLoad<TRGB48>(s + 6 * x);
            return c.W.Grey(p.r >> 8, p.g >> 8, p.b >> 8) >> 2;
          });
        });
        return true;
      default:
        return false;
    }
  }

  switch (from) {
    case px1g:
      switch (to) {
        case px8p:
          {
            // Only entries 0 and 1 are needed for the two pixel values; a target palette that
            // already has two or more entries keeps the rest.
            std::vector<TRGB> pal = PaletteOf(Target);
            if (pal.size() < 2) pal.resize(256);
            pal[0] = {0, 0, 0};
            pal[1] = {255, 255, 255};
            Target->SetPalette(pal);
          }
          EachRow(Source, Target, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x) d[x] = GetPixelBit(s, x) ? 1 : 0;
          });
          return true;
        case px8g:
          EachRow(Source, Target, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x) d[x] = GetPixelBit(s, x) ? 255 : 0;
          });
          return true;
        case px16g:
          EachRow(Source, Target, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x) PXStore<uint16_t>(d + 2 * x, GetPixelBit(s, x) ? 65535 : 0);
          });
          return true;
        case px32f:
          EachRow(Source, Target, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x) PXStore<float>(d + 4 * x, GetPixelBit(s, x) ? 1.0f : 0.0f);
          });
          return true;
        case px24RGB:
          EachRow(Source, Target, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t) { ExpandBitsTo24(s, d, w); });
          return true;
        case pxRGB48:
          EachRow(Source, Target, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x) Put48(d + 6 * x, GetPixelBit(s, x) ? 65535 : 0);
          });
          return true;
        case px32RGB:
          EachRow(Source, Target, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x) {
              Put3(d + 4 * x, GetPixelBit(s, x) ? 255 : 0);
              d[4 * x + 3] = 255;
            }
          });
          return true;
        default:
          return false;
      }

    case px8p:
      // These two go through px24RGB, where the palette lookup and the colour conversion are
      // separate steps.
      if (to == pxCMYK || to == pxCIELab) return false;
      if (to == px24RGB) {
        const TPXPalettePlanes planes(c.Pal.data());
        const bool stream = LargeTarget(Target);
        EachRow(Source, Target,
                [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t) { Palette8To24(s, d, w, planes, stream); });
        return true;
      }
      EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
        // The palette colours are gathered in a small buffer on the stack, so no row needs a heap
        // allocation. A row of 600 pixels is done in pieces of 256, 256 and 88.
        TRGB row[256];
        for (int32_t x0 = 0; x0 < w; x0 += 256) {
          const int32_t n = std::min(256, w - x0);
          for (int32_t i = 0; i < n; ++i) row[i] = c.Pal[s[x0 + i]];
          // The formats that reach this line have whole bytes per pixel, because px1g was dealt
          // with above; x0 times this size is therefore the exact start of the piece.
          const int32_t bytes = PixelFormatBits(to) / 8;
          FromRGBRow(row, d + static_cast<int64_t>(x0) * bytes, n, to, c);
        }
      });
      return true;

    case px8g:
    case px16g: {
      // The two grey formats share their rules; wide selects the sample size and the scaling.
      const bool wide = from == px16g;
      auto sample = [wide](const uint8_t* s, int32_t x) -> uint32_t {
        return wide ? PXLoad<uint16_t>(s + 2 * x) : s[x];
      };
      switch (to) {
        case px8p:
          SetGreyRamp(Target);
          if (!wide) {
            // The two bitmaps may pad their rows differently, so the copy stops at the shorter
            // length.
            const size_t len = static_cast<size_t>(std::min(Source->RowLen(), Target->RowLen()));
            EachRow(Source, Target, [len](const uint8_t* s, uint8_t* d, int32_t, int32_t) { std::memcpy(d, s, len); });
            return true;
          }
          [[fallthrough]];
        case px8g:
          EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            // Only 16-bit sources get here: px8g to px8p has returned above, and equal formats are
            // turned away in ConvertPixels. The high byte is kept, so 65,535 becomes 255.
            for (int32_t x = 0; x < w; ++x) d[x] = static_cast<uint8_t>(sample(s, x) >> 8);
          });
          return true;
        case px16g:
          EachRow(Source, Target, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            // The source is px8g here, since px16g to px16g is an equal pair. 255 * 257 = 65,535
            // keeps white at the top of the range.
            for (int32_t x = 0; x < w; ++x) PXStore<uint16_t>(d + 2 * x, static_cast<uint16_t>(s[x] * 257));
          });
          return true;
        case px32f:
          EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            // Dividing by the largest sample maps white to exactly 1.0 for either width.
            const long double div = wide ? 65535.0L : 255.0L;
            for (int32_t x = 0; x < w; ++x) PXStore<float>(d + 4 * x, static_cast<float>(sample(s, x) / div));
          });
          return true;
        case pxRGB48:
          EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x)
              Put48(d + 6 * x, static_cast<uint16_t>(wide ? sample(s, x) : sample(s, x) * 257));
          });
          return true;
        case px32RGB:
          EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x) {
              Put3(d + 4 * x, static_cast<uint8_t>(wide ? sample(s, x) >> 8 : sample(s, x)));
              d[4 * x + 3] = 255;
            }
          });
          return true;
        case px24RGB:
          // A display range set on the target takes precedence over the plain copy. Testing the
          // difference also keeps the stretch from dividing by zero.
          if (Target->DisplayRangeHigh() - Target->DisplayRangeLow() != 0) {
            const TRangeStretch stretch(Target);
            EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
              for (int32_t x = 0; x < w; ++x) Put3(d + 3 * x, stretch(sample(s, x)));
            });
            // The range is now worked into the pixels; left in place, it would still describe a
            // stretch that has already been applied.
            Target->SetDisplayRange(0, 0);
          } else if (!wide && Source->DisplayRangeLow() == Source->DisplayRangeHigh()) {
            const bool stream = LargeTarget(Target);
            EachRow(Source, Target, [stream](const uint8_t* s, uint8_t* d, int32_t w, int32_t) { GreyRowTo24(s, d, w, stream); });
          } else {
            const size_t len = static_cast<size_t>(Target->Width()) * 3;
            for (int32_t y = 0; y < Target->Height(); ++y) {
              uint8_t* d = Target->Scanline(y);
              // The target row serves as the work buffer. When the returned pointer is a different
              // one, the pixels are not in the target yet and are copied there.
              const uint8_t* r = GetRowRGB24(Source, y, d, false);
              if (r != d) std::memcpy(d, r, len);
            }
          }
          return true;
        default:
          return false;
      }
    }

    case px24RGB:
      // Choosing a palette needs the whole picture, so this pair cannot use the row rules.
      if (to == px8p) {
        QuantizeInto(Source, Target);
        return true;
      }
      EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
        FromRGBRow(reinterpret_cast<const TRGB*>(s), d, w, to, c);
      });
      // A px24RGB source does not answer false for any target, which is why the second leg in
      // ConvertPixels needs no check.
      return true;

    case px32f: {
      auto byteAt = [](const uint8_t* s, int32_t x) { return PXUnitToByte(PXLoad<float>(s + 4 * x)); };
      switch (to) {
        case px8p:
          SetGreyRamp(Target);
          // With the ramp in place an index and a grey value are the same number, so the px8g loop
          // serves both formats.
          [[fallthrough]];
        case px8g:
          EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x) d[x] = byteAt(s, x);
          });
          return true;
        case px16g:
          EachRow(Source, Target, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x) PXStore(d + 2 * x, PXUnitToWord(PXLoad<float>(s + 4 * x)));
          });
          return true;
        case px24RGB:
          EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x) Put3(d + 3 * x, byteAt(s, x));
          });
          return true;
        case pxRGB48:
          EachRow(Source, Target, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x) Put48(d + 6 * x, PXUnitToWord(PXLoad<float>(s + 4 * x)));
          });
          return true;
        case px32RGB:
          EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x) {
              Put3(d + 4 * x, byteAt(s, x));
              d[4 * x + 3] = 255;
            }
          });
          return true;
        default:
          return false;
      }
    }

    case pxCMYK:
      if (to == px24RGB) {
        EachRow(Source, Target, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
          CmykToRgbRow(reinterpret_cast<const TCMYK*>(s), reinterpret_cast<TRGB*>(d), w);
        });
        return true;
      }
      if (to == px32RGB) {
        EachRow(Source, Target, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
          for (int32_t x = 0; x < w; ++x) {
            const TRGB p = CmykToRgbPixel(PXLoad<TCMYK>(s + 4 * x));
            d[4 * x] = p.b;
            d[4 * x + 1] = p.g;
            d[4 * x + 2] = p.r;
            d[4 * x + 3] = 255;
          }
        });
        return true;
      }
      // The remaining targets, px8p and the greys among them, are reached through px24RGB.
      return false;

    case pxRGB48:
      switch (to) {
        case px8g:
          EachRow(Source, Target, [&](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x) {
              const TRGB48 p = PXLoad<TRGB48>(s + 6 * x);
              // The high byte of each channel is used, so the grey is the one the 24-bit form of
              // the pixel would give. The px16g and px32f cases below work on the full 16 bits
              // instead.
              d[x] = c.W.Grey(p.r >> 8, p.g >> 8, p.b >> 8);
            }
          });
          return true;
        case px16g:
          EachRow(Source, Target, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x) {
              const TRGB48 p = PXLoad<TRGB48>(s + 6 * x);
              PXStore(d + 2 * x, PXGrey16(p.r, p.g, p.b));
            }
          });
          return true;
        case px32f:
          EachRow(Source, Target, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            for (int32_t x = 0; x < w; ++x) PXStore(d + 4 * x, PXFloatGrey48(PXLoad<TRGB48>(s + 6 * x)));
          });
          return true;
        case px24RGB:
        case px32RGB: {
          const int32_t step = to == px24RGB ? 3 : 4;
          EachRow(Source, Target, [step](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
            int32_t x = 0;
#ifdef PX_HAVE_SSSE3_KERNELS
            // The kernel writes three-byte pixels only. Where it is not used x stays 0 and the
            // loop below does the whole row.
            if (step == 3 && CpuFeatures().SSSE3) x = RGB48RowTo24SSSE3(s, d, w);
#endif
            for (; x < w; ++x) {
              const TRGB48 p = PXLoad<TRGB48>(s + 6 * x);
              uint8_t* q = d + static_cast<int64_t>(step) * x;
              q[0] = static_cast<uint8_t>(p.b >> 8);
              q[1] = static_cast<uint8_t>(p.g >> 8);
              q[2] = static_cast<uint8_t>(p.r >> 8);
              if (step == 4) q[3] = 255;
            }
          });
          return true;
        }
        default:
          return false;
      }

    case pxCIELab:
      if (to != px24RGB && to != px32RGB) return false;
      EachRow(Source, Target, [to](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
        const int32_t step = to == px24RGB ? 3 : 4;
        for (int32_t x = 0; x < w; ++x) {
          const TRGB p = CIELabToRGB(PXLoad<TCIELab>(s + 3 * x));
          uint8_t* q = d + static_cast<int64_t>(step) * x;
          q[0] = p.b;
          q[1] = p.g;
          q[2] = p.r;
          if (step == 4) q[3] = 255;
        }
      });
      return true;

    case px32RGB:
      // The fourth byte is dropped on the way to px24RGB, and every other target starts from that
      // reduced copy.
      if (to != px24RGB) return false;
      EachRow(Source, Target, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
        int32_t x = 0;
#ifdef PX_HAVE_SSSE3_KERNELS
        if (CpuFeatures().SSSE3) x = RGB32RowTo24SSSE3(s, d, w);
#endif
        for (; x < w; ++x) std::memcpy(d + 3 * x, s + 4 * x, 3);
      });
      return true;

    default:
      return false;
  }
}

// The pixels of Source into Target; pairs without a direct rule go through a px24RGB copy.
void ConvertPixels(TPXBitmap* Source, TPXBitmap* Target, TConvContext& c, TPXProgressRecord& Progress) {
  const TPXPixelFormat from = Source->PixelFormat();
  if (from == pxNoFormat || from == Target->PixelFormat()) return;
  if (from == px8p) {
    // The table is cleared first because a palette may be shorter than 256 entries or absent; an
    // index beyond its end then reads a default colour instead of stale data.
    c.Pal.fill(TRGB{});
    const TRGB* p = Source->GetPalette();
    const int32_t n = std::min(Source->GetPaletteLength(), 256);
    for (int32_t i = 0; p && i < n; ++i) c.Pal[i] = p[i];
  }
  if (ConvertDirect(Source, Target, c, Progress)) return;
  TPXBitmap rgb;
  if (!rgb.Allocate(Source->Width(), Source->Height(), px24RGB)) throw EOutOfMemory("Out of memory");
  // Neither result is tested: each source format that can answer false for some target has a
  // direct rule to px24RGB, and px24RGB has one to every other format. pxCMYK to px8p, for
  // instance, is converted to 24 bits and then quantized.
  ConvertDirect(Source, &rgb, c, Progress);
  ConvertDirect(&rgb, Target, c, Progress);
}

}  // namespace

// ChangePixelFormat of a bitmap whose pixels live in a platform bitmap, for the pairs that the
// platform bitmap converts itself. False for any other pair.
bool TPXBitmap::ChangeTBitmapFormat(TPXPixelFormat NewFormat) {
  // The platform bitmap is converted first and the fields of this object follow at the end, so a
  // false answer leaves them unchanged for the general route in ChangePixelFormat.
  TBitmap* vb = FVclBitmap;
  bool handled = false;
  if (vb) {
    TPXProgressRecord progress;
    ResetProgressRecordSafe(nullptr, false, progress);
    const TPixelFormat pf = vb->PixelFormat();
    if (vb->Width() == 0 || vb->Height() == 0) {
      if (NewFormat == px1g) vb->SetPixelFormat(pf1bit), handled = true;
      if (NewFormat == px24RGB) vb->SetPixelFormat(pf24bit), handled = true;
    } else if (pf == pf1bit && NewFormat == px8g) {
      vb->SetPixelFormat(pf8bit);
      SetGrayPalette(vb);
      handled = true;
    } else if (pf == pf1bit && NewFormat == px24RGB) {
      // The target is the bitmap being converted, so its old pixels must be read from a clone.
      auto copy = CloneTBitmap(vb);
      TBitmapTo24Bit(copy.get(), vb, progress);
      handled = true;
    } else if (pf == pf8bit && NewFormat == px24RGB) {
      vb->SetPixelFormat(pf24bit);
      handled = true;
    } else if (pf == pf24bit && NewFormat == px1g) {
      // The 24-bit pixels are converted in a working copy and written back as 1-bit rows.
      TPXBitmap wrap;
      wrap.AttachTBitmap(vb, false);
      TPXBitmap work;
      work.AssignImage(&wrap);
      if (FBWConversion == 0)
        ConvertBitmapToMonochrome(&work, progress);
      else
        ConvertToBWThresholdInPlace(&work, -1, progress);
      // The format changes only after the finished picture is in work; the rows of vb are then
      // overwritten one by one.
      vb->SetPixelFormat(pf1bit);
      // Padding may differ between the two bitmaps, so only the length common to both is copied.
      const size_t len = static_cast<size_t>(std::min(work.RowLen(), GraphicRowByteLength(vb->Width(), pf1bit)));
      for (int32_t y = 0; y < vb->Height(); ++y) std::memcpy(vb->ScanLine(y), work.Scanline(y), len);
      handled = true;
    } else if (pf == pf24bit && NewFormat == px8g) {
      // TBitmap24ToGray8 shrinks its target to one pixel before it reads the source, so source and
      // target must be separate bitmaps.
      auto copy = CloneTBitmap(vb);
      TBitmap24ToGray8(copy.get(), vb);
      handled = true;
    } else if (pf == pf24bit && NewFormat == px32RGB) {
      vb->SetPixelFormat(pf32bit);
      handled = true;
    } else if (pf == pf32bit && NewFormat == px24RGB) {
      vb->SetPixelFormat(pf24bit);
      handled = true;
    }
  }
  if (!handled && vb && !vb->Empty()) return false;
  // Reached after a conversion, or when the platform bitmap is missing or empty and only the
  // format has to be recorded. The row length depends on the new bit count, and the row pointers
  // are rebuilt last because the conversion may have moved the pixels.
  FPixelFormat = NewFormat;
  FBitCount = PixelFormatBits(NewFormat);
  FChannelCount = PixelFormatChannels(NewFormat);
  FRowLen = RowByteLength(FWidth, FBitCount, FRowAlignment);
  BuildRowPointers();
  DoChange();
  return true;
}

// This bitmap is the target and must already be allocated in its own format and in the source's
// size. A null source, the bitmap itself or a different size returns without a change or a
// notification.
void TPXBitmap::ConvertPixelFormat(TPXBitmap* Source) {
  if (!Source || Source == this) return;
  if (Source->Width() != Width() || Source->Height() != Height()) return;
  TPXProgressRecord progress;
  ResetProgressRecordSafe(nullptr, false, progress);
  TConvContext c;
  c.W = TPXGreyWeights::FromSettings();
  c.BW = FBWConversion;
  ConvertPixels(Source, this, c, progress);
  // The source keeps its alpha channel and this bitmap gets a copy. ChangePixelFormat has moved
  // the channel over beforehand, so nothing is copied on that path.
  if (TPXBitmap* srcAlpha = Source->PeekAlphaChannel(); srcAlpha && !FIsAlphaChannel)
    if (TPXBitmap* alpha = GetAlphaChannel()) alpha->AssignFrom(srcAlpha, false);
  if (FPixelFormat == px8p) UpdateVclPalette();
  DoChange();
}

void TPXBitmap::ChangePixelFormat(TPXPixelFormat NewFormat) {
  // A virtual bitmap just records the format; no storage is touched.
  if (IsVirtual()) {
    FPixelFormat = NewFormat;
    return;
  }
  if (FLocation == pxTBitmap && ChangeTBitmapFormat(NewFormat)) return;
  // The old storage goes to a temporary bitmap and new storage is allocated in the new format;
  // the events and the conversion settings stay. A platform bitmap that cannot hold the new
  // format gives way to memory.
  auto old = std::make_unique<TPXBitmap>();
  const TNotifyEvent onChange = FOnChange;
  const TPXProgressEvent onProgress = FOnProgress;
  const uint8_t bw = FBWConversion, isAlpha = FIsAlphaChannel;
  const double low = FDisplayRangeLow, high = FDisplayRangeHigh;
  // Needed after each of the two storage moves, the one into old and, if allocation fails, the one
  // back.
  auto restore = [&] {
    FOnChange = onChange;
    FOnProgress = onProgress;
    FBWConversion = bw;
    FIsAlphaChannel = isAlpha;
    FDisplayRangeLow = low;
    FDisplayRangeHigh = high;
  };
  MoveStorageTo(old.get());
  restore();
  // The geometry is read back from old, which holds it after the move. AllocatePixels works from
  // these fields, so they are set before the call.
  FWidth = old->FWidth;
  FHeight = old->FHeight;
  FPixelFormat = NewFormat;
  FRowAlignment = old->FRowAlignment;
  FAllocationKind = old->FAllocationKind;
  if (FLocation == pxTBitmap && NewFormat != px1g && NewFormat != px8p && NewFormat != px8g &&
      NewFormat != px16g && NewFormat != px24RGB && NewFormat != px32RGB)
    FLocation = pxMemory;
  // This decides what a failed allocation means: with pixels at stake it must throw, without them
  // it may end quietly.
  const bool hadPixels = old->FPixelFormat != pxNoFormat && old->FWidth > 0 && old->FHeight > 0;
  if (!AllocatePixels()) {
    if (!hadPixels) {  // nothing to lose: the new format is recorded on an empty bitmap
      FWidth = FHeight = 0;
      return;
    }
    // Keep the picture as it was rather than lose it.
    FreeStorage(true);
    // The original storage returns and the events and settings are put back before the exception
    // leaves, so the caller still has the picture in its former format.
    old->MoveStorageTo(this);
    restore();
    throw EOutOfMemory("Out of memory");
  }
  // The alpha channel does not depend on the pixel format, so it is moved across whole. Doing this
  // first also leaves old without one, which spares ConvertPixelFormat a copy.
  FAlphaChannel = std::move(old->FAlphaChannel);
  if (old->FPixelFormat != pxNoFormat) ConvertPixelFormat(old.get());
}

void TPXBitmap::UpdateVclPalette() {
  // Only a bitmap held in a platform bitmap has a second palette to keep in step; for any other
  // the call does nothing.
  if (FLocation != pxTBitmap || FPalette.empty() || !FVclBitmap) return;
  std::vector<TRGBQuad> table(FPalette.size());
  for (size_t i = 0; i < FPalette.size(); ++i) {
    table[i].rgbBlue = FPalette[i].b;
    table[i].rgbGreen = FPalette[i].g;
    table[i].rgbRed = FPalette[i].r;
  }
  FVclBitmap->SetColorTable(table);
  DoChange();
}

void TBitmap24ToGray8(TBitmap* Source, TBitmap* Target) {
  // Shrinking first means that the format change has a single pixel to convert rather than a full
  // picture whose contents are replaced anyway. The final size is set once the format is right.
  Target->SetSize(1, 1);
  Target->SetPixelFormat(pf8bit);
  Target->SetSize(Source->Width(), Source->Height());
  SetGrayPalette(Target);
  const TPXGreyWeights w = TPXGreyWeights::FromSettings();
  for (int32_t y = 0; y < Source->Height(); ++y) {
    // The source rows are read as three-byte pixels, so Source must be a pf24bit bitmap.
    const auto* s = static_cast<const TRGB*>(Source->ScanLine(y));
    auto* d = static_cast<uint8_t*>(Target->ScanLine(y));
    for (int32_t x = 0; x < Source->Width(); ++x) d[x] = w.Grey(s[x]);
  }
}
