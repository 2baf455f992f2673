// Interaction: selection by mouse, keys and rubber band, drag scrolling, hover, check boxes,
// column resizing, in-place editing of a text line, thumbnail hints, and playing the entries as
// frames in the single display mode.
#include <algorithm>
#include <cstdlib>

#include "core/hypxutils.h"
#include "core/pxsettings.h"
#include "core/pxwords.h"
#include "mview/pxmview.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/WinUser.h"
#include "platform/gdi/WinGdi.h"

namespace {

// The id PlayTick arms and kills its timer with; WMTimer passes the ticks of other ids on to the
// base class.
constexpr UINT_PTR kPlayTimer = 1;
// The mouse must move this far from where keyboard navigation left it before hover acts.
constexpr int32_t kHoverSlack = 10;
// Distance in pixels of the check box from the left edge of its cell, and from the top edge too in
// the styles that don't centre it vertically.
constexpr int32_t kCheckboxOffset = 4;

// Many methods below have a parameter called Shift that hides the function of that name, so they
// reach it as ::Shift.
bool Ctrl(TShiftState S) { return S.Contains(ssCtrl); }
bool Shift(TShiftState S) { return S.Contains(ssShift); }

// Characters of a UTF-8 text as the edit control counts them (UTF-16 units).
int32_t CharacterCount(const std::string& Text) {
  int32_t n = 0;
  for (unsigned char c : Text) {
    // A UTF-8 continuation byte has the form 10xxxxxx and counts nothing. A two-byte letter such
    // as C3 A9 thus gives 1, and a four-byte character starting with F0 gives 2 from its first
    // byte and 0 from the other three.
    if ((c & 0xC0) != 0x80) ++n;
    if ((c & 0xF8) == 0xF0) ++n;  // outside the basic plane: a surrogate pair
  }
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Selection

void TPixoranMView::SetSelectedImage(int32_t Value) {
  // The selection is frozen during playing, which is why SetPlaying clears FPlaying before it
  // restores the old selection.
  if (FPlaying) return;
  if (Value < 0 || Value >= GetImageCount()) {
    // Code that selects "none" clears the selection.
    if (Value < 0 && FSelectedImage >= 0) {
      DeselectAll();
      Invalidate();
    }
    return;
  }
  // Selecting the sole selected entry again does nothing and fires no events. In add mode the call
  // must go on, because there it toggles the entry.
  if (Value == FSelectedImage && !FAddMode && FMultiSelected.size() <= 1) return;
  SelectImage(Value);
  FRangeAnchor = Value;
  UpdateLayout(false, true);
}

// The central step of selecting, steered by two flags. Without FAddMode the entry replaces the
// selection: {2,5} and 7 give {7}. With FAddMode a new entry joins, and a selected one is toggled
// off: {2,5} and 5 give {2} with no selected entry. With FRangeMode as well, the entry is taken
// out and put back as the last one, so it ends up selected either way.
void TPixoranMView::SelectImage(int32_t Index) {
  // Tells the caller whether this call changed anything; PressSelect reads it afterwards to decide
  // what the release of the button may still do.
  FSelectionChanged = false;
  if (FPlaying) return;
  EndTextEdit(false);
  if (Index < 0 || Index >= GetImageCount()) return;
  // Called while FSelectedImage still names the previous entry, so it must stay ahead of the
  // assignments below.
  ForgetSelectedBitmap();
  if (FEnableMultiSelect && FAddMode && IsSelected(Index)) {
    // With pxmoLeaveOneSelected the last remaining entry can't be toggled off: outside range mode
    // the call then ends with FSelectionChanged still false.
    if (!(FMultiSelectionOptions.Contains(pxmoLeaveOneSelected) && FMultiSelected.size() == 1)) {
      std::erase(FMultiSelected, Index);
      DoImageDeselect(Index);
      FSelectionChanged = true;
      // A toggle leaves the others listed and none of them the selected one.
      if (!FRangeMode) {
        FSelectedImage = -1;
        Invalidate();
      }
    }
    // In range mode the entry just removed is appended again below and becomes the selected one.
    // Its deselect event is then followed by a select event.
    if (!FRangeMode) return;
  } else if (!FEnableMultiSelect || !FAddMode) {
    // The events are raised while the list is still complete, and it is emptied only afterwards.
    for (int32_t i : FMultiSelected) DoImageDeselect(i);
    FMultiSelected.clear();
  }
  // New entries go to the end, so the list runs from the oldest to the latest selection;
  // RemoveFromSelection relies on this to pick its successor.
  if (!IsSelected(Index)) FMultiSelected.push_back(Index);
  FSelectedImage = Index;
  CallBitmapChangeEvents(pxbcBitmapReplaced);
  DoImageSelect(Index);
  FSelectionChanged = true;
  Invalidate();
}

void TPixoranMView::DeselectAll() {
  // An open text edit is dropped without storing its text.
  EndTextEdit(false);
  DeselectNU();
}

void TPixoranMView::DeselectImage(int32_t Index) {
  if (!IsSelected(Index)) return;
  // Taking out the selected entry leaves none selected, even if others stay in the list.
  // RemoveFromSelection differs here: it makes the last listed entry the selected one.
  if (Index == FSelectedImage) {
    ForgetSelectedBitmap();
    DropRendered(Index);
    FSelectedImage = -1;
  }
  std::erase(FMultiSelected, Index);
  DoImageDeselect(Index);
  UpdateLayout(false, false);
}

void TPixoranMView::SelectAll() {
  if (!FEnableMultiSelect || GetImageCount() == 0) return;
  DeselectAll();
  // All entries but the last are listed directly, without a select event each. The last goes
  // through SelectImage, so events and FSelectedImage are handled once: of 5 entries, 0 to 3 are
  // pushed and 4 is selected.
  for (int32_t i = 0; i + 1 < GetImageCount(); ++i) FMultiSelected.push_back(i);
  const bool add = FAddMode;
  // Without add mode SelectImage would empty the list that was just filled.
  FAddMode = true;
  SelectImage(GetImageCount() - 1);
  FAddMode = add;
  UpdateLayout(false, false);
}

int32_t TPixoranMView::GetSelectedCount() const {
  if (FEnableMultiSelect) return static_cast<int32_t>(FMultiSelected.size());
  return FSelectedImage >= 0 ? 1 : 0;
}

void TPixoranMView::AddToSelection(int32_t Index) {
  if (Index < 0 || Index >= GetImageCount() || IsSelected(Index)) return;
  const bool add = FAddMode;
  // Add mode keeps the other entries. It can't toggle this one off, since selected entries have
  // already been turned away above.
  FAddMode = true;
  SelectImage(Index);
  FAddMode = add;
}

void TPixoranMView::RemoveFromSelection(int32_t Index) {
  if (!IsSelected(Index)) return;
  ForgetSelectedBitmap();
  std::erase(FMultiSelected, Index);
  DoImageDeselect(Index);
  // The most recently added of the remaining entries takes over, or none if the list is now empty.
  FSelectedImage = FMultiSelected.empty() ? -1 : FMultiSelected.back();
  Invalidate();
}

bool TPixoranMView::AllowSelectionChange() {
  // Without a handler, and during destruction, the change is allowed.
  bool allow = true;
  if (FOnSelectionChanging && !FDestroying) FOnSelectionChanging(this, allow);
  return allow;
}

void TPixoranMView::SelectRange(int32_t From, int32_t To) {
  // Entries strictly between the two, or with pxmoRegionOnShift the block of rows and columns
  // they span, join the selection.
  if (FMultiSelectionOptions.Contains(pxmoRegionOnShift)) {
    // In a grid filled row by row with 4 columns, going from 1 to 6 spans rows 0 to 1 and columns
    // 1 to 2, so 2 and 5 join. The plain range below would add 2, 3, 4 and 5.
    const int32_t r0 = std::min(ImageRow(From), ImageRow(To)), r1 = std::max(ImageRow(From), ImageRow(To));
    const int32_t c0 = std::min(ImageCol(From), ImageCol(To)), c1 = std::max(ImageCol(From), ImageCol(To));
    for (int32_t i = 0; i < GetImageCount(); ++i) {
      const int32_t r = ImageRow(i), c = ImageCol(i);
      // The two ends are left to the caller, and selected entries are skipped, because SelectImage
      // in add mode would toggle them.
      if (i != From && i != To && r >= r0 && r <= r1 && c >= c0 && c <= c1 && !IsSelected(i)) SelectImage(i);
    }
  } else {
    for (int32_t i = std::min(From, To) + 1; i < std::max(From, To); ++i)
      if (!IsSelected(i)) SelectImage(i);
  }
}

void TPixoranMView::SelectAtPos(int32_t X, int32_t Y, TShiftState Shift) {
  const bool add = FAddMode;
  // Add mode holds for this call only. The caller's value is put back at the end and also when a
  // handler throws.
  FAddMode = Ctrl(Shift) || ::Shift(Shift) || FMultiSelectionOptions.Contains(pxmoForceCTRLKey);
  try {
    // Without pxmoRegion, or while the mouse is still at the point of the press, this is a click
    // on one entry and not a rubber band.
    if (!FMultiSelectionOptions.Contains(pxmoRegion) || (X == FDragStart.X && Y == FDragStart.Y)) {
      const int32_t e = ImageAtPosEx(X, Y, true, false);
      if (e >= 0) {
        // The gap is filled first, while FSelectedImage is still the start of the range. The entry
        // under the mouse follows last and so becomes the selected one.
        if (FEnableMultiSelect && ::Shift(Shift) && FSelectedImage >= 0 && (e != FSelectedImage || FAddMode))
          SelectRange(FSelectedImage, e);
        SelectImage(e);
        if (FVisibleSelection) UpdateLayout(false, false);
        CallBitmapChangeEvents(pxbcBitmapReplaced);
      }
    } else {
      // The rubber band: every cell the rectangle touches, walked one cell at a time.
      if (!FAddMode) DeselectAll();
      int32_t sw, sh;
      GetCellSize(2, sw, sh);
      // Both corners are in view coordinates: the start uses the scroll position at the press, the
      // end the present one. A press at Y 50 unscrolled, with the mouse now at 80 and the view
      // scrolled to 300, gives a band from 50 to 380.
      const int32_t x0 = std::max(FDragStart.X + FDragViewX, 0), y0 = std::max(FDragStart.Y + FDragViewY, 0);
      const int32_t x1 = std::max(X + FViewX, 0), y1 = std::max(Y + FViewY, 0);
      const bool add2 = FAddMode;
      FAddMode = true;
      // A cell size of zero would keep the loops below from ever advancing.
      sw = std::max(sw, 1);
      sh = std::max(sh, 1);
      // The loop runs up to one step beyond the band and the position is then cut back to its far
      // edge. From 10 to 250 with cells of 100 it probes 10, 110, 210 and 250, so the last cell
      // touched isn't missed.
      for (int32_t y = std::min(y0, y1); y <= std::max(y0, y1) + sh - 1; y += sh) {
        const int32_t yy = std::min(y, std::max(y0, y1));
        for (int32_t x = std::min(x0, x1); x <= std::max(x0, x1) + sw - 1; x += sw) {
          const int32_t xx = std::min(x, std::max(x0, x1));
          const int32_t e = ImageAtPos(xx, yy, false, false);
          // Neighbouring probes can hit the same cell, and in add mode a second SelectImage would
          // toggle it off again.
          if (e >= 0 && !IsSelected(e)) SelectImage(e);
        }
      }
      FAddMode = add2;
      if (FVisibleSelection) UpdateLayout(false, false);
      CallBitmapChangeEvents(pxbcBitmapReplaced);
    }
  } catch (...) {
    FAddMode = add;
    throw;
  }
  FAddMode = add;
}

// ---------------------------------------------------------------------------------------------
// Keys

void TPixoranMView::MoveSelection(int32_t Code, int32_t Anchor) {
  const int32_t count = GetImageCount();
  if (count == 0) return;
  // Resets the hover reference: the next UpdateHover only records where the mouse is, so a pointer
  // at rest doesn't take the hover back after a key.
  FHoverRef = TPoint(-1, -1);
  if (RightToLeftGrid() && (Code == 0 || Code == 1)) Code = 1 - Code;
  int32_t sw, sh;
  GetCellSize(2, sw, sh);
  const int32_t k = std::max(GetColumnCount(), 1);
  // Whole rows that fit in the window, at least 1, so that a page key moves even if a cell is
  // taller than the window.
  const int32_t p = sh > 0 ? std::max((ClientHeight() - FVertBorder) / sh, 1) : 1;
  const int32_t s = FSelectedImage;
  // With FColumnsInUse at 0, up and down step by a single entry instead of by a row.
  const bool oneRow = FColumnsInUse == 0;
  int32_t n = -1;
  switch (Code) {
    case 0: n = s >= 0 ? s - 1 : -1; break;
    case 1: n = s >= 0 ? s + 1 : 0; break;
    case 2: n = s >= 0 ? s - (oneRow ? 1 : k) : -1; break;
    case 3: n = s + (oneRow ? 1 : k); break;
    case 4: n = 0; break;
    case 5: n = count - 1; break;
    // Page moves stop at the ends: with 4 columns, 3 visible rows and 20 entries, page down from
    // 17 gives min(29, 19) = 19, and page up from 5 gives 0. The arrow keys don't clamp; a target
    // outside the list is dropped below and the selection stays.
    case 6: n = std::min(s + k * p, count - 1); break;
    case 7: n = s >= 0 ? std::max(s - k * p, 0) : -1; break;
    default: return;
  }
  if (n < 0 || n >= count) return;
  // A range is rebuilt from its anchor on every key, so it shrinks as well as grows when the
  // direction turns.
  if (Anchor >= 0) {
    DeselectAll();
    const bool add = FAddMode;
    FAddMode = true;
    for (int32_t i = std::min(Anchor, n); i <= std::max(Anchor, n); ++i) SetSelectedImage(i);
    FAddMode = add;
  }
  // Makes the target the selected entry. With anchor 3 and target 1 the loop ends on 3, so this
  // call is what moves FSelectedImage to 1. The range mode set by KeyDown keeps the entry from
  // being toggled off here.
  SetSelectedImage(n);
  ScrollIntoViewForKey(Code, n);
}

void TPixoranMView::ScrollIntoViewForKey(int32_t Code, int32_t Index) {
  if (GetImageVisibility(Index) == 2) return;
  TPXImageInfo* info = FMultiBitmap->GetImageInfo(Index);
  int32_t sw, sh;
  GetCellSize(2, sw, sh);
  const int32_t left = info->CellLeft, top = info->CellTop;
  // Scrolls so that the cell's right or bottom edge meets that of the window, leaving the other
  // axis as it is. A cell at top 900 and 120 high in a window of 600 gives a vertical position of
  // 420.
  auto bottomRight = [&](bool XAxis, bool YAxis) {
    SetViewXY(XAxis ? left + sw - ClientWidth() : FViewX, YAxis ? top + sh - ClientHeight() : FViewY);
  };
  switch (Code) {
    case 0: SetViewXY(left - FHorizBorder, top - FVertBorder); break;
    case 1: bottomRight(true, true); break;
    case 2:
    case 7:
      // The vertical axis is tried first, and the view moves sideways only if the cell still isn't
      // fully in sight.
      SetViewXY(FViewX, top - FVertBorder);
      if (GetImageVisibility(Index) != 2) SetViewXY(left - FHorizBorder, FViewY);
      break;
    case 4: SetViewXY(0, 0); break;
    default:
      bottomRight(false, true);
      if (GetImageVisibility(Index) != 2) bottomRight(true, false);
      break;
  }
}

// Moves to the first entry, or by code to the previous (1), next (2) or last (3). In the single
// display mode this changes the displayed frame, otherwise the selection. Targets are clamped, so
// next on the last entry stays there. Returns the new index, or -1 with no entries.
int32_t TPixoranMView::Navigate(int32_t Code) {
  const int32_t count = GetImageCount();
  if (count == 0) return -1;
  const int32_t current = FDisplayMode == mdSingle ? FDisplayImage : FSelectedImage;
  int32_t n;
  switch (Code) {
    case 1: n = std::max(current - 1, 0); break;
    case 2: n = std::min(current + 1, count - 1); break;
    case 3: n = count - 1; break;
    default: n = 0; break;
  }
  if (FDisplayMode == mdSingle) {
    SetCurrentFrame(n);
  } else {
    SetSelectedImage(n);
    EnsureSelectedVisible();
  }
  return n;
}

void TPixoranMView::KeyDown(uint16_t& Key, TShiftState Shift) {
  AsUserAction([&] {
    TPXView::KeyDown(Key, Shift);
    if (FPlaying) return;
    // F2 is used up only if an editor really opened.
    if (Key == VK_F2 && !FReadOnly && BeginTextEdit(false)) return;
    if (!FKeyInteract.Contains(mkiMoveSelected)) return;
    if (Key == 'A' && Ctrl(Shift)) {
      if (AllowSelectionChange()) SelectAll();
      return;
    }
    int32_t code;
    // These codes are shared by MoveSelection and ScrollIntoViewForKey and must agree in all three
    // places.
    switch (Key) {
      case VK_PRIOR: code = 7; break;
      case VK_NEXT: code = 6; break;
      case VK_END: code = 5; break;
      case VK_HOME: code = 4; break;
      case VK_LEFT: code = 0; break;
      case VK_UP: code = 2; break;
      case VK_RIGHT: code = 1; break;
      case VK_DOWN: code = 3; break;
      default: return;
    }
    if (!AllowSelectionChange()) return;
    const bool add = FAddMode, range = FRangeMode;
    // Range mode goes with add mode here, so that an arrow key landing on a selected entry makes
    // it the current one instead of toggling it off.
    FAddMode = FRangeMode = FEnableMultiSelect && (Ctrl(Shift) || ::Shift(Shift));
    const int32_t anchor =
        FEnableMultiSelect && ::Shift(Shift) ? (FRangeAnchor >= 0 ? FRangeAnchor : FSelectedImage) : -1;
    MoveSelection(code, anchor);
    FAddMode = add;
    FRangeMode = range;
    // SetSelectedImage moved the anchor with each entry it selected. After a Shift move the
    // original one is put back, so the next Shift and arrow extends the same range; other moves
    // start a new range at the selected entry.
    if (anchor >= 0) FRangeAnchor = anchor;
    else if (FSelectedImage >= 0) FRangeAnchor = FSelectedImage;
    DoViewChange(0);
    UpdateLayout(false, false);
  });
  DoAfterEvent(pxaeKeyDown);
}

void TPixoranMView::KeyUp(uint16_t& Key, TShiftState Shift) {
  TPXView::KeyUp(Key, Shift);
  DoAfterEvent(pxaeKeyUp);
}

void TPixoranMView::CMWantSpecialKey(TWMKey& Message) {
  // VK_PRIOR to VK_DOWN is an unbroken run of codes: page up and down, end, home and the four
  // arrows. Claiming them keeps the form from using the arrows to move between controls.
  if (Message.CharCode >= VK_PRIOR && Message.CharCode <= VK_DOWN) Message.Result = 1;
  else TPXView::CMWantSpecialKey(Message);
}

void TPixoranMView::CNKeyUp(TWMKey& Message) {
  if (Message.CharCode >= VK_PRIOR && Message.CharCode <= VK_DOWN) DoAfterEvent(pxaeKeyUp);
  TPXView::CNKeyUp(Message);
}

// ---------------------------------------------------------------------------------------------
// Check boxes

TBitmap* TPixoranMView::CheckboxBitmap(bool Checked) {
  // Slot 0 holds the clear box and slot 1 the ticked one, each drawn by the system on first use
  // and then kept.
  auto& b = FCheckBoxes[Checked ? 1 : 0];
  if (!b) {
    const int32_t w = GetSystemMetrics(SM_CXMENUCHECK), h = GetSystemMetrics(SM_CYMENUCHECK);
    b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(w, h);
    TRect r(0, 0, w, h);
    DrawFrameControl(b->Canvas()->Handle(), r, DFC_BUTTON, DFCS_BUTTONCHECK | (Checked ? DFCS_CHECKED : 0));
  }
  return b.get();
}

TRect TPixoranMView::CheckboxRect(int32_t Index) {
  TPXImageInfo* info = FMultiBitmap->GetImageInfo(Index);
  if (!info) return TRect();
  int32_t w, h;
  GetCellSize(1, w, h);
  const int32_t bw = GetSystemMetrics(SM_CXMENUCHECK), bh = GetSystemMetrics(SM_CYMENUCHECK);
  // Cell positions are in view coordinates, so the scroll offset is taken off to get window
  // coordinates.
  const int32_t x = info->CellLeft - FViewX + kCheckboxOffset;
  const bool middle = FStyle == pxmsFlatAndWide || FStyle == pxmsColumns || FStyle == pxmsFilenames;
  // In the three row styles the box is centred in the cell: a cell 40 high and a box of 15 give an
  // offset of 12.
  const int32_t y = info->CellTop - FViewY + (middle ? (h - bh) / 2 : kCheckboxOffset);
  return TRect(x, y, x + bw, y + bh);
}

int32_t TPixoranMView::CheckboxAtPos(int32_t X, int32_t Y) {
  if (FCheckboxes == pxcbNone) return -1;
  const int32_t i = ImageAtPos(X, Y, true, true);
  if (i < 0) return -1;
  const TRect r = CheckboxRect(i);
  // The right and bottom edges lie outside the box.
  return X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom ? i : -1;
}

void TPixoranMView::DrawCheckbox(TCanvas* C, int32_t Index, const TRect& Box, bool Selected, bool Hovered) {
  if (FCheckboxes == pxcbNone || FPaintLock > 0) return;
  const bool checked = Checked(Index);
  // With pxcbShowOnHover a ticked box stays visible, while a clear one appears only on a hovered
  // or selected cell.
  if (!checked && FCheckboxes == pxcbShowOnHover && !Hovered && !Selected) return;
  TBitmap* b = CheckboxBitmap(checked);
  BitBlt(C->Handle(), Box.Left, Box.Top, b->Width(), b->Height(), b->Canvas()->Handle(), 0, 0, SRCCOPY);
}

void TPixoranMView::ToggleCheckbox(int32_t X, int32_t Y) {
  const int32_t i = CheckboxAtPos(X, Y);
  if (i < 0) return;
  bool value = !Checked(i);
  if (FOnCheckboxClick) FOnCheckboxClick(this, i, value);
  SetChecked(i, value);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TPixoranMView::PressSelect(TShiftState Shift, int32_t X, int32_t Y) {
  if (!FMouseInteract.Contains(mmiSelect) || !AllowSelectionChange()) return;
  const int32_t e = FPressImage;
  const bool forceCtrl = FMultiSelectionOptions.Contains(pxmoForceCTRLKey);
  // Shift without Ctrl starts the range afresh: the anchor is selected alone, then SelectAtPos
  // fills up to the entry pressed. With anchor 2 and a press on 6, entries 2 to 6 end up selected.
  // Range mode keeps a press on the anchor itself from toggling it off.
  if (::Shift(Shift) && FEnableMultiSelect) {
    const bool range = FRangeMode;
    FRangeMode = true;
    if (!Ctrl(Shift) && !forceCtrl) {
      // The anchor may be unset or beyond the end of the list by now; entry 0 then stands in.
      const int32_t anchor = FRangeAnchor >= 0 && FRangeAnchor < GetImageCount() ? FRangeAnchor : 0;
      DeselectAll();
      SelectImage(anchor);
    }
    SelectAtPos(X, Y, Shift);
    FRangeMode = range;
    FDragChangedSelection = true;
  } else if (e >= 0 && IsSelected(e)) {
    // A press on a selected entry leaves the selection alone, so that several entries can be
    // dragged together; MouseUp settles it if no drag changed anything. Only Ctrl with
    // pxmoOptimizeForDragging takes the entry out at once.
    FRangeAnchor = e;
    if ((Ctrl(Shift) || forceCtrl) && FMultiSelectionOptions.Contains(pxmoOptimizeForDragging) &&
        GetSelectedCount() > 1)
      DeselectImage(e);
  } else {
    if (e >= 0) FRangeAnchor = e;
    SelectAtPos(X, Y, Shift);
    // Tells MouseUp that the press already did its work. Selecting again on release would toggle a
    // Ctrl click straight back.
    FDragChangedSelection = FSelectionChanged;
  }
}

void TPixoranMView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  AsUserAction([&] {
    TPXView::MouseDown(Button, Shift, X, Y);
    // The second press of a double click is left to DblClick. FPressed stays false, so its release
    // is ignored by MouseUp as well.
    if (Shift.Contains(ssDouble)) return;
    if (FArmedColumn >= 0) {
      // A press on a column edge starts a resize and ends here, before FPressed is set, so neither
      // selecting nor scrolling joins in.
      FResizeColumn = FArmedColumn;
      FResizeStartX = X;
      FResizeStartWidth = GetColumnWidth(FArmedColumn);
      return;
    }
    EndTextEdit(true);
    if (CanFocus() && !Focused()) SetFocus();
    FDragStart = TPoint(X, Y);
    // The scroll position at the press is the base for both the rubber band and scrolling by hand.
    FDragViewX = FViewX;
    FDragViewY = FViewY;
    FPressImage = ImageAtPosEx(X, Y, true, false);
    const int32_t exact = ImageAtPos(X, Y, true, true);
    FPressOnSelected = exact >= 0 && IsSelected(exact);
    const bool modifiers =
        Ctrl(Shift) || ::Shift(Shift) || FMultiSelectionOptions.Contains(pxmoForceCTRLKey);
    // A plain press on a selected entry is remembered here, so that with pxmoOptimizeForDragging
    // the release can reduce the selection to it.
    FSelectAloneOnUp = FPressOnSelected && !modifiers ? FPressImage : -1;
    FDragLast = FPressImage;
    FRegionLast = -1;
    FDragChangedSelection = false;
    FPressed = true;
    if (Button == mbRight && FMultiSelectionOptions.Contains(pxmoSelectOnRightClick) && FPressImage >= 0 &&
        !IsSelected(FPressImage)) {
      // A right click on an unselected entry is handled as a plain left click. MouseUp repeats
      // this with FPressOnSelected, because by then the entry itself has become selected.
      Button = mbLeft;
      Shift = {};
    }
    if (Button == mbLeft && !FMultiSelectionOptions.Contains(pxmoSelectOnMouseUp)) {
      if (CheckboxAtPos(X, Y) >= 0) ToggleCheckbox(X, Y);
      else PressSelect(Shift, X, Y);
    }
  });
  DoAfterEvent(pxaeMouseDown);
}

void TPixoranMView::DragSelect(TShiftState Shift, int32_t X, int32_t Y) {
  const int32_t q = ImageAtPosEx(X, Y, true, false);
  const int32_t r = ImageAtPos(X + FViewX, Y + FViewY, false, true);
  // Such a drag moves the selected entries and must not alter the selection.
  if (FPressOnSelected && FMultiSelectionOptions.Contains(pxmoOptimizeForDragging)) return;
  if (!AllowSelectionChange()) return;
  const bool region = FMultiSelectionOptions.Contains(pxmoRegion);
  // Mouse moves within the same cell are skipped, so the selection is rebuilt only when the entry
  // under the mouse changes.
  if (!((q >= 0 && q != FDragLast) || (region && r != FRegionLast))) return;
  FDragLast = q;
  FRegionLast = r;
  const int32_t from = std::max(FPressImage, 0);
  if (from >= GetImageCount()) return;
  // Without Ctrl the selection is built anew each time from the entry of the press, so it shrinks
  // when the mouse comes back.
  if (!Ctrl(Shift) && !FMultiSelectionOptions.Contains(pxmoForceCTRLKey)) DeselectAll();
  const bool add = FAddMode, range = FRangeMode;
  FAddMode = true;
  if (!IsSelected(from)) SelectImage(from);
  FAddMode = add;
  FRangeMode = true;
  // The added ssShift makes SelectAtPos treat the move as a Shift click, extending from the
  // selected entry. Range mode keeps that entry selected when the mouse returns to it.
  SelectAtPos(X, Y, Shift + ssShift);
  FRangeMode = range;
  FDragChangedSelection = true;
}

void TPixoranMView::AutoScroll(int32_t X, int32_t Y) {
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  // The step grows with the distance outside the window and is at least 10. At 60 above the top it
  // is 20, at 50 below the bottom 25. The horizontal distance can raise it further, and the result
  // serves both axes.
  const int32_t v = Y < 0 ? std::max(std::abs(Y) / 3, 10) : std::max((Y - ch) / 2, 10);
  const int32_t s = X < 0 ? std::max(std::abs(X) / 3, v) : std::max((X - cw) / 2, v);
  int32_t maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  int32_t nx = FViewX, ny = FViewY;
  // The mouse must first travel more than 10 from the press, so that a click near an edge doesn't
  // scroll.
  if (std::abs(Y - FDragStart.Y) > 10) {
    if (Y < 20 && FViewY > 0) ny = FViewY - s;
    else if (Y > ch - 20 && FViewY < maxY) ny = FViewY + s;
  }
  if (std::abs(X - FDragStart.X) > 10) {
    if (X < 20 && FViewX > 0) nx = FViewX - s;
    else if (X > cw - 20 && FViewX < maxX) nx = FViewX + s;
  }
  nx = std::clamp(nx, 0, std::max(maxX, 0));
  ny = std::clamp(ny, 0, std::max(maxY, 0));
  // Once the view can't move further no message is posted, which ends the scrolling.
  if (nx == FViewX && ny == FViewY) return;
  SetViewXY(nx, ny);
  DoViewChange(0);
  // WndProc answers this message with a new MouseMove at the pointer's position, which leads back
  // here. Posting it instead of looping lets other messages in between steps.
  PostMessage(Handle(), PXMSG_MVIEW_AUTOSCROLL, 0, 0);
  if (FMultiSelectionOptions.Contains(pxmoHideSelectionRect)) PaintNow();
}

void TPixoranMView::UpdateHover(int32_t X, int32_t Y) {
  // After a reset the first move only sets the reference point.
  if (FHoverRef.X < 0 && FHoverRef.Y < 0) {
    FHoverRef = TPoint(X, Y);
    return;
  }
  // The reference stays put during small moves, so slow ones add up: two moves of 6 in one
  // direction make 12 and pass the slack of 10.
  if (std::abs(X - FHoverRef.X) <= kHoverSlack && std::abs(Y - FHoverRef.Y) <= kHoverSlack) return;
  FHoverRef = TPoint(X, Y);
  const int32_t now = ImageAtPos(X, Y, true, true);
  if (now == FHoverImage) return;
  const int32_t was = FHoverImage;
  FHoverImage = now;
  if (FCheckboxes == pxcbShowOnHover) {
    if (FPaintLock > 0) return;
    if (was >= 0) RepaintImage(was, true);
    // With a hover colour the new cell is repainted whole, its box with it; else the box alone is drawn.
    if (now >= 0 && FThumbnailsBackgroundHover != clNone) {
      RepaintImage(now, true);
    } else if (now >= 0) {
      // The column headers lie over the cells: the box is drawn below them, as a paint has it.
      const HDC dc = Canvas()->Handle();
      const int32_t saved = SaveDC(dc);
      IntersectClipRect(dc, 0, GetHeaderHeight(), ClientWidth(), ClientHeight());
      DrawCheckbox(Canvas(), now, CheckboxRect(now), IsSelected(now), true);
      RestoreDC(dc, saved);
    }
  } else if (FThumbnailsBackgroundHover != clNone) {
    UpdateLayout(false, false);
  }
}

void TPixoranMView::ResizeColumn(int32_t X) {
  // The columns before the resized one keep their widths; the ones after it fit themselves.
  for (int32_t c = 0; c < FResizeColumn; ++c) FColumnWidths[c] = GetColumnWidth(c);
  // A width of -1 marks a column that fits itself.
  for (int32_t c = FResizeColumn + 1; c < 3; ++c) FColumnWidths[c] = -1;
  int32_t frozen = 0;
  for (int32_t c = 0; c < FResizeColumn; ++c) frozen += FColumnWidths[c];
  // The width left beside the thumbnail, the borders and the earlier columns. A window of 800, a
  // thumbnail of 100, borders of 5 and 200 already taken leave 490.
  const int32_t limit = ClientWidth() - Round32(FThumbWidth * FZoom / 100.0) - 2 * FHorizBorder - frozen;
  // The width follows the mouse from where the resize began. The outer maximum comes last, so a
  // negative limit gives 0.
  FColumnWidths[FResizeColumn] = std::max(std::min(FResizeStartWidth + X - FResizeStartX, limit), 0);
  Invalidate();
}

void TPixoranMView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  AsUserAction([&] {
    TPXView::MouseMove(Shift, X, Y);
    // Without a handler the current hint is the starting value, so it is left alone unless a
    // thumbnail hint replaces it below.
    std::string hint = FOnGetHint ? std::string() : Hint();
    TPXHintSource source = pxhsControl;
    FMousePos = TPoint(X, Y);
    // The armed column is worked out anew on each move, except during a resize.
    if (FResizeColumn < 0) FArmedColumn = -1;
    const bool captured = FPressed && MouseCapture();
    if (captured && FResizeColumn < 0) {
      if (FMouseInteract.Contains(mmiSelect) && FEnableMultiSelect) DragSelect(Shift, X, Y);
      if (!FMouseInteract.Contains(mmiScroll)) AutoScroll(X, Y);
      if (!(FPressOnSelected && FMultiSelectionOptions.Contains(pxmoOptimizeForDragging)) &&
          !FMultiSelectionOptions.Contains(pxmoHideSelectionRect) && FMultiSelectionOptions.Contains(pxmoRegion) &&
          FEnableMultiSelect) {
        FRubberBand = true;
        PaintNow();
      }
      if (FMouseInteract.Contains(mmiScroll) && (X != FDragStart.X || Y != FDragStart.Y)) {
        // The picture follows the mouse: a press at 100 with the view at 40 and the mouse now at
        // 70 gives 70. Working from the press each time keeps rounding or clamping from adding up.
        SetViewXY(FDragViewX + FDragStart.X - X, FDragViewY + FDragStart.Y - Y);
        DoViewChange(0);
      }
    } else if (FShowThumbnailHint && FDisplayMode == mdGrid) {
      const int32_t e = ImageAtPos(X, Y, true, true);
      hint.clear();
      if (e >= 0) GetHintText(e, hint);
      source = pxhsThumbnail;
    }
    if (FOnGetHint && CheckboxAtPos(X, Y) >= 0) source = pxhsCheckbox;
    if (!captured) UpdateHover(X, Y);
    if (FStyle == pxmsColumns) {
      if (FResizeColumn >= 0) {
        ResizeColumn(X);
      } else if (Y < GetHeaderHeight()) {
        for (int32_t p = 0; p < 3; ++p)
          if (FHeaderRight[p] > 0 && std::abs(FHeaderRight[p] - X) <= 5) FArmedColumn = p;
      }
      // Only the splitter cursor is reset, so another cursor set on the control survives.
      if (FArmedColumn >= 0 || FResizeColumn >= 0) SetCursor(crHSplit);
      else if (Cursor() == crHSplit) SetCursor(crDefault);
    }
    if (FOnGetHint) FOnGetHint(this, source, ImageAtPos(X, Y, true, true), -1, hint);
    FMouseHintSource = source;
    // The control's hint carries the text, so the application shows it as any hint.
    if (hint != Hint()) {
      // The hint on show still has the old text and is taken down before the new one is set.
      Application()->CancelHint();
      SetHint(hint);
    }
  });
}

void TPixoranMView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  AsUserAction([&] {
    TPXView::MouseUp(Button, Shift, X, Y);
    if (FResizeColumn >= 0) {
      FResizeColumn = -1;
      return;
    }
    if (FRubberBand) {
      // Cleared before the repaint, so that the view is painted without the band.
      FRubberBand = false;
      PaintNow();
    }
    // A release without a recorded press, such as the one ending a double click, does nothing
    // more.
    if (!FPressed) return;
    FPressed = false;
    if (FPlaying) return;
    if (Button == mbRight && FMultiSelectionOptions.Contains(pxmoSelectOnRightClick) && FPressImage >= 0 &&
        !FPressOnSelected) {
      Button = mbLeft;
      Shift = {};
    }
    if (Button == mbLeft) {
      if (FMultiSelectionOptions.Contains(pxmoSelectOnMouseUp)) {
        // When selection waits for the release, the check box or the entry is handled here; a drag
        // that already changed the selection is left as it is.
        if (CheckboxAtPos(X, Y) >= 0) ToggleCheckbox(X, Y);
        else if (!FDragChangedSelection && FMouseInteract.Contains(mmiSelect) && AllowSelectionChange())
          SelectAtPos(X, Y, Shift);
      } else if (!FDragChangedSelection && CheckboxAtPos(X, Y) < 0) {
        if (FPressOnSelected && FMultiSelectionOptions.Contains(pxmoOptimizeForDragging)) {
          // No drag took place after all, so the entry pressed becomes the only one selected.
          if (FSelectAloneOnUp >= 0 && FMouseInteract.Contains(mmiSelect) && AllowSelectionChange()) {
            DeselectAll();
            SetSelectedImage(FSelectAloneOnUp);
          }
        } else if (FMouseInteract.Contains(mmiSelect) && AllowSelectionChange()) {
          SelectAtPos(X, Y, Shift);
        }
      }
      if (FMouseInteract.Contains(mmiScroll))
        SetViewXY(FDragViewX + FDragStart.X - X, FDragViewY + FDragStart.Y - Y);
      if (FStyle == pxmsColumns && Y < GetHeaderHeight())
        for (int32_t p = 0; p < 3; ++p)
          if (FHeaderRight[p] > X) {
            DoHeaderClick(p);
            break;
          }
    }
  });
  DoAfterEvent(pxaeMouseUp);
}

