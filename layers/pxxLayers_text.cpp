// TPXTextLayer: construction, defaults, setters, the size layout, the rich edit and the record
// tail. Rendering is in pxxLayers_textrender.cpp.
#include "layers/pxxLayers_text.h"

#include <algorithm>
#include <cmath>

#include "core/hypxutils.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "layers/pxxCanvasUtils.h"
#include "layers/pxxLayers_kinds.h"
#include "layers/pxxLayers_linecommon.h"
#include "layers/pxxLayers_recordio.h"
#include "platform/gdi/Graphics.h"
#include "platform/rtl/SysUtils.h"

// ---------------------------------------------------------------------------------------------
// Construction and defaults

TPXTextLayer::TPXTextLayer(IPXLayerOwner* Owner) : TPXTextBoxLayer(Owner, pxlkText) {
  // FUpdating covers the whole setup and is put back to 0 at the end.
  FUpdating = 1;
  SetDefaults();
  FWidth = 100.0;
  FHeight = 100.0;
  FTextOrigin = TPoint(0, 0);
  FIsRuler = 0;
  // Follows SetDefaults, which takes the units from the settings, so a new layer starts in pixels
  // whatever they say. A later call of SetDefaults does bring in the settings' units.
  FRulerUnits = pxuPixels;
  FUpdating = 0;
}

TPXTextLayer::~TPXTextLayer() = default;

void TPXTextLayer::SetDefaults() {
  TPXLayer::SetDefaults();
  FBorderColor = clNone;
  FBorderWidth = 1;
  FFillColor = clNone;
  FFillColor2 = clNone;
  FFillGradient = 1;
  // The existing font object is changed in place and not replaced.
  SetLayerFontDefaults(FFont.get(), 14);
  FBorderShape = 4;
  FBorderRotate = 0;
  const TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  // Without a settings object a new layer starts with empty text and, below, with formatting off
  // and unit number 0.
  FText = settings ? settings->FNewTextLayerText : std::string();
  FRichText.clear();
  FEnableFormatting = settings ? settings->FNewTextLayerFlag : 0;
  FAutoSize = 0;
  FReadOnly = 0;
  FTextOverflow = 0;
  FTextAlignment = 0;
  FTextLayout = 0;
  FWordWrap = 1;
  FHorzMargin = 0;
  FVertMargin = 0;
  FIsRuler = 0;
  FRulerUnits = static_cast<TPXUnits>(settings ? settings->FNewLayerFlag : 0);
}

// ---------------------------------------------------------------------------------------------
// Setters

void TPXTextLayer::SetText(const std::string& Value) {
  // Setting the same plain text leaves the rich text alone. The formatting would otherwise be lost
  // below.
  if (Value == FText) return;
  FText = Value;
  // The old rich text describes the former wording, so it cannot stay beside the new one.
  FRichText.clear();
  Relayout();
}

// The rich text is the source and the plain text follows from it: the editor parses the RTF, then
// FText is read back from it. The order matters, as GetPlainText has to see the new content before
// the layout runs.
void TPXTextLayer::SetRichText(const std::string& Value) {
  if (Value == FRichText) return;
  FRichText = Value;
  EnsureRichEdit();
  FRichEdit->SetRTFText(FRichText);
  FText = FRichEdit->GetPlainText();
  Relayout();
}

void TPXTextLayer::SetBorderShape(uint8_t Value) {
  if (Value == FBorderShape) return;
  if (Value > 99) return;  // not a named shape: it could never be drawn
  FBorderShape = Value;
  Relayout();
}

void TPXTextLayer::SetTextAlignment(uint8_t Value) {
  FTextAlignment = Value;
  Changed(true);
}

void TPXTextLayer::SetTextLayout(uint8_t Value) {
  FTextLayout = Value;
  Changed(true);
}

void TPXTextLayer::SetWordWrap(bool Value) {
  FWordWrap = Value;
  Changed(false);
}

void TPXTextLayer::SetBorderRotate(double Value) {
  if (Value == FBorderRotate) return;
  FBorderRotate = Value;
  Changed(true);
}

void TPXTextLayer::SetIsRuler(bool Value) {
  FIsRuler = Value;
  // A ruler and formatted text exclude each other. Switching the ruler off again does not bring
  // the formatting back.
  if (Value) FEnableFormatting = 0;
  Changed(true);
}

void TPXTextLayer::ApplyTextPlacement(uint8_t Action, int32_t Value) {
  // Action 3 sets the alignment and 4 the layout. Any other action is ignored.
  if (Action == 3) SetTextAlignment(static_cast<uint8_t>(Value));
  else if (Action == 4) SetTextLayout(static_cast<uint8_t>(Value));
}

// ---------------------------------------------------------------------------------------------
// Size layout and the rich edit

