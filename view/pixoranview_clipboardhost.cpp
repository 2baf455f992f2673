// The services the processing component's clipboard operations ask of a layer view: counting,
// removing and appending layers for cut and paste, and the current layer drawn on its own.
#include <memory>

#include "core/pxxBitmaps.h"
#include "view/pixoranview.h"

void TPixoranView::BlankPicture() {
  // A cut of the whole picture leaves a 1 x 1 white picture of the same format.
  TPXBitmap* picture = GetPXBitmap();
  if (!picture) return;
  if (auto* image = dynamic_cast<TPXImageLayer*>(CurrentLayer()); image && image->Bitmap() == picture) {
    image->ResetBitmap(0xFFFFFF, 1, 1);
  } else {
    picture->Allocate(1, 1, picture->PixelFormat());
    picture->Fill(static_cast<double>(clWhite));
  }
  Update();
}

int32_t TPixoranView::SelectedLayerCount() {
  int32_t n = 0;
  for (int32_t i = 1; i < GetLayersCount(); ++i) n += LayerList().At(i)->IsSelected() ? 1 : 0;
  return n;
}

void TPixoranView::RemoveSelectedLayers(bool SaveUndo, bool Reselect, bool MoveBackgroundProps) {
  LayersRemoveEx(PXLayersSelected, SaveUndo, true, MoveBackgroundProps, Reselect);
}

int32_t TPixoranView::AppendImageLayer() {
  const int32_t i = LayersAppend(pxlkImage, 0, 0, 1, 1, nullptr, false, false, true, true);
  if (i >= 0) SetLayersCurrent(i);
  return i;
}

void TPixoranView::RemoveLayer(int32_t Index) {
  if (Index > 0 && Index < GetLayersCount()) LayersRemoveEx(Index, false, false, false, false);
}

bool TPixoranView::RenderCurrentLayer(TPXBitmap* Dest) {
  TPXLayer* layer = LayerList().Current >= 0 ? CurrentLayer() : nullptr;
  if (!Dest || !layer) return false;
  std::unique_ptr<TPXBitmap> rendered;
  layer->CopyToBitmap(rendered, layer->GetWidth(), layer->GetHeight(), true, false);
  if (!rendered || rendered->IsEmpty()) return false;
  Dest->AssignFrom(rendered.get(), true);
  return true;
}
