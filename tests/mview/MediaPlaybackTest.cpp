// Media files played and sampled by the playback object, and the view's side of playing. The files
// are made here by the ffmpeg tool: frame n a flat grey of level 20 x n, the oracle of every frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "mview/pxds.h"
#include "platform/gdi/Graphics.h"
#include "tests/common/TestSupport.h"
#include "tests/common/TestVideos.h"
#include "tests/view/ViewTestSupport.h"

namespace {

constexpr int kW = 32, kH = 16, kFrames = 10;
constexpr int64_t kFrameTime = 400000;  // 25 frames a second in 100-ns units

// A raw rgb24 video of kFrames frames, frame n flat grey 20 x n.
std::string GreyFrames() {
  std::string raw;
  for (int n = 0; n < kFrames; ++n) raw.append(static_cast<size_t>(kW * kH * 3), static_cast<char>(20 * n));
  return raw;
}

// One frame of quarters: top-left 40, top-right 200, bottom-left 120, bottom-right 250.
std::string QuarterFrame() {
  std::string raw;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int level = y < kH / 2 ? (x < kW / 2 ? 40 : 200) : (x < kW / 2 ? 120 : 250);
      raw.append(3, static_cast<char>(level));
    }
  return raw;
}

bool RunFFmpeg(const std::vector<std::string>& Args) {
  std::vector<std::string> args = {"-v", "error", "-y"};
  args.insert(args.end(), Args.begin(), Args.end());
  const TRunResult r = RunProgram("ffmpeg", args, TRunOptions{});
  return r.Exited && r.ExitCode == 0;
}

// The largest difference of any channel of Bitmap from Level.
int Deviation(TPXBitmap& Bitmap, int Level) {
  int worst = 0;
  for (int y = 0; y < Bitmap.Height(); ++y)
    for (int x = 0; x < Bitmap.Width() * 3; ++x) worst = std::max(worst, std::abs(Bitmap.Scanline(y)[x] - Level));
  return worst;
}

// The media files of a test suite, made once for it in a temporary folder.
struct MediaDir {
  static void Make() {
    dir = new TestTempDir();
    const std::string raw = GreyFrames();
    made = MakeVideo(raw, kW, kH, {"-c:v", "mjpeg", "-q:v", "2"}, File("grey.avi")) &&
           MakeVideo(raw, kW, kH, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "4"}, File("grey.mp4")) &&
           MakeVideo(raw, kW, kH, {"-c:v", "mpeg2video", "-q:v", "2", "-g", "4"}, File("grey.mpg")) &&
           MakeVideo(QuarterFrame(), kW, kH, {"-c:v", "ffv1"}, File("quarters.avi")) &&
           RunFFmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-c:a", "pcm_s16le", File("sound.wav")});
  }
  static void Free() {
    delete dir;
    dir = nullptr;
  }
  static std::string File(const char* Name) { return dir->File(Name); }
  static inline TestTempDir* dir = nullptr;
  static inline bool made = false;
};

class MediaFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { MediaDir::Make(); }
  static void TearDownTestSuite() { MediaDir::Free(); }
  void SetUp() override { ASSERT_TRUE(MediaDir::made) << "the ffmpeg tool could not make the media files"; }
  static void Connect(TPXDirectShow& Ds, const char* Name) {
    Ds.SetSourceFileName(MediaDir::File(Name));
    Ds.SetGrabFrames(true);
    Ds.Connect();
  }
};

