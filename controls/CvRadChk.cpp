// The check box and the radio button.
#include "controls/CvRadChk.h"

#include <algorithm>

#include "controls/CvControlsInternal.h"
#include "controls/CvGrafx.h"
#include "platform/forms/FormLoader.h"
#include "platform/forms/Forms.h"
#include "platform/gdi/WinGdi_text.h"
#include "platform/rtl/SysUtils.h"

using THts = TCvButtonHotTrackStyle;

// =============================================================================================
// TCvCustomGlyphButton

PX_CLASS_INFO(TCvCustomGlyphButton, TCvCustomButton, [](TPropertyBuilder<TCvCustomGlyphButton>& b) {
  using C = TCvCustomGlyphButton;
  b.Enum("Alignment", TypeInfo_TLeftRight(), &C::Alignment, &C::SetAlignment).Default(taRightJustify);
  b.Object<TBitmap>("CustomGlyphs", &C::CustomGlyphs, &C::SetCustomGlyphs);
  b.Int("DisabledColor", &C::DisabledColor, &C::SetDisabledColor, TypeInfo_TColor()).Default(clBtnFace);
  b.Int("FillColor", &C::FillColor, &C::SetFillColor, TypeInfo_TColor()).Default(clWindow);
  b.Int("FocusColor", &C::FocusColor, &C::SetFocusColor, TypeInfo_TColor()).Default(clWindow);
  b.Int("FrameColor", &C::FrameColor, &C::SetFrameColor, TypeInfo_TColor()).Default(clBtnShadow);
  b.Object<TCvFrameController>("FrameController", &C::FrameController, &C::SetFrameController);
  b.Set("FrameControllerNotifications", TypeInfo_TCvFrameControllerNotifications(), &C::FrameControllerNotifications,
        &C::SetFrameControllerNotifications)
      .Default(AllFrameControllerNotifications.Bits());
  b.Enum("HotTrackStyle", TypeInfo_TCvButtonHotTrackStyle(), &C::HotTrackStyle, &C::SetHotTrackStyle)
      .Default(THts::htsInterior);
  b.Bool("ReadOnly", &C::ReadOnly, &C::SetReadOnly).Default(false);
  b.Int("ReadOnlyColor", &C::ReadOnlyColor, &C::SetReadOnlyColor, TypeInfo_TColor()).Default(clInfoBk);
  b.Bool("ReadOnlyColorOnFocus", &C::ReadOnlyColorOnFocus, &C::SetReadOnlyColorOnFocus).Default(false);
  b.Bool("TabOnEnter", &C::TabOnEnter, &C::SetTabOnEnter).Default(false);
  b.Int("TransparentColor", &C::TransparentColor, &C::SetTransparentColor, TypeInfo_TColor()).Default(clOlive);
  b.Bool("UseCustomGlyphs", &C::UseCustomGlyphs, &C::SetUseCustomGlyphs).Default(false);
  b.Int("WinMaskColor", &C::WinMaskColor, &C::SetWinMaskColor, TypeInfo_TColor()).Default(clLime);
  b.Redeclare("AlignmentVertical").Default(avTop);
  // Only a reader is given, so a stored Flat value is accepted on loading, through ReadHotTrack.
  b.DefineProperty("Flat", &C::ReadHotTrack);
})

TCvCustomGlyphButton::TCvCustomGlyphButton(TComponent* AOwner)
    : TCvCustomButton(AOwner), custom_glyphs_(std::make_unique<TBitmap>()), background_(std::make_unique<TBitmap>()) {
  // The handler sees every change the bitmap reports, so assigning a strip and editing it in place
  // both lead to StripChanged.
  custom_glyphs_->SetOnChange(TNotifyEvent(this, &TCvCustomGlyphButton::StripChanged));
  SetControlStyle(ControlStyle() + csSetCaption + csReplicatable);
}

TCvCustomGlyphButton::~TCvCustomGlyphButton() {
  // The controller must not keep a pointer to a destroyed button. Notification covers the opposite
  // case, where the controller goes first.
  if (frame_controller_) frame_controller_->RemoveControl(this);
}

void TCvCustomGlyphButton::Notification(TComponent* AComponent, TOperation Operation) {
  TCvCustomButton::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == frame_controller_) frame_controller_ = nullptr;
}

