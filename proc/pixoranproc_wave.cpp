// The wave operation and its worker.
#include "proc/pixoranproc_wave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#define PX_WAVE_SSE2 1
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define PX_WAVE_AVX512 1
#endif

#include "core/hypxutils_threads.h"
#include "core/pxkernels_blur.h"  // RunProcBands
#include "core/pxwords.h"
#include "core/pxxBitmaps.h"
#include "platform/rtl/CpuFeatures.h"
#include "proc/pixoranproc.h"

TPXWaveField::TPXWaveField(int32_t W, int32_t H, int32_t Amplitude, int32_t WaveLength, int32_t Phase,
                           bool Reflective, int32_t Threads)
    : FW(W), FH(H), FHalfW((W + 1) / 2), FHalfH((H + 1) / 2), FAmplitude(Amplitude), FWaveLength(WaveLength),
      FPhase(Phase), FReflective(Reflective) {
  constexpr double pi = std::numbers::pi;
  FPhi = Phase * pi / 180.0;
  Cx = (W - 1) / 2.0;
  Cy = (H - 1) / 2.0;
  const double hw = W / 2.0, hh = H / 2.0;
  if (hw < hh) Sx = hh / hw;
  else if (hw > hh) Sy = hw / hh;
  FTwiceLength = 2.0 * WaveLength;
  // Kept whole up to 16 M values; larger pictures compute a row at a time.
  const int64_t n = static_cast<int64_t>(FHalfW) * FHalfH;
  if (n <= (int64_t{1} << 24)) {
    auto sines = std::make_shared<std::vector<double>>(static_cast<size_t>(n));
    RunProcBands(FHalfH, std::max(Threads, 1), [&](int32_t First, int32_t Number, bool) {
      for (int32_t y = First; y < First + Number; ++y) Compute(y, sines->data() + static_cast<size_t>(y) * FHalfW);
    });
    FSines = std::move(sines);
  }
}

bool TPXWaveField::Serves(int32_t W, int32_t H, int32_t Amplitude, int32_t WaveLength, int32_t Phase,
                          bool Reflective) const {
  return Amplitude == FAmplitude && SharesSines(W, H, WaveLength, Phase, Reflective);
}

bool TPXWaveField::SharesSines(int32_t W, int32_t H, int32_t WaveLength, int32_t Phase, bool Reflective) const {
  return W == FW && H == FH && WaveLength == FWaveLength && Phase == FPhase && Reflective == FReflective;
}

TPXWaveField TPXWaveField::WithAmplitude(int32_t Amplitude) const {
  TPXWaveField field(*this);
  field.FAmplitude = Amplitude;
  return field;
}

const double* TPXWaveField::Sines(int32_t Y, std::vector<double>& Scratch) const {
  const int32_t q = Y < FHalfH ? Y : FH - 1 - Y;
  if (FSines) return FSines->data() + static_cast<size_t>(q) * FHalfW;
  Scratch.resize(static_cast<size_t>(FHalfW));
  Compute(q, Scratch.data());
  return Scratch.data();
}

// The amplitude is left out: Amplitude * s is the same double whether s was kept or is computed
// with it.
void TPXWaveField::Compute(int32_t Y, double* Out) const {
  const double dy = (Y - Cy) * Sy;
  for (int32_t x = 0; x < FHalfW; ++x) {
    const double dx = (x - Cx) * Sx;
    // In this order: a coordinate beyond the picture blends its outermost pair by its own
    // fraction, so a last-bit difference in t can change a sample there by the whole pair's step.
    const double t = std::sqrt(dx * dx + dy * dy) / FTwiceLength * 2 * std::numbers::pi + FPhi;
    Out[x] = FReflective ? std::fabs(std::sin(t)) : std::sin(t);
  }
}

std::shared_ptr<const TPXWaveField> SharedWaveField(int32_t W, int32_t H, int32_t Amplitude, int32_t WaveLength,
                                                    int32_t Phase, bool Reflective, int32_t Threads) {
  static std::mutex lock;
  static std::shared_ptr<const TPXWaveField> last;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (last && last->Serves(W, H, Amplitude, WaveLength, Phase, Reflective)) return last;
    if (last && last->SharesSines(W, H, WaveLength, Phase, Reflective)) {
      last = std::make_shared<const TPXWaveField>(last->WithAmplitude(Amplitude));
      return last;
    }
    // The old field goes before the new one is made: only one is held.
    last.reset();
  }
  auto field = std::make_shared<const TPXWaveField>(W, H, Amplitude, WaveLength, Phase, Reflective, Threads);
  // Up to 4 M values (32 MB) are kept for the next call; larger fields live only as long as their user.
  const int64_t values = static_cast<int64_t>(field->HalfW()) * ((H + 1) / 2);
  std::lock_guard<std::mutex> hold(lock);
  if (values <= (int64_t{1} << 22)) last = field;
  return field;
}

