// The layer creation tool: the user drags a rectangle over the picture and a layer of the chosen
// kind grows with it; in measuring mode the rectangle is a temporary ruler text layer that
// reports its area and disappears at the release. With loStampMode a click places a layer of
// its default size centred on the click.
#pragma once

#include "view/pixoranview.h"

class TPXLayerCreateInteraction : public TPXUserInteraction {
 public:
  explicit TPXLayerCreateInteraction(TPixoranView* AView) : TPXUserInteraction(AView) {}

  // Client pixels.
  TDPoint StartPoint, EndPoint;
  TPXLayerKind LayerKind = pxlkShape;
  bool Creating = false;
  int32_t CreatedLayer = -1;
  bool Measuring = false;
  TPoint LastMousePos{-1, -1};
  // Delete cancelled a creation with this key press: the view then removes no layer with it.
  bool DeleteTaken = false;

  // Switched off in a drag (the view's modes changed), the tool lets go of it: a measuring ruler
  // goes, a created layer stays as drawn with its undo entry.
  void SetEnabled(bool Value) override;
  bool MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  void AfterMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void VirtualKey(uint32_t Key, uint32_t KeyData, bool KeyDown) override;
  bool NeedsBackBufferUpdate() override { return Creating && CreatedLayer >= 0; }
  bool ShowsLayerBox(int32_t LayerIndex) override { return !Measuring && LayerIndex == CreatedLayer; }
  bool Enact() override;
  void Cancel() override;
  void DoImageChanged() override;

  bool IsCreatingLayer() const { return CreatedLayer >= 0; }
  int32_t CreatingLayerIndex() const { return Enabled() && Creating ? CreatedLayer : -1; }

  // The dragged rectangle in bitmap pixels; with Alt (or forced member 12) during the last move
  // the size is a square that keeps the top-left corner.
  int32_t CreatedBitmapLeft();
  int32_t CreatedBitmapTop();
  int32_t CreatedBitmapWidth();
  int32_t CreatedBitmapHeight();

 private:
  void DraggedSize(int32_t& W, int32_t& H);
  void CreateDraggedLayer();
  void SetDragRectFromBitmap(int32_t X, int32_t Y, int32_t W, int32_t H);
  void DiscardCreatedLayer();
  // The drag ends and its layer stays, with its undo entry.
  void KeepCreatedLayer();
  // layer 0 limits presses and drags (loPreventOutOfBounds outside measuring)
  bool KeepsInsideBackground();

  bool FSquare = false;
  // The drag measures (set at the press): a drag whose modes changed between measuring and
  // creating cannot become the other and ends cancelled.
  bool FMeasuringDrag = false;
  // The undo entry the current layer's insertion stored (taken back when it is discarded).
  bool FUndoStored = false;
};
