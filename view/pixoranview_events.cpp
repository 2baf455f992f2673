// TPixoranView's attached components and events: the I/O and processing components made on
// first use with the view's handlers, the transition events, picture access and the alpha
// channel, the external bitmap, the library's messages, image, layer and view events, playback
// and the cursors.
#include <algorithm>
#include <cmath>

#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pxioparams.h"
#include "platform/forms/Forms.h"
#include "view/pixoranview.h"
#include "view/tools/pixoranview_toolscope.h"
#include "view/pxxRulers.h"

// ---------------------------------------------------------------------------------------------
// Attached components

TPixoranIO* TPixoranView::GetIO() {
  // While a staging I/O object is set, callers of GetIO get it instead of FIO, so parameters read
  // or written through this method are the staging object's, and FIO is neither made nor touched.
  if (FStagingIO) return FStagingIO.get();
  if (!FIO) {
    FIO = std::make_unique<TPixoranIO>(this).release();  // owned by the view as a component
    FIO->SetAttachedPixoran(this);
    // Handlers assigned before the component existed were kept only in the view's fields; without
    // this copy the new component would not call them.
    CopyHandlersToIO();
  }
  return FIO;
}

// Made on first use like the I/O component, but with no staging object to take its place.
TPixoranProc* TPixoranView::GetProc() {
  if (!FProc) {
    FProc = std::make_unique<TPixoranProc>(this).release();  // owned by the view as a component
    FProc->SetAttachedPixoran(this);
    CopyHandlersToProc();
  }
  return FProc;
}

void TPixoranView::CopyHandlersToIO() {
  if (!FIO) return;
  FIO->SetOnProgress(FOnProgress);
  FIO->SetOnFinishWork(FOnFinishWork);
  FIO->SetOnAcquireBitmap(FOnAcquireBitmap);
  FIO->SetOnPrintPage(FOnPrintPage);
}

void TPixoranView::CopyHandlersToProc() {
  if (!FProc) return;
  FProc->SetOnProgress(FOnProgress);
  FProc->SetOnFinishWork(FOnFinishWork);
  FProc->SetOnSaveUndo(FOnSaveUndo);
  FProc->SetUndoRedoCallback(FOnUndoRedo);
}

// The field keeps the handler for a component made later, and a component that already exists gets
// it at once. Assigning a handler makes no component; the other setters of this group work the
// same way.
void TPixoranView::SetOnProgress(const TPXProgressEvent& Value) {
  FOnProgress = Value;
  if (FIO) FIO->SetOnProgress(Value);
  if (FProc) FProc->SetOnProgress(Value);
}

void TPixoranView::SetOnFinishWork(const TNotifyEvent& Value) {
  FOnFinishWork = Value;
  if (FIO) FIO->SetOnFinishWork(Value);
  if (FProc) FProc->SetOnFinishWork(Value);
}

void TPixoranView::SetOnAcquireBitmap(const TPXAcquireBitmapEvent& Value) {
  FOnAcquireBitmap = Value;
  if (FIO) FIO->SetOnAcquireBitmap(Value);
}

void TPixoranView::SetOnPrintPage(const TPXPrintPageEvent& Value) {
  FOnPrintPage = Value;
  if (FIO) FIO->SetOnPrintPage(Value);
}

void TPixoranView::SetOnSaveUndo(const TPXSaveUndoEvent& Value) {
  FOnSaveUndo = Value;
  if (FProc) FProc->SetOnSaveUndo(Value);
}

void TPixoranView::SetOnUndoRedo(const TPXOnUndoRedoEvent& Value) {
  FOnUndoRedo = Value;
  if (FProc) FProc->SetUndoRedoCallback(Value);
}

TPXTransitionEffects* TPixoranView::GetTransition() {
  if (!FTransition) FTransition = std::make_unique<TPXTransitionEffects>(this);
  return FTransition.get();
}

