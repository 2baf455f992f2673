// The thumbnail view in a random walk of what a user does with it: clicks and drags with every
// modifier and selection option, the rubber band, right clicks, keys, hovering, check boxes,
// in-place editing, the focus, scrolling, resizing, styles, one picture at a time and playing,
// and the program's calls in between. After every step the window shows what a repaint of the
// whole view shows; the selection, the check marks and the view position keep their rules; and
// a step the program refused, or a click where the mouse does not select, leaves the selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/forms/StdCtrls.h"
#include "platform/forms/WinUser.h"
#include "tests/mview/MViewTestSupport.h"

namespace {

class MViewInteractWalk : public MViewTest {
 public:
  // The rules the selection, the check marks and the view position keep whatever was done.
  static void CheckState(TPixoranMView* V) {
    const int32_t n = V->GetImageCount();
    const int32_t selected = V->SelectedImage();
    EXPECT_GE(selected, -1);
    EXPECT_LT(selected, n);
    if (V->EnableMultiSelect()) {
      std::set<int32_t> listed;
      for (int32_t i = 0; i < V->MultiSelectedImagesCount(); ++i) {
        const int32_t e = V->MultiSelectedImages(i);
        EXPECT_TRUE(e >= 0 && e < n) << "listed entry " << e << " of " << n;
        EXPECT_TRUE(listed.insert(e).second) << "entry " << e << " listed twice";
      }
      if (selected >= 0) {
        EXPECT_TRUE(listed.count(selected)) << "the selected entry " << selected << " is not listed";
      }
      for (int32_t i = 0; i < n; ++i) EXPECT_EQ(V->IsSelected(i), listed.count(i) == 1) << "entry " << i;
      EXPECT_EQ(V->GetSelectedCount(), int32_t(listed.size()));
    }
    int32_t checked = 0;
    for (int32_t i = 0; i < n; ++i) checked += V->Checked(i) ? 1 : 0;
    EXPECT_EQ(V->CheckedCount(), checked);
    int32_t maxX, maxY;
    V->GetMaxViewXY(maxX, maxY);
    EXPECT_GE(V->ViewX(), 0);
    EXPECT_GE(V->ViewY(), 0);
    EXPECT_LE(V->ViewX(), std::max(maxX, 0));
    EXPECT_LE(V->ViewY(), std::max(maxY, 0));
  }
};

// The selected entries, then the selected index.
std::vector<int32_t> Selection(TPixoranMView* V) {
  std::vector<int32_t> s;
  for (int32_t i = 0; i < V->GetImageCount(); ++i)
    if (V->IsSelected(i)) s.push_back(i);
  s.push_back(V->SelectedImage());
  return s;
}

std::string Keys(TShiftState S) {
  std::string s;
  if (S.Contains(ssShift)) s += "Shift+";
  if (S.Contains(ssCtrl)) s += "Ctrl+";
  return s;
}

}  // namespace

