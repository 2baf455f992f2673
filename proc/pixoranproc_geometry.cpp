// The processing engine's canvas and geometry operations: canvas resize, clearing, flips and
// cropping to the opaque pixels. Their pixel routines are the kernels of core/pxkernels_geometry.h.
#include "core/pxkernels_geometry.h"
#include "core/pxwords.h"
#include "core/pxxBitmaps.h"
#include "proc/pixoranproc.h"
#include "proc/pixoranproc_mirror.h"
#include "proc/pixoranproc_undopause.h"

void TPixoranProc::ResizeCanvas(int32_t NewWidth, int32_t NewHeight, uint8_t HorizontalPosition,
                                uint8_t VerticalPosition, int32_t FillAlpha) {
  if (!PrepareBitmap(TPXPixelFormatSet{}, true)) return;
  TPXBitmap* bmp = FTargetBitmap;
  if (NewWidth <= 0 || NewHeight <= 0 || (NewWidth == bmp->Width() && NewHeight == bmp->Height())) return;
  if (FAutoUndo) StoreUndoState(Format(GetLanguageWord(203), NewWidth, NewHeight), pxuImage, true, 83);
  if (bmp->Width() < 2 && bmp->Height() < 2) {
    TPXUndoPause off(this);
    ClearToBackground();
  }
  if (FillAlpha < 255) bmp->GetAlphaChannel();
  bmp->ResizeCanvas(NewWidth, NewHeight, static_cast<double>(Background()), FillAlpha, HorizontalPosition,
                    VerticalPosition);
  ImageChanged();
  DoFinishWork();
}

void TPixoranProc::ClearToBackground() {
  if (!PrepareBitmap(TPXPixelFormatSet{}, true)) return;
  if (FAutoUndo) StoreUndoState(GetLanguageWord(84), pxuImage, true, 19);
  FTargetBitmap->Fill(static_cast<double>(Background()));
  ImageChanged();
  DoFinishWork();
}

void TPixoranProc::Flip(uint8_t Direction) {
  if (!PrepareBitmap(TPXPixelFormatSet{}, true)) return;
  if (Direction != pxfdHorizontal && Direction != pxfdVertical) return;
  if (FAutoUndo)
    StoreUndoState(GetLanguageWord(Direction == pxfdHorizontal ? PXWordFlipHorizontal : PXWordFlipVertical), pxuImage,
                   true, Direction == pxfdHorizontal ? PXUndoIndexFlipHorizontal : PXUndoIndexFlipVertical);
  FlipBitmap(FTargetBitmap, Direction);
  ImageChanged();
  DoFinishWork();
}

void TPixoranProc::CropTransparent() {
  if (!PrepareBitmap(TPXPixelFormatSet{}, true)) return;
  const TRect r = GetOpaqueBounds(FTargetBitmap);
  if (r.Right < 0 || r.Bottom < 0) return;
  TPXUndoPause off(this);
  CropToRect(r);
}
