// The media notification receiver: what it posts to a view's window, the audio suppression,
// the receiver lists and the names of media major types.
#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <vector>

#include "mview/pxmmf.h"
#include "platform/forms/Controls.h"
#include "platform/rtl/TypInfo.h"
#include "tests/forms/TestHost.h"
#include "tests/view/ViewTestSupport.h"

namespace {

// A window that records the notification messages it gets.
class TNotifyWindow : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::vector<std::tuple<WPARAM, LPARAM>> Got;
  // Messages other than the notification must go on to the base class, or the window would lose
  // its ordinary handling. The notification is swallowed here, with both parameters kept as they
  // came.
  void Dispatch(TMessage& m) override {
    if (m.Msg == PXMSG_MF_NOTIFY) {
      Got.emplace_back(m.WParam, m.LParam);
      return;
    }
    TCustomControl::Dispatch(m);
  }
};

class MediaNotify : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    form_ = NewForm();
    window_ = new TNotifyWindow(form_.get());  // owned by the form
    window_->SetParent(form_.get());
  }
  // The form goes before the base class tears down. It owns the window, so window_ dangles from
  // here unless the test has already deleted it and set it to null.
  void TearDown() override {
    form_.reset();
    FormsTest::TearDown();
  }
  // Notifications carry the reader's address in LParam, so comparing it proves identity, not just
  // an equal reader.
  LPARAM Of(TPXMediaFoundationReader& Reader) { return reinterpret_cast<LPARAM>(&Reader); }

  std::unique_ptr<TForm> form_;
  TNotifyWindow* window_ = nullptr;
};

TEST_F(MediaNotify, ReceiverPostsTypeAndReaderAndSuppressesOnlyAudioFrames) {
  TPXMediaFoundationReader reader;
  TPXMediaFoundationReaderWindowNotifyReceiver receiver(window_->Handle(), PXMSG_MF_NOTIFY);
  const TPXMediaType audio{MFMediaType_Audio}, video{MFMediaType_Video};
  // Suppression needs all three at once: the flag set, a frame type and an audio media type. With
  // the flag set, an audio end of stream, a video frame and a frame with a null media type still
  // get through.
  const struct {
    bool suppress;
    uint8_t type;
    const TPXMediaType* media;
    bool posted;
  } rows[] = {
      {false, pxmfnFRAME, &audio, true},        {true, pxmfnFRAME, &audio, false},
      {true, pxmfnENDOFSTREAM, &audio, true},   {true, pxmfnFRAME, &video, true},
      {true, pxmfnFRAME, nullptr, true},        {false, pxmfnENDOFSTREAM, &video, true},
  };
  for (const auto& r : rows) {
    // Without this, a message from an earlier row would count against the next one.
    window_->Got.clear();
    reader.SetSuppressAudioFrames(r.suppress);
    // Readers call from their own threads.
    std::thread worker([&] { receiver.Notify(&reader, r.type, nullptr, r.media, nullptr, 0, 0, 0, 0); });
    // Joining first guarantees that the post is already queued when Pump runs; otherwise the row
    // could be checked too early and its message turn up in a later row.
    worker.join();
    Pump();
    // Whole lists are compared, so a doubled post fails as well: row one expects exactly one pair,
    // pxmfnFRAME with the reader's address, and row two expects none.
    const std::vector<std::tuple<WPARAM, LPARAM>> expected =
        r.posted ? std::vector<std::tuple<WPARAM, LPARAM>>{{r.type, Of(reader)}}
                 : std::vector<std::tuple<WPARAM, LPARAM>>{};
    EXPECT_EQ(window_->Got, expected) << int(r.suppress) << " " << int(r.type);
  }
  // A window that is gone loses the post quietly.
  HWND gone = window_->Handle();
  // The handle has to be read before this, as the object cannot be asked afterwards. The late
  // receiver then holds a stale handle, and the check is simply that Notify and Pump return
  // normally.
  delete window_;
  window_ = nullptr;
  TPXMediaFoundationReaderWindowNotifyReceiver late(gone, PXMSG_MF_NOTIFY);
  late.Notify(&reader, pxmfnFRAME, nullptr, &video, nullptr, 0, 0, 0, 0);
  Pump();
}

