// Turning 2,000 vector objects (boxes, ellipses, lines, texts and polylines) into layers of a
// plain view with CopyVectObjectsToView, against appending the same layers directly with
// LayersAppend and setting their properties from the records. Each iteration runs both into
// fresh views; x_peer = our time / the peer's time (goal <= 1.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "core/hypxutils_text.h"
#include "layers/pxxLayers.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_polyline.h"
#include "layers/pxxLayers_shape.h"
#include "layers/pxxLayers_text.h"
#include "vector/pxvect.h"
#include "vector/pxvect_layers.h"

namespace {

constexpr int32_t kObjects = 2000;
// Filled once by Prepare and then read by both sides of the race, so neither side may change it
// between iterations.
std::unique_ptr<TPixoranVect> gSource;

// The early return lets the benchmark function be entered repeatedly without adding the objects
// again. Fields go into the template record before AddNewObject is called; text and points are set
// afterwards, through the handle it returns.
void Prepare() {
  if (gSource) return;
  gSource = std::make_unique<TPixoranVect>(nullptr);
  TPXVObject* t = gSource->GetObject(PXV_TEMPLATE);
  const TPXVObjectKind kinds[] = {pxvkBox, pxvkEllipse, pxvkLine, pxvkText, pxvkPolyline};
  for (int32_t i = 0; i < kObjects; ++i) {
    t->Kind = kinds[i % 5];
    // The corners stay inside the 1600 x 1000 picture made by Target: X2 is at most 1499 + 20 + 49
    // = 1568 and Y2 at most 899 + 10 + 39 = 948.
    t->X1 = i % 1500, t->Y1 = (i * 7) % 900, t->X2 = t->X1 + 20 + i % 50, t->Y2 = t->Y1 + 10 + i % 40;
    // The product wraps as an unsigned 32-bit value and the mask keeps its low 24 bits: i = 1
    // gives 0x9E3779B1, so the colour is 0x3779B1.
    t->PenColor = static_cast<TColor>(i * 2654435761u & 0xFFFFFF);
    t->BrushStyle = i % 2, t->BrushColor = 0x808080;
    const int32_t h = gSource->AddNewObject(false);
    if (t->Kind == pxvkText) gSource->SetObjText(h, u"object text " + Utf8ToUtf16(std::to_string(i)));
    if (t->Kind == pxvkPolyline)
      for (int32_t p = 0; p < 5; ++p) gSource->AddPolylinePoint(h, t->X1 + p * 4, t->Y1 + (p * 13) % 17);
  }
}

std::unique_ptr<TPixoranView> Target() {
  auto v = std::make_unique<TPixoranView>(nullptr);
  v->GetPXBitmap()->Allocate(1600, 1000, px24RGB);
  return v;
}

// The same layers, appended and set straight from the records.
void Peer(TPixoranView& Dest) {
  Dest.LockUpdate();
  for (int32_t i = 0; i < gSource->ObjectsCount(); ++i) {
    const TPXVObject& r = *gSource->GetObject(gSource->GetListObject(i));
    // A kind without a test of its own falls through to polyline, which is right while Prepare
    // makes just these five kinds.
    const TPXLayerKind kind = r.Kind == pxvkBox || r.Kind == pxvkEllipse ? pxlkShape
                              : r.Kind == pxvkLine                        ? pxlkLine
                              : r.Kind == pxvkText                        ? pxlkText
                                                                          : pxlkPolyline;
    TPXLayer* L = Dest.GetLayers(Dest.LayersAppend(kind, 0, 0, 0, 0, nullptr, false, false, false, false));
    // Both corners belong to the object, hence the + 1: X1 = 0 and X2 = 20 give a width of 21.
    // Here abs, and min below, accept the corners in either order.
    L->SetWidth(std::abs(r.X2 - r.X1) + 1);
    L->SetHeight(std::abs(r.Y2 - r.Y1) + 1);
    L->SetPosX(std::min(r.X1, r.X2));
    L->SetPosY(std::min(r.Y1, r.Y2));
    L->SetName(r.Name);
    L->SetTag(r.Tag);
    if (auto* s = dynamic_cast<TPXShapeLayer*>(L)) {
      s->SetBorderColor(r.PenColor);
      s->SetBorderWidth(r.PenWidth);
      s->SetFillColor(r.BrushStyle == 1 ? clNone : r.BrushColor);
      s->SetShape(r.Kind == pxvkBox ? pxshRectangle : pxshEllipse);
    } else if (auto* l = dynamic_cast<TPXLineLayer*>(L)) {
      l->SetAutoSize(false);
      l->SetLineColor(r.PenColor);
      l->SetLineWidth(r.PenWidth);
      // The angle of the direction from the second point to the first, in degrees and negated.
      // Object 2 runs from (2, 14) to (24, 26): atan2(-12, -22) is about -151.4 degrees, so the
      // layer gets 151.4.
      l->SetRotate(-std::atan2(double(r.Y1 - r.Y2), double(r.X1 - r.X2)) * 57.29577951308232);
      l->SetAutoSize(true);
    } else if (auto* t = dynamic_cast<TPXTextLayer*>(L)) {
      t->Font()->SetColor(r.PenColor);
      t->SetText(Utf16ToUtf8(*r.Text));
      t->SizeToFit(true);
    } else if (auto* p = dynamic_cast<TPXPolylineLayer*>(L)) {
      p->SetBorderColor(r.PenColor);
      p->ClearPoints();
      // Points are stored as thousandths of this rectangle: with Left = 100 and Right = 116, X =
      // 104 becomes 4 * 1000 / 16 = 250. A side without extent gives 0 instead of a division by
      // zero.
      const TRect& b = r.PolyBaseRect;
      for (const TPoint& q : r.PolyPoints)
        p->AddPoint(b.Right > b.Left ? (q.X - b.Left) * 1000 / (b.Right - b.Left) : 0,
                    b.Bottom > b.Top ? (q.Y - b.Top) * 1000 / (b.Bottom - b.Top) : 0, pxpbLayer, false);
    }
  }
  Dest.UnlockUpdate();
}

void BM_ObjectsToLayers(benchmark::State& state) {
  Prepare();
  double o = 0, p = 0;
  for (auto _ : state) {
    // Both views are built before the first clock reading, so allocating the pictures counts for
    // neither side.
    auto ours = Target(), peer = Target();
    auto a = BenchClock::now();
    CopyVectObjectsToView(gSource.get(), ours.get());
    const double t = BenchSeconds(a, BenchClock::now());
    a = BenchClock::now();
    Peer(*peer);
    p += BenchSeconds(a, BenchClock::now());
    o += t;
    state.SetIterationTime(t);
    if (ours->GetLayersCount() != peer->GetLayersCount()) state.SkipWithError("layer counts differ");
  }
  state.counters["ms"] = o / static_cast<double>(state.iterations()) * 1e3;
  state.counters["peer_ms"] = p / static_cast<double>(state.iterations()) * 1e3;
  state.counters["x_peer"] = o / p;
}

}  // namespace

BENCHMARK(BM_ObjectsToLayers)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return BenchViewMain(argc, argv, [] { gSource.reset(); });
}
