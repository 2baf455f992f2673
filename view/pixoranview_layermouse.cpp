// Layers with the mouse: a press on a box grip resizes the selected layers, one near a grip but
// off the layer rotates them, one on the rotation-centre grip moves the centre, and one on a
// layer selects it and moves the selected layers; a press on empty space deselects or starts a
// rubber band. The pointer shows the matching cursor and fires pxlMouseOver.
#include <algorithm>
#include <cmath>

#include "core/hypxutils.h"
#include "core/hypxutils_text.h"
#include "core/pxsettings.h"
#include "core/pxwords.h"
#include "layers/pxxLayers_angle.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_text.h"
#include "view/pixoranview.h"

namespace {

// One of the three modes is enough. With mlEditLayerPoints alone the answer is false, so
// LayerMousePress starts no gesture.
bool HasLayerEditMode(TPXMouseInteractLayers L) {
  return L.Contains(mlMoveLayers) || L.Contains(mlResizeLayers) || L.Contains(mlRotateLayers);
}

// Indexed by grip number: 1 to 4 are the corners from top left clockwise, 5 and 6 the left and
// right sides, 7 and 8 top and bottom. Opposite grips share a cursor. LayerMouseOver keeps
// pxRotationCenter away from this lookup.
constexpr TCursor kGripCursor[9] = {0, 1786, 1788, 1786, 1788, 1789, 1789, 1787, 1787};

// A quotient that is not finite counts as a failed division: the factor stays 1.0.
double Factor(double N, double D) {
  const double q = N / D;
  return std::isfinite(q) ? q : 1.0;
}

bool In(int32_t G, std::initializer_list<int32_t> Set) { return std::find(Set.begin(), Set.end(), G) != Set.end(); }

}  // namespace

// Snapping cuts toward zero instead of rounding: with a step of 15, 44 becomes 30 and -44 becomes
// -30. The result keeps its sign and lies strictly between -360 and 360, so 725 ends as 5 and -360
// as 0.
double TPXViewLayers::SnapRotation(double Angle, bool Snap, int32_t Step) {
  // A step that is not positive would turn every angle into NaN or infinity: no snapping then.
  if (Snap && Step > 0) Angle = std::trunc(Angle / Step) * Step;
  while (Angle >= 360) Angle -= 360;
  while (Angle <= -360) Angle += 360;
  return Angle;
}

// The rotation centre of the current layer in client pixels.
static TPoint RotationCentre(TPixoranView* V) {
  // The current layer is used without a check, so call this only while Current is valid.
  TPXLayer* l = V->CurrentLayer();
  // The centre is kept as a fraction of the original size: 0.5 on a layer 200 pixels wide gives
  // 100 before the conversion to client pixels.
  return {V->BitmapToClientX(Trunc32(l->GetOriginalWidth() * l->RotateCenterX()), true),
          V->BitmapToClientY(Trunc32(l->GetOriginalHeight() * l->RotateCenterY()), true)};
}

