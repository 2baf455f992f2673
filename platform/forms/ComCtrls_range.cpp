// The up-down and the track bar.
#include "platform/forms/ComCtrls_range.h"

#include <algorithm>
#include <cstdlib>

#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

// Implements two controls that let the user pick an integer from a range. The up-down steps its
// value by mouse, timer or arrow keys, all through Step, and can mirror it as text in an
// associated control whose window procedure it hooks for as long as the two are linked. The track
// bar maps positions to pixels with TrackStart and TrackLength, which painting, hit testing and
// dragging share, and sends user changes through UserMove, the place where its change event fires.
// In both, setting a property from code fires no event, and checks against the limits wait until
// loading is over.
PTypeInfo TypeInfo_TUDOrientation() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TUDOrientation", {"udHorizontal", "udVertical"});
  return &info;
}
PTypeInfo TypeInfo_TUDAlignButton() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TUDAlignButton", {"udLeft", "udRight"});
  return &info;
}
PTypeInfo TypeInfo_TTrackBarOrientation() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TTrackBarOrientation", {"trHorizontal", "trVertical"});
  return &info;
}
PTypeInfo TypeInfo_TTickMark() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TTickMark", {"tmBottomRight", "tmTopLeft", "tmBoth"});
  return &info;
}
// The type information carries the name TTickStyle, which differs from the C++ type name.
PTypeInfo TypeInfo_TTrackBarTickStyle() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TTickStyle", {"tsNone", "tsAuto", "tsManual"});
  return &info;
}

// =============================================================================================
// TCustomUpDown

PX_CLASS_INFO(TCustomUpDown, TCustomControl)
PX_CLASS_INFO(TUpDown, TCustomUpDown, [](TPropertyBuilder<TUpDown>& b) {
  b.Enum("AlignButton", TypeInfo_TUDAlignButton(), &TUpDown::AlignButton, &TUpDown::SetAlignButton)
      .Default(udRight);
  b.Bool("ArrowKeys", &TUpDown::ArrowKeys, &TUpDown::SetArrowKeys).Default(true);
  b.Object<TWinControl>("Associate", &TUpDown::Associate, &TUpDown::SetAssociate);
  b.Int("Increment", &TUpDown::Increment, &TUpDown::SetIncrement).Default(1);
  b.Int("Min", &TUpDown::Min, &TUpDown::SetMin).Default(0);
  b.Int("Max", &TUpDown::Max, &TUpDown::SetMax).Default(100);
  b.Enum("Orientation", TypeInfo_TUDOrientation(), &TUpDown::Orientation, &TUpDown::SetOrientation)
      .Default(udVertical);
  b.Int("Position", &TUpDown::Position, &TUpDown::SetPosition).Default(0);
  b.Bool("Thousands", &TUpDown::Thousands, &TUpDown::SetThousands).Default(true);
  b.Bool("Wrap", &TUpDown::Wrap, &TUpDown::SetWrap).Default(false);
  b.Event("OnChanging", &TUpDown::OnChanging, &TUpDown::SetOnChanging);
  b.Event("OnClick", &TUpDown::OnClick, &TUpDown::SetOnClick);
})

TCustomUpDown::TCustomUpDown(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(Left(), Top(), 17, 25);
  // Step fires OnClick itself and passes the button along, so the general click handling is
  // switched off.
  SetControlStyle(ControlStyle() - TControlStyle{csClickEvents, csDoubleClicks});
  SetParentColor(false);
  SetColor(clBtnFace);
}

// The hook installed in the associated control captures this object, so it has to be taken out
// before the object goes away.
TCustomUpDown::~TCustomUpDown() { UnhookAssociate(); }

// Min may be larger than Max. Both are kept as given and the range then runs downwards, which is
// why the code sorts them into lo and hi wherever it compares.
void TCustomUpDown::SetMin(int32_t Value) {
  min_ = Value;
  if (!ComponentState().Contains(csLoading)) SetPosition(position_);
  Invalidate();
}

void TCustomUpDown::SetMax(int32_t Value) {
  max_ = Value;
  if (!ComponentState().Contains(csLoading)) SetPosition(position_);
  Invalidate();
}

