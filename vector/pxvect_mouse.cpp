// TPixoranVect's mouse: placing objects by click and drag with rubber bands, polylines and angles
// click by click, selection by click and rubber band, moving and resizing by grips, point editing
// of polylines, length measuring, the grip cursors and the plug-ins' mouse events. The handlers
// run after the image view's own.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/hypxutils.h"
#include "core/hypxutils_mapped.h"
#include "core/pxxBitmaps.h"
#include "vector/pxvect.h"

namespace {

// Marks an angle point not yet placed; only X is tested for it. Negated, it also starts a new
// angle or polyline with an inside-out box: X1 and Y1 at 1000000, X2 and Y2 at -1000000.
constexpr int32_t kUnset = -1000000;

// For these kinds (X1, Y1) and (X2, Y2) are end points and not box corners. So they get no side or
// cross-corner grips, may be snapped to 45 degrees by an end, and keep the order of their ends on
// release.
bool IsLineLike(TPXVObjectKind Kind) { return Kind == pxvkLine || Kind == pxvkRuler || Kind == pxvkLineLabel; }
bool IsTextKind(TPXVObjectKind Kind) { return Kind == pxvkText || Kind == pxvkMemo; }
// The kinds drawn between press and release with a rubber band.
bool IsDraggedKind(uint8_t Kind) { return Kind != 0 && Kind != pxvkPolyline && Kind != pxvkAngle && Kind != pxvkArc; }

TRect Ordered(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  return TRect(std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2));
}

// The square is half open: with Gx 100 and Size 4 it takes X from 96 to 103, eight pixels. A Size
// of 0 never matches.
bool OnGrip(int32_t X, int32_t Y, int32_t Gx, int32_t Gy, int32_t Size) {
  return Gx - Size <= X && X < Gx + Size && Gy - Size <= Y && Y < Gy + Size;
}

// The grip cursors (the view's cursor set) by grip number.
TCursor GripCursor(int32_t Grip) {
  // The numbers are those GetGripAt hands out: 1 is (X1, Y1), 2 is (X2, Y2), 3 the body, 4 and 5
  // the other two corners, 6 to 9 the middles of the X1, X2, Y1 and Y2 sides, 10 to 12 the three
  // points of an angle. A result of 0 makes MouseHover restore the normal cursor.
  switch (Grip) {
    case 1:
    case 2:
      return 1786;
    case 3:
      return 1790;
    case 6:
    case 7:
      return 1789;
    case 8:
    case 9:
      return 1787;
    case 4:
    case 5:
    case 10:
    case 11:
    case 12:
      return 1788;
    default:
      return 0;
  }
}

