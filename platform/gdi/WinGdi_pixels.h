// Many single pixels in one call, for callers that set thousands of them (outlines), and direct
// access to the 32-bit rows of a device context for callers that write whole rows themselves
// (gradients).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/WinGdi.h"

// Sets place i of Places (logical coordinates) to Colors[Which[i]] (Which[i] is 0 or 1), exactly
// as SetPixelV(DC, Places[i].X, Places[i].Y, ...) would one call at a time: places outside the
// clip are left as they are.
void SetPixelsV(HDC DC, const TPoint* Places, const uint8_t* Which, size_t Count, const COLORREF Colors[2]);

// The 32-bit pixels under the logical rectangle r, for code that writes whole rows itself: the
// address of r's top-left pixel and the distance from a row to the next in pixels (negative for
// bottom-up storage), when dc maps r by a plain translation onto a 32-bit surface and r lies
// wholly inside the clip. False otherwise; the caller then draws through the device context. A
// pixel is B, G, R and a 0 byte, as the fills write it.
bool GetDirectPixels32(HDC DC, const TRect& R, uint32_t*& TopLeft, ptrdiff_t& RowStep);
// N pixels of value V from D: the fill the pixel core paints 32-bit runs with.
void FillPixels32(uint32_t* D, int32_t N, uint32_t V);