// The text of the associated control wins over position_ as long as it is a whole number within
// the limits. "1,250" reads as 1250, while "12a", an empty text or a number out of range falls
// back to position_.
int32_t TCustomUpDown::Position() const {
  if (!associate_) return position_;
  // The edit may hold a number the user typed: digits with an optional sign and separators.
  std::string digits;
  for (char c : associate_->Text())
    if (c != ',' && c != ' ') digits.push_back(c);
  // Eleven characters are enough for "-2147483648", the longest 32-bit value, and keep strtoll far
  // from overflowing.
  if (digits.empty() || digits.size() > 11) return position_;
  char* end = nullptr;
  const long long v = std::strtoll(digits.c_str(), &end, 10);
  // A text such as "12a" or a lone "-" leaves end before the terminator, so it is not taken as a
  // number.
  if (*end != '\0') return position_;
  const int32_t lo = std::min(min_, max_), hi = std::max(min_, max_);
  if (v < lo || v > hi) return position_;
  return static_cast<int32_t>(v);
}

void TCustomUpDown::SetPosition(int32_t Value) {
  const int32_t lo = std::min(min_, max_), hi = std::max(min_, max_);
  // During loading the limits may not have been read yet, so the value is stored as it comes and
  // Loaded clamps it.
  position_ = ComponentState().Contains(csLoading) ? Value : std::clamp(Value, lo, hi);
  ShowPosition();
}

void TCustomUpDown::SetThousands(bool Value) {
  thousands_ = Value;
  ShowPosition();
}

void TCustomUpDown::SetOrientation(TUDOrientation Value) {
  if (orientation_ == Value) return;
  orientation_ = Value;
  Invalidate();
}

void TCustomUpDown::SetAlignButton(TUDAlignButton Value) {
  if (align_button_ == Value) return;
  align_button_ = Value;
  PlaceBeside();
}

std::string TCustomUpDown::FormatPosition(int32_t Value) const {
  // Widening before llabs lets the lowest 32-bit value have a positive counterpart.
  std::string digits = std::to_string(std::llabs(static_cast<long long>(Value)));
  if (thousands_)
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  return Value < 0 ? "-" + digits : digits;
}

void TCustomUpDown::ShowPosition() {
  if (!associate_ || ComponentState().Contains(csLoading)) return;
  const std::string text = FormatPosition(position_);
  // Comparing first keeps an unchanged number from setting the text again.
  if (associate_->Text() != text) associate_->SetText(text);
}

void TCustomUpDown::SetAssociate(TWinControl* Value) {
  if (Value == this) Value = nullptr;
  if (associate_ == Value) return;
  // This has to run while associate_ still points to the old control, since it gives that control
  // its own window procedure back.
  UnhookAssociate();
  if (associate_) associate_->RemoveFreeNotification(this);
  associate_ = Value;
  if (!associate_) return;
  // Asks to be told when the control is destroyed, so that Notification can drop the pointer.
  associate_->FreeNotification(this);
  HookAssociate();
  if (ComponentState().Contains(csLoading)) return;
  PlaceBeside();
  ShowPosition();
}

void TCustomUpDown::PlaceBeside() {
  // Both rectangles are in the parent's coordinates, so the placement makes sense only when the
  // two controls share a parent.
  if (!associate_ || associate_->Parent() != Parent() || !Parent()) return;
  const TRect r = associate_->BoundsRect();
  const int32_t w = Width();
  // The control gives up our width on its aligned side.
  const int32_t rest = std::max(0, r.Width() - w);
  if (align_button_ == udRight) {
    associate_->SetBounds(r.Left, r.Top, rest, r.Height());
    SetBounds(r.Left + rest, r.Top, w, r.Height());
  } else {
    associate_->SetBounds(r.Left + w, r.Top, rest, r.Height());
    SetBounds(r.Left, r.Top, w, r.Height());
  }
}

void TCustomUpDown::Loaded() {
  // The inherited call comes first because ShowPosition does nothing while csLoading is set.
  TCustomControl::Loaded();
  const int32_t lo = std::min(min_, max_), hi = std::max(min_, max_);
  position_ = std::clamp(position_, lo, hi);
  PlaceBeside();
  ShowPosition();
}

void TCustomUpDown::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == associate_) {
    associate_ = nullptr;
    // The control is going away, so nothing is restored. The saved procedure must still be
    // cleared, or HookAssociate would take the next control for one already hooked.
    associate_proc_ = nullptr;
  }
}

// Returns a TUDBtnType as an int so that -1 can stand for a key that does not step.
int TCustomUpDown::ArrowStep(uint16_t Key) const {
  if (Key == VK_UP || Key == VK_RIGHT) return static_cast<int>(btNext);
  if (Key == VK_DOWN || Key == VK_LEFT) return static_cast<int>(btPrev);
  return -1;
}

