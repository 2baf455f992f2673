// Touch gestures: windows take touch input and, when they ask for gestures, receive them as
// WM_GESTURE messages whose records are read through short-lived handles. The first touch of a
// sequence sends WM_GESTURENOTIFY; a window that then holds a gesture configuration gets
// GID_BEGIN, zoom, rotate and pan messages and GID_END; any other window gets the touch as
// left-button mouse messages. Touch-pad pinch and rotation become the same zoom and rotate
// messages.
#pragma once

#include <cstdint>

#include "platform/forms/Messages.h"
#include "platform/gdi/WinGdi.h"

// A point in 16-bit screen coordinates.
struct POINTS {
  int16_t x = 0;
  int16_t y = 0;
};

// Gesture identifiers and flags.
inline constexpr DWORD GID_BEGIN = 1, GID_END = 2, GID_ZOOM = 3, GID_PAN = 4, GID_ROTATE = 5, GID_TWOFINGERTAP = 6,
                       GID_PRESSANDTAP = 7;
inline constexpr DWORD GF_BEGIN = 1, GF_INERTIA = 2, GF_END = 4;
// Configuration flags: GC_ALLGESTURES / GC_ZOOM / GC_ROTATE (1) and the pan's own.
inline constexpr DWORD GC_ALLGESTURES = 1, GC_ZOOM = 1, GC_ROTATE = 1, GC_PAN = 1,
                       GC_PAN_WITH_SINGLE_FINGER_VERTICALLY = 2, GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY = 4,
                       GC_PAN_WITH_GUTTER = 8, GC_PAN_WITH_INERTIA = 16;

// The record of one gesture message (48 bytes). ullArguments: the finger distance of a zoom, the
// encoded angle of a rotation ((a + 2 pi) / 4 pi x 65535), the inertia vector of a pan in its
// high 32 bits.
struct GESTUREINFO {
  UINT cbSize = 0;
  DWORD dwFlags = 0;
  DWORD dwID = 0;
  POINTS ptsLocation;  // screen coordinates
  HWND hwndTarget = nullptr;
  DWORD dwInstanceID = 0;
  DWORD dwSequenceID = 0;
  uint64_t ullArguments = 0;
  UINT cbExtraArgs = 0;
};
static_assert(sizeof(GESTUREINFO) == 48);

// One entry of a window's configuration (12 bytes): the gestures wanted and blocked per identifier.
struct GESTURECONFIG {
  DWORD dwID = 0;
  DWORD dwWant = 0;
  DWORD dwBlock = 0;
};
static_assert(sizeof(GESTURECONFIG) == 12);

// The lParam of WM_GESTURENOTIFY.
struct GESTURENOTIFYSTRUCT {
  UINT cbSize = sizeof(GESTURENOTIFYSTRUCT);
  DWORD dwFlags = 0;
  HWND hwndTarget = nullptr;
  POINTS ptsLocation;
  DWORD dwInstanceID = 0;
};

using HGESTUREINFO = LPARAM;

// Copies the record behind Handle (the lParam of WM_GESTURE) into Info, whose cbSize must be
// sizeof(GESTUREINFO). FALSE for a handle that is not (or no longer) open or a wrong size.
BOOL GetGestureInfo(HGESTUREINFO Handle, GESTUREINFO* Info);
// Closes a gesture handle; FALSE when it is not open.
BOOL CloseGestureInfoHandle(HGESTUREINFO Handle);
// Stores the window's configuration (Count entries of Size bytes, Size = sizeof(GESTURECONFIG));
// it holds until the window goes or the next call. FALSE for a window that does not exist, a
// wrong size or a missing list.
BOOL SetGestureConfig(HWND Wnd, DWORD Reserved, UINT Count, const GESTURECONFIG* Config, UINT Size);
// The window takes gestures, not raw touch input (which is the only mode here): TRUE.
BOOL UnregisterTouchWindow(HWND Wnd);
