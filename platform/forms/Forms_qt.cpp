// The toolkit side: the application object, one widget per window showing the window's
// surface, the event pump that serves our queue and timers, input translation from the
// toolkit's events, cursors and screens.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsInternal.h"
#include "platform/forms/FormsTesting.h"
#include "platform/gdi/FontEngine.h"
#include "platform/gdi/Graphics.h"
#include "platform/rtl/Classes_threads.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Connects the window layer to Qt. A window gets a WindowWidget that copies its surface to the
// screen, and a QtNativeWindow through which the layer moves, shows and flushes that widget. The
// widget translates Qt's mouse, touch, wheel, key, resize and close events and hands them to the
// layer. Pump turns wake events and Qt timers into ProcessQueue calls; ToolkitStartup makes it,
// and before that WakeEventLoop does nothing. Termination signals reach the same loop through a
// pipe. The Simulate functions near the end send made-up Qt events to the widgets, so they take
// the path of real input.
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 0x5A1);

// True from the first wake request until the queue is about to be served, so that a burst of
// requests costs one event.
std::atomic<bool> g_wake_pending{false};
// Counts wake events made on other threads. Qt hands a posted event over under its own lock,
// which the thread checker cannot see inside the uninstrumented library; the release here and the
// acquire where events arrive show it that the event was made before it is read.
std::atomic<uint32_t> g_wake_posts{0};
// False before ToolkitStartup and after ToolkitShutdown. Meanwhile no native windows are made, and
// ProcessToolkitEvents serves just the layer's own queue.
bool g_toolkit_started = false;

// ---------------------------------------------------------------------------------------------
// The pump: serves our queue when woken and the timers when due.

class Pump : public QObject {
 public:
  bool event(QEvent* e) override {
    g_wake_posts.load(std::memory_order_acquire);
    if (e->type() == kWakeEvent) {
      // Cleared before the queue is served: work added meanwhile can then ask for another wake
      // instead of being taken as already announced.
      g_wake_pending = false;
      ProcessQueue();
      return true;
    }
    return QObject::event(e);
  }

  // On the UI thread the loop is running, not asleep: a zero timer brings it to the queue on its
  // next pass without the wake-up of the poll (a system call) that posting an event costs.
  void WakeSoon() {
    // A non-zero id means a wake is already on its way, so no second timer is started.
    if (!wake_timer_id_) wake_timer_id_ = startTimer(0, Qt::PreciseTimer);
  }

  // Keeps one Qt timer for the earliest due time of the layer's timers, replacing the one set
  // before. UINT64_MAX from NextTimerDue means that no timer is waiting.
  void Schedule() {
    const uint64_t due = NextTimerDue();
    if (timer_id_) {
      killTimer(timer_id_);
      timer_id_ = 0;
    }
    if (due == UINT64_MAX) return;
    const uint64_t now = GetTickCount64();
    // An overdue timer gets 0 ms. The cap of 2^30 ms, about 12 days, keeps the value within an
    // int; if it strikes, the pump wakes early, finds nothing due and schedules again.
    const int ms = due <= now ? 0 : static_cast<int>(std::min<uint64_t>(due - now, 1u << 30));
    timer_id_ = startTimer(ms, Qt::PreciseTimer);
  }

 protected:
  void timerEvent(QTimerEvent* e) override {
    if (wake_timer_id_ && e->timerId() == wake_timer_id_) {
      // Qt timers repeat, so this one is killed on its first shot.
      killTimer(wake_timer_id_);
      wake_timer_id_ = 0;
      g_wake_pending = false;
      ProcessQueue();
      return;
    }
    killTimer(timer_id_);
    // Forgotten before the queue runs, because a handler may call Schedule, which must not kill a
    // timer id that is no longer ours.
    timer_id_ = 0;
    ProcessQueue();
    Schedule();
  }

 private:
  int timer_id_ = 0;
  int wake_timer_id_ = 0;
};

// Null until ToolkitStartup and again after ToolkitShutdown; callers test it before use.
Pump*& ThePump() {
  static Pump* pump = nullptr;
  return pump;
}

// ---------------------------------------------------------------------------------------------
// Keys

struct KeyMap {
  // The order of entries matters for the way back: several toolkit keys share a virtual key and
  // VirtualKeyToToolkitKey takes the first match, so VK_TAB gives Key_Tab and not Key_Backtab.
  int Qt;
  uint16_t VK;
};

// Toolkit keys and the virtual keys they are (a US layout for the punctuation).
const KeyMap kKeys[] = {
    {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Tab, VK_TAB}, {Qt::Key_Backtab, VK_TAB}, {Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Return, VK_RETURN}, {Qt::Key_Enter, VK_RETURN}, {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE}, {Qt::Key_Pause, VK_PAUSE}, {Qt::Key_Print, VK_SNAPSHOT},
    {Qt::Key_SysReq, VK_SNAPSHOT}, {Qt::Key_Clear, VK_CLEAR}, {Qt::Key_Home, VK_HOME}, {Qt::Key_End, VK_END},
    {Qt::Key_Left, VK_LEFT}, {Qt::Key_Up, VK_UP}, {Qt::Key_Right, VK_RIGHT}, {Qt::Key_Down, VK_DOWN},
    {Qt::Key_PageUp, VK_PRIOR}, {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Meta, VK_LWIN}, {Qt::Key_Alt, VK_MENU}, {Qt::Key_AltGr, VK_RMENU},
    {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_NumLock, VK_NUMLOCK}, {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Super_L, VK_LWIN}, {Qt::Key_Super_R, VK_RWIN}, {Qt::Key_Menu, VK_APPS}, {Qt::Key_Help, VK_HELP},
    {Qt::Key_Space, VK_SPACE}, {Qt::Key_Select, VK_SELECT}, {Qt::Key_Execute, VK_EXECUTE},
    {Qt::Key_Sleep, VK_SLEEP}, {Qt::Key_Cancel, VK_CANCEL}, {Qt::Key_Play, VK_PLAY}, {Qt::Key_Zoom, VK_ZOOM},
    // Punctuation: the unshifted and shifted symbol of each key.
    {Qt::Key_Semicolon, VK_OEM_1}, {Qt::Key_Colon, VK_OEM_1}, {Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_Plus, VK_OEM_PLUS}, {Qt::Key_Comma, VK_OEM_COMMA}, {Qt::Key_Less, VK_OEM_COMMA},
    {Qt::Key_Minus, VK_OEM_MINUS}, {Qt::Key_Underscore, VK_OEM_MINUS}, {Qt::Key_Period, VK_OEM_PERIOD},
    {Qt::Key_Greater, VK_OEM_PERIOD}, {Qt::Key_Slash, VK_OEM_2}, {Qt::Key_Question, VK_OEM_2},
    {Qt::Key_QuoteLeft, VK_OEM_3}, {Qt::Key_AsciiTilde, VK_OEM_3}, {Qt::Key_BracketLeft, VK_OEM_4},
    {Qt::Key_BraceLeft, VK_OEM_4}, {Qt::Key_Backslash, VK_OEM_5}, {Qt::Key_Bar, VK_OEM_5},
    {Qt::Key_BracketRight, VK_OEM_6}, {Qt::Key_BraceRight, VK_OEM_6}, {Qt::Key_Apostrophe, VK_OEM_7},
    {Qt::Key_QuoteDbl, VK_OEM_7},
    // Shifted digits.
    {Qt::Key_ParenRight, '0'}, {Qt::Key_Exclam, '1'}, {Qt::Key_At, '2'}, {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'}, {Qt::Key_Percent, '5'}, {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'}, {Qt::Key_ParenLeft, '9'},
    // Browser, volume and media keys.
    {Qt::Key_Back, VK_BROWSER_BACK}, {Qt::Key_Forward, VK_BROWSER_FORWARD}, {Qt::Key_Refresh, VK_BROWSER_REFRESH},
    {Qt::Key_Stop, VK_BROWSER_STOP}, {Qt::Key_Search, VK_BROWSER_SEARCH}, {Qt::Key_Favorites, VK_BROWSER_FAVORITES},
    {Qt::Key_HomePage, VK_BROWSER_HOME}, {Qt::Key_VolumeMute, VK_VOLUME_MUTE},
    {Qt::Key_VolumeDown, VK_VOLUME_DOWN}, {Qt::Key_VolumeUp, VK_VOLUME_UP}, {Qt::Key_MediaNext, VK_MEDIA_NEXT_TRACK},
    {Qt::Key_MediaPrevious, VK_MEDIA_PREV_TRACK}, {Qt::Key_MediaStop, VK_MEDIA_STOP},
    {Qt::Key_MediaTogglePlayPause, VK_MEDIA_PLAY_PAUSE}, {Qt::Key_MediaPlay, VK_MEDIA_PLAY_PAUSE},
    {Qt::Key_LaunchMail, VK_LAUNCH_MAIL}, {Qt::Key_LaunchMedia, VK_LAUNCH_MEDIA_SELECT},
    {Qt::Key_Launch0, VK_LAUNCH_APP1}, {Qt::Key_Launch1, VK_LAUNCH_APP2},
};