// Reading the handler of a view without a transition object gives an empty one and makes nothing;
// the setters go through GetTransition and so do make it.
TNotifyEvent TPixoranView::GetOnTransitionStop() const {
  return FTransition ? FTransition->OnTransitionStop : TNotifyEvent();
}
void TPixoranView::SetOnTransitionStop(const TNotifyEvent& Value) { GetTransition()->OnTransitionStop = Value; }
TPXTransitionStepEvent TPixoranView::GetOnTransitionStep() const {
  return FTransition ? FTransition->OnTransitionStep : TPXTransitionStepEvent();
}
void TPixoranView::SetOnTransitionStep(const TPXTransitionStepEvent& Value) {
  GetTransition()->OnTransitionStep = Value;
}
TPXOnTransitionPaint TPixoranView::GetOnTransitionPaint() const {
  return FTransition ? FTransition->OnTransitionPaint : TPXOnTransitionPaint();
}
void TPixoranView::SetOnTransitionPaint(const TPXOnTransitionPaint& Value) {
  GetTransition()->SetOnTransitionPaint(Value);
}

// ---------------------------------------------------------------------------------------------
// Picture access

TBitmap* TPixoranView::GetBitmap() {
  // Not a plain read: the view is switched to its legacy bitmap first, and FLegacyTBitmap is
  // looked at only after that.
  SetLegacyBitmap(true);
  return FLegacyTBitmap;
}

TPXBitmap* TPixoranView::GetAlphaChannel() {
  if (!FHasImageLayer || !FMainBitmap) return nullptr;
  return FMainBitmap->GetAlphaChannel();
}

bool TPixoranView::HasAlphaChannel() { return FHasImageLayer && FMainBitmap && FMainBitmap->HasAlphaChannel(); }

void TPixoranView::RemoveAlphaChannel(bool Merge) {
  if (!FHasImageLayer || !FMainBitmap) return;
  FMainBitmap->RemoveAlphaChannel(Merge, Background());
  Update();
}

void TPixoranView::SetEnableAlphaChannel(bool Value) {
  if (Value == FEnableAlphaChannel) return;
  FEnableAlphaChannel = Value;
  Update();
}

// Makes Bitmap the picture of the current image layer and of the view, or, for null, goes back to
// a bitmap held by the layer. FMainBitmap, the bitmap's owner view and FLegacyTBitmap must change
// together, since other methods read FMainBitmap without asking the layer.
void TPixoranView::SetExternalBitmap(TPXBitmap* Bitmap) {
  if (LayerList().Current < 0) return;
  // When the current layer is not an image layer, layer 0 is made current; if that is no image
  // layer either, the picture stays as it was.
  if (!FHasImageLayer) SetLayersCurrent(0);
  auto* layer = dynamic_cast<TPXImageLayer*>(CurrentLayer());
  if (!layer) return;
  // A picture another view owns (a navigator shows its master's) keeps its owner.
  if (FMainBitmap && FMainBitmap->OwnerView() == this) FMainBitmap->SetOwnerView(nullptr);
  if (!Bitmap) {
    layer->SetBitmap(nullptr, true);
    // The layer is asked for its bitmap after the reset and the result is used without a test, so
    // the layer must hold a bitmap again at this point.
    FMainBitmap = layer->Bitmap();
    FMainBitmap->SetOwnerView(this);
    FLegacyTBitmap = nullptr;
    return;
  }
  layer->SetBitmap(Bitmap, false);
  Bitmap->SetOwnerView(this);
  FMainBitmap = Bitmap;
  // Only a picture stored in a platform bitmap has one to hand out; for other storage the field is
  // cleared so that it does not go on pointing into the previous picture.
  FLegacyTBitmap = Bitmap->Location() == pxTBitmap ? Bitmap->GetVclBitmap() : nullptr;
  CallBitmapChangeEvents(pxbcBitmapReplaced);
  Update();
}

TBitmap* TPixoranView::GetBackBuffer() { return BackBuffer() ? BackBuffer()->GetVclBitmap() : nullptr; }

