// The fill tool's click on a 4000 x 3000 picture of two halves (tolerance 10, the left half
// filled) through the view, against the processing engine's FloodFill alone with the same
// settings on the same picture in the same run (goal <= 1.1). The picture is restored untimed
// before each side. ratio = our time / the engine's, one thread each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/BenchPrepared.h"
#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "core/hypxutils.h"
#include "core/pxxBitmaps.h"
#include "proc/pixoranproc.h"
#include "view/pixoran.h"
#include "view/tools/pixoranview_fillrotate.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080, kPicW = 4000, kPicH = 3000;

struct Scene {
  std::unique_ptr<TForm> Form;
  TPixoran* View = nullptr;
  std::unique_ptr<TPXBitmap> Original;
};

Scene* g_scene = nullptr;

Scene& TheScene() {
  if (!g_scene) {
    g_scene = new Scene;
    Scene& sc = *g_scene;
    sc.Form = std::make_unique<TForm>(nullptr);
    sc.View = ShowBenchView(*sc.Form, kW, kH);
    sc.Original = TPXBitmap::CreateAllocated(kPicW, kPicH, px24RGB);
    for (int32_t y = 0; y < kPicH; ++y) {
      auto* row = reinterpret_cast<TRGB*>(sc.Original->Scanline(y));
      for (int32_t x = 0; x < kPicW; ++x) {
        // Within the tolerance across the left half, far from it on the right.
        const uint8_t v = x < kPicW / 2 ? static_cast<uint8_t>(100 + (x + y) % 7) : 220;
        row[x] = TRGB{v, v, v};
      }
    }
    sc.View->GetPXBitmap()->AssignFrom(sc.Original.get(), false);
    sc.View->SetZoom(25);
    sc.View->SetMouseInteractGeneral({miColorFill});
    sc.View->Update();
    ProcessPending();
    TPXFillToolInteraction* fill = sc.View->GetFillTool();
    fill->FillColor = 0x0000FF;
    fill->FillTolerance = 10;
  }
  return *g_scene;
}

void Restore(Scene& Sc) {
  TPXBitmap* b = Sc.View->GetPXBitmap();
  for (int32_t y = 0; y < kPicH; ++y) std::memcpy(b->Scanline(y), Sc.Original->Scanline(y), size_t{kPicW} * 3);
}

void BM_FillClick(benchmark::State& state) {
  Scene& sc = TheScene();
  TPXFillToolInteraction* fill = sc.View->GetFillTool();
  TPixoranProc* proc = sc.View->Proc();
  const int32_t cx = sc.View->BitmapToClientX(kPicW / 4, false), cy = sc.View->BitmapToClientY(kPicH / 2, false);
  const int32_t bx = sc.View->ClientToBitmapX(cx, false), by = sc.View->ClientToBitmapY(cy, false);
  BenchComparePrepared(
      state, "floodfill",
      [&] {
        ProcessPending();
        Restore(sc);
      },
      [&] {
        if (!fill->MouseUp(mbLeft, {}, cx, cy)) std::abort();
      },
      [&] {
        ProcessPending();
        Restore(sc);
        proc->SetFillSampleSize(fill->FillSampleSize);
        proc->SetFillGrow(fill->FillGrow);
      },
      [&] { proc->FloodFill(bx, by, TColorToRGB(fill->FillColor), TPXTolerance(fill->FillTolerance)); });
  if (sc.View->GetPXBitmap()->GetPixelRGB(10, 10).r != 255) {
    std::fprintf(stderr, "the fill filled nothing\n");
    std::abort();
  }
}

BENCHMARK(BM_FillClick)->Name("view_fill_click")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchViewMain(argc, argv, [] {
    delete g_scene;
    g_scene = nullptr;
  });
}