TEST_F(MViewInteractWalk, ARandomWalkOfMouseAndKeysShowsAWholeRepaintAndKeepsTheSelectionsRules) {
  TPixoranMView* v = nullptr;
  int32_t added = 0;
  bool refuse = false;
  TEdit* other = nullptr;
  const auto add = [&](int32_t At) {
    v->InsertImage(At, 0);
    auto b = Solid(20 + added * 7 % 60, 20 + added * 13 % 50, TRGB{uint8_t(added * 40), uint8_t(255 - added * 9), 90});
    v->SetImageBitmap(At, b.get());
    v->SetImageBottomText(At, "e" + std::to_string(added));
    ++added;
  };
  const auto make = [&] {
    delete v;
    delete other;
    other = new TEdit(form_.get());  // owned by the form; takes the focus away from the view
    other->SetParent(form_.get());
    other->SetBounds(0, 470, 100, 24);
    v = NewView(420, 320);
    v->SetThreadPoolSize(0);  // no background loads repainting behind the input
    v->SetTabStop(true);
    v->SetBackground(clWhite);
    v->SetDefaultBottomText(pxdtCustom);
    v->SetEnableMultiSelect(true);
    added = 0;
    for (int32_t i = 0; i < 18; ++i) add(i);
    refuse = false;
    v->SetOnSelectionChanging(TPXSelectionChangingEvent([&](TObject*, bool& Allow) { Allow = !refuse; }));
    v->SetFocus();
    Pump();
  };
  const auto point = [&](const TPick& Pick) {
    // Mostly on an entry's picture, sometimes anywhere, sometimes a little outside the view.
    const int32_t n = v->GetImageCount(), kind = Pick(0, 5);
    if (kind < 4 && n > 0) {
      const int32_t i = Pick(0, n - 1);
      return TPoint(v->ImageX(i) - v->ViewX() + Pick(0, 99), v->ImageY(i) - v->ViewY() + Pick(0, 99));
    }
    if (kind == 4) return TPoint(Pick(0, v->ClientWidth() - 1), Pick(0, v->ClientHeight() - 1));
    return TPoint(Pick(-30, v->ClientWidth() + 30), Pick(-30, v->ClientHeight() + 30));
  };
  const auto shift = [](const TPick& Pick) {
    const int32_t k = Pick(0, 5);
    return k == 3 ? TShiftState{ssShift} : k == 4 ? TShiftState{ssCtrl} : k == 5 ? TShiftState{ssShift, ssCtrl} : TShiftState{};
  };
  const TPXMultiSelectionOption options[] = {pxmoRegion,          pxmoSelectOnMouseUp,    pxmoLeaveOneSelected,
                                             pxmoRegionOnShift,   pxmoOptimizeForDragging, pxmoSelectOnRightClick,
                                             pxmoForceCTRLKey,    pxmoHideSelectionRect};
  const auto step = [&](const TPick& Pick, std::string& What) {
    const auto at = [](TPoint P) { return " at " + std::to_string(P.X) + "," + std::to_string(P.Y); };
    const int32_t kind = Pick(0, 17);
    const std::vector<int32_t> before = Selection(v);
    const bool mouseSelects = v->MouseInteract().Contains(mmiSelect);
    switch (kind) {
      case 0:
      case 1: {  // a click
        const TPoint p = point(Pick);
        const TShiftState s = shift(Pick);
        const TMouseButton b = Pick(0, 5) == 0 ? mbRight : mbLeft;
        What = Keys(s) + (b == mbRight ? "right " : "") + "click" + at(p);
        MouseMove(v, p.X, p.Y, s);
        MouseDown(v, p.X, p.Y, b, s);
        MouseUp(v, p.X, p.Y, b, s);
        break;
      }
      case 2:
      case 3: {  // a drag, the window checked at each move
        TPoint p = point(Pick);
        const TShiftState s = shift(Pick);
        What = Keys(s) + "drag from" + at(p);
        MouseMove(v, p.X, p.Y, s);
        MouseDown(v, p.X, p.Y, mbLeft, s);
        for (int32_t k = Pick(1, 4); k > 0; --k) {
          p = Pick(0, 2) == 0 ? point(Pick) : TPoint(p.X + Pick(-60, 60), p.Y + Pick(-60, 60));
          MouseMove(v, p.X, p.Y, s + TShiftState{ssLeft});
          What += ", to" + at(p);
          // Near an edge the view scrolls on by posted messages while the button is held, up to
          // the end of the content: the window is checked once it rests.
          for (int32_t round = 0; round < 1000; ++round) {
            const TPoint view(v->ViewX(), v->ViewY());
            Pump();
            if (view == TPoint(v->ViewX(), v->ViewY())) break;
          }
          ExpectShowsWholeRepaint(v, What);
          if (::testing::Test::HasFatalFailure()) return;
        }
        MouseUp(v, p.X, p.Y, mbLeft, s);
        What += ", released";
        break;
      }
      case 4:
      case 5: {  // a key
        static const uint16_t keys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END, VK_PRIOR, VK_NEXT};
        const TShiftState s = shift(Pick);
        if (Pick(0, 9) == 0) {
          What = "Ctrl+A";
          Press('A', "a", {ssCtrl});
        } else {
          const uint16_t k = keys[Pick(0, 7)];
          What = Keys(s) + "key " + std::to_string(k);
          Press(k, "", s);
        }
        break;
      }
      case 6: {  // the pointer moved over the view
        const TPoint p = point(Pick);
        What = "hover" + at(p);
        MouseMove(v, p.X, p.Y);
        break;
      }
      case 7: {  // selection options
        TPXMultiSelectionOptions o;
        for (TPXMultiSelectionOption x : options)
          if (Pick(0, 3) == 0) o.Include(x);
        v->SetMultiSelectionOptions(o);
        What = "options";
        for (TPXMultiSelectionOption x : options)
          if (o.Contains(x)) What += " " + std::to_string(int(x));
        if (Pick(0, 4) == 0) {
          v->SetEnableMultiSelect(!v->EnableMultiSelect());
          What += v->EnableMultiSelect() ? ", multi-select on" : ", multi-select off";
        }
        if (Pick(0, 4) == 0) {
          v->SetMouseInteract(Pick(0, 1) ? TPXMMouseInteract{mmiSelect} : TPXMMouseInteract{mmiScroll});
          What += v->MouseInteract().Contains(mmiScroll) ? ", drag scrolls" : ", drag selects";
        }
        break;
      }
      case 8: {  // check boxes and the hover colour
        const TPXMCheckboxType types[] = {pxcbNone, pxcbShowOnHover, pxcbAlways};
        const char* names[] = {"none", "on hover", "always"};
        const int32_t type = Pick(0, 2);
        v->SetCheckboxes(types[type]);
        v->SetThumbnailsBackgroundHover(Pick(0, 1) ? clNone : clYellow);
        v->Invalidate();  // the hover colour is a plain property: its program repaints
        What = std::string("check boxes ") + names[type] + ", hover colour " +
               (v->ThumbnailsBackgroundHover() == clNone ? "none" : "yellow");
        break;
      }
      case 9: {  // the program adds, removes, selects and checks
        const int32_t n = v->GetImageCount();
        switch (Pick(0, 4)) {
          case 0: {
            const int32_t i = Pick(0, n);
            add(i);
            What = "insert at " + std::to_string(i);
            break;
          }
          case 1:
            if (n > 1) {
              const int32_t i = Pick(0, n - 1);
              const bool keep = Pick(0, 1);
              v->DeleteImage(i, keep);
              What = "delete " + std::to_string(i) + (keep ? " keeping the selection" : "");
            }
            break;
          case 2: {
            const int32_t i = Pick(-1, n - 1);
            v->SetSelectedImage(i);
            What = "select " + std::to_string(i);
            break;
          }
          case 3:
            v->SelectAll();
            What = "select all";
            break;
          default:
            if (n > 0) {
              const int32_t i = Pick(0, n - 1);
              v->SetChecked(i, !v->Checked(i));
              What = "check " + std::to_string(i);
            }
            break;
        }
        break;
      }
      case 10: {  // scrolling
        int32_t maxX, maxY;
        v->GetMaxViewXY(maxX, maxY);
        if (Pick(0, 1)) {
          v->SetViewXY(Pick(0, std::max(maxX, 0)), Pick(0, std::max(maxY, 0)));
          What = "scroll to " + std::to_string(v->ViewX()) + "," + std::to_string(v->ViewY());
        } else {
          const TPoint p = point(Pick);
          const int32_t d = Pick(0, 1) ? 120 : -120;
          Wheel(v, p.X, p.Y, d);
          What = "wheel " + std::to_string(d) + at(p);
        }
        break;
      }
      case 11: {  // size and zoom
        if (Pick(0, 1)) {
          v->SetBounds(0, 0, Pick(150, 600), Pick(120, 470));
          What = "size " + std::to_string(v->Width()) + " x " + std::to_string(v->Height());
        } else {
          v->SetZoom(Pick(40, 160));
          What = "zoom " + std::to_string(int(v->Zoom()));
        }
        break;
      }
      case 12: {  // a style
        const int32_t style = Pick(0, 7);
        v->SetViewStyleIndex(style);
        What = "style " + std::to_string(style);
        break;
      }
      case 14: {  // the focus away and back, or a style of reading
        const int32_t k = Pick(0, 2);
        if (k == 0) {
          other->SetFocus();
          Pump();
          What = "focus away";
          if (Pick(0, 1)) {
            v->SetFocus();
            What += " and back";
          }
        } else if (k == 1) {
          v->SetBiDiMode(v->BiDiMode() == bdLeftToRight ? bdRightToLeft : bdLeftToRight);
          What = v->BiDiMode() == bdLeftToRight ? "left to right" : "right to left";
        } else {
          v->SetVisibleSelection(!v->VisibleSelection());
          What = v->VisibleSelection() ? "selection shown" : "selection hidden";
        }
        break;
      }
      case 15: {  // names edited in place
        const int32_t k = Pick(0, 3);
        if (k == 0) {
          What = "F2";
          Press(VK_F2);
        } else if (k == 1) {
          const TPoint p = point(Pick);
          What = "double click" + at(p);
          DoubleClick(v, p.X, p.Y);
        } else if (v->TextEditor() && v->TextEditor()->Visible()) {
          What = k == 2 ? "typed x, Enter" : "Escape";
          if (k == 2) Press('X', "x");
          Press(k == 2 ? VK_RETURN : VK_ESCAPE);
        } else {
          What = "Escape";
          Press(VK_ESCAPE);
        }
        break;
      }
      case 16: {  // one picture at a time, playing
        const int32_t k = Pick(0, 2);
        if (k == 0) {
          v->SetDisplayMode(v->DisplayMode() == mdGrid ? mdSingle : mdGrid);
          What = v->DisplayMode() == mdGrid ? "grid" : "single";
        } else if (k == 1) {
          // The window shows the frame played while the view already points at the next one, so
          // the walk looks at it once playing stopped.
          const int32_t ms = Pick(0, 3) * 40;
          v->SetPlaying(true);
          AdvanceTime(uint64_t(ms));
          v->SetPlaying(false);
          What = "played for " + std::to_string(ms) + " ms";
        } else {
          const int32_t n = v->GetImageCount();
          if (n > 0) v->SetCurrentFrame(Pick(0, n - 1));
          What = "frame " + std::to_string(v->DisplayImage());
        }
        break;
      }
      case 17: {  // the program refuses or allows selection changes
        refuse = !refuse;
        What = refuse ? "refuse selection changes" : "allow selection changes";
        break;
      }
      default: {  // time passes (hints, auto-scroll)
        const int32_t ms = Pick(1, 3) * 400;
        AdvanceTime(uint64_t(ms));
        What = "wait " + std::to_string(ms) + " ms";
        break;
      }
    }
    if (refuse && kind <= 5) {
      EXPECT_EQ(Selection(v), before) << What << ": the selection changed where its change was refused";
    }
    if (!mouseSelects && kind <= 3) {
      EXPECT_EQ(Selection(v), before) << What << ": the mouse changed the selection where it does not select";
    }
  };
  // A fresh view for each seed, so that a seed alone repeats its walk.
  for (uint32_t seed : {1, 2, 3, 4, 5, 6, 7, 8, 18, 22}) {
    make();
    Walk(v, {seed}, 120, [] {}, step, [&] { CheckState(v); });
    if (HasFailure()) break;
  }
  delete v;
  delete other;
}
