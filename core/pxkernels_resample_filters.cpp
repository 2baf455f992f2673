// The kernel resampler: eight kernels, contributor lists, the 24-bit path whose workers build
// the weights of both axes together and then run both passes on chunks of destination rows
// from runs of their own, the grey, 16-bit and 1-bit kernel paths (units of rows from a queue)
// and the routing of ResampleBitmap, ResampleGray8, ResampleGray16 and ResampleMono.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "core/hypxutils.h"
#include "core/hypxutils_threads.h"
#include "core/pxkernels_resample.h"
#include "core/pxkernels_resample_impl.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/SysUtils.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The release build's -O2 keeps GCC's vectorizer to trivial loops; the weighting loops of the
// vertical pass are worth its full cost model.
#if defined(__GNUC__) && !defined(__clang__)
#define PX_RESAMPLE_VECTORIZE __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define PX_RESAMPLE_VECTORIZE
#endif

namespace {

// --- kernels ---------------------------------------------------------------------------------

double Sinc(double x) {
  if (x == 0) return 1;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double Kernel(TResampleFilter F, double x) {
  const double a = std::abs(x);
  switch (F) {
    case rfTriangle: return a < 1 ? 1 - a : 0;
    case rfHermite: return a < 1 ? 2 * a * a * a - 3 * x * x + 1 : 0;
    case rfBell:
      if (a < 0.5) return 0.75 - x * x;
      if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
      return 0;
    case rfBSpline:
      if (a < 1) return 0.5 * a * a * a - x * x + 2.0 / 3;
      if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
      return 0;
    case rfLanczos3: return a < 3 ? Sinc(x) * Sinc(x / 3) : 0;
    case rfMitchell:
      if (a < 1) return (7 * a * a * a - 12 * x * x + 16.0 / 3) / 6;
      if (a < 2) return (-7.0 / 3 * a * a * a + 12 * x * x - 20 * a + 32.0 / 3) / 6;
      return 0;
    case rfNearest: return x > -0.5 && x <= 0.5 ? 1 : 0;
    case rfLinear:
      if (x >= -1 && x < 0) return x + 1;
      if (x >= 0 && x < 1) return 1 - x;
      return 0;
    default: return 0;
  }
}

double KernelSupport(TResampleFilter F) {
  switch (F) {
    case rfBell: return 1.5;
    case rfBSpline:
    case rfMitchell: return 2.0;
    case rfLanczos3: return 3.0;
    default: return 1.0;
  }
}

int32_t MirrorIndex(int64_t j, int32_t S) {
  if (j < 0) j = -j;
  else if (j >= S) j = 2 * static_cast<int64_t>(S) - j - 1;
  return static_cast<int32_t>(std::clamp<int64_t>(j, 0, S - 1));
}

// --- flattened contributor lists with their divisors --------------------------------------------

constexpr int kMagicShift = 42;

struct TAxis {
  std::vector<int32_t> Start;  // Count + 1 offsets into Index/Weight
  std::vector<int32_t> Index;
  std::vector<int32_t> Weight;
  std::vector<int32_t> Total;
  std::vector<int64_t> SumAbs;
  std::vector<uint64_t> Magic;  // exact division for 8-bit sums, 0 where it does not apply
  std::vector<int32_t> First;   // the first index of a list of consecutive indices, else -1
  int32_t Count = 0;
  bool Narrow = true;  // every weight fits 16 bits
  // For 3-byte pixels with AVX2 (PlaceQuads, FillQuads): each list's weights in groups of four
  // taps, as 16 words w0 w1 w0 w1 w0 w1 0 0 w2 w3 w2 w3 w2 w3 0 0 (missing taps weigh 0);
  // QuadStart[x] is list x's first group. Empty when not built.
  std::vector<int16_t> Quads;
  std::vector<int32_t> QuadStart;
  // RsQuotientInverse of each list's total where RsQuotient8 gives DivClamp's value (0 < total
  // <= 2^17 and every sum below kRsFloatQuotientLimit), else 0; AllInverse when no list has 0.
  // Inverse3 repeats each for the three samples of a pixel (built with the quads).
  std::vector<float> Inverse;
  std::vector<float> Inverse3;
  bool AllInverse = true;
};

// An axis is made in steps that several threads can share (MakeAxis takes them all on one
// thread): SizeAxis; MakeListPart of runs of consecutive lists; PlaceLists once every list is
// made; CopyListPart of every run.

void SizeAxis(TAxis& A, int32_t Count) {
  const auto n = static_cast<size_t>(Count);
  A.Count = Count;
  A.Start.assign(n + 1, 0);
  A.Total.resize(n);
  A.SumAbs.resize(n);
  A.Magic.resize(n);
  A.First.resize(n);
  A.Inverse.resize(n);
  A.Quads.clear();
  A.QuadStart.clear();
  A.Inverse3.clear();
}

// List X's total with its divisors, its first index and its length (in Start[X + 1] until
// PlaceLists).
void ListFacts(const TPXContributorList& L, bool ZeroTotalAs256, int64_t MaxV, TAxis& A, int32_t X) {
  const auto x = static_cast<size_t>(X);
  int64_t total = 0, sumAbs = 0;
  for (const auto& c : L) {
    total += c.Weight;
    sumAbs += std::abs(static_cast<int64_t>(c.Weight));
  }
  bool consecutive = !L.empty();
  for (size_t i = 1; i < L.size() && consecutive; ++i) consecutive = L[i].Index == L[i - 1].Index + 1;
  A.First[x] = consecutive ? L[0].Index : -1;
  if (total == 0 && ZeroTotalAs256) total = 256;
  A.Total[x] = static_cast<int32_t>(total);
  A.SumAbs[x] = sumAbs;
  // acc < 2^25 and 0 < total <= 2^17 make (acc * ceil(2^42 / total)) >> 42 exactly acc div total.
  const bool fits = total > 0 && total <= (1 << 17) && sumAbs * MaxV < (int64_t{1} << 25);
  A.Magic[x] = fits ? ((uint64_t{1} << kMagicShift) + static_cast<uint64_t>(total) - 1) / static_cast<uint64_t>(total)
                    : 0;
  const bool floats = MaxV == 255 && total > 0 && total <= (1 << 17) && sumAbs * MaxV < kRsFloatQuotientLimit;
  A.Inverse[x] = floats ? RsQuotientInverse(static_cast<int32_t>(total)) : 0.0f;
  A.Start[x + 1] = static_cast<int32_t>(L.size());
}

// A run of consecutive lists of an axis: their pairs one after the other. Neighbouring parts
// are made by different workers at once: a cache line each.
struct alignas(64) TListPart {
  std::vector<TPXContributor> Taps;
  bool Narrow = true;  // every weight fits 16 bits
};

// Every list's offset (from the lengths ListFacts left), Narrow (every part's) and AllInverse,
// and room for the indices and weights.
void PlaceLists(TAxis& A, bool Narrow) {
  A.Narrow = Narrow;
  A.AllInverse = true;
  for (size_t x = 0; x < static_cast<size_t>(A.Count); ++x) {
    A.AllInverse = A.AllInverse && A.Inverse[x] != 0.0f;
    A.Start[x + 1] += A.Start[x];
  }
  A.Index.resize(static_cast<size_t>(A.Start.back()));
  A.Weight.resize(static_cast<size_t>(A.Start.back()));
}

// The run of lists from list First into its place.
void CopyListPart(const TListPart& Part, TAxis& A, int32_t First) {
  auto k = static_cast<size_t>(A.Start[static_cast<size_t>(First)]);
  for (const auto& c : Part.Taps) {
    A.Index[k] = c.Index;
    A.Weight[k++] = c.Weight;
  }
}

// acc div total clamped to 0..MaxV; a total of 0 takes acc shifted right by 8 as unsigned.
inline int64_t DivClamp(int64_t acc, int32_t total, uint64_t magic, int64_t MaxV) {
  if (total > 0) {
    if (acc <= 0) return 0;
    const int64_t q = magic ? static_cast<int64_t>((static_cast<uint64_t>(acc) * magic) >> kMagicShift) : acc / total;
    return q > MaxV ? MaxV : q;
  }
  if (total < 0) {
    const int64_t q = acc / total;
    return q < 0 ? 0 : (q > MaxV ? MaxV : q);
  }
  const int64_t q = static_cast<uint32_t>(acc) >> 8;
  return q > MaxV ? MaxV : q;
}

#if defined(__SSE2__)
// The three sums of N consecutive 3-byte pixels from P with 16-bit weights W: two taps per
// multiply-add of 16-bit lanes (blue, green, red and the next pixel's first byte, which gets
// its own sum and is dropped). Reads a byte past the last tap's pixel. Integer sums: the same
// values as one tap at a time.
inline void HorizontalTaps3Sse2(const uint8_t* P, const int32_t* W, int32_t N, int32_t& A0, int32_t& A1,
                                int32_t& A2) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = _mm_setzero_si128();
  int32_t k = 0;
  for (; k + 2 <= N; k += 2, P += 6) {
    uint32_t v0, v1;
    std::memcpy(&v0, P, 4);
    std::memcpy(&v1, P + 3, 4);
    const __m128i x = _mm_unpacklo_epi8(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v0)), _mm_cvtsi32_si128(static_cast<int>(v1))), zero);
    const __m128i w = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(W[k]) & 0xFFFF) |
                                                      (static_cast<uint32_t>(W[k + 1]) << 16)));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(x, w));
  }
  alignas(16) int32_t sums[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(sums), acc);
  A0 = sums[0], A1 = sums[1], A2 = sums[2];
  if (k < N) {
    A0 += W[k] * P[0];
    A1 += W[k] * P[1];
    A2 += W[k] * P[2];
  }
}

