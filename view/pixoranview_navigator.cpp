// The navigator link: a second TPixoranView (the navigator) shows the master's whole picture,
// fitted, with its own fixed-size rectangle selection as a frame around the part the master
// shows. The master keeps the frame in step with its scrolling and zooming; dragging the frame
// scrolls the master; the navigator's wheel may zoom the master; with flag 2 the navigator
// darkens what lies outside the frame.
//
// The navigator shows the master's picture object without owning it. It follows the master's
// bitmap-change callbacks and, before every update or paint, checks that it still shows the
// master's current picture, so that a picture the master frees or replaces is never drawn.
#include <algorithm>

#include "core/hypxutils_ui.h"
#include "core/pxxBitmaps.h"
#include "platform/forms/Forms.h"
#include "view/pixoranview.h"

namespace {

class TBusyScope {
 public:
  explicit TBusyScope(bool& Flag) : flag_(Flag) { flag_ = true; }
  ~TBusyScope() { flag_ = false; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Linking and unlinking (on the master)

void TPixoranView::SetNavigator(TPixoranView* View, uint8_t Flags) {
  if (View == this) View = nullptr;  // a view cannot navigate itself
  if (View && !FHasImageLayer) SetLayersCurrent(0);
  ReleaseNavigator();
  FNavigator = View;
  if (!View) return;
  // A view serves one master: a navigator linked elsewhere is taken from its old master first.
  if (View->FNavigatorMaster && View->FNavigatorMaster != this) View->FNavigatorMaster->SetNavigator(nullptr, 0);
  FNavigator = View;
  View->FIsNavigator = true;
  View->FNavigatorMaster = this;
  View->FNavigatorFlags = Flags;
  View->SetEnableAlphaChannel(FEnableAlphaChannel);
  View->SetAutoShrink(true);
  View->SetAutoStretch(true);
  View->SetMouseInteractGeneral(TPXMouseInteract{miSelect});
  View->SetSelectionBase(pxsbBitmap);
  View->SetSelectionOptions(TPXSelectionOptions{pxsoMoveable, pxsoCanScroll});
  if (View->NavigatorSharesPicture()) View->ShowNavigatorPicture(FMainBitmap);
  View->SetOnSelectionChanging(TNotifyEvent(this, &TPixoranView::NavigatorSelectionMoved));
  if (Flags & 1) View->SetOnMouseWheel(TMouseWheelEvent(this, &TPixoranView::NavigatorMouseWheel));
  // The navigator follows the picture this view shows: a new one (code 0) is taken at once, a
  // view going away (code 1) leaves the navigator a picture of its own.
  FNavigatorCallback = AddBitmapChangeEvent(TPXBitmapChangeEvent([View](TObject* Sender, int32_t Code) {
    auto* master = dynamic_cast<TPixoranView*>(Sender);
    if (!master || master->FNavigator != View) return;
    if (Code == pxbcBitmapReplaced) View->NavigatorFollowMaster();
    else if (Code == pxbcViewDestroyed) master->SetNavigator(nullptr, 0);
  }));
  FreeNotification(View);
  View->Update();
  UpdateNavigatorFrame();
}

// Takes the link down: the navigator's handlers are cleared and it gets a picture of its own.
void TPixoranView::ReleaseNavigator() {
  TPixoranView* old = FNavigator;
  RemoveBitmapChangeEvent(FNavigatorCallback);
  FNavigatorCallback = 0;
  FNavigator = nullptr;
  if (!old) return;
  old->SetOnSelectionChanging(nullptr);
  if (old->FNavigatorFlags & 1) old->SetOnMouseWheel(nullptr);
  // A navigator that shares the picture returns to one of its own; one that kept its own copy
  // (flag 4, or a virtual master picture) keeps it.
  if (old->FNavShowsMaster) old->ShowNavigatorPicture(nullptr);
  old->FIsNavigator = false;
  old->FNavigatorMaster = nullptr;
  old->FNavigatorFlags = 0;
  RemoveFreeNotification(old);
  old->Update();
}

// Whether this navigator should show its master's picture object (not flag 4, not a virtual
// picture).
bool TPixoranView::NavigatorSharesPicture() const {
  if (!FNavigatorMaster || (FNavigatorFlags & 4)) return false;
  TPXBitmap* picture = FNavigatorMaster->FMainBitmap;
  return picture && !picture->IsVirtual();
}

// Re-points a navigator at its master's current picture when the master replaced it; a master
// without a picture it may show leaves the navigator one of its own. Compares addresses only:
// the picture shown last may already be freed.
void TPixoranView::NavigatorFollowMaster() {
  if (!FIsNavigator || !FNavigatorMaster) return;
  if (NavigatorSharesPicture()) {
    if (!FNavShowsMaster || FNavigatorMaster->FMainBitmap != FMainBitmap)
      ShowNavigatorPicture(FNavigatorMaster->FMainBitmap);
  } else if (FNavShowsMaster) {
    ShowNavigatorPicture(nullptr);
  }
}

// The navigator's image layer shows Bitmap without owning it, or (nil) a new empty picture of
// its own. The master stays the owner view of its picture.
void TPixoranView::ShowNavigatorPicture(TPXBitmap* Bitmap) {
  if (FLayers.empty()) return;
  size_t index = FLayersCurrent >= 0 && static_cast<size_t>(FLayersCurrent) < FLayers.size()
                     ? static_cast<size_t>(FLayersCurrent)
                     : 0;
  auto* layer = dynamic_cast<TPXImageLayer*>(FLayers[index].get());
  if (!layer) {
    layer = dynamic_cast<TPXImageLayer*>(FLayers[0].get());
    if (!layer) return;
    FLayersCurrent = 0;
  }
  FHasImageLayer = true;
  if (Bitmap) {
    layer->SetBitmap(Bitmap, false);
    FMainBitmap = Bitmap;
    FNavShowsMaster = true;
  } else {
    layer->SetBitmap(nullptr, true);
    FMainBitmap = layer->Bitmap();
    FMainBitmap->SetOwnerView(this);
    FNavShowsMaster = false;
  }
  FLegacyTBitmap = FMainBitmap->Location() == pxTBitmap ? FMainBitmap->GetVclBitmap() : nullptr;
  layer->InvalidateCache();
  FBackBufferDirty = FFullRepaint = true;
  CallBitmapChangeEvents(pxbcBitmapReplaced);
}

// ---------------------------------------------------------------------------------------------
// The frame

void TPixoranView::UpdateNavigatorFrame() {
  TPixoranView* nav = FNavigator;
  if (!nav || FNavigatorBusy || FPaintLockCount > 0) return;
  TBusyScope busy(FNavigatorBusy);
  if (!(nav->FNavigatorFlags & 8)) Paint();
  nav->NavigatorFollowMaster();
  // An empty picture on either side gives no frame.
  const int32_t imageWidth = GetCurrentImageWidth();
  const int32_t navWidth = nav->FMainBitmap ? nav->FMainBitmap->Width() : 0;
  if (imageWidth <= 0 || navWidth <= 0) return;
  const double d = static_cast<double>(navWidth) / imageWidth;
  const int32_t x1 = Round32(ClientToBitmapX(FOffsetX, false) * d);
  const int32_t y1 = Round32(ClientToBitmapY(FOffsetY, false) * d);
  const int32_t x2 = Round32(ClientToBitmapX(FOffsetX + FVisibleWidth, false) * d);
  const int32_t y2 = Round32(ClientToBitmapY(FOffsetY + FVisibleHeight, false) * d);
  nav->SetSelSizeX(x2 - x1);
  nav->SetSelSizeY(y2 - y1);
  nav->SetSelectionRatio(0);
  nav->Select(x1, y1, x2, y2, 0);
}

void TPixoranView::NavigatorSelectionMoved(TObject* /*Sender*/) {
  TPixoranView* nav = FNavigator;
  if (!nav || FNavigatorBusy) return;
  if ((nav->FNavigatorFlags & 16) && !nav->Focused()) return;
  TBusyScope busy(FNavigatorBusy);
  const int32_t navWidth = nav->FMainBitmap ? nav->FMainBitmap->Width() : 0;
  if (navWidth <= 0) return;
  const double r = static_cast<double>(GetCurrentImageWidth()) / navWidth;
  // The frame's top-left corner in the navigator's bitmap.
  const TPXVectorizedSelection* frame = nav->SelPolygons();
  SetViewXY(Round32(frame->X1 * r * FZoomX / 100), Round32(frame->Y1 * r * FZoomY / 100));
}

void TPixoranView::NavigatorMouseWheel(TObject* /*Sender*/, TShiftState /*Shift*/, int32_t WheelDelta,
                                       TPoint MousePos, bool& Handled) {
  TPixoranView* nav = FNavigator;
  if (!nav) return;
  TPXMouseWheelParams* p = nav->MouseWheelParams();
  int32_t dir = WheelDelta <= 0 ? 1 : -1;
  if (p->InvertDirection()) dir = -dir;
  double z = p->Variation() == pxmwAbsolute
                 ? FZoomX + dir * p->Value()
                 : FZoomX + dir * std::max<int64_t>(Round(p->Value() * FZoomX / 100), 1);
  if (z > FZoomX) DoZoomIn(z);
  if (z < FZoomX) DoZoomOut(z);
  if (p->ZoomPosition() == pxmwMouse) ZoomAt(MousePos.X, MousePos.Y, z, false);
  else SetZoom(z);
  Handled = true;
}

void TPixoranView::BlitWithNavigatorFrame(const TRect& UpdateRect) {
  const int32_t dw = GetDisplayWidth(), dh = GetDisplayHeight();
  if (dw <= 0 || dh <= 0 || !FBackBuffer) return;
  if (!FNavFrameBitmap) {
    FNavFrameBitmap = TPXBitmap::CreateAllocated(dw, dh, px24RGB);
    FNavFrameBitmap->SetLocation(pxTBitmap);
  } else if (FNavFrameBitmap->Width() != dw || FNavFrameBitmap->Height() != dh) {
    FNavFrameBitmap->Allocate(dw, dh, px24RGB);
  }
  const int32_t w = std::min(UpdateRect.Width(), dw), h = std::min(UpdateRect.Height(), dh);
  if (w <= 0 || h <= 0) return;
  TCanvas* frame = FNavFrameBitmap->GetVclBitmap()->Canvas();
  BitBlt(frame->Handle(), UpdateRect.Left, UpdateRect.Top, w, h, FBackBuffer->GetVclBitmap()->Canvas()->Handle(),
         UpdateRect.Left, UpdateRect.Top, SRCCOPY);
  if (TPXLayer* layer = FLayersCurrent >= 0 && FLayersCurrent < GetLayersCount() ? CurrentLayer() : nullptr) {
    const TRect c = layer->ClientRect();
    const TRect f = SelClientRect;
    ShadeOutsideRect(frame, c.Left, c.Top, c.Width(), c.Height(), f.Left, f.Top, f.Right, f.Bottom);
  }
  BitBlt(Canvas()->Handle(), UpdateRect.Left, UpdateRect.Top, w, h, frame->Handle(), UpdateRect.Left, UpdateRect.Top,
         SRCCOPY);
}

// ---------------------------------------------------------------------------------------------
// The selection ratio

void TPixoranView::SetSelectionRatio(double Value) {
  FSelectionRatio = Value;
  if (Value == 0 && FSelectionOptions.Contains(pxsoSizeable)) {
    TPXSelectionOptions options = FSelectionOptions;
    options.Exclude(pxsoSizeable);
    SetSelectionOptions(options);
  }
}
