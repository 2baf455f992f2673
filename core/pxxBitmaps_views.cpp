// The special pixel containers: TPXDibbitmap (a DIB section with a memory device context),
// TPXWorkBitmap (a bare scratch buffer), and the virtual views TPXVirtualRotatedBitmap and
// TPXVirtualClippedBitmap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/pxkernels_bits.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"

// ---------------------------------------------------------------------------------------------
// TPXDibbitmap

TPXDibbitmap::TPXDibbitmap() {
  // The fields set here are the ones that stay the same for every section; AllocateBits fills in
  // bit count, width, height and image size before it creates one.
  FBitmapInfo = TPXDibBitmapInfo{};
  FBitmapInfo.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  FBitmapInfo.bmiHeader.biPlanes = 1;
  FBitmapInfo.bmiHeader.biCompression = BI_RGB;
  // White goes into the second colour table entry, so in a 1-bit section a set bit shows as white.
  FBitmapInfo.bmiColors[1].rgbBlue = FBitmapInfo.bmiColors[1].rgbGreen = FBitmapInfo.bmiColors[1].rgbRed = 255;
}

TPXDibbitmap::~TPXDibbitmap() { FreeBits(); }

// The section is stored bottom-up, so row 0 is the last one in memory: with a height of 3, row 0
// lies at 2 * FRowLen and row 2 at offset 0. Row is not range-checked; without bits the result is
// nullptr.
void* TPXDibbitmap::GetScanline(int32_t Row) {
  return FBits ? FBits + static_cast<int64_t>(FHeight - 1 - Row) * FRowLen : nullptr;
}
int32_t TPXDibbitmap::GetBitCount() { return FBitCount; }
int32_t TPXDibbitmap::GetHeight() { return FHeight; }
int32_t TPXDibbitmap::GetWidth() { return FWidth; }
// The size is fixed when the section is created, so a new size has to come through Allocate or
// Assign, which build a new section.
void TPXDibbitmap::SetWidth(int32_t) { throw EPXException("Cannot resize TPXDibBitmap"); }
void TPXDibbitmap::SetHeight(int32_t) { throw EPXException("Cannot resize TPXDibBitmap"); }
// The format is derived from the bit count. An object without bits has a bit count of 0 and so
// reports pxNoFormat.
TPXPixelFormat TPXDibbitmap::GetPixelFormat() {
  return FBitCount == 1 ? px1g : (FBitCount == 24 ? px24RGB : pxNoFormat);
}
int64_t TPXDibbitmap::GetRowLen() { return FRowLen; }
// The palette methods are inert: reads give an empty palette and a value-initialised colour for
// any index, and writes are ignored.
TRGB* TPXDibbitmap::GetPalette() { return nullptr; }
void TPXDibbitmap::GetPaletteColor(int32_t, TRGB& Color) { Color = TRGB{}; }
void TPXDibbitmap::SetPaletteColor(int32_t, const TRGB&) {}
int32_t TPXDibbitmap::GetPaletteLength() { return 0; }
int32_t TPXDibbitmap::GetPaletteUsed() { return 0; }
void TPXDibbitmap::SetPaletteUsed(int32_t) {}
void TPXDibbitmap::CopyPaletteTo(TPXBaseBitmap*) {}

// Any format but these two is refused before AllocateBits runs, so the present bits survive a
// refused call.
bool TPXDibbitmap::Allocate(int32_t Width, int32_t Height, TPXPixelFormat PixelFormat) {
  if (PixelFormat == px1g) return AllocateBits(Width, Height, 1);
  if (PixelFormat == px24RGB) return AllocateBits(Width, Height, 24);
  return false;
}

void TPXDibbitmap::Assign(TObject* Source) {
  auto* src = dynamic_cast<TPXDibbitmap*>(Source);
  // A source of another class is ignored without an error. The self test matters because
  // AllocateBits frees the bits first, which would destroy the very data to be copied.
  if (!src || src == this) return;
  if (!AllocateBits(src->FWidth, src->FHeight, src->FBitCount)) return;
  // One copy of the whole block is enough: equal width, height and bit count give both objects the
  // same row length and the same row order.
  std::memcpy(FBits, src->FBits, static_cast<size_t>(FRowLen) * static_cast<size_t>(FHeight));
}

