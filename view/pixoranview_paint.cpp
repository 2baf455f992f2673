// The view's painting, TPXViewPainter: the paint order, the back buffer and its copy to the
// window, the composition of the layers (DrawLayers) with mask layers and the outside marking of
// the current layer, the delayed filtering, the zone cursor and the hint.
#include <algorithm>
#include <cstring>

#include "core/hypxutils_draw.h"
#include "core/pxxBitmaps.h"
#include "platform/forms/Forms.h"
#include "io/pixoranio.h"
#include "view/pixoranview.h"
#include "view/tools/pixoranview_toolscope.h"
#include "view/pxxRulers.h"
#include "view/pxxThemes.h"

namespace {

// Null means that the layer is not an image layer or that its Bitmap() is null. Callers use that
// one test for both cases, so such layers get no size check, no mask and no filter of their own.
TPXBitmap* LayerPicture(TPXLayer* Layer) {
  auto* image = dynamic_cast<TPXImageLayer*>(Layer);
  return image ? image->Bitmap() : nullptr;
}

// A layer that is not an image layer, or an image layer whose alpha channel (MaskAlpha when its
// mask applies) is not entirely 255.
bool LayerHasAlpha(TPXLayer* Layer, TPXBitmap* MaskAlpha) {
  TPXBitmap* picture = LayerPicture(Layer);
  if (!picture) return true;
  // A mask alpha already holds the picture's own alpha (MaskAlpha takes the smaller of the two),
  // so it replaces that channel here. Without either channel the picture counts as opaque.
  TPXBitmap* alpha = MaskAlpha ? MaskAlpha : picture->PeekAlphaChannel();
  return alpha && !alpha->Full();
}

// The bands of DC's clip region within Rect; nothing when the region is one band or none.
std::vector<TRect> UpdateBands(HDC DC, const TRect& Rect) {
  std::vector<TRect> bands;
  // GetClipRgn copies into a region that must already exist, hence the empty one. It returns 1
  // only when the DC has a clip region; otherwise the list stays empty.
  HRGN clip = CreateRectRgn(0, 0, 0, 0);
  if (GetClipRgn(DC, clip) == 1) bands = RegionBandsWithin(clip, Rect);
  DeleteObject(clip);
  // One band gains nothing over the plain update rectangle, so DrawLayers gets an empty list and
  // paints the layer in a single call.
  if (bands.size() < 2) bands.clear();
  return bands;
}

}  // namespace

TPXViewPainter::TPXViewPainter(TPixoranView& View) : FView(View) {}

TPXViewPainter::~TPXViewPainter() = default;

// ---------------------------------------------------------------------------------------------
// Paint

