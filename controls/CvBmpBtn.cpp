// The bitmap button.
#include "controls/CvBmpBtn.h"

#include <algorithm>

#include "controls/CvControlsInternal.h"
#include "controls/CvGrafx.h"
#include "platform/forms/FormLoader.h"
#include "platform/forms/Forms.h"
#include "platform/gdi/WinGdi_text.h"

namespace {

// The down pattern all bitmap buttons share, and how many buttons live.
std::unique_ptr<TBitmap> g_down_pattern;
// Each constructor raises this and each destructor lowers it; at zero the shared pattern is freed,
// and the next latched paint that finds none builds it again.
int32_t g_button_count = 0;

// These are the values of state_, the look being drawn, while down_ is the lasting latch. The two
// can differ for a while: a disabled latched button has kDisabled with down_ still true, and Paint
// uses down_ to bring the look back.
constexpr uint8_t kUp = 0, kDisabled = 1, kPressed = 2, kLatched = 3;

// 8 x 8 in clBtnFace with white where the column's and the row's parity agree.
void CreateDownPattern() {
  g_down_pattern = std::make_unique<TBitmap>();
  g_down_pattern->SetSize(8, 8);
  TCanvas* c = g_down_pattern->Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(TRect(0, 0, 8, 8));
  // Row 0 gets white at x = 0, 2, 4, 6 and row 1 at x = 1, 3, 5, 7, so the 8 x 8 tile joins
  // without a seam when repeated.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = y % 2; x < 8; x += 2) c->SetPixels(x, y, clWhite);
}

// A null pointer and a bitmap without a picture both count as absent, so callers can pick a
// fallback with one test.
bool Present(TBitmap* B) { return B && !B->Empty(); }

}  // namespace

// The local static is built on the first call and lives to the end of the program, so callers can
// keep the pointer. The same holds for the two functions below.
PTypeInfo TypeInfo_TButtonBorder() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TButtonBorder", {"bbNone", "bbSingle", "bbButton"});
  return &info;
}

PTypeInfo TypeInfo_TBtnSize() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TBtnSize", {"bszNeither", "bszButtonToBitmap", "bszStretchToButton", "bszTileToButton"});
  return &info;
}

PTypeInfo TypeInfo_TButtonStyle() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TButtonStyle", {"bsAutoDetect", "bsWin31", "bsNew"});
  return &info;
}

// =============================================================================================
// TCvButtonBitmaps

PX_CLASS_INFO(TCvButtonBitmaps, TPersistent, [](TPropertyBuilder<TCvButtonBitmaps>& b) {
  using C = TCvButtonBitmaps;
  b.Object<TBitmap>("Up", &C::Up, &C::SetUp);
  b.Object<TBitmap>("UpAndFocused", &C::UpAndFocused, &C::SetUpAndFocused);
  b.Object<TBitmap>("Disabled", &C::Disabled, &C::SetDisabled);
  b.Object<TBitmap>("Down", &C::Down, &C::SetDown);
  b.Object<TBitmap>("StayDown", &C::StayDown, &C::SetStayDown);
  b.Object<TBitmap>("Hot", &C::Hot, &C::SetHot);
  b.Int("TransparentColor", &C::TransparentColor, &C::SetTransparentColor, TypeInfo_TColor()).NoDefault();
})

TCvButtonBitmaps::TCvButtonBitmaps()
    : up_(std::make_unique<TBitmap>()),
      up_and_focused_(std::make_unique<TBitmap>()),
      disabled_(std::make_unique<TBitmap>()),
      down_(std::make_unique<TBitmap>()),
      stay_down_(std::make_unique<TBitmap>()),
      hot_(std::make_unique<TBitmap>()) {
  // All six pictures report to one handler, so drawing into a bitmap in place reaches the owner
  // just as replacing it does.
  for (TBitmap* b : {up_.get(), up_and_focused_.get(), disabled_.get(), down_.get(), stay_down_.get(), hot_.get()})
    b->SetOnChange(TNotifyEvent(this, &TCvButtonBitmaps::BitmapChanged));
}