// ---------------------------------------------------------------------------------------------
// The library's messages

void TPixoranView::IOMessage(TMessage& Message) {
  switch (Message.Msg) {
    case PXMSG_IO_DONE: Update(); break;
    case PXMSG_IO_PROGRESS:
      if (FOnProgress) FOnProgress(this, static_cast<int32_t>(Message.WParam));
      break;
    case PXMSG_IO_FINISHWORK:
      if (FOnFinishWork) FOnFinishWork(this);
      break;
    case PXMSG_DSHOW_FRAME:
    case PXMSG_DSHOW_EVENT: VideoMessage(Message); break;
    case PXMSG_MF_NOTIFY:
      // A notification without a reader in LParam is dropped. Only the low byte of WParam is the
      // type: 0x0105 gives 5.
      if (Message.LParam && FOnMediaFoundationNotify)
        FOnMediaFoundationNotify(this, reinterpret_cast<TPXMediaFoundationReader*>(Message.LParam),
                                 static_cast<TPXMediaFountationNotifyType>(Message.WParam & 0xFF));
      break;
    default: break;
  }
}

void TPixoranView::VideoMessage(TMessage& Message) {
  // Only the video object the view's I/O object holds: a message of one gone meanwhile is dropped.
  IPXIOMediaReader* video = FIO ? FIO->GetDShow() : nullptr;
  // LParam is only compared with the held object's address, not followed, so a message naming a
  // destroyed object does no harm here.
  if (!video || Message.LParam != reinterpret_cast<LPARAM>(video) || !video->GetConnected()) return;
  if (Message.Msg == PXMSG_DSHOW_FRAME) {
    // Frame notification is off while the handler runs. It is turned on again after a normal
    // return and also in the catch, otherwise one handler that throws would leave it off.
    video->SetFrameNotificationArmed(false);
    try {
      if (FOnDShowNewFrame) FOnDShowNewFrame(this);
    } catch (...) {
      video->SetFrameNotificationArmed(true);
      throw;
    }
    video->SetFrameNotificationArmed(true);
    // The windowless video shows the new frame.
    int32_t w = 0, h = 0;
    // Both sizes start at 0, so a query that fills in nothing leads to no repaint.
    video->GetNativeVideoSize(w, h);
    if (w > 0 && h > 0) Invalidate();
    return;
  }
  // With a handler assigned the event is left for it to read: the code below would take it first,
  // and the end of the stream is not marked here.
  if (FOnDShowEvent) {
    FOnDShowEvent(this);
    return;
  }
  int32_t code = 0;
  if (video->GetEventCode(code) && code == 1) video->SetEndOfStream(true);
}

// ---------------------------------------------------------------------------------------------
// Image, layer and view events

void TPixoranView::ImageChange(int32_t ChangeSource) {
  // A layer growing under a layer tool reports nothing until the tool is done.
  if (ChangeSource == 3 && (LayerCreateToolHoldsLayer(this) || LayerPointsToolBusy(this))) return;
  // Update does not auto-fit while FUserZoomed is set. Sources 0 and 2 clear it, so the next
  // Update may fit the picture again; a layer change (3) keeps the zoom the user chose.
  if (ChangeSource == 0 || ChangeSource == 2) FUserZoomed = false;
  FModified = true;
  if (FOnImageChange) FOnImageChange(this);
  if (FOnImageChangeEx) FOnImageChangeEx(this, ChangeSource);
  ToolsImageChanged();
  // Update rebuilds the blurred backdrop from layer 0 when this is set and the style is
  // pxbsBlurredImage.
  FBackdropStale = true;
  // Restarted because the delay is read from the current image's parameters; when the view is not
  // playing, this only stops a timer.
  StartPlayTimer();
  const TComponentState state = ComponentState();
  // Counts as a change by the user only on layer 0, outside loading, reading and designing, and
  // not when the update is merely for display. Once set, the flag is not cleared here.
  if (!FImageUserChanged && FUpdateReason != pxurDisplay && LayerList().Current == 0 && !state.Contains(csLoading) &&
      !state.Contains(csReading) && !state.Contains(csDesigning))
    FImageUserChanged = true;
  CallBitmapChangeEvents(pxbcImageChanged);
}

