// The object painters: DrawObject prepares coordinates, pen, brush and canvas and hands over to
// the painter of the object's kind; MeasureObjectExtent runs the text-bearing painters in
// measuring mode to find the area an object really covers.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/hypxutils.h"
#include "core/hypxutils_text.h"
#include "core/hypxutils_whole.h"
#include "core/pxcanvas.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "platform/rtl/SysUtils.h"
#include "vector/pxtextc.h"
#include "vector/pxvect.h"
#include "vector/pxvect_textstyle.h"

namespace {

constexpr double kPi = std::numbers::pi;

// One drawing of one object.
struct TPaint {
  // The painters below read their whole state from here, so one painter serves both DrawObject and
  // MeasureObjectExtent. When measuring, Target stays null and the zoom and sample factor keep
  // their default of 1, which puts the results in picture coordinates.
  TPixoranVect* View = nullptr;
  TPXVObject* O = nullptr;
  TPXBitmap* Target = nullptr;
  TPXCanvas* C = nullptr;
  double ZoomX = 1, ZoomY = 1;
  int32_t Layer = 0;
  bool DrawingAlpha = false;
  // Set by MeasureObjectExtent. A painter must then still lay out its text and call Extend, but
  // must skip its drawing calls. New drawing code needs the same test.
  bool Measuring = false;
  bool ToClient = false;
  int32_t SampleFactor = 1;
  int32_t ShiftX = 0, ShiftY = 0;  // target pixels -> pixel-painter coordinates

  // Grows the object's DrawnRect to take in one point. The method is const because it changes the
  // object behind O, not the TPaint. It relies on ResetDrawnRect having run first; otherwise the
  // area of an earlier drawing stays included.
  void Extend(int32_t X, int32_t Y) const {
    TRect& r = O->DrawnRect;
    r.Left = std::min(r.Left, X);
    r.Top = std::min(r.Top, Y);
    r.Right = std::max(r.Right, X);
    r.Bottom = std::max(r.Bottom, Y);
  }
  void ExtendRect(const TRect& R) const {
    Extend(R.Left, R.Top);
    Extend(R.Right, R.Bottom);
  }
  // The mitred join of the canvas pen at corner C between the lines to A and B reaches past C by
  // half the pen width over the sine of half their angle, at most by the miter limit of ten pen
  // widths.
  void ExtendJoin(TPoint C, TPoint A, TPoint B) const {
    // The parameter C hides the canvas member of that name, hence this->C. A pen thinner than one
    // pixel counts as one pixel wide.
    const double width = std::max(1.0f, this->C->Pen()->Width());
    const double ax = A.X - C.X, ay = A.Y - C.Y, bx = B.X - C.X, by = B.Y - C.Y;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    double reach = width / 2;
    // If a neighbour coincides with the corner there is no angle to measure, and dividing by its
    // distance would fail; half the pen width is then kept as the reach.
    if (la > 0 && lb > 0) {
      // The dot product over both lengths is the cosine of the angle; the clamp keeps rounding
      // from pushing it outside the domain of acos. For a right angle and a pen of 4, s is 0.707
      // and the reach 2 / 0.707 = 2.83, rounded up to 3 pixels.
      const double s = std::sin(std::acos(std::clamp((ax * bx + ay * by) / (la * lb), -1.0, 1.0)) / 2);
      // The test s * 20 > 1 is the miter limit rearranged: width / 2 / s stays below 10 * width
      // exactly when s is above 1/20. It also keeps s = 0, a line folded back on itself, out of
      // the division.
      reach = s * 20 > 1 ? width / 2 / s : 10 * width;
    }
    const auto r = static_cast<int32_t>(std::ceil(reach));
    Extend(C.X - r, C.Y - r);
    Extend(C.X + r, C.Y + r);
  }
};

// Turns the rectangle inside out, so that the first Extend sets all four sides at once. If no
// Extend follows, Left stays greater than Right, and MeasureObjectExtent uses that to tell that
// nothing was covered.
void ResetDrawnRect(TPXVObject& O, int32_t Margin) {
  O.DrawnRect = TRect(2000000000, 2000000000, -2000000000, -2000000000);
  O.DrawnMargin = Margin;
}

// Returns a copy of the record's font, or Arial with height 12 when the object has none, so that
// callers need no null test.
LOGFONT RecordFont(const TPXVObject& O) {
  if (O.LogFont) return *O.LogFont;
  LOGFONT lf;
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "Arial");
  lf.lfHeight = 12;
  return lf;
}

// Sets Font from the record's font with the given height (pixels as LOGFONT) or point size
// (Size > 0), escapement and colour.
void ApplyRecordFont(TFont* Font, const TPXVObject& O, int32_t Height, int32_t Size, int32_t Escapement,
                     bool Greek = false) {
  // An empty face name falls back to Arial. A positive Size wins over Height, so callers pass 0
  // for the one they do not use.
  const LOGFONT lf = RecordFont(O);
  Font->SetName(lf.lfFaceName[0] ? std::string(lf.lfFaceName) : std::string("Arial"));
  if (Size > 0) Font->SetSize(Size);
  else Font->SetHeight(Height);
  TFontStyles s;
  if (lf.lfWeight >= 700) s += TFontStyle::fsBold;
  if (lf.lfItalic) s += TFontStyle::fsItalic;
  if (lf.lfUnderline) s += TFontStyle::fsUnderline;
  if (lf.lfStrikeOut) s += TFontStyle::fsStrikeOut;
  Font->SetStyle(s);
  Font->SetOrientation(Escapement);
  // The quality is a stored byte used as a table index; limiting it to 6 keeps a larger value from
  // reading further into or past the table.
  Font->SetQuality(static_cast<TFontQuality>(FontQualityTable[std::min<uint8_t>(O.FontQuality, 6)]));
  Font->SetCharset(Greek ? static_cast<TFontCharset>(161) : static_cast<TFontCharset>(lf.lfCharSet));
  // Text takes the object's pen colour; there is no separate text colour in the record's font.
  Font->SetColor(O.PenColor);
}

// Asked by the ruler and angle painters. Plain texts, memos and line labels do not pass it on and
// keep the character set of their own font. Without global settings the answer is false.
bool GreekCharset() {
  const TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  return s && s->FLanguage == 8;
}

// Gives an empty name when there are no global settings or the unit lies beyond the name table; a
// ruler label then shows the number and a trailing space.
std::string UnitName(TPXUnits Units) {
  const TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  const size_t u = static_cast<size_t>(Units);
  return s && u < s->FUnitNames.size() ? s->FUnitNames[u] : std::string();
}

// A clear brush for the shapes and for the text calls, which go through the platform canvas.
void ClearBrush(TPXCanvas* C) {
  // Two brushes have to be cleared: the one of this canvas and, if there is a platform canvas,
  // that one too. If either stayed filled, text or shapes could paint a background over what lies
  // beneath.
  C->Brush()->SetStyle(bsClear);
  if (C->Canvas()) C->Canvas()->Brush()->SetStyle(bsClear);
}

// Style first: the platform brush takes a colour as solid and a clear style as white.
void SetCanvasBrush(TPXCanvas* C, TColor Color, uint8_t Style) {
  C->Brush()->SetStyle(static_cast<TBrushStyle>(std::min<uint8_t>(Style, 7)));
  C->Brush()->SetColor(Color);
}

void SetBrush(const TPaint& P) { SetCanvasBrush(P.C, P.O->BrushColor, P.O->BrushStyle); }

// The four corners of a rotated text box of size (W, H) whose start is (X, Y), angle A.
TRect RotatedTextBox(int32_t X, int32_t Y, int32_t W, int32_t H, double A) {
  // A turns counterclockwise while Y grows downwards, hence the minus before W * s. For W = 100, H
  // = 20 and a quarter turn the corners lie at x 0, 0, 20, 20 and y 0, -100, -100, 0, so the box
  // reaches 20 to the right of the start and 100 above it.
  const double c = std::cos(A), s = std::sin(A);
  const double xs[4] = {0, W * c, W * c + H * s, H * s};
  const double ys[4] = {0, -W * s, -W * s + H * c, H * c};
  return TRect(X + Trunc32(*std::min_element(xs, xs + 4)), Y + Trunc32(*std::min_element(ys, ys + 4)),
               X + Trunc32(*std::max_element(xs, xs + 4)), Y + Trunc32(*std::max_element(ys, ys + 4)));
}

