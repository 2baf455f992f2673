// The tab control's selection and interaction: the TabIndex writer with its veto, the mouse,
// the keys and accelerators, hot tracking with per-tab hints, and the strip buttons.
#include <algorithm>

#include "controls/CvTabs.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The id is local to the control's window handle. WMTimer hands every other id to the base class,
// so the two must not share a number.
constexpr UINT_PTR kHoverTimer = 1;
// Milliseconds between two looks at the cursor position while a tab is hot.
constexpr UINT kHoverInterval = 60;

}  // namespace

// =============================================================================================
// Selection

bool TCvCustomTabControl::CanChange(int32_t Index) {
  // Not a pure query: for a new index it runs DoChanging, which can veto and, in an override,
  // already act on the change. Call it only when a change is really meant to follow.
  const TCvTabData* t = Tab(Index);
  // At design time a disabled tab can still be selected; a hidden one cannot in either mode.
  bool allowed = tabs_->Count() > 0 && t && t->Visible && (t->Enabled || Designing());
  if (allowed && Index != tab_index_) DoChanging(Index, allowed);
  return allowed;
}

// Changes the index without running CanChange, so DoChanging and anything an override does there
// are skipped too. KeySelect can use it because its search has already called CanChange. DoChange
// and DoPageChange still run.
void TCvCustomTabControl::SetTabIndexProgrammatic(int32_t Value) {
  TRestore<bool> scope(programmatic_, true);
  SetTabIndex(Value);
}

void TCvCustomTabControl::SetTabIndex(int32_t Value) {
  // While loading, the value is kept unchecked, without scrolling, repainting or events.
  if (Loading()) {
    tab_index_ = Value;
    return;
  }
  // An index outside the list means no selection. This path asks no veto and raises no change
  // event.
  if (Value < 0 || Value >= tabs_->Count()) {
    tab_index_ = -1;
    InvalidateTabs();
  } else {
    const int32_t old = tab_index_;
    // The order matters: the current index and programmatic changes never reach CanChange.
    // Selecting the current tab again stays allowed, because it can still scroll the tab into
    // view.
    const bool allowed = Value == old || programmatic_ || CanChange(Value);
    bool scrolled = false;
    if (allowed) {
      tab_index_ = Value;
      if (!scroller_needed_) {
        BringRowToFront();
      } else if (Value < first_shown_tab_) {
        // A tab before the visible range becomes the first one shown.
        first_shown_tab_ = Value;
        scrolled = true;
      } else {
        // The strip advances one tab at a time until Value is in view. It stops at Value itself,
        // so a tab that never counts as in view cannot run the loop past it. With first 2 and
        // Value 5, at most three steps are made.
        while (first_shown_tab_ < Value && !IsTabInView(Value)) {
          ++first_shown_tab_;
          scrolled = true;
        }
      }
    }
    // After a veto the index still equals old, so neither the repaint nor the events below happen.
    const bool changed = tab_index_ != old;
    if (scrolled || changed) {
      InvalidateTabs();
      if (scroller_) scroller_->Invalidate();
      if (changed) {
        DoChange();
        DoPageChange();
        if (Designing() && painted_once_) NotifyDesigner(this);
      }
    }
  }
  // The buttons are repainted even after a refused change or a reset to -1.
  if (close_button_ && show_close_button_) close_button_->Invalidate();
  if (menu_button_ && show_menu_button_) menu_button_->Invalidate();
}

int32_t TCvCustomTabControl::TabAtPoint(int32_t X, int32_t Y) {
  const int32_t n = tabs_->Count();
  if (n == 0 || first_shown_tab_ < 0) return -1;
  const TPoint p(X, Y);
  // The cheap rectangle test comes before the region, which decides whether the point lies inside
  // the tab's actual shape.
  auto hit = [&](int32_t i) {
    if (!IsTabInView(i)) return false;
    const TRect r = TabClientRect(i);
    if (!r.Contains(p)) return false;
    HRGN region = TabRegion(i, r);
    return region && PtInRegion(region, X, Y);
  };
  // The selected tab is tried first, so it wins wherever its shape overlaps a neighbour.
  if (tab_index_ >= 0 && hit(tab_index_)) return tab_index_;
  // A scroll position left over from an older tab list counts as the start.
  const int32_t start = first_shown_tab_ < n ? first_shown_tab_ : 0;
  // The scan wraps around once: with five tabs and start 3 it tries 3, 4, 0, 1, 2.
  for (int32_t k = 0, i = start; k < n; ++k, i = (i + 1) % n)
    if (i != tab_index_ && hit(i)) return i;
  return -1;
}

