// Shows an image view in its crop mode on a real display: a frame dragged with the mouse over a
// white 200 x 100 picture at 100 %, its grips and dashed edges drawn in inverted (black) ink.
// Usage: view_crop_smoke <screenshot.png>. Exit code 0 when the display shows the inverted
// grips at two corners and the white picture inside the frame.
#include <cstdio>
#include <memory>
#include <string>

#include "core/pxxBitmaps.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "tests/smoke/SmokeSupport.h"
#include "tests/smoke/ViewSmokeSupport.h"
#include "view/pixoran.h"

namespace {

int Run(const std::string& shot) {
  std::unique_ptr<TForm> form;
  TPixoran* view = NewViewForm(form, "Crop frame", 200, 100);
  view->SetBackground(clBtnFace);
  view->SetScrollBars(ssNone);
  TPXBitmap* picture = view->GetPXBitmap();
  picture->Allocate(200, 100, px24RGB);
  picture->Fill(static_cast<double>(clWhite));
  form->Show();
  view->Update();
  view->SetMouseInteractGeneral({miCropTool});
  WaitFor([&] { return ScreenPixel(view->Handle(), 100, 50) == RGB(255, 255, 255); });
  // The drag, as the toolkit delivers it.
  const int32_t ox = view->BitmapToClientX(0, false), oy = view->BitmapToClientY(0, false);
  SimulateMouse(TSimMouseAction::Move, mbLeft, view->ClientToScreen(TPoint(ox + 30, oy + 20)));
  SimulateMouse(TSimMouseAction::Press, mbLeft, view->ClientToScreen(TPoint(ox + 30, oy + 20)));
  SimulateMouse(TSimMouseAction::Move, mbLeft, view->ClientToScreen(TPoint(ox + 100, oy + 50)));
  SimulateMouse(TSimMouseAction::Move, mbLeft, view->ClientToScreen(TPoint(ox + 170, oy + 80)));
  SimulateMouse(TSimMouseAction::Release, mbLeft, view->ClientToScreen(TPoint(ox + 170, oy + 80)));
  Application()->ProcessMessages();
  view->Invalidate();
  const bool ok = ShowsProbesAndGrab(view->Handle(),
                                     {{ox + 26, oy + 20, RGB(0, 0, 0)},          // the top-left grip
                                      {ox + 166, oy + 78, RGB(0, 0, 0)},         // the bottom-right grip
                                      {ox + 100, oy + 50, RGB(255, 255, 255)}},  // the picture inside
                                     form->Handle(), shot);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shot = argc > 1 ? argv[1] : "view_crop_smoke.png";
  return RunWithLibrary([&] { return Run(shot); });
}
