// The line layer: defaults, setters and their re-layout, end points, rendering and output copies.
#include "layers/pxxLayers_line.h"

#include <algorithm>
#include <cmath>

#include "core/hypxutils.h"
#include "core/pxcanvas.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pxioparams.h"
#include "layers/pxxLayers_kinds.h"
#include "layers/pxxLayers_linecommon.h"
#include "layers/pxxLayers_props.h"
#include "layers/pxxLayers_recordio.h"
#include "platform/gdi/Graphics.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

// Holds a line with an optional label and gets its geometry by running the painter. RenderContent
// hands the fields to PaintLineLayer and keeps the end points, label rectangle and lengths that
// come back, relative to the layer's box. Modes from 2 up only lay out, and mode 2 also resizes
// the box. Setters store a value and then report the change or go through Relayout.
// FRequestedLength is the length asked for, FLineLength the one last drawn; a request that is not
// positive is replaced by the drawn length.
TPXLineLayer::TPXLineLayer(IPXLayerOwner* Owner) : TPXTextBoxLayer(Owner, pxlkLine) {
  // SetDefaults changes the font, and FontChanged would start a layout on half-filled fields
  // without this.
  FUpdating = 1;
  SetDefaults();
  FWidth = FHeight = 100.0;
  SizeToFit();
  // SizeToFit has just filled these. Both points at zero is the mark by which GetStartPoint and
  // GetEndPoint know that they must lay out again.
  FStartPoint = FEndPoint = TDPoint{0, 0};
  FLabelRect = TRect(0, 0, 0, 0);
  FLabelOrigin = TPoint(0, 0);
  FStartShapeRecord = TPXLineEndShapeRecord{};
  FEndShapeRecord = TPXLineEndShapeRecord{};
  FIsRuler = 0;
  // Replaces the units SetDefaults took from the global settings, so a newly constructed line
  // starts in pixels.
  FRulerUnits = pxuPixels;
  FUpdating = 0;
}

TPXLineLayer::~TPXLineLayer() = default;

// Writes the fields directly, not through the setters, so the values set here cause no layout of
// their own; the font's reset can still reach FontChanged.
void TPXLineLayer::SetDefaults() {
  TPXLayer::SetDefaults();
  FBorderColor = clBlack;
  FBorderWidth = 1;
  FFillColor = 0xFFFFFF;
  FFillColor2 = clNone;
  FFillGradient = 1;
  FAutoSize = 1;
  FLineColor = clBlack;
  FLineWidth = 1;
  FLineFillColor = 0xFFFFFF;
  SetLayerFontDefaults(FFont.get(), 12);
  FLabelText.clear();
  FLabelAlignment = 2;
  FLabelPosition = 2;
  FBorderShape = 4;
  FReadOnly = 0;
  FTextOverflow = 0;
  FHorzMargin = FVertMargin = 0;
  FLineStartShape = FLineEndShape = 0;
  FLineShapeSize = 20;
  FIsRuler = 0;
  FRulerUnits = static_cast<TPXUnits>(GlobalSettingsInstance()->FNewLayerFlag);
}

// Runs a mode 2 layout at the present size. The scratch bitmap is of no further use; the result is
// the box that RenderContent writes back.
void TPXLineLayer::SizeToFit() {
  RenderContent(LayerScratchBitmap(), GetWidth(), GetHeight(), true, false, true, 2, 0);
}

// --- setters ---------------------------------------------------------------------------------

void TPXLineLayer::SetLineColor(TColor Value) {
  FLineColor = Value;
  Changed(true);
}

// Does not refit the box: the smallest side of three line widths is applied by the next mode 2
// layout.
void TPXLineLayer::SetLineWidth(int32_t Value) {
  FLineWidth = Value;
  Changed(true);
}

void TPXLineLayer::SetLineFillColor(TColor Value) {
  FLineFillColor = Value;
  Changed(true);
}

void TPXLineLayer::SetBorderShape(uint8_t Value) {
  if (Value >= 100) return;  // not a named shape: it could never be drawn
  FBorderShape = Value;
  Changed(true);
}

