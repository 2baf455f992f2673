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
#include "view/pixoranview_navigator.h"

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

TPXNavigatorLink::TPXNavigatorLink(TPixoranView& View) : FView(View) {}

TPXNavigatorLink::~TPXNavigatorLink() = default;

void TPXNavigatorLink::SetNavigator(TPixoranView* View, uint8_t Flags) {
  TPixoranView& V = FView;
  if (View == &V) View = nullptr;  // a view cannot navigate itself
  if (View && !V.FHasImageLayer) V.SetLayersCurrent(0);
  Release();
  Navigator = View;
  if (!View) return;
  TPXNavigatorLink& nav = *View->FNavigatorLink;
  // A view serves one master: a navigator linked elsewhere is taken from its old master first.
  if (nav.Master && nav.Master != &V) nav.Master->SetNavigator(nullptr, 0);
  Navigator = View;
  nav.IsNavigator = true;
  nav.Master = &V;
  nav.NavigatorFlags = Flags;
  View->SetEnableAlphaChannel(V.FEnableAlphaChannel);
  View->SetAutoShrink(true);
  View->SetAutoStretch(true);
  View->SetMouseInteractGeneral(TPXMouseInteract{miSelect});
  View->SetSelectionBase(pxsbBitmap);
  View->SetSelectionOptions(TPXSelectionOptions{pxsoMoveable, pxsoCanScroll});
  if (nav.SharesPicture()) nav.ShowPicture(V.FMainBitmap);
  View->SetOnSelectionChanging(TNotifyEvent(&V, &TPixoranView::NavigatorSelectionMoved));
  if (Flags & 1) View->SetOnMouseWheel(TMouseWheelEvent(&V, &TPixoranView::NavigatorMouseWheel));
  // The navigator follows the picture this view shows: a new one (code 0) is taken at once, a
  // view going away (code 1) leaves the navigator a picture of its own.
  Callback = V.AddBitmapChangeEvent(TPXBitmapChangeEvent([View](TObject* Sender, int32_t Code) {
    auto* master = dynamic_cast<TPixoranView*>(Sender);
    if (!master || master->FNavigatorLink->Navigator != View) return;
    if (Code == pxbcBitmapReplaced) View->FNavigatorLink->FollowMaster();
    else if (Code == pxbcViewDestroyed) master->SetNavigator(nullptr, 0);
  }));
  V.FreeNotification(View);
  View->Update();
  UpdateFrame();
}

void TPXNavigatorLink::Release() {
  TPixoranView* old = Navigator;
  FView.RemoveBitmapChangeEvent(Callback);
  Callback = 0;
  Navigator = nullptr;
  if (!old) return;
  TPXNavigatorLink& nav = *old->FNavigatorLink;
  old->SetOnSelectionChanging(nullptr);
  if (nav.NavigatorFlags & 1) old->SetOnMouseWheel(nullptr);
  // A navigator that shares the picture returns to one of its own; one that kept its own copy
  // (flag 4, or a virtual master picture) keeps it.
  if (nav.ShowsMaster) nav.ShowPicture(nullptr);
  nav.IsNavigator = false;
  nav.Master = nullptr;
  nav.NavigatorFlags = 0;
  FView.RemoveFreeNotification(old);
  old->Update();
}

void TPXNavigatorLink::NavigatorGone() {
  FView.RemoveBitmapChangeEvent(Callback);
  Callback = 0;
  Navigator = nullptr;
}

void TPXNavigatorLink::LeaveMaster() {
  if (TPixoranView* master = Master) {
    master->FNavigatorLink->NavigatorGone();
    master->RemoveFreeNotification(&FView);
    Master = nullptr;
  }
}

bool TPXNavigatorLink::SharesPicture() const {
  if (!Master || (NavigatorFlags & 4)) return false;
  TPXBitmap* picture = Master->FMainBitmap;
  return picture && !picture->IsVirtual();
}

// Compares addresses only: the picture shown last may already be freed. A master without a
// picture the navigator may show leaves it one of its own.
void TPXNavigatorLink::FollowMaster() {
  if (!IsNavigator || !Master) return;
  if (SharesPicture()) {
    if (!ShowsMaster || Master->FMainBitmap != FView.FMainBitmap) ShowPicture(Master->FMainBitmap);
  } else if (ShowsMaster) {
    ShowPicture(nullptr);
  }
}

// The master stays the owner view of its picture.
void TPXNavigatorLink::ShowPicture(TPXBitmap* Bitmap) {
  TPixoranView& V = FView;
  TPXViewLayers& list = V.LayerList();
  if (list.Items.empty()) return;
  auto* layer = dynamic_cast<TPXImageLayer*>(list.At(list.IsCurrentValid() ? list.Current : 0));
  if (!layer) {
    layer = dynamic_cast<TPXImageLayer*>(list.At(0));
    if (!layer) return;
    list.Current = 0;
  }
  V.FHasImageLayer = true;
  if (Bitmap) {
    layer->SetBitmap(Bitmap, false);
    V.FMainBitmap = Bitmap;
    ShowsMaster = true;
  } else {
    layer->SetBitmap(nullptr, true);
    V.FMainBitmap = layer->Bitmap();
    V.FMainBitmap->SetOwnerView(&V);
    ShowsMaster = false;
  }
  V.FLegacyTBitmap = V.FMainBitmap->Location() == pxTBitmap ? V.FMainBitmap->GetVclBitmap() : nullptr;
  layer->InvalidateCache();
  V.Painter().BackBufferDirty = V.Painter().FullRepaint = true;
  V.CallBitmapChangeEvents(pxbcBitmapReplaced);
}

// ---------------------------------------------------------------------------------------------
// The frame

