// The fill tool (colour fill, alpha fill, colour picker) and the rotate tool.
#include "view/tools/pixoranview_fillrotate.h"
#include "view/tools/pixoranview_brush.h"

#include "core/hypxutils.h"
#include "core/hypxutils_text.h"
#include "core/pxsettings.h"
#include "core/pxwords.h"
#include "proc/pixoranproc.h"
#include "view/pixoranview_selection.h"

namespace {

// The current bitmap, nil when there is none or it is empty (an image layer without a
// picture): the tools then take no input.
TPXBitmap* UsableBitmap(TPixoranView* V) {
  TPXBitmap* b = V->GetPXBitmap();
  return b && !b->IsEmpty() ? b : nullptr;
}

// Client (X, Y) in the current bitmap's pixels: relative to the current layer when it holds the
// current bitmap, else to layer 0.
TPoint CurrentBitmapPoint(TPixoranView* V, int32_t X, int32_t Y) {
  const bool relative = V->HasImageLayer() && V->LayersCurrent() > 0;
  return TPoint(V->ClientToBitmapX(X, relative), V->ClientToBitmapY(Y, relative));
}

// The turning cursor of the quadrant of P around the picture's centre; none on a centre line.
void ShowQuadrantCursor(TPXUserInteraction* Tool, TPXBitmap* B, const TPoint& P) {
  const int32_t cx = B->Width() / 2, cy = B->Height() / 2;
  // On a centre line the function returns before touching the cursor, so the one set by an earlier
  // move stays. The point is not checked against the bitmap's bounds, so the quadrants extend
  // beyond the picture's edges.
  if (P.X == cx || P.Y == cy) return;
  Tool->SetTempCursor(P.X < cx ? (P.Y < cy ? 1814 : 1811) : (P.Y < cy ? 1812 : 1813));
}

TColor RGBToColor(const TRGB& C) { return static_cast<TColor>(RGB(C.r, C.g, C.b)); }

// Brings an angle into -180..180 by steps of 360.
int32_t WrapAngle(int64_t A) {
  // The remainder keeps the sign of A and lies within -359..359, so a single step of 360 is enough
  // afterwards: 270 becomes -90 and 540 becomes 180. Both -180 and 180 pass unchanged and so count
  // as different angles.
  A %= 360;
  if (A > 180) A -= 360;
  else if (A < -180) A += 360;
  return static_cast<int32_t>(A);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The fill tool

void TPXFillToolInteraction::SetFillMode(uint8_t Mode) {
  if (Mode == FFillMode) return;
  FFillMode = Mode;
  RestoreCursor();
}

void TPXFillToolInteraction::SetEnabled(bool Value) {
  if (Value == Enabled()) return;
  TPXUserInteraction::SetEnabled(Value);
  RestoreCursor();
  // No pixel has this position, so the first move after a switch is not taken for a repeat of the
  // last one, even over the same pixel.
  HoverPoint = TPoint(-1, -1);
}

bool TPXFillToolInteraction::MouseMove(TShiftState, int32_t X, int32_t Y, bool) {
  TPixoranView* v = View();
  const TPoint p = CurrentBitmapPoint(v, X, Y);
  // The comparison is in bitmap pixels, so at high zoom several mouse moves inside one pixel set
  // the cursor and report the colour only once.
  if (p == HoverPoint) return false;
  HoverPoint = p;
  TPXBitmap* b = UsableBitmap(v);
  if (!b || p.X < 0 || p.Y < 0 || p.X >= b->Width() || p.Y >= b->Height()) {
    RestoreCursor();
    return false;
  }
  if (FFillMode == 2) {
    SetTempCursor(1798);
    DoUserInteraction(pxiColorPickerHover, RGBToColor(b->GetPixelRGB(p.X, p.Y)));
  } else {
    SetTempCursor(1799);
  }
  return true;
}

// The targets are bit flags, so one click can set several receivers: 9 sets the background and the
// fill colour. The event comes last, when they all hold the new colour.
void TPXFillToolInteraction::Pick(const TRGB& Colour) {
  TPixoranView* v = View();
  const TColor pc = RGBToColor(Colour);
  if (PickerTargets & pxptBackground) v->SetBackground(pc);
  if (PickerTargets & pxptChromaKey) v->ChromaKeyOptions()->KeyColor = pc;
  if (PickerTargets & pxptFillColor) FillColor = pc;
  if (PickerTargets & pxptBrushColor)
    if (TPXBrushToolInteraction* brush = v->GetBrushTool()) brush->BrushColor = pc;
  if (PickerTargets & pxptRotateBackground)
    if (TPXRotateToolInteraction* rotate = v->GetRotateTool()) rotate->RotateBackground = pc;
  const int32_t current = v->LayersCurrent();
  // Layer 0 is excluded, so border and fill colours go only to a current layer above it whose
  // index is still in range.
  if ((PickerTargets & (pxptLayerBorder | pxptLayerFill)) && current > 0 && current < v->LayersCount()) {
    TPXLayer* layer = v->Layers(current);
    if (PickerTargets & pxptLayerBorder) {
      layer->SetBorderColor(pc);
      v->Update();
    }
    if (PickerTargets & pxptLayerFill) {
      layer->SetFillColor(pc);
      v->Update();
    }
  }
  DoUserInteraction(pxiColorPickerClick, pc);
}

// The fill happens on release. The engine's sample size and grow setting are borrowed for the call
// and put back on both the normal and the exception path, so other users of the engine keep their
// values.
bool TPXFillToolInteraction::MouseUp(TMouseButton, TShiftState Shift, int32_t X, int32_t Y) {
  TPixoranView* v = View();
  TPXBitmap* b = UsableBitmap(v);
  const TPoint p = CurrentBitmapPoint(v, X, Y);
  if (!b || p.X < 0 || p.Y < 0 || p.X >= b->Width() || p.Y >= b->Height()) return false;
  TPixoranProc* proc = v->Proc();
  const int32_t oldSample = proc->FillSampleSize();
  const bool oldGrow = proc->FillGrow();
  const bool shift = Shift.Contains(ssShift);
  proc->SetFillSampleSize(FillSampleSize);
  proc->SetFillGrow(FillGrow || shift);
  // Shift widens the fill for this one click: a FillTolerance of 20 acts as 30, and growing is
  // switched on above. The tool's own fields stay as they are.
  const TPXTolerance t(shift ? FillTolerance + 10 : FillTolerance);
  try {
    if (FFillMode == 0) {
      proc->FloodFill(p.X, p.Y, TColorToRGB(FillColor), t);
      DoUserInteraction(pxiColorFill, FillColor);
    } else if (FFillMode == 1) {
      proc->AlphaFill(p.X, p.Y, FillAlpha, t);
      DoUserInteraction(pxiAlphaFill, FillAlpha);
    } else {
      Pick(b->GetPixelRGB(p.X, p.Y));
    }
  } catch (...) {
    proc->SetFillSampleSize(oldSample);
    proc->SetFillGrow(oldGrow);
    throw;
  }
  proc->SetFillSampleSize(oldSample);
  proc->SetFillGrow(oldGrow);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The rotate tool

TPXRotateToolInteraction::TPXRotateToolInteraction(TPixoranView* AView) : TPXUserInteraction(AView) {}

// Defined here because the header only forward-declares TTimer, and destroying the unique_ptr that
// holds it needs the complete type.
TPXRotateToolInteraction::~TPXRotateToolInteraction() = default;

void TPXRotateToolInteraction::FollowCurrentBitmap() {
  if (SavedBitmap && FSavedFrom != View()->GetPXBitmap()) Forget();
}

// Each pass starts again from the saved copy, so turning to 30 and then to 45 is one turn by 45 of
// the untouched picture and resampling losses do not add up. RotateAngle and Flipped must be set
// before the call.
void TPXRotateToolInteraction::ApplyRotation(bool Preview) {
  // This makes the preview tick a one-shot and also drops a pending preview when a final pass
  // comes first.
  if (PreviewTimer) PreviewTimer->SetEnabled(false);
  TPixoranView* v = View();
  TPXBitmap* b = UsableBitmap(v);
  if (!b) return;
  // A saved copy of another bitmap is no starting point for this one.
  if (SavedBitmap && FSavedFrom != b) SavedBitmap.reset();
  TPixoranProc* proc = v->Proc();
  const bool autoUndo = proc->AutoUndo();
  Applying = true;
  v->LockPaint();
  // Automatic undo is off during the engine calls, so a series of turns from one saved copy stores
  // at most the single state below, taken before the picture is first altered.
  proc->SetAutoUndo(false);
  try {
    if (SavedBitmap) {
      b->Assign(SavedBitmap.get());
    } else {
      SavedBitmap = TPXBitmap::CreateCopy(b);
      FSavedFrom = b;
      if (autoUndo && v->LayerOptions().Contains(loAutoUndoChangesByUser))
        proc->StoreUndoState(GetLanguageWord(CropAfterRotate ? 283 : 78), pxuImage, true, CropAfterRotate ? 85 : 84);
    }
    int32_t a = RotateAngle;
    if (Flipped) {
      proc->Flip(1);
      // Mirroring reverses the sense of a turn, so the angle is negated: 30 becomes 330 and -90
      // becomes 90. The remainder keeps 0 at 0, so an unturned flip still skips the rotation.
      a = (360 - a) % 360;
    }
    const int32_t q = Preview && !PreviewInQuality ? 0 : RotateQuality;
    // A turn by nothing leaves the picture as saved.
    if (a != 0) {
      // The bitmap has its unturned size again at this point, so the ratio passed is the original
      // height over width, 0.75 for 800 by 600.
      if (CropAfterRotate)
        proc->RotateAndCrop(static_cast<TPXAntialiasMode>(std::min(q, 3)), static_cast<TPXRotateCropMethod>(CropMode != 0),
                            TPXRotationAngle(a), TPXAspectRatio(double(b->Height()) / b->Width()));
      else
        proc->Rotate(a, q, RotateBackground);
    }
  } catch (...) {
    proc->SetAutoUndo(autoUndo);
    v->UnlockPaint();
    Applying = false;
    throw;
  }
  // The result's stamp tells the report of this turn, which for a layer comes once the turn is
  // done, from a foreign change.
  if (SavedBitmap && FSavedFrom == UsableBitmap(v)) FResultStamp = FSavedFrom->ChangeStamp();
  proc->SetAutoUndo(autoUndo);
  v->UnlockPaint();
  Applying = false;
}

void TPXRotateToolInteraction::SetRotateAngle(int32_t Angle) {
  const int32_t a = WrapAngle(Angle);
  if (a == RotateAngle) return;
  // AngleF follows, so that a later drag continues from this angle and not from where the last
  // drag ended.
  AngleF = a;
  RotateAngle = a;
  ApplyRotation(false);
}

void TPXRotateToolInteraction::SetFlipped(bool Value) {
  if (Value == Flipped) return;
  Flipped = Value;
  ApplyRotation(false);
}

void TPXRotateToolInteraction::RestartPreviewTimer() {
  if (!PreviewTimer) {
    PreviewTimer = std::make_unique<TTimer>(nullptr);
    PreviewTimer->SetInterval(10);
    PreviewTimer->SetOnTimer(TNotifyEvent(this, &TPXRotateToolInteraction::PreviewTick));
  }
  // Switching off and on restarts the wait, so quick angle changes collapse into one preview once
  // the drag pauses for about 10 ms.
  PreviewTimer->SetEnabled(false);
  PreviewTimer->SetEnabled(true);
}

void TPXRotateToolInteraction::PreviewTick(TObject*) { ApplyRotation(true); }

void TPXRotateToolInteraction::SetEnabled(bool Value) {
  if (Value == Enabled()) return;
  TPXUserInteraction::SetEnabled(Value);
  // The picture stays as turned. Without its copy, the next turn takes it as the new starting
  // point at angle 0.
  Forget();
  if (!Value) RestoreCursor();
}

bool TPXRotateToolInteraction::MouseDown(TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (Button != mbLeft || !UsableBitmap(View())) return false;
  FollowCurrentBitmap();
  LastPoint = TPoint(X, Y);
  Changed = false;
  DoUserInteraction(pxiRotateStart, 0);
  return true;
}

bool TPXRotateToolInteraction::MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) {
  TPixoranView* v = View();
  TPXBitmap* b = UsableBitmap(v);
  if (!b) return false;
  ShowQuadrantCursor(this, b, CurrentBitmapPoint(v, X, Y));
  if (!Captured || MouseStep <= 0) return false;
  // The signs make the angle follow the pointer around the view's centre, counter-clockwise
  // positive. With Sensitivity 1, moving 10 pixels down in the right half gives -10, in the left
  // half +10.
  double dx = (X - LastPoint.X) * Sensitivity, dy = (Y - LastPoint.Y) * Sensitivity;
  if (X > v->Width() / 2) dy = -dy;
  if (Y < v->Height() / 2) dx = -dx;
  AngleF += dx + dy;
  // AngleF keeps fractions and is never snapped, so small moves add up until the next step is
  // reached. Truncation is towards zero: with a step of 15, 44.9 gives 30 and -44.9 gives -30.
  int64_t r = Trunc32(AngleF);
  if ((Shift.Contains(ssShift) || v->Forced(7)) && ShiftStep > 1) r = int64_t{Trunc32(AngleF / ShiftStep)} * ShiftStep;
  else if (MouseStep > 1) r = int64_t{Trunc32(AngleF / MouseStep)} * MouseStep;
  const int32_t angle = WrapAngle(r);
  v->ShowInteractionHint(84, FloatToTextDecimals(GlobalSettingsInstance()->FFloatDigits, true, angle) + "°", X, Y,
                         "0000°", false);
  // The label follows the pointer, whether or not the angle changed.
  v->Invalidate();
  if (angle != RotateAngle) {
    Changed = true;
    RotateAngle = angle;
    // The angle is current at once while the picture follows on the timer's tick, so a handler of
    // the event below may still see the previous turn.
    RestartPreviewTimer();
    DoUserInteraction(pxiRotating, RotateAngle);
  }
  LastPoint = TPoint(X, Y);
  return true;
}

bool TPXRotateToolInteraction::MouseUp(TMouseButton, TShiftState, int32_t, int32_t) {
  if (!Changed) return false;
  TPixoranView* v = View();
  v->SetInteractionHint("", 0, 0, "", false);
  // In these cases the preview already has the final quality, and one still pending will run on
  // its tick. Otherwise the last preview is replaced by a full pass.
  if (PreviewInQuality || RotateQuality == 0) v->Invalidate();
  else ApplyRotation(false);
  DoUserInteraction(pxiRotateEnd, 0);
  return true;
}

void TPXRotateToolInteraction::VirtualKey(uint32_t Key, uint32_t, bool KeyDown) {
  if (!KeyDown || !View()->ShortcutKeysEnabled || !UsableBitmap(View())) return;
  if (Key == VK_ESCAPE) {
    Cancel();
    return;
  }
  if (KeyStep <= 0) return;
  if (Key == VK_LEFT || Key == VK_RIGHT) {
    DoUserInteraction(pxiRotateStart, 0);
    // This must come before RotateAngle is read: for a different bitmap it resets the angle to 0,
    // and the step then counts from there.
    FollowCurrentBitmap();
    SetRotateAngle(Key == VK_LEFT ? RotateAngle - KeyStep : RotateAngle + KeyStep);
    DoUserInteraction(pxiRotating, RotateAngle);
    DoUserInteraction(pxiRotateEnd, 0);
  } else if (Key == VK_UP || Key == VK_DOWN) {
    FollowCurrentBitmap();
    SetFlipped(!Flipped);
    DoUserInteraction(pxiFlipped, 0);
  }
}

void TPXRotateToolInteraction::Cancel() {
  if (!Flipped && RotateAngle == 0) return;
  Flipped = false;
  AngleF = 0;
  RotateAngle = 0;
  // With no angle and no flip, the pass only copies the saved picture back. The copy is kept for
  // further turns.
  ApplyRotation(false);
  DoUserInteraction(pxiRotateCanceled, 0);
}

void TPXRotateToolInteraction::DoImageChanged() {
  // The report of the tool's own turn (a layer's change comes after the turn is done) leaves
  // the picture as the turn left it: the saved copy still holds.
  TPXBitmap* b = View()->GetPXBitmap();
  // The same bitmap with another stamp was changed from elsewhere; turning on from the old copy
  // would discard that change, so the copy is dropped.
  if (SavedBitmap && b && b == FSavedFrom && b->ChangeStamp() == FResultStamp) return;
  Forget();
}

void TPXRotateToolInteraction::Forget() {
  SavedBitmap.reset();
  FSavedFrom = nullptr;
  // Stopped rather than freed: this may run inside the timer's own tick.
  if (PreviewTimer) PreviewTimer->SetEnabled(false);
  AngleF = 0;
  RotateAngle = 0;
  Flipped = false;
}

// ---------------------------------------------------------------------------------------------
// The view's side

TPXFillToolInteraction* TPixoranView::GetFillTool() {
  // The match is on the exact type, so a derived tool is not found. Callers must expect null when
  // the view has no such tool.
  for (auto& t : FTools)
    if (typeid(*t) == typeid(TPXFillToolInteraction)) return static_cast<TPXFillToolInteraction*>(t.get());
  return nullptr;
}

TPXRotateToolInteraction* TPixoranView::GetRotateTool() {
  for (auto& t : FTools)
    if (typeid(*t) == typeid(TPXRotateToolInteraction)) return static_cast<TPXRotateToolInteraction*>(t.get());
  return nullptr;
}
