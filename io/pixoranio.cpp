// TPixoranIO: construction, attachment to a bitmap, a view or a TImage, notifications,
// properties and the common steps every load and save takes; the factories of the view
// interfaces and the dialog hooks.
#include "io/pixoranio.h"
#include "io/pixoranio_dialogs.h"
#include "io/pixoranio_opendoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/hypxutils.h"
#include "core/hypxutils_safesave.h"
#include "core/pxxBitmaps_iohooks.h"
#include "core/pxsettings.h"
#include "io/pixoranio_formats_impl.h"
#include "platform/rtl/TypInfo.h"
#include "proc/pixoranproc_clipboard.h"
#include "proc/pixoranproc_resample.h"

// Keeps one working bitmap, FBitmap, in step with the caller's bitmap, view or TImage the
// component is attached to, and gives loads and saves their shared steps around it. FOwnsBitmap
// tells whether that bitmap is freed here or merely borrowed, and attachment changes hold the
// operation lock so that they cannot swap it under a running operation. Views and controls that go
// away are dropped through ViewBitmapChanged or Notification. A load ends in FinishLoad, which
// hands view updates to the UI thread when it runs on a worker. Layers above plug in through
// function slots, and RegisterPixoranIO connects the bitmap class and the clipboard.
PX_CLASS_INFO(TPixoranIO, TComponent, [](TPropertyBuilder<TPixoranIO>& b) {
  b.Int("Background", &TPixoranIO::GetBackground, &TPixoranIO::SetBackground, TypeInfo_TColor());
  b.Bool("NativePixelFormat", &TPixoranIO::GetNativePixelFormat, &TPixoranIO::SetNativePixelFormat)
      .Default(false);
  b.Bool("SimplifiedParamsDialogs", &TPixoranIO::SimplifiedParamsDialogs, &TPixoranIO::SetSimplifiedParamsDialogs)
      .Default(true);
  b.Bool("StreamHeaders", &TPixoranIO::StreamHeaders, &TPixoranIO::SetStreamHeaders).Default(false);
  b.Object<TFont>("PreviewFont", &TPixoranIO::PreviewFont, &TPixoranIO::SetPreviewFont);
  b.Bool("PreviewFontEnabled", &TPixoranIO::PreviewFontEnabled, &TPixoranIO::SetPreviewFontEnabled)
      .Default(false);
  b.Bool("AutoAdjustDPI", &TPixoranIO::AutoAdjustDPI, &TPixoranIO::SetAutoAdjustDPI).Default(false);
  b.Bool("FilteredAdjustDPI", &TPixoranIO::FilteredAdjustDPI, &TPixoranIO::SetFilteredAdjustDPI).Default(false);
  b.Bool("WicFastLoading", &TPixoranIO::WicFastLoading, &TPixoranIO::SetWicFastLoading).Default(false);
  b.Str("PixoranVersion", &TPixoranIO::PixoranVersion, &TPixoranIO::SetPixoranVersion).Stored(false);
  b.Event("OnProgress", &TPixoranIO::OnProgress, &TPixoranIO::SetOnProgress);
  b.Event("OnFinishWork", &TPixoranIO::OnFinishWork, &TPixoranIO::SetOnFinishWork);
  b.Event("OnDoPreviews", &TPixoranIO::OnDoPreviews, &TPixoranIO::SetOnDoPreviews);
  b.Event("OnIOPreview", &TPixoranIO::OnIOPreview, &TPixoranIO::SetOnIOPreview);
  b.Event("OnAcquireBitmap", &TPixoranIO::OnAcquireBitmap, &TPixoranIO::SetOnAcquireBitmap);
  b.Event("OnAcquireClose", &TPixoranIO::OnAcquireClose, &TPixoranIO::SetOnAcquireClose);
  b.Event("OnPrintPage", &TPixoranIO::OnPrintPage, &TPixoranIO::SetOnPrintPage);
});

// ---------------------------------------------------------------------------------------------
// Factories of the interfaces above the I/O layer and the dialog hooks (filled at start-up, read
// afterwards).

