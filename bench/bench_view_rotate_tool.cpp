// One preview pass of the rotate tool on a 4000 x 3000 picture (the saved copy put back, then
// turned at quality 0), against the processing engine's Rotate of the same angle at quality 0
// plus a memcpy of the picture, in the same run (goal <= 1.1). ratio = our time / the peer's,
// one thread each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/BenchPrepared.h"
#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "core/pxxBitmaps.h"
#include "proc/pixoranproc.h"
#include "view/pixoran.h"
#include "view/tools/pixoranview_fillrotate.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080, kPicW = 4000, kPicH = 3000, kAngle = 17;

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
    sc.Original = BenchGradientPicture(kPicW, kPicH, 7, 64, 48);
    sc.View->GetPXBitmap()->AssignFrom(sc.Original.get(), false);
    sc.View->SetZoom(25);
    sc.View->SetMouseInteractGeneral({miRotateTool});
    sc.View->Update();
    ProcessPending();
    // The first turn takes the saved copy; the passes timed below start from it.
    sc.View->GetRotateTool()->SetRotateAngle(kAngle);
    ProcessPending();
  }
  return *g_scene;
}

void BM_PreviewPass(benchmark::State& state) {
  Scene& sc = TheScene();
  TPXRotateToolInteraction* rotate = sc.View->GetRotateTool();
  auto peerPicture = TPXBitmap::CreateCopy(sc.Original.get());
  auto peer = TPixoranProc::CreateForBitmap(peerPicture.get());
  BenchComparePrepared(
      state, "rotate_memcpy", [] { ProcessPending(); }, [&] { rotate->ApplyRotation(true); },
      // The peer's picture back to the original size, untimed, then the same work.
      [&] {
        ProcessPending();
        peerPicture->Allocate(kPicW, kPicH, px24RGB);
      },
      [&] {
        for (int32_t y = 0; y < kPicH; ++y)
          std::memcpy(peerPicture->Scanline(y), sc.Original->Scanline(y), size_t{kPicW} * 3);
        peer->Rotate(kAngle, 0, -1);
      });
  if (sc.View->GetPXBitmap()->Width() != peerPicture->Width()) {
    std::fprintf(stderr, "the pass turned another way than the peer\n");
    std::abort();
  }
}

BENCHMARK(BM_PreviewPass)->Name("view_rotate_tool_preview")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchViewMain(argc, argv, [] {
    delete g_scene;
    g_scene = nullptr;
  });
}
