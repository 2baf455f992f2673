// The pan-zoom effect: a window on PanZoomSource travels from PanZoomStart to PanZoomEnd, each
// frame showing its content scaled to the frame, with edges that only move towards the end.
#include <algorithm>
#include <cmath>

#include "core/hypxutils.h"
#include "core/pxxBitmaps.h"
#include "view/pixoranview.h"
#include "view/pxxTransitions.h"
#include "view/pxxTransitions_internal.h"

// Draws the frame for step s, where 0 gives PanZoomStart and 1024 gives PanZoomEnd. The picture is
// composed in the local bitmap T and then copied or blended onto CurrentFrame, and the edges used
// are kept in the FMin and FMax fields for the next call. An absent or empty source leaves the
// frame untouched.
void TPXTransitionEffects::DrawPanZoom(int32_t s) {
  if (!PanZoomSource || PanZoomSource->Width() < 1 || PanZoomSource->Height() < 1) return;
  const int32_t PW = PanZoomSource->Width(), PH = PanZoomSource->Height();
  TBitmap T;
  T.SetPixelFormat(CurrentFrame->PixelFormat());
  T.SetSize(CurrentFrame->Width(), CurrentFrame->Height());
  const TRect& S0 = PanZoomStart;
  const TRect& S1 = PanZoomEnd;
  auto value = [s](int32_t a, int32_t b) {
    // The double arithmetic keeps s times the distance from overflowing, and the clamp keeps the
    // cast defined. From 100 to 300 at s = 512 the result is 200.
    const double v = std::trunc(a - s * (double(a) - b) / 1024);
    return static_cast<int32_t>(std::clamp(v, -2147483647.0, 2147483647.0));
  };
  int32_t X = value(S0.Left, S1.Left), Y = value(S0.Top, S1.Top);
  int32_t Wd = value(S0.Right, S1.Right) - X, Hd = value(S0.Bottom, S1.Bottom) - Y;
  bool changed = false;
  if (X < 0) X = 0, changed = true;
  // The size is cut before the right edge is tested, so PW - Wd cannot go negative. With PW = 800,
  // X = 700 and Wd = 200 the window moves back to X = 600.
  if (Wd > PW) Wd = PW, changed = true;
  if (X + Wd > PW) X = PW - Wd, changed = true;
  if (Y < 0) Y = 0, changed = true;
  if (Hd > PH) Hd = PH, changed = true;
  if (Y + Hd > PH) Y = PH - Hd, changed = true;
  TRect O(0, 0, FrameWidth, FrameHeight);
  if (changed) {
    CalcFitRect(Wd, Hd, TRect(0, 0, FrameWidth, FrameHeight), true, true, true, true, 0, false, O);
    if (auto* view = dynamic_cast<TPixoranView*>(OwnerView)) {
      view->PaintBackgroundTo(T.Canvas(), -1, -1);
    } else {
      T.Canvas()->Brush()->SetStyle(bsSolid);
      T.Canvas()->Brush()->SetColor(BackgroundColor);
      T.Canvas()->FillRect(TRect(0, 0, T.Width(), T.Height()));
    }
  }
  // Setting both limits to the current edges cancels their effect below, so this frame uses the
  // window as computed.
  if (s == 0 || FFirstFrame || FMinLeft == 0 || FMaxRight == 0 || changed) {
    FMinLeft = FMaxLeft = X;
    FMinTop = FMaxTop = Y;
    FMinRight = FMaxRight = X + Wd;
    FMinBottom = FMaxBottom = Y + Hd;
  }
  // An edge heading right or down never falls behind its maximum: with FMaxLeft = 120 and X = 118,
  // L stays 120. The other direction uses the minimum.
  const int32_t L = S0.Left > S1.Left ? std::min(X, FMinLeft) : std::max(X, FMaxLeft);
  const int32_t Tp = S0.Top > S1.Top ? std::min(Y, FMinTop) : std::max(Y, FMaxTop);
  const int32_t R = S0.Right > S1.Right ? std::min(L + Wd, FMinRight) : std::max(L + Wd, FMaxRight);
  const int32_t B = S0.Bottom > S1.Bottom ? std::min(Tp + Hd, FMinBottom) : std::max(Tp + Hd, FMaxBottom);
  if (R > L && B > Tp && O.Width() > 0 && O.Height() > 0)
    PanZoomSource->RenderToTBitmap(&T, O.Left, O.Top, O.Width(), O.Height(), L, Tp, R - L, B - Tp, 255,
                                   static_cast<TResampleFilter>(GlobalSettingsInstance()->FTransitionResampleFilter),
                                   static_cast<TPXBlendOperation>(0), 1.0);
  TCanvas* F = CurrentFrame->Canvas();
  // Blending needs an earlier picture in F, so the first frame is copied outright.
  if (FFirstFrame || s == 0 || PanZoomSmoothing < 1 || PanZoomSmoothing > 254) {
    BitBlt(F->Handle(), 0, 0, T.Width(), T.Height(), T.Canvas()->Handle(), 0, 0, SRCCOPY);
  } else {
    BLENDFUNCTION bf;
    bf.SourceConstantAlpha = static_cast<uint8_t>(PanZoomSmoothing);
    AlphaBlend(F->Handle(), 0, 0, T.Width(), T.Height(), T.Canvas()->Handle(), 0, 0, T.Width(), T.Height(), bf);
  }
  FMinLeft = std::min(FMinLeft, L), FMaxLeft = std::max(FMaxLeft, L);
  FMinTop = std::min(FMinTop, Tp), FMaxTop = std::max(FMaxTop, Tp);
  FMinRight = std::min(FMinRight, R), FMaxRight = std::max(FMaxRight, R);
  FMinBottom = std::min(FMinBottom, B), FMaxBottom = std::max(FMaxBottom, B);
}
