// The clone tool: aligned cloning from a source point through a stroke with alpha.
#include "view/tools/pixoranview_clone.h"

#include <algorithm>
#include <typeinfo>

#include "layers/pxxLayers.h"
#include "platform/forms/Forms.h"
#include "platform/gdi/WinGdi.h"
#include "platform/rtl/System.h"

// Copies parts of the picture from a source point to where the user paints. CloneState leads the
// way: the first press sets the source, the next fixes the offset and starts painting, and later
// presses keep that offset until Cancel returns to 0. LayDab reads from the picture and writes to
// the separate stroke bitmap, so a stroke doesn't pick up its own paint while it is being drawn.
// PaintToBackBuffer previews the stroke and MouseUp merges it. MarkerRect remembers where the
// source marker was drawn, so that it can be erased.
void TPXCloneToolInteraction::SetEnabled(bool Value) {
  // Read before the base call, which changes what Enabled() returns.
  const bool changed = Value != Enabled();
  TPXStrokeInteraction::SetEnabled(Value);
  TPixoranView* v = View();
  const TPoint size(Size(), Size());
  // Runs also when the tool was enabled already, so a repeated SetEnabled(true) brings a new size
  // or shape to the cursor.
  if (Value && v->AutoCursors()) {
    v->SetZoneCursorShape(BrushShape, size.X, size.Y);
    // A new size or outline shows at once: the marker is drawn again where it was and where it
    // goes (a marker left as drawn stayed on the window).
    if (CloneState != 0 && v->HandleAllocated()) {
      const TPoint mouse = v->ScreenToClient(Mouse()->CursorPos());
      for (const TRect& r : {MarkerArea(mouse.X, mouse.Y), MarkerRect})
        if (!r.IsEmpty()) InvalidateRect(v->Handle(), &r, FALSE);
      MarkerRect = TRect(0, 0, 0, 0);
    }
  } else if (changed && v->ZoneCursorShapeInUse() == BrushShape && v->ZoneCursorSizeInUse() == size) {
    // Back to the view's own zone cursor, unless another tool has put up its own meanwhile.
    v->SetZoneCursorShape(pxcsDefault, 0, 0);
  }
  if (changed) {
    DropStroke();
    FPressed = false;
  }
}

bool TPXCloneToolInteraction::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button != mbLeft) return false;
  TPXBitmap* picture = TargetBitmap();
  if (!picture) return false;
  const TPoint p = ClientToPicture(X, Y);
  SnapOffset = TPoint(0, 0);
  // Keeps the press point's own offset from the grid, so that the snapped points of the drag line
  // up with where it began.
  if (ShiftHeld(Shift)) SnapOffset = SnapOffsetOf(p, SnapStep());
  if (p.X < 0 || p.Y < 0 || p.X >= picture->Width() || p.Y >= picture->Height()) return false;
  DropStroke();
  if (CloneState == 0) {
    // This press paints nothing and leaves FPressed unset, so dragging on from it lays no dabs.
    SourcePoint = p;
    LastPoint = p;
    CloneState = 1;
  } else {
    PrepareTarget(282, 126);  // "Clone Brush"
    if (CloneState == 1) {
      // With the source at (100, 80) and the press at (300, 200) the offset is (-200, -120); a
      // later dab at (310, 200) then copies from around (110, 80).
      SourceOffset = TPoint(SourcePoint.X - p.X, SourcePoint.Y - p.Y);
      CloneState = 2;
    }
    LayDab(p);
    FPressed = true;
  }
  // The marker shows from the press on, where the source lies: not always under the pointer (a
  // zoomed pixel's corner, or the nearest pixel of a press beside the picture).
  TPixoranView* v = View();
  if (v->AutoCursors() && v->HandleAllocated()) {
    for (const TRect& r : {MarkerArea(X, Y), MarkerRect})
      if (!r.IsEmpty()) InvalidateRect(v->Handle(), &r, FALSE);
    MarkerRect = TRect(0, 0, 0, 0);
  }
  DoUserInteraction(pxiCloneStart, 0);
  return true;
}

