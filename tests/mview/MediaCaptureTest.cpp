// The playback object's capture graph on stand-in devices: a video device with two discrete
// formats and a size range, two analogue standards and two inputs, delivering flat grey frames,
// and an audio device delivering a ramp. Files written are checked with ffprobe and ffmpeg.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "mview/pxds.h"
#include "mview/pxds_v4l2.h"
#include "platform/forms/Forms.h"
#include "platform/forms/WinUser.h"
#include "platform/gdi/Graphics.h"
#include "platform/rtl/LazyLibrary.h"
#include "platform/rtl/Process.h"
#include "platform/video/FFmpegLibrary.h"
#include "tests/common/TestSupport.h"
#include "tests/view/ViewTestSupport.h"

namespace {

constexpr int kFrames = 6;
// Frame k's grey level.
uint8_t Grey(int k) { return uint8_t(10 + 40 * k); }
// The blue and green levels of a quartered frame's halves.
constexpr uint8_t kLeft = 30, kRight = 90, kTop = 60, kBottom = 180;

// What the test sets up and watches of a stand-in device the object owns.
struct TDeviceScript {
  int32_t Width = 640, Height = 480;
  uint32_t Current = V4L2_PIX_FMT_YUYV;
  int StartError = 0;
  int FramesLeft = kFrames;
  int32_t FrameWidth = 0;  // non-zero: frames of this width (not the stream's)
  bool Gaps = false;       // a wait without a frame before each frame
  bool Marked = false;     // the top left pixel blue 1, green 2, red 3
  bool Quartered = false;  // blue kLeft / kRight by half, green kTop / kBottom by half, red the grey
  int BlocksLeft = 5;
  std::mutex Lock;
  std::condition_variable Done;
  bool VideoDrained = false, AudioDrained = false;

  void Finish(bool& Flag) {
    std::lock_guard lock(Lock);
    Flag = true;
    Done.notify_all();
  }
  // Waits (bounded, against a hang) until both devices delivered everything.
  bool WaitDrained(bool Audio, bool Video = true) {
    std::unique_lock lock(Lock);
    return Done.wait_for(lock, std::chrono::seconds(60),
                         [&] { return (!Video || VideoDrained) && (!Audio || AudioDrained); });
  }
};

class TFakeVideo final : public TPXVideoCaptureBackend {
 public:
  explicit TFakeVideo(TDeviceScript& Script) : FScript(Script) {}
  int Open(const std::string& Device) override { return Device == "/dev/fake0" ? 0 : ENOENT; }
  void Close() override {}
  std::vector<TPXCaptureFormat> Formats() override {
    return {{V4L2_PIX_FMT_YUYV, {{640, 480, 640, 480, 0, 0, 1, 30}, {100000, 100000, 100000, 100000, 0, 0, 1, 30}}},
            {V4L2_PIX_FMT_MJPEG, {{1280, 720, 1280, 720, 0, 0, 1, 30}}},
            {V4L2_PIX_FMT_BGR24, {{160, 120, 1920, 1080, 16, 8, 2, 25}}}};
  }
  bool CurrentFormat(uint32_t& FourCC, TPXCaptureStream& Stream) override {
    FourCC = FScript.Current;
    Stream = {FScript.Width, FScript.Height, 1, 25};
    return true;
  }
  uint64_t Standards() override { return V4L2_STD_PAL_B | V4L2_STD_NTSC_M; }
  std::vector<std::string> Inputs() override { return {"Composite", "S-Video"}; }
  int Start(TPXCaptureStream& Stream) override {
    if (FScript.StartError) return FScript.StartError;
    Stream = {FScript.Width, FScript.Height, 1, 25};
    return 0;
  }
  bool ReadFrame(std::vector<uint8_t>& Frame) override {
    if (FScript.FramesLeft == 0) {
      FScript.Finish(FScript.VideoDrained);
      return false;
    }
    if (FScript.Gaps && (FCalls++ & 1) == 0) {
      Frame.clear();
      return true;
    }
    const int k = kFrames - FScript.FramesLeft--;
    const int32_t width = FScript.FrameWidth ? FScript.FrameWidth : FScript.Width;
    Frame.assign(size_t(width) * size_t(FScript.Height) * 3, Grey(k));
    if (FScript.Marked) Frame[0] = 1, Frame[1] = 2, Frame[2] = 3;
    if (FScript.Quartered)
      for (int32_t y = 0; y < FScript.Height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          uint8_t* p = &Frame[(size_t(y) * size_t(width) + size_t(x)) * 3];
          p[0] = x < width / 2 ? kLeft : kRight;
          p[1] = y < FScript.Height / 2 ? kTop : kBottom;
        }
    return true;
  }
  void Stop() override {}

