// The selection outline of the image view: marching dashes of four pixels in each colour that
// advance one pixel per timer tick, grips, the centre cross and the cell grid, drawn straight on
// the view's canvas; and the filled or outer-marked selection on the composed picture.
#include <algorithm>
#include <cmath>

#include "core/pxcanvas.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps_mask.h"
#include "platform/rtl/SysUtils.h"
#include "view/pixoranview.h"

// Every pixel of the line from (X1, Y1) to (X2, Y2), the end excluded, in the dash colours.
void TPXViewSelection::DrawOutlineSegment(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  TPXVectorizedSelection* s = Polygons.get();
  if (!s->PixelData || !s->OutlineCanvas) return;
  TCanvas* canvas = s->OutlineCanvas;
  const int32_t dx = std::abs(X2 - X1), dy = -std::abs(Y2 - Y1);
  const int32_t sx = X1 < X2 ? 1 : -1, sy = Y1 < Y2 ? 1 : -1;
  // A line far outside the window is cut to a walk that stays bounded.
  const int64_t steps = std::max<int64_t>(dx, -int64_t{dy});
  if (steps > 1 << 24) return;
  int32_t err = dx + dy, x = X1, y = Y1;
  while (x != X2 || y != Y2) {
    TColor c;
    if (s->DashCounter <= 3) {
      c = s->OutlineColor1;
    } else if (s->DashCounter <= 6) {
      c = s->OutlineColor2;
    } else {
      c = s->OutlineColor2;
      s->DashCounter = -1;
    }
    ++s->DashCounter;
    canvas->SetPixels(x, y, c);
    const int32_t e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

void TPXViewSelection::DrawSelectionOutline(TObject* Sender, bool CheckLock) {
  if (!FView.HasParentWindow() || !SelectionShown) return;
  TPXVectorizedSelection* s = Polygons.get();
  bool animate = false;
  const bool shaping = FView.DrawingRect || FView.PolygonOpen || FView.DrawingEllipse || FView.SelGrip != 0;
  const bool tick = Sender && Sender == AntsTimer;
  if (s->Visible) {
    animate = s->Animated;
    const bool step = animate && tick && !shaping && FView.SelMoving < 0;
    if (step) {
      s->AntsPhase = (s->AntsPhase + 1) % 10;
      ++FView.MaskAntsPhase;
    }
    TCanvas* canvas = FView.Canvas();
    const TRect clip = canvas->ClipRect();
    // A tick that does not move the dashes has nothing new to draw (and would draw over the
    // rubber line of an open polygon, which is taken away again by drawing it once more).
    const bool skip = clip.IsEmpty() || FView.FPaintLockCount != 0 || (CheckLock && canvas->LockCount() > 0) ||
                      FView.OutlineSuppressed || (tick && !step);
    if (!skip) {
      const bool rect = s->IsRectangle();
      const bool boxGrips = rect ? SelRectSideGrips : BoxGripsWanted();
      // A step of the dashes finds the grips on the window already and redraws only the outline
      // (over every pixel of it): antialiased grips drawn over themselves would darken their edges.
      const bool dashStep = tick;
      if (s->Sizeable && (boxGrips || rect) && !shaping && FView.SelMoving == -1 && s->PointCount > 0 && !dashStep) {
        TPXCanvas pc(canvas, true, true);
        pc.Brush()->SetStyle(SelGripBrushStyle);
        pc.Brush()->SetColor(SelGripBrushColor);
        pc.Pen()->SetColor(SelGripPenColor);
        const int32_t g = SelGripSize;
        const auto grip = [&](int32_t X, int32_t Y) {
          if (SelGripShape == 0) pc.Rectangle(X - g, Y - g, X + g, Y + g);
          else pc.Ellipse(X - g, Y - g, X + g, Y + g);
        };
        int32_t minX = 10000000, minY = 10000000, maxX = -1000000, maxY = -1000000;
        for (int32_t i = 0; i < s->PointCount; ++i) {
          const TPoint p = s->Points[static_cast<size_t>(i)];
          if (IsPolygonSeparator(p)) continue;
          const int32_t cx = FView.BitmapToClientX(p.X, true), cy = FView.BitmapToClientY(p.Y, true);
          minX = std::min(minX, cx), minY = std::min(minY, cy);
          maxX = std::max(maxX, cx), maxY = std::max(maxY, cy);
          if (rect) grip(cx, cy);
        }
        if (boxGrips) {
          const int32_t mx = (minX + maxX) / 2, my = (minY + maxY) / 2;
          grip(mx, minY);
          grip(minX, my);
          grip(maxX, my);
          grip(mx, maxY);
        }
        FView.DrawSelectionGrid(minX, minY, maxX, maxY);
      }
      if (!Mask->IsEmpty() && FView.SelGrip == 0 && !FView.DrawingRect && !FView.DrawingEllipse && !FView.PolygonOpen &&
          !FView.MovedRectSelection) {
        // The mask draws its own outline over the current layer's place.
        if (!(FView.Painter().FastDrawDelayCount > 0 && DelayMaskOutline)) {
          const uint32_t t0 = FView.TickCounter ? FView.TickCounter() : GetTickCount();
          // The current layer's geometry: its client rectangle.
          const int32_t x0 = FView.BitmapToClientX(0, true), y0 = FView.BitmapToClientY(0, true);
          const int32_t x1 = FView.BitmapToClientX(Mask->Width(), true);
          const int32_t y1 = FView.BitmapToClientY(Mask->Height(), true);
          TRect drawn{0, 0, 0, 0};
          Mask->DrawOutline(canvas, x0, y0, x1 - x0, y1 - y0, 0, 0, Mask->Width(), Mask->Height(),
                            FView.MaskAntsPhase, OutlineColor1, OutlineColor2, &drawn);
          FView.SelClientRect = drawn;
          const uint32_t spent = (FView.TickCounter ? FView.TickCounter() : GetTickCount()) - t0;
          if (AntsTiming < 0 && AntsTimer && (FView.Owner() || FView.HasParentWindow()))
            AntsTimer->SetInterval(static_cast<uint32_t>(
                std::max<int64_t>(210, static_cast<int64_t>(spent) * 100 / -int64_t{AntsTiming})));
        }
      } else if (!s->IsEmpty()) {
        s->DashCounter = s->AntsPhase;
        const auto fire = [&](int32_t Polygon, int32_t Point, int32_t X, int32_t Y) {
          if (FView.OnDrawPolygon) FView.OnDrawPolygon(&FView, Polygon, Point, canvas, X, Y);
        };
        if (rect) {
          const int32_t p = FView.BitmapToClientX(s->Points[0].X, true);
          const int32_t q = FView.BitmapToClientY(s->Points[0].Y, true);
          const int32_t r = FView.BitmapToClientX(s->Points[2].X, true) - 1;
          const int32_t t = FView.BitmapToClientY(s->Points[2].Y, true) - 1;
          FView.SelClientRect = TRect(p, q, r, t);
          DrawOutlineSegment(p, q, r, q);
          fire(0, 1, r, q);
          DrawOutlineSegment(r, q, r, t);
          fire(0, 2, r, t);
          DrawOutlineSegment(r, t, p, t);
          fire(0, 3, p, t);
          DrawOutlineSegment(p, q, p, t);
          if (FView.DrawingRect || FView.MovedRectSelection) FView.DrawSelectionGrid(p, q, r, t);
          fire(0, 0, p, q);
        } else {
          int32_t polygon = 0, first = 0;
          const auto client = [&](int32_t I) {
            const TPoint pt = s->Points[static_cast<size_t>(I)];
            return TPoint{FView.BitmapToClientX(pt.X, true), FView.BitmapToClientY(pt.Y, true)};
          };
          for (int32_t i = 1; i < s->PointCount; ++i) {
            const TPoint cur = s->Points[static_cast<size_t>(i)];
            if (IsPolygonSeparator(cur)) {
              const TPoint a = client(i - 1), b = client(first);
              DrawOutlineSegment(a.X, a.Y, b.X, b.Y);
              fire(polygon, i - 1, a.X, a.Y);
              ++polygon;
              first = i + 1;
              ++i;  // the next sub-polygon starts after the separator
              continue;
            }
            const TPoint a = client(i - 1), b = client(i);
            DrawOutlineSegment(a.X, a.Y, b.X, b.Y);
            fire(polygon, i - 1, a.X, a.Y);
          }
          if (!FView.PolygonOpen && first < s->PointCount) {
            const TPoint a = client(s->PointCount - 1), b = client(first);
            DrawOutlineSegment(a.X, a.Y, b.X, b.Y);
          }
        }
        const int32_t cl = FView.BitmapToClientX(s->X1, true), ct = FView.BitmapToClientY(s->Y1, true);
        const int32_t cr = FView.BitmapToClientX(s->X2, true), cb = FView.BitmapToClientY(s->Y2, true);
        if (s->ShowCenter && s->PointCount > 1 && cr - cl > 0 && cb - ct > 0) {
          const int32_t cx = (cl + cr) / 2, cy = (ct + cb) / 2;
          DrawOutlineSegment(cx - 11, cy, cx + 11, cy);
          DrawOutlineSegment(cx, cy - 11, cx, cy + 11);
        }
      }
    }
  }
  if (AntsTimer && (FView.Owner() || FView.HasParentWindow())) {
    TPXViewPainter& painter = FView.Painter();
    AntsTimer->SetEnabled(painter.FilterDelayCount > 0 || painter.FastDrawDelayCount > 0 || animate);
    // The delays count timer ticks only, so that a repaint neither shortens them nor recomposes.
    if (tick) {
      if (painter.FilterDelayCount > 0 && --painter.FilterDelayCount == 0) FView.Update();
      // A mask outline left out while the fast drawing ran is shown now that it has ended.
      if (painter.FastDrawDelayCount > 0 && --painter.FastDrawDelayCount == 0 && DelayMaskOutline && s->Visible &&
          !Mask->IsEmpty())
        MarkingChanged();
    }
  }
}

void TPXViewSelection::DrawSelectionGrid(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (SelGridColumns <= 1 && SelGridRows <= 1) return;
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  TCanvas* c = FView.Canvas();
  c->Pen()->SetColor(GlobalSettingsInstance()->FPixelGridColor);
  c->Pen()->SetMode(pmCopy);
  c->Pen()->SetStyle(psSolid);
  for (int32_t i = 1; i < SelGridRows; ++i) {
    const int32_t y = Y1 + Trunc32(static_cast<double>(i) * (Y2 - Y1) / SelGridRows);
    c->MoveTo(X1, y);
    c->LineTo(X2, y);
  }
  for (int32_t i = 1; i < SelGridColumns; ++i) {
    const int32_t x = X1 + Trunc32(static_cast<double>(i) * (X2 - X1) / SelGridColumns);
    c->MoveTo(x, Y1);
    c->LineTo(x, Y2);
  }
}

void TPXViewSelection::DrawSelectionFill(TBitmap* Composed) {
  if (!Composed || !SelectionShown || !Polygons->Visible || !Present || Mask->IsEmpty()) return;
  const bool filled = FView.FSelectionOptions.Contains(pxsoFilled);
  const bool outer = FView.FSelectionOptions.Contains(pxsoMarkOuter);
  if (!filled && !outer) return;
  if (!FView.LayerList().IsCurrentValid()) return;
  const TRect r = FView.LayerList().At(FView.LayerList().Current)->ClientRect();
  if (r.IsEmpty()) return;
  if (filled)
    Mask->DrawXor(Composed->Canvas(), r.Left, r.Top, r.Width(), r.Height(), 0, 0, Mask->Width(),
                  Mask->Height());
  if (outer)
    Mask->PaintOutside(Composed, r.Left, r.Top, r.Width(), r.Height(), 0, 0, Mask->Width(), Mask->Height(),
                       -1, 0xFFFFFF);
}
