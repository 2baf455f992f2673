// TCustomForm: a top-level window with focus management, dialog keys, modal showing and closing.
#include <algorithm>

#include "platform/forms/Forms.h"
#include "platform/forms/FormsInternal.h"

namespace {

// Whether sending a focus message left the focus changes undisturbed.
int g_focus_count = 0;

// SendMessage runs the receiving handlers before it returns, and a handler may move the focus
// again, which re-enters SetFocusedControl and raises the counter. An unchanged counter means the
// caller's own walk is still current; on false it must stop, because a newer change has taken
// over.
bool SendFocusMessage(HWND wnd, UINT msg) {
  const int count = g_focus_count;
  SendMessage(wnd, msg, 0, 0);
  return g_focus_count == count;
}
}  // namespace

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
  control_style_ = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  SetVisible(false);
  left_ = 0;
  // The bounds go straight into the fields, so SetBounds and its realigning do not run on a
  // half-built form.
  top_ = 0;
  width_ = 320;
  height_ = 240;
  SetColor(clBtnFace);
  SetParentFont(false);
  icon_ = std::make_unique<TIcon>();
  icon_->SetOnChange(TNotifyEvent(this, &TCustomForm::IconChanged));
  canvas_ = std::make_unique<TControlCanvas>();
  canvas_->SetControl(this);
  if (Screen()) Screen()->AddForm(this);
}

TCustomForm::~TCustomForm() {
  // OnDestroy of a method of the derived form cannot run any more (that part is gone): Free and
  // the application's shutdown fire it while the form is whole.
  if (!destroy_fired_ && !on_destroy_.IsMethodOf(static_cast<const void*>(this))) BeforeDestruction();
  // Set even when the event was skipped above, so a later BeforeDestruction returns at once.
  destroy_fired_ = true;
  Destroying();
  if (Screen()) Screen()->RemoveForm(this);
  if (TApplication* app = Application(); app && app->main_form_ == this) app->main_form_ = nullptr;
  canvas_->FreeHandle();
  // Owned components and the window go while this class's members still exist. Left to the base
  // destructors, they would go after canvas_, icon_ and the other fields had been destroyed.
  DestroyComponents();
  if (HandleAllocated()) DestroyHandle();
  if (Screen()) Screen()->RemoveForm(this);
}

// fsCreating covers only the reading of the resource and is cleared on both ways out. A failed
// load is rethrown to the creator, whereas an exception from OnCreate is reported and the form
// stays usable.
void TCustomForm::InitializeNewForm(TClass FormClass) {
  form_state_ += TFormStateItem::fsCreating;
  try {
    TClass ancestor = InheritsFrom(TForm::StaticClass()) ? TForm::StaticClass() : TCustomForm::StaticClass();
    (void)FormClass;
    LoadFormFromResource(this, ancestor);
  } catch (...) {
    form_state_ -= TFormStateItem::fsCreating;
    throw;
  }
  form_state_ -= TFormStateItem::fsCreating;
  try {
    DoCreate();
  } catch (...) {
    ReportCurrentException();
  }
}

void TCustomForm::BeforeDestruction() {
  if (destroy_fired_) return;
  // Set before the handler runs, so a handler that throws or destroys the form again cannot fire
  // the event twice.
  destroy_fired_ = true;
  try {
    DoDestroy();
  } catch (...) {
    ReportCurrentException();
  }
}

void TCustomForm::Free() {
  BeforeDestruction();
  delete this;  // a component: its owner (if any) is told by ~TComponent
}

void TCustomForm::DoCreate() {
  if (on_create_) on_create_(this);
}

void TCustomForm::DoDestroy() {
  if (on_destroy_) on_destroy_(this);
}

// Action comes in holding the caller's default and is passed by reference. Without a handler that
// default stands: caHide, from both Close and ShowModal.
void TCustomForm::DoClose(TCloseAction& Action) {
  if (on_close_) on_close_(this, Action);
}

void TCustomForm::DoShow() {
  if (on_show_) on_show_(this);
}

void TCustomForm::DoHide() {
  if (on_hide_) on_hide_(this);
}

void TCustomForm::Activate() {
  if (on_activate_) on_activate_(this);
}

void TCustomForm::Deactivate() {
  if (on_deactivate_) on_deactivate_(this);
}

void TCustomForm::Paint() {
  if (on_paint_) on_paint_(this);
}

void TCustomForm::PaintWindow(HDC DC) {
  // The scope ties canvas_ to DC for the length of Paint and ends on return, also when the handler
  // throws.
  CanvasScope scope(canvas_.get(), DC);
  Paint();
}

void TCustomForm::IconChanged(TObject*) {
  if (HandleAllocated()) SendMessage(Handle(), WM_SETICON, ICON_BIG, 0);
}

