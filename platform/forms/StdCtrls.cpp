// The label and the buttons.
#include "platform/forms/StdCtrls.h"

#include <algorithm>

#include "platform/forms/Forms.h"
#include "platform/forms/FormsInternal.h"
#include "platform/gdi/WinGdi_text.h"
#include "platform/rtl/SysUtils.h"

// Draws and runs the caption controls: a windowless label that can size itself to its text, and
// push buttons and check boxes that share a windowed base. Mouse and space key messages reach the
// base's DefaultHandler, which keeps the tracking and pushed state and sends the control a
// CN_COMMAND when a click completes; Dispatch turns that into ButtonClicked. Accelerators, and a
// push button's Enter and Escape, arrive as dialog messages and act without that press tracking.
// Painting reads the stored state, so a change of state mostly just invalidates the control.
PTypeInfo TypeInfo_TTextLayout() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TTextLayout", {"tlTop", "tlCenter", "tlBottom"});
  return &info;
}
PTypeInfo TypeInfo_TEditCharCase() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TEditCharCase", {"ecNormal", "ecUpperCase", "ecLowerCase"});
  return &info;
}
PTypeInfo TypeInfo_TCheckBoxState() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TCheckBoxState", {"cbUnchecked", "cbChecked", "cbGrayed"});
  return &info;
}
PTypeInfo TypeInfo_TLeftRight() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TLeftRight", {"taLeftJustify", "taRightJustify"});
  return &info;
}

