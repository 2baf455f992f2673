// Frames of a playing media file: 100 random TPXDirectShow SetPosition + GetSample calls (frame
// format, 24-bit grabber) on a 30-second 1920 x 1080 H.264 file made by the ffmpeg tool, against a
// direct libavformat / libavcodec seek, decode and sws_scale to bottom-up BGR24 rows of the same
// frames in the same run, with the same decoder threads; both return the exact frame asked for.
// Each iteration runs the same 100 positions, ours then the peer, on the wall clock (the decoders
// run threads); ratio = ours / peer over the fastest iteration of each (the goal is at most 1.2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchVideoPeer.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio_support.h"
#include "mview/pxds.h"
#include "proc/pixoranproc.h"

namespace {

constexpr int kFrames = 750;  // 30 seconds at 25 a second
constexpr int kSeeks = 100;

const std::string& VideoFile() {
  static std::string f;
  if (!f.empty()) return f;
  f = BenchTempFile("frames.mp4");
  const std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc2=size=1920x1080:rate=25", "-frames:v", std::to_string(kFrames),
                                         "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "50", f};
  if (RunProgram(argv) != 0) f = "(ffmpeg failed)";
  return f;
}

void BM_RandomFrames(benchmark::State& State) {
  const std::string& file = VideoFile();
  TPXDirectShow ds;
  ds.SetSourceFileName(file);
  ds.SetGrabFrames(true);
  ds.SetGrabberSubtype(PXMEDIASUBTYPE_RGB24);
  ds.Connect();
  ds.Pause();
  ds.SetTimeFormat(PXTIME_FORMAT_FRAME);
  DirectReader peer(file);
  if (!ds.GetConnected() || ds.GetDuration() != kFrames || !peer.Ok()) {
    State.SkipWithError("the video could not be made or opened");
    return;
  }
  std::mt19937 random(45);
  std::vector<int> positions(kSeeks);
  for (int& p : positions) p = static_cast<int>(random() % kFrames);
  TPXBitmap bitmap;
  TimeFramesAgainstDirect(
      State,
      [&] {
        bool o = true;
        for (int p : positions) {
          ds.SetPosition(p);
          o = ds.GetSample(&bitmap, false) && o;
        }
        return o;
      },
      [&] {
        bool q = true;
        for (int p : positions) q = peer.Read(p) && q;
        return q;
      });
}

BENCHMARK(BM_RandomFrames)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchMain(argc, argv, [] {
    RegisterIOSupport();
    RegisterProcessingUnit();
    RegisterAcquisitionUnit();
  });
}
