// The soft shadow: the shape's alpha channel blurred (core/pxkernels_blur.h), offset, coloured
// and recombined with the shape.
#include "proc/pixoranproc_blur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/hypxutils_threads.h"
#include "core/pxxBitmaps.h"
#include "proc/pixoranproc.h"
#include "proc/pixoranproc_sample.h"

using pxblur::BlurWhole;
using pxblur::RowsOf;

// ---------------------------------------------------------------------------------------------
// Soft shadow

int32_t CalcShadowMargin(int32_t OffsetX, int32_t OffsetY, double Radius) {
  const int64_t offset = std::max(std::abs(static_cast<int64_t>(OffsetX)), std::abs(static_cast<int64_t>(OffsetY)));
  const int64_t m = 2 * offset + Trunc32(static_cast<long double>(Radius) * 5);
  return static_cast<int32_t>(std::clamp<int64_t>(m, 1, std::numeric_limits<int32_t>::max()));
}

namespace {

// How the shadow is recombined with the shape.
struct TShadowMix {
  TPXPixelFormat Format = pxNoFormat;
  uint8_t Color[3] = {};   // blue, green, red
  uint8_t Divided[256] = {};  // trunc(a / t), or a when t = 1
  uint8_t MinAlpha = 0;    // shape values below it count as 0
  bool DivideMono = true;  // px1g shadow alpha divided by t as well
};

TShadowMix MakeMix(TPXPixelFormat Format, int32_t Intensity, int32_t Color, int32_t MinAlpha, bool DivideMono) {
  TShadowMix m;
  m.Format = Format;
  m.Color[0] = static_cast<uint8_t>(Color & 0xFF);
  m.Color[1] = static_cast<uint8_t>((Color >> 8) & 0xFF);
  m.Color[2] = static_cast<uint8_t>((Color >> 16) & 0xFF);
  const double t = 3 - 2 * static_cast<double>(std::clamp(Intensity, 0, 100)) / 100;
  for (int32_t a = 0; a < 256; ++a) m.Divided[a] = static_cast<uint8_t>(t == 1 ? a : static_cast<int32_t>(a / t));
  m.MinAlpha = static_cast<uint8_t>(std::clamp(MinAlpha, 0, 255));
  m.DivideMono = DivideMono;
  return m;
}

// One row, pixels X1 .. X2-1: Pixels the picture's row, Alpha its alpha row (written), Shape the
// shape's alpha from column ShapeX0 on (may be Alpha itself: each value is read before it is
// written), Shadow the shadow's values from column ShadowX0 on.
void MixRow(const TShadowMix& M, uint8_t* Pixels, uint8_t* Alpha, const uint8_t* Shape, int32_t ShapeX0,
            const uint8_t* Shadow, int32_t ShadowX0, int32_t X1, int32_t X2) {
  if (M.Format != px24RGB && M.Format != px1g) {
    if (Alpha + X1 != Shadow + (X1 - ShadowX0))
      std::memcpy(Alpha + X1, Shadow + (X1 - ShadowX0), static_cast<size_t>(X2 - X1));
    return;
  }
  auto pixel = [&](int32_t x) {
    const uint8_t sv = Shape[x - ShapeX0] < M.MinAlpha ? 0 : Shape[x - ShapeX0];
    const uint8_t a = Shadow[x - ShadowX0];
    if (M.Format == px1g) {
      if (sv != 0 || a == 0) {
        Alpha[x] = sv;
      } else {
        SetPixelBit(Pixels, x, 0);
        Alpha[x] = M.DivideMono ? M.Divided[a] : a;
      }
      return;
    }
    uint8_t* p = Pixels + static_cast<size_t>(x) * 3;
    if (sv == 255 || (sv == 0 && a == 0)) {
      Alpha[x] = sv;
    } else if (sv == 0) {
      p[0] = M.Color[0];
      p[1] = M.Color[1];
      p[2] = M.Color[2];
      Alpha[x] = M.Divided[a];
    } else {
      // A partly transparent pixel of the shape over the shadow.
      const double u = a / 255.0, f = sv / 255.0;
      for (int c = 0; c < 3; ++c) {
        const int32_t mixed = static_cast<int32_t>(M.Color[c] * u + p[c] * (1 - u));
        p[c] = static_cast<uint8_t>(f * p[c] + (1 - f) * mixed);
      }
      Alpha[x] = static_cast<uint8_t>((f + u * (1 - f)) * 255);
    }
  };
  int32_t x = X1;
  if (ShapeX0 == 0 && Shape == Alpha) {
    // Working in place, eight opaque shape pixels, or eight transparent ones without shadow,
    // stay as they are: skip them in one step.
    for (; x + 8 <= X2; x += 8) {
      uint64_t sv, a;
      std::memcpy(&sv, Shape + x, 8);
      std::memcpy(&a, Shadow + (x - ShadowX0), 8);
      if (sv == ~uint64_t{0} || (sv == 0 && a == 0)) continue;
      for (int32_t i = 0; i < 8; ++i) pixel(x + i);
    }
  }
  for (; x < X2; ++x) pixel(x);
}

}  // namespace

