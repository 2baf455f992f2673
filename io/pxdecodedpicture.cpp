#include "io/pxdecodedpicture.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/pxxBitmaps.h"

namespace {

// The file's size and modification time now; false when it cannot be examined.
bool FileStamp(const std::string& Name, int64_t& Size, int64_t& Time) {
  std::error_code error;
  const std::filesystem::path path(Name);
  const auto size = std::filesystem::file_size(path, error);
  if (error) return false;
  const auto time = std::filesystem::last_write_time(path, error);
  if (error) return false;
  Size = static_cast<int64_t>(size);
  Time = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  return true;
}

// One offer at a time: it is made and taken on the UI thread, but a load may run on a worker.
std::mutex g_offer_lock;
TPixoranIO* g_offer_to = nullptr;
std::unique_ptr<TPXDecodedPicture> g_offer;

}  // namespace

TPXDecodedPicture::TPXDecodedPicture() = default;
TPXDecodedPicture::~TPXDecodedPicture() = default;

bool TPXDecodedPicture::StampFile(const std::string& Name) {
  FileName = Name;
  return FileStamp(Name, FileSize, FileTime);
}

bool TPXDecodedPicture::Fits(const std::string& Name, TPXFileType Type, bool Native) const {
  if (!Pixels || FileSize < 0 || Name != FileName || Type != FileType || Native != NativePixelFormat) return false;
  int64_t size = 0, time = 0;
  return FileStamp(Name, size, time) && size == FileSize && time == FileTime;
}

// The PNG reader fills every parameter before it reads a row.
bool DecodeCanBeShared(TPXFileType Type) { return Type == pxftPNG; }

void OfferDecodedPicture(TPixoranIO* IO, std::unique_ptr<TPXDecodedPicture> Picture) {
  std::unique_ptr<TPXDecodedPicture> dropped;
  const std::lock_guard<std::mutex> lock(g_offer_lock);
  dropped = std::move(g_offer);
  g_offer = IO ? std::move(Picture) : nullptr;
  g_offer_to = g_offer ? IO : nullptr;
}

std::unique_ptr<TPXDecodedPicture> TakeOfferedPicture(TPixoranIO* IO, const std::string& Name, TPXFileType Type,
                                                      bool Native) {
  const std::lock_guard<std::mutex> lock(g_offer_lock);
  if (!g_offer || g_offer_to != IO || !DecodeCanBeShared(Type) || !g_offer->Fits(Name, Type, Native)) return nullptr;
  g_offer_to = nullptr;
  return std::move(g_offer);
}
