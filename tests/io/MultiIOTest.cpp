// The multi-image I/O component: acquired pictures stored in its container, the attached
// thumbnail view going away, the acquisition objects and their abort flags, and the scanner
// parameters' teardown log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/pxxBitmaps.h"
#include "io/pxioparams.h"
#include "io/pxmio.h"
#include "io/pxmultibitmap.h"
#include "mview/pxacquire.h"
#include "mview/pxmview.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/WinUser.h"
#include "tests/common/TestSupport.h"
#include "tests/io/MultiIOFixture.h"

namespace {

// Feeds pictures to the multi-image component through AcquireImageSink and checks what lands in
// its container, which belongs either to an attached thumbnail view or to the component itself.
// Each sink call stores at the acquisition index and moves it on, unless a handler claims the
// picture, so the order of calls decides the expected indices. The later tests check that abort
// flags reach the linked acquisition objects and that the scanner parameters' destructor logs its
// teardown. The log name is global state, so that test restores it.
class MultiIOTest : public MultiIOFixture {};

TEST_F(MultiIOTest, AcquiredPicturesBecomeImagesAtTheAcquisitionIndex) {
  TPixoranMIO mio(nullptr);
  std::vector<int32_t> after;
  mio.SetOnAfterAcquireBitmap(TPXAfterAcquireBitmapEvent([&](TObject*, int32_t Index) { after.push_back(Index); }));
  auto a = Picture(8, 6, 10), b = Picture(4, 4, 200);
  TIOParams* params = nullptr;
  // The sink takes the pointer by reference: it is null before the call and afterwards gives the
  // parameters of the picture just delivered, so each DpiX check must directly follow its own
  // call.
  mio.AcquireImageSink(a.get(), params, 300, 300);
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->DpiX, 300);
  const int32_t defaultDpi = TIOParams().DpiX;
  mio.AcquireImageSink(b.get(), params, 0, 0);  // 0 x 0 keeps the default
  EXPECT_EQ(params->DpiX, defaultDpi);
  // Two images are stored by now, so 99 is cut back to index 2; the index then moves on to 3, as
  // checked below.
  mio.SetAcquisitionIndex(99);  // beyond the count: appended
  mio.AcquireImageSink(a.get(), params, 0, 0);
  EXPECT_EQ(after, (std::vector<int32_t>{0, 1, 2}));
  ASSERT_EQ(mio.GetMultiBitmap()->GetCount(), 3);
  EXPECT_EQ(mio.GetParamsCount(), 3);
  EXPECT_EQ(mio.GetBitmap(0)->Width(), 8);
  EXPECT_EQ(mio.GetBitmap(1)->Width(), 4);
  EXPECT_EQ(mio.GetBitmap(2)->Width(), 8);
  EXPECT_EQ(mio.GetMultiBitmap()->GetImageInfo(1)->DelayTime, 100.0);
  EXPECT_EQ(mio.AcquisitionIndex(), 3);

  // A handler may take the picture; AutoAdjustDPI stores a copy with square pixels.
  mio.SetOnAcquireBitmap(TPXAcquireBitmapEvent([](TObject*, TPXBitmap*, int32_t, int32_t, bool& Handled) { Handled = true; }));
  // Handled set to true keeps the picture out of the container, so the count stays at 3. The
  // handler must be cleared before the next part, or that picture would be swallowed too.
  mio.AcquireImageSink(a.get(), params, 0, 0);
  EXPECT_EQ(mio.GetMultiBitmap()->GetCount(), 3);
  mio.SetOnAcquireBitmap({});
  mio.SetAutoAdjustDPI(true);
  mio.SetAcquisitionIndex(0);
  auto wide = Picture(10, 10, 50);
  // At 200 x 100 dpi, 10 x 10 pixels cover 0.05 by 0.1 inch, so square pixels need a height twice
  // the width. Index 0 puts the result in front of the three earlier images.
  mio.AcquireImageSink(wide.get(), params, 200, 100);
  EXPECT_EQ(mio.GetMultiBitmap()->GetCount(), 4);
  TPXBitmap* stored = mio.GetBitmap(0);
  EXPECT_NE(stored->Width(), stored->Height());  // one side rescaled to the other's resolution
  EXPECT_EQ(wide->Width(), 10);                  // the delivered picture is untouched
}