void TPixoranView::DoLayerNotify(int32_t Layer, TPXLayerEvent Event) {
  // The pointer events need a layer: with a negative index they are dropped before any handler is
  // called.
  const bool pointerEvent =
      Event == pxlLeftClicked || Event == pxlRightClicked || Event == pxlDblClicked || Event == pxlMouseOver;
  if (pointerEvent && Layer < 0) return;
  if (FOnLayerNotify || FOnLayerNotifyEx) {
    // The handlers run with the event selection base in place of the view's own. The swap is
    // undone after a normal return and after an exception, so the two bases do not stay exchanged.
    SwapSelectionBase();
    // These six events reach only the extended handler; the others go to both, the plain one
    // first.
    const bool exOnly = Event == pxlBeginResizing || Event == pxlBeginRotating || Event == pxlBeginMoving ||
                        Event == pxlBeginCreating || Event == pxlBeforeRemove || Event == pxlRemoved;
    try {
      if (!exOnly && FOnLayerNotify) FOnLayerNotify(this, Layer, Event);
      if (FOnLayerNotifyEx) FOnLayerNotifyEx(this, Layer, Event);
    } catch (...) {
      SwapSelectionBase();
      throw;
    }
    SwapSelectionBase();
  }
  // Runs after the handlers, and also when none is assigned. Events that altered a layer are
  // reported as an image change with source 3, while the begin events, which have altered nothing
  // yet, report none.
  switch (Event) {
    case pxlMoved:
    case pxlResized:
    case pxlRotated:
    case pxlEdited:
    case pxlCreated:
    case pxlAction:
    case pxlArranged:
    case pxlRemoved:
    case pxlEditedProps: ImageChange(3); break;
    case pxlSelected:
    case pxlDeselected: CallBitmapChangeEvents(pxbcLayerSelection); break;
    default: break;
  }
}

void TPixoranView::DoViewChanging(int32_t Change, double NewValue) {
  if (FOnViewChanging) FOnViewChanging(this, Change, NewValue);
}

// The rulers and the text editor are placed before the handler is called, so it sees them at the
// new view; the navigator's frame follows last and takes in what the handler may have changed.
void TPixoranView::DoViewChange(int32_t Change) {
  if (FRulers) FRulers->LayoutRulers(false);
  PlaceTextEditor();
  if (FOnViewChange) FOnViewChange(this, Change);
  UpdateNavigatorFrame();
}

// Its own inverse: calls must come in pairs, as an odd number leaves the two bases exchanged.
void TPixoranView::SwapSelectionBase() { std::swap(FSelectionBase, FEventSelectionBase); }

void TPixoranView::DoZoomIn(double& NewZoom) {
  SwapSelectionBase();
  if (FOnZoomIn) FOnZoomIn(this, NewZoom);
  SwapSelectionBase();
}

void TPixoranView::DoZoomOut(double& NewZoom) {
  SwapSelectionBase();
  if (FOnZoomOut) FOnZoomOut(this, NewZoom);
  SwapSelectionBase();
}

void TPixoranView::DoLayerSelectionChange(TObject* /*Sender*/) {
  if (FOnLayerSelectionChange) FOnLayerSelectionChange(this);
}

void TPixoranView::DoBeforeDrawLayer(TPXBitmap* Dest, int32_t LayerIndex) {
  if (FOnBeforeDrawLayer) FOnBeforeDrawLayer(this, Dest, LayerIndex);
}

// ---------------------------------------------------------------------------------------------
// Playback

