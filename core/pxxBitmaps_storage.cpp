// Storage of TPXBitmap: allocation in one block, segments, a temporary file or a platform bitmap,
// row addressing, attaching outside storage, resizing, row alignment and handing storage over.
#include <algorithm>
#include <climits>
#include <cstring>
#include <typeinfo>

#include "core/pxicc.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"

namespace {

// Zero means no cap. AllocateBlock compares it with the whole request, including the 128 spare
// bytes it adds.
int64_t g_max_single_block = 0;

// Smallest piece, in bytes, that AllocateSegments accepts once it goes beyond four segments; the
// first try with four ignores it.
constexpr int64_t kSegmentMinimum = 10485760;

// The platform bitmap format for a pixel format allowed in pxTBitmap storage.
bool TBitmapFormatFor(TPXPixelFormat Format, TPixelFormat& Result) {
  // The three 8-bit cases share one platform format. AllocateTBitmap later turns px16g into px8g
  // so that the fields match what is really stored. On false, Result keeps its old value.
  switch (Format) {
    case px1g: Result = pf1bit; return true;
    case px8p:
    case px8g:
    case px16g: Result = pf8bit; return true;
    case px24RGB: Result = pf24bit; return true;
    case px32RGB: Result = pf32bit; return true;
    default: return false;
  }
}

// Supplies the start of the exception text in AllocateTBitmap; the fallback "this" makes it read
// "this pixel format not allowed".
const char* FormatName(TPXPixelFormat Format) {
  switch (Format) {
    case px32f: return "px32f";
    case pxCMYK: return "pxCMYK";
    case pxRGB48: return "pxRGB48";
    case pxCIELab: return "pxCIELab";
    default: return "this";
  }
}

// Platform bitmaps whose rows the container can address are 1, 8, 24 and 32 bits; others are
// brought to 24 bits first so that row lengths always match the memory behind them.
void NormalizeTBitmapFormat(TBitmap* Bitmap) {
  switch (Bitmap->PixelFormat()) {
    case pf1bit:
    case pf8bit:
    case pf24bit:
    case pf32bit: break;
    default: Bitmap->SetPixelFormat(pf24bit);
  }
}

}  // namespace

// Affects later AllocateBlock calls only; blocks already held stay. Zero or a negative value
// switches the cap off.
void SetMaxSingleBlockSize(int64_t Bytes) { g_max_single_block = Bytes; }

// ---------------------------------------------------------------------------------------------
// Allocation

bool TPXBitmap::Allocate(int32_t Width, int32_t Height, TPXPixelFormat PixelFormat) {
  bool result = true;
  // With the same size and format the storage and its pixels are kept, unless FForceReallocate
  // asks for a rebuild.
  if (FForceReallocate || Width != FWidth || Height != FHeight || PixelFormat != FPixelFormat) {
    try {
      // An attached platform bitmap must survive here: FreeStorage would forget FVclBitmap, and
      // AllocateTBitmap would then create a new one instead of resizing the attached one.
      if (FExternalTBitmap) FAlphaChannel.reset();
      else FreeStorage(true);
      // These must be set after FreeStorage, which zeroes the size, and before AllocatePixels,
      // which reads all three.
      FWidth = Width;
      FHeight = Height;
      FPixelFormat = PixelFormat;
      result = AllocatePixels();
    } catch (const std::exception&) {
      result = false;
    }
    // A zero size marks the bitmap as empty and makes a repeated request for the same size try
    // again instead of taking the shortcut above.
    if (!result) {
      FWidth = 0;
      FHeight = 0;
    }
    FForceReallocate = 0;
  }
  // The change is reported on failure too, and also when the existing storage was kept.
  DoChange();
  return result;
}

void TPXBitmap::AllocateFilled(int32_t Width, int32_t Height, TColor Color, uint8_t Alpha) {
  Allocate(Width, Height, px24RGB);
  Fill(Color);
  // An Alpha of 255 leaves the alpha channel alone, so none is requested for an opaque fill.
  if (Alpha < 255) GetAlphaChannel()->Fill(Alpha);
}

