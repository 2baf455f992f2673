// Run-length coded rows of BMP files and packed DIBs (RLE8, RLE4): the decoder the BMP codec and
// the DIB import share.
#include <algorithm>
#include <cstring>

#include "core/pxkernels_dib.h"
#include "core/pxxBitmaps.h"

namespace {

// Writes one index (as such, or as its palette colour; indices past the palette read black) at
// column X of a row.
inline void PutIndex(uint8_t* Row, bool Indices, std::span<const TRGB> Palette, int64_t X, uint32_t Index) {
  if (Indices) Row[X] = static_cast<uint8_t>(Index);
  else reinterpret_cast<TRGB*>(Row)[X] = Index < Palette.size() ? Palette[Index] : TRGB{0, 0, 0};
}

}  // namespace

bool DecodeRle(std::span<const uint8_t> Data, bool Rle4, TPXBitmap* Bitmap, std::span<const TRGB> Palette,
               bool Indices, bool TopDown, const std::function<bool(int64_t)>& RowEnded, bool Strict) {
  const int64_t w = Bitmap->Width(), h = Bitmap->Height();
  // The row's width with its padding to 32 bits, in pixels, and the position the codes reached.
  const int64_t padded = (w * (Rle4 ? 4 : 8) + 31) / 32 * (Rle4 ? 8 : 4);
  int64_t reach = 0;
  const size_t n = Data.size();
  size_t p = 0;
  int64_t row = 0, col = 0;
  // The current row's pixels, looked up once per row.
  uint8_t* line = nullptr;
  int64_t lineRow = -1;
  auto rowPtr = [&] {
    if (lineRow != row) {
      line = Bitmap->Scanline(static_cast<int32_t>(TopDown ? row : h - 1 - row));
      lineRow = row;
    }
    return line;
  };
  auto put = [&](uint32_t index) {
    if (col < w) PutIndex(rowPtr(), Indices, Palette, col, index);
    col = std::min(col + 1, w);
  };
  while (row < h) {
    if (p + 1 >= n) return row == h - 1 && col >= w;  // the last row complete without its end
    const uint8_t a = Data[p], b = Data[p + 1];
    p += 2;
    if (a > 0) {
      if (Strict && a > padded - reach) return false;
      reach += a;
      // Only the pixels up to the row's end are written.
      const auto take = static_cast<int32_t>(std::min<int64_t>(a, w - col));
      for (int32_t i = 0; i < take; ++i) put(Rle4 ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
      continue;
    }
    if (b == 0) {  // end of line
      ++row;
      col = 0;
      reach = 0;
      if (RowEnded && !RowEnded(row)) return true;
      continue;
    }
    if (b == 1) return true;  // end of bitmap
    if (b == 2) {             // delta
      if (p + 1 >= n) return false;
      if (Strict && (Data[p] > w - reach || Data[p + 1] >= h - row)) return false;
      reach += Data[p];
      col = std::min<int64_t>(col + Data[p], w);
      row += Data[p + 1];
      p += 2;
      continue;
    }
    // Absolute run of b pixels, padded to a whole 16-bit word.
    if (Strict && b > padded - reach) return false;
    reach += b;
    const size_t bytes = Rle4 ? (size_t{b} + 1) / 2 : b;
    for (int32_t i = 0; i < b; ++i) {
      const size_t q = p + (Rle4 ? i / 2 : i);
      if (q >= n) return false;
      put(Rle4 ? ((i & 1) ? (Data[q] & 0x0F) : (Data[q] >> 4)) : Data[q]);
    }
    p += bytes + (bytes & 1);
  }
  // Every row ended: only an end of bitmap (or nothing) may follow.
  return !Strict || p + 1 >= n || (Data[p] == 0 && Data[p + 1] == 1);
}

bool DecodeBmpRunLength(std::span<const uint8_t> Data, bool Rle4, TPXBitmap* Bitmap, std::span<const TRGB> Palette,
                        bool TopDown) {
  if (!Bitmap || Bitmap->PixelFormat() != px24RGB || Bitmap->Width() < 1 || Bitmap->Height() < 1) return false;
  for (int32_t y = 0; y < Bitmap->Height(); ++y)
    std::memset(Bitmap->Scanline(y), 0, static_cast<size_t>(Bitmap->Width()) * 3);
  return DecodeRle(Data, Rle4, Bitmap, Palette.first(std::min<size_t>(Palette.size(), 256)), false, TopDown, {},
                   true);
}
