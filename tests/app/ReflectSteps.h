// The reflection made by its nine steps one by one, the reference the handlers' subsets and the
// one-pass writer are held to, and a view's layers as text to compare; shared by the tests and
// the reflection fuzz target (no test framework here).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/UnitQuillane_reflect.h"
#include "core/pxxBitmaps.h"
#include "view/pixoran.h"

// The display view as the open path leaves it: layer 0 and a locked image layer (index 1).
inline std::unique_ptr<TPixoran> NewDisplayView(TColor Background = clBtnFace) {
  auto v = std::make_unique<TPixoran>(nullptr);
  v->SetBackground(Background);
  const int32_t r = v->LayersAdd(pxlkImage, -1, -1, 0, 0);
  v->Layers(r)->SetLocked(true);
  return v;
}

// Steps 1 to 9 on V (whose layer 0 exists) for the source view S and the values P.
inline void ReflectionBySteps(TPixoran& V, TPixoran& S, const TReflectionParams& P) {
  CopySourceToBaseLayer(V, S);
  ResizeCanvasForReflection(V, S, P.Position, P.Spacing);
  PlaceReflectionLayer(V, S, P.Position, P.R, P.Spacing);
  CopyAndFlipReflection(V, S, P.Position, P.R);
  ApplyColorMode(V, P.ColourMode, P.R);
  ApplyWave(V, P.Amplitude, P.WaveLength, P.Wave, P.R, P.Phase);
  ApplyFade(V, P.AlphaBegin, P.AlphaEnd, P.R, P.Size, P.Position);
  FlattenBaseLayers(V, P.Background, P.R, P.KeepAlpha);
  FlattenReflectionLayer(V, P.Background, P.R, P.KeepAlpha);
}

// Layer Index of View as text: "W H X Y", then W x H RGBA pixels in hex, a line per row.
inline std::string LayerText(TPixoran& View, int32_t Index) {
  static constexpr char kHex[] = "0123456789abcdef";
  TPXLayer* layer = View.Layers(Index);
  TPXBitmap* b = layer->GetBitmap();
  std::string s = std::to_string(b->Width()) + " " + std::to_string(b->Height()) + " " +
                  std::to_string(layer->GetPosX()) + " " + std::to_string(layer->GetPosY()) + "\n";
  const bool alpha = b->HasAlphaChannel();
  s.reserve(s.size() + static_cast<size_t>(b->Height()) * (8 * static_cast<size_t>(b->Width()) + 1));
  for (int32_t y = 0; y < b->Height(); ++y) {
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TRGB c = b->GetPixelRGB(x, y);
      for (const uint8_t v : {c.r, c.g, c.b, alpha ? b->GetAlpha(x, y) : uint8_t{255}}) {
        s += kHex[v >> 4];
        s += kHex[v & 15];
      }
    }
    s += '\n';
  }
  return s;
}

// Every layer of View as LayerText gives it, after their count and each one's pixel format.
inline std::string LayersText(TPixoran& View) {
  std::string s = std::to_string(View.LayersCount()) + "\n";
  for (int32_t i = 0; i < View.LayersCount(); ++i)
    s += std::to_string(static_cast<int>(View.Layers(i)->GetBitmap()->PixelFormat())) + " " + LayerText(View, i);
  return s;
}

// The layers the nine steps give one by one for S and P (P.R naming the reflection layer, 1) in a
// display view of their own with the view background Background: the reference, which keeps
// nothing between runs.
inline std::string ReflectionStepsText(TPixoran& S, const TReflectionParams& P, TColor Background) {
  auto v = NewDisplayView(Background);
  ReflectionBySteps(*v, S, P);
  return LayersText(*v);
}