TCvButtonBitmaps::~TCvButtonBitmaps() = default;

void TCvButtonBitmaps::Assign(TPersistent* Source) {
  auto* s = dynamic_cast<TCvButtonBitmaps*>(Source);
  if (!s) {
    TPersistent::Assign(Source);
    return;
  }
  SetUp(s->Up());
  SetUpAndFocused(s->UpAndFocused());
  SetDisabled(s->Disabled());
  SetDown(s->Down());
  SetStayDown(s->StayDown());
  SetHot(s->Hot());
  SetTransparentColor(s->TransparentColor());
}

void TCvButtonBitmaps::SetTransparentColor(TColor Value) {
  if (transparent_color_ == Value) return;
  transparent_color_ = Value;
  BitmapChanged(this);
}

// The listener receives this object, not the bitmap that changed, so it cannot tell which picture
// was touched.
void TCvButtonBitmaps::BitmapChanged(TObject*) {
  if (on_change_) on_change_(this);
}

// =============================================================================================
// TCvBmpButton

PX_CLASS_INFO(TCvBmpButton, TCustomControl, [](TPropertyBuilder<TCvBmpButton>& b) {
  using C = TCvBmpButton;
  b.Enum("About", TypeInfo_TCvAboutInfo(), &C::About, &C::SetAbout).Stored(false);
  b.Bool("AllowAllUp", &C::AllowAllUp, &C::SetAllowAllUp).Default(false);
  b.Int("CaptionDownOffset", &C::CaptionDownOffset, &C::SetCaptionDownOffset).Default(1);
  b.Int("ModalResult", &C::ModalResult, &C::SetModalResult, TypeInfo_TModalResult()).Default(0);
  b.Int("GroupIndex", &C::GroupIndex, &C::SetGroupIndex).Default(0);
  b.Bool("Down", &C::Down, &C::SetDown).Default(false);
  b.Object<TCvButtonBitmaps>("Bitmaps", &C::Bitmaps, &C::SetBitmaps);
  b.Redeclare("Color").NoDefault().Stored(true);
  b.Enum("ButtonBorder", TypeInfo_TButtonBorder(), &C::ButtonBorder, &C::SetButtonBorder).Default(bbNone);
  b.Bool("ShowDownPattern", &C::ShowDownPattern, &C::SetShowDownPattern).Default(true);
  b.Bool("ShowFocus", &C::ShowFocus, &C::SetShowFocus).Default(true);
  b.Enum("ButtonSize", TypeInfo_TBtnSize(), &C::ButtonSize, &C::SetButtonSize).Default(bszButtonToBitmap);
  b.Enum("ButtonStyle", TypeInfo_TButtonStyle(), &C::ButtonStyle, &C::SetButtonStyle)
      .Default(TButtonStyle::bsAutoDetect);
  b.Enum("Layout", TypeInfo_TButtonLayout(), &C::Layout, &C::SetLayout).Default(blGlyphLeft);
  b.Int("Margin", &C::Margin, &C::SetMargin).Default(-1);
  b.Int("Spacing", &C::Spacing, &C::SetSpacing).Default(4);
  b.Event("OnMouseEnter", &C::OnMouseEnter, &C::SetOnMouseEnter);
  b.Event("OnMouseLeave", &C::OnMouseLeave, &C::SetOnMouseLeave);
  b.Redeclare("TabStop").Default(true);
  b.Redeclare("Width").Default(80);
  b.Redeclare("Height").Default(30);
})

TCvBmpButton::TCvBmpButton(TComponent* AOwner)
    : TCustomControl(AOwner), bitmaps_(std::make_unique<TCvButtonBitmaps>()) {
  // The size and tab stop set in this constructor repeat the defaults declared for Width, Height
  // and TabStop in the property list, so change them together.
  SetBounds(Left(), Top(), 80, 30);
  SetControlStyle(TControlStyle{csCaptureMouse, csOpaque, csDoubleClicks});
  bitmaps_->SetOnChange(TNotifyEvent(this, &TCvBmpButton::BitmapsChanged));
  SetColor(clBtnFace);
  SetParentFont(true);
  SetTabStop(true);
  ++g_button_count;
}

