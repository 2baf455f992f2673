// The integer Gaussian blur.
//
// Both passes work on arrays of row addresses, so whole bitmaps, rectangles and private buffers
// share one code path. The row pass copies each row into a buffer padded with its end samples;
// the column pass runs down strips of columns a few kilobytes wide, keeping the original values
// of the rows it has already written in a small ring, so it too works in place. Each output
// sample is (sum of weight x sample + 32768) shr 16; the weights are symmetric, so pairs of
// samples are added before they are multiplied. With SSE2 sixteen samples are done at once.
#include "core/pxkernels_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/hypxutils_threads.h"
#include "core/pxxBitmaps.h"
#include "platform/rtl/CpuFeatures.h"

// ---------------------------------------------------------------------------------------------
// Bands on the thread pool

void RunProcBands(int32_t Count, int32_t Bands, const std::function<void(int32_t, int32_t, bool)>& Work) {
  RunBandsOnPool(Count, Bands, Work);
}

// ---------------------------------------------------------------------------------------------
// Kernel

TPXGaussKernel GaussKernel(double StandardDeviation) {
  TPXGaussKernel k;
  if (!(StandardDeviation > 0) || !std::isfinite(StandardDeviation)) return k;
  constexpr int32_t kMax = 100;
  double g[2 * kMax + 1];
  double sum = 0;
  for (int32_t i = -kMax; i <= kMax; ++i) {
    const double q = i / StandardDeviation;
    g[i + kMax] = std::exp(-(q * q) / 2);
    sum += g[i + kMax];
  }
  int32_t w[2 * kMax + 1];
  for (int32_t i = 0; i <= 2 * kMax; ++i) w[i] = static_cast<int32_t>(Round(g[i] * 65536 / sum));
  int32_t r = kMax;
  while (r > 1 && w[kMax + r] == 0 && w[kMax - r] == 0) --r;
  k.Radius = r;
  k.Weights.assign(w + kMax - r, w + kMax + r + 1);
  return k;
}

