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

#include "core/hypxutils_threads.h"
#include "core/pxkernels_blur.h"  // RunProcBands
#include "core/pxwords.h"
#include "core/pxxBitmaps.h"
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
  FK = 2 * pi / (2.0 * WaveLength);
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
    const double t = std::sqrt(dx * dx + dy * dy) * FK + FPhi;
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
void WaveRowOf(const TPXWaveField& Field, const uint8_t* const* Rows, int32_t B, int32_t Y, uint8_t* Out,
               const uint8_t* const* AlphaRows, uint8_t* AlphaOut, std::vector<double>& Scratch) {
  const size_t bytes = static_cast<size_t>(Bytes ? Bytes : B);
  const TWaveRowSetup setup = SetupRow(Field, Y, Scratch);
  for (int32_t x = 0; x < setup.W; ++x) {
    const TWaveSample s = SampleOf<MirrorColumns>(setup, x);
    const uint8_t* r0 = Rows[s.J];
    const uint8_t* r1 = Rows[s.J1];
    const size_t o0 = s.C0 * bytes, o1 = s.C1 * bytes;
    uint8_t* o = Out + static_cast<size_t>(x) * bytes;
    for (size_t b = 0; b < bytes; ++b) o[b] = Bilinear(r0, r1, o0 + b, o1 + b, s.Fx, s.Fy);
    if constexpr (Alpha) AlphaOut[x] = Bilinear(AlphaRows[s.J], AlphaRows[s.J1], s.C0, s.C1, s.Fx, s.Fy);
  }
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
void WaveRowSSE2(const TPXWaveField& Field, const uint8_t* const* Rows, int32_t Y, uint8_t* Out,
                 const uint8_t* const* AlphaRows, uint8_t* AlphaOut, std::vector<double>& Scratch) {
  const TWaveRowSetup setup = SetupRow(Field, Y, Scratch);
  const size_t w = static_cast<size_t>(setup.W);
  const __m128d one = _mm_set1_pd(1.0);
  for (int32_t x = 0; x < setup.W; ++x) {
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

template <int Bytes>
void WaveRowVector(const TPXWaveField& Field, const uint8_t* const* Rows, bool MirrorColumns, int32_t Y, uint8_t* Out,
                   const uint8_t* const* AlphaRows, uint8_t* AlphaOut, std::vector<double>& Scratch) {
  if (AlphaRows) {
    if (MirrorColumns) WaveRowSSE2<Bytes, true, true>(Field, Rows, Y, Out, AlphaRows, AlphaOut, Scratch);
    else WaveRowSSE2<Bytes, false, true>(Field, Rows, Y, Out, AlphaRows, AlphaOut, Scratch);
  } else {
    if (MirrorColumns) WaveRowSSE2<Bytes, true, false>(Field, Rows, Y, Out, nullptr, nullptr, Scratch);
    else WaveRowSSE2<Bytes, false, false>(Field, Rows, Y, Out, nullptr, nullptr, Scratch);
  }
}
#endif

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
    WaveRow(Field, rows.data(), B, false, y, Bitmap->Scanline(y), scratch);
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

void WaveRow(const TPXWaveField& Field, const uint8_t* const* Rows, int32_t B, bool MirrorColumns, int32_t Y,
             uint8_t* Out, std::vector<double>& Scratch, const uint8_t* const* AlphaRows, uint8_t* AlphaOut) {
#ifdef PX_WAVE_SSE2
  if (B == 3) return WaveRowVector<3>(Field, Rows, MirrorColumns, Y, Out, AlphaRows, AlphaOut, Scratch);
  if (B == 1) return WaveRowVector<1>(Field, Rows, MirrorColumns, Y, Out, AlphaRows, AlphaOut, Scratch);
#endif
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
  int32_t x1, y1, x2, y2;
  TPXBitmap* work;
  TPXMask* mask;
  if (!BeginOperation(TPXPixelFormatSet{px8g, px24RGB, pxCMYK, px32RGB}, x1, y1, x2, y2, GetLanguageWord(66), work,
                      mask, 102, true))
    return;
  TPXProgressRecord progress = MakeProgressRecord();
  WaveDistortBitmap(work, Amplitude, WaveLength, Phase, Reflective, progress);
  EndOperation(work, mask);
  DoFinishWork();
}
