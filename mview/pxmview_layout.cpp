// The view's geometry: thumbnail and cell sizes, columns and rows, the position of every cell,
// the scroll bars (always 0..65535, mapped through a ratio), scrolling by bars and wheel, hit
// tests and the visual styles.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "core/pxsettings.h"
#include "mview/pxmview.h"
#include "platform/forms/Forms.h"
#include "view/hypxutils_window.h"

namespace {

// The zoom stays where the next change can still divide by it.
constexpr double kMinZoom = 1.0;
// SetZoom and DoWheel both clamp to this range, so a zoom of 0, which would make the scaling of
// the view position divide by zero, cannot be stored by either.
constexpr double kMaxZoom = 10000.0;

}  // namespace

// --- sizes -----------------------------------------------------------------------------------

int32_t TPixoranMView::ActualThumbWidth() {
  // A positive FThumbWidth wins outright. Otherwise the width is derived from the view's own size,
  // so it changes when the view is resized.
  if (FThumbWidth > 0) return FThumbWidth;
  // A grid width of 0 or -1 names no number of columns to share the width, so it counts as one
  // here and the divisions below stay defined.
  const int32_t g = FGridWidth <= 0 ? 1 : FGridWidth;
  // The outer width is used because the client width changes when the vertical bar comes or goes,
  // and that bar depends on this result. With a Width of 848, FHorizBorder 8 and four columns,
  // (848 - 16 - 4) / 4 gives 207.
  int32_t w = (Width() - 2 * FHorizBorder - 4) / g;
  const int32_t th = FThumbHeight > 0 ? FThumbHeight : Round32(w * 0.75);
  const int32_t rows = (GetImageCount() + g - 1) / g;
  // When the rows would not fit the height, the width is worked out again with room set aside for
  // a scroll bar. The product is taken in 64 bits so that a large number of rows cannot overflow
  // it.
  if (int64_t{rows} * (th + FVertBorder) >= Height() - FVertBorder - 4)
    w = (Width() - GlobalSettingsInstance()->FHScrollHeight - 2 * FHorizBorder - 4) / g;
  // The floor of 50 keeps the result positive in a very narrow view.
  return std::max(w, 50);
}

// An unset height is three quarters of the width, so a width of 200 gives 150.
int32_t TPixoranMView::ActualThumbHeight() {
  return FThumbHeight > 0 ? FThumbHeight : Round32(ActualThumbWidth() * 0.75);
}

// A negative gap means "take it from another gap". Horizontal gaps ask the left one first, then
// the common order upper, left, bottom, right follows. With FRightGap -1 and FLeftGap 6, the right
// gap resolves to 6 whatever the upper gap is.
int32_t TPixoranMView::ResolveGap(int32_t Value, bool Horizontal) const {
  if (Value < 0 && Horizontal) Value = FLeftGap;
  // A later candidate counts while the value is still negative, and the closing 0 guarantees a
  // result that is not.
  for (int32_t next : {FUpperGap, FLeftGap, FBottomGap, FRightGap, 0})
    if (Value < 0) Value = next;
  return Value;
}

// Kind 0 is the box for the picture inside the gaps, 1 the whole cell with its side text, and
// other values the pitch from one cell to the next. A 200 x 150 thumbnail at zoom 50 with side
// text of 300 and borders of 8 has a cell of 400 x 75 and a pitch of 408 x 83.
void TPixoranMView::GetCellSize(int32_t Kind, int32_t& W, int32_t& H) {
  const int32_t zw = Round32(ActualThumbWidth() * FZoom / 100), zh = Round32(ActualThumbHeight() * FZoom / 100);
  const int32_t t = GetSideTextWidth();
  switch (Kind) {
    case 0: {
      // The text heights used below must be measured first.
      MeasurePendingLines();
      W = zw - (ResolveGap(FRightGap, true) + FSideGap + ResolveGap(FLeftGap, true) + FSideGap);
      int32_t upper = ResolveGap(FUpperGap, false), bottom = ResolveGap(FBottomGap, false);
      // Text lines take height from the picture when there is no side text. A gap above 12 counts
      // as roomy enough to hold its line, so the line's height is not added to it. The remaining
      // box can drop to zero or less, which LoadLayout raises to 1.
      if (t == 0) {
        if (FUpperGap <= 12) upper += std::max(FTextHeights[0], 0);
        if (FBottomGap <= 12) bottom += std::max(FTextHeights[1], 0);
      }
      H = zh - (upper + bottom);
      break;
    }
    case 1: W = zw + t, H = zh; break;
    default: W = zw + t + FHorizBorder, H = zh + FVertBorder; break;
  }
}

