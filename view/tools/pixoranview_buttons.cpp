// The on-view buttons and the view's ShowButtons and OnButtonClick, which live in the tool.
#include "view/tools/pixoranview_buttons.h"

#include <cmath>

#include "core/pxcanvas.h"
#include "core/pxwords.h"

// Draws page chevrons and a zoom glyph over the picture and turns clicks on them into page seeks
// and zoom changes. Geometry works out the layout afresh from the view's present size and margins,
// and HitTest, MouseMove and PaintToCanvas all use it, so the picture and its hot areas move
// together. MouseMove keeps the result of HitTest in HotButton, which the paint reads when
// AutoHide is set. MouseDown offers a click to the OnButtonClick handler before it acts itself.
// The view's own accessors at the end look the tool up in FTools and do without it when there is
// none.
TPXButtonInteraction::TGeometry TPXButtonInteraction::Geometry() {
  TPixoranView* v = View();
  TGeometry g{};
  g.W = v->GetDisplayWidth();
  g.H = v->GetDisplayHeight();
  // A framed background style keeps a margin round the picture.
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  int32_t mx = 0, my = 0;
  switch (v->BackgroundStyle()) {
    case pxbsCropped: mx = settings->FEdgeWidth, my = settings->FEdgeHeight; break;
    case pxbsCropShadow: mx = my = 5; break;
    case pxbsSoftShadow: mx = my = 9; break;
    default: break;
  }
  // Plus the rulers' margins.
  int32_t rl, rt, rr, rb;
  v->GetRulerMargins(rl, rt, rr, rb);
  g.Lm = mx + rl, g.Rm = mx + rr;
  g.Tm = my + rt, g.Bm = my + rb;
  g.s = ButtonSize;
  g.m = ButtonMargin;
  g.h = g.s / 2;
  // Top of a chevron two button sizes high, centred between the top and bottom margins: with H
  // 600, no margins and s 20 it is 280.
  g.q = (g.H - g.Tm - g.Bm - 2 * g.s) / 2 + g.Tm;
  g.xr = g.W - g.Rm - g.m;
  g.yb = g.H - g.Bm - g.m;
  return g;
}

bool TPXButtonInteraction::IsZoomInShown() {
  const bool in = ShowButtons.Contains(pxbtZoomIn), out = ShowButtons.Contains(pxbtZoomOut);
  // With one zoom button allowed, or none, there is no choice to make: the answer is whether
  // zoom-in is in the set.
  if (!(in && out)) return in;
  TPixoranView* v = View();
  const double zoom = std::nearbyint(v->ZoomX());
  const double fit = std::nearbyint(v->GetFitZoom());
  // Both zooms are compared rounded, so 39.8 counts as a fit of 40.2. At the fit the glyph leads
  // towards 100 %: zoom-in at a fit of 40, zoom-out at a fit of 250.
  if (zoom == fit) return v->ZoomX() < 100;
  return v->ZoomX() < v->GetFitZoom();
}

int32_t TPXButtonInteraction::HitTest(int32_t X, int32_t Y) {
  const TGeometry g = Geometry();
  // The page buttons answer over the full height of their edge strip, not just on the chevron:
  // with no margins, size 20 and margin 40, any X below 70.
  if (ShowButtons.Contains(pxbtPrevious) && X < g.Lm + g.m + g.s + g.h) return static_cast<int32_t>(pxbtPrevious);
  // Tested before the next button, because this corner lies inside that button's strip and would
  // otherwise be taken by it.
  if ((ShowButtons.Contains(pxbtZoomIn) || ShowButtons.Contains(pxbtZoomOut)) && X > g.W - g.Rm - g.m - g.s - g.h &&
      Y > g.H - g.Bm - g.m - g.s - g.h)
    return static_cast<int32_t>(IsZoomInShown() ? pxbtZoomIn : pxbtZoomOut);
  if (ShowButtons.Contains(pxbtNext) && X > g.W - g.Rm - g.m - g.s - g.h) return static_cast<int32_t>(pxbtNext);
  return -1;
}

