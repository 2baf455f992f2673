// The multi-image I/O component: acquired pictures stored in its container, the parameters
// dialog for one picture or all of them (driven through its form), the acquisition objects and
// their abort flags, and the scanner parameters' teardown log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/pxxBitmaps.h"
#include "io/iopreviews.h"
#include "io/pxmio.h"
#include "io/pxopensavedlg.h"
#include "io/pxxBitmaps_multi.h"
#include "io/pxxBitmaps_params.h"
#include "mview/pxacquire.h"
#include "mview/pxmview.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/WinUser.h"
#include "platform/forms/Dialogs.h"
#include "tests/common/LibraryUnits.h"
#include "tests/common/TestSupport.h"
#include "tests/view/ViewTestSupport.h"

namespace {

class MultiIOTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    RegisterLibraryUnits();
    RegisterIOPreviewsClasses();
  }
  static std::unique_ptr<TPXBitmap> Picture(int32_t W, int32_t H, double Value) {
    auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
    b->Fill(Value);
    return b;
  }
  // Answers the next parameters dialog: types Quality into the JPEG page, then presses Button
  // (after Apply first when Apply is set).
  static void Answer(TPixoranMIO& Mio, TModalResult Button, const char* Quality, bool Apply = false) {
    Mio.SetOnIOPreview([Button, Quality, Apply](TObject*, TObject* F) {
      auto* d = static_cast<TfIOPreviews*>(F);
      d->SetOnShow([d, Button, Quality, Apply](TObject*) {
        Application()->QueueCall([d, Button, Quality, Apply] {
          Pump();
          d->Edit16->SetFocus();
          d->Edit16->SelectAll();
          for (const char* c = Quality; *c; ++c) SimulateKey(true, static_cast<uint16_t>(*c), std::string(1, *c));
          Pump();
          if (Apply) d->btnApply->Click();
          (Button == mrOk ? d->btnOK : d->btnCancel)->Click();
        });
      });
    });
  }
};

TEST_F(MultiIOTest, AcquiredPicturesBecomeImagesAtTheAcquisitionIndex) {
  TPixoranMIO mio(nullptr);
  std::vector<int32_t> after;
  mio.SetOnAfterAcquireBitmap(TPXAfterAcquireBitmapEvent([&](TObject*, int32_t Index) { after.push_back(Index); }));
  auto a = Picture(8, 6, 10), b = Picture(4, 4, 200);
  TIOParams* params = nullptr;
  mio.AcquireImageSink(a.get(), params, 300, 300);
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->DpiX, 300);
  const int32_t defaultDpi = TIOParams().DpiX;
  mio.AcquireImageSink(b.get(), params, 0, 0);  // 0 x 0 keeps the default
  EXPECT_EQ(params->DpiX, defaultDpi);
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
  mio.AcquireImageSink(a.get(), params, 0, 0);
  EXPECT_EQ(mio.GetMultiBitmap()->GetCount(), 3);
  mio.SetOnAcquireBitmap({});
  mio.SetAutoAdjustDPI(true);
  mio.SetAcquisitionIndex(0);
  auto wide = Picture(10, 10, 50);
  mio.AcquireImageSink(wide.get(), params, 200, 100);
  EXPECT_EQ(mio.GetMultiBitmap()->GetCount(), 4);
  TPXBitmap* stored = mio.GetBitmap(0);
  EXPECT_NE(stored->Width(), stored->Height());  // one side rescaled to the other's resolution
  EXPECT_EQ(wide->Width(), 10);                  // the delivered picture is untouched
}

