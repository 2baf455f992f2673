// The view's grid overlays (the pixel grid on the composed picture, the guide lines and the
// ruler guides on the window) and the version stamp. The grids use the settings' grid pen (pmNot
// by default, so a second drawing restores the pixels); every line whose number is a multiple of
// FGridMajorLineEvery (when above 1) takes the other pen mode.
#include <algorithm>
#include <cmath>

#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "view/pixoranview.h"
#include "view/pxxRulers.h"

namespace {

// Sets the grid pen on Canvas and answers the two modes: the pen's own and the major lines'.
void UseGridPen(TCanvas* Canvas, TPenMode& Normal, TPenMode& Major) {
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  if (s->FGridPen) Canvas->Pen()->Assign(s->FGridPen.get());
  else Canvas->Pen()->SetMode(pmNot), Canvas->Pen()->SetStyle(psSolid), Canvas->Pen()->SetWidth(1);
  Normal = Canvas->Pen()->Mode();
  Major = Normal == pmCopy ? pmNotCopy : pmCopy;
}

// The pen mode of line number I.
TPenMode LineMode(int64_t I, TPenMode Normal, TPenMode Major) {
  const int32_t every = GlobalSettingsInstance()->FGridMajorLineEvery;
  return every > 1 && I % every == 0 ? Major : Normal;
}

void Line(TCanvas* Canvas, TPenMode Mode, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  Canvas->Pen()->SetMode(Mode);
  Canvas->MoveTo(X1, Y1);
  Canvas->LineTo(X2, Y2);
}

}  // namespace

void TPixoranView::DrawPixelGrid(TBitmap* Composed) {
  if (!Composed || FDisplayGridKind != pxdgPixelGrid) return;
  if (FLayersCurrent < 0 || FLayersCurrent >= GetLayersCount()) return;
  TPXLayer* layer = FLayers[static_cast<size_t>(FLayersCurrent)].get();
  const int32_t minZoom = GlobalSettingsInstance()->FPixelGridMinZoom;
  if (!layer->Visible() || (FZoomX < minZoom && FZoomY < minZoom)) return;
  if (FExtentWidth <= 1 && FExtentHeight <= 1) return;
  const int32_t bw = GetCurrentImageWidth(), bh = GetCurrentImageHeight();
  if (bw <= 0 || bh <= 0) return;  // an empty layer has no pixel borders
  const TRect r = layer->ClientRect();
  if (r.IsEmpty()) return;
  TCanvas* c = Composed->Canvas();
  TPenMode normal, major;
  UseGridPen(c, normal, major);
  const TPenMode saved = normal;
  // Only the lines that cross the picture cost: the others are skipped, and each line is cut
  // to the picture's height or width.
  const int32_t cw = Composed->Width(), ch = Composed->Height();
  const double sx = double(r.Width()) / bw, sy = double(r.Height()) / bh;
  const int32_t y1 = std::max(r.Top, -1), y2 = std::min(r.Bottom, ch + 1);
  const int32_t firstI = std::max(0, static_cast<int32_t>(std::floor((-1.0 - r.Left) / sx)) - 1);
  for (int32_t i = firstI; i <= bw; ++i) {
    const int32_t x = Round32(i * sx + r.Left);
    if (x >= cw) break;
    if (x < 0 || y2 <= y1) continue;
    Line(c, LineMode(i, normal, major), x, y1, x, y2);
  }
  const int32_t x1 = std::max(r.Left, -1), x2 = std::min(r.Right, cw + 1);
  const int32_t firstJ = std::max(0, static_cast<int32_t>(std::floor((-1.0 - r.Top) / sy)) - 1);
  for (int32_t j = firstJ; j <= bh; ++j) {
    const int32_t y = Round32(j * sy + r.Top);
    if (y >= ch) break;
    if (y < 0 || x2 <= x1) continue;
    Line(c, LineMode(j, normal, major), x1, y, x2, y);
  }
  c->Pen()->SetMode(saved);
}

