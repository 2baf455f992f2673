// The layers as SVG elements and as drawing on a PDF page: pictures, shapes, polylines, angles
// and text boxes as vector elements; the other kinds through their rendering as a picture. And
// the PDF page on which every visible layer draws itself.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/hypxutils.h"
#include "core/hypxutils_text.h"
#include "core/pxxBitmaps.h"
#include "io/pxioparams.h"
#include "layers/pxpdf.h"
#include "layers/pxxLayers.h"
#include "layers/pxxLayers_angle.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_polyline.h"
#include "layers/pxxLayers_shape.h"
#include "layers/pxxLayers_text.h"
#include "layers/pxxSVG.h"
#include "platform/gdi/Graphics.h"
#include "platform/gdi/WinGdi.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The alpha the SVG elements take: Transparency, or the opacity when Transparency is full.
int32_t SvgAlpha(const TPXLayer* L) {
  // With Transparency at 255 the opacity decides, so 0.6 gives 153. Any lower Transparency is
  // taken as it is, and the opacity does not enter into it.
  return L->Transparency() == 255 ? static_cast<int32_t>(Round(L->Opacity() * 255)) : L->Transparency();
}

// Maps layer coordinates to the PDF page: shift by the offset, scale, then add the margin, which
// is itself not scaled. With Scale 2, Margin 10 and OffsetX -5, a layer x of 25 becomes (25 - 5) *
// 2 + 10 = 50. The initial values map a point onto itself.
struct TPlacement {
  double Scale = 1;
  int32_t Margin = 0;
  int32_t OffsetX = 0;
  int32_t OffsetY = 0;
  double X(double LayerX) const { return (LayerX + OffsetX) * Scale + Margin; }
  double Y(double LayerY) const { return (LayerY + OffsetY) * Scale + Margin; }
};

// Each SaveToPDF takes the placement once and uses it for all parts of its layer, so that they
// stay aligned.
TPlacement PlacementOf(const TPXLayer* L) {
  TPlacement p;
  L->GetPDFPlacement(p.Scale, p.Margin, p.OffsetX, p.OffsetY);
  return p;
}

// The layer rendered into a temporary picture layer (twice its size), which writes itself.
std::unique_ptr<TPXImageLayer> RenderedCopy(TPXLayer* L) {
  // The result can be null, and both callers test it before use.
  return TPXImageLayer::CreateFromLayer(L->Owner(), L, 2.0, false);
}

// Null for a layer without an owner, so callers need a fallback of their own.
TIOParams* OwnerParams(const TPXLayer* L) { return L->Owner() ? L->Owner()->OutputParams() : nullptr; }

// Points mapped from their bounding box onto Rect (keeping their aspect ratio when Keep).
std::vector<TDPoint> ScalePointsToRect(const std::vector<TDPoint>& Points, double X1, double Y1, double X2, double Y2,
                                       bool Keep) {
  std::vector<TDPoint> out(Points);
  // Leaves before Points[0] is touched, which an empty list does not have.
  if (Points.empty()) return out;
  double minX = Points[0].X, maxX = minX, minY = Points[0].Y, maxY = minY;
  for (const TDPoint& p : Points) {
    minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
    minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
  }
  // Points on one vertical or horizontal line have no extent in one direction. A factor of 1
  // avoids the division by zero, and those points land on X1 or Y1.
  double sx = maxX > minX ? (X2 - X1) / (maxX - minX) : 1;
  double sy = maxY > minY ? (Y2 - Y1) / (maxY - minY) : 1;
  // The smaller factor fits both ways: points spanning 100 by 50 in a 200 by 200 rectangle give 2
  // and 4, so both become 2 and the result is 200 by 100. It starts at the top left corner and is
  // not centred.
  if (Keep) sx = sy = std::min(sx, sy);
  for (TDPoint& p : out) {
    p.X = X1 + (p.X - minX) * sx;
    p.Y = Y1 + (p.Y - minY) * sy;
  }
  return out;
}

// The polyline's points in picture coordinates with its rotation applied, from a copy: the
// layer's own points and box stay as they were.
std::vector<TDPoint> TurnedPoints(TPXPolylineLayer* L) {
  TPXPolylineLayer copy(nullptr);
  copy.Assign(L);
  // Has to come before GetPoints, because the callers pass an angle of 0 along with these points
  // and rely on the turn being in them.
  copy.ApplyRotation();
  std::vector<TDPoint> points;
  copy.GetPoints(points, pxpbBitmap);
  return points;
}