namespace {

// floor and trunc of a double well inside the 64-bit range, exactly as std::floor and
// std::trunc give them (without SSE4.1 those are calls), for the wave's sample positions.
inline double FloorOf(double V) {
  const double t = static_cast<double>(static_cast<int64_t>(V));
  return t > V ? t - 1 : t;
}
inline int64_t TruncOf(double V) { return static_cast<int64_t>(V); }

// One byte of the bilinear sample.
inline uint8_t Bilinear(const uint8_t* R0, const uint8_t* R1, size_t O0, size_t O1, double Fx, double Fy) {
  const double top = (1 - Fx) * R0[O0] + Fx * R0[O1];
  const double bottom = (1 - Fx) * R1[O0] + Fx * R1[O1];
  return static_cast<uint8_t>((1 - Fy) * top + Fy * bottom);
}

// What every pixel of output row Y needs.
struct TWaveRowSetup {
  int32_t W, H, Half;
  double Amplitude, Cx, Sx, Cy, Sy, Dy;
  bool Reflective;
  int64_t MaxI, MaxJ;
  const double* D;
};

inline TWaveRowSetup SetupRow(const TPXWaveField& Field, int32_t Y, std::vector<double>& Scratch) {
  const int32_t W = Field.Width(), H = Field.Height();
  return {W,
          H,
          Field.HalfW(),
          Field.Amplitude(),
          Field.Cx,
          Field.Sx,
          Field.Cy,
          Field.Sy,
          (Y - Field.Cy) * Field.Sy,
          Field.Reflective(),
          std::max(W - 2, 0),
          std::max(H - 2, 0),
          Field.Sines(Y, Scratch)};
}

// Where output pixel X samples: columns C0 and C1 (read mirrored when asked), rows J and J1, the
// weights Fx and Fy.
struct TWaveSample {
  size_t C0, C1;
  int32_t J, J1;
  double Fx, Fy;
};

// A division by a scale of exactly 1 is left out: it changes nothing.
inline double Unscale(double V, double S) { return S == 1.0 ? V : V / S; }

template <bool MirrorColumns>
__attribute__((always_inline)) inline TWaveSample SampleOf(const TWaveRowSetup& S, int32_t X) {
  const double dx = (X - S.Cx) * S.Sx;
  const double d = S.Amplitude * S.D[X < S.Half ? X : S.W - 1 - X];
  double u, v;
  if (S.Reflective) {
    u = Unscale(d * dx, S.Sx) + S.Cx;
    v = Unscale(d * S.Dy, S.Sy) + S.Cy;
  } else {
    u = Unscale(d + dx, S.Sx) + S.Cx;
    v = Unscale(d + S.Dy, S.Sy) + S.Cy;
  }
  const double fu = FloorOf(u), fv = FloorOf(v);
  const int32_t i = static_cast<int32_t>(std::clamp<int64_t>(TruncOf(u), 0, S.MaxI));
  const int32_t j = static_cast<int32_t>(std::clamp<int64_t>(TruncOf(v), 0, S.MaxJ));
  // A picture one pixel wide or high repeats its edge sample.
  const int32_t i1 = std::min(i + 1, S.W - 1), j1 = std::min(j + 1, S.H - 1);
  return {static_cast<size_t>(MirrorColumns ? S.W - 1 - i : i), static_cast<size_t>(MirrorColumns ? S.W - 1 - i1 : i1),
          j, j1, u - fu, v - fv};
}

// Bytes is the pixel size when known at compile time (0: B); with Alpha the one-byte rows of
// AlphaRows are sampled at the same positions into AlphaOut.
template <int Bytes, bool MirrorColumns, bool Alpha>
void WaveRowOfFrom(const TWaveRowSetup& setup, const uint8_t* const* Rows, int32_t B, int32_t X0, uint8_t* Out,
                   const uint8_t* const* AlphaRows, uint8_t* AlphaOut) {
  const size_t bytes = static_cast<size_t>(Bytes ? Bytes : B);
  for (int32_t x = X0; x < setup.W; ++x) {
    const TWaveSample s = SampleOf<MirrorColumns>(setup, x);
    const uint8_t* r0 = Rows[s.J];
    const uint8_t* r1 = Rows[s.J1];
    const size_t o0 = s.C0 * bytes, o1 = s.C1 * bytes;
    uint8_t* o = Out + static_cast<size_t>(x) * bytes;
    for (size_t b = 0; b < bytes; ++b) o[b] = Bilinear(r0, r1, o0 + b, o1 + b, s.Fx, s.Fy);
    if constexpr (Alpha) AlphaOut[x] = Bilinear(AlphaRows[s.J], AlphaRows[s.J1], s.C0, s.C1, s.Fx, s.Fy);
  }
}

template <int Bytes, bool MirrorColumns, bool Alpha>
void WaveRowOf(const TPXWaveField& Field, const uint8_t* const* Rows, int32_t B, int32_t Y, uint8_t* Out,
               const uint8_t* const* AlphaRows, uint8_t* AlphaOut, std::vector<double>& Scratch) {
  WaveRowOfFrom<Bytes, MirrorColumns, Alpha>(SetupRow(Field, Y, Scratch), Rows, B, 0, Out, AlphaRows, AlphaOut);
}

#ifdef PX_WAVE_SSE2
// The bytes of one corner as two pairs of doubles: up to three colour bytes and the alpha byte.
template <int Bytes, bool Alpha>
inline void CornerOf(const uint8_t* Row, size_t Column, size_t Width, const uint8_t* AlphaRow, __m128d& Low,
                     __m128d& High) {
  uint32_t v = 0;
  const uint8_t* p = Row + Column * Bytes;
  if (Bytes == 3 && Column + 1 < Width) {
    // The next pixel's first byte is read along and dropped.
    std::memcpy(&v, p, 4);
    v &= 0xFFFFFF;
  } else {
    for (int b = 0; b < Bytes; ++b) v |= uint32_t{p[b]} << (8 * b);
  }
  if constexpr (Alpha) v |= uint32_t{AlphaRow[Column]} << 24;
  const __m128i zero = _mm_setzero_si128();
  const __m128i words = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), zero), zero);
  Low = _mm_cvtepi32_pd(words);
  High = _mm_cvtepi32_pd(_mm_srli_si128(words, 8));
}

