// Dragging a layer and moving the pointer in a 1920 x 1080 TPixoran, through the toolkit's own
// mouse events; ratio = our time / the peer's.
//   view_drag_<fit|100>: one move step of a dragged 4000 x 3000 image layer over a 4000 x 3000
//   layer 0 (the pointer held down moves 4 pixels, the view moves the layer and repaints) at the
//   fit zoom and at 100 %. pixman composes the same frame on one thread: the background colour,
//   layer 0 and the moved layer at their places with the view's scale (nearest, as the view
//   draws while a layer moves), then the result copied to a 32-bit surface. Goal <= 1.5.
//   view_zone_move: a plain pointer move with a 50 x 50 zone cursor (only the old and new zones
//   are repainted) against a memcpy of the whole 1920 x 1080 32-bit surface. Goal <= 0.1.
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
#include "core/pxxBitmaps.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "view/pixoran.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080, kPicW = 4000, kPicH = 3000;

struct Scene {
  std::unique_ptr<TForm> Form;
  TPixoran* View = nullptr;
  int32_t Moved = -1;                    // the dragged layer
  std::vector<uint32_t> Layer0, Layer1;  // pixman words of the two layers' pictures
};

Scene& TheScene() {
  static Scene s = [] {
    Scene sc;
    sc.Form = std::make_unique<TForm>(nullptr);
    sc.View = ShowBenchView(*sc.Form, kW, kH);
    sc.View->GetPXBitmap()->AssignFrom(BenchGradientPicture(kPicW, kPicH, 7, 64, 48).get(), false);
    sc.View->Update();
    sc.Moved = sc.View->LayersAppend(pxlkImage, 600, 400, 0, 0, BenchGradientPicture(kPicW, kPicH, 11, 80, 40).release(),
                                     false, false, false, false);
    sc.View->SetMouseInteractLayers({mlMoveLayers});
    sc.Layer0 = PixmanWords(dynamic_cast<TPXImageLayer*>(sc.View->Layers(0))->Bitmap());
    sc.Layer1 = PixmanWords(dynamic_cast<TPXImageLayer*>(sc.View->Layers(sc.Moved))->Bitmap());
    return sc;
  }();
  return s;
}

// pixman's frame of what the view shows into Dest (kW x kH), then copied to Surface.
double PixmanSeconds(Scene& S, std::vector<uint32_t>& Dest, std::vector<uint32_t>& Surface) {
  TPixoranView* v = S.View;
  const double z = v->Zoom() / 100;
  const TColorRef bg = static_cast<TColorRef>(ColorToRGB(v->Background()));
  pixman_color_t colour{static_cast<uint16_t>(GetRValue(bg) * 257), static_cast<uint16_t>(GetGValue(bg) * 257),
                        static_cast<uint16_t>(GetBValue(bg) * 257), 0xFFFF};
  pixman_image_t* fill = pixman_image_create_solid_fill(&colour);
  pixman_image_t* l0 = pixman_image_create_bits(PIXMAN_x8r8g8b8, kPicW, kPicH, S.Layer0.data(), kPicW * 4);
  pixman_image_t* l1 = pixman_image_create_bits(PIXMAN_x8r8g8b8, kPicW, kPicH, S.Layer1.data(), kPicW * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, Dest.data(), kW * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(1 / z), pixman_double_to_fixed(1 / z));
  for (pixman_image_t* s : {l0, l1}) {
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
  }
  TPXLayer* moved = v->Layers(S.Moved);
  const int32_t ox = v->OffsetX() - Trunc32(v->ViewX()), oy = v->OffsetY() - Trunc32(v->ViewY());
  const int32_t mx = ox + Trunc32(moved->GetPosX() * z), my = oy + Trunc32(moved->GetPosY() * z);
  const int32_t pw = Trunc32(kPicW * z), ph = Trunc32(kPicH * z);
  const auto a = BenchClock::now();
  pixman_image_composite32(PIXMAN_OP_SRC, fill, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
  const auto over = [&](pixman_image_t* Src, int32_t X, int32_t Y) {
    const int32_t x0 = std::max(0, X), y0 = std::max(0, Y);
    const int32_t w = std::min(kW, X + pw) - x0, h = std::min(kH, Y + ph) - y0;
    if (w > 0 && h > 0) pixman_image_composite32(PIXMAN_OP_OVER, Src, nullptr, d, x0 - X, y0 - Y, 0, 0, x0, y0, w, h);
  };
  over(l0, ox, oy);
  over(l1, mx, my);
  std::memcpy(Surface.data(), Dest.data(), Surface.size() * 4);
  benchmark::ClobberMemory();
  const double s = BenchSeconds(a, BenchClock::now());
  for (pixman_image_t* i : {fill, l0, l1, d}) pixman_image_unref(i);
  return s;
}

void BM_ViewDrag(benchmark::State& state, bool Fit) {
  Scene& s = TheScene();
  TPixoranView* v = s.View;
  v->SetZoneCursorShape(pxcsDefault, 0, 0);
  if (Fit) {
    v->Fit(true);
  } else {
    v->SetZoom(100);
    v->SetViewXY(400, 300);
  }
  ProcessPending();
  // The press on the moved layer's middle of what shows.
  TPXLayer* moved = v->Layers(s.Moved);
  const TRect c = moved->ClientRect();
  const TPoint start = v->ClientToScreen(
      TPoint((std::max(c.Left, 0) + std::min(c.Right, kW)) / 2, (std::max(c.Top, 0) + std::min(c.Bottom, kH)) / 2));
  SimulateMouse(TSimMouseAction::Move, mbLeft, start);
  SimulateMouse(TSimMouseAction::Press, mbLeft, start);
  ProcessPending();
  std::vector<uint32_t> dest(static_cast<size_t>(kW) * kH), surface(dest.size());
  double ours = 0, theirs = 0;
  int32_t step = 0;
  for (auto _ : state) {
    const TPoint p(start.X + ((++step & 1) ? 4 : 0), start.Y);
    const auto a = BenchClock::now();
    SimulateMouse(TSimMouseAction::Move, mbLeft, p);
    ProcessPending();
    benchmark::ClobberMemory();
    const double o = BenchSeconds(a, BenchClock::now());
    theirs += PixmanSeconds(s, dest, surface);
    ours += o;
    state.SetIterationTime(o);
  }
  SimulateMouse(TSimMouseAction::Release, mbLeft, start);
  ProcessPending();
  state.counters["zoom"] = v->Zoom();
  BenchReportMeans(state, ours, theirs, "pixman");
}

void BM_ViewZoneMove(benchmark::State& state) {
  Scene& s = TheScene();
  TPixoranView* v = s.View;
  v->Fit(true);
  v->SetZoneCursorShape(pxcsCircle, 50, 50);
  ProcessPending();
  const TPoint start = v->ClientToScreen(TPoint(kW / 2, kH / 2));
  SimulateMouse(TSimMouseAction::Move, mbLeft, start);
  ProcessPending();
  int32_t step = 0;
  RunAgainstSurfaceCopy(state, kW, kH, [&] {
    SimulateMouse(TSimMouseAction::Move, mbLeft, TPoint(start.X + ((++step & 1) ? 3 : 0), start.Y));
    ProcessPending();
  });
  v->SetZoneCursorShape(pxcsDefault, 0, 0);
}

BENCHMARK_CAPTURE(BM_ViewDrag, view_drag_fit, true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ViewDrag, view_drag_100, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewZoneMove)->Name("view_zone_move")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchViewMain(argc, argv, [] { TheScene().Form.reset(); });
}
