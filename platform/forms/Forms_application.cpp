// TApplication, TScreen, TMonitor and the start-up of the window layer.
#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/forms/ComCtrls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Mask.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsInternal.h"
#include "platform/rtl/Classes_threads.h"

namespace px_forms {
// Declared here rather than in FormsInternal.h. FormsStartup marks the UI thread before anything
// else and FormsShutdown unmarks it last, with the queue and the window state cleared in between.
void SetUIThread(bool set);
void PostSynchronizeMarker();
void ClearQueue();
void ResetWindowState();
}  // namespace px_forms

namespace {

// Hands out the holder itself, so start-up and shutdown can fill and empty it. Application() is
// nullptr before FormsStartup, and also while the TApplication constructor or destructor runs,
// because the holder is set after construction and emptied before deletion.
std::unique_ptr<TApplication>& TheApplication() {
  static std::unique_ptr<TApplication> app;
  return app;
}

std::unique_ptr<TScreen>& TheScreen() {
  static std::unique_ptr<TScreen> screen;
  return screen;
}

TExceptionReporter& Reporter() {
  static TExceptionReporter reporter;
  return reporter;
}

bool g_started = false;

// Adapters with the plain function signature SetWindowDCHooks takes; a DC asked for this way
// covers the client area, not the whole window.
HDC WindowGetDC(HWND wnd) { return GetWindowDCInternal(wnd, true); }
int32_t WindowReleaseDC(HWND wnd, HDC dc) { return ReleaseWindowDC(wnd, dc); }

}  // namespace

TApplication* Application() { return TheApplication().get(); }
TScreen* Screen() { return TheScreen().get(); }

// An empty reporter brings back the built-in box, since ShowException tests it before each use.
void SetExceptionReporter(TExceptionReporter Reporter_) { Reporter() = std::move(Reporter_); }

// ---------------------------------------------------------------------------------------------
// Start-up

void FormsStartup() {
  // A second call does nothing. The flag is set only at the very end, so FormsStarted() stays
  // false if a step throws.
  if (g_started) return;
  px_forms::SetUIThread(true);
  // The toolkit has to run before TScreen is made below, whose constructor asks for the screens.
  ToolkitStartup();
  SetWindowDCHooks(&WindowGetDC, &WindowReleaseDC);
  // A thread waiting to run code on the UI thread wakes it by posting a marker into the message
  // queue.
  SetWakeMainThread([] { px_forms::PostSynchronizeMarker(); });
  RegisterFormsClasses();
  // The standard controls, menus and dialogs, so stored forms find their classes.
  MenusRegisterClasses();
  StdCtrlsRegisterClasses();
  ExtCtrlsRegisterClasses();
  MaskRegisterClasses();
  ComCtrlsRegisterClasses();
  RegisterDialogClasses();
  ActnListRegisterClasses();
  // The screen comes before the application and outlives it in FormsShutdown, so Screen() answers
  // during the application's whole life, its forms' destruction included.
  TheScreen() = std::make_unique<TScreen>(nullptr);
  TheApplication() = std::make_unique<TApplication>(nullptr);
  g_started = true;
}

void FormsShutdown() {
  if (!g_started) return;
  // The objects go first, while the DC hooks, the queue and the toolkit still work for the windows
  // they close. Only then is the machinery below them taken down.
  TheApplication().reset();
  // Forms nobody owned are the holders' to free; the screen forgets them.
  TheScreen().reset();
  SetWakeMainThread(nullptr);
  SetWindowDCHooks(nullptr, nullptr);
  px_forms::ClearQueue();
  px_forms::ResetWindowState();
  ResetInputState();
  ToolkitShutdown();
  px_forms::SetUIThread(false);
  g_started = false;
}

bool FormsStarted() { return g_started; }

// ---------------------------------------------------------------------------------------------
// TApplication

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
  // The program's file name without folder and extension: "/opt/app/tool.exe" gives "tool".
  title_ = ChangeFileExt(ExtractFileName(ParamStr(0)), "");
}