TEST_F(MultiIOTest, ParametersDialogForOnePictureOrAll) {
  TPixoranMIO mio(nullptr);
  // No pictures: nothing is shown.
  EXPECT_FALSE(mio.DoPreviews(-1, ppJPEG));
  // 16-bit samples whose low bytes a round trip through 24 bits would lose.
  auto deep = TPXBitmap::CreateAllocated(12, 8, pxRGB48);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const auto v = static_cast<uint16_t>(x * 4099 + y * 131 + 1);
      deep->SetPixel48(x, y, TRGB48{v, static_cast<uint16_t>(v ^ 0x3C3C), static_cast<uint16_t>(65535 - v)});
    }
  TIOParams* params = nullptr;
  for (int i = 0; i < 3; ++i) mio.AcquireImageSink(deep.get(), params, 0, 0);
  for (int i = 0; i < 3; ++i) mio.GetParams(i)->JPEG_Quality = 80;

  // All pictures: Cancel changes none, OK gives every picture picture 0's options.
  Answer(mio, mrCancel, "60");
  EXPECT_FALSE(mio.DoPreviews(-1, ppJPEG));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mio.GetParams(i)->JPEG_Quality, 80) << i;
  Answer(mio, mrOk, "60");
  EXPECT_TRUE(mio.DoPreviews(-1, ppJPEG));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mio.GetParams(i)->JPEG_Quality, 60) << i;
  // Apply then Cancel keeps what Apply wrote, for all of them (-7 stands for all too).
  mio.SetPreviewsParams(TIOPreviewsParams{ioppApplyButton});
  Answer(mio, mrCancel, "45", true);
  EXPECT_FALSE(mio.DoPreviews(-7, ppJPEG));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mio.GetParams(i)->JPEG_Quality, 45) << i;
  // One picture: only its own options change; the picture keeps its 48-bit pixels.
  Answer(mio, mrOk, "30");
  EXPECT_TRUE(mio.DoPreviews(2, ppJPEG));
  EXPECT_EQ(mio.GetParams(2)->JPEG_Quality, 30);
  EXPECT_EQ(mio.GetParams(0)->JPEG_Quality, 45);
  TPXBitmap* kept = mio.GetBitmap(2);
  EXPECT_EQ(kept->PixelFormat(), pxRGB48);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x) ASSERT_TRUE(kept->GetPixel48(x, y) == deep->GetPixel48(x, y)) << x << "," << y;
  mio.ReleaseBitmap(2, kept);

  // Without a thumbnail view there is no current picture (-9); a picture that does not exist
  // and a handler that takes over give False too.
  EXPECT_FALSE(mio.DoPreviews(-9, ppJPEG));
  EXPECT_FALSE(mio.DoPreviews(7, ppJPEG));
  bool shown = false;
  mio.SetOnIOPreview([&](TObject*, TObject*) { shown = true; });
  mio.SetOnDoPreviews([](TObject*, bool& Handled) { Handled = true; });
  EXPECT_FALSE(mio.DoPreviews(0, ppJPEG));
  EXPECT_FALSE(shown);
}

// A bitmap whose rows cannot be read once armed.
class UnreadableBitmap : public TPXBitmap {
 public:
  bool Armed = false;
  void* GetScanline(int32_t Row) override {
    if (Armed) throw EPXException("unreadable row");
    return TPXBitmap::GetScanline(Row);
  }
};

// A thumbnail view that lends Lent for every picture and counts what is lent and given back.
class LendingMView : public TPixoranMView {
 public:
  using TPixoranMView::TPixoranMView;
  TPXBitmap* Lent = nullptr;
  int Out = 0;
  TPXBitmap* MIOGetBitmap(int32_t) override {
    ++Out;
    return Lent;
  }
  void MIOReleaseBitmap(TPXBitmap* Bitmap) override {
    EXPECT_EQ(Bitmap, Lent);
    --Out;
  }
};

// The picture lent to the dialog is given back when the copy succeeds and when it raises.
TEST_F(MultiIOTest, ParametersDialogGivesThePictureBackAlsoWhenTheCopyFails) {
  LendingMView view(nullptr);
  TPixoranMIO& mio = *view.MIO();
  auto picture = Picture(6, 4, 10);
  TIOParams* params = nullptr;
  mio.AcquireImageSink(picture.get(), params, 0, 0);
  UnreadableBitmap lent;
  lent.Allocate(6, 4, pxRGB48);
  view.Lent = &lent;
  Answer(mio, mrOk, "40");
  EXPECT_TRUE(mio.DoPreviews(0, ppJPEG));
  EXPECT_EQ(view.Out, 0);
  lent.Armed = true;
  EXPECT_THROW(mio.DoPreviews(0, ppJPEG), EPXException);
  EXPECT_EQ(view.Out, 0);
  lent.Armed = false;
}

