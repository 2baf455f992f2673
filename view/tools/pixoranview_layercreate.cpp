// The layer creation tool and the view's accessor for it.
#include "view/tools/pixoranview_layercreate.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "core/pxsettings.h"
#include "layers/pxxLayers_draw.h"
#include "layers/pxxLayers_owner.h"
#include "layers/pxxLayers_text.h"
#include "platform/forms/Forms.h"
#include "view/tools/pixoranview_toolscope.h"

// Lets the user draw a new layer, or a temporary measuring box, by dragging. A press records the
// start point, the first accepted move inserts the layer through CreateDraggedLayer, and later
// moves resize it. The release leads to Enact, which keeps the layer, or to Cancel, which removes
// it and takes back its undo entry. Creating tells that a drag is running and CreatedLayer holds
// the index of its layer, -1 until the first move; both endings run through DiscardCreatedLayer,
// which clears them.
bool BackgroundLimitsLayerTools(TPixoranView* View) {
  if (!View->LayerOptions().Contains(loPreventOutOfBounds) || View->LayersCount() == 0) return false;
  TPXBitmap* b = View->Layers(0)->GetBitmap();
  return b && b->Width() > 1 && b->Height() > 1;
}

TPXLayerCreateInteraction* TPixoranView::GetLayerCreateTool() {
  for (auto& t : FTools)
    if (typeid(*t) == typeid(TPXLayerCreateInteraction)) return static_cast<TPXLayerCreateInteraction*>(t.get());
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The dragged rectangle

int32_t TPXLayerCreateInteraction::CreatedBitmapLeft() {
  return View()->ClientToBitmapX(Round32(std::min(StartPoint.X, EndPoint.X)));
}

int32_t TPXLayerCreateInteraction::CreatedBitmapTop() {
  return View()->ClientToBitmapY(Round32(std::min(StartPoint.Y, EndPoint.Y)));
}

// Both corners are converted to bitmap pixels before they are subtracted, so the size is in whole
// bitmap pixels and does not depend on the drag's direction. With FSquare the smaller side wins:
// 120 x 80 becomes 80 x 80.
void TPXLayerCreateInteraction::DraggedSize(int32_t& W, int32_t& H) {
  TPixoranView* v = View();
  W = std::abs(v->ClientToBitmapX(Round32(EndPoint.X)) - v->ClientToBitmapX(Round32(StartPoint.X)));
  H = std::abs(v->ClientToBitmapY(Round32(EndPoint.Y)) - v->ClientToBitmapY(Round32(StartPoint.Y)));
  if (FSquare) W = H = std::min(W, H);
}

int32_t TPXLayerCreateInteraction::CreatedBitmapWidth() {
  int32_t w, h;
  DraggedSize(w, h);
  return w;
}

int32_t TPXLayerCreateInteraction::CreatedBitmapHeight() {
  int32_t w, h;
  DraggedSize(w, h);
  return h;
}

// An index outside the list, such as -1, ends the call before the undo history is touched. Pass
// UndoStored only for a layer whose insertion stored an entry, otherwise an unrelated entry would
// go.
void RemoveToolLayer(TPXUserInteraction& Tool, int32_t Layer, bool UndoStored) {
  TPixoranView* v = Tool.View();
  if (Layer < 0 || Layer >= v->LayersCount()) return;
  TPXApplyingScope applying(Tool);
  if (UndoStored) v->Proc()->UndoRemove();
  v->LayersRemoveEx(Layer, false, false, false, true);
}

void EndToolFeedback(TPXUserInteraction& Tool) {
  Tool.View()->SetInteractionHint("", 0, 0, "", false);
  PaintViewNow(Tool.View());
  Tool.RestoreCursor();
}

bool TPXLayerCreateInteraction::KeepsInsideBackground() { return !Measuring && BackgroundLimitsLayerTools(View()); }

// ---------------------------------------------------------------------------------------------
// Mouse

void TPXLayerCreateInteraction::SetEnabled(bool Value) {
  // Off, the tool sees neither the release nor keys: left as it is, the drag would take a kept
  // layer and a later undo entry back at the next Esc once the tool is on again.
  if (!Value && Enabled() && Creating) {
    if (FMeasuringDrag) Cancel();
    else KeepCreatedLayer();
  }
  // The base call comes last: the test above needs Enabled() to still tell the old state.
  TPXUserInteraction::SetEnabled(Value);
}

bool TPXLayerCreateInteraction::MouseDown(TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  Creating = false;
  CreatedLayer = -1;
  FUndoStored = false;
  LastMousePos = TPoint(-1, -1);
  if (Button != mbLeft) return false;
  TPixoranView* v = View();
  const TPXMouseInteractLayers modes = v->MouseInteractLayers();
  if (modes.Contains(mlResizeLayers) || modes.Contains(mlMoveLayers) || modes.Contains(mlEditLayerPoints)) {
    int32_t gripLayer = -1;
    if (v->FindLayerAt(X, Y, true) >= 0 || v->FindLayerGripAt(X, Y, true, gripLayer) != pxNone) return false;
  }
  if (KeepsInsideBackground()) {
    TPXLayer* l0 = v->Layers(0);
    const int32_t bx = v->ClientToBitmapX(X), by = v->ClientToBitmapY(Y);
    if (bx < l0->GetPosX() || bx > l0->GetPosX() + l0->GetWidth() || by < l0->GetPosY() ||
        by > l0->GetPosY() + l0->GetHeight())
      return false;
  }
  Creating = true;
  FMeasuringDrag = Measuring;
  StartPoint = EndPoint = TDPoint{static_cast<double>(X), static_cast<double>(Y)};
  FSquare = false;
  if (!Measuring) {
    v->DoLayerNotify(-1, pxlBeginCreating);
    DoUserInteraction(pxiLayerCreateStart, 0);
  }
  // A stamp needs no drag. X = -999 marks this call as the tool's own: MouseMove lets it through,
  // inserts the layer and calls Enact, so the layer is placed within the press.
  if (v->LayerOptions().Contains(loStampMode)) MouseMove({}, -999, 0, false);
  return true;
}

bool TPXLayerCreateInteraction::MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) {
  if (!Creating || (X == LastMousePos.X && Y == LastMousePos.Y)) return false;
  if (Measuring != FMeasuringDrag) {
    Cancel();
    return true;
  }
  LastMousePos = TPoint(X, Y);
  TPixoranView* v = View();
  const bool stamp = v->LayerOptions().Contains(loStampMode);
  if (!Captured && !stamp) return true;
  // Real moves do nothing in stamp mode; only the call from MouseDown gets past this line.
  if (stamp && X != -999) return false;
  TPXApplyingScope applying(*this);
  FSquare = Shift.Contains(ssAlt) || v->Forced(12);
  if (!stamp) EndPoint = TDPoint{static_cast<double>(X), static_cast<double>(Y)};
  if (CreatedLayer < 0) CreateDraggedLayer();
  // OnNewLayer may have ended the creation.
  if (CreatedLayer < 0 || CreatedLayer >= v->LayersCount()) return true;
  if (!Measuring) v->DoLayerNotify(CreatedLayer, pxlCreating);
  TPXLayer* layer = v->Layers(CreatedLayer);

  double posX, posY, w, h;
  if (stamp) {
    w = layer->GetWidth();
    h = layer->GetHeight();
    posX = CreatedBitmapLeft() - w / 2;
    posY = CreatedBitmapTop() - h / 2;
  } else {
    posX = CreatedBitmapLeft();
    posY = CreatedBitmapTop();
    w = CreatedBitmapWidth();
    h = CreatedBitmapHeight();
  }
  if (KeepsInsideBackground()) {
    TPXLayer* l0 = v->Layers(0);
    // Cuts one axis at layer 0 on the side the pointer pulls, leaving the pressed edge where it
    // is. Dragging backwards with Pos -20, Size 100 and Pos0 0 gives Pos 0 and Size 80. Dragging
    // forwards from 450 with Size 100 over a background that ends at 500 gives Size 50.
    const auto keep = [](bool Backwards, double& Pos, double& Size, double Pos0, double Size0) {
      if (Backwards && Pos < Pos0) {
        Size = Pos + Size - Pos0;
        Pos = Pos0;
      } else if (Pos + Size > Pos0 + Size0) {
        Size = Pos0 + Size0 - Pos;
      }
    };
    keep(EndPoint.X < StartPoint.X, posX, w, l0->GetPosX(), l0->GetWidth());
    keep(EndPoint.Y < StartPoint.Y, posY, h, l0->GetPosY(), l0->GetHeight());
  }
  if (!Measuring && v->OnLayerMoveSize) {
    // posX, posY, w and h are read again after the handler and the drag rectangle is rebuilt from
    // them, so the hint and the size test in Enact use the same box as the layer.
    v->OnLayerMoveSize(v, CreatedLayer, pxlCreating, posX, posY, w, h);
    SetDragRectFromBitmap(Round32(posX), Round32(posY), Round32(w), Round32(h));
  }
  if (!Measuring && CreatedBitmapWidth() > 0 && CreatedBitmapHeight() > 0)
    v->ShowInteractionHint(114, std::to_string(CreatedBitmapWidth()) + " x " + std::to_string(CreatedBitmapHeight()),
                           X, Y, "0000 x 0000", false);
  if (layer->Kind() == pxlkShape && layer->AspectRatioLocked())
    layer->SetStoredAspectRatio(layer->GetPreferredAspectRatio());
  else
    layer->UpdatePreferredAspectRatio();
  layer->SetPosX(Round32(posX));
  layer->SetPosY(Round32(posY));
  layer->SetWidth(Round32(w));
  layer->SetHeight(Round32(h));
  // Kinds that lay out their content (the angle's label) settle their box now, as the view's
  // update would: the growing layer is shown as it will be kept.
  layer->UpdateGeometry();
  if (Measuring && v->OnMeasure)
    if (auto* ruler = dynamic_cast<TPXTextLayer*>(layer)) {
      // The area of the box as it is now, in the ruler's units.
      const bool ellipse = ruler->BorderShape() == 0;
      double dpiX = 0, dpiY = 0;
      LayerMeasureDpi(v, dpiX, dpiY);
      const double area = MeasureBoxArea(TRect(0, 0, ruler->GetWidth(), ruler->GetHeight()), ruler->RulerUnits(),
                                         ellipse, dpiX, dpiY, 1, 1);
      TPXUnits units = ruler->RulerUnits();
      v->OnMeasure(v, ellipse ? pxmEllipseArea : pxmRectArea, ruler, area, units);
      ruler->SetRulerUnits(units);
    }
  DoUserInteraction(Measuring ? pxiMeasuringArea : pxiLayerCreating, Measuring ? 0 : CreatedLayer);
  if (stamp) Enact();
  else PaintViewNow(v);
  return true;
}