void TCvCustomGlyphButton::ApplyControllerFrame() {
  TCvFrameController* fc = frame_controller_;
  if (!fc || !fc->FrameVisible()) return;
  // The glyph painters use the colours below only in the hot-tracking branch, so taking a
  // controller's frame also switches hot tracking on.
  TCvCustomButton::SetHotTrack(true);
  const TCvFrameControllerNotifications n = notifications_;
  // The fields are written directly, which needs one repaint at the end in place of one per
  // setter. A value whose notification is not in the set stays as the button had it.
  if (n.Contains(fcpColor)) fill_color_ = fc->Color();
  if (n.Contains(fcpFrameColor)) frame_color_ = fc->FrameColor();
  if (n.Contains(fcpFocusColor)) focus_color_ = fc->FocusColor();
  if (n.Contains(fcpDisabledColor)) disabled_color_ = fc->DisabledColor();
  if (n.Contains(fcpReadOnlyColor)) read_only_color_ = fc->ReadOnlyColor();
  if (n.Contains(fcpReadOnlyColorOnFocus)) read_only_color_on_focus_ = fc->ReadOnlyColorOnFocus();
  if (n.Contains(fcpFrameHotTrack)) hot_track_style_ = fc->FrameHotTrack() ? THts::htsFrame : THts::htsInterior;
  // This has to follow the line above, which may just have changed the style it tests.
  if (n.Contains(fcpFrameHotColor) && hot_track_style_ == THts::htsFrame) SetHotTrackColor(fc->FrameHotColor());
  Invalidate();
}

PX_INVALIDATING_SETTER(TCvCustomGlyphButton, Alignment, TLeftRight, alignment_)
PX_INVALIDATING_SETTER(TCvCustomGlyphButton, FillColor, TColor, fill_color_)
PX_INVALIDATING_SETTER(TCvCustomGlyphButton, FocusColor, TColor, focus_color_)
PX_INVALIDATING_SETTER(TCvCustomGlyphButton, FrameColor, TColor, frame_color_)
PX_INVALIDATING_SETTER(TCvCustomGlyphButton, DisabledColor, TColor, disabled_color_)
PX_INVALIDATING_SETTER(TCvCustomGlyphButton, ReadOnly, bool, read_only_)
PX_INVALIDATING_SETTER(TCvCustomGlyphButton, ReadOnlyColor, TColor, read_only_color_)
PX_INVALIDATING_SETTER(TCvCustomGlyphButton, TransparentColor, TColor, transparent_color_)
PX_INVALIDATING_SETTER(TCvCustomGlyphButton, WinMaskColor, TColor, win_mask_color_)

void TCvCustomGlyphButton::ActionChange(TObject* Sender, bool CheckDefaults) {
  TCvCustomButton::ActionChange(Sender, CheckDefaults);
  // When only defaults are to be filled in, a button that is already checked keeps its state.
  // Otherwise the action's state is copied.
  if (auto* action = dynamic_cast<TCustomAction*>(Sender); action && (!CheckDefaults || !Checked()))
    SetChecked(action->Checked());
}

TControlActionLinkClass TCvCustomGlyphButton::GetActionLinkClass() {
  return ActionLinkClassOf<TCvCheckedActionLink>();
}

void TCvCheckedActionLink::AssignClient(TObject* AClient) {
  TWinControlActionLink::AssignClient(AClient);
  glyph_client_ = dynamic_cast<TCvCustomGlyphButton*>(AClient);
  // A link to another kind of control is refused here, because SetChecked later uses the glyph
  // button that is remembered.
  if (!glyph_client_) throw EInvalidCast("Invalid class typecast");
}

bool TCvCheckedActionLink::IsCheckedLinked() {
  // The link holds only while the button and the action agree. A button whose state was changed on
  // its own no longer follows the action.
  return TWinControlActionLink::IsCheckedLinked() && glyph_client_ &&
         glyph_client_->Checked() == CustomAction()->Checked();
}

void TCvCheckedActionLink::SetChecked(bool Value) {
  if (!IsCheckedLinked()) return;
  // A changed state normally ends in Click, which would run the action again from its own update.
  // The guard's destructor allows clicks again even if SetChecked throws.
  glyph_client_->SetClicksDisabled(true);
  struct Reset {
    TCvCustomGlyphButton* client;
    ~Reset() { client->SetClicksDisabled(false); }
  } reset{glyph_client_};
  glyph_client_->SetChecked(Value);
}