namespace {

// The weights as the passes use them: W[0] the centre, W[k] the weight of offsets -k and +k.
struct TFoldedKernel {
  int32_t Radius = 0;
  std::vector<uint32_t> W;
  bool Identity = false;  // only the centre, at 65536: every sample stays
  bool Unsigned16 = false;  // every weight fits 16 bits
  bool Signed16 = false;    // every weight fits a signed 16-bit multiplier
};

TFoldedKernel FoldKernel(const TPXGaussKernel& K) {
  TFoldedKernel f;
  if (K.Radius <= 0) return f;
  f.Radius = K.Radius;
  f.W.resize(static_cast<size_t>(K.Radius) + 1);
  bool sidesZero = true;
  uint32_t largest = 0;
  for (int32_t k = 0; k <= K.Radius; ++k) {
    // The kernel is symmetric: g(-k) = g(k), and each is rounded alike.
    f.W[static_cast<size_t>(k)] = static_cast<uint32_t>(K.Weight(k));
    largest = std::max(largest, f.W[static_cast<size_t>(k)]);
    if (k > 0 && f.W[static_cast<size_t>(k)] != 0) sidesZero = false;
  }
  f.Identity = sidesZero && f.W[0] == 65536;
  f.Unsigned16 = largest <= 65535;
  f.Signed16 = largest <= 32767;
  return f;
}

#if defined(__SSE2__)
// The multiply-add kernels split each vector of bytes into its even and its odd bytes (16-bit
// lanes, no shuffles) and multiply-add each against (weight, 0) and (0, weight) pairs, which
// gives 32-bit sums for the bytes 4i, 4i+1, 4i+2 and 4i+3; the results are merged back at the
// end. They need weights below 32768 (standard deviations above about 0.8).
#define PX_MADD_KERNEL(VEC, BYTES, PFX, SI, LOAD, STORE)                                            \
  const VEC lowMask = PFX##_set1_epi16(0x00FF);                                                    \
  const VEC highMask = PFX##_set1_epi32(static_cast<int32_t>(0xFFFF0000u));                        \
  const VEC half = PFX##_set1_epi32(32768), top = PFX##_set1_epi16(255);                           \
  VEC w10[101], w01[101];                                                                          \
  for (int32_t k = 0; k <= r; ++k) {                                                               \
    w10[k] = PFX##_set1_epi32(static_cast<int32_t>(w[k]));                                         \
    w01[k] = PFX##_set1_epi32(static_cast<int32_t>(w[k] << 16));                                   \
  }                                                                                                \
  size_t x = Start;                                                                                \
  for (; x + BYTES <= N; x += BYTES) {                                                             \
    const VEC c = LOAD(C + x);                                                                     \
    VEC e = PFX##_and_##SI(c, lowMask), o = PFX##_srli_epi16(c, 8);                                \
    VEC a0 = PFX##_add_epi32(half, PFX##_madd_epi16(e, w10[0]));                                   \
    VEC a2 = PFX##_add_epi32(half, PFX##_madd_epi16(e, w01[0]));                                   \
    VEC a1 = PFX##_add_epi32(half, PFX##_madd_epi16(o, w10[0]));                                   \
    VEC a3 = PFX##_add_epi32(half, PFX##_madd_epi16(o, w01[0]));                                   \
    for (int32_t k = 1; k <= r; ++k) {                                                             \
      const VEC s = LOAD(Lo[k] + x), t = LOAD(Hi[k] + x);                                          \
      e = PFX##_add_epi16(PFX##_and_##SI(s, lowMask), PFX##_and_##SI(t, lowMask));                 \
      o = PFX##_add_epi16(PFX##_srli_epi16(s, 8), PFX##_srli_epi16(t, 8));                         \
      a0 = PFX##_add_epi32(a0, PFX##_madd_epi16(e, w10[k]));                                       \
      a2 = PFX##_add_epi32(a2, PFX##_madd_epi16(e, w01[k]));                                       \
      a1 = PFX##_add_epi32(a1, PFX##_madd_epi16(o, w10[k]));                                       \
      a3 = PFX##_add_epi32(a3, PFX##_madd_epi16(o, w01[k]));                                       \
    }                                                                                              \
    e = PFX##_min_epi16(PFX##_or_##SI(PFX##_srli_epi32(a0, 16), PFX##_and_##SI(a2, highMask)), top); \
    o = PFX##_min_epi16(PFX##_or_##SI(PFX##_srli_epi32(a1, 16), PFX##_and_##SI(a3, highMask)), top); \
    STORE(Out + x, PFX##_or_##SI(e, PFX##_slli_epi16(o, 8)));                                      \
  }                                                                                                \
  return x;

#define PX_LOAD128(P) _mm_loadu_si128(reinterpret_cast<const __m128i*>(P))
#define PX_STORE128(P, V) _mm_storeu_si128(reinterpret_cast<__m128i*>(P), V)
#define PX_LOAD256(P) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P))
#define PX_STORE256(P, V) _mm256_storeu_si256(reinterpret_cast<__m256i*>(P), V)

// Samples Start .. on in steps of 16; returns where it stopped.
size_t ConvolveMadd128(const uint8_t* C, const uint8_t* const* Lo, const uint8_t* const* Hi, const uint32_t* w,
                       int32_t r, uint8_t* Out, size_t Start, size_t N) {
  PX_MADD_KERNEL(__m128i, 16, _mm, si128, PX_LOAD128, PX_STORE128)
}

#if defined(__x86_64__) || defined(__i386__)
#define PX_HAVE_AVX2_KERNEL 1
// The same in steps of 32, on processors with AVX2.
__attribute__((target("avx2"))) size_t ConvolveMadd256(const uint8_t* C, const uint8_t* const* Lo,
                                                       const uint8_t* const* Hi, const uint32_t* w, int32_t r,
                                                       uint8_t* Out, size_t Start, size_t N) {
  PX_MADD_KERNEL(__m256i, 32, _mm256, si256, PX_LOAD256, PX_STORE256)
}

#endif
#undef PX_MADD_KERNEL
#undef PX_LOAD128
#undef PX_STORE128
#undef PX_LOAD256
#undef PX_STORE256
#endif

// Out[x] = (W[0] C[x] + sum over k = 1 .. R of W[k] (Lo[k][x] + Hi[k][x]) + 32768) shr 16 for
// x in 0 .. N-1 (Lo[0] and Hi[0] unused). Out never overlaps the inputs.
void ConvolveRun(const uint8_t* C, const uint8_t* const* Lo, const uint8_t* const* Hi, const TFoldedKernel& K,
                 uint8_t* Out, size_t N) {
  const int32_t r = K.Radius;
  const uint32_t* w = K.W.data();
  size_t x = 0;
#if defined(__SSE2__)
#if defined(PX_HAVE_AVX2_KERNEL)
  if (K.Signed16 && CpuFeatures().AVX2) x = ConvolveMadd256(C, Lo, Hi, w, r, Out, x, N);
#endif
  if (K.Signed16) x = ConvolveMadd128(C, Lo, Hi, w, r, Out, x, N);
  if (K.Unsigned16 && !K.Signed16) {
    // Centre weights of 32768 and more (standard deviations below about 0.8): 16 x 16-bit
    // products formed from their low and high halves.
    __m128i wv[101];
    for (int32_t k = 0; k <= r; ++k) wv[k] = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(w[k])));
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(32768);
    for (; x + 16 <= N; x += 16) {
      __m128i a0 = half, a1 = half, a2 = half, a3 = half;
      auto add = [&](__m128i lo, __m128i hi, __m128i wk) {
        __m128i pl = _mm_mullo_epi16(lo, wk), ph = _mm_mulhi_epu16(lo, wk);
        a0 = _mm_add_epi32(a0, _mm_unpacklo_epi16(pl, ph));
        a1 = _mm_add_epi32(a1, _mm_unpackhi_epi16(pl, ph));
        pl = _mm_mullo_epi16(hi, wk);
        ph = _mm_mulhi_epu16(hi, wk);
        a2 = _mm_add_epi32(a2, _mm_unpacklo_epi16(pl, ph));
        a3 = _mm_add_epi32(a3, _mm_unpackhi_epi16(pl, ph));
      };
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(C + x));
      add(_mm_unpacklo_epi8(c, zero), _mm_unpackhi_epi8(c, zero), wv[0]);
      for (int32_t k = 1; k <= r; ++k) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Lo[k] + x));
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Hi[k] + x));
        add(_mm_add_epi16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(t, zero)),
            _mm_add_epi16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(t, zero)), wv[k]);
      }
      // The sums stay below 2^31, so the signed packs only saturate values above 255.
      const __m128i p0 = _mm_packs_epi32(_mm_srli_epi32(a0, 16), _mm_srli_epi32(a1, 16));
      const __m128i p1 = _mm_packs_epi32(_mm_srli_epi32(a2, 16), _mm_srli_epi32(a3, 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + x), _mm_packus_epi16(p0, p1));
    }
  }