// The same sums four taps at a time with AVX2 (two taps in each 128-bit lane).
__attribute__((target("avx2"))) void HorizontalTaps3Avx2(const uint8_t* P, const int32_t* W, int32_t N, int32_t& A0,
                                                         int32_t& A1, int32_t& A2) {
  const __m128i zero = _mm_setzero_si128();
  auto pixels = [&](const uint8_t* Q) {
    uint32_t v0, v1;
    std::memcpy(&v0, Q, 4);
    std::memcpy(&v1, Q + 3, 4);
    return _mm_unpacklo_epi8(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v0)), _mm_cvtsi32_si128(static_cast<int>(v1))), zero);
  };
  auto weights = [&](int32_t K) {
    return _mm_set1_epi32(
        static_cast<int>((static_cast<uint32_t>(W[K]) & 0xFFFF) | (static_cast<uint32_t>(W[K + 1]) << 16)));
  };
  __m256i acc = _mm256_setzero_si256();
  int32_t k = 0;
  for (; k + 4 <= N; k += 4, P += 12)
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_set_m128i(pixels(P + 6), pixels(P)),
                                                  _mm256_set_m128i(weights(k + 2), weights(k))));
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  if (k + 2 <= N) {
    sum = _mm_add_epi32(sum, _mm_madd_epi16(pixels(P), weights(k)));
    k += 2;
    P += 6;
  }
  A0 = _mm_cvtsi128_si32(sum);
  A1 = _mm_extract_epi32(sum, 1);
  A2 = _mm_extract_epi32(sum, 2);
  if (k < N) {
    A0 += W[k] * P[0];
    A1 += W[k] * P[1];
    A2 += W[k] * P[2];
  }
}

// The same sums from groups of four taps with the weights laid out by FillQuads: one 16-byte
// load of four pixels, their bytes paired by channel, widened and weighted in one multiply-add.
// Reads 16 bytes from each group's first pixel. Integer sums: the same values as above; the
// fourth lane holds the sums of the byte after the last tap's pixel.
__attribute__((target("avx2"))) inline __m128i QuadSums3Avx2(const uint8_t* P, const int16_t* Q, int32_t Groups) {
  const __m128i pairs = _mm_setr_epi8(0, 3, 1, 4, 2, 5, -1, -1, 6, 9, 7, 10, 8, 11, -1, -1);
  __m256i acc = _mm256_setzero_si256();
  for (int32_t g = 0; g < Groups; ++g, P += 12, Q += 16) {
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)), pairs);
    acc = _mm256_add_epi32(
        acc, _mm256_madd_epi16(_mm256_cvtepu8_epi16(v), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Q))));
  }
  return _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
}

__attribute__((target("avx2"))) void HorizontalQuads3Avx2(const uint8_t* P, const int16_t* Q, int32_t Groups,
                                                          int32_t& A0, int32_t& A1, int32_t& A2) {
  const __m128i sum = QuadSums3Avx2(P, Q, Groups);
  A0 = _mm_cvtsi128_si32(sum);
  A1 = _mm_extract_epi32(sum, 1);
  A2 = _mm_extract_epi32(sum, 2);
}

// Lays out the weights of an axis of 16-bit weights for HorizontalQuads3Avx2: PlaceQuads once
// the lists have their places, then FillQuads of every list once they are copied.
void PlaceQuads(TAxis& Ax) {
  Ax.QuadStart.assign(static_cast<size_t>(Ax.Count) + 1, 0);
  for (int32_t x = 0; x < Ax.Count; ++x) {
    const int32_t n = Ax.Start[static_cast<size_t>(x) + 1] - Ax.Start[static_cast<size_t>(x)];
    Ax.QuadStart[static_cast<size_t>(x) + 1] = Ax.QuadStart[static_cast<size_t>(x)] + (n + 3) / 4;
  }
  Ax.Quads.assign(static_cast<size_t>(Ax.QuadStart.back()) * 16, 0);
  Ax.Inverse3.resize(Ax.Inverse.size() * 3);
}

void FillQuads(TAxis& Ax, int32_t First, int32_t End) {
  for (int32_t x = First; x < End; ++x) {
    const int32_t k0 = Ax.Start[static_cast<size_t>(x)], n = Ax.Start[static_cast<size_t>(x) + 1] - k0;
    int16_t* q = Ax.Quads.data() + static_cast<size_t>(Ax.QuadStart[static_cast<size_t>(x)]) * 16;
    for (int32_t k = 0; k < n; ++k) {
      // Tap k sits in group k / 4, half (k / 2) % 2, word k % 2 of each channel's pair.
      int16_t* h = q + (k / 4) * 16 + ((k / 2) % 2) * 8 + k % 2;
      h[0] = h[2] = h[4] = static_cast<int16_t>(Ax.Weight[static_cast<size_t>(k0 + k)]);
    }
    float* i3 = Ax.Inverse3.data() + 3 * static_cast<size_t>(x);
    i3[0] = i3[1] = i3[2] = Ax.Inverse[static_cast<size_t>(x)];
  }
}

// RsQuotient8 of 16 sums: Lo holds sums 0-3 and 8-11, Hi 4-7 and 12-15 (or Lo 0-7 and Hi 8-15
// with Split false); Inverse holds the 16 inverses in order.
__attribute__((target("avx2"))) inline __m128i Quotients16Avx2(__m256i Lo, __m256i Hi, const float* Inverse,
                                                               bool Split) {
  if (Split) {
    const __m256i a = _mm256_permute2x128_si256(Lo, Hi, 0x20), b = _mm256_permute2x128_si256(Lo, Hi, 0x31);
    Lo = a;
    Hi = b;
  }
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256i q0 = _mm256_cvttps_epi32(
      _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(Lo), half), _mm256_loadu_ps(Inverse)));
  const __m256i q1 = _mm256_cvttps_epi32(
      _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(Hi), half), _mm256_loadu_ps(Inverse + 8)));
  // Signed then unsigned saturating packs clamp to 0..255; the lanes come out as
  // 0-3 8-11 | 4-7 12-15 and are put back in order.
  const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(q0, q1), 0xD8);
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0x08));
}

