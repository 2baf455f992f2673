// Dialog placement and input tests.
#include <gtest/gtest.h>

#include "core/pxsettings.h"
#include "platform/forms/Forms.h"
#include "view/hypxutils_window.h"

namespace {

// Checks that a dialog is placed by the global position hook when one is set and by the monitor's
// bounds otherwise, with g_placed recording the window the hook received.
HWND g_placed = nullptr;

TEST(WindowRoutines, CenterWindowOnMonitor) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 120);
  GlobalSettingsInstance()->FDialogPositionHook = [](HWND Window) { g_placed = Window; };
  CenterWindowOnMonitor(form.Handle());
  EXPECT_EQ(g_placed, form.Handle());  // the hook alone places it
  EXPECT_EQ(form.Left(), 0);
  GlobalSettingsInstance()->FDialogPositionHook = nullptr;

  CenterWindowOnMonitor(form.Handle());
  const TRect area = Screen()->Monitors(0)->BoundsRect();
  TRect r;
  ASSERT_TRUE(GetWindowRect(form.Handle(), &r));
  EXPECT_EQ(r.Left, area.Left + (area.Width() - r.Width()) / 2);
  // In an area 1080 high, the 120 high form sits 320 below the area's top.
  EXPECT_EQ(r.Top, area.Top + (area.Height() - r.Height()) / 3);
  EXPECT_EQ(r.Width(), 300);  // not resized
  EXPECT_FALSE(IsKeyDown(VK_SHIFT));
  EXPECT_FALSE(IsPrimaryMouseButtonDown());
}

}  // namespace
