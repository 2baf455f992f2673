// The stroke bookkeeping the brush and the clone tool share.
#include "view/tools/pixoranview_strokes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/hypxutils.h"
#include "core/pxwords.h"
#include "layers/pxxLayers.h"
#include "platform/rtl/System.h"
#include "proc/pixoranproc.h"
#include "proc/pixoranproc_fill.h"
#include "view/tools/pixoranview_toolscope.h"

TPXBitmap* TPXStrokeInteraction::TargetBitmap() {
  TPixoranView* v = View();
  if (!v || v->LayersCurrent() < 0 || v->LayersCurrent() >= v->GetLayersCount()) return nullptr;
  auto* image = dynamic_cast<TPXImageLayer*>(v->CurrentLayer());
  TPXBitmap* b = image ? image->Bitmap() : nullptr;
  return b && !b->IsEmpty() && b->Width() > 0 && b->Height() > 0 ? b : nullptr;
}

namespace {

// A layer at the origin in its natural size maps like the view's picture, whose conversions
// are table lookups (the layer's own go through its position and scale on every call).
bool AtOrigin(const TPXLayer* Layer) {
  return Layer->GetPosXD() == 0 && Layer->GetPosYD() == 0 && Layer->GetWidthD() == Layer->GetOriginalWidth() &&
         Layer->GetHeightD() == Layer->GetOriginalHeight();
}

}  // namespace

TPoint TPXStrokeInteraction::ClientToPicture(int32_t X, int32_t Y) {
  TPixoranView* v = View();
  if (v->LayersCurrent() < 0 || v->LayersCurrent() >= v->GetLayersCount()) return TPoint(0, 0);
  TPXLayer* layer = v->CurrentLayer();
  if (AtOrigin(layer)) return {v->ClientToBitmapX(X, false), v->ClientToBitmapY(Y, false)};
  return {layer->ClientToLayerX(X), layer->ClientToLayerY(Y)};
}

TRect TPXStrokeInteraction::PictureToClient(const TRect& R) {
  TPixoranView* v = View();
  if (v->LayersCurrent() < 0 || v->LayersCurrent() >= v->GetLayersCount()) return TRect(0, 0, 0, 0);
  TPXLayer* layer = v->CurrentLayer();
  // One pixel more on the far sides, so that a partly covered client pixel is repainted too.
  if (AtOrigin(layer))
    return TRect(v->BitmapToClientX(R.Left, false), v->BitmapToClientY(R.Top, false),
                 v->BitmapToClientX(R.Right, false) + 1, v->BitmapToClientY(R.Bottom, false) + 1);
  return TRect(layer->LayerToClientX(R.Left), layer->LayerToClientY(R.Top), layer->LayerToClientX(R.Right) + 1,
               layer->LayerToClientY(R.Bottom) + 1);
}

bool TPXStrokeInteraction::GrowStrokeFor(const TRect& Wanted) {
  // A transparent pixel more on every side: feathering takes the first and last rows as their
  // own outer neighbours, so a dab on the stroke's edge row would be feathered otherwise than
  // once the stroke had grown past it (a drag's preview changed where it was not repainted, and
  // the merged stroke depended on where the drag went).
  const TRect R(Wanted.Left - 1, Wanted.Top - 1, Wanted.Right + 1, Wanted.Bottom + 1);
  const double background = static_cast<double>(ColorToRGB(View()->Background()));
  if (!StrokeBitmap) {
    auto stroke = TPXBitmap::CreateAllocated(std::max(1, R.Width()), std::max(1, R.Height()), px24RGB);
    if (stroke->IsEmpty()) return false;
    stroke->Fill(background);
    TPXBitmap* alpha = stroke->GetAlphaChannel();
    alpha->Fill(0);
    alpha->MarkAlphaChanged();
    StrokeBitmap = std::move(stroke);
    StrokeOrigin = TPoint(R.Left, R.Top);
    StrokeFresh = true;
    return true;
  }
  int32_t left = std::max(0, StrokeOrigin.X - R.Left), top = std::max(0, StrokeOrigin.Y - R.Top);
  int32_t right = std::max(0, R.Right - (StrokeOrigin.X + StrokeBitmap->Width()));
  int32_t bottom = std::max(0, R.Bottom - (StrokeOrigin.Y + StrokeBitmap->Height()));
  if (left == 0 && top == 0 && right == 0 && bottom == 0) return true;
  // A side that must grow grows by a margin more, so that a drag does not copy the stroke at
  // every step; the margin stays transparent.
  const int32_t marginX = 32 + StrokeBitmap->Width() / 4, marginY = 32 + StrokeBitmap->Height() / 4;
  if (left) left += marginX;
  if (right) right += marginX;
  if (top) top += marginY;
  if (bottom) bottom += marginY;
  StrokeBitmap->AddBorders(left, top, right, bottom, background, 0);
  StrokeOrigin.X -= left;
  StrokeOrigin.Y -= top;
  if (StrokeBitmap->IsEmpty() || !StrokeBitmap->HasAlphaChannel()) {
    DropStroke();
    return false;
  }
  return true;
}

