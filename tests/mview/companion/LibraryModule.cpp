// The image library's companion loader built into a shared library of its own, so tests can
// place "the image library" in a folder beside a companion library and load through it.
#include <string>

#include "core/pxmodule.h"
#include "mview/dovevodi.h"

#define PX_EXPORT extern "C" __attribute__((visibility("default")))

PX_EXPORT void pxmodule_load_vision() { LoadVisionLibrary(); }
PX_EXPORT void pxmodule_unload_vision() { UnloadVisionLibrary(); }
PX_EXPORT bool pxmodule_vision_loaded() { return GetVisionLibrary() != nullptr; }
PX_EXPORT const char* pxmodule_folder() {
  static std::string folder;
  folder = LibraryModuleFolder();
  return folder.c_str();
}
