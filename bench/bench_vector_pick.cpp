// Finding the vector object under the mouse: FindObjectAt over 10,000 mixed objects of a
// 1920 x 1080 TPixoranVect over a 4000 x 3000 picture, at points along a pointer path, against a
// plain loop over the same records that finds the box nearest to the point (the topmost of
// equal distances). ratio = our time / the peer's (goal <= 3).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "vector/pxvect.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080, kObjects = 10000, kPoints = 256;

struct Scene {
  std::unique_ptr<TForm> Form;
  TPixoranVect* View = nullptr;
  std::vector<TPoint> Path;  // client points of the pointer's path
};

Scene& TheScene() {
  static Scene s = [] {
    Scene sc;
    sc.Form = std::make_unique<TForm>(nullptr);
    sc.View = ShowBenchView<TPixoranVect>(*sc.Form, kW, kH);
    sc.View->GetPXBitmap()->Allocate(4000, 3000, px24RGB);
    sc.View->SetZoom(100);
    sc.View->Update();
    ProcessPending();
    TPXVObject* t = sc.View->GetObject(PXV_TEMPLATE);
    const TPXVObjectKind kinds[] = {pxvkBox, pxvkEllipse, pxvkLine, pxvkText, pxvkPolyline, pxvkArc, pxvkRuler};
    uint32_t seed = 12345;
    auto next = [&](int32_t n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int32_t i = 0; i < kObjects; ++i) {
      t->Kind = kinds[i % 7];
      t->X1 = next(1900), t->Y1 = next(1060);
      t->X2 = t->X1 + 10 + next(120), t->Y2 = t->Y1 + 10 + next(80);
      t->BrushStyle = i % 2;
      t->PenWidth = 1 + i % 3;
      const int32_t h = sc.View->AddNewObject(false);
      if (t->Kind == pxvkPolyline)
        for (int32_t p = 0; p < 6; ++p) sc.View->AddPolylinePoint(h, t->X1 + next(60), t->Y1 + next(40));
    }
    for (int32_t i = 0; i < kPoints; ++i) sc.Path.push_back(TPoint(next(kW), next(kH)));
    return sc;
  }();
  return s;
}

// The plain loop: the object whose box is nearest to the picture point (inside counts 0), the
// topmost of equal distances.
int32_t BoxPick(TPixoranVect* V, int32_t X, int32_t Y) {
  const int32_t px = V->ClientToBitmapX(X, false), py = V->ClientToBitmapY(Y, false);
  double best = 2147483647.0;
  int32_t result = PXV_ALL;
  for (int32_t i = V->ObjectsCount() - 1; i >= 0; --i) {
    const int32_t h = V->GetListObject(i);
    const TPXVObject& r = *V->GetObject(h);
    const double bx = std::max({std::min(r.X1, r.X2) - px, 0, px - std::max(r.X1, r.X2)});
    const double by = std::max({std::min(r.Y1, r.Y2) - py, 0, py - std::max(r.Y1, r.Y2)});
    const double d = std::hypot(bx, by);
    if (d < best) best = d, result = h;
  }
  return result;
}

void BM_VectorPick(benchmark::State& state) {
  Scene& s = TheScene();
  TPixoranVect* v = s.View;
  size_t i = 0;
  int64_t found = 0;
  BenchCompare(
      state, "boxes",
      [&] {
        const TPoint p = s.Path[i % s.Path.size()];
        double d = 0;
        found += v->FindObjectAt(p.X, p.Y, false, d) >= 0;
        benchmark::DoNotOptimize(d);
      },
      [&] {
        const TPoint p = s.Path[i++ % s.Path.size()];
        found += BoxPick(v, p.X, p.Y) >= 0;
      });
  benchmark::DoNotOptimize(found);
}

BENCHMARK(BM_VectorPick)->Name("vector_pick")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchViewMain(argc, argv, [] { TheScene().Form.reset(); });
}
