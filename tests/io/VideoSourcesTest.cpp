// The I/O component's video and acquisition sources. The videos are made here by the ffmpeg tool
// from a table of flat colours (12 frames of 64 x 48 at 25 per second): a lossless AVI, an
// MPEG-2 .mpg, an MPEG-2 transport stream and a .wmv; the table is the oracle of every frame read.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "io/pixoranio_support.h"
#include "io/pxioparams.h"
#include "mview/pxds.h"
#include "mview/pxwia.h"
#include "platform/video/FFmpegLibrary.h"
#include "platform/video/VideoFile.h"
#include "tests/common/TestSupport.h"
#include "tests/common/TestVideos.h"
#include "tests/io/FakeIOView.h"

namespace {

constexpr int kW = 64, kH = 48, kFrames = kVideoFrames;
// gap.ts: the times jump by 50 frames after frame 5, so its frames 6..11 stand at 56..61.
constexpr int kGapFirst = 6, kGapLength = 50, kGapFrames = kFrames + kGapLength;

// A memory stream that counts the bytes read from it.
class TCountingStream : public TMemoryStream {
 public:
  int32_t Read(void* Buffer, int32_t Count) override {
    const int32_t n = TMemoryStream::Read(Buffer, Count);
    bytesRead += n;
    return n;
  }
  int64_t bytesRead = 0;
};

// A reader of file Name through a memory stream of class S, left in Stream for the test to watch.
template <class S>
std::unique_ptr<TVideoFile> OpenInMemory(const std::string& Name, S*& Stream) {
  auto stream = std::make_unique<S>();
  stream->LoadFromFile(Name);
  Stream = stream.get();
  return TVideoFile::Open(std::move(stream));
}

// Reads frame Index of Video as bottom-up 24-bit rows.
bool ReadRows(TVideoFile& Video, int64_t Index, std::vector<uint8_t>& Rows) {
  const int64_t row = VideoDibRowBytes(Video.Width(), 24);
  Rows.assign(static_cast<size_t>(row * Video.Height()), 0);
  return Video.ReadFrame(Index, 24, Rows.data(), row);
}

// The mean absolute difference of bottom-up 24-bit rows of kW x kH from frame k's colour.
double RowsDifference(const std::vector<uint8_t>& Rows, int k) {
  const int64_t row = VideoDibRowBytes(kW, 24);
  return DifferenceFromColour(kW, kH, [&](int y) { return Rows.data() + (kH - 1 - y) * row; }, k);
}

class VideoSources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TestTempDir();
    const std::string raw = FlatColourFrames(kW, kH);
    made_ = MakeVideo(raw, kW, kH, {"-c:v", "ffv1"}, File("a.avi")) &&
            MakeVideo(raw, kW, kH, {"-c:v", "mpeg2video", "-q:v", "2", "-bf", "2"}, File("a.mpg")) &&
            MakeVideo(raw, kW, kH, {"-c:v", "wmv2", "-q:v", "2"}, File("a.wmv")) &&
            MakeVideo(raw, kW, kH, {"-c:v", "mpeg2video", "-q:v", "2", "-bf", "2", "-f", "mpegts"}, File("a.ts")) &&
            // The times jump after frame 5; a sound track makes the file far longer than the
            // reader's buffer, so that reading it again shows in the bytes read.
            MakeVideo(raw, kW, kH,
                      {"-f", "lavfi", "-i", "sine=d=3:r=48000", "-vf",
                       "setpts='N+if(gte(N," + std::to_string(kGapFirst) + ")," + std::to_string(kGapLength) + ",0)'",
                       "-fps_mode", "passthrough", "-c:v", "mpeg2video", "-q:v", "2", "-bf", "2", "-c:a", "mp2",
                       "-b:a", "384k", "-f", "mpegts"},
                      File("gap.ts")) &&
            MakeVideo(std::string(32800 * 2 * 3, '\x40'), 32800, 2, {"-c:v", "rawvideo"}, File("wide.avi")) &&
            // Sound videos ffmpeg reads well, in a container and with a codec outside the ones
            // the reader opens: Matroska named as an AVI, an AVI of JPEG-LS pictures.
            MakeVideo(raw, kW, kH, {"-c:v", "ffv1", "-f", "matroska"}, File("matroska.avi")) &&
            MakeVideo(raw, kW, kH, {"-c:v", "jpegls"}, File("jpegls.avi"));
    // An AVI cut after its header, a text file named as videos.
    std::ifstream in(File("a.avi"), std::ios::binary);
    std::string avi((std::istreambuf_iterator<char>(in)), {});
    const size_t movi = avi.find("movi");
    std::ofstream(File("cut.avi"), std::ios::binary) << avi.substr(0, movi == std::string::npos ? 200 : movi);
    std::ofstream(File("text.avi")) << "just some text, no video\n";
    std::ofstream(File("text.mpg")) << "just some text, no video\n";
    // Containers that would open other files: a playlist and a concatenation list naming the AVI.
    std::ofstream(File("list.mpg")) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" << File("a.avi")
                                    << "\n#EXT-X-ENDLIST\n";
    std::ofstream(File("concat.wmv")) << "ffconcat version 1.0\nfile '" << File("a.avi") << "'\n";
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(made_) << "the ffmpeg tool could not make the videos";
    io_->SetOnFinishWork(TNotifyEvent(this, &VideoSources::Finished));
  }
  static std::string File(const char* Name) { return dir_->File(Name); }
  void Finished(TObject*) { ++finished_; }

  // The mean absolute difference of the picture from frame k's colour (the bitmap holds BGR).
  double Difference(TPXBitmap* B, int k) {
    return DifferenceFromColour(B->Width(), B->Height(), [B](int y) { return B->Scanline(y); }, k);
  }

  static TestTempDir* dir_;
  static bool made_;
  std::unique_ptr<TPixoranIO> io_ = std::make_unique<TPixoranIO>(nullptr);
  TPXBitmap* Bitmap() { return io_->WorkingBitmap(); }
  int finished_ = 0;
  bool handled_ = false;
};

