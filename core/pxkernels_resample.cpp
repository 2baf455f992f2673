// Size rule, routing by filter and pixel format, the nearest stretch and small helpers of the
// resampler.
#include "core/pxkernels_resample.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/hypxutils.h"
#include "core/pxkernels_resample_impl.h"
#include "core/pxxBitmaps.h"
#include "platform/rtl/SysUtils.h"

namespace {

// One side of the new size: -1 keeps the aspect ratio against the other side (Other of
// OtherSrc), 0 keeps the source's side, other negatives count as positive; at least 1.
int32_t ResolveSide(int32_t Value, int32_t Src, int32_t OtherSrc, int32_t Other) {
  // With a 4000 x 3000 source and a request of 1000 x -1, the height arrives as Src 3000, Other
  // 1000, OtherSrc 4000 and becomes 3000 * 1000 / 4000 = 750. The product is taken in 64 bits
  // because two 32-bit sides can overflow before the division.
  if (Value == -1)
    Value = OtherSrc != 0 ? static_cast<int32_t>(static_cast<int64_t>(Src) * Other / OtherSrc) : 0;
  else if (Value == 0)
    Value = Src;
  else if (Value < 0)
    Value = Value == INT32_MIN ? INT32_MAX : -Value;
  // A zero can still arrive here, from an empty other side or from truncation (1 * 10 / 4000), and
  // is raised to 1. INT32_MIN has no positive counterpart, hence its replacement by INT32_MAX
  // above.
  return Value <= 0 ? 1 : Value;
}

}  // namespace

void CalcResampleSize(int32_t& Width, int32_t& Height, int32_t SrcWidth, int32_t SrcHeight, bool Fit) {
  // Must be tested before the sides are resolved: afterwards both are at least 1 and a
  // keep-this-side request can't be told from a real box.
  if (Width <= 0 || Height <= 0) Fit = false;
  if (Width < 0 && Height < 0) return;
  // Width goes first, so a Height of -1 is derived from the final Width: 800 x -1 from 1600 x 1200
  // gives 800, then 1200 * 800 / 1600 = 600.
  Width = ResolveSide(Width, SrcWidth, SrcHeight, Height);
  Height = ResolveSide(Height, SrcHeight, SrcWidth, Width);
  if (Fit && SrcWidth > 0 && SrcHeight > 0) {
    // Separate results, because Width and Height serve as the box during the call. The clamp below
    // keeps a very long, thin source from ending with a side of 0.
    int32_t w = Width, h = Height;
    CalcFitSize(SrcWidth, SrcHeight, Width, Height, false, true, w, h);
    Width = std::max(w, 1);
    Height = std::max(h, 1);
  }
}

namespace {

// Dst in Src's pixel format at its own size (the paths that copy pixel bytes need it).
void MatchFormat(TPXBitmap* Src, TPXBitmap* Dst) {
  // Dst keeps its contents when the formats agree; otherwise it is allocated anew at its present
  // size, so call this before taking any row pointer.
  if (Dst->PixelFormat() == Src->PixelFormat()) return;
  if (!Dst->Allocate(Dst->Width(), Dst->Height(), Src->PixelFormat())) throw EOutOfMemory("Out of memory");
}

// Returns 0 for formats without whole-byte pixels, such as px1g, so callers handle those before
// using the result as a stride.
int32_t PixelBytes(TPXPixelFormat F) {
  switch (F) {
    case px8p:
    case px8g: return 1;
    case px16g: return 2;
    case px24RGB:
    case pxCIELab: return 3;
    case px32f:
    case pxCMYK:
    case px32RGB: return 4;
    case pxRGB48: return 6;
    default: return 0;
  }
}

}  // namespace

