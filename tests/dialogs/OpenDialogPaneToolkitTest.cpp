// The open dialog's pane inside the toolkit's real file dialog (offscreen): its controls know
// where the toolkit shows them, their hints come under the cursor, a file chosen before the
// dialog shows is previewed, and the strip of a multi-frame file answers the keys and the play
// button as a user gives them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "core/pxsettings.h"
#include "dialogs/pxopensavedlg.h"
#include "io/pixoranio.h"
#include "io/pxioparams.h"
#include "io/pxmio.h"
#include "mview/pxmview.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ComCtrls_progress.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/StdCtrls.h"
#include "tests/common/TestSupport.h"
#include "tests/forms/DialogTestSupport.h"
#include "tests/forms/TestHost.h"
#include "vector/pxvect.h"

namespace {

class OpenDialogPaneToolkitTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    TDialogScript::Start(true);
  }
  void TearDown() override {
    Application()->CancelHint();
    EXPECT_EQ(TDialogScript::Pending(), 0u) << "answers left unused";
    TDialogScript::Stop();
    FormsTest::TearDown();
  }
  static bool HintShown() {
    THintWindow* w = Application()->HintWindow();
    return w && w->HandleAllocated() && IsWindowVisible(w->Handle());
  }
  // Runs the open dialog with its pane and calls Check while it shows.
  void WhileShowing(TOpenPixoranDialog& d, const std::function<void()>& Check) {
    d.SetInitialDir(dir.Path());
    bool ran = false;
    TDialogAnswer answer = TDialogAnswer::Cancelled();
    answer.WhileOpen = [&](TCommonDialog*) {
      ran = true;
      Check();
    };
    TDialogScript::Push(answer);
    EXPECT_FALSE(d.Execute());
    EXPECT_TRUE(ran);
  }
  // Pillow writes the frames: page i of Name is Widths[i] pixels wide and 20 high (1600 when
  // wider than 1000, to be slow to read).
  void WriteFrames(const std::string& Name, std::initializer_list<int> Widths) {
    std::string widths;
    for (int w : Widths) widths += (widths.empty() ? "" : ",") + std::to_string(w);
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import sys\nfrom PIL import Image\n"
                       "p = [Image.new('RGB', (int(w), 1600 if int(w) > 1000 else 20), (40 * i, 200, 0))\n"
                       "     for i, w in enumerate(sys.argv[2].split(','))]\n"
                       "kw = {'compression': 'tiff_deflate'} if sys.argv[1].endswith('.tif') else {}\n"
                       "p[0].save(sys.argv[1], save_all=True, append_images=p[1:], **kw)\n",
                       dir.File(Name), widths},
                      "/dev/null"),
              0);
  }
  // The thumbnails are read in the background as the strip is painted: paints until Done.
  static bool PaintUntil(TOpenPixoranDialog& d, const std::function<bool()>& Done) {
    for (int i = 0; i < 1000 && !Done(); ++i) {
      d.FramesView()->Invalidate();
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Done();
  }
  static std::string Caption(TOpenPixoranDialog& d, const char* Name) {
    return dynamic_cast<TLabel*>(d.FindComponent(Name))->Caption();
  }
  TestTempDir dir;
};

}  // namespace

// The pane's windows take the activation while the dialog shows and go with it; the window that
// was active before has it back afterwards, with its focused control, so that the keys reach it
// (no window manager need hand the focus back).
TEST_F(OpenDialogPaneToolkitTest, TheWindowActiveBeforeHasTheActivationAndItsFocusBack) {
  auto form = NewForm(300, 200);
  auto* edit = new TEdit(form.get());  // owned by the form
  edit->SetParent(form.get());
  edit->SetFocus();
  Pump();
  ASSERT_EQ(GetActiveWindow(), form->Handle());
  TOpenPixoranDialog d(nullptr);
  HWND during = nullptr;
  WhileShowing(d, [&] { during = GetActiveWindow(); });
  EXPECT_NE(during, form->Handle()) << "the pane took the activation";
  Pump();
  EXPECT_EQ(GetActiveWindow(), form->Handle());
  EXPECT_EQ(GetFocus(), edit->Handle());
}

