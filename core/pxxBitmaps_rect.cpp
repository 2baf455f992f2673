// TPXBitmap: rectangle copies into another bitmap and the import of platform bitmaps.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/pxkernels_bits.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_clip.h"

// Moves pixels into bitmaps in two ways: a rectangle of one TPXBitmap into another, and a whole
// platform TBitmap into this one. Rectangle copies pass through CopyRectToEx, which handles the
// alpha channel first by calling itself on the two alpha bitmaps, then clips and picks a copy loop
// by the pair of pixel formats. CopyFromTBitmap either keeps the pixels in a platform bitmap and
// derives the header fields from it, or allocates storage, loads a palette where needed and
// converts row by row.
void TPXBitmap::CopyRectTo(TPXBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY, int32_t Width,
                           int32_t Height, bool CopyAlpha) {
  CopyRectToEx(Dest, SrcX, SrcY, DestX, DestY, Width, Height, CopyAlpha, false);
}

void TPXBitmap::CopyRectToEx(TPXBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY,
                             int32_t Width, int32_t Height, bool CopyAlpha, bool Elliptical) {
  if (!Dest) return;
  if (CopyAlpha) {
    TPXBitmap* srcAlpha = PeekAlphaChannel();
    TPXBitmap* destAlpha = srcAlpha ? Dest->GetAlphaChannel() : nullptr;
    if (srcAlpha && destAlpha) {
      // Both marks are read before the copy changes destAlpha. The result counts as full only when
      // both channels were full: a full source copied over part of a channel that is not full says
      // nothing about the rest.
      const bool full = destAlpha->Full() && srcAlpha->Full();
      // The coordinates go in unclipped because the inner call clips them itself; CopyAlpha is
      // false there, so the recursion ends after one level.
      srcAlpha->CopyRectToEx(destAlpha, SrcX, SrcY, DestX, DestY, Width, Height, false, Elliptical);
      destAlpha->SetFull(full);
    }
  }

  // Clip against both bitmaps. A negative origin on either side moves both origins and shrinks
  // the size, so the pixels keep their places; nothing is written outside either bitmap.
  const int32_t sw = GetWidth(), sh = GetHeight();
  const int32_t dw = Dest->Width(), dh = Dest->Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || IsEmpty() || Dest->IsEmpty()) return;
  ClipCopySpan(SrcX, DestX, Width, sw, dw);
  ClipCopySpan(SrcY, DestY, Height, sh, dh);
  if (Width <= 0 || Height <= 0) return;

  const TPXPixelFormat sf = PixelFormat(), df = Dest->PixelFormat();
  // Within one bitmap, a copy downwards goes from the last row up so no row is read after
  // being overwritten.
  const bool downward = Dest == this && DestY > SrcY;
  if (FOnVirtualPixel && sf == px24RGB && df == px24RGB) {  // the callback writes 24-bit pixels
    for (int32_t i = 0; i < Height; ++i) {
      uint8_t* d = Dest->Scanline(DestY + i) + static_cast<int64_t>(DestX) * 3;
      for (int32_t x = 0; x < Width; ++x, d += 3) FOnVirtualPixel(this, SrcX + x, SrcY + i, d);
    }
  } else if (sf == px1g && df == px1g) {
    // The row length is 64-bit while the limit is an int32_t, so it is capped before the cast.
    const int32_t limit = static_cast<int32_t>(std::min<int64_t>(RowLen(), INT32_MAX));
    for (int32_t n = 0; n < Height; ++n) {
      const int32_t i = downward ? Height - 1 - n : n;
      CopyBits(Dest->Scanline(DestY + i), Scanline(SrcY + i), DestX, SrcX, Width, limit);
    }
  } else if (sf == px1g && df == px24RGB) {
    // The formats differ, so Dest cannot be this bitmap and the rows may go in plain top-down
    // order.
    for (int32_t i = 0; i < Height; ++i) {
      const uint8_t* s = ConstScanline(SrcY + i);
      uint8_t* d = Dest->Scanline(DestY + i) + static_cast<int64_t>(DestX) * 3;
      for (int32_t x = 0; x < Width; ++x, d += 3) d[0] = d[1] = d[2] = GetPixelBit(s, SrcX + x) ? 255 : 0;
    }
  } else if (sf == df && sf != pxNoFormat) {
    // px1g pairs were taken above, so a pixel is a whole number of bytes here. Different formats
    // that reach this point copy nothing, which is why CommitToParent converts before it copies.
    const int64_t bpp = BitCount() / 8;
    for (int32_t n = 0; n < Height; ++n) {
      const int32_t i = downward ? Height - 1 - n : n;
      int32_t start = 0, count = Width;
      if (Elliptical) {
        count = EllipseRowHalfWidth(Width, Height, i);
        // count is used as the full width of the row's span, centred in the rectangle. With Width
        // 10 and count 5, start is 2 and columns 2 to 6 are copied: an odd spare column falls on
        // the right.
        start = (Width - count) / 2;
        if (count <= 0) continue;
      }
      const auto* s = static_cast<const uint8_t*>(GetPixelAddress(SrcY + i, SrcX + start, count));
      auto* d = static_cast<uint8_t*>(Dest->GetPixelAddress(DestY + i, DestX + start, count));
      // Row order protects overlapping rows, but a copy within one row can still overlap itself,
      // hence memmove. A row without an address on either side is skipped.
      if (s && d) std::memmove(d, s, static_cast<size_t>(count * bpp));
    }
  }
  Dest->DoChange();
}