// Tries resize, rotate and move in that order and returns at the first of resize or rotate that
// takes the press. The gesture is remembered in ResizeGrip, RotationCenterLayer, RotatingLayer or
// MovingLayer; LayerMouseDrag acts on these and LayerMouseRelease clears them.
void TPXViewLayers::LayerMousePress(TMouseButton, TShiftState Shift, int32_t X, int32_t Y) {
  const TPXMouseInteractLayers m = FView.FMouseInteractLayers;
  if (!HasLayerEditMode(m)) return;
  // Cleared once per press, so the first effective drag step stores a single undo entry for the
  // whole gesture.
  UndoSaved = false;
  const bool shift = Shift.Contains(ssShift);
  ResizeGrip = pxNone;
  if (m.Contains(mlResizeLayers)) {
    int32_t g = -1;
    ResizeGrip = FindLayerGripAt(X, Y, !m.Contains(mlEditLayerPoints), g);
    if (ResizeGrip != pxNone) {
      // The grip may belong to a selected layer other than the current one, so that layer is
      // picked before CurrentLayer() is read for the start rectangle.
      ClickSelectLayer(g, shift);
      // A resize works on the unrotated box: with loAutoFixRotation the rotations are baked in.
      if (Options.Contains(loAutoFixRotation)) FView.LayersFixRotations(-1);
      // Taken after the rotations are fixed, since that can change the box. It stays as it is
      // during the drag, and ResizeLayersByGrip measures the kept proportions from it.
      ResizeStartRect = CurrentLayer()->ClientRect();
      FView.DoLayerNotify(Current, pxlBeginResizing);
      return;
    }
  }
  if (m.Contains(mlRotateLayers)) {
    TPXGrip grip = pxNone;
    if (GetLayerGripAt(X, Y) == pxRotationCenter) {
      RotationCenterLayer = Current;
      return;
    }
    // Current is tested first because the tests after it read that layer. A locked layer fails
    // here and falls through to the move branch, where the press can still select.
    if (Current >= 0 &&
        GetNearestGripDistance(Current, X, Y, grip) < GlobalSettingsInstance()->FMouseMoveThreshold &&
        !CurrentLayer()->Locked() && !LayerHitAt(X, Y, Current, 10)) {
      RotatingLayer = Current;
      TPXLayer* layer = CurrentLayer();
      auto* angle = dynamic_cast<TPXAngleLayer*>(layer);
      if (angle && layer->GetDrawnPointCount() >= 3) {
        const TPoint p0 = layer->GetDrawnPoint(0), p2 = layer->GetDrawnPoint(2);
        // Drawn points 0 and 2 are the ends of the two arms, and the nearer one decides which arm
        // turns. A press 5 pixels from point 0 and 40 from point 2 takes the start arm; at equal
        // distances it is the end arm.
        RotatingStartArm = std::hypot(X - p0.X, Y - p0.Y) < std::hypot(X - p2.X, Y - p2.Y);
      }
      auto* text = dynamic_cast<TPXTextLayer*>(layer);
      // The starting angle has to be read from the same property that RotateSelectedLayers will
      // write, or the layer would jump at the first drag step.
      if (text && TextLayerRotateMode == 1) RotationAngle = text->BorderRotate();
      else if (angle) RotationAngle = RotatingStartArm ? angle->GetStartAngle() : angle->GetEndAngle();
      else RotationAngle = layer->Rotate();
      // Covers the same layers that RotateSelectedLayers turns, apart from the locked ones it
      // skips, because it works out their new sizes from the sizes recorded here.
      for (int32_t i = 0; i < Count(); ++i) {
        TPXLayer* l = At(i);
        if (l->IsSelected() || i == RotatingLayer) {
          const TPoint size = l->GetContentBoxSize();
          l->SetRotationStartSize(size.X, size.Y);
        }
      }
      if (FastDrawing == pxfDelayed) FView.Painter().FilterDelayCount = FView.FilterDelayTicks;
      FView.DoLayerNotify(Current, pxlBeginRotating);
      return;
    }
  }
  if (m.Contains(mlMoveLayers)) {
    MovingLayer = FindLayerAt(X, Y, true);
    // With Shift held, a text layer in editing or Forced(5), a press on empty space leaves the
    // selection alone. The same flag tells the rubber band to keep the layers already selected.
    const bool keep = FView.EditingTextLayer != -1 || shift || FView.Forced(5);
    if (MovingLayer == -1 && !keep) {
      // With multi-selection a press on empty space can leave no layer selected; without it the
      // bottom layer becomes current, and the notification goes out only when that changed
      // something.
      if (IsMultiSelectOn()) {
        DeselectAllLayers();
        FView.DoLayerNotify(Current, pxlDeselected);
      } else if (SetLayersCurrentEx(0, true, false, true)) {
        FView.DoLayerNotify(Current, pxlSelected);
      }
    }
    ClickSelectLayer(MovingLayer, shift);
    if (MovingLayer >= 0) {
      FView.DoLayerNotify(Current, pxlBeginMoving);
      if (FastDrawing == pxfDelayed) FView.Painter().FilterDelayCount = FView.FilterDelayTicks;
      // A locked layer is still picked and announced, but gets no move cursor, because
      // LayerMouseDrag refuses to move it.
      if (!CurrentLayer()->Locked()) FView.SetTempCursor(1790, true);
    }
    if (Options.Contains(loAllowMultiSelect) && Options.Contains(loDragSelection) && MovingLayer == -1) {
      DragSelectingLayers = true;
      DragSelectKeepsLayers = keep;
    }
  } else if (m.Contains(mlResizeLayers) && !m.Contains(mlRotateLayers)) {
    // With resizing but neither moving nor rotating enabled, a press off the grips still selects.
    // When rotating is enabled, selecting is left to the click test in LayerMouseRelease.
    int32_t i = FindLayerAt(X, Y, true);
    ClickSelectLayer(i, shift);
  }
}