void TPixoranView::SetPlaying(bool Value) {
  if (Value == FPlaying) return;
  // Set before the timer is started, because StartPlayTimer does nothing while FPlaying is false.
  FPlaying = Value;
  if (Value) StartPlayTimer();
  else StopPlayTimer();
}

// Sets a timer for the current image only. Stopping the old one first keeps the view at one timer,
// so this may be called at any time, as ImageChange does.
void TPixoranView::StartPlayTimer() {
  StopPlayTimer();
  if (!FPlaying) return;
  TIOParams* params = GetIO()->Params();
  if (params->ImageCount < 2) return;
  // A speed of 0 would divide by zero below and is replaced by normal speed for good.
  if (FPlaySpeed == 0) FPlaySpeed = 1.0;
  // A delay of 200 ms at speed 2 gives 100 ms, at speed 0.5 it gives 400 ms. A result below 1,
  // from an image without a delay or a negative speed, becomes 100 ms.
  int64_t delay = Round(params->GetImageDelayTime() / FPlaySpeed);
  if (delay < 1) delay = 100;
  if (delay > 0 && HasParentWindow()) {
    const UINT interval = static_cast<UINT>(std::min<int64_t>(delay, INT32_MAX));
    // The id is kept only when the system made the timer, so a failed call leaves nothing for
    // StopPlayTimer to kill.
    if (SetTimer(Handle(), 1, interval)) FPlayTimerId = 1;
  }
}

void TPixoranView::StopPlayTimer() {
  if (FPlayTimerId == 0) return;
  if (HandleAllocated()) KillTimer(Handle(), 1);
  FPlayTimerId = 0;
}

void TPixoranView::PlayTimerFired() {
  // The timer is stopped while the next image is read and set again afterwards with that image's
  // own delay, so a slow read does not pile up ticks.
  StopPlayTimer();
  TPixoranIO* io = GetIO();
  TIOParams* params = io->Params();
  // ImageIndex counts from 0: with three images, 0 and 1 take this branch and 2, the last, takes
  // the other. Without looping that seek is still done before playback ends.
  if (params->ImageIndex < params->ImageCount - 1) {
    io->Seek(2, "");
  } else {
    io->Seek(0, "");
    if (!FPlayLoop) {
      SetPlaying(false);
      return;
    }
  }
  // An aborted read sets no new timer, though FPlaying stays true.
  if (!io->Aborting()) StartPlayTimer();
}

void TPixoranView::WMTimer(TWMTimer& Message) {
  // A tick already queued when the timer was killed still arrives; FPlayTimerId is 0 then, and the
  // tick goes to the base class without advancing the picture.
  if (Message.TimerID == 1 && FPlayTimerId != 0) {
    PlayTimerFired();
    return;
  }
  TPXView::WMTimer(Message);
}

// ---------------------------------------------------------------------------------------------
// Cursors

void TPixoranView::SetCursor(TCursor Value) {
  TCursor cur = Value;
  // The handler may replace the cursor, and what it leaves becomes the default that RestoreCursor
  // goes back to.
  if (FOnSetCursor) FOnSetCursor(this, cur);
  FDefaultCursor = cur;
  TControl::SetCursor(cur);
  FCursor = cur;
}

void TPixoranView::SetTempCursor(TCursor Value, bool AlsoScreen) {
  // While a zone cursor is in use the view draws it itself, so the system cursor is hidden
  // whatever was asked for.
  TCursor cur = FZoneCursorShapeInUse != pxcsDefault ? crNone : Value;
  if (FOnSetCursor) FOnSetCursor(this, cur);
  if (!FAutoCursors) return;
  TControl::SetCursor(cur);
  FCursor = cur;
  if (AlsoScreen) {
    if (TScreen* screen = Screen()) {
      FSavedScreenCursor = screen->Cursor();
      screen->SetCursor(cur);
    }
  }
}