void TPXViewPainter::Paint() {
  const bool offScreen = FView.FDisplayOptions.Contains(pxdoPaintWhenOffScreen);
  if (!FView.HandleAllocated()) return;
  // Comes before the update area is worked out: a changed picture sets FullRepaint and
  // BackBufferDirty, and both are read further down in this same paint. In a view that is no
  // navigator the call returns at once.
  FView.FNavigatorLink->FollowMaster();
  const int32_t dw = FView.GetDisplayWidth(), dh = FView.GetDisplayHeight();
  if ((!FView.HasParentWindow() || dw == 0 || dh == 0) && !offScreen) return;
  TCanvas* canvas = FView.Canvas();
  try {
    if (FView.ComponentState().Contains(csDesigning)) {
      DrawBackground(FView.BackgroundContext(canvas, FView.Width(), FView.Height()));
    } else if (FView.FPaintLockCount == 0) {
      TRect rect(0, 0, dw, dh);
      // A partial paint takes the canvas's clip box; a right or bottom edge of 0 is read as no
      // limit and widened to the display size. After FullRepaint the whole display area is copied,
      // whatever the clip box says.
      if (!FullRepaint) {
        rect = canvas->ClipRect();
        if (rect.Right == 0) rect.Right = dw;
        if (rect.Bottom == 0) rect.Bottom = dh;
      }
      // Only the area inside the rulers.
      int32_t rl, rt, rr, rb;
      FView.GetRulerMargins(rl, rt, rr, rb);
      // With a display 800 wide, a left ruler of 20 and none on the right, a full paint runs from
      // 20 to 800. The rulers are painted separately near the end, so the picture never has to be
      // copied beneath them.
      rect.Left = std::max(rect.Left, rl);
      rect.Top = std::max(rect.Top, rt);
      rect.Right = std::min(rect.Right, dw - rr);
      rect.Bottom = std::min(rect.Bottom, dh - rb);
      PaintBackBuffer(rect);
      if (FView.FDisplayGridKind == pxdgGuideLines) FView.DrawGridGuides(canvas);
      else if (FView.FDisplayGridKind == pxdgRulerGuides) FView.DrawRulerGuides(canvas);
      // Drawn on the window after the back buffer was copied, so the inverted shape never gets
      // into the buffer. The size is in picture units: 20 at a zoom of 250 % gives 50 pixels. The
      // returned rectangle is kept as the area the shape touched.
      if (FView.FZoneCursorShapeInUse != pxcsDefault) {
        TPoint p = FView.ScreenToClient(Mouse()->CursorPos());
        ZoneCursorRect = DrawZoneCursor(canvas, FView.FZoneCursorShapeInUse, p,
                                        Trunc32(FView.FZoneCursorSizeInUse.X * FView.FZoomX / 100),
                                        Trunc32(FView.FZoneCursorSizeInUse.Y * FView.FZoomY / 100), true);
      }
      if (FView.FOnDrawCanvas) FView.FOnDrawCanvas(&FView, canvas, TRect(0, 0, dw, dh));
    }
    // Cleared only once the back buffer has been copied; an exception before this point leaves it
    // set, so the next paint covers the whole area again.
    FullRepaint = false;
    if (!FView.OutlineSuppressed) FView.DrawSelectionOutline(&FView, false);
    // The rubber line of an open polygon goes over the outline, so that drawing it once more, as
    // the pointer moves on, gives back exactly what lay under it.
    if (FView.PolygonOpen && !FView.LassoOpen) FView.DrawPolygonRubberLine();
    if (FView.FOnPaint) FView.FOnPaint(&FView);
  } catch (const Exception&) {
    // A failing layer or handler leaves the rest of the window painted.
  }
  // From here on the steps stand outside the try block, so the stamp, rulers and hint still appear
  // after a layer or handler has failed.
  if (FView.FDrawVersion) FView.DrawVersionStamp(canvas);
  if (FView.FPaintLockCount == 0 && FView.FRulers) FView.FRulers->PaintRulers(canvas);
  if (!HintText.empty() && FView.FEnableInteractionHints)
    DrawHintLabel(canvas, HintX, HintY, HintText, HintMeasureText, HintCentred);
  if (FView.FAutoCursors && FView.FFirstPaintCursor) {
    FView.SetCursor(FView.FCursor);
    FView.FFirstPaintCursor = false;
  }
  // The video object's windowless video, while it plays or pauses, fills the client area over
  // the view's own painting.
  if (IPXIOMediaReader* video = FView.FIO ? FView.FIO->GetDShow() : nullptr)
    if (video->GetConnected() && video->GetState() != 0) {
      int32_t w = 0, h = 0;
      video->GetNativeVideoSize(w, h);
      if (w > 0 && h > 0) {
        video->SetVideoPosition(TRect(0, 0, w, h), FView.ClientRect());
        video->RepaintVideo(FView.Handle(), canvas->Handle());
      }
    }
}

