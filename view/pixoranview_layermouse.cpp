// Layers with the mouse: a press selects the layer under it and a drag moves the selected
// layers; a press on empty space deselects or starts a rubber band; the pointer over a layer
// shows the move cursor and fires pxlMouseOver.
#include <algorithm>
#include <cmath>

#include "core/pxwords.h"
#include "view/pixoranview.h"

namespace {

bool HasLayerEditMode(TPXMouseInteractLayers L) {
  return L.Contains(mlMoveLayers) || L.Contains(mlResizeLayers) || L.Contains(mlRotateLayers);
}

}  // namespace

double TPixoranView::SnapRotation(double Angle, bool Snap, int32_t Step) {
  // A step that is not positive would turn every angle into NaN or infinity: no snapping then.
  if (Snap && Step > 0) Angle = std::trunc(Angle / Step) * Step;
  while (Angle >= 360) Angle -= 360;
  while (Angle <= -360) Angle += 360;
  return Angle;
}

void TPixoranView::LayerMousePress(TMouseButton, TShiftState Shift, int32_t X, int32_t Y) {
  if (!HasLayerEditMode(FMouseInteractLayers)) return;
  UndoSaved = false;
  const bool shift = Shift.Contains(ssShift);
  if (FMouseInteractLayers.Contains(mlMoveLayers)) {
    MovingLayer = FindLayerAt(X, Y, true);
    if (MovingLayer == -1 && EditingTextLayer == -1 && !shift && !Forced(5)) {
      if (IsMultiSelectOn()) {
        DeselectAllLayers();
        DoLayerNotify(FLayersCurrent, pxlDeselected);
      } else if (SetLayersCurrentEx(0, true, false, true)) {
        DoLayerNotify(FLayersCurrent, pxlSelected);
      }
    }
    ClickSelectLayer(MovingLayer, shift);
    if (MovingLayer >= 0) {
      DoLayerNotify(FLayersCurrent, pxlBeginMoving);
      if (FLayersFastDrawing == pxfDelayed) FFilterDelayCount = FilterDelayTicks;
      if (!CurrentLayer()->Locked()) SetTempCursor(1790, true);
    }
    if (FLayerOptions.Contains(loAllowMultiSelect) && FLayerOptions.Contains(loDragSelection) && MovingLayer == -1)
      DragSelectingLayers = true;
  } else if (FMouseInteractLayers.Contains(mlResizeLayers) && !FMouseInteractLayers.Contains(mlRotateLayers)) {
    int32_t i = FindLayerAt(X, Y, true);
    ClickSelectLayer(i, shift);
  }
}

bool TPixoranView::LayerMouseDrag(TShiftState, int32_t X, int32_t Y) {
  if (MovingLayer < 0 || MovingLayer >= GetLayersCount()) return false;
  TPXLayer* layer = FLayers[static_cast<size_t>(MovingLayer)].get();
  if (layer->Locked()) return false;
  if (!UndoSaved) {
    if (GetProc()->AutoUndo() && FLayerOptions.Contains(loAutoUndoChangesByUser))
      GetProc()->StoreUndoState(GetLanguageWord(268), pxuLayer, true, 119);
    UndoSaved = true;
  }
  ScrollWhileDragging();
  const int32_t px = layer->GetPosX(), py = layer->GetPosY();
  const int32_t nx = px + ClientToBitmapX(X, false) - ClientToBitmapX(LastPos.X, false);
  const int32_t ny = py + ClientToBitmapY(Y, false) - ClientToBitmapY(LastPos.Y, false);
  LayerMoved = LayerMoved || nx != px || ny != py;
  MoveSelectedLayers(nx - px, ny - py);
  ShowInteractionHint(119, "X:" + std::to_string(layer->GetPosX()) + "  Y:" + std::to_string(layer->GetPosY()), X, Y,
                      "X:000  Y:000", false);
  LayerCacheToDrop = MovingLayer;
  if (FLayersFastDrawing == pxfDelayed) FFilterDelayCount = FilterDelayTicks;
  Update();
  if (LayerMoved) DoLayerNotify(FLayersCurrent, pxlMoving);
  return true;
}

void TPixoranView::MoveSelectedLayers(int32_t DX, int32_t DY) {
  if (DX == 0 && DY == 0) return;
  TPXLayer* base = FLayers.front().get();
  const bool bounded = FLayerOptions.Contains(loPreventOutOfBounds) && base->GetOriginalWidth() > 1 &&
                       base->GetOriginalHeight() > 1;
  const int32_t x0 = base->GetPosX(), y0 = base->GetPosY(), w0 = base->GetWidth(), h0 = base->GetHeight();
  for (int32_t i = 0; i < GetLayersCount(); ++i) {
    TPXLayer* layer = FLayers[static_cast<size_t>(i)].get();
    if (layer->Locked() || !layer->IsSelected()) continue;
    double x = layer->GetPosX() + DX, y = layer->GetPosY() + DY;
    double w = layer->GetWidthD(), h = layer->GetHeightD();
    if (bounded) {
      if (DX < 0 && x < x0) x = x0;
      if (DX > 0 && x + w > x0 + w0) x = x0 + w0 - w;
      if (DY < 0 && y < y0) y = y0;
      if (DY > 0 && y + h > y0 + h0) y = y0 + h0 - h;
    }
    if (OnLayerMoveSize) OnLayerMoveSize(this, i, pxlMoving, x, y, w, h);
    layer->SetPosXD(x);
    layer->SetPosYD(y);
    layer->SetWidthD(w);
    layer->SetHeightD(h);
  }
  ImageChange(3);
}

void TPixoranView::LayerMouseOver(TShiftState, int32_t X, int32_t Y) {
  if (!HasLayerEditMode(FMouseInteractLayers)) return;
  const int32_t i = FindLayerAt(X, Y, true);
  if (i >= 0 && !FLayers[static_cast<size_t>(i)]->Locked() && FMouseInteractLayers.Contains(mlMoveLayers))
    SetTempCursor(1790, false);
  else
    RestoreCursor();
  if ((FOnLayerNotify || FOnLayerNotifyEx) && GetLayersCount() >= 2) DoLayerNotify(FindLayerAt(X, Y, false), pxlMouseOver);
}

void TPixoranView::LayerMouseRelease(TMouseButton, TShiftState, int32_t, int32_t) {
  if (MovingLayer >= 0) {
    MovingLayer = -1;
    RestoreCursor();
    if (LayerMoved) DoLayerNotify(FLayersCurrent, pxlMoved);
    LayerMoved = false;
    if (UpdateLayersExtent() && Center()) Update();
    else Invalidate();
  }
}
