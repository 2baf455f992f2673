// Saving an undo state of a 24-megapixel px24RGB picture (6000 x 4000) against its plain peer:
// into a temporary file (UndoLocation pxFile) against one write(2) of the same bytes to a new
// file in the same folder, and into memory (pxMemory) against memcpy into a new block (from the
// library's allocator, with the same huge pages as the undo copy's). Both sides copy on the same
// bands of rows on the same threads (the library's thread choice for the picture, 4). Each
// iteration runs both sides, taking turns at going first; the reported time is ours, ratio = ours
// / peer over the fastest call of each (goals: at most 1.2 for the file, 1.1 for memory).
// UndoLimit 1, so every save replaces the previous entry, as the reflection's rebuild steps do;
// the Fresh variants drop the entry first, and the peer its previous file or block, untimed on
// both sides, so every save makes a new copy.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "core/hypxutils.h"
#include "core/hypxutils_threads.h"
#include "core/pxkernels_blur.h"  // RunProcBands
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "proc/pixoranproc.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

std::unique_ptr<TPXBitmap> MakePicture() {
  GlobalSettingsInstance()->FBitmapMemoryLimit = -1;
  GlobalSettingsInstance()->FMaxThreads = 4;
  auto b = std::make_unique<TPXBitmap>();
  if (!b->Allocate(kWidth, kHeight, px24RGB) || b->Location() != pxMemory) return nullptr;
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = b->Scanline(y);
    for (int64_t i = 0; i < b->RowLen(); ++i) row[i] = static_cast<uint8_t>(i * 7 + y);
  }
  return b;
}

// The previous file of the peer's file save removed.
void RemovePrevious(std::string& Previous) {
  if (!Previous.empty()) ::unlink(Previous.c_str());
  Previous.clear();
}

// The picture's bytes: one-block storage keeps its rows in one piece. Read through the
// read-only rows: rows handed out for writing would tell the picture that it changed.
const uint8_t* PictureBytes(TPXBitmap& Picture) {
  return std::min(Picture.ConstScanline(kHeight - 1), Picture.ConstScanline(0));
}

// The peer of the file save: a new file, every band of rows written with one pwrite(2) of its
// bytes on Threads threads, the previous file removed.
void PlainFileWrite(TPXBitmap& Picture, int32_t Threads, std::string& Previous) {
  const std::string name = MakeTempFileName("PEER", "", "");
  const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  if (fd < 0) return;
  const int64_t rowLen = Picture.RowLen();
  const uint8_t* data = PictureBytes(Picture);
  RunProcBands(kHeight, Threads, [&](int32_t First, int32_t Number, bool) {
    const int64_t start = rowLen * First, len = rowLen * Number;
    int64_t done = 0;
    while (done < len) {
      const ssize_t n = ::pwrite(fd, data + start + done, static_cast<size_t>(len - done), start + done);
      if (n <= 0) break;
      done += n;
    }
  });
  ::close(fd);
  RemovePrevious(Previous);
  Previous = name;
}

void Compare(benchmark::State& state, TPXBitmapLocation Location, bool Fresh) {
  auto picture = MakePicture();
  if (!picture) {
    state.SkipWithError("picture could not be had");
    return;
  }
  TPixoranProc proc(nullptr);
  proc.SetAttachedBitmap(picture.get());
  proc.SetUndoLocation(Location);
  const int64_t len = picture->RowLen() * kHeight;
  const int64_t rowLen = picture->RowLen();
  const int32_t threads = ChooseThreadCount(kWidth, kHeight);
  TPXBlockPtr block;
  std::string previous;
  double bestOurs = 1e30, bestPeer = 1e30, tOurs = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    if (Fresh) {  // every save makes a new copy; the previous copy goes untimed on both sides
      proc.ClearAllUndo();
      RemovePrevious(previous);
      block.reset();
    }
    const auto saveOurs = [&] {
      const auto a = BenchClock::now();
      proc.StoreUndoState("", pxuImage, true, 0);
      return BenchSeconds(a, BenchClock::now());
    };
    const auto savePeer = [&] {
      const auto a = BenchClock::now();
      if (Location == pxFile) {
        PlainFileWrite(*picture, threads, previous);
      } else {
        block.reset();
        block = BenchBlock(static_cast<size_t>(len));
        const uint8_t* data = PictureBytes(*picture);
        RunProcBands(kHeight, threads, [&](int32_t First, int32_t Number, bool) {
          std::memcpy(block.get() + rowLen * First, data + rowLen * First, static_cast<size_t>(rowLen * Number));
        });
        benchmark::DoNotOptimize(block.get());
      }
      return BenchSeconds(a, BenchClock::now());
    };
    // The sides take turns at going first: a file save also meets the write-back of the bytes
    // the other side wrote just before.
    double ours = 0, peer = 0;
    if (oursFirst) {
      ours = saveOurs();
      peer = savePeer();
    } else {
      peer = savePeer();
      ours = saveOurs();
    }
    oursFirst = !oursFirst;
    bestOurs = std::min(bestOurs, ours);
    bestPeer = std::min(bestPeer, peer);
    tOurs += ours;
    state.SetIterationTime(ours);
  }
  RemovePrevious(previous);
  state.counters["ours_ms"] = bestOurs * 1e3;
  state.counters["peer_ms"] = bestPeer * 1e3;
  state.counters["ratio"] = bestOurs / bestPeer;
  state.counters["threads"] = threads;
  state.counters["MBps"] = static_cast<double>(len) * static_cast<double>(state.iterations()) / tOurs / 1e6;
}

void BM_StoreUndoStateFile(benchmark::State& state) { Compare(state, pxFile, false); }
void BM_StoreUndoStateMemory(benchmark::State& state) { Compare(state, pxMemory, false); }
void BM_StoreUndoStateFileFresh(benchmark::State& state) { Compare(state, pxFile, true); }
void BM_StoreUndoStateMemoryFresh(benchmark::State& state) { Compare(state, pxMemory, true); }

}  // namespace

BENCHMARK(BM_StoreUndoStateFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_StoreUndoStateMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_StoreUndoStateFileFresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_StoreUndoStateMemoryFresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

int main(int argc, char** argv) { return BenchPlainMain(argc, argv); }
