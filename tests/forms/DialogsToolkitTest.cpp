// The toolkit's own dialogs and the desktop clipboard, offscreen: scripted answers are played
// into the real windows (file dialog with a pane of ours, its prompts, colour and font dialogs,
// message boxes), and clipboard data goes through QClipboard.
#include <gtest/gtest.h>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "platform/gdi/Clipbrd.h"
#include "tests/common/TestSupport.h"
#include "tests/forms/DialogTestSupport.h"

namespace {

class DialogToolkitTest : public ScriptedDialogTest {
 protected:
  DialogToolkitTest() : ScriptedDialogTest(true) {}
  static void SetUpTestSuite() {
    if (!FormsStarted()) FormsStartup();
  }
};

}  // namespace

TEST_F(DialogToolkitTest, FileDialogWithPane) {
  Touch("a.png");
  Touch("b.jpg");
  TOpenDialog d(nullptr);
  d.SetTitle("Open picture");
  d.SetFilter("PNG pictures (*.png)|*.png|JPEG|*.jpg;*.jpeg");
  d.SetInitialDir(dir.Path());
  d.SetOptions(d.Options() + ofFileMustExist);
  d.SetPaneRightWidth(150);
  auto panel = std::make_unique<TCustomControl>(nullptr);
  panel->SetHint("Zoom");
  panel->SetShowHint(true);
  int typeChanges = 0;
  d.SetOnTypeChange(TNotifyEvent([&](TObject*) { ++typeChanges; }));
  d.SetOnShow(TNotifyEvent([&](TObject*) {
    ASSERT_NE(d.PaneRight(), nullptr);
    EXPECT_EQ(d.PaneBottom(), nullptr);
    panel->SetParent(d.PaneRight());
    panel->SetAlign(alClient);
  }));
  TDialogAnswer pick = TDialogAnswer::ChooseFiles({"b.jpg"}, 2);
  pick.WhileOpen = [&](TCommonDialog*) {
    EXPECT_TRUE(d.IsOpen());
    // The type box reads as the descriptions were given, with no patterns added to them.
    EXPECT_EQ(FileTypeTexts(), (std::vector<std::string>{"PNG pictures (*.png)", "JPEG"}));
    EXPECT_EQ(IncludeTrailingPathDelimiter(d.CurrentFolder()), dir.Path());
    EXPECT_TRUE(panel->Showing());
    EXPECT_TRUE(NativeVisible(panel->Handle()));
    EXPECT_GE(panel->Width(), 150);
    EXPECT_GT(panel->Height(), 50);
    // Screen positions in the pane are where the pane shows: right of the standard controls
    // inside the dialog, found there by the mouse, and a hint appears under the cursor.
    const TPoint at = panel->ClientToScreen(TPoint(5, 5));
    const TRect box = d.WindowBounds();
    EXPECT_TRUE(box.Contains(at)) << at.X << "," << at.Y;
    EXPECT_GT(at.X - box.Left, box.Width() / 2);
    EXPECT_EQ(FindVCLWindow(at), panel.get());
    Application()->ActivateHint(at);
    THintWindow* hint = Application()->HintWindow();
    ASSERT_TRUE(hint && hint->HandleAllocated() && IsWindowVisible(hint->Handle()));
    EXPECT_EQ(hint->Caption(), "Zoom");
    TRect r;
    GetWindowRect(hint->Handle(), &r);
    EXPECT_EQ(r.TopLeft(), TPoint(at.X, at.Y + 20));
    Application()->CancelHint();
  };
  TDialogScript::Push(pick);
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(d.FileName(), dir.File("b.jpg"));
  EXPECT_EQ(d.FilterIndex(), 2);
  EXPECT_EQ(typeChanges, 1);
  EXPECT_EQ(panel->Parent(), nullptr) << "given back";
  EXPECT_EQ(d.PaneRight(), nullptr);
  EXPECT_EQ(TDialogScript::Shown().at(0).Title, "Open picture");

  // Cancelling leaves everything as it was.
  TDialogScript::Push(TDialogAnswer::Cancelled());
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(d.FileName(), dir.File("b.jpg"));
  EXPECT_EQ(d.FilterIndex(), 2);
}

