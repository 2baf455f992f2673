// The thumbnail grid's geometry: columns, cell positions, origins, hit tests, scroll bars,
// wheel actions, zoom and the style presets.
#include <gtest/gtest.h>

#include "tests/mview/MViewTestSupport.h"

namespace {

class MViewLayout : public MViewTest {
 public:
  // A 400 x 300 view without bars holding N entries.
  TPixoranMView* Grid(int32_t N, TScrollStyle Bars = ssNone) {
    TPixoranMView* v = NewView(400, 300);
    v->SetScrollBars(Bars);
    AddNamed(v, N);
    return v;
  }
  static void WheelOn(TPixoranMView* V, int16_t Delta, bool Ctrl = false) {
    const TPoint p = V->ClientToScreen(TPoint(10, 10));
    V->Perform(WM_MOUSEWHEEL, MAKEWPARAM(Ctrl ? uint16_t{MK_CONTROL} : uint16_t{0}, static_cast<uint16_t>(Delta)),
               MAKELPARAM(static_cast<uint16_t>(p.X), static_cast<uint16_t>(p.Y)));
  }
};

}  // namespace

TEST_F(MViewLayout, ColumnsFillTheWidthOrFormOneRow) {
  TPixoranMView* v = Grid(10);
  // Step 104: (400 - 4) / 104 = 3 columns; cells start at the borders.
  EXPECT_EQ(v->GetColumnCount(), 3);
  EXPECT_EQ(v->ImageX(4), 104 + 4);
  EXPECT_EQ(v->ImageY(4), 104 + 4);
  EXPECT_EQ(v->ImageRow(9), 3);

  v->SetGridWidth(0);
  EXPECT_EQ(v->GetRowCount(), 1);
  EXPECT_EQ(v->ImageX(9), 9 * 104 + 4);
  EXPECT_EQ(v->ImageY(9), 4);
  WheelOn(v, -120);  // one notch: a whole step, sideways
  EXPECT_EQ(v->ViewX(), 104);
  EXPECT_EQ(v->ViewY(), 0);
}

TEST_F(MViewLayout, AutomaticThumbnailWidthMakesRoomForTheBar) {
  TPixoranMView* v = Grid(2);
  v->SetThumbWidth(0);
  EXPECT_EQ(v->ActualThumbWidth(), 400 - 2 * 4 - 4);
  EXPECT_EQ(v->ActualThumbHeight(), 100);
  AddNamed(v, 1);  // 3 x (100 + 4) reaches 300 - 4 - 4
  EXPECT_EQ(v->ActualThumbWidth(), 400 - 17 - 2 * 4 - 4);
}

TEST_F(MViewLayout, OriginsHitTestsAndRightToLeft) {
  TPixoranMView* v = Grid(4);
  v->SetThumbWidth(500);
  v->SetGridWidth(1);
  v->SetThumbnailOptionsEx(v->ThumbnailOptionsEx() + pxtxCenterThumbnailColumn);
  int32_t ox, oy;
  v->GetGridOrigin(ox, oy);
  EXPECT_EQ(ox, (400 - 504) / 2);  // centred although wider than the client

  v = Grid(4);
  // Three columns, two rows: a point past the last entry.
  EXPECT_EQ(v->ImageAtPos(250, 150, true, false), -1);
  EXPECT_EQ(v->ImageAtPos(250, 290, true, false), -1);
  v->SetMultiSelectionOptions({pxmoRegion});
  EXPECT_EQ(v->ImageAtPos(250, 150, true, false), 3);
  EXPECT_EQ(v->ImageAtPos(50, 110, true, true), 3);
  EXPECT_EQ(v->ImageAtPos(2, 2, true, true), -1);  // the border, outside every cell

  v->SetBiDiMode(bdRightToLeft);
  EXPECT_EQ(v->ImageX(0), 2 * 104 + (400 - 3 * 104));
  EXPECT_GT(v->ImageX(0), v->ImageX(1));
  EXPECT_EQ(v->ImageAtPos(390, 50, true, false), 0);
}

TEST_F(MViewLayout, ZoomByHeightAndItsLimits) {
  TPixoranMView* v = Grid(4);
  v->SetZoom(-48);
  int32_t w, h;
  v->GetCellSize(1, w, h);
  EXPECT_EQ(h, 48);

  // Ctrl + wheel with an absolute step as large as the zoom: it stops at 1 %.
  v->SetZoom(100);
  v->MouseWheelParamsAlt()->SetVariation(pxmwAbsolute);
  v->MouseWheelParamsAlt()->SetValue(100);
  WheelOn(v, 120, true);
  EXPECT_EQ(v->Zoom(), 1.0);
  WheelOn(v, 120, true);
  EXPECT_EQ(v->Zoom(), 1.0);
  v->MouseWheelParamsAlt()->SetValue(1000000);
  WheelOn(v, -120, true);
  EXPECT_EQ(v->Zoom(), 10000.0);
}