void TCustomUpDown::HookAssociate() {
  // A saved procedure doubles as the sign that the hook is in place. Hooking twice would save our
  // own handler as the original and make it call itself without end.
  if (!associate_ || associate_proc_) return;
  associate_proc_ = associate_->WindowProc();
  associate_->SetWindowProc([this](TMessage& Message) {
    // Up and Down in the associated control step the up-down (Left and Right keep moving the
    // caret there).
    if (Message.Msg == WM_KEYDOWN && arrow_keys_ && Enabled() &&
        (Message.WParam == VK_UP || Message.WParam == VK_DOWN)) {
      Step(Message.WParam == VK_UP ? btNext : btPrev);
      Message.Result = 0;
      return;
    }
    associate_proc_(Message);
  });
}

void TCustomUpDown::UnhookAssociate() {
  if (!associate_ || !associate_proc_) return;
  associate_->SetWindowProc(std::move(associate_proc_));
  // A moved-from function object has an unspecified state, so it is emptied explicitly for the
  // test in HookAssociate.
  associate_proc_ = nullptr;
}

void TCustomUpDown::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const int step = ArrowStep(Key);
  if (step < 0 || !arrow_keys_ || !Enabled()) return;
  Step(static_cast<TUDBtnType>(step));
  // Zero marks the key as handled.
  Key = 0;
}

// Every step by mouse, repeat timer or key ends up here. OnChanging can refuse it before anything
// changes; OnClick comes last, when position and text are up to date, and also fires when the
// value stayed at a limit.
void TCustomUpDown::Step(TUDBtnType Button) {
  bool allow = true;
  if (on_changing_) on_changing_(this, allow);
  if (!allow) return;
  const int32_t current = Position();
  // btNext moves from Min towards Max.
  const int64_t dir = (max_ >= min_ ? 1 : -1) * (Button == btNext ? 1 : -1);
  // The 64-bit sum cannot overflow near the ends of the 32-bit range.
  int64_t next = current + dir * increment_;
  const int32_t lo = std::min(min_, max_), hi = std::max(min_, max_);
  // Wrapping lands on the opposite limit and drops the excess: in 0..100, 98 plus 5 gives 0.
  if (next > hi) next = wrap_ ? lo : hi;
  if (next < lo) next = wrap_ ? hi : lo;
  position_ = static_cast<int32_t>(next);
  ShowPosition();
  if (on_click_) on_click_(this, Button);
}

// The split must match the halves drawn in Paint: at height 25, rows 0 to 11 are the upper button.
// Points outside the control are not rejected, so MouseMove checks the bounds first.
TUDBtnType TCustomUpDown::ButtonAt(int32_t X, int32_t Y) const {
  // Up (or right) is next.
  if (orientation_ == udVertical) return Y < Height() / 2 ? btNext : btPrev;
  return X >= Width() / 2 ? btNext : btPrev;
}

