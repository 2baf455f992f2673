// The ordered dither's row in vector form: 32 pixels a step where the processor and the grey
// weights allow it, the rest (and everything else) by OrderedDitherRow, its scalar twin.
#pragma once

#include <cstdint>

struct TPXGreyWeights;

// Row Y of the ordered dither, the same bits as OrderedDitherRow (see core/pxkernels_mono.h).
void OrderedDitherRowFast(const uint8_t* Rgb, uint8_t* Bits, int32_t W, int32_t Y, const TPXGreyWeights& Weights);