TestTempDir* VideoSources::dir_ = nullptr;
bool VideoSources::made_ = false;

TEST_F(VideoSources, AviFramesAreExact) {
  EXPECT_EQ(io_->OpenAVIFile(File("a.avi")), kFrames);
  EXPECT_FALSE(io_->Aborting());
  EXPECT_TRUE(AviLibraryStarted());
  TIOParams* p = io_->Params();
  for (int v : {p->ImageCount, p->TIFF_ImageCount, p->GIF_ImageCount, p->AVI_FrameCount, p->Media_FrameCount})
    EXPECT_EQ(v, kFrames);
  EXPECT_DOUBLE_EQ(p->AVI_FrameDelay, 40.0);
  // Backwards, forwards by one and by jumps, repeated (kFrames is 12); the last into file-backed
  // pixel storage.
  const int order[] = {11, 10, 9, 5, 1, 2, 7, 8, 3, 11, 11, 4, 6, 0};
  for (int k : order) {
    if (&k == &order[std::size(order) - 1]) Bitmap()->SetLocation(pxFile);
    finished_ = 0;
    ASSERT_TRUE(io_->LoadFromAVI(k)) << k;
    EXPECT_EQ(finished_, 1);
    ASSERT_EQ(Bitmap()->PixelFormat(), px24RGB);
    ASSERT_EQ(Bitmap()->Width(), kW);
    ASSERT_EQ(Bitmap()->Height(), kH);
    EXPECT_EQ(Difference(Bitmap(), k), 0.0) << k;
  }
  EXPECT_EQ(p->BitsPerSample, 8);
  EXPECT_EQ(p->SamplesPerPixel, 3);
  EXPECT_EQ(p->DpiX, GlobalSettingsInstance()->FDefaultDPIX);
  EXPECT_EQ(p->Width, kW);
  EXPECT_EQ(p->OriginalHeight, kH);
  // Outside the frames: False, one OnFinishWork, the picture as it was.
  for (int k : {kFrames, -1}) {
    finished_ = 0;
    EXPECT_FALSE(io_->LoadFromAVI(k)) << k;
    EXPECT_EQ(finished_, 1);
    EXPECT_TRUE(io_->Aborting());
    EXPECT_EQ(Difference(Bitmap(), 0), 0.0);
  }
  io_->CloseAVIFile();
  finished_ = 0;
  EXPECT_FALSE(io_->LoadFromAVI(0));
  EXPECT_EQ(finished_, 1);
}