// Derives the row geometry from FWidth, FHeight and FPixelFormat, then finds storage according to
// FLocation. FLocation may change on the way, so callers must read it afterwards rather than
// assume their earlier choice.
bool TPXBitmap::AllocatePixels() {
  if (FWidth <= 0 || FHeight <= 0 || FPixelFormat == pxNoFormat ||
      static_cast<unsigned>(FPixelFormat) >= PXPixelFormatCount)
    return false;
  FPXCanvas.reset();
  if (FPixelFormat == px8p) FPalette.assign(256, TRGB{});
  FBitCount = PixelFormatBits(FPixelFormat);
  FChannelCount = PixelFormatChannels(FPixelFormat);
  FRowLen = RowByteLength(FWidth, FBitCount, FRowAlignment);
  // Virtual bitmaps get their pixels on request in VirtualRow, so the geometry is all they need.
  if (IsVirtual()) return true;
  // Dividing instead of multiplying keeps the check itself from overflowing; FHeight is known to
  // be positive here.
  if (FRowLen <= 0 || FRowLen > INT64_MAX / FHeight) return false;
  const int64_t size = FRowLen * FHeight;

  // The limit works in both directions and is inclusive: with a limit of 1000 bytes, a picture of
  // 1000 goes to memory and one of 1001 to a file. A platform bitmap is never moved by it.
  if (FLocation == pxFile && size <= FMemoryLimit) FLocation = pxMemory;
  else if (FLocation == pxMemory && size > FMemoryLimit) FLocation = pxFile;

  bool ok = false;
  if (FLocation == pxFile) {
    ok = AllocateFile(size);
    // Without a file the picture is tried in memory, even though it is above the limit.
    if (!ok) FLocation = pxMemory;
  }
  if (!ok && FLocation == pxMemory) {
    // One block is preferred, segments come second, and a file is the last resort if the settings
    // allow it.
    ok = AllocateBlock(size) || AllocateSegments();
    if (!ok && GlobalSettingsInstance()->FFileFallback) {
      FLocation = pxFile;
      ok = AllocateFile(size);
    }
  }
  // Platform bitmap storage has no fallback: a failure here fails the whole allocation.
  if (FLocation == pxTBitmap) ok = AllocateTBitmap(size);
  if (ok) MarkAlphaChanged();
  return ok;
}

bool TPXBitmap::AllocateBlock(int64_t Size) {
  if (Size > INT64_MAX - 128) return false;
  // The spare bytes leave room to move the first row up to a 64-byte boundary, which takes 63
  // bytes at most.
  const int64_t total = Size + 128;
  if (g_max_single_block > 0 && total > g_max_single_block) return false;
  void* block = nullptr;
  switch (FAllocationKind) {
    case 0: block = AllocHeapBlock(total); break;
    case 1: block = AllocBlock(true, total); break;
    default: block = AllocBlock(false, total); break;
  }
  if (!block) return false;
  // FMemoryBlock owns the address the allocator returned, while FMemoryRows only points into it.
  // The two can differ, so FMemoryRows must not be used to release the block.
  FMemoryBlock.reset(static_cast<uint8_t*>(block));
  const auto addr = reinterpret_cast<uintptr_t>(block);
  // If the address leaves a remainder of 16, the rows start 48 bytes further on. The outer
  // remainder turns the 64 of an already aligned address into 0.
  FMemoryRows = static_cast<uint8_t*>(block) + ((64 - addr % 64) % 64);
  return true;
}

// Splits the picture into equal pieces, starting with 4 and doubling the count after each failure,
// so that each try needs smaller contiguous blocks.
bool TPXBitmap::AllocateSegments() {
  if (!GlobalSettingsInstance()->FSegmentedMemory) return false;
  int64_t n = 4;
  for (;;) {
    // Rounds up so that the pieces cover every row: 10 rows in 4 segments gives 3 rows each, and
    // the last segment uses only one of its three.
    const int64_t rows = (FHeight + n - 1) / n;
    const int64_t bytes = rows * FRowLen;
    if (bytes < kSegmentMinimum && n > 4) return false;
    // The pieces stay in this local list until all have been obtained. After a failed try the list
    // goes out of scope and frees them before the next, smaller try begins.
    std::vector<TPXGlobalPtr> segments;
    segments.reserve(static_cast<size_t>(n));
    bool failed = false;
    for (int64_t i = 0; i < n; ++i) {
      void* p = GlobalAllocZeroed(bytes);
      if (!p) {
        failed = true;
        break;
      }
      segments.emplace_back(static_cast<uint8_t*>(p));
    }
    if (!failed) {
      FSegments = std::move(segments);
      FSegmentCount = static_cast<int32_t>(n);
      FRowsPerSegment = static_cast<int32_t>(rows);
      return true;
    }
    n *= 2;
    // Doubling stops once there would be at least as many segments as rows.
    if (n >= FHeight) return false;
  }
}

bool TPXBitmap::AllocateFile(int64_t Size) {
  if (!FFileBuffer->Allocate("IMG", true, Size)) return false;
  // A buffer without an address is useless to StorageRow, so it is given back and counted as a
  // failure.
  if (!FFileBuffer->Data()) {
    FFileBuffer->Deallocate();
    return false;
  }
  FLocation = pxFile;
  return true;
}