namespace {
// An empty slot means that the layer above is not linked in. The create and read functions below
// test their slot and answer null, false or an empty struct, while ImageControlOf throws.
struct TViewFactories {
  TPXTemporaryViewFactory View;
  TPXTemporaryVectorViewFactory VectorView;
  TPXReadLayersHeaderProc ReadLayersHeader;
  TPXImagingAnnotToViewProc ImagingAnnotToView;
  TPXAcquireObjectsFactory AcquireObjects;
  TPXMediaReaderFactory MediaReader;
  TPXWiaFactory Wia;
  TPXImageControlAccess ImageControl;
  TPXIOPreviewsDialog PreviewsDialog;
  TPXOpenDialogPrompt OpenDialogPrompt;
};
// A function-local static is built on first use, so a setter that runs during another unit's
// static initialisation still finds it constructed. The slots themselves have no lock, so they
// must be filled before other threads read them.
TViewFactories& Factories() {
  static TViewFactories factories;
  return factories;
}
}  // namespace

void SetTemporaryViewFactory(TPXTemporaryViewFactory Factory) { Factories().View = std::move(Factory); }
void SetTemporaryVectorViewFactory(TPXTemporaryVectorViewFactory Factory) {
  Factories().VectorView = std::move(Factory);
}
// Null when no factory is set, so the caller has to test the result.
std::unique_ptr<IPXIOView> CreateTemporaryView() { return Factories().View ? Factories().View() : nullptr; }
std::unique_ptr<IPXIOVectorView> CreateTemporaryVectorView() {
  return Factories().VectorView ? Factories().VectorView() : nullptr;
}
void SetReadLayersStreamHeader(TPXReadLayersHeaderProc Proc) { Factories().ReadLayersHeader = std::move(Proc); }
// False means either that no reader is registered or that the reader refused the stream. In the
// first case Thumbnail and Header are left untouched.
bool ReadLayersStreamHeader(TStream* Stream, TPXBitmap* Thumbnail, TPXLayersStreamHeader& Header) {
  return Factories().ReadLayersHeader && Factories().ReadLayersHeader(Stream, Thumbnail, Header);
}
void SetImagingAnnotToView(TPXImagingAnnotToViewProc Proc) { Factories().ImagingAnnotToView = std::move(Proc); }
bool ImagingAnnotToView(const TPXImagingAnnot& Annot, IPXIOView* View) {
  return Factories().ImagingAnnotToView && Factories().ImagingAnnotToView(Annot, View);
}
void SetAcquireObjectsFactory(TPXAcquireObjectsFactory Factory) { Factories().AcquireObjects = std::move(Factory); }
// Without a factory the members stay empty, which is why SetAborting tests each of them before
// use.
TPXAcquireObjects CreateAcquireObjects(TComponent* Owner) {
  return Factories().AcquireObjects ? Factories().AcquireObjects(Owner) : TPXAcquireObjects{};
}
void SetMediaReaderFactory(TPXMediaReaderFactory Factory) { Factories().MediaReader = std::move(Factory); }
std::unique_ptr<IPXIOMediaReader> CreateMediaReader() {
  return Factories().MediaReader ? Factories().MediaReader() : nullptr;
}
void SetWiaFactory(TPXWiaFactory Factory) { Factories().Wia = std::move(Factory); }
std::unique_ptr<IPXIOWia> CreateWia(TComponent* Owner, TPXWiaProgress Progress) {
  return Factories().Wia ? Factories().Wia(Owner, std::move(Progress)) : nullptr;
}
void SetImageControlAccess(TPXImageControlAccess Access) { Factories().ImageControl = std::move(Access); }
// Returns the slot itself, possibly empty, so callers test it before calling.
const TPXImageControlAccess& ImageControlAccess() { return Factories().ImageControl; }
TPXImageControl ImageControlOf(TImage* Control) {
  if (!Factories().ImageControl) throw EPXException("No image control support");
  return Factories().ImageControl(Control);
}
void SetIOPreviewsDialog(TPXIOPreviewsDialog Dialog) { Factories().PreviewsDialog = std::move(Dialog); }
const TPXIOPreviewsDialog& IOPreviewsDialog() { return Factories().PreviewsDialog; }
void SetOpenDialogPrompt(TPXOpenDialogPrompt Prompt) { Factories().OpenDialogPrompt = std::move(Prompt); }
const TPXOpenDialogPrompt& OpenDialogPrompt() { return Factories().OpenDialogPrompt; }