void TPXCloneToolInteraction::LayDab(TPoint P) {
  TPXBitmap* picture = TargetBitmap();
  if (!picture) return;
  // Set before the checks below, so a dab that can't be laid still counts as the last point.
  LastPoint = P;
  const int32_t s = Size(), r = s / 2;
  if (DabTooBig(s, s)) return;
  const int32_t sx = P.X + SourceOffset.X - r, sy = P.Y + SourceOffset.Y - r;
  auto dab = TPXBitmap::CreateAllocated(s, s, px24RGB);
  if (dab->IsEmpty()) return;
  dab->GetAlphaChannel()->Fill(255);
  // Where the source square reaches over the picture's edge, the background colour stands in for
  // the pixels that don't exist: with sx at -5, in the first five columns.
  if (sx < 0 || sy < 0 || sx + s > picture->Width() || sy + s > picture->Height())
    dab->Fill(static_cast<double>(ColorToRGB(View()->Background())));
  picture->CopyRectToEx(dab.get(), sx, sy, 0, 0, s, s, true, false);
  const TPoint at(P.X - r, P.Y - r);
  // The stroke must cover the dab before StrokeOrigin is used to turn picture into stroke
  // coordinates.
  if (!GrowStrokeFor(TRect(at.X, at.Y, at.X + s, at.Y + s))) return;
  CopyDab(dab.get(), TPoint(at.X - StrokeOrigin.X, at.Y - StrokeOrigin.Y), BrushShape == pxcsCircle);
}

bool TPXCloneToolInteraction::PaintAt(TPoint P) {
  TPXBitmap* picture = TargetBitmap();
  if (CloneState != 2 || !picture) return false;
  const int32_t r = Size() / 2;
  // The centre may lie outside as long as the dab can touch the picture: with size 50 and a width
  // of 800, X from -25 to 824.
  if (P.X + r < 0 || P.X - r >= picture->Width() || P.Y + r < 0 || P.Y - r >= picture->Height()) return false;
  if (P != LastPoint) LayDab(P);
  return true;
}

TPoint TPXCloneToolInteraction::MarkerCentre(int32_t X, int32_t Y) {
  TPixoranView* v = View();
  if (CloneState == 1) {
    TPXLayer* layer = v->CurrentLayer();
    return TPoint(layer->LayerToClientX(SourcePoint.X), layer->LayerToClientY(SourcePoint.Y));
  }
  // The offset is in picture pixels and the mouse in client ones: at 50 % zoom, -200 moves the
  // marker 100 pixels to the left.
  return TPoint(X + Trunc32(v->ZoomX() / 100 * SourceOffset.X), Y + Trunc32(v->ZoomY() / 100 * SourceOffset.Y));
}

TRect TPXCloneToolInteraction::MarkerArea(int32_t X, int32_t Y) {
  TPixoranView* v = View();
  const TPoint c = MarkerCentre(X, Y);
  // The full scaled size is taken to each side, which makes the area twice the dab's width and
  // height.
  const int32_t hx = Trunc32(v->ZoomX() / 100 * Size()), hy = Trunc32(v->ZoomY() / 100 * Size());
  return TRect(c.X - hx, c.Y - hy, c.X + hx, c.Y + hy);
}

bool TPXCloneToolInteraction::MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) {
  TPixoranView* v = View();
  bool result = false;
  if (Captured && FPressed && TargetBitmap()) {
    TPoint p = ClientToPicture(X, Y);
    if (ShiftHeld(Shift)) p = SnapToGrid(p, SnapStep(), SnapOffset);
    const TPoint old = LastPoint;
    const int32_t s = Size(), r = s / 2;
    // Dabs laid on the way show also when the line ends off the picture (the last paint laid none).
    bool painted = false;
    if (Interpolate && p != LastPoint) {
      // Makes room for the far end at once, instead of step by step along the line.
      if (StrokeBitmap) GrowStrokeFor(TRect(p.X - r, p.Y - r, p.X - r + s, p.Y - r + s));
      WalkLine(LastPoint, p, [&](TPoint S) {
        result = PaintAt(S);
        painted = painted || result;
      });
    } else {
      painted = result = PaintAt(p);
    }
    // Also moved when no dab was laid, so the next line starts at the mouse and not at the last
    // painted point.
    LastPoint = p;
    if (painted) {
      RepaintPictureBoxes(TRect(old.X - r, old.Y - r, old.X - r + s, old.Y - r + s),
                          TRect(p.X - r, p.Y - r, p.X - r + s, p.Y - r + s), Feather);
      DoUserInteraction(pxiCloning, 0);
    }
  }
  // The source marker moves with the mouse.
  if (Enabled() && v->AutoCursors() && CloneState != 0) {
    v->AccumulateUpdateRect(MarkerArea(X, Y));
    v->AccumulateUpdateRect(MarkerRect);
    MarkerRect = TRect(0, 0, 0, 0);
  }
  return result;
}

