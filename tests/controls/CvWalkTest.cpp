// Random walks of the controls: mouse work, keys and a program's changes in random order; after
// every step (and every move of a drag) the window must show what a repaint of the whole control
// shows, and the control's state must stay consistent.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/CvBmpBtn.h"
#include "controls/CvButton.h"
#include "controls/CvEdit.h"
#include "controls/CvPanel.h"
#include "controls/CvRadChk.h"
#include "controls/CvSpnEdt.h"
#include "controls/CvStatus.h"
#include "controls/CvTabs.h"
#include "controls/CvTrkBar.h"
#include "platform/forms/FormsTesting.h"
#include "tests/controls/ControlsTestSupport.h"

namespace {

using TTS = TThumbStyle;

// A framed edit that may show its drop button.
class TDropEdit : public TCvCustomEdit {
 public:
  using TCvCustomEdit::TCvCustomEdit;
  using TCvCustomEdit::SetDropButtonVisible;
};

// What typing does to an edit's text: a plain model of the caret, the selection and the keys.
struct TTypingModel {
  // The model keeps 0 <= Start and Start + Length <= Text.size(). The erase and insert calls below
  // rely on it, since std::string throws when a position lies beyond its end.
  std::string Text;
  int32_t Start = 0, Length = 0;  // the selection (the caret at Start when empty)
  // Copies the edit's real state after actions the model does not work out, such as mouse work or
  // a program's changes. A text comparison right after a Sync holds by itself; the model tests the
  // edit only through the keys applied since then.
  void Sync(TCustomEdit* E) {
    Text = E->Text();
    Start = E->SelStart();
    Length = E->SelLength();
  }
  // Removes the selection and leaves the caret at Start. With Length 0 it changes nothing, so the
  // typing branch calls it without asking first.
  void Erase() {
    Text.erase(static_cast<size_t>(Start), static_cast<size_t>(Length));
    Length = 0;
  }
  // Applies one key to the model. Ch is read only in the default branch, which inserts it for any
  // key not listed, so a caller must not pass keys here that neither type nor appear in the list.
  void Key(uint16_t VK, char Ch) {
    const auto n = static_cast<int32_t>(Text.size());
    switch (VK) {
      case VK_BACK:
        // A selection is removed as a whole and nothing more. Without one the caret steps back
        // first: "start" with Start 3 goes to Start 2, loses the 'a' and becomes "strt". At Start
        // 0 nothing happens.
        if (Length) Erase();
        else if (Start > 0) Text.erase(static_cast<size_t>(--Start), 1);
        break;
      case VK_DELETE:
        // Unlike backspace, the caret stays where it is, and at the end of the text there is
        // nothing to remove.
        if (Length) Erase();
        else if (Start < n) Text.erase(static_cast<size_t>(Start), 1);
        break;
      // With a selection, left and right only collapse it to the matching end. Start 1 and Length
      // 3 give a caret at 1 for left and at 4 for right. Without one the caret moves by one and
      // stops at the ends of the text.
      case VK_LEFT: Start = Length ? Start : std::max(Start - 1, 0); Length = 0; break;
      case VK_RIGHT: Start = Length ? Start + Length : std::min(Start + 1, n); Length = 0; break;
      case VK_HOME: Start = Length = 0; break;
      case VK_END: Start = n; Length = 0; break;
      default:
        // Typing replaces the selection. "start" with Start 1 and Length 3 loses "tar", takes 'a'
        // at 1 and becomes "sat", with the caret behind the new character at 2.
        Erase();
        Text.insert(static_cast<size_t>(Start++), 1, Ch);
        break;
    }
  }
};

// Helpers shared by the walks. Those that act on a control take the walk's Pick for their random
// numbers and write into What a description of the action, which the failure messages use.
class CvWalkTest : public ControlsFormTest {
 protected:
  // A random point of C's client area and a margin of M pixels around it.
  static TPoint Around(TControl* C, const TPick& Pick, int32_t M = 6) {
    // The range runs from -M to size - 1 + M on each axis. A 120 pixel wide control with M 6 gives
    // x from -6 to 125, so some points fall outside and the pointer is also seen leaving the
    // control. M 0 keeps the point inside.
    return TPoint(Pick(-M, C->Width() - 1 + M), Pick(-M, C->Height() - 1 + M));
  }
  static std::string At(const char* What, TPoint P) {
    return std::string(What) + " " + std::to_string(P.X) + "," + std::to_string(P.Y);
  }
  // The pointer moved to a random point of C and a margin of M around it.
  static void Hover(TControl* C, const TPick& Pick, int32_t M, std::string& What) {
    const TPoint p = Around(C, Pick, M);
    MouseMove(C, p.X, p.Y);
    What = At("hover", p);
  }
  // A double click at a random point of C.
  static void DoubleClickSomewhere(TControl* C, const TPick& Pick, std::string& What) {
    const TPoint p = Around(C, Pick, 0);
    DoubleClick(C, p.X, p.Y);
    What = At("double click", p);
  }
  // A press at From, up to MaxMoves moves of up to Reach (the window checked after each) and a
  // release, the button Button held throughout.
  static void Drag(TControl* C, const TPick& Pick, TPoint From, int32_t MaxMoves, int32_t Reach, std::string& What,
                   TMouseButton Button = mbLeft) {
    // What is filled before the first event, so a failure reported in the middle of the drag
    // already names where it started.
    What = At("drag from", From);
    MouseMove(C, From.X, From.Y);
    MouseDown(C, From.X, From.Y, Button);
    TPoint p = From;
    // The number of moves may be 0, which makes the drag a plain click at From.
    for (int32_t k = Pick(0, MaxMoves); k > 0; --k) {
      // Each move starts from the last point and is not held inside the control. Eight moves with
      // a Reach of 30 can end 240 pixels away on either axis, so the drag also runs outside the
      // control's bounds.
      p = TPoint(p.X + Pick(-Reach, Reach), p.Y + Pick(-Reach, Reach));
      // The shift state must name the held button, so that the control sees a drag and not a plain
      // hover.
      MouseMove(C, p.X, p.Y, TShiftState{Button == mbLeft ? ssLeft : ssRight});
      ExpectShowsWholeRepaint(C, What + At(", at", p));
      // A fatal GoogleTest failure leaves only the function it occurred in, so the drag has to ask
      // for it and stop. In that case the button is not released.
      if (::testing::Test::HasFatalFailure()) return;
    }
    MouseUp(C, p.X, p.Y, Button);
    What += At(", released at", p);
  }
};

// =============================================================================================
// Track bar

TEST_F(CvWalkTest, ATrackBarShowsWhatARepaintShowsAfterAnyStep) {
  // The bar and the second control are made once for the whole test. The lambdas below work on
  // these same objects, so what begin does not reset is carried over if it runs again.
  auto* bar = Add<TCvTrackBar>(nullptr, 20, 20, 200, 35);
  auto* other = Add<TCvTrackBar>(nullptr, 20, 240, 100, 35);  // takes the focus away
  const TTS styles[] = {TTS::tsBox, TTS::tsMixer, TTS::tsPointer, TTS::tsFlat, TTS::tsXPPointer, TTS::tsXPBox};
  auto begin = [&] {
    // Brings back the state that matters for a known start. The bar is enabled before SetFocus,
    // since an earlier step may have left it disabled and unable to take the focus. Ticks,
    // selection, page size, pointer type, colour and transparency stay as they were.
    bar->SetEnabled(true);
    bar->SetBounds(20, 20, 200, 35);
    bar->SetMin(0);
    bar->SetMax(10);
    bar->SetPosition(0);
    bar->SetThumbStyle(TTS::tsPointer);
    bar->SetFocus();
    Pump();
  };
  auto step = [&](const TPick& Pick, std::string& What) {
    // Hovering, dragging the thumb and keys have two labels each among the fourteen values, the
    // other actions one. The value 13 has no label and reaches the double click in the default
    // branch.
    switch (Pick(0, 13)) {
      case 0:
      case 1: {
        Hover(bar, Pick, 20, What);
        break;
      }
      case 2:
      case 3: {
        // The thumb's rectangle is read anew for each drag, because position, range, size and
        // thumb style may all have changed. The press lands within 2 pixels of its centre.
        const TRect t = bar->ThumbRect();
        Drag(bar, Pick, TPoint((t.Left + t.Right) / 2 + Pick(-2, 2), (t.Top + t.Bottom) / 2 + Pick(-2, 2)), 8, 30,
             What);
        break;
      }
      case 4: {
        // A press on the track pages, repeating while held.
        const TRect t = bar->TrackRect();
        // Right and Bottom are exclusive, hence the - 1. The max keeps the upper bound from
        // falling below the lower one when the track is empty: Left 10 and Right 10 give Pick(10,
        // 10) rather than Pick(10, 9).
        const TPoint p(Pick(t.Left, std::max(t.Left, t.Right - 1)), Pick(t.Top, std::max(t.Top, t.Bottom - 1)));
        MouseMove(bar, p.X, p.Y);
        MouseDown(bar, p.X, p.Y);
        // The press is held for 0, 150, 300 or 450 ms.
        const int32_t held = Pick(0, 3) * 150;
        What = At("press on the track at", p) + " for " + std::to_string(held) + " ms";
        if (held) AdvanceTime(held);
        // This check comes before the release, so it sees the window while the button is still
        // down.
        ExpectShowsWholeRepaint(bar, What);
        MouseUp(bar, p.X, p.Y);
        break;
      }
      case 5:
      case 6: {
        static const uint16_t keys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_PRIOR, VK_NEXT,
                                        VK_HOME, VK_END,   VK_ADD, VK_SUBTRACT};
        const uint16_t key = keys[Pick(0, 9)];
        // The key goes to whatever has the focus. After a step that moved the focus away, it does
        // not reach the bar.
        Press(key);
        What = "key " + std::to_string(key);
        break;
      }
      case 7: {
        // hi may come out equal to lo or up to 2 below it, such as 5..3. The bar must cope with an
        // empty or reversed request, since check demands Min < Max afterwards.
        const int32_t lo = Pick(-20, 10), hi = lo + Pick(-2, 40);
        // Each setter meets the old value of the other end, so both orders are tried. Going from
        // 0..10 to 10..45, setting the minimum first meets a maximum that is still 10, while the
        // other order never has the two ends equal.
        if (Pick(0, 1)) {
          bar->SetMin(lo);
          bar->SetMax(hi);
        } else {
          bar->SetMax(hi);
          bar->SetMin(lo);
        }
        What = "range " + std::to_string(lo) + ".." + std::to_string(hi);
        break;
      }
      case 8: {
        // Reaches 3 beyond either end of the range, so that the bar has to limit the position
        // itself. check then requires it to lie between Min and Max.
        const int32_t p = Pick(bar->Min() - 3, bar->Max() + 3);
        bar->SetPosition(p);
        What = "position " + std::to_string(p);
        break;
      }
      case 9: {
        bar->SetEnabled(!bar->Enabled());
        What = bar->Enabled() ? "enabled" : "disabled";
        break;
      }
      case 10: {
        // One of three values picks a tall shape and the other two a wide one, so both layouts
        // come up during a walk.
        const bool tall = Pick(0, 2) == 0;
        const int32_t w = tall ? Pick(30, 45) : Pick(60, 260), h = tall ? Pick(80, 220) : Pick(30, 45);
        bar->SetBounds(20, 20, w, h);
        What = "size " + std::to_string(w) + " x " + std::to_string(h);
        break;
      }
      case 11: {
        // An earlier step may have disabled the bar, so it is given the focus only when CanFocus
        // allows. What reports where the focus ended, which need not be what the step tried.
        if (Pick(0, 1)) other->SetFocus();
        else if (bar->CanFocus()) bar->SetFocus();
        What = bar->Focused() ? "focus to the bar" : "focus away";
        break;
      }
      case 12: {
        // The value 5 has no label and reaches the pointer type in the default branch.
        switch (Pick(0, 7)) {
          case 6: bar->SetTransparent(!bar->Transparent()); What = "transparent or not"; break;
          case 7: bar->SetColor(Pick(0, 1) ? clWhite : clBtnFace); What = "colour"; break;
          case 0: bar->SetThumbStyle(styles[Pick(0, 5)]); What = "thumb style"; break;
          case 1: bar->SetShowTicks(!bar->ShowTicks()); What = "ticks shown or not"; break;
          // The two ends of the selection are drawn independently, so the start may lie above the
          // end.
          case 2: bar->SetSelStart(Pick(bar->Min(), bar->Max())); What = "selection start"; break;
          case 3: bar->SetSelEnd(Pick(bar->Min(), bar->Max())); What = "selection end"; break;
          case 4: bar->SetPageSize(static_cast<uint16_t>(Pick(1, 5))); What = "page size"; break;
          default: bar->SetPointerType(Pick(0, 1) ? ptWin95 : ptStandard); What = "pointer type"; break;
        }
        break;
      }
      default: {
        DoubleClickSomewhere(bar, Pick, What);
        break;
      }
    }
  };
  auto check = [&] {
    // These are assertions and not expectations because the division below needs Max - Min to be
    // above 0. A failure here leaves check before it gets there.
    ASSERT_LE(bar->Min(), bar->Position());
    ASSERT_LE(bar->Position(), bar->Max());
    ASSERT_LT(bar->Min(), bar->Max());
    // The thumb stands where the position puts it.
    const TRect t = bar->ThumbRect();
    // The orientation is read back from the bar, as no step sets it. It decides along which axis
    // the thumb is measured.
    const bool horizontal = bar->Orientation() == orHorizontal;
    const int64_t length = horizontal ? bar->ThumbImage()->Width() : bar->ThumbImage()->Height();
    // The thumb keeps 4 pixels from each end, together the 8 taken off. A 200 pixel wide bar with
    // a 12 pixel thumb has a travel of 180.
    const int64_t travel = (horizontal ? bar->Width() : bar->Height()) - length - 8;
    // The multiplication comes before the division, in 64 bits, so that neither precision nor
    // range is lost. With a travel of 180 and a range of 0..10, position 4 gives 72, so a
    // horizontal thumb has its left edge at 76.
    const int64_t along = travel * (int64_t{bar->Position()} - bar->Min()) / (int64_t{bar->Max()} - bar->Min());
    if (horizontal) EXPECT_EQ(t.Left, 4 + along);
    else EXPECT_EQ(t.Bottom, bar->Height() - 4 - along);
    // The rectangle must be as long as the thumb's image, otherwise the travel worked out above
    // would not match what is drawn.
    EXPECT_EQ(horizontal ? t.Width() : t.Height(), length);
    // Steps that press a button also release it before they end, so no drag may be left over
    // between steps.
    EXPECT_FALSE(bar->Dragging());
  };
  Walk(bar, {1, 2, 6}, 70, begin, step, check);
}