// =============================================================================================
// Mouse and keys

void TCvCustomTabControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !(Enabled() || Designing())) return;
  const int32_t t = TabAtPoint(X, Y);
  if (t >= 0 && Tab(t)->Enabled) {
    // When the control is a tab stop, a click on the selected tab takes the focus. If the focus
    // does not arrive, the click ends here without DoTabClick.
    if (TabStop() && t == tab_index_ && !Designing()) {
      if (CanFocus()) SetFocus();
      if (!Focused()) return;
    }
    SetTabIndex(t);
    // A vetoed change leaves another index selected, so no tab click is reported.
    if (tab_index_ == t) DoTabClick();
  }
  // Also records a press on a disabled tab, or -1 for a press beside the tabs.
  pressed_tab_ = t;
}

void TCvCustomTabControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  // Runs before the hot tracking test, so dragging does not depend on hot tracking or tab hints
  // being on.
  StartTabDrag(Shift);
  if (Designing() || !(hot_track_ || tab_hints_)) return;
  const int32_t t = TabAtPoint(X, Y);
  if (t < 0) {
    PointerOffTabs(TPoint(X, Y));
    return;
  }
  // Movement within the same tab must not repaint the strip or cancel the hint again.
  if (t == hot_tab_) return;
  hot_tab_ = t;
  if (hot_track_) {
    if (HandleAllocated()) {
      const TRect strip = TabStripRect();
      InvalidateRect(Handle(), &strip, FALSE);
    }
  }
  if (tab_hints_) {
    if (Application()) Application()->CancelHint();
    if (!Tab(t)->Hint.empty()) SetHint(Tab(t)->Hint);
  }
  // Once the pointer leaves the window no more mouse moves arrive, so a timer has to notice it.
  // One timer serves all tabs until LeaveHotTab stops it.
  if (!hover_timer_ && HandleAllocated()) hover_timer_ = SetTimer(Handle(), kHoverTimer, kHoverInterval);
}

void TCvCustomTabControl::LeaveHotTab() {
  StopHoverTimer();
  hot_tab_ = -1;
  if (HandleAllocated()) {
    const TRect strip = TabStripRect();
    InvalidateRect(Handle(), &strip, FALSE);
  }
  // Only tab hints replace the control's own hint.
  if (tab_hints_) SetHint(saved_hint_);
}

// Clearing hover_timer_ matters even without a handle: MouseMove starts a new timer only when it
// is zero.
void TCvCustomTabControl::StopHoverTimer() {
  if (hover_timer_ && HandleAllocated()) KillTimer(Handle(), kHoverTimer);
  hover_timer_ = 0;
}

void TCvCustomTabControl::WMTimer(TWMTimer& Message) {
  if (Message.TimerID != kHoverTimer) {
    TCustomControl::WMTimer(Message);
    return;
  }
  // KillTimer does not remove a timer message already in the queue, so a late one is dropped here.
  if (!hover_timer_) return;
  HoverTick();
}

void TCvCustomTabControl::HoverTick() {
  TPoint p;
  GetCursorPos(&p);
  p = ScreenToClient(p);
  if (TabAtPoint(p.X, p.Y) < 0) PointerOffTabs(p);
}

// Handles a pointer that is on no tab, whether MouseMove or the hover timer found out. Outside the
// strip the control's own hint comes back; over its empty part the hint becomes blank.
void TCvCustomTabControl::PointerOffTabs(TPoint P) {
  const bool inStrip = TabStripRect().Contains(P);
  if (tab_hints_ && (hot_tab_ >= 0 || inStrip) && Application()) Application()->CancelHint();
  if (!tab_hints_ || !inStrip) {
    LeaveHotTab();
    return;
  }
  // Over the strip's empty part the control shows no hint.
  const std::string keep = saved_hint_;
  // LeaveHotTab copies saved_hint_ into the hint, so it is emptied for that call and then put back
  // for the next real exit.
  saved_hint_.clear();
  LeaveHotTab();
  saved_hint_ = keep;
}

