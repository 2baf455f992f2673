// TPixoranProc: construction, attachment to a host, a bitmap or a TImage, the properties and the
// operation frame every operation runs in.
#include <algorithm>
#include <memory>

#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "platform/gdi/Graphics.h"
#include "proc/pixoranproc.h"

namespace {
// Keeps one target pointer, FTargetBitmap, in step with whatever picture is attached, and brackets
// pixel work between a begin and an end call. The target is either a foreign bitmap, with
// FOwnedTarget empty, or a bitmap owned here that stands empty or wraps a TBitmap. BeginOperation
// checks the target, stores undo, converts the format and hands out the target itself or a copy of
// the selection's box. EndOperation puts such a copy back through the mask and notifies the host.
// Since the copy sits in the single FWorkCopy, one operation must end before the next begins.
constexpr const char* kNoBitmapMessage = "Active layer does not contain bitmap";

// A function-local static is built on first use, so hooks can be registered during static
// initialisation of another unit.
TPXImageControlHooks& ImageHooks() {
  static TPXImageControlHooks hooks;
  return hooks;
}

// Copies the box X1..X2, Y1..Y2 of Target (with its palette) into a new bitmap held by Holder
// and moves the box to the copy's own coordinates; returns the copy.
TPXBitmap* CopyBox(TPXBitmap* Target, std::unique_ptr<TPXBitmap>& Holder, int32_t& X1, int32_t& Y1, int32_t& X2,
                   int32_t& Y2, bool WithAlpha) {
  // Replacing the holder's content frees a copy left from earlier work.
  Holder = std::make_unique<TPXBitmap>();
  Holder->Allocate(X2 - X1, Y2 - Y1, Target->PixelFormat());
  if (Target->PixelFormat() == px8p) Target->CopyPaletteTo(Holder.get());
  Target->CopyRectTo(Holder.get(), X1, Y1, 0, 0, X2 - X1, Y2 - Y1, WithAlpha);
  // The box is half-open: 10..30 by 5..15 gives a 20 by 10 copy and comes back as 0..20 by 0..10.
  X1 = 0;
  Y1 = 0;
  X2 = Holder->Width();
  Y2 = Holder->Height();
  return Holder.get();
}
}  // namespace

// Must run before an image control is attached, because SetAttachedTImage throws while either hook
// is unset.
void SetImageControlHooks(const TPXImageControlHooks& Hooks) { ImageHooks() = Hooks; }

const TPXImageControlHooks& ImageControlHooks() { return ImageHooks(); }

PX_CLASS_INFO(TPixoranProc, TComponent, [](TPropertyBuilder<TPixoranProc>& b) {
  b.Bool("AutoUndo", &TPixoranProc::AutoUndo, &TPixoranProc::SetAutoUndo).Default(true);
  b.Event("OnProgress", &TPixoranProc::OnProgress, &TPixoranProc::SetOnProgress);
  b.Bool("PreviewFontEnabled", &TPixoranProc::PreviewFontEnabled, &TPixoranProc::SetPreviewFontEnabled)
      .Default(false);
  b.Int("UndoLimit", &TPixoranProc::UndoLimit, &TPixoranProc::SetUndoLimit).Default(1);
  b.Event("OnFinishWork", &TPixoranProc::OnFinishWork, &TPixoranProc::SetOnFinishWork);
  b.Bool("AutoConvertFormat", &TPixoranProc::AutoConvertFormat, &TPixoranProc::SetAutoConvertFormat)
      .Default(true);
  b.Event("OnSaveUndo", &TPixoranProc::OnSaveUndo, &TPixoranProc::SetOnSaveUndo);
  b.Int("Background", &TPixoranProc::Background, &TPixoranProc::SetBackground, TypeInfo_TColor());
  b.Object<TFont>("PreviewFont", &TPixoranProc::PreviewFont, &TPixoranProc::SetPreviewFont);
  b.Str("PixoranVersion", &TPixoranProc::PixoranVersion, &TPixoranProc::SetPixoranVersion).Stored(false);
})