void TPXDibbitmap::AssignImage(TObject* Source) { Assign(Source); }

bool TPXDibbitmap::AllocateBits(int32_t Width, int32_t Height, int32_t BitCount) {
  // The size is checked before anything is freed, so a bad size keeps the old picture. A failure
  // further down leaves the object empty instead.
  if (Width <= 0 || Height <= 0) return false;
  FreeBits();
  FWidth = Width;
  FHeight = Height;
  FBitCount = BitCount;
  // GDI expects the rows of a section to be padded to 32 bits: 5 pixels of 24 bits take 15 bytes
  // and occupy 16.
  FRowLen = static_cast<int32_t>(RowByteLength(Width, BitCount, 32));
  FDC = CreateCompatibleDC(nullptr);
  if (!FDC) {
    FreeBits();
    return false;
  }
  BITMAPINFOHEADER& h = FBitmapInfo.bmiHeader;
  h.biBitCount = static_cast<WORD>(BitCount);
  h.biWidth = Width;
  // A positive height asks GDI for a bottom-up section, which GetScanline relies on when it counts
  // rows from the end.
  h.biHeight = Height;
  h.biSizeImage = static_cast<DWORD>(FRowLen) * static_cast<DWORD>(Height);
  void* bits = nullptr;
  FDIBSection = CreateDIBSection(FDC, reinterpret_cast<const BITMAPINFO*>(&FBitmapInfo), DIB_RGB_COLORS, &bits,
                                 nullptr, 0);
  // Both the handle and the pixel pointer are needed. FreeBits also deletes the context made
  // above, so a failure leaks nothing.
  if (!FDIBSection || !bits) {
    FreeBits();
    return false;
  }
  FBits = static_cast<uint8_t*>(bits);
  // With the section selected, drawing on FDC lands in the memory at FBits.
  SelectObject(FDC, FDIBSection);
  return true;
}

void TPXDibbitmap::FreeBits() {
  // The context goes first: a bitmap selected into a context cannot be deleted.
  if (FDC) DeleteDC(FDC);
  if (FDIBSection) DeleteObject(FDIBSection);
  FDC = nullptr;
  FDIBSection = nullptr;
  // The pixel memory belongs to the section and goes with it, so the pointer is just cleared.
  FBits = nullptr;
  FBitmapInfo.bmiHeader.biSizeImage = 0;
  FWidth = FHeight = FBitCount = FRowLen = 0;
}

// ---------------------------------------------------------------------------------------------
// TPXWorkBitmap

TPXWorkBitmap::TPXWorkBitmap(int32_t Width, int32_t Height, int32_t BitsPerPixel) {
  // A size that is not positive gives an empty work bitmap rather than an error; Allocate can be
  // called later.
  if (Width > 0 && Height > 0) Allocate(Width, Height, BitsPerPixel);
}

TPXWorkBitmap::~TPXWorkBitmap() { FreeBuffer(); }