bool TPXBitmap::AllocateTBitmap(int64_t Size) {
  const int64_t physical = GetPhysicalMemory(false);
  // A physical size of zero or less counts as unknown and skips this check.
  if (physical > 0 && Size > physical) return false;
  // An attached bitmap is reused and resized; a new one is created, and owned, only when there is
  // none.
  if (!FVclBitmap) {
    FOwnedVclBitmap = std::make_unique<TBitmap>();
    FVclBitmap = FOwnedVclBitmap.get();
  }
  try {
    TPixelFormat pf = pf24bit;
    if (!TBitmapFormatFor(FPixelFormat, pf))
      throw EPXException(std::string(FormatName(FPixelFormat)) +
                         " pixel format not allowed when Location=pxTBitmap (Ensure TPixoranView.LegacyBitmap=false "
                         "and TPixoranView.Bitmap is not used).");
    // The format is switched while the bitmap is one pixel in size, so no full picture has to be
    // converted.
    FVclBitmap->SetSize(1, 1);
    FVclBitmap->SetPixelFormat(pfDevice);
    FVclBitmap->SetPixelFormat(pf);
    if (FPixelFormat == px16g) {
      FPixelFormat = px8g;
      FBitCount = PixelFormatBits(FPixelFormat);
      FChannelCount = PixelFormatChannels(FPixelFormat);
      FRowLen = RowByteLength(FWidth, FBitCount, FRowAlignment);
    }
    FVclBitmap->SetSize(FWidth, FHeight);
    if (FPixelFormat == px8g) SetGrayPalette(FVclBitmap);
    // Row pointers are collected after the last size and palette change, because such changes can
    // move the pixel memory.
    BuildRowPointers();
  } catch (const std::exception&) {
    return false;
  }
  // From here on rows follow the platform bitmap's own length, not FRowAlignment.
  FRowLen = GraphicRowByteLength(FWidth, FVclBitmap->PixelFormat());
  return true;
}

void TPXBitmap::FreeSegments() {
  FSegments.clear();
  // A count of zero also makes StorageRow go back to the single block.
  FSegmentCount = 0;
  FRowsPerSegment = 0;
}

// Drops all storage, owned or attached, and resets the geometry without reporting a change.
// FLocation, FPixelFormat and FRowAlignment stay, so a later Allocate starts from the same
// preferences. With FreeAlpha false the alpha channel survives.
void TPXBitmap::FreeStorage(bool FreeAlpha) {
  if (FreeAlpha) FAlphaChannel.reset();
  FPalette.clear();
  FFileBuffer->Deallocate();
  FMemoryBlock.reset();
  FMemoryRows = nullptr;
  FPXCanvas.reset();
  // Only a bitmap created here is destroyed; for an attached one just the pointer is cleared, and
  // the same goes for attached memory behind FMemoryRows.
  FOwnedVclBitmap.reset();
  FVclBitmap = nullptr;
  FRowPointers.clear();
  FreeSegments();
  FWidth = 0;
  FHeight = 0;
  FRowLen = 0;
  FBitCount = 0;
  FChannelCount = 0;
  MarkAlphaChanged();
  FExternalTBitmap = 0;
  FExternalMemory = 0;
  FVirtualRowBuffer.clear();
  // Clearing alone keeps the capacity, so this asks for the memory back as well.
  FVirtualRowBuffer.shrink_to_fit();
  FImageProfile->Clear();
}

void TPXBitmap::FreeImage() {
  // For memory and file storage this step already releases the pixels; with the width at 0,
  // SetHeight then merely records the new height. The pixel format is kept.
  SetWidth(0);
  SetHeight(0);
}

bool TPXBitmap::IsEmpty() {
  if (FLocation == pxTBitmap) SyncFromTBitmap();
  return FWidth == 0 || FHeight == 0 || FRowLen == 0 || FBitCount == 0;
}

bool TPXBitmap::IsVirtual() { return static_cast<bool>(FOnVirtualPixel) || FVirtualProvider != nullptr; }

// ---------------------------------------------------------------------------------------------
// Geometry accessors

int32_t TPXBitmap::GetWidth() {
  // The platform bitmap can be resized or reformatted directly through its own interface, so the
  // getters here refresh the fields from it before answering.
  if (FLocation == pxTBitmap) SyncFromTBitmap();
  return FWidth;
}

int32_t TPXBitmap::GetHeight() {
  if (FLocation == pxTBitmap) SyncFromTBitmap();
  return FHeight;
}

int32_t TPXBitmap::GetBitCount() {
  if (FLocation == pxTBitmap) SyncFromTBitmap();
  return FBitCount;
}

int32_t TPXBitmap::GetChannelCount() {
  if (FLocation == pxTBitmap) SyncFromTBitmap();
  return FChannelCount;
}

