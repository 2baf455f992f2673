// Selection operations of the image view: the selection's own objects, rectangles, ellipses,
// polygon points, deselecting, the magic wand, the chroma key, moving and resizing by grips, and
// the hit tests.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/hypxutils.h"
#include "core/pxxBitmaps_mask.h"
#include "proc/pixoranproc_chroma.h"
#include "proc/pixoranproc_fill.h"
#include "view/pixoranview.h"

namespace {

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t Nearest(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

// A key or the view's ForcedModifiers member that stands in for it: 4 Shift, 0 Ctrl, 12 Alt.
bool Held(TShiftState Shift, TShiftStateItem Key, uint16_t Forced) {
  const int bit = Key == ssShift ? 4 : Key == ssCtrl ? 0 : 12;
  return Shift.Contains(Key) || (Forced & (1u << bit)) != 0;
}

// Projects the point onto the segment and limits the foot to its ends, so a point beyond an end is
// measured to that end: (13,4) against (0,0)-(10,0) has t 1.3, limited to 1, and the distance 5. A
// segment of no length is treated as its point A.
double SegmentDistance(double PX, double PY, double AX, double AY, double BX, double BY) {
  const double dx = BX - AX, dy = BY - AY;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((PX - AX) * dx + (PY - AY) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = AX + t * dx - PX, ey = AY + t * dy - PY;
  return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The selection's own objects

TPXViewSelection::TPXViewSelection(TPixoranView& View) : FView(View) {}

// Defaulted here because the header only declares TPXMask, and the unique_ptr needs the complete
// type to delete it.
TPXViewSelection::~TPXViewSelection() = default;

void TPXViewSelection::CreateOutlineTimer() {
  if (AntsTimer) return;
  auto timer = std::make_unique<TTimer>(&FView);  // owned by the view as a component
  // Disabled first, so that it cannot tick before its interval and handler are set.
  timer->SetEnabled(false);
  timer->SetInterval(210);
  timer->SetOnTimer(TNotifyEvent(&FView, &TPixoranView::OutlineTimerTick));
  AntsTimer = timer.release();
}

void TPXViewSelection::CreateScratchBitmap() {
  if (ScratchBitmap) return;
  ScratchBitmap = std::make_unique<TBitmap>();
  ScratchBitmap->SetPixelFormat(pf24bit);
  ScratchBitmap->SetSize(1, 1);
  // Points into the bitmap's own row, so it has to be fetched after the format and size are set,
  // and again should either change.
  ScratchPixel = ScratchBitmap->ScanLine(0);
}

void TPXViewSelection::SetOutlineColor1(TColor Value) {
  OutlineColor1 = Value;
  // The polygon object keeps its own copy of the colour for drawing; both have to change together
  // once it exists.
  if (Polygons) Polygons->OutlineColor1 = Value;
}

void TPXViewSelection::SetOutlineColor2(TColor Value) {
  OutlineColor2 = Value;
  if (Polygons) Polygons->OutlineColor2 = Value;
}

void TPXViewSelection::SetRatio(double Value) {
  Ratio = Value;
  // The changed set goes back through the view's setter instead of being written to the field. A
  // later ratio other than 0 does not bring pxsoSizeable back.
  if (Value == 0 && FView.FSelectionOptions.Contains(pxsoSizeable)) {
    TPXSelectionOptions options = FView.FSelectionOptions;
    options.Exclude(pxsoSizeable);
    FView.SetSelectionOptions(options);
  }
}

// ---------------------------------------------------------------------------------------------
// Shapes

void TPXViewSelection::ClearSelectionShapes() {
  // Polygons and mask are two forms of one selection and are emptied together. Present is left
  // alone, so the caller has to set it.
  Polygons->Clear();
  Mask->Clear();
  MaskChanged();
}

void TPXViewSelection::Select(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Op) {
  // A box without width or height leaves the current selection as it is, even when Op would
  // replace it.
  if (X1 == X2 || Y1 == Y2) return;
  EndOpenPolygon();
  if (FView.FNavigatorLink->IsNavigator) {
    // A navigator keeps its back buffer: the frame moves over it, its outline drawn before the
    // paint (which shades around it) and again after it.
    FView.LockPaint();
    // The paint lock has to be given back on failure too. It is released without an update, as
    // PaintWithOutline below does the one paint and refuses to while a lock is held.
    try {
      SelectRect(X1, Y1, X2, Y2, Op, false, false);
      if (Op == 0) Mask->Clear();
      FView.RefreshSelectionMask();
    } catch (...) {
      FView.UnlockPaintNoUpdate();
      throw;
    }
    FView.UnlockPaintNoUpdate();
    // The outer marking is composed into the back buffer, so only with that option does a moved
    // frame make the buffer stale.
    if (FView.FSelectionOptions.Contains(pxsoMarkOuter)) FView.Painter().BackBufferDirty = true;
    PaintWithOutline();
    return;
  }
  SelectRect(X1, Y1, X2, Y2, Op, false, false);
  if (Op == 0) Mask->Clear();
  FView.RefreshSelectionMask();
  FView.Painter().BackBufferDirty = true;
  if (FView.FPaintLockCount == 0) FView.Invalidate();
}

// Op 1 adds the rectangle, 2 removes its area by a sub-polygon of value 0, and other values
// replace the selection. The corners stay in drag order through the ratio and KeepInside steps,
// whose signed differences tell the drag direction; only then are they sorted, clamped and stored.
void TPXViewSelection::SelectRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Op, bool Square,
                                  bool KeepInside) {
  if (X1 == X2 || Y1 == Y2) return;
  if (FView.FSelectionBase != pxsbBitmap) {
    X1 = FView.ClientToBitmapX(X1, true), Y1 = FView.ClientToBitmapY(Y1, true);
    X2 = FView.ClientToBitmapX(X2, true), Y2 = FView.ClientToBitmapY(Y2, true);
  }
  Present = true;
  if (Op == 1) {
    Polygons->BeginSubPolygon(SelAddValue);
  } else if (Op == 2) {
    Polygons->BeginSubPolygon(0);
  } else {
    ClearSelectionShapes();
    Polygons->BeginSubPolygon(SelAddValue);
  }
  const int32_t w = FView.GetCurrentImageWidth(), h = FView.GetCurrentImageHeight();
  if (Square && Ratio == -1) {
    Y2 = Y1 + (X2 - X1);
  } else if (Ratio > 0) {
    const double r = Ratio;
    // Ratio is height over width: with 0.5, X 10..110 and Y1 20 give Y2 70. In a picture 60 high
    // X2 is then taken back to (60 - 1 - 20 + 5) / 0.5 = 88, and without KeepInside the clamp
    // below brings Y2 to 60.
    Y2 = Nearest((X2 - X1) * r) + Y1;
    if (Y2 >= h) X2 = Nearest((h - 1 - Y1 + X1 * r) / r);
    if (Y2 < 0) X2 = Nearest((X1 * r - Y1) / r);
  }
  if (KeepInside) {
    // Shifts the box instead of cutting it: X -5..20 becomes 0..25, and 80..105 in a width of 100
    // becomes 74..99.
    if (X1 < 0) X2 -= X1, X1 = 0;
    if (Y1 < 0) Y2 -= Y1, Y1 = 0;
    if (X2 >= w) X1 -= X2 - (w - 1), X2 = w - 1;
    if (Y2 >= h) Y1 -= Y2 - (h - 1), Y2 = h - 1;
  }
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  // The start stops at the last pixel but the end may reach the width itself, so 150..200 in a
  // width of 100 becomes 99..100. The inner max keeps the limits of clamp in order when there is
  // no picture.
  X1 = std::clamp(X1, 0, std::max(w - 1, 0));
  Y1 = std::clamp(Y1, 0, std::max(h - 1, 0));
  X2 = std::clamp(X2, 0, std::max(w, 0));
  Y2 = std::clamp(Y2, 0, std::max(h, 0));
  // The corners go clockwise from the top left; HitSelectionGrip takes their index plus one as the
  // grip number.
  Polygons->AddPoint(X1, Y1);
  Polygons->AddPoint(X2, Y1);
  Polygons->AddPoint(X2, Y2);
  Polygons->AddPoint(X1, Y2);
  ShowSelection(true);
  // Set after the points because AddPoint resets Kind. A rectangle added to other shapes makes a
  // longer list and stays a free polygon.
  if (Polygons->IsRectangle()) Polygons->Kind = 1;
  if (FView.FPaintLockCount == 0) FView.Invalidate();
}

// Appends an ellipse in picture coordinates to the list; it starts no sub-polygon itself, so a
// caller adding to other shapes has to do that first. With Count below 1 the number of points
// follows the smaller radius: 100 x 60 has radii 50 and 30 and gets 188 points, and small ellipses
// get at least 50.
void TPXViewSelection::AddEllipse(int32_t CX, int32_t CY, int32_t Width, int32_t Height, int32_t Count) {
  const int32_t a = Width / 2, b = Height / 2;
  if (Count < 1) Count = std::max(Trunc32(std::min(a, b) * 2 * std::numbers::pi), 50);
  // Read before the points go in: only an ellipse that is alone in the list may be marked Kind 2,
  // which makes a later resize rebuild it as an ellipse.
  const bool wasEmpty = Polygons->IsEmpty();
  const int32_t w = FView.GetCurrentImageWidth(), h = FView.GetCurrentImageHeight();
  Polygons->EnsureCapacity(Polygons->PointCount + Count);
  for (int32_t i = 0; i < Count; ++i) {
    const double t = i * 2 * std::numbers::pi / Count;
    Polygons->AddPoint(std::clamp(Nearest(std::cos(t) * a + CX), 0, std::max(w, 0)),
                       std::clamp(Nearest(std::sin(t) * b + CY), 0, std::max(h, 0)));
  }
  if (wasEmpty) Polygons->Kind = 2;
  Present = true;
}

void TPXViewSelection::AddSelectionPoint(int32_t X, int32_t Y) {
  // Only an empty list gets its sub-polygon here; to start another one beside existing shapes,
  // BeginSubPolygon has to be called first.
  if (Polygons->IsEmpty()) Polygons->BeginSubPolygon(SelAddValue);
  AddSelectionPointClient(X, Y);
  FView.Painter().BackBufferDirty = true;
  if (FView.FPaintLockCount == 0) FView.Invalidate();
}

void TPXViewSelection::AddSelectionPointClient(int32_t X, int32_t Y) {
  if (FView.FSelectionBase != pxsbBitmap) X = FView.ClientToBitmapX(X, true), Y = FView.ClientToBitmapY(Y, true);
  // Points may lie on the far border, at x equal to the width, as they can in SelectRect.
  Polygons->AddPoint(std::clamp(X, 0, std::max(FView.GetCurrentImageWidth(), 0)),
                     std::clamp(Y, 0, std::max(FView.GetCurrentImageHeight(), 0)));
  Present = true;
  ShowSelection(true);
}

void TPXViewSelection::EndPolygonSelection(bool Adding, bool DropLast) {
  // Dropped before the mask is refreshed, so that the point does not shape the selected area.
  if (DropLast) Polygons->DropLastPoint();
  if (!(Adding && ShiftAddsSelection)) Mask->Clear();
  FView.RefreshSelectionMask();
  FView.SetUpdateReason(pxurSelection);
  FView.Update();
  FView.PolygonOpen = false;
  // Raised last, when the mask is refreshed and the polygon no longer counts as open.
  DoSelectionChange();
}

void TPXViewSelection::Deselect() {
  if (Present) {
    // Cleared ahead of the hiding and repaint requests, so that code they reach no longer finds a
    // selection.
    Present = false;
    HideSelection(true);
  }
  Polygons->Clear();
  if (FView.FPaintLockCount == 0) FView.Invalidate();
  Mask->Clear();
  // A deselect may come in the middle of a drag, so the mouse state goes too. No grip is 0 but no
  // move is -1, the values MarkingKey tests for.
  Present = FView.PolygonOpen = FView.LassoOpen = FView.DrawingRect = FView.DrawingEllipse = false;
  FView.SelGrip = 0;
  FView.SelMoving = -1;
  FView.RestoreCursor();
  FView.SetUpdateReason(pxurSelection);
  FView.Update();
}

void TPXViewSelection::EndOpenPolygon() {
  if (!FView.PolygonOpen) return;
  // Only the drawing state ends; the points stay in the list for the caller to replace or extend.
  FView.PolygonOpen = FView.LassoOpen = false;
  MarkingChanged();
}

void TPXViewSelection::MarkingChanged() {
  if (FView.FPaintLockCount == 0) FView.Invalidate();
}

void TPXViewSelection::MaskChanged() {
  if (FView.FSelectionOptions.Contains(pxsoFilled) || FView.FSelectionOptions.Contains(pxsoMarkOuter)) {
    FView.Painter().BackBufferDirty = true;
    MarkingChanged();
  }
}

// Each state has its own bit, so different combinations cannot share a key: a grip dragged on a
// moved rectangle gives 8 + 32 = 40. SelMoving counts from 0 up, since -1 stands for no move.
uint32_t TPXViewSelection::MarkingKey() const {
  return (FView.DrawingRect ? 1u : 0u) | (FView.DrawingEllipse ? 2u : 0u) | (FView.PolygonOpen ? 4u : 0u) |
         (FView.SelGrip != 0 ? 8u : 0u) | (FView.SelMoving >= 0 ? 16u : 0u) | (FView.MovedRectSelection ? 32u : 0u);
}

void TPXViewSelection::ShowSelection(bool Redraw) {
  Polygons->Visible = true;
  // Draws the outline straight away and asks for no repaint, whereas HideSelection needs one to
  // get the outline off the window.
  if (Redraw) DrawSelectionOutline(&FView, true);
}

void TPXViewSelection::HideSelection(bool Redraw) {
  Polygons->Visible = false;
  if (Redraw && FView.FPaintLockCount == 0) FView.Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Magic wand and chroma key

void TPXViewSelection::SelectMagicWand(int32_t X, int32_t Y, uint8_t Op) {
  if (FView.FSelectionBase != pxsbBitmap) X = FView.ClientToBitmapX(X, true), Y = FView.ClientToBitmapY(Y, true);
  if (!FView.FHasImageLayer || !FView.FMainBitmap) return;
  // A click outside the picture returns before anything is changed, so the old selection stays.
  if (X < 0 || Y < 0 || X >= FView.FMainBitmap->Width() || Y >= FView.FMainBitmap->Height()) return;
  EndOpenPolygon();
  int32_t value = SelAddValue;
  if (Op == 2) {
    // The polygons are turned into mask pixels and dropped before an area is taken out. Left in
    // the list, they would fill that area again the next time they are rendered.
    Polygons->RenderToMask(Mask.get());
    Polygons->Clear();
    value = 0;
  }
  // Modes 1 and 2 write pixels into the mask and add no polygon, so Present follows from what the
  // mask holds. Other modes trace an outline and add it as a sub-polygon.
  if (WandMode == 1 || WandMode == 2) {
    if (Op == 0) ClearSelectionShapes();
    if (WandMode == 1)
      MagicWandFill(FView.FMainBitmap, X, Y, WandGrow, WandTolerance, Mask.get(), value, WandFilterSize);
    else
      MagicWandGlobal(FView.FMainBitmap, X, Y, WandTolerance, Mask.get(), value, WandFilterSize);
    // The bounds are brought up to date before IsEmpty is asked.
    Mask->UpdateBounds();
    Present = !Mask->IsEmpty();
    ShowSelection(true);
  } else {
    TPXArrayOfTPoint points;
    TraceMagicWand(FView.FMainBitmap, X, Y, WandGrow, WandTolerance, WandFilterSize, points);
    // When nothing is traced, an Op 0 click keeps the old selection, as it is only cleared in
    // here.
    if (!points.empty()) {
      Present = true;
      if (Op == 0) ClearSelectionShapes();
      Polygons->BeginSubPolygon(Op == 2 ? 0 : SelAddValue);
      const int32_t w = FView.GetCurrentImageWidth(), h = FView.GetCurrentImageHeight();
      Polygons->EnsureCapacity(Polygons->PointCount + static_cast<int32_t>(points.size()));
      for (const TPoint& p : points) Polygons->AddPoint(std::clamp(p.X, 0, w), std::clamp(p.Y, 0, h));
      if (Op == 0) Mask->Clear();
      FView.RefreshSelectionMask();
      ShowSelection(true);
    }
  }
  FView.Painter().BackBufferDirty = true;
  if (FView.FPaintLockCount == 0) FView.Invalidate();
}

// Takes the key colour from the picture, or asks for an estimate when either coordinate is -1, and
// applies it. The -1 is tested before the conversion, so it means the value passed in and not a
// picture position.
void TPXViewSelection::SelectChromaKey(int32_t X, int32_t Y, uint8_t Op) {
  if (!FView.FHasImageLayer || !FView.FMainBitmap) return;
  if (X == -1 || Y == -1) {
    ChromaKey->KeyColor = 0x1FFFFFFF;
  } else {
    if (FView.FSelectionBase != pxsbBitmap) X = FView.ClientToBitmapX(X, true), Y = FView.ClientToBitmapY(Y, true);
    if (X < 0 || Y < 0 || X >= FView.FMainBitmap->Width() || Y >= FView.FMainBitmap->Height()) return;
    const TRGB p = FView.FMainBitmap->GetPixelRGB(X, Y);
    ChromaKey->KeyColor = static_cast<TColor>(RGB(p.r, p.g, p.b));
  }
  ApplyChromaKey(Op);
}

void TPXViewSelection::ApplyChromaKey(uint8_t Op) {
  if (!FView.FHasImageLayer || !FView.FEnableAlphaChannel || !FView.FMainBitmap) return;
  EndOpenPolygon();
  // Done before the work starts, so the old selection is gone even if BeginSelectionWork fails;
  // Present is then set from the mask at the end.
  if (Op == 0) ClearSelectionShapes();
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TPXBitmap* work = nullptr;
  TPXMask* mask = nullptr;
  TPixoranProc* proc = FView.GetProc();
  if (proc->BeginSelectionWork(TPXPixelFormatSet{px24RGB}, x1, y1, x2, y2, work, mask)) {
    // Ends the work when the block is left, also by an exception from the colour search.
    struct TEnd {
      TPixoranProc* Proc;
      TPXBitmap* Work;
      ~TEnd() { Proc->EndSelectionWork(Work); }
    } end{proc, work};
    TRGB key;
    const TColor k = ChromaKey->KeyColor;
    if (k == 0x1FFFFFFF) {
      double tolerance = 0;
      key = TRGB{0, 0, 0};
      // The estimated colour stays local and KeyColor keeps its marker value, so the next call
      // estimates again. The tolerance returned here is not used; the removal below takes the one
      // from the options.
      GuessChromaKeyColor(work, key, false, tolerance);
    } else {
      // RGB stores red in the lowest byte, so the values are passed as blue, green, red: RGB(255,
      // 128, 0) is unpacked as 0, 128, 255.
      key = TRGB{uint8_t((k >> 16) & 255), uint8_t((k >> 8) & 255), uint8_t(k & 255)};
    }
    int32_t value = SelAddValue;
    if (Op == 2) {
      Polygons->RenderToMask(Mask.get());
      Polygons->Clear();
      value = 0;
    }
    // The work bitmap may be the selected box only: the chosen pixels are marked in a mask of
    // its own and written into the selection at the box's place.
    TPXMask chosen;
    chosen.AllocateBits(work->Width(), work->Height(), 8);
    RemoveChromaKey(work, &chosen, ChromaKey->MinSaturation, key, ChromaKey->Tolerance, 0, 0, false,
                    255, !ChromaKey->SelectKey, TPXProgressEvent(), &FView);
    // Offset from the work bitmap to the picture. For a box starting at (40, 30), chosen pixel (5,
    // 2) belongs to mask pixel (45, 32); the main bitmap itself needs no offset.
    const int32_t ox = work == FView.FMainBitmap ? 0 : x1, oy = work == FView.FMainBitmap ? 0 : y1;
    chosen.UpdateBounds();
    if (!chosen.IsEmpty())
      for (int32_t y = chosen.Y1(); y <= chosen.Y2(); ++y)
        for (int32_t x = chosen.X1(); x <= chosen.X2(); ++x)
          if (chosen.GetPixel(x, y)) {
            if (value) Mask->SetPixel(x + ox, y + oy, value);
            else if (uint8_t* row = Mask->GetScanline(y + oy); row && x + ox >= 0 && x + ox < Mask->Width()) {
              if (Mask->BitsPerPixel() == 8) row[x + ox] = 0;
              else row[(x + ox) >> 3] &= static_cast<uint8_t>(~(0x80 >> ((x + ox) & 7)));
            }
          }
    // Rows were written directly, so the mask's bounds and full state have to be worked out again
    // before IsEmpty is read below.
    Mask->UpdateBounds();
    Mask->UpdateFull();
  }
  Present = !Mask->IsEmpty();
  ShowSelection(true);
  FView.Painter().BackBufferDirty = true;
  if (FView.FPaintLockCount == 0) FView.Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Moving and resizing

void TPXViewSelection::MoveSelection(int32_t DX, int32_t DY, bool Resize) {
  if (Resize) {
    Mask->Clear();
    TPXVectorizedSelection* s = Polygons.get();
    // Grip 3 moves the right and bottom edges, so the top left corner stays in place.
    ResizeSelectionByGrip(3, FView.BitmapToClientX(s->X2, true) + DX, FView.BitmapToClientY(s->Y2, true) + DY, false);
    // No release follows a key to rebuild the mask as it does after a grip drag.
    FView.RefreshSelectionMask();
    return;
  }
  MoveSelectionBy(DX, DY, FView.FSelectionOptions.Contains(pxsoCutBorders));
  FView.RefreshSelectionMask();
}

void TPXViewSelection::MoveSelectionBy(int32_t DX, int32_t DY, bool Cut) {
  // A moved rectangle is marked by its polygon until its mask is rebuilt, any other selection
  // by its mask: the window shows the other marking at once, also when nothing moves.
  const bool wasMovedRect = FView.MovedRectSelection;
  FView.MovedRectSelection = Polygons->IsRectangle();
  if (FView.MovedRectSelection != wasMovedRect) MarkingChanged();
  // The polygon alone carries a moved rectangle until RefreshSelectionMask runs. With the mask
  // empty, HitSelectionInside finds nothing meanwhile.
  if (FView.MovedRectSelection) Mask->Clear();
  else Mask->Translate(DX, DY, Cut);
  MaskChanged();
  // Returns only after the marking and mask steps, which are needed even for a move by nothing.
  if (DX == 0 && DY == 0) return;
  Polygons->Translate(DX, DY, FView.GetCurrentImageWidth(), FView.GetCurrentImageHeight(), Cut);
  // A cut mask moved off the picture may have no pixel left (its box still holds the part that
  // stayed), while the polygons stop at its edge: the mask follows the polygons again, or,
  // without any, the selection is gone.
  if (!FView.MovedRectSelection && Cut) Mask->UpdateBounds();
  if (!FView.MovedRectSelection && Mask->IsEmpty()) FView.RefreshSelectionMask();
  if (FView.FNavigatorLink->IsNavigator) {
    PaintWithOutline();
    return;
  }
  if (FView.FPaintLockCount == 0) FView.Invalidate();
  DrawSelectionOutline(&FView, true);
}

// Paints at once instead of invalidating, so the outline drawn last lands on the finished picture.
// It does nothing under a paint lock or without a window.
void TPXViewSelection::PaintWithOutline() {
  if (FView.FPaintLockCount != 0 || !FView.HandleAllocated()) return;
  DrawSelectionOutline(&FView, true);
  FView.Paint();
  DrawSelectionOutline(&FView, true);
}

// Grips 1 to 4 are the corners clockwise from the top left, 5 left, 6 right, 7 top and 8 bottom.
// The pointer is converted, put on the ratio line if wanted, and moves the edges of its grip; the
// box is then sorted, clamped and written back to the shape. The grip returned may differ from the
// one passed, and a drag has to go on with the returned one.
int32_t TPXViewSelection::ResizeSelectionByGrip(int32_t Grip, int32_t X, int32_t Y, bool KeepRatio) {
  int32_t x = FView.FSelectionBase == pxsbBitmap ? X : FView.ClientToBitmapX(X, true);
  int32_t y = FView.FSelectionBase == pxsbBitmap ? Y : FView.ClientToBitmapY(Y, true);
  // The ratio is taken from the box at the start of the drag, so rounding in one step does not
  // carry into the next.
  const TRect B = FView.SelDragStartBounds;
  const int32_t cw = FView.GetCurrentImageWidth(), ch = FView.GetCurrentImageHeight();
  double p = 1;
  if (KeepRatio) {
    if (B.Bottom - B.Top + 1 == 0) return Grip;
    // p is width over height, the inverse of Ratio: a Ratio of 0.5 gives 2. The added 1 counts
    // both end pixels, and the test above keeps the divisor from being 0.
    p = Ratio > 0 ? 1 / Ratio
                            : static_cast<double>(B.Right - B.Left + 1) / static_cast<double>(B.Bottom - B.Top + 1);
    // The dragged corner goes onto the line of ratio p through the fixed opposite corner; the
    // loops are bounded by the picture.
    switch (Grip) {
      case 1:
      case 5:
        for (int32_t guard = 0;; ++guard) {
          // With p 2 and the fixed corner at (200, 100), x 101 gives y 51: 100 x 50 pixels with
          // both ends counted. A y above the picture moves x towards the fixed corner until it
          // fits.
          y = Nearest((B.Bottom * p + x - B.Right - 1 + p) / p);
          if (y >= 0 || guard > cw + ch) break;
          ++x;
        }
        Grip = 1;
        break;
      case 2:
        for (int32_t guard = 0;; ++guard) {
          y = Nearest((B.Bottom * p + B.Left - x - 1) / p);
          if (y >= 0 || guard > cw + ch) break;
          --x;
        }
        break;
      case 3:
      case 6:
        y = Nearest((B.Top * p + x - B.Left + 1 - p) / p);
        // An edge grip becomes a corner grip, as keeping the ratio moves two edges.
        Grip = 3;
        break;
      case 4:
        for (int32_t guard = 0;; ++guard) {
          y = Nearest((B.Top * p + B.Right - x + 1 + p) / p);
          if (y <= ch || guard > cw + ch) break;
          ++x;
        }
        break;
      case 7:
        for (int32_t guard = 0;; ++guard) {
          // The top and bottom grips are led by y, so here x is derived from it.
          x = Nearest(y * p - B.Bottom * p - p + B.Right + 1);
          if (x >= 0 || guard > cw + ch) break;
          ++y;
        }
        Grip = 1;
        break;
      case 8:
        for (int32_t guard = 0;; ++guard) {
          x = Nearest(y * p - B.Top * p + p + B.Left - 1);
          if (x <= cw || guard > cw + ch) break;
          --y;
        }
        Grip = 3;
        break;
      default:
        break;
    }
  }
  // Right and bottom edges are stored one past the pixel pointed at: pixel 99 puts the edge at
  // 100.
  if (Grip == 2 || Grip == 3 || Grip == 6) ++x;
  if (Grip == 3 || Grip == 4 || Grip == 8) ++y;
  TPXVectorizedSelection* s = Polygons.get();
  int32_t x1 = s->X1, y1 = s->Y1, x2 = s->X2, y2 = s->Y2;
  const bool left = Grip == 1 || Grip == 4 || Grip == 5, right = Grip == 2 || Grip == 3 || Grip == 6;
  const bool top = Grip == 1 || Grip == 2 || Grip == 7, bottom = Grip == 3 || Grip == 4 || Grip == 8;
  // An edge dropped exactly on the opposite one is set a pixel beside it, so the box keeps a width
  // here.
  if (left) x1 = x == x2 ? x2 - 1 : x;
  if (right) x2 = x == x1 ? x1 + 1 : x;
  if (top) y1 = y == y2 ? y2 - 1 : y;
  if (bottom) y2 = y == y1 ? y1 + 1 : y;
  // Ratio -2 makes SelSizeX and SelSizeY the smallest size, with the edge not dragged as anchor: a
  // left edge dragged to 250 against a right edge at 300 goes to 200 for a size of 100. A size of
  // 0 or less sets no limit.
  if (Ratio == -2) {
    if (SelSizeX > 0) {
      if (left && x2 - x1 < SelSizeX) x1 = x2 - SelSizeX;
      if (right && x2 - x1 < SelSizeX) x2 = x1 + SelSizeX;
    }
    if (SelSizeY > 0) {
      if (top && y2 - y1 < SelSizeY) y1 = y2 - SelSizeY;
      if (bottom && y2 - y1 < SelSizeY) y2 = y1 + SelSizeY;
    }
  }
  // The edge was dragged past its opposite, so the drag continues with the mirrored grip. Crossing
  // both ways turns grip 1 into 2 here and into 3 below.
  if (x1 > x2) {
    static constexpr int32_t flip[9] = {0, 2, 1, 4, 3, 6, 5, 7, 8};
    Grip = flip[std::clamp(Grip, 0, 8)];
    std::swap(x1, x2);
  }
  if (y1 > y2) {
    static constexpr int32_t flip[9] = {0, 4, 3, 2, 1, 5, 6, 8, 7};
    Grip = flip[std::clamp(Grip, 0, 8)];
    std::swap(y1, y2);
  }
  if (KeepRatio) {
    const double k = 1 / p;
    // The other side shrinks to match the part that fits. With height 100, y1 40, x1 10 and p 2,
    // x2 becomes (5 + 100 - 40 - 1) / 0.5 = 128. Only the first border found crossed, in this
    // order, is handled.
    if (y2 >= ch) x2 = Nearest((k * x1 + ch - y1 - 1) / k);
    else if (y1 < 0) x1 = Nearest((k * x2 - y2) / k);
    else if (x2 >= cw) y2 = Nearest(k * (cw - x1 - 1) + y1);
    else if (x1 < 0) y1 = Nearest(y2 - k * x2);
  }
  x1 = std::clamp(x1, 0, cw), x2 = std::clamp(x2, 0, cw);
  y1 = std::clamp(y1, 0, ch), y2 = std::clamp(y2, 0, ch);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (s->Kind == 1 || s->IsRectangle()) {
    // Clear keeps SubPolygonValues, so the rebuilt shape keeps its mask value without a new
    // BeginSubPolygon.
    s->Clear();
    s->AddPoint(x1, y1);
    s->AddPoint(x2, y1);
    s->AddPoint(x2, y2);
    s->AddPoint(x1, y2);
    s->Kind = 1;
    ShowSelection(true);
  } else if (s->Kind == 2) {
    s->Clear();
    // A box of 10..110 by 20..80 gives centre (60, 50) and size 100 x 60. The list was just
    // emptied, so AddEllipse marks it Kind 2 again.
    AddEllipse(x1 + (x2 - x1) / 2, y1 + (y2 - y1) / 2, x2 - x1, y2 - y1, 0);
    ShowSelection(true);
  } else {
    // Every point mapped from the old bounds onto the new rectangle.
    const double ow = std::max(s->X2 - s->X1, 1), oh = std::max(s->Y2 - s->Y1, 1);
    for (int32_t i = 0; i < s->PointCount; ++i) {
      TPoint& pt = s->Points[static_cast<size_t>(i)];
      if (IsPolygonSeparator(pt)) continue;
      // With old bounds 10..60 and new ones 10..110, x 35 goes to 10 + 25 * 100 / 50 = 60.
      pt.X = x1 + Nearest((pt.X - s->X1) * (x2 - x1) / ow);
      pt.Y = y1 + Nearest((pt.Y - s->Y1) * (y2 - y1) / oh);
    }
    // Replaced only after the loop, which still maps from the old bounds.
    s->X1 = x1, s->Y1 = y1, s->X2 = x2, s->Y2 = y2;
    s->Visible = true;
  }
  if (FView.FPaintLockCount == 0) FView.Invalidate();
  return Grip;
}

// ---------------------------------------------------------------------------------------------
// Hit tests

bool TPXViewSelection::BoxGripsWanted() {
  // An ellipse depends on its own option alone; the mouse modes for wand and chroma key take the
  // grips from other shapes only.
  if (Polygons->Kind == 2) return FView.FSelectionOptions.Contains(pxsoCircleSizeable);
  return FView.FSelectionOptions.Contains(pxsoPolygonSizeable) &&
         !FView.FMouseInteractGeneral.Contains(miSelectMagicWand) &&
         !FView.FMouseInteractGeneral.Contains(miSelectChromaKey);
}

int32_t TPXViewSelection::HitSelectionGrip(int32_t X, int32_t Y) {
  TPXVectorizedSelection* s = Polygons.get();
  const bool rect = s->IsRectangle();
  if (!s->Visible || !s->Sizeable || !(rect || BoxGripsWanted()) || FView.DrawingRect || FView.DrawingEllipse ||
      FView.PolygonOpen)
    return 0;
  // Corners come before edges, since a point near a corner is near two edges as well. A
  // SelGripSize of 5 accepts 5 pixels to each side, an 11 x 11 square.
  if (rect)
    for (int32_t i = 0; i < 4; ++i) {
      const TPoint p = s->Points[static_cast<size_t>(i)];
      const int32_t cx = FView.BitmapToClientX(p.X, true), cy = FView.BitmapToClientY(p.Y, true);
      if (std::abs(X - cx) <= SelGripSize && std::abs(Y - cy) <= SelGripSize) return i + 1;
    }
  const double l = FView.BitmapToClientX(s->X1, true), t = FView.BitmapToClientY(s->Y1, true);
  const double r = FView.BitmapToClientX(s->X2, true), b = FView.BitmapToClientY(s->Y2, true);
  // Measured in client pixels, so the reach of under 3 pixels is the same at any zoom.
  if (SegmentDistance(X, Y, l, t, l, b) < 3.0) return 5;
  if (SegmentDistance(X, Y, r, t, r, b) < 3.0) return 6;
  if (SegmentDistance(X, Y, l, t, r, t) < 3.0) return 7;
  if (SegmentDistance(X, Y, l, b, r, b) < 3.0) return 8;
  return 0;
}

int32_t TPXViewSelection::SelGripAt(int32_t X, int32_t Y, TShiftState Shift) {
  // With Shift held or forced, a press on a grip counts as a miss.
  return Held(Shift, ssShift, FView.ForcedModifiers) ? 0 : HitSelectionGrip(X, Y);
}

int32_t TPXViewSelection::HitSelectionInside(int32_t X, int32_t Y, TShiftState Shift) {
  if (Held(Shift, ssShift, FView.ForcedModifiers) || Held(Shift, ssCtrl, FView.ForcedModifiers) || Mask->IsEmpty() ||
      FView.DrawingRect || FView.DrawingEllipse || FView.PolygonOpen)
    return -1;
  const int32_t bx = FView.ClientToBitmapX(X, true), by = FView.ClientToBitmapY(Y, true);
  // 0 means a hit and -1 a miss, so the result must not be tested as a truth value. The mask
  // decides, not the polygons.
  return Mask->GetPixel(bx, by) != 0 && FView.FSelectionOptions.Contains(pxsoMoveable) ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// Events

void TPXViewSelection::DoSelectionChanging() {
  // Handlers get the view as sender, not this object.
  if (OnSelectionChanging) OnSelectionChanging(&FView);
}

void TPXViewSelection::DoSelectionChange() {
  if (OnSelectionChange) OnSelectionChange(&FView);
}

void TPXViewSelection::DoBeforeSelectionChange() {
  if (OnBeforeSelectionChange) OnBeforeSelectionChange(&FView);
}