// Appends the layer at the end of the list and prepares it for the first move to size. FUndoStored
// is set before OnNewLayer is called, so a handler that cancels the creation also has the
// insertion's undo entry taken back.
void TPXLayerCreateInteraction::CreateDraggedLayer() {
  TPixoranView* v = View();
  const bool saveUndo =
      !Measuring && v->Proc()->AutoUndo() && v->LayerOptions().Contains(loAutoUndoChangesByUser);
  // Measuring draws a ruler text layer whatever kind is set.
  const TPXLayerKind kind = Measuring ? pxlkText : LayerKind;
  CreatedLayer = v->LayersCount();
  v->LayersInsert(CreatedLayer, kind, CreatedBitmapLeft(), CreatedBitmapTop(), CreatedBitmapWidth(),
                  CreatedBitmapHeight(), nullptr, true, saveUndo, true, true);
  FUndoStored = saveUndo;
  TPXLayer* layer = v->Layers(CreatedLayer);
  if (kind == pxlkImage)
    if (TPXBitmap* b = layer->GetBitmap()) b->FreeImage();
  if (Measuring) {
    if (auto* ruler = dynamic_cast<TPXTextLayer*>(layer)) {
      // Border and text keep about 2 and 18 screen pixels at any zoom.
      const double scale = 100.0 / v->ZoomX();
      ruler->SetIsRuler(true);
      ruler->SetRulerUnits(static_cast<TPXUnits>(GlobalSettingsInstance()->FNewLayerFlag));
      ruler->SetTransparency(192);
      ruler->SetFillColor(0xFFFFFF);
      ruler->SetBorderColor(255);
      ruler->SetBorderWidth(std::max(1, Round32(scale * 2)));
      ruler->Font()->SetColor(255);
      ruler->Font()->SetHeight(std::max(5, Trunc32(scale * 18)));
      ruler->SetTextOverflow(1);
      ruler->SetWordWrap(false);
      ruler->SetTextAlignment(2);
      ruler->SetTextLayout(2);
      ruler->SetBorderShape(v->MouseInteractGeneral().Contains(miMeasureEllipse) ? 0 : 4);
    }
  } else if (v->OnNewLayer()) {
    v->OnNewLayer()(v, CreatedLayer, LayerKind);
  }
}

