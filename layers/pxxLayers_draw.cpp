// Render targets of the layer kinds, polygons and plain figures, line end shapes, the
// measurements of rulers and the tiling of graphics.
#include "layers/pxxLayers_draw.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/hypxutils.h"
#include "core/pxcanvas.h"
#include "core/pxsettings.h"
#include "core/pxwords.h"
#include "core/pxxBitmaps.h"
#include "layers/pxxCanvasUtils.h"
#include "layers/pxxLayers.h"
#include "platform/rtl/SysUtils.h"
#include "platform/gdi/Graphics.h"

namespace {

// Bitmap becomes a Width x Height picture of Format: kept when it already is one, else replaced.
void EnsureRenderBitmap(std::unique_ptr<TPXBitmap>& Bitmap, int32_t Width, int32_t Height, TPXPixelFormat Format) {
  // Raised before the comparison below, so a request for 0 x 0 keeps an existing 1 x 1 bitmap
  // instead of building a new one each time.
  Width = std::max(Width, 1);
  Height = std::max(Height, 1);
  if (Bitmap && !Bitmap->IsVirtual() && Bitmap->Width() == Width && Bitmap->Height() == Height &&
      Bitmap->PixelFormat() == Format)
    return;
  // Assigning destroys the old bitmap, so a pointer or canvas taken from it earlier must not be
  // used after this call.
  Bitmap = std::make_unique<TPXBitmap>();
  Bitmap->Allocate(Width, Height, Format);
}

}  // namespace

void EnsureRenderBitmap24(std::unique_ptr<TPXBitmap>& Bitmap, int32_t Width, int32_t Height, TColor Color) {
  EnsureRenderBitmap(Bitmap, Width, Height, px24RGB);
  // A kept bitmap may carry the alpha of an earlier rendering (feathered, shadowed); the new
  // content is opaque. Such a bitmap gets its pixels anew: drawn on again as it was, its canvas
  // no longer reached them.
  if (Bitmap->HasAlphaChannel()) {
    Bitmap->FreeStorage(true);
    // The size is raised to 1 again because EnsureRenderBitmap clamped only its own copies of
    // Width and Height.
    Bitmap->Allocate(std::max(Width, 1), std::max(Height, 1), px24RGB);
  }
  Bitmap->Fill(Color);
}

void EnsureRenderBitmap32(std::unique_ptr<TPXBitmap>& Bitmap, int32_t Width, int32_t Height) {
  EnsureRenderBitmap(Bitmap, Width, Height, px32RGB);
  Bitmap->FillRGBA(0x00FFFFFF);  // white, fully transparent (fourth byte and alpha channel)
}

// Tiles start at the canvas origin. The last row and column are drawn whole and may reach past the
// area: a width of 250 with a tile of 100 draws at 0, 100 and 200 and ends at 300.
void TileGraphic(TCanvas* Canvas, int32_t Width, int32_t Height, TGraphic* Graphic) {
  if (!Canvas || !Graphic) return;
  const int32_t gw = Graphic->Width(), gh = Graphic->Height();
  // A size of zero would keep the loops below from ever advancing.
  if (gw <= 0 || gh <= 0) return;
  for (int32_t y = 0; y < Height; y += gh)
    for (int32_t x = 0; x < Width; x += gw) Canvas->Draw(x, y, Graphic);
}

void TileWallpaper(TCanvas* Canvas, int32_t Width, int32_t Height, TGraphic* Graphic) {
  TileGraphic(Canvas, Width, Height, Graphic);
}

// ---------------------------------------------------------------------------------------------
// Shapes

namespace {

// The border width in target pixels: none without a colour, at least 1 pixel for a positive
// width whatever the scale.
int32_t ScaledBorderWidth(TColor BorderColor, int32_t BorderWidth, double ScaleX, double ScaleY) {
  if (BorderColor == clNone) return 0;
  // A width of 3 at a scale of 0.1 rounds to 0 and is raised to 1. The smaller scale counts, so
  // the border is equally thick on all sides.
  if (BorderWidth > 0) return std::max(1, Round32(std::min(ScaleX, ScaleY) * BorderWidth));
  // Zero and negative widths pass through unscaled; DrawShapePolygon takes anything below 1 as no
  // pen.
  return BorderWidth;
}

uint8_t OpacityAlpha(double Opacity) { return static_cast<uint8_t>(std::clamp(Round32(Opacity * 255), 0, 255)); }

// Sets one of the canvas's drawing modes for a scope and restores it on every path.
template <uint8_t (TPXCanvas::*Get)() const, void (TPXCanvas::*Set)(uint8_t)>
class TCanvasModeScope {
 public:
  // The old mode is read in the initialiser list, before the body sets the new one; the canvas
  // must outlive the scope.
  TCanvasModeScope(TPXCanvas* Canvas, uint8_t Mode) : FCanvas(Canvas), FOld((Canvas->*Get)()) { (Canvas->*Set)(Mode); }
  ~TCanvasModeScope() { (FCanvas->*Set)(FOld); }
  TCanvasModeScope(const TCanvasModeScope&) = delete;
  TCanvasModeScope& operator=(const TCanvasModeScope&) = delete;

