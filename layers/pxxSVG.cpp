// SVG element formatters and the document writer.
#include "layers/pxxSVG.h"

#include <cmath>
#include <cstdio>

#include "core/hypxutils_text.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "layers/pxpdf.h"
#include "layers/pxxCanvasUtils.h"
#include "platform/gdi/Graphics.h"
#include "platform/rtl/SysUtils.h"

namespace {

std::string I(int64_t V) { return std::to_string(V); }
// Adds quotes and escapes nothing, so text from outside must pass SvgEscapeText first, as the font
// name does in SvgTextElement.
std::string Q(std::string_view Text) { return "\"" + std::string(Text) + "\""; }
std::string Px(int64_t V) { return Q(I(V) + "px"); }

int32_t RoundInt(double V) {
  if (!std::isfinite(V)) return 0;
  return static_cast<int32_t>(std::nearbyint(std::clamp(V, -2.0e9, 2.0e9)));
}

std::string PointsText(const std::vector<TPoint>& Points) {
  std::string out;
  for (const TPoint& p : Points) out += I(p.X) + "," + I(p.Y) + "  ";
  // Each pair is followed by two spaces, and the last two are cut off; an empty list skips the
  // cut.
  if (out.size() >= 2) out.resize(out.size() - 2);
  return out;
}

// An open line becomes a polyline with fill "none", whatever FillColor says, because SVG would
// otherwise fill the area between its ends. No points give no element.
std::string PolygonText(const std::vector<TPoint>& Points, bool Closed, int32_t Width, TColor StrokeColor,
                        TColor FillColor, double Angle, const TPoint& Centre, int32_t Opacity) {
  if (Points.empty()) return {};
  const std::string attrs = SvgRotateAttribute(Angle, Centre) + SvgOpacityAttribute(Opacity);
  if (Closed)
    return "<polygon points=" + Q(PointsText(Points)) + " stroke=" + Q(SvgColorText(StrokeColor)) +
           " stroke-width=" + Px(Width) + " fill=" + Q(SvgColorText(FillColor)) + attrs + " />";
  return "<polyline points=" + Q(PointsText(Points)) + " stroke=" + Q(SvgColorText(StrokeColor)) +
         " stroke-width=" + Px(Width) + " fill=\"none\"" + attrs + " />";
}

}  // namespace

std::string SvgColorText(TColor Color) {
  if (Color == clNone) return "none";
  // Seven characters and the terminating zero fill the buffer exactly.
  char buf[8];
  const uint32_t v = static_cast<uint32_t>(Color);
  // A TColor holds red in its lowest byte, so the bytes are written from low to high: 0x0000FF
  // becomes "#FF0000". The top byte is not used.
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
  return buf;
}

std::string SvgRotateAttribute(double Angle, const TPoint& Centre) {
  if (Angle == 0) return {};
  // The sign is reversed because a positive SVG angle turns clockwise on screen: 30 is written as
  // rotate(-30 ...). Angles are rounded to whole degrees. The leading space lets callers append
  // the result directly to other attributes.
  return " transform=\"rotate(" + I(RoundInt(-Angle)) + " " + I(Centre.X) + " " + I(Centre.Y) + ")\"";
}

std::string SvgOpacityAttribute(int32_t Alpha) {
  // Fully opaque is SVG's default and needs no attribute. Below that, 128 gives about 0.50, and
  // negative values count as 0.
  if (Alpha >= 255) return {};
  std::string text = FloatToTextDecimals(2, true, std::max(0, Alpha) / 255.0);
  // SVG numbers need a point, whatever decimal separator the formatted text uses.
  for (char& c : text)
    if (c == ',') c = '.';
  return "  opacity=\"" + text + "\"";
}

