// The processing engine's canvas and geometry operations: canvas resize, clearing, flips and
// cropping to the opaque pixels. Their pixel routines are the kernels of core/pxkernels_geometry.h.
#include "core/pxkernels_geometry.h"
#include "core/pxwords.h"
#include "core/pxxBitmaps.h"
#include "proc/pixoranproc.h"
#include "proc/pixoranproc_undopause.h"

// Changes the whole picture in place, whatever is selected, so these operations do without
// BeginOperation's work copy. Each prepares the target, stores undo when FAutoUndo is set, alters
// the bitmap, then calls ImageChanged and DoFinishWork. Cropping only finds the box and leaves the
// rest to CropToRect.
void TPixoranProc::ResizeCanvas(int32_t NewWidth, int32_t NewHeight, uint8_t HorizontalPosition,
                                uint8_t VerticalPosition, int32_t FillAlpha) {
  ResizeCanvas(CurrentTarget(), NewWidth, NewHeight, HorizontalPosition, VerticalPosition, FillAlpha);
}

void TPixoranProc::ResizeCanvas(const TPXProcTarget& Target, int32_t NewWidth, int32_t NewHeight,
                                uint8_t HorizontalPosition, uint8_t VerticalPosition, int32_t FillAlpha) {
  if (!PrepareBitmap(Target, TPXPixelFormatSet{}, true)) return;
  TPXBitmap* bmp = Target.Bitmap();
  // Returning before undo is stored keeps a request that changes nothing out of the undo list.
  if (NewWidth <= 0 || NewHeight <= 0 || (NewWidth == bmp->Width() && NewHeight == bmp->Height())) return;
  if (FAutoUndo)
    StoreUndoState(Target, Format(GetLanguageWord(PXWordResizeCanvasTo), NewWidth, NewHeight), pxuImage, true,
                   PXUndoIndexResizeCanvas);
  // Holds for a 1 by 1 picture but not for 1 by 5. The pause ends with the block and keeps the
  // clearing from adding an undo entry beside the resize's.
  if (bmp->Width() < 2 && bmp->Height() < 2) {
    TPXUndoPause off(this);
    ClearToBackground(Target);
  }
  // The channel must exist before the resize, so that the added area can take FillAlpha.
  if (FillAlpha < 255) bmp->GetAlphaChannel();
  bmp->ResizeCanvas(NewWidth, NewHeight, static_cast<double>(Background()), FillAlpha, HorizontalPosition,
                    VerticalPosition);
  ImageChanged(Target);
  DoFinishWork();
}

void TPixoranProc::ClearToBackground() { ClearToBackground(CurrentTarget()); }

void TPixoranProc::ClearToBackground(const TPXProcTarget& Target) {
  if (!PrepareBitmap(Target, TPXPixelFormatSet{}, true)) return;
  if (FAutoUndo) StoreUndoState(Target, GetLanguageWord(PXWordClear), pxuImage, true, PXUndoIndexClear);
  Target.Bitmap()->Fill(static_cast<double>(Background()));
  ImageChanged(Target);
  DoFinishWork();
}

void TPixoranProc::Flip(uint8_t Direction) { Flip(CurrentTarget(), Direction); }

void TPixoranProc::Flip(const TPXProcTarget& Target, uint8_t Direction) {
  if (!PrepareBitmap(Target, TPXPixelFormatSet{}, true)) return;
  // Tested after the preparation, so a missing picture raises even for an unknown direction.
  if (Direction != pxfdHorizontal && Direction != pxfdVertical) return;
  const bool horizontal = Direction == pxfdHorizontal;
  if (FAutoUndo)
    StoreUndoState(Target, GetLanguageWord(horizontal ? PXWordFlipHorizontal : PXWordFlipVertical), pxuImage, true,
                   horizontal ? PXUndoIndexFlipHorizontal : PXUndoIndexFlipVertical);
  FlipBitmap(Target.Bitmap(), Direction);
  ImageChanged(Target);
  DoFinishWork();
}

void TPixoranProc::CropTransparent() {
  if (!PrepareBitmap(TPXPixelFormatSet{}, true)) return;
  const TRect r = GetOpaqueBounds(FTargetBitmap);
  // A negative edge means there is no box to crop to, and the picture stays as it is.
  if (r.Right < 0 || r.Bottom < 0) return;
  // Lasts until the method returns, so it covers the whole of CropToRect.
  TPXUndoPause off(this);
  CropToRect(r);
}