TCvBmpButton::~TCvBmpButton() {
  if (--g_button_count == 0) g_down_pattern.reset();
}

// Null until some latched button with ShowDownPattern has been painted, and null again once the
// last button is destroyed.
TBitmap* TCvBmpButton::DownPattern() { return g_down_pattern.get(); }

void TCvBmpButton::Loaded() {
  TCustomControl::Loaded();
  // AdjustToBitmap returns at once while the component is loading, so the fit to the picture is
  // made up for here. It has to follow the inherited call, which ends the loading state.
  AdjustToBitmap();
}

bool TCvBmpButton::NewStyle() const {
  return button_style_ == TButtonStyle::bsNew || (button_style_ == TButtonStyle::bsAutoDetect && NewStyleControls);
}

HPALETTE TCvBmpButton::GetPalette() { return bitmaps_->Up()->Palette(); }

void TCvBmpButton::RepaintNow() {
  if (HandleAllocated()) Repaint();
}

// ---------------------------------------------------------------------------------------------
// Writes

void TCvBmpButton::SetAllowAllUp(bool Value) {
  if (allow_all_up_ == Value) return;
  allow_all_up_ = Value;
  // The broadcast makes the other members of the group take over the same value, so that one
  // setting governs the whole group.
  UpdateGroup();
}

void TCvBmpButton::SetGroupIndex(int32_t Value) {
  if (group_index_ == Value) return;
  group_index_ = Value;
  // Joining a group announces this button there: if it is down, a member already down is released,
  // and the members adopt this button's AllowAllUp. With index 0 the call just sets the look to up
  // and leaves down_ alone, which is why the latch can be shown again later.
  UpdateGroup();
  // Out of a group the button shows up, and in one again its latch.
  if (group_index_ != 0 && down_ && state_ == kUp) state_ = kLatched;
  Invalidate();
}

// Border, size mode and style all enter into the size that AdjustToBitmap works out, so these
// three refit the button as well as repainting it.
PX_CHANGING_SETTER(TCvBmpButton, ButtonBorder, TButtonBorder, button_border_, AdjustToBitmap(); Invalidate())
PX_CHANGING_SETTER(TCvBmpButton, ButtonSize, TBtnSize, button_size_, AdjustToBitmap(); Invalidate())
PX_CHANGING_SETTER(TCvBmpButton, ButtonStyle, TButtonStyle, button_style_, AdjustToBitmap(); Invalidate())

PX_INVALIDATING_SETTER(TCvBmpButton, CaptionDownOffset, int32_t, caption_down_offset_)
PX_INVALIDATING_SETTER(TCvBmpButton, Layout, TButtonLayout, layout_)
PX_INVALIDATING_SETTER(TCvBmpButton, ShowDownPattern, bool, show_down_pattern_)
PX_INVALIDATING_SETTER(TCvBmpButton, ShowFocus, bool, show_focus_)
PX_INVALIDATING_SETTER(TCvBmpButton, Spacing, int32_t, spacing_)

void TCvBmpButton::SetMargin(int32_t Value) {
  // -1 asks ComputeLayout to work the margin out; anything lower is ignored and the old margin
  // stays.
  if (margin_ == Value || Value < -1) return;
  margin_ = Value;
  Invalidate();
}

void TCvBmpButton::SetDown(bool Value) {
  // A button outside a group cannot latch, so a request to go down is turned into a request to be
  // up.
  if (group_index_ == 0) Value = false;
  // A latched member cannot release itself without AllowAllUp.
  if (Value == down_ || (down_ && !allow_all_up_)) return;
  // down_ has to be set before UpdateGroup, because the members receiving the broadcast read
  // Down() from this button to decide whether to release themselves. Going up needs no broadcast,
  // since no other member has to change for it.
  down_ = Value;
  state_ = Value ? kLatched : kUp;
  Invalidate();
  if (Value) UpdateGroup();
}