void TPixoranMView::DblClick() {
  TPXView::DblClick();
  if (!FReadOnly) BeginTextEdit(true);
}

void TPixoranMView::CMMouseLeave(TCMMouseEnterLeave& Message) {
  TPXView::CMMouseLeave(Message);
  // Leaving the window needs a repaint only if hovering changes how a cell looks.
  if (FHoverImage >= 0 && (FCheckboxes == pxcbShowOnHover || FThumbnailsBackgroundHover != clNone))
    RepaintImage(FHoverImage, true);
  FHoverImage = -1;
}

void TPixoranMView::CMHintShow(TCMHintShow& Message) {
  TPXView::CMHintShow(Message);
  THintInfo* info = Message.HintInfo;
  if (!info || !FShowThumbnailHint) return;
  if (ShowHint()) info->HideTimeout = GlobalSettingsInstance()->FThumbnailHintTimeout;
  const int32_t e = ImageAtPos(info->CursorPos.X, info->CursorPos.Y, true, true);
  if (e < 0) return;
  // A new hint shows once the mouse leaves the cell.
  int32_t w, h;
  GetCellSize(1, w, h);
  TPXImageInfo* entry = FMultiBitmap->GetImageInfo(e);
  // The rectangle of the cell in window coordinates.
  info->CursorRect = TRect(entry->CellLeft - FViewX, entry->CellTop - FViewY, entry->CellLeft - FViewX + w,
                           entry->CellTop - FViewY + h);
}

