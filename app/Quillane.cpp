// The program's main block: the start-up, the main window, the message loop, the tear-down.
#include "app/Quillane.h"

#include <cstdio>

#include "app/UnitQuillane.h"
#include "platform/forms/FormLoader.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/Startup.h"

int QuillaneMain(const std::function<void()>& Started) {
  RtlStartup();
  // The main window's stored description is read while the window layer starts.
  PrepareFormResource(TFrmQuillane::StaticClass());
  // The window layer first: the interface face is then realised on a thread of its own while the
  // libraries start and the main window is built.
  FormsStartup();
  WarmInterfaceFonts();
  QuillaneStartup();
  int code = 0;
  try {
    // The end of the session closes the program as File > Exit does: the settings are written
    // and the cache files removed.
    EndOnTerminationSignals(true);
    Application()->Initialize();
    Application()->CreateForm(FrmQuillane);
    if (Started) Started();
    Application()->Run();
    // The window goes before the libraries stop (its views need them).
    if (FrmQuillane) FrmQuillane->Free();
  } catch (const std::exception& e) {
    // A window that cannot be built (a broken stored description) ends the program.
    std::fprintf(stderr, "quillane: %s\n", e.what());
    code = 1;
  }
  FrmQuillane = nullptr;
  EndOnTerminationSignals(false);
  QuillaneShutdown();
  RtlShutdown();
  return code;
}

#ifndef QUILLANE_NO_MAIN
int main() { return QuillaneMain(); }
#endif
