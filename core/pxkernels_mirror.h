// Row kernels of mirroring and fading: reversing copies of three-byte and one-byte pixels and
// the saturated subtraction of a constant or of a row of bytes. Each chooses its SIMD form by the
// processor's features; the Scalar twins are the reference the forms are compared with.
#pragma once

#include <cstdint>

// Dest's N three-byte pixels are Src's in reverse order. Dest and Src do not overlap.
void ReverseCopy24(uint8_t* Dest, const uint8_t* Src, int32_t N);
void ReverseCopy24Scalar(uint8_t* Dest, const uint8_t* Src, int32_t N);

// Dest's N bytes are Src's in reverse order. Dest and Src do not overlap.
void ReverseCopy8(uint8_t* Dest, const uint8_t* Src, int32_t N);
void ReverseCopy8Scalar(uint8_t* Dest, const uint8_t* Src, int32_t N);

// Dest[x] := max(Src[x] - K, 0) for N bytes (Dest may be Src); answers whether a result is below
// 255.
bool SubtractSaturated(uint8_t* Dest, const uint8_t* Src, uint8_t K, int32_t N);
bool SubtractSaturatedScalar(uint8_t* Dest, const uint8_t* Src, uint8_t K, int32_t N);

// Row[x] := max(Row[x] - K[x], 0) for N bytes; answers whether a result is below 255.
bool SubtractSaturatedRow(uint8_t* Row, const uint8_t* K, int32_t N);
bool SubtractSaturatedRowScalar(uint8_t* Row, const uint8_t* K, int32_t N);
