// Window and input helpers of the views on the window part of the platform layer: scroll-bar
// wrappers, the placement of the library's dialogs, and keyboard and mouse tests. The clipboard
// helpers are in core/hypxutils_clipboard.h.
#pragma once

#include <cstdint>

#include "platform/forms/WinUser.h"

class TCustomComboBox;

// Range, page and position of a window's scroll bar at once; redrawn when asked.
void SetScrollBarInfo(HWND Handle, int32_t Bar, int32_t Min, int32_t Max, int32_t Page, int32_t Pos, bool Redraw);
void SetScrollBarPosition(HWND Handle, int32_t Bar, int32_t Pos, bool Redraw);
bool EnableWindowScrollBar(HWND Handle, UINT Bar, UINT Arrows);
bool ShowWindowScrollBar(HWND Handle, int32_t Bar, bool Show);

// Places a dialog: through the settings' FDialogPositionHook when set; else centred
// horizontally and at a third of the height on the monitor of the active form (or the main
// form; the first monitor without one), neither resized nor activated.
void CenterWindowOnMonitor(HWND Handle);

// (minimal) For an owner-drawn combo box of fixed item height: raises its item height to the
// font's text height plus twice the border height when smaller; errors are ignored.
void AdjustComboItemHeight(TCustomComboBox* ComboBox);

// The key is down (the high bit of its state).
bool IsKeyDown(int32_t VirtualKey);
// The primary button (left, or right when the buttons are swapped) is down now.
bool IsPrimaryMouseButtonDown();