namespace {

// ColorToRGB resolves system colours such as clBtnShadow; the mask keeps the 24 colour bits and
// drops the top byte.
COLORREF Rgb(TColor c) { return static_cast<COLORREF>(ColorToRGB(c)) & 0x00FFFFFF; }

// DrawText with the canvas's font in Color (transparent background).
void CanvasDrawText(TCanvas* canvas, const std::string& text, TRect& r, UINT flags, TColor color) {
  // The canvas must have its font in the DC before the direct DrawText call, which would otherwise
  // measure and draw with whatever font the DC holds.
  canvas->RequiredState({csHandleValid, csFontValid});
  HDC dc = canvas->Handle();
  const int32_t mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF old = SetTextColor(dc, Rgb(color));
  DrawText(dc, text, &r, flags);
  SetTextColor(dc, old);
  SetBkMode(dc, mode);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TCustomLabel

PX_CLASS_INFO(TCustomLabel, TGraphicControl)
PX_CLASS_INFO(TLabel, TCustomLabel, [](TPropertyBuilder<TLabel>& b) {
  // The defaults given here have to match what the constructor leaves: AutoSize is true, and
  // Transparent is false because csOpaque is in the control style.
  b.Enum("Alignment", TypeInfo_TAlignment(), &TLabel::Alignment, &TLabel::SetAlignment).Default(taLeftJustify);
  b.Redeclare("AutoSize").Default(true);
  b.Object<TWinControl>("FocusControl", &TLabel::FocusControl, &TLabel::SetFocusControl);
  b.Enum("Layout", TypeInfo_TTextLayout(), &TLabel::Layout, &TLabel::SetLayout).Default(tlTop);
  b.Bool("ShowAccelChar", &TLabel::ShowAccelChar, &TLabel::SetShowAccelChar).Default(true);
  b.Bool("Transparent", &TLabel::Transparent, &TLabel::SetTransparent).Default(false);
  b.Bool("WordWrap", &TLabel::WordWrap, &TLabel::SetWordWrap).Default(false);
})

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetControlStyle(ControlStyle() + csOpaque + csReplicatable);
  SetBounds(Left(), Top(), 65, 17);
  TGraphicControl::SetAutoSize(true);  // a new label keeps its size until its caption changes
  // Until this is set AdjustBounds returns at once, so the calls above cannot measure the text of
  // a half-built label.
  constructed_ = true;
}

TCustomLabel::~TCustomLabel() {
  // Withdraws the registration made in SetFocusControl, so that the control does not later notify
  // a destroyed label.
  if (focus_control_) focus_control_->RemoveFreeNotification(this);
}

std::string TCustomLabel::GetLabelText() { return Caption(); }

// Serves both measuring (DT_CALCRECT) and drawing, so that both use the same text, font and prefix
// rule. When measuring, it changes Rect and draws nothing.
void TCustomLabel::DoDrawText(TRect& Rect, UINT Flags) {
  std::string text = GetLabelText();
  // An empty caption would measure without a height; the added space gives it one line. A lone "&"
  // is only a prefix and shows nothing, so it is padded too, unless accelerators are off and it is
  // an ordinary character.
  if ((Flags & DT_CALCRECT) && (text.empty() || (show_accel_char_ && text == "&"))) text += ' ';
  if (!show_accel_char_) Flags |= DT_NOPREFIX;
  TCanvas* canvas = Canvas();
  canvas->Font()->Assign(Font());
  if (Flags & DT_CALCRECT) {
    canvas->RequiredState({csHandleValid, csFontValid});
    DrawText(canvas->Handle(), text, &Rect, Flags);
    return;
  }
  if (!Enabled()) {
    // Disabled text looks engraved: a light copy one pixel down and right, then the dark copy over
    // it at the original place. The order matters, as the dark copy must lie on top.
    Rect.Offset(1, 1);
    CanvasDrawText(canvas, text, Rect, Flags, clBtnHighlight);
    Rect.Offset(-1, -1);
    CanvasDrawText(canvas, text, Rect, Flags, clBtnShadow);
  } else {
    CanvasDrawText(canvas, text, Rect, Flags, Font()->Color());
  }
}

void TCustomLabel::Paint() {
  TCanvas* canvas = Canvas();
  const TRect client = ClientRect();
  if (!Transparent()) {
    canvas->Brush()->SetColor(Color());
    canvas->Brush()->SetStyle(bsSolid);
    canvas->FillRect(client);
  }
  canvas->Brush()->SetStyle(bsClear);
  TRect r = client;
  UINT style = DT_EXPANDTABS | (word_wrap_ ? UINT{DT_WORDBREAK} : 0u);
  style |= alignment_ == taRightJustify ? DT_RIGHT : alignment_ == taCenter ? DT_CENTER : DT_LEFT;
  // DrawText places only single lines vertically, so the whole block is measured and the rectangle
  // moved. With a height of 50 and text 20 high, tlBottom moves it by 30 and tlCenter by 15. Text
  // higher than the label gives a negative offset.
  if (layout_ != tlTop) {
    // Measured in a copy, because DT_CALCRECT rewrites the rectangle and horizontal alignment
    // still needs the full client width in r.
    TRect calc = r;
    DoDrawText(calc, style | DT_CALCRECT);
    if (layout_ == tlBottom) r.Offset(0, Height() - calc.Bottom);
    else r.Offset(0, (Height() - calc.Bottom) / 2);
  }
  DoDrawText(r, style);
}

// Fits the bounds to the text when AutoSize is on. While the label is loading, font and caption
// arrive one after the other, so it does nothing then and Loaded measures at the end.
void TCustomLabel::AdjustBounds() {
  if (!constructed_ || defer_adjust_ || ComponentState().Contains(csLoading) ||
      ComponentState().Contains(csReading) || !AutoSize())
    return;
  // The present width counts only with word wrap, where lines break at it and the height grows;
  // without wrap the width follows the longest line.
  TRect r = ClientRect();
  // Measured on the screen's DC, so that a label without a window measures too.
  HDC dc = GetDC(nullptr);
  TCanvas* canvas = Canvas();
  // The canvas only borrows this DC. It has to be detached before ReleaseDC, also when an
  // exception passes through, or it would go on using a released handle.
  canvas->SetHandle(dc);
  try {
    DoDrawText(r, DT_EXPANDTABS | DT_CALCRECT | (word_wrap_ ? UINT{DT_WORDBREAK} : 0u));
  } catch (...) {
    canvas->SetHandle(nullptr);
    ReleaseDC(nullptr, dc);
    throw;
  }
  canvas->SetHandle(nullptr);
  ReleaseDC(nullptr, dc);
  int32_t x = Left();
  // Keeps the right edge in place for right-aligned text: with Left 100 and Width 65, a new width
  // of 40 gives 100 + 65 - 40 = 125, and the edge stays at 165.
  if (alignment_ == taRightJustify) x += Width() - r.Right;
  SetBounds(x, Top(), r.Right, r.Bottom);
}

void TCustomLabel::AdjustSize() { AdjustBounds(); }

void TCustomLabel::SetAutoSize(bool Value) {
  if (AutoSize() == Value) return;
  TGraphicControl::SetAutoSize(Value);
  // Has an effect only when AutoSize was turned on; when it was turned off the label keeps its
  // present size.
  AdjustBounds();
}

void TCustomLabel::SetAlignment(TAlignment Value) {
  if (alignment_ == Value) return;
  alignment_ = Value;
  // Alignment moves the text inside the bounds without changing its measured size, so a repaint is
  // enough.
  Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout Value) {
  if (layout_ == Value) return;
  layout_ = Value;
  Invalidate();
}

void TCustomLabel::SetWordWrap(bool Value) {
  if (word_wrap_ == Value) return;
  word_wrap_ = Value;
  AdjustBounds();
  // Needed besides AdjustBounds, because with AutoSize off or an unchanged size the lines may
  // still break elsewhere.
  Invalidate();
}

void TCustomLabel::SetTransparent(bool Value) {
  if (Transparent() == Value) return;
  // Transparency has no field of its own here; it is the absence of csOpaque, which Paint consults
  // through Transparent().
  if (Value) SetControlStyle(ControlStyle() - csOpaque);
  else SetControlStyle(ControlStyle() + csOpaque);
  Invalidate();
}

void TCustomLabel::SetFocusControl(TWinControl* Value) {
  if (focus_control_ == Value) return;
  // The old control's registration ends before the pointer is replaced, and the new control is
  // asked to announce its destruction, which arrives in Notification.
  if (focus_control_) focus_control_->RemoveFreeNotification(this);
  focus_control_ = Value;
  if (Value) Value->FreeNotification(this);
}

void TCustomLabel::SetShowAccelChar(bool Value) {
  if (show_accel_char_ == Value) return;
  show_accel_char_ = Value;
  // With accelerators off, "&" becomes a visible character, so "&Name" grows wider and must be
  // measured again.
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  // Forgets a focus control that is being destroyed; otherwise Dispatch and the destructor would
  // call into a freed object.
  if (Operation == opRemove && AComponent == focus_control_) focus_control_ = nullptr;
}

void TCustomLabel::Loaded() {
  // The parent's font and the auto size would each measure the text again; the bounds depend
  // only on the final font and text, so they are measured once at the end.
  {
    // Makes AdjustBounds return early during the inherited call. The inner block must close before
    // the final AdjustBounds, which would otherwise be skipped as well.
    TRestore<bool> deferring(defer_adjust_, true);
    TGraphicControl::Loaded();
  }
  AdjustBounds();
}

void TCustomLabel::CMTextChanged(TWMNoParams& Message) {
  TGraphicControl::CMTextChanged(Message);
  Invalidate();
  AdjustBounds();
}

void TCustomLabel::CMFontChanged(TWMNoParams& Message) {
  TGraphicControl::CMFontChanged(Message);
  AdjustBounds();
}

void TCustomLabel::Dispatch(TMessage& Message) {
  if (Message.Msg == CM_DIALOGCHAR) {
    TWMKey key(Message);
    // A label cannot take the focus itself, so its accelerator passes it to the focus control:
    // "&Name" answers to N. The key counts as handled even when that control cannot take the focus
    // at the moment.
    if (focus_control_ && Enabled() && show_accel_char_ && IsAccel(key.CharCode, GetLabelText())) {
      if (focus_control_->CanFocus()) focus_control_->SetFocus();
      Message.Result = 1;
      return;
    }
  }
  TGraphicControl::Dispatch(Message);
}

// ---------------------------------------------------------------------------------------------
// TButtonControl

PX_CLASS_INFO(TButtonControl, TWinControl)

TButtonControl::TButtonControl(TComponent* AOwner)
    : TWinControl(AOwner), canvas_(std::make_unique<TControlCanvas>()) {
  canvas_->SetControl(this);
  // The window takes the mouse and completes clicks itself, as the platform's button does.
  SetControlStyle(TControlStyle{csSetCaption, csDoubleClicks});
  SetTabStop(true);
}

TButtonControl::~TButtonControl() = default;

void TButtonControl::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  // The second of two quick clicks now arrives as WM_LBUTTONDBLCLK, which DefaultHandler treats as
  // another press, so both clicks count.
  Params.WindowClass.style |= CS_DBLCLKS;
}