TEST_F(VideoSources, LoadByExtensionReadsTheIndexedFrame) {
  const struct {
    const char* name;
    TPXFileType type;
    double tolerance;
  } rows[] = {{"a.avi", pxftAVI, 0}, {"a.mpg", pxftMPEG, 3}, {"a.wmv", pxftWMV, 3}};
  for (const auto& r : rows) {
    for (int k : {5, 0, kFrames - 1}) {
      io_->Params()->SetImageIndex(k);
      finished_ = 0;
      ASSERT_TRUE(io_->LoadFromFileByExtension(File(r.name), false)) << r.name << " " << k;
      EXPECT_EQ(finished_, 1) << r.name;
      EXPECT_EQ(io_->Params()->FileName, File(r.name));
      EXPECT_EQ(io_->Params()->FileType, r.type);
      EXPECT_LE(Difference(Bitmap(), k), r.tolerance) << r.name << " frame " << k;
    }
    EXPECT_FALSE(io_->IsMediaFileOpen());
    EXPECT_EQ(GetImageCountOfFile(File(r.name)), kFrames) << r.name;
  }
}

TEST_F(VideoSources, MediaFileCountsByFrameTimeWhereTheContainerCountsNoFrames) {
  EXPECT_EQ(io_->OpenMediaFile(File("a.mpg")), kFrames);
  EXPECT_FALSE(io_->Aborting());
  EXPECT_TRUE(io_->IsMediaFileOpen());
  EXPECT_EQ(io_->Params()->Media_FrameCount, kFrames);
  EXPECT_EQ(io_->Params()->Width, kW);
  EXPECT_EQ(io_->Params()->Height, kH);
  for (int k : {7, 2, 11, 0}) {
    ASSERT_TRUE(io_->LoadFromMediaFile(k)) << k;
    EXPECT_LE(Difference(Bitmap(), k), 3) << k;
    EXPECT_EQ(io_->Params()->ImageIndex, k);
  }
  EXPECT_DOUBLE_EQ(io_->Params()->Media_FrameDelay, 40.0);
  // Outside the frames: False, the picture unchanged.
  for (int k : {kFrames, -1}) EXPECT_FALSE(io_->LoadFromMediaFile(k)) << k;
  EXPECT_LE(Difference(Bitmap(), 0), 3);
  io_->CloseMediaFile();
  EXPECT_FALSE(io_->IsMediaFileOpen());
  EXPECT_FALSE(io_->LoadFromMediaFile(0));
}

