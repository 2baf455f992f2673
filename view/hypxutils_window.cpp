/*
 * Thin helpers over the platform's window calls for scroll bars, key and button state, the placing
 * of dialogs and the sizing of combo box items. They keep no state of their own and do not call
 * one another; the placement reads the global settings and the screen's forms and monitors afresh
 * at each call. Where something it needs is missing, placement or sizing returns quietly and
 * leaves the window as it was.
 */
#include "view/hypxutils_window.h"

#include "core/pxsettings.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Messages.h"
#include "platform/forms/StdCtrls.h"

void SetScrollBarInfo(HWND Handle, int32_t Bar, int32_t Min, int32_t Max, int32_t Page, int32_t Pos, bool Redraw) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = Min;
  si.nMax = Max;
  // nPage is unsigned, so a negative page would turn into a huge one; it becomes 0 instead.
  si.nPage = static_cast<UINT>(Page < 0 ? 0 : Page);
  si.nPos = Pos;
  SetScrollInfo(Handle, Bar, &si, Redraw);
}

void SetScrollBarPosition(HWND Handle, int32_t Bar, int32_t Pos, bool Redraw) {
  SCROLLINFO si;
  si.fMask = SIF_POS;
  si.nPos = Pos;
  SetScrollInfo(Handle, Bar, &si, Redraw);
}

bool EnableWindowScrollBar(HWND Handle, UINT Bar, UINT Arrows) { return EnableScrollBar(Handle, Bar, Arrows) != 0; }

bool ShowWindowScrollBar(HWND Handle, int32_t Bar, bool Show) { return ShowScrollBar(Handle, Bar, Show) != 0; }

void CenterWindowOnMonitor(HWND Handle) {
  if (const TPXDialogPositionProc hook = GlobalSettingsInstance()->FDialogPositionHook) {
    hook(Handle);
    return;
  }
  TScreen* screen = Screen();
  if (!screen || screen->MonitorCount() == 0) return;
  TCustomForm* form = screen->ActiveForm();
  if (!form && Application()) form = Application()->MainForm();
  TMonitor* monitor = form ? screen->MonitorFromWindow(form->Handle()) : screen->Monitors(0);
  if (!monitor) return;
  TRect window;
  if (!GetWindowRect(Handle, &window)) return;
  const TRect area = monitor->BoundsRect();
  // For a monitor of 1920 x 1080 at (0, 0) and a window of 400 x 300, x is 1520 / 2 = 760 and y is
  // 780 / 3 = 260.
  const int32_t x = area.Left + (area.Width() - window.Width()) / 2;
  const int32_t y = area.Top + (area.Height() - window.Height()) / 3;
  SetWindowPos(Handle, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}

// (minimal)
void AdjustComboItemHeight(TCustomComboBox* ComboBox) {
  if (!ComboBox || ComboBox->Style() != csOwnerDrawFixed) return;
  try {
    TBitmap measure;
    measure.Canvas()->Font()->Assign(ComboBox->Font());
    const int32_t h = measure.Canvas()->TextHeight("Wg") + 2 * GetSystemMetrics(SM_CYBORDER);
    if (ComboBox->ItemHeight() < h) ComboBox->SetItemHeight(h);
  } catch (...) {
    // The item height stays as it is.
  }
}

bool IsKeyDown(int32_t VirtualKey) { return (GetKeyState(VirtualKey) & 0x8000) != 0; }

bool IsPrimaryMouseButtonDown() {
  // GetAsyncKeyState reports the physical buttons, so a swap has to be allowed for here.
  const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
  return (!swapped && (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0) ||
         (swapped && (GetAsyncKeyState(VK_RBUTTON) & 0x8000) != 0);
}