void TPXWorkBitmap::Allocate(int32_t Width, int32_t Height, int32_t BitsPerPixel) {
  // The same geometry keeps the buffer together with whatever it holds, so a caller must not count
  // on cleared memory after a repeated call.
  if (Width == FWidth && Height == FHeight && BitsPerPixel == FBitsPerPixel) return;
  FreeBuffer();
  if (Width <= 0 || Height <= 0 || BitsPerPixel <= 0) return;
  const int64_t rowLen = RowByteLength(Width, BitsPerPixel, 32);
  // The row length is worked out in 64 bits and checked here because FRowLen is a 32-bit field.
  if (rowLen > INT32_MAX) throw EOutOfMemory("Out of memory");
  const int64_t size = rowLen * Height;
  FBlock.reset(static_cast<uint8_t*>(AllocBlock(false, size)));
  if (!FBlock && GlobalSettingsInstance()->FSegmentedMemory) {
    // Segments as the bitmap's: 4 to start, doubling while below the height, never below
    // 10 MB each once more than four are needed.
    for (int64_t n = 4; n < Height || n == 4; n *= 2) {
      // Rows per segment, rounded up so that the segments cover the height: 1001 rows in 4
      // segments give (1001 + 3) / 4 = 251, and the last segment is not full.
      const int64_t rows = (Height + n - 1) / n;
      const int64_t bytes = rows * rowLen;
      if (bytes < 10485760 && n > 4) break;
      // The list belongs to one round. If a segment cannot be had, those already obtained are
      // released with it before the next round asks for smaller ones.
      std::vector<TPXGlobalPtr> segs;
      for (int64_t i = 0; i < n; ++i) {
        segs.emplace_back(static_cast<uint8_t*>(GlobalAllocZeroed(bytes)));
        // Stopping at the first failure leaves a null pointer at the back, which is what the test
        // after the loop looks at.
        if (!segs.back()) break;
      }
      if (segs.back()) {
        FSegments = std::move(segs);
        FRowsPerSegment = static_cast<int32_t>(rows);
        break;
      }
      // At this point a segment holds a single row, so doubling the count again could not make the
      // segments smaller.
      if (n >= Height) break;
    }
  }
  if (!FBlock && FSegments.empty()) throw EOutOfMemory("Out of memory");
  // The geometry is stored after the memory is secured. When the exception above is raised, the
  // fields are still the zeros left by FreeBuffer.
  FWidth = Width;
  FHeight = Height;
  FBitsPerPixel = BitsPerPixel;
  FRowLen = static_cast<int32_t>(rowLen);
}

uint8_t* TPXWorkBitmap::GetScanline(int32_t Y) {
  // The single block is stored bottom-up while segments run top-down, so callers must ask for each
  // row here instead of stepping by a fixed distance. With 251 rows per segment, row 1000 is row
  // 247 of segment 3. Y is not checked.
  if (FBlock) return FBlock.get() + static_cast<int64_t>(FRowLen) * (FHeight - 1 - Y);
  if (FSegments.empty() || FRowsPerSegment <= 0) return nullptr;
  return FSegments[Y / FRowsPerSegment].get() + static_cast<int64_t>(Y % FRowsPerSegment) * FRowLen;
}

void TPXWorkBitmap::FreeBuffer() {
  FBlock.reset();
  FSegments.clear();
  FRowsPerSegment = 0;
  // Clearing the geometry also matters to Allocate: its early exit would otherwise match a buffer
  // that is gone.
  FWidth = FHeight = FBitsPerPixel = FRowLen = 0;
}

// ---------------------------------------------------------------------------------------------
// TPXVirtualRotatedBitmap
//
// The four maps hold coordinates in fixed point with kFrac fraction bits, so that a source
// coordinate is rounded once from the sum of its column and row parts: the view at 0 and 90
// degrees then reproduces the source exactly.

namespace {
// With 12 fraction bits one pixel is 4096, and an int32_t reaches coordinates of about 524287
// pixels either way.
constexpr int kFrac = 12;
constexpr int32_t kHalf = 1 << (kFrac - 1);
int32_t Fixed(double v) { return static_cast<int32_t>(Round(v * (1 << kFrac))); }
// Adding half before the arithmetic shift rounds to the nearest pixel, below zero too: 1.5 is 6144
// and gives 8192 >> 12 = 2, while -0.25 is -1024 and gives 1024 >> 12 = 0.
int32_t FromFixed(int32_t v) { return (v + kHalf) >> kFrac; }
}  // namespace

