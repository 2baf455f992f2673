// The crop tool: creating, resizing, moving and turning the frame, its drawing and applying it
// through the processing engine's rotated and perspective crops.
#include "view/tools/pixoranview_crop.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/hypxutils.h"
#include "core/hypxutils_ui.h"
#include "platform/forms/Forms.h"
#include "proc/pixoranproc.h"

namespace {

// Lets the user draw, resize, move and turn a frame and crops the picture to it. Corners holds the
// frame unturned in client coordinates, Angle its turn, and UpdatePolygon derives from both the
// turned Polygon and the grips that are drawn and hit. BitmapCorners holds the unturned frame in
// picture coordinates, from which it is rebuilt after a zoom or scroll. State is 0 without a
// frame, 1 while creating, 2 at rest, and 3 to 12 while the part found by HitTest is dragged.
// MouseDown saves the frame, MouseMove reshapes it, AfterMouseUp returns to 2, and Enact crops.
TDPoint Mid(const TDPoint& A, const TDPoint& B) { return TDPoint{(A.X + B.X) / 2, (A.Y + B.Y) / 2}; }

// Points 0..3 rebuilt as an axis-parallel rectangle from corner K and its opposite corner.
void RebuildRect(TDPoint (&C)[4], int32_t K) {
  // Corners run clockwise from the top left, so 0 and 2, like 1 and 3, form a diagonal. The
  // diagonal with K is kept: (10, 20) and (110, 70) at 0 and 2 give (110, 20) at 1 and (10, 70) at
  // 3.
  if (K == 0 || K == 2) {
    C[1] = TDPoint{C[2].X, C[0].Y};
    C[3] = TDPoint{C[0].X, C[2].Y};
  } else {
    C[0] = TDPoint{C[3].X, C[1].Y};
    C[2] = TDPoint{C[1].X, C[3].Y};
  }
}

// The side from point A to A2 of a frame whose aspect is kept: Q is A projected through point B
// with Slope; the side moves onto Q's line and each end by half of Q's shift along it; the
// opposite side follows along the side's direction.
void AspectSide(TDPoint (&C)[4], int32_t A, int32_t A2, int32_t B, double Slope, bool Horizontal) {
  TDPoint q;
  ProjectPointOnLine(C[A], C[B], Slope, q);
  if (Horizontal) {
    // Halving the shift keeps the frame centred. For a 100 x 100 frame at (0, 0) with ratio 2 and
    // Q at (-20, 40), the top side moves to Y 40 and its ends to X -10 and 110: 120 x 60, still
    // centred on X 50.
    const double d = q.X - C[A].X;
    C[A].Y = C[A2].Y = q.Y;
    C[A].X += d / 2, C[A2].X -= d / 2;
    // 3 - A is the corner straight below or above A; for the vertical sides, A ^ 1 is the one
    // beside it.
    C[3 - A].X = C[A].X, C[3 - A2].X = C[A2].X;
  } else {
    const double d = q.Y - C[A].Y;
    C[A].X = C[A2].X = q.X;
    C[A].Y += d / 2, C[A2].Y -= d / 2;
    C[A ^ 1].Y = C[A].Y, C[A2 ^ 1].Y = C[A2].Y;
  }
}

// The TPXGrip reported for grips 3..10 and the turn of their resize cursor (before the angle).
constexpr TPXGrip kGripKinds[8] = {pxTopLeft, pxTopSide,   pxTopRight, pxRightSide,
                                   pxBottomRight, pxBottomSide, pxBottomLeft, pxLeftSide};
// Opposite grips pull along the same axis, so the second four values repeat the first.
constexpr double kGripTurns[8] = {-45, 0, 45, 90, -45, 0, 45, 90};

}  // namespace

TPXCropToolInteraction::TPXCropToolInteraction(TPixoranView* AView) : TPXUserInteraction(AView) {
  CancelOnModeChange = true;
}

// ---------------------------------------------------------------------------------------------
// Coordinates