void TPXTextLayer::SizeToFit(bool GrowOnly) {
  // Fitting is done by a render call in mode 2 on the shared scratch bitmap, with GrowOnly passed
  // in the last argument. Sizes are raised to at least 1, so a width of 0.3, which rounds to 0, is
  // passed as 1.
  RenderContent(LayerScratchBitmap(), std::max<int32_t>(1, Round32(FWidth)), std::max<int32_t>(1, Round32(FHeight)),
                true, false, false, 2, GrowOnly ? 1 : 0);
}

void TPXTextLayer::EnsureRichEdit() {
  // The editor is created when first needed and then reused, so layers with plain text can do
  // without one.
  if (!FRichEdit) FRichEdit = CreateLayerRichEdit();
}

// ---------------------------------------------------------------------------------------------
// Record tail

void TPXTextLayer::WriteRecordTail(TStream* Stream) {
  // ReadRecordTail depends on this exact order and these widths. Most flags are reduced to 0 or 1,
  // whatever nonzero value the field holds. The measured area and the text origin are not part of
  // the record.
  TLayerRecordWriter w(Stream);
  w.WideString(FText);
  w.WideString(FRichText);
  w.Byte(FEnableFormatting != 0 ? 1 : 0);
  w.Byte(FBorderShape);
  WriteFontToStream(Stream, FFont.get());
  w.Byte(FAutoSize != 0 ? 1 : 0);
  w.Byte(FReadOnly != 0 ? 1 : 0);
  w.Byte(FTextAlignment);
  w.Byte(FTextLayout);
  w.Byte(FWordWrap != 0 ? 1 : 0);
  w.Double(FHorzMargin);
  w.Double(FVertMargin);
  w.Byte(FTextOverflow);
  w.Byte(FIsRuler != 0 ? 1 : 0);
  w.Byte(static_cast<uint8_t>(FRulerUnits));
  w.Double(FBorderRotate);
}

void TPXTextLayer::ReadRecordTail(TStream* Stream, int32_t Version, int64_t RecordEnd) {
  TLayerRecordReader r(Stream, RecordEnd);
  // Everything is read before anything is stored, so a refused record changes no property of
  // the tail.
  const std::string text = r.WideString();
  std::string richText = FRichText;
  uint8_t enableFormatting = 0;
  // Older records go straight from the text to the border shape, so reading these two fields would
  // shift all that follows. The rich text then keeps the layer's present value, while formatting
  // is off.
  if (Version >= 8006) {
    richText = r.WideString();
    enableFormatting = r.Byte() != 0 ? 1 : 0;
  }
  const uint8_t borderShape = r.Byte();
  if (borderShape > 99) ThrowLayerRecordCorrupted();  // no named shape: it could never be drawn
  // The font is read into a local object first, because a failure further on must leave the
  // layer's font as it is.
  TFont font;
  ReadLayerFont(r, &font);
  const uint8_t autoSize = r.Byte();
  const uint8_t readOnly = r.Byte();
  const uint8_t alignment = r.Byte();
  const uint8_t layout = r.Byte();
  // These start from the layer's current values, which therefore survive when the record is too
  // old to hold them.
  uint8_t wordWrap = FWordWrap, overflow = FTextOverflow, isRuler = FIsRuler;
  uint8_t units = static_cast<uint8_t>(FRulerUnits);
  double horzMargin = FHorzMargin, vertMargin = FVertMargin, borderRotate = FBorderRotate;
  if (Version >= 8000) {
    wordWrap = r.Byte();
    horzMargin = r.Double();
    vertMargin = r.Double();
    overflow = r.Byte();
    isRuler = r.Byte();
    units = r.Byte();
  }
  // The rotation came with a later version than the block above and stands last, so a record of
  // version 8000 or 8001 ends before it.
  if (Version >= 8002) borderRotate = r.Double();
  // The unit number is compared in its low seven bits. The top bit is let through and is kept when
  // the byte is stored.
  if ((units & 0x7F) > static_cast<uint8_t>(pxuMiles)) ThrowLayerRecordCorrupted();  // no such unit

  FText = text;
  FRichText = richText;
  FEnableFormatting = enableFormatting;
  FBorderShape = borderShape;
  // Copies into the layer's own font object, which keeps its identity and its change handler.
  FFont->Assign(&font);
  FAutoSize = autoSize != 0 ? 1 : 0;
  FReadOnly = readOnly != 0 ? 1 : 0;
  FTextAlignment = alignment;
  FTextLayout = layout;
  FWordWrap = wordWrap != 0 ? 1 : 0;
  FHorzMargin = horzMargin;
  FVertMargin = vertMargin;
  FTextOverflow = overflow;
  FIsRuler = isRuler != 0 ? 1 : 0;
  FRulerUnits = static_cast<TPXUnits>(units);
  FBorderRotate = borderRotate;
}