TPXPixelFormat TPXBitmap::GetPixelFormat() {
  if (FLocation == pxTBitmap) SyncFromTBitmap();
  return FPixelFormat;
}

int64_t TPXBitmap::GetRowLen() {
  if (FLocation == pxTBitmap) SyncFromTBitmap();
  return FRowLen;
}

void TPXBitmap::SyncFromTBitmap() {
  if (FLocation != pxTBitmap || !FVclBitmap || IsVirtual()) return;
  TBitmap* bmp = FVclBitmap;
  // Must come first, since it may change the format that the switch below reads.
  NormalizeTBitmapFormat(bmp);
  TPXPixelFormat fmt = px24RGB;
  switch (bmp->PixelFormat()) {
    case pf1bit: fmt = px1g; break;
    // Eight bits can mean gray or palette colours; the alpha channel flag or a gray palette
    // decides for px8g.
    case pf8bit: fmt = (FIsAlphaChannel || IsGrayPalette(bmp)) ? px8g : px8p; break;
    case pf32bit: fmt = px32RGB; break;
    default: fmt = px24RGB; break;
  }
  const int32_t w = bmp->Width(), h = bmp->Height();
  bool rebuild = false;
  if (w != FWidth || h != FHeight || fmt != FPixelFormat) {
    FWidth = w;
    FHeight = h;
    FPixelFormat = fmt;
    FBitCount = PixelFormatBits(fmt);
    FChannelCount = PixelFormatChannels(fmt);
    FRowLen = GraphicRowByteLength(w, bmp->PixelFormat());
    // The alpha channel has to keep the size of the picture, so it follows a resize made on the
    // platform bitmap.
    if (FAlphaChannel && (FAlphaChannel->FWidth != w || FAlphaChannel->FHeight != h))
      FAlphaChannel->Allocate(w, h, px8g);
    rebuild = true;
  } else if (w > 0 && h > 0 && (FRowPointers.empty() || FRowPointers[0] != bmp->ScanLine(0))) {
    // Same geometry but a different address for row 0 means that the bitmap has moved its pixels
    // and the cached pointers are stale.
    rebuild = true;
  }
  if (rebuild) BuildRowPointers();
  if (fmt == px8p) {
    // Read back directly: a getter must not fire change events.
    const std::vector<TRGBQuad> table = bmp->ColorTable();
    // The palette is read on each call, as colours can change while size and format stay the same.
    FPalette.resize(256);
    for (size_t i = 0; i < table.size() && i < 256; ++i)
      FPalette[i] = TRGB{table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed};
  }
}

// Caches the address of every row, so it must run again whenever the platform bitmap is resized or
// replaced. An empty bitmap leaves the list empty, for which StorageRow returns null.
void TPXBitmap::BuildRowPointers() {
  FRowPointers.clear();
  if (!FVclBitmap || FVclBitmap->Width() <= 0 || FVclBitmap->Height() <= 0) return;
  const int32_t h = FVclBitmap->Height();
  FRowPointers.resize(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) FRowPointers[y] = static_cast<uint8_t*>(FVclBitmap->ScanLine(y));
}

// ---------------------------------------------------------------------------------------------
// Row addressing

uint8_t* TPXBitmap::StorageRow(int32_t Row) {
  // Layouts differ: a single block stores the bottom row first, while segments and file storage
  // run from the top. With 10 rows, row 0 of a block lies at 9 * FRowLen. With 3 rows per segment,
  // row 7 is the second row of the third segment. Row must be within the picture.
  switch (FLocation) {
    case pxMemory:
      if (FSegmentCount > 0)
        return FSegments[Row / FRowsPerSegment].get() + static_cast<int64_t>(Row % FRowsPerSegment) * FRowLen;
      return FMemoryRows ? FMemoryRows + static_cast<int64_t>(FHeight - 1 - Row) * FRowLen : nullptr;
    case pxFile: {
      uint8_t* data = FFileBuffer->Data();
      return data ? data + static_cast<int64_t>(Row) * FRowLen : nullptr;
    }
    case pxTBitmap:
      return Row >= 0 && static_cast<size_t>(Row) < FRowPointers.size() ? FRowPointers[Row] : nullptr;
  }
  return nullptr;
}