void TPXLineLayer::SetLabelAlignment(uint8_t Value) {
  FLabelAlignment = Value;
  Changed(true);
}

void TPXLineLayer::SetLabelText(const std::string& Value) {
  // An equal text returns before Relayout, so it neither reports a change nor measures the label
  // again.
  if (Value == FLabelText) return;
  FLabelText = Value;
  Relayout();
}

void TPXLineLayer::SetLabelPosition(uint8_t Value) {
  if (Value == FLabelPosition) return;
  FLabelPosition = Value;
  Relayout();
}

// The label switches between FLabelText and the measured length, whose texts differ in size, so a
// relayout is needed.
void TPXLineLayer::SetIsRuler(bool Value) {
  if (Value == (FIsRuler != 0)) return;
  FIsRuler = Value;
  Relayout();
}

void TPXLineLayer::SetLineStartShape(uint8_t Value) {
  if (Value == FLineStartShape) return;
  FLineStartShape = Value;
  Relayout();
}

void TPXLineLayer::SetLineEndShape(uint8_t Value) {
  if (Value == FLineEndShape) return;
  FLineEndShape = Value;
  Relayout();
}

void TPXLineLayer::SetLineShapeSize(int32_t Value) {
  if (Value == FLineShapeSize) return;
  FLineShapeSize = Value;
  Relayout();
}

// Stores the inherited field directly. The generic border setter would also run KindBorderChanged,
// which copies the border's width onto the line itself.
void TPXLineLayer::SetLabelBorderWidth(int32_t Value) {
  FBorderWidth = Value;
  Changed(true);
}

void TPXLineLayer::SetLabelFillColor(TColor Value) {
  FFillColor = Value;
  Changed(true);
}

// The generic border setters stored the inherited fields; the line takes them too.
void TPXLineLayer::KindBorderChanged() {
  FLineColor = FBorderColor;
  FLineWidth = FBorderWidth;
  FLineFillColor = FFillColor;
}

// A resized box overrides the length asked for earlier; -1 makes the next render adopt the length
// it draws.
void TPXLineLayer::KindWidthChanged() { FRequestedLength = -1; }
void TPXLineLayer::KindHeightChanged() { FRequestedLength = -1; }


// --- length and end points -------------------------------------------------------------------

int32_t TPXLineLayer::GetLineLength() const { return Round32(FLineLength); }

// The answers follow the present label and end shapes, so they can change with any setter and
// should not be kept by the caller.
bool TPXLineLayer::SupportsFeature(uint8_t Feature) const {
  // A label box: a label at the start or the end that is a ruler's or has text.
  const bool labelBox = (FLabelPosition == 1 || FLabelPosition == 2) && (FIsRuler || !FLabelText.empty());
  // Comes from the last layout, where labelBox comes from the settings. The constructor leaves the
  // rectangle empty, so features 5 and 9 are refused until a layout has placed the label.
  const bool labelShown = !FLabelRect.IsEmpty();
  // Shape 4 is not among the filled ones: a line with shape 4 at both ends and no label box does
  // not support feature 1.
  const auto filledFigure = [](uint8_t Shape) { return Shape == 1 || Shape == 2 || Shape == 3 || Shape == 5; };
  switch (Feature) {
    case 0: case 3: case 6: return true;
    case 1: return labelBox || filledFigure(FLineStartShape) || filledFigure(FLineEndShape);
    case 2: case 7: return labelBox;
    // A ruler's label is computed from the line, so it is refused here just as a read-only one is.
    case 5: return !FReadOnly && !FIsRuler && labelShown;
    case 9: return labelShown;
    default: return false;
  }
}

void TPXLineLayer::SetLineLength(int32_t Value) {
  // SizeToFit keeps the box's centre and therefore moves its corner. Putting the old position back
  // makes the box grow from its top left: a width going from 100 to 140 would otherwise shift it
  // by -20.
  const double x = FPosX, y = FPosY;
  FRequestedLength = Value;
  SizeToFit();
  SetPosXD(x);
  SetPosYD(y);
}

