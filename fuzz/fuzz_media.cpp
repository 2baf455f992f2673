// Arbitrary bytes as a media file read from memory, the way the playback object uses them: a
// file without video answers a duration or nothing; a video is played frame after frame from
// the start, then sought back and past its end, never reading or writing outside its buffers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/rtl/Classes.h"
#include "platform/video/VideoFile.h"

namespace {

std::unique_ptr<TStream> StreamOf(const uint8_t* Data, size_t Size) {
  auto stream = std::make_unique<TMemoryStream>();
  if (Size) stream->WriteBuffer(Data, static_cast<int64_t>(Size));
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool started = [] {
    AVIFileInit();
    return true;
  }();
  (void)started;
  std::unique_ptr<TVideoFile> video = TVideoFile::Open(StreamOf(Data, Size));
  if (!video) {
    Check(MediaDurationWithoutVideo(StreamOf(Data, Size)) >= -1, __LINE__);
    return 0;
  }
  Check(VideoFrameSizeValid(video->Width(), video->Height()), __LINE__);
  // The harness's memory, not the reader's limit: frames of up to 4096 x 4096 are played.
  if (static_cast<int64_t>(video->Width()) * video->Height() > 4096 * 4096) return 0;
  const int64_t row = VideoDibRowBytes(video->Width(), 32);
  std::vector<uint8_t> bits(static_cast<size_t>(row * video->Height()));
  int64_t played = 0;
  while (played < 24 && video->ReadFrame(played, 32, bits.data(), row)) ++played;
  video->ReadFrame(played / 2, 24, bits.data(), row);
  video->ReadFrame(played + 1000, 32, bits.data(), row);
  return 0;
}