TEST_F(OpenDialogPaneToolkitTest, PaneControlsAnswerTheScreenPositionsTheToolkitShows) {
  TOpenPixoranDialog d(nullptr);
  WhileShowing(d, [&] {
    TWinControl* host = d.PaneRight();
    ASSERT_NE(host, nullptr);
    const TPoint hostOrigin = ToolkitClientOrigin(host->Handle());
    // The pane lies right of the dialog's own controls, inside the dialog.
    const TRect box = d.WindowBounds();
    EXPECT_TRUE(box.Contains(hostOrigin)) << hostOrigin.X << "," << hostOrigin.Y;
    EXPECT_GT(hostOrigin.X - box.Left, box.Width() / 2);
    for (const char* name : {"PicturePanel", "PixoranView", "ZoomCombo", "PreviewButton", "PlayButton", "PicLabel1"}) {
      SCOPED_TRACE(name);
      auto* c = dynamic_cast<TControl*>(d.FindComponent(name));
      ASSERT_NE(c, nullptr);
      // Where the toolkit shows the client area: the control's own window, or its parent's for
      // a windowless control.
      const TPoint in(3, 4);
      auto* w = dynamic_cast<TWinControl*>(c);
      const TPoint origin = w ? ToolkitClientOrigin(w->Handle()) : ToolkitClientOrigin(c->Parent()->Handle());
      const TPoint offset = w ? TPoint() : c->BoundsRect().TopLeft();
      const TPoint screen = c->ClientToScreen(in);
      EXPECT_EQ(screen, TPoint(origin.X + offset.X + in.X, origin.Y + offset.Y + in.Y));
      EXPECT_EQ(c->ScreenToClient(screen), in);
    }
  });
}

TEST_F(OpenDialogPaneToolkitTest, PaneHintsShowUnderTheCursorAndHideOnLeave) {
  TOpenPixoranDialog d(nullptr);
  WhileShowing(d, [&] {
    auto* picture = dynamic_cast<TControl*>(d.FindComponent("PicturePanel"));
    ASSERT_NE(picture, nullptr);
    for (const auto& [name, text] : {std::pair{"ZoomCombo", "Zoom"}, std::pair{"PreviewButton", "Preview"},
                                     std::pair{"PlayButton", "Animate"}}) {
      SCOPED_TRACE(name);
      auto* c = dynamic_cast<TControl*>(d.FindComponent(name));
      ASSERT_NE(c, nullptr);
      const TPoint at = c->ClientToScreen(TPoint(c->Width() / 2, c->Height() / 2));
      EXPECT_EQ(FindDragTarget(at, true), c);
      MouseMove(c, c->Width() / 2, c->Height() / 2);
      AdvanceTime(Application()->HintPause());
      ASSERT_TRUE(HintShown());
      THintWindow* hint = Application()->HintWindow();
      EXPECT_EQ(hint->Caption(), text);
      TRect r;
      GetWindowRect(hint->Handle(), &r);
      EXPECT_EQ(r.TopLeft(), TPoint(at.X, at.Y + 20));
      // Onto the panel's empty strip right of the buttons: the hint goes.
      MouseMove(picture, 180, 15);
      EXPECT_FALSE(HintShown());
      AdvanceTime(Application()->HintHidePause());
      EXPECT_FALSE(HintShown());
    }
  });
}

TEST_F(OpenDialogPaneToolkitTest, AFileChosenBeforeTheDialogShowsIsPreviewed) {
  const std::string file = dir.File("red.png");
  {
    TPXBitmap red;
    red.Allocate(40, 30, px24RGB);
    red.Fill(static_cast<double>(RGB(255, 0, 0)));
    TPixoranIO::CreateForBitmap(&red)->SaveToFile(file, pxftPNG);
  }
  ASSERT_TRUE(FileExists(file));
  TOpenPixoranDialog d(nullptr);
  d.SetFileName(file);
  WhileShowing(d, [&] {
    TPixoranVect* view = d.PreviewView();
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(view->IsEmpty());
    EXPECT_EQ(view->GetPXBitmap()->Width(), 40);
  });
}