// One pair of lanes of the bilinear sample: the same products and sums in the same order as
// Bilinear, so the same values.
inline __m128d BilinearPair(__m128d C00, __m128d C01, __m128d C10, __m128d C11, __m128d Fx, __m128d Gx, __m128d Fy,
                            __m128d Gy) {
  const __m128d top = _mm_add_pd(_mm_mul_pd(Gx, C00), _mm_mul_pd(Fx, C01));
  const __m128d bottom = _mm_add_pd(_mm_mul_pd(Gx, C10), _mm_mul_pd(Fx, C11));
  return _mm_add_pd(_mm_mul_pd(Gy, top), _mm_mul_pd(Fy, bottom));
}

// WaveRowOf for one- and three-byte pixels with the bytes of a sample (and its alpha) as the
// lanes of two vectors (SSE2, part of every x86-64 processor).
template <int Bytes, bool MirrorColumns, bool Alpha>
void WaveRowSSE2(const TWaveRowSetup& setup, const uint8_t* const* Rows, int32_t X0, uint8_t* Out,
                 const uint8_t* const* AlphaRows, uint8_t* AlphaOut) {
  const size_t w = static_cast<size_t>(setup.W);
  const __m128d one = _mm_set1_pd(1.0);
  for (int32_t x = X0; x < setup.W; ++x) {
    const TWaveSample s = SampleOf<MirrorColumns>(setup, x);
    const uint8_t* a0 = Alpha ? AlphaRows[s.J] : nullptr;
    const uint8_t* a1 = Alpha ? AlphaRows[s.J1] : nullptr;
    const __m128d fx = _mm_set1_pd(s.Fx), fy = _mm_set1_pd(s.Fy);
    const __m128d gx = _mm_sub_pd(one, fx), gy = _mm_sub_pd(one, fy);
    __m128d c00l, c00h, c01l, c01h, c10l, c10h, c11l, c11h;
    CornerOf<Bytes, Alpha>(Rows[s.J], s.C0, w, a0, c00l, c00h);
    CornerOf<Bytes, Alpha>(Rows[s.J], s.C1, w, a0, c01l, c01h);
    CornerOf<Bytes, Alpha>(Rows[s.J1], s.C0, w, a1, c10l, c10h);
    CornerOf<Bytes, Alpha>(Rows[s.J1], s.C1, w, a1, c11l, c11h);
    const __m128i low = _mm_cvttpd_epi32(BilinearPair(c00l, c01l, c10l, c11l, fx, gx, fy, gy));
    const __m128i high = _mm_cvttpd_epi32(BilinearPair(c00h, c01h, c10h, c11h, fx, gx, fy, gy));
    // Four values of 0..255: two to words, then to bytes.
    const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi64(low, high), _mm_setzero_si128());
    const uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    uint8_t* o = Out + static_cast<size_t>(x) * Bytes;
    for (int b = 0; b < Bytes; ++b) o[b] = static_cast<uint8_t>(packed >> (8 * b));
    if constexpr (Alpha) AlphaOut[x] = static_cast<uint8_t>(packed >> 24);
  }
}

#endif

#ifdef PX_WAVE_AVX512
// GCC 12's AVX-512 headers start vectors from an undefined value and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define PX_WAVE_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))

