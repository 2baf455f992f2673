// The view's two caches: the pictures as drawn into their cells ("ICACHE") and the file-type
// icons shared by all entries of one extension.
#include <algorithm>
#include <mutex>

#include "core/hypxutils_text.h"
#include "core/pxxBitmaps.h"
#include "mview/pxmview.h"

// --- icon cache ------------------------------------------------------------------------------

std::string TPXCachedIconList::MakeKey(int32_t Kind, const std::string& FileName, bool Folder) {
  std::string key = Folder ? std::string("~FOLDER") : ExtractFileExt(FileName);
  if (key.empty()) return key;
  return key + (Kind == 1 ? "~I" : "~F");
}

int32_t TPXCachedIconList::IndexOfKey(const std::string& Key) {
  const TPXVSoftShadow* shadow = FOwner->SoftShadow();
  if (shadow->Enabled != FShadowEnabled || shadow->Radius != FShadowRadius) {
    // Icons are kept with the shadow they were drawn with.
    FShadowEnabled = shadow->Enabled;
    FShadowRadius = shadow->Radius;
    Clear();
    return -1;
  }
  for (size_t i = 0; i < FList.size(); ++i)
    if (SameText(FList[i]->Key, Key)) return static_cast<int32_t>(i);
  return -1;
}

bool TPXCachedIconList::Lookup(int32_t Kind, const std::string& FileName, bool Copy, TPXBitmap*& Bitmap,
                               bool Folder) {
  // Each executable, link and icon file has its own icon.
  if (Folder || FileMatchesFilter(FileName, "*.exe;*.lnk;*.ico;")) return false;
  const std::string key = MakeKey(Kind, FileName, false);
  if (key.empty()) return false;
  const int32_t at = IndexOfKey(key);
  if (at < 0) return false;
  auto icon = std::move(FList[static_cast<size_t>(at)]);
  FList.erase(FList.begin() + at);
  if (Copy) Bitmap->AssignFrom(icon->Bitmap.get(), false);
  else Bitmap = icon->Bitmap.get();
  FList.insert(FList.begin(), std::move(icon));
  return true;
}

void TPXCachedIconList::Store(TPXBitmap* Bitmap, int32_t Kind, bool Folder, const std::string& FileName) {
  if (!FEnabled || !Bitmap) return;
  const std::string key = MakeKey(Kind, FileName, Folder);
  if (key.empty() || Bitmap->Width() <= 1) return;
  const int32_t at = IndexOfKey(key);
  if (at >= 0) {
    auto icon = std::move(FList[static_cast<size_t>(at)]);
    FList.erase(FList.begin() + at);
    FList.insert(FList.begin(), std::move(icon));
  } else {
    auto icon = std::make_unique<TPXCachedIcon>();
    icon->Bitmap = std::make_unique<TPXBitmap>();
    icon->Bitmap->AssignFrom(Bitmap, false);
    icon->Key = UpperCase(key);
    FList.insert(FList.begin(), std::move(icon));
  }
  if (FCapacity > 0 && static_cast<int32_t>(FList.size()) > FCapacity) FList.pop_back();
}

void TPXCachedIconList::Clear() { FList.clear(); }

// --- rendered pictures -----------------------------------------------------------------------

void TPixoranMView::DropRendered(int32_t Index) {
  // Loaders clear the drawn picture under the lock too (storing a new picture): it is read under it.
  std::lock_guard<TCriticalSection> lock(FLock);
  TPXImageInfo* info = FMultiBitmap->GetImageInfo(Index);
  if (!info || !info->CacheImage) return;
  FICache->DeleteImage(info->CacheImage);
  info->CacheImage = nullptr;
}

void TPixoranMView::ClearRendered() {
  // Loaders keep the icons they make for unreadable files in the icon cache, under the lock.
  std::lock_guard<TCriticalSection> lock(FLock);
  for (int32_t i = 0; i < GetImageCount(); ++i) DropRendered(i);
  FIconCache->Clear();
}

void TPixoranMView::StoreRendered(int32_t Index, TPXBitmap* Bitmap) {
  TPXImageInfo* info = FMultiBitmap->GetImageInfo(Index);
  if (!info || !Bitmap) return;
  std::lock_guard<TCriticalSection> lock(FLock);
  const int32_t width = ImageOriginalWidth(Index), height = ImageOriginalHeight(Index);
  if (info->CacheImage) FICache->DeleteImage(info->CacheImage);
  info->CacheImage = FICache->AddBitmap(Bitmap);
  if (!info->CacheImage) return;
  FICache->SetOriginalWidth(info->CacheImage, width);
  FICache->SetOriginalHeight(info->CacheImage, height);
  FICache->SetImageName(info->CacheImage, info->FileName);
  // In the fast mode the drawn picture is the entry's only one.
  if (FStoreType == pxtFastThumb && info->Image) {
    FMultiBitmap->Cache()->DeleteImage(info->Image);
    info->Image = nullptr;
  }
}