int32_t TPixoranMView::GetSideTextWidth() {
  if (FStyle != pxmsFlatAndWide && FStyle != pxmsColumns && FStyle != pxmsFilenames) return 0;
  const int32_t zw = Round32(ActualThumbWidth() * FZoom / 100), zh = Round32(ActualThumbHeight() * FZoom / 100);
  // What is left beside the picture limits the text. Without a parent, the outer width stands in
  // for the client width.
  const int32_t room = (Parent() ? ClientWidth() : Width()) - zw - 2 * FHorizBorder;
  int32_t request = FSideTextWidth;
  // A negative setting asks for an automatic width: the sum of the three columns, the whole room
  // in a single-column grid, or a multiple of the picture's size.
  if (request < 0) {
    if (FStyle == pxmsColumns) request = GetColumnWidth(0) + GetColumnWidth(1) + GetColumnWidth(2);
    else if (FColumnsInUse == 1) request = room;
    else if (FStyle == pxmsFilenames) request = zh * 12;
    else request = zw * 3;
  }
  return std::min(room, request);
}

// The header exists in the columns style once its text has a height. Otherwise the result is 0,
// which GetGridOrigin and ImageAtPos take as no header.
int32_t TPixoranMView::GetHeaderHeight() {
  if (FStyle != pxmsColumns) return 0;
  MeasurePendingLines();
  if (FTextHeights[2] <= 0) return 0;
  return ResolveGap(FUpperGap, false) + FTextHeights[2] + ResolveGap(FBottomGap, false) + 2;
}

// A negative FColumnWidths entry shares what the fixed columns leave. With 400 to spend and widths
// of 100, -1 and -1, the columns get 100, 150 and 150.
int32_t TPixoranMView::GetColumnWidth(int32_t Position) {
  if (Position < 0 || Position > 2) return 0;
  const int32_t zw = Round32(ActualThumbWidth() * FZoom / 100);
  int32_t e = (Parent() ? ClientWidth() : Width()) - zw - 2 * FHorizBorder;
  // The setting is read directly and not through GetSideTextWidth, which adds up the results of
  // this method and would call back into it.
  if (FSideTextWidth > 0 && FSideTextWidth <= e) e = FSideTextWidth;
  if (e <= 0) return 0;
  int32_t widths[3];
  int32_t fixedSum = 0, automatic = 0;
  for (int32_t p = 0; p < 3; ++p) {
    // A column that shows no text gives its room to the others.
    widths[p] = FDefaultText[p] != pxdtNone ? FColumnWidths[p] : 0;
    if (widths[p] < 0) ++automatic;
    else fixedSum += widths[p];
  }
  // Fixed widths that exceed the room are scaled down in proportion and leave nothing for
  // automatic ones: 300, 300 and -1 in a room of 400 become 200, 200 and 0.
  if (fixedSum > e) {
    for (int32_t& w : widths)
      if (w >= 0) w = Round32(double(e) * w / fixedSum);
    fixedSum = e;
  }
  if (widths[Position] >= 0) return widths[Position];
  // The requested column is itself automatic here, so the divisor is at least 1.
  return (e - fixedSum) / automatic;
}

// FColumnsInUse holds 0 for a single row of all images, -1 for as many columns as fit, or a fixed
// number. The single row of an empty view yields 0, so callers that divide by the result must
// check it.
int32_t TPixoranMView::GetColumnCount() {
  if (FStyle == pxmsColumns) return 1;
  // Without a fixed thumbnail width the picture was sized to fill the view as one column, so
  // fitting more is pointless.
  if (FThumbWidth <= 0 && FGridWidth <= 1) return 1;
  if (FColumnsInUse == 0) return GetImageCount();
  if (FColumnsInUse != -1) return FColumnsInUse;
  if (!Parent()) return 1;
  int32_t w, h;
  GetCellSize(2, w, h);
  // The pitch contains one border and the leading border comes off first. A client width of 800
  // with a border of 8 and a pitch of 158 gives 792 / 158, so 5 columns.
  const int32_t n = w > 0 ? (ClientWidth() - FHorizBorder) / w : 0;
  return n <= 0 ? 1 : n;
}

int32_t TPixoranMView::GetRowCount() {
  const int32_t n = GetImageCount(), k = GetColumnCount();
  // Rounds up, so 10 images in 4 columns need 3 rows.
  return n > 0 && k > 0 ? (n + k - 1) / k : 0;
}

