// Composing one layer into another's own picture without new pixel memory.
#pragma once

class TPXLayer;
struct TPXBlendLayerOptions;

// Composes B over A (and Mask over B) into A's own picture in place, as BlendLayerPair(A, B,
// A's picture, Options) would, when that needs no new pixel memory: A is an image layer whose
// px24RGB picture has A's box and holds the result's box. A picture without alpha channel gets
// one first (opaque, which shows the same). Returns False, with nothing changed, otherwise.
bool BlendLayerPairInPlace(TPXLayer* A, TPXLayer* B, const TPXBlendLayerOptions& Options);
