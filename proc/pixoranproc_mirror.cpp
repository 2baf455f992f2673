// The one-pass mirror writer: a composition of the row kernels (reversing copies, saturated
// subtraction, grey, ordered dither, the wave's rows, the alpha merge) over bands of rows.
#include "proc/pixoranproc_mirror.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "core/hypxutils_threads.h"
#include "core/pxicc.h"
#include "core/pxkernels_bits.h"
#include "core/pxkernels_blur.h"  // RunProcBands
#include "core/pxkernels_grey.h"
#include "core/pxkernels_mirror.h"
#include "core/pxkernels_mono.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_alpha.h"
#include "core/pxxBitmaps_pixel.h"
#include "proc/pixoranproc_reduce.h"
#include "proc/pixoranproc_wave.h"

namespace {

bool StoredAlphaOf(TPXBitmap* Alpha, int32_t W, int32_t H) {
  return Alpha->Width() == W && Alpha->Height() == H && Alpha->PixelFormat() == px8g && !Alpha->IsVirtual();
}

}  // namespace

bool CanMirrorInto(TPXBitmap* Dest, TPXBitmap* Source, const TPXMirrorPass& P) {
  if (!Dest || !Source || Dest == Source || Dest->IsVirtual()) return false;
  if (P.Direction != pxfdHorizontal && P.Direction != pxfdVertical) return false;
  if (Source->IsEmpty() || Source->PixelFormat() != px24RGB || Source->IsVirtual()) return false;
  const int32_t W = Source->Width(), H = Source->Height();
  if (TPXBitmap* alpha = Source->PeekAlphaChannel(); alpha && !StoredAlphaOf(alpha, W, H)) return false;
  if (P.LineLoss.size() != static_cast<size_t>(P.Direction == pxfdHorizontal ? W : H)) return false;
  // The dither before the wave leaves bytes of 0 and 255 to wave: that stays with the steps.
  return !(P.Colour == pxmcMono && P.Waves());
}

