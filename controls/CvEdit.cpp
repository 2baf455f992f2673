// The framed edit.
#include "controls/CvEdit.h"

#include "controls/CvControlsInternal.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/FormLoader.h"
#include "platform/forms/Forms.h"

using enum TFrameStyleEx;

PX_CLASS_INFO(TCvCustomEdit, TCustomMaskEdit, [](TPropertyBuilder<TCvCustomEdit>& b) {
  using C = TCvCustomEdit;
  // Builds a storing condition for one setting: a value the frame controller supplies is not
  // written to the form. The property is captured by value because the inner lambda is used after
  // this call has returned.
  auto unless = [](TCvFrameControllerProperty p) { return [p](C* c) { return !c->ControllerHandles(p); }; };
  b.Enum("Alignment", TypeInfo_TLeftRight(), &C::Alignment, &C::SetAlignment).Default(taLeftJustify);
  // The colour the state gives is not the user's: a disabled edit does not store it.
  b.Redeclare("Color").Stored([](C* c) { return c->Enabled() && !c->ControllerHandles(fcpColor) && !c->ParentColor(); });
  b.Int("DisabledColor", &C::DisabledColor, &C::SetDisabledColor, TypeInfo_TColor())
      .NoDefault()
      .Stored(unless(fcpDisabledColor));
  // Both colours are resolved to RGB first, so a system colour and a fixed colour that look the
  // same count as equal and FocusColor is not stored.
  b.Int("FocusColor", &C::FocusColor, &C::SetFocusColor, TypeInfo_TColor()).NoDefault().Stored([](C* c) {
    return !c->ControllerHandles(fcpFocusColor) && ColorToRGB(c->FocusColor()) != ColorToRGB(c->Color());
  });
  b.Int("ReadOnlyColor", &C::ReadOnlyColor, &C::SetReadOnlyColor, TypeInfo_TColor())
      .NoDefault()
      .Stored(unless(fcpReadOnlyColor));
  b.Bool("ReadOnlyColorOnFocus", &C::ReadOnlyColorOnFocus, &C::SetReadOnlyColorOnFocus)
      .Default(false)
      .Stored(unless(fcpReadOnlyColorOnFocus));
  b.Bool("ReadOnly", &C::ReadOnly, &C::SetReadOnly).Default(false);
  b.Bool("FlatButtons", &C::FlatButtons, &C::SetFlatButtons).Default(false).Stored(unless(fcpFlatButtons));
  C::PublishFrameSettings(b, unless);
  b.Object<TCvFrameController>("FrameController", &C::FrameController, &C::SetFrameController);
  b.Set("FrameControllerNotifications", TypeInfo_TCvFrameControllerNotifications(), &C::FrameControllerNotifications,
        &C::SetFrameControllerNotifications)
      .Default(AllFrameControllerNotifications.Bits());
  b.Bool("TabOnEnter", &C::TabOnEnter, &C::SetTabOnEnter).Default(false);
  b.Event("OnMouseEnter", &C::OnMouseEnter, &C::SetOnMouseEnter);
  b.Event("OnMouseLeave", &C::OnMouseLeave, &C::SetOnMouseLeave);
})

TCvCustomEdit::TCvCustomEdit(TComponent* AOwner)
    : TCustomMaskEdit(AOwner), frame_canvas_(std::make_unique<TControlCanvas>()) {
  SetControlStyle(ControlStyle() + csCaptureMouse - csSetCaption);
  frame_canvas_->SetControl(this);
}

TCvCustomEdit::~TCvCustomEdit() {
  // The controller holds a plain pointer to this edit, so the edit leaves its list before it goes.
  if (frame_controller_) frame_controller_->RemoveControl(this);
}

void TCvCustomEdit::Loaded() {
  TCustomMaskEdit::Loaded();
  // ApplyStateColor does nothing during loading, so the colour for the state is first applied
  // here, after the base class has ended the loading state.
  ApplyStateColor();
  SetHoverState(false, false);
}

void TCvCustomEdit::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomMaskEdit::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == frame_controller_) frame_controller_ = nullptr;
}

