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

// N pixels of a 1-bit row as bytes: 255 for a set bit, 0 for a clear one.
void BitsToBytes(const uint8_t* Bits, uint8_t* Out, int32_t N) {
  for (int32_t x = 0; x < N; ++x) Out[x] = GetPixelBit(Bits, x) ? 255 : 0;
}

// Runs Run as the scope ends, by an exception too.
template <class F>
struct TAtExit {
  F Run;
  ~TAtExit() { Run(); }
};
template <class F>
TAtExit(F) -> TAtExit<F>;

}  // namespace

void TPXMirrorWaveCache::Clear() {
  FValid = false;
  FSeen = false;
  std::vector<uint8_t>().swap(FColour);
  std::vector<uint8_t>().swap(FAlpha);
  std::vector<uint8_t>().swap(FRowDone);
}

bool CanMirrorInto(TPXBitmap* Dest, TPXBitmap* Source, const TPXMirrorPass& P) {
  if (!Dest || !Source || Dest == Source || Dest == Source->PeekAlphaChannel() || Dest->IsVirtual()) return false;
  if (P.Direction != pxfdHorizontal && P.Direction != pxfdVertical) return false;
  if (Source->IsEmpty() || Source->PixelFormat() != px24RGB || Source->IsVirtual()) return false;
  const int32_t W = Source->Width(), H = Source->Height();
  if (TPXBitmap* alpha = Source->PeekAlphaChannel(); alpha && !StoredAlphaOf(alpha, W, H)) return false;
  if (P.Before && !P.Before->HasShapeOf(Dest)) return false;
  return P.LineLoss.size() == static_cast<size_t>(P.Direction == pxfdHorizontal ? W : H);
}