// Sets rotation, then length, then position. The order matters: where the drawn ends fall inside
// the box depends on the first two, so the position can only be worked out last.
void TPXLineLayer::SetEndPoints(bool Snap, bool AnchorStart, double StartX, double StartY, double EndX, double EndY) {
  double rotate = RadiansToDegrees(PointAngle(EndX, EndY, StartX, StartY));
  if (Snap && FOwner) {
    const double s = FOwner->RotateSnapStep();
    // Rounds an angle of zero or more to the nearest step: with a step of 15, 53 gives Trunc(60.5
    // / 15) = 4 and so 60, while 50 gives 45. A step of zero or less leaves the angle as it is.
    if (s > 0) rotate = double(Trunc((s / 2 + rotate) / s)) * s;
  }
  SetRotate(rotate);
  // The length is kept in whole units: ends 10 apart both ways are 14.14 apart and give 14.
  SetLineLength(Round32(std::hypot(EndX - StartX, EndY - StartY)));
  RefreshDrawnPoints();
  // Without drawn ends there is nothing to anchor by, so the position stays as it was.
  if (IsZeroDPoint(FStartPoint) && IsZeroDPoint(FEndPoint)) return;
  // Only the anchored end is placed on its given point. The other one follows from the rounded
  // length and the possibly snapped angle, so it may lie slightly off.
  if (AnchorStart) {
    SetPosXD(StartX - FStartPoint.X);
    SetPosYD(StartY - FStartPoint.Y);
  } else {
    SetPosXD(EndX - FEndPoint.X);
    SetPosYD(EndY - FEndPoint.Y);
  }
}

// Lays out first when no points are held. Mode 3 fills them but, unlike mode 2, leaves the box's
// size and position alone.
TPoint TPXLineLayer::GetStartPoint() {
  if (IsZeroDPoint(FStartPoint) && IsZeroDPoint(FEndPoint))
    RenderContent(LayerScratchBitmap(), -1, -1, true, false, true, 3, 0);
  // The position is rounded before the point is added: 10.4 and 5.4 give 10 + 5.4 and so 15, where
  // rounding the plain sum of 15.8 would give 16.
  return TPoint(Round32(Round32(FPosX) + FStartPoint.X), Round32(Round32(FPosY) + FStartPoint.Y));
}

// One layout fills both points, so asking for the start and then the end normally renders once at
// most.
TPoint TPXLineLayer::GetEndPoint() {
  if (IsZeroDPoint(FStartPoint) && IsZeroDPoint(FEndPoint))
    RenderContent(LayerScratchBitmap(), -1, -1, true, false, true, 3, 0);
  return TPoint(Round32(Round32(FPosX) + FEndPoint.X), Round32(Round32(FPosY) + FEndPoint.Y));
}

// --- rendering -------------------------------------------------------------------------------

void TPXLineLayer::MeasureDpi(double& DpiX, double& DpiY) const { LayerMeasureDpi(FOwner, DpiX, DpiY); }

// A ruler's text is formatted from the end points of the last layout and is only as current as
// they are. FLabelText is left untouched and shows again when the ruler is switched off.
std::string TPXLineLayer::OutputLabelText() const {
  if (!FIsRuler) return FLabelText;
  double dpiX, dpiY;
  MeasureDpi(dpiX, dpiY);
  std::string text;
  FormatLineLength(FStartPoint, FEndPoint, FRulerUnits, dpiX, dpiY, text);
  return text;
}