void ApplySoftShadow(TPXBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, int32_t Intensity,
                     bool Enlarge, int32_t Color, int32_t MinAlpha, const TPXProgressEvent& OnProgress,
                     TObject* Sender) {
  if (!Bitmap || Bitmap->IsVirtual() || Bitmap->IsEmpty() || Bitmap->IsAlphaChannel()) return;
  TPXBitmap* alpha = Bitmap->GetAlphaChannel();
  if (!alpha) return;
  alpha->MarkAlphaChanged();
  if (Enlarge) {
    const int64_t m = CalcShadowMargin(OffsetX, OffsetY, Radius);
    const int64_t nw = Bitmap->Width() + m, nh = Bitmap->Height() + m;
    if (nw > std::numeric_limits<int32_t>::max() || nh > std::numeric_limits<int32_t>::max()) return;
    Bitmap->ResizeCanvas(static_cast<int32_t>(nw), static_cast<int32_t>(nh), 0, 0, 1, 1);
    alpha = Bitmap->GetAlphaChannel();
    if (!alpha) return;
    alpha->MarkAlphaChanged();
  }
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const std::vector<uint8_t*> pixelRows = RowsOf(Bitmap), alphaRows = RowsOf(alpha);
  if (pixelRows.empty() || alphaRows.empty() || alpha->Width() != w || alpha->Height() != h) return;

  // The shadow is blurred into a private buffer; the alpha channel stays the shape until each of
  // its values is recombined.
  const size_t stride = static_cast<size_t>(w);
  const auto shadow = std::make_unique_for_overwrite<uint8_t[]>(stride * static_cast<size_t>(h));
  std::vector<uint8_t*> shadowRows(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) shadowRows[static_cast<size_t>(y)] = shadow.get() + static_cast<size_t>(y) * stride;
  BlurWhole(alphaRows.data(), shadowRows.data(), w, h, 1, Radius, Sender, OnProgress);

  const TShadowMix mix = MakeMix(Bitmap->PixelFormat(), Intensity, Color, MinAlpha, true);
  // The shadow moves by the offsets: pixel x of row y takes shadow (x - OffsetX, y - OffsetY),
  // 0 where that lies outside. Columns sx1 .. sx2-1 have a source column.
  const std::vector<uint8_t> zeros(stride, 0);
  const auto sx1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{OffsetX}, 0, w));
  const auto sx2 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{w} + OffsetX, 0, w));
  RunProcBands(h, ChooseThreadCount(w, h), [&](int32_t first, int32_t number, bool) {
    for (int32_t y = first; y < first + number; ++y) {
      const int64_t sy = int64_t{y} - OffsetY;
      uint8_t* px = pixelRows[static_cast<size_t>(y)];
      uint8_t* a = alphaRows[static_cast<size_t>(y)];
      if (sy < 0 || sy >= h || sx1 >= sx2) {
        MixRow(mix, px, a, a, 0, zeros.data(), 0, 0, w);
        continue;
      }
      MixRow(mix, px, a, a, 0, zeros.data(), 0, 0, sx1);
      MixRow(mix, px, a, a, 0, shadowRows[static_cast<size_t>(sy)], OffsetX, sx1, sx2);
      MixRow(mix, px, a, a, 0, zeros.data(), sx2, sx2, w);
    }
  });
}