TApplication::~TApplication() {
  // The hint window and the hint timer's window go before any form does.
  hint_window_.reset();
  if (hint_timer_window_) DeallocateHWnd(hint_timer_window_);
  // The forms' OnDestroy runs while each form is whole, last created first.
  for (int i = ComponentCount() - 1; i >= 0; --i)
    if (auto* form = dynamic_cast<TCustomForm*>(Components(i))) form->BeforeDestruction();
  // Owned components are destroyed in this body because the application's own members, which they
  // may still reach, are gone once it ends.
  Destroying();
  DestroyComponents();
}

void TApplication::SetTitle(const std::string& Value) { title_ = Value; }

std::string TApplication::ExeName() const { return ParamStr(0); }

void TApplication::Run() {
  // A main form that is still hidden is shown first. An exception from that is reported and the
  // loop starts all the same, but the check at its end stops it if the form stayed hidden.
  if (main_form_ && !main_form_->Visible()) {
    try {
      main_form_->Show();
    } catch (...) {
      ReportCurrentException();
    }
  }
  while (!terminated_) {
    try {
      HandleMessage();
    } catch (...) {
      HandleException(this, std::current_exception());
    }
    // Hiding or closing the main form ends the loop after the current pass. Without a main form
    // only Terminate ends it.
    if (main_form_ && !main_form_->Visible() && !terminated_) terminated_ = true;
  }
}

void TApplication::ProcessMessages() {
  // Stops as soon as a pass handles nothing. The limit of 100 passes lets the caller go on even
  // when handlers keep queueing new work.
  for (int i = 0; i < 100; ++i)
    if (!ProcessToolkitEvents(false)) break;
}

void TApplication::HandleMessage() {
  // Idle work runs only after a pass that found nothing to do.
  if (ProcessToolkitEvents(false)) return;
  // The idle handler may set this to false to be called again soon: the blocking wait below is
  // then skipped and the caller's loop comes straight back.
  bool done = true;
  try {
    if (on_idle_) on_idle_(this, done);
    DoActionIdle();
  } catch (...) {
    HandleException(this, std::current_exception());
  }
  // Blocks until something arrives. The test of terminated_ avoids a needless wait when the idle
  // handler itself called Terminate.
  if (done && !terminated_) ProcessToolkitEvents(true);
}

// The idle step of HandleMessage on its own: it never waits, ignores the handler's answer, and
// lets exceptions through to the caller.
void TApplication::Idle() {
  bool done = true;
  if (on_idle_) on_idle_(this, done);
  DoActionIdle();
}

void TApplication::Terminate() {
  // The flag is set before the wake-up, so a Run that is blocked in HandleMessage sees it when it
  // returns.
  terminated_ = true;
  WakeEventLoop();
}

void TApplication::QueueCall(std::function<void()> Call) { PostCall(std::move(Call)); }

// Meant for use inside a catch block; elsewhere there is no current exception and the call does
// nothing.
void TApplication::HandleException(TObject* Sender) { HandleException(Sender, std::current_exception()); }

void TApplication::HandleException(TObject* Sender, std::exception_ptr E) {
  if (!E) return;
  // A control that holds the mouse gives up its drag or tracking first, or the report's box could
  // not be clicked normally. A failure in that step is swallowed so the first exception still gets
  // reported.
  if (HWND cap = GetCapture()) {
    try {
      SendMessage(cap, WM_CANCELMODE);
    } catch (...) {
    }
  }
  // The application's OnException takes the report when set, else the box shows it.
  auto report = [&](const Exception& e) {
    if (on_exception_) on_exception_(Sender ? Sender : this, e);
    else ShowException(e);
  };
  try {
    try {
      // Rethrown only to sort it by type. EAbort ends silently; the others become an Exception for
      // the report. The outer try also covers the report, since a catch clause does not guard its
      // sibling clauses.
      std::rethrow_exception(E);
    } catch (const EAbort&) {
      return;
    } catch (const Exception& e) {
      report(e);
    } catch (const std::bad_alloc&) {
      // Memory that cannot be had reads as the memory manager's own error, not the C++ library's name for it.
      report(EOutOfMemory("Out of memory"));
    } catch (const std::exception& e) {
      report(Exception(e.what()));
    } catch (...) {
      report(Exception("Unknown exception"));
    }
  } catch (const std::exception& e) {
    // The report itself failed: nothing may leave here.
    std::fprintf(stderr, "Exception while reporting an exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Exception while reporting an exception\n");
  }
}

