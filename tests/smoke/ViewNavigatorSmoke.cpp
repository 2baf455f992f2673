// Shows an image view with a navigator on a real display: a white 1000 x 500 picture at 100 %
// scrolled to column 500 in a 260 x 200 view, and a 200 x 100 navigator beside it linked with
// flag 2, which darkens what lies outside its frame. Grabs the window from the screen.
// Usage: view_navigator_smoke <screenshot.png>. Exit code 0 when the display shows the navigator's
// darkened outside and the white picture inside its frame.
#include <memory>
#include <string>

#include "core/pxxBitmaps.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "tests/smoke/SmokeSupport.h"
#include "tests/smoke/ViewSmokeSupport.h"
#include "view/pixoran.h"

namespace {

TPixoran* NewView(TForm* Form, int32_t Left, int32_t Width, int32_t Height) {
  auto* view = new TPixoran(Form);  // owned by the form
  view->SetBorderStyle(bsNone);
  view->SetBackground(clBtnFace);
  view->SetScrollBars(ssNone);
  view->SetParent(Form);
  view->SetBounds(Left, 0, Width, Height);
  return view;
}

int Run(const std::string& shot) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetCaption("Navigator");
  form->SetBounds(50, 50, 520, 260);
  form->SetClientWidth(470);
  form->SetClientHeight(200);
  TPixoran* master = NewView(form.get(), 0, 260, 200);
  TPixoran* navigator = NewView(form.get(), 270, 200, 100);
  TPXBitmap* picture = master->GetPXBitmap();
  picture->Allocate(1000, 500, px24RGB);
  picture->Fill(static_cast<double>(clWhite));
  form->Show();
  master->Update();
  master->SetZoom(100);
  master->SetNavigator(navigator, 2);
  master->SetViewX(500);
  navigator->Invalidate();
  const int32_t y = navigator->BitmapToClientY(100, false);
  const bool ok = ShowsProbesAndGrab(navigator->Handle(),
                                     {{navigator->BitmapToClientX(200, false), y, RGB(105, 105, 105)},  // outside
                                      {navigator->BitmapToClientX(650, false), y, RGB(255, 255, 255)}},  // inside
                                     form->Handle(), shot);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shot = argc > 1 ? argv[1] : "view_navigator_smoke.png";
  return RunWithLibrary([&] { return Run(shot); });
}