TPixoranProc::TPixoranProc(TComponent* AOwner)
    : TComponent(AOwner),
      FAutoUndo(AOwner != nullptr),
      FPreviewsParams{prppShowResetButton, prppHardReset},
      FPreviewFont(std::make_unique<TFont>()),
      FOwnedTarget(std::make_unique<TPXBitmap>()),
      FIPDialogParams(std::make_unique<TIPDialogParams>()),
      FUndoStore(std::make_unique<TPXUndoStore>()),
      FRedoStore(std::make_unique<TPXUndoStore>()) {
  // A new object starts on an empty bitmap of its own, so the target is not null until a null
  // bitmap is attached.
  FTargetBitmap = FOwnedTarget.get();
}

// The bitmap stays the caller's and must outlive the returned object. With a null Bitmap the
// target is null and CheckBitmap raises.
std::unique_ptr<TPixoranProc> TPixoranProc::CreateForBitmap(TPXBitmap* Bitmap) {
  auto proc = std::make_unique<TPixoranProc>(nullptr);
  proc->SetAutoUndo(false);
  proc->SetAttachedBitmap(Bitmap);
  return proc;
}

// Both registrations are withdrawn first, so that neither the host nor the image's component calls
// back into a destroyed object.
TPixoranProc::~TPixoranProc() {
  RemoveHostRegistration();
  if (FAttachedTImage) RemoveFreeNotification(FAttachedTImageComponent);
  ClearAllUndo();
  ClearAllRedo();
}

// ---------------------------------------------------------------------------------------------
// Attachment

void TPixoranProc::RemoveHostRegistration() {
  // Needs the host the registration was made with, so callers run this before they change
  // FAttachedPixoran. An id of 0 means none, which makes a second call do nothing.
  if (FAttachedPixoran && FChangeRegistration != 0) FAttachedPixoran->RemoveBitmapChangeEvent(FChangeRegistration);
  FChangeRegistration = 0;
}

// Frees the former owned bitmap, so pointers to it taken earlier, such as one inside a
// TPXProcTarget, are no longer valid.
void TPixoranProc::NewOwnedTarget() {
  FOwnedTarget = std::make_unique<TPXBitmap>();
  FTargetBitmap = FOwnedTarget.get();
}

// Bitmap must not be the one in FOwnedTarget, which is freed here. Null is accepted and leaves no
// target.
void TPixoranProc::SetForeignTarget(TPXBitmap* Bitmap) {
  FOwnedTarget.reset();
  FTargetBitmap = Bitmap;
}

bool TPixoranProc::HostIsLayerView() const {
  return FAttachedPixoran && FAttachedPixoran->IsLayerView();
}

bool TPixoranProc::HostIsVectorView() const {
  return FAttachedPixoran && FAttachedPixoran->HostKind() == pxhkVectorView;
}

void TPixoranProc::SetAttachedPixoran(IPXProcessingHost* Value) {
  RemoveHostRegistration();
  FAttachedPixoran = Value;
  if (!Value) {
    FAttachedTBitmap = nullptr;
    NewOwnedTarget();
    return;
  }
  // A host with a TPXBitmap shares it directly, so operations write into the host's own picture.
  // Otherwise its TBitmap is wrapped by an owned target, and a non-null FAttachedTBitmap marks
  // that case for the rest of the class.
  if (TPXBitmap* bitmap = Value->GetPXBitmap()) {
    SetForeignTarget(bitmap);
    FAttachedTBitmap = nullptr;
  } else {
    FAttachedTBitmap = Value->GetBitmap();
    NewOwnedTarget();
    if (FAttachedTBitmap) FTargetBitmap->AttachTBitmap(FAttachedTBitmap, true);
  }
  // A host and an image control are not held together; the notification goes while its component
  // pointer is still known.
  if (FAttachedTImage) {
    RemoveFreeNotification(FAttachedTImageComponent);
    FAttachedTImage = nullptr;
    FAttachedTImageComponent = nullptr;
  }
  // From here on ViewBitmapChanged keeps the target pointer current when the host replaces its
  // picture or is destroyed.
  FChangeRegistration = Value->AddBitmapChangeEvent(TPXBitmapChangeEvent(this, &TPixoranProc::ViewBitmapChanged));
}

