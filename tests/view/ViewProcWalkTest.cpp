// A random walk of processing in the image view, as a program calls it on what the user holds:
// conversions to grey, black and white and fewer colours, transparent colours, canvas resizes,
// clearing, flips, crops, fills, the wave, resampling, rotation, flood and alpha fills and cuts,
// on pictures of every storage format, with and without an alpha channel and a selection, on the
// background or on another image layer. Every operation's undo gives back the picture and the
// selection exactly (format, size, palette, pixels, alpha) and leaves the other layers alone, its
// redo the state it made, and the window shows what a whole repaint shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/view/PictureStateSupport.h"

namespace {

// A W x H picture of Format with a pattern of colours (and an alpha ramp when Alpha).
void MakePicture(TPixoranView* V, int32_t W, int32_t H, TPXPixelFormat Format, bool Alpha, uint32_t Seed) {
  TPXBitmap* b = V->GetPXBitmap();
  b->Allocate(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(b->Scanline(y));
    for (int32_t x = 0; x < W; ++x) {
      const int32_t band = (x / 9 + y / 7 + int32_t(Seed)) % 5;
      row[x] = band == 0 ? TRGB{255, 255, 255}
                         : TRGB{uint8_t(x * 5 + Seed * 31), uint8_t(y * 7 + band * 40), uint8_t((x + y) * 3)};
    }
  }
  if (Format != px24RGB) b->SetPixelFormat(Format);
  if (Alpha) {
    TPXBitmap* a = b->GetAlphaChannel();
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) a->Scanline(y)[x] = uint8_t(x * 255 / std::max(W - 1, 1));
  }
  V->Update();
}

}  // namespace

