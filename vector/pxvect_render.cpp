// Drawing the objects: onto the view's back buffer while it paints (with the layers or over the
// composed picture, then the grips), onto the picture, the layers' bitmaps or any bitmap, either
// straight through the painters or through the work bitmap with its own alpha pass
// (transparency, soft shadow, blend operation, highlight, alpha targets, drawing at twice the
// size), and the reduced quality while the primary button drags.
#include <algorithm>
#include <cmath>

#include "core/pxcanvas.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "platform/forms/Controls.h"
#include "proc/pixoranproc_blur.h"
#include "vector/pxvect.h"
#include "vector/pxvect_grips.h"
#include "view/hypxutils_window.h"

namespace {

// Rendering a grip sprite draws 260 grips: it is rendered once about as many grips have been
// drawn one by one, so views that show few grips never pay for it.
constexpr int32_t kGripsPerSprite = 256;

// Without a settings instance the answer is false, which sends antialiased drawing through the
// work bitmap.
bool GdiPlusAllowed() {
  const TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  return s && s->GetUseGDIPlus();
}

TResampleFilter DefaultResampleFilter() {
  const TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  return s ? static_cast<TResampleFilter>(s->FDefaultResampleFilter) : rfNone;
}

// The work bitmap at Width x Height, px24RGB with an 8-bit alpha channel; re-created only when the
// size changes.
TPXBitmap* EnsureWorkBitmap(std::unique_ptr<TPXBitmap>& Work, int32_t Width, int32_t Height) {
  if (!Work) Work = std::make_unique<TPXBitmap>();
  // A bitmap of unchanged size keeps the pixels of the object drawn before, so callers must clear
  // the part they are going to use.
  if (Work->Width() != Width || Work->Height() != Height || Work->PixelFormat() != px24RGB) {
    Work->Allocate(Width, Height, px24RGB);
  }
  Work->GetAlphaChannel();
  return Work.get();
}

// Fills a rectangle (inclusive, clamped) of a px24RGB bitmap with one colour.
void FillRGB(TPXBitmap* B, TRect R, TColor Color) {
  // Left and Top are raised and Right and Bottom lowered separately, so the rectangle must overlap
  // the bitmap; RenderOneObject makes sure of that by returning early when its prepared area is
  // empty.
  R.Left = std::max(R.Left, 0);
  R.Top = std::max(R.Top, 0);
  R.Right = std::min(R.Right, B->Width() - 1);
  R.Bottom = std::min(R.Bottom, B->Height() - 1);
  const TRGB c = TColorToRGB(Color);
  for (int32_t y = R.Top; y <= R.Bottom; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(B->Scanline(y));
    std::fill(row + R.Left, row + R.Right + 1, c);
  }
}

// Fills a rectangle of an 8-bit bitmap; an alpha channel is then no longer taken as opaque.
void FillBytes(TPXBitmap* B, TRect R, uint8_t Value) {
  B->MarkAlphaChanged();
  R.Left = std::max(R.Left, 0);
  R.Top = std::max(R.Top, 0);
  R.Right = std::min(R.Right, B->Width() - 1);
  R.Bottom = std::min(R.Bottom, B->Height() - 1);
  for (int32_t y = R.Top; y <= R.Bottom; ++y) {
    uint8_t* row = B->Scanline(y);
    std::fill(row + R.Left, row + R.Right + 1, Value);
  }
}

// The object's colours replaced by the grey of its opacity, for the alpha pass.
struct TGreyColours {
  // The object is changed in place, so this must live only as long as the grey drawing; the
  // destructor puts the colours back even when the drawing throws.
  TPXVObject& O;
  TColor Pen, Brush, Label, Border;
  int32_t Transparency;
  TGreyColours(TPXVObject& Object, int32_t Grey)
      : O(Object), Pen(O.PenColor), Brush(O.BrushColor), Label(O.LabelBrushColor), Border(O.BorderColor),
        Transparency(O.Transparency) {
    // The opacity goes into all three colour bytes: 128 gives 0x808080, which leaves 128 in an
    // 8-bit alpha channel wherever the shape is solid.
    const auto g = static_cast<TColor>(Grey | (Grey << 8) | (Grey << 16));
    O.PenColor = O.BrushColor = O.LabelBrushColor = O.BorderColor = g;
    // The grey already carries the opacity. Leaving the object's own value here would let a
    // painter apply it a second time.
    O.Transparency = 255;
  }
  ~TGreyColours() {
    O.PenColor = Pen;
    O.BrushColor = Brush;
    O.LabelBrushColor = Label;
    O.BorderColor = Border;
    O.Transparency = Transparency;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// RenderObjects

void TPixoranVect::RenderObjects(bool ToBitmap, TPXBitmap* Target, bool TwiceSize, int32_t hobj, int32_t Layer,
                                 bool BitmapMode) {
  if (SuspendObjectDrawing || !Target || Target->Width() < 1 || Target->Height() < 1) return;
  PaintedObjects = 0;
  std::vector<int32_t> handles;
  // PXV_ALL takes the handles in list order, so later entries are drawn over earlier ones. A
  // single handle is resolved first and only if the heap exists; otherwise the list stays empty
  // and nothing is drawn.
  if (hobj == PXV_ALL) handles = FObjList;
  else if (FHeapExists) handles.push_back(ResolveHandle(hobj));
  if (handles.empty()) return;
  // The work bitmap is the general route only for antialiasing without GDI+. Twice the size
  // applies to that route alone, so with GDI+ allowed TwiceSize has no effect.
  const bool workRoute = RenderAntialias && !GdiPlusAllowed();
  const int32_t m = workRoute && TwiceSize ? 2 : 1;
  for (int32_t h : handles) {
    if (h < 0 || h >= ObjHeapCount()) continue;
    TPXVObject& o = FObjHeap[static_cast<size_t>(h)];
    if (o.Kind < pxvkLine || o.Kind > pxvkExtended) continue;
    // Layer -1 means no filter, and the filter counts only while objects live on layers.
    if (ObjectsOnLayers && Layer != -1 && o.LayerIndex != Layer) continue;
    RenderOneObject(o, hobj == PXV_ALL ? h : hobj, ToBitmap, Target, m, workRoute, Layer, BitmapMode);
  }
}

// Either draws straight onto the target or builds the object in the work bitmap: colours in the
// RGB part, opacity in the alpha channel through a second, grey drawing. The shadow is then added,
// a doubled drawing is halved, and the touched area is blended into the target.
void TPixoranVect::RenderOneObject(TPXVObject& o, int32_t Handle, bool ToBitmap, TPXBitmap* Target, int32_t M,
                                   bool WorkRoute, int32_t Layer, bool BitmapMode) {
  const bool toClient = !ToBitmap;
  const bool fast = FastMode && FastDragDrawing;
  const bool poolBitmap = o.Kind == pxvkBitmap && GetPoolBitmap(o.BitmapIndex) != nullptr;
  const bool shadow = o.SoftShadow->Enabled != 0;
  if (!WorkRoute) {
    // Transparency alone forces the work bitmap only for text and memo; other kinds are drawn
    // directly with their Transparency left in place. While fast drawing is active, shadow,
    // highlight, blend operation and target alpha do not force it either. This shortcut does not
    // exist on the work route.
    const bool needsWork = (shadow || o.Highlight || (o.Transparency < 255 && (o.Kind == pxvkText || o.Kind == pxvkMemo)) ||
                            o.Operation != 0 || Target->HasAlphaChannel()) &&
                           !fast;
    if (!needsWork) {
      DrawObject(o, Handle, Target, toClient, toClient, 1, false, Layer, BitmapMode, false);
      return;
    }
  }
  TPXBitmap* work = EnsureWorkBitmap(FWorkBitmap, Target->Width() * M, Target->Height() * M);
  TPXBitmap* alpha = work->GetAlphaChannel();
  // Coordinates need a real layer, so a negative Layer falls back to the object's own.
  const int32_t layer = Layer < 0 ? o.LayerIndex : Layer;
  // The part of the work bitmap the object may touch: its measured extent with room for the
  // outline, arrow heads and shadow; only that part is prepared, scanned and blended.
  TRect prep;
  {
    int32_t l, t, r, b;
    MeasureObjectExtent(o, Handle, l, t, r, b);
    // The extent is inclusive, so one is added before converting: when zoomed in, the last pixel
    // reaches up to where the next one starts.
    prep = TRect(ObjToTargetX(l, toClient, layer, M), ObjToTargetY(t, toClient, layer, M),
                 ObjToTargetX(r + 1, toClient, layer, M), ObjToTargetY(b + 1, toClient, layer, M));
    OrderRectCoords(prep.Left, prep.Top, prep.Right, prep.Bottom);
    // The larger of the two zooms is used so that the margin suffices in both directions. With
    // zooms of 200 and 100 percent and M = 2, z is 2.0 * 2 = 4.
    const double z = (toClient ? std::max(ZoomX(), ZoomY()) / 100.0 : 1.0) * M;
    // Twice the scaled pen width plus 4: a pen 3 pixels wide gives a margin of 10.
    int32_t pad = 2 * ScaledPenWidth(o, z, z) + 4;
    if (o.Kind == pxvkLine || o.Kind == pxvkLineLabel)
      pad += static_cast<int32_t>(std::ceil(std::max(o.ShapeWidth, o.ShapeHeight) * z));
    // The shadow is scaled by M but not by the zoom, matching the values handed to
    // ApplySoftShadowRect further down.
    if (shadow) pad += CalcShadowMargin(o.SoftShadow->OffsetX * M, o.SoftShadow->OffsetY * M, o.SoftShadow->Radius * M);
    prep.Left = std::max(0, prep.Left - pad);
    prep.Top = std::max(0, prep.Top - pad);
    prep.Right = std::min(work->Width() - 1, prep.Right + pad);
    prep.Bottom = std::min(work->Height() - 1, prep.Bottom + pad);
    // An object wholly outside the target ends here. Past this point the area holds at least one
    // pixel, which the fills and the std::clamp calls below rely on.
    if (prep.Left > prep.Right || prep.Top > prep.Bottom) return;
  }
  const TRect& whole = prep;
  // The object's box in work-bitmap pixels (for the highlight's copy of the target).
  auto boxInWork = [&]() {
    // Converted at scale 1, so the result is in target pixels; copyTargetUnderBox multiplies by M
    // when it writes to the work bitmap.
    TRect r(ObjToTargetX(o.X1, toClient, layer, 1), ObjToTargetY(o.Y1, toClient, layer, 1),
            ObjToTargetX(o.X2, toClient, layer, 1), ObjToTargetY(o.Y2, toClient, layer, 1));
    OrderRectCoords(r.Left, r.Top, r.Right, r.Bottom);
    return r;
  };
  auto copyTargetUnderBox = [&]() {
    TRect r = boxInWork();
    r.Left = std::max(r.Left, 0);
    r.Top = std::max(r.Top, 0);
    r.Right = std::min(r.Right, Target->Width() - 1);
    r.Bottom = std::min(r.Bottom, Target->Height() - 1);
    if (r.Left > r.Right || r.Top > r.Bottom) return;
    const int32_t w = r.Right - r.Left + 1, h = r.Bottom - r.Top + 1;
    std::unique_ptr<TPXBitmap> part;
    TPXBitmap* src = Target;
    // The loop below reads the rows as TRGB, so a target in another format is first copied to 24
    // bits.
    if (Target->PixelFormat() != px24RGB) {
      part = TPXBitmap::CreateAllocated(Target->Width(), Target->Height(), px24RGB);
      Target->CopyRectTo(part.get(), 0, 0, 0, 0, Target->Width(), Target->Height(), false);
      src = part.get();
    }
    // Each target pixel is repeated M times both ways. With M = 2, rows 0 and 1 both read r.Top,
    // and rows 2 and 3 read r.Top + 1.
    for (int32_t y = 0; y < h * M; ++y) {
      const TRGB* s = reinterpret_cast<const TRGB*>(src->Scanline(r.Top + y / M));
      TRGB* d = reinterpret_cast<TRGB*>(work->Scanline(r.Top * M + y));
      for (int32_t x = 0; x < w * M; ++x) d[r.Left * M + x] = s[r.Left + x / M];
    }
  };

  bool drew;
  // Bitmaps are stretched with their own alpha into the work bitmap.
  const bool render = false;
  if (WorkRoute) {
    // At either size the colour starts as the pen's: antialiased edges fade toward it, and nothing
    // of an earlier drawing stays under them.
    FillRGB(work, whole, o.PenColor);
    // Must follow the fill, which would wipe the copy out, and precede the drawing, which goes on
    // top of it.
    if (o.Highlight) copyTargetUnderBox();
    // Zero is fully transparent, so whatever the object does not cover leaves the target unchanged
    // when blended.
    FillBytes(alpha, whole, 0);
    drew = DrawObject(o, Handle, work, toClient, toClient, M, false, Layer, render, false);
    // The same shape is drawn again in grey into the alpha channel. With Transparency 128 solid
    // parts get 128 and antialiased edges less. Pool bitmaps skip this because their own alpha
    // came with the first drawing.
    if (drew && !poolBitmap) {
      TGreyColours grey(o, std::clamp(o.Transparency, 0, 255));
      DrawObject(o, Handle, alpha, toClient, toClient, M, true, Layer, render, false);
    }
  } else {
    FillRGB(work, whole, 0);
    if (o.Highlight) copyTargetUnderBox();
    // The colours are drawn at full strength because the opacity is applied later through the
    // alpha channel; drawing them half transparent over the black fill would darken them.
    const int32_t keep = o.Transparency;
    o.Transparency = 255;
    drew = DrawObject(o, Handle, work, toClient, toClient, 1, false, Layer, render, false);
    o.Transparency = keep;
    if (drew) {
      // Cleared after the colour drawing, so that anything it left in the alpha channel is gone
      // before the opacity is written.
      FillBytes(alpha, whole, 0);
      if (!poolBitmap) {
        {
          TGreyColours grey(o, std::clamp(keep, 0, 255));
          DrawObject(o, Handle, alpha, toClient, toClient, 1, true, Layer, render, false);
        }
        // Faint traces are dropped: 7 and below become 0, while 8 stays. The work route has no
        // such step.
        for (int32_t y = whole.Top; y <= whole.Bottom; ++y) {
          uint8_t* row = alpha->Scanline(y);
          for (int32_t x = whole.Left; x <= whole.Right; ++x)
            if (row[x] <= 7) row[x] = 0;
        }
      } else {
        // The alpha channel was just cleared, so the bitmap is drawn once more to fill it, this
        // time with the object's real Transparency.
        DrawObject(o, Handle, work, toClient, toClient, 1, false, Layer, render, false);
      }
    }
  }
  if (!drew) return;

  // The area the object touched, with its outline margin.
  TRect a = o.DrawnRect;
  a.Left -= o.DrawnMargin;
  a.Top -= o.DrawnMargin;
  a.Right += o.DrawnMargin;
  a.Bottom += o.DrawnMargin;
  OrderRectCoords(a.Left, a.Top, a.Right, a.Bottom);
  // Both edges are clamped to both limits, so an area lying outside collapses onto the border
  // instead of turning inside out.
  a.Left = std::clamp(a.Left, whole.Left, whole.Right);
  a.Right = std::clamp(a.Right, whole.Left, whole.Right);
  a.Top = std::clamp(a.Top, whole.Top, whole.Bottom);
  a.Bottom = std::clamp(a.Bottom, whole.Top, whole.Bottom);
  if (WorkRoute && M == 2) {
    // Takes two work pixels, one target pixel, off each side. From 10 to 14 only column 12
    // remains; from 10 to 13 the edges cross and nothing is blended.
    a.Left += 2, a.Top += 2, a.Right -= 2, a.Bottom -= 2;
    if (a.Left > a.Right || a.Top > a.Bottom) return;
  }
  if (shadow) {
    const TPXVSoftShadow& s = *o.SoftShadow;
    // Red goes into the high byte, unlike in a TColor: r = 255, g = 128, b = 0 gives 0xFF8000.
    const int32_t color = (s.Color.r << 16) | (s.Color.g << 8) | s.Color.b;
    const int32_t margin = ApplySoftShadowRect(work, s.OffsetX * M, s.OffsetY * M, s.Radius * M, s.Intensity, color,
                                               a.Left, a.Top, a.Right, a.Bottom);
    // The shadow spreads past the object, so the blended area grows by the returned margin, but
    // not past the part that was prepared.
    a.Left = std::max(whole.Left, a.Left - margin);
    a.Top = std::max(whole.Top, a.Top - margin);
    a.Right = std::min(whole.Right, a.Right + margin);
    a.Bottom = std::min(whole.Bottom, a.Bottom + margin);
  }
  int32_t w = a.Right - a.Left + 1, h = a.Bottom - a.Top + 1;
  TPXBitmap* src = work;
  int32_t sx = a.Left, sy = a.Top, dx = a.Left, dy = a.Top;
  std::unique_ptr<TPXBitmap> half;
  if (M == 2) {
    // Reduced to half size into the matching target rectangle.
    half = TPXBitmap::CreateAllocated(w, h, px24RGB);
    work->CopyRectTo(half.get(), a.Left, a.Top, 0, 0, w, h, false);
    alpha->CopyRectTo(half->GetAlphaChannel(), a.Left, a.Top, 0, 0, w, h, false);
    // The channel was written from outside, so it has to be marked or it could still be taken as
    // opaque.
    half->GetAlphaChannel()->MarkAlphaChanged();
    // An area from 20 to 59 is 40 wide and becomes 20 pixels at target column 10. The lower limit
    // of 1 keeps a one-pixel area from vanishing.
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
    half->Resample(w, h, DefaultResampleFilter(), false, false);
    src = half.get();
    // The halved copy starts at the area's corner, so the source offset is zero; only the target
    // position keeps the offset.
    sx = sy = 0;
    dx = a.Left / 2;
    dy = a.Top / 2;
  }
  const auto op = static_cast<TPXBlendOperation>(o.Operation);
  // Tested before the pixel format, so that a 24-bit target with an alpha channel has its alpha
  // merged too.
  if (Target->HasAlphaChannel()) {
    Target->MergeWithAlpha(src, dx, dy, w, h, 255, rfNone, o.Operation, false, sx, sy, 1.0);
  } else if (Target->PixelFormat() == px24RGB) {
    src->RenderToPXBitmap(Target, dx, dy, w, h, sx, sy, w, h, true, 255, rfNone, op, 1.0);
  } else {
    const TRect r(dx, dy, std::min(dx + w, Target->Width()) - 1, std::min(dy + h, Target->Height()) - 1);
    std::unique_ptr<TPXBitmap> part = TPXBitmap::CreateRectBitmap(Target, r, px24RGB, false);
    src->RenderToPXBitmap(part.get(), 0, 0, w, h, sx, sy, w, h, true, 255, rfNone, op, 1.0);
  }
}

// ---------------------------------------------------------------------------------------------
// Bitmaps and the picture

void TPixoranVect::DrawObjectsToBitmap(TPXBitmap* Bitmap, bool Antialias, bool To24Bit) {
  DrawObjectsToBitmapEx(Bitmap, Antialias, PXV_ALL, -1, To24Bit);
}

void TPixoranVect::DrawObjectsToBitmapEx(TPXBitmap* Bitmap, bool Antialias, int32_t hobj, int32_t Layer,
                                         bool To24Bit) {
  if (!Bitmap) return;
  const uint8_t keepRender = RenderAntialias;
  const int32_t keepFast = FastMode;
  // Puts the view's own settings back on every way out, including an exception, so drawing to a
  // bitmap does not alter how the view paints.
  struct TRestore {
    TPixoranVect* V;
    uint8_t R;
    int32_t F;
    ~TRestore() {
      V->RenderAntialias = R;
      V->FastMode = F;
    }
  } restore{this, keepRender, keepFast};
  // Antialias can only switch antialiasing on; passing false leaves the view's setting in force.
  if (Antialias) RenderAntialias = 1;
  // A bitmap gets full quality even if a drag is in progress.
  FastMode = 0;
  if (To24Bit && !Bitmap->IsEmpty() && Bitmap->PixelFormat() != px24RGB) Bitmap->ChangePixelFormat(px24RGB);
  // A bitmap without a size is made to reach from the origin to the furthest object corner:
  // corners at 99 and 49 give 100 x 50. All listed objects count, even when hobj names just one,
  // while outlines and shadows are not allowed for.
  if (Bitmap->Width() == 0 || Bitmap->Height() == 0) {
    const TPXPixelFormat f = Bitmap->PixelFormat() == pxNoFormat ? px24RGB : Bitmap->PixelFormat();
    int32_t right = 0, bottom = 0;
    for (int32_t h : FObjList) {
      const TPXVObject& r = FObjHeap[static_cast<size_t>(h)];
      right = std::max({right, r.X1, r.X2});
      bottom = std::max({bottom, r.Y1, r.Y2});
    }
    Bitmap->Allocate(right + 1, bottom + 1, To24Bit ? px24RGB : f);
    Bitmap->Fill(static_cast<double>(clWhite));
  }
  RenderObjects(true, Bitmap, Antialias, hobj, Layer, true);
}

void TPixoranVect::DrawObjectOntoImage(int32_t hobj, bool Antialias, bool To24Bit) {
  std::vector<int32_t> handles;
  if (hobj == PXV_SELECTED) handles = FSelObjects;
  else handles.push_back(hobj);
  for (int32_t h : handles) {
    if (ObjectsOnLayers) {
      // Each layer's bitmap is offered the object together with its own index, and RenderObjects
      // skips objects of other layers. With To24Bit, every layer bitmap is converted, including
      // those the object is not on.
      for (int32_t i = 0; i < LayersCount(); ++i)
        if (TPXBitmap* b = Layers(i)->GetBitmap()) DrawObjectsToBitmapEx(b, Antialias, h, i, To24Bit);
    } else if (TPXBitmap* picture = GetPXBitmap()) {
      DrawObjectsToBitmapEx(picture, Antialias, h, -1, To24Bit);
    }
  }
  // Done once after all handles, so a large selection causes one notification instead of one per
  // object.
  Update();
  ImageChange(2);
}

// ---------------------------------------------------------------------------------------------
// The view's composition

void TPixoranVect::LayerDrawn(int32_t LayerIndex, TPXBitmap* Dest, const TRect* UpdateRect) {
  // The layer itself goes first, so its objects lie above it but below the layers drawn later.
  TPixoranView::LayerDrawn(LayerIndex, Dest, UpdateRect);
  if (ObjectsOnLayers && Dest && Dest == BackBuffer()) RenderObjects(false, Dest, FObjAntialias, PXV_ALL, LayerIndex, false);
}

void TPixoranVect::DrawLayers(TPXBitmap* Dest, const TRect* UpdateRect, bool DrawBackground, bool DrawGadgets) {
  TPixoranView::DrawLayers(Dest, UpdateRect, DrawBackground, DrawGadgets);
  // Only painting into the back buffer gets objects and grips; composing into another bitmap
  // leaves them out. The lock holds back what is added here, not the objects drawn by LayerDrawn.
  if (!Dest || Dest != BackBuffer() || ObjectOverlayLock != 0) return;
  if (!ObjectsOnLayers) RenderObjects(false, Dest, FObjAntialias, PXV_ALL, -1, false);
  // Comes after the objects so that none of them can cover a grip.
  DrawSelectionGrips(Dest);
  if (FMouseInteractVt.Contains(miEditPolyline)) DrawPolylineMarks(Dest);
}

void TPixoranVect::DrawSelectionGrips(TPXBitmap* Dest) {
  if (!Dest || FSelObjects.empty()) return;
  TPXCanvas c(Dest->GetCanvas(), true, GdiPlusAllowed());
  SetGripStyle(c);
  TGraphic* image = FObjGripImage->Graphic() && !FObjGripImage->Graphic()->Empty() ? FObjGripImage->Graphic() : nullptr;
  const int32_t g = GripSize;
  const bool gdiplus = c.Graphics() != nullptr;
  // Grips are stamped from one rendering once as many have been drawn one by one as that
  // rendering costs; grips near the edges, which the canvas clips, are always drawn.
  const bool stampable = !image && TPXGripSprite::Accepts(Dest);
  if (!FGripSprite) FGripSprite = std::make_unique<TPXGripSprite>();
  TPXGripSprite& sprite = *FGripSprite;
  // Tells whether stamping is possible now. A matching sprite answers with its build result, so a
  // failed build is not repeated for the same shape, size and mode. Otherwise 256 single grips
  // must have been drawn first; the count carries over between paints, so one object with eight
  // grips reaches it after 32 paints.
  auto ready = [&] {
    if (sprite.Matches(GripShape, g, gdiplus)) return sprite.Built();
    if (FGripsDrawn < kGripsPerSprite) return false;
    // Starting again from zero makes the next change of shape, size or mode earn its own
    // rendering.
    FGripsDrawn = 0;
    return sprite.Build(GripShape, g, gdiplus);
  };
  const int32_t dw = Dest->Width(), dh = Dest->Height();
  // Dest's rows, taken at the first stamp: a row address is a virtual call.
  std::vector<uint8_t*> rows;
  auto grip = [&](int32_t x, int32_t y) {
    if (image) {
      // Centred on the point: an image 16 pixels wide at x = 100 starts at 92.
      Dest->GetCanvas()->Draw(x - image->Width() / 2, y - image->Height() / 2, image);
    } else if (stampable && ready() && sprite.Inside(dw, dh, x, y)) {  // the reach is known once built
      if (rows.empty()) TPXGripSprite::TakeRows(Dest, rows);
      sprite.Stamp(rows.data(), x, y);
    } else {
      DrawGrip(c, GripShape, g, x, y);
      // Stops at the threshold, so the count cannot overflow however long the view is in use.
      FGripsDrawn = std::min(FGripsDrawn + 1, kGripsPerSprite);
    }
  };
  for (int32_t h : FSelObjects) {
    if (h < 0 || h >= ObjHeapCount()) continue;
    const TPXVObject& o = FObjHeap[static_cast<size_t>(h)];
    if (!o.Style.Contains(pxvsVisible) || o.Style.Contains(pxvsHideGrips)) continue;
    const int32_t l = o.LayerIndex;
    const int32_t x1 = ObjBitmapToClientX(o.X1, l), y1 = ObjBitmapToClientY(o.Y1, l);
    const int32_t x2 = ObjBitmapToClientX(o.X2, l), y2 = ObjBitmapToClientY(o.Y2, l);
    const int32_t mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
    // A diamond around the middle of the box, its corners GripSize away from the centre.
    if (CenterGrip) {
      const TPoint d[4] = {{mx, my - g}, {mx + g, my}, {mx, my + g}, {mx - g, my}};
      c.Polygon(d, 3);
    }
    // An angle is held by its points, so it gets one grip on each and none on the box.
    if (o.Kind == pxvkAngle) {
      for (int32_t i = 0; i < AnglePointCount(o.AnglePoints); ++i)
        grip(ObjBitmapToClientX(o.AnglePoints[i].X, l), ObjBitmapToClientY(o.AnglePoints[i].Y, l));
      continue;
    }
    grip(x1, y1);
    grip(x2, y2);
    // These kinds are defined by two ends; the others go on to get all four corners and the four
    // side centres, eight grips in total.
    if (o.Kind == pxvkLine || o.Kind == pxvkRuler || o.Kind == pxvkLineLabel) continue;
    grip(x2, y1);
    grip(x1, y2);
    grip(x1, my);
    grip(x2, my);
    grip(mx, y1);
    grip(mx, y2);
  }
}

void TPixoranVect::DrawPolylineMarks(TPXBitmap* Dest) {
  // Marks appear only when exactly one object is selected and it is a polyline.
  if (FSelObjects.size() != 1) return;
  const int32_t h = FSelObjects.front();
  if (h < 0 || h >= ObjHeapCount()) return;
  const TPXVObject& o = FObjHeap[static_cast<size_t>(h)];
  if (o.Kind != pxvkPolyline) return;
  TPXCanvas c(Dest->GetCanvas(), true, GdiPlusAllowed());
  c.Pen()->SetColor(clBlack);
  c.Pen()->SetWidth(1);
  c.Pen()->SetStyle(psSolid);
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(static_cast<TColor>(255));
  // ScreenPoints are used without conversion, so they must already be in the coordinates of Dest.
  for (const TPoint& p : o.ScreenPoints) c.Ellipse(p.X - 3, p.Y - 3, p.X + 3, p.Y + 3);
}

// ---------------------------------------------------------------------------------------------
// Fast drawing while the primary button drags

bool TPixoranVect::FastTimerRunning() const { return FFastTimer && FFastTimer->Enabled(); }

// True only at the start of a drag: once BeginFastDrawing has set FastMode or started the timer,
// it turns false.
bool TPixoranVect::FastDrawingBeginsNow() const {
  return FastDragDrawing && !FastMode && IsPrimaryMouseButtonDown() && !FastTimerRunning();
}

// Switches to reduced quality and starts a timer that watches for the button's release. Calls made
// while the button is up or the timer already runs do nothing, so it can be called repeatedly
// during a drag.
void TPixoranVect::BeginFastDrawing() {
  if (!IsPrimaryMouseButtonDown() || FastTimerRunning() || (FastMode && FastDragDrawing)) return;
  if (!FFastTimer) {
    FFastTimer = new TTimer(this);  // owned by the view
    // Kept off until the interval and handler are set; the timer is created once and reused for
    // later drags.
    FFastTimer->SetEnabled(false);
    FFastTimer->SetInterval(50);
    FFastTimer->SetOnTimer(TNotifyEvent([this](TObject* s) { FastTimerTick(s); }));
  }
  FastMode = 1;
  FFastTimer->SetEnabled(true);
}

void TPixoranVect::FastTimerTick(TObject* /*Sender*/) {
  // Polled every 50 ms, so full quality returns shortly after the release, not at the very moment.
  if (IsPrimaryMouseButtonDown()) return;
  FFastTimer->SetEnabled(false);
  // Must be cleared before the repaint, which would otherwise still be drawn in reduced quality.
  FastMode = 0;
  RepaintObjects();
}
