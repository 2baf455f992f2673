// The mouse modes of the view and its press, move, release and double-click handling:
// zooming by click or rectangle, drag and moving scroll, selection drags, polygons and lassos,
// the magic wand, scrolling while a drag leaves the picture, and the layer click events.
#include <algorithm>
#include <cmath>

#include "core/hypxutils.h"
#include "core/pxcanvas.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps_mask.h"
#include "platform/forms/FormLoader.h"
#include "platform/forms/Forms.h"
#include "layers/pxxLayers_line.h"
#include "view/pixoranview.h"
#include "view/tools/pixoranview_brush.h"
#include "view/tools/pixoranview_clone.h"
#include "view/tools/pixoranview_crop.h"
#include "view/tools/pixoranview_fillrotate.h"
#include "view/tools/pixoranview_buttons.h"
#include "view/tools/pixoranview_layercreate.h"
#include "view/tools/pixoranview_layerpoints.h"

namespace {

using MI = TPXMouseInteractItems;
using ML = TPXMouseInteractLayerItems;

// These are the general modes that shut each other out. Modes 0 and 2 are missing on purpose:
// SetMouseInteract lets them stay beside whichever exclusive mode wins.
bool IsExclusiveGeneral(int32_t I) { return I == 1 || (I >= 3 && I <= 20); }

// Selection modes and tool modes an exclusive general mode may be.
bool IsSelectionMode(int32_t I) { return I == 4 || I == 7 || I == 8 || I == 9; }
// Modes 16 to 19 measure with the layer tools and are not counted here, so SetMouseInteract tests
// 19 by itself when it decides whether miZoom must go.
bool IsToolMode(int32_t I) { return (I >= 10 && I <= 15) || I == 20; }

// The old stored names' hashes: the sum of (character XOR 1-based position).
int32_t NameHash(const std::string& Name) {
  int32_t h = 0;
  // Mixing in the position makes the order of the letters count: "ab" gives (97 xor 1) + (98 xor
  // 2) = 96 + 96 = 192, while "ba" gives 99 + 99 = 198.
  for (size_t i = 0; i < Name.size(); ++i) h += static_cast<uint8_t>(Name[i]) ^ static_cast<int32_t>(i + 1);
  return h;
}

// One row of the table that turns a hash into a mode. Exactly one of General and Layer is a mode
// number and the other is -1; ReadMouseInteract looks only at General to tell which set the row
// belongs to.
struct THashedMode {
  int32_t Hash;
  int32_t General;  // -1: a layer mode
  int32_t Layer;
};
// The numbers are the enum values of the two mode sets, so reordering either enum would make
// stored views load other modes. Hashes must stay distinct, because the lookup does not stop at
// the first match and would include both modes.
constexpr THashedMode kStoredModes[] = {
    {624, 0, -1},   {829, 1, -1},   {1452, 2, -1},  {820, 3, -1},   {1530, 4, -1},  {1429, 5, -1},
    {1201, 6, -1},  {1756, 7, -1},  {1341, 8, -1},  {1708, 9, -1},  {1011, 10, -1}, {1136, 11, -1},
    {1089, 12, -1}, {1233, 13, -1}, {1092, 14, -1}, {1093, 15, -1}, {1560, 16, -1}, {1381, 17, -1},
    {1696, 18, -1}, {1330, 20, -1}, {1265, -1, 0},  {1503, -1, 1},  {1490, -1, 2},  {1893, -1, 3},
    {1931, -1, 4},  {1801, -1, 5},  {2275, -1, 6},  {1866, -1, 8},  {2378, -1, 9},  {2876, -1, 10},
    {2789, -1, 11}, {1715, -1, 13},
};

// Zoom percentages for clicks below 100, and on the way down from under 200. They must stay
// ascending: MouseUp takes the first step above the current zoom, or searches backwards for the
// last one below it.
constexpr int32_t kZoomSteps[] = {2, 5, 10, 25, 33, 50, 75, 100};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Mode sets

void TPixoranView::SetMouseInteractGeneral(TPXMouseInteract Value) {
  // Passing false makes the general set the newer side, so where the two sets conflict
  // SetMouseInteract drops layer modes. An unchanged set returns early and leaves running
  // interactions alone.
  if (Value != FMouseInteractGeneral) SetMouseInteract(Value, FMouseInteractLayers, false);
}

void TPixoranView::SetMouseInteractLayers(TPXMouseInteractLayers Value) {
  if (Value != FMouseInteractLayers) SetMouseInteract(FMouseInteractGeneral, Value, true);
}

// Both mode setters end here. The sets arrive by value and are pruned as local copies until they
// no longer conflict, with the side named by LayersChanged winning. The result is then stored and
// passed on to the tools.
void TPixoranView::SetMouseInteract(TPXMouseInteract General, TPXMouseInteractLayers Layers, bool LayersChanged) {
  CancelInteractions();
  // An open polygon is abandoned.
  if (PolygonOpen && FMouseInteractGeneral.Contains(miSelectPolygon)) {
    FSelection->Polygons->DropLastPoint();
    if (FSelection->Mask) FSelection->Mask->Clear();
    RefreshSelectionMask();
    PolygonOpen = false;
    Invalidate();
  }
  // Reset before the new modes are looked at: further down the circle is only ever set, for a wand
  // filter larger than 1, so a circle left by the former mode would otherwise stay.
  SetZoneCursorShape(pxcsDefault, 0, 0);
  RestoreCursor();

  // Both tests capture the local sets by reference, so every later call sees what the pruning has
  // left and not what the caller passed. Moving a test above a removal can change its answer.
  const auto hasG = [&](int32_t i) { return General.Contains(static_cast<MI>(i)); };
  const auto hasL = [&](int32_t i) { return Layers.Contains(static_cast<ML>(i)); };
  const auto removeGeneralBut = [&](std::initializer_list<int32_t> Keep) {
    for (int32_t i = 0; i <= 20; ++i)
      if (std::find(Keep.begin(), Keep.end(), i) == Keep.end()) General.Exclude(static_cast<MI>(i));
  };
  const auto removeLayers = [&](int32_t From, int32_t To) {
    for (int32_t i = From; i <= To; ++i) Layers.Exclude(static_cast<ML>(i));
  };

  // The exclusive mode that wins. A mode that was not active before is preferred, and only when
  // there is none does the lowest one present stay. With 3 active and {3, 5} requested, the first
  // loop finds 5 and 3 is removed.
  int32_t found = -1;
  bool selectionOrTool = false;
  if (LayersChanged) {
    for (int32_t i = 3; i <= 12 && found < 0; ++i)
      if (hasL(i) && !FMouseInteractLayers.Contains(static_cast<ML>(i))) found = i;
    for (int32_t i = 3; i <= 12 && found < 0; ++i)
      if (hasL(i)) found = i;
    if (found >= 0) {
      removeGeneralBut({0, 2});
      removeLayers(3, 12);
      Layers.Include(static_cast<ML>(found));
    }
    // Layer modes outside 3 to 12 do not set found, yet they too push out the exclusive general
    // modes.
    if (!Layers.Empty()) removeGeneralBut({0, 2});
  } else {
    // The same choice for the general set: a newly added exclusive mode beats one that was already
    // on, so a caller can switch modes by just including the new one.
    for (int32_t i = 1; i <= 20 && found < 0; ++i)
      if (IsExclusiveGeneral(i) && hasG(i) && !FMouseInteractGeneral.Contains(static_cast<MI>(i))) found = i;
    for (int32_t i = 1; i <= 20 && found < 0; ++i)
      if (IsExclusiveGeneral(i) && hasG(i)) found = i;
    if (found >= 0) {
      removeLayers(3, 12);
      removeGeneralBut({0, 2, found});
      selectionOrTool = IsSelectionMode(found) || IsToolMode(found);
    }
  }

  // Kind and flags.
  bool creating = false, pointCreating = false;
  // MouseLayerKind keeps its former value when no measuring or creating mode is on. The
  // assignments run in order, so a later match overrides an earlier one.
  if (hasG(16)) MouseLayerKind = pxlkLine;
  if (hasG(17) || hasG(18)) MouseLayerKind = pxlkText;
  if (hasG(19)) MouseLayerKind = pxlkAngle;
  // Indexed by layer mode minus 3: mode 3 creates an image, mode 5 a line, mode 8 a text. The
  // order must follow the enum.
  constexpr TPXLayerKind kCreateKinds[] = {pxlkImage, pxlkShape, pxlkLine, pxlkPolyline, pxlkAngle, pxlkText};
  for (int32_t i = 3; i <= 8; ++i)
    if (hasL(i)) MouseLayerKind = kCreateKinds[i - 3], creating = true;
  // Indexed by layer mode minus 9. Modes 10 and 11 both make polylines; 11 is also the freehand
  // one, which is passed to the points tool separately.
  constexpr TPXLayerKind kPointKinds[] = {pxlkLine, pxlkPolyline, pxlkPolyline, pxlkAngle};
  for (int32_t i = 9; i <= 12; ++i)
    if (hasL(i)) MouseLayerKind = kPointKinds[i - 9], pointCreating = true;

  // Zoom clicks and layer mode 2 or above would claim the same press, so the newer side wins: a
  // layer change drops miZoom, while a general change that keeps miZoom drops layer modes 2 to 12.
  if (LayersChanged) {
    if (creating || pointCreating || hasL(2)) General.Exclude(miZoom);
  } else {
    if (selectionOrTool || hasG(19)) General.Exclude(miZoom);
    else if (hasG(0)) removeLayers(2, 12);
  }
  const bool layerEdit = hasL(0) || hasL(1) || hasL(2);
  // When an exclusive general mode won, modes 3 to 12 are already gone and this removes the
  // remaining layer modes. When a creating mode won, only rotating is taken away and the other
  // editing modes may stay.
  if (found >= 0) {
    if (!creating && !pointCreating) {
      for (int32_t i : {0, 1, 2, 13}) Layers.Exclude(static_cast<ML>(i));
    } else {
      Layers.Exclude(mlRotateLayers);
    }
  } else if (layerEdit) {
    General.Exclude(miScroll);
  }
  MouseCreating = creating;
  MousePointCreating = pointCreating;
  MouseMeasuring = hasG(16) || hasG(17) || hasG(18) || hasG(19);
  MouseFreehand = hasL(11);

  // Rotating ends or goes on: rotations are baked in on leaving, transparent borders cropped
  // while it stays.
  if (FMouseInteractLayers.Contains(mlRotateLayers)) {
    if (Layers.Contains(mlRotateLayers)) {
      if (LayerList().Options.Contains(loAutoFixBorders)) LayersFixBorders(-1);
    } else if (LayerList().Options.Contains(loAutoFixRotation)) {
      LayersFixRotations(-1);
    }
  }
  // The fields are written only here because the code above compares the new sets with the old
  // ones, to find the newly added mode and to notice that rotating has ended.
  FMouseInteractGeneral = General;
  FMouseInteractLayers = Layers;

  if (General.Contains(miSelectMagicWand) && FSelection->WandFilterSize > 1)
    SetZoneCursorShape(pxcsCircle, FSelection->WandFilterSize, FSelection->WandFilterSize);
  // Each tool is told its state on every change, off as well as on, so leaving a mode is what
  // switches its tool off. The getters can return null, in which case there is nothing to tell.
  if (TPXCropToolInteraction* crop = GetCropTool()) crop->SetEnabled(hasG(10));
  if (TPXBrushToolInteraction* brush = GetBrushTool()) brush->SetEnabled(hasG(11));
  if (TPXCloneToolInteraction* clone = GetCloneTool()) clone->SetEnabled(hasG(12));
  if (TPXRotateToolInteraction* rotate = GetRotateTool()) rotate->SetEnabled(hasG(13));
  if (TPXFillToolInteraction* fill = GetFillTool()) {
    // The fill mode is set before the tool is enabled, and only when one of the three modes is on:
    // 14 gives 0, 15 gives 1 and 20 gives 2. Otherwise the tool keeps its last fill mode.
    if (hasG(14) || hasG(15) || hasG(20)) fill->SetFillMode(hasG(14) ? 0 : hasG(15) ? 1 : 2);
    fill->SetEnabled(hasG(14) || hasG(15) || hasG(20));
  }
  const bool createTool = creating || hasG(17) || hasG(18);
  const bool pointsTool = pointCreating || hasL(13) || hasG(16) || hasG(19);
  // One tool serves both creating a layer by dragging and the measuring modes 17 and 18, told
  // apart by Measuring. The points tool below is shared in the same way with modes 16 and 19.
  if (TPXLayerCreateInteraction* t = GetLayerCreateTool()) {
    t->SetEnabled(createTool);
    t->LayerKind = MouseLayerKind;
    t->Measuring = hasG(17) || hasG(18);
  }
  if (TPXLayerPointsInteraction* t = GetLayerPointsTool()) {
    t->SetEnabled(pointsTool);
    t->LayerKind = MouseLayerKind;
    t->Freehand = hasL(11);
    t->CreatingPoints = pointCreating;
    t->EditingPoints = hasL(13);
    t->Measuring = hasG(16) || hasG(19);
  }
  // The fill modes 14, 15 and 20 are left out, so an existing selection survives a switch to them.
  if (hasG(10) || hasG(11) || hasG(12) || hasG(13) || createTool || pointsTool) Deselect();
  if (FEnableInteractionHints && (!Layers.Empty() || selectionOrTool || createTool || pointsTool) && HandleAllocated())
    WarmUpGdiPlus(Canvas());
  Update();
}

void TPixoranView::ReadMouseInteract(TReader& Reader) {
  // The value is skipped before the exception is thrown, so the reader already stands behind it if
  // the caller carries on with the next property.
  if (Reader.NextValue() != vaSet) {
    Reader.SkipValue();
    throw Exception("Not a set");
  }
  TPXMouseInteract general;
  TPXMouseInteractLayers layers;
  for (const std::string& name : Reader.ReadSet()) {
    // Names are matched by hash only, and a name whose hash is not in the table is passed over
    // without an error.
    const int32_t h = NameHash(name);
    for (const THashedMode& m : kStoredModes)
      if (m.Hash == h) {
        if (m.General >= 0) general.Include(static_cast<MI>(m.General));
        else layers.Include(static_cast<ML>(m.Layer));
      }
  }
  // An empty set is not applied, so the current modes stay. The layer set goes last and therefore
  // wins if the stored sets conflict.
  if (!general.Empty()) SetMouseInteractGeneral(general);
  if (!layers.Empty()) SetMouseInteractLayers(layers);
}

// ---------------------------------------------------------------------------------------------
// Events of the pointer over the selection

void TPixoranView::DoMouseInSel() {
  // The mouse handlers work with the client-area selection base. The swap on each side takes the
  // handler out of that base and returns to it afterwards, so the two calls must stay paired.
  if (!OnMouseInSel) return;
  SwapSelectionBase();
  OnMouseInSel(this);
  SwapSelectionBase();
}

void TPixoranView::DoMouseInResizingGrip(int32_t Grip) {
  if (!OnMouseInResizingGrip) return;
  SwapSelectionBase();
  OnMouseInResizingGrip(this, static_cast<TPXGrip>(std::clamp(Grip, 0, 9)));
  SwapSelectionBase();
}

// ---------------------------------------------------------------------------------------------
// Helpers

TPoint TPixoranView::ClampToCurrentLayer(int32_t X, int32_t Y) {
  // With no valid current layer the point comes back unchanged. Otherwise one pixel beyond the
  // right and bottom edges is allowed: for Left 10 and Right 109, x = 200 becomes 110. The inner
  // max keeps the upper bound from falling below the lower one for an empty rectangle, which
  // std::clamp requires.
  if (!LayerList().IsCurrentValid()) return {X, Y};
  const TRect& r = LayerList().At(LayerList().Current)->ClientRect();
  return {std::clamp(X, r.Left, std::max(r.Left, r.Right + 1)), std::clamp(Y, r.Top, std::max(r.Top, r.Bottom + 1))};
}

// Fits the selection into the display and centres it. The bounds are copied first because Deselect
// discards the selection they come from. Nothing happens for a selection that starts left of or
// above the picture, or is under 2 pixels wide or high.
void TPixoranView::ZoomToSelection(bool KeepAspect, bool FireZoomIn) {
  if (!FSelection->Present) return;
  const TPXVectorizedSelection* s = FSelection->Polygons.get();
  const int32_t x1 = s->X1, y1 = s->Y1, x2 = s->X2, y2 = s->Y2;
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (x1 < 0 || y1 < 0 || w < 2 || h < 2) return;
  Deselect();
  const double W = GetDisplayWidth(), H = GetDisplayHeight();
  // The smaller of the two fitting zooms shows the whole selection. On an 800 x 600 display a 200
  // x 100 selection could take 400 % across and 600 % down, so 400 is used.
  double z = std::min(H / (h / 100.0), W / (w / 100.0));
  if (FireZoomIn) DoZoomIn(z);
  if (KeepAspect) {
    SetZoom(z);
  } else {
    SetZoomXProperty(W / (w / 100.0));
    SetZoomYProperty(H / (h / 100.0));
  }
  const double zx = FZoomX / 100, zy = FZoomY / 100;
  // The scaled left edge less half the spare room. For x1 = 50 and w = 200 at 400 % in a viewport
  // 1000 wide: 200 - (1000 - 800) / 2 = 100. The zoom is read back from the fields, so the values
  // really in force are used.
  SetViewXY(Trunc32(x1 * zx) - (GetViewportWidth() - Trunc32(w * zx)) / 2,
            Trunc32(y1 * zy) - (GetViewportHeight() - Trunc32(h * zy)) / 2);
}

void TPixoranView::DrawPolygonRubberLine() {
  // Inverts the pixels between RubberPos and the last polygon point, so a second call with the
  // same ends erases the line. Callers draw once to remove it, then change RubberPos or the
  // points, then draw again; changing either end first leaves a stray line.
  if (!HandleAllocated() || FSelection->Polygons->PointCount == 0) return;
  const TPoint last = FSelection->Polygons->Points[static_cast<size_t>(FSelection->Polygons->PointCount - 1)];
  if (IsPolygonSeparator(last)) return;
  TCanvas* c = Canvas();
  c->Pen()->SetMode(pmNot);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->MoveTo(RubberPos.X, RubberPos.Y);
  c->LineTo(BitmapToClientX(last.X, true), BitmapToClientY(last.Y, true));
  c->Pen()->SetMode(pmCopy);
}

// The anchor Alt snaps a polygon point around: the last point in client pixels, when the list
// has one and does not end in a separator.
bool TPixoranView::PolygonSnapAnchor(TPoint& Anchor) {
  if (FSelection->Polygons->PointCount == 0) return false;
  const TPoint last = FSelection->Polygons->Points[static_cast<size_t>(FSelection->Polygons->PointCount - 1)];
  if (IsPolygonSeparator(last)) return false;
  Anchor = {BitmapToClientX(last.X, true), BitmapToClientY(last.Y, true)};
  return true;
}

// ---------------------------------------------------------------------------------------------
// Dragging outside the picture

void TPixoranView::ScrollWhileDragging() {
  // Keeps scrolling in a loop of its own while the pointer is outside the visible picture, reading
  // the pointer afresh on each pass. It ends when the pointer is back inside or the view cannot
  // move further, so a drag handler can stay in here for some time.
  if (IsLayerMouseEditActive()) return;
  OutlineSuppressed = true;
  bool scrolled = false;
  try {
    for (;;) {
      TPoint p{0, 0};
      if (PointerPos) p = PointerPos();
      else GetCursorPos(&p);
      p = ScreenToClient(p);
      // The distance beyond the edge is also the scroll step, so pulling further out scrolls
      // faster. With an offset of 0 and a visible width of 800, a pointer at 814 gives 814 - 799 =
      // 15 pixels a pass.
      int32_t overX = 0, overY = 0;
      if (p.X < FOffsetX) overX = p.X - FOffsetX;
      else if (p.X > FOffsetX + FVisibleWidth - 1) overX = p.X - (FOffsetX + FVisibleWidth - 1);
      if (p.Y < FOffsetY) overY = p.Y - FOffsetY;
      else if (p.Y > FOffsetY + FVisibleHeight - 1) overY = p.Y - (FOffsetY + FVisibleHeight - 1);
      if (overX == 0 && overY == 0) break;
      const int32_t oldX = FViewX, oldY = FViewY;
      SetViewXY(FViewX + overX, FViewY + overY);
      if (oldX == FViewX && oldY == FViewY) break;
      scrolled = true;
      // The press point has to stay on the same spot of the picture. When FViewX goes from 100 to
      // 115, dx is -15 and a press at client x 300 moves to 285.
      const int32_t dx = oldX - FViewX, dy = oldY - FViewY;
      DownClampedPos = {DownClampedPos.X + dx, DownClampedPos.Y + dy};
      DownImagePos = {DownImagePos.X + dx, DownImagePos.Y + dy};
      ShiftDragOrigin(overX, overY);
    }
  } catch (...) {
    OutlineSuppressed = false;
    throw;
  }
  OutlineSuppressed = false;
  // The scroll painted the view without the outline: it comes back with the next paint, also when
  // the drag changes nothing after the scroll.
  if (scrolled) FSelection->MarkingChanged();
}

// Takes the scroll distance, and so subtracts it, to move the remembered pointer positions along
// with the picture. Without that, the next move would count the scroll as pointer movement.
void TPixoranView::ShiftDragOrigin(int32_t DX, int32_t DY) {
  RubberPos = {RubberPos.X - DX, RubberPos.Y - DY};
  LastClampedPos = {LastClampedPos.X - DX, LastClampedPos.Y - DY};
  LastPos = {LastPos.X - DX, LastPos.Y - DY};
}

// ---------------------------------------------------------------------------------------------
// Rectangle and ellipse drags

namespace {

// Gives 0 to replace, 1 to add and 2 to remove. Shift is tested first and beats Ctrl, but only if
// adding is allowed. Forced(4) and Forced(0) count as Shift and Ctrl held, just as Forced(12)
// stands in for Alt elsewhere.
uint8_t DragOp(TPixoranView* V, TShiftState Shift) {
  if ((Shift.Contains(ssShift) || V->Forced(4)) && V->ShiftAddsSelection()) return 1;
  if (Shift.Contains(ssCtrl) || V->Forced(0)) return 2;
  return 0;
}

}  // namespace

void TPixoranView::DragRect(int32_t X, int32_t Y, TShiftState Shift) {
  ScrollWhileDragging();
  // Read after the scroll, which moves DownClampedPos. Taken earlier, the fixed corner would slide
  // over the picture.
  TPoint s = DownClampedPos;
  // A Ratio of 0 means a fixed size centred on the pointer, whatever the press point was. For
  // SelSizeX 100 at 50 % zoom, hx is 25 and the rectangle runs from X - 25 to X + 24, 50 pixels in
  // all.
  if (FSelection->Ratio == 0) {
    const int32_t hx = Round32(FSelection->SelSizeX * FZoomX / 100) / 2;
    const int32_t hy = Round32(FSelection->SelSizeY * FZoomY / 100) / 2;
    s = {X - hx, Y - hy};
    X += hx - 1;
    Y += hy - 1;
  }
  const uint8_t op = DragOp(this, Shift);
  // Each move draws the rectangle anew. When adding or removing, the one from the previous move is
  // recognised by the changed point count and taken off first, or every step of the drag would
  // leave its own rectangle.
  if (op != 0 && FSelection->Polygons->PointCount != DownPointCount) {
    FSelection->Polygons->RemoveLastSubPolygon();
    // The rectangle drawn before leaves the window also when no new one replaces it (a rectangle
    // of no width or height is not added).
    FSelection->MarkingChanged();
  }
  // Remembered for MouseUp: a drag that returns to its press point looks like a click there but
  // has already changed the polygons.
  if (s.X != X && s.Y != Y) DragDrewRect = true;
  SelectRect(s.X, s.Y, X, Y, op, Shift.Contains(ssAlt) || Forced(12),
             !FSelectionOptions.Contains(pxsoSizeable));
  DoSelectionChanging();
}

// Unlike the rectangle, an ellipse grows from its centre: the press point is the centre and the
// distance to the pointer gives the half axes. For a fixed size the centre is the pointer itself,
// and X and Y are moved by the half size to give those same distances.
void TPixoranView::DragEllipse(int32_t X, int32_t Y, TShiftState Shift) {
  ScrollWhileDragging();
  TPoint s = DownClampedPos;
  if (FSelection->Ratio == 0) {
    const int32_t hx = Round32(FSelection->SelSizeX * FZoomX / 100) / 2;
    const int32_t hy = Round32(FSelection->SelSizeY * FZoomY / 100) / 2;
    s = {X, Y};
    X += hx;
    Y += hy;
  }
  const uint8_t op = DragOp(this, Shift);
  if (op != 0 && FSelection->Polygons->PointCount != DownPointCount) FSelection->Polygons->RemoveLastSubPolygon();
  if (op == 0) FSelection->ClearSelectionShapes();
  // The value passed here decides what the shape does: 0 cuts it out of the selection and
  // SelAddValue puts it in. MouseDown begins polygons and lassos by the same rule.
  FSelection->Polygons->BeginSubPolygon(op == 2 ? 0 : FSelection->SelAddValue);
  int32_t dx = std::abs(s.X - X), dy = std::abs(s.Y - Y);
  if ((Shift.Contains(ssAlt) || Forced(12)) && FSelection->Ratio == -1) dx = dy = std::max(dx, dy);
  // A positive Ratio is height over width, applied to the larger distance: for 0.5 with dx 40 and
  // dy 60, dx becomes 60 and dy 30.
  if (FSelection->Ratio > 0) {
    dx = std::max(dx, dy);
    dy = Round32(dx * FSelection->Ratio);
  }
  const int32_t bx = FSelectionBase == pxsbBitmap ? s.X : ClientToBitmapX(s.X, true);
  const int32_t by = FSelectionBase == pxsbBitmap ? s.Y : ClientToBitmapY(s.Y, true);
  // Half axes go from client to bitmap pixels before being doubled, so the full axes come out
  // even: dx = 50 at 200 % gives 2 * 25 = 50.
  AddEllipse(bx, by, 2 * Trunc32(dx * 100.0 / FZoomX), 2 * Trunc32(dy * 100.0 / FZoomY), 0);
  ShowSelection(true);
  if (FPaintLockCount == 0) Invalidate();
  DoSelectionChanging();
}

// ---------------------------------------------------------------------------------------------
// Press

void TPixoranView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TPXView::MouseDown(Button, Shift, X, Y);
  if (TCustomForm* form = GetParentForm(this))
    if (form->Visible() && CanFocus() && !Focused()) SetFocus();
  // A right press during a left drag stops here, before the press positions below are overwritten;
  // the running drag still measures from them.
  if (Button == mbRight && Shift.Contains(ssLeft)) return;

