// TPixoranView's window messages: the scroll bars, the mouse wheel and the size, the erase and
// focus messages, and the mouse handlers' calls to the tools.
#include <algorithm>

#include "platform/forms/Forms.h"
#include "view/pixoranview.h"

// Only the bars the new style leaves out are dealt with here, by hiding them; nothing in this
// method shows a bar the style adds.
void TPixoranView::SetScrollBars(TScrollStyle Value) {
  FScrollBars = Value;
  if (Value != ssVertical && Value != ssBoth) HideVScrollBar();
  if (Value != ssHorizontal && Value != ssBoth) HideHScrollBar();
  FUpdateReason = pxurDisplay;
  Update();
}

namespace {

// The scroll code of WM_HSCROLL / WM_VSCROLL as a scroll command and its position; false when
// the message is dropped (a thumb drag while the bar does not track).
bool ScrollCommandOf(const TWMScroll& Message, const TPXScrollBarParams& Params, double Ratio, int32_t Current,
                     uint8_t& Command, int32_t& Position) {
  Position = 0;
  switch (Message.ScrollCode) {
    case SB_LINEUP: Command = 4; break;
    case SB_LINEDOWN: Command = 3; break;
    case SB_PAGEUP: Command = 6; break;
    case SB_PAGEDOWN: Command = 5; break;
    // While the bar tracks, a drag in progress falls through and moves the view just as the final
    // drop does.
    case SB_THUMBTRACK:
      if (!Params.Tracking) return false;
      [[fallthrough]];
    case SB_THUMBPOSITION:
      Command = 0;
      // The cast keeps a thumb position above 32767 from counting as negative: a 16-bit -25536 is
      // read as 40000, and a ratio of 2 makes that view position 80000.
      Position = Round32(static_cast<uint16_t>(Message.Pos) * Ratio);
      break;
    case SB_TOP: Command = 2; break;
    case SB_BOTTOM: Command = 1; break;
    // Codes such as SB_ENDSCROLL become a move to the present position, so the end of a scroll
    // does not throw the view back to 0.
    default:
      Command = 0;
      Position = Current;
      break;
  }
  return true;
}

}  // namespace

void TPixoranView::WMHScroll(TWMScroll& Message) {
  TPXView::WMHScroll(Message);
  uint8_t command = 0;
  int32_t position = 0;
  if (ScrollCommandOf(Message, *FHScrollBarParams, FHScrollRatio, FViewX, command, position))
    HScrollCommand(command, position);
}

void TPixoranView::WMVScroll(TWMScroll& Message) {
  TPXView::WMVScroll(Message);
  uint8_t command = 0;
  int32_t position = 0;
  if (ScrollCommandOf(Message, *FVScrollBarParams, FVScrollRatio, FViewY, command, position))
    VScrollCommand(command, position);
}

bool TPixoranView::ScrollCommand(uint8_t Command, int32_t Position, bool XAxis) {
  const int32_t old = XAxis ? FViewX : FViewY;
  const TPXScrollBarParams& params = XAxis ? *FHScrollBarParams : *FVScrollBarParams;
  // A line is one bitmap pixel (at least one client pixel) times LineStep.
  const int32_t unit = std::max(Trunc32(XAxis ? FZX : FZY), 1);
  // A step of -1 means one unit. At 250 % zoom FZX is 2.5 and the unit 2, so a LineStep of 10
  // moves 20 client pixels.
  const int32_t line = params.LineStep == -1 ? unit : unit * params.LineStep;
  const int32_t viewport = XAxis ? GetViewportWidth() : GetViewportHeight();
  // Here -1 stands for a whole viewport, while other values count units as LineStep does.
  const int32_t page = params.PageStep == -1 ? viewport : unit * params.PageStep;
  int32_t maxX, maxY, target = 0;
  switch (Command) {
    case 0: target = Position; break;
    case 1: GetMaxViewXY(maxX, maxY), target = XAxis ? maxX : maxY; break;
    case 3: target = old + line; break;
    case 4: target = old - line; break;
    case 5: target = old + page; break;
    case 6: target = old - page; break;
    // Command 2, the jump to the start, ends up here together with unknown commands.
    default: target = 0; break;
  }
  // The target may lie outside the picture: a line of 20 up from 5 asks for -15. The result
  // therefore compares the position really reached with the old one.
  SetViewAxis(target, XAxis);
  return (XAxis ? FViewX : FViewY) != old;
}

bool TPixoranView::HScrollCommand(uint8_t Command, int32_t Position) { return ScrollCommand(Command, Position, true); }
bool TPixoranView::VScrollCommand(uint8_t Command, int32_t Position) { return ScrollCommand(Command, Position, false); }

