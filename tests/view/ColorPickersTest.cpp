// The colour pickers: the colour dialog and the palette dialog (scripted, offscreen).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/pxsettings.h"
#include "core/pxwords.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/StdCtrls.h"
#include "view/hypxutils_colordlg.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The colour dialog

class ColorPickers : public ::testing::Test {
 protected:
  // ExecuteColorDialog keeps its custom colours in the global settings, which outlive a test. They
  // are emptied before and after, so no test sees the colours another one saved.
  void SetUp() override {
    TDialogScript::Start();
    GlobalSettingsInstance()->FCustomColors.clear();
  }
  void TearDown() override {
    TDialogScript::Stop();
    GlobalSettingsInstance()->FCustomColors.clear();
  }
};

TEST_F(ColorPickers, ExecuteColorDialogCancelledKeepsTheColourAndSavesCustomColours) {
  TColor color = clRed;
  TDialogScript::Push(TDialogAnswer::Cancelled());
  EXPECT_FALSE(ExecuteColorDialog(color, 0, 0));
  EXPECT_EQ(color, clRed);
  // The settings were empty at the start, so these entries can only come from the dialog's own
  // defaults: they are written back even when the user cancels.
  const std::string saved = GlobalSettingsInstance()->FCustomColors;
  EXPECT_NE(saved.find("ColorA=D670DA"), std::string::npos) << saved;
  EXPECT_NE(saved.find("ColorP=1E69D2"), std::string::npos) << saved;
}

TEST_F(ColorPickers, ExecuteColorDialogConfirmedTakesColourAndPosition) {
  TColor color = clRed;
  TRect bounds;
  TDialogAnswer answer = TDialogAnswer::ChooseColor(clBlue, {clLime});
  answer.WhileOpen = [&](TCommonDialog* d) { bounds = d->WindowBounds(); };
  TDialogScript::Push(answer);
  EXPECT_TRUE(ExecuteColorDialog(color, 40, 70));
  EXPECT_EQ(color, clBlue);
  EXPECT_EQ(bounds.Left, 40);
  EXPECT_EQ(bounds.Top, 70);
  // The scripted clLime took the first custom slot, so the default seen there after a cancelled
  // dialog must be gone.
  EXPECT_EQ(GlobalSettingsInstance()->FCustomColors.find("ColorA=D670DA"), std::string::npos);
  // The custom colours saved come back into the next dialog.
  std::string seen;
  // This answer names no colour, so the dialog confirms the one it was opened with and color is
  // still clBlue at the end.
  TDialogAnswer check = TDialogAnswer::Accepted();
  check.WhileOpen = [&](TCommonDialog* d) { seen = static_cast<TColorDialog*>(d)->CustomColors()->Text(); };
  TDialogScript::Push(check);
  EXPECT_TRUE(ExecuteColorDialog(color, 0, 0));
  EXPECT_EQ(seen, GlobalSettingsInstance()->FCustomColors);
  EXPECT_EQ(color, clBlue);
}

// ---------------------------------------------------------------------------------------------
// The palette dialog

struct TFormFree {
  void operator()(TCustomForm* Form) const { Form->Free(); }
};

std::vector<TRGB> TestPalette(int32_t Count) {
  std::vector<TRGB> p(static_cast<size_t>(Count));
  // The first component equals the index, so up to 256 entries all differ and a picked colour
  // identifies its cell. The third wraps at 256: entry 37 holds 37, 218 and 259 - 256 = 3.
  for (int32_t i = 0; i < Count; ++i)
    p[static_cast<size_t>(i)] =
        TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(7 * i)};
  return p;
}

// TColor has red in the lowest byte, while TRGB is filled blue first. Entry 37 of the test
// palette, with red 3, green 218 and blue 37, becomes 0x25DA03.
TColor AsColor(const TRGB& c) { return c.r | (c.g << 8) | (c.b << 16); }

TPixoranPaletteDialog* OpenPaletteDialog() {
  for (int32_t i = 0; i < Screen()->FormCount(); ++i)
    if (auto* d = dynamic_cast<TPixoranPaletteDialog*>(Screen()->Forms(i)); d && d->Visible()) return d;
  ADD_FAILURE() << "no palette dialog is showing";
  return nullptr;
}