// =============================================================================================
// Page control

TEST_F(CvWalkTest, APageControlShowsWhatARepaintShowsAfterAnyStep) {
  // The page control grows to 400 x 300 at 20,20, so it reaches down to 320. The larger form
  // leaves room for that and for the track bar at 400, which stays clear of it.
  form_->SetClientWidth(640);
  form_->SetClientHeight(480);
  auto* pc = Add<TCvPageControl>(nullptr, 20, 20, 300, 140);
  auto* other = Add<TCvTrackBar>(nullptr, 20, 400, 100, 35);  // takes the focus away
  pc->SetAllowTabDragging(true);
  // The handler allows every close, so a click on the close button is not refused.
  pc->SetOnClose(TCvTabCloseEvent([](TObject*, bool& Allow) { Allow = true; }));
  // Runs on through the whole test and is not reset by begin, so each caption gets its own number
  // and a failure message can be matched to one page.
  int32_t made = 0;
  auto addPage = [&](const TPick& Pick) {
    static const char* const words[] = {"A", "Page", "&Options", "Much longer caption", "W"};
    // Setting the page control is what adds the page to it. Deleting a sheet also takes it off the
    // form's list of owned components, so the delete calls in begin and step leave nothing for the
    // form to free twice.
    auto* sheet = new TCvTabSheet(form_.get());  // owned by the form
    sheet->SetCaption(std::string(words[Pick(0, 4)]) + " " + std::to_string(++made));
    sheet->SetPageControl(pc);
    return sheet;
  };
  const TCvTabStyle tabStyles[] = {TCvTabStyle::tsSingleSlant, TCvTabStyle::tsDoubleSlant, TCvTabStyle::tsCutCorner,
                                   TCvTabStyle::tsRoundCorners, TCvTabStyle::tsBackSlant};
  // begin receives no Pick, so the first captions come from a generator of their own. It lives
  // outside begin and is not seeded again, so a second run of begin goes on in its sequence.
  std::mt19937 setup(0);
  const TPick setupPick = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(setup); };
  // A visible tab's centre, or a random point when there is none.
  auto tabPoint = [&](const TPick& Pick) {
    // Makes up to four random tries, since a tab may be scrolled out of view. After four misses it
    // returns a random point even if some tab is visible. The tab positions are read at each call
    // because steps and drags can change the layout.
    const int32_t n = pc->Tabs()->Count();
    for (int32_t tries = 0; n > 0 && tries < 4; ++tries) {
      const int32_t i = Pick(0, n - 1);
      if (!pc->IsTabInView(i)) continue;
      const TRect r = pc->TabClientRect(i);
      return TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    return Around(pc, Pick, 0);
  };
  auto begin = [&] {
    while (pc->PageCount() > 0) delete pc->Pages(0);
    // The old pages are gone by now, and their hidden or disabled tabs with them, so the control
    // is reset while empty and then filled again.
    pc->SetEnabled(true);
    pc->SetBounds(20, 20, 300, 140);
    pc->SetTabOrientation(toTop);
    pc->SetTabStyle(TCvTabStyle::tsSingleSlant);
    pc->SetMultiLine(false);
    pc->SetShowCloseButton(false);
    // The six pages are added after style, orientation and row mode are back at their defaults.
    // Each caption comes from the separate setup generator.
    for (int32_t i = 0; i < 6; ++i) addPage(setupPick);
    pc->SetActivePageIndex(0);
    pc->SetFocus();
    Pump();
  };
  auto step = [&](const TPick& Pick, std::string& What) {
    // Hovering, clicking and keys have two labels each among the seventeen values. The value 16
    // reaches the double click in the default branch.
    switch (Pick(0, 16)) {
      case 0:
      case 1: {
        const TPoint p = Pick(0, 1) ? tabPoint(Pick) : Around(pc, Pick, 20);
        MouseMove(pc, p.X, p.Y);
        What = At("hover", p);
        // Half of the hovers are followed by 70 ms, so that both the window right after the move
        // and the one a little later are checked.
        if (Pick(0, 1)) {
          AdvanceTime(70);
          What += " and wait";
        }
        break;
      }
      case 2:
      case 3: {
        // Three of four clicks aim at a tab's centre, the rest anywhere in the control.
        const TPoint p = Pick(0, 3) ? tabPoint(Pick) : Around(pc, Pick, 0);
        MouseMove(pc, p.X, p.Y);
        Click(pc, p.X, p.Y);
        What = At("click", p);
        break;
      }
      case 4: {
        const TPoint p = tabPoint(Pick);
        What = At("tab drag from", p);
        MouseMove(pc, p.X, p.Y);
        MouseDown(pc, p.X, p.Y);
        TPoint q = p;
        // At least one move is made, unlike in Drag, so this is more than a click.
        for (int32_t k = Pick(1, 6); k > 0; --k) {
          // Two of three moves go to a tab, which exercises dropping one tab on another. The
          // others may leave the control by up to 40 pixels.
          q = Pick(0, 2) ? tabPoint(Pick) : Around(pc, Pick, 40);
          MouseMove(pc, q.X, q.Y, {ssLeft});
          // One move in four is followed by 300, 600 or 900 ms with the button held, so that work
          // driven by timers runs in the middle of a drag.
          if (Pick(0, 3) == 0) AdvanceTime(Pick(1, 3) * 300);
          ExpectShowsWholeRepaint(pc, What + At(", at", q));
          if (::testing::Test::HasFatalFailure()) return;
        }
        MouseUp(pc, q.X, q.Y);
        What += At(", dropped at", q);
        break;
      }
      case 5:
      case 6: {
        static const uint16_t keys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END, VK_TAB};
        const uint16_t key = keys[Pick(0, 6)];
        // Tab is sent with Ctrl, with or without Shift, since a plain Tab is the usual key for
        // leaving a control. The other keys carry no shift state.
        const TShiftState shift = key == VK_TAB ? (Pick(0, 1) ? TShiftState{ssCtrl} : TShiftState{ssCtrl, ssShift})
                                                : TShiftState{};
        Press(key, "", shift);
        What = "key " + std::to_string(key);
        break;
      }
      case 7: {
        addPage(Pick);
        What = "page added";
        break;
      }
      case 8: {
        // With no pages left the step does nothing. Without this test the Pick below would get the
        // range 0..-1.
        if (pc->PageCount() == 0) break;
        // Any page may go, the active one included, and the control then has to settle on another
        // tab or on none. check looks at the result.
        delete pc->Pages(Pick(0, pc->PageCount() - 1));
        What = "page removed";
        break;
      }
      case 9: {
        if (pc->PageCount() == 0) break;
        TCvTabSheet* s = pc->Pages(Pick(0, pc->PageCount() - 1));
        if (Pick(0, 1)) {
          // A page with a hidden tab still counts in PageCount but has no entry in Tabs. check
          // relies on this difference.
          s->SetTabVisible(!s->TabVisible());
          What = "tab shown or hidden";
        } else {
          s->SetTabEnabled(!s->TabEnabled());
          What = "tab enabled or disabled";
        }
        break;
      }
      case 10: {
        // Valid indexes run from 0 to PageCount - 1. The range goes one beyond at both ends, so
        // with 6 pages -1 and 6 are tried as well.
        const int32_t i = Pick(-1, pc->PageCount());
        pc->SetActivePageIndex(i);
        What = "active page " + std::to_string(i);
        break;
      }
      case 11: {
        switch (Pick(0, 3)) {
          case 0: pc->SetTabOrientation(static_cast<TCvTabOrientation>(Pick(0, 3))); What = "orientation"; break;
          case 1: pc->SetTabStyle(tabStyles[Pick(0, 4)]); What = "tab style"; break;
          case 2: pc->SetMultiLine(!pc->MultiLine()); What = "multi-line or not"; break;
          default: pc->SetShowCloseButton(!pc->ShowCloseButton()); What = "close button or not"; break;
        }
        break;
      }
      case 12: {
        // The smallest size, 80 x 60, is far too narrow for six tabs in one row, so layouts with
        // tabs out of view come up too.
        const int32_t w = Pick(80, 400), h = Pick(60, 300);
        pc->SetBounds(20, 20, w, h);
        What = "size " + std::to_string(w) + " x " + std::to_string(h);
        break;
      }
      case 13: {
        pc->SetEnabled(!pc->Enabled());
        What = pc->Enabled() ? "enabled" : "disabled";
        break;
      }
      case 14: {
        if (Pick(0, 1)) other->SetFocus();
        else if (pc->CanFocus()) pc->SetFocus();
        What = pc->Focused() ? "focus to the control" : "focus away";
        break;
      }
      case 15: {
        // The two buttons have different types, so both are cast to their common base to give the
        // conditional a single type. Either may be null or hidden, and then the step does nothing.
        TCvTabStripButton* b = Pick(0, 1) ? static_cast<TCvTabStripButton*>(pc->Scroller())
                                          : static_cast<TCvTabStripButton*>(pc->CloseButton());
        if (!b || !b->Visible()) break;
        // The point is in the button's own coordinates, because the mouse calls below go to the
        // button and not to the page control.
        const TPoint p(Pick(0, b->Width() - 1), Pick(0, b->Height() - 1));
        MouseMove(b, p.X, p.Y);
        MouseDown(b, p.X, p.Y);
        // Half of the presses are held for 100 to 600 ms before the release.
        if (Pick(0, 1)) AdvanceTime(Pick(1, 6) * 100);
        MouseUp(b, p.X, p.Y);
        What = At(b == pc->Scroller() ? "scroller click" : "close click", p);
        break;
      }
      default: {
        const TPoint p = tabPoint(Pick);
        DoubleClick(pc, p.X, p.Y);
        What = At("double click", p);
        break;
      }
    }
  };
  auto check = [&] {
    const int32_t n = pc->Tabs()->Count();
    int32_t withTab = 0;
    // TabVisible adds 0 or 1. Six pages with two hidden tabs give 4, which must be the number of
    // entries in Tabs.
    for (int32_t i = 0; i < pc->PageCount(); ++i) withTab += pc->Pages(i)->TabVisible();
    ASSERT_EQ(n, withTab);
    // An index of -1 stands for no selected tab, as with no pages at all. Otherwise the index must
    // name an existing tab.
    ASSERT_GE(pc->TabIndex(), -1);
    ASSERT_LT(pc->TabIndex(), n);
    // The tab index counts visible tabs only, so it can differ from the page's index. The active
    // page has to report the same tab as the control does.
    if (pc->TabIndex() >= 0) {
      ASSERT_NE(pc->ActivePage(), nullptr);
      EXPECT_EQ(pc->ActivePage()->TabIndex(), pc->TabIndex());
    }
    // The scroller and the close button are controls of their own, so they get checks of their
    // own. Both may be null or hidden.
    for (TControl* b : {static_cast<TControl*>(pc->Scroller()), static_cast<TControl*>(pc->CloseButton())})
      if (b && b->Visible()) ExpectShowsWholeRepaint(b, "a strip button");
  };
  Walk(pc, {1, 4}, 60, begin, step, check);
}

