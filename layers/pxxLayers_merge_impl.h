// The layer blend's row kernel over an opaque base, shared with its tests; not part of the
// library's interface.
#pragma once

#include <cstddef>
#include <cstdint>

// The instruction sets the kernel is written for; the portable code runs everywhere and gives
// the same bytes as the others.
enum class TBlendOverSet : uint8_t { Portable, Sse2, Ssse3, Avx2 };

// True when this processor runs Set's code.
bool BlendOverSetAvailable(TBlendOverSet Set);

// C over an opaque A with B's weight W per pixel, N 3-byte pixels, with Set's code (which must be
// available): Out = Round((C x W + A x (255 - W)) / 255) per channel. Out may be A itself;
// otherwise no two of the rows overlap.
void BlendOverOpaqueWith(TBlendOverSet Set, const uint8_t* C, const uint8_t* A, const uint8_t* W, uint8_t* Out,
                         size_t N);