namespace {

// The diagonal of the square from its bottom-left to its top-right corner, with the top and right
// edges (TopRight) or the bottom and left edges.
void DrawArrow(TPXCanvas& C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool TopRight) {
  C.MoveTo(X1, Y2);
  C.LineTo(X2, Y1);
  if (TopRight) {
    C.MoveTo(X1, Y1);
    C.LineTo(X2 + 1, Y1);
    C.MoveTo(X2, Y1 - 1);
    C.LineTo(X2, Y2);
  } else {
    C.MoveTo(X1 - 1, Y2);
    C.LineTo(X2, Y2);
    C.MoveTo(X1, Y1);
    C.LineTo(X1, Y2 + 1);
  }
}

}  // namespace

void TPXButtonInteraction::PaintToCanvas(const TRect&) {
  if (ShowButtons.Empty()) return;
  const TGeometry g = Geometry();
  // A view too small for the glyphs gets none: with size 20 and margin 40, one narrower than 160
  // or lower than 40 pixels.
  if (g.W < 2 * g.s + 3 * g.m || g.H < 2 * g.s) return;
  TPixoranView* v = View();
  TPXCanvas c(v->Canvas(), true, true);
  c.Pen()->SetStyle(psSolid);
  c.Pen()->SetColor(ButtonColor);
  c.Pen()->SetWidth(3);
  const bool hotZoom = HotButton >= 1 && HotButton <= 3;
  const bool blank = v->IsBlankImage();
  // When zoom-in is due but hidden, the branch below draws nothing either, as it has the same
  // blank and hot conditions.
  if (IsZoomInShown() && !blank && (hotZoom || !AutoHide)) {
    // Two arrows along one diagonal, their heads at the outer ends for zoom-in; zoom-out swaps the
    // TopRight flags, which turns the heads inwards.
    DrawArrow(c, g.xr - g.h, g.yb - 2 * g.h - 2, g.xr, g.yb - g.h - 2, true);
    DrawArrow(c, g.xr - 2 - 2 * g.h, g.yb - g.h, g.xr - 2 - g.h, g.yb, false);
  } else if (ShowButtons.Contains(pxbtZoomOut) && !blank && (hotZoom || !AutoHide)) {
    DrawArrow(c, g.xr - g.h, g.yb - 2 * g.h - 4, g.xr, g.yb - g.h - 4, false);
    DrawArrow(c, g.xr - 4 - 2 * g.h, g.yb - g.h, g.xr - 4 - g.h, g.yb, true);
  }
  if (ShowButtons.Contains(pxbtPrevious) && (HotButton == 0 || !AutoHide)) {
    const int32_t x = g.Lm + g.m;
    c.MoveTo(x + g.s, g.q);
    c.LineTo(x, g.q + g.s);
    c.MoveTo(x, g.q + g.s - 2);
    c.LineTo(x + g.s, g.q + 2 * g.s - 2);
  }
  // The next chevron also shows while the zoom corner is hot, since that corner is part of the
  // same strip.
  if (ShowButtons.Contains(pxbtNext) && (hotZoom || !AutoHide)) {
    c.MoveTo(g.xr - g.s, g.q);
    c.LineTo(g.xr, g.q + g.s);
    c.MoveTo(g.xr, g.q + g.s - 2);
    c.LineTo(g.xr - g.s, g.q + 2 * g.s - 2);
  }
  c.Pen()->SetWidth(1);
}

bool TPXButtonInteraction::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (ShowButtons.Empty()) return false;
  const int32_t hit = HitTest(X, Y);
  if (hit < 0) return false;
  TPixoranView* v = View();
  v->SetInteractionHint("", 0, 0, "", false);
  const TPXVButton button = static_cast<TPXVButton>(hit);
  // Starts as true, so a handler that wants the built-in action as well has to clear it.
  bool handled = true;
  if (OnButtonClick) OnButtonClick(v, button, Button, Shift, handled);
  else handled = false;
  // Other mouse buttons are taken here without any action, so they don't reach what lies below the
  // glyph.
  if (handled || Button != mbLeft) return true;
  const bool shift = Shift.Contains(ssShift);
  switch (button) {
    case pxbtPrevious:
    case pxbtNext: {
      // Seek's page codes: 0 first, 1 previous, 2 next, 3 last.
      if (button == pxbtPrevious) v->GetIO()->Seek(shift ? 0 : 1, "");
      else v->GetIO()->Seek(shift ? 3 : 2, "");
      break;
    }
    case pxbtZoomIn: {
      v->SetAutoShrink(false);
      const double fit = v->GetFitZoom();
      // The first stop is the fit, the second 100 %: from 30 with a fit of 60, one click gives 60
      // and the next 100. Zoom-out mirrors this from above.
      if (fit > v->ZoomX()) v->SetZoom(fit);
      else if (v->ZoomX() < 100) v->SetZoom(100);
      break;
    }
    case pxbtZoomOut: {
      v->SetAutoStretch(false);
      const double fit = v->GetFitZoom();
      if (fit < v->ZoomX()) v->SetZoom(fit);
      else if (v->ZoomX() > 100) v->SetZoom(100);
      break;
    }
  }
  return true;
}

