// TGroupBox: an etched frame with its caption set into the top edge, around related controls.
// Children keep coordinates relative to the box's corner; aligned children stay inside the frame.
#pragma once

#include "platform/forms/Controls.h"

class TCustomGroupBox : public TCustomControl {
  PX_CLASS(TCustomGroupBox)
 public:
  explicit TCustomGroupBox(TComponent* AOwner);
  ~TCustomGroupBox() override;

  // Where the caption's text lies (client coordinates); empty without a caption.
  TRect CaptionRect();

 protected:
  void Paint() override;
  // Below the caption line and inside the frame.
  void AdjustClientRect(TRect& Rect) override;
  void CMTextChanged(TWMNoParams& Message) override;

 private:
  int32_t TextHeight();
};

class TGroupBox : public TCustomGroupBox {
  PX_CLASS(TGroupBox)
 public:
  explicit TGroupBox(TComponent* AOwner) : TCustomGroupBox(AOwner) {}
};