// The outline of a box (exclusive right and bottom, as the canvas takes them), rounded with
// corners of Round x Round when Round > 0. A box without inner width or height turns back on
// itself, where a mitred join spikes out as far as the miter limit: such a box is joined bevelled.
void OutlineBox(TPXCanvas* C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Round = 0) {
  // The join is kept and put back after the outline, because the same pen goes on to draw other
  // parts of the object.
  const uint8_t join = C->Pen()->LineJoin();
  // Right and bottom are exclusive, so a difference of 1 is already a box one pixel wide or high.
  const bool flat = std::abs(X2 - X1) <= 1 || std::abs(Y2 - Y1) <= 1;
  if (flat) C->Pen()->SetLineJoin(1);
  if (Round > 0) C->RoundRect(X1, Y1, X2, Y2, Round, Round);
  else C->Rectangle(X1, Y1, X2, Y2);
  if (flat) C->Pen()->SetLineJoin(join);
}

// ---- lines ----

// A line of the pen; wider than one pixel it ends in round caps (a geometric, solid pen on the
// plain canvas).
void DrawLineSegment(const TPaint& P, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t W) {
  TPXCanvas* c = P.C;
  // Without a graphics object the wide line is drawn directly on the device context with its own
  // pen. If that pen cannot be created, control falls through to the canvas pen below, so the line
  // still appears.
  if (W > 1 && !c->Graphics() && c->Canvas()) {
    LOGBRUSH lb;
    lb.lbStyle = BS_SOLID;
    lb.lbColor = static_cast<COLORREF>(ColorToRGB(P.O->PenColor));
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND, static_cast<DWORD>(W), lb, 0, nullptr);
    if (pen) {
      HDC dc = c->GetHandle();
      HGDIOBJ old = SelectObject(dc, pen);
      MoveToEx(dc, X1, Y1, nullptr);
      LineTo(dc, X2, Y2);
      // The old pen must be selected back before the deletion: GDI does not delete an object that
      // is still selected into a device context.
      SelectObject(dc, old);
      DeleteObject(pen);
      return;
    }
  }
  // With a graphics object the round caps go onto the canvas pen itself and stay there for what
  // this pen draws afterwards, such as the arrow heads.
  if (W > 1 && c->Graphics() && c->Pen()->Handle()) {
    GdipSetPenStartCap(c->Pen()->Handle(), LineCapRound);
    GdipSetPenEndCap(c->Pen()->Handle(), LineCapRound);
  }
  c->MoveTo(X1, Y1);
  c->LineTo(X2, Y2);
}

// ---- arrow heads ----

void DrawArrowHead(const TPaint& P, int32_t Ex, int32_t Ey, int32_t Ox, int32_t Oy, uint8_t Style, int32_t AW,
                   int32_t AL) {
  // E is the end that carries the head, O the other end of the line. Styles other than 1 and 2
  // draw nothing, and a line without length gives no direction to orient a head by.
  if (Style != 1 && Style != 2) return;
  const double len = std::hypot(double(Ox) - Ex, double(Oy) - Ey);
  if (len == 0) return;
  const double ux = (Ox - Ex) / len, uy = (Oy - Ey) / len;
  const double nx = -uy, ny = ux;
  const double hw = AW / 2.0;
  TPoint pts[3];
  // Style 1 has its base across the line's end and its point AL further along the line; style 2
  // has its point at the end and its base AL along the line. With E = (0, 0), O = (100, 0), AW =
  // 10 and AL = 20, style 1 gives (0, 5), (0, -5), (20, 0) and style 2 gives (0, 0), (20, 5), (20,
  // -5).
  if (Style == 1) {
    pts[0] = TPoint(Ex + Trunc32(nx * hw), Ey + Trunc32(ny * hw));
    pts[1] = TPoint(Ex - Trunc32(nx * hw), Ey - Trunc32(ny * hw));
    pts[2] = TPoint(Ex + Trunc32(ux * AL), Ey + Trunc32(uy * AL));
  } else {
    const double bx = Ex + ux * AL, by = Ey + uy * AL;
    pts[0] = TPoint(Ex, Ey);
    pts[1] = TPoint(Trunc32(bx + nx * hw), Trunc32(by + ny * hw));
    pts[2] = TPoint(Trunc32(bx - nx * hw), Trunc32(by - ny * hw));
  }
  // The second argument is the index of the last point, not the count: 2 stands for three points.
  // Polyline is called in the same way.
  P.C->Polygon(pts, 2);
  // The corners of a narrow head spike out well past its points, so each corner is extended by its
  // join, with the index running round the triangle.
  for (int32_t i = 0; i < 3; ++i) P.ExtendJoin(pts[i], pts[(i + 1) % 3], pts[(i + 2) % 3]);
}

// ---- line labels ----