// True when the checked state comes from a linked action. The radio button then leaves Checked out
// of its stored properties.
bool CheckedFromAction(TControl* Control) {
  auto* link = dynamic_cast<TActionLink*>(Control->ActionLink());
  return link && link->IsCheckedLinked();
}

void TCvCustomGlyphButton::SetCustomGlyphs(TBitmap* Value) { custom_glyphs_->Assign(Value); }

void TCvCustomGlyphButton::StripChanged(TObject*) {
  // The version is part of GlyphKey. Without it a new strip of the same size would leave the old
  // glyph in the cache.
  ++strip_version_;
  // A strip with content switches the custom glyphs on, and an emptied one brings back the
  // built-in drawing.
  SetUseCustomGlyphs(!custom_glyphs_->Empty());
  background_stale_ = true;
  Invalidate();
}

void TCvCustomGlyphButton::SetUseCustomGlyphs(bool Value) {
  if (use_custom_glyphs_ == Value) return;
  use_custom_glyphs_ = Value;
  if (Value) {
    // The frames lie side by side and have equal widths. A radio button has 6 frames, so a strip
    // 78 wide gives glyphs 13 wide, and a check box with its 9 frames needs 117 for the same size.
    // A remainder of the division is dropped.
    glyph_width_ = custom_glyphs_->Width() / frame_count_;
    glyph_height_ = custom_glyphs_->Height();
  } else {
    glyph_width_ = glyph_height_ = 13;
  }
  Invalidate();
}

void TCvCustomGlyphButton::SetFrameController(TCvFrameController* Value) {
  // No test for an unchanged value: writing the same controller applies its frame anew.
  ChangeFrameController(this, frame_controller_, Value);
}

void TCvCustomGlyphButton::SetTransparent(bool Value) {
  // A transparent button shows what its parent paints and an opaque one its own colour, so the
  // captured background does not outlive the switch.
  background_stale_ = true;
  TCvCustomButton::SetTransparent(Value);
}

TRect TCvCustomGlyphButton::GlyphRect() {
  // The alignment names the caption's side, so taLeftJustify puts the glyph at the right edge. For
  // a button 100 by 21 and a glyph of 13, x is then 87, and y is 2 at the top, 4 in the centre and
  // 6 at the bottom.
  const int32_t x = alignment_ == taLeftJustify ? Width() - glyph_width_ : 0;
  int32_t y = 2;
  if (AlignmentVertical() == avCenter) y = (Height() - glyph_height_) / 2;
  else if (AlignmentVertical() == avBottom) y = Height() - glyph_height_ - 2;
  return TRect(x, y, x + glyph_width_, y + glyph_height_);
}

// The value goes into GlyphKey, so a changed state leads to a new glyph.
int64_t TCvRadioButton::GlyphValue() const { return checked_; }
int64_t TCvCustomCheckBox::GlyphValue() const { return static_cast<int64_t>(state_); }

int32_t TCvCustomGlyphButton::GlyphState() const {
  // The order is the priority: disabled hides pressed, and pressed hides hot. The numbers 0 to 3
  // are shared with BuildStripGlyph and the glyph painters, so they cannot be renumbered here
  // alone.
  if (!Enabled()) return 3;
  if (ShowPressed()) return 1;
  if (MouseOver()) return 2;
  return 0;
}

void TCvCustomGlyphButton::HotColors(TColor& Fill, TColor& Frame) const {
  if (HotTrackColorType() == htctActual) {
    Fill = MixColors(clWhite, HotTrackColor(), 190);
    Frame = HotTrackColor();
  } else {
    Fill = OppositeHueColor(HotTrackColor(), 180);
    // The frame is derived from the fill, so the fill must be set first.
    Frame = ShadeColor(Fill, 30);
  }
}

