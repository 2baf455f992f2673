// The font layers and the text-box layers: the font's change notification and the box setters.
#include "layers/pxxLayers_labelled.h"

#include "platform/gdi/Graphics.h"

// Turns font edits and box settings into change notices and refits. The constructor ties the
// font's change event to FontChanged, which passes it on to LabelFontChanged unless FUpdating is
// set. The setters store first and then call Changed, so whoever is notified sees the new value.
TPXFontLayer::TPXFontLayer(IPXLayerOwner* Owner, TPXLayerKind Kind)
    : TPXLayer(Owner, Kind), FFont(std::make_unique<TFont>()) {
  FFont->SetOnChange(TNotifyEvent(this, &TPXFontLayer::FontChanged));
}

TPXFontLayer::~TPXFontLayer() = default;

void TPXFontLayer::FontChanged(TObject* /*Sender*/) {
  if (FUpdating) return;
  LabelFontChanged();
}

void TPXTextBoxLayer::Relayout() {
  Changed(true);
  if (FAutoSize) FitToContent();
}

void TPXTextBoxLayer::KindRotated() {
  // A fixed box keeps its size when turned; only an automatic one is measured again.
  if (FAutoSize) FitToContent();
}

void TPXTextBoxLayer::SetAutoSize(bool Value) {
  if (Value == (FAutoSize != 0)) return;
  FAutoSize = Value;
  Changed(false);
  if (FAutoSize) FitToContent();
}

void TPXTextBoxLayer::SetReadOnly(bool Value) {
  FReadOnly = Value;
  Changed(false);
}

void TPXTextBoxLayer::SetTextOverflow(uint8_t Value) {
  FTextOverflow = Value;
  Changed(true);
}

void TPXTextBoxLayer::SetHorzMargin(double Value) {
  FHorzMargin = Value;
  Changed(true);
}

void TPXTextBoxLayer::SetVertMargin(double Value) {
  FVertMargin = Value;
  Changed(true);
}

void TPXTextBoxLayer::SetRulerUnits(TPXUnits Value) {
  if (Value == FRulerUnits) return;
  FRulerUnits = Value;
  Changed(true);
}