// Ends the modal loop whatever happened, so a failing test cannot hang.
void EnsureClosed(TPixoranPaletteDialog* D) {
  // Simulated mouse input has to be handled before the result is looked at. A click that picked a
  // cell has then set a result, which must not be overwritten with mrCancel; only a dialog still
  // at mrNone is cancelled.
  ProcessPending();
  if (D && D->ModalResult() == mrNone) D->SetModalResult(mrCancel);
  else if (!D && Screen()->ActiveForm()) Screen()->ActiveForm()->SetModalResult(mrCancel);
}

TEST_F(ColorPickers, PaletteDialogWithoutPaletteRaises) {
  TColor color = clRed;
  try {
    ExecutePaletteDialog(color, nullptr, 10, 0, 0);
    ADD_FAILURE() << "no exception";
  } catch (const EPXException& e) {
    EXPECT_EQ(e.Message(), "Invalid Palette!");
  }
  EXPECT_EQ(color, clRed);
}

TEST_F(ColorPickers, PaletteDialogLaysOutCellsAndButton) {
  std::unique_ptr<TPixoranPaletteDialog, TFormFree> d(new TPixoranPaletteDialog(nullptr));  // freed by TFormFree
  EXPECT_EQ(d->Caption(), "Palette");
  EXPECT_EQ(d->Width(), 520);
  EXPECT_EQ(d->Height(), 199);
  EXPECT_EQ(d->BorderStyle(), bsDialog);
  EXPECT_EQ(d->Position(), poScreenCenter);
  TButton* cancel = d->CancelButton();
  EXPECT_EQ(cancel->Top(), 136);
  EXPECT_EQ(cancel->Left() + cancel->Width(), d->ClientWidth() - 8);
  EXPECT_TRUE(cancel->Cancel());
  EXPECT_EQ(cancel->ModalResult(), mrCancel);

  const std::vector<TRGB> full = TestPalette(256);
  d->SetPalette(full.data(), 256);
  EXPECT_EQ(d->CellAt(1, 1), 0);
  EXPECT_EQ(d->CellAt(16 * 31 + 1, 1), 31);
  EXPECT_EQ(d->CellAt(1, 16 * 7 + 1), 224);
  // Cells start one pixel in: column 31 covers x 497 to 512 and row 7 covers y 113 to 128, so this
  // is the last pixel of cell 7 * 32 + 31 = 255. One pixel further, at 513 or 129, lies outside
  // the grid.
  EXPECT_EQ(d->CellAt(16 * 31 + 16, 16 * 7 + 16), 255);
  EXPECT_EQ(d->CellAt(1, 16 * 8 + 1), -1) << "8 rows of 32";
  EXPECT_EQ(d->CellAt(16 * 32 + 1, 1), -1) << "right of the last column";
  const std::vector<TRGB> some = TestPalette(40);
  d->SetPalette(some.data(), 40);
  EXPECT_EQ(d->CellAt(16 * 7 + 1, 17), 39);
  // Row 1, column 8 would be cell 40, one past the end of a 40-entry palette, although the place
  // is inside the grid.
  EXPECT_EQ(d->CellAt(16 * 8 + 1, 17), -1);
  d->SetPalette(nullptr, 5);
  EXPECT_THROW(d->Execute(), EPXException);
}