void TPXViewPainter::PaintBackBuffer(const TRect& UpdateRect) {
  if (!FView.HasParentWindow() && !FView.FDisplayOptions.Contains(pxdoPaintWhenOffScreen)) return;
  if (!BackBuffer) return;
  // A tool can ask for a fresh composition even though the layers have not changed; otherwise the
  // buffer from the last paint is copied again as it is.
  if (FView.ToolsNeedBackBufferUpdate()) BackBufferDirty = true;
  const int32_t dw = FView.GetDisplayWidth(), dh = FView.GetDisplayHeight();
  // The buffer follows the display size. After Allocate its old content can't be relied on, so it
  // must be composed again before the copy.
  if (BackBuffer->Width() != dw || BackBuffer->Height() != dh) {
    BackBuffer->Allocate(dw, dh, px24RGB);
    BackBufferDirty = true;
  }
  if (BackBufferDirty) {
    // A part composed in full leaves the rest as it was.
    const bool whole = !PaintBandsOnly && UpdateRect.Left <= 0 && UpdateRect.Top <= 0 && UpdateRect.Right >= dw &&
                       UpdateRect.Bottom >= dh;
    // Remembers whether the buffer still holds anything composed in fast mode. A fast full paint
    // sets it; a later normal paint of only a corner keeps it, because the rest is still fast
    // output. Only a normal composition of the whole area clears it.
    ComposedFast = IsFastDrawingNow() || (ComposedFast && !whole);
    // The bands come from the window's clip region, not the buffer's, and are cleared right after
    // DrawLayers so that no later call uses a stale list.
    if (PaintBandsOnly) PaintBands = UpdateBands(FView.Canvas()->Handle(), UpdateRect);
    FView.DrawLayers(BackBuffer.get(), &UpdateRect, true, true);
    PaintBands.clear();
    if (FView.FOnDrawBackBuffer) FView.FOnDrawBackBuffer(&FView);
    BackBufferDirty = false;
  }
  // Runs on each paint that gets this far, even when the layers were not composed again, and
  // before the copy, so that what the tools put into the buffer reaches the window in the same
  // paint.
  FView.ToolsPaintToBackBuffer();
  const int32_t w = std::min(UpdateRect.Width(), dw), h = std::min(UpdateRect.Height(), dh);
  // A navigator linked with flag 2 sends the buffer through its frame bitmap, which darkens the
  // part outside the frame. Other views copy straight to the window.
  if (w > 0 && h > 0 && FView.FNavigatorLink->IsNavigator && (FView.FNavigatorLink->NavigatorFlags & 2)) {
    FView.BlitWithNavigatorFrame(UpdateRect);
  } else if (w > 0 && h > 0) {
    TBitmap* source = BackBuffer->GetVclBitmap();
    BitBlt(FView.Canvas()->Handle(), UpdateRect.Left, UpdateRect.Top, w, h, source->Canvas()->Handle(), UpdateRect.Left,
           UpdateRect.Top, SRCCOPY);
  }
  FView.ToolsPaintToCanvas(UpdateRect);
  LastPaintHandle = FView.Handle();
}

// ---------------------------------------------------------------------------------------------
// Composition