namespace {

// The current layer's placement: bitmap and layer sizes, drawn client position and the picture
// offset of its first drawn column and row.
struct TPlacement {
  // The defaults describe a 1 x 1 picture at 100 %, so the conversions don't divide by zero when
  // there is no picture.
  double OW = 1, OH = 1, LW = 1, LH = 1, DL = 0, DT = 0, SX = 0, SY = 0, ZX = 100, ZY = 100;
};

// The layer whose bitmap is the current one: the current layer when it is an image layer, else
// layer 0 (whose picture the view then works on).
int32_t BitmapLayerIndex(TPixoranView* V) { return V->HasImageLayer() ? V->LayersCurrent() : 0; }

TPlacement PlacementOf(TPixoranView* V) {
  TPlacement p;
  p.ZX = V->ZoomX() > 0 ? V->ZoomX() : 100;
  p.ZY = V->ZoomY() > 0 ? V->ZoomY() : 100;
  TPXBitmap* b = V->GetPXBitmap();
  if (b && !b->IsEmpty()) p.OW = b->Width(), p.OH = b->Height();
  p.LW = p.OW, p.LH = p.OH;
  const int32_t i = BitmapLayerIndex(V);
  if (i < 0 || i >= V->LayersCount()) return p;
  TPXLayer* layer = V->Layers(i);
  // An upper layer can be shown at a size other than its bitmap's; layer 0 is taken at bitmap
  // size.
  if (i > 0) p.LW = layer->GetWidth(), p.LH = layer->GetHeight();
  const TPXDrawRect dst = layer->DrawDestRect(), src = layer->DrawSourceRect();
  if (dst.Width > 0 && dst.Height > 0) {
    p.DL = dst.X, p.DT = dst.Y, p.SX = src.X, p.SY = src.Y;
  } else {
    // Not drawn yet: where the view would put it.
    p.DL = V->BitmapToClientX(i > 0 ? layer->GetPosX() : 0, false);
    p.DT = V->BitmapToClientY(i > 0 ? layer->GetPosY() : 0, false);
  }
  return p;
}

}  // namespace

TDPoint TPXCropToolInteraction::ClientToBitmap(const TDPoint& P) {
  const TPlacement p = PlacementOf(View());
  // Client to layer pixels through position and zoom, then to bitmap pixels by the size ratio.
  // With a 400 wide bitmap in a 200 wide layer drawn at 10 with 50 % zoom, client X 60 is layer
  // pixel 100 and bitmap pixel 200.
  return TDPoint{p.OW * ((P.X - p.DL) / (p.ZX / 100) + p.SX) / p.LW, p.OH * ((P.Y - p.DT) / (p.ZY / 100) + p.SY) / p.LH};
}

TDPoint TPXCropToolInteraction::BitmapToClient(const TDPoint& P) {
  const TPlacement p = PlacementOf(View());
  // The exact inverse of ClientToBitmap; a change to one needs the same change in the other, or
  // the frame would drift with each round trip.
  return TDPoint{(p.LW * P.X / p.OW - p.SX) * p.ZX / 100 + p.DL, (p.LH * P.Y / p.OH - p.SY) * p.ZY / 100 + p.DT};
}

// Has to follow a change of Corners: once State is 2, DrawFrame rebuilds Corners from
// BitmapCorners and the change would be lost.
void TPXCropToolInteraction::CornersToBitmap() {
  for (int32_t i = 0; i < 4; ++i) BitmapCorners[i] = ClientToBitmap(Corners[i]);
}

void TPXCropToolInteraction::BitmapToCorners() {
  for (int32_t i = 0; i < 4; ++i) Corners[i] = BitmapToClient(BitmapCorners[i]);
}

void TPXCropToolInteraction::UpdatePolygon() {
  std::copy(std::begin(Corners), std::end(Corners), Polygon);
  RotatePointsAroundCentroidF(Polygon, 4, Angle);
  const double e = GripSize / 2.0;
  for (int32_t g = 0; g < 8; ++g) {
    // Even grips sit on corners and odd ones on the middle of the side that follows: 0 on corner
    // 0, 1 between corners 0 and 1, 7 between 3 and 0.
    const TDPoint c = g % 2 == 0 ? Polygon[g / 2] : Mid(Polygon[g / 2], Polygon[(g / 2 + 1) % 4]);
    GripRects[g] = TRect(Trunc32(c.X - e), Trunc32(c.Y - e), Trunc32(c.X + e), Trunc32(c.Y + e));
  }
}