 private:
  TPXCanvas* FCanvas;
  uint8_t FOld;
};
using TSmoothingScope = TCanvasModeScope<&TPXCanvas::SmoothingMode, &TPXCanvas::SetSmoothingMode>;
using TTextRenderingScope = TCanvasModeScope<&TPXCanvas::TextRendering, &TPXCanvas::SetTextRendering>;

}  // namespace

// Maps the outline from its own bounds onto the box less the border, turns it, draws it and hands
// back the result in unscaled coordinates. Because the bounds are normalised first, Points may use
// any unit. Modes 2 and 3, or a null Canvas, compute the points without drawing. Only the
// smoothing mode is restored afterwards; pen and brush keep what is set here.
void DrawShapePolygon(TPXCanvas* Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height, double ScaleX,
                      double ScaleY, const TPXPointList& Points, bool Closed, TPXPointList& DrawnPoints,
                      TColor BorderColor, int32_t BorderWidth, double BorderOpacity, TColor FillColor,
                      TColor FillColor2, uint8_t FillGradient, double FillOpacity, bool AntiAlias, int32_t Angle,
                      double AspectRatio, uint8_t Mode) {
  // Mode 1 leaves DrawnPoints untouched unless both scales are 1, so points stored by an earlier
  // call survive a scaled rendering.
  const bool storeDrawn = Mode != 1 || (ScaleX == 1 && ScaleY == 1);
  Height -= 1;
  int32_t turn = 360 - Angle;
  NormalizeAngle360(turn);
  const int32_t bw = ScaledBorderWidth(BorderColor, BorderWidth, ScaleX, ScaleY);
  // FillGradient 8 stands for no gradient; two equal colours, or a missing one, also fall back to
  // a plain fill.
  const bool gradient = FillGradient != 8 && FillColor != clNone && FillColor2 != clNone && FillColor != FillColor2;
  const bool fitted = AspectRatio != 0;
  // Exact quarter turns of an outline without a kept ratio mirror and exchange the axes.
  const bool mirrorX = !fitted && (turn == 180 || turn == 270);
  const bool mirrorY = !fitted && (turn == 90 || turn == 180);
  // With Angle 90, turn is 270: X is mirrored, then the axes are swapped. The top left corner (0,
  // 0) becomes (1, 0) and then (0, 1), the bottom left, which is a counterclockwise turn on
  // screen.
  const bool exchange = !fitted && (turn == 90 || turn == 270);

  // The box as passed in is kept, because FitRectInPlace changes X, Y, Width and Height and the
  // last scaling step needs the original.
  const int32_t x0 = X, y0 = Y;
  const int32_t w0 = std::max(0, Width - bw), h0 = std::max(0, Height - bw);
  if (fitted) FitRectInPlace(Round32(1000 * AspectRatio), 1000, X, Y, Width, Height, true, true, true, true, 0, false);
  const int32_t w1 = std::max(0, Width - bw), h1 = std::max(0, Height - bw);

  const int32_t n = std::max(0, Points.Count);
  std::vector<TDPoint> pts(static_cast<size_t>(n));
  double maxX = 0, maxY = 0, minX = 0, minY = 0;
  if (n > 0) PointsBoundsF(Points.Items.data(), n, maxX, maxY, minX, minY);
  // A span of at least 1 avoids dividing by zero for a flat outline: the points of a horizontal
  // line all get ny = 0 and lie on the top edge.
  const double spanX = std::max(1.0, maxX - minX), spanY = std::max(1.0, maxY - minY);
  // The pen is centred on the outline, so the points move in by half its width, rounded up. For a
  // box 100 wide and a border of 3, k is 2 and w1 is 97, so the points run from X + 2 to X + 99.
  const int32_t k = (bw + 1) / 2;
  for (int32_t i = 0; i < n; ++i) {
    double nx = (Points[i].X - minX) / spanX, ny = (Points[i].Y - minY) / spanY;
    if (mirrorX) nx = 1 - nx;
    if (mirrorY) ny = 1 - ny;
    if (exchange) std::swap(nx, ny);
    pts[static_cast<size_t>(i)] = TDPoint{X + k + w1 * nx, Y + k + h1 * ny};
  }
  // Other angles, and each outline with a kept ratio, are really rotated about the middle of the
  // box. Rotation can push points outside, so they are then scaled back into the rectangle less
  // the border.
  if ((turn % 90 != 0 || fitted) && n > 0) {
    const double half = bw / 2.0;
    RotatePointsF(pts.data(), n, Round(X + half + Width / 2.0), Round(Y + half + Height / 2.0), Angle);
    ScalePointsToRectF(pts.data(), n,
                       TDRect{double(Round(X + half)), double(Round(Y + half)), double(Round(double(X) + w1)),
                              double(Round(double(Y) + h1))},
                       fitted);
    // With a kept ratio the fitted box was only an intermediate step; the turned outline is scaled
    // once more into the box the caller asked for.
    if (fitted)
      ScalePointsToRectF(pts.data(), n,
                         TDRect{double(Round(x0 + half)), double(Round(y0 + half)), double(Round(double(x0) + w0)),
                                double(Round(double(y0) + h0))},
                         true);
  }

  if (Mode != 2 && Mode != 3 && Canvas && n > 0) {
    TSmoothingScope smoothing(Canvas, AntiAlias ? 5 : 2);
    TPXPen* pen = Canvas->Pen();
    if (bw < 1) {
      pen->SetStyle(psClear);
    } else {
      pen->SetStyle(psSolid);
      pen->SetWidth(static_cast<float>(bw));
      pen->SetColor(BorderColor);
      pen->SetMode(pmCopy);
      pen->SetLineJoin(LineJoinRound);
      pen->SetTransparency(OpacityAlpha(BorderOpacity));
    }
    TPXBrush* brush = Canvas->Brush();
    if (FillColor == clNone) {
      // The gradient is reset in the branches without one as well, since the brush belongs to the
      // canvas and may still hold the gradient of an earlier figure.
      brush->SetGradient(0, Width, Height);
      brush->SetStyle(bsClear);
    } else {
      brush->SetStyle(bsSolid);
      brush->SetColor(FillColor);
      brush->SetTransparency(OpacityAlpha(FillOpacity));
      if (gradient) {
        brush->SetColor2(FillColor2);
        brush->SetTransparency2(OpacityAlpha(FillOpacity));
        // The brush counts gradients from 1 and takes 0 as none, hence the shift: FillGradient 0
        // becomes 1.
        brush->SetGradient(FillGradient + 1, Width, Height);
      } else {
        brush->SetGradient(0, Width, Height);
      }
    }
    // The second argument is the highest index, not the number of points: 4 points pass 3. The
    // test for n > 0 above keeps it from going negative.
    if (Closed) Canvas->PolygonF(pts.data(), n - 1);
    else Canvas->PolylineF(pts.data(), n - 1);
  }

  // Dividing by the scales takes the points back to unscaled coordinates: a pixel at 150 with
  // ScaleX 1.5 is stored as 100. The scales must not be 0. An outline without points empties the
  // list.
  if (storeDrawn) {
    DrawnPoints.SetCount(n);
    for (int32_t i = 0; i < n; ++i)
      DrawnPoints[i] = TDPoint{pts[static_cast<size_t>(i)].X / ScaleX, pts[static_cast<size_t>(i)].Y / ScaleY};
  }
}