void TCvCustomGlyphButton::ExtractGlyphFrame(int32_t Index, TBitmap* Dest, int32_t Width, int32_t Height,
                                             TBitmap* Strip) {
  Dest->SetSize(Width, Height);
  TCanvas* c = Dest->Canvas();
  // A frame past the strip's edge copies only what lies inside; the rest shows the background.
  c->Brush()->SetColor(transparent_color_);
  c->FillRect(TRect(0, 0, Width, Height));
  const int64_t left = int64_t{Width} * Index;
  // Frame 7 of width 13 starts at 91. In a strip 100 wide, 9 columns are copied and the other 4
  // keep the transparent colour. A frame that starts past the edge gives 0 and copies nothing.
  const int32_t w = static_cast<int32_t>(std::clamp<int64_t>(Strip->Width() - left, 0, Width));
  const int32_t h = std::min(Height, Strip->Height());
  if (w <= 0 || h <= 0) return;
  // The casts cannot overflow: a width above zero means that left lies inside the strip.
  c->CopyRect(TRect(0, 0, w, h), Strip->Canvas(), TRect(static_cast<int32_t>(left), 0, static_cast<int32_t>(left) + w, h));
}

void TCvCustomGlyphButton::BuildStripGlyph(TBitmap* Bitmap, int32_t Normal, int32_t Step) {
  // The strip has no hot frames; pressed counts only while enabled.
  const int32_t state = GlyphState();
  // Normal is the frame of the checked state and Step the distance between the pressed and
  // disabled groups. A disabled checked radio button gives 1 + 2 * 2 = 5, and a pressed grayed
  // check box 2 + 3 = 5.
  const int32_t frame = Normal + (state == 3 ? 2 * Step : state == 1 ? Step : 0);
  TBitmap cell;
  ExtractGlyphFrame(frame, &cell, glyph_width_, glyph_height_, custom_glyphs_.get());
  Bitmap->Assign(&cell);
}

void TCvCustomGlyphButton::DrawGlyphImage(TCanvas* ACanvas) {
  // A null canvas means the button's own.
  if (!ACanvas) ACanvas = Canvas();
  const int32_t w = glyph_width_, h = glyph_height_;
  if (w <= 0 || h <= 0) return;
  const TRect at = GlyphRect();
  const TRect cell(0, 0, w, h);
  // The glyph is built again only when what it shows changed.
  const std::vector<int64_t> key = GlyphKey();
  if (!glyph_cache_ || key != glyph_key_) {
    glyph_cache_ = std::make_unique<TBitmap>();
    glyph_cache_->SetSize(w, h);
    BuildGlyph(glyph_cache_.get());
    glyph_key_ = key;
    // The finished picture was made from the old glyph, so it goes too.
    glyph_drawn_.reset();
  }
  TBitmap& glyph = *glyph_cache_;
  // This second cache holds the opaque glyph ready to draw. The mask colour is compared here
  // because GlyphKey does not contain it.
  if (!Transparent() && glyph_drawn_ && glyph_drawn_mask_ == win_mask_color_) {
    ACanvas->Draw(at.Left, at.Top, glyph_drawn_.get());
    return;
  }
  TBitmap composed;
  composed.SetSize(w, h);
  if (Transparent()) {
    // The pixels already on the canvas serve as the background, so the caller has to draw that
    // first, as Paint does. This is also why a transparent result is not kept.
    composed.Canvas()->CopyRect(cell, ACanvas, at);
    DrawTransparentBitmap(composed.Canvas(), &glyph, cell, cell, transparent_color_);
  } else {
    composed.Canvas()->Brush()->SetColor(Color());
    // BrushCopy replaces the pixels of the transparent colour with the brush colour, here the
    // button's own.
    composed.Canvas()->BrushCopy(cell, &glyph, cell, transparent_color_);
  }
  TBitmap final;
  final.SetSize(w, h);
  if (use_custom_glyphs_) {
    // A strip can mark the window area of its glyphs with the mask colour, which becomes the
    // system window colour here. Built-in glyphs skip this step, so a frame colour equal to the
    // mask is left alone.
    final.Canvas()->Brush()->SetColor(clWindow);
    final.Canvas()->BrushCopy(cell, &composed, cell, win_mask_color_);
  } else {
    final.Canvas()->CopyRect(cell, composed.Canvas(), cell);
  }
  if (Transparent()) FinishTransparentGlyph(&final);
  ACanvas->Draw(at.Left, at.Top, &final);
  if (!Transparent()) {
    glyph_drawn_ = std::make_unique<TBitmap>();
    glyph_drawn_->Assign(&final);
    glyph_drawn_mask_ = win_mask_color_;
  }
}

