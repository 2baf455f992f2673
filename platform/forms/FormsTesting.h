// Test support of the window layer: toolkit input synthesised and sent through the same
// translation as real input, the pending work of the message loop, and the windows' pixels.
#pragma once

#include <cstdint>
#include <string>

#include <vector>

#include "platform/forms/Controls.h"
#include "platform/forms/Gestures.h"
#include "platform/gdi/Surface.h"

enum class TSimMouseAction : uint8_t { Move, Press, Release, DoubleClick, Leave };

// A toolkit mouse event for the widget under ScreenPos (the widget that holds the button, while
// one is held, as the toolkit's implicit grab does). Shift gives the keyboard modifiers.
void SimulateMouse(TSimMouseAction Action, TMouseButton Button, TPoint ScreenPos, TShiftState Shift = {});
// A toolkit wheel event (Delta in eighths of a degree: 120 per notch) at ScreenPos.
void SimulateWheel(TPoint ScreenPos, int32_t Delta, TShiftState Shift = {}, bool Horizontal = false);
// A toolkit key event for the active window: the virtual key becomes the toolkit's key (the
// numeric pad's keys with the keypad flag) and Text is the typed text.
void SimulateKey(bool Down, uint16_t VK, const std::string& Text = "", TShiftState Shift = {}, bool AutoRepeat = false);
// A toolkit touch event from a touch screen through the same translation as real touches: the
// points of the sequence (pressed, moved or released, at screen positions); the window under the
// first point of a sequence gets it until its last point is released.
enum class TSimTouchState : uint8_t { Pressed, Moved, Stationary, Released };
struct TSimTouchPoint {
  int32_t Id = 0;
  TPoint ScreenPos;
  TSimTouchState State = TSimTouchState::Moved;
};
void SimulateTouch(const std::vector<TSimTouchPoint>& Points);
// A touch-pad gesture as the toolkit delivers it: 0 begin, 1 end, 2 zoom (scale change),
// 3 rotate (degrees).
void SimulateNativeGesture(int32_t Kind, double Value, TPoint ScreenPos);
// A hand-made gesture record delivered to the window as WM_GESTURE; its handle.
HGESTUREINFO SimulateGestureRecord(HWND Wnd, const GESTUREINFO& Info);
// The configuration a window set (empty when none) and the handles closed through
// CloseGestureInfoHandle; ClearGestureRecords forgets both.
std::vector<GESTURECONFIG> GestureConfigOf(HWND Wnd);
std::vector<HGESTUREINFO> ClosedGestureHandles();
void ClearGestureRecords();

// The user types Text, key by key, into the name box of the file dialog that shows (nothing
// when none shows).
void SimulateFileNameTyping(const std::string& Text);
// The user picks Name in the list of the file dialog that shows: no other row stays selected and
// the name box shows Name. The dialog's handlers are not told (the caller does that).
void SimulateFileListPick(const std::string& Name);
// The user clicks Name in the list of the file dialog that shows, with the mouse as the toolkit
// takes it (a press and a release on the row; the dialog tells its handlers itself). False when
// no dialog shows or its list has no such row within a second.
bool SimulateFileListClick(const std::string& Name);
// The user moves the file type box of the file dialog that shows to entry Index (1-based) with
// the arrow keys, an entry at a time; nothing when none shows or there is no such entry.
void SimulateFileTypePick(int32_t Index);
// Whether the list of the file dialog that shows has a row Name, waiting up to five seconds for
// the toolkit's listing of the folder.
bool FileListed(const std::string& Name);
// Whether the completion list of the name box of the file dialog that shows is up.
bool FileNameCompletionShown();
// The user clicks the push button of the file dialog that shows that reads Text (its mnemonic
// mark left out) with the mouse, through the dialog's window as the toolkit takes a click (a
// list that pops up over the dialog sees it first). False when no such button shows.
bool SimulateFileDialogButtonClick(const std::string& Text);
// The user presses Alt with Letter in the file dialog that shows, through the toolkit's shortcuts
// as a key from the keyboard goes; true when a shortcut took it.
bool SimulateFileDialogAltKey(char Letter);
// Which part of the file dialog that shows has the focus: "name", "type", "folder" (the box of
// folders above the list), another widget's object name, or "" when none shows.
std::string FileDialogFocus();
// The entries of the file type box of the file dialog that shows, as a person reads them (empty
// when none shows).
std::vector<std::string> FileTypeTexts();
// The user resizes the file dialog that shows to Width x Height.
void SimulateFileDialogResize(int32_t Width, int32_t Height);

// The user resized a top-level window to the given client size (the toolkit's resize).
void SimulateUserResize(HWND Wnd, int32_t ClientWidth, int32_t ClientHeight);
// The user closed a top-level window (the toolkit's close request).
void SimulateUserClose(HWND Wnd);
// The title of the window the toolkit keeps the top-level window Wnd above (its transient
// parent); empty when none.
std::string ToolkitWindowAboveTitle(HWND Wnd);

// The translation table: the virtual key of a toolkit key code (0 for none), and back.
uint16_t ToolkitKeyToVirtualKey(int32_t ToolkitKey, bool Keypad);
int32_t VirtualKeyToToolkitKey(uint16_t VK, bool* Keypad = nullptr);

// The tick at which the earliest timer falls due (UINT64_MAX when none is set).
uint64_t NextTimerDueTick();
// Handles everything pending (toolkit events, posted messages, queued calls, due timers,
// paints) until nothing is left, at most Rounds passes.
void ProcessPending(int32_t Rounds = 50);
// The pixels of a window (the non-client area included; the desktop's frame not) and the
// colour of a client pixel (CLR_INVALID outside).
const TSurface* WindowSurface(HWND Wnd);
TColorRef ClientPixel(HWND Wnd, int32_t X, int32_t Y);
// The surface area sent to the screen since the last call (and forgets it).
TRect TakeFlushedArea(HWND Wnd);
// Whether the toolkit shows the window's widget.
bool NativeVisible(HWND Wnd);
// Where the toolkit shows the window's client top-left on the screen, taken from the widget's
// own placement (not from our window rectangles).
TPoint ToolkitClientOrigin(HWND Wnd);
// The outline window a dock drag shows (nullptr while none shows).
HWND DockOutlineWindow();
// Whether the toolkit shows the window at the point of its window rectangle (its region's mask
// leaves the rest to what lies below).
bool NativeShowsPoint(HWND Wnd, TPoint WindowPoint);
// Renders a top-level window through the toolkit (as the screen shows it) into a PNG file.
bool GrabWindowToFile(HWND Wnd, const std::string& FileName);
// The toolkit's rendering of a window's client pixel, CLR_INVALID outside.
TColorRef ToolkitPixel(HWND Wnd, int32_t X, int32_t Y);
// What the display shows at a client pixel of a top-level window's client area (a grab of the
// screen; CLR_INVALID where the display cannot be read, as on the offscreen platform).
TColorRef ScreenPixel(HWND Wnd, int32_t X, int32_t Y);
// Grabs the window as the display shows it into a PNG file.
bool GrabScreenToFile(HWND Wnd, const std::string& FileName);