// ---------------------------------------------------------------------------------------------
// Hit test and the mouse

int32_t TPXCropToolInteraction::HitTest(int32_t X, int32_t Y) {
  if (State == 0) return 0;
  for (int32_t g = 0; g < 8; ++g) {
    const TRect& r = GripRects[g];
    // Grips come before the inside test because they overlap the frame. A grip with resizing
    // switched off gives 0 and doesn't fall through to moving.
    if (X >= r.Left && X <= r.Right && Y >= r.Top && Y <= r.Bottom) return Options.Contains(ctoResize) ? g + 3 : 0;
  }
  if (PointInPolygonF(X, Y, Polygon, 4)) return Options.Contains(ctoMove) ? 11 : 0;
  // Anywhere outside the frame turns it.
  return Options.Contains(ctoRotate) ? 12 : 0;
}

bool TPXCropToolInteraction::MouseDown(TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (Button != mbLeft) return false;
  // An empty picture (an image layer without a picture) has nothing to crop.
  TPXBitmap* b = View()->GetPXBitmap();
  if (!b || b->IsEmpty()) return false;
  DownPoint = TPoint(X, Y);
  // The drags work from these copies of the frame at the press, so that errors don't add up from
  // move to move.
  std::copy(std::begin(Corners), std::end(Corners), SavedCorners);
  std::copy(std::begin(Polygon), std::end(Polygon), SavedPolygon);
  SavedAngle = Angle;
  const int32_t hit = HitTest(X, Y);
  if (AspectRatio > 0) EffectiveAspectRatio = AspectRatio;
  if (State == 0) {
    State = 1;
    Angle = 0;
    // All four corners start at the press point; the drag then pulls corner 2 away from corner 0.
    for (TDPoint& c : Corners) c = TDPoint{double(X), double(Y)};
    // Without a set ratio the picture's own serves when Alt asks for a fixed one while the frame
    // is drawn.
    if (!(AspectRatio > 0)) EffectiveAspectRatio = double(b->Width()) / b->Height();
  } else if (hit != 0) {
    State = static_cast<uint8_t>(hit);
  }
  return true;
}

void TPXCropToolInteraction::ShowHoverCursor(int32_t Hit, int32_t X, int32_t Y) {
  if (Hit >= 3 && Hit <= 10) {
    const double turn = kGripTurns[Hit - 3] - Angle;
    TScreen* screen = Screen();
    // The rotated cursor is made anew just when its turn differs from the last one, not on each
    // mouse move.
    if (screen && turn != FCursorTurn) {
      if (HCURSOR c = RotatedCursor("MOVEY", turn)) {
        screen->SetCursors(PXCropGripCursor, c);
        FCursorTurn = turn;
        // Shown already under the same number: show the new shape.
        if (View()->Cursor() == PXCropGripCursor) View()->Perform(CM_CURSORCHANGED);
      }
    }
    SetTempCursor(PXCropGripCursor);
  } else if (Hit == 11) {
    SetTempCursor(1790);
  } else if (Hit == 12) {
    const TDPoint c = Mid(Corners[0], Corners[2]);
    // Exactly level with or above or below the centre no quadrant applies, and the cursor stays as
    // it is.
    if (X == c.X || Y == c.Y) return;
    SetTempCursor(X < c.X ? (Y < c.Y ? 1814 : 1811) : (Y < c.Y ? 1812 : 1813));
  } else {
    RestoreCursor();
  }
}

void TPXCropToolInteraction::ApplyFixedSizes(int32_t HCode, int32_t VCode) {
  const bool minimum = Options.Contains(ctoFixedAsMinimum);
  // A set ratio wins over fixed sizes, unless these are mere minimums.
  if (AspectRatio > 0 && !minimum) return;
  TPixoranView* v = View();
  if (FixedWidth > 0) {
    // Fixed sizes are in picture pixels: 300 at 50 % zoom makes a frame 150 client pixels wide.
    const double w = Round32(v->ZoomX() * FixedWidth / 100);
    if (!minimum || w > std::fabs(Corners[2].X - Corners[0].X)) {
      // Code 0 holds the left edge and places the right one, 2 does the reverse, and 1 moves
      // neither. VCode does the same for top and bottom.
      if (HCode == 0) Corners[1].X = Corners[0].X + w;
      else if (HCode == 2) Corners[0].X = Corners[1].X - w;
      Corners[2].X = Corners[1].X;
      Corners[3].X = Corners[0].X;
    }
  }
  if (FixedHeight > 0) {
    const double h = Round32(v->ZoomY() * FixedHeight / 100);
    if (!minimum || h > std::fabs(Corners[2].Y - Corners[0].Y)) {
      if (VCode == 0) Corners[3].Y = Corners[0].Y + h;
      else if (VCode == 2) Corners[0].Y = Corners[3].Y - h;
      Corners[1].Y = Corners[0].Y;
      Corners[2].Y = Corners[3].Y;
    }
  }
}