  LayerMoved = false;
  const uint32_t marking = FSelection->MarkingKey();
  // The rubber line of an open polygon leaves the window while the press may add a point and
  // moves the line's free end; it is drawn again, to the new last point, at the end.
  const bool rubber = PolygonOpen && !LassoOpen;
  if (rubber) DrawPolygonRubberLine();
  const bool noNewSelection = FSelectionOptions.Contains(pxsoDisableNewSelection) && FSelection->Present;
  // While a button is held the view is drawn without the zoom filter. MouseUp puts FZoomFilter
  // back and updates the view.
  if (FDelayZoomFilter) FZoomFilterInUse = rfNone;
  // From here to the last line of the method the selection works in client pixels, and the
  // caller's base waits in FEventSelectionBase. A return in between would leave the view in the
  // wrong base. MouseMove and MouseUp follow the same pattern.
  FEventSelectionBase = FSelectionBase;
  FSelectionBase = pxsbClientArea;
  const TPoint c = ClampToCurrentLayer(X, Y);
  DownImagePos = {std::clamp(X, FOffsetX, FOffsetX + FVisibleWidth), std::clamp(Y, FOffsetY, FOffsetY + FVisibleHeight)};
  DownPos = LastPos = {X, Y};
  DownClampedPos = LastClampedPos = RubberPos = c;
  DownViewPos = {FViewX, FViewY};
  // Counted before any sub-polygon is begun, so the drag methods and the lasso release can tell
  // what this press has added.
  DownPointCount = FSelection->Polygons->PointCount;
  DragDrewRect = false;
  const TPXMouseInteract g = FMouseInteractGeneral;
  const bool left = Button == mbLeft;
  if (EditingTextLayer >= 0 && left) EndTextEditing(true);