// The key holds what the glyph is built from. A new value that BuildGlyph reads must be added
// here, or the button goes on showing the old glyph after that value changes.
std::vector<int64_t> TCvCustomGlyphButton::GlyphKey() {
  TColor hotFill, hotFrame;
  HotColors(hotFill, hotFrame);
  return {GlyphValue(),       GlyphState(),       Focused(),         HotTrack(),
          static_cast<int64_t>(hot_track_style_), use_custom_glyphs_, static_cast<int64_t>(strip_version_),
          glyph_width_,       glyph_height_,      frame_color_,      HighlightColor(),
          fill_color_,        focus_color_,       disabled_color_,   hotFill,
          hotFrame,           Color(),            Transparent(),     transparent_color_,
          read_only_,         read_only_color_on_focus_, read_only_color_, DisplayIsFullColor};
}

void TCvCustomGlyphButton::CaptureBackground() {
  const TRect client(0, 0, Width(), Height());
  background_->SetSize(Width(), Height());
  if (Transparent()) {
    // What the parent paints under the button (as the erase does), not the window: a paint
    // without an erase before it leaves the last face there.
    PaintParentBackground(this, background_->Canvas(), false);
  } else {
    background_->Canvas()->Brush()->SetColor(Color());
    background_->Canvas()->FillRect(client);
  }
  // From here on Paint reuses the bitmap until a size, enabled, transparency, parent colour or
  // strip change, or an erase, marks it as stale.
  background_stale_ = false;
}

void TCvCustomGlyphButton::PaintNow() {
  // Paints at once without waiting for a paint message, so it needs a window that exists and is
  // showing.
  if (HandleAllocated() && Showing()) Paint();
}

void TCvCustomGlyphButton::Paint() {
  const int32_t W = Width(), H = Height();
  if (W <= 0 || H <= 0) return;
  // The off-screen picture is kept between paints.
  if (!off_) off_ = std::make_unique<TBitmap>();
  if (off_->Width() != W || off_->Height() != H) off_->SetSize(W, H);
  TCanvas* c = off_->Canvas();
  c->Font()->Assign(Font());
  c->Brush()->SetColor(Color());
  // The order matters from here on: the background comes first, since a transparent glyph blends
  // with it, then the glyph, the caption and the focus frame.
  if (background_stale_) CaptureBackground();
  const TRect client(0, 0, W, H);
  c->CopyRect(client, background_->Canvas(), client);
  DrawGlyphImage(c);
  TRect t = client;
  t.Inflate(-1, -1);
  const bool glyphRight = alignment_ == taLeftJustify;
  // The caption keeps clear of the glyph by 4 pixels. With a glyph 13 wide at the left, the text
  // starts at 1 + 13 + 4 = 18.
  if (glyphRight) t.Right -= glyph_width_ + 4;
  else t.Left += glyph_width_ + 4;
  DrawCaptionText(c, t, DT_WORDBREAK | DT_EXPANDTABS);
  t.Inflate(1, 1);
  const std::string caption = Caption();
  if (Focused() && !caption.empty()) {
    c->Font()->Assign(Font());
    // The focus frame follows the text, with 3 pixels to spare, but does not get wider than the
    // caption's area.
    const int32_t extent = std::min(t.Width(), c->TextWidth(Trim(caption)) + 3);
    t.Right = t.Left + extent;
    PaintFocusFrame(c, t);
  }
  // The finished picture reaches the screen in one copy, so no half-drawn state flickers.
  Canvas()->CopyRect(client, c, client);
}

void TCvCustomGlyphButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // Set before the inherited call, because the press may bring the focus, and the radio button's
  // WMSetFocus must already know that it came from the mouse.
  mouse_press_ = true;
  TCvCustomButton::MouseDown(Button, Shift, X, Y);
}

void TCvCustomGlyphButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCvCustomButton::MouseUp(Button, Shift, X, Y);
  // Cleared only after the inherited call, so code that runs during the release, such as the check
  // box's ActivateButton, can still ask about the mouse.
  mouse_press_ = false;
}

void TCvCustomGlyphButton::KeyPress(char16_t& Key) {
  if (tab_on_enter_ && Key == 13) {
    // The Enter key is swallowed and a Tab key press is posted in its place. Posting lets the
    // message loop treat it as a normal Tab after this key is done.
    Key = 0;
    PostMessage(Handle(), WM_KEYDOWN, VK_TAB, 0);
    return;
  }
  TCvCustomButton::KeyPress(Key);
}