// Scales the border and passes the figure on to DrawShapeOnCanvas. Unlike ScaledBorderWidth, a
// negative width becomes 0 here, and the border colour is dropped along with it, so that no pen is
// left without a width.
void DrawSimpleShape(TPXCanvas* Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height, TColor BorderColor,
                     int32_t BorderWidth, double BorderOpacity, TColor FillColor, TColor FillColor2,
                     uint8_t FillGradient, double FillOpacity, double ScaleX, double ScaleY, uint8_t Shape,
                     bool AntiAlias) {
  const double s = std::min(ScaleX, ScaleY);
  const int32_t bw =
      BorderColor != clNone && BorderWidth > 0 ? std::max(1, Round32(s * BorderWidth)) : 0;
  DrawShapeOnCanvas(Canvas, X, Y, Width, Height, bw > 0 ? BorderColor : clNone, bw, BorderOpacity, FillColor,
                    FillColor2, FillGradient == 8 ? 0 : FillGradient + 1, FillOpacity, Shape, Round32(20 * s),
                    AntiAlias);
}

// ---------------------------------------------------------------------------------------------
// Text boxes

TPoint TextBoxNeededSize(TPXCanvas* Canvas, int32_t E, int32_t F, uint8_t Shape, bool WithMargins, double HorzMargin,
                         double VertMargin, double ScaleX, double ScaleY) {
  int32_t ww = 0, wh = 0;
  // Shapes other than 4 and 5 get the size of one "W" as extra room around the text.
  if (Shape != 4 && Shape != 5) {
    TSize size{0, 0};
    Canvas->MeasureStringRotated("W", 0, size);
    ww = size.cx;
    wh = size.cy;
  }
  if (WithMargins) {
    // The margin is a share of the whole width, counted on both sides. With E = 100, a "W" of 10,
    // HorzMargin 0.1 and ScaleX 1, 22 is added and the returned width is 32 + 100 + 1 = 133.
    ww += Round32(2 * HorzMargin * (ww + E + 1) * ScaleX);
    wh += Round32(2 * VertMargin * (F + wh + 1) * ScaleY);
  }
  return TPoint(ww + E + 1, F + wh + 1);
}