void MirrorInto(TPXBitmap* Dest, TPXBitmap* Source, const TPXMirrorPass& P) {
  if (!CanMirrorInto(Dest, Source, P)) return;
  const int32_t W = Source->Width(), H = Source->Height();
  TPXBitmap* srcAlpha = Source->PeekAlphaChannel();
  const bool columns = P.Direction == pxfdHorizontal;

  // Dest takes Source's layout and attributes; storage of that layout is written over.
  TPXBitmap* dstAlpha = Dest->PeekAlphaChannel();
  const bool sameAlpha =
      dstAlpha && (srcAlpha ? dstAlpha->CanReuseStorageFor(srcAlpha) : StoredAlphaOf(dstAlpha, W, H));
  const bool reuse = Dest->CanReuseStorageFor(Source) && sameAlpha;
  const bool waved = P.Waves();
  // Black and white with the wave switched on: the wave's step makes the dither's 1-bit picture
  // 8-bit, with or without an amplitude and a length, and waves its bytes of 0 and 255, which
  // are waved here as one byte a pixel, as grey is. Kept, they stay 8-bit.
  const bool monoBytes = P.Colour == pxmcMono && P.Wave;
  const bool monoWave = monoBytes && waved;
  // Otherwise black and white is dithered row by row: kept 1-bit, or 8-bit unwaved; flattened,
  // written as 24-bit rows, the dither's bits expanded in place.
  const bool ditherRows = P.Colour == pxmcMono && !monoWave;
  const bool monoRows = ditherRows && P.Flatten;
  const bool byteRows = monoBytes && !P.Flatten;
  const bool bitRows = ditherRows && !P.Flatten && !monoBytes;
  // Black and white kept (1-bit, or 8-bit with the wave) replaces the colour storage anyway: over
  // an earlier picture of that format and size only the attributes and the alpha's storage are
  // needed.
  const bool monoOver =
      bitRows && Dest->PixelFormat() == px1g && Dest->Width() == W && Dest->Height() == H && sameAlpha;
  const bool byteOver =
      byteRows && Dest->PixelFormat() == px8g && Dest->Width() == W && Dest->Height() == H && sameAlpha;
  const bool keepsStorage = reuse || monoOver || byteOver;

  // Dest's rows as they were go to Before: each just before the pass writes over it, so that the
  // row is read once for both, or all now where Dest's storage is replaced. Whatever row the
  // pass has not reached when it ends (by an exception) is copied then.
  TPXBitmap* before = P.Before;
  if (before && !keepsStorage) {
    before->CopyIntoSameShape(Dest);
    before = nullptr;
  }
  TPXBitmap* beforeAlpha = before ? before->PeekAlphaChannel() : nullptr;
  TPXBitmap* oldAlpha = before ? Dest->PeekAlphaChannel() : nullptr;
  std::vector<uint8_t> rowKept;  // per row: in Before (none while empty)
  auto keepRow = [&, rowBytes = static_cast<size_t>(Dest->RowLen())](int32_t Y) {
    std::memcpy(before->Scanline(Y), Dest->ConstScanline(Y), rowBytes);
    if (beforeAlpha)
      std::memcpy(beforeAlpha->Scanline(Y), oldAlpha->ConstScanline(Y), static_cast<size_t>(oldAlpha->RowLen()));
    if (!rowKept.empty()) rowKept[static_cast<size_t>(Y)] = 1;
  };
  const TAtExit keepRest{[&] {
    for (int32_t y = 0; before && y < H; ++y)
      if (rowKept.empty() || !rowKept[static_cast<size_t>(y)]) keepRow(y);
  }};
  if (before) rowKept.assign(static_cast<size_t>(H), 0);

  if (keepsStorage)
    Dest->CopyAttributesFrom(Source, true);
  else
    Dest->Assign(Source);
  if (Dest->IsEmpty()) return;  // no storage for the copy: Dest stays empty, as the copy leaves it
  dstAlpha = Dest->GetAlphaChannel();
  if (!dstAlpha || !StoredAlphaOf(dstAlpha, W, H)) throw EOutOfMemory("Out of memory");

  // Black and white kept 1-bit (8-bit with the wave) over storage of its own is written into that
  // storage; else into a new picture that then replaces the colours (fresh pages cost their
  // faults on every change).
  const bool monoInPlace = monoOver && Dest->CanReuseStorageFor(Dest);
  std::unique_ptr<TPXBitmap> mono;
  if (bitRows && !monoInPlace) mono = NewMono(W, H);
  const bool byteInPlace = byteOver && Dest->CanReuseStorageFor(Dest);
  std::unique_ptr<TPXBitmap> bytes;
  if (byteRows && !byteInPlace) {
    bytes = std::make_unique<TPXBitmap>();
    if (!bytes->Allocate(W, H, px8g)) throw EOutOfMemory("Out of memory");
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
    rows[static_cast<size_t>(j)] = Source->ConstScanline(sy);
    if (srcAlpha) alphaRows[static_cast<size_t>(j)] = srcAlpha->ConstScanline(sy);
  }
  // A picture without alpha is opaque.
  const std::vector<uint8_t> opaque(static_cast<size_t>(W), 255);

  const ptrdiff_t stride = UniformRowStride(rows.data(), H);
  const ptrdiff_t alphaStride = srcAlpha ? UniformRowStride(alphaRows.data(), H) : 0;
  // Grey and black and white are waved as one byte a pixel, made 24-bit again but for black and
  // white kept.
  const bool planeWave = waved && P.Colour != pxmcColour;
  const bool plane24 = planeWave && !byteRows;
  // A flattened row that the lowering clears becomes the background alone: it needs no wave.
  auto cleared = [&](int32_t Y) { return flattenRows && !columns && P.LineLoss[static_cast<size_t>(Y)] == 255; };
  // With planes kept by the caller every row is waved into them and read from them: rows they
  // hold for the same wave inputs (the source's samples by their change stamps) are not waved
  // again. They are made when the inputs repeat those of the pass before; a cleared row is waved
  // only once a later pass needs it.
  TPXMirrorWaveCache* cache = waved ? P.Cache : nullptr;
  const size_t planeRow = static_cast<size_t>(W) * (planeWave ? 1 : 3);
  if (cache) {
    TPXMirrorWaveCache::TKey key;
    key.Source = Source->ChangeStamp();
    key.Alpha = srcAlpha ? srcAlpha->ChangeStamp() : 0;
    key.W = W;
    key.H = H;
    key.Amplitude = P.Amplitude;
    key.WaveLength = P.WaveLength;
    key.Phase = P.Phase;
    if (planeWave) {
      key.GreyR = weights.R;
      key.GreyG = weights.G;
      key.GreyB = weights.B;
    }
    key.Direction = static_cast<uint8_t>(P.Direction);
    key.Colour = static_cast<uint8_t>(P.Colour);
    const bool repeat = cache->FSeen && cache->FLastKey == key;
    cache->FLastKey = key;
    cache->FSeen = true;
    if (cache->FValid && cache->FKey == key) {
      // The planes serve.
    } else if (!repeat) {
      // New inputs: waved straight into Dest.
      cache->FValid = false;
      cache = nullptr;
    } else {
      // Planes of the same size are written over (fresh memory costs its page faults); else the
      // old planes go before the new ones are made: one set is held.
      const size_t colourBytes = planeRow * static_cast<size_t>(H);
      const size_t alphaBytes = srcAlpha ? static_cast<size_t>(W) * static_cast<size_t>(H) : 0;
      if (cache->FColour.size() != colourBytes || cache->FAlpha.size() != alphaBytes) {
        cache->Clear();
        cache->FSeen = true;
      }
      cache->FValid = false;
      try {
        cache->FColour.resize(colourBytes);
        cache->FAlpha.resize(alphaBytes);
        cache->FRowDone.assign(static_cast<size_t>(H), 0);
        cache->FKey = key;
        cache->FValid = true;
      } catch (const std::bad_alloc&) {
        cache->Clear();
        cache = nullptr;
      }
    }
  }
  auto cachedColour = [&](int32_t Y) { return cache->FColour.data() + planeRow * static_cast<size_t>(Y); };
  auto cachedAlpha = [&](int32_t Y) { return cache->FAlpha.data() + static_cast<size_t>(W) * static_cast<size_t>(Y); };
  // Whether some row must be waved in this pass.
  bool mustWave = waved && !cache;
  for (int32_t y = 0; cache && !mustWave && y < H; ++y) mustWave = !cache->FRowDone[static_cast<size_t>(y)] && !cleared(y);

  std::shared_ptr<const TPXWaveField> field;
  // Grey or black and white, waved: the mirrored rows as one byte a pixel (the grey, or the
  // dither's 0 and 255), in the source's column order as the wave reads them.
  std::vector<uint8_t> greyPlane;
  std::vector<const uint8_t*> greyRows;
  if (mustWave) {
    field = SharedWaveField(W, H, P.Amplitude, P.WaveLength, P.Phase, false, threads);
    if (planeWave) {
      greyPlane.resize(static_cast<size_t>(W) * static_cast<size_t>(H));
      greyRows.resize(static_cast<size_t>(H));
      RunProcBands(H, threads, [&](int32_t First, int32_t Number, bool) {
        std::vector<uint8_t> flipped(monoWave && columns ? 3 * static_cast<size_t>(W) : 0),
            bits(monoWave ? (static_cast<size_t>(W) + 7) / 8 : 0), line(monoWave && columns ? W : 0);
        for (int32_t j = First; j < First + Number; ++j) {
          uint8_t* g = greyPlane.data() + static_cast<size_t>(j) * static_cast<size_t>(W);
          const uint8_t* row = rows[static_cast<size_t>(j)];
          greyRows[static_cast<size_t>(j)] = g;
          if (!monoWave) {
            GreyRowTo8(row, g, W, weights);
            continue;
          }
          // The dither's matrix lies on the mirrored picture: a sideways mirror's row is reversed
          // for it and back again.
          if (columns) {
            ReverseCopy24(flipped.data(), row, W);
            row = flipped.data();
          }
          OrderedDitherRowFast(row, bits.data(), W, j, weights);
          BitsToBytes(bits.data(), columns ? line.data() : g, W);
          if (columns) ReverseCopy8(g, line.data(), W);
        }
      });
    }
  }

  // The row a cleared row becomes.
  std::vector<uint8_t> background;
  if (flattenRows && !columns) {
    background.resize(3 * static_cast<size_t>(W));
    for (size_t x = 0; x < background.size(); x += 3) {
      background[x] = bg.b;
      background[x + 1] = bg.g;
      background[x + 2] = bg.r;
    }
  }

  // The rows in the order the bands take them: the cleared ones (the background alone) last and
  // on bands of their own, so that the rows to wave are shared evenly between the threads.
  std::vector<int32_t> order;
  order.reserve(static_cast<size_t>(H));
  for (int32_t y = 0; y < H; ++y)
    if (!cleared(y)) order.push_back(y);
  const int32_t kept = static_cast<int32_t>(order.size());
  for (int32_t y = 0; y < H; ++y)
    if (cleared(y)) order.push_back(y);

  std::atomic<bool> lowered{false};
  auto writeRows = [&](int32_t First, int32_t Number, bool) {
    std::vector<double> waveScratch;
    std::vector<uint8_t> rgb(ditherRows ? 3 * static_cast<size_t>(W) : 0),
        grey(plane24 && !cache ? static_cast<size_t>(W) : 0),
        bits(monoRows || (byteRows && ditherRows) ? (static_cast<size_t>(W) + 7) / 8 : 0);
    bool low = false;
    const uint8_t* const* waveAlpha = srcAlpha ? alphaRows.data() : nullptr;
    // Row Y waved: the colours into Colour (grey and black and white: one byte a pixel), the
    // alpha into Alpha.
    auto waveRow = [&](int32_t Y, uint8_t* Colour, uint8_t* Alpha) {
      if (planeWave)
        WaveRow(*field, greyRows.data(), 1, columns, Y, Colour, waveScratch, waveAlpha, Alpha, static_cast<ptrdiff_t>(W),
                alphaStride);
      else
        WaveRow(*field, rows.data(), 3, columns, Y, Colour, waveScratch, waveAlpha, Alpha, stride, alphaStride);
    };
    for (int32_t i = First; i < First + Number; ++i) {
      const int32_t y = order[static_cast<size_t>(i)];
      if (before) keepRow(y);
      const uint8_t loss = columns ? 0 : P.LineLoss[static_cast<size_t>(y)];
      uint8_t* da = dstAlpha->Scanline(y);
      // The colours' row: 24-bit, but a scratch row for the dither's bits and one byte a pixel for
      // black and white waved and kept.
      uint8_t* dc = ditherRows ? rgb.data() : bytes ? bytes->Scanline(y) : Dest->Scanline(y);
      if (cleared(y)) {
        // A cleared row flattens to the background alone.
        std::memcpy(Dest->Scanline(y), background.data(), background.size());
        std::memset(da, 0, static_cast<size_t>(W));
        low = true;
        continue;
      }
      // The colours.
      // With the wave the alpha is sampled with the colours, at the same positions, into da (or
      // the kept plane).
      if (cache) {
        if (!cache->FRowDone[static_cast<size_t>(y)]) {
          waveRow(y, cachedColour(y), srcAlpha ? cachedAlpha(y) : nullptr);
          cache->FRowDone[static_cast<size_t>(y)] = 1;
        }
        if (plane24) Grey8To24(cachedColour(y), dc, W);
        else std::memcpy(dc, cachedColour(y), planeRow);
      } else if (plane24) {
        waveRow(y, grey.data(), da);
        Grey8To24(grey.data(), dc, W);
      } else if (waved) {
        waveRow(y, dc, da);
      } else if (P.Colour == pxmcMono && !columns) {
        // The dither reads the source row where it is.
      } else {
        if (columns) ReverseCopy24(dc, rows[static_cast<size_t>(y)], W);
        else std::memcpy(dc, rows[static_cast<size_t>(y)], 3 * static_cast<size_t>(W));
        if (P.Colour == pxmcGrey) GreyRow24(dc, W, weights);
      }
      const uint8_t* colours = ditherRows && !columns ? rows[static_cast<size_t>(y)] : dc;
      if (mono) {
        OrderedDitherRowFast(colours, mono->Scanline(y), W, y, weights);
      } else if (monoInPlace) {
        // As the new picture's zeroed row takes it.
        uint8_t* bitsRow = Dest->Scanline(y);
        std::memset(bitsRow, 0, static_cast<size_t>(Dest->RowLen()));
        OrderedDitherRowFast(colours, bitsRow, W, y, weights);
      } else if (monoRows) {
        // Black and white as the 24-bit picture the flatten makes of it: 0 or 255 in every channel.
        OrderedDitherRowFast(colours, bits.data(), W, y, weights);
        dc = Dest->Scanline(y);
        ExpandBitsTo24(bits.data(), dc, W);
      } else if (byteRows && ditherRows) {
        // The wave's 8-bit picture of the dither, with nothing to wave.
        OrderedDitherRowFast(colours, bits.data(), W, y, weights);
        dc = bytes ? bytes->Scanline(y) : Dest->Scanline(y);
        BitsToBytes(bits.data(), dc, W);
      }
      // The alpha, mirrored (and waved), then lowered.
      const uint8_t* sa = srcAlpha ? alphaRows[static_cast<size_t>(y)] : opaque.data();
      // Waved rows are in the mirrored order already.
      const bool mirrored = waved && srcAlpha;
      if (mirrored) sa = cache ? cachedAlpha(y) : da;
      if (columns) {
        if (sa != da) {
          if (mirrored) std::memcpy(da, sa, static_cast<size_t>(W));
          else ReverseCopy8(da, sa, W);
        }
        low |= SubtractSaturatedRow(da, P.LineLoss.data(), W);
      } else {
        low |= SubtractSaturated(da, sa, loss, W);
      }
      if (flattenRows) MergeAlphaRow(dc, da, bg, W);
    }
    if (low) lowered = true;
  };
  if (kept > 0) RunProcBands(kept, threads, writeRows);
  if (kept < H)
    RunProcBands(H - kept, threads, [&](int32_t First, int32_t Number, bool Main) { writeRows(kept + First, Number, Main); });

  // As the lowering leaves it: dropped when asked or once a value below 255 was written; else a
  // waved channel is opaque (it was measured after the wave), a copied one keeps the source's
  // mark and a new one starts opaque.
  dstAlpha->SetFull(!P.AlwaysDropFullMark && !lowered && (srcAlpha && !waved ? srcAlpha->Full() : true));
  if (mono) {
    // The alpha channel stays with the bitmap.
    Dest->AssignImage(mono.get());
    dstAlpha = Dest->GetAlphaChannel();
  } else if (monoInPlace || byteInPlace) {
    // As the new picture's assignment leaves it: its empty palette and profile, no opaque mark.
    TPXBitmap none;
    none.CopyPaletteTo(Dest);
    Dest->ImageProfile()->Clear();
    Dest->MarkAlphaChanged();
  } else if (P.Colour == pxmcMono && P.Flatten) {
    // As the 1-bit picture made 24-bit (waved: made 8-bit, then 24-bit) leaves it: a new
    // picture's empty palette and profile, and no opaque mark on the colours.
    TPXBitmap none;
    none.CopyPaletteTo(Dest);
    Dest->ImageProfile()->Clear();
    Dest->SetFull(false);
  } else if (bytes) {
    Dest->AssignImage(bytes.get());
    dstAlpha = Dest->GetAlphaChannel();
  }
  dstAlpha->DoChange();
  Dest->DoChange();
}