void TPXViewPainter::DrawLayers(TPXBitmap* Dest, const TRect* UpdateRect, bool DrawBackgroundToo, bool DrawGadgets) {
  // The extent, source rectangle and zoom tables are brought up to date before the early returns,
  // so even a call that draws nothing, such as one with a null Dest, leaves the mapping current.
  // The paint contexts below read these values.
  FView.UpdateLayersExtent();
  FView.UpdateSourceRect();
  FView.UpdateZoomTables();
  if (!Dest || FView.ComponentState().Contains(csDesigning)) return;
  if (FView.GetLayersCount() == 1 && (FView.GetCurrentImageWidth() == 0 || FView.GetCurrentImageHeight() == 0)) return;
  // An alpha channel of another size than its picture is repaired by Update first.
  if (FView.FMainBitmap && FView.FMainBitmap->HasAlphaChannel()) {
    TPXBitmap* alpha = FView.FMainBitmap->PeekAlphaChannel();
    if (alpha->Width() != FView.FMainBitmap->Width() || alpha->Height() != FView.FMainBitmap->Height()) return;
  }
  // Stays true until a layer is really drawn. The background therefore goes under the lowest drawn
  // layer, not simply under layer 0, and is still painted at the end if every layer was skipped.
  bool first = true;
  const int32_t n = FView.GetLayersCount();
  for (int32_t i = 0; i < n; ++i) {
    TPXLayer* layer = FView.LayerList().At(i);
    // A text layer being edited is left out of the composition, just like a hidden one.
    if (!layer->Visible() || i == FView.EditingTextLayer) continue;
    // A mask is drawn through the layer it clips, never by itself.
    if (layer->IsMask() && i > 0) continue;
    // Skipped only when both sides are below the limit: with a limit of 4, a 3 x 3 picture is left
    // out but a 3 x 200 one is drawn.
    if (TPXBitmap* picture = LayerPicture(layer);
        picture && picture->Width() < FView.MinLayerDrawSize && picture->Height() < FView.MinLayerDrawSize)
      continue;
    // Only the layer directly above can act as the mask, and only for an unrotated image layer,
    // since MaskAlpha maps pixels by offset and scale alone. Otherwise the layer is drawn without
    // a mask.
    TPXLayer* next = i + 1 < n ? FView.LayerList().At(i + 1) : nullptr;
    TPXBitmap* maskAlpha = nullptr;
    if (next && next->IsMask() && !layer->IsMask() && layer->Rotate() == 0 && LayerPicture(layer))
      maskAlpha = MaskAlpha(layer, next);
    if (DrawBackgroundToo && first) DrawLayersBackground(Dest, UpdateRect, false, LayerHasAlpha(layer, maskAlpha), layer);
    TPXPaintContext context;
    context.Dest = Dest;
    context.LayerIndex = i;
    context.XTable = &FView.FActiveXC2B;
    context.YTable = &FView.FActiveYC2B;
    context.UpdateRect = UpdateRect;
    context.OffsetX = FView.FOffsetX;
    context.OffsetY = FView.FOffsetY;
    context.DstWidth = FView.FDstWidth;
    context.DstHeight = FView.FDstHeight;
    context.SrcX = FView.FSrcX;
    context.SrcY = FView.FSrcY;
    context.SrcWidth = FView.FSrcWidth;
    context.SrcHeight = FView.FSrcHeight;
    context.EnableAlpha = FView.FEnableAlphaChannel;
    context.OpaqueFirst = FView.FBackgroundStyle == pxbsSolid && first;
    context.Filter = FView.FZoomFilterInUse;
    // While the filter delay runs, no layer is filtered, whatever its own setting. The same holds
    // for a natural-size layer at 100 %, where there is nothing to resample. Only otherwise can a
    // layer's own filter replace the view's.
    if (FilterDelayCount > 0 || (layer->IsNaturalSize() && FView.FZoomX == 100 && FView.FZoomY == 100))
      context.Filter = rfNone;
    else if (LayerPicture(layer) && layer->ImageUseResampleFilter()) context.Filter = layer->ImageResampleFilter();
    context.MaskAlpha = maskAlpha;
    auto* image = dynamic_cast<TPXImageLayer*>(layer);
    // Bands are used only for the back buffer, without a filter, and for an image layer that
    // agrees to paint in parts. A layer failing one of these tests is painted once over the whole
    // update rectangle.
    if (!PaintBands.empty() && Dest == BackBuffer.get() && context.Filter == rfNone && image &&
        image->PaintsInParts(i)) {
      // Band by band, each as the renderer takes a clip rectangle (right and bottom inside).
      for (const TRect& b : PaintBands) {
        const TRect inside(b.Left, b.Top, b.Right - 1, b.Bottom - 1);
        context.UpdateRect = &inside;
        layer->Paint(context);
      }
    } else {
      layer->Paint(context);
    }
    FView.LayerDrawn(i, Dest, UpdateRect);
    // The outside of the current layer is marked as soon as that layer is drawn, so layers above
    // it are painted over the marking.
    if (DrawGadgets && i == FView.LayerList().Current && layer->DrawOuter()) DrawOuter(Dest, layer->ClientRect());
    if (FView.FOnDrawLayer) FView.FOnDrawLayer(&FView, Dest, i);
    first = false;
  }
  if (DrawBackgroundToo && first) DrawLayersBackground(Dest, UpdateRect, true, false, nullptr);
  // Boxes, selection fill and pixel grid go on after the last layer, so no layer covers them. With
  // DrawGadgets false, Dest receives only the background, the layers and what the handlers add.
  if (DrawGadgets) FView.DrawLayerBoxes(Dest);
  if (DrawGadgets) FView.DrawSelectionFill(Dest->GetVclBitmap());
  if (DrawGadgets) FView.DrawPixelGrid(Dest->GetVclBitmap());
}

