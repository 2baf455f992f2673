// The selection of a view holding a 4000 x 3000 picture, a 2000-point lasso: RefreshSelectionMask
// (the polygons filled into the 1-bit mask) against cairo filling the same polygon even-odd
// without antialiasing into an A1 surface (goal <= 1.5), and DrawSelectionOutline at 100 % in a
// 1920 x 1080 view against cairo stroking the polygon 1 pixel wide without antialiasing (goal
// <= 2). ratio = our time / cairo's, one thread each.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "core/pxxBitmaps.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "view/pixoran.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080, kPicW = 4000, kPicH = 3000, kPoints = 2000;

// A closed wavy loop around the picture's centre, reaching across most of it.
std::vector<TPoint> Lasso() {
  std::vector<TPoint> p;
  for (int32_t i = 0; i < kPoints; ++i) {
    const double t = 2 * M_PI * i / kPoints, r = 0.42 + 0.05 * std::sin(17 * t);
    p.push_back(TPoint{static_cast<int32_t>(kPicW / 2 + r * kPicW * std::cos(t)),
                       static_cast<int32_t>(kPicH / 2 + r * kPicH * std::sin(t))});
  }
  return p;
}

struct Scene {
  std::unique_ptr<TForm> Form;
  TPixoran* View = nullptr;
  std::vector<TPoint> Points;
};

Scene* g_scene = nullptr;

Scene& TheScene() {
  if (!g_scene) {
    g_scene = new Scene;
    Scene& sc = *g_scene;
    sc.Form = std::make_unique<TForm>(nullptr);
    sc.View = ShowBenchView(*sc.Form, kW, kH);
    sc.View->GetPXBitmap()->AssignFrom(BenchGradientPicture(kPicW, kPicH, 5, 64, 48).get(), false);
    sc.View->Update();  // the selection mask takes the picture's size
    ProcessPending();
    sc.View->SetZoom(100);
    sc.View->SetSelectionBase(pxsbBitmap);
    sc.Points = Lasso();
    for (const TPoint& p : sc.Points) sc.View->AddSelectionPoint(p.X, p.Y);
    sc.View->EndPolygonSelection(false, false);
    ProcessPending();
    if (!sc.View->SelectionActive() || sc.View->SelMask()->Width() != kPicW) {
      std::fprintf(stderr, "the lasso made no selection\n");
      std::abort();
    }
  }
  return *g_scene;
}

void Trace(cairo_t* Cr, const std::vector<TPoint>& Points) {
  cairo_move_to(Cr, Points[0].X, Points[0].Y);
  for (size_t i = 1; i < Points.size(); ++i) cairo_line_to(Cr, Points[i].X, Points[i].Y);
  cairo_close_path(Cr);
}

// The mask is filled over what it holds, and so is cairo's surface.
void BM_RefreshMask(benchmark::State& state) {
  Scene& sc = TheScene();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A1, kPicW, kPicH);
  BenchCompare(
      state, "cairo", [&] { sc.View->RefreshSelectionMask(); },
      [&] {
        cairo_t* cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        Trace(cr, sc.Points);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
      });
  cairo_surface_destroy(surface);
}

void BM_Outline(benchmark::State& state) {
  Scene& sc = TheScene();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
  BenchCompare(
      state, "cairo", [&] { sc.View->DrawSelectionOutline(nullptr, false); },
      [&] {
        cairo_t* cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_line_width(cr, 1);
        cairo_set_source_rgb(cr, 0, 0, 0);
        Trace(cr, sc.Points);
        cairo_stroke(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
      });
  cairo_surface_destroy(surface);
}

BENCHMARK(BM_RefreshMask)->Name("view_selection_refresh_mask")->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Outline)->Name("view_selection_outline")->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchViewMain(argc, argv, [] {
    delete g_scene;
    g_scene = nullptr;
  });
}