void TButtonControl::PaintWindow(HDC DC) {
  CanvasScope scope(canvas_.get(), DC);
  Paint();
}

// Changes only the pressed look; no click comes from it.
void TButtonControl::SetPushed(bool Value) {
  if (pushed_ == Value) return;
  pushed_ = Value;
  Invalidate();
}

void TButtonControl::DrawCaption(TCanvas* ACanvas, TRect R, UINT Format, bool Enabled) {
  ACanvas->Font()->Assign(Font());
  const std::string text = Caption();
  if (!Enabled) {
    // The light copy is drawn in its own shifted rectangle, so R still marks the place of the dark
    // one.
    TRect shadow = R;
    shadow.Offset(1, 1);
    CanvasDrawText(ACanvas, text, shadow, Format, clBtnHighlight);
    CanvasDrawText(ACanvas, text, R, Format, clBtnShadow);
  } else {
    CanvasDrawText(ACanvas, text, R, Format, Font()->Color());
  }
}

void TButtonControl::Dispatch(TMessage& Message) {
  // Clicks by mouse, space key and BM_CLICK all come through here, with BN_CLICKED in the high
  // word of WParam.
  if (Message.Msg == CN_COMMAND && HIWORD(Message.WParam) == BN_CLICKED) {
    ButtonClicked();
    return;
  }
  TWinControl::Dispatch(Message);
}