// The frame chosen in one file's strip is not the next file's: a picture picked after it opens
// as its first page, and a strip picked after it starts at its first frame, lines included.
TEST_F(OpenDialogPaneToolkitTest, AFrameChosenInOneFilesStripIsNotTheNextFilesPage) {
  WriteFrames("three.tif", {30, 40, 50});
  WriteFrames("four.tif", {60, 70, 80, 90});
  WriteFrames("one.tif", {35});
  const struct {
    const char* Next;
    const char* Line2;
  } cases[] = {{"one.tif", "35 x 20"}, {"four.tif", "60 x 20"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Next);
    TPixoranIO io(nullptr);
    std::string lines;
    int32_t frame = -1;
    TDialogAnswer answer = TDialogAnswer::Accepted();
    answer.WhileOpen = [&](TCommonDialog* dlg) {
      auto& d = *dynamic_cast<TOpenPixoranDialog*>(dlg);
      ChooseInFileList(&d, "three.tif");
      ASSERT_TRUE(PaintUntil(d, [&] { return !Caption(d, "PicLabel2").empty(); }));
      d.FramesView()->SetFocus();
      Press(VK_RIGHT);
      Press(VK_RIGHT);
      ASSERT_EQ(d.SelectedFrame(), 2);
      ChooseInFileList(&d, c.Next);
      ASSERT_TRUE(PaintUntil(d, [&] { return !Caption(d, "PicLabel2").empty(); }));
      if (d.FramesView()->Visible()) d.FramesView()->Repaint();  // all thumbnails shown again
      PaintUntil(d, [&] { return d.FramesView()->RunningLoaders() == 0; });
      lines = Caption(d, "PicLabel2");
      frame = d.SelectedFrame();
    };
    TDialogScript::Push(answer);
    EXPECT_EQ(io.ExecuteOpenDialog(dir.Path(), "", true, 0, "", "", "", -1, -1, pxsfImagesAndVideos),
              dir.File(c.Next));
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(lines.rfind(c.Line2, 0), 0u) << lines;
    EXPECT_EQ(io.Params()->ImageIndex, 0);
  }
}

TEST_F(OpenDialogPaneToolkitTest, StripLinesFollowTheChosenFrameWhichTheOpenPromptTakesAsPage) {
  WriteFrames("three.tif", {30, 40, 50});
  TPixoranIO io(nullptr);
  io.Params()->SetImageIndex(0);
  std::string first, chosen, afterKeys;
  int32_t frameAfterKeys = -1;
  TDialogAnswer answer = TDialogAnswer::Accepted();
  answer.WhileOpen = [&](TCommonDialog* c) {
    auto& d = *dynamic_cast<TOpenPixoranDialog*>(c);
    ASSERT_TRUE(d.ShowAllFrames());  // asked for by the prompt
    ChooseInFileList(&d, "three.tif");
    ASSERT_TRUE(PaintUntil(d, [&] { return !Caption(d, "PicLabel2").empty(); }));
    ASSERT_TRUE(d.FramesView()->Visible());
    ASSERT_EQ(d.FramesView()->GetImageCount(), 3);
    first = Caption(d, "PicLabel2");
    // The user steps to the third thumbnail.
    d.FramesView()->SetFocus();
    Press(VK_RIGHT);
    Press(VK_RIGHT);
    frameAfterKeys = d.SelectedFrame();
    PaintUntil(d, [&] { return Caption(d, "PicLabel2").rfind("50 x 20", 0) == 0; });
    afterKeys = Caption(d, "PicLabel2");
  };
  TDialogScript::Push(answer);
  chosen = io.ExecuteOpenDialog(dir.Path(), "", true, 0, "", "", "", -1, -1, pxsfImagesAndVideos);
  EXPECT_EQ(chosen, dir.File("three.tif"));
  EXPECT_EQ(first.rfind("30 x 20", 0), 0u) << first;
  EXPECT_EQ(first.substr(first.size() - 10), ", 3 frames") << first;
  EXPECT_EQ(frameAfterKeys, 2);
  EXPECT_EQ(afterKeys.rfind("50 x 20", 0), 0u) << afterKeys;
  EXPECT_EQ(afterKeys.substr(afterKeys.size() - 10), ", 3 frames") << afterKeys;
  EXPECT_EQ(io.Params()->ImageIndex, 2);
  EXPECT_EQ(io.Params()->TIFF_ImageIndex, 2);
}

