// The image view's geometry: fit and automatic fit, zoom limits, scrolling bounds, the scroll
// bars, and the conversions between client and bitmap coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/view/ViewTestSupport.h"
#include "view/hypxutils_window.h"

TEST_F(ViewTest, FitTable) {
  struct Row {
    int32_t W, H;
    bool Enlarge;
    double Zoom;
  };
  // The view is 400 x 300, so 4000 x 3000 fits at 400 / 4000 = 10 % and 40 x 30 grows to 1000 % if
  // enlarging is allowed. The side ratios alone would give 60 % for 1 x 500 and 80 % for 500 x 1,
  // which would make the one-pixel side narrower than a pixel; both are expected at 100.
  for (const Row& r : {Row{4000, 3000, false, 10}, Row{40, 30, true, 1000}, Row{40, 30, false, 100},
                       Row{1, 500, true, 100}, Row{500, 1, true, 100}}) {
    SCOPED_TRACE(testing::Message() << r.W << " x " << r.H);
    // A new view for each row, so that no zoom carries over from the row before.
    TPixoranView* view = NewView(400, 300);
    SetPicture(view, r.W, r.H);
    view->Fit(r.Enlarge);
    EXPECT_DOUBLE_EQ(view->Zoom(), r.Zoom);
  }
}

TEST_F(ViewTest, AutoShrinkRefitsUntilACallerZoomsAndALoadFitsAgain) {
  TPixoranView* view = NewView(400, 300);
  view->SetAutoShrink(true);
  SetPicture(view, 100, 50);
  EXPECT_EQ(view->Zoom(), 100);  // small pictures stay at 100
  // The smaller ratio decides: the width gives 400 / 800 = 50 %, the height 300 / 300 = 100 %. The
  // next picture gives 400 / 1600 = 25 %.
  SetPicture(view, 800, 300);
  EXPECT_DOUBLE_EQ(view->Zoom(), 50);
  SetPicture(view, 1600, 300);
  EXPECT_DOUBLE_EQ(view->Zoom(), 25);
  // A zoom set by the caller turns refitting off, so the 800 x 300 picture that follows stays at
  // 70 instead of going to 50.
  view->SetZoom(70);
  EXPECT_TRUE(view->UserZoomed());
  SetPicture(view, 800, 300);
  EXPECT_DOUBLE_EQ(view->Zoom(), 70);
  view->ImageChange(0);  // what a load reports
  EXPECT_FALSE(view->UserZoomed());
  // The flag is already clear here, and the Update is what fits the picture again.
  view->Update();
  EXPECT_DOUBLE_EQ(view->Zoom(), 50);
}

TEST_F(ViewTest, ZoomToItsOwnValueFiresOnlyViewChangingAndBadZoomsAreIgnored) {
  TPixoranView* view = NewView(200, 200);
  SetPicture(view, 100, 100);
  std::vector<std::string> log;
  view->SetOnViewChanging([&](TObject*, int32_t c, double v) { log.push_back("changing " + std::to_string(c) + " " + std::to_string(int(v))); });
  view->SetOnViewChange([&](TObject*, int32_t c) { log.push_back("change " + std::to_string(c)); });
  // The zoom is already 100. The changing event still announces the requested value, but no change
  // event follows.
  view->SetZoom(100);
  EXPECT_EQ(log, (std::vector<std::string>{"changing 2 100"}));
  // Zero, negative, NaN and infinite values each leave the zoom at 100.
  for (double z : {0.0, -5.0, std::nan(""), double(INFINITY)}) view->SetZoom(z);
  EXPECT_EQ(view->Zoom(), 100);
}

TEST_F(ViewTest, ZoomedExtentStaysBounded) {
  TPixoranView* view = NewView(200, 200);
  SetPicture(view, 4000, 10);
  // Unbounded, this would make the picture 4e10 pixels wide, beyond a 32-bit coordinate. The
  // checks allow one pixel above the limit for rounding.
  view->SetZoom(1e9);
  EXPECT_LE(view->Zoom() * 4000 / 100, PXMaxZoomedExtent + 1.0);
  EXPECT_GT(view->Zoom(), 100);
  // The horizontal zoom has a setter of its own, which has to keep the same bound.
  view->SetZoomXProperty(1e12);
  EXPECT_LE(view->ZoomX() * 4000 / 100, PXMaxZoomedExtent + 1.0);
  view->SetZoom(1e-12);
  EXPECT_GT(view->Zoom(), 0);
  // The tables stay small enough to be made: a paint works at both ends.
  PaintNow(view);
  // A larger picture at the kept zoom is brought back within the bound.
  view->SetZoom(PXMaxZoomedExtent * 100.0 / 4000);
  SetPicture(view, 40000, 10);
  EXPECT_LE(view->ZoomX() * 40000 / 100, PXMaxZoomedExtent + 1.0);
}

