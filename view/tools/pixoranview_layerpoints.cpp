// The layer points tool and the view's accessor for it.
#include "view/tools/pixoranview_layerpoints.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "core/hypxutils.h"
#include "core/hypxutils_text.h"
#include "core/pxsettings.h"
#include "core/pxwords.h"
#include "layers/pxxLayers_angle.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_polyline.h"
#include "platform/forms/Dialogs.h"
#include "view/tools/pixoranview_toolscope.h"

// Creates line, polyline and angle layers point by point and edits the points of existing ones.
// MouseDown decides which of the two begins and sets Busy; an EditLayer of 0 or above means an
// edit, and MouseMove then calls DragEditPoint instead of DragCreate. While a polyline or angle is
// created, ClickCount is the index of the floating point that follows the pointer, and a click
// fixes that point by raising it. The endings, FinishCreation, FinishEditing and Cancel, go
// through DiscardPoints, which removes the created layer unless CreatedLayer was cleared before.
TPXLayerPointsInteraction* TPixoranView::GetLayerPointsTool() {
  for (auto& t : FTools)
    if (typeid(*t) == typeid(TPXLayerPointsInteraction)) return static_cast<TPXLayerPointsInteraction*>(t.get());
  return nullptr;
}

namespace {

TPXLayer* LayerAt(TPixoranView* View, int32_t Index) {
  return Index >= 0 && Index < View->LayersCount() ? View->Layers(Index) : nullptr;
}

TPXPolylineLayer* PolylineAt(TPixoranView* View, int32_t Index) {
  return dynamic_cast<TPXPolylineLayer*>(LayerAt(View, Index));
}

// Each axis is compared on its own, so the reach is a square. A distance equal to Tolerance is
// outside, while EndNearStart counts it as inside.
bool Near(const TDPoint& A, const TDPoint& B, double Tolerance) {
  return std::abs(A.X - B.X) < Tolerance && std::abs(A.Y - B.Y) < Tolerance;
}

TDPoint DPoint(int32_t X, int32_t Y) { return TDPoint{static_cast<double>(X), static_cast<double>(Y)}; }

double Degrees(double Radians) { return Radians * 180.0 / M_PI; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers

TDPoint TPXLayerPointsInteraction::ToBitmap(const TDPoint& P) {
  return DPoint(View()->ClientToBitmapX(Round32(P.X)), View()->ClientToBitmapY(Round32(P.Y)));
}

// Clamps in bitmap pixels and converts back, both edges included: with layer 0 at 10 and 100 wide,
// column 130 becomes 110. Even a point already inside comes back at the client position of a whole
// bitmap pixel.
void TPXLayerPointsInteraction::KeepPointInside(TDPoint& P) {
  TPixoranView* v = View();
  if (Measuring || !BackgroundLimitsLayerTools(v)) return;
  TPXLayer* l0 = v->Layers(0);
  const int32_t x = std::clamp(v->ClientToBitmapX(Round32(P.X)), l0->GetPosX(), l0->GetPosX() + l0->GetWidth());
  const int32_t y = std::clamp(v->ClientToBitmapY(Round32(P.Y)), l0->GetPosY(), l0->GetPosY() + l0->GetHeight());
  P = DPoint(v->BitmapToClientX(x), v->BitmapToClientY(y));
}

// Call this before the points change, so that the entry holds the layer as it was.
void TPXLayerPointsInteraction::StoreEditUndo() {
  TPixoranView* v = View();
  if (v->Proc()->AutoUndo() && v->LayerOptions().Contains(loAutoUndoChangesByUser))
    v->Proc()->StoreUndoState(GetLanguageWord(266), pxuObjectsAndLayers, true, 129);
}

void TPXLayerPointsInteraction::ShowHint(int32_t Operation, int32_t LayerIndex, int32_t X, int32_t Y) {
  TPixoranView* v = View();
  TPXLayer* layer = LayerAt(v, LayerIndex);
  if (!layer) return;
  std::string text, measure;
  if (auto* line = dynamic_cast<TPXLineLayer*>(layer)) {
    // A Rotate() of 300 gives 270 - 300 = -30 and is shown as 330.
    int32_t bearing = 270 - Round32(line->Rotate());
    if (bearing < 0) bearing += 360;
    text = std::to_string(line->GetLineLength()) + "px " + std::to_string(bearing) + "\xC2\xB0";
    measure = "0000px 000\xC2\xB0";
  } else if (dynamic_cast<TPXPolylineLayer*>(layer)) {
    const TDPoint p = ToBitmap(CurrentPoint);
    text = std::to_string(Round32(p.X)) + "," + std::to_string(Round32(p.Y));
    measure = "0000,0000";
  } else if (auto* angle = dynamic_cast<TPXAngleLayer*>(layer)) {
    // With fewer than three points there is no angle yet, so the direction of the first arm is
    // shown. fmod keeps the sign, hence the correction below: 250 + 180 = 430 becomes 70, and -30
    // becomes 330.
    double a = angle->GetPointCount() >= 3 ? angle->GetAngle() : angle->GetStartAngle() + 180;
    a = std::fmod(a, 360.0);
    if (a < 0) a += 360;
    text = FormatLayerLabel(angle->LabelText(), FloatToTextDecimals(angle->FloatDigits(), true, a));
    measure = "000.0\xC2\xB0";
  } else {
    return;
  }
  v->ShowInteractionHint(Operation, text, X, Y, measure, false);
}

// ---------------------------------------------------------------------------------------------
// Press

bool TPXLayerPointsInteraction::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TPixoranView* v = View();
  if (Button == mbRight) {
    Cancel();
    return false;
  }
  if (Busy && CreatedLayer >= 0) {
    // A click during a creation ends a line at once, and an angle when its third point floats at
    // index 2. Otherwise it fixes the floating point: with ClickCount raised, the next move
    // appends a new one.
    if (LayerKind == pxlkLine || (LayerKind == pxlkAngle && ClickCount == 2)) {
      Enact();
    } else if (std::abs(X - LastAddedPoint.X) > 1 || std::abs(Y - LastAddedPoint.Y) > 1) {
      LastPointPlaced = true;
      ++ClickCount;
    }
    return true;
  }
  if (Measuring && LayerKind != pxlkLine && LayerKind != pxlkAngle) LayerKind = pxlkLine;
  EditLayer = EditPoint = -1;
  LastMousePos = TPoint(-1, -1);
  const bool shift = Shift.Contains(ssShift);
  bool undoStored = false;
  if (EditingPoints) {
    int32_t seg = -1;
    v->FindLayerPointAt(X, Y, -2, EditLayer, EditPoint, true, seg, false);
    TPXLayer* current = LayerAt(v, v->LayersCurrent());
    // A line hit away from its ends is left to the view, which moves it.
    if (EditLayer >= 0 && EditPoint < 0 && dynamic_cast<TPXLineLayer*>(current)) return false;
    auto* poly = dynamic_cast<TPXPolylineLayer*>(current);
    // A hit on segment 2 inserts the point at index 3 and makes it the grabbed one, so the same
    // press can drag it. undoStored keeps the edit below from storing a second entry.
    if (EditLayer >= 0 && EditPoint < 0 && seg >= 0 && poly) {
      // The edit's undo entry holds the polyline without the new point.
      StoreEditUndo();
      undoStored = true;
      poly->InsertPoint(seg, X, Y, pxpbClient);
      EditPoint = seg + 1;
      DoUserInteraction(pxiLayerPointAdded, seg + 1);
    }
    int32_t gripLayer = -1;
    if (EditLayer < 0 && v->FindLayerGripAt(X, Y, true, gripLayer) == pxNone) {
      v->FindLayerPointAt(X, Y, -1, EditLayer, EditPoint, true, seg,
                          !v->SelectionOptions().Contains(pxsoSelectTranspLayers));
      if (EditLayer >= 0) {
        v->ClickSelectLayer(EditLayer, shift);
        if (EditLayer == -1)
          if (auto* cur = PolylineAt(v, v->LayersCurrent())) cur->ApplyRotation();
        // The press selected a layer but hit no point. It counts as handled while Busy stays off,
        // and with mlMoveLayers the view is given the layer to move.
        if (EditLayer == -1 || EditPoint == -1) {
          if (v->MouseInteractLayers().Contains(mlMoveLayers)) {
            v->MovingLayer = EditLayer;
            // The view's own press, which this one replaces, lets the move store its undo entry.
            v->UndoSaved = false;
          }
          // No point is edited: the layer shows no box on the tool's account.
          EditLayer = EditPoint = -1;
          return true;
        }
      }
    }
  }
  if (!CreatingPoints && !Measuring && EditLayer < 0) return false;
  if (EditLayer < 0) {
    const TPXMouseInteractLayers modes = v->MouseInteractLayers();
    int32_t gripLayer = -1;
    // While layers can be moved or resized, a press on a layer or a grip is left to those modes
    // instead of starting a new layer on top.
    if ((modes.Contains(mlResizeLayers) || modes.Contains(mlMoveLayers)) &&
        (v->FindLayerAt(X, Y, true) >= 0 || v->FindLayerGripAt(X, Y, true, gripLayer) != pxNone))
      return false;
  }
  Busy = true;
  // An edit shows its layer's box, and a point inserted on a segment its grip, from the press on.
  if (EditLayer >= 0) PaintViewNow(v);
  if ((Shift.Contains(ssCtrl) || v->Forced(3)) && EditLayer >= 0) {
    // The argument avoids a second undo entry when this press has just inserted the point. Busy
    // remains set, so the release still runs FinishEditing.
    DeleteEditPoint(!undoStored);
    // A point that could not go (a line's, one of a polyline's last two) is not dragged either:
    // the press started no edit (its fixed point unset) and stored no undo entry.
    EditPoint = -1;
    return true;
  }
  if (EditLayer >= 0) {
    StartPoint = DPoint(X, Y);
    if (auto* line = dynamic_cast<TPXLineLayer*>(LayerAt(v, EditLayer))) {
      // StartPoint holds the end that stays put. Grip 0 belongs to the line's end point, so
      // dragging it fixes the start; DragEditPoint hands the points to SetEndPoints by the same
      // rule.
      const TPoint fixed = EditPoint == 0 ? line->GetStartPoint() : line->GetEndPoint();
      StartPoint = DPoint(v->BitmapToClientX(fixed.X), v->BitmapToClientY(fixed.Y));
    }
    CurrentPoint = DPoint(X, Y);
    if (!undoStored) StoreEditUndo();
    return true;
  }
  // A creation makes no layer at the press: DragCreate inserts it at the first move, and
  // ClickCount 0 tells it to set the start point then.
  StartPoint = DPoint(X, Y);
  KeepPointInside(StartPoint);
  CurrentPoint = LastAddedPoint = StartPoint;
  ClickCount = 0;
  LastPointPlaced = false;
  if (!Measuring) {
    v->DoLayerNotify(-1, pxlBeginCreating);
    DoUserInteraction(pxiLayerPointsStart, 0);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Moves

bool TPXLayerPointsInteraction::MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool) {
  if (!Busy || (X == LastMousePos.X && Y == LastMousePos.Y)) return false;
  LastMousePos = TPoint(X, Y);
  const bool changed = EditLayer >= 0 ? DragEditPoint(Shift, X, Y) : DragCreate(Shift, X, Y);
  if (changed) PaintViewNow(View());
  return changed;
}

bool TPXLayerPointsInteraction::DragCreate(TShiftState Shift, int32_t X, int32_t Y) {
  TPixoranView* v = View();
  TPXApplyingScope applying(*this);
  const bool snap = Shift.Contains(ssShift) || v->Forced(8);
  CurrentPoint = DPoint(X, Y);
  // Nothing is inserted until the pointer leaves the start, so a click alone makes no layer.
  if (ClickCount == 0 && CurrentPoint == StartPoint) return false;
  KeepPointInside(CurrentPoint);
  if (CreatedLayer < 0) {
    const bool saveUndo =
        !Measuring && v->Proc()->AutoUndo() && v->LayerOptions().Contains(loAutoUndoChangesByUser);
    CreatedLayer = v->LayersAppend(LayerKind, 0, 0, 0, 0, nullptr, true, saveUndo, true, true);
    FUndoStored = saveUndo;
    TPXLayer* layer = v->Layers(CreatedLayer);
    FCreatedGUID = layer->GUID();
    if (Measuring) {
      // Red, keeping its screen size at any zoom.
      const double scale = 100.0 / v->ZoomX();
      const int32_t width = std::max(1, Round32(scale * 2)), fontHeight = std::max(5, Trunc32(scale * 18));
      if (auto* angle = dynamic_cast<TPXAngleLayer*>(layer)) {
        angle->SetLineColor(255);
        angle->SetLineWidth(width);
        angle->Font()->SetColor(255);
        angle->Font()->SetHeight(fontHeight);
      } else if (auto* line = dynamic_cast<TPXLineLayer*>(layer)) {
        line->SetIsRuler(true);
        line->SetRulerUnits(static_cast<TPXUnits>(GlobalSettingsInstance()->FNewLayerFlag));
        line->SetLabelPosition(5);
        line->SetLineStartShape(6);
        line->SetLineEndShape(6);
        line->SetLineShapeSize(std::max(1, Round32(scale * 20)));
        line->SetLineColor(255);
        line->SetLineWidth(width);
        line->Font()->SetColor(255);
        line->Font()->SetHeight(fontHeight);
        line->SetTextOverflow(1);
      }
    } else if (v->OnNewLayer()) {
      v->OnNewLayer()(v, CreatedLayer, LayerKind);
      if (CreatedLayer < 0) return false;
    }
  }
  TPXLayer* layer = LayerAt(v, CreatedLayer);
  if (!layer) return false;
  if (!Measuring) {
    v->DoLayerNotify(CreatedLayer, pxlCreating);
    if (v->OnLayerMoveSize) {
      const TDPoint a = ToBitmap(StartPoint), b = ToBitmap(CurrentPoint);
      double x = std::min(a.X, b.X), y = std::min(a.Y, b.Y), w = std::abs(b.X - a.X), h = std::abs(b.Y - a.Y);
      v->OnLayerMoveSize(v, CreatedLayer, pxlCreating, x, y, w, h);
    }
  }
  const int32_t cx = Round32(CurrentPoint.X), cy = Round32(CurrentPoint.Y);
  if (auto* line = dynamic_cast<TPXLineLayer*>(layer)) {
    const TDPoint a = ToBitmap(StartPoint), b = ToBitmap(CurrentPoint);
    line->SetEndPoints(snap, true, a.X, a.Y, b.X, b.Y);
    if (Measuring && v->OnMeasure) {
      TPXUnits units = line->RulerUnits();
      v->OnMeasure(v, pxmLength, line, line->MeasuredLength(), units);
      line->SetRulerUnits(units);
    }
    // Both ends exist after one move, so the next release ends the line. A press released without
    // a move leaves ClickCount at 0; the line then follows the pointer with the button up until
    // the next press ends it.
    ClickCount = 2;
    if (!Measuring) ShowHint(116, CreatedLayer, X, Y);
  } else if (auto* poly = dynamic_cast<TPXPolylineLayer*>(layer)) {
    if (ClickCount == 0) {
      // A one-pixel box, emptied: the first point places the layer.
      poly->SetWidth(1);
      poly->SetHeight(1);
      poly->ClearPoints();
      poly->AddPoint(Round32(StartPoint.X), Round32(StartPoint.Y), pxpbClient, false);
      LastAddedPoint = StartPoint;
      ClickCount = 1;
    }
    // ClickCount 1 with two points moves point 1. After a click it is 2 with still two points, so
    // the next move appends index 2, and LastPointPlaced goes off because that point only floats.
    if (poly->GetPointCount() > ClickCount) {
      poly->SetPoint(ClickCount, cx, cy, pxpbClient, snap);
    } else {
      poly->AddPoint(cx, cy, pxpbClient, snap);
      v->DoLayerNotify(CreatedLayer, pxlAddedPoint);
      LastPointPlaced = false;
    }
    poly->UpdateGeometry();
    if (Freehand && std::abs(X - LastAddedPoint.X) >= 3 && std::abs(Y - LastAddedPoint.Y) >= 3) {
      CurrentPoint = DPoint(X, Y);
      // A freehand stroke fixes its points by itself: raising ClickCount does what a click does
      // otherwise.
      ++ClickCount;
      LastAddedPoint = CurrentPoint;
      LastPointPlaced = false;
    }
    ShowHint(117, CreatedLayer, X, Y);
  } else if (auto* angle = dynamic_cast<TPXAngleLayer*>(layer)) {
    if (ClickCount == 0) {
      angle->ClearPoints();
      angle->SetPoint(0, Round32(StartPoint.X), Round32(StartPoint.Y), pxpbClient, false);
      LastAddedPoint = StartPoint;
      ClickCount = 1;
    }
    const bool existed = angle->GetPointCount() > ClickCount;
    angle->SetPoint(std::min(ClickCount, 2), cx, cy, pxpbClient, snap);
    if (!existed) {
      v->DoLayerNotify(CreatedLayer, pxlAddedPoint);
      LastPointPlaced = false;
    }
    angle->UpdateGeometry();
    if (Measuring && v->OnMeasure) {
      TPXUnits units = pxuPixels;
      v->OnMeasure(v, pxmAngle, angle, angle->GetAngle(), units);
    }
    if (!Measuring) ShowHint(132, CreatedLayer, X, Y);
  }
  if (Measuring) DoUserInteraction(pxiMeasuringLength, 0);
  if (v->AutoStretch() || v->AutoShrink()) v->Update();
  return true;
}

bool TPXLayerPointsInteraction::DragEditPoint(TShiftState Shift, int32_t X, int32_t Y) {
  TPixoranView* v = View();
  TPXApplyingScope applying(*this);
  const bool snap = Shift.Contains(ssShift) || v->Forced(8);
  CurrentPoint = DPoint(X, Y);
  // A pointer less than 2 client pixels from StartPoint on both axes changes nothing. For a line
  // StartPoint is the fixed end, so this also ignores positions that would shrink the line to
  // almost no length.
  if (std::abs(CurrentPoint.X - StartPoint.X) < 2 && std::abs(CurrentPoint.Y - StartPoint.Y) < 2) return false;
  TPXLayer* layer = LayerAt(v, EditLayer);
  // A point removed meanwhile leaves nothing to drag.
  if (!layer || EditPoint < 0) return false;
  KeepPointInside(CurrentPoint);
  const int32_t cx = Round32(CurrentPoint.X), cy = Round32(CurrentPoint.Y);
  int32_t operation = 129;
  if (auto* line = dynamic_cast<TPXLineLayer*>(layer)) {
    const TDPoint fixed = ToBitmap(StartPoint), moved = ToBitmap(CurrentPoint);
    if (EditPoint == 0) line->SetEndPoints(snap, true, fixed.X, fixed.Y, moved.X, moved.Y);
    else line->SetEndPoints(snap, false, moved.X, moved.Y, fixed.X, fixed.Y);
  } else if (auto* poly = dynamic_cast<TPXPolylineLayer*>(layer)) {
    const bool bend = (Shift.Contains(ssAlt) || v->Forced(11)) && v->CurveSegmentPoints > 0 && EditPoint >= 1;
    // Each move first takes back the arc of the previous one. With Alt the arc is then computed
    // anew from the pointer; without it the single grabbed point is back for an ordinary drag.
    UndoCurve(cx, cy);
    if (bend) CurveDrag(cx, cy, Shift.Contains(ssShift) || v->Forced(9));
    else if (EditPoint < poly->GetPointCount()) poly->SetPoint(EditPoint, cx, cy, pxpbClient, snap);
    poly->UpdateGeometry();
  } else if (auto* angle = dynamic_cast<TPXAngleLayer*>(layer)) {
    if (EditPoint <= 2) angle->SetPoint(EditPoint, cx, cy, pxpbClient, snap);
    angle->UpdateGeometry();
  } else {
    return false;
  }
  ShowHint(operation, EditLayer, X, Y);
  v->DoLayerNotify(EditLayer, pxlMovedPoint);
  if (v->OnLayerMoveSize) {
    double x = layer->GetPosXD(), y = layer->GetPosYD(), w = layer->GetWidthD(), h = layer->GetHeightD();
    v->OnLayerMoveSize(v, EditLayer, pxlMovedPoint, x, y, w, h);
  }
  DoUserInteraction(pxiLayerPointMoving, EditPoint);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Bending a polyline segment (client pixels)

void TPXLayerPointsInteraction::UndoCurve(int32_t X, int32_t Y) {
  // Deletes the arc and puts the grabbed point back after EditPoint - 1. With EditPoint 3 and 8
  // arc points, indexes 3 to 10 go and the new point is index 3 again. Without an arc CurveFirst
  // is -1 and the polyline is left alone.
  TPXPolylineLayer* poly = PolylineAt(View(), EditLayer);
  if (poly && CurveFirst > 0) {
    poly->DeletePoints(CurveFirst, CurveLast);
    if (EditPoint > 0) poly->InsertPoint(EditPoint - 1, X, Y, pxpbClient);
  }
  CurveFirst = -1;
}

// Replaces the grabbed point by an arc of CurveSegmentPoints points between its neighbours. The
// first point cannot be bent, and the last one takes point 0 as its next neighbour.
void TPXLayerPointsInteraction::CurveDrag(int32_t X, int32_t Y, bool UnitBulge) {
  TPixoranView* v = View();
  TPXPolylineLayer* poly = PolylineAt(v, EditLayer);
  if (!poly || EditPoint < 1) return;
  UndoCurve(X, Y);
  const int32_t n = poly->GetPointCount();
  if (EditPoint >= n) return;
  const TPoint a = poly->GetPointIn(EditPoint - 1, pxpbClient);
  const TPoint b = poly->GetPointIn(EditPoint == n - 1 ? 0 : EditPoint + 1, pxpbClient);
  const TDPoint m = DPoint(std::min(a.X, b.X) + std::abs(a.X - b.X) / 2, std::min(a.Y, b.Y) + std::abs(a.Y - b.Y) / 2);
  const double aB = Degrees(PointAngle(a.X, a.Y, b.X, b.Y)), aP = Degrees(PointAngle(a.X, a.Y, X, Y));
  // Tells on which side of the line from a to b the pointer lies, minding the wrap at 360 degrees:
  // for aB 300 the side is aP above 300 or below 120, for aB 90 it is aP between 90 and 270.
  const bool side = aB >= 180 ? (aP > aB || aP < aB - 180) : (aB < aP && aP < aB + 180);
  const double toPointer = std::hypot(X - m.X, Y - m.Y), span = std::hypot(double(b.X - a.X), double(b.Y - a.Y));
  // The pointer on the chord's midpoint gives no arc: the point only moves there.
  if (!UnitBulge && toPointer == 0) {
    poly->SetPoint(EditPoint, X, Y, pxpbClient, false);
    return;
  }
  // With a span of 100, a pointer 50 from the midpoint gives 1, the value UnitBulge forces, and
  // one 25 away gives 2. The return above keeps toPointer from being 0 in this division.
  double bulge = UnitBulge ? 1 : 1 / (2 * toPointer / span);
  if (side) bulge = -bulge;
  const int32_t steps = v->CurveSegmentPoints;
  poly->DeletePoint(EditPoint);
  poly->CurveSegment(EditPoint - 1, steps, bulge);
  // The count tells whether the arc was made: n 5 and 8 steps must give 12. The range noted here
  // is what UndoCurve deletes at the next move.
  if (poly->GetPointCount() == n - 1 + steps) {
    CurveFirst = EditPoint;
    CurveLast = EditPoint + steps - 1;
  } else {
    // No arc fits (the ends coincide): the grabbed point comes back under the pointer.
    poly->InsertPoint(EditPoint - 1, X, Y, pxpbClient);
  }
}

// ---------------------------------------------------------------------------------------------
// Release, double click, keys

bool TPXLayerPointsInteraction::MouseUp(TMouseButton, TShiftState, int32_t, int32_t) {
  if (!Busy) return false;
  // Forgetting the range makes a bent arc final: a later UndoCurve finds nothing to take back.
  CurveFirst = -1;
  // A measured line is gone at the release, while a measured angle stays for its further clicks.
  if (Measuring && LayerKind == pxlkLine) {
    Cancel();
    return false;
  }
  if (EditLayer >= 0) {
    FinishEditing();
    return false;
  }
  const int32_t tolerance = GlobalSettingsInstance()->FClickTolerance;
  const bool nearStart = ClickCount > 2 && Near(CurrentPoint, StartPoint, tolerance);
  const bool finishes = (LayerKind == pxlkLine && ClickCount == 2) || (LayerKind == pxlkPolyline && Freehand) ||
                        (LayerKind == pxlkPolyline && !Freehand &&
                         (View()->PolylineClosingMode == 1 || View()->PolylineClosingMode == 2) && nearStart);
  if (!finishes) {
    // The creation goes on, but the view dropped the hint at the release: the window loses it too.
    PaintViewNow(View());
    return false;
  }
  LastPointPlaced = true;
  return FinishCreation();
}

bool TPXLayerPointsInteraction::DoubleClick() {
  if (!Busy || EditLayer >= 0) return false;
  LastPointPlaced = true;
  Enact();
  return true;
}

void TPXLayerPointsInteraction::VirtualKey(uint32_t Key, uint32_t, bool KeyDown) {
  TPixoranView* v = View();
  if (!KeyDown || !v->LayerOptions().Contains(loKeyboardShortcuts)) return;
  if (Key == 13) {
    Enact();
  } else if (Key == 27) {
    Cancel();
  } else if (Key == 46) {
    DeleteEditPoint();
    SetTempCursor(1785);
    v->Update();
  }
}

// Serves two cases on the current polyline: an edit loses its grabbed point, a creation its last
// fixed one. Two points must remain either way; if they would not, the call beeps and changes
// nothing. Layers of other kinds are ignored.
void TPXLayerPointsInteraction::DeleteEditPoint(bool StoreUndo) {
  TPixoranView* v = View();
  TPXPolylineLayer* poly = PolylineAt(v, v->LayersCurrent());
  if (!poly) return;
  const int32_t n = poly->GetPointCount();
  if (EditLayer >= 0 && EditPoint >= 0) {
    if (n < 3) {
      MessageBeep(MB_ICONHAND);
      return;
    }
    const int32_t removed = EditPoint;
    {
      TPXApplyingScope applying(*this);
      if (StoreUndo) StoreEditUndo();
      poly->DeletePoint(removed);
      poly->UpdateGeometry();
    }
    EditPoint = -1;
    PaintViewNow(v);
    DoUserInteraction(pxiLayerPointRemoved, removed);
  } else if (CreatedLayer >= 0) {
    if (n <= 2) {
      MessageBeep(MB_ICONHAND);
      return;
    }
    {
      TPXApplyingScope applying(*this);
      // With 4 points and ClickCount 3, floating point 3 goes, ClickCount becomes 2 and point 2
      // moves to the pointer, so the last fixed point floats again. No undo entry is stored, as
      // the insertion's own stands for the whole creation.
      poly->DeletePoint(n - 1);
      --ClickCount;
      poly->SetPoint(ClickCount, Round32(CurrentPoint.X), Round32(CurrentPoint.Y), pxpbClient, false);
      poly->UpdateGeometry();
    }
    PaintViewNow(v);
    DoUserInteraction(pxiLayerPointRemoved, poly->GetPointCount());
  }
}

// ---------------------------------------------------------------------------------------------
// Pointer feedback

void TPXLayerPointsInteraction::AfterMouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) {
  if (!EditingPoints || CreatedLayer >= 0) return;
  TPixoranView* v = View();
  int32_t pt = -1, seg = -1;
  if (Busy && EditLayer >= 0 && EditPoint >= 0) {
    pt = EditPoint;
  } else if (!Captured) {
    int32_t hit = -1;
    v->FindLayerPointAt(X, Y, -2, hit, pt, PolylineAt(v, v->LayersCurrent()) != nullptr, seg, false);
  }
  const bool ctrl = Shift.Contains(ssCtrl) || v->Forced(3);
  if (ctrl && pt >= 0) {
    SetTempCursor(1792);
  } else if (pt >= 0) {
    SetTempCursor(1790);
  } else if (seg >= 0) {
    SetTempCursor(1791);
  } else {
    const TCursor c = v->Cursor();
    // Only the default cursor, 0 and the three set above are replaced; a cursor shown for another
    // purpose stays.
    if (c != v->DefaultCursor() && c != 0 && c != 1790 && c != 1791 && c != 1792) return;
    const int32_t under = v->MouseInteractLayers().Contains(mlMoveLayers) ? v->FindLayerAt(X, Y, true) : -1;
    if (under >= 0 && !v->Layers(under)->Locked()) SetTempCursor(1790);
    else RestoreCursor();
  }
}

void TPXLayerPointsInteraction::PaintToCanvas(const TRect&) {
  TPixoranView* v = View();
  TPXLayer* current = LayerAt(v, v->LayersCurrent());
  if (!Measuring && current && current->VisibleBox()) v->DrawLayerPointGrips(v->Canvas(), v->LayersCurrent());
}

// In point editing the current line or polyline shows its box without a press, while an angle
// shows it only as the layer being created or edited. A layer drawn for measuring gets no box from
// here.
bool TPXLayerPointsInteraction::ShowsLayerBox(int32_t LayerIndex) {
  if (LayerIndex == CreatedLayer) return !Measuring;
  if (LayerIndex == EditLayer) return true;
  TPixoranView* v = View();
  TPXLayer* layer = LayerAt(v, LayerIndex);
  return LayerIndex == v->LayersCurrent() && EditingPoints &&
         (dynamic_cast<TPXLineLayer*>(layer) || dynamic_cast<TPXPolylineLayer*>(layer));
}

void TPXLayerPointsInteraction::DoImageChanged() {
  if (Busy) Cancel();
}

// ---------------------------------------------------------------------------------------------
// Ending

bool TPXLayerPointsInteraction::Enact() {
  if (Measuring) {
    Cancel();
    return false;
  }
  return EditLayer >= 0 ? FinishEditing() : FinishCreation();
}

bool TPXLayerPointsInteraction::FinishCreation() {
  TPixoranView* v = View();
  if (!Busy) return false;
  TPXLayer* layer = LayerAt(v, CreatedLayer);
  // Both sides must be under 5 for the layer to be dropped, so a level line of 200 x 1 is kept.
  if (ClickCount == 0 || !layer || (layer->GetWidth() < 5 && layer->GetHeight() < 5)) {
    Cancel();
    return false;
  }
  {
    TPXApplyingScope applying(*this);
    if (auto* poly = dynamic_cast<TPXPolylineLayer*>(layer)) {
      // A point still floating was not confirmed and is dropped. With two points or fewer that
      // would leave no segment, so the creation is cancelled instead.
      if (!LastPointPlaced) {
        if (poly->GetPointCount() <= 2) {
          Cancel();
          return false;
        }
        poly->DeletePoint(poly->GetPointCount() - 1);
      }
      ApplyClosing(poly);
    }
    layer->UpdatePreferredAspectRatio();
    v->Update();
  }
  // Cleared first, so that DiscardPoints keeps the layer and its undo entry.
  CreatedLayer = -1;
  FUndoStored = false;
  DiscardPoints();
  v->DoLayerNotify(v->LayersCurrent(), pxlCreated);
  DoUserInteraction(pxiLayerPointsCreated, 0);
  return true;
}

bool TPXLayerPointsInteraction::FinishEditing() {
  TPixoranView* v = View();
  if (!Busy) return false;
  if (TPXLayer* layer = LayerAt(v, EditLayer)) {
    TPXApplyingScope applying(*this);
    // Moving an inner point cannot bring the ends together, so closing is applied only after an
    // edit of the first or last point.
    if (auto* poly = dynamic_cast<TPXPolylineLayer*>(layer))
      if (EditPoint == 0 || EditPoint == poly->GetPointCount() - 1) ApplyClosing(poly);
    layer->UpdatePreferredAspectRatio();
    v->Update();
    v->DoLayerNotify(EditLayer, pxlEditedPoints);
  }
  EditLayer = -1;
  DiscardPoints();
  // Busy is off by now, so if this change comes back as DoImageChanged it cancels nothing.
  v->ImageChange(3);
  DoUserInteraction(pxiLayerPointsEdited, 0);
  return true;
}

// Measured in client pixels, so the tolerance is the same screen distance at any zoom. A polyline
// of two points does not count, however short it is.
bool TPXLayerPointsInteraction::EndNearStart(TPXPolylineLayer* Layer) {
  const int32_t n = Layer->GetPointCount();
  if (n <= 2) return false;
  const TPoint first = Layer->GetPointIn(0, pxpbClient), last = Layer->GetPointIn(n - 1, pxpbClient);
  const int32_t tolerance = GlobalSettingsInstance()->FClickTolerance;
  return std::abs(first.X - last.X) <= tolerance && std::abs(first.Y - last.Y) <= tolerance;
}

// Mode 2 closes from three points on, mode 1 only when the ends also meet, and other values close
// nothing. In mode 1, four points with the last on the first become a closed polyline of three.
void TPXLayerPointsInteraction::ApplyClosing(TPXPolylineLayer* Layer) {
  const uint8_t mode = View()->PolylineClosingMode;
  const bool nearStart = EndNearStart(Layer);
  if (Layer->GetPointCount() > 2 && (mode == 2 || (mode == 1 && nearStart))) Layer->SetPolylineClosed(true);
  // The last point repeats the first.
  if (Layer->PolylineClosed() && nearStart) Layer->DeletePoint(Layer->GetPointCount() - 1);
}

// A cancelled edit is not reverted here: the points stay as dragged, and an undo entry stored at
// the press holds the earlier ones. report is read before DiscardPoints clears both indexes.
void TPXLayerPointsInteraction::Cancel() {
  const bool report = !Measuring && (CreatedLayer >= 0 || EditLayer >= 0);
  DiscardPoints();
  if (report) DoUserInteraction(pxiLayerPointsCanceled, 0);
}

void TPXLayerPointsInteraction::DiscardPoints() {
  Busy = false;
  // After an undo or redo meanwhile the index may hold another layer, and the creation's undo
  // entry is gone already: then nothing is removed.
  const TPXLayer* created = LayerAt(View(), CreatedLayer);
  RemoveToolLayer(*this, created && created->GUID() == FCreatedGUID ? CreatedLayer : -1, FUndoStored);
  FUndoStored = false;
  CreatedLayer = -1;
  ClickCount = 0;
  EditLayer = EditPoint = -1;
  CurveFirst = -1;
  EndToolFeedback(*this);
}

// True from the press on, before a layer exists, and also between the clicks of a polyline or
// angle.
bool LayerPointsToolBusy(TPixoranView* View) {
  TPXLayerPointsInteraction* t = View->GetLayerPointsTool();
  return t && t->Enabled() && t->Busy;
}
