// Helpers shared by the resampler's source files; not part of the library's interface.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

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

// Items 0 .. Count - 1 (the rows of a threaded pass) shared by Workers workers. Each worker
// owns a run of consecutive items and takes them front to back, Most at a time while its run
// holds at least twice as many, then half of what is left but at least Least, so that the
// workers' last takes are short and they finish close together; what neighbouring takes share
// is computed once per run. A worker whose run is used up takes over the back half of the
// longest run left (the whole of a single item), so a worker that the system holds back leaves
// its share to the others. Every item is taken exactly once.
class TRsChunkRuns {
 public:
  // Worker k's run: items k x Count / Workers up to (k + 1) x Count / Workers.
  void Start(int32_t Count, int32_t Workers, int32_t Most, int32_t Least) {
    workers_ = std::max(Workers, 1);
    most_ = std::max(Most, 1);
    least_ = std::clamp(Least, 1, most_);
    runs_ = std::make_unique<TRun[]>(static_cast<size_t>(workers_));
    for (int32_t k = 0; k < workers_; ++k)
      runs_[static_cast<size_t>(k)].Span.store(Pack(static_cast<int32_t>(int64_t{Count} * k / workers_),
                                                    static_cast<int32_t>(int64_t{Count} * (k + 1) / workers_)));
  }
  // The next items First .. First + Number - 1 for worker K (0 <= K < Workers); false once none
  // is left.
  bool Take(int32_t K, int32_t& First, int32_t& Number) {
    std::atomic<uint64_t>& mine = runs_[static_cast<size_t>(K)].Span;
    for (;;) {
      uint64_t v = mine.load();
      while (Front(v) < Back(v)) {
        const int32_t left = Back(v) - Front(v);
        const int32_t n = std::min(left, std::max(least_, std::min(most_, left / 2)));
        if (mine.compare_exchange_weak(v, Pack(Front(v) + n, Back(v)))) {
          First = Front(v);
          Number = n;
          return true;
        }
      }
      int32_t victim = -1, most = 0;
      uint64_t seen = 0;
      for (int32_t k = 0; k < workers_; ++k) {
        const uint64_t x = runs_[static_cast<size_t>(k)].Span.load();
        if (k != K && Back(x) - Front(x) > most) victim = k, most = Back(x) - Front(x), seen = x;
      }
      if (victim < 0) return false;
      const int32_t mid = Front(seen) + most / 2;
      // K's own run is empty: no other worker takes from it, and only K fills it again.
      if (runs_[static_cast<size_t>(victim)].Span.compare_exchange_strong(seen, Pack(Front(seen), mid)))
        mine.store(Pack(mid, Back(seen)));
    }
  }

 private:
  // A run as its front (low half) and its end (high half), changed in one step; a cache line
  // of its own, as each worker changes its run's front at every take.
  struct alignas(64) TRun {
    std::atomic<uint64_t> Span{0};
  };
  static uint64_t Pack(int32_t Front, int32_t Back) {
    return static_cast<uint32_t>(Front) | static_cast<uint64_t>(static_cast<uint32_t>(Back)) << 32;
  }
  static int32_t Front(uint64_t V) { return static_cast<int32_t>(V & 0xFFFFFFFFu); }
  static int32_t Back(uint64_t V) { return static_cast<int32_t>(V >> 32); }

  std::unique_ptr<TRun[]> runs_;
  int32_t workers_ = 1, most_ = 1, least_ = 1;
};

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