void TPixoranProc::ViewBitmapChanged(TObject* /*Sender*/, int32_t Code) {
  if (Code == pxbcViewDestroyed) {
    // The host is going away and drops its registrations itself; its bitmaps go with it.
    FChangeRegistration = 0;
    FAttachedPixoran = nullptr;
    FAttachedTBitmap = nullptr;
    NewOwnedTarget();
    return;
  }
  if (Code != pxbcBitmapReplaced || !FAttachedPixoran) return;
  // For a wrapped TBitmap the owned target stays and takes the new bitmap; a shared TPXBitmap only
  // needs its pointer replaced.
  if (FAttachedTBitmap) {
    FAttachedTBitmap = FAttachedPixoran->GetBitmap();
    if (FOwnedTarget) {
      if (FAttachedTBitmap) FTargetBitmap->AttachTBitmap(FAttachedTBitmap, true);
      else NewOwnedTarget();
    }
  } else if (TPXBitmap* bitmap = FAttachedPixoran->GetPXBitmap()) {
    SetForeignTarget(bitmap);
  } else if (!FOwnedTarget) {
    FTargetBitmap = nullptr;  // the host holds no picture now: operations raise
  }
}

void TPixoranProc::SetAttachedBitmap(TPXBitmap* Bitmap) {
  // Null does not detach a host or an image control; it only clears a target when neither is
  // attached.
  if (!Bitmap && (FAttachedPixoran || FAttachedTImage)) return;
  RemoveHostRegistration();
  SetForeignTarget(Bitmap);
  FAttachedTBitmap = nullptr;
  if (Bitmap) {
    FAttachedPixoran = nullptr;
    if (FAttachedTImage) {
      RemoveFreeNotification(FAttachedTImageComponent);
      FAttachedTImage = nullptr;
      FAttachedTImageComponent = nullptr;
    }
  }
}

void TPixoranProc::SetAttachedTImage(TImage* Value) {
  // Assigning the same image again returns here, so its picture's bitmap is not read anew.
  if (Value == FAttachedTImage) return;
  const TPXImageControlHooks& hooks = ImageHooks();
  // Tested before anything is changed, so the exception leaves the present attachment intact.
  if (Value && (!hooks.AsComponent || !hooks.PictureBitmap))
    throw EPXException("An image control needs the window layer, which is not registered");
  if (FAttachedTImage) RemoveFreeNotification(FAttachedTImageComponent);
  if (!Value) {
    // Only the wrapping of the image's bitmap ends; a host's or a caller's picture is never
    // freed here.
    if (FAttachedTImage) {
      FAttachedTImage = nullptr;
      FAttachedTImageComponent = nullptr;
      FAttachedTBitmap = nullptr;
      NewOwnedTarget();
    }
    return;
  }
  // Comes before the host pointer is cleared, because the registration is removed through it.
  RemoveHostRegistration();
  FAttachedPixoran = nullptr;
  FAttachedTImage = Value;
  FAttachedTImageComponent = hooks.AsComponent(Value);
  FAttachedTBitmap = hooks.PictureBitmap(Value);
  // A target of our own wraps the image's bitmap, so the previous target (a host's layer or a
  // caller's bitmap) keeps its pixels.
  NewOwnedTarget();
  FTargetBitmap->AttachTBitmap(FAttachedTBitmap, true);
  // Asks to be told when the image's component goes away; Notification then drops the wrapped
  // bitmap.
  FreeNotification(FAttachedTImageComponent);
}

void TPixoranProc::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // The null test matters: without an attached image FAttachedTImageComponent is null too and
  // would match a null AComponent.
  if (Operation == opRemove && AComponent && AComponent == FAttachedTImageComponent) {
    FAttachedTImage = nullptr;
    FAttachedTImageComponent = nullptr;
    FAttachedTBitmap = nullptr;
    NewOwnedTarget();
  }
}

// While a host is attached its colour is used and FBackground rests unchanged, to apply again
// after detaching.
TColor TPixoranProc::Background() { return FAttachedPixoran ? FAttachedPixoran->Background() : FBackground; }