std::string SvgEscapeText(std::string_view Text) {
  std::string out;
  // Works on UTF-16 so that each character can be judged by its code point; what is kept is
  // converted back to UTF-8 one character at a time.
  const std::u16string wide = Utf8ToUtf16(BytesToUtf8(Text));
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair and steps over its second half: D83Dh with DE00h gives 1F600h.
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      continue;  // an unpaired half
    }
    // XML 1.0 allows tab, LF, CR, 20h..D7FFh, E000h..FFFDh and above FFFFh.
    if ((c < 0x20 && c != 9 && c != 10 && c != 13) || c == 0xFFFE || c == 0xFFFF) continue;
    switch (c) {
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '&': out += "&amp;"; break;
      case 0xB0: out += "&#176;"; break;
      default: {
        std::u16string one;
        if (c >= 0x10000) {
          // Splits the code point again for Utf16ToUtf8: 1F600h less 10000h is F600h, which gives
          // D83Dh and DE00h.
          one += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
          one += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
          one += static_cast<char16_t>(c);
        }
        out += Utf16ToUtf8(one);
      }
    }
  }
  return out;
}

std::string SvgLineElement(const TPoint& P1, const TPoint& P2, int32_t Width, TColor StrokeColor, int32_t Opacity) {
  return " <line x1=" + Q(I(P1.X)) + " y1=" + Q(I(P1.Y)) + " x2=" + Q(I(P2.X)) + " y2=" + Q(I(P2.Y)) +
         " stroke=" + Q(SvgColorText(StrokeColor)) + " stroke-width=" + Px(Width) + SvgOpacityAttribute(Opacity) +
         " />";
}

std::string SvgPolylineElement(std::span<const TDPoint> Points, int32_t Count, bool Closed, int32_t Width,
                               TColor StrokeColor, TColor FillColor, double Angle, const TPoint& Centre,
                               int32_t Opacity) {
  std::vector<TPoint> points;
  // Count may be larger than the span or negative; the smaller of the two sizes is used, with 0 as
  // the floor, so the loop stays inside Points.
  const size_t n = std::min(Points.size(), static_cast<size_t>(std::max(0, Count)));
  for (size_t i = 0; i < n; ++i) points.push_back({RoundInt(Points[i].X), RoundInt(Points[i].Y)});
  return PolygonText(points, Closed, Width, StrokeColor, FillColor, Angle, Centre, Opacity);
}

std::string SvgPolylinePointsElement(std::span<const TPoint> Points, int32_t Count, bool Closed, int32_t Width,
                                     TColor StrokeColor, TColor FillColor, double Angle, const TPoint& Centre,
                                     int32_t Opacity) {
  // The same limit as in SvgPolylineElement, here guarding the iterator arithmetic.
  const size_t n = std::min(Points.size(), static_cast<size_t>(std::max(0, Count)));
  return PolygonText(std::vector<TPoint>(Points.begin(), Points.begin() + static_cast<std::ptrdiff_t>(n)), Closed,
                     Width, StrokeColor, FillColor, Angle, Centre, Opacity);
}

std::string SvgShapeElement(uint8_t Shape, int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t BorderWidth,
                            TColor BorderColor, TColor FillColor, double Angle, int32_t Opacity, int32_t Modifier) {
  // A shape with neither a visible border nor a fill yields an empty string, which callers can
  // append without a test. SvgImageElement relies on this for pictures without a border.
  if (!((BorderWidth != 0 && BorderColor != clNone) || FillColor != clNone)) return {};
  // Integer halves: a width of 101 gives a radius of 50 and a centre at X + 50. The same centre
  // serves as the pivot when the shape is turned.
  const int32_t hw = Width / 2, hh = Height / 2;
  const TPoint centre{X + hw, Y + hh};
  const std::string style = " stroke=" + Q(SvgColorText(BorderColor)) + " stroke-width=" + Px(BorderWidth) +
                            " fill=" + Q(SvgColorText(FillColor));
  switch (Shape) {
    case 0:
      // A turned ellipse turns like the other shapes.
      return "<ellipse cx=" + Px(centre.X) + " cy=" + Px(centre.Y) + " rx=" + Px(hw) + " ry=" + Px(hh) + style +
             SvgRotateAttribute(Angle, centre) + SvgOpacityAttribute(Opacity) + " />";
    // Shapes 4 and 5 share the rectangle; 5 adds corners with a fixed radius of 20 pixels,
    // independent of the size.
    case 4:
    case 5:
      return "<rect x=" + Px(X) + " y=" + Px(Y) + " width=" + Px(Width) + " height=" + Px(Height) +
             (Shape == 5 ? " rx=\"20px\" ry=\"20px\"" : "") + style + SvgRotateAttribute(Angle, centre) +
             SvgOpacityAttribute(Opacity) + " />";
    default:
      try {
        // The width to height ratio passed below needs a height other than 0.
        if (Height == 0) return {};
        // The buffer has room for the largest outline; count tells how many of its points are in
        // use, and only those are written.
        std::vector<TPoint> points(PXMaxShapePoints);
        int32_t count = 0;
        GenerateShapePoints(points, count, static_cast<TPXShape>(Shape), X, Y, Width, Height, 0, false, Modifier,
                            static_cast<double>(Width) / Height);
        return SvgPolylinePointsElement(points, count, true, BorderWidth, BorderColor, FillColor, Angle, centre,
                                        Opacity);
      } catch (...) {
        // A failure while building the outline drops this one shape, so the caller can still write
        // the rest of its document.
        return {};
      }
  }
}

