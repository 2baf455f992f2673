// TPixoranView's painting: the paint order, the back buffer and its copy to the window, the
// composition of the layers (DrawLayers) with mask layers and the outside marking of the current
// layer, the delayed filtering, the zone cursor and the hint.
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

TPXBitmap* LayerPicture(TPXLayer* Layer) {
  auto* image = dynamic_cast<TPXImageLayer*>(Layer);
  return image ? image->Bitmap() : nullptr;
}

// A layer that is not an image layer, or an image layer whose alpha channel (MaskAlpha when its
// mask applies) is not entirely 255.
bool LayerHasAlpha(TPXLayer* Layer, TPXBitmap* MaskAlpha) {
  TPXBitmap* picture = LayerPicture(Layer);
  if (!picture) return true;
  TPXBitmap* alpha = MaskAlpha ? MaskAlpha : picture->PeekAlphaChannel();
  return alpha && !alpha->Full();
}

// The bands of DC's clip region within Rect; nothing when the region is one band or none.
std::vector<TRect> UpdateBands(HDC DC, const TRect& Rect) {
  std::vector<TRect> bands;
  HRGN clip = CreateRectRgn(0, 0, 0, 0);
  if (GetClipRgn(DC, clip) == 1) bands = RegionBandsWithin(clip, Rect);
  DeleteObject(clip);
  if (bands.size() < 2) bands.clear();
  return bands;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Paint

void TPixoranView::Paint() {
  const bool offScreen = FDisplayOptions.Contains(pxdoPaintWhenOffScreen);
  if (!HandleAllocated()) return;
  FNavigatorLink->FollowMaster();
  const int32_t dw = GetDisplayWidth(), dh = GetDisplayHeight();
  if ((!HasParentWindow() || dw == 0 || dh == 0) && !offScreen) return;
  TCanvas* canvas = Canvas();
  try {
    if (ComponentState().Contains(csDesigning)) {
      DrawBackground(BackgroundContext(canvas, Width(), Height()));
    } else if (FPaintLockCount == 0) {
      TRect rect(0, 0, dw, dh);
      if (!FFullRepaint) {
        rect = canvas->ClipRect();
        if (rect.Right == 0) rect.Right = dw;
        if (rect.Bottom == 0) rect.Bottom = dh;
      }
      // Only the area inside the rulers.
      int32_t rl, rt, rr, rb;
      GetRulerMargins(rl, rt, rr, rb);
      rect.Left = std::max(rect.Left, rl);
      rect.Top = std::max(rect.Top, rt);
      rect.Right = std::min(rect.Right, dw - rr);
      rect.Bottom = std::min(rect.Bottom, dh - rb);
      PaintBackBuffer(rect);
      if (FDisplayGridKind == pxdgGuideLines) DrawGridGuides(canvas);
      else if (FDisplayGridKind == pxdgRulerGuides) DrawRulerGuides(canvas);
      if (FZoneCursorShapeInUse != pxcsDefault) {
        TPoint p = ScreenToClient(Mouse()->CursorPos());
        FZoneCursorRect = DrawZoneCursor(canvas, FZoneCursorShapeInUse, p,
                                         Trunc32(FZoneCursorSizeInUse.X * FZoomX / 100),
                                         Trunc32(FZoneCursorSizeInUse.Y * FZoomY / 100), true);
      }
      if (FOnDrawCanvas) FOnDrawCanvas(this, canvas, TRect(0, 0, dw, dh));
    }
    FFullRepaint = false;
    if (!OutlineSuppressed) DrawSelectionOutline(this, false);
    if (FOnPaint) FOnPaint(this);
  } catch (const Exception&) {
    // A failing layer or handler leaves the rest of the window painted.
  }
  if (FDrawVersion) DrawVersionStamp(canvas);
  if (FPaintLockCount == 0 && FRulers) FRulers->PaintRulers(canvas);
  if (!FHintText.empty() && FEnableInteractionHints)
    DrawHintLabel(canvas, FHintX, FHintY, FHintText, FHintMeasureText, FHintCentred);
  if (FAutoCursors && FFirstPaintCursor) {
    SetCursor(FCursor);
    FFirstPaintCursor = false;
  }
  // The video object's windowless video, while it plays or pauses, fills the client area over
  // the view's own painting.
  if (IPXIOMediaReader* video = FIO ? FIO->GetDShow() : nullptr)
    if (video->GetConnected() && video->GetState() != 0) {
      int32_t w = 0, h = 0;
      video->GetNativeVideoSize(w, h);
      if (w > 0 && h > 0) {
        video->SetVideoPosition(TRect(0, 0, w, h), ClientRect());
        video->RepaintVideo(Handle(), canvas->Handle());
      }
    }
}

void TPixoranView::PaintBackBuffer(const TRect& UpdateRect) {
  if (!HasParentWindow() && !FDisplayOptions.Contains(pxdoPaintWhenOffScreen)) return;
  if (!FBackBuffer) return;
  if (ToolsNeedBackBufferUpdate()) FBackBufferDirty = true;
  const int32_t dw = GetDisplayWidth(), dh = GetDisplayHeight();
  if (FBackBuffer->Width() != dw || FBackBuffer->Height() != dh) {
    FBackBuffer->Allocate(dw, dh, px24RGB);
    FBackBufferDirty = true;
  }
  if (FBackBufferDirty) {
    if (FPaintBandsOnly) FPaintBands = UpdateBands(Canvas()->Handle(), UpdateRect);
    DrawLayers(FBackBuffer.get(), &UpdateRect, true, true);
    FPaintBands.clear();
    if (FOnDrawBackBuffer) FOnDrawBackBuffer(this);
    FBackBufferDirty = false;
  }
  ToolsPaintToBackBuffer();
  const int32_t w = std::min(UpdateRect.Width(), dw), h = std::min(UpdateRect.Height(), dh);
  if (w > 0 && h > 0 && FNavigatorLink->IsNavigator && (FNavigatorLink->NavigatorFlags & 2)) {
    BlitWithNavigatorFrame(UpdateRect);
  } else if (w > 0 && h > 0) {
    TBitmap* source = FBackBuffer->GetVclBitmap();
    BitBlt(Canvas()->Handle(), UpdateRect.Left, UpdateRect.Top, w, h, source->Canvas()->Handle(), UpdateRect.Left,
           UpdateRect.Top, SRCCOPY);
  }
  ToolsPaintToCanvas(UpdateRect);
  FLastPaintHandle = Handle();
}

// ---------------------------------------------------------------------------------------------
// Composition

void TPixoranView::DrawLayers(TPXBitmap* Dest, const TRect* UpdateRect, bool DrawBackgroundToo, bool DrawGadgets) {
  UpdateLayersExtent();
  UpdateSourceRect();
  UpdateZoomTables();
  if (!Dest || ComponentState().Contains(csDesigning)) return;
  if (GetLayersCount() == 1 && (GetCurrentImageWidth() == 0 || GetCurrentImageHeight() == 0)) return;
  // An alpha channel of another size than its picture is repaired by Update first.
  if (FMainBitmap && FMainBitmap->HasAlphaChannel()) {
    TPXBitmap* alpha = FMainBitmap->PeekAlphaChannel();
    if (alpha->Width() != FMainBitmap->Width() || alpha->Height() != FMainBitmap->Height()) return;
  }
  bool first = true;
  const int32_t n = GetLayersCount();
  for (int32_t i = 0; i < n; ++i) {
    TPXLayer* layer = LayerList().At(i);
    if (!layer->Visible() || i == EditingTextLayer) continue;
    // A mask is drawn through the layer it clips, never by itself.
    if (layer->IsMask() && i > 0) continue;
    if (TPXBitmap* picture = LayerPicture(layer);
        picture && picture->Width() < MinLayerDrawSize && picture->Height() < MinLayerDrawSize)
      continue;
    TPXLayer* next = i + 1 < n ? LayerList().At(i + 1) : nullptr;
    TPXBitmap* maskAlpha = nullptr;
    if (next && next->IsMask() && !layer->IsMask() && layer->Rotate() == 0 && LayerPicture(layer))
      maskAlpha = MaskAlpha(layer, next);
    if (DrawBackgroundToo && first) DrawLayersBackground(Dest, UpdateRect, false, LayerHasAlpha(layer, maskAlpha), layer);
    TPXPaintContext context;
    context.Dest = Dest;
    context.LayerIndex = i;
    context.XTable = &FActiveXC2B;
    context.YTable = &FActiveYC2B;
    context.UpdateRect = UpdateRect;
    context.OffsetX = FOffsetX;
    context.OffsetY = FOffsetY;
    context.DstWidth = FDstWidth;
    context.DstHeight = FDstHeight;
    context.SrcX = FSrcX;
    context.SrcY = FSrcY;
    context.SrcWidth = FSrcWidth;
    context.SrcHeight = FSrcHeight;
    context.EnableAlpha = FEnableAlphaChannel;
    context.OpaqueFirst = FBackgroundStyle == pxbsSolid && first;
    context.Filter = FZoomFilterInUse;
    if (FFilterDelayCount > 0 || (layer->IsNaturalSize() && FZoomX == 100 && FZoomY == 100)) context.Filter = rfNone;
    else if (LayerPicture(layer) && layer->ImageUseResampleFilter()) context.Filter = layer->ImageResampleFilter();
    context.MaskAlpha = maskAlpha;
    auto* image = dynamic_cast<TPXImageLayer*>(layer);
    if (!FPaintBands.empty() && Dest == FBackBuffer.get() && context.Filter == rfNone && image &&
        image->PaintsInParts(i)) {
      // Band by band, each as the renderer takes a clip rectangle (right and bottom inside).
      for (const TRect& b : FPaintBands) {
        const TRect inside(b.Left, b.Top, b.Right - 1, b.Bottom - 1);
        context.UpdateRect = &inside;
        layer->Paint(context);
      }
    } else {
      layer->Paint(context);
    }
    LayerDrawn(i, Dest, UpdateRect);
    if (DrawGadgets && i == LayerList().Current && layer->DrawOuter()) DrawOuter(Dest, layer->ClientRect());
    if (FOnDrawLayer) FOnDrawLayer(this, Dest, i);
    first = false;
  }
  if (DrawBackgroundToo && first) DrawLayersBackground(Dest, UpdateRect, true, false, nullptr);
  if (DrawGadgets) DrawLayerBoxes(Dest);
  if (DrawGadgets) DrawSelectionFill(Dest->GetVclBitmap());
  if (DrawGadgets) DrawPixelGrid(Dest->GetVclBitmap());
}

void TPixoranView::LayerDrawn(int32_t /*LayerIndex*/, TPXBitmap* /*Dest*/, const TRect* /*UpdateRect*/) {}

void TPixoranView::DrawLayersBackground(TPXBitmap* Dest, const TRect* UpdateRect, bool AfterLayers,
                                        bool HasAlpha, TPXLayer* FirstLayer) {
  const int32_t w = Dest->Width(), h = Dest->Height();
  if (!AfterLayers && FirstLayer) {
    TPXBitmap* base = LayerPicture(GetLayers(0));
    const bool covers = FirstLayer->GetPosX() == 0 && FirstLayer->GetPosY() == 0 && FirstLayer->Rotate() == 0 &&
                        FOffsetX <= 0 && FOffsetY <= 0 && FDstWidth >= w && FDstHeight >= h &&
                        !(FEnableAlphaChannel && HasAlpha) && FirstLayer->Operation() == 0 &&
                        FirstLayer->Transparency() == 255 && FirstLayer->Opacity() >= 1.0 && base &&
                        base->Width() == FExtentWidth && base->Height() == FExtentHeight;
    if (covers) return;
  }
  TCanvas* canvas = Dest->GetCanvas();
  HDC dc = canvas->Handle();
  if (UpdateRect) IntersectClipRect(dc, UpdateRect->Left, UpdateRect->Top, UpdateRect->Right + 1, UpdateRect->Bottom + 1);
  bool handled = false;
  try {
    if (FOnDrawBackground) FOnDrawBackground(this, canvas, TRect(0, 0, w, h), handled);
    if (!handled) {
      if (FBackdropStale && FBackgroundStyle == pxbsBlurredImage) BuildBlurredBackdrop(LayerPicture(GetLayers(0)));
      TPXBackgroundContext background = BackgroundContext(canvas, w, h);
      background.Bitmap = Dest->GetVclBitmap();
      background.ImageLeft = FOffsetX;
      background.ImageTop = FOffsetY;
      background.ImageRight = FOffsetX + FDstWidth;
      background.ImageBottom = FOffsetY + FDstHeight;
      background.CanvasOnly = true;
      DrawBackground(background);
    }
  } catch (...) {
    SelectClipRgn(dc, nullptr);
    throw;
  }
  SelectClipRgn(dc, nullptr);
}

TPXBitmap* TPixoranView::MaskAlpha(TPXLayer* Layer, TPXLayer* Mask) {
  TPXBitmap* picture = LayerPicture(Layer);
  if (!picture || picture->IsEmpty()) return nullptr;
  if (TPXBitmap* cached = Layer->MaskCache();
      cached && cached->Width() == picture->Width() && cached->Height() == picture->Height())
    return cached;
  TPXBitmap* maskPicture = Mask->GetBitmap();
  if (!maskPicture || maskPicture->IsEmpty()) return nullptr;
  // The mask in 8-bit grey, its own alpha merged onto white; the mask layer keeps its picture.
  std::unique_ptr<TPXBitmap> grey = TPXBitmap::CreateCopy(maskPicture);
  if (grey->HasAlphaChannel()) grey->RemoveAlphaChannel(true, clWhite);
  grey->SetPixelFormat(px8g);
  TPXBitmap* own = picture->PeekAlphaChannel();  // nil: opaque
  const int32_t pw = picture->Width(), ph = picture->Height(), mw = grey->Width(), mh = grey->Height();
  auto combined = TPXBitmap::CreateAlphaChannel(pw, pxMemory, ph);
  // Layer pixels to mask pixels through both boxes in picture space.
  const double sy = Mask->GetHeightD() / mh, sx = Mask->GetWidthD() / mw;
  const double ly = Layer->GetHeightD() / ph, lx = Layer->GetWidthD() / pw;
  std::vector<int32_t> columns(static_cast<size_t>(pw));
  for (int32_t x = 0; x < pw; ++x)
    columns[static_cast<size_t>(x)] =
        Round32(lx * x / sx - Mask->GetPosXD() / sx + Layer->GetPosXD() / sx);
  for (int32_t y = 0; y < ph; ++y) {
    const int32_t my = Round32(ly * y / sy - Mask->GetPosYD() / sy + Layer->GetPosYD() / sy);
    uint8_t* out = combined->Scanline(y);
    if (my < 0 || my >= mh) {
      std::memset(out, 0, static_cast<size_t>(pw));
      continue;
    }
    const uint8_t* a = own ? own->Scanline(y) : nullptr;
    const uint8_t* m = grey->Scanline(my);
    for (int32_t x = 0; x < pw; ++x) {
      const int32_t mx = columns[static_cast<size_t>(x)];
      out[x] = mx < 0 || mx >= mw ? 0 : a ? std::min(a[x], m[mx]) : m[mx];
    }
  }
  combined->UpdateFull();
  // Kept for the next paint until the layer changes.
  Layer->SetMaskCache(std::move(combined));
  return Layer->MaskCache();
}

void TPixoranView::DrawOuter(TPXBitmap* Dest, const TRect& LayerRect) {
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

bool TPixoranView::IsFastDrawingNow() {
  switch (LayerList().FastDrawing) {
    case pxfFast: return true;
    case pxfNormal: return false;
    default: return FFilterDelayCount > 0 || MouseCapture() || LayerPointsToolBusy(this);
  }
}

void TPixoranView::SetDelayedDrawing(bool Finished) {
  if (Finished) {
    FFastDrawDelayCount = 0;
    if (FFilterDelayCount > 0) {
      FFilterDelayCount = 0;
      Update();
    }
    return;
  }
  if (FDelayZoomFilter && FZoomFilter != rfNone && (FZoomX != 100 || FZoomY != 100))
    FFilterDelayCount = FilterDelayTicks;
  FFastDrawDelayCount = FastDrawDelayTicks;
  if (FSelection->AntsTimer) FSelection->AntsTimer->SetEnabled(true);
}

void TPixoranView::OutlineTimerTick(TObject* Sender) { DrawSelectionOutline(Sender, true); }

// ---------------------------------------------------------------------------------------------
// Invalidation and hints

void TPixoranView::InvalidateClientRect(const TRect& Rect, bool PaintNow) {
  FBackBufferDirty = true;
  if (!HandleAllocated()) return;
  InvalidateRect(Handle(), &Rect, FALSE);
  if (PaintNow) UpdateWindow(Handle());
}

void TPixoranView::AccumulateUpdateRect(const TRect& Rect) {
  if (Rect.Left == 0 && Rect.Right == 0) return;
  if (FPendingUpdateRect.IsEmpty()) FPendingUpdateRect = Rect;
  else UnionRect(FPendingUpdateRect, FPendingUpdateRect, Rect);
}

void TPixoranView::SetInteractionHint(const std::string& Text, int32_t X, int32_t Y, const std::string& MeasureText,
                                      bool Centred) {
  FHintText = Text;
  FHintX = X;
  FHintY = Y;
  FHintMeasureText = MeasureText;
  FHintCentred = Centred;
}

void TPixoranView::ShowInteractionHint(int32_t Operation, const std::string& Text, int32_t X, int32_t Y,
                                       const std::string& MeasureText, bool Centred) {
  std::string text = Text, measure = MeasureText;
  int32_t x = X, y = Y;
  if (FOnInteractionHint) {
    FOnInteractionHint(this, Operation, text, x, y);
    if (text != Text && !measure.empty() && measure.size() < text.size()) measure = text;
  }
  SetInteractionHint(text, x, y, measure, Centred);
}

// ---------------------------------------------------------------------------------------------
// The zone cursor

TRect TPixoranView::DrawZoneCursor(TCanvas* Canvas, TPXCursorShape Shape, TPoint Point, int32_t Width,
                                   int32_t Height, bool Cross) {
  if (Shape == pxcsDefault || !Canvas) return TRect(0, 0, 0, 0);
  HDC dc = Canvas->Handle();
  IntersectClipRect(dc, 0, 0, GetDisplayWidth(), GetDisplayHeight());
  const TPenMode oldMode = Canvas->Pen()->Mode();
  const TBrushStyle oldStyle = Canvas->Brush()->Style();
  Canvas->Pen()->SetMode(pmNot);
  Canvas->Brush()->SetStyle(bsClear);
  const int32_t x = Point.X, y = Point.Y, hw = Width / 2, hh = Height / 2;
  TRect zone(x - hw + 1, y - hh + 1, x + hw, y + hh);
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
    int32_t a = 13;
    if (Width >= 24 && Height >= 24) a = std::min(std::min(hw, hh) - 4, 13);
    Canvas->MoveTo(x - a, y);
    Canvas->LineTo(x + a + 1, y);
    Canvas->MoveTo(x, y - a);
    Canvas->LineTo(x, y + a + 1);
    UnionRect(zone, zone, TRect(x - a, y - a, x + a + 1, y + a + 1));
  }
  Canvas->Pen()->SetMode(oldMode);
  Canvas->Brush()->SetStyle(oldStyle);
  SelectClipRgn(dc, nullptr);
  return zone;
}