// StartPoint must remain the pressed side, since the next move overwrites only EndPoint. The
// direction is therefore read before the points change: for a drag from client 100 to 40 the box
// 40 to 100 is written and then swapped, so StartPoint.X is 100 again.
void TPXLayerCreateInteraction::SetDragRectFromBitmap(int32_t X, int32_t Y, int32_t W, int32_t H) {
  TPixoranView* v = View();
  const bool flipX = StartPoint.X > EndPoint.X, flipY = StartPoint.Y > EndPoint.Y;
  StartPoint = TDPoint{static_cast<double>(v->BitmapToClientX(X)), static_cast<double>(v->BitmapToClientY(Y))};
  EndPoint = TDPoint{static_cast<double>(v->BitmapToClientX(X + W)), static_cast<double>(v->BitmapToClientY(Y + H))};
  if (flipX) std::swap(StartPoint.X, EndPoint.X);
  if (flipY) std::swap(StartPoint.Y, EndPoint.Y);
}

void TPXLayerCreateInteraction::AfterMouseUp(TMouseButton, TShiftState, int32_t, int32_t) {
  // Both flags are asked, so a ruler drawn before measuring was switched off is removed as well.
  if (Measuring || (Creating && FMeasuringDrag)) Cancel();
  else if (Creating) Enact();
}

