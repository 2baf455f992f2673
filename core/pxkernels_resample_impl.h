// Helpers shared by the resampler's source files; not part of the library's interface.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/hypxdefs.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_access.h"


// Round half to even on a finite double (the run-time's Round, without the long double detour).
inline int64_t RsRound(double v) { return static_cast<int64_t>(std::nearbyint(v)); }
// Trunc of a finite double in the int32 range.
inline int32_t RsTrunc(double v) { return static_cast<int32_t>(v); }

// floor(A / D) clamped to 0..255 through single floats, for 0 < D <= 2^17 and |A| < 2^21:
// (A + 0.5) / D lies at least 0.5 / D from every integer, and the two roundings (the inverse and
// the product, A + 0.5 being exact) move it by less than (A + 0.5) x 2^-23 / D, under 0.25 / D.
// A quotient at or below 0 gives 0.
constexpr int64_t kRsFloatQuotientLimit = int64_t{1} << 21;
inline float RsQuotientInverse(int32_t D) { return 1.0f / static_cast<float>(D); }
inline uint8_t RsQuotient8(int32_t A, float Inverse) {
  const auto q = static_cast<int32_t>((static_cast<float>(A) + 0.5f) * Inverse);
  return static_cast<uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
}
// RsQuotient8 of N sums, each with its own inverse (AVX2 where the processor has it).
void RsQuotientsToBytes(const int32_t* Acc, const float* Inverse, int64_t N, uint8_t* Out);

inline uint8_t RsClamp8(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline uint16_t RsClamp16(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }

// Calls the progress event only when the value changes.
class TRsProgress {
 public:
  TRsProgress(const TPXProgressEvent& Event, TObject* Sender) : event_(Event), sender_(Sender) {}
  void Report(int32_t Value) {
    if (!event_ || Value == last_) return;
    last_ = Value;
    event_(sender_, Value);
  }

 private:
  const TPXProgressEvent& event_;
  TObject* sender_;
  int32_t last_ = -1;
};

inline bool RsUsable(TPXBitmap* B) { return B && B->Width() > 0 && B->Height() > 0; }

// A stored filter value outside the enumeration is taken as the fast linear filter.
inline TResampleFilter RsSaneFilter(TResampleFilter F) {
  return static_cast<uint8_t>(F) > static_cast<uint8_t>(rfWICFant) ? rfFastLinear : F;
}

// The imaging component's scaler modes served by the library's own paths of the same kind.
inline TResampleFilter RsMapScalerFilter(TResampleFilter F) {
  switch (F) {
    case rfWICNearestNeighbor: return rfNone;
    case rfWICLinear:
    case rfWICFant: return rfBilinear;
    case rfWICCubic: return rfBicubic;
    default: return F;
  }
}

inline bool RsIsKernel(TResampleFilter F) {
  const auto v = static_cast<uint8_t>(F);
  return v >= 1 && v <= 8;
}


// The fast linear path's enlarging rule FlRound((b - a) * f + a) for a weight f = K / 256 (K in
// 0..255), in integers. For 8-bit samples the double form is exact there ((b - a) f has at most
// 16 significant bits, the sum 17), so rounding its exact value half to even is the same:
// t = a (256 - K) + b K, and t / 256 rounded half to even.
inline uint8_t FlLerpDyadic(uint32_t A, uint32_t B, uint32_t K) {
  const uint32_t t = A * (256 - K) + B * K;
  return static_cast<uint8_t>((t + 127 + ((t >> 8) & 1)) >> 8);
}
// D[k] = FlLerpDyadic(A[k], B[k], K) for k < Len (AVX2 where the processor has it).
void FlLerpRows8Dyadic(const uint8_t* A, const uint8_t* B, uint32_t K, uint8_t* D, size_t Len);
void FlLerpRows8DyadicScalar(const uint8_t* A, const uint8_t* B, uint32_t K, uint8_t* D, size_t Len);
// Columns 0..N-1 of a 3-channel 8-bit row: column c mixes the pixels Ca[c] and Cb[c] of S with
// the weight K4[4 c]; K4 holds each column's weight four times (the vector form's lanes). Last is
// the row's last pixel (the vector form reads four bytes at pixels before it only). Ca and Cb
// rise with c. Writes exactly 3 N bytes of W.
void FlLerpColumns24Dyadic(const uint8_t* S, uint8_t* W, const int32_t* Ca, const int32_t* Cb, const uint16_t* K4,
                           int32_t N, int32_t Last);
void FlLerpColumns24DyadicScalar(const uint8_t* S, uint8_t* W, const int32_t* Ca, const int32_t* Cb,
                                 const uint16_t* K4, int32_t N, int32_t Last);
// The weight K of a fraction f that is a whole number of 256ths, or -1.
inline int32_t FlDyadicWeight(double F) {
  const double k = F * 256;
  return k >= 0 && k < 256 && k == static_cast<double>(static_cast<int32_t>(k)) ? static_cast<int32_t>(k) : -1;
}
