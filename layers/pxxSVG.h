// SVG 1.1 documents (written, never read): the element formatters the layer kinds draw
// themselves with, and the document writer that collects their lines. The SVG codec
// (codecs/pxxSVG_codec.h) writes pictures and layers through them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/hypxdefs.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Types.h"

class TPXBitmap;
class TFont;

// "none" for clNone, else "#RRGGBB" (system colours are not resolved).
std::string SvgColorText(TColor Color);
// "" for 0, else ` transform="rotate(-angle cx cy)"` with the angle rounded.
std::string SvgRotateAttribute(double Angle, const TPoint& Centre);
// "" for 255, else `  opacity="a/255"` cut after two significant decimals.
std::string SvgOpacityAttribute(int32_t Alpha);
// UTF-8 text with the XML entities, the degree sign as "&#176;", and the characters XML 1.0
// forbids left out; bytes that are not UTF-8 are read as Windows-1252.
std::string SvgEscapeText(std::string_view Text);

std::string SvgLineElement(const TPoint& P1, const TPoint& P2, int32_t Width, TColor StrokeColor, int32_t Opacity);
std::string SvgPolylineElement(std::span<const TDPoint> Points, int32_t Count, bool Closed, int32_t Width,
                               TColor StrokeColor, TColor FillColor, double Angle, const TPoint& Centre,
                               int32_t Opacity);
std::string SvgPolylinePointsElement(std::span<const TPoint> Points, int32_t Count, bool Closed, int32_t Width,
                                     TColor StrokeColor, TColor FillColor, double Angle, const TPoint& Centre,
                                     int32_t Opacity);
// Ellipse (0), rectangle (4), rounded rectangle (5), any other named shape as a polygon; ""
// when there is neither border nor fill or the outline cannot be built.
std::string SvgShapeElement(uint8_t Shape, int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t BorderWidth,
                            TColor BorderColor, TColor FillColor, double Angle, int32_t Opacity, int32_t Modifier);
// The picture saved in FileType as a Base64 data address, with its border; "" for pictures of
// one pixel or less in width or height.
std::string SvgImageElement(TPXBitmap* Bitmap, int32_t FileType, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                            int32_t BorderWidth, TColor BorderColor, double Angle, int32_t Opacity);
std::string SvgTextElement(std::string_view Text, TFont* Font, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                           int32_t HAlign, int32_t VAlign, double Angle, int32_t RotationCentreX,
                           int32_t RotationCentreY, int32_t Margin, int32_t Opacity);
std::string SvgWrappedTextElements(std::string_view Text, TFont* Font, const TRect& Rect, int32_t HAlign,
                                   int32_t VAlign, double Angle, int32_t Margin, int32_t Opacity);

// The document of Lines (the elements) with the view box: root element, comment, lines and
// closing tag, each line ending in CR LF. Nothing is written without lines: answers false.
bool WriteSvgLines(TStream* Stream, const std::vector<std::string>& Lines, const TRect& ViewBox);
