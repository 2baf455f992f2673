/*
 * Runs forms under a test's control. The window layer starts once for the whole program; SetUp
 * then gives each test its own clock and an empty list of reported exceptions, and has to run
 * before a form is made. The input helpers take positions inside a control and send simulated
 * events at the matching screen point. The painting checks compare what a control shows with what
 * a full repaint gives, and the layout checks look for controls that overlap or are cut off. The
 * random walks join these parts: seeded steps press, turn and type, a check follows each step, and
 * a failure lists the steps that led to it.
 */
#include "tests/forms/TestHost.h"

#include <algorithm>
#include <cstdlib>
#include <random>

#include "platform/forms/ComCtrls_pages.h"
#include "platform/forms/ComCtrls_range.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/WinUser.h"
#include "platform/gdi/Surface.h"
#include "tests/common/PixelDifference.h"
#include "tests/common/TestSupport.h"

namespace {

// Starts the window layer before any test runs, so that it makes the toolkit's application
// object, and stops it after the last one.
class FormsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The layer is started only if nothing else in the program has done so already.
    if (!FormsStarted()) FormsStartup();
  }
  void TearDown() override { FormsShutdown(); }
};

// gtest owns the environment.
::testing::Environment* const g_forms_environment = ::testing::AddGlobalTestEnvironment(new FormsEnvironment);

}  // namespace

// One list for the whole program: the reporter captures nothing and reaches it through this
// function, so SetUp has to empty it between tests.
std::vector<std::string>& FormsTest::Reports() {
  static std::vector<std::string> reports;
  return reports;
}

void FormsTest::SetUp() {
  ASSERT_TRUE(FormsStarted());
  Reports().clear();
  SetExceptionReporter([](const std::string&, const std::string& Message) { Reports().push_back(Message); });
  // From here on time moves only when a test advances it, so timers do not depend on the speed of
  // the machine.
  TestClock::Install(100000);
  // The application object is shared by the tests, so a handler left by an earlier one is removed.
  Application()->SetOnException(nullptr);
}

void FormsTest::TearDown() {
  // What is still in the queue is handled while the reporter and the test clock are in place;
  // later, an exception from it would not reach Reports.
  Pump();
  SetExceptionReporter(nullptr);
  TestClock::Remove();
}

std::unique_ptr<TForm> FormsTest::NewForm(int32_t ClientWidth, int32_t ClientHeight) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(100, 80, 200, 200);
  // The client size is set after the outer bounds and so wins over the 200 by 200; the frame comes
  // on top of it.
  form->SetClientWidth(ClientWidth);
  form->SetClientHeight(ClientHeight);
  form->Show();
  Pump();
  return form;
}

// Goes from one due timer to the next instead of in a single jump, so a timer fires at its own
// tick and can set the next one. With the clock at 1000, Ms of 50 and a timer every 20, it stops
// at 1020 and 1040 and ends at 1050.
void FormsTest::AdvanceTime(uint64_t Ms) {
  const uint64_t target = GetTickCount64() + Ms;
  while (true) {
    Pump();
    const uint64_t due = NextTimerDueTick();
    // A timer due exactly at the target still fires; only a later one ends the loop.
    if (due > target) break;
    const uint64_t now = GetTickCount64();
    // An overdue timer needs no advance, just the Pump below. The test also keeps the unsigned
    // difference from wrapping.
    if (due > now) TestClock::Advance(due - now);
    Pump();
  }
  // The rest of the time, after the last timer that was due, is made up here.
  const uint64_t now = GetTickCount64();
  if (target > now) TestClock::Advance(target - now);
  Pump();
}

// X and Y count from the control's own corner and may lie outside it, as in a drag that leaves it.
// A move has no button of its own; mbLeft only fills the parameter.
void FormsTest::MouseMove(TControl* C, int32_t X, int32_t Y, TShiftState S) {
  SimulateMouse(TSimMouseAction::Move, mbLeft, ScreenOf(C, X, Y), S);
}

void FormsTest::MouseDown(TControl* C, int32_t X, int32_t Y, TMouseButton B, TShiftState S) {
  SimulateMouse(TSimMouseAction::Press, B, ScreenOf(C, X, Y), S);
}

