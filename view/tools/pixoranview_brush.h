// The brush tool of the image view: strokes of dabs painted on the current layer's picture,
// collected with alpha while the button is down and merged at its release in one undo step.
#pragma once

#include <memory>
#include <vector>

#include "view/tools/pixoranview_strokes.h"

// The kinds of dab (BrushKind).
enum TPXBrushKind : uint8_t {
  bkSolid, bkGradient, bkSpray, bkAirbrush, bkAirbrushDiamond, bkSoftSpray, bkStamp, bkEraser,
};

class TPXBrushToolInteraction : public TPXStrokeInteraction {
 public:
  explicit TPXBrushToolInteraction(TPixoranView* AView);

  // Dab outline: default and circle an ellipse, rectangle, rounded rectangle.
  TPXCursorShape BrushShape = pxcsDefault;
  uint8_t BrushKind = bkSolid;
  TColor BrushColor = 0;
  // The gradient's end colour (bkGradient).
  TColor SecondColor = 0xC0C0C0;
  // The stamp of bkStamp (its size replaces the brush size); changing it refreshes the cursor.
  std::unique_ptr<TPXBitmap> StampBitmap;
  int32_t BrushWidth = 10, BrushHeight = 10;
  // Above 0: the stroke's alpha edges are feathered by this much before preview and merge.
  int32_t Feather = 0;
  int32_t Opacity = 255;
  // 0: the stroke is composed over the picture; 1: its alpha is written into the picture's.
  uint8_t AlphaMode = 0;
  // The eraser's strength, 0..1.
  double EraseStrength = 1.0;
  TPXBlendOperation BlendOperation = pxboNormal;
  // Spray points per dab: nearest(min(width, height) x density) + 1.
  double SprayDensity = 1.8;
  // Bounds of the random alpha steps of the airbrushes and the soft spray.
  int32_t AlphaLow = 12, AlphaHigh = 84;
  // 0: merged at the release; 1: each press and move paints one dab at once; 2: one per press.
  uint8_t PaintMode = 0;
  // 2 or more: dabs on a grid of this many pixels; below -1: a dab stays until the mouse is
  // farther than abs(Spacing) away.
  int32_t Spacing = 0;
  // Degrees; turns the dabs of bkSolid and bkGradient.
  double BrushAngle = 0;
  // The linear gradient's direction (2 vertical).
  uint8_t GradientKind = 2;

  // Stroke state: the rendered shape dab, the last mouse position in picture coordinates, the
  // held dab position ((-1, -1) when free) and the press point's offset from the Shift grid.
  std::unique_ptr<TPXBitmap> ShapeBitmap;
  TPoint LastPoint{0, 0};
  TPoint HoldAnchor{-1, -1};
  TPoint SnapOffset{0, 0};

  void SetEnabled(bool Value) override;
  bool MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  bool MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void PaintToBackBuffer() override;
  void Cancel() override;
  void DoImageChanged() override;

  // The view's zone cursor follows kind, shape, size and angle (or the view's own when disabled).
  void RefreshZoneCursor();
  // The dab size: the stamp's, the square around the turned shape, or the brush size.
  TPoint DabSize();
  TPXCursorShape ZoneShape();

 private:
  bool StartStroke(TPoint P);
  // Lays the dabs from LastPoint to P; Painted gets the picture box they cover.
  bool AddSegment(TPoint P, TRect& Painted);
  void LayDab(TPoint Q, int32_t W, int32_t H);
  void ComposeDab(TPXBitmap* Dab, TPoint Q, bool AsCircle);
  void BuildShapeBitmap();
  void SolidDab(TPoint Q, int32_t W, int32_t H);
  void SprayDab(TPoint Q, int32_t W, int32_t H);
  void AirbrushDab(TPoint Q, int32_t W, int32_t H);
  bool Merge();
  void EndStroke();
  int32_t SnapStep() const;

  // Set by a press that started a stroke, until the release or a cancel.
  bool FPressed = false;
  // Per stroke: the stamp as a 24-bit bitmap with alpha, and a row of the solid dab's colour.
  std::unique_ptr<TPXBitmap> FStampDab;
  std::vector<TRGB> FSolidLine;
  // The columns the solid dab covers in each of its rows (first, one past the last; the
  // platform's figures are convex), kept while its size and shape stay.
  std::vector<std::pair<int32_t, int32_t>> FSolidRows;
  TPoint FSolidMaskSize{0, 0};
  bool FSolidRectangle = false;
};
