// TPXTextLayer's rendering: plain text through DrawTextBox, rich text through DrawRichTextBox
// and the hidden rich edit, turned by quarter turns afterwards; the output copy.
#include <algorithm>
#include <cmath>

#include "core/hypxutils.h"
#include "core/pxcanvas.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pxioparams.h"
#include "layers/pxxCanvasUtils.h"
#include "layers/pxxLayers_draw.h"
#include "layers/pxxLayers_linecommon.h"
#include "layers/pxxLayers_text.h"
#include "layers/pxxLayers_textdraw.h"
#include "platform/gdi/Graphics.h"

namespace {

// The measuring resolution and scales of a ruler: the owner's picture DPI times its measure
// scale, and its zoom; without owner the settings' default DPI at 100 %.
struct TRulerMeasure {
  // The scales are factors, 1.0 standing for a zoom of 100 %.
  double DpiX, DpiY, ScaleX, ScaleY;
};

// The DPI is asked for even without an owner, and only the zoom needs one: a zoom of 250 gives the
// factor 2.5, no owner leaves 1.0.
TRulerMeasure RulerMeasure(IPXLayerOwner* Owner) {
  TRulerMeasure m{0, 0, 1.0, 1.0};
  LayerMeasureDpi(Owner, m.DpiX, m.DpiY);
  if (!Owner) return m;
  m.ScaleX = Owner->ZoomX() / 100.0;
  m.ScaleY = Owner->ZoomY() / 100.0;
  return m;
}

// The canvas is fetched only after the target is prepared, because the preparation receives the
// owning pointer itself and not just the bitmap.
TPXCanvas* PrepareTarget(std::unique_ptr<TPXBitmap>& Dest, int32_t Width, int32_t Height, bool WithAlpha) {
  PrepareKindRenderTarget(Dest, Width, Height, WithAlpha);
  return Dest->GetPXCanvas();
}

}  // namespace

// For a ruler the area comes from ClientRect, so no render is needed first; RenderPlainText
// measures its target rectangle instead. FText is never overwritten by the measured text.
std::string TPXTextLayer::OutputText() const {
  std::string text = FText;
  if (FIsRuler) {
    const TRulerMeasure m = RulerMeasure(FOwner);
    FormatBoxArea(ClientRect(), FRulerUnits, FBorderShape == 0, m.DpiX, m.DpiY, m.ScaleX, m.ScaleY, text);
  }
  return text;
}

// A stored ratio wins over the shape's preferred one, 0 meaning that none is stored. A ruler never
// gets a ratio, whatever the lock says.
double TPXTextLayer::BorderAspect() const {
  if (!FAspectRatioLocked || FIsRuler) return 0;
  return FStoredAspectRatio != 0 ? FStoredAspectRatio : ShapePreferredAspectRatio(static_cast<TPXShape>(FBorderShape));
}

// Example: a 200 x 50 box that needs 150 x 80 is set to 200 x 80 with GrowOnly and to 150 x 80
// without. A need of 4 x 30 without GrowOnly gives 10 x 30.
void TPXTextLayer::ApplyNeededSize(int32_t NeededWidth, int32_t NeededHeight, bool GrowOnly) {
  if (GrowOnly) {
    SetWidth(std::max(GetWidth(), NeededWidth));
    SetHeight(std::max(GetHeight(), NeededHeight));
  } else {
    SetWidth(std::max(10, NeededWidth));
    SetHeight(std::max(10, NeededHeight));
  }
}

void TPXTextLayer::FinishAlpha(TPXBitmap* Dest, bool WithAlpha) {
  if (WithAlpha) Dest->SyncAlpha32(true, true);
  else Dest->RemoveAlphaChannel(false, clWhite);
}

