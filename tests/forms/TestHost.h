// The test host of the window layer: a started window layer (offscreen), recorded exception
// reports, input through the toolkit's events, the clock and the paint cycle.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"

class TComboBox;
class TPageControl;

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What the application reported (the message boxes of HandleException), oldest first.
  static std::vector<std::string>& Reports();

  // A shown form with the given client size at (100, 80).
  std::unique_ptr<TForm> NewForm(int32_t ClientWidth = 400, int32_t ClientHeight = 300);
  // Handles everything pending: posted messages, timers, paints.
  static void Pump() { ProcessPending(); }
  // Moves the test clock on, firing the timers that fall due on the way in order.
  static void AdvanceTime(uint64_t Ms);

  static TColorRef Pixel(TWinControl* Control, int32_t X, int32_t Y) { return ClientPixel(Control->Handle(), X, Y); }
  // The client pixels of Area (the whole client area when empty), row by row, once what is
  // pending is handled.
  static std::vector<TColorRef> ClientPixels(TWinControl* Control, TRect Area = TRect(0, 0, 0, 0));
  static TPoint ScreenOf(TControl* Control, int32_t X, int32_t Y) { return Control->ClientToScreen(TPoint(X, Y)); }

  static void MouseMove(TControl* C, int32_t X, int32_t Y, TShiftState S = {});
  static void MouseDown(TControl* C, int32_t X, int32_t Y, TMouseButton B = mbLeft, TShiftState S = {});
  static void MouseUp(TControl* C, int32_t X, int32_t Y, TMouseButton B = mbLeft, TShiftState S = {});
  static void Click(TControl* C, int32_t X, int32_t Y);
  static void DoubleClick(TControl* C, int32_t X, int32_t Y);
  static void Wheel(TControl* C, int32_t X, int32_t Y, int32_t Delta, TShiftState S = {});
  // Touch-screen points at client positions of C (their ScreenPos given in C's client
  // coordinates), sent as a toolkit touch event (SimulateTouch).
  static void Touch(TControl* C, std::vector<TSimTouchPoint> Points);
  // A hand-made gesture record delivered to C as WM_GESTURE (SimulateGestureRecord); its handle.
  static HGESTUREINFO GestureRecord(TWinControl* C, const GESTUREINFO& Info) {
    return SimulateGestureRecord(C->Handle(), Info);
  }
  // A key down and up (Text: what it types).
  static void Press(uint16_t VK, const std::string& Text = "", TShiftState S = {});

  // The random walks' check: the window shows what a repaint of the whole control shows (its
  // frame included; a windowless control: its part of the parent's window). On failure it tells
  // how many pixels differ and the box around them, in window coordinates.
  static void ExpectShowsWholeRepaint(TControl* Control, const std::string& Where);
  // Whether the control and every parent of it are visible (a window keeps its Showing when only
  // a parent hides).
  static bool Shown(TControl* Control);
  // The layout faults a person sees in the tree under Parent, one line each: a shown control that
  // covers another one beside it ("Parent: A and B"), or reaches out of its parent's client area
  // ("Parent: A reaches out"); a backdrop filling its parent and a control's unnamed parts are
  // left out. Empty when there are none.
  static std::string CoveredControls(TWinControl* Parent);
  // CoveredControls of Window with each page of Pages that has a tab shown in front in turn.
  static std::string CoveredControlsOnEveryPage(TWinControl* Window, TPageControl* Pages);
  // The beeps the dialog script has recorded since it started.
  static size_t Beeps();
  // Each window of the tree at Control that shows shows what a repaint of it in whole shows.
  static void ExpectWindowsShowWholeRepaints(TWinControl* Control, const std::string& Where);
  // The controls of the tree under Parent that a press may land on: visible, not empty, and not
  // left out by Skip (nor any control inside one it leaves out).
  static std::vector<TControl*> Pressable(TWinControl* Parent, const std::function<bool(TControl*)>& Skip);
  // A walk's press on C, Pick giving the random numbers: at a random point of it (none when the
  // point falls on one of Left that shows or where its window cuts it off), mostly with the left button, then up to three moves
  // that may leave the control, and the release. What tells what it did; false when skipped.
  using TPick = std::function<int32_t(int32_t, int32_t)>;
  static bool WalkPress(const TPick& Pick, TControl* C, const std::vector<TControl*>& Left, std::string& What);
  // A row chosen in a box as a person does: its list opened with a press, Moves rows on with the
  // arrows (up when negative), taken with Enter.
  static void ChooseRowsOn(TComboBox* Box, int32_t Moves);
  // A person changes C, Pick giving the random numbers: a check box clicked, a box moved some rows
  // on (ChooseRowsOn), a track bar sent to one end with Home or End and moved back some steps with
  // the arrows. False (and nothing done) for other controls and disabled ones.
  static bool WalkChange(const TPick& Pick, TControl* C);
  // A walk's wheel: a notch up or down at a random point of one of Controls; What tells which.
  static void WalkWheel(const TPick& Pick, const std::vector<TControl*>& Controls, std::string& What);
  // A walk's key: one of Keys pressed on whatever has the focus; What tells which and where.
  struct TWalkKey {
    uint16_t VK;
    const char* Text;
    TShiftState Shift;
  };
  static void WalkKey(const TPick& Pick, const std::vector<TWalkKey>& Keys, std::string& What);
  // The keys a dialog walk presses: Tab both ways and with Ctrl, the arrows, Home, End, the pages,
  // digits, a letter, Back, Delete, space and minus.
  static const std::vector<TWalkKey> kDialogWalkKeys;
  // A random walk over Control: for each seed, Begin() and then Steps steps of Step(Pick, What),
  // Pick giving a random number in Lo..Hi from the seed's sequence (an empty range gives Lo) and
  // What telling what the step did; after every step the window must show what a repaint of the
  // whole control shows, and Check (when given) tests the control's state. On failure the steps
  // so far are told; the walk ends at the first failure.
  using TWalkAction = std::function<void(const TPick&, std::string&)>;
  static void Walk(TControl* Control, std::initializer_list<uint32_t> Seeds, int32_t Steps,
                   const std::function<void()>& Begin, const TWalkAction& Step,
                   const std::function<void()>& Check = nullptr);
  // The walks' driver: for each seed, Begin() and then Steps steps of Step(Pick, What); after each
  // step AfterStep checks (under the traces of the seed, the steps so far and this one) and
  // answers whether the walk goes on. The walk ends at the first fatal failure.
  static void WalkSeeds(std::initializer_list<uint32_t> Seeds, int32_t Steps, const std::function<void()>& Begin,
                        const TWalkAction& Step, const std::function<bool()>& AfterStep);
};

// A log of message names, for order checks.
struct MessageLog {
  std::vector<std::string> Items;
  void Add(const std::string& s) { Items.push_back(s); }
  std::string Joined() const;
  void Clear() { Items.clear(); }
};
// The name of a message number ("WM_LBUTTONDOWN"; hex for others).
std::string MessageName(UINT Msg);
