// Arbitrary bytes as a thumbnail-view snapshot: taken as they are (first byte 0 mod 4), as the
// body of an uncompressed snapshot (1), deflated as the body of a compressed one (2), or as the
// compressed body itself (3: a zlib stream of the fuzzer's making, which may inflate far beyond
// its size). The load
// answers false or raises the library's exceptions, never reads outside the data, and leaves
// the view whole: its one entry when the load failed, a content that saves and loads again
// when it succeeded.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzViewSupport.h"
#include "mview/pxmview.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return StartViewLibrary(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const int mode = Data[0] % 4;
  std::string bytes;
  if (mode != 0) {
    const int32_t length = 13;
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    bytes += "MVIEWSNAPSHOT";
    bytes += static_cast<char>(80);
    bytes += static_cast<char>(mode >= 2 ? 1 : 0);
  }
  if (mode == 2) {
    uLongf packed = compressBound(static_cast<uLong>(Size - 1));
    std::vector<Bytef> out(packed);
    if (compress(out.data(), &packed, Data + 1, static_cast<uLong>(Size - 1)) != Z_OK) return 0;
    bytes.append(reinterpret_cast<const char*>(out.data()), packed);
  } else {
    bytes.append(reinterpret_cast<const char*>(Data + 1), Size - 1);
  }

  TPixoranMView view(nullptr);
  view.AppendImage(0);
  view.SetImageFileName(0, "keep.png");
  bool loaded = false;
  try {
    TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    loaded = view.LoadSnapshotFromStream(&s);
  } catch (const Exception&) {
  }
  if (!loaded) {
    if (view.GetImageCount() != 1 || view.ImageFileName(0) != "keep.png") __builtin_trap();
    return 0;
  }
  // What was read saves and reads again to the same entries.
  TMemoryStream again;
  view.SaveSnapshotToStream(&again, true, true, false);
  again.SetPosition(0);
  TPixoranMView copy(nullptr);
  if (!copy.LoadSnapshotFromStream(&again) || copy.GetImageCount() != view.GetImageCount()) __builtin_trap();
  for (int32_t i = 0; i < view.GetImageCount(); ++i) {
    if (copy.ImageFileName(i) != view.ImageFileName(i)) __builtin_trap();
    // Only stored pictures: a name read from the bytes may point anywhere.
    TPXBitmap* b = view.ImageInfo(i)->Image ? view.GetImageBitmap(i) : nullptr;
    if (b) {
      b->GetPixelRGB(0, 0);
      view.ReleaseImageBitmap(b, false);
    }
  }
  return 0;
}