// Byte K of each 64-bit lane of V as a double.
template <int K>
PX_WAVE_AVX512_TARGET inline __m512d LaneByte(__m512i V) {
  const __m512i index = _mm512_set_epi64(56 + K, 48 + K, 40 + K, 32 + K, 24 + K, 16 + K, 8 + K, K);
  return _mm512_cvtepi64_pd(_mm512_maskz_permutexvar_epi8(0x0101010101010101ULL, index, V));
}

// Byte K of each 32-bit lane of V as a double.
template <int K>
PX_WAVE_AVX512_TARGET inline __m512d LaneByte32(__m256i V) {
  const __m512i index = _mm512_set_epi64(28 + K, 24 + K, 20 + K, 16 + K, 12 + K, 8 + K, 4 + K, K);
  return _mm512_cvtepi64_pd(_mm512_maskz_permutexvar_epi8(0x0101010101010101ULL, index, _mm512_castsi256_si512(V)));
}

// The double operations as the rounding-mode forms: the compiler never fuses these into one
// multiply-add, which would round once where the scalar rule rounds twice.
PX_WAVE_AVX512_TARGET inline __m512d AddPd(__m512d A, __m512d B) { return _mm512_add_round_pd(A, B, _MM_FROUND_CUR_DIRECTION); }
PX_WAVE_AVX512_TARGET inline __m512d SubPd(__m512d A, __m512d B) { return _mm512_sub_round_pd(A, B, _MM_FROUND_CUR_DIRECTION); }
PX_WAVE_AVX512_TARGET inline __m512d MulPd(__m512d A, __m512d B) { return _mm512_mul_round_pd(A, B, _MM_FROUND_CUR_DIRECTION); }
PX_WAVE_AVX512_TARGET inline __m512d DivPd(__m512d A, __m512d B) { return _mm512_div_round_pd(A, B, _MM_FROUND_CUR_DIRECTION); }

// The bilinear sample of eight pixels from their corners, truncated: the same products and sums
// in the same order as Bilinear, so the same values.
PX_WAVE_AVX512_TARGET inline __m256i BilinearLanes(__m512d C00, __m512d C01, __m512d C10, __m512d C11, __m512d Fx,
                                                   __m512d Gx, __m512d Fy, __m512d Gy) {
  const __m512d top = AddPd(MulPd(Gx, C00), MulPd(Fx, C01));
  const __m512d bottom = AddPd(MulPd(Gx, C10), MulPd(Fx, C11));
  return _mm512_cvttpd_epi32(AddPd(MulPd(Gy, top), MulPd(Fy, bottom)));
}

// The two neighbouring one-byte samples Lo and Lo + 1 of eight pixels, in bytes 0 and 1 of each
// 32-bit lane, from the rows at Offset (from Base). Four bytes are read: from Lo, or (Back, near
// the row's end) from up to two bytes before it, so that they end inside the row (the picture is
// at least 4 pixels wide).
template <bool Back>
PX_WAVE_AVX512_TARGET inline __m256i PairsOf8(const uint8_t* Base, __m512i Offset, __m512i Lo) {
  if constexpr (!Back) {
    return _mm512_i64gather_epi32(Offset, Base, 1);
  } else {
    const __m512i back = _mm512_min_epi64(Lo, _mm512_set1_epi64(2));
    const __m256i v = _mm512_i64gather_epi32(_mm512_sub_epi64(Offset, back), Base, 1);
    return _mm256_srlv_epi32(v, _mm512_cvtepi64_epi32(_mm512_slli_epi64(back, 3)));
  }
}

// The two neighbouring three-byte samples Lo and Lo + 1 of eight pixels, in bytes 0 to 5 of
// each 64-bit lane. Eight bytes are read: from the first sample, or (Back) from two bytes
// before it but at column 0.
template <bool Back>
PX_WAVE_AVX512_TARGET inline __m512i PairsOf24(const uint8_t* Base, __m512i Offset, __m512i Lo) {
  if constexpr (!Back) {
    return _mm512_i64gather_epi64(Offset, Base, 1);
  } else {
    const __m512i back = _mm512_min_epi64(_mm512_add_epi64(Lo, Lo), _mm512_set1_epi64(2));
    const __m512i v = _mm512_i64gather_epi64(_mm512_sub_epi64(Offset, back), Base, 1);
    return _mm512_srlv_epi64(v, _mm512_slli_epi64(back, 3));
  }
}

// What the eight pixels of a step share: the weights and the rows and left columns read.
struct TWaveLanes {
  __m512d Fx, Fy;
  __m512i J, Lo;
};

// The corners of eight pixels as gathered: the pairs of rows J and J + 1 (three-byte pairs in
// 64-bit lanes, one-byte pairs in the low half's 32-bit lanes) and the alpha pairs likewise.
struct TWaveCorners {
  __m512i P0, P1, A0, A1;
};

