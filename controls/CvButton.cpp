// The button base and the push button.
#include "controls/CvButton.h"

#include "controls/CvCommonInternal.h"
#include "controls/CvControlsInternal.h"
#include "controls/CvGrafx.h"
#include "platform/forms/FormLoader.h"
#include "platform/forms/Forms.h"
#include "platform/gdi/WinGdi_text.h"

using enum TFrameStyleEx;

// ---------------------------------------------------------------------------------------------
// Shared pieces of the units

void CanvasText(TCanvas* Canvas, const std::string& Text, TRect R, UINT Flags, TColor Color) {
  // The colour goes on the font before RequiredState, because DrawText works on the raw handle and
  // RequiredState is what brings that handle in line with the canvas's font and brush. The canvas
  // font keeps this colour afterwards.
  Canvas->Font()->SetColor(Color);
  Canvas->RequiredState({csHandleValid, csFontValid, csBrushValid});
  DrawText(Canvas->Handle(), Text, &R, Flags);
}

// DT_CALCRECT makes DrawText measure without drawing. R is a copy, so the caller's rectangle stays
// as it was and the measured one is returned.
TRect CanvasTextRect(TCanvas* Canvas, const std::string& Text, TRect R, UINT Flags) {
  Canvas->RequiredState({csHandleValid, csFontValid});
  DrawText(Canvas->Handle(), Text, &R, Flags | DT_CALCRECT);
  return R;
}

void FillWithPattern(TCanvas* Canvas, const TRect& R, TBitmap* Pattern) {
  Canvas->Brush()->SetBitmap(Pattern);
  Canvas->FillRect(R);
  // The pattern comes off the brush before returning, so a caller may pass a bitmap that lives on
  // its own stack, as TCvButton::Paint does. The solid style makes the brush ready for plain fills
  // again.
  Canvas->Brush()->SetBitmap(nullptr);
  Canvas->Brush()->SetStyle(bsSolid);
}

void ChangeFrameController(TControl* Control, TCvFrameController*& Field, TCvFrameController* Value) {
  // The control leaves the old controller before Field is overwritten, since Field is the link
  // used here to reach it. A null Value just detaches the control.
  if (Field) Field->RemoveControl(Control);
  Field = Value;
  if (!Value) return;
  Value->AddControl(Control);
  // Asks to be told when the controller is destroyed, so that the control gets a chance to drop
  // its pointer in Field.
  Value->FreeNotification(Control);
}

void SetParentModalResult(TControl* Control, TModalResult Result) {
  // A control without a parent form is skipped. A Result of 0 is written too, so it replaces a
  // value the form already had.
  if (TCustomForm* form = GetParentForm(Control)) form->SetModalResult(Result);
}

// =============================================================================================
// TCvCustomButton

PX_CLASS_INFO(TCvCustomButton, TCustomControl, [](TPropertyBuilder<TCvCustomButton>& b) {
  using C = TCvCustomButton;
  // Stored(false) keeps the property out of saved forms.
  b.Enum("About", TypeInfo_TCvAboutInfo(), &C::About, &C::SetAbout).Stored(false);
  b.Enum("AlignmentVertical", TypeInfo_TAlignmentVertical(), &C::AlignmentVertical, &C::SetAlignmentVertical)
      .Default(avCenter);
  b.Int("HighlightColor", &C::HighlightColor, &C::SetHighlightColor, TypeInfo_TColor()).Default(clHighlight);
  b.Bool("HotTrack", &C::HotTrack, &C::SetHotTrack).Default(false);
  b.Int("HotTrackColor", &C::HotTrackColor, &C::SetHotTrackColor, TypeInfo_TColor()).Default(0x149BF0);
  b.Enum("HotTrackColorType", TypeInfo_TCvHotTrackColorType(), &C::HotTrackColorType, &C::SetHotTrackColorType)
      .Default(htctActual);
  b.Bool("LightTextStyle", &C::LightTextStyle, &C::SetLightTextStyle).Default(false);
  b.Int("TextHighlightColor", &C::TextHighlightColor, &C::SetTextHighlightColor, TypeInfo_TColor())
      .Default(clBtnHighlight);
  b.Int("TextShadowColor", &C::TextShadowColor, &C::SetTextShadowColor, TypeInfo_TColor()).Default(clBtnShadow);
  b.Int("TextShadowDepth", &C::TextShadowDepth, &C::SetTextShadowDepth).Default(2);
  b.Enum("TextStyle", TypeInfo_TTextStyle(), &C::TextStyle, &C::SetTextStyle).Default(TTextStyle::tsNormal);
  b.Bool("ThemeAware", &C::ThemeAware, &C::SetThemeAware).Default(true);
  b.Bool("Transparent", &C::Transparent, &C::SetTransparent).Default(false);
  b.Event("OnMouseEnter", &C::OnMouseEnter, &C::SetOnMouseEnter);
  b.Event("OnMouseLeave", &C::OnMouseLeave, &C::SetOnMouseLeave);
  // This default has to agree with SetTabStop(true) in the constructor: a value equal to its
  // default is left out of a saved form, so loading relies on the constructor to supply it.
  b.Redeclare("TabStop").Default(true);
})

