// One row's scroll step of a 1920 x 1080 thumbnail view with its full repaint, against pixman in
// the same run; ratio = our time / the peer's. Goal <= 2, and the step within 16.7 ms.
//   mview_scroll: 10,000 entries of 100 x 100 thumbnails, every one already drawn and kept in the
//   view's cache; each step scrolls one grid row further (back to the top at the end) and the
//   view repaints its whole client area into its back buffer and onto the window's surface.
//   pixman composes the same visible thumbnails from the same pictures into a 1920 x 1080
//   surface over the background and copies it once, as the view copies its back buffer.
// The library works on one thread here, as pixman does.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchPixman.h"
#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "mview/pxmview.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080, kEntries = 10000, kPictures = 64, kThumb = 100;

struct Scene {
  std::unique_ptr<TForm> Form;
  TPixoranMView* View = nullptr;
  std::vector<std::vector<uint32_t>> Words;  // the pictures as pixman words
};

Scene& TheScene() {
  static Scene s = [] {
    Scene sc;
    sc.Form = std::make_unique<TForm>(nullptr);
    sc.Form->SetClientWidth(kW);
    sc.Form->SetClientHeight(kH);
    sc.View = new TPixoranMView(sc.Form.get());  // owned by the form
    sc.View->SetBorderStyle(bsNone);
    sc.View->SetScrollBars(ssNone);
    sc.View->SetBackground(clWhite);
    sc.View->SetParent(sc.Form.get());
    sc.View->SetBounds(0, 0, kW, kH);
    sc.Form->Show();
    ProcessPending();
    std::vector<std::unique_ptr<TPXBitmap>> pictures;
    for (int32_t p = 0; p < kPictures; ++p) {
      pictures.push_back(BenchGradientPicture(kThumb, kThumb, static_cast<uint32_t>(p + 1), 8 + p % 5, 6 + p % 7));
      sc.Words.push_back(PixmanWords(pictures.back().get()));
    }
    sc.View->LockUpdate();
    for (int32_t i = 0; i < kEntries; ++i) sc.View->AppendImage(0);
    sc.View->UnlockUpdate();  // lays the grid out, emptying the cache
    for (int32_t i = 0; i < kEntries; ++i)
      sc.View->StoreRendered(i, pictures[static_cast<size_t>(i % kPictures)].get());
    ProcessPending();
    return sc;
  }();
  return s;
}

// pixman's frame: the background, every visible cell's thumbnail where the view draws it, then
// the copy onto Surface.
double PixmanSeconds(Scene& S, std::vector<uint32_t>& Dest, std::vector<uint32_t>& Surface) {
  TPixoranMView* v = S.View;
  int32_t cw, ch;
  v->GetCellSize(1, cw, ch);
  std::vector<pixman_image_t*> sources;
  for (auto& w : S.Words)
    sources.push_back(pixman_image_create_bits(PIXMAN_x8r8g8b8, kThumb, kThumb, w.data(), kThumb * 4));
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, Dest.data(), kW * 4);
  const pixman_color_t white{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  pixman_image_t* background = pixman_image_create_solid_fill(&white);
  const auto a = BenchClock::now();
  pixman_image_composite32(PIXMAN_OP_SRC, background, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
  for (int32_t i = 0; i < kEntries; ++i) {
    const int32_t x = v->ImageX(i) - v->ViewX() + (cw - kThumb) / 2, y = v->ImageY(i) - v->ViewY() + (ch - kThumb) / 2;
    if (y + kThumb <= 0 || y >= kH || x + kThumb <= 0 || x >= kW) continue;
    pixman_image_composite32(PIXMAN_OP_SRC, sources[static_cast<size_t>(i % kPictures)], nullptr, d, 0, 0, 0, 0, x,
                             y, kThumb, kThumb);
  }
  std::memcpy(Surface.data(), Dest.data(), Surface.size() * 4);
  benchmark::ClobberMemory();
  const double t = BenchSeconds(a, BenchClock::now());
  for (pixman_image_t* i : sources) pixman_image_unref(i);
  pixman_image_unref(d);
  pixman_image_unref(background);
  return t;
}

void BM_MViewScroll(benchmark::State& state) {
  Scene& s = TheScene();
  TPixoranMView* v = s.View;
  int32_t sw, sh, maxX, maxY;
  v->GetCellSize(2, sw, sh);
  v->GetMaxViewXY(maxX, maxY);
  std::vector<uint32_t> dest(static_cast<size_t>(kW) * kH), surface(dest.size());
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const int32_t next = v->ViewY() + sh > maxY ? 0 : v->ViewY() + sh;
    const auto a = BenchClock::now();
    v->SetViewY(next);
    InvalidateRect(v->Handle(), nullptr, FALSE);
    UpdateWindow(v->Handle());
    benchmark::ClobberMemory();
    const double o = BenchSeconds(a, BenchClock::now());
    theirs += PixmanSeconds(s, dest, surface);
    ours += o;
    state.SetIterationTime(o);
    ProcessPending();
  }
  // Both drew the same frame: the window's pixels equal pixman's at the visible thumbnails.
  for (int32_t i = 0; i < kEntries; ++i) {
    const int32_t x = v->ImageX(i) - v->ViewX() + 50, y = v->ImageY(i) - v->ViewY() + 50;
    if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
    const uint32_t w = surface[static_cast<size_t>(y) * kW + x];
    if (ClientPixel(v->Handle(), x, y) != RGB((w >> 16) & 255, (w >> 8) & 255, w & 255)) {
      state.SkipWithError("the view and pixman drew different frames");
      return;
    }
  }
  BenchReportMeans(state, ours, theirs, "pixman");
}

BENCHMARK(BM_MViewScroll)->Name("mview_scroll")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchViewMain(argc, argv, [] { TheScene().Form.reset(); });
}