void TCvBmpButton::UpdateGroup() {
  if (group_index_ != 0 && Parent()) {
    // The message carries the group index and this button's address. It goes through the parent,
    // so a group consists of buttons with the same index on the same parent. The receivers use the
    // address during the call and do not keep it.
    TMessage m{CM_CVBMPBUTTONPRESSED, static_cast<WPARAM>(group_index_), reinterpret_cast<LPARAM>(this), 0};
    Parent()->Broadcast(m);
  } else {
    state_ = kUp;
  }
}

void TCvBmpButton::AdjustToBitmap() {
  TBitmap* up = bitmaps_->Up();
  if (IsLoading(this) || button_size_ == bszNeither || !Present(up)) return;
  if (button_size_ == bszButtonToBitmap) {
    int32_t b = 0;
    if (button_border_ == bbSingle) b = 1;
    else if (button_border_ == bbButton) b = NewStyle() ? 2 : 3;
    // The border is added on both sides. A 32 x 32 picture gives 34 x 34 with bbSingle, 36 x 36
    // with bbButton in the new style and 38 x 38 in the old one. These widths match the insets
    // Paint takes off, so a change there must be repeated here.
    SetBounds(Left(), Top(), up->Width() + 2 * b, up->Height() + 2 * b);
  }
  Invalidate();
}

void TCvBmpButton::BitmapsChanged(TObject*) {
  if (button_size_ == bszButtonToBitmap) AdjustToBitmap();
  Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Input

uint8_t TCvBmpButton::PressStateAt(int32_t X, int32_t Y) {
  // The row just below the client area counts as inside.
  const bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y <= ClientHeight();
  // A latched button stays down wherever the pointer goes; an up one looks pressed while the
  // pointer is inside and up when it is dragged out.
  if (down_) return kLatched;
  return inside ? kPressed : kUp;
}

void TCvBmpButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // SetFocus delivers the focus message before it returns, so WMSetFocus has already updated
  // focused_ when the next line tests it. If the focus does not arrive, the press is dropped.
  if (Enabled() && !focused_ && IsWindowVisible(Handle())) ::SetFocus(Handle());
  if (Button != mbLeft || !Enabled() || !focused_) return;
  if (!down_) {
    state_ = kPressed;
    RepaintNow();
  }
  // Set for a latched button too, although its look does not change: without it MouseUp would
  // ignore the release and the button could be neither clicked nor raised.
  tracking_ = true;
}

void TCvBmpButton::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!tracking_) return;
  const uint8_t state = PressStateAt(X, Y);
  if (state == state_) return;
  state_ = state;
  RepaintNow();
}

void TCvBmpButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (!tracking_) return;
  tracking_ = false;
  // The release is judged as a move there: outside, an up member shows up again.
  const bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y <= ClientHeight();
  // Released inside, an up button gets kPressed here. Without a group, UpdateGroup then sets it
  // back to kUp and FinishPress repaints it; in a group, FinishPress latches it through SetDown.
  // Calling FinishPress before UpdateGroup would repaint an ungrouped button still pressed.
  state_ = PressStateAt(X, Y);
  UpdateGroup();
  FinishPress(inside);
}

void TCvBmpButton::FinishPress(bool Activate) {
  if (group_index_ == 0) {
    RepaintNow();
  } else if (Activate) {
    // Toggles the latch. When the button is down and AllowAllUp is false, SetDown refuses, so the
    // member stays latched, yet the click below still fires.
    SetDown(!down_);
  } else {
    if (down_) state_ = kLatched;
    RepaintNow();
  }
  // The click comes last, so an OnClick handler already sees the new value of Down.
  if (Activate) Click();
}

void TCvBmpButton::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // Return clicks at once with no pressed look and no change of the latch. Space shows the button
  // pressed and leaves the click to KeyUp. Key is tested after the inherited call, so a handler
  // that changes it there decides what happens here.
  if (Key == VK_RETURN) {
    Click();
  } else if (Key == VK_SPACE && Enabled()) {
    if (!down_) {
      state_ = kPressed;
      RepaintNow();
    }
    tracking_ = true;
  }
}

