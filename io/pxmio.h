// TPixoranMIO: the I/O companion of a list of pictures (its own TPXMultiBitmap). Through it the
// rest of the system reaches each picture's TIOParams, opens the parameters dialog for one
// picture or all, and receives acquired pictures. Reading and writing whole multi-image files
// is not its business.
#pragma once

#include <cstdint>
#include <memory>

#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"

class TPXMultiBitmap;
class TPXCustomMultiBitmap;
class TIOMultiParams;

// The thumbnail view a TPixoranMIO can be attached to, as the component sees it: the component
// then works on the view's entries.
class IPXMIOView {
 public:
  virtual ~IPXMIOView() = default;
  // The view's component and change callbacks.
  virtual IPXIOView* MIOHost() = 0;
  virtual TPXCustomMultiBitmap* MIOMultiBitmap() = 0;
  // A new entry at Index without selecting it.
  virtual void MIOInsertImage(int32_t Index) = 0;
  virtual void MIOSetImage(int32_t Index, TPXBitmap* Bitmap) = 0;
  // The entry's whole picture (loaded when needed), handed back with MIOReleaseBitmap; nil when
  // there is none.
  virtual TPXBitmap* MIOGetBitmap(int32_t Index) = 0;
  virtual void MIOReleaseBitmap(TPXBitmap* Bitmap) = 0;
  virtual int32_t MIOSelectedImage() = 0;
  virtual void MIOSelectImage(int32_t Index) = 0;
  // The image the view shows as its current one: the displayed image while it shows one image
  // at a time, else the selected one; negative for none.
  virtual int32_t MIOCurrentImage() = 0;
  // Redisplays after the pictures changed.
  virtual void MIORefresh() = 0;
};

// Fired with the index of the picture an acquisition has just stored.
PX_EVENT_TYPE(TPXAfterAcquireBitmapEvent, void(TObject* Sender, int32_t Index));

class TPixoranMIO : public TComponent {
  PX_CLASS(TPixoranMIO)
 public:
  explicit TPixoranMIO(TComponent* AOwner);
  ~TPixoranMIO() override;

  // --- the attached thumbnail view --------------------------------------------------------------
  IPXMIOView* AttachedMView() const { return FAttachedMView; }
  // A view: the own container is freed and the view's entries are worked on. Nil: a new own
  // container.
  void SetAttachedMView(IPXMIOView* Value);

  // --- the pictures --------------------------------------------------------------------------
  // The attached view's container, else the own one (nil after the view went away).
  TPXCustomMultiBitmap* GetMultiBitmap() const;
  TIOMultiParams* GetMultiParams() const;
  // The number of parameter sets (one per picture); 0 without a container.
  int32_t GetParamsCount() const;
  // Picture Index's parameters; nil without a container.
  TIOParams* GetParams(int32_t Index) const;
  void InsertImage(int32_t Index);
  void SetImage(int32_t Index, TPXBitmap* Bitmap);
  // Hand the picture back with ReleaseBitmap.
  TPXBitmap* GetBitmap(int32_t Index);
  void ReleaseBitmap(int32_t Index, TPXBitmap* Bitmap);
  // The attached view redisplays; nothing without one.
  void Update();

  // --- parameters dialog ---------------------------------------------------------------------
  // The parameters dialog for picture Index (-1 and -7: picture 0, and then every picture takes
  // its options). False without pictures, for an index with no picture, when a handler of
  // OnDoPreviews took over or when the dialog was cancelled (or is missing: it is the UI
  // library's, io/pixoranio_dialogs.h).
  virtual bool DoPreviews(int32_t Index, TPXPreviewsPages Pages);
  // Every picture takes the writer options of picture 0.
  void DuplicateCompressionInfo();

  // --- acquisition ---------------------------------------------------------------------------
  // Stores an acquired picture at the acquisition index (clamped to the count) as a new picture
  // whose parameters carry the resolution; OnAcquireBitmap may take it instead.
  virtual void AcquireImageSink(TPXBitmap* Bitmap, TIOParams*& Params, int32_t DpiX, int32_t DpiY);
  virtual void DoAcquireClose();
  virtual void DoFinishWork();
  // The WIA object, made on first request.
  virtual IPXIOWia* GetWia();
  // OnProgress with per; true while not aborting.
  bool WiaProgress(int32_t per);
  int32_t AcquisitionIndex() const { return FAcquisitionIndex; }
  void SetAcquisitionIndex(int32_t Value) { FAcquisitionIndex = Value; }
  IPXIOAcquireObject* AcquireParams() const { return FAcquireObjects.AcquireParams.get(); }
  IPXIOAcquireObject* TwainParams() const { return FAcquireObjects.TwainParams.get(); }
  IPXIOAcquireObject* DcimAcquire() const { return FAcquireObjects.DcimAcquire.get(); }