bool TPixoranMView::RightToLeftGrid() const { return FDisplayMode == mdGrid && FBiDiMode == bdRightToLeft; }

// The origin is where the first slot starts, in content coordinates. ComputeLayout places cells
// from it and ImageAtPos converts points back with it, so a change here moves both.
void TPixoranMView::GetGridOrigin(int32_t& X, int32_t& Y) {
  int32_t sw, sh, cw, ch;
  GetCellSize(2, sw, sh);
  GetCellSize(1, cw, ch);
  const bool centre = FDisplayMode == mdGrid && FThumbnailOptionsEx.Contains(pxtxCenterThumbnailColumn);
  const int32_t k = GetColumnCount();
  X = 0;
  if (centre) {
    // A single column is centred even when it is wider than the client area, which makes X
    // negative until ComputeLayout raises it to the border. Several columns stop at 0. Four
    // columns with a pitch of 158 in 800 pixels start at 84.
    if (FColumnsInUse == 1) X = (ClientWidth() - sw) / 2;
    else if (FColumnsInUse != 0) X = std::max(0, (ClientWidth() - sw * k) / 2);
  } else if (RightToLeftGrid()) {
    X = std::max(0, ClientWidth() - sw * k);
  }
  const int32_t header = GetHeaderHeight();
  Y = header > 0 ? header + 4 : 0;
  // The single row is centred vertically, which replaces the header offset.
  if (centre && FColumnsInUse == 0) Y = (ClientHeight() - ch) / 2;
}

// --- layout ----------------------------------------------------------------------------------

void TPixoranMView::ComputeLayout() {
  // GetColumnCount reads FColumnsInUse, so the setting must be restored before the count is taken
  // again. At a zoom other than 100 the resolved number is stored in its place.
  FColumnsInUse = FGridWidth;
  if (FZoom != 100) FColumnsInUse = GetColumnCount();
  // An empty single row reports 0 columns, and the layout needs at least one.
  const int32_t k = std::max(GetColumnCount(), 1);
  int32_t sw, sh, ox, oy;
  GetCellSize(2, sw, sh);
  GetGridOrigin(ox, oy);
  const bool grid = FDisplayMode == mdGrid, rtl = RightToLeftGrid();
  // The extents first collect the largest left and top of the cells, then gain one pitch after the
  // loop. Ten cells in 4 columns with a pitch of 158 x 128 and borders of 8 end at 482 and 264,
  // which gives 640 x 392 including the closing border.
  FExtentX = FExtentY = 0;
  int32_t r = 0, q = 0;
  for (int32_t i = 0; i < GetImageCount(); ++i) {
    TPXImageInfo* info = FMultiBitmap->GetImageInfo(i);
    // Right to left mirrors the slot but not the stored column: with 4 columns, column 0 lies in
    // slot 3.
    int32_t x = sw * (rtl ? k - q - 1 : q), y = r * sh;
    // In single mode row and column stay 0 and no origin is added, so the entries all lie at 0, 0.
    if (grid) {
      x += std::max(ox, FHorizBorder);
      y += std::max(oy, FVertBorder);
    }
    info->CellLeft = x;
    info->CellTop = y;
    info->Row = r;
    info->Column = q;
    FExtentX = std::max(FExtentX, x);
    FExtentY = std::max(FExtentY, y);
    if (grid && ++q >= k) q = 0, ++r;
  }
  FExtentX += sw;
  FExtentY += sh;
}

void TPixoranMView::SetScrollBar(int32_t Bar, int32_t Max, int32_t Client, int32_t Position, double& Ratio,
                                 bool& Shown) {
  try {
    // Nothing to scroll: the bar goes away and Ratio keeps its last value, which SetViewAxis does
    // not use while the bar is hidden.
    if (Max <= 0) {
      if (Shown) ShowWindowScrollBar(Handle(), Bar, false);
      Shown = false;
      return;
    }
    // Ratio is the number of pixels per bar unit. With 600 visible and 1400 to scroll it is 1999 /
    // 65536, so the thumb covers 19671 units and a position of 700 becomes 22949. ScrollMessage
    // multiplies by the same ratio to get back to 700.
    Ratio = (double(Client) + Max - 1) / 65536;
    SetScrollBarInfo(Handle(), Bar, 0, 65535, Round32(Client / Ratio), Round32(Position / Ratio), true);
    EnableWindowScrollBar(Handle(), Bar, ESB_ENABLE_BOTH);
    ShowWindowScrollBar(Handle(), Bar, true);
    Shown = true;
  } catch (const Exception&) {
    // A bar that cannot be set leaves the rest of the layout alone.
  }
}