// Called for each drawn layer, before the outside marking and FOnDrawLayer. It does nothing here.
void TPixoranView::LayerDrawn(int32_t /*LayerIndex*/, TPXBitmap* /*Dest*/, const TRect* /*UpdateRect*/) {}

void TPXViewPainter::DrawLayersBackground(TPXBitmap* Dest, const TRect* UpdateRect, bool AfterLayers,
                                        bool HasAlpha, TPXLayer* FirstLayer) {
  const int32_t w = Dest->Width(), h = Dest->Height();
  // Saves painting a background the first layer is taken to hide: unrotated, at the origin,
  // opaque, without feathering or a special operation, and spanning Dest by its offsets and size.
  // FOnDrawBackground is not called in that case either. With AfterLayers there is no such layer
  // and the test is left out.
  if (!AfterLayers && FirstLayer) {
    TPXBitmap* base = LayerPicture(FView.GetLayers(0));
    const bool covers = FirstLayer->GetPosX() == 0 && FirstLayer->GetPosY() == 0 && FirstLayer->Rotate() == 0 &&
                        FView.FOffsetX <= 0 && FView.FOffsetY <= 0 && FView.FDstWidth >= w && FView.FDstHeight >= h &&
                        !(FView.FEnableAlphaChannel && HasAlpha) && FirstLayer->Operation() == 0 &&
                        FirstLayer->Transparency() == 255 && FirstLayer->Opacity() >= 1.0 &&
                        FirstLayer->AlphaEdgeFeathering() == 0 && base &&
                        base->Width() == FView.FExtentWidth && base->Height() == FView.FExtentHeight;
    if (covers) return;
  }
  TCanvas* canvas = Dest->GetCanvas();
  HDC dc = canvas->Handle();
  // GDI leaves the right and bottom edges of a clip rectangle out, so the added 1 keeps the pixels
  // at UpdateRect's own right and bottom coordinates inside.
  if (UpdateRect) IntersectClipRect(dc, UpdateRect->Left, UpdateRect->Top, UpdateRect->Right + 1, UpdateRect->Bottom + 1);
  bool handled = false;
  try {
    if (FView.FOnDrawBackground) FView.FOnDrawBackground(&FView, canvas, TRect(0, 0, w, h), handled);
    if (!handled) {
      // The blurred backdrop is built on demand, from layer 0's picture, and only when that style
      // is in use and no handler has painted the background itself.
      if (FView.FBackdropStale && FView.FBackgroundStyle == pxbsBlurredImage)
        FView.BuildBlurredBackdrop(LayerPicture(FView.GetLayers(0)));
      TPXBackgroundContext background = FView.BackgroundContext(canvas, w, h);
      background.Bitmap = Dest->GetVclBitmap();
      background.ImageLeft = FView.FOffsetX;
      background.ImageTop = FView.FOffsetY;
      background.ImageRight = FView.FOffsetX + FView.FDstWidth;
      background.ImageBottom = FView.FOffsetY + FView.FDstHeight;
      background.CanvasOnly = true;
      DrawBackground(background);
    }
  } catch (...) {
    // The clip belongs to Dest's device context and would outlive this call. It is dropped on the
    // failure path too, or later drawing into Dest would be cut to this update area.
    SelectClipRgn(dc, nullptr);
    throw;
  }
  SelectClipRgn(dc, nullptr);
}

