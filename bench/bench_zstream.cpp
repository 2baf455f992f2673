// The deflate streams against zlib's one-shot compress2 and uncompress on 64 MiB of picture-like
// data (smooth rows with noise), at zlib's default level. Each iteration runs zlib and ours on
// the same data; the reported time is ours, and x_zlib = our time / zlib's time (goal <= 1.05).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/hypxutils.h"
#include "core/pxzlib.h"

namespace {

// The size has to stay below 2^31, because the one-shot benchmark passes it as an int32_t; 64 <<
// 20 is 67,108,864.
constexpr size_t kTotal = size_t{64} << 20;

// Built once, on the first call, from a fixed seed, so every run and both sides see the same
// input. The ramp (i % 3000) / 12 goes from 0 to 249 and the noise adds 0 to 3, so a sum never
// exceeds 252 and never wraps.
const std::vector<uint8_t>& Plain() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kTotal);
    uint32_t x = 1;
    for (size_t i = 0; i < d.size(); ++i) {
      x = x * 1664525u + 1013904223u;
      d[i] = static_cast<uint8_t>(((i % 3000) / 12) + ((x >> 28) & 3));
    }
    return d;
  }();
  return data;
}

// Packs Plain() once with zlib itself. The decompression benchmarks fetch it before they call
// Compare, so neither generating nor packing the data falls into the timed lambdas.
const std::vector<uint8_t>& Packed() {
  static const std::vector<uint8_t> packed = [] {
    std::vector<uint8_t> p(compressBound(kTotal));
    uLongf len = p.size();
    if (compress2(p.data(), &len, Plain().data(), kTotal, Z_DEFAULT_COMPRESSION) != Z_OK) std::abort();
    p.resize(len);
    return p;
  }();
  return packed;
}

template <class Ours, class Peer>
void Compare(benchmark::State& state, Ours ours, Peer peer) {
  TimeOursAgainstPeer(state, "x_zlib", ours, peer);
  state.SetBytesProcessed(static_cast<int64_t>(kTotal * state.iterations()));
}

void BM_Compress(benchmark::State& state) {
  const auto& plain = Plain();
  std::vector<uint8_t> out(compressBound(kTotal));
  TMemoryStream dest;
  dest.SetCapacity(static_cast<int64_t>(out.size()));
  Compare(
      state,
      [&] {
        // Going back to the start makes each iteration write over the storage reserved before
        // timing instead of appending to the last result.
        dest.SetPosition(0);
        TZCompressionStream z(&dest, 2, 15);
        z.WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
        z.Finish();
      },
      [&] {
        // compress2 takes the capacity in len and leaves the packed size there, so len is set
        // again for every call.
        uLongf len = out.size();
        if (compress2(out.data(), &len, plain.data(), kTotal, Z_DEFAULT_COMPRESSION) != Z_OK) std::abort();
      });
}

void BM_DecompressStream(benchmark::State& state) {
  const auto& packed = Packed();
  std::vector<uint8_t> out(kTotal);
  Compare(
      state,
      [&] {
        TPXMemStream source(packed.data(), static_cast<int64_t>(packed.size()));
        TZDecompressionStream z(&source);
        z.ReadBuffer(out.data(), static_cast<int64_t>(kTotal));
      },
      [&] {
        uLongf len = kTotal;
        if (uncompress(out.data(), &len, packed.data(), packed.size()) != Z_OK) std::abort();
      });
}

// The one-shot routine hands back a new buffer, so zlib's side allocates its output too.
void BM_DecompressBuffer(benchmark::State& state) {
  const auto& packed = Packed();
  Compare(
      state,
      [&] {
        TBytes result;
        int32_t size = 0;
        ZDecompressBuffer(packed.data(), static_cast<int32_t>(packed.size()), result, size,
                          static_cast<int32_t>(kTotal));
        benchmark::DoNotOptimize(result.data());
      },
      [&] {
        // The buffer is left uninitialised; make_unique would zero 64 MiB within the timed part
        // and charge that to zlib's side.
        auto out = std::make_unique_for_overwrite<uint8_t[]>(kTotal);
        uLongf len = kTotal;
        if (uncompress(out.get(), &len, packed.data(), packed.size()) != Z_OK) std::abort();
        benchmark::DoNotOptimize(out.get());
      });
}

// Fixed counts bound the run: three iterations compress the 64 MiB six times, three on each side.
BENCHMARK(BM_Compress)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecompressStream)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecompressBuffer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return BenchPlainMain(argc, argv); }
