// What the layer tools' tests share: a view whose tool events are recorded, and drags through
// real mouse messages.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "tests/view/ViewTestSupport.h"

class LayerToolTest : public ViewTest {
 protected:
  // A W x H view showing a 300 x 200 white picture at zoom 100; undo by user and keyboard
  // shortcuts on; the tools' events recorded.
  void MakeView(int32_t W, int32_t H) {
    v = NewView(W, H);
    SetPicture(v, 300, 200);
    v->SetLayerOptions(v->LayerOptions() + loAutoUndoChangesByUser + loKeyboardShortcuts);
    v->Proc()->SetAutoUndo(true);
    v->Proc()->SetUndoLimit(10);
    v->SetOnUserInteraction([this](TObject*, TPXUserInteractionEvent e, int32_t info) { ui.emplace_back(e, info); });
  }
  // Press at (X0, Y0), moves halfway and to (X1, Y1); the release only with Release.
  void Drag(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, TShiftState S = {}, bool Release = true) {
    MouseMove(v, X0, Y0, S);
    MouseDown(v, X0, Y0, mbLeft, S);
    MouseMove(v, (X0 + X1) / 2, (Y0 + Y1) / 2, S);
    MouseMove(v, X1, Y1, S);
    if (Release) MouseUp(v, X1, Y1, mbLeft, S);
  }
  int Count(TPXUserInteractionEvent E) const {
    return static_cast<int>(std::count_if(ui.begin(), ui.end(), [&](const auto& p) { return p.first == E; }));
  }

  TPixoranView* v = nullptr;
  std::vector<std::pair<TPXUserInteractionEvent, int32_t>> ui;
};
