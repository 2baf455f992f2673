// TProgressBar: range, stepping and the classic block look.
#include "platform/forms/ComCtrls_progress.h"

#include <algorithm>

// Keeps a position between two limits and paints it as a partly filled sunken channel. The limit
// setters pass the position through SetPosition again, which pulls it back into range, and StepBy
// ends there too after wrapping past the upper limit. Paint takes the filled area from BarRect and
// draws it whole or as blocks. While csLoading is set, limits and position are stored without
// being checked against each other.
PTypeInfo TypeInfo_TProgressBarOrientation() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TProgressBarOrientation", {"pbHorizontal", "pbVertical"});
  return &info;
}

PX_CLASS_INFO(TProgressBar, TCustomControl, [](TPropertyBuilder<TProgressBar>& b) {
  // These defaults repeat the member initialisers in the class; change both together.
  b.Int("Max", &TProgressBar::Max, &TProgressBar::SetMax).Default(100);
  b.Int("Min", &TProgressBar::Min, &TProgressBar::SetMin).Default(0);
  b.Enum("Orientation", TypeInfo_TProgressBarOrientation(), &TProgressBar::Orientation,
         &TProgressBar::SetOrientation)
      .Default(pbHorizontal);
  b.Int("Position", &TProgressBar::Position, &TProgressBar::SetPosition).Default(0);
  b.Bool("Smooth", &TProgressBar::Smooth, &TProgressBar::SetSmooth).Default(false);
  b.Int("Step", &TProgressBar::Step, &TProgressBar::SetStep).Default(10);
})

TProgressBar::TProgressBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(Left(), Top(), 150, 16);
  SetParentColor(false);
  SetColor(clBtnFace);
}

TProgressBar::~TProgressBar() = default;

void TProgressBar::SetMin(int32_t Value) {
  min_ = Value;
  if (max_ < min_ && !ComponentState().Contains(csLoading)) max_ = min_;
  SetPosition(position_);
  Invalidate();
}

void TProgressBar::SetMax(int32_t Value) {
  max_ = Value;
  if (min_ > max_ && !ComponentState().Contains(csLoading)) min_ = max_;
  SetPosition(position_);
  Invalidate();
}

void TProgressBar::SetPosition(int32_t Value) {
  // std::clamp needs ordered bounds, and loading can leave Max below Min, hence the inner max.
  if (!ComponentState().Contains(csLoading)) Value = std::clamp(Value, min_, std::max(min_, max_));
  if (position_ == Value) return;
  position_ = Value;
  Invalidate();
}

void TProgressBar::SetSmooth(bool Value) {
  smooth_ = Value;
  Invalidate();
}

void TProgressBar::SetOrientation(TProgressBarOrientation Value) {
  if (orientation_ == Value) return;
  orientation_ = Value;
  // A 150 by 16 bar becomes 16 by 150. During loading the bounds stay as they were read.
  if (!ComponentState().Contains(csLoading)) SetBounds(Left(), Top(), Height(), Width());
  Invalidate();
}

void TProgressBar::StepBy(int32_t Delta) {
  int64_t next = int64_t{position_} + Delta;
  // With 0..100, stepping 10 from 95 gives 105, which wraps to 0 + (105 - 100 - 1) = 4. A negative
  // Delta does not wrap; it stops at Min.
  if (next > max_) next = min_ + (next - max_ - 1);
  SetPosition(static_cast<int32_t>(std::clamp<int64_t>(next, min_, std::max(min_, max_))));
}

TRect TProgressBar::BarRect() {
  TRect inner = ClientRect();
  inner.Inflate(-2, -2);
  const int64_t range = int64_t{max_} - min_;
  const bool horizontal = orientation_ == pbHorizontal;
  const int32_t room = std::max(0, horizontal ? inner.Width() : inner.Height());
  // At 50 of 0..100 a control 150 wide has 146 pixels of room and fills 73. An empty range fills
  // nothing, which also avoids dividing by zero.
  const int32_t filled = range > 0 ? static_cast<int32_t>((int64_t{position_} - min_) * room / range) : 0;
  if (horizontal) return TRect(inner.Left, inner.Top, inner.Left + filled, inner.Bottom);
  return TRect(inner.Left, inner.Bottom - filled, inner.Right, inner.Bottom);
}

void TProgressBar::Paint() {
  TCanvas* c = Canvas();
  const TRect r = ClientRect();
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  // The sunken channel.
  c->Pen()->SetColor(clBtnShadow);
  c->MoveTo(r.Left, r.Bottom - 1);
  c->LineTo(r.Left, r.Top);
  c->LineTo(r.Right - 1, r.Top);
  c->Pen()->SetColor(clBtnHighlight);
  c->LineTo(r.Right - 1, r.Bottom - 1);
  c->LineTo(r.Left - 1, r.Bottom - 1);
  const TRect bar = BarRect();
  if (bar.Width() <= 0 || bar.Height() <= 0) return;
  c->Brush()->SetColor(clHighlight);
  if (smooth_) {
    c->FillRect(bar);
    return;
  }
  // Blocks two thirds as long as the bar is thick, two pixels apart; the last one is cut.
  const bool horizontal = orientation_ == pbHorizontal;
  // A bar 12 pixels thick gets blocks of 8, so one starts every 10 pixels.
  const int32_t block = std::max(2, ((horizontal ? bar.Height() : bar.Width()) * 2) / 3);
  if (horizontal) {
    for (int32_t x = bar.Left; x < bar.Right; x += block + 2)
      c->FillRect(TRect(x, bar.Top, std::min(x + block, bar.Right), bar.Bottom));
  } else {
    for (int32_t y = bar.Bottom; y > bar.Top; y -= block + 2)
      c->FillRect(TRect(bar.Left, std::max(y - block, bar.Top), bar.Right, y));
  }
}