// Back where a read from Lo would pass the row's end.
template <int Bytes, bool Alpha, bool Back>
PX_WAVE_AVX512_TARGET inline TWaveCorners GatherCorners(const TWaveLanes& L, const uint8_t* Base, __m512i Stride,
                                                        const uint8_t* AlphaBase, __m512i AlphaStride) {
  TWaveCorners c;
  c.A0 = c.A1 = _mm512_setzero_si512();
  if constexpr (Alpha) {
    const __m512i row0 = _mm512_add_epi64(_mm512_mul_epi32(L.J, AlphaStride), L.Lo);
    c.A0 = _mm512_castsi256_si512(PairsOf8<Back>(AlphaBase, row0, L.Lo));
    c.A1 = _mm512_castsi256_si512(PairsOf8<Back>(AlphaBase, _mm512_add_epi64(row0, AlphaStride), L.Lo));
  }
  if constexpr (Bytes == 3) {
    const __m512i row0 = _mm512_add_epi64(_mm512_mul_epi32(L.J, Stride), _mm512_add_epi64(L.Lo, _mm512_add_epi64(L.Lo, L.Lo)));
    c.P0 = PairsOf24<Back>(Base, row0, L.Lo);
    c.P1 = PairsOf24<Back>(Base, _mm512_add_epi64(row0, Stride), L.Lo);
  } else {
    const __m512i row0 = _mm512_add_epi64(_mm512_mul_epi32(L.J, Stride), L.Lo);
    c.P0 = _mm512_castsi256_si512(PairsOf8<Back>(Base, row0, L.Lo));
    c.P1 = _mm512_castsi256_si512(PairsOf8<Back>(Base, _mm512_add_epi64(row0, Stride), L.Lo));
  }
  return c;
}

// The samples of eight pixels from their gathered corners into Out (and AlphaOut), in double
// precision as the scalar rule computes them.
template <int Bytes, bool MirrorColumns, bool Alpha>
PX_WAVE_AVX512_TARGET inline void SampleLanes(const TWaveLanes& L, const TWaveCorners& C, uint8_t* Out,
                                              uint8_t* AlphaOut) {
  // Mirrored, the first corner is the right one of the pair.
  constexpr int first = MirrorColumns ? 1 : 0, second = 1 - first;
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d gx = SubPd(one, L.Fx), gy = SubPd(one, L.Fy);
  if constexpr (Bytes == 3) {
    // Three bytes a pixel: bytes 0..2 of a 32-bit lane to bytes 3k..3k+2 of the output.
    const __m256i pack24 = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25,
                                            26, 28, 29, 30, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i p0 = C.P0, p1 = C.P1;
    const __m256i b = BilinearLanes(LaneByte<3 * first>(p0), LaneByte<3 * second>(p0), LaneByte<3 * first>(p1),
                                    LaneByte<3 * second>(p1), L.Fx, gx, L.Fy, gy);
    const __m256i g = BilinearLanes(LaneByte<3 * first + 1>(p0), LaneByte<3 * second + 1>(p0),
                                    LaneByte<3 * first + 1>(p1), LaneByte<3 * second + 1>(p1), L.Fx, gx, L.Fy, gy);
    const __m256i r = BilinearLanes(LaneByte<3 * first + 2>(p0), LaneByte<3 * second + 2>(p0),
                                    LaneByte<3 * first + 2>(p1), LaneByte<3 * second + 2>(p1), L.Fx, gx, L.Fy, gy);
    const __m256i bgr = _mm256_or_si256(b, _mm256_or_si256(_mm256_slli_epi32(g, 8), _mm256_slli_epi32(r, 16)));
    _mm256_mask_storeu_epi8(Out, 0xFFFFFF, _mm256_permutexvar_epi8(pack24, bgr));
  } else {
    const __m256i p0 = _mm512_castsi512_si256(C.P0), p1 = _mm512_castsi512_si256(C.P1);
    const __m256i c = BilinearLanes(LaneByte32<first>(p0), LaneByte32<second>(p0), LaneByte32<first>(p1),
                                    LaneByte32<second>(p1), L.Fx, gx, L.Fy, gy);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Out), _mm256_cvtepi32_epi8(c));
  }
  if constexpr (Alpha) {
    const __m256i p0 = _mm512_castsi512_si256(C.A0), p1 = _mm512_castsi512_si256(C.A1);
    const __m256i a = BilinearLanes(LaneByte32<first>(p0), LaneByte32<second>(p0), LaneByte32<first>(p1),
                                    LaneByte32<second>(p1), L.Fx, gx, L.Fy, gy);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(AlphaOut), _mm256_cvtepi32_epi8(a));
  }
}

// What every step of a row's positions shares.
struct TWavePositionSetup {
  __m512d Cx, Sx, Cy, Sy, Dy, Amplitude, MaxI, MaxJ;
  __m512i LastPair;
};

