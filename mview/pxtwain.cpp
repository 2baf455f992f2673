/*
 * Keeps the scanner parameters and takes down what a scanner connection left behind, logging as it
 * goes. The destructor of TPXTwainParams hands its lasting connection state to TwainShutdown,
 * which wraps it in a short-lived context, destroys the proxy window and then unloads the source
 * manager. The context points back at the lasting state, so a forced teardown clears both. One log
 * file name and one open file serve all callers, without locking.
 */
#include "mview/pxtwain.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/forms/Controls.h"
#include "platform/forms/WinUser.h"
#include "platform/rtl/SysUtils.h"

TPXTwainParams::TPXTwainParams(TComponent* Owner, bool Multi) : FOwner(Owner), MultiOwner(Multi) { Reset(); }

TPXTwainParams::~TPXTwainParams() {
  auto* control = dynamic_cast<TWinControl*>(FOwner);
  // Stays null when the owner is no window control or has no handle yet; TwainShutdown then keeps
  // the active window as parent.
  const HWND window = control && control->HandleAllocated() ? control->Handle() : nullptr;
  try {
    TwainShutdown(Persistent, window);
  } catch (const Exception&) {
    // The log could not be written: finish the teardown without it rather than leave the
    // source manager loaded (a destructor cannot pass the error on).
    const std::string name = std::exchange(TwainLogFileName(), std::string());
    CloseTwainLog();
    TwainShutdown(Persistent, window);
    TwainLogFileName() = name;
  }
  Reset();
}

void TPXTwainParams::Reset() {
  Flags1[0] = 1;
  Flags1[1] = 0;
  Records.clear();
  Value1 = 0;
  Flags2[0] = Flags2[1] = 0;
  for (auto& l : FloatLists1) l.clear();
  for (auto& l : IntLists1) l.clear();
  Gamma = 2.2;
  std::fill(std::begin(Bytes1), std::end(Bytes1), 0);
  // The owner-kind flags follow MultiOwner instead of a fixed default, so the constructor must set
  // that field before it calls Reset.
  OwnerKind1 = MultiOwner;
  IntList2.clear();
  Flag3 = 1;
  std::fill(std::begin(Bytes2), std::end(Bytes2), 0);
  Flags4[0] = Flags4[1] = 1;
  Flags4[2] = 0;
  OwnerKind2 = MultiOwner;
  Flag5 = 0;
  for (auto& l : FloatLists2) l.clear();
  Flag6 = 0;
  IntList3.clear();
  OwnerKind3 = MultiOwner;
  std::fill(std::begin(Bytes3), std::end(Bytes3), 0);
  Value2 = -2;
  Flag7 = 0;
  Values3[0] = Values3[1] = -1.0;
  Value4 = -2;
  Flags8[0] = Flags8[1] = 0;
  for (auto& t : Identity) t = "n/a";
  Small1 = 0;
  Small2 = -1;
  Small3 = 1;
  Data.Clear();
  // The connection state is kept: forgetting it would leave a loaded source manager that no
  // teardown could reach.
  Value5 = 0;
  Text.clear();
}

// ---------------------------------------------------------------------------------------------
// The scanner log

namespace {
// The short time format to go with the settings' short date format.
constexpr const char* kShortTimeFormat = "h:mm AMPM";

FILE*& LogFile() {
  static FILE* file = nullptr;
  return file;
}
}  // namespace

std::string& TwainLogFileName() {
  static std::string name;
  return name;
}

void CloseTwainLog() {
  if (FILE*& f = LogFile()) {
    std::fclose(f);
    f = nullptr;
  }
}

void TwainLog(const std::string& Text) {
  if (TwainLogFileName().empty()) return;
  // Each line reopens the file by name, so a changed log name takes effect with the next line.
  CloseTwainLog();
  FILE* f = std::fopen(TwainLogFileName().c_str(), "a");
  if (!f) throw EInOutError("Cannot open the scanner log " + TwainLogFileName(), errno);
  // Stored before writing, so CloseTwainLog can still close the file if the write below raises.
  LogFile() = f;
  const TDateTime now = Now();
  const std::string line = FormatDateTime(FormatSettings().ShortDateFormat, now) + " " +
                           FormatDateTime(kShortTimeFormat, now) + " : " + Text + "\n";
  if (std::fputs(line.c_str(), f) < 0 || std::fflush(f) != 0)
    throw EInOutError("Cannot write the scanner log " + TwainLogFileName(), errno);
}

// ---------------------------------------------------------------------------------------------
// Teardown

TPXTwainContext InitTwainContext() {
  TPXTwainContext c;
  c.Parent = GetActiveWindow();
  return c;
}

// Without Force only the context forgets the library: with Loaded at 1, Context.State goes from 2
// to 1 and the answer is true, while the lasting state keeps the library for a later forced call.
bool TwainUnloadSourceManager(TPXTwainContext& Context, bool Force) {
  TwainLog("PXTW_UnloadSourceManager");
  TPXTwainState* state = Context.Persistent;
  if (Force && state && state->Loaded) {
    // Closing the source manager ends its session first.
    if (Context.Library) {
      // Must run before dlclose, since the function lives in that library; a library without the
      // symbol is just closed.
      if (auto leave = reinterpret_cast<void (*)()>(dlsym(Context.Library, "sane_exit"))) leave();
      dlclose(Context.Library);
    }
    Context.Library = nullptr;
    Context.Entry = nullptr;
    state->Library = nullptr;
    // Cleared before the log line below, which may raise: a second TwainShutdown then finds
    // nothing loaded and cannot close the library twice.
    state->Loaded = 0;
    Context.State = 1;
    TwainLog("PXTW_UnloadSourceManager : Unload OK");
  } else if (Context.State == 2) {
    Context.Library = nullptr;
    Context.Entry = nullptr;
    Context.State = 1;
    TwainLog("PXTW_UnloadSourceManager not Unloaded, for future uses");
  }
  return Context.State == 1;
}

void TwainDestroyProxyWindow(TPXTwainContext& Context, bool Force) {
  TwainLog("DestroyProxyWindow");
  if (!Force) {
    TwainLog("DestroyProxyWindow : not destroyed, for future uses");
    return;
  }
  TPXTwainState* state = Context.Persistent;
  if (state && state->ProxyWindow) {
    // The window may already be gone, so the handle is checked first and forgotten either way.
    if (IsWindow(state->ProxyWindow)) DestroyWindow(state->ProxyWindow);
    state->ProxyWindow = nullptr;
  }
  TwainLog("DestroyProxyWindow : destroyed");
}

void TwainShutdown(TPXTwainState& State, HWND Window) {
  TPXTwainContext c = InitTwainContext();
  if (Window) c.Parent = Window;
  c.Persistent = &State;
  c.State = State.Loaded ? 2 : 1;
  c.Library = State.Library;
  if (State.ProxyWindow) TwainDestroyProxyWindow(c, true);
  if (State.Loaded) TwainUnloadSourceManager(c, true);
}