void TPixoranProc::SetBackground(TColor Value) {
  if (FAttachedPixoran) FAttachedPixoran->SetBackground(Value);
  else FBackground = Value;
}

void TPixoranProc::SetPreviewFont(TFont* Value) {
  // The font is copied and null is ignored, so FPreviewFont stays valid.
  if (Value) FPreviewFont->Assign(Value);
}

std::string TPixoranProc::PixoranVersion() const { return "1.0.0"; }

// The settings' default serves when there is no host or the host reports no resolution.
int32_t TPixoranProc::GetImageDpiX() {
  int32_t x = 0, y = 0;
  if (FAttachedPixoran && FAttachedPixoran->GetIODpi(x, y)) return x;
  return GlobalSettingsInstance()->FDefaultDPIX;
}

int32_t TPixoranProc::GetImageDpiY() {
  int32_t x = 0, y = 0;
  if (FAttachedPixoran && FAttachedPixoran->GetIODpi(x, y)) return y;
  return GlobalSettingsInstance()->FDefaultDPIY;
}

// ---------------------------------------------------------------------------------------------
// The operation frame

TPXProcTarget TPixoranProc::CurrentTarget() {
  // The target is a snapshot of bitmap and layer index; -1 stands for a host without layers or no
  // host.
  return TPXProcTarget(FTargetBitmap, HostIsLayerView() ? FAttachedPixoran->LayersCurrent() : -1);
}

TPXProcTarget TPixoranProc::LayerTarget(int32_t Index) {
  if (!HostIsLayerView()) return TPXProcTarget(nullptr, -1);
  // The current layer goes through FTargetBitmap, so that it is the same target the calls without
  // an index use. An index out of range gives a null bitmap, on which CheckBitmap raises.
  if (Index == FAttachedPixoran->LayersCurrent()) return CurrentTarget();
  if (Index < 0 || Index >= FAttachedPixoran->GetLayersCount()) return TPXProcTarget(nullptr, -1);
  return TPXProcTarget(FAttachedPixoran->LayerBitmap(Index), Index);
}

// Without a layer view there is only one picture, so each target counts as current.
bool TPixoranProc::IsCurrent(const TPXProcTarget& Target) {
  return !HostIsLayerView() || Target.LayerIndex() == FAttachedPixoran->LayersCurrent();
}

void TPixoranProc::CheckBitmap() { CheckBitmap(CurrentTarget()); }

void TPixoranProc::CheckBitmap(const TPXProcTarget& Target) {
  if (!Target.Bitmap()) throw EPXException(kNoBitmapMessage);
  // The current target falls back to layer 0's picture when the current layer has none.
  if (HostIsLayerView() && IsCurrent(Target) && !FAttachedPixoran->CurrentLayerIsImage())
    throw EPXException(kNoBitmapMessage);
}

bool TPixoranProc::PrepareBitmap(TPXPixelFormatSet AllowedFormats, bool Check) {
  return PrepareBitmap(CurrentTarget(), AllowedFormats, Check);
}

// With Check a missing picture raises; without it the result is just false. False also comes back
// when EnsurePixelFormat reports failure, so callers must stop then.
bool TPixoranProc::PrepareBitmap(const TPXProcTarget& Target, TPXPixelFormatSet AllowedFormats, bool Check) {
  if (Check) CheckBitmap(Target);
  TPXBitmap* bitmap = Target.Bitmap();
  if (!bitmap) return false;
  // A wrapped TBitmap is attached again before use, with false where a new attachment passes true.
  // The comparison leaves out other layers' bitmaps, which do not wrap it.
  if (FAttachedTBitmap && bitmap == FTargetBitmap) bitmap->AttachTBitmap(FAttachedTBitmap, false);
  return bitmap->EnsurePixelFormat(AllowedFormats, FAutoConvertFormat);
}

bool TPixoranProc::GetSelectionBox(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2, const TPoint*& Points,
                                   int32_t& PointCount, TPXMask*& Mask) {
  return SelectionBoxOf(CurrentTarget(), X1, Y1, X2, Y2, Points, PointCount, Mask);
}