// Every mode updates the geometry fields, so even plain drawing changes the layer's state. A
// caller that renders at a foreign size has to save and restore them, as CopyToBitmap does.
void TPXLineLayer::RenderContent(std::unique_ptr<TPXBitmap>& Dest, int32_t Width, int32_t Height, bool FastDrawing,
                                 bool WithAlpha, bool /*FitAspect*/, uint8_t Mode, int32_t /*Reserved*/) {
  // A size below 1 stands for the layer's own, which is what the -1 of the end point getters
  // relies on.
  if (Width < 1) Width = GetWidth();
  if (Height < 1) Height = GetHeight();
  // Layouts only measure text on the canvas: a small target serves them at any box size.
  const bool layout = Mode >= 2;
  PrepareKindRenderTarget(Dest, layout ? 1 : Width, layout ? 1 : Height, WithAlpha);
  double dpiX, dpiY;
  MeasureDpi(dpiX, dpiY);
  // A box 100 wide rendered at 200 gives a factor of 2. The lower bound keeps a box of zero size
  // from dividing by zero.
  const double sx = Width / std::max(FWidth, 1e-9), sy = Height / std::max(FHeight, 1e-9);
  TPXCanvas* canvas = Dest->GetPXCanvas();
  // Stays negative unless the painter reports a size, and a negative size leaves the box unchanged
  // below.
  TPoint needed(-1, -1);
  PaintLineLayer(canvas, 0, 0, Width, Height, sx, sy, Round32(FRotate), FLineColor, FLineWidth,
                 FLineStartShape, FLineEndShape, FLineShapeSize, FLineFillColor, FLabelPosition, FLabelText,
                 FLabelAlignment, FFont.get(), FTextOverflow, FBorderShape, FBorderColor, FBorderWidth, 1.0,
                 FFillColor, FFillColor2, FFillGradient, FFillOpacity, FHorzMargin, FVertMargin,
                 FAntiAlias && !FastDrawing, FAntiAlias != 0, FIsRuler != 0, FRulerUnits, dpiX, dpiY, FStartPoint,
                 FEndPoint, FLabelRect, FLabelOrigin, FStartShapeRecord, FEndShapeRecord, FDrawnPoints, FShapePoints,
                 Mode, FRequestedLength, needed);
  FLineLength = std::hypot(FStartPoint.X - FEndPoint.X, FStartPoint.Y - FEndPoint.Y);
  FMeasuredLength = MeasureLineLength(FStartPoint, FEndPoint, FRulerUnits, dpiX, dpiY);
  // The negated test also catches a NaN, which a loaded record could hold. Once set, the length
  // stays in force for later layouts until a width or height change resets it.
  if (!(FRequestedLength > 0)) FRequestedLength = FLineLength;
  FLabelFontHeight = canvas->GetFont()->Height();
  if (Mode == 2) {
    if (needed.X >= 0 && needed.Y >= 0) {
      FLabelFontHeight = 0;
      // Three line widths is the least side, so that a flat line keeps some height: a need of 200
      // x 5 with a line width of 5 gives 200 x 15.
      const double w = std::max(needed.X, 3 * FLineWidth), h = std::max(needed.Y, 3 * FLineWidth);
      const bool changed = w != FWidth || h != FHeight;
      // The box keeps its centre.
      FPosX += (FWidth - w) / 2;
      // Must come after the shift of FPosX, which is worked out from the old width.
      FWidth = w;
      FPosY += (FHeight - h) / 2;
      FHeight = h;
      // Only a real resize is reported, so fitting a box that already fits stays silent.
      if (changed) Changed(true);
    }
    return;
  }
  // Layout modes have no picture to finish, only a 1 x 1 target.
  if (Mode <= 1) FinishKindRender(this, Dest.get(), WithAlpha);
}

// Renders for output at any size without letting that size's geometry replace the layer's own,
// which the end point getters and the ruler's text go on using.
void TPXLineLayer::CopyToBitmap(std::unique_ptr<TPXBitmap>& Dest, int32_t Width, int32_t Height, bool WithAlpha,
                                bool FitAspect) {
  const TDPoint start = FStartPoint, end = FEndPoint;
  const TRect labelRect = FLabelRect;
  const TPoint labelOrigin = FLabelOrigin;
  const TPXLineEndShapeRecord startShape = FStartShapeRecord, endShape = FEndShapeRecord;
  // FRequestedLength is also an input: if it was unset, the render would fix it at the output's
  // length and later layouts would follow that.
  const double lineLength = FLineLength, requested = FRequestedLength;
  RenderContent(Dest, Width, Height, OwnerOutputFlag(), WithAlpha, FitAspect, 1, 0);
  FStartPoint = start;
  FEndPoint = end;
  FLabelRect = labelRect;
  FLabelOrigin = labelOrigin;
  FStartShapeRecord = startShape;
  FEndShapeRecord = endShape;
  FLineLength = lineLength;
  FRequestedLength = requested;
}