void TCvBmpButton::KeyUp(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyUp(Key, Shift);
  if (!tracking_) return;
  tracking_ = false;
  // The look goes up first, so an ungrouped button is repainted raised; a group member gets its
  // final look from SetDown. A key has no position to judge, so the press always counts as
  // activated.
  if (!down_) state_ = kUp;
  FinishPress(true);
}

void TCvBmpButton::Click() {
  // The modal result is passed on before the inherited Click, so it is already in place when
  // OnClick runs.
  SetParentModalResult(this, modal_result_);
  TCustomControl::Click();
}

void TCvBmpButton::Dispatch(TMessage& Message) {
  if (Message.Msg == CM_CVBMPBUTTONPRESSED) {
    auto* sender = reinterpret_cast<TCvBmpButton*>(Message.LParam);
    // The broadcast also reaches its sender, which must skip it: a button that has just latched
    // would otherwise release itself.
    if (static_cast<int32_t>(Message.WParam) != group_index_ || !sender || sender == this) return;
    if (sender->Down() && down_) {
      // The fields are written directly because SetDown would refuse to release a latched member
      // without AllowAllUp. Example: A is down and B is clicked; B sets its own down_ and
      // broadcasts, and A finds both down and goes up.
      down_ = false;
      state_ = kUp;
      Invalidate();
    }
    // Taken over from each message of the group, whether or not a member was released. Using the
    // setter here would start another broadcast.
    allow_all_up_ = sender->AllowAllUp();
    return;
  }
  TCustomControl::Dispatch(Message);
}

void TCvBmpButton::WMSetFocus(TWMSetFocus& Message) {
  TCustomControl::WMSetFocus(Message);
  focused_ = true;
  Invalidate();
}

void TCvBmpButton::WMKillFocus(TWMSetFocus& Message) {
  TCustomControl::WMKillFocus(Message);
  focused_ = false;
  Invalidate();
}

void TCvBmpButton::WMSize(TWMSize& Message) {
  TCustomControl::WMSize(Message);
  // With bszButtonToBitmap and an Up picture, a size set from outside is put back to the picture's
  // size. The second resize this causes computes the same bounds again, so it settles.
  AdjustToBitmap();
}

void TCvBmpButton::WMLButtonDblClk(TWMMouse& Message) {
  TCustomControl::WMLButtonDblClk(Message);
  if (down_) DblClick();
}

void TCvBmpButton::CMEnabledChanged(TWMNoParams& Message) {
  TCustomControl::CMEnabledChanged(Message);
  Invalidate();
}

void TCvBmpButton::CMFontChanged(TWMNoParams&) { Invalidate(); }
void TCvBmpButton::CMTextChanged(TWMNoParams&) { Invalidate(); }
void TCvBmpButton::CMSysColorChange(TWMNoParams&) { Invalidate(); }

void TCvBmpButton::CMDialogChar(TWMKey& Message) {
  if (IsAccel(Message.CharCode, Caption()) && Enabled()) {
    // An accelerator clicks without touching the latch, so a group member does not go down this
    // way. A result of 1 reports the character as handled.
    Click();
    Message.Result = 1;
    return;
  }
  TCustomControl::CMDialogChar(Message);
}

void TCvBmpButton::CMMouseEnter(TCMMouseEnterLeave& Message) {
  if (IsDesigning(this)) return;
  mouse_over_ = true;
  TCustomControl::CMMouseEnter(Message);
  if (on_mouse_enter_) on_mouse_enter_(this);
  // mouse_over_ affects nothing but the choice of the Hot picture, so without one there is nothing
  // to repaint.
  if (Present(bitmaps_->Hot())) Invalidate();
}