TEST_F(VideoSources, UnreadableVideosFailCleanly) {
  Bitmap()->Allocate(3, 2, px24RGB);
  for (const char* name :
       {"text.avi", "cut.avi", "wide.avi", "text.mpg", "list.mpg", "concat.wmv", "matroska.avi", "jpegls.avi"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(io_->OpenAVIFile(File(name)), 0);
    EXPECT_TRUE(io_->Aborting());
    EXPECT_EQ(io_->OpenMediaFile(File(name)), 0);
    EXPECT_TRUE(io_->Aborting());
    EXPECT_FALSE(io_->IsMediaFileOpen());
    finished_ = 0;
    io_->Params()->SetImageIndex(0);
    EXPECT_FALSE(io_->LoadFromFileByExtension(File(name), false));
    EXPECT_EQ(finished_, 1);
    EXPECT_EQ(Bitmap()->Width(), 3);
    EXPECT_EQ(GetImageCountOfFile(File(name)), 0);
  }
  // A frame past the end of the file is no frame either.
  io_->Params()->SetImageIndex(kFrames);
  finished_ = 0;
  EXPECT_FALSE(io_->LoadFromFileByExtension(File("a.mpg"), false));
  EXPECT_EQ(finished_, 1);
  EXPECT_EQ(Bitmap()->Width(), 3);
}

TEST_F(VideoSources, WithoutTheVideoLibrariesNoVideoOpens) {
  // FFmpeg's libraries are opened on first use; with any one of them missing, every video answers
  // as a format that cannot be read. With them back, the same files open again.
  Bitmap()->Allocate(3, 2, px24RGB);
  const std::vector<std::string> libraries = FFmpegLibrary().LibraryNames();
  for (const std::string& missing : libraries) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(FFmpegLibrary().Reload([&](const std::string& Name) -> void* {
      return Name == missing ? nullptr : dlopen(Name.c_str(), RTLD_NOW | RTLD_LOCAL);
    }));
    for (const char* name : {"a.avi", "a.mpg", "a.wmv"}) {
      EXPECT_EQ(io_->OpenAVIFile(File(name)), 0) << name;
      EXPECT_TRUE(io_->Aborting());
      EXPECT_EQ(io_->OpenMediaFile(File(name)), 0) << name;
      EXPECT_FALSE(io_->IsMediaFileOpen());
      io_->Params()->SetImageIndex(0);
      EXPECT_FALSE(io_->LoadFromFileByExtension(File(name), false)) << name;
      EXPECT_EQ(Bitmap()->Width(), 3);
      EXPECT_EQ(GetImageCountOfFile(File(name)), 0) << name;
    }
  }
  ASSERT_TRUE(FFmpegLibrary().Reload(nullptr));
  EXPECT_EQ(io_->OpenAVIFile(File("a.avi")), kFrames);
  EXPECT_EQ(io_->OpenMediaFile(File("a.mpg")), kFrames);
  io_->CloseMediaFile();
  io_->CloseAVIFile();
}

// The AVI source needs a frame count and a rate from the header (its frame delay divides by the
// rate). An MPEG program stream opens and decodes but counts no frames: the AVI source refuses it.
TEST_F(VideoSources, AviSourceRefusesFilesThatCountNoFrames) {
  const std::unique_ptr<TVideoFile> reader =
      TVideoFile::Open(std::make_unique<TFileStream>(File("a.mpg"), fmOpenRead | fmShareDenyWrite));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->FrameCount(), 0);
  EXPECT_GT(reader->Rate(), 0);
  EXPECT_EQ(io_->OpenAVIFile(File("a.mpg")), 0);
  EXPECT_TRUE(io_->Aborting());
  // The same file opens as a media file, counted by its frame time.
  EXPECT_EQ(io_->OpenMediaFile(File("a.mpg")), kFrames);
  io_->CloseMediaFile();
}

TEST_F(VideoSources, FramesInAGapOfTheTimesShowThePictureBeforeIt) {
  // The media source counts the frames by the frame time over the whole span; an index inside the
  // gap shows the last picture before it.
  ASSERT_EQ(io_->OpenMediaFile(File("gap.ts")), kGapFrames);
  const struct {
    int index, colour;
  } rows[] = {{0, 0}, {5, 5}, {6, 5}, {30, 5}, {55, 5}, {56, 6}, {61, 11}, {3, 3}, {40, 5}, {57, 7}, {31, 5}};
  for (const auto& r : rows) {
    ASSERT_TRUE(io_->LoadFromMediaFile(r.index)) << r.index;
    EXPECT_LE(Difference(Bitmap(), r.colour), 3) << r.index;
  }
  io_->CloseMediaFile();

  // Played frame after frame, the first index in the gap decodes on to the frame after it; every
  // further index in the gap, and the frame after it, are served without reading the file again.
  TCountingStream* counted = nullptr;
  const std::unique_ptr<TVideoFile> video = OpenInMemory(File("gap.ts"), counted);
  ASSERT_TRUE(video);
  std::vector<uint8_t> frame;
  for (int k = 0; k <= kGapFirst; ++k) {
    ASSERT_TRUE(ReadRows(*video, k, frame)) << k;
    EXPECT_LE(RowsDifference(frame, std::min(k, kGapFirst - 1)), 3) << k;
  }
  const int64_t read = counted->bytesRead;
  for (int k = kGapFirst + 1; k <= kGapFirst + kGapLength; ++k) {
    ASSERT_TRUE(ReadRows(*video, k, frame)) << k;
    EXPECT_LE(RowsDifference(frame, k < kGapFirst + kGapLength ? kGapFirst - 1 : kGapFirst), 3) << k;
  }
  EXPECT_EQ(counted->bytesRead, read);
  // On past the gap and back into it.
  for (const auto& r : rows) {
    ASSERT_TRUE(ReadRows(*video, r.index, frame)) << r.index;
    EXPECT_LE(RowsDifference(frame, r.colour), 3) << r.index;
  }
}

