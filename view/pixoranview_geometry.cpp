// TPixoranView's geometry: zoom and fit, scrolling, Update with the scroll bars, the image and
// source rectangles, and the coordinate tables with the conversions between client and bitmap
// coordinates.
#include <algorithm>
#include <cmath>

#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_mask.h"
#include "view/hypxutils_window.h"
#include "view/pixoranview.h"
#include "view/pxxRulers.h"

namespace {

// The smallest zoom kept: below it the bitmap-to-client tables would need more entries than the
// largest zoomed extent allows.
constexpr double kMinZoom = 100.0 / PXMaxZoomedExtent;

// Restores a Boolean on every way out.
class TFlagScope {
 public:
  // Members are initialised before the body runs, so FSaved holds the flag's earlier value and not
  // Value. Putting that back, and not simply false, lets scopes nest. The flag must outlive the
  // scope.
  TFlagScope(bool& Flag, bool Value) : FFlag(Flag), FSaved(Flag) { FFlag = Value; }
  ~TFlagScope() { FFlag = FSaved; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
  bool FSaved;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sizes

int32_t TPixoranView::GetDisplayWidth() {
  // A view painted off screen may have no window to ask for a client area, so its outer size is
  // used.
  if (FDisplayOptions.Contains(pxdoPaintWhenOffScreen)) return Width();
  if (HasParentWindow() && HandleAllocated()) return ClientWidth();
  // Without a window there is no client size; the fixed value keeps the zoom arithmetic working on
  // a positive number until there is one.
  return 50;
}

int32_t TPixoranView::GetDisplayHeight() {
  if (FDisplayOptions.Contains(pxdoPaintWhenOffScreen)) return Height();
  if (HasParentWindow() && HandleAllocated()) return ClientHeight();
  return 50;
}

bool TPixoranView::HasParentWindow() { return TPXView::HasParentWindow(); }

int32_t TPixoranView::GetViewportWidth() {
  int32_t l, t, r, b;
  GetRulerMargins(l, t, r, b);
  // Goes negative when the rulers take more than the view has, which is why ApplyZoom and
  // SetZoomAxis raise it to 0 before halving it.
  return GetDisplayWidth() - l - r;
}

int32_t TPixoranView::GetViewportHeight() {
  int32_t l, t, r, b;
  GetRulerMargins(l, t, r, b);
  return GetDisplayHeight() - t - b;
}

int32_t TPixoranView::GetExtentWidth() {
  int32_t x, y, w, h;
  // Measured from the layers now, whereas FExtentWidth is the value of the last Update. The fit
  // zooms use this one, LimitZoom and the tables the stored one.
  GetLayersRect(false, false, x, y, w, h);
  return w;
}

int32_t TPixoranView::GetExtentHeight() {
  int32_t x, y, w, h;
  GetLayersRect(false, false, x, y, w, h);
  return h;
}

// The space on each side that the picture may not use: the frame of the background style, or else
// the control's border, plus the rulers. The two flags matter only for styles without a frame of
// their own.
void TPixoranView::GetFrameMargins(int32_t& Left, int32_t& Top, int32_t& Right, int32_t& Bottom, bool BorderMarginsX,
                                   bool BorderMarginsY) {
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  int32_t mx = 0, my = 0;
  switch (FBackgroundStyle) {
    case pxbsCropped: mx = s->FEdgeWidth, my = s->FEdgeHeight; break;
    case pxbsCropShadow: mx = my = 5; break;
    case pxbsSoftShadow: mx = my = 9; break;
    default: {
      const bool none = BorderStyle() == bsNone;
      // With the flag the border's nominal thickness is taken; without it, half of what the client
      // area lacks, which also takes in a scroll bar being shown. An outer width of 400 with 380
      // inside gives 10 a side.
      if (BorderMarginsX) mx = none ? 0 : Ctl3D() ? s->FEdgeWidth : s->FBorderWidth;
      else mx = (Width() - GetDisplayWidth()) / 2;
      if (BorderMarginsY) my = none ? 0 : Ctl3D() ? s->FEdgeHeight : s->FBorderHeight;
      else my = (Height() - GetDisplayHeight()) / 2;
      break;
    }
  }
  int32_t rl, rt, rr, rb;
  GetRulerMargins(rl, rt, rr, rb);
  Left = mx + rl, Right = mx + rr;
  Top = my + rt, Bottom = my + rb;
}

// ---------------------------------------------------------------------------------------------
// Zoom

double TPixoranView::LimitZoom(double Value, bool WidthAxis, bool HeightAxis) {
  // Starting from 1 keeps the division below defined for a view without a picture.
  int32_t extent = 1;
  if (WidthAxis) extent = std::max(extent, FExtentWidth);
  if (HeightAxis) extent = std::max(extent, FExtentHeight);
  // The larger side decides, and a picture twice as large may be zoomed half as far. Raising the
  // upper bound to kMinZoom keeps the bounds in order, as std::clamp requires.
  const double most = double(PXMaxZoomedExtent) * 100.0 / extent;
  return std::clamp(Value, kMinZoom, std::max(most, kMinZoom));
}

// Sets both zooms and keeps the picture point in the middle of the viewport where it is. Nothing
// is painted and no tables are built: the caller follows with UpdateSourceRect and
// UpdateZoomTables.
void TPixoranView::ApplyZoom(double Value) {
  StopSmoothTask();
  Value = LimitZoom(Value, true, true);
  const int32_t hw = std::max(GetViewportWidth(), 0) >> 1;
  const int32_t hh = std::max(GetViewportHeight(), 0) >> 1;
  int32_t rl, rt, rr, rb;
  GetRulerMargins(rl, rt, rr, rb);
  // The middle is converted to picture pixels with the old factors, so this has to come before
  // they change. In a 400 wide viewport without offset, view position 100 at 100% has its middle
  // at 300; at 200% the view becomes 300 * 2 - 200 = 400.
  const int64_t cx = Round((rl + hw + double(FViewX) - FOffsetX) * FIZX);
  const int64_t cy = Round((rt + hh + double(FViewY) - FOffsetY) * FIZY);
  FZoomX = FZoomY = Value;
  FZX = FZY = Value / 100;
  FIZX = FIZY = 100 / Value;
  FViewX = Trunc32(cx * Value / 100 - hw);
  FViewY = Trunc32(cy * Value / 100 - hh);
  int32_t maxX, maxY;
  // GetMaxViewXY reads the factors just set, so the limits are those of the new zoom.
  GetMaxViewXY(maxX, maxY);
  FViewX = std::max(0, std::min(FViewX, maxX));
  FViewY = std::max(0, std::min(FViewY, maxY));
}

// The one-axis form of ApplyZoom: the limit depends only on that axis's extent, and view refers to
// FViewX or FViewY, so assigning to it moves the view itself.
void TPixoranView::SetZoomAxis(double Value, bool XAxis) {
  StopSmoothTask();
  Value = LimitZoom(Value, XAxis, !XAxis);
  const int32_t h = std::max(XAxis ? GetViewportWidth() : GetViewportHeight(), 0) >> 1;
  int32_t& view = XAxis ? FViewX : FViewY;
  const int64_t c = Round((h + double(view) - (XAxis ? FOffsetX : FOffsetY)) * (XAxis ? FIZX : FIZY));
  if (XAxis) {
    FZoomX = Value, FZX = Value / 100, FIZX = 100 / Value;
  } else {
    FZoomY = Value, FZY = Value / 100, FIZY = 100 / Value;
  }
  view = Trunc32(c * Value / 100 - h);
  int32_t maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  view = std::max(0, std::min(view, XAxis ? maxX : maxY));
}

void TPixoranView::SetZoomX(double Value) { SetZoomAxis(Value, true); }
void TPixoranView::SetZoomY(double Value) { SetZoomAxis(Value, false); }

// The zoom writes: Axis 0 both zooms (Zoom), 1 ZoomX alone, 2 ZoomY alone.
void TPixoranView::WriteZoom(double Value, int32_t Axis) {
  StopSmoothTask();
  // Sent before the value is checked, so the handler also hears of writes that are then refused or
  // change nothing.
  DoViewChanging(2, Value);
  // A write to Zoom counts as the same only if both axes have the value already: with 100 and 200,
  // writing 100 still brings the second axis to 100.
  const bool same = Axis == 0 ? Value == FZoomX && Value == FZoomY : Value == (Axis == 1 ? FZoomX : FZoomY);
  if (!std::isfinite(Value) || !(Value > 0) || same) return;
  // Without one or the other, the Update below would fit the picture again and undo this zoom. The
  // option turns automatic fitting off; otherwise it is only held back until FUserZoomed is
  // cleared.
  if (FDisplayOptions.Contains(pxdoDisableAutoFitWhenZoom)) FAutoShrink = FAutoStretch = false;
  else FUserZoomed = true;
  SetDelayedDrawing(false);
  // A Zoom write holds the navigator's painting too; the frame follows at DoViewChange.
  TPixoranView* nav = Axis == 0 ? FNavigatorLink->Navigator : nullptr;
  if (nav) nav->LockPaint();
  const auto unlockNavigator = [&] {
    // The updates run handlers that may attach another navigator or none, so the lock is taken off
    // only if the locked one is still attached.
    if (nav && FNavigatorLink->Navigator == nav) nav->UnlockPaintNoUpdate();
  };
  LockPaint();
  try {
    if (Axis == 0) ApplyZoom(Value);
    else if (Axis == 1) SetZoomX(Value);
    else SetZoomY(Value);
    // The second pass sees the scroll bars the first one showed or hid.
    FUpdateReason = pxurZoom;
    Update();
    // Set again because the first Update resets the reason to pxurNone when it ends.
    FUpdateReason = pxurZoom;
    Update();
    // The order matters: the tables are sized and keyed by the destination size that
    // UpdateSourceRect works out.
    UpdateSourceRect();
    UpdateZoomTables();
  } catch (...) {
    UnlockPaintNoUpdate();
    unlockNavigator();
    throw;
  }
  UnlockPaintNoUpdate();
  unlockNavigator();
  // The locks were released without an update, so the finished state is painted once here, before
  // DoViewChange tells the handler.
  if (HandleAllocated()) Paint();
  DoViewChange(1);
}

void TPixoranView::SetZoom(double Value) { WriteZoom(Value, 0); }
void TPixoranView::SetZoomXProperty(double Value) { WriteZoom(Value, 1); }
void TPixoranView::SetZoomYProperty(double Value) { WriteZoom(Value, 2); }

void TPixoranView::ZoomAt(int32_t X, int32_t Y, double ZoomValue, bool Centre) {
  TPixoranView* nav = FNavigatorLink->Navigator;
  if (nav) nav->LockPaint();
  DoViewChanging(2, X);
  DoViewChanging(2, Y);
  LockPaint();
  // The picture point is looked up before SetZoom, which replaces the tables and the view position
  // the lookup relies on.
  const int32_t bx = ClientToBitmapX(X, false), by = ClientToBitmapY(Y, false);
  SetZoom(ZoomValue);
  // Read back from the view, since SetZoom may have limited the value asked for.
  const double z = FZoomX / 100;
  const int32_t hw = GetViewportWidth() / 2, hh = GetViewportHeight() / 2;
  // Picture column 300 at 200% in a 400 wide viewport gives view position 600 - 200 = 400, which
  // puts it in the middle. SetViewXY cuts the result to the range that can be scrolled.
  if (Centre) SetViewXY(Trunc32(bx * z - hw), Trunc32(by * z - hh));
  else {
    int32_t rl, rt, rr, rb;
    GetRulerMargins(rl, rt, rr, rb);
    // Keeps the point about where it was on screen, moved on by one zoomed pixel: column 100 at
    // 200%, picked at client X 50 without rulers, gives 200 - 50 + 2 = 152.
    SetViewXY(Trunc32(rl + bx * z - X + z), Trunc32(rt + by * z - Y + z));
  }
  UnlockPaint();
  UpdateSourceRect();
  UpdateZoomTables();
  if (nav && FNavigatorLink->Navigator == nav) {
    nav->UnlockPaintNoUpdate();
    UpdateNavigatorFrame();
  }
}

// Gives the zoom in percent that fits each axis. Measured from the outer size less border, frame
// and rulers, so a scroll bar being shown does not lower it: 820 wide with margins of 10 and a
// 1600 wide extent gives 800 / 16 = 50. An empty extent gives 0 for both.
void TPixoranView::GetFitZooms(double& ZoomX, double& ZoomY) {
  const int32_t ew = GetExtentWidth(), eh = GetExtentHeight();
  ZoomX = ZoomY = 0;
  if (ew == 0 || eh == 0) return;
  int32_t l, t, r, b;
  GetFrameMargins(l, t, r, b, true, true);
  ZoomX = (Width() - l - r) / (ew / 100.0);
  ZoomY = (Height() - t - b) / (eh / 100.0);
}

double TPixoranView::GetFitZoom() {
  double zx, zy;
  GetFitZooms(zx, zy);
  return std::min(zx, zy);
}

void TPixoranView::Fit(bool AllowEnlarge) {
  if (GetExtentWidth() < 2 || GetExtentHeight() < 2) return;
  // The bars go before the zoom is written, so the space they took already counts in the viewport
  // that SetZoom centres in.
  HideHScrollBar();
  HideVScrollBar();
  double z = GetFitZoom();
  if (!AllowEnlarge) z = std::min(z, 100.0);
  SetZoom(z);
}

double TPixoranView::GetAutoFitZoom(bool Stretch, bool Shrink) {
  int32_t l, t, r, b;
  GetFrameMargins(l, t, r, b, false, false);
  const int32_t aw = GetDisplayWidth() - l - r, ah = GetDisplayHeight() - t - b;
  const int32_t ew = FExtentWidth, eh = FExtentHeight;
  if (aw < 1 || ah < 1 || ew < 2 || eh < 2) return 100;
  // The axis with the larger ratio is the one that limits: 1000 x 500 in 500 x 400 compares 2 with
  // 1.25, so width decides, and as 1000 exceeds 500 this is a case for shrinking. If the limiting
  // axis fits, the other does too.
  if (double(ew) / aw > double(eh) / ah) {
    if (ew > aw) return Shrink ? GetFitZoom() : 100;
    return Stretch ? GetFitZoom() : 100;
  }
  if (eh > ah) return Shrink ? GetFitZoom() : 100;
  return Stretch ? GetFitZoom() : 100;
}

void TPixoranView::SetAutoShrink(bool Value) {
  // Writing the same value after the user has zoomed is not ignored, as it is how automatic
  // fitting is taken up again.
  if (Value == FAutoShrink && !FUserZoomed) return;
  FAutoShrink = Value;
  FUserZoomed = false;
  // Without this option only the flags change here, and the new fit shows at the next Update.
  if (!FDisplayOptions.Contains(pxdoDisableAutoFitWhenZoom)) return;
  if (Value) Update();
  else SetZoom(100);
}

void TPixoranView::SetAutoStretch(bool Value) {
  if (Value == FAutoStretch && !FUserZoomed) return;
  FAutoStretch = Value;
  FUserZoomed = false;
  if (!FDisplayOptions.Contains(pxdoDisableAutoFitWhenZoom)) return;
  if (Value) Update();
  else SetZoom(100);
}

void TPixoranView::SetAutoFit(bool Value) {
  // Compared before the flags are overwritten. Writing the value already in force keeps the user's
  // zoom, and nothing is updated here.
  const bool differs = Value != AutoFit();
  FAutoShrink = FAutoStretch = Value;
  if (differs) FUserZoomed = false;
}

void TPixoranView::SetCenter(bool Value) {
  // In UpdateImageRect 0 places the picture at the left or top, 1 in the middle and 2 at the right
  // or bottom.
  SetHAlign(Value ? 1 : 0);
  SetVAlign(Value ? 1 : 0);
}

void TPixoranView::SetHAlign(uint8_t Value) {
  if (Value == FHAlign) return;
  FHAlign = Value;
  // Tells Update that the picture itself is unchanged, so an attached navigator has only its frame
  // moved and is not updated.
  FUpdateReason = pxurCentring;
  Update();
}

void TPixoranView::SetVAlign(uint8_t Value) {
  if (Value == FVAlign) return;
  FVAlign = Value;
  FUpdateReason = pxurCentring;
  Update();
}

// ---------------------------------------------------------------------------------------------
// Scrolling

void TPixoranView::GetMaxViewXY(int32_t& MaxX, int32_t& MaxY) {
  // The largest view position is the zoomed extent less the viewport. Where the picture overflows
  // by more than 10 pixels the extent counts as one picture pixel more, so the last one can be
  // brought fully into view: 1000 pixels at 200% count as 2002, not 2000.
  int64_t zw = Trunc(FExtentWidth * FZX), zh = Trunc(FExtentHeight * FZY);
  const int32_t vw = GetViewportWidth(), vh = GetViewportHeight();
  const bool equal = FZoomX == FZoomY;
  if (!equal) {
    if (vw + 10 < zw) zw = Trunc((FExtentWidth + 1.0) * FZX);
    if (vh + 10 < zh) zh = Trunc((FExtentHeight + 1.0) * FZY);
  } else if (vw + 10 < zw && vh + 10 < zh && FScrollBars != ssNone) {
    zw = Trunc((FExtentWidth + 1.0) * FZX);
    zh = Trunc((FExtentHeight + 1.0) * FZY);
  }
  if (zw < 1 || zh < 1) {
    MaxX = MaxY = 0;
    return;
  }
  // A scroll shorter than one picture pixel is none. The distance alone is converted: where the
  // view stands now (and a canvas grown left or up by layers) has no say in how far it goes.
  MaxX = static_cast<int32_t>(std::clamp<int64_t>(zw - vw, INT32_MIN, INT32_MAX));
  // At 800% a distance of 7 is 0.875 of a picture pixel, truncated to 0, so there is nothing to
  // scroll.
  if (MaxX < 0 || Trunc(MaxX * FIZX) == 0) MaxX = 0;
  MaxY = static_cast<int32_t>(std::clamp<int64_t>(zh - vh, INT32_MIN, INT32_MAX));
  if (MaxY < 0 || Trunc(MaxY * FIZY) == 0) MaxY = 0;
  // A picture that fits the outer size is not scrolled (the scroll bars alone make it overflow).
  int32_t rl, rt, rr, rb;
  GetRulerMargins(rl, rt, rr, rb);
  const bool fitsW = Width() - rl - rr >= zw, fitsH = Height() - rt - rb >= zh;
  if (!equal) {
    if (fitsW) MaxX = 0;
    if (fitsH) MaxY = 0;
  } else if (fitsW && fitsH) {
    MaxX = MaxY = 0;
  }
}

bool TPixoranView::CanScroll() {
  int32_t maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  return maxX > 0 || maxY > 0;
}

void TPixoranView::SetViewXY(int32_t X, int32_t Y) {
  // The handler hears the position asked for, before it is limited and even if the view then does
  // not move.
  DoViewChanging(0, X);
  DoViewChanging(1, Y);
  if (X == FViewX && Y == FViewY) return;
  int32_t maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  const int32_t nx = std::max(0, std::min(X, maxX)), ny = std::max(0, std::min(Y, maxY));
  if (nx == FViewX && ny == FViewY) return;
  FViewX = nx;
  FViewY = ny;
  SetDelayedDrawing(false);
  // Set before Paint, which would otherwise be free to reuse the back buffer of the old position.
  Painter().BackBufferDirty = Painter().FullRepaint = true;
  // The rulers measure from the new position in the paint below, not after it.
  if (FRulers) FRulers->LayoutRulers(false);
  if (HandleAllocated()) Paint();
  DoViewChange(0);
  if (HandleAllocated()) {
    // The ratio is set by SetScrollBar when it shows the bar, so it is used only while the bar is
    // shown.
    if (FHScrollShown) SetScrollBarPosition(Handle(), SB_HORZ, Trunc32(FViewX / FHScrollRatio), true);
    if (FVScrollShown) SetScrollBarPosition(Handle(), SB_VERT, Trunc32(FViewY / FVScrollRatio), true);
  }
}

void TPixoranView::SetViewAxis(int32_t Value, bool XAxis) {
  DoViewChanging(XAxis ? 0 : 1, Value);
  // A reference to the member: the assignment further down moves the view.
  int32_t& view = XAxis ? FViewX : FViewY;
  if (Value == view) return;
  int32_t maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  const int32_t next = std::max(0, std::min(Value, XAxis ? maxX : maxY));
  if (next == view) return;
  view = next;
  SetDelayedDrawing(false);
  Painter().BackBufferDirty = Painter().FullRepaint = true;
  if (FRulers) FRulers->LayoutRulers(false);
  if (HandleAllocated()) Paint();
  DoViewChange(0);
  if (HandleAllocated() && (XAxis ? FHScrollShown : FVScrollShown))
    SetScrollBarPosition(Handle(), XAxis ? SB_HORZ : SB_VERT, Trunc32(view / (XAxis ? FHScrollRatio : FVScrollRatio)),
                         true);
}

void TPixoranView::SetViewX(int32_t X) { SetViewAxis(X, true); }
void TPixoranView::SetViewY(int32_t Y) { SetViewAxis(Y, false); }

void TPixoranView::SetViewXYSmooth(int32_t X, int32_t Y) {
  FSmoothTargetX = X;
  FSmoothTargetY = Y;
  // A scroll already under way only gets the new target and goes on with its own timer.
  if (FSmoothTimer) return;
  FSmoothTimer = std::make_unique<TTimer>(nullptr);
  FSmoothTimer->SetInterval(30);
  FSmoothTimer->SetOnTimer(TNotifyEvent(this, &TPixoranView::SmoothScrollStep));
  // Enabled before the first step, because that step may already end the scroll and destroy the
  // timer.
  FSmoothTimer->SetEnabled(true);
  SmoothScrollStep(this);
}

void TPixoranView::SmoothScrollStep(TObject* /*Sender*/) {
  const int32_t oldX = FViewX, oldY = FViewY;
  const double d = SmoothScrollDivisor != 0 ? SmoothScrollDivisor : 1;
  // Each step covers 1/d of what is left: from 100 to 500 with a divisor of 4 the view goes to
  // 200, then 275. It ends when a step no longer moves the view, whether it arrived, the rest
  // rounds to nothing or the limit is reached, or when the mouse button is pressed.
  SetViewXY(Round32(FViewX - (FViewX - FSmoothTargetX) / d), Round32(FViewY - (FViewY - FSmoothTargetY) / d));
  if ((FViewX == oldX && FViewY == oldY) || IsPrimaryMouseButtonDown()) StopSmoothTask();
}

void TPixoranView::StopSmoothTask() {
  FSmoothTimer.reset();
  // Called also when no scroll was running, since each zoom change comes through here; a handler
  // cannot take it as proof that one was.
  if (FOnFinishSmoothTask) FOnFinishSmoothTask(this, pxstScroll);
}

void TPixoranView::HideHScrollBar() {
  if (!FHScrollShown) return;
  // Cleared first: hiding the bar resizes the client area, and the update that runs for it may
  // show the bar again.
  FHScrollShown = false;
  if (HandleAllocated()) ShowWindowScrollBar(Handle(), SB_HORZ, false);
}

void TPixoranView::HideVScrollBar() {
  if (!FVScrollShown) return;
  // Cleared first: hiding the bar resizes the client area, and the update that runs for it may
  // show the bar again.
  FVScrollShown = false;
  if (HandleAllocated()) ShowWindowScrollBar(Handle(), SB_VERT, false);
}

// ---------------------------------------------------------------------------------------------
// Update

void TPixoranView::SetScrollBar(int32_t Bar, int32_t Max, bool& Shown, double& Ratio, int32_t Viewport,
                                int32_t Position) {
  try {
    if (Max < 1) {
      if (Bar == SB_HORZ) HideHScrollBar();
      else HideVScrollBar();
      return;
    }
    // Set before the window calls, which may resize the client area and bring another update that
    // reads it.
    Shown = true;
    // The bar's range is fixed at 0 to 65535 and Ratio is view pixels per unit. A viewport of 400
    // with Max 1200 gives 1600 / 65536: the thumb is 16384 long, a quarter, and position 1200
    // falls at 49152, where the thumb reaches the end.
    Ratio = (double(Viewport) + Max) / 65536;
    SetScrollBarInfo(Handle(), Bar, 0, 65535, Trunc32(Viewport / Ratio), Trunc32(Position / Ratio), true);
    EnableWindowScrollBar(Handle(), Bar, ESB_ENABLE_BOTH);
    ShowWindowScrollBar(Handle(), Bar, true);
  } catch (const Exception&) {
    // A bar that cannot be set leaves the rest of the update alone.
  }
}

// Brings everything derived from the layers up to date in order: caches, extent, zoom, selection
// mask, scroll bars, image rectangle, then the navigator. Each stage reads what the earlier ones
// set.
void TPixoranView::Update() {
  if (FUpdateLockCount > 0) return;
  FNavigatorLink->FollowMaster();
  TComponentState state = ComponentState();
  // Any other component state, such as loading or destroying, stops the update here, before the
  // reason and LayerCacheToDrop are used up, so they remain for a later one.
  state.Exclude(csFreeNotification);
  if (!state.Empty()) return;
  struct TUpdateEnd {
    TPixoranView* View;
    ~TUpdateEnd() {
      View->FUpdateReason = pxurNone;
      View->FInsideUpdate = false;
    }
  } end{this};
  FInsideUpdate = true;

  if (FBackdropStale && FBackgroundStyle == pxbsBlurredImage) BuildBlurredBackdrop(GetLayers(0) ? dynamic_cast<TPXImageLayer*>(GetLayers(0))->Bitmap() : nullptr);
  for (int32_t i = 0; i < GetLayersCount(); ++i) {
    TPXLayer* layer = LayerList().At(i);
    // An index in LayerCacheToDrop spares the caches of the other layers; -1 drops them all and is
    // what the next Update finds unless an index is set again.
    if (LayerCacheToDrop == -1 || LayerCacheToDrop == i) layer->InvalidateCache();
    layer->UpdateGeometry();
  }
  LayerCacheToDrop = -1;
  UpdateLayersExtent();
  // A larger picture may have pushed the zoomed extent past the largest one allowed.
  if (const double limited = LimitZoom(FZoomX, true, false); limited < FZoomX) SetZoomX(limited);
  if (const double limited = LimitZoom(FZoomY, false, true); limited < FZoomY) SetZoomY(limited);

  if ((FAutoStretch || FAutoShrink) && !FUserZoomed && FExtentWidth != 0 && FExtentHeight != 0 &&
      EditingTextLayer < 0) {
    DoViewChanging(2, FZoomX);
    double z = GetAutoFitZoom(FAutoStretch, FAutoShrink);
    // Automatic fitting does not go below 1 percent, even if the picture then overflows.
    if (z < 1.0) z = 1.0;
    // ApplyZoom and not SetZoom, which would call Update again and take the fit for a zoom by the
    // user.
    ApplyZoom(z);
    UpdateSourceRect();
    UpdateZoomTables();
    DoViewChange(1);
    Painter().FilterDelayCount = 0;
    Painter().FastDrawDelayCount = 0;
  }

  if (FHasImageLayer && FMainBitmap &&
      (FMainBitmap->Width() != FLastBitmapWidth || FMainBitmap->Height() != FLastBitmapHeight)) {
    const int32_t w = FMainBitmap->Width(), h = FMainBitmap->Height();
    FLastBitmapWidth = w;
    FLastBitmapHeight = h;
    // The selection mask must match the picture pixel for pixel. A present selection is resized
    // along with it; without one, an empty mask of the new size is enough.
    if (FSelection->Mask->Width() != w || FSelection->Mask->Height() != h) {
      if (FSelection->Present) {
        FSelection->Mask->Resize(w, h);
        FSelection->Mask->UpdateFull();
        FSelection->Mask->UpdateBounds();
        // A picture made smaller past every selected pixel leaves no selection: processing would
        // take a present selection without pixels for the whole picture.
        if (FSelection->Mask->IsEmpty() && !PolygonOpen) {
          FSelection->Present = false;
          FSelection->Polygons->Clear();
          FSelection->Mask->Clear();
          SelGrip = 0;
          SelMoving = -1;
        }
      } else {
        FSelection->Mask->AllocateBits(w, h, FSelection->Mask->BitsPerPixel());
      }
    }
  }
  // An alpha channel that does not fit its picture is made anew, opaque (whether or not the
  // picture's size changed since the last Update).
  if (FHasImageLayer && FMainBitmap) {
    const int32_t w = FMainBitmap->Width(), h = FMainBitmap->Height();
    if (TPXBitmap* alpha = FMainBitmap->PeekAlphaChannel(); alpha && (alpha->Width() != w || alpha->Height() != h)) {
      alpha->Allocate(w, h, px8g);
      alpha->Fill(255);
    }
  }

  // Extent, zoom and mask are kept up to date without a window; scroll bars, image rectangle and
  // repainting need one.
  if (!HandleAllocated()) return;

  if (!ComponentState().Contains(csDesigning) && HasParentWindow()) {
    const int32_t dw = GetDisplayWidth(), dh = GetDisplayHeight();
    int32_t maxX, maxY;
    GetMaxViewXY(maxX, maxY);
    bool clamped = false;
    // A smaller picture or zoom can leave the view past its new limit. Both axes are corrected
    // first and reported by a single change event.
    if (FViewX > maxX) {
      DoViewChanging(0, maxX);
      FViewX = maxX;
      clamped = true;
    }
    if (FViewY > maxY) {
      DoViewChanging(1, maxY);
      FViewY = maxY;
      clamped = true;
    }
    if (clamped) DoViewChange(0);
    if (FScrollBars == ssHorizontal || FScrollBars == ssBoth)
      SetScrollBar(SB_HORZ, maxX, FHScrollShown, FHScrollRatio, GetViewportWidth(), FViewX);
    if (FScrollBars == ssVertical || FScrollBars == ssBoth)
      SetScrollBar(SB_VERT, maxY, FVScrollShown, FVScrollRatio, GetViewportHeight(), FViewY);
    // Showing or hiding a bar changed the client area, and a vertical bar can leave too little
    // width and call for a horizontal one. One nested pass works with the new size; the guard
    // stops it from starting another, as two bars could otherwise show and hide each other without
    // end.
    if ((GetDisplayWidth() != dw || GetDisplayHeight() != dh) && !FUpdateAgainGuard) {
      TFlagScope guard(FUpdateAgainGuard, true);
      // The nested Update clears both the reason and FInsideUpdate at its end; they are put back
      // because the navigator part below still reads the reason.
      const uint8_t reason = FUpdateReason;
      FInsideUpdate = false;
      Update();
      FInsideUpdate = true;
      FUpdateReason = reason;
    }
  }

  UpdateImageRect();
  if (FRulers) FRulers->LayoutRulers(false);
  Painter().BackBufferDirty = Painter().FullRepaint = true;
  if (HasParentWindow() && !FNoUpdateInvalidate) Invalidate();
  if (FNavigatorLink->Navigator && FNavigatorLink->Navigator->FPaintLockCount == 0) {
    // The reasons that may change the picture the navigator shows: a picture processed in place
    // is one of them.
    if (FUpdateReason == pxurNone || FUpdateReason == pxurLoaded || FUpdateReason == pxurProcessed)
      FNavigatorLink->Navigator->Update();
    UpdateNavigatorFrame();
  }
}

void TPixoranView::UpdateImageRect() {
  const int32_t vw = GetViewportWidth(), vh = GetViewportHeight();
  FZoomedExtentWidth = Round32(FExtentWidth * FZX);
  FZoomedExtentHeight = Round32(FExtentHeight * FZY);
  // Worked out from 0 on each call, as the ruler margins are added at the end and would otherwise
  // build up.
  FOffsetX = FOffsetY = 0;
  if (ComponentState().Contains(csDesigning)) {
    FVisibleWidth = std::min(FZoomedExtentWidth, Width());
    FVisibleHeight = std::min(FZoomedExtentHeight, Height());
    return;
  }
  FVisibleWidth = std::min(FZoomedExtentWidth, vw);
  FVisibleHeight = std::min(FZoomedExtentHeight, vh);
  // A picture 300 wide in a 500 wide viewport starts at 100, less FExtentX; one that fills the
  // viewport has nothing to share out and only FExtentX is taken off.
  if (FHAlign == 1) FOffsetX = FZoomedExtentWidth < vw ? (vw - FVisibleWidth) / 2 - FExtentX : -FExtentX;
  int32_t rl, rt, rr, rb;
  GetRulerMargins(rl, rt, rr, rb);
  if (FHAlign == 2 && FZoomedExtentWidth < vw) FOffsetX = std::min(vw - FZoomedExtentWidth, vw - rr);
  if (FVAlign == 1) FOffsetY = FZoomedExtentHeight < vh ? (vh - FVisibleHeight) / 2 - FExtentY : -FExtentY;
  else if (FVAlign == 2 && FZoomedExtentHeight < vh) FOffsetY = std::min(vh - FZoomedExtentHeight, vh - rb);
  // Added last, so the offsets count from the client area's corner. ApplyZoom relies on this: its
  // own ruler margin cancels the one in the offset.
  FOffsetX += rl;
  FOffsetY += rt;
}

// ---------------------------------------------------------------------------------------------
// Source rectangle and tables

void TPixoranView::ComputeSourceRect(int32_t& SrcPos, int32_t& SrcSize, int32_t& DstSize, int32_t SnappedView,
                                     int32_t ZoomedExtent, int32_t Extent, int32_t Visible, double Zoom, double Z) {
  SrcPos = 0;
  SrcSize = 0;
  if (ZoomedExtent != 0) {
    // Taken from the rounded zoomed extent and not from the zoom, so the whole extent maps exactly
    // onto the picture. For 1000 pixels shown as 500, view position 100 with 400 visible gives
    // source 200 and size 800.
    const double r = double(Extent) / ZoomedExtent;
    SrcPos = Round32(SnappedView * r);
    SrcSize = Round32(r * Visible);
    // Rounding position and size separately can reach one pixel past the picture.
    if (int64_t{SrcPos} + SrcSize > Extent) --SrcSize;
  }
  // Enlarged pixels are drawn whole. At 300% with 400 visible, 133 source pixels cover only 399,
  // so one more is taken and the destination becomes 402, its last pixel partly cut off.
  if (Zoom > 100) {
    DstSize = Trunc32(SrcSize * Z);
    if (DstSize < Visible && int64_t{SrcPos} + SrcSize + 1 <= Extent) {
      ++SrcSize;
      DstSize = Trunc32(SrcSize * Z);
    }
  } else {
    DstSize = Visible;
  }
}

void TPixoranView::UpdateSourceRect() {
  // The view position is snapped first, so the source starts at the edge of a picture pixel and
  // not inside one.
  ComputeSourceRect(FSrcX, FSrcWidth, FDstWidth, SnapViewX(FViewX), FZoomedExtentWidth, FExtentWidth, FVisibleWidth,
                    FZoomX, FZX);
  ComputeSourceRect(FSrcY, FSrcHeight, FDstHeight, SnapViewY(FViewY), FZoomedExtentHeight, FExtentHeight,
                    FVisibleHeight, FZoomY, FZY);
}

void TPixoranView::BuildTables(int32_t ZoomedExtent, int32_t Dst, int32_t Extent, double Zoom, double Z, double IZ,
                               TPXIntegerArray& C2B, TPXIntegerArray& B2C) {
  // C2B goes from a zoomed position to a picture pixel and B2C back. The destination size is added
  // so that a window starting near the end of the picture still finds entries; those past the
  // picture are held at its last pixel.
  const int64_t n = int64_t{ZoomedExtent} + Dst + 1;
  const int64_t bn = Trunc(n * IZ);
  C2B.assign(static_cast<size_t>(n + 1), 0);
  B2C.assign(static_cast<size_t>(bn + 2), 0);
  const int32_t last = std::max(Extent - 1, 0);
  // Going downwards leaves, for an index written more than once, the smallest source.
  if (Zoom > 100) {
    for (int64_t i = n - 1; i >= 0; --i) {
      // At 200% positions 5 and 4 both belong to pixel 2, and the downward loop leaves B2C[2] = 4,
      // the pixel's first position. SnapViewX and SnapViewY depend on that.
      const int64_t b = static_cast<int64_t>(i * IZ);
      B2C[static_cast<size_t>(b)] = static_cast<int32_t>(i);
      C2B[static_cast<size_t>(i)] = static_cast<int32_t>(std::min<int64_t>(b, last));
    }
  } else {
    for (int64_t i = bn; i >= 0; --i) {
      // Reduced, several pixels share a position: at 50% pixels 5 and 4 both fall on 2, and C2B[2]
      // ends as 4. Looping over the pixels leaves no position without an entry, since they are at
      // most one step apart.
      const int64_t k = static_cast<int64_t>(i * Z);
      B2C[static_cast<size_t>(i)] = static_cast<int32_t>(k);
      if (k <= n) C2B[static_cast<size_t>(k)] = static_cast<int32_t>(std::min<int64_t>(i, last));
    }
  }
}

void TPixoranView::UpdateZoomTables() {
  // The tables depend on zoom, extent and destination size, not on the view position; a scroll
  // that changes none of these only takes new windows from them below.
  if (FZoomX != FTableZoomX || FZoomY != FTableZoomY || FDstWidth != FTableDstWidth ||
      FDstHeight != FTableDstHeight || FExtentWidth != FTableExtentWidth || FExtentHeight != FTableExtentHeight) {
    FXC2B.clear(), FYC2B.clear(), FXB2C.clear(), FYB2C.clear();
    FXB2CLength = FYB2CLength = 0;
    FActiveXC2B.clear(), FActiveYC2B.clear();
    // The tables are now those of this state, also when it has none: coming back to the state
    // of the cleared tables builds them again.
    FTableZoomX = FZoomX, FTableZoomY = FZoomY;
    FTableDstWidth = FDstWidth, FTableDstHeight = FDstHeight;
    FTableExtentWidth = FExtentWidth, FTableExtentHeight = FExtentHeight;
    if (FDstWidth <= 0 || FDstHeight <= 0 || FExtentWidth <= 0 || FExtentHeight <= 0) return;
    BuildTables(FZoomedExtentWidth, FDstWidth, FExtentWidth, FZoomX, FZX, FIZX, FXC2B, FXB2C);
    BuildTables(FZoomedExtentHeight, FDstHeight, FExtentHeight, FZoomY, FZY, FIZY, FYC2B, FYB2C);
  }
  UpdateActiveWindows();
}

void TPixoranView::UpdateActiveWindows() {
  if (FXC2B.empty() || FYC2B.empty() || FDstWidth <= 0 || FDstHeight <= 0) return;
  const int32_t sx = SnapViewX(FViewX), sy = SnapViewY(FViewY);
  const auto window = [](const TPXIntegerArray& C2B, int32_t Start, int32_t Length, TPXIntegerArray& Active) {
    Start = std::clamp(Start, 0, static_cast<int32_t>(C2B.size()));
    // Cut to what the table holds, so the window may be shorter than Length; the conversions check
    // its size and calculate beyond it.
    const int32_t n = std::min<int32_t>(Length, static_cast<int32_t>(C2B.size()) - Start);
    Active.assign(C2B.begin() + Start, C2B.begin() + Start + std::max(n, 0));
  };
  FXC2BStart = std::clamp(sx, 0, static_cast<int32_t>(FXC2B.size()) - 1);
  FYC2BStart = std::clamp(sy, 0, static_cast<int32_t>(FYC2B.size()) - 1);
  // Normally 0, because the snapped view starts at the pixel FSrcX names; it only takes up a
  // difference left by rounding. BitmapToClientX can thus index by the distance from the first
  // visible pixel.
  FXB2CStart = std::max(0, FXC2B[static_cast<size_t>(FXC2BStart)] - FSrcX);
  FYB2CStart = std::max(0, FYC2B[static_cast<size_t>(FYC2BStart)] - FSrcY);
  FXB2CLength = Trunc32(FDstWidth * FIZX);
  FYB2CLength = Trunc32(FDstHeight * FIZY);
  window(FXC2B, FXC2BStart, FDstWidth, FActiveXC2B);
  window(FYC2B, FYC2BStart, FDstHeight, FActiveYC2B);
}

// Moves a view position back to the first position of its picture pixel: at 300%, 100 lies in
// pixel 33, which starts at 99. Before the tables exist, or past the picture, the position is
// returned as it is, though not below 0.
int32_t TPixoranView::SnapViewX(int32_t V) {
  if (V < 0) V = 0;
  if (V < FZoomedExtentWidth && !FXC2B.empty() && FDstWidth > 0 && V < static_cast<int32_t>(FXC2B.size())) {
    const int32_t b = FXC2B[static_cast<size_t>(V)];
    if (b >= 0 && b < static_cast<int32_t>(FXB2C.size())) return FXB2C[static_cast<size_t>(b)];
  }
  return V;
}

int32_t TPixoranView::SnapViewY(int32_t V) {
  if (V < 0) V = 0;
  if (V < FZoomedExtentHeight && !FYC2B.empty() && FDstHeight > 0 && V < static_cast<int32_t>(FYC2B.size())) {
    const int32_t b = FYC2B[static_cast<size_t>(V)];
    if (b >= 0 && b < static_cast<int32_t>(FYB2C.size())) return FYB2C[static_cast<size_t>(b)];
  }
  return V;
}

// ---------------------------------------------------------------------------------------------
// Conversions

int32_t TPixoranView::ClientToBitmapX(int32_t X, bool RelativeToLayer) {
  // The current layer does its own conversion; without a valid one the result is 0, which cannot
  // be told from a real coordinate 0.
  if (RelativeToLayer) {
    TPXLayer* layer = LayerList().IsCurrentValid() ? CurrentLayer() : nullptr;
    return layer ? layer->ClientToLayerX(X) : 0;
  }
  const int64_t a = int64_t{X} - FOffsetX;
  // Inside the visible area the table answers, so the result agrees with the drawn pixels and
  // stays within the picture.
  if (a >= 0 && a < static_cast<int64_t>(FActiveXC2B.size())) return FActiveXC2B[static_cast<size_t>(a)];
  // Outside it the position is calculated and may lie off the picture: 10 pixels left of the image
  // at 200% with FSrcX 50 gives 45.
  return Trunc32(a * FIZX + FSrcX);
}

int32_t TPixoranView::ClientToBitmapY(int32_t Y, bool RelativeToLayer) {
  if (RelativeToLayer) {
    TPXLayer* layer = LayerList().IsCurrentValid() ? CurrentLayer() : nullptr;
    return layer ? layer->ClientToLayerY(Y) : 0;
  }
  const int64_t a = int64_t{Y} - FOffsetY;
  if (a >= 0 && a < static_cast<int64_t>(FActiveYC2B.size())) return FActiveYC2B[static_cast<size_t>(a)];
  return Trunc32(a * FIZY + FSrcY);
}

int32_t TPixoranView::BitmapToClientX(int32_t X, bool RelativeToLayer) {
  if (RelativeToLayer) {
    TPXLayer* layer = LayerList().IsCurrentValid() ? CurrentLayer() : nullptr;
    return layer ? layer->LayerToClientX(X) : 0;
  }
  const int64_t d = int64_t{X} - FSrcX;
  // Only for pixels in the visible part; the table gives the distance from its left edge, to which
  // the image offset is added.
  if (d >= 0 && d < FXB2CLength && FXB2CStart + d < static_cast<int64_t>(FXB2C.size()))
    return FXB2C[static_cast<size_t>(FXB2CStart + d)] + FOffsetX;
  const int32_t s = SnapViewX(FViewX);
  // For pixels scrolled out of sight the view position is turned into whole picture pixels: at
  // 200% with the view at 100, pixel 40 gives (40 - 50) * 2 = -20 plus the offset, which is left
  // of the image.
  return Round32((X + Round(-s * FIZX)) * FZX + FOffsetX);
}

int32_t TPixoranView::BitmapToClientY(int32_t Y, bool RelativeToLayer) {
  if (RelativeToLayer) {
    TPXLayer* layer = LayerList().IsCurrentValid() ? CurrentLayer() : nullptr;
    return layer ? layer->LayerToClientY(Y) : 0;
  }
  // Widened to 64 bits before subtracting, so extreme coordinates do not overflow and pass for
  // visible ones.
  const int64_t d = int64_t{Y} - FSrcY;
  if (d >= 0 && d < FYB2CLength && FYB2CStart + d < static_cast<int64_t>(FYB2C.size()))
    return FYB2C[static_cast<size_t>(FYB2CStart + d)] + FOffsetY;
  const int32_t s = SnapViewY(FViewY);
  return Round32((Y + Round(-s * FIZY)) * FZY + FOffsetY);
}
