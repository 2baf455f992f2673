// Shows the parameters preview dialog on a real display, on its JPEG page for a flat-coloured
// picture. Reads the picture's colour back from the screen in both views and grabs the window.
// Usage: iopreviews_smoke <screenshot.png>. Exit code 0 when the display shows what was painted.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/pxxBitmaps.h"
#include "dialogs/iopreviews.h"
#include "io/pxioparams.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "tests/smoke/LibrarySmoke.h"
#include "tests/smoke/SmokeSupport.h"
#include "view/pixoranview.h"

namespace {

bool Near(TColorRef A, TColorRef B) {
  auto d = [](int x, int y) { return std::abs(x - y) <= 6; };
  return d(GetRValue(A), GetRValue(B)) && d(GetGValue(A), GetGValue(B)) && d(GetBValue(A), GetBValue(B));
}

int Run(const std::string& shot) {
  RegisterIOPreviewsClasses();
  auto picture = TPXBitmap::CreateAllocated(160, 120, px24RGB);
  picture->Fill(static_cast<double>(RGB(200, 40, 30)));
  TIOParams params;
  params.FileType = 3;
  std::unique_ptr<TfIOPreviews> dialog(TCustomForm::Create<TfIOPreviews>(nullptr));
  dialog->SetEditedParams(&params);
  dialog->SetSimplified(false);
  dialog->ApplyWords();
  dialog->pxnSource->SetExternalBitmap(picture.get());
  dialog->pxnSource->Update();
  dialog->SetPages(2);  // the picture's own page
  dialog->Show();
  Application()->ProcessMessages();
  const TColorRef want = RGB(200, 40, 30);
  TPixoranView* src = dialog->pxnSource;
  TPixoranView* res = dialog->pxnPreview;
  const bool shown = WaitFor([&] {
    return Near(ScreenPixel(src->Handle(), src->Width() / 2, src->Height() / 2), want) &&
           Near(ScreenPixel(res->Handle(), res->Width() / 2, res->Height() / 2), want);
  });
  std::printf("page \"%s\"\n", dialog->ActivePageKind() == 4 ? "JPEG" : "other");
  const bool saved = GrabScreenToFile(dialog->Handle(), shot);
  dialog->Hide();
  dialog->pxnSource->SetExternalBitmap(nullptr);
  return shown && saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shot = argc > 1 ? argv[1] : "iopreviews_smoke.png";
  return RunWithLibrary([&] { return Run(shot); });
}
