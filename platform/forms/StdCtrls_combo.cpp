// The combo box and its drop-down list window.
#include <algorithm>

#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "platform/gdi/WinGdi_text.h"
#include "platform/rtl/SysUtils.h"

// Paints a combo box and its pop-up list and turns mouse, keyboard and CB_* messages into a
// selection. The combo box owns the strings, the selected index and the list window, and the list
// reads items and row height back through its pointer to the combo box. Picks by mouse, key or
// typed character go through UserSelect, which fires the events, while changes made in code go
// through SetItemIndex and stay silent. The list takes the mouse capture but not the focus, so
// keys keep arriving at the combo box, and losing the focus closes the list.
PTypeInfo TypeInfo_TComboBoxStyle() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TComboBoxStyle", {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable"});
  return &info;
}

namespace {

// DrawText with the canvas's font in Color (transparent background).
void ItemText(TCanvas* canvas, const std::string& text, TRect& r, TColor color) {
  canvas->RequiredState({csHandleValid, csFontValid});
  HDC dc = canvas->Handle();
  const int32_t mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF old = SetTextColor(dc, static_cast<COLORREF>(ColorToRGB(color)) & 0x00FFFFFF);
  DrawText(dc, text, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SetTextColor(dc, old);
  SetBkMode(dc, mode);
}

}  // namespace

// The drop-down list: a pop-up below the combo box that holds the mouse while open; a click
// outside it closes it, a release on an item picks that item.
class TComboListWindow : public TCustomControl {
 public:
  explicit TComboListWindow(TCustomComboBox* Combo) : TCustomControl(nullptr), combo_(Combo) { SetVisible(false); }
  int32_t Hot() const { return hot_; }
  // Scrolls just far enough to bring the hot row into view. With 8 rows and top_ 0, hot 10 gives
  // top_ 10 - 8 + 1 = 3, so rows 3 to 10 show. A value of -1 clears the highlight and leaves the
  // scroll position alone.
  void SetHot(int32_t Value) {
    hot_ = Value;
    const int32_t rows = Rows();
    if (hot_ >= 0 && hot_ < top_) top_ = hot_;
    if (hot_ >= top_ + rows) top_ = hot_ - rows + 1;
    if (HandleAllocated()) Invalidate();
  }
  // An empty list still counts as one row, so the pop-up has a height.
  int32_t Rows() const {
    return std::max(1, std::min(combo_->DropDownCount(), combo_->Items()->Count()));
  }
  // The extra 2 pixels of height are for the one-pixel border at top and bottom. The window is
  // shown without activation because a combo box that lost the focus would close the list at once.
  // The capture brings clicks made elsewhere to this window, which is how a click outside is
  // noticed.
  void Open() {
    const TPoint at = combo_->ClientToScreen(TPoint(0, combo_->Height()));
    SetBounds(at.X, at.Y, combo_->Width(), Rows() * combo_->ItemHeight() + 2);
    SetParentWindow(combo_->Handle());
    SetVisible(true);
    HandleNeeded();
    ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    SetCapture(Handle());
    Update();
  }
  // Hides the window; it is kept (a click on it may be what closes it).
  void Close() {
    if (!Visible()) return;
    // The capture is released only while this window holds it, so a capture taken by another
    // window in the meantime is left alone.
    if (HandleAllocated() && GetCapture() == Handle()) ReleaseCapture();
    SetVisible(false);
  }