// E and F are the right and bottom edges, not a width and height. Alignment 1 is right and 2
// centred, Layout 1 is bottom and 2 centred; other values mean left and top. With X = 10, E = 110,
// TextW = 40, R = 2 and Mx = 3, the text starts at 15 on the left, 65 on the right and 40 in the
// centre.
TPoint TextBoxTextOrigin(int32_t X, int32_t Y, int32_t E, int32_t F, double TextW, double TextH, int32_t R, int32_t Mx,
                         int32_t My, uint8_t Alignment, uint8_t Layout) {
  int32_t px = X + R + Mx, py = Y + R + My;
  if (Alignment == 1) px = X + Trunc32(E - X - TextW) - R - Mx;
  else if (Alignment == 2) px = X + Trunc32(E - X - TextW) / 2;
  if (Layout == 1) py = Y + Trunc32(F - Y - TextH) - R - My;
  else if (Layout == 2) py = Y + Trunc32(F - Y - TextH) / 2;
  return TPoint(px, py);
}

namespace {

// Text without its last character (UTF-8) and without trailing blanks.
std::string DropLastCharacter(std::string Text) {
  while (!Text.empty() && (static_cast<uint8_t>(Text.back()) & 0xC0) == 0x80) Text.pop_back();
  // The loop above took the continuation bytes; this removes the lead byte, or a plain ASCII
  // character. Cutting only part of a sequence would leave invalid UTF-8.
  if (!Text.empty()) Text.pop_back();
  while (!Text.empty() && Text.back() == ' ') Text.pop_back();
  return Text;
}

}  // namespace