#endif
  for (; x < N; ++x) {
    uint32_t acc = 32768 + w[0] * C[x];
    for (int32_t k = 1; k <= r; ++k) acc += w[k] * (uint32_t{Lo[k][x]} + Hi[k][x]);
    Out[x] = static_cast<uint8_t>(std::min<uint32_t>(acc >> 16, 255));
  }
}

// Reports the progress of the main band as a fraction of all the work of one pass.
using TPassProgress = std::function<void(double)>;

// Row pass from Src[0 .. Count-1] into Dst (which may be Src): pixels X0 .. X0+N-1 of Channels
// bytes each.
void BlurRows(const uint8_t* const* Src, uint8_t* const* Dst, int32_t Count, int32_t X0, int32_t N, int32_t Channels, const TFoldedKernel& K,
              int32_t Bands, const TPassProgress& Progress) {
  const int32_t r = K.Radius;
  const size_t ch = static_cast<size_t>(Channels);
  const size_t bytes = static_cast<size_t>(N) * ch;
  RunProcBands(Count, Bands, [&](int32_t first, int32_t number, bool main) {
    std::vector<uint8_t> pad((static_cast<size_t>(N) + 2 * static_cast<size_t>(r)) * ch);
    std::vector<const uint8_t*> lo(static_cast<size_t>(r) + 1), hi(static_cast<size_t>(r) + 1);
    uint8_t* base = pad.data() + static_cast<size_t>(r) * ch;
    for (int32_t k = 1; k <= r; ++k) {
      lo[static_cast<size_t>(k)] = base - static_cast<size_t>(k) * ch;
      hi[static_cast<size_t>(k)] = base + static_cast<size_t>(k) * ch;
    }
    for (int32_t i = 0; i < number; ++i) {
      const uint8_t* row = Src[first + i] + static_cast<size_t>(X0) * ch;
      std::memcpy(base, row, bytes);
      for (int32_t k = 1; k <= r; ++k) {
        std::memcpy(base - static_cast<size_t>(k) * ch, row, ch);
        std::memcpy(base + bytes + static_cast<size_t>(k - 1) * ch, row + bytes - ch, ch);
      }
      ConvolveRun(base, lo.data(), hi.data(), K, Dst[first + i] + static_cast<size_t>(X0) * ch, bytes);
      if (main && Progress) Progress(static_cast<double>(i + 1) / number);
    }
  });
}