// What the label box, its text and the end figures of a line are drawn with: along the line
// (positions 3 to 6) the label has no box and its text follows the line's direction.
struct TLineStyle {
  // Fills the end figures as well as the label box. clNone leaves both unfilled.
  TColor Fill;
  int32_t Alignment;
  // Stays 0 unless the label runs along the line.
  double TextAngle;
  int32_t LabelBorderWidth;
};

TLineStyle LineStyleOf(TPXLineLayer* L) {
  // The end figures are kept as the last paint drew them, which may be older than the layer's
  // settings (or missing when it was never painted): an output paint at the layer's own size
  // lays out the line, its figures and its label afresh.
  L->RenderContent(LayerScratchBitmap(), -1, -1, true, false, true, 1, 0);
  // Here Fill is clNone, so the end figures are unfilled too, and the label takes the line's own
  // rotation.
  if (L->LabelPosition() >= 3 && L->LabelPosition() <= 6) return {clNone, 2, L->Rotate(), 0};
  // Away from the line a label without a fill colour gets white, so its box covers what lies
  // beneath it.
  const TColor fill = L->GetLabelFillColor() == clNone ? clWhite : L->GetLabelFillColor();
  return {fill, L->LabelAlignment(), 0, L->GetLabelBorderWidth()};
}

bool LineLabelShown(TPXLineLayer* L, const std::string& Text) {
  // A rectangle whose left and right are both 0 is taken as a label that was not laid out.
  // LabelRect is refreshed by the paint in LineStyleOf, so that call has to come first.
  return !Text.empty() && (L->LabelRect().Left != 0 || L->LabelRect().Right != 0);
}