void TPXCropToolInteraction::ApplyAspect(int32_t Grip) {
  const double r = EffectiveAspectRatio;
  if (!(r > 0) || !std::isfinite(r)) return;
  TDPoint* c = Corners;
  switch (Grip) {
    // The dragged corner is put on the line through the opposite corner that has the ratio as its
    // slope, and the other two corners follow. With ratio 2 and the opposite corner at (0, 0),
    // (112, 56) is such a point. Client Y grows downwards, so the diagonal from 0 to 2 has the
    // positive slope.
    case 3: ProjectPointOnLine(c[0], c[2], 1 / r, c[0]); RebuildRect(Corners, 0); break;
    case 7: ProjectPointOnLine(c[2], c[0], 1 / r, c[2]); RebuildRect(Corners, 2); break;
    case 5: ProjectPointOnLine(c[1], c[3], -1 / r, c[1]); RebuildRect(Corners, 1); break;
    case 9: ProjectPointOnLine(c[3], c[1], -1 / r, c[3]); RebuildRect(Corners, 3); break;
    case 4: AspectSide(Corners, 0, 1, 2, 1 / r, true); break;
    case 8: AspectSide(Corners, 3, 2, 1, -1 / r, true); break;
    case 6: AspectSide(Corners, 1, 2, 3, -1 / r, false); break;
    case 10: AspectSide(Corners, 0, 3, 2, 1 / r, false); break;
    default: break;
  }
}

void TPXCropToolInteraction::DragCorner(int32_t Grip, const TDPoint& P) {
  const int32_t k = (Grip - 3) / 2, o = (k + 2) % 4;
  if (Mode == 1) {
    // Each corner moves freely: P replaces it in the turned polygon, and turning the result back
    // gives the unturned corners that Corners must hold.
    std::copy(std::begin(SavedPolygon), std::end(SavedPolygon), Corners);
    Corners[k] = P;
    RotatePointsAroundCentroidF(Corners, 4, -Angle);
  } else {
    TDPoint q1, q2;
    // P and the fixed opposite corner form the turned diagonal. Turned back about its midpoint,
    // which is the frame's centre, it gives the unturned diagonal, so UpdatePolygon later puts
    // both ends back where they were and the opposite corner doesn't wander.
    RotateSegmentAboutMidpointF(P, SavedPolygon[o], -Angle, q1, q2);
    Corners[k] = q1;
    Corners[o] = q2;
    RebuildRect(Corners, k);
  }
}

void TPXCropToolInteraction::DragSide(int32_t Grip, const TDPoint& P) {
  const int32_t k = (Grip - 4) / 2, n = (k + 1) % 4;
  double dx, dy;
  // Just the part of the mouse's movement at right angles to the side counts, so the side keeps
  // its length and direction.
  PerpendicularOffset(SavedPolygon[k], SavedPolygon[n], P, dx, dy);
  std::copy(std::begin(SavedPolygon), std::end(SavedPolygon), Corners);
  Corners[k].X += dx, Corners[k].Y += dy;
  Corners[n].X += dx, Corners[n].Y += dy;
  RotatePointsAroundCentroidF(Corners, 4, -Angle);
}