void FormsTest::MouseUp(TControl* C, int32_t X, int32_t Y, TMouseButton B, TShiftState S) {
  SimulateMouse(TSimMouseAction::Release, B, ScreenOf(C, X, Y), S);
}

void FormsTest::Click(TControl* C, int32_t X, int32_t Y) {
  MouseDown(C, X, Y);
  MouseUp(C, X, Y);
}

// A double click is press, release, a DoubleClick in place of the second press, and release. The
// screen point is worked out once, so all four land on the same spot even if the first click moves
// the control.
void FormsTest::DoubleClick(TControl* C, int32_t X, int32_t Y) {
  const TPoint p = ScreenOf(C, X, Y);
  SimulateMouse(TSimMouseAction::Press, mbLeft, p);
  SimulateMouse(TSimMouseAction::Release, mbLeft, p);
  SimulateMouse(TSimMouseAction::DoubleClick, mbLeft, p);
  SimulateMouse(TSimMouseAction::Release, mbLeft, p);
}

void FormsTest::Wheel(TControl* C, int32_t X, int32_t Y, int32_t Delta, TShiftState S) {
  SimulateWheel(ScreenOf(C, X, Y), Delta, S);
}

// The points arrive with control coordinates in ScreenPos and are converted in place. Points is a
// copy, so the caller's list keeps its values.
void FormsTest::Touch(TControl* C, std::vector<TSimTouchPoint> Points) {
  for (TSimTouchPoint& p : Points) p.ScreenPos = ScreenOf(C, p.ScreenPos.X, p.ScreenPos.Y);
  SimulateTouch(Points);
}

void FormsTest::Press(uint16_t VK, const std::string& Text, TShiftState S) {
  // The modifiers of S that are not held yet go down before the key and up after it, so the key
  // sees them in the keyboard state.
  struct Modifier {
    TShiftStateItem Shift;
    uint16_t Key;
  };
  static constexpr Modifier kModifiers[] = {{ssShift, VK_SHIFT}, {ssCtrl, VK_CONTROL}, {ssAlt, VK_MENU}};
  std::vector<Modifier> pressed;
  TShiftState held;
  for (const Modifier& m : kModifiers) {
    if (!S.Contains(m.Shift)) continue;
    held.Include(m.Shift);
    // A modifier that is already down, or that is itself the key being pressed, counts as held but
    // is neither pressed nor released here. That leaves the keys of a surrounding chord down.
    if (m.Key == VK || GetKeyState(m.Key) < 0) continue;
    SimulateKey(true, m.Key, "", held);
    pressed.push_back(m);
  }
  SimulateKey(true, VK, Text, S);
  SimulateKey(false, VK, "", S);
  // The modifiers come up in reverse order, each leaving the state before its own key up: Shift
  // and Ctrl go down in that order, then Ctrl comes up with Shift still held, and Shift last.
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
    held.Exclude(it->Shift);
    SimulateKey(false, it->Key, "", held);
  }
}

