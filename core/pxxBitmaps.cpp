// The base class, construction and destruction, change notification and the colour tables of
// platform bitmaps.
#include "core/pxxBitmaps.h"

#include "core/pxicc.h"
#include "core/pxsettings.h"

// ---------------------------------------------------------------------------------------------
// TPXBaseBitmap

void TPXBaseBitmap::AllocateFilled(int32_t, int32_t, TColor, uint8_t) { throw EAbstractError("Abstract Error"); }

// ---------------------------------------------------------------------------------------------
// Construction and destruction

int64_t BitmapMemoryLimitFor(int64_t SettingsLimit, int64_t PhysicalMemory) {
  // Zero counts as a set limit; only a negative setting derives one. 8 GiB of memory (8589934592)
  // divided by 1.1 gives 7809031447, the fraction cut off; when the memory size is given as 0 or
  // less, the limit is 32 MiB.
  if (SettingsLimit >= 0) return SettingsLimit;
  if (PhysicalMemory <= 0) return 33554432;
  return static_cast<int64_t>(static_cast<long double>(PhysicalMemory) / 1.1L);
}

TPXBitmap::TPXBitmap()
    : FFileBuffer(std::make_unique<TPXFileBuffer>()),
      FImageProfile(std::make_unique<TPXICC>()) {
  const int64_t limit = GlobalSettingsInstance()->FBitmapMemoryLimit;
  // The memory size is asked for only when it will be used; the 0 passed otherwise is ignored.
  FMemoryLimit = BitmapMemoryLimitFor(limit, limit < 0 ? GetPhysicalMemory(false) : 0);
}

const TPXICC* TPXBitmap::DisplayProfile() const {
  return FDisplayProfile ? FDisplayProfile.get() : SharedSRGBProfile();
}

TPXBitmap::~TPXBitmap() {
  EndRectBitmaps();
  // Released here by hand because members are destroyed only after this body, which would be after
  // FreeStorage.
  FPXCanvas.reset();
  FreeStorage(true);
}

std::unique_ptr<TPXBitmap> TPXBitmap::CreateAllocated(int32_t Width, int32_t Height, TPXPixelFormat PixelFormat) {
  auto bmp = std::make_unique<TPXBitmap>();
  bmp->Allocate(Width, Height, PixelFormat);
  bmp->FModified = 0;
  return bmp;
}

std::unique_ptr<TPXBitmap> TPXBitmap::CreateCopy(TObject* Source) {
  auto bmp = std::make_unique<TPXBitmap>();
  bmp->Assign(Source);
  // The copy starts as unmodified even when Source was modified.
  bmp->FModified = 0;
  return bmp;
}

// ---------------------------------------------------------------------------------------------
// Change notification

void TPXBitmap::DoChange() {
  // Set before the handler runs, so a handler may clear it again with SetModified(false), which
  // notifies nobody.
  FModified = 1;
  if (FOnChange) FOnChange(this);
}

void TPXBitmap::SetModified(bool Value) {
  if (Value) DoChange();
  else FModified = 0;
}

// ---------------------------------------------------------------------------------------------
// Colour tables of platform bitmaps

void SetGrayPalette(TBitmap* Bitmap) {
  if (!Bitmap) return;
  std::vector<TRGBQuad> table(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    table[i] = TRGBQuad{v, v, v, 0};
  }
  Bitmap->SetColorTable(table);
  SetStretchBltMode(Bitmap->Canvas()->Handle(), 3);  // COLORONCOLOR
}

// Entry i must be exactly i, so a 16-entry ramp in steps of 17 is not gray (entry 1 is 17, not 1);
// a null bitmap or an empty table does count as gray.
bool IsGrayPalette(TBitmap* Bitmap) {
  if (!Bitmap) return true;
  const std::vector<TRGBQuad> table = Bitmap->ColorTable();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].rgbRed != i || table[i].rgbGreen != i || table[i].rgbBlue != i) return false;
  return true;
}

void ReadPaletteFromTBitmap(TBitmap* Bitmap, TPXBitmap* Dest) {
  if (!Bitmap || !Dest || Bitmap->PixelFormat() != pf8bit || Dest->GetPixelFormat() != px8p) return;
  const std::vector<TRGBQuad> table = Bitmap->ColorTable();
  // When the table is shorter than 256, the remaining entries of Dest are not touched.
  const size_t n = std::min<size_t>(table.size(), 256);
  for (size_t i = 0; i < n; ++i)
    Dest->SetPaletteColor(static_cast<int32_t>(i), TRGB{table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed});
}