void DrawLineLabel(const TPaint& P, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TPXVObject& o = *P.O;
  if (!o.Text) return;
  // The label is placed at the first point of the line. For position 1 the ends are swapped, which
  // moves it to the second point and leaves the rest of the method unchanged.
  if (o.LabelPosition == 1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const LOGFONT lf = RecordFont(o);
  ApplyRecordFont(P.C->GetFont(), o, Trunc32(lf.lfHeight * P.ZoomY), 0, lf.lfEscapement);
  const double a = lf.lfEscapement / 10.0 * kPi / 180.0;
  const std::string text = Utf16ToUtf8(*o.Text);
  const TSize sz = P.C->GdiTextExtent(text);
  const int32_t w = sz.cx, h = sz.cy;
  // The box lies on the side facing away from the line: a line running to the right from x1 gets a
  // box that ends at x1, otherwise the box begins there. Border 1 does the same vertically; the
  // other borders centre the box on y1.
  const int32_t X = x1 < x2 ? x1 - w : x1;
  const int32_t Y = o.LabelBorder == 1 ? (y1 < y2 ? y1 - h : y1) : y1 - h / 2;
  // Centres turned text on the box height. With w = 100, h = 20 and a quarter turn, vo is (20 +
  // 100) / 2 = 60: the text starts 60 below the box top and runs up 100 to 40 above it, so its
  // middle is the box's middle at 10.
  const int32_t vo = Trunc32(h - std::cos(a) * h + std::sin(a) * w) / 2;
  int32_t ho = 0;
  // The box is exactly as large as the unturned text, so without escapement each alignment gives
  // an offset of 0; the choice matters for turned text. Alignments above 3 leave the offset at 0.
  if (o.TextAlign == 0) ho = std::abs(Trunc32(std::sin(a) * h));
  else if (o.TextAlign == 1) ho = Trunc32(w - std::cos(a) * w);
  else if (o.TextAlign <= 3) ho = Trunc32(w - std::cos(a) * w - std::sin(a) * h) / 2;
  // Measuring skips the painting, but the label rectangle and the extents below are still
  // computed.
  if (!P.Measuring) {
    SetCanvasBrush(P.C, o.LabelBrushColor, o.LabelBrushStyle);
    P.C->Pen()->SetStyle(o.LabelBorder != 0 ? psSolid : psClear);
    P.C->Pen()->SetColor(o.PenColor);
    // The extra pixel makes up for the exclusive right and bottom of the canvas shapes. Border 3
    // is an ellipse three text heights tall, from Y - h to Y + 2h, which leaves room for the
    // corners of the text.
    if (o.LabelBorder == 2) OutlineBox(P.C, X, Y, X + w + 1, Y + h + 1, 10);
    else if (o.LabelBorder == 3) P.C->Ellipse(X, Y - h, X + w + 1, Y + 2 * h + 1);
    else OutlineBox(P.C, X, Y, X + w + 1, Y + h + 1);
    ClearBrush(P.C);
    P.C->TextRectClipped(TRect(X, Y, X + w, Y + h), X + ho, Y + vo, text);
  }
  // Back to picture coordinates of the object's layer.
  TPixoranVect* v = P.View;
  // The steps of ObjToTargetX and ObjToTargetY are undone in reverse order: first the sample
  // factor is divided out, then client coordinates are mapped back to the picture. LabelRect is
  // thus independent of the zoom it was drawn at, apart from rounding.
  const int32_t sf = P.SampleFactor;
  auto bx = [&](int32_t X) { return P.ToClient ? v->ObjClientToBitmapX(X / sf, P.Layer) : X / sf; };
  auto by = [&](int32_t Y) { return P.ToClient ? v->ObjClientToBitmapY(Y / sf, P.Layer) : Y / sf; };
  o.LabelRect = TRect(bx(X), by(Y), bx(X + w), by(Y + h));
  P.Extend(X, Y);
  P.Extend(X + w, Y + h);
  if (o.LabelBorder == 3) {
    P.Extend(X, Y - h);
    P.Extend(X + w, Y + 2 * h);
  }
}

// ---- texts ----

// One character of curved text at (X, Y) (baseline, centred) with the given escapement.
void DrawCurveChar(const TPaint& P, int32_t X, int32_t Y, const std::string& Ch, int32_t Escapement) {
  TFont* f = P.C->GetFont();
  if (f->Orientation() != Escapement) f->SetOrientation(Escapement);
  const TSize sz = P.C->GdiTextExtent(Ch);
  if (!P.Measuring) P.C->GdiTextOut(X, Y, Ch);
  // The glyph's box around its point, whatever its turn.
  const int32_t r = std::max(sz.cx, sz.cy);
  P.Extend(X - r, Y - r);
  P.Extend(X + r, Y + r);
}

// Walks along the curve and sets one character per pitch. The text must be present; DrawTextObject
// tests that before calling.
void DrawCurvedText(const TPaint& P, int32_t tx1, int32_t ty1, int32_t tx2, int32_t ty2) {
  TPXVObject& o = *P.O;
  const std::u16string& text = *o.Text;
  const int32_t n = static_cast<int32_t>(text.size());
  if (n == 0) return;
  const LOGFONT lf = RecordFont(o);
  // A font height of 0 means that the text takes the height of its box.
  const int32_t height = lf.lfHeight != 0 ? Trunc32(lf.lfHeight * P.ZoomY) : ty2 - ty1;
  ApplyRecordFont(P.C->GetFont(), o, height, 0, lf.lfEscapement);
  HDC dc = P.C->GetHandle();
  // Characters are placed by the middle of their baseline. This alignment belongs to the device
  // context and is put back at the end; a return added in between would have to restore it too.
  const UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_CENTER);
  const double bw = std::abs(double(tx2) - tx1), bh = std::abs(double(ty2) - ty1);
  // The stored count may exceed the points really held, so the smaller number is used. The points
  // are fractions of the box and are scaled by its width and height.
  const int32_t count = std::min<int32_t>(o.CurveCount, static_cast<int32_t>(o.CurvePoints.size()));
  std::vector<TDPoint> pts(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) pts[i] = TDPoint{o.CurvePoints[i].X * bw, o.CurvePoints[i].Y * bh};
  double L = 0;
  // Stretched text spreads its characters over the length of the curve; otherwise the natural
  // width of the text sets the pitch, and the text may end before the curve does.
  if (o.CurveStretch) {
    for (int32_t i = 1; i < count; ++i) L += std::hypot(pts[i].X - pts[i - 1].X, pts[i].Y - pts[i - 1].Y);
  } else {
    L = P.C->GdiTextExtent(Utf16ToUtf8(text)).cx;
  }
  // At least one pixel a character, so that the walk always moves on.
  const double pitch = std::max(1.0, std::trunc(L / n));
  int32_t next = 0;
  // The distance still to be used up, with k as the place of the next character. What a segment
  // leaves over is added to the next one and spread over its steps. Five characters on two
  // segments of 25 in one line, pitch 10: the first two stand at 0 and 10, the 5 left over make
  // 30, and the others stand at 25, 33.3 and 41.7.
  double remaining = 0;
  TDPoint k = count > 0 ? pts[0] : TDPoint{0, 0};
  for (int32_t i = 1; i < count && next < n; ++i) {
    const TDPoint e = pts[i];
    const double seg = std::hypot(e.X - pts[i - 1].X, e.Y - pts[i - 1].Y);
    if (seg == 0) continue;  // a repeated point gives no direction
    remaining += seg;
    while (remaining >= pitch && next < n) {
      const double f = pitch / remaining;
      const TDPoint np{k.X + (e.X - k.X) * f, k.Y + (e.Y - k.Y) * f};
      int32_t esc = o.CurveEscapement;
      // An escapement of -10 means that each character follows the curve; any other value applies
      // to the whole text.
      if (esc == -10) {
        const double dx = np.X - k.X, dy = np.Y - k.Y;
        if (std::abs(dx) >= 0.01) {
          // Y grows downwards, so dy is negated to get a counterclockwise angle, and a step to the
          // left adds half a turn because atan covers only the right half. A step of (10, -10)
          // gives 45 degrees, or 450 in tenths. Nearly vertical steps skip the division and take
          // 2700 downwards or 900 upwards.
          double ang = std::atan(-dy / dx);
          if (dx < 0) ang += kPi;
          esc = Trunc32(ang * 1800 / kPi + 0.5);
        } else {
          esc = dy > 0 ? 2700 : 900;
        }
      }
      DrawCurveChar(P, tx1 + Trunc32(k.X), ty1 + Trunc32(k.Y), Utf16ToUtf8(text.substr(size_t(next), 1)), esc);
      ++next;
      k = np;
      remaining -= pitch;
    }
    k = e;
  }
  SetTextAlign(dc, oldAlign);
}

void DrawStraightText(const TPaint& P, int32_t tx1, int32_t ty1, int32_t tx2, int32_t ty2) {
  TPXVObject& o = *P.O;
  const LOGFONT lf = RecordFont(o);
  int32_t height = lf.lfHeight != 0 ? Trunc32(lf.lfHeight * P.ZoomY) : ty2 - ty1;
  // GDI takes a height of 0 as a request for its default size; -1 keeps the text of a flat box
  // tiny instead.
  if (height == 0) height = -1;
  ApplyRecordFont(P.C->GetFont(), o, height, 0, lf.lfEscapement);
  const std::string text = Utf16ToUtf8(*o.Text);
  const TSize sz = P.C->GdiTextExtent(text);
  const double w = sz.cx, h = sz.cy;
  const double a = lf.lfEscapement / 10.0 * kPi / 180.0;
  const double ca = std::cos(a), sa = std::sin(a);
  // The box becomes the bounding box of the turned text: 100 by 20 at a quarter turn gives 20 by
  // 100. Only the local coordinates change here; the object keeps its own.
  if (o.TextAutoSize) {
    tx2 = tx1 + Trunc32(std::abs(ca * w) + std::abs(sa * h));
    ty2 = ty1 + Trunc32(std::abs(sa * w) + std::abs(ca * h));
  }
  // Centres the turned text on the box height. With w = 100, h = 20, a quarter turn and a box 100
  // high, vo is (100 + 100) / 2 = 100: the text starts at the bottom and runs up to the top.
  const int32_t vo = Trunc32((ty2 - ty1) - ca * h + sa * w) / 2;
  const double bw = tx2 - tx1;
  int32_t ho = 0;
  // The start of turned text is not its leftmost or rightmost corner, so each quarter turn needs
  // its own offset to bring the right corner to the box edge. Left-aligned text turned by 180
  // degrees with w = 100 gets 100, as it runs leftwards from there to the edge. An angle below
  // zero takes the first branch.
  switch (o.TextAlign) {
    case 0:
      if (a < kPi / 2) ho = 0;
      else if (a < kPi) ho = Trunc32(-ca * w);
      else if (a < 3 * kPi / 2) ho = Trunc32(-ca * w - sa * h);
      else if (a < 2 * kPi) ho = Trunc32(-sa * h);
      if (o.AlignFlip180 && Trunc32(sa) == 0 && Trunc32(ca) == -1) ho = Trunc32(bw) - ho;
      break;
    case 1:
      if (a < kPi / 2) ho = Trunc32(bw - ca * w - sa * h);
      else if (a < kPi) ho = Trunc32(bw - sa * h);
      else if (a < 3 * kPi / 2) ho = Trunc32(bw);
      else if (a < 2 * kPi) ho = Trunc32(bw - ca * w);
      break;
    case 2:
    case 3:
      ho = Trunc32(bw - ca * w - sa * h) / 2;
      break;
    default:
      break;
  }
  // Keeps text off a visible border by the zoomed pen width plus one: left-aligned text moves
  // right, right-aligned text moves left. Pen style 5 is the clear pen, which needs no room.
  if (o.TextAlign <= 1 && o.PenStyle != 5 && P.View->ZoomObjectsWidth()) {
    const int32_t d = Round32(P.ZoomX * (o.PenWidth + 1));
    ho += o.TextAlign == 0 ? d : -d;
  }
  if (!P.Measuring) {
    // The box is left out when both brush (style 1) and pen (style 5) are clear. The brush is
    // cleared only afterwards, because the box needs the fill and the text must not have one.
    if (o.BrushStyle != 1 || o.PenStyle != 5) OutlineBox(P.C, tx1, ty1, tx2 + 1, ty2 + 1);
    ClearBrush(P.C);
    P.C->GetFont()->SetColor(o.PenColor);
    P.C->TextRectClipped(TRect(tx1, ty1, tx2, ty2), tx1 + ho, ty1 + vo, text);
  }
  P.Extend(tx1, ty1);
  P.Extend(tx2, ty2);
}