TPXBitmap* TPXViewPainter::MaskAlpha(TPXLayer* Layer, TPXLayer* Mask) {
  TPXBitmap* picture = LayerPicture(Layer);
  // A null result, here or for an empty mask, means that no mask applies: the layer is then drawn
  // with its own alpha, not hidden.
  if (!picture || picture->IsEmpty()) return nullptr;
  // The cache is matched by size alone, so whatever changes the mask or either layer's position
  // must clear it; a result of the right size is returned without looking at the mask.
  if (TPXBitmap* cached = Layer->MaskCache();
      cached && cached->Width() == picture->Width() && cached->Height() == picture->Height())
    return cached;
  TPXBitmap* maskPicture = Mask->GetBitmap();
  if (!maskPicture || maskPicture->IsEmpty()) return nullptr;
  // The mask in 8-bit grey, its own alpha merged onto white; the mask layer keeps its picture.
  std::unique_ptr<TPXBitmap> grey = TPXBitmap::CreateCopy(maskPicture);
  // White is 255 in grey, so where the mask picture is transparent the layer shows through
  // unchanged; black hides it.
  if (grey->HasAlphaChannel()) grey->RemoveAlphaChannel(true, clWhite);
  grey->SetPixelFormat(px8g);
  TPXBitmap* own = picture->PeekAlphaChannel();  // nil: opaque
  const int32_t pw = picture->Width(), ph = picture->Height(), mw = grey->Width(), mh = grey->Height();
  auto combined = TPXBitmap::CreateAlphaChannel(pw, pxMemory, ph);
  // Layer pixels to mask pixels through both boxes in picture space.
  const double sy = Mask->GetHeightD() / mh, sx = Mask->GetWidthD() / mw;
  const double ly = Layer->GetHeightD() / ph, lx = Layer->GetWidthD() / pw;
  // The column mapping is the same for each row, so it is worked out once. With a layer at 10 and
  // scale 1, and a mask at 0 and scale 2, layer pixel 20 lies at picture position 30 and gives
  // mask column 20/2 - 0 + 10/2 = 15.
  std::vector<int32_t> columns(static_cast<size_t>(pw));
  for (int32_t x = 0; x < pw; ++x)
    columns[static_cast<size_t>(x)] =
        Round32(lx * x / sx - Mask->GetPosXD() / sx + Layer->GetPosXD() / sx);
  for (int32_t y = 0; y < ph; ++y) {
    const int32_t my = Round32(ly * y / sy - Mask->GetPosYD() / sy + Layer->GetPosYD() / sy);
    uint8_t* out = combined->Scanline(y);
    // Outside the mask's box the layer is fully transparent: a whole row here, single columns in
    // the loop below.
    if (my < 0 || my >= mh) {
      std::memset(out, 0, static_cast<size_t>(pw));
      continue;
    }
    const uint8_t* a = own ? own->Scanline(y) : nullptr;
    const uint8_t* m = grey->Scanline(my);
    for (int32_t x = 0; x < pw; ++x) {
      const int32_t mx = columns[static_cast<size_t>(x)];
      // The smaller value wins, so the mask can only take opacity away: an own alpha of 200 under
      // a mask of 120 gives 120, under a mask of 255 it stays 200.
      out[x] = mx < 0 || mx >= mw ? 0 : a ? std::min(a[x], m[mx]) : m[mx];
    }
  }
  combined->UpdateFull();
  // Kept for the next paint until the layer changes.
  Layer->SetMaskCache(std::move(combined));
  // The layer's cache owns the bitmap, so callers must not free it, and the pointer is good only
  // until that cache is replaced or cleared.
  return Layer->MaskCache();
}

