// The multi-image I/O component's parameters dialog for one picture or all of them and the save
// dialog attached to it, driven through their forms: the options written by OK and Apply, the
// picture lent and given back, the current picture of a thumbnail view, and the save dialog
// listing multi-page types and editing every image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "dialogs/iopreviews.h"
#include "dialogs/pxopensavedlg.h"
#include "io/pxioparams.h"
#include "io/pxmio.h"
#include "io/pxmultibitmap.h"
#include "mview/pxmview.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/StdCtrls.h"
#include "tests/common/TestSupport.h"
#include "tests/io/MultiIOFixture.h"

namespace {

class MultiIOTest : public MultiIOFixture {
 protected:
  void SetUp() override {
    MultiIOFixture::SetUp();
    RegisterIOPreviewsClasses();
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

}  // namespace