// Carries out one step of the gesture chosen at the press. Movement is measured from
// FView.LastPos, so that must still hold the previous pointer position when this is called. The
// result is false when no gesture is active or the layer is locked.
bool TPXViewLayers::LayerMouseDrag(TShiftState Shift, int32_t X, int32_t Y) {
  const bool autoUndo = FView.GetProc()->AutoUndo() && Options.Contains(loAutoUndoChangesByUser);
  const auto storeUndo = [&](int32_t Word, TPXUndoSource Source, int32_t Code) {
    // True is returned at the first step of a gesture even when automatic undo is off, because the
    // resize branch uses the answer to read the aspect ratio just once.
    if (UndoSaved) return false;
    if (autoUndo) FView.GetProc()->StoreUndoState(GetLanguageWord(static_cast<uint16_t>(Word)), Source, true, Code);
    UndoSaved = true;
    return true;
  };
  const auto settle = [&](int32_t Layer) {
    FView.LayerCacheToDrop = Layer;
    if (FastDrawing == pxfDelayed) FView.Painter().FilterDelayCount = FView.FilterDelayTicks;
    FView.Update();
  };
  if (MovingLayer >= 0 && MovingLayer < Count()) {
    TPXLayer* layer = At(MovingLayer);
    if (layer->Locked()) return false;
    storeUndo(268, pxuLayer, 119);
    FView.ScrollWhileDragging();
    const int32_t px = layer->GetPosX(), py = layer->GetPosY();
    // Both pointer positions are converted and then subtracted, rather than converting their
    // difference. Steps shorter than one image pixel thus add up over the drag instead of being
    // lost.
    const int32_t nx = px + FView.ClientToBitmapX(X, false) - FView.ClientToBitmapX(FView.LastPos.X, false);
    const int32_t ny = py + FView.ClientToBitmapY(Y, false) - FView.ClientToBitmapY(FView.LastPos.Y, false);
    // Once set it stays set until the release, so a layer dragged away and back to its start is
    // still reported as moved.
    LayerMoved = LayerMoved || nx != px || ny != py;
    MoveSelectedLayers(nx - px, ny - py);
    // The position is read back after MoveSelectedLayers, so the hint shows what the bounds and
    // the OnLayerMoveSize handler left of the movement.
    FView.ShowInteractionHint(119, "X:" + std::to_string(layer->GetPosX()) + "  Y:" + std::to_string(layer->GetPosY()),
                              X, Y, "X:000  Y:000", false);
    settle(MovingLayer);
    if (LayerMoved) FView.DoLayerNotify(Current, pxlMoving);
    return true;
  }
  if (RotationCenterLayer >= 0 && RotationCenterLayer < Count()) {
    // The centre of a Locked layer still moves.
    TPXLayer* l = At(RotationCenterLayer);
    // Stored as a fraction of the original size: layer coordinate 50 of 200 gives 0.25. There is
    // no clamping here, so a pointer outside the layer gives a fraction below 0 or above 1. A
    // width of zero gives 1.0.
    l->SetRotateCenterX(Factor(l->ClientToLayerX(X), l->GetOriginalWidth()));
    l->SetRotateCenterY(Factor(l->ClientToLayerY(Y), l->GetOriginalHeight()));
    FView.ShowInteractionHint(119,
                              "X:" + std::to_string(Trunc32(l->GetWidthD() * l->RotateCenterX())) +
                                  "  Y:" + std::to_string(Trunc32(l->GetHeightD() * l->RotateCenterY())),
                              X, Y, "X:000  Y:000", false);
    settle(RotationCenterLayer);
    return true;
  }
  if (RotatingLayer >= 0 && RotatingLayer < Count()) {
    if (At(RotatingLayer)->Locked()) return false;
    storeUndo(267, pxuFullLayer, 121);
    // Four image pixels of movement make one degree on each axis.
    double d1 = (FView.ClientToBitmapX(X, false) - FView.ClientToBitmapX(FView.LastPos.X, false)) / 4.0;
    double d2 = (FView.ClientToBitmapY(Y, false) - FView.ClientToBitmapY(FView.LastPos.Y, false)) / 4.0;
    const TPoint c = RotationCentre(&FView);
    // The signs make the layer follow the pointer around the centre. Moving 8 pixels to the right
    // adds 2 degrees below the centre and takes 2 away above it; moving down adds on the left and
    // subtracts on the right.
    if (c.X < X) d2 = -d2;
    if (Y < c.Y) d1 = -d1;
    // The sum is kept unsnapped and RotateSelectedLayers snaps only its own copy. If the snapped
    // value were stored here, small steps would be cut off each time and the layer would never
    // reach the next stop.
    RotationAngle += d1 + d2;
    RotateSelectedLayers(Shift.Contains(ssShift) || FView.Forced(7), RotationAngle);
    settle(RotatingLayer);
    FView.DoLayerNotify(Current, pxlRotating);
    return true;
  }
  if (ResizeGrip != pxNone && Current >= 0) {
    TPXLayer* layer = CurrentLayer();
    if (layer->Locked()) return false;
    // The ratio is height divided by width, read at the first step only; a layer of 200 x 100
    // gives 0.5. ResizeLayersByGrip refreshes it whenever it resizes without keeping the
    // proportions.
    if (storeUndo(269, pxuLayer, 120)) ResizeAspect = Factor(layer->GetHeight(), layer->GetWidth());
    FView.ScrollWhileDragging();
    ResizeLayersByGrip(X, Y, Shift.Contains(ssAlt) || FView.Forced(12));
    FView.ShowInteractionHint(120, std::to_string(layer->GetWidth()) + " x " + std::to_string(layer->GetHeight()), X, Y,
                              "0000 x 0000", false);
    settle(Current);
    FView.DoLayerNotify(Current, pxlResizing);
    return true;
  }
  return false;
}

