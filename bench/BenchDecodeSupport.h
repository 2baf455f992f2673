// Decoding a file held in memory through one of the library's stream decoders, as the codec
// benchmarks time it: a fresh bitmap and parameters, an abort flag the run checks, and the
// picture's expected size.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/hypxutils.h"
#include "core/pxxBitmaps.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes.h"

// Decode(Stream, Bitmap, Params, Progress) reads the bytes; a failure or another size aborts.
template <class TDecode>
void DecodeFromMemory(const void* Data, size_t Size, int32_t Width, int32_t Height, TDecode Decode) {
  TCustomMemoryStream s(Data, static_cast<int64_t>(Size));
  TPXBitmap bitmap;
  TIOParams params;
  TPXAbortFlag flag{false};
  TPXProgressRecord progress;
  InitProgressRecord(nullptr, &flag, progress, TPXProgressEvent());
  Decode(&s, &bitmap, &params, progress);
  if (flag || bitmap.Width() != Width || bitmap.Height() != Height) std::abort();
  benchmark::DoNotOptimize(bitmap.Scanline(Height - 1));
}
