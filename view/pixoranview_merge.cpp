// Turning layers into plain picture content: converting layers to image or polyline layers,
// baking a layer's stretch, transparent border or rotation into its bitmap, merging two or more
// layers into one image layer, flattening the stack into layer 0, and drawing the composed stack
// at 100 % into a separate bitmap without touching what the view shows.
#include <algorithm>
#include <array>
#include <iterator>
#include <span>

#include "core/hypxutils.h"
#include "core/pxicc.h"
#include "core/pxxBitmaps.h"
#include "layers/pxxLayers.h"
#include "layers/pxxLayers_blend.h"
#include "layers/pxxLayers_polyline.h"
#include "proc/pixoranproc.h"
#include "view/pixoranview.h"

namespace {

// The layers an index names: -1 all, -2 the selected ones, else that one (none when outside).
std::vector<TPXLayer*> TargetLayers(const std::vector<std::unique_ptr<TPXLayer>>& Layers, int32_t Index) {
  std::vector<TPXLayer*> out;
  for (size_t i = 0; i < Layers.size(); ++i)
    if (Index == -1 || (Index == -2 && Layers[i]->IsSelected()) || Index == static_cast<int32_t>(i))
      out.push_back(Layers[i].get());
  return out;
}

TPXImageLayer* AsImage(TPXLayer* Layer) { return dynamic_cast<TPXImageLayer*>(Layer); }

// A processing object of its own on one bitmap, storing no undo.
std::unique_ptr<TPixoranProc> ProcFor(TPXBitmap* Bitmap, TColor Background) {
  std::unique_ptr<TPixoranProc> proc = TPixoranProc::CreateForBitmap(Bitmap);
  proc->SetAutoUndo(false);
  proc->SetBackground(Background);
  return proc;
}

// To takes From's pixels and alpha channel; it keeps its own watchers and, as a picture made
// afresh, no colour profile.
void TakePictureStorage(TPXBitmap* From, TPXBitmap* To) {
  const TNotifyEvent onChange = To->OnChange();
  const TPXProgressEvent onProgress = To->OnProgress();
  From->MoveStorageTo(To);
  To->SetOnChange(onChange);
  To->SetOnProgress(onProgress);
  To->ImageProfile()->Clear();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Bookkeeping shared by the operations

void TPXViewPainter::ReplaceLayerEntry(int32_t Index, std::unique_ptr<TPXLayer> Layer) {
  // Layer 0's picture is the one the view watches.
  if (Index == 0)
    if (TPXBitmap* old = FView.LayerBitmap(0)) old->SetOwnerView(nullptr);
  FView.LayerList().Items[static_cast<size_t>(Index)] = std::move(Layer);
  if (Index == 0)
    if (TPXBitmap* picture = FView.LayerBitmap(0)) picture->SetOwnerView(&FView);
}

void TPXViewPainter::StoreMergeUndo() {
  const bool byCode = FView.LayerList().Options.Contains(loAutoUndoChangesByCode);
  if (TPixoranProc* proc = FView.FProc; proc && proc->AutoUndo() && byCode)
    FView.StoreLayerUndo(275, 123);
}

// ---------------------------------------------------------------------------------------------
// Converting and fixing

void TPXViewPainter::LayersConvert(int32_t Index, TPXLayerKind NewKind, double Scale, bool CropTransparent,
                                 bool FixImageRotation, bool SaveUndo) {
  // Layer 0 is never converted by its index.
  if (!(Index == -1 || Index == -2 || (Index >= 1 && Index < FView.GetLayersCount()))) return;
  if (NewKind != pxlkImage && NewKind != pxlkPolyline) return;
  if (SaveUndo) FView.StoreLayerUndo(NewKind == pxlkImage ? 273 : 274, 130);
  const int32_t saved = FView.LayerList().Current;
  FView.SyncCurrentLayerBitmap();
  FView.LayerList().Current = -1;
  struct TReselect {
    TPixoranView* V;
    int32_t Saved;
    ~TReselect() {
      // Layers may have been replaced: the current one is set afresh, also after an exception.
      V->LayerList().Current = -1;
      V->SetLayersCurrentEx(std::clamp(Saved, 0, V->GetLayersCount() - 1), false, true, false);
    }
  } reselect{&FView, saved};
  for (TPXLayer* layer : TargetLayers(FView.LayerList().Items, Index)) {
    const int32_t i = FView.LayerList().IndexOf(layer);
    const TPXLayerKind kind = layer->Kind();
    if (NewKind == pxlkPolyline) {
      if (kind == pxlkShape || kind == pxlkLine || kind == pxlkText)
        ReplaceLayerEntry(i, TPXPolylineLayer::CreateFromLayer(&FView, layer));
    } else if (kind != pxlkImage) {
      ReplaceLayerEntry(i, TPXImageLayer::CreateFromLayer(&FView, layer, Scale, CropTransparent));
    } else if (FixImageRotation) {
      LayersFixRotations(i);
    }
  }
}

void TPXViewPainter::LayersFixSizes(int32_t Index) {
  const int32_t saved = FView.LayerList().Current;
  for (TPXLayer* layer : TargetLayers(FView.LayerList().Items, Index)) {
    TPXImageLayer* image = AsImage(layer);
    if (!image || image->IsNaturalSize() || !image->Bitmap() || image->Bitmap()->IsEmpty()) continue;
    FView.SetLayersCurrent(FView.LayerList().IndexOf(layer));
    const TResampleFilter filter =
        image->ImageUseResampleFilter() ? image->ImageResampleFilter() : LayerResampleFilter;
    const int32_t w = std::max(image->GetWidth(), 1), h = std::max(image->GetHeight(), 1);
    ProcFor(image->Bitmap(), FView.Background())->Resample(w, h, filter, false);
    image->RestoreSize();
    image->Changed(true);
  }
  FView.SetLayersCurrent(saved);
}

void TPXViewPainter::LayersFixBorders(int32_t Index) {
  // Each picture is cropped to its opaque box and the layer moves by the box's offset (in shown
  // pixels), so the content stays where it was shown. Layer 0 holds the canvas origin and keeps
  // its picture whole.
  for (TPXLayer* layer : TargetLayers(FView.LayerList().Items, Index))
    if (TPXImageLayer* image = AsImage(layer); image && FView.LayerList().IndexOf(layer) > 0) image->CropToOpaque();
}

void TPXViewPainter::LayersFixRotations(int32_t Index) {
  const int32_t saved = FView.LayerList().Current;
  for (TPXLayer* layer : TargetLayers(FView.LayerList().Items, Index)) {
    if (layer->Rotate() == 0) continue;
    if (auto* polyline = dynamic_cast<TPXPolylineLayer*>(layer)) {
      polyline->ApplyRotation();
      continue;
    }
    TPXImageLayer* image = AsImage(layer);
    if (!image || !image->Bitmap() || image->Bitmap()->IsEmpty()) continue;
    const int32_t i = FView.LayerList().IndexOf(layer);
    LayersFixSizes(i);
    FView.SetLayersCurrent(i);
    TPXBitmap* bitmap = image->Bitmap();
    const int32_t w = image->GetWidth(), h = image->GetHeight();
    const double x0 = image->GetPosXD(), y0 = image->GetPosYD();
    image->SetUpdating(true);
    bitmap->AlphaChannel();
    const int32_t bw = image->BorderWidth();
    if (bw > 0 && image->BorderColor() != clNone) {
      const int32_t half = bw / 2;
      bitmap->DrawRectangle(half, half, bitmap->Width() + 1 - half, bitmap->Height() + 1 - half, image->BorderColor(),
                            bw, 255, clNone, 255);
    }
    image->SetBorderWidth(0);
    const double angle = image->Rotate();
    ProcFor(bitmap, FView.Background())->Rotate(angle, 0, FView.Background());
    std::array<TPoint, 4> corners{TPoint{0, 0}, TPoint{w, 0}, TPoint{w, h}, TPoint{0, h}};
    RotatePoints(corners.data(), 4, Trunc32(w * image->RotateCenterX()), Trunc32(h * image->RotateCenterY()), angle);
    int32_t minX = corners[0].X, minY = corners[0].Y;
    for (const TPoint& p : corners) minX = std::min(minX, p.X), minY = std::min(minY, p.Y);
    image->SetPosXD(x0 + minX);
    image->SetPosYD(y0 + minY);
    image->RestoreSize();
    image->SetRotate(0);
    image->SetUpdating(false);
    if (i > 0) image->CropToOpaque();
    image->Changed(true);
  }
  FView.SetLayersCurrent(saved);
}

// ---------------------------------------------------------------------------------------------
// Merging

void TPXViewPainter::RenderLayerPair(int32_t A, int32_t B, TPXBitmap* Dest) {
  const int32_t n = FView.GetLayersCount();
  if (!Dest || A < 0 || B < 0 || A >= n || B >= n || A == B) return;
  // Vector-drawn layers enter the merge at twice their resolution.
  if (FView.LayerList().At(A)->Kind() != pxlkImage) LayersConvert(A, pxlkImage, 2.0, true, false, false);
  if (FView.LayerList().At(B)->Kind() != pxlkImage) LayersConvert(B, pxlkImage, 2.0, true, false, false);
  const int32_t lo = std::min(A, B), hi = std::max(A, B);
  TPXLayer* lower = FView.LayerList().At(lo);
  TPXLayer* upper = FView.LayerList().At(hi);
  TPXBlendLayerOptions options;
  options.Filter = LayerResampleFilter;
  options.Background = FView.Background();
  options.IgnoreCropped = lo > 0;  // only the background clips a Cropped layer
  if (upper->IsMask()) {
    // The lower layer cut out by its mask onto a transparent ground of its own box.
    const int32_t w = std::max(lower->GetWidth(), 1), h = std::max(lower->GetHeight(), 1);
    TPXBitmap* pattern = FView.LayerBitmap(lo);
    auto ground = std::make_unique<TPXBitmap>();
    if (!ground->Allocate(w, h, pattern ? pattern->PixelFormat() : px24RGB))
      throw EPXException("Not enough memory to merge layers");
    ground->Fill(0);
    ground->AlphaChannel()->Fill(0);
    TPXImageLayer temporary(nullptr, std::move(ground));
    temporary.SetUpdating(true);
    temporary.SetPosXD(lower->GetPosXD());
    temporary.SetPosYD(lower->GetPosYD());
    options.Mask = upper;
    BlendLayerPair(&temporary, lower, Dest, options);
    return;
  }
  TPXLayer* mask = hi + 1 < n && FView.LayerList().At(hi + 1)->IsMask() ? FView.LayerList().At(hi + 1) : nullptr;
  options.Mask = mask;
  BlendLayerPair(lower, upper, Dest, options);
}

void TPXViewPainter::PlaceMergedLayer(TPXLayer* Merged, int32_t BaseIndex, TPXLayer* Base, TPXLayer* Upper) {
  int32_t px = Base->GetPosX(), py = Base->GetPosY();
  if (Upper->IsMask()) {
    // A layer cut out by its mask keeps its own box.
  } else if (BaseIndex > 0 || !Upper->Cropped()) {
    // The result covers both boxes; only the background clips a Cropped layer to itself.
    px = std::min(px, Upper->GetPosX());
    py = std::min(py, Upper->GetPosY());
  }
  Merged->SetPosX(px);
  Merged->SetPosY(py);
  Merged->SetLocked(Base->Locked());
  Merged->SetVisibleBox(Base->VisibleBox());
  Merged->SetSelectable(Base->Selectable());
}

void TPXViewPainter::MergeLayerPair(int32_t A, int32_t B, bool RemoveUpper) {
  const int32_t n = FView.GetLayersCount();
  if (A < 0 || B < 0 || A >= n || B >= n || A == B) return;
  StoreMergeUndo();
  // The navigator shows the picture the merge replaces: the link is taken down and made again.
  TPixoranView* navigator = FView.FNavigatorLink->Navigator;
  FView.SetNavigator(nullptr, 0);
  const int32_t lo = std::min(A, B), hi = std::max(A, B);
  LayersFixRotations(A);
  LayersFixRotations(B);
  auto merged = std::make_unique<TPXImageLayer>(&FView);
  merged->SetUpdating(true);
  RenderLayerPair(lo, hi, merged->Bitmap());
  TPXLayer* lower = FView.LayerList().At(lo);
  TPXLayer* upper = FView.LayerList().At(hi);
  PlaceMergedLayer(merged.get(), lo, lower, upper);
  merged->SetUpdating(false);

  // The stack changes now; nothing below raises.
  FView.SyncCurrentLayerBitmap();
  FView.FMainBitmap = nullptr;
  FView.FLegacyTBitmap = nullptr;
  FView.FHasImageLayer = false;
  FView.LayerList().Current = -1;
  if (RemoveUpper) {
    auto& items = FView.LayerList().Items;
    const bool hasMask = hi + 1 < FView.GetLayersCount() && FView.LayerList().At(hi + 1)->IsMask();
    items.erase(items.begin() + hi, items.begin() + hi + (hasMask ? 2 : 1));
  }
  ReplaceLayerEntry(lo, std::move(merged));
  FView.SetLayersCurrent(lo);
  FView.SetNavigator(navigator, 0);
  FView.ImageChange(2);
}

void TPXViewPainter::LayersMergeList(std::span<const int32_t> Indexes) {
  LayersMerge(std::vector<int32_t>(Indexes.begin(), Indexes.end()));
}

void TPXViewPainter::LayersMerge(std::vector<int32_t> Indexes) {
  const int32_t n = FView.GetLayersCount();
  const bool all = Indexes.empty();
  if (all && n == 2) {
    MergeLayerPair(0, 1, true);
    return;
  }
  // The layers to merge, bottom first: named ones inside the list, once each; masks travel with
  // the layer they clip.
  std::vector<TPXLayer*> work;
  if (all) {
    for (int32_t i = 0; i < n; ++i)
      if (!FView.LayerList().At(i)->IsMask()) work.push_back(FView.LayerList().At(i));
  } else {
    std::sort(Indexes.begin(), Indexes.end());
    Indexes.erase(std::unique(Indexes.begin(), Indexes.end()), Indexes.end());
    for (int32_t i : Indexes)
      if (i >= 0 && i < n && !FView.LayerList().At(i)->IsMask())
        work.push_back(FView.LayerList().At(i));
  }
  if (work.size() < 2) return;
  if (!all && work.size() == 2) {
    MergeLayerPair(FView.LayerList().IndexOf(work[0]), FView.LayerList().IndexOf(work[1]), true);
    return;
  }

  StoreMergeUndo();
  TPixoranView* navigator = FView.FNavigatorLink->Navigator;
  FView.SetNavigator(nullptr, 0);
  const int32_t base = FView.LayerList().IndexOf(work[0]);
  FView.SyncCurrentLayerBitmap();
  // While the merge frees layers the view and its components hold no picture: the conversions
  // and fixes of a step make a layer current again, so each step lets it go before layers go.
  const auto letPictureGo = [this] {
    FView.LayerList().Current = -1;
    if (FView.FMainBitmap || FView.FHasImageLayer) FView.LetCurrentPictureGo();
  };
  letPictureGo();
  FView.LockUpdate();
  {
    struct TEnd {
      TPixoranView* V;
      int32_t Base;
      TPixoranView* Navigator;
      ~TEnd() {
        // Also after a failed step: a valid current layer, its picture, the navigator linked
        // again and the lock released.
        V->LayerList().Current = -1;
        V->SetLayersCurrentEx(std::clamp(Base, 0, V->GetLayersCount() - 1), false, false, false);
        V->SetNavigator(Navigator, 0);
        V->UnlockUpdate();
      }
    } end{&FView, base, navigator};
    // A rotated base would lose its turn in the blend: it is baked in like the others'.
    LayersFixRotations(base);
    letPictureGo();
    // Image layers with nothing to convert, turn or mask are composed into the base's picture
    // all at once where they share its box (each step still rounded as its own blend rounds);
    // the steps then only place the result and take the layers out.
    const bool stackable = std::all_of(work.begin() + 1, work.end(), [](TPXLayer* Layer) {
      return Layer->Kind() == pxlkImage && Layer->Rotate() == 0 && !Layer->GetMaskLayer();
    });
    bool stacked = false;
    for (size_t k = 1; k < work.size(); ++k) {
      int32_t at = FView.LayerList().IndexOf(work[k]);
      if (work[k]->Kind() != pxlkImage) {
        LayersConvert(at, pxlkImage, 1.0, true, false, false);
        work[k] = FView.LayerList().At(at);
      } else {
        LayersFixRotations(at);
      }
      letPictureGo();
      TPXLayer* lower = work[0];
      TPXLayer* upper = work[k];
      TPXLayer* mask = upper->GetMaskLayer();
      TPXBlendLayerOptions options;
      options.Mask = mask;
      options.Filter = LayerResampleFilter;
      options.Background = FView.Background();
      options.IgnoreCropped = base > 0;
      TPXLayer* placed = lower;
      if (k >= 2) {
        // The lower layer is the merge's own result of the step before: it takes the next layer
        // into its own picture (in place when the upper one lies inside it), so no new picture
        // of the stack's size is made per step.
        auto* own = static_cast<TPXImageLayer*>(lower);
        own->SetUpdating(true);
        if (!stacked) BlendLayerPair(lower, upper, own->Bitmap(), options);
        PlaceMergedLayer(own, base, lower, upper);
        own->SetUpdating(false);
      } else {
        auto merged = std::make_unique<TPXImageLayer>(&FView);
        merged->SetUpdating(true);
        // The base's own picture takes the first layer in place where it can (it is replaced
        // by the result anyway), else the result is a new picture.
        auto* baseImage = dynamic_cast<TPXImageLayer*>(lower);
        const bool inPlace = baseImage && baseImage->OwnsBitmap();
        stacked = inPlace && stackable && work.size() > 2 &&
                  BlendLayerStackInPlace(lower, std::span<TPXLayer* const>(work).subspan(1), options);
        if (stacked || (inPlace && BlendLayerPairInPlace(lower, upper, options)))
          TakePictureStorage(baseImage->Bitmap(), merged->Bitmap());
        else
          BlendLayerPair(lower, upper, merged->Bitmap(), options);
        PlaceMergedLayer(merged.get(), base, lower, upper);
        merged->SetUpdating(false);
        placed = merged.get();
        ReplaceLayerEntry(base, std::move(merged));
      }
      at = FView.LayerList().IndexOf(upper);
      auto& items = FView.LayerList().Items;
      items.erase(items.begin() + at, items.begin() + at + (mask ? 2 : 1));
      work[0] = placed;
    }
  }  // the end guard selects the merged layer and releases the lock
  FView.ImageChange(2);
}

// ---------------------------------------------------------------------------------------------
// Flattening

void TPXViewPainter::LayersDrawTo(TPXBitmap* Dest, bool ResizeAndFill) {
  if (!Dest || FView.GetLayersCount() == 0) return;
  SetDelayedDrawing(true);
  int32_t rx = 0, ry = 0, rw = 0, rh = 0;
  FView.GetLayersRect(false, false, rx, ry, rw, rh);
  if (ResizeAndFill) {
    if (Dest->IsEmpty() || Dest->Width() == 0 || Dest->Height() == 0) {
      Dest->Allocate(std::max(rw, 1), std::max(rh, 1), px24RGB);
      Dest->Fill(static_cast<double>(FView.Background()));
    } else {
      Dest->ResizeCanvas(std::max(rw, 1), std::max(rh, 1), static_cast<double>(FView.Background()), 255, 0, 0);
    }
  }

  // The drawing state becomes a 1:1 view of the whole stack; everything is put back also when
  // the composition raises.
  struct TSaved {
    TPixoranView* V;
    double ZoomX, ZoomY;
    int32_t ViewX, ViewY, OffsetX, OffsetY, VisibleWidth, VisibleHeight, ZoomedW, ZoomedH, ExtentW, ExtentH;
    ~TSaved() {
      V->FExtentWidth = ExtentW, V->FExtentHeight = ExtentH;
      V->FViewX = ViewX, V->FViewY = ViewY;
      V->FZoomX = ZoomX, V->FZoomY = ZoomY;
      V->FZX = ZoomX / 100, V->FIZX = 100 / ZoomX, V->FZY = ZoomY / 100, V->FIZY = 100 / ZoomY;
      V->FOffsetX = OffsetX, V->FOffsetY = OffsetY;
      V->FVisibleWidth = VisibleWidth, V->FVisibleHeight = VisibleHeight;
      V->FZoomedExtentWidth = ZoomedW, V->FZoomedExtentHeight = ZoomedH;
      V->FNoUpdateInvalidate = true;
      try {
        V->Update();
      } catch (...) {
      }
      V->FNoUpdateInvalidate = false;
      V->UpdateSourceRect();
      V->UpdateZoomTables();
    }
  } saved{&FView,
          FView.FZoomX,
          FView.FZoomY,
          FView.FViewX,
          FView.FViewY,
          FView.FOffsetX,
          FView.FOffsetY,
          FView.FVisibleWidth,
          FView.FVisibleHeight,
          FView.FZoomedExtentWidth,
          FView.FZoomedExtentHeight,
          FView.FExtentWidth,
          FView.FExtentHeight};
  const int32_t w0 = FView.LayerList().At(0)->GetWidth(), h0 = FView.LayerList().At(0)->GetHeight();
  FView.FZoomX = FView.FZoomY = 100;
  FView.FZX = FView.FIZX = FView.FZY = FView.FIZY = 1;
  FView.FViewX = FView.FViewY = 0;
  FView.FOffsetX = -rx, FView.FOffsetY = -ry;
  FView.FVisibleWidth = FView.FZoomedExtentWidth = w0;
  FView.FVisibleHeight = FView.FZoomedExtentHeight = h0;
  FView.FExtentWidth = w0, FView.FExtentHeight = h0;

  // When nothing but the renderer touches Dest between the layers (no mask swaps an alpha
  // channel, no border, lens or draw event, nobody watches Dest, and Dest is not the back buffer
  // a derived view draws its own content into), the layers' 1:1 renders of their own pictures
  // are composed row by row in one pass over Dest, with the same bytes.
  bool plain = Dest != BackBuffer.get() && !Dest->OnChange() && !FView.FOnDrawLayer && !FView.HasBeforeDrawLayer();
  std::vector<TPXBitmap*> pictures;
  for (int32_t i = 0; plain && i < FView.GetLayersCount(); ++i) {
    TPXLayer* layer = FView.LayerList().At(i);
    plain = !layer->IsMask() && (layer->BorderColor() == clNone || layer->BorderWidth() < 1);
    if (auto* image = dynamic_cast<TPXImageLayer*>(layer); plain && image) {
      plain = !image->MagnifierEnabled();
      if (image->Bitmap()) pictures.push_back(image->Bitmap());
    }
  }
  if (!plain) {
    FView.DrawLayers(Dest, nullptr, false, false);
    return;
  }
  TPXRenderBatch batch(Dest, std::move(pictures));
  FView.DrawLayers(Dest, nullptr, false, false);
  batch.Finish();
}

void TPXViewPainter::LayersMergeAll(bool UseMerge) {
  if (FView.GetLayersCount() < 2) return;
  if (UseMerge) {
    LayersMergeList({});
    return;
  }
  StoreMergeUndo();
  FView.SetLayersCurrent(0);
  int32_t rx = 0, ry = 0, rw = 0, rh = 0;
  FView.GetLayersRect(false, false, rx, ry, rw, rh);
  auto flat = TPXBitmap::CreateAllocated(std::max(FView.GetCurrentImageWidth(), 1),
                                         std::max(FView.GetCurrentImageHeight(), 1),
                                         px24RGB);
  flat->Fill(static_cast<double>(FView.Background()));
  LayersDrawTo(flat.get(), true);
  FView.LayersClear(true);
  FView.FMainBitmap->AssignFrom(flat.get(), true);
  FView.LayerList().At(0)->SetPosX(rx);
  FView.LayerList().At(0)->SetPosY(ry);
  FView.Update();
}

bool TPXViewPainter::RenderFlatCopy(TPixoranView* SourceView, TPXBitmap* Dest, bool Quick) {
  TPixoranView temporary(nullptr);
  temporary.SetQuickLayerRendering(Quick);
  temporary.AssignFrom(SourceView);
  temporary.LayersMergeAll(true);
  Dest->AssignFrom(temporary.GetPXBitmap(), true);
  return true;
}
