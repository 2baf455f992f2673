// Touch gestures of the window layer: gesture records behind checked handles, configurations,
// and touch-screen and touch-pad input turned into gesture messages or left-button mouse input.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/forms/Gestures.h"
#include "tests/forms/TestHost.h"

namespace {

// What a gesture message carried, read in the handler.
struct TSeen {
  DWORD Id, Flags;
  // Signed, since a location can lie left of or above the origin; one test sends a Y of -3.
  int32_t X, Y;
  uint64_t Args;
};

// A control that logs gesture and mouse messages; on WM_GESTURENOTIFY it sets Config (none when
// empty); it leaves WM_GESTURE to the default handling unless Take is set.
class TTouchControl : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  // Handed over whole at each WM_GESTURENOTIFY, so a change made here counts from the next
  // notification on.
  std::vector<GESTURECONFIG> Config;
  bool Take = false;
  std::vector<TSeen> Seen;
  std::vector<std::string> Log;
  // Starts at -1, which is neither TRUE nor FALSE, so a test can tell a failed read from no
  // WM_GESTURE at all.
  BOOL ReadResult = -1;

  void WndProc(TMessage& m) override {
    if (m.Msg == WM_GESTURENOTIFY) {
      Log.push_back("notify");
      // With Config empty no call is made at all, so emptying it does not by itself withdraw a
      // configuration set earlier.
      if (!Config.empty())
        SetGestureConfig(Wnd(), 0, static_cast<UINT>(Config.size()), Config.data(), sizeof(GESTURECONFIG));
    } else if (m.Msg == WM_GESTURE) {
      GESTUREINFO info;
      // GetGestureInfo refuses a record whose cbSize does not match, so it must be set before the
      // call.
      info.cbSize = sizeof info;
      // The record has to be read before the inherited WndProc runs, because the default handling
      // closes the handle and it can't be read afterwards.
      ReadResult = GetGestureInfo(m.LParam, &info);
      if (ReadResult) Seen.push_back({info.dwID, info.dwFlags, info.ptsLocation.x, info.ptsLocation.y, info.ullArguments});
      if (Take) {
        // Taking the message means closing the handle here and returning early; falling through
        // would give the default handling a handle that is already closed.
        CloseGestureInfoHandle(m.LParam);
        m.Result = 0;
        return;
      }
    } else if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONUP || m.Msg == WM_MOUSEMOVE) {
      Log.push_back(MessageName(m.Msg) + "(" + std::to_string(GET_X_LPARAM(m.LParam)) + "," +
                    std::to_string(GET_Y_LPARAM(m.LParam)) + ")");
    }
    TCustomControl::WndProc(m);
  }
  HWND Wnd() { return Handle(); }
};

double DecodeDegrees(uint64_t Args) {
  const double a = static_cast<double>(Args & 0xFFFFFFFF) / 65535.0 * 4 * std::numbers::pi - 2 * std::numbers::pi;
  return a * 180 / std::numbers::pi;
}

class GesturesTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    // Cleared before and after each test, because the tests compare the whole list of closed
    // handles and one left over would make them fail.
    ClearGestureRecords();
    form_ = NewForm(400, 300);
    control_ = new TTouchControl(form_.get());
    control_->SetParent(form_.get());
    control_->SetBounds(10, 10, 300, 250);
    Pump();
  }
  void TearDown() override {
    // The form owns the control, so control_ dangles from here on and must not be used.
    form_.reset();
    ClearGestureRecords();
    FormsTest::TearDown();
  }
  // Control coordinates to screen coordinates, which SimulateTouch and SimulateNativeGesture are
  // given.
  TPoint At(int32_t X, int32_t Y) { return ScreenOf(control_, X, Y); }
  std::unique_ptr<TForm> form_;
  TTouchControl* control_ = nullptr;
};

}  // namespace

TEST_F(GesturesTest, RecordsLiveBehindCheckedHandlesAndTheDefaultHandlingClosesThem) {
  GESTUREINFO sent;
  sent.dwID = GID_ZOOM;
  sent.dwFlags = GF_BEGIN;
  sent.ptsLocation = {12, -3};
  // Needs 33 bits, so a cut to 32 would show up as 0x23456789.
  sent.ullArguments = 0x123456789ull;
  const HGESTUREINFO h = GestureRecord(control_, sent);
  // No Pump is needed before these checks: the message has been handled by the time GestureRecord
  // returns.
  ASSERT_EQ(control_->ReadResult, TRUE);
  ASSERT_EQ(control_->Seen.size(), 1u);
  EXPECT_EQ(control_->Seen[0].Id, GID_ZOOM);
  EXPECT_EQ(control_->Seen[0].Flags, GF_BEGIN);
  EXPECT_EQ(control_->Seen[0].Y, -3);
  EXPECT_EQ(control_->Seen[0].Args, 0x123456789ull);
  // Left alone, the default handling closed it; it is no longer readable nor closable.
  EXPECT_EQ(ClosedGestureHandles(), std::vector<HGESTUREINFO>{h});
  GESTUREINFO info;
  info.cbSize = sizeof info;
  EXPECT_FALSE(GetGestureInfo(h, &info));
  EXPECT_FALSE(CloseGestureInfoHandle(h));
  // A handled one is closed once, by the window; a record of the wrong size is refused.
  control_->Take = true;
  const HGESTUREINFO h2 = SimulateGestureRecord(control_->Wnd(), sent);
  EXPECT_NE(h2, h);  // the slot's generation changed
  EXPECT_EQ(ClosedGestureHandles(), (std::vector<HGESTUREINFO>{h, h2}));
  info.cbSize = 40;
  EXPECT_FALSE(GetGestureInfo(h2, &info));
  EXPECT_FALSE(GetGestureInfo(0, &info));
  EXPECT_FALSE(GetGestureInfo(-7, nullptr));
}