// The weights, rows and left columns of pixels X .. X + 7 (see SampleOf).
template <bool MirrorColumns>
PX_WAVE_AVX512_TARGET inline TWaveLanes LanesAt(const TWaveRowSetup& S, const TWavePositionSetup& P, int32_t X) {
  const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(X), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  // The sines: column X's or its mirror's, whichever lies in the kept half.
  __m512d sines;
  if (X + 8 <= S.Half) {
    sines = _mm512_loadu_pd(S.D + X);
  } else if (X >= S.Half) {
    sines = _mm512_permutexvar_pd(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), _mm512_loadu_pd(S.D + (S.W - 8 - X)));
  } else {
    const __m256i mirrored = _mm256_sub_epi32(_mm256_set1_epi32(S.W - 1), xs);
    sines = _mm512_i32gather_pd(_mm256_min_epi32(xs, mirrored), S.D, 8);
  }
  const __m512d dx = MulPd(SubPd(_mm512_cvtepi32_pd(xs), P.Cx), P.Sx);
  const __m512d d = MulPd(P.Amplitude, sines);
  __m512d u, v;
  if (S.Reflective) {
    u = MulPd(d, dx);
    v = MulPd(d, P.Dy);
  } else {
    u = AddPd(d, dx);
    v = AddPd(d, P.Dy);
  }
  if (S.Sx != 1.0) u = DivPd(u, P.Sx);
  if (S.Sy != 1.0) v = DivPd(v, P.Sy);
  u = AddPd(u, P.Cx);
  v = AddPd(v, P.Cy);
  TWaveLanes lanes;
  lanes.Fx = SubPd(u, _mm512_roundscale_pd(u, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  lanes.Fy = SubPd(v, _mm512_roundscale_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  // Clamped first, then truncated: the same as truncated, then clamped.
  const __m512d zero = _mm512_setzero_pd();
  const __m512i i = _mm512_cvtepi32_epi64(_mm512_cvttpd_epi32(_mm512_min_pd(_mm512_max_pd(u, zero), P.MaxI)));
  lanes.J = _mm512_cvtepi32_epi64(_mm512_cvttpd_epi32(_mm512_min_pd(_mm512_max_pd(v, zero), P.MaxJ)));
  // The left one of the two columns read: i, or the mirror of i + 1.
  lanes.Lo = MirrorColumns ? _mm512_sub_epi64(P.LastPair, i) : i;
  return lanes;
}

// WaveRowOf for eight pixels at a time, each lane a pixel, for rows Stride bytes apart (the
// alpha's AlphaStride apart; both below 2^31 in size) in a picture at least 4 pixels wide and 2
// high: i + 1 and j + 1 then are always the right and lower neighbours. Returns the pixels done
// (a multiple of 8).
template <int Bytes, bool MirrorColumns, bool Alpha>
PX_WAVE_AVX512_TARGET int32_t WaveRowAVX512(const TWaveRowSetup& S, const uint8_t* Base, ptrdiff_t Stride,
                                            uint8_t* Out, const uint8_t* AlphaBase, ptrdiff_t AlphaStride,
                                            uint8_t* AlphaOut) {
  const int32_t W = S.W;
  if (W < 8) return 0;
  const TWavePositionSetup P{_mm512_set1_pd(S.Cx),
                             _mm512_set1_pd(S.Sx),
                             _mm512_set1_pd(S.Cy),
                             _mm512_set1_pd(S.Sy),
                             _mm512_set1_pd(S.Dy),
                             _mm512_set1_pd(S.Amplitude),
                             _mm512_set1_pd(static_cast<double>(S.MaxI)),
                             _mm512_set1_pd(static_cast<double>(S.MaxJ)),
                             _mm512_set1_epi64(W - 2)};
  const __m512i stride = _mm512_set1_epi64(Stride), alphaStride = _mm512_set1_epi64(AlphaStride);
  // A read of four bytes from a left column from W - 3 on passes the row's end.
  const __m512i nearEnd = _mm512_set1_epi64(W - 3);
  auto gather = [&](const TWaveLanes& L) PX_WAVE_AVX512_TARGET {
    return _mm512_cmpge_epi64_mask(L.Lo, nearEnd)
               ? GatherCorners<Bytes, Alpha, true>(L, Base, stride, AlphaBase, alphaStride)
               : GatherCorners<Bytes, Alpha, false>(L, Base, stride, AlphaBase, alphaStride);
  };
  // The corners of the next eight pixels are gathered before the samples of these are computed,
  // so that the gathers' waits overlap the arithmetic.
  TWaveLanes lanes = LanesAt<MirrorColumns>(S, P, 0);
  TWaveCorners corners = gather(lanes);
  int32_t x = 0;
  for (; x + 8 <= W; x += 8) {
    TWaveLanes nextLanes = lanes;
    TWaveCorners nextCorners = corners;
    if (x + 16 <= W) {
      nextLanes = LanesAt<MirrorColumns>(S, P, x + 8);
      nextCorners = gather(nextLanes);
    }
    SampleLanes<Bytes, MirrorColumns, Alpha>(lanes, corners, Out + static_cast<ptrdiff_t>(x) * Bytes,
                                             Alpha ? AlphaOut + x : nullptr);
    lanes = nextLanes;
    corners = nextCorners;
  }
  return x;
}
#undef PX_WAVE_AVX512_TARGET
#pragma GCC diagnostic pop

bool HasWaveAVX512() {
  const TCpuFeatures& f = CpuFeatures();
  return f.AVX512F && f.AVX512BW && f.AVX512DQ && f.AVX512VL && f.AVX512VBMI;
}
#endif

// The dispatched row for one- and three-byte pixels: eight pixels a step where the processor and
// the rows allow it, the rest one pixel a step.
template <int Bytes, bool MirrorColumns, bool Alpha>
void WaveRowVectorOf(const TPXWaveField& Field, const uint8_t* const* Rows, ptrdiff_t Stride, int32_t Y, uint8_t* Out,
                     const uint8_t* const* AlphaRows, ptrdiff_t AlphaStride, uint8_t* AlphaOut,
                     std::vector<double>& Scratch) {
  const TWaveRowSetup setup = SetupRow(Field, Y, Scratch);
  int32_t x = 0;
#ifdef PX_WAVE_AVX512
  // The vector form multiplies rows by 32-bit strides.
  auto fits = [](ptrdiff_t V) { return V != 0 && V > INT32_MIN && V < INT32_MAX; };
  if (fits(Stride) && (!Alpha || fits(AlphaStride)) && setup.W >= 4 && setup.H >= 2 && HasWaveAVX512())
    x = WaveRowAVX512<Bytes, MirrorColumns, Alpha>(setup, Rows[0], Stride, Out, Alpha ? AlphaRows[0] : nullptr,
                                                   AlphaStride, AlphaOut);
#else
  (void)Stride;
  (void)AlphaStride;
#endif
#ifdef PX_WAVE_SSE2
  WaveRowSSE2<Bytes, MirrorColumns, Alpha>(setup, Rows, x, Out, AlphaRows, AlphaOut);
#else
  WaveRowOfFrom<Bytes, MirrorColumns, Alpha>(setup, Rows, Bytes, x, Out, AlphaRows, AlphaOut);
#endif
}

template <int Bytes>
void WaveRowVector(const TPXWaveField& Field, const uint8_t* const* Rows, ptrdiff_t Stride, bool MirrorColumns,
                   int32_t Y, uint8_t* Out, const uint8_t* const* AlphaRows, ptrdiff_t AlphaStride, uint8_t* AlphaOut,
                   std::vector<double>& Scratch) {
  if (AlphaRows) {
    if (MirrorColumns)
      WaveRowVectorOf<Bytes, true, true>(Field, Rows, Stride, Y, Out, AlphaRows, AlphaStride, AlphaOut, Scratch);
    else
      WaveRowVectorOf<Bytes, false, true>(Field, Rows, Stride, Y, Out, AlphaRows, AlphaStride, AlphaOut, Scratch);
  } else {
    if (MirrorColumns) WaveRowVectorOf<Bytes, true, false>(Field, Rows, Stride, Y, Out, nullptr, 0, nullptr, Scratch);
    else WaveRowVectorOf<Bytes, false, false>(Field, Rows, Stride, Y, Out, nullptr, 0, nullptr, Scratch);
  }
}

template <int Bytes>
void WaveRowFor(const TPXWaveField& Field, const uint8_t* const* Rows, int32_t B, bool MirrorColumns, int32_t Y,
                uint8_t* Out, const uint8_t* const* AlphaRows, uint8_t* AlphaOut, std::vector<double>& Scratch) {
  if (AlphaRows) {
    if (MirrorColumns) WaveRowOf<Bytes, true, true>(Field, Rows, B, Y, Out, AlphaRows, AlphaOut, Scratch);
    else WaveRowOf<Bytes, false, true>(Field, Rows, B, Y, Out, AlphaRows, AlphaOut, Scratch);
  } else {
    if (MirrorColumns) WaveRowOf<Bytes, true, false>(Field, Rows, B, Y, Out, nullptr, nullptr, Scratch);
    else WaveRowOf<Bytes, false, false>(Field, Rows, B, Y, Out, nullptr, nullptr, Scratch);
  }
}

void WavePixels(TPXBitmap* Bitmap, const TPXWaveField& Field, TPXProgressRecord& Progress) {
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const int32_t B = Bitmap->BitCount() / 8;
  if (W <= 0 || H <= 0 || B <= 0 || Bitmap->BitCount() % 8 != 0) return;
  const size_t R = static_cast<size_t>(W) * static_cast<size_t>(B);
  std::vector<uint8_t> copy(R * static_cast<size_t>(H));
  std::vector<const uint8_t*> rows(static_cast<size_t>(H));
  for (int32_t y = 0; y < H; ++y) {
    rows[static_cast<size_t>(y)] = copy.data() + R * static_cast<size_t>(y);
    std::memcpy(copy.data() + R * static_cast<size_t>(y), Bitmap->Scanline(y), R);
  }
  Progress.PerCentPerUnit = 100.0 / H;
  std::vector<double> scratch;
  for (int32_t y = 0; y < H; ++y) {
    WaveRow(Field, rows.data(), B, false, y, Bitmap->Scanline(y), scratch, nullptr, nullptr, static_cast<ptrdiff_t>(R));
    if (Progress.Event) Progress.Event(Progress.Sender, Trunc32(y * Progress.PerCentPerUnit));
  }
}

}  // namespace

void WaveRowScalar(const TPXWaveField& Field, const uint8_t* const* Rows, int32_t B, bool MirrorColumns, int32_t Y,
                   uint8_t* Out, std::vector<double>& Scratch, const uint8_t* const* AlphaRows, uint8_t* AlphaOut) {
  switch (B) {
    case 1: WaveRowFor<1>(Field, Rows, B, MirrorColumns, Y, Out, AlphaRows, AlphaOut, Scratch); break;
    case 3: WaveRowFor<3>(Field, Rows, B, MirrorColumns, Y, Out, AlphaRows, AlphaOut, Scratch); break;
    default: WaveRowFor<0>(Field, Rows, B, MirrorColumns, Y, Out, AlphaRows, AlphaOut, Scratch); break;
  }
}

ptrdiff_t UniformRowStride(const uint8_t* const* Rows, int32_t H) {
  if (!Rows || H < 2) return 0;
  const ptrdiff_t stride = Rows[1] - Rows[0];
  for (int32_t j = 2; j < H; ++j)
    if (Rows[j] - Rows[j - 1] != stride) return 0;
  return stride;
}

void WaveRow(const TPXWaveField& Field, const uint8_t* const* Rows, int32_t B, bool MirrorColumns, int32_t Y,
             uint8_t* Out, std::vector<double>& Scratch, const uint8_t* const* AlphaRows, uint8_t* AlphaOut,
             ptrdiff_t Stride, ptrdiff_t AlphaStride) {
  if (B == 3)
    return WaveRowVector<3>(Field, Rows, Stride, MirrorColumns, Y, Out, AlphaRows, AlphaStride, AlphaOut, Scratch);
  if (B == 1)
    return WaveRowVector<1>(Field, Rows, Stride, MirrorColumns, Y, Out, AlphaRows, AlphaStride, AlphaOut, Scratch);
  WaveRowScalar(Field, Rows, B, MirrorColumns, Y, Out, Scratch, AlphaRows, AlphaOut);
}

void WaveDistortBitmap(TPXBitmap* Bitmap, int32_t Amplitude, int32_t WaveLength, int32_t Phase, bool Reflective,
                       TPXProgressRecord& Progress) {
  if (!Bitmap || Amplitude == 0 || WaveLength == 0 || Bitmap->BitCount() < 8 || Bitmap->Width() <= 0 ||
      Bitmap->Height() <= 0)
    return;
  const std::shared_ptr<const TPXWaveField> field =
      SharedWaveField(Bitmap->Width(), Bitmap->Height(), Amplitude, WaveLength, Phase, Reflective,
                      ChooseThreadCount(Bitmap->Width(), Bitmap->Height()));
  if (TPXBitmap* alpha = Bitmap->PeekAlphaChannel()) {
    if (alpha->Width() == Bitmap->Width() && alpha->Height() == Bitmap->Height()) {
      WavePixels(alpha, *field, Progress);
    } else if (alpha->Width() > 0 && alpha->Height() > 0) {
      const TPXWaveField own(alpha->Width(), alpha->Height(), Amplitude, WaveLength, Phase, Reflective, 1);
      WavePixels(alpha, own, Progress);
    }
    alpha->UpdateFull();
  }
  WavePixels(Bitmap, *field, Progress);
}

void TPixoranProc::Wave(int32_t Amplitude, int32_t WaveLength, int32_t Phase, bool Reflective) {
  Wave(CurrentTarget(), Amplitude, WaveLength, Phase, Reflective);
}

void TPixoranProc::Wave(const TPXProcTarget& Target, int32_t Amplitude, int32_t WaveLength, int32_t Phase,
                        bool Reflective) {
  int32_t x1, y1, x2, y2;
  TPXBitmap* work;
  TPXMask* mask;
  if (!BeginOperation(Target, TPXPixelFormatSet{px8g, px24RGB, pxCMYK, px32RGB}, x1, y1, x2, y2,
                      GetLanguageWord(PXWordWave), work, mask, PXUndoIndexWave, true))
    return;
  TPXProgressRecord progress = MakeProgressRecord();
  WaveDistortBitmap(work, Amplitude, WaveLength, Phase, Reflective, progress);
  EndOperation(Target, work, mask);
  DoFinishWork();
}