// ---------------------------------------------------------------------------------------------
// The pixel container's loads and saves

namespace {
// A layer view showing the bitmap updates as after a load and hears of the change.
void NotifyOwnerView(TPXBitmap* Bitmap) {
  // The cast gives null for a bitmap without an owner as well as for an owner of another kind, and
  // both are left alone.
  auto* view = dynamic_cast<IPXIOView*>(Bitmap->OwnerView());
  if (!view || !view->IsLayerView()) return;
  // The reason is set first so that it is in place when Update runs.
  view->SetUpdateReason(pxurPictureLoaded);
  view->Update();
  view->ImageChange(2);
}

// Loads through a temporary TPixoranIO that borrows the bitmap. The result is false after an
// abort; an exception passes through and skips both the copy back to Params and the view's
// notification.
bool BitmapLoadFromStream(TPXBitmap* Bitmap, TStream* Stream, int32_t FileType, TIOParams* Params) {
  if (Bitmap->PixelFormat() == pxNoFormat) Bitmap->SetPixelFormat(px24RGB);
  bool ok;
  {
    // The inner block destroys the helper before NotifyOwnerView runs, so the view does not react
    // while a second component is still attached to its bitmap.
    auto io = TPixoranIO::CreateForBitmap(Bitmap);
    TIOParams* p = io->GetParams();
    // Params may be the bitmap's own parameter object, which GetParams then returns. Copying is
    // skipped in that case, here and on the way back.
    if (Params && Params != p) p->Assign(Params);
    // Set after Assign so that the copied parameters cannot undo it.
    if (Bitmap->LoadingResource()) p->IsResource = true;
    io->SetWicFastLoading(Bitmap->WicFastLoading());
    io->SetOnProgress(Bitmap->OnProgress());
    io->LoadFromStream(Stream, FileType);
    ok = !io->Aborting();
    if (Params && Params != p) Params->Assign(p);
  }
  NotifyOwnerView(Bitmap);
  return ok;
}

// Unlike the load, this does not copy the parameters back to Params after the work.
bool BitmapSaveToStream(TPXBitmap* Bitmap, TStream* Stream, int32_t FileType, TIOParams* Params) {
  auto io = TPixoranIO::CreateForBitmap(Bitmap);
  TIOParams* p = io->GetParams();
  if (Params) {
    if (Params != p) p->Assign(Params);
  } else {
    // With no parameters from the caller, the colour settings follow the pixels. Given parameters
    // are taken as they are, even where they differ from the bitmap's format.
    p->SetColorsFromPixelFormat(Bitmap->PixelFormat());
  }
  io->SetOnProgress(Bitmap->OnProgress());
  io->SaveToStream(Stream, FileType);
  return !io->Aborting();
}

// The processing component's paste: another program's PNG, and the resolution a DIB carries.
bool DecodeClipboardPng(const void* Data, int32_t Size, TPXBitmap* Dest) {
  auto io = TPixoranIO::CreateForBitmap(Dest);
  // Decodes straight into Dest; an aborted load counts as a failure even if LoadFromBuffer
  // answered true.
  return io->LoadFromBuffer(Data, Size, pxftPNG) && !io->Aborting();
}

void CopyParamsDpi(TIOParams* Dest, const TIOParams* Source) {
  Dest->SetDpiX(Source->DpiX);
  Dest->SetDpiY(Source->DpiY);
}
}  // namespace

// Call once at start-up: until then the hooks of the bitmap class and the clipboard do not lead to
// the functions above.
void RegisterPixoranIO() {
  TPXBitmapIOHooks hooks;
  hooks.LoadFromStream = &BitmapLoadFromStream;
  hooks.SaveToStream = &BitmapSaveToStream;
  SetBitmapIOHooks(hooks);
  TPXClipboardIOHooks clipboard;
  clipboard.DecodePng = &DecodeClipboardPng;
  clipboard.CopyDpi = &CopyParamsDpi;
  SetClipboardIOHooks(clipboard);
}

// ---------------------------------------------------------------------------------------------
// Operation guard

