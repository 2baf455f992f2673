// Flattening a view of four 4000 x 3000 layers with alpha: LayersDrawTo (the stack drawn at 100 %
// into a separate picture) and LayersMergeAll(True) (the stack blended into one layer), each
// against pixman compositing the same layers OVER in the same run (goal <= 1.5). ratio = our
// time / pixman's, one thread each. Drawing to a picture kept across calls: the peer copies layer
// 0 into a buffer kept across calls and composes the others OVER it, each over the whole picture
// before the next (ratio); ours composes every layer into a row before the next row, so
// ratio_bands is against pixman copying layer 0 and composing the others into 16 rows before the
// next 16 (bands_ms). The merge takes the layers into the base layer's own picture, every layer
// into a row before the next row: the peer composes the others OVER a copy of layer 0 made
// outside the timing in a buffer kept across calls, each over the whole picture before the next
// (ratio, the faster peer here); ratio_bands is against pixman taking all of them into 16 rows
// before the next 16, as ours takes them (bands_ms). The view's copy is made untimed as well.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchPixman.h"
#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "core/hypxutils.h"
#include "core/pxxBitmaps.h"
#include "view/pixoran.h"

namespace {

constexpr int32_t kW = 4000, kH = 3000, kLayers = 4;

std::unique_ptr<TPixoranView> g_view;

// Layer i has an alpha ramp of its own, so every layer blends.
void GiveAlpha(TPXBitmap* B, int32_t Seed) {
  TPXBitmap* a = B->GetAlphaChannel();
  for (int32_t y = 0; y < kH; ++y) {
    uint8_t* row = a->Scanline(y);
    for (int32_t x = 0; x < kW; ++x) row[x] = static_cast<uint8_t>(64 + ((x + y * Seed) & 127));
  }
  a->MarkAlphaChanged();
}

TPixoranView& TheView() {
  if (!g_view) {
    g_view = std::make_unique<TPixoranView>(nullptr);
    g_view->GetPXBitmap()->AssignFrom(BenchGradientPicture(kW, kH, 3, 64, 48).get(), false);
    GiveAlpha(g_view->GetPXBitmap(), 1);
    for (int32_t i = 1; i < kLayers; ++i) {
      std::unique_ptr<TPXBitmap> b = BenchGradientPicture(kW, kH, 3 + i, 32, 16);
      GiveAlpha(b.get(), i + 1);
      g_view->LayersAppend(pxlkImage, 0, 0, 0, 0, b.release(), false, false, false, false);
    }
    for (int32_t i = 0; i < kLayers; ++i) {
      g_view->Layers(i)->SetPosX(0);
      g_view->Layers(i)->SetPosY(0);
    }
  }
  return *g_view;
}

// The layers as premultiplied pixman words.
std::vector<std::vector<uint32_t>> LayerWords() {
  std::vector<std::vector<uint32_t>> words;
  TPixoranView& v = TheView();
  for (int32_t i = 0; i < v.LayersCount(); ++i)
    words.push_back(PixmanWords(dynamic_cast<TPXImageLayer*>(v.Layers(i))->Bitmap()));
  return words;
}

// pixman composing layers 1 and up OVER Dest.
double PixmanOverBase(const std::vector<std::vector<uint32_t>>& Layers, uint32_t* Dest) {
  double t = 0;
  std::vector<uint32_t> source;
  for (size_t i = 1; i < Layers.size(); ++i) {
    source = Layers[i];  // pixman takes non-const words; the copy is not timed
    t += PixmanCompositeSeconds(PIXMAN_OP_OVER, source.data(), Dest, kW, kH);
  }
  return t;
}

// pixman composing layers 1 and up OVER Dest 16 rows at a time: every layer over a band before
// the next band, after layer 0's band copied into it (SRC) when CopyBase. The sources are only
// read (the words serve as they are); the images are made outside the timing.
double PixmanOverBaseBands(const std::vector<std::vector<uint32_t>>& Layers, uint32_t* Dest, bool CopyBase = false) {
  constexpr int32_t kBand = 16;
  std::vector<pixman_image_t*> sources;
  for (size_t i = CopyBase ? 0 : 1; i < Layers.size(); ++i)
    sources.push_back(
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, const_cast<uint32_t*>(Layers[i].data()), kW * 4));
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, Dest, kW * 4);
  const auto a = BenchClock::now();
  for (int32_t y = 0; y < kH; y += kBand)
    for (size_t i = 0; i < sources.size(); ++i)
      pixman_image_composite32(CopyBase && i == 0 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, sources[i], nullptr, d, 0, y, 0,
                               0, 0, y, kW, std::min(kBand, kH - y));
  benchmark::ClobberMemory();
  const double t = BenchSeconds(a, BenchClock::now());
  for (pixman_image_t* s : sources) pixman_image_unref(s);
  pixman_image_unref(d);
  return t;
}

// pixman's flattening: layer 0 copied, the others composed OVER it.
double PixmanFlatten(const std::vector<std::vector<uint32_t>>& Layers, uint32_t* Dest) {
  std::vector<uint32_t> source = Layers[0];
  return PixmanCompositeSeconds(PIXMAN_OP_SRC, source.data(), Dest, kW, kH) + PixmanOverBase(Layers, Dest);
}

void BM_DrawTo(benchmark::State& state) {
  TPixoranView& v = TheView();
  const std::vector<std::vector<uint32_t>> layers = LayerWords();
  std::vector<uint32_t> dest(static_cast<size_t>(kW) * kH);
  TPXBitmap flat;
  v.LayersDrawTo(&flat, true);
  PixmanOverBaseBands(layers, dest.data(), true);
  double ours = 0, theirs = 0, bands = 0;
  for (auto _ : state) {
    const auto a = BenchClock::now();
    v.LayersDrawTo(&flat, true);
    benchmark::ClobberMemory();
    const double o = BenchSeconds(a, BenchClock::now());
    theirs += PixmanFlatten(layers, dest.data());
    bands += PixmanOverBaseBands(layers, dest.data(), true);
    ours += o;
    state.SetIterationTime(o);
  }
  BenchReportMeans(state, ours, theirs, "peer");
  state.counters["bands_ms"] = bands / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ratio_bands"] = ours / bands;
}

void BM_MergeAll(benchmark::State& state) {
  const std::vector<std::vector<uint32_t>> layers = LayerWords();
  std::vector<uint32_t> base(layers[0].size());
  double ours = 0, theirs = 0, bands = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TPixoranView copy(nullptr);
    copy.AssignFrom(&TheView());
    std::copy(layers[0].begin(), layers[0].end(), base.begin());
    state.ResumeTiming();
    const auto a = BenchClock::now();
    copy.LayersMergeAll(true);
    benchmark::ClobberMemory();
    const double o = BenchSeconds(a, BenchClock::now());
    theirs += PixmanOverBase(layers, base.data());
    std::copy(layers[0].begin(), layers[0].end(), base.begin());
    bands += PixmanOverBaseBands(layers, base.data());
    ours += o;
    state.SetIterationTime(o);
  }
  BenchReportMeans(state, ours, theirs, "peer");
  state.counters["bands_ms"] = bands / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ratio_bands"] = ours / bands;
}

BENCHMARK(BM_DrawTo)->Name("view_layers_draw_to")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeAll)->Name("view_layers_merge_all")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchViewMain(argc, argv, [] { g_view.reset(); });
}