// Moves each selected, unlocked layer by the same amount, but clamps each one by itself. The
// bounds are the bottom layer's box, and they count only when its original width and height are
// both above 1.
void TPXViewLayers::MoveSelectedLayers(int32_t DX, int32_t DY) {
  if (DX == 0 && DY == 0) return;
  TPXLayer* base = Items.front().get();
  const bool bounded = Options.Contains(loPreventOutOfBounds) && base->GetOriginalWidth() > 1 &&
                       base->GetOriginalHeight() > 1;
  const int32_t x0 = base->GetPosX(), y0 = base->GetPosY(), w0 = base->GetWidth(), h0 = base->GetHeight();
  for (int32_t i = 0; i < Count(); ++i) {
    TPXLayer* layer = At(i);
    if (layer->Locked() || !layer->IsSelected()) continue;
    double x = layer->GetPosX() + DX, y = layer->GetPosY() + DY;
    double w = layer->GetWidthD(), h = layer->GetHeightD();
    if (bounded) {
      // Only the edge in the direction of movement is checked. With bounds from 0 to 500, a layer
      // 100 wide moved from 380 by 40 would end at 520, so it stops at 400.
      if (DX < 0 && x < x0) x = x0;
      if (DX > 0 && x + w > x0 + w0) x = x0 + w0 - w;
      if (DY < 0 && y < y0) y = y0;
      if (DY > 0 && y + h > y0 + h0) y = y0 + h0 - h;
    }
    // The handler runs after the clamping, and the four variables are written to the layer as they
    // then stand, without a second bounds check.
    if (OnLayerMoveSize) OnLayerMoveSize(&FView, i, pxlMoving, x, y, w, h);
    layer->SetPosXD(x);
    layer->SetPosYD(y);
    layer->SetWidthD(w);
    layer->SetHeightD(h);
  }
  FView.ImageChange(3);
}