// The type box shows descriptions only, so two entries may read the same: each is still taken
// by its place, going in and coming back.
TEST_F(DialogToolkitTest, FileTypeEntriesThatReadAlikeKeepTheirPlaces) {
  Touch("a.png");
  Touch("b.jpg");
  TOpenDialog d(nullptr);
  d.SetFilter("Pictures|*.png|Pictures|*.jpg");
  d.SetInitialDir(dir.Path());
  d.SetFilterIndex(2);
  int32_t shown = 0;
  TDialogAnswer pick = TDialogAnswer::ChooseFiles({"b.jpg"});
  bool pngListed = true, jpgListed = false;
  pick.WhileOpen = [&](TCommonDialog*) {
    shown = d.FilterIndex();
    // The list follows the entry's own patterns (once the folder is listed, a.png stays out).
    jpgListed = FileListed("b.jpg");
    pngListed = SimulateFileListClick("a.png");
  };
  TDialogScript::Push(pick);
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(jpgListed);
  EXPECT_FALSE(pngListed);
  EXPECT_EQ(d.FilterIndex(), 2);
  TDialogScript::Push(TDialogAnswer::ChooseFiles({"a.png"}, 1));
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(d.FilterIndex(), 1);
  TDialogScript::Push(TDialogAnswer::ChooseFiles({"b.jpg"}, 2));
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(d.FilterIndex(), 2);
}

// A click elsewhere in the dialog while the name box's completion list shows does what it does
// otherwise (here Cancel ends the dialog) and closes the list: on this desktop the list took the
// first click for itself.
TEST_F(DialogToolkitTest, AClickWhileTheNameCompletionShowsIsNotLost) {
  Touch("apple.png");
  Touch("apricot.png");
  TOpenDialog d(nullptr);
  d.SetInitialDir(dir.Path());
  bool listShown = false, clicked = false;
  TDialogAnswer pick = TDialogAnswer::ChooseFiles({"apple.png"});
  pick.WhileOpen = [&](TCommonDialog*) {
    // The names complete from the folder's listing, which the toolkit makes on a thread of its own.
    ASSERT_TRUE(FileListed("apricot.png"));
    SimulateFileNameTyping("ap");
    for (int i = 0; i < 500 && !listShown; ++i) {
      Application()->ProcessMessages();
      listShown = FileNameCompletionShown();
      if (!listShown) Sleep(10);
    }
    clicked = SimulateFileDialogButtonClick("Cancel");
    Application()->ProcessMessages();
  };
  TDialogScript::Push(pick);
  EXPECT_FALSE(d.Execute());
  EXPECT_TRUE(listShown);
  EXPECT_TRUE(clicked);
}

// Alt with a label's marked letter puts the focus in its box, as on the classic desktop: the
// name, the type and the folder box, in the open and the save dialog.
TEST_F(DialogToolkitTest, EachBoxIsReachedWithAltAndItsLabelsLetter) {
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "open");
    std::unique_ptr<TOpenDialog> d =
        save ? std::make_unique<TSaveDialog>(nullptr) : std::make_unique<TOpenDialog>(nullptr);
    d->SetInitialDir(dir.Path());
    d->SetFilter("Pictures|*.png|Everything|*");
    std::string reached;
    TDialogAnswer cancel = TDialogAnswer::Cancelled();
    cancel.WhileOpen = [&](TCommonDialog*) {
      for (const char letter : {'t', 'i', 'n', 't'}) {
        const bool taken = SimulateFileDialogAltKey(letter);
        Application()->ProcessMessages();
        reached += std::string(1, letter) + (taken ? ":" : "!:") + FileDialogFocus() + " ";
      }
    };
    TDialogScript::Push(cancel);
    EXPECT_FALSE(d->Execute());
    EXPECT_EQ(reached, "t:type i:folder n:name t:type ");
  }
}

TEST_F(DialogToolkitTest, SavePromptsThroughRealMessageBoxes) {
  Touch("exists.txt");
  TSaveDialog d(nullptr);
  d.SetInitialDir(dir.Path());
  d.SetDefaultExt("txt");
  d.SetOptions(d.Options() + ofOverwritePrompt);
  TDialogScript::Push(TDialogAnswer::ChooseFiles({"exists"}));  // DefaultExt makes it exists.txt
  TDialogScript::Push(TDialogAnswer::PressButton(IDNO));
  TDialogScript::Push(TDialogAnswer::ChooseFiles({"new"}));
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(d.FileName(), dir.File("new.txt"));
  const auto shown = TDialogScript::Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Text, "exists.txt already exists.\nDo you want to replace it?");
}

