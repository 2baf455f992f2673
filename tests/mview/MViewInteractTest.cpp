// The thumbnail view driven as a user drives it: clicks with and without modifier keys, keys,
// hover, in-place editing, dragging below the view, hints, and playing the entries as frames.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "core/hypxutils_text.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/WinUser.h"
#include "tests/common/TestSupport.h"
#include "tests/mview/MViewTestSupport.h"

namespace {

// Feeds the view made-up mouse and keyboard input and checks selection, editing, scrolling, hints
// and playing. Grid builds a view of known geometry, Centre turns an entry's index into a client
// point, and ClickOn presses and releases there. Input is often followed by Pump, which handles
// queued messages before the result is read. Timed behaviour is driven by AdvanceTime, so the
// tests can stop one millisecond short of an event. Selection lists the selected entries for
// comparison.
class MViewInteract : public MViewTest {
 public:
  // Four columns of 100 x 100 cells (a step of 104), three rows a page, in a 420 x 320 client
  // area.
  TPixoranMView* Grid(int32_t N, bool Multi = true) {
    TPixoranMView* v = NewView(420, 320);
    // A scroll bar would take width the four columns need: 4 x 104 is 416 of the 420 pixels.
    v->SetScrollBars(ssNone);
    v->SetTabStop(true);
    v->SetEnableMultiSelect(Multi);
    v->SetThreadPoolSize(0);  // no background loads repainting behind the input
    AddNamed(v, N);
    Pump();
    return v;
  }
  static TPoint Centre(TPixoranMView* V, int32_t I) {
    // Entry positions count from the top of the whole content, so the scroll offset comes off to
    // get a client point. 50 is half a cell. Scrolled by 150, an entry at 208 is clicked at 108.
    return TPoint(V->ImageX(I) - V->ViewX() + 50, V->ImageY(I) - V->ViewY() + 50);
  }
  static void ClickOn(TPixoranMView* V, int32_t I, TShiftState S = {}, TMouseButton B = mbLeft) {
    // The point is worked out once, before the press, so the release lands on the same spot even
    // if the press scrolls the view.
    const TPoint p = Centre(V, I);
    MouseDown(V, p.X, p.Y, B, S);
    MouseUp(V, p.X, p.Y, B, S);
    Pump();
  }
  // Rests the mouse on entry I until its hint shows; the hint window, or null when none shows.
  static THintWindow* HoverForHint(TPixoranMView* V, int32_t I) {
    const TPoint p = Centre(V, I);
    MouseMove(V, p.X, p.Y);
    // Moves the clock by just the pause after which a resting mouse gets its hint, so the hint's
    // own display time starts about here.
    AdvanceTime(Application()->HintPause());
    THintWindow* w = Application()->HintWindow();
    return w && w->HandleAllocated() && IsWindowVisible(w->Handle()) ? w : nullptr;
  }
  static std::vector<int32_t> Selection(TPixoranMView* V) {
    std::vector<int32_t> s;
    // Walks by index, so the result is in ascending order whatever the order of the clicks.
    for (int32_t i = 0; i < V->GetImageCount(); ++i)
      if (V->IsSelected(i)) s.push_back(i);
    return s;
  }
};

}  // namespace

TEST_F(MViewInteract, CtrlClickRemovesASelectedEntryButNotTheLastWhenOneMustStay) {
  TPixoranMView* v = Grid(8);
  std::vector<int32_t> deselected;
  v->SetOnImageDeselect(TPXImageSelectEvent([&](TObject*, int32_t i) { deselected.push_back(i); }));
  ClickOn(v, 1);
  ClickOn(v, 3, {ssCtrl});
  EXPECT_EQ(Selection(v), (std::vector<int32_t>{1, 3}));
  // Building the selection may have reported entries too, and only the next click is of interest.
  deselected.clear();
  ClickOn(v, 1, {ssCtrl});
  EXPECT_EQ(Selection(v), std::vector<int32_t>{3});
  EXPECT_EQ(deselected, std::vector<int32_t>{1});
  // Entry 3 is still selected, yet there is no current entry: Ctrl-clicking an entry away leaves
  // none current.
  EXPECT_EQ(v->SelectedImage(), -1);

  v->SetMultiSelectionOptions({pxmoLeaveOneSelected});
  // Entry 3 is the last one selected, so with this option the click changes nothing. The same
  // click without it empties the selection.
  ClickOn(v, 3, {ssCtrl});
  EXPECT_EQ(Selection(v), std::vector<int32_t>{3});
  v->SetMultiSelectionOptions({});
  ClickOn(v, 3, {ssCtrl});
  EXPECT_TRUE(Selection(v).empty());
}