void TCustomUpDown::Paint() {
  HDC dc = Canvas()->Handle();
  const TRect c = ClientRect();
  TRect first, second;  // up and down, or left and right
  if (orientation_ == udVertical) {
    first = TRect(c.Left, c.Top, c.Right, c.Top + c.Height() / 2);
    second = TRect(c.Left, first.Bottom, c.Right, c.Bottom);
  } else {
    first = TRect(c.Left, c.Top, c.Left + c.Width() / 2, c.Bottom);
    second = TRect(first.Right, c.Top, c.Right, c.Bottom);
  }
  const UINT inactive = Enabled() ? 0 : DFCS_INACTIVE;
  const bool vertical = orientation_ == udVertical;
  const TUDBtnType firstButton = vertical ? btNext : btPrev;
  const TUDBtnType secondButton = vertical ? btPrev : btNext;
  DrawFrameControl(dc, first, DFC_SCROLL,
                   (vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | inactive |
                       (over_pressed_ && pressed_ == static_cast<int>(firstButton) ? DFCS_PUSHED : 0));
  DrawFrameControl(dc, second, DFC_SCROLL,
                   (vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | inactive |
                       (over_pressed_ && pressed_ == static_cast<int>(secondButton) ? DFCS_PUSHED : 0));
}

void TCustomUpDown::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  const TUDBtnType b = ButtonAt(X, Y);
  pressed_ = static_cast<int>(b);
  over_pressed_ = true;
  Invalidate();
  Step(b);
  // Held down, the button repeats: first after a pause, then quickly.
  if (!repeat_) {
    // Created at the first press and reused later; the up-down owns it.
    repeat_ = new TTimer(this);
    repeat_->SetOnTimer(TNotifyEvent([this](TObject*) { RepeatTick(); }));
  }
  repeat_->SetEnabled(false);
  // RepeatTick leaves the short interval behind, so each press sets the long first delay again.
  repeat_->SetInterval(kRepeatDelay);
  // Step runs event handlers, and the button may have been released meanwhile. In that case
  // pressed_ is -1 and the timer stays off.
  repeat_->SetEnabled(pressed_ >= 0);
}

void TCustomUpDown::RepeatTick() {
  if (pressed_ < 0) return StopRepeat();
  // The first tick switches from the long delay to the short interval; later ticks leave the timer
  // alone.
  if (repeat_->Interval() != kRepeatInterval) repeat_->SetInterval(kRepeatInterval);
  // Only while the pointer stays over the held button.
  if (over_pressed_ && Enabled()) Step(static_cast<TUDBtnType>(pressed_));
}

void TCustomUpDown::StopRepeat() {
  if (repeat_) repeat_->SetEnabled(false);
}

void TCustomUpDown::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (pressed_ < 0) return;
  const bool over = X >= 0 && Y >= 0 && X < Width() && Y < Height() && static_cast<int>(ButtonAt(X, Y)) == pressed_;
  if (over == over_pressed_) return;
  // The timer keeps running while the pointer is away, so the repeat pauses and goes on when the
  // pointer returns.
  over_pressed_ = over;
  Invalidate();
}

void TCustomUpDown::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  StopRepeat();
  if (pressed_ < 0) return;
  pressed_ = -1;
  over_pressed_ = false;
  Invalidate();
}

// =============================================================================================
// TTrackBar

namespace {

// The ThumbLength property is the other dimension, across the channel.
constexpr int32_t kThumbLength = 11;  // along the channel
constexpr int32_t kMargin = 8;        // from the ends of the control to the channel

}  // namespace

PX_CLASS_INFO(TTrackBar, TCustomControl, [](TPropertyBuilder<TTrackBar>& b) {
  b.Int("Frequency", &TTrackBar::Frequency, &TTrackBar::SetFrequency).Default(1);
  b.Int("LineSize", &TTrackBar::LineSize, &TTrackBar::SetLineSize).Default(1);
  b.Int("Max", &TTrackBar::Max, &TTrackBar::SetMax).Default(10);
  b.Int("Min", &TTrackBar::Min, &TTrackBar::SetMin).Default(0);
  b.Enum("Orientation", TypeInfo_TTrackBarOrientation(), &TTrackBar::Orientation, &TTrackBar::SetOrientation)
      .Default(trHorizontal);
  b.Int("PageSize", &TTrackBar::PageSize, &TTrackBar::SetPageSize).Default(2);
  b.Int("Position", &TTrackBar::Position, &TTrackBar::SetPosition).Default(0);
  // Matches the constructor, which turns TabStop on.
  b.Redeclare("TabStop").Default(true);
  b.Int("ThumbLength", &TTrackBar::ThumbLength, &TTrackBar::SetThumbLength).Default(21);
  b.Enum("TickMarks", TypeInfo_TTickMark(), &TTrackBar::TickMarks, &TTrackBar::SetTickMarks).Default(tmBottomRight);
  b.Enum("TickStyle", TypeInfo_TTrackBarTickStyle(), &TTrackBar::TickStyle, &TTrackBar::SetTickStyle).Default(tsAuto);
  b.Event("OnChange", &TTrackBar::OnChange, &TTrackBar::SetOnChange);
})

TTrackBar::TTrackBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(Left(), Top(), 150, 45);
  SetTabStop(true);
  SetParentColor(false);
  SetColor(clBtnFace);
}

TTrackBar::~TTrackBar() = default;

void TTrackBar::SetMin(int32_t Value) {
  min_ = Value;
  if (max_ < min_ && !ComponentState().Contains(csLoading)) max_ = min_;
  SetPosition(position_);
  Invalidate();
}

void TTrackBar::SetMax(int32_t Value) {
  max_ = Value;
  if (min_ > max_ && !ComponentState().Contains(csLoading)) min_ = max_;
  SetPosition(position_);
  Invalidate();
}

