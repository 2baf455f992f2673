// The wave operation and its worker.
#include "proc/pixoranproc_wave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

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
    FTable.resize(static_cast<size_t>(n));
    RunProcBands(FHalfH, std::max(Threads, 1), [&](int32_t First, int32_t Number, bool) {
      for (int32_t y = First; y < First + Number; ++y) Compute(y, FTable.data() + static_cast<size_t>(y) * FHalfW);
    });
  }
}

bool TPXWaveField::Serves(int32_t W, int32_t H, int32_t Amplitude, int32_t WaveLength, int32_t Phase,
                          bool Reflective) const {
  return W == FW && H == FH && Amplitude == FAmplitude && WaveLength == FWaveLength && Phase == FPhase &&
         Reflective == FReflective;
}

const double* TPXWaveField::Row(int32_t Y, std::vector<double>& Scratch) const {
  const int32_t q = Y < FHalfH ? Y : FH - 1 - Y;
  if (!FTable.empty()) return FTable.data() + static_cast<size_t>(q) * FHalfW;
  Scratch.resize(static_cast<size_t>(FHalfW));
  Compute(q, Scratch.data());
  return Scratch.data();
}

void TPXWaveField::Compute(int32_t Y, double* Out) const {
  const double dy = (Y - Cy) * Sy;
  for (int32_t x = 0; x < FHalfW; ++x) {
    const double dx = (x - Cx) * Sx;
    const double t = std::sqrt(dx * dx + dy * dy) * FK + FPhi;
    Out[x] = FReflective ? FAmplitude * std::fabs(std::sin(t)) : FAmplitude * std::sin(t);
  }
}

std::shared_ptr<const TPXWaveField> SharedWaveField(int32_t W, int32_t H, int32_t Amplitude, int32_t WaveLength,
                                                    int32_t Phase, bool Reflective, int32_t Threads) {
  static std::mutex lock;
  static std::shared_ptr<const TPXWaveField> last;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (last && last->Serves(W, H, Amplitude, WaveLength, Phase, Reflective)) return last;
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

template <bool MirrorColumns>
void WaveRowOf(const TPXWaveField& Field, const uint8_t* const* Rows, int32_t B, int32_t Y, uint8_t* Out,
               std::vector<double>& Scratch) {
  const int32_t W = Field.Width(), H = Field.Height();
  const double cx = Field.Cx, cy = Field.Cy, sx = Field.Sx, sy = Field.Sy;
  const bool reflective = Field.Reflective();
  const int32_t half = Field.HalfW();
  const int32_t maxI = std::max(W - 2, 0), maxJ = std::max(H - 2, 0);
  const double dy = (Y - cy) * sy;
  const double* dRow = Field.Row(Y, Scratch);
  for (int32_t x = 0; x < W; ++x) {
    const double dx = (x - cx) * sx;
    const double d = dRow[x < half ? x : W - 1 - x];
    double u, v;
    if (reflective) {
      u = d * dx / sx + cx;
      v = d * dy / sy + cy;
    } else {
      u = (d + dx) / sx + cx;
      v = (d + dy) / sy + cy;
    }
    const double fu = std::floor(u), fv = std::floor(v);
    const double fx = u - fu, fy = v - fv;
    const int32_t i = static_cast<int32_t>(std::clamp<double>(std::trunc(u), 0, maxI));
    const int32_t j = static_cast<int32_t>(std::clamp<double>(std::trunc(v), 0, maxJ));
    // A picture one pixel wide or high repeats its edge sample.
    const int32_t i1 = std::min(i + 1, W - 1), j1 = std::min(j + 1, H - 1);
    const uint8_t* r0 = Rows[j];
    const uint8_t* r1 = Rows[j1];
    const size_t o0 = static_cast<size_t>(MirrorColumns ? W - 1 - i : i) * B;
    const size_t o1 = static_cast<size_t>(MirrorColumns ? W - 1 - i1 : i1) * B;
    uint8_t* o = Out + static_cast<size_t>(x) * B;
    for (int32_t b = 0; b < B; ++b) {
      const double top = (1 - fx) * r0[o0 + b] + fx * r0[o1 + b];
      const double bottom = (1 - fx) * r1[o0 + b] + fx * r1[o1 + b];
      o[b] = static_cast<uint8_t>((1 - fy) * top + fy * bottom);
    }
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

void WaveRow(const TPXWaveField& Field, const uint8_t* const* Rows, int32_t B, bool MirrorColumns, int32_t Y,
             uint8_t* Out, std::vector<double>& Scratch) {
  if (MirrorColumns) WaveRowOf<true>(Field, Rows, B, Y, Out, Scratch);
  else WaveRowOf<false>(Field, Rows, B, Y, Out, Scratch);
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