TEST_F(OpenDialogPaneToolkitTest, PlayButtonTogglesPlayingAndAlwaysAnimatePlaysAtOnce) {
  WriteFrames("anim.gif", {20, 20, 20});
  for (bool always : {false, true}) {
    SCOPED_TRACE(always);
    TOpenPixoranDialog d(nullptr);
    d.SetShowAllFrames(true);
    d.SetAlwaysAnimate(always);
    auto* play = dynamic_cast<TSpeedButton*>(d.FindComponent("PlayButton"));
    auto* preview = dynamic_cast<TControl*>(d.FindComponent("PreviewButton"));
    WhileShowing(d, [&] {
      ChooseInFileList(&d, "anim.gif");
      TPixoranMView* strip = d.FramesView();
      ASSERT_TRUE(PaintUntil(d, [&] { return strip->Visible(); }));
      EXPECT_EQ(strip->Playing(), always);
      // The lines of the first frame, also when it plays at once and none is selected.
      EXPECT_TRUE(PaintUntil(d, [&] { return Caption(d, "PicLabel2").rfind("20 x 20", 0) == 0; }))
          << Caption(d, "PicLabel2");
      EXPECT_EQ(play->Down(), always);
      EXPECT_EQ(preview->Enabled(), !always);
      if (!always) {
        Click(play, play->Width() / 2, play->Height() / 2);
        EXPECT_TRUE(play->Down());
        EXPECT_TRUE(strip->Playing());
        EXPECT_FALSE(preview->Enabled());
      }
      // One frame fills the view while playing.
      const TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
      EXPECT_EQ(strip->ThumbWidth(), strip->Width() - 2 * s->FEdgeWidth);
      EXPECT_EQ(strip->ThumbHeight(), strip->Height() - 2 * s->FEdgeHeight);
      EXPECT_EQ(strip->HorizBorder(), 0);
      Click(play, play->Width() / 2, play->Height() / 2);
      EXPECT_FALSE(play->Down());
      EXPECT_FALSE(strip->Playing());
      EXPECT_TRUE(preview->Enabled());
      EXPECT_EQ(strip->ThumbWidth(), 175);
      EXPECT_EQ(strip->HorizBorder(), 4);
      // A name that is no file while it plays: the button comes up with the strip.
      Click(play, play->Width() / 2, play->Height() / 2);
      ASSERT_TRUE(strip->Playing());
      ChooseInFileList(&d, "gone.gif");
      EXPECT_FALSE(strip->Playing());
      EXPECT_FALSE(play->Down());
      EXPECT_FALSE(play->Enabled());
    });
    EXPECT_FALSE(d.FramesView()->Playing());
  }
}

TEST_F(OpenDialogPaneToolkitTest, ANewSelectionWhileFramesLoadShowsOnlyTheNewFrames) {
  WriteFrames("many.tif", {2400, 2400, 2400, 2400, 2400, 2400, 2400, 2400});
  WriteFrames("two.gif", {24, 24});
  // Scripted answers: offscreen, the toolkit's list keeps an earlier pick selected beside a
  // newly typed name, which would make the second choice two names. Their pane is shown here
  // as the toolkit's dialog shows it.
  TDialogScript::Stop();
  TDialogScript::Start(false);
  TOpenPixoranDialog d(nullptr);
  d.SetShowAllFrames(true);
  WhileShowing(d, [&] {
    static_cast<TCustomForm*>(d.PaneRight())->Show();
    TPixoranMView* strip = d.FramesView();
    ChooseInFileList(&d, "many.tif");
    ASSERT_TRUE(PaintUntil(d, [&] { return strip->GetImageCount() == 8; }));  // the loaders start on the big pages
    ChooseInFileList(&d, "two.gif");
    TPixoranMIO* mio = strip->MIO();
    auto loaded = [&] {
      for (int32_t i = 0; i < mio->GetParamsCount(); ++i)
        if (mio->GetParams(i)->OriginalWidth == 0) return false;
      return !Caption(d, "PicLabel2").empty();
    };
    ASSERT_TRUE(PaintUntil(d, loaded)) << strip->GetImageCount() << " " << mio->GetParamsCount() << " "
                                       << (mio->GetParamsCount() > 1 ? mio->GetParams(1)->OriginalWidth : -1) << " "
                                       << Caption(d, "PicLabel2");
    // Whatever the earlier loaders still finish is not kept.
    ASSERT_TRUE(PaintUntil(d, [&] { return strip->RunningLoaders() == 0 && strip->LoadQueue().empty(); }));
    ASSERT_EQ(strip->GetImageCount(), 2);
    ASSERT_EQ(mio->GetParamsCount(), 2);
    EXPECT_EQ(mio->GetParams(0)->OriginalWidth, 24);
    EXPECT_EQ(mio->GetParams(1)->OriginalWidth, 24);
    EXPECT_EQ(strip->ImageOriginalWidth(0), 24);
    EXPECT_EQ(strip->ImageOriginalWidth(1), 24);
    const std::string line2 = Caption(d, "PicLabel2");
    EXPECT_EQ(line2.rfind("24 x 20", 0), 0u) << line2;
    EXPECT_EQ(line2.substr(line2.size() - 10), ", 2 frames") << line2;
  });
}

