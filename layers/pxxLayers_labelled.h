// What the layers that draw a text share. TPXFontLayer: the font of the angle's value, the line's
// label and the text layer's text, whose changes reach the kind. TPXTextBoxLayer: the line's
// label box and the text layer's box, a text in one of the named border shapes with margins,
// optionally sized to its content and optionally a ruler that shows a measure.
#pragma once

#include <cstdint>
#include <memory>

#include "core/hypxutils_text.h"
#include "layers/pxxLayers.h"

class TFont;

class TPXFontLayer : public TPXLayer {
 public:
  ~TPXFontLayer() override;

  TFont* Font() const { return FFont.get(); }
  TFont* LayerFont() const override { return FFont.get(); }

 protected:
  TPXFontLayer(IPXLayerOwner* Owner, TPXLayerKind Kind);
  // The font changed while the layer is not updating.
  virtual void LabelFontChanged() = 0;

  std::unique_ptr<TFont> FFont;

 private:
  void FontChanged(TObject* Sender);
};

// The setters notify as the layer's other setters do; ReadOnly keeps the render cache, and
// AutoSize switched on fits the box to its content.
class TPXTextBoxLayer : public TPXFontLayer {
 public:
  bool AutoSize() const { return FAutoSize != 0; }
  void SetAutoSize(bool Value);
  uint8_t BorderShape() const { return FBorderShape; }
  bool ReadOnly() const { return FReadOnly != 0; }
  void SetReadOnly(bool Value);
  uint8_t TextOverflow() const { return FTextOverflow; }
  void SetTextOverflow(uint8_t Value);
  // Shares of the box's width and height kept free around the text.
  double HorzMargin() const { return FHorzMargin; }
  void SetHorzMargin(double Value);
  double VertMargin() const { return FVertMargin; }
  void SetVertMargin(double Value);
  bool IsRuler() const { return FIsRuler != 0; }
  TPXUnits RulerUnits() const { return FRulerUnits; }
  void SetRulerUnits(TPXUnits Value);

 protected:
  using TPXFontLayer::TPXFontLayer;
  // Gives the box the size its content needs (while AutoSize is on).
  virtual void FitToContent() = 0;
  // Changed(true) and, with AutoSize, FitToContent.
  void Relayout();
  void LabelFontChanged() override { Relayout(); }
  // A turned box fits its content again (with AutoSize).
  void KindRotated() override;

  uint8_t FAutoSize = 0;
  uint8_t FBorderShape = 4;
  uint8_t FReadOnly = 0;
  uint8_t FTextOverflow = 0;
  double FHorzMargin = 0;
  double FVertMargin = 0;
  uint8_t FIsRuler = 0;
  TPXUnits FRulerUnits = pxuPixels;
};