// Measures the text, makes it fit as TextOverflow says, places it, then draws the box and the text
// over it. Mode 2 only measures: it fills TextRectOut and SizeOut and returns before drawing. In
// other modes SizeOut stays as it was. The canvas font keeps the height set here.
void DrawTextBox(TPXCanvas* Canvas, int32_t X, int32_t Y, int32_t Right, int32_t Bottom, double ScaleX, double ScaleY,
                 const std::string& Text, TFont* Font, uint8_t Alignment, uint8_t Layout, int32_t TextAngle,
                 uint8_t TextOverflow, uint8_t WordWrap, int32_t MaxTextWidth, TColor BorderColor,
                 int32_t BorderWidth, double BorderOpacity, TColor FillColor, TColor FillColor2,
                 uint8_t FillGradient, double FillOpacity, double HorzMargin, double VertMargin, uint8_t /*AutoSize*/,
                 uint8_t AntiAlias, uint8_t Shape, int32_t BorderAngle, double AspectRatio, TRect& TextRectOut,
                 TPXPointList& ShapePoints, TPXPointList& DrawnPoints, uint8_t Mode, TPoint& SizeOut) {
  if (!Canvas) return;
  TTextRenderingScope rendering(Canvas, AntiAlias ? 4 : 2);
  const double s = std::min(ScaleX, ScaleY);
  const bool border = BorderColor != clNone && BorderWidth >= 1;
  const bool filled = border || FillColor != clNone;
  // The inset of the text is the border plus 3 units, scaled: a border of 2 at scale 1 gives 5
  // pixels.
  const int32_t r = border ? Round32(s * (BorderWidth + 3)) : 0;
  if (TFont* font = Canvas->GetFont(); font && Font) {
    font->Assign(Font);
    // The height is derived from the caller's font rather than the canvas font, so repeated calls
    // do not scale it twice.
    font->SetHeight(Round32(Font->Height() * s));
  }
  NormalizeAngle360(TextAngle);
  const bool measuring = Mode == 2;

  // The box, fitted to the border's ratio when the text is centred both ways; a turned border
  // leaves the text the box that fits inside it.
  int32_t x = X, y = Y, w = Right - X, h = Bottom - Y;
  if (AspectRatio != 0 && Alignment == 2 && Layout == 2) {
    FitRectInPlace(Round32(1000 * AspectRatio), 1000, x, y, w, h, true, true, true, true, 0, false);
    if (BorderAngle != 0 && w > 0 && h > 0) {
      double bw = 0, bh = 0;
      RotatedSizeF(w, h, BorderAngle, bw, bh);
      // The box shrinks until its turned bounds fit. A box of 200 x 100 turned by 90 degrees has
      // bounds of 100 x 200, so k is 0.5 and the text gets 100 x 50, moved in by 50 and 25.
      const double k = std::min(bw > 0 ? w / bw : 1.0, bh > 0 ? h / bh : 1.0);
      const int32_t iw = Round32(w * k), ih = Round32(h * k);
      x += (w - iw) / 2;
      y += (h - ih) / 2;
      w = iw;
      h = ih;
    }
  }
  int32_t mx = 0, my = 0;
  if (!measuring && filled) {
    // When drawing, the margins come from the known box; when measuring, the box is not known yet
    // and they are taken from the text further down.
    mx = Round32(w * HorzMargin);
    my = Round32(h * VertMargin);
  }

  std::string text = Text;
  TSize size{0, 0};
  auto measure = [&](const std::string& T, const TRect& R, double Angle) {
    TSize sz{0, 0};
    Canvas->MeasureStringInRect(T, R, Angle, sz);
    return sz;
  };
  if (measuring || !WordWrap) {
    // The limit of 10000 leaves the text practically unbounded, so its natural size is measured.
    size = measure(text, TRect(x, y, 10000, 10000), -TextAngle);
  } else {
    size = measure(text, TRect(x, y, x + w, y + h), -TextAngle);
    // A size of 0 x 0 is taken to mean that the wrapped text did not fit the height. It is
    // measured again with an open bottom and the box grows to match: Y = 20 and a height of 150
    // move Bottom to 170.
    if (size.cx == 0 && size.cy == 0) {
      size = measure(text, TRect(x, y, x + w, 10000), -TextAngle);
      Bottom = Y + size.cy;
    }
  }
  int32_t tw = size.cx, th = size.cy;

  const int32_t pad = Round32(2 * s) * 2;
  // Wrapped text that is only being measured keeps its size; no overflow rule is applied to it.
  if (!(measuring && WordWrap)) {
    int32_t avail = MaxTextWidth;
    if (avail < 1) {
      avail = w;
      if (TextAngle % 180 != 0) {
        TPoint p1, p2;
        // For turned text the available width is the length of the line that crosses the box at
        // the text's angle relative to the border.
        LineEndsInRectAtAngle(TRect(x, y, x + w, y + h), TextAngle - BorderAngle, p1, p2);
        avail = Trunc32(std::hypot(double(p2.X) - p1.X, double(p2.Y) - p1.Y));
      }
    }
    avail -= 2 * r + mx;
    const TRect wide(x, y, 10000, 10000);
    const double turn = BorderAngle - TextAngle;
    // TextOverflow 0 shortens the text with dots and looks at the width only, 1 shrinks the font
    // until width and height fit, and other values drop text that does not fit.
    if (TextOverflow == 0) {
      if (tw + pad > avail) {
        std::string cut = text;
        while (!cut.empty()) {
          // Each pass shortens the previous cut and measures it with its dots, so tw and th match
          // the text that will be drawn. Blanks go too: "Hello world" can end as "Hello..." but
          // not as "Hello ...".
          cut = DropLastCharacter(cut);
          const TSize sz = measure(cut + "...", wide, turn);
          tw = sz.cx;
          th = sz.cy;
          if (tw + pad <= avail) break;
        }
        // If no character is left, the text is dropped altogether rather than drawn as dots alone.
        text = cut.empty() ? std::string() : Trim(cut) + "...";
      }
    } else if (TextOverflow == 1) {
      TFont* font = Canvas->GetFont();
      while (font && !text.empty() && (tw + pad > avail || th > h)) {
        // One step toward 0 at a time; a font of 7 pixels or less that still does not fit drops the text.
        const int32_t height = font->Height();
        if (height >= -7 && height <= 7) {
          text.clear();
          break;
        }
        font->SetHeight(height < 0 ? height + 1 : height - 1);
        const TSize sz = measure(text, wide, turn);
        tw = sz.cx;
        th = sz.cy;
      }
    } else if (tw + pad > avail || th > h) {
      text.clear();
    }
  }

  const double a = -TextAngle * std::numbers::pi / 180;
  // Absolute values give the upright bounds of the turned text: 100 x 20 at 90 degrees takes up 20
  // x 100.
  const double ca = std::fabs(std::cos(a)), sa = std::fabs(std::sin(a));
  int32_t E = Right, F = Bottom;
  if (measuring) {
    mx = Round32(tw * HorzMargin);
    my = Round32(th * VertMargin);
    // E and F become the edges the text needs, counted from X and Y, in place of the given Right
    // and Bottom.
    E = Trunc32(ca * tw + X + sa * th) + 3 * r + 2 * mx;
    F = Trunc32(sa * tw + Y + ca * th) + 2 * r + 2 * my;
    SizeOut = TextBoxNeededSize(Canvas, E, F, Shape, filled, HorzMargin, VertMargin, ScaleX, ScaleY);
  }

  const TPoint origin = TextBoxTextOrigin(X, Y, E, F, ca * tw + sa * th, sa * tw + ca * th, r, mx, my, Alignment, Layout);
  const int32_t px = origin.X, py = origin.Y;
  TRect textRect(px, py, E, F);
  // Reported in unscaled coordinates and in every mode, which is why it precedes the return for
  // measuring.
  TextRectOut = TRect(Round32(px / ScaleX), Round32(py / ScaleY), Round32(E / ScaleX), Round32(F / ScaleY));
  if (measuring) return;

  if (filled) {
    // Right and Bottom are inclusive: X = 0 and Right = 99 make a box 100 wide.
    const int32_t boxW = Right - X + 1, boxH = Bottom - Y + 1;
    // Only an upright box without a kept ratio can use the simple figures; everything else goes
    // through the polygon code, which can turn and fit.
    if ((Shape == 0 || Shape == 4 || Shape == 5) && BorderAngle % 180 == 0 && AspectRatio == 0) {
      DrawSimpleShape(Canvas, X, Y, boxW, boxH, BorderColor, BorderWidth, BorderOpacity, FillColor, FillColor2,
                      FillGradient, FillOpacity, ScaleX, ScaleY, Shape, AntiAlias != 0);
    } else {
      // ShapePoints is filled once and then reused, so the caller has to empty it when Shape
      // changes. The square of 1000 is arbitrary, as DrawShapePolygon rescales the outline to the
      // box.
      if (ShapePoints.Count == 0) {
        std::array<TPoint, PXMaxShapePoints + 1> points;
        int32_t count = 0;
        GenerateShapePoints(points, count, static_cast<TPXShape>(Shape), 0, 0, 1000, 1000, 0, false, 0,
                            boxH > 0 ? double(boxW) / boxH : 1.0);
        ShapePoints.Assign(points.data(), count);
      }
      DrawShapePolygon(Canvas, X, Y, boxW, boxH, ScaleX, ScaleY, ShapePoints, true, DrawnPoints, BorderColor,
                       BorderWidth, BorderOpacity, FillColor, FillColor2, FillGradient, FillOpacity, AntiAlias != 0,
                       BorderAngle, AspectRatio, Mode);
    }
  }
  if (!text.empty()) {
    TPXBrush* brush = Canvas->Brush();
    // Text is painted with the brush, which may still carry the gradient, colour and opacity of
    // the box drawn just before.
    brush->SetGradient(0, 0, 0);
    brush->SetStyle(bsSolid);
    brush->SetColor(Canvas->GetFont() ? Canvas->GetFont()->Color() : clBlack);
    brush->SetTransparency(255);
    // Upright text gets one more text height of room at the bottom; TextRectOut was set earlier
    // and does not include it.
    if (TextAngle == 0) textRect.Bottom += th;
    Canvas->DrawStringInRect(text, textRect, -TextAngle);
  }
}

