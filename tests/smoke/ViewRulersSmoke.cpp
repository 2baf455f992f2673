// Shows an image view with both rulers on a real display: a white 600 x 400 picture at 100 %
// under a top and a left ruler, each with a guide, and the corner square where they meet; beside
// it a navigator linked with the darkened outside.
// Usage: view_rulers_smoke <screenshot.png>. Exit code 0 when the display shows the ticks band,
// the grips band, the corner square's areas, the picture beside them and the navigator's
// darkened outside and bright frame.
#include <memory>
#include <string>

#include "core/pxxBitmaps.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "tests/smoke/SmokeSupport.h"
#include "tests/smoke/ViewSmokeSupport.h"
#include "view/pixoran.h"
#include "view/pxxRulers.h"

namespace {

int Run(const std::string& shot) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetCaption("Rulers");
  form->SetBounds(50, 50, 600, 300);
  form->SetClientWidth(540);
  form->SetClientHeight(240);
  auto* view = new TPixoran(form.get());  // owned by the form
  view->SetBorderStyle(bsNone);
  view->SetParent(form.get());
  view->SetBounds(0, 0, 320, 240);
  view->SetScrollBars(ssNone);
  TPXBitmap* picture = view->GetPXBitmap();
  picture->Allocate(600, 400, px24RGB);
  picture->Fill(static_cast<double>(clWhite));
  form->Show();
  view->SetShowRulers({rdHorizontal, rdVertical});
  view->Update();
  // A guide on each ruler.
  for (TPXRuler* r : {view->Rulers()->HorzRuler(), view->Rulers()->VertRuler()}) {
    r->SetGripCount(2);
    r->SetGripPos(1, 100);
  }
  // The navigator, right of the view, darkening what the view does not show.
  auto* navigator = new TPixoran(form.get());  // owned by the form
  navigator->SetBorderStyle(bsNone);
  navigator->SetBackground(clBtnFace);
  navigator->SetScrollBars(ssNone);
  navigator->SetParent(form.get());
  navigator->SetBounds(330, 0, 200, 100);
  view->SetNavigator(navigator, 2);
  view->Invalidate();
  navigator->Invalidate();
  const int32_t nx = 330;  // the navigator's left in the form
  const int32_t ny = navigator->BitmapToClientY(300, false);
  const bool ok = ShowsProbesAndGrab(form->Handle(), {{60, 5, RGB(128, 128, 128)},     // ticks band (top)
                                     {60, 30, RGB(212, 208, 200)},                      // grips band (top)
                                     {5, 5, RGB(128, 128, 128)},                        // corner square
                                     {30, 30, RGB(212, 208, 200)},                      // its inner part
                                     {200, 150, RGB(255, 255, 255)},                    // the picture
                                     {nx + navigator->BitmapToClientX(500, false), ny, RGB(105, 105, 105)},
                                     {nx + navigator->BitmapToClientX(100, false),
                                      navigator->BitmapToClientY(100, false), RGB(255, 255, 255)}},
                                     form->Handle(), shot);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shot = argc > 1 ? argv[1] : "view_rulers_smoke.png";
  return RunWithLibrary([&] { return Run(shot); });
}