void TPixoranMView::UpdateLayout(bool ClearCache, bool EnsureVisible) {
  // Showing or hiding a bar can resize the client area and bring WMSize back in here while a
  // layout is under way. FLayoutRunning turns that nested call away, and the loop below picks up
  // the new size itself.
  if (FPaintLock > 0 || FUpdateLock > 0 || FLayoutRunning || FDestroying || !HandleAllocated()) return;
  // States other than designing and free notification, such as loading, hold the layout back.
  if (!(ComponentState() - TComponentState{csDesigning, csFreeNotification}).Empty()) return;
  if (!Parent() && !GetParentForm(this)) return;
  FLayoutRunning = true;
  ++FLayoutCount;
  try {
    // The background loaders read cell positions and the view position under the view lock.
    std::lock_guard<TCriticalSection> lock(FLock);
    if (!ComponentState().Contains(csDesigning)) {
      if (ClearCache) ClearRendered();
      // The editor lies over a text line whose place or content may be about to change.
      if (ClearCache || EnsureVisible) EndTextEdit(false);
      ComputeLayout();
    }
    FLayoutPasses = 0;
    // A bar takes client area, which can change the column count and call for the other bar, so
    // the passes repeat until one leaves the client size as it was. The limit of 9 ends a layout
    // that would switch a bar on and off forever.
    for (int32_t pass = 0; pass < 9; ++pass) {
      ++FLayoutPasses;
      const int32_t cw = ClientWidth(), ch = ClientHeight();
      int32_t maxX, maxY;
      GetMaxViewXY(maxX, maxY);
      // The content may have shrunk or the client area grown, so a position past the new end is
      // pulled back before the bars are set from it.
      if (FViewX > maxX || FViewY > maxY) {
        FViewX = std::min(FViewX, maxX);
        FViewY = std::min(FViewY, maxY);
        DoViewChange(0);
      }
      const bool hadH = FHScrollShown, hadV = FVScrollShown;
      if (FScrollBars == ssHorizontal || FScrollBars == ssBoth)
        SetScrollBar(SB_HORZ, maxX, cw, FViewX, FHScrollRatio, FHScrollShown);
      if (FScrollBars == ssVertical || FScrollBars == ssBoth)
        SetScrollBar(SB_VERT, maxY, ch, FViewY, FVScrollRatio, FVScrollShown);
      // The cells are placed again for the changed client area, and the next pass measures against
      // the new extents.
      if (hadH != FHScrollShown || hadV != FVScrollShown) ComputeLayout();
      if (cw == ClientWidth() && ch == ClientHeight()) break;
    }
    LoadLayout();  // kept for the loaders
  } catch (...) {
    // Left set, the flag would block later layouts for good.
    FLayoutRunning = false;
    throw;
  }
  FLayoutRunning = false;
  // By now the view lock is released and the flag cleared, so a handler may cause another layout.
  CallBitmapChangeEvents(pxbcBitmapReplaced);
  if (EnsureVisible) EnsureSelectedVisible();
  Invalidate();
}

void TPixoranMView::SetScrollBars(TScrollStyle Value) {
  FScrollBars = Value;
  if (!HandleAllocated()) return;
  // UpdateLayout touches just the bars that the style allows, so one that is no longer allowed has
  // to be hidden here.
  if (Value != ssVertical && Value != ssBoth && FVScrollShown) {
    ShowWindowScrollBar(Handle(), SB_VERT, false);
    FVScrollShown = false;
  }
  if (Value != ssHorizontal && Value != ssBoth && FHScrollShown) {
    ShowWindowScrollBar(Handle(), SB_HORZ, false);
    FHScrollShown = false;
  }
  UpdateLayout(false, false);
}

void TPixoranMView::WMSize(TWMSize& Message) {
  TPXView::WMSize(Message);
  // Rendered pictures depend on the view's size when the thumbnail width is derived from it. With
  // a fixed width they are kept.
  UpdateLayout(FThumbWidth <= 0, false);
}

// --- view position ---------------------------------------------------------------------------

void TPixoranMView::GetMaxViewXY(int32_t& X, int32_t& Y) {
  // Content smaller than the client area gives 0, so the result is a valid upper bound for the
  // clamp in SetViewAxis. An extent of 640 in a client width of 500 leaves 140.
  X = std::max(FExtentX - ClientWidth(), 0);
  Y = std::max(FExtentY - ClientHeight(), 0);
}

