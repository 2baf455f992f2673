// The image view's touch gestures: options and the configuration they ask for, injected gesture
// records (zoom, pan, layer move, layer rotate, inertia, the application's event) and real
// touch-screen touches through the window layer.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/hypxutils_startup.h"
#include "platform/forms/Gestures.h"
#include "tests/view/ViewTestSupport.h"

namespace {

class GestureViewTest : public ViewTest {
 protected:
  // Records left by an earlier test are dropped before the view exists. Without bars the client
  // area is the full 300 x 200, and the 1000 x 800 picture at 100 % leaves room to scroll both
  // ways. The Pump clears pending messages before a test starts.
  void SetUp() override {
    ViewTest::SetUp();
    ClearGestureRecords();
    view = NewView(300, 200);
    view->SetScrollBars(ssNone);
    SetPicture(view, 1000, 800);
    view->SetZoom(100);
    Pump();
  }
  void TearDown() override {
    ClearGestureRecords();
    ViewTest::TearDown();
  }
  // A record at client (X, Y) delivered as WM_GESTURE; its handle.
  HGESTUREINFO Send(DWORD Id, DWORD Flags, int32_t X, int32_t Y, uint64_t Args = 0) {
    GESTUREINFO info;
    info.dwID = Id;
    info.dwFlags = Flags;
    // Gesture records carry screen coordinates as 16-bit values, so the client point is converted
    // first. What Args means depends on Id: a distance for zoom, an encoded angle for rotation.
    const TPoint s = ScreenOf(view, X, Y);
    info.ptsLocation = {static_cast<int16_t>(s.X), static_cast<int16_t>(s.Y)};
    info.ullArguments = Args;
    return GestureRecord(view, info);
  }
  // Encodes an angle the way a rotate record does, with -2 pi to 2 pi spread over 0 to 65535. For
  // 45 degrees this is 0.5625 x 65535, rounded to 36863. A step is about 0.011 degrees, so
  // rounding is off by less than 0.006, which is why the tests allow 0.01.
  static uint64_t Angle(double Degrees) {
    const double a = Degrees * std::numbers::pi / 180;
    return static_cast<uint64_t>(std::lround((a + 2 * std::numbers::pi) / (4 * std::numbers::pi) * 65535));
  }
  // A 100 x 80 image layer at (PosX, PosY), made current.
  TPXLayer* NewLayer(int32_t PosX, int32_t PosY) {
    const int32_t i = view->LayersAppend(pxlkImage, PosX, PosY, 100, 80, nullptr, false, false, false, true);
    view->SetLayersCurrent(i);
    return view->Layers(i);
  }
  // Counts how often a handle was closed. Tests expect exactly 1: 0 would be a leak and 2 a double
  // close.
  size_t TimesClosed(HGESTUREINFO H) {
    const std::vector<HGESTUREINFO> closed = ClosedGestureHandles();
    return static_cast<size_t>(std::count(closed.begin(), closed.end(), H));
  }

  TPixoranView* view = nullptr;
};

}  // namespace

TEST_F(GestureViewTest, DefaultsAskForNothingAndPanAndLayerMoveExcludeEachOther) {
  TPXViewerGestures* g = view->Gestures();
  EXPECT_FALSE(g->AnyEnabled());
  EXPECT_TRUE(g->Pan()->AllowInertia);
  EXPECT_TRUE(g->Zoom()->SnapEnabled);
  EXPECT_DOUBLE_EQ(g->LayerMove()->SnapThreshold, 5.0);
  EXPECT_DOUBLE_EQ(g->Zoom()->MaxZoom, 8000.0);

  // Nothing configured: a touch asks for nothing and every record goes to the default handling.
  Touch(view, {{1, {100, 100}, TSimTouchState::Pressed}});
  Touch(view, {{1, {100, 100}, TSimTouchState::Released}});
  EXPECT_TRUE(GestureConfigOf(view->Handle()).empty());
  // A distance going from 100 to 200 would double the zoom if the gesture were enabled. It stays
  // at 100, and the handle still has to be closed once.
  Send(GID_ZOOM, GF_BEGIN, 100, 100, 100);
  const HGESTUREINFO h = Send(GID_ZOOM, 0, 100, 100, 200);
  EXPECT_DOUBLE_EQ(view->Zoom(), 100);
  EXPECT_EQ(TimesClosed(h), 1u);

  // Switching on either of Pan and LayerMove switches the other off, so the last one set wins. Pan
  // is set last, which leaves Pan, Zoom and LayerRotate for the configuration below.
  g->Pan()->SetEnabled(true);
  g->LayerMove()->SetEnabled(true);
  EXPECT_FALSE(g->Pan()->Enabled);
  g->Pan()->SetEnabled(true);
  EXPECT_FALSE(g->LayerMove()->Enabled);
  g->Zoom()->SetEnabled(true);
  g->LayerRotate()->SetEnabled(true);
  Touch(view, {{1, {100, 100}, TSimTouchState::Pressed}});
  Touch(view, {{1, {100, 100}, TSimTouchState::Released}});
  const std::vector<GESTURECONFIG> config = GestureConfigOf(view->Handle());
  ASSERT_EQ(config.size(), 3u);
  // Each row holds gesture ID, wanted flags and blocked flags, in the order in which they are
  // asked for. For pan, 23 is 1 + 2 + 4 + 16: panning, one finger vertically, one finger
  // horizontally and inertia. The 8 in the block column refuses the gutter.
  const DWORD expected[3][3] = {{4, 23, 8}, {3, 1, 0}, {5, 1, 0}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(config[i].dwID, expected[i][0]) << i;
    EXPECT_EQ(config[i].dwWant, expected[i][1]) << i;
    EXPECT_EQ(config[i].dwBlock, expected[i][2]) << i;
  }
}