// =============================================================================================
// Buttons, tool buttons, bitmap buttons, check boxes and a radio group

// The controls a walk of one kind works on (the first is the walk's), what a program changes
// on them besides enabling, captions, sizes and focus, and what must hold of their state.
struct TButtonKind {
  const char* Name;
  // The pointers are not owned here. The list must not be empty, since its front is the control
  // handed to Walk.
  std::vector<TControl*> Controls;
  // Makes one random change and returns its description for What.
  std::function<std::string(TControl*, const std::function<int32_t(int32_t, int32_t)>&)> Change;
  // May be empty for a kind without a rule to check. The caller tests for that.
  std::function<void()> Check;
};

// The kinds are collected first and then walked one after another on the same form, so the
// controls of the other kinds stay in place during a walk.
TEST_F(CvWalkTest, ButtonsAndCheckBoxesShowWhatARepaintShowsAfterAnyStep) {
  auto* other = Add<TCvTrackBar>(nullptr, 20, 240, 100, 35);  // takes the focus away
  std::vector<TButtonKind> kinds;
  {
    auto* a = Add<TCvButton>(nullptr, 20, 20, 90, 26);
    auto* b = Add<TCvButton>(nullptr, 120, 20, 90, 26);
    for (TCvButton* x : {a, b}) x->SetGroupIndex(1);
    a->SetAllowAllUp(true);
    // a and b are locals of this block, while the check runs long after it ends, so the check
    // captures the pointers by value.
    kinds.push_back({"buttons", {a, b}, [](TControl* C, const TPick& Pick) -> std::string {
                       auto* x = static_cast<TCvButton*>(C);
                       switch (Pick(0, 3)) {
                         case 0: x->SetDown(!x->Down()); return "down or up";
                         case 1: x->SetDefault(!x->Default()); return "default or not";
                         case 2: x->SetHotTrack(!x->HotTrack()); return "hot track or not";
                         // Moves the button between no group (0) and group 1, so the two are not
                         // always in the same group. The check forbids both being down only when
                         // they share a group other than 0.
                         default: x->SetGroupIndex(x->GroupIndex() ? 0 : 1); return "grouped or not";
                       }
                     },
                     [a, b] { EXPECT_FALSE(a->Down() && b->Down() && a->GroupIndex() && a->GroupIndex() == b->GroupIndex()); }});
  }
  {
    auto* a = Add<TCvToolButton>(nullptr, 20, 60, 60, 24);
    auto* b = Add<TCvToolButton>(nullptr, 90, 60, 60, 24);
    // No step changes this group, so here the check can simply forbid both buttons being down at
    // once.
    for (TCvToolButton* x : {a, b}) x->SetGroupIndex(2);
    kinds.push_back({"tool buttons", {a, b}, [](TControl* C, const TPick& Pick) -> std::string {
                       auto* x = static_cast<TCvToolButton*>(C);
                       switch (Pick(0, 3)) {
                         case 0: x->SetDown(!x->Down()); return "down or up";
                         case 1: x->SetFlat(!x->Flat()); return "flat or not";
                         case 2: x->SetVisualStyle(static_cast<TCvVisualStyle>(Pick(0, 2))); return "visual style";
                         default: x->SetAllowAllUp(!x->AllowAllUp()); return "all up or not";
                       }
                     },
                     [a, b] { EXPECT_FALSE(a->Down() && b->Down()); }});
  }
  {
    auto* a = Add<TCvBmpButton>(nullptr, 20, 100, 80, 26);
    kinds.push_back({"bitmap button", {a}, [](TControl* C, const TPick& Pick) -> std::string {
                       auto* x = static_cast<TCvBmpButton*>(C);
                       switch (Pick(0, 2)) {
                         case 0: x->SetButtonBorder(static_cast<TButtonBorder>(Pick(0, 2))); return "border";
                         case 1: x->SetGroupIndex(x->GroupIndex() ? 0 : 3); return "grouped or not";
                         default: x->SetDown(!x->Down()); return "down or up";
                       }
                     },
                     nullptr});
  }
  {
    auto* a = Add<TCvCheckBox>(nullptr, 20, 140, 120, 20);
    kinds.push_back({"check box", {a}, [](TControl* C, const TPick& Pick) -> std::string {
                       auto* x = static_cast<TCvCheckBox*>(C);
                       switch (Pick(0, 2)) {
                         // The state is set directly, without regard to AllowGrayed, so a grayed
                         // box also occurs while graying is switched off.
                         case 0: x->SetState(static_cast<TCheckBoxState>(Pick(0, 2))); return "state";
                         case 1: x->SetAllowGrayed(!x->AllowGrayed()); return "grayed allowed or not";
                         default: x->SetTransparent(!x->Transparent()); return "transparent or not";
                       }
                     },
                     nullptr});
  }
  {
    // The radio buttons get a panel of their own as parent, which keeps them together as one
    // group, apart from the other controls on the form.
    auto* group = Add<TCvPanel>(nullptr, 200, 100, 160, 100);
    std::vector<TControl*> radios;
    for (int32_t i = 0; i < 3; ++i) {
      auto* r = Add<TCvRadioButton>(group, 10, 10 + 28 * i, 120, 20);
      r->SetCaption("&" + std::string(1, static_cast<char>('a' + i)) + " choice");
      radios.push_back(r);
    }
    // The check wants exactly one button checked, so the walk has to start with one. After that
    // the program only ever checks a button and never unchecks one.
    static_cast<TCvRadioButton*>(radios[0])->SetChecked(true);
    kinds.push_back({"radio group", radios, [](TControl* C, const TPick& Pick) -> std::string {
                       auto* x = static_cast<TCvRadioButton*>(C);
                       if (Pick(0, 1)) {
                         x->SetChecked(true);
                         return "checked";
                       }
                       x->SetTransparent(!x->Transparent());
                       return "transparent or not";
                     },
                     [radios] {
                       // The vector was captured by value, since the original is gone when the
                       // check runs. Counting catches both a group with nothing checked and one
                       // with two.
                       int32_t checked = 0;
                       for (TControl* r : radios) checked += static_cast<TCvRadioButton*>(r)->Checked();
                       EXPECT_EQ(checked, 1);
                     }});
  }
  for (TButtonKind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    TControl* first = kind.Controls.front();
    // Taken before the walk starts, because steps resize the control. begin restores these bounds
    // for the first control only; the others keep the size they last got.
    const TRect home = first->BoundsRect();
    auto begin = [&] {
      for (TControl* c : kind.Controls) c->SetEnabled(true);
      first->SetBoundsRect(home);
      // Not every control need be a TWinControl. For one that is not, the cast gives null and the
      // focus stays where it is.
      if (auto* w = dynamic_cast<TWinControl*>(first); w && w->CanFocus()) w->SetFocus();
      Pump();
    };
    auto step = [&](const TPick& Pick, std::string& What) {
      // With a single control this is Pick(0, 0), so kinds with one control need no special case.
      TControl* c = kind.Controls[static_cast<size_t>(Pick(0, static_cast<int32_t>(kind.Controls.size()) - 1))];
      auto* win = dynamic_cast<TWinControl*>(c);
      switch (Pick(0, 10)) {
        case 0:
        case 1: {
          Hover(c, Pick, 10, What);
          break;
        }
        case 2:
        case 3: {
          // Four of five drags use the left button and one the right, so the controls also see a
          // button that should not press them the usual way.
          Drag(c, Pick, Around(c, Pick, 0), 4, 30, What, Pick(0, 4) ? mbLeft : mbRight);
          break;
        }
        case 4: {
          DoubleClickSomewhere(c, Pick, What);
          break;
        }
        case 5: {
          static const uint16_t keys[] = {VK_SPACE, VK_RETURN, VK_LEFT, VK_DOWN, VK_TAB};
          const uint16_t key = keys[Pick(0, 4)];
          // Half of the space presses are split in two, with a check between down and up. Press
          // sends both at once and would not show the window in the pressed state.
          if (Pick(0, 1) && key == VK_SPACE) {
            // Space held: down now, up in another step's check.
            SimulateKey(true, key, " ");
            ExpectShowsWholeRepaint(first, "space held");
            SimulateKey(false, key);
          } else {
            // Space also types a character, as on a keyboard. The other keys are sent without one.
            Press(key, key == VK_SPACE ? " " : "");
          }
          What = "key " + std::to_string(key);
          break;
        }
        case 6: {
          c->SetEnabled(!c->Enabled());
          What = c->Enabled() ? "enabled" : "disabled";
          break;
        }
        case 7: {
          static const char* const captions[] = {"", "&OK", "A much longer caption", "Two\r\nlines"};
          c->SetCaption(captions[Pick(0, 3)]);
          What = "caption";
          break;
        }
        case 8: {
          // The upper left corner stays where it is and only the size changes, to as little as 16
          // x 14, where a caption hardly fits.
          const TRect r = c->BoundsRect();
          c->SetBounds(r.Left, r.Top, Pick(16, 140), Pick(14, 40));
          What = "size";
          break;
        }
        case 9: {
          // A control that is not a window cannot take the focus, so for it this step always sends
          // the focus to the track bar.
          if (Pick(0, 1) || !win) other->SetFocus();
          else if (win->CanFocus()) win->SetFocus();
          What = "focus moved";
          break;
        }
        default: What = kind.Change(c, Pick); break;
      }
    };
    auto check = [&] {
      // Starts at 1 because the first control is the one given to Walk. A step on one control can
      // change the others in its group, so these are looked at after every step too.
      for (size_t i = 1; i < kind.Controls.size(); ++i) {
        ExpectShowsWholeRepaint(kind.Controls[i], "control " + std::to_string(i));
        if (::testing::Test::HasFatalFailure()) return;
      }
      if (kind.Check) kind.Check();
    };
    Walk(first, {1, 3, 4, 6, 31, 32, 33, 34, 35}, 60, begin, step, check);
    // Stops at the first kind that failed, so the kinds after it are not walked.
    if (HasFailure()) return;
  }
}

