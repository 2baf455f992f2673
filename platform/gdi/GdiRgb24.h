// Rows of 24-bit pixels (B, G, R) to 32-bit ones and back, the widest the processor allows.
#pragma once

#include <cstdint>

// n pixels to 32-bit values Alpha:R:G:B (bytes B, G, R, Alpha).
void WidenRgb24(const uint8_t* s, uint8_t* d, int32_t n, uint8_t Alpha = 0);
// n 32-bit pixels to 24 bits, their fourth bytes dropped; nothing past the n pixels is written.
void NarrowRgb32(const uint8_t* s, uint8_t* d, int32_t n);