// Lays a checkerboard of grey dots over everything outside LayerRect: even rows start at x = 0,
// odd rows at x = 1, both in steps of two. The other pixels keep the picture. Three bytes are
// written per pixel, so Dest must be a 24-bit bitmap like the back buffer.
void TPXViewPainter::DrawOuter(TPXBitmap* Dest, const TRect& LayerRect) {
  const int32_t w = Dest->Width(), h = Dest->Height();
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = Dest->Scanline(y);
    const bool insideRow = y >= LayerRect.Top && y < LayerRect.Bottom;
    for (int32_t x = (y & 1); x < w; x += 2) {
      if (insideRow && x >= LayerRect.Left && x < LayerRect.Right) continue;
      std::memset(row + static_cast<size_t>(x) * 3, 97, 3);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Delayed drawing

bool TPXViewPainter::IsFastDrawingNow() {
  // A fixed setting decides by itself. In any other mode, drawing counts as fast while the filter
  // delay runs, the mouse is captured or a layer points tool is busy.
  switch (FView.LayerList().FastDrawing) {
    case pxfFast: return true;
    case pxfNormal: return false;
    default: return FilterDelayCount > 0 || FView.MouseCapture() || LayerPointsToolBusy(&FView);
  }
}

void TPXViewPainter::SetDelayedDrawing(bool Finished) {
  if (Finished) {
    // Finishing brings a new Update only if filtering was actually held back; otherwise the last
    // composition did not depend on the delay and can stay.
    FastDrawDelayCount = 0;
    if (FilterDelayCount > 0) {
      FilterDelayCount = 0;
      FView.Update();
    }
    return;
  }
  // The filter is put off only if there is one to put off: enabled, and with a zoom other than 100
  // % in at least one direction. Each further call sets the full count again, so continued
  // interaction keeps the filter away.
  if (FView.FDelayZoomFilter && FView.FZoomFilter != rfNone && (FView.FZoomX != 100 || FView.FZoomY != 100))
    FilterDelayCount = FView.FilterDelayTicks;
  FastDrawDelayCount = FView.FastDrawDelayTicks;
  if (FView.FSelection->AntsTimer) FView.FSelection->AntsTimer->SetEnabled(true);
}

void TPixoranView::OutlineTimerTick(TObject* Sender) { DrawSelectionOutline(Sender, true); }

// ---------------------------------------------------------------------------------------------
// Invalidation and hints

void TPXViewPainter::InvalidateClientRect(const TRect& Rect, bool PaintNow) {
  // Set before the handle test, so a view without a window still composes anew at its first paint.
  BackBufferDirty = true;
  if (!FView.HandleAllocated()) return;
  // FALSE asks for no background erase, which would flicker, as the paint covers the area itself.
  // UpdateWindow then paints before this method returns instead of waiting for the message queue.
  InvalidateRect(FView.Handle(), &Rect, FALSE);
  if (PaintNow) UpdateWindow(FView.Handle());
}

void TPXViewPainter::AccumulateUpdateRect(const TRect& Rect) {
  // A rectangle with left and right both 0 counts as nothing to add. Others grow the pending area
  // to their common bounds: (10, 10, 20, 20) and (30, 5, 40, 15) give (10, 5, 40, 20).
  if (Rect.Left == 0 && Rect.Right == 0) return;
  if (PendingUpdateRect.IsEmpty()) PendingUpdateRect = Rect;
  else UnionRect(PendingUpdateRect, PendingUpdateRect, Rect);
}

void TPXViewPainter::SetInteractionHint(const std::string& Text, int32_t X, int32_t Y, const std::string& MeasureText,
                                      bool Centred) {
  HintText = Text;
  HintX = X;
  HintY = Y;
  HintMeasureText = MeasureText;
  HintCentred = Centred;
}

void TPXViewPainter::ShowInteractionHint(int32_t Operation, const std::string& Text, int32_t X, int32_t Y,
                                       const std::string& MeasureText, bool Centred) {
  std::string text = Text, measure = MeasureText;
  int32_t x = X, y = Y;
  if (FView.FOnInteractionHint) {
    // The handler may rewrite the text and move the hint; the caller's own values stay untouched
    // because it works on copies. A changed text longer than the measuring text replaces it, so
    // the label is measured for what it shows. An empty measuring text stays empty.
    FView.FOnInteractionHint(&FView, Operation, text, x, y);
    if (text != Text && !measure.empty() && measure.size() < text.size()) measure = text;
  }
  SetInteractionHint(text, x, y, measure, Centred);
}

// ---------------------------------------------------------------------------------------------
// The zone cursor

TRect TPXViewPainter::DrawZoneCursor(TCanvas* Canvas, TPXCursorShape Shape, TPoint Point, int32_t Width,
                                   int32_t Height, bool Cross) {
  if (Shape == pxcsDefault || !Canvas) return TRect(0, 0, 0, 0);
  HDC dc = Canvas->Handle();
  // The paint's own clip (its area) comes back afterwards: what is drawn after the zone stays in it.
  HRGN before = CreateRectRgn(0, 0, 0, 0);
  // Remembers whether there was a clip at all: the end of the method puts back either that region
  // or none. SelectClipRgn works on a copy, so the region can be deleted afterwards.
  const bool clipped = GetClipRgn(dc, before) == 1;
  IntersectClipRect(dc, 0, 0, FView.GetDisplayWidth(), FView.GetDisplayHeight());
  const TPenMode oldMode = Canvas->Pen()->Mode();
  const TBrushStyle oldStyle = Canvas->Brush()->Style();
  // Inverting makes the zone visible on most colours and lets the same call, drawn a second time
  // over unchanged pixels, bring back what was there. The clear brush leaves the inside alone.
  Canvas->Pen()->SetMode(pmNot);
  Canvas->Brush()->SetStyle(bsClear);
  const int32_t x = Point.X, y = Point.Y, hw = Width / 2, hh = Height / 2;
  TRect zone(x - hw + 1, y - hh + 1, x + hw, y + hh);
  // Shapes of 5 pixels or less in either direction are not drawn; the cross, if asked for, still
  // marks the place.
  if (Width > 5 && Height > 5) {
    switch (Shape) {
      case pxcsCircle: Canvas->Ellipse(zone); break;
      case pxcsRectangle: Canvas->Rectangle(zone); break;
      case pxcsRoundRect: {
        const int32_t r = std::min(zone.Width(), zone.Height()) / 3;
        Canvas->RoundRect(zone, r, r);
        break;
      }
      default: break;
    }
  }
  if (Cross) {
    // The arms are 13 pixels long, or shorter to stay 4 pixels inside a zone of at least 24 by 24:
    // a 30 x 30 zone gives 15 - 4 = 11. Around a smaller zone they keep 13 and may reach past it,
    // which is why the returned rectangle is widened to hold them.
    int32_t a = 13;
    if (Width >= 24 && Height >= 24) a = std::min(std::min(hw, hh) - 4, 13);
    Canvas->MoveTo(x - a, y);
    // LineTo leaves out its end point, so the added 1 makes both arms equally long.
    Canvas->LineTo(x + a + 1, y);
    Canvas->MoveTo(x, y - a);
    Canvas->LineTo(x, y + a + 1);
    UnionRect(zone, zone, TRect(x - a, y - a, x + a + 1, y + a + 1));
  }
  Canvas->Pen()->SetMode(oldMode);
  Canvas->Brush()->SetStyle(oldStyle);
  SelectClipRgn(dc, clipped ? before : nullptr);
  DeleteObject(before);
  return zone;
}