TEST_F(MediaFiles, FramesOfEveryContainerForwardsBackwardsAndPastTheEnd) {
  for (const char* name : {"grey.avi", "grey.mp4", "grey.mpg"}) {
    SCOPED_TRACE(name);
    TPXDirectShow ds;
    Connect(ds, name);
    ASSERT_TRUE(ds.GetConnected());
    ds.SetTimeFormat(PXTIME_FORMAT_FRAME);
    EXPECT_EQ(ds.GetTimeFormat(), PXTIME_FORMAT_FRAME);
    EXPECT_EQ(ds.GetDuration(), kFrames);
    EXPECT_EQ(ds.GetAverageTimePerFrame(), kFrameTime);
    int32_t w = 0, h = 0;
    std::string format;
    ds.GetCurrentVideoFormat(w, h, format);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    TPXBitmap bitmap;
    for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 6, 3, 0, 9, 1, 5}) {
      ds.SetPosition(n);
      ASSERT_TRUE(ds.GetSample(&bitmap, false)) << n;
      ASSERT_EQ(bitmap.PixelFormat(), px24RGB);
      ASSERT_EQ(bitmap.Width(), kW);
      ASSERT_EQ(bitmap.Height(), kH);
      EXPECT_LE(Deviation(bitmap, 20 * n), 2) << n;
    }
    // Past the end: the last frame, and the position stands on it.
    ds.SetPosition(kFrames + 5);
    ASSERT_TRUE(ds.GetSample(&bitmap, false));
    EXPECT_LE(Deviation(bitmap, 20 * (kFrames - 1)), 2);
    EXPECT_EQ(ds.GetCurrentPosition(), kFrames - 1);
    // Media time: the whole duration is the frames' times.
    ds.SetTimeFormat(PXTIME_FORMAT_MEDIA_TIME);
    EXPECT_EQ(ds.GetDuration(), kFrames * ds.GetAverageTimePerFrame());
    ds.SetPosition(4 * kFrameTime);
    ASSERT_TRUE(ds.GetSample(&bitmap, false));
    EXPECT_LE(Deviation(bitmap, 80), 2);
  }
}

TEST_F(MediaFiles, SoundAloneHasNoPictureAndPlaysToItsEnd) {
  TPXDirectShow ds;
  Connect(ds, "sound.wav");
  ASSERT_TRUE(ds.GetConnected());
  EXPECT_NEAR(static_cast<double>(ds.GetDuration()), 3000000.0, 100000.0);
  int32_t w = -1, h = -1;
  std::string format;
  ds.GetCurrentVideoFormat(w, h, format);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // The position never moves from frame to frame: no frame time.
  EXPECT_EQ(ds.GetAverageTimePerFrame(), 0);
  ds.SetTimeFormat(PXTIME_FORMAT_FRAME);
  EXPECT_EQ(ds.GetTimeFormat(), PXTIME_FORMAT_MEDIA_TIME);
  auto bitmap = TPXBitmap::CreateAllocated(3, 2, px24RGB);
  bitmap->Scanline(0)[0] = 77;
  ds.SetPosition(1000000);
  EXPECT_FALSE(ds.GetSample(bitmap.get(), false));
  EXPECT_EQ(bitmap->Width(), 3);
  EXPECT_EQ(bitmap->Scanline(0)[0], 77);
  // Playing ends with one end-of-stream event.
  EXPECT_EQ(ds.Run(), 0);
  int32_t code = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ds.GetEventCode(code) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(ds.GetEventCode(code));
}

TEST_F(MediaFiles, OversizedFramesAreRefusedBeforeTheirMemory) {
  // A raw-video AVI whose headers declare 100,000 x 100,000 frames: its frames would take 30 GB.
  const std::string path = MediaDir::File("huge.avi");
  ASSERT_TRUE(RunFFmpeg({"-f", "lavfi", "-i", "color=c=gray:s=16x16:d=0.08:r=25", "-c:v", "rawvideo", "-pix_fmt",
                         "bgr24", path}));
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Every 32-bit 16 that follows the frame rate headers' width and height fields.
  int patched = 0;
  for (const char* tag : {"avih", "strf"}) {
    const size_t at = bytes.find(tag);
    ASSERT_NE(at, std::string::npos);
    const size_t width = at + (std::string(tag) == "avih" ? 8 + 32 : 8 + 4);
    for (size_t field : {width, width + 4}) {
      const uint32_t huge = 100000;
      std::memcpy(&bytes[field], &huge, 4);
      ++patched;
    }
  }
  ASSERT_EQ(patched, 4);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  TPXDirectShow ds;
  Connect(ds, "huge.avi");
  EXPECT_FALSE(ds.GetConnected());
  TPXBitmap bitmap;
  ds.SetPosition(0);
  EXPECT_FALSE(ds.GetSample(&bitmap, false));
  EXPECT_TRUE(VideoFrameSizeValid(32768, 8192));
  EXPECT_FALSE(VideoFrameSizeValid(32769, 2));
  EXPECT_FALSE(VideoFrameSizeValid(32768, 8193));
}

