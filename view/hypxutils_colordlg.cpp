// The two colour pickers: the platform's colour dialog with the library's custom colours, and
// the palette dialog TPixoranPaletteDialog.
#include "view/hypxutils_colordlg.h"

#include <algorithm>
#include <memory>

#include "core/pxsettings.h"
#include "core/pxwords.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/StdCtrls.h"

namespace {

constexpr int32_t kCell = 16;
constexpr int32_t kColumns = 32;
constexpr int32_t kMaxCells = 256;  // what the dialog has room for: 8 rows

// Red goes into the lowest byte: r 0x10, g 0x20, b 0x30 gives 0x302010.
TColor PaletteColor(const TRGB& C) { return C.r | (C.g << 8) | (C.b << 16); }

// Frees a form made for one showing (OnDestroy first, as the form's own Free does).
struct TFormFree {
  void operator()(TCustomForm* Form) const { Form->Free(); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The platform's colour dialog

bool ExecuteColorDialog(TColor& Color, int32_t X, int32_t Y) {
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  TColorDialog dialog(nullptr);
  std::string custom;
  settings->GetCustomColors(custom);
  dialog.CustomColors()->SetText(custom);
  dialog.SetColor(Color);
  // Position 0, 0 means "not given". The move waits for OnShow, when the dialog has a window to
  // move.
  if (X != 0 || Y != 0)
    dialog.SetOnShow([&dialog, X, Y](TObject*) { dialog.MoveWindowTo(X, Y); });
  const bool ok = dialog.Execute();
  if (ok) Color = dialog.Color();
  // Custom colours are kept even after a cancel, while Color changes only on OK.
  settings->FCustomColors = dialog.CustomColors()->Text();
  return ok;
}

// ---------------------------------------------------------------------------------------------
// The palette dialog

PX_CLASS_INFO(TPixoranPaletteDialog, TForm)

TPixoranPaletteDialog::TPixoranPaletteDialog(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Palette");
  SetBorderStyle(bsDialog);
  SetBorderIcons(TBorderIcons{biSystemMenu});
  SetBounds(Left(), Top(), 520, 199);
  SetPosition(poScreenCenter);
  FCancelButton = new TButton(this);  // owned by the form
  FCancelButton->SetParent(this);
  FCancelButton->SetCaption("Cancel");
  FCancelButton->SetModalResult(mrCancel);
  FCancelButton->SetCancel(true);
  // Eight rows of 16 pixels end at 128, so the button at 136 clears a full palette.
  FCancelButton->SetBounds(ClientWidth() - FCancelButton->Width() - 8, 136, FCancelButton->Width(),
                           FCancelButton->Height());
}

TPixoranPaletteDialog::~TPixoranPaletteDialog() = default;

// Keeps the pointer without copying the colours, so the palette must outlive the showing. A count
// of 300 is cut to 256, and a null palette gives 0.
void TPixoranPaletteDialog::SetPalette(const TRGB* Palette, int32_t Count) {
  FPalette = Palette;
  FCount = Palette ? std::clamp(Count, 0, kMaxCells) : 0;
  FHovered = -1;
  if (HandleAllocated()) Invalidate();
}

// Only a click on a colour sets mrOk, so true means that Chosen holds a new colour.
bool TPixoranPaletteDialog::Execute() {
  if (!FPalette) throw EPXException("Invalid Palette!");
  return ShowModal() == mrOk;
}

// Matches the squares drawn by Paint, which start one pixel in: point 17, 17 is column 1, row 1,
// cell 33.
int32_t TPixoranPaletteDialog::CellAt(int32_t X, int32_t Y) const {
  if (X < 1 || Y < 1) return -1;
  const int32_t col = (X - 1) / kCell, row = (Y - 1) / kCell;
  // Without this test a point right of the last column would count as a cell of the next row.
  if (col >= kColumns) return -1;
  const int32_t i = col + kColumns * row;
  return i < FCount ? i : -1;
}

void TPixoranPaletteDialog::Paint() {
  TCanvas* c = Canvas();
  for (int32_t i = 0; i < FCount; ++i) {
    const TColor color = PaletteColor(FPalette[i]);
    const int32_t x = kCell * (i % kColumns), y = kCell * (i / kColumns);
    // The hovered cell's black frame takes precedence over the grey one of the chosen colour.
    TColor frame = clWhite;
    if (i == FHovered) frame = clBlack;
    else if (color == FChosen) frame = 0x555555;
    c->Pen()->SetColor(frame);
    c->Pen()->SetStyle(psSolid);
    c->Brush()->SetColor(color);
    c->Brush()->SetStyle(bsSolid);
    c->Rectangle(x + 1, y + 1, x + kCell, y + kCell);
  }
  TForm::Paint();
}

void TPixoranPaletteDialog::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  const int32_t cell = CellAt(X, Y);
  // Moving off the cells keeps the last one marked, and repaints happen only when the cell
  // changes.
  if (cell >= 0 && cell != FHovered) {
    FHovered = cell;
    Invalidate();
  }
  TForm::MouseMove(Shift, X, Y);
}

// A click carries no position, so it takes the cell that MouseMove marked last. Until the mouse
// has been over a cell there is none, and the dialog stays open.
void TPixoranPaletteDialog::Click() {
  TForm::Click();
  if (FHovered < 0 || FHovered >= FCount) return;
  FChosen = PaletteColor(FPalette[FHovered]);
  SetModalResult(mrOk);
}

bool ExecutePaletteDialog(TColor& Color, const TRGB* Palette, int32_t Count, int32_t X, int32_t Y) {
  TScreen* screen = Screen();
  std::unique_ptr<TPixoranPaletteDialog, TFormFree> dialog(
      new TPixoranPaletteDialog(screen ? screen->ActiveForm() : nullptr));  // freed by TFormFree
  // The position is used only when the whole dialog fits on the screen; at X 1500 a width of 520
  // does not fit into 1920, and the dialog stays centred.
  if ((X != 0 || Y != 0) && screen && X >= 0 && Y >= 0 && X + dialog->Width() < screen->Width() &&
      Y + dialog->Height() < screen->Height()) {
    // Replaces the centring chosen in the constructor, which would otherwise override these bounds
    // on showing.
    dialog->SetPosition(poDesigned);
    dialog->SetBounds(X, Y, dialog->Width(), dialog->Height());
  }
  dialog->SetPalette(Palette, Count);
  dialog->CancelButton()->SetCaption(GetLanguageWord(4));
  const bool ok = dialog->Execute();
  if (ok) Color = dialog->Chosen();
  return ok;
}
