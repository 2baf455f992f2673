// What the screenshot programs of the image library share: the run between its start-up and
// shut-down.
#pragma once

#include <functional>
#include <memory>
#include <string>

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

// A new form titled Caption at (50, 50) whose client area is a borderless Width x Height view.
inline TPixoran* NewViewForm(std::unique_ptr<TForm>& Form, const std::string& Caption, int32_t Width, int32_t Height) {
  Form = std::make_unique<TForm>(nullptr);
  Form->SetCaption(Caption);
  Form->SetBounds(50, 50, Width + 60, Height + 80);
  Form->SetClientWidth(Width);
  Form->SetClientHeight(Height);
  auto* view = new TPixoran(Form.get());  // owned by the form
  view->SetBorderStyle(bsNone);
  view->SetParent(Form.get());
  view->SetBounds(0, 0, Width, Height);
  return view;
}

// The name of a second screenshot beside Shot: <Shot without .png><Suffix>.png.
inline std::string SiblingShot(const std::string& Shot, const std::string& Suffix) {
  return Shot.substr(0, Shot.size() - (Shot.ends_with(".png") ? 4 : 0)) + Suffix + ".png";
}
