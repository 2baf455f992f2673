// Grey levels of 24-bit rows in vector form: a row's grey bytes, grey bytes spread back to three
// channels, and the ordered dither. Each takes whole steps of 32 or 64 pixels with AVX-512 where
// the processor (and the grey weights) allow it and leaves the rest to its scalar twin.
#pragma once

#include <cstdint>

struct TPXGreyWeights;

// Grey[x] := Weights.Grey of the x-th of the W three-byte pixels at Rgb.
void GreyRowTo8(const uint8_t* Rgb, uint8_t* Grey, int32_t W, const TPXGreyWeights& Weights);
void GreyRowTo8Scalar(const uint8_t* Rgb, uint8_t* Grey, int32_t W, const TPXGreyWeights& Weights);

// The W bytes at Grey as W three-byte pixels at Rgb, every channel the byte.
void Grey8To24(const uint8_t* Grey, uint8_t* Rgb, int32_t W);
void Grey8To24Scalar(const uint8_t* Grey, uint8_t* Rgb, int32_t W);

// Row Y of the ordered dither, the same bits as OrderedDitherRow (core/pxkernels_mono.h), its
// scalar twin.
void OrderedDitherRowFast(const uint8_t* Rgb, uint8_t* Bits, int32_t W, int32_t Y, const TPXGreyWeights& Weights);