void TPixoranView::WMMouseWheel(TWMMouseWheel& Message) {
  TPXView::WMMouseWheel(Message);
  // A result of 1 from the base handler means the wheel turn is used up, so the view must not move
  // as well.
  if (Message.Result == 1) return;
  // Wheel messages carry screen coordinates, but zooming at the pointer needs client ones.
  const TPoint p = ScreenToClient(TPoint(Message.XPos, Message.YPos));
  const bool horizontal =
      GetKeyState(VK_CONTROL) < 0 || (Message.Keys & MK_CONTROL) != 0 || (ForcedModifiers & (1u << 1)) != 0;
  DoMouseWheel(Message.WheelDelta, p.X, p.Y, horizontal);
}

void TPixoranView::DoMouseWheel(int32_t Delta, int32_t X, int32_t Y, bool Horizontal) {
  TPXMouseWheelParams* p = FMouseWheelParams.get();
  if (p->Action() == pxmwNone) return;
  // Only the sign of Delta counts, so 120 and 240 both give one step. A positive Delta moves
  // towards the start or lowers the zoom, unless InvertDirection swaps it.
  int32_t dir = Delta >= 1 ? -1 : 1;
  if (p->InvertDirection()) dir = -dir;
  switch (p->Action()) {
    case pxmwVScroll: {
      int32_t maxX, maxY;
      GetMaxViewXY(maxX, maxY);
      // A picture that overflows only sideways scrolls sideways even without Ctrl.
      if (Horizontal || (maxX > 0 && maxY == 0)) {
        // Value is either bitmap pixels or a percentage of the viewport: 10 in a viewport 800 wide
        // gives 80.
        const int32_t step = p->Variation() == pxmwAbsolute
                                 ? p->Value() * std::max(Trunc32(FZX), 1)
                                 : std::max(Round32(GetViewportWidth() * double(p->Value()) / 100), 1);
        SetViewX(FViewX + dir * step);
      } else {
        const int32_t step = p->Variation() == pxmwAbsolute
                                 ? p->Value() * std::max(Trunc32(FZY), 1)
                                 : std::max(Round32(GetViewportHeight() * double(p->Value()) / 100), 1);
        SetViewY(FViewY + dir * step);
      }
      break;
    }
    case pxmwZoom:
    case pxmwZoomView: {
      // The relative step is a share of the present zoom, at least 1: a Value of 10 gives 5 at
      // zoom 50, and at zoom 4 the rounded 0 is raised to 1.
      double z = p->Variation() == pxmwAbsolute
                     ? FZoomX + dir * p->Value()
                     : FZoomX + dir * std::max<int64_t>(Round(p->Value() * FZoomX / 100), 1);
      if (z > FZoomX) DoZoomIn(z);
      if (z < FZoomX) DoZoomOut(z);
      if (p->ZoomPosition() == pxmwMouse) ZoomAt(X, Y, z, false);
      else SetZoom(z);
      break;
    }
    case pxmwNavigate: GetIO()->Seek(dir < 0 ? 1 : 2, ""); break;
    default: break;
  }
}

void TPixoranView::WMSize(TWMSize& Message) {
  TPXView::WMSize(Message);
  // A size message that arrives during an update must not start another one from inside it.
  if (!FInsideUpdate) SizeChanged();
}

void TPixoranView::SizeChanged() {
  if (FTransition) FTransition->Stop();
  // Marked before Update runs, so that the update already finds the backdrop out of date.
  FBackdropStale = true;
  FUpdateReason = pxurDisplay;
  Update();
}

// The base handler is left out and zero reports the background as not erased, which avoids a flash
// of background before each paint.
void TPixoranView::WMEraseBkgnd(TWMEraseBkgnd& Message) { Message.Result = 0; }

void TPixoranView::WMSetFocus(TWMSetFocus& Message) {
  TPXView::WMSetFocus(Message);
  Invalidate();
}

void TPixoranView::WMKillFocus(TWMKillFocus& Message) {
  TPXView::WMKillFocus(Message);
  Invalidate();
}

void TPixoranView::Dispatch(TMessage& Message) {
  // The horizontal wheel goes to the default handling only.
  if (Message.Msg == WM_MOUSEHWHEEL) {
    DefaultHandler(Message);
    return;
  }
  // Both gesture messages end in their own handlers and do not go through the base dispatch below.
  if (Message.Msg == WM_GESTURENOTIFY) {
    WMGestureNotify(Message);
    return;
  }
  if (Message.Msg == WM_GESTURE) {
    WMGesture(Message);
    return;
  }
  TPXView::Dispatch(Message);
}
