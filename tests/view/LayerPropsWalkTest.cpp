// A random walk of a person's work in the layer properties dialog, through the toolkit's mouse
// and key events, on each kind of layer: presses and drags anywhere on its controls (the pages'
// tabs, edits, up-down buttons, boxes, check boxes, track bars, colour and font buttons, the
// property list and its button, OK and Cancel), keys on whatever has the focus, the wheel and
// the dialog's size. After every step each window of the dialog and the view behind it shows
// what a repaint of it in whole shows, only the dialog's layer has changed, and a Cancel has put
// back every property the layer had when the dialog showed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/pxsettings.h"
#include "layers/pxxLayers.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_props.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ComCtrls_range.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/StdCtrls_memo.h"
#include "tests/view/ViewTestSupport.h"
#include "view/pxxColorButton.h"
#include "view/pxxLayerProps.h"

namespace {

class LayerPropsWalk : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    RegisterLayerPropertiesClasses();
    GlobalSettingsInstance()->FLayerPropsAdvancedTab = 1;
    TPXLayerProperties::LastPageIndex() = 0;
  }
  void TearDown() override {
    CloseDialog();
    GlobalSettingsInstance()->FLayerPropsAdvancedTab = 0;
    TDialogScript::Stop();
    ViewTest::TearDown();
  }
  void CloseDialog() {
    if (!dialog_) return;
    dialog_->Close();
    dialog_.reset();
    EnableWindow(form_->Handle(), TRUE);
    Pump();
  }
  // A fresh view with a layer of each kind over the background.
  void NewLayers() {
    CloseDialog();
    if (view_) delete view_;
    view_ = NewView(360, 260);
    SetPicture(view_, 200, 150, clWhite);
    view_->LayersAdd(pxlkImage, 10, 10, 40, 30);
    view_->LayersAdd(pxlkShape, 30, 20, 80, 50);
    // The line as drawn with the mouse, fitted to its ends.
    dynamic_cast<TPXLineLayer*>(view_->Layers(view_->LayersAdd(pxlkLine, 20, 60, 120, 40)))
        ->SetEndPoints(false, true, 20, 60, 140, 100);
    view_->LayersAdd(pxlkPolyline, 60, 30, 90, 60);
    view_->LayersAdd(pxlkText, 15, 90, 150, 40);
    view_->LayersAdd(pxlkAngle, 90, 40, 80, 80);
    Pump();
  }
  // Every layer's properties, one text each.
  std::vector<std::string> AllProps() const {
    std::vector<std::string> all;
    for (int32_t i = 0; i < view_->LayersCount(); ++i) {
      TStringList s;
      LayerPropertiesToStrings(view_->Layers(i), &s);
      all.push_back(s.Text());
    }
    return all;
  }
  // The layers are as Expected says: exactly, but for a line whose length or turn changed, which
  // may come back a pixel longer or shorter (its length is kept rounded and fitted again).
  void ExpectLayers(const std::vector<std::string>& Expected, const std::string& What) const {
    const std::vector<std::string> now = AllProps();
    ASSERT_EQ(now.size(), Expected.size()) << What;
    for (size_t i = 0; i < now.size(); ++i) {
      if (now[i] == Expected[i]) continue;
      TStringList a, b;
      a.SetText(now[i]);
      b.SetText(Expected[i]);
      const bool line = Expected[i].find("PXLP_LineLength=") != std::string::npos;
      bool same = line && a.Count() == b.Count();
      for (int32_t k = 0; same && k < a.Count(); ++k) {
        if (a.Names(k) != b.Names(k)) same = false;
        else if (a.Strings(k) != b.Strings(k)) {
          const std::string key = a.Names(k);
          const bool geometry = key == "PXLP_Width" || key == "PXLP_Height" || key == "PXLP_PosX" ||
                                key == "PXLP_PosY" || key == "PXLP_LineLength";
          same = geometry && std::abs(StrToIntDef(a.ValueFromIndex(k), 0) - StrToIntDef(b.ValueFromIndex(k), 0)) <= 1;
        }
      }
      EXPECT_TRUE(same) << What << ": layer " << i << " is\n" << now[i] << "against\n" << Expected[i];
    }
  }
  void Open(int32_t Index) {
    CloseDialog();
    opened_ = AllProps();
    index_ = Index;
    dialog_.reset(TCustomForm::Create<TPXLayerProperties>(nullptr));
    dialog_->SetView(view_);
    dialog_->SetLayerIndex(Index);
    // The window behind waits, as for a modal dialog.
    EnableWindow(form_->Handle(), FALSE);
    dialog_->Show();
    Pump();
  }

  // Whether a box's list is down: a press anywhere then only closes the list.
  bool ListDown() {
    for (TControl* c : Pressable(dialog_.get(), [](TControl*) { return false; }))
      if (auto* box = dynamic_cast<TComboBox*>(c); box && box->DroppedDown()) return true;
    return false;
  }

  TPixoranView* view_ = nullptr;
  std::unique_ptr<TPXLayerProperties> dialog_;
  int32_t index_ = 0;
  std::vector<std::string> opened_;  // every layer's properties when the dialog showed
};