TPXVirtualRotatedBitmap::TPXVirtualRotatedBitmap(std::unique_ptr<TPXBitmap> Source, double Angle, TColor Background)
    : TPXVirtualRotatedBitmap(Source.get(), Angle, Background) {
  // The delegated constructor worked with the raw pointer. Taking ownership afterwards does not
  // move the bitmap, so FSource stays valid.
  FOwnedSource = std::move(Source);
}

TPXVirtualRotatedBitmap::TPXVirtualRotatedBitmap(TPXBitmap* Source, double Angle, TColor Background) {
  // Nothing is rotated in advance: the handler works out a pixel when it is asked for, so the
  // source has to outlive the view.
  SetOnVirtualPixel(TPXVirtualPixelEvent(this, &TPXVirtualRotatedBitmap::VirtualPixel));
  FSource = Source;
  // Size and format are taken once and the maps below are built from them, so the source must keep
  // both while the view is in use.
  FSourceWidth = Source->Width();
  FSourceHeight = Source->Height();
  FSourceFormat = Source->PixelFormat();
  FAngle = Angle;
  FAngleRad = Angle * std::numbers::pi / 180;
  const double c = std::cos(FAngleRad), s = std::sin(FAngleRad);
  const double w = FSourceWidth, h = FSourceHeight;
  // The view is the bounding box of the turned picture: 100 x 50 becomes 50 x 100 at 90 degrees
  // and 106 x 106 at 45 degrees, since 150 * 0.7071 = 106.07.
  FWidth = static_cast<int32_t>(Round(std::fabs(c * w) + std::fabs(s * h)));
  FHeight = static_cast<int32_t>(Round(std::fabs(s * w) + std::fabs(c * h)));
  FIsAlphaChannel = Source->IsAlphaChannel() ? 1 : 0;
  // An alpha channel is viewed as 8-bit grey and any other source as 24-bit colour, whatever its
  // own format; VirtualPixel converts.
  FPixelFormat = FIsAlphaChannel ? px8g : px24RGB;
  FBitCount = PixelFormatBits(FPixelFormat);
  FChannelCount = PixelFormatChannels(FPixelFormat);
  FRowLen = RowByteLength(FWidth, FBitCount, 8);
  FBackgroundRGB = TColorToRGB(Background);
  FBackgroundGray = static_cast<uint8_t>(Background & 0xFF);
  CopyDisplayAdjustmentsFrom(Source);

  // The turn is about the centre of the pixel grid, hence width - 1 and height - 1: the centre of
  // 3 columns is column 1, that of 2 columns is 0.5.
  const double cx = (FWidth - 1) / 2.0, cy = (FHeight - 1) / 2.0;
  FColumnX.resize(static_cast<size_t>(std::max(FWidth, 0)));
  FColumnY.resize(FColumnX.size());
  for (int32_t x = 0; x < FWidth; ++x) {
    // The maps run backwards, from view to source, and the source's centre is in the column part
    // alone. For a 3 x 2 source at 90 degrees the view is 2 x 3; its pixel (0, 0) gets x = 1 -
    // (-1) = 2 and y = 0 + 0 = 0, the source's top right corner.
    FColumnX[x] = Fixed((w - 1) / 2 + c * (x - cx));
    FColumnY[x] = Fixed((h - 1) / 2 + s * (x - cx));
  }
  FRowX.resize(static_cast<size_t>(std::max(FHeight, 0)));
  FRowY.resize(FRowX.size());
  for (int32_t y = 0; y < FHeight; ++y) {
    FRowX[y] = Fixed(s * (y - cy));
    FRowY[y] = Fixed(c * (y - cy));
  }
}

TPXVirtualRotatedBitmap::~TPXVirtualRotatedBitmap() = default;