// Takes the pixels as they stand once pending painting is done, forces a full repaint and takes
// them again. A difference means that an earlier change did not invalidate everything it altered.
// A control with a window is read from its own surface; one without is read from its parent's
// client area.
void FormsTest::ExpectShowsWholeRepaint(TControl* Control, const std::string& Where) {
  auto* win = dynamic_cast<TWinControl*>(Control);
  TWinControl* host = win ? win : Control->Parent();
  ASSERT_NE(host, nullptr) << Where;
  if (win) {
    ASSERT_NE(WindowSurface(win->Handle()), nullptr) << Where;
  }
  TRect area = Control->BoundsRect();
  auto pixels = [&] {
    if (!win) return ClientPixels(host, area);
    Pump();
    const TSurface* s = WindowSurface(win->Handle());
    std::vector<TColorRef> p;
    if (!s) return p;
    // The surface includes the frame and so can be larger than the client area; its width is the
    // row length that PixelDifference is given below.
    area = TRect(0, 0, s->Width(), s->Height());
    for (int32_t y = 0; y < s->Height(); ++y)
      for (int32_t x = 0; x < s->Width(); ++x) p.push_back(s->GetPixel(x, y));
    return p;
  };
  const std::vector<TColorRef> shown = pixels();
  // The surface holds the frame as well as the client area, so RDW_FRAME is needed to have both
  // painted again, and RDW_ERASE brings in the background.
  if (win) RedrawWindow(win->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
  else Control->Invalidate();
  const std::vector<TColorRef> whole = pixels();
  const std::string difference = PixelDifference(shown, whole, area.Width());
  ASSERT_TRUE(difference.empty()) << Where << ": " << difference;
}

// One hidden parent hides all that stands in it, so the whole chain is asked. Being covered by
// another control does not count as hidden.
bool FormsTest::Shown(TControl* Control) {
  for (TControl* c = Control; c; c = c->Parent())
    if (!c->Visible()) return false;
  return true;
}

std::string FormsTest::CoveredControls(TWinControl* Parent) {
  // A control filling its parent is a backdrop the others stand on (or a page), and a control
  // without a name is a part of its parent (the buttons of a spin edit, a menu bar): neither is
  // laid out beside the others, but what stands inside them is checked.
  std::vector<TControl*> shown;
  std::string found;
  for (int32_t i = 0; i < Parent->ControlCount(); ++i) {
    TControl* c = Parent->Controls(i);
    // A hidden control is left out together with everything inside it.
    if (!c->Visible()) continue;
    if (c->Align() != alClient && !c->Name().empty()) shown.push_back(c);
    if (auto* w = dynamic_cast<TWinControl*>(c)) found += CoveredControls(w);
  }
  const TRect client = Parent->ClientRect();
  for (size_t i = 0; i < shown.size(); ++i) {
    const TRect r = shown[i]->BoundsRect();
    TRect cut;
    // The common part differs from r as soon as one edge lies outside the client area, so a
    // control that is only partly cut off is reported too.
    if (!IntersectRect(cut, r, client) || cut != r) found += Parent->Name() + ": " + shown[i]->Name() + " reaches out\n";
    // Starting after i tests a pair once and never a control against itself.
    for (size_t j = i + 1; j < shown.size(); ++j)
      if (IntersectRect(cut, r, shown[j]->BoundsRect()))
        found += Parent->Name() + ": " + shown[i]->Name() + " and " + shown[j]->Name() + "\n";
  }
  return found;
}

// A page has to be active for its controls to be laid out and shown, so each visible tab is
// activated in turn. Window is checked whole each time, so a problem outside the pages is reported
// once for each page. The last visible page stays active.
std::string FormsTest::CoveredControlsOnEveryPage(TWinControl* Window, TPageControl* Pages) {
  std::string found;
  for (int32_t i = 0; i < Pages->PageCount(); ++i) {
    TTabSheet* page = Pages->Pages(i);
    if (!page->TabVisible()) continue;
    Pages->SetActivePage(page);
    Pump();
    found += CoveredControls(Window);
  }
  return found;
}

size_t FormsTest::Beeps() {
  size_t n = 0;
  // Beeps stand in the same list as the dialogs shown and are told apart by Kind; the comparison
  // adds 1 or 0.
  for (const TDialogShown& s : TDialogScript::Shown()) n += s.Kind == "MessageBeep";
  return n;
}

// Only children with windows are visited: the others are painted on their parent's surface and are
// compared along with it.
void FormsTest::ExpectWindowsShowWholeRepaints(TWinControl* Control, const std::string& Where) {
  if (!Shown(Control)) return;
  ExpectShowsWholeRepaint(Control, Where + " (" + Control->Name() + ")");
  for (int32_t i = 0; i < Control->ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(Control->Controls(i))) ExpectWindowsShowWholeRepaints(w, Where);
}

// Lists a parent before what stands in it. A control that is hidden, has no area or is skipped
// takes its whole contents out of the list. The pointers are plain ones, so collect them again
// after a step that may destroy controls.
std::vector<TControl*> FormsTest::Pressable(TWinControl* Parent, const std::function<bool(TControl*)>& Skip) {
  std::vector<TControl*> found;
  for (int32_t i = 0; i < Parent->ControlCount(); ++i) {
    TControl* c = Parent->Controls(i);
    if (!c->Visible() || c->Width() <= 0 || c->Height() <= 0 || Skip(c)) continue;
    found.push_back(c);
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
      const std::vector<TControl*> inner = Pressable(w, Skip);
      found.insert(found.end(), inner.begin(), inner.end());
    }
  }
  return found;
}