void* TPXBitmap::VirtualRow(int32_t Row, int32_t Col, int32_t Count) {
  // The provider takes precedence when a callback is set as well.
  if (FVirtualProvider) return FVirtualProvider->GetPixels(this, Row, Col, Count);
  if (!FOnVirtualPixel) return nullptr;
  const int32_t step = FBitCount / 8;
  // Makes room for a full row or for Count pixels, whichever is larger. For 100 pixels of 24 bits
  // and an FRowLen of 304 that is 304 + 8 = 312 bytes.
  const int64_t need = std::max<int64_t>(FRowLen, static_cast<int64_t>(Count) * std::max(step, 1)) + 8;
  if (static_cast<int64_t>(FVirtualRowBuffer.size()) < need) FVirtualRowBuffer.resize(static_cast<size_t>(need));
  uint8_t* p = FVirtualRowBuffer.data();
  // Pixel Col is written to the start of the buffer, so the result already points at Col and
  // callers must not add a column offset. The next call overwrites the same buffer.
  for (int32_t x = Col; x < Col + Count; ++x, p += step) FOnVirtualPixel(this, x, Row, p);
  return FVirtualRowBuffer.data();
}

uint8_t* TPXBitmap::RowAddress(int32_t Row) {
  // Reversal is applied before the storage layout. With 10 rows in a single block, reversed row 0
  // becomes row 9, which StorageRow finds at the very start of the block.
  if (FRowOrderReversed) Row = FHeight - 1 - Row;
  if (IsVirtual()) return static_cast<uint8_t*>(VirtualRow(Row, 0, FWidth));
  return StorageRow(Row);
}

void* TPXBitmap::GetScanline(int32_t Row) {
  // Handing out a writable row counts as a write, even if the caller then only reads;
  // GetConstScanline avoids that.
  NoteWrite();
  return RowAddress(Row);
}

const void* TPXBitmap::GetConstScanline(int32_t Row) { return RowAddress(Row); }

void* TPXBitmap::GetPixelAddress(int32_t Row, int32_t Col, int32_t Count) {
  if (IsVirtual()) return VirtualRow(Row, Col, Count);
  auto* row = static_cast<uint8_t*>(GetScanline(Row));
  // Below 8 bits per pixel the division gives 0, so the address stays at the start of the row and
  // the caller has to pick out the bit.
  return row ? row + static_cast<int64_t>(Col) * (FBitCount / 8) : nullptr;
}

const void* TPXBitmap::GetConstPixelAddress(int32_t Row, int32_t Col, int32_t Count) {
  if (IsVirtual()) return VirtualRow(Row, Col, Count);
  const uint8_t* row = ConstScanline(Row);
  return row ? row + static_cast<int64_t>(Col) * (FBitCount / 8) : nullptr;
}

// File storage is mapped whole, so an acquired row is just a row.
void* TPXBitmap::AcquireScanline(int32_t Row) { return GetScanline(Row); }

void TPXBitmap::ReleaseScanline(int32_t) {}

uint8_t* TPXBitmap::GetPixelBuffer() {
  NoteWrite();
  if (FLocation == pxTBitmap) {
    if (FRowPointers.empty()) return nullptr;
    // Platform bitmaps may run bottom-up or top-down, so the lower of the first and last row
    // addresses is where the pixel memory begins.
    return std::min(FRowPointers.front(), FRowPointers.back());
  }
  // In a single block this is the bottom row of the picture, unless the row order is reversed.
  // Segments and file storage leave it null.
  return FMemoryRows;
}

// ---------------------------------------------------------------------------------------------
// Attaching outside storage

void TPXBitmap::AttachTBitmap(TBitmap* Bitmap, bool FreeFirst) {
  // This runs before the null test, so a null Bitmap with FreeFirst simply empties the picture.
  if (FreeFirst) FreeStorage(true);
  if (!Bitmap) return;
  NormalizeTBitmapFormat(Bitmap);
  TPXPixelFormat fmt = px24RGB;
  switch (Bitmap->PixelFormat()) {
    case pf1bit: fmt = px1g; break;
    case pf8bit: fmt = px8p; break;
    case pf32bit: fmt = px32RGB; break;
    default: fmt = px24RGB; break;
  }
  // Attaching the same bitmap again with unchanged geometry keeps the row pointers and palette as
  // they are.
  if (Bitmap == FVclBitmap && Bitmap->Width() == FWidth && Bitmap->Height() == FHeight && fmt == FPixelFormat)
    return;
  // One storage at a time: drop any other pixels (the alpha channel stays).
  FFileBuffer->Deallocate();
  FMemoryBlock.reset();
  FMemoryRows = nullptr;
  FExternalMemory = 0;
  FreeSegments();
  // If the bitmap being attached is the one already owned, destroying it here would leave nothing
  // to attach.
  if (FOwnedVclBitmap.get() != Bitmap) FOwnedVclBitmap.reset();
  FWidth = Bitmap->Width();
  FHeight = Bitmap->Height();
  FPixelFormat = fmt;
  FPalette.clear();
  if (fmt == px8p) {
    const std::vector<TRGBQuad> table = Bitmap->ColorTable();
    FPalette.assign(256, TRGB{});
    for (size_t i = 0; i < table.size() && i < 256; ++i)
      FPalette[i] = TRGB{table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed};
  }
  FBitCount = PixelFormatBits(fmt);
  FChannelCount = PixelFormatChannels(fmt);
  FRowLen = GraphicRowByteLength(FWidth, Bitmap->PixelFormat());
  FLocation = pxTBitmap;
  // The flag tells Allocate to resize this bitmap instead of freeing it, and tells TakeImage to
  // copy.
  FExternalTBitmap = FOwnedVclBitmap.get() == Bitmap ? 0 : 1;
  FVclBitmap = Bitmap;
  FPXCanvas.reset();
  BuildRowPointers();
  if (FAlphaChannel && (FAlphaChannel->FWidth != FWidth || FAlphaChannel->FHeight != FHeight)) {
    FAlphaChannel->Allocate(FWidth, FHeight, px8g);
    // Old alpha values do not fit the new size, so the channel restarts with 255 everywhere.
    FAlphaChannel->Fill(255);
  }
}