__attribute__((target("avx2"))) void QuotientsAvx2(const int32_t* Acc, const float* Inverse, int64_t N,
                                                   uint8_t* Out) {
  int64_t i = 0;
  for (; i + 16 <= N; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i),
                     Quotients16Avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Acc + i)),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Acc + i + 8)), Inverse + i,
                                     false));
  for (; i < N; ++i) Out[i] = RsQuotient8(Acc[i], Inverse[i]);
}

// The horizontal pass of 3-byte pixels for an axis with quads and AllInverse: each pixel's three
// sums (from its groups of four taps where the 16-byte loads stay in the row, else tap by tap)
// go into Acc (3 x Count + 1 values), then every quotient at once. The same integer sums and
// quotients as HorizontalRow's.
__attribute__((target("avx2"))) void HorizontalRow3Avx2(const uint8_t* S, uint8_t* D, const TAxis& Ax,
                                                        int32_t SrcCount, int32_t* Acc) {
  const int32_t* start = Ax.Start.data();
  const int32_t* idx = Ax.Index.data();
  const int32_t* wt = Ax.Weight.data();
  const int32_t* firsts = Ax.First.data();
  const int16_t* quads = Ax.Quads.data();
  const int32_t* quadStart = Ax.QuadStart.data();
  const int32_t count = Ax.Count;
  for (int32_t x = 0; x < count; ++x) {
    const int32_t first = firsts[x], groups = quadStart[x + 1] - quadStart[x];
    int32_t* a = Acc + 3 * static_cast<int64_t>(x);
    if (first >= 0 && first + 4 * groups + 2 <= SrcCount) {
      // The fourth value is the next pixel's first byte's sum: the next pixel overwrites it.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(a),
                       QuadSums3Avx2(S + static_cast<int64_t>(first) * 3,
                                     quads + static_cast<size_t>(quadStart[x]) * 16, groups));
    } else {
      int32_t a0 = 0, a1 = 0, a2 = 0;
      for (int32_t k = start[x]; k < start[x + 1]; ++k) {
        const uint8_t* p = S + static_cast<int64_t>(idx[k]) * 3;
        a0 += wt[k] * p[0];
        a1 += wt[k] * p[1];
        a2 += wt[k] * p[2];
      }
      a[0] = a0, a[1] = a1, a[2] = a2;
    }
  }
  QuotientsAvx2(Acc, Ax.Inverse3.data(), 3 * static_cast<int64_t>(count), D);
}

// Each list's weights in groups of 16 words (missing taps weigh 0) for HorizontalRow1Avx2;
// Start16[x] is list x's first group.
struct TTaps16 {
  std::vector<int16_t> Weights;
  std::vector<int32_t> Start16;
};

TTaps16 BuildTaps16(const TAxis& Ax) {
  TTaps16 t;
  t.Start16.assign(static_cast<size_t>(Ax.Count) + 1, 0);
  for (int32_t x = 0; x < Ax.Count; ++x) {
    const int32_t n = Ax.Start[static_cast<size_t>(x) + 1] - Ax.Start[static_cast<size_t>(x)];
    t.Start16[static_cast<size_t>(x) + 1] = t.Start16[static_cast<size_t>(x)] + (n + 15) / 16;
  }
  t.Weights.assign(static_cast<size_t>(t.Start16.back()) * 16, 0);
  for (int32_t x = 0; x < Ax.Count; ++x)
    for (int32_t k = Ax.Start[static_cast<size_t>(x)]; k < Ax.Start[static_cast<size_t>(x) + 1]; ++k)
      t.Weights[static_cast<size_t>(t.Start16[static_cast<size_t>(x)]) * 16 + static_cast<size_t>(k - Ax.Start[static_cast<size_t>(x)])] =
          static_cast<int16_t>(Ax.Weight[static_cast<size_t>(k)]);
  return t;
}

// The horizontal pass of 1-byte samples for a narrow axis with AllInverse: each sample's sum
// from 16 taps per multiply-add (where the 16-byte loads stay in the row, else tap by tap) into
// Acc (Count values), then every quotient at once. The same integer sums and quotients as
// HorizontalRow's.
__attribute__((target("avx2"))) void HorizontalRow1Avx2(const uint8_t* S, uint8_t* D, const TAxis& Ax,
                                                        const TTaps16& Taps, int32_t SrcCount, int32_t* Acc) {
  const int32_t* start = Ax.Start.data();
  const int32_t* idx = Ax.Index.data();
  const int32_t* wt = Ax.Weight.data();
  const int32_t* firsts = Ax.First.data();
  const int16_t* taps = Taps.Weights.data();
  const int32_t* start16 = Taps.Start16.data();
  for (int32_t x = 0; x < Ax.Count; ++x) {
    const int32_t first = firsts[x], groups = start16[x + 1] - start16[x];
    if (first >= 0 && first + 16 * groups <= SrcCount) {
      const uint8_t* p = S + first;
      const int16_t* w = taps + static_cast<size_t>(start16[x]) * 16;
      __m256i acc = _mm256_setzero_si256();
      for (int32_t g = 0; g < groups; ++g, p += 16, w += 16)
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(
                                        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))));
      __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
      sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
      sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
      Acc[x] = _mm_cvtsi128_si32(sum);
    } else {
      int32_t a = 0;
      for (int32_t k = start[x]; k < start[x + 1]; ++k) a += wt[k] * S[idx[k]];
      Acc[x] = a;
    }
  }
  QuotientsAvx2(Acc, Ax.Inverse.data(), Ax.Count, D);
}
#endif

}  // namespace

void RsQuotientsToBytes(const int32_t* Acc, const float* Inverse, int64_t N, uint8_t* Out) {
#if defined(__SSE2__)
  if (CpuFeatures().AVX2) {
    QuotientsAvx2(Acc, Inverse, N, Out);
    return;
  }
#endif
  for (int64_t i = 0; i < N; ++i) Out[i] = RsQuotient8(Acc[i], Inverse[i]);
}