bool TCvCustomEdit::ControllerHandles(TCvFrameControllerProperty Property) const {
  return frame_controller_ && notifications_.Contains(Property);
}

void TCvCustomEdit::CreateParams(TCreateParams& Params) {
  TCustomMaskEdit::CreateParams(Params);
  Params.Style |= WS_CLIPCHILDREN;
  Params.Style &= ~static_cast<uint32_t>(ES_MULTILINE);
  if (Alignment() == taRightJustify) Params.Style |= ES_RIGHT;
}

// ---------------------------------------------------------------------------------------------
// Colours

void TCvCustomEdit::ApplyStateColor() {
  // Colours read from the form must first reach normal_color_ through TakeColor; applying a state
  // colour now would disturb that.
  if (IsLoading(this)) return;
  // SetColor leads to CMColorChanged and from there to TakeColor. The flag makes TakeColor ignore
  // these writes; without it the disabled or focus colour would be kept as the normal one. The
  // guard object clears the flag even if SetColor throws.
  applying_color_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{applying_color_};
  // Disabled outranks focus, and focus outranks read-only unless read_only_color_on_focus_ is set.
  // A read-only edit with that option off shows focus_color_ while focused and read_only_color_
  // after leaving. The mouse being over the edit plays no part.
  if (!Enabled()) SetColor(disabled_color_);
  else if (in_control_) SetColor(IsReadOnly() && read_only_color_on_focus_ ? read_only_color_ : focus_color_);
  else SetColor(IsReadOnly() ? read_only_color_ : normal_color_);
}

// The focus colour is compared before normal_color_ is overwritten. With both at clWindow, a Color
// of clYellow makes both clYellow; a focus colour that differed is kept.
void TCvCustomEdit::TakeColor() {
  if (applying_color_) return;
  // A write from outside: the normal colour, and a focus colour that matched it, follow.
  if (focus_color_ == normal_color_) focus_color_ = Color();
  normal_color_ = Color();
}

void TCvCustomEdit::CMColorChanged(TWMNoParams& Message) {
  TCustomMaskEdit::CMColorChanged(Message);
  TakeColor();
  if (frame_visible_ && !ThemedFraming()) InvalidateFrame();
}

void TCvCustomEdit::CMParentColorChanged(TWMNoParams& Message) {
  TCustomMaskEdit::CMParentColorChanged(Message);
  if (ParentColor()) TakeColor();
  if (frame_visible_ && !ThemedFraming()) InvalidateFrame();
}

void TCvCustomEdit::CMEnabledChanged(TWMNoParams& Message) {
  TCustomMaskEdit::CMEnabledChanged(Message);
  ApplyStateColor();
  RedrawNonClient();
}

void TCvCustomEdit::SetReadOnly(bool Value) {
  if (TCustomMaskEdit::ReadOnly() == Value) return;
  TCustomMaskEdit::SetReadOnly(Value);
  ReadOnlyChanged();
}

void TCvCustomEdit::ReadOnlyChanged() {
  if (IsReadOnly()) ReadOnlyEntered();
  else ReadOnlyLeft();
  ApplyStateColor();
  RedrawNonClient();
}

// Like the focus and read-only setters below, this stores the value and recolours only if the
// matching state is current. Otherwise the next ApplyStateColor picks it up.
void TCvCustomEdit::SetDisabledColor(TColor Value) {
  disabled_color_ = Value;
  if (!Enabled()) ApplyStateColor();
}

void TCvCustomEdit::SetFocusColor(TColor Value) {
  focus_color_ = Value;
  if (in_control_) ApplyStateColor();
}

void TCvCustomEdit::SetReadOnlyColor(TColor Value) {
  read_only_color_ = Value;
  if (IsReadOnly()) ApplyStateColor();
}

// ---------------------------------------------------------------------------------------------
// Frame

void TCvCustomEdit::SetAlignment(TLeftRight Value) {
  if (Alignment() == Value) return;
  TCustomMaskEdit::SetAlignment(Value);
}