// The box starts as the whole picture and is narrowed only by an active selection with a non-empty
// mask. The result tells whether a selection is active; Mask is set before that test, so it can be
// non-null with a false result.
bool TPixoranProc::SelectionBoxOf(const TPXProcTarget& Target, int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2,
                                  const TPoint*& Points, int32_t& PointCount, TPXMask*& Mask) {
  TPXBitmap* bitmap = Target.Bitmap();
  if (FAttachedTBitmap && bitmap && bitmap == FTargetBitmap) bitmap->AttachTBitmap(FAttachedTBitmap, false);
  X1 = 0;
  Y1 = 0;
  X2 = bitmap ? bitmap->Width() : 0;
  Y2 = bitmap ? bitmap->Height() : 0;
  Points = nullptr;
  PointCount = 0;
  Mask = nullptr;
  // The selection belongs to the current layer, so work on another layer covers its whole picture.
  if (!HostIsLayerView() || !IsCurrent(Target)) return false;
  Mask = FAttachedPixoran->SelectionMask();
  if (!FAttachedPixoran->SelectionActive()) return false;
  Points = FAttachedPixoran->SelectionPoints();
  PointCount = FAttachedPixoran->SelectionPointCount();
  if (Mask && !Mask->IsEmpty()) {
    // The box is kept inside the picture so that a mask larger than it never leads outside.
    X1 = std::clamp(Mask->X1(), 0, X2);
    Y1 = std::clamp(Mask->Y1(), 0, Y2);
    // The mask's last column is inclusive, hence the + 1. On a picture 100 wide, mask columns
    // 90..120 give 90..100, and columns 110..120 give the empty box 100..100.
    X2 = std::clamp(Mask->X2() + 1, X1, X2);
    Y2 = std::clamp(Mask->Y2() + 1, Y1, Y2);
  }
  return true;
}

bool TPixoranProc::BeginOperation(TPXPixelFormatSet AllowedFormats, int32_t& X1, int32_t& Y1, int32_t& X2,
                                  int32_t& Y2, const std::string& Caption, TPXBitmap*& WorkBitmap, TPXMask*& Mask,
                                  int32_t OperationCode, bool UseSelection) {
  return BeginOperation(CurrentTarget(), AllowedFormats, X1, Y1, X2, Y2, Caption, WorkBitmap, Mask, OperationCode,
                        UseSelection);
}

bool TPixoranProc::BeginOperation(const TPXProcTarget& Target, TPXPixelFormatSet AllowedFormats, int32_t& X1,
                                  int32_t& Y1, int32_t& X2, int32_t& Y2, const std::string& Caption,
                                  TPXBitmap*& WorkBitmap, TPXMask*& Mask, int32_t OperationCode, bool UseSelection) {
  WorkBitmap = nullptr;
  Mask = nullptr;
  X1 = Y1 = X2 = Y2 = 0;
  CheckBitmap(Target);
  // Stored before the format conversion, so that undo brings back the picture in its former
  // format. The entry remains if the preparation below fails.
  if (FAutoUndo) StoreUndoState(Target, Caption, pxuImage, true, OperationCode);
  if (!PrepareBitmap(Target, AllowedFormats, true)) return false;
  const TPoint* points = nullptr;
  int32_t pointCount = 0;
  SelectionBoxOf(Target, X1, Y1, X2, Y2, points, pointCount, Mask);
  FWorkCopy.reset();
  // Whoever gets a copy must use the returned box, now relative to the copy, and finish with
  // EndOperation, or the result never reaches the picture.
  if (UseSelection && Mask && !Mask->IsEmpty() && X2 > X1 && Y2 > Y1)
    WorkBitmap = CopyBox(Target.Bitmap(), FWorkCopy, X1, Y1, X2, Y2, true);
  else
    WorkBitmap = Target.Bitmap();
  return true;
}

void TPixoranProc::EndOperation(TPXBitmap* WorkBitmap, TPXMask* Mask) {
  EndOperation(CurrentTarget(), WorkBitmap, Mask);
}

