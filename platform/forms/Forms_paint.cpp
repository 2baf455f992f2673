// Invalidation and painting, window device contexts, scrolling window contents, the caret.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/forms/FormsInternal.h"
#include "platform/gdi/SurfaceDC.h"

namespace {

// Keeps a region of stale client pixels for a window and turns it into paint messages.
// InvalidateRect and InvalidateRgn grow the region and wake the event loop; PaintPendingWindows,
// UpdateWindow or RedrawWindow then send WM_NCPAINT and WM_PAINT. BeginPaint detaches the region
// and makes it the clip of a DC on the window's surface, and EndPaint releases that DC, which
// flushes the painted part to the native window. Scrolling moves surface pixels and the pending
// region together. The caret is not drawn into the surface: its state lives here, and the widget
// asks CaretShownIn while painting.
struct DCRecord {
  HDC DC = nullptr;
  HWND Wnd = nullptr;
  std::shared_ptr<TWindowSurface> Surface;  // keeps the pixels alive while the DC is
  // Chooses the surface view the DC belongs to and what ReleaseWindowDC flushes when PaintBox is
  // empty.
  bool Client = true;
  // A paint DC is clipped to its update region: only that box (surface pixels) reaches the
  // screen on release. Empty: the whole client area or window.
  TRect PaintBox;
  // The update region's bands (surface pixels) when it has several: only they reach the screen
  // then.
  std::vector<TRect> PaintRects;
};

// The bands of Rgn (client coordinates) within the client area, in surface pixels, each from its
// first rectangle's left to its last one's right; nothing for a region of one band. Each
// rectangle costs the toolkit a clip of its own and a copy call per row, so a band of objects
// spread across a window goes whole rather than rectangle by rectangle.
std::vector<TRect> SurfaceBandsOf(HRGN Rgn, const TRect& Client) {
  std::vector<TRect> rects = RegionBandsWithin(Rgn, Client, Client.Left, Client.Top);
  // One band is already covered by PaintBox, so an empty list sends ReleaseWindowDC down its
  // single-rectangle path.
  if (rects.size() < 2) rects.clear();
  return rects;
}

// The DCs handed out and not yet released: GetWindowDCInternal appends, ReleaseWindowDC removes.
// No lock guards the list.
std::vector<DCRecord>& DCs() {
  static std::vector<DCRecord> dcs;
  return dcs;
}

// Released window DCs kept for the next paint or GetDC of the same surface, a few in all:
// making and deleting a DC for each paint costs more than painting a small control.
struct SpareDC {
  HDC DC = nullptr;
  // Weak, so that a waiting DC does not keep the pixels of a closed window alive.
  std::weak_ptr<TWindowSurface> Surface;
  // Tells the client view from the full view, as both belong to one TWindowSurface.
  const TSurface* Target = nullptr;
};

std::vector<SpareDC>& Spares() {
  static std::vector<SpareDC> spares;  // oldest first
  return spares;
}

constexpr size_t kSpareDCs = 8;

// Deletes the spares whose surface went.
void DropStaleSpares() {
  auto& spares = Spares();
  // The index moves on only when nothing was erased, since erasing shifts the next entry into
  // place i.
  for (size_t i = 0; i < spares.size();) {
    if (spares[i].Surface.expired()) {
      DeleteDC(spares[i].DC);
      spares.erase(spares.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// Searches from the newest spare and removes the one it returns, so a DC is never both in use and
// spare. The owner is compared as well as the target address, because a new surface may be
// allocated where a freed one was.
HDC TakeSpareDC(const std::shared_ptr<TWindowSurface>& Surface, const TSurface* Target) {
  auto& spares = Spares();
  for (size_t i = spares.size(); i-- > 0;) {
    if (spares[i].Target != Target || spares[i].Surface.lock() != Surface) continue;
    HDC dc = spares[i].DC;
    spares.erase(spares.begin() + static_cast<std::ptrdiff_t>(i));
    return dc;
  }
  return nullptr;
}

// Keeps a released DC of a live surface as new; false (the DC is the caller's to delete) when it
// cannot serve again.
bool KeepSpareDC(HDC DC, const std::shared_ptr<TWindowSurface>& Surface, const TSurface* Target) {
  if (!ResetSurfaceDC(DC)) return false;
  DropStaleSpares();
  auto& spares = Spares();
  // Stale spares went first, so a usable one is given up only when eight still remain: the oldest
  // is deleted and the new one goes to the end.
  if (spares.size() >= kSpareDCs) {
    DeleteDC(spares.front().DC);
    spares.erase(spares.begin());
  }
  spares.push_back(SpareDC{DC, Surface, Target});
  return true;
}

TRect ClientBounds(const TWindowData* W) { return {0, 0, W->Client.Width(), W->Client.Height()}; }

// The client area within the surface.
TRect ClientInSurface(const TWindowData* W) {
  // Client and Frame are in window coordinates and the surface starts at the frame's inner corner.
  // With Client at (4, 42) and Frame at (4, 23) the client area begins at (0, 19) of the surface.
  return Bounds(W->Client.Left - W->Frame.Left, W->Client.Top - W->Frame.Top, W->Client.Width(), W->Client.Height());
}

// Adds a region already inside the client area to the update region, taking it over.
void MergeUpdate(TWindowData* W, HRGN clipped, bool erase) {
  if (!W->Update) {
    W->Update = clipped;
  } else {
    CombineRgn(W->Update, W->Update, clipped, RGN_OR);
    DeleteObject(clipped);
  }
  // An erase request sticks: a later invalidation without erase does not take it back.
  if (erase) W->EraseNeeded = true;
  WakeEventLoop();
}

// Works on a clipped copy, so rgn stays the caller's. When nothing is left inside the client area
// it returns before the erase flag is set or the loop is woken.
void AddUpdate(TWindowData* W, HRGN rgn, bool erase) {
  HRGN clipped = CreateRectRgnIndirect(ClientBounds(W));
  CombineRgn(clipped, clipped, rgn, RGN_AND);
  TRect box;
  if (GetRgnBox(clipped, &box) == NULLREGION) {
    DeleteObject(clipped);
    return;
  }
  MergeUpdate(W, clipped, erase);
}

// Cleared by PaintWindowNow just before WM_PAINT and set by BeginPaint, which shows whether the
// handler took the update region.
bool g_began_paint = false;

void PaintWindowNow(TWindowData* W) {
  HWND wnd = W->Handle;
  if (W->NCPaintNeeded) {
    // Cleared before delivery, so a frame repaint requested by the handler itself is kept for the
    // next pass.
    W->NCPaintNeeded = false;
    TMessage m{WM_NCPAINT, 1, 0, 0};
    DeliverMessage(wnd, m);
    // The handler may have destroyed the window, so its data is looked up again by handle.
    if (!(W = WindowData(wnd))) return;
  }
  if (!W->Update) return;
  g_began_paint = false;
  TMessage m{WM_PAINT, 0, 0, 0};
  DeliverMessage(wnd, m);
  // A handler that never began painting would be asked again and again: validate for it.
  if (!g_began_paint && (W = WindowData(wnd))) ValidateRect(wnd, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Invalidation

BOOL InvalidateRect(HWND wnd, const TRect* rect, BOOL erase) {
  if (!IsUIThread()) {
    if (!IsWindow(wnd)) return 0;
    const bool whole = rect == nullptr;
    // The rectangle is copied because the caller's may be gone when the posted call runs on the UI
    // thread.
    const TRect r = rect ? *rect : TRect();
    PostCall([wnd, whole, r, erase] { InvalidateRect(wnd, whole ? nullptr : &r, erase); });
    return 1;
  }
  TWindowData* w = WindowData(wnd);
  if (!w) return 0;
  const TRect r = rect ? *rect : ClientBounds(w);
  // A rectangle with swapped edges, such as Left 10 and Right 4, skips this shortcut and goes
  // through a region.
  if (r.Left <= r.Right && r.Top <= r.Bottom) {
    // A rectangle is clipped as a rectangle: a region is made only for what is added.
    TRect clipped;
    if (IntersectRect(clipped, r, ClientBounds(w))) MergeUpdate(w, CreateRectRgnIndirect(clipped), erase != 0);
    return 1;
  }
  HRGN rgn = CreateRectRgnIndirect(r);
  AddUpdate(w, rgn, erase != 0);
  DeleteObject(rgn);
  return 1;
}

BOOL InvalidateRgn(HWND wnd, HRGN rgn, BOOL erase) {
  TWindowData* w = WindowData(wnd);
  if (!w) return 0;
  if (!rgn) return InvalidateRect(wnd, nullptr, erase);
  AddUpdate(w, rgn, erase != 0);
  return 1;
}

BOOL ValidateRect(HWND wnd, const TRect* rect) {
  TWindowData* w = WindowData(wnd);
  if (!w) return 0;
  // With nothing pending there is nothing to remove, which counts as success.
  if (!w->Update) return 1;
  if (!rect) {
    DeleteObject(w->Update);
    w->Update = nullptr;
    // Without an update region the erase request has no area left to apply to.
    w->EraseNeeded = false;
    return 1;
  }
  HRGN r = CreateRectRgnIndirect(*rect);
  BOOL ok = ValidateRgn(wnd, r);
  DeleteObject(r);
  return ok;
}

BOOL ValidateRgn(HWND wnd, HRGN rgn) {
  TWindowData* w = WindowData(wnd);
  if (!w) return 0;
  if (!rgn) return ValidateRect(wnd, nullptr);
  if (!w->Update) return 1;
  CombineRgn(w->Update, w->Update, rgn, RGN_DIFF);
  TRect box;
  // An emptied region is freed and nulled, because painting tests the pointer alone and would take
  // an empty region for pending work.
  if (GetRgnBox(w->Update, &box) == NULLREGION) {
    DeleteObject(w->Update);
    w->Update = nullptr;
    w->EraseNeeded = false;
  }
  return 1;
}

// Reports the region's bounding box, or an empty rectangle and 0 when nothing is pending. The
// region itself stays as it is.
BOOL GetUpdateRect(HWND wnd, TRect* rect, BOOL) {
  TWindowData* w = WindowData(wnd);
  if (!w) return 0;
  TRect box;
  if (!w->Update || GetRgnBox(w->Update, &box) == NULLREGION) box = TRect();
  if (rect) *rect = box;
  return box.IsEmpty() ? 0 : 1;
}

// Copies the region into the caller's and returns its kind; without pending updates the caller's
// region is made empty.
int32_t GetUpdateRgn(HWND wnd, HRGN rgn, BOOL) {
  TWindowData* w = WindowData(wnd);
  if (!w || !rgn) return ERROR;
  if (!w->Update) {
    SetRectRgn(rgn, 0, 0, 0, 0);
    return NULLREGION;
  }
  return CombineRgn(rgn, w->Update, nullptr, RGN_COPY);
}

// Paints at once instead of waiting for the event loop. A hidden window keeps its update region
// until it is visible.
BOOL UpdateWindow(HWND wnd) {
  TWindowData* w = WindowData(wnd);
  if (!w) return 0;
  if (IsWindowVisible(wnd) && (w->Update || w->NCPaintNeeded)) PaintWindowNow(w);
  return 1;
}

BOOL RedrawWindow(HWND wnd, const TRect* rect, HRGN rgn, UINT flags) {
  TWindowData* w = WindowData(wnd);
  if (!w) return 0;
  if (flags & RDW_INVALIDATE) {
    if (rgn) InvalidateRgn(wnd, rgn, (flags & RDW_ERASE) ? 1 : 0);
    else InvalidateRect(wnd, rect, (flags & RDW_ERASE) ? 1 : 0);
    if (flags & RDW_FRAME) w->NCPaintNeeded = true;
  }
  if (flags & RDW_VALIDATE) {
    if (rgn) ValidateRgn(wnd, rgn);
    else ValidateRect(wnd, rect);
    if (flags & RDW_NOFRAME) w->NCPaintNeeded = false;
  }
  std::vector<HWND> children;
  // A copy of the list, since paint handlers run below and may add or destroy children; for the
  // same reason the handles are looked up one by one.
  if (flags & RDW_ALLCHILDREN) children = w->Children;
  for (HWND c : children) {
    TWindowData* cw = WindowData(c);
    if (!cw) continue;
    if (flags & RDW_INVALIDATE) {
      InvalidateRect(c, nullptr, (flags & RDW_ERASE) ? 1 : 0);
      if (flags & RDW_FRAME) cw->NCPaintNeeded = true;
    }
    // The invalidate and validate flags are stripped so that the nested call just paints what is
    // already pending.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) RedrawWindow(c, nullptr, nullptr, flags & ~(RDW_INVALIDATE | RDW_VALIDATE));
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(wnd);
  return 1;
}

bool PaintPendingWindows() {
  bool any = false;
  for (HWND h : AllWindows()) {
    // Painting an earlier window may have destroyed this one, so the handle is resolved at its
    // turn.
    TWindowData* w = WindowData(h);
    if (!w || !(w->Update || w->NCPaintNeeded) || !IsWindowVisible(h)) continue;
    PaintWindowNow(w);
    any = true;
  }
  return any;
}

// ---------------------------------------------------------------------------------------------
// Painting

HDC BeginPaint(HWND wnd, PAINTSTRUCT* ps) {
  TWindowData* w = WindowData(wnd);
  if (!w || !ps) return nullptr;
  HDC dc = GetWindowDCInternal(wnd, true);
  if (!dc) return nullptr;
  g_began_paint = true;
  *ps = PAINTSTRUCT();
  ps->hdc = dc;
  HRGN clip = w->Update;
  // Detached before any message goes out: an invalidation made while painting starts a new region
  // and leads to another paint.
  w->Update = nullptr;
  const TRect client = ClientInSurface(w);
  std::vector<TRect> rects;
  if (clip) {
    GetRgnBox(clip, &ps->rcPaint);
    rects = SurfaceBandsOf(clip, client);
  } else {
    // Without an update region an empty clip keeps the handler from drawing, and rcPaint stays
    // empty.
    clip = CreateRectRgn(0, 0, 0, 0);
  }
  SelectClipRgn(dc, clip);
  // The DC keeps its own copy of the clip, so the region can go now.
  DeleteObject(clip);
  if (!IsRectEmpty(ps->rcPaint)) {
    TRect box = ps->rcPaint;
    // rcPaint is in client coordinates and PaintBox in surface ones. With the client area at (0,
    // 19), a box from (10, 10) to (50, 30) becomes (10, 29) to (50, 49).
    box.Offset(client.Left, client.Top);
    IntersectRect(box, box, client);
    for (DCRecord& r : DCs())
      if (r.DC == dc) {
        r.PaintBox = box;
        r.PaintRects = std::move(rects);
      }
  }
  if (w->EraseNeeded) {
    w->EraseNeeded = false;
    TMessage m{WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0, 0};
    // A handler that returns 0 has not erased, and fErase passes that duty on to the painting
    // code. The clip is in place by now, so erasing stays within the update region.
    ps->fErase = DeliverMessage(wnd, m) == 0 ? 1 : 0;
  }
  return dc;
}

BOOL EndPaint(HWND wnd, const PAINTSTRUCT* ps) {
  if (!ps) return 0;
  ReleaseWindowDC(wnd, ps->hdc);
  return 1;
}

void FlushWindowArea(TWindowData* W, const TRect& SurfaceRect) {
  if (W->Native && !SurfaceRect.IsEmpty()) W->Native->Flush(SurfaceRect);
}

// ---------------------------------------------------------------------------------------------
// Device contexts

HDC GetWindowDCInternal(HWND wnd, bool Client) {
  TWindowData* w = WindowData(wnd);
  if (!w || !w->Surface) return nullptr;
  TSurface* s = Client ? w->Surface->Client.get() : w->Surface->Full.get();
  HDC dc = TakeSpareDC(w->Surface, s);
  if (!dc) dc = CreateSurfaceDC(s);
  if (!dc) return nullptr;
  w->Surface->Drawn = true;
  // The window DC's origin is the window's corner, the desktop's frame included.
  if (!Client && (w->Frame.Left || w->Frame.Top)) SetViewportOrgEx(dc, -w->Frame.Left, -w->Frame.Top, nullptr);
  DCs().push_back(DCRecord{dc, wnd, w->Surface, Client, TRect(), {}});
  return dc;
}

int32_t ReleaseWindowDC(HWND, HDC dc) {
  auto& dcs = DCs();
  auto it = std::find_if(dcs.begin(), dcs.end(), [&](const DCRecord& r) { return r.DC == dc; });
  if (it == dcs.end()) return 0;
  // Taken out of the list first; its shared pointer keeps the surface alive until the DC has been
  // stored or deleted below.
  DCRecord rec = std::move(*it);
  dcs.erase(it);
  TWindowData* w = WindowData(rec.Wnd);
  // A window that has gone, or has a different surface by now, gets no flush, and its DC is
  // deleted rather than kept.
  const bool live = w && w->Surface == rec.Surface;
  const TSurface* target = rec.Client ? rec.Surface->Client.get() : rec.Surface->Full.get();
  if (!live || !KeepSpareDC(dc, rec.Surface, target)) DeleteDC(dc);
  if (live && rec.PaintRects.size() > 1 && w->Native)
    w->Native->FlushRects(rec.PaintRects);
  else if (live)
    FlushWindowArea(w, !rec.PaintBox.IsEmpty() ? rec.PaintBox
                       : rec.Client            ? ClientInSurface(w)
                                               : w->Surface->Full->BoundsRect());
  return 1;
}

void ReleaseSpareWindowDCs() {
  for (const SpareDC& spare : Spares()) DeleteDC(spare.DC);
  Spares().clear();
}

HDC GetWindowDC(HWND wnd) { return GetWindowDCInternal(wnd, false); }

HWND WindowFromDC(HDC dc) {
  for (const DCRecord& r : DCs())
    if (r.DC == dc) return r.Wnd;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Scrolling

int32_t ScrollWindowEx(HWND wnd, int32_t dx, int32_t dy, const TRect* scroll, const TRect* clip, HRGN update,
                       TRect* updateRect, UINT flags) {
  TWindowData* w = WindowData(wnd);
  if (!w || !w->Surface) return ERROR;
  const TRect cb = ClientBounds(w);
  TRect src = cb, cl = cb;
  if (scroll) IntersectRect(src, *scroll, cb);
  if (clip) IntersectRect(cl, *clip, cb);
  TRect visibleSrc;
  IntersectRect(visibleSrc, src, cl);
  TRect dst = visibleSrc;
  dst.Offset(dx, dy);
  TRect dstClip;
  IntersectRect(dstClip, dst, cl);
  // With a scroll rectangle, pixels that would land outside it are dropped.
  if (scroll) IntersectRect(dstClip, dstClip, src);
  // Move the pixels (through a copy: the areas overlap).
  TSurface* s = w->Surface->Client.get();
  if (!dstClip.IsEmpty() && s->Width() > 0) {
    const int32_t width = dstClip.Width();
    std::vector<uint8_t> rows(static_cast<size_t>(width) * 4 * dstClip.Height());
    // Destination row y is read from row y - dy, at 4 bytes a pixel. In a 100 by 100 client area
    // scrolled by dy = -10, rows 0 to 89 come from rows 10 to 99.
    for (int32_t y = dstClip.Top; y < dstClip.Bottom; ++y)
      std::memcpy(&rows[static_cast<size_t>(y - dstClip.Top) * width * 4], s->Row(y - dy) + (dstClip.Left - dx) * 4,
                  static_cast<size_t>(width) * 4);
    for (int32_t y = dstClip.Top; y < dstClip.Bottom; ++y)
      std::memcpy(s->Row(y) + dstClip.Left * 4, &rows[static_cast<size_t>(y - dstClip.Top) * width * 4],
                  static_cast<size_t>(width) * 4);
  }
  // The update region moves with the pixels.
  if (w->Update) OffsetRgn(w->Update, dx, dy);
  HRGN uncovered = CreateRectRgnIndirect(visibleSrc);
  HRGN moved = CreateRectRgnIndirect(dstClip);
  // What the move left behind: the visible source minus the destination. In the example above that
  // is rows 90 to 99.
  CombineRgn(uncovered, uncovered, moved, RGN_DIFF);
  DeleteObject(moved);
  TRect box;
  const int32_t type = GetRgnBox(uncovered, &box);
  if (update) CombineRgn(update, uncovered, nullptr, RGN_COPY);
  if (updateRect) *updateRect = box;
  if (flags & SW_INVALIDATE) InvalidateRgn(wnd, uncovered, (flags & SW_ERASE) ? 1 : 0);
  DeleteObject(uncovered);
  if (flags & SW_SCROLLCHILDREN) {
    for (HWND c : std::vector<HWND>(w->Children)) {
      TWindowData* cw = WindowData(c);
      if (!cw) continue;
      // A window with a control is moved through the control, so that the control's own bounds
      // follow.
      if (cw->Control) {
        cw->Control->SetBounds(cw->Rect.Left + dx, cw->Rect.Top + dy, cw->Rect.Width(), cw->Rect.Height());
      } else {
        SetWindowPos(c, nullptr, cw->Rect.Left + dx, cw->Rect.Top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      }
    }
  }
  // Moving children may have run handlers that destroyed this window, hence the new lookup.
  if ((w = WindowData(wnd))) FlushWindowArea(w, ClientInSurface(w));
  return type;
}

BOOL ScrollWindow(HWND wnd, int32_t dx, int32_t dy, const TRect* scroll, const TRect* clip) {
  // Children move along only when the whole client area is scrolled.
  UINT flags = SW_INVALIDATE | SW_ERASE | (scroll ? 0u : UINT{SW_SCROLLCHILDREN});
  return ScrollWindowEx(wnd, dx, dy, scroll, clip, nullptr, nullptr, flags) != ERROR ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// The caret

namespace {

struct Caret {
  HWND Wnd = nullptr;
  TSize Size;
  TPoint Pos;
  // Counts hides not yet matched by a show; the caret is visible at 0 and starts hidden at 1.
  int32_t HideLevel = 1;
  bool BlinkOn = true;
  HWND Blinker = nullptr;  // the message-only window of the blink timer
  UINT BlinkTime = 530;
};

Caret& TheCaret() {
  static Caret c;
  return c;
}

void FlushCaret() {
  Caret& c = TheCaret();
  TWindowData* w = WindowData(c.Wnd);
  if (!w) return;
  TRect r = Bounds(c.Pos.X, c.Pos.Y, c.Size.cx, c.Size.cy);
  r.Offset(w->Client.Left - w->Frame.Left, w->Client.Top - w->Frame.Top);
  FlushWindowArea(w, r);
}

// Starts a new blink with the caret in its visible phase. The timer runs only while the caret has
// a window and is not hidden; setting it again under the same id restarts the interval.
void RestartBlink() {
  Caret& c = TheCaret();
  c.BlinkOn = true;
  if (!c.Blinker) {
    c.Blinker = AllocateHWnd([](TMessage& m) {
      if (m.Msg != WM_TIMER) return;
      Caret& caret = TheCaret();
      caret.BlinkOn = !caret.BlinkOn;
      FlushCaret();
    });
  }
  if (c.Wnd && c.HideLevel == 0) SetTimer(c.Blinker, 1, c.BlinkTime, nullptr);
  else KillTimer(c.Blinker, 1);
}

}  // namespace

BOOL CreateCaret(HWND wnd, HBITMAP bitmap, int32_t width, int32_t height) {
  if (!WindowData(wnd)) return 0;
  DestroyCaret();
  Caret& c = TheCaret();
  c.Wnd = wnd;
  int32_t w = width, h = height;
  // The bitmap gives just its size, which replaces the width and height passed in.
  if (bitmap) {
    BITMAP bm;
    if (GetObject(bitmap, sizeof bm, &bm)) {
      w = bm.bmWidth;
      h = bm.bmHeight;
    }
  }
  // A width or height of zero or less becomes the system's border thickness.
  c.Size = TSize(w > 0 ? w : GetSystemMetrics(SM_CXBORDER), h > 0 ? h : GetSystemMetrics(SM_CYBORDER));
  c.Pos = TPoint();
  c.HideLevel = 1;
  RestartBlink();
  return 1;
}

BOOL DestroyCaret() {
  Caret& c = TheCaret();
  if (!c.Wnd) return 0;
  // Flushed while the window is still known. The repaint comes later, when CaretShownIn already
  // answers false, and so wipes the caret.
  FlushCaret();
  c.Wnd = nullptr;
  c.HideLevel = 1;
  RestartBlink();
  return 1;
}

BOOL ShowCaret(HWND wnd) {
  Caret& c = TheCaret();
  if (!c.Wnd || (wnd && wnd != c.Wnd)) return 0;
  // Shows undo hides one by one: after two HideCaret calls the second ShowCaret brings the caret
  // back. The level does not go below 0.
  if (c.HideLevel > 0 && --c.HideLevel == 0) {
    RestartBlink();
    FlushCaret();
  }
  return 1;
}

BOOL HideCaret(HWND wnd) {
  Caret& c = TheCaret();
  if (!c.Wnd || (wnd && wnd != c.Wnd)) return 0;
  if (c.HideLevel++ == 0) {
    RestartBlink();
    FlushCaret();
  }
  return 1;
}

BOOL SetCaretPos(int32_t x, int32_t y) {
  Caret& c = TheCaret();
  if (!c.Wnd) return 0;
  // The old place is flushed before the move and the new one after it, so that no caret image
  // stays behind.
  FlushCaret();
  c.Pos = TPoint(x, y);
  RestartBlink();
  FlushCaret();
  return 1;
}

BOOL GetCaretPos(TPoint* pt) {
  Caret& c = TheCaret();
  if (!c.Wnd || !pt) return 0;
  *pt = c.Pos;
  return 1;
}

UINT GetCaretBlinkTime() { return TheCaret().BlinkTime; }

BOOL SetCaretBlinkTime(UINT ms) {
  // At least 10 ms between blinks, whatever is asked for.
  TheCaret().BlinkTime = std::max<UINT>(ms, 10);
  RestartBlink();
  return 1;
}

// Forgets a destroyed window without flushing it. If it was the blink timer's window, the next
// RestartBlink makes another.
void CaretWindowGone(HWND wnd) {
  if (TheCaret().Wnd == wnd) {
    TheCaret().Wnd = nullptr;
    TheCaret().HideLevel = 1;
  }
  if (TheCaret().Blinker == wnd) TheCaret().Blinker = nullptr;
}

// Called while the widget paints; gives the caret's box in surface pixels when it is in this
// window, not hidden and in its visible blink phase.
bool CaretShownIn(HWND wnd, TRect& SurfaceRect) {
  Caret& c = TheCaret();
  if (c.Wnd != wnd || c.HideLevel > 0 || !c.BlinkOn) return false;
  TWindowData* w = WindowData(wnd);
  if (!w) return false;
  SurfaceRect = Bounds(c.Pos.X, c.Pos.Y, c.Size.cx, c.Size.cy);
  SurfaceRect.Offset(w->Client.Left - w->Frame.Left, w->Client.Top - w->Frame.Top);
  return true;
}
