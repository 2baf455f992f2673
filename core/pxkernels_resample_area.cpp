// The area-sampling bilinear and bicubic resampler: source and destination grids are walked
// together, each destination pixel gathers the segments where it overlaps source pixels, each
// segment weighted by its area with a sample interpolated along enlarged axes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/pxkernels_resample.h"
#include "core/pxkernels_resample_impl.h"
#include "core/pxxBitmaps.h"

namespace {

// Tolerance, in source pixels, for deciding that two grid lines coincide. The edges are running
// sums of ratios such as 1/3, and without it a rounding error could turn a shared edge into a
// sliver segment.
constexpr double kEps = 0.0001;

// Cubic convolution kernel with parameter -1.
inline double CubicInner(double u) {
  // For distances up to 1: it gives 1 at 0 and 0 at 1, so a sample lying exactly on a source pixel
  // returns that pixel.
  const double a = std::abs(u);
  return a * a * a - 2 * u * u + 1;
}
inline double CubicOuter(double u) {
  // For distances from 1 to 2: it is 0 at both ends and negative between them, -0.125 at 1.5.
  const double a = std::abs(u);
  return -a * a * a + 5 * u * u - 8 * a + 4;
}
inline double Cubic(double p0, double p1, double p2, double p3, double t, double MaxV) {
  // t is the position between p1 and p2. At t = 0.5 the weights are -0.125, 0.625, 0.625, -0.125;
  // they add up to 1, but 0, 255, 255, 0 gives 318.75, so the result has to be clamped.
  const double v = p0 * CubicOuter(t + 1) + p1 * CubicInner(t) + p2 * CubicInner(t - 1) + p3 * CubicOuter(t - 2);
  return v < 0 ? 0 : (v > MaxV ? MaxV : v);
}

// Four source rows around the current one, kept by row index modulo 4 and loaded on demand.
template <typename T>
class TRowCache {
 public:
  // The alpha rows start at 255 and stay so when no alpha bitmap is given, which keeps Alpha()
  // valid to call in either case.
  TRowCache(TPXBitmap* Src, TPXBitmap* Alpha, int32_t Channels)
      : src_(Src), alpha_(Alpha), n_(static_cast<size_t>(Src->Width()) * static_cast<size_t>(Channels)) {
    for (int i = 0; i < 4; ++i) {
      rows_[i].assign(n_, 0);
      alphas_[i].assign(static_cast<size_t>(Src->Width()), 255);
    }
  }
  int32_t Slot(int32_t Row) {
    // Four consecutive rows have four different remainders, so the previous, current and two
    // following rows never displace one another. Going from rows 4-7 to 5-8 reloads just slot 0.
    const int32_t s = Row & 3;
    if (index_[s] != Row) {
      index_[s] = Row;
      if (const T* p = reinterpret_cast<const T*>(src_->ConstScanline(Row)))
        for (size_t i = 0; i < n_; ++i) rows_[s][i] = p[i];
      if (alpha_)
        if (const uint8_t* a = alpha_->ConstScanline(Row))
          std::copy(a, a + src_->Width(), alphas_[s].begin());
    }
    return s;
  }
  // The pointer refers to the slot, not to a row number: its contents change as soon as Slot loads
  // another row with the same remainder.
  const double* Row(int32_t S) const { return rows_[S].data(); }
  const uint8_t* Alpha(int32_t S) const { return alphas_[S].data(); }