TEST_F(MediaFiles, WindowlessVideoStretchesItsSourceIntoItsDestination) {
  TPXDirectShow ds;
  ds.SetSourceFileName(MediaDir::File("quarters.avi"));
  ds.SetWindowlessRendererWanted(true);
  ds.Connect();
  ds.Pause();
  int32_t w = 0, h = 0;
  ds.GetNativeVideoSize(w, h);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  TBitmap target;
  target.SetSize(60, 40);
  TCanvas* canvas = target.Canvas();
  canvas->Brush()->SetColor(clRed);
  canvas->FillRect(TRect(0, 0, 60, 40));
  // Each quarter stretched over the same destination, which alone changes.
  const struct {
    TRect source;
    int level;
  } rows[] = {{TRect(0, 0, 16, 8), 40}, {TRect(16, 0, 32, 8), 200}, {TRect(0, 8, 16, 16), 120},
              {TRect(16, 8, 32, 16), 250}};
  for (const auto& r : rows) {
    ds.SetVideoPosition(r.source, TRect(10, 5, 50, 35));
    ds.RepaintVideo(nullptr, canvas->Handle());
    for (TPoint p : {TPoint(10, 5), TPoint(49, 34), TPoint(30, 20)})
      EXPECT_EQ(canvas->Pixels(p.X, p.Y), static_cast<TColor>(RGB(r.level, r.level, r.level))) << r.level;
    for (TPoint p : {TPoint(9, 5), TPoint(50, 20), TPoint(30, 4), TPoint(30, 35)})
      EXPECT_EQ(canvas->Pixels(p.X, p.Y), clRed);
  }
  // A frame kept at 24 bits is never read as a wider one once the layout asked changed.
  TPXDirectShow narrow;
  narrow.SetSourceFileName(MediaDir::File("quarters.avi"));
  narrow.SetGrabberSubtype(PXMEDIASUBTYPE_RGB24);
  narrow.SetWindowlessRendererWanted(true);
  narrow.Connect();
  narrow.Pause();
  narrow.SetGrabberSubtype(PXMEDIASUBTYPE_RGB32);
  canvas->FillRect(TRect(0, 0, 60, 40));
  narrow.SetVideoPosition(TRect(0, 0, kW, kH), TRect(0, 0, 60, 40));
  narrow.RepaintVideo(nullptr, canvas->Handle());
  EXPECT_EQ(canvas->Pixels(30, 20), clRed);
  // Without the windowless renderer there is no native video.
  TPXDirectShow plain;
  Connect(plain, "quarters.avi");
  plain.GetNativeVideoSize(w, h);
  EXPECT_EQ(w, 0);
}

// The view and a playing video object: the I/O object's capture object plays the file.
class MediaPlaying : public ViewTest {
 protected:
  static void SetUpTestSuite() { MediaDir::Make(); }
  static void TearDownTestSuite() { MediaDir::Free(); }
  void SetUp() override {
    ViewTest::SetUp();
    ASSERT_TRUE(MediaDir::made);
    view_ = NewView(64, 32);
    ds_ = dynamic_cast<TPXDirectShow*>(view_->IO()->GetDirectShow());
    ASSERT_NE(ds_, nullptr);
    ds_->SetSourceFileName(MediaDir::File("grey.avi"));
    ds_->SetGrabFrames(true);
    ds_->Connect();
    ASSERT_TRUE(ds_->GetConnected());
    view_->SetOnDShowNewFrame([this](TObject* Sender) {
      EXPECT_EQ(Sender, view_);
      EXPECT_FALSE(ds_->FrameNotificationArmed());
      TPXBitmap bitmap;
      if (ds_->GetSample(&bitmap, false)) levels_.push_back(bitmap.Scanline(0)[0]);
    });
  }
  // Pumps the messages until the view has taken the end of the stream (or 20 s went by).
  void PlayToTheEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ds_->EndOfStream() && std::chrono::steady_clock::now() < deadline) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Pump();
  }
  TPixoranView* view_ = nullptr;
  TPXDirectShow* ds_ = nullptr;
  std::vector<int> levels_;
};