TEST_F(OpenDialogPaneToolkitTest, TheDialogOpensWithTheWholePaneInside) {
  for (TPXPreviewSize size : {pxspDefault, pxspTall, pxspLarge}) {
    SCOPED_TRACE(static_cast<int>(size));
    TOpenPixoranDialog d(nullptr);
    d.SetPreviewSize(size);
    WhileShowing(d, [&] {
      const TRect box = d.WindowBounds();
      // Every control of the pane shows whole inside its host, and the hosts inside the dialog.
      for (TWinControl* host : {d.PaneRight(), d.PaneBottom()}) {
        ASSERT_NE(host, nullptr);
        const TPoint o = ToolkitClientOrigin(host->Handle());
        const TRect shown(o.X, o.Y, o.X + host->ClientWidth(), o.Y + host->ClientHeight());
        EXPECT_TRUE(box.Contains(shown.TopLeft()) && shown.Right <= box.Right && shown.Bottom <= box.Bottom)
            << shown.Left << "," << shown.Top << " " << shown.Right << "," << shown.Bottom << " in " << box.Right
            << "," << box.Bottom;
      }
      for (const char* name : {"PixoranView", "PixoranMView", "ZoomCombo", "PlayButton", "PicLabel3", "PreviewCheck"}) {
        SCOPED_TRACE(name);
        auto* c = dynamic_cast<TControl*>(d.FindComponent(name));
        ASSERT_NE(c, nullptr);
        TWinControl* host = name == std::string("PreviewCheck") ? d.PaneBottom() : d.PaneRight();
        const TPoint topLeft = host->ScreenToClient(c->Parent()->ClientToScreen(c->BoundsRect().TopLeft()));
        EXPECT_GE(topLeft.X, 0);
        EXPECT_GE(topLeft.Y, 0);
        EXPECT_LE(topLeft.X + c->Width(), host->ClientWidth());
        EXPECT_LE(topLeft.Y + c->Height(), host->ClientHeight());
      }
      // No control of the pane covers another.
      EXPECT_EQ(CoveredControls(d.PaneRight()) + CoveredControls(d.PaneBottom()), "");
    });
  }
}

TEST_F(OpenDialogPaneToolkitTest, TheNextDialogKeepsALargerSizeTheUserGave) {
  TOpenPixoranDialog d(nullptr);
  TRect first, resized, second;
  WhileShowing(d, [&] {
    first = d.WindowBounds();
    SimulateFileDialogResize(first.Width() + 120, first.Height() + 80);
    resized = d.WindowBounds();
  });
  WhileShowing(d, [&] { second = d.WindowBounds(); });
  EXPECT_GT(resized.Width(), first.Width() + 100);
  EXPECT_EQ(second.Width(), resized.Width());
  EXPECT_EQ(second.Height(), resized.Height());
}

TEST_F(OpenDialogPaneToolkitTest, TypingAnExistingNamePreviewsItAPrefixDoesNot) {
  {
    TPXBitmap red;
    red.Allocate(40, 30, px24RGB);
    red.Fill(static_cast<double>(RGB(255, 0, 0)));
    TPixoranIO::CreateForBitmap(&red)->SaveToFile(dir.File("red.png"), pxftPNG);
  }
  TOpenPixoranDialog d(nullptr);
  WhileShowing(d, [&] {
    TPixoranVect* view = d.PreviewView();
    SimulateFileNameTyping("red");
    Pump();
    EXPECT_TRUE(view->IsEmpty());
    EXPECT_EQ(Caption(d, "PicLabel2"), "");
    SimulateFileNameTyping(".png");
    Pump();
    ASSERT_FALSE(view->IsEmpty());
    EXPECT_EQ(view->GetPXBitmap()->Width(), 40);
    EXPECT_EQ(Caption(d, "PicLabel2").rfind("40 x 30", 0), 0u) << Caption(d, "PicLabel2");
  });
}

