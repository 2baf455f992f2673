// Composing one layer into another's own picture without new pixel memory.
#pragma once

#include <span>

class TPXLayer;
struct TPXBlendLayerOptions;

// Composes B over A (and Mask over B) into A's own picture in place, as BlendLayerPair(A, B,
// A's picture, Options) would, when that needs no new pixel memory: A is an image layer whose
// px24RGB picture has A's box and holds the result's box. A picture without alpha channel gets
// one first (opaque, which shows the same). Returns False, with nothing changed, otherwise.
bool BlendLayerPairInPlace(TPXLayer* A, TPXLayer* B, const TPXBlendLayerOptions& Options);

// Composes Uppers over A in turn, bottom first, into A's own picture in one pass over its rows:
// the same bytes as BlendLayerPairInPlace(A, Uppers[0]) followed by BlendLayerPair(A, Uppers[k],
// A's picture) for the others, each step rounded to bytes as that step rounds. Only for a plain
// stack: visible image layers whose px24RGB pictures have A's box and place and need nothing
// prepared (no stretch, border, feathering or shadow), full opacity, the normal operation, and
// no mask in Options. Returns False, with nothing changed, otherwise.
bool BlendLayerStackInPlace(TPXLayer* A, std::span<TPXLayer* const> Uppers, const TPXBlendLayerOptions& Options);

// Whether the blends may use the processor's vector units beyond the baseline (AVX-512): true
// by default; false keeps them to the portable code, which gives the same bytes (the tests
// compare both).
void SetBlendVectorUnits(bool Use);