TEST_F(MViewLayout, ScrollBarsRunTo65535AndMapBack) {
  TPixoranMView* v = Grid(200, ssBoth);
  ASSERT_TRUE(v->VScrollShown());
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(v->Handle(), SB_VERT, &si));
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(si.nMax, 65535);
  int32_t maxX, maxY;
  v->GetMaxViewXY(maxX, maxY);
  EXPECT_DOUBLE_EQ(v->VScrollRatio(), (v->ClientHeight() + maxY - 1) / 65536.0);
  v->Perform(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 32768), 0);
  EXPECT_EQ(v->ViewY(), Round32(32768 * v->VScrollRatio()));
  v->Perform(WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(v->ViewY(), maxY);

  // Shrinking until bars appear re-runs the layout until the client size holds.
  TPixoranMView* s = Grid(3, ssBoth);
  s->SetBounds(0, 0, 200, 150);
  EXPECT_GE(s->LayoutPasses(), 2);
  EXPECT_LE(s->LayoutPasses(), 9);
  EXPECT_TRUE(s->VScrollShown());
}

TEST_F(MViewLayout, StylePresets) {
  struct Case {
    int32_t index;
    TPXMStyle style;
    double zoom;
    int32_t gridWidth, gap, border, frame;
    bool bold, iconsOnly;
    TPXPixoranMViewDefaultText top, info, bottom;
  };
  const Case cases[] = {
      {0, pxmsColumns, 24, -1, 2, 0, 0, false, true, pxdtFilename, pxdtFileCreateDateTime, pxdtImageDimAndSize},
      {1, pxmsFilenames, 24, 1, 2, 0, 0, false, true, pxdtNone, pxdtNone, pxdtFilename},
      {2, pxmsFlatAndWide, 50, -1, 4, 4, 1, true, false, pxdtFilename, pxdtFileCreateDateTime, pxdtImageDimAndSize},
      {3, pxmsFlat, 100, -1, 6, 4, 1, false, false, pxdtNone, pxdtNone, pxdtFilename},
      {11, pxmsFlat, 500, -1, 6, 4, 1, false, false, pxdtNone, pxdtNone, pxdtFilename},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    TPixoranMView* v = Grid(5);
    v->SetViewStyleIndex(c.index);
    EXPECT_EQ(v->Style(), c.style);
    EXPECT_DOUBLE_EQ(v->Zoom(), c.zoom);
    EXPECT_EQ(v->GridWidth(), c.gridWidth);
    EXPECT_EQ(v->UpperGap(), c.gap);
    EXPECT_EQ(v->LeftGap(), c.gap);
    EXPECT_EQ(v->RightGap(), -1);
    EXPECT_EQ(v->HorizBorder(), c.border);
    EXPECT_EQ(v->ThumbnailsBorderWidth(), c.frame);
    EXPECT_EQ(v->TopTextFont()->Style().Contains(fsBold), c.bold);
    EXPECT_EQ(v->ThumbnailOptionsEx().Contains(pxtxOnlyShowIcons), c.iconsOnly);
    EXPECT_EQ(v->DefaultTopText(), c.top);
    EXPECT_EQ(v->DefaultInfoText(), c.info);
    EXPECT_EQ(v->DefaultBottomText(), c.bottom);
    EXPECT_EQ(v->GetViewStyleIndex(), c.index);
  }

  // A style set with automatic adjustment takes its own table.
  TPixoranMView* v = Grid(5);
  v->SetAutoAdjustStyle(true);
  v->SetStyle(pxmsColumns);
  EXPECT_EQ(v->DefaultInfoText(), pxdtImageDimAndSize);
  EXPECT_EQ(v->DefaultBottomText(), pxdtFileCreateDate);
  EXPECT_GT(v->GetHeaderHeight(), 0);
  EXPECT_EQ(v->GetColumnCount(), 1);
  // Three automatic columns share the room beside the 24-pixel thumbnails.
  EXPECT_EQ(v->GetColumnWidth(1), (400 - 24) / 3);
  EXPECT_EQ(v->GetSideTextWidth(), 3 * ((400 - 24) / 3));

  // Presets by the wheel are a user action: the view change is told.
  int32_t told = -1;
  v->SetOnViewChange(TViewChangeEvent([&](TObject*, int32_t c) { told = c; }));
  v->MouseWheelParams()->SetAction(pxmwZoomView);
  WheelOn(v, 120);
  EXPECT_EQ(v->GetViewStyleIndex(), 1);
  EXPECT_EQ(told, 2);
}
