// The layer points tool: builds line, polyline and angle layers point by point (a polyline also
// freehand), edits the points of existing ones (drag, insert on a segment, delete, bend a
// polyline segment into an arc) and measures lengths and angles with a temporary red ruler.
#pragma once

#include "view/pixoranview.h"

class TPXPolylineLayer;

class TPXLayerPointsInteraction : public TPXUserInteraction {
 public:
  explicit TPXLayerPointsInteraction(TPixoranView* AView) : TPXUserInteraction(AView) { CancelOnModeChange = true; }

  TPXLayerKind LayerKind = pxlkLine;
  bool Freehand = false, CreatingPoints = false, EditingPoints = false, Measuring = false;
  bool Busy = false;
  int32_t CreatedLayer = -1;
  // Index of the point that follows the mouse during a creation.
  int32_t ClickCount = 0;
  bool LastPointPlaced = false;
  // Client pixels.
  TDPoint StartPoint, CurrentPoint, LastAddedPoint;
  int32_t EditLayer = -1, EditPoint = -1;
  // The points the current bend inserted; CurveFirst -1 when there is none.
  int32_t CurveFirst = -1, CurveLast = 0;
  TPoint LastMousePos{-1, -1};

  bool MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  void AfterMouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  bool MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void VirtualKey(uint32_t Key, uint32_t KeyData, bool KeyDown) override;
  bool DoubleClick() override;
  void PaintToCanvas(const TRect& UpdateRect) override;
  bool NeedsBackBufferUpdate() override { return Busy && (CreatedLayer >= 0 || EditLayer >= 0); }
  bool ShowsLayerBox(int32_t LayerIndex) override;
  bool Enact() override;
  void Cancel() override;
  void DoImageChanged() override;

  // Removes the dragged point of an edited polyline (with an undo entry when StoreUndo), or the
  // newest fixed point of one being created; too few points only beep.
  void DeleteEditPoint(bool StoreUndo = true);

 private:
  bool DragCreate(TShiftState Shift, int32_t X, int32_t Y);
  bool DragEditPoint(TShiftState Shift, int32_t X, int32_t Y);
  void UndoCurve(int32_t X, int32_t Y);
  void CurveDrag(int32_t X, int32_t Y, bool UnitBulge);
  bool FinishCreation();
  bool FinishEditing();
  void DiscardPoints();
  void ApplyClosing(TPXPolylineLayer* Layer);
  bool EndNearStart(TPXPolylineLayer* Layer);
  void KeepPointInside(TDPoint& P);
  void StoreEditUndo();
  // The hint beside the mouse for the layer being created or edited.
  void ShowHint(int32_t Operation, int32_t LayerIndex, int32_t X, int32_t Y);
  TDPoint ToBitmap(const TDPoint& P);

  bool FUndoStored = false;
  // The identity of the created layer, which an undo or redo may replace under the same index.
  TGUID FCreatedGUID;
};
