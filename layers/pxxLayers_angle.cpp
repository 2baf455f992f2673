// The angle layer: points and directions, layout of the margins, painting, the label text.
#include "layers/pxxLayers_angle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "core/hypxutils.h"
#include "core/hypxutils_text.h"
#include "core/pxcanvas.h"
#include "core/pxxBitmaps.h"
#include "layers/pxxLayers_draw.h"
#include "layers/pxxLayers_linecommon.h"
#include "layers/pxxLayers_kinds.h"
#include "layers/pxxLayers_props.h"
#include "layers/pxxLayers_recordio.h"
#include "platform/rtl/Classes.h"
#include "platform/gdi/Graphics.h"
#include "platform/rtl/SysUtils.h"

// Builds the text in one pass: "%%" becomes a single percent sign and the first "%s" becomes
// Number, so "%s%%" with "45" gives "45%". A later "%s", any other pair and a lone "%" at the end
// are copied as they stand. Number is appended without being scanned, so a percent sign in it has
// no effect.
std::string FormatLayerLabel(const std::string& Format, const std::string& Number) {
  std::string out;
  out.reserve(Format.size() + Number.size());
  bool numberPlaced = false;
  for (size_t i = 0; i < Format.size(); ++i) {
    if (Format[i] == '%' && i + 1 < Format.size()) {
      if (Format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (Format[i + 1] == 's' && !numberPlaced) {
        out += Number;
        numberPlaced = true;
        ++i;
        continue;
      }
    }
    out += Format[i];
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// PaintAngleLayer

namespace {

// Looks at X alone: a point counts as undefined by its X, whatever its Y holds.
bool Defined(const TPoint& P) { return P.X > PXAngleUndefinedPoint; }

// The first operand is widened to double before the subtraction, so coordinates at opposite ends
// of the integer range do not overflow.
double Distance(const TPoint& A, const TPoint& B) { return std::hypot(double(A.X) - B.X, double(A.Y) - B.Y); }

// The angle at the vertex P1 in radians, 0..2 pi, taken from the second arm P2 round to the
// first arm P0, so that the default arms (up, then right) read as a right angle of 90 degrees.
double MeasuredAngle(const TPoint& P0, const TPoint& P1, const TPoint& P2) { return AngleAtVertex(P2, P1, P0); }

}  // namespace

// Points are in target pixels, and the scales relate those pixels to the layer's own size. Modes 0
// and 1 draw; from 2 up the same steps run without drawing, to find OutRect. Mode 3 also stores
// LabelPos. If the first point is undefined, OutRect is empty and DrawnPoints keeps its old
// content.
void PaintAngleLayer(TPXCanvas* Canvas, const std::array<TPoint, 3>& Points, double ScaleX, double ScaleY,
                     TColor LineColor, int32_t LineWidth, uint8_t AngleMode, const std::string& LabelText,
                     int32_t FloatDigits, TFont* Font, bool AntiAliasNow, bool AntiAlias, TPoint& LabelPos,
                     TPXPointList& DrawnPoints, uint8_t Mode, TRect& OutRect) {
  const bool drawing = Mode < 2;
  OutRect = TRect(0, 0, 0, 0);
  if (!Defined(Points[0])) return;
  // Starts inside out, so that the first point added sets all four edges. At least one point
  // follows, because the first one was checked above.
  TRect bounds(INT_MAX, INT_MAX, -INT_MAX, -INT_MAX);
  int32_t count = 0;
  while (count < 3 && Defined(Points[static_cast<size_t>(count)])) ++count;
  for (int32_t i = 0; i < count; ++i) ExtendRectToPoint(bounds, Points[size_t(i)].X, Points[size_t(i)].Y);

  TCanvasStateScope state(drawing ? Canvas : nullptr);
  if (drawing) {
    Canvas->SetSmoothingMode(AntiAliasNow ? 5 : 2);
    Canvas->SetTextRendering(AntiAlias ? 4 : 2);
  }
  // The line width is scaled by the mean of both scales and kept at one pixel or more: width 3 at
  // scale 2 gives 6, width 1 at scale 0.5 gives 1 instead of 0.5. Width 0 stays 0 and selects the
  // clear pen below.
  const double pw = LineWidth > 0 ? std::max((ScaleX + ScaleY) * LineWidth / 2, 1.0) : 0.0;
  // A mode 1 painting at another horizontal scale leaves DrawnPoints alone, so an enlarged or
  // reduced copy does not replace the points kept from an earlier pass.
  const bool keep = !(ScaleX != 1 && Mode == 1);
  if (keep) DrawnPoints.SetCount(3);

  if (drawing) {
    TPXPen* pen = Canvas->Pen();
    pen->SetMode(pmCopy);
    pen->SetWidth(static_cast<float>(pw));
    pen->SetStyle(pw > 0 && LineColor != clNone ? psSolid : psClear);
    pen->SetColor(LineColor);
    Canvas->Brush()->SetStyle(bsClear);
    Canvas->MoveTo(Points[0].X, Points[0].Y);
    for (int32_t i = 1; i < count; ++i) Canvas->LineTo(Points[size_t(i)].X, Points[size_t(i)].Y);
  }
  if (keep) {
    // Dividing by the scales brings the points back to unscaled layer pixels, margins included.
    for (int32_t i = 0; i < count; ++i) DrawnPoints[i] = {Points[size_t(i)].X / ScaleX, Points[size_t(i)].Y / ScaleY};
    DrawnPoints.Count = count;
  }

  // The arc and the label need both arms. With one or two points the result is just the line, if
  // there is one.
  if (count == 3) {
    const TPoint& p0 = Points[0];
    const TPoint& p1 = Points[1];
    const TPoint& p2 = Points[2];
    double a = RadiansToDegrees(MeasuredAngle(p0, p1, p2));
    // Mode 1 takes the rest of the full circle, mode 2 the part up to 180 degrees, mode 3 the part
    // from 180 up; other values keep the measured angle. A measured 270 shows as 90 in mode 2, and
    // a measured 90 as 270 in mode 3. GetAngle and SetAngle repeat this rule, so the three must
    // change together.
    const bool other = AngleMode == 1 || (AngleMode == 2 && a >= 180) || (AngleMode == 3 && a < 180);
    if (!drawing)
      a = 888.888888;  // a number of typical width for measuring the text
    else if (other)
      a = 360 - a;

    // The radius is a quarter of the shorter arm: arms of 100 and 60 pixels give 15. An arm
    // shorter than 4 pixels gives 0.
    const int32_t r = std::min(Trunc32(Distance(p1, p2)) / 4, Trunc32(Distance(p1, p0)) / 4);
    // Points far out (a layer stretched far) saturate at the ends of the range.
    const int32_t arcLeft = Trunc32(double(p1.X) - r), arcTop = Trunc32(double(p1.Y) - r);
    const int32_t arcRight = Trunc32(double(p1.X) + r), arcBottom = Trunc32(double(p1.Y) + r);
    if (drawing) {
      // Swapping the start and end points makes Arc take the complementary part of the same
      // circle, to match the number in the label.
      if (other)
        Canvas->Arc(arcLeft, arcTop, arcRight, arcBottom, p2.X, p2.Y, p0.X, p0.Y);
      else
        Canvas->Arc(arcLeft, arcTop, arcRight, arcBottom, p0.X, p0.Y, p2.X, p2.Y);
    }
    // The whole circle is counted, not just the part drawn, so the bounds do not depend on the
    // angle mode.
    ExtendRectToPoint(bounds, arcLeft, arcTop);
    ExtendRectToPoint(bounds, arcRight, arcBottom);

    if (!LabelText.empty() && Font) {
      const std::string s = FormatLayerLabel(LabelText, FloatToTextDecimals(FloatDigits, false, a));
      if (Mode == 3) LabelPos = p1;
      TFont* font = Canvas->GetFont();
      font->Assign(Font);
      // The smaller scale is used, so text on an unevenly stretched layer does not outgrow the
      // narrower direction.
      int32_t height = Round32(Font->Height() * std::min(ScaleX, ScaleY));
      font->SetHeight(height);
      TSize size;
      Canvas->MeasureStringRotated(s, 0, size);
      const double bw = double(bounds.Right) - bounds.Left, bh = double(bounds.Bottom) - bounds.Top;
      // The text shrinks if it is both wider and higher than the figure; text too large in one
      // direction keeps its size. For text of 80 by 20 in bounds of 40 by 15 the factor is
      // min(0.5, 0.75), so a height of -16 becomes -8. The size is then measured again, because
      // the bounds below need the new one.
      if (std::max<double>(r, bw) < size.cx && std::max<double>(r, bh) < size.cy) {
        height = -std::abs(Round32(height * std::min(bw / size.cx, bh / size.cy)));
        font->SetHeight(height);
        Canvas->MeasureStringRotated(s, 0, size);
      }
      // A tiny scale can round the height to 0. The label is then neither drawn nor counted in the
      // bounds.
      if (height != 0) {
        // The text starts at the X of the vertex, a third of its own height below it: 6 pixels for
        // a text 20 high.
        const int32_t top = Trunc32(double(p1.Y) + size.cy / 3);
        if (drawing) {
          Canvas->Brush()->SetStyle(bsSolid);
          Canvas->Brush()->SetColor(Font->Color());
          Canvas->DrawStringAngle(s, p1.X, top, 0);
        }
        ExtendRectToPoint(bounds, p1.X, top);
        ExtendRectToPoint(bounds, Trunc32(double(p1.X) + size.cx), Trunc32(double(top) + size.cy));
      }
    }
  }

  // Room for the half of the stroke that lies outside the points, rounded up, plus one pixel.
  // Width 3 at scale 1 gives 2 + 1 = 3 on each side.
  const double wx = double(Ceil(LineWidth * ScaleX / 2.0)) + 1, wy = double(Ceil(LineWidth * ScaleY / 2.0)) + 1;
  OutRect = TRect(Trunc32(bounds.Left - wx), Trunc32(bounds.Top - wy), Trunc32(bounds.Right + wx),
                  Trunc32(bounds.Bottom + wy));
}

// ---------------------------------------------------------------------------------------------
// TPXAngleLayer

TPXAngleLayer::TPXAngleLayer(IPXLayerOwner* Owner) : TPXFontLayer(Owner, pxlkAngle) {
  // FUpdating is held at 1 while the fields are filled and released last, when the box and the
  // layout flag are set.
  FUpdating = 1;
  SetDefaults();
  FInnerBox = TPXAngleBox{};
  SyncBox();
  FArmLength1 = FArmLength2 = 0;
  FLabelPos = TPoint(0, 0);
  FNeedsLayout = 1;
  FUpdating = 0;
}

TPXAngleLayer::~TPXAngleLayer() = default;

void TPXAngleLayer::SetDefaults() {
  TPXLayer::SetDefaults();
  FBorderColor = clBlack;
  FBorderWidth = 1;
  SetLayerFontDefaults(FFont.get(), 12);
  ResetDefaultPoints();
  // The number takes the place of "%s", and the two bytes after it are the degree sign in UTF-8.
  FLabelText = "%s\xC2\xB0";
  FFloatDigits = 1;
  FAngleMode = 0;
  FMargins = TPXAngleMargins{};
  SyncBox();
  SetAspectRatioLocked(true);
}

// Points are stored in thousandths of the measuring box, with Y growing downwards. The vertex is
// therefore the lower left corner, with one arm up the left side and the other along the bottom.
void TPXAngleLayer::ResetDefaultPoints() {
  FPoints = {TPoint(0, 0), TPoint(0, 1000), TPoint(1000, 1000)};
}

// Copies what the getters answer into the base class fields. It has to run again after each change
// of FInnerBox or FMargins, or the base fields keep the old box.
void TPXAngleLayer::SyncBox() {
  FPosX = GetPosXD();
  FPosY = GetPosYD();
  FWidth = GetWidthD();
  FHeight = GetHeightD();
}

// A new font changes the size of the label and with it the margins, so the layout is marked stale
// before the change is announced.
void TPXAngleLayer::LabelFontChanged() {
  FNeedsLayout = 1;
  Changed(true);
}

void TPXAngleLayer::SetLabelText(const std::string& Value) {
  FLabelText = Value;
  FNeedsLayout = 1;
  Changed(true);
}

void TPXAngleLayer::SetLineColor(TColor Value) {
  FBorderColor = Value;
  Changed(true);
}

void TPXAngleLayer::SetLineWidth(int32_t Value) {
  FBorderWidth = Value;
  Changed(true);
}

// More or fewer digits change the width of the label, hence the new layout.
void TPXAngleLayer::SetFloatDigits(int32_t Value) {
  if (Value == FFloatDigits) return;
  FFloatDigits = Value;
  FNeedsLayout = 1;
  Changed(true);
}

// No new layout is needed: measuring uses a fixed number and the box of the whole circle, and
// neither depends on the mode.
void TPXAngleLayer::SetAngleMode(uint8_t Value) {
  if (Value == FAngleMode) return;
  FAngleMode = Value;
  Changed(true);
}

// The box is kept at least 1 by 1. The old margins stay in use until the next layout measures them
// again.
void TPXAngleLayer::SetInnerBox(const TPXAngleBox& Value) {
  FInnerBox = Value;
  FInnerBox.Width = std::max(FInnerBox.Width, 1.0);
  FInnerBox.Height = std::max(FInnerBox.Height, 1.0);
  SyncBox();
  FNeedsLayout = 1;
}

// The base setters stored the new layer box; the measuring box follows it.
void TPXAngleLayer::KindPositionMovedX(double /*Delta*/) {
  // The measuring box begins one margin inside the layer box: a layer at 10 with a left margin of
  // 3 has its measuring box at 13.
  FInnerBox.X = FPosX + FMargins.Left;
  FNeedsLayout = 1;
}

void TPXAngleLayer::KindPositionMovedY(double /*Delta*/) {
  FInnerBox.Y = FPosY + FMargins.Top;
  FNeedsLayout = 1;
}

void TPXAngleLayer::KindWidthChanged() {
  // The requested width is saved first, because UpdateGeometry may run a layout whose SyncBox
  // overwrites FWidth. The layout is wanted here for current margins: a width of 200 with margins
  // 3 and 30 leaves 167 for the measuring box.
  const double wanted = FWidth;
  UpdateGeometry();
  FInnerBox.Width = std::max(1.0, wanted - FMargins.Left - FMargins.Right);
  SyncBox();
  FNeedsLayout = 1;
}

void TPXAngleLayer::KindHeightChanged() {
  // Saved before UpdateGeometry for the same reason as the width.
  const double wanted = FHeight;
  UpdateGeometry();
  FInnerBox.Height = std::max(1.0, wanted - FMargins.Top - FMargins.Bottom);
  SyncBox();
  FNeedsLayout = 1;
}

// Rotation is worked into the points themselves. Just the difference from the part already applied
// is added, so going from 30 to 45 turns both arms by 15, and a second call with the same FRotate
// does nothing.
void TPXAngleLayer::KindRotated() {
  const double delta = FRotate - FAppliedRotate;
  FAppliedRotate = FRotate;
  if (delta == 0 || GetPointCount() < 2) return;
  // Both directions are read before either is set, since SetStartAngle rewrites the points in
  // rounded form and the end direction would pick up that rounding.
  const double start = GetStartAngle() + delta;
  const double end = GetEndAngle() + delta;
  const bool hasEnd = GetPointCount() == 3;
  SetStartAngle(start);
  // Without this condition SetEndAngle would replace a figure of two points with the default one.
  if (hasEnd) SetEndAngle(end);
}

// Counts defined points from the front and stops at the first gap, so a defined point behind an
// undefined one does not count.
int32_t TPXAngleLayer::GetPointCount() const {
  int32_t n = 0;
  while (n < 3 && Defined(FPoints[size_t(n)])) ++n;
  return n;
}

void TPXAngleLayer::ClearPoints() {
  FPoints.fill(TPoint(PXAngleUndefinedPoint, PXAngleUndefinedPoint));
  // A length below 1 means "not known"; the angle setters then measure the arm afresh.
  FArmLength1 = FArmLength2 = 0;
}

// Takes exactly three points. They are converted into a separate array first, so FPoints changes
// in one step. The remembered arm lengths are dropped because they belong to the old points.
void TPXAngleLayer::SetPoints(const TPoint* Points, int32_t Count, TPXPointBase Base) {
  if (Count != 3 || !Points) throw EPXException("Invalid Points array size");
  std::array<TPoint, 3> converted;
  for (size_t i = 0; i < 3; ++i) {
    int32_t x = Points[i].X, y = Points[i].Y;
    ConvertPointInt(x, y, FInnerBox.Width, FInnerBox.Height, FInnerBox.X, FInnerBox.Y, Base, pxpbLayer);
    converted[i] = TPoint(x, y);
  }
  FPoints = converted;
  FNeedsLayout = 1;
  FArmLength1 = FArmLength2 = 0;
  Changed(true);
}

void TPXAngleLayer::SetPoint(int32_t Index, int32_t X, int32_t Y, TPXPointBase Base, bool Snap) {
  if (Index < 0 || Index > 2) throw EPXException("Invalid Points array index");
  double x = X, y = Y;
  ConvertPoint(x, y, FInnerBox.Width, FInnerBox.Height, FInnerBox.X, FInnerBox.Y, Base, pxpbLayer);
  if (Snap) {
    // The vertex snaps relative to the first point, and both outer points relative to the vertex.
    const TPoint& n = Index == 1 ? FPoints[0] : FPoints[1];
    if (Defined(n)) {
      // Snapped in picture proportions: the measuring box maps both ways onto 0..1000.
      const double sx = FInnerBox.Width / 1000, sy = FInnerBox.Height / 1000;
      // In a box of 200 by 100 the stored point (500, 500) becomes (100, 50). Snapping on the
      // stored units would give wrong directions in any box that is not square.
      double bx = x * sx, by = y * sy;
      SnapPointAngle(bx, by, TDPoint{n.X * sx, n.Y * sy});
      x = bx / std::max(sx, 1e-9);
      y = by / std::max(sy, 1e-9);
    }
  }
  FPoints[size_t(Index)] = TPoint(Round32(x), Round32(y));
  FNeedsLayout = 1;
  FArmLength1 = FArmLength2 = 0;
  Changed(true);
}

// An undefined point is converted like any other and then no longer carries its marker, so callers
// check the point count or FPoints first.
TDPoint TPXAngleLayer::GetPointD(int32_t Index, TPXPointBase Base) const {
  if (Index < 0 || Index > 2) throw EPXException("Invalid object index");
  double x = FPoints[size_t(Index)].X, y = FPoints[size_t(Index)].Y;
  ConvertPoint(x, y, FInnerBox.Width, FInnerBox.Height, FInnerBox.X, FInnerBox.Y, pxpbLayer, Base);
  return {x, y};
}

void TPXAngleLayer::GetPoints(std::array<TPoint, 3>& Points, TPXPointBase Base) const {
  for (int32_t i = 0; i < 3; ++i) {
    const TDPoint p = GetPointD(i, Base);
    Points[size_t(i)] = TPoint(Round32(p.X), Round32(p.Y));
  }
}

namespace {

double Direction(const TDPoint& From, const TDPoint& To) {
  double a = RadiansToDegrees(PointAngle(From.X, From.Y, To.X, To.Y));
  NormalizeAngle360F(a);
  return a;
}

}  // namespace

// Directions are taken in bitmap coordinates, because the stored units are stretched differently
// in X and Y. The 0 for a missing arm cannot be told from a real direction of 0.
double TPXAngleLayer::GetStartAngle() const {
  if (GetPointCount() < 2) return 0;
  return Direction(GetPointD(1, pxpbBitmap), GetPointD(0, pxpbBitmap));
}

double TPXAngleLayer::GetEndAngle() const {
  if (GetPointCount() < 3) return 0;
  return Direction(GetPointD(1, pxpbBitmap), GetPointD(2, pxpbBitmap));
}

double TPXAngleLayer::GetAngle() const {
  if (GetPointCount() < 3) return 0;
  std::array<TPoint, 3> p;
  // The points are rounded to whole pixels before measuring, so the result can differ slightly
  // from the difference of GetStartAngle and GetEndAngle.
  for (int32_t i = 0; i < 3; ++i) {
    const TDPoint d = GetPointD(i, pxpbBitmap);
    p[size_t(i)] = TPoint(Round32(d.X), Round32(d.Y));
  }
  double a = RadiansToDegrees(MeasuredAngle(p[0], p[1], p[2]));
  NormalizeAngle360F(a);
  if (FAngleMode == 1 || (FAngleMode == 2 && a >= 180) || (FAngleMode == 3 && a < 180)) a = 360 - a;
  return a;
}

// SetPoints clears the arm lengths, so they are saved and put back. Repeated turning then starts
// from the same length each time, and rounding to whole points does not slowly shrink or stretch
// the arms.
void TPXAngleLayer::SetPointsKeepingArms(const std::array<TPoint, 3>& Bitmap) {
  const double arm1 = FArmLength1, arm2 = FArmLength2;
  SetPoints(Bitmap.data(), 3, pxpbBitmap);
  FArmLength1 = arm1;
  FArmLength2 = arm2;
}

void TPXAngleLayer::SetStartAngle(double Angle) {
  // With no complete first arm, the default one is set up and then turned.
  if (GetPointCount() < 2) {
    FPoints[0] = TPoint(0, 0);
    FPoints[1] = TPoint(0, 1000);
  }
  std::array<TPoint, 3> p;
  GetPoints(p, pxpbBitmap);
  // The conversion has changed the marker of the undefined point, so it is restored.
  if (!Defined(FPoints[2])) p[2] = TPoint(PXAngleUndefinedPoint, PXAngleUndefinedPoint);
  // Measured once and then remembered until new points are set; PolarOffset places the end of the
  // arm at this distance from the vertex.
  if (FArmLength1 < 1) FArmLength1 = Distance(p[1], p[0]);
  PolarOffset(p[1], p[0], Angle, FArmLength1);
  if (!Defined(FPoints[2])) {
    // Only the first arm exists: the undefined third point stays undefined.
    const double arm1 = FArmLength1, arm2 = FArmLength2;
    for (size_t i = 0; i < 2; ++i) {
      int32_t x = p[i].X, y = p[i].Y;
      ConvertPointInt(x, y, FInnerBox.Width, FInnerBox.Height, FInnerBox.X, FInnerBox.Y, pxpbBitmap, pxpbLayer);
      FPoints[i] = TPoint(x, y);
    }
    FNeedsLayout = 1;
    Changed(true);
    FArmLength1 = arm1;
    FArmLength2 = arm2;
    return;
  }
  SetPointsKeepingArms(p);
}

void TPXAngleLayer::SetEndAngle(double Angle) {
  // The whole default figure replaces an incomplete one, including a first arm that was already
  // there.
  if (GetPointCount() < 3) ResetDefaultPoints();
  std::array<TPoint, 3> p;
  GetPoints(p, pxpbBitmap);
  if (FArmLength2 < 1) FArmLength2 = Distance(p[1], p[2]);
  PolarOffset(p[1], p[2], Angle, FArmLength2);
  SetPointsKeepingArms(p);
}

void TPXAngleLayer::SetAngle(double Value) {
  // Undoes the mode's rule to get back to the measured angle. In mode 1 a value of 100 is stored
  // as 260 and read back as 100. A value outside the mode's range is folded into it: 270 in mode 2
  // becomes 90 and is read as 90.
  if (FAngleMode == 1 || (FAngleMode == 2 && Value >= 180) || (FAngleMode == 3 && Value < 180)) Value = 360 - Value;
  if (GetPointCount() < 3) ResetDefaultPoints();
  std::array<TPoint, 3> p;
  GetPoints(p, pxpbBitmap);
  if (FArmLength2 < 1) FArmLength2 = Distance(p[1], p[2]);
  // The angle is measured from the second arm round to the first (the default arms, up and then
  // right, read 90), so the second arm goes that far the other way from the first and GetAngle
  // answers the value that was set.
  double direction = GetStartAngle() - Value;
  // A first arm at 90 and a value of 120 give -30, which is brought to 330.
  NormalizeAngle360F(direction);
  PolarOffset(p[1], p[2], direction, FArmLength2);
  SetPointsKeepingArms(p);
}

// The vertex stays and the arms trade places, so the angle is measured the other way round: 90
// becomes 270 in mode 0.
void TPXAngleLayer::InvertAngle() {
  if (GetPointCount() < 3) return;
  std::swap(FPoints[0], FPoints[2]);
  FNeedsLayout = 1;
  Changed(true);
}

// Fits the measuring box to the defined points and rescales them to fill 0..1000, so the figure
// stays where it is in the picture. With X from -500 to 1000 in a box at 10 of width 200, the
// width becomes 300 and the position 10 - 100 = -90.
void TPXAngleLayer::NormalizePoints() {
  const int32_t n = GetPointCount();
  if (n < 1) return;
  int32_t minX = FPoints[0].X, minY = FPoints[0].Y, maxX = minX, maxY = minY;
  for (int32_t i = 1; i < n; ++i) {
    minX = std::min(minX, FPoints[size_t(i)].X);
    minY = std::min(minY, FPoints[size_t(i)].Y);
    maxX = std::max(maxX, FPoints[size_t(i)].X);
    maxY = std::max(maxY, FPoints[size_t(i)].Y);
  }
  // Points that already fill the box are left alone, which spares them another rounding.
  if (minX == 0 && minY == 0 && maxX == 1000 && maxY == 1000) return;
  // The old size is kept because the shift of the position below is a fraction of it, not of the
  // new size.
  const double w = std::max(FInnerBox.Width, 1.0), h = std::max(FInnerBox.Height, 1.0);
  FInnerBox.Width = std::max((double(maxX) - minX) / 1000 * w, 1.0);
  FInnerBox.Height = std::max((double(maxY) - minY) / 1000 * h, 1.0);
  FInnerBox.X += minX / 1000.0 * w;
  FInnerBox.Y += minY / 1000.0 * h;
  ScalePointsToRect(FPoints.data(), n, TRect(0, 0, 1000, 1000), false);
  SyncBox();
}

// Maps the stored points to target pixels and hands them to PaintAngleLayer. In mode 3 the bounds
// that come back become the new margins.
void TPXAngleLayer::DrawAngle(std::unique_ptr<TPXBitmap>& Dest, int32_t Width, int32_t Height, bool FastDrawing,
                              bool WithAlpha, uint8_t Mode) {
  if (Width < 1) Width = GetWidth();
  if (Height < 1) Height = GetHeight();
  // The layout only measures text on the canvas: a small target serves it at any box size.
  PrepareKindRenderTarget(Dest, Mode >= 2 ? 1 : Width, Mode >= 2 ? 1 : Height, WithAlpha);
  // The scale compares the target with the whole layer box, margins included; a layer 200 wide on
  // a target of 400 gives 2.
  const double sx = Width / std::max(GetWidthD(), 1e-9), sy = Height / std::max(GetHeightD(), 1e-9);
  std::array<TPoint, 3> target;
  for (size_t i = 0; i < 3; ++i) {
    const TPoint& p = FPoints[i];
    // The marker is passed on unscaled, since scaling could turn it into a value that looks like a
    // real point.
    if (!Defined(p)) {
      target[i] = TPoint(PXAngleUndefinedPoint, PXAngleUndefinedPoint);
      continue;
    }
    // With a box width of 200, a left margin of 3 and a scale of 2, a stored X of 500 lands at
    // (100 + 3) * 2 = 206.
    target[i] = TPoint(Round32((p.X * FInnerBox.Width / 1000 + FMargins.Left) * sx),
                       Round32((p.Y * FInnerBox.Height / 1000 + FMargins.Top) * sy));
  }
  TRect r;
  // Fast drawing turns off smoothing for the lines but not for the text, which follows FAntiAlias
  // alone.
  PaintAngleLayer(Dest->GetPXCanvas(), target, sx, sy, FBorderColor, FBorderWidth, FAngleMode, FLabelText,
                  FFloatDigits, FFont.get(), FAntiAlias && !FastDrawing, FAntiAlias != 0, FLabelPos, FDrawnPoints,
                  Mode, r);
  if (Mode == 3) {
    // The margins were zeroed before measuring, so the bounds are relative to the measuring box
    // and reach left of and above 0. The default figure in a box of 100 by 100 has a radius of 25;
    // with line width 1 the left edge is at -25 - 2, a margin of 27. On the right and below, just
    // what extends past the box counts.
    FMargins.Left = std::abs(r.Left);
    FMargins.Top = std::abs(r.Top);
    FMargins.Right = std::max<int32_t>(0, Round32(r.Right - FInnerBox.Width));
    FMargins.Bottom = std::max<int32_t>(0, Round32(r.Bottom - FInnerBox.Height));
    SyncBox();
  }
}

void TPXAngleLayer::RenderContent(std::unique_ptr<TPXBitmap>& Dest, int32_t Width, int32_t Height, bool FastDrawing,
                                  bool WithAlpha, bool /*FitAspect*/, uint8_t Mode, int32_t /*Reserved*/) {
  // The order matters: the points must fill the box and the margins must be zero before mode 3
  // measures, or the old margins would be counted again. The size passed on is then that of the
  // measuring box itself, a scale of about 1.
  if (FNeedsLayout) {
    NormalizePoints();
    FMargins = TPXAngleMargins{};
    SyncBox();
    DrawAngle(Dest, GetWidth(), GetHeight(), true, false, 3);
    FNeedsLayout = 0;
  }
  // Measuring modes end here, with the layout up to date and nothing painted.
  if (Mode >= 2) return;
  DrawAngle(Dest, Width, Height, FastDrawing, WithAlpha, Mode);
  FinishKindRender(this, Dest.get(), WithAlpha);
}

// Brings margins and box up to date without an image for the caller; the shared scratch bitmap
// merely provides a canvas for measuring text. It costs nothing while the layout is current.
void TPXAngleLayer::UpdateGeometry() {
  if (!FNeedsLayout) return;
  RenderContent(LayerScratchBitmap(), GetWidth(), GetHeight(), true, false, true, 3, 0);
}

// ---------------------------------------------------------------------------------------------
// Record tail

namespace {

// A measuring box from a record: what cannot be a box (not finite, not positive) becomes the
// default size, so a damaged record never asks for an endless rendering.
double SaneCoordinate(double V) { return std::isfinite(V) && std::fabs(V) < 1e9 ? V : 0; }
double SaneExtent(double V) { return std::isfinite(V) && V >= 1 && V < 1e6 ? V : 100; }
// A margin replaced by 0 is corrected by the layout that follows reading.
int32_t SaneMargin(int32_t V) { return V >= 0 && V < 100000 ? V : 0; }

}  // namespace

// The order and width of these fields are the record format, and ReadRecordTail reads them in the
// same sequence. Undefined points are written with their marker. Arm lengths and the layout flag
// are left out, because reading resets them.
void TPXAngleLayer::WriteRecordTail(TStream* Stream) {
  TLayerRecordWriter w(Stream);
  WriteFontToStream(Stream, FFont.get());
  w.WideString(FLabelText);
  w.Int(FFloatDigits);
  w.Byte(FAngleMode);
  for (const TPoint& p : FPoints) {
    w.Int(p.X);
    w.Int(p.Y);
  }
  w.Double(FInnerBox.X);
  w.Double(FInnerBox.Y);
  w.Double(FInnerBox.Width);
  w.Double(FInnerBox.Height);
  w.Double(FAppliedRotate);
  w.Int(FMargins.Left);
  w.Int(FMargins.Top);
  w.Int(FMargins.Right);
  w.Int(FMargins.Bottom);
}

void TPXAngleLayer::ReadRecordTail(TStream* Stream, int32_t Version, int64_t RecordEnd) {
  if (Version < 8005) throw EPXException("Unexpected version");
  TLayerRecordReader r(Stream, RecordEnd);
  ReadLayerFont(r, FFont.get());
  FLabelText = r.WideString();
  FFloatDigits = r.Int();
  FAngleMode = r.Byte();
  // A point whose X is the undefined marker skips the range check. The values are widened to 64
  // bits because the absolute value of the lowest 32-bit integer does not fit into 32 bits.
  for (TPoint& p : FPoints) {
    p.X = r.Int();
    p.Y = r.Int();
    // Layer units are 0..1000 of the box; far beyond that no stored angle ever lies.
    if ((p.X > PXAngleUndefinedPoint && std::abs(int64_t(p.X)) > 10000000) ||
        (p.X > PXAngleUndefinedPoint && std::abs(int64_t(p.Y)) > 10000000))
      ThrowLayerRecordCorrupted();
  }
  FInnerBox.X = SaneCoordinate(r.Double());
  FInnerBox.Y = SaneCoordinate(r.Double());
  FInnerBox.Width = SaneExtent(r.Double());
  FInnerBox.Height = SaneExtent(r.Double());
  // The stored points already contain this rotation; restoring it keeps KindRotated from applying
  // it a second time.
  FAppliedRotate = SaneCoordinate(r.Double());
  FMargins.Left = SaneMargin(r.Int());
  FMargins.Top = SaneMargin(r.Int());
  FMargins.Right = SaneMargin(r.Int());
  FMargins.Bottom = SaneMargin(r.Int());
  SyncBox();
  FNeedsLayout = 1;
  FArmLength1 = FArmLength2 = 0;
}

void TPXAngleLayer::CopyToBitmap(std::unique_ptr<TPXBitmap>& Dest, int32_t Width, int32_t Height, bool WithAlpha,
                                 bool FitAspect) {
  // Mode 1 marks an output copy: at another horizontal scale it leaves FDrawnPoints unchanged.
  RenderContent(Dest, Width, Height, OwnerOutputFlag(), WithAlpha, FitAspect, 1, 0);
}


// ---------------------------------------------------------------------------------------------
// Copy and swap

void TPXAngleLayer::AssignContent(TPXLayer* Source) {
  auto* s = dynamic_cast<TPXAngleLayer*>(Source);
  // A layer of another kind leaves this one untouched.
  if (!s) return;
  FFont->Assign(s->FFont.get());
  FLabelText = s->FLabelText;
  FPoints = s->FPoints;
  FFloatDigits = s->FFloatDigits;
  FAngleMode = s->FAngleMode;
  FArmLength1 = s->FArmLength1;
  FArmLength2 = s->FArmLength2;
  FLabelPos = s->FLabelPos;
  FInnerBox = s->FInnerBox;
  FMargins = s->FMargins;
  // Margins and layout flag are taken over together, so stale margins stay marked as stale.
  FNeedsLayout = s->FNeedsLayout;
  FAppliedRotate = s->FAppliedRotate;
  SyncBox();
}

// Other must be an angle layer, since the cast is unchecked. The fonts trade contents through a
// temporary, and each layer keeps its own font object.
void TPXAngleLayer::SwapContent(TPXLayer* Other) {
  auto* o = static_cast<TPXAngleLayer*>(Other);
  TFont font;
  font.Assign(FFont.get());
  FFont->Assign(o->FFont.get());
  o->FFont->Assign(&font);
  std::swap(FLabelText, o->FLabelText);
  std::swap(FPoints, o->FPoints);
  std::swap(FFloatDigits, o->FFloatDigits);
  std::swap(FAngleMode, o->FAngleMode);
  std::swap(FArmLength1, o->FArmLength1);
  std::swap(FArmLength2, o->FArmLength2);
  std::swap(FLabelPos, o->FLabelPos);
  std::swap(FInnerBox, o->FInnerBox);
  std::swap(FMargins, o->FMargins);
  std::swap(FNeedsLayout, o->FNeedsLayout);
  std::swap(FAppliedRotate, o->FAppliedRotate);
  // Both boxes have changed hands, so both layers refresh their base fields.
  SyncBox();
  o->SyncBox();
}

bool TPXAngleLayer::SupportsFeature(uint8_t Feature) const {
  return Feature == 0 || Feature == 3 || Feature == 6 || Feature == 9;
}

std::unique_ptr<TPXLayer> NewAngleLayer(IPXLayerOwner* Owner) { return std::make_unique<TPXAngleLayer>(Owner); }

// ---------------------------------------------------------------------------------------------
// Property keys

void TPXAngleLayer::KindPropertiesToStrings(TStrings* Lines) {
  // The points are written in stored units, markers included. StartAngle and EndAngle are
  // understood when read but not written, because the points already determine them.
  AddLayerProperty(Lines, "AnglePoints", LayerPointsText({FPoints[0], FPoints[1], FPoints[2]}));
  LayerFontToStrings(FFont.get(), Lines);
  AddLayerProperty(Lines, "LabelText", FLabelText);
  AddLayerProperty(Lines, "AngleMode", IntToStr(FAngleMode));
}

// Returning false means that a known key had an unusable value. An unknown key returns true with
// Handled set to false.
bool TPXAngleLayer::SetKindProperty(const std::string& Key, const std::string& Value, bool& Handled) {
  Handled = true;
  int32_t i = 0;
  double d = 0;
  // The position and size keys address the measuring box.
  if (LayerKeyIs(Key, "Width") || LayerKeyIs(Key, "Height") || LayerKeyIs(Key, "PosX") || LayerKeyIs(Key, "PosY")) {
    if (!LayerValueToInt(Value, i)) return false;
    // One field of a copy is changed and the whole box goes through SetInnerBox, which applies the
    // minimum size and marks the layout stale.
    TPXAngleBox box = FInnerBox;
    if (LayerKeyIs(Key, "Width")) box.Width = i;
    else if (LayerKeyIs(Key, "Height")) box.Height = i;
    else if (LayerKeyIs(Key, "PosX")) box.X = i;
    else box.Y = i;
    SetInnerBox(box);
    return true;
  }
  if (!SetLayerFontProperty(FFont.get(), Key, Value, Handled)) return false;
  if (Handled) return true;
  // The font keys were tried first and cleared the flag, so it is raised again for the keys below.
  Handled = true;
  if (LayerKeyIs(Key, "AnglePoints")) {
    std::vector<TPoint> points;
    if (!ParseLayerPoints(Value, points)) return false;
    // Missing points are filled in as undefined and surplus ones dropped: two points make a single
    // arm, and of five the first three count.
    points.resize(3, TPoint(PXAngleUndefinedPoint, PXAngleUndefinedPoint));
    ClearPoints();
    SetPoints(points.data(), 3, pxpbLayer);
  } else if (LayerKeyIs(Key, "LabelText")) {
    SetLabelText(Value);
  } else if (LayerKeyIs(Key, "AngleMode")) {
    if (!LayerValueToInt(Value, i)) return false;
    SetAngleMode(static_cast<uint8_t>(i));
  } else if (LayerKeyIs(Key, "StartAngle") || LayerKeyIs(Key, "EndAngle")) {
    if (!LayerValueToReal(Value, d)) return false;
    LayerKeyIs(Key, "StartAngle") ? SetStartAngle(d) : SetEndAngle(d);
  } else if (LayerKeyIs(Key, "InvertAngle")) {
    InvertAngle();
  } else {
    Handled = false;
  }
  return true;
}
