// What the transition drawers share inside the view: the style switch, rounding, block copies
// and stretches between the frame pictures, and the guard that restores the random seed.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/pxsettings.h"
#include "platform/gdi/Graphics.h"
#include "platform/gdi/WinGdi.h"
#include "platform/rtl/System.h"
#include "view/pxxTransitions.h"

namespace pxtrans {

// The alternative style of the effects (other constants, no shading).
inline bool AltStyle() { return GlobalSettingsInstance()->FTransitionAltPattern != 0; }

// Rounded to the nearest integer, ties to even.
inline int32_t Nearest(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Block copy of B's w x h area at (xs, ys) to (x, y) of F.
inline void Copy(TCanvas* F, int32_t x, int32_t y, int32_t w, int32_t h, TBitmap* B, int32_t xs, int32_t ys) {
  if (w <= 0 || h <= 0) return;
  BitBlt(F->Handle(), x, y, w, h, B->Canvas()->Handle(), xs, ys, SRCCOPY);
}

// Halftone stretch of B's area (xs, ys, ws, hs) into (x, y, w, h) of F.
inline void Stretch(TCanvas* F, int32_t x, int32_t y, int32_t w, int32_t h, TBitmap* B, int32_t xs, int32_t ys,
                    int32_t ws, int32_t hs) {
  if (w == 0 || h == 0 || ws <= 0 || hs <= 0) return;
  SetStretchBltMode(F->Handle(), HALFTONE);
  StretchBlt(F->Handle(), x, y, w, h, B->Canvas()->Handle(), xs, ys, ws, hs, SRCCOPY);
}

// Sets the process generator's seed for one drawer call and puts the old one back on every path.
class TSeedGuard {
 public:
  explicit TSeedGuard(uint32_t Seed) : saved_(RandSeed) { RandSeed = Seed; }
  ~TSeedGuard() { RandSeed = saved_; }
  TSeedGuard(const TSeedGuard&) = delete;
  TSeedGuard& operator=(const TSeedGuard&) = delete;

 private:
  uint32_t saved_;
};

// Where the slide-ins (pxttSlideInFromLeft .. pxttSlideInFromBottom) put the target's top-left
// corner in a W x H frame, DX and DY along the way (CalcTransitionParams).
inline TPoint SlideInOrigin(TPXTransitionType Transition, int32_t W, int32_t H, int32_t DX, int32_t DY) {
  switch (Transition) {
    case pxttSlideInFromLeft: return {DX - W, 0};
    case pxttSlideInFromRight: return {W - DX, 0};
    case pxttSlideInFromTop: return {0, DY - H};
    default: return {0, H - DY};
  }
}

// The per-run constant the seeded drawers start from, so a pattern grows from frame to frame
// rather than changing: a hash of the target's size and of a sample of its rows. It depends
// only on the picture, never on what was allocated before it in the process.
uint32_t RunSeed(TBitmap* Target);

}  // namespace pxtrans

// The drawer families; each draws the types it owns and answers whether Transition was one.
namespace pxtrans {
bool DrawRectangleEffect(TPXTransitionType Transition, TCanvas* F, TBitmap* S, TBitmap* T, const TRect& R,
                         int32_t p, int32_t Step);
bool DrawRectangleSetEffect(TPXTransitionType Transition, TCanvas* F, TBitmap* S, TBitmap* T, const TRect& R,
                            int32_t p);
bool DrawShapeEffect(TPXTransitionType Transition, TCanvas* F, TBitmap* S, TBitmap* T, const TRect& R, int32_t p);
// Tiny random boxes around the word up to 60 %, then inside it.
void RandomBoxesWithWord(TCanvas* F, TBitmap* T, int32_t p, const TRect& R);
}  // namespace pxtrans