TEST_F(MediaPlaying, FramesReachTheViewWhileArmedAndTheEndComesOnce) {
  EXPECT_EQ(ds_->GetState(), 0);
  EXPECT_EQ(ds_->Run(), 0);
  EXPECT_EQ(ds_->GetState(), 2);
  PlayToTheEnd();
  ASSERT_TRUE(ds_->EndOfStream());
  EXPECT_TRUE(ds_->FrameNotificationArmed());
  // The frames came in order, up to the last one; the view took the only event.
  ASSERT_FALSE(levels_.empty());
  for (size_t i = 1; i < levels_.size(); ++i) EXPECT_GE(levels_[i] + 2, levels_[i - 1]);
  EXPECT_NEAR(levels_.back(), 180, 2);
  int32_t code = 0;
  EXPECT_FALSE(ds_->GetEventCode(code));

  // Disarmed, no frame is posted; Run clears the end of the stream.
  levels_.clear();
  ds_->Pause();
  EXPECT_EQ(ds_->GetState(), 1);
  ds_->SetPosition(0);
  Pump();  // the frames shown by the seeks re-arm as the view takes them
  ds_->SetFrameNotificationArmed(false);
  levels_.clear();
  EXPECT_EQ(ds_->Run(), 0);
  EXPECT_FALSE(ds_->EndOfStream());
  PlayToTheEnd();
  EXPECT_TRUE(ds_->EndOfStream());
  EXPECT_TRUE(levels_.empty());
}

TEST_F(MediaPlaying, AnEventHandlerTakesTheEventsItself) {
  int events = 0;
  view_->SetOnDShowEvent([&](TObject*) { ++events; });
  ds_->SetTimeFormat(PXTIME_FORMAT_FRAME);
  ds_->SetPosition(kFrames - 2);
  EXPECT_EQ(ds_->Run(), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (events == 0 && std::chrono::steady_clock::now() < deadline) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(events, 1);
  EXPECT_FALSE(ds_->EndOfStream());
  int32_t code = 0;
  EXPECT_TRUE(ds_->GetEventCode(code));
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(ds_->GetEventCode(code));
}

TEST_F(MediaPlaying, DisconnectKeepsTheConfigurationForTheNextConnect) {
  ds_->SetWindowlessRendererWanted(true);
  EXPECT_EQ(ds_->Run(), 0);
  ds_->Disconnect();
  EXPECT_FALSE(ds_->GetConnected());
  EXPECT_EQ(ds_->GetState(), 0);
  EXPECT_EQ(ds_->Run(), 1);
  EXPECT_EQ(ds_->SourceFileName(), MediaDir::File("grey.avi"));
  EXPECT_TRUE(ds_->GrabFrames());
  EXPECT_TRUE(ds_->WindowlessRendererWanted());
  EXPECT_EQ(ds_->NotifyWindow(), view_->Handle());
  ds_->Connect();
  ASSERT_TRUE(ds_->GetConnected());
  ds_->SetTimeFormat(PXTIME_FORMAT_FRAME);
  EXPECT_EQ(ds_->GetDuration(), kFrames);
  // A frame message of another object is not the view's.
  Pump();  // the frames posted before the disconnection
  TPXDirectShow other;
  int frames = 0;
  view_->SetOnDShowNewFrame([&](TObject*) { ++frames; });
  PostMessage(view_->Handle(), PXMSG_DSHOW_FRAME, 0, reinterpret_cast<LPARAM>(&other));
  PostMessage(view_->Handle(), PXMSG_DSHOW_FRAME, 0, reinterpret_cast<LPARAM>(static_cast<IPXIOMediaReader*>(ds_)));
  Pump();
  EXPECT_EQ(frames, 1);
}

}  // namespace
