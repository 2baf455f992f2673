// The view's touch gestures: the options, the configuration asked for at WM_GESTURENOTIFY and
// the translation of WM_GESTURE into zooming, scrolling and moving or turning the current layer.
#include "view/pixoranview_gestures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/hypxutils.h"
#include "view/pixoranview.h"

// ---------------------------------------------------------------------------------------------
// Options

void TPXGestureOptions::SetEnabled(bool Value) {
  // Switching an option on turns off its exclusive partners. The nested calls pass false and
  // return before the loop, so two options that list each other do not recurse forever. Switching
  // one off leaves its partners as they are.
  Enabled = Value;
  if (!Value) return;
  for (TPXGestureOptions* o : Exclusive)
    if (o && o != this) o->SetEnabled(false);
}

// Stores a bare pointer and links one way only, so the target must outlive its use here, and a
// mutual exclusion needs a call from each side.
void TPXGestureOptions::AddExclusive(TPXGestureOptions* Options) { Exclusive.push_back(Options); }

TPXViewerGestures::TPXViewerGestures()
    : FPan(std::make_unique<TPXGesturePanOptions>()),
      FZoom(std::make_unique<TPXGestureZoomOptions>()),
      FLayerRotate(std::make_unique<TPXGestureLayerRotateOptions>()),
      FLayerMove(std::make_unique<TPXGestureLayerMoveOptions>()) {
  FPan->AllowInertia = true;
  FZoom->AllowInertia = true;
  FZoom->SnapEnabled = FLayerRotate->SnapEnabled = FLayerMove->SnapEnabled = true;
  // The same number has three units: zoom percent around 100, degrees around a multiple of 45, and
  // layer position around 0.
  FZoom->SnapThreshold = FLayerRotate->SnapThreshold = FLayerMove->SnapThreshold = 5.0;
  // Both answer the pan gesture.
  FPan->AddExclusive(FLayerMove.get());
  FLayerMove->AddExclusive(FPan.get());
}

bool TPXViewerGestures::AnyEnabled() const {
  return FPan->Enabled || FZoom->Enabled || FLayerRotate->Enabled || FLayerMove->Enabled;
}

