// Packed device-independent bitmaps: built in global memory from a TPXBitmap (printing, the
// clipboard, annotations), the gamma curve applied to one, packed DIBs read into bitmaps, and the
// run-length rows that BMP files and packed DIBs share.
//
// Layout: a 40-byte header, a colour table (2 entries for 1 bit, 256 for 8 bits, none for 24
// bits), then the rows bottom-up, each padded to 32 bits; the block has 4 spare bytes.
//
// Where the members are defined:
//   pxkernels_dib.cpp         packed DIBs from bitmaps, and their gamma curve
//   pxkernels_dib_import.cpp  packed DIBs and video frame layouts into bitmaps
//   pxkernels_dib_rle.cpp     the run-length rows (RLE8, RLE4) the BMP codec and the DIB import
//                             share
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "core/hypxdefs.h"
#include "platform/gdi/Clipbrd.h"

class TPXBitmap;
class TPXDibbitmap;

// The rectangle X1..X2-1, Y1..Y2-1 of Bitmap (X2 or Y2 of 0: the width or height) as a packed
// DIB: px1g as 1 bit, px8g and px8p as 8 bits, px24RGB as 24 bits, other formats converted to 24
// bits. DpiX and DpiY go into the header as pixels per metre. nullptr when the rectangle does not
// lie inside the bitmap or the memory cannot be had; the caller frees the block.
HGLOBAL _CopyBitmaptoDIBEx(TPXBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t DpiX,
                           int32_t DpiY);

// Every byte of an uncompressed 24-bit packed DIB through the gamma curve of Gamma (rounded to
// the nearest, halves to even); other DIBs, blocks too small for their rows and a Gamma of 0 or
// less are left unchanged.
void ApplyGammaToDIB(HGLOBAL DIB, double Gamma);

// --- packed DIBs into bitmaps (pxkernels_dib_import.cpp) ------------------------------------
// Header is a packed DIB (a BITMAPINFOHEADER of 40 bytes or more, the colour masks or table,
// then the rows): with HeaderIsPointer a pointer to Length bytes, else a global memory handle
// whose own size bounds it (Length is then not used). Bits, when not empty, holds the rows
// instead. Accepted: 1, 4 and 8 bits uncompressed, RLE8 and RLE4, 16 and 32 bits uncompressed or
// with bit fields, 24 bits uncompressed, each bottom-up or top-down (negative height); and the
// video layouts "IYU1", "IYU2", "UYVY", "UYNV", "cyuv", "YUY2", "YUNV", "YVYU", "Y41P",
// "Y211", "CLJR", "YVU9", "YV12", "I420" and "IYUV" by their compression code. Anything whose
// header, table, masks or rows do not fit the block, or that is none of these, is refused.

// Bitmap becomes the picture: px1g for 1-bit DIBs (set bits white: a table starting with white
// flips every bit), px24RGB otherwise. Palette indices past a shorter table read black; 16-bit
// channels are widened by shifting (7FFFh gives 248, 248, 248); the fourth byte of 32-bit pixels
// is dropped; "YUY2" and "YUNV" use the integer BT.601 conversion, the other video layouts the
// floating-point one. Positive pixels-per-metre values set the resolution of the bitmap's I/O
// parameters when it has any (2835 gives 72 dpi). Answers biBitCount; a refused block answers 0
// and leaves Bitmap empty.
int32_t CopyDIBToBitmap(const void* Header, TPXBitmap* Bitmap, std::span<const uint8_t> Bits, bool HeaderIsPointer,
                        size_t Length);

// Dest's DIB section becomes the DIB's size, 1 bit for 1-bit DIBs and 24 bits for every other,
// and receives its pixels as CopyDIBToBitmap converts them. Answers the DIB's bit count; a
// refused block answers 0 and leaves Dest unallocated.
int32_t CopyDIBToDibBitmap(const void* DIB, TPXDibbitmap* Dest, std::span<const uint8_t> Bits, bool DIBIsPointer,
                           size_t Length);

// --- run-length rows (pxkernels_dib_rle.cpp) -------------------------------------------------

// RLE4 (Rle4) or RLE8 data into Bitmap, allocated at the picture's size: indices as such
// (Indices) or as their colours in Palette (indices past it read black). Pixels a run puts past
// the end of its row are dropped and moves are cut at the picture's edge; Strict refuses runs
// and moves past the row's padded width (writers code the padding pixels too) or the last row,
// and data that goes on past the last row other than with end of bitmap. RowEnded (may be empty)
// hears the count of rows ended after each end of line and stops the decoding by answering
// false. Ends at the end of bitmap, a move past the last row or a stop; answers false when the
// data ran out before either (a file cut short) or, with Strict, on a refused code.
bool DecodeRle(std::span<const uint8_t> Data, bool Rle4, TPXBitmap* Bitmap, std::span<const TRGB> Palette,
               bool Indices, bool TopDown, const std::function<bool(int64_t)>& RowEnded, bool Strict = false);

// Run-length data (RLE4 with Rle4, else RLE8) of a packed DIB into a px24RGB Bitmap already
// allocated at the picture's size, indices looked up in Palette (indices past it read black);
// pixels the data skips are black. Strictly: a run or move past its row's end or the picture's
// last row, data running out before the picture ends, or anything but end of bitmap after the
// last row answers false.
bool DecodeBmpRunLength(std::span<const uint8_t> Data, bool Rle4, TPXBitmap* Bitmap, std::span<const TRGB> Palette,
                        bool TopDown);

// One "YUY2" row (Y0 U Y1 V for each pair of pixels) of W pixels as three-byte pixels (blue,
// green, red) by the integer BT.601 formulas of the DIB import: 16 pixels a step with AVX-512
// where the processor has it, the rest by the scalar twin.
void Yuy2RowTo24(const uint8_t* Src, uint8_t* Dest, int32_t W);
void Yuy2RowTo24Scalar(const uint8_t* Src, uint8_t* Dest, int32_t W);

// One row of planar 4:2:0 video (I420, YV12) of W pixels as three-byte pixels by the BT.601
// formulas of YCbCrToRGB601: pixel x takes Y[x], U[x / 2] and V[x / 2]. 16 pixels a step with
// AVX-512 where the processor has it, the rest by the scalar twin.
void Yuv420RowTo24(const uint8_t* Y, const uint8_t* U, const uint8_t* V, uint8_t* Dest, int32_t W);
void Yuv420RowTo24Scalar(const uint8_t* Y, const uint8_t* U, const uint8_t* V, uint8_t* Dest, int32_t W);
