// The I/O component's open prompt under scripted answers: the library's open dialog gets the
// arguments and hands back the frame picked, the platform's dialog (FUseStandardOpenDialog) gets
// the registry's filter.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/pxsettings.h"
#include "dialogs/pxopensavedlg.h"
#include "io/pixoranio.h"
#include "io/pxioparams.h"
#include "tests/forms/DialogTestSupport.h"

namespace {

// Checks which dialog the I/O component opens for a prompt, what it is given and what comes back,
// without a user. A test pushes a scripted answer before it calls ExecuteOpenDialog; the answer's
// WhileOpen callback inspects the dialog as it shows, and the returned name, the page index and
// the list of dialogs shown are checked afterwards. FUseStandardOpenDialog decides between the
// library's dialog and the platform's, and TearDown puts it back to 0 because the settings object
// is shared with later tests.
class OpenPrompt : public ScriptedDialogTest {
 protected:
  void TearDown() override {
    GlobalSettingsInstance()->FUseStandardOpenDialog = 0;
    ScriptedDialogTest::TearDown();
  }
};

TEST_F(OpenPrompt, LibraryDialogGetsTheArgumentsAndSetsThePage) {
  Touch("a.png");
  TPixoranIO io(nullptr);
  io.SetAutoAdjustDPI(true);
  // Page 3 is set so that the 0 read after the pick must come from the dialog; an index left alone
  // would still be 3.
  io.Params()->SetImageIndex(3);
  TDialogAnswer pick = TDialogAnswer::ChooseFiles({"a.png"});
  pick.WhileOpen = [&](TCommonDialog* d) {
    auto* o = dynamic_cast<TOpenPixoranDialog*>(d);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->AlwaysAnimate());
    EXPECT_TRUE(o->ShowAllFrames());
    EXPECT_FALSE(o->AutoSetFilter());
    EXPECT_EQ(o->Filter(), "Pictures|*.png;*.jpg");
    EXPECT_EQ(o->AutoSetFilterFileType(), pxftJPEG);
    EXPECT_EQ(o->FilterDefault(), pxftPNG);
    EXPECT_EQ(o->ExtraFilter(), "Extra|*.xyz");
    EXPECT_EQ(o->ShowFormats(), pxsfImagesOnly);
    EXPECT_TRUE(o->AutoAdjustDPI());
    EXPECT_FALSE(o->FilteredAdjustDPI());
    EXPECT_TRUE(o->Options().Contains(ofEnableSizing));
  };
  TDialogScript::Push(pick);
  const std::string chosen = io.ExecuteOpenDialog(dir.Path(), "", true, 1, "Extra|*.xyz", "Pick one",
                                                  "Pictures|*.png;*.jpg", pxftPNG, pxftJPEG, pxsfImagesOnly);
  EXPECT_EQ(chosen, dir.File("a.png"));
  ASSERT_EQ(TDialogScript::Shown().size(), 1u);
  EXPECT_EQ(TDialogScript::Shown()[0].Title, "Pick one");
  EXPECT_EQ(io.Params()->ImageIndex, 0);  // the frame picked in the preview
  EXPECT_EQ(io.Params()->TIFF_ImageIndex, 0);

  // Cancelled: "" and the page kept. A default type the filter lists picks its entry; one it
  // does not list leaves the first entry.
  io.Params()->SetImageIndex(3);
  // Both rounds pass entry 2 with a filter of two entries. BMP is listed second, so 2 shows; GIF
  // is in neither pattern list, so 1 shows although the caller asked for 2.
  for (const auto& [type, entry] : {std::pair<TPXFileType, int32_t>{pxftBMP, 2}, {pxftGIF, 1}}) {
    int32_t shown = -1;
    TDialogAnswer cancel = TDialogAnswer::Cancelled();
    cancel.WhileOpen = [&](TCommonDialog* d) { shown = dynamic_cast<TOpenDialog*>(d)->FilterIndex(); };
    TDialogScript::Push(cancel);
    EXPECT_EQ(io.ExecuteOpenDialog(dir.Path(), "", false, 2, "", "", "Pictures|*.png;*.jpg|Bitmaps|*.bmp", type, -1,
                                   pxsfImagesAndVideos),
              "");
    EXPECT_EQ(shown, entry) << type;
  }
  EXPECT_EQ(io.Params()->ImageIndex, 3);
}

TEST_F(OpenPrompt, StandardDialogGetsTheRegistryFilter) {
  Touch("b.png");
  GlobalSettingsInstance()->FUseStandardOpenDialog = 1;
  TPixoranIO io(nullptr);
  TDialogAnswer pick = TDialogAnswer::ChooseFiles({"b.png"});
  pick.WhileOpen = [&](TCommonDialog* d) {
    EXPECT_EQ(dynamic_cast<TOpenPixoranDialog*>(d), nullptr);
    auto* o = dynamic_cast<TOpenDialog*>(d);
    ASSERT_NE(o, nullptr);
    // The caller's filter is empty here, so the expected text is built from the same registry
    // call, with pxftPNG as its file type and the extra entry. The caller's entry 2 is kept.
    EXPECT_EQ(o->Filter(), BuildDialogFilter(false, pxsfImagesOnly, pxftPNG, "Extra|*.xyz", false));
    EXPECT_EQ(o->FilterIndex(), 2);
  };
  TDialogScript::Push(pick);
  EXPECT_EQ(io.ExecuteOpenDialog(dir.Path(), "", false, 2, "Extra|*.xyz", "", "", -1, pxftPNG, pxsfImagesOnly),
            dir.File("b.png"));
  ASSERT_EQ(TDialogScript::Shown().size(), 1u);
  EXPECT_EQ(TDialogScript::Shown()[0].Kind, "TOpenDialog");
}

}  // namespace