void TPixoranMView::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case PXMSG_MVIEW_AUTOSCROLL:
      // Scrolling goes on while the mouse rests near an edge with the button held.
      if (FPressed && MouseCapture()) {
        try {
          TPoint p;
          // The posted message carries no position, so the pointer is read afresh for each step.
          GetCursorPos(&p);
          p = ScreenToClient(p);
          MouseMove(TShiftState{ssLeft}, p.X, p.Y);
        } catch (const Exception&) {
        }
      }
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      TPXView::WndProc(Message);
      Invalidate();
      return;
    default: TPXView::WndProc(Message);
  }
}

// ---------------------------------------------------------------------------------------------
// In-place editing

bool TPixoranMView::BeginTextEdit(bool FromMouse) {
  if (FSelectedImage < 0) return false;
  TPXImageInfo* info = FMultiBitmap->GetImageInfo(FSelectedImage);
  if (!info) return false;
  TPoint cell;
  if (FromMouse) {
    TPoint p;
    GetCursorPos(&p);
    p = ScreenToClient(p);
    if (ImageAtPos(p.X, p.Y, true, true) != FSelectedImage) return false;
    // The text rectangles are relative to the cell, so the mouse position is converted: 130 in the
    // window, scrolled by 200, in a cell starting at 300 gives 30.
    cell = TPoint(p.X + FViewX - info->CellLeft, p.Y + FViewY - info->CellTop);
  }
  // From the keyboard the first editable line in this order that has a place in the cell is taken;
  // from the mouse it must also be the line under the pointer.
  for (int32_t p : {1, 2, 0}) {
    const TPXPixoranMViewDefaultText kind = FDefaultText[p];
    const bool editable = kind == pxdtFilename || kind == pxdtFilenameNoExt || kind == pxdtLayerName ||
                          kind == pxdtLayerNameKind || kind == pxdtLayerNameInfo || kind == pxdtCustom;
    if (!editable || FTextRects[p].IsEmpty()) continue;
    if (FromMouse && !FTextRects[p].Contains(cell)) continue;
    EditText(FSelectedImage, p);
    return true;
  }
  return false;
}