  // Starts a grip drag or a move of the selection, else nothing (Shift never grips).
  const auto gripOrMove = [&] {
    // Fired before it is known whether the press hits a grip, the inside or neither, so handlers
    // get it for every left press in these modes that no ruler or tool has taken.
    DoBeforeSelectionChange();
    SelGrip = SelGripAt(X, Y, Shift);
    if (SelGrip == 0) SelMoving = HitSelectionInside(c.X, c.Y, Shift);
  };
  const auto afterGrip = [&] {
    if (SelGrip != 0) {
      const TPXVectorizedSelection* s = FSelection->Polygons.get();
      SelDragStartBounds = TRect(s->X1, s->Y1, s->X2, s->Y2);
    }
  };

  // Rulers come first, then the tools, then the modes; whoever takes the press keeps it from the
  // rest. MouseMove and MouseUp ask in the same order.
  bool taken = RulersMouseDown(Button, Shift, X, Y);
  if (!taken) taken = ToolsMouseDown(Button, Shift, X, Y);
  if (!taken) {
    if (left && (g.Contains(miSelectPolygon) || g.Contains(miSelectLasso))) {
      if (LayerList().Options.Contains(loAutoFixRotation)) LayersFixRotations(-1);
      gripOrMove();
      if (SelGrip == 0 && SelMoving == -1 && !noNewSelection) {
        TPoint p = c, anchor;
        if ((Shift.Contains(ssAlt) || Forced(12)) && PolygonSnapAnchor(anchor))
          SnapPointTo45Degrees(anchor.X, anchor.Y, p.X, p.Y);
        // Only the press that opens the polygon looks at Shift and Ctrl to choose between adding,
        // removing and replacing. Later presses just append their point to the same sub-polygon.
        if (!PolygonOpen) {
          if ((Shift.Contains(ssShift) || Forced(4)) && FSelection->ShiftAddsSelection)
            FSelection->Polygons->BeginSubPolygon(FSelection->SelAddValue);
          else if (Shift.Contains(ssCtrl) || Forced(0)) FSelection->Polygons->BeginSubPolygon(0);
          else if (!FSelectionOptions.Contains(pxsoDisableOneClickDeselect)) {
            Deselect();
            FSelection->Polygons->BeginSubPolygon(FSelection->SelAddValue);
          }
        }
        AddSelectionPointClient(p.X, p.Y);
        RubberPos = p;
        PolygonOpen = true;
        LassoOpen = g.Contains(miSelectLasso);
        DoSelectionChanging();
      }
      afterGrip();
    } else if (left && (g.Contains(miSelect) || g.Contains(miSelectCircle))) {
      gripOrMove();
      if (SelGrip == 0 && SelMoving == -1 && !noNewSelection) {
        DrawingRect = g.Contains(miSelect);
        DrawingEllipse = !DrawingRect;
        // A fixed-size shape needs no dragging, so it already appears at the press.
        if (FSelection->Ratio == 0) {
          if (DrawingRect) DragRect(c.X, c.Y, Shift);
          else DragEllipse(c.X, c.Y, Shift);
        }
        DoSelectionChanging();
      }
      afterGrip();
    } else if (left && g.Contains(miSelectZoom)) {
      // The zoom rectangle is drawn as an ordinary selection, so the present one is pushed here
      // and popped by MouseUp once the zoom is done.
      DrawingRect = true;
      DoSelectionChanging();
      PushSelection();
    } else if (left && (g.Contains(miSelectMagicWand) || g.Contains(miSelectChromaKey))) {
      // The press can only grip or move an existing selection in these modes; the colour selection
      // itself is made in MouseUp.
      gripOrMove();
      afterGrip();
    } else if (left || (Button == mbRight && FSelectionOptions.Contains(pxsoRightButtonSelectLayers))) {
      LayerList().LayerMousePress(Button, Shift, X, Y);
    }
    if (left && g.Contains(miScroll) && CanScroll()) SetTempCursor(1782, true);
  }
  ToolsAfterMouseDown(Button, Shift, X, Y);
  // A press that starts a shape, a grip drag or a move changes how the selection is drawn
  // (polygons in place of the mask outline, no grips), also before the pointer moves.
  if (FSelection->MarkingKey() != marking) FSelection->MarkingChanged();
  else if (rubber && PolygonOpen && !LassoOpen) DrawPolygonRubberLine();
  FSelectionBase = FEventSelectionBase;
}