// Returns false, with the reason in What, when the chosen point cannot be pressed, and true once
// the press has been sent. Left names the controls that must not be hit.
bool FormsTest::WalkPress(const TPick& Pick, TControl* C, const std::vector<TControl*>& Left, std::string& What) {
  TPoint p(Pick(0, C->Width() - 1), Pick(0, C->Height() - 1));
  const TPoint at = C->ClientToScreen(p);
  // A part of the control that its window cuts off (a window made small) shows what lies
  // behind: a window that waits for a modal form, or none.
  HWND root = WindowFromPoint(at);
  while (root && GetParent(root)) root = GetParent(root);
  if (!root || !IsWindowEnabled(root)) {
    What = "press skipped (" + C->Name() + " is cut off there)";
    return false;
  }
  // The comparison is made in screen coordinates, since these controls may stand in another parent
  // than C.
  for (TControl* l : Left) {
    const TPoint o = l->ClientToScreen(TPoint(0, 0));
    if (l->Visible() && Bounds(o.X, o.Y, l->Width(), l->Height()).Contains(at)) {
      What = "press skipped (on " + l->Name() + ")";
      return false;
    }
  }
  // One press in six is made with the right button.
  const TMouseButton button = Pick(0, 5) == 0 ? mbRight : mbLeft;
  const TShiftState held = button == mbLeft ? TShiftState{ssLeft} : TShiftState{ssRight};
  What = (button == mbRight ? "right press on " : "press on ") + C->Name() + " " + C->ClassName() + " at " +
         std::to_string(p.X) + "," + std::to_string(p.Y);
  MouseMove(C, p.X, p.Y);
  MouseDown(C, p.X, p.Y, button);
  // Up to three moves follow, each starting from where the last one ended, so the pointer can
  // leave the control with the button down.
  for (int32_t moves = Pick(0, 3); moves > 0; --moves) {
    p = TPoint(p.X + Pick(-60, 60), p.Y + Pick(-30, 30));
    MouseMove(C, p.X, p.Y, held);
    What += " to " + std::to_string(p.X) + "," + std::to_string(p.Y);
  }
  MouseUp(C, p.X, p.Y, button);
  return true;
}

// The sign of Moves is the direction: 3 presses Down three times, -2 presses Up twice, and 0 goes
// straight to Return.
void FormsTest::ChooseRowsOn(TComboBox* Box, int32_t Moves) {
  Click(Box, Box->Width() / 2, Box->Height() / 2);
  for (int32_t i = 0; i < std::abs(Moves); ++i) Press(Moves < 0 ? VK_UP : VK_DOWN);
  Press(VK_RETURN, "\r");
  Pump();
}

bool FormsTest::WalkChange(const TPick& Pick, TControl* C) {
  if (!C->Enabled()) return false;
  if (auto* box = dynamic_cast<TComboBox*>(C)) {
    ChooseRowsOn(box, Pick(-6, 6));
  } else if (dynamic_cast<TCheckBox*>(C)) {
    // The click lands near the left edge, at half the height, where the box is drawn.
    Click(C, 5, C->Height() / 2);
  } else if (auto* bar = dynamic_cast<TTrackBar*>(C)) {
    bar->SetFocus();
    // The bar first goes to one end, and the arrows then lead away from it: Right after Home, Left
    // after End. Arrows towards the same end would change nothing.
    const bool home = Pick(0, 1) == 1;
    Press(home ? VK_HOME : VK_END);
    for (int32_t n = Pick(0, 40); n > 0; --n) Press(home ? VK_RIGHT : VK_LEFT);
  } else {
    return false;
  }
  Pump();
  return true;
}

