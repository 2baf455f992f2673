// The reflection pipeline: layer 0 of the display view holds the picture on a canvas widened for
// the reflection, layer R the mirrored, recoloured, waved and faded copy beside it.
#include "app/UnitQuillane_reflect.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/hypxutils.h"
#include "core/pxkernels_mirror.h"
#include "core/pxwords.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_alpha.h"
#include "layers/pxxLayers.h"
#include "platform/rtl/System.h"
#include "proc/pixoranproc.h"
#include "proc/pixoranproc_mirror.h"
#include "view/pixoran.h"

namespace {

// The reflection layer when R names one of V's layers, else nil.
TPXLayer* ReflectionLayer(TPixoran& V, int32_t R) {
  if (R < 0 || R >= V.LayersCount()) return nullptr;
  return V.Layers(R);
}

// The reflection layer as the target of V's processing steps: its picture (nil when R names no
// image layer of V) and the layer their undo entries restore.
TPXProcTarget ReflectionTarget(TPixoran& V, int32_t R) { return V.Proc()->LayerTarget(R); }

// The one place that decides which layer a run leaves current: the reflection, or, after a run
// whose last step flattened the layers beneath it (a spacing change without the alpha kept), the
// last of those. The view is updated after the run, so that it shows every layer the run changed.
void LeaveCurrentLayer(TPixoran& V, int32_t R, bool BaseFlattenedLast) {
  if (ReflectionLayer(V, R)) V.SetLayersCurrent(BaseFlattenedLast && R > 0 ? R - 1 : R);
  V.Update();
}

int32_t ClampByteValue(int64_t Value) { return static_cast<int32_t>(std::clamp<int64_t>(Value, 0, 255)); }

// Steps 4 to 7: the reflection's pixels and alpha from the source.
void MakeReflectionPixels(TPixoran& V, TPixoran& S, const TReflectionParams& P) {
  CopyAndFlipReflection(V, S, P.Position, P.R);
  ApplyColorMode(V, P.ColourMode, P.R);
  ApplyWave(V, P.Amplitude, P.WaveLength, P.Wave, P.R, P.Phase);
  ApplyFade(V, P.AlphaBegin, P.AlphaEnd, P.R, P.Size, P.Position);
}

// What each of the L lines of a reflection at Position loses from its alpha, lines counted from
// the left or top: 255 - h for a kept line, everything for a cleared one. h falls linearly from
// AlphaBegin at the line touching the picture towards AlphaEnd over the Size per cent of the
// lines that are kept.
std::vector<uint8_t> FadeLosses(int32_t L, int32_t AlphaBegin, int32_t AlphaEnd, int32_t Size, int32_t Position) {
  const int64_t a = AlphaBegin, b = AlphaEnd, z = Size;
  // The step between lines, from (a - b) over the z per cent of L lines that fade.
  double s = 0;
  if (L != 0 && z != 0) {
    const long double q = static_cast<long double>(z * L) / 100.0L;
    s = static_cast<double>(static_cast<long double>(a - b) / q);
  }
  double g = static_cast<double>(a) + s;
  // The kept lines are those nearest the picture: from L - 1 downwards at the left or top, from 0
  // upwards at the right or bottom.
  std::vector<uint8_t> loss(static_cast<size_t>(std::max(L, 0)), 255);
  auto keep = [&](int32_t Line) {
    g -= s;
    const int32_t hv = ClampByteValue(Round(static_cast<long double>(g)));
    loss[static_cast<size_t>(Line)] = static_cast<uint8_t>(255 - hv);
  };
  if (Position == ReflectLeft || Position == ReflectTop) {
    const int64_t cut = Round(static_cast<long double>((100 - z) * L) / 100.0L);
    for (int32_t i = L - 1; i >= 0; --i)
      if (i >= cut) keep(i);
  } else {
    const int64_t cut = Round(static_cast<long double>(z * L) / 100.0L);
    for (int32_t i = 0; i < L; ++i)
      if (i <= cut) keep(i);
  }
  return loss;
}

// The waved planes of the last pass with the wave: a change that leaves the wave's inputs as they
// were (size, fade, background, remove-alpha) reads them instead of waving again. Freed by a pass
// without the wave and by ReleaseReflectionCache.
TPXMirrorWaveCache& ReflectionWaveCache() {
  static TPXMirrorWaveCache cache;
  return cache;
}

// Steps 4 to 7, and the flatten of step 9 when the alpha is removed, in one pass over the source
// rows (MirrorInto) for a 24-bit picture onto an image layer, every colour mode with and without
// the wave. The pixels, the alpha and its opaque mark come out as the steps run one by one would
// leave them; the change stores one undo copy, the layer's state before it. False, with nothing
// done, where the steps must run.
bool MakeReflectionInOnePass(TPixoran& V, TPixoran& S, const TReflectionParams& P) {
  if (!P.Wave || P.Amplitude == 0 || P.WaveLength == 0) ReflectionWaveCache().Clear();
  if (P.Position < ReflectLeft || P.Position > ReflectBottom || !ReflectionLayer(V, P.R)) return false;
  TPXBitmap* src = S.GetPXBitmap();
  TPXBitmap* dst = V.Layers(P.R)->GetBitmap();
  if (!src || !dst) return false;
  const bool columns = P.Position == ReflectLeft || P.Position == ReflectRight;
  TPXMirrorPass pass;
  pass.Direction = columns ? pxfdHorizontal : pxfdVertical;
  pass.Colour = P.ColourMode == ColorModeGray ? pxmcGrey : P.ColourMode == ColorModeBlackWhite ? pxmcMono : pxmcColour;
  pass.Wave = P.Wave;
  pass.Amplitude = P.Amplitude;
  pass.WaveLength = P.WaveLength;
  pass.Phase = P.Phase;
  // The bottom reflection's fade walks the rows directly and always drops the opaque mark.
  pass.AlwaysDropFullMark = P.Position == ReflectBottom;
  pass.Flatten = !P.KeepAlpha;
  pass.Background = P.Background;
  pass.Cache = &ReflectionWaveCache();
  if (!src->IsEmpty())
    pass.LineLoss = FadeLosses(columns ? src->Width() : src->Height(), P.AlphaBegin, P.AlphaEnd, P.Size, P.Position);
  if (!CanMirrorInto(dst, src, pass)) return false;
  // The undo copy is taken of the reflection layer.
  const TPXProcTarget target = ReflectionTarget(V, P.R);
  if (target.Bitmap() != dst) return false;

  TPixoranProc* proc = V.Proc();
  const std::string caption = GetLanguageWord(columns ? PXWordFlipHorizontal : PXWordFlipVertical);
  const int32_t code = columns ? PXUndoIndexFlipHorizontal : PXUndoIndexFlipVertical;
  // The pass copies each row of the layer into the undo copy just before it writes over it.
  int32_t layer = -1;
  std::unique_ptr<TPXBitmap> before = proc->AutoUndo() ? proc->StartImageUndo(target, layer) : nullptr;
  pass.Before = before.get();
  if (before && !CanMirrorInto(dst, src, pass)) {
    pass.Before = nullptr;
    before.reset();
  }
  if (!before && proc->AutoUndo()) proc->StoreUndoState(target, caption, pxuImage, true, code);
  try {
    MirrorInto(dst, src, pass);
  } catch (...) {
    proc->CommitUndoState(std::move(before), layer, caption, pxuImage, code);
    throw;
  }
  proc->CommitUndoState(std::move(before), layer, caption, pxuImage, code);
  proc->ImageChanged(target);
  proc->DoFinishWork();
  return true;
}

// Steps 4 to 7, 8 when Base is set, and 9.
void MakeFlattenedReflection(TPixoran& V, TPixoran& S, const TReflectionParams& P, bool Base) {
  if (MakeReflectionInOnePass(V, S, P)) {
    if (Base) FlattenBaseLayers(V, P.Background, P.R, P.KeepAlpha);
    // Step 9 without its flatten, which the pass did.
    V.SetEnableAlphaChannel(P.KeepAlpha);
    return;
  }
  MakeReflectionPixels(V, S, P);
  if (Base) FlattenBaseLayers(V, P.Background, P.R, P.KeepAlpha);
  FlattenReflectionLayer(V, P.Background, P.R, P.KeepAlpha);
}

}  // namespace