bool TPXCloneToolInteraction::MouseUp(TMouseButton, TShiftState, int32_t, int32_t) {
  FPressed = false;
  // The release after setting the source ends here, as no stroke was begun.
  if (!StrokeBitmap) return false;
  TPXBitmap* picture = TargetBitmap();
  if (!picture) {
    DropStroke();
    return false;
  }
  MergeApplying([&] {
    TPXBitmap* stroke = StrokeBitmap.get();
    if (Feather > 0) stroke->FeatherAlphaEdges(Feather);
    const int32_t w = stroke->Width(), h = stroke->Height();
    // Blend mode and opacity are those of the preview, so the merged result matches it. CloneState
    // stays 2, and the next press clones on with the same offset.
    ComposeOver(picture, stroke, TRect(0, 0, w, h), StrokeOrigin, BlendOperation, std::clamp(Opacity, 0, 255) / 255.0);
  });
  DoUserInteraction(pxiCloneEnd, 0);
  return true;
}

void TPXCloneToolInteraction::VirtualKey(uint32_t Key, uint32_t, bool KeyDown) {
  if (KeyDown && Key == VK_ESCAPE && View()->ShortcutKeysEnabled && TargetBitmap()) Cancel();
}

void TPXCloneToolInteraction::PaintToBackBuffer() {
  if (StrokeBitmap) PreviewStroke(StrokeBitmap.get(), Feather, BlendOperation, std::clamp(Opacity, 0, 255) / 255.0);
}

void TPXCloneToolInteraction::PaintToCanvas(const TRect&) {
  TPixoranView* v = View();
  if (!Enabled() || !v->AutoCursors() || v->ZoneCursor() != pxcsDefault || CloneState == 0) return;
  const TPoint mouse = v->ScreenToClient(Mouse()->CursorPos());
  const TPoint c = MarkerCentre(mouse.X, mouse.Y);
  // At no distance from the pointer a second outline would merely cover the pointer's own.
  if (c == mouse) return;
  TCanvas* canvas = v->Canvas();
  HDC dc = canvas->Handle();
  // The saved state brings back the clip region, which is narrowed here to keep the marker off the
  // rulers.
  const int32_t saved = SaveDC(dc);
  int32_t rl, rt, rr, rb;
  v->GetRulerMargins(rl, rt, rr, rb);
  IntersectClipRect(dc, rl, rt, v->GetDisplayWidth() - rr, v->GetDisplayHeight() - rb);
  MarkerRect = v->DrawZoneCursor(canvas, BrushShape, c, Trunc32(v->ZoomX() / 100 * Size()),
                                 Trunc32(v->ZoomY() / 100 * Size()), false);
  RestoreDC(dc, saved);
}

void TPXCloneToolInteraction::Cancel() {
  SourcePoint = TPoint(0, 0);
  SourceOffset = TPoint(0, 0);
  // Kept so that the repaint and the event come just when there was a source, and after the state
  // is cleared.
  const uint8_t was = CloneState;
  CloneState = 0;
  if (was != 0) {
    View()->Invalidate();
    DoUserInteraction(pxiCloneCanceled, 0);
  }
}

void TPXCloneToolInteraction::DoImageChanged() {
  // A stroke collected over the picture before the change is dropped with the source.
  if (StrokeBitmap) {
    DropStroke();
    FPressed = false;
    View()->Invalidate();
  }
  if (CloneState != 0) Cancel();
}

TPXCloneToolInteraction* TPixoranView::GetCloneTool() {
  for (auto& t : FTools)
    if (typeid(*t) == typeid(TPXCloneToolInteraction)) return static_cast<TPXCloneToolInteraction*>(t.get());
  return nullptr;
}