namespace {

// Whether a 1-bit platform bitmap's colour table is plain black and white.
bool IsMonochromeTable(TBitmap* Bitmap) {
  const std::vector<TRGBQuad> t = Bitmap->ColorTable();
  // A table with fewer than two entries counts as plain. The order matters too: white first and
  // black second gives false, so the bitmap is imported with its palette and keeps its colours.
  if (t.size() < 2) return true;
  return t[0].rgbRed == 0 && t[0].rgbGreen == 0 && t[0].rgbBlue == 0 && t[1].rgbRed == 255 &&
         t[1].rgbGreen == 255 && t[1].rgbBlue == 255;
}

}  // namespace

void TPXBitmap::CopyFromTBitmap(TBitmap* Bitmap) {
  if (!Bitmap) {
    DoChange();
    return;
  }
  const TPixelFormat pf = Bitmap->PixelFormat();
  if (pf == pfCustom) {
    DoChange();
    return;
  }
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();

  if (FLocation == pxTBitmap) {
    if (!FVclBitmap) {
      FOwnedVclBitmap = std::make_unique<TBitmap>();
      FVclBitmap = FOwnedVclBitmap.get();
      FExternalTBitmap = 0;
    }
    // Other depths are brought to 24 bits in a copy; the caller's bitmap stays as it is.
    std::unique_ptr<TBitmap> copy;
    TBitmap* src = Bitmap;
    // pfDevice is covered here as well, so the separate pfDevice step further down serves only the
    // other storage locations.
    if (pf != pf1bit && pf != pf24bit && pf != pf32bit) {
      copy = CloneTBitmap(Bitmap);
      copy->SetPixelFormat(pf24bit);
      src = copy.get();
    }
    if (src != FVclBitmap) CopyTBitmapPixels(src, FVclBitmap);
    // The copy may have changed the platform bitmap's size, depth and rows, so the fields are
    // derived again from the result, and FRowLen and the row pointers follow from them. The cached
    // canvas is dropped; GetPXCanvas makes a new one on demand.
    FWidth = FVclBitmap->Width();
    FHeight = FVclBitmap->Height();
    const TPixelFormat own = FVclBitmap->PixelFormat();
    FPixelFormat = own == pf1bit ? px1g : (own == pf32bit ? px32RGB : px24RGB);
    FBitCount = PixelFormatBits(FPixelFormat);
    FChannelCount = PixelFormatChannels(FPixelFormat);
    FRowLen = RowByteLength(FWidth, FBitCount, FRowAlignment);
    FPXCanvas.reset();
    BuildRowPointers();
    MarkAlphaChanged();
    DoChange();
    return;
  }

  if (pf == pfDevice) {
    // The copy is pf24bit, so the second call goes straight to the conversion below.
    auto copy = CloneTBitmap(Bitmap);
    copy->SetPixelFormat(pf24bit);
    CopyFromTBitmap(copy.get());
    return;
  }

  TPXPixelFormat target = px24RGB;
  bool mono = false;
  switch (pf) {
    case pf1bit:
      mono = IsMonochromeTable(Bitmap);
      // A 1-bit picture with other colours becomes px8p with a two-entry palette, since px1g would
      // lose them.
      target = mono ? px1g : px8p;
      break;
    case pf4bit:
    case pf8bit: target = px8p; break;
    case pf32bit: target = px32RGB; break;
    default: target = px24RGB; break;
  }
  if (!Allocate(w, h, target)) {
    DoChange();
    return;
  }
  if (pf == pf1bit && !mono) LoadPaletteFromTBitmap(Bitmap, 2);
  if (pf == pf4bit) LoadPaletteFromTBitmap(Bitmap, 16);
  if (pf == pf8bit) LoadPaletteFromTBitmap(Bitmap, 256);

  const int64_t srcLen = GraphicRowByteLength(w, pf);
  // The two sides may pad their rows differently, so plain copies take the shorter length. Five
  // 24-bit pixels need 15 bytes: a row aligned to 8 bits has just those, one aligned to 32 bits
  // has 16.
  const int64_t n = std::min(FRowLen, srcLen);
  for (int32_t y = 0; y < h; ++y) {
    const auto* s = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
    uint8_t* d = Scanline(y);
    switch (pf) {
      case pf1bit:
        if (mono) std::memcpy(d, s, static_cast<size_t>(n));
        else
          for (int32_t x = 0; x < w; ++x) d[x] = GetPixelBit(s, x) ? 1 : 0;
        break;
      case pf4bit:
        // The left pixel of each pair sits in the high four bits: a byte 0x3A gives index 3, then
        // index 10.
        for (int32_t x = 0; x < w; ++x) d[x] = (x & 1) ? (s[x / 2] & 0x0F) : (s[x / 2] >> 4);
        break;
      case pf15bit:
      case pf16bit:
        for (int32_t x = 0; x < w; ++x) {
          const uint16_t v = static_cast<uint16_t>(s[2 * x] | (s[2 * x + 1] << 8));
          uint8_t* p = d + 3 * static_cast<int64_t>(x);
          if (pf == pf15bit) {
            // Channels are shifted up with zero low bits, so 5-bit 31 becomes 248 and, in the
            // 16-bit layout, 6-bit green 63 becomes 252. Red goes to byte 2 and blue to byte 0.
            p[2] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
            p[1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
          } else {
            p[2] = static_cast<uint8_t>((v >> 11) << 3);
            p[1] = static_cast<uint8_t>(((v >> 5) & 63) << 2);
          }
          p[0] = static_cast<uint8_t>((v & 31) << 3);
        }
        break;
      default:
        std::memcpy(d, s, static_cast<size_t>(n));
        break;
    }
  }
  MarkAlphaChanged();
  DoChange();
}
