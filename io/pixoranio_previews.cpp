// TPixoranIO::DoPreviews: the parameters preview dialog on the working bitmap.
#include <memory>

#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_dialogs.h"

bool TPixoranIO::DoPreviews(TPXPreviewsPages Pages) {
  bool handled = false;
  if (FOnDoPreviews) FOnDoPreviews(this, handled);
  if (handled) return true;
  if (!PrepareBitmap({})) return false;
  // The dialog shows 24-bit RGB or 1-bit pictures; any other is lent as a 24-bit copy, so
  // opening the dialog never changes the picture.
  TPXBitmap* shown = FBitmap;
  std::unique_ptr<TPXBitmap> copy;
  const TPXPixelFormat format = FBitmap->PixelFormat();
  if (format != px24RGB && format != px1g) {
    copy = std::make_unique<TPXBitmap>();
    copy->Allocate(FBitmap->Width(), FBitmap->Height(), px24RGB);
    copy->ConvertPixelFormat(FBitmap);
    shown = copy.get();
  }
  TIOPreviewsSetup setup;
  setup.Owner = this;
  setup.Params = GetParams();
  setup.Picture = shown;
  setup.View = FAttachedPixoran ? FAttachedPixoran->ViewComponent() : nullptr;
  setup.DefaultLock = FPreviewsParams.Contains(ioppDefaultLockPreview);
  setup.ApplyButton = FPreviewsParams.Contains(ioppApplyButton);
  setup.Simplified = FSimplifiedParamsDialogs;
  setup.ColorReductionMode = FColorReductionMode;
  setup.Font = FPreviewFontEnabled ? FPreviewFont.get() : nullptr;
  setup.BeforeShow = [this](TObject* Form) {
    if (FOnIOPreview) FOnIOPreview(this, Form);
  };
  const TPXIOPreviewsDialog& dialog = IOPreviewsDialog();
  const bool result = dialog && dialog(setup, Pages);
  UpdateAttached();
  return result;
}