  bool Aborting() const { return FAborting; }
  // Also the abort flags of the acquisition objects.
  void SetAborting(bool Value);

  // --- properties ----------------------------------------------------------------------------
  bool SimplifiedParamsDialogs() const { return FSimplifiedParamsDialogs; }
  void SetSimplifiedParamsDialogs(bool Value) { FSimplifiedParamsDialogs = Value; }
  TIOPreviewsParams PreviewsParams() const { return FPreviewsParams; }
  void SetPreviewsParams(TIOPreviewsParams Value) { FPreviewsParams = Value; }
  TFont* PreviewFont() const { return FPreviewFont.get(); }
  void SetPreviewFont(TFont* Value);
  bool PreviewFontEnabled() const { return FPreviewFontEnabled; }
  void SetPreviewFontEnabled(bool Value) { FPreviewFontEnabled = Value; }
  bool AutoAdjustDPI() const { return FAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool Value) { FAutoAdjustDPI = Value; }
  bool FilteredAdjustDPI() const { return FFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool Value) { FFilteredAdjustDPI = Value; }
  uint8_t ColorReductionMode() const { return FColorReductionMode; }
  void SetColorReductionMode(uint8_t Value) { FColorReductionMode = Value; }
  TPXDialogsMeasureUnit DialogsMeasureUnit() const { return FDialogsMeasureUnit; }
  void SetDialogsMeasureUnit(TPXDialogsMeasureUnit Value) { FDialogsMeasureUnit = Value; }
  TIOPrintPreviewParams* PrintPreviewParams() const { return FPrintPreviewParams.get(); }
  std::string PixoranVersion() const;
  void SetPixoranVersion(const std::string&) {}

  // --- events --------------------------------------------------------------------------------
  const TPXDoPreviewsEvent& OnDoPreviews() const { return FOnDoPreviews; }
  void SetOnDoPreviews(const TPXDoPreviewsEvent& Value) { FOnDoPreviews = Value; }
  // The parameters dialog about to show (its form), for tests and applications that adjust it.
  const TPXIOPreviewEvent& OnIOPreview() const { return FOnIOPreview; }
  void SetOnIOPreview(const TPXIOPreviewEvent& Value) { FOnIOPreview = Value; }
  const TPXProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(const TPXProgressEvent& Value) { FOnProgress = Value; }
  const TPXAcquireBitmapEvent& OnAcquireBitmap() const { return FOnAcquireBitmap; }
  void SetOnAcquireBitmap(const TPXAcquireBitmapEvent& Value) { FOnAcquireBitmap = Value; }
  const TPXPrintPageEvent& OnPrintPage() const { return FOnPrintPage; }
  void SetOnPrintPage(const TPXPrintPageEvent& Value) { FOnPrintPage = Value; }
  const TNotifyEvent& OnAcquireClose() const { return FOnAcquireClose; }
  void SetOnAcquireClose(const TNotifyEvent& Value) { FOnAcquireClose = Value; }
  const TPXAfterAcquireBitmapEvent& OnAfterAcquireBitmap() const { return FOnAfterAcquireBitmap; }
  void SetOnAfterAcquireBitmap(const TPXAfterAcquireBitmapEvent& Value) { FOnAfterAcquireBitmap = Value; }
  const TNotifyEvent& OnFinishWork() const { return FOnFinishWork; }
  void SetOnFinishWork(const TNotifyEvent& Value) { FOnFinishWork = Value; }

 private:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void ViewChanged(TObject* Sender, int32_t Code);
  void Detach();

  std::unique_ptr<TPXMultiBitmap> FMultiBitmap;
  IPXMIOView* FAttachedMView = nullptr;
  int32_t FChangeHandle = 0;
  bool FSimplifiedParamsDialogs = true;
  TPXAcquireObjects FAcquireObjects;
  std::unique_ptr<IPXIOWia> FWia;
  TIOPreviewsParams FPreviewsParams;
  std::unique_ptr<TFont> FPreviewFont;
  bool FPreviewFontEnabled = false;
  int32_t FAcquisitionIndex = 0;
  bool FAutoAdjustDPI = false;
  bool FFilteredAdjustDPI = false;
  uint8_t FColorReductionMode = 1;
  TPXDialogsMeasureUnit FDialogsMeasureUnit = pxduInches;
  std::unique_ptr<TIOPrintPreviewParams> FPrintPreviewParams;
  bool FAborting = false;
  TPXDoPreviewsEvent FOnDoPreviews;
  TPXIOPreviewEvent FOnIOPreview;
  TPXProgressEvent FOnProgress;
  TPXAcquireBitmapEvent FOnAcquireBitmap;
  TPXPrintPageEvent FOnPrintPage;
  TNotifyEvent FOnAcquireClose;
  TPXAfterAcquireBitmapEvent FOnAfterAcquireBitmap;
  TNotifyEvent FOnFinishWork;
};
