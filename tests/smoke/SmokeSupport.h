// What the screenshot programs share.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "platform/rtl/SysUtils.h"

// Processes messages until Seen answers true or 5 seconds passed; answers Seen's last word.
inline bool WaitFor(const std::function<bool()>& Seen) {
  const uint64_t start = GetTickCount64();
  while (GetTickCount64() - start < 5000) {
    Application()->ProcessMessages();
    if (Seen()) return true;
    Sleep(20);
  }
  return Seen();
}

// A client pixel of a window and the colour the display must show there.
struct TScreenProbe {
  int32_t X, Y;
  TColorRef Expected;
};

// Waits until the display shows every probe of Wnd, prints what it shows at each, and grabs Form
// from the screen into Shot; true when both worked.
inline bool ShowsProbesAndGrab(HWND Wnd, const std::vector<TScreenProbe>& Probes, HWND Form, const std::string& Shot) {
  const bool shown = WaitFor([&] {
    for (const TScreenProbe& p : Probes)
      if (ScreenPixel(Wnd, p.X, p.Y) != p.Expected) return false;
    return true;
  });
  for (const TScreenProbe& p : Probes)
    std::printf("(%d, %d): %06X\n", p.X, p.Y, static_cast<unsigned>(ScreenPixel(Wnd, p.X, p.Y)));
  return GrabScreenToFile(Form, Shot) && shown;
}