void TPixoranView::DrawGridGuides(TCanvas* Canvas) {
  const double g = GlobalSettingsInstance()->FGridCellSize;
  const int32_t dw = GetDisplayWidth(), dh = GetDisplayHeight();
  const int32_t vw = FVisibleWidth, vh = FVisibleHeight;
  // A picture or display under a pixel has no cells.
  if (dw <= 0 || dh <= 0 || vw <= 0 || vh <= 0 || !(g > 0)) return;
  const int32_t ny0 = Round32(g * vh / dh);
  const int32_t ny = std::max(ny0, 1);
  const int32_t n = std::max({ny0, Round32(g * vw / dw), 1});
  int32_t nx = dw >= dh ? Round32(double(n) * vw / vh) : n;
  // Never more lines than pixels to draw them on.
  nx = std::min(nx, vw);
  const int32_t nyDrawn = std::min(ny, vh);
  TPenMode normal, major;
  UseGridPen(Canvas, normal, major);
  for (int32_t i = 1; i <= nx; ++i) {
    const int32_t x = Round32(double(vw) / (nx + 1) * i) + FOffsetX;
    Line(Canvas, LineMode(i, normal, major), x, FOffsetY, x, FOffsetY + vh);
  }
  for (int32_t j = 1; j <= nyDrawn; ++j) {
    const int32_t y = Round32(double(j) * vh / (ny + 1)) + FOffsetY;
    Line(Canvas, LineMode(j, normal, major), FOffsetX, y, FOffsetX + vw, y);
  }
  Canvas->Pen()->SetMode(normal);
}

void TPixoranView::DrawRulerGuides(TCanvas* Canvas) {
  if (!FRulers) return;
  TPXRuler* hr = FRulers->HorzRuler();
  TPXRuler* vr = FRulers->VertRuler();
  int32_t L, T, R, B;
  GetRulerMargins(L, T, R, B);
  const int32_t dw = GetDisplayWidth(), dh = GetDisplayHeight();
  const double major = hr->MajorStep;
  const int32_t spacing = hr->MinLabelSpacing;
  const bool outside = hr->ShowOutside;
  const int32_t bw = FMainBitmap ? FMainBitmap->Width() : 0, bh = FMainBitmap ? FMainBitmap->Height() : 0;
  TPenMode normal, major2;
  UseGridPen(Canvas, normal, major2);
  for (TPXRuler* r : {vr, hr}) {
    const double scale = r->Scale(), viewMin = r->ViewMin();
    // Only a step of at least a pixel over a positive, finite scale gives lines.
    if (!(major > 0) || !std::isfinite(major) || !(scale > 0) || !std::isfinite(scale) || major * scale < 1) continue;
    double s = major;
    while (spacing > 0 && std::max(1, Round32(scale * s)) < spacing) s *= 2;
    const bool vertical = r == vr;
    const int32_t length = vertical ? dh : dw;
    const int64_t n = static_cast<int64_t>(Trunc(length / scale / s)) + 2;
    const double start = s * Trunc(viewMin / s);
    for (int64_t k = 0; k < n; ++k) {
      const double v = start + k * s;
      const int32_t p = Round32(scale * (v - viewMin));
      const TPenMode mode = LineMode(k + 1, normal, major2);
      if (vertical) {
        const int32_t y = r->Reversed ? dh - B - p : T + p;
        if (y > T && ((v >= 0 && v <= bh) || outside)) Line(Canvas, mode, L, y, dw - R, y);
      } else {
        const int32_t x = r->Reversed ? dw - R - p : L + p;
        if (x > L && ((v >= 0 && v <= bw) || outside)) Line(Canvas, mode, x, T, x, dh - B);
      }
    }
  }
  Canvas->Pen()->SetMode(normal);
}

void TPixoranView::DrawVersionStamp(TCanvas* Canvas) {
  int32_t L, T, R, B;
  GetRulerMargins(L, T, R, B);
  Canvas->Font()->SetName("Arial");
  Canvas->Font()->SetHeight(13);
  Canvas->Font()->SetColor(clBlack);
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(clWhite);
  const std::string text = std::string("Pixoran Version ") + PixoranViewVersion + " - " + std::to_string(21) + "/" +
                           std::to_string(11) + "/" + std::to_string(2019);
  const TSize size = Canvas->TextExtent(text);
  Canvas->TextOut(GetDisplayWidth() - R - size.cx, GetDisplayHeight() - B - size.cy, text);
}
