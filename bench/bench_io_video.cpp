// Single video frames: TPixoranIO's LoadFromAVI of a 1920 x 1080 MJPEG AVI and LoadFromMediaFile
// of a 1920 x 1080 MPEG-2 file (both made by the ffmpeg tool) against a direct libavformat /
// libavcodec / libswscale seek, decode and conversion to bottom-up 24-bit rows of the same frames
// in the same run, with the same decoder threads; both return the exact frame asked for (a seek that
// lands past its key frame backs off). Each iteration reads the middle frame, then the
// frame at a quarter (so every read seeks), ours then the peer, on the wall clock (the decoders
// run threads); ratio = ours / peer over the fastest iteration of each (the goal is at most 1.2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchVideoPeer.h"
#include "io/pixoranio.h"
#include "io/pixoranio_support.h"
#include "mview/pxds.h"
#include "proc/pixoranproc.h"

namespace {

constexpr int kFrames = 50;

// The video file for the case, made once.
const std::string& VideoFile(bool Mpeg) {
  static std::string files[2];
  std::string& f = files[Mpeg ? 1 : 0];
  if (!f.empty()) return f;
  f = BenchTempFile(Mpeg ? "frames.mpg" : "frames.avi");
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=1920x1080:rate=25", "-frames:v", std::to_string(kFrames)};
  if (Mpeg) argv.insert(argv.end(), {"-c:v", "mpeg2video", "-q:v", "3", "-g", "12"});
  else argv.insert(argv.end(), {"-c:v", "mjpeg", "-q:v", "3"});
  argv.push_back(f);
  if (RunProgram(argv) != 0) f = "(ffmpeg failed)";
  return f;
}

void BM_Frame(benchmark::State& State) {
  const bool mpeg = State.range(0) != 0;
  const std::string& file = VideoFile(mpeg);
  auto io = std::make_unique<TPixoranIO>(nullptr);
  const int32_t count = mpeg ? io->OpenMediaFile(file) : io->OpenAVIFile(file);
  DirectReader peer(file);
  if (count != kFrames || !peer.Ok()) {
    State.SkipWithError("the video could not be made or opened");
    return;
  }
  auto ours = [&](int Index) { return mpeg ? io->LoadFromMediaFile(Index) : io->LoadFromAVI(Index); };
  TimeFramesAgainstDirect(
      State, [&] { return ours(kFrames / 2) && ours(kFrames / 4); },
      [&] { return peer.Read(kFrames / 2) && peer.Read(kFrames / 4); });
}

BENCHMARK(BM_Frame)->ArgName("mpeg")->Arg(0)->Arg(1)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchMain(argc, argv, [] {
    RegisterIOSupport();
    RegisterProcessingUnit();
    RegisterAcquisitionUnit();
  });
}