// Moves the coordinates that grip Grip holds by (Dx, Dy); with KeepRatio the box then takes
// back the height / width ratio of Start.
void ResizeByGrip(TPXVObject& R, int32_t Grip, int32_t Dx, int32_t Dy, bool KeepRatio, const TRect& Start) {
  // An edge may be dragged past its opposite one, leaving X1 > X2 or Y1 > Y2. Nothing is swapped
  // here, as the held grip would then change sides in mid-drag; MouseReleaseObjects puts the
  // corners in order.
  switch (Grip) {
    case 1: R.X1 += Dx, R.Y1 += Dy; break;
    case 2: R.X2 += Dx, R.Y2 += Dy; break;
    case 4: R.X2 += Dx, R.Y1 += Dy; break;
    case 5: R.X1 += Dx, R.Y2 += Dy; break;
    case 6: R.X1 += Dx; break;
    case 7: R.X2 += Dx; break;
    case 8: R.Y1 += Dy; break;
    case 9: R.Y2 += Dy; break;
    case 10:
    case 11:
    case 12:
      R.AnglePoints[Grip - 10].X += Dx;
      R.AnglePoints[Grip - 10].Y += Dy;
      // Moving one point of an angle leaves its box alone and has no ratio to keep, hence the
      // return.
      return;
    default:
      return;
  }
  // Start is the DragRect stored at the press, so the ratio comes from the untouched box and
  // rounding does not build up over many moves. A box with no width or height has no usable ratio
  // and is left as dragged.
  const double w = Start.Right - Start.Left, h = Start.Bottom - Start.Top;
  if (!KeepRatio || w == 0 || h == 0) return;
  // Corner grips and the two X sides let the width lead; grips 8 and 9 let the height lead. With a
  // Start of 100 x 50, grip 2 pulled to a width of 140 gives g = 140 * 50 / 100 = 70, so Y2
  // becomes Y1 + 70.
  if (Grip <= 7) {
    const double g = (R.X2 - R.X1) * h / w;
    if (g == 0) return;
    // Grips 1 and 4 hold the Y1 edge, so that edge is recomputed and Y2 stays fixed; the other
    // grips keep Y1 and recompute Y2.
    if (Grip == 1 || Grip == 4) R.Y1 = Round32(R.Y2 - g);
    else R.Y2 = Round32(R.Y1 + g);
  } else {
    const double g = (R.Y2 - R.Y1) * w / h;
    if (g == 0) return;
    if (Grip == 8) R.X1 = Round32(R.X2 - g);
    else R.X2 = Round32(R.X1 + g);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Distances and the object search

double TPixoranVect::ObjectDistance(const TPXVObject& r, int32_t x, int32_t y) {
  // Any brush style but 1 counts as filled, which puts the whole interior at distance 0.
  // FilledHitTest gives the same reach to unfilled objects.
  const bool filled = r.BrushStyle != 1 || FilledHitTest;
  const TRect box = Ordered(r.X1, r.Y1, r.X2, r.Y2);
  // Half the pen width comes off, so a point on a thick stroke is at distance 0: with a pen of 6,
  // a point 5 away from the centre line counts as 2 away.
  auto segment = [&](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    double d = PointToSegmentDistance(x, y, ax, ay, bx, by);
    if (r.PenWidth > 1) d = std::max(0.0, d - r.PenWidth / 2.0);
    return d;
  };
  switch (r.Kind) {
    case pxvkLine:
      return segment(r.X1, r.Y1, r.X2, r.Y2);
    case pxvkLineLabel:
      // The line and its label are one target, and the nearer of the two counts.
      return std::min(segment(r.X1, r.Y1, r.X2, r.Y2), DistanceToRectOutline(x, y, r.LabelRect, 1, true));
    case pxvkRuler:
      return PointToSegmentDistance(x, y, r.X1, r.Y1, r.X2, r.Y2);
    case pxvkBox:
    case pxvkText:
    case pxvkMemo:
    case pxvkExtended:
      // Only a plain box can be hollow; text, memo and extended objects are hit anywhere inside.
      return DistanceToRectOutline(x, y, box, r.PenWidth, r.Kind != pxvkBox || filled);
    case pxvkEllipse:
      return DistanceToEllipseOutline(x, y, box, r.PenWidth, filled);
    case pxvkArc:
      // Measured against the whole ellipse, so the part of the outline the arc does not cover is
      // hit as well.
      return DistanceToEllipseOutline(x, y, box, r.PenWidth, false);
    case pxvkBitmap: {
      const double d = DistanceToRectOutline(x, y, box, r.PenWidth, true);
      TPXBitmap* b = GetPoolBitmap(r.BitmapIndex);
      // The alpha test only refines a hit inside the box. Outside it, with the test off, or
      // without a usable alpha channel, the box distance stands.
      if (d > 0 || !BitmapAlphaHitTest || !b || !b->HasAlphaChannel() || b->Width() < 1 || b->Height() < 1) return d;
      // A collapsed side of the box maps to the first column (row).
      auto cell = [](int32_t p, int32_t lo, int32_t hi, int32_t n) {
        if (hi == lo) return 0;
        // The box side is split into n equal cells. With a side from 0 to 100 and 50 columns a
        // cell is 2 wide: p = 30 gives column 15, while p = 100 gives 50 and is clamped to 49, the
        // last valid index.
        const double c = std::nearbyint((p - lo) / (double(hi - lo) / n));
        return static_cast<int32_t>(std::clamp(c, 0.0, double(n - 1)));
      };
      const int32_t col = cell(x, box.Left, box.Right, b->Width());
      const int32_t row = cell(y, box.Top, box.Bottom, b->Height());
      // A fully transparent pixel counts as 1000 away and not as a miss: an object nearer than
      // that wins, and MaxSelectionDistance normally drops it, but with that limit turned off the
      // bitmap can still be found.
      return b->GetAlphaChannel()->Scanline(row)[col] > 0 ? 0 : 1000;
    }
    case pxvkPolyline: {
      double sx, sy;
      // The points are stored in their own coordinates and mapped into the box on use: x = X1 +
      // (point.X - base.Left) * sx, and likewise for y. Moving or resizing the box therefore never
      // touches the points.
      PolylineScale(r, sx, sy);
      const TPoint* pts = r.PolyPoints.data();
      const TRect& base = r.PolyBaseRect;
      if (r.PolylineClosed && filled &&
          PointInMappedPolygon(x, y, pts, sx, sy, r.X1, r.Y1, base.Left, base.Top, r.PolyPointCount))
        return 0;
      return DistanceToMappedPolyline(x, y, pts, r.PolylineClosed, r.PenWidth, sx, sy, r.X1, r.Y1, base.Left, base.Top,
                                      r.PolyPointCount);
    }
    case pxvkAngle: {
      // Both legs meet in point 1, the vertex; the nearer leg counts.
      const TPoint* p = r.AnglePoints;
      return std::min(PointToSegmentDistance(x, y, p[0].X, p[0].Y, p[1].X, p[1].Y),
                      PointToSegmentDistance(x, y, p[1].X, p[1].Y, p[2].X, p[2].Y));
    }
    default:
      // Equal to the starting best of FindObjectAt, whose strict comparison then never picks an
      // object of unknown kind.
      return 2147483647.0;
  }
}

int32_t TPixoranVect::FindObjectAt(int32_t X, int32_t Y, bool SelectableOnly, double& Distance) {
  // The whole search runs in pixels of the picture or of the layer under the pointer, so distances
  // do not depend on the zoom until the limit at the end. PXV_ALL stands for nothing found, and
  // callers test for a negative handle.
  const bool onLayers = ObjectsOnLayers != 0;
  const int32_t layer = LayerAt(X, Y, false);
  const int32_t px = onLayers ? ObjClientToBitmapX(X, layer) : ClientToBitmapX(X, false);
  const int32_t py = onLayers ? ObjClientToBitmapY(Y, layer) : ClientToBitmapY(Y, false);
  // The search area: the layer, or the part of the picture shown (none shown: unbounded).
  TRect area(INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2);
  // With objects on layers, a layer index beyond the last layer leaves the area unbounded.
  if (onLayers && layer < LayersCount()) {
    area = TRect(0, 0, Layers(layer)->GetWidth(), Layers(layer)->GetHeight());
  } else if (!onLayers && VisibleWidth() > 0 && VisibleHeight() > 0) {
    area = TRect(ClientToBitmapX(OffsetX(), false), ClientToBitmapY(OffsetY(), false),
                 ClientToBitmapX(OffsetX() + VisibleWidth(), false),
                 ClientToBitmapY(OffsetY() + VisibleHeight(), false));
  }
  double best = 2147483647.0;
  int32_t result = PXV_ALL;
  // The list is walked from its end and only a strictly smaller distance replaces the best. So of
  // two objects at the same distance, such as two filled boxes under the pointer, the one later in
  // the list wins.
  for (auto it = FObjList.rbegin(); it != FObjList.rend(); ++it) {
    const TPXVObject& r = FObjHeap[static_cast<size_t>(*it)];
    if (onLayers && r.LayerIndex != layer) continue;
    if (!r.Style.Contains(pxvsVisible) || (SelectableOnly && !r.Style.Contains(pxvsSelectable))) continue;
    // Corners may be in either order, hence the min and max on both axes.
    if (std::max(r.X1, r.X2) < area.Left || std::min(r.X1, r.X2) > area.Right || std::max(r.Y1, r.Y2) < area.Top ||
        std::min(r.Y1, r.Y2) > area.Bottom)
      continue;
    // An object whose box is already farther than the best cannot win: the exact distance is
    // computed only for the others. Angles and labels may be drawn outside their boxes.
    if (r.Kind != pxvkAngle && r.Kind != pxvkLineLabel && best < 2147483647.0) {
      // The gap between pointer and box on each axis, 0 when the pointer is within it. For a box
      // from X 10 to 20, px = 26 and py within its height, bx is 6 and by 0. With a pen of 1 the
      // margin is 1, so the object is skipped once best is 5 or less.
      const double bx = std::max({std::min(r.X1, r.X2) - px, 0, px - std::max(r.X1, r.X2)});
      const double by = std::max({std::min(r.Y1, r.Y2) - py, 0, py - std::max(r.Y1, r.Y2)});
      // The stroke reaches half the pen width outside the box; the extra pixel makes up for the
      // integer division.
      const double margin = std::max(r.PenWidth, 0) / 2 + 1;
      if ((bx > margin || by > margin) && std::hypot(bx, by) - margin >= best) continue;
    }
    const double d = ObjectDistance(r, px, py);
    if (d < best) {
      best = d;
      result = *it;
    }
  }
  const double zoom = ZoomX() > 0 ? ZoomX() / 100.0 : 1.0;
  // The limit is meant in screen pixels, so it shrinks with the zoom: a limit of 10 at zoom 200
  // allows 5 picture pixels. A negative limit turns the check off.
  if (MaxSelectionDistance >= 0 && best > MaxSelectionDistance / zoom) result = PXV_ALL;
  // Set even when the limit has just rejected the object, so the result has to be checked before
  // Distance is used.
  Distance = best;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Grips

int32_t TPixoranVect::GetGripAt(int32_t X, int32_t Y, int32_t& Grip) {
  // The return value is an index into FSelObjects, not an object handle, or PXV_NONE with Grip 0.
  // The first selected object with a usable grip under the pointer ends the search.
  Grip = 0;
  const bool onLayers = ObjectsOnLayers != 0;
  const int32_t mouseLayer = onLayers ? LayerAt(X, Y, false) : 0;
  const TRect visible(0, 0, ClientWidth(), ClientHeight());
  for (int32_t i = 0; i < SelObjectsCount(); ++i) {
    const TPXVObject& r = FObjHeap[static_cast<size_t>(FSelObjects[static_cast<size_t>(i)])];
    if (onLayers && r.LayerIndex != mouseLayer) continue;
    const int32_t L = r.LayerIndex;
    auto cx = [&](int32_t v) { return ObjBitmapToClientX(v, L); };
    auto cy = [&](int32_t v) { return ObjBitmapToClientY(v, L); };
    int32_t x1 = cx(r.X1), y1 = cy(r.Y1), x2 = cx(r.X2), y2 = cy(r.Y2);
    if (r.Kind == pxvkBitmap && (ZoomX() != 100 || ZoomY() != 100)) {
      // A bitmap covers its last picture pixel whole.
      (r.X2 >= r.X1 ? x2 : x1) = cx(std::max(r.X1, r.X2) + 1) - 1;
      (r.Y2 >= r.Y1 ? y2 : y1) = cy(std::max(r.Y1, r.Y2) + 1) - 1;
    }
    // Only for the visibility test and the centre grip. The corner grips use x1 to y2 unsorted,
    // because a grip number belongs to a coordinate and not to a screen side.
    const TRect box = Ordered(x1, y1, x2, y2);
    if (box.Right < visible.Left || box.Left > visible.Right || box.Bottom < visible.Top || box.Top > visible.Bottom)
      continue;
    auto on = [&](int32_t gx, int32_t gy) { return OnGrip(X, Y, gx, gy, GripSize); };
    const int32_t mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
    int32_t g = 0;
    // The two main corners go before the body. Without CenterGrip the body is any spot closer to
    // the object than HitTolerance, in picture pixels; with it, only the square at the centre of
    // the box counts.
    if (on(x1, y1)) g = 1;
    else if (on(x2, y2)) g = 2;
    else if (!CenterGrip)
      g = ObjectDistance(r, ObjClientToBitmapX(X, L), ObjClientToBitmapY(Y, L)) < HitTolerance ? 3 : 0;
    else if (on((box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2)) g = 3;
    if (!IsLineLike(r.Kind)) {
      // These replace whatever was found above, so a side or corner wins over the body it lies on.
      // The order fixes the number: k = 0 is grip 4 at (X2, Y1), k = 5 is grip 9 at the middle of
      // the Y2 side.
      const TPoint more[6] = {{x2, y1}, {x1, y2}, {x1, my}, {x2, my}, {mx, y1}, {mx, y2}};
      for (int32_t k = 0; k < 6; ++k)
        if (on(more[k].X, more[k].Y)) {
          g = 4 + k;
          break;
        }
    }
    // Tested after the box grips, so where they overlap the angle's own points win.
    if (r.Kind == pxvkAngle)
      for (int32_t k = 0; k < 3; ++k)
        if (on(cx(r.AnglePoints[k].X), cy(r.AnglePoints[k].Y))) {
          g = 10 + k;
          break;
        }
    // The label acts as the grip of the second end: dragging it moves (X2, Y2). LabelRect is in
    // picture pixels, so the pointer is converted first.
    if (r.Kind == pxvkLineLabel) {
      const int32_t px = ObjClientToBitmapX(X, L), py = ObjClientToBitmapY(Y, L);
      const TRect& lr = r.LabelRect;
      if (px >= lr.Left && px <= lr.Right && py >= lr.Top && py <= lr.Bottom) g = 2;
    }
    // On an object that cannot be sized each grip becomes a move, and on one that cannot be moved
    // either, nothing. The order of these two lines matters: with both styles absent, grip 1 turns
    // into 3 and then into 0, and the search goes on with the next selected object.
    if (g != 0 && !r.Style.Contains(pxvsSizeable)) g = 3;
    if (g == 3 && !r.Style.Contains(pxvsMovable)) g = 0;
    if (g != 0) {
      Grip = g;
      return i;
    }
  }
  return PXV_NONE;
}

// ---------------------------------------------------------------------------------------------
// Click selection

void TPixoranVect::SelectAtMouse(TShiftState Shift, int32_t X, int32_t Y, bool DecideNow) {
  // Runs at the press with DecideNow true and, if the decision was put off, at the release with it
  // false.
  double d = 0;
  const int32_t h = FindObjectAt(X, Y, true, d);
  const bool shift = Shift.Contains(ssShift);
  auto deselectOthers = [&](int32_t Keep) {
    // Loops over a copy, so a change of the selection during the calls cannot break the iteration.
    // The events go out before ClearSelection empties the list.
    for (int32_t s : std::vector<int32_t>(FSelObjects))
      if (s != Keep) DoUserDeselectObject(s);
  };
  // A click on nothing clears the selection, but with Shift held it is kept.
  if (h < 0) {
    if (!shift && !FSelObjects.empty()) {
      deselectOthers(PXV_NONE);
      ClearSelection();
      RepaintObjects();
    }
    return;
  }
  const bool was = IsSelObject(h);
  // A press on an object already selected may be the start of a drag of the whole selection, so
  // nothing changes yet. PressOnSelected makes MouseReleaseObjects call back if it turns out to be
  // a plain click.
  PressOnSelected = was && FSelectOnMouseDown && DecideNow;
  if (PressOnSelected) return;
  if (!was) {
    if (!shift) {
      deselectOthers(PXV_NONE);
      ClearSelection();
    }
    AddSelObject(h, true);
    DoUserSelectObject(h);
  } else if (shift) {
    // Shift on a selected object takes just that one out.
    DoUserDeselectObject(h);
    UnSelObjectEx(h, true);
  } else {
    // A plain click on one of several selected objects narrows the selection to it. It gets no
    // select event, as it was selected before.
    deselectOthers(h);
    ClearSelection();
    AddSelObject(h, true);
  }
  RepaintObjects();
}

// ---------------------------------------------------------------------------------------------
// Rubber bands

TPen* TPixoranVect::RubberPen() {
  // Made on first use and then kept, so settings changed through the returned pointer last for
  // later bands.
  if (!FRubberPen) {
    FRubberPen = std::make_unique<TPen>();
    FRubberPen->SetColor(clBlack);
    // pmNot inverts the pixels under the pen, so drawing the same band twice restores the window.
    // BeginBand relies on this to erase.
    FRubberPen->SetMode(pmNot);
    FRubberPen->SetWidth(1);
    FRubberPen->SetStyle(psSolid);
  }
  return FRubberPen.get();
}

namespace {

// Prepares the canvas for a rubber band; false when the band is erased by repainting instead.
bool BeginBand(TPixoranVect* V, TCanvas* C, bool Erase, const TRect& Span) {
  TPen* pen = V->RubberPen();
  // A pen in any other mode cannot undo itself by a second pass. The band's span is painted again
  // from the back buffer, and false tells the caller to draw nothing.
  if (Erase && pen->Mode() != pmNot) {
    V->PaintBackBuffer(TRect(Span.Left - 1, Span.Top - 1, Span.Right + 2, Span.Bottom + 2));
    return false;
  }
  C->Pen()->Assign(pen);
  return true;
}

}  // namespace

// Erasing repeats the last drawing, so the press and current points must still be those it was
// drawn with. Callers erase first, then change CurrentX and CurrentY, then draw; this holds for
// the box and the ellipse too.
void TPixoranVect::DrawNewLine(bool Erase) {
  TCanvas* c = Canvas();
  if (!BeginBand(this, c, Erase, Ordered(PressX, PressY, CurrentX, CurrentY))) return;
  c->MoveTo(PressX, PressY);
  c->LineTo(CurrentX, CurrentY);
}

void TPixoranVect::DrawNewBox(bool Erase) {
  TCanvas* c = Canvas();
  if (!BeginBand(this, c, Erase, Ordered(PressX, PressY, CurrentX, CurrentY))) return;
  // Each side leaves out its end point, so every corner is drawn once.
  c->MoveTo(PressX, PressY);
  c->LineTo(CurrentX, PressY);
  c->LineTo(CurrentX, CurrentY);
  c->LineTo(PressX, CurrentY);
  c->LineTo(PressX, PressY);
}

void TPixoranVect::DrawNewEllipse(bool Erase) {
  TCanvas* c = Canvas();
  const TRect r = Ordered(PressX, PressY, CurrentX, CurrentY);
  if (!BeginBand(this, c, Erase, r)) return;
  c->Brush()->SetStyle(bsClear);
  // The right and bottom edges passed to Ellipse are exclusive, hence the + 1. The clear brush
  // keeps the inside unpainted, and the solid style is set back afterwards for later drawing on
  // this canvas.
  c->Ellipse(r.Left, r.Top, r.Right + 1, r.Bottom + 1);
  c->Brush()->SetStyle(bsSolid);
}

void TPixoranVect::DrawPreviewObject(TPXVObject& Record) {
  // The object is drawn on a copy of the back buffer and the finished frame is copied to the
  // window in one go. The back buffer stays free of the preview, so each new frame replaces the
  // last with no erasing. Without a back buffer nothing is shown.
  TPXBitmap* back = BackBuffer();
  if (!back || back->Width() < 1 || back->Height() < 1) return;
  std::unique_ptr<TPXBitmap> frame = TPXBitmap::CreateCopy(back);
  DrawObject(Record, PXV_TEMPLATE, frame.get(), false, true, 1, false, -1, false, false);
  BitBlt(Canvas()->Handle(), 0, 0, frame->Width(), frame->Height(), frame->GetVclBitmap()->Canvas()->Handle(), 0, 0,
         SRCCOPY);
}

void TPixoranVect::DrawNewRuler() {
  // Works on a copy, so FTemplate keeps its coordinates until the release sets them.
  TPXVObject r = FTemplate;
  r.Kind = pxvkRuler;
  r.LayerIndex = PressLayer;
  r.X1 = ObjClientToBitmapX(PressX, PressLayer), r.Y1 = ObjClientToBitmapY(PressY, PressLayer);
  r.X2 = ObjClientToBitmapX(CurrentX, PressLayer), r.Y2 = ObjClientToBitmapY(CurrentY, PressLayer);
  DrawPreviewObject(r);
}

void TPixoranVect::DrawNewAngle() {
  if (AngleHandle < 0 || AngleHandle >= ObjHeapCount()) return;
  TPXVObject r = *GetObject(AngleHandle);
  // Only the first unplaced point follows the pointer, and only in the copy. The stored angle
  // keeps it unset until the next press places it.
  for (TPoint& p : r.AnglePoints)
    if (p.X == kUnset) {
      p = TPoint(ObjClientToBitmapX(CurrentX, r.LayerIndex), ObjClientToBitmapY(CurrentY, r.LayerIndex));
      break;
    }
  DrawPreviewObject(r);
}

void TPixoranVect::ShiftDragOrigin(int32_t DX, int32_t DY) {
  // The press and current points are client coordinates. When the content shifts under the pointer
  // they shift along, so a band keeps starting at the same picture point.
  TPixoranView::ShiftDragOrigin(DX, DY);
  CurrentX -= DX, CurrentY -= DY;
  PressX -= DX, PressY -= DY;
}

// ---------------------------------------------------------------------------------------------
// Measures and plug-ins

double TPixoranVect::MouseMeasure(int32_t X, int32_t Y) {
  // The area mode goes before the dragged length, and that before the length of the polygon
  // selection. Without any of these modes the measure is 0.
  if (FMouseInteractVt.Contains(miArea)) return SelectionArea();
  if (FMouseInteractVt.Contains(miDragLen)) {
    if (DrawingKind != pxvkLine) return 0;
    const double zx = ZoomX() / 100.0, zy = ZoomY() / 100.0;
    // The pixels at both ends count: from PressX 10 to X 109 at zoom 200 with FFx 1 the width is
    // (99 + 1) / 2 = 50. FFx and FFy scale each axis on its own before the length is taken.
    return std::hypot((X - PressX + 1) * FFx / zx, (Y - PressY + 1) * FFy / zy);
  }
  if (!FMouseInteractVt.Contains(miLineLen)) return 0;
  // The polygon selection's length; each sub-polygon followed by another is closed.
  const TPoint* pts = GetSelectionPoints();
  const int32_t n = GetSelectionPointCount();
  if (!pts || n < 1) return 0;
  auto length = [&](const TPoint& a, const TPoint& b) { return std::hypot((b.X - a.X) * FFx, (b.Y - a.Y) * FFy); };
  // A point with both coordinates 0xFFFFF parts two sub-polygons and is no position itself.
  auto separator = [](const TPoint& p) { return p.X == 0xFFFFF && p.Y == 0xFFFFF; };
  double sum = 0;
  int32_t start = 0, last = -1;
  while (start < n) {
    int32_t end = start;
    while (end < n && !separator(pts[end])) ++end;
    for (int32_t i = start; i + 1 < end; ++i) sum += length(pts[i], pts[i + 1]);
    const bool more = end + 1 < n;
    // Adds the side back to the first point. The final sub-polygon gets it only when the polygon
    // is closed and has more than two points; with two, the way back would count its single side
    // twice.
    if (end > start && (more || (!PolygonOpen && end - start > 2))) sum += length(pts[end - 1], pts[start]);
    // Remembers the last real point, where the open line to the cursor starts; empty sub-polygons
    // do not change it.
    if (end > start) last = end - 1;
    start = end + 1;
  }
  if (PolygonOpen && MeasureToCursor && last >= 0)
    sum += length(pts[last], TPoint(ClientToBitmapX(X, true), ClientToBitmapY(Y, true)));
  return sum;
}

void TPixoranVect::ExtendedMouse(int32_t X, int32_t Y, const std::function<void(TPXVExtendedObject*)>& Call) {
  double d = 0;
  const int32_t h = FindObjectAt(X, Y, false, d);
  // Only a direct hit counts, not merely the nearest object. FindObjectAt gives a single object,
  // so a plain one lying on top keeps the event from a plug-in object beneath it.
  if (h < 0 || d != 0) return;
  TPXVObject* r = GetObject(h);
  if (r->Kind == pxvkExtended && r->Extension) Call(r->Extension.get());
}

namespace {

bool Constrained(TPixoranVect* V, TShiftState Shift) {
  // Asks for squares and 45-degree lines. The tests for keeping an aspect ratio elsewhere are
  // narrower and leave out Ctrl.
  return Shift.Contains(ssCtrl) || Shift.Contains(ssAlt) || V->Forced(12);
}

// (X, Y) moved into the client area of Layer (of the picture without objects on layers).
TPoint ClampToArea(TPixoranVect* V, int32_t X, int32_t Y, int32_t Layer) {
  // Right and Bottom hold sizes here, so the last pixel is Left + width - 1: Left 10 and width 100
  // allow 10 to 109. The max with 0 keeps the upper bound from falling below the lower one, which
  // std::clamp requires.
  const TRect a = V->GetLayerArea(Layer);  // left, top, width, height
  return TPoint(std::clamp(X, a.Left, a.Left + std::max(0, a.Right - 1)),
                std::clamp(Y, a.Top, a.Top + std::max(0, a.Bottom - 1)));
}

// The press point as the view clamps it into the picture area.
TPoint ClampToPicture(TPixoranVect* V, int32_t X, int32_t Y) {
  // Unlike ClampToArea this lets the point reach one past the last pixel, OffsetX + VisibleWidth
  // itself.
  return TPoint(std::clamp(X, V->OffsetX(), V->OffsetX() + V->VisibleWidth()),
                std::clamp(Y, V->OffsetY(), V->OffsetY() + V->VisibleHeight()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Press

void TPixoranVect::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TPixoranView::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || IsEmpty()) return;
  DoubleClicked = Shift.Contains(ssDouble);
  // The layer is fixed at the press, and the rest of the action converts its coordinates with it
  // even when the pointer passes over another layer.
  PressLayer = ObjectsOnLayers ? LayerAt(X, Y, false) : 0;
  UndoTakenForAction = false;
  // A press outside the editor closes a running text edit before the tool sees the click.
  if (IsTextEditing()) {
    EndTextEdit();
    FEditingObject = -1;
    RepaintObjects();
  }
  EditSegment = -1;
  // Later clicks of a polyline or angle come with DrawingKind still set and begin no undo action
  // of their own.
  if (DrawingKind == 0) BeginObjUndoAction();
  const TPoint press = ClampToPicture(this, X, Y);
  PressX = press.X, PressY = press.Y;
  // The unclamped press point is kept beside the clamped one: MouseMove uses it to ignore moves
  // that went nowhere, and MouseDragObjects measures its distance from it.
  RawPressX = X, RawPressY = Y;
  CurrentX = PressX, CurrentY = PressY;
  FBandDrawn = false;
  // Comes after the press points are set, because the polyline and angle tools replace them with
  // their own.
  MouseDownTool(Shift, X, Y);
  // The part of the drag already applied to the objects, in picture pixels; each press starts it
  // anew.
  AppliedX = AppliedY = 0;
}

void TPixoranVect::MouseDownTool(TShiftState Shift, int32_t X, int32_t Y) {
  const TPXMouseInteractVt m = FMouseInteractVt;
  const int32_t L = PressLayer;
  // For these tools the press only records the kind; the object is made in MouseReleaseObjects.
  // The first mode in the table that is set wins. miDragLen borrows the line's band but only
  // measures and adds no object.
  static constexpr std::pair<TPXMouseInteractVtItems, TPXVObjectKind> kDragged[] = {
      {miPutLine, pxvkLine}, {miPutLineLabel, pxvkLineLabel}, {miPutRuler, pxvkRuler}, {miPutBox, pxvkBox},
      {miPutEllipse, pxvkEllipse}, {miPutBitmap, pxvkBitmap}, {miPutText, pxvkText}, {miPutMemo, pxvkMemo},
      {miDragLen, pxvkLine}, {miPutExtendedObject, pxvkExtended}};
  for (const auto& [item, kind] : kDragged)
    if (m.Contains(item)) {
      DrawingKind = kind;
      return;
    }
  if (ObjectsOnLayers) FTemplate.LayerIndex = L;

  if (m.Contains(miPutAngle)) {
    // The second press of a double-click would otherwise place another point on the same spot.
    if (DoubleClicked) return;
    if (DrawingKind != pxvkAngle) {
      FChangeDone = true;
      DrawingKind = pxvkAngle;
      FTemplate.Kind = pxvkAngle;
      FTemplate.AnglePoints[0] = TPoint(ObjClientToBitmapX(X, L), ObjClientToBitmapY(Y, L));
      // The object goes into the list at the first click with two points unset, and the next two
      // clicks fill them in. AngleHandle leads back to it meanwhile.
      FTemplate.AnglePoints[1] = FTemplate.AnglePoints[2] = TPoint(kUnset, kUnset);
      FTemplate.X1 = FTemplate.Y1 = -kUnset;
      FTemplate.X2 = FTemplate.Y2 = kUnset;
      AngleHandle = AddObject(FTemplate);
      UnSelAllObjects();
    } else {
      TPXVObject& a = *GetObject(AngleHandle);
      // Point 1 still unset means this is the second click, which places the vertex and snaps from
      // point 0. The third click snaps from the vertex.
      const bool second = a.AnglePoints[1].X == kUnset;
      const TPoint anchor = a.AnglePoints[second ? 0 : 1];
      int32_t x = X, y = Y;
      if (Constrained(this, Shift))
        SnapPointTo45Degrees(ObjBitmapToClientX(anchor.X, L), ObjBitmapToClientY(anchor.Y, L), x, y);
      PressX = x, PressY = y;
      const TPoint p(ObjClientToBitmapX(x, L), ObjClientToBitmapY(y, L));
      if (second) {
        a.AnglePoints[1] = p;
      } else {
        a.AnglePoints[2] = p;
        const TPoint v = a.AnglePoints[1];
        // The box is centred on the vertex and reaches as far as the end with the larger
        // coordinate: vertex X 50 with ends at 20 and 90 gives hw = 40 and a box from 10 to 90. It
        // need not enclose both legs, which is why FindObjectAt exempts angles from its distance
        // shortcut.
        const int32_t hw = std::abs(v.X - std::max(a.AnglePoints[0].X, p.X));
        const int32_t hh = std::abs(v.Y - std::max(a.AnglePoints[0].Y, p.Y));
        a.X1 = v.X - hw, a.Y1 = v.Y - hh, a.X2 = v.X + hw, a.Y2 = v.Y + hh;
        FTemplate.X1 = a.X1, FTemplate.Y1 = a.Y1, FTemplate.X2 = a.X2, FTemplate.Y2 = a.Y2;
        const int32_t h = AngleHandle;
        AddSelObject(h, false);
        DoVectorialChanged();
        DoNewObject(h);
        // Back to 0 only after the events, which so still see the angle as being drawn. The next
        // press then starts a new one.
        DrawingKind = 0;
        AngleHandle = -1;
      }
    }
    RepaintObjects();
    return;
  }

  if (m.Contains(miPutPolyLine)) {
    const TPoint c = FreePolylinePoints ? TPoint(X, Y) : ClampToArea(this, X, Y, L);
    int32_t x = c.X, y = c.Y;
    if (DrawingKind != pxvkPolyline) {
      DrawingKind = pxvkPolyline;
      // Drops points left in the template, so the new polyline starts with just the one clicked
      // here.
      ClearPolylinePoints(FTemplate);
      FTemplate.Kind = pxvkPolyline;
      FTemplate.X1 = FTemplate.Y1 = -kUnset;
      FTemplate.X2 = FTemplate.Y2 = kUnset;
      FChangeDone = true;
      PolylineHandle = AddObject(FTemplate);
      AddPolylinePoint(PolylineHandle, ObjClientToBitmapX(x, L), ObjClientToBitmapY(y, L));
      UnSelAllObjects();
    } else {
      // Snapping works in client pixels from the last point, so it has to come before the
      // conversion to picture pixels.
      if (Constrained(this, Shift)) SnapPointTo45Degrees(LastPointX, LastPointY, x, y);
      AddPolylinePoint(PolylineHandle, ObjClientToBitmapX(x, L), ObjClientToBitmapY(y, L));
      // The pressing click has already added its own point above; with PolylineEndMode 0 the
      // double-click then closes the drawing.
      if (DoubleClicked && PolylineEndMode == 0) {
        const int32_t h = PolylineHandle;
        FinishPolyline(h);
        AddSelObject(h, false);
        DoVectorialChanged();
        FChangeDone = false;
        DoNewObject(h);
        DrawingKind = 0;
        PolylineHandle = -1;
      }
    }
    // The anchor for the next segment: both its snapping and the band drawn by MouseHover start
    // here.
    LastPointX = x, LastPointY = y;
    PressX = CurrentX = x, PressY = CurrentY = y;
    RepaintObjects();
    return;
  }

  if (m.Contains(miEditPolyline)) {
    const TPoint c = FreePolylinePoints ? TPoint(X, Y) : ClampToArea(this, X, Y, L);
    // At most one of the two is set by a press. EditPoint is dragged or, with Ctrl, removed;
    // EditSegment gets a new point at the release.
    EditPoint = EditSegment = -1;
    if (SelObjectsCount() != 1) return;
    const TPXVObject& r = *GetObject(GetSelObject(0));
    if (r.Kind != pxvkPolyline) return;
    // ScreenPoints are client coordinates and may be fewer than the stored points, so the smaller
    // count bounds both loops.
    const int32_t n = std::min<int32_t>(r.PolyPointCount, static_cast<int32_t>(r.ScreenPoints.size()));
    for (int32_t i = 0; i < n && EditPoint < 0; ++i)
      if (std::abs(r.ScreenPoints[i].X - c.X) <= 3 && std::abs(r.ScreenPoints[i].Y - c.Y) <= 3) EditPoint = i;
    // Points go before segments, as each point also lies on the segments that meet there.
    if (EditPoint >= 0) return;
    // A closed line has one segment more, from the last point to the first: with n = 4 segment 3
    // joins points 3 and 0, which the modulo below takes care of.
    const int32_t segments = r.PolylineClosed ? n : n - 1;
    for (int32_t i = 0; i < segments; ++i) {
      const TPoint& a = r.ScreenPoints[i];
      const TPoint& b = r.ScreenPoints[(i + 1) % n];
      if (PointToSegmentDistance(c.X, c.Y, a.X, a.Y, b.X, b.Y) < 1.5) {
        EditSegment = i;
        break;
      }
    }
    return;
  }

  if (!m.Contains(miObjectSelect)) return;
  if (DoubleClicked) {
    double d = 0;
    const int32_t h = FindObjectAt(X, Y, true, d);
    if (h >= 0) {
      DoObjectDblClick(h);
      // Editing needs a direct hit; a double-click merely near a text object raises the event but
      // opens no editor.
      if (IsTextKind(GetObject(h)->Kind) && d == 0) {
        for (int32_t s : std::vector<int32_t>(FSelObjects))
          if (s != h) DoUserDeselectObject(s);
        const bool was = IsSelObject(h);
        ClearSelection();
        AddSelObject(h, true);
        if (!was) DoUserSelectObject(h);
        SetEditingObject(h);
        BeginTextEdit();
      }
    }
  } else {
    int32_t grip = 0;
    GetGripAt(X, Y, grip);
    // A corner or side grip keeps the selection as it is. A hit on the body still goes through
    // SelectAtMouse, as another object may lie on top there. The second GetGripAt lets an object
    // selected by this press be dragged at once.
    if ((grip == 0 || (grip == 3 && !CenterGrip)) && FSelectOnMouseDown) {
      SelectAtMouse(Shift, X, Y, true);
      GetGripAt(X, Y, grip);
    }
    GripHeld = static_cast<uint8_t>(grip);
    if (GripHeld != 0)
      for (int32_t s : FSelObjects) {
        TPXVObject& r = FObjHeap[static_cast<size_t>(s)];
        // The unsorted starting box, from which ResizeByGrip takes the ratio throughout the drag.
        r.DragRect = TRect(r.X1, r.Y1, r.X2, r.Y2);
      }
  }
  ExtendedMouse(X, Y, [&](TPXVExtendedObject* e) { e->MouseDown(mbLeft, Shift, X, Y); });
}

// ---------------------------------------------------------------------------------------------
// Move

void TPixoranVect::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // Swallows the first move after a double-click, so it does not start a drag.
  if (DoubleClicked) {
    DoubleClicked = false;
    return;
  }
  RestoreHintBackground();
  TPixoranView::MouseMove(Shift, X, Y);
  // A move reported at the very point of the press is no drag; without this test a plain click
  // could set Moved or begin a band.
  if (X == RawPressX && Y == RawPressY) return;
  LastX = X, LastY = Y;
  const TPoint c = ClampToArea(this, X, Y, PressLayer);
  const bool down = Shift.Contains(ssLeft) && !IsEmpty();
  const TPXMouseInteractVt m = FMouseInteractVt;
  if (down && DrawingKind != 0) {
    Moved = true;
    const bool sized = FTemplate.Style.Contains(pxvsSizeable);
    if (IsDraggedKind(DrawingKind) && !sized) {
      // The object gets the template's size where the mouse is.
      PressX = CurrentX = c.X, PressY = CurrentY = c.Y;
    } else {
      ScrollWhileDragging();
      auto band = [&](void (TPixoranVect::*Draw)(bool), TPoint P) {
        // Erasing has to use the old end point, so it comes before CurrentX and CurrentY change.
        if (FBandDrawn) (this->*Draw)(true);
        else Repaint();  // paints pending first, so that the band is drawn over a settled window
        CurrentX = P.X, CurrentY = P.Y;
        (this->*Draw)(false);
        FBandDrawn = true;
      };
      auto square = [&](TPoint P) {
        if (!Constrained(this, Shift)) return P;
        // The longer side sets both, and each keeps its direction: a press at (100, 100) with the
        // pointer at (130, 80) gives d = 30 and the corner (130, 70).
        const int32_t dx = P.X - PressX, dy = P.Y - PressY, d = std::max(std::abs(dx), std::abs(dy));
        return TPoint(PressX + (dx < 0 ? -d : d), PressY + (dy < 0 ? -d : d));
      };
      auto snapped = [&](TPoint P) {
        if (Constrained(this, Shift)) SnapPointTo45Degrees(PressX, PressY, P.X, P.Y);
        return P;
      };
      switch (DrawingKind) {
        case pxvkLine:
        case pxvkLineLabel: {
          TPoint p = c;
          if (m.Contains(miDragLen)) {
            // Measuring takes the pointer unclamped, so the length may run beyond the picture
            // area.
            p = TPoint(LastX, LastY);
            FMeasureOn = true;
          }
          band(&TPixoranVect::DrawNewLine, snapped(p));
          break;
        }
        case pxvkBox:
        case pxvkExtended:
          band(&TPixoranVect::DrawNewBox, square(c));
          break;
        case pxvkEllipse:
          band(&TPixoranVect::DrawNewEllipse, square(c));
          break;
        case pxvkBitmap: {
          TPoint p = c;
          TPXBitmap* b = GetPoolBitmap(FTemplate.BitmapIndex);
          // The width leads: for a 200 x 100 bitmap, 60 pixels to the right put the corner 30
          // below the press. The check of the width avoids a division by zero.
          if ((Shift.Contains(ssAlt) || Forced(12) || FTemplate.AspectRatioLocked) && b && b->Width() > 0)
            p.Y = Trunc32(PressY + double(b->Height()) / b->Width() * (p.X - PressX));
          band(&TPixoranVect::DrawNewBox, p);
          break;
        }
        case pxvkText:
        case pxvkMemo:
          band(&TPixoranVect::DrawNewBox, c);
          break;
        case pxvkRuler: {
          const TPoint p = snapped(c);
          // The ruler is shown as a whole frame and not as an inverted band, so the points are set
          // directly and nothing is erased.
          CurrentX = p.X, CurrentY = p.Y;
          Repaint();
          DrawNewRuler();
          break;
        }
        case pxvkPolyline: {
          const TPoint p = FreePolylinePoints ? TPoint(X, Y) : c;
          // Dragging with the button down draws freehand: each move adds a point.
          AddPolylinePoint(PolylineHandle, ObjClientToBitmapX(p.X, PressLayer), ObjClientToBitmapY(p.Y, PressLayer));
          LastPointX = p.X, LastPointY = p.Y;
          RepaintObjects();
          break;
        }
        case pxvkAngle:
          CurrentX = c.X, CurrentY = c.Y;
          Repaint();
          DrawNewAngle();
          break;
        default:
          break;
      }
    }
  } else if (down && GripHeld != 0) {
    // The grip goes before point editing and the rubber band, so a press that caught a grip never
    // turns into a selection band.
    MouseDragObjects(Shift, c.X, c.Y);
  } else if (down && m.Contains(miEditPolyline) && EditPoint >= 0) {
    MouseDragPoint(c.X, c.Y);
  } else if (down && m.Contains(miObjectSelect) && RubberBandSelect) {
    MouseRubberBandSelect(Shift, c.X, c.Y);
  } else if (!down) {
    MouseHover(Shift, X, Y);
  }
  // Drawn after the bands and repaints above, which would otherwise paint over it.
  if (FMeasureOn) DrawHintBox(LastX, LastY, MouseMeasure(LastX, LastY), m.Contains(miArea));
  if (DrawingKind == 0) {
    // The plug-in object under the pointer, searched only when there is one.
    const bool plugIns = std::any_of(FObjList.begin(), FObjList.end(), [&](int32_t k) {
      const TPXVObject& r = FObjHeap[static_cast<size_t>(k)];
      return r.Kind == pxvkExtended && r.Extension;
    });
    double d = 0;
    int32_t h = plugIns ? FindObjectAt(X, Y, false, d) : -1;
    if (h >= 0 && (d != 0 || GetObject(h)->Kind != pxvkExtended || !GetObject(h)->Extension)) h = -1;
    // Enter and leave fire once per change, with the leave going first. The old handle is checked
    // against the heap, since it was kept from an earlier move.
    if (h != HoverExtended) {
      if (HoverExtended >= 0 && HoverExtended < ObjHeapCount())
        if (TPXVObject* old = GetObject(HoverExtended); old->Extension) old->Extension->MouseLeave();
      if (h >= 0) GetObject(h)->Extension->MouseEnter();
      HoverExtended = h;
    }
    if (h >= 0) GetObject(h)->Extension->MouseMove(Shift, X, Y);
  }
}

void TPixoranVect::MouseDragObjects(TShiftState Shift, int32_t X, int32_t Y) {
  DoBeforeVectorialChanged();
  Moved = true;
  ScrollWhileDragging();
  // Snaps the held end around the opposite, fixed end. Only the first selected object is looked
  // at, and the adjusted pointer then gives the offset for the whole selection.
  if (!FSelObjects.empty() && (GripHeld == 1 || GripHeld == 2) && Constrained(this, Shift)) {
    const TPXVObject& first = FObjHeap[static_cast<size_t>(FSelObjects[0])];
    if (IsLineLike(first.Kind)) {
      const int32_t L = first.LayerIndex;
      const int32_t ax = GripHeld == 1 ? first.X2 : first.X1, ay = GripHeld == 1 ? first.Y2 : first.Y1;
      SnapPointTo45Degrees(ObjBitmapToClientX(ax, L), ObjBitmapToClientY(ay, L), X, Y);
    }
  }
  // Whole picture pixels since the press, recomputed from the client distance on every move.
  const int32_t tx = Trunc32((X - RawPressX) * 100.0 / ZoomX()), ty = Trunc32((Y - RawPressY) * 100.0 / ZoomY());
  // Only the difference to what was applied before is used, so truncation does not build up: at
  // zoom 200, client distances of 1, 2 and 3 give totals of 0, 1 and 1 and steps of 0, 1 and 0.
  const int32_t dx = tx - AppliedX, dy = ty - AppliedY;
  AppliedX = tx, AppliedY = ty;
  if (dx == 0 && dy == 0) return;
  bool inside = AllowMoveOutside != 0;
  if (!inside) {
    TRect u(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (int32_t s : FSelObjects) {
      const TPXVObject& r = FObjHeap[static_cast<size_t>(s)];
      const TRect b = Ordered(r.X1, r.Y1, r.X2, r.Y2);
      u = TRect(std::min(u.Left, b.Left), std::min(u.Top, b.Top), std::max(u.Right, b.Right),
                std::max(u.Bottom, b.Bottom));
    }
    int32_t w = GetPXBitmap() ? GetPXBitmap()->Width() : 0, h = GetPXBitmap() ? GetPXBitmap()->Height() : 0;
    if (ObjectsOnLayers && PressLayer > 0 && PressLayer < LayersCount())
      w = Layers(PressLayer)->GetWidth(), h = Layers(PressLayer)->GetHeight();
    // The union of all selected boxes has to stay within the picture or layer, so the selection
    // moves together or not at all. Resizing does not ask for this.
    inside = u.Left + dx >= 0 && u.Top + dy >= 0 && u.Right + dx <= w && u.Bottom + dy <= h;
  }
  std::vector<TRect> before;
  const bool area = SelectionRepaintAreas(before);
  for (int32_t s : std::vector<int32_t>(FSelObjects)) {
    // Fresh offsets for each object, so whatever DoObjectMoveResize does to them does not reach
    // the next one.
    int32_t ox = dx, oy = dy;
    const bool keep = Shift.Contains(ssAlt) || Forced(12) || FObjHeap[static_cast<size_t>(s)].AspectRatioLocked;
    DoObjectMoveResize(s, GripHeld, ox, oy);
    // Fetched after the call: a reference taken earlier would dangle if the heap were reallocated
    // meanwhile.
    TPXVObject& r = FObjHeap[static_cast<size_t>(s)];
    if (r.Style.Contains(pxvsSizeable) && GripHeld != 3) {
      ResizeByGrip(r, GripHeld, ox, oy, keep, r.DragRect);
    } else if (r.Style.Contains(pxvsMovable) && GripHeld == 3 && inside) {
      r.X1 += ox, r.X2 += ox, r.Y1 += oy, r.Y2 += oy;
      // An angle's points are picture coordinates and have to move with the box. A polyline's
      // points are mapped from its box and follow by themselves.
      if (r.Kind == pxvkAngle)
        for (TPoint& p : r.AnglePoints) p = TPoint(p.X + ox, p.Y + oy);
    }
  }
  std::vector<TRect> after;
  // The two lists can be joined pair by pair only if both have the same length; otherwise
  // everything is repainted.
  if (area && SelectionRepaintAreas(after) && after.size() == before.size()) {
    // Each object's area before and after the move.
    for (size_t i = 0; i < after.size(); ++i) UnionRect(after[i], after[i], before[i]);
    RepaintSelectionAreas(after);
  } else {
    RepaintObjects();
  }
}

void TPixoranVect::MouseDragPoint(int32_t X, int32_t Y) {
  if (SelObjectsCount() != 1) return;
  const int32_t h = GetSelObject(0);
  TPXVObject& r = *GetObject(h);
  const int32_t stored = std::min<int32_t>(r.PolyPointCount, static_cast<int32_t>(r.PolyPoints.size()));
  // EditPoint was found among the screen points, so it is checked against the stored ones before
  // use.
  if (r.Kind != pxvkPolyline || EditPoint >= stored) return;
  DoBeforeVectorialChanged();
  Moved = true;
  const int32_t tx = Trunc32((X - PressX) * 100.0 / ZoomX()), ty = Trunc32((Y - PressY) * 100.0 / ZoomY());
  const int32_t dx = tx - AppliedX, dy = ty - AppliedY;
  AppliedX = tx, AppliedY = ty;
  TPoint& p = r.PolyPoints[static_cast<size_t>(EditPoint)];
  p = TPoint(p.X + dx, p.Y + dy);
  // The box depends on the extent of the points, so it is fitted again after each change.
  FitPolylineBox(r);
  RepaintObjects();
}

void TPixoranVect::MouseRubberBandSelect(TShiftState Shift, int32_t X, int32_t Y) {
  if (FBandDrawn) DrawNewBox(true);
  else Repaint();
  CurrentX = X, CurrentY = Y;
  // Without Shift the selection is built anew on each move, so objects drop out when the band
  // shrinks. With Shift it only grows.
  if (!Shift.Contains(ssShift)) ClearSelection();
  const int32_t L = PressLayer;
  const TRect band = Ordered(ObjClientToBitmapX(PressX, L), ObjClientToBitmapY(PressY, L),
                             ObjClientToBitmapX(CurrentX, L), ObjClientToBitmapY(CurrentY, L));
  for (int32_t h : FObjList) {
    const TPXVObject& r = FObjHeap[static_cast<size_t>(h)];
    const TRect b = Ordered(r.X1, r.Y1, r.X2, r.Y2);
    // An object has to lie wholly within the band; touching it is not enough.
    if (b.Left >= band.Left && b.Right <= band.Right && b.Top >= band.Top && b.Bottom <= band.Bottom &&
        !IsSelObject(h))
      SelectObjectNoEvent(h, true);
  }
  // One event for each move in place of one for each object, which is why the objects above are
  // added without theirs.
  if (FOnSelectObject) FOnSelectObject(this);
  DrawNewBox(false);
  FBandDrawn = true;
}

void TPixoranVect::MouseHover(TShiftState Shift, int32_t X, int32_t Y) {
  const TPXMouseInteractVt m = FMouseInteractVt;
  if (DrawingKind == pxvkPolyline) {
    TPoint p = FreePolylinePoints ? TPoint(X, Y) : ClampToArea(this, X, Y, PressLayer);
    if (Constrained(this, Shift)) SnapPointTo45Degrees(LastPointX, LastPointY, p.X, p.Y);
    if (m.Contains(miDragLen)) FMeasureOn = true;
    // Clears the band of the last move, so the line below is drawn without an erasing pass first.
    Repaint();
    PressX = LastPointX, PressY = LastPointY;
    CurrentX = p.X, CurrentY = p.Y;
    DrawNewLine(false);
    return;
  }
  if (DrawingKind == pxvkAngle) {
    CurrentX = X, CurrentY = Y;
    Repaint();
    DrawNewAngle();
    return;
  }
  // The search is made only when there is a handler to tell.
  if (FOnObjectOver) {
    double d = 0;
    DoObjectOver(FindObjectAt(X, Y, false, d));
  }
  if (!m.Contains(miEditPolyline) && !m.Contains(miObjectSelect)) return;
  TCursor cursor = 0;
  if (m.Contains(miEditPolyline) && SelObjectsCount() == 1) {
    const TPXVObject& r = *GetObject(GetSelObject(0));
    const int32_t n = std::min<int32_t>(r.PolyPointCount, static_cast<int32_t>(r.ScreenPoints.size()));
    if (r.Kind == pxvkPolyline) {
      for (int32_t i = 0; i < n && cursor == 0; ++i)
        if (std::abs(r.ScreenPoints[i].X - X) <= 3 && std::abs(r.ScreenPoints[i].Y - Y) <= 3)
          cursor = Shift.Contains(ssCtrl) ? 1792 : 1790;
      for (int32_t i = 0; i < (r.PolylineClosed ? n : n - 1) && cursor == 0; ++i) {
        const TPoint& a = r.ScreenPoints[i];
        const TPoint& b = r.ScreenPoints[(i + 1) % n];
        if (PointToSegmentDistance(X, Y, a.X, a.Y, b.X, b.Y) < 1.5) cursor = 1791;
      }
    }
  }
  // Grips are looked at only when neither a point nor a segment has set the cursor.
  if (cursor == 0) {
    int32_t grip = 0;
    GetGripAt(X, Y, grip);
    cursor = GripCursor(grip);
  }
  if (cursor != 0) SetTempCursor(cursor, false);
  else RestoreCursor();
}

// ---------------------------------------------------------------------------------------------
// Release

void TPixoranVect::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TPixoranView::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || IsEmpty()) return;
  const TPoint at = ClampToPicture(this, X, Y);
  const bool clicked = at.X == PressX && at.Y == PressY;
  const TPXMouseInteractVt m = FMouseInteractVt;
  // These kinds go on from click to click, so a release ends nothing. Only PolylineEndMode 2
  // finishes a polyline when the button goes up.
  const bool drawing = (DrawingKind == pxvkPolyline && PolylineEndMode != 2) || DrawingKind == pxvkAngle;
  if (!drawing) {
    // In miUnStampMode a click without a drag places nothing, unless a select, length or area mode
    // is on as well.
    const bool acts = !clicked || m.Contains(miObjectSelect) || m.Contains(miLineLen) || m.Contains(miArea) ||
                      !m.Contains(miUnStampMode);
    if (acts) {
      // Leaves before the undo action is closed, since the double-click that opened the editor
      // also ends in this handler.
      if (IsTextEditing()) return;
      MouseReleaseObjects(Shift, X, Y, clicked);
    } else {
      DrawingKind = 0;
      GripHeld = 0;
    }
  }
  FBandDrawn = false;
  EndObjUndoAction();
  ExtendedMouse(X, Y, [&](TPXVExtendedObject* e) { e->MouseUp(Button, Shift, X, Y); });
  if (FMeasureOn) DrawHintBox(X, Y, 0, m.Contains(miArea));
}

void TPixoranVect::MouseReleaseObjects(TShiftState Shift, int32_t X, int32_t Y, bool Clicked) {
  const TPXMouseInteractVt m = FMouseInteractVt;
  const int32_t L = PressLayer;
  if (DrawingKind != 0) {
    const auto kind = static_cast<TPXVObjectKind>(DrawingKind);
    if (kind != pxvkPolyline) {
      TPXVObject& t = FTemplate;
      const int32_t px = ObjClientToBitmapX(PressX, L), py = ObjClientToBitmapY(PressY, L);
      // A click without a drag uses the template's size: one of 40 x 20 clicked at (100, 50) goes
      // from (80, 40) to (120, 60) with CenterNewObjects, else from (100, 50) to (140, 70).
      if (CurrentX == PressX && CurrentY == PressY) {
        const int32_t w = t.X2 - t.X1, h = t.Y2 - t.Y1;
        t.X1 = CenterNewObjects ? px - w / 2 : px;
        t.Y1 = CenterNewObjects ? py - h / 2 : py;
        t.X2 = t.X1 + w, t.Y2 = t.Y1 + h;
      } else {
        t.X1 = px, t.Y1 = py;
        t.X2 = ObjClientToBitmapX(CurrentX, L), t.Y2 = ObjClientToBitmapY(CurrentY, L);
      }
      t.Kind = kind;
      if (ObjectsOnLayers) t.LayerIndex = L;
    }
    if (m.Contains(miDragLen)) {
      const double value = MouseMeasure(CurrentX, CurrentY);
      // A measure of 0 keeps the last value, and the event reports that one.
      if (value != 0) FLastMeasure = value;
      EraseHintBox();
      if (FOnDragLenEnd) FOnDragLenEnd(this, FLastMeasure);
    } else {
      DoBeforeVectorialChanged();
      // A polyline has been in the list since its first click and is only finished here; the other
      // kinds are added now.
      int32_t h = PolylineHandle;
      if (kind == pxvkPolyline) {
        FinishPolyline(h);
        PolylineHandle = -1;
      } else {
        h = AddObject(FTemplate);
      }
      UnSelAllObjects();
      DoNewObject(h);
      AddSelObject(h, false);
      FChangeDone = true;
      if (EditNewText && IsTextKind(kind)) {
        // The editor opens at once on the new text, and DoVectorialChanged is not called on this
        // path.
        SetEditingObject(h);
        BeginTextEdit();
      } else {
        DoVectorialChanged();
      }
    }
  } else if ((GripHeld != 0 && !(GripHeld == 3 && Clicked)) ||
             (!m.Contains(miObjectSelect) && !m.Contains(miEditPolyline)) || CurrentX != PressX || CurrentY != PressY) {
    if (GripHeld != 0)
      for (int32_t s : FSelObjects) {
        TPXVObject& r = FObjHeap[static_cast<size_t>(s)];
        // Swapping would turn these kinds around: a line would exchange its ends, and a polyline
        // maps its points from X1 and Y1.
        if (IsLineLike(r.Kind) || r.Kind == pxvkPolyline) continue;
        const TRect b = Ordered(r.X1, r.Y1, r.X2, r.Y2);
        r.X1 = b.Left, r.Y1 = b.Top, r.X2 = b.Right, r.Y2 = b.Bottom;
      }
    DoVectorialChanged();
  } else if (!FSelectOnMouseDown || PressOnSelected) {
    // The decision the press put off, or the only one when selecting on mouse down is turned off.
    SelectAtMouse(Shift, X, Y, false);
  }

  if (SelObjectsCount() == 1 && (EditPoint >= 0 || EditSegment >= 0)) {
    TPXVObject& r = *GetObject(GetSelObject(0));
    if (r.Kind == pxvkPolyline) {
      if (EditPoint >= 0 && Moved) {
        DoVectorialChanged();  // a dragged point is a change like any other
      } else if (EditPoint >= 0 && Shift.Contains(ssCtrl) && r.PolyPointCount > 2 && EditPoint < r.PolyPointCount) {
        // Ctrl and a click remove a point, but only from more than two, so at least two are left.
        DoBeforeVectorialChanged();
        // The vector may differ in length from PolyPointCount; it is made equal first so that the
        // position below is within it.
        r.PolyPoints.resize(static_cast<size_t>(r.PolyPointCount));
        r.PolyPoints.erase(r.PolyPoints.begin() + EditPoint);
        --r.PolyPointCount, --r.PolyCapacity;
        FitPolylineBox(r);
        DoVectorialChanged();
      } else if (EditSegment >= 0 && EditSegment < r.PolyPointCount) {
        // Stored point coordinates; a box collapsed in one direction maps to the base's edge.
        double fx, fy;
        PolylineScale(r, fx, fy);
        const int32_t x = ObjClientToBitmapX(X, r.LayerIndex), y = ObjClientToBitmapY(Y, r.LayerIndex);
        // The inverse of the mapping from stored points to the box. With X1 100, base.Left 10 and
        // fx 2, x = 140 gives (140 + 20 - 100) / 2 = 30, and back again 100 + (30 - 10) * 2 = 140.
        const int32_t px = fx != 0 ? Round32((x + r.PolyBaseRect.Left * fx - r.X1) / fx) : r.PolyBaseRect.Left;
        const int32_t py = fy != 0 ? Round32((y + r.PolyBaseRect.Top * fy - r.Y1) / fy) : r.PolyBaseRect.Top;
        DoBeforeVectorialChanged();
        r.PolyPoints.resize(static_cast<size_t>(r.PolyPointCount));
        // The new point goes between the two ends of its segment. For the closing segment of four
        // points, index 3, that is position 4, the end of the list.
        r.PolyPoints.insert(r.PolyPoints.begin() + EditSegment + 1, TPoint(px, py));
        ++r.PolyPointCount, ++r.PolyCapacity;
        DoVectorialChanged();
      }
    }
  }
  EditSegment = -1;
  EditPoint = -1;
  RepaintObjects();
  DrawingKind = 0;
  GripHeld = 0;
  if (Moved) {
    Moved = false;
    Invalidate();
  }
  if (m.Contains(miObjectSelect)) {
    double d = 0;
    // Non-selectable objects get the click event too, and it comes after the selection and drawing
    // state have settled.
    const int32_t h = FindObjectAt(X, Y, false, d);
    if (h >= 0) DoObjectClick(h);
  }
}
