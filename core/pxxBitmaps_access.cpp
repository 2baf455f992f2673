// TPXBitmap: single-pixel access, fills and the palette.
//
// The single-pixel accessors do not check their coordinates (callers stay inside the bitmap);
// debug builds assert them.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "core/pxcolorspace.h"
#include "core/pxicc.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_access.h"
#include "core/pxxBitmaps_pixel.h"

namespace {

// Reads and writes single pixels, fills whole bitmaps or rectangles, and holds the palette. Each
// typed accessor assumes one pixel layout without checking it; GetPixelRGB and SetPixelRGB switch
// on PixelFormat() and hand most formats to the matching typed accessor. Fills turn the value into
// the bytes of one pixel and replicate them over the rows. Writes also maintain what is known
// about the bitmap being entirely at maximum: several pixel setters call MarkAlphaChanged for a
// value below it, while whole-bitmap fills set the answer directly with SetFull. The typed setters
// do not call DoChange themselves, whereas the fills and SetAlpha do.
bool IsWhite(const TRGB& c) { return c.r == 255 && c.g == 255 && c.b == 255; }

// Packs the colour as 0xRRGGBB first, so r=1, g=2, b=3 goes to the converter as 0x010203.
TRGB48 RGBTo48(const TRGB& c) {
  TRGB48 r;
  PackedRGBToRGB48(static_cast<uint32_t>(c.b | (c.g << 8) | (c.r << 16)), r);
  return r;
}

// Bytes of one pixel of format f for the fill value (n: the truncated value, v: the value).
std::vector<uint8_t> PixelBytes(TPXPixelFormat f, int64_t n, double v) {
  // For the colour formats the fill value is a TColor, so it is decoded once here; the grey and
  // float cases ignore rgb.
  const TRGB rgb = TColorToRGB(static_cast<TColor>(n));
  std::vector<uint8_t> b;
  auto put = [&b](const auto& x) {
    const auto* p = reinterpret_cast<const uint8_t*>(&x);
    // Copies the object's raw bytes, so the result is exactly as long as the pixel type. FillRect
    // advances by PixelFormatBits(f) / 8, and the two sizes have to agree.
    b.assign(p, p + sizeof x);
  };
  switch (f) {
    case px8p:
    case px8g: put(static_cast<uint8_t>(n)); break;
    case px16g: put(static_cast<uint16_t>(n)); break;
    case px24RGB: put(rgb); break;
    // Uses v rather than n, since truncation would turn a grey of 0.5 into 0.
    case px32f: put(static_cast<float>(v)); break;
    case pxCMYK: put(RgbToCmykPixel(rgb)); break;
    case pxRGB48: put(RGBTo48(rgb)); break;
    case pxCIELab: put(RGBToCIELab(rgb)); break;
    case px32RGB: put(TColorToPackedRGB(static_cast<TColor>(n))); break;
    default: break;
  }
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Typed accessors

#define PX_ASSERT_XY(X, Y) assert((X) >= 0 && (Y) >= 0 && (X) < FWidth && (Y) < FHeight)

// When FOnVirtualPixel is set, the value comes from that callback and the stored row is not read;
// v stays 0 if the callback leaves it alone. GetPixelRGB for the 8-bit formats and GetAlpha come
// through here, so they see virtual pixels too.
uint8_t TPXBitmap::GetPixel8(int32_t X, int32_t Y) {
  PX_ASSERT_XY(X, Y);
  if (FOnVirtualPixel) {
    uint8_t v = 0;
    FOnVirtualPixel(this, X, Y, &v);
    return v;
  }
  return *static_cast<const uint8_t*>(GetConstPixelAddress(Y, X, 1));
}

void TPXBitmap::SetPixel8(int32_t X, int32_t Y, uint8_t Value) {
  PX_ASSERT_XY(X, Y);
  Scanline(Y)[X] = Value;
  // Writing 255 cannot make a full plane less than full, so only other values are reported.
  if (Value != 255) MarkAlphaChanged();
}

uint16_t TPXBitmap::GetPixel16(int32_t X, int32_t Y) {
  PX_ASSERT_XY(X, Y);
  return PXLoad<uint16_t>(GetConstPixelAddress(Y, X, 1));
}

void TPXBitmap::SetPixel16(int32_t X, int32_t Y, uint16_t Value) {
  PX_ASSERT_XY(X, Y);
  // X is widened before the multiplication so that the byte offset is computed in 64 bits.
  PXStore(Scanline(Y) + 2 * static_cast<int64_t>(X), Value);
  if (Value != 65535) MarkAlphaChanged();
}

float TPXBitmap::GetPixel32f(int32_t X, int32_t Y) {
  PX_ASSERT_XY(X, Y);
  return PXLoad<float>(GetConstPixelAddress(Y, X, 1));
}

void TPXBitmap::SetPixel32f(int32_t X, int32_t Y, float Value) {
  PX_ASSERT_XY(X, Y);
  PXStore(Scanline(Y) + 4 * static_cast<int64_t>(X), Value);
  // The negated comparison also reports NaN, which a plain Value < 1.0f would let through.
  if (!(Value >= 1.0f)) MarkAlphaChanged();
}

TCMYK TPXBitmap::GetPixelCMYK(int32_t X, int32_t Y) {
  PX_ASSERT_XY(X, Y);
  return PXLoad<TCMYK>(GetConstPixelAddress(Y, X, 1));
}

void TPXBitmap::SetPixelCMYK(int32_t X, int32_t Y, const TCMYK& Value) {
  PX_ASSERT_XY(X, Y);
  PXStore(Scanline(Y) + 4 * static_cast<int64_t>(X), Value);
}

TCIELab TPXBitmap::GetPixelLab(int32_t X, int32_t Y) {
  PX_ASSERT_XY(X, Y);
  return PXLoad<TCIELab>(GetConstPixelAddress(Y, X, 1));
}

void TPXBitmap::SetPixelLab(int32_t X, int32_t Y, const TCIELab& Value) {
  PX_ASSERT_XY(X, Y);
  PXStore(Scanline(Y) + 3 * static_cast<int64_t>(X), Value);
}

uint32_t TPXBitmap::GetPixel32RGB(int32_t X, int32_t Y) {
  PX_ASSERT_XY(X, Y);
  return PXLoad<uint32_t>(GetConstPixelAddress(Y, X, 1));
}

void TPXBitmap::SetPixel32RGB(int32_t X, int32_t Y, uint32_t Value) {
  PX_ASSERT_XY(X, Y);
  PXStore(Scanline(Y) + 4 * static_cast<int64_t>(X), Value);
  // Only the three colour bytes count: 0x00FFFFFF is still white, whatever the top byte holds.
  if ((Value & 0xFFFFFF) != 0xFFFFFF) MarkAlphaChanged();
}

TRGB48 TPXBitmap::GetPixel48(int32_t X, int32_t Y) {
  PX_ASSERT_XY(X, Y);
  return PXLoad<TRGB48>(ConstScanline(Y) + 6 * static_cast<int64_t>(X));
}

void TPXBitmap::SetPixel48(int32_t X, int32_t Y, const TRGB48& Value) {
  PX_ASSERT_XY(X, Y);
  PXStore(Scanline(Y) + 6 * static_cast<int64_t>(X), Value);
  if (Value.r != 65535 || Value.g != 65535 || Value.b != 65535) MarkAlphaChanged();
}

void TPXBitmap::SetPixel24(int32_t X, int32_t Y, const TRGB& Color) {
  PX_ASSERT_XY(X, Y);
  PXStore(Scanline(Y) + 3 * static_cast<int64_t>(X), Color);
  if (!IsWhite(Color)) MarkAlphaChanged();
}

// The pointer comes from the writable Scanline. Writing through it bypasses the MarkAlphaChanged
// call that SetPixel24 makes for a non-white colour.
TRGB* TPXBitmap::GetPixelPtr24(int32_t X, int32_t Y) {
  PX_ASSERT_XY(X, Y);
  return reinterpret_cast<TRGB*>(Scanline(Y) + 3 * static_cast<int64_t>(X));
}

// ---------------------------------------------------------------------------------------------
// Format-independent accessors

TRGB TPXBitmap::GetPixelRGB(int32_t X, int32_t Y) {
  PX_ASSERT_XY(X, Y);
  switch (PixelFormat()) {
    case px1g: {
      const uint8_t v = GetPixelBit(static_cast<const uint8_t*>(GetConstPixelAddress(Y, X, 1)), X) ? 255 : 0;
      return {v, v, v};
    }
    case px8p: {
      TRGB c;
      GetPaletteColor(GetPixel8(X, Y), c);
      return c;
    }
    case px8g: {
      const uint8_t v = GetPixel8(X, Y);
      return {v, v, v};
    }
    case px16g: {
      // Keeps the high byte, so 0x80FF reads as 128.
      const auto v = static_cast<uint8_t>(GetPixel16(X, Y) >> 8);
      return {v, v, v};
    }
    case px24RGB: return PXLoad<TRGB>(GetConstPixelAddress(Y, X, 1));
    case px32f: {
      const uint8_t v = PXUnitToByte(GetPixel32f(X, Y));
      return {v, v, v};
    }
    case pxCMYK: return CmykToRgbPixel(GetPixelCMYK(X, Y));
    case pxRGB48: {
      const TRGB48 p = GetPixel48(X, Y);
      // TRGB is initialised blue first, hence b, g, r here.
      return {static_cast<uint8_t>(p.b >> 8), static_cast<uint8_t>(p.g >> 8), static_cast<uint8_t>(p.r >> 8)};
    }
    case pxCIELab: return CIELabToRGB(GetPixelLab(X, Y));
    // Loads just the first three bytes of the four-byte pixel, which drops the fourth.
    case px32RGB: return PXLoad<TRGB>(GetConstPixelAddress(Y, X, 1));
    default: return {};
  }
}

void TPXBitmap::SetPixelRGB(int32_t X, int32_t Y, uint32_t Color) {
  PX_ASSERT_XY(X, Y);
  // Color is 0xRRGGBB: the low byte goes into b, the first member of TRGB.
  const TRGB c{static_cast<uint8_t>(Color), static_cast<uint8_t>(Color >> 8), static_cast<uint8_t>(Color >> 16)};
  switch (PixelFormat()) {
    // Any non-zero component sets the bit, so even a very dark colour becomes 1.
    case px1g: SetPixelBit(Scanline(Y), X, (c.r | c.g | c.b) != 0); break;
    case px8g: SetPixel8(X, Y, TPXGreyWeights::FromSettings().Grey(c)); break;
    // Multiplying by 257 repeats the byte in both halves: 128 becomes 32896 (0x8080) and 255
    // becomes 65535. GetPixelRGB's shift by 8 then returns the same grey.
    case px16g: SetPixel16(X, Y, static_cast<uint16_t>(TPXGreyWeights::FromSettings().Grey(c) * 257)); break;
    case px24RGB: SetPixel24(X, Y, c); break;
    case px32f: SetPixel32f(X, Y, static_cast<float>(TPXGreyWeights::FromSettings().Grey(c) / 255.0L)); break;
    case pxCMYK: SetPixelCMYK(X, Y, RgbToCmykPixel(c)); break;
    case pxRGB48: SetPixel48(X, Y, RGBTo48(c)); break;
    case pxCIELab: SetPixelLab(X, Y, RGBToCIELab(c)); break;
    // The top byte of Color is discarded and the stored one is always 0xFF.
    case px32RGB: SetPixel32RGB(X, Y, (Color & 0xFFFFFF) | 0xFF000000u); break;
    default: break;  // px8p: a colour has no index here
  }
}

// An alpha plane answers from its own pixels. Any other bitmap asks its alpha channel, and without
// one each pixel counts as opaque (255).
uint8_t TPXBitmap::GetAlpha(int32_t X, int32_t Y) {
  TPXBitmap* a = FIsAlphaChannel ? this : GetAlphaChannel();
  return a ? a->GetPixel8(X, Y) : 255;
}

void TPXBitmap::SetAlpha(int32_t X, int32_t Y, uint8_t Value) {
  TPXBitmap* a = FIsAlphaChannel ? this : GetAlphaChannel();
  if (!a) return;
  a->SetPixel8(X, Y, Value);
  // SetPixel8 has reported the change on the plane it wrote; this reports it on the bitmap that
  // was called, which is a different object unless it is itself the alpha plane.
  if (Value != 255) MarkAlphaChanged();
  DoChange();
}

// ---------------------------------------------------------------------------------------------
// Fills

void TPXBitmap::Fill(double Value) {
  {
    // The inner block ends this scope before DoChange runs, so the write mode covers only the
    // filling and SetFull.
    TPXAccessModeScope mode(this, pxamWrite);
    const TPXPixelFormat f = PixelFormat();
    const int64_t n = Trunc(Value);
    const int32_t w = Width(), h = Height();
    const int64_t len = RowLen();
    if (f != pxNoFormat && w > 0 && h > 0 && len > 0) {
      std::vector<uint8_t> row;
      int fillByte = -1;
      if (f == px1g) fillByte = n != 0 ? 255 : 0;
      else if (f == px8p || f == px8g) fillByte = static_cast<uint8_t>(n);
      else {
        // One prepared row (the bytes after the last pixel 0) is copied into every row.
        const std::vector<uint8_t> px = PixelBytes(f, n, Value);
        // With three 3-byte pixels and a row length of 12, bytes 0 to 8 hold colour and bytes 9 to
        // 11 stay 0.
        row.assign(static_cast<size_t>(len), 0);
        for (int32_t x = 0; x < w; ++x) std::memcpy(row.data() + static_cast<size_t>(x) * px.size(), px.data(), px.size());
      }
      for (int32_t y = 0; y < h; ++y) {
        uint8_t* r = Scanline(y);
        if (!r) continue;
        if (fillByte >= 0) std::memset(r, fillByte, static_cast<size_t>(len));
        else std::memcpy(r, row.data(), row.size());
      }
    }
    const TRGB rgb = TColorToRGB(static_cast<TColor>(n));
    // Every pixel now has the same value, so fullness follows from that value without scanning the
    // rows.
    switch (f) {
      case px1g: SetFull(n != 0); break;
      case px8p:
      case px8g: SetFull(n == 255); break;
      case px16g: SetFull(n == 65535); break;
      case px32f: SetFull(Value == 1.0); break;
      case px24RGB:
      case pxCMYK:
      case pxRGB48:
      case pxCIELab:
      case px32RGB: SetFull(IsWhite(rgb)); break;
      default: break;
    }
  }
  DoChange();
}

// Both corners are inclusive and are clipped to the bitmap: X1 = -5 and X2 = 2 become 0 to 2, a
// count of 3. A rectangle that is empty, reversed or wholly outside returns without calling
// DoChange.
void TPXBitmap::FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Value) {
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, Width() - 1);
  Y2 = std::min(Y2, Height() - 1);
  if (X1 > X2 || Y1 > Y2) return;
  const TPXPixelFormat f = PixelFormat();
  const int64_t n = Trunc(Value);
  const int32_t count = X2 - X1 + 1;
  if (f == px1g) {
    const bool set = static_cast<uint8_t>(n) != 0;
    for (int32_t y = Y1; y <= Y2; ++y) {
      uint8_t* r = Scanline(y);
      for (int32_t x = X1; x <= X2; ++x) SetPixelBit(r, x, set);
    }
  } else if (f == px8p || f == px8g) {
    for (int32_t y = Y1; y <= Y2; ++y) std::memset(Scanline(y) + X1, static_cast<uint8_t>(n), static_cast<size_t>(count));
    // A partial fill says nothing about the pixels outside the rectangle, so an alpha plane has to
    // be re-examined instead of deriving the answer from n.
    if (FIsAlphaChannel) UpdateFull();
  } else if (f != pxNoFormat) {
    const std::vector<uint8_t> px = PixelBytes(f, n, Value);
    const size_t size = static_cast<size_t>(PixelFormatBits(f) / 8);
    // px32RGB keeps each pixel's fourth byte.
    const size_t copy = f == px32RGB ? 3 : size;
    for (int32_t y = Y1; y <= Y2; ++y) {
      uint8_t* p = Scanline(y) + static_cast<int64_t>(X1) * size;
      for (int32_t x = 0; x < count; ++x, p += size) std::memcpy(p, px.data(), copy);
    }
  }
  DoChange();
}

