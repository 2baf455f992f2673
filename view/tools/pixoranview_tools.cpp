// The tool contract's base behaviour and the view's calls to its enabled tools.
#include "view/pixoranview.h"

// Supplies the do-nothing defaults of a tool and passes the view's events to the tools in its
// list, skipping those not enabled. Presses, moves, releases and double clicks go through the list
// in order and stop at the first tool that returns true. The "after" calls, painting and image
// changes reach every enabled tool, whoever took the event. The base mouse handlers return false,
// so a tool that overrides none of them lets the event pass on.
bool TPXUserInteraction::MouseDown(TMouseButton, TShiftState, int32_t, int32_t) { return false; }
void TPXUserInteraction::AfterMouseDown(TMouseButton, TShiftState, int32_t, int32_t) {}
bool TPXUserInteraction::MouseMove(TShiftState, int32_t, int32_t, bool) { return false; }
void TPXUserInteraction::AfterMouseMove(TShiftState, int32_t, int32_t, bool) {}
bool TPXUserInteraction::MouseUp(TMouseButton, TShiftState, int32_t, int32_t) { return false; }
void TPXUserInteraction::AfterMouseUp(TMouseButton, TShiftState, int32_t, int32_t) {}
void TPXUserInteraction::VirtualKey(uint32_t, uint32_t, bool) {}

// Applying is set while a tool changes the picture itself, as when a stroke is merged, so the tool
// does not react to its own change as if it came from elsewhere.
void TPXUserInteraction::ImageChanged() {
  if (!Applying) DoImageChanged();
}

void TPXUserInteraction::DoUserInteraction(TPXUserInteractionEvent Event, int32_t Info) {
  if (FView && FView->OnUserInteraction()) FView->OnUserInteraction()(FView, Event, Info);
}

void TPXUserInteraction::SetTempCursor(TCursor Cursor) {
  if (FView) FView->SetTempCursor(Cursor, false);
}

void TPXUserInteraction::RestoreCursor() {
  if (FView) FView->RestoreCursor();
}

// ---------------------------------------------------------------------------------------------
// The view's side

void TPixoranView::AddTool(std::unique_ptr<TPXUserInteraction> Tool) {
  // A null tool is dropped, so the loops below can call each entry unchecked. Tools added earlier
  // are asked first and painted first.
  if (Tool) FTools.push_back(std::move(Tool));
}

TPXUserInteraction* TPixoranView::Tool(int32_t Index) {
  // With 3 tools, indexes 0 to 2 are valid; -1 or 3 gives nullptr.
  return Index >= 0 && Index < ToolCount() ? FTools[static_cast<size_t>(Index)].get() : nullptr;
}

int32_t TPixoranView::ToolCount() { return static_cast<int32_t>(FTools.size()); }

void TPixoranView::ToolsCancelOnModeChange() {
  for (auto& t : FTools)
    if (t->Enabled() && t->CancelOnModeChange) t->Cancel();
}

bool TPixoranView::ToolsNeedBackBufferUpdate() {
  for (auto& t : FTools)
    if (t->Enabled() && t->NeedsBackBufferUpdate()) return true;
  return false;
}

void TPixoranView::ToolsPaintToBackBuffer() {
  for (auto& t : FTools)
    if (t->Enabled()) t->PaintToBackBuffer();
}

void TPixoranView::ToolsPaintToCanvas(const TRect& UpdateRect) {
  for (auto& t : FTools)
    if (t->Enabled()) t->PaintToCanvas(UpdateRect);
}

void TPixoranView::ToolsImageChanged() {
  for (auto& t : FTools)
    if (t->Enabled()) t->ImageChanged();
}

bool TPixoranView::ToolsMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  bool taken = false;
  for (auto& t : FTools)
    if (t->Enabled() && t->MouseDown(Button, Shift, X, Y)) {
      taken = true;
      break;
    }
  return taken;
}

bool TPixoranView::ToolsMouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // Read once before the loop, so each tool asked gets the same value even if a handler changes
  // the capture.
  const bool captured = MouseCapture();
  bool taken = false;
  for (auto& t : FTools)
    if (t->Enabled() && t->MouseMove(Shift, X, Y, captured)) {
      taken = true;
      break;
    }
  return taken;
}

// The release is not tied to the tool that took the press: the search starts again at the front,
// so a tool must return false for a release that is not its own.
bool TPixoranView::ToolsMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  bool taken = false;
  for (auto& t : FTools)
    if (t->Enabled() && t->MouseUp(Button, Shift, X, Y)) {
      taken = true;
      break;
    }
  return taken;
}

void TPixoranView::ToolsAfterMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  for (auto& t : FTools)
    if (t->Enabled()) t->AfterMouseDown(Button, Shift, X, Y);
}

void TPixoranView::ToolsAfterMouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  const bool captured = MouseCapture();
  for (auto& t : FTools)
    if (t->Enabled()) t->AfterMouseMove(Shift, X, Y, captured);
}

void TPixoranView::ToolsAfterMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  for (auto& t : FTools)
    if (t->Enabled()) t->AfterMouseUp(Button, Shift, X, Y);
}

bool TPixoranView::ToolsDoubleClick() {
  for (auto& t : FTools)
    if (t->Enabled() && t->DoubleClick()) return true;
  return false;
}