void DrawMemo(const TPaint& P, int32_t tx1, int32_t ty1, int32_t tx2, int32_t ty2) {
  TPXVObject& o = *P.O;
  TPXTextControl tc(nullptr);
  tc.SetText(o.Text.value_or(u""));
  // The formats are moved out of the object and taken back after painting. A return placed in
  // between would leave the object without its formatting.
  tc.SetFormats(std::move(o.Formats));
  tc.SetCharFormats(std::move(o.CharFormats));
  StyleMemoControl(tc, o, P.ZoomY);
  tc.SetMonoColor(P.DrawingAlpha);
  tc.SetCollectVisibleText(P.View->VisibleTextObject == &o);
  tc.SetBackgroundBitmap(nullptr);
  tc.PrepareText();
  // The position is in target pixels but the size in picture pixels, plus one as both ends belong
  // to the object; the control has received the zoom in StyleMemoControl.
  tc.PaintTo(P.C, std::min(tx1, tx2), std::min(ty1, ty2), std::abs(o.X2 - o.X1) + 1, std::abs(o.Y2 - o.Y1) + 1);
  // An object without text must stay without one; otherwise painting would turn it into an object
  // with an empty text.
  const bool hadText = o.Text.has_value();
  std::u16string text = tc.TakeText();
  if (hadText) o.Text = std::move(text);
  o.Formats = tc.TakeFormats();
  o.CharFormats = tc.TakeCharFormats();
  P.View->MemoVisibleText = Utf16ToUtf8(tc.VisibleText());
}

void DrawTextObject(const TPaint& P, int32_t tx1, int32_t ty1, int32_t tx2, int32_t ty2) {
  TPXVObject& o = *P.O;
  OrderRectCoords(tx1, ty1, tx2, ty2);
  // While an object is being edited its content is not painted here: a memo draws nothing, and a
  // text shows just a frame one pixel outside its box.
  const bool editing = P.View->EditingObject() >= 0 && P.View->GetObject(P.View->EditingObject()) == &o;
  if (o.Kind == pxvkMemo) {
    // Measuring a memo adds no extent, so MeasureObjectExtent reports its plain rectangle.
    if (P.Measuring || editing) return;
    DrawMemo(P, tx1, ty1, tx2, ty2);
    return;
  }
  if (!o.Text) return;
  if (editing) {
    if (!P.Measuring) {
      ClearBrush(P.C);
      OutlineBox(P.C, tx1 - 1, ty1 - 1, tx2 + 1, ty2 + 1);
    }
    return;
  }
  if (o.CurveCount > 0) DrawCurvedText(P, tx1, ty1, tx2, ty2);
  else DrawStraightText(P, tx1, ty1, tx2, ty2);
}

// ---- bitmaps ----

void FillBitmapRect(TPXBitmap* Bitmap, TRect R, TColor Color, bool DrawingAlpha) {
  // Right and bottom are inclusive here, unlike in the canvas shapes, hence the - 1 when clipping
  // to the bitmap and the + 1 in the fill. A rectangle entirely outside ends up reversed and is
  // skipped.
  OrderRectCoords(R.Left, R.Top, R.Right, R.Bottom);
  R.Left = std::max(R.Left, 0);
  R.Top = std::max(R.Top, 0);
  R.Right = std::min(R.Right, Bitmap->Width() - 1);
  R.Bottom = std::min(R.Bottom, Bitmap->Height() - 1);
  if (R.Left > R.Right || R.Top > R.Bottom) return;
  const TRGB c = TColorToRGB(Color);
  const TPXPixelFormat f = Bitmap->PixelFormat();
  for (int32_t y = R.Top; y <= R.Bottom; ++y) {
    uint8_t* row = Bitmap->Scanline(y);
    if (f == px8p || f == px8g) {
      // A bitmap of 8 bits holds one value per pixel and takes the red component of the colour.
      std::fill(row + R.Left, row + R.Right + 1, c.r);
    } else if (f == px24RGB) {
      TRGB* p = reinterpret_cast<TRGB*>(row);
      for (int32_t x = R.Left; x <= R.Right; ++x) {
        // Combining with AND works like a marker pen: yellow (255, 255, 0) turns white into yellow
        // and leaves black text black. When drawing alpha the colour is a coverage value and
        // replaces what was there.
        if (DrawingAlpha) p[x] = c;
        else p[x] = TRGB{uint8_t(p[x].b & c.b), uint8_t(p[x].g & c.g), uint8_t(p[x].r & c.r)};
      }
    }
  }
}

void DrawBitmapObject(const TPaint& P, TPXBitmap* Target, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t W,
                      bool BitmapRender) {
  // Pixels are written directly, without the canvas, so the coordinates must already have the
  // canvas shift taken off.
  TPXVObject& o = *P.O;
  if (o.BitmapIndex < 0) return;
  OrderRectCoords(x1, y1, x2, y2);
  if (o.BitmapBorder) {
    const TRGB pen = TColorToRGB(o.PenColor);
    TPXBitmap* alpha = Target->HasAlphaChannel() ? Target->GetAlphaChannel() : nullptr;
    const bool is24 = Target->PixelFormat() == px24RGB;
    auto put = [&](int32_t x, int32_t y) {
      if (x < 0 || y < 0 || x >= Target->Width() || y >= Target->Height()) return;
      if (is24) reinterpret_cast<TRGB*>(Target->Scanline(y))[x] = pen;
      else if (Target->PixelFormat() == px8g || Target->PixelFormat() == px8p) Target->Scanline(y)[x] = pen.r;
      // Border pixels are made fully opaque in the alpha channel; otherwise a border over a
      // transparent area would not show.
      if (alpha) alpha->Scanline(y)[x] = 255;
    };
    // Draws W nested frames, each one pixel further in, and leaves the corners at the space that
    // remains for the picture: from 0..99 with W = 3 the picture gets 3..96. If the border uses up
    // the box, the test after it stops before the picture.
    for (int32_t i = 0; i < W && x1 <= x2 && y1 <= y2; ++i) {
      for (int32_t x = x1; x <= x2; ++x) put(x, y1), put(x, y2);
      for (int32_t y = y1; y <= y2; ++y) put(x1, y), put(x2, y);
      ++x1, ++y1, --x2, --y2;
    }
  }
  TPXBitmap* src = P.View->GetPoolBitmap(o.BitmapIndex);
  if (!src || src->Width() < 1 || src->Height() < 1 || x1 > x2 || y1 > y2) return;
  // While the object is being resized with the mouse the picture is copied without a filter; the
  // chosen filter applies again afterwards.
  const TResampleFilter filter = P.View->MouseResizing ? rfNone : P.View->BitmapResampleFilter();
  std::unique_ptr<TPXBitmap> rectCopy;
  TPXBitmap* dest = Target;
  int32_t dx = x1, dy = y1;
  if (Target->PixelFormat() != px24RGB) {
    const TRect r(std::max(0, x1), std::max(0, y1), std::min(x2, Target->Width() - 1),
                  std::min(y2, Target->Height() - 1));
    if (r.Left > r.Right || r.Top > r.Bottom) return;
    rectCopy = TPXBitmap::CreateRectBitmap(Target, r, px24RGB, false);
    dest = rectCopy.get();
    dx -= r.Left;
    dy -= r.Top;
  }
  // Both ends belong to the picture, hence the added pixel.
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (BitmapRender) {
    src->RenderToPXBitmap(dest, dx, dy, w, h, 0, 0, src->Width(), src->Height(), true, o.Transparency, filter,
                          TPXBlendOperation::pxboNormal, 1.0);
  } else if (!dest->HasAlphaChannel()) {
    // A stretched copy writes the picture's alpha (times the opacity) into the target's alpha
    // channel, creating one when absent: a target without one gets the picture blended in with the
    // same coverage instead.
    src->RenderToPXBitmap(dest, dx, dy, w, h, 0, 0, src->Width(), src->Height(), true, 255, filter,
                          TPXBlendOperation::pxboNormal, o.Transparency / 255.0);
  } else {
    // Transparency counts as opacity here: 255 gives the factor 1.0, and 0 hides the picture.
    src->StretchRectTo(dest, dx, dy, w, h, 0, 0, src->Width(), src->Height(), filter, 255, o.Transparency / 255.0);
  }
}

// ---- rulers ----