void TPXLayerCreateInteraction::VirtualKey(uint32_t Key, uint32_t, bool KeyDown) {
  DeleteTaken = false;
  if (!KeyDown || (Key != 27 && Key != 46) || !View()->LayerOptions().Contains(loKeyboardShortcuts)) return;
  // Noted before Cancel clears Creating; LayerCreateToolTookDelete reads it for the same key
  // press.
  DeleteTaken = Key == 46 && Creating;
  Cancel();
}

void TPXLayerCreateInteraction::DoImageChanged() {
  if (Creating) Cancel();
}

// ---------------------------------------------------------------------------------------------
// Ending a creation

bool TPXLayerCreateInteraction::Enact() {
  TPixoranView* v = View();
  const TPXLayerOptions options = v->LayerOptions();
  const bool stamp = options.Contains(loStampMode);
  // Both sides need at least 5 bitmap pixels, so a box of 200 x 4 is cancelled. A stamp has no
  // dragged size and is exempt.
  const bool big = stamp || (CreatedBitmapWidth() >= 5 && CreatedBitmapHeight() >= 5);
  if (Measuring || !Creating || !big) {
    Cancel();
    return false;
  }
  TPXApplyingScope applying(*this);
  // What follows the creation goes by the kind of the layer drawn: the modes may have changed
  // in the drag.
  const TPXLayerKind kind =
      CreatedLayer >= 0 && CreatedLayer < v->LayersCount() ? v->Layers(CreatedLayer)->Kind() : LayerKind;
  std::string fileName;
  if (kind == pxlkImage && options.Contains(loAutoPromptForImage)) {
    Application()->ProcessMessages();
    // What was handled meanwhile may have cancelled the creation: it ends there.
    if (!Creating || CreatedLayer < 0) return false;
    fileName = v->IO()->ExecuteOpenDialog("", "", false, 0, "", "", "", 0, static_cast<int32_t>(pxftUnknown),
                                          TPXShowFormats::pxsfImagesOnly);
    if (fileName.empty()) {
      Cancel();
      return false;
    }
  }
  if (CreatedLayer >= 0 && CreatedLayer < v->LayersCount() && !fileName.empty()) {
    // The load is given no layer index, so the new layer is made current first.
    v->SetLayersCurrent(CreatedLayer);
    // A file that cannot be read leaves the layer empty, for the application to fill.
    try {
      v->IO()->LoadFromFileByExtension(fileName, true);
    } catch (const Exception&) {
    }
    TPXLayer* layer = v->Layers(CreatedLayer);
    if (layer->GetWidth() < 2 || layer->GetHeight() < 2) {
      TPXBitmap* b = layer->GetBitmap();
      // A layer without a usable size takes the picture's, capped at half the display: 4000 x 3000
      // on a display of 1200 x 800 gives 600 x 400. The two caps can distort the proportions, so
      // RestoreAspectRatio follows.
      layer->SetWidth(std::min(b ? b->Width() : 0, v->GetDisplayWidth() / 2));
      layer->SetHeight(std::min(b ? b->Height() : 0, v->GetDisplayHeight() / 2));
    }
    layer->RestoreAspectRatio(true);
    if (stamp) {
      layer->SetPosX(CreatedBitmapLeft() - layer->GetWidth() / 2);
      layer->SetPosY(CreatedBitmapTop() - layer->GetHeight() / 2);
    }
  }
  v->Update();
  // The creation ends before the notices go out, so their handlers find the tool idle.
  // CreatedLayer is -1 from here on, which is why the current layer's index is reported.
  KeepCreatedLayer();
  v->DoLayerNotify(v->LayersCurrent(), pxlCreated);
  DoUserInteraction(pxiLayerCreateEnacted, v->LayersCurrent());
  if (kind == pxlkText && options.Contains(loAutoTextEditing)) {
    Application()->ProcessMessages();
    if (v->LayersCurrent() >= 0) v->StartTextEditing(v->LayersCurrent());
  }
  return true;
}