TEST_F(ViewTest, ViewXYIsClampedAndAnUnchangedPositionRepaintsNothing) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 1000, 800);
  int32_t maxX, maxY;
  view->GetMaxViewXY(maxX, maxY);
  EXPECT_GT(maxX, 0);
  // Positions beyond the end are not refused but cut to the furthest scroll on each axis.
  view->SetViewXY(100000, 100000);
  EXPECT_EQ(view->ViewX(), maxX);
  EXPECT_EQ(view->ViewY(), maxY);
  int32_t paints = 0;
  view->SetOnPaint([&](TObject*) { ++paints; });
  // Neither call moves the view: the first repeats the position, the second is cut back to it. So
  // no paint may happen.
  view->SetViewXY(maxX, maxY);
  view->SetViewXY(maxX + 5, maxY + 5);
  EXPECT_EQ(paints, 0);
  // Cut to 0, this is a real move. The count is read without a Pump, so the single paint has to
  // happen within the call.
  view->SetViewXY(-10, -10);
  EXPECT_EQ(view->ViewX(), 0);
  EXPECT_EQ(paints, 1);
}

// With a canvas grown left and up by a layer, the furthest scroll is the same wherever the view
// stands, so a position the view scrolled to stays after an Update.
TEST_F(ViewTest, TheFurthestScrollIsTheSameWhereverTheViewStands) {
  TPixoranView* view = NewView(320, 240);
  // Without scroll bars the client area keeps its size at each zoom, so a change in the furthest
  // scroll cannot come from a bar appearing.
  view->SetScrollBars(ssNone);
  view->SetLayerOptions(view->LayerOptions() + loDynamicCanvas);
  SetPicture(view, 300, 220);
  // The layer spans x from -59 to 1 and y from -40 to 20. It overlaps the picture by one column
  // and 20 rows and reaches past its left and top edges, which is what makes the canvas grow
  // there.
  const int32_t at = view->LayersAppend(pxlkImage, -59, -40, 60, 60, nullptr, false, false, false, true);
  view->Layers(at)->SetPosX(-59);
  view->Layers(at)->SetPosY(-40);
  view->Update();
  for (const double zoom : {100.0, 150.0, 300.0}) {
    SCOPED_TRACE(zoom);
    view->SetZoom(zoom);
    view->SetViewXY(0, 0);
    int32_t maxX, maxY;
    view->GetMaxViewXY(maxX, maxY);
    // With a furthest scroll of 0 the loop below would not run and the test would pass without
    // checking anything.
    ASSERT_GT(maxX, 0);
    // Steps of 7 from 1 give 1, 8, 15 and so on. At 300 % these fall on different thirds of a
    // picture pixel, so positions inside a pixel are covered too.
    for (int32_t x = 1; x <= maxX; x += 7) {
      const int32_t y = std::min(x, maxY);
      view->SetViewXY(x, y);
      int32_t nowX, nowY;
      view->GetMaxViewXY(nowX, nowY);
      EXPECT_EQ(nowX, maxX) << x;
      EXPECT_EQ(nowY, maxY) << x;
      // The Update works out the bounds again and must leave the position where it was.
      view->Update();
      EXPECT_EQ(view->ViewX(), x);
      EXPECT_EQ(view->ViewY(), y);
    }
  }
}

TEST_F(ViewTest, APictureFittingTheOuterSizeIsNotScrolled) {
  TPixoranView* view = NewView(100, 100, bsSingle);
  SetPicture(view, 99, 99);  // wider than the client area (96 with the edge), within the outer size
  // The 3 pixels by which the picture exceeds the client area must not turn into a scroll range.
  int32_t maxX, maxY;
  view->GetMaxViewXY(maxX, maxY);
  EXPECT_EQ(maxX, 0);
  EXPECT_EQ(maxY, 0);
}

