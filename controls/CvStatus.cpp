// The status pane.
#include "controls/CvStatus.h"

#include "controls/CvCommonInternal.h"
#include "controls/CvPanel.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdActns.h"
#include "platform/forms/Themes.h"
#include "platform/gdi/WinGdi_text.h"

using enum TFrameStyleEx;

// Paints a framed one-line caption without a window of its own, and keeps its width, colours and
// frame in step with its settings. Painting runs from PaintFrame to PaintCaption, which places the
// text inside CaptionArea. Most setters return early on an equal value, then invalidate or refit
// the pane. Blinking is driven from outside: the constructor registers the pane with a shared
// list, and Dispatch answers the blink messages by switching between the normal and the blink
// colour. The parent is tested for being a status bar at each use, since that changes the frame,
// the repainting and the hit test.
PX_CLASS_INFO(TCvCustomStatusPane, TGraphicControl, [](TPropertyBuilder<TCvCustomStatusPane>& b) {
  using C = TCvCustomStatusPane;
  b.Enum("About", TypeInfo_TCvAboutInfo(), &C::About, &C::SetAbout).Stored(false);
  // The defaults in this table must match the initial values in the class. A property at its
  // default is left out when a form is saved, so after loading it has whatever the constructor
  // gave it.
  b.Enum("Alignment", TypeInfo_TAlignment(), &C::Alignment, &C::SetAlignment).Default(taLeftJustify);
  b.Bool("AutoHint", &C::AutoHint, &C::SetAutoHint).Default(false);
  b.Bool("Blinking", &C::Blinking, &C::SetBlinking).Default(false);
  b.Int("BlinkColor", &C::BlinkColor, &C::SetBlinkColor, TypeInfo_TColor()).Default(clHighlight);
  // Not stored with the pane, because the interval belongs to the shared list and writing it would
  // change every pane.
  b.Int("BlinkIntervalOff", &C::BlinkIntervalOff, &C::SetBlinkIntervalOff, TypeInfo_Word()).Stored(false);
  b.Int("BlinkIntervalOn", &C::BlinkIntervalOn, &C::SetBlinkIntervalOn, TypeInfo_Word()).Stored(false);
  b.Int("CaptionOffset", &C::CaptionOffset, &C::SetCaptionOffset).Default(2);
  b.Int("DefaultWidth", &C::DefaultWidth, &C::SetDefaultWidth).Default(40);
  b.Int("BorderWidth", &C::BorderWidth, &C::SetBorderWidth).Default(1);
  // Saved only when it is the pane's own colour. Loading it runs SetFillColor, which turns
  // ParentFillColor off.
  b.Int("FillColor", &C::FillColor, &C::SetFillColor, TypeInfo_TColor()).Stored([](C* c) { return !c->ParentFillColor(); });
  b.Int("FlatColor", &C::FlatColor, &C::SetFlatColor, TypeInfo_TColor()).Default(clBtnShadow);
  b.Int("FlatColorAdjustment", &C::FlatColorAdjustment, &C::SetFlatColorAdjustment).Default(30);
  b.Enum("FrameStyle", TypeInfo_TFrameStyle(), &C::FrameStyle, &C::SetFrameStyle).Default(fsFlat);
  b.Set("FrameControllerNotifications", TypeInfo_TCvFrameControllerNotifications(), &C::FrameControllerNotifications,
        &C::SetFrameControllerNotifications)
      .Default(AllFrameControllerNotifications.Bits());
  b.Object<TCvFrameController>("FrameController", &C::FrameController, &C::SetFrameController);
  b.Bool("ParentFillColor", &C::ParentFillColor, &C::SetParentFillColor).Default(true);
  b.Bool("Transparent", &C::Transparent, &C::SetTransparent).Default(true);
  b.Event("OnMouseEnter", &C::OnMouseEnter, &C::SetOnMouseEnter);
  b.Event("OnMouseLeave", &C::OnMouseLeave, &C::SetOnMouseLeave);
  // Matches the 100 by 20 set in the constructor.
  b.Redeclare("Width").Default(100);
  b.Redeclare("Height").Default(20);
})

PX_CLASS_INFO(TCvStatusPane, TCvCustomStatusPane)