void TPixoranMView::EditText(int32_t Index, TPXMTextPos Position) {
  TPXImageInfo* info = FMultiBitmap->GetImageInfo(Index);
  if (!info) return;
  if (!FTextEditor) {
    FTextEditor = new TEdit(this);  // owned by the view
    FTextEditor->SetOnKeyDown(TKeyEvent(this, &TPixoranMView::EditorKeyDown));
    FTextEditor->SetOnKeyPress(TKeyPressEvent(this, &TPixoranMView::EditorKeyPress));
  }
  FEditIndex = Index;
  FEditPosition = Position;
  // One editor serves all edits; it is moved over the line and given that line's font and text
  // each time.
  FTextEditor->SetParent(this);
  FTextEditor->Font()->Assign(FFonts[Position].get());
  const TRect& r = FTextRects[Position];
  // The editor reaches 2 pixels above and below the text, hence the 4 added to its height.
  const int32_t x = info->CellLeft - FViewX + r.Left, y = info->CellTop - FViewY + r.Top - 2;
  FTextEditor->SetBounds(x, y, r.Width(), r.Height() + 4);
  std::string text;
  GetText(Index, Position, text, false);
  FTextEditor->SetText(text);
  std::string selected = text;
  // The extension is left out of the marked part, so typing keeps it: "photo.jpg" marks "photo". A
  // name whose only dot comes first is marked whole.
  if (FDefaultText[Position] == pxdtFilename) {
    const size_t dot = text.rfind('.');
    if (dot != std::string::npos && dot > 0) selected.resize(dot);
  }
  FTextEditor->SetVisible(true);
  if (FTextEditor->CanFocus()) FTextEditor->SetFocus();
  FTextEditor->SetSelStart(0);
  // The edit control counts in UTF-16 units, while the string's own length is in bytes.
  FTextEditor->SetSelLength(CharacterCount(selected));
}

