// The main() of the benchmark programs that hold an image view: the forms start on Qt's offscreen
// platform, the image library is registered, the library works on one thread (as the peers do),
// and release (if any) frees the programs' views before the library stops.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/pxsettings.h"
#include "library/pxlibrary.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "view/pixoran.h"

// Shows Form with one borderless view of class TView without scroll bars filling its W x H
// client area; the view is owned by the form.
template <class TView = TPixoran>
TView* ShowBenchView(TForm& Form, int32_t W, int32_t H) {
  Form.SetClientWidth(W);
  Form.SetClientHeight(H);
  TView* view = new TView(&Form);
  view->SetBorderStyle(bsNone);
  view->SetScrollBars(ssNone);
  view->SetParent(&Form);
  view->SetBounds(0, 0, W, H);
  Form.Show();
  ProcessPending();
  return view;
}

// Times Step once per iteration (the iteration's manual time) against a memcpy of a W x H 32-bit
// surface; sets the counters ms, memcpy_ms and ratio. After each step pending work runs untimed.
inline void RunAgainstSurfaceCopy(benchmark::State& state, int32_t W, int32_t H, const std::function<void()>& Step) {
  std::vector<uint32_t> from(static_cast<size_t>(W) * H, 0x808080), to(from.size());
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto a = BenchClock::now();
    Step();
    benchmark::ClobberMemory();
    const double o = BenchSeconds(a, BenchClock::now());
    a = BenchClock::now();
    std::memcpy(to.data(), from.data(), to.size() * 4);
    benchmark::ClobberMemory();
    theirs += BenchSeconds(a, BenchClock::now());
    ours += o;
    state.SetIterationTime(o);
    ProcessPending();
  }
  state.counters["ms"] = ours / static_cast<double>(state.iterations()) * 1e3;
  state.counters["memcpy_ms"] = theirs / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ratio"] = ours / theirs;
}

inline int BenchViewMain(int argc, char** argv, void (*release)() = nullptr) {
  BenchSameHugePages(argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  RtlStartup();
  FormsStartup();
  RegisterImageLibrary();
  StaticInitialize();
  GlobalSettingsInstance()->FMaxThreads = 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (release) release();
  StaticFinalize();
  FormsShutdown();
  RtlShutdown();
  return 0;
}