// Goes through SetTempCursor, so a zone cursor in use still hides the default cursor. The saved
// screen cursor is put back once, and not before the zone cursor is gone; -1 means none is saved.
void TPixoranView::RestoreCursor() {
  SetTempCursor(FDefaultCursor, false);
  if (FSavedScreenCursor != -1 && FZoneCursorShapeInUse == pxcsDefault) {
    if (TScreen* screen = Screen()) screen->SetCursor(FSavedScreenCursor);
    FSavedScreenCursor = -1;
  }
}

void TPixoranView::SetZoneCursor(TPXCursorShape Value) {
  FZoneCursor = Value;
  SetZoneCursorShape(pxcsDefault, 0, 0);
}

int32_t TPixoranView::ZoneCursorSize() const {
  // A square zone is given as its side, another as X * 10000 + Y: 20 by 30 is 200030.
  // SetZoneCursorSize takes it apart again, 200030 / 10000 = 20 and the remainder 30, which needs
  // Y to stay below 10000.
  if (FZoneCursorSize.X == FZoneCursorSize.Y) return FZoneCursorSize.X;
  return FZoneCursorSize.Y + FZoneCursorSize.X * 10000;
}

void TPixoranView::SetZoneCursorSize(int32_t Value) {
  if (Value > 9999) FZoneCursorSize = TPoint(Value / 10000, Value % 10000);
  else FZoneCursorSize = TPoint(Value, Value);
  SetZoneCursorShape(pxcsDefault, 0, 0);
}

void TPixoranView::SetZoneCursorShape(TPXCursorShape Shape, int32_t Width, int32_t Height) {
  const TPXCursorShape oldShape = FZoneCursorShapeInUse;
  const TPoint oldSize = FZoneCursorSizeInUse;
  // A tool can put its own shape and size in place of the view's; a width of 0 or pxcsDefault
  // returns to FZoneCursor and its size. A height of 0 makes the zone square.
  if (Width > 0 && Shape != pxcsDefault) {
    FZoneCursorShapeInUse = Shape;
    FZoneCursorSizeInUse = TPoint(Width, Height > 0 ? Height : Width);
  } else {
    FZoneCursorShapeInUse = FZoneCursor;
    FZoneCursorSizeInUse = FZoneCursorSize;
  }
  // Must follow the change of the shape in use, which both RestoreCursor and SetTempCursor test.
  RestoreCursor();
  // The zone the last paint drew goes, and the new one shows where the mouse is, without
  // waiting for the mouse to move.
  if ((FZoneCursorShapeInUse == oldShape && FZoneCursorSizeInUse == oldSize) || !HandleAllocated()) return;
  // What the last pointer move invalidated was painted already: only the zones go now.
  Painter().PendingUpdateRect = TRect(0, 0, 0, 0);
  AccumulateUpdateRect(Painter().ZoneCursorRect);
  Painter().ZoneCursorRect = TRect(0, 0, 0, 0);
  if (FZoneCursorShapeInUse != pxcsDefault) {
    const TPoint p = ScreenToClient(Mouse()->CursorPos());
    AccumulateUpdateRect(ZoneCursorArea(p.X, p.Y));
  }
  if (!Painter().PendingUpdateRect.IsEmpty()) InvalidateRect(Handle(), &Painter().PendingUpdateRect, FALSE);
}

TRect TPixoranView::ZoneCursorArea(int32_t X, int32_t Y) const {
  // The size is in picture pixels and counts to each side of the centre: 50 at 200% reaches 100
  // client pixels, while 5 at 100% is raised to 13 to leave room for the cross.
  const int32_t w = static_cast<int32_t>(std::ceil(std::max(FZoneCursorSizeInUse.X * FZoomX / 100, 13.0)));
  const int32_t h = static_cast<int32_t>(std::ceil(std::max(FZoneCursorSizeInUse.Y * FZoomY / 100, 13.0)));
  // The cross reaches X + 13 and Y + 13: those pixels are the zone's too.
  return TRect(X - w, Y - h, X + w + 1, Y + h + 1);
}