namespace {

// One row through the horizontal lists: NC channels per pixel, samples of type T. SrcCount is
// the row's pixel count (the vector path must not read past the last pixel).
template <typename T, int NC, typename TAcc>
void HorizontalRow(const T* s, T* d, const TAxis& ax, int64_t MaxV, int32_t SrcCount = 0) {
  const int32_t* start = ax.Start.data();
  const int32_t* idx = ax.Index.data();
  const int32_t* wt = ax.Weight.data();
  // Everything the loop reads of the axis, in locals: the byte stores to d may alias any memory,
  // so members would be loaded again after every store.
  const int32_t* firsts = ax.First.data();
  const int32_t* totals = ax.Total.data();
  const uint64_t* magics = ax.Magic.data();
  const int32_t count = ax.Count;
#if defined(__SSE2__)
  const bool avx2 = CpuFeatures().AVX2, narrow = ax.Narrow;
  const int16_t* quads = ax.Quads.empty() ? nullptr : ax.Quads.data();
  const int32_t* quadStart = ax.QuadStart.data();
#endif
  for (int32_t x = 0; x < count; ++x) {
    TAcc acc[NC] = {};
    const int32_t first = firsts[x];
    if (first >= 0) {
      // Consecutive source pixels (every list away from the edges): one running pointer.
      const T* p = s + static_cast<int64_t>(first) * NC;
      const int32_t* w = wt + start[x];
      int32_t n = start[x + 1] - start[x];
      if constexpr (NC == 3) {
        // Three running sums in registers (GCC at -O2 leaves a channel loop over memory).
        TAcc a0 = 0, a1 = 0, a2 = 0;
#if defined(__SSE2__)
        if constexpr (sizeof(T) == 1 && sizeof(TAcc) == 4) {
          const int32_t groups = (n + 3) / 4;
          if (quads && first + 4 * groups + 2 <= SrcCount) {
            int32_t b0, b1, b2;
            HorizontalQuads3Avx2(p, quads + static_cast<size_t>(quadStart[x]) * 16, groups, b0, b1, b2);
            a0 = b0, a1 = b1, a2 = b2;
            n = 0;
          } else if (narrow && first + n < SrcCount) {
            int32_t b0, b1, b2;
            if (avx2) HorizontalTaps3Avx2(p, w, n, b0, b1, b2);
            else HorizontalTaps3Sse2(p, w, n, b0, b1, b2);
            a0 = b0, a1 = b1, a2 = b2;
            n = 0;
          }
        }
#endif
        for (int32_t k = 0; k < n; ++k, p += 3) {
          const TAcc wk = w[k];
          a0 += wk * static_cast<TAcc>(p[0]);
          a1 += wk * static_cast<TAcc>(p[1]);
          a2 += wk * static_cast<TAcc>(p[2]);
        }
        acc[0] = a0;
        acc[1] = a1;
        acc[2] = a2;
      } else {
        for (int32_t k = 0; k < n; ++k, p += NC)
          for (int c = 0; c < NC; ++c) acc[c] += static_cast<TAcc>(w[k]) * static_cast<TAcc>(p[c]);
      }
    } else {
      for (int32_t k = start[x]; k < start[x + 1]; ++k) {
        const T* p = s + static_cast<int64_t>(idx[k]) * NC;
        const TAcc w = wt[k];
        for (int c = 0; c < NC; ++c) acc[c] += w * static_cast<TAcc>(p[c]);
      }
    }
    const int32_t total = totals[x];
    const uint64_t magic = magics[x];
    T out[NC];
    for (int c = 0; c < NC; ++c) out[c] = static_cast<T>(DivClamp(acc[c], total, magic, MaxV));
    for (int c = 0; c < NC; ++c) d[static_cast<int64_t>(x) * NC + c] = out[c];
  }
}

// One destination row of the vertical pass: the work rows of list y weighted into Acc.
template <typename T, typename TAcc, typename RowFn>
PX_RESAMPLE_VECTORIZE void VerticalRow(const TAxis& ax, int32_t y, int32_t Rows, int64_t Samples, RowFn WorkRow, std::vector<TAcc>& Acc,
                 T* d, int64_t MaxV) {
  std::fill(Acc.begin(), Acc.end(), TAcc{0});
  TAcc* __restrict acc = Acc.data();
  for (int32_t k = ax.Start[static_cast<size_t>(y)]; k < ax.Start[static_cast<size_t>(y) + 1]; ++k) {
    const T* __restrict r = WorkRow(std::clamp(ax.Index[static_cast<size_t>(k)], 0, Rows - 1));
    const TAcc w = ax.Weight[static_cast<size_t>(k)];
    // Blocks of a fixed length let the compiler use vector instructions at -O2 as well.
    int64_t i = 0;
    for (; i + 16 <= Samples; i += 16)
      for (int j = 0; j < 16; ++j) acc[i + j] += w * static_cast<TAcc>(r[i + j]);
    for (; i < Samples; ++i) acc[i] += w * static_cast<TAcc>(r[i]);
  }
  const int32_t total = ax.Total[static_cast<size_t>(y)];
  const uint64_t magic = ax.Magic[static_cast<size_t>(y)];
  for (int64_t i = 0; i < Samples; ++i) d[i] = static_cast<T>(DivClamp(acc[i], total, magic, MaxV));
}

#if defined(__SSE2__)
// The vertical pass of 8-bit samples with 16-bit weights, sixteen samples at a time with AVX2:
// two rows per multiply-add, the sums kept in registers over all of a list's rows; integer sums,
// so the same values as VerticalRow's.
__attribute__((target("avx2"))) void VerticalRow8Avx2(const uint8_t* const* Rows, const int32_t* W, int32_t N,
                                                      int64_t Samples, int32_t Total, uint64_t Magic, float Inverse,
                                                      uint8_t* D) {
  int64_t i = 0;
  alignas(32) int32_t sums[16];
  alignas(32) float inverses[16];
  std::fill_n(inverses, 16, Inverse);
  for (; i + 16 <= Samples; i += 16) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int32_t k = 0; k < N; k += 2) {
      const bool pair = k + 1 < N;
      const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[k] + i)));
      const __m256i b = pair ? _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[k + 1] + i)))
                             : _mm256_setzero_si256();
      const __m256i w = _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(W[k]) & 0xFFFF) |
                                                           (pair ? static_cast<uint32_t>(W[k + 1]) << 16 : 0u)));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
    }
    // lo holds samples 0-3 and 8-11, hi 4-7 and 12-15.
    if (Inverse != 0.0f) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(D + i), Quotients16Avx2(lo, hi, inverses, true));
      continue;
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
    for (int j = 0; j < 16; ++j) D[i + j] = static_cast<uint8_t>(DivClamp(sums[j], Total, Magic, 255));
  }
  for (; i < Samples; ++i) {
    int32_t acc = 0;
    for (int32_t k = 0; k < N; ++k) acc += W[k] * static_cast<int32_t>(Rows[k][i]);
    D[i] = static_cast<uint8_t>(DivClamp(acc, Total, Magic, 255));
  }
}
#endif

// The contributor lists of an axis of SrcSize samples resampled to DstSize (both above 0); each
// list depends on its index alone.
class TListMaker {
 public:
  TListMaker(int32_t SrcSize, int32_t DstSize, TResampleFilter Filter) : src_(SrcSize), filter_(Filter) {
    const double r = KernelSupport(Filter);
    scale_ = SrcSize == 1 || DstSize == 1 ? static_cast<double>(DstSize) / SrcSize
                                          : static_cast<double>(DstSize - 1) / (SrcSize - 1);
    const bool reducing = scale_ < 1;
    width_ = reducing ? r / scale_ : r;
    fscale_ = reducing ? 1 / scale_ : 1;
  }
  // List I into List (emptied first).
  void Make(int32_t I, TPXContributorList& List) const {
    List.clear();
    const double center = I / scale_;
    const int64_t j0 = static_cast<int64_t>(std::floor(center - width_)),
                  j1 = static_cast<int64_t>(std::ceil(center + width_));
    for (int64_t j = j0; j <= j1; ++j) {
      const double k = Kernel(filter_, (center - static_cast<double>(j)) / fscale_);
      const auto weight = static_cast<int32_t>(RsRound(k * 256 / fscale_));
      if (weight != 0) List.push_back({MirrorIndex(j, src_), weight});
    }
    if (!List.empty()) return;
    // Every weight rounded to 0 (a very strong reduction): the same kernel at a finer scale,
    // normalised to a total of 65536, so the pixel is the kernel-weighted mean and not black.
    double sum = 0;
    for (int64_t j = j0; j <= j1; ++j) sum += Kernel(filter_, (center - static_cast<double>(j)) / fscale_);
    if (sum != 0)
      for (int64_t j = j0; j <= j1; ++j) {
        const auto weight =
            static_cast<int32_t>(RsRound(Kernel(filter_, (center - static_cast<double>(j)) / fscale_) * 65536 / sum));
        if (weight != 0) List.push_back({MirrorIndex(j, src_), weight});
      }
    if (List.empty()) List.push_back({MirrorIndex(static_cast<int64_t>(std::floor(center + 0.5)), src_), 256});
  }

 private:
  int32_t src_;
  TResampleFilter filter_;
  double scale_, width_, fscale_;
};

// Lists First .. End - 1 of an axis with their facts, into Part; List is scratch.
void MakeListPart(const TListMaker& Maker, bool ZeroTotalAs256, int64_t MaxV, TAxis& A, int32_t First, int32_t End,
                  TListPart& Part, TPXContributorList& List) {
  Part.Taps.clear();
  bool narrow = Part.Narrow;
  for (int32_t x = First; x < End; ++x) {
    Maker.Make(x, List);
    ListFacts(List, ZeroTotalAs256, MaxV, A, x);
    for (const auto& c : List) narrow = narrow && c.Weight >= INT16_MIN && c.Weight <= INT16_MAX;
    Part.Taps.insert(Part.Taps.end(), List.begin(), List.end());
  }
  Part.Narrow = narrow;
}

