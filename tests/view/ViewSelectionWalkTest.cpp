// Selection work in the image view: cases of drawing, reshaping and changing the selection by
// mouse and by program, each showing what the window and the selection must be afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/pxxBitmaps_mask.h"
#include "tests/view/SelectionTestSupport.h"

using SelectionWalkCasesTest = SelectionViewTest;

// The window shows a change of how the selection is marked (by its mask or its polygons, with
// grips or without, the composed picture's outer marking) at once, whatever brought it.
TEST_F(SelectionWalkCasesTest, TheWindowFollowsChangesOfTheSelectionsMarking) {
  const TPXSelectionOptions options = view_->SelectionOptions();
  const auto triangle = [&] {
    view_->Deselect();
    for (const TPoint p : {TPoint(30, 10), TPoint(70, 40), TPoint(30, 70)}) view_->AddSelectionPoint(p.X, p.Y);
    view_->EndPolygonSelection(false, false);
  };
  struct TCase {
    const char* Name;
    std::function<void()> Before, Change;
  };
  const TCase cases[] = {
      // A rectangle moved by a program is drawn by its polygons; once it is no rectangle, a move
      // that goes nowhere draws it by its mask again.
      {"a move that goes nowhere",
       [&] {
         view_->Select(0, 0, 100, 80, 0);
         view_->MoveSelection(-5, -5, false);
         view_->Select(10, 10, 20, 20, 1);
       },
       [&] { view_->MoveSelection(0, 5, false); }},
      // A press that starts a move hides the grips before the pointer moves.
      {"a press inside",
       [&] { view_->Select(10, 10, 90, 70, 0); },
       [&] {
         MouseMove(view_, C(50, 40).X, C(50, 40).Y);
         MouseDown(view_, C(50, 40).X, C(50, 40).Y);
       }},
      // A rectangle added during a drag goes when the pointer makes it one of no width.
      {"an added rectangle of no width",
       [&] { view_->Select(10, 10, 40, 40, 0); },
       [&] {
         MouseMove(view_, C(60, 50).X, C(60, 50).Y, {ssShift});
         MouseDown(view_, C(60, 50).X, C(60, 50).Y, mbLeft, {ssShift});
         MouseMove(view_, C(80, 70).X, C(80, 70).Y, {ssShift, ssLeft});
         Pump();
         MouseMove(view_, C(60, 75).X, C(60, 75).Y, {ssShift, ssLeft});
       }},
      // The outline a mask draws is left out while the fast drawing after a zoom runs; not
      // animated, it comes back when the drawing ends.
      {"the end of the fast drawing",
       [&] {
         view_->SetSelectionOptions(options - pxsoAnimated);
         view_->Select(10, 10, 90, 70, 0);
         view_->SetZoom(150);
       },
       [&] {
         for (int32_t tick = 0; tick < 3; ++tick) {
           AdvanceTime(view_->AntsTimer()->Interval());
           Pump();
         }
       }},
      // The outside of the selection is marked in the composed picture: it follows the mask.
      {"a moved mask marked outside",
       [&] {
         view_->SetSelectionOptions(options + pxsoMarkOuter);
         triangle();
       },
       [&] { view_->MoveSelectionBy(5, 5, false); }},
      {"a drawn rectangle replacing a mask marked outside",
       [&] {
         view_->SetSelectionOptions(options + pxsoMarkOuter);
         triangle();
       },
       [&] {
         MouseMove(view_, C(80, 10).X, C(80, 10).Y);
         MouseDown(view_, C(80, 10).X, C(80, 10).Y);
         MouseMove(view_, C(95, 30).X, C(95, 30).Y, {ssLeft});
       }},
  };
  view_->SetMouseInteractGeneral({miSelect});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Before();
    PaintNow(view_);
    c.Change();
    ExpectShowsWholeRepaint(view_, c.Name);
    MouseUp(view_, 0, 0);
    view_->SetSelectionOptions(options);
    view_->SetZoom(100);
  }
}
// The rubber line of an open polygon is part of the window: a repaint draws it over the
// outline, and the pointer moving on, or the outline's timer, leave nothing of it behind.
TEST_F(SelectionWalkCasesTest, ThePolygonsRubberLineIsPaintedAndTakenAwayExactly) {
  view_->SetMouseInteractGeneral({miSelectPolygon});
  PaintNow(view_);
  for (const TPoint p : {TPoint(20, 20), TPoint(80, 20), TPoint(80, 60)}) Click(view_, C(p.X, p.Y).X, C(p.X, p.Y).Y);
  ASSERT_TRUE(view_->PolygonOpen);
  // The line to (50, 5) crosses the first edge.
  MouseMove(view_, C(50, 5).X, C(50, 5).Y);
  ExpectShowsWholeRepaint(view_, "hover across the outline");
  AdvanceTime(view_->AntsTimer()->Interval());
  Pump();
  ExpectShowsWholeRepaint(view_, "a tick");
  MouseMove(view_, C(30, 70).X, C(30, 70).Y);
  ExpectShowsWholeRepaint(view_, "hover on");
  // A click there adds the point where the line ended: the line goes, the outline's edge comes.
  Click(view_, C(30, 70).X, C(30, 70).Y);
  ExpectShowsWholeRepaint(view_, "a point added");
}
// A program's change of the selection ends a polygon the user is drawing; the next click begins
// a new polygon instead of going on from the last one of the changed selection.
TEST_F(SelectionWalkCasesTest, ProgramChangesEndAPolygonBeingDrawn) {
  TMemoryStream stored;
  view_->Select(10, 10, 40, 40, 0);
  view_->SaveSelectionToStream(&stored);
  struct TCase {
    const char* Name;
    std::function<void()> Change;
  };
  const TCase cases[] = {
      {"select", [&] { view_->Select(10, 10, 40, 40, 0); }},
      {"select to add", [&] { view_->Select(10, 10, 40, 40, 1); }},
      {"magic wand", [&] { view_->SelectMagicWand(5, 5, 0); }},
      {"load", [&] {
         stored.SetPosition(0);
         view_->LoadSelectionFromStream(&stored, 0);
       }},
      // Resized by a key, the polygon of one point renders no pixel: the selection is gone.
      {"resize by key", [&] { Press(VK_RIGHT, "", {ssCtrl}); }},
  };
  view_->SetMouseInteractGeneral({miSelectPolygon});
  PaintNow(view_);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    view_->Deselect();
    Click(view_, C(60, 60).X, C(60, 60).Y);
    ASSERT_TRUE(view_->PolygonOpen);
    c.Change();
    EXPECT_FALSE(view_->PolygonOpen);
    // With Shift (no move of the selection, no deselecting), the click's point begins a polygon.
    MouseDown(view_, C(70, 30).X, C(70, 30).Y, mbLeft, {ssShift});
    MouseUp(view_, C(70, 30).X, C(70, 30).Y, mbLeft, {ssShift});
    const int32_t n = view_->GetSelectionPointCount();
    EXPECT_TRUE(n == 1 || IsPolygonSeparator(view_->GetSelectionPoint(n - 2))) << n;
  }
}
// A shape reshaped by a grip selects what its new shape covers, with Ctrl held (which does not
// keep the grip from the press) and in the magic wand's mode.
TEST_F(SelectionWalkCasesTest, AGripDragReplacesWhatTheOldShapeSelected) {
  struct TCase {
    TPXMouseInteract Mode;
    TShiftState Shift;
  };
  for (const TCase& c : {TCase{{miSelect}, {ssCtrl}}, TCase{{miSelectCircle}, {ssCtrl}},
                         TCase{{miSelectMagicWand}, {}}}) {
    SCOPED_TRACE(c.Mode.Contains(miSelect) ? "rectangle" : c.Mode.Contains(miSelectCircle) ? "ellipse" : "wand");
    view_->SetMouseInteractGeneral(c.Mode);
    view_->Select(10, 10, 90, 70, 0);
    PaintNow(view_);
    const TPoint grip = C(90, 40), to = C(50, 40);
    MouseMove(view_, grip.X, grip.Y, c.Shift);
    MouseDown(view_, grip.X, grip.Y, mbLeft, c.Shift);
    MouseMove(view_, to.X, to.Y, c.Shift + TShiftState{ssLeft});
    MouseUp(view_, to.X, to.Y, mbLeft, c.Shift);
    const TPXVectorizedSelection* p = view_->SelPolygons();
    ASSERT_LT(p->X2, 90) << p->X1 << "," << p->Y1 << " " << p->X2 << "," << p->Y2;
    EXPECT_EQ(MaskBox(view_), (std::vector<int32_t>{p->X1, p->Y1, p->X2 - 1, p->Y2 - 1}));
  }
}
// A selection left without pixels is no selection: every pixel removed, an ellipse drag that
// came back to its press point, or a cut mask moved off the picture (then a mask with polygons
// follows the polygons, which stop at the edge).
TEST_F(SelectionWalkCasesTest, ASelectionWithoutPixelsIsGone) {
  const TPXSelectionOptions options = view_->SelectionOptions();
  view_->Select(10, 10, 50, 50, 0);
  view_->Select(0, 0, 60, 60, 2);
  EXPECT_FALSE(view_->SelectionPresent());
  EXPECT_EQ(view_->GetSelectionPointCount(), 0);

  view_->SetSelectionOptions(options + pxsoDisableOneClickDeselect);
  view_->SetMouseInteractGeneral({miSelectCircle});
  view_->Select(10, 10, 50, 50, 0);
  PaintNow(view_);
  const TPoint p = C(70, 60);
  MouseMove(view_, p.X, p.Y);
  MouseDown(view_, p.X, p.Y);
  MouseMove(view_, p.X + 20, p.Y + 15, {ssLeft});
  MouseMove(view_, p.X, p.Y, {ssLeft});
  MouseUp(view_, p.X, p.Y);
  EXPECT_FALSE(view_->SelectionPresent());
  EXPECT_TRUE(MaskBox(view_).empty());

  view_->SetSelectionOptions(options + pxsoCutBorders);
  view_->Deselect();
  for (const TPoint q : {TPoint(60, 10), TPoint(90, 40), TPoint(60, 70)}) view_->AddSelectionPoint(q.X, q.Y);
  view_->EndPolygonSelection(false, false);
  view_->MoveSelectionBy(200, 0, true);
  EXPECT_TRUE(view_->SelectionPresent());
  const TPXVectorizedSelection* s = view_->SelPolygons();
  const std::vector<int32_t> box = MaskBox(view_);
  ASSERT_FALSE(box.empty());
  EXPECT_EQ(box[0], s->X1);
  view_->SetWandMode(1);  // a mask without polygons
  view_->SelectMagicWand(5, 5, 0);
  ASSERT_EQ(view_->GetSelectionPointCount(), 0);
  view_->MoveSelectionBy(200, 0, true);
  EXPECT_FALSE(view_->SelectionPresent());
  view_->SetSelectionOptions(options);
}