// Fires no OnChange; moves made by the user go through UserMove instead.
void TTrackBar::SetPosition(int32_t Value) {
  if (!ComponentState().Contains(csLoading)) Value = std::clamp(Value, min_, std::max(min_, max_));
  if (position_ == Value) return;
  position_ = Value;
  Invalidate();
}

void TTrackBar::SetThumbLength(int32_t Value) {
  thumb_length_ = std::max(4, Value);
  Invalidate();
}

void TTrackBar::SetFrequency(int32_t Value) {
  // Paint advances its tick loop by this value, so zero would never end it.
  frequency_ = std::max(1, Value);
  Invalidate();
}

void TTrackBar::SetOrientation(TTrackBarOrientation Value) {
  if (orientation_ == Value) return;
  orientation_ = Value;
  if (!ComponentState().Contains(csLoading)) SetBounds(Left(), Top(), Height(), Width());
  Invalidate();
}

void TTrackBar::SetTickMarks(TTickMark Value) {
  tick_marks_ = Value;
  Invalidate();
}

void TTrackBar::SetTickStyle(TTrackBarTickStyle Value) {
  tick_style_ = Value;
  Invalidate();
}

// The centre of the thumb at Min: 8 + 5 = 13.
int32_t TTrackBar::TrackStart() const { return kMargin + kThumbLength / 2; }

int32_t TTrackBar::TrackLength() const {
  const int32_t along = orientation_ == trHorizontal ? Width() : Height();
  // A bar 150 long leaves 150 - 16 - 11 = 123 pixels of travel. The thumb's centre runs from 13 to
  // 136, so its edges just reach the ends of the channel.
  return std::max(0, along - 2 * kMargin - kThumbLength);
}

TRect TTrackBar::ChannelRect() const {
  // The thumb sits at the top (left) with ticks beside it; the channel runs through its middle.
  const int32_t across = tick_marks_ == tmTopLeft ? 4 + thumb_length_ / 2 + 4 : thumb_length_ / 2 + 4;
  const int32_t along = orientation_ == trHorizontal ? Width() : Height();
  if (orientation_ == trHorizontal) return TRect(kMargin, across - 2, std::max(kMargin, along - kMargin), across + 2);
  return TRect(across - 2, kMargin, across + 2, std::max(kMargin, along - kMargin));
}

TRect TTrackBar::ThumbRect() const {
  const int32_t range = max_ - min_;
  // Position 5 of 0..10 over 123 pixels gives an offset of 61 and a centre at 74. An empty range
  // keeps the thumb at the start.
  const int32_t offset = range > 0 ? static_cast<int32_t>(static_cast<int64_t>(position_ - min_) * TrackLength() / range) : 0;
  const int32_t centre = TrackStart() + offset;
  const TRect ch = ChannelRect();
  if (orientation_ == trHorizontal) {
    const int32_t mid = (ch.Top + ch.Bottom) / 2;
    return TRect(centre - kThumbLength / 2, mid - thumb_length_ / 2, centre - kThumbLength / 2 + kThumbLength,
                 mid - thumb_length_ / 2 + thumb_length_);
  }
  const int32_t mid = (ch.Left + ch.Right) / 2;
  return TRect(mid - thumb_length_ / 2, centre - kThumbLength / 2, mid - thumb_length_ / 2 + thumb_length_,
               centre - kThumbLength / 2 + kThumbLength);
}

int32_t TTrackBar::PositionAt(int32_t X, int32_t Y) const {
  const int32_t along = (orientation_ == trHorizontal ? X : Y) - TrackStart();
  const int32_t len = TrackLength();
  if (len <= 0 || max_ <= min_) return min_;
  // The inverse of ThumbRect. Half of len is added to round to the nearest position: an offset of
  // 61 gives (610 + 61) / 123 = 5, where plain division would give 4. Clamping keeps a drag beyond
  // either end at the limit.
  const int64_t v = min_ + (static_cast<int64_t>(std::clamp(along, 0, len)) * (max_ - min_) + len / 2) / len;
  return static_cast<int32_t>(v);
}

// Callers may pass values beyond the limits. OnChange fires only when the clamped value differs,
// and after it is stored, so the handler reads the new position.
void TTrackBar::UserMove(int32_t Value) {
  Value = std::clamp(Value, min_, std::max(min_, max_));
  if (Value == position_) return;
  position_ = Value;
  Invalidate();
  if (on_change_) on_change_(this);
}