bool TPXButtonInteraction::MouseMove(TShiftState, int32_t X, int32_t Y, bool) {
  if (ShowButtons.Empty()) return false;
  const int32_t hit = HitTest(X, Y);
  const TGeometry g = Geometry();
  std::string text;
  int32_t hx = 0, hy = 0;
  switch (hit) {
    case 0: text = GetLanguageWord(153), hx = g.Lm + g.m + g.s / 2, hy = g.q - 50; break;
    case 1: text = GetLanguageWord(154), hx = g.W - g.Rm - g.m - g.s / 2, hy = g.q - 50; break;
    case 2:
    case 3:
      text = GetLanguageWord(hit == 2 ? 312 : 313);
      hx = g.W - g.Rm - g.m - g.s / 2;
      hy = g.H - g.Bm - g.m - 2 * g.s - 25;
      break;
    default: break;
  }
  TPixoranView* v = View();
  // Repaints just when the hint text changes or, with AutoHide, the hot button does; otherwise
  // every mouse move would redraw the view.
  if (text != v->InteractionHintText() || (AutoHide && hit != HotButton)) {
    HotButton = hit;
    v->ShowInteractionHint(hit - 1000, text, hx, hy, "", false);
    v->Repaint();
  }
  return hit >= 0;
}

bool TPXButtonInteraction::MouseUp(TMouseButton, TShiftState, int32_t X, int32_t Y) {
  return OnButtonClick && !ShowButtons.Empty() && HitTest(X, Y) >= 0;
}

void TPXButtonInteraction::MouseLeave() {
  if (AutoHide || HotButton >= 0) {
    // Clears the hint and HotButton before the repaint, so that a glyph shown by AutoHide
    // disappears.
    DoImageChanged();
    View()->Repaint();
  }
}

void TPXButtonInteraction::DoImageChanged() {
  View()->SetInteractionHint("", 0, 0, "", false);
  HotButton = -1;
}

// ---------------------------------------------------------------------------------------------
// The view's side

TPXButtonInteraction* TPixoranView::GetButtonsTool() {
  for (auto& t : FTools)
    if (typeid(*t) == typeid(TPXButtonInteraction)) return static_cast<TPXButtonInteraction*>(t.get());
  return nullptr;
}

TPXVButtons TPixoranView::ShowButtons() {
  TPXButtonInteraction* tool = GetButtonsTool();
  // A disabled tool reads as an empty set even though it keeps its own. SetShowButtons compares
  // with this value, so giving a disabled tool its old set again enables it.
  return tool && tool->Enabled() ? tool->ShowButtons : TPXVButtons{};
}

void TPixoranView::SetShowButtons(TPXVButtons Value) {
  TPXButtonInteraction* tool = GetButtonsTool();
  if (!tool || Value == ShowButtons()) return;
  tool->ShowButtons = Value;
  tool->SetEnabled(!Value.Empty());
  SetInteractionHint("", 0, 0, "", false);
  Update();
}

const TPXVButtonClickEvent& TPixoranView::OnButtonClick() {
  // Static, so that the reference returned without a tool stays valid.
  static const TPXVButtonClickEvent none;
  TPXButtonInteraction* tool = GetButtonsTool();
  return tool ? tool->OnButtonClick : none;
}

void TPixoranView::SetOnButtonClick(const TPXVButtonClickEvent& Value) {
  if (TPXButtonInteraction* tool = GetButtonsTool()) tool->OnButtonClick = Value;
}