// Resamples the picture first and the alpha channel second, both with the same mapped filter.
// Equal sizes need no resampling and end in a plain copy, before the filter is looked at.
void ResampleWithAlpha(TPXBitmap* Src, TPXBitmap* Dst, TResampleFilter Filter, const TPXProgressEvent& OnProgress,
                       TObject* Sender) {
  if (!Src || !Dst) return;
  if (Src->Width() == Dst->Width() && Src->Height() == Dst->Height()) {
    Dst->AssignFrom(Src, false);
    return;
  }
  if (!RsUsable(Src) || !RsUsable(Dst)) return;
  Filter = RsMapScalerFilter(RsSaneFilter(Filter));
  if (Filter == rfNone) {
    MatchFormat(Src, Dst);
    StretchNearest(Src, Dst, Sender, OnProgress);
  } else if (Src->PixelFormat() == px1g) {
    // The projections give black and white and can stay at one bit; the other filters produce grey
    // levels from a 1-bit source, which need px24RGB.
    const TPXPixelFormat f = Filter == rfProjectBW || Filter == rfProjectWB ? px1g : px24RGB;
    if (Dst->PixelFormat() != f && !Dst->Allocate(Dst->Width(), Dst->Height(), f))
      throw EOutOfMemory("Out of memory");
    ResampleMono(Src, Dst, Filter);
  } else {
    MatchFormat(Src, Dst);
    ResampleBitmap(Src, Dst, Src->PeekAlphaChannel(), Filter, OnProgress, Sender, nullptr);
  }
  // Peeking leaves a source without alpha as it is, and the return below comes before Dst is asked
  // for a channel of its own.
  TPXBitmap* srcAlpha = Src->PeekAlphaChannel();
  if (!srcAlpha || !RsUsable(srcAlpha)) return;
  TPXBitmap* dstAlpha = Dst->GetAlphaChannel();
  if (!dstAlpha) return;
  // The alpha routines take their target size from the destination, so it has to match the new
  // picture before either is called.
  if (dstAlpha->Width() != Dst->Width() || dstAlpha->Height() != Dst->Height() || dstAlpha->PixelFormat() != px8g)
    if (!dstAlpha->Allocate(Dst->Width(), Dst->Height(), px8g)) throw EOutOfMemory("Out of memory");
  if (Filter == rfNone)
    StretchNearest(srcAlpha, dstAlpha, nullptr, TPXProgressEvent());
  else
    ResampleGray8(srcAlpha, dstAlpha, Filter, nullptr);
  dstAlpha->SetFull(srcAlpha->Full());
}

void ResampleInPlace(TPXBitmap* Bitmap, TResampleFilter Filter, int32_t NewWidth, int32_t NewHeight,
                     const TPXProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || NewWidth <= 0 || NewHeight <= 0) return;
  if (NewWidth == Bitmap->Width() && NewHeight == Bitmap->Height()) return;
  if (!RsUsable(Bitmap)) return;
  // The pixels must be copied before ResizeCanvas changes the bitmap; the copy is then the source
  // and the resized bitmap the destination.
  auto copy = std::make_unique<TPXBitmap>();
  copy->AssignFrom(Bitmap, false);
  Bitmap->ResizeCanvas(NewWidth, NewHeight, 0, 255, 0, 0);
  ResampleWithAlpha(copy.get(), Bitmap, Filter, OnProgress, Sender);
}