void TPixoranMView::EndTextEdit(bool Commit) {
  // FEditIndex at 0 or above is what marks an edit as running.
  if (!FTextEditor || FEditIndex < 0) return;
  if (Commit) {
    std::string text = FTextEditor->Text();
    bool allow = true;
    if (FOnEditText) FOnEditText(this, FEditIndex, FEditPosition, text, allow);
    // A refusal by the handler leaves the editor open with its text.
    if (!allow) return;
    SetCustomText(FEditIndex, FEditPosition, text);
  }
  // Reset first, because hiding the editor and moving the focus may lead back here; such a call
  // then returns at once.
  FEditIndex = -1;
  // Hidden rather than freed: its own key handler may be the caller; the next edit reuses it.
  FTextEditor->SetVisible(false);
  if (CanFocus()) SetFocus();
  Invalidate();
}

void TPixoranMView::SetCustomText(int32_t Index, TPXMTextPos Position, const std::string& Text) {
  // Only custom lines are stored by the view itself; an edit of another kind of line reaches the
  // program through FOnEditText.
  if (FDefaultText[Position] == pxdtCustom) SetImageText(Index, Position, Text);
}

void TPixoranMView::EditorKeyDown(TObject*, uint16_t& Key, TShiftState) {
  if (Key == VK_TAB || Key == VK_RETURN) {
    // Cleared so that the key isn't handled further.
    Key = 0;
    EndTextEdit(true);
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    EndTextEdit(false);
  }
}

