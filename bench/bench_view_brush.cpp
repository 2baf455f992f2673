// The image view's brush on a 4000 x 3000 picture in a 1920 x 1080 TPixoran; ratio = our time /
// the peer's, both on one thread.
//   view_brush_stroke: a whole stroke of a 50 x 50 solid round brush (press, 200 one-pixel moves,
//   release) through the tool's own calls, merged into the picture at the release (no undo
//   entry: the engine's undo is off, the peers keep none). QPainter
//   draws the same 200 ellipses into an ARGB32 stroke image and composes it over the picture
//   (a 32-bit QImage) once. Goal <= 2.
//   view_brush_step: one drag step through the toolkit's mouse events with the preview repaint
//   it causes, the stroke already 200 pixels long. pixman composes the same frame: the picture
//   at its place and the stroke over it, copied to a 32-bit surface. Goal <= 1.5.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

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
#include "proc/pixoranproc.h"
#include "view/tools/pixoranview_brush.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080, kPicW = 4000, kPicH = 3000, kBrush = 50, kMoves = 200;

struct Scene {
  std::unique_ptr<TForm> Form;
  TPixoran* View = nullptr;
  TPXBrushToolInteraction* Brush = nullptr;
  std::vector<uint32_t> Picture;  // pixman words of the picture
};

Scene& TheScene() {
  static Scene s = [] {
    Scene sc;
    sc.Form = std::make_unique<TForm>(nullptr);
    sc.View = ShowBenchView(*sc.Form, kW, kH);
    sc.View->GetPXBitmap()->AssignFrom(BenchGradientPicture(kPicW, kPicH, 7, 64, 48).get(), false);
    sc.View->SetZoom(100);
    sc.View->Update();
    sc.View->SetMouseInteractGeneral({miBrushTool});
    // The peers keep no undo copy of the picture.
    sc.View->Proc()->SetAutoUndo(false);
    sc.Brush = sc.View->GetBrushTool();
    sc.Brush->BrushWidth = sc.Brush->BrushHeight = kBrush;
    sc.Brush->BrushColor = clRed;
    sc.Picture = PixmanWords(sc.View->GetPXBitmap());
    ProcessPending();
    return sc;
  }();
  return s;
}

// QPainter's stroke: the ellipses into an ARGB32 image, then that image over the picture.
double QPainterStrokeSeconds(QImage& Picture, int32_t X, int32_t Y) {
  const auto a = BenchClock::now();
  QImage stroke(kMoves + kBrush + 1, kBrush + 1, QImage::Format_ARGB32_Premultiplied);
  stroke.fill(Qt::transparent);
  {
    QPainter p(&stroke);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 0, 0));
    for (int32_t i = 0; i <= kMoves; ++i) p.drawEllipse(i, 0, kBrush + 1, kBrush + 1);
  }
  {
    QPainter p(&Picture);
    p.drawImage(X - kBrush / 2, Y - kBrush / 2, stroke);
  }
  benchmark::ClobberMemory();
  return BenchSeconds(a, BenchClock::now());
}

void BM_BrushStroke(benchmark::State& state) {
  Scene& s = TheScene();
  TPixoranView* v = s.View;
  QImage picture(kPicW, kPicH, QImage::Format_RGB32);
  picture.fill(QColor(128, 128, 128));
  // Where the user paints: inside the view.
  const int32_t x0 = 500, y0 = 500;
  double ours = 0, theirs = 0, moves = 0, up = 0;
  for (auto _ : state) {
    const auto a = BenchClock::now();
    s.Brush->MouseDown(mbLeft, {}, x0, y0);
    const auto m = BenchClock::now();
    for (int32_t i = 1; i <= kMoves; ++i) s.Brush->MouseMove({ssLeft}, x0 + i, y0, true);
    const auto u = BenchClock::now();
    s.Brush->MouseUp(mbLeft, {}, x0 + kMoves, y0);
    benchmark::ClobberMemory();
    const auto e = BenchClock::now();
    const double o = BenchSeconds(a, e);
    moves += BenchSeconds(m, u);
    up += BenchSeconds(u, e);
    theirs += QPainterStrokeSeconds(picture, v->ClientToBitmapX(x0), v->ClientToBitmapY(y0));
    ours += o;
    state.SetIterationTime(o);
    ProcessPending();
  }
  state.counters["ms"] = ours / static_cast<double>(state.iterations()) * 1e3;
  state.counters["moves_ms"] = moves / static_cast<double>(state.iterations()) * 1e3;
  state.counters["release_ms"] = up / static_cast<double>(state.iterations()) * 1e3;
  state.counters["qpainter_ms"] = theirs / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ratio"] = ours / theirs;
}

