// What the screenshot programs of the image library share: the run between its start-up and
// shut-down.
#pragma once

#include <functional>

#include "core/hypxutils_startup.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/Startup.h"
#include "view/pixoran.h"

// Starts the run-time, the forms and the image library, runs Run and stops them in reverse order;
// answers what Run answered.
inline int RunWithImageLibrary(const std::function<int()>& Run) {
  RtlStartup();
  FormsStartup();
  RegisterImageLibrary();
  StaticInitialize();
  const int rc = Run();
  StaticFinalize();
  FormsShutdown();
  RtlShutdown();
  return rc;
}