TCvCustomButton::TCvCustomButton(TComponent* AOwner) : TCustomControl(AOwner) {
  // No automatic click events: the button raises Click itself.
  SetControlStyle(TControlStyle{csCaptureMouse, csSetCaption, csDoubleClicks, csReplicatable, csReflector});
  SetTabStop(true);
  SetBounds(Left(), Top(), 115, 17);
}

void TCvCustomButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // The inherited call comes first and may run a handler, so Enabled and the focus are tested
  // after it.
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  if (GetFocus() != Handle() && CanFocus()) ::SetFocus(Handle());
  // Taking the focus can fail or be undone by code that reacts to the focus change. Without the
  // focus no press starts, and pressed_ stays false.
  if (!Focused()) return;
  // Two flags describe a press: pressed_ says that a mouse press is being followed, show_pressed_
  // says whether the face is drawn down. They differ while the mouse is held outside the button.
  show_pressed_ = true;
  RefreshFace();
  pressed_ = true;
}

void TCvCustomButton::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!pressed_) return;
  // The right and bottom edges are outside: with a client width of 75, X from 0 to 74 counts as
  // inside and 75 does not. Mouse capture (csCaptureMouse) is what delivers moves from beyond the
  // window.
  const bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y < ClientHeight();
  // Repaints just when the pointer crosses the edge, not on each move.
  if (inside == show_pressed_) return;
  show_pressed_ = inside;
  RefreshFace();
}

void TCvCustomButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (!pressed_ || Button != mbLeft) return;
  // Both flags are cleared before ActivateButton, because the click can run handlers that process
  // more messages, and a mouse move arriving then must not count as part of this press.
  pressed_ = false;
  show_pressed_ = false;
  // Letting go outside the button cancels the click. The face is refreshed after ActivateButton
  // returns, so a click handler must not free the button.
  if (X >= 0 && X < ClientWidth() && Y >= 0 && Y < ClientHeight()) ActivateButton();
  RefreshFace();
}

void TCvCustomButton::InvalidateHotTrackBounds() {
  if (!hot_track_ || !HandleAllocated()) return;
  const TRect r = HotTrackBounds();
  // Erased first: the face leaves its corners (and a transparent button all of it) to the
  // background, and a caption larger than the face reaches there too.
  InvalidateRect(Handle(), &r, TRUE);
}

void TCvCustomButton::CMMouseEnter(TCMMouseEnterLeave& Message) {
  if (IsDesigning(this)) return;
  // Set before the handler runs, so code called from OnMouseEnter already sees the button as hot.
  mouse_over_ = true;
  TCustomControl::CMMouseEnter(Message);
  if (on_mouse_enter_) on_mouse_enter_(this);
  InvalidateHotTrackBounds();
}

void TCvCustomButton::CMMouseLeave(TCMMouseEnterLeave& Message) {
  mouse_over_ = false;
  TCustomControl::CMMouseLeave(Message);
  if (on_mouse_leave_) on_mouse_leave_(this);
  InvalidateHotTrackBounds();
}

void TCvCustomButton::WMSetFocus(TWMSetFocus& Message) {
  TCustomControl::WMSetFocus(Message);
  RepaintFace();
}

