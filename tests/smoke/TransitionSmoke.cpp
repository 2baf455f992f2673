// Runs a left-to-right wipe from a red to a blue picture on an image view on a real display, with
// the clock held by the program: at the middle the display shows blue left of the middle and red
// right of it; after the end blue throughout. Grabs the window at the middle.
// Usage: transition_smoke <screenshot.png>. Exit code 0 when the display shows what was painted.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/hypxutils_startup.h"
#include "core/pxxBitmaps.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "platform/rtl/Startup.h"
#include "platform/rtl/SysUtils.h"
#include "tests/smoke/SmokeSupport.h"
#include "tests/smoke/ViewSmokeSupport.h"
#include "view/pixoran.h"
#include "view/pxxTransitions.h"

namespace {

uint64_t Now = 1000;
uint64_t HeldClock() { return Now; }

// Moves the held clock on by Ms in timer steps, letting the due timers fire.
void Advance(uint64_t Ms) {
  for (uint64_t t = 0; t < Ms; t += 10) {
    Now += 10;
    Application()->ProcessMessages();
  }
}

// Processes messages until Seen answers true or 5 real seconds passed.
bool Settle(const std::function<bool()>& Seen) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    Application()->ProcessMessages();
    if (Seen()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Seen();
}

void FillBitmap(TBitmap* B, TColor Color) {
  B->Canvas()->Brush()->SetColor(Color);
  B->Canvas()->FillRect(TRect(0, 0, B->Width(), B->Height()));
}

int Run(const std::string& shot) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetCaption("Transition");
  form->SetBounds(50, 50, 260, 180);
  form->SetClientWidth(200);
  form->SetClientHeight(100);
  auto* view = new TPixoran(form.get());  // owned by the form
  view->SetBorderStyle(bsNone);
  view->SetParent(form.get());
  view->SetBounds(0, 0, 200, 100);
  TPXBitmap* picture = view->GetPXBitmap();
  picture->Allocate(200, 100, px24RGB);
  picture->Fill(static_cast<double>(clRed));
  form->Show();
  view->Update();
  const bool red = Settle([&] { return ScreenPixel(view->Handle(), 150, 50) == RGB(255, 0, 0); });

  // As a thumbnail view does: the old picture into the source, the new one into the target and
  // into the view, whose painting the run holds back.
  TPXTransitionEffects transition(view);
  transition.Transition = pxttLeftRight1;
  transition.Duration = 1000;
  transition.Prepare(200, 100);
  FillBitmap(transition.SourceShot.get(), clRed);
  FillBitmap(transition.TargetShot.get(), clBlue);
  transition.Run(true);
  picture->Fill(static_cast<double>(clBlue));
  view->Update();

  Advance(500);
  const bool middle = Settle([&] {
    return ScreenPixel(view->Handle(), 60, 50) == RGB(0, 0, 255) && ScreenPixel(view->Handle(), 140, 50) == RGB(255, 0, 0);
  });
  std::printf("middle: (60, 50) %06X, (140, 50) %06X\n", unsigned(ScreenPixel(view->Handle(), 60, 50)),
              unsigned(ScreenPixel(view->Handle(), 140, 50)));
  const bool saved = GrabScreenToFile(form->Handle(), shot);

  Advance(600);
  const bool end = Settle([&] {
    for (int32_t x : {5, 100, 195})
      if (ScreenPixel(view->Handle(), x, 50) != RGB(0, 0, 255)) return false;
    return !transition.Running;
  });
  std::printf("end: (195, 50) %06X, running %d\n", unsigned(ScreenPixel(view->Handle(), 195, 50)),
              int(transition.Running));
  return red && middle && saved && end ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shot = argc > 1 ? argv[1] : "transition_smoke.png";
  return RunWithLibrary([&] {
    SetTickSource(HeldClock);
    const int rc = Run(shot);
    SetTickSource(nullptr);
    return rc;
  });
}