std::string SvgImageElement(TPXBitmap* Bitmap, int32_t FileType, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                            int32_t BorderWidth, TColor BorderColor, double Angle, int32_t Opacity) {
  // A bitmap only one pixel wide or high counts as having no picture.
  if (!Bitmap || Bitmap->Width() <= 1 || Bitmap->Height() <= 1) return {};
  TMemoryStream text;
  {
    // The inner block ends the writer's life before the stream's contents are read.
    auto io = TPixoranIO::CreateForBitmap(Bitmap);
    io->SaveToTextStream(&text, FileType, 2);
    if (io->Aborting()) return {};
  }
  std::string base64(static_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
  // A closing line break would otherwise end up inside the href attribute.
  if (base64.ends_with("\r\n")) base64.resize(base64.size() - 2);
  const TPXFileFormatInfo* info = FileFormatByType(FileType);
  const std::string subtype = info ? info->SuitableExtension : std::string("png");
  // The border is a separate unfilled rectangle with the image's angle and opacity. It is appended
  // after the image because SVG paints later elements on top.
  const std::string border = SvgShapeElement(4, X, Y, Width, Height, BorderWidth, BorderColor, clNone, Angle, Opacity, 0);
  return "<image x=" + Px(X) + " y=" + Px(Y) + " width=" + Px(Width) + " height=" + Px(Height) +
         " xlink:href=\"data:image/" + subtype + ";base64," + base64 + "\"" +
         SvgRotateAttribute(Angle, TPoint{X + Width / 2, Y + Height / 2}) + SvgOpacityAttribute(Opacity) + " />" +
         border;
}

std::string SvgTextElement(std::string_view Text, TFont* Font, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                           int32_t HAlign, int32_t VAlign, double Angle, int32_t RotationCentreX,
                           int32_t RotationCentreY, int32_t Margin, int32_t Opacity) {
  TFont fallback;
  // Without a font, a default TFont supplies name, size and colour, so the code below needs no
  // null tests.
  TFont* f = Font ? Font : &fallback;
  int32_t x = 0, y = 0;
  const char* anchor = "middle";
  // The anchor decides which part of the text x refers to: with X 10, Width 100 and Margin 5, the
  // text starts at 15, ends at 105 or is centred on 60.
  if (HAlign == 0) {
    anchor = "start";
    x = X + Margin;
  } else if (HAlign == 1) {
    anchor = "end";
    x = X + Width - Margin;
  } else {
    x = X + Width / 2;
  }
  // A TFont height can be negative, so only its size is used.
  const int32_t fh = std::abs(f->Height());
  if (VAlign == 0) y = fh + Margin + Y;
  else if (VAlign == 1) y = Height + Y - Margin;
  else y = Height + Y - (Height - fh) / 2;
  const std::string name = SvgEscapeText(f->Name());
  // The attribute itself is in double quotes, so a family name with spaces gets single ones. The
  // name is already escaped and cannot close either kind.
  const std::string family = (name.find(' ') != std::string::npos ? "'" + name + "'" : name) + ", Arial, Helvetica";
  std::string style;
  if (f->Style().Contains(fsItalic)) style += " font-style=\"italic\"";
  if (f->Style().Contains(fsBold)) style += " font-weight=\"bold\"";
  return "<text x=" + Px(x) + " y=" + Px(y) + " text-anchor=" + Q(anchor) + " dominant-baseline=\"hanging\"" +
         " font-family=" + Q(family) + " font-size=" + Q(I(f->Size()) + "pt") + " fill=" + Q(SvgColorText(f->Color())) +
         style + SvgRotateAttribute(Angle, TPoint{RotationCentreX, RotationCentreY}) + SvgOpacityAttribute(Opacity) +
         ">" + SvgEscapeText(Text) + "</text>";
}

std::string SvgWrappedTextElements(std::string_view Text, TFont* Font, const TRect& Rect, int32_t HAlign,
                                   int32_t VAlign, double Angle, int32_t Margin, int32_t Opacity) {
  // The bitmap is never shown; it only provides a canvas on which line widths and heights can be
  // measured in the given font.
  TBitmap scratch;
  scratch.SetSize(100, 100);
  TCanvas* canvas = scratch.Canvas();
  if (Font) canvas->Font()->Assign(Font);
  const int32_t m = Margin;
  // Each line turns about the centre of the whole box, so a turned text stays together as one
  // block.
  const int32_t cx = (Rect.Left + Rect.Right) / 2, cy = (Rect.Top + Rect.Bottom) / 2;
  // Kept to recognise a text that fits on a single line.
  const std::string whole = Trim(Text);
  int32_t y = Rect.Top + m;
  std::string out;
  WrapTextLines(
      Text, [&](const std::string& S) { return canvas->TextExtent(S); }, Rect.Right - m - Rect.Left,
      [&](const std::string& Line, int32_t H) {
        // Refuses a line that would cross the bottom margin: with Bottom 100, margin 5, y 80 and a
        // line height of 20, 95 is less than 100 and the line is left out.
        if (Rect.Bottom - m < y + H) return false;
        const std::string trimmed = Trim(Line);
        // A blank line writes no element but still moves y down below, which keeps the gap between
        // paragraphs.
        if (!trimmed.empty()) {
          // A text on one line gets the full box, so VAlign and the margin apply to it. Several
          // lines are stacked from the top, and VAlign has no effect; the margin is already taken
          // off their rectangle and is therefore passed as 0.
          if (trimmed == whole)
            out += SvgTextElement(trimmed, Font, Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top,
                                  HAlign, VAlign, Angle, cx, cy, m, Opacity);
          else
            out += SvgTextElement(Line, Font, Rect.Left + m, y, Rect.Right - Rect.Left - 2 * m, Rect.Bottom - y,
                                  HAlign, 0, Angle, cx, cy, 0, Opacity);
        }
        y += H;
        return true;
      });
  return out;
}

// With no lines nothing is written and the result is false. The lines must be finished elements,
// as nothing is escaped here.
bool WriteSvgLines(TStream* Stream, const std::vector<std::string>& Lines, const TRect& ViewBox) {
  if (Lines.empty()) return false;
  // The view box starts at Left and Top, so elements keep their own coordinates: (10, 20)-(110,
  // 70) gives a 100 x 50 document with viewBox "10 20 100 50".
  const int32_t w = ViewBox.Right - ViewBox.Left, h = ViewBox.Bottom - ViewBox.Top;
  std::string doc = "<svg width=" + Px(w) + " height=" + Px(h) + " viewBox=\"" + I(ViewBox.Left) + " " +
                    I(ViewBox.Top) + " " + I(w) + " " + I(h) +
                    "\" version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\r\n"
                    "<!-- Created with Pixoran 8.7.6 -->\r\n";
  for (const std::string& line : Lines) doc += line + "\r\n";
  doc += "</svg>\r\n";
  // The document is assembled in memory first and handed to the stream in a single write.
  Stream->WriteBuffer(doc.data(), static_cast<int64_t>(doc.size()));
  return true;
}