// The numeric pad's keys.
const KeyMap kKeypad[] = {
    {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD}, {Qt::Key_Minus, VK_SUBTRACT},
    {Qt::Key_Period, VK_DECIMAL}, {Qt::Key_Comma, VK_SEPARATOR}, {Qt::Key_Slash, VK_DIVIDE},
    {Qt::Key_Insert, VK_NUMPAD0}, {Qt::Key_End, VK_NUMPAD1}, {Qt::Key_Down, VK_NUMPAD2},
    {Qt::Key_PageDown, VK_NUMPAD3}, {Qt::Key_Left, VK_NUMPAD4}, {Qt::Key_Clear, VK_NUMPAD5},
    {Qt::Key_Right, VK_NUMPAD6}, {Qt::Key_Home, VK_NUMPAD7}, {Qt::Key_Up, VK_NUMPAD8},
    {Qt::Key_PageUp, VK_NUMPAD9}, {Qt::Key_Delete, VK_DECIMAL},
};

// ---------------------------------------------------------------------------------------------
// Cursors

Qt::CursorShape ShapeOf(int32_t id) {
  switch (id) {
    case IDC_IBEAM: return Qt::IBeamCursor;
    case IDC_WAIT: return Qt::WaitCursor;
    case IDC_CROSS: return Qt::CrossCursor;
    case IDC_UPARROW: return Qt::UpArrowCursor;
    case IDC_SIZE: case IDC_SIZEALL: return Qt::SizeAllCursor;
    case IDC_SIZENWSE: return Qt::SizeFDiagCursor;
    case IDC_SIZENESW: return Qt::SizeBDiagCursor;
    case IDC_SIZEWE: return Qt::SizeHorCursor;
    case IDC_SIZENS: return Qt::SizeVerCursor;
    case IDC_NO: return Qt::ForbiddenCursor;
    case IDC_HAND: return Qt::PointingHandCursor;
    case IDC_APPSTARTING: return Qt::BusyCursor;
    case IDC_HELP: return Qt::WhatsThisCursor;
    // Ids without a case of their own fall back to the arrow.
    default: return Qt::ArrowCursor;
  }
}