void TPXBitmap::AttachMemory(void* Block, int32_t Width, int32_t Height, TPXPixelFormat PixelFormat,
                             bool FreeFirst, bool RowOrderReversed) {
  if (FreeFirst) FreeStorage(true);
  if (!Block) return;
  FFileBuffer->Deallocate();
  FMemoryBlock.reset();
  FreeSegments();
  FOwnedVclBitmap.reset();
  FVclBitmap = nullptr;
  FExternalTBitmap = 0;
  FRowPointers.clear();
  FLocation = pxMemory;
  FExternalMemory = 1;
  // The block is borrowed: FMemoryBlock stays empty and nothing here frees it, so the caller must
  // keep it alive while attached. Rows are expected bottom row first, with lengths padded by
  // FRowAlignment, unless RowOrderReversed is set.
  FMemoryRows = static_cast<uint8_t*>(Block);
  // An unusable size or format still attaches the block but gives a zero size, so IsEmpty returns
  // true.
  const bool valid = Width > 0 && Height > 0 && PixelFormat != pxNoFormat &&
                     static_cast<unsigned>(PixelFormat) < PXPixelFormatCount;
  FWidth = valid ? Width : 0;
  FHeight = valid ? Height : 0;
  FPixelFormat = PixelFormat;
  FBitCount = PixelFormatBits(PixelFormat);
  FChannelCount = PixelFormatChannels(PixelFormat);
  FRowLen = valid ? RowByteLength(Width, FBitCount, FRowAlignment) : 0;
  FRowOrderReversed = RowOrderReversed ? 1 : 0;
  FPalette.clear();
  if (PixelFormat == px8p) FPalette.assign(256, TRGB{});
  FPXCanvas.reset();
}

// ---------------------------------------------------------------------------------------------
// Handing storage over

void TPXBitmap::MoveStorageTo(TPXBitmap* Dest) {
  if (!Dest || Dest == this) return;
  // Whatever Dest held is released first. After that ownership moves without copying pixels;
  // handlers, options and flags are overwritten as well, so callers that want to keep those of
  // Dest must save them beforehand.
  Dest->FreeStorage(true);
  Dest->FWidth = FWidth;
  Dest->FHeight = FHeight;
  Dest->FBitCount = FBitCount;
  Dest->FChannelCount = FChannelCount;
  Dest->FRowLen = FRowLen;
  Dest->FPixelFormat = FPixelFormat;
  Dest->FPalette = std::move(FPalette);
  Dest->FPaletteUsed = FPaletteUsed;
  Dest->FAlphaChannel = std::move(FAlphaChannel);
  Dest->FIsAlphaChannel = FIsAlphaChannel;
  // Copying the raw pointer is enough, as the block it points into changes owner but not address.
  Dest->FMemoryRows = FMemoryRows;
  Dest->FMemoryBlock = std::move(FMemoryBlock);
  Dest->FVclBitmap = FVclBitmap;
  Dest->FOwnedVclBitmap = std::move(FOwnedVclBitmap);
  Dest->FLocation = FLocation;
  Dest->FFull.store(FFull.load(std::memory_order_relaxed), std::memory_order_relaxed);
  Dest->FExternalTBitmap = FExternalTBitmap;
  Dest->FExternalMemory = FExternalMemory;
  Dest->FRowPointers = std::move(FRowPointers);
  Dest->FSegmentCount = FSegmentCount;
  Dest->FRowsPerSegment = FRowsPerSegment;
  Dest->FSegments = std::move(FSegments);
  Dest->FRowOrderReversed = FRowOrderReversed;
  Dest->FFileBuffer = std::move(FFileBuffer);
  Dest->FBWConversion = FBWConversion;
  Dest->FRowAlignment = FRowAlignment;
  Dest->FAllocationKind = FAllocationKind;
  Dest->FOnVirtualPixel = FOnVirtualPixel;
  Dest->FVirtualProvider = std::move(FVirtualProvider);
  Dest->FPXCanvas = std::move(FPXCanvas);
  Dest->FOnChange = FOnChange;
  Dest->FOnProgress = FOnProgress;
  Dest->FModified = FModified;
  Dest->FImageProfile->Assign(FImageProfile.get());

  // The source is left empty but keeps FLocation, FRowAlignment and FAllocationKind, on which
  // SetRowAlignment and ApplySize rely when they allocate again.
  FWidth = 0;
  FHeight = 0;
  FBitCount = 0;
  FChannelCount = 0;
  FRowLen = 0;
  FPixelFormat = pxNoFormat;
  FPalette.clear();
  FMemoryRows = nullptr;
  FVclBitmap = nullptr;
  FRowPointers.clear();
  MarkAlphaChanged();
  FExternalTBitmap = 0;
  FExternalMemory = 0;
  FForceReallocate = 1;
  // Moving the buffer left a null pointer, while FreeStorage and AllocateFile use it without a
  // test.
  FFileBuffer = std::make_unique<TPXFileBuffer>();
  FSegmentCount = 0;
  FRowsPerSegment = 0;
  FSegments.clear();
  FRowOrderReversed = 0;
  FImageProfile->Clear();
}