TEST_F(ViewTest, ScrollBarsReadBack) {
  TPixoranView* view = NewView(300, 200);
  SetPicture(view, 1200, 900);
  view->SetViewXY(250, 120);
  ASSERT_TRUE(view->HScrollShown() && view->VScrollShown());
  SCROLLINFO h;
  // The mask tells GetScrollInfo which fields to fill, so it is set before the call.
  h.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(view->Handle(), SB_HORZ, &h));
  EXPECT_EQ(h.nMin, 0);
  EXPECT_EQ(h.nMax, 65535);
  // The bar runs from 0 to 65535 whatever the picture size. Page and position are client pixels
  // divided by the scroll ratio, with the fraction cut off.
  EXPECT_EQ(h.nPage, static_cast<UINT>(Trunc32(view->GetViewportWidth() / view->HScrollRatio())));
  EXPECT_EQ(h.nPos, Trunc32(view->ViewX() / view->HScrollRatio()));
  SCROLLINFO v;
  v.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(view->Handle(), SB_VERT, &v));
  EXPECT_EQ(v.nPage, static_cast<UINT>(Trunc32(view->GetViewportHeight() / view->VScrollRatio())));
  EXPECT_EQ(v.nPos, Trunc32(view->ViewY() / view->VScrollRatio()));

  // At 400 % the picture is far larger than the view, yet no bar may appear, and the client area
  // gets back the full 300 pixels.
  view->SetScrollBars(ssNone);
  view->SetZoom(400);
  EXPECT_FALSE(view->HScrollShown() || view->VScrollShown());
  EXPECT_EQ(view->ClientWidth(), 300);
}

TEST_F(ViewTest, ScrollCommands) {
  TPixoranView* view = NewView(300, 200);
  SetPicture(view, 1000, 1000);
  struct Row {
    double Zoom;
    int32_t Line;
  };
  // A line is a picture pixel, at least one client pixel.
  for (const Row& r : {Row{300, 3}, Row{200, 2}, Row{100, 1}, Row{50, 1}, Row{25, 1}}) {
    view->SetZoom(r.Zoom);
    view->SetViewXY(0, 0);
    view->Perform(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_EQ(view->ViewY(), r.Line) << r.Zoom;
  }
  view->SetZoom(300);
  view->SetViewXY(0, 0);
  view->Perform(WM_VSCROLL, SB_PAGEDOWN);
  EXPECT_EQ(view->ViewY(), view->GetViewportHeight());
  // Without tracking a thumb drag is dropped; the final position still scrolls.
  view->VScrollBarParams()->Tracking = false;
  // The low word carries the command and the high word the thumb position in bar units. The
  // dropped drag leaves the view where the page step put it.
  view->Perform(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 30000));
  EXPECT_EQ(view->ViewY(), view->GetViewportHeight());
  view->Perform(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 1000));
  // Bar units become client pixels by multiplying with the ratio, here rounded rather than cut.
  EXPECT_EQ(view->ViewY(), Round32(1000 * view->VScrollRatio()));
  // SB_RIGHT is a jump to the far end, not a step.
  view->Perform(WM_HSCROLL, SB_RIGHT);
  int32_t maxX, maxY;
  view->GetMaxViewXY(maxX, maxY);
  EXPECT_EQ(view->ViewX(), maxX);
}

TEST_F(ViewTest, ConversionsAtZoom300And50) {
  TPixoranView* view = NewView(300, 300);
  SetPicture(view, 400, 400);
  view->SetZoom(300);
  const int32_t ox = view->OffsetX();
  // At 300 % each bitmap column covers three client columns: ox to ox + 2 give c, and ox + 3 gives
  // c + 1. The way back returns the first of the three.
  const int32_t c = view->ClientToBitmapX(ox, false);
  EXPECT_EQ(view->ClientToBitmapX(ox + 1, false), c);
  EXPECT_EQ(view->ClientToBitmapX(ox + 2, false), c);
  EXPECT_EQ(view->ClientToBitmapX(ox + 3, false), c + 1);
  EXPECT_EQ(view->BitmapToClientX(c, false), ox);
  view->SetZoom(50);
  // At 50 % a client pixel stands for two bitmap pixels, so one pixel into the picture is bitmap
  // column 2.
  EXPECT_EQ(view->ClientToBitmapX(view->OffsetX() + 1, false), 2);
}