void TPXStrokeInteraction::PrepareTarget(uint16_t Word, int32_t OperationCode) {
  TPixoranView* v = View();
  TPXBitmap* picture = TargetBitmap();
  if (!picture) return;
  // Neither the undo entry nor the conversion is a change by someone else.
  TPXApplyingScope applying(*this);
  if (v->Proc()->AutoUndo() && v->LayerOptions().Contains(loAutoUndoChangesByUser))
    v->Proc()->StoreUndoState(GetLanguageWord(Word), pxuImage, true, OperationCode);
  // Strokes are merged by routines that draw into px24RGB only.
  if (picture->PixelFormat() != px24RGB) picture->ChangePixelFormat(px24RGB);
}

TRect TPXStrokeInteraction::StrokeBoxOnPicture(TPXBitmap* Picture) {
  if (!StrokeBitmap || StrokeBitmap->IsEmpty() || !Picture) return TRect(0, 0, 0, 0);
  TRect r(std::max(StrokeOrigin.X, 0), std::max(StrokeOrigin.Y, 0),
          std::min(StrokeOrigin.X + StrokeBitmap->Width(), Picture->Width()),
          std::min(StrokeOrigin.Y + StrokeBitmap->Height(), Picture->Height()));
  if (r.Right <= r.Left || r.Bottom <= r.Top) return TRect(0, 0, 0, 0);
  return r;
}

void TPXStrokeInteraction::CopyDab(TPXBitmap* Dab, TPoint Q, bool Elliptical) {
  if (!Dab || Dab->IsEmpty() || !StrokeBitmap) return;
  const int32_t w = Dab->Width(), h = Dab->Height();
  if (StrokeFresh && Elliptical) {
    // The stroke's first dab: a copy with elliptic transparent corners.
    auto rounded = TPXBitmap::CreateCopy(Dab);
    RoundCornersAlpha(rounded.get(), w / 2, h / 2);
    rounded->CopyRectToEx(StrokeBitmap.get(), 0, 0, Q.X, Q.Y, w, h, true, false);
    StrokeFresh = false;
    return;
  }
  Dab->CopyRectToEx(StrokeBitmap.get(), 0, 0, Q.X, Q.Y, w, h, true, Elliptical);
  if (!Dab->HasAlphaChannel()) {
    // An opaque dab: full alpha where its colours went.
    auto opaque = TPXBitmap::CreateAllocated(w, h, px8g);
    opaque->Fill(255);
    opaque->CopyRectToEx(StrokeBitmap->GetAlphaChannel(), 0, 0, Q.X, Q.Y, w, h, false, Elliptical);
  }
  StrokeFresh = false;
}