// --- record tail -----------------------------------------------------------------------------

void TPXLineLayer::WriteRecordTail(TStream* Stream) {
  // The order and width of these fields are the stored format, and ReadRecordTail reads them in
  // the same sequence. A further field belongs at the end, read behind a version test.
  TLayerRecordWriter w(Stream);
  w.Int(static_cast<int32_t>(FLineColor));
  w.Int(FLineWidth);
  w.Int(static_cast<int32_t>(FLineFillColor));
  WriteFontToStream(Stream, FFont.get());
  w.WideString(FLabelText);
  w.Byte(FLabelAlignment);
  w.Byte(FLabelPosition);
  w.Byte(FBorderShape);
  w.Byte(FReadOnly);
  w.Int(FLineShapeSize);
  w.Byte(FLineStartShape);
  w.Byte(FLineEndShape);
  w.Double(FRequestedLength);
  w.Byte(FAutoSize);
  w.Byte(FIsRuler);
  w.Byte(static_cast<uint8_t>(FRulerUnits));
  w.Double(FHorzMargin);
  w.Double(FVertMargin);
  w.Byte(FTextOverflow);
}

// Fields go in directly, without setters or layouts. The reader throws on a field that would pass
// RecordEnd, and those an older version lacks keep the values the layer already has.
void TPXLineLayer::ReadRecordTail(TStream* Stream, int32_t Version, int64_t RecordEnd) {
  const int32_t version = Version;
  TLayerRecordReader r(Stream, RecordEnd);
  FLineColor = static_cast<TColor>(r.Int());
  FLineWidth = r.Int();
  FLineFillColor = static_cast<TColor>(r.Int());
  ReadLayerFont(r, FFont.get());
  FLabelText = r.WideString();
  FLabelAlignment = r.Byte();
  FLabelPosition = r.Byte();
  FBorderShape = r.Byte();
  // Only the named shapes can be drawn as the label's border.
  if (FBorderShape >= 100) ThrowLayerRecordCorrupted();
  FReadOnly = r.Byte() != 0;
  FLineShapeSize = r.Int();
  FLineStartShape = r.Byte();
  FLineEndShape = r.Byte();
  if (version > 7001) {
    FRequestedLength = r.Double();
    // Lets GetLineLength answer before the first render has measured the line.
    FLineLength = FRequestedLength;
  } else {
    // Version 7001 and earlier hold 16 bytes here in place of the 8-byte length. They must be
    // consumed, or the fields after them would be read from the wrong place.
    FRequestedLength = -1.0;
    uint8_t skipped[16];
    r.Bytes(skipped, sizeof skipped);
  }
  // The tests build on each other: 7001 has AutoSize, 7002 adds the length, 7004 the ruler fields,
  // and 8000 the margins and overflow.
  if (version > 7000) FAutoSize = r.Byte() != 0;
  if (version > 7003) {
    FIsRuler = r.Byte() != 0;
    FRulerUnits = static_cast<TPXUnits>(r.Byte());
  }
  if (version > 7999) {
    FHorzMargin = r.Double();
    FVertMargin = r.Double();
    FTextOverflow = r.Byte();
  }
}

// --- copy and swap ---------------------------------------------------------------------------