void TCvCustomGlyphButton::WMEraseBkgnd(TWMEraseBkgnd& Message) {
  TCvCustomButton::WMEraseBkgnd(Message);
  // An erase can mean that the parent now looks different, so the next Paint captures the
  // background again.
  background_stale_ = true;
}

void TCvCustomGlyphButton::WMSize(TWMSize& Message) {
  TCvCustomButton::WMSize(Message);
  // The captured bitmap has the old size and no longer fits the button.
  background_stale_ = true;
}

void TCvCustomGlyphButton::CMEnabledChanged(TWMNoParams& Message) {
  TCvCustomButton::CMEnabledChanged(Message);
  background_stale_ = true;
  Invalidate();
}

void TCvCustomGlyphButton::CMParentColorChanged(TWMNoParams& Message) {
  TCvCustomButton::CMParentColorChanged(Message);
  background_stale_ = true;
  Invalidate();
}

// =============================================================================================
// TCvRadioButton

PX_CLASS_INFO(TCvRadioButton, TCvCustomGlyphButton, [](TPropertyBuilder<TCvRadioButton>& b) {
  using C = TCvRadioButton;
  b.Bool("Checked", &C::Checked, &C::SetChecked).Default(false).Stored([](C* c) { return !CheckedFromAction(c); });
  b.Redeclare("TabStop").Default(false);
})

TCvRadioButton::TCvRadioButton(TComponent* AOwner) : TCvCustomGlyphButton(AOwner) {
  SetAlignmentVertical(avTop);
  // Two values, unchecked and checked, times three looks: normal, pressed and disabled.
  SetFrameCount(6);
  SetTabStop(false);
}

void TCvRadioButton::SetChecked(bool Value) {
  if (checked_ == Value) return;
  checked_ = Value;
  // The tab stop follows the check, so the Tab key enters a group at its checked button.
  SetTabStop(Value);
  RefreshFace();
  if (!Value) return;
  if (TWinControl* parent = Parent()) {
    for (int32_t i = 0; i < parent->ControlCount(); ++i) {
      auto* other = dynamic_cast<TCvRadioButton*>(parent->Controls(i));
      // The buttons of one parent form a group. A sibling that is cleared returns before this loop
      // and before Click, so the calls do not run in circles and only the newly checked button
      // reports a click.
      if (other && other != this) other->SetChecked(false);
    }
  }
  if (!ClicksDisabled()) Click();
}

void TCvRadioButton::SetReadOnly(bool Value) {
  if (ReadOnly() == Value) return;
  // Set before the siblings are visited. Each of them visits the group in turn, and the test for
  // an unchanged value is what ends that recursion.
  TCvCustomGlyphButton::SetReadOnly(Value);
  RefreshFace();
  if (TWinControl* parent = Parent()) {
    for (int32_t i = 0; i < parent->ControlCount(); ++i) {
      auto* other = dynamic_cast<TCvRadioButton*>(parent->Controls(i));
      if (other && other != this) other->SetReadOnly(Value);
    }
  }
}

void TCvRadioButton::ActivateButton() {
  // A checked radio button stays checked when activated, and only checking a sibling or setting
  // Checked clears it.
  if (!checked_ && !ReadOnly()) SetChecked(true);
}

void TCvRadioButton::Dispatch(TMessage& Message) {
  if (Message.Msg == WM_LBUTTONDBLCLK) {
    // The message goes straight to TControl, past the button classes, so the second press of a
    // double click is not handled as another press.
    TControl::Dispatch(Message);
    DblClick();
    return;
  }
  TCvCustomGlyphButton::Dispatch(Message);
}

// Focus that arrives by the keyboard or from code checks the button, unless it is read-only.
void TCvRadioButton::WMSetFocus(TWMSetFocus& Message) {
  TCvCustomGlyphButton::WMSetFocus(Message);
  // Focus that a mouse press brings leaves the checking to the release.
  if (!MousePress() && !ReadOnly()) SetChecked(true);
}

void TCvRadioButton::CMDialogChar(TWMKey& Message) {
  if (IsAccel(Message.CharCode, Caption()) && CanFocus()) {
    // Taking the focus is enough here, since WMSetFocus then does the checking.
    SetFocus();
    Message.Result = 1;
    return;
  }
  TCvCustomGlyphButton::CMDialogChar(Message);
}

