// Region-drawn transition frames at 1920 x 1080 against pixman in the same run; ratio = our time
// / pixman's.
//   view_transition_regions_<type>: DrawTransitionFrame builds the frame's region from its
//   rectangles and shapes and copies the target through it onto the frame (pxttShreddedFromCenter
//   at 50 %, pxttRandomBoxesWithWord at 30 %, some 29,000 6 x 6 boxes less the word, and
//   pxttExpandingStar5 at 50 %). pixman builds a region from the rectangles of the same area (the
//   row spans the frame revealed, taken once outside the timing) and composites the target
//   through it onto a frame of the same size. Goal <= 2.
// Both run on this one thread.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchPixman.h"
#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "core/pxxBitmaps.h"
#include "view/pxxTransitions.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080;

std::unique_ptr<TBitmap> Picture(uint32_t Seed) {
  std::unique_ptr<TPXBitmap> p = BenchGradientPicture(kW, kH, Seed, 64, 48);
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(kW, kH);
  p->RenderToTBitmap(b.get(), 0, 0, kW, kH, 0, 0, kW, kH, 255, rfNone, static_cast<TPXBlendOperation>(0), 1.0);
  return b;
}

// The rows' spans where Frame shows T and S differs from T.
std::vector<pixman_box32_t> RevealedSpans(TBitmap* Frame, TBitmap* S, TBitmap* T) {
  std::vector<pixman_box32_t> boxes;
  for (int32_t y = 0; y < kH; ++y) {
    const auto* f = static_cast<const uint8_t*>(Frame->ScanLine(y));
    const auto* s = static_cast<const uint8_t*>(S->ScanLine(y));
    const auto* t = static_cast<const uint8_t*>(T->ScanLine(y));
    int32_t start = -1;
    for (int32_t x = 0; x <= kW; ++x) {
      const bool in = x < kW && std::memcmp(f + 3 * x, t + 3 * x, 3) == 0 && std::memcmp(s + 3 * x, t + 3 * x, 3) != 0;
      if (in && start < 0) start = x;
      if (!in && start >= 0) {
        boxes.push_back(pixman_box32_t{start, y, x, y + 1});
        start = -1;
      }
    }
  }
  return boxes;
}

void BM_Regions(benchmark::State& state, TPXTransitionType Type, int32_t Step) {
  std::unique_ptr<TBitmap> S = Picture(3), T = Picture(11);
  TBitmap frame;
  frame.SetPixelFormat(pf24bit);
  frame.SetSize(kW, kH);
  const TRect r(0, 0, kW, kH);
  auto reset = [&] { BitBlt(frame.Canvas()->Handle(), 0, 0, kW, kH, S->Canvas()->Handle(), 0, 0, SRCCOPY); };
  reset();
  SetStretchBltMode(frame.Canvas()->Handle(), HALFTONE);
  DrawTransitionFrame(Type, frame.Canvas(), S.get(), T.get(), r, Step);
  const std::vector<pixman_box32_t> spans = RevealedSpans(&frame, S.get(), T.get());
  std::vector<uint32_t> target(size_t(kW) * kH), dest(size_t(kW) * kH);
  for (int32_t y = 0; y < kH; ++y) {
    const auto* t = static_cast<const uint8_t*>(T->ScanLine(y));
    for (int32_t x = 0; x < kW; ++x)
      target[size_t(y) * kW + x] = 0xFF000000u | (uint32_t(t[3 * x + 2]) << 16) | (uint32_t(t[3 * x + 1]) << 8) | t[3 * x];
  }
  pixman_image_t* ti = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, target.data(), kW * 4);
  pixman_image_t* di = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dest.data(), kW * 4);
  OursAndPeerTimes times;
  for (auto _ : state) {
    reset();
    const auto a = BenchClock::now();
    DrawTransitionFrame(Type, frame.Canvas(), S.get(), T.get(), r, Step);
    benchmark::ClobberMemory();
    const auto b = BenchClock::now();
    pixman_region32_t region;
    pixman_region32_init_rects(&region, spans.data(), int(spans.size()));
    pixman_image_set_clip_region32(di, &region);
    pixman_image_composite32(PIXMAN_OP_SRC, ti, nullptr, di, 0, 0, 0, 0, 0, 0, kW, kH);
    pixman_image_set_clip_region32(di, nullptr);
    pixman_region32_fini(&region);
    benchmark::ClobberMemory();
    const auto c = BenchClock::now();
    times.Add(0, BenchSeconds(a, b), BenchSeconds(a, b) + BenchSeconds(b, c));
    state.SetIterationTime(BenchSeconds(a, b));
  }
  pixman_image_unref(ti);
  pixman_image_unref(di);
  state.counters["spans"] = double(spans.size());
  times.Report(state, "pixman");
}

BENCHMARK_CAPTURE(BM_Regions, view_transition_regions_shredded_from_center, pxttShreddedFromCenter, 512)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Regions, view_transition_regions_random_boxes_with_word, pxttRandomBoxesWithWord, 307)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Regions, view_transition_regions_expanding_star5, pxttExpandingStar5, 512)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return BenchViewMain(argc, argv); }