void TTrackBar::Paint() {
  TCanvas* c = Canvas();
  HDC dc = c->Handle();
  c->Brush()->SetColor(Color());
  c->Brush()->SetStyle(bsSolid);
  c->FillRect(ClientRect());
  TRect ch = ChannelRect();
  DrawEdge(dc, ch, EDGE_SUNKEN, BF_RECT);
  // Ticks: every Frequency positions and at both ends, below (right of) the thumb.
  if (tick_style_ == tsAuto && max_ > min_ && TrackLength() > 0) {
    // Only its extent across the channel is used, which does not depend on the position.
    const TRect thumb0 = ThumbRect();
    c->Pen()->SetColor(clBtnText);
    c->Pen()->SetStyle(psSolid);
    auto tick = [&](int32_t pos) {
      // The same scaling as in ThumbRect, so each tick lines up with the thumb's centre at that
      // position.
      const int32_t at =
          TrackStart() + static_cast<int32_t>(static_cast<int64_t>(pos - min_) * TrackLength() / (max_ - min_));
      auto mark = [&](int32_t from) {
        if (orientation_ == trHorizontal) {
          c->MoveTo(at, from);
          c->LineTo(at, from + 3);
        } else {
          c->MoveTo(from, at);
          c->LineTo(from + 3, at);
        }
      };
      const int32_t below = (orientation_ == trHorizontal ? thumb0.Bottom : thumb0.Right) + 2;
      const int32_t above = (orientation_ == trHorizontal ? thumb0.Top : thumb0.Left) - 5;
      if (tick_marks_ != tmTopLeft) mark(below);
      if (tick_marks_ != tmBottomRight) mark(above);
    };
    // The 64-bit counter can pass a Max close to the 32-bit limit without wrapping round.
    for (int64_t p = min_; p <= max_; p += frequency_) tick(static_cast<int32_t>(p));
    // Frequency may step over Max: 0..10 at 3 marks 0, 3, 6 and 9, and this adds 10.
    tick(max_);
  }
  TRect thumb = ThumbRect();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(thumb);
  DrawEdge(dc, thumb, EDGE_RAISED, BF_RECT);
  if (GetFocus() == Handle()) {
    c->Refresh();
    DrawFocusRect(dc, ClientRect());
  }
}

void TTrackBar::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  if (CanFocus() && GetFocus() != Handle()) SetFocus();
  const TRect thumb = ThumbRect();
  if (thumb.Contains(TPoint(X, Y))) {
    // The distance from the thumb's centre is not kept, so the first movement centres the thumb on
    // the pointer.
    dragging_ = true;
    return;
  }
  // A click beside the thumb pages towards the pointer.
  const int32_t at = orientation_ == trHorizontal ? X : Y;
  const int32_t centre = orientation_ == trHorizontal ? (thumb.Left + thumb.Right) / 2 : (thumb.Top + thumb.Bottom) / 2;
  // UserMove clamps, so a page near an end stops at the limit.
  UserMove(position_ + (at < centre ? -page_size_ : page_size_));
}

void TTrackBar::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (dragging_) UserMove(PositionAt(X, Y));
}

void TTrackBar::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (dragging_) {
    UserMove(PositionAt(X, Y));
    dragging_ = false;
  }
}

void TTrackBar::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  switch (Key) {
    case VK_LEFT:
    // Min is at the top of a vertical bar, so Up lowers the position and moves the thumb upwards.
    case VK_UP: UserMove(position_ - line_size_); break;
    case VK_RIGHT:
    case VK_DOWN: UserMove(position_ + line_size_); break;
    case VK_PRIOR: UserMove(position_ - page_size_); break;
    case VK_NEXT: UserMove(position_ + page_size_); break;
    case VK_HOME: UserMove(min_); break;
    case VK_END: UserMove(max_); break;
    // Leaves Key as it is, so keys not used here stay available to others.
    default: return;
  }
  Key = 0;
}

// Without this a dialog would use the arrow keys to move between controls, and KeyDown would not
// see them.
void TTrackBar::WMGetDlgCode(TWMGetDlgCode& Message) { Message.Result = DLGC_WANTARROWS; }

void TTrackBar::WMSetFocus(TWMSetFocus& Message) {
  TCustomControl::WMSetFocus(Message);
  // Paint draws the focus rectangle only while the control has the focus, so gaining or losing it
  // needs a repaint.
  Invalidate();
}

void TTrackBar::WMKillFocus(TWMKillFocus& Message) {
  TCustomControl::WMKillFocus(Message);
  Invalidate();
}