void TPixoranProc::EndOperation(const TPXProcTarget& Target, TPXBitmap* WorkBitmap, TPXMask* Mask) {
  TPXBitmap* target = Target.Bitmap();
  // When the work was done on the target itself the pixels are already in place, and only the
  // notification below is left.
  if (WorkBitmap && WorkBitmap != target && target) {
    if (Mask) {
      // The work copy holds the mask's box (clipped to the picture); the mask addresses it
      // relative to the box's origin and the picture absolutely.
      Mask->CopyBitmapWithMask(target, WorkBitmap, false, true, false);
      if (TPXBitmap* workAlpha = WorkBitmap->PeekAlphaChannel()) {
        // The opaque mark may be out of date after the operation, so it is measured again before
        // it decides whether alpha is written back.
        workAlpha->UpdateFull();
        if (!workAlpha->Full()) {
          // The target may have no alpha channel yet, so one is requested here rather than peeked
          // at.
          TPXBitmap* alpha = target->GetAlphaChannel();
          Mask->CopyBitmapWithMask(alpha, workAlpha, false, true, false);
          alpha->MarkAlphaChanged();
        }
      }
    }
    if (WorkBitmap == FWorkCopy.get()) FWorkCopy.reset();
  }
  ImageChanged(Target);
}

// The lighter frame: it stores no undo, returns false instead of raising on a missing picture, and
// copies without alpha. Its copy has a holder of its own, so a running operation's FWorkCopy is
// untouched.
bool TPixoranProc::BeginSelectionWork(TPXPixelFormatSet AllowedFormats, int32_t& X1, int32_t& Y1, int32_t& X2,
                                      int32_t& Y2, TPXBitmap*& WorkBitmap, TPXMask*& Mask) {
  WorkBitmap = nullptr;
  Mask = nullptr;
  X1 = Y1 = X2 = Y2 = 0;
  if (!PrepareBitmap(AllowedFormats, false)) return false;
  const TPoint* points = nullptr;
  int32_t pointCount = 0;
  GetSelectionBox(X1, Y1, X2, Y2, points, pointCount, Mask);
  FSelectionCopy.reset();
  if (Mask && !Mask->IsEmpty() && X2 > X1 && Y2 > Y1)
    WorkBitmap = CopyBox(FTargetBitmap, FSelectionCopy, X1, Y1, X2, Y2, false);
  else
    WorkBitmap = FTargetBitmap;
  return true;
}

// Nothing is written back: changes made to a copy are lost, while changes made to the target
// itself stay.
void TPixoranProc::EndSelectionWork(TPXBitmap* WorkBitmap) {
  if (WorkBitmap && WorkBitmap == FSelectionCopy.get()) FSelectionCopy.reset();
}

void TPixoranProc::ImageChanged() { ImageChanged(CurrentTarget()); }

void TPixoranProc::ImageChanged(const TPXProcTarget& Target) {
  TPXBitmap* bitmap = Target.Bitmap();
  if (!bitmap) return;
  // A target that wraps a TBitmap keeps no alpha channel after an operation, whatever the
  // operation created.
  if (FAttachedTBitmap && bitmap == FTargetBitmap) bitmap->RemoveAlphaChannel(false, 0);
  bitmap->DoChange();
  // With a host the change is reported through it alone; the TBitmap's modified flag is set only
  // without one.
  if (FAttachedPixoran) {
    FAttachedPixoran->SetUpdateReason(5);
    FAttachedPixoran->Update();
    FAttachedPixoran->ImageChange(1);
    return;
  }
  if (FAttachedTBitmap) FAttachedTBitmap->SetModified(true);
}

void TPixoranProc::DoFinishWork() {
  // Progress reaches 100 before the finish event, so a handler of the latter sees completed
  // progress.
  if (FOnProgress) FOnProgress(this, 100);
  if (FOnFinishWork) FOnFinishWork(this);
}

void TPixoranProc::DoProgress(int32_t Percent) {
  if (FOnProgress) FOnProgress(this, std::clamp(Percent, 0, 100));
}

// The record carries the handler itself, possibly empty, so calls through it bypass DoProgress and
// its clamping to 0..100.
TPXProgressRecord TPixoranProc::MakeProgressRecord() {
  TPXProgressRecord rec;
  rec.Event = FOnProgress;
  rec.Sender = this;
  return rec;
}
