// Touch gestures: the records behind gesture handles, the windows' configurations, and the
// translation of touch sequences and touch-pad gestures into WM_GESTURENOTIFY and WM_GESTURE
// (or, for windows that asked for no gestures, into left-button mouse input).
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "platform/forms/FormsInternal.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/Gestures.h"
#include "platform/forms/WinUser.h"
#include "platform/rtl/HandleTable.h"

namespace {

// Open gesture records behind generation-checked handles, so a closed record's handle finds
// nothing even after its slot is reused.
struct TGestureState {
  THandleTable<GESTUREINFO> Records;
  std::map<HWND, std::vector<GESTURECONFIG>> Configs;
  std::vector<HGESTUREINFO> Closed;  // closed through CloseGestureInfoHandle, oldest first
  uint32_t NextInstance = 1;
};

TGestureState& State() {
  static TGestureState s;
  return s;
}

HGESTUREINFO OpenRecord(const GESTUREINFO& Info) {
  auto record = std::make_shared<GESTUREINFO>(Info);
  record->cbSize = sizeof(GESTUREINFO);
  return static_cast<HGESTUREINFO>(State().Records.Add(std::move(record)));
}

// The record is dropped without counting as closed by the window (after delivery).
void ReleaseRecord(HGESTUREINFO Handle) { State().Records.Remove(static_cast<uintptr_t>(Handle)); }

POINTS ToPoints(TPoint P) {
  const auto clamp16 = [](int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); };
  return POINTS{clamp16(P.X), clamp16(P.Y)};
}

// Delivers one gesture message to Wnd; the record lives while the window handles it.
void SendGesture(HWND Wnd, DWORD Id, DWORD Flags, TPoint Location, uint64_t Arguments, DWORD Instance,
                 DWORD Sequence) {
  GESTUREINFO info;
  info.dwFlags = Flags;
  info.dwID = Id;
  info.hwndTarget = Wnd;
  info.ptsLocation = ToPoints(Location);
  info.dwInstanceID = Instance;
  info.dwSequenceID = Sequence;
  info.ullArguments = Arguments;
  const HGESTUREINFO handle = OpenRecord(info);
  SendMessage(Wnd, WM_GESTURE, Id, handle);
  ReleaseRecord(handle);
}

// The configuration entry for a gesture, nullptr when the window wants none of it.
const GESTURECONFIG* ConfigEntry(const std::vector<GESTURECONFIG>& Config, DWORD Id) {
  for (const GESTURECONFIG& c : Config)
    if (c.dwID == Id || c.dwID == 0) return c.dwWant ? &c : nullptr;
  return nullptr;
}

// The turn angle (a + 2 pi) / 4 pi x 65535, a in -2 pi .. 2 pi, counter-clockwise on the screen.
uint64_t EncodeAngle(double A) {
  constexpr double pi = std::numbers::pi;
  A = std::clamp(A, -2 * pi, 2 * pi);
  return static_cast<uint64_t>(std::lround((A + 2 * pi) / (4 * pi) * 65535.0));
}

// One gesture of a sequence: whether it runs and its last message, for its end.
struct TRunning {
  bool On = false;
  TPoint Location;
  uint64_t Arguments = 0;
};

// The touch sequence or touch-pad gesture under way.
struct TSequence {
  HWND Wnd = nullptr;
  bool Active = false;
  bool Gestures = false;  // the window holds a configuration
  std::map<int32_t, TPoint> Down, Current;
  int32_t Primary = -1;
  TPoint PrimaryLast, MouseLast;
  int32_t PairA = -1, PairB = -1;
  double PairStartAngle = 0;
  TRunning Zoom, Rotate, Pan;
  DWORD Instance = 0, Sequence = 0;
  // Touch-pad: accumulated scale and angle (degrees).
  double Scale = 1, Angle = 0;
};