// Controls must not be empty: Pick answers the range 0 to -1 with 0, and there would be no element
// 0.
void FormsTest::WalkWheel(const TPick& Pick, const std::vector<TControl*>& Controls, std::string& What) {
  TControl* c = Controls[static_cast<size_t>(Pick(0, static_cast<int32_t>(Controls.size()) - 1))];
  const int32_t delta = Pick(0, 1) ? 120 : -120;
  What = "wheel " + std::to_string(delta) + " on " + c->Name();
  Wheel(c, Pick(0, c->Width() - 1), Pick(0, c->Height() - 1), delta);
  Pump();
}

// Keys that type something carry their character, the navigation keys none. Return and Escape are
// not in the list; in a dialog they can click the default or the cancel button and close it during
// the walk.
const std::vector<FormsTest::TWalkKey> FormsTest::kDialogWalkKeys = {
    {VK_TAB, "", {}},    {VK_TAB, "", {ssShift}}, {VK_TAB, "", {ssCtrl}}, {VK_LEFT, "", {}},  {VK_RIGHT, "", {}},
    {VK_UP, "", {}},     {VK_DOWN, "", {}},       {VK_HOME, "", {}},      {VK_END, "", {}},   {VK_PRIOR, "", {}},
    {VK_NEXT, "", {}},   {'1', "1", {}},          {'5', "5", {}},         {'0', "0", {}},     {'A', "a", {}},
    {VK_BACK, "", {}},   {VK_DELETE, "", {}},     {VK_SPACE, " ", {}},    {VK_OEM_MINUS, "-", {}}};

void FormsTest::WalkKey(const TPick& Pick, const std::vector<TWalkKey>& Keys, std::string& What) {
  const TWalkKey& k = Keys[static_cast<size_t>(Pick(0, static_cast<int32_t>(Keys.size()) - 1))];
  // The focus is read before the press, because the key may move it and What has to name the
  // window that received it.
  TWinControl* focused = FindControl(GetFocus());
  What = "key " + std::to_string(k.VK) + (k.Shift.Contains(ssShift) ? " with Shift" : "") +
         (k.Shift.Contains(ssCtrl) ? " with Ctrl" : "") + " on " + (focused ? focused->Name() : std::string("no window"));
  Press(k.VK, k.Text, k.Shift);
  Pump();
}

void FormsTest::Walk(TControl* Control, std::initializer_list<uint32_t> Seeds, int32_t Steps,
                     const std::function<void()>& Begin, const TWalkAction& Step, const std::function<void()>& Check) {
  WalkSeeds(Seeds, Steps, Begin, Step, [&] {
    ExpectShowsWholeRepaint(Control, "after the step");
    // A fatal failure only leaves the function it occurs in, so it is asked for here before Check
    // runs on a control in a doubtful state.
    if (::testing::Test::HasFatalFailure()) return false;
    if (Check) Check();
    // Failures that are not fatal end the walk too, so the report stops at the first step that
    // went wrong.
    return !::testing::Test::HasFailure();
  });
}

void FormsTest::WalkSeeds(std::initializer_list<uint32_t> Seeds, int32_t Steps, const std::function<void()>& Begin,
                          const TWalkAction& Step, const std::function<bool()>& AfterStep) {
  for (uint32_t seed : Seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Each seed gets a new generator, so its steps do not depend on the seeds before it and it can
    // be run alone.
    std::mt19937 random(seed);
    // Both ends are included. A reversed range, such as 0 to -1 for a control of width 0, gives
    // Lo, since the distribution requires Lo not to exceed Hi.
    const TPick pick = [&](int32_t Lo, int32_t Hi) {
      return Hi < Lo ? Lo : std::uniform_int_distribution<int32_t>(Lo, Hi)(random);
    };
    // Begin has to restore the same starting state for each seed, or the steps would act on what
    // the last seed left behind.
    Begin();
    std::string done;  // the steps so far, told on failure
    for (int32_t step = 0; step < Steps; ++step) {
      // The trace copies its text now, so it lists the steps before this one; the second trace
      // adds this step once it has described itself.
      SCOPED_TRACE("step " + std::to_string(step) + " after:\n" + done);
      std::string what;
      Step(pick, what);
      if (::testing::Test::HasFatalFailure()) return;
      done += "  " + std::to_string(step) + ": " + what + "\n";
      SCOPED_TRACE(what);
      // Leaves the function, so the remaining seeds are not run either.
      if (!AfterStep() || ::testing::Test::HasFatalFailure()) return;
    }
  }
}