TEST_F(ColorPickers, PaletteDialogPicksTheClickedCell) {
  const std::vector<TRGB> pal = TestPalette(40);
  TColor color = clRed;
  TRect bounds;
  // -2 is neither a cell number nor the -1 for no cell, so a callback that never ran cannot pass
  // for a result.
  int32_t hovered = -2, hoveredOverEmpty = -2;
  TColorRef frame = 0, other = 0, inner = 0;
  std::string caption;
  // Queued before ExecutePaletteDialog, which returns only once its dialog is closed; the call
  // runs inside that modal loop and fills the locals it holds by reference.
  Application()->QueueCall([&] {
    TPixoranPaletteDialog* d = OpenPaletteDialog();
    if (!d) return EnsureClosed(nullptr);
    bounds = d->BoundsRect();
    caption = d->CancelButton()->Caption();
    SimulateMouse(TSimMouseAction::Move, mbLeft, d->ClientToScreen(TPoint(3 * 16 + 5, 5)));
    ProcessPending();
    hovered = d->Hovered();
    // One pixel inside the corner of cells 3 and 4 shows their frames, and the middle of cell 3
    // shows its fill, which hovering must leave alone.
    frame = ClientPixel(d->Handle(), 3 * 16 + 1, 1);
    other = ClientPixel(d->Handle(), 4 * 16 + 1, 1);
    inner = ClientPixel(d->Handle(), 3 * 16 + 8, 8);
    // Row 3, column 20 would be cell 116, beyond the 40 entries.
    SimulateMouse(TSimMouseAction::Move, mbLeft, d->ClientToScreen(TPoint(20 * 16 + 5, 3 * 16 + 5)));
    ProcessPending();
    hoveredOverEmpty = d->Hovered();
    const TPoint at = d->ClientToScreen(TPoint(5 * 16 + 5, 16 + 5));  // cell 37
    SimulateMouse(TSimMouseAction::Move, mbLeft, at);
    SimulateMouse(TSimMouseAction::Press, mbLeft, at);
    SimulateMouse(TSimMouseAction::Release, mbLeft, at);
    EnsureClosed(d);
  });
  EXPECT_TRUE(ExecutePaletteDialog(color, pal.data(), 40, 0, 0));
  EXPECT_EQ(color, AsColor(pal[37]));
  EXPECT_EQ(hovered, 3);
  EXPECT_EQ(hoveredOverEmpty, 3) << "moves over the empty area change nothing";
  EXPECT_EQ(frame, 0u) << "the hovered cell is framed black";
  EXPECT_EQ(other, 0xFFFFFFu);
  EXPECT_EQ(inner, static_cast<TColorRef>(AsColor(pal[3])));
  EXPECT_EQ(caption, GetLanguageWord(4));
  // The dialog was opened at 0, 0, which does not put it in the screen's corner but centres it.
  EXPECT_EQ(bounds.Left, (Screen()->Width() - 520) / 2);
  EXPECT_EQ(bounds.Top, (Screen()->Height() - 199) / 2);
}

TEST_F(ColorPickers, PaletteDialogPositionAndCancel) {
  const std::vector<TRGB> pal = TestPalette(8);
  struct Case {
    int32_t X, Y;
    bool Placed;
  };
  const int32_t sw = Screen()->Width(), sh = Screen()->Height();
  // The dialog is 520 by 199 and is placed only where it fits whole. At sw - 100 it would stick
  // out 420 pixels to the right, at sh - 50 149 pixels below, and -5 starts left of the screen;
  // these three are centred instead.
  for (const Case c : {Case{10, 20, true}, Case{sw - 100, 20, false}, Case{10, sh - 50, false}, Case{-5, 20, false}}) {
    TColor color = clRed;
    TRect bounds;
    Application()->QueueCall([&] {
      TPixoranPaletteDialog* d = OpenPaletteDialog();
      if (d) {
        bounds = d->BoundsRect();
        d->CancelButton()->Click();
      }
      // Does nothing more when the Cancel button has set a result; with no dialog found it cancels
      // the active form, so the loop goes on to the next case.
      EnsureClosed(d);
    });
    EXPECT_FALSE(ExecutePaletteDialog(color, pal.data(), 8, c.X, c.Y));
    EXPECT_EQ(color, clRed) << "cancelled: the colour stays";
    if (c.Placed) {
      EXPECT_EQ(bounds.Left, c.X);
      EXPECT_EQ(bounds.Top, c.Y);
    } else {
      EXPECT_EQ(bounds.Left, (sw - 520) / 2) << c.X << "," << c.Y;
      EXPECT_EQ(bounds.Top, (sh - 199) / 2);
    }
  }
}

}  // namespace