TEST_F(MultiIOTest, CurrentImageOfAThumbnailViewIsTheDisplayedOneInSingleMode) {
  TPixoranMView view(nullptr);
  TPixoranMIO& mio = *view.MIO();
  // No images, or none current: nothing to edit.
  EXPECT_FALSE(mio.DoPreviews(-9, ppJPEG));
  auto picture = Picture(12, 8, 90);
  TIOParams* params = nullptr;
  for (int i = 0; i < 3; ++i) mio.AcquireImageSink(picture.get(), params, 0, 0);
  for (int i = 0; i < 3; ++i) mio.GetParams(i)->JPEG_Quality = 80;
  view.SetSelectedImage(1);
  const struct {
    TPXMDisplayMode Mode;
    int32_t Edited;
  } cases[] = {{mdSingle, 2}, {mdGrid, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Edited);
    view.SetDisplayMode(c.Mode);
    view.SetCurrentFrame(2);  // shown in single mode; the selection stays
    for (int i = 0; i < 3; ++i) mio.GetParams(i)->JPEG_Quality = 80;
    Answer(mio, mrOk, "30");
    EXPECT_TRUE(mio.DoPreviews(-9, ppJPEG));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mio.GetParams(i)->JPEG_Quality, i == c.Edited ? 30 : 80) << i;
  }
}

TEST_F(MultiIOTest, AViewGoingAwayLeavesNoContainerAndNilGivesAnOwnEmptyOne) {
  TPixoranMIO mio(nullptr);
  auto picture = Picture(6, 4, 10);
  TIOParams* params = nullptr;
  {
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
  mio.SetAttachedMView(nullptr);
  ASSERT_NE(mio.GetMultiBitmap(), nullptr);
  EXPECT_EQ(mio.GetMultiBitmap()->GetCount(), 0);
  mio.AcquireImageSink(picture.get(), params, 0, 0);
  EXPECT_EQ(mio.GetParamsCount(), 1);
}

TEST_F(MultiIOTest, SaveDialogOnMultiImageTargetsListsMultiPageTypesAndEditsEveryImage) {
  TDialogScript::Start(false);
  struct TStop {
    ~TStop() { TDialogScript::Stop(); }
  } stop;
  TestTempDir dir;
  auto deep = TPXBitmap::CreateAllocated(12, 8, px24RGB);
  for (bool thumbnails : {false, true}) {
    SCOPED_TRACE(thumbnails);
    TPixoranMIO own(nullptr);
    TPixoranMView view(nullptr);
    TPixoranMIO& mio = thumbnails ? *view.MIO() : own;
    TComponent* target = thumbnails ? static_cast<TComponent*>(&view) : &own;
    TSavePixoranDialog d(nullptr);
    d.SetInitialDir(dir.Path());
    d.SetAttachedPixoranIO(target);
    ASSERT_EQ(d.AttachedPixoranIO(), target);
    // No images: nothing to save, and no dialog.
    const size_t shown = TDialogScript::Shown().size();
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(TDialogScript::Shown().size(), shown);

    TIOParams* params = nullptr;
    for (int i = 0; i < 3; ++i) mio.AcquireImageSink(deep.get(), params, 0, 0);
    for (int i = 0; i < 3; ++i) mio.GetParams(i)->JPEG_Quality = 80 + i;
    // Advanced on a JPEG name edits every image; cancelling the save puts each one back.
    std::string filter;
    std::vector<int32_t> edited;
    auto advanced = [&](TCommonDialog* dlg) {
      auto* s = static_cast<TSavePixoranDialog*>(dlg);
      filter = s->Filter();
      s->SetFileNameText("x.jpg");
      Answer(mio, mrOk, "60");
      s->AdvancedClick();
      edited.clear();
      for (int i = 0; i < 3; ++i) edited.push_back(mio.GetParams(i)->JPEG_Quality);
    };
    TDialogAnswer cancel = TDialogAnswer::Cancelled();
    cancel.WhileOpen = advanced;
    TDialogScript::Push(cancel);
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(filter, BuildDialogFilter(true, d.ShowFormats(), -1, "", true));
    EXPECT_NE(filter.find("*.tif"), std::string::npos);
    EXPECT_EQ(filter.find("*.png"), std::string::npos);
    EXPECT_EQ(edited, (std::vector<int32_t>{60, 60, 60}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mio.GetParams(i)->JPEG_Quality, 80 + i) << i;
    // Confirmed: the edits stay.
    TDialogAnswer choose = TDialogAnswer::ChooseFiles({"x.jpg"});
    choose.WhileOpen = advanced;
    TDialogScript::Push(choose);
    EXPECT_TRUE(d.Execute());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mio.GetParams(i)->JPEG_Quality, 60) << i;
    d.SetAttachedPixoranIO(nullptr);  // ignored
    EXPECT_EQ(d.AttachedPixoranIO(), target);
  }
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
  struct TReset {
    ~TReset() {
      CloseTwainLog();
      TwainLogFileName().clear();
    }
  } reset;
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
