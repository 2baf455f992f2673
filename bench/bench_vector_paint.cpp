// A full repaint of 10,000 mixed vector objects (lines, boxes, ellipses, arcs, texts, polylines;
// a tenth of them half transparent) into a 1920 x 1080 24-bit buffer, against QPainter drawing
// the same shapes with the same pens, brushes, fonts and opacities into a 1920 x 1080 QImage in
// the same run, on the same thread. ratio = our time / QPainter's over the fastest call of each.
//   vector_paint_antialiased: objects antialiased, QPainter antialiased; goal <= 2.
//   vector_paint_drag: the drag mode (no antialiasing), QPainter without it; goal <= 1.5.
#include <benchmark/benchmark.h>

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPolygon>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "vector/pxvect.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080, kObjects = 10000;

// The form owns the view, so View is a plain pointer that is valid no longer than Form.
struct Scene {
  std::unique_ptr<TForm> Form;
  TPixoranVect* View = nullptr;
};

// The static is built on the first call and shared by both benchmarks, so a setting changed on the
// view by one of them has to be put back for the other.
Scene& TheScene() {
  static Scene s = [] {
    Scene sc;
    sc.Form = std::make_unique<TForm>(nullptr);
    sc.Form->SetClientWidth(320);
    sc.Form->SetClientHeight(240);
    sc.View = new TPixoranVect(sc.Form.get());  // owned by the form
    sc.View->SetParent(sc.Form.get());
    sc.View->SetBounds(0, 0, 320, 240);
    sc.View->ObjectsOnLayers = 0;
    TPXVObject* t = sc.View->GetObject(PXV_TEMPLATE);
    const TColor colours[] = {0x3070E0, 0x20A040, 0xE08020, 0x9040C0, 0x2090D0, 0x202020};
    const TPXVObjectKind kinds[] = {pxvkLine, pxvkBox, pxvkEllipse, pxvkArc, pxvkText, pxvkPolyline};
    for (int32_t i = 0; i < kObjects; ++i) {
      // The moduli leave room for the largest object: X2 is at most 1839 + 20 + 59 = 1918 and Y2
      // at most 1039 + 10 + 29 = 1078, both inside the buffer.
      const int32_t x = (i * 97) % (kW - 80), y = (i * 61) % (kH - 40);
      t->Kind = kinds[i % 6];
      t->X1 = x, t->Y1 = y, t->X2 = x + 20 + i % 60, t->Y2 = y + 10 + i % 30;
      t->PenColor = colours[i % 6];
      t->BrushColor = colours[(i + 2) % 6];
      t->BrushStyle = t->Kind == pxvkBox || t->Kind == pxvkEllipse ? 0 : 1;
      // Kind repeats every 6 objects and width every 3, so a kind keeps one width: lines and arcs
      // get 1, boxes and texts 2, ellipses and polylines 3.
      t->PenWidth = 1 + i % 3;
      // The value serves as alpha, 255 being opaque. Multiples of 10 are even, so the half
      // transparent objects are lines, ellipses and texts.
      t->Transparency = i % 10 == 0 ? 128 : 255;
      t->ArcStartAngle = 0.3;
      t->ArcEndAngle = 3.5;
      const int32_t h = sc.View->AddNewObject(false);
      if (t->Kind == pxvkText) {
        sc.View->SetObjText(h, u"Label " + std::u16string(1, char16_t(u'A' + i % 26)));
        // A negative lfHeight asks for a character height in pixels, which matches the 12 pixel
        // font that PaintPeer sets.
        sc.View->GetObject(h)->LogFont->lfHeight = -12;
      }
      if (t->Kind == pxvkPolyline) {
        sc.View->AddPolylinePoint(h, x, y);
        sc.View->AddPolylinePoint(h, x + 20 + i % 60, y + 5);
        sc.View->AddPolylinePoint(h, x + 10, y + 10 + i % 30);
        sc.View->AddPolylinePoint(h, x + 30, y + 2);
      }
    }
    return sc;
  }();
  return s;
}

