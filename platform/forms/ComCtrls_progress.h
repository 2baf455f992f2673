// TProgressBar: shows how far an operation got as a bar of blocks (or one smooth bar) filling a
// sunken channel, from Min to Max.
#pragma once

#include <cstdint>

#include "platform/forms/Controls.h"

enum class TProgressBarOrientation : uint8_t { pbHorizontal, pbVertical };
using enum TProgressBarOrientation;
PTypeInfo TypeInfo_TProgressBarOrientation();

class TProgressBar : public TCustomControl {
  PX_CLASS(TProgressBar)
 public:
  explicit TProgressBar(TComponent* AOwner);
  ~TProgressBar() override;

  int32_t Min() const { return min_; }
  void SetMin(int32_t Value);
  int32_t Max() const { return max_; }
  void SetMax(int32_t Value);
  // Clamped to Min..Max (once the control is loaded).
  int32_t Position() const { return position_; }
  void SetPosition(int32_t Value);
  int32_t Step() const { return step_; }
  void SetStep(int32_t Value) { step_ = Value; }
  // One continuous bar instead of blocks.
  bool Smooth() const { return smooth_; }
  void SetSmooth(bool Value);
  TProgressBarOrientation Orientation() const { return orientation_; }
  void SetOrientation(TProgressBarOrientation Value);

  // Moves by Step (StepIt) or by Delta; past Max the bar starts again at Min.
  void StepIt() { StepBy(step_); }
  void StepBy(int32_t Delta);

  // The filled part of the channel (client coordinates).
  TRect BarRect();

 protected:
  void Paint() override;

 private:
  int32_t min_ = 0;
  int32_t max_ = 100;
  int32_t position_ = 0;
  int32_t step_ = 10;
  bool smooth_ = false;
  TProgressBarOrientation orientation_ = pbHorizontal;
};