// ---------------------------------------------------------------------------------------------
// Line end shapes

void DrawLineEndShape(TPXCanvas* Canvas, int32_t FromX, int32_t FromY, int32_t X, int32_t Y, TPXLineEndShape Kind,
                      int32_t Size, double ScaleX, double ScaleY, TPXLineEndShapeRecord& Outline) {
  // Cleared before the early return, so a shape that is too small or of an unknown kind does not
  // leave the points of an earlier one behind.
  Outline = TPXLineEndShapeRecord{};
  Outline.Kind = Kind;
  const int32_t L = Round32(std::min(ScaleX, ScaleY) * Size);
  if (L < 2 || Kind < 1 || Kind > 7) return;
  const double h = L / 2.0;
  // Unit vectors along the line towards its end and across it.
  double dx = double(X) - FromX, dy = double(Y) - FromY;
  const double len = std::hypot(dx, dy);
  // A line without length has no direction; it is treated as pointing right, which also avoids
  // dividing by zero.
  if (len > 0) {
    dx /= len;
    dy /= len;
  } else {
    dx = 1;
    dy = 0;
  }
  const double px = -dy, py = dx;
  // Along is positive beyond the line's end and negative back along it. For a line running right
  // to (100, 50) and L = 10, at(-L, 0.3 * L) is (90, 53).
  auto at = [&](double Along, double Across) { return TDPoint{X + dx * Along + px * Across, Y + dy * Along + py * Across}; };
  std::array<TDPoint, 4> p{};
  int32_t count = 0;
  bool filled = true, closed = true, ellipse = false;
  double diameter = 0;
  switch (Kind) {
    case 1:  // arrow: tip at the end, base L back
      p = {at(0, 0), at(-L, 0.3 * L), at(-L, -0.3 * L)};
      count = 3;
      break;
    case 2:  // circle of diameter L
      ellipse = true;
      diameter = L;
      break;
    case 3:  // diamond
      p = {at(h, 0), at(0, h), at(-h, 0), at(0, -h)};
      count = 4;
      break;
    case 4:  // open arrow: two strokes meeting at the end
      p = {at(-L, 0.4 * L), at(0, 0), at(-L, -0.4 * L)};
      count = 3;
      filled = closed = false;
      break;
    case 5:  // reverse arrow: base at the end, tip L back
      p = {at(0, 0.3 * L), at(0, -0.3 * L), at(-L, 0)};
      count = 3;
      break;
    case 6:  // bar across the line
      p = {at(0, h), at(0, -h)};
      count = 2;
      filled = closed = false;
      break;
    case 7:  // dot in the pen colour
      ellipse = true;
      // Integer division keeps the radius whole: L = 20 gives a diameter of 6. Below L = 6 it is 0
      // and no dot is drawn.
      diameter = 2 * (L / 6);
      break;
  }
  if (ellipse) {
    const double r = diameter / 2;
    // Round shapes are recorded by two opposite corners of their bounding square, so readers of
    // Outline must look at Kind before joining the points.
    p = {TDPoint{X - r, Y - r}, TDPoint{X + r, Y + r}};
    count = 2;
    if (Canvas && diameter > 0) {
      if (Kind == 7) {
        TPXBrush* brush = Canvas->Brush();
        // The brush is the caller's and later shapes may rely on it, so colour and style are put
        // back after the dot.
        const TColor old = brush->Color();
        const TBrushStyle oldStyle = brush->Style();
        brush->SetStyle(bsSolid);
        brush->SetColor(Canvas->Pen()->Color());
        Canvas->Ellipse(Round32(X - r), Round32(Y - r), Round32(X + r), Round32(Y + r));
        brush->SetColor(old);
        brush->SetStyle(oldStyle);
      } else {
        Canvas->Ellipse(Round32(X - r), Round32(Y - r), Round32(X + r), Round32(Y + r));
      }
    }
  } else if (Canvas) {
    if (closed && filled) Canvas->PolygonF(p.data(), count - 1);
    else Canvas->PolylineF(p.data(), count - 1);
  }
  Outline.Count = count;
  for (int32_t i = 0; i < count; ++i)
    Outline.Points[static_cast<size_t>(i)] = TDPoint{p[static_cast<size_t>(i)].X / ScaleX, p[static_cast<size_t>(i)].Y / ScaleY};
}

