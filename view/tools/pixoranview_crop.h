// The crop tool of the image view: a frame dragged over the current layer, resized by eight
// grips, moved, turned by dragging outside it, and applied (Enter) as a turned rectangle or a
// perspective quadrilateral, or dropped (Esc).
#pragma once

#include "core/hypxdefs.h"
#include "view/pixoranview.h"

enum class TPXCropToolOption : uint8_t {
  ctoResize, ctoRotate, ctoMove, ctoSideAspect, ctoFixedAsMinimum, ctoKeepInside, ctoFreePerspectiveStart,
};
using enum TPXCropToolOption;
using TPXCropToolOptions = TSet<TPXCropToolOption>;

// The turned resize cursor of the crop grips, a screen cursor.
inline constexpr TCursor PXCropGripCursor = 1815;

class TPXCropToolInteraction : public TPXUserInteraction {
 public:
  explicit TPXCropToolInteraction(TPixoranView* AView);

  // The frame before turning, in client pixels: 0 top-left, 1 top-right, 2 bottom-right,
  // 3 bottom-left once normalised.
  TDPoint Corners[4]{};
  // The same in the current layer's bitmap pixels; the authoritative copy at rest.
  TDPoint BitmapCorners[4]{};
  // The frame as shown: Corners turned by Angle about their centroid.
  TDPoint Polygon[4]{};
  // Degrees, counter-clockwise on the screen.
  double Angle = 0;
  // 0 no frame, 1 creating, 2 at rest, 3..10 dragging a grip, 11 moving, 12 turning.
  uint8_t State = 0;
  TPoint DownPoint{0, 0};
  TDPoint SavedCorners[4]{};
  TDPoint SavedPolygon[4]{};
  double SavedAngle = 0;
  // Grips 3..10.
  TRect GripRects[8]{};
  double EffectiveAspectRatio = 1;

  TPXCropToolOptions Options{ctoResize, ctoRotate, ctoMove};
  int32_t GripSize = 8;
  bool DrawGuides = true;
  uint8_t AntialiasMode = 1;
  // 0 rectangle, 1 perspective quadrilateral.
  uint8_t Mode = 0;
  // Above 0: the frame keeps this width/height ratio (rectangle mode).
  double AspectRatio = -1.0;
  // Picture pixels; 0 free.
  int32_t FixedWidth = 0, FixedHeight = 0;

  bool MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  void AfterMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void VirtualKey(uint32_t Key, uint32_t KeyData, bool KeyDown) override;
  void PaintToCanvas(const TRect& UpdateRect) override;
  bool Enact() override;
  void Cancel() override;
  void DoImageChanged() override;

  // 3..10 a grip, 11 inside, 12 outside (each only when its option allows it), 0 nothing.
  int32_t HitTest(int32_t X, int32_t Y);
  // The frame in inverting ink on the view's canvas (drawing it twice restores the pixels).
  void DrawFrame();
  // Client <-> current bitmap coordinates through the current layer's placement.
  TDPoint ClientToBitmap(const TDPoint& P);
  TDPoint BitmapToClient(const TDPoint& P);

 private:
  void Reset();
  void UpdatePolygon();
  void CornersToBitmap();
  void BitmapToCorners();
  void ApplyFixedSizes(int32_t HCode, int32_t VCode);
  void ApplyAspect(int32_t Grip);
  void DragCorner(int32_t Grip, const TDPoint& P);
  void DragSide(int32_t Grip, const TDPoint& P);
  void MoveFrame(int32_t X, int32_t Y);
  void ShowHoverCursor(int32_t Hit, int32_t X, int32_t Y);
  double FCursorTurn = 1e9;
};