int32_t ApplySoftShadowRect(TPXBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, int32_t Intensity,
                            int32_t Color, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  const bool preset = !(Radius > 0);
  const int32_t margin = CalcShadowMargin(OffsetX, OffsetY, preset ? 2.0 : Radius);
  const int32_t half = margin / 2;
  if (!Bitmap || Bitmap->IsVirtual() || Bitmap->IsEmpty() || Bitmap->IsAlphaChannel()) return margin;
  TPXBitmap* alpha = Bitmap->GetAlphaChannel();
  if (!alpha) return margin;
  alpha->MarkAlphaChanged();
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (alpha->Width() != w || alpha->Height() != h) return margin;

  // The rectangle grown by Grow on each side, cut to the bitmap (inclusive; empty when the
  // rectangle lies wholly outside).
  auto grown = [&](int64_t Grow) {
    return TRect{static_cast<int32_t>(std::max<int64_t>(int64_t{X1} - Grow, 0)),
                 static_cast<int32_t>(std::max<int64_t>(int64_t{Y1} - Grow, 0)),
                 static_cast<int32_t>(std::min<int64_t>(int64_t{X2} + Grow, w - 1)),
                 static_cast<int32_t>(std::min<int64_t>(int64_t{Y2} + Grow, h - 1))};
  };
  const TRect area = grown(margin);
  if (area.Right < area.Left || area.Bottom < area.Top) return margin;
  const std::vector<uint8_t*> pixelRows = RowsOf(Bitmap), alphaRows = RowsOf(alpha);
  if (pixelRows.empty() || alphaRows.empty()) return margin;

  // The shape over the area that is recombined.
  const int32_t aw = area.Right - area.Left + 1, ah = area.Bottom - area.Top + 1;
  std::vector<uint8_t> shape(static_cast<size_t>(aw) * static_cast<size_t>(ah));
  for (int32_t y = 0; y < ah; ++y)
    std::memcpy(shape.data() + static_cast<size_t>(y) * aw, alphaRows[static_cast<size_t>(area.Top + y)] + area.Left,
                static_cast<size_t>(aw));

  const TRect blur = grown(half);
  if (blur.Right >= blur.Left && blur.Bottom >= blur.Top) {
    if (preset) {
      static const TPXConvolutionKernel kBlur{{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9};
      const auto& presets = PXFilterPresets();
      Convolve3x3Gray(alpha, presets.size() > 1 ? presets[1] : kBlur, blur.Left, blur.Top, blur.Right + 1,
                      blur.Bottom + 1);
    } else {
      GaussianBlurGray8Rect(alpha, blur.Left, blur.Top, blur.Right, blur.Bottom, Radius);
    }
    if (OffsetX != 0 || OffsetY != 0) {
      const int64_t dx = int64_t{blur.Left} + OffsetX, dy = int64_t{blur.Top} + OffsetY;
      if (dx > -w && dx < w && dy > -h && dy < h)
        alpha->MoveRect(blur.Left, blur.Top, blur.Right, blur.Bottom, static_cast<int32_t>(dx),
                        static_cast<int32_t>(dy), 0, true);
      else
        alpha->FillRect(blur.Left, blur.Top, blur.Right, blur.Bottom, 0);
    }
  }

  const TShadowMix mix = MakeMix(Bitmap->PixelFormat(), Intensity, Color, 0, false);
  for (int32_t y = area.Top; y <= area.Bottom; ++y) {
    uint8_t* a = alphaRows[static_cast<size_t>(y)];
    const uint8_t* s = shape.data() + static_cast<size_t>(y - area.Top) * aw;
    MixRow(mix, pixelRows[static_cast<size_t>(y)], a, s, area.Left, a, 0, area.Left, area.Right + 1);
  }
  return margin;
}
