// The navigator link between two image views: a second TPixoranView (the navigator) shows the
// master's whole picture, fitted, with its own fixed-size rectangle selection as a frame around
// the part the master shows. Every view owns one TPXNavigatorLink, which holds its side of a
// link: in a master the navigator it keeps in step, in a navigator the master it serves.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtl/Types.h"

class TPixoranView;
class TPXBitmap;

class TPXNavigatorLink {
 public:
  explicit TPXNavigatorLink(TPixoranView& View);
  ~TPXNavigatorLink();
  TPXNavigatorLink(const TPXNavigatorLink&) = delete;
  TPXNavigatorLink& operator=(const TPXNavigatorLink&) = delete;

  // On the master: links View as its navigator (nil unlinks; see TPixoranView::SetNavigator).
  void SetNavigator(TPixoranView* View, uint8_t Flags);
  // On the master: takes the link down; the navigator's handlers are cleared and it gets a
  // picture of its own.
  void Release();
  // On the master: the navigator is being freed; the link is forgotten without touching it.
  void NavigatorGone();
  // On a navigator being freed: its master forgets the link.
  void LeaveMaster();
  // On a navigator: whether it should show its master's picture object (not flag 4, not a
  // virtual picture); re-pointing at the master's current picture; showing Bitmap without
  // owning it, or (nil) a new empty picture of its own.
  bool SharesPicture() const;
  void FollowMaster();
  void ShowPicture(TPXBitmap* Bitmap);
  // On the master: the frame put around what it shows; the frame moved by the user; the
  // navigator's wheel.
  void UpdateFrame();
  void SelectionMoved();
  void MouseWheel(int32_t WheelDelta, TPoint MousePos, bool& Handled);
  // On a navigator linked with flag 2: the back buffer copied through the frame bitmap, the
  // area outside the frame darkened.
  void BlitWithFrame(const TRect& UpdateRect);
  // On a navigator: the frame's outline in client pixels (empty without a frame).
  TRect FrameClientRect() const;

  TPixoranView* Navigator = nullptr;  // in the master: the linked navigator (not owned)
  TPixoranView* Master = nullptr;     // in the navigator: the view it serves (not owned)
  int32_t Callback = 0;               // in the master: the navigator's change callback
  uint8_t NavigatorFlags = 0;         // in the navigator: the flags it was linked with
  bool IsNavigator = false;
  bool Busy = false;                  // in the master: the frame and the view move each other
  bool ShowsMaster = false;           // in the navigator: its picture is the master's (not owned)
  std::unique_ptr<TPXBitmap> FrameBitmap;

 private:
  TPixoranView& FView;
};
