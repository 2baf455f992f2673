#include "io/pxmio.h"

#include <algorithm>

#include "core/pxxBitmaps.h"
#include "io/iopreviews.h"
#include "io/pxxBitmaps_multi.h"
#include "io/pxxBitmaps_params.h"
#include "platform/forms/Buttons.h"

PX_CLASS_INFO(TPixoranMIO, TComponent, [](TPropertyBuilder<TPixoranMIO>& b) {
  b.Bool("SimplifiedParamsDialogs", &TPixoranMIO::SimplifiedParamsDialogs, &TPixoranMIO::SetSimplifiedParamsDialogs)
      .Default(true);
  b.Object<TFont>("PreviewFont", &TPixoranMIO::PreviewFont, &TPixoranMIO::SetPreviewFont);
  b.Bool("PreviewFontEnabled", &TPixoranMIO::PreviewFontEnabled, &TPixoranMIO::SetPreviewFontEnabled)
      .Default(false);
  b.Bool("AutoAdjustDPI", &TPixoranMIO::AutoAdjustDPI, &TPixoranMIO::SetAutoAdjustDPI).Default(false);
  b.Bool("FilteredAdjustDPI", &TPixoranMIO::FilteredAdjustDPI, &TPixoranMIO::SetFilteredAdjustDPI).Default(false);
  b.Str("PixoranVersion", &TPixoranMIO::PixoranVersion, &TPixoranMIO::SetPixoranVersion).Stored(false);
  b.Event("OnDoPreviews", &TPixoranMIO::OnDoPreviews, &TPixoranMIO::SetOnDoPreviews);
  b.Event("OnProgress", &TPixoranMIO::OnProgress, &TPixoranMIO::SetOnProgress);
  b.Event("OnAcquireBitmap", &TPixoranMIO::OnAcquireBitmap, &TPixoranMIO::SetOnAcquireBitmap);
  b.Event("OnPrintPage", &TPixoranMIO::OnPrintPage, &TPixoranMIO::SetOnPrintPage);
  b.Event("OnAcquireClose", &TPixoranMIO::OnAcquireClose, &TPixoranMIO::SetOnAcquireClose);
  b.Event("OnAfterAcquireBitmap", &TPixoranMIO::OnAfterAcquireBitmap, &TPixoranMIO::SetOnAfterAcquireBitmap);
  b.Event("OnFinishWork", &TPixoranMIO::OnFinishWork, &TPixoranMIO::SetOnFinishWork);
})

TPixoranMIO::TPixoranMIO(TComponent* AOwner)
    : TComponent(AOwner),
      FMultiBitmap(std::make_unique<TPXMultiBitmap>()),
      FPreviewFont(std::make_unique<TFont>()),
      FPrintPreviewParams(std::make_unique<TIOPrintPreviewParams>()) {
  FAcquireObjects = CreateAcquireObjects(this);
}

TPixoranMIO::~TPixoranMIO() = default;

std::string TPixoranMIO::PixoranVersion() const { return PixoranLibraryVersion; }

void TPixoranMIO::SetPreviewFont(TFont* Value) {
  if (Value) FPreviewFont->Assign(Value);
}

TIOMultiParams* TPixoranMIO::GetMultiParams() const { return FMultiBitmap ? FMultiBitmap->Params() : nullptr; }

int32_t TPixoranMIO::GetParamsCount() const {
  TIOMultiParams* params = GetMultiParams();
  return params ? params->Count() : 0;
}

TIOParams* TPixoranMIO::GetParams(int32_t Index) const {
  return FMultiBitmap ? FMultiBitmap->GetParams(Index) : nullptr;
}

void TPixoranMIO::InsertImage(int32_t Index) { FMultiBitmap->InsertImage(Index); }

void TPixoranMIO::SetImage(int32_t Index, TPXBitmap* Bitmap) { FMultiBitmap->SetImage(Index, Bitmap); }

TPXBitmap* TPixoranMIO::GetBitmap(int32_t Index) {
  return FMultiBitmap->IsValidIndex(Index) ? FMultiBitmap->GetBitmap(Index) : nullptr;
}