// The flattened lists of an axis of SrcSize samples resampled to DstSize (both above 0): the
// same lists as BuildContributors gives.
TAxis MakeAxis(int32_t SrcSize, int32_t DstSize, TResampleFilter Filter, bool ZeroTotalAs256, int64_t MaxV) {
  TAxis a;
  SizeAxis(a, DstSize);
  TListPart part;
  TPXContributorList list;
  MakeListPart(TListMaker(SrcSize, DstSize, Filter), ZeroTotalAs256, MaxV, a, 0, DstSize, part, list);
  PlaceLists(a, part.Narrow);
  CopyListPart(part, a, 0);
  return a;
}

// --- the banded 24-bit path -----------------------------------------------------------------

// Destination rows per chunk: a chunk's horizontal pass covers just the source rows its
// vertical lists reach, so no intermediate of the whole source height is ever held.
constexpr int32_t kKernelChunkRows = 32;

// The horizontal pass's rows Lo .. Hi of one band. Moving on to the next chunk keeps the rows
// both chunks need (the kernel's support), so no row is computed twice in a band.
template <typename T>
class TChunkRows {
 public:
  // The rows live in Buffer (of any size; grown as needed).
  TChunkRows(size_t Stride, std::vector<T>& Buffer) : stride_(Stride), buf_(Buffer) {}
  // The source rows the lists of destination rows First .. End - 1 reach (the vertical pass
  // clamps indices the same way).
  static void Reach(const TAxis& Vert, int32_t First, int32_t End, int32_t Rows, int32_t& Lo, int32_t& Hi) {
    Lo = Rows - 1, Hi = 0;
    for (int32_t k = Vert.Start[static_cast<size_t>(First)]; k < Vert.Start[static_cast<size_t>(End)]; ++k) {
      const int32_t r = std::clamp(Vert.Index[static_cast<size_t>(k)], 0, Rows - 1);
      Lo = std::min(Lo, r);
      Hi = std::max(Hi, r);
    }
    if (Lo > Hi) Lo = Hi = 0;
  }
  // Holds rows Lo .. Hi afterwards; Compute(r, Row) fills a row not already held.
  template <class F>
  void Cover(int32_t Lo, int32_t Hi, F&& Compute) {
    int32_t keepFrom = Lo, keepTo = std::min(Hi, hi_);
    if (lo_ > Lo || keepTo < keepFrom) keepTo = keepFrom - 1;  // nothing reusable
    const size_t need = static_cast<size_t>(Hi - Lo + 1) * stride_;
    if (keepTo >= keepFrom) {
      std::memmove(buf_.data(), Row(keepFrom), static_cast<size_t>(keepTo - keepFrom + 1) * stride_ * sizeof(T));
    }
    if (buf_.size() < need) buf_.resize(need);
    lo_ = Lo;
    hi_ = Hi;
    for (int32_t r = keepTo + 1; r <= Hi; ++r) Compute(r, Row(r));
  }
  T* Row(int32_t R) { return buf_.data() + static_cast<size_t>(R - lo_) * stride_; }
  // Room for Rows rows at once (covering grows the buffer when a chunk reaches more).
  void Reserve(int32_t Rows) { buf_.reserve(static_cast<size_t>(Rows) * stride_); }

 private:
  size_t stride_;
  std::vector<T>& buf_;
  int32_t lo_ = 0, hi_ = -1;
};

// Waits until Done() holds, spinning briefly and then yielding (the waits are for work that
// other workers are in the middle of); false once Failed is raised instead.
template <class P>
bool RsSpinUntil(P&& Done, const std::atomic<bool>& Failed) {
  for (int32_t n = 0;; ++n) {
    if (Done()) return true;
    if (Failed.load(std::memory_order_relaxed)) return false;
#if defined(__SSE2__)
    if (n < 256) {
      _mm_pause();
      continue;
    }
#endif
    std::this_thread::yield();
  }
}

// A step that every worker shares: Count (> 0) items handed out in units from a counter. The
// worker whose unit completes the step runs its tail (what needs every item done) before any
// worker goes on.
struct TSharedStep {
  int32_t Count = 0, Unit = 1;
  std::atomic<int32_t> Next{0}, Finished{0};
  std::atomic<bool> Ready{false};

  // Work(First, End) over units until none is left, then waits for the step and its tail;
  // false once Failed is raised instead.
  template <class W, class T>
  bool Run(W&& Work, T&& Tail, const std::atomic<bool>& Failed) {
    for (;;) {
      if (Failed.load(std::memory_order_relaxed)) return false;
      const int32_t first = Next.fetch_add(Unit);
      if (first >= Count) break;
      const int32_t end = std::min(Count, first + Unit);
      Work(first, end);
      if (Finished.fetch_add(end - first, std::memory_order_acq_rel) + (end - first) == Count) {
        Tail();
        Ready.store(true, std::memory_order_release);
      }
    }
    return RsSpinUntil([&] { return Ready.load(std::memory_order_acquire); }, Failed);
  }
};

// Lists per part of an axis that the workers make and copy.
constexpr int32_t kListPart = 128;

// What a call of the 24-bit path allocates: the axes, their parts and each worker's rows and
// sums. A call hands it on to the next one (TakeKernelScratch, KeepKernelScratch), so that
// repeated calls reuse its pages: fresh pages cost a fault each and giving them back flushes
// the address translations of every processor the workers ran on, fixed costs that weigh more
// the shorter the call. One set is kept (the last one handed back, up to kKeptScratchBytes):
// a few thousand lists and a few dozen rows per worker, small beside the pictures of the call.
struct TKernelScratch {
  struct TWorker {
    std::vector<uint8_t> Rows;
    std::vector<int32_t> Acc, Sums;
    std::vector<const uint8_t*> Pointers;
  };
  TAxis Hx, Vy;
  std::vector<TListPart> Parts;
  std::vector<TWorker> Workers;

  size_t Bytes() const {
    auto axis = [](const TAxis& A) {
      return (A.Start.capacity() + A.Index.capacity() + A.Weight.capacity() + A.Total.capacity() +
              A.First.capacity() + A.QuadStart.capacity()) * sizeof(int32_t) +
             (A.SumAbs.capacity() + A.Magic.capacity()) * sizeof(int64_t) + A.Quads.capacity() * sizeof(int16_t) +
             (A.Inverse.capacity() + A.Inverse3.capacity()) * sizeof(float);
    };
    size_t n = axis(Hx) + axis(Vy);
    for (const auto& p : Parts) n += p.Taps.capacity() * sizeof(TPXContributor);
    for (const auto& w : Workers)
      n += w.Rows.capacity() + (w.Acc.capacity() + w.Sums.capacity()) * sizeof(int32_t) +
           w.Pointers.capacity() * sizeof(const uint8_t*);
    return n;
  }
};

constexpr size_t kKeptScratchBytes = size_t{32} << 20;

// Reachable to the end of the process; a call that finds it empty makes its own.
std::atomic<TKernelScratch*> g_keptScratch{nullptr};

std::unique_ptr<TKernelScratch> TakeKernelScratch() {
  std::unique_ptr<TKernelScratch> s(g_keptScratch.exchange(nullptr));
  return s ? std::move(s) : std::make_unique<TKernelScratch>();
}

void KeepKernelScratch(std::unique_ptr<TKernelScratch> S) {
  if (S->Bytes() > kKeptScratchBytes) return;
  delete g_keptScratch.exchange(S.release());
}

