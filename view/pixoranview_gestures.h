// The view's touch gestures: what is asked for and how each gesture is limited, scaled and
// snapped. A TPixoranView owns one TPXViewerGestures (Gestures); all four gestures start off.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/forms/Gestures.h"
#include "platform/forms/Messages.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/Types.h"

class TPXGestureOptions {
 public:
  virtual ~TPXGestureOptions() = default;
  // Stores Enabled; switching on switches off every option in Exclusive (and theirs).
  void SetEnabled(bool Value);
  void AddExclusive(TPXGestureOptions* Options);

  std::vector<TPXGestureOptions*> Exclusive;  // not owned
  bool Enabled = false;
  bool AllowInertia = false;  // also act on the inertia messages after the fingers left
  double Multiplier = 1.0;    // applied after limiting
  bool SnapEnabled = false;
  double SnapThreshold = 0.0;
};

class TPXGesturePanOptions : public TPXGestureOptions {
 public:
  TRect Bounds{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  bool SingleFingerVertical = true;
  bool SingleFingerHorizontal = true;
};

class TPXGestureZoomOptions : public TPXGestureOptions {
 public:
  double MaxZoom = 8000.0;
  double MinZoom = 1.0;
};

class TPXGestureLayerRotateOptions : public TPXGestureOptions {
 public:
  double MaxAngle = 1.7E308;
  double MinAngle = -1.7E308;
};

class TPXGestureLayerMoveOptions : public TPXGestureOptions {
 public:
  TRect Bounds{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
};

class TPXViewerGestures {
 public:
  TPXViewerGestures();
  TPXGesturePanOptions* Pan() const { return FPan.get(); }
  TPXGestureZoomOptions* Zoom() const { return FZoom.get(); }
  TPXGestureLayerRotateOptions* LayerRotate() const { return FLayerRotate.get(); }
  TPXGestureLayerMoveOptions* LayerMove() const { return FLayerMove.get(); }
  bool AnyEnabled() const;

 private:
  std::unique_ptr<TPXGesturePanOptions> FPan;
  std::unique_ptr<TPXGestureZoomOptions> FZoom;
  std::unique_ptr<TPXGestureLayerRotateOptions> FLayerRotate;
  std::unique_ptr<TPXGestureLayerMoveOptions> FLayerMove;
};

// The platform's gesture identifier minus 1, and its three flag bits.
enum class TPXGestureID : uint8_t { pxgiBegin, pxgiEnd, pxgiZoom, pxgiPan, pxgiRotate, pxgiTwoFingerTap, pxgiPressAndTap };
using enum TPXGestureID;
enum class TPXGestureFlag : uint8_t { pxgfBegin, pxgfInertia, pxgfEnd };
using enum TPXGestureFlag;
using TPXGestureFlags = TSet<TPXGestureFlag>;

PX_EVENT_TYPE(TPXPixoranGestureEvent,
              void(TObject* Sender, TPXGestureFlags Flags, TPXGestureID ID, TSmallPoint Location, int32_t Value,
                   int32_t InertiaX, int32_t InertiaY, int32_t PressAndTapDistance, bool& Handled));

// Rotation snapping: d brought into the range of its sign snaps to the multiple of 45 degrees
// (0 .. 360 with its sign) within Threshold; a d that matches none stays as it was (unwrapped).
double SnapGestureRotation(double D, double Threshold);

// Touch-gesture entry points, bound at start-up to the window layer's and released at tear-down
// (RegisterViewUnit puts the two routines in the library's slots lsLoadGestures and
// lsFreeGestures); GestureApiAvailable answers whether they are bound (the views ask it before
// handling gesture messages).
struct TPXGestureFunctions {
  BOOL (*GetGestureInfo)(HGESTUREINFO, GESTUREINFO*) = nullptr;
  BOOL (*CloseGestureInfoHandle)(HGESTUREINFO) = nullptr;
  BOOL (*SetGestureConfig)(HWND, DWORD, UINT, const GESTURECONFIG*, UINT) = nullptr;
  BOOL (*UnregisterTouchWindow)(HWND) = nullptr;
};
void LoadGestureFunctions();
void FreeGestureFunctions();
bool GestureApiAvailable();
// The bound entry points (all nil while GestureApiAvailable is False).
const TPXGestureFunctions& GestureFunctions();
