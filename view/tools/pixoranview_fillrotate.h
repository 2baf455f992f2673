// Two tools of the image view that act on the picture through the processing engine: the fill
// tool (colour fill, alpha fill, colour picker) and the rotate tool, which turns the current
// picture live from a saved copy of it.
#pragma once

#include <memory>

#include "view/pixoranview.h"

class TTimer;

// Receivers of a picked colour.
inline constexpr uint32_t pxptBackground = 1;
inline constexpr uint32_t pxptChromaKey = 2;
inline constexpr uint32_t pxptBrushColor = 4;
inline constexpr uint32_t pxptFillColor = 8;
inline constexpr uint32_t pxptRotateBackground = 16;
inline constexpr uint32_t pxptLayerBorder = 32;
inline constexpr uint32_t pxptLayerFill = 64;

class TPXFillToolInteraction : public TPXUserInteraction {
 public:
  explicit TPXFillToolInteraction(TPixoranView* AView) : TPXUserInteraction(AView) {}

  // 0 colour fill, 1 alpha fill, 2 colour picker.
  uint8_t FillMode() const { return FFillMode; }
  void SetFillMode(uint8_t Mode);
  TColor FillColor = 0xFFFFFF;
  uint8_t FillAlpha = 0;
  int32_t FillTolerance = 0;
  // Side of the square whose average colour is the reference (below 2: the single pixel).
  int32_t FillSampleSize = 1;
  // Each filled pixel also fills its eight neighbours.
  bool FillGrow = false;
  // pxpt* flags.
  uint32_t PickerTargets = 0;
  // The last bitmap point the mouse was over.
  TPoint HoverPoint{-1, -1};

  void SetEnabled(bool Value) override;
  bool MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  bool MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  void Pick(const TRGB& Colour);
  uint8_t FFillMode = 0;
};

class TPXRotateToolInteraction : public TPXUserInteraction {
 public:
  explicit TPXRotateToolInteraction(TPixoranView* AView);
  ~TPXRotateToolInteraction() override;

  // Degrees per Left/Right key; 0 or less: no arrow keys.
  int32_t KeyStep = 90;
  // 0 or less: no turning by dragging; above 1 the angle snaps to its multiples.
  int32_t MouseStep = 1;
  int32_t ShiftStep = 15;
  // Degrees per pixel of drag.
  double Sensitivity = 1.0;
  bool CropAfterRotate = false;
  uint8_t CropMode = 1;
  // Antialiasing of the final pass (previews use 0).
  uint8_t RotateQuality = 0;
  // -1: the processing engine's Background.
  TColor RotateBackground = -1;
  bool PreviewInQuality = false;
  double AngleF = 0;
  int32_t RotateAngle = 0;
  bool Flipped = false;
  // The untouched picture, taken at the first turn.
  std::unique_ptr<TPXBitmap> SavedBitmap;
  TPoint LastPoint{0, 0};
  bool Changed = false;
  std::unique_ptr<TTimer> PreviewTimer;

  void SetRotateAngle(int32_t Angle);
  void SetFlipped(bool Value);

  void SetEnabled(bool Value) override;
  bool MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  bool MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void VirtualKey(uint32_t Key, uint32_t KeyData, bool KeyDown) override;
  void Cancel() override;
  void DoImageChanged() override;

  // Turns the current picture from SavedBitmap to RotateAngle (and Flipped).
  void ApplyRotation(bool Preview);

 private:
  void RestartPreviewTimer();
  void PreviewTick(TObject* Sender);
  // Starts afresh when the saved copy belongs to a bitmap that is no longer the current one.
  void FollowCurrentBitmap();
  // Drops the saved copy and the turn: the next turn starts from the picture as it is.
  void Forget();
  TPXBitmap* FSavedFrom = nullptr;
  uint64_t FResultStamp = 0;
};