void TApplication::ShowException(const Exception& E) {
  std::string msg = E.Message();
  // Ends the text with a full stop when its last byte sorts above '.', as letters and digits do:
  // "Disk full" becomes "Disk full.", while "Done!" and "Done." stay. The unsigned cast makes
  // bytes from 0x80 up, as in UTF-8 letters, count as above too.
  if (!msg.empty() && static_cast<unsigned char>(msg.back()) > '.') msg += '.';
  if (Reporter()) Reporter()(title_, msg);
  else ShowExceptionBox(title_, msg);
}

// ---------------------------------------------------------------------------------------------
// TScreen

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {
  hint_font_ = std::make_unique<TFont>();
  menu_font_ = std::make_unique<TFont>();
  icon_font_ = std::make_unique<TFont>();
  MonitorsChanged();
}

TScreen::~TScreen() {
  // The table owns its handles, both those given to SetCursors and the drag cursors drawn on
  // demand. Standard cursors are not entered in it, so they are not destroyed here.
  for (auto& c : cursors_) DestroyCursor(c.second);
}

namespace {
// The drag cursors, drawn here: the arrow with one page (crDrag) or three (crMultiDrag) below
// it. 'X' black, '.' white, anything else transparent.
HCURSOR MakeDragCursor(bool Multi) {
  static const char* const kArrow[] = {
      "X",           "XX",          "X.X",         "X..X",        "X...X",       "X....X",
      "X.....X",     "X......X",    "X.......X",   "X........X",  "X.....XXXXX", "X..X..X",
      "X.X X..X",    "XX  X..X",    "X    X..X",   "      X..X",  "       XX",
  };
  constexpr int32_t kSize = 32;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP color = CreateCompatibleBitmap(screen, kSize, kSize);
  HBITMAP mask = CreateCompatibleBitmap(screen, kSize, kSize);
  // Sets one opaque pixel: its colour in the colour bitmap and black in the mask. Both bitmaps
  // share the one DC, so each is selected in turn.
  auto put = [&](int32_t x, int32_t y, bool black) {
    SelectObject(dc, color);
    SetPixel(dc, x, y, black ? RGB(0, 0, 0) : RGB(255, 255, 255));
    SelectObject(dc, mask);
    SetPixel(dc, x, y, RGB(0, 0, 0));
  };
  HGDIOBJ old = SelectObject(dc, mask);
  // A white mask over black colour leaves the screen unchanged, so the whole cursor starts out
  // transparent.
  PatBlt(dc, 0, 0, kSize, kSize, WHITENESS);
  SelectObject(dc, color);
  PatBlt(dc, 0, 0, kSize, kSize, BLACKNESS);
  for (int32_t y = 0; y < 17; ++y)
    for (int32_t x = 0; kArrow[y][x]; ++x)
      if (kArrow[y][x] == 'X' || kArrow[y][x] == '.') put(x, y, kArrow[y][x] == 'X');
  // The pages: 8 x 10 white with a black edge, stacked towards the bottom right.
  const int32_t pages = Multi ? 3 : 1;
  // The rearmost page is drawn first so nearer ones cover it. With three pages the last starts at
  // (12, 22) and ends at (19, 31), the last row of the 32 x 32 bitmap.
  for (int32_t i = pages - 1; i >= 0; --i) {
    const int32_t left = 8 + 2 * i, top = 18 + 2 * i;
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 8; ++x) put(left + x, top + y, x == 0 || y == 0 || x == 7 || y == 9);
  }
  // The bitmap must leave the DC before the DC is deleted and the cursor is built from it.
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  ICONINFO info;
  info.fIcon = FALSE;
  info.hbmMask = mask;
  info.hbmColor = color;
  HCURSOR cursor = CreateIconIndirect(&info);
  DeleteObject(color);
  DeleteObject(mask);
  return cursor;
}
}  // namespace

