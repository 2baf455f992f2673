// One option change of the reflection application on a 12-megapixel RGBA picture (4000 x 3000,
// 24-bit colour with an alpha channel) on 4 threads: the track-bar path (mirror, colour mode,
// wave, fade, flatten of the reflection) with its undo copy, against memcpy of the picture's
// colour and alpha bytes on the same 4 threads in the same iteration. Every colour mode (colour,
// grey, black and white by ordered dither), each without and with the wave, remove-alpha off and
// on: target ratio at most 4. A wave slider step (a new amplitude: the displacement made again) is reported as time,
// target under 60 ms. The two parts of a change (the undo copy, the pass that writes the
// reflection) are reported apart, each against the same memcpy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/UnitQuillane_reflect.h"
#include "bench/BenchSupport.h"
#include "core/hypxutils_threads.h"
#include "core/pxkernels_blur.h"  // RunProcBands
#include "core/pxsettings.h"
#include "platform/forms/Forms.h"
#include "tests/common/LibraryUnits.h"
#include "proc/pixoranproc.h"
#include "proc/pixoranproc_undopause.h"
#include "proc/pixoranproc_wave.h"
#include "view/pixoran.h"

namespace {

constexpr int32_t kW = 4000, kH = 3000;
constexpr int32_t kThreads = 4;

struct Scene {
  std::unique_ptr<TPixoran> S, V;
  std::vector<uint8_t> Peer;  // the memcpy target, colour and alpha bytes
  int64_t ColourBytes = 0, AlphaBytes = 0;

  Scene() {
    auto picture = BenchGradientPicture(kW, kH, 777, 11, 9);
    TPXBitmap* alpha = picture->GetAlphaChannel();
    for (int32_t y = 0; y < kH; ++y) {
      uint8_t* row = alpha->Scanline(y);
      for (int32_t x = 0; x < kW; ++x) row[x] = static_cast<uint8_t>(x < 40 || y < 40 ? 128 : (x * 7 + y) % 64 == 0 ? 0 : 255);
    }
    alpha->UpdateFull();
    S = std::make_unique<TPixoran>(nullptr);
    S->GetPXBitmap()->Assign(picture.get());
    V = std::make_unique<TPixoran>(nullptr);
    const int32_t r = V->LayersAdd(pxlkImage, -1, -1, 0, 0);
    V->Layers(r)->SetLocked(true);
    ColourBytes = picture->RowLen() * kH;
    AlphaBytes = alpha->RowLen() * kH;
    Peer.assign(static_cast<size_t>(ColourBytes + AlphaBytes), 0);
  }