// ---------------------------------------------------------------------------------------------
// Move

void TPixoranView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TPXView::MouseMove(Shift, X, Y);
  LastMovePos = {X, Y};
  Painter().PendingUpdateRect = TRect(0, 0, 0, 0);
  FEventSelectionBase = FSelectionBase;
  FSelectionBase = pxsbClientArea;
  bool layerEdited = false;
  const bool captured = MouseCapture();
  TPoint c = ClampToCurrentLayer(X, Y);
  const TPXMouseInteract g = FMouseInteractGeneral;

  bool taken = false;
  if (RulersMouseMove(Shift, X, Y)) {
    SetTempCursor(0, false);
    taken = true;
  } else {
    taken = ToolsMouseMove(Shift, X, Y);
  }
  if (!taken) {
    // A held button continues whatever the press began, told by the state it left: grip, move,
    // rectangle, polygon or ellipse. Only when none of these is set does the move go to the
    // layers.
    if (captured) {
      if (g.Contains(miScroll)) {
        // Measured from the press and not from the last move, so rounding errors do not add up.
        // With a rate of 1, a drag 30 pixels to the right takes the view from 200 to 170.
        SetViewXY(DownViewPos.X - Trunc32((X - DownPos.X) * DragScrollRate),
                  DownViewPos.Y - Trunc32((Y - DownPos.Y) * DragScrollRate));
      } else if (SelGrip != 0) {
        ScrollWhileDragging();
        // The returned grip is kept for the next move, so the grip being dragged can change during
        // the drag.
        SelGrip =
            ResizeSelectionByGrip(SelGrip, c.X, c.Y, Shift.Contains(ssAlt) || Forced(12) || FSelection->Ratio > 0);
        DoSelectionChanging();
      } else if (SelMoving >= 0) {
        if (FSelectionOptions.Contains(pxsoCanScroll)) ScrollWhileDragging();
        // Both positions are converted before subtracting, so the steps add up to the whole path.
        // Converting the one-pixel difference instead could give 0 each time at 200 %, and a slow
        // drag would never move the selection.
        const int32_t dx = ClientToBitmapX(c.X, true) - ClientToBitmapX(LastClampedPos.X, true);
        const int32_t dy = ClientToBitmapY(c.Y, true) - ClientToBitmapY(LastClampedPos.Y, true);
        MoveSelectionBy(dx, dy, FSelectionOptions.Contains(pxsoCutBorders));
        DoSelectionChanging();
      } else if (DrawingRect) {
        DragRect(c.X, c.Y, Shift);
      } else if (PolygonOpen) {
        ScrollWhileDragging();
        // The rubber line and the outline go straight onto the window, so the repaint has to come
        // before them. The line is drawn before AddPoint, which changes the point it ends at.
        Repaint();
        if (!LassoOpen) DrawPolygonRubberLine();
        FSelection->Polygons->AddPoint(ClientToBitmapX(c.X, true), ClientToBitmapY(c.Y, true));
        DrawSelectionOutline(this, false);
        DoSelectionChanging();
      } else if (DrawingEllipse) {
        DragEllipse(c.X, c.Y, Shift);
      } else {
        layerEdited = LayerList().LayerMouseDrag(Shift, X, Y);
      }
    } else if (PolygonOpen && !LassoOpen) {
      DrawPolygonRubberLine();
      TPoint anchor;
      // The snap changes c itself, which is also what RubberPos receives at the end of the method.
      // If the two differed, the next erasing call would miss the line drawn here.
      if ((Shift.Contains(ssAlt) || Forced(12)) && PolygonSnapAnchor(anchor))
        SnapPointTo45Degrees(anchor.X, anchor.Y, c.X, c.Y);
      RubberPos = c;
      DrawPolygonRubberLine();
      DoSelectionChanging();
    } else if (g.Contains(miSelect) || g.Contains(miSelectPolygon) || g.Contains(miSelectCircle) ||
               g.Contains(miSelectMagicWand) || g.Contains(miSelectLasso) || g.Contains(miSelectChromaKey)) {
      const int32_t grip = SelGripAt(X, Y, Shift);
      DoMouseInResizingGrip(grip);
      constexpr TCursor kGripCursors[9] = {0, 1786, 1788, 1786, 1788, 1789, 1789, 1787, 1787};
      // Grips 1 to 8 index the cursor table; 0 means no grip, and the inside of the selection and
      // the modifier keys are looked at instead.
      if (grip >= 1 && grip <= 8) {
        SetTempCursor(kGripCursors[grip], false);
      } else if (grip == 0) {
        if (HitSelectionInside(c.X, c.Y, Shift) >= 0) SetTempCursor(1790, false);
        else if ((Shift.Contains(ssShift) || Forced(4)) && FSelection->ShiftAddsSelection) {
          if (FCursor == 1785) SetTempCursor(1791, false);
          else if (FCursor == 1793) SetTempCursor(1794, false);
        } else if ((Shift.Contains(ssCtrl) || Forced(0)) && FCursor == 1785) {
          SetTempCursor(1792, false);
        } else {
          RestoreCursor();
        }
      }
    } else {
      LayerList().LayerMouseOver(Shift, X, Y);
    }
  }
  ToolsAfterMouseMove(Shift, X, Y);

  // The zone cursor repaints only where it was and where it goes.
  const TPoint last = LastPos;
  if (FZoneCursorShapeInUse != pxcsDefault && !layerEdited && !DragSelectingLayers && (X != last.X || Y != last.Y)) {
    AccumulateUpdateRect(ZoneCursorArea(X, Y));
    AccumulateUpdateRect(Painter().ZoneCursorRect);
    Painter().ZoneCursorRect = TRect(0, 0, 0, 0);
  }
  if (!layerEdited && !DragSelectingLayers && !Painter().PendingUpdateRect.IsEmpty() && HandleAllocated())
    InvalidateRect(Handle(), &Painter().PendingUpdateRect, FALSE);

  // Maps the pointer across the display to the whole scroll range, overshooting a little so both
  // ends are reached before the edge. With W = 800 and mx = 1000, X = 0 gives -21 and X = 799
  // gives 1027.
  if (g.Contains(miMovingScroll) && (X != last.X || Y != last.Y) && !captured) {
    int32_t mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    const double W = GetDisplayWidth(), H = GetDisplayHeight();
    if (W > 0 && H > 0)
      SetViewXYSmooth(Trunc32((std::clamp<double>(X, 0, W - 1) / W - 0.02) * 1.05 * mx),
                      Trunc32((std::clamp<double>(Y, 0, H - 1) / H - 0.02) * 1.05 * my));
  }
  if (FSelection->Mask && FSelection->Present &&
      FSelection->Mask->IsPointInside(ClientToBitmapX(c.X, true), ClientToBitmapY(c.Y, true)))
    DoMouseInSel();
  RubberPos = c;
  FSelectionBase = FEventSelectionBase;
  LastClampedPos = c;
  LastPos = {X, Y};
  if (DragSelectingLayers) {
    Painter().BackBufferDirty = true;
    Repaint();
  }
}