void DrawRulerObject(const TPaint& P, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value, TPXUnits Units,
                     uint8_t Type, int32_t PenWidth) {
  TPXVObject& o = *P.O;
  // A ruler without length has no direction, and the divisions by L below would fail.
  if (x1 == x2 && y1 == y2) return;
  TPXCanvas* c = P.C;
  c->Pen()->SetMode(pmCopy);
  c->Pen()->SetWidth(static_cast<float>(PenWidth));
  c->Pen()->SetStyle(psSolid);
  const double L = std::hypot(double(x2) - x1, double(y2) - y1);
  // From here to q the direction across the ruler is found, along which ticks and end marks are
  // drawn. For a ruler running down to the right at 45 degrees, d0 is 135 degrees, quadrant is
  // true and q is 360 - 135 + 90 = 315 degrees, so (cq, sq) is (0.71, -0.71), at right angles to
  // the ruler.
  double d0;
  if (x1 == x2) d0 = y1 < y2 ? -kPi / 2 : kPi / 2;
  else d0 = std::acos(-std::abs(double(x2) - x1) / L);
  const bool quadrant = (x1 > x2 && y2 < y1) || (x1 < x2 && y1 < y2);
  const double q = quadrant ? 2 * kPi - d0 + kPi / 2 : d0 + kPi / 2;
  double cq = std::cos(q), sq = std::sin(q);
  // The computed cosine would be a hair off zero, and truncating tick ends to whole pixels could
  // turn that into a full pixel of slant.
  if (y1 == y2) cq = 0, sq = -1;  // exactly perpendicular for a horizontal ruler
  const LOGFONT lf = RecordFont(o);
  std::string text;
  int32_t size;
  if (Type == 0) {
    size = std::max(3, Trunc32(std::abs(lf.lfHeight) * P.ZoomY));
  } else {
    TPixoranVect* v = P.View;
    text = FloatToStrF(Value, ffFixed, v->FloatPrecision(), v->FloatDigits()) + " " + UnitName(Units);
    if (v->OnPresentMeasure()) v->OnPresentMeasure()(v, text, Value, pxvtLength);
    // The label is measured in its real face and style, so the font must be set before
    // RulerLabelSize runs. That call leaves the font at the last size it tried, which is why the
    // font is set once more below.
    ApplyRecordFont(c->GetFont(), o, 0, 8, 0, GreekCharset());
    size = TPixoranVect::RulerLabelSize(c, text, lf.lfHeight, P.ZoomY, L);
  }
  ApplyRecordFont(c->GetFont(), o, 0, size, 0, GreekCharset());
  ClearBrush(c);
  c->Pen()->SetColor(o.PenColor);
  if (!P.Measuring) c->DrawLineF(x1, y1, x2, y2);
  P.Extend(x1, y1);
  P.Extend(x2, y2);
  if (Type == 0) {
    // Half lengths of the ticks, since each runs this far to both sides of the ruler: the longest
    // at whole units, the middle one at halves, the shortest at the other tenths.
    const int32_t t6 = Trunc32(6 * P.ZoomY), t8 = Trunc32(8 * P.ZoomY), t12 = Trunc32(12 * P.ZoomY);
    double fx = 0, fy = 0;
    P.View->UnitSizes(Units, fx, fy);
    // Tenths of a unit per target pixel on each axis. With 0.02 units per picture pixel and zoom 1
    // this is 0.2, so a tick comes every 5 pixels; at zoom 2 it is 0.1 and the step 10 pixels. A
    // zero would give no usable step, hence the return.
    const double upx = fx * 10 / P.ZoomX, upy = fy * 10 / P.ZoomY;
    if (upx == 0 || upy == 0) return;
    // Target pixels per tenth of a unit along the ruler's direction.
    const double dirx = (x2 - x1) / L, diry = (y2 - y1) / L;
    const double step = 1.0 / std::hypot(dirx * upx, diry * upy);
    const TRect box(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    // The position is computed from i each time rather than added up, so rounding errors do not
    // build up along the ruler. The upper limit bounds the loop when the unit is tiny compared
    // with a pixel.
    for (int64_t i = 0; i * step < L && i < 1000000; ++i) {
      const double tx = x1 + dirx * step * double(i), ty = y1 + diry * step * double(i);
      if (tx < box.Left - 0.5 || tx > box.Right + 0.5 || ty < box.Top - 0.5 || ty > box.Bottom + 0.5) break;
      const int32_t len = i % 10 == 0 ? t12 : i % 5 == 0 ? t8 : t6;
      const int32_t ex = Trunc32(tx + cq * len), ey = Trunc32(ty + sq * len);
      const int32_t fx2 = Trunc32(tx - cq * len), fy2 = Trunc32(ty - sq * len);
      if (!P.Measuring) {
        c->MoveTo(ex, ey);
        c->LineTo(fx2, fy2);
      }
      P.Extend(ex, ey);
      P.Extend(fx2, fy2);
      // Tick 0 counts as a whole unit too, so the numbering starts with 0 at the first point; tick
      // 30 carries the number 3.
      if (i % 10 == 0) {
        const std::string num = std::to_string(i / 10);
        const TSize ns = c->GdiTextExtent(num);
        const int32_t H = 2 * ns.cy + 1, w2 = ns.cx / 2;
        int32_t cx, cy;
        if (quadrant) {
          cx = Trunc32(H * cq + ex - 2.0 * w2 * cq + w2 * sq);
          cy = Trunc32(H * sq + ey - w2 * cq) + 20;
        } else {
          cx = Trunc32(H * cq + ex + w2 * sq);
          cy = Trunc32(H * sq + ey + w2 * cq) + 20;
        }
        if (!P.Measuring) c->GdiTextOut(cx, cy, num);
        P.Extend(cx - 15, cy - 15);
        P.Extend(cx + 15, cy + 15);
        // A large font's number reaches past that square.
        P.ExtendRect(RotatedTextBox(cx, cy, ns.cx, ns.cy, c->GetFont()->Orientation() * kPi / 1800));
      }
    }
    return;
  }
  // Types above 3 have just the line, without end marks or label.
  if (Type > 3) return;
  const int32_t bx = Trunc32(9 * P.ZoomX), by = Trunc32(9 * P.ZoomY);
  for (const TPoint e : {TPoint(x1, y1), TPoint(x2, y2)}) {
    const int32_t ax = e.X + Trunc32(cq * bx), ay = e.Y + Trunc32(sq * by);
    const int32_t bx2 = e.X - Trunc32(cq * bx), by2 = e.Y - Trunc32(sq * by);
    if (!P.Measuring) {
      c->MoveTo(ax, ay);
      c->LineTo(bx2, by2);
    }
    P.Extend(ax, ay);
    P.Extend(bx2, by2);
  }
  const double dir = PointAngle(x1, y1, x2, y2);
  double s = 2 * kPi - dir;
  // With upright text, a label that would read upside down is turned by half a turn. Its reading
  // direction then runs against the ruler, and the placement below has to allow for that through
  // forward.
  if (P.View->KeepRulerTextUpright && s > kPi / 2 && s <= 3 * kPi / 2) s -= kPi;
  // s turns clockwise on the screen, as its sine is added to Y, while font orientation counts
  // counterclockwise in tenths of a degree; hence the minus sign.
  c->GetFont()->SetOrientation(Trunc32(-s * 1800 / kPi));
  const bool forward = !P.View->KeepRulerTextUpright || dir < 1.5707953 || dir > 3 * kPi / 2;
  std::string shown = text;
  int32_t px = x1, py = y1;
  // Type 1 puts the label at the start, type 2 in the middle, type 3 at the end. The added space
  // keeps the text clear of the end mark.
  if (Type == 1) {
    shown = " " + text;
    if (!forward) px = x2, py = y2;
  }
  if (Type == 3) shown = text + " ";
  const TSize ts = c->GdiTextExtent(shown);
  const double w = ts.cx;
  if (Type == 2) {
    // Both cases cover the same stretch of the ruler. With L = 200 and w = 60, a forward label
    // starts 70 from the first point and runs to 130; a turned one starts at 130 and runs back to
    // 70.
    if (forward) px = x1 + Trunc32(std::cos(s) * (L - w) / 2), py = y1 + Trunc32(std::sin(s) * (L - w) / 2);
    else px = x1 - Trunc32(std::cos(s) * (w + L) / 2), py = y1 - Trunc32(std::sin(s) * (w + L) / 2);
  } else if (Type == 3) {
    const int32_t bxp = forward ? x1 : x2, byp = forward ? y1 : y2;
    px = bxp + Trunc32(std::cos(s) * (L - w));
    py = byp + Trunc32(std::sin(s) * (L - w));
  }
  if (!P.Measuring) c->GdiTextOut(px, py, shown);
  // RotatedTextBox expects a counterclockwise angle, so s is negated here as well.
  const TRect tb = RotatedTextBox(px, py, ts.cx, ts.cy, -s);
  P.Extend(tb.Left - 15, tb.Top - 15);
  P.Extend(tb.Right + 15, tb.Bottom + 15);
  // Puts the font upright again, because the target's canvas keeps its font for what is drawn
  // next.
  c->GetFont()->SetOrientation(0);
}

// ---- angles ----

void DrawAngleObject(const TPaint& P) {
  TPXVObject& o = *P.O;
  // The value -1000000 marks a point not yet set; without a first point there is nothing to draw.
  if (o.AnglePoints[0].X == -1000000) return;
  TPXCanvas* c = P.C;
  c->Pen()->SetMode(pmCopy);
  c->Pen()->SetWidth(static_cast<float>(o.PenWidth));
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetColor(o.PenColor);
  const LOGFONT lf = RecordFont(o);
  ApplyRecordFont(c->GetFont(), o, 0, std::max(3, Trunc32(std::abs(lf.lfHeight) * P.ZoomY)), 0, GreekCharset());
  ClearBrush(c);
  const int32_t n = TPixoranVect::AnglePointCount(o.AnglePoints);
  const TPoint* t = o.AnglePoints;  // already in target coordinates
  if (n < 1) return;
  if (!P.Measuring && n > 1) c->Polyline(t, n - 1);
  for (int32_t i = 0; i < n; ++i) P.Extend(t[i].X, t[i].Y);
  if (n > 2) P.ExtendJoin(t[1], t[0], t[2]);
  // One or two points are an angle still being drawn: the line so far is shown, while label and
  // arc need all three.
  if (n < 3) return;
  const std::string text = P.View->AngleValueText(o);
  const TSize ts = c->GdiTextExtent(text);
  if (!P.Measuring) c->GdiTextOut(t[1].X, t[1].Y, text);
  P.Extend(t[1].X + ts.cx, t[1].Y + ts.cy);
  const double deg = AngleAtVertex(o.AnglePoints[0], o.AnglePoints[1], o.AnglePoints[2]) * 180 / kPi;
  // AngleValueText shows 360 minus the angle in this case. The arc's ends are swapped to match, so
  // that it spans the angle whose value is shown.
  const bool reduced = P.View->LimitAnglesTo180 && deg >= 180;
  // The radius is a quarter of the shorter arm: arms of 80 and 120 give 20. Below 4 pixels it
  // comes out as 0 and the arc is dropped.
  const int32_t R = std::min(Trunc32(std::hypot(double(t[2].X) - t[1].X, double(t[2].Y) - t[1].Y)),
                             Trunc32(std::hypot(double(t[0].X) - t[1].X, double(t[0].Y) - t[1].Y))) /
                    4;
  const TPoint a = reduced ? t[2] : t[0], b = reduced ? t[0] : t[2];
  if (!P.Measuring && R > 0) c->Arc(t[1].X - R, t[1].Y - R, t[1].X + R, t[1].Y + R, a.X, a.Y, b.X, b.Y);
  P.Extend(t[1].X - R, t[1].Y - R);
  P.Extend(t[1].X + R, t[1].Y + R);
}

}  // namespace