 protected:
  void CreateParams(TCreateParams& Params) override {
    TCustomControl::CreateParams(Params);
    Params.Style = WS_POPUP | WS_BORDER | WS_CLIPSIBLINGS;
    Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
  }
  void WndProc(TMessage& Message) override {
    switch (Message.Msg) {
      case WM_MOUSEACTIVATE:
        Message.Result = MA_NOACTIVATE;
        return;
      case WM_MOUSEMOVE: {
        const int32_t i = ItemAt(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
        if (i >= 0 && i != hot_) SetHot(i);
        return;
      }
      case WM_LBUTTONDOWN:
        // With the capture held, a press outside arrives with coordinates beyond the client area
        // and ItemAt gives -1. This also covers a press on the combo box itself while the list is
        // open.
        if (ItemAt(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)) < 0) combo_->SetDroppedDown(false);
        return;
      case WM_LBUTTONUP: {
        const int32_t i = ItemAt(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
        // The release of the press that opened the list lands here too, outside the client area,
        // and is ignored so that the list stays open. For a real pick the list is closed first, so
        // event handlers run with the capture released and DroppedDown false.
        if (i >= 0) {
          combo_->SetDroppedDown(false);
          combo_->UserSelect(i);
        }
        return;
      }
      case WM_KEYDOWN:
        combo_->Perform(Message.Msg, Message.WParam, Message.LParam);
        return;
      default:
        break;
    }
    TCustomControl::WndProc(Message);
  }
  // Reports the background as erased, since Paint fills the whole client area itself; erasing
  // first would only add flicker.
  void WMEraseBkgnd(TWMEraseBkgnd& Message) override { Message.Result = 1; }
  void Paint() override {
    TCanvas* canvas = Canvas();
    canvas->Brush()->SetColor(clWindow);
    canvas->FillRect(ClientRect());
    HDC dc = canvas->Handle();
    const int32_t h = combo_->ItemHeight();
    const int32_t last = std::min(combo_->Items()->Count(), top_ + Rows());
    for (int32_t i = top_; i < last; ++i) {
      const TRect r(0, (i - top_) * h, ClientWidth(), (i - top_ + 1) * h);
      TOwnerDrawState state;
      if (i == hot_) state = TOwnerDrawState{odSelected, odFocused};
      combo_->DrawItemOn(dc, i, r, state);
    }
  }

 private:
  // The item under a client point (-1 outside the list).
  int32_t ItemAt(int32_t X, int32_t Y) {
    if (X < 0 || Y < 0 || X >= ClientWidth() || Y >= ClientHeight()) return -1;
    const int32_t i = top_ + Y / std::max(1, combo_->ItemHeight());
    return i < combo_->Items()->Count() ? i : -1;
  }
  TCustomComboBox* combo_;
  int32_t hot_ = -1;
  int32_t top_ = 0;
};

// ---------------------------------------------------------------------------------------------
// TCustomComboBox

PX_CLASS_INFO(TCustomComboBox, TCustomControl)
PX_CLASS_INFO(TComboBox, TCustomComboBox, [](TPropertyBuilder<TComboBox>& b) {
  b.Enum("Style", TypeInfo_TComboBoxStyle(), &TComboBox::Style, &TComboBox::SetStyle).Default(csDropDown);
  b.Int("DropDownCount", &TComboBox::DropDownCount, &TComboBox::SetDropDownCount).Default(8);
  b.Int("ItemHeight", &TComboBox::ItemHeight, &TComboBox::SetItemHeight);
  b.Bool("Sorted", &TComboBox::Sorted, &TComboBox::SetSorted).Default(false);
  b.Object<TStrings>("Items", &TComboBox::Items);
  b.Int("ItemIndex", &TComboBox::ItemIndex, &TComboBox::SetItemIndex).Default(-1);
  b.Str("Text", &TComboBox::Text, &TComboBox::SetText);
  b.Redeclare("TabStop").Default(true);
  b.Event("OnChange", &TComboBox::OnChange, &TComboBox::SetOnChange);
  b.Event("OnSelect", &TComboBox::OnSelect, &TComboBox::SetOnSelect);
  b.Event("OnDrawItem", &TComboBox::OnDrawItem, &TComboBox::SetOnDrawItem);
  b.Event("OnMeasureItem", &TComboBox::OnMeasureItem, &TComboBox::SetOnMeasureItem);
})

TCustomComboBox::TCustomComboBox(TComponent* AOwner)
    : TCustomControl(AOwner), items_(std::make_unique<TStringList>()) {
  items_->SetOnChange(TNotifyEvent(this, &TCustomComboBox::ItemsChanged));
  SetControlStyle(TControlStyle{csSetCaption, csDoubleClicks});
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(Left(), Top(), 145, item_height_ + 6);
}

// Closing the list gives back the mouse capture, and detaching the handler keeps late change
// notices from the strings away from a combo box that is being destroyed.
TCustomComboBox::~TCustomComboBox() {
  if (list_) list_->Close();
  items_->SetOnChange(nullptr);
}

TStrings* TCustomComboBox::Items() const { return items_.get(); }
void TCustomComboBox::SetItems(TStrings* Value) { items_->Assign(Value); }

// The selection is kept by position: with index 2 of three items, deleting one leaves a count of 2
// and the selection becomes -1. The hot row is checked separately because the mouse may have moved
// it away from the selected item.
void TCustomComboBox::ItemsChanged(TObject*) {
  if (item_index_ >= items_->Count()) SetItemIndex(-1);
  if (list_ && list_->Hot() >= items_->Count()) list_->SetHot(-1);
  Invalidate();
}

// An index out of range counts as -1 and empties the text. The inherited SetText is named
// explicitly because this class's own would look the text up and call back here without end. An
// open list follows through SetHot.
void TCustomComboBox::SetItemIndex(int32_t Value) {
  if (Value < -1 || Value >= items_->Count()) Value = -1;
  item_index_ = Value;
  TWinControl::SetText(Value >= 0 ? items_->Strings(Value) : std::string());
  if (list_) list_->SetHot(Value);
  Invalidate();
}

// Text that matches no item is kept as free text with index -1 in csDropDown and csSimple; the
// other styles ignore it and keep their selection.
void TCustomComboBox::SetText(const std::string& Value) {
  const int32_t i = items_->IndexOf(Value);
  if (i >= 0) SetItemIndex(i);
  else if (style_ == csDropDown || style_ == csSimple) {
    item_index_ = -1;
    TWinControl::SetText(Value);
    Invalidate();
  }
}

void TCustomComboBox::SetStyle(TComboBoxStyle Value) {
  if (style_ == Value) return;
  style_ = Value;
  // Passing the current bounds through SetBounds recomputes the height, so leaving csSimple snaps
  // the control back to ItemHeight + 6.
  SetBounds(Left(), Top(), Width(), Height());
  Invalidate();
}

void TCustomComboBox::SetItemHeight(int32_t Value) {
  if (Value < 1 || Value > 255) return;  // the platform keeps item heights in a byte
  item_height_ = Value;
  SetBounds(Left(), Top(), Width(), Height());
  Invalidate();
}

void TCustomComboBox::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  if (style_ != csSimple) AHeight = item_height_ + 6;
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

bool TCustomComboBox::Sorted() const { return items_->Sorted(); }
void TCustomComboBox::SetSorted(bool Value) {
  // Sorting moves items, so the selected text is remembered and looked up again. With "b", "a" and
  // "b" selected, the index goes from 0 to 1.
  const std::string text = item_index_ >= 0 ? items_->Strings(item_index_) : std::string();
  items_->SetSorted(Value);
  if (item_index_ >= 0) SetItemIndex(items_->IndexOf(text));
}

bool TCustomComboBox::DroppedDown() const { return list_ && list_->Visible(); }

// The list window is created on first use and then reused. The hot row is set before Open so that
// the list appears already scrolled to the selection. The closing Invalidate redraws the button
// pushed or released.
void TCustomComboBox::SetDroppedDown(bool Value) {
  if (Value == DroppedDown()) return;
  if (Value) {
    if (!list_) list_ = std::make_unique<TComboListWindow>(this);
    list_->SetHot(item_index_);
    list_->Open();
  } else {
    list_->Close();
  }
  Invalidate();
}

TCustomControl* TCustomComboBox::ListWindow() const { return DroppedDown() ? list_.get() : nullptr; }

void TCustomComboBox::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.WindowClass.style |= CS_DBLCLKS;
}

int32_t TCustomComboBox::ItemHeightOf(int32_t Index) {
  int32_t h = item_height_;
  // The handler receives item_height_ as the starting value, so one that leaves Height untouched
  // keeps the common height.
  if (style_ == csOwnerDrawVariable && on_measure_item_) on_measure_item_(this, Index, h);
  return h;
}

void TCustomComboBox::Change() {
  if (on_change_) on_change_(this);
}

void TCustomComboBox::Select() {
  if (on_select_) on_select_(this);
  else Change();
}

// Picking the item already selected fires nothing. The index is stored before Click and Select, so
// handlers read the new selection.
void TCustomComboBox::UserSelect(int32_t Index) {
  if (Index < 0 || Index >= items_->Count() || Index == item_index_) return;
  SetItemIndex(Index);
  Click();
  Select();
}

void TCustomComboBox::DrawItem(int32_t Index, const TRect& Rect, TOwnerDrawState State) {
  // An owner-draw handler gets the rectangle unfilled and must paint the background as well; it
  // can also be called with Index -1 for an empty field.
  if (OwnerDrawn() && on_draw_item_) {
    on_draw_item_(this, Index, Rect, State);
    return;
  }
  TCanvas* canvas = Canvas();
  const bool selected = State.Contains(odSelected);
  canvas->Brush()->SetColor(selected ? clHighlight : clWindow);
  canvas->FillRect(Rect);
  if (Index < 0 || Index >= items_->Count()) return;
  canvas->Font()->Assign(Font());
  TRect r = Rect;
  r.Left += 2;
  ItemText(canvas, items_->Strings(Index), r, selected ? clHighlightText : Font()->Color());
}

// Lends the combo's canvas to another device context so that DrawItem and OnDrawItem draw through
// Canvas in the list as well. The canvas's own handle is read only if it exists, to avoid creating
// one, and is restored even when a handler throws.
void TCustomComboBox::DrawItemOn(HDC DC, int32_t Index, const TRect& Rect, TOwnerDrawState State) {
  TCanvas* canvas = Canvas();
  HDC own = canvas->HandleAllocated() ? canvas->Handle() : nullptr;
  canvas->Lock();
  canvas->SetHandle(DC);
  try {
    DrawItem(Index, Rect, State);
  } catch (...) {
    canvas->SetHandle(own);
    canvas->Unlock();
    throw;
  }
  canvas->SetHandle(own);
  canvas->Unlock();
}

void TCustomComboBox::Paint() {
  TCanvas* canvas = Canvas();
  TRect r = ClientRect();
  canvas->Brush()->SetColor(Color());
  canvas->FillRect(r);
  DrawEdge(canvas->Handle(), r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  if (style_ != csSimple) {
    TRect button(r.Right - GetSystemMetrics(SM_CXVSCROLL), r.Top, r.Right, r.Bottom);
    UINT state = DFCS_SCROLLCOMBOBOX;
    if (DroppedDown()) state |= DFCS_PUSHED;
    if (!Enabled()) state |= DFCS_INACTIVE;
    DrawFrameControl(canvas->Handle(), button, DFC_SCROLL, state);
    r.Right = button.Left;
  }
  // This margin explains the 6 in the control's height: 22 pixels less 2 for the sunken edge and 1
  // here, at both top and bottom, leaves the 16 of the default item height.
  r.Inflate(-1, -1);
  // The field gives up its highlight while the list is open, where the hot row shows it instead.
  const bool focused = HandleAllocated() && GetFocus() == Handle() && !DroppedDown();
  TOwnerDrawState state{odComboBoxEdit};
  if (focused) state = TOwnerDrawState{odComboBoxEdit, odSelected, odFocused};
  if (item_index_ >= 0 || OwnerDrawn()) DrawItem(item_index_, r, state);
  else {
    canvas->Font()->Assign(Font());
    TRect t = r;
    t.Left += 2;
    ItemText(canvas, Text(), t, Font()->Color());
  }
}

void TCustomComboBox::WMGetDlgCode(TWMGetDlgCode& Message) {
  Message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (DroppedDown() ? LRESULT{DLGC_WANTALLKEYS} : 0);
}

void TCustomComboBox::DefaultHandler(TMessage& Message) {
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!Enabled()) break;
      if (GetFocus() != Handle() && CanFocus()) ::SetFocus(Handle());
      SetDroppedDown(!DroppedDown());
      Message.Result = 0;
      return;
    case WM_SYSKEYDOWN:
      // Bit 29 of LParam is set while Alt is held.
      if ((Message.WParam == VK_DOWN || Message.WParam == VK_UP) && (Message.LParam & (LPARAM{1} << 29)) != 0) {
        SetDroppedDown(!DroppedDown());
        return;
      }
      break;
    case WM_KEYDOWN: {
      const uint16_t key = static_cast<uint16_t>(Message.WParam);
      const bool alt = (Message.LParam & (LPARAM{1} << 29)) != 0 || (GetKeyState(VK_MENU) & 0x8000) != 0;
      if (key == VK_F4 || ((key == VK_DOWN || key == VK_UP) && alt)) {
        SetDroppedDown(!DroppedDown());
        return;
      }
      // Both keys just close the list. Arrow moves have already selected their item, so Esc does
      // not bring back an earlier selection.
      if ((key == VK_RETURN || key == VK_ESCAPE) && DroppedDown()) {
        SetDroppedDown(false);
        return;
      }
      // The list's moves, open or closed; Left and Right as Up and Down, a page being the rows
      // the open list shows but one.
      const int32_t n = items_->Count();
      // With DropDownCount 8 and 20 items a page is 7; with 3 items it is 2; it is never less than
      // 1.
      const int32_t page = std::max(1, std::min(DropDownCount(), n) - 1);
      int32_t step = 0;
      switch (key) {
        case VK_UP: case VK_LEFT: step = -1; break;
        case VK_DOWN: case VK_RIGHT: step = 1; break;
        case VK_PRIOR: step = -page; break;
        case VK_NEXT: step = page; break;
        // A step of the whole count overshoots from wherever the selection is, and the clamp below
        // turns it into the first or last item.
        case VK_HOME: step = -n; break;
        case VK_END: step = n; break;
        default: break;
      }
      if (step != 0) {
        // The count is tested first because std::clamp needs a lower bound no greater than the
        // upper one. From -1, Down gives 0, and Up gives -2, clamped to 0.
        if (n > 0) UserSelect(std::clamp(item_index_ + step, 0, n - 1));  // from none, as from before the first
        return;
      }
      break;
    }
    case WM_CHAR: {
      // A typed character picks the next item it begins, from the one after the selected and
      // round to the first (letters in either case).
      const auto unit = static_cast<char16_t>(Message.WParam);
      // Control characters and halves of surrogate pairs go on to the inherited handler, since one
      // half alone is no character to compare.
      if (unit < u' ' || (unit >= 0xD800 && unit < 0xE000)) break;
      const std::string initial = Utf16ToUtf8(std::u16string(1, unit));
      const int32_t n = items_->Count();
      for (int32_t k = 1; k <= n; ++k) {
        // With item 2 of 5 selected the order is 3, 4, 0, 1, 2. The selected item comes last,
        // where UserSelect does nothing. An empty list skips the loop, so there is no division by
        // zero.
        const int32_t i = (std::max(item_index_, -1) + k) % n;
        if (StartsText(initial, items_->Strings(i))) {
          UserSelect(i);
          break;
        }
      }
      Message.Result = 0;
      return;
    }
    case WM_KILLFOCUS:
      if (DroppedDown()) SetDroppedDown(false);
      Invalidate();
      break;
    case WM_SETFOCUS:
      Invalidate();
      break;
    case CB_GETCOUNT:
      Message.Result = items_->Count();
      return;
    case CB_GETCURSEL:
      Message.Result = item_index_;
      return;
    case CB_SETCURSEL:
      // An index out of range clears the selection, and the result is then -1, which is also
      // CB_ERR.
      SetItemIndex(static_cast<int32_t>(Message.WParam));
      Message.Result = item_index_;
      return;
    case CB_SHOWDROPDOWN:
      SetDroppedDown(Message.WParam != 0);
      Message.Result = 1;
      return;
    case CB_GETDROPPEDSTATE:
      Message.Result = DroppedDown() ? 1 : 0;
      return;
    case CB_GETITEMHEIGHT:
      Message.Result = ItemHeightOf(static_cast<int32_t>(Message.WParam));
      return;
    case CB_SETITEMHEIGHT: {
      const int32_t h = static_cast<int32_t>(Message.LParam);
      // Checked here as well because SetItemHeight ignores a bad height silently, while the sender
      // of the message needs an error result.
      if (h < 1 || h > 255) {
        Message.Result = -1;  // CB_ERR
        return;
      }
      SetItemHeight(h);
      Message.Result = 0;
      return;
    }
    default:
      break;
  }
  TCustomControl::DefaultHandler(Message);
}
