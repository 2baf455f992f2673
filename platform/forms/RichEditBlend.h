// Putting the rich edit's drawing onto a 32-bit surface.
#pragma once

#include <cstdint>

// Premultiplied 0xAARRGGBB pixels of Src (no channel above the alpha) over the 0x00RRGGBB pixels of Dst: each channel becomes
// s + (d * (255 - a) + 127) / 255 and the top byte 0; pixels whose alpha is 0 leave Dst as it is.
// Src is left transparent (all 0), ready for the next drawing.
void BlendPremultipliedSpan(uint32_t* Src, uint32_t* Dst, int32_t Count);
