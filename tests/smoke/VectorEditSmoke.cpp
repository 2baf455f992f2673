// Shows a vector view on a real display with a selected box and a memo open in its in-place
// editor: the box's grips (light yellow, blended over the white picture) and the editor's caret
// must reach the screen. Grabs the window.
// Usage: vector_edit_smoke <screenshot.png>. Exit code 0 when the display shows a grip, the
// picture inside the box, the memo's clear box over the picture and the caret.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/pxxBitmaps.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"
#include "tests/smoke/SmokeSupport.h"
#include "tests/smoke/ViewSmokeSupport.h"
#include "vector/pxtextc.h"
#include "vector/pxvect.h"

namespace {

bool Near(TColorRef A, TColorRef B) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((A >> shift) & 255) - int((B >> shift) & 255)) > 2) return false;
  return true;
}

int Run(const std::string& shot) {
  std::unique_ptr<TForm> form;
  TPixoranVect* view = NewViewForm<TPixoranVect>(form, "Vector editing", 300, 150);
  view->SetScrollBars(ssNone);
  view->SetObjAntialias(false);
  TPXBitmap* picture = view->GetPXBitmap();
  picture->Allocate(240, 120, px24RGB);
  picture->Fill(static_cast<double>(clWhite));

  TPXVObject* t = view->GetObject(PXV_TEMPLATE);
  t->Kind = pxvkBox;
  t->X1 = 20, t->Y1 = 20, t->X2 = 70, t->Y2 = 60;
  t->PenColor = clRed;
  t->BrushStyle = 1;
  const int32_t box = view->AddNewObject(false);
  t->Kind = pxvkMemo;
  t->X1 = 110, t->Y1 = 20, t->X2 = 200, t->Y2 = 70;
  t->PenColor = clBlack;
  t->Text = u"Memo";
  const int32_t memo = view->AddNewObject(true);
  form->Show();
  view->AddSelObject(box, false);
  view->SetEditingObject(memo);
  view->BeginTextEdit();
  view->Update();
  TPXTextControl* editor = view->MemoEditor();
  // The caret goes behind the text, over the clear box.
  SimulateKey(true, VK_END, "", {ssCtrl});
  SimulateKey(false, VK_END, "", {ssCtrl});

  // Client pixels of the view: a grip's inside off the box outline (white under 180 of 255 of
  // (255, 255, 186)), the picture inside the box, and the memo's clear box beside its text.
  const int32_t gx = view->BitmapToClientX(20, false) - 2, gy = view->BitmapToClientY(20, false) - 2;
  const int32_t ix = view->BitmapToClientX(45, false), iy = view->BitmapToClientY(40, false);
  const int32_t mx = view->BitmapToClientX(190, false), my = view->BitmapToClientY(65, false);
  const TColorRef grip = RGB(255, 255, (186 * 180 + 255 * 75 + 127) / 255);
  auto caretDark = [&] {
    const TColorRef c = ScreenPixel(editor->Handle(), editor->CaretX(), editor->CaretY() + editor->CaretHeight() / 2);
    return (c & 255) + ((c >> 8) & 255) + ((c >> 16) & 255) < 150;
  };
  const bool shown = WaitFor([&] {
    return Near(ScreenPixel(view->Handle(), gx, gy), grip) && ScreenPixel(view->Handle(), ix, iy) == RGB(255, 255, 255) &&
           ScreenPixel(view->Handle(), mx, my) == RGB(255, 255, 255) && caretDark();
  });
  std::printf("grip (%d, %d): %06X\n", gx, gy, static_cast<unsigned>(ScreenPixel(view->Handle(), gx, gy)));
  std::printf("box inside (%d, %d): %06X\n", ix, iy, static_cast<unsigned>(ScreenPixel(view->Handle(), ix, iy)));
  std::printf("memo box (%d, %d): %06X\n", mx, my, static_cast<unsigned>(ScreenPixel(view->Handle(), mx, my)));
  std::printf("caret (%d, %d) in the editor: %s\n", editor->CaretX(), editor->CaretY(), caretDark() ? "dark" : "not seen");
  const bool saved = GrabScreenToFile(form->Handle(), shot);
  view->ResetMouseAction();
  return shown && saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shot = argc > 1 ? argv[1] : "vector_edit_smoke.png";
  return RunWithLibrary([&] { return Run(shot); });
}