TEST_F(GesturesTest, ConfigurationsAreKeptPerWindowAndChecked) {
  const GESTURECONFIG config[] = {{GID_PAN, 23, 8}, {GID_ZOOM, 1, 0}};
  const HWND wnd = control_->Wnd();
  EXPECT_TRUE(SetGestureConfig(wnd, 0, 2, config, sizeof(GESTURECONFIG)));
  ASSERT_EQ(GestureConfigOf(wnd).size(), 2u);
  EXPECT_EQ(GestureConfigOf(wnd)[0].dwWant, 23u);
  // The control's configuration does not reach its parent window.
  EXPECT_TRUE(GestureConfigOf(form_->Handle()).empty());
  // A GESTURECONFIG is three DWORDs, 12 bytes, so a stated size of 16 is refused.
  EXPECT_FALSE(SetGestureConfig(wnd, 0, 2, config, 16));
  EXPECT_FALSE(SetGestureConfig(wnd, 0, 2, nullptr, sizeof(GESTURECONFIG)));
  EXPECT_FALSE(SetGestureConfig(nullptr, 0, 2, config, sizeof(GESTURECONFIG)));
  EXPECT_TRUE(UnregisterTouchWindow(wnd));
}

TEST_F(GesturesTest, TwoFingersBecomeZoomRotateAndPanWithBeginAndEndFlags) {
  control_->Config = {{GID_PAN, GC_PAN, 0}, {GID_ZOOM, GC_ZOOM, 0}, {GID_ROTATE, GC_ROTATE, 0}};
  control_->Take = true;
  // Two points 100 apart around (150, 100), then 200 apart and turned by 45 degrees.
  SimulateTouch({{1, At(100, 100), TSimTouchState::Pressed}, {2, At(200, 100), TSimTouchState::Pressed}});
  // The radius is half the new distance of 200. Each offset rounds from 70.7 to 71, which puts the
  // fingers at (79, 171) and (221, 29), still around (150, 100). Y grows downwards, so the right
  // finger going up is a counter-clockwise turn.
  const double r = 100, c = std::cos(std::numbers::pi / 4), s = std::sin(std::numbers::pi / 4);
  const TPoint p(150 - int32_t(std::lround(r * c)), 100 + int32_t(std::lround(r * s)));
  const TPoint q(150 + int32_t(std::lround(r * c)), 100 - int32_t(std::lround(r * s)));
  SimulateTouch({{1, At(p.X, p.Y), TSimTouchState::Moved}, {2, At(q.X, q.Y), TSimTouchState::Moved}});
  SimulateTouch({{1, At(p.X, p.Y), TSimTouchState::Released}, {2, At(q.X, q.Y), TSimTouchState::Released}});

  const std::vector<TSeen>& seen = control_->Seen;
  // GID_BEGIN, then zoom, rotate and pan for each of press, move and release, then GID_END: 1 + 3
  // * 3 + 1.
  ASSERT_EQ(seen.size(), 11u);
  const DWORD ids[] = {GID_BEGIN, GID_ZOOM, GID_ROTATE, GID_PAN, GID_ZOOM, GID_ROTATE,
                       GID_PAN,   GID_ZOOM, GID_ROTATE, GID_PAN, GID_END};
  const DWORD flags[] = {GF_BEGIN, GF_BEGIN, GF_BEGIN, GF_BEGIN, 0, 0, 0, GF_END, GF_END, GF_END, GF_END};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].Id, ids[i]) << i;
    EXPECT_EQ(seen[i].Flags, flags[i]) << i;
  }
  // A zoom carries the distance between the fingers in pixels.
  EXPECT_EQ(seen[1].Args, 100u);
  // The rounded points are 142 apart on both axes, about 200.8 in all, hence the tolerance of 1.
  EXPECT_NEAR(double(seen[4].Args), 200, 1);
  EXPECT_NEAR(DecodeDegrees(seen[2].Args), 0, 0.01);
  // 45 degrees is encoded as (45 + 360) / 720 * 65535, about 36863.
  EXPECT_NEAR(DecodeDegrees(seen[5].Args), 45, 0.5);  // counter-clockwise on the screen
  const TPoint mid = At(150, 100);
  EXPECT_EQ(seen[1].X, mid.X);
  EXPECT_EQ(seen[1].Y, mid.Y);
  EXPECT_EQ(control_->Log, std::vector<std::string>{"notify"});  // no mouse messages
}

