// The exact pixel core against the bounds of plain memory and against Qt: FillRect of a
// 1920x1080 32-bit surface against std::fill, BitBlt SRCCOPY against memcpy, and StretchBlt
// COLORONCOLOR 1920x1080 -> 3840x2160 against QImage::scaled with Qt::FastTransformation. Each
// iteration runs the peer, then ours; the reported time is ours, the counter ratio = our time /
// peer time (the target is at most 1.3 for the memory bounds). The memory bounds work on the
// very surfaces ours draw on, so both see the same pages and caches.
#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/gdi/WinGdi.h"
#include "bench/BenchHugePages.h"

namespace {

constexpr int32_t kW = 1920;
constexpr int32_t kH = 1080;

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void Report(benchmark::State& state, double ours, double peer) {
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

void BM_FillRect(benchmark::State& state) {
  TSurface s(kW, kH, 32);
  HDC dc = CreateSurfaceDC(&s);
  HBRUSH b = CreateSolidBrush(RGB(10, 20, 30));
  uint32_t* peer = reinterpret_cast<uint32_t*>(s.BaseAddress());
  double ours = 0, theirs = 0;
  uint32_t v = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto p0 = Clock::now();
    std::fill(peer, peer + static_cast<size_t>(kW) * kH, ++v);
    benchmark::DoNotOptimize(peer);
    const auto p1 = Clock::now();
    theirs += Seconds(p0, p1);
    state.ResumeTiming();
    const auto o0 = Clock::now();
    FillRect(dc, TRect(0, 0, kW, kH), b);
    benchmark::DoNotOptimize(s.Row(0));
    ours += Seconds(o0, Clock::now());
  }
  Report(state, ours, theirs);
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
  DeleteDC(dc);
  DeleteObject(b);
}

void BM_BitBltSrcCopy(benchmark::State& state) {
  TSurface src(kW, kH, 32), dst(kW, kH, 32);
  HDC sdc = CreateSurfaceDC(&src), ddc = CreateSurfaceDC(&dst);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) reinterpret_cast<uint32_t*>(src.Row(y))[x] = uint32_t(x * 7 + y);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto p0 = Clock::now();
    std::memcpy(dst.BaseAddress(), src.BaseAddress(), dst.ByteSize());
    benchmark::DoNotOptimize(dst.BaseAddress());
    const auto p1 = Clock::now();
    theirs += Seconds(p0, p1);
    state.ResumeTiming();
    const auto o0 = Clock::now();
    BitBlt(ddc, 0, 0, kW, kH, sdc, 0, 0, SRCCOPY);
    benchmark::DoNotOptimize(dst.Row(0));
    ours += Seconds(o0, Clock::now());
  }
  Report(state, ours, theirs);
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
  DeleteDC(sdc);
  DeleteDC(ddc);
}

void BM_StretchBltColorOnColor(benchmark::State& state) {
  TSurface src(kW, kH, 32), dst(kW * 2, kH * 2, 32);
  HDC sdc = CreateSurfaceDC(&src), ddc = CreateSurfaceDC(&dst);
  SetStretchBltMode(ddc, COLORONCOLOR);
  QImage image(kW, kH, QImage::Format_RGB32);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t v = uint32_t(x * 7 + y);
      reinterpret_cast<uint32_t*>(src.Row(y))[x] = v;
      reinterpret_cast<uint32_t*>(image.scanLine(y))[x] = v | 0xFF000000u;
    }
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto p0 = Clock::now();
    QImage big = image.scaled(kW * 2, kH * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    benchmark::DoNotOptimize(big.constBits());
    const auto p1 = Clock::now();
    theirs += Seconds(p0, p1);
    state.ResumeTiming();
    const auto o0 = Clock::now();
    StretchBlt(ddc, 0, 0, kW * 2, kH * 2, sdc, 0, 0, kW, kH, SRCCOPY);
    benchmark::DoNotOptimize(dst.Row(0));
    ours += Seconds(o0, Clock::now());
  }
  Report(state, ours, theirs);
  DeleteDC(sdc);
  DeleteDC(ddc);
}

}  // namespace

BENCHMARK(BM_FillRect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitBltSrcCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StretchBltColorOnColor)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return BenchPlainMain(argc, argv); }
