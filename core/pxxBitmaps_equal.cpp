/*
 * Checks cheap properties before pixel bytes, and runs the same row comparison over the colour
 * bitmap and then over its alpha channel.
 */
#include "core/pxxBitmaps_equal.h"

#include <cstring>

#include "core/pxxBitmaps.h"

namespace {

bool RowsEqual(TPXBitmap* A, TPXBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height() || A->PixelFormat() != B->PixelFormat()) return false;
  // Rounded up to whole bytes: 10 pixels of 1 bit give 17 / 8 = 2.
  const int64_t bytes = (static_cast<int64_t>(A->Width()) * A->BitCount() + 7) / 8;
  for (int32_t y = 0; y < A->Height(); ++y)
    if (std::memcmp(A->Scanline(y), B->Scanline(y), static_cast<size_t>(bytes)) != 0) return false;
  return true;
}

}  // namespace

bool BitmapsEqual(TPXBitmap* A, TPXBitmap* B) {
  if (!A || !B) return A == B;
  if (A == B) return true;
  if (A->HasAlphaChannel() != B->HasAlphaChannel()) return false;
  if (!RowsEqual(A, B)) return false;
  return !A->HasAlphaChannel() || RowsEqual(A->GetAlphaChannel(), B->GetAlphaChannel());
}