// A transport stream starts at a time other than 0. Its frames from the start, read after later
// ones in several orders, equal the frames one reader decodes straight through from the opening.
TEST_F(VideoSources, TransportStreamFramesFromTheStart) {
  const auto open = [] { return TVideoFile::Open(std::make_unique<TFileStream>(File("a.ts"), fmOpenRead)); };
  const std::unique_ptr<TVideoFile> straight = open();
  ASSERT_TRUE(straight);
  std::vector<std::vector<uint8_t>> frames(kFrames);
  for (int k = 0; k < kFrames; ++k) {
    ASSERT_TRUE(ReadRows(*straight, k, frames[k])) << k;
    EXPECT_LE(RowsDifference(frames[k], k), 3) << k;
  }
  const std::vector<int> orders[] = {{11, 0, 1, 2}, {5, 0}, {1, 0}, {3, 1, 0, 7, 0}, {8, 2, 0, 11, 1}};
  for (const auto& order : orders) {
    const std::unique_ptr<TVideoFile> video = open();
    ASSERT_TRUE(video);
    std::vector<uint8_t> frame;
    for (const int k : order) {
      ASSERT_TRUE(ReadRows(*video, k, frame)) << "frame " << k << " after " << ::testing::PrintToString(order);
      EXPECT_EQ(frame, frames[k]) << "frame " << k << " after " << ::testing::PrintToString(order);
    }
  }
  // The media source, which opens the file with the same reader.
  ASSERT_EQ(io_->OpenMediaFile(File("a.ts")), kFrames);
  for (const int k : {9, 0, 1, 11, 0}) {
    ASSERT_TRUE(io_->LoadFromMediaFile(k)) << k;
    EXPECT_LE(Difference(Bitmap(), k), 3) << k;
  }
  io_->CloseMediaFile();
}

// Reading from the start opens the file again; when that fails (the file was cut to nothing after
// it was opened) the read fails, and so does every later one, without touching freed decoder state.
TEST_F(VideoSources, ReadFromTheStartFailsCleanlyWhenTheFileCannotBeOpenedAgain) {
  std::filesystem::copy_file(File("a.ts"), File("cut.ts"), std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(io_->OpenMediaFile(File("cut.ts")), kFrames);
  ASSERT_TRUE(io_->LoadFromMediaFile(8));
  EXPECT_LE(Difference(Bitmap(), 8), 3);
  std::filesystem::resize_file(File("cut.ts"), 0);
  for (const int k : {0, 1, 0, 5}) EXPECT_FALSE(io_->LoadFromMediaFile(k)) << k;
  EXPECT_LE(Difference(Bitmap(), 8), 3);  // the picture as it was
  io_->CloseMediaFile();

  // The reader itself, on a stream emptied after the opening.
  TMemoryStream* memory = nullptr;
  const std::unique_ptr<TVideoFile> video = OpenInMemory(File("a.ts"), memory);
  ASSERT_TRUE(video);
  std::vector<uint8_t> frame;
  ASSERT_TRUE(ReadRows(*video, 6, frame));
  memory->Clear();
  for (const int k : {0, 1, 0, 6, 11, 3}) {
    EXPECT_FALSE(ReadRows(*video, k, frame)) << k;
    EXPECT_FALSE(video->DecodeFrame(k)) << k;
    EXPECT_TRUE(video->ReadFrameDIB(k).empty()) << k;
  }
  EXPECT_EQ(video->MeasureTimePerFrame(), 0);
}

TEST_F(VideoSources, CaptureObjectNotifiesTheViewWindow) {
  FakeIOView view;
  view.window = reinterpret_cast<HWND>(0x1234);
  io_->SetAttachedPixoran(&view);
  IPXIOMediaReader* capture = io_->GetDirectShow();
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(io_->GetDirectShow(), capture);
  auto* ds = dynamic_cast<TPXDirectShow*>(capture);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->NotifyWindow(), view.window);
  EXPECT_EQ(ds->FrameMessage(), 0x0400u + 7001);
  EXPECT_EQ(ds->EventMessage(), 0x0400u + 7002);
  view.window = reinterpret_cast<HWND>(0x5678);
  io_->RebindNotifyWindows();
  EXPECT_EQ(ds->NotifyWindow(), view.window);
  io_->SetAttachedPixoran(nullptr);
}

