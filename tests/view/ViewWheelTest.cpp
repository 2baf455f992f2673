// The image view's mouse wheel, driven through the window layer's wheel events.
#include <gtest/gtest.h>

#include <cmath>

#include "codecs/pcxfilter.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes_streams.h"
#include "tests/common/TestSupport.h"
#include "tests/view/ViewTestSupport.h"

// Sends wheel events to an image view and checks the zoom, scroll position or page index that
// results. The tests cover zooming about the centre or the pointer, scrolling, paging, and a
// handler that claims the event. A delta of 120 zooms out, scrolls back or goes to the earlier
// page, and -120 does the opposite. Several tests make further steps on one view, so an
// expectation can depend on the steps before it.
TEST_F(ViewTest, WheelZoomsByEightPerCentAboutTheCentre) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 100, 80);
  Wheel(view, 50, 50, 120);
  EXPECT_DOUBLE_EQ(view->Zoom(), 92);
  view->SetZoom(100);
  Wheel(view, 50, 50, -120);
  EXPECT_DOUBLE_EQ(view->Zoom(), 108);
  // Eight percent of 1 would be a mere 0.08, yet the zoom is expected to reach 2.
  view->SetZoom(1);
  Wheel(view, 50, 50, -120);
  EXPECT_DOUBLE_EQ(view->Zoom(), 2);
  view->SetZoom(1);
  Wheel(view, 50, 50, 120);  // to 0: ignored
  EXPECT_DOUBLE_EQ(view->Zoom(), 1);
}

TEST_F(ViewTest, WheelScrollsHorizontallyWithCtrlOrWhenOnlyThatAxisOverflows) {
  TPixoranView* view = NewView(200, 150);
  view->MouseWheelParams()->SetAction(pxmwVScroll);
  SetPicture(view, 800, 600);
  Wheel(view, 50, 50, -120);
  EXPECT_EQ(view->ViewX(), 0);
  EXPECT_EQ(view->ViewY(), Round32(view->GetViewportHeight() * 0.08));
  Wheel(view, 50, 50, -120, TShiftState{ssCtrl});
  EXPECT_EQ(view->ViewX(), Round32(view->GetViewportWidth() * 0.08));
  // The modifier now comes from ForcedModifiers and not from the shift state passed in.
  view->ForcedModifiers = 1u << 1;
  Wheel(view, 50, 50, 120);
  EXPECT_EQ(view->ViewX(), 0);
  view->ForcedModifiers = 0;
  SetPicture(view, 800, 100);  // only wider than the view
  view->SetViewXY(0, 0);
  Wheel(view, 50, 50, -120);
  EXPECT_GT(view->ViewX(), 0);
  EXPECT_EQ(view->ViewY(), 0);
}

TEST_F(ViewTest, WheelAtTheMouseKeepsThePixelUnderThePointer) {
  TPixoranView* view = NewView(300, 200);
  SetPicture(view, 1000, 800);
  view->SetZoom(150);
  view->SetViewXY(400, 300);
  view->MouseWheelParams()->SetZoomPosition(pxmwMouse);
  for (int32_t delta : {-120, -120, 120, -120}) {
    // The pixel under the pointer is taken before each step, since the wheel changes both zoom and
    // scroll position.
    const int32_t bx = view->ClientToBitmapX(120, false), by = view->ClientToBitmapY(70, false);
    Wheel(view, 120, 70, delta);
    const double z = view->Zoom() / 100;
    // The slack grows with the zoom: at 162 percent z is 1.62, so the pixel may land up to 3
    // client pixels away.
    EXPECT_LE(std::abs(view->BitmapToClientX(bx, false) - 120), std::ceil(z) + 1) << view->Zoom();
    EXPECT_LE(std::abs(view->BitmapToClientY(by, false) - 70), std::ceil(z) + 1) << view->Zoom();
  }
}

TEST_F(ViewTest, AHandledWheelEventStopsTheViewsAction) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 100, 80);
  view->SetOnMouseWheel([](TObject*, TShiftState, int32_t, TPoint, bool& Handled) { Handled = true; });
  Wheel(view, 50, 50, 120);
  EXPECT_EQ(view->Zoom(), 100);
}

TEST_F(ViewTest, WheelNavigatesPages) {
  TestTempDir dir;
  TPixoran* view = NewView<TPixoran>(100, 100);
  ASSERT_TRUE(view->IO()->LoadFromFile(SaveDcx(dir, 3, 4, 4), pxftDCX));
  view->MouseWheelParams()->SetAction(pxmwNavigate);
  Wheel(view, 10, 10, -120);
  EXPECT_EQ(view->IO()->Params()->ImageIndex, 1);
  Wheel(view, 10, 10, 120);
  EXPECT_EQ(view->IO()->Params()->ImageIndex, 0);
}
