// Arbitrary bytes read through the imaging component as the catch-all type, so every provider's
// probe and decoder sees them (WebP, HEIF, HD Photo, DDS, camera raw files): the reader never raises, a decoded
// picture has the parameters' size, and the position of a probe is restored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codecs/pxwic.h"
#include "core/pxxBitmaps.h"
#include "fuzz/FuzzCodecSupport.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterWICCodec();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // A first byte of 1, 2 or 3 is replaced by the start of a provider's container, so its
  // parsers are reached from short inputs: WebP's RIFF header, DDS's magic and header size, a
  // HEIF file-type box. Other inputs (whole files of any provider among them) stay as they are.
  std::string bytes;
  const int kind = Size > 0 && Data[0] >= 1 && Data[0] <= 3 ? Data[0] : 0;
  if (kind) ++Data, --Size;
  if (kind == 1) {
    const uint32_t riff = uint32_t(Size + 4);
    bytes.assign("RIFF", 4);
    for (int i = 0; i < 4; ++i) bytes += char(riff >> (8 * i));
    bytes.append("WEBP", 4);
  } else if (kind == 2) {
    bytes.assign("DDS \x7c\0\0\0", 8);
  } else if (kind == 3) {
    bytes.assign("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);
  }
  bytes.append(reinterpret_cast<const char*>(Data), Size);
  TCustomMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  for (const TPXFileType type : {pxftWIC, pxftWEBP, pxftHEIF, pxftDDS, pxftHDP}) {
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