void TPixoranMView::EditorKeyPress(TObject*, char16_t& Key) {
  // Enter and Escape also arrive as characters, and a single-line edit control would beep at them.
  if (Key == u'\r' || Key == 27) Key = 0;
}

// ---------------------------------------------------------------------------------------------
// Hints

void TPixoranMView::GetHintText(int32_t Index, std::string& Hint) {
  Hint.clear();
  TPXImageInfo* info = FMultiBitmap->GetImageInfo(Index);
  if (!info) return;
  std::vector<std::string> lines;
  auto line = [&](uint16_t Word, const std::string& Value) {
    // A line without a value is left out together with its label.
    if (!Value.empty()) lines.push_back(GetLanguageWord(Word) + ": " + Value);
  };
  auto macro = [&](const char* Macro) {
    std::string v;
    ExpandText(Macro, Index, v, pxdtNone);
    return v;
  };
  if (!info->FileName.empty()) {
    if (ImageFileKind(Index) == 2) {
      line(255, info->FileName);
    } else {
      line(124, DisplayName(info->FileName));
      line(255, macro("$PXM_FILEPATH$"));
      line(256, macro("$PXM_IMAGE_DIMENSIONS$"));
      line(257, macro("$PXM_FILETYPE$"));
      line(96, macro("$PXM_FILESIZE$"));
    }
    line(258, macro("$PXM_FILECREATEDATE$"));
    line(259, macro("$PXM_FILEEDITDATE$"));
  } else {
    // An entry without a file name shows its own text lines instead.
    for (int32_t p : {0, 2, 1}) {
      std::string t;
      GetText(Index, p, t, true);
      if (!t.empty()) lines.push_back(t);
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) Hint += (i ? "\r\n" : "") + lines[i];
}

// ---------------------------------------------------------------------------------------------
// Playing

void TPixoranMView::SetPlaying(bool Value) {
  if (Value == FPlaying) return;
  if (Value) {
    // The display mode and selection are remembered here and brought back when playing stops.
    FPlayDisplayMode = FDisplayMode;
    FPlaySelected = FSelectedImage;
    DeselectAll();
    UpdateLayout(false, false);
    FPlaying = true;
    // The first tick then shows the current frame instead of skipping it.
    FPlayMoveOn = false;
    PlayTick();
  } else {
    FPlaying = false;
    // With FPlaying already false this tick only stops the timer.
    PlayTick();
    SetDisplayMode(FPlayDisplayMode);
    if (FPlaySelected >= 0) SetSelectedImage(FPlaySelected);
  }
}

void TPixoranMView::PaintNow() {
  Invalidate();
  // UpdateWindow has the paint done before it returns instead of when the queue is empty.
  if (HandleAllocated()) UpdateWindow(Handle());
}

void TPixoranMView::WMTimer(TWMTimer& Message) {
  if (Message.TimerID == kPlayTimer) PlayTick();
  else TPXView::WMTimer(Message);
}

void TPixoranMView::PlayTick() {
  // A handler or a paint inside a tick may cause another one, which is turned away here. Each way
  // out below must clear FInTick, or playing would stop for good.
  if (FInTick || FDestroying) return;
  FInTick = true;
  try {
    // The timer is stopped on each tick and set again below, since each frame has its own delay.
    if (HandleAllocated()) KillTimer(Handle(), kPlayTimer);
    if (FPlaying) {
      if (FDisplayMode != mdSingle) {
        FDisplayMode = mdSingle;
        UpdateLayout(false, false);
      }
      const int32_t count = GetImageCount();
      if (count == 0) {
        FInTick = false;
        return;
      }
      FDisplayImage = std::clamp(FDisplayImage, 0, count - 1);
      // The current frame stays the one shown until this tick moves on, so that a repaint
      // between ticks shows it too.
      if (FPlayMoveOn) {
        // With three frames the ticks show 0, 1, 2 and then 0 again; only the wrap to the start
        // raises the change event.
        if (FDisplayImage + 1 >= count) {
          FDisplayImage = 0;
          CallBitmapChangeEvents(pxbcBitmapReplaced);
        } else {
          ++FDisplayImage;
        }
      }
      FPlayMoveOn = true;
      const int32_t shown = FDisplayImage;
      bool show = true;
      if (FOnPlayFrame) FOnPlayFrame(this, shown, show);
      if (show && HandleAllocated()) {
        PaintNow();
        // The frame has just been painted, so whatever is still marked for painting is dropped to
        // avoid a second paint.
        ValidateRect(Handle(), nullptr);
      }
      if (show) {
        int32_t delay = Round32(ImageDelayTime(shown) / 1.0);
        // A GIF frame without a delay gets 100 ms. Other frames have a floor of 10 ms, so a delay
        // of 0 becomes 10 and one of 40 stays.
        if (delay <= 0 && SameText(ExtractFileExt(ImageFileName(shown)), ".gif")) delay = 100;
        delay = std::max(delay, 10);
        if (HandleAllocated()) SetTimer(Handle(), kPlayTimer, static_cast<UINT>(delay));
      } else if (HandleAllocated()) {
        // A frame the handler refused is passed over without waiting. The tick is posted because a
        // direct call would be stopped by FInTick.
        PostMessage(Handle(), WM_TIMER, kPlayTimer, 0);
      }
    }
  } catch (...) {
    FInTick = false;
    throw;
  }
  FInTick = false;
}

void TPixoranMView::SetCurrentFrame(int32_t Index) {
  // An index outside the list, or the frame already shown, changes nothing.
  if (Index == FDisplayImage || Index < 0 || Index >= GetImageCount()) return;
  if (FTransitionEffect != pxttNone && HandleAllocated()) {
    if (!FTransition) FTransition = std::make_unique<TPXTransitionEffects>(this);
    FTransition->Transition = FTransitionEffect;
    FTransition->Duration = FTransitionDuration;
    int32_t w, h;
    GetCellSize(1, w, h);
    FTransition->Prepare(w, h);
    // The old frame must be captured before FDisplayImage changes and the new one after it, as
    // both pictures come from the same PaintTo.
    PaintTo(FTransition->SourceShot.get());
    FDisplayImage = Index;
    PaintTo(FTransition->TargetShot.get());
    FTransition->Run(true);
  } else {
    FDisplayImage = Index;
    UpdateLayout(false, false);
  }
}