TEST_F(MViewInteract, ShiftClickSelectsTheIndexRangeOrTheBlockOfRowsAndColumns) {
  struct Case {
    TPXMultiSelectionOptions Options;
    std::vector<int32_t> Expected;
  };
  // Entry 1 is in row 0, column 1 and entry 10 in row 2, column 2. By index the range is 1 to 10;
  // as a block it is columns 1 and 2 of rows 0 to 2.
  const Case cases[] = {
      {{}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{pxmoRegionOnShift}, {1, 2, 5, 6, 9, 10}},
  };
  for (const Case& c : cases) {
    TPixoranMView* v = Grid(12);
    // The expected block holds for four columns only.
    ASSERT_EQ(v->GetColumnCount(), 4);
    v->SetMultiSelectionOptions(c.Options);
    ClickOn(v, 1);
    ClickOn(v, 10, {ssShift});
    EXPECT_EQ(Selection(v), c.Expected);
    EXPECT_EQ(v->SelectedImage(), 10);
    delete v;
  }
}

TEST_F(MViewInteract, ARightClickSelectsOnlyWhenAskedAndKeepsASelectionItLandsOn) {
  TPixoranMView* v = Grid(8);
  ClickOn(v, 2);
  ClickOn(v, 5, {}, mbRight);
  EXPECT_EQ(Selection(v), std::vector<int32_t>{2});
  v->SetMultiSelectionOptions({pxmoSelectOnRightClick});
  ClickOn(v, 5, {}, mbRight);
  EXPECT_EQ(Selection(v), std::vector<int32_t>{5});
  ClickOn(v, 6, {ssCtrl});
  // Entry 5 is already among the selected ones, so the right click keeps 6 as well, where on an
  // unselected entry it would select that one alone.
  ClickOn(v, 5, {}, mbRight);
  EXPECT_EQ(Selection(v), (std::vector<int32_t>{5, 6}));
}

TEST_F(MViewInteract, ARefusedSelectionChangeLeavesSelectionAnchorAndChecks) {
  TPixoranMView* v = Grid(12);
  v->SetCheckboxes(pxcbAlways);
  ClickOn(v, 1);
  bool allow = false;
  int32_t asked = 0;
  // The handler reads allow by reference, so the test can switch between refusing and permitting
  // without setting it again.
  v->SetOnSelectionChanging(TPXSelectionChangingEvent([&](TObject*, bool& a) {
    ++asked;
    a = allow;
  }));
  ClickOn(v, 6);
  ClickOn(v, 7, {ssCtrl});
  Press(VK_RIGHT);
  Press('A', "a", {ssCtrl});
  Pump();
  // Two clicks, an arrow key and Ctrl+A tried to change the selection, so at least four questions
  // are expected.
  EXPECT_GT(asked, 3);
  EXPECT_EQ(Selection(v), std::vector<int32_t>{1});
  for (int32_t i = 0; i < 12; ++i) EXPECT_FALSE(v->Checked(i));
  // The anchor stayed at 1: a Shift-click once allowed runs from there.
  allow = true;
  ClickOn(v, 3, {ssShift});
  EXPECT_EQ(Selection(v), (std::vector<int32_t>{1, 2, 3}));
  // A click on one of several selected entries kept for dragging selects it alone on release:
  // not when refused, nor where the mouse only scrolls.
  v->SetMultiSelectionOptions({pxmoOptimizeForDragging});
  allow = false;
  ClickOn(v, 2);
  EXPECT_EQ(Selection(v), (std::vector<int32_t>{1, 2, 3}));
  allow = true;
  v->SetMouseInteract({mmiScroll});
  ClickOn(v, 2);
  EXPECT_EQ(Selection(v), (std::vector<int32_t>{1, 2, 3}));
  v->SetMouseInteract({mmiSelect});
  ClickOn(v, 2);
  EXPECT_EQ(Selection(v), std::vector<int32_t>{2});
}

