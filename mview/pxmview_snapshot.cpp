// The "MVIEWSNAPSHOT" stream: the whole content of the view (geometry, stored pictures,
// optionally the drawn pictures and each entry's I/O parameters) so that a folder shows again
// without decoding a file. Reading builds a complete new content and swaps it in only when the
// whole snapshot was read.
#include <algorithm>
#include <limits>
#include <memory>

#include "core/hypxutils.h"
#include "core/pxzlib.h"
#include "io/pxioparams.h"
#include "mview/pxmview.h"

namespace {

constexpr char kMagic[] = "MVIEWSNAPSHOT";
constexpr int32_t kMagicLength = 13;
constexpr uint8_t kVersion = 80;
constexpr int32_t kMaxSize = 65535;

void WriteI32(TStream* S, int32_t V) { S->WriteBuffer(&V, 4); }
void WriteU8(TStream* S, uint8_t V) { S->WriteBuffer(&V, 1); }
int32_t ReadI32(TStream* S) {
  int32_t v;
  S->ReadBuffer(&v, 4);
  return v;
}
uint8_t ReadU8(TStream* S) {
  uint8_t v;
  S->ReadBuffer(&v, 1);
  return v;
}

// A compressed body, read as it inflates: nothing is inflated ahead of the reader. Its size is
// the most the compressed bytes can give (deflate expands at most 1032 times), so a count or a
// length the body claims is checked against what the file can back, and no claim makes the
// reader inflate or keep more than the sections it has read.
class TInflatingBody : public TZDecompressionStream {
 public:
  explicit TInflatingBody(TStream* Source)
      : TZDecompressionStream(Source),
        FBound(std::min<int64_t>(std::max<int64_t>(Source->Size() - Source->Position(), 0),
                                 std::numeric_limits<int64_t>::max() / kMaxRatio - 1) * kMaxRatio + kMaxRatio) {}
  int64_t Size() override { return FBound; }

 private:
  static constexpr int64_t kMaxRatio = 1032;
  const int64_t FBound;
};

// What a snapshot sets besides the entries; applied only once everything was read.
struct TSnapshotGeometry {
  int32_t ThumbWidth, ThumbHeight, UpperGap, BottomGap, LeftGap, RightGap, SideGap, TextMargin;
  TPXStoreType StoreType;
};

}  // namespace

void TPixoranMView::SaveSnapshot(TStream* Stream, bool SaveCache, const TPXSnapshotCallback& Callback,
                                 void* CallbackData, bool SaveParams, bool Compressed) {
  WriteAnsiStringToStream(Stream, kMagic);
  WriteU8(Stream, kVersion);
  WriteU8(Stream, Compressed ? 1 : 0);
  if (!Compressed) {
    SnapshotBody(Stream, SaveCache, Callback, CallbackData, SaveParams);
    return;
  }
  TZCompressionStream z(Stream);
  SnapshotBody(&z, SaveCache, Callback, CallbackData, SaveParams);
  z.Finish();
}

void TPixoranMView::SnapshotBody(TStream* S, bool SaveCache, const TPXSnapshotCallback& Callback,
                                 void* CallbackData, bool SaveParams) {
  for (int32_t v : {FThumbWidth, FThumbHeight, FUpperGap, FBottomGap, FLeftGap, FRightGap, FSideGap, FTextMargin})
    WriteI32(S, v);
  WriteU8(S, static_cast<uint8_t>(FStoreType));
  if (Callback) Callback(S, kVersion, CallbackData);
  FMultiBitmap->Cache()->SaveToStream(S);
  WriteU8(S, SaveCache ? 1 : 0);
  if (SaveCache) FICache->SaveToStream(S);
  const int32_t n = GetImageCount();
  WriteI32(S, n);
  for (int32_t i = 0; i < n; ++i) {
    WriteImageInfo(FMultiBitmap->GetImageInfo(i), S, SaveCache, FICache.get(), FMultiBitmap->Cache());
    WriteU8(S, SaveParams ? 1 : 0);
    if (SaveParams) GetMIO()->GetParams(i)->SaveToStream(S);
  }
}

void TPixoranMView::SaveSnapshotToStream(TStream* Stream, bool SaveCache, bool SaveParams, bool Compressed) {
  SaveSnapshot(Stream, SaveCache, nullptr, nullptr, SaveParams, Compressed);
}

void TPixoranMView::SaveSnapshotToFile(const std::string& FileName, bool SaveCache, bool SaveParams,
                                       bool Compressed) {
  TMemoryStream ms;
  SaveSnapshotToStream(&ms, SaveCache, SaveParams, Compressed);
  ms.SaveToFile(FileName);  // through a temporary file, renamed when complete
}