// pixman's frame: the visible part of the picture, the stroke over it, copied to Surface.
double PixmanFrameSeconds(Scene& S, std::vector<uint32_t>& Stroke, int32_t StrokeW, int32_t StrokeH,
                          TPoint StrokeAt, std::vector<uint32_t>& Dest, std::vector<uint32_t>& Surface) {
  TPixoranView* v = S.View;
  pixman_image_t* pic = pixman_image_create_bits(PIXMAN_x8r8g8b8, kPicW, kPicH, S.Picture.data(), kPicW * 4);
  pixman_image_t* st = pixman_image_create_bits(PIXMAN_a8r8g8b8, StrokeW, StrokeH, Stroke.data(), StrokeW * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, Dest.data(), kW * 4);
  const int32_t sx = v->ClientToBitmapX(0), sy = v->ClientToBitmapY(0);
  const auto a = BenchClock::now();
  pixman_image_composite32(PIXMAN_OP_SRC, pic, nullptr, d, sx, sy, 0, 0, 0, 0, kW, kH);
  pixman_image_composite32(PIXMAN_OP_OVER, st, nullptr, d, 0, 0, 0, 0, StrokeAt.X - sx, StrokeAt.Y - sy, StrokeW,
                           StrokeH);
  std::memcpy(Surface.data(), Dest.data(), Surface.size() * 4);
  benchmark::ClobberMemory();
  const double t = BenchSeconds(a, BenchClock::now());
  for (pixman_image_t* i : {pic, st, d}) pixman_image_unref(i);
  return t;
}

void BM_BrushStep(benchmark::State& state) {
  Scene& s = TheScene();
  TPixoranView* v = s.View;
  const TPoint start = v->ClientToScreen(TPoint(kW / 2 - kMoves, kH / 2));
  SimulateMouse(TSimMouseAction::Move, mbLeft, start);
  SimulateMouse(TSimMouseAction::Press, mbLeft, start);
  ProcessPending();
  SimulateMouse(TSimMouseAction::Move, mbLeft, TPoint(start.X + kMoves, start.Y), {ssLeft});
  ProcessPending();
  TPXBitmap* stroke = s.Brush->StrokeBitmap.get();
  if (!stroke) {
    state.SkipWithError("no stroke");
    return;
  }
  std::vector<uint32_t> strokeWords = PixmanWords(stroke);
  std::vector<uint32_t> dest(static_cast<size_t>(kW) * kH), surface(dest.size());
  double ours = 0, theirs = 0;
  int32_t step = 0;
  for (auto _ : state) {
    const TPoint p(start.X + kMoves + ((++step & 1) ? 1 : 0), start.Y);
    const auto a = BenchClock::now();
    SimulateMouse(TSimMouseAction::Move, mbLeft, p, {ssLeft});
    ProcessPending();
    benchmark::ClobberMemory();
    const double o = BenchSeconds(a, BenchClock::now());
    theirs += PixmanFrameSeconds(s, strokeWords, stroke->Width(), stroke->Height(), s.Brush->StrokeOrigin, dest,
                                 surface);
    ours += o;
    state.SetIterationTime(o);
  }
  SimulateMouse(TSimMouseAction::Release, mbLeft, start);
  ProcessPending();
  BenchReportMeans(state, ours, theirs, "pixman");
}

BENCHMARK(BM_BrushStroke)->Name("view_brush_stroke")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrushStep)->Name("view_brush_step")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchViewMain(argc, argv, [] { TheScene().Form.reset(); });
}