// The rich path needs formatting on, some RTF and no ruler, since a ruler's text is generated as
// plain text. Anything else falls back to FText in the layer's font.
void TPXTextLayer::RenderContent(std::unique_ptr<TPXBitmap>& Dest, int32_t Width, int32_t Height, bool /*FastDrawing*/,
                                 bool WithAlpha, bool FitAspect, uint8_t Mode, int32_t Reserved) {
  if (FEnableFormatting && !FRichText.empty() && !FIsRuler)
    RenderRichText(Dest, Width, Height, WithAlpha, FitAspect, Mode, Reserved);
  else
    RenderPlainText(Dest, Width, Height, WithAlpha, FitAspect, Mode, Reserved);
}

void TPXTextLayer::RenderPlainText(std::unique_ptr<TPXBitmap>& Dest, int32_t Width, int32_t Height, bool WithAlpha,
                                   bool FitAspect, uint8_t Mode, int32_t Reserved) {
  // A size below 1 asks for the layer's original size; the second clamp covers an original size
  // that is itself below 1.
  if (Width < 1) Width = GetOriginalWidth();
  if (Height < 1) Height = GetOriginalHeight();
  Width = std::max(1, Width);
  Height = std::max(1, Height);
  TPXCanvas* canvas = PrepareTarget(Dest, Width, Height, WithAlpha);
  TRect r(0, 0, Dest->Width(), Dest->Height());
  // The rectangle is passed as a copy because r also receives the result.
  if (FitAspect) CalcFitRect(GetWidth(), GetHeight(), TRect(r), true, true, true, true, 0, false, r);
  const double aspect = BorderAspect();
  // Target pixels per layer pixel: a layer 200 wide rendered 400 wide gives 2.0. The lower bound
  // of 1 prevents a division by zero.
  const double scaleX = double(Width) / std::max(1, GetWidth());
  const double scaleY = double(Height) / std::max(1, GetHeight());

  std::string text = FText;
  const TRulerMeasure m = RulerMeasure(FOwner);
  if (FIsRuler) FormatBoxArea(r, FRulerUnits, FBorderShape == 0, m.DpiX, m.DpiY, m.ScaleX, m.ScaleY, text);
  // Measured for every plain render, ruler or not, and before the mode is looked at.
  FMeasuredArea = MeasureBoxArea(r, FRulerUnits, FBorderShape == 0, m.DpiX, m.DpiY, m.ScaleX, m.ScaleY);

  TRect textRect;
  TPoint needed(0, 0);
  DrawTextBox(canvas, r.Left, r.Top, r.Right, r.Bottom, scaleX, scaleY, text, FFont.get(), FTextAlignment, FTextLayout,
              Round32(FRotate), FTextOverflow, FWordWrap, 0, FBorderColor, FBorderWidth, FFillOpacity, FFillColor,
              FFillColor2, FFillGradient, FFillOpacity, FHorzMargin, FVertMargin, FAutoSize, FAntiAlias, FBorderShape,
              Round32(FBorderRotate), aspect, textRect, FShapePoints, FDrawnPoints, Mode, needed);
  FTextOrigin = textRect.TopLeft();
  // Read after DrawTextBox, from the font the canvas then holds.
  FTextFontHeight = canvas->GetFont()->Height();
  // Mode 2 is the size layout behind SizeToFit: nothing is finished as a picture, and Reserved
  // carries the GrowOnly choice.
  if (Mode == 2) {
    FTextFontHeight = 0;
    ApplyNeededSize(needed.X, needed.Y, Reserved != 0);
    return;
  }
  // Mode 3 refreshes the stored results, such as origin and font height, but skips the alpha step
  // and the event.
  if (Mode == 3) return;
  FinishAlpha(Dest.get(), WithAlpha);
  FireBeforeDrawLayer(Dest.get());
}