void TPXNavigatorLink::UpdateFrame() {
  TPixoranView& V = FView;
  TPixoranView* nav = Navigator;
  if (!nav || Busy || V.FPaintLockCount > 0) return;
  TBusyScope busy(Busy);
  if (!(nav->FNavigatorLink->NavigatorFlags & 8)) V.Paint();
  nav->FNavigatorLink->FollowMaster();
  // The mapping follows a view position that Update clamped since the last paint (a paint that
  // flag 8 leaves out).
  V.UpdateSourceRect();
  V.UpdateZoomTables();
  // An empty picture on either side gives no frame.
  const int32_t imageWidth = V.GetCurrentImageWidth();
  const int32_t navWidth = nav->FMainBitmap ? nav->FMainBitmap->Width() : 0;
  if (imageWidth <= 0 || navWidth <= 0) return;
  const double d = static_cast<double>(navWidth) / imageWidth;
  const int32_t x1 = Round32(V.ClientToBitmapX(V.FOffsetX, false) * d);
  const int32_t y1 = Round32(V.ClientToBitmapY(V.FOffsetY, false) * d);
  const int32_t x2 = Round32(V.ClientToBitmapX(V.FOffsetX + V.FVisibleWidth, false) * d);
  const int32_t y2 = Round32(V.ClientToBitmapY(V.FOffsetY + V.FVisibleHeight, false) * d);
  nav->SetSelSizeX(x2 - x1);
  nav->SetSelSizeY(y2 - y1);
  nav->SetSelectionRatio(0);
  nav->Select(x1, y1, x2, y2, 0);
}

void TPXNavigatorLink::SelectionMoved() {
  TPixoranView& V = FView;
  TPixoranView* nav = Navigator;
  if (!nav || Busy) return;
  if ((nav->FNavigatorLink->NavigatorFlags & 16) && !nav->Focused()) return;
  TBusyScope busy(Busy);
  const int32_t navWidth = nav->FMainBitmap ? nav->FMainBitmap->Width() : 0;
  if (navWidth <= 0) return;
  const double r = static_cast<double>(V.GetCurrentImageWidth()) / navWidth;
  // The frame's top-left corner in the navigator's bitmap.
  const TPXVectorizedSelection* frame = nav->SelPolygons();
  V.SetViewXY(Round32(frame->X1 * r * V.FZoomX / 100), Round32(frame->Y1 * r * V.FZoomY / 100));
}

void TPXNavigatorLink::MouseWheel(int32_t WheelDelta, TPoint MousePos, bool& Handled) {
  TPixoranView& V = FView;
  TPixoranView* nav = Navigator;
  if (!nav) return;
  TPXMouseWheelParams* p = nav->MouseWheelParams();
  int32_t dir = WheelDelta <= 0 ? 1 : -1;
  if (p->InvertDirection()) dir = -dir;
  double z = p->Variation() == pxmwAbsolute
                 ? V.FZoomX + dir * p->Value()
                 : V.FZoomX + dir * std::max<int64_t>(Round(p->Value() * V.FZoomX / 100), 1);
  if (z > V.FZoomX) V.DoZoomIn(z);
  if (z < V.FZoomX) V.DoZoomOut(z);
  if (p->ZoomPosition() == pxmwMouse) V.ZoomAt(MousePos.X, MousePos.Y, z, false);
  else V.SetZoom(z);
  Handled = true;
}

// Where the outline of the frame goes, as the outline of a rectangle is placed (last column and
// row inside), or an empty rectangle without a frame. The outline is drawn after the blit, so
// the place it recorded last may be one the frame has left.
TRect TPXNavigatorLink::FrameClientRect() const {
  TPixoranView& V = FView;
  const TPXVectorizedSelection* s = V.SelPolygons();
  if (!V.SelectionPresent() || !s || s->IsEmpty()) return TRect(0, 0, 0, 0);
  return TRect(V.BitmapToClientX(s->X1, true), V.BitmapToClientY(s->Y1, true), V.BitmapToClientX(s->X2, true) - 1,
               V.BitmapToClientY(s->Y2, true) - 1);
}

void TPXNavigatorLink::BlitWithFrame(const TRect& UpdateRect) {
  TPixoranView& V = FView;
  const int32_t dw = V.GetDisplayWidth(), dh = V.GetDisplayHeight();
  TPXBitmap* backBuffer = V.BackBuffer();
  if (dw <= 0 || dh <= 0 || !backBuffer) return;
  if (!FrameBitmap) {
    FrameBitmap = TPXBitmap::CreateAllocated(dw, dh, px24RGB);
    FrameBitmap->SetLocation(pxTBitmap);
  } else if (FrameBitmap->Width() != dw || FrameBitmap->Height() != dh) {
    FrameBitmap->Allocate(dw, dh, px24RGB);
  }
  const int32_t w = std::min(UpdateRect.Width(), dw), h = std::min(UpdateRect.Height(), dh);
  if (w <= 0 || h <= 0) return;
  TCanvas* frame = FrameBitmap->GetVclBitmap()->Canvas();
  BitBlt(frame->Handle(), UpdateRect.Left, UpdateRect.Top, w, h, backBuffer->GetVclBitmap()->Canvas()->Handle(),
         UpdateRect.Left, UpdateRect.Top, SRCCOPY);
  if (TPXLayer* layer = V.LayerList().IsCurrentValid() ? V.CurrentLayer() : nullptr) {
    const TRect c = layer->ClientRect();
    const TRect f = FrameClientRect();
    ShadeOutsideRect(frame, c.Left, c.Top, c.Width(), c.Height(), f.Left, f.Top, f.Right, f.Bottom);
  }
  BitBlt(V.Canvas()->Handle(), UpdateRect.Left, UpdateRect.Top, w, h, frame->Handle(), UpdateRect.Left,
         UpdateRect.Top, SRCCOPY);
}