TEST_F(MediaNotify, ReceiverListsAddOnceAndClear) {
  TPXMediaFoundationReader reader;
  auto a = std::make_shared<TPXMediaFoundationReaderWindowNotifyReceiver>(window_->Handle(), PXMSG_MF_NOTIFY);
  // Same window and message as a, yet a separate object: the list must keep both, so duplicates
  // are judged by pointer and not by target.
  auto b = std::make_shared<TPXMediaFoundationReaderWindowNotifyReceiver>(window_->Handle(), PXMSG_MF_NOTIFY);
  TPXMediaNotifyReceiverList& list = reader.Receivers();
  AddMediaNotifyReceiver(list, a);
  AddMediaNotifyReceiver(list, a);
  AddMediaNotifyReceiver(list, b);
  AddMediaNotifyReceiver(list, nullptr);
  // Four adds leave two entries in order of adding: the repeated a and the null are dropped.
  EXPECT_EQ(list.Items, (std::vector<TPXMediaNotifyReceiverRef>{a, b}));
  ClearMediaNotifyReceivers(list);
  EXPECT_TRUE(list.Items.empty());
  EXPECT_EQ(a.use_count(), 1);  // the list let its references go
  // Nothing is loaded, so the shutdown frees nothing.
  FreeMediaFoundationLibraries();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(MediaFoundationModules()[i], nullptr);
}

TEST(MediaMajorType, Names) {
  const struct {
    TGUID type;
    const char* name;
  } rows[] = {{MFMediaType_Audio, "Audio"},         {MFMediaType_Video, "Video"},
              {MFMediaType_Protected, "Protected"}, {MFMediaType_SAMI, "SAMI"},
              {MFMediaType_Script, "Script"},       {MFMediaType_Image, "Image"},
              {MFMediaType_HTML, "HTML"},           {MFMediaType_Binary, "Binary"},
              {MFMediaType_FileTransfer, "FileTransfer"}, {TGUID{0x73647561}, "Unknown"}};
  // Each name is asked for twice, by bare GUID and through a media type pointer, and the two must
  // agree. The last row sets only the GUID's first field, leaving the others zero, and must come
  // out as Unknown.
  for (const auto& r : rows) {
    EXPECT_EQ(MediaMajorTypeName(r.type), r.name);
    const TPXMediaType type{r.type};
    EXPECT_EQ(MediaTypeMajorName(&type), r.name);
  }
  // A null pointer gives an empty name, unlike an unrecognised type, which gives Unknown.
  EXPECT_EQ(MediaTypeMajorName(nullptr), "");
}

// The receiver posting to a real view's window: the view's event hears of it.
class MediaNotifyView : public ViewTest {};

TEST_F(MediaNotifyView, NotificationsFireTheViewsEvent) {
  TPixoranView* view = NewView(32, 32);
  std::vector<std::tuple<TObject*, TPXMediaFoundationReader*, int>> got;
  // The worker only posts; the handler runs while Pump dispatches on the test's thread, so the
  // vector needs no lock.
  view->SetOnMediaFoundationNotify([&](TObject* Sender, TPXMediaFoundationReader* Reader,
                                       TPXMediaFountationNotifyType Type) { got.emplace_back(Sender, Reader, int(Type)); });
  EXPECT_NE(GetPropInfo(view, "OnMediaFoundationNotify"), nullptr);
  TPXMediaFoundationReader reader;
  TPXMediaFoundationReaderWindowNotifyReceiver receiver(view->Handle(), PXMSG_MF_NOTIFY);
  const TPXMediaType video{MFMediaType_Video};
  std::thread worker([&] {
    // End of stream is sent ahead of the frame, so the check below also shows that events fire in
    // posting order, not sorted by type.
    receiver.Notify(&reader, pxmfnENDOFSTREAM, nullptr, &video, nullptr, 0, 0, 0, 0);
    receiver.Notify(&reader, pxmfnFRAME, nullptr, &video, nullptr, 0, 0, 0, 0);
  });
  worker.join();
  Pump();
  using TGot = std::vector<std::tuple<TObject*, TPXMediaFoundationReader*, int>>;
  EXPECT_EQ(got, (TGot{{view, &reader, pxmfnENDOFSTREAM}, {view, &reader, pxmfnFRAME}}));
  // The type is wParam's low byte; a message without a reader fires nothing.
  got.clear();
  // 0x301 & 0xFF is 1, which must arrive as pxmfnENDOFSTREAM; the upper byte, 3, is ignored.
  PostMessage(view->Handle(), PXMSG_MF_NOTIFY, 0x301, reinterpret_cast<LPARAM>(&reader));
  PostMessage(view->Handle(), PXMSG_MF_NOTIFY, pxmfnFRAME, 0);
  Pump();
  // A single entry settles both posts: the first was masked and delivered, the second, with a zero
  // LParam, was dropped.
  EXPECT_EQ(got, (TGot{{view, &reader, pxmfnENDOFSTREAM}}));
}

}  // namespace