void TCustomForm::SetIcon(TIcon* Value) { icon_->Assign(Value); }

// ---------------------------------------------------------------------------------------------
// Styles and geometry

void TCustomForm::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  // A form with no parent of either kind is a top-level window, so the child styles set up by the
  // base class have to go.
  if (!Parent() && !ParentWindow()) {
    Params.WndParent = nullptr;
    Params.Style &= ~(WS_CHILD | WS_GROUP | WS_TABSTOP);
  }
  Params.WindowClass.style = CS_DBLCLKS;
  switch (border_style_) {
    case bsNone:
      if (!Parent() && !ParentWindow()) Params.Style |= WS_POPUP;
      break;
    case bsSingle:
    case bsToolWindow:
      Params.Style |= WS_CAPTION | WS_BORDER;
      break;
    case bsSizeable:
    case bsSizeToolWin:
      Params.Style |= WS_CAPTION | WS_THICKFRAME;
      break;
    case bsDialog:
      Params.Style |= WS_POPUP | WS_CAPTION;
      Params.ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
      break;
  }
  if (border_style_ == bsToolWindow || border_style_ == bsSizeToolWin) Params.ExStyle |= WS_EX_TOOLWINDOW;
  if (form_style_ == fsStayOnTop) Params.ExStyle |= WS_EX_TOPMOST;
  // The title bar buttons depend on the system menu: without biSystemMenu neither box appears,
  // whatever else border_icons_ holds. A bsSizeable form with biSystemMenu and biMinimize ends up
  // with WS_CAPTION, WS_THICKFRAME, WS_SYSMENU and WS_MINIMIZEBOX, while a bsDialog form with the
  // same icons gets no minimize box.
  if (border_style_ != bsNone && border_icons_.Contains(biSystemMenu)) {
    Params.Style |= WS_SYSMENU;
    if (border_style_ != bsDialog && border_style_ != bsToolWindow && border_style_ != bsSizeToolWin) {
      if (border_icons_.Contains(biMinimize)) Params.Style |= WS_MINIMIZEBOX;
      if (border_icons_.Contains(biMaximize)) Params.Style |= WS_MAXIMIZEBOX;
    }
  }
  // Part of the creation style, so a window recreated after a border or style change comes back
  // minimized or maximized as it was.
  if (window_state_ == wsMinimized) Params.Style |= WS_MINIMIZE;
  else if (window_state_ == wsMaximized) Params.Style |= WS_MAXIMIZE;
  if (Parent() && HostDockSite()) {
    // Docked: only the client area shows, inside the site.
    Params.Style &= ~(WS_CAPTION | WS_THICKFRAME | WS_BORDER | WS_DLGFRAME | WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX |
                      WS_MAXIMIZEBOX | WS_MINIMIZE | WS_MAXIMIZE);
    Params.ExStyle &= ~(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  }
}