void TCvCustomButton::WMKillFocus(TWMSetFocus& Message) {
  TCustomControl::WMKillFocus(Message);
  // Painted later: while the message runs the button still holds the focus, and a paint now
  // would draw the focus frame again.
  Invalidate();
}

void TCvCustomButton::WMEraseBkgnd(TWMEraseBkgnd& Message) {
  if (!transparent_) {
    TCustomControl::WMEraseBkgnd(Message);
    return;
  }
  // Draws the parent's background into the DC being erased. Setting Result to 1 then tells Windows
  // that the background is done, so it does not fill it with the class brush.
  PaintParentBackground(this, Message.DC, false);
  Message.Result = 1;
}

void TCvCustomButton::CMEnabledChanged(TWMNoParams& Message) {
  // The window layer moves the focus away from a disabled window and follows Enabled.
  TCustomControl::CMEnabledChanged(Message);
  // The caption has a different look when disabled (see DrawCaptionText), so it must be drawn
  // again.
  Invalidate();
}

void TCvCustomButton::CMTextChanged(TWMNoParams& Message) {
  TCustomControl::CMTextChanged(Message);
  Repaint();
}

TRect TCvCustomButton::CaptionBounds(TCanvas* ACanvas, TRect Rect, UINT Flags) {
  // The control's font must be on the canvas before measuring, or the height would belong to
  // whatever font was used last.
  ACanvas->Font()->Assign(Font());
  // Just the height of the measured text is used; Left and Right stay as passed, so the horizontal
  // alignment is left to the drawing flags.
  const int32_t h =
      CanvasTextRect(ACanvas, Caption(), Rect, DT_EXPANDTABS | DT_WORDBREAK | DT_VCENTER | DT_CENTER).Height();
  switch (alignment_vertical_) {
    case avTop: Rect.Bottom = Rect.Top + h; break;
    case avCenter:
      // For a rectangle from 5 to 20 and text 13 high, Top becomes (5 + 20 - 13) / 2 = 6 and
      // Bottom 19. Text taller than the rectangle sticks out above and below: with a height of 21
      // it runs from 2 to 23. The 64-bit sum cannot overflow.
      Rect.Top = static_cast<int32_t>((int64_t{Rect.Top} + Rect.Bottom - h) / 2);
      Rect.Bottom = Rect.Top + h;
      break;
    case avBottom: Rect.Top = Rect.Bottom - h - 1; break;
  }
  // Right-aligned text keeps room for its shadow in every text style.
  if ((Flags & DT_RIGHT) && Enabled()) Rect.Offset(-text_shadow_depth_, 0);
  return Rect;
}

void TCvCustomButton::DrawCaptionText(TCanvas* ACanvas, TRect Rect, UINT Flags) {
  const std::string caption = Caption();
  // A clear brush lets the text be drawn without a filled box behind it, so the face and the
  // copies below the caption stay visible. The solid style is put back at the end.
  ACanvas->Brush()->SetStyle(bsClear);
  const TRect text = CaptionBounds(ACanvas, Rect, Flags);
  const bool right = (Flags & DT_RIGHT) != 0;
  // The copies stand around the placed rectangle (before the right-aligned shift).
  TRect placed = text;
  // Undoes the shift made by CaptionBounds. With a depth of 2, right-aligned text stands 2 pixels
  // left of this rectangle.
  if (right && Enabled()) placed.Offset(text_shadow_depth_, 0);
  auto copy = [&](int32_t dx, int32_t dy, TColor color) {
    TRect r = placed;
    r.Offset(dx, dy);
    CanvasText(ACanvas, caption, r, Flags, color);
  };
  if (Enabled()) {
    if (text_style_ == TTextStyle::tsRaised || text_style_ == TTextStyle::tsRecessed) {
      const bool raised = text_style_ == TTextStyle::tsRaised;
      // Raised text has its highlight at the upper left and its shadow at the lower right;
      // recessed text swaps the two colours.
      const TColor light = raised ? text_highlight_color_ : text_shadow_color_;
      const TColor dark = raised ? text_shadow_color_ : text_highlight_color_;
      // LightTextStyle drops the copy in the shadow colour, which is the lower right one for
      // raised text and the upper left one for recessed text. The highlight copy remains in both
      // cases.
      if (!(raised && light_text_style_)) copy(1, 1, dark);
      if (!(!raised && light_text_style_)) copy(-1, -1, light);
    } else if (text_style_ == TTextStyle::tsShadow) {
      // The shadow ends up the full depth to the right of the caption in either case:
      // right-aligned text was already moved left by that depth, so its copy needs no horizontal
      // offset.
      copy(right ? 0 : text_shadow_depth_, text_shadow_depth_, text_shadow_color_);
    }
    // Drawn last, so that the caption lies over its copies.
    CanvasText(ACanvas, caption, text, Flags, Font()->Color());
  } else {
    // A disabled caption ignores TextStyle and is embossed: a highlight copy one pixel down and
    // right, with the shadow-coloured text over it.
    copy(1, 1, clBtnHighlight);
    CanvasText(ACanvas, caption, text, Flags, clBtnShadow);
  }
  ACanvas->Brush()->SetStyle(bsSolid);
}