bool TPixoranMView::LoadSnapshot(TStream* Stream, const TPXSnapshotCallback& Callback, void* CallbackData) {
  // The magic: its length must be 13 before anything more is read.
  if (Stream->Size() - Stream->Position() < 4 + kMagicLength + 2) return false;
  if (ReadI32(Stream) != kMagicLength) return false;
  char magic[kMagicLength];
  Stream->ReadBuffer(magic, kMagicLength);
  if (std::string_view(magic, kMagicLength) != kMagic) return false;
  const int32_t version = ReadU8(Stream);
  const bool compressed = ReadU8(Stream) != 0;

  std::unique_ptr<TInflatingBody> body;
  if (compressed) body = std::make_unique<TInflatingBody>(Stream);
  TStream* s = compressed ? body.get() : Stream;

  TSnapshotGeometry g{};
  g.ThumbWidth = ReadI32(s);
  g.ThumbHeight = ReadI32(s);
  g.UpperGap = version > 2 ? ReadI32(s) : FUpperGap;
  g.BottomGap = version > 2 ? ReadI32(s) : FBottomGap;
  g.LeftGap = version >= 80 ? ReadI32(s) : FLeftGap;
  g.RightGap = version >= 80 ? ReadI32(s) : FRightGap;
  g.SideGap = version > 6 ? ReadI32(s) : FSideGap;
  g.TextMargin = version > 6 ? ReadI32(s) : FTextMargin;
  g.StoreType = FStoreType;
  if (version > 3) {
    const uint8_t t = ReadU8(s);
    g.StoreType = t <= static_cast<uint8_t>(pxtFastThumb) ? static_cast<TPXStoreType>(t) : pxtNormal;
  }
  // Sizes no view could lay out are not a snapshot of one.
  for (int32_t v : {g.ThumbWidth, g.ThumbHeight, g.UpperGap, g.BottomGap, g.LeftGap, g.RightGap, g.SideGap,
                    g.TextMargin})
    if (v < -kMaxSize || v > kMaxSize) throw EReadError("Snapshot geometry out of range");
  if (Callback) Callback(s, version, CallbackData);

  // The new content, built aside.
  TPXMultiBitmap fresh;
  fresh.SetUseFile(FMultiBitmap->UseFile());
  fresh.SetMaxImagesInMemory(FMultiBitmap->MaxImagesInMemory());
  if (!fresh.Cache()->LoadFromStream(s)) return false;
  const bool withCache = ReadU8(s) != 0;
  auto cache = std::make_unique<TPXVirtualImageList>("ICACHE", FMultiBitmap->UseFile());
  cache->SetMaxMapped(FMultiBitmap->MaxImagesInMemory());
  if (withCache && !cache->LoadFromStream(s)) return false;
  const int32_t n = ReadI32(s);
  // Each entry takes at least its fixed fields.
  if (n < 0 || n > (s->Size() - s->Position()) / 20) throw EReadError("Entry count runs past the data");
  bool texts[3] = {false, false, false};
  for (int32_t i = 0; i < n; ++i) {
    auto entry = ReadImageInfo(&fresh, s, cache.get(), fresh.Cache(), withCache, version);
    texts[0] = texts[0] || !entry->TopText.empty();
    texts[1] = texts[1] || !entry->BottomText.empty();
    texts[2] = texts[2] || !entry->InfoText.empty();
    fresh.AppendImageInfo(std::move(entry));
    if (version > 3 && ReadU8(s) != 0) fresh.GetParams(i)->LoadFromStream(s, true);
  }

  // Everything was read: the view takes the new content.
  ClearEx(true, true);
  FMultiBitmap->SwapContent(fresh);
  FICache = std::move(cache);
  FThumbWidth = g.ThumbWidth;
  FThumbHeight = g.ThumbHeight;
  FUpperGap = g.UpperGap;
  FBottomGap = g.BottomGap;
  FLeftGap = g.LeftGap;
  FRightGap = g.RightGap;
  FSideGap = g.SideGap;
  FTextMargin = g.TextMargin;
  SetStoreType(g.StoreType);
  CallBitmapChangeEvents(pxbcBitmapReplaced);
  FCheckedCount = -1;
  for (int32_t p = 0; p < 3; ++p) {
    FLineOn[p] = texts[p];
    MeasureTextLine(p);
  }
  if (FOnChanged) FOnChanged(this);
  UpdateLayout(!withCache, false);
  return true;
}

bool TPixoranMView::LoadSnapshotFromStream(TStream* Stream) { return LoadSnapshot(Stream, nullptr, nullptr); }

bool TPixoranMView::LoadSnapshotFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadSnapshotFromStream(&f);
}