// What the workers of a 24-bit resampling share: the axes they build together before the rows.
struct TKernelParams {
  TAxis* Horiz = nullptr;
  TAxis* Vert = nullptr;
  TPXBitmap* Source = nullptr;
  TPXBitmap* Dest = nullptr;
  const TPXProgressEvent* OnProgress = nullptr;
  TObject* Sender = nullptr;
  TResampleFilter Filter = rfTriangle;
  std::vector<TListPart>* Parts = nullptr;  // the horizontal axis' parts, then the vertical one's
  std::vector<TKernelScratch::TWorker>* Workers = nullptr;  // one per band
  TSharedStep* Lists = nullptr;                             // over the parts
  TSharedStep* Copies = nullptr;                            // over the parts
};

// The destination rows in chunks of at most kKernelChunkRows, handed out by Runs (every row is
// computed the same way whichever worker takes it), and the count of rows done.
struct TKernelUnits {
  int32_t Rows = 0;
  int32_t MostRows = 0;  // the most source rows one chunk reaches
  TRsChunkRuns Runs;
  std::atomic<int32_t> Done{0};
  std::atomic<bool> Failed{false};
  std::mutex Lock;
  std::condition_variable Finished;

  void RowsDone(int32_t N, int32_t& Total) {
    Total = Done.fetch_add(N) + N;
    if (Total == Rows) Notify();
  }
  void Notify() {
    std::lock_guard<std::mutex> guard(Lock);
    Finished.notify_all();
  }
};

// Both passes for the chunks a worker takes. Worker 0 reports progress over all
// rows, from 0 to just below 100, the last value once every row is done.
class TResampleBandThread : public TPXExecutor {
 public:
  TResampleBandThread(bool Threaded, int32_t Band, const TKernelParams& P, TKernelUnits& Units)
      : TPXExecutor(Threaded), band_(Band), p_(P), units_(Units) {}

  void Execute() override {
    try {
      Work();
    } catch (...) {
      units_.Failed = true;
      units_.Notify();
      throw;
    }
  }

 private:
  // The lists of both axes in parts of kListPart with their facts, then (once all are made)
  // their places, then every part copied into place; the rows wait for all of it. False once
  // another worker failed.
  bool BuildAxes() {
    TAxis& hx = *p_.Horiz;
    TAxis& vy = *p_.Vert;
    std::vector<TListPart>& parts = *p_.Parts;
    const int32_t sW = p_.Source->Width(), sH = p_.Source->Height(), dW = hx.Count, dH = vy.Count;
    const int32_t hParts = (dW + kListPart - 1) / kListPart;
    const TListMaker horiz(sW, dW, p_.Filter), vert(sH, dH, p_.Filter);
    TPXContributorList list;
    // Part u: lists of the horizontal axis below hParts, of the vertical one from there.
    auto each = [&](int32_t First, int32_t End, auto&& Do) {
      for (int32_t u = First; u < End; ++u) {
        const bool h = u < hParts;
        const int32_t first = (h ? u : u - hParts) * kListPart;
        Do(h, parts[static_cast<size_t>(u)], first, std::min(first + kListPart, h ? dW : dH));
      }
    };
    const bool made = p_.Lists->Run(
        [&](int32_t First, int32_t End) {
          each(First, End, [&](bool H, TListPart& Part, int32_t F, int32_t E) {
            // The horizontal pass takes a total of 0 as 256, the vertical one as it is.
            MakeListPart(H ? horiz : vert, H, 255, H ? hx : vy, F, E, Part, list);
          });
        },
        [&] {
          bool hNarrow = true, vNarrow = true;
          for (size_t u = 0; u < parts.size(); ++u) (u < static_cast<size_t>(hParts) ? hNarrow : vNarrow) &= parts[u].Narrow;
          PlaceLists(hx, hNarrow);
          PlaceLists(vy, vNarrow);
#if defined(__SSE2__)
          if (CpuFeatures().AVX2 && hx.Narrow) PlaceQuads(hx);
#endif
        },
        units_.Failed);
    return made && p_.Copies->Run(
                       [&](int32_t First, int32_t End) {
                         each(First, End, [&](bool H, TListPart& Part, int32_t F, int32_t E) {
                           CopyListPart(Part, H ? hx : vy, F);
#if defined(__SSE2__)
                           if (H && !hx.Quads.empty()) FillQuads(hx, F, E);
#endif
                         });
                       },
                       [&] {
                         for (int32_t c = 0; c < dH; c += kKernelChunkRows) {
                           int32_t lo, hi;
                           TChunkRows<uint8_t>::Reach(vy, c, std::min(dH, c + kKernelChunkRows), sH, lo, hi);
                           units_.MostRows = std::max(units_.MostRows, hi - lo + 1);
                         }
                       },
                       units_.Failed);
  }

  void Work() {
    TRsProgress progress(*p_.OnProgress, p_.Sender);
    if (band_ == 0) progress.Report(0);
    if (!BuildAxes()) return;
    const TAxis& hx = *p_.Horiz;
    const TAxis& vy = *p_.Vert;
    const int32_t sH = p_.Source->Height();
    const size_t stride = static_cast<size_t>(hx.Count) * 3;
    TKernelScratch::TWorker& mine = (*p_.Workers)[static_cast<size_t>(band_)];
    TChunkRows<uint8_t> work(stride, mine.Rows);
    work.Reserve(units_.MostRows);
    std::vector<int32_t>& acc = mine.Acc;
    acc.resize(stride);
    std::vector<const uint8_t*>& rows = mine.Pointers;
#if defined(__SSE2__)
    const bool fast = CpuFeatures().AVX2 && vy.Narrow;
    const bool fastRows = !hx.Quads.empty() && hx.AllInverse;
    std::vector<int32_t>& sums = mine.Sums;
    sums.resize(fastRows ? stride + 1 : 0);
#else
    constexpr bool fast = false;
#endif
    const double factor = 100 / (units_.Rows + 0.01);
    for (;;) {
      if (units_.Failed) return;
      int32_t c, n;
      if (!units_.Runs.Take(band_, c, n)) break;
      {
        const int32_t e = c + n;
        int32_t lo, hi;
        TChunkRows<uint8_t>::Reach(vy, c, e, sH, lo, hi);
        work.Cover(lo, hi, [&](int32_t r, uint8_t* d) {
          const auto* s = static_cast<const uint8_t*>(p_.Source->GetConstScanline(r));
#if defined(__SSE2__)
          if (s && fastRows) {
            HorizontalRow3Avx2(s, d, hx, p_.Source->Width(), sums.data());
            return;
          }
#endif
          if (s)
            HorizontalRow<uint8_t, 3, int32_t>(s, d, hx, 255, p_.Source->Width());
          else
            std::memset(d, 0, stride);
        });
        auto workRow = [&](int32_t r) { return static_cast<const uint8_t*>(work.Row(r)); };
        for (int32_t y = c; y < e; ++y) {
          uint8_t* d = p_.Dest->Scanline(y);
          if (d && fast) {
#if defined(__SSE2__)
            const size_t k0 = static_cast<size_t>(vy.Start[static_cast<size_t>(y)]);
            const int32_t n = vy.Start[static_cast<size_t>(y) + 1] - static_cast<int32_t>(k0);
            rows.clear();
            for (int32_t k = 0; k < n; ++k)
              rows.push_back(workRow(std::clamp(vy.Index[k0 + static_cast<size_t>(k)], 0, sH - 1)));
            VerticalRow8Avx2(rows.data(), vy.Weight.data() + k0, n, static_cast<int64_t>(stride),
                             vy.Total[static_cast<size_t>(y)], vy.Magic[static_cast<size_t>(y)],
                             vy.Inverse[static_cast<size_t>(y)], d);
#endif
          } else if (d) {
            VerticalRow<uint8_t, int32_t>(vy, y, sH, static_cast<int64_t>(stride), workRow, acc, d, 255);
          }
          // Worker 0 reports the rows done elsewhere so far plus its chunk's rows.
          if (band_ == 0) {
            const int32_t done = units_.Done.load(std::memory_order_relaxed) + (y + 1 - c);
            if (done < units_.Rows) progress.Report(RsTrunc(done * factor));
          }
        }
        // Counted once per chunk: a counter that every worker changes at every row is a cache
        // line passed between them row after row.
        int32_t done;
        units_.RowsDone(n, done);
      }
    }
    if (band_ != 0) return;
    {
      std::unique_lock<std::mutex> lock(units_.Lock);
      units_.Finished.wait(lock, [&] { return units_.Failed || units_.Done == units_.Rows; });
    }
    if (!units_.Failed) progress.Report(RsTrunc(units_.Rows * factor));
  }

