// Camera raw decoding of a synthetic 24-megapixel DNG (6000 x 4000, uncompressed 16-bit RGGB)
// through our reader (the automatic engine, which is the imaging component's raw provider here)
// against LibRaw called directly on the same bytes: open_buffer, unpack, dcraw_process and
// dcraw_make_mem_image with default options. Both sides give 8-bit RGB and go through LibRaw,
// whose OpenMP loops would spread over workers the calling thread's processor clock does not
// see: the program holds OpenMP to one thread (OMP_NUM_THREADS=1, set before the OpenMP run-time
// starts), so LibRaw works on the calling thread on both sides, and both are timed by the wall
// clock.
// ratio = ours / LibRaw over the fastest call of each (the goal is at most 1.1).
#include <benchmark/benchmark.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchDecodeSupport.h"
#include "bench/BenchSupport.h"
#include "codecs/pxcodecs.h"
#include "codecs/pxraw.h"
#include "core/hypxutils.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_support.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes.h"
#include "tests/codecs/DngBuilder.h"

namespace {

constexpr uint32_t kWidth = 6000;
constexpr uint32_t kHeight = 4000;

const std::string& TheDng() {
  static const std::string dng = [] {
    TPXBitmap thumb;
    thumb.Allocate(160, 120, px24RGB);
    auto io = TPixoranIO::CreateForBitmap(&thumb);
    TMemoryStream jpeg;
    io->SaveToStreamJpeg(&jpeg);
    const std::string thumbBytes(static_cast<const char*>(jpeg.Memory()), size_t(jpeg.Size()));
    return dngtest::BuildDng(
        kWidth, kHeight,
        [](uint32_t x, uint32_t y) {
          const uint32_t shade = (x * 7 + y * 5) % 30000 + 4000;
          return uint16_t(shade + ((x ^ y) & 1) * 6000 + ((x * 2654435761u + y) >> 24));
        },
        thumbBytes, 160, 120);
  }();
  return dng;
}

void DecodeOurs(const std::string& Bytes) {
  DecodeFromMemory(Bytes.data(), Bytes.size(), int32_t(kWidth), int32_t(kHeight),
                   [](TStream* S, TPXBitmap* B, TIOParams* P, TPXProgressRecord& R) { DecodeCameraRawStream(S, B, P, false, R); });
}

void DecodeLibRaw(const std::string& Bytes) {
  auto raw = std::make_unique<LibRaw>(0);
  // LibRaw only reads the buffer it is given.
  if (raw->open_buffer(const_cast<char*>(Bytes.data()), Bytes.size()) != LIBRAW_SUCCESS ||
      raw->unpack() != LIBRAW_SUCCESS ||
      raw->dcraw_process() != LIBRAW_SUCCESS)
    std::abort();
  int rc = 0;
  libraw_processed_image_t* image = raw->dcraw_make_mem_image(&rc);
  if (!image || image->width != kWidth || image->height != kHeight) std::abort();
  benchmark::DoNotOptimize(image->data[image->data_size - 1]);
  LibRaw::dcraw_clear_mem(image);
}

// The OpenMP run-time reads OMP_NUM_THREADS when it is loaded, before main: where it is not 1,
// the program runs itself again with it set.
void OneOpenMPThread(char** argv) {
  const char* n = std::getenv("OMP_NUM_THREADS");
  if (n && std::strcmp(n, "1") == 0) return;
  setenv("OMP_NUM_THREADS", "1", 1);
  execv("/proc/self/exe", argv);
  std::abort();
}

void BM_RawDecode(benchmark::State& State) {
  // LibRaw's OpenMP run-time, when it has one, must give its loops one thread.
  using MaxThreads = int (*)();
  if (auto max = reinterpret_cast<MaxThreads>(dlsym(RTLD_DEFAULT, "omp_get_max_threads")); max && max() != 1)
    return State.SkipWithError("OpenMP runs more than one thread");
  const std::string& dng = TheDng();
  BenchCompareWarmed(State, "libraw", [&] { DecodeOurs(dng); }, [&] { DecodeLibRaw(dng); }, BenchWallSeconds);
}

}  // namespace

// A decode takes two seconds or more, and the loaded machine moves single calls by half of that:
// six calls a side give the fastest of each a chance to be a quiet one.
BENCHMARK(BM_RawDecode)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  OneOpenMPThread(argv);
  return BenchMain(argc, argv, [] {
    RegisterIOSupport();
    RegisterCodecs();
  });
}
