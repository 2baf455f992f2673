// What the view screenshot programs share: the library's start and stop (RunWithLibrary) and a
// form filled by a view.
#pragma once

#include <memory>
#include <string>

#include "platform/forms/Forms.h"
#include "tests/smoke/LibrarySmoke.h"
#include "view/pixoran.h"

// A new form titled Caption at (50, 50) whose client area is a borderless Width x Height view of
// class T.
template <class T = TPixoran>
inline T* NewViewForm(std::unique_ptr<TForm>& Form, const std::string& Caption, int32_t Width, int32_t Height) {
  Form = std::make_unique<TForm>(nullptr);
  Form->SetCaption(Caption);
  Form->SetBounds(50, 50, Width + 60, Height + 80);
  Form->SetClientWidth(Width);
  Form->SetClientHeight(Height);
  auto* view = new T(Form.get());  // owned by the form
  view->SetBorderStyle(bsNone);
  view->SetParent(Form.get());
  view->SetBounds(0, 0, Width, Height);
  return view;
}

// NewViewForm holding a white Width x Height picture without scroll bars, shown and painted.
inline TPixoran* NewWhitePictureViewForm(std::unique_ptr<TForm>& Form, const std::string& Caption, int32_t Width,
                                         int32_t Height) {
  TPixoran* view = NewViewForm(Form, Caption, Width, Height);
  view->SetBackground(clBtnFace);
  view->SetScrollBars(ssNone);
  TPXBitmap* picture = view->GetPXBitmap();
  picture->Allocate(Width, Height, px24RGB);
  picture->Fill(static_cast<double>(clWhite));
  Form->Show();
  view->Update();
  return view;
}

// The name of a second screenshot beside Shot: <Shot without .png><Suffix>.png.
inline std::string SiblingShot(const std::string& Shot, const std::string& Suffix) {
  return Shot.substr(0, Shot.size() - (Shot.ends_with(".png") ? 4 : 0)) + Suffix + ".png";
}
