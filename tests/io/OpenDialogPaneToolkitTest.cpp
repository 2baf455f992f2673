// The open dialog's pane inside the toolkit's real file dialog (offscreen): its controls know
// where the toolkit shows them, their hints come under the cursor, and a file chosen before the
// dialog shows is previewed.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "io/pixoranio.h"
#include "io/pxopensavedlg.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/FormsTesting.h"
#include "tests/common/TestSupport.h"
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
  TestTempDir dir;
};

}  // namespace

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
