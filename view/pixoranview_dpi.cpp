// The view's resolution (kept in its I/O parameters), its measuring scale, and the sizing of the
// blank picture while the view is read from a stored form.
#include <algorithm>

#include "core/pxxBitmaps.h"
#include "view/pixoranview.h"

void TPixoranView::SetDpiX(int32_t Value) { GetIO()->Params()->SetDpiX(Value); }

void TPixoranView::SetDpiY(int32_t Value) { GetIO()->Params()->SetDpiY(Value); }

void TPixoranView::SetDpi(int32_t X, int32_t Y) {
  TIOParams* params = GetIO()->Params();
  params->SetDpiX(X);
  params->SetDpiY(Y);
}

void TPixoranView::SetMeasureScaleX(double Value) {
  if (Value == FMeasureScaleX) return;
  FMeasureScaleX = Value;
  Invalidate();
}

void TPixoranView::SetMeasureScaleY(double Value) {
  if (Value == FMeasureScaleY) return;
  FMeasureScaleY = Value;
  Invalidate();
}

void TPixoranView::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TPXView::SetBounds(ALeft, ATop, AWidth, AHeight);
  const TComponentState state = ComponentState();
  if (!(state.Contains(csReading) || state.Contains(csLoading) || state.Contains(csDesigning))) return;
  if (!FHasImageLayer || !FMainBitmap) return;
  // A stored form gives the size in steps (left, width, height, then its alignment): the picture
  // is made once, at the size the view has when loading ends, instead of a fresh picture filled
  // at every step.
  if (state.Contains(csLoading)) {
    FSizePictureWhenLoaded = true;
    return;
  }
  SizePictureToControl();
}

void TPixoranView::Loaded() {
  TPXView::Loaded();
  if (!FSizePictureWhenLoaded) return;
  FSizePictureWhenLoaded = false;
  if (FHasImageLayer && FMainBitmap) SizePictureToControl();
}

void TPixoranView::SizePictureToControl() {
  FMainBitmap->Allocate(std::max(Width(), 1), std::max(Height(), 1), FMainBitmap->PixelFormat());
  Clear();
}
