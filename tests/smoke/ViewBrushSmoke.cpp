// Paints with the image view's brush on a real display: a blue stroke dragged across a white
// 200 x 100 picture at 100 %, with the mouse pressed, moved and released through the toolkit.
// Usage: view_brush_smoke <screenshot.png>. Exit code 0 when the display shows the brush colour
// along the path and white away from it.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/pxxBitmaps.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "tests/smoke/SmokeSupport.h"
#include "tests/smoke/ViewSmokeSupport.h"
#include "view/pixoran.h"
#include "view/tools/pixoranview_brush.h"

namespace {

int Run(const std::string& shot) {
  std::unique_ptr<TForm> form;
  TPixoran* view = NewWhitePictureViewForm(form, "Brush", 200, 100);
  view->SetMouseInteractGeneral({miBrushTool});
  TPXBrushToolInteraction* brush = view->GetBrushTool();
  brush->BrushColor = clBlue;
  brush->BrushWidth = brush->BrushHeight = 12;
  // The picture is on the display before the drag starts.
  WaitFor([&] { return ScreenPixel(view->Handle(), 100, 50) == RGB(255, 255, 255); });
  // Press at (30, 30), drag to (170, 30) and down to (170, 80), release.
  const auto at = [&](int32_t X, int32_t Y) { return view->ClientToScreen(TPoint(X, Y)); };
  SimulateMouse(TSimMouseAction::Move, mbLeft, at(30, 30));
  SimulateMouse(TSimMouseAction::Press, mbLeft, at(30, 30));
  for (int32_t x = 40; x <= 170; x += 10) {
    SimulateMouse(TSimMouseAction::Move, mbLeft, at(x, 30), {ssLeft});
    Application()->ProcessMessages();
  }
  SimulateMouse(TSimMouseAction::Move, mbLeft, at(170, 80), {ssLeft});
  SimulateMouse(TSimMouseAction::Release, mbLeft, at(170, 80));
  view->Invalidate();
  const bool ok = ShowsProbesAndGrab(view->Handle(),
                                     {{30, 30, RGB(0, 0, 255)},    // the press
                                      {100, 30, RGB(0, 0, 255)},   // along the drag
                                      {170, 55, RGB(0, 0, 255)},   // down the last move
                                      {100, 70, RGB(255, 255, 255)}},
                                     form->Handle(), shot);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shot = argc > 1 ? argv[1] : "view_brush_smoke.png";
  return RunWithLibrary([&] { return Run(shot); });
}
