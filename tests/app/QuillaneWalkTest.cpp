// A random walk of a person's work in the main window, through the toolkit's mouse and key
// events: clicks and drags anywhere on the window's controls (the position buttons, the track
// bars, the spin edits' text and buttons, the radio buttons and check boxes, the tabs, the zoom
// buttons, the picture), keys on whatever has the focus, the wheel, the window's size (small ones
// too), the background colour, another picture opened and the language chosen from the keyboard.
// After every step each window shows what a repaint of it in whole shows, the percentage labels
// show their track bars, and the picture is the reflection the nine steps give one by one for the
// options the window shows.
#include <set>
#include <string>
#include <vector>

#include "controls/CvPanel.h"
#include "controls/CvSpnEdt.h"
#include "controls/CvTabs.h"
#include "controls/CvTrkBar.h"
#include "tests/app/QuillaneTestSupport.h"
#include "view/pixoran.h"

namespace {

class QuillaneWalk : public QuillaneTest {
 protected:
  void SetUp() override {
    QuillaneTest::SetUp();
    WriteOptions("[LANGUAGE]\nDefault=7\n");
    CopyLanguages();
    // Two pictures of one size with varied alpha, and one opaque of another size: larger than
    // the view at some zooms, so that it scrolls.
    Python("d = sys.argv[0].rsplit('/', 1)[0] + '/'\n"
           "y, x = np.mgrid[0:70, 0:110]\n"
           "a = np.dstack([x * 2, y * 3, (x * y) % 256, (x * 37 + y * 53) % 256]).astype(np.uint8)\n"
           "Image.fromarray(a, 'RGBA').save(d + 'alpha.png')\n"
           "Image.fromarray(a[::-1, ::-1].copy(), 'RGBA').save(d + 'alpha2.png')\n"
           "Image.fromarray(a[:, :, :3].copy(), 'RGB').resize((90, 130)).save(d + 'opaque.png')\n");
  }

