// Colour kernels shared by the bitmap core and the processing engine: rows as 24-bit pixels,
// the average colour, the luminance histogram and the conversions to black and white (ordered
// dither and threshold).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/hypxdefs.h"

class TPXBitmap;
struct TPXGreyWeights;

// Row Row of Bitmap as Width 24-bit pixels. px1g, px8p, px8g and px16g are written into Buffer
// (3 x Width bytes; grey rows honour the bitmap's display range) and Buffer is returned; a
// px24RGB bitmap returns its own row (also copied into Buffer when CopyNative); any other
// format returns Buffer unchanged.
uint8_t* GetRowRGB24(TPXBitmap* Bitmap, int32_t Row, uint8_t* Buffer, bool CopyNative);

// The average colour: per row the channel sums divided by the width, summed, divided by the
// height. 0, 0, 0 for an empty bitmap.
void GetAverageRGB(TPXBitmap* Bitmap, int32_t& Red, int32_t& Green, int32_t& Blue);

using TPXHistogram = std::array<int32_t, 256>;
// Counts the grey level of every pixel (px1g: bins 0 and 1 only).
void ComputeLuminanceHistogram(TPXBitmap* Bitmap, TPXHistogram& Histogram);

// Dest (px1g, Source's size) gets a set bit where the grey level is at least Threshold:
// -1 the grey of the average colour, -2 the maximum-entropy threshold, else the value itself.
// A px1g Source is copied. Progress after each row.
void ConvertToBWThreshold(TPXBitmap* Source, TPXBitmap* Dest, int32_t Threshold, TPXProgressRecord& Progress);

// Row Y of the ordered dither: W three-byte pixels of Rgb to W bits of Bits (highest bit
// first): set where the pixel's level (64 for near-white, else its grey by Weights div 4)
// exceeds the 8 x 8 matrix at (x mod 8, Y mod 8).
void OrderedDitherRow(const uint8_t* Rgb, uint8_t* Bits, int32_t W, int32_t Y, const TPXGreyWeights& Weights);
// A 1-bit picture of that size with every byte clear (raises EOutOfMemory): the row converters
// leave the bits past the width in a row's last byte, and the row's padding, as they find them,
// and those reach saved files.
std::unique_ptr<TPXBitmap> NewMono(int32_t Width, int32_t Height);
// px24RGB only: ordered dither to px1g in place (the alpha channel stays).
void ConvertBitmapToMonochrome(TPXBitmap* Bitmap, TPXProgressRecord& Progress);
// px24RGB only: threshold to px1g in place (the alpha channel stays).
void ConvertToBWThresholdInPlace(TPXBitmap* Bitmap, int32_t Threshold, TPXProgressRecord& Progress);