// Angle is absolute, so the layers turned together end up at the same angle, whatever angles they
// started from.
void TPXViewLayers::RotateSelectedLayers(bool Snap, double Angle) {
  Angle = SnapRotation(Angle, Snap, RotateSnapStep);
  const TPoint pointer = FView.LastMovePos;
  FView.ShowInteractionHint(120, FloatToTextDecimals(GlobalSettingsInstance()->FFloatDigits, false, Angle) + "°",
                            pointer.X, pointer.Y, "0000°", false);
  auto* currentAngle = Current >= 0 ? dynamic_cast<TPXAngleLayer*>(CurrentLayer()) : nullptr;
  for (int32_t i = 0; i < Count(); ++i) {
    TPXLayer* layer = At(i);
    // The layer being rotated is included even when it isn't selected. Keep this test in line with
    // the one in LayerMousePress that records the start sizes.
    if (layer->Locked() || !(layer->IsSelected() || i == RotatingLayer)) continue;
    auto* text = dynamic_cast<TPXTextLayer*>(layer);
    if (text && TextLayerRotateMode == 1) {
      text->SetBorderRotate(Angle);
    } else if (text && TextLayerRotateMode == 2) {
      text->SetBorderRotate(Angle);
      layer->SetRotate(Angle);
    } else if (currentAngle) {
      // The arm was picked at the press and stays the same for the whole drag, even when the
      // pointer comes closer to the other one.
      if (RotatingStartArm) currentAngle->SetStartAngle(Angle);
      else currentAngle->SetEndAngle(Angle);
    } else {
      layer->SetRotate(Angle);
    }
    const TPXLayerKind k = layer->Kind();
    if (layer->AspectRatioLocked() && (k == pxlkShape || k == pxlkPolyline || k == pxlkText) &&
        Options.Contains(loResizeOnRotate)) {
      double w = 0, h = 0;
      // The size is worked out from the size at the press and the absolute angle. Starting from
      // the present size would compound the change at each step, and turning back would not
      // restore the layer.
      RotatedSizeF(layer->RotationStartWidth(), layer->RotationStartHeight(), Angle, w, h);
      // A result that is not finite or not positive leaves the size as it was.
      if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) {
        layer->SetWidthD(w);
        layer->SetHeightD(h);
      }
    }
  }
}