// TColor keeps red in its lowest byte: 0x3070E0 gives red 0xE0, green 0x70 and blue 0x30.
QColor QtColor(TColor C, int32_t Alpha) {
  const auto c = static_cast<uint32_t>(C);
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), Alpha);
}

// QPainter's drawing of the same objects.
void PaintPeer(TPixoranVect* View, QImage& Image, bool Antialias) {
  QPainter p(&Image);
  p.setRenderHint(QPainter::Antialiasing, Antialias);
  p.setRenderHint(QPainter::TextAntialiasing, Antialias);
  QFont font("Liberation Sans");
  font.setPixelSize(12);
  p.setFont(font);
  for (int32_t i = 0; i < View->ObjectsCount(); ++i) {
    // Walking the list from 0 upwards puts later objects over earlier ones, which matters where
    // they overlap or are half transparent.
    const TPXVObject& o = *View->GetObject(View->GetListObject(i));
    p.setPen(QPen(QtColor(o.PenColor, o.Transparency), o.PenWidth));
    p.setBrush(o.BrushStyle == 0 ? QBrush(QtColor(o.BrushColor, o.Transparency)) : QBrush(Qt::NoBrush));
    // QRect takes a width and a height, and both corners are included, hence the + 1. The scene
    // always has X1 < X2 and Y1 < Y2, so no swap is needed.
    const QRect r(o.X1, o.Y1, o.X2 - o.X1 + 1, o.Y2 - o.Y1 + 1);
    switch (o.Kind) {
      case pxvkLine:
        p.drawLine(o.X1, o.Y1, o.X2, o.Y2);
        break;
      case pxvkBox:
        p.drawRect(r);
        break;
      case pxvkEllipse:
        p.drawEllipse(r);
        break;
      case pxvkArc:
        // QPainter wants a start and a span in sixteenths of a degree, while the records hold
        // radians: 0.3 becomes 275, and the span 3.5 - 0.3 = 3.2 becomes 2933.
        p.drawArc(r, int(o.ArcStartAngle * 180 / 3.14159265 * 16), int((o.ArcEndAngle - o.ArcStartAngle) * 180 / 3.14159265 * 16));
        break;
      case pxvkText:
        // Texts have BrushStyle 1 in this scene, so this draws an outline without a fill.
        p.drawRect(r);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdU16String(*o.Text));
        break;
      case pxvkPolyline: {
        QPolygon poly;
        for (const TPoint& q : o.PolyPoints) poly << QPoint(q.X, q.Y);
        p.drawPolyline(poly);
        break;
      }
      default:
        break;
    }
  }
}

void BM_VectorPaint(benchmark::State& state, bool Drag) {
  TPixoranVect* view = TheScene().View;
  view->FastMode = Drag ? 1 : 0;
  auto target = TPXBitmap::CreateAllocated(kW, kH, px24RGB);
  QImage peer(kW, kH, QImage::Format_RGB32);
  // Each call starts from a white buffer, as the peer's does. Without that, the half transparent
  // objects would build up from call to call.
  auto ours = [&] {
    target->Fill(double(clWhite));
    view->RenderObjects(true, target.get(), true, PXV_ALL, -1, false);
    benchmark::ClobberMemory();
  };
  auto theirs = [&] {
    peer.fill(Qt::white);
    PaintPeer(view, peer, !Drag);
    benchmark::ClobberMemory();
  };
  BenchCompareWarmed(state, "qpainter", ours, theirs);
  // The view outlives this run, so the antialiased mode is restored for whatever uses it next.
  view->FastMode = 0;
}

BENCHMARK_CAPTURE(BM_VectorPaint, vector_paint_antialiased, false)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VectorPaint, vector_paint_drag, true)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Dropping the form ends the view it owns, so View must not be used after this.
void Release() { TheScene().Form.reset(); }

}  // namespace

int main(int argc, char** argv) { return BenchViewMain(argc, argv, Release); }