void TPixoranMIO::SetAborting(bool Value) {
  FAborting = Value;
  if (FAcquireObjects.AcquireParams) FAcquireObjects.AcquireParams->SetAborting(Value);
  if (FAcquireObjects.DcimAcquire) FAcquireObjects.DcimAcquire->SetAborting(Value);
}

void TPixoranMIO::DuplicateCompressionInfo() {
  if (TIOMultiParams* params = GetMultiParams()) params->CopyFirstSaveOptions();
}

bool TPixoranMIO::DoPreviews(int32_t Index, TPXPreviewsPages Pages) {
  bool handled = false;
  if (FOnDoPreviews) FOnDoPreviews(this, handled);
  if (handled || !FMultiBitmap || FMultiBitmap->GetCount() == 0) return false;
  if (Index == -7) Index = -1;
  // The displayed or selected picture of a thumbnail view: there is none without one.
  if (Index == -9) return false;
  const int32_t image = std::max(0, Index);
  TPXBitmap* bitmap = GetBitmap(image);
  if (!bitmap) return false;
  // The dialog works on a 24-bit copy; the picture itself is given back at once.
  TPXBitmap copy;
  copy.Allocate(bitmap->Width(), bitmap->Height(), px24RGB);
  copy.ConvertPixelFormat(bitmap);
  FMultiBitmap->ReleaseBitmap(image, false);

  bool applied = false;
  TIOPreviewsSetup setup;
  setup.Owner = this;
  setup.Params = GetParams(image);
  setup.Picture = &copy;
  setup.DefaultLock = FPreviewsParams.Contains(ioppDefaultLockPreview);
  setup.ApplyButton = FPreviewsParams.Contains(ioppApplyButton);
  setup.Simplified = FSimplifiedParamsDialogs;
  setup.ColorReductionMode = FColorReductionMode;
  setup.Font = FPreviewFontEnabled ? FPreviewFont.get() : nullptr;
  setup.BeforeShow = [this, &applied](TfIOPreviews* Form) {
    // What Apply wrote stays after a Cancel, so the other pictures take it too.
    TNotifyEvent apply = Form->btnApply->OnClick();
    Form->btnApply->SetOnClick(TNotifyEvent([apply, &applied](TObject* Sender) {
      if (apply) apply(Sender);
      applied = true;
    }));
    if (FOnIOPreview) FOnIOPreview(this, Form);
  };
  const bool result = ExecuteIOPreviews(setup, Pages);
  if (Index < 0 && (result || applied)) DuplicateCompressionInfo();
  Update();
  return result;
}

void TPixoranMIO::AcquireImageSink(TPXBitmap* Bitmap, TIOParams*& Params, int32_t DpiX, int32_t DpiY) {
  bool handled = false;
  if (FOnAcquireBitmap) FOnAcquireBitmap(this, Bitmap, DpiX, DpiY, handled);
  if (handled) return;
  const int32_t index = std::clamp(FAcquisitionIndex, 0, FMultiBitmap->GetCount());
  InsertImage(index);
  Params = GetParams(index);
  if (DpiX != 0 && DpiY != 0) {
    Params->SetDpiX(DpiX);
    Params->SetDpiY(DpiY);
  }
  std::unique_ptr<TPXBitmap> squared;
  if (FAutoAdjustDPI) squared = AdjustBitmapForDpi(Bitmap, Params, FFilteredAdjustDPI);
  SetImage(index, squared ? squared.get() : Bitmap);
  FMultiBitmap->SetImageDelayTime(index, 100.0);
  if (FOnAfterAcquireBitmap) FOnAfterAcquireBitmap(this, index);
  FAcquisitionIndex = index + 1;
}

void TPixoranMIO::DoAcquireClose() {
  if (FOnAcquireClose) FOnAcquireClose(this);
}

void TPixoranMIO::DoFinishWork() {
  if (FOnProgress) FOnProgress(this, 100);
  if (FOnFinishWork) FOnFinishWork(this);
}

IPXIOWia* TPixoranMIO::GetWia() {
  if (!FWia) FWia = CreateWia(this, [this](int32_t per) { return WiaProgress(per); });
  return FWia.get();
}

bool TPixoranMIO::WiaProgress(int32_t per) {
  if (FOnProgress) FOnProgress(this, per);
  return !FAborting;
}