void MirrorInto(TPXBitmap* Dest, TPXBitmap* Source, const TPXMirrorPass& P) {
  if (!CanMirrorInto(Dest, Source, P)) return;
  const int32_t W = Source->Width(), H = Source->Height();
  TPXBitmap* srcAlpha = Source->PeekAlphaChannel();
  const bool columns = P.Direction == pxfdHorizontal;

  // Dest takes Source's layout and attributes; storage of that layout is written over.
  TPXBitmap* dstAlpha = Dest->PeekAlphaChannel();
  const bool reuse = Dest->CanReuseStorageFor(Source) && dstAlpha &&
                     (srcAlpha ? dstAlpha->CanReuseStorageFor(srcAlpha) : StoredAlphaOf(dstAlpha, W, H));
  // Black and white flattened is written as 24-bit rows, the dither's bits expanded in place.
  const bool monoRows = P.Colour == pxmcMono && P.Flatten;
  // Black and white kept 1-bit replaces the colour storage anyway: over an earlier black and white
  // picture of this size only the attributes and the alpha's storage are needed.
  const bool monoOver = P.Colour == pxmcMono && !P.Flatten && Dest->PixelFormat() == px1g && Dest->Width() == W &&
                        Dest->Height() == H && dstAlpha &&
                        (srcAlpha ? dstAlpha->CanReuseStorageFor(srcAlpha) : StoredAlphaOf(dstAlpha, W, H));
  if (reuse || monoOver)
    Dest->CopyAttributesFrom(Source, true);
  else
    Dest->Assign(Source);
  if (Dest->IsEmpty()) return;  // no storage for the copy: Dest stays empty, as the copy leaves it
  dstAlpha = Dest->GetAlphaChannel();
  if (!dstAlpha || !StoredAlphaOf(dstAlpha, W, H)) throw EOutOfMemory("Out of memory");

  std::unique_ptr<TPXBitmap> mono;
  if (P.Colour == pxmcMono && !monoRows) {
    mono = std::make_unique<TPXBitmap>();
    if (!mono->Allocate(W, H, px1g)) throw EOutOfMemory("Out of memory");
  }
  const TPXGreyWeights weights = TPXGreyWeights::FromSettings();
  const TRGB bg = TColorToRGB(P.Background);
  const bool flattenRows = P.Flatten;
  const int32_t threads = ChooseThreadCount(W, H);

  // The mirrored picture's rows: row j of the vertical mirror is Source's row H - 1 - j; its
  // columns are read reversed for the horizontal mirror.
  std::vector<const uint8_t*> rows(static_cast<size_t>(H)), alphaRows(srcAlpha ? static_cast<size_t>(H) : 0);
  for (int32_t j = 0; j < H; ++j) {
    const int32_t sy = columns ? j : H - 1 - j;
    rows[static_cast<size_t>(j)] = Source->Scanline(sy);
    if (srcAlpha) alphaRows[static_cast<size_t>(j)] = srcAlpha->Scanline(sy);
  }
  // A picture without alpha is opaque.
  const std::vector<uint8_t> opaque(static_cast<size_t>(W), 255);

  const ptrdiff_t stride = UniformRowStride(rows.data(), H);
  const ptrdiff_t alphaStride = srcAlpha ? UniformRowStride(alphaRows.data(), H) : 0;
  std::shared_ptr<const TPXWaveField> field;
  std::vector<uint8_t> greyPlane;  // grey and waved: the grey of the mirrored rows, waved as one byte
  std::vector<const uint8_t*> greyRows;
  if (P.Waves()) {
    field = SharedWaveField(W, H, P.Amplitude, P.WaveLength, P.Phase, false, threads);
    if (P.Colour == pxmcGrey) {
      greyPlane.resize(static_cast<size_t>(W) * static_cast<size_t>(H));
      greyRows.resize(static_cast<size_t>(H));
      RunProcBands(H, threads, [&](int32_t First, int32_t Number, bool) {
        for (int32_t j = First; j < First + Number; ++j) {
          uint8_t* g = greyPlane.data() + static_cast<size_t>(j) * static_cast<size_t>(W);
          GreyRowTo8(rows[static_cast<size_t>(j)], g, W, weights);
          greyRows[static_cast<size_t>(j)] = g;
        }
      });
    }
  }

  std::atomic<bool> lowered{false};
  RunProcBands(H, threads, [&](int32_t First, int32_t Number, bool) {
    std::vector<double> waveScratch;
    std::vector<uint8_t> rgb(P.Colour == pxmcMono ? 3 * static_cast<size_t>(W) : 0),
        grey(greyPlane.empty() ? 0 : static_cast<size_t>(W)), bits(monoRows ? (static_cast<size_t>(W) + 7) / 8 : 0);
    bool low = false;
    for (int32_t y = First; y < First + Number; ++y) {
      const uint8_t loss = columns ? 0 : P.LineLoss[static_cast<size_t>(y)];
      uint8_t* da = dstAlpha->Scanline(y);
      uint8_t* dc = P.Colour == pxmcMono ? rgb.data() : Dest->Scanline(y);
      if (flattenRows && !columns && loss == 255) {
        // A cleared row flattens to the background alone.
        dc = Dest->Scanline(y);
        for (int32_t x = 0; x < W; ++x) {
          dc[3 * x] = bg.b;
          dc[3 * x + 1] = bg.g;
          dc[3 * x + 2] = bg.r;
        }
        std::memset(da, 0, static_cast<size_t>(W));
        low = true;
        continue;
      }
      // The colours.
      // With the wave the alpha is sampled with the colours, at the same positions.
      const uint8_t* const* waveAlpha = srcAlpha ? alphaRows.data() : nullptr;
      if (field && !greyPlane.empty()) {
        WaveRow(*field, greyRows.data(), 1, columns, y, grey.data(), waveScratch, waveAlpha, da, static_cast<ptrdiff_t>(W),
                alphaStride);
        Grey8To24(grey.data(), dc, W);
      } else if (field) {
        WaveRow(*field, rows.data(), 3, columns, y, dc, waveScratch, waveAlpha, da, stride, alphaStride);
      } else if (P.Colour == pxmcMono && !columns) {
        // The dither reads the source row where it is.
      } else {
        if (columns) ReverseCopy24(dc, rows[static_cast<size_t>(y)], W);
        else std::memcpy(dc, rows[static_cast<size_t>(y)], 3 * static_cast<size_t>(W));
        if (P.Colour == pxmcGrey) GreyRow24(dc, W, weights);
      }
      const uint8_t* colours = P.Colour == pxmcMono && !columns && !field ? rows[static_cast<size_t>(y)] : dc;
      if (mono) {
        OrderedDitherRowFast(colours, mono->Scanline(y), W, y, weights);
      } else if (monoRows) {
        // Black and white as the 24-bit picture the flatten makes of it: 0 or 255 in every channel.
        OrderedDitherRowFast(colours, bits.data(), W, y, weights);
        dc = Dest->Scanline(y);
        ExpandBitsTo24(bits.data(), dc, W);
      }
      // The alpha, mirrored (and waved), then lowered.
      const uint8_t* sa = srcAlpha ? alphaRows[static_cast<size_t>(y)] : opaque.data();
      if (field && srcAlpha) sa = da;
      if (columns) {
        if (sa != da) ReverseCopy8(da, sa, W);
        low |= SubtractSaturatedRow(da, P.LineLoss.data(), W);
      } else {
        low |= SubtractSaturated(da, sa, loss, W);
      }
      if (flattenRows) MergeAlphaRow(dc, da, bg, W);
    }
    if (low) lowered = true;
  });

  // As the lowering leaves it: dropped when asked or once a value below 255 was written; else a
  // waved channel is opaque (it was measured after the wave), a copied one keeps the source's
  // mark and a new one starts opaque.
  dstAlpha->SetFull(!P.AlwaysDropFullMark && !lowered && (srcAlpha && !field ? srcAlpha->Full() : true));
  if (mono) {
    // The alpha channel stays with the bitmap.
    Dest->AssignImage(mono.get());
    dstAlpha = Dest->GetAlphaChannel();
  } else if (monoRows) {
    // As the 1-bit picture made 24-bit leaves it: a new picture's empty palette and profile, and
    // no opaque mark on the colours.
    TPXBitmap none;
    none.CopyPaletteTo(Dest);
    Dest->ImageProfile()->Clear();
    Dest->SetFull(false);
  }
  dstAlpha->DoChange();
  Dest->DoChange();
}