// Plays the part of the platform's button: a press starts tracking, and a release completes or
// drops it. Cases that return have consumed the message; those that break pass it on to the
// inherited handler.
void TButtonControl::DefaultHandler(TMessage& Message) {
  // The button sends itself the notification that a platform button's parent would reflect back to
  // it, so the click takes the usual route through Dispatch.
  auto clicked = [this] { Perform(CN_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(Handle())); };
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!Enabled()) break;
      if (GetFocus() != Handle() && CanFocus()) ::SetFocus(Handle());
      // The capture keeps moves and the release coming while the pointer is outside the button;
      // without it a press could stay unfinished.
      SetCapture(Handle());
      tracking_ = true;
      SetPushed(true);
      Message.Result = 0;
      return;
    case WM_MOUSEMOVE:
      if (tracking_) {
        TWMMouse m(Message);
        // Dragging off the button lifts it and dragging back presses it again; tracking goes on
        // until the release.
        SetPushed(PtInRect(ClientRect(), TPoint(m.XPos, m.YPos)));
      }
      break;
    case WM_LBUTTONUP:
      if (tracking_) {
        TWMMouse m(Message);
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED; that case then finds no
        // press left to cancel.
        tracking_ = false;
        const bool inside = PtInRect(ClientRect(), TPoint(m.XPos, m.YPos));
        if (GetCapture() == Handle()) ReleaseCapture();
        SetPushed(false);
        // Comes last, when tracking, capture and look are already reset, so a handler that opens a
        // dialog finds the button at rest.
        if (inside) clicked();
        return;
      }
      break;
    case WM_CAPTURECHANGED:
    case WM_CANCELMODE:
      // Losing the capture ends the press without a click.
      if (tracking_) {
        tracking_ = false;
        SetPushed(false);
      }
      break;
    case WM_KEYDOWN:
      if (Message.WParam == VK_SPACE && !tracking_) {
        // A held key repeats WM_KEYDOWN; the flag lets only the first one press the button, and
        // the repeats are swallowed.
        if (!space_down_) {
          space_down_ = true;
          SetPushed(true);
        }
        return;
      }
      break;
    case WM_KEYUP:
      // Clicks only when the key also went down here, so a space pressed in another control and
      // released in this one does nothing.
      if (Message.WParam == VK_SPACE && space_down_) {
        space_down_ = false;
        SetPushed(false);
        clicked();
        return;
      }
      break;
    case WM_SETFOCUS:
      Invalidate();
      break;
    case WM_KILLFOCUS:
      // A space still held when the focus leaves is cancelled, not completed as a click.
      if (space_down_) {
        space_down_ = false;
        SetPushed(false);
      }
      Invalidate();
      break;
    case BM_CLICK:
      if (Enabled()) clicked();
      return;
    case BM_SETSTATE:
      SetPushed(Message.WParam != 0);
      return;
    case BM_GETSTATE:
      Message.Result = (pushed_ ? uint32_t{BST_PUSHED} : 0u) | (GetFocus() == Handle() ? uint32_t{BST_FOCUS} : 0u);
      return;
    case WM_ENABLE:
    case WM_SETTEXT:
      Invalidate();
      break;
    default:
      break;
  }
  TWinControl::DefaultHandler(Message);
}