TEST_F(GestureViewTest, InjectedRecordsZoomScrollMoveAndTurnWithinTheirRules) {
  struct Rec {
    DWORD Id, Flags;
    int32_t X, Y;
    uint64_t Args;
  };
  // One gesture with its start state and the expected result. Layer chooses between moving a layer
  // and panning the view, which cannot both be enabled. An empty optional means that the value is
  // not checked in that case.
  struct Case {
    const char* Name;
    double Zoom;
    int32_t ViewX;
    bool Layer;
    double LayerRotate;  // just below whole angles: the encoded angle's rounding stays inside
    std::vector<Rec> Records;
    double WantZoom;
    std::optional<int32_t> WantViewX, WantPosX;
    std::optional<double> WantRotate;
  };
  const int32_t x = 150, y = 100;
  // In the records, flag 1 begins a gesture and 2 marks inertia. A distance of 100 to 194 at 50 %
  // gives 97 %, which snaps to 100. At 200 %, 50 client pixels move a layer by 25, from 100 to
  // 125; moving 192 left gives 100 - 96 = 4, within the threshold of 5, so it snaps to 0. Turning
  // from 349.99 by 60 gives 409.99, which is 4.99 past 405 and becomes 45. Inertia still scrolls
  // the view but neither moves nor turns a layer.
  const Case cases[] = {
      {"pinch doubles", 100, 0, false, 0, {{3, 1, x, y, 100}, {3, 0, x, y, 200}}, 200, {}, {}, {}},
      {"pinch below 1 %", 100, 0, false, 0, {{3, 1, x, y, 100}, {3, 0, x, y, 0}}, 1, {}, {}, {}},
      {"97 % snaps to 100", 50, 0, false, 0, {{3, 1, x, y, 100}, {3, 0, x, y, 194}}, 100, {}, {}, {}},
      {"pan 50 left", 100, 100, false, 0, {{4, 1, x, y, 0}, {4, 0, x - 50, y, 0}}, 100, 150, {}, {}},
      {"pan inertia still scrolls", 100, 100, false, 0, {{4, 1, x, y, 0}, {4, 2, x - 50, y, 0}}, 100, 150, {}, {}},
      {"layer move at 200 %", 200, 0, true, 0, {{4, 1, x, y, 0}, {4, 0, x + 50, y, 0}}, 200, {}, 125, {}},
      {"layer move snaps to 0", 200, 0, true, 0, {{4, 1, x, y, 0}, {4, 0, x - 192, y, 0}}, 200, {}, 0, {}},
      {"layer move no inertia", 200, 0, true, 0, {{4, 1, x, y, 0}, {4, 2, x + 50, y, 0}}, 200, {}, 100, {}},
      {"turn 43 -> 45", 100, 0, true, 0, {{5, 1, x, y, 0}, {5, 0, x, y, Angle(43)}}, 100, {}, {}, 45},
      {"turn -47 -> -45", 100, 0, true, 0, {{5, 1, x, y, 0}, {5, 0, x, y, Angle(-47)}}, 100, {}, {}, -45},
      {"turn 410 -> 45", 100, 0, true, 349.99, {{5, 1, x, y, 0}, {5, 0, x, y, Angle(60)}}, 100, {}, {}, 45},
      // 420 matches no step and stays unwrapped; the layer keeps its angles within 360.
      {"turn 420 stays", 100, 0, true, 349.99, {{5, 1, x, y, 0}, {5, 0, x, y, Angle(70)}}, 100, {}, {}, 59.99},
      {"turn no inertia", 100, 0, true, 0, {{5, 1, x, y, 0}, {5, 2, x, y, Angle(43)}}, 100, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The zoom is set before the position, because the range that can be scrolled depends on it.
    view->SetZoom(c.Zoom);
    view->SetViewX(c.ViewX);
    TPXViewerGestures* g = view->Gestures();
    g->Zoom()->SetEnabled(true);
    g->LayerRotate()->SetEnabled(true);
    if (c.Layer) g->LayerMove()->SetEnabled(true);
    else g->Pan()->SetEnabled(true);
    TPXLayer* layer = nullptr;
    if (c.Layer) {
      // The layer starts at 100, 100 and is made current, since the layer gestures act on the
      // current layer.
      layer = NewLayer(100, 100);
      layer->SetRotate(c.LayerRotate);
    }
    for (const Rec& r : c.Records) {
      // Begin records count as well: whoever ends up handling a record, its handle is closed
      // exactly once.
      const HGESTUREINFO h = Send(r.Id, r.Flags, r.X, r.Y, r.Args);
      EXPECT_EQ(TimesClosed(h), 1u) << "closed once, by the view or by the default handling";
    }
    EXPECT_NEAR(view->Zoom(), c.WantZoom, 1e-9);
    if (c.WantViewX) {
      EXPECT_EQ(view->ViewX(), *c.WantViewX);
    }
    if (c.WantPosX) {
      EXPECT_EQ(layer->GetPosX(), *c.WantPosX);
    }
    if (c.WantRotate) {
      EXPECT_NEAR(layer->Rotate(), *c.WantRotate, 0.01);
    }
    // Ends the gesture, so that the next case does not continue from this one's start values.
    Send(GID_END, GF_END, x, y);
    // The layer pointer must not be used after this. The next case starts again from null.
    if (layer) view->LayersRemove(view->LayersCurrent(), false);
    // Everything is switched off again, so that each case enables just what it needs.
    g->Zoom()->SetEnabled(false);
    g->LayerRotate()->SetEnabled(false);
    g->Pan()->SetEnabled(false);
    g->LayerMove()->SetEnabled(false);
  }
}

TEST_F(GestureViewTest, LayerGesturesMoveAndTurnLayerZeroWhenItIsCurrent) {
  view->SetLayersCurrent(0);
  TPXLayer* picture = view->Layers(0);
  view->Gestures()->LayerMove()->SetEnabled(true);
  view->Gestures()->LayerRotate()->SetEnabled(true);
  Send(GID_PAN, GF_BEGIN, 150, 100);
  // At 100 % client and picture pixels are the same size, so 40 pixels to the right move the layer
  // from 0 to 40. The end record repeats the last point and adds no movement.
  Send(GID_PAN, 0, 190, 100);
  Send(GID_PAN, GF_END, 190, 100);
  EXPECT_EQ(picture->GetPosX(), 40);
  Send(GID_ROTATE, GF_BEGIN, 150, 100, 0);
  // 30 degrees lies more than 5 from both 0 and 45, so the angle is kept and not snapped.
  Send(GID_ROTATE, 0, 150, 100, Angle(30));
  Send(GID_ROTATE, GF_END, 150, 100, Angle(30));
  EXPECT_NEAR(picture->Rotate(), 30, 0.01);
}

TEST(GestureRotationSnap, SnapsWithinTheThresholdOfItsSignAndLeavesOthersUnwrapped) {
  // 410 is a full turn plus 50, which is within 5 of 45, and comes back as 45. 420 is a full turn
  // plus 60, 15 away from 45, and comes back unchanged rather than as 60. 358 goes up to 360, not
  // to 0, and negative angles snap to the negative steps, such as -133 to -135.
  const double cases[][2] = {{43, 45}, {-47, -45}, {410, 45}, {420, 420}, {-410, -45}, {2, 0}, {358, 360},
                             {-3, 0}, {100, 100}, {-133, -135}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(SnapGestureRotation(c[0], 5), c[1]) << c[0];
}

TEST_F(GestureViewTest, TheApplicationsEventGetsTheRecordSplitAndAHandledGestureLeavesTheView) {
  view->Gestures()->Zoom()->SetEnabled(true);
  struct Got {
    TPXGestureFlags Flags;
    TPXGestureID ID;
    int32_t Value, InertiaX, InertiaY, PressAndTap;
    TPoint Location;
  };
  std::vector<Got> got;
  // The handler takes each record by setting Handled, so the view must keep its zoom of 100.
  view->SetOnPixoranGesture([&](TObject* Sender, TPXGestureFlags Flags, TPXGestureID ID, TSmallPoint At,
                                int32_t Value, int32_t IX, int32_t IY, int32_t PT, bool& Handled) {
    EXPECT_EQ(Sender, view);
    got.push_back({Flags, ID, Value, IX, IY, PT, TPoint(At.x, At.y)});
    Handled = true;
  });
  const HGESTUREINFO begin = Send(GID_ZOOM, GF_BEGIN, 150, 100, 100);
  // The low 32 bits of the argument are the distance, 200. The high 32 bits hold the inertia as
  // two signed 16-bit halves: 0x0003 is 3 for X and 0xFFFE is -2 for Y. The same 32 bits are also
  // passed whole as the press-and-tap value. The flags are 2 + 8 = 10, and keeping three bits
  // leaves 2, inertia.
  const HGESTUREINFO zoom = Send(GID_ZOOM, GF_INERTIA | 8, 150, 100, (uint64_t{0xFFFE0003} << 32) | 200);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Flags, TPXGestureFlags{pxgfBegin});
  EXPECT_EQ(got[1].Flags, TPXGestureFlags{pxgfInertia});  // masked to three bits
  EXPECT_EQ(got[1].ID, pxgiZoom);
  EXPECT_EQ(got[1].Value, 200);
  EXPECT_EQ(got[1].InertiaX, 3);
  EXPECT_EQ(got[1].InertiaY, -2);
  EXPECT_EQ(got[1].PressAndTap, static_cast<int32_t>(0xFFFE0003u));
  EXPECT_EQ(got[1].Location, ScreenOf(view, 150, 100));  // the record's screen location
  EXPECT_DOUBLE_EQ(view->Zoom(), 100);
  // A record taken by the application is closed once too, just like one that the view handles.
  EXPECT_EQ(TimesClosed(begin), 1u);
  EXPECT_EQ(TimesClosed(zoom), 1u);

  // A zoom gesture the view ran ends; the next begins with the application taking its begin:
  // its later zoom has no start distance and is ignored (not measured against the old one).
  view->SetOnPixoranGesture(nullptr);
  Send(GID_ZOOM, GF_BEGIN, 150, 100, 100);
  // 150 against a start distance of 100 takes the zoom from 100 to 150.
  Send(GID_ZOOM, 0, 150, 100, 150);
  Send(GID_ZOOM, GF_END, 150, 100, 150);
  EXPECT_DOUBLE_EQ(view->Zoom(), 150);
  view->SetOnPixoranGesture([](TObject*, TPXGestureFlags, TPXGestureID, TSmallPoint, int32_t, int32_t, int32_t,
                               int32_t, bool& Handled) { Handled = true; });
  Send(GID_ZOOM, GF_BEGIN, 150, 100, 0);
  // The handler is removed between begin and zoom, so the view sees the second record without
  // having seen the first. Against the earlier start distance of 100, a distance of 300 would
  // change the zoom.
  view->SetOnPixoranGesture(nullptr);
  Send(GID_ZOOM, 0, 150, 100, 300);
  EXPECT_DOUBLE_EQ(view->Zoom(), 150);
}

TEST_F(GestureViewTest, TouchesThroughTheToolkitZoomTurnAndScroll) {
  TPXViewerGestures* g = view->Gestures();
  // Two points moving from 100 to 200 pixels apart zoom from 100 to 200.
  g->Zoom()->SetEnabled(true);
  // Both points move outwards by 50, so the centre stays at 150, 100 and the distance alone
  // changes.
  Touch(view, {{1, {100, 100}, TSimTouchState::Pressed}, {2, {200, 100}, TSimTouchState::Pressed}});
  Touch(view, {{1, {50, 100}, TSimTouchState::Moved}, {2, {250, 100}, TSimTouchState::Moved}});
  Touch(view, {{1, {50, 100}, TSimTouchState::Released}, {2, {250, 100}, TSimTouchState::Released}});
  EXPECT_DOUBLE_EQ(view->Zoom(), 200);
  // Switched off so that the next two-point touch can be read as a turn alone.
  g->Zoom()->SetEnabled(false);

  // Two points turning by 45 degrees turn the current layer by 45.
  view->SetZoom(100);
  g->LayerRotate()->SetEnabled(true);
  TPXLayer* layer = NewLayer(50, 50);
  Touch(view, {{1, {100, 100}, TSimTouchState::Pressed}, {2, {200, 100}, TSimTouchState::Pressed}});
  // The line between the points goes from (100, 0) to (70, -70). Its length stays near 100 (about
  // 99) and its centre at 150, 100, so this is a turn without a pinch. Client y grows downwards,
  // so the second point moves up, which counts as a positive angle.
  Touch(view, {{1, {115, 135}, TSimTouchState::Moved}, {2, {185, 65}, TSimTouchState::Moved}});
  Touch(view, {{1, {115, 135}, TSimTouchState::Released}, {2, {185, 65}, TSimTouchState::Released}});
  EXPECT_NEAR(layer->Rotate(), 45, 0.01);
  g->LayerRotate()->SetEnabled(false);

  // One point moving 50 pixels left with Pan scrolls ViewX by 50.
  view->SetViewX(100);
  g->Pan()->SetEnabled(true);
  Touch(view, {{1, {150, 100}, TSimTouchState::Pressed}});
  Touch(view, {{1, {100, 100}, TSimTouchState::Moved}});
  Touch(view, {{1, {100, 100}, TSimTouchState::Released}});
  EXPECT_EQ(view->ViewX(), 150);
  g->Pan()->SetEnabled(false);

  // Without a configuration the same touches are left-button mouse input.
  ClearGestureRecords();
  std::vector<std::string> mouse;
  // Comparing with mbLeft gives a bool, which to_string writes as 1 for the left button.
  view->SetOnMouseDown([&](TObject*, TMouseButton B, TShiftState, int32_t X, int32_t Y) {
    mouse.push_back("down " + std::to_string(B == mbLeft) + " " + std::to_string(X) + "," + std::to_string(Y));
  });
  view->SetOnMouseUp([&](TObject*, TMouseButton B, TShiftState, int32_t X, int32_t Y) {
    mouse.push_back("up " + std::to_string(B == mbLeft) + " " + std::to_string(X) + "," + std::to_string(Y));
  });
  Touch(view, {{1, {150, 100}, TSimTouchState::Pressed}});
  Touch(view, {{1, {100, 100}, TSimTouchState::Moved}});
  Touch(view, {{1, {100, 100}, TSimTouchState::Released}});
  EXPECT_EQ(mouse, (std::vector<std::string>{"down 1 150,100", "up 1 100,100"}));
  // The view still stands at 150, where the pan left it, so the same drag as mouse input scrolls
  // nothing.
  EXPECT_EQ(view->ViewX(), 150);
}

// The view unit's start-up slots bind the window layer's gesture entry points (the test main
// started the library with every unit registered) and its tear-down releases them.
TEST(ViewGestureFunctions, BoundAtStartUpAndReleasedAtTearDown) {
  // Starts are counted, and the tear-down runs when the count gets back to zero. The test main may
  // have started the library more than once, so the number is read here and not assumed to be 1.
  const int32_t outer = GetStaticInitCount();
  ASSERT_GT(outer, 0);
  EXPECT_TRUE(GestureApiAvailable());
  // The table has to hold the addresses of the window layer's own functions, not merely something
  // other than null.
  EXPECT_EQ(GestureFunctions().GetGestureInfo, &GetGestureInfo);
  EXPECT_EQ(GestureFunctions().CloseGestureInfoHandle, &CloseGestureInfoHandle);
  EXPECT_EQ(GestureFunctions().SetGestureConfig, &SetGestureConfig);
  EXPECT_EQ(GestureFunctions().UnregisterTouchWindow, &UnregisterTouchWindow);
  // Each start is matched by one finalize. One fewer would leave the library running and the
  // functions bound.
  for (int32_t i = 0; i < outer; ++i) StaticFinalize();
  EXPECT_FALSE(GestureApiAvailable());
  EXPECT_EQ(GestureFunctions().SetGestureConfig, nullptr);
  // Brings the count back to its old value, so that tests running later in this process, and the
  // final tear-down, find the library as it was.
  for (int32_t i = 0; i < outer; ++i) StaticInitialize();
  EXPECT_TRUE(GestureApiAvailable());
}