// Works out scale factors for the current layer from the pointer, then divides the size of each
// selected layer by them. A factor is old size over new: pulling a width of 100 out to 200 gives
// 0.5, and another selected layer 60 wide becomes 120.
void TPXViewLayers::ResizeLayersByGrip(int32_t X, int32_t Y, bool KeepFlag) {
  int32_t G = static_cast<int32_t>(ResizeGrip);
  TPXLayer* L = CurrentLayer();
  const TRect S = ResizeStartRect;
  const double r = ResizeAspect;
  int32_t x = FView.ClientToBitmapX(X, false), y = FView.ClientToBitmapY(Y, false);
  int32_t px = FView.ClientToBitmapX(FView.LastPos.X, false), py = FView.ClientToBitmapY(FView.LastPos.Y, false);
  // The quarter tests further down compare with 45 to 315 degrees, so a negative angle has to be
  // brought into one turn first.
  double A = L->Rotate();
  NormalizeAngle360F(A);
  auto* image = dynamic_cast<TPXImageLayer*>(L);
  const bool rotated = L->UsesRotatedQuad() && image;
  const bool corner = G >= 1 && G <= 4;
  bool keep = false;
  // A layer with a locked aspect ratio keeps it on the corner grips in every mode; its side grips
  // follow ResizeAspectMode like those of other layers.
  if (L->AspectRatioLocked() && corner) keep = true;
  else
    switch (ResizeAspectMode) {
      case 1: keep = KeepFlag; break;
      case 2: keep = true; break;
      case 3: keep = KeepFlag || corner; break;
      case 4: keep = (corner && L->GetPreferredAspectRatio() != 0) || KeepFlag; break;
      default: keep = false; break;
    }
  // One pointer coordinate is replaced so that the point lies on a diagonal of the start box. For
  // grip 3 with Left 10, Top 20, ratio 0.5 and X 210, y becomes 200 * 0.5 + 20 = 120 in client
  // pixels.
  if (keep && !rotated) {
    switch (G) {
      case 1:
      case 3: y = FView.ClientToBitmapY(Trunc32((X - S.Left) * r) + S.Top, false); break;
      case 2: y = FView.ClientToBitmapY(Trunc32((S.Right - X) * r) + S.Top, false); break;
      case 4:
      case 5:
        y = FView.ClientToBitmapY(Trunc32((S.Left - X) * r) + S.Bottom, false);
        // A side grip continues as a corner grip when the proportions are kept, since a side alone
        // would scale only one axis: 5 becomes 4, 6 and 8 become 3, and 7 becomes 1.
        G = 4;
        break;
      case 6:
        y = FView.ClientToBitmapY(Trunc32((X - S.Left) * r) + S.Top, false);
        G = 3;
        break;
      case 7:
      case 8:
        x = FView.ClientToBitmapX(Trunc32((Y - S.Top) / r) + S.Left, false);
        G = G == 7 ? 1 : 3;
        break;
    }
  }
  const double W = L->GetWidthD(), H = L->GetHeightD();
  double sx = 1.0, sy = 1.0;
  if (rotated) {
    const auto& q = image->RotatedCorners();
    const int32_t ox = FView.ClientToBitmapX(q[1].X, false) - FView.ClientToBitmapX(q[0].X, false);
    const int32_t oy = FView.ClientToBitmapY(q[3].Y, false) - FView.ClientToBitmapY(q[0].Y, false);
    // The present and previous positions are turned back about the same point, so their difference
    // is the movement along the layer's own sides.
    RotatePointInt(x, y, ox, oy, -A);
    RotatePointInt(px, py, ox, oy, -A);
    // The new size is held at 2 or more, so the divisor can't reach zero or turn negative when the
    // pointer crosses the opposite side. A width of 100 pulled out by 20 gives 100 / 120.
    if (In(G, {2, 3, 6})) sx = Factor(W, std::max(W - (px - x), 2.0));
    else if (In(G, {1, 4, 5})) sx = Factor(W, std::max(W - (x - px), 2.0));
    if (In(G, {1, 2, 7})) sy = Factor(H, std::max(H - (y - py), 2.0));
    else if (In(G, {3, 4, 8})) sy = Factor(H, std::max(H - (py - y), 2.0));
    // The mean gives both axes one factor: a side grip with 0.8 on its axis and 1.0 on the other
    // scales both by 0.9.
    if (keep) sx = sy = (sx + sy) / 2;
  } else {
    // The corner grips measure from the opposite edge to the pointer. With the layer at 50 and 100
    // wide, a left corner dragged to 30 gives 50 - 30 + 100 = 120. Grips 5, 6 and 8 add the
    // movement since the last step instead.
    if (In(G, {1, 4})) sx = Factor(W, std::max(L->GetPosXD() - x + W, 2.0));
    else if (In(G, {2, 3})) sx = Factor(W, std::max<double>(x - FView.ClientToBitmapX(S.Left, false), 2.0));
    else if (G == 5) sx = Factor(W, std::max(W - (x - px), 2.0));
    else if (G == 6) sx = Factor(W, std::max(W - (px - x), 2.0));
    if (In(G, {1, 2, 7})) sy = Factor(H, std::max(L->GetPosYD() - y + H, 2.0));
    else if (In(G, {3, 4})) sy = Factor(H, std::max<double>(y - FView.ClientToBitmapY(S.Top, false), 2.0));
    else if (G == 8) sy = Factor(H, std::max(H - (py - y), 2.0));
  }
  bool leftMoves = In(G, {1, 4, 5}), topMoves = In(G, {1, 2, 7});
  if (rotated) {
    // On a turned layer the grips lie on other sides of the screen box. At 90 degrees the layer's
    // right side points up, so grip 6 moves the top edge, and grip 7 the left one.
    if (A > 45 && A <= 135) leftMoves = In(G, {1, 2, 7}), topMoves = In(G, {2, 3, 6});
    else if (A > 135 && A <= 225) leftMoves = In(G, {2, 3, 6}), topMoves = In(G, {3, 4, 8});
    else if (A > 225 && A <= 315) leftMoves = In(G, {3, 4, 8}), topMoves = In(G, {1, 4, 5});
  }
  TPXLayer* base = Items.front().get();
  const bool bounded = Options.Contains(loPreventOutOfBounds) && base->GetOriginalWidth() > 1 &&
                       base->GetOriginalHeight() > 1;
  const double x0 = base->GetPosX(), y0 = base->GetPosY(), w0 = base->GetWidth(), h0 = base->GetHeight();
  for (int32_t i = 0; i < Count(); ++i) {
    TPXLayer* layer = At(i);
    if (layer->Locked() || !layer->IsSelected()) continue;
    const double Xi = layer->GetPosXD(), Yi = layer->GetPosYD(), Wi = layer->GetWidthD(), Hi = layer->GetHeightD();
    // A factor of 0 comes from a layer whose size is 0 and would divide by zero; the size becomes
    // 1, which is also the smallest size set here before the handler runs.
    double nW = sx == 0 ? 1 : std::max(Wi / sx, 1.0), nH = sy == 0 ? 1 : std::max(Hi / sy, 1.0);
    double nX = Xi, nY = Yi;
    if (nW > 1 && Wi > 1) {
      if (leftMoves) {
        // Moving the left edge must leave the right one in place: at 50 with width 100 growing to
        // 120, the layer moves to 30. With a bound at 40 it stops there, and the width is cut to
        // 110.
        nX = Xi + Wi - nW;
        if (bounded && x0 > nX) nW = Xi + Wi - x0, nX = x0;
      } else if (bounded && nX + nW > x0 + w0) {
        nW = x0 + w0 - nX;
      }
    }
    if (nH > 1 && Hi > 1) {
      if (topMoves) {
        nY = Yi + Hi - nH;
        if (bounded && y0 > nY) nH = Yi + Hi - y0, nY = y0;
      } else if (bounded && nY + nH > y0 + h0) {
        nH = y0 + h0 - nY;
      }
    }
    if (OnLayerMoveSize) OnLayerMoveSize(&FView, i, pxlResizing, nX, nY, nW, nH);
    layer->SetPosXD(nX);
    layer->SetPosYD(nY);
    layer->SetWidthD(nW);
    layer->SetHeightD(nH);
    // A free resize changes the shape, so the ratio is taken anew. If the proportions are kept
    // later in the same drag, the shape reached so far counts, not the one at the press.
    if (!keep) {
      layer->UpdatePreferredAspectRatio();
      ResizeAspect = Factor(layer->GetHeight(), layer->GetWidth());
    }
  }
  FView.ImageChange(3);
}

