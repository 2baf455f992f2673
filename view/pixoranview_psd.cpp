// What the I/O component asks of a view for layered documents: the layers decoded from a file
// moved in, the pixel format of the bottom layer, and the layer list for the writers.
#include <memory>
#include <vector>

#include "core/pxxBitmaps.h"
#include "layers/pxxLayers.h"
#include "view/pixoranview.h"

TPXPixelFormat TPixoranView::FirstLayerPixelFormat() {
  if (LayerList().Items.empty()) return pxNoFormat;
  TPXBitmap* b = LayerBitmap(0);
  return b && !b->IsEmpty() ? b->PixelFormat() : px24RGB;
}

std::vector<TPXLayer*> TPixoranView::LayerObjects() {
  SyncCurrentLayerBitmap();
  std::vector<TPXLayer*> list;
  const auto& items = LayerList().Items;
  list.reserve(items.size());
  for (const std::unique_ptr<TPXLayer>& l : items) list.push_back(l.get());
  return list;
}

namespace {

void TakeProperties(TPXLayer* L, const TPXDecodedLayer& D) {
  L->SetUpdating(true);
  L->SetPosX(D.PosX);
  L->SetPosY(D.PosY);
  L->SetName(D.Name);
  L->SetOpacity(D.Opacity);
  L->SetVisible(D.Visible);
  L->SetOperation(D.Operation);
  L->SetCropped(D.Cropped);
  L->SetIsMask(D.IsMask);
  L->SetUpdating(false);
}

}  // namespace

void TPixoranView::LayersFromDecoded(std::vector<TPXDecodedLayer>& Layers, bool AddFirst) {
  for (size_t i = 0; i < Layers.size(); ++i) {
    TPXDecodedLayer& d = Layers[i];
    if (!d.Bitmap) continue;
    TPXLayer* current = LayerList().Items.empty() ? nullptr : CurrentLayer();
    if (i == 0 && !AddFirst && current && current->Kind() == pxlkImage) {
      // The first layer goes into the current one.
      TPXBitmap* own = LayerBitmap(LayersCurrent());
      if (own) own->Assign(d.Bitmap.get());
      else static_cast<TPXImageLayer*>(current)->SetBitmap(std::move(d.Bitmap));
      static_cast<TPXImageLayer*>(current)->RestoreSize();
      TakeProperties(current, d);
      current->Changed(true);
      continue;
    }
    const int32_t index = LayersAppend(pxlkImage, d.PosX, d.PosY, -1, -1, d.Bitmap.release(), false, false, false,
                                       false);
    TakeProperties(GetLayers(index), d);
  }
  Layers.clear();
  UpdateLayersExtent();
  Update();
}
