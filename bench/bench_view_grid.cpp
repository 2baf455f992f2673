// A full repaint of a 1920 x 1080 view showing a 12-megapixel picture (4000 x 3000) at 800 %
// with the pixel grid (scrolled to the middle), against pixman compositing the same frame (the
// picture scaled by 8 with PIXMAN_FILTER_NEAREST into a 1920 x 1080 a8r8g8b8 buffer at the view's
// offset, then copied to a 32-bit surface, as bench_view_repaint's peer does), in the same run, on
// one thread. Only the grid lines inside the frame may cost. ratio = our time / pixman's over the
// fastest call of each; goal <= 1.6.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchPixman.h"
#include "bench/BenchSupport.h"
#include "bench/BenchView.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080, kPicW = 4000, kPicH = 3000;

struct Scene {
  std::unique_ptr<TForm> Form;
  TPixoran* View = nullptr;
  std::vector<uint32_t> Words;  // the picture as pixman words
};

Scene& TheScene() {
  static Scene s = [] {
    Scene sc;
    sc.Form = std::make_unique<TForm>(nullptr);
    sc.View = ShowBenchView(*sc.Form, kW, kH);
    std::unique_ptr<TPXBitmap> picture = BenchGradientPicture(kPicW, kPicH, 7, 64, 48);
    sc.View->GetPXBitmap()->AssignFrom(picture.get(), false);
    sc.View->SetZoomFilter(rfNone);
    sc.View->SetDisplayGridKind(pxdgPixelGrid);
    sc.View->SetZoom(800);
    sc.View->SetViewXY(kPicW * 4 - kW / 2, kPicH * 4 - kH / 2);
    sc.View->Update();
    ProcessPending();
    sc.Words = PixmanWords(sc.View->GetPXBitmap());
    return sc;
  }();
  return s;
}

double PixmanSeconds(Scene& S, std::vector<uint32_t>& Dest, std::vector<uint32_t>& Surface) {
  TPixoranView* v = S.View;
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kPicW, kPicH, S.Words.data(), kPicW * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, Dest.data(), kW * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(1.0 / 8), pixman_double_to_fixed(1.0 / 8));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  const int32_t ox = v->OffsetX() - v->ViewX(), oy = v->OffsetY() - v->ViewY();
  const auto a = BenchClock::now();
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, d, -ox, -oy, 0, 0, 0, 0, kW, kH);
  std::memcpy(Surface.data(), Dest.data(), Surface.size() * 4);
  benchmark::ClobberMemory();
  const double s = BenchSeconds(a, BenchClock::now());
  pixman_image_unref(src);
  pixman_image_unref(d);
  return s;
}

void BM_ViewGrid(benchmark::State& state) {
  Scene& s = TheScene();
  TPixoranView* v = s.View;
  std::vector<uint32_t> dest(static_cast<size_t>(kW) * kH), surface(dest.size());
  OursAndPeerTimes times;
  for (auto _ : state) {
    const auto a = BenchClock::now();
    v->InvalidateClientRect(TRect(0, 0, kW, kH), true);
    benchmark::ClobberMemory();
    const double ours = BenchSeconds(a, BenchClock::now());
    const double peer = PixmanSeconds(s, dest, surface);
    times.Add(0, ours, ours + peer);
    state.SetIterationTime(ours);
    ProcessPending();
  }
  state.counters["zoom"] = v->Zoom();
  times.Report(state, "pixman");
}

BENCHMARK(BM_ViewGrid)->Name("view_grid")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchViewMain(argc, argv, [] { TheScene().Form.reset(); });
}