// Takes over the pixels of Source without copying when both sides own compatible storage, which
// leaves Source empty. Otherwise AssignImage does the work.
void TPXBitmap::TakeImage(TPXBitmap* Source) {
  if (!Source || Source == this || Source->IsEmpty()) return;
  // What AssignImage would allocate: memory up to the memory limit, a file above it. Views
  // (subclasses) reach their rows elsewhere and always copy.
  auto ownStorage = [](const TPXBitmap* B) {
    return typeid(*B) == typeid(TPXBitmap) && (B->FLocation == pxMemory || B->FLocation == pxFile) &&
           !B->FExternalMemory && !B->FExternalTBitmap && !B->FOnVirtualPixel && !B->FVirtualProvider;
  };
  const int64_t size = Source->FRowLen * Source->FHeight;
  // Storage is taken over only where this bitmap's own limit would have put it; a small picture
  // held in a file is therefore copied.
  const TPXBitmapLocation expected = size <= FMemoryLimit ? pxMemory : pxFile;
  if (!ownStorage(this) || !ownStorage(Source) || Source->FLocation != expected ||
      Source->FRowAlignment != FRowAlignment || Source->FRowOrderReversed != FRowOrderReversed ||
      Source->FAllocationKind != FAllocationKind) {
    AssignImage(Source);
    return;
  }
  // MoveStorageTo begins by freeing this bitmap's alpha channel and then overwrites its handlers
  // and flags. They are set aside here and put back afterwards, so the alpha channel of Source is
  // not taken over.
  std::unique_ptr<TPXBitmap> alpha = std::move(FAlphaChannel);
  const TNotifyEvent onChange = FOnChange;
  const TPXProgressEvent onProgress = FOnProgress;
  const uint8_t modified = FModified, bw = FBWConversion, isAlpha = FIsAlphaChannel;
  Source->MoveStorageTo(this);
  FAlphaChannel = std::move(alpha);
  FOnChange = onChange;
  FOnProgress = onProgress;
  FModified = modified;
  FBWConversion = bw;
  FIsAlphaChannel = isAlpha;
  FPXCanvas.reset();
  MarkAlphaChanged();
  DoChange();
}

// Takes the pixels, palette and alpha channel back from a bitmap that holds the old storage,
// after a re-allocation failed, so the picture is never lost.
void TPXBitmap::RestoreStorage(TPXBitmap* Saved) {
  // Callers clear the handler of Saved to silence it, and MoveStorageTo would copy that empty
  // handler here.
  const TNotifyEvent onChange = FOnChange;
  Saved->MoveStorageTo(this);
  FOnChange = onChange;
}

// Copies the rows both bitmaps share (the shorter row, the smaller height), the palette and the
// alpha channel from Old, which holds the previous storage.
void TPXBitmap::CopyBack(TPXBitmap* Old) {
  // Rows are matched by picture row, so the two bitmaps may use different kinds of storage or row
  // order. With row lengths of 400 and 300 bytes, 300 bytes are copied per row.
  const int32_t h = std::min(FHeight, Old->FHeight);
  const int64_t n = std::min(FRowLen, Old->FRowLen);
  if (n > 0)
    for (int32_t y = 0; y < h; ++y) std::memcpy(GetScanline(y), Old->GetScanline(y), static_cast<size_t>(n));
  if (!Old->FPalette.empty()) {
    FPalette = Old->FPalette;
    FPaletteUsed = Old->FPaletteUsed;
  }
  if (Old->FAlphaChannel) FAlphaChannel = std::move(Old->FAlphaChannel);
  FImageProfile->Assign(Old->FImageProfile.get());
}

