// Edits a text layer of an image view in place on a real display: a double click on the empty
// layer, "Hello" typed and Enter; the display must then show the letters inside the layer. Then
// the layer properties dialog opens from the view on that layer and is grabbed before OK closes it.
// Usage: view_textedit_smoke <screenshot.png> <dialog screenshot.png>. Exit code 0 when the
// display shows the new text and the dialog.
#include <cstdio>
#include <memory>
#include <string>

#include "core/pxxBitmaps.h"
#include "layers/pxxLayers_text.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/StdCtrls.h"
#include "tests/smoke/SmokeSupport.h"
#include "tests/smoke/ViewSmokeSupport.h"
#include "view/pixoran.h"
#include "view/pxxLayerProps.h"

namespace {

// Dark pixels the display shows inside R of Wnd's client area, on every fifth row and third
// column (reading the display is slow).
int DarkOnScreen(HWND Wnd, const TRect& R) {
  int n = 0;
  for (int32_t y = R.Top; y < R.Bottom; y += 5)
    for (int32_t x = R.Left; x < R.Right; x += 3) {
      const TColorRef p = ScreenPixel(Wnd, x, y);
      n += GetRValue(p) + GetGValue(p) + GetBValue(p) < 300;
    }
  return n;
}

int Run(const std::string& shot, const std::string& dialogShot) {
  std::unique_ptr<TForm> form;
  TPixoran* view = NewViewForm(form, "Text editing", 240, 140);
  view->SetScrollBars(ssNone);
  view->SetTabStop(true);
  TPXBitmap* picture = view->GetPXBitmap();
  picture->Allocate(240, 140, px24RGB);
  picture->Fill(static_cast<double>(clWhite));
  form->Show();
  view->Update();
  const int32_t index = view->LayersAdd(pxlkText, 20, 30, 200, 70);
  auto* text = dynamic_cast<TPXTextLayer*>(view->Layers(index));
  if (!text) return 1;
  text->SetAutoSize(false);
  text->Font()->SetSize(28);
  text->Font()->SetColor(clBlack);
  text->SetText("");
  view->DeselectAllLayers();
  view->Invalidate();
  const TRect box(20, 30, 220, 100);
  WaitFor([&] { return ScreenPixel(view->Handle(), 120, 65) == RGB(255, 255, 255); });
  const int before = DarkOnScreen(view->Handle(), box);

  // Double click on the layer, type, Enter: the keys go to the editor that the click opened.
  const TPoint at = view->ClientToScreen(TPoint(120, 65));
  SimulateMouse(TSimMouseAction::Press, mbLeft, at);
  SimulateMouse(TSimMouseAction::Release, mbLeft, at);
  SimulateMouse(TSimMouseAction::DoubleClick, mbLeft, at);
  SimulateMouse(TSimMouseAction::Release, mbLeft, at);
  const bool editing = WaitFor([&] { return view->EditingTextLayer == index; });
  for (char c : std::string("Hello")) {
    const uint16_t vk = static_cast<uint16_t>(c >= 'a' ? c - 32 : c);
    SimulateKey(true, vk, std::string(1, c));
    SimulateKey(false, vk);
  }
  SimulateKey(true, VK_RETURN);
  SimulateKey(false, VK_RETURN);
  int after = 0;
  const bool shown = WaitFor([&] {
    if (view->EditingTextLayer != -1 || text->Text() != "Hello") return false;
    after = DarkOnScreen(view->Handle(), box);
    return after > before + 15;
  });
  std::printf("editing %d, text \"%s\", dark pixels %d -> %d\n", editing, text->Text().c_str(), before, after);
  const bool saved = GrabScreenToFile(form->Handle(), shot);

  // The properties dialog from the view, grabbed once the display shows its name edit.
  RegisterLayerPropertiesClasses();
  bool dialogShown = false, dialogSaved = false;
  view->SetOnShowDialog([&](TObject*, TPXDialogKind, TObject* Dialog) {
    auto* d = dynamic_cast<TPXLayerProperties*>(Dialog);
    if (!d) return;
    d->SetOnShow([&, d](TObject*) {
      Application()->QueueCall([&, d] {
        dialogShown = WaitFor([&] { return ScreenPixel(d->edtName->Handle(), 20, 10) == RGB(255, 255, 255); });
        std::printf("dialog title \"%s\"\n", d->lblSelectedLayer->Caption().c_str());
        dialogSaved = GrabScreenToFile(d->Handle(), dialogShot);
        d->btnOK->Click();
      });
    });
  });
  const bool accepted = view->ShowLayerPropertiesDialog(index);
  return editing && shown && saved && dialogShown && dialogSaved && accepted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shot = argc > 1 ? argv[1] : "view_textedit_smoke.png";
  // The dialog's shot goes beside the first: <name>_props.png.
  const std::string dialog = argc > 2 ? argv[2] : SiblingShot(shot, "_props");
  return RunWithLibrary([&] { return Run(shot, dialog); });
}
