// Many single pixels in one call, for callers that set thousands of them (outlines).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/WinGdi.h"

// Sets place i of Places (logical coordinates) to Colors[Which[i]] (Which[i] is 0 or 1), exactly
// as SetPixelV(DC, Places[i].X, Places[i].Y, ...) would one call at a time: places outside the
// clip are left as they are.
void SetPixelsV(HDC DC, const TPoint* Places, const uint8_t* Which, size_t Count, const COLORREF Colors[2]);