 private:
  TPXBitmap* src_;
  TPXBitmap* alpha_;
  size_t n_;
  std::vector<double> rows_[4];
  std::vector<uint8_t> alphas_[4];
  // -1 matches no row, so the first use of a slot loads it.
  int32_t index_[4] = {-1, -1, -1, -1};
};

// The axes' modes and the interpolation are template arguments, so that the per-sample choice
// of the formula is made once per call.
template <typename T, bool xEnl, bool yEnl, bool Bicubic>
void AreaResample(TPXBitmap* Src, TPXBitmap* Dst, TPXBitmap* SrcAlpha, int32_t NC,
                  const TPXProgressEvent& OnProgress, TObject* Sender) {
  const int32_t sW = Src->Width(), sH = Src->Height(), dW = Dst->Width(), dH = Dst->Height();
  const double maxV = sizeof(T) == 1 ? 255 : 65535;
  const double xr = static_cast<double>(sW) / dW, yr = static_cast<double>(sH) / dH;
  // The alpha rule applies to enlarged 24-bit pictures only.
  const bool useAlpha = SrcAlpha && !Bicubic && xEnl && yEnl && NC == 3 && sizeof(T) == 1 &&
                        SrcAlpha->PixelFormat() == px8g && SrcAlpha->Width() == sW && SrcAlpha->Height() == sH;
  // Segment lengths of the horizontal axis.
  const size_t segCount = static_cast<size_t>(dW) + static_cast<size_t>(sW);
  std::vector<double> L(segCount);
  {
    // D is the last source edge passed, E the last destination edge and F the start of the
    // segment. From 2 to 3 pixels (xr 0.667) the lengths are 0.667, 0.333, 0.333, 0.667, 0. Where
    // edges coincide the destination pixel ends first, and a segment of length 0 then moves the
    // source on.
    double D = 0, E = 0, F = 0;
    for (size_t k = 0; k < segCount; ++k) {
      if (D + 1 + kEps >= E + xr) {
        E += xr;
        L[k] = E - F;
      } else {
        D += 1;
        L[k] = D - F;
      }
      F += L[k];
    }
  }
  TRowCache<T> rows(Src, useAlpha ? SrcAlpha : nullptr, NC);
  // Holds the weighted sums of one destination row, which may gather several source rows before it
  // is written and cleared.
  std::vector<double> acc(static_cast<size_t>(dW) * static_cast<size_t>(NC), 0.0);
  // A destination pixel covers xr * yr source pixels, so this turns its sum into an average: at
  // ratios 2.5 and 2 the area is 5 and the factor 0.2.
  const double inv = 1 / (xr * yr);
  TRsProgress progress(OnProgress, Sender);
  int32_t J = 0, n = 0;
  double yE = 0, yF = 0;
  while (n < dH) {
    double fy = 1, h;
    // The last source row ends every remaining destination row (guards rounding drift).
    const bool rowEnds = J + 1 + kEps >= yE + yr || J >= sH - 1;
    // fy is how far into source row J the segment's lower edge lies. It stays 1 when the source
    // row ends first, and interpolation along an enlarged axis then yields the next row.
    if (rowEnds) {
      yE += yr;
      fy = yE - J;
      h = yE - yF;
    } else {
      h = J + 1 - yF;
    }
    yF += h;
    // Neighbours outside the picture are replaced by the nearest edge row, so the first and last
    // rows repeat instead of being read out of range.
    const int32_t prevI = J == 0 ? J : J - 1;
    const int32_t nextI = J >= sH - 1 ? J : J + 1;
    const int32_t next2I = J + 1 >= sH - 1 ? nextI : J + 2;
    const int32_t sp = rows.Slot(prevI), sc = rows.Slot(J), sn = rows.Slot(nextI), sn2 = rows.Slot(next2I);
    const double *prev = rows.Row(sp), *cur = rows.Row(sc), *next = rows.Row(sn), *next2 = rows.Row(sn2);
    const uint8_t *aCur = rows.Alpha(sc), *aNext = rows.Alpha(sn);
    int32_t D = 0, x = 0;
    double E = 0;
    size_t k = 0;
    while (x < dW) {
      double fx = 1;
      // Must make the same choice as the loop that filled L, since k steps through both together;
      // the last-column test only forces the remaining pixels to end despite rounding drift.
      const bool colEnds = D + 1 + kEps >= E + xr || D >= sW - 1;
      if (colEnds) {
        E += xr;
        fx = E - D;
      }
      const double area = (k < segCount ? L[k] : 0) * h;
      ++k;
      const int32_t left = D == 0 ? D : D - 1;
      const int32_t right = D >= sW - 1 ? D : D + 1;
      const int32_t right2 = D + 1 >= sW - 1 ? right : D + 2;
      double* a = acc.data() + static_cast<size_t>(x) * NC;
      if (useAlpha) {
        const uint8_t al[4] = {aCur[D], aCur[right], aNext[D], aNext[right]};
        // Where the four alphas differ, one pixel with more than the lowest alpha is taken whole
        // instead of a blend, so hidden colours don't bleed into the edge. The last match wins:
        // alphas 0, 255, 255, 255 pick the lower right pixel.
        if (!(al[0] == al[1] && al[1] == al[2] && al[2] == al[3])) {
          const uint8_t lo = std::min({al[0], al[1], al[2], al[3]});
          const double* src[4] = {cur + D * 3, cur + right * 3, next + D * 3, next + right * 3};
          const double* pick = src[0];
          for (int i = 0; i < 4; ++i)
            if (al[i] > lo) pick = src[i];
          for (int c = 0; c < 3; ++c) a[c] += pick[c] * area;
          // The continue skips the step at the end of the loop, so it has to be made here as well.
          if (colEnds) ++x;
          else ++D;
          continue;
        }
      }
      for (int32_t c = 0; c < NC; ++c) {
        const int32_t iD = D * NC + c, iL = left * NC + c, iR = right * NC + c, iR2 = right2 * NC + c;
        double s;
        // Along an axis that isn't enlarged the pixel itself is the sample, as the area weights
        // already do the averaging; only enlarged axes interpolate.
        if constexpr (!xEnl && !yEnl) {
          s = cur[iD];
        } else if constexpr (xEnl && !yEnl) {
          s = Bicubic ? Cubic(cur[iL], cur[iD], cur[iR], cur[iR2], fx, maxV) : (1 - fx) * cur[iD] + fx * cur[iR];
        } else if constexpr (!xEnl && yEnl) {
          s = Bicubic ? Cubic(prev[iD], cur[iD], next[iD], next2[iD], fy, maxV) : (1 - fy) * cur[iD] + fy * next[iD];
        } else if constexpr (Bicubic) {
          // Each of the four rows is interpolated horizontally, clamped and rounded to a whole
          // level before the vertical pass, so intermediate fractions are dropped on purpose of
          // neither axis order being interchangeable.
          auto h4 = [&](const double* r) {
            return static_cast<double>(RsRound(Cubic(r[iL], r[iD], r[iR], r[iR2], fx, maxV)));
          };
          const double v3 = h4(next2), v2 = h4(next), v1 = h4(cur), v0 = h4(prev);
          s = Cubic(v0, v1, v2, v3, fy, maxV);
        } else {
          s = (1 - fy) * ((1 - fx) * cur[iD] + fx * cur[iR]) + fy * ((1 - fx) * next[iD] + fx * next[iR]);
        }
        a[c] += s * area;
      }
      // Exactly one grid advances per segment. A finished destination pixel leaves D alone,
      // because the same source pixel may reach into the next one.
      if (colEnds) ++x;
      else ++D;
    }
    // The vertical counterpart: a finished row is written and n advances while J stays, otherwise
    // J advances and the sums carry on. Clearing happens even if the row has no memory, so nothing
    // leaks into the next.
    if (rowEnds) {
      if (T* d = reinterpret_cast<T*>(Dst->Scanline(n)))
        for (size_t i = 0; i < acc.size(); ++i) {
          const int64_t v = RsRound(acc[i] * inv);
          d[i] = static_cast<T>(v < 0 ? 0 : (v > maxV ? static_cast<int64_t>(maxV) : v));
        }
      std::fill(acc.begin(), acc.end(), 0.0);
      ++n;
      progress.Report(RsTrunc(static_cast<double>(n) / dH * 100));
    } else {
      ++J;
    }
  }
}

template <typename T>
void AreaDispatch(TPXBitmap* Src, TPXBitmap* Dst, TPXBitmap* SrcAlpha, bool Bicubic, int32_t NC,
                  const TPXProgressEvent& OnProgress, TObject* Sender) {
  // Equal sides count as not enlarged, so that axis takes source pixels without interpolation.
  const bool xEnl = Src->Width() < Dst->Width(), yEnl = Src->Height() < Dst->Height();
  using Fn = void (*)(TPXBitmap*, TPXBitmap*, TPXBitmap*, int32_t, const TPXProgressEvent&, TObject*);
  // The index order [xEnl][yEnl][Bicubic] must follow the order of the template arguments, with
  // false first at each level.
  static constexpr Fn table[2][2][2] = {
      {{AreaResample<T, false, false, false>, AreaResample<T, false, false, true>},
       {AreaResample<T, false, true, false>, AreaResample<T, false, true, true>}},
      {{AreaResample<T, true, false, false>, AreaResample<T, true, false, true>},
       {AreaResample<T, true, true, false>, AreaResample<T, true, true, true>}}};
  table[xEnl][yEnl][Bicubic](Src, Dst, SrcAlpha, NC, OnProgress, Sender);
}

}  // namespace