// Column pass over Rows[0 .. Count-1], bytes X0 .. X0+N-1 of each row (every byte a channel of
// its own column).
void BlurColumns(uint8_t* const* Rows, int32_t Count, size_t X0, size_t N, const TFoldedKernel& K, int32_t Bands,
                 const TPassProgress& Progress) {
  const int32_t r = K.Radius;
  // Strips narrow enough that the rows one output row reads stay in the second-level cache.
  const size_t strip = std::clamp<size_t>((size_t{256} << 10) / (2 * static_cast<size_t>(r) + 1) & ~size_t{63},
                                          256, 4096);
  const int32_t units = static_cast<int32_t>(std::min<size_t>((N + 63) / 64, std::numeric_limits<int32_t>::max()));
  Bands = std::min(Bands, units);
  RunProcBands(units, Bands, [&](int32_t first, int32_t number, bool main) {
    const size_t b0 = static_cast<size_t>(first) * 64, b1 = std::min(N, static_cast<size_t>(first + number) * 64);
    const int32_t ringRows = std::min(r + 1, Count);
    std::vector<uint8_t> ring(static_cast<size_t>(ringRows) * strip);
    std::vector<const uint8_t*> lo(static_cast<size_t>(r) + 1), hi(static_cast<size_t>(r) + 1);
    for (size_t s0 = b0; s0 < b1; s0 += strip) {
      const size_t width = std::min(strip, b1 - s0);
      const size_t offset = X0 + s0;
      auto saved = [&](int32_t j) { return ring.data() + static_cast<size_t>(j % ringRows) * strip; };
      for (int32_t y = 0; y < Count; ++y) {
        // Rows above y (and y itself) are already written or about to be: their originals are
        // in the ring. Rows below y are still original in the bitmap.
        uint8_t* out = Rows[y] + offset;
        std::memcpy(saved(y), out, width);
        for (int32_t k = 1; k <= r; ++k) {
          lo[static_cast<size_t>(k)] = saved(std::max(y - k, 0));
          const int32_t j = std::min(y + k, Count - 1);
          hi[static_cast<size_t>(k)] = j > y ? Rows[j] + offset : saved(j);
        }
        ConvolveRun(saved(y), lo.data(), hi.data(), K, out, width);
      }
      if (main && Progress) Progress(static_cast<double>(s0 + width - b0) / static_cast<double>(b1 - b0));
    }
  });
}