void TCvBmpButton::CMMouseLeave(TCMMouseEnterLeave& Message) {
  mouse_over_ = false;
  TCustomControl::CMMouseLeave(Message);
  if (on_mouse_leave_) on_mouse_leave_(this);
  if (Present(bitmaps_->Hot())) Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Painting

void TCvBmpButton::ComputeLayout(TRect& T, TRect& A, TBitmap* P) {
  // A comes in as the free area and T is pure output. On return T holds the caption's place and A
  // the picture's, but A is narrowed only under bszNeither with a picture present.
  const TPoint cs(A.Width(), A.Height());
  TPoint gs(0, 0);
  // In the other size modes the picture covers the whole area, so it takes no room of its own and
  // the caption is placed as if alone.
  if (Present(P) && button_size_ == bszNeither) gs = TPoint(P->Width(), P->Height());
  const std::string caption = Caption();
  T = TRect();
  if (!caption.empty()) {
    TCanvas* c = Canvas();
    c->Font()->Assign(Font());
    T = CanvasTextRect(c, caption, TRect(0, 0, cs.X, 0), DT_SINGLELINE);
  }
  const TPoint ts(T.Width(), T.Height());
  const bool horizontal = layout_ == blGlyphLeft || layout_ == blGlyphRight;
  TPoint gp, tp;
  if (horizontal) {
    gp.Y = cs.Y / 2 - gs.Y / 2;
    tp.Y = cs.Y / 2 - ts.Y / 2;
  } else {
    gp.X = cs.X / 2 - gs.X / 2;
    tp.X = cs.X / 2 - ts.X / 2;
  }
  // Along the layout axis.
  const int32_t L = horizontal ? cs.X : cs.Y;
  const int32_t G = horizontal ? gs.X : gs.Y;
  const int32_t Tl = horizontal ? ts.X : ts.Y;
  int32_t s = spacing_, m = margin_;
  // With just a caption or just a picture there is nothing to keep apart, and a leftover gap would
  // push the single item off centre.
  if (ts.X == 0 || gs.X == 0) s = 0;
  // With L = 100, G = 20 and Tl = 40: both at -1 share the free 40 as 13 and 13. Margin -1 with
  // spacing 4 gives 50 - 64 / 2 = 18, which centres the pair. Margin 10 with spacing -1 gives 35 -
  // 20 = 15, which centres the caption in the room left beside the picture.
  if (m == -1 && s == -1) {
    m = (L - (G + Tl)) / 3;
    s = m;
  } else if (m == -1) {
    m = L / 2 - (G + s + Tl) / 2;
  } else if (s == -1) {
    s = (L - m - G) / 2 - Tl / 2;
  }
  switch (layout_) {
    case blGlyphLeft:
      gp.X = m;
      tp.X = m + gs.X + s;
      break;
    case blGlyphRight:
      // The margin counts from the far edge here. With L = 100, margin 18, spacing 4, a picture of
      // 20 and a caption of 40, the picture starts at 62 and the caption at 18.
      gp.X = cs.X - m - gs.X;
      tp.X = gp.X - s - ts.X;
      break;
    case blGlyphTop:
      gp.Y = m;
      tp.Y = m + gs.Y + s;
      break;
    case blGlyphBottom:
      gp.Y = cs.Y - m - gs.Y;
      tp.Y = gp.Y - s - ts.Y;
      break;
  }
  // T must be moved before A is replaced below, since both offsets are relative to the original
  // corner of A.
  T.Offset(A.Left + tp.X, A.Top + tp.Y);
  if (gs.X != 0 && gs.Y != 0) A = Bounds(A.Left + gp.X, A.Top + gp.Y, gs.X, gs.Y);
}

void TCvBmpButton::MakeDisabledPicture(TBitmap* Result) {
  TBitmap* up = bitmaps_->Up();
  const int32_t W = up->Width(), H = up->Height();
  Result->SetSize(W, H);
  Result->SetPixelFormat(pf32bit);
  TBitmap source;
  // The work is done on a copy, so converting to 32 bits, which lets each pixel be read as one
  // word, leaves the Up picture and its format alone.
  source.Assign(up);
  source.SetPixelFormat(pf32bit);
  // The mask marks the pixels of its brush colour: black, or white in a monochrome picture.
  const uint32_t marked = up->Monochrome() ? 0xFFFFFF : 0;
  std::vector<uint8_t> mask(static_cast<size_t>(W) * H);
  for (int32_t y = 0; y < H; ++y) {
    const auto* row = static_cast<const uint32_t*>(source.ScanLine(y));
    // The top byte of the word is not colour and is masked off before comparing.
    for (int32_t x = 0; x < W; ++x) mask[static_cast<size_t>(y) * W + x] = (row[x] & 0xFFFFFF) == marked;
  }
  // Positions outside the picture count as unmarked, so the look-up at (x - 1, y - 1) needs no
  // special case in the first row and column.
  auto at = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < W && y < H && mask[static_cast<size_t>(y) * W + x]; };
  // On clBtnFace: a white copy of the shape one pixel down and right, then the shape in
  // clBtnShadow over it.
  const uint32_t face = static_cast<uint32_t>(ColorToRGB(clBtnFace)), shadow = static_cast<uint32_t>(ColorToRGB(clBtnShadow));
  // A TColor has red in its low byte while a 32-bit bitmap word has blue there, so the two are
  // swapped: 0x0000FF becomes 0xFF0000.
  auto bgr = [](uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint32_t*>(Result->ScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      uint32_t c = face;
      // The later test wins, so the shape covers its own highlight. A single marked pixel at (3,
      // 3) gives shadow at (3, 3), white at (4, 4) and the face colour everywhere else; unmarked
      // colours of the picture vanish.
      if (at(x - 1, y - 1)) c = 0xFFFFFF;
      if (at(x, y)) c = shadow;
      row[x] = bgr(c);
    }
  }
}