// A null cursor hides the pointer, a system cursor becomes the matching Qt shape, and another one
// is rebuilt pixel by pixel from its bitmaps. If those cannot be read the arrow is used.
QCursor CursorOf(HCURSOR cursor) {
  if (!cursor) return QCursor(Qt::BlankCursor);
  if (int32_t id = GetSystemIconId(cursor)) return QCursor(ShapeOf(id));
  ICONINFO info;
  if (!GetIconInfo(cursor, &info)) return QCursor(Qt::ArrowCursor);
  int32_t w = 0, h = 0;
  GetIconSize(cursor, &w, &h);
  // At least 1 by 1, so that the image and the pixmap made from it are valid even when the size is
  // unknown. It starts out transparent, and the loops set just the pixels that show.
  QImage img(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  if (info.hbmColor && w > 0 && h > 0) {
    HGDIOBJ old = SelectObject(dc, info.hbmColor);
    HDC mdc = CreateCompatibleDC(screen);
    HGDIOBJ oldm = SelectObject(mdc, info.hbmMask);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        COLORREF c = GetPixel(dc, x, y);
        // Mask set and colour black means the screen shows through. A set mask with another colour
        // would invert the screen, which a pixmap cannot do, so that colour is drawn solid.
        bool transparent = GetPixel(mdc, x, y) != 0 && c == 0;
        if (!transparent) img.setPixel(x, y, qRgba(GetRValue(c), GetGValue(c), GetBValue(c), 255));
      }
    SelectObject(mdc, oldm);
    DeleteDC(mdc);
    // The bitmap must leave the DC before it can be deleted below.
    SelectObject(dc, old);
  } else if (info.hbmMask && w > 0 && h > 0) {
    // A monochrome cursor: AND mask over XOR image (the lower half).
    HGDIOBJ old = SelectObject(dc, info.hbmMask);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // The two bits give four cases: AND 0 with XOR 0 is black, 0 with 1 is white, 1 with 0
        // stays transparent, and 1 with 1 would invert the screen and is drawn black instead.
        const bool andBit = GetPixel(dc, x, y) != 0;
        const bool xorBit = GetPixel(dc, x, y + h) != 0;
        if (!andBit) img.setPixel(x, y, xorBit ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        else if (xorBit) img.setPixel(x, y, qRgb(0, 0, 0));
      }
    SelectObject(dc, old);
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  // GetIconInfo hands over copies of the bitmaps that the caller has to delete.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return QCursor(QPixmap::fromImage(img), static_cast<int>(info.xHotspot), static_cast<int>(info.yHotspot));
}

// ---------------------------------------------------------------------------------------------
// The widget of a window

// The toolkit's modifiers are the truth for mouse events (a key released outside our windows).
void SyncModifiers(Qt::KeyboardModifiers m) {
  // SetKeyDown is called only where the layer's state differs from Qt's; a negative GetKeyState
  // means the key is down.
  if (((m & Qt::ShiftModifier) != 0) != (GetKeyState(VK_SHIFT) < 0)) SetKeyDown(VK_SHIFT, (m & Qt::ShiftModifier) != 0);
  if (((m & Qt::ControlModifier) != 0) != (GetKeyState(VK_CONTROL) < 0))
    SetKeyDown(VK_CONTROL, (m & Qt::ControlModifier) != 0);
  if (((m & Qt::AltModifier) != 0) != (GetKeyState(VK_MENU) < 0)) SetKeyDown(VK_MENU, (m & Qt::AltModifier) != 0);
}

// Anything that is not right or middle counts as left, including the NoButton that plain moves
// carry.
TMouseButton ButtonOf(Qt::MouseButton b) {
  return b == Qt::RightButton ? mbRight : b == Qt::MiddleButton ? mbMiddle : mbLeft;
}

class WindowWidget : public QWidget {
  // The most rectangles of a paint region copied one by one (each costs a clip of its own).
  static constexpr int kMostCopies = 32;

 public:
  // The widget promises to cover itself completely, so Qt clears no background first. Mouse
  // tracking brings moves without a pressed button. Child widgets take no focus, which leaves the
  // keyboard with the top-level widget.
  WindowWidget(HWND wnd, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), wnd_(wnd) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(true);
    setFocusPolicy(parent ? Qt::NoFocus : Qt::StrongFocus);
    setAutoFillBackground(false);
  }

  // The widget lives on for a while after its window, until Qt's deferred deletion; with a null
  // handle its input handlers do nothing.
  void Detach() { wnd_ = nullptr; }
  HWND Wnd() const { return wnd_; }
  // Set while the layer itself changes the widget, so that GeometryChanged does not report the
  // change back as the user's.
  bool syncing = false;
  // The box around the areas flushed since TakeFlushedArea last emptied it.
  TRect flushed;

 protected:
  bool focusNextPrevChild(bool) override { return false; }  // Tab is a key like any other

  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    TWindowData* w = WindowData(wnd_);
    if (!w || !w->Surface || !w->Surface->Full || w->Surface->Full->Width() == 0) {
      // Without a surface the area is filled plainly, since an opaque widget must paint what it
      // was asked to.
      p.fillRect(e->rect(), QColor(212, 208, 200));
      return;
    }
    TSurface* s = w->Surface->Full.get();
    // Wraps the surface's memory without copying it, so the image must not outlive this call.
    QImage img(s->Row(0), s->Width(), s->Height(), s->Stride(), QImage::Format_RGB32);
    const QRect bounds(0, 0, s->Width(), s->Height());
    const QRegion& region = e->region();
    if (region.rectCount() > 1 && region.rectCount() <= kMostCopies) {
      // Rectangle by rectangle: the painter copies rows straight under a rectangular clip, but
      // goes span by span under the region's. Regions of many rectangles are copied whole.
      for (const QRect& part : region) {
        const QRect r = part.intersected(bounds);
        if (r.isEmpty()) continue;
        p.setClipRect(r);
        p.drawImage(r, img, r);
      }
      p.setClipping(false);
    } else {
      // A single rectangle, or too many of them, is copied as the bounding box cut to the surface.
      const QRect r = e->rect().intersected(bounds);
      p.drawImage(r, img, r);
    }
    TRect caret;
    if (CaretShownIn(wnd_, caret)) {
      // This mode inverts what is there, whatever the brush colour, so the caret shows on light
      // and dark ground. The surface is untouched, and the next paint without a caret removes it.
      p.setCompositionMode(QPainter::RasterOp_NotDestination);
      p.fillRect(QRect(caret.Left, caret.Top, caret.Width(), caret.Height()), Qt::black);
    }
  }

  // Rounds down rather than towards zero: a local x of -0.5 is pixel -1, just outside, and not
  // pixel 0. The origin is the layer's own idea of where the surface lies on the screen.
  TPoint ScreenPos(const QPointF& local) const {
    TWindowData* w = WindowData(wnd_);
    TPoint o = w ? SurfaceScreenOrigin(w) : TPoint();
    return {o.X + static_cast<int32_t>(std::floor(local.x())), o.Y + static_cast<int32_t>(std::floor(local.y()))};
  }

  void mousePressEvent(QMouseEvent* e) override { Mouse(e, TMouseAction::Press); }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, TMouseAction::Release); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(e, TMouseAction::DoubleClick); }
  void mouseMoveEvent(QMouseEvent* e) override { Mouse(e, TMouseAction::Move); }

  void Mouse(QMouseEvent* e, TMouseAction action) {
    // Accepted even when nothing handles it, as Qt would otherwise offer the event to the parent
    // widget too.
    e->accept();
    if (!wnd_) return;
    SyncModifiers(e->modifiers());
    HandleMouseInput(wnd_, action, ButtonOf(e->button()), ScreenPos(e->position()));
  }

  // Touch and touch-pad gesture events are taken here and do not reach QWidget::event; the rest go
  // on to it and from there to the handlers above and below.
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel: Touch(static_cast<QTouchEvent*>(e)); return true;
      case QEvent::NativeGesture: return NativeGesture(static_cast<QNativeGestureEvent*>(e));
      default: return QWidget::event(e);
    }
  }

  static TPoint GlobalPos(const QPointF& p) {
    return {static_cast<int32_t>(std::floor(p.x())), static_cast<int32_t>(std::floor(p.y()))};
  }

  // Touch-screen touches: the translation sends gestures or left-button mouse input itself, so
  // the toolkit never synthesizes mouse events of its own for them.
  void Touch(QTouchEvent* e) {
    e->accept();
    if (!wnd_) return;
    std::vector<TTouchPointInput> points;
    points.reserve(static_cast<size_t>(e->pointCount()));
    // A point is passed on with its id, its screen pixel and whether the finger has lifted; the
    // phase belongs to the whole event.
    for (const QEventPoint& p : e->points())
      points.push_back({p.id(), GlobalPos(p.globalPosition()), p.state() == QEventPoint::State::Released});
    const TTouchPhase phase = e->type() == QEvent::TouchBegin    ? TTouchPhase::Begin
                              : e->type() == QEvent::TouchEnd    ? TTouchPhase::End
                              : e->type() == QEvent::TouchCancel ? TTouchPhase::Cancel
                                                                 : TTouchPhase::Update;
    HandleTouchInput(wnd_, phase, points);
  }

  // Touch-pad pinch and rotation.
  bool NativeGesture(QNativeGestureEvent* e) {
    if (!wnd_) return false;
    TNativeGestureKind kind;
    switch (e->gestureType()) {
      case Qt::BeginNativeGesture: kind = TNativeGestureKind::Begin; break;
      case Qt::EndNativeGesture: kind = TNativeGestureKind::End; break;
      case Qt::ZoomNativeGesture: kind = TNativeGestureKind::Zoom; break;
      case Qt::RotateNativeGesture: kind = TNativeGestureKind::Rotate; break;
      // Other gesture kinds are reported as not handled.
      default: return false;
    }
    const bool taken = HandleNativeGestureInput(wnd_, kind, e->value(), GlobalPos(e->globalPosition()));
    // The event is accepted exactly when the layer took the gesture.
    e->setAccepted(taken);
    return taken;
  }

  void leaveEvent(QEvent*) override {
    // Just the top-level widget reports leaving: a pointer that leaves a child may still be over
    // the same window.
    if (wnd_ && !parentWidget()) HandleMouseInput(wnd_, TMouseAction::Leave, mbLeft, TPoint(-32768, -32768));
  }

  void wheelEvent(QWheelEvent* e) override {
    e->accept();
    if (!wnd_) return;
    SyncModifiers(e->modifiers());
    const QPoint d = e->angleDelta();
    const TPoint pos = ScreenPos(e->position());
    if (d.y()) HandleWheelInput(wnd_, d.y(), false, pos);
    // The vertical step may have run a handler that destroyed the window, so it is checked again
    // before the horizontal one.
    if (d.x() && WindowData(wnd_)) HandleWheelInput(wnd_, d.x(), true, pos);
  }

  void keyPressEvent(QKeyEvent* e) override { Key(e, true); }
  void keyReleaseEvent(QKeyEvent* e) override { Key(e, false); }

  void Key(QKeyEvent* e, bool down) {
    e->accept();
    if (!wnd_) return;
    const bool keypad = (e->modifiers() & Qt::KeypadModifier) != 0;
    // Qt's key code becomes a virtual key; the keypad flag matters because the same code means
    // another key there.
    uint16_t vk = ToolkitKeyToVirtualKey(e->key(), keypad);
    const std::u16string text = down ? e->text().toStdU16String() : std::u16string();
    // A key without a virtual key but with text, such as an accented letter, still gets its
    // characters through as VK_PACKET. With neither, the event is dropped.
    if (!vk && !text.empty()) vk = VK_PACKET;
    if (!vk) return;
    // The toolkit's modifiers are the truth for the other keys too: Alt released while one of the
    // toolkit's own dialogs had the keyboard stayed down here, so that F4 then closed the window.
    const bool modifier = vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_RMENU || vk == VK_LWIN;
    // A modifier's own event is left out, since syncing first could record the change before
    // HandleKeyInput sees it.
    if (!modifier) SyncModifiers(e->modifiers());
    // Return and the keypad's Enter share VK_RETURN; the fourth argument tells them apart.
    HandleKeyInput(wnd_, down, vk, keypad && vk == VK_RETURN, text, e->isAutoRepeat());
  }

  void resizeEvent(QResizeEvent*) override { GeometryChanged(); }
  void moveEvent(QMoveEvent*) override { GeometryChanged(); }

  void GeometryChanged() {
    // Changes made by the layer, those of child widgets and those of a detached widget are not the
    // user's and are ignored.
    if (syncing || parentWidget() || !wnd_) return;
    TWindowData* w = WindowData(wnd_);
    if (!w || !isVisible()) return;
    const QRect g = geometry();
    NativeGeometryChanged(w, Bounds(g.x(), g.y(), g.width(), g.height()));
  }

  void closeEvent(QCloseEvent* e) override {
    // The window decides (a form asks OnCloseQuery); the toolkit closes nothing itself.
    e->ignore();
    if (!wnd_) return;
    // A copy for the closure, because handling the close may detach this widget and null wnd_.
    HWND wnd = wnd_;
    RunWrapped([wnd] { SendMessage(wnd, WM_SYSCOMMAND, SC_CLOSE, 0); });
  }

  // Passes the user's switch to another top-level window on to the layer. If window A was asked
  // for and B reports active first, B is ignored while A is visible; when A's event comes, the
  // request is settled.
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::ActivationChange || !wnd_ || parentWidget() || !isActiveWindow()) return;
    HWND& pending = PendingActivation();
    if (pending == wnd_) pending = nullptr;
    // The toolkit is still catching up with an activation we asked for: not the user's doing.
    if (pending && IsWindowVisible(pending)) return;
    pending = nullptr;
    // Nothing to do if the layer already has this window active; a disabled window, for instance
    // one behind a modal form, must not become so.
    if (GetActiveWindow() == wnd_ || !IsWindowEnabled(wnd_)) return;
    HWND wnd = wnd_;
    RunWrapped([wnd] { SetActiveWindow(wnd); });
  }

 public:
  // The window we last asked the toolkit to activate.
  static HWND& PendingActivation() {
    // One request shared by the widgets, as just one window can be waited for.
    static HWND pending = nullptr;
    return pending;
  }

 private:
  HWND wnd_;
};