void TCvCustomButton::ReadHotTrack(TReader& Reader) { SetHotTrack(Reader.ReadBoolean()); }

PX_INVALIDATING_SETTER(TCvCustomButton, AlignmentVertical, TAlignmentVertical, alignment_vertical_)
PX_INVALIDATING_SETTER(TCvCustomButton, HotTrack, bool, hot_track_)
PX_INVALIDATING_SETTER(TCvCustomButton, HighlightColor, TColor, highlight_color_)
PX_INVALIDATING_SETTER(TCvCustomButton, HotTrackColor, TColor, hot_track_color_)
PX_INVALIDATING_SETTER(TCvCustomButton, HotTrackColorType, TCvHotTrackColorType, hot_track_color_type_)
PX_INVALIDATING_SETTER(TCvCustomButton, LightTextStyle, bool, light_text_style_)
PX_INVALIDATING_SETTER(TCvCustomButton, TextStyle, TTextStyle, text_style_)
PX_INVALIDATING_SETTER(TCvCustomButton, TextHighlightColor, TColor, text_highlight_color_)
PX_INVALIDATING_SETTER(TCvCustomButton, TextShadowColor, TColor, text_shadow_color_)
PX_INVALIDATING_SETTER(TCvCustomButton, TextShadowDepth, int32_t, text_shadow_depth_)
PX_INVALIDATING_SETTER(TCvCustomButton, ThemeAware, bool, theme_aware_)
PX_INVALIDATING_SETTER(TCvCustomButton, Transparent, bool, transparent_)

// =============================================================================================
// TCvButton

PX_CLASS_INFO(TCvButton, TCvCustomButton, [](TPropertyBuilder<TCvButton>& b) {
  using C = TCvButton;
  b.Enum("Alignment", TypeInfo_TAlignment(), &C::Alignment, &C::SetAlignment).Default(taCenter);
  b.Bool("AllowAllUp", &C::AllowAllUp, &C::SetAllowAllUp).Default(false);
  b.Bool("Cancel", &C::Cancel, &C::SetCancel).Default(false);
  b.Bool("Default", &C::Default, &C::SetDefault).Default(false);
  b.Bool("Down", &C::Down, &C::SetDown).Default(false);
  b.Bool("DropDownOnEnter", &C::DropDownOnEnter, &C::SetDropDownOnEnter).Default(true);
  b.Int("FrameColor", &C::FrameColor, &C::SetFrameColor, TypeInfo_TColor()).Default(cl3DDkShadow);
  b.Int("GroupIndex", &C::GroupIndex, &C::SetGroupIndex).Default(0);
  b.Int("ModalResult", &C::ModalResult, &C::SetModalResult, TypeInfo_TModalResult()).Default(0);
  b.Bool("ShowDownPattern", &C::ShowDownPattern, &C::SetShowDownPattern).Default(true);
  b.Bool("ShowFocusRect", &C::ShowFocusRect, &C::SetShowFocusRect).Default(true);
  b.Redeclare("Width").Default(75);
  b.Redeclare("Height").Default(25);
  // A FrameFlat value found in a form is read into HotTrack.
  b.DefineProperty("FrameFlat", &C::ReadHotTrack);
})

TCvButton::TCvButton(TComponent* AOwner) : TCvCustomButton(AOwner) {
  SetBounds(Left(), Top(), 75, 25);
  SetColor(clBtnFace);
}