HCURSOR TScreen::Cursors(int32_t Index) {
  // Entries of the table win, so a program can replace any index, the standard and drag ones
  // included.
  for (auto& c : cursors_)
    if (c.first == Index) return c.second;
  if (Index == crDrag || Index == crMultiDrag) {
    if (HCURSOR drawn = MakeDragCursor(Index == crMultiDrag)) {
      // Kept so that the drawing happens once per index; if it fails, the search goes on and ends
      // at the arrow.
      cursors_.emplace_back(Index, drawn);
      return drawn;
    }
  }
  static const struct {
    int32_t Id;
    int32_t Idc;
  } kStandard[] = {
      {crArrow, IDC_ARROW}, {crCross, IDC_CROSS}, {crIBeam, IDC_IBEAM}, {crSizeNESW, IDC_SIZENESW},
      {crSizeNS, IDC_SIZENS}, {crSizeNWSE, IDC_SIZENWSE}, {crSizeWE, IDC_SIZEWE}, {crUpArrow, IDC_UPARROW},
      {crHourGlass, IDC_WAIT}, {crNo, IDC_NO}, {crAppStart, IDC_APPSTARTING}, {crHelp, IDC_HELP},
      {crHandPoint, IDC_HAND}, {crSizeAll, IDC_SIZEALL}, {crNoDrop, IDC_NO},
      {crHSplit, IDC_SIZEWE}, {crVSplit, IDC_SIZENS}, {crSQLWait, IDC_WAIT},
  };
  if (Index == crNone) return nullptr;
  for (const auto& s : kStandard)
    if (s.Id == Index) return LoadCursor(0, s.Idc);
  return LoadCursor(0, IDC_ARROW);
}

void TScreen::SetCursors(int32_t Index, HCURSOR Handle) {
  for (auto it = cursors_.begin(); it != cursors_.end(); ++it) {
    if (it->first == Index) {
      // The table takes ownership: a replaced cursor is destroyed, unless the same handle is set
      // again. A null Handle removes the entry, which brings the built-in cursor back.
      if (it->second != Handle) DestroyCursor(it->second);
      if (Handle) it->second = Handle;
      else cursors_.erase(it);
      return;
    }
  }
  if (Handle) cursors_.emplace_back(Index, Handle);
}

void TScreen::SetCursor(TCursor Value) {
  if (cursor_ == Value) return;
  // Stored before the cursor is applied, so a handler of the WM_SETCURSOR sent below already reads
  // the new value.
  cursor_ = Value;
  if (Value != crDefault) {
    ::SetCursor(Cursors(Value));
  } else {
    // Each control's own cursor again: as if the mouse moved.
    TPoint p;
    GetCursorPos(&p);
    HWND wnd = WindowFromPoint(p);
    // While a window holds the mouse capture the cursor is left as it is.
    if (wnd && !GetCapture()) {
      TMessage m{WM_SETCURSOR, reinterpret_cast<WPARAM>(wnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), 0};
      DeliverMessage(wnd, m);
    }
  }
}