// Gives code outside this file the object's font upright, whatever escapement the record holds.
void ApplyObjectFont(TFont* Font, const TPXVObject& Object, int32_t Height) {
  ApplyRecordFont(Font, Object, Height, 0, 0);
}

void StyleMemoControl(TPXTextControl& Control, const TPXVObject& o, double Zoom) {
  Control.SetZoom(Zoom);
  Control.SetMargins(o.MarginLeft, o.MarginTop, o.MarginRight, o.MarginBottom);
  // The height is passed unscaled because the control gets the zoom separately; scaling it here as
  // well would apply the zoom twice.
  ApplyRecordFont(Control.Font(), o, RecordFont(o).lfHeight, 0, 0);
  Control.TextBrush()->SetColor(o.BrushColor);
  Control.TextBrush()->SetStyle(static_cast<TBrushStyle>(std::min<uint8_t>(o.TextBrushStyle, 7)));
  Control.SetAlignment(o.TextAlign);
  Control.BoxBrush()->SetColor(o.BrushColor);
  Control.BoxBrush()->SetStyle(static_cast<TBrushStyle>(std::min<uint8_t>(o.BrushStyle, 7)));
  Control.SetUniformFormat(o.UniformFormat != 0);
  Control.SetAutoHeight(o.TextAutoSize != 0);
  Control.SetLineSpacing(o.LineSpacing);
  Control.BorderPen()->SetColor(o.BorderColor);
  Control.BorderPen()->SetStyle(static_cast<TPenStyle>(std::min<uint8_t>(o.BorderStyle, 8)));
  Control.BorderPen()->SetWidth(1);
  Control.SetFixedLineHeight(o.FixedLineHeight);
}

// ---------------------------------------------------------------------------------------------
// Coordinates and measures

int32_t TPixoranVect::ObjToTargetX(int32_t Value, bool ToClient, int32_t Layer, int32_t SampleFactor) {
  // The conversion to client coordinates comes first and the sample factor last: a client position
  // of 50 becomes 100 at factor 2. DrawLineLabel inverts this order, so the two must change
  // together.
  return (ToClient ? ObjBitmapToClientX(Value, Layer) : Value) * SampleFactor;
}

int32_t TPixoranVect::ObjToTargetY(int32_t Value, bool ToClient, int32_t Layer, int32_t SampleFactor) {
  return (ToClient ? ObjBitmapToClientY(Value, Layer) : Value) * SampleFactor;
}

// Returns the stored width untouched when object widths do not zoom. Otherwise the smaller zoom
// counts, rounded up and at least one pixel: width 3 gives 5 at zoom 1.5 and 1 at zoom 0.25.
int32_t TPixoranVect::ScaledPenWidth(const TPXVObject& Object, double ZoomX, double ZoomY) const {
  if (!FZoomObjectsWidth) return Object.PenWidth;
  return PXTrunc32(std::ceil(std::max(std::min(ZoomX, ZoomY) * Object.PenWidth, 1.0)));
}

// Gives the size of one picture pixel in the unit, per axis and multiplied by the picture's scale.
// If no resolution is known, 0 is passed on as the dpi for both axes.
void TPixoranVect::UnitSizes(TPXUnits Units, double& Fx, double& Fy) {
  int32_t dpiX = 0, dpiY = 0;
  if (!GetIODpi(dpiX, dpiY)) dpiX = dpiY = 0;
  Fx = Fy = 1;
  PixelSizeInUnits(Units, dpiX, dpiY, Fx, Fy);
  Fx *= FScale;
  Fy *= FScale;
}

// Each axis is converted before the lengths are combined, so the result holds for pixels that are
// not square. 300 by 400 pixels at 0.1 units each give 30 and 40, hence 50.
double TPixoranVect::RulerLength(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TPXUnits Units) {
  double fx, fy;
  UnitSizes(Units, fx, fy);
  const double dx = std::abs(double(X2) - X1) * fx, dy = std::abs(double(Y2) - Y1) * fy;
  return std::sqrt(dx * dx + dy * dy);
}

std::string TPixoranVect::AngleValueText(const TPXVObject& Object) {
  if (AnglePointCount(Object.AnglePoints) < 3) return "";
  double deg = AngleAtVertex(Object.AnglePoints[0], Object.AnglePoints[1], Object.AnglePoints[2]) * 180 / kPi;
  // With the limit on, a reflex angle is shown as its counterpart: 270 becomes 90.
  if (LimitAnglesTo180 && deg >= 180) deg = 360 - deg;
  return FloatToStrF(deg, ffFixed, FFloatPrecision, FFloatDigits) + "\xC2\xB0";
}

int32_t TPixoranVect::RulerLabelSize(TPXCanvas* Canvas, const std::string& Text, int32_t FontHeight, double ZoomY,
                                     double Length) {
  // A zoomed size of 8 or more is used as it is, even if the text is longer than the ruler. Below
  // that the largest size from 8 down to 2 that fits is taken, so a small font may also grow; if
  // none fits the answer is 2. The canvas font is changed on the way.
  const int32_t size = Trunc32(std::abs(FontHeight) * ZoomY);
  if (size >= 8) return size;
  TFont* f = Canvas->GetFont();
  for (int32_t s = 8; s >= 2; --s) {
    f->SetSize(s);
    if (Canvas->GdiTextExtent(Text).cx <= Length) return s;
  }
  return 2;
}