void TPXVirtualRotatedBitmap::VirtualPixel(TObject*, int32_t X, int32_t Y, void* Pixel) {
  // The column and row parts are added before rounding. X and Y index the maps directly and must
  // lie inside the view.
  const int32_t sy = FromFixed(FColumnY[X] + FRowY[Y]);
  const int32_t sx = FromFixed(FColumnX[X] - FRowX[Y]);
  const bool grey = FPixelFormat == px8g;
  // The corners of the bounding box map to places outside the source and take the background.
  if (sx < 0 || sy < 0 || sx >= FSourceWidth || sy >= FSourceHeight) {
    if (grey) *static_cast<uint8_t*>(Pixel) = FBackgroundGray;
    else std::memcpy(Pixel, &FBackgroundRGB, 3);
    return;
  }
  if (FSourceFormat == px24RGB) {
    std::memcpy(Pixel, FSource->Scanline(sy) + 3 * static_cast<int64_t>(sx), 3);
  } else if (grey && FSourceFormat == px8g) {
    *static_cast<uint8_t*>(Pixel) = FSource->GetPixel8(sx, sy);
  } else {
    const TRGB c = FSource->GetPixelRGB(sx, sy);
    // The grey result is taken from one component of the converted colour, with no weighting of
    // the three.
    if (grey) *static_cast<uint8_t*>(Pixel) = c.g;
    else std::memcpy(Pixel, &c, 3);
  }
}

// ---------------------------------------------------------------------------------------------
// TPXVirtualClippedBitmap

TPXVirtualClippedBitmap::TPXVirtualClippedBitmap(TPXBitmap* Source, const TRect& Rect) : FSource(Source) {
  // Virtual, so that nothing allocates storage for it; single pixels come from the source.
  SetOnVirtualPixel(TPXVirtualPixelEvent([this](TObject*, int32_t X, int32_t Y, void* Pixel) {
    // Pixels smaller than a byte have no address of their own, so for them the handler leaves
    // Pixel untouched.
    if (FBitCount < 8) return;
    const void* p = FSource->GetConstPixelAddress(Y + FClipRect.Top, X + FClipRect.Left, 1);
    if (p) std::memcpy(Pixel, p, static_cast<size_t>(FBitCount / 8));
  }));
  // The rectangle (inclusive) is kept inside the source, so every row address is valid.
  FClipRect.Left = std::max(Rect.Left, 0);
  FClipRect.Top = std::max(Rect.Top, 0);
  FClipRect.Right = std::min(Rect.Right, Source->Width() - 1);
  FClipRect.Bottom = std::min(Rect.Bottom, Source->Height() - 1);
  // Both edges are inclusive, hence the + 1: columns 90 to 150 of a source 100 wide become 90 to
  // 99, a width of 10. A rectangle wholly outside gives a negative difference, which is raised to
  // 0.
  FWidth = std::max(FClipRect.Right - FClipRect.Left + 1, 0);
  FHeight = std::max(FClipRect.Bottom - FClipRect.Top + 1, 0);
  FPixelFormat = Source->PixelFormat();
  FIsAlphaChannel = Source->IsAlphaChannel() ? 1 : 0;
  FBitCount = Source->BitCount();
  FRowAlignment = Source->RowAlignment();
  // This is the length of a row of the view's width. Rows are handed out as pointers into the
  // source, so the distance between two of them is the source's and not this value.
  FRowLen = RowByteLength(FWidth, FBitCount, FRowAlignment);
  FChannelCount = Source->ChannelCount();
  CopyDisplayAdjustmentsFrom(Source);
}

// The alpha view goes before an owned source (members are destroyed in reverse order).
TPXVirtualClippedBitmap::~TPXVirtualClippedBitmap() = default;

// The pointer leads into the source's own row, so writing through it changes the source, except
// for the shifted 1-bit rows described in ClipRow.
void* TPXVirtualClippedBitmap::GetScanline(int32_t Row) { return ClipRow(FSource->Scanline(Row + FClipRect.Top)); }

const void* TPXVirtualClippedBitmap::GetConstScanline(int32_t Row) {
  // The row is only read, so the source's row may be taken as writable.
  return ClipRow(const_cast<uint8_t*>(FSource->ConstScanline(Row + FClipRect.Top)));
}

