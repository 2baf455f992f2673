// Selection work in the image view: cases of drawing, reshaping and changing the selection by
// mouse and by program, each showing what the window and the selection must be afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/pxxBitmaps_mask.h"
#include "tests/view/SelectionTestSupport.h"

using SelectionWalkCasesTest = SelectionViewTest;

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