void TPXStrokeInteraction::PreviewStroke(TPXBitmap* Stroke, int32_t Feather, TPXBlendOperation Operation,
                                         double Opacity) {
  TPixoranView* v = View();
  TPXBitmap* buffer = v->BackBuffer();
  const TRect box = StrokeBoxOnPicture(TargetBitmap());
  if (!buffer || buffer->IsEmpty() || box.Right <= box.Left) return;
  TPXBitmap* stroke = Stroke;
  std::unique_ptr<TPXBitmap> feathered;
  if (Feather > 0) {
    feathered = TPXBitmap::CreateCopy(stroke);
    feathered->FeatherAlphaEdges(Feather);
    stroke = feathered.get();
  }
  TPXLayer* layer = v->CurrentLayer();
  const int32_t x1 = std::max(layer->LayerToClientX(box.Left), 0), y1 = std::max(layer->LayerToClientY(box.Top), 0);
  const int32_t x2 = std::min(layer->LayerToClientX(box.Right), buffer->Width());
  const int32_t y2 = std::min(layer->LayerToClientY(box.Bottom), buffer->Height());
  if (x2 <= x1 || y2 <= y1) return;
  // Each window pixel shows the stroke pixel over the picture pixel the view shows there, as the
  // picture will once the stroke is merged: the same wherever the stroke's box has grown to, so
  // that a paint of a part of the stroke meets what the window shows around it.
  std::vector<int32_t> cols(static_cast<size_t>(x2 - x1)), rows(static_cast<size_t>(y2 - y1));
  for (int32_t x = x1; x < x2; ++x)
    cols[static_cast<size_t>(x - x1)] = std::clamp(layer->ClientToLayerX(x), box.Left, box.Right - 1) - StrokeOrigin.X;
  for (int32_t y = y1; y < y2; ++y)
    rows[static_cast<size_t>(y - y1)] = std::clamp(layer->ClientToLayerY(y), box.Top, box.Bottom - 1) - StrokeOrigin.Y;
  ComposeMapped(buffer, stroke, TPoint(x1, y1), cols, rows, Operation, Opacity);
}

void TPXStrokeInteraction::ComposeOver(TPXBitmap* Dest, TPXBitmap* Stroke, const TRect& SrcRect, TPoint At,
                                       TPXBlendOperation Operation, double Opacity) {
  if (!Dest || !Stroke) return;
  if (SrcRect.Width() <= 0 || SrcRect.Height() <= 0 || SrcRect.Left < 0 || SrcRect.Top < 0 ||
      SrcRect.Right > Stroke->Width() || SrcRect.Bottom > Stroke->Height())
    return;
  // The source rectangle placed at At, cut to Dest.
  const int32_t x1 = std::max(At.X, 0), x2 = std::min(At.X + SrcRect.Width(), Dest->Width());
  const int32_t y1 = std::max(At.Y, 0), y2 = std::min(At.Y + SrcRect.Height(), Dest->Height());
  if (x1 >= x2 || y1 >= y2) return;
  std::vector<int32_t> cols(static_cast<size_t>(x2 - x1)), rows(static_cast<size_t>(y2 - y1));
  for (int32_t x = x1; x < x2; ++x) cols[static_cast<size_t>(x - x1)] = SrcRect.Left + (x - At.X);
  for (int32_t y = y1; y < y2; ++y) rows[static_cast<size_t>(y - y1)] = SrcRect.Top + (y - At.Y);
  ComposeMapped(Dest, Stroke, TPoint(x1, y1), cols, rows, Operation, Opacity);
}

