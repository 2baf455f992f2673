// The playback object's media-file half and the WIA object. Videos come from the ffmpeg tool
// (flat colours from a table, the oracle of every frame).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "mview/pxds.h"
#include "mview/pxwia.h"
#include "tests/common/TestSupport.h"
#include "tests/common/TestVideos.h"

namespace {

// Every frame is 32 x 16, so a 24-bit row takes 96 bytes, already a multiple of four, and needs no
// padding.
constexpr int kW = 32, kH = 16;

// The videos are encoded once for the suite and shared through the static members, while each test
// gets its own ds_ and bitmap_, so no connection or time format leaks from one test into the next.
class DirectShow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TestTempDir();
    const std::string raw = FlatColourFrames(kW, kH);
    // FFV1 is lossless, which is what lets the grabbed frames be compared for a difference of
    // exactly 0.0. The lossy MPEG-2 file is used only for times and durations. If the first
    // encoding fails, the second is not tried and made_ stays false.
    made_ = MakeVideo(raw, kW, kH, {"-c:v", "ffv1"}, dir_->File("a.avi")) &&
            MakeVideo(raw, kW, kH, {"-c:v", "mpeg2video", "-q:v", "2"}, dir_->File("a.mpg"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // A fatal assertion here skips the test body, so a failed encoding shows up as such and not as a
  // row of wrong durations.
  void SetUp() override { ASSERT_TRUE(made_); }
  // The file name and the grabber switch are set before Connect. It may be called while a file is
  // still connected: the layout test does so on its second pass.
  void Connect(const char* Name) {
    ds_.SetSourceFileName(dir_->File(Name));
    ds_.SetGrabFrames(true);
    ds_.Connect();
  }
  // Measures how far bitmap_, as the last GetSample filled it, is from the flat colour of frame k.
  double Difference(int k) {
    return DifferenceFromColour(bitmap_.Width(), bitmap_.Height(), [this](int y) { return bitmap_.Scanline(y); }, k);
  }
  static TestTempDir* dir_;
  static bool made_;
  TPXDirectShow ds_;
  TPXBitmap bitmap_;
};

TestTempDir* DirectShow::dir_ = nullptr;
bool DirectShow::made_ = false;

TEST_F(DirectShow, TimeFormatsDurationAndPosition) {
  EXPECT_EQ(ds_.GetTimeFormat(), PXTIME_FORMAT_NONE);  // nothing connected
  EXPECT_EQ(ds_.GetDuration(), 0);
  // The AVI counts its frames: both formats are taken.
  Connect("a.avi");
  ASSERT_TRUE(ds_.GetConnected());
  EXPECT_EQ(ds_.GetState(), 0);
  ds_.Pause();
  EXPECT_EQ(ds_.GetState(), 1);
  EXPECT_EQ(ds_.GetTimeFormat(), PXTIME_FORMAT_MEDIA_TIME);
  // Media time counts units of 100 ns: 12 frames of 400000 units make 4800000, or 0.48 s at 25
  // frames a second.
  EXPECT_EQ(ds_.GetDuration(), 4800000);
  EXPECT_EQ(ds_.GetAverageTimePerFrame(), 400000);
  ds_.SetTimeFormat(PXTIME_FORMAT_FRAME);
  EXPECT_EQ(ds_.GetTimeFormat(), PXTIME_FORMAT_FRAME);
  EXPECT_EQ(ds_.GetDuration(), kVideoFrames);
  ds_.SetPosition(7);
  EXPECT_EQ(ds_.GetCurrentPosition(), 7);
  ds_.SetTimeFormat(PXTIME_FORMAT_MEDIA_TIME);
  // The position survives the change of format: frame 7 reads back as 2800000.
  EXPECT_EQ(ds_.GetCurrentPosition(), 7 * 400000);
  int32_t w = 0, h = 0;
  // Starts non-empty so that the empty result proves the call wrote to it.
  std::string name = "x";
  ds_.GetCurrentVideoFormat(w, h, name);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  EXPECT_EQ(name, "");
  ds_.Disconnect();
  EXPECT_FALSE(ds_.GetConnected());
  EXPECT_EQ(ds_.GetState(), 0);
  EXPECT_FALSE(ds_.GetSample(&bitmap_, false));

  // An MPEG stream counts no frames: its duration tells them.
  Connect("a.mpg");
  ds_.SetTimeFormat(PXTIME_FORMAT_FRAME);
  EXPECT_EQ(ds_.GetTimeFormat(), PXTIME_FORMAT_FRAME);
  EXPECT_EQ(ds_.GetDuration(), kVideoFrames);
  ds_.SetTimeFormat(PXTIME_FORMAT_MEDIA_TIME);
  EXPECT_EQ(ds_.GetDuration(), 4800000);
  EXPECT_EQ(ds_.GetAverageTimePerFrame(), 400000);

  // A missing file connects nothing.
  ds_.SetSourceFileName(dir_->File("missing.avi"));
  ds_.Connect();
  // The MPEG file was still connected before this call, so a failed Connect also leaves no earlier
  // connection behind, and it reports the failure through GetConnected instead of throwing.
  EXPECT_FALSE(ds_.GetConnected());
}

TEST_F(DirectShow, GrabbedFramesInBothLayouts) {
  // The subtype is chosen before connecting. Whichever of the two the grabber delivers, the bitmap
  // must come out as px24RGB.
  for (const TGUID& subtype : {PXMEDIASUBTYPE_RGB32, PXMEDIASUBTYPE_RGB24}) {
    ds_.SetGrabberSubtype(subtype);
    Connect("a.avi");
    ds_.SetTimeFormat(PXTIME_FORMAT_FRAME);
    // The order jumps forward to the last frame, back to the first and on again, so a seek that
    // only worked forwards would fail.
    for (int k : {3, 11, 0, 4}) {
      ds_.SetPosition(k);
      ASSERT_TRUE(ds_.GetSample(&bitmap_, false)) << k;
      ASSERT_EQ(bitmap_.PixelFormat(), px24RGB);
      ASSERT_EQ(bitmap_.Width(), kW);
      ASSERT_EQ(bitmap_.Height(), kH);
      EXPECT_EQ(Difference(k), 0.0) << k;
    }
    // Media time names the frame that starts there.
    ds_.SetTimeFormat(PXTIME_FORMAT_MEDIA_TIME);
    ds_.SetPosition(9 * 400000);
    ASSERT_TRUE(ds_.GetSample(&bitmap_, false));
    EXPECT_EQ(Difference(9), 0.0);
    // Past the end the last frame stays shown.
    ds_.SetPosition(20 * 400000);
    ASSERT_TRUE(ds_.GetSample(&bitmap_, false));
    EXPECT_EQ(Difference(kVideoFrames - 1), 0.0);
  }
}

TEST_F(DirectShow, CopyGrabbedFrameFromABuffer) {
  ds_.SetGrabberSubtype(PXMEDIASUBTYPE_RGB24);
  Connect("a.avi");
  // Rows are rounded up to 32 bits: (768 + 31) / 32 = 24 words, or 96 bytes, and 1536 bytes for
  // the whole frame.
  const int64_t row = ((kW * 24 + 31) / 32) * 4;
  // A bottom-up buffer: its first row is the picture's last.
  std::vector<uint8_t> buffer(static_cast<size_t>(row * kH), 0);
  buffer[0] = 11;                             // last row, first pixel, blue
  // Offset 96 * 15 + 2 = 1442; the bytes of a pixel run blue, green, red.
  buffer[static_cast<size_t>(row * (kH - 1)) + 2] = 22;  // first row, first pixel, red
  ASSERT_TRUE(ds_.CopyGrabbedFrame(buffer.data(), static_cast<int64_t>(buffer.size()), &bitmap_));
  EXPECT_EQ(bitmap_.Scanline(kH - 1)[0], 11);
  EXPECT_EQ(bitmap_.Scanline(0)[2], 22);
  // A buffer too small for the frame is refused and the bitmap kept.
  buffer[0] = 99;
  // One byte short, 1535 instead of 1536. The changed first byte would show as 99 if anything were
  // copied before the size check.
  EXPECT_FALSE(ds_.CopyGrabbedFrame(buffer.data(), static_cast<int64_t>(buffer.size()) - 1, &bitmap_));
  EXPECT_EQ(bitmap_.Scanline(kH - 1)[0], 11);
  // Without the grabber nothing is copied.
  ds_.SetGrabFrames(false);
  // The buffer has its full size again, so only the grabber switch can cause the refusal.
  EXPECT_FALSE(ds_.CopyGrabbedFrame(buffer.data(), static_cast<int64_t>(buffer.size()), &bitmap_));
}

TEST(Wia, FieldsAndDeviceEvents) {
  TComponent owner(nullptr);
  TPXWia wia(&owner);
  EXPECT_EQ(wia.Owner, &owner);
  EXPECT_EQ(wia.DeviceManager, nullptr);
  for (void* r : wia.Registrations) EXPECT_EQ(r, nullptr);
  EXPECT_EQ(wia.Option1, 1);
  EXPECT_EQ(wia.Option2, 0);
  EXPECT_EQ(wia.Text, "");
  EXPECT_EQ(wia.Option3, 0);
  EXPECT_EQ(wia.Value, 0);
  EXPECT_EQ(wia.LastDeviceEvent, 0);
  EXPECT_EQ(wia.Bitmap, nullptr);

  int changes = 0;
  wia.OnItemsChanged = TNotifyEvent([&](TObject* Sender) {
    EXPECT_EQ(Sender, &wia);
    ++changes;
  });
  TWiaEventCallBack callback(&wia);
  uint32_t eventType = 0;
  const TGUID other{1, 2, 3, {4}};
  // The changes column is a running total. The unknown event keeps both the kind 2 and the total 2
  // of the row before it, so it neither records itself nor notifies.
  const struct {
    TGUID event;
    uint8_t kind;
    int changes;
  } rows[] = {{PXWIA_EVENT_TREE_UPDATED, 1, 1}, {PXWIA_EVENT_ITEM_CREATED, 2, 2}, {other, 2, 2},
              {PXWIA_EVENT_ITEM_DELETED, 3, 3}};
  for (const auto& r : rows) {
    EXPECT_EQ(callback.ImageEventCallback(r.event, "", "", "", 0, "", eventType, 0), 0);
    EXPECT_EQ(wia.LastDeviceEvent, r.kind);
    EXPECT_EQ(changes, r.changes);
  }
  // A callback without a WIA object still answers 0 and must not reach through the null pointer.
  TWiaEventCallBack orphan(nullptr);
  EXPECT_EQ(orphan.ImageEventCallback(PXWIA_EVENT_TREE_UPDATED, "", "", "", 0, "", eventType, 0), 0);
}

}  // namespace