// ---------------------------------------------------------------------------------------------
// Release

void TPixoranView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TPXView::MouseUp(Button, Shift, X, Y);
  // The drag's label goes from the window too, whatever the release does.
  if (!InteractionHintText().empty()) {
    SetInteractionHint("", 0, 0, "", false);
    Invalidate();
  }
  FEventSelectionBase = FSelectionBase;
  FSelectionBase = pxsbClientArea;
  const uint32_t marking = FSelection->MarkingKey();
  const bool adding = Shift.Contains(ssShift) || Forced(4);
  const bool removing = Shift.Contains(ssCtrl) || Forced(0);
  bool changed = false;
  const TPoint c = ClampToCurrentLayer(X, Y);
  const TPXMouseInteract g = FMouseInteractGeneral;
  const bool left = Button == mbLeft;

  // The end of a drawn or dragged selection shape: the mask is rebuilt from the polygons,
  // cleared first unless the shape was added to (or removed from) what was there.
  const auto endShapeDrag = [&](bool Drawn, bool Keep) {
    if (Drawn || SelGrip != 0) {
      // A shape drawn to add or remove goes over the mask; a shape reshaped by a grip (Ctrl does
      // not keep grips from the press) replaces what its old shape had selected.
      if (!(Keep && Drawn) && FSelection->Mask) FSelection->Mask->Clear();
      RefreshSelectionMask();
    }
    SelGrip = 0, SelMoving = -1, changed = true;
    // A navigator view is only repainted; any other view goes through a full update with the
    // selection as its reason.
    if (FNavigatorLink->IsNavigator) {
      Invalidate();
      return;
    }
    SetUpdateReason(pxurSelection);
    Update();
  };
  bool taken = RulersMouseUp(Button, Shift, X, Y);
  if (!taken) taken = ToolsMouseUp(Button, Shift, X, Y);
  if (!taken) {
    if ((FOnLayerNotify || FOnLayerNotifyEx) && Button != mbMiddle)
      DoLayerNotify(FindLayerAt(X, Y, false), left ? pxlLeftClicked : pxlRightClicked);
    const bool moved = c != DownClampedPos;
    // Only a release on the exact press pixel counts as a zoom click; anything else falls through
    // to the other modes.
    if (g.Contains(miZoom) && X == DownPos.X && Y == DownPos.Y && Button != mbMiddle) {
      const double z = FZoomX;
      double next = 0;
      if (left) {
        if (g.Contains(miScroll)) RestoreCursor();
        // From 100 up a click adds 100. Below that the first larger step is taken, so 60 goes to
        // 75; the last step is 100, so one is always found.
        if (z >= 100) next = z + 100;
        else
          for (int32_t step : kZoomSteps)
            if (step > z) {
              next = step;
              break;
            }
        DoZoomIn(next);
      } else {
        if (z >= 200) next = z - 100;
        else {
          // The floor when no smaller step exists. Otherwise the largest step below is taken: 150
          // goes to 100 and 60 to 50.
          next = 2;
          for (int32_t i = static_cast<int32_t>(std::size(kZoomSteps)) - 1; i >= 0; --i)
            if (kZoomSteps[i] < z) {
              next = kZoomSteps[i];
              break;
            }
        }
        DoZoomOut(next);
      }
      if (next != FZoomX || next != FZoomY) ZoomAt(X, Y, next, false);
      PolygonOpen = false;
    } else if (left && g.Contains(miScroll) && CanScroll()) {
      SetViewXY(DownViewPos.X - Trunc32((X - DownPos.X) * DragScrollRate),
                DownViewPos.Y - Trunc32((Y - DownPos.Y) * DragScrollRate));
      RestoreCursor();
    } else if (left && g.Contains(miSelectZoom)) {
      // The zoom reads the dragged rectangle and must run before PopSelection replaces it with the
      // selection saved at the press.
      ZoomToSelection(FDisplayOptions.Contains(pxdoMaintainAROnZoomSelect), true);
      DrawingRect = false;
      PopSelection(true, 1);
    } else if (left && g.Contains(miSelect)) {
      if (moved || SelGrip != 0 || SelMoving != -1) {
        endShapeDrag(DrawingRect, (adding && FSelection->ShiftAddsSelection) || removing);
        DrawingRect = false;
      } else if (FSelection->Present && !FSelectionOptions.Contains(pxsoDisableOneClickDeselect)) {
        Deselect();
        changed = true;
      } else if (DrawingRect && DragDrewRect) {
        // A drag that came back to its press point drew rectangles on the way (and may have made
        // the selection present): it ends as any drawn rectangle, the mask saying what is left.
        endShapeDrag(true, (adding && FSelection->ShiftAddsSelection) || removing);
        DrawingRect = false;
      }
    } else if (left && g.Contains(miSelectCircle)) {
      // A Ratio of 0 counts as drawn even without movement, because MouseDown has already placed
      // the fixed-size ellipse.
      if (moved || SelMoving != -1 || FSelection->Ratio == 0) {
        endShapeDrag(DrawingEllipse, (adding && FSelection->ShiftAddsSelection) || removing);
        DrawingEllipse = false;
      } else if (!FSelectionOptions.Contains(pxsoDisableOneClickDeselect)) {
        Deselect();
      } else if (DrawingEllipse) {
        // A drag that came back to its press point drew an ellipse of no size over the selection
        // (and replaced it, without a modifier): the mask says what is left.
        RefreshSelectionMask();
      }
    } else if (left && g.Contains(miSelectLasso)) {
      if (moved || SelMoving != -1) {
        // Removing does not count for a lasso.
        endShapeDrag(LassoOpen, adding && FSelection->ShiftAddsSelection);
        LassoOpen = PolygonOpen = false;
      } else if (!FSelectionOptions.Contains(pxsoDisableOneClickDeselect)) {
        Deselect();
      } else if (LassoOpen) {
        // A click draws no lasso: the release ends it, and the polygons are left as the press
        // found them (its point gone, with the sub-polygon begun for it), the mask saying whether
        // a selection is left.
        while (FSelection->Polygons->PointCount > DownPointCount) FSelection->Polygons->DropLastPoint();
        FSelection->EndOpenPolygon();
        RefreshSelectionMask();
      }
    } else if (left && g.Contains(miSelectPolygon)) {
      // A release in polygon mode ends a grip drag or a move but leaves PolygonOpen set, so the
      // polygon goes on over further clicks until one of the closing rules below applies.
      if (SelGrip != 0) {
        if (!(adding && FSelection->ShiftAddsSelection) && FSelection->Mask) FSelection->Mask->Clear();
        SelGrip = 0;
        RefreshSelectionMask();
      }
      if (SelMoving >= 0) SelMoving = -1, changed = true;
      SetUpdateReason(pxurSelection);
      Update();
    } else if (left && (g.Contains(miSelectMagicWand) || g.Contains(miSelectChromaKey))) {
      if (SelMoving >= 0 || SelGrip != 0) {
        // A shape reshaped by a grip gets its mask from its polygons, as in the other modes.
        if (SelGrip != 0) {
          if (FSelection->Mask) FSelection->Mask->Clear();
          RefreshSelectionMask();
        }
        SelMoving = -1, SelGrip = 0, changed = true;
      } else if (!(FSelectionOptions.Contains(pxsoDisableNewSelection) && FSelection->Present)) {
        SetTempCursor(-11, false);
        // The same codes as in a rectangle drag: 1 adds, 2 removes, 0 replaces, and adding beats
        // removing when both keys are held.
        const uint8_t op = adding && FSelection->ShiftAddsSelection ? 1 : removing ? 2 : 0;
        if (g.Contains(miSelectChromaKey)) SelectChromaKey(X, Y, op);
        else SelectMagicWand(X, Y, op);
        RestoreCursor();
        changed = true;
      }
      SetUpdateReason(pxurSelection);
      Update();
    }
  }
  ToolsAfterMouseUp(Button, Shift, X, Y);
  if (left) {
    if (MovedRectSelection) {
      if (FSelection->Mask) FSelection->Mask->Clear();
      RefreshSelectionMask();
      MovedRectSelection = false;
    }
    LayerList().LayerMouseRelease(Button, Shift, X, Y);
    // Reset on every left release, also when a ruler or tool took it, so no drag state reaches the
    // next press. PolygonOpen is left alone, since a polygon spans several clicks.
    SelMoving = -1;
    SelGrip = 0;
    DrawingRect = DrawingEllipse = LassoOpen = false;
    // Fired once, after the mask is rebuilt and the drag state is cleared, so a handler finds the
    // selection finished.
    if (changed) DoSelectionChange();
  }
  // Closing a polygon.
  if (Button == mbRight && FSelectionOptions.Contains(pxsoRightButtonTerminatePolySelect)) {
    EndPolygonSelection(adding, false);
  } else if (left && PolygonOpen && FSelectionOptions.Contains(pxsoAutoTerminatePolySelect) &&
             FSelection->Polygons->PointCount > 1) {
    // The first point of the polygon being drawn: after the last separator.
    int32_t first = 0;
    for (int32_t i = FSelection->Polygons->PointCount - 1; i >= 0; --i)
      if (IsPolygonSeparator(FSelection->Polygons->Points[static_cast<size_t>(i)])) {
        first = i + 1;
        break;
      }
    const TPoint p0 = FSelection->Polygons->Points[static_cast<size_t>(first)];
    const int32_t tol = GlobalSettingsInstance()->FClickTolerance;
    // More than one point is required, or the first click would close the polygon on itself. The
    // comparison is strict: a tolerance of 5 accepts up to 4 pixels each way.
    if (FSelection->Polygons->PointCount - first > 1 && std::abs(X - BitmapToClientX(p0.X, true)) < tol &&
        std::abs(Y - BitmapToClientY(p0.Y, true)) < tol)
      EndPolygonSelection(adding, false);
  }
  if (FZoomFilter != FZoomFilterInUse) {
    FZoomFilterInUse = FZoomFilter;
    Update();
  }
  if (DragSelectingLayers) {
    DragSelectingLayers = false;
    // A band released where it was pressed, the view unscrolled, is a click: it keeps the layers
    // when its press kept them.
    const bool opened = X != DownPos.X || Y != DownPos.Y || FViewX != DownViewPos.X || FViewY != DownViewPos.Y;
    // The press corner is carried along with any scrolling: pressed at x 100 with the view at 0
    // and now at 40, it lies at 60.
    if (opened || !DragSelectKeepsLayers)
      SelectLayersInRect(TRect(DownViewPos.X + DownPos.X - FViewX, DownViewPos.Y + DownPos.Y - FViewY,
                               LastMovePos.X, LastMovePos.Y));
  }
  // What was composed while the button was held and not since (a stamp, a drag ended by a key or
  // a mode change) is shown in full now.
  if (Painter().ComposedFast && !IsFastDrawingNow()) InvalidateClientRect(ClientRect(), false);
  // The end of a shape, a grip drag or a move: the selection is drawn from its mask, with grips.
  if (FSelection->MarkingKey() != marking) FSelection->MarkingChanged();
  FSelectionBase = FEventSelectionBase;
}