TEST_F(ViewTest, ARandomWalkOfProcessingUndoesAndRedoesExactly) {
  TPixoranView* v = NewView(260, 200);
  v->SetSelectionBase(pxsbBitmap);
  TPixoranProc* proc = v->Proc();
  proc->SetAutoUndo(true);
  proc->SetUndoLimit(1000);
  const TPXPixelFormat formats[] = {px24RGB, px24RGB, px8g, px8p, px1g, px32RGB, pxRGB48, px16g};
  uint32_t seed = 0;
  const auto begin = [&] {
    v->Deselect();
    v->LayersClear(true);
    MakePicture(v, 90 + int32_t(seed % 4) * 13, 70 + int32_t(seed % 3) * 11, formats[seed % std::size(formats)],
                seed % 2 == 1, seed);
    v->SetEnableAlphaChannel(seed % 3 != 0);
    proc->ClearAllUndo();
    proc->ClearAllRedo();
    ++seed;
  };
  const auto step = [&](const TPick& pick, std::string& what) {
    TPXBitmap* b = v->GetPXBitmap();
    const int32_t w = b->Width(), h = b->Height();
    const auto x = [&] { return pick(0, std::max(w - 1, 0)); };
    const auto y = [&] { return pick(0, std::max(h - 1, 0)); };
    const TRGB colour{uint8_t(pick(0, 255)), uint8_t(pick(0, 255)), uint8_t(pick(0, 255))};
    const int32_t undos = proc->UndoCount();
    const TPictureState before = StateOf(v);
    switch (pick(0, 20)) {
      case 0:
        what = "grey";
        proc->ConvertToGray();
        break;
      case 1:
        what = "black and white";
        proc->ConvertToMonochrome();
        break;
      case 2: {
        const int32_t colours = pick(0, 1) ? 16 : 256, dither = pick(0, 1);
        what = "to " + std::to_string(colours) + " colours, dither " + std::to_string(dither);
        proc->ConvertTo(colours, dither);
        break;
      }
      case 3:
        what = "transparent colours";
        proc->SetTransparentColors(TRGB{0, 0, 0}, colour, pick(0, 255));
        break;
      case 4: {
        const int32_t nw = pick(1, w + 40), nh = pick(1, h + 40);
        what = "canvas " + std::to_string(nw) + "x" + std::to_string(nh);
        proc->ResizeCanvas(nw, nh, uint8_t(pick(0, 2)), uint8_t(pick(0, 2)), pick(0, 1) ? 255 : 0);
        break;
      }
      case 5:
        what = "clear";
        proc->ClearToBackground();
        break;
      case 6:
        what = "flip";
        proc->Flip(uint8_t(pick(0, 1)));
        break;
      case 7:
        what = "crop transparent";
        proc->CropTransparent();
        break;
      case 8: {
        const int32_t l = x(), t = y();
        const int32_t r = pick(l, w), bo = pick(t, h);
        what = "crop " + std::to_string(l) + "," + std::to_string(t) + "-" + std::to_string(r) + "," + std::to_string(bo);
        proc->Crop(l, t, r, bo);
        break;
      }
      case 9:
        what = "fill";
        proc->Fill(uint32_t(colour.r) | uint32_t(colour.g) << 8 | uint32_t(colour.b) << 16);
        break;
      case 10: {
        const int32_t amplitude = pick(0, 12), length = pick(1, 40), phase = pick(0, 359);
        what = "wave " + std::to_string(amplitude) + "," + std::to_string(length) + "," + std::to_string(phase);
        proc->Wave(amplitude, length, phase, pick(0, 1) == 1);
        break;
      }
      case 11: {
        const int32_t nw = pick(1, 2 * w), nh = pick(1, 2 * h);
        const TResampleFilter filter = pick(0, 1) ? rfLanczos3 : rfFastLinear;
        what = "resample " + std::to_string(nw) + "x" + std::to_string(nh);
        proc->Resample(nw, nh, filter, pick(0, 1) == 1);
        break;
      }
      case 12: {
        const double angle = pick(0, 3) == 0 ? 90.0 * pick(1, 3) : pick(-180, 180);
        what = "rotate " + std::to_string(angle);
        proc->Rotate(angle, pick(0, 2));
        break;
      }
      case 13: {
        const int32_t px = x(), py = y();
        what = "flood fill at " + std::to_string(px) + "," + std::to_string(py);
        proc->FloodFill(px, py, colour, TPXTolerance(pick(0, 60)));
        break;
      }
      case 14: {
        const int32_t px = x(), py = y();
        what = "alpha fill at " + std::to_string(px) + "," + std::to_string(py);
        proc->AlphaFill(px, py, uint8_t(pick(0, 255)), TPXTolerance(pick(0, 60)));
        break;
      }
      case 15:
        what = "delete the selection";
        proc->CutSelection(false, true, pick(0, 1) == 1, true);
        break;
      case 16: {
        const int32_t l = x(), t = y();
        what = "select " + std::to_string(l) + "," + std::to_string(t);
        v->Select(l, t, pick(l, w + 5), pick(t, h + 5), uint8_t(pick(0, 2)));
        return;
      }
      case 17:
        what = "deselect";
        v->Deselect();
        return;
      case 18:
        what = WalkStep(v, wsUndoRedo, pick, {});
        return;
      case 19: {
        if (v->LayersCount() < 3 && pick(0, 1)) {
          const int32_t lw = pick(5, 60), lh = pick(5, 50);
          what = "add a layer " + std::to_string(lw) + "x" + std::to_string(lh);
          v->LayersAdd(pxlkImage, pick(-20, w), pick(-20, h), lw, lh);
          TPXBitmap* picture = dynamic_cast<TPXImageLayer*>(v->CurrentLayer())->Bitmap();
          picture->Allocate(lw, lh, px24RGB);
          picture->Fill(uint32_t(pick(0, 0xFFFFFF)));
          if (const TPXPixelFormat f = formats[pick(0, int32_t(std::size(formats)) - 1)]; f != px24RGB)
            picture->SetPixelFormat(f);
          v->Update();
        } else {
          const int32_t at = pick(0, v->LayersCount() - 1);
          what = "current layer " + std::to_string(at);
          v->SetLayersCurrent(at);
        }
        return;
      }
      default:
        what = WalkStep(v, wsZoom, pick, {25, 50, 100, 150, 300});
        return;
    }
    Pump();
    SCOPED_TRACE(what);
    // The crop to the opaque pixels stores no undo entry.
    ExpectUndoAndRedoExact(v, undos, before, what == "crop transparent");
  };
  Walk(v, {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}, 60, begin, step);
}