// ---------------------------------------------------------------------------------------------
// Measurements

double MeasureLineLength(const TDPoint& P1, const TDPoint& P2, TPXUnits Units, double DpiX, double DpiY) {
  double sx = 1, sy = 1;
  PixelSizeInUnits(Units, DpiX, DpiY, sx, sy);
  // Each axis is converted before the distance is taken, since the resolutions may differ. At 100
  // dpi, 300 pixels across and 400 down are 3 and 4 inches, giving 5.
  return std::hypot((P2.X - P1.X) * sx, (P2.Y - P1.Y) * sy);
}

namespace {

std::string MeasureText(double Value, TPXUnits Units, const char* Suffix) {
  const TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  const int32_t digits = settings ? settings->FFloatDigits : 2;
  // The top bit of the unit is masked off before it serves as an index. An index beyond the list
  // gives an empty name, and without settings two decimals are used.
  const size_t unit = static_cast<size_t>(static_cast<uint8_t>(Units) & 0x7F);
  std::string name = settings && unit < settings->FUnitNames.size() ? settings->FUnitNames[unit] : std::string();
  return FloatToTextDecimals(digits, false, Value) + " " + name + Suffix;
}

}  // namespace

void FormatLineLength(const TDPoint& P1, const TDPoint& P2, TPXUnits Units, double DpiX, double DpiY,
                      std::string& Text) {
  Text = MeasureText(MeasureLineLength(P1, P2, Units, DpiX, DpiY), Units, "");
}