void TCvButton::Click() {
  // The form gets the result before the inherited Click runs OnClick, so a handler can still
  // change it, for instance back to 0 to keep a dialog open.
  SetParentModalResult(this, modal_result_);
  TCvCustomButton::Click();
}

void TCvButton::CreateWnd() {
  TCvCustomButton::CreateWnd();
  // SetDefault does not tell the form anything while there is no window, so the active state is
  // taken from default_ here.
  active_ = default_;
}

void TCvButton::SetActive(bool Value) {
  if (active_ == Value) return;
  active_ = Value;
  if (HandleAllocated()) Repaint();
}

void TCvButton::ActivateButton() {
  // In a group, a click toggles the latch. SetDown ignores the toggle when the button is latched
  // and AllowAllUp is off, but Click still follows.
  if (group_index_ != 0) SetDown(!down_);
  else RefreshFace();
  // While the click runs, PaintClassicFace keeps the dark outer border on an ungrouped button. The
  // guard's destructor clears the flag even if a handler throws; it writes into this object, so
  // the button must outlive Click.
  clicking_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{clicking_};
  Click();
}

void TCvButton::NotifyGroup() {
  // Index 0 means no group. The message goes through the parent, so a group is made of buttons
  // that share both parent and index.
  if (group_index_ == 0 || !Parent()) return;
  TMessage m{CM_CVBUTTONPRESSED, static_cast<WPARAM>(group_index_), reinterpret_cast<LPARAM>(this), 0};
  Parent()->Broadcast(m);
}

void TCvButton::Dispatch(TMessage& Message) {
  if (Message.Msg == CM_CVBUTTONPRESSED) {
    auto* sender = reinterpret_cast<TCvButton*>(Message.LParam);
    // The sender is a child of the same parent and can receive its own message, so it is skipped
    // here; otherwise it would release the latch it has just set.
    if (static_cast<int32_t>(Message.WParam) != group_index_ || !sender || sender == this) return;
    // The fields are changed directly because SetDown refuses to release a latched button while
    // AllowAllUp is off. If A is latched and B is clicked, B latches first, then its message
    // brings A up here.
    if (sender->Down() && down_) {
      down_ = false;
      latch_state_ = 0;
      Invalidate();
    }
    // Copied from the sender, so that the whole group follows one AllowAllUp setting.
    allow_all_up_ = sender->AllowAllUp();
    return;
  }
  TCvCustomButton::Dispatch(Message);
}

void TCvButton::KeyDown(uint16_t& Key, TShiftState Shift) {
  // Alt+Space is left alone because it opens the window's system menu. Space shows the button down
  // now; the click follows on release in KeyUp.
  if (Key == VK_SPACE && !Shift.Contains(ssAlt)) {
    space_flag_ = true;
    SetShowPressed(true);
    RefreshFace();
  }
  TCvCustomButton::KeyDown(Key, Shift);
}

void TCvButton::KeyUp(uint16_t& Key, TShiftState Shift) {
  if (Key == VK_SPACE) {
    SetShowPressed(false);
    // The flag is set if Space went down on this button. A Space pressed in another control and
    // released here does not click.
    if (space_flag_) ActivateButton();
    RefreshFace();
  }
  TCvCustomButton::KeyUp(Key, Shift);
}

void TCvButton::WMKillFocus(TWMSetFocus& Message) {
  TCvCustomButton::WMKillFocus(Message);
  // Losing the focus with Space held gives up the press, so the later release does not click.
  space_flag_ = false;
  SetShowPressed(false);
  RefreshFace();
}

void TCvButton::CMDialogKey(TWMKey& Message) {
  // Enter works on the button that is currently active, which need not be the default one; Escape
  // works on the button marked Cancel.
  const bool enter = Message.CharCode == VK_RETURN && active_;
  const bool escape = Message.CharCode == VK_ESCAPE && cancel_;
  // The key must come without modifiers. GetKeyState returns a negative value while a key is held,
  // so this also rejects Alt.
  if ((enter || escape) && KeyDataToShiftState(Message.KeyData).Empty() && GetKeyState(VK_MENU) >= 0 &&
      CanFocus()) {
    // Tells code running inside Click that it was started by Enter with DropDownOnEnter off. The
    // guard clears it on every way out.
    enter_flag_ = enter && !drop_down_on_enter_;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{enter_flag_};
    // Calls Click and not ActivateButton, so a keyboard click from here leaves a grouped button's
    // latch alone. The accelerator in CMDialogChar does the same.
    Click();
    Message.Result = 1;
    return;
  }
  TCvCustomButton::CMDialogKey(Message);
}

