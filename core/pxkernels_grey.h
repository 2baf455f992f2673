// Grey levels of 24-bit rows in vector form: a row's grey bytes, grey bytes spread back to three
// channels, palette indexes looked up into three channels, and the ordered dither. Each takes
// whole steps of 32 or 64 pixels with AVX-512 where the processor (and the grey weights) allow it
// and leaves the rest to its scalar twin.
#pragma once

#include <cstdint>

struct TPXGreyWeights;
struct TRGB;

// Grey[x] := Weights.Grey of the x-th of the W three-byte pixels at Rgb.
void GreyRowTo8(const uint8_t* Rgb, uint8_t* Grey, int32_t W, const TPXGreyWeights& Weights);
void GreyRowTo8Scalar(const uint8_t* Rgb, uint8_t* Grey, int32_t W, const TPXGreyWeights& Weights);

// The W bytes at Grey as W three-byte pixels at Rgb, every channel the byte.
void Grey8To24(const uint8_t* Grey, uint8_t* Rgb, int32_t W);
void Grey8To24Scalar(const uint8_t* Grey, uint8_t* Rgb, int32_t W);

// A palette of 256 colours split into its blue, green and red bytes, made once for many rows.
struct TPXPalettePlanes {
  alignas(64) uint8_t Blue[256];
  alignas(64) uint8_t Green[256];
  alignas(64) uint8_t Red[256];
  uint32_t Packed[256];  // blue | green << 8 | red << 16
  // Palette holds 256 entries.
  explicit TPXPalettePlanes(const TRGB* Palette);
};

// The W palette indexes at Index as W three-byte pixels (blue, green, red) at Rgb. Stream: the
// rows go to a picture far larger than the caches, and the vector form stores them past the
// caches (non-temporal stores).
void Palette8To24(const uint8_t* Index, uint8_t* Rgb, int32_t W, const TPXPalettePlanes& Palette,
                  bool Stream = false);
// True where Palette8To24 takes 64 pixels a step (AVX-512 with byte permutes); elsewhere it is
// its scalar twin, and callers with a faster form of their own may prefer that.
bool Palette8To24IsVector();
void Palette8To24Scalar(const uint8_t* Index, uint8_t* Rgb, int32_t W, const TPXPalettePlanes& Palette);

// Row Y of the ordered dither, the same bits as OrderedDitherRow (core/pxkernels_mono.h), its
// scalar twin.
void OrderedDitherRowFast(const uint8_t* Rgb, uint8_t* Bits, int32_t W, int32_t Y, const TPXGreyWeights& Weights);