void TCustomForm::CreateWnd() {
  TWinControl::CreateWnd();
  TWindowData* w = WindowData(Handle());
  if (!w) return;
  // A new window starts without the menu bar's height, so it is handed over again after each
  // creation. SWP_FRAMECHANGED then has the non-client area measured anew; the other flags leave
  // position, size, stacking and activation alone.
  if (menu_bar_) {
    w->MenuHeight = menu_bar_->Height();
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  if (w->Native) {
    // Constraints are outer sizes, but the native window is given sizes without the frame. With a
    // MinWidth of 300 and 8 pixels of frame on each side it gets 284. An unset constraint is
    // passed as 0 instead of a negative number.
    const TRect f = ::FrameInsets(w->Style, w->ExStyle, true);
    const int32_t ncw = f.Left + f.Right, nch = f.Top + f.Bottom;
    TSize mn(Constraints()->MinWidth() ? Constraints()->MinWidth() - ncw : 0,
             Constraints()->MinHeight() ? Constraints()->MinHeight() - nch : 0);
    TSize mx(Constraints()->MaxWidth() ? Constraints()->MaxWidth() - ncw : 0,
             Constraints()->MaxHeight() ? Constraints()->MaxHeight() - nch : 0);
    w->Native->SetMinMaxSize(mn, mx);
  }
}

// Worked out from the styles the form would be created with, so it also answers before a window
// exists. The const_cast is needed because CreateParamsNoHandle is not const.
TRect TCustomForm::FrameInsets() const {
  TCreateParams p;
  const_cast<TCustomForm*>(this)->CreateParamsNoHandle(p);
  return ::FrameInsets(p.Style, p.ExStyle, !(p.Style & WS_CHILD));
}

TRect TCustomForm::GetClientRect() {
  if (HandleAllocated()) return TWinControl::GetClientRect();
  // Without a window the client area is derived from the outer size: a width of 320 with insets of
  // 8 and 8 and a border width of 2 gives 320 - 16 - 4 = 300. The result stops at 0 for forms
  // smaller than their frame. The menu bar takes height only from a top-level form.
  TCreateParams p;
  CreateParamsNoHandle(p);
  const bool top = !(p.Style & WS_CHILD);
  TRect in = NonClientInsets(p.Style, p.ExStyle, top, top && menu_bar_ ? menu_bar_->Height() : 0, false, false);
  const int32_t b = BorderWidth();
  return {0, 0, std::max(0, width_ - in.Left - in.Right - 2 * b), std::max(0, height_ - in.Top - in.Bottom - 2 * b)};
}

TPoint TCustomForm::GetClientOrigin() {
  if (HandleAllocated() || Parent()) return TWinControl::GetClientOrigin();
  // The same estimate as in GetClientRect, this time for the screen position: outer corner, plus
  // frame and menu bar, plus border width.
  TCreateParams p;
  CreateParamsNoHandle(p);
  TRect in = NonClientInsets(p.Style, p.ExStyle, true, menu_bar_ ? menu_bar_->Height() : 0, false, false);
  return {left_ + in.Left + BorderWidth(), top_ + in.Top + BorderWidth()};
}

void TCustomForm::AdjustClientRect(TRect& Rect) { TWinControl::AdjustClientRect(Rect); }

void TCustomForm::AlignControls(TControl* AControl, TRect& Rect) {
  if (menu_bar_ && menu_bar_->Parent() == this) {
    // The menu bar lies above the client area, as wide as the form's client area.
    if (TWindowData* w = WindowData(HandleAllocated() ? Handle() : nullptr); w && w->MenuHeight != menu_bar_->Height()) {
      // The menu bar's height has changed since the window last measured its frame. The frame must
      // be recalculated before Rect is read again, or the controls would be aligned to the old
      // client area.
      w->MenuHeight = menu_bar_->Height();
      SetWindowPos(Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
      Rect = GetClientRect();
    }
    // Client coordinates start below the menu bar, so its top is negative: a bar 20 pixels high
    // sits at -20.
    menu_bar_->SetBounds(0, -menu_bar_->Height(), Rect.Width(), menu_bar_->Height());
  }
  TWinControl::AlignControls(AControl, Rect);
}

void TCustomForm::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TCustomForm::SetClientWidth(int32_t Value) {
  // During loading the value is only parked, with -1 standing for "not stored"; Loaded applies it.
  if (ComponentState().Contains(csLoading)) loaded_client_width_ = Value;
  else TWinControl::SetClientWidth(Value);
}

void TCustomForm::SetClientHeight(int32_t Value) {
  if (ComponentState().Contains(csLoading)) loaded_client_height_ = Value;
  else TWinControl::SetClientHeight(Value);
}

bool TCustomForm::Showing() const { return TWinControl::Showing(); }

void TCustomForm::VisibleChanging() {}

void TCustomForm::ChangeScale(int32_t M, int32_t D) { TWinControl::ChangeScale(M, D); }

void TCustomForm::Loaded() {
  // The client size stored with the form, once the border style is known.
  const int32_t cw = loaded_client_width_, ch = loaded_client_height_;
  loaded_client_width_ = loaded_client_height_ = -1;
  TWinControl::Loaded();
  if (cw >= 0 || ch >= 0) {
    TRect c = ClientRect();
    // A dimension that was not stored keeps its current size: with cw = 400 and ch = -1 only the
    // width changes.
    SetClientSize(TPoint(cw >= 0 ? cw : c.Width(), ch >= 0 ? ch : c.Height()));
  }
  // Runs after the stored client size is in place, so that size is scaled too. A form designed at
  // 96 on a screen of 120 is scaled by 120/96, turning a width of 400 into 500. Recording the
  // screen's value afterwards keeps the same scaling from being applied twice.
  if (scaled_ && pixels_per_inch_ != Screen()->PixelsPerInch() && pixels_per_inch_ > 0) {
    ChangeScale(Screen()->PixelsPerInch(), pixels_per_inch_);
    pixels_per_inch_ = Screen()->PixelsPerInch();
  }
  // While loading, SetActiveControl accepts a control without asking whether it can take the
  // focus, so the check is made up for here. The field is cleared first because SetActiveControl
  // returns early when the control is already the active one. A control that cannot take the focus
  // is dropped.
  if (TWinControl* c = active_control_) {
    active_control_ = nullptr;
    if (c->CanFocus()) SetActiveControl(c);
  }
}

// Clears every pointer this class holds to a component that is going away, so none is left
// dangling. The menu bar goes through SetMenuBar instead of a plain assignment, because the space
// reserved for it must be given back as well.
void TCustomForm::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == menu_) {
    menu_ = nullptr;
    if (MenuHooks().FormMenuChanged && !ComponentState().Contains(csDestroying)) MenuHooks().FormMenuChanged(this);
  }
  if (AComponent == menu_bar_) SetMenuBar(nullptr);
  if (AComponent == active_control_) active_control_ = nullptr;
  if (AComponent == focused_control_) focused_control_ = nullptr;
  if (AComponent == last_focused_) last_focused_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Properties

void TCustomForm::SetBorderStyle(TFormBorderStyle Value) {
  if (border_style_ == Value) return;
  border_style_ = Value;
  RecreateWnd();
  // With no window there is nothing to recreate, so the controls are realigned here to the client
  // area that the new border leaves.
  if (!HandleAllocated()) Realign();
}

void TCustomForm::SetBorderIcons(TBorderIcons Value) {
  if (border_icons_ == Value) return;
  border_icons_ = Value;
  RecreateWnd();
}

void TCustomForm::SetPosition(TPosition Value) { position_ = Value; }

void TCustomForm::SetWindowState(TWindowState Value) {
  if (window_state_ == Value) return;
  window_state_ = Value;
  // A hidden form just records the state; CMShowingChanged applies it when the form is shown. The
  // table is indexed by the enum value, so its order must match normal, minimized, maximized.
  if (HandleAllocated() && Showing()) {
    static const int32_t kShow[] = {SW_RESTORE, SW_MINIMIZE, SW_MAXIMIZE};
    ShowWindow(Handle(), kShow[static_cast<int>(Value)]);
  }
}

void TCustomForm::SetFormStyle(TFormStyle Value) {
  if (form_style_ == Value) return;
  form_style_ = Value;
  RecreateWnd();
}

void TCustomForm::SetScaled(bool Value) { scaled_ = Value; }

void TCustomForm::SetPixelsPerInch(int32_t Value) {
  // Loaded divides by this value, so zero and negative numbers are ignored.
  if (Value > 0) pixels_per_inch_ = Value;
}

TMainMenu* TCustomForm::Menu() const {
  // The menu classes are reached through hooks, so this code works without them; when the hook is
  // not installed the form reports no menu.
  return menu_ && MenuHooks().AsMainMenu ? MenuHooks().AsMainMenu(menu_) : nullptr;
}

void TCustomForm::SetMenu(TMainMenu* Value) {
  SetMenuComponent(Value && MenuHooks().MainMenuComponent ? MenuHooks().MainMenuComponent(Value) : nullptr);
}

void TCustomForm::SetMenuComponent(TComponent* Value) {
  if (menu_ == Value) return;
  // Checked before anything changes, so a component that is not a main menu leaves the present one
  // in place.
  if (Value && !(MenuHooks().AsMainMenu && MenuHooks().AsMainMenu(Value))) throw EInvalidCast("Invalid class typecast");
  if (menu_) RemoveFreeNotification(menu_);
  menu_ = Value;
  // Asks for notice of the menu's destruction even if another component owns it; Notification then
  // clears menu_.
  if (menu_) FreeNotification(menu_);
  if (MenuHooks().FormMenuChanged && !ComponentState().Contains(csLoading)) MenuHooks().FormMenuChanged(this);
}

void TCustomForm::SetMenuBar(TWinControl* Value) {
  if (menu_bar_ == Value) return;
  if (menu_bar_) RemoveFreeNotification(menu_bar_);
  menu_bar_ = Value;
  if (menu_bar_) {
    FreeNotification(menu_bar_);
    if (menu_bar_->Parent() != this) menu_bar_->SetParent(this);
  }
  if (TWindowData* w = WindowData(HandleAllocated() ? Handle() : nullptr)) {
    // The window keeps its own copy of the height for its frame, so it has to be updated before
    // the frame is recalculated. Realign afterwards reaches AlignControls, which places the bar.
    w->MenuHeight = menu_bar_ ? menu_bar_->Height() : 0;
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  Realign();
}

bool TCustomForm::IsShortCut(TWMKey& Message) {
  return menu_ && MenuHooks().FormIsShortCut && MenuHooks().FormIsShortCut(this, Message);
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

void TCustomForm::Show() {
  // The change of visibility leads to CMShowingChanged, where OnShow, positioning and ShowWindow
  // happen. BringToFront matters for a form that was already visible, where SetVisible changes
  // nothing.
  SetVisible(true);
  BringToFront();
}

void TCustomForm::Hide() { SetVisible(false); }

void TCustomForm::ApplyPosition() {
  // Applied once in the form's life, so hiding and showing it again leaves it where the user moved
  // it.
  if (position_applied_) return;
  position_applied_ = true;
  TScreen* screen = Screen();
  if (!screen) return;
  auto centerIn = [&](const TRect& r) {
    // A form of 320 x 240 on a screen of 1920 x 1080 lands at (800, 420). One larger than the area
    // starts outside it, since the offset turns negative.
    SetBounds(r.Left + (r.Width() - width_) / 2, r.Top + (r.Height() - height_) / 2, width_, height_);
  };
  switch (position_) {
    case poScreenCenter:
      centerIn(TRect(0, 0, screen->Width(), screen->Height()));
      break;
    case poDesktopCenter:
      centerIn(screen->DesktopRect());
      break;
    case poMainFormCenter:
    case poOwnerFormCenter: {
      // The owner counts only if it is itself a form; otherwise the main form is tried. When
      // neither is a different, visible form, the whole screen is used.
      TCustomForm* other = nullptr;
      if (position_ == poOwnerFormCenter) other = dynamic_cast<TCustomForm*>(Owner());
      if (!other && Application()) other = Application()->MainForm();
      if (other && other != this && other->Visible()) centerIn(other->BoundsRect());
      else centerIn(TRect(0, 0, screen->Width(), screen->Height()));
      break;
    }
    default:
      break;
  }
}

void TCustomForm::CMShowingChanged(TWMNoParams&) {
  if (Showing()) {
    // An exception from OnShow is reported and the form still appears. The handler runs before
    // ApplyPosition, so a size it sets is the one that gets centered, and ShowWindow comes last,
    // so the window appears in its final place.
    try {
      DoShow();
    } catch (...) {
      ReportCurrentException();
    }
    ApplyPosition();
    static const int32_t kShow[] = {SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_MAXIMIZE};
    ShowWindow(Handle(), kShow[static_cast<int>(window_state_)]);
  } else {
    try {
      DoHide();
    } catch (...) {
      ReportCurrentException();
    }
    if (HandleAllocated()) {
      // Must be read before hiding, which itself can change the active window.
      const bool wasActive = GetActiveWindow() == Handle();
      ShowWindow(Handle(), SW_HIDE);
      // The main form (or another visible one) takes over.
      if (wasActive && Screen()) {
        for (int32_t i = 0; i < Screen()->FormCount(); ++i) {
          TCustomForm* f = Screen()->Forms(i);
          // Disabled windows are passed over, so activation does not go to a form that is waiting
          // behind a modal one.
          if (f != this && f->Showing() && f->HandleAllocated() && IsWindowEnabled(f->Handle())) {
            SetActiveWindow(f->Handle());
            break;
          }
        }
      }
    }
  }
}

bool TCustomForm::CloseQuery() {
  bool can = true;
  if (on_close_query_) on_close_query_(this, can);
  return can;
}

void TCustomForm::Close() {
  // A modal form is not closed here. The result ends the wait in ShowModal, whose loop then asks
  // CloseQuery and DoClose itself; asking here too would run both handlers twice.
  if (form_state_.Contains(TFormStateItem::fsModal)) {
    modal_result_ = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  // For the main form any action other than caNone ends the application, even caMinimize.
  if (Application() && Application()->MainForm() == this) {
    Application()->Terminate();
    Hide();
  } else if (action == caHide) {
    Hide();
  } else if (action == caMinimize) {
    SetWindowState(wsMinimized);
  } else {
    Release();
  }
}

// Posted, not carried out at once, so a handler of this form that calls it can return before the
// object is deleted.
void TCustomForm::Release() { PostMessage(Handle(), CM_RELEASE); }

void TCustomForm::CMRelease(TWMNoParams&) {
  // Only a form with an owner is deleted. One without an owner is hidden and stays allocated for
  // whoever holds it.
  if (Owner()) Free();
  else Hide();
}

TModalResult TCustomForm::ShowModal() {
  // The form must be hidden, enabled and not already modal; ShowModal does the showing itself.
  if (Visible() || !Enabled() || form_state_.Contains(TFormStateItem::fsModal))
    throw EInvalidOperation("Cannot make a visible window modal");
  // A drag or other mouse capture under way in another window is cancelled, since that window is
  // about to be disabled.
  if (HWND cap = GetCapture()) SendMessage(cap, WM_CANCELMODE);
  ReleaseCapture();
  form_state_ += TFormStateItem::fsModal;
  // Ends last, once the other windows are enabled again.
  const TActivationKeeper keep;
  // The other windows wait.
  std::vector<HWND> disabled;
  for (HWND top : TopLevelWindows()) {
    if (HandleAllocated() && top == Handle()) continue;
    // Only windows disabled by this call are remembered. With nested modal forms, those the outer
    // one disabled stay disabled when the inner one ends.
    if (IsWindowVisible(top) && IsWindowEnabled(top)) {
      EnableWindow(top, FALSE);
      disabled.push_back(top);
    }
  }
  TApplication* app = Application();
  if (app) ++app->modal_level_;
  TModalResult result = mrNone;
  // Shared by the normal and the exception path, so the windows, the modal level and fsModal are
  // put back either way.
  auto restore = [&] {
    for (HWND h : disabled) EnableWindow(h, TRUE);
    if (app) --app->modal_level_;
    form_state_ -= TFormStateItem::fsModal;
  };
  try {
    Show();
    SendMessage(Handle(), CM_ACTIVATE);
    // Reset after showing, so a result left from an earlier run, or set while the form was being
    // shown, does not end the loop at once.
    modal_result_ = mrNone;
    while (true) {
      if (app) app->HandleMessage();
      else ProcessToolkitEvents(true);
      // Termination counts as cancelling, so nested modal loops unwind one after another.
      if (app && app->Terminated()) modal_result_ = mrCancel;
      if (modal_result_ != mrNone) {
        // Closing a modal form asks as closing any form does.
        TCloseAction action = caNone;
        try {
          if (CloseQuery()) {
            action = caHide;
            DoClose(action);
          }
        } catch (...) {
          action = caNone;
          ReportCurrentException();
        }
        // A refused close, or an exception in a handler, puts the result back to mrNone and the
        // form keeps running. During termination the result stays, so a handler cannot hold up the
        // shutdown.
        if (action == caNone && !(app && app->Terminated())) modal_result_ = mrNone;
        if (modal_result_ != mrNone) break;
      }
    }
    // Taken before the deactivation and hiding, whose handlers may still change modal_result_.
    result = modal_result_;
    if (HandleAllocated()) SendMessage(Handle(), CM_DEACTIVATE);
    Hide();
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return result;
}

// ---------------------------------------------------------------------------------------------
// Focus

void TCustomForm::SetActiveControl(TWinControl* Control) {
  if (active_control_ == Control) return;
  // The control must lie inside this form and cannot be the form itself. Focusability is not asked
  // while loading; Loaded asks later.
  if (Control && !(Control != this && GetParentForm(Control) == this &&
                   (ComponentState().Contains(csLoading) || Control->CanFocus())))
    throw EInvalidOperation("Cannot focus a disabled or invisible window");
  active_control_ = Control;
  // The focus moves only when this window is active. Otherwise the choice is remembered and
  // WMActivate uses it.
  if (!ComponentState().Contains(csLoading) && active_) {
    TWinControl* target = active_control_ ? active_control_ : this;
    ::SetFocus(target->Handle());
  }
}

void TCustomForm::FocusControl(TWinControl* Control) {
  const bool wasActive = active_;
  SetActiveControl(Control);
  // On an active form SetActiveControl has already moved the focus; an inactive one still needs
  // its window focused.
  if (!wasActive) SetFocus();
}

void TCustomForm::SetFocus() {
  if (active_) return;
  if (!Visible() || !Enabled()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  TWinControl* target = active_control_ ? active_control_ : this;
  ::SetFocus(target->Handle());
}

bool TCustomForm::CanFocus() { return TWinControl::CanFocus(); }

bool TCustomForm::SetFocusedControl(TWinControl* Control) {
  // Raised before any early return, so an outer call waiting in SendFocusMessage notices this one
  // and gives up its walk.
  ++g_focus_count;
  if (ComponentState().Contains(csDestroying)) return false;
  if (Control != this) active_control_ = Control;
  else active_control_ = nullptr;
  if (TScreen* screen = Screen()) {
    screen->SetActiveControl(Control);
    screen->SetActiveForm(this);
  }
  // A handler has come back to a control whose focus change is still running. The active control
  // and form are already updated above, and no second walk is started.
  if (Control->control_state_.Contains(csFocusing)) return false;
  Control->control_state_ += csFocusing;
  // Takes the mark off again on every return below; a mark left behind would block later focus
  // changes to this control.
  struct Unmark {
    TWinControl* c;
    ~Unmark() { c->control_state_ -= csFocusing; }
  } unmark{Control};
  TScreen* screen = Screen();
  // The old form is deactivated before the new one is activated. focused_form_ is null in between,
  // so a nested call does not deactivate the old form again.
  if (screen && screen->focused_form_ != this) {
    if (TCustomForm* old = screen->focused_form_; old && old->HandleAllocated()) {
      HWND h = old->Handle();
      screen->focused_form_ = nullptr;
      if (!SendFocusMessage(h, CM_DEACTIVATE)) return false;
    }
    screen->focused_form_ = this;
    if (!SendFocusMessage(Handle(), CM_ACTIVATE)) return false;
  }
  if (!focused_control_) focused_control_ = this;
  if (focused_control_ != Control) {
    // Walks outward, leaving controls until one contains the new control. Going from edit A in
    // panel P to edit B in panel Q sends CM_EXIT to A and P, then CM_ENTER to Q and B. The field
    // is moved before each message, so a nested change starts from the right place.
    while (focused_control_ && !focused_control_->ContainsControl(Control)) {
      HWND h = focused_control_->HandleAllocated() ? focused_control_->Handle() : nullptr;
      focused_control_ = focused_control_->Parent();
      if (h && !SendFocusMessage(h, CM_EXIT)) return false;
    }
    // Walks inward: each round climbs from Control to the child directly below focused_control_
    // and enters that one, so containers are entered before what they hold.
    while (focused_control_ != Control) {
      TWinControl* c = Control;
      while (c->Parent() != focused_control_) c = c->Parent();
      focused_control_ = c;
      if (!SendFocusMessage(c->Handle(), CM_ENTER)) return false;
    }
    Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(Control));
  }
  return true;
}

void TCustomForm::DefocusControl(TWinControl* Control, bool Removing) {
  // A control being removed gets no CM_EXIT; the record simply moves to its parent, so it never
  // points into the removed part.
  if (Removing && focused_control_ && Control->ContainsControl(focused_control_)) focused_control_ = Control->Parent();
  if (active_control_ && Control->ContainsControl(active_control_)) {
    active_control_ = nullptr;
    if (active_ && !ComponentState().Contains(csDestroying) && HandleAllocated() && Control != this) {
      HWND f = GetFocus();
      // The focus goes to the form only if it really is in Control's window or one of that
      // window's children; a focus elsewhere is left alone.
      if (f && (f == Control->handle_ || (Control->handle_ && IsChild(Control->handle_, f)))) ::SetFocus(Handle());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Messages

void TCustomForm::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case WM_CLOSE: CallHandler<TWMNoParams>(Message, this, &TCustomForm::WMClose); break;
    case WM_ACTIVATE: CallHandler<TWMActivate>(Message, this, &TCustomForm::WMActivate); break;
    case WM_SYSCOMMAND: CallHandler<TWMSysCommand>(Message, this, &TCustomForm::WMSysCommand); break;
    case WM_GETMINMAXINFO: CallHandler<TWMGetMinMaxInfo>(Message, this, &TCustomForm::WMGetMinMaxInfo); break;
    case CM_ACTIVATE: CallHandler<TWMNoParams>(Message, this, &TCustomForm::CMActivate); break;
    case CM_DEACTIVATE: CallHandler<TWMNoParams>(Message, this, &TCustomForm::CMDeactivate); break;
    case CM_RELEASE: CallHandler<TWMNoParams>(Message, this, &TCustomForm::CMRelease); break;
    // Messages without a case here, WM_SIZE for one, go to the base class.
    default: TWinControl::Dispatch(Message); break;
  }
}

void TCustomForm::WMClose(TWMNoParams&) { Close(); }

void TCustomForm::WMActivate(TWMActivate& Message) {
  // Losing activation only clears the flag. active_control_ is kept, so the same control gets the
  // focus when the window becomes active again.
  active_ = Message.Active != WA_INACTIVE;
  if (active_) {
    // With no active control yet, the first one in tab order that accepts the focus is chosen, or
    // the form itself if there is none.
    if (!active_control_) active_control_ = FindNextControl(nullptr, true, true, false);
    TWinControl* target = active_control_ ? active_control_ : this;
    if (target->CanFocus() || target == this) ::SetFocus(target->Handle());
  }
}

void TCustomForm::WMSysCommand(TWMSysCommand& Message) {
  TMessage m = Message.ToMessage();
  // The system uses the low four bits of the command itself, so they are masked off before
  // comparing. A menu that takes the key ends the handling here.
  if ((Message.CmdType & 0xFFF0) == SC_KEYMENU && MenuHooks().FormMenuKey && MenuHooks().FormMenuKey(this, m)) return;
  TWinControl::DefaultHandler(m);
  Message.Result = m.Result;
}

void TCustomForm::WMGetMinMaxInfo(TWMGetMinMaxInfo& Message) {
  TMessage m = Message.ToMessage();
  // The defaults are filled in first, then overwritten where a constraint is set; an unset one
  // leaves the default limit.
  TWinControl::DefaultHandler(m);
  if (!Message.MinMaxInfo) return;
  if (Constraints()->MinWidth() > 0) Message.MinMaxInfo->ptMinTrackSize.X = Constraints()->MinWidth();
  if (Constraints()->MinHeight() > 0) Message.MinMaxInfo->ptMinTrackSize.Y = Constraints()->MinHeight();
  if (Constraints()->MaxWidth() > 0) Message.MinMaxInfo->ptMaxTrackSize.X = Constraints()->MaxWidth();
  if (Constraints()->MaxHeight() > 0) Message.MinMaxInfo->ptMaxTrackSize.Y = Constraints()->MaxHeight();
}

void TCustomForm::WMSize(TWMSize& Message) {
  TWinControl::WMSize(Message);
  // Follows changes made by the user or the system. Writing the field instead of calling
  // SetWindowState avoids another ShowWindow from inside the size message.
  if (Message.SizeType == SIZE_MINIMIZED) window_state_ = wsMinimized;
  else if (Message.SizeType == SIZE_MAXIMIZED) window_state_ = wsMaximized;
  else if (Message.SizeType == SIZE_RESTORED) window_state_ = wsNormal;
}

void TCustomForm::CMActivate(TWMNoParams&) { Activate(); }
void TCustomForm::CMDeactivate(TWMNoParams&) { Deactivate(); }

namespace {
// Whether tabbing from Current in that direction leaves Form's controls: no control takes the
// focus, or the next one lies back at the other end of the tab order.
bool TabLeavesForm(TCustomForm* Form, TWinControl* Current, bool Forward) {
  TWinControl* next = Form->FindNextControl(Current, Forward, true, false);
  // With a single focusable control the search may come back to where it began, which also counts
  // as leaving.
  if (!next || next == Current) return true;
  std::vector<TWinControl*> list;
  Form->GetTabOrderList(list);
  const auto at = std::find(list.begin(), list.end(), Current);
  const auto to = std::find(list.begin(), list.end(), next);
  if (at == list.end()) return false;
  // A next control at or before the current one means the search wrapped. Going forward from index
  // 2 of three controls to index 0 gives 0 <= 2, so the form is left; going from 0 to 1 stays
  // inside.
  return Forward ? to <= at : to >= at;
}
}  // namespace

void TCustomForm::CMDialogKey(TWMKey& Message) {
  TWindowData* w = HandleAllocated() ? WindowData(Handle()) : nullptr;
  // A copy: the key may end the toolkit window and, with it, the hook.
  const std::function<bool(uint16_t, bool)> embedded = w ? w->EmbeddedKey : nullptr;
  // GetKeyState is negative while a key is down, so this block runs without Alt. Alt combinations
  // and Ctrl+Tab go on to the base class.
  if (GetKeyState(VK_MENU) >= 0) {
    switch (Message.CharCode) {
      case VK_TAB:
        if (GetKeyState(VK_CONTROL) >= 0) {
          // Shift reverses the direction. The embedding host is asked only when Tab would leave
          // the form; if it declines, SelectNext moves on and wraps around inside.
          const bool forward = GetKeyState(VK_SHIFT) >= 0;
          if (!(embedded && TabLeavesForm(this, active_control_, forward) && embedded(VK_TAB, forward)))
            SelectNext(active_control_, forward, true);
          Message.Result = 1;
          return;
        }
        break;
      case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
        // Arrow keys move among the controls of the same parent and, unlike Tab, do not require a
        // tab stop. With no active control the key is left unhandled and does not reach the base
        // class.
        if (active_control_ && active_control_->Parent()) {
          active_control_->Parent()->SelectNext(active_control_,
                                                Message.CharCode == VK_RIGHT || Message.CharCode == VK_DOWN, false);
          Message.Result = 1;
        }
        return;
      default:
        break;
    }
  }
  TWinControl::CMDialogKey(Message);
  // Enter and Escape are offered to the host only after the base class has left them unhandled, so
  // the form's own controls come first.
  if (Message.Result == 0 && embedded && (Message.CharCode == VK_RETURN || Message.CharCode == VK_ESCAPE) &&
      GetKeyState(VK_MENU) >= 0 && embedded(Message.CharCode, true))
    Message.Result = 1;
}

void TCustomForm::CMDialogChar(TWMKey& Message) { TWinControl::CMDialogChar(Message); }

// With key preview on, the form's key handler sees the key first; true tells the caller that it
// was consumed.
bool TCustomForm::PreviewKey(TWMKey& Message) { return key_preview_ && DoKeyDown(Message); }

// ---------------------------------------------------------------------------------------------
// Helpers

TCustomForm* GetParentForm(TControl* Control) {
  // Climbs to the outermost parent, so for a control on a form placed inside another form the
  // result is the outer form. A chain that ends in something other than a form gives null.
  if (!Control) return nullptr;
  while (Control->Parent()) Control = Control->Parent();
  return dynamic_cast<TCustomForm*>(Control);
}

TCustomForm* ValidParentForm(TControl* Control) {
  TCustomForm* f = GetParentForm(Control);
  // Also thrown for a null Control, with an empty name in the message.
  if (!f) throw EInvalidOperation(Format("Control '%s' has no parent window", Control ? Control->Name().c_str() : ""));
  return f;
}