// ---------------------------------------------------------------------------------------------
// DrawObject

bool TPixoranVect::DrawObject(TPXVObject& Object, int32_t Handle, TPXBitmap* Target, bool ClipToView, bool ToClient,
                              int32_t SampleFactor, bool DrawingAlpha, int32_t LayerFilter, bool BitmapRender,
                              bool UseRectCanvas) {
  if (SuspendObjectDrawing || !Target || Target->Width() < 1 || Target->Height() < 1) return false;
  TPXVObject& o = Object;
  // With layers in use, -1 stands for the object's own layer, and any other value refuses objects
  // of other layers. Without them the filter is ignored.
  if (ObjectsOnLayers) {
    if (LayerFilter == -1) LayerFilter = o.LayerIndex;
    else if (o.LayerIndex != LayerFilter) return false;
  } else {
    LayerFilter = o.LayerIndex;
  }
  const int32_t layer = LayerFilter;
  const int32_t sf = std::max(1, SampleFactor);
  // The zoom is kept in percent: 150 with a sample factor of 2 makes 3 target pixels per picture
  // pixel.
  double zx = ToClient ? ZoomX() / 100.0 : 1.0, zy = ToClient ? ZoomY() / 100.0 : 1.0;
  if (sf > 1) zx *= sf, zy *= sf;
  int32_t tx1 = ObjToTargetX(o.X1, ToClient, layer, sf), ty1 = ObjToTargetY(o.Y1, ToClient, layer, sf);
  int32_t tx2 = ObjToTargetX(o.X2, ToClient, layer, sf), ty2 = ObjToTargetY(o.Y2, ToClient, layer, sf);
  const int32_t tx2p = ObjToTargetX(o.X2 + 1, ToClient, layer, sf), ty2p = ObjToTargetY(o.Y2 + 1, ToClient, layer, sf);
  // This writes to the object itself, so a highlight loses any other pen width for good once it is
  // drawn.
  if (o.Highlight) o.PenWidth = 1;
  const int32_t W = ScaledPenWidth(o, zx, zy);
  if (o.Kind == pxvkBitmap) {
    // A picture has to fill its last pixel completely when zoomed. At zoom 2, unscrolled, X2 = 9
    // maps to 18, but the next pixel starts at 20, so the end is moved to 19.
    if (zx != 1) tx2 = tx2p - 1;
    if (zy != 1) ty2 = ty2p - 1;
  }
  // Alpha is drawn into a grey bitmap of 8 bits; a target of another format is converted in place,
  // so the caller's bitmap changes.
  if (DrawingAlpha && Target->PixelFormat() != px8g) Target->ChangePixelFormat(px8g);
  if (DrawingAlpha && Target->GetVclBitmap()) SetGrayPalette(Target->GetVclBitmap());

  const bool antialias = FObjAntialias && !(FastMode && FastDragDrawing);
  const TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  const bool gdiplus = antialias && settings && settings->GetUseGDIPlus();
  // MeasureObjectExtent does not take arrow heads into account. A canvas cut to its result could
  // clip them, so such lines are drawn on the full target.
  const bool arrows = (o.Kind == pxvkLine || o.Kind == pxvkLineLabel) && (o.BeginShape != 0 || o.EndShape != 0);
  std::unique_ptr<TPXCanvas> canvas;
  int32_t shiftX = 0, shiftY = 0;
  if (UseRectCanvas && !arrows) {
    int32_t l, t, r, b;
    // The extent comes back in picture coordinates and is converted here. Twice the pen width is
    // added on each side, since the measured area leaves out most of what the pen draws beyond the
    // coordinates.
    MeasureObjectExtent(o, Handle, l, t, r, b);
    l = ObjToTargetX(l, ToClient, layer, sf) - 2 * W;
    t = ObjToTargetY(t, ToClient, layer, sf) - 2 * W;
    r = ObjToTargetX(r, ToClient, layer, sf) + 2 * W;
    b = ObjToTargetY(b, ToClient, layer, sf) + 2 * W;
    const TRect rc(std::clamp(l, 0, Target->Width() - 1), std::clamp(t, 0, Target->Height() - 1),
                   std::clamp(r, 0, Target->Width() - 1), std::clamp(b, 0, Target->Height() - 1));
    canvas = TPXBitmap::CreateRectCanvas(Target, rc, antialias, gdiplus, false);
    shiftX = rc.Left;
    shiftY = rc.Top;
  } else {
    canvas = std::make_unique<TPXCanvas>(Target->GetCanvas(), antialias, gdiplus);
  }
  TPXCanvas* c = canvas.get();
  c->Pen()->SetStyle(static_cast<TPenStyle>(std::min<uint8_t>(o.PenStyle, 8)));
  c->Pen()->SetWidth(static_cast<float>(W));
  c->Pen()->SetMode(pmCopy);
  c->Pen()->SetColor(o.PenColor);
  c->Pen()->SetTransparency(o.Transparency);
  c->Brush()->SetTransparency(o.Transparency);
  // The target's canvas keeps its font from one object to the next: the turn of a text drawn
  // before must not carry over to a painter that sets none (memos, plug-ins).
  if (TFont* font = c->GetFont()) font->SetOrientation(0);
  // Must come after the measuring above, which puts the former DrawnRect back, and before the
  // first Extend. An object that is invisible or out of view therefore ends with an empty,
  // reversed rectangle.
  ResetDrawnRect(o, W);

  const TRect area = GetLayerArea(layer);
  if (!o.Style.Contains(pxvsVisible)) return false;
  const TRect box(std::min(tx1, tx2), std::min(ty1, ty2), std::max(tx1, tx2), std::max(ty1, ty2));
  // Right and Bottom of the layer area are added to Left and Top, so they are used as width and
  // height here.
  const TRect view(area.Left * sf, area.Top * sf, (area.Left + area.Right) * sf, (area.Top + area.Bottom) * sf);
  if (ClipToView && (box.Right < view.Left || box.Left > view.Right || box.Bottom < view.Top || box.Top > view.Bottom))
    return false;

  TPaint p;
  p.View = this;
  p.O = &o;
  p.Target = Target;
  p.C = c;
  p.ZoomX = zx;
  p.ZoomY = zy;
  p.Layer = layer;
  p.DrawingAlpha = DrawingAlpha;
  p.ToClient = ToClient;
  p.SampleFactor = sf;
  p.ShiftX = shiftX;
  p.ShiftY = shiftY;

  TPXBitmap* eventTarget = c->Bitmap() ? c->Bitmap() : Target;
  bool handled = false;
  // A handler that sets handled replaces the painter below. The extents, the second event and the
  // result true still follow.
  if (FOnBeforeDrawObject) FOnBeforeDrawObject(this, Handle, eventTarget, c, TRect(tx1, ty1, tx2, ty2), DrawingAlpha, handled);
  p.Extend(tx1, ty1);
  p.Extend(tx2, ty2);
  if (!handled) {
    TPXBitmap* pixels = c->Bitmap() ? c->Bitmap() : Target;
    switch (o.Kind) {
      case pxvkLine:
      case pxvkLineLabel:
        SetBrush(p);  // before the segment: the gaps of a dotted pen show the brush the canvas holds
        DrawLineSegment(p, tx1, ty1, tx2, ty2, W);
        // The same call serves both ends, with the ends swapped, so each head is oriented from its
        // own end towards the other.
        DrawArrowHead(p, tx1, ty1, tx2, ty2, o.BeginShape, Trunc32(o.ShapeWidth * zx), Trunc32(o.ShapeHeight * zy));
        DrawArrowHead(p, tx2, ty2, tx1, ty1, o.EndShape, Trunc32(o.ShapeWidth * zx), Trunc32(o.ShapeHeight * zy));
        if (o.Kind == pxvkLineLabel) DrawLineLabel(p, tx1, ty1, tx2, ty2);
        break;
      case pxvkBox:
        SetBrush(p);
        c->Pen()->SetLineJoin(0);
        // The fill writes straight into the bitmap, which may be just a cut-out of the target, so
        // the shift is taken off. Canvas calls such as OutlineBox take target coordinates
        // unchanged.
        if (o.Highlight) FillBitmapRect(pixels, TRect(tx1 - shiftX, ty1 - shiftY, tx2 - shiftX, ty2 - shiftY), o.BrushColor, DrawingAlpha);
        else OutlineBox(c, tx1, ty1, tx2 + 1, ty2 + 1);
        break;
      case pxvkEllipse:
        SetBrush(p);
        c->Ellipse(tx1, ty1, tx2 + 1, ty2 + 1);
        break;
      case pxvkArc: {
        SetBrush(p);
        // The angles are turned into points on the ellipse, as Arc expects start and end points.
        // In a box from 0 to 100 the angle 0 gives (100, 50), and growing angles move downwards
        // first.
        const double hx = (tx2 - tx1) / 2.0, hy = (ty2 - ty1) / 2.0;
        const int32_t sx = tx1 + Trunc32(hx + std::cos(o.ArcStartAngle) * hx);
        const int32_t sy = ty1 + Trunc32(hy + std::sin(o.ArcStartAngle) * hy);
        const int32_t ex = tx1 + Trunc32(hx + std::cos(o.ArcEndAngle) * hx);
        const int32_t ey = ty1 + Trunc32(hy + std::sin(o.ArcEndAngle) * hy);
        c->Arc(tx1, ty1, tx2 + 1, ty2 + 1, sx, sy, ex, ey);
        break;
      }
      case pxvkBitmap:
        SetBrush(p);
        DrawBitmapObject(p, pixels, tx1 - shiftX, ty1 - shiftY, tx2 - shiftX, ty2 - shiftY, W, BitmapRender);
        break;
      case pxvkText:
      case pxvkMemo:
        c->Pen()->SetLineJoin(0);
        SetBrush(p);
        // The background picture must go down before the text. It is left out of the alpha pass.
        if (o.Kind == pxvkMemo && o.BitmapBackground && !DrawingAlpha)
          DrawBitmapObject(p, pixels, tx1 - shiftX, ty1 - shiftY, tx2 - shiftX, ty2 - shiftY, W, BitmapRender);
        DrawTextObject(p, tx1, ty1, tx2, ty2);
        break;
      case pxvkRuler:
        c->Pen()->SetLineJoin(0);
        SetBrush(p);
        // The length is taken from the picture coordinates, not the target ones, so the value
        // shown does not depend on the zoom.
        DrawRulerObject(p, tx1, ty1, tx2, ty2, RulerLength(o.X1, o.Y1, o.X2, o.Y2, static_cast<TPXUnits>(o.RulerUnits)),
                        static_cast<TPXUnits>(o.RulerUnits), o.RulerType, o.PenWidth);
        break;
      case pxvkPolyline: {
        SetBrush(p);
        c->Pen()->SetLineJoin(2);
        const TRect& base = o.PolyBaseRect;
        const int32_t n = std::min<int32_t>(o.PolyPointCount, static_cast<int32_t>(o.PolyPoints.size()));
        // Points are stored relative to a base rectangle and scaled to the object's present size.
        // A base without any extent gives no scale, so nothing is drawn then.
        if ((base.Left != base.Right || base.Top != base.Bottom) && n > 0) {
          if (static_cast<int32_t>(o.ScreenPoints.capacity()) < n) o.ScreenPoints.reserve(size_t(n) * 2);
          o.ScreenPoints.resize(size_t(n));
          double scx, scy;
          PolylineScale(o, scx, scy);
          // Example on one axis: base left 10, point 30, scale 1.5 and X1 = 100 give 20 * 1.5 +
          // 100 = 130 in the picture, which is then converted to the target.
          for (int32_t i = 0; i < n; ++i) {
            const TPoint& q = o.PolyPoints[size_t(i)];
            o.ScreenPoints[size_t(i)] =
                TPoint(ObjToTargetX(Round32((q.X - base.Left) * scx) + o.X1, ToClient, layer, sf),
                       ObjToTargetY(Round32((q.Y - base.Top) * scy) + o.Y1, ToClient, layer, sf));
            p.Extend(o.ScreenPoints[size_t(i)].X, o.ScreenPoints[size_t(i)].Y);
          }
          if (o.PolylineClosed) c->Polygon(o.ScreenPoints.data(), n - 1);
          else c->Polyline(o.ScreenPoints.data(), n - 1);
          // ScreenPoints outlive the drawing, so the sample factor is taken out of them again;
          // they must be divided only after the canvas has used them.
          if (sf != 1)
            for (TPoint& q : o.ScreenPoints) q = TPoint(q.X / sf, q.Y / sf);
        }
        break;
      }
      case pxvkAngle: {
        c->Pen()->SetLineJoin(0);
        SetBrush(p);
        // The painter works on target coordinates of the three points.
        TPXVObject conv = o;
        for (int32_t i = 0; i < 3; ++i) {
          if (o.AnglePoints[i].X == -1000000) break;
          conv.AnglePoints[i] = TPoint(ObjToTargetX(o.AnglePoints[i].X, ToClient, layer, sf),
                                       ObjToTargetY(o.AnglePoints[i].Y, ToClient, layer, sf));
        }
        // The painter extends the DrawnRect of the copy, so the area is handed over before the
        // call and brought back after it. Without the way back, the label and arc would be missing
        // from the object's area.
        conv.DrawnRect = o.DrawnRect;
        TPaint q = p;
        q.O = &conv;
        DrawAngleObject(q);
        o.DrawnRect = conv.DrawnRect;
        break;
      }
      case pxvkExtended:
        SetBrush(p);
        // The extension gets the target bitmap with target coordinates, not the canvas prepared
        // above, and has to apply the zoom itself.
        if (o.Extension) o.Extension->Draw(Target, tx1, ty1, tx2, ty2, DrawingAlpha, zx, zy);
        break;
      default:
        break;
    }
    ++PaintedObjects;
  }
  bool after = false;
  if (FOnAfterDrawObject) FOnAfterDrawObject(this, Handle, eventTarget, c, TRect(tx1, ty1, tx2, ty2), DrawingAlpha, after);
  // Repeated after painter and handler, so that DrawnRect holds both ends even if one of them has
  // reset it.
  p.Extend(tx1, ty1);
  p.Extend(tx2, ty2);
  return true;
}