std::string MessageLog::Joined() const {
  std::string s;
  for (const std::string& i : Items) s += (s.empty() ? "" : " ") + i;
  return s;
}

std::string MessageName(UINT Msg) {
  static const struct {
    UINT Msg;
    const char* Name;
  } kNames[] = {
      {WM_SETCURSOR, "WM_SETCURSOR"}, {WM_MOUSEMOVE, "WM_MOUSEMOVE"}, {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
      {WM_LBUTTONUP, "WM_LBUTTONUP"}, {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"}, {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
      {WM_RBUTTONUP, "WM_RBUTTONUP"}, {WM_MOUSEWHEEL, "WM_MOUSEWHEEL"}, {WM_KEYDOWN, "WM_KEYDOWN"},
      {WM_KEYUP, "WM_KEYUP"}, {WM_CHAR, "WM_CHAR"}, {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"}, {WM_SYSKEYUP, "WM_SYSKEYUP"},
      {WM_SYSCHAR, "WM_SYSCHAR"}, {CN_KEYDOWN, "CN_KEYDOWN"}, {CN_KEYUP, "CN_KEYUP"}, {CN_CHAR, "CN_CHAR"},
      {CN_SYSKEYDOWN, "CN_SYSKEYDOWN"}, {CN_SYSCHAR, "CN_SYSCHAR"}, {WM_SETFOCUS, "WM_SETFOCUS"},
      {WM_KILLFOCUS, "WM_KILLFOCUS"}, {CM_ENTER, "CM_ENTER"}, {CM_EXIT, "CM_EXIT"}, {WM_PAINT, "WM_PAINT"},
      {WM_ERASEBKGND, "WM_ERASEBKGND"}, {WM_NCPAINT, "WM_NCPAINT"}, {WM_SIZE, "WM_SIZE"}, {WM_MOVE, "WM_MOVE"},
      {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"}, {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
      {WM_TIMER, "WM_TIMER"}, {CM_MOUSEENTER, "CM_MOUSEENTER"}, {CM_MOUSELEAVE, "CM_MOUSELEAVE"},
      {WM_GETDLGCODE, "WM_GETDLGCODE"}, {CM_WANTSPECIALKEY, "CM_WANTSPECIALKEY"}, {CM_DIALOGKEY, "CM_DIALOGKEY"},
      {CM_DIALOGCHAR, "CM_DIALOGCHAR"}, {CM_CHILDKEY, "CM_CHILDKEY"}, {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
      {WM_HSCROLL, "WM_HSCROLL"}, {WM_VSCROLL, "WM_VSCROLL"}, {WM_CONTEXTMENU, "WM_CONTEXTMENU"},
      {WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE"}, {WM_NCHITTEST, "WM_NCHITTEST"}, {WM_USER, "WM_USER"},
  };
  for (const auto& n : kNames)
    if (n.Msg == Msg) return n.Name;
  char buf[16];
  // A message that is not in the table is given in hex with at least four digits: WM_USER + 1
  // becomes 0x0401.
  std::snprintf(buf, sizeof buf, "0x%04X", Msg);
  return buf;
}

std::vector<TColorRef> FormsTest::ClientPixels(TWinControl* Control, TRect Area) {
  Pump();
  // An empty area stands for the whole client area.
  if (Area.IsEmpty()) Area = TRect(0, 0, Control->ClientWidth(), Control->ClientHeight());
  std::vector<TColorRef> p;
  // A negative width or height would become a huge size_t, so it is raised to 0 before the
  // multiplication.
  p.reserve(static_cast<size_t>(std::max(Area.Width(), 0)) * static_cast<size_t>(std::max(Area.Height(), 0)));
  // The pixels go row by row from the top, the same order in which ExpectShowsWholeRepaint reads a
  // window's surface.
  for (int32_t y = Area.Top; y < Area.Bottom; ++y)
    for (int32_t x = Area.Left; x < Area.Right; ++x) p.push_back(ClientPixel(Control->Handle(), x, y));
  return p;
}
