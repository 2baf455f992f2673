// Outside programs, Python modules and system files that tests compare with. CI installs every one
// (scripts/install-deps), so one missing there fails the test instead of thinning it silently;
// elsewhere the caller skips what needs it. ToolExists (TestSupport.h) does the same for a program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/common/TestSupport.h"

// Present, passed through; when not, a failure under CI naming What (and the package that has it).
inline bool OutsideToolPresent(bool Present, const std::string& What) {
  if (!Present && std::getenv("CI")) ADD_FAILURE() << "missing: " << What << " (scripts/install-deps installs it)";
  return Present;
}

// Whether Debian's Python imports Module (for example "PIL.ImageCms" from python3-pil).
inline bool PythonModuleAvailable(const char* Module, const char* Package) {
  if (!ToolExists("/usr/bin/python3")) return false;
  return OutsideToolPresent(RunTool({"/usr/bin/python3", "-c", std::string("import ") + Module}, "/dev/null") == 0,
                            std::string("Python module ") + Module + " (" + Package + ")");
}