// ---------------------------------------------------------------------------------------------
// MeasureObjectExtent

void TPixoranVect::MeasureObjectExtent(TPXVObject& Object, int32_t Handle, int32_t& Left, int32_t& Top,
                                       int32_t& Right, int32_t& Bottom) {
  (void)Handle;
  // The object's own rectangle, put in order, is the starting point and the final result for kinds
  // without text. The painters can only enlarge it.
  TPXVObject& o = Object;
  Left = std::min(o.X1, o.X2);
  Top = std::min(o.Y1, o.Y2);
  Right = std::max(o.X1, o.X2);
  Bottom = std::max(o.Y1, o.Y2);
  if (o.Kind != pxvkText && o.Kind != pxvkRuler && o.Kind != pxvkAngle && o.Kind != pxvkMemo &&
      o.Kind != pxvkLineLabel)
    return;
  TPXEmptyCanvas canvas;
  // Painters write these fields even when measuring. They are kept and put back, so that measuring
  // leaves the record of the last real drawing as it was.
  const TRect keepDrawn = o.DrawnRect;
  const int32_t keepMargin = o.DrawnMargin;
  const TRect keepLabel = o.LabelRect;
  ResetDrawnRect(o, 0);
  TPaint p;
  // Zoom, sample factor and ToClient keep their defaults, so the painters work directly in picture
  // coordinates.
  p.View = this;
  p.O = &o;
  p.C = &canvas;
  p.Layer = o.LayerIndex;
  p.Measuring = true;
  switch (o.Kind) {
    case pxvkText:
    case pxvkMemo:
      DrawTextObject(p, o.X1, o.Y1, o.X2, o.Y2);
      break;
    case pxvkRuler:
      DrawRulerObject(p, o.X1, o.Y1, o.X2, o.Y2, RulerLength(o.X1, o.Y1, o.X2, o.Y2, static_cast<TPXUnits>(o.RulerUnits)),
                      static_cast<TPXUnits>(o.RulerUnits), o.RulerType, o.PenWidth);
      break;
    case pxvkAngle:
      DrawAngleObject(p);
      break;
    case pxvkLineLabel:
      DrawLineLabel(p, o.X1, o.Y1, o.X2, o.Y2);
      break;
    default:
      break;
  }
  const TRect m = o.DrawnRect;
  // A reversed rectangle means that the painter added nothing, as with a memo or a text being
  // edited; merging it would spoil the result with its huge start values.
  if (m.Left <= m.Right && m.Top <= m.Bottom) {
    Left = std::min(Left, m.Left);
    Top = std::min(Top, m.Top);
    Right = std::max(Right, m.Right);
    Bottom = std::max(Bottom, m.Bottom);
  }
  o.DrawnRect = keepDrawn;
  o.DrawnMargin = keepMargin;
  if (o.Kind == pxvkLineLabel) o.LabelRect = keepLabel;
}