void TPXStrokeInteraction::ComposeMapped(TPXBitmap* Dest, TPXBitmap* Stroke, TPoint At, const std::vector<int32_t>& Cols,
                                         const std::vector<int32_t>& Rows, TPXBlendOperation Operation, double Opacity) {
  if (!Dest || !Stroke || Dest->PixelFormat() != px24RGB || Stroke->PixelFormat() != px24RGB) return;
  TPXBitmap* alpha = Stroke->PeekAlphaChannel();
  const double opacity = std::isfinite(Opacity) ? std::clamp(Opacity, 0.0, 1.0) : 0.0;
  int32_t weight[256];
  for (int32_t a = 0; a < 256; ++a) weight[a] = Round32(a * opacity);
  const int32_t x1 = At.X, x2 = At.X + static_cast<int32_t>(Cols.size());
  const int32_t y1 = At.Y, y2 = At.Y + static_cast<int32_t>(Rows.size());
  const bool normal = Operation == pxboNormal;
  for (int32_t y = y1; y < y2; ++y) {
    const int32_t sy = Rows[static_cast<size_t>(y - y1)];
    const TRGB* s = reinterpret_cast<const TRGB*>(Stroke->Scanline(sy));
    const uint8_t* a = alpha ? alpha->Scanline(sy) : nullptr;
    TRGB* d = reinterpret_cast<TRGB*>(Dest->Scanline(y));
    for (int32_t x = x1; x < x2; ++x) {
      const int32_t sx = Cols[static_cast<size_t>(x - x1)];
      const int32_t w = weight[a ? a[sx] : 255];
      if (w == 0) continue;
      TRGB b = d[x];
      if (normal) b = s[sx];
      else CombinePixels(s[sx], b, Operation, y);
      if (w == 255) {
        d[x] = b;
        continue;
      }
      const auto mix = [w](uint8_t B, uint8_t D) { return static_cast<uint8_t>((B * w + D * (255 - w) + 127) / 255); };
      d[x] = TRGB{mix(b.b, d[x].b), mix(b.g, d[x].g), mix(b.r, d[x].r)};
    }
  }
  Dest->DoChange();
}

void TPXStrokeInteraction::MergeApplying(const std::function<void()>& Change) {
  TPXApplyingScope applying(*this);
  Change();
  DropStroke();
  View()->Update();
  View()->ImageChange(2);
}

int32_t TPXStrokeInteraction::RoundShare(int32_t D, int32_t I, int32_t N) {
  const int64_t a = int64_t{D} * I;
  int64_t q = a / N, r = a % N;
  if (r < 0) {
    q -= 1;
    r += N;
  }
  if (2 * r > N || (2 * r == N && (q & 1))) ++q;
  return static_cast<int32_t>(q);
}

void TPXStrokeInteraction::RepaintPictureBoxes(const TRect& A, const TRect& B, int32_t Feather) {
  TRect u(std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom));
  if (Feather > 0) {
    // Feathering lets alpha rise by 256 div Feather a pixel away from a lower value, so a change
    // reaches as far as a rise from 0 to 255 takes, and the neighbour average one pixel more.
    const int32_t step = 256 / Feather;
    const TRect whole = StrokeBoxOnPicture(TargetBitmap());
    if (step == 0) {
      u = TRect(std::min(u.Left, whole.Left), std::min(u.Top, whole.Top), std::max(u.Right, whole.Right),
                std::max(u.Bottom, whole.Bottom));
    } else {
      const int32_t reach = (255 + step - 1) / step + 1;
      u = TRect(u.Left - reach, u.Top - reach, u.Right + reach, u.Bottom + reach);
    }
  }
  TRect c = PictureToClient(u);
  // A rectangle starting at column 0 would be ignored by the accumulation.
  if (c.Left == 0 && c.Right == 0) return;
  View()->AccumulateUpdateRect(c);
}

TPoint TPXStrokeInteraction::SnapOffsetOf(TPoint P, int32_t Step) {
  return TPoint(P.X - Round32(static_cast<long double>(P.X) / Step) * Step,
                P.Y - Round32(static_cast<long double>(P.Y) / Step) * Step);
}

TPoint TPXStrokeInteraction::SnapToGrid(TPoint P, int32_t Step, TPoint Offset) {
  return TPoint(Step * Round32(static_cast<long double>(P.X) / Step) + Offset.X,
                Step * Round32(static_cast<long double>(P.Y) / Step) + Offset.Y);
}

bool TPXStrokeInteraction::ShiftHeld(TShiftState Shift) { return Shift.Contains(ssShift) || View()->Forced(10); }
