// One scroll step's redraw of both rulers of a 1920 x 1080 view (the layout and the full redraw
// of both strips: bands, labelled and minor ticks, five guides each plus the mouse line) against
// QPainter drawing the same bands, ticks, labels (same font, turned on the vertical strip) and
// grip polygons (antialiased) into two 24-bit images of the strips' sizes, in the same run, on
// the same thread. ratio = our time / QPainter's over the fastest call of each; goal <= 2.
#include <benchmark/benchmark.h>

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPolygon>

#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "core/hypxutils_text.h"
#include "view/pxxRulers.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080, kPicW = 4000, kPicH = 3000;

struct Scene {
  std::unique_ptr<TForm> Form;
  TPixoran* View = nullptr;
};

Scene& TheScene() {
  static Scene s = [] {
    Scene sc;
    sc.Form = std::make_unique<TForm>(nullptr);
    sc.View = ShowBenchView(*sc.Form, kW, kH);
    std::unique_ptr<TPXBitmap> picture = BenchGradientPicture(kPicW, kPicH, 7, 64, 48);
    sc.View->GetPXBitmap()->AssignFrom(picture.get(), false);
    sc.View->SetShowRulers({rdHorizontal, rdVertical});
    sc.View->Update();
    for (TPXRuler* r : {sc.View->Rulers()->HorzRuler(), sc.View->Rulers()->VertRuler()}) {
      r->SetGripCount(6);
      for (int32_t i = 1; i < 6; ++i) r->SetGripPos(i, 150.0 * i);
    }
    sc.View->Rulers()->HorzRuler()->SetGripPos(0, 500);
    sc.View->Rulers()->VertRuler()->SetGripPos(0, 300);
    ProcessPending();
    return sc;
  }();
  return s;
}

QColor QtColor(TColor C) {
  const auto c = static_cast<uint32_t>(ColorToRGB(C));
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// QPainter's drawing of one strip as ours lays it out (same band sizes, steps, labels, grips).
void QtStrip(QImage& Image, TPXRuler* R, const QFont& Font) {
  const bool horz = R->Direction() == rdHorizontal;
  const int32_t L = R->Length(), T = R->Thickness(), q = R->TicksBandSize();
  const auto rect = [&](int32_t A0, int32_t C0, int32_t A1, int32_t C1) {
    return horz ? QRect(A0, C0, A1 - A0, C1 - C0) : QRect(C0, A0, C1 - C0, A1 - A0);
  };
  const auto pt = [&](int32_t A, int32_t C) { return horz ? QPoint(A, C) : QPoint(C, A); };
  QPainter p(&Image);
  p.fillRect(rect(0, q, L, T), QtColor(clBtnFace));
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QtColor(clWindowFrame));
  for (int32_t i = 0; i < R->GripCount(); ++i) {
    const std::vector<TPoint> pts = R->GripPoints(i);
    if (pts.empty()) continue;
    p.setBrush(QtColor(R->GetGripColor(i)));
    QPolygon poly;
    for (const TPoint& t : pts) poly << QPoint(t.X, t.Y);
    if (pts.size() == 2) p.drawLine(poly[0], poly[1]);
    else p.drawPolygon(poly);
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(rect(0, 0, L, q), QtColor(clBtnShadow));
  p.setFont(Font);
  p.setPen(QColor(0, 0, 0));
  const double scale = R->Scale(), viewMin = R->ViewMin();
  const double major = R->LabelStep(), minor = R->MinorStep * (major / R->MajorStep);
  for (const auto& [step, div, labels] : {std::tuple{major, 2, true}, std::tuple{minor, 4, false}}) {
    const int64_t n = static_cast<int64_t>(L / scale / step) + 2;
    const double start = step * Trunc(viewMin / step);
    for (int64_t k = 0; k < n; ++k) {
      const double v = start + k * step;
      const int32_t m = Round32((v - viewMin) * scale);
      p.drawLine(pt(m, q - 1), pt(m, q - q / div + 1));
      if (!labels) continue;
      const QString text = QString::fromStdString(FloatToTextDecimals(2, true, v));
      const int32_t w = p.fontMetrics().horizontalAdvance(text);
      if (horz) {
        if (m - w / 2 > 0) p.drawText(m - w / 2, p.fontMetrics().ascent(), text);
      } else if (m + w / 2 - w > 0) {
        p.save();
        p.translate(p.fontMetrics().ascent(), m + w / 2);
        p.rotate(-90);
        p.drawText(0, 0, text);
        p.restore();
      }
    }
  }
  p.setPen(QtColor(clBtnShadow));
  if (horz) p.drawLine(0, T - 1, L - 1, T - 1);
  else p.drawLine(T - 1, 0, T - 1, L - 1);
}

void BM_ViewRulers(benchmark::State& state) {
  Scene& s = TheScene();
  TPixoranView* v = s.View;
  v->SetZoom(100);
  TPXRuler* h = v->Rulers()->HorzRuler();
  TPXRuler* r = v->Rulers()->VertRuler();
  QImage hi(h->Strip()->Width(), h->Strip()->Height(), QImage::Format_RGB888);
  QImage vi(r->Strip()->Width(), r->Strip()->Height(), QImage::Format_RGB888);
  QFont font(QString::fromStdString(h->Font()->Name()));
  font.setPixelSize(std::abs(h->Font()->Height()));
  OursAndPeerTimes times;
  int32_t step = 1;
  for (auto _ : state) {
    // One scroll step; the view lays its rulers out again, as each of its view changes does.
    step = -step;
    v->SetViewX(v->ViewX() + step + (v->ViewX() == 0 ? 2 : 0));
    const auto a = BenchClock::now();
    v->Rulers()->LayoutRulers(false);
    benchmark::ClobberMemory();
    const auto b = BenchClock::now();
    QtStrip(hi, h, font);
    QtStrip(vi, r, font);
    benchmark::ClobberMemory();
    const auto c = BenchClock::now();
    times.Add(0, BenchSeconds(a, b), BenchSeconds(a, c));
    state.SetIterationTime(BenchSeconds(a, b));
  }
  times.Report(state, "qpainter");
}

BENCHMARK(BM_ViewRulers)->Name("view_rulers")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchViewMain(argc, argv, [] { TheScene().Form.reset(); });
}