  // The controls a press may land on now: every control of the window that shows, but those that
  // open a dialog or the browser (the walk opens pictures and picks colours itself), and not the
  // menu bar either: its File menu opens dialogs.
  std::vector<TControl*> PressableOf(TFrmQuillane* Form, const std::set<TControl*>& Left) {
    return Pressable(Form, [&](TControl* c) {
      return Left.contains(c) || c->ClassName() == std::string("TMenuBarWindow");
    });
  }
};

TEST_F(QuillaneWalk, ARandomWalkOfMouseAndKeysShowsWholeRepaintsAndTheReflectionOfTheOptionsShown) {
  TFrmQuillane* f = nullptr;
  std::string picture;
  const char* pictures[] = {"alpha.png", "alpha2.png", "opaque.png"};
  const auto begin = [&] {
    Close();
    f = Open();
    picture = pictures[0];
    OpenFile(dir_.File(picture));
    ASSERT_TRUE(f->ImageLoaded());
  };
  const auto step = [&](const TPick& pick, std::string& what) {
    const std::set<TControl*> left = {f->BtnOpen, f->BtnSaveAs, f->BtnNewVer, f->PanelBkColor};
    const auto anyControl = [&] {
      const std::vector<TControl*> controls = PressableOf(f, left);
      return controls[static_cast<size_t>(pick(0, static_cast<int32_t>(controls.size()) - 1))];
    };
    const int32_t action = pick(0, 19);
    if (action < 10) {
      // A click, or a drag that may leave the control, with the left button mostly.
      // Not on one of those left out, through its parent.
      WalkPress(pick, anyControl(), std::vector<TControl*>(left.begin(), left.end()), what);
    } else if (action < 14) {
      struct TKey {
        uint16_t VK;
        const char* Text;
        TShiftState Shift;
      };
      const TKey keys[] = {{VK_TAB, "", {}},    {VK_TAB, "", {ssShift}}, {VK_LEFT, "", {}}, {VK_RIGHT, "", {}},
                           {VK_UP, "", {}},     {VK_DOWN, "", {}},       {VK_HOME, "", {}}, {VK_END, "", {}},
                           {VK_PRIOR, "", {}},  {VK_NEXT, "", {}},       {'1', "1", {}},    {'7', "7", {}},
                           {'0', "0", {}},      {VK_BACK, "", {}},       {VK_DELETE, "", {}}, {VK_RETURN, "\r", {}},
                           {VK_SPACE, " ", {}}, {VK_OEM_MINUS, "-", {}}};
      const TKey& k = keys[pick(0, static_cast<int32_t>(std::size(keys)) - 1)];
      TWinControl* focused = f->ActiveControl();
      what = "key " + std::to_string(k.VK) + (k.Shift.Contains(ssShift) ? " with Shift" : "") + " on " +
             (focused ? focused->Name() : std::string("the window"));
      Press(k.VK, k.Text, k.Shift);
    } else if (action < 16) {
      WalkWheel(pick, PressableOf(f, left), what);
    } else if (action == 16) {
      const bool small = pick(0, 2) == 0;
      const int32_t w = small ? pick(60, 600) : pick(600, 1000), h = small ? pick(40, 460) : pick(460, 760);
      what = "window size " + std::to_string(w) + "x" + std::to_string(h);
      f->SetBounds(f->Left(), f->Top(), w, h);
    } else if (action == 17) {
      // The background colour, chosen in the dialog the panel opens (on the second page).
      if (Shown(f->PanelBkColor)) {
        const TColor colour = static_cast<TColor>(pick(0, 0xFFFFFF));
        what = "background colour " + std::to_string(colour);
        TDialogScript::Push(pick(0, 3) ? TDialogAnswer::ChooseColor(colour) : TDialogAnswer::Cancelled());
        const TPoint p(pick(0, f->PanelBkColor->Width() - 1), pick(0, f->PanelBkColor->Height() - 1));
        what += " at " + std::to_string(p.X) + "," + std::to_string(p.Y);
        Click(f->PanelBkColor, p.X, p.Y);
        EXPECT_EQ(TDialogScript::Pending(), 0u) << what << ": the click did not open the dialog";
      } else {
        what = "no background colour (the page is hidden)";
      }
    } else if (action == 18) {
      picture = pictures[pick(0, 2)];
      what = "open " + picture;
      OpenFile(dir_.File(picture));
    } else if (pick(0, 1)) {
      // The six languages' items: Down from the last comes back to the first.
      const int32_t downs = pick(0, 6);
      what = "language by the keys, " + std::to_string(downs) + " down";
      ChooseLanguageByKeys(downs);
      EXPECT_EQ(f->Tag(), downs % 6) << what;
    } else {
      const int32_t page = pick(0, 1);
      what = "page " + std::to_string(page);
      f->CvPageControl1->SetActivePage(page ? f->TabSheet2 : f->TabSheet1);
    }
    Pump();
  };
  const auto check = [&] {
    ExpectWindowsShowWholeRepaints(f, "after the step");
    if (::testing::Test::HasFatalFailure()) return false;
    EXPECT_EQ(f->Label1->Caption(), std::to_string(f->TrackBarTranBegin->Position()) + "%");
    EXPECT_EQ(f->Label2->Caption(), std::to_string(100 - f->TrackBarTranEnd->Position()) + "%");
    EXPECT_EQ(f->Label9->Caption(), std::to_string(100 - f->TrackBarSize->Position()) + "%");
    // Keys go to a control the person sees.
    if (TWinControl* a = f->ActiveControl()) {
      EXPECT_TRUE(Shown(a)) << a->Name() << " has the focus";
    }
    EXPECT_TRUE(f->ImageLoaded());
    EXPECT_EQ(LayersText(f->PixoranDis), ReflectionStepByStep(f)) << picture;
    EXPECT_TRUE(Reports().empty()) << (Reports().empty() ? "" : Reports().front());
    return !::testing::Test::HasFailure();
  };
  WalkSeeds({1u, 2u, 3u}, 60, begin, step, check);
}

}  // namespace
