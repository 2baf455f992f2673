// Shows a thumbnail view over a folder of 12 coloured PNGs on a real display: 4 columns of
// 100 x 100 cells, each picture stretched into its cell, the first one selected with a 3-pixel
// frame. Grabs the window from the screen.
// Usage: mview_smoke <screenshot.png>. Exit code 0 when the display shows every thumbnail's
// colour and the selection frame.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "mview/pxmview.h"
#include "platform/forms/Forms.h"
#include "tests/smoke/SmokeSupport.h"
#include "tests/smoke/ViewSmokeSupport.h"

namespace {

TRGB ColourOf(int32_t I) {
  return TRGB{static_cast<uint8_t>(I * 20), static_cast<uint8_t>(255 - I * 20), static_cast<uint8_t>((I * 97) % 256)};
}

int Run(const std::string& shot) {
  char folder[] = "/tmp/mview_smoke_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::vector<std::string> files;
  for (int32_t i = 0; i < 12; ++i) {
    TPXBitmap b;
    b.Allocate(40, 40, px24RGB);
    const TRGB c = ColourOf(i);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 40; ++x) reinterpret_cast<TRGB*>(b.Scanline(y))[x] = c;
    files.push_back(std::string(folder) + "/p" + std::to_string(i) + ".png");
    TPixoranIO::CreateForBitmap(&b)->SaveToFile(files.back(), pxftPNG);
  }

  auto form = std::make_unique<TForm>(nullptr);
  form->SetCaption("Thumbnails");
  form->SetBounds(50, 50, 500, 400);
  form->SetClientWidth(420);
  form->SetClientHeight(320);
  auto* view = new TPixoranMView(form.get());  // owned by the form
  view->SetBorderStyle(bsNone);
  view->SetScrollBars(ssNone);
  view->SetBackground(clWhite);
  view->SetThreadPoolSize(0);
  view->SetSelectionWidth(3);
  view->SetParent(form.get());
  view->SetBounds(0, 0, 420, 320);
  view->LockUpdate();
  for (const std::string& f : files) view->SetImageFileName(view->AppendImage(0), f);
  view->UnlockUpdate();
  view->SetSelectedImage(0);
  form->Show();
  view->Invalidate();

  std::vector<TScreenProbe> probes;
  for (int32_t i = 0; i < 12; ++i) {
    const TRGB c = ColourOf(i);
    probes.push_back({view->ImageX(i) + 50, view->ImageY(i) + 50, RGB(c.r, c.g, c.b)});
  }
  probes.push_back({view->ImageX(0), view->ImageY(0) + 50, RGB(125, 162, 206)});
  const bool ok = ShowsProbesAndGrab(view->Handle(), probes, form->Handle(), shot);
  form.reset();
  for (const std::string& f : files) unlink(f.c_str());
  rmdir(folder);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shot = argc > 1 ? argv[1] : "mview_smoke.png";
  return RunWithLibrary([&] { return Run(shot); });
}