void TPXLineLayer::AssignContent(TPXLayer* Source) {
  // A source of another kind, or none, leaves this layer as it is.
  auto* s = dynamic_cast<TPXLineLayer*>(Source);
  if (!s) return;
  // Comes first because a font change can start a layout unless FUpdating is set; the end points
  // and lengths such a layout writes are then overwritten below.
  FFont->Assign(s->FFont.get());
  FLabelText = s->FLabelText;
  FLineStartShape = s->FLineStartShape;
  FLineEndShape = s->FLineEndShape;
  FLineShapeSize = s->FLineShapeSize;
  FLabelPosition = s->FLabelPosition;
  FAutoSize = s->FAutoSize;
  FBorderShape = s->FBorderShape;
  FLabelAlignment = s->FLabelAlignment;
  FReadOnly = s->FReadOnly;
  FTextOverflow = s->FTextOverflow;
  FLineColor = s->FLineColor;
  FLineWidth = s->FLineWidth;
  FLineFillColor = s->FLineFillColor;
  FHorzMargin = s->FHorzMargin;
  FVertMargin = s->FVertMargin;
  FIsRuler = s->FIsRuler;
  FRulerUnits = s->FRulerUnits;
  // Layout results are copied along with the settings, so the copy can answer its length and end
  // points without rendering.
  FMeasuredLength = s->FMeasuredLength;
  FLineLength = s->FLineLength;
  FRequestedLength = s->FRequestedLength;
  FStartPoint = s->FStartPoint;
  FEndPoint = s->FEndPoint;
  FLabelRect = s->FLabelRect;
  FStartShapeRecord = s->FStartShapeRecord;
  FEndShapeRecord = s->FEndShapeRecord;
  FLabelOrigin = s->FLabelOrigin;
}

// Other must be a line layer: the cast is not checked, unlike the one in AssignContent.
void TPXLineLayer::SwapContent(TPXLayer* Other) {
  auto* o = static_cast<TPXLineLayer*>(Other);
  // The fonts trade contents through a local copy instead of trading pointers, because each font's
  // change event is bound to the layer that created it.
  TFont font;
  font.Assign(FFont.get());
  FFont->Assign(o->FFont.get());
  o->FFont->Assign(&font);
  std::swap(FLabelText, o->FLabelText);
  std::swap(FLineStartShape, o->FLineStartShape);
  std::swap(FLineEndShape, o->FLineEndShape);
  std::swap(FLineShapeSize, o->FLineShapeSize);
  std::swap(FLabelPosition, o->FLabelPosition);
  std::swap(FAutoSize, o->FAutoSize);
  std::swap(FBorderShape, o->FBorderShape);
  std::swap(FLabelAlignment, o->FLabelAlignment);
  std::swap(FReadOnly, o->FReadOnly);
  std::swap(FTextOverflow, o->FTextOverflow);
  std::swap(FLineColor, o->FLineColor);
  std::swap(FLineWidth, o->FLineWidth);
  std::swap(FLineFillColor, o->FLineFillColor);
  std::swap(FHorzMargin, o->FHorzMargin);
  std::swap(FVertMargin, o->FVertMargin);
  std::swap(FIsRuler, o->FIsRuler);
  std::swap(FRulerUnits, o->FRulerUnits);
  std::swap(FMeasuredLength, o->FMeasuredLength);
  std::swap(FLineLength, o->FLineLength);
  std::swap(FRequestedLength, o->FRequestedLength);
  std::swap(FStartPoint, o->FStartPoint);
  std::swap(FEndPoint, o->FEndPoint);
  std::swap(FLabelRect, o->FLabelRect);
  std::swap(FStartShapeRecord, o->FStartShapeRecord);
  std::swap(FEndShapeRecord, o->FEndShapeRecord);
  std::swap(FLabelOrigin, o->FLabelOrigin);
}

std::unique_ptr<TPXLayer> NewLineLayer(IPXLayerOwner* Owner) { return std::make_unique<TPXLineLayer>(Owner); }

// ---------------------------------------------------------------------------------------------
// Property keys

