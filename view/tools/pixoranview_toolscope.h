// Helpers the view's layer tools share: the Applying flag held over a scope, and painting the
// view at once.
#pragma once

#include "view/pixoranview.h"

// Sets the tool's Applying flag for the scope and gives back the previous value at its end,
// also when the scope is left by an exception.
class TPXApplyingScope {
 public:
  explicit TPXApplyingScope(TPXUserInteraction& Tool) : FTool(Tool), FWas(Tool.Applying) { Tool.Applying = true; }
  ~TPXApplyingScope() { FTool.Applying = FWas; }
  TPXApplyingScope(const TPXApplyingScope&) = delete;
  TPXApplyingScope& operator=(const TPXApplyingScope&) = delete;

 private:
  TPXUserInteraction& FTool;
  bool FWas;
};

// The view repainted now, its back buffer composed afresh.
inline void PaintViewNow(TPixoranView* View) { View->InvalidateClientRect(View->ClientRect(), true); }

// Takes a tool's unfinished layer back: the undo entry its insertion stored (when UndoStored)
// and the layer, without undo or events. Nothing for an index that is no layer.
void RemoveToolLayer(TPXUserInteraction& Tool, int32_t Layer, bool UndoStored);
// The end of a tool's drag on screen: no hint, the view repainted, the cursor restored.
void EndToolFeedback(TPXUserInteraction& Tool);

// layer 0 limits the points and rectangles of a tool: loPreventOutOfBounds is set and layer 0's
// bitmap is more than a pixel wide and high.
bool BackgroundLimitsLayerTools(TPixoranView* View);

// What the view asks of its layer tools: the creation tool is enabled and has created its layer;
// the index of the layer it is drawing (-1 for none); the points tool is enabled and busy.
bool LayerCreateToolHoldsLayer(TPixoranView* View);
int32_t LayerCreateToolDrawingIndex(TPixoranView* View);
// Whether Delete cancelled a creation: the tool saw the key first (asking clears that), or the
// key came to the view first (Alt held) and the creation under way is cancelled now.
bool LayerCreateToolTookDelete(TPixoranView* View);
bool LayerPointsToolBusy(TPixoranView* View);