// ---------------------------------------------------------------------------------------------
// Double click and leaving

void TPixoranView::WMLButtonDblClk(TWMMouse& Message) {
  TPXView::WMLButtonDblClk(Message);
  DblClick((Message.Keys & MK_SHIFT) != 0);
}

// An open polygon is closed first and uses up the double click, then the tools may take it, and
// only then the layers. With at most one layer and no notify handler the rest is skipped.
void TPixoranView::DblClick(bool ShiftHeld) {
  if (PolygonOpen && !LassoOpen) {
    EndPolygonSelection(ShiftHeld || Forced(4), true);
    return;
  }
  if (ToolsDoubleClick()) return;
  if (GetLayersCount() <= 1 && !FOnLayerNotify && !FOnLayerNotifyEx) return;
  // Ends what the preceding press began, without modifier keys, before text editing or the dialog
  // starts, so no drag is still running underneath.
  MouseUp(mbLeft, {}, DownPos.X, DownPos.Y);
  const int32_t i = FindLayerAt(DownPos.X, DownPos.Y, false);
  // In the two polyline creating modes a double click on a layer point must not open the
  // properties dialog; elsewhere this stays true.
  bool noPointHit = true;
  if (FMouseInteractLayers.Contains(mlClickCreatePolylineLayers) ||
      FMouseInteractLayers.Contains(mlDrawCreatePolylineLayers)) {
    int32_t hit = -1, point = -1, segment = -1;
    FindLayerPointAt(DownPos.X, DownPos.Y, i, hit, point, false, segment, false);
    noPointHit = point < 0;
  }
  if (i >= 0) {
    TPXLayer* layer = GetLayers(i);
    // The text box: the whole layer, or a line layer's label placed at its client corner.
    bool inText = true;
    if (auto* line = dynamic_cast<TPXLineLayer*>(layer)) {
      const TRect& c = layer->ClientRect();
      const TRect& l = line->LabelRect();
      // The label rectangle is unzoomed and relative to the layer: with the layer at client x 50
      // and a label left of 10 at 200 %, the box starts at 70.
      const TRect box(c.Left + Round32(l.Left * FZoomX / 100.0), c.Top + Round32(l.Top * FZoomY / 100.0),
                      c.Left + Round32(l.Right * FZoomX / 100.0), c.Top + Round32(l.Bottom * FZoomY / 100.0));
      inText = DownPos.X >= box.Left && DownPos.X <= box.Right && DownPos.Y >= box.Top && DownPos.Y <= box.Bottom;
    }
    // Text editing takes precedence over the dialog. The dialog is the last term of its condition,
    // so it opens only when all else allows it, never for layer 0, and pxlEditedProps is sent only
    // if it returns true.
    if (layer->SupportsFeature(5) && inText && !LayerList().Options.Contains(loDisableTextEditOnDblClick))
      StartTextEditing(i);
    else if (i > 0 && LayerList().Options.Contains(loPropsOnDblClick) && noPointHit && ShowLayerPropertiesDialog(i))
      DoLayerNotify(i, pxlEditedProps);
  }
  // Sent after any editing or dialog above, and also when no layer was hit and i is negative.
  DoLayerNotify(i, pxlDblClicked);
}

void TPixoranView::CMMouseLeave(TCMMouseEnterLeave& Message) {
  TPXView::CMMouseLeave(Message);
  // Only enabled tools hear of it; a disabled one has no pointer feedback to take back.
  for (auto& t : FTools)
    if (t->Enabled()) t->MouseLeave();
}