void TCvButton::CMDialogChar(TWMKey& Message) {
  if (IsAccel(Message.CharCode, Caption()) && CanFocus()) {
    Click();
    Message.Result = 1;
    return;
  }
  TCvCustomButton::CMDialogChar(Message);
}

void TCvButton::CMFocusChanged(TCMFocusChanged& Message) {
  // When a button gets the focus it becomes the active one and the others give that up. When
  // something else gets it, or nothing, the default button is active again. With a default OK
  // button, tabbing to Cancel makes Cancel active; moving on to an edit field returns it to OK.
  if (dynamic_cast<TCvButton*>(Message.Sender) || dynamic_cast<TButton*>(Message.Sender))
    SetActive(Message.Sender == this);
  else
    SetActive(default_);
  TCvCustomButton::CMFocusChanged(Message);
}

void TCvButton::SetDefault(bool Value) {
  default_ = Value;
  // Without a window there is nothing to update yet; CreateWnd picks the value up later. Otherwise
  // the form is sent a focus change naming its current control, so that CMFocusChanged works out
  // the active button anew.
  if (!HandleAllocated()) return;
  if (TCustomForm* form = GetParentForm(this))
    form->Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(form->ActiveControl()));
}

void TCvButton::SetAllowAllUp(bool Value) {
  allow_all_up_ = Value;
  // The message makes the rest of the group copy the new value.
  NotifyGroup();
}

void TCvButton::SetGroupIndex(int32_t Value) {
  // A grouped button has another frame (and shows its latch).
  if (group_index_ != Value) Invalidate();
  // Stored before notifying, so that the message reaches the new group. A latched button joining a
  // group releases the one latched there.
  group_index_ = Value;
  NotifyGroup();
}

void TCvButton::SetDown(bool Value) {
  // A button outside a group cannot be latched, so any request becomes a release.
  if (group_index_ == 0) Value = false;
  // With AllowAllUp off, a latched button in a group ignores SetDown(false); it comes up when
  // another button of the group latches.
  if (Value == down_ || (down_ && !allow_all_up_ && group_index_ != 0)) return;
  down_ = Value;
  // Set before the group is notified, because the receivers read the sender's Down. A release
  // sends nothing, as it does not affect the others.
  latch_state_ = Value ? 3 : 0;
  Invalidate();
  if (Value) NotifyGroup();
}

void TCvButton::SetHotTrack(bool Value) {
  TCvCustomButton::SetHotTrack(Value);
  // Transparent follows HotTrack in both directions, so switching hot tracking off also clears a
  // Transparent set separately. The hot look leaves its corner pixels unpainted and relies on the
  // background there.
  SetTransparent(Value);
  Invalidate();
}

PX_INVALIDATING_SETTER(TCvButton, Alignment, TAlignment, alignment_)
PX_INVALIDATING_SETTER(TCvButton, FrameColor, TColor, frame_color_)
PX_INVALIDATING_SETTER(TCvButton, ShowDownPattern, bool, show_down_pattern_)
PX_INVALIDATING_SETTER(TCvButton, ShowFocusRect, bool, show_focus_rect_)

bool TCvButton::DrawnPressed() const { return latch_state_ == 2 || latch_state_ == 3 || ShowPressed(); }

void TCvButton::CaptionRect(TRect& R) {
  R = ClientRect();
  // A 75 by 25 button gives (5, 5, 70, 20), and (6, 6, 71, 21) when the classic look is pressed.
  // The hot look does not move its caption.
  R.Inflate(-5, -5);
  if (HotTrack()) return;
  // The latch counts just for a grouped button; otherwise the caption moves with a current mouse
  // or key press.
  if (group_index_ != 0 ? DrawnPressed() : ShowPressed()) R.Offset(1, 1);
}