TCvCustomStatusPane::TCvCustomStatusPane(TComponent* AOwner) : TGraphicControl(AOwner) {
  // Dropping csOpaque goes with transparent_ starting as true; SetTransparent keeps the two
  // together later.
  SetControlStyle(ControlStyle() - csOpaque + csNoDesignVisible);
  SetBounds(Left(), Top(), 100, 20);
  SetParentColor(true);
  fill_color_ = Color();
  normal_text_color_ = current_text_color_ = Font()->Color();
  // Registers whether or not the pane blinks, since blinking_ is asked for later by message. The
  // destructor undoes this.
  NeedSharedBlinkingList()->Register(this);
}

TCvCustomStatusPane::~TCvCustomStatusPane() {
  // The controller must forget the pane before it is gone, or it would keep a dangling pointer.
  if (frame_controller_) frame_controller_->RemoveControl(this);
  // Uses the lookup that does not create a list, and unregisters first so that the list can count
  // as empty when the last pane goes.
  if (TCvBlinkingControlsList* list = SharedBlinkingList()) {
    list->Unregister(this);
    DropBlinkingListWhenEmpty();
  }
}

void TCvCustomStatusPane::Loaded() {
  // Must come first: the inherited call ends the loading state, during which AdjustSize does
  // nothing.
  TGraphicControl::Loaded();
  // A pane loaded with its own colour is painted filled, whatever Transparent was loaded as.
  if (!ParentColor()) transparent_ = false;
  // CMFontChanged skips font changes during loading, so the text colours are picked up here.
  normal_text_color_ = current_text_color_ = Font()->Color();
  AdjustSize();
}

void TCvCustomStatusPane::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  // Only the pointer is cleared; a frame style or colour already taken from the controller stays.
  if (Operation == opRemove && AComponent == frame_controller_) frame_controller_ = nullptr;
}

void TCvCustomStatusPane::SetText(const std::string& Value) {
  if (caption_ == Value) return;
  caption_ = Value;
  // The repaint and the new width come from CMTextChanged, which this message reaches.
  Perform(CM_TEXTCHANGED);
}

void TCvCustomStatusPane::SetAutoSize(bool Value) {
  if (AutoSize() == Value) return;
  TGraphicControl::SetAutoSize(Value);
  // Has to follow the inherited setter, because AdjustSize checks AutoSize. Switching it off
  // leaves the present width.
  AdjustSize();
}

bool TCvCustomStatusPane::ExecuteAction(TBasicAction* Action) {
  if (auto_hint_) {
    if (auto* hint = dynamic_cast<THintAction*>(Action)) {
      SetCaption(hint->Hint());
      return true;
    }
  }
  return TGraphicControl::ExecuteAction(Action);
}

