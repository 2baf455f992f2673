// Arbitrary bytes read through the imaging component as the catch-all type, so every provider's
// probe and decoder sees them (WebP, camera raw files): the reader never raises, a decoded
// picture has the parameters' size, and the position of a probe is restored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codecs/pxwic.h"
#include "core/pxxBitmaps.h"
#include "fuzz/FuzzCodecSupport.h"
#include "io/pxxBitmaps_params.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Half the inputs get a WebP container start so libwebp's parsers are reached.
  std::string bytes;
  if (Size > 0 && (Data[0] & 1)) {
    const uint32_t riff = uint32_t(Size + 4);
    bytes.assign("RIFF", 4);
    for (int i = 0; i < 4; ++i) bytes += char(riff >> (8 * i));
    bytes.append("WEBP", 4);
  }
  bytes.append(reinterpret_cast<const char*>(Data), Size);
  TCustomMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  for (const TPXFileType type : {pxftWIC, pxftWEBP}) {
    stream.Seek(0, soBeginning);
    IsWICDecodable(&stream, type);
    Check(stream.Position() == 0, __LINE__);
  }
  for (const bool headerOnly : {true, false}) {
    stream.Seek(0, soBeginning);
    TPXBitmap bitmap;
    TIOParams params;
    TPXAbortFlag flag{false};
    TPXProgressRecord progress;
    InitRecord(flag, progress);
    try {
      DecodeWICStream(&stream, pxftWIC, headerOnly ? nullptr : &bitmap, &params, progress);
    } catch (...) {
      std::abort();
    }
    if (headerOnly || flag || bitmap.IsEmpty()) continue;
    Check(bitmap.Width() == params.Width && bitmap.Height() == params.Height, __LINE__);
  }
  return 0;
}