TEST_F(DialogToolkitTest, ColorAndFontDialogs) {
  TColorDialog c(nullptr);
  c.SetColor(clBlue);
  TDialogScript::Push(TDialogAnswer::ChooseColor(RGB(10, 20, 30), {clRed}));
  ASSERT_TRUE(c.Execute());
  EXPECT_EQ(c.Color(), RGB(10, 20, 30));
  EXPECT_EQ(c.CustomColors()->Values("ColorA"), "0000FF");
  EXPECT_EQ(c.CustomColors()->Values("ColorB"), "FFFFFF");
  TDialogScript::Push(TDialogAnswer::Cancelled());
  EXPECT_FALSE(c.Execute());
  EXPECT_EQ(c.Color(), RGB(10, 20, 30));

  TFontDialog f(nullptr);
  f.Font()->SetColor(clGreen);
  TDialogScript::Push(TDialogAnswer::ChooseFont("DejaVu Sans", 14, {fsBold}));
  ASSERT_TRUE(f.Execute());
  EXPECT_EQ(f.Font()->Name(), "DejaVu Sans");
  EXPECT_EQ(f.Font()->Size(), 14);
  EXPECT_EQ(f.Font()->Style(), TFontStyles{fsBold});
  EXPECT_EQ(f.Font()->Color(), clGreen);
}

TEST_F(DialogToolkitTest, MessageBoxesAndMissingAnswers) {
  TDialogScript::Push(TDialogAnswer::Accepted());
  EXPECT_EQ(MessageBox(nullptr, "Save changes?", "Quillane", MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION), IDNO);
  TDialogScript::Push(TDialogAnswer::Cancelled());
  EXPECT_EQ(MessageBox(nullptr, "Save changes?", "Quillane", MB_YESNOCANCEL), IDCANCEL);
  TDialogScript::Push(TDialogAnswer::PressButton(IDRETRY));
  EXPECT_EQ(MessageBox(nullptr, "Disk full", "Error", MB_ABORTRETRYIGNORE | MB_ICONERROR), IDRETRY);
  TDialogScript::Push(TDialogAnswer::Cancelled());
  EXPECT_EQ(MessageBox(nullptr, "Done", "Info", MB_OK), IDOK);
  // A dialog with no answer left ends at once with an error instead of waiting.
  EXPECT_THROW(MessageBox(nullptr, "Nobody answers", "Quillane", MB_OK), EDialogScriptError);
  TOpenDialog d(nullptr);
  EXPECT_THROW(d.Execute(), EDialogScriptError);
  EXPECT_FALSE(d.IsOpen());
}

TEST_F(DialogToolkitTest, DesktopClipboardRoundTrip) {
  Clipboard()->SetAsText("Gr\u00FC\u00DFe\r\n\u65E5\u672C");
  EXPECT_EQ(ClipboardMimeBytes("text/plain"), "Gr\u00FC\u00DFe\n\u65E5\u672C");
  EXPECT_EQ(Clipboard()->AsText(), "Gr\u00FC\u00DFe\r\n\u65E5\u672C");

  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      auto* p = static_cast<uint8_t*>(b.ScanLine(y)) + 3 * x;
      p[0] = static_cast<uint8_t>(x * 80);
      p[1] = static_cast<uint8_t>(y * 100);
      p[2] = 7;
    }
  const UINT raw = RegisterClipboardFormat("PIXORAN RAW FORMAT");
  Clipboard()->Open();
  Clipboard()->Assign(&b);
  HGLOBAL h = GlobalAlloc(GHND, 3);
  std::memcpy(GlobalLock(h), "raw", 3);
  GlobalUnlock(h);
  Clipboard()->SetAsHandle(raw, h);
  Clipboard()->Close();
  EXPECT_TRUE(Clipboard()->HasFormat(CF_DIB));
  EXPECT_TRUE(Clipboard()->HasFormat(raw));
  EXPECT_FALSE(Clipboard()->HasFormat(CF_UNICODETEXT));
  TBitmap back;
  back.Assign(Clipboard());
  ASSERT_EQ(back.Width(), 3);
  EXPECT_EQ(std::memcmp(back.ScanLine(1), b.ScanLine(1), 9), 0);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(GlobalSize(GetClipboardData(raw)), 3u);
  CloseClipboard();
}

TEST_F(DialogToolkitTest, FileDialogSideBarAndDetailView) {
  Touch("a.png");
  for (bool side : {true, false}) {
    for (bool details : {false, true}) {
      TSaveDialog d(nullptr);
      d.SetInitialDir(dir.Path());
      d.SetShowSideBar(side);
      d.SetDetailView(details);
      bool sideShown = !side, detailsShown = !details;
      TDialogAnswer cancel = TDialogAnswer::Cancelled();
      cancel.WhileOpen = [&](TCommonDialog*) {
        sideShown = d.SideBarShown();
        detailsShown = d.DetailsShown();
      };
      TDialogScript::Push(cancel);
      EXPECT_FALSE(d.Execute());
      EXPECT_EQ(sideShown, side) << side << details;
      EXPECT_EQ(detailsShown, details) << side << details;
      EXPECT_FALSE(d.SideBarShown());  // closed
    }
  }
}
