/*
 * Brings a picture into the pixel format a writer needs, converting a copy so that the caller's
 * bitmap keeps its format.
 */
#include "codecs/pxcodecs_impl.h"

#include "core/pxxBitmaps.h"
#include "proc/pixoranproc_reduce.h"

namespace pxcodecs_detail {

TPXBitmap* WriterSource(TPXBitmap* Bitmap, bool OneBit, std::unique_ptr<TPXBitmap>& Copy, TRGB (&Colors)[2]) {
  Copy.reset();
  Colors[0] = TRGB{0, 0, 0};
  Colors[1] = TRGB{255, 255, 255};
  const TPXPixelFormat f = Bitmap->PixelFormat();
  if (OneBit && f != px1g) {
    if (f == px24RGB) Copy = ConvertBiColorTo1Bit(Bitmap, Colors[0], Colors[1]);
    if (!Copy) {
      // Black and white are set again so that nothing a failed two-colour attempt left in Colors
      // reaches the caller.
      Colors[0] = TRGB{0, 0, 0};
      Colors[1] = TRGB{255, 255, 255};
      Copy = TPXBitmap::CreateCopy(Bitmap);
      Copy->SetPixelFormat(px1g);
    }
  } else if (!OneBit && f != px24RGB) {
    Copy = TPXBitmap::CreateCopy(Bitmap);
    Copy->SetPixelFormat(px24RGB);
  }
  // The result borrows from Copy or Bitmap, so Copy must outlive its use.
  TPXBitmap* src = Copy ? Copy.get() : Bitmap;
  if (src->PixelFormat() != (OneBit ? px1g : px24RGB) || src->Width() != Bitmap->Width() ||
      src->Height() != Bitmap->Height())
    return nullptr;
  return src;
}

}  // namespace pxcodecs_detail