// =============================================================================================
// Framed edit and spin edit

TEST_F(CvWalkTest, EditsShowWhatARepaintShowsAfterAnyStep) {
  auto* other = Add<TCvTrackBar>(nullptr, 20, 240, 100, 35);  // takes the focus away
  auto* edit = Add<TDropEdit>(nullptr, 20, 20, 120, 21);
  auto* spin = Add<TCvSpinEdit>(nullptr, 20, 60, 80, 21);
  for (TWinControl* w : std::initializer_list<TWinControl*>{edit, spin}) {
    SCOPED_TRACE(w == edit ? "framed edit" : "spin edit");
    // Each edit gets its own model. Only the framed edit's text is compared with it; for the spin
    // edit it is filled but not used in check.
    TTypingModel model;
    auto begin = [&] {
      w->SetEnabled(true);
      w->SetBounds(20, w == edit ? 20 : 60, w == edit ? 120 : 80, 21);
      // The spin edit starts with its range check on and the value 5, the framed edit with a short
      // text. Read-only, flat buttons and the drop button are left as they were.
      if (w == spin) {
        spin->SetCheckRange(true);
        spin->SetValueProp(5);
      } else {
        edit->SetText("start");
      }
      w->SetFocus();
      Pump();
      // Synced last, because setting the text and taking the focus can both move the caret or
      // change the selection.
      model.Sync(static_cast<TCustomEdit*>(w));
    };
    auto step = [&](const TPick& Pick, std::string& What) {
      auto* e = static_cast<TCustomEdit*>(w);
      // Read before the action, because it decides whether a key sent in this step reached the
      // edit, and the action itself might move the focus.
      const bool mine = w->Focused();
      switch (Pick(0, 11)) {
        case 0:
        case 1: {
          Hover(w, Pick, 10, What);
          break;
        }
        case 2: {
          Drag(w, Pick, Around(w, Pick, 0), 4, 20, What);
          // Where a mouse drag puts the caret depends on the font, which the model does not know,
          // so the result is copied from the edit.
          model.Sync(e);
          break;
        }
        case 3: {
          DoubleClickSomewhere(w, Pick, What);
          model.Sync(e);
          break;
        }
        case 4:
        case 5:
        case 6: {
          static const uint16_t keys[] = {VK_BACK, VK_DELETE, VK_LEFT, VK_RIGHT, VK_HOME, VK_END, 'A', '7', VK_UP,
                                          VK_DOWN, VK_PRIOR, VK_NEXT};
          // The framed edit gets the first eight keys only, which the model can follow. The up,
          // down and page keys at the end of the list are for the spin edit.
          const uint16_t key = keys[Pick(0, w == spin ? 11 : 7)];
          const char ch = key == 'A' ? 'a' : key == '7' ? '7' : 0;
          // Backspace types its character, as the keyboard does.
          Press(key, ch ? std::string(1, ch) : key == VK_BACK ? "\b" : "");
          What = "key " + std::to_string(key);
          // Without the focus, or while disabled, the edit did not get the key, so the model must
          // not apply it either.
          if (!mine || !w->Enabled()) break;
          // Tells the keys that change the text from those that only move the caret. A read-only
          // edit still moves its caret, so only the changing keys are kept from the model there
          // and the state is copied instead.
          const bool edits = ch || key == VK_BACK || key == VK_DELETE;
          if (w == edit && !(edits && edit->ReadOnly())) model.Key(key, ch);
          else model.Sync(e);
          break;
        }
        case 7: {
          w->SetEnabled(!w->Enabled());
          What = w->Enabled() ? "enabled" : "disabled";
          model.Sync(e);
          break;
        }
        case 8: {
          if (w == spin) {
            // A program may set any value, including ones outside the range. check looks at the
            // range only when the edit checks it and does not have the focus.
            spin->SetValueProp(Pick(-20, 120));
            What = "value";
          } else {
            static const char* const texts[] = {"", "x", "some text", "a much longer text than fits"};
            edit->SetText(texts[Pick(0, 3)]);
            What = "text";
          }
          model.Sync(e);
          break;
        }
        case 9: {
          w->SetBounds(w->Left(), w->Top(), Pick(30, 200), Pick(16, 40));
          What = "size";
          break;
        }
        case 10: {
          // Gaining or losing the focus can change the selection, so the model is synced whatever
          // the step did.
          if (Pick(0, 1)) other->SetFocus();
          else if (w->CanFocus()) w->SetFocus();
          What = w->Focused() ? "focus to the edit" : "focus away";
          model.Sync(e);
          break;
        }
        default: {
          switch (Pick(0, 2)) {
            case 0: static_cast<TCvCustomEdit*>(w)->SetReadOnly(!static_cast<TCvCustomEdit*>(w)->ReadOnly()); break;
            case 1: static_cast<TCvCustomEdit*>(w)->SetFlatButtons(!static_cast<TCvCustomEdit*>(w)->FlatButtons()); break;
            default:
              if (w == edit) edit->SetDropButtonVisible(!edit->DropButtonVisible());
              else spin->SetCheckRange(!spin->CheckRange());
              break;
          }
          What = "read-only, flat buttons or drop button";
          model.Sync(e);
          break;
        }
      }
    };
    auto check = [&] {
      if (w == spin) {
        ExpectShowsWholeRepaint(spin->Buttons(), "the spin buttons");
        // While the edit has the focus its text may be half typed and out of range, so the limits
        // are required only after the focus has left.
        if (spin->CheckRange() && !spin->Focused()) {
          EXPECT_GE(spin->Value(), spin->Min());
          EXPECT_LE(spin->Value(), spin->Max());
        }
      } else {
        // Only the text is compared. A caret that differs from the model's shows later, when the
        // next typed or deleted character lands in another place.
        EXPECT_EQ(edit->Text(), model.Text);
      }
    };
    Walk(w, {1, 2, 3}, 60, begin, step, check);
    if (HasFailure()) return;
  }
}