TPXIOOperation::TPXIOOperation(TPixoranIO* IO) : FIO(IO) {
  // The lock comes before the count, so depth and thread id change only while it is held. It is
  // taken again by the same thread in nested calls, for instance when SetAttachedBitmap calls
  // AssignWorkingBitmap.
  FIO->FOperationLock.lock();
  // Only the outermost guard records the thread: going from 0 to 1 stores the id, going from 1 to
  // 2 leaves it.
  if (FIO->FOperationDepth++ == 0) FIO->FOperationThread.store(GetCurrentThreadID());
}

TPXIOOperation::~TPXIOOperation() {
  // The id is cleared before the unlock; afterwards it could wipe out the id of the next holder.
  if (--FIO->FOperationDepth == 0) FIO->FOperationThread.store(TThreadID());
  FIO->FOperationLock.unlock();
}

// ---------------------------------------------------------------------------------------------
// Construction

TPixoranIO::TPixoranIO(TComponent* AOwner) : TComponent(AOwner) {
  FParams = std::make_unique<TIOParams>(this);
  // Gives the component a bitmap to work on before anything is attached.
  NewOwnBitmap();
  FAcquireObjects = CreateAcquireObjects(this);
  FPreviewFont = std::make_unique<TFont>();
  FPrintPreviewParams = std::make_unique<TIOPrintPreviewParams>();
  // Bound to DoProgress rather than to the user's handler, which is looked up at each call, so
  // OnProgress may be set or changed later.
  FProgressCallback = TPXProgressEvent(this, &TPixoranIO::DoProgress);
}

// The bitmap is borrowed: attaching it frees the own one made by the constructor and clears
// FOwnsBitmap. It must therefore outlive the returned object.
std::unique_ptr<TPixoranIO> TPixoranIO::CreateForBitmap(TPXBitmap* Bitmap) {
  auto io = std::make_unique<TPixoranIO>(nullptr);
  io->SetAttachedBitmap(Bitmap);
  return io;
}

namespace {

// Finishes a kept-open document; a failure there must not escape a destructor.
void CloseOpenDocument(std::unique_ptr<TPXIOOpenDocument>& Document, TIOParams* Params) {
  if (!Document) return;
  try {
    Document->Close(Params);
  } catch (...) {
  }
  // Reached after a failed Close too, so the slot ends up empty either way.
  Document.reset();
}

}  // namespace

void TPixoranIO::SetPostScriptDocument(std::unique_ptr<TPXIOOpenDocument> Document) {
  // The previous document is finished before the new one takes its place; passing null just
  // finishes it.
  CloseOpenDocument(FPSWriter, GetParams());
  FPSWriter = std::move(Document);
}

void TPixoranIO::SetPdfDocument(std::unique_ptr<TPXIOOpenDocument> Document) {
  CloseOpenDocument(FPDFBuilder, GetParams());
  FPDFBuilder = std::move(Document);
}

TPixoranIO::~TPixoranIO() {
  // Comes first because workers still use the fields released below.
  WaitThreads(false);
  // Takes the component's own parameters instead of GetParams(), which could reach into an
  // attached bitmap.
  CloseOpenDocument(FPSWriter, FParams.get());
  CloseOpenDocument(FPDFBuilder, FParams.get());
  // Needs FAttachedPixoran, so it has to run before that pointer is cleared.
  UnregisterFromView();
  if (FAttachedViewComponent) RemoveFreeNotification(FAttachedViewComponent);
  FAttachedPixoran = nullptr;
  FAttachedViewComponent = nullptr;
  ForgetTImage();
  FParams.reset();
  FAcquireObjects = {};
  FPrintPreviewParams.reset();
  FPreviewFont.reset();
  FreeOwnedBitmap();
  FWia.reset();
  FCapture.reset();
  FMediaFoundation.reset();
}

void TPixoranIO::NewOwnBitmap() {
  // Destroys a previous own bitmap, so FBitmap is redirected at once.
  FOwnedBitmap = std::make_unique<TPXBitmap>();
  FBitmap = FOwnedBitmap.get();
  FOwnsBitmap = true;
}

void TPixoranIO::FreeOwnedBitmap() {
  // A borrowed bitmap is left alone and FBitmap still points to it; callers then set the pointer
  // anew.
  if (!FOwnsBitmap) return;
  FOwnedBitmap.reset();
  FBitmap = nullptr;
  FOwnsBitmap = false;
}