void TPXCropToolInteraction::MoveFrame(int32_t X, int32_t Y) {
  const double dx = X - DownPoint.X, dy = Y - DownPoint.Y;
  for (int32_t i = 0; i < 4; ++i) Corners[i] = TDPoint{SavedCorners[i].X + dx, SavedCorners[i].Y + dy};
  if (!Options.Contains(ctoKeepInside)) return;
  TPXBitmap* b = View()->GetPXBitmap();
  const double w = b->Width(), h = b->Height();
  // The limits apply to the turned frame, so Polygon has to be brought up to date first.
  UpdatePolygon();
  TDPoint p[4];
  for (int32_t i = 0; i < 4; ++i) p[i] = ClientToBitmap(Polygon[i]);
  double ox = 0, oy = 0;
  const double left = std::min(p[0].X, p[3].X), right = std::max(p[1].X, p[2].X);
  const double top = std::min(p[0].Y, p[1].Y), bottom = std::max(p[2].Y, p[3].Y);
  if (left < 0) ox = -left;
  else if (right > w - 1) ox = w - right - 1;
  if (top < 0) oy = -top;
  else if (bottom > h - 1) oy = h - bottom - 1;
  if (ox != 0 || oy != 0) {
    CornersToBitmap();
    for (TDPoint& c : BitmapCorners) c.X += ox, c.Y += oy;
    BitmapToCorners();
  }
}

bool TPXCropToolInteraction::MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) {
  if (State == 0) return false;
  if (!Captured) {
    ShowHoverCursor(HitTest(X, Y), X, Y);
    return true;
  }
  TPixoranView* v = View();
  TPXBitmap* b = v->GetPXBitmap();
  if (!b || b->IsEmpty()) return true;
  const bool aspectLock = (Mode != 1 && AspectRatio > 0) || Shift.Contains(ssAlt) || v->Forced(12);
  TDPoint p{double(X), double(Y)};
  // Holds the dragged point to whole pixels within the picture. Moving has its own limit in
  // MoveFrame, and turning has none.
  if (Options.Contains(ctoKeepInside) && State != 11 && State != 12) {
    const TDPoint bp = ClientToBitmap(p);
    p = BitmapToClient(TDPoint{std::clamp<double>(Round32(bp.X), 0, b->Width() - 1),
                               std::clamp<double>(Round32(bp.Y), 0, b->Height() - 1)});
  }
  bool draw = true;
  switch (State) {
    case 1:
      Corners[1] = TDPoint{p.X, Corners[0].Y};
      Corners[2] = p;
      Corners[3] = TDPoint{Corners[0].X, p.Y};
      ApplyFixedSizes(p.X >= Corners[0].X ? 0 : 2, p.Y >= Corners[0].Y ? 0 : 2);
      if (aspectLock) ApplyAspect(7);
      DoUserInteraction(pxiCropCreating, 0);
      break;
    case 3: case 5: case 7: case 9: {
      static constexpr int32_t kCodes[4][2] = {{2, 2}, {0, 2}, {0, 0}, {2, 0}};
      DragCorner(State, p);
      ApplyFixedSizes(kCodes[(State - 3) / 2][0], kCodes[(State - 3) / 2][1]);
      if (aspectLock) ApplyAspect(State);
      DoUserInteraction(pxiCropSizing, static_cast<int32_t>(kGripKinds[State - 3]));
      break;
    }
    case 4: case 6: case 8: case 10: {
      static constexpr int32_t kCodes[4][2] = {{1, 2}, {0, 1}, {1, 0}, {2, 1}};
      DragSide(State, p);
      ApplyFixedSizes(kCodes[(State - 4) / 2][0], kCodes[(State - 4) / 2][1]);
      // For a side the ratio also needs ctoSideAspect; without it a side can be dragged alone even
      // when the ratio is locked.
      if (aspectLock && Options.Contains(ctoSideAspect)) ApplyAspect(State);
      DoUserInteraction(pxiCropSizing, static_cast<int32_t>(kGripKinds[State - 3]));
      break;
    }
    case 11:
      MoveFrame(X, Y);
      DoUserInteraction(pxiCropMoving, 0);
      break;
    case 12: {
      const TDPoint pivot = Mid(Corners[0], Corners[1]);
      const double a0 = std::atan2(DownPoint.Y - pivot.Y, DownPoint.X - pivot.X);
      const double a1 = std::atan2(Y - pivot.Y, X - pivot.X);
      // Client Y grows downwards, so the sign is turned to make counter-clockwise positive.
      double delta = -(a1 - a0) * 180 / std::numbers::pi;
      if (Shift.Contains(ssShift) || v->Forced(7)) {
        // Steps of 15 degrees, cut towards zero: 44 gives 30. They count from the angle at the
        // press, so a frame at 10 goes to 40.
        delta = Trunc32(delta / 15) * 15.0;
        draw = SavedAngle + delta != Angle;
      }
      Angle = SavedAngle + delta;
      DoUserInteraction(pxiCropRotating, Round32(Angle));
      break;
    }
    default: draw = false; break;
  }
  // Turning changes the angle alone, so the picture coordinates are left as they are.
  if (State >= 1 && State <= 11) CornersToBitmap();
  // The paint draws the frame, as it does for any repaint during the drag.
  if (draw) {
    UpdatePolygon();
    v->Repaint();
  }
  return true;
}