TSequence& Touch() {
  static TSequence s;
  return s;
}
TSequence& Pad() {
  static TSequence s;
  return s;
}

// WM_GESTURENOTIFY, then whether the window now asks for gestures.
bool NotifyAndCheck(TSequence& S, HWND Wnd, TPoint At) {
  S = TSequence();
  S.Wnd = Wnd;
  S.Active = true;
  S.Instance = State().NextInstance++;
  GESTURENOTIFYSTRUCT notify;
  notify.hwndTarget = Wnd;
  notify.ptsLocation = ToPoints(At);
  notify.dwInstanceID = S.Instance;
  SendMessage(Wnd, WM_GESTURENOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  if (!IsWindow(Wnd)) return S.Active = false;
  auto it = State().Configs.find(Wnd);
  S.Gestures = it != State().Configs.end() && !it->second.empty();
  if (S.Gestures) SendGesture(Wnd, GID_BEGIN, GF_BEGIN, At, 0, S.Instance, S.Sequence++);
  return S.Gestures;
}

const std::vector<GESTURECONFIG>& ConfigOf(HWND Wnd) {
  static const std::vector<GESTURECONFIG> none;
  auto it = State().Configs.find(Wnd);
  return it == State().Configs.end() ? none : it->second;
}

// A message of a running gesture: GF_BEGIN on its first.
void Step(TSequence& S, TRunning& R, DWORD Id, TPoint Location, uint64_t Arguments) {
  const DWORD flags = R.On ? 0 : GF_BEGIN;
  R.On = true;
  R.Location = Location;
  R.Arguments = Arguments;
  SendGesture(S.Wnd, Id, flags, Location, Arguments, S.Instance, S.Sequence++);
}

// The last message of a running gesture (GF_END) repeats its last values.
void Finish(TSequence& S, TRunning& R, DWORD Id) {
  if (!R.On) return;
  R.On = false;
  if (IsWindow(S.Wnd)) SendGesture(S.Wnd, Id, GF_END, R.Location, R.Arguments, S.Instance, S.Sequence++);
}

void EndSequence(TSequence& S, TPoint At) {
  if (!S.Active) return;
  if (S.Gestures) {
    Finish(S, S.Zoom, GID_ZOOM);
    Finish(S, S.Rotate, GID_ROTATE);
    Finish(S, S.Pan, GID_PAN);
    if (IsWindow(S.Wnd)) SendGesture(S.Wnd, GID_END, GF_END, At, 0, S.Instance, S.Sequence++);
  }
  S.Active = false;
  S.Wnd = nullptr;
}

double LineAngle(TPoint A, TPoint B) { return std::atan2(-static_cast<double>(B.Y - A.Y), static_cast<double>(B.X - A.X)); }

void TouchMoved(TSequence& S) {
  const std::vector<GESTURECONFIG>& config = ConfigOf(S.Wnd);
  const GESTURECONFIG* zoom = ConfigEntry(config, GID_ZOOM);
  const GESTURECONFIG* rotate = ConfigEntry(config, GID_ROTATE);
  const GESTURECONFIG* pan = ConfigEntry(config, GID_PAN);
  if (S.Current.size() >= 2) {
    auto it = S.Current.begin();
    const int32_t a = it->first;
    const TPoint p = it->second;
    ++it;
    const int32_t b = it->first;
    const TPoint q = it->second;
    if (a != S.PairA || b != S.PairB) {
      // A new pair of fingers: the turn is measured from here; a one-finger pan ends.
      Finish(S, S.Pan, GID_PAN);
      S.PairA = a, S.PairB = b;
      S.PairStartAngle = LineAngle(S.Down.count(a) ? S.Down[a] : p, S.Down.count(b) ? S.Down[b] : q);
    }
    const TPoint mid((p.X + q.X) / 2, (p.Y + q.Y) / 2);
    if (zoom && (zoom->dwWant & GC_ZOOM) && IsWindow(S.Wnd)) {
      const double distance = std::hypot(double(q.X - p.X), double(q.Y - p.Y));
      Step(S, S.Zoom, GID_ZOOM, mid, static_cast<uint64_t>(std::lround(distance)));
    }
    if (rotate && (rotate->dwWant & GC_ROTATE) && IsWindow(S.Wnd)) {
      double turn = LineAngle(p, q) - S.PairStartAngle;
      constexpr double pi = std::numbers::pi;
      while (turn > pi) turn -= 2 * pi;
      while (turn <= -pi) turn += 2 * pi;
      Step(S, S.Rotate, GID_ROTATE, mid, EncodeAngle(turn));
    }
    if (pan && (pan->dwWant & GC_PAN) && IsWindow(S.Wnd)) Step(S, S.Pan, GID_PAN, mid, 0);
    return;
  }
  // One finger: two-finger gestures end; a pan runs when single-finger panning is configured
  // for the direction it moved in.
  if (S.PairA >= 0) {
    Finish(S, S.Zoom, GID_ZOOM);
    Finish(S, S.Rotate, GID_ROTATE);
    Finish(S, S.Pan, GID_PAN);
    S.PairA = S.PairB = -1;
    return;  // the remaining finger does not start a pan of its own
  }
  if (S.Current.empty() || !pan || !IsWindow(S.Wnd)) return;
  const auto& [id, at] = *S.Current.begin();
  const TPoint from = S.Down.count(id) ? S.Down[id] : at;
  const int32_t dx = std::abs(at.X - from.X), dy = std::abs(at.Y - from.Y);
  if (!S.Pan.On) {
    if (dx == 0 && dy == 0) return;
    const bool allowed = dx >= dy ? (pan->dwWant & GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY) != 0
                                  : (pan->dwWant & GC_PAN_WITH_SINGLE_FINGER_VERTICALLY) != 0;
    if (!allowed) return;
    // The pan starts where the finger came down, so its first step already moves.
    Step(S, S.Pan, GID_PAN, from, 0);
  }
  Step(S, S.Pan, GID_PAN, at, 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The entry points

BOOL GetGestureInfo(HGESTUREINFO Handle, GESTUREINFO* Info) {
  if (!Info || Info->cbSize != sizeof(GESTUREINFO)) return FALSE;
  const std::shared_ptr<GESTUREINFO> record = State().Records.Find(static_cast<uintptr_t>(Handle));
  if (!record) return FALSE;
  *Info = *record;
  return TRUE;
}

BOOL CloseGestureInfoHandle(HGESTUREINFO Handle) {
  if (!State().Records.Remove(static_cast<uintptr_t>(Handle))) return FALSE;
  State().Closed.push_back(Handle);
  return TRUE;
}

BOOL SetGestureConfig(HWND Wnd, DWORD /*Reserved*/, UINT Count, const GESTURECONFIG* Config, UINT Size) {
  if (!IsWindow(Wnd) || Size != sizeof(GESTURECONFIG) || (Count > 0 && !Config) || Count > 64) return FALSE;
  auto& configs = State().Configs;
  std::erase_if(configs, [](const auto& e) { return !IsWindow(e.first); });
  configs[Wnd].assign(Config, Config + Count);
  return TRUE;
}

BOOL UnregisterTouchWindow(HWND /*Wnd*/) { return TRUE; }

// ---------------------------------------------------------------------------------------------
// Input

void HandleTouchInput(HWND Source, TTouchPhase Phase, const std::vector<TTouchPointInput>& Points) {
  TSequence& s = Touch();
  if (Phase == TTouchPhase::Begin || !s.Active || s.Wnd != Source) {
    if (s.Active) EndSequence(s, s.PrimaryLast);
    if (Points.empty()) return;
    const TTouchPointInput& first = Points.front();
    NotifyAndCheck(s, Source, first.Screen);
    if (!s.Active) return;
    s.Primary = first.Id;
    s.PrimaryLast = first.Screen;
    s.MouseLast = first.Screen;
    if (!s.Gestures) HandleMouseInput(Source, TMouseAction::Press, mbLeft, first.Screen);
  }
  for (const TTouchPointInput& p : Points) {
    if (!s.Down.count(p.Id)) s.Down[p.Id] = p.Screen;
    if (p.Released) s.Current.erase(p.Id);
    else s.Current[p.Id] = p.Screen;
    if (p.Id == s.Primary) s.PrimaryLast = p.Screen;
  }
  const bool ending = Phase == TTouchPhase::End || Phase == TTouchPhase::Cancel || s.Current.empty();
  if (!s.Gestures) {
    // Only the first finger drives the mouse, as the toolkit's own mouse synthesis does.
    if (ending) {
      HandleMouseInput(Source, TMouseAction::Release, mbLeft, s.PrimaryLast);
      s.Active = false;
    } else if (s.Current.count(s.Primary) && s.PrimaryLast != s.MouseLast) {
      s.MouseLast = s.PrimaryLast;
      HandleMouseInput(Source, TMouseAction::Move, mbLeft, s.PrimaryLast);
    }
    return;
  }
  if (!ending) TouchMoved(s);
  else EndSequence(s, s.PrimaryLast);
}

bool HandleNativeGestureInput(HWND Source, TNativeGestureKind Kind, double Value, TPoint ScreenPos) {
  TSequence& s = Pad();
  if (Kind == TNativeGestureKind::Begin || !s.Active || s.Wnd != Source) {
    if (s.Active) EndSequence(s, ScreenPos);
    if (!NotifyAndCheck(s, Source, ScreenPos)) {
      s.Active = false;
      return false;
    }
    if (Kind == TNativeGestureKind::Begin) return true;
  }
  if (!std::isfinite(Value)) Value = 0;
  const std::vector<GESTURECONFIG>& config = ConfigOf(Source);
  switch (Kind) {
    case TNativeGestureKind::Zoom:
      if (const GESTURECONFIG* c = ConfigEntry(config, GID_ZOOM); c && (c->dwWant & GC_ZOOM)) {
        // The distance a pinch of the accumulated scale gives from a start of 1000.
        if (!s.Zoom.On) Step(s, s.Zoom, GID_ZOOM, ScreenPos, 1000);
        s.Scale = std::clamp(s.Scale + Value, 0.001, 1000.0);
        Step(s, s.Zoom, GID_ZOOM, ScreenPos, static_cast<uint64_t>(std::lround(1000 * s.Scale)));
      }
      return true;
    case TNativeGestureKind::Rotate:
      if (const GESTURECONFIG* c = ConfigEntry(config, GID_ROTATE); c && (c->dwWant & GC_ROTATE)) {
        if (!s.Rotate.On) Step(s, s.Rotate, GID_ROTATE, ScreenPos, EncodeAngle(0));
        s.Angle = std::clamp(s.Angle + Value, -360.0, 360.0);
        Step(s, s.Rotate, GID_ROTATE, ScreenPos, EncodeAngle(s.Angle * std::numbers::pi / 180));
      }
      return true;
    case TNativeGestureKind::End: EndSequence(s, ScreenPos); return true;
    default: return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Test support

HGESTUREINFO SimulateGestureRecord(HWND Wnd, const GESTUREINFO& Info) {
  const HGESTUREINFO handle = OpenRecord(Info);
  SendMessage(Wnd, WM_GESTURE, Info.dwID, handle);
  ReleaseRecord(handle);
  return handle;
}

std::vector<GESTURECONFIG> GestureConfigOf(HWND Wnd) { return ConfigOf(Wnd); }
std::vector<HGESTUREINFO> ClosedGestureHandles() { return State().Closed; }
void ClearGestureRecords() {
  State().Closed.clear();
  State().Configs.clear();
}