 private:
  TDeviceScript& FScript;
  int FCalls = 0;
};

constexpr int kRate = 22050, kBlock = 2205;
int16_t Sample(int i) { return int16_t((i % 100) * 100 - 5000); }

class TFakeAudio final : public TPXAudioCaptureBackend {
 public:
  explicit TFakeAudio(TDeviceScript& Script) : FScript(Script) {}
  int Open(const std::string& Device) override { return Device == "fakeaudio" ? 0 : -2; }
  void Close() override {}
  int32_t SampleRate() override { return kRate; }
  int32_t Channels() override { return 1; }
  bool ReadSamples(std::vector<int16_t>& Samples) override {
    if (FScript.BlocksLeft == 0) {
      FScript.Finish(FScript.AudioDrained);
      return false;
    }
    --FScript.BlocksLeft;
    Samples.resize(kBlock);
    for (int i = 0; i < kBlock; ++i) Samples[size_t(i)] = Sample(i);
    return true;
  }

 private:
  TDeviceScript& FScript;
};

// ffprobe's key=value lines for one stream of File.
std::map<std::string, std::string> Probe(const std::string& File, const char* Stream) {
  const TRunResult r = RunProgram(
      "ffprobe", {"-v", "error", "-count_frames", "-select_streams", Stream, "-show_entries",
                  "stream=codec_name,width,height,nb_read_frames,sample_rate,channels", "-of", "default=nw=1", File});
  std::map<std::string, std::string> values;
  std::istringstream lines(r.Output);
  for (std::string line; std::getline(lines, line);)
    if (const size_t eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  return values;
}

// The video's frames as decoded by ffmpeg (each once), grey bytes.
std::string GreyFrames(const std::string& File) {
  return RunProgram("ffmpeg", {"-v", "error", "-i", File, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
                               "gray", "-"})
      .Output;
}

class MediaCapture : public ::testing::Test {
 protected:
  // A capture object on the stand-in devices (Audio: with the audio device).
  void Connect(const std::string& Output, bool Audio = false, const std::string& Compressor = "") {
    ds_.SetCaptureBackends(std::make_unique<TFakeVideo>(script_), std::make_unique<TFakeAudio>(script_));
    ds_.VideoCaptureFilter = "/dev/fake0";
    ds_.AudioCaptureFilter = Audio ? "fakeaudio" : "";
    ds_.VideoCompressorFilter = Compressor;
    ds_.OutputFileName = Output.empty() ? "" : dir_.File(Output);
    ds_.Connect();
  }
  TestTempDir dir_;
  TDeviceScript script_;
  TPXDirectShow ds_;
};

TEST(VideoTables, SubtypeNamesAndStandards) {
  const struct {
    uint32_t FourCC;
    const char* Name;
  } subtypes[] = {{V4L2_PIX_FMT_YUYV, "YUYV"},    {V4L2_PIX_FMT_MJPEG, "MJPG"},   {V4L2_PIX_FMT_UYVY, "UYVY"},
                  {V4L2_PIX_FMT_YVU410, "YVU9"},  {V4L2_PIX_FMT_BGR24, "RGB24"},  {V4L2_PIX_FMT_XBGR32, "RGB32"},
                  {V4L2_PIX_FMT_BGR32, "RGB32"},  {V4L2_PIX_FMT_RGB565, "RGB565"}, {V4L2_PIX_FMT_RGB555, "RGB555"},
                  {V4L2_PIX_FMT_RGB24, ""},       {V4L2_PIX_FMT_H264, ""},        {V4L2_PIX_FMT_NV12, ""}};
  for (const auto& s : subtypes) EXPECT_EQ(VideoSubtypeName(VideoSubtypeOfFourCC(s.FourCC)), s.Name) << s.Name;
  EXPECT_EQ(VideoSubtypeName(PXMEDIASUBTYPE_RGB24), "RGB24");
  EXPECT_EQ(VideoSubtypeName(PXMEDIASUBTYPE_RGB32), "RGB32");
  EXPECT_EQ(VideoSubtypeName(TGUID{}), "");

  const struct {
    int32_t Flags;
    const char* Text;
  } standards[] = {{0, ""},
                   {0x11, "NTSC_M PAL_B"},
                   {0x40, ""},  // a flag without a row
                   {0x100000 | 0x80000 | 0x2, "NTSC_M_J SECAM_L1 PAL_N_COMBO"},
                   {0x1FFFFF, "NTSC_M NTSC_M_J NTSC_433 PAL_B PAL_D PAL_H PAL_I PAL_M PAL_N PAL_60 SECAM_B SECAM_D "
                              "SECAM_G SECAM_H SECAM_K SECAM_K1 SECAM_L SECAM_L1 PAL_N_COMBO"}};
  for (const auto& s : standards) EXPECT_EQ(VideoStandardsText(s.Flags), s.Text) << s.Flags;
  EXPECT_EQ(AnalogStandardsOfV4L2(V4L2_STD_PAL_B | V4L2_STD_NTSC_M), 0x11);
  EXPECT_EQ(AnalogStandardsOfV4L2(V4L2_STD_SECAM_LC | V4L2_STD_PAL_Nc | V4L2_STD_PAL_I), 0x80000 | 0x100000 | 0x100);
}

TEST_F(MediaCapture, FormatsInputsAndCurrentFormat) {
  Connect("");
  ASSERT_TRUE(ds_.GetConnected());
  const std::vector<TPXVideoFormat>& formats = ds_.VideoFormats();
  // The 100,000-pixel sides of the second YUYV size are left out.
  ASSERT_EQ(formats.size(), 3u);
  // Bit rates: 16 bits x 640 x 480 x 30 per second; none for MJPEG; 24 x 1920 x 1080 x 12.5.
  const struct {
    const char* Name;
    int32_t BitRate, MinW, MinH, MaxW, MaxH, StepX, StepY;
  } expected[] = {{"YUYV", 147456000, 640, 480, 640, 480, 0, 0},
                  {"MJPG", 0, 1280, 720, 1280, 720, 0, 0},
                  {"RGB24", 622080000, 160, 120, 1920, 1080, 16, 8}};
  for (size_t i = 0; i < 3; ++i) {
    const TPXVideoFormat& f = formats[i];
    const auto& e = expected[i];
    EXPECT_EQ(f.FormatName, e.Name);
    EXPECT_EQ(f.VideoStandards, "NTSC_M PAL_B");
    EXPECT_EQ(f.BitRate, e.BitRate);
    EXPECT_EQ((std::vector<int32_t>{f.MinWidth, f.MinHeight, f.MaxWidth, f.MaxHeight, f.GranularityX, f.GranularityY,
                                    f.Width, f.Height}),
              (std::vector<int32_t>{e.MinW, e.MinH, e.MaxW, e.MaxH, e.StepX, e.StepY, e.MaxW, e.MaxH}))
        << e.Name;
  }
  EXPECT_EQ(ds_.VideoInputs(), (std::vector<std::string>{"Composite", "S-Video"}));
  int32_t w = 0, h = 0;
  std::string name;
  ds_.GetCurrentVideoFormat(w, h, name);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(name, "YUYV");
  EXPECT_EQ(ds_.GetAverageTimePerFrame(), 400000);
  EXPECT_EQ(ds_.GetState(), 0);
  // Disconnect keeps the configuration: Connect builds the same graph again.
  ds_.Disconnect();
  EXPECT_FALSE(ds_.GetConnected());
  ds_.Connect();
  EXPECT_TRUE(ds_.GetConnected());
  EXPECT_EQ(ds_.VideoFormats().size(), 3u);
}

TEST_F(MediaCapture, CaptureIntoFiles) {
  const struct {
    const char* File;
    const char* Compressor;
    bool Audio;
    const char* VideoCodec;
    const char* AudioCodec;
    int Tolerance;  // of the decoded grey levels
  } cases[] = {{"raw.avi", "", false, "rawvideo", "", 0},
               {"sound.avi", "mjpeg", true, "mjpeg", "pcm_s16le", 3},
               {"Movie.ASF", "", true, "wmv2", "wmav2", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    script_.FramesLeft = kFrames;
    script_.BlocksLeft = 5;
    script_.VideoDrained = script_.AudioDrained = false;
    // Uncompressed frames keep the top left mark where it was (rows in order).
    script_.Marked = c.Tolerance == 0;
    Connect(c.File, c.Audio, c.Compressor);
    ASSERT_TRUE(ds_.GetConnected());
    ASSERT_EQ(ds_.Run(), 0);
    EXPECT_EQ(ds_.GetState(), 2);
    ASSERT_TRUE(script_.WaitDrained(c.Audio));
    EXPECT_EQ(ds_.GetAverageTimePerFrame(), 400000);
    ds_.Disconnect();
    EXPECT_EQ(ds_.GetState(), 0);
    const std::string file = dir_.File(c.File);
    std::map<std::string, std::string> video = Probe(file, "v:0");
    EXPECT_EQ(video["codec_name"], c.VideoCodec);
    EXPECT_EQ(video["width"], "640");
    EXPECT_EQ(video["height"], "480");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(kFrames));
    const std::string grey = GreyFrames(file);
    ASSERT_EQ(grey.size(), size_t(kFrames) * 640 * 480);
    for (int k = 0; k < kFrames; ++k) {
      for (size_t at : {size_t(1), size_t(640 * 240 + 320), size_t(640 * 479), size_t(640 * 480 - 1)})
        EXPECT_NEAR(uint8_t(grey[size_t(k) * 640 * 480 + at]), Grey(k), c.Tolerance) << k;
      if (script_.Marked) {
        EXPECT_NEAR(uint8_t(grey[size_t(k) * 640 * 480]), 2, 1) << k;
      }
    }
    if (c.Audio) {
      std::map<std::string, std::string> audio = Probe(file, "a:0");
      EXPECT_EQ(audio["codec_name"], c.AudioCodec);
      EXPECT_EQ(audio["sample_rate"], std::to_string(kRate));
      EXPECT_EQ(audio["channels"], "1");
    }
    // Only the finished file is left in the folder.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      files += entry.path().filename().string().rfind(c.File, 0) == 0;
    EXPECT_EQ(files, 1u);
  }
}

TEST_F(MediaCapture, GrabbedFramesReachTheBitmap) {
  script_.Marked = true;
  for (const TGUID& subtype : {PXMEDIASUBTYPE_RGB32, PXMEDIASUBTYPE_RGB24}) {
    script_.FramesLeft = kFrames;
    script_.VideoDrained = false;
    ds_.SetGrabberSubtype(subtype);
    ds_.SetGrabFrames(true);
    // With an output file the frames are both grabbed and written.
    const bool output = subtype == PXMEDIASUBTYPE_RGB24;
    Connect(output ? "both.avi" : "");
    TPXBitmap bitmap;
    EXPECT_FALSE(ds_.GetSample(&bitmap, false));  // nothing grabbed before Run
    ASSERT_EQ(ds_.Run(), 0);
    ASSERT_TRUE(script_.WaitDrained(false));
    ASSERT_TRUE(ds_.GetSample(&bitmap, false));
    ASSERT_EQ(bitmap.PixelFormat(), px24RGB);
    ASSERT_EQ(bitmap.Width(), 640);
    ASSERT_EQ(bitmap.Height(), 480);
    EXPECT_EQ((std::vector<int>{bitmap.Scanline(0)[0], bitmap.Scanline(0)[1], bitmap.Scanline(0)[2]}),
              (std::vector<int>{1, 2, 3}));
    for (int y : {0, 479})
      for (int x : {0, 639}) {
        if (x + y) {
          EXPECT_EQ(bitmap.Scanline(y)[x * 3 + 1], Grey(kFrames - 1));
        }
      }
    // The layout asked after the graph was built is not the frames' own: no sample.
    ds_.SetGrabberSubtype(subtype == PXMEDIASUBTYPE_RGB24 ? PXMEDIASUBTYPE_RGB32 : PXMEDIASUBTYPE_RGB24);
    EXPECT_FALSE(ds_.GetSample(&bitmap, false));
    ds_.Disconnect();
    if (output) {
      EXPECT_EQ(Probe(dir_.File("both.avi"), "v:0")["nb_read_frames"], std::to_string(kFrames));
    }
  }
  // Without video rendering (no output file, a pin category other than capture and preview)
  // nothing is grabbed.
  ds_.VideoPinCategory = 2;
  Connect("");
  EXPECT_EQ(ds_.Run(), 0);
  TPXBitmap bitmap;
  EXPECT_FALSE(ds_.GetSample(&bitmap, false));
  ds_.Disconnect();
}

TEST_F(MediaCapture, WithoutTheVideoLibrariesNothingIsWritten) {
  // The writer's libraries are opened on first use: with one missing, a capture into a file
  // fails to run and leaves no file; with them back, the same capture is written.
  const std::string missing = FFmpegLibrary().LibraryNames().back();
  ASSERT_FALSE(FFmpegLibrary().Reload([&](const std::string& Name) -> void* {
    return Name == missing ? nullptr : dlopen(Name.c_str(), RTLD_NOW | RTLD_LOCAL);
  }));
  Connect("none.avi", true);
  ASSERT_TRUE(ds_.GetConnected());
  EXPECT_EQ(ds_.Run(), 1);
  ds_.Disconnect();
  EXPECT_FALSE(std::filesystem::exists(dir_.File("none.avi")));
  ASSERT_TRUE(FFmpegLibrary().Reload(nullptr));
  Connect("some.avi", true);
  ASSERT_EQ(ds_.Run(), 0);
  ds_.Disconnect();
  EXPECT_TRUE(std::filesystem::exists(dir_.File("some.avi")));
}

TEST_F(MediaCapture, AudioOnly) {
  ds_.SetCaptureBackends(nullptr, std::make_unique<TFakeAudio>(script_));
  ds_.AudioCaptureFilter = "fakeaudio";
  ds_.OutputFileName = dir_.File("voice.avi");
  ds_.Connect();
  ASSERT_TRUE(ds_.GetConnected());
  EXPECT_TRUE(ds_.VideoFormats().empty());
  ASSERT_EQ(ds_.Run(), 0);
  ASSERT_TRUE(script_.WaitDrained(true, false));
  ds_.Disconnect();
  std::map<std::string, std::string> audio = Probe(dir_.File("voice.avi"), "a:0");
  EXPECT_EQ(audio["codec_name"], "pcm_s16le");
  EXPECT_EQ(audio["sample_rate"], std::to_string(kRate));
  EXPECT_TRUE(Probe(dir_.File("voice.avi"), "v:0").empty());
  // ffmpeg gives back every sample written.
  const std::string pcm =
      RunProgram("ffmpeg", {"-v", "error", "-i", dir_.File("voice.avi"), "-f", "s16le", "-"}).Output;
  ASSERT_EQ(pcm.size(), size_t(5 * kBlock) * 2);
  for (int i = 0; i < 5 * kBlock; i += 97) {
    int16_t s;
    std::memcpy(&s, pcm.data() + size_t(i) * 2, 2);
    ASSERT_EQ(s, Sample(i % kBlock)) << i;
  }
}

TEST_F(MediaCapture, FrameMessagesWhileArmed) {
  constexpr UINT kFrameMessage = 0x0400 + 7001, kEventMessage = 0x0400 + 7002;
  int frames = 0, others = 0;
  HWND window = AllocateHWnd([&](TMessage& m) {
    if (m.Msg == kFrameMessage && m.WParam == 0 && m.LParam == reinterpret_cast<LPARAM>(&ds_))
      ++frames;
    else if (m.Msg == kFrameMessage || m.Msg == kEventMessage)
      ++others;
  });
  ds_.SetNotifyWindow(window, kFrameMessage, kEventMessage);
  script_.Gaps = true;
  // Each grabbed frame posts one message while armed; none while the view handles a frame.
  for (bool armed : {true, false}) {
    script_.FramesLeft = kFrames;
    script_.VideoDrained = false;
    frames = 0;
    ds_.SetGrabFrames(true);
    Connect("");
    ds_.SetFrameNotificationArmed(armed);
    ASSERT_EQ(ds_.Run(), 0);
    ASSERT_TRUE(script_.WaitDrained(false));
    ds_.Disconnect();
    Application()->ProcessMessages();
    EXPECT_EQ(frames, armed ? kFrames : 0);
  }
  // Without the grabber nothing is posted.
  script_.FramesLeft = kFrames;
  script_.VideoDrained = false;
  ds_.SetGrabFrames(false);
  Connect("");
  ASSERT_EQ(ds_.Run(), 0);
  ASSERT_TRUE(script_.WaitDrained(false));
  ds_.Disconnect();
  Application()->ProcessMessages();
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(others, 0);
  DeallocateHWnd(window);
}

TEST_F(MediaCapture, FailuresAnswerRun) {
  // Without a graph.
  EXPECT_EQ(ds_.Run(), 1);
  // An extension other than ".avi" and ".asf" writes nothing, while the graph runs.
  Connect("clip.mkv");
  EXPECT_EQ(ds_.Run(), 0);
  ASSERT_TRUE(script_.WaitDrained(false));
  ds_.Disconnect();
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
  // A busy device.
  script_.StartError = EBUSY;
  Connect("busy.avi");
  EXPECT_TRUE(ds_.GetConnected());
  EXPECT_EQ(ds_.Run(), 2);
  script_.StartError = EIO;
  EXPECT_EQ(ds_.Run(), 1);
  ds_.Disconnect();
  script_.StartError = 0;
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
  // A target folder that does not exist.
  Connect("missing/clip.avi");
  EXPECT_EQ(ds_.Run(), 1);
  ds_.Disconnect();
  // An unknown encoder: nothing is written.
  script_.FramesLeft = kFrames;
  Connect("bad.avi", false, "no-such-encoder");
  EXPECT_EQ(ds_.Run(), 1);
  ds_.Disconnect();
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
  // A device answering a frame size beyond the limits (sides up to 32,768, frames up to 2^28
  // pixels) gives no frames.
  const struct {
    int32_t Width, Height;
    bool Valid;
  } sizes[] = {{40000, 480, false}, {32768, 16384, false}, {16384, 16384, true}, {32768, 8192, true}, {0, 480, false}};
  for (const auto& size : sizes) {
    script_.Width = size.Width;
    script_.Height = size.Height;
    Connect("huge.avi");
    int32_t w = -1, h = -1;
    std::string name;
    ds_.GetCurrentVideoFormat(w, h, name);
    EXPECT_EQ(w, size.Valid ? size.Width : 0) << size.Width << " x " << size.Height;
    EXPECT_EQ(h, size.Valid ? size.Height : 0);
    if (!size.Valid) {
      EXPECT_EQ(ds_.Run(), 1);
    }
    ds_.Disconnect();
  }
  script_.Width = 640;
  script_.Height = 480;
  // Frames of another size than the stream's are dropped.
  script_.FrameWidth = 320;
  script_.VideoDrained = false;
  Connect("short.avi");
  ASSERT_EQ(ds_.Run(), 0);
  ASSERT_TRUE(script_.WaitDrained(false));
  ds_.Disconnect();
  EXPECT_EQ(Probe(dir_.File("short.avi"), "v:0")["codec_name"], "rawvideo");
  EXPECT_EQ(GreyFrames(dir_.File("short.avi")), "");
  // A disc path builds no graph.
  ds_.DVDPath = "default";
  ds_.Connect();
  EXPECT_FALSE(ds_.GetConnected());
  EXPECT_EQ(ds_.Run(), 1);
}

TEST(MediaCaptureDevices, MissingDeviceNodes) {
  // The real V4L2 and ALSA devices, on a missing node and on one that is no video device.
  for (const char* node : {"/nonexistent/video99", "/dev/null"}) {
    TPXDirectShow ds;
    ds.VideoCaptureFilter = node;
    ds.AudioCaptureFilter = "hw:CARD=NoSuchCard";
    ds.OutputFileName = "/nonexistent/out.avi";
    ds.Connect();
    EXPECT_FALSE(ds.GetConnected()) << node;
    EXPECT_EQ(ds.Run(), 1);
    EXPECT_EQ(ds.GetState(), 0);
    EXPECT_TRUE(ds.VideoFormats().empty());
    ds.Disconnect();
  }
}

TEST(MediaCaptureDevices, AlsaWithoutTheDevice) {
  // Names of sound cards, devices and plug-ins this machine lacks: the backend refuses them, and
  // a capture object given only such a device builds no graph.
  for (const char* device : {"hw:CARD=NoSuchCard", "hw:99,0", "plughw:99", "no_such_pcm", ""}) {
    std::unique_ptr<TPXAudioCaptureBackend> alsa = CreateAlsaCaptureBackend();
    EXPECT_LT(alsa->Open(device), 0) << device;
    EXPECT_EQ(alsa->SampleRate(), 0) << device;
    EXPECT_EQ(alsa->Channels(), 0) << device;
    std::vector<int16_t> samples{1, 2};
    EXPECT_FALSE(alsa->ReadSamples(samples)) << device;
    TPXDirectShow ds;
    ds.AudioCaptureFilter = device;
    ds.OutputFileName = "/nonexistent/out.avi";
    ds.Connect();
    EXPECT_FALSE(ds.GetConnected()) << device;
    EXPECT_EQ(ds.Run(), 1) << device;
    ds.Disconnect();
  }
}

TEST(MediaCaptureDevices, AlsaNullDeviceDeliversSilence) {
  // ALSA's "null" device through the backend: 16-bit interleaved blocks of whole sample frames.
  std::unique_ptr<TPXAudioCaptureBackend> alsa = CreateAlsaCaptureBackend();
  ASSERT_EQ(alsa->Open("null"), 0);
  EXPECT_GT(alsa->SampleRate(), 0);
  ASSERT_GT(alsa->Channels(), 0);
  std::vector<int16_t> samples;
  size_t total = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(alsa->ReadSamples(samples));
    EXPECT_EQ(samples.size() % size_t(alsa->Channels()), 0u);
    for (int16_t v : samples) ASSERT_EQ(v, 0);
    total += samples.size();
  }
  EXPECT_GT(total, 0u);
  alsa->Close();
  EXPECT_FALSE(alsa->ReadSamples(samples));
}

TEST(MediaCaptureDevices, WithoutLibv4l2NoVideoDeviceOpens) {
  // libv4l2 is opened with the first video device: without it no device opens (the answer of a
  // missing device), with it back the same node is judged again.
  ASSERT_FALSE(V4L2Library().Reload([](const std::string&) -> void* { return nullptr; }));
  std::unique_ptr<TPXVideoCaptureBackend> v4l2 = CreateV4L2CaptureBackend();
  EXPECT_EQ(v4l2->Open("/dev/null"), ENOSYS);
  EXPECT_TRUE(v4l2->Formats().empty());
  ASSERT_TRUE(V4L2Library().Reload(nullptr));
  const int err = v4l2->Open("/dev/null");
  EXPECT_NE(err, 0);  // no video device
  EXPECT_NE(err, ENOSYS);
}

TEST(MediaCaptureDevices, WithoutLibasoundNoAudioDeviceOpens) {
  // libasound is opened with the first audio device: without it no device opens, with it back
  // ALSA's "null" device does.
  ASSERT_FALSE(AlsaLibrary().Reload([](const std::string&) -> void* { return nullptr; }));
  std::unique_ptr<TPXAudioCaptureBackend> alsa = CreateAlsaCaptureBackend();
  EXPECT_EQ(alsa->Open("null"), -ENOSYS);
  EXPECT_EQ(alsa->SampleRate(), 0);
  std::vector<int16_t> samples;
  EXPECT_FALSE(alsa->ReadSamples(samples));
  ASSERT_TRUE(AlsaLibrary().Reload(nullptr));
  ASSERT_EQ(alsa->Open("null"), 0);
  EXPECT_GT(alsa->SampleRate(), 0);
  EXPECT_TRUE(alsa->ReadSamples(samples));
  alsa->Close();
}

TEST(MediaCaptureDevices, AlsaNullDevice) {
  // ALSA's "null" device delivers silence through the real audio backend.
  TestTempDir dir;
  TPXDirectShow ds;
  ds.AudioCaptureFilter = "null";
  ds.OutputFileName = dir.File("silence.asf");
  ds.Connect();
  ASSERT_TRUE(ds.GetConnected());
  ASSERT_EQ(ds.Run(), 0);
  ds.Disconnect();
  std::map<std::string, std::string> audio = Probe(dir.File("silence.asf"), "a:0");
  EXPECT_EQ(audio["codec_name"], "wmav2");
  EXPECT_FALSE(audio["sample_rate"].empty());
}

TEST_F(MediaCapture, PauseAndRunAgain) {
  Connect("");
  ASSERT_EQ(ds_.Run(), 0);
  ds_.Pause();
  EXPECT_EQ(ds_.GetState(), 1);
  EXPECT_EQ(ds_.Run(), 0);
  EXPECT_EQ(ds_.GetState(), 2);
  ds_.Disconnect();
  EXPECT_EQ(ds_.GetState(), 0);
}

// Checks Read over Dest: the last quartered frame stretched from its source Quarter (-1: the
// whole frame; 0..3: top left, top right, bottom left, bottom right) to fill Dest.
void ExpectQuarteredFrame(const std::function<TColorRef(int32_t, int32_t)>& Read, const TRect& Dest, int Quarter = -1) {
  const TPoint corners[] = {{Dest.Left + 1, Dest.Top + 1}, {Dest.Right - 2, Dest.Top + 1},
                            {Dest.Left + 1, Dest.Bottom - 2}, {Dest.Right - 2, Dest.Bottom - 2}};
  for (int k = 0; k < 4; ++k) {
    const int q = Quarter < 0 ? k : Quarter;
    const TColorRef expected = RGB(Grey(kFrames - 1), q < 2 ? kTop : kBottom, q % 2 ? kRight : kLeft);
    EXPECT_EQ(Read(corners[k].X, corners[k].Y), expected) << "corner " << k << " of quarter " << Quarter;
  }
}

TEST_F(MediaCapture, WindowlessVideoShowsTheLatestCapturedFrame) {
  script_.Width = 8;
  script_.Height = 6;
  script_.Quartered = true;
  TBitmap target;
  target.SetSize(60, 40);
  TCanvas* canvas = target.Canvas();
  const auto read = [&](int32_t X, int32_t Y) { return ColorToRGB(canvas->Pixels(X, Y)); };
  const TRect dest(10, 5, 50, 35);
  const auto expectOnlyDestPainted = [&](bool Painted) {
    for (TPoint p : {TPoint(9, 5), TPoint(50, 20), TPoint(30, 4), TPoint(30, 35)}) EXPECT_EQ(read(p.X, p.Y), clRed);
    EXPECT_EQ(read(30, 20) != TColorRef(clRed), Painted);
  };
  // The renderer alone keeps the frames, at either layout of the grabber.
  for (const TGUID& subtype : {PXMEDIASUBTYPE_RGB32, PXMEDIASUBTYPE_RGB24}) {
    script_.FramesLeft = kFrames;
    script_.VideoDrained = false;
    canvas->Brush()->SetColor(clRed);
    canvas->FillRect(TRect(0, 0, 60, 40));
    ds_.SetGrabberSubtype(subtype);
    ds_.SetWindowlessRendererWanted(true);
    Connect("");
    int32_t w = 0, h = 0;
    ds_.GetNativeVideoSize(w, h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
    ds_.SetVideoPosition(TRect(0, 0, 8, 6), dest);
    ds_.RepaintVideo(nullptr, canvas->Handle());
    expectOnlyDestPainted(false);  // nothing captured before Run
    ASSERT_EQ(ds_.Run(), 0);
    ASSERT_TRUE(script_.WaitDrained(false));
    ds_.RepaintVideo(nullptr, canvas->Handle());
    ExpectQuarteredFrame(read, dest);
    expectOnlyDestPainted(true);
    // Each quarter of the frame as the source fills the destination.
    const TRect quarters[] = {TRect(0, 0, 4, 3), TRect(4, 0, 8, 3), TRect(0, 3, 4, 6), TRect(4, 3, 8, 6)};
    for (int q = 0; q < 4; ++q) {
      ds_.SetVideoPosition(quarters[q], dest);
      ds_.RepaintVideo(nullptr, canvas->Handle());
      ExpectQuarteredFrame(read, dest, q);
    }
    ds_.Disconnect();
  }
  // Without the renderer a running capture has no native video and paints nothing.
  script_.FramesLeft = kFrames;
  script_.VideoDrained = false;
  canvas->FillRect(TRect(0, 0, 60, 40));
  ds_.SetWindowlessRendererWanted(false);
  ds_.SetGrabFrames(true);
  Connect("");
  ASSERT_EQ(ds_.Run(), 0);
  ASSERT_TRUE(script_.WaitDrained(false));
  int32_t w = -1, h = -1;
  ds_.GetNativeVideoSize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  ds_.SetVideoPosition(TRect(0, 0, 8, 6), dest);
  ds_.RepaintVideo(nullptr, canvas->Handle());
  expectOnlyDestPainted(false);
  ds_.Disconnect();
}

// A view whose I/O object's capture object runs on the stand-in device.
class MediaCaptureView : public ViewTest {
 protected:
  TDeviceScript script_;
};

TEST_F(MediaCaptureView, ARunningCaptureShowsItsFramesInTheView) {
  script_.Width = 8;
  script_.Height = 6;
  script_.Quartered = true;
  TPixoranView* view = NewView(64, 32);
  auto* ds = dynamic_cast<TPXDirectShow*>(view->IO()->GetDirectShow());
  ASSERT_NE(ds, nullptr);
  ds->SetCaptureBackends(std::make_unique<TFakeVideo>(script_), nullptr);
  ds->VideoCaptureFilter = "/dev/fake0";
  ds->SetWindowlessRendererWanted(true);
  ds->Connect();
  const auto read = [&](int32_t X, int32_t Y) { return Pixel(view, X, Y); };
  PaintNow(view);
  const TColorRef own = read(1, 1);  // the view's own painting, stopped
  ASSERT_EQ(ds->Run(), 0);
  ASSERT_TRUE(script_.WaitDrained(false));
  Pump();  // the frame messages repaint the view
  ExpectQuarteredFrame(read, TRect(0, 0, 64, 32));
  // Paused, the last frame stays; stopped, the view paints itself again.
  ds->Pause();
  PaintNow(view);
  ExpectQuarteredFrame(read, TRect(0, 0, 64, 32));
  ds->Disconnect();
  PaintNow(view);
  EXPECT_EQ(read(1, 1), own);
  EXPECT_EQ(read(62, 30), own);
}

}  // namespace
