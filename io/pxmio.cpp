/*
 * Gives the parameters dialog and image acquisition one way to reach a list of pictures, whether
 * it lies in the component's own container or in an attached thumbnail view. Picture operations
 * test FAttachedMView first and fall back to FMultiBitmap; attaching frees the own container, so
 * once a view has gone away neither is there until SetAttachedMView is called again. Acquisition
 * feeds pictures in through AcquireImageSink, which inserts an entry, sets its parameters and
 * pixels, and moves a shared acquisition index on. DoPreviews borrows a picture, hands a copy to
 * the dialog and may spread the first picture's writer options to the others.
 */
#include "io/pxmio.h"

#include <algorithm>

#include "core/pxxBitmaps.h"
#include "io/pixoranio_dialogs.h"
#include "io/pxioparams.h"
#include "io/pxmultibitmap.h"

PX_CLASS_INFO(TPixoranMIO, TComponent, [](TPropertyBuilder<TPixoranMIO>& b) {
  // The defaults given here repeat the member initialisers in the header; change both together, or
  // the declared default no longer matches a new component.
  b.Bool("SimplifiedParamsDialogs", &TPixoranMIO::SimplifiedParamsDialogs, &TPixoranMIO::SetSimplifiedParamsDialogs)
      .Default(true);
  b.Object<TFont>("PreviewFont", &TPixoranMIO::PreviewFont, &TPixoranMIO::SetPreviewFont);
  b.Bool("PreviewFontEnabled", &TPixoranMIO::PreviewFontEnabled, &TPixoranMIO::SetPreviewFontEnabled)
      .Default(false);
  b.Bool("AutoAdjustDPI", &TPixoranMIO::AutoAdjustDPI, &TPixoranMIO::SetAutoAdjustDPI).Default(false);
  b.Bool("FilteredAdjustDPI", &TPixoranMIO::FilteredAdjustDPI, &TPixoranMIO::SetFilteredAdjustDPI).Default(false);
  // Stored(false) goes with a setter that ignores its value: the version comes from the library,
  // not from saved properties.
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

// The view holds a callback and a free notification that point at this object, so both must be
// gone before it dies.
TPixoranMIO::~TPixoranMIO() { Detach(); }

void TPixoranMIO::Detach() {
  if (!FAttachedMView) return;
  FAttachedMView->MIOHost()->RemoveBitmapChangeEvent(FChangeHandle);
  FAttachedMView->MIOHost()->ViewComponent()->RemoveFreeNotification(this);
  FAttachedMView = nullptr;
  FChangeHandle = 0;
}

void TPixoranMIO::SetAttachedMView(IPXMIOView* Value) {
  Detach();
  if (!Value) {
    // Runs for nil even when nothing was attached, so the own container is then swapped for an
    // empty one and its pictures are dropped.
    FMultiBitmap = std::make_unique<TPXMultiBitmap>();
    return;
  }
  FMultiBitmap.reset();
  FAttachedMView = Value;
  Value->MIOHost()->ViewComponent()->FreeNotification(this);
  FChangeHandle = Value->MIOHost()->AddBitmapChangeEvent(TPXBitmapChangeEvent(this, &TPixoranMIO::ViewChanged));
}

void TPixoranMIO::ViewChanged(TObject*, int32_t Code) {
  // The view is already going down, so the pointer is only forgotten; a later Detach then finds
  // nothing and makes no call into it.
  if (Code == pxbcViewDestroyed) {
    FAttachedMView = nullptr;
    FChangeHandle = 0;
  }
}

void TPixoranMIO::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Second way to learn of the view's end, through the component's free notification. Whichever of
  // the two comes first clears FAttachedMView, and the other then has nothing left to do.
  if (Operation == opRemove && FAttachedMView && FAttachedMView->MIOHost()->ViewComponent() == AComponent) {
    FAttachedMView->MIOHost()->RemoveBitmapChangeEvent(FChangeHandle);
    FAttachedMView = nullptr;
    FChangeHandle = 0;
  }
}

TPXCustomMultiBitmap* TPixoranMIO::GetMultiBitmap() const {
  return FAttachedMView ? FAttachedMView->MIOMultiBitmap() : FMultiBitmap.get();
}

void TPixoranMIO::Update() {
  if (FAttachedMView) FAttachedMView->MIORefresh();
}

std::string TPixoranMIO::PixoranVersion() const { return PixoranLibraryVersion; }

void TPixoranMIO::SetPreviewFont(TFont* Value) {
  if (Value) FPreviewFont->Assign(Value);
}

TIOMultiParams* TPixoranMIO::GetMultiParams() const {
  TPXCustomMultiBitmap* m = GetMultiBitmap();
  return m ? m->Params() : nullptr;
}

int32_t TPixoranMIO::GetParamsCount() const {
  TIOMultiParams* params = GetMultiParams();
  return params ? params->Count() : 0;
}

TIOParams* TPixoranMIO::GetParams(int32_t Index) const {
  TPXCustomMultiBitmap* m = GetMultiBitmap();
  return m ? m->GetParams(Index) : nullptr;
}

void TPixoranMIO::InsertImage(int32_t Index) {
  if (FAttachedMView) FAttachedMView->MIOInsertImage(Index);
  else if (FMultiBitmap) FMultiBitmap->InsertImage(Index);
}

void TPixoranMIO::SetImage(int32_t Index, TPXBitmap* Bitmap) {
  if (FAttachedMView) FAttachedMView->MIOSetImage(Index, Bitmap);
  else if (FMultiBitmap) FMultiBitmap->SetImage(Index, Bitmap);
}

TPXBitmap* TPixoranMIO::GetBitmap(int32_t Index) {
  if (FAttachedMView) return FAttachedMView->MIOGetBitmap(Index);
  return FMultiBitmap && FMultiBitmap->IsValidIndex(Index) ? FMultiBitmap->GetBitmap(Index) : nullptr;
}

void TPixoranMIO::ReleaseBitmap(int32_t Index, TPXBitmap* Bitmap) {
  // The view is given the bitmap, the own container the index; the false means that pixel edits
  // are not saved back.
  if (FAttachedMView) FAttachedMView->MIOReleaseBitmap(Bitmap);
  else if (FMultiBitmap) FMultiBitmap->ReleaseBitmap(Index, false);
}

void TPixoranMIO::SetAborting(bool Value) {
  FAborting = Value;
  // The WIA object gets no flag here; it is told of the new state by the result of WiaProgress.
  if (FAcquireObjects.AcquireParams) FAcquireObjects.AcquireParams->SetAborting(Value);
  if (FAcquireObjects.DcimAcquire) FAcquireObjects.DcimAcquire->SetAborting(Value);
}

void TPixoranMIO::DuplicateCompressionInfo() {
  if (TIOMultiParams* params = GetMultiParams()) params->CopyFirstSaveOptions();
}

bool TPixoranMIO::DoPreviews(int32_t Index, TPXPreviewsPages Pages) {
  bool handled = false;
  if (FOnDoPreviews) FOnDoPreviews(this, handled);
  TPXCustomMultiBitmap* container = GetMultiBitmap();
  if (handled || !container || container->GetCount() == 0) return false;
  // A thumbnail view without a selection selects its first picture.
  if (FAttachedMView && Index != -7 && FAttachedMView->MIOSelectedImage() < 0) FAttachedMView->MIOSelectImage(0);
  // From here -1 and -7 are the same; -7 only skipped the selection above. The negative Index is
  // kept as the mark for all pictures: -1 edits picture 0 and later copies its options, while -9
  // with current image 4 becomes 4 and concerns that one alone.
  if (Index == -7) Index = -1;
  // The current picture of a thumbnail view: the displayed one in single display mode, else
  // the selected one.
  if (Index == -9) {
    if (!FAttachedMView) return false;
    Index = FAttachedMView->MIOCurrentImage();
    if (Index < 0) return false;
  }
  const int32_t image = std::max(0, Index);
  TPXBitmap* bitmap = GetBitmap(image);
  if (!bitmap) return false;
  // The dialog works on a 24-bit copy; the picture itself is given back at once.
  // It is given back also when the copy fails.
  TPXBitmap copy;
  try {
    copy.Allocate(bitmap->Width(), bitmap->Height(), px24RGB);
    copy.ConvertPixelFormat(bitmap);
  } catch (...) {
    ReleaseBitmap(image, bitmap);
    throw;
  }
  ReleaseBitmap(image, bitmap);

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
  // What Apply wrote stays after a Cancel, so the other pictures take it too.
  setup.Applied = [&applied] { applied = true; };
  setup.BeforeShow = [this](TObject* Form) {
    if (FOnIOPreview) FOnIOPreview(this, Form);
  };
  const TPXIOPreviewsDialog& dialog = IOPreviewsDialog();
  const bool result = dialog && dialog(setup, Pages);
  if (Index < 0 && (result || applied)) DuplicateCompressionInfo();
  Update();
  return result;
}

void TPixoranMIO::AcquireImageSink(TPXBitmap* Bitmap, TIOParams*& Params, int32_t DpiX, int32_t DpiY) {
  bool handled = false;
  if (FOnAcquireBitmap) FOnAcquireBitmap(this, Bitmap, DpiX, DpiY, handled);
  if (handled) return;
  TPXCustomMultiBitmap* container = GetMultiBitmap();
  if (!container) return;
  // With 3 pictures and an acquisition index of 10 the picture lands at 3 and the next index is 4.
  // When an OnAcquireBitmap handler took the picture, this method leaves Params and the index
  // untouched.
  const int32_t index = std::clamp(FAcquisitionIndex, 0, container->GetCount());
  InsertImage(index);
  Params = GetParams(index);
  // The resolution goes in before AdjustBitmapForDpi, which is given these parameters. A zero in
  // either direction leaves both as they were.
  if (DpiX != 0 && DpiY != 0) {
    Params->SetDpiX(DpiX);
    Params->SetDpiY(DpiY);
  }
  std::unique_ptr<TPXBitmap> squared;
  if (FAutoAdjustDPI) squared = AdjustBitmapForDpi(Bitmap, Params, FFilteredAdjustDPI);
  SetImage(index, squared ? squared.get() : Bitmap);
  container->SetImageDelayTime(index, 100.0);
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
  // The callback captures this, which holds because FWia is a member and dies with the component.
  if (!FWia) FWia = CreateWia(this, [this](int32_t per) { return WiaProgress(per); });
  return FWia.get();
}

bool TPixoranMIO::WiaProgress(int32_t per) {
  if (FOnProgress) FOnProgress(this, per);
  return !FAborting;
}