// Value is 0xAARRGGBB. With px32RGB the whole word is stored in the pixel; in either case the top
// byte then fills the alpha channel, if there is one. For example, 0x80FF0000 gives red with alpha
// 128.
void TPXBitmap::FillRGBA(uint32_t Value) {
  TPXAccessModeScope mode(this, pxamWrite);
  if (PixelFormat() == px32RGB) {
    const int32_t w = Width();
    for (int32_t y = 0; y < Height(); ++y) {
      uint8_t* r = Scanline(y);
      for (int32_t x = 0; x < w; ++x) PXStore(r + 4 * static_cast<int64_t>(x), Value);
    }
    SetFull((Value & 0xFFFFFF) == 0xFFFFFF);
    DoChange();
  } else {
    // Fill expects a TColor, so the components are reordered from the packed value. A 32-bit
    // integer passes through the double parameter exactly.
    Fill(RGBToTColor(static_cast<uint8_t>(Value >> 16), static_cast<uint8_t>(Value >> 8), static_cast<uint8_t>(Value)));
  }
  if (TPXBitmap* alpha = GetAlphaChannel()) alpha->Fill(static_cast<uint8_t>(Value >> 24));
}

// ---------------------------------------------------------------------------------------------
// Palette

TRGB* TPXBitmap::GetPalette() { return FPalette.empty() ? nullptr : FPalette.data(); }