void TPXBitmap::SetRowAlignment(int32_t Bits) {
  if (Bits == FRowAlignment) return;
  if (IsVirtual()) {
    FRowAlignment = Bits;
    return;
  }
  // The size and format stay the same, so without this Allocate would keep rows of the old length.
  // Outside memory storage the new alignment waits for the next Allocate.
  FForceReallocate = 1;
  if (FLocation == pxMemory) {
    const bool hadPixels = FWidth > 0 && FHeight > 0 && FPixelFormat != pxNoFormat;
    if (!hadPixels) {
      FRowAlignment = Bits;
    } else {
      const TNotifyEvent onChange = FOnChange;
      const uint8_t modified = FModified;
      // Holds the old storage until the new one is filled, so both exist at once for a while and a
      // failure can be undone.
      TPXBitmap old;
      MoveStorageTo(&old);
      old.FOnChange = nullptr;
      const int32_t oldAlignment = FRowAlignment;
      FRowAlignment = Bits;
      // Allocate reports a change itself; with the handler removed, listeners hear only of the
      // finished result through the call at the end.
      FOnChange = nullptr;
      if (!Allocate(old.FWidth, old.FHeight, old.FPixelFormat)) {
        FRowAlignment = oldAlignment;
        RestoreStorage(&old);
        FOnChange = onChange;
        FModified = modified;
        throw EOutOfMemory("Out of memory");
      }
      FOnChange = onChange;
      CopyBack(&old);
      SetFull(old.Full());
    }
  }
  DoChange();
}

void TPXBitmap::ApplySize(bool Horizontal, int32_t Value) {
  if (Value < 0) Value = 0;
  // This is a reference to the field, so the comparison below sees the value refreshed by
  // SyncFromTBitmap. MoveStorageTo later zeroes it, which is why the new size is worked out from
  // old.
  int32_t& side = Horizontal ? FWidth : FHeight;
  if (FLocation == pxTBitmap) SyncFromTBitmap();
  if (Value == side) return;
  if (FAlphaChannel) {
    if (Horizontal) FAlphaChannel->SetWidth(Value);
    else FAlphaChannel->SetHeight(Value);
  }
  if (IsVirtual()) {
    side = Value;
    DoChange();
    return;
  }
  if (FLocation == pxMemory || FLocation == pxFile) {
    const int32_t other = Horizontal ? FHeight : FWidth;
    if (FPixelFormat != pxNoFormat && other != 0) {
      const TNotifyEvent onChange = FOnChange;
      TPXBitmap old;
      MoveStorageTo(&old);
      old.FOnChange = nullptr;
      FOnChange = nullptr;
      const int32_t w = Horizontal ? Value : old.FWidth;
      const int32_t h = Horizontal ? old.FHeight : Value;
      bool ok = true;
      if (w > 0 && h > 0) {
        ok = Allocate(w, h, old.FPixelFormat);
      } else {
        // Shrinking to nothing leaves an empty picture of the same format.
        FPixelFormat = old.FPixelFormat;
        FWidth = w;
        FHeight = h;
      }
      FOnChange = onChange;
      if (!ok) {
        std::unique_ptr<TPXBitmap> alpha = std::move(old.FAlphaChannel);
        RestoreStorage(&old);
        FAlphaChannel = std::move(alpha);
        throw EOutOfMemory("Out of memory");
      }
      CopyBack(&old);
      MarkAlphaChanged();
    } else {
      // While the other side is 0 or no format is set, only the number is recorded. With a format
      // set on an empty picture, SetWidth(100) stores 100, and SetHeight(50) then allocates 100 by
      // 50.
      side = Value;
    }
  } else {
    if (!FVclBitmap) {
      FOwnedVclBitmap = std::make_unique<TBitmap>();
      FVclBitmap = FOwnedVclBitmap.get();
    }
    if (Horizontal) FVclBitmap->SetWidth(Value);
    else FVclBitmap->SetHeight(Value);
    // The size is read back from the bitmap, which resizes its own pixels, and the row addresses
    // are collected anew.
    FWidth = FVclBitmap->Width();
    FHeight = FVclBitmap->Height();
    FRowLen = GraphicRowByteLength(FWidth, FVclBitmap->PixelFormat());
    BuildRowPointers();
  }
  DoChange();
}

void TPXBitmap::SetWidth(int32_t Value) { ApplySize(true, Value); }

void TPXBitmap::SetHeight(int32_t Value) { ApplySize(false, Value); }