double MeasureBoxArea(const TRect& Box, TPXUnits Units, bool Ellipse, double DpiX, double DpiY, double ScaleX,
                      double ScaleY) {
  double sx = 1, sy = 1;
  PixelSizeInUnits(Units, DpiX, DpiY, sx, sy);
  // Box is in scaled pixels, so the scale is divided out; the absolute value accepts swapped
  // edges. In pixel units, 200 x 100 at scale 2 counts as 100 x 50, an area of 5000, or about 3927
  // as an ellipse.
  const double w = std::abs(double(Box.Right) - Box.Left) * sx / ScaleX;
  const double h = std::abs(double(Box.Bottom) - Box.Top) * sy / ScaleY;
  return Ellipse ? (w / 2) * (h / 2) * std::numbers::pi : w * h;
}

void FormatBoxArea(const TRect& Box, TPXUnits Units, bool Ellipse, double DpiX, double DpiY, double ScaleX,
                   double ScaleY, std::string& Text) {
  Text = MeasureText(MeasureBoxArea(Box, Units, Ellipse, DpiX, DpiY, ScaleX, ScaleY), Units, "\u00B2");
}

// An exact comparison without tolerance; a real point at the origin cannot be told from an unset
// one.
bool IsZeroDPoint(const TDPoint& P) { return P.X == 0 && P.Y == 0; }

void DrawLineEndShapeItem(TCanvas* Canvas, const TRect& Rect, bool Enabled, TPXLineEndShape Kind, TColor PenColor,
                          TColor BrushColor, bool ShowText) {
  if (!Canvas) return;
  Canvas->FillRect(Rect);
  const int32_t width = Rect.Right - Rect.Left, height = Rect.Bottom - Rect.Top;
  // Width of the sample, with the caption to its right. A row 200 wide and 20 high gives 40: the
  // line runs from 6 to 36 and the end shape gets a size of 18.
  const int32_t a = std::min(2 * height, width - 10);
  std::string caption;
  switch (Kind) {
    case 0: caption = GetLanguageWord(707); break;
    case 1: caption = GetLanguageWord(748); break;
    case 2: caption = GetLanguageWord(749); break;
    case 3: caption = GetLanguageWord(750); break;
    case 4: caption = GetLanguageWord(748) + " 2"; break;
    case 5: caption = GetLanguageWord(751); break;
    case 6: caption = GetLanguageWord(752); break;
    case 7: caption = GetLanguageWord(753); break;
    default: break;
  }
  // Has to precede both the caption and the pen setup, which use these colours. The font colour
  // stays changed on the caller's canvas.
  if (!Enabled) {
    PenColor = clGrayText;
    BrushColor = clGrayText;
    Canvas->Font()->SetColor(clGrayText);
  }
  const int32_t y = Rect.Top + height / 2;
  const int32_t x0 = Rect.Left + 6;
  int32_t x1 = ShowText ? Rect.Left + a - 4 : Rect.Right - 6;
  // These kinds are centred on the line's end and reach beyond it. With a = 40 the end moves back
  // by 10 to 26, and a shape of 18 then reaches 35.
  if (Kind == 2 || Kind == 3) x1 -= a / 4;
  if (ShowText) Canvas->TextOut(Rect.Left + a + 4, Rect.Top + (height - Canvas->TextHeight(caption)) / 2, caption);
  TPXCanvas canvas(Canvas, true, true);
  canvas.Pen()->SetStyle(psSolid);
  canvas.Pen()->SetColor(PenColor);
  canvas.Pen()->SetWidth(1);
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(BrushColor);
  canvas.MoveTo(x0, y);
  canvas.LineTo(x1, y);
  TPXLineEndShapeRecord outline;
  // Scales of 1 are used because the row is already in pixels; the outline is not needed. Kind 0
  // returns early there, leaving the bare line.
  DrawLineEndShape(&canvas, x0, y, x1, y, Kind, a / 2 - 2, 1, 1, outline);
}