TEST_F(MultiIOTest, AViewGoingAwayLeavesNoContainerAndNilGivesAnOwnEmptyOne) {
  TPixoranMIO mio(nullptr);
  auto picture = Picture(6, 4, 10);
  TIOParams* params = nullptr;
  {
    // The view lives only in this block while the component outlives it, so the checks after the
    // block see what the component does once its container has gone with the view.
    TPixoranMView view(nullptr);
    mio.SetAttachedMView(&view);
    mio.AcquireImageSink(picture.get(), params, 0, 0);
    EXPECT_EQ(view.GetImageCount(), 1);
  }
  EXPECT_EQ(mio.AttachedMView(), nullptr);
  EXPECT_EQ(mio.GetMultiBitmap(), nullptr);
  EXPECT_EQ(mio.GetParamsCount(), 0);
  EXPECT_EQ(mio.GetParams(0), nullptr);
  EXPECT_FALSE(mio.DoPreviews(-1, ppJPEG));
  // The view is already null here, yet the explicit call matters: it is what gives the component a
  // container of its own, and pictures can be acquired again.
  mio.SetAttachedMView(nullptr);
  ASSERT_NE(mio.GetMultiBitmap(), nullptr);
  EXPECT_EQ(mio.GetMultiBitmap()->GetCount(), 0);
  mio.AcquireImageSink(picture.get(), params, 0, 0);
  EXPECT_EQ(mio.GetParamsCount(), 1);
}

TEST_F(MultiIOTest, AcquisitionObjectsAbortFlagsAndWia) {
  TPixoranMIO mio(nullptr);
  auto* front = dynamic_cast<TPXAcquireParams*>(mio.AcquireParams());
  auto* twain = dynamic_cast<TPXTwainParams*>(mio.TwainParams());
  auto* dcim = dynamic_cast<TPXDcimAcquire*>(mio.DcimAcquire());
  ASSERT_TRUE(front && twain && dcim);
  EXPECT_EQ(front->TwainParams, twain);
  EXPECT_EQ(front->DcimAcquire, dcim);
  EXPECT_TRUE(twain->OwnerKind1 && twain->OwnerKind2 && twain->OwnerKind3);
  TPixoranIO io(nullptr);
  auto* single = dynamic_cast<TPXTwainParams*>(io.TwainParams());
  ASSERT_NE(single, nullptr);
  EXPECT_FALSE(single->OwnerKind1 || single->OwnerKind2 || single->OwnerKind3);
  EXPECT_EQ(single->Gamma, 2.2);
  EXPECT_EQ(single->Identity[3], "n/a");

  mio.SetAborting(true);
  EXPECT_TRUE(front->Aborting && dcim->Aborting);
  std::vector<int32_t> progress;
  mio.SetOnProgress(TPXProgressEvent([&](TObject*, int32_t per) { progress.push_back(per); }));
  ASSERT_NE(mio.GetWia(), nullptr);
  EXPECT_EQ(mio.GetWia(), mio.GetWia());
  // While aborting, WiaProgress returns false but still fires the progress event, which is why 40
  // appears in the list beside 70.
  EXPECT_FALSE(mio.WiaProgress(40));
  mio.SetAborting(false);
  EXPECT_FALSE(front->Aborting || dcim->Aborting);
  EXPECT_TRUE(mio.WiaProgress(70));
  EXPECT_EQ(progress, (std::vector<int32_t>{40, 70}));
}

TEST_F(MultiIOTest, ScannerTeardownLogsOnlyWhatItTearsDown) {
  TestTempDir dir;
  const std::string log = dir.File("scan.log");
  TwainLogFileName() = log;
  // Runs even when an assertion leaves the test early. Being declared after the temporary
  // directory, it is destroyed first, so the log is closed before the directory goes.
  struct TReset {
    ~TReset() {
      CloseTwainLog();
      TwainLogFileName().clear();
    }
  } reset;
  // Closes the log before reading, so that buffered text is in the file. It opens the path held in
  // the local string, and so still reads the old file after the global name is cleared.
  auto read = [&] {
    CloseTwainLog();
    std::ifstream f(log);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  // Nothing loaded, no proxy window: nothing written.
  { TPXTwainParams idle(nullptr, false); }
  EXPECT_EQ(read(), "");
  // A loaded source manager and a proxy window are torn down, and each step logged.
  auto proxyControl = std::make_unique<TPanel>(nullptr);
  proxyControl->SetParent(form_.get());
  HWND proxy = proxyControl->Handle();
  {
    TPXTwainParams used(nullptr, false);
    // No scanner is involved: the two fields are set by hand, and the destructor at the end of the
    // block acts on them.
    used.Persistent.Loaded = 1;
    used.Persistent.ProxyWindow = proxy;
  }
  EXPECT_FALSE(IsWindow(proxy));
  const std::string text = read();
  for (const char* line : {" : DestroyProxyWindow\n", " : DestroyProxyWindow : destroyed\n",
                           " : PXTW_UnloadSourceManager\n", " : PXTW_UnloadSourceManager : Unload OK\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  // Without a name the log touches no file.
  TwainLogFileName().clear();
  TwainLog("ignored");
  EXPECT_EQ(read().find("ignored"), std::string::npos);
}

}  // namespace