void ResampleBilinearBicubic(TPXBitmap* Src, TPXBitmap* Dst, TPXBitmap* SrcAlpha, bool Bicubic,
                             const TPXProgressEvent& OnProgress, TObject* Sender) {
  // The sample type and channel count come from Src alone and are used to write Dst too, so
  // differing formats would write rows of the wrong length.
  if (!RsUsable(Src) || !RsUsable(Dst) || Src->PixelFormat() != Dst->PixelFormat()) return;
  const TPXPixelFormat f = Src->PixelFormat();
  if (f != px8g && f != px24RGB) return;
  AreaDispatch<uint8_t>(Src, Dst, SrcAlpha, Bicubic, f == px8g ? 1 : 3, OnProgress, Sender);
}

void ResampleBilinearBicubic16(TPXBitmap* Src, TPXBitmap* Dst, bool Bicubic, const TPXProgressEvent& OnProgress,
                               TObject* Sender) {
  if (!RsUsable(Src) || !RsUsable(Dst) || Src->PixelFormat() != Dst->PixelFormat()) return;
  const TPXPixelFormat f = Src->PixelFormat();
  if (f != px16g && f != pxRGB48) return;
  // No alpha is passed, since the alpha rule covers 8-bit samples only; uint16_t also sets the
  // clamping limit to 65535.
  AreaDispatch<uint16_t>(Src, Dst, nullptr, Bicubic, f == px16g ? 1 : 3, OnProgress, Sender);
}