  // The picture's bytes copied as one would copy them for an undo: colour, then alpha, each
  // split into bands of rows on the same threads as ours.
  void CopyPeer() {
    TPXBitmap* b = S->GetPXBitmap();
    TPXBitmap* a = b->PeekAlphaChannel();
    uint8_t* out = Peer.data();
    const int64_t cl = b->RowLen(), al = a->RowLen();
    // One-block storage keeps its rows in one piece, bottom-up. Read through the read-only rows:
    // rows handed out for writing would tell the picture that it changed.
    const uint8_t* colour = b->ConstScanline(kH - 1);
    const uint8_t* alpha = a->ConstScanline(kH - 1);
    RunProcBands(kH, kThreads, [&](int32_t First, int32_t Number, bool) {
      std::memcpy(out + cl * First, colour + cl * First, static_cast<size_t>(cl * Number));
      std::memcpy(out + cl * kH + al * First, alpha + al * First, static_cast<size_t>(al * Number));
    });
    benchmark::DoNotOptimize(out);
  }
};

// Made on first use, freed before the library stops.
std::unique_ptr<Scene> g_scene;
Scene& TheScene() {
  if (!g_scene) g_scene = std::make_unique<Scene>();
  return *g_scene;
}

// The scene after an open with these options (untimed); the changes then move the size.
TReflectionParams OpenScene(Scene& s, int32_t ColourMode, bool Wave, bool RemoveAlpha) {
  TReflectionParams p;
  p.Position = ReflectBottom;
  p.R = 1;
  p.Size = 80;
  p.AlphaBegin = 230;
  p.AlphaEnd = 10;
  p.ColourMode = ColourMode;
  p.Wave = Wave;
  p.KeepAlpha = !RemoveAlpha;
  p.Background = 0x00FFFFFF;
  BuildReflection(*s.V, *s.S, p);
  return p;
}

// Changes after an open with these options, each made by Change on the parameters; ours_ms is
// the fastest change.
OursAndPeerTimes TimeChanges(benchmark::State& state, int32_t ColourMode, bool Wave, bool RemoveAlpha,
                             void (*Change)(TReflectionParams&)) {
  Scene& s = TheScene();
  TReflectionParams p = OpenScene(s, ColourMode, Wave, RemoveAlpha);
  OursAndPeerTimes times;
  for (auto _ : state) {
    Change(p);
    const auto a = BenchClock::now();
    RebuildReflectionLayer(*s.V, *s.S, p);
    const auto b = BenchClock::now();
    s.CopyPeer();
    const auto c = BenchClock::now();
    times.Add(0, BenchSeconds(a, b), BenchSeconds(a, c));
  }
  times.Report(state, "memcpy");
  return times;
}

// Each change moves a track bar: a different size every time. Arguments: colour mode, wave (0
// off, 1 on), remove-alpha (0 off, 1 on).
void BM_TrackBar(benchmark::State& state) {
  TimeChanges(state, static_cast<int32_t>(state.range(0)), state.range(1) != 0, state.range(2) != 0,
              [](TReflectionParams& p) { p.Size = p.Size == 80 ? 79 : 80; });
}

// The wave's row sampler alone on the same threads, against the same memcpy (the fastest of 8
// of each): every row of the bottom reflection waved from the mirrored source rows with their
// alpha, at the amplitude of the last change, into planes of its own. The floor of a wave step.
double SamplerRatio(Scene& s, const TReflectionParams& p) {
  TPXBitmap* b = s.S->GetPXBitmap();
  TPXBitmap* a = b->PeekAlphaChannel();
  std::vector<const uint8_t*> rows(kH), alphaRows(kH);
  for (int32_t j = 0; j < kH; ++j) {
    rows[static_cast<size_t>(j)] = b->ConstScanline(kH - 1 - j);
    alphaRows[static_cast<size_t>(j)] = a->ConstScanline(kH - 1 - j);
  }
  const ptrdiff_t stride = UniformRowStride(rows.data(), kH), alphaStride = UniformRowStride(alphaRows.data(), kH);
  const auto field = SharedWaveField(kW, kH, p.Amplitude, p.WaveLength, p.Phase, false, kThreads);
  const size_t colourRow = 3 * static_cast<size_t>(kW);
  std::vector<uint8_t> colour(colourRow * kH, 1), alpha(static_cast<size_t>(kW) * kH, 1);
  double sampler = 1e9, peer = 1e9;
  for (int32_t i = 0; i < 8; ++i) {
    const auto t0 = BenchClock::now();
    RunProcBands(kH, kThreads, [&](int32_t First, int32_t Number, bool) {
      std::vector<double> scratch;
      for (int32_t y = First; y < First + Number; ++y)
        WaveRow(*field, rows.data(), 3, false, y, colour.data() + colourRow * static_cast<size_t>(y), scratch,
                alphaRows.data(), alpha.data() + static_cast<size_t>(kW) * static_cast<size_t>(y), stride, alphaStride);
    });
    const auto t1 = BenchClock::now();
    s.CopyPeer();
    const auto t2 = BenchClock::now();
    sampler = std::min(sampler, BenchSeconds(t0, t1));
    peer = std::min(peer, BenchSeconds(t1, t2));
  }
  benchmark::DoNotOptimize(colour.data());
  benchmark::DoNotOptimize(alpha.data());
  return sampler / peer;
}

// A wave slider step: each change a new amplitude, so the displacement is made again; colour,
// remove-alpha off (0) and on (1). step_ms is the change's time; ratio against the same memcpy;
// sampler the row sampler's part of it (see SamplerRatio).
void BM_WaveStep(benchmark::State& state) {
  auto step = [](TReflectionParams& p) { p.Amplitude = p.Amplitude == 10 ? 11 : 10; };
  const OursAndPeerTimes times = TimeChanges(state, ColorModeColor, true, state.range(0) != 0, step);
  state.counters["step_ms"] = times.Ours * 1e3;
  TReflectionParams p = OpenScene(TheScene(), ColorModeColor, true, state.range(0) != 0);
  step(p);
  state.counters["sampler"] = SamplerRatio(TheScene(), p);
}

// Where the time of one change goes, without and with the wave (0, 1), remove-alpha off (0) and
// on (1), a size step (0) or an amplitude step (1, the wave made again): the undo copy taken as a
// pass of its own (the change takes it row by row as it writes), and the change without its undo
// copy (the reflection written in one pass from the source rows, or from the waved planes kept
// by the change before), each against the same memcpy.
void BM_TrackBarSteps(benchmark::State& state) {
  Scene& s = TheScene();
  TReflectionParams p = OpenScene(s, ColorModeColor, state.range(0) != 0, state.range(1) != 0);
  const bool amplitude = state.range(2) != 0;
  double undo = 1e9, pass = 1e9, peer = 1e9;
  for (auto _ : state) {
    if (amplitude) p.Amplitude = p.Amplitude == 10 ? 11 : 10;
    else p.Size = p.Size == 80 ? 79 : 80;
    s.V->SetLayersCurrent(p.R);
    const auto a = BenchClock::now();
    s.V->Proc()->StoreUndoState("", pxuImage, true, 0);
    const auto b = BenchClock::now();
    {
      TPXUndoPause noUndo(s.V->Proc());
      RebuildReflectionLayer(*s.V, *s.S, p);
    }
    const auto c = BenchClock::now();
    s.CopyPeer();
    const auto d = BenchClock::now();
    undo = std::min(undo, BenchSeconds(a, b));
    pass = std::min(pass, BenchSeconds(b, c));
    peer = std::min(peer, BenchSeconds(c, d));
  }
  state.counters["undo"] = undo / peer;
  state.counters["pass"] = pass / peer;
  state.counters["memcpy_ms"] = peer * 1e3;
}

BENCHMARK(BM_TrackBarSteps)
    ->ArgNames({"wave", "remove", "amplitude"})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);
BENCHMARK(BM_TrackBar)
    ->ArgNames({"mode", "wave", "remove"})
    ->Args({ColorModeColor, 0, 0})
    ->Args({ColorModeColor, 0, 1})
    ->Args({ColorModeGray, 0, 0})
    ->Args({ColorModeGray, 0, 1})
    ->Args({ColorModeBlackWhite, 0, 0})
    ->Args({ColorModeBlackWhite, 0, 1})
    ->Args({ColorModeColor, 1, 0})
    ->Args({ColorModeColor, 1, 1})
    ->Args({ColorModeGray, 1, 0})
    ->Args({ColorModeGray, 1, 1})
    ->Args({ColorModeBlackWhite, 1, 0})
    ->Args({ColorModeBlackWhite, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);
BENCHMARK(BM_WaveStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

// The views need the window layer (offscreen where no display is given) and the library's units;
// the scene goes before the library stops.
int main(int argc, char** argv) {
  BenchSameHugePages(argv);
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  RtlStartup();
  FormsStartup();
  RegisterLibraryUnits();
  StaticInitialize();
  GlobalSettingsInstance()->FMaxThreads = kThreads;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_scene.reset();
  StaticFinalize();
  FormsShutdown();
  RtlShutdown();
  return 0;
}