void TPXLineLayer::KindPropertiesToStrings(TStrings* Lines) {
  AddLayerProperty(Lines, "LineColor", LayerColorToText(FLineColor));
  AddLayerProperty(Lines, "LineWidth", IntToStr(FLineWidth));
  AddLayerProperty(Lines, "LineFillColor", LayerColorToText(FLineFillColor));
  LayerFontToStrings(FFont.get(), Lines);
  AddLayerProperty(Lines, "LabelText", FLabelText);
  AddLayerProperty(Lines, "LabelAlignment", IntToStr(FLabelAlignment));
  AddLayerProperty(Lines, "LabelPosition", IntToStr(FLabelPosition));
  AddLayerProperty(Lines, "BorderShape", IntToStr(FBorderShape));
  AddLayerProperty(Lines, "ReadOnly", LayerBoolToText(FReadOnly != 0));
  AddLayerProperty(Lines, "TextOverflow", IntToStr(FTextOverflow));
  AddLayerProperty(Lines, "HorzMargin", FloatToStr(FHorzMargin));
  AddLayerProperty(Lines, "VertMargin", FloatToStr(FVertMargin));
  AddLayerProperty(Lines, "LineEndShape", IntToStr(FLineEndShape));
  AddLayerProperty(Lines, "LineShapeSize", IntToStr(FLineShapeSize));
  AddLayerProperty(Lines, "LineStartShape", IntToStr(FLineStartShape));
  // Written rounded, so 49.6 appears as 50; SetKindProperty takes an incoming 50 as no change.
  AddLayerProperty(Lines, "LineLength", IntToStr(GetLineLength()));
  AddLayerProperty(Lines, "IsRuler", LayerBoolToText(FIsRuler != 0));
  AddLayerProperty(Lines, "RulerUnits", IntToStr(static_cast<int32_t>(FRulerUnits)));
}

// False means a known key with a value that cannot be used. An unknown key answers true with
// Handled false, so the caller has to look at both.
bool TPXLineLayer::SetKindProperty(const std::string& Key, const std::string& Value, bool& Handled) {
  if (!SetLayerFontProperty(FFont.get(), Key, Value, Handled)) return false;
  if (Handled) return true;
  Handled = true;
  int32_t i = 0;
  double d = 0;
  TColor c = 0;
  auto isKey = [&](const char* Name) { return LayerKeyIs(Key, Name); };
  if (isKey("LineColor") || isKey("LineFillColor")) {
    if (!LayerValueToColor(Value, c)) return false;
    isKey("LineColor") ? SetLineColor(c) : SetLineFillColor(c);
  } else if (isKey("LineWidth") || isKey("LabelAlignment") || isKey("LabelPosition") || isKey("BorderShape") ||
             isKey("TextOverflow") || isKey("LineEndShape") || isKey("LineShapeSize") ||
             isKey("LineStartShape") || isKey("LineLength") || isKey("RulerUnits")) {
    if (!LayerValueToInt(Value, i)) return false;
    if (isKey("LineWidth")) SetLineWidth(i);
    else if (isKey("LabelAlignment")) SetLabelAlignment(static_cast<uint8_t>(i));
    else if (isKey("LabelPosition")) SetLabelPosition(static_cast<uint8_t>(i));
    else if (isKey("BorderShape")) {
      // Tested before the cast, since 260 would wrap to 4 and pass the check in SetBorderShape.
      if (i < 0 || i >= 100) return false;  // only the named shapes
      SetBorderShape(static_cast<uint8_t>(i));
    } else if (isKey("TextOverflow")) SetTextOverflow(static_cast<uint8_t>(i));
    else if (isKey("LineEndShape")) SetLineEndShape(static_cast<uint8_t>(i));
    else if (isKey("LineShapeSize")) SetLineShapeSize(i);
    else if (isKey("LineStartShape")) SetLineStartShape(static_cast<uint8_t>(i));
    else if (isKey("LineLength")) {
      // The length is shown rounded: setting the length the line already shows keeps the line
      // as it is (fitting it again to the rounded length would shorten it a little each time).
      if (i != GetLineLength()) SetLineLength(i);
    }
    else SetRulerUnits(static_cast<TPXUnits>(i));
  } else if (isKey("LabelText")) {
    SetLabelText(Value);
  } else if (isKey("ReadOnly")) {
    SetReadOnly(LayerValueToBool(Value));
  } else if (isKey("HorzMargin") || isKey("VertMargin")) {
    if (!LayerValueToReal(Value, d)) return false;
    isKey("HorzMargin") ? SetHorzMargin(d) : SetVertMargin(d);
  } else if (isKey("AutoSize")) {
    SetAutoSize(LayerValueToBool(Value));
  } else if (isKey("SizeToFit")) {
    // An action, not a stored setting: the value is ignored.
    SizeToFit();
  } else if (isKey("IsRuler")) {
    SetIsRuler(LayerValueToBool(Value));
  } else {
    Handled = false;
  }
  return true;
}

