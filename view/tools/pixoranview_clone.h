// The clone tool of the image view: a stamp that copies the picture from a source at a fixed
// offset to where the user paints, collected as a stroke with alpha and merged at the release.
#pragma once

#include "view/tools/pixoranview_strokes.h"

class TPXCloneToolInteraction : public TPXStrokeInteraction {
 public:
  explicit TPXCloneToolInteraction(TPixoranView* AView) : TPXStrokeInteraction(AView) { CancelOnModeChange = true; }

  // Side of the square dab in picture pixels.
  int32_t CloneSize = 50;
  // pxcsCircle limits each dab to its inscribed ellipse; other shapes give square dabs.
  TPXCursorShape BrushShape = pxcsCircle;
  int32_t Feather = 0;
  int32_t Opacity = 255;
  TPXBlendOperation BlendOperation = pxboNormal;
  // A move lays dabs at every pixel between the previous and the new point.
  bool Interpolate = true;
  // 0 no source; 1 source set; 2 cloning (offset fixed).
  uint8_t CloneState = 0;
  TPoint SourcePoint{0, 0};
  // Source minus destination, fixed at the first painting press.
  TPoint SourceOffset{0, 0};
  TPoint LastPoint{0, 0};
  // Where the source marker was last drawn (client).
  TRect MarkerRect{0, 0, 0, 0};
  TPoint SnapOffset{0, 0};

  void SetEnabled(bool Value) override;
  bool MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  bool MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void VirtualKey(uint32_t Key, uint32_t KeyData, bool KeyDown) override;
  void PaintToBackBuffer() override;
  void PaintToCanvas(const TRect& UpdateRect) override;
  void Cancel() override;
  void DoImageChanged() override;

 private:
  int32_t Size() const { return std::max(1, CloneSize); }
  int32_t SnapStep() const { return std::max(Size(), 10); }
  void LayDab(TPoint P);
  bool PaintAt(TPoint P);
  // The marker's centre, and the client rectangle it takes, for the mouse at client (X, Y).
  TPoint MarkerCentre(int32_t X, int32_t Y);
  TRect MarkerArea(int32_t X, int32_t Y);

  // Set by a press that painted, until the release.
  bool FPressed = false;
};