void TCvRadioButton::CMDialogKey(TWMKey& Message) {
  // A plain Down key acts as a click. With Shift, Ctrl or Alt held it goes on to the inherited
  // handling.
  if (Message.CharCode == VK_DOWN && KeyDataToShiftState(Message.KeyData).Empty() && CanFocus()) {
    if (!ClicksDisabled()) Click();
    Message.Result = 1;
    return;
  }
  TCvCustomGlyphButton::CMDialogKey(Message);
}

void TCvRadioButton::BuildGlyph(TBitmap* Bitmap) {
  TCanvas* c = Bitmap->Canvas();
  const TRect r(0, 0, GlyphWidth(), GlyphHeight());
  const int32_t state = GlyphState();
  if (UseCustomGlyphs()) {
    // Frames: unchecked 0 (pressed 2, disabled 4), checked 1 (3, 5).
    BuildStripGlyph(Bitmap, checked_ ? 1 : 0, 2);
    return;
  }
  if (HotTrack()) {
    TColor hotFill, hotFrame;
    HotColors(hotFill, hotFrame);
    PaintRadioGlyph(c, r, checked_, state, Focused(), HotTrackStyle(), FrameColor(), HighlightColor(), FillColor(),
                    FocusColor(), DisabledColor(), hotFill, hotFrame, Color(), Transparent(), TransparentColor(),
                    ReadOnly(), ReadOnlyColorOnFocus(), ReadOnlyColor());
    return;
  }
  // DFCS_TRANSPARENT leaves the area around the circle as it was, so it is filled with the colour
  // that DrawGlyphImage later replaces by the background.
  c->Brush()->SetColor(TransparentColor());
  c->FillRect(r);
  UINT flags = DFCS_BUTTONRADIO | DFCS_TRANSPARENT;
  if (checked_) flags |= DFCS_CHECKED;
  if (state == 1) flags |= DFCS_PUSHED;
  if (state == 3) flags |= DFCS_INACTIVE;
  TRect fr = r;
  DrawFrameControl(c->Handle(), fr, DFC_BUTTON, flags);
}

void TCvRadioButton::FinishTransparentGlyph(TBitmap* Bitmap) {
  // The outline's edge pixels that the transparent glyph left to the background, shaded toward
  // the frame colour over it.
  struct TPix {
    int32_t X, Y;
  };
  // The positions belong to the built-in 13 by 13 glyph and mirror each other around its centre:
  // 4, 0 pairs with 8, 0 and with 4, 12.
  static constexpr TPix kHalf[] = {{4, 0},  {8, 0},  {2, 1},  {10, 1}, {1, 2},  {11, 2},  {0, 4},  {12, 4},
                                   {0, 8},  {12, 8}, {1, 10}, {11, 10}, {2, 11}, {10, 11}, {4, 12}, {8, 12}};
  static constexpr TPix kLight[] = {{3, 0}, {9, 0}, {0, 3}, {12, 3}, {0, 9}, {12, 9}, {3, 12}, {9, 12}};
  TCanvas* c = Bitmap->Canvas();
  auto mix = [&](const TPix& p, uint8_t weight) {
    // A custom glyph may be smaller than 13 by 13, so positions outside it are skipped.
    if (p.X >= Bitmap->Width() || p.Y >= Bitmap->Height()) return;
    c->SetPixels(p.X, p.Y, MixColors(FrameColor(), c->Pixels(p.X, p.Y), weight));
  };
  for (const TPix& p : kHalf) mix(p, 128);
  for (const TPix& p : kLight) mix(p, 40);
}

// =============================================================================================
// TCvCustomCheckBox

PX_CLASS_INFO(TCvCustomCheckBox, TCvCustomGlyphButton, [](TPropertyBuilder<TCvCustomCheckBox>& b) {
  using C = TCvCustomCheckBox;
  b.Bool("AllowGrayed", &C::AllowGrayed, &C::SetAllowGrayed).Default(false);
  // Only State is stored, because Checked has no way to express the grayed value.
  b.Bool("Checked", &C::Checked, &C::SetChecked).Stored(false);
  b.Enum("State", TypeInfo_TCheckBoxState(), &C::State, &C::SetState).NoDefault();
})

PX_CLASS_INFO(TCvCheckBox, TCvCustomCheckBox)

TCvCustomCheckBox::TCvCustomCheckBox(TComponent* AOwner) : TCvCustomGlyphButton(AOwner) {
  SetAlignmentVertical(avTop);
  // Three values, unchecked, checked and grayed, times three looks: normal, pressed and disabled.
  SetFrameCount(9);
}

