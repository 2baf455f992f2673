// The image library's units, registered as the program's start-up registers them;
// StaticInitialize then runs their start-up steps. Registering again changes nothing.
#pragma once

#include "library/pxlibrary.h"
#include "mview/dovevodi.h"

inline void RegisterLibraryUnits() {
  RegisterVisionLibrary();
  RegisterImageLibrary();
}
