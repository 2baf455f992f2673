// The main window under test: made by the program's own start-up in a temporary program folder
// (its Options.ini and Languages/), shown offscreen, with scripted dialogs.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/UnitQuillane.h"
#include "app/UnitQuillane_reflect.h"
#include "platform/forms/Dialogs.h"
#include "tests/app/ReflectSteps.h"
#include "tests/common/TestSupport.h"
#include "tests/forms/TestHost.h"
#include "view/pixoran.h"

class QuillaneTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    TDialogScript::Start();
    AppDirOverride = dir_.Path();
  }
  void TearDown() override {
    Close();
    AppDirOverride.clear();
    TDialogScript::Stop();
    FormsTest::TearDown();
  }

  // Options.ini of the program folder (before Open).
  void WriteOptions(const std::string& Text) { std::ofstream(dir_.File("Options.ini")) << Text; }
  // Options.ini with its line ends as "\n".
  std::string ReadOptions() {
    std::ifstream in(dir_.File("Options.ini"));
    std::string text(std::istreambuf_iterator<char>(in), {});
    std::erase(text, '\r');
    return text;
  }
  // The shipped language files in the program folder.
  void CopyLanguages() {
    std::filesystem::create_directories(dir_.File("Languages"));
    for (const auto& e : std::filesystem::directory_iterator(PX_LANGUAGES_DIR))
      std::filesystem::copy_file(e.path(), dir_.File("Languages/" + e.path().filename().string()),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  void WriteLanguage(const std::string& Name, const std::string& Text) {
    std::filesystem::create_directories(dir_.File("Languages"));
    std::ofstream(dir_.File("Languages/" + Name)) << Text;
  }

  // Creates and shows the window (its description read, FormCreate run).
  TFrmQuillane* Open() {
    form_ = TCustomForm::Create<TFrmQuillane>(nullptr);
    form_->Show();
    Pump();
    return form_;
  }
  // Destroys the window (FormDestroy writes Options.ini).
  void Close() {
    if (!form_) return;
    form_->Free();
    form_ = nullptr;
    Pump();
  }

  // Opens File through the Open button with the scripted dialog (and an answer for the error box
  // when one is expected).
  void OpenFile(const std::string& File, bool ExpectBox = false) {
    TDialogScript::Push(TDialogAnswer::ChooseFiles({File}));
    if (ExpectBox) TDialogScript::Push(TDialogAnswer::Accepted());
    form_->M_OpenClick(form_->BtnOpen);
    Pump();
  }
  // Saves to File through Save As with the scripted dialog.
  void SaveFile(const std::string& File, bool ExpectBox = false) {
    TDialogScript::Push(TDialogAnswer::ChooseFiles({File}));
    if (ExpectBox) TDialogScript::Push(TDialogAnswer::Accepted());
    form_->M_SaveAsClick(form_->BtnSaveAs);
    Pump();
  }
  // A language chosen from the keyboard as a person does, wherever the focus is: Alt and the
  // Languages menu's mnemonic (which the language in force sets), Down Downs times from the first
  // item, where the menu opens, and Enter.
  void ChooseLanguageByKeys(int32_t Downs) {
    const std::string caption = form_->M_Language->Caption();
    const size_t amp = caption.find('&');
    ASSERT_NE(amp, std::string::npos) << caption;
    const char m = static_cast<char>(std::tolower(static_cast<unsigned char>(caption[amp + 1])));
    Press(static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(m))), std::string(1, m), TShiftState{ssAlt});
    Pump();
    for (int32_t i = 0; i < Downs; ++i) Press(VK_DOWN);
    Press(VK_RETURN, "\r");
    Pump();
  }
  // The message boxes shown since the script started, as "caption: text".
  static std::vector<std::string> Boxes() {
    std::vector<std::string> boxes;
    for (const TDialogShown& s : TDialogScript::Shown())
      if (s.Kind == "MessageBox") boxes.push_back(s.Title + ": " + s.Text);
    return boxes;
  }

  // The view's layer as text (of View when given; see ReflectSteps.h).
  std::string LayerText(int32_t Index, TPixoran* View = nullptr) {
    return ::LayerText(View ? *View : *form_->PixoranDis, Index);
  }
  std::string LayersText(TPixoran* View) { return ::LayersText(*View); }
  // The layers the nine steps give one by one for the window's options now, in a view of their
  // own: the reference, which keeps nothing between runs.
  std::string ReflectionStepByStep(TFrmQuillane* F) {
    TReflectionParams p = F->ReadReflectionParams();
    p.R = 1;
    return ReflectionStepsText(*F->ImageSrc(), p, F->PixoranDis->Background());
  }

  // What a save must leave as it was: every layer's place, pixels, alpha, format and
  // transparency, the current layer, the zoom and the loaded flag.
  std::string WindowState() {
    TPixoran* v = form_->PixoranDis;
    std::string s = std::to_string(v->LayersCount()) + " current " + std::to_string(v->LayersCurrent()) + " zoom " +
                    std::to_string(v->Zoom()) + (form_->ImageLoaded() ? " loaded\n" : "\n");
    for (int32_t i = 0; i < v->LayersCount(); ++i)
      s += "format " + std::to_string(static_cast<int>(v->Layers(i)->GetBitmap()->PixelFormat())) + " transparency " +
           std::to_string(v->Layers(i)->Transparency()) + (v->Layers(i)->Visible() ? " visible\n" : "\n") +
           LayerText(i);
    return s;
  }

  // Runs a Python program with Pillow and numpy; its standard output.
  std::string Python(const std::string& Program) {
    const std::string script = dir_.File("script.py"), out = dir_.File("script.out");
    // A missing numpy or Pillow is named in the output.
    std::ofstream(script) << "import sys\nimport traceback\ntry:\n  import numpy as np\n  from PIL import Image\n"
                             "except ImportError:\n  traceback.print_exc(file=sys.stdout)\n  raise\n"
                          << Program;
    const int rc = RunTool({"/usr/bin/python3", script}, out);
    std::ifstream in(out);
    std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(rc, 0) << text << Program;
    return text;
  }

  TestTempDir dir_;
  TFrmQuillane* form_ = nullptr;
};