// Both passes over a block of rows from Src into Dst (which may be Src); Bands of the thread pool
// (1: the calling thread only).
void BlurBlock(const uint8_t* const* Src, uint8_t* const* Dst, int32_t Count, int32_t X0, int32_t N, int32_t Channels,
               const TPXGaussKernel& G, int32_t Bands, const TPassProgress& RowProgress,
               const TPassProgress& ColumnProgress) {
  if (Count <= 0 || N <= 0) return;
  const TFoldedKernel k = FoldKernel(G);
  if (G.Radius <= 0 || k.Identity) {
    if (Src != Dst)
      for (int32_t y = 0; y < Count; ++y)
        std::memcpy(Dst[y] + static_cast<size_t>(X0) * Channels, Src[y] + static_cast<size_t>(X0) * Channels,
                    static_cast<size_t>(N) * Channels);
    return;
  }
  BlurRows(Src, Dst, Count, X0, N, Channels, k, Bands, RowProgress);
  BlurColumns(Dst, Count, static_cast<size_t>(X0) * static_cast<size_t>(Channels),
              static_cast<size_t>(N) * static_cast<size_t>(Channels), k, Bands, ColumnProgress);
}

}  // namespace

namespace pxblur {

std::vector<uint8_t*> RowsOf(TPXBitmap* Bitmap) {
  std::vector<uint8_t*> rows;
  if (!Bitmap || Bitmap->IsVirtual() || Bitmap->IsEmpty()) return rows;
  const int32_t h = Bitmap->Height();
  rows.resize(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y)
    if (!(rows[static_cast<size_t>(y)] = Bitmap->Scanline(y))) return {};
  return rows;
}

void BlurWhole(const uint8_t* const* Src, uint8_t* const* Dst, int32_t W, int32_t H, int32_t Channels, double Radius, TObject* Sender,
               const TPXProgressEvent& OnProgress) {
  const TPXGaussKernel g = GaussKernel(Radius);
  TPassProgress rowProgress, columnProgress;
  const double total = static_cast<double>(W) + H;
  if (OnProgress) {
    rowProgress = [&](double f) {
      const double y = std::max(std::floor(f * H) - 1, 0.0);
      OnProgress(Sender, Trunc32(y * 100 / total));
    };
    columnProgress = [&](double f) {
      const double x = std::max(std::floor(f * W) - 1, 0.0);
      OnProgress(Sender, Trunc32((x + H) * 100 / total));
    };
  }
  BlurBlock(Src, Dst, H, 0, W, Channels, g, ChooseThreadCount(W, H), rowProgress, columnProgress);
}

}  // namespace pxblur

using pxblur::BlurWhole;
using pxblur::RowsOf;

// ---------------------------------------------------------------------------------------------
// Blur of bitmaps

void GaussianBlurBitmap(TPXBitmap* Bitmap, TObject* Sender, double Radius, const TPXProgressEvent& OnProgress) {
  if (!Bitmap || !(Radius > 0)) return;
  const TPXPixelFormat fmt = Bitmap->PixelFormat();
  if (fmt != px8g && fmt != px24RGB) return;
  const std::vector<uint8_t*> rows = RowsOf(Bitmap);
  if (rows.empty()) return;
  BlurWhole(rows.data(), rows.data(), Bitmap->Width(), Bitmap->Height(), fmt == px8g ? 1 : 3, Radius, Sender, OnProgress);
}

void GaussianBlurGray8Rect(TPXBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Radius) {
  if (!Bitmap || Bitmap->PixelFormat() != px8g || !(Radius > 0)) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (w <= 0 || h <= 0) return;
  X1 = std::clamp(X1, 0, w - 1);
  X2 = std::clamp(X2, 0, w - 1);
  Y1 = std::clamp(Y1, 0, h - 1);
  Y2 = std::clamp(Y2, 0, h - 1);
  if (X2 < X1 || Y2 < Y1) return;
  const std::vector<uint8_t*> rows = RowsOf(Bitmap);
  if (rows.empty()) return;
  const int32_t n = X2 - X1 + 1, count = Y2 - Y1 + 1;
  BlurBlock(rows.data() + Y1, rows.data() + Y1, count, X1, n, 1, GaussKernel(Radius), ChooseThreadCount(n, count), {}, {});
}
