// The imaging annotations of a TIFF file (the marks of TIFF tag 32932) as layers of an image view:
// each mark kind becomes its layer kind with its colours, pen width, font and text.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/hypxutils.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio_view.h"
#include "io/pxiometadata.h"
#include "layers/pxxCanvasUtils.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_polyline.h"
#include "layers/pxxLayers_shape.h"
#include "layers/pxxLayers_text.h"
#include "platform/rtl/SysUtils.h"
#include "view/pixoranview.h"

namespace {

int32_t Field32(const TPXImagingObject& Mark, size_t Offset) {
  int32_t v = 0;
  std::memcpy(&v, Mark.Attributes.data() + Offset, 4);
  return v;
}

// A colour of the record (blue, green, red, 0) as a TColor (red in the low byte).
TColor MarkColor(const TPXImagingObject& Mark, size_t Offset) {
  const uint8_t* c = Mark.Attributes.data() + Offset;
  return static_cast<TColor>(c[2] | (c[1] << 8) | (c[0] << 16));
}

// The record's font (a LOGFONT at offset 48): height, weight, italic, underline, strike-out and
// the zero-padded face name.
void ApplyMarkFont(const TPXImagingObject& Mark, TFont* Font) {
  const int32_t height = Field32(Mark, 48), weight = Field32(Mark, 64);
  const uint8_t* a = Mark.Attributes.data();
  Font->SetHeight(-Trunc32(double(height) * 1000 / 7500));
  const char* face = reinterpret_cast<const char*>(a + 76);
  const std::string name(face, strnlen(face, 32));
  if (!name.empty()) Font->SetName(IsValidUtf8(name) ? name : Windows1252ToUtf8(name));
  TFontStyles style;
  if (weight >= 600) style += TFontStyle::fsBold;
  if (a[68]) style += TFontStyle::fsItalic;
  if (a[69]) style += TFontStyle::fsUnderline;
  if (a[70]) style += TFontStyle::fsStrikeOut;
  Font->SetStyle(style);
}

// The stored bytes: UTF-8 (the settings' FAnnotTextUTF8) or the system code page, which is UTF-8
// here too; bytes that are not valid UTF-8 are read as Windows-1252.
std::string MarkText(const TPXImagingObject& Mark) {
  if (!Mark.HasText || Mark.Text.empty()) return " ";
  return IsValidUtf8(Mark.Text) ? Mark.Text : Windows1252ToUtf8(Mark.Text);
}

void AddMark(TPixoranView* View, const TPXImagingObject& Mark) {
  const int32_t left = Field32(Mark, 4), top = Field32(Mark, 8), right = Field32(Mark, 12), bottom = Field32(Mark, 16);
  const int32_t w = std::max(right - left, 1), h = std::max(bottom - top, 1);
  const TColor color1 = MarkColor(Mark, 20), color2 = MarkColor(Mark, 24);
  const bool highlight = Field32(Mark, 28) != 0;
  const int32_t lineSize = Field32(Mark, 36);
  const auto moved = [&](const TPoint& P) { return TPoint{P.X + left, P.Y + top}; };
  switch (Mark.MarkType()) {
    case 1: {  // embedded image
      if (!Mark.Image || Mark.Image->IsEmpty()) return;
      const int32_t i = View->LayersAdd(pxlkImage, left, top, w, h);
      if (auto* image = dynamic_cast<TPXImageLayer*>(View->Layers(i))) {
        image->Bitmap()->AssignFrom(Mark.Image.get(), true);
        image->Changed(true);
      }
      return;
    }
    case 3: {  // straight line
      if (Mark.Points.size() < 2) return;
      const int32_t i = View->LayersAdd(pxlkLine, left, top, w, h);
      auto* line = dynamic_cast<TPXLineLayer*>(View->Layers(i));
      if (!line) return;
      const TPoint a = moved(Mark.Points[0]), b = moved(Mark.Points[1]);
      line->SetEndPoints(false, true, a.X, a.Y, b.X, b.Y);
      line->SetLineColor(color1);
      line->SetLineWidth(lineSize);
      line->SetTransparency(highlight ? 127 : 255);
      return;
    }
    case 4: {  // freehand line
      if (Mark.Points.empty()) return;
      const int32_t i = View->LayersAdd(pxlkPolyline, left, top, w, h);
      auto* polyline = dynamic_cast<TPXPolylineLayer*>(View->Layers(i));
      if (!polyline) return;
      std::vector<TPoint> points;
      for (const TPoint& p : Mark.Points) points.push_back(moved(p));
      // The box follows the points, which keep their places on the picture: the first pass
      // settles the box the layer was added with, the second sizes it to the points.
      polyline->SetAutoSize(true);
      polyline->SetPoints(points.data(), static_cast<int32_t>(points.size()), pxpbBitmap);
      polyline->UpdateGeometry();
      polyline->SetPoints(points.data(), static_cast<int32_t>(points.size()), pxpbBitmap);
      polyline->SetLineColor(color1);
      polyline->SetLineWidth(lineSize);
      polyline->SetTransparency(highlight ? 127 : 255);
      return;
    }
    case 5:    // hollow rectangle
    case 6: {  // filled rectangle
      const int32_t i = View->LayersAdd(pxlkShape, left, top, w, h);
      auto* shape = dynamic_cast<TPXShapeLayer*>(View->Layers(i));
      if (!shape) return;
      shape->SetShape(pxshRectangle);
      if (Mark.MarkType() == 5) {
        shape->SetBorderColor(color1);
        shape->SetBorderWidth(lineSize);
        shape->SetFillColor(clNone);
      } else {
        shape->SetBorderWidth(0);
        shape->SetBorderColor(clNone);
        shape->SetFillColor(color1);
      }
      if (highlight) shape->SetOpacity(0.5);
      return;
    }
    case 7:
    case 8:
    case 9:
    case 10: {  // texts; 10 is an attached note on its own ground
      const int32_t i = View->LayersAdd(pxlkText, left, top, w, h);
      auto* text = dynamic_cast<TPXTextLayer*>(View->Layers(i));
      if (!text) return;
      ApplyMarkFont(Mark, text->Font());
      text->Font()->SetColor(Mark.MarkType() == 10 ? color2 : color1);
      text->SetFillColor(Mark.MarkType() == 10 ? color1 : clNone);
      text->SetBorderWidth(0);
      text->SetBorderColor(clNone);
      text->SetTextAlignment(0);
      text->SetText(MarkText(Mark));
      text->SetPosX(left);
      text->SetPosY(top);
      text->SetWidth(w);
      text->SetHeight(h);
      return;
    }
    default:  // image references and the other kinds are kept, not shown
      return;
  }
}

}  // namespace

bool CopyImagingAnnotToView(const TPXImagingAnnot& Annot, IPXIOView* Target) {
  auto* view = dynamic_cast<TPixoranView*>(Target);
  if (!view) return false;
  for (int32_t i = 0; i < Annot.GetCount(); ++i) AddMark(view, *Annot.GetObject(i));
  view->Update();
  return true;
}