// Compares the wrapped angle with the multiples of 45 from 0 to 360 on the side of D's sign. With
// a threshold of 5, 43 gives 45, while 30 matches no step and comes back unchanged. On a match the
// step itself is returned, so its size never exceeds 360.
double SnapGestureRotation(double D, double Threshold) {
  const double w = WrapAngleKeepSign(D);
  double result = D;
  for (int32_t i = 0; i <= 8; ++i) {
    const double step = D < 0 ? i * -45.0 : i * 45.0;
    if (std::abs(step - w) <= Threshold) result = step;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// The window layer's entry points

namespace {
// Empty until LoadGestureFunctions fills it. Both message handlers check GestureApiAvailable
// before calling through it.
TPXGestureFunctions g_gestures;
}  // namespace

void LoadGestureFunctions() {
  g_gestures.GetGestureInfo = &::GetGestureInfo;
  g_gestures.CloseGestureInfoHandle = &::CloseGestureInfoHandle;
  g_gestures.SetGestureConfig = &::SetGestureConfig;
  g_gestures.UnregisterTouchWindow = &::UnregisterTouchWindow;
}

void FreeGestureFunctions() { g_gestures = TPXGestureFunctions(); }

// One pointer can stand for the whole table because loading sets all four entries and freeing
// clears them together.
bool GestureApiAvailable() { return g_gestures.GetGestureInfo != nullptr; }

const TPXGestureFunctions& GestureFunctions() { return g_gestures; }

// ---------------------------------------------------------------------------------------------
// The view's side

void TPixoranView::DoGestureEvent(const GESTUREINFO& Info, bool& Handled) {
  if (!FOnPixoranGesture) return;
  // A record whose identifier is none of the platform's seven is not offered.
  if (Info.dwID < GID_BEGIN || Info.dwID > GID_PRESSANDTAP) return;
  const TPXGestureFlags flags = TPXGestureFlags::FromBits(Info.dwFlags & 7);
  // The platform's identifiers start at 1 and the enumeration at 0, hence the shift.
  const auto id = static_cast<TPXGestureID>(Info.dwID - 1);
  // The low half of the arguments goes out as one signed number, the high half both as two signed
  // words and whole. For 0x0005FFFE00000064 the handler gets 100, then -2, 5 and 393214.
  const uint32_t high = static_cast<uint32_t>(Info.ullArguments >> 32);
  FOnPixoranGesture(this, flags, id, TSmallPoint{Info.ptsLocation.x, Info.ptsLocation.y},
                    static_cast<int32_t>(static_cast<uint32_t>(Info.ullArguments)),
                    static_cast<int16_t>(high & 0xFFFF), static_cast<int16_t>(high >> 16),
                    static_cast<int32_t>(high), Handled);
}

void TPixoranView::WMGestureNotify(TMessage& Message) {
  DefaultHandler(Message);
  if (!FGestures->AnyEnabled() || !GestureApiAvailable() || !HandleAllocated()) return;
  const TPXGestureFunctions& api = GestureFunctions();
  // A window registered for touch receives WM_TOUCH instead of WM_GESTURE, so the registration has
  // to go first.
  api.UnregisterTouchWindow(Handle());
  std::vector<GESTURECONFIG> config;
  const TPXGesturePanOptions* pan = FGestures->Pan();
  // Moving a layer is driven by the pan gesture too, so either option asks for it. Inertia is
  // always requested here and filtered per option in HandleGesture.
  if (pan->Enabled || FGestures->LayerMove()->Enabled) {
    DWORD want = GC_PAN | GC_PAN_WITH_INERTIA;
    if (pan->SingleFingerVertical) want |= GC_PAN_WITH_SINGLE_FINGER_VERTICALLY;
    if (pan->SingleFingerHorizontal) want |= GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY;
    config.push_back({GID_PAN, want, GC_PAN_WITH_GUTTER});
  }
  if (FGestures->Zoom()->Enabled) config.push_back({GID_ZOOM, GC_ZOOM, 0});
  if (FGestures->LayerRotate()->Enabled) config.push_back({GID_ROTATE, GC_ROTATE, 0});
  // The array has at least one entry, since AnyEnabled was true and each of the four options leads
  // to one.
  api.SetGestureConfig(Handle(), 0, static_cast<UINT>(config.size()), config.data(), sizeof(GESTURECONFIG));
}

void TPixoranView::WMGesture(TMessage& Message) {
  // 1 means not consumed, 0 consumed. HandleGesture sets 0 when it acts, and that decides who
  // closes the gesture handle.
  Message.Result = 1;
  const HGESTUREINFO handle = static_cast<HGESTUREINFO>(Message.LParam);
  if (FGestures->AnyEnabled() && GestureApiAvailable()) {
    const TPXGestureFunctions& api = GestureFunctions();
    GESTUREINFO info;
    // GetGestureInfo fails unless the size is filled in beforehand.
    info.cbSize = sizeof(GESTUREINFO);
    if (api.GetGestureInfo(handle, &info)) {
      try {
        HandleGesture(info, Message);
      } catch (...) {
        if (Message.Result == 0) api.CloseGestureInfoHandle(handle);
        throw;
      }
      // A consumed message never reaches DefaultHandler, so the handle must be closed here.
      // Otherwise it must stay open, as default processing still needs it and closes it.
      if (Message.Result == 0) api.CloseGestureInfoHandle(handle);
    }
  }
  if (Message.Result == 1) DefaultHandler(Message);
}

void TPixoranView::HandleGesture(const GESTUREINFO& Info, TMessage& Message) {
  bool handled = false;
  // Handled by the application: the gesture's own end still ends the zoom it began.
  struct TZoomEnd {
    TPixoranView* View;
    bool Ends;
    // Runs on every way out, after the switch, so a final zoom message can still use the start
    // distance before it is cleared.
    ~TZoomEnd() {
      if (Ends) View->ZoomStartDistance = 0;
    }
  } zoomEnd{this, (Info.dwID == GID_ZOOM && (Info.dwFlags & GF_END)) || Info.dwID == GID_END};
  DoGestureEvent(Info, handled);
  if (handled) {
    Message.Result = 0;
    return;
  }
  const bool notInertia = !(Info.dwFlags & GF_INERTIA);
  // Inertia messages count only for options that allow them; other messages need just Enabled.
  const auto allowed = [&](const TPXGestureOptions* O) { return O->Enabled && (notInertia || O->AllowInertia); };
  const bool begin = (Info.dwFlags & GF_BEGIN) != 0;
  const TPoint location(Info.ptsLocation.x, Info.ptsLocation.y);
  const auto value = static_cast<int32_t>(static_cast<uint32_t>(Info.ullArguments));
  TPXLayer* layer = LayerList().IsCurrentValid() ? CurrentLayer() : nullptr;
  switch (Info.dwID) {
    case GID_ZOOM: {
      // A begin message only records the starting state and leaves Result at 1, so it still goes
      // on to default processing.
      if (begin) {
        ZoomStartDistance = value;
        ZoomAtStart = FZoomX;
        break;
      }
      const TPXGestureZoomOptions* o = FGestures->Zoom();
      // A zoom whose start was never seen has no distance to compare with.
      if (!allowed(o) || ZoomStartDistance <= 0) break;
      // Scales from the zoom at the start rather than the last step, so rounding does not build
      // up. Fingers going from 200 to 300 apart at 100 percent give 150.
      double z = static_cast<double>(value) / ZoomStartDistance * ZoomAtStart;
      z = std::max(o->MinZoom, z);
      z = std::min(o->MaxZoom, z);
      z *= o->Multiplier;
      // Gesture locations are in screen coordinates, while the zoom centre is given relative to
      // the view.
      const TPoint c = ScreenToClient(location);
      if (o->SnapEnabled && std::abs(z - 100) <= o->SnapThreshold) z = 100;
      ZoomAt(c.X, c.Y, z, false);
      Message.Result = 0;
      break;
    }
    case GID_PAN: {
      if (begin) {
        PanStart = location;
        PanViewStart = TPoint(FViewX, FViewY);
        LayerStartPos = layer ? TPoint(Round32(layer->GetPosXD()), Round32(layer->GetPosYD())) : TPoint(0, 0);
        break;
      }
      const TPXGesturePanOptions* pan = FGestures->Pan();
      const TPXGestureLayerMoveOptions* move = FGestures->LayerMove();
      if (allowed(pan)) {
        // The view moves against the finger: starting at 400 with the view at 100, a finger now at
        // 370 gives 130. The limits apply before Multiplier.
        double x = static_cast<double>(PanStart.X) + PanViewStart.X - location.X;
        x = std::min<double>(pan->Bounds.Right, std::max<double>(pan->Bounds.Left, x)) * pan->Multiplier;
        SetViewX(Trunc32(x));
        double y = static_cast<double>(PanStart.Y) + PanViewStart.Y - location.Y;
        y = std::min<double>(pan->Bounds.Bottom, std::max<double>(pan->Bounds.Top, y)) * pan->Multiplier;
        SetViewY(Trunc32(y));
        Message.Result = 0;
      } else if (allowed(move) && layer) {
        const auto moved = [&](int32_t Start, int32_t From, int32_t To, double Zoom, int32_t Low, int32_t High) {
          // Converts the finger's screen distance into layer pixels by dividing by the zoom. From
          // 300 to 340 at 200 percent is 20 pixels, so a layer that began at 50 goes to 70. Each
          // axis uses its own zoom and snaps to 0 separately.
          double v = Start - static_cast<double>(Trunc32((From - To) / (Zoom / 100)));
          v = std::min<double>(High, std::max<double>(Low, v)) * move->Multiplier;
          if (move->SnapEnabled && std::abs(v) <= move->SnapThreshold) v = 0;
          return Trunc32(v);
        };
        layer->SetPosX(moved(LayerStartPos.X, PanStart.X, location.X, FZoomX, move->Bounds.Left, move->Bounds.Right));
        layer->SetPosY(moved(LayerStartPos.Y, PanStart.Y, location.Y, FZoomY, move->Bounds.Top, move->Bounds.Bottom));
        Update();
        Message.Result = 0;
      }
      break;
    }
    case GID_ROTATE: {
      if (begin) {
        RotateStart = layer ? layer->Rotate() : 0;
        break;
      }
      const TPXGestureLayerRotateOptions* o = FGestures->LayerRotate();
      if (!allowed(o) || !layer) break;
      constexpr double pi = std::numbers::pi;
      // Maps 0 to 65535 linearly onto minus to plus two pi. A value of 36864 is about 45.006
      // degrees, which snapping turns into 45 for a layer that began at 0 with Multiplier 1.
      const double a = static_cast<uint32_t>(value) / 65535.0 * 4 * pi - 2 * pi;
      double d = a * 180 / pi + RotateStart;
      d = std::max(o->MinAngle, d);
      d = std::min(o->MaxAngle, d);
      d *= o->Multiplier;
      // Snapping comes last, so it works on the final angle, after the limits and Multiplier.
      if (o->SnapEnabled) d = SnapGestureRotation(d, o->SnapThreshold);
      layer->SetRotate(d);
      Update();
      Message.Result = 0;
      break;
    }
    default: break;
  }
}
