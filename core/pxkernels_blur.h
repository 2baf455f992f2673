// The integer Gaussian blur of 8-bit grey and 24-bit pictures and of rectangles of grey ones
// (the soft shadow of proc/pixoranproc_blur.h blurs through it), and the bands on the library's
// thread pool that the kernels share.
//
// The blur is separable (rows, then columns) with integer weights that sum to about 65536 and
// one rounding per sample; samples past a run's ends repeat the end sample. Large pictures are
// split into bands on the library's thread pool.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/hypxdefs.h"

class TPXBitmap;

// Integer Gaussian weights for a standard deviation: Weight(k) = rint(g(k) x 65536 / sum g) with
// g(k) = exp(-(k / S)^2 / 2) for k = -100 .. 100; Radius is the largest offset (at least 1)
// whose weight is not 0 on either side. Radius 0 and no weights for S <= 0 or not finite.
struct TPXGaussKernel {
  int32_t Radius = 0;
  std::vector<int32_t> Weights;  // Weights[k + Radius], k = -Radius .. Radius
  int32_t Weight(int32_t K) const { return Weights[static_cast<size_t>(K + Radius)]; }
};
TPXGaussKernel GaussKernel(double StandardDeviation);

// Blurs a px8g or px24RGB bitmap with standard deviation Radius (other formats, Radius <= 0 and
// virtual bitmaps: nothing). Progress runs through the rows, then through the columns.
void GaussianBlurBitmap(TPXBitmap* Bitmap, TObject* Sender, double Radius, const TPXProgressEvent& OnProgress);

// px8g only: blurs the inclusive rectangle (clamped into the bitmap), each run repeating the
// rectangle's own end samples; nothing else changes. Radius <= 0: nothing.
void GaussianBlurGray8Rect(TPXBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Radius);

// Splits Count items into at most Bands contiguous bands and runs Work(First, Number, Main) for
// each: band 0 on the calling thread (Main true; report progress from there), the others on the
// library's thread pool; returns when all are done and raises the first exception of any.
void RunProcBands(int32_t Count, int32_t Bands, const std::function<void(int32_t, int32_t, bool)>& Work);

// The soft shadow's access to the blur (proc/pixoranproc_blur.cpp).
namespace pxblur {
// The row addresses of a stored bitmap; empty when it has none (virtual rows are not storage).
std::vector<uint8_t*> RowsOf(TPXBitmap* Bitmap);
// Whole-bitmap blur of W x H pixels of Channels bytes from Src into Dst (which may be Src), with
// the progress of GaussianBlurBitmap.
void BlurWhole(const uint8_t* const* Src, uint8_t* const* Dst, int32_t W, int32_t H, int32_t Channels, double Radius,
               TObject* Sender, const TPXProgressEvent& OnProgress);
}  // namespace pxblur
