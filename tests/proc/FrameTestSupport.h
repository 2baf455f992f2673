// The operation frame's helpers shared by the processing component's attachment tests: a framed
// operation and the picture it is checked on.
#pragma once

#include <cstdint>

#include "core/pxxBitmaps.h"
#include "proc/pixoranproc.h"

// A framed operation: inverts the bytes of the work rectangle of a px24RGB picture.
inline void FramedInvert(TPixoranProc& P, bool UseSelection = true) {
  int32_t x1, y1, x2, y2;
  TPXBitmap* work = nullptr;
  TPXMask* mask = nullptr;
  if (!P.BeginOperation({px24RGB}, x1, y1, x2, y2, "Invert", work, mask, 77, UseSelection)) return;
  for (int32_t y = y1; y < y2; ++y) {
    uint8_t* row = work->Scanline(y);
    for (int32_t i = x1 * 3; i < x2 * 3; ++i) row[i] = static_cast<uint8_t>(~row[i]);
  }
  P.EndOperation(work, mask);
  P.DoFinishWork();
}

// Blue 10 x, green 10 y and red 7 in every pixel of a px24RGB picture.
inline void Paint(TPXBitmap* B) {
  for (int32_t y = 0; y < B->Height(); ++y)
    for (int32_t x = 0; x < B->Width(); ++x)
      B->SetPixel24(x, y, {static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 10), 7});
}

// The pixel holds what Paint put there, inverted.
inline bool Inverted(TPXBitmap* B, int32_t X, int32_t Y) {
  const TRGB c = B->GetPixelRGB(X, Y);
  return c.b == static_cast<uint8_t>(~(X * 10)) && c.g == static_cast<uint8_t>(~(Y * 10)) && c.r == 248;
}