void TPXTextLayer::RenderRichText(std::unique_ptr<TPXBitmap>& Dest, int32_t Width, int32_t Height, bool WithAlpha,
                                  bool FitAspect, uint8_t Mode, int32_t Reserved) {
  if (Width < 1) Width = GetOriginalWidth();
  if (Height < 1) Height = GetOriginalHeight();
  Width = std::max(1, Width);
  Height = std::max(1, Height);
  // The text is laid out upright and the picture turned by the nearest quarter afterwards.
  double a = FRotate;
  NormalizeAngle360F(a);
  // Rounds to the nearest quarter: 44 degrees gives 0, 45 gives 1, and 315 gives 4, which the
  // remainder brings back to 0.
  const int32_t quarter = Trunc32((a + 45) / 90) % 4;
  double scaleX = double(Width) / std::max(1, GetWidth());
  double scaleY = double(Height) / std::max(1, GetHeight());
  // A sideways text is laid out on a target with its sides exchanged: a 300 x 100 request is drawn
  // as 100 x 300 and gets its shape back from the final turn.
  if (quarter == 1 || quarter == 3) {
    std::swap(Width, Height);
    std::swap(scaleX, scaleY);
  }
  TPXCanvas* canvas = PrepareTarget(Dest, Width, Height, WithAlpha);
  TRect r(0, 0, Dest->Width(), Dest->Height());
  if (FitAspect) CalcFitRect(GetWidth(), GetHeight(), TRect(r), true, true, true, true, 0, false, r);
  const double aspect = BorderAspect();

  EnsureRichEdit();
  // The RTF must be loaded before DrawRichTextBox, which asks the editor for the text's width and
  // height.
  FRichEdit->SetRTFText(FRichText);
  TRect layerRect, targetRect;
  TPoint needed(0, 0);
  // PaintText is false: this call lays out the text and draws only border and fill. The text is
  // painted further down, after the alpha step, into the targetRect received here.
  DrawRichTextBox(canvas, r.Left, r.Top, r.Right, r.Bottom, scaleX, scaleY, FRichEdit.get(), false, FTextAlignment,
                  FTextLayout, FWordWrap, FBorderColor, FBorderWidth, FFillOpacity, FFillColor, FFillColor2,
                  FFillGradient, FFillOpacity, FHorzMargin, FVertMargin, FAutoSize, FAntiAlias, FBorderShape, aspect,
                  layerRect, targetRect, FShapePoints, FDrawnPoints, Mode, needed);
  // Picks the corner of the upright text rectangle that a clockwise turn by these quarters would
  // bring to the top left.
  switch (quarter) {
    case 1: FTextOrigin = TPoint(targetRect.Left, targetRect.Bottom); break;
    case 2: FTextOrigin = TPoint(targetRect.Right, targetRect.Bottom); break;
    case 3: FTextOrigin = TPoint(targetRect.Right, targetRect.Top); break;
    default: FTextOrigin = targetRect.TopLeft(); break;
  }
  FTextFontHeight = FRichEdit->GetTextAttributesHeight();
  if (Mode == 2) {
    ApplyNeededSize(needed.X, needed.Y, Reserved != 0);
    return;
  }
  if (Mode == 3) return;
  FinishAlpha(Dest.get(), WithAlpha);
  FRichEdit->AddTransparentStyle();
  FRichEdit->PaintToDC(Dest->GetCanvas()->Handle(), targetRect, 0, 0, scaleX, scaleY);
  // Comes last so that box and text turn together.
  if (quarter != 0) Dest->Rotate(quarter * 90.0, 1, clWhite);
  FireBeforeDrawLayer(Dest.get());
}

void TPXTextLayer::CopyToBitmap(std::unique_ptr<TPXBitmap>& Dest, int32_t Width, int32_t Height, bool WithAlpha,
                                bool FitAspect) {
  // RenderContent overwrites FTextOrigin with the copy's position, so the value of the last
  // ordinary render is kept aside and put back.
  const TPoint origin = FTextOrigin;
  // Without a bitmap, or with one that has no format yet, there is nothing to preserve and the
  // copy becomes 24-bit RGB.
  const TPXPixelFormat format = Dest && Dest->PixelFormat() != pxNoFormat ? Dest->PixelFormat() : px24RGB;
  RenderContent(Dest, Width, Height, OwnerOutputFlag(), WithAlpha, FitAspect, 1, 0);
  if (Dest) Dest->SetPixelFormat(format);
  FTextOrigin = origin;
}
