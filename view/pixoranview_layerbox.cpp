// Layer boxes and grips: where the eight box grips and the rotation-centre grip of a layer lie
// in client pixels, the hit tests that find a grip or a point under the mouse, and the routines
// that draw box, grips and point grips over the composed layers.
#include <algorithm>
#include <cmath>

#include "core/pxcanvas.h"
#include "layers/pxxLayers_polyline.h"
#include "view/pixoranview.h"

namespace {

// Computes where a layer's grips lie and uses the same rectangles for hit testing and for drawing,
// so a grip is found where it is shown. GetLayerGripRects is the common source: entries 0 to 3 are
// the corners, 4 to 7 the edge middles and 8 the rotation centre, and the hit tests turn entry k
// below 8 into TPXGrip value k + 1. Line, polyline and angle layers also have grips on their
// points, handled separately with a half-size of three quarters of LayerGripSize. DrawLayerBoxes
// decides from the view's interaction modes and tools what each layer shows.
bool IsPointKind(const TPXLayer* L) {
  return L->Kind() == pxlkLine || L->Kind() == pxlkPolyline || L->Kind() == pxlkAngle;
}

// All four edges count as inside, unlike the usual exclusive right and bottom of a TRect: a grip
// of half-size 4 around X = 100 is hit from 96 to 104.
bool Contains(const TRect& R, int32_t X, int32_t Y) {
  return X >= R.Left && X <= R.Right && Y >= R.Top && Y <= R.Bottom;
}

// Projects the point on the segment and clamps to its ends, so points beyond an end are measured
// to that end. From (0,0) to (10,0), the point (13,4) gives t = 1.3, clamped to 1, and distance 5.
// A segment of zero length measures to A.
double SegmentDistance(double X, double Y, TPoint A, TPoint B) {
  const double dx = B.X - A.X, dy = B.Y - A.Y, len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((X - A.X) * dx + (Y - A.Y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(X - (A.X + t * dx), Y - (A.Y + t * dy));
}

}  // namespace

// LayerGripSize is half the side of a grip. The call can refresh the layer's client rectangle, so
// it is more than a plain query.
void TPXViewLayers::GetLayerGripRects(int32_t Index, TRect (&Rects)[9]) {
  TPXLayer* layer = GetLayers(Index);
  const int32_t s = LayerGripSize;
  const auto around = [s](int32_t X, int32_t Y) { return TRect(X - s, Y - s, X + s, Y + s); };
  auto* image = dynamic_cast<TPXImageLayer*>(layer);
  if (layer->UsesRotatedQuad() && image) {
    const auto& p = image->RotatedCorners();
    for (int32_t k = 0; k < 4; ++k) Rects[k] = around(p[static_cast<size_t>(k)].X, p[static_cast<size_t>(k)].Y);
    const auto mid = [&](int32_t A, int32_t B) {
      return around((p[static_cast<size_t>(A)].X + p[static_cast<size_t>(B)].X) / 2,
                    (p[static_cast<size_t>(A)].Y + p[static_cast<size_t>(B)].Y) / 2);
    };
    // The corner pairs follow the order of the unrotated branch (left, right, top, bottom), so a
    // grip number keeps naming the same side of the layer after rotation.
    Rects[4] = mid(0, 3);
    Rects[5] = mid(1, 2);
    Rects[6] = mid(0, 1);
    Rects[7] = mid(2, 3);
  } else {
    const TRect& c = layer->ClientRect();
    const int32_t least = FView.MinLayerDrawSize;
    // Images with an original side under MinLayerDrawSize are refreshed on each call; other layers
    // only while their client rectangle is still all zeros. The rectangle is read again afterwards
    // to pick up the result.
    if (image ? (layer->GetOriginalWidth() < least || layer->GetOriginalHeight() < least)
              : (c.Left == 0 && c.Top == 0 && c.Right == 0 && c.Bottom == 0))
      layer->UpdateClientRect();
    TRect r = layer->ClientRect();
    // A visible in-place editor right of the client's left edge frames the layer being edited.
    if (Index == FView.EditingTextLayer)
      if (TControl* editor = FView.TextEditorControl(); editor && editor->Visible() && editor->Left() > 0)
        r = TRect(editor->Left(), editor->Top(), editor->Left() + editor->Width(), editor->Top() + editor->Height());
    const int32_t mx = (r.Left + r.Right) / 2, my = (r.Top + r.Bottom) / 2;
    Rects[0] = around(r.Left, r.Top);
    Rects[1] = around(r.Right, r.Top);
    Rects[2] = around(r.Right, r.Bottom);
    Rects[3] = around(r.Left, r.Bottom);
    Rects[4] = around(r.Left, my);
    Rects[5] = around(r.Right, my);
    Rects[6] = around(mx, r.Top);
    Rects[7] = around(mx, r.Bottom);
  }
  // The centre is stored as a fraction of the original size: 0.5 of a width of 200 gives layer
  // position 100, which is then mapped to the client.
  Rects[8] = around(layer->LayerToClientX(Round32(layer->GetOriginalWidth() * layer->RotateCenterX())),
                    layer->LayerToClientY(Round32(layer->GetOriginalHeight() * layer->RotateCenterY())));
}

// The first match in index order wins, so on a layer small enough for its grips to overlap, a
// corner is preferred to an edge middle. The rotation centre counts only with rotating on and
// moving off.
TPXGrip TPXViewLayers::GetLayerGripAt(int32_t X, int32_t Y) {
  if (Current < 0) return pxNone;
  TRect rects[9];
  GetLayerGripRects(Current, rects);
  for (int32_t k = 0; k < 9; ++k)
    if (Contains(rects[k], X, Y)) {
      if (k < 8) return static_cast<TPXGrip>(k + 1);
      return FView.FMouseInteractLayers.Contains(mlRotateLayers) && !FView.FMouseInteractLayers.Contains(mlMoveLayers)
                 ? pxRotationCenter
                 : pxNone;
    }
  return pxNone;
}

// The current layer has priority. Without multi-selection LayerIndex is set to Current even when
// no grip was hit, so the returned grip, not the index, tells whether there was a hit.
TPXGrip TPXViewLayers::FindLayerGripAt(int32_t X, int32_t Y, bool IncludePointLayers, int32_t& LayerIndex) {
  LayerIndex = -1;
  TPXGrip result = pxNone;
  const bool currentPointKind = Current >= 0 && IsPointKind(CurrentLayer());
  if (Current > -1 && (IncludePointLayers || !currentPointKind)) result = GetLayerGripAt(X, Y);
  if (result != pxNone || !IsMultiSelectOn()) {
    LayerIndex = Current;
    return result;
  }
  const bool rotationCentre =
      FView.FMouseInteractLayers.Contains(mlRotateLayers) && !FView.FMouseInteractLayers.Contains(mlMoveLayers);
  for (int32_t i = 1; i < Count(); ++i) {
    TPXLayer* layer = At(i);
    if (layer->Locked() || !layer->IsSelected() || !(IncludePointLayers || !currentPointKind)) continue;
    TRect rects[9];
    GetLayerGripRects(i, rects);
    for (int32_t k = 0; k < 9; ++k)
      if (Contains(rects[k], X, Y)) {
        // The first layer with a grip under the mouse ends the search, even if that grip is an
        // inactive rotation centre; then the result is pxNone and LayerIndex stays -1.
        result = k < 8 ? static_cast<TPXGrip>(k + 1) : rotationCentre ? pxRotationCenter : pxNone;
        if (result != pxNone) LayerIndex = i;
        return result;
      }
  }
  return result;
}

// Measures to the grip centres and leaves out the rotation centre. On a tie the lower grip number
// stays; a negative Index gives pxNone and the largest 32-bit value as distance.
double TPXViewLayers::GetNearestGripDistance(int32_t Index, int32_t X, int32_t Y, TPXGrip& Grip) {
  Grip = pxNone;
  double best = 2147483647.0;
  if (Index < 0) return best;
  TRect rects[9];
  GetLayerGripRects(Index, rects);
  for (int32_t k = 0; k < 8; ++k) {
    const double d = std::hypot(X - (rects[k].Left + rects[k].Right) / 2.0, Y - (rects[k].Top + rects[k].Bottom) / 2.0);
    if (d < best) {
      best = d;
      Grip = static_cast<TPXGrip>(k + 1);
    }
  }
  return best;
}

void TPXViewLayers::FindLayerPointAt(int32_t X, int32_t Y, int32_t Index, int32_t& HitLayer, int32_t& PointIndex,
                                     bool TestSegments, int32_t& SegmentIndex, bool TestBody) {
  HitLayer = PointIndex = SegmentIndex = -1;
  // Index -2 stands for the current layer and -1 for all layers, searched from the top down to the
  // first hit. If Current is itself -1, the first form becomes the second.
  if (Index == -2) Index = Current;
  if (Index == -1) {
    for (int32_t i = Count() - 1; i >= 0 && HitLayer < 0; --i)
      FindLayerPointAt(X, Y, i, HitLayer, PointIndex, TestSegments, SegmentIndex, TestBody);
    return;
  }
  if (Index < 0 || Index >= Count()) return;
  TPXLayer* layer = At(Index);
  if (layer->Locked() || !IsPointKind(layer) || layer->GetDrawnPointCount() == 0 || !layer->Visible()) return;
  const int32_t e = Round32(LayerGripSize * 3 / 4.0);
  const TRect& c = layer->ClientRect();
  // A cheap rejection before the points are visited. The margin e is needed because the grip of a
  // point on the edge reaches outside the client rectangle; with LayerGripSize 4 it is 3 pixels.
  if (X < c.Left - e || X > c.Right + e || Y < c.Top - e || Y > c.Bottom + e) return;
  // The drawn points of a polyline are its real points once its rotation is baked in.
  if (auto* poly = dynamic_cast<TPXPolylineLayer*>(layer)) poly->ApplyRotation();
  const int32_t n = layer->GetDrawnPointCount();
  // Points are tested before segments, since a position on a point also lies on the segments that
  // meet there.
  for (int32_t i = 0; i < n; ++i) {
    const TPoint p = layer->GetDrawnPoint(i);
    if (std::abs(X - p.X) <= e && std::abs(Y - p.Y) <= e) {
      HitLayer = Index, PointIndex = i;
      return;
    }
  }
  if (TestSegments) {
    const double limit = layer->BorderWidth() + 1.5;
    auto* poly = dynamic_cast<TPXPolylineLayer*>(layer);
    for (int32_t j = 0; j + 1 < n; ++j) {
      if (SegmentDistance(X, Y, layer->GetDrawnPoint(j), layer->GetDrawnPoint(j + 1)) < limit) {
        HitLayer = Index, SegmentIndex = j;
        return;
      }
      // The closing segment takes the number after the open ones: with four points, 0 to 2 join
      // neighbours and 3 joins the last point to the first.
      if (poly && poly->PolylineClosed() &&
          SegmentDistance(X, Y, layer->GetDrawnPoint(n - 1), layer->GetDrawnPoint(0)) < limit) {
        HitLayer = Index, SegmentIndex = n - 1;
        return;
      }
    }
  }
  // A hit on the body sets only HitLayer; point and segment stay -1, which tells it from the other
  // two kinds of hit.
  if (TestBody && LayerHitAt(X, Y, Index, 0)) HitLayer = Index;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TPXViewLayers::DrawLayerBox(TCanvas* Canvas, int32_t Index) {
  // A handler replaces the built-in box completely, and it is called before the pen and brush are
  // set up.
  if (OnDrawLayerBox) {
    OnDrawLayerBox(&FView, Canvas, Index);
    return;
  }
  TPXLayer* layer = GetLayers(Index);
  Canvas->Pen()->Assign(BoxPen.get());
  // Polygon and Rectangle fill with the brush, so without a clear one the box would cover the
  // layer.
  Canvas->Brush()->SetStyle(bsClear);
  auto* image = dynamic_cast<TPXImageLayer*>(layer);
  if (layer->UsesRotatedQuad() && image) {
    const auto& q = image->RotatedCorners();
    Canvas->Polygon(std::span<const TPoint>(q.data(), q.size()));
  } else {
    const int32_t least = FView.MinLayerDrawSize;
    if (image && (layer->GetOriginalWidth() < least || layer->GetOriginalHeight() < least))
      layer->UpdateClientRect();
    const TRect& r = layer->ClientRect();
    Canvas->Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  }
}

namespace {

// The grip canvas: solid copy pen of the grip colour, the grip brush, high quality.
void PrepareGripCanvas(TPXCanvas& C, TColor Pen, TBrushStyle Style, TColor Brush, bool Width1) {
  C.SetSmoothingMode(5);
  C.Pen()->SetStyle(psSolid);
  C.Pen()->SetMode(pmCopy);
  C.Pen()->SetColor(Pen);
  if (Width1) C.Pen()->SetWidth(1);
  C.Brush()->SetStyle(Style);
  C.Brush()->SetColor(Brush);
}

}  // namespace

void TPXViewLayers::DrawLayerGrips(TBitmap* Bitmap, int32_t Index) {
  TRect rects[9];
  GetLayerGripRects(Index, rects);
  // The handler gets all nine rectangles and is asked before the shape is checked, so it also
  // draws for shapes above 1, for which the built-in code draws nothing.
  if (OnDrawLayerGrip) {
    for (int32_t k = 0; k < 9; ++k) OnDrawLayerGrip(&FView, Bitmap, Index, k, rects[k]);
    return;
  }
  if (LayerGripShape > 1) return;
  TPXCanvas c(Bitmap->Canvas(), true, true);
  PrepareGripCanvas(c, LayerGripPenColor, LayerGripBrushStyle, LayerGripBrushColor, true);
  for (int32_t k = 0; k < 8; ++k) {
    if (LayerGripShape == 0) c.RectangleRect(rects[k]);
    else c.EllipseRect(rects[k]);
  }
}

// Draws an ellipse whatever LayerGripShape says, and leaves the pen width as it is.
void TPXViewLayers::DrawRotationCenterGrip(TBitmap* Bitmap, int32_t Index) {
  TRect rects[9];
  GetLayerGripRects(Index, rects);
  TPXCanvas c(Bitmap->Canvas(), true, true);
  PrepareGripCanvas(c, LayerGripPenColor, LayerGripBrushStyle, LayerGripBrushColor, false);
  c.EllipseRect(rects[8]);
}

void TPXViewLayers::DrawLayerPointGrips(TCanvas* Canvas, int32_t Index) {
  TPXLayer* layer = GetLayers(Index);
  if (layer->Locked() || !IsPointKind(layer) || layer->GetDrawnPointCount() < 1 || LayerGripShape > 1) return;
  TPXCanvas c(Canvas, true, true);
  PrepareGripCanvas(c, LayerGripPenColor, LayerGripBrushStyle, LayerGripBrushColor, true);
  // Must stay equal to the margin in FindLayerPointAt, or the drawn point grips and the area that
  // reacts to the mouse would differ.
  const int32_t e = Round32(LayerGripSize * 3 / 4.0);
  for (int32_t i = 0; i < layer->GetDrawnPointCount(); ++i) {
    const TPoint p = layer->GetDrawnPoint(i);
    if (LayerGripShape == 0) c.Rectangle(p.X - e, p.Y - e, p.X + e, p.Y + e);
    else c.Ellipse(p.X - e, p.Y - e, p.X + e, p.Y + e);
  }
}

void TPXViewLayers::DrawLayerBoxes(TPXBitmap* Dest) {
  const TPXMouseInteractLayers m = FView.FMouseInteractLayers;
  const bool editModes = m.Contains(mlMoveLayers) || m.Contains(mlResizeLayers) || m.Contains(mlRotateLayers);
  const bool currentPointKind = Current >= 0 && IsPointKind(CurrentLayer());
  const bool currentImage = Current >= 0 && CurrentLayer()->Kind() == pxlkImage;
  for (int32_t i = 0; i < Count(); ++i) {
    TPXLayer* layer = At(i);
    if (!layer->VisibleBox()) continue;
    // Unselected layers get at most a box, and only with AllLayerBoxes; grips are for selected
    // layers.
    if (!layer->IsSelected()) {
      if (AllLayerBoxes) DrawLayerBox(Dest->GetCanvas(), i);
      continue;
    }
    bool toolBox = false;
    for (auto& t : FView.FTools)
      if (t->Enabled() && t->ShowsLayerBox(i)) toolBox = true;
    if (editModes || toolBox || AllLayerBoxes) DrawLayerBox(Dest->GetCanvas(), i);
    // The resize grips are left out while points are being edited and the current layer is a line,
    // polyline or angle.
    if (m.Contains(mlResizeLayers) && !layer->Locked() && (!m.Contains(mlEditLayerPoints) || !currentPointKind))
      DrawLayerGrips(Dest->GetVclBitmap(), i);
    // Uses the same mode test as the hit tests, so the centre grip is not drawn in modes where it
    // could not be grabbed.
    if (m.Contains(mlRotateLayers) && !m.Contains(mlMoveLayers) && currentImage)
      DrawRotationCenterGrip(Dest->GetVclBitmap(), i);
  }
}