// Circles and dots are ellipses over their record's two corners.
bool FigureIsEllipse(const TPXLineEndShapeRecord& R) { return R.Kind == 2 || R.Kind == 7; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Every kind: through the rendering

void TPXLayer::GetSVGText(std::string& Text) {
  // The text is cleared first, so a copy that cannot be made leaves an empty string and not the
  // caller's old content. The copy is a picture layer with its own override, so the call does not
  // come back here.
  Text.clear();
  if (std::unique_ptr<TPXImageLayer> image = RenderedCopy(this)) image->GetSVGText(Text);
}

// The fallback for kinds without vector output, also called by TPXShapeLayer when its figure
// cannot be drawn. The result is false when there is no owner, no builder or no rendered copy, and
// otherwise whatever the picture layer reports.
bool TPXLayer::SaveToPDF(TPXPDFBuilder* Builder) {
  if (!FOwner || !Builder) return false;
  std::unique_ptr<TPXImageLayer> image = RenderedCopy(this);
  return image && image->SaveToPDF(Builder);
}

// ---------------------------------------------------------------------------------------------
// Pictures

void TPXImageLayer::GetSVGText(std::string& Text) {
  // A picture layer without output parameters still writes itself, using file type 8.
  const TIOParams* p = OwnerParams(this);
  Text = SvgImageElement(FBitmap.get(), p ? p->SVG_ImageFileType : 8, GetPosX(), GetPosY(), GetWidth(), GetHeight(),
                         BorderWidth(), BorderColor(), Rotate(), SvgAlpha(this));
}

bool TPXImageLayer::SaveToPDF(TPXPDFBuilder* Builder) {
  if (!FOwner || !Builder || !FBitmap || FBitmap->IsEmpty()) return false;
  const TPlacement pl = PlacementOf(this);
  // DrawImage expects a progress record with an abort flag. This one lives for the length of the
  // call and its flag starts as false.
  TPXProgressRecord progress;
  TPXAbortFlag flag{false};
  progress.Aborting = &flag;
  TIOParams scratch;
  // The owner's settings are used in place when there are any, and otherwise the default values in
  // scratch. The latter has to outlive the DrawImage call below.
  TIOParams* params = OwnerParams(this);
  Builder->DrawImage(static_cast<int32_t>(Round(GetWidth() * pl.Scale)), static_cast<int32_t>(Round(GetHeight() * pl.Scale)),
                     pl.X(GetPosX()), pl.Y(GetPosY()), FBitmap.get(), Rotate(), Opacity(), params ? params : &scratch,
                     progress);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Shapes

void TPXShapeLayer::GetSVGText(std::string& Text) {
  Text = SvgShapeElement(static_cast<uint8_t>(Shape()), GetPosX(), GetPosY(), GetWidth(), GetHeight(), BorderWidth(),
                         BorderColor(), FillColor(), Rotate(), SvgAlpha(this), ShapeModifier());
  // An empty element means the shape has no vector form here, so the layer is written as a
  // rendered picture instead.
  if (Text.empty()) TPXLayer::GetSVGText(Text);
}

bool TPXShapeLayer::SaveToPDF(TPXPDFBuilder* Builder) {
  if (!FOwner || !Builder) return false;
  const TPlacement pl = PlacementOf(this);
  const int32_t x = GetPosX(), y = GetPosY();
  // The builder takes two opposite corners, not a size, so the far corner is mapped through the
  // placement like the near one. The border width is a length and gets the scale without offset or
  // margin.
  if (Builder->DrawShape(static_cast<uint8_t>(Shape()), -static_cast<int32_t>(Round(Rotate())), pl.X(x), pl.Y(y),
                         pl.X(x + GetWidth()), pl.Y(y + GetHeight()), BorderColor(), BorderWidth() * pl.Scale, Opacity(),
                         FillColor() != clNone, FillColor(), Opacity()))
    return true;
  // Reached when the builder reports that it did not draw the shape. The rendered picture takes
  // its place.
  return TPXLayer::SaveToPDF(Builder);
}

// ---------------------------------------------------------------------------------------------
// Polylines

void TPXPolylineLayer::GetSVGText(std::string& Text) {
  const int32_t x = GetPosX(), y = GetPosY(), w = GetWidth(), h = GetHeight(), bw = BorderWidth();
  // The turned points are fitted into the layer's box less room for the stroke. With x 10, width
  // 100 and border 4 they run from 12 to 106, so half the stroke still lies inside the box from 10
  // to 110. The half is an integer division: a border of 5 gives 2.
  const std::vector<TDPoint> points = ScalePointsToRect(TurnedPoints(this), x + bw / 2, y + bw / 2, x + w - bw,
                                                        y + h - bw, AspectRatioLocked());
  // The rotation is in the points already.
  Text = SvgPolylineElement(points, static_cast<int32_t>(points.size()), PolylineClosed(), bw, BorderColor(),
                            FillColor(), 0, TPoint{x + w / 2, y + h / 2}, SvgAlpha(this));
}

bool TPXPolylineLayer::SaveToPDF(TPXPDFBuilder* Builder) {
  if (!FOwner || !Builder) return false;
  const TPlacement pl = PlacementOf(this);
  const int32_t x = GetPosX(), y = GetPosY(), w = GetWidth(), h = GetHeight(), bw = BorderWidth();
  // The same inset box as for SVG, but its corners are mapped to the page and rounded first. The
  // points inside it keep their fractions.
  const std::vector<TDPoint> points =
      ScalePointsToRect(TurnedPoints(this), Round(pl.X(x + bw / 2)), Round(pl.Y(y + bw / 2)), Round(pl.X(x + w - bw)),
                        Round(pl.Y(y + h - bw)), AspectRatioLocked());
  // Without points there is nothing to draw, and points.front() below needs at least one.
  if (points.empty()) return false;
  std::vector<TDPoint> path(points);
  // An open polyline is not filled, even when the layer has a fill colour.
  const bool filled = PolylineClosed() && FillColor() != clNone;
  // The path is closed by repeating its first point, so a triangle is passed as four points. The
  // SVG element takes a closed flag instead.
  if (PolylineClosed()) path.push_back(points.front());
  Builder->DrawPolyline(path, BorderColor(), bw * pl.Scale, Opacity(), 0, filled, FillColor(), Opacity());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Lines

void TPXLineLayer::GetSVGText(std::string& Text) {
  const int32_t alpha = SvgAlpha(this);
  // Must run before any point, figure or label rectangle is read, because its paint lays them out
  // again.
  const TLineStyle st = LineStyleOf(this);
  const int32_t x = GetPosX(), y = GetPosY();
  // Line points are relative to the layer's position. With x 10 a point at 2.6 becomes 12.6 and is
  // rounded to 13.
  auto at = [&](const TDPoint& P) {
    return TPoint{static_cast<int32_t>(Round(x + P.X)), static_cast<int32_t>(Round(y + P.Y))};
  };
  Text = SvgLineElement(at(StartPoint()), at(EndPoint()), LineWidth(), LineColor(), alpha);
  for (const TPXLineEndShapeRecord* r : {&StartShapeRecord(), &EndShapeRecord()}) {
    // An end without a figure has no points in its record.
    if (r->Count <= 0) continue;
    if (FigureIsEllipse(*r)) {
      const TPoint a = at(r->Points[0]), b = at(r->Points[1]);
      // The two corners can come in any order, while the element wants a top left and a size: x
      // values of 30 and 20 give left 20 and width 10.
      Text += SvgShapeElement(0, std::min(a.X, b.X), std::min(a.Y, b.Y), std::abs(b.X - a.X), std::abs(b.Y - a.Y),
                              LineWidth(), LineColor(), st.Fill, 0, alpha, 0);
    } else {
      std::vector<TPoint> points;
      // Count is limited to the size of the point array, so a larger count does not read past its
      // end.
      for (int32_t i = 0; i < std::min<int32_t>(r->Count, int32_t(r->Points.size())); ++i)
        points.push_back(at(r->Points[size_t(i)]));
      // Kind 4 is the one figure written as an open polyline. The others are closed.
      Text += SvgPolylinePointsElement(points, static_cast<int32_t>(points.size()), r->Kind != 4, LineWidth(),
                                       LineColor(), st.Fill, 0, TPoint{0, 0}, alpha);
    }
  }
  // The label is appended after the line and its figures, and SVG paints later elements over
  // earlier ones.
  const std::string label = OutputLabelText();
  if (!LineLabelShown(this, label)) return;
  const TRect box{x + LabelRect().Left, y + LabelRect().Top, x + LabelRect().Right, y + LabelRect().Bottom};
  Text += SvgShapeElement(BorderShape(), box.Left, box.Top, box.Width(), box.Height(), st.LabelBorderWidth,
                          GetLabelBorderColor(), st.Fill, 0, alpha, 0);
  // The text keeps clear of the border by the line width plus 3, so a width of 2 gives 5. Without
  // a line colour the inset is 0.
  Text += SvgWrappedTextElements(label, Font(), box, st.Alignment, 2, st.TextAngle,
                                 LineColor() != clNone ? LineWidth() + 3 : 0, alpha);
}

bool TPXLineLayer::SaveToPDF(TPXPDFBuilder* Builder) {
  if (!FOwner || !Builder) return false;
  const TPlacement pl = PlacementOf(this);
  // Paints the line afresh, so it has to precede the reading of the points, figures and label
  // below.
  const TLineStyle st = LineStyleOf(this);
  const int32_t x = GetPosX(), y = GetPosY();
  // Layer points become whole page units here, after scaling. Ellipses and the label are mapped
  // directly and keep their fractions.
  auto page = [&](const TDPoint& P) {
    return TPoint{static_cast<int32_t>(Round(pl.X(x + P.X))), static_cast<int32_t>(Round(pl.Y(y + P.Y)))};
  };
  const double width = LineWidth() * pl.Scale;
  const std::array<TPoint, 2> line{page(StartPoint()), page(EndPoint())};
  Builder->DrawPolylinePoints(line, 2, LineColor(), width, Opacity(), 0, false, clNone, Opacity());
  // False for a label along the line, where Fill is clNone. The same flag serves the end figures
  // and the label box.
  const bool filled = st.Fill != clNone;
  for (const TPXLineEndShapeRecord* r : {&StartShapeRecord(), &EndShapeRecord()}) {
    if (r->Count <= 0) continue;
    if (FigureIsEllipse(*r)) {
      Builder->DrawEllipse(LineColor(), filled, pl.X(x + r->Points[0].X), pl.Y(y + r->Points[0].Y),
                           pl.X(x + r->Points[1].X), pl.Y(y + r->Points[1].Y), width, Opacity(), st.Fill, Opacity());
    } else {
      std::vector<TPoint> points;
      for (int32_t i = 0; i < std::min<int32_t>(r->Count, int32_t(r->Points.size())); ++i)
        points.push_back(page(r->Points[size_t(i)]));
      Builder->DrawPolylinePoints(points, static_cast<int32_t>(points.size()), LineColor(), width, Opacity(), 0,
                                  filled, st.Fill, Opacity());
    }
  }
  const std::string label = OutputLabelText();
  if (LineLabelShown(this, label)) {
    const TRect& r = LabelRect();
    Builder->DrawShape(BorderShape(), 0, pl.X(x + r.Left), pl.Y(y + r.Top), pl.X(x + r.Right), pl.Y(y + r.Bottom),
                       GetLabelBorderColor(), st.LabelBorderWidth * pl.Scale, Opacity(), filled, st.Fill, Opacity());
    // Without a font the label's box is still drawn and just the text is left out.
    if (Font()) {
      // Turns points into the layer's pixels and then into page units: 12 points at 96 pixels per
      // inch is 16, and with a Scale of 0.5 it becomes 8.
      const double size = Font()->Size() * pl.Scale * Font()->PixelsPerInch() / 72.0;
      Builder->DrawText(label, Font(), pl.X(x + LabelOrigin().X), pl.Y(y + LabelOrigin().Y), size, st.TextAngle,
                        Opacity());
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Angles

void TPXAngleLayer::GetSVGText(std::string& Text) {
  Text.clear();
  // An angle needs two ends and a vertex. With fewer points the text stays empty.
  if (GetPointCount() < 3) return;
  std::array<TPoint, 3> p;
  GetPoints(p, pxpbBitmap);
  const int32_t alpha = SvgAlpha(this);
  // Point 1 is the vertex, so both arms start there and run to points 0 and 2.
  Text = SvgLineElement(p[1], p[0], LineWidth(), LineColor(), alpha) +
         SvgLineElement(p[1], p[2], LineWidth(), LineColor(), alpha);
  // The measured angle is formatted with the layer's number of digits and then merged with the
  // label text. The PDF output builds the same string, so a change here belongs there too.
  const std::string label = FormatLayerLabel(LabelText(), FloatToTextDecimals(FloatDigits(), false, GetAngle()));
  if (!label.empty()) {
    const int32_t lx = static_cast<int32_t>(Round(InnerBox().X + LabelPos().X));
    const int32_t ly = static_cast<int32_t>(Round(InnerBox().Y + LabelPos().Y));
    // The label position is relative to the inner box, and the text gets a fixed room of 200 by
    // 100: a label at 40, 30 has the rectangle 40, 30, 240, 130.
    Text += SvgWrappedTextElements(label, Font(), TRect{lx, ly, lx + 200, ly + 100}, 0, 0, 0, 0, alpha);
  }
}

bool TPXAngleLayer::SaveToPDF(TPXPDFBuilder* Builder) {
  // The point count is checked before GetPoints, since the code below relies on all three entries.
  if (!FOwner || !Builder || GetPointCount() < 3) return false;
  const TPlacement pl = PlacementOf(this);
  std::array<TPoint, 3> p;
  GetPoints(p, pxpbBitmap);
  std::array<TPoint, 3> page;
  for (size_t i = 0; i < 3; ++i)
    page[i] = TPoint{static_cast<int32_t>(Round(pl.X(p[i].X))), static_cast<int32_t>(Round(pl.Y(p[i].Y)))};
  // Both arms are drawn as separate open lines from the vertex, without fill.
  const std::array<TPoint, 2> arm1{page[1], page[0]}, arm2{page[1], page[2]};
  Builder->DrawPolylinePoints(arm1, 2, LineColor(), LineWidth() * pl.Scale, Opacity(), 0, false, clNone, Opacity());
  Builder->DrawPolylinePoints(arm2, 2, LineColor(), LineWidth() * pl.Scale, Opacity(), 0, false, clNone, Opacity());
  const std::string label = FormatLayerLabel(LabelText(), FloatToTextDecimals(FloatDigits(), false, GetAngle()));
  // Without a font the arms are still drawn and the method still reports success.
  if (!label.empty() && Font()) {
    const double size = Font()->Size() * pl.Scale * Font()->PixelsPerInch() / 72.0;
    Builder->DrawText(label, Font(), pl.X(InnerBox().X + LabelPos().X), pl.Y(InnerBox().Y + LabelPos().Y), size, 0,
                      Opacity());
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Text boxes

void TPXTextLayer::GetSVGText(std::string& Text) {
  const int32_t alpha = SvgAlpha(this);
  // Text keeps 3 units clear of a visible border, so a border of 2 gives 5. Without a border
  // colour the width does not count.
  const int32_t inset = BorderColor() != clNone ? BorderWidth() + 3 : 0;
  // Formatted text is turned in quarter steps: 44 degrees gives 89 / 90, cut to 0, while 50 gives
  // 95 / 90, cut to 1 and so 90 degrees. Plain text takes the exact rotation.
  const double angle = EnableFormatting() ? Trunc((Rotate() + 45) / 90) * 90.0 : Rotate();
  const int32_t x = GetPosX(), y = GetPosY(), w = GetWidth(), h = GetHeight();
  // The box comes first so that the text lies on top of its fill. It turns by BorderRotate,
  // separately from the angle of the text.
  Text = SvgShapeElement(BorderShape(), x, y, w, h, BorderWidth(), BorderColor(), FillColor(), BorderRotate(), alpha, 0);
  Text += SvgWrappedTextElements(OutputText(), Font(), TRect{x, y, x + w, y + h}, TextAlignment(), TextLayout(), angle,
                                 inset, alpha);
}

bool TPXTextLayer::SaveToPDF(TPXPDFBuilder* Builder) {
  if (!FOwner || !Builder) return false;
  // Room kept free of text inside a border.
  const int32_t k = BorderColor() == clNone ? 0 : std::max(1, BorderWidth());
  const TPlacement pl = PlacementOf(this);
  const int32_t x = GetPosX(), y = GetPosY(), w = GetWidth(), h = GetHeight();
  // With neither a border nor a fill there is no box to draw, and the text goes straight onto the
  // page.
  if (BorderColor() != clNone || FillColor() != clNone)
    Builder->DrawShape(BorderShape(), static_cast<int32_t>(Round(BorderRotate())), pl.X(x), pl.Y(y), pl.X(x + w),
                       pl.Y(y + h), BorderColor(), BorderWidth() * pl.Scale, Opacity(), FillColor() != clNone,
                       FillColor(), Opacity());
  // The origin is stored in the layer, not in a local. It stands two border widths in from the top
  // left, while the right and bottom edges below give up one: a border of 3 takes 6 and 3.
  FTextOrigin = TPoint{2 * k, 2 * k};
  const std::string text = OutputText();
  if (Font() && !text.empty()) {
    const double size = Font()->Size() * pl.Scale * Font()->PixelsPerInch() / 72.0;
    // The corners are built in layer units and then mapped, so the space kept for the border
    // scales with the page.
    const TRect box{static_cast<int32_t>(Round(pl.X(x + FTextOrigin.X))), static_cast<int32_t>(Round(pl.Y(y + FTextOrigin.Y))),
                    static_cast<int32_t>(Round(pl.X(x + w - k))), static_cast<int32_t>(Round(pl.Y(y + h - k)))};
    Builder->DrawWrappedText(box, text, size, Font(), 0, Opacity());
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The layers' page

TPXDrawRect LayersRect(const std::vector<TPXLayer*>& Layers) {
  // The first layer that has an owner answers for the whole list, so the layers are expected to
  // share one owner. Without such a layer the rectangle is a default one.
  for (TPXLayer* l : Layers)
    if (l && l->Owner()) return l->Owner()->GetLayersRect();
  return {};
}

int32_t TPXPDFBuilder::AddLayersPage(const std::vector<TPXLayer*>& Layers, TIOParams* Params,
                                     TPXProgressRecord& Progress) {
  TIOParams fallback;
  TIOParams* p = Params ? Params : &fallback;
  int32_t pageW = p->PDF_PaperWidth, pageH = p->PDF_PaperHeight;
  // If either paper side is missing, both are derived from the layers. An area of 300 by 200 with
  // a margin of 10 gives 320 by 220. A negative margin counts as 0, and each side is at least 1.
  if (pageW < 1 || pageH < 1) {
    // The layers at their own size inside the margin, as their placement takes it.
    const TPXDrawRect r = LayersRect(Layers);
    const int32_t margin = std::max(0, p->PDF_Margin);
    pageW = std::max(1, r.Width + 2 * margin);
    pageH = std::max(1, r.Height + 2 * margin);
  }
  // The page has to exist before the loop, since the layers draw themselves on this builder.
  const int32_t page = AddPage(pageW, pageH);
  const auto count = static_cast<int64_t>(Layers.size());
  for (int64_t i = 0; i < count; ++i) {
    TPXLayer* l = Layers[static_cast<size_t>(i)];
    // Null entries, hidden layers and masks are passed over without a progress report.
    if (!l || !l->Visible() || l->IsMask()) continue;
    // Dividing by count + 1 keeps the value below 100 while layers remain: four layers report 0,
    // 20, 40 and 60.
    if (Progress.Event)
      Progress.Event(Progress.Sender, MulDiv(static_cast<int32_t>(i), 100, static_cast<int32_t>(count + 1)));
    // The result is not used, so a layer that draws nothing does not stop those after it. List
    // order is drawing order.
    l->SaveToPDF(this);
  }
  return page;
}