int32_t TCvCustomStatusPane::MeasureWidth() {
  if (caption_.empty()) return default_width_;
  TRect r = ClientRect();
  // The pane has no window, so the text is measured on a screen device context with the pane's
  // font selected.
  HDC dc = GetDC(nullptr);
  if (!dc) return default_width_;
  HGDIOBJ old = SelectObject(dc, Font()->Handle());
  // DT_CALCRECT draws nothing and moves r.Right to the text's width. DT_NOPREFIX makes an
  // ampersand count as an ordinary character.
  DrawText(dc, caption_, &r, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  // The old font goes back before the release, so the pane's font is not left selected in a shared
  // context.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // With border 1, offset 2 and a text 50 pixels wide this gives 2 + 50 + 2 + 6 = 60.
  return 2 * border_width_ + r.Right + caption_offset_ + 6;
}

void TCvCustomStatusPane::AdjustSize() {
  // While a form loads, the caption, font and offsets may still be incomplete, so fitting waits
  // for Loaded.
  if (ComponentState().Contains(csReading) || ComponentState().Contains(csLoading) || !AutoSize()) return;
  SetWidth(MeasureWidth());
}

// The inset is the border plus the frame's thickness. A 100 by 20 pane with border 1 and fsFlat
// has w = 2, which leaves 2,2 to 98,18.
void TCvCustomStatusPane::CaptionArea(TRect& R) {
  R = ClientRect();
  int32_t w = border_width_;
  switch (frame_style_) {
    case fsNone: break;
    case fsFlat:
    case fsStatus:
    case fsPopup: w += 1; break;
    default: w += 2; break;
  }
  R.Inflate(-w, -w);
}

void TCvCustomStatusPane::Paint() {
  PaintFrame();
  PaintCaption(caption_);
}

void TCvCustomStatusPane::PaintFrame() {
  TCanvas* canvas = Canvas();
  TRect r(0, 0, Width(), Height());
  // The fill covers the whole pane, border included, so it has to come before the frame.
  if (!transparent_) {
    canvas->Brush()->SetColor(Color());
    canvas->FillRect(r);
  }
  canvas->Pen()->SetWidth(1);
  r.Inflate(-border_width_, -border_width_);
  // A gradient bar overrides the pane's frame style for drawing, though CaptionArea still insets
  // by that style.
  if (auto* bar = dynamic_cast<TCvStatusBar*>(Parent()); bar && bar->VisualStyle() == vsGradient) {
    // On a gradient bar every pane but the first is set off by one line at its left edge.
    if (bar->BorderWidth() >= Left()) return;
    TColor stop, start, line;
    GetSchemeBarColors(bar->GradientColorStyle(), stop, start, line);
    canvas->Pen()->SetColor(line);
    canvas->MoveTo(r.Left, r.Top + 1);
    canvas->LineTo(r.Left, r.Bottom - 1);
    return;
  }
  if (frame_style_ != fsFlat) {
    PaintFrameStyle(canvas, r, frame_style_);
    return;
  }
  PaintCornerlessBox(canvas, r, ShiftColorLuminance(flat_color_, flat_color_adjustment_));
}

void TCvCustomStatusPane::PaintCaption(const std::string& Text) {
  TCanvas* canvas = Canvas();
  canvas->Font()->Assign(Font());
  canvas->Font()->SetColor(current_text_color_);
  TRect r;
  CaptionArea(r);
  // The alignment mode decides which point of the text x denotes: its left edge, right edge or
  // centre. For an area from 2 to 98 and offset 2, x is 5, 95 or 50.
  UINT align = TA_LEFT;
  int32_t x = r.Left + caption_offset_ + 1;
  if (alignment_ == taRightJustify) {
    align = TA_RIGHT;
    x = r.Right - caption_offset_ - 1;
  } else if (alignment_ == taCenter) {
    align = TA_CENTER;
    x = r.Left + r.Width() / 2;
  }
  // Centres by the height of a fixed sample, so the line does not shift with the caption's
  // letters. An area from 2 to 18 and a text height of 13 give 2 + 3 / 2 = 3. The 64-bit step
  // keeps the subtraction from overflowing.
  const int32_t y = static_cast<int32_t>(r.Top + (int64_t{r.Height()} - canvas->TextHeight("Pp")) / 2);
  HDC dc = canvas->Handle();
  SetTextAlign(dc, align);
  if (transparent_) {
    canvas->Brush()->SetStyle(bsClear);
  } else {
    canvas->Brush()->SetColor(fill_color_);
  }
  // A disabled caption is drawn twice for an engraved look: a light copy one pixel right and down,
  // then the shadow-coloured text. The brush is cleared in between, or the second TextRect would
  // wipe out the first.
  if (!Enabled()) {
    canvas->Font()->SetColor(clBtnHighlight);
    canvas->TextRect(r, x + 1, y + 1, Text);
    canvas->Font()->SetColor(clBtnShadow);
    canvas->Brush()->SetStyle(bsClear);
  }
  canvas->TextRect(r, x, y, Text);
  // The alignment stays set in the device context, so it is put back for whatever draws on this
  // canvas next.
  SetTextAlign(dc, TA_LEFT);
}

void TCvCustomStatusPane::ApplyControllerFrame() {
  if (!frame_controller_ || !frame_controller_->FrameVisible()) return;
  // Writes the fields directly, so one Invalidate at the end covers both changes.
  if (notifications_.Contains(fcpFrameStyle)) frame_style_ = frame_controller_->FrameStyle();
  if (notifications_.Contains(fcpFrameColor)) {
    flat_color_ = frame_controller_->FrameColor();
    // Without an adjustment the controller's colour is drawn as given instead of being shifted in
    // luminance.
    flat_color_adjustment_ = 0;
  }
  Invalidate();
}

void TCvCustomStatusPane::ShowBlinkPhase(bool Phase) {
  current_text_color_ = Phase ? blink_color_ : normal_text_color_;
  Refresh();
}

void TCvCustomStatusPane::Repaint() {
  auto* bar = dynamic_cast<TCvStatusBar*>(Parent());
  TRect overlap;
  if (bar && ControlStyle().Contains(csOpaque) && bar->ShowSizeGrip() && bar->SizeGripAllowed() &&
      IntersectRect(overlap, BoundsRect(), bar->SizeGripRect())) {
    if (!Visible() || !bar->HandleAllocated()) return;
    Invalidate();
    // Invalidate alone would leave the painting for a later paint message; Update carries it out
    // now, as Repaint promises.
    Update();
    return;
  }
  TGraphicControl::Repaint();
}

bool TCvCustomStatusPane::ReachesSizeGrip(const TRect& R) {
  auto* bar = dynamic_cast<TCvStatusBar*>(Parent());
  if (!bar || !bar->ShowSizeGrip() || !Parent()->HandleAllocated()) return false;
  // Pane and bar have different client origins, so their right edges are compared in screen
  // coordinates.
  const TPoint right = ClientToScreen(TPoint(R.Right, 0));
  const TPoint barRight = bar->ClientToScreen(TPoint(bar->ClientRect().Right, 0));
  return right.X >= barRight.X;
}

void TCvCustomStatusPane::SetAlignment(TAlignment Value) {
  if (alignment_ == Value) return;
  alignment_ = Value;
  Invalidate();
}

void TCvCustomStatusPane::SetDefaultWidth(int32_t Value) {
  if (default_width_ == Value) return;
  default_width_ = Value;
  AdjustSize();
}

void TCvCustomStatusPane::SetBlinking(bool Value) {
  if (blinking_ == Value) return;
  blinking_ = Value;
  if (!Value) {
    // Dispatch ignores phase messages once blinking_ is false, so a pane switched off in its on
    // phase would otherwise keep the blink colour.
    current_text_color_ = normal_text_color_;
    Refresh();
  }
}

void TCvCustomStatusPane::SetBlinkColor(TColor Value) {
  if (blink_color_ == Value) return;
  blink_color_ = Value;
  Invalidate();
}

uint16_t TCvCustomStatusPane::BlinkIntervalOff() const {
  const TCvBlinkingControlsList* list = SharedBlinkingList();
  // Reading does not create the list; without one, 500 is reported.
  return list ? list->IntervalOff() : 500;
}

// Creates the list if there is none yet, so the interval has somewhere to be kept.
void TCvCustomStatusPane::SetBlinkIntervalOff(uint16_t Value) { NeedSharedBlinkingList()->SetIntervalOff(Value); }

uint16_t TCvCustomStatusPane::BlinkIntervalOn() const {
  const TCvBlinkingControlsList* list = SharedBlinkingList();
  return list ? list->IntervalOn() : 500;
}

void TCvCustomStatusPane::SetBlinkIntervalOn(uint16_t Value) { NeedSharedBlinkingList()->SetIntervalOn(Value); }

void TCvCustomStatusPane::SetBorderWidth(TBorderWidth Value) {
  if (border_width_ == Value) return;
  border_width_ = Value;
  Invalidate();
}

void TCvCustomStatusPane::SetCaptionOffset(int32_t Value) {
  if (caption_offset_ == Value) return;
  caption_offset_ = Value;
  Invalidate();
  AdjustSize();
}

void TCvCustomStatusPane::SetFillColor(TColor Value) {
  if (fill_color_ == Value) return;
  fill_color_ = Value;
  // A colour of its own ends following the parent; otherwise the next colour change would
  // overwrite it.
  parent_fill_color_ = false;
  Invalidate();
}

void TCvCustomStatusPane::SetParentFillColor(bool Value) {
  if (parent_fill_color_ == Value) return;
  parent_fill_color_ = Value;
  // CMParentColorChanged then takes over the current Color if the link was switched on. Switching
  // it off keeps the fill colour as it is.
  if (Parent() && !ComponentState().Contains(csReading)) Perform(CM_PARENTCOLORCHANGED);
}

void TCvCustomStatusPane::SetFlatColor(TColor Value) {
  if (flat_color_ == Value) return;
  flat_color_ = Value;
  Invalidate();
}

void TCvCustomStatusPane::SetFlatColorAdjustment(int32_t Value) {
  if (flat_color_adjustment_ == Value) return;
  flat_color_adjustment_ = Value;
  Invalidate();
}

void TCvCustomStatusPane::SetFrameStyle(TFrameStyle Value) {
  if (frame_style_ == Value) return;
  frame_style_ = Value;
  Invalidate();
}

void TCvCustomStatusPane::SetFrameController(TCvFrameController* Value) {
  // Writing the same controller again applies its frame anew.
  if (frame_controller_) frame_controller_->RemoveControl(this);
  frame_controller_ = Value;
  if (Value) {
    // Asks for the notice on which Notification clears the pointer when the controller is freed.
    Value->FreeNotification(this);
    Value->AddControl(this);
  }
}

void TCvCustomStatusPane::SetTransparent(bool Value) {
  if (transparent_ == Value) return;
  transparent_ = Value;
  if (Value) SetControlStyle(ControlStyle() - csOpaque);
  else SetControlStyle(ControlStyle() + csOpaque);
  Invalidate();
}

void TCvCustomStatusPane::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case CM_CVBLINKQUERY:
      DefaultHandler(Message);
      // Set after DefaultHandler, so that the pane's answer is the one that stands.
      Message.Result = blinking_ ? 1 : 0;
      return;
    case CM_CVBLINKSET:
      DefaultHandler(Message);
      // Only the low byte carries the phase: a WParam of 0x100 means off.
      if (blinking_) ShowBlinkPhase((Message.WParam & 0xFF) != 0);
      return;
    default:
      TGraphicControl::Dispatch(Message);
  }
}