void ReleaseReflectionCache() { ReflectionWaveCache().Clear(); }

int64_t ReflectionCacheBytes() { return ReflectionWaveCache().Bytes(); }

int32_t TransparencyToAlpha(int32_t Transparency) {
  return ClampByteValue(Round(static_cast<long double>((100 - static_cast<int64_t>(Transparency)) * 255) / 100.0L));
}

void CopySourceToBaseLayer(TPixoran& V, TPixoran& S) {
  if (TPXBitmap* base = V.LayerBitmap(0)) base->Assign(S.GetPXBitmap());
}

void ResizeCanvasForReflection(TPixoran& V, TPixoran& S, int32_t Position, int32_t Spacing) {
  const int64_t W = S.GetPXBitmap()->Width(), H = S.GetPXBitmap()->Height();
  int64_t width, height;
  switch (Position) {
    case ReflectLeft:
    case ReflectRight:
      width = 2 * W + Spacing;
      height = H;
      break;
    case ReflectTop:
    case ReflectBottom:
      width = W;
      height = 2 * H + Spacing;
      break;
    default:
      return;
  }
  // Left and top place the picture at the right or bottom (2), right and bottom at the left or top.
  const uint8_t align = (Position == ReflectLeft || Position == ReflectTop) ? 2 : 0;
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return;
  const TPXProcTarget base = V.Proc()->LayerTarget(0);
  if (!base.Bitmap()) return;
  V.Proc()->ResizeCanvas(base, static_cast<int32_t>(width), static_cast<int32_t>(height), align, align, 0);
}