void TPixoranMView::SetViewAxis(int32_t Value, bool XAxis) {
  int32_t& view = XAxis ? FViewX : FViewY;
  if (Value == view) return;
  int32_t maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  const int32_t clamped = std::clamp(Value, 0, XAxis ? maxX : maxY);
  // A request past either end while already there changes nothing, so it neither closes the editor
  // nor repaints.
  if (clamped == view) return;
  {
    // Loader threads read the position through InView under the same lock.
    std::lock_guard<TCriticalSection> lock(FLock);
    view = clamped;
  }
  EndTextEdit(false);  // the editor would no longer lie over its line
  Invalidate();
  // The ratio was set when the bar was shown, so the division is made for a visible bar alone.
  if ((XAxis ? FHScrollShown : FVScrollShown) && HandleAllocated())
    SetScrollBarPosition(Handle(), XAxis ? SB_HORZ : SB_VERT, Round32(view / (XAxis ? FHScrollRatio : FVScrollRatio)),
                         true);
}

void TPixoranMView::SetViewXY(int32_t X, int32_t Y) {
  if (!Parent() || (X == FViewX && Y == FViewY)) return;
  SetViewX(X);
  SetViewY(Y);
}

void TPixoranMView::EnsureSelectedVisible() {
  if (FPaintLock > 0 || FUpdateLock > 0) return;
  // A selection past the end, for instance after entries were removed, moves to the last image. In
  // an empty view it becomes -1 and the method ends below.
  if (FSelectedImage >= GetImageCount()) FSelectedImage = GetImageCount() - 1;
  if (!Parent() || FSelectedImage < 0) return;
  TPXImageInfo* info = FMultiBitmap->GetImageInfo(FSelectedImage);
  int32_t cw, ch;
  GetCellSize(1, cw, ch);
  // The first row or column scrolls to 0 so that its border shows too. Otherwise the view moves as
  // little as needed: a cell at 700 with size 150 in a view at 200 showing 600 ends at 850, past
  // 800, so the view goes to 250.
  auto axis = [](int32_t First, int32_t Cell, int32_t Size, int32_t View, int32_t Client) {
    if (First == 0) return 0;
    if (Cell < View) return Cell;
    if (Cell + Size > View + Client) return Cell + Size - Client;
    return View;
  };
  SetViewXY(axis(info->Column, info->CellLeft, cw, FViewX, ClientWidth()),
            axis(info->Row, info->CellTop, ch, FViewY, ClientHeight()));
}

// --- scrolling -------------------------------------------------------------------------------

void TPixoranMView::ScrollMessage(TWMScroll& Message, bool XAxis) {
  AsUserAction([&] {
    int32_t sw, sh, maxX, maxY;
    GetCellSize(2, sw, sh);
    GetMaxViewXY(maxX, maxY);
    const int32_t old = XAxis ? FViewX : FViewY;
    const int32_t step = XAxis ? sw : sh, page = XAxis ? ClientWidth() : ClientHeight();
    const double ratio = XAxis ? FHScrollRatio : FVScrollRatio;
    int32_t target = old;
    switch (Message.ScrollCode) {
      case SB_LINEUP: target = old - step; break;
      case SB_LINEDOWN: target = old + step; break;
      case SB_PAGEUP: target = old - page; break;
      case SB_PAGEDOWN: target = old + page; break;
      case SB_THUMBPOSITION:
      // The position is read as unsigned 16 bits because the bar runs to 65535, and its upper half
      // would otherwise turn negative.
      case SB_THUMBTRACK: target = Round32(static_cast<uint16_t>(Message.Pos) * ratio); break;
      case SB_TOP: target = 0; break;
      case SB_BOTTOM: target = XAxis ? maxX : maxY; break;
      default: break;
    }
    // Targets before the start or past the end are left as they are, since SetViewAxis clamps
    // them.
    if (XAxis) SetViewX(target);
    else SetViewY(target);
    DoViewChange(0);
    DoAfterEvent(pxaeScroll);
  });
}

void TPixoranMView::WMHScroll(TWMScroll& Message) {
  TPXView::WMHScroll(Message);
  ScrollMessage(Message, true);
}

void TPixoranMView::WMVScroll(TWMScroll& Message) {
  TPXView::WMVScroll(Message);
  ScrollMessage(Message, false);
}