// A click on a row of the toolkit's list previews that file: the toolkit reports the new current
// row before it writes the row's name into the name box, which the pane reads.
TEST_F(OpenDialogPaneToolkitTest, AClickOnARowPreviewsThatFile) {
  for (const auto& [name, width] : {std::pair<const char*, int32_t>{"red.png", 40}, {"wide.png", 64}}) {
    TPXBitmap b;
    b.Allocate(width, 30, px24RGB);
    b.Fill(static_cast<double>(RGB(255, 0, 0)));
    TPixoranIO::CreateForBitmap(&b)->SaveToFile(dir.File(name), pxftPNG);
  }
  TOpenPixoranDialog d(nullptr);
  WhileShowing(d, [&] {
    for (const auto& [name, width] : {std::pair<const char*, int32_t>{"red.png", 40}, {"wide.png", 64}, {"red.png", 40}}) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(SimulateFileListClick(name));
      Pump();
      ASSERT_FALSE(d.PreviewView()->IsEmpty());
      EXPECT_EQ(d.PreviewView()->GetPXBitmap()->Width(), width);
      EXPECT_EQ(Caption(d, "PicLabel2").rfind(std::to_string(width) + " x 30", 0), 0u) << Caption(d, "PicLabel2");
    }
  });
}

// The keys the pane's controls leave go to the dialog as its own: Tab from the pane's last
// control goes on among the dialog's controls (the pane's control loses the focus), Enter presses
// Open, Esc cancels. Before, the focus stayed in the pane for good and neither key did anything.
TEST_F(OpenDialogPaneToolkitTest, KeysThePaneLeavesGoToTheDialog) {
  {
    TPXBitmap red;
    red.Allocate(40, 30, px24RGB);
    red.Fill(static_cast<double>(RGB(255, 0, 0)));
    TPixoranIO::CreateForBitmap(&red)->SaveToFile(dir.File("red.png"), pxftPNG);
  }
  const auto focusPreviewCheck = [](TOpenPixoranDialog& d) {
    auto* check = dynamic_cast<TWinControl*>(d.FindComponent("PreviewCheck"));
    check->SetFocus();
    Pump();
    return check;
  };
  {
    TOpenPixoranDialog d(nullptr);
    WhileShowing(d, [&] {
      TWinControl* check = focusPreviewCheck(d);
      ASSERT_EQ(GetFocus(), check->Handle());
      Press(VK_TAB);
      Pump();
      const HWND pane = GetParent(check->Handle()) ? GetAncestor(check->Handle(), GA_ROOT) : check->Handle();
      EXPECT_NE(GetFocus(), check->Handle());
      EXPECT_FALSE(GetFocus() && (GetFocus() == pane || IsChild(pane, GetFocus())));
    });
  }
  // Enter presses Open (the named file is chosen, though the answer scripted after it cancels);
  // Esc cancels (though the answer accepts).
  for (const uint16_t key : {VK_RETURN, VK_ESCAPE}) {
    SCOPED_TRACE(key == VK_RETURN ? "Enter" : "Esc");
    TOpenPixoranDialog d(nullptr);
    d.SetInitialDir(dir.Path());
    TDialogAnswer answer = key == VK_RETURN ? TDialogAnswer::Cancelled() : TDialogAnswer::Accepted();
    answer.WhileOpen = [&](TCommonDialog*) {
      SimulateFileNameTyping("red.png");
      Pump();
      focusPreviewCheck(d);
      Press(key);
      Pump();
    };
    TDialogScript::Push(answer);
    EXPECT_EQ(d.Execute(), key == VK_RETURN);
    if (key == VK_RETURN) {
      EXPECT_EQ(d.FileName(), dir.File("red.png"));
    }
  }
}

// A window opened while the dialog shows (the save dialog's parameters page, a zoom window) is
// kept above the dialog: a window manager kept it under the modal dialog, out of sight, so that
// the Advanced button seemed to do nothing.
TEST_F(OpenDialogPaneToolkitTest, AWindowOpenedWhileTheDialogShowsStaysAboveIt) {
  TOpenPixoranDialog d(nullptr);
  d.SetTitle("Pick a picture");
  WhileShowing(d, [&] {
    auto form = NewForm(200, 100);
    form->Show();
    Pump();
    EXPECT_EQ(ToolkitWindowAboveTitle(form->Handle()), "Pick a picture");
  });
}