void PlaceReflectionLayer(TPixoran& V, TPixoran& S, int32_t Position, int32_t R, int32_t Spacing) {
  TPXLayer* layer = ReflectionLayer(V, R);
  if (!layer) return;
  const int32_t W = S.GetPXBitmap()->Width(), H = S.GetPXBitmap()->Height();
  const bool leftOrTop = Position >= ReflectLeft && Position <= ReflectTop;
  layer->SetPosX(leftOrTop || Position == ReflectBottom ? 0 : Spacing + W);
  layer->SetPosY(leftOrTop || Position == ReflectRight ? 0 : Spacing + H);
  layer->SetWidth(W);
  layer->SetHeight(H);
}

void CopyAndFlipReflection(TPixoran& V, TPixoran& S, int32_t Position, int32_t R) {
  const TPXProcTarget target = ReflectionTarget(V, R);
  if (!target.Bitmap()) return;
  target.Bitmap()->Assign(S.GetPXBitmap());
  const bool sideways = Position == ReflectLeft || Position == ReflectRight;
  V.Proc()->Flip(target, sideways ? pxfdHorizontal : pxfdVertical);
}

void ApplyColorMode(TPixoran& V, int32_t ColourMode, int32_t R) {
  const TPXProcTarget target = ReflectionTarget(V, R);
  if (!target.Bitmap()) return;
  if (ColourMode == ColorModeGray) V.Proc()->ConvertToGray(target);
  else if (ColourMode == ColorModeBlackWhite) V.Proc()->ConvertToMonochrome(target);
}

void ApplyWave(TPixoran& V, int32_t Amplitude, int32_t WaveLength, bool Wave, int32_t R, int32_t Phase) {
  const TPXProcTarget target = ReflectionTarget(V, R);
  if (target.Bitmap() && Wave) V.Proc()->Wave(target, Amplitude, WaveLength, Phase, false);
}

void ApplyFade(TPixoran& V, int32_t AlphaBegin, int32_t AlphaEnd, int32_t R, int32_t Size, int32_t Position) {
  if (TPXBitmap* picture = V.LayerBitmap(R)) FadeReflectionAlpha(V, *picture, AlphaBegin, AlphaEnd, Size, Position);
}

void FlattenBaseLayers(TPixoran& V, TColor Background, int32_t R, bool KeepAlpha) {
  V.SetEnableAlphaChannel(KeepAlpha);
  if (KeepAlpha) return;
  const int32_t last = std::min(R, V.LayersCount());
  for (int32_t i = 0; i < last; ++i)
    if (TPXBitmap* picture = V.LayerBitmap(i)) FlattenAlphaOnColor(*picture, Background);
}

