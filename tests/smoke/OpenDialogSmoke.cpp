// Shows the open dialog on a real display with a red picture selected, and reads its preview pane
// back from the screen: red inside the view, the button face around it. Grabs the pane.
// Usage: opendialog_smoke <screenshot.png>. Exit code 0 when the display shows the preview.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "dialogs/pxopensavedlg.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/FormsTesting.h"
#include "tests/smoke/LibrarySmoke.h"
#include "tests/smoke/SmokeSupport.h"
#include "vector/pxvect.h"
#include "view/pixoran.h"

namespace {

bool WriteRedPicture(const std::string& File) {
  TPixoran view(nullptr);
  TPXBitmap* b = view.GetPXBitmap();
  b->Allocate(200, 160, px24RGB);
  b->Fill(static_cast<double>(RGB(255, 0, 0)));
  view.IO()->SaveToFile(File, 0);
  return FileExists(File);
}

int Run(const std::string& Folder, const std::string& Shot) {
  const std::string file = Folder + "red.png";
  if (!WriteRedPicture(file)) return 1;
  TOpenPixoranDialog d(nullptr);
  d.SetInitialDir(Folder);
  d.SetFileName(file);
  bool redInView = false, faceAround = false;
  TDialogAnswer answer = TDialogAnswer::Cancelled();
  answer.WhileOpen = [&](TCommonDialog*) {
    TPixoranVect* view = d.PreviewView();
    TPanel* panel = d.PicturePanel();
    const std::vector<TScreenProbe> inView = {{view->ClientWidth() / 2, view->ClientHeight() / 2, RGB(255, 0, 0)}};
    const std::vector<TScreenProbe> onPanel = {{180, 15, RGB(212, 208, 200)}};
    HWND pane = d.PaneRight()->Handle();
    redInView = ShowsProbesAndGrab(view->Handle(), inView, pane, Shot);
    faceAround = ShowsProbesAndGrab(panel->Handle(), onPanel, pane, Shot);
  };
  TDialogScript::Start(true);
  TDialogScript::Push(answer);
  d.Execute();
  TDialogScript::Stop();
  std::remove(file.c_str());
  return redInView && faceAround ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shot = argc > 1 ? argv[1] : "opendialog_smoke.png";
  char folder[] = "/tmp/opendialog-smoke-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const int rc = RunWithLibrary([&] { return Run(std::string(folder) + "/", shot); });
  rmdir(folder);
  return rc;
}