void TPXViewLayers::LayerMouseOver(TShiftState, int32_t X, int32_t Y) {
  const TPXMouseInteractLayers m = FView.FMouseInteractLayers;
  TPXGrip nearest = pxNone;
  // The rotation zone is tested first and returns early, so neither the grip cursors nor
  // pxlMouseOver come into play while the pointer is in it.
  if (m.Contains(mlRotateLayers) && Current >= 0 &&
      GetNearestGripDistance(Current, X, Y, nearest) < GlobalSettingsInstance()->FMouseMoveThreshold &&
      !LayerHitAt(X, Y, Current, 10)) {
    if (!CurrentLayer()->Locked()) {
      const TPoint c = RotationCentre(&FView);
      // Each quarter around the centre has its own cursor. Exactly level with the centre or in
      // line with it no test matches, and the cursor stays as it was.
      if (X < c.X && Y < c.Y) FView.SetTempCursor(1814, false);
      else if (X < c.X && Y > c.Y) FView.SetTempCursor(1811, false);
      else if (X > c.X && Y < c.Y) FView.SetTempCursor(1812, false);
      else if (X > c.X && Y > c.Y) FView.SetTempCursor(1813, false);
    } else {
      FView.RestoreCursor();
    }
    return;
  }
  if (!HasLayerEditMode(m)) return;
  TPXGrip g = pxNone;
  if (m.Contains(mlResizeLayers) && Current >= 0) {
    int32_t unused = -1;
    // With multi-selection the search isn't tied to the current layer. Otherwise only the current
    // layer counts, and only when it is unlocked and not having its points edited.
    if (IsMultiSelectOn()) g = FindLayerGripAt(X, Y, !m.Contains(mlEditLayerPoints), unused);
    else if (!CurrentLayer()->Locked() && !(m.Contains(mlEditLayerPoints) && CurrentLayer()->SupportsFeature(6)))
      g = GetLayerGripAt(X, Y);
  }
  if (g == pxNone) {
    const int32_t i = FindLayerAt(X, Y, true);
    if (i >= 0 && !At(i)->Locked() && m.Contains(mlMoveLayers)) FView.SetTempCursor(1790, false);
    else FView.RestoreCursor();
  } else if (g != pxRotationCenter) {
    FView.SetTempCursor(kGripCursor[static_cast<int32_t>(g)], false);
  }
  // With the bottom layer alone there is nothing to tell apart, so no hover notification is sent.
  if ((FView.FOnLayerNotify || FView.FOnLayerNotifyEx) && Count() >= 2)
    FView.DoLayerNotify(FindLayerAt(X, Y, false), pxlMouseOver);
}

