// WebP through the imaging component against libwebp called directly, in the same run on one
// thread: a 12-Mpixel (4000 x 3000) photo-like picture decoded to blue-green-red rows and
// encoded lossy at quality 75 from them. Ours goes through DecodeWICStream / EncodeWICStream
// (provider, bridge and bitmap rows); the peer calls WebPDecodeBGRInto into a buffer kept across
// calls and WebPEncodeBGR. ratio = ours / libwebp over the fastest call of each (target: at
// most 1.1).
#include <benchmark/benchmark.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchSupport.h"
#include "codecs/pxcodecs.h"
#include "codecs/pxwic.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio_registry.h"
#include "io/pixoranio_support.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

TPXBitmap& ThePicture() {
  static const std::unique_ptr<TPXBitmap> bmp = [] {
    auto b = std::make_unique<TPXBitmap>();
    b->Allocate(kWidth, kHeight, px24RGB);
    uint32_t seed = 4321;
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = b->Scanline(y);
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1103515245u + 12345u;
        const int n = int(seed >> 28) - 8;
        row[3 * x] = uint8_t(std::clamp(x * 255 / kWidth + n, 0, 255));
        row[3 * x + 1] = uint8_t(std::clamp(y * 255 / kHeight + n, 0, 255));
        row[3 * x + 2] = uint8_t(std::clamp((x + y) * 255 / (kWidth + kHeight) + n, 0, 255));
      }
    }
    return b;
  }();
  return *bmp;
}

// The picture's rows as one block, the peer's input.
const std::vector<uint8_t>& PeerRows() {
  static const std::vector<uint8_t> rows = [] {
    std::vector<uint8_t> v(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) std::memcpy(&v[size_t(y) * kWidth * 3], ThePicture().Scanline(y), size_t(kWidth) * 3);
    return v;
  }();
  return rows;
}

const std::vector<uint8_t>& TheFile() {
  static const std::vector<uint8_t> file = [] {
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeBGR(PeerRows().data(), kWidth, kHeight, kWidth * 3, 75, &out);
    std::vector<uint8_t> v(out, out + n);
    WebPFree(out);
    return v;
  }();
  return file;
}

void BM_WebpDecode(benchmark::State& State) {
  const std::vector<uint8_t>& file = TheFile();
  TCustomMemoryStream stream(const_cast<uint8_t*>(file.data()), int64_t(file.size()));
  TPXBitmap bitmap;
  TIOParams params;
  std::vector<uint8_t> peer(size_t(kWidth) * kHeight * 3);
  OursAndPeerTimes t;
  for (auto _ : State) {
    stream.Seek(0, soBeginning);
    TPXProgressRecord progress;
    const double a = ThreadCpuSeconds();
    DecodeWICStream(&stream, pxftWEBP, &bitmap, &params, progress);
    const double b = ThreadCpuSeconds();
    WebPDecodeBGRInto(file.data(), file.size(), peer.data(), peer.size(), kWidth * 3);
    const double c = ThreadCpuSeconds();
    benchmark::DoNotOptimize(peer.data());
    t.Add(a, b, c);
    State.SetIterationTime(b - a);
  }
  t.Report(State, "libwebp");
}

void BM_WebpEncode(benchmark::State& State) {
  TPXBitmap& picture = ThePicture();
  const std::vector<uint8_t>& rows = PeerRows();
  TIOParams params;
  params.WIC_Quality = 0.75;
  TMemoryStream out;
  OursAndPeerTimes t;
  for (auto _ : State) {
    out.Seek(0, soBeginning);
    TPXProgressRecord progress;
    const double a = ThreadCpuSeconds();
    EncodeWICStream(&out, pxftWEBP, &picture, &params, progress);
    const double b = ThreadCpuSeconds();
    uint8_t* peer = nullptr;
    const size_t n = WebPEncodeBGR(rows.data(), kWidth, kHeight, kWidth * 3, 75, &peer);
    WebPFree(peer);
    const double c = ThreadCpuSeconds();
    benchmark::DoNotOptimize(n);
    t.Add(a, b, c);
    State.SetIterationTime(b - a);
  }
  t.Report(State, "libwebp");
}

}  // namespace

BENCHMARK(BM_WebpDecode)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebpEncode)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return BenchMain(argc, argv, [] {
    RegisterIOSupport();
    RegisterCodecs();
  });
}