TEST_F(ViewTest, ConversionsNeverDecreaseAndRoundTripAtWholeZooms) {
  TPixoranView* view = NewView(320, 240);
  SetPicture(view, 500, 400);
  for (double zoom : {1.0, 7.0, 33.0, 50.0, 99.0, 100.0, 101.0, 150.0, 257.5, 300.0, 1000.0}) {
    view->SetZoom(zoom);
    // 100000 is cut to the furthest scroll, so the end of the picture is tested at each zoom too.
    for (int32_t pos : {0, 17, 333, 100000}) {
      view->SetViewXY(pos, pos);
      SCOPED_TRACE(testing::Message() << "zoom " << zoom << " view " << view->ViewX());
      const int32_t first = view->OffsetX(), last = view->OffsetX() + view->VisibleWidth();
      int32_t previous = view->ClientToBitmapX(first, false);
      // Each client column is compared with its left neighbour. Equal results are fine, since
      // several columns share a bitmap pixel when zoomed in, but a step back is not.
      for (int32_t x = first + 1; x < last; ++x) {
        const int32_t b = view->ClientToBitmapX(x, false);
        ASSERT_GE(b, previous) << "client " << x;
        previous = b;
      }
      int32_t previousY = view->ClientToBitmapY(view->OffsetY(), false);
      for (int32_t y = view->OffsetY() + 1; y < view->OffsetY() + view->VisibleHeight(); ++y) {
        const int32_t b = view->ClientToBitmapY(y, false);
        ASSERT_GE(b, previousY) << "client " << y;
        previousY = b;
      }
    }
  }
  // At these zooms a bitmap pixel covers a whole number of client pixels, so going from bitmap to
  // client and back has to give the same pixel. The opposite trip need not: at 300 % three client
  // columns map to one bitmap column.
  for (double zoom : {100.0, 200.0, 300.0, 400.0}) {
    view->SetZoom(zoom);
    // The position need not be a multiple of the pixel size: at 200 %, 51 starts the view in the
    // second half of a bitmap pixel.
    for (int32_t pos : {0, 51, 200}) {
      view->SetViewXY(pos, pos);
      SCOPED_TRACE(testing::Message() << "zoom " << zoom << " view " << view->ViewX());
      for (int32_t x = view->OffsetX(); x < view->OffsetX() + view->VisibleWidth(); ++x) {
        const int32_t b = view->ClientToBitmapX(x, false);
        ASSERT_EQ(view->ClientToBitmapX(view->BitmapToClientX(b, false), false), b) << "client " << x;
      }
    }
  }
}

// A state with nothing to map (a 1 x 1 picture at 25 %) clears the mapping tables; coming back to
// the state before builds them again, so that the picture shows as before.
TEST_F(ViewTest, APictureTooSmallToShowLeavesNoEmptyMappingBehind) {
  TPixoranView* view = NewView(200, 150);
  const std::unique_ptr<TPXBitmap> picture = Gradient(268, 192);
  view->GetPXBitmap()->Assign(picture.get());
  view->Update();
  const int32_t at = view->LayersAdd(pxlkImage, 37, 51, 0, 0);
  // The temporary gradient lives until the end of this statement, so Assign still reads from an
  // existing bitmap.
  view->Layers(at)->GetBitmap()->Assign(Gradient(61, 43).get());
  view->SetZoom(25);
  view->Update();
  PaintNow(view);
  // The reference is taken after a paint, so that it holds the picture and the layer as shown at
  // 25 %.
  const std::vector<TColorRef> before = ClientPixels(view);
  TPXBitmap* background = dynamic_cast<TPXImageLayer*>(view->Layers(0))->Bitmap();
  // At 25 % one pixel shrinks to a quarter of a client pixel. The Update and paint that follow run
  // in that state before the picture comes back.
  background->Allocate(1, 1, px24RGB);
  view->Update();
  PaintNow(view);
  background->Assign(picture.get());
  view->Update();
  PaintNow(view);
  EXPECT_EQ(PixelDifference(ClientPixels(view), before, 200), "");
}
