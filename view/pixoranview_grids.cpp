// The view's grid overlays (the pixel grid on the composed picture, the guide lines and the
// ruler guides on the window) and the version stamp. The grids use the settings' grid pen (pmNot
// by default, so a second drawing restores the pixels); every line whose number is a multiple of
// FGridMajorLineEvery (when above 1) takes the other pen mode.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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

// A pen mode applied straight to 24-bit pixels (blue, green, red), for the modes a grid uses.
struct TPixelOp {
  TPenMode Mode = pmNot;
  uint8_t C[3] = {0, 0, 0};  // the pen colour, blue first
  static bool Supported(TPenMode M) { return M == pmNot || M == pmCopy || M == pmNotCopy || M == pmXor; }
  void Apply(uint8_t* P) const {
    for (int32_t k = 0; k < 3; ++k) {
      switch (Mode) {
        case pmNot: P[k] = static_cast<uint8_t>(~P[k]); break;
        case pmCopy: P[k] = C[k]; break;
        case pmNotCopy: P[k] = static_cast<uint8_t>(~C[k]); break;
        default: P[k] ^= C[k]; break;
      }
    }
  }
};

}  // namespace

void TPixoranView::DrawPixelGrid(TBitmap* Composed) {
  if (!Composed || FDisplayGridKind != pxdgPixelGrid) return;
  if (!LayerList().IsCurrentValid()) return;
  TPXLayer* layer = LayerList().At(LayerList().Current);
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
  // Line i lies at rnd(Origin + i * Scale) for i = From .. To: the client rectangle spread over
  // the whole bitmap, or, when the last paint drew only a part of the bitmap (the client
  // rectangle then holds that part alone), that part's source and destination, so that the
  // lines stay on the borders of the pixels as drawn.
  const TPXDrawRect src = layer->DrawSourceRect(), dst = layer->DrawDestRect();
  const auto lines = [](double Origin, double Scale, int32_t From, int32_t To, int32_t Limit) {
    std::vector<std::pair<int32_t, int32_t>> out;  // (client position, line number)
    if (!(Scale > 0)) return out;
    // Only the lines that cross the picture cost.
    const int32_t first = std::max(From, static_cast<int32_t>(std::max(std::floor((-1.0 - Origin) / Scale) - 1, -1e9)));
    for (int32_t i = first; i <= To; ++i) {
      const int32_t p = Round32(Origin + i * Scale);
      if (p >= Limit) break;
      if (p >= 0) out.emplace_back(p, i);
    }
    return out;
  };
  const auto axis = [&](int32_t Bitmap, int32_t ClientPos, int32_t ClientSize, int32_t SrcPos, int32_t SrcSize,
                        int32_t DstPos, int32_t DstSize, int32_t Limit) {
    if (SrcSize > 0 && DstSize > 0 && (SrcPos > 0 || SrcSize < Bitmap)) {
      const double scale = double(DstSize) / SrcSize;
      return lines(DstPos - SrcPos * scale, scale, SrcPos, SrcPos + SrcSize, Limit);
    }
    return lines(ClientPos, double(ClientSize) / Bitmap, 0, Bitmap, Limit);
  };
  const std::vector<std::pair<int32_t, int32_t>> columns =
      axis(bw, r.Left, r.Width(), src.X, src.Width, dst.X, dst.Width, cw);
  const std::vector<std::pair<int32_t, int32_t>> rows =
      axis(bh, r.Top, r.Height(), src.Y, src.Height, dst.Y, dst.Height, ch);
  const int32_t y1 = std::max(r.Top, 0), y2 = std::min(r.Bottom, ch);
  const int32_t x1 = std::max(r.Left, 0), x2 = std::min(r.Right, cw);
  const TPen* pen = c->Pen();
  if (Composed->PixelFormat() == pf24bit && pen->Style() == psSolid && pen->Width() <= 1 &&
      TPixelOp::Supported(normal) && TPixelOp::Supported(major)) {
    // Straight on the pixels, row by row, with what the pen would draw: the vertical lines of a
    // row first, then the row's horizontal line.
    TPixelOp ops[2];
    const TColorRef rgb = ColorToRGB(pen->Color());
    for (TPixelOp& op : ops) op.C[0] = (rgb >> 16) & 255, op.C[1] = (rgb >> 8) & 255, op.C[2] = rgb & 255;
    ops[0].Mode = normal;
    ops[1].Mode = major;
    const auto opOf = [&](int32_t N) -> const TPixelOp& { return ops[LineMode(N, normal, major) == normal ? 0 : 1]; };
    size_t nextRow = 0;
    const int32_t first = rows.empty() ? y1 : std::min(y1, rows.front().first);
    const int32_t last = rows.empty() ? y2 : std::max(y2, rows.back().first + 1);
    for (int32_t y = first; y < last; ++y) {
      uint8_t* row = static_cast<uint8_t*>(Composed->ScanLine(y));
      if (y >= y1 && y < y2)
        for (const auto& [x, i] : columns) opOf(i).Apply(row + 3 * x);
      while (nextRow < rows.size() && rows[nextRow].first < y) ++nextRow;
      for (size_t k = nextRow; k < rows.size() && rows[k].first == y; ++k) {
        const TPixelOp& op = opOf(rows[k].second);
        for (int32_t x = x1; x < x2; ++x) op.Apply(row + 3 * x);
      }
    }
  } else {
    for (const auto& [x, i] : columns)
      if (y2 > y1) Line(c, LineMode(i, normal, major), x, y1, x, y2);
    for (const auto& [y, j] : rows)
      if (x2 > x1) Line(c, LineMode(j, normal, major), x1, y, x2, y);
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