// The layer's handle on a widget. The widget is held by a QPointer because a child widget is
// deleted together with its parent widget, possibly before this object; the methods therefore test
// the pointer before using it.
class QtNativeWindow : public TNativeWindow {
 public:
  explicit QtNativeWindow(WindowWidget* w) : widget_(w) {}
  ~QtNativeWindow() override {
    if (!widget_) return;
    // Detached and hidden now but deleted later, since this may run inside one of the widget's own
    // event handlers.
    widget_->Detach();
    widget_->hide();
    widget_->deleteLater();
  }

  void SetGeometry(const TRect& R) override {
    if (!widget_) return;
    widget_->syncing = true;
    widget_->setGeometry(R.Left, R.Top, std::max(R.Width(), 0), std::max(R.Height(), 0));
    // Minimum and maximum size become equal, so the user cannot resize the window. Both are at
    // least 1, even for an empty rectangle.
    if (fixed_) widget_->setFixedSize(std::max(R.Width(), 1), std::max(R.Height(), 1));
    widget_->syncing = false;
  }
  void SetVisible(bool Visible) override {
    if (!widget_) return;
    widget_->syncing = true;
    // The first top-level window to be shown takes a special path; later ones and children are
    // shown directly.
    if (Visible && !widget_->parentWidget() && !FirstWindowShown()) ShowFirstWindow();
    else widget_->setVisible(Visible);
    widget_->syncing = false;
  }
  void Flush(const TRect& R) override {
    if (!widget_) return;
    AddFlushed(R);
    // Only asks for a repaint: Qt gathers such requests and calls paintEvent later, so several
    // flushes in a row may end in one paint.
    widget_->update(R.Left, R.Top, R.Width(), R.Height());
  }
  void FlushRects(const std::vector<TRect>& Rects) override {
    if (!widget_ || Rects.empty()) return;
    QRegion region;
    for (const TRect& r : Rects) {
      AddFlushed(r);
      // Joined as a region and not as a box, so that paintEvent can copy the parts and skip what
      // lies between them.
      region += QRect(r.Left, r.Top, r.Width(), r.Height());
    }
    widget_->update(region);
  }
  void SetTitle(const std::string& Title) override {
    if (widget_) widget_->setWindowTitle(QString::fromStdString(Title));
  }

 private:
  static bool& FirstWindowShown() {
    static bool shown = false;
    return shown;
  }

  // The program's first window is mapped before its children are shown. Showing a widget starts
  // the toolkit's accessibility bridge, which waits for the session bus (or for the failed start
  // of one); done by the first child, that wait would come before the map request. The children
  // follow in the same turn, before anything is painted.
  void ShowFirstWindow() {
    // Set before anything is shown, so that a window shown meanwhile does not come back here.
    FirstWindowShown() = true;
    std::vector<QPointer<QWidget>> children;
    for (QObject* o : widget_->children()) {
      auto* c = qobject_cast<QWidget*>(o);
      // Children that are hidden by choice stay so, and widgets that are windows themselves are
      // not part of this one.
      if (!c || c->isWindow() || c->isHidden()) continue;
      children.emplace_back(c);
      c->setVisible(false);  // the window is hidden: only the child's state changes
    }
    widget_->setVisible(true);
    // Showing one widget may delete another; the QPointer of a deleted one is null and is skipped.
    for (const QPointer<QWidget>& c : children)
      if (c) c->setVisible(true);
  }

  void AddFlushed(const TRect& R) {
    TRect& f = widget_->flushed;
    // An empty box is replaced and not extended, or its corner at (0, 0) would be drawn in: a
    // first flush of (50, 50) to (60, 60) must give just that.
    f = f.IsEmpty() ? R
                    : TRect(std::min(f.Left, R.Left), std::min(f.Top, R.Top), std::max(f.Right, R.Right),
                            std::max(f.Bottom, R.Bottom));
  }

 public:
  void SetCursorShape(HCURSOR Cursor) override {
    if (widget_) widget_->setCursor(CursorOf(Cursor));
  }
  void Raise() override {
    // Stacking top-level windows is the desktop's business (and the offscreen platform has none).
    if (widget_ && widget_->parentWidget()) widget_->raise();
  }
  void Lower() override {
    if (widget_ && widget_->parentWidget()) widget_->lower();
  }
  void StackUnder(TNativeWindow* Sibling) override {
    // The cast holds because CreateNativeWindow makes no other kind of native window.
    auto* other = static_cast<QtNativeWindow*>(Sibling);
    if (widget_ && other && other->widget_) widget_->stackUnder(other->widget_);
  }
  void Activate() override {
    // In these cases Qt would report no activation change, and the pending request below would
    // stay unanswered.
    if (!widget_ || !widget_->isVisible() || widget_->parentWidget() || widget_->isActiveWindow()) return;
    // Noted before the request, since the activation events may come back during the call.
    WindowWidget::PendingActivation() = widget_->Wnd();
    widget_->activateWindow();
  }
  void SetMinMaxSize(TSize Min, TSize Max) override {
    if (!widget_) return;
    widget_->setMinimumSize(std::max(Min.cx, 0), std::max(Min.cy, 0));
    // A maximum of zero or less means no limit in that direction.
    widget_->setMaximumSize(Max.cx > 0 ? Max.cx : QWIDGETSIZE_MAX, Max.cy > 0 ? Max.cy : QWIDGETSIZE_MAX);
  }
  void SetWindowStateFlags(bool Minimized, bool Maximized) override {
    if (!widget_ || widget_->parentWidget()) return;
    widget_->syncing = true;
    // Just the two flags in question are replaced; other state, such as full screen, stays.
    Qt::WindowStates s = widget_->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (Minimized) s |= Qt::WindowMinimized;
    if (Maximized) s |= Qt::WindowMaximized;
    widget_->setWindowState(s);
    widget_->syncing = false;
  }
  // Leaves the Qt widget enabled, since a disabled one no longer gets mouse and key input to pass
  // on.
  void SetEnabled(bool) override {}
  void SetMask(const std::vector<TRect>& Rects, bool Clear) override {
    if (!widget_) return;
    // Clear takes the shape away so that the whole widget shows, whereas an empty list without
    // Clear hides it.
    if (Clear) {
      widget_->clearMask();
      return;
    }
    QRegion region;
    for (const TRect& r : Rects) region += QRect(r.Left, r.Top, r.Width(), r.Height());
    // An empty region hides everything; the toolkit reads an empty mask as none.
    if (region.isEmpty()) region = QRegion(-1, -1, 1, 1);
    widget_->setMask(region);
  }
  void* Widget() override { return widget_.data(); }
  void SetFixed(bool fixed) { fixed_ = fixed; }
  WindowWidget* W() const { return widget_.data(); }

 private:
  QPointer<WindowWidget> widget_;
  bool fixed_ = false;
};