TEST_F(LayerPropsWalk, ARandomWalkOfMouseAndKeysShowsWholeRepaintsAndCancelPutsBackTheLayer) {
  int32_t walk = 0;
  const auto begin = [&] {
    NewLayers();
    Open(walk++ % view_->LayersCount());
  };
  const auto step = [&](const TPick& pick, std::string& what) {
    TPXLayerProperties* d = dialog_.get();
    const auto pickOf = [&](const std::vector<TControl*>& Controls) {
      return Controls[static_cast<size_t>(pick(0, static_cast<int32_t>(Controls.size()) - 1))];
    };
    const auto fontButton = [&](TControl* c) { return c == d->btnSetFont || c == d->btnSetAngleFont; };
    // Whatever dialog the step opens gets an answer: a font for the font buttons, else a colour,
    // or Cancel.
    const auto answer = [&](TControl* Target) {
      TDialogScript::Start();
      if (pick(0, 3) == 0) TDialogScript::Push(TDialogAnswer::Cancelled());
      else if (fontButton(Target))
        TDialogScript::Push(TDialogAnswer::ChooseFont(pick(0, 1) ? "Courier New" : "DejaVu Sans", pick(6, 40)));
      else TDialogScript::Push(TDialogAnswer::ChooseColor(static_cast<TColor>(pick(0, 0xFFFFFF))));
    };
    const int32_t action = pick(0, 19);
    if (action < 10) {
      // Mostly on a control that takes input (the labels, sheets and group boxes are many).
      std::vector<TControl*> controls = Pressable(d, [](TControl*) { return false; });
      if (pick(0, 3) != 0)
        std::erase_if(controls, [](TControl* c) {
          auto* w = dynamic_cast<TWinControl*>(c);
          return !(w && w->TabStop()) && !dynamic_cast<TPXColorButton*>(c) && !dynamic_cast<TUpDown*>(c);
        });
      TControl* c = pickOf(controls);
      answer(c);
      const bool colourButton = dynamic_cast<TPXColorButton*>(c) && c->Enabled() && !ListDown();
      if (!WalkPress(pick, c, {}, what)) return;
      Pump();
      if (colourButton) {
        EXPECT_EQ(TDialogScript::Pending(), 0u) << what << ": the colour button opened no dialog";
      }
    } else if (action < 15) {
      // Enter and Escape too: OK and Cancel.
      std::vector<TWalkKey> keys = kDialogWalkKeys;
      keys.insert(keys.end(), {{VK_RETURN, "\r", {}}, {VK_OEM_PLUS, "=", {}}, {VK_ESCAPE, "", {}}});
      // An arrow or Tab may move the focus onto a colour button first, whose key release opens
      // its dialog: the answer is Cancel, which fits any dialog.
      TDialogScript::Start();
      TDialogScript::Push(TDialogAnswer::Cancelled());
      WalkKey(pick, keys, what);
    } else if (action == 15) {
      WalkWheel(pick, Pressable(d, [](TControl*) { return false; }), what);
    } else if (action == 16) {
      const int32_t w = pick(250, 700), h = pick(250, 600);
      what = "dialog size " + std::to_string(w) + "x" + std::to_string(h);
      d->SetBounds(d->Left(), d->Top(), w, h);
      Pump();
    } else if (action == 17) {
      // The close box: a modal form's Close ends it with Cancel.
      what = "the close box";
      d->SetModalResult(mrCancel);
    } else {
      // A number, a word or a property line typed over the text of an edit or memo of the page.
      std::vector<TControl*> edits;
      for (TControl* c : Pressable(d, [](TControl*) { return false; }))
        if ((dynamic_cast<TEdit*>(c) || dynamic_cast<TMemo*>(c)) && c->Enabled()) edits.push_back(c);
      if (edits.empty()) {
        what = "no edit shows";
        return;
      }
      auto* e = static_cast<TWinControl*>(pickOf(edits));
      const std::string typed = pick(0, 4)   ? std::to_string(pick(-50, 1200))
                                : pick(0, 1) ? std::string("ab")
                                             : std::string("PXLP_PosX=7");
      what = "type " + typed + " into " + e->Name();
      Click(e, 2, 2);
      Press('A', "", {ssCtrl});
      for (char ch : typed) {
        const uint16_t vk = ch == '-' || ch == '_' ? uint16_t{VK_OEM_MINUS}
                            : ch == '='           ? uint16_t{VK_OEM_PLUS}
                                                  : static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(ch)));
        const bool shift = std::isupper(static_cast<unsigned char>(ch)) || ch == '_';
        Press(vk, std::string(1, ch), shift ? TShiftState{ssShift} : TShiftState{});
      }
      Pump();
    }
    // OK, Cancel and the close box end the dialog: OK keeps the layers as they are, the others
    // put back what they were when it showed.
    if (d->ModalResult() != mrNone) {
      const bool cancelled = d->ModalResult() == mrCancel;
      what += cancelled ? " (cancelled)" : " (OK)";
      const std::vector<std::string> before = AllProps();
      CloseDialog();
      ExpectLayers(cancelled ? opened_ : before, what);
      Open(pick(0, view_->LayersCount() - 1));
    }
  };
  const auto after = [&] {
    TPXLayerProperties* d = dialog_.get();
    EXPECT_TRUE(Reports().empty()) << (Reports().empty() ? "" : Reports().front());
    ExpectWindowsShowWholeRepaints(d, "after the step");
    if (::testing::Test::HasFatalFailure()) return false;
    ViewTest::ExpectShowsWholeRepaint(view_, "the view after the step");
    if (::testing::Test::HasFatalFailure()) return false;
    if (TWinControl* a = d->ActiveControl()) {
      EXPECT_TRUE(Shown(a)) << a->Name() << " has the focus";
    }
    TWinControl* focus = FindControl(GetFocus());
    EXPECT_TRUE(!focus || GetParentForm(focus) == d) << (focus ? focus->Name() : "") << " has the keys";
    // Only the dialog's layer changes.
    const std::vector<std::string> now = AllProps();
    EXPECT_EQ(now.size(), opened_.size());
    for (size_t i = 0; i < std::min(now.size(), opened_.size()); ++i) {
      if (static_cast<int32_t>(i) != index_) {
        EXPECT_EQ(now[i], opened_[i]) << "layer " << i << " changed";
      }
    }
    return !::testing::Test::HasFailure();
  };
  WalkSeeds({1u, 2u, 3u, 4u, 5u, 6u, 7u}, 30, begin, step, after);
}

}  // namespace