TEST_F(GesturesTest, OneFingerPansOnlyInConfiguredDirections) {
  struct Case {
    DWORD Want;
    int32_t DX, DY;
    bool Pans;
  };
  const Case cases[] = {
      {GC_PAN | GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY, -50, 0, true},
      {GC_PAN | GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY, 0, 40, false},
      {GC_PAN | GC_PAN_WITH_SINGLE_FINGER_VERTICALLY, 0, 40, true},
      {GC_PAN, -50, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Want << " " << c.DX << "," << c.DY);
    // Set before the press, since the control passes it on only when WM_GESTURENOTIFY arrives.
    control_->Config = {{GID_PAN, c.Want, GC_PAN_WITH_GUTTER}};
    // The checks below index Seen from 0, so the messages of the previous case must go.
    control_->Seen.clear();
    SimulateTouch({{1, At(150, 100), TSimTouchState::Pressed}});
    SimulateTouch({{1, At(150 + c.DX, 100 + c.DY), TSimTouchState::Moved}});
    SimulateTouch({{1, At(150 + c.DX, 100 + c.DY), TSimTouchState::Released}});
    std::vector<DWORD> ids;
    for (const TSeen& s : control_->Seen) ids.push_back(s.Id);
    if (c.Pans) {
      // The three pans report the starting point, the moved point and the release. In the first
      // case X goes from 150 to 100 in control coordinates.
      ASSERT_EQ(ids, (std::vector<DWORD>{GID_BEGIN, GID_PAN, GID_PAN, GID_PAN, GID_END}));
      EXPECT_EQ(control_->Seen[1].X, At(150, 100).X);  // from where the finger came down
      EXPECT_EQ(control_->Seen[2].X, At(150 + c.DX, 100).X);
      EXPECT_EQ(control_->Seen[3].Flags, GF_END);
    } else {
      // Without a pan, the finger still gives the enclosing begin and end messages.
      EXPECT_EQ(ids, (std::vector<DWORD>{GID_BEGIN, GID_END}));
    }
  }
}

TEST_F(GesturesTest, WithoutAConfigurationTouchesArriveAsLeftButtonMouseMessages) {
  Touch(control_, {{1, {50, 60}, TSimTouchState::Pressed}});
  // The second finger comes down while the first is still held; it gives neither a mouse message
  // nor another notification, so (90,90) is missing from the log below.
  Touch(control_, {{1, {70, 60}, TSimTouchState::Moved}, {2, {90, 90}, TSimTouchState::Pressed}});
  Touch(control_, {{1, {70, 60}, TSimTouchState::Released}, {2, {90, 90}, TSimTouchState::Released}});
  EXPECT_EQ(control_->Log, (std::vector<std::string>{"notify", "WM_LBUTTONDOWN(50,60)", "WM_MOUSEMOVE(70,60)",
                                                     "WM_LBUTTONUP(70,60)"}));
  EXPECT_TRUE(control_->Seen.empty());
}

TEST_F(GesturesTest, TouchPadPinchAndRotationBecomeZoomAndRotateMessages) {
  control_->Config = {{GID_ZOOM, GC_ZOOM, 0}, {GID_ROTATE, GC_ROTATE, 0}};
  control_->Take = true;
  const TPoint at = At(120, 80);
  SimulateNativeGesture(0, 0, at);
  SimulateNativeGesture(2, 0.25, at);
  SimulateNativeGesture(2, 0.25, at);
  SimulateNativeGesture(3, 30, at);
  SimulateNativeGesture(1, 0, at);
  std::vector<DWORD> ids;
  for (const TSeen& s : control_->Seen) ids.push_back(s.Id);
  // Five calls give nine messages: a zoom with the starting value comes ahead of the two changed
  // ones, and one more zoom and rotate precede GID_END.
  ASSERT_EQ(ids, (std::vector<DWORD>{GID_BEGIN, GID_ZOOM, GID_ZOOM, GID_ZOOM, GID_ROTATE, GID_ROTATE, GID_ZOOM,
                                     GID_ROTATE, GID_END}));
  EXPECT_EQ(control_->Seen[1].Args, 1000u);
  EXPECT_EQ(control_->Seen[2].Args, 1250u);
  // The changes add up on a base of 1000 instead of compounding: two of 0.25 give 1500, not 1562.
  EXPECT_EQ(control_->Seen[3].Args, 1500u);
  EXPECT_NEAR(DecodeDegrees(control_->Seen[5].Args), 30, 0.5);
  // A window without a configuration leaves the touch pad to the toolkit.
  control_->Config.clear();
  // Clearing Config only keeps the control from setting a configuration again, so the gesture
  // state is reset as well before the next input.
  ClearGestureRecords();
  control_->Seen.clear();
  SimulateNativeGesture(0, 0, at);
  SimulateNativeGesture(2, 0.5, at);
  EXPECT_TRUE(control_->Seen.empty());
}
