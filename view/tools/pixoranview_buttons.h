// The on-view buttons: previous and next page chevrons at the left and right edges and a zoom
// glyph in the bottom-right corner, drawn over the picture and answering clicks.
#pragma once

#include "view/pixoranview.h"

class TPXButtonInteraction : public TPXUserInteraction {
 public:
  explicit TPXButtonInteraction(TPixoranView* AView) : TPXUserInteraction(AView) {}

  TPXVButtons ShowButtons;
  TColor ButtonColor = 0xFFFFFF;
  int32_t ButtonSize = 20;
  int32_t ButtonMargin = 40;
  // The button under the mouse as an ordinal of TPXVButton, -1 for none.
  int32_t HotButton = -1;
  // Draw a glyph only while the mouse is over it.
  bool AutoHide = false;
  TPXVButtonClickEvent OnButtonClick;

  bool MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) override;
  bool MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseLeave() override;
  void PaintToCanvas(const TRect& UpdateRect) override;
  void DoImageChanged() override;

  // Whether the zoom glyph is the zoom-in one.
  bool IsZoomInShown();
  // The button at client (X, Y), -1 for none.
  int32_t HitTest(int32_t X, int32_t Y);

 private:
  struct TGeometry {
    int32_t W, H, Lm, Tm, Rm, Bm, s, m, h, q, xr, yb;
  };
  TGeometry Geometry();
};