void StretchNearest(TPXBitmap* Src, TPXBitmap* Dst, TObject* Sender, const TPXProgressEvent& OnProgress) {
  if (!Src || !Dst || Dst->Width() <= 0 || Dst->Height() <= 0 || !RsUsable(Src)) return;
  const TPXPixelFormat f = Src->PixelFormat();
  if (f == pxNoFormat) return;
  MatchFormat(Src, Dst);
  TPXAccessModeScope readHint(Src, pxamRead), writeHint(Dst, pxamWrite);
  const int32_t sW = Src->Width(), sH = Src->Height(), dW = Dst->Width(), dH = Dst->Height();
  const double rx = static_cast<double>(sW) / dW, ry = static_cast<double>(sH) / dH;
  // The source column of each destination column is worked out once and reused for every row. From
  // 100 to 40 columns rx is 2.5, so column 3 reads 7 (7.5 truncated); the minimum keeps rounding
  // from passing the last column.
  std::vector<int32_t> cols(static_cast<size_t>(dW));
  for (int32_t i = 0; i < dW; ++i) cols[static_cast<size_t>(i)] = std::min(sW - 1, RsTrunc(i * rx));
  const int32_t bpp = PixelBytes(f);
  TRsProgress progress(OnProgress, Sender);
  // The extra half row keeps the reports below 100: with 100 rows the last one gives 99 * 100 /
  // 100.5, reported as 98.
  const double pf = 100 / (dH + 0.5);
  for (int32_t y = 0; y < dH; ++y) {
    const int32_t sy = std::min(sH - 1, RsTrunc(y * ry));
    const uint8_t* s = Src->ConstScanline(sy);
    uint8_t* d = Dst->Scanline(y);
    if (s && d) {
      // px1g has no byte stride, so it is moved bit by bit and has to be tested before the
      // branches that use bpp.
      if (f == px1g) {
        for (int32_t x = 0; x < dW; ++x) SetPixelBit(d, x, GetPixelBit(s, cols[static_cast<size_t>(x)]));
      } else if (bpp == 1) {
        for (int32_t x = 0; x < dW; ++x) d[x] = s[cols[static_cast<size_t>(x)]];
      } else if (bpp == 3) {
        for (int32_t x = 0; x < dW; ++x) {
          const uint8_t* p = s + cols[static_cast<size_t>(x)] * 3;
          d[x * 3] = p[0];
          d[x * 3 + 1] = p[1];
          d[x * 3 + 2] = p[2];
        }
      } else {
        // The wider formats are copied as whole pixels, with 64-bit offsets so that a long row
        // can't overflow the multiplication.
        for (int32_t x = 0; x < dW; ++x)
          std::memcpy(d + static_cast<int64_t>(x) * bpp, s + static_cast<int64_t>(cols[static_cast<size_t>(x)]) * bpp,
                      static_cast<size_t>(bpp));
      }
    }
    progress.Report(RsTrunc(y * pf));
  }
  // The loop copied palette indices, not colours, so they keep their meaning only with the
  // source's palette.
  if (f == px8p) Src->CopyPaletteTo(Dst);
}

void FillTransparentPixels(TPXBitmap* Bitmap, uint32_t Color) {
  // A picture without an alpha channel has no transparent pixel; none is created.
  if (!Bitmap || Bitmap->PixelFormat() != px24RGB || !RsUsable(Bitmap)) return;
  TPXBitmap* alpha = Bitmap->PeekAlphaChannel();
  // The alpha rows are read with the bitmap's own coordinates, so a channel of another size can't
  // be used.
  if (!alpha || alpha->Width() != Bitmap->Width() || alpha->Height() != Bitmap->Height()) return;
  const TRGB c{static_cast<uint8_t>(Color), static_cast<uint8_t>(Color >> 8), static_cast<uint8_t>(Color >> 16)};
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    auto* row = reinterpret_cast<TRGB*>(Bitmap->Scanline(y));
    const uint8_t* a = alpha->ConstScanline(y);
    if (!row || !a) continue;
    // Only an alpha of exactly 0 counts; a pixel with alpha 1 keeps its colour.
    for (int32_t x = 0; x < Bitmap->Width(); ++x)
      if (a[x] == 0) row[x] = c;
  }
}

void FillFromFirstPixel(TPXBitmap* Src, TPXBitmap* Dst) {
  if (!RsUsable(Src) || !RsUsable(Dst)) return;
  const TPXPixelFormat f = Src->PixelFormat();
  const int32_t bpp = PixelBytes(f);
  // px8p is left out because an index stands for a colour only together with its palette; it goes
  // by GetPixelRGB and Fill below, as do px1g and differing formats.
  if (f == Dst->PixelFormat() && bpp > 0 && f != px8p) {
    // Same format: the first pixel's bytes themselves, so no channel is lost to a colour number.
    std::vector<uint8_t> px(Src->Scanline(0), Src->Scanline(0) + bpp);
    for (int32_t y = 0; y < Dst->Height(); ++y) {
      uint8_t* d = Dst->Scanline(y);
      if (!d) continue;
      for (int32_t x = 0; x < Dst->Width(); ++x) std::memcpy(d + static_cast<int64_t>(x) * bpp, px.data(), px.size());
    }
    return;
  }
  const TRGB c = Src->GetPixelRGB(0, 0);
  Dst->Fill(static_cast<double>(c.r | (c.g << 8) | (c.b << 16)));
}