void TCvCustomStatusPane::CMTextChanged(TWMNoParams& Message) {
  TGraphicControl::CMTextChanged(Message);
  Invalidate();
  AdjustSize();
}

void TCvCustomStatusPane::CMFontChanged(TWMNoParams& Message) {
  TGraphicControl::CMFontChanged(Message);
  if (ComponentState().Contains(csLoading)) return;
  normal_text_color_ = Font()->Color();
  // A blinking pane keeps its present colour until the next phase message, so a font change does
  // not break into the on phase.
  if (!blinking_) current_text_color_ = normal_text_color_;
  AdjustSize();
}

void TCvCustomStatusPane::CMColorChanged(TWMNoParams& Message) {
  TGraphicControl::CMColorChanged(Message);
  if (parent_fill_color_) fill_color_ = Color();
  Invalidate();
}

void TCvCustomStatusPane::CMParentColorChanged(TWMNoParams& Message) {
  TGraphicControl::CMParentColorChanged(Message);
  // Read after the inherited handler, which may just have changed Color.
  if (parent_fill_color_) fill_color_ = Color();
  Invalidate();
}

void TCvCustomStatusPane::CMHitTest(TCMHitTest& Message) {
  TGraphicControl::CMHitTest(Message);
  TRect r = ClientRect();
  // Passing this test also proves that the parent is a status bar, which the static_cast below
  // depends on.
  if (!ReachesSizeGrip(r)) return;
  // Over the grip the bar answers.
  auto* bar = static_cast<TCvStatusBar*>(Parent());
  // Goes through screen coordinates to express the bar's right edge in the pane's own. A pane at
  // 200 in a bar 300 wide gets 100, so the strip tested runs from 88 to 100.
  r.Right = ScreenToClient(bar->ClientToScreen(TPoint(bar->ClientRect().Right, 0))).X;
  r.Left = r.Right - 12;
  if (r.Contains(TPoint(Message.XPos, Message.YPos)))
    Message.Result = bar->Perform(WM_NCHITTEST, 0, PointToLParam(Message.XPos, Message.YPos));
}

void TCvCustomStatusPane::CMMouseEnter(TCMMouseEnterLeave& Message) {
  // At design time entering is ignored altogether, the inherited handling included.
  if (ComponentState().Contains(csDesigning)) return;
  TGraphicControl::CMMouseEnter(Message);
  if (on_mouse_enter_) on_mouse_enter_(this);
}

void TCvCustomStatusPane::CMMouseLeave(TCMMouseEnterLeave& Message) {
  TGraphicControl::CMMouseLeave(Message);
  if (on_mouse_leave_) on_mouse_leave_(this);
}

// Only the concrete class is registered; TCvCustomStatusPane serves as a base to derive from.
void CvStatusRegisterClasses() { RegisterClass(TCvStatusPane::StaticClass()); }