void TPXCropToolInteraction::AfterMouseUp(TMouseButton, TShiftState, int32_t, int32_t) {
  if (State == 0) return;
  if (Mode == 0 || (State == 1 && !Options.Contains(ctoFreePerspectiveStart))) {
    // A frame drawn leftwards or upwards has its corners swapped; sorting makes 0 the top left
    // again, which the grips and the crop rely on.
    const double x0 = std::min(Corners[0].X, Corners[2].X), x2 = std::max(Corners[0].X, Corners[2].X);
    const double y0 = std::min(Corners[0].Y, Corners[2].Y), y2 = std::max(Corners[0].Y, Corners[2].Y);
    Corners[0] = TDPoint{x0, y0};
    Corners[1] = TDPoint{x2, y0};
    Corners[2] = TDPoint{x2, y2};
    Corners[3] = TDPoint{x0, y2};
    CornersToBitmap();
    UpdatePolygon();
    if (Mode == 0) {
      // Both end pixels belong to the frame, hence + 1: from 10 to 109 is 100. The ratio is kept
      // for a later drag with Alt.
      const double h = Trunc32(BitmapCorners[2].Y) - Trunc32(BitmapCorners[0].Y) + 1;
      if (h != 0) EffectiveAspectRatio = (Trunc32(BitmapCorners[2].X) - Trunc32(BitmapCorners[0].X) + 1) / h;
    }
  }
  State = 2;
  // The frame the drag drew goes: the paint draws the frame as it now stands (set straight and
  // held in picture coordinates).
  View()->Repaint();
}

// ---------------------------------------------------------------------------------------------
// Keys, drawing, applying

void TPXCropToolInteraction::VirtualKey(uint32_t Key, uint32_t, bool KeyDown) {
  if (!KeyDown || !View()->ShortcutKeysEnabled) return;
  TPXBitmap* b = View()->GetPXBitmap();
  if (!b || b->IsEmpty()) return;
  if (Key == 13) Enact();
  else if (Key == 27) Cancel();
}

void TPXCropToolInteraction::PaintToCanvas(const TRect&) {
  if (State != 0) DrawFrame();
}

void TPXCropToolInteraction::DrawFrame() {
  TPixoranView* v = View();
  // At rest the picture coordinates lead, so the frame follows zoom and scroll; during a drag the
  // client corners do.
  if (State == 2) BitmapToCorners();
  UpdatePolygon();
  if (!v->HandleAllocated()) return;
  TCanvas* c = v->Canvas();
  TPen* pen = c->Pen();
  const TPenMode oldMode = pen->Mode();
  const TPenStyle oldStyle = pen->Style();
  const int32_t oldWidth = pen->Width();
  const TColor oldColor = pen->Color();
  const TBrushStyle oldBrush = c->Brush()->Style();
  c->Brush()->SetStyle(bsClear);
  // Inverts what lies below, so the lines show on light and dark pictures alike.
  pen->SetMode(pmNot);
  pen->SetColor(clWhite);
  pen->SetStyle(psSolid);
  pen->SetWidth(2);
  for (const TRect& r : GripRects) c->Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  pen->SetWidth(1);
  pen->SetStyle(psDash);
  TPoint q[5];
  for (int32_t i = 0; i < 4; ++i) q[i] = TPoint(Trunc32(Polygon[i].X), Trunc32(Polygon[i].Y));
  q[4] = q[0];
  c->Polyline(std::span<const TPoint>(q, 5));
  if (DrawGuides) {
    // The point a third of the way from A to B; with A and B swapped it is the one at two thirds,
    // which gives two guides in each direction.
    const auto third = [this](int32_t A, int32_t B) {
      return TPoint(Trunc32(Polygon[A].X + (Polygon[B].X - Polygon[A].X) / 3),
                    Trunc32(Polygon[A].Y + (Polygon[B].Y - Polygon[A].Y) / 3));
    };
    const auto line = [c](TPoint A, TPoint B) {
      c->MoveTo(A.X, A.Y);
      c->LineTo(B.X, B.Y);
    };
    line(third(0, 1), third(3, 2));
    line(third(1, 0), third(2, 3));
    line(third(0, 3), third(1, 2));
    line(third(3, 0), third(2, 1));
  }
  pen->SetMode(oldMode);
  pen->SetStyle(oldStyle);
  pen->SetWidth(oldWidth);
  pen->SetColor(oldColor);
  c->Brush()->SetStyle(oldBrush);
}

