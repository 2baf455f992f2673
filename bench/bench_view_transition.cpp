// One transition frame at 1920 x 1080 against memcpy of the 24-bit frame in the same run; ratio =
// our time / memcpy's.
//   view_transition_<type>: DrawFrame composes the frame in CurrentFrame at step 512 (after a
//   first frame at step 0, so dispatcher-drawn types accumulate as in a run) and copies it onto
//   the owner view's canvas; the peer copies 1920 x 1080 x 3 bytes. Goal <= 3 for
//   pxttCrossDissolve, pxttFadeOut, pxttLeftRight1, pxttMoveLeftRight1, pxttSlideInFromLeft and
//   pxttSoftWipeFromLeft; every other type is listed with its ratio (view_transition_all_<n>).
// Everything runs on this one thread, as the memcpy does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "core/pxxBitmaps.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "view/pixoran.h"
#include "view/pxxTransitions.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080;

struct Scene {
  std::unique_ptr<TForm> Form;
  TPixoran* View = nullptr;
  std::unique_ptr<TPXBitmap> Source, Target;
};

Scene& TheScene() {
  static Scene s = [] {
    Scene sc;
    sc.Form = std::make_unique<TForm>(nullptr);
    sc.View = ShowBenchView(*sc.Form, kW, kH);
    sc.Source = BenchGradientPicture(kW, kH, 3, 64, 48);
    sc.Target = BenchGradientPicture(kW, kH, 11, 48, 64);
    return sc;
  }();
  return s;
}

void BM_Transition(benchmark::State& state, TPXTransitionType Type) {
  Scene& s = TheScene();
  TPXTransitionEffects effects(s.View);
  effects.Transition = Type;
  effects.Prepare(kW, kH);
  s.Source->RenderToTBitmap(effects.SourceShot.get(), 0, 0, kW, kH, 0, 0, kW, kH, 255, rfNone,
                            static_cast<TPXBlendOperation>(0), 1.0);
  s.Target->RenderToTBitmap(effects.TargetShot.get(), 0, 0, kW, kH, 0, 0, kW, kH, 255, rfNone,
                            static_cast<TPXBlendOperation>(0), 1.0);
  effects.Run(false);
  TCanvas* canvas = s.View->GetCanvas();
  effects.Step = 0;
  effects.DrawFrame(canvas, false);
  effects.FFirstFrame = false;
  std::vector<uint8_t> from(size_t(kW) * kH * 3, 0x80), to(from.size());
  OursAndPeerTimes times;
  for (auto _ : state) {
    const auto a = BenchClock::now();
    effects.Step = 512;
    effects.DrawFrame(canvas, false);
    benchmark::ClobberMemory();
    const auto b = BenchClock::now();
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::ClobberMemory();
    const auto c = BenchClock::now();
    times.Add(0, BenchSeconds(a, b), BenchSeconds(a, b) + BenchSeconds(b, c));
    state.SetIterationTime(BenchSeconds(a, b));
  }
  times.Report(state, "memcpy");
  effects.Stop();
}

const struct {
  const char* Name;
  TPXTransitionType Type;
} kGoalTypes[] = {
    {"view_transition_cross_dissolve", pxttCrossDissolve}, {"view_transition_fade_out", pxttFadeOut},
    {"view_transition_left_right1", pxttLeftRight1},       {"view_transition_move_left_right1", pxttMoveLeftRight1},
    {"view_transition_slide_in_from_left", pxttSlideInFromLeft},
    {"view_transition_soft_wipe_from_left", pxttSoftWipeFromLeft},
};

}  // namespace

int main(int argc, char** argv) {
  BenchSameHugePages(argv);
  for (const auto& g : kGoalTypes)
    benchmark::RegisterBenchmark(g.Name, BM_Transition, g.Type)->UseManualTime()->Unit(benchmark::kMillisecond);
  for (int t = 1; t <= 249; ++t)
    benchmark::RegisterBenchmark(("view_transition_all_" + std::to_string(t)).c_str(), BM_Transition,
                                 TPXTransitionType(t))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  return BenchViewMain(argc, argv, [] { TheScene().Form.reset(); });
}