// Calls into the view, so it may run only while the view is alive. A handle of 0 means that no
// event is registered.
void TPixoranIO::UnregisterFromView() {
  if (FAttachedPixoran && FViewChangeHandle != 0) FAttachedPixoran->RemoveBitmapChangeEvent(FViewChangeHandle);
  FViewChangeHandle = 0;
}

// Drops the handle without telling the view. While the view lives on, UnregisterFromView must come
// first, or the event stays registered with no handle left to remove it.
void TPixoranIO::ForgetView() {
  if (FAttachedViewComponent) RemoveFreeNotification(FAttachedViewComponent);
  FAttachedPixoran = nullptr;
  FAttachedViewComponent = nullptr;
  FViewChangeHandle = 0;
}

// FAttachedTBitmap is not cleared here; that is left to the callers.
void TPixoranIO::ForgetTImage() {
  if (FAttachedTImageComponent) RemoveFreeNotification(FAttachedTImageComponent);
  FAttachedTImage = nullptr;
  FAttachedTImageComponent = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Attachment

void TPixoranIO::SetAttachedBitmap(TPXBitmap* Bitmap) {
  TPXIOOperation operation(this);  // not while an operation works on the bitmap
  UnregisterFromView();
  if (!Bitmap && (FAttachedPixoran || FAttachedTImage)) return;
  AssignWorkingBitmap(Bitmap);
  if (Bitmap) {
    ForgetView();
    ForgetTImage();
  }
}

// Bitmap must not be the component's own one, which is freed before the new pointer is stored.
// Null leaves no working bitmap, and CheckBitmap then throws unless a layer view is attached.
void TPixoranIO::AssignWorkingBitmap(TPXBitmap* Bitmap) {
  TPXIOOperation operation(this);
  FAttachedTBitmap = nullptr;
  FreeOwnedBitmap();
  FOwnsBitmap = false;
  FBitmap = Bitmap;
}

void TPixoranIO::SetAttachedPixoran(IPXIOView* Value) {
  TPXIOOperation operation(this);
  UnregisterFromView();
  ForgetView();
  if (!Value) {
    // Detaching falls back to a fresh own bitmap, so the component stays usable.
    FreeOwnedBitmap();
    FAttachedTBitmap = nullptr;
    NewOwnBitmap();
    return;
  }
  FreeOwnedBitmap();
  FAttachedTBitmap = nullptr;
  FBitmap = Value->GetPXBitmap();
  if (!FBitmap) {
    // A view with only a platform bitmap: work on an own container over it.
    if (TBitmap* tb = Value->GetBitmap()) {
      NewOwnBitmap();
      FBitmap->AttachTBitmap(tb, false);
      FAttachedTBitmap = tb;
    }
  }
  FAttachedPixoran = Value;
  FAttachedViewComponent = Value->ViewComponent();
  // A view may have no component; its end is then learnt only through the pxbcViewDestroyed event.
  if (FAttachedViewComponent) FreeNotification(FAttachedViewComponent);
  ForgetTImage();
  // Registered last, when the fields that ViewBitmapChanged reads are already set.
  FViewChangeHandle = Value->AddBitmapChangeEvent(TPXBitmapChangeEvent(this, &TPixoranIO::ViewBitmapChanged));
}

void TPixoranIO::SetAttachedTImage(TImage* Value) {
  TPXIOOperation operation(this);
  // The control is reached through the UI library's access, asked before anything changes.
  const TPXImageControl control = Value ? ImageControlOf(Value) : TPXImageControl{};
  UnregisterFromView();
  if (Value) {
    ForgetView();
    TBitmap* tb = control.Bitmap;
    // A borrowed container must not be laid over the control's picture, so an own one replaces it;
    // an own one already there is reused.
    if (!FOwnsBitmap) NewOwnBitmap();
    FBitmap->AttachTBitmap(tb, true);
    FAttachedTBitmap = tb;
    // Moving to another control ends the notification from the old one, whose removal would
    // otherwise still be reported here.
    if (FAttachedTImage && FAttachedTImage != Value) RemoveFreeNotification(FAttachedTImageComponent);
    FAttachedTImage = Value;
    FAttachedTImageComponent = control.Component;
    FreeNotification(control.Component);
    return;
  }
  ForgetTImage();
  // The caller's bitmap is never emptied here: only the own container over the picture.
  if (FOwnsBitmap && FBitmap) FBitmap->FreeStorage(true);
  FAttachedTBitmap = nullptr;
}

void TPixoranIO::ViewBitmapChanged(TObject* /*Sender*/, int32_t Code) {
  TPXIOOperation operation(this);
  // An event that arrives after detaching has nothing left to update.
  if (!FAttachedPixoran) return;
  if (Code == pxbcViewDestroyed) {
    // The view goes away with its picture: continue on an own empty bitmap.
    FViewChangeHandle = 0;
    ForgetView();
    FAttachedTBitmap = nullptr;
    FreeOwnedBitmap();
    NewOwnBitmap();
    return;
  }
  if (Code != pxbcBitmapReplaced) return;
  // Two cases: an own container is laid over the view's new platform bitmap, or emptied if there
  // is none; a borrowed container is fetched again, since the old pointer may be dead.
  if (FAttachedTBitmap) {
    FAttachedTBitmap = FAttachedPixoran->GetBitmap();
    if (FOwnsBitmap && FBitmap) {
      if (FAttachedTBitmap) FBitmap->AttachTBitmap(FAttachedTBitmap, false);
      else FBitmap->FreeStorage(true);
    }
  } else if (!FOwnsBitmap) {
    FBitmap = FAttachedPixoran->GetPXBitmap();
    FAttachedTBitmap = nullptr;
  }
}

void TPixoranIO::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // The null test matters: a null component would match the empty attachment fields compared
  // below.
  if (Operation != opRemove || !AComponent) return;
  TPXIOOperation operation(this);
  if (AComponent == FAttachedViewComponent) {
    // The view is being destroyed and can no longer be called; its picture goes with it.
    FAttachedPixoran = nullptr;
    FAttachedViewComponent = nullptr;
    FViewChangeHandle = 0;
    FAttachedTBitmap = nullptr;
    FreeOwnedBitmap();
    NewOwnBitmap();
  }
  if (AComponent == FAttachedTImageComponent) {
    FAttachedTImage = nullptr;
    FAttachedTImageComponent = nullptr;
    // Only an own container over the control's picture is emptied; a borrowed bitmap keeps its
    // pixels.
    if (FOwnsBitmap && FBitmap && FAttachedTBitmap) FBitmap->FreeStorage(true);
    FAttachedTBitmap = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Properties

TIOParams* TPixoranIO::GetParams() {
  // The bitmap's own parameters win over the component's. The answer can change with each
  // attachment, so do not keep the pointer across one.
  if (FBitmap && FBitmap->HasParams())
    if (TIOParams* p = FBitmap->GetParams()) return p;
  return FParams.get();
}

TColor TPixoranIO::GetBackground() { return FAttachedPixoran ? FAttachedPixoran->Background() : FBackground; }

// While a view is attached FBackground keeps its old value, which shows again after detaching.
void TPixoranIO::SetBackground(TColor Value) {
  if (!FAttachedPixoran) {
    FBackground = Value;
    return;
  }
  // Without FForwardBackground, or with a thumbnail view, the value is dropped.
  if (FForwardBackground && !FAttachedPixoran->IsThumbnailView()) FAttachedPixoran->SetBackground(Value);
}

bool TPixoranIO::GetNativePixelFormat() {
  TIOParams* p = GetParams();
  return p && p->NativePixelFormat;
}

void TPixoranIO::SetNativePixelFormat(bool Value) {
  if (TIOParams* p = GetParams()) p->NativePixelFormat = Value;
}

// Takes no operation lock on purpose of its use: it must get through while another thread's
// operation holds the lock, and that operation sees the flag through the progress record.
void TPixoranIO::SetAborting(bool Value) {
  FAborting.store(Value);
  if (FAcquireObjects.AcquireParams) FAcquireObjects.AcquireParams->SetAborting(Value);
  if (FAcquireObjects.DcimAcquire) FAcquireObjects.DcimAcquire->SetAborting(Value);
}

TBitmap* TPixoranIO::GetTBitmap() {
  if (TBitmap* held = FBitmap ? FBitmap->PeekVclBitmap() : nullptr) return held;
  return FAttachedTBitmap;
}

void TPixoranIO::SetPreviewFont(TFont* Value) {
  // Copies the font's settings, so the caller keeps its object; null is ignored.
  if (Value) FPreviewFont->Assign(Value);
}

void TPixoranIO::SetColorReductionMode(uint8_t Value) {
  FColorReductionMode = Value;
  if (FBitmap) FBitmap->SetBWConversion(Value);
}

void TPixoranIO::ParamsDpiChanged() {
  if (FAttachedPixoran)
    if (IPXIOVectorView* vect = FAttachedPixoran->AsVectorView()) vect->DpiChanged();
}

// ---------------------------------------------------------------------------------------------
// Notifications

void TPixoranIO::DoProgress(TObject* Sender, int32_t per) {
  if (!FOnProgress) return;
  // On a worker thread the percentage is posted to the view's window and Sender is not carried
  // along. With no window to post to, the handler runs on the worker itself.
  if (FAttachedPixoran && FAttachedPixoran->HasParentWindow() && IsIOThread()) {
    FAttachedPixoran->PostIOMessage(PXMSG_IO_PROGRESS, static_cast<uintptr_t>(per), 0);
    return;
  }
  FOnProgress(Sender, per);
}

void TPixoranIO::DoFinishWork() {
  // The final 100 takes the same route as the finish notice and goes first, so progress is
  // complete before the work is reported as finished.
  if (FProgressCallback) FProgressCallback(this, 100);
  if (!FOnFinishWork) return;
  if (FAttachedPixoran && FAttachedPixoran->HasParentWindow() && IsIOThread()) {
    FAttachedPixoran->PostIOMessage(PXMSG_IO_FINISHWORK, 0, 0);
    return;
  }
  FOnFinishWork(this);
}

void TPixoranIO::CheckBitmap() {
  bool ok;
  // For a layer view only the current layer's kind is tested, not FBitmap, which is why
  // PrepareBitmap tests the pointer again.
  if (FAttachedPixoran && FAttachedPixoran->IsLayerView()) {
    ok = FAttachedPixoran->CurrentLayerIsImage();
    if (!ok) {
      // When the current layer is no image, layer 0 is tried before giving up.
      FAttachedPixoran->SetLayersCurrent(0);
      // The view may still be attached only when it did not go away meanwhile.
      ok = FAttachedPixoran && FAttachedPixoran->CurrentLayerIsImage();
    }
  } else {
    ok = FBitmap != nullptr;
  }
  if (!ok) throw EPXException("Active layer does not contain bitmap");
}

// ---------------------------------------------------------------------------------------------
// Common steps

bool TPixoranIO::PrepareBitmap(TPXPixelFormatSet Allowed) {
  CheckBitmap();
  if (!FBitmap) return false;
  // Attached again before each use, so the container follows the platform bitmap as it is now.
  if (FAttachedTBitmap && FOwnsBitmap) FBitmap->AttachTBitmap(FAttachedTBitmap, false);
  return FBitmap->EnsurePixelFormat(Allowed, true);
}

// The record gets the address of FAborting, so SetAborting reaches an operation that is already
// running.
void TPixoranIO::InitProgress(TPXProgressRecord& Rec) { InitProgressRecord(this, &FAborting, Rec, FProgressCallback); }

void TPixoranIO::ApplyDefaultDPI() {
  TIOParams* p = GetParams();
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  if (!p || !s) return;
  // Values below 2 count as unset, and each axis is filled by itself: 300 by 0 keeps 300 and takes
  // the default for Y.
  if (p->DpiX < 2) p->SetDpiX(s->FDefaultDPIX);
  if (p->DpiY < 2) p->SetDpiY(s->FDefaultDPIY);
}

void TPixoranIO::AdjustDPI() {
  if (!PrepareBitmap({})) return;
  TIOParams* p = GetParams();
  const int32_t dpiX = p->DpiX, dpiY = p->DpiY;
  const int32_t width = FBitmap->Width(), height = FBitmap->Height();
  if (dpiX == dpiY || dpiX < 1 || dpiY < 1 || width < 1 || height < 1 || p->Width < 1 || p->Height < 1) return;
  int32_t newWidth = width, newHeight = height;
  // The shorter side is resampled and the longer one kept. 800 x 300 at 200 x 100 dpi becomes 800
  // x 600 at 200 dpi; 300 x 800 at 200 x 100 dpi becomes 150 x 800 at 100 dpi.
  const bool landscape = p->Width > p->Height;
  if (landscape) newHeight = Trunc32(static_cast<long double>(height) / dpiY * dpiX);
  else newWidth = Trunc32(static_cast<long double>(width) / dpiX * dpiY);
  // Truncation can reach zero: a width of 1 at 200 x 100 dpi gives 0.5, hence 0. Leaving here
  // keeps both pixels and parameters unchanged.
  if (newWidth < 1 || newHeight < 1) return;
  if (landscape) {
    p->SetDpiY(dpiX);
    p->Height = newHeight;
  } else {
    p->SetDpiX(dpiY);
    p->Width = newWidth;
  }

  std::unique_ptr<TPXBitmap> alpha;
  // The alpha channel is copied before the format conversion and scaled on its own, by nearest
  // neighbour even when the colours are filtered.
  if (FBitmap->HasAlphaChannel()) alpha = TPXBitmap::CreateCopy(FBitmap->AlphaChannel());
  if (FFilteredAdjustDPI && FBitmap->PixelFormat() != px24RGB) FBitmap->SetPixelFormat(px24RGB);
  std::unique_ptr<TPXBitmap> result = ScaledBitmap(FBitmap, newWidth, newHeight, FFilteredAdjustDPI);
  if (alpha) StretchNearest(alpha.get(), result->AlphaChannel(), nullptr, TPXProgressEvent());
  // The result is assigned into the existing container, so pointers held to FBitmap stay valid.
  FBitmap->AssignFrom(result.get(), false);
}

void TPixoranIO::UpdateAttached() {
  if (FAttachedTBitmap && FBitmap) FBitmap->RemoveAlphaChannel(false, clWhite);
  if (IPXIOView* view = FAttachedPixoran) {
    if (IsIOThread()) {
      // A worker never calls into the view: the UI thread does it in order.
      if (view->HasParentWindow()) view->PostIOMessage(PXMSG_IO_DONE, 0, 0);
      view->QueueToUIThread([view] { view->ImageChange(0); });
    } else {
      view->SetUpdateReason(pxurPictureLoaded);
      view->Update();
      view->ImageChange(0);
    }
  } else if (FAttachedTBitmap) {
    // A TImage has no view to call; marking its bitmap modified is the signal sent here.
    FAttachedTBitmap->SetModified(true);
  }
}

void TPixoranIO::ClearModified(bool KeepLayers) {
  if (FBitmap) FBitmap->SetModified(false);
  IPXIOView* view = FAttachedPixoran;
  if (!view || !view->IsLayerView()) return;
  if (IsIOThread()) {
    view->QueueToUIThread([view, KeepLayers] {
      // The layer count is read inside the queued call, on the UI thread. With three layers and
      // KeepLayers false the view stays modified, since a change in the other layers may still be
      // unsaved.
      if (KeepLayers || view->GetLayersCount() == 1) view->SetModified(false);
    });
  } else if (KeepLayers || view->GetLayersCount() == 1) {
    view->SetModified(false);
  }
}

void TPixoranIO::FinishLoad(bool KeepLayers) {
  // The order matters: updating may mark the platform bitmap modified, so the flags are cleared
  // after it, and the finish notice comes last.
  UpdateAttached();
  ClearModified(KeepLayers);
  DoFinishWork();
}

// ---------------------------------------------------------------------------------------------
// Safe file writing

void TPixoranIO::WriteFileSafely(const std::string& FileName, const std::function<void(TStream* Stream)>& Write) {
  bool renaming = false;
  try {
    const bool written = WriteFileReplacing(FileName, [&](TStream* Stream) {
      Write(Stream);
      // Set once Write has returned without an abort, so the handler below can tell a failure to
      // create the file from one at the final step. Answering false calls off the replacement.
      renaming = !FAborting.load();
      return renaming;
    });
    // A file that was not put in place is reported through the abort flag, not through an
    // exception.
    if (!written) FAborting = true;
  } catch (const EFCreateError&) {
    if (renaming) FAborting = true;  // the rename failed
    throw;
  }
}
