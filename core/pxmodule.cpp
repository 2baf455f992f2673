#include "core/pxmodule.h"

#include <dlfcn.h>

namespace {

std::string FindLibraryModuleFolder() {
  Dl_info info{};
  static int anchor = 0;
  if (dladdr(&anchor, &info) == 0 || !info.dli_fname || !info.dli_fbase) return {};
  void* self = dlopen(nullptr, RTLD_NOW);
  void* own = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  const bool program = own == nullptr || own == self;
  if (own) dlclose(own);
  if (self) dlclose(self);
  if (program) return {};
  const std::string name = info.dli_fname;
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

std::string LibraryModuleFolder() {
  // A module's folder does not change while it is loaded; finding it takes several dynamic-linker
  // calls, and the companion library loader asks on every attempt.
  static const std::string folder = FindLibraryModuleFolder();
  return folder;
}