void TCvButton::DrawCaption() {
  UINT align = DT_CENTER;
  if (alignment_ == taLeftJustify) align = DT_LEFT;
  else if (alignment_ == taRightJustify) align = DT_RIGHT;
  TRect r;
  CaptionRect(r);
  DrawCaptionText(Canvas(), r, align | DT_WORDBREAK | DT_EXPANDTABS);
}

void TCvButton::MakeDownPattern(TBitmap* Bitmap) {
  Bitmap->SetSize(8, 8);
  TCanvas* c = Bitmap->Canvas();
  c->Brush()->SetColor(Color());
  c->FillRect(TRect(0, 0, 8, 8));
  // Compared as RGB, because Color may be a system colour that resolves to silver. Silver dots
  // would vanish on such a face, so grey ones are used.
  const TColor dot = ColorToRGB(Color()) == ColorToRGB(clSilver) ? clGray : clSilver;
  // Each row starts one pixel further than the row before it: 0, 2, 4, 6 and then 1, 3, 5, 7. As 8
  // is even, the checks continue without a seam when the brush repeats the bitmap.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = y % 2; x < 8; x += 2) c->SetPixels(x, y, dot);
}

void TCvButton::PaintHotCorners(const TRect& R) {
  TCanvas* c = Canvas();
  const TColor shade = ShadeColor(clBtnFace, 20), tint = TintColor(clBtnFace, 20);
  // Darker lines at the left and top and lighter ones at the right and bottom make the button look
  // set into its surroundings. LineTo leaves out its end point, so at a width of 75 the top line
  // covers 2 to 72 and the corners stay open.
  c->Pen()->SetColor(shade);
  c->MoveTo(R.Left, R.Top + 2);
  c->LineTo(R.Left, R.Bottom - 2);
  c->MoveTo(R.Left + 2, R.Top);
  c->LineTo(R.Right - 2, R.Top);
  c->Pen()->SetColor(tint);
  c->MoveTo(R.Right - 1, R.Top + 2);
  c->LineTo(R.Right - 1, R.Bottom - 2);
  c->MoveTo(R.Left + 2, R.Bottom - 1);
  c->LineTo(R.Right - 2, R.Bottom - 1);
  c->SetPixels(R.Left + 1, R.Top + 1, shade);
  c->SetPixels(R.Right - 2, R.Top + 1, shade);
  c->SetPixels(R.Left + 1, R.Bottom - 2, shade);
  c->SetPixels(R.Right - 2, R.Bottom - 2, tint);
}

void TCvButton::PaintHotFrame(const TRect& R, bool Enabled) {
  TColor color = frame_color_;
  // The disabled frame does not use FrameColor but a tone that suits the face colour.
  if (!Enabled) color = Color() == clBtnFace ? TintColor(clBtnShadow, 30) : ShadeColor(Color(), 80);
  PaintCornerlessBox(Canvas(), R, color);
}

void TCvButton::PaintHotFace(const TRect& R) {
  TCanvas* c = Canvas();
  // The two lowest rows get darker step by step, like a rounded lower edge. For R from 2 to 23
  // they are rows 21 and 22, and the gradient fills 2 to 20.
  c->Pen()->SetColor(ShadeColor(Color(), 20));
  c->MoveTo(R.Left, R.Bottom - 2);
  c->LineTo(R.Right, R.Bottom - 2);
  c->Pen()->SetColor(ShadeColor(Color(), 30));
  c->MoveTo(R.Left, R.Bottom - 1);
  c->LineTo(R.Right, R.Bottom - 1);
  TRect rest = R;
  rest.Bottom -= 2;
  // A gradient would show as bands on a display with few colours, so the face is filled flat
  // there.
  if (DisplayIsFullColor) {
    PaintGradientRect(c, rest, TGradientDirection::gdHorizontalEnd, TintColor(Color(), 30), ShadeColor(Color(), 10),
                      1);
  } else {
    c->Brush()->SetColor(Color());
    c->FillRect(rest);
  }
}