void TCvCustomCheckBox::SetState(TCheckBoxState Value) {
  if (state_ == Value) return;
  // The state is set before the click, so a click handler reads the new value.
  state_ = Value;
  RefreshFace();
  if (!ClicksDisabled()) Click();
}

void TCvCustomCheckBox::ActivateButton() {
  // This stops the mouse on a read-only box. KeyDown and KeyUp test ReadOnly themselves.
  if (MousePress() && ReadOnly()) return;
  switch (state_) {
    // With grayed allowed the cycle is unchecked, grayed, checked and back to unchecked. Without
    // it the box alternates, and one that was set to grayed from code still moves on to checked.
    case cbUnchecked: SetState(allow_grayed_ ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

void TCvCustomCheckBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCvCustomGlyphButton::KeyDown(Key, Shift);
  if (ReadOnly()) return;
  if (Key == VK_ESCAPE) {
    // Escape while the space bar is down cancels the toggle: the later release finds the flag
    // cleared and leaves the state alone.
    key_toggle_ = false;
    SetShowPressed(false);
    RefreshFace();
  } else if (Key == VK_SPACE) {
    key_toggle_ = true;
    SetShowPressed(true);
    RefreshFace();
  }
}

void TCvCustomCheckBox::KeyUp(uint16_t& Key, TShiftState Shift) {
  TCvCustomGlyphButton::KeyUp(Key, Shift);
  if (ReadOnly() || Key != VK_SPACE) return;
  // The pressed look ends before the toggle, so the face that SetState draws is already the
  // released one.
  SetShowPressed(false);
  if (key_toggle_) ActivateButton();
  RefreshFace();
}

void TCvCustomCheckBox::DoExit() {
  TCvCustomGlyphButton::DoExit();
  // If the focus leaves while the space bar is down, the release goes to another control, and the
  // box would otherwise keep its pressed look.
  SetShowPressed(false);
  RefreshFace();
}

void TCvCustomCheckBox::CMDialogChar(TWMKey& Message) {
  if (IsAccel(Message.CharCode, Caption()) && CanFocus()) {
    ::SetFocus(Handle());
    // The focus change can be refused or redirected, so the box toggles only if it really has the
    // focus.
    if (Focused()) {
      ActivateButton();
      RefreshFace();
    }
    Message.Result = 1;
    return;
  }
  TCvCustomGlyphButton::CMDialogChar(Message);
}

void TCvCustomCheckBox::BuildGlyph(TBitmap* Bitmap) {
  TCanvas* c = Bitmap->Canvas();
  const TRect r(0, 0, GlyphWidth(), GlyphHeight());
  const int32_t state = GlyphState();
  if (UseCustomGlyphs()) {
    // Frames: unchecked 0, checked 1, grayed 2; pressed +3, disabled +6.
    BuildStripGlyph(Bitmap, state_ == cbChecked ? 1 : state_ == cbGrayed ? 2 : 0, 3);
    return;
  }
  if (HotTrack()) {
    TColor hotFill, hotFrame;
    HotColors(hotFill, hotFrame);
    PaintCheckGlyph(c, r, state_, state, Focused(), HotTrackStyle(), FrameColor(), HighlightColor(), FillColor(),
                    FocusColor(), DisabledColor(), hotFill, hotFrame, ReadOnly(), ReadOnlyColorOnFocus(),
                    ReadOnlyColor());
    return;
  }
  UINT flags = DFCS_BUTTONCHECK;
  if (state_ == cbChecked) flags |= DFCS_CHECKED;
  // Windows draws the grayed mark from the three-state style together with the checked flag.
  // DFCS_BUTTONCHECK is zero, so adding the three-state bit to it does not mix two styles.
  if (state_ == cbGrayed) flags |= DFCS_CHECKED | DFCS_BUTTON3STATE;
  if (state == 1) flags |= DFCS_PUSHED;
  if (state == 3) flags |= DFCS_INACTIVE;
  TRect fr = r;
  DrawFrameControl(c->Handle(), fr, DFC_BUTTON, flags);
}

// Registration lets the form loader find these classes by name, so it must run before a form that
// contains them is loaded.
void CvRadChkRegisterClasses() {
  RegisterClass(TCvCheckBox::StaticClass());
  RegisterClass(TCvRadioButton::StaticClass());
}