// Ends whichever gesture is active. Its state is cleared before UpdateLayersExtent runs, because
// in a centred view that method does nothing while IsLayerMouseEditActive is true.
void TPXViewLayers::LayerMouseRelease(TMouseButton, TShiftState Shift, int32_t X, int32_t Y) {
  const TPoint c = FView.ClampToCurrentLayer(X, Y);
  // A release at the clamped position of the press counts as a click, and that includes a drag
  // which came back to its start.
  const bool clicked = c == FView.DownClampedPos;
  const auto settleExtent = [&] {
    // A full Update is needed only when a centred view got a new extent; in the other cases a
    // repaint is enough.
    if (FView.UpdateLayersExtent() && FView.Center()) FView.Update();
    else FView.Invalidate();
  };
  if (MovingLayer >= 0) {
    MovingLayer = -1;
    FView.RestoreCursor();
    if (LayerMoved) FView.DoLayerNotify(Current, pxlMoved);
    LayerMoved = false;
    settleExtent();
  }
  if (RotatingLayer >= 0) {
    RotatingLayer = -1;
    if (!clicked) FView.DoLayerNotify(Current, pxlRotated);
    settleExtent();
  } else {
    RotationCenterLayer = -1;
  }
  if (FView.FMouseInteractLayers.Contains(mlRotateLayers) && clicked) {
    // Rotation starts off the layer, so in this mode a click without movement is what picks
    // another layer, or none.
    int32_t i = FindLayerAt(X, Y, true);
    ClickSelectLayer(i, Shift.Contains(ssShift));
  }
  if (ResizeGrip != pxNone) {
    ResizeGrip = pxNone;
    if (!clicked) FView.DoLayerNotify(Current, pxlResized);
    // The line is fitted before the extent is computed, so that the extent already counts its
    // final box.
    if (auto* line = dynamic_cast<TPXLineLayer*>(CurrentLayer()); line && line->AutoSize()) line->SizeToFit();
    FView.UpdateLayersExtent();
    FView.Update();
  }
}
