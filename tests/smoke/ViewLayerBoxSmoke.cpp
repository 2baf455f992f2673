// Shows an image view with a selected layer on a real display: a black 100 x 60 image layer over
// a white 200 x 100 picture at 100 %, framed by its dotted box and eight round grips.
// Usage: view_layerbox_smoke <screenshot.png>. Exit code 0 when the display shows the layer, the
// picture around it and two of its grips.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/hypxutils_startup.h"
#include "core/pxxBitmaps.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "platform/rtl/Startup.h"
#include "platform/rtl/SysUtils.h"
#include "tests/smoke/SmokeSupport.h"
#include "tests/smoke/ViewSmokeSupport.h"
#include "view/pixoran.h"

namespace {

int Run(const std::string& shot) {
  std::unique_ptr<TForm> form;
  TPixoran* view = NewWhitePictureViewForm(form, "Layer box", 200, 100);
  // A selected black layer with its box and the eight grips of the resize mode.
  view->LayersAdd(pxlkImage, 50, 20, 100, 60);
  view->LayerBitmap(view->LayersCurrent())->Fill(static_cast<double>(clBlack));
  view->CurrentLayer()->SetVisibleBox(true);
  view->SetMouseInteractLayers({mlMoveLayers, mlResizeLayers});
  view->Invalidate();
  const bool ok = ShowsProbesAndGrab(view->Handle(), {{100, 50, RGB(0, 0, 0)},           // the layer
                                     {20, 50, RGB(255, 255, 255)},      // the picture around it
                                     {50, 20, RGB(0xFF, 0xFF, 0xBA)},   // top-left grip
                                     {150, 50, RGB(0xFF, 0xFF, 0xBA)}},
                                     form->Handle(), shot);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shot = argc > 1 ? argv[1] : "view_layerbox_smoke.png";
  return RunWithLibrary([&] { return Run(shot); });
}