  int32_t band_;
  TKernelParams p_;
  TKernelUnits& units_;
};

// --- grey, 16-bit and 1-bit kernel paths -------------------------------------------------------

// Both passes, in units of destination rows that the workers take from a queue (as the 24-bit
// path), chunk by chunk through an intermediate of the source rows each chunk reaches; a 1-bit source reads 255
// for a set bit, and GreyToRGB writes each result into three bytes.
template <typename T>
void KernelBanded(TPXBitmap* Src, TPXBitmap* Dst, TResampleFilter Filter, bool MonoSource, bool GreyToRGB) {
  const int32_t sW = Src->Width(), sH = Src->Height(), dW = Dst->Width(), dH = Dst->Height();
  const int64_t maxV = sizeof(T) == 1 ? 255 : 65535;
  const TAxis hx = MakeAxis(sW, dW, Filter, false, maxV);
  const TAxis vy = MakeAxis(sH, dH, Filter, false, maxV);
  const size_t stride = static_cast<size_t>(dW);
#if defined(__SSE2__)
  // 8-bit samples with AVX2: both passes through the vector rows where the weights allow.
  const bool avx2 = sizeof(T) == 1 && CpuFeatures().AVX2;
  const bool fastRows = avx2 && hx.Narrow && hx.AllInverse;
  const bool fastCols = avx2 && vy.Narrow;
  const TTaps16 taps = fastRows ? BuildTaps16(hx) : TTaps16{};
#endif
  // Destination rows of computed or shared storage are reached through shared state: one band.
  const int32_t bands = Dst->IsVirtual() || Dst->Location() == pxFile ? 1 : ResampleBandCount(Src);
  RunUnitsOnPool(dH, bands, kKernelChunkRows, [&](int32_t First, int32_t Count, bool) {
    std::vector<T> buffer;
    TChunkRows<T> work(stride, buffer);
    std::vector<T> expanded(MonoSource ? static_cast<size_t>(sW) : 0), line(stride);
    std::vector<int64_t> acc(stride);
#if defined(__SSE2__)
    std::vector<int32_t> sums(fastRows ? stride : 0);
    std::vector<const uint8_t*> rows;
#endif
    for (int32_t c = First; c < First + Count; c += kKernelChunkRows) {
      const int32_t e = std::min(First + Count, c + kKernelChunkRows);
      int32_t lo, hi;
      TChunkRows<T>::Reach(vy, c, e, sH, lo, hi);
      work.Cover(lo, hi, [&](int32_t y, T* d) {
        const uint8_t* row = Src->ConstScanline(y);
        if (!row) {
          std::fill_n(d, stride, T{0});
          return;
        }
        const T* s = reinterpret_cast<const T*>(row);
        if (MonoSource) {
          for (int32_t x = 0; x < sW; ++x) expanded[static_cast<size_t>(x)] = GetPixelBit(row, x) ? 255 : 0;
          s = expanded.data();
        }
#if defined(__SSE2__)
        if constexpr (sizeof(T) == 1)
          if (fastRows) {
            HorizontalRow1Avx2(s, d, hx, taps, sW, sums.data());
            return;
          }
#endif
        HorizontalRow<T, 1, int64_t>(s, d, hx, maxV);
      });
      auto workRow = [&](int32_t r) { return static_cast<const T*>(work.Row(r)); };
      // Row y of the vertical pass into D: the vector rows where the list's weights allow.
      auto vertical = [&](int32_t y, T* D) {
#if defined(__SSE2__)
        if constexpr (sizeof(T) == 1)
          if (fastCols && vy.Inverse[static_cast<size_t>(y)] != 0.0f) {
            const size_t k0 = static_cast<size_t>(vy.Start[static_cast<size_t>(y)]);
            const int32_t n = vy.Start[static_cast<size_t>(y) + 1] - static_cast<int32_t>(k0);
            rows.clear();
            for (int32_t k = 0; k < n; ++k)
              rows.push_back(workRow(std::clamp(vy.Index[k0 + static_cast<size_t>(k)], 0, sH - 1)));
            VerticalRow8Avx2(rows.data(), vy.Weight.data() + k0, n, dW, vy.Total[static_cast<size_t>(y)],
                             vy.Magic[static_cast<size_t>(y)], vy.Inverse[static_cast<size_t>(y)], D);
            return;
          }
#endif
        VerticalRow<T, int64_t>(vy, y, sH, dW, workRow, acc, D, maxV);
      };
      for (int32_t y = c; y < e; ++y) {
        uint8_t* out = Dst->Scanline(y);
        if (!out) continue;
        if (GreyToRGB) {
          vertical(y, line.data());
          for (int32_t x = 0; x < dW; ++x)
            out[x * 3] = out[x * 3 + 1] = out[x * 3 + 2] = static_cast<uint8_t>(line[static_cast<size_t>(x)]);
        } else {
          vertical(y, reinterpret_cast<T*>(out));
        }
      }
    }
  });
}

// The settings' default filter as the kernel path can serve it.
TResampleFilter DefaultFallbackFilter() {
  auto f = RsMapScalerFilter(RsSaneFilter(static_cast<TResampleFilter>(GlobalSettingsInstance()->FDefaultResampleFilter)));
  if (f == rfBilinear || f == rfBicubic) f = rfFastLinear;
  return f;
}

void EnsureFormat(TPXBitmap* B, TPXPixelFormat F) {
  if (B->PixelFormat() != F && !B->Allocate(B->Width(), B->Height(), F)) throw EOutOfMemory("Out of memory");
}

}  // namespace

void ReleaseResampleScratch() { delete g_keptScratch.exchange(nullptr); }

std::vector<TPXContributorList> BuildContributors(int32_t SrcSize, int32_t DstSize, TResampleFilter Filter) {
  std::vector<TPXContributorList> lists(static_cast<size_t>(std::max(DstSize, 0)));
  if (SrcSize <= 0 || DstSize <= 0) return lists;
  const TListMaker maker(SrcSize, DstSize, Filter);
  for (int32_t i = 0; i < DstSize; ++i) maker.Make(i, lists[static_cast<size_t>(i)]);
  return lists;
}

std::vector<std::pair<int32_t, int32_t>> ResampleBands(int32_t Rows, int32_t Bands) {
  std::vector<std::pair<int32_t, int32_t>> bands;
  if (Rows <= 0) return bands;
  Bands = std::clamp(Bands, 1, Rows);
  const int32_t v = Rows / Bands;
  for (int32_t k = 0; k < Bands; ++k) bands.emplace_back(k * v, k == Bands - 1 ? Rows - (Bands - 1) * v : v);
  return bands;
}

int32_t ResampleBandCount(TPXBitmap* Src) {
  // Rows of file-backed or virtual storage are reached through shared state: one band.
  if (!Src || Src->Location() == pxFile || Src->IsVirtual()) return 1;
  return std::max(1, ChooseThreadCount(Src->Width(), Src->Height()));
}