// Without this a dialog would use the arrow keys to move the focus, and KeyDown would not see
// them.
void TCvCustomTabControl::WMGetDlgCode(TWMGetDlgCode& Message) { Message.Result = DLGC_WANTARROWS; }

void TCvCustomTabControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // KeySelect divides by the tab count, so an empty list must stop here.
  if (tabs_->Count() == 0) return;
  KeySelect(Key);
}

void TCvCustomTabControl::KeySelect(uint16_t Key) {
  const int32_t n = tabs_->Count();
  int32_t result = tab_index_;
  const bool rev = Reverse();
  if (Key == VK_HOME || Key == VK_END) {
    bool home = Key == VK_HOME;
    // Home and End swap when the strip runs the other way: on the left side when not reversed, on
    // the other sides when reversed.
    if ((tab_orientation_ == toLeft && !rev) || (tab_orientation_ != toLeft && rev)) home = !home;
    const int32_t step = home ? 1 : -1;
    // The search walks inwards from the end and stops at the first tab CanChange accepts or at the
    // current one. With tab 2 selected and tab 0 disabled, Home ends on tab 1.
    int32_t i = home ? 0 : n - 1;
    while (i >= 0 && i < n && i != tab_index_ && !CanChange(i)) i += step;
    result = i >= 0 && i < n ? i : tab_index_;
  } else if (Key == VK_LEFT || Key == VK_RIGHT || Key == VK_UP || Key == VK_DOWN) {
    const bool rightDown = Key == VK_RIGHT || Key == VK_DOWN;
    // On the left side Up leads to the next tab and Down to the previous one; elsewhere Right and
    // Down lead to the next. Reverse flips both cases.
    const bool next = tab_orientation_ == toLeft ? rightDown == rev : rightDown != rev;
    // One full pass at most: with no selection and nothing selectable the search ends there.
    int32_t i = tab_index_;
    bool found = false;
    for (int32_t k = 0; k < n; ++k) {
      // Wraps at both ends. With no selection, -1 goes forward to 0 and backward to n - 1.
      i = next ? (i + 1) % n : (i <= 0 ? n - 1 : i - 1);
      if (i == tab_index_) break;
      if (CanChange(i)) {
        found = true;
        break;
      }
    }
    result = found ? i : tab_index_;
  } else {
    return;
  }
  // Nothing else was selectable, so no click is reported.
  if (result == tab_index_) return;
  // CanChange accepted this tab during the search; the programmatic path avoids asking the veto a
  // second time.
  SetTabIndexProgrammatic(result);
  DoTabClick();
}

void TCvCustomTabControl::CMDialogChar(TWMKey& Message) {
  if (CanFocus()) {
    for (int32_t i = 0; i < tabs_->Count(); ++i) {
      TCvTabData* t = Tab(i);
      if (!t->Enabled || !t->Visible || !IsAccel(Message.CharCode, t->Caption)) continue;
      // The first matching tab uses up the key, even if the focus does not arrive or the change is
      // vetoed.
      Message.Result = 1;
      SetFocus();
      if (Focused()) {
        SetTabIndex(i);
        if (tab_index_ == i) DoTabClick();
      }
      return;
    }
  }
  TCustomControl::CMDialogChar(Message);
}

void TCvCustomTabControl::WMSetFocus(TWMSetFocus& Message) {
  InvalidateTabs();
  TCustomControl::WMSetFocus(Message);
}

void TCvCustomTabControl::WMKillFocus(TWMKillFocus& Message) {
  InvalidateTabs();
  TCustomControl::WMKillFocus(Message);
}

void TCvCustomTabControl::CMDesignHitTest(TWMMouse& Message) {
  const int32_t t = TabAtPoint(Message.XPos, Message.YPos);
  // A result of 1 gives the control the mouse at design time, so clicking another tab switches to
  // it. Clicks on the selected tab stay with the designer.
  Message.Result = t >= 0 && t != tab_index_ ? 1 : 0;
}

// =============================================================================================
// Strip buttons

void TCvCustomTabControl::ScrollUpRight(TObject*) {
  // Two inequalities work as an exclusive or: forward on every side but the right, and Reverse
  // flips it. On the right side with Reverse on, this scrolls forward again.
  const bool forward = (tab_orientation_ != toRight) != Reverse();
  ScrollTabs(forward);
}