void TPixoranMView::WMMouseWheel(TWMMouseWheel& Message) {
  TPXView::WMMouseWheel(Message);
  // A result of 1 means the inherited handling used the message, so it must not act twice.
  if (Message.Result == 1) return;
  DoWheel(Message.WheelDelta, (Message.Keys & MK_CONTROL) != 0 || GetKeyState(VK_CONTROL) < 0);
}

void TPixoranMView::DoWheel(int32_t Delta, bool Ctrl) {
  TPXMouseWheelParams* p = Ctrl ? FMouseWheelParamsAlt.get() : FMouseWheelParams.get();
  if (p->Action() == pxmwNone) return;
  // Just the sign of Delta counts, so one message makes one step however far the wheel turned.
  // Without inversion, turning forward gives -1, which means up or back.
  int32_t d = Delta > 0 ? -1 : 1;
  if (p->InvertDirection()) d = -d;
  AsUserAction([&] {
    switch (p->Action()) {
      case pxmwVScroll: {
        int32_t sw, sh;
        GetCellSize(2, sw, sh);
        const bool vertical = FColumnsInUse != 0;
        // A relative step counts in eighths of the pitch: with a row pitch of 128 and a value of 2
        // it is 32 pixels. An absolute step is in pixels.
        const int32_t step = p->Variation() == pxmwAbsolute ? d * p->Value()
                                                            : d * Round32((vertical ? sh : sw) / 8.0 * p->Value());
        if (vertical) SetViewY(FViewY + step);
        else SetViewX(FViewX + step);
        DoViewChange(0);
        break;
      }
      case pxmwZoom: {
        // The relative step is a percentage of the current zoom but at least 1, or a small zoom
        // would round to a step of 0 and stay stuck.
        const double z = p->Variation() == pxmwAbsolute
                             ? FZoom + d * p->Value()
                             : FZoom + d * std::max(Round32(FZoom * p->Value() / 100), 1);
        // The clamp must come before SetZoom, which reads a negative value as a height in pixels:
        // zoom 5 with an absolute step of -10 would arrive as a height of 5.
        SetZoom(std::clamp(z, kMinZoom, kMaxZoom));
        DoViewChange(1);
        break;
      }
      case pxmwNavigate: {
        const int32_t next = FSelectedImage + (d < 0 ? -1 : 1);
        // Navigation stops at the first and last image and does not wrap.
        if (next >= 0 && next < GetImageCount()) {
          SetSelectedImage(next);
          EnsureSelectedVisible();
        }
        break;
      }
      // A resulting index outside 0..11 is ignored by SetViewStyleIndex, so the wheel stops at the
      // end styles.
      case pxmwZoomView: SetViewStyleIndex(GetViewStyleIndex() - d); break;
      default: break;
    }
  });
}

void TPixoranMView::SetZoom(double Value) {
  // A negative value is a wanted thumbnail height in pixels: -24 with a thumbnail height of 150
  // becomes a zoom of 16.
  if (Value < 0) Value = std::abs(Value) / std::max(ActualThumbHeight(), 1) * 100;
  Value = std::clamp(Value, kMinZoom, kMaxZoom);
  FColumnsInUse = FGridWidth;
  if (Value != 100) FColumnsInUse = GetColumnCount();
  const double old = FZoom;
  // The position scales with the zoom so that about the same content stays at the top left; going
  // from 100 to 50 turns a FViewY of 600 into 300. It needs the old zoom, so FZoom changes
  // afterwards.
  SetViewXY(Round32(Value / 100 * FViewX / (old / 100)), Round32(Value / 100 * FViewY / (old / 100)));
  FZoom = Value;
  // Cleared here as well because UpdateLayout returns before clearing when updates are locked, as
  // they are under ApplyStyle.
  ClearRendered();
  UpdateLayout(true, false);
}

// --- hit tests -------------------------------------------------------------------------------

bool TPixoranMView::IsImageVisible(int32_t Index) { return InView(LoadLayout(), FMultiBitmap->GetImageInfo(Index)); }

// Returns 0 for an entry out of sight or unknown, 1 for one partly visible and 2 for one wholly
// visible.
int32_t TPixoranMView::GetImageVisibility(int32_t Index) {
  TPXImageInfo* info = FMultiBitmap->GetImageInfo(Index);
  if (!info) return 0;
  int32_t cw, ch;
  GetCellSize(1, cw, ch);
  const int32_t l = info->CellLeft - FViewX, t = info->CellTop - FViewY;
  const int32_t r = l + cw - 1, b = t + ch - 1, maxX = ClientWidth() - 1, maxY = ClientHeight() - 1;
  if (r < 0 || b < 0 || l > maxX || t > maxY) return 0;
  return l >= 0 && t >= 0 && r <= maxX && b <= maxY ? 2 : 1;
}

