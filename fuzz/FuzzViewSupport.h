// Start-up of the fuzz targets that load streams into an image view: the platform layer on the
// offscreen display and the whole image library with its view unit.
#pragma once

#include <cstdlib>

#include "core/hypxutils_startup.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/Startup.h"
#include "library/pxlibrary.h"

inline int StartViewLibrary() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  RtlStartup();
  FormsStartup();
  RegisterImageLibrary();
  StaticInitialize();
  return 0;
}
