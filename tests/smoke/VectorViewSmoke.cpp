// Shows a vector view on a real display: a white 150 x 75 picture at 200 % with a filled red box
// and a thick blue line over it. Grabs the window from the screen.
// Usage: vector_view_smoke <screenshot.png>. Exit code 0 when the display shows both objects at
// their zoomed places and the picture around them.
#include <cstdio>
#include <memory>
#include <string>

#include "core/pxxBitmaps.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "tests/smoke/SmokeSupport.h"
#include "tests/smoke/ViewSmokeSupport.h"
#include "vector/pxvect.h"

namespace {

int Run(const std::string& shot) {
  std::unique_ptr<TForm> form;
  TPixoranVect* view = NewViewForm<TPixoranVect>(form, "Vector objects", 300, 150);
  view->SetScrollBars(ssNone);
  view->SetObjAntialias(false);
  TPXBitmap* picture = view->GetPXBitmap();
  picture->Allocate(150, 75, px24RGB);
  picture->Fill(static_cast<double>(clWhite));
  view->SetZoom(200);

  TPXVObject* t = view->GetObject(PXV_TEMPLATE);
  t->Kind = pxvkBox;
  t->X1 = 10, t->Y1 = 10, t->X2 = 30, t->Y2 = 25;
  t->PenColor = t->BrushColor = clRed;
  t->BrushStyle = 0;
  view->AddNewObject(false);
  t->Kind = pxvkLine;
  t->X1 = 50, t->Y1 = 50, t->X2 = 120, t->Y2 = 50;
  t->PenColor = clBlue;
  t->PenWidth = 2;
  view->AddNewObject(true);
  form->Show();
  view->Update();

  struct Probe {
    int32_t X, Y;
    TColorRef Expected;
  };
  // Picture pixel (x, y) shows at client (x * 2, y * 2).
  const Probe probes[] = {{40, 35, RGB(255, 0, 0)},      {170, 100, RGB(0, 0, 255)}, {170, 130, RGB(255, 255, 255)},
                          {40, 80, RGB(255, 255, 255)}, {80, 35, RGB(255, 255, 255)}};
  const bool shown = WaitFor([&] {
    for (const Probe& p : probes)
      if (ScreenPixel(view->Handle(), p.X, p.Y) != p.Expected) return false;
    return true;
  });
  for (const Probe& p : probes)
    std::printf("(%d, %d): %06X\n", p.X, p.Y, static_cast<unsigned>(ScreenPixel(view->Handle(), p.X, p.Y)));
  const bool saved = GrabScreenToFile(form->Handle(), shot);
  return shown && saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shot = argc > 1 ? argv[1] : "vector_view_smoke.png";
  return RunWithLibrary([&] { return Run(shot); });
}