int32_t TPixoranMView::ImageAtPos(int32_t X, int32_t Y, bool Scrolled, bool Exact) {
  if (FDisplayMode == mdSingle) return GetImageCount() > 0 ? FDisplayImage : -1;
  // The header does not scroll with the cells, so the unscrolled Y is compared.
  if (Y < GetHeaderHeight()) return -1;
  int32_t sw, sh, ox, oy;
  GetCellSize(2, sw, sh);
  GetGridOrigin(ox, oy);
  if (sw <= 0 || sh <= 0) return -1;
  const int32_t k = GetColumnCount(), rows = GetRowCount();
  const int32_t px = X + (Scrolled ? FViewX : 0), py = Y + (Scrolled ? FViewY : 0);
  // Points right of the last column count as that column. Division rounds toward zero, so a point
  // less than one pitch left of the origin still counts as column 0; Exact sorts such points out.
  int32_t column = std::min((px - ox) / sw, k - 1);
  int32_t row = FColumnsInUse == 0 ? 0 : std::min((py - oy) / sh, rows - 1);
  if (RightToLeftGrid()) column = k - column - 1;
  if (column < 0 || row < 0) return -1;
  int32_t index = row * k + column;
  // The last row may have free slots. With 10 images in 4 columns, row 2 and column 3 give index
  // 11, which is no image, or image 9 when region selection is on.
  if (index >= GetImageCount()) {
    if (!FMultiSelectionOptions.Contains(pxmoRegion)) return -1;
    index = GetImageCount() - 1;
  }
  // Catches an empty view, where the step back to the last image gives -1.
  if (index < 0) return -1;
  if (Exact) {
    TPXImageInfo* info = FMultiBitmap->GetImageInfo(index);
    int32_t cw, ch;
    GetCellSize(1, cw, ch);
    // The slot includes borders, so an exact test compares with the cell's stored rectangle.
    if (px < info->CellLeft || px > info->CellLeft + cw - 1 || py < info->CellTop || py > info->CellTop + ch - 1)
      return -1;
  }
  return index;
}

int32_t TPixoranMView::ImageAtPosEx(int32_t X, int32_t Y, bool Scrolled, bool Exact) {
  int32_t index = ImageAtPos(X, Y, Scrolled, Exact);
  if (FOnImageAtPos) FOnImageAtPos(this, index, X, Y);
  return index;
}

// --- styles ----------------------------------------------------------------------------------

void TPixoranMView::SetStyle(TPXMStyle Value) {
  if (Value == FStyle) return;
  // Without automatic adjustment just the style changes, and zoom, gaps, borders and texts stay as
  // they were set.
  if (!FAutoAdjustStyle) {
    FStyle = Value;
    ClearRendered();
    UpdateLayout(true, false);
    return;
  }
  switch (Value) {
    case pxmsFlatAndWide:
      ApplyStyle(Value, pxdtFilename, true, false, true, true, 50, pxdtImageDimAndSize, pxdtFileCreateDate);
      break;
    case pxmsColumns:
      ApplyStyle(Value, pxdtFilename, true, false, true, true, -24, pxdtFileCreateDate, pxdtImageDimAndSize);
      break;
    default: ApplyStyle(Value, pxdtNone, true, false, true, true, 0, pxdtFilename, pxdtNone); break;
  }
}

