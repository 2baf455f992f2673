// The magic wand on a 6000 x 4000 picture whose region (a flat field with a border of other
// colour) covers most of it: TraceMagicWand against MagicWandFill of the same region (goal:
// ratio at most 3), and MagicWandGlobal against a memcpy of the picture (goal 1.5): one memcpy of
// the picture's whole pixel block into a picture of the same size allocated the same way (huge
// pages) and written once before the timing, so the peer reads and writes the picture as a copy
// of it does. (A copy of each row into one reused row buffer would only read the picture: its
// writes stay in the first-level cache.) BM_TraceMagicWandPeakMemory measures what the trace adds
// to the resident size at its peak (peak reset before each call), in bytes per pixel of the
// region's box, all of it (fill bits, region bits, visited marks, points) and without the fill's
// bit per picture pixel (goal: at most 2).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench/BenchSupport.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_mask.h"
#include "proc/pixoranproc_fill.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000;

std::unique_ptr<TPXBitmap> Field() {
  auto b = BenchMemoryBitmap(kW, kH);
  if (!b) return nullptr;
  for (int32_t y = 0; y < kH; ++y) {
    auto* p = reinterpret_cast<TRGB*>(b->Scanline(y));
    for (int32_t x = 0; x < kW; ++x) {
      const bool border = x < 40 || y < 40 || x >= kW - 40 || y >= kH - 40 || ((x / 97 + y / 89) % 23 == 0);
      p[x] = border ? TRGB{250, 10, 10} : TRGB{static_cast<uint8_t>(90 + (x & 3)), 140, 200};
    }
  }
  return b;
}

void BM_TraceMagicWand(benchmark::State& state) {
  auto b = Field();
  if (!b) return state.SkipWithError("no memory for the picture");
  TimeOursAgainstPeer(
      state, "ratio",
      [&] {
        TPXArrayOfTPoint pts;
        TraceMagicWand(b.get(), kW / 2 + 3, kH / 2 + 3, false, 10, 1, pts);
        benchmark::DoNotOptimize(pts.data());
      },
      [&] {
        TPXMask mask;
        mask.AllocateBits(kW, kH, 1);
        MagicWandFill(b.get(), kW / 2 + 3, kH / 2 + 3, false, 10, &mask, 1, 1);
        benchmark::DoNotOptimize(mask.X2());
      });
}

void BM_TraceMagicWandPeakMemory(benchmark::State& state) {
  auto b = Field();
  if (!b) return state.SkipWithError("no memory for the picture");
  constexpr int32_t kX = kW / 2 + 3, kY = kH / 2 + 3;
  double boxPixels;
  {
    TPXMask mask;
    mask.AllocateBits(kW, kH, 1);
    MagicWandFill(b.get(), kX, kY, false, 10, &mask, 1, 1);
    boxPixels = double(mask.X2() - mask.X1() + 1) * (mask.Y2() - mask.Y1() + 1);
  }
  auto trace = [&] {
    TPXArrayOfTPoint pts;
    TraceMagicWand(b.get(), kX, kY, false, 10, 1, pts);
    benchmark::DoNotOptimize(pts.data());
  };
  trace();
  double mb = 1e9;
  for (auto _ : state) mb = std::min(mb, PeakExtraMB(trace));
  if (mb < 0) return state.SkipWithError("the peak resident size cannot be reset");
  const double fillBits = double(kW / 8 + 1) * kH;
  state.counters["total_MB"] = mb;
  state.counters["bytes_per_box_pixel"] = mb * 1024 * 1024 / boxPixels;
  state.counters["walk_bytes_per_box_pixel"] = (mb * 1024 * 1024 - fillBits) / boxPixels;
}

void BM_MagicWandGlobal(benchmark::State& state) {
  auto b = Field();
  if (!b) return state.SkipWithError("no memory for the picture");
  auto copy = BenchMemoryBitmap(kW, kH);
  if (!copy) return state.SkipWithError("no memory for the copy");
  // Both pictures' rows lie in one block, bottom row first.
  const size_t bytes = static_cast<size_t>(b->RowLen()) * kH;
  if (b->Scanline(0) != b->Scanline(kH - 1) + bytes - b->RowLen() ||
      copy->Scanline(0) != copy->Scanline(kH - 1) + bytes - copy->RowLen())
    return state.SkipWithError("the picture is not one block");
  TPXMask mask;
  mask.AllocateBits(kW, kH, 1);
  TimeOursAgainstPeer(
      state, "ratio", [&] { MagicWandGlobal(b.get(), 100, 100, 10, &mask, 1, 1); },
      [&] {
        std::memcpy(copy->Scanline(kH - 1), b->Scanline(kH - 1), bytes);
        benchmark::DoNotOptimize(copy->Scanline(0));
      });
}

}  // namespace

BENCHMARK(BM_TraceMagicWand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TraceMagicWandPeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagicWandGlobal)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) { return BenchMain(argc, argv); }