void TCvCustomEdit::FrameSettingChanged(TCvFrameControllerProperty Which) {
  // Runs after the setters in TCvFrameSettings have stored the value. Most settings need only a
  // frame repaint, hot tracking also repaints the client area, and visibility recreates the
  // window, with Ctl3D set beforehand so that the new window is created with it.
  switch (Which) {
    case fcpFramingPreference:
      if (framing_preference_ == fpCustomFraming) InvalidateFrame();
      break;
    case fcpFrameHotTrack:
      InvalidateFrame();
      Invalidate();
      break;
    case fcpFrameVisible:
      if (frame_visible_) SetCtl3D(true);
      RecreateWnd();
      break;
    default:
      InvalidateFrame();
  }
}

bool TCvCustomEdit::FrameSettingsLoading() const { return IsLoading(this); }

void TCvCustomEdit::SetFlatButtons(bool Value) {
  if (flat_buttons_ == Value) return;
  flat_buttons_ = Value;
  RedrawNonClient();
}

void TCvCustomEdit::SetFrameController(TCvFrameController* Value) {
  if (frame_controller_ != Value) ChangeFrameController(this, frame_controller_, Value);
}

void TCvCustomEdit::InvalidateFrame() {
  if (HandleAllocated()) InvalidateNonClientFrame(Handle(), ClientRect());
}

void TCvCustomEdit::RedrawNonClient() {
  if (HandleAllocated()) SendMessage(Handle(), WM_NCPAINT, 0, 0);
}

void TCvCustomEdit::WMNCPaint(TWMNCPaint& Message) {
  // The base class paints first and the custom frame and drop button go on top. GetWindowDC covers
  // the whole window with its origin at the window's corner, which is why Width and Height are
  // used instead of the client size.
  TCustomMaskEdit::WMNCPaint(Message);
  HDC dc = GetWindowDC(Handle());
  if (!dc) return;
  frame_canvas_->SetHandle(dc);
  struct Release {
    TCvCustomEdit* self;
    HDC dc;
    ~Release() {
      // The canvas lets go of the handle before the handle is released, so it is bound to a DC
      // only during this paint.
      self->frame_canvas_->SetHandle(nullptr);
      ReleaseDC(self->Handle(), dc);
    }
  } release{this, dc};
  if (frame_visible_ && !ThemedFraming()) {
    const bool hot = frame_hot_track_ && (in_control_ || over_control_);
    PaintEditFrame(frame_canvas_.get(), Width(), Height(), hot ? frame_hot_style_ : frame_style_, Color(),
                   hot ? frame_hot_color_ : frame_color_, frame_sides_, false);
    Message.Result = 0;
  }
  if (drop_button_visible_) {
    PaintDropButton(DropButtonStrip());
    Message.Result = 0;
  }
}

// The result is in window coordinates. For a 100 by 21 edit with a single border and a 17 pixel
// scroll bar width, the inset gives (2, 2, 98, 19) and the strip becomes (81, 2, 98, 19). The max
// keeps the strip inside a very narrow edit.
TRect TCvCustomEdit::DropButtonStrip() {
  TRect r(0, 0, Width(), Height());
  if (BorderStyle() == bsSingle) r.Inflate(-2, -2);
  r.Left = std::max(r.Left, r.Right - GetSystemMetrics(SM_CXVSCROLL));
  return r;
}

void TCvCustomEdit::WMSize(TWMSize& Message) {
  TCustomMaskEdit::WMSize(Message);
  if (frame_visible_ && !ThemedFraming()) InvalidateFrame();
}

// ---------------------------------------------------------------------------------------------
// Hot tracking and focus

void TCvCustomEdit::SetHoverState(bool ByMouse, bool Inside) {
  if (ByMouse) over_control_ = Inside;
  else in_control_ = Inside;
  if (drop_button_visible_) {
    // A pressed button is not redrawn for hover changes. With flat buttons alone only the
    // right-hand part is invalidated; hot tracking takes the whole client rectangle. RDW_FRAME is
    // needed because the button is painted in WMNCPaint.
    if ((flat_buttons_ || frame_hot_track_) && !drop_button_down_ && HandleAllocated()) {
      TRect r = ClientRect();
      if (!frame_hot_track_) r.Left = r.Right - (GetSystemMetrics(SM_CXVSCROLL) + 2);
      RedrawWindow(Handle(), &r, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_NOERASE);
    }
  } else if (frame_hot_track_) {
    InvalidateFrame();
  }
  ApplyStateColor();
}