void TCvCustomTabControl::ScrollDownLeft(TObject*) {
  const bool forward = (tab_orientation_ != toRight) != Reverse();
  ScrollTabs(!forward);
}

void TCvCustomTabControl::CloseTabClicked(TObject*) {
  if (tab_index_ == -1) return;
  // DoClose can refuse, and then the tab stays.
  if (DoClose()) CloseActiveTab();
}

PX_CLASS_INFO(TCvTabStripButton, TCustomControl)
PX_CLASS_INFO(TCvTabScroller, TCvTabStripButton)
PX_CLASS_INFO(TCvTabCloseButton, TCvTabStripButton)
PX_CLASS_INFO(TCvTabMenuButton, TCvTabStripButton)

TCvTabStripButton::TCvTabStripButton(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle(ControlStyle() + csNoDesignVisible + csOpaque);
  SetBounds(0, 0, 15, 15);
}

void TCvTabStripButton::SetFrameColor(TColor Value) {
  if (frame_color_ == Value) return;
  frame_color_ = Value;
  Invalidate();
}

// Reports the background as erased, which avoids a separate fill before painting.
void TCvTabStripButton::WMEraseBkgnd(TWMEraseBkgnd& Message) { Message.Result = 1; }

void TCvTabStripButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  tracking_ = true;
  pressed_inside_ = true;
  Invalidate();
  // With the capture, moves and the release arrive even outside the button, so the press can be
  // cancelled there.
  SetMouseCapture(true);
}

void TCvTabStripButton::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!tracking_) return;
  const bool inside = ClientRect().Contains(TPoint(X, Y));
  if (inside == pressed_inside_) return;
  pressed_inside_ = inside;
  Invalidate();
}

void TCvTabStripButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (!tracking_) return;
  tracking_ = false;
  SetMouseCapture(false);
  // Releasing outside the button cancels the click.
  if (!pressed_inside_) return;
  pressed_inside_ = false;
  // The press state is already cleared, so a handler that runs its own message loop finds the
  // button idle. The button must survive the handler, because Invalidate follows.
  ButtonClick();
  Invalidate();
}

TCvTabScroller::TCvTabScroller(TComponent* AOwner) : TCvTabStripButton(AOwner) {
  // The unique_ptr owns the timer, so it gets no component owner.
  timer_ = std::make_unique<TTimer>(nullptr);
  timer_->SetEnabled(false);
  timer_->SetInterval(400);
  timer_->SetOnTimer(TNotifyEvent(this, &TCvTabScroller::RepeatTimer));
}

TCvTabScroller::~TCvTabScroller() = default;

void TCvTabScroller::SetOrientation(TOrientation Value) {
  if (orientation_ == Value) return;
  orientation_ = Value;
  Invalidate();
}

int32_t TCvTabScroller::HalfAt(int32_t X, int32_t Y) const {
  // Returns 1 for the right or upper half and 0 for the left or lower one. At width 30, X 14 gives
  // 0 and X 15 gives 1.
  if (orientation_ == orHorizontal) return X >= Width() / 2 ? 1 : 0;
  return Y <= Height() / 2 ? 1 : 0;
}

void TCvTabScroller::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // Calls TCustomControl directly and sets the press state itself, because the pressed half must
  // be known before the repaint.
  TCustomControl::MouseDown(Button, Shift, X, Y);
  pressed_half_ = HalfAt(X, Y);
  tracking_ = true;
  pressed_inside_ = true;
  Invalidate();
  SetMouseCapture(true);
  timer_->SetEnabled(false);
  // RepeatTimer leaves the interval at 100, so each press restores the longer first delay.
  timer_->SetInterval(400);
  timer_->SetEnabled(true);
}

void TCvTabScroller::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!tracking_) return;
  // Sliding onto the other half counts as leaving; sliding back resumes the repeat.
  const bool inside = ClientRect().Contains(TPoint(X, Y)) && HalfAt(X, Y) == pressed_half_;
  if (inside == pressed_inside_) return;
  pressed_inside_ = inside;
  Invalidate();
}