TEST_F(MViewInteract, KeysMoveTheSelectionByTheirCodes) {
  struct Case {
    uint16_t Key;
    int32_t From, To;
  };
  // Moves that would leave the 30 entries sideways or by a row do nothing: up from 2 stays, as
  // does down from 27, since 31 does not exist. Page keys go three rows of four, so 5 goes to 17,
  // and stop at the ends: 25 goes to 29 and 6 to 0.
  const Case cases[] = {
      {VK_LEFT, 5, 4},   {VK_LEFT, 0, 0},    {VK_RIGHT, 5, 6},  {VK_RIGHT, 29, 29}, {VK_UP, 5, 1},
      {VK_UP, 2, 2},     {VK_DOWN, 5, 9},    {VK_DOWN, 27, 27}, {VK_HOME, 9, 0},    {VK_END, 3, 29},
      {VK_NEXT, 5, 17},  {VK_NEXT, 25, 29},  {VK_PRIOR, 17, 5}, {VK_PRIOR, 6, 0},
  };
  TPixoranMView* v = Grid(30, false);
  v->SetFocus();
  Pump();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Key) + " from " + std::to_string(c.From));
    v->SetSelectedImage(c.From);
    Press(c.Key);
    Pump();
    EXPECT_EQ(v->SelectedImage(), c.To);
    // The view has to scroll along, so that the entry reached is at least partly in sight.
    EXPECT_NE(v->GetImageVisibility(c.To), 0);
  }
  // Shift extends from the anchor.
  v->SetEnableMultiSelect(true);
  v->SetSelectedImage(5);
  Press(VK_RIGHT, "", {ssShift});
  Press(VK_DOWN, "", {ssShift});
  // Right goes to 6 and down to 10. The range runs by index from the anchor at 5, so it takes in
  // whole stretches of rows, not a block.
  EXPECT_EQ(Selection(v), (std::vector<int32_t>{5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(v->SelectedImage(), 10);
}

TEST_F(MViewInteract, AfterArrowKeysTheHoverFollowsOnlyPastTenPixels) {
  TPixoranMView* v = Grid(8, false);
  v->SetThumbnailsBackgroundHover(clYellow);
  v->SetFocus();
  MouseMove(v, 50, 50);
  MouseMove(v, 70, 70);
  EXPECT_EQ(v->HoverImage(), 0);
  v->SetSelectedImage(2);
  Press(VK_RIGHT);
  // The first move records where the mouse rests; small moves change nothing.
  MouseMove(v, 154, 50);
  // 6 across and 8 down from the resting point is not past ten, so the hover stays on entry 0
  // though the mouse is over entry 1.
  MouseMove(v, 160, 58);
  EXPECT_EQ(v->HoverImage(), 0);
  // 12 pixels from the recorded point at 154 but 6 from the last move: the distance counts from
  // where the mouse rested, so small steps add up.
  MouseMove(v, 166, 50);
  EXPECT_EQ(v->HoverImage(), 1);
  Pump();
  EXPECT_EQ(Pixel(v, 110, 10), RGB(255, 255, 0));
}

TEST_F(MViewInteract, F2EditsTheNameWithoutItsExtensionAndARefusedCommitKeepsTheEditor) {
  TPixoranMView* v = Grid(3, false);
  v->SetDefaultBottomText(pxdtFilename);
  v->SetImageFileName(1, "holiday.photo.jpg");
  v->SetSelectedImage(1);
  v->SetFocus();
  Pump();
  bool allow = false;
  std::string offered;
  v->SetOnEditText(TPXEditTextEvent([&](TObject*, int32_t Index, TPXMTextPos Position, std::string& Text, bool& a) {
    EXPECT_EQ(Index, 1);
    // Position 1 is the bottom line.
    EXPECT_EQ(Position, 1);
    offered = Text;
    a = allow;
  }));
  Press(VK_F2);
  Pump();
  TEdit* e = v->TextEditor();
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->Visible());
  EXPECT_EQ(e->Text(), "holiday.photo.jpg");
  // The editor holds the full name but selects up to the last dot, so typing replaces the name and
  // leaves .jpg. The earlier dot belongs to the name.
  EXPECT_EQ(e->SelText(), "holiday.photo");
  Press(VK_RETURN);
  Pump();
  EXPECT_EQ(offered, "holiday.photo.jpg");
  // The handler refused, so the editor stays open and Return can be pressed again.
  EXPECT_TRUE(e->Visible());
  allow = true;
  Press(VK_RETURN);
  Pump();
  EXPECT_FALSE(e->Visible());
  // A file-name line keeps showing the name: only custom lines store edited texts.
  EXPECT_EQ(v->ImageBottomText(1), "");

  v->SetDefaultBottomText(pxdtCustom);
  v->SetImageBottomText(1, "old");
  Pump();
  Press(VK_F2);
  Pump();
  ASSERT_TRUE(v->TextEditor()->Visible());
  // A custom text is not a file name, so the whole of it is selected.
  EXPECT_EQ(v->TextEditor()->SelText(), "old");
  v->TextEditor()->SetText("new");
  Press(VK_RETURN);
  Pump();
  EXPECT_EQ(v->ImageBottomText(1), "new");

  // Scrolling cancels an edit.
  AddNamed(v, 30);
  Press(VK_F2);
  Pump();
  ASSERT_TRUE(v->TextEditor()->Visible());
  v->SetViewY(60);
  EXPECT_FALSE(v->TextEditor()->Visible());
  EXPECT_EQ(v->ImageBottomText(1), "new");
}

TEST_F(MViewInteract, HoldingTheMouseBelowWhileDraggingScrollsToTheEnd) {
  TPixoranMView* v = Grid(60);
  v->SetMultiSelectionOptions({pxmoRegion});
  int32_t maxX, maxY;
  v->GetMaxViewXY(maxX, maxY);
  ASSERT_GT(maxY, 300);
  MouseDown(v, 50, 50);
  std::vector<int32_t> positions{v->ViewY()};
  // y = 330 is ten pixels below the client area. The mouse does not move again until the release,
  // so the scrolling has to keep itself going.
  MouseMove(v, 50, 330, {ssLeft});
  // Each posted repeat moves on by at least 10 pixels until the end.
  for (int32_t round = 0; round < 200 && v->ViewY() < maxY; ++round) {
    ProcessPending(1);
    if (v->ViewY() != positions.back()) positions.push_back(v->ViewY());
  }
  EXPECT_EQ(v->ViewY(), maxY);
  // The last step is left out because the end of the content may cut it short.
  for (size_t i = 1; i + 1 < positions.size(); ++i) EXPECT_GE(positions[i] - positions[i - 1], 10);
  MouseUp(v, 50, 330);
  Pump();
  // The band selected the first column from the pressed entry down to the last row.
  std::vector<int32_t> column;
  // The mouse stayed at x = 50, so the band covers the first column alone: 0, 4, 8 and so on to
  // 56.
  for (int32_t i = 0; i < 60; i += 4) column.push_back(i);
  EXPECT_EQ(Selection(v), column);
}

TEST_F(MViewInteract, PlayingShowsEachFrameForItsDelay) {
  struct Case {
    const char* Name;
    double Delay;
    uint64_t Shown;  // milliseconds a frame stays
  };
  // A GIF without a delay gets 100 ms, a delay of 5 is raised to 10, and 40 is used as it stands.
  const Case cases[] = {{"a.gif", 0, 100}, {"a.png", 5, 10}, {"a.png", 40, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name + std::string(" ") + std::to_string(c.Delay));
    TPixoranMView* v = Grid(0, false);
    v->SetThreadPoolSize(0);
    for (int32_t i = 0; i < 3; ++i) {
      v->AppendImage(0);
      // With a picture set, the frame has nothing to load, so the delay alone decides the timing.
      v->SetImageBitmap(i, Solid(20, 20, TRGB{0, 0, 255}).get());
      v->SetImageFileName(i, c.Name);
      v->SetImageDelayTime(i, c.Delay);
    }
    std::vector<int32_t> frames;
    v->SetOnPlayFrame(TPXPlayFrameEvent([&](TObject*, int32_t f, bool&) { frames.push_back(f); }));
    v->SetPlaying(true);
    // The first frame is reported from within SetPlaying, before any time passes.
    EXPECT_EQ(frames, std::vector<int32_t>{0});
    EXPECT_EQ(v->DisplayMode(), mdSingle);
    AdvanceTime(c.Shown - 1);
    EXPECT_EQ(frames.size(), 1u);
    AdvanceTime(1);
    EXPECT_EQ(frames, (std::vector<int32_t>{0, 1}));
    // Two more delays bring frame 2 and then frame 0 again: playing goes round after the last
    // entry.
    AdvanceTime(2 * c.Shown);
    EXPECT_EQ(frames, (std::vector<int32_t>{0, 1, 2, 0}));
    v->SetPlaying(false);
    EXPECT_EQ(v->DisplayMode(), mdGrid);
    // Far more than one delay, to show that stopping leaves no timer running.
    AdvanceTime(1000);
    EXPECT_EQ(frames.size(), 4u);
    delete v;
  }
}

TEST_F(MViewInteract, PlayingShowsEachFrameOnTheWindowAtOnceAndARepaintBetweenTicksShowsItToo) {
  TPixoranMView* v = Grid(0, false);
  v->SetBackground(clWhite);
  const TRGB colours[3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
  for (int32_t i = 0; i < 3; ++i) {
    v->AppendImage(0);
    v->SetImageBitmap(i, Solid(40, 40, colours[i]).get());
    v->SetImageDelayTime(i, 50);
  }
  Pump();
  const auto shows = [&](int32_t Frame) {
    const TRGB c = colours[Frame];
    for (TColorRef p : ClientPixels(v))
      if (p == RGB(c.r, c.g, c.b)) return true;
    return false;
  };
  v->SetPlaying(true);
  // There is no Pump after SetPlaying, so the frame must be on the window already and not just
  // marked for painting.
  EXPECT_TRUE(shows(0));
  EXPECT_FALSE(shows(1));
  ExpectShowsWholeRepaint(v, "frame 0");
  EXPECT_TRUE(shows(0));
  AdvanceTime(50);
  EXPECT_TRUE(shows(1));
  EXPECT_FALSE(shows(0));
  ExpectShowsWholeRepaint(v, "frame 1");
  // Round to the first again.
  AdvanceTime(100);
  EXPECT_TRUE(shows(0));
  ExpectShowsWholeRepaint(v, "frame 0 again");
  v->SetPlaying(false);
}

TEST_F(MViewInteract, EntriesThatReplaceClearedOnesPlayFromTheFirst) {
  TPixoranMView* v = Grid(0, false);
  const auto fill = [&] {
    for (int32_t i = 0; i < 3; ++i) {
      v->AppendImage(0);
      v->SetImageBitmap(i, Solid(20, 20, TRGB{0, uint8_t(80 * i), 255}).get());
      v->SetImageDelayTime(i, 50);
    }
  };
  fill();
  std::vector<int32_t> frames;
  v->SetOnPlayFrame(TPXPlayFrameEvent([&](TObject*, int32_t f, bool&) { frames.push_back(f); }));
  v->SetPlaying(true);
  AdvanceTime(50);
  // Playing stops at frame 1, which leaves a position that could be carried over to the new
  // entries.
  v->SetPlaying(false);
  EXPECT_EQ(frames, (std::vector<int32_t>{0, 1}));
  v->Clear();
  // The same number of entries as before, so an old position would still be a valid index and the
  // count alone would not give it away.
  fill();
  frames.clear();
  v->SetPlaying(true);
  EXPECT_EQ(frames, std::vector<int32_t>{0});
  v->SetPlaying(false);
}

TEST_F(MViewInteract, PlayingWithoutEntriesDoesNotBlockLaterPlaying) {
  TPixoranMView* v = Grid(0, false);
  int32_t frames = 0;
  v->SetOnPlayFrame(TPXPlayFrameEvent([&](TObject*, int32_t, bool&) { ++frames; }));
  v->SetPlaying(true);
  AdvanceTime(500);
  v->SetPlaying(false);
  AddNamed(v, 2);
  v->SetPlaying(true);
  AdvanceTime(10);
  // One frame comes at the start and at least one more within the 10 ms.
  EXPECT_GE(frames, 2);
  v->SetPlaying(false);
}

TEST_F(MViewInteract, ThumbnailHintsListTheFileAndHideAfterTenSeconds) {
  TPixoranMView* v = Grid(12, false);
  v->SetShowHint(true);
  v->SetShowThumbnailHint(true);
  v->SetImageBitmap(5, Solid(64, 48, TRGB{0, 0, 255}).get());  // nothing to load
  v->SetImageFileName(5, "/pictures/summer/beach.png");
  // The hint must give these dimensions, not the 64 x 48 of the thumbnail set above.
  v->SetImageOriginalWidth(5, 640);
  v->SetImageOriginalHeight(5, 480);
  THintWindow* w = HoverForHint(v, 5);
  ASSERT_NE(w, nullptr);
  const std::string hint = w->Caption();
  EXPECT_NE(hint.find("File: beach.png\r\n"), std::string::npos) << hint;
  EXPECT_NE(hint.find("Folder: /pictures/summer/\r\n"), std::string::npos) << hint;
  EXPECT_NE(hint.find("Dimensions: 640 x 480"), std::string::npos) << hint;
  // The file is not there: no type, size or dates.
  EXPECT_EQ(hint.find("Size: "), std::string::npos) << hint;
  // One millisecond short of ten seconds the hint is still there, and the next one hides it.
  AdvanceTime(9999);
  EXPECT_TRUE(IsWindowVisible(w->Handle()));
  AdvanceTime(1);
  EXPECT_FALSE(IsWindowVisible(w->Handle()));
  // The hint belongs to the application, not to the view, so it is ended here and does not reach
  // into the next test.
  Application()->CancelHint();
}

// A file that is there: its name, folder, size in pixels, type, size in bytes, and the dates it
// was made and last written, in that order.
TEST_F(MViewInteract, TheHintOfAFileListsItsSevenFacts) {
  TestTempDir dir;
  const std::string file = dir.File("beach.png");
  // Modified 2021-05-06 19:08:09 (the tests run in UTC); made now, or as modified where the
  // file system keeps no birth time.
  WritePng(file, 64, 48, TRGB{0, 0, 255}, 1620328089);
  struct statx sx {};
  ASSERT_EQ(statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME | STATX_SIZE, &sx), 0);
  // The mask tells whether the file system supplied a birth time. Without that bit the field means
  // nothing, and the modification time set above takes its place.
  const time_t born = (sx.stx_mask & STATX_BTIME) ? static_cast<time_t>(sx.stx_btime.tv_sec) : 1620328089;
  struct tm t {};
  ASSERT_NE(gmtime_r(&born, &t), nullptr);
  // tm_mon counts from 0 and tm_year from 1900, so 4, 6 and 121 become 5/6/2021, without leading
  // zeros.
  const std::string created =
      std::to_string(t.tm_mon + 1) + "/" + std::to_string(t.tm_mday) + "/" + std::to_string(t.tm_year + 1900);

  TPixoranMView* v = Grid(12, false);
  v->SetShowHint(true);
  v->SetShowThumbnailHint(true);
  v->SetImageBitmap(5, Solid(64, 48, TRGB{0, 0, 255}).get());  // nothing to load
  v->SetImageFileName(5, file);
  THintWindow* w = HoverForHint(v, 5);
  ASSERT_NE(w, nullptr);
  // The caption is compared whole, so the order of the lines, their breaks and the missing break
  // at the end count too.
  EXPECT_EQ(w->Caption(), "File: beach.png\r\nFolder: " + dir.Path() + "\r\nDimensions: 64 x 48\r\nType: PNG image\r\n"
                          "Size: " + FileSizeToText(static_cast<int64_t>(sx.stx_size)) + "\r\nDate Created: " + created +
                          "\r\nDate Modified: 5/6/2021");
  Application()->CancelHint();
}

TEST_F(MViewInteract, TheHintSourceIsTheCheckBoxUnderTheMouseAlsoWhenScrolled) {
  TPixoranMView* v = Grid(40, false);
  v->SetCheckboxes(pxcbAlways);
  std::vector<TPXHintSource> sources;
  v->SetOnGetHint(TPXGetHintEvent(
      [&](TObject*, TPXHintSource s, int32_t, int32_t, std::string&) { sources.push_back(s); }));
  // The third row starts near 208, so at 150 entries 8 and 9 stand about 58 pixels down. A hit
  // test that forgot the scroll offset would look in the wrong row.
  v->SetViewY(150);
  Pump();
  for (int32_t i : {8, 9}) {
    const TRect box = v->CheckboxRect(i);
    // CheckboxRect is in client coordinates already, so no scroll offset comes off here. 6 pixels
    // in is on the box, 30 is past it.
    MouseMove(v, box.Left + 6, box.Top + 6);
    EXPECT_EQ(sources.back(), pxhsCheckbox);
    MouseMove(v, box.Left + 30, box.Top + 30);
    EXPECT_EQ(sources.back(), pxhsControl);
  }
  // A click on the box checks it without selecting.
  const TRect box = v->CheckboxRect(9);
  Click(v, box.Left + 6, box.Top + 6);
  Pump();
  EXPECT_TRUE(v->Checked(9));
  EXPECT_EQ(v->SelectedImage(), -1);
}

TEST_F(MViewInteract, CtrlASelectsAllAndADragWithScrollingMovesTheView) {
  TPixoranMView* v = Grid(40);
  v->SetFocus();
  Press('A', "a", {ssCtrl});
  EXPECT_EQ(v->GetSelectedCount(), 40);
  // The last entry becomes the current one.
  EXPECT_EQ(v->SelectedImage(), 39);

  // Each press and release is reported once after it was handled.
  std::vector<TPXAfterEvent> after;
  v->SetOnAfterEvent(TPXAfterEventEvent([&](TObject*, TPXAfterEvent e) {
    // Paint events are left out because their number depends on repainting, not on the input.
    if (e != pxaePaint) after.push_back(e);
  }));
  Press(VK_DOWN);
  ClickOn(v, 2);
  EXPECT_EQ(after, (std::vector<TPXAfterEvent>{pxaeKeyDown, pxaeKeyUp, pxaeMouseDown, pxaeMouseUp}));

  v->SelectAll();
  v->SetMouseInteract({mmiScroll});
  MouseDown(v, 200, 200);
  MouseMove(v, 190, 120, {ssLeft});
  // The mouse went up from 200 to 120, so the content follows by 80. The 10 pixels sideways do
  // nothing, as the columns fit the width.
  EXPECT_EQ(v->ViewY(), 80);
  EXPECT_EQ(v->ViewX(), 0);
  MouseUp(v, 190, 100);
  // The release counts as a move too: it is 20 pixels further up, which makes 100 in all.
  EXPECT_EQ(v->ViewY(), 100);
  EXPECT_EQ(v->GetSelectedCount(), 40);
}

TEST_F(MViewInteract, ADoubleClickOnTheSelectedNameEditsIt) {
  TPixoranMView* v = Grid(3, false);
  v->SetDefaultBottomText(pxdtCustom);
  for (int32_t i = 0; i < 3; ++i) v->SetImageBottomText(i, "name" + std::to_string(i));
  ClickOn(v, 1);
  Pump();
  // Over the picture nothing opens; over the name line the editor does.
  const TPoint p = Centre(v, 1);
  DoubleClick(v, p.X, p.Y);
  Pump();
  // The editor may not have been created yet, so a null one counts as closed.
  EXPECT_TRUE(v->TextEditor() == nullptr || !v->TextEditor()->Visible());
  // The middle of the bottom line, measured up from the cell's lower edge: with a text height of
  // 16 it is 91 pixels below the top of the cell.
  const int32_t lineY = v->ImageY(1) + 100 - v->BottomTextHeight() / 2 - 1;
  DoubleClick(v, p.X, lineY);
  Pump();
  ASSERT_NE(v->TextEditor(), nullptr);
  EXPECT_TRUE(v->TextEditor()->Visible());
  EXPECT_EQ(v->TextEditor()->Text(), "name1");
  Press(VK_ESCAPE);
  Pump();
  EXPECT_FALSE(v->TextEditor()->Visible());
  // Escape closes the editor and leaves the stored text alone.
  EXPECT_EQ(v->ImageBottomText(1), "name1");
}

TEST_F(MViewInteract, ColumnEdgesInTheHeaderResizeTheirColumn) {
  TPixoranMView* v = Grid(3, false);
  v->SetViewStyleIndex(0);  // columns
  Pump();
  ASSERT_EQ(v->Style(), pxmsColumns);
  const int32_t edge = v->HeaderRight(0), before = v->GetColumnWidth(0);
  ASSERT_GT(edge, 0);
  const int32_t y = v->GetHeaderHeight() / 2;
  // The edge can be gripped a few pixels to its side, and the cursor shows it.
  MouseMove(v, edge + 3, y);
  EXPECT_EQ(v->Cursor(), crHSplit);
  MouseDown(v, edge + 3, y);
  MouseMove(v, edge + 33, y, {ssLeft});
  MouseUp(v, edge + 33, y);
  // The column grows by the mouse's travel, 33 - 3 = 30, not by its distance from the edge, so it
  // does not jump when gripped off centre.
  EXPECT_EQ(v->GetColumnWidth(0), before + 30);
  MouseMove(v, edge + 100, 200);
  EXPECT_EQ(v->Cursor(), crDefault);
}

TEST_F(MViewInteract, SelectingOnReleaseAndDraggingASelectionKeepIt) {
  // Options, press on, the selection after the press, after the release.
  struct Case {
    TPXMultiSelectionOptions Options;
    int32_t Entry;
    std::vector<int32_t> AfterPress, AfterRelease;
  };
  // Entries 1 and 2 are selected before the press. Pressing 2 keeps both, in case a drag follows,
  // and the release selects it alone; pressing 5 selects at once unless selecting waits for the
  // release.
  const Case cases[] = {
      {{}, 5, {5}, {5}},
      {{}, 2, {1, 2}, {2}},
      {{pxmoSelectOnMouseUp}, 5, {1, 2}, {5}},
      {{pxmoOptimizeForDragging}, 2, {1, 2}, {2}},
      {{pxmoOptimizeForDragging}, 5, {5}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Entry);
    TPixoranMView* v = Grid(8);
    ClickOn(v, 1);
    ClickOn(v, 2, {ssCtrl});
    // Set after the two clicks, so that the starting selection is the same in each case.
    v->SetMultiSelectionOptions(c.Options);
    const TPoint p = Centre(v, c.Entry);
    MouseDown(v, p.X, p.Y);
    Pump();
    EXPECT_EQ(Selection(v), c.AfterPress);
    MouseUp(v, p.X, p.Y);
    Pump();
    EXPECT_EQ(Selection(v), c.AfterRelease);
    delete v;
  }
}

TEST_F(MViewInteract, HoveredCellsShowTheirCheckBox) {
  TPixoranMView* v = Grid(8, false);
  v->SetBackground(clWhite);
  v->SetCheckboxes(pxcbShowOnHover);
  Pump();
  const TRect box = v->CheckboxRect(1);
  EXPECT_EQ(Pixel(v, box.Left, box.Top), RGB(255, 255, 255));
  const TPoint p = Centre(v, 1);
  MouseMove(v, p.X, p.Y);
  EXPECT_EQ(v->HoverImage(), 1);
  // The classic box's outer corner is the button shadow.
  EXPECT_EQ(Pixel(v, box.Left, box.Top), RGB(128, 128, 128));
  // Entries 1 and 3 are in the same row, so a change of x is enough to leave the cell, and the box
  // must go with the hover.
  MouseMove(v, Centre(v, 3).X, p.Y);
  Pump();
  EXPECT_EQ(Pixel(v, box.Left, box.Top), RGB(255, 255, 255));
  // With a hover colour as well, the hovered cell takes it at once, its box drawn over it.
  v->SetThumbnailsBackgroundHover(clYellow);
  MouseMove(v, p.X, p.Y);
  Pump();
  EXPECT_EQ(v->HoverImage(), 1);
  // Two pixels outside the box's corner is still inside the cell, so this reads the hover colour
  // beside the box.
  EXPECT_EQ(Pixel(v, box.Left - 2, box.Top - 2), RGB(255, 255, 0));
  EXPECT_EQ(Pixel(v, box.Left, box.Top), RGB(128, 128, 128));
  MouseMove(v, Centre(v, 3).X, p.Y);
  Pump();
  EXPECT_EQ(Pixel(v, box.Left - 2, box.Top - 2), RGB(255, 255, 255));
  const TRect box3 = v->CheckboxRect(3);
  EXPECT_EQ(Pixel(v, box3.Left - 2, box3.Top - 2), RGB(255, 255, 0));

  // In the columns style the header lies over a cell scrolled under it, its box too.
  v->SetThumbnailsBackgroundHover(clNone);
  v->SetViewStyleIndex(0);
  // A low window, so that the three or more rows do not fit and the view can scroll.
  v->SetBounds(0, 0, 420, 120);
  Pump();
  const int32_t header = v->GetHeaderHeight();
  ASSERT_GT(header, 0);
  // Adding ViewY turns the box's top into a content position. Taking off the header and adding 5
  // leaves the top 5 pixels above the header's lower edge: top 60 and header 20 scroll to 45,
  // which puts the box at 15.
  v->SetViewXY(0, v->CheckboxRect(2).Top + v->ViewY() - header + 5);
  Pump();
  ASSERT_LT(v->CheckboxRect(2).Top, header);
  // Just below the header, on the part of the box that still shows, so that entry 2 is hovered and
  // not the header.
  MouseMove(v, v->CheckboxRect(2).Left + 2, header + 2);
  ASSERT_EQ(v->HoverImage(), 2);
  ExpectShowsWholeRepaint(v, "a cell under the header hovered");
}