void TCvButton::PaintHotTrackFace(TRect R) {
  TCanvas* c = Canvas();
  if (!Enabled()) {
    // The outer ring is left unpainted when disabled, but the frame stays at the same distance
    // from the edge as in the enabled look.
    R.Inflate(-1, -1);
    PaintHotFrame(R, false);
    R.Inflate(-1, -1);
    c->Brush()->SetColor(Color());
    c->FillRect(R);
    return;
  }
  PaintHotCorners(R);
  R.Inflate(-1, -1);
  PaintHotFrame(R, true);
  R.Inflate(-1, -1);
  // The order sets which look wins: pressed or latched first, then hot, then active or focused. A
  // grouped button gets no ring for being active or focused.
  if (DrawnPressed()) {
    c->Brush()->SetColor(ShadeColor(Color(), 10));
    c->FillRect(R);
  } else if (MouseOver()) {
    PaintHotFace(R);
    TColor first, second;
    if (HotTrackColorType() == htctActual) {
      first = MixColors(clWhite, HotTrackColor(), 190);
      second = HotTrackColor();
    } else {
      // Any other colour type starts from the hue opposite to HotTrackColor and runs to a darker
      // shade of it.
      first = OppositeHueColor(HotTrackColor(), 180);
      second = ShadeColor(first, 30);
    }
    PaintHighlightFrame(c, R, TGradientDirection::gdHorizontalEnd, first, second);
  } else if (group_index_ != 0 || !(active_ || Focused())) {
    PaintHotFace(R);
  } else {
    PaintHotFace(R);
    const TColor t = TintColor(Color(), 30);
    // A highlight colour too close to the button face would leave the ring invisible, so it is
    // darkened first.
    const TColor h =
        ColorsHardToTellApart(HighlightColor(), clBtnFace) ? ShadeColor(HighlightColor(), 30) : HighlightColor();
    PaintHighlightFrame(c, R, TGradientDirection::gdHorizontalEnd, MixColors(h, t, 60), MixColors(h, t, 160));
  }
}

void TCvButton::PaintClassicFace(TRect& R) {
  TCanvas* c = Canvas();
  const bool grouped = group_index_ != 0;
  // The extra border marks the active or focused button and goes away while it is pressed, but it
  // stays for the length of a click. It takes one layer off R, so the frame inside gets smaller.
  if (!grouped && (((active_ || Focused()) && !ShowPressed()) || clicking_))
    R = PaintSides(c, R, clWindowFrame, clWindowFrame, AllSides);
  // The standard face colour uses the system frame; other colours get a frame derived from Color.
  if (Color() == clBtnFace) {
    if (!grouped) R = PaintButtonFrame(c, R, ShowPressed());
    else R = PaintFrameStyle(c, R, DrawnPressed() ? fsLowered : fsButtonUp);
  } else if (!grouped) {
    R = PaintColorButtonFrame(c, R, Color(), ShowPressed());
  } else if (DrawnPressed()) {
    R = PaintColorFrameStyle(c, R, Color(), fsLowered);
  } else {
    R = PaintColorButtonFrame(c, R, Color(), false);
  }
}

void TCvButton::Paint() {
  TCanvas* c = Canvas();
  TRect focus = ClientRect();
  focus.Inflate(HotTrack() ? -3 : -4, HotTrack() ? -3 : -4);
  // Moves the focus frame along with the caption of a grouped button that is drawn down.
  if (group_index_ != 0 && DrawnPressed()) focus.Offset(1, 1);
  TRect r = ClientRect();
  c->Pen()->SetWidth(1);
  c->Pen()->SetStyle(psSolid);
  if (HotTrack()) {
    PaintHotTrackFace(r);
  } else {
    // Narrows r to the inside of the frame, so the pattern below does not cover the frame.
    PaintClassicFace(r);
  }
  // The pattern marks a latched button, not one merely held down. It is made for each paint, so it
  // follows the current Color, and it is drawn before the caption so that the text stays on top.
  if (group_index_ != 0 && latch_state_ == 3 && show_down_pattern_) {
    TBitmap pattern;
    MakeDownPattern(&pattern);
    FillWithPattern(c, r, &pattern);
  }
  c->Font()->Assign(Font());
  c->Brush()->SetColor(Color());
  DrawCaption();
  if (Focused() && show_focus_rect_) PaintFocusFrame(c, focus);
}

void CvButtonRegisterClasses() {
  // The form loader creates controls by class name, so these classes must be registered before a
  // form that holds them is loaded.
  RegisterClass(TCvButton::StaticClass());
  RegisterClass(TCvToolButton::StaticClass());
  RegisterClass(TCvControlButton::StaticClass());
}