// ---------------------------------------------------------------------------------------------
// TButton

PX_CLASS_INFO(TButton, TButtonControl, [](TPropertyBuilder<TButton>& b) {
  b.Bool("Cancel", &TButton::Cancel, &TButton::SetCancel).Default(false);
  b.Bool("Default", &TButton::Default, &TButton::SetDefault).Default(false);
  b.Int("ModalResult", &TButton::ModalResult, &TButton::SetModalResult, TypeInfo_TModalResult()).Default(0);
  b.Redeclare("TabStop").Default(true);
})

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) { SetBounds(Left(), Top(), 75, 25); }
TButton::~TButton() = default;

void TButton::Click() {
  // The form gets the result before the inherited Click runs, so a click handler can still
  // overrule it, for instance by setting it back to 0 to keep a dialog open.
  if (TCustomForm* form = GetParentForm(this)) form->SetModalResult(modal_result_);
  TButtonControl::Click();
}

// Marks the button that Enter clicks at the moment; default_ is the lasting property, and the two
// differ while another button has the focus.
void TButton::SetActive(bool Value) {
  if (active_ == Value) return;
  active_ = Value;
  Invalidate();
}

void TButton::SetDefault(bool Value) {
  if (default_ == Value) return;
  default_ = Value;
  TCustomForm* form = GetParentForm(this);
  TWinControl* focused = form ? form->ActiveControl() : nullptr;
  // A focused button keeps Enter for itself. Making OK the default while Cancel has the focus
  // leaves OK inactive; with the focus in an edit field OK becomes active at once.
  if (dynamic_cast<TButton*>(focused)) SetActive(focused == this);
  else SetActive(default_);
}

