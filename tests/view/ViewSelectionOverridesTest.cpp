// A view class that overrides the image view's virtual selection members is reached by the
// view's own selection work: shapes and a polygon's end refresh the mask through the override,
// the stack stores and restores through the overridden stream members, and the painted outline
// draws its cell grid through the override.
#include <gtest/gtest.h>

#include <vector>

#include "tests/view/SelectionTestSupport.h"

namespace {

class OverridingView : public TPixoranView {
 public:
  using TPixoranView::TPixoranView;
  void RefreshSelectionMask() override {
    ++refreshes;
    TPixoranView::RefreshSelectionMask();
  }
  void DrawSelectionGrid(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override {
    ++grids;
    TPixoranView::DrawSelectionGrid(X1, Y1, X2, Y2);
  }
  void SaveSelectionToStream(TStream* Stream) override {
    ++saves;
    TPixoranView::SaveSelectionToStream(Stream);
  }
  bool LoadSelectionFromStream(TStream* Stream, int32_t Mode) override {
    ++loads;
    return TPixoranView::LoadSelectionFromStream(Stream, Mode);
  }
  int refreshes = 0, grids = 0, saves = 0, loads = 0;
};

using SelectionOverridesTest = SelectionViewTest;

}  // namespace

TEST_F(SelectionOverridesTest, TheSelectionWorksThroughTheViewsVirtualMembers) {
  auto* v = NewView<OverridingView>(200, 150);
  v->SetSelectionBase(pxsbBitmap);
  SetPicture(v, 100, 80);

  v->Select(10, 10, 50, 40, 0);
  EXPECT_EQ(v->refreshes, 1);
  const std::vector<int32_t> box = MaskBox(v);
  EXPECT_EQ(box, (std::vector<int32_t>{10, 10, 49, 39}));

  v->AddSelectionPoint(60, 10);
  v->AddSelectionPoint(90, 10);
  v->AddSelectionPoint(90, 40);
  v->EndPolygonSelection(true, false);
  EXPECT_EQ(v->refreshes, 2);

  v->Deselect();
  v->Select(10, 10, 50, 40, 0);
  v->PushSelection();
  EXPECT_EQ(v->saves, 1);
  v->Deselect();
  EXPECT_TRUE(v->PopSelection(true, 0));
  EXPECT_EQ(v->loads, 1);
  EXPECT_EQ(MaskBox(v), box);

  v->SetSelGridColumns(3);
  const int before = v->grids;
  PaintNow(v);
  EXPECT_GT(v->grids, before);
}
