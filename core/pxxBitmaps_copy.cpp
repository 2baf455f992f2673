// Copies and assignment of TPXBitmap, the image stack, the format preference, channel offsets
// and the small questions about the pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/hypxutils_threads.h"
#include "core/pxicc.h"
#include "core/pxkernels_blur.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_range.h"
#include "core/pxxBitmaps_access.h"
#include "core/pxxBitmaps_iohooks.h"

namespace {

// Copies every row (the shorter of the two row lengths).
void CopyRows(TPXBitmap* Dest, TPXBitmap* Source) {
  const int32_t h = std::min(Dest->GetHeight(), Source->GetHeight());
  // The length is in bytes and nothing is converted, so both bitmaps must hold the same pixel
  // format. Row padding may differ: a 5 pixel px24RGB row needs 15 bytes, so between a 15 byte row
  // and one padded to 16 the shorter length still carries the whole picture row.
  const int64_t n = std::min(Dest->GetRowLen(), Source->GetRowLen());
  if (n <= 0) return;
  for (int32_t y = 0; y < h; ++y) {
    void* d = Dest->GetScanline(y);
    const void* s = Source->GetConstScanline(y);
    // A row without storage on either side is skipped, and the destination row then keeps what it
    // held.
    if (d && s) std::memcpy(d, s, static_cast<size_t>(n));
  }
}

// Preferred conversions when a format is not allowed, in order.
constexpr TPXPixelFormat kPreferences[PXPixelFormatCount][7] = {
    {},
    {px8g, px16g, px32f, px24RGB},
    {px24RGB, pxCMYK, pxRGB48, pxCIELab},
    {px16g, px32f, px24RGB, pxCMYK, pxRGB48},
    {px32f, px8g, pxRGB48, px24RGB, pxCMYK},
    {pxCMYK, pxCIELab, pxRGB48, px8p, px16g, px8g},
    {px16g, px8g, px24RGB, pxRGB48, pxCIELab},
    {px24RGB, pxRGB48, pxCIELab, px8g},
    {px24RGB, pxCMYK, pxCIELab, px16g},
    {px24RGB, pxCMYK, pxRGB48, px8g},
    {px24RGB, pxCMYK, pxRGB48, px8g},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Assignment

void TPXBitmap::AssignFromGraphic(TObject* Source) {
  if (!Source) return;
  // TBitmap is itself a TGraphic, so it must be tested before the general branch below, which
  // would redraw it as 24 bit and lose its own format.
  if (auto* bmp = dynamic_cast<TBitmap*>(Source)) {
    CopyFromTBitmap(bmp);
    return;
  }
  // Icons go through the icon codec, which keeps the alpha of their mask.
  if (auto* icon = dynamic_cast<TIcon*>(Source); icon && BitmapIconHook()) {
    BitmapIconHook()(icon, this);
    return;
  }
  // Other graphics, and icons when no icon hook is installed, are drawn on a temporary 24 bit
  // bitmap and taken from there. A graphic without size skips the drawing and hands over the empty
  // bitmap.
  if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
    TBitmap tmp;
    tmp.SetPixelFormat(pf24bit);
    tmp.SetSize(graphic->Width(), graphic->Height());
    if (!tmp.Empty()) tmp.Canvas()->Draw(0, 0, graphic);
    CopyFromTBitmap(&tmp);
    return;
  }
  throw EPXException("Unknown source type");
}

// Another TPXBitmap is copied storage to storage on a single thread. Anything else goes through
// the platform graphic types, where a null source changes no pixels and an unknown class throws.
void TPXBitmap::AssignFrom(TObject* Source, bool CopyParams) {
  auto* src = dynamic_cast<TPXBitmap*>(Source);
  if (!src) {
    FForceReallocate = 1;
    AssignFromGraphic(Source);
    return;
  }
  AssignFromBitmap(src, CopyParams, 1);
}

// Copies the rows in parallel and returns false before touching a pixel when it cannot, so the
// caller may still fall back to another way. Only height and row length in bytes are compared
// here; that the pixel formats agree is up to the caller. An empty picture counts as copied.
bool TPXBitmap::CopyRowsOnBands(TPXBitmap* Source, int32_t Threads) {
  if (IsVirtual() || Source->IsVirtual() || FHeight != Source->FHeight || FRowLen != Source->FRowLen) return false;
  if (FHeight <= 0 || FRowLen <= 0) return true;
  // File storage is mapped on its first row's request: mapped here, before the workers ask, and
  // storage that has no rows copies nothing.
  if (!RowAddress(0) || !Source->ConstScanline(0)) return false;
  const size_t len = static_cast<size_t>(FRowLen);
  // A worker gets the rows First to First + Number - 1, so First = 100 with Number = 50 covers 100
  // to 149. Rows are written whole and the bands do not overlap, so the copying itself needs no
  // lock.
  RunProcBands(FHeight, std::max(Threads, 1), [&](int32_t First, int32_t Number, bool) {
    for (int32_t y = First; y < First + Number; ++y) std::memcpy(RowAddress(y), Source->ConstScanline(y), len);
  });
  return true;
}

// Takes over layout, pixels, alpha and attributes, in that order. With Rows false the storage is
// prepared for the source's layout but the pixels are not copied, which suits a caller that will
// overwrite them anyway. Copying onto itself returns before any storage is released.
void TPXBitmap::AssignFromBitmap(TPXBitmap* src, bool CopyParams, int32_t Threads, bool Rows) {
  FForceReallocate = 1;
  if (src == this) return;

  TPixelFormat pf = pf24bit;
  const TPXPixelFormat fmt = src->GetPixelFormat();
  const bool tbitmapFormat = fmt == px1g || fmt == px8p || fmt == px8g || fmt == px24RGB || fmt == px32RGB;
  // A platform bitmap cannot hold the other formats: such a copy goes to memory storage.
  if (FLocation == pxTBitmap && !tbitmapFormat && !src->IsEmpty()) {
    // After this the location is no longer pxTBitmap, so the code below takes the memory branches.
    // A px32f source, for example, ends in pxMemory even though the target started as a platform
    // bitmap.
    FreeStorage(true);
    FLocation = pxMemory;
  }
  if (FLocation == pxTBitmap) {
    if (src->IsEmpty()) return;
    FWidth = src->GetWidth();
    FHeight = src->GetHeight();
    FPixelFormat = fmt;
    FRowAlignment = src->FRowAlignment;
    FRowOrderReversed = src->FRowOrderReversed;
    if (!FVclBitmap) {
      FOwnedVclBitmap = std::make_unique<TBitmap>();
      FVclBitmap = FOwnedVclBitmap.get();
    }
    // px8p and px8g share pf8bit; the grey one is told apart by the grey palette set further down.
    pf = fmt == px1g ? pf1bit : (fmt == px8p || fmt == px8g) ? pf8bit : fmt == px32RGB ? pf32bit : pf24bit;
    // Shrinking to one pixel first means the format change has no old picture to convert. The real
    // size is set only once the format is right.
    FVclBitmap->SetSize(1, 1);
    FVclBitmap->SetPixelFormat(pf);
    FVclBitmap->SetSize(FWidth, FHeight);
    if (fmt == px8g) SetGrayPalette(FVclBitmap);
    FBitCount = PixelFormatBits(fmt);
    FChannelCount = PixelFormatChannels(fmt);
    FRowLen = GraphicRowByteLength(FWidth, pf);
    FPXCanvas.reset();
    // The resize above gave the platform bitmap new pixel storage, so the row pointers have to be
    // built again, after FHeight and FRowLen are final.
    BuildRowPointers();
  } else if (CanReuseStorageFor(src)) {
    // Storage of the same layout is overwritten in place: no new pages to fault in.
    if (fmt == px8p) FPalette.assign(256, TRGB{});
    FPXCanvas.reset();
  } else {
    // AllocatePixels takes no arguments and works from the fields, so size, format, alignment and
    // row order must be set between releasing the old storage and this call.
    FreeStorage(true);
    FWidth = src->GetWidth();
    FHeight = src->GetHeight();
    FPixelFormat = fmt;
    FRowAlignment = src->FRowAlignment;
    FRowOrderReversed = src->FRowOrderReversed;
    if (!AllocatePixels()) {
      // Storage cannot be had: the copy ends with an empty picture.
      FWidth = 0;
      FHeight = 0;
      DoChange();
      return;
    }
  }

  if (Rows) {
    TPXAccessModeScope readOnly(src, pxamRead);
    TPXAccessModeScope writeOnly(this, pxamWrite);
    // Both pointers are set only when both sides are file storage, which allows one memcpy of the
    // whole block. That copies in storage order, so the row order must match as well as the size;
    // otherwise the rows are copied one by one by index.
    uint8_t* to = FLocation == pxFile ? FFileBuffer->Data() : nullptr;
    const uint8_t* from = src->FLocation == pxFile && !src->IsVirtual() ? src->FFileBuffer->Data() : nullptr;
    if (!(Threads > 1 && CopyRowsOnBands(src, Threads))) {
      if (to && from && FRowLen == src->FRowLen && FHeight == src->FHeight &&
          FRowOrderReversed == src->FRowOrderReversed)
        std::memcpy(to, from, static_cast<size_t>(FRowLen * FHeight));
      else
        CopyRows(this, src);
    }
  }
  SetFull(src->Full());

  // An alpha channel has no alpha of its own, so the recursive call below stops after one level. A
  // platform bitmap keeps its alpha in memory storage, and a source without alpha removes the one
  // held here.
  if (!FIsAlphaChannel) {
    TPXBitmap* srcAlpha = src->PeekAlphaChannel();
    if (srcAlpha) {
      if (!FAlphaChannel) {
        FAlphaChannel = std::make_unique<TPXBitmap>();
        FAlphaChannel->FIsAlphaChannel = 1;
        FAlphaChannel->FLocation = FLocation == pxTBitmap ? pxMemory : FLocation;
      }
      FAlphaChannel->AssignFromBitmap(srcAlpha, false, Threads, Rows);
    } else {
      FAlphaChannel.reset();
    }
  }
  // Comes after the storage step, since reusing px8p storage leaves 256 blank palette entries that
  // the source's palette replaces here.
  CopyAttributesFrom(src, CopyParams);
  DoChange();
}

std::unique_ptr<TPXBitmap> TPXBitmap::CloneStorageAs(TPXBitmapLocation Location, int64_t MemoryLimit, bool Rows) {
  auto copy = std::make_unique<TPXBitmap>();
  copy->FLocation = Location;
  copy->FMemoryLimit = MemoryLimit;
  // The alpha bitmap is made beforehand because AssignFromBitmap reuses an existing one but would
  // create a missing one without the memory limit.
  if (HasAlphaChannel()) {
    auto alpha = std::make_unique<TPXBitmap>();
    alpha->FIsAlphaChannel = 1;
    alpha->FLocation = Location == pxTBitmap ? pxMemory : Location;
    alpha->FMemoryLimit = MemoryLimit;
    copy->FAlphaChannel = std::move(alpha);
  }
  // Copied on bands of rows, as the operations that follow work.
  copy->AssignFromBitmap(this, false, ChooseThreadCount(Width(), Height()), Rows);
  return copy;
}

// True when the pixels of Source can be written straight over the ones here, without any
// allocation. Alpha must be present on both sides or on neither, and with the same layout. Only
// the target is barred from being a platform bitmap; the source may be one.
bool TPXBitmap::HasShapeOf(TPXBitmap* Source) {
  auto same = [](TPXBitmap* a, TPXBitmap* b) {
    return a->Width() == b->Width() && a->Height() == b->Height() && a->PixelFormat() == b->PixelFormat() &&
           a->RowLen() == b->RowLen() && !a->IsVirtual() && !b->IsVirtual() && a->Location() != pxTBitmap;
  };
  if (!Source || Source == this) return false;
  TPXBitmap* da = PeekAlphaChannel();
  TPXBitmap* sa = Source->PeekAlphaChannel();
  return same(this, Source) && (da == nullptr) == (sa == nullptr) && (!da || same(da, sa));
}

// Refills existing storage without reallocating. A false result means no colour or alpha row was
// changed, so the caller can make a full copy instead. With Rows false the storage is checked and
// only the state and attributes are taken over.
bool TPXBitmap::CopyIntoSameShape(TPXBitmap* Source, bool Rows) {
  if (!HasShapeOf(Source)) return false;
  TPXBitmap* da = PeekAlphaChannel();
  TPXBitmap* sa = Source->PeekAlphaChannel();
  // Copied on bands of rows, as the operations that follow work; storage in a file is one
  // mapping, so its rows go on bands too.
  const int32_t threads = ChooseThreadCount(Source->Width(), Source->Height());
  // Storage without rows (a file that could not be mapped) copies nothing; the colour rows are
  // copied only once the alpha storage is known to have rows as well.
  if (da && (!da->RowAddress(0) || !sa->ConstScanline(0))) return false;
  if (Rows) {
    if (!CopyRowsOnBands(Source, threads)) return false;
    // The result is not needed: the alpha shapes were compared and both first rows requested
    // above, before the colour rows were written.
    if (da) da->CopyRowsOnBands(sa, threads);
  } else if (!RowAddress(0) || !Source->ConstScanline(0)) {
    return false;
  }
  // The second pair is null on both sides when there is no alpha, which the test on d skips.
  for (auto [d, s] : {std::pair{this, Source}, std::pair{da, sa}}) {
    if (!d) continue;
    d->FFull.store(s->FFull.load(std::memory_order_relaxed), std::memory_order_relaxed);
    d->NoteChange();
  }
  CopyAttributesFrom(Source, false);
  return true;
}

// Only storage this bitmap owns as a single block or file mapping may be overwritten; borrowed
// memory, a borrowed platform bitmap and segmented storage are refused. Alignment is compared
// besides the row length because two alignments can give equal lengths: 4 pixels of px24RGB take
// 12 bytes with or without padding to 4.
bool TPXBitmap::CanReuseStorageFor(TPXBitmap* Source) {
  if (IsVirtual() || Source->IsVirtual() || FExternalMemory || FExternalTBitmap || IsEmpty() || Source->IsEmpty())
    return false;
  const bool ownBlock = FLocation == pxMemory && FMemoryBlock && FMemoryRows && FSegments.empty();
  const bool ownFile = FLocation == pxFile && FFileBuffer && FFileBuffer->Data();
  return (ownBlock || ownFile) && FWidth == Source->GetWidth() && FHeight == Source->GetHeight() &&
         FPixelFormat == Source->GetPixelFormat() && FRowAlignment == Source->FRowAlignment &&
         FRowOrderReversed == Source->FRowOrderReversed && FRowLen == Source->GetRowLen();
}

void TPXBitmap::Assign(TObject* Source) { AssignFrom(Source, true); }

// Takes only the picture: size, format, pixels, palette and colour profile. Unlike Assign it
// copies no alpha, display adjustments or I/O parameters, and this bitmap keeps its own row
// alignment and row order, which is why the rows are copied by index. An empty source changes
// nothing.
void TPXBitmap::AssignImage(TObject* Source) {
  auto* src = dynamic_cast<TPXBitmap*>(Source);
  if (!src) throw EPXException("Unknown source type");
  if (src == this || src->IsEmpty()) return;
  FreeStorage(false);
  FWidth = src->GetWidth();
  FHeight = src->GetHeight();
  FPixelFormat = src->GetPixelFormat();
  MarkAlphaChanged();
  if (!AllocatePixels()) {
    FWidth = 0;
    FHeight = 0;
    DoChange();
    return;
  }
  {
    TPXAccessModeScope readOnly(src, pxamRead);
    TPXAccessModeScope writeOnly(this, pxamWrite);
    CopyRows(this, src);
  }
  src->CopyPaletteTo(this);
  FImageProfile->Assign(src->FImageProfile.get());
  DoChange();
}

void TPXBitmap::CopyPaletteTo(TPXBaseBitmap* Dest) {
  auto* dest = dynamic_cast<TPXBitmap*>(Dest);
  // Copying onto itself has to stop here, as the clear below would destroy the palette about to be
  // read.
  if (!dest || dest == this) return;
  // Cleared before the source is looked at, so a source without a palette leaves the destination
  // without one instead of with stale colours.
  dest->FPalette.clear();
  dest->FPaletteUsed = 256;
  const int32_t n = GetPaletteLength();
  const TRGB* palette = GetPalette();
  if (n > 0 && palette) {
    dest->FPalette.assign(palette, palette + n);
    dest->FPaletteUsed = GetPaletteUsed();
    dest->UpdateVclPalette();
  }
}

void TPXBitmap::CopyAttributesFrom(TPXBitmap* Source, bool CopyParams) {
  if (!Source || Source == this) return;
  // I/O parameters travel only between bitmaps that both carry them.
  if (CopyParams && HasParams() && Source->HasParams() && BitmapParamsHooks().Assign)
    BitmapParamsHooks().Assign(GetParams(), Source->GetParams());
  Source->CopyPaletteTo(this);
  FBWConversion = Source->FBWConversion;
  CopyDisplayAdjustmentsFrom(Source);
  FImageProfile->Assign(Source->FImageProfile.get());
}

// Raises no change notification; that is left to the caller.
void TPXBitmap::CopyDisplayAdjustmentsFrom(const TPXBitmap* Source) {
  FDisplayRangeLow = Source->FDisplayRangeLow;
  FDisplayRangeHigh = Source->FDisplayRangeHigh;
  std::copy(std::begin(Source->FChannelOffset), std::end(Source->FChannelOffset), std::begin(FChannelOffset));
  FChannelOffsetEnabled = Source->FChannelOffsetEnabled;
  FContrast = Source->FContrast;
}

std::unique_ptr<TPXBitmap> TPXBitmap::CreateCrop(TPXBitmap* Source, const TRect& Rect) {
  auto bmp = std::make_unique<TPXBitmap>();
  // Right and Bottom belong to the rectangle: Left = 10 and Right = 19 give a width of 10.
  const int32_t w = Rect.Right - Rect.Left + 1, h = Rect.Bottom - Rect.Top + 1;
  bmp->Allocate(w, h, Source->GetPixelFormat());
  Source->CopyRectTo(bmp.get(), Rect.Left, Rect.Top, 0, 0, w, h, true);
  // The indices mean nothing without their colours.
  Source->CopyPaletteTo(bmp.get());
  // Filling a new bitmap is not an edit, so the flag is cleared last, after the steps that write
  // to it.
  bmp->FModified = 0;
  return bmp;
}

std::unique_ptr<TPXBitmap> TPXBitmap::CreateFromTBitmapRect(TBitmap* Bitmap, const TRect& Rect) {
  auto bmp = std::make_unique<TPXBitmap>();
  const int32_t w = Rect.Right - Rect.Left + 1, h = Rect.Bottom - Rect.Top + 1;
  const TPixelFormat pf = Bitmap->PixelFormat();
  // 4 bit pixels are widened to px8p since there is no 4 bit format here; depths above 8 bits
  // become px24RGB.
  const TPXPixelFormat fmt = pf == pf1bit ? px1g : (pf == pf4bit || pf == pf8bit) ? px8p : px24RGB;
  bmp->Allocate(w, h, fmt);
  auto tmp = std::make_unique<TPXBitmap>();
  // These three depths are read directly from the caller's bitmap without a copy. The others are
  // first brought into storage of our own.
  if (pf == pf1bit || pf == pf8bit || pf == pf24bit) tmp->AttachTBitmap(Bitmap, false);
  else tmp->CopyFromTBitmap(Bitmap);
  // A 32-bit source does not match the target's format: convert a copy, never the caller's
  // bitmap.
  if (tmp->GetPixelFormat() != fmt && !tmp->IsEmpty()) {
    auto conv = std::make_unique<TPXBitmap>();
    conv->Allocate(tmp->GetWidth(), tmp->GetHeight(), fmt);
    conv->ConvertPixelFormat(tmp.get());
    // The unconverted bitmap is released only here, after the conversion has finished reading it.
    tmp = std::move(conv);
  }
  tmp->CopyRectTo(bmp.get(), Rect.Left, Rect.Top, 0, 0, w, h, false);
  tmp->CopyPaletteTo(bmp.get());
  bmp->FModified = 0;
  return bmp;
}

// ---------------------------------------------------------------------------------------------
// Image stack

void TPXBitmap::PushImage() {
  auto saved = std::make_unique<TPXBitmap>();
  // The original storage goes to the stack and this bitmap continues on a fresh copy, so for a
  // while both take up memory. The move has to come first, because Assign then reads from the
  // saved bitmap.
  MoveStorageTo(saved.get());
  Assign(saved.get());
  FImageStack.push_back(std::move(saved));
}

void TPXBitmap::PopImage() {
  if (FImageStack.empty()) return;
  std::unique_ptr<TPXBitmap> top = std::move(FImageStack.back());
  FImageStack.pop_back();
  // The handler in force at the time of the pop is kept aside and put back, so restoring an older
  // image cannot change who is notified, and DoChange reaches that handler.
  const TNotifyEvent onChange = FOnChange;
  top->MoveStorageTo(this);
  FOnChange = onChange;
  DoChange();
}

// ---------------------------------------------------------------------------------------------
// Pixel format preference

void TPXBitmap::SetPixelFormat(TPXPixelFormat Format) {
  if (Format == GetPixelFormat()) return;
  // Without stored pixels there is nothing to convert, so only the format is recorded.
  if (IsVirtual() || IsEmpty()) {
    FPixelFormat = Format;
    return;
  }
  ChangePixelFormat(Format);
}

// An empty set means that any format will do. With Convert false the method only answers the
// question and leaves the pixels alone.
bool TPXBitmap::EnsurePixelFormat(TPXPixelFormatSet Allowed, bool Convert) {
  const TPXPixelFormat cur = GetPixelFormat();
  if (Allowed.Empty() || Allowed.Contains(cur)) return true;
  if (!Convert) return false;
  // The first allowed entry of the row wins. Row 1 lists px8g, px16g, px32f, px24RGB, so with only
  // px32f and px24RGB allowed the result is px32f. Rows with fewer than seven formats are padded
  // with zero entries, which the pxNoFormat test skips.
  const auto row = static_cast<unsigned>(cur);
  if (row < PXPixelFormatCount)
    for (TPXPixelFormat f : kPreferences[row])
      if (f != pxNoFormat && Allowed.Contains(f)) {
        SetPixelFormat(f);
        return true;
      }
  // Reached when none of the preferred formats is allowed: the allowed format with the highest
  // enumeration value is taken.
  for (int f = static_cast<int>(px32RGB); f >= static_cast<int>(px1g); --f)
    if (Allowed.Contains(static_cast<TPXPixelFormat>(f))) {
      SetPixelFormat(static_cast<TPXPixelFormat>(f));
      return true;
    }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Channel offsets and pixel questions

void TPXBitmap::SetChannelOffset(int32_t Index, int32_t Value) {
  if (Index < 0 || Index > 3) return;
  FChannelOffset[Index] = Value;
  // Worked out from the four offsets together, not just the new value: with offsets 5, 0, 3, 0,
  // setting index 0 to zero keeps the flag on, and clearing index 2 as well turns it off.
  FChannelOffsetEnabled = std::any_of(std::begin(FChannelOffset), std::end(FChannelOffset),
                                      [](int32_t v) { return v != 0; })
                              ? 1
                              : 0;
  DoChange();
}

int32_t TPXBitmap::GetChannelOffset(int32_t Index) const {
  return Index >= 0 && Index <= 3 ? FChannelOffset[Index] : 0;
}

bool TPXBitmap::IsAllZero() {
  const int32_t w = GetWidth(), h = GetHeight();
  // Bytes that hold pixels, rounded up, so that row padding is not examined: 10 pixels of 1 bit
  // give (10 + 7) / 8 = 2 bytes. The width is widened first so the product cannot overflow 32
  // bits.
  const int64_t used = (static_cast<int64_t>(w) * GetBitCount() + 7) / 8;
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(GetConstScanline(y));
    if (!row) continue;
    for (int64_t i = 0; i < used; ++i)
      if (row[i] != 0) return false;
  }
  return true;
}

bool TPXBitmap::IsGrayScale() {
  const TPXPixelFormat fmt = GetPixelFormat();
  const int32_t w = GetWidth(), h = GetHeight();
  switch (fmt) {
    case px8p: {
      const TRGB* p = GetPalette();
      const int32_t n = GetPaletteLength();
      // The palette is judged as a whole, without looking at which indices the pixels use, so one
      // coloured entry that no pixel refers to already gives false.
      for (int32_t i = 0; i < n; ++i)
        if (p[i].r != p[i].g || p[i].g != p[i].b) return false;
      return true;
    }
    case px24RGB:
    case px32RGB: {
      // Only the first three bytes of a pixel are compared; the fourth byte of px32RGB is stepped
      // over and has no influence.
      const int32_t step = fmt == px24RGB ? 3 : 4;
      for (int32_t y = 0; y < h; ++y) {
        const auto* px = static_cast<const uint8_t*>(GetConstScanline(y));
        for (int32_t x = 0; x < w; ++x, px += step)
          if (px[0] != px[1] || px[1] != px[2]) return false;
      }
      return true;
    }
    case pxRGB48: {
      for (int32_t y = 0; y < h; ++y) {
        const auto* px = static_cast<const TRGB48*>(GetConstScanline(y));
        for (int32_t x = 0; x < w; ++x)
          if (px[x].r != px[x].g || px[x].g != px[x].b) return false;
      }
      return true;
    }
    default: return true;
  }
}

// Stretches the values linearly so that the lowest becomes 0 and the highest 1. It sends no change
// notification, unlike the NormalizeFloat method.
void NormalizeFloatRange(TPXBitmap* Bitmap) {
  if (!Bitmap || Bitmap->PixelFormat() != px32f) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  float lo = 0, hi = 0;
  bool any = false;
  for (int32_t y = 0; y < h; ++y) {
    const auto* px = static_cast<const float*>(Bitmap->GetConstScanline(y));
    for (int32_t x = 0; x < w; ++x) {
      const float v = px[x];
      // NaN would spoil the comparisons, so it is left out of the range; such pixels stay NaN
      // after the scaling.
      if (std::isnan(v)) continue;
      lo = any ? std::min(lo, v) : v;
      hi = any ? std::max(hi, v) : v;
      any = true;
    }
  }
  // A picture of one value is left alone, as the range would be zero and is divided by below.
  // Values already within 0 to 1 are kept too, so 0.2 to 0.8 is not stretched here.
  if (!any || lo == hi || (lo >= 0 && hi <= 1)) return;
  const double range = static_cast<double>(hi) - lo;
  for (int32_t y = 0; y < h; ++y) {
    auto* px = static_cast<float*>(Bitmap->GetScanline(y));
    // With lo = -1 and hi = 3 the range is 4, and a pixel of 0 becomes (0 + 1) / 4 = 0.25.
    for (int32_t x = 0; x < w; ++x) px[x] = static_cast<float>((px[x] - static_cast<double>(lo)) / range);
  }
}

// The range is measured over the whole picture, even when a display mask limits which pixels are
// rewritten, so the masked area need not reach 0 or 1 itself.
void TPXBitmap::NormalizeFloat() {
  if (GetPixelFormat() == px32f) {
    const int32_t w = GetWidth(), h = GetHeight();
    float lo = 0, hi = 0;
    bool any = false;
    for (int32_t y = 0; y < h; ++y) {
      const auto* px = static_cast<const float*>(GetConstScanline(y));
      for (int32_t x = 0; x < w; ++x) {
        const float v = px[x];
        if (std::isnan(v)) continue;
        if (!any) {
          lo = hi = v;
          any = true;
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    // Only pixels inside the display mask change (all of them without one or with an empty one).
    const TPXMask* mask = FDisplayMask && !FDisplayMask->IsEmpty() ? FDisplayMask.get() : nullptr;
    // Only an exact 0 to 1 range is skipped, so 0.2 to 0.8 is stretched here and 0.35 becomes 0.15
    // / 0.6 = 0.25. Equal limits are excluded to avoid dividing by zero.
    if (any && lo != hi && !(lo == 0 && hi == 1)) {
      const double range = static_cast<double>(hi) - lo;
      for (int32_t y = 0; y < h; ++y) {
        auto* px = static_cast<float*>(GetScanline(y));
        for (int32_t x = 0; x < w; ++x)
          if (!mask || mask->IsPointInside(x, y)) px[x] = static_cast<float>((px[x] - static_cast<double>(lo)) / range);
      }
    }
  }
  // Notifies in any case, also when the format is not px32f or no pixel was changed.
  DoChange();
}