// =============================================================================================
// Panel, group box, status bar and status panes

TEST_F(CvWalkTest, PanelsAndStatusPanesShowWhatARepaintShowsAfterAnyStep) {
  auto* panel = Add<TCvPanel>(nullptr, 10, 10, 180, 120);
  auto* group = Add<TCvGroupBox>(nullptr, 200, 10, 180, 120);
  auto* bar = Add<TCvStatusBar>(nullptr, 0, 250, 400, 21);
  std::vector<TCvStatusPane*> panes;
  // The panes are children of the status bar at left 2, 112 and 222, each 100 wide, so they start
  // inside its 400 pixels without overlapping.
  for (int32_t i = 0; i < 3; ++i) panes.push_back(Add<TCvStatusPane>(bar, 2 + 110 * i, 2, 100, 17));
  std::vector<TControl*> all = {panel, group, bar};
  for (TCvStatusPane* p : panes) all.push_back(p);
  static const char* const captions[] = {"", "&Caption", "A caption longer than the control is wide", "Two\r\nlines"};
  auto begin = [&] {
    // Only Enabled is reset. Sizes, captions, frames and styles are kept if begin runs again, so a
    // later walk can start from an unusual look.
    for (TControl* c : all) c->SetEnabled(true);
    Pump();
  };
  auto step = [&](const TPick& Pick, std::string& What) {
    TControl* c = all[static_cast<size_t>(Pick(0, static_cast<int32_t>(all.size()) - 1))];
    switch (Pick(0, 9)) {
      case 0:
      case 1: {
        Hover(c, Pick, 10, What);
        break;
      }
      case 2: {
        Drag(c, Pick, Around(c, Pick, 0), 3, 20, What);
        break;
      }
      case 3: {
        DoubleClickSomewhere(c, Pick, What);
        break;
      }
      case 4: {
        c->SetCaption(captions[Pick(0, 3)]);
        What = "caption";
        break;
      }
      case 5: {
        c->SetEnabled(!c->Enabled());
        What = c->Enabled() ? "enabled" : "disabled";
        break;
      }
      case 6: {
        const TRect r = c->BoundsRect();
        // The bar's height stops at 40 and that of the others at 130. The corner stays in place,
        // so controls can grow over one another or past their parent.
        c->SetBounds(r.Left, r.Top, Pick(10, 200), Pick(10, c == bar ? 40 : 130));
        What = "size";
        break;
      }
      case 7: {
        // Lets 100 to 800 ms pass, which gives a blinking pane time to change.
        AdvanceTime(Pick(1, 8) * 100);
        What = "time passes";
        break;
      }
      // Takes the values 8 and 9 and changes something particular to the control's type. Panes are
      // recognised by a cast, the bar by its pointer, and what remains is the panel or the group
      // box.
      default: {
        if (auto* pane = dynamic_cast<TCvStatusPane*>(c)) {
          switch (Pick(0, 4)) {
            case 0: pane->SetBlinking(!pane->Blinking()); What = "blinking or not"; break;
            case 1: pane->SetFrameStyle(static_cast<TFrameStyleEx>(Pick(0, 11))); What = "frame"; break;
            case 2: pane->SetAlignment(static_cast<TAlignment>(Pick(0, 2))); What = "alignment"; break;
            case 3: pane->SetTransparent(!pane->Transparent()); What = "transparent or not"; break;
            default: pane->SetAutoSize(!pane->AutoSize()); What = "auto size or not"; break;
          }
        } else if (c == bar) {
          switch (Pick(0, 2)) {
            case 0: bar->SetSimpleStatus(!bar->SimpleStatus()); What = "simple or not"; break;
            case 1: bar->SetSimpleCaption(captions[Pick(0, 3)]); What = "simple caption"; break;
            default: bar->SetShowSizeGrip(!bar->ShowSizeGrip()); What = "size grip or not"; break;
          }
        } else {
          // Only the panel and the group box get here, so the static cast to their common base
          // holds.
          auto* p = static_cast<TCvCustomPanel*>(c);
          switch (Pick(0, 4)) {
            case 0: p->SetBorderOuter(static_cast<TFrameStyleEx>(Pick(0, 11))); What = "outer border"; break;
            case 1: p->SetBorderInner(static_cast<TFrameStyleEx>(Pick(0, 11))); What = "inner border"; break;
            case 2: p->SetShowGrid(!p->ShowGrid()); What = "grid or not"; break;
            case 3: p->SetTransparent(!p->Transparent()); What = "transparent or not"; break;
            default:
              if (c == group) group->SetGroupStyle(static_cast<TCvGroupBoxStyle>(Pick(0, 5)));
              else p->SetGradientColorStyle(static_cast<TCvGradientColorStyle>(Pick(0, 2)));
              What = "group style or gradient";
              break;
          }
        }
        break;
      }
    }
  };
  auto check = [&] {
    // The first entry, the panel, is the one given to Walk, so the rest are checked here. Panes
    // are checked on their own as well as through the bar they lie on.
    for (size_t i = 1; i < all.size(); ++i) {
      ExpectShowsWholeRepaint(all[i], "control " + std::to_string(i));
      if (HasFatalFailure()) return;
    }
  };
  Walk(panel, {1, 2, 3}, 60, begin, step, check);
}