void TPXCropToolInteraction::Reset() {
  // Cleared before the repaint, which then draws no frame and so removes the old one.
  State = 0;
  Angle = 0;
  View()->Repaint();
  RestoreCursor();
}

bool TPXCropToolInteraction::Enact() {
  if (State == 0) return false;
  TPixoranView* v = View();
  TPXBitmap* b = v->GetPXBitmap();
  if (!b || b->IsEmpty()) return false;
  const int32_t current = BitmapLayerIndex(v);
  const bool lock = current > 0;
  // Holds back the view's updates so that the crop and the layer's move appear together.
  if (lock) v->LockUpdate();
  Applying = true;
  bool cropped = false;
  const TDPoint p0 = BitmapCorners[0], p2 = BitmapCorners[2];
  try {
    if (Mode == 0) {
      // The unturned rectangle goes with the angle; the perspective crop below gets the four
      // turned corners instead and needs no angle.
      cropped = v->Proc()->CropRotated(TRect(Trunc32(p0.X), Trunc32(p0.Y), Trunc32(p2.X), Trunc32(p2.Y)),
                                       static_cast<TPXAntialiasMode>(std::min<uint8_t>(AntialiasMode, 3)),
                                       TPXRotationAngle(Angle));
    } else {
      BitmapToCorners();
      UpdatePolygon();
      TDPoint pts[4];
      for (int32_t i = 0; i < 4; ++i) pts[i] = ClientToBitmap(Polygon[i]);
      cropped = v->Proc()->CropPerspective(pts);
    }
    // Only a crop that happened moves the layer, so that the kept part stays in place.
    if (cropped && current > 0 && current < v->LayersCount()) {
      TPXLayer* layer = v->Layers(current);
      // The kept part starts at p0 of the old picture: with p0 at (30, 20), a layer at (100, 50)
      // goes to (130, 70).
      layer->SetPosX(layer->GetPosX() + Trunc32(p0.X));
      layer->SetPosY(layer->GetPosY() + Trunc32(p0.Y));
    }
  } catch (...) {
    // The flag and the update lock are undone on this way out too, or the view would stay locked
    // after an exception.
    Applying = false;
    if (lock) v->UnlockUpdate();
    throw;
  }
  Applying = false;
  if (lock) v->UnlockUpdate();
  // A crop that didn't happen leaves the frame standing for another try.
  if (!cropped) return false;
  Reset();
  DoUserInteraction(pxiCropEnacted, 0);
  return true;
}

void TPXCropToolInteraction::Cancel() {
  // Without a frame there is nothing to cancel, and no event is raised.
  if (State == 0) return;
  Reset();
  DoUserInteraction(pxiCropCanceled, 0);
}

void TPXCropToolInteraction::DoImageChanged() {
  if (State != 0) Cancel();
}

// ---------------------------------------------------------------------------------------------
// The view's side

TPXCropToolInteraction* TPixoranView::GetCropTool() {
  for (auto& t : FTools)
    if (typeid(*t) == typeid(TPXCropToolInteraction)) return static_cast<TPXCropToolInteraction*>(t.get());
  return nullptr;
}
