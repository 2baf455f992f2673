// The layer list's selection of several layers (groups, masks that follow their owner, a drag
// rectangle, clicks and keyboard cycling) and the two tests that find a layer under a point.
#include <algorithm>

#include "view/pixoranview.h"

// Changes which layers carry the selected flag and finds the layer under a point, walking the list
// by index, where a higher index is tested first as lying on top. Flag changes can spread from a
// layer to its group and to the mask directly above it. Several paths end in
// FOnLayerSelectionChange, so one click may run that handler more than once. The group and mask
// helpers do not repaint; their callers call Update.
void TPXViewLayers::SelectLayerGroup(int32_t GroupIndex, bool Select, bool FireEvents) {
  if (GroupIndex == 0) return;
  for (int32_t i = 0; i < Count(); ++i) {
    TPXLayer* layer = At(i);
    if (layer->GroupIndex() != GroupIndex) continue;
    layer->SetSelectedFlag(Select);
    SelectLayerMask(i, Select, FireEvents);
    if (FireEvents) FView.DoLayerNotify(i, Select ? pxlSelected : pxlDeselected);
  }
  if (FView.FOnLayerSelectionChange) FView.FOnLayerSelectionChange(&FView);
}

// The mask of a layer is the entry at Index + 1, so reordering the list changes which mask
// follows. With loAutoSelectMask off it returns before the change event as well.
void TPXViewLayers::SelectLayerMask(int32_t Index, bool Select, bool FireEvents) {
  if (!Options.Contains(loAutoSelectMask)) return;
  if (Index >= 0 && Index + 1 < Count()) {
    TPXLayer* mask = Items[static_cast<size_t>(Index) + 1].get();
    if (mask->IsMask() && mask->Selected() != Select) {
      mask->SetSelectedFlag(Select);
      if (FireEvents) FView.DoLayerNotify(Index + 1, Select ? pxlSelected : pxlDeselected);
    }
  }
  if (FView.FOnLayerSelectionChange) FView.FOnLayerSelectionChange(&FView);
}

void TPXViewLayers::SelectAllLayers(bool IncludeLocked) {
  if (!IsMultiSelectOn()) return;
  // Needs at least one layer in the list. The background is left out of the selection even if it
  // was selected before.
  Items[0]->SetSelectedFlag(false);
  for (int32_t i = 1; i < Count(); ++i) {
    TPXLayer* layer = At(i);
    // A skipped locked layer keeps whatever flag it had; it is not deselected.
    if (layer->Locked() && !IncludeLocked) continue;
    layer->SetSelectedFlag(true);
  }
  FView.Update();
  if (FView.FOnLayerSelectionChange) FView.FOnLayerSelectionChange(&FView);
}

void TPXViewLayers::DeselectAllLayers() {
  for (auto& layer : Items) layer->SetSelectedFlag(false);
  FView.Update();
  if (FView.FOnLayerSelectionChange) FView.FOnLayerSelectionChange(&FView);
}

void TPXViewLayers::SelectLayersInRect(TRect Rect) {
  Rect = NormalizedRect(Rect);
  int32_t last = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    TPXLayer* layer = At(i);
    const TRect& r = layer->ClientRect();
    // Touching edges do not count.
    const bool hit = (layer->Selectable() || !SelectableEnforced) && layer->Visible() && Rect.Left < r.Right &&
                     Rect.Right > r.Left && Rect.Top < r.Bottom && Rect.Bottom > r.Top;
    if (hit != layer->IsSelected()) {
      layer->SetSelected(hit);
      FView.DoLayerNotify(i, hit ? pxlSelected : pxlDeselected);
    }
    // Ends as the highest hit index, the topmost layer touched.
    if (hit) last = i;
  }
  // The current layer moves only if the rectangle left it unselected; the third argument, false,
  // keeps the other hits selected.
  if (last >= 0 && Current >= 0 && Current < Count() && !CurrentLayer()->IsSelected()) {
    SetLayersCurrentEx(last, true, false, false);
    FView.DoLayerNotify(last, pxlSelected);
  }
  FView.Update();
}

// Index is also a result: it returns the layer cycled to, or -1 when none was found or the click
// deselected the layer.
void TPXViewLayers::ClickSelectLayer(int32_t& Index, bool Toggle) {
  const int32_t n = Count();
  if (Index == PXLayerPrevious || Index == PXLayerNext) {
    const int32_t step = Index == PXLayerPrevious ? -1 : 1;
    Index = -1;
    int32_t i = Current;
    // At most n steps, so the search ends even if no layer qualifies. With n = 4 and Current = 3,
    // a step forward gives 4, which wraps to 0.
    for (int32_t tries = 0; tries < n; ++tries) {
      i += step;
      if (i < 0) i = n - 1;
      else if (i >= n) i = 0;
      TPXLayer* layer = At(i);
      if (layer->Visible() && layer->Selectable()) {
        Index = i;
        break;
      }
    }
  }
  if (Index < 0 || Index >= n) return;
  // Member 5 of ForcedModifiers toggles as Shift does.
  if (FView.ForcedModifiers & (1u << 5)) Toggle = true;
  TPXLayer* layer = At(Index);
  if (IsMultiSelectOn() && layer->Selected() && Toggle) {
    layer->SetSelectedFlag(false);
    FView.DoLayerNotify(Index, pxlDeselected);
    FView.SelectLayerGroup(layer->GroupIndex(), false, true);
    SelectLayerMask(Index, false, true);
    // Keeps the block below from selecting the layer again.
    Index = -1;
    FView.Update();
  }
  if (Index >= 0) {
    // Others are deselected only for an untoggled click on an unselected layer; clicking one
    // already selected keeps the whole selection.
    if (SetLayersCurrentEx(Index, true, !(layer->Selected() || Toggle), false))
      FView.DoLayerNotify(Current, pxlSelected);
    FView.Update();
  }
  if (FView.FOnLayerSelectionChange) FView.FOnLayerSelectionChange(&FView);
}

int32_t TPXViewLayers::CountSelectedLayers(bool IncludeBackground) {
  if (IsMultiSelectOn()) {
    int32_t count = 0;
    for (int32_t i = 0; i < Count(); ++i)
      if (At(i)->Selected() && (i > 0 || IncludeBackground)) ++count;
    return count;
  }
  // Without multi-selection the current layer counts as the selection: Current = 0 gives 1 with
  // IncludeBackground, otherwise 0.
  return (IncludeBackground && Current >= 0) || Current >= 1 ? 1 : 0;
}

int32_t TPXViewLayers::FindLayerAt(int32_t X, int32_t Y, bool SelectableOnly) {
  const bool ignoreTransparency = FView.FSelectionOptions.Contains(pxsoSelectTranspLayers);
  for (int32_t i = Count() - 1; i >= 0; --i) {
    TPXLayer* layer = At(i);
    if (!layer->Visible()) continue;
    // SelectableOnly has no effect while SelectableEnforced is off.
    if (SelectableOnly && SelectableEnforced && !layer->Selectable()) continue;
    if (layer->HitTest(X, Y, ignoreTransparency, 2)) return i;
  }
  return -1;
}

// Unlike FindLayerAt, this ignores Selectable and the pxsoSelectTranspLayers option, always
// passing true to HitTest.
bool TPXViewLayers::LayerHitAt(int32_t X, int32_t Y, int32_t Index, int32_t Tolerance) {
  if (Index < 0 || Index >= Count()) return false;
  TPXLayer* layer = At(Index);
  return layer->Visible() && layer->HitTest(X, Y, true, Tolerance);
}