void TCvTabScroller::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  timer_->SetEnabled(false);
  SetMouseCapture(false);
  tracking_ = false;
  if (!pressed_inside_) return;
  pressed_inside_ = false;
  // The release adds a step to the repeated ones. Held for 650 ms, the button nominally steps at
  // 400, 500 and 600 and once more on release.
  HalfClick();
  Invalidate();
}

void TCvTabScroller::RepeatTimer(TObject*) {
  timer_->SetInterval(100);
  // The timer keeps running while the pointer is outside, so the repeat can resume without a new
  // press.
  if (!pressed_inside_ || !MouseCapture()) return;
  try {
    HalfClick();
  } catch (...) {
    // Otherwise a failing handler would raise its error again on every tick.
    timer_->SetEnabled(false);
    throw;
  }
}

void TCvTabScroller::HalfClick() {
  if (pressed_half_ == 0) DownLeftClick();
  else UpRightClick();
}

void TCvTabScroller::DownLeftClick() {
  if (on_down_left_click_) on_down_left_click_(this);
}

void TCvTabScroller::UpRightClick() {
  if (on_up_right_click_) on_up_right_click_(this);
}

void TCvTabScroller::CMDesignHitTest(TWMMouse& Message) { Message.Result = 1; }

TCvTabCloseButton::TCvTabCloseButton(TComponent* AOwner) : TCvTabStripButton(AOwner) {}

void TCvTabCloseButton::ButtonClick() {
  if (on_close_) on_close_(this);
}

TCvTabMenuButton::TCvTabMenuButton(TComponent* AOwner)
    : TCvTabStripButton(AOwner), menu_(new TPopupMenu(this)) {}  // owned by the button

TCvTabMenuButton::~TCvTabMenuButton() = default;

void TCvTabMenuButton::ButtonClick() {
  if (tab_control_) tab_control_->ShowTabMenu(this);
}

void TCvTabMenuButton::BuildMenu() {
  TCvCustomTabControl* tc = tab_control_;
  // The same menu is refilled at each opening. The loop relies on a deleted item leaving its
  // parent, which lowers Count.
  TMenuItem* root = menu_->Items();
  while (root->Count() > 0) delete root->Items(root->Count() - 1);  // owned by the control's owner
  if (!tc) return;
  menu_->SetImages(tc->Images());
  TComponent* owner = tc->Owner() ? tc->Owner() : tc;
  for (int32_t i = 0; i < tc->Tabs()->Count(); ++i) {
    const TCvTabData* t = tc->Tabs()->Items(i);
    if (!t->Visible) continue;
    auto* item = new TMenuItem(owner);  // owned by the tab control's owner
    item->SetCaption(t->Caption);
    item->SetEnabled(t->Enabled);
    item->SetChecked(i == tc->TabIndex());
    item->SetImageIndex(!t->Enabled && t->DisabledIndex != -1 ? t->DisabledIndex : t->ImageIndex);
    // The tag holds the tab index, which differs from the menu position once a hidden tab is
    // skipped. With the second of three tabs hidden, the second menu item carries 2.
    item->SetTag(i);
    // The choice goes through SetTabIndex, so it can be vetoed like a click.
    item->SetOnClick(TNotifyEvent([tc, item](TObject*) { tc->SetTabIndex(static_cast<int32_t>(item->Tag())); }));
    root->Add(item);
  }
}

void TCvCustomTabControl::ShowTabMenu(TCvTabMenuButton* Button) {
  // Built anew on each opening, so captions, states and the check mark are current.
  Button->BuildMenu();
  TPoint at;
  TPopupAlignment alignment = paLeft;
  const bool rev = Reverse();
  switch (tab_orientation_) {
    case toTop:
      // The points are relative to the button. Normally the menu hangs from the lower right corner
      // and extends left; reversed, it starts at the lower left and extends right.
      at = rev ? TPoint(0, Button->Height()) : TPoint(Button->Width(), Button->Height());
      alignment = rev ? paLeft : paRight;
      break;
    case toLeft: at = TPoint(Button->Width(), 0); break;
    case toBottom:
      at = rev ? TPoint(0, 0) : TPoint(Button->Width(), 0);
      alignment = rev ? paLeft : paRight;
      break;
    case toRight:
      at = TPoint(0, 0);
      alignment = paRight;
      break;
  }
  at = Button->ClientToScreen(at);
  Button->Menu()->SetAlignment(alignment);
  Button->Menu()->Popup(at.X, at.Y);
}