void TCvBmpButton::Paint() {
  const int32_t W = Width(), H = Height();
  if (W <= 0 || H <= 0) return;
  // The window keeps its own pixels and shows them when painting ends: the button draws on it
  // directly.
  TCanvas* c = Canvas();
  if (!Enabled() && !IsDesigning(this)) {
    // The disabled look is entered and left here in Paint, from Enabled. Dropping tracking_ means
    // that releasing a press begun before the button was disabled does not click. In the designer
    // a disabled button keeps its normal look.
    state_ = kDisabled;
    tracking_ = false;
  } else if (state_ == kDisabled) {
    // Enabled again: a latched member of a group still shows down.
    state_ = down_ ? kLatched : kUp;
  }
  const bool newStyle = NewStyle();
  const int32_t bw = newStyle ? 1 : 2;
  const TRect client(0, 0, W, H);
  TRect r = client;
  c->Brush()->SetColor(Color());
  switch (button_border_) {
    case bbNone:
      PaintParentBackground(this, c, false);
      if (IsDesigning(this)) {
        // In the designer a dotted outline marks the borderless button. The clear brush keeps
        // Rectangle from filling over the background just painted, and pen and brush are then put
        // back for the drawing below.
        c->Pen()->SetStyle(psDot);
        c->Brush()->SetStyle(bsClear);
        c->Rectangle(client);
        c->Pen()->SetStyle(psSolid);
        c->Brush()->SetStyle(bsSolid);
      }
      break;
    case bbSingle:
      c->FillRect(r);
      // FrameRect draws with the brush, so it turns black for the frame and returns to the
      // button's colour afterwards.
      c->Brush()->SetColor(clBlack);
      c->FrameRect(r);
      c->Brush()->SetColor(Color());
      r.Inflate(-1, -1);
      break;
    case bbButton:
      r = DrawButtonFace(c->Handle(), client, bw, button_style_, !newStyle, state_ == kPressed || state_ == kLatched,
                         focused_ && show_focus_);
      r.Inflate(-1, -1);
      break;
  }
  if (state_ == kLatched && show_down_pattern_) {
    if (!g_down_pattern) CreateDownPattern();
    if (button_border_ != bbNone) {
      const int32_t k = newStyle ? 2 : 1;
      // The pattern reaches back out over part of the inset. In the new style (bw 1, k 2) the left
      // and top edges move out by 1 and the right and bottom in by 1; in the old style (bw 2, k 1)
      // they move out by 2 and out by 1. It must precede the picture, which is drawn over it.
      FillWithPattern(c, TRect(r.Left - bw, r.Top - bw, r.Right - k + bw, r.Bottom - k + bw), g_down_pattern.get());
    }
  }
  // The picture of the state.
  TCvButtonBitmaps* b = bitmaps_.get();
  TBitmap* picture = nullptr;
  TBitmap generated;
  // Up is the base picture: without it Hot, Down and the others are not shown, and just a disabled
  // button with its own picture still draws one. It also guarantees that MakeDisabledPicture has
  // an Up picture to work from.
  if (Present(b->Up()) || (Present(b->Disabled()) && state_ == kDisabled)) {
    switch (state_) {
      case kDisabled:
        if (Present(b->Disabled())) {
          picture = b->Disabled();
        } else {
          MakeDisabledPicture(&generated);
          picture = &generated;
        }
        break;
      case kPressed: picture = Present(b->Down()) ? b->Down() : b->Up(); break;
      case kLatched:
        // A latched button without a StayDown picture falls back to Down and then to Up.
        picture = Present(b->StayDown()) ? b->StayDown() : Present(b->Down()) ? b->Down() : b->Up();
        break;
      default:
        // Hot takes precedence over the focused picture when both apply.
        if (mouse_over_ && Present(b->Hot())) picture = b->Hot();
        else if (focused_ && show_focus_ && Present(b->UpAndFocused())) picture = b->UpAndFocused();
        else picture = b->Up();
        break;
    }
  }
  TRect t;
  // From here on r is the picture's own rectangle under bszNeither and still the whole inner area
  // in the other modes.
  ComputeLayout(t, r, picture);
  if (picture) {
    const TColor transparent = b->TransparentColor();
    const TRect source(0, 0, picture->Width(), picture->Height());
    switch (button_size_) {
      case bszNeither: CopyTransparentRect(c, picture, r, source, transparent); break;
      case bszButtonToBitmap: {
        if (r.Left == 0 && r.Top == 0) {
          DrawTransparentBitmap(c, picture, r, source, transparent);
          break;
        }
        // Drawn at the area's place (the routine draws at its canvas's origin).
        TBitmap area;
        area.SetSize(r.Width(), r.Height());
        // What is already painted is copied in first, so the transparent parts of the picture show
        // the face or pattern beneath once the area is drawn back.
        area.Canvas()->CopyRect(TRect(0, 0, r.Width(), r.Height()), c, r);
        DrawTransparentBitmap(area.Canvas(), picture, TRect(0, 0, r.Width(), r.Height()), source, transparent);
        c->Draw(r.Left, r.Top, &area);
        break;
      }
      case bszStretchToButton: StretchTransparentBitmap(c, picture, r, transparent); break;
      case bszTileToButton: TileTransparentBitmap(c, picture, r, transparent); break;
    }
    c->SetCopyMode(cmSrcCopy);
  }
  const std::string caption = Caption();
  if (!caption.empty()) {
    c->Font()->Assign(Font());
    c->Brush()->SetStyle(bsClear);
    const UINT flags = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
    if (state_ == kDisabled) {
      // The white copy goes one pixel down and right and the grey text over it, the same engraved
      // look as the generated disabled picture. It uses a copy of t, which keeps its place.
      TRect shadow = t;
      shadow.Offset(1, 1);
      CanvasText(c, caption, shadow, flags, clWhite);
      CanvasText(c, caption, t, flags, clGray);
    } else {
      // This moves t itself, so the focus rectangle below follows the shifted caption.
      if (state_ == kPressed || state_ == kLatched) t.Offset(caption_down_offset_, caption_down_offset_);
      CanvasText(c, caption, t, flags, Font()->Color());
    }
    if (focused_ && show_focus_) {
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(clBtnFace);
      // The focus rectangle surrounds the caption with 2 pixels to spare, so a button without a
      // caption draws none here.
      t.Inflate(2, 2);
      c->DrawFocusRect(t);
    }
  }
}

void CvBmpBtnRegisterClasses() { RegisterClass(TCvBmpButton::StaticClass()); }