// ---------------------------------------------------------------------------------------------
// Copy, swap and the geometry queries

void TPXTextLayer::AssignContent(TPXLayer* Source) {
  auto* s = dynamic_cast<TPXTextLayer*>(Source);
  // A layer of another kind leaves this one unchanged.
  if (!s) return;
  // The settings and both texts are copied. The rich editor and the measured values are not, so
  // each layer keeps its own.
  FFont->Assign(s->FFont.get());
  FText = s->FText;
  FRichText = s->FRichText;
  FEnableFormatting = s->FEnableFormatting;
  FAutoSize = s->FAutoSize;
  FBorderShape = s->FBorderShape;
  FTextAlignment = s->FTextAlignment;
  FTextLayout = s->FTextLayout;
  FReadOnly = s->FReadOnly;
  FTextOverflow = s->FTextOverflow;
  FWordWrap = s->FWordWrap;
  FHorzMargin = s->FHorzMargin;
  FVertMargin = s->FVertMargin;
  FBorderRotate = s->FBorderRotate;
  FIsRuler = s->FIsRuler;
  FRulerUnits = s->FRulerUnits;
}

void TPXTextLayer::SwapContent(TPXLayer* Other) {
  auto* o = dynamic_cast<TPXTextLayer*>(Other);
  if (!o) return;
  // The font objects stay with their layers (their change handlers point at them).
  TFont font;
  font.Assign(FFont.get());
  FFont->Assign(o->FFont.get());
  o->FFont->Assign(&font);
  std::swap(FText, o->FText);
  std::swap(FRichText, o->FRichText);
  std::swap(FEnableFormatting, o->FEnableFormatting);
  // The editor goes along with the rich text it was loaded with.
  std::swap(FRichEdit, o->FRichEdit);
  std::swap(FAutoSize, o->FAutoSize);
  std::swap(FBorderShape, o->FBorderShape);
  std::swap(FTextAlignment, o->FTextAlignment);
  std::swap(FTextLayout, o->FTextLayout);
  std::swap(FReadOnly, o->FReadOnly);
  std::swap(FTextOverflow, o->FTextOverflow);
  std::swap(FWordWrap, o->FWordWrap);
  std::swap(FHorzMargin, o->FHorzMargin);
  std::swap(FVertMargin, o->FVertMargin);
  std::swap(FBorderRotate, o->FBorderRotate);
  std::swap(FIsRuler, o->FIsRuler);
  std::swap(FRulerUnits, o->FRulerUnits);
  // The measurements belong to the text and font just exchanged, so they change sides too.
  std::swap(FMeasuredArea, o->FMeasuredArea);
  std::swap(FTextOrigin, o->FTextOrigin);
  std::swap(FTextFontHeight, o->FTextFontHeight);
}

// An unlocked layer reports 0, meaning no preferred ratio, whatever its border shape is.
double TPXTextLayer::GetPreferredAspectRatio() const {
  return FAspectRatioLocked ? ShapePreferredAspectRatio(static_cast<TPXShape>(FBorderShape)) : 0;
}

void TPXTextLayer::UpdatePreferredAspectRatio() {
  TPXLayer::UpdatePreferredAspectRatio();
  // Works on the ratio the base class has just stored, so the base call has to come first. Zero
  // means there is no ratio to turn.
  if (FAspectRatioLocked && FStoredAspectRatio != 0)
    FStoredAspectRatio = RotatedAspectRatio(-FBorderRotate, FStoredAspectRatio);
}

bool TPXTextLayer::SupportsFeature(uint8_t Feature) const {
  switch (Feature) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 7:
    case 9:
      return true;
    case 5:
      // Needs a layer that is neither read-only nor a ruler.
      return !FReadOnly && !FIsRuler;
    case 8: {
      // A height of 0 gives 0 here, which switches off the comparison with the preferred ratio
      // below.
      const double box = FHeight > 0 ? FWidth / FHeight : 0;
      // The stored ratio counts while the proportions are locked, and the height test guards the
      // division. The border shape's preferred ratio is compared either way: for a ratio of 1, a
      // 200 by 100 box compares 1 with 2.
      if (FAspectRatioLocked && FStoredAspectRatio != 0 && GetOriginalHeight() > 0 &&
          AspectRatiosDiffer(FStoredAspectRatio, double(GetOriginalWidth()) / GetOriginalHeight()))
        return true;
      const double preferred = ShapePreferredAspectRatio(static_cast<TPXShape>(FBorderShape));
      return preferred != 0 && box != 0 && AspectRatiosDiffer(preferred, box);
    }
    default:
      return false;
  }
}

std::unique_ptr<TPXLayer> NewTextLayer(IPXLayerOwner* Owner) { return std::make_unique<TPXTextLayer>(Owner); }