void FlattenReflectionLayer(TPixoran& V, TColor Background, int32_t R, bool KeepAlpha) {
  if (!ReflectionLayer(V, R)) return;
  V.SetEnableAlphaChannel(KeepAlpha);
  if (KeepAlpha) return;
  if (TPXBitmap* picture = V.LayerBitmap(R)) FlattenAlphaOnColor(*picture, Background);
}

void BuildReflection(TPixoran& V, TPixoran& S, const TReflectionParams& P) {
  if (P.R < 0) return;
  CopySourceToBaseLayer(V, S);
  ResizeCanvasForReflection(V, S, P.Position, P.Spacing);
  PlaceReflectionLayer(V, S, P.Position, P.R, P.Spacing);
  MakeFlattenedReflection(V, S, P, true);
  LeaveCurrentLayer(V, P.R, false);
}

void RebuildReflectionLayer(TPixoran& V, TPixoran& S, const TReflectionParams& P) {
  MakeFlattenedReflection(V, S, P, false);
  LeaveCurrentLayer(V, P.R, false);
}

void RebuildForSpacing(TPixoran& V, TPixoran& S, const TReflectionParams& P) {
  CopySourceToBaseLayer(V, S);
  ResizeCanvasForReflection(V, S, P.Position, P.Spacing);
  PlaceReflectionLayer(V, S, P.Position, P.R, P.Spacing);
  FlattenBaseLayers(V, P.Background, P.R, P.KeepAlpha);
  LeaveCurrentLayer(V, P.R, !P.KeepAlpha);
}

void RebuildForBackground(TPixoran& V, TPixoran& S, const TReflectionParams& P) {
  CopySourceToBaseLayer(V, S);
  ResizeCanvasForReflection(V, S, P.Position, P.Spacing);
  MakeFlattenedReflection(V, S, P, true);
  LeaveCurrentLayer(V, P.R, false);
}

void FadeReflectionAlpha(TPixoran& V, TPXBitmap& Reflection, int32_t AlphaBegin, int32_t AlphaEnd, int32_t Size,
                         int32_t Position) {
  if (Reflection.IsEmpty() || Position < ReflectLeft || Position > ReflectBottom) {
    V.Update();
    return;
  }
  TPXBitmap* alpha = Reflection.GetAlphaChannel();
  if (!alpha || alpha->IsEmpty()) return;
  const int32_t w = std::min(Reflection.Width(), alpha->Width());
  const int32_t h = std::min(Reflection.Height(), alpha->Height());
  const bool columns = Position == ReflectLeft || Position == ReflectRight;
  const std::vector<uint8_t> loss =
      FadeLosses(columns ? Reflection.Width() : Reflection.Height(), AlphaBegin, AlphaEnd, Size, Position);

  // v := max(v - loss, 0) over the rows of the alpha channel.
  bool lowered = false;
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(alpha->GetScanline(y));
    if (columns) {
      lowered |= SubtractSaturatedRow(row, loss.data(), w);
    } else {
      const uint8_t k = loss[static_cast<size_t>(y)];
      if (k == 255) {
        std::memset(row, 0, static_cast<size_t>(w));
        lowered = lowered || w > 0;
        continue;
      }
      if (k == 0) {
        if (!lowered)
          for (int32_t x = 0; x < w; ++x) lowered |= row[x] != 255;
        continue;
      }
      SubtractSaturated(row, row, k, w);
      lowered = true;
    }
  }
  // The bottom reflection walks the rows directly and always drops the opaque mark; the others
  // drop it once a value below 255 was written.
  if (Position == ReflectBottom || lowered) alpha->MarkAlphaChanged();
  alpha->DoChange();
  Reflection.DoChange();
  V.Update();
}

void FlattenAlphaOnColor(TPXBitmap& B, TColor Background) {
  if (!B.HasAlphaChannel() || B.IsEmpty()) return;
  // The blend works on three bytes per pixel: other formats are made 24-bit first (alpha kept).
  if (B.PixelFormat() != px24RGB) B.SetPixelFormat(px24RGB);
  if (B.PixelFormat() != px24RGB) return;
  B.MergeAlphaWithColor(Background);
}