void TPXLayerCreateInteraction::Cancel() {
  // Worked out before DiscardCreatedLayer clears CreatedLayer. A press without a move has no layer
  // and ends without this notice.
  const bool report = CreatedLayer >= 0 && !FMeasuringDrag;
  DiscardCreatedLayer();
  if (report) DoUserInteraction(pxiLayerCreateCanceled, 0);
}

// With the index and the flag cleared first, DiscardCreatedLayer finds nothing to remove and only
// ends the drag, repaints and resets hint and cursor.
void TPXLayerCreateInteraction::KeepCreatedLayer() {
  CreatedLayer = -1;
  FUndoStored = false;
  DiscardCreatedLayer();
}

void TPXLayerCreateInteraction::DiscardCreatedLayer() {
  // Off before the removal, so that a DoImageChanged set off by it does not cancel a second time.
  // The index and the undo flag are cleared only after RemoveToolLayer has used them.
  Creating = false;
  RemoveToolLayer(*this, CreatedLayer, FUndoStored);
  FUndoStored = false;
  CreatedLayer = -1;
  EndToolFeedback(*this);
}

bool LayerCreateToolHoldsLayer(TPixoranView* View) {
  TPXLayerCreateInteraction* t = View->GetLayerCreateTool();
  return t && t->Enabled() && t->IsCreatingLayer();
}

bool LayerCreateToolTookDelete(TPixoranView* View) {
  TPXLayerCreateInteraction* t = View->GetLayerCreateTool();
  if (!t) return false;
  // The flag answers once: reading it clears it, so it cannot swallow a later Delete.
  if (t->DeleteTaken) {
    t->DeleteTaken = false;
    return true;
  }
  // A key with Alt held reaches the view's shortcuts before the tools: the creation takes the
  // Delete now, so that the view does not remove the growing layer as a kept one.
  if (!t->Enabled() || !t->Creating) return false;
  t->Cancel();
  return true;
}

int32_t LayerCreateToolDrawingIndex(TPixoranView* View) {
  TPXLayerCreateInteraction* t = View->GetLayerCreateTool();
  return t ? t->CreatingLayerIndex() : -1;
}