void* TPXVirtualClippedBitmap::ClipRow(uint8_t* Src) {
  if (!Src) return nullptr;
  // For pixels of whole bytes the view's row starts inside the source's: a left edge of 10 at 24
  // bits is 30 bytes in.
  if (FBitCount != 1) return Src + static_cast<int64_t>(FClipRect.Left) * (FBitCount / 8);
  // A 1-bit row can still be used in place when the left edge falls on a byte: column 16 is byte
  // 2.
  if (FClipRect.Left % 8 == 0) return Src + FClipRect.Left / 8;
  // A 1-bit row that does not start on a byte is shifted into the row buffer (a copy: writes
  // through it do not reach the source).
  FVirtualRowBuffer.resize(static_cast<size_t>(FRowLen) + 1);
  CopyBits(FVirtualRowBuffer.data(), Src, 0, FClipRect.Left, FWidth, static_cast<int32_t>(FSource->RowLen()));
  // There is one row buffer for the whole view, so the next row that needs shifting overwrites
  // this one.
  return FVirtualRowBuffer.data();
}

// The palette is the source's own and is not copied, so changing an entry through this pointer
// changes the source.
TRGB* TPXVirtualClippedBitmap::GetPalette() { return FSource->GetPalette(); }
void TPXVirtualClippedBitmap::GetPaletteColor(int32_t Index, TRGB& Color) { FSource->GetPaletteColor(Index, Color); }
int32_t TPXVirtualClippedBitmap::GetPaletteLength() { return FSource->GetPaletteLength(); }
int32_t TPXVirtualClippedBitmap::GetPaletteUsed() { return FSource->GetPaletteUsed(); }

TPXBitmap* TPXVirtualClippedBitmap::GetAlphaChannel() {
  if (!FClippedAlpha) {
    TPXBitmap* alpha = FSource->GetAlphaChannel();
    if (!alpha) return nullptr;
    // The view is made once and kept. It uses the clipped rectangle, so its pixels line up with
    // those of this view.
    FClippedAlpha = std::make_unique<TPXVirtualClippedBitmap>(alpha, FClipRect);
  }
  return FClippedAlpha.get();
}

TPXBitmap* TPXVirtualClippedBitmap::PeekAlphaChannel() {
  // A view of an alpha channel the source already has is made on first sight.
  if (!FClippedAlpha && FSource->PeekAlphaChannel()) return GetAlphaChannel();
  // Without an alpha channel in the source this is null, and nothing is created.
  return FClippedAlpha.get();
}

void* TPXVirtualClippedBitmap::GetPixelAddress(int32_t Row, int32_t Col, int32_t Count) {
  // A 1-bit pixel has no address of its own: the start of the view's row is returned, and Col and
  // Count play no part.
  if (FBitCount == 1) return GetScanline(Row);
  return FSource->GetPixelAddress(Row + FClipRect.Top, Col + FClipRect.Left, Count);
}

const void* TPXVirtualClippedBitmap::GetConstPixelAddress(int32_t Row, int32_t Col, int32_t Count) {
  if (FBitCount == 1) return GetConstScanline(Row);
  return FSource->GetConstPixelAddress(Row + FClipRect.Top, Col + FClipRect.Left, Count);
}

void* TPXVirtualClippedBitmap::AcquireScanline(int32_t Row) {
  // The source is asked even when the row ends up as a shifted copy, so that each acquire has its
  // matching ReleaseScanline there.
  auto* src = static_cast<uint8_t*>(FSource->AcquireScanline(Row + FClipRect.Top));
  if (!src) return nullptr;
  if (FBitCount == 1) return FClipRect.Left % 8 == 0 ? src + FClipRect.Left / 8 : GetScanline(Row);
  return src + static_cast<int64_t>(FClipRect.Left) * (FBitCount / 8);
}

// Row must be the number given to AcquireScanline; it is moved by the same top edge, so the source
// releases the row it acquired.
void TPXVirtualClippedBitmap::ReleaseScanline(int32_t Row) { FSource->ReleaseScanline(Row + FClipRect.Top); }
