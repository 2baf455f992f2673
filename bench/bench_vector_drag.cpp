// One drag step of 100 selected vector objects in a 1920 x 1080 TPixoranVect over a 4000 x 3000
// picture at 100 %, through the toolkit's own mouse events: the pointer held down moves 4 pixels
// (never back to the press point), the view moves the objects and repaints. pixman composes the
// same picture area into a 1920 x 1080 back buffer on one thread. ratio = our time / the peer's
// (goal <= 2).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/BenchPixman.h"
#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "vector/pxvect.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080, kPicW = 4000, kPicH = 3000, kObjects = 100;

struct Scene {
  std::unique_ptr<TForm> Form;
  TPixoranVect* View = nullptr;
  std::vector<uint32_t> Picture;  // pixman words of the picture
};

Scene& TheScene() {
  static Scene s = [] {
    Scene sc;
    sc.Form = std::make_unique<TForm>(nullptr);
    sc.View = ShowBenchView<TPixoranVect>(*sc.Form, kW, kH);
    sc.View->GetPXBitmap()->AssignFrom(BenchGradientPicture(kPicW, kPicH, 7, 64, 48).get(), false);
    sc.View->SetZoom(100);
    sc.View->SetViewXY(0, 0);
    sc.View->Update();
    TPXVObject* t = sc.View->GetObject(PXV_TEMPLATE);
    const TPXVObjectKind kinds[] = {pxvkBox, pxvkEllipse, pxvkLine, pxvkBox};
    for (int32_t i = 0; i < kObjects; ++i) {
      t->Kind = kinds[i % 4];
      t->X1 = 100 + (i % 10) * 170, t->Y1 = 100 + (i / 10) * 90;
      t->X2 = t->X1 + 120, t->Y2 = t->Y1 + 60;
      t->BrushStyle = 0;
      t->BrushColor = static_cast<TColor>(0x2060A0 + i * 0x010203);
      t->PenColor = 0;
      t->PenWidth = 2;
      sc.View->AddSelObject(sc.View->AddNewObject(false));
    }
    sc.View->SetMouseInteractVt({miObjectSelect});
    sc.Picture = PixmanWords(sc.View->GetPXBitmap());
    ProcessPending();
    return sc;
  }();
  return s;
}

// pixman's copy of the shown picture area into a back buffer of the view's size.
double PixmanSeconds(Scene& S, std::vector<uint32_t>& Back) {
  TPixoranVect* v = S.View;
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kPicW, kPicH, S.Picture.data(), kPicW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, Back.data(), kW * 4);
  const int32_t sx = v->ClientToBitmapX(0, false), sy = v->ClientToBitmapY(0, false);
  const auto a = BenchClock::now();
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, sx, sy, 0, 0, 0, 0, kW, kH);
  benchmark::ClobberMemory();
  const double t = BenchSeconds(a, BenchClock::now());
  pixman_image_unref(src);
  pixman_image_unref(dst);
  return t;
}

void BM_VectorDrag(benchmark::State& state) {
  Scene& s = TheScene();
  TPixoranVect* v = s.View;
  // The release that ends an earlier run (at the press point) leaves the pressed object alone
  // selected: every run starts with all the objects selected again.
  for (int32_t i = 0; i < v->ObjectsCount(); ++i) v->AddSelObject(v->GetListObject(i));
  ProcessPending();
  if (v->SelObjectsCount() != kObjects) state.SkipWithError("the objects are not all selected");
  // The press inside the first (filled) box holds the whole selection.
  const TPoint start = v->ClientToScreen(TPoint(v->BitmapToClientX(160, false), v->BitmapToClientY(130, false)));
  SimulateMouse(TSimMouseAction::Move, mbLeft, start);
  SimulateMouse(TSimMouseAction::Press, mbLeft, start);
  ProcessPending();
  if (v->GripHeld != 3) state.SkipWithError("the press holds no object");
  std::vector<uint32_t> back(static_cast<size_t>(kW) * kH);
  double ours = 0, theirs = 0;
  int32_t step = 0;
  const int32_t repaints = v->RepaintCount();
  for (auto _ : state) {
    const TPoint p(start.X + ((++step & 1) ? 8 : 4), start.Y);  // the press point itself does nothing
    const auto a = BenchClock::now();
    SimulateMouse(TSimMouseAction::Move, mbLeft, p);
    ProcessPending();
    benchmark::ClobberMemory();
    const double o = BenchSeconds(a, BenchClock::now());
    theirs += PixmanSeconds(s, back);
    ours += o;
    state.SetIterationTime(o);
  }
  if (v->RepaintCount() - repaints < static_cast<int32_t>(state.iterations()))
    state.SkipWithError("steps moved nothing");
  if (v->SelObjectsCount() != kObjects) state.SkipWithError("the steps did not move the whole selection");
  SimulateMouse(TSimMouseAction::Release, mbLeft, start);
  ProcessPending();
  BenchReportMeans(state, ours, theirs, "pixman");
}

BENCHMARK(BM_VectorDrag)->Name("vector_drag")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchViewMain(argc, argv, [] { TheScene().Form.reset(); });
}