void TButton::CreateParams(TCreateParams& Params) {
  TButtonControl::CreateParams(Params);
  Params.Style |= active_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

void TButton::CMDialogKey(TWMKey& Message) {
  // Enter goes by active_, which follows the focus, while Escape goes by cancel_ wherever the
  // focus is. With Shift, Ctrl or Alt held neither clicks.
  const bool enter = Message.CharCode == VK_RETURN && active_;
  const bool esc = Message.CharCode == VK_ESCAPE && cancel_;
  if ((enter || esc) && KeyDataToShiftState(Message.KeyData).Empty() && CanFocus()) {
    Click();
    Message.Result = 1;
    return;
  }
  TButtonControl::CMDialogKey(Message);
}

void TButton::CMDialogChar(TWMKey& Message) {
  // The accelerator clicks without moving the focus to the button, unlike a check box's.
  if (IsAccel(Message.CharCode, Caption()) && CanFocus()) {
    Click();
    Message.Result = 1;
    return;
  }
  TButtonControl::CMDialogChar(Message);
}

void TButton::CMFocusChanged(TCMFocusChanged& Message) {
  // When a button takes the focus it becomes the active one and the others give way; any other
  // sender, or none, hands the role back to the default button.
  if (dynamic_cast<TButton*>(Message.Sender)) SetActive(Message.Sender == this);
  else SetActive(default_);
  TButtonControl::CMFocusChanged(Message);
}

void TButton::WMGetDlgCode(TWMGetDlgCode& Message) {
  Message.Result = DLGC_BUTTON | (active_ ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

void TButton::PaintContent(TCanvas* ACanvas, TRect R, bool IsPushed) {
  if (IsPushed) R.Offset(1, 1);
  // DT_VCENTER works only together with DT_SINGLELINE.
  DrawCaption(ACanvas, R, DT_CENTER | DT_VCENTER | DT_SINGLELINE, Enabled());
}

void TButton::Paint() {
  TCanvas* canvas = Canvas();
  HDC dc = canvas->Handle();
  TRect r = ClientRect();
  const bool focused = GetFocus() == Handle();
  const bool pushed = Pushed();
  // The default button (the one Enter clicks) wears a dark outer frame.
  if (active_ || focused) {
    canvas->Brush()->SetColor(clWindowFrame);
    canvas->FrameRect(r);
    // The rest is drawn inside the frame, so that the face does not cover it.
    r.Inflate(-1, -1);
  }
  // Pressed inside the dark frame, the button is a flat face with a shadow line. The sunken system
  // frame is left for a pressed button that is neither active nor focused, for example after
  // BM_SETSTATE.
  if (pushed && (active_ || focused)) {
    canvas->Brush()->SetColor(clBtnShadow);
    canvas->FrameRect(r);
    TRect face = r;
    face.Inflate(-1, -1);
    canvas->Brush()->SetColor(clBtnFace);
    canvas->FillRect(face);
  } else {
    TRect face = r;
    DrawFrameControl(dc, face, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
  }
  PaintContent(canvas, r, pushed);
  if (focused) {
    TRect focus = r;
    // A focused button has already lost one pixel to the frame, so the focus rectangle lies 4 from
    // the edge: for 75 x 25 it runs from (4, 4) to (71, 21).
    focus.Inflate(-3, -3);
    canvas->Refresh();
    DrawFocusRect(canvas->Handle(), focus);
  }
}

// ---------------------------------------------------------------------------------------------
// TCustomCheckBox

PX_CLASS_INFO(TCustomCheckBox, TButtonControl)
PX_CLASS_INFO(TCheckBox, TCustomCheckBox, [](TPropertyBuilder<TCheckBox>& b) {
  b.Enum("Alignment", TypeInfo_TLeftRight(), &TCheckBox::Alignment, &TCheckBox::SetAlignment).Default(taRightJustify);
  b.Bool("AllowGrayed", &TCheckBox::AllowGrayed, &TCheckBox::SetAllowGrayed).Default(false);
  // Not stored, because State already holds the value and can also say grayed, which a Boolean
  // cannot.
  b.Bool("Checked", &TCheckBox::Checked, &TCheckBox::SetChecked).Stored(false);
  b.Enum("State", TypeInfo_TCheckBoxState(), &TCheckBox::State, &TCheckBox::SetState).Default(cbUnchecked);
  b.Redeclare("TabStop").Default(true);
})

TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TButtonControl(AOwner) { SetBounds(Left(), Top(), 97, 17); }
TCustomCheckBox::~TCustomCheckBox() = default;

void TCustomCheckBox::CreateParams(TCreateParams& Params) {
  TButtonControl::CreateParams(Params);
  // BS_3STATE is not an automatic style, so the window does not change the state by itself; Toggle
  // does that.
  Params.Style |= BS_3STATE | (alignment_ == taLeftJustify ? uint32_t{BS_LEFTTEXT} : 0u);
}

void TCustomCheckBox::SetAlignment(TLeftRight Value) {
  // A check box has only two sides, so taCenter counts as taRightJustify. Converting before the
  // comparison avoids recreating the window for nothing.
  if (Value == taCenter) Value = taRightJustify;
  if (alignment_ == Value) return;
  alignment_ = Value;
  // The side is part of the window style set in CreateParams, so a new window is needed for it to
  // apply.
  RecreateWnd();
  Invalidate();
}

void TCustomCheckBox::SetState(TCheckBoxState Value) {
  if (state_ == Value) return;
  state_ = Value;
  Invalidate();
  // A state set from code raises Click as well, unless clicks are disabled. The new state is
  // stored first, so the handler sees it; setting the same state again raises nothing.
  if (!ClicksDisabled()) Click();
}

// With grayed allowed the round is unchecked, grayed, checked, unchecked; otherwise it alternates
// between unchecked and checked. A box that is grayed anyway goes on to checked.
void TCustomCheckBox::Toggle() {
  switch (state_) {
    case cbUnchecked: SetState(allow_grayed_ ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

void TCustomCheckBox::CMDialogChar(TWMKey& Message) {
  if (IsAccel(Message.CharCode, Caption()) && CanFocus()) {
    SetFocus();
    // If the focus did not arrive, the state stays as it was, though the key still counts as
    // handled.
    if (Focused()) Toggle();
    Message.Result = 1;
    return;
  }
  TButtonControl::CMDialogChar(Message);
}

void TCustomCheckBox::WMGetDlgCode(TWMGetDlgCode& Message) { Message.Result = DLGC_BUTTON; }

void TCustomCheckBox::Paint() {
  TCanvas* canvas = Canvas();
  const TRect client = ClientRect();
  canvas->Brush()->SetColor(Color());
  canvas->Brush()->SetStyle(bsSolid);
  canvas->FillRect(client);
  const int32_t box = GetSystemMetrics(SM_CXMENUCHECK);
  // The alignment names the side of the caption: with taRightJustify the box is at the left edge.
  // For a 13-pixel box in 97 x 17 it covers 0 to 13 across and 2 to 15 down, and the text starts
  // at 17; with taLeftJustify the box starts at 84 and the text ends at 80.
  const int32_t boxX = alignment_ == taRightJustify ? 0 : client.Right - box;
  TRect boxRect(boxX, (client.Height() - box) / 2, boxX + box, (client.Height() - box) / 2 + box);
  UINT state = DFCS_BUTTONCHECK;
  if (state_ == cbChecked) state |= DFCS_CHECKED;
  if (state_ == cbGrayed) state |= DFCS_BUTTON3STATE | DFCS_CHECKED;
  if (!Enabled()) state |= DFCS_INACTIVE;
  if (Pushed()) state |= DFCS_PUSHED;
  DrawFrameControl(canvas->Handle(), boxRect, DFC_BUTTON, state);
  TRect text = alignment_ == taRightJustify ? TRect(box + 4, 0, client.Right, client.Bottom)
                                            : TRect(0, 0, boxX - 4, client.Bottom);
  canvas->Font()->Assign(Font());
  TRect calc = text;
  canvas->RequiredState({csHandleValid, csFontValid});
  // A space stands in for an empty caption, so that the focus rectangle still has the height of a
  // line.
  DrawText(canvas->Handle(), Caption().empty() ? std::string(" ") : Caption(), &calc, DT_CALCRECT | DT_SINGLELINE);
  // The caption's own rectangle, centred vertically; the focus rectangle goes round it.
  TRect caption(text.Left, (client.Height() - calc.Height()) / 2, text.Left + calc.Width(),
                (client.Height() - calc.Height()) / 2 + calc.Height());
  // Moves the caption up against the box: 50 pixels of text in a width of 80 shift by 30. The
  // lower limit of 0 makes an overlong caption start at the left edge, not before it.
  if (alignment_ == taLeftJustify) caption.Offset(std::max(0, text.Width() - calc.Width()), 0);
  DrawCaption(canvas, caption, DT_LEFT | DT_SINGLELINE, Enabled());
  if (GetFocus() == Handle()) {
    TRect focus = caption;
    focus.Inflate(1, 1);
    // Inflating a long caption could push the right side of the focus rectangle out of the client
    // area, where it would not show.
    focus.Right = std::min(focus.Right, client.Right);
    canvas->Refresh();
    DrawFocusRect(canvas->Handle(), focus);
  }
}

// ---------------------------------------------------------------------------------------------
// Registration

void StdCtrlsRegisterClasses() {
  // Registration lets a form being loaded create these controls from their class names, so it has
  // to happen before such a form is read.
  RegisterClass(TLabel::StaticClass());
  RegisterClass(TButton::StaticClass());
  RegisterClass(TCheckBox::StaticClass());
  RegisterClass(TEdit::StaticClass());
  RegisterClass(TComboBox::StaticClass());
}