void ResampleKernel24(TPXBitmap* Src, TPXBitmap* Dst, TResampleFilter Filter, const TPXProgressEvent& OnProgress,
                      TObject* Sender, int32_t Bands) {
  if (!RsUsable(Src) || !RsUsable(Dst) || !RsIsKernel(Filter) || Src->PixelFormat() != px24RGB) return;
  EnsureFormat(Dst, px24RGB);
  const int32_t dH = Dst->Height();
  // Destination rows of computed or shared storage are reached through shared state: one band.
  const int32_t workers = static_cast<int32_t>(ResampleBands(dH, Dst->IsVirtual() || Dst->Location() == pxFile ? 1 : Bands).size());
  // The workers build both axes together, then resample the rows.
  std::unique_ptr<TKernelScratch> scratch = TakeKernelScratch();
  TAxis& hx = scratch->Hx;
  TAxis& vy = scratch->Vy;
  SizeAxis(hx, Dst->Width());
  SizeAxis(vy, dH);
  std::vector<TListPart>& parts = scratch->Parts;
  parts.resize(static_cast<size_t>((Dst->Width() + kListPart - 1) / kListPart + (dH + kListPart - 1) / kListPart));
  for (TListPart& part : parts) part.Narrow = true;
  scratch->Workers.resize(static_cast<size_t>(workers));
  TSharedStep lists, copies;
  lists.Count = copies.Count = static_cast<int32_t>(parts.size());
  TKernelParams p;
  p.Horiz = &hx;
  p.Vert = &vy;
  p.Source = Src;
  p.Dest = Dst;
  p.OnProgress = &OnProgress;
  p.Sender = Sender;
  p.Filter = Filter;
  p.Parts = &parts;
  p.Workers = &scratch->Workers;
  p.Lists = &lists;
  p.Copies = &copies;
  TKernelUnits units;
  units.Rows = dH;
  // The last chunks of each run shrink to a quarter.
  units.Runs.Start(dH, workers, kKernelChunkRows, kKernelChunkRows / 4);
  // The other workers are handed to the pool first; worker 0 then runs here, on the calling
  // thread, taking units at once instead of waiting for a pool thread to wake.
  TPXThreadPool pool;
  try {
    for (int32_t k = 1; k < workers; ++k) pool.Add(std::make_unique<TResampleBandThread>(true, k, p, units));
    pool.Add(std::make_unique<TResampleBandThread>(false, 0, p, units));
  } catch (...) {
    // A worker that could not start leaves its rows undone: release the one waiting for them.
    units.Failed = true;
    units.Notify();
    throw;
  }
  pool.WaitAll();
  KeepKernelScratch(std::move(scratch));
}

void ResampleBitmap(TPXBitmap* Src, TPXBitmap* Dst, TPXBitmap* SrcAlpha, TResampleFilter Filter,
                    const TPXProgressEvent& OnProgress, TObject* Sender, const TRect* Rect) {
  if (!RsUsable(Src) || !RsUsable(Dst)) return;
  if (Src->Width() == 1 && Src->Height() == 1) {
    FillFromFirstPixel(Src, Dst);
    return;
  }
  Filter = RsMapScalerFilter(RsSaneFilter(Filter));
  const TPXPixelFormat sf = Src->PixelFormat(), df = Dst->PixelFormat();
  if (Filter == rfBilinear || Filter == rfBicubic) {
    const bool bicubic = Filter == rfBicubic;
    if ((sf == px24RGB || sf == px8g) && df == sf) {
      ResampleBilinearBicubic(Src, Dst, SrcAlpha, bicubic, OnProgress, Sender);
      return;
    }
    if ((sf == pxRGB48 || sf == px16g) && df == sf) {
      ResampleBilinearBicubic16(Src, Dst, bicubic, OnProgress, Sender);
      return;
    }
    Filter = DefaultFallbackFilter();
  }
  if (Filter == rfNone) {
    StretchNearest(Src, Dst, Sender, OnProgress);
    return;
  }
  if (sf == px8g && df == px8g) {
    ResampleGray8(Src, Dst, Filter, nullptr);
    return;
  }
  if (sf == px16g && df == px16g) {
    ResampleGray16(Src, Dst, Filter);
    return;
  }
  std::unique_ptr<TPXBitmap> copy;
  TPXBitmap* s = Src;
  if (sf != px24RGB) {
    copy = TPXBitmap::CreateAllocated(Src->Width(), Src->Height(), px24RGB);
    if (!RsUsable(copy.get())) throw EOutOfMemory("Out of memory");
    copy->ConvertPixelFormat(Src);
    s = copy.get();
  }
  if (Filter == rfProjectBW || Filter == rfProjectWB) {
    ProjectToMono(s, Dst, Filter == rfProjectWB, OnProgress, Sender);
    return;
  }
  EnsureFormat(Dst, px24RGB);
  if (Filter == rfFastLinear)
    ResampleFastLinear24(s, Dst, Sender, OnProgress, Rect);
  else
    ResampleKernel24(s, Dst, Filter, OnProgress, Sender, ResampleBandCount(s));
}

namespace {

// The grey resamplers' common routing: bilinear and bicubic through the area resampler, rfNone
// nearest, other non-kernel filters the fast linear path, kernels in two integer passes.
template <class Sample, class FastLinear>
void ResampleGray(TPXBitmap* Src, TPXBitmap* Dst, TResampleFilter Filter, TPXPixelFormat Format,
                  FastLinear fastLinear) {
  if (!RsUsable(Src) || !RsUsable(Dst) || Src->PixelFormat() != Format) return;
  Filter = RsMapScalerFilter(RsSaneFilter(Filter));
  if (Filter == rfBilinear || Filter == rfBicubic) {
    if (Dst->PixelFormat() == Format) {
      ResampleBitmap(Src, Dst, Src->PeekAlphaChannel(), Filter, TPXProgressEvent(), nullptr, nullptr);
      return;
    }
    Filter = DefaultFallbackFilter();
  }
  if (Filter == rfNone) {
    StretchNearest(Src, Dst, nullptr, TPXProgressEvent());
    return;
  }
  EnsureFormat(Dst, Format);
  if (!RsIsKernel(Filter)) {
    fastLinear();
    return;
  }
  if (Src->Width() == 1 && Src->Height() == 1) {
    FillFromFirstPixel(Src, Dst);
    return;
  }
  KernelBanded<Sample>(Src, Dst, Filter, false, false);
}

}  // namespace

void ResampleGray8(TPXBitmap* Src, TPXBitmap* Dst, TResampleFilter Filter, const TRect* Rect) {
  ResampleGray<uint8_t>(Src, Dst, Filter, px8g,
                        [&] { ResampleFastLinearGray8(Src, Dst, nullptr, TPXProgressEvent(), Rect); });
}

void ResampleGray16(TPXBitmap* Src, TPXBitmap* Dst, TResampleFilter Filter) {
  ResampleGray<uint16_t>(Src, Dst, Filter, px16g,
                         [&] { ResampleFastLinearGray16(Src, Dst, nullptr, TPXProgressEvent()); });
}

void ResampleMono(TPXBitmap* Src, TPXBitmap* Dst, TResampleFilter Filter) {
  if (!RsUsable(Src) || !RsUsable(Dst) || Src->PixelFormat() != px1g) return;
  Filter = RsMapScalerFilter(RsSaneFilter(Filter));
  if (Filter == rfNone) {
    StretchNearest(Src, Dst, nullptr, TPXProgressEvent());
    return;
  }
  if (Filter == rfProjectBW || Filter == rfProjectWB) {
    ProjectMonoToMono(Src, Dst, Filter == rfProjectWB, TPXProgressEvent(), nullptr);
    return;
  }
  EnsureFormat(Dst, px24RGB);
  if (!RsIsKernel(Filter)) {
    ResampleMonoLinear(Src, Dst, nullptr, TPXProgressEvent());
    return;
  }
  if (Src->Width() == 1 && Src->Height() == 1) {
    FillFromFirstPixel(Src, Dst);
    return;
  }
  KernelBanded<uint8_t>(Src, Dst, Filter, true, true);
}