TEST_F(VideoSources, AcquireImageSink) {
  FakeIOView view;
  view.layerView = false;
  io_->SetAttachedPixoran(&view);
  view.Bitmap()->Allocate(5, 5, px24RGB);
  TPXBitmap delivered;
  delivered.AllocateFilled(40, 20, 0x0000FF, 255);

  // A handler that takes the image: the working bitmap stays, the handler saw the DPI.
  int seen = 0;
  io_->SetOnAcquireBitmap(TPXAcquireBitmapEvent(
      [&](TObject* Sender, TPXBitmap* B, int32_t DpiX, int32_t DpiY, bool& Handled) {
        EXPECT_EQ(Sender, io_.get());
        EXPECT_EQ(B, &delivered);
        EXPECT_EQ(DpiX, 200);
        EXPECT_EQ(DpiY, 100);
        ++seen;
        Handled = handled_;
      }));
  TIOParams* params = nullptr;
  handled_ = true;
  io_->AcquireImageSink(&delivered, params, 200, 100);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(params, nullptr);
  EXPECT_EQ(view.Bitmap()->Width(), 5);

  // Not handled: a copy, the component's parameters, square pixels, the view updated.
  handled_ = false;
  io_->SetAutoAdjustDPI(true);
  view.TakeLog();
  io_->AcquireImageSink(&delivered, params, 200, 100);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(params, io_->Params());
  EXPECT_EQ(params->DpiX, params->DpiY);
  EXPECT_EQ(params->DpiX, 200);
  EXPECT_EQ(view.Bitmap()->Width(), 40);
  EXPECT_EQ(view.Bitmap()->Height(), 40);
  EXPECT_EQ(view.Bitmap()->Scanline(39)[2], 255);
  EXPECT_NE(view.Bitmap(), &delivered);
  const auto log = view.TakeLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "Update"), log.end());

  int closed = 0;
  io_->SetOnAcquireClose(TNotifyEvent([&](TObject* Sender) {
    EXPECT_EQ(Sender, io_.get());
    ++closed;
  }));
  io_->DoAcquireClose();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(io_->AcquisitionState(), 0);
  io_->SetAttachedPixoran(nullptr);
}

TEST_F(VideoSources, WiaObjectAndItsProgress) {
  IPXIOWia* wia = io_->GetWia();
  ASSERT_NE(wia, nullptr);
  EXPECT_EQ(io_->GetWia(), wia);
  auto* object = dynamic_cast<TPXWia*>(wia);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Owner, io_.get());
  EXPECT_EQ(object->DeviceManager, nullptr);  // no WIA service here

  std::vector<int> progress;
  io_->SetOnProgress(TPXProgressEvent([&](TObject*, int32_t per) { progress.push_back(per); }));
  EXPECT_TRUE(object->ProgressCallback(30));
  io_->SetAborting(true);
  EXPECT_FALSE(object->ProgressCallback(60));
  EXPECT_EQ(progress, (std::vector<int>{30, 60}));
}

}  // namespace