// Null for a window that has gone, that has no native side, or whose widget Qt has already
// deleted.
WindowWidget* WidgetOf(HWND wnd) {
  TWindowData* w = WindowData(wnd);
  if (!w || !w->Native) return nullptr;
  return static_cast<QtNativeWindow*>(w->Native.get())->W();
}

// The toolkit's pooled threads that still exist, found by the name the toolkit gives them.
int PooledThreads() {
  // Reads the thread names under /proc/self/task. With the error code given, an unreadable
  // directory counts as no threads, and a thread that ends during the scan has no name to read and
  // is not counted.
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    n += std::getline(comm, name) && name == "Thread (pooled)";
  }
  return n;
}

// The toolkit blends and converts large pictures on its shared pool of threads, which its
// application object would end but that lives as long as the process. The pool is ended here, and
// as the toolkit's threads are detached, their end is awaited (for a second at most): no thread of
// the pool is left idling or half ended while the process ends, where a leak checker that stops
// every thread it finds can fall over one.
void EndToolkitPool() {
  QThreadPool::globalInstance()->waitForDone();
  for (int i = 0; i < 1000 && PooledThreads() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Windows

std::unique_ptr<TNativeWindow> CreateNativeWindow(TWindowData* W) {
  if (!g_toolkit_started) return nullptr;
  WindowWidget* widget = nullptr;
  bool fixed = false;
  if (W->IsChild()) {
    WindowWidget* parent = WidgetOf(W->Parent);
    // A child cannot stand alone: without a parent widget it gets no native window either.
    if (!parent) return nullptr;
    widget = new WindowWidget(W->Handle, parent, Qt::Widget);  // owned by its parent widget
  } else {
    Qt::WindowFlags flags = Qt::Window;
    if (!W->Decorated()) {
      // Pop-ups (menus, hints) take no focus and have no frame.
      flags = (W->ExStyle & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE)) ? Qt::ToolTip | Qt::FramelessWindowHint
                                                                   : Qt::Window | Qt::FramelessWindowHint;
    } else {
      if (W->ExStyle & WS_EX_TOOLWINDOW) flags = Qt::Tool;
      // With the customize hint Qt adds no title-bar buttons of its own, so the bar shows just
      // what the style bits below ask for.
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
      if (W->Style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      if (W->Style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
      if (W->Style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
      // Without a sizing border the size is fixed; SetGeometry applies that once SetFixed below
      // has passed it on.
      fixed = !(W->Style & WS_THICKFRAME);
    }
    if (W->ExStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    if (W->ExStyle & WS_EX_TRANSPARENT) flags |= Qt::WindowTransparentForInput;
    widget = new WindowWidget(W->Handle, nullptr, flags);  // owned by the QtNativeWindow below
    widget->setWindowTitle(QString::fromStdString(W->Text));
    // A window made while a toolkit dialog shows modally (a page opened from a file dialog's
    // pane) belongs above that dialog, as the active window would own it: else a window manager
    // may keep it under the dialog, out of sight.
    QWidget* above = nullptr;
    // The cast lets through dialogs made by the toolkit: a modal form of the window layer is a
    // WindowWidget and is handled by the owner branch.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && W->Decorated() && !dynamic_cast<WindowWidget*>(modal))
      above = modal;
    else if (WindowWidget* owner = WidgetOf(W->Owner))
      above = owner->window();
    if (above) {
      // Asking for the id makes Qt create the native window; until then windowHandle is null and
      // no transient parent can be set.
      widget->winId();
      if (widget->windowHandle() && above->windowHandle()) widget->windowHandle()->setTransientParent(above->windowHandle());
    }
  }
  widget->hide();
  auto native = std::make_unique<QtNativeWindow>(widget);
  native->SetFixed(fixed);
  return native;
}

void WakeEventLoop() {
  if (!g_toolkit_started || !ThePump()) return;
  // Whoever finds the flag already set relies on the wake that is under way.
  if (g_wake_pending.exchange(true)) return;
  if (IsUIThread())
    ThePump()->WakeSoon();
  else {
    QEvent* wake = new QEvent(kWakeEvent);
    // Counted before posting, so that the release comes ahead of the moment another thread can
    // receive the event. Qt owns the event once it is posted.
    g_wake_posts.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(ThePump(), wake);
  }
}

void ScheduleTimerWake() {
  // A Qt timer can be started and killed only on the thread its object lives on, so calls from
  // other threads do nothing.
  if (ThePump() && IsUIThread()) ThePump()->Schedule();
}

// One turn of the loop: Qt's events, then posted ones, then deferred deletions, then the layer's
// queue. The result says whether anything was done. Before the toolkit has started it does not
// wait, whatever is asked.
bool ProcessToolkitEvents(bool WaitForMore) {
  if (!g_toolkit_started) return ProcessQueue();
  bool any = false;
  if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
    any = d->processEvents(WaitForMore ? QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents : QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents();
  // Asked for by name, because the general call above does not by itself carry out deletions made
  // with deleteLater.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (ProcessQueue()) any = true;
  return any;
}

std::vector<TScreenInfo> ScreenInfos() {
  std::vector<TScreenInfo> out;
  if (g_toolkit_started) {
    QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    // The primary screen is moved to the front, so callers find it first.
    if (primary) screens.removeAll(primary), screens.prepend(primary);
    for (QScreen* s : screens) {
      const QRect g = s->geometry(), a = s->availableGeometry();
      out.push_back({Bounds(g.x(), g.y(), g.width(), g.height()), Bounds(a.x(), a.y(), a.width(), a.height())});
    }
  }
  // Without a toolkit or a screen one made-up screen is reported, so the list is not empty.
  if (out.empty()) out.push_back({TRect(0, 0, 1024, 768), TRect(0, 0, 1024, 768)});
  return out;
}

bool ToolkitStarted() { return g_toolkit_started; }

void ToolkitStartup() {
  if (g_toolkit_started) return;
  // Widgets need a QApplication; a plainer application object made earlier cannot be exchanged for
  // one.
  if (QCoreApplication::instance() && !qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw EInvalidOperation("The window layer must start before anything makes a lesser application object");
  if (!QCoreApplication::instance()) {
    // With no display named in the environment Qt could not open one, so its offscreen platform is
    // chosen. A platform set from outside is respected.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static because QApplication keeps a reference to argc and uses argv for as long as it lives.
    static int argc = 1;
    static char arg0[] = "quillane";
    static char* argv[] = {arg0, nullptr};
    // Qt asks for this attribute to be set before the application object exists.
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    // The font configuration (dozens of XML files and the interface face's files) is otherwise
    // read at the first text: it is read on a thread of its own while the application object
    // connects to the display, joined before anything can measure text.
    std::jthread fonts = StartThreadAside(PrepareFonts);
    // Kept for the life of the process, as the graphics layer keeps its application object.
    static QApplication* const app = std::make_unique<QApplication>(argc, argv).release();
    fonts.join();
    // Closing the last window must not end the program by itself; that is left to the window
    // layer.
    app->setQuitOnLastWindowClosed(false);
  }
  ThePump() = std::make_unique<Pump>().release();  // deleted by ToolkitShutdown
  g_toolkit_started = true;
}

void ToolkitShutdown() {
  if (!g_toolkit_started) return;
  // The order counts: font work is awaited first, then widgets marked for deletion go while the
  // toolkit still counts as started, then the thread pool ends.
  AwaitWarmFonts();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EndToolkitPool();
  // Cleared before the pump goes, so that WakeEventLoop turns back early. The local pointer
  // deletes the pump at the end.
  g_toolkit_started = false;
  std::unique_ptr<Pump> pump(ThePump());
  ThePump() = nullptr;
  // A wake that was still pending went with the pump; left set, the flag would swallow the first
  // wake after another start.
  g_wake_pending = false;
}

// ---------------------------------------------------------------------------------------------
// The end of a session: a termination signal writes a byte into a pipe the event loop watches,
// and the loop ends the program there, in order.

namespace {

// The index into this list is also the index into Taken and Before.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

// A Notifier that is not null means that watching is on. Owner is the process that set it up,
// Taken marks the signals whose handler was replaced, and Before holds what to put back for them.
struct TEndSignals {
  int Pipe[2] = {-1, -1};
  pid_t Owner = 0;
  bool Taken[std::size(kEndSignals)] = {};
  struct sigaction Before[std::size(kEndSignals)] = {};
  QSocketNotifier* Notifier = nullptr;
};
TEndSignals g_end;

extern "C" void OnEndSignal(int Signal) {
  // The handler may interrupt code that is about to read errno, so the value is kept and restored.
  const int saved = errno;
  // The handler is reset as it runs: in a forked process raising it again ends that process as
  // the signal would have; here the next one does.
  if (getpid() != g_end.Owner) raise(Signal);
  else {
    const char byte = 1;
    // write may be called from a signal handler. The pipe does not block, so a full one loses the
    // byte without harm: there are bytes waiting already.
    [[maybe_unused]] const ssize_t n = write(g_end.Pipe[1], &byte, 1);
  }
  errno = saved;
}

void EndSession() {
  char bytes[16];
  // Reads until the pipe is empty, so that the notifier does not fire again for the same signals.
  // The descriptor does not block, so the last read fails instead of waiting.
  while (read(g_end.Pipe[0], bytes, sizeof bytes) > 0) {
  }
  // The toolkit's dialogs run loops of their own, which only their closing ends; the window
  // layer's modal forms and menus leave theirs once the Application has terminated.
  for (QWidget* shown = QApplication::activeModalWidget(); auto* dialog = qobject_cast<QDialog*>(shown);) {
    dialog->reject();
    QWidget* next = QApplication::activeModalWidget();
    // A dialog that is still the active one after reject would be met here for ever, so the loop
    // gives up.
    if (next == shown) break;
    shown = next;
  }
  // Runs after the dialogs were rejected, so that their loops can return to the one this call
  // ends.
  if (TApplication* app = Application()) app->Terminate();
}

}  // namespace

// Turns the watching on or off; asking for the state it already has does nothing.
void EndOnTerminationSignals(bool On) {
  if (On == (g_end.Notifier != nullptr)) return;
  if (!On) {
    // The old handlers go back before the pipe is closed, so that no signal writes to a closed
    // descriptor. Just the signals really taken over are restored.
    for (size_t i = 0; i < std::size(kEndSignals); ++i)
      if (g_end.Taken[i]) sigaction(kEndSignals[i], &g_end.Before[i], nullptr);
    delete g_end.Notifier;
    close(g_end.Pipe[0]);
    close(g_end.Pipe[1]);
    g_end = TEndSignals{};
    return;
  }
  if (!g_toolkit_started || !IsUIThread())
    throw EInvalidOperation("Termination signals are watched on the UI thread of a started window layer");
  // Close-on-exec keeps the pipe out of programs started from here, and non-blocking serves both
  // the handler's write and the draining read.
  if (pipe2(g_end.Pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw EOSError(std::string("Cannot watch the termination signals: ") + std::strerror(errno));
  // Owner, pipe and notifier are in place before the first handler is installed, as a signal may
  // arrive straight after.
  g_end.Owner = getpid();
  g_end.Notifier = new QSocketNotifier(g_end.Pipe[0], QSocketNotifier::Read);
  QObject::connect(g_end.Notifier, &QSocketNotifier::activated, [] { EndSession(); });
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls are resumed, and the default action returns as soon as the handler
  // runs once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    struct sigaction before = {};
    // A signal the process was started to ignore (nohup) stays ignored.
    if (sigaction(kEndSignals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    // Stays false if installing failed, and then turning the watch off leaves that signal alone.
    g_end.Taken[i] = sigaction(kEndSignals[i], &action, &g_end.Before[i]) == 0;
  }
}

void WarmInterfaceFonts() {
  const TFont face;
  LOGFONT lf = face.LogFont();
  const TFontRequest regular = FontRequestFromLogFont(lf);
  // The regular request has been built already, so the same LOGFONT can be turned bold for the
  // second one.
  lf.lfWeight = FW_BOLD;
  WarmFonts({regular, FontRequestFromLogFont(lf)});
}

void ShowExceptionBox(const std::string& Title, const std::string& Message) {
  // Without the toolkit no box can be shown, and the message goes to the error output.
  if (!g_toolkit_started) {
    std::fprintf(stderr, "%s: %s\n", Title.c_str(), Message.c_str());
    return;
  }
  MessageBox(GetActiveWindow(), Message, Title, MB_OK | MB_ICONSTOP);
}

void ApplyCursor(HCURSOR Cursor) {
  // Setting the top-level widgets is enough: a child widget without a cursor of its own shows its
  // parent's.
  for (HWND top : TopLevelWindows())
    if (TWindowData* w = WindowData(top); w && w->Native) w->Native->SetCursorShape(Cursor);
}

// ---------------------------------------------------------------------------------------------
// Keys

uint16_t ToolkitKeyToVirtualKey(int32_t ToolkitKey, bool Keypad) {
  if (Keypad) {
    // Tried before the plain digits: Key_5 from the pad becomes VK_NUMPAD0 + 5, which is
    // VK_NUMPAD5, and from the main row '5'.
    if (ToolkitKey >= Qt::Key_0 && ToolkitKey <= Qt::Key_9) return static_cast<uint16_t>(VK_NUMPAD0 + (ToolkitKey - Qt::Key_0));
    // The pad's navigation keys become digits as well, such as Key_Home to VK_NUMPAD7. Pad keys
    // missing from this table, such as Enter, go on to the common one.
    for (const KeyMap& k : kKeypad)
      if (k.Qt == ToolkitKey) return k.VK;
  }
  // Letters, digits and function keys run in step in both sets, so an offset does: Key_C is 'A' +
  // 2, or 'C'.
  if (ToolkitKey >= Qt::Key_A && ToolkitKey <= Qt::Key_Z) return static_cast<uint16_t>('A' + (ToolkitKey - Qt::Key_A));
  if (ToolkitKey >= Qt::Key_0 && ToolkitKey <= Qt::Key_9) return static_cast<uint16_t>('0' + (ToolkitKey - Qt::Key_0));
  if (ToolkitKey >= Qt::Key_F1 && ToolkitKey <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (ToolkitKey - Qt::Key_F1));
  for (const KeyMap& k : kKeys)
    if (k.Qt == ToolkitKey) return k.VK;
  // 0 tells the caller there is no virtual key for it.
  return 0;
}

// The way back, with Keypad telling that the key needs the pad modifier. Ranges are tried before
// the tables, so '1' gives Key_1 and not Key_Exclam.
int32_t VirtualKeyToToolkitKey(uint16_t VK, bool* Keypad) {
  if (Keypad) *Keypad = false;
  if (VK >= 'A' && VK <= 'Z') return Qt::Key_A + (VK - 'A');
  if (VK >= '0' && VK <= '9') return Qt::Key_0 + (VK - '0');
  if (VK >= VK_F1 && VK <= VK_F24) return Qt::Key_F1 + (VK - VK_F1);
  if (VK >= VK_NUMPAD0 && VK <= VK_NUMPAD9) {
    if (Keypad) *Keypad = true;
    return Qt::Key_0 + (VK - VK_NUMPAD0);
  }
  for (const KeyMap& k : kKeypad) {
    // Digits were dealt with above, so just the operators count here. The first match wins:
    // VK_DECIMAL gives Key_Period and not the later Key_Delete.
    if (k.VK == VK && (VK == VK_MULTIPLY || VK == VK_ADD || VK == VK_SUBTRACT || VK == VK_DECIMAL ||
                       VK == VK_SEPARATOR || VK == VK_DIVIDE)) {
      if (Keypad) *Keypad = true;
      return k.Qt;
    }
  }
  for (const KeyMap& k : kKeys)
    if (k.VK == VK) return k.Qt;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Test support

namespace {
// The widget a simulated press went to. It gets the mouse events that follow until the last button
// is up, even when the pointer has moved off it.
QPointer<QWidget>& GrabbingWidget() {
  static QPointer<QWidget> w;
  return w;
}

Qt::KeyboardModifiers ModifiersOf(TShiftState s) {
  Qt::KeyboardModifiers m;
  if (s.Contains(ssShift)) m |= Qt::ShiftModifier;
  if (s.Contains(ssCtrl)) m |= Qt::ControlModifier;
  if (s.Contains(ssAlt)) m |= Qt::AltModifier;
  return m;
}

// The buttons held by simulated presses, which later simulated moves and wheel turns report as
// well.
Qt::MouseButtons g_sim_buttons;
}  // namespace

void SimulateMouse(TSimMouseAction Action, TMouseButton Button, TPoint ScreenPos, TShiftState Shift) {
  QWidget* target = GrabbingWidget();
  if (!target) {
    HWND wnd = WindowFromPoint(ScreenPos);
    target = WidgetOf(wnd);
    // A leave may name a point outside every window, so the first top-level window with a widget
    // takes it.
    if (!target && Action == TSimMouseAction::Leave) {
      for (HWND top : TopLevelWindows())
        if ((target = WidgetOf(top))) break;
    }
  }
  if (!target) return;
  const Qt::MouseButton b = Button == mbRight ? Qt::RightButton : Button == mbMiddle ? Qt::MiddleButton : Qt::LeftButton;
  HWND wnd = static_cast<WindowWidget*>(target)->Wnd();
  TWindowData* w = WindowData(wnd);
  TPoint o = w ? SurfaceScreenOrigin(w) : TPoint();
  // Half a pixel is added to aim at the pixel's centre; the widget rounds down and gets the same
  // pixel back.
  const QPointF local(ScreenPos.X - o.X + 0.5, ScreenPos.Y - o.Y + 0.5);
  const QPointF global(ScreenPos.X + 0.5, ScreenPos.Y + 0.5);
  if (Action == TSimMouseAction::Leave) {
    QEvent e(QEvent::Leave);
    // Sent to the top-level widget, because leaveEvent ignores children.
    QCoreApplication::sendEvent(target->window(), &e);
    return;
  }
  QEvent::Type type = QEvent::MouseMove;
  Qt::MouseButton button = Qt::NoButton;
  switch (Action) {
    case TSimMouseAction::Press:
    case TSimMouseAction::DoubleClick:
      type = Action == TSimMouseAction::Press ? QEvent::MouseButtonPress : QEvent::MouseButtonDblClick;
      button = b;
      // Added before the event is built and, on release, removed before: Qt's button state
      // includes the button just pressed and leaves out the one just released.
      g_sim_buttons |= b;
      GrabbingWidget() = target;
      break;
    case TSimMouseAction::Release:
      type = QEvent::MouseButtonRelease;
      button = b;
      g_sim_buttons &= ~Qt::MouseButtons(b);
      // The release itself still goes to the local target; just the events after it are free to
      // find another widget.
      if (!g_sim_buttons) GrabbingWidget() = nullptr;
      break;
    default:
      break;
  }
  QMouseEvent e(type, local, global, button, g_sim_buttons, ModifiersOf(Shift));
  QCoreApplication::sendEvent(target, &e);
}

namespace {
// The simulated devices belong to the application object, which frees them.
const QPointingDevice* SimulatedDevice(QInputDevice::DeviceType Type) {
  // One device for touch screens and one for touch pads, made when first needed. When the
  // application object frees them the QPointers turn null, and the next call makes new ones.
  static QPointer<QPointingDevice> screen, pad;
  QPointer<QPointingDevice>& d = Type == QInputDevice::DeviceType::TouchScreen ? screen : pad;
  if (!d)
    d = new QPointingDevice(Type == QInputDevice::DeviceType::TouchScreen ? "simulated touch screen" : "simulated touch pad",
                            Type == QInputDevice::DeviceType::TouchScreen ? 4711 : 4712, Type,
                            QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 10, 0, QString(),
                            QPointingDeviceUniqueId(), QCoreApplication::instance());
  return d;
}
// The widget under the first finger of the running simulated touch, or null between touches.
QPointer<QWidget>& TouchTarget() {
  static QPointer<QWidget> w;
  return w;
}
}  // namespace

void SimulateTouch(const std::vector<TSimTouchPoint>& Points) {
  if (Points.empty()) return;
  const bool begin = std::all_of(Points.begin(), Points.end(), [](const TSimTouchPoint& p) { return p.State == TSimTouchState::Pressed; });
  const bool end = std::all_of(Points.begin(), Points.end(), [](const TSimTouchPoint& p) { return p.State == TSimTouchState::Released; });
  QPointer<QWidget>& target = TouchTarget();
  // A touch begins when all points are newly pressed or when no target is left from before. A
  // second finger pressed while the first stays down is neither begin nor end, so it is sent as an
  // update.
  const bool starts = begin || !target;
  if (starts) target = WidgetOf(WindowFromPoint(Points.front().ScreenPos));
  if (!target) return;
  QList<QEventPoint> list;
  for (const TSimTouchPoint& p : Points) {
    const QEventPoint::State state = p.State == TSimTouchState::Pressed    ? QEventPoint::State::Pressed
                                     : p.State == TSimTouchState::Released ? QEventPoint::State::Released
                                     : p.State == TSimTouchState::Moved    ? QEventPoint::State::Updated
                                                                           : QEventPoint::State::Stationary;
    const QPointF global(p.ScreenPos.X + 0.5, p.ScreenPos.Y + 0.5);
    list.push_back(QEventPoint(p.Id, state, target->mapFromGlobal(global), global));
  }
  const QEvent::Type type = starts ? QEvent::TouchBegin : end ? QEvent::TouchEnd : QEvent::TouchUpdate;
  QTouchEvent e(type, SimulatedDevice(QInputDevice::DeviceType::TouchScreen), Qt::NoModifier, list);
  QPointer<QWidget> receiver = target;
  // Cleared before sending but after a copy was taken, so the next touch looks for its widget
  // anew, even one simulated from within the handler.
  if (end) target = nullptr;
  QCoreApplication::sendEvent(receiver, &e);
}

void SimulateNativeGesture(int32_t Kind, double Value, TPoint ScreenPos) {
  QWidget* target = WidgetOf(WindowFromPoint(ScreenPos));
  if (!target) return;
  // Kind 0 is begin, 1 end and 2 zoom; other values count as rotation.
  const Qt::NativeGestureType type = Kind == 0   ? Qt::BeginNativeGesture
                                     : Kind == 1 ? Qt::EndNativeGesture
                                     : Kind == 2 ? Qt::ZoomNativeGesture
                                                 : Qt::RotateNativeGesture;
  const QPointF global(ScreenPos.X + 0.5, ScreenPos.Y + 0.5);
  const QPointF local = target->mapFromGlobal(global);
  QNativeGestureEvent e(type, SimulatedDevice(QInputDevice::DeviceType::TouchPad), 2, local, local, global, Value,
                        QPointF());
  QCoreApplication::sendEvent(target, &e);
}

void SimulateWheel(TPoint ScreenPos, int32_t Delta, TShiftState Shift, bool Horizontal) {
  QWidget* target = WidgetOf(WindowFromPoint(ScreenPos));
  if (!target) {
    std::vector<HWND> tops = TopLevelWindows();
    // Over no window of ours the wheel goes to the first top-level window.
    if (!tops.empty()) target = WidgetOf(tops.front());
  }
  if (!target) return;
  HWND wnd = static_cast<WindowWidget*>(target)->Wnd();
  TWindowData* w = WindowData(wnd);
  TPoint o = w ? SurfaceScreenOrigin(w) : TPoint();
  const QPointF local(ScreenPos.X - o.X + 0.5, ScreenPos.Y - o.Y + 0.5);
  const QPointF global(ScreenPos.X + 0.5, ScreenPos.Y + 0.5);
  const QPoint delta = Horizontal ? QPoint(Delta, 0) : QPoint(0, Delta);
  QWheelEvent e(local, global, QPoint(), delta, g_sim_buttons, ModifiersOf(Shift), Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(target, &e);
}

void SimulateKey(bool Down, uint16_t VK, const std::string& Text, TShiftState Shift, bool AutoRepeat) {
  // Keys go to the active window, or failing that to the last visible one in the list of top-level
  // windows.
  QWidget* target = WidgetOf(GetActiveWindow());
  if (!target) {
    std::vector<HWND> tops = TopLevelWindows();
    for (auto it = tops.rbegin(); it != tops.rend() && !target; ++it)
      if (IsWindowVisible(*it)) target = WidgetOf(*it);
  }
  if (!target) return;
  bool keypad = false;
  // May be 0 for a virtual key without a toolkit key; the text, if there is some, then still
  // arrives as VK_PACKET.
  int key = VirtualKeyToToolkitKey(VK, &keypad);
  Qt::KeyboardModifiers mods = ModifiersOf(Shift);
  if (keypad) mods |= Qt::KeypadModifier;
  QKeyEvent e(Down ? QEvent::KeyPress : QEvent::KeyRelease, key, mods, QString::fromStdString(Text), AutoRepeat);
  QCoreApplication::sendEvent(target, &e);
}

void SimulateUserResize(HWND Wnd, int32_t ClientWidth, int32_t ClientHeight) {
  TWindowData* w = WindowData(Wnd);
  if (!w || w->IsChild()) return;
  // The widget covers the menu bar and the client area.
  const int32_t ww = ClientWidth + (w->Client.Left - w->Frame.Left) + (w->Rect.Width() - w->Frame.Right - w->Client.Right);
  // Adds the widget's parts outside the client area to the wanted client height. With Client.Top
  // 42, Frame.Top 23 and no gap at the bottom, a client height of 300 makes the widget 319 high.
  const int32_t wh = ClientHeight + (w->Client.Top - w->Frame.Top) + (w->Rect.Height() - w->Frame.Bottom - w->Client.Bottom);
  if (WindowWidget* widget = WidgetOf(Wnd)) {
    widget->resize(ww, wh);
    // GeometryChanged ignores hidden widgets, so the new size is reported to the layer directly.
    if (!widget->isVisible()) {
      const QRect g = widget->geometry();
      NativeGeometryChanged(w, Bounds(g.x(), g.y(), ww, wh));
    }
  }
}

// Goes through closeEvent, so the window may refuse just as it may when the user closes it.
void SimulateUserClose(HWND Wnd) {
  if (WindowWidget* widget = WidgetOf(Wnd)) {
    QCloseEvent e;
    QCoreApplication::sendEvent(widget, &e);
  }
}

// Reads the transient parent that CreateNativeWindow set. The result is empty without a widget, a
// native window or a parent.
std::string ToolkitWindowAboveTitle(HWND Wnd) {
  WindowWidget* widget = WidgetOf(Wnd);
  QWindow* handle = widget ? widget->windowHandle() : nullptr;
  QWindow* parent = handle ? handle->transientParent() : nullptr;
  return parent ? parent->title().toStdString() : std::string();
}

uint64_t NextTimerDueTick() { return NextTimerDue(); }

void ProcessPending(int32_t Rounds) {
  for (int32_t i = 0; i < Rounds; ++i) {
    if (g_toolkit_started) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Ends early once a round found nothing in the queue; Rounds limits work that keeps queueing
    // more.
    if (!ProcessQueue()) break;
  }
}

// The surface stays the window's: the pointer must not be kept beyond the window or a change of
// surface.
const TSurface* WindowSurface(HWND Wnd) {
  TWindowData* w = WindowData(Wnd);
  return w && w->Surface ? w->Surface->Full.get() : nullptr;
}

// Reads the layer's own surface and not what the widget shows. Points outside the client area give
// CLR_INVALID.
TColorRef ClientPixel(HWND Wnd, int32_t X, int32_t Y) {
  TWindowData* w = WindowData(Wnd);
  if (!w || !w->Surface || !w->Surface->Client) return CLR_INVALID;
  const TSurface* s = w->Surface->Client.get();
  if (X < 0 || Y < 0 || X >= s->Width() || Y >= s->Height()) return CLR_INVALID;
  return s->GetPixel(X, Y);
}

TRect TakeFlushedArea(HWND Wnd) {
  WindowWidget* widget = WidgetOf(Wnd);
  if (!widget) return {};
  TRect r = widget->flushed;
  // Emptied on reading, so the next call reports just the flushes made since this one.
  widget->flushed = TRect();
  return r;
}

bool NativeVisible(HWND Wnd) {
  WindowWidget* widget = WidgetOf(Wnd);
  return widget && widget->isVisible();
}

TPoint ToolkitClientOrigin(HWND Wnd) {
  WindowWidget* widget = WidgetOf(Wnd);
  TWindowData* w = WindowData(Wnd);
  if (!widget || !w) return {};
  const QPoint g = widget->mapToGlobal(QPoint(0, 0));
  // The widget's corner is the frame's inner corner, so the distance from there to the client area
  // is added. At screen (100, 100), with Frame at (4, 23) and Client at (4, 42), the result is
  // (100, 119).
  return {g.x() - w->Frame.Left + w->Client.Left, g.y() - w->Frame.Top + w->Client.Top};
}

bool NativeShowsPoint(HWND Wnd, TPoint WindowPoint) {
  WindowWidget* widget = WidgetOf(Wnd);
  TWindowData* w = WindowData(Wnd);
  if (!widget || !w || !widget->isVisible()) return false;
  // From window coordinates to the widget's, which start inside the frame.
  const QPoint p(WindowPoint.X - w->Frame.Left, WindowPoint.Y - w->Frame.Top);
  if (!widget->rect().contains(p)) return false;
  const QRegion mask = widget->mask();
  // Qt gives an empty mask for a widget without one, which means that the whole widget shows.
  return mask.isEmpty() || mask.contains(p);
}

bool GrabWindowToFile(HWND Wnd, const std::string& FileName) {
  WindowWidget* widget = WidgetOf(Wnd);
  if (!widget) return false;
  // grab has the widget and its children painted into a picture, so this works without a display.
  // The result tells whether the file was written.
  return widget->grab().toImage().save(QString::fromStdString(FileName), "PNG");
}

TColorRef ToolkitPixel(HWND Wnd, int32_t X, int32_t Y) {
  WindowWidget* widget = WidgetOf(Wnd);
  TWindowData* w = WindowData(Wnd);
  if (!widget || !w) return CLR_INVALID;
  // Takes the picture as the widgets paint it, child widgets included, where ClientPixel reads the
  // surface alone.
  const QImage img = widget->grab().toImage();
  const int32_t x = X + w->Client.Left - w->Frame.Left, y = Y + w->Client.Top - w->Frame.Top;
  if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return CLR_INVALID;
  const QRgb c = img.pixel(x, y);
  return RGB(static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)), static_cast<uint8_t>(qBlue(c)));
}

namespace {
// Takes the pixels from the screen itself, so what covers the window may be in them. Gives a null
// image for a hidden widget, for one without a screen and on the offscreen platform, which has
// nothing to grab.
QImage GrabFromScreen(HWND Wnd) {
  WindowWidget* widget = WidgetOf(Wnd);
  if (!widget || !widget->isVisible() || QGuiApplication::platformName() == "offscreen") return {};
  QWidget* top = widget->window();
  QScreen* screen = top->screen();
  if (!screen) return {};
  // The grab is made by the top-level window's id, so a child's place within that window is
  // needed.
  const QPoint origin = widget->mapTo(top, QPoint(0, 0));
  return screen->grabWindow(top->winId(), origin.x(), origin.y(), widget->width(), widget->height()).toImage();
}
}  // namespace

TColorRef ScreenPixel(HWND Wnd, int32_t X, int32_t Y) {
  TWindowData* w = WindowData(Wnd);
  if (!w) return CLR_INVALID;
  const QImage img = GrabFromScreen(Wnd);
  const int32_t x = X + w->Client.Left - w->Frame.Left, y = Y + w->Client.Top - w->Frame.Top;
  // A failed grab and a point outside the picture both end as CLR_INVALID.
  if (img.isNull() || x < 0 || y < 0 || x >= img.width() || y >= img.height()) return CLR_INVALID;
  const QRgb c = img.pixel(x, y);
  return RGB(static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)), static_cast<uint8_t>(qBlue(c)));
}

bool GrabScreenToFile(HWND Wnd, const std::string& FileName) {
  const QImage img = GrabFromScreen(Wnd);
  return !img.isNull() && img.save(QString::fromStdString(FileName), "PNG");
}