void TCvCustomEdit::CMEnter(TWMNoParams& Message) {
  SetHoverState(false, true);
  TCustomMaskEdit::CMEnter(Message);
}

void TCvCustomEdit::CMExit(TWMNoParams& Message) {
  // The base class goes first: if it throws, for instance from validation, in_control_ stays true
  // and the edit keeps its focused look.
  TCustomMaskEdit::CMExit(Message);
  SetHoverState(false, false);
}

void TCvCustomEdit::CMMouseEnter(TCMMouseEnterLeave& Message) {
  if (IsDesigning(this)) return;
  TCustomMaskEdit::CMMouseEnter(Message);
  if (on_mouse_enter_) on_mouse_enter_(this);
  SetHoverState(true, true);
}

void TCvCustomEdit::CMMouseLeave(TCMMouseEnterLeave& Message) {
  TCustomMaskEdit::CMMouseLeave(Message);
  if (on_mouse_leave_) on_mouse_leave_(this);
  SetHoverState(true, false);
}

// ---------------------------------------------------------------------------------------------
// Keys and validation

void TCvCustomEdit::ValidateError() {
  // The handler may supply its own text, which is thrown as EDBEditError after a beep. If it
  // leaves the text empty, the base class reports the error.
  if (on_validate_failure_) {
    std::string message;
    on_validate_failure_(this, message);
    if (!message.empty()) {
      MessageBeep(0);
      throw EDBEditError(message);
    }
  }
  TCustomMaskEdit::ValidateError();
}

void TCvCustomEdit::KeyPress(char16_t& Key) {
  if (tab_on_enter_ && Key == 13) {
    Key = 0;
    // Enter becomes Tab. The key is posted, not sent, so it passes through the message loop, where
    // tab navigation is handled; clearing Key stops the Enter itself.
    PostMessage(Handle(), WM_KEYDOWN, VK_TAB, 0);
    return;
  }
  TCustomMaskEdit::KeyPress(Key);
}

void TCvCustomEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomMaskEdit::KeyDown(Key, Shift);
  if (drop_button_visible_ && Key == VK_DOWN && Shift.Contains(ssAlt)) {
    PressDropButton();
    Key = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// The drop button (shown by descendants only)

void TCvCustomEdit::SetDropButtonVisible(bool Value) {
  if (drop_button_visible_ == Value) return;
  drop_button_visible_ = Value;
  // The button takes its room from the client area in WMNCCalcSize, so the window is rebuilt to
  // have that area computed again.
  RecreateWnd();
}

void TCvCustomEdit::SetDropButtonState(bool Down) {
  if (drop_button_down_ == Down) return;
  drop_button_down_ = Down;
  RedrawNonClient();
}

void TCvCustomEdit::PressDropButton() {
  // Stays set while the handlers run. If one opens a popup, the mouse release or focus loss that
  // follows reaches ReleaseDropButton, which then leaves the button drawn as pressed. The up
  // handler runs as soon as the down handler returns, not on the mouse release.
  dropped_down_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{dropped_down_};
  SetMouseCapture(true);
  SetDropButtonState(true);
  if (on_drop_button_down_) on_drop_button_down_(this);
  if (on_drop_button_up_) on_drop_button_up_(this);
  SetDropButtonState(false);
}

void TCvCustomEdit::ReleaseDropButton() {
  if (!dropped_down_) SetDropButtonState(false);
  if (MouseCapture()) SetMouseCapture(false);
}

void TCvCustomEdit::PaintDropButton(const TRect& R) {
  // This canvas has a handle only while WMNCPaint runs, so the button must be painted from there;
  // other code calls RedrawNonClient.
  TCanvas* c = frame_canvas_.get();
  TRect r = R;
  const bool active = in_control_ || over_control_;
  if (!flat_buttons_) {
    UINT state = DFCS_SCROLLCOMBOBOX;
    if (drop_button_down_) state |= DFCS_PUSHED | DFCS_FLAT;
    if (!Enabled()) state |= DFCS_INACTIVE;
    DrawFrameControl(c->Handle(), r, DFC_SCROLL, state);
    return;
  }
  if (active) {
    if (flat_button_face_ == clBtnFace) {
      r = drop_button_down_ ? PaintBevel(c, r, clBtnShadow, clBtnHighlight, 1, AllSides)
                            : PaintBevel(c, r, clBtnHighlight, clBtnShadow, 1, AllSides);
    } else {
      r = PaintBox(c, r, flat_button_face_);
    }
    c->Brush()->SetColor(flat_button_face_);
    c->FillRect(r);
    PaintDropDownGlyph(c, r, false, drop_button_down_, Enabled());
    return;
  }
  TColor fill = normal_color_;
  if (!Enabled()) fill = disabled_color_;
  else if (IsReadOnly()) fill = read_only_color_;
  c->Brush()->SetColor(fill);
  c->FillRect(r);
  PaintDropDownGlyph(c, r, false, false, Enabled());
}

void TCvCustomEdit::WMNCCalcSize(TWMNCCalcSize& Message) {
  // The right edge is moved in before the base class computes the client area, so text cannot run
  // under the button. With a width of 17, a proposed right edge of 100 becomes 83 before borders
  // are taken off.
  if (drop_button_visible_ && Message.CalcSize_Params)
    Message.CalcSize_Params->rgrc[0].Right -= GetSystemMetrics(SM_CXVSCROLL);
  TCustomMaskEdit::WMNCCalcSize(Message);
}

void TCvCustomEdit::WMNCHitTest(TWMNCHitTest& Message) {
  TCustomMaskEdit::WMNCHitTest(Message);
  // Windows sends the hit test ahead of mouse and cursor messages, so the handlers below rely on
  // this flag. The strip is moved to screen coordinates to match the message. Reporting HTCLIENT
  // makes a click on the button arrive as WM_LBUTTONDOWN instead of a non-client message.
  over_button_ = false;
  if (!drop_button_visible_ || Message.Result == HTCLIENT) return;
  TRect wr;
  GetWindowRect(Handle(), &wr);
  TRect strip = DropButtonStrip();
  strip.Offset(wr.Left, wr.Top);
  if (Message.Result == HTNOWHERE || strip.Contains(TPoint(Message.XPos, Message.YPos))) {
    over_button_ = true;
    Message.Result = HTCLIENT;
  }
}

void TCvCustomEdit::WMLButtonDown(TWMMouse& Message) {
  if (over_button_) {
    if (!Focused() && CanFocus()) SetFocus();
    PressDropButton();
    Message.Result = 0;
    return;
  }
  TCustomMaskEdit::WMLButtonDown(Message);
  // If the edit did not get or keep the focus, the mouse capture and the pressed look are given
  // up.
  if (!Focused()) ReleaseDropButton();
}

void TCvCustomEdit::WMLButtonDblClk(TWMMouse& Message) {
  if (over_button_) {
    WMLButtonDown(Message);
    return;
  }
  TCustomMaskEdit::WMLButtonDblClk(Message);
}

void TCvCustomEdit::WMRButtonDown(TWMMouse& Message) {
  if (over_button_) return;
  TCustomMaskEdit::WMRButtonDown(Message);
}

void TCvCustomEdit::WMLButtonUp(TWMMouse& Message) {
  ReleaseDropButton();
  TCustomMaskEdit::WMLButtonUp(Message);
}

void TCvCustomEdit::WMKillFocus(TWMSetFocus& Message) {
  TCustomMaskEdit::WMKillFocus(Message);
  ReleaseDropButton();
}

void TCvCustomEdit::WMSetCursor(TWMSetCursor& Message) {
  // Over the button the arrow replaces the edit's text cursor; a result of 1 stops further cursor
  // handling.
  if (over_button_) {
    ::SetCursor(Screen()->Cursors(crArrow));
    Message.Result = 1;
    return;
  }
  TCustomMaskEdit::WMSetCursor(Message);
}
