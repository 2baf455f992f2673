// The two colour pickers: the platform's colour dialog with the library's custom colours, and
// the palette dialog TPixoranPaletteDialog.
#pragma once

#include <cstdint>

#include "core/hypxdefs.h"
#include "platform/forms/Forms.h"
#include "platform/gdi/Graphics.h"

class TButton;

// The platform's colour dialog with the settings' custom colours, placed at (X, Y) unless both
// are 0. True and Color changed when confirmed; the custom colours go back to the settings in
// every case.
bool ExecuteColorDialog(TColor& Color, int32_t X, int32_t Y);

// The palette dialog over Count colours (at most 256 are shown), placed at (X, Y) when one of
// them is not 0 and the dialog fits on the screen there, else centred. True and Color the
// picked colour when a cell was clicked; Color is left alone when cancelled. EPXException
// "Invalid Palette!" without a palette.
bool ExecutePaletteDialog(TColor& Color, const TRGB* Palette, int32_t Count, int32_t X, int32_t Y);

// The palette dialog: cells of 16 x 16 pixels, 32 a row; hovering frames a cell, clicking it
// picks its colour and closes the dialog with OK.
class TPixoranPaletteDialog : public TForm {
  PX_CLASS(TPixoranPaletteDialog)
 public:
  explicit TPixoranPaletteDialog(TComponent* AOwner);
  ~TPixoranPaletteDialog() override;

  // Palette is the caller's and must outlive the dialog's showing.
  void SetPalette(const TRGB* Palette, int32_t Count);
  // Shows the dialog modally; true when closed with OK.
  bool Execute();

  int32_t Hovered() const { return FHovered; }
  TColor Chosen() const { return FChosen; }
  TButton* CancelButton() const { return FCancelButton; }
  // The cell under client point (X, Y), -1 when none.
  int32_t CellAt(int32_t X, int32_t Y) const;

 protected:
  void Paint() override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void Click() override;

 private:
  int32_t FHovered = -1;
  const TRGB* FPalette = nullptr;  // not owned
  int32_t FCount = 0;
  TButton* FCancelButton = nullptr;  // owned by the form
  TColor FChosen = -1;
};
