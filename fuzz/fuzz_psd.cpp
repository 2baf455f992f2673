// Arbitrary bytes as a Photoshop document: a full read with layers, a header-only read and a read
// of one named layer never raise and never read outside the data; an accepted picture has the
// header's size, and layers read back come with pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/pxpsd.h"
#include "core/hypxutils.h"
#include "core/pxxBitmaps.h"
#include "fuzz/FuzzCodecSupport.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TCustomMemoryStream stream(Data, static_cast<int64_t>(Size));
  const bool signature = HasPsdSignature(&stream);
  Check(stream.Position() == 0, __LINE__);
  TPXBitmap bitmap;
  for (int pass = 0; pass < 3; ++pass) {
    stream.Seek(0, soBeginning);
    TIOParams params;
    params.NativePixelFormat = Size > 0 && (Data[Size - 1] & 1);
    if (pass == 2) params.PSD_LayerName = "Layer 1";
    TPXAbortFlag flag{false};
    TPXProgressRecord progress;
    InitRecord(flag, progress);
    std::vector<TPXDecodedLayer> layers;
    try {
      DecodePsdStream(&stream, pass == 1 ? nullptr : &bitmap, &params, progress, pass != 1,
                      pass == 1 ? nullptr : &layers);
    } catch (...) {
      std::abort();
    }
    if (!signature) Check(flag, __LINE__);
    for (const TPXDecodedLayer& l : layers) Check(l.Bitmap && !l.Bitmap->IsEmpty(), __LINE__);
    if (pass == 0 && !flag && !bitmap.IsEmpty())
      Check(bitmap.Width() == params.Width && bitmap.Height() == params.Height, __LINE__);
  }
  return 0;
}
