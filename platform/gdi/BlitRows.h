// Direct rows of a plain copy of 24-bit pixels, for drawing code that composes a picture and puts
// it on a window in one pass over memory instead of composing it and blitting it afterwards.
#pragma once

#include <cstdint>

#include "platform/gdi/WinGdi.h"

// The first rows and the byte steps between rows (negative for bottom-up storage) of both sides.
struct TBlitRows {
  uint8_t* Dst = nullptr;
  intptr_t DstStride = 0;
  const uint8_t* Src = nullptr;
  intptr_t SrcStride = 0;
};

// True where BitBlt(Dst, X, Y, W, H, Src, XSrc, YSrc, SRCCOPY) would copy W x H pixels of a 24-bit
// colour surface unchanged onto a 24-bit or 32-bit colour surface (another one), every pixel
// inside both surfaces and inside Dst's clip, with no mapping but an offset; Rows then gives the
// top-left pixel of the area on each side. Such a blit stores each source pixel's three bytes,
// followed by a 0 on 32 bits, so the caller may write those bytes itself. False (Rows unchanged)
// otherwise.
bool GetBlitRows(HDC Dst, int32_t X, int32_t Y, int32_t W, int32_t H, HDC Src, int32_t XSrc, int32_t YSrc,
                 TBlitRows& Rows);