// =============================================================================================
// Short sequences that once left the window showing something a repaint does not

TEST_F(CvWalkTest, ShortSequencesShowWhatARepaintShows) {
  // One short sequence: a name for the failure messages and the actions to run.
  struct TCase {
    const char* Name;
    // Makes the controls on Host, acts and returns the control to check.
    std::function<TControl*(TWinControl* Host)> Run;
  };
  // A control of class T owned by and placed on Host.
  auto make = []<class T>(TWinControl* Host, int32_t L, int32_t T_, int32_t W, int32_t H, T*) {
    // T is deduced from the unnamed last parameter, for which the callers pass a null pointer of
    // the wanted type. The host owns the control, so a case must not delete it.
    auto* c = new T(Host);  // owned by the host
    c->SetBounds(L, T_, W, H);
    c->SetParent(Host);
    return c;
  };
  auto pages = [&](TWinControl* Host, int32_t W, int32_t Count) {
    auto* pc = make(Host, 10, 10, W, 120, static_cast<TCvPageControl*>(nullptr));
    for (int32_t i = 0; i < Count; ++i) {
      auto* sheet = new TCvTabSheet(Host);  // owned by the host
      sheet->SetCaption("Page " + std::to_string(i));
      sheet->SetPageControl(pc);
    }
    // Called after the pages are in, as before that there is nothing to activate. The Pump then
    // lets the control paint, so a case starts from a finished window.
    pc->SetActivePageIndex(0);
    Pump();
    return pc;
  };
  auto centre = [](TCvCustomTabControl* Tc, int32_t Index) {
    const TRect r = Tc->TabClientRect(Index);
    return TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  };
  const TCase cases[] = {
      {"a focused track bar's thumb moved over its focus rectangle",
       [&](TWinControl* Host) -> TControl* {
         auto* bar = make(Host, 10, 10, 60, 32, static_cast<TCvTrackBar*>(nullptr));
         bar->SetFocus();
         Pump();
         // The bar has the focus by now, so the key reaches it and moves the thumb within its
         // focus rectangle.
         Press(VK_RIGHT);
         return bar;
       }},
      {"a transparent track bar's thumb moved",
       [&](TWinControl* Host) -> TControl* {
         auto* bar = make(Host, 10, 10, 200, 35, static_cast<TCvTrackBar*>(nullptr));
         bar->SetTransparent(true);
         // The first painting must be done before the thumb moves. Otherwise the whole bar would
         // still be waiting to be painted, and traces of the old thumb could not show.
         Pump();
         bar->SetPosition(4);
         bar->SetPosition(5);
         return bar;
       }},
      {"rows of tabs hovered",
       [&](TWinControl* Host) -> TControl* {
         TCvPageControl* pc = pages(Host, 160, 8);
         pc->SetMultiLine(true);
         Pump();
         // Taken only after the switch to several rows and the Pump, since the tabs move when the
         // eight of them are laid out in 160 pixels.
         const TPoint p = centre(pc, 1);
         MouseMove(pc, p.X, p.Y);
         return pc;
       }},
      {"a tab dragged over the others, the control repainted on the way",
       [&](TWinControl* Host) -> TControl* {
         TCvPageControl* pc = pages(Host, 300, 3);
         pc->SetAllowTabDragging(true);
         // All three centres are taken before the press, so the later moves use fixed points even
         // if the drag changes the tabs.
         const TPoint a = centre(pc, 0), b = centre(pc, 1), c = centre(pc, 2);
         MouseDown(pc, a.X, a.Y);
         // A move of one pixel comes first, and only then the jump to the last tab.
         MouseMove(pc, a.X + 1, a.Y, {ssLeft});
         MouseMove(pc, c.X, c.Y, {ssLeft});
         ExpectShowsWholeRepaint(pc, "over the last tab");
         MouseMove(pc, b.X, b.Y, {ssLeft});
         // The release is at the first tab's centre although the last move was to the second, so
         // the drop comes at a point no move announced.
         MouseUp(pc, a.X, a.Y);
         return pc;
       }},
      {"a latched button taken out of its group",
       [&](TWinControl* Host) -> TControl* {
         auto* b = make(Host, 10, 10, 80, 26, static_cast<TCvButton*>(nullptr));
         b->SetGroupIndex(1);
         b->SetDown(true);
         Pump();
         // The button is painted in its down state by now, and leaving the group has to change
         // what is shown.
         b->SetGroupIndex(0);
         return b;
       }},
      {"a latched bitmap button disabled, enabled and clicked",
       [&](TWinControl* Host) -> TControl* {
         auto* b = make(Host, 10, 10, 80, 26, static_cast<TCvBmpButton*>(nullptr));
         b->SetCaption("Latched");
         b->SetGroupIndex(1);
         b->SetDown(true);
         // The Pump after this paints the disabled look, so enabling the button later has
         // something visible to replace.
         b->SetEnabled(false);
         Pump();
         b->SetEnabled(true);
         b->SetFocus();  // a focus the press brings repaints the button anyway
         Pump();
         MouseMove(b, 5, 5);
         Click(b, 5, 5);
         return b;
       }},
      {"a hot-tracked button with a caption larger than it, hovered while disabled",
       [&](TWinControl* Host) -> TControl* {
         auto* b = make(Host, 10, 10, 60, 25, static_cast<TCvButton*>(nullptr));
         b->SetHotTrack(true);
         b->SetCaption("A much longer caption");
         b->SetEnabled(false);
         Pump();
         // The button is 25 high, so y 10 is inside, 40 is below it and the last 10 is inside
         // again: the pointer enters, leaves and enters.
         for (int32_t y : {10, 40, 10}) MouseMove(b, 30, y);
         return b;
       }},
      {"an opaque pane under the status bar's size grip blinking",
       [&](TWinControl* Host) -> TControl* {
         auto* bar = make(Host, 0, 150, 400, 21, static_cast<TCvStatusBar*>(nullptr));
         // The pane spans 2 to 398 of the bar's 400 pixels, so it reaches under the size grip at
         // the right end. It is owned by the bar, which the host owns.
         auto* pane = make(bar, 2, 2, 396, 17, static_cast<TCvStatusPane*>(nullptr));
         pane->SetTransparent(false);
         pane->SetCaption("Blinking");
         pane->SetBlinking(true);
         Pump();
         // One second gives the pane time to blink, and each change paints it anew where the grip
         // overlaps it.
         AdvanceTime(1000);
         // The bar is returned and not the pane, because the grip belongs to the bar and the
         // overlap shows only when the bar is checked.
         return bar;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Parks the pointer below the host, which ends at 200, so no control of the new case starts
    // out hovered because of the case before.
    MouseMove(form_.get(), 390, 290);
    // Each case gets a fresh host without an owner. The unique_ptr deletes it at the end of the
    // round, and with it the controls it owns, so cases do not affect each other.
    auto host = std::make_unique<TCvPanel>(nullptr);
    host->SetBounds(0, 0, 400, 200);
    host->SetParent(form_.get());
    Pump();
    // The returned control belongs to the host, so it may be used only until this round ends.
    TControl* checked = c.Run(host.get());
    ExpectShowsWholeRepaint(checked, c.Name);
  }
}

}  // namespace