// Leaves Color untouched when Index is outside the palette, so the caller's initial value
// survives.
void TPXBitmap::GetPaletteColor(int32_t Index, TRGB& Color) {
  if (Index >= 0 && Index < static_cast<int32_t>(FPalette.size())) Color = FPalette[Index];
}

void TPXBitmap::SetPaletteColor(int32_t Index, const TRGB& Color) {
  if (Index < 0 || Index >= static_cast<int32_t>(FPalette.size())) return;
  FPalette[Index] = Color;
  UpdateVclPalette();
  DoChange();
}

int32_t TPXBitmap::GetPaletteLength() { return static_cast<int32_t>(FPalette.size()); }

int32_t TPXBitmap::GetPaletteUsed() { return FPaletteUsed; }

void TPXBitmap::SetPaletteUsed(int32_t Value) { FPaletteUsed = Value; }

// Replaces the storage, so pointers obtained earlier from GetPalette must not be used afterwards.
// For px8p the palette is cut or padded to 256 entries so that every byte value is a valid index:
// 16 colours gain 240 value-initialised ones. FPaletteUsed is not changed.
void TPXBitmap::SetPalette(std::span<const TRGB> Colors) {
  FPalette.assign(Colors.begin(), Colors.end());
  if (FPixelFormat == px8p) FPalette.resize(256);
  UpdateVclPalette();
}

void TPXBitmap::LoadPaletteFromTBitmap(TBitmap* Bitmap, int32_t Count) {
  // Existing entries survive the resize, so slots that are not loaded below keep their previous
  // colours.
  FPalette.resize(256);
  Count = std::clamp(Count, 0, 256);
  if (Bitmap && Count > 0) {
    if (HPALETTE pal = Bitmap->Palette()) {
      std::vector<PALETTEENTRY> entries(static_cast<size_t>(Count));
      // Returns the number of entries actually read, which is 0 on failure; the loop copies no
      // more than that. PALETTEENTRY members are then picked by name because TRGB starts with
      // blue.
      const UINT got = GetPaletteEntries(pal, 0, static_cast<UINT>(Count), entries.data());
      for (UINT i = 0; i < got && i < static_cast<UINT>(Count); ++i)
        FPalette[i] = {entries[i].peBlue, entries[i].peGreen, entries[i].peRed};
    }
  }
  DoChange();
}
