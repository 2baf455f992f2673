// The Photoshop codec on a 4000 x 3000 24-bit picture in memory, against MagickWand doing the
// same in the same run on the same thread (held to one thread): writing the picture as one
// layer plus the merged picture, PackBits-compressed (ImageMagick's PSD writer stores the same
// two copies), and reading that document back into a picture (ImageMagick reads its own
// document's merged picture). ratio = ours / MagickWand over the fastest call (target at most
// 0.5 each). The picture, its wand and both documents are made before anything is timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchSupport.h"
#include "codecs/pxpsd.h"
#include "core/hypxutils_streams.h"
#include "core/pxxBitmaps.h"
#include "io/pxioparams.h"
#include "layers/pxxLayers.h"
#include "platform/rtl/Classes.h"

// Last: MagickCore defines macros that clash with our member names.
#include "bench/BenchMagick.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photo-like picture: ramps with noise, and a checker of 64 x 48 cells in blue.
TPXBitmap& Picture() {
  static const std::unique_ptr<TPXBitmap> pic = BenchGradientPicture(kWidth, kHeight, 4321, 64, 48);
  return *pic;
}

TPXImageLayer& Layer() {
  static const std::unique_ptr<TPXImageLayer> layer = [] {
    auto l = std::make_unique<TPXImageLayer>(nullptr, TPXBitmap::CreateCopy(&Picture()));
    l->SetName("Layer 1");
    return l;
  }();
  return *layer;
}

void OursEncode(TMemoryStream& Out) {
  TIOParams p;
  TPXAbortFlag flag{false};
  TPXProgressRecord progress;
  progress.Aborting = &flag;
  Out.Seek(0, soBeginning);
  EncodePsdStream(&Out, &p, progress, &Picture(), {&Layer()});
  if (flag.load()) std::abort();
}

const std::vector<uint8_t>& OurDocument() {
  static const std::vector<uint8_t> doc = [] {
    TMemoryStream s;
    OursEncode(s);
    const auto* m = static_cast<const uint8_t*>(s.Memory());
    return std::vector<uint8_t>(m, m + s.Size());
  }();
  return doc;
}

void OursDecode(TPXBitmap& Out) {
  const auto& doc = OurDocument();
  TPXMemStream s(doc.data(), static_cast<int64_t>(doc.size()));
  TIOParams p;
  TPXAbortFlag flag{false};
  TPXProgressRecord progress;
  progress.Aborting = &flag;
  DecodePsdStream(&s, &Out, &p, progress, false, nullptr);
  if (flag.load() || Out.Width() != kWidth) std::abort();
}

MagickWand* PictureWand() {
  static MagickWand* wand = [] {
    MagickWand* w = BenchMagickWand(&Picture());
    MagickSetImageFormat(w, "PSD");
    MagickSetImageCompression(w, RLECompression);
    return w;
  }();
  return wand;
}

const std::vector<uint8_t>& MagickDocument() {
  static const std::vector<uint8_t> doc = [] {
    size_t length = 0;
    unsigned char* blob = MagickGetImageBlob(PictureWand(), &length);
    if (!blob) std::abort();
    std::vector<uint8_t> v(blob, blob + length);
    MagickRelinquishMemory(blob);
    return v;
  }();
  return doc;
}

void MagickEncode() {
  size_t length = 0;
  unsigned char* blob = MagickGetImageBlob(PictureWand(), &length);
  if (!blob) std::abort();
  MagickRelinquishMemory(blob);
}

void MagickDecode() {
  const auto& doc = MagickDocument();
  MagickWand* w = NewMagickWand();
  // The merged picture only (scene 0 alone lets the reader skip the layers), as ours reads it.
  MagickSetFilename(w, "bench.psd[0]");
  if (MagickReadImageBlob(w, doc.data(), doc.size()) == MagickFalse) std::abort();
  DestroyMagickWand(w);
}

void BM_PsdEncode(benchmark::State& State) {
  TMemoryStream s;
  s.SetCapacity(int64_t{kWidth} * kHeight * 8);
  BenchCompareWarmed(State, "magick", [&] { OursEncode(s); }, [] { MagickEncode(); });
}

void BM_PsdDecode(benchmark::State& State) {
  TPXBitmap out;
  BenchCompareWarmed(State, "magick", [&] { OursDecode(out); }, [] { MagickDecode(); });
}

}  // namespace

BENCHMARK(BM_PsdEncode)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsdDecode)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return BenchMagickMain(argc, argv, [] {
    Layer();
    OurDocument();
    MagickDocument();
  });
}