TCustomForm* TScreen::Forms(int32_t Index) const {
  if (Index < 0 || Index >= FormCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  return forms_[static_cast<size_t>(Index)];
}

void TScreen::AddForm(TCustomForm* Form) {
  if (std::find(forms_.begin(), forms_.end(), Form) == forms_.end()) forms_.push_back(Form);
}

void TScreen::RemoveForm(TCustomForm* Form) {
  // Neither change event fires here, unlike in SetActiveForm and SetActiveControl.
  forms_.erase(std::remove(forms_.begin(), forms_.end(), Form), forms_.end());
  if (active_form_ == Form) {
    active_form_ = nullptr;
    active_control_ = nullptr;
  }
  if (focused_form_ == Form) focused_form_ = nullptr;
  // This walks up from the active control, so that control must still exist when its form is
  // removed.
  if (active_control_ && GetParentForm(active_control_) == Form) active_control_ = nullptr;
}

void TScreen::SetActiveForm(TCustomForm* Form) {
  // The active form comes first in Forms.
  auto it = std::find(forms_.begin(), forms_.end(), Form);
  if (it != forms_.end()) {
    // With forms A, B, C, activating C gives C, A, B. The move happens even when the form was
    // already active; the event below fires only on a real change.
    forms_.erase(it);
    forms_.insert(forms_.begin(), Form);
  }
  if (active_form_ == Form) return;
  active_form_ = Form;
  if (on_active_form_change_) on_active_form_change_(this);
}

void TScreen::SetActiveControl(TWinControl* Control) {
  if (active_control_ == Control) return;
  active_control_ = Control;
  if (on_active_control_change_) on_active_control_change_(this);
}

void TScreen::MonitorsChanged() {
  // Deletes the old TMonitor objects, so a pointer got from Monitors does not survive a change in
  // the number of screens.
  monitors_.clear();
  const size_t n = ScreenInfos().size();
  for (size_t i = 0; i < n; ++i)
    monitors_.push_back(std::make_unique<TMonitor>(reinterpret_cast<HMONITOR>(i + 1), static_cast<int32_t>(i)));
}

int32_t TScreen::MonitorCount() {
  // Comparing the count is enough, because a TMonitor stores no sizes and asks for its rectangles
  // at each call.
  if (monitors_.size() != ScreenInfos().size()) MonitorsChanged();
  return static_cast<int32_t>(monitors_.size());
}

TMonitor* TScreen::Monitors(int32_t Index) {
  // MonitorCount refreshes the list before the index is checked against it.
  if (Index < 0 || Index >= MonitorCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  return monitors_[static_cast<size_t>(Index)].get();
}

TMonitor* TScreen::PrimaryMonitor() { return Monitors(0); }

namespace {
// Gives nullptr when no monitor has the handle, such as a null one for a point off every screen.
TMonitor* MonitorOf(TScreen* s, HMONITOR h) {
  for (int32_t i = 0; i < s->MonitorCount(); ++i)
    if (s->Monitors(i)->Handle() == h) return s->Monitors(i);
  return nullptr;
}
}  // namespace

TMonitor* TScreen::MonitorFromPoint(TPoint Point, DWORD Default) { return MonitorOf(this, ::MonitorFromPoint(Point, Default)); }
TMonitor* TScreen::MonitorFromWindow(HWND Handle, DWORD Default) {
  return MonitorOf(this, ::MonitorFromWindow(Handle, Default));
}
TMonitor* TScreen::MonitorFromRect(const TRect& Rect, DWORD Default) {
  return MonitorOf(this, ::MonitorFromRect(&Rect, Default));
}

TRect TScreen::DesktopRect() {
  // The origin can be negative: with a 1920 wide screen to the left of an equal primary one, the
  // rectangle starts at -1920 and is 3840 wide.
  return Bounds(GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
}

TRect TScreen::WorkAreaRect() { return PrimaryMonitor()->WorkareaRect(); }
// The primary screen's size alone, unlike DesktopRect, which spans all of them.
int32_t TScreen::Width() { return GetSystemMetrics(SM_CXSCREEN); }
int32_t TScreen::Height() { return GetSystemMetrics(SM_CYSCREEN); }

TRect TMonitor::BoundsRect() const {
  MONITORINFO mi;
  // An empty rectangle when the handle no longer names a screen.
  return GetMonitorInfo(handle_, &mi) ? mi.rcMonitor : TRect();
}

TRect TMonitor::WorkareaRect() const {
  MONITORINFO mi;
  return GetMonitorInfo(handle_, &mi) ? mi.rcWork : TRect();
}

bool TMonitor::Primary() const {
  MONITORINFO mi;
  return GetMonitorInfo(handle_, &mi) && (mi.dwFlags & MONITORINFOF_PRIMARY);
}