void TPixoranMView::ApplyStyle(TPXMStyle AStyle, TPXPixoranMViewDefaultText TopText, bool SetGridWidthToo,
                               bool BoldTop, bool SetBorders, bool SetGaps, double AZoom,
                               TPXPixoranMViewDefaultText BottomText, TPXPixoranMViewDefaultText InfoText) {
  // Under the lock the setters below do not lay out the view one by one. Both ways out must unlock
  // again.
  LockUpdate();
  try {
    ClearRendered();
    FStyle = AStyle;
    // A zoom of 0 asks for the style's default. The negative one is a height of 24 pixels, which
    // SetZoom converts.
    if (AZoom == 0) AZoom = AStyle == pxmsFlatAndWide ? 50 : AStyle == pxmsColumns || AStyle == pxmsFilenames ? -24 : 100;
    SetZoom(AZoom);
    int32_t cw, ch;
    GetCellSize(1, cw, ch);
    // The cell height depends on the zoom just set. A wide cell at most 29 high with a single line
    // of text is treated like a plain list of file names.
    const bool compact = AStyle == pxmsFilenames || (AStyle == pxmsFlatAndWide && ch <= 29 && TopText == pxdtNone &&
                                                     InfoText == pxdtNone && BottomText != pxdtNone);
    const bool framed = !compact && AStyle != pxmsColumns;
    if (BoldTop) {
      TFontStyles s = FFonts[0]->Style();
      if (AStyle == pxmsFlatAndWide && InfoText != pxdtNone && BottomText != pxdtNone) s.Include(fsBold);
      else s.Exclude(fsBold);
      FFonts[0]->SetStyle(s);
    }
    if (SetBorders) {
      // An existing border width is kept, and 1 is set just where there was none.
      if (!framed) SetThumbnailsBorderWidth(0);
      else if (FThumbnailsBorderWidth == 0) SetThumbnailsBorderWidth(1);
      TPXMThumbnailOptionsEx o = FThumbnailOptionsEx;
      if (AStyle == pxmsColumns || AStyle == pxmsFilenames) o.Include(pxtxOnlyShowIcons);
      else o.Exclude(pxtxOnlyShowIcons);
      SetThumbnailOptionsEx(o);
    }
    if (SetGaps) {
      const int32_t g = !framed ? 2
                        : FSoftShadow->Enabled ? 0
                        : AStyle == pxmsFlatAndWide || AStyle == pxmsFilenames ? 4
                                                                                : 6;
      SetUpperGap(g);
      SetBottomGap(g);
      SetLeftGap(g);
      // The negative value makes ResolveGap take the left gap for the right side.
      SetRightGap(-1);
      if (framed) {
        // Spacing already chosen is kept, and a missing one becomes 8.
        if (FVertBorder == 0) SetVertBorder(8);
        if (FHorizBorder == 0) SetHorizBorder(8);
        SetTextMargin(std::min(FTextMargin, 4));
      } else {
        SetVertBorder(0);
        SetHorizBorder(0);
        SetTextMargin(std::max(FTextMargin, 6));
      }
      FSideTextWidth = -1;
    }
    if (SetGridWidthToo) SetGridWidth(AStyle == pxmsFlatAndWide ? 1 : -1);
    SetDefaultTopText(TopText);
    SetDefaultInfoText(InfoText);
    SetDefaultBottomText(BottomText);
  } catch (...) {
    UnlockUpdate();
    throw;
  }
  UnlockUpdate();
}

int32_t TPixoranMView::GetViewStyleIndex() {
  switch (FStyle) {
    case pxmsFlatAndWide: return 2;
    case pxmsColumns: return 0;
    case pxmsFilenames: return 1;
    // The inverse of the default case in SetViewStyleIndex: a flat view at zoom 100 is index 3, at
    // 150 index 4 and at 500 index 11. Zooms below 100 also give 3.
    default: return std::max(0, Round32((FZoom - 100) / 50)) + 3;
  }
}

void TPixoranMView::SetViewStyleIndex(int32_t Index) {
  if (Index < 0 || Index > 11) return;
  LockUpdate();
  try {
    switch (Index) {
      case 0:
        // The grid width is set here because ApplyStyle is told to leave it alone. That lets the
        // wide style of case 2 use several columns, where ApplyStyle would choose one.
        SetGridWidth(-1);
        ApplyStyle(pxmsColumns, pxdtFilename, false, true, true, true, 0, pxdtImageDimAndSize, pxdtFileCreateDateTime);
        break;
      case 1:
        SetGridWidth(1);
        ApplyStyle(pxmsFilenames, pxdtNone, false, true, true, true, 0, pxdtFilename, pxdtNone);
        break;
      case 2:
        SetGridWidth(-1);
        ApplyStyle(pxmsFlatAndWide, pxdtFilename, false, true, true, true, 0, pxdtImageDimAndSize,
                   pxdtFileCreateDateTime);
        break;
      default:
        SetGridWidth(-1);
        // Index 3 gives zoom 100 and each step adds 50, up to 500 for index 11.
        ApplyStyle(pxmsFlat, pxdtNone, false, true, true, true, (Index - 3) * 50 + 100, pxdtFilename, pxdtNone);
        break;
    }
  } catch (...) {
    UnlockUpdate();
    throw;
  }
  UnlockUpdate();
  DoViewChange(2);
}
