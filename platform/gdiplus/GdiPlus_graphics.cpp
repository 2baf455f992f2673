// Graphics objects: painter state from the graphics, pen and brush objects, and every drawing
// call, painted with QPainter into a 32-bit copy of the touched area of the DC's surface.
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTextLayout>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/gdi/FontEngine.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/GdiRgb24.h"
#include "platform/gdi/QtHost.h"
#include "platform/gdiplus/GdiPlusFillDraw.h"
#include "platform/gdiplus/GdiPlusObjects.h"
#include "platform/gdiplus/Metafile.h"
#include "platform/rtl/System.h"

namespace {

// Integer coordinates are pixel centres: world (x, y) lands on Qt's (x + 0.5, y + 0.5). Without
// antialiasing the shift is a hair under a half so that edges exactly between two pixel centres
// fall as the library's do (a fill from 10 to 19 covers 10..18).
constexpr double kPixelCentre = 0.5;
// Traced: 0.5 - 1/64 is 0.484375, so a fill from 10 to 19 has its edges at 10.484 and 19.484.
// Centre 10.5 lies inside and 19.5 outside. With an offset of exactly 0.5 both edges would sit on
// pixel centres and the rasteriser's tie rule would decide.
constexpr double kAliasedPixelCentre = 0.5 - 1.0 / 64;

bool Finite(REAL v) { return std::isfinite(v); }

// Both types use the row-vector convention, so the elements copy across without transposing, and
// in a product of transforms the left factor is applied first.
QTransform ToQt(const GpMatrix& m) { return QTransform(m.M11, m.M12, m.M21, m.M22, m.Dx, m.Dy); }
GpMatrix FromQt(const QTransform& t) { return {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}; }

// ARGB and QRgb share the layout alpha, red, green, blue from the top byte down. fromRgba keeps
// the alpha, which QColor's plain QRgb constructor would replace with 255.
QColor ToQColor(ARGB c) { return QColor::fromRgba(static_cast<QRgb>(c)); }

bool Antialiased(const GpGraphics& g) {
  return g.Smoothing == SmoothingModeAntiAlias || g.Smoothing == SmoothingModeAntiAlias8x8 ||
         g.Smoothing == SmoothingModeHighQuality;
}

// An offset of 0 puts integer coordinates on pixel edges instead of pixel centres, so a rectangle
// at whole coordinates then covers whole pixels even with antialiasing.
double PixelOffset(const GpGraphics& g) {
  if (g.PixelOffset == PixelOffsetModeHalf || g.PixelOffset == PixelOffsetModeHighQuality) return 0.0;
  return Antialiased(g) ? kPixelCentre : kAliasedPixelCentre;
}

// World -> device (surface pixels, Qt's convention).
QTransform DeviceTransform(const GpGraphics& g, bool pixelCentres = true) {
  const double offset = pixelCentres ? PixelOffset(g) : 0.0;
  // World comes first and the origin second, so the origin stays in device pixels and is neither
  // scaled nor rotated. With a World scale of 2 and OriginX 30, x = 10 lands on 50 plus the
  // offset.
  return ToQt(g.World) * QTransform::fromTranslate(g.OriginX + offset, g.OriginY + offset);
}

// ---- clipping ----

const QRectF kEverywhere(-1e7, -1e7, 2e7, 2e7);

// Expects the corners in the order GdipSetClipRect stores them, going round the rectangle.
// Mirrored rectangles and negative sizes pass, since min and max sort the edges. A quarter turn
// exchanges the coordinates that have to match, so it is refused and goes the path way.
bool AxisAlignedInteger(const GpClipOp& op, QRect& out) {
  const GpPointF* c = op.Corners;
  const bool aligned = (c[0].Y == c[1].Y && c[1].X == c[2].X && c[2].Y == c[3].Y && c[3].X == c[0].X);
  if (!aligned) return false;
  // The size limit keeps the casts to int below in range. Infinity fails that limit, and NaN fails
  // the comparison with its own floor.
  for (const GpPointF& p : op.Corners)
    if (p.X != std::floor(p.X) || p.Y != std::floor(p.Y) || std::abs(p.X) > 1e7 || std::abs(p.Y) > 1e7) return false;
  const int l = int(std::min(c[0].X, c[2].X)), r = int(std::max(c[0].X, c[2].X));
  const int t = int(std::min(c[0].Y, c[2].Y)), b = int(std::max(c[0].Y, c[2].Y));
  // QRect takes its bottom right corner as inclusive: edges 10 and 20 give pixels 10 to 19. Equal
  // edges give an empty rectangle, which clips everything away.
  out = QRect(QPoint(l, t), QPoint(r - 1, b - 1));
  return true;
}

// The graphics' own clip in device coordinates: a region when every rectangle is pixel
// aligned, else a path. Returns false when there is none.
bool GraphicsClip(const GpGraphics& g, QRegion& region, QPainterPath& path, bool& usePath) {
  // No operations means no clip at all, which is not the same as an empty clip. The output
  // arguments are left untouched here, so callers must initialise usePath themselves.
  if (g.Clip.empty()) return false;
  usePath = false;
  // One rectangle off the pixel grid sends the whole list through paths, because regions hold
  // whole pixels only and the operations have to be combined in one representation.
  for (const GpClipOp& op : g.Clip) {
    QRect r;
    if (!AxisAlignedInteger(op, r)) usePath = true;
  }
  if (!usePath) {
    // Starting from everything gives the first operation something to act on: a lone Exclude
    // leaves all but its rectangle, and a lone Intersect leaves just its rectangle.
    region = QRegion(kEverywhere.toRect());
    for (const GpClipOp& op : g.Clip) {
      QRect r;
      // The result needs no check: usePath is false only when the first loop found every operation
      // aligned.
      AxisAlignedInteger(op, r);
      const QRegion rr(r);
      switch (op.Mode) {
        case CombineModeReplace: region = rr; break;
        case CombineModeIntersect: region &= rr; break;
        case CombineModeUnion: region |= rr; break;
        case CombineModeXor: region ^= rr; break;
        case CombineModeExclude: region -= rr; break;
        // The mirror of Exclude: what is new and was not in the clip before. The operand order
        // matters, and the path branch below keeps the same one.
        case CombineModeComplement: region = rr - region; break;
      }
    }
    return true;
  }
  path = QPainterPath();
  path.addRect(kEverywhere);
  for (const GpClipOp& op : g.Clip) {
    QPainterPath p;
    p.moveTo(op.Corners[0].X, op.Corners[0].Y);
    for (int i = 1; i < 4; ++i) p.lineTo(op.Corners[i].X, op.Corners[i].Y);
    p.closeSubpath();
    switch (op.Mode) {
      case CombineModeReplace: path = p; break;
      case CombineModeIntersect: path = path.intersected(p); break;
      case CombineModeUnion: path = path.united(p); break;
      // Painter paths have no exclusive-or operation, so it is built as the union less the
      // intersection.
      case CombineModeXor: path = path.united(p).subtracted(path.intersected(p)); break;
      case CombineModeExclude: path = path.subtracted(p); break;
      case CombineModeComplement: path = p.subtracted(path); break;
    }
  }
  return true;
}

// ---- painting through a 32-bit copy of the touched area ----

// The surface's pixels of area into img, whose pixel (0, 0) is the surface's Origin.
void LoadArea(const TSurface& s, const QRect& area, QImage& img, const QPoint& Origin) {
  // Only area is filled in. The rest of img keeps whatever the image was created with, which is
  // harmless because StoreArea writes back the same area and nothing else.
  const int bits = s.BitCount(), width = area.width();
  for (int y = 0; y < area.height(); ++y) {
    // The image covers the whole frame while area may be a part of it. With the frame's left edge
    // at 10 and area's at 14, the row starts at image column 4.
    auto* out = reinterpret_cast<QRgb*>(img.scanLine(area.top() - Origin.y() + y)) + (area.left() - Origin.x());
    const uint8_t* row = s.Row(area.top() + y);
    if (bits == 32) {
      const auto* in = reinterpret_cast<const uint32_t*>(row) + area.left();
      // Format_RGB32 expects the top byte to be 0xFF. The surface's own fourth byte is lost in
      // this copy, which is why StoreArea must not write back pixels the drawing left alone.
      for (int x = 0; x < width; ++x) out[x] = in[x] | 0xFF000000u;
    } else if (bits == 24) {
      WidenRgb24(row + 3 * area.left(), reinterpret_cast<uint8_t*>(out), width, 0xFF);
    } else {
      // Remaining depths go through the surface's own pixel values, each turned into a colour by
      // GdiPixelToColor.
      std::vector<uint32_t> values(area.width());
      GdiReadRow(s, area.top() + y, area.left(), area.width(), values.data());
      for (int x = 0; x < area.width(); ++x) {
        const COLORREF c = GdiPixelToColor(s, values[x]);
        out[x] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
      }
    }
  }
}

// Writes back the pixels the drawing touched. 32 bits: those whose colour changed or that the
// drawing covered (touched: the same drawing on a transparent image), with alpha 255; the fourth
// byte of every other pixel is kept. Other depths: those whose colour changed.
void StoreArea(TSurface& s, const QRect& area, const QImage& img, const QImage* touched, const QPoint& Origin) {
  const int bits = s.BitCount();
  const int dx = area.left() - Origin.x(), dy = area.top() - Origin.y();
  // CLR_INVALID has its top byte set, which RGB() never produces, so the first changed pixel
  // always looks up its value. The cached pair carries over from row to row.
  COLORREF lastColour = CLR_INVALID;
  uint32_t lastPixel = 0;
  for (int y = 0; y < area.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(img.constScanLine(dy + y)) + dx;
    uint8_t* row = s.Row(area.top() + y);
    if (bits == 32) {
      auto* out = reinterpret_cast<uint32_t*>(row) + area.left();
      const auto* cover = touched ? reinterpret_cast<const QRgb*>(touched->constScanLine(dy + y)) + dx : nullptr;
      // The mask leaves the fourth byte out of the comparison: 0x00112233 on the surface and
      // 0xFF112233 in the image count as equal. Such a pixel is written, and so gets alpha 255,
      // only if the cover image shows that the drawing reached it.
      for (int x = 0; x < area.width(); ++x)
        if (((out[x] ^ in[x]) & 0xFFFFFFu) != 0 || (cover && qAlpha(cover[x]) != 0)) out[x] = in[x] | 0xFF000000u;
    } else if (bits == 24) {
      // No comparison is made here; the whole width of area goes back in one call.
      NarrowRgb32(reinterpret_cast<const uint8_t*>(in), row + 3 * area.left(), area.width());
    } else {
      // The row is read again so that unchanged pixels keep their own values. Where two palette
      // entries hold the same colour, converting colour to pixel for each one could swap one index
      // for the other.
      std::vector<uint32_t> values(area.width());
      GdiReadRow(s, area.top() + y, area.left(), area.width(), values.data());
      bool changed = false;
      for (int x = 0; x < area.width(); ++x) {
        const COLORREF before = GdiPixelToColor(s, values[x]);
        const COLORREF after = RGB(qRed(in[x]), qGreen(in[x]), qBlue(in[x]));
        if (before != after) {
          // Painted pixels come in runs of one colour: a palette search serves the run.
          if (after != lastColour) {
            lastColour = after;
            lastPixel = GdiColorToPixel(s, after);
          }
          values[x] = lastPixel;
          changed = true;
        }
      }
      if (changed) GdiWriteRow(s, area.top() + y, area.left(), area.width(), values.data());
    }
  }
}

// Runs draw on a painter over the part of the surface that deviceBounds may touch, clipped by
// the DC's clip and the graphics' clip; the painter maps surface pixels.
GpStatus Paint(GpGraphics& g, const QRectF& deviceBounds, const std::function<void(QPainter&)>& draw) {
  // The handle is looked up for every drawing call, so a DC that no longer resolves is reported
  // here rather than through a stale pointer.
  GdiDC* dc = GdiGetDC(g.Dc);
  if (!dc) return InvalidParameter;
  TSurface& s = *dc->Surface();
  // isValid needs a width and a height above zero, so bounds without area end as a successful call
  // that draws nothing.
  if (s.Width() <= 0 || s.Height() <= 0 || !deviceBounds.isValid()) return Ok;
  // Cutting to kEverywhere first keeps the conversion to whole pixels within int. Bounds from 10.2
  // to 20.7 then align to pixels 10 to 20, and the margin of 2 makes the frame 8 to 22, leaving
  // room for pixel offsets and antialiased edges.
  const QRectF bounded = deviceBounds.intersected(kEverywhere);
  // The painter's frame is the drawing's own place on the surface, whatever the clips: the
  // rasteriser's antialiasing depends on where the frame's edges cut a shape, so a frame cut to
  // the clip would draw the pixels inside it otherwise than a drawing left whole. Only the part
  // the clips leave (area) is read and written.
  const QRect frame = bounded.toAlignedRect().adjusted(-2, -2, 2, 2).intersected(QRect(0, 0, s.Width(), s.Height()));
  // area only ever shrinks inside frame. The indexing in LoadArea and StoreArea relies on that, as
  // it subtracts the frame's corner from area's.
  QRect area = frame;
  QRegion visible;
  if (g.DcClipped) {
    QList<QRect> rects;
    for (const TRect& r : g.DcClip) rects.append(QRect(r.Left, r.Top, r.Width(), r.Height()));
    // setRects takes the list as it stands: Qt requires the rectangles to be sorted in bands from
    // top to bottom and left to right, without overlaps. An empty list gives an empty region, so
    // area becomes empty and nothing is drawn.
    visible.setRects(rects.constData(), static_cast<int>(rects.size()));
    area = area.intersected(visible.boundingRect());
  }
  QRegion clipRegion;
  QPainterPath clipPath;
  bool clipIsPath = false;
  const bool clipped = GraphicsClip(g, clipRegion, clipPath, clipIsPath);
  // Only the bounding box narrows area. The exact shape of the clip is applied on the painter in
  // run, so pixels of area outside the clip go back as they were loaded.
  if (clipped) area = area.intersected(clipIsPath ? clipPath.boundingRect().toAlignedRect() : clipRegion.boundingRect());
  // Being clipped away entirely counts as success, not as an error.
  if (area.isEmpty()) return Ok;

  QImage img(frame.size(), QImage::Format_RGB32);
  if (img.isNull()) return OutOfMemory;
  LoadArea(s, area, img, frame.topLeft());
  // Both passes go through this one lambda so that they get the same clips, hints and composition
  // mode. On a 32-bit surface draw therefore runs twice, and it must do nothing that depends on
  // being called once.
  auto run = [&](QImage& target) {
    QPainter p(&target);
    const QTransform base = QTransform::fromTranslate(-frame.left(), -frame.top());
    // The transform has to be set before the clips, because QPainter reads clips in its current
    // coordinates and these are in surface pixels. With the frame's left edge at 8, surface column
    // 10 becomes image column 2.
    p.setTransform(base);
    // The clips keep the drawing inside area, the part read and written.
    if (g.DcClipped) p.setClipRegion(visible);
    // The graphics' clip narrows the DC's clip when there is one. ReplaceClip is used only when no
    // clip has been set on this painter.
    if (clipped) {
      if (clipIsPath) {
        p.setRenderHint(QPainter::Antialiasing, Antialiased(g));
        p.setClipPath(clipPath, g.DcClipped ? Qt::IntersectClip : Qt::ReplaceClip);
      } else {
        p.setClipRegion(clipRegion, g.DcClipped ? Qt::IntersectClip : Qt::ReplaceClip);
      }
    }
    p.setRenderHint(QPainter::Antialiasing, Antialiased(g));
    p.setRenderHint(QPainter::SmoothPixmapTransform, g.Interpolation != InterpolationModeNearestNeighbor &&
                                                         g.Interpolation != InterpolationModeLowQuality);
    p.setCompositionMode(g.Compositing == CompositingModeSourceCopy ? QPainter::CompositionMode_Source
                                                                    : QPainter::CompositionMode_SourceOver);
    // draw gets a painter whose transform is a whole-pixel translation and nothing else. FillOn
    // and GdipDrawString read the frame's position back from it, so it must not hold a scale or a
    // fraction at this point.
    draw(p);
  };
  run(img);
  // A 32-bit surface learns which pixels were painted (even in the colour they had) from a
  // second pass on a transparent image: those get alpha 255.
  QImage touched;
  if (s.BitCount() == 32) {
    touched = QImage(frame.size(), QImage::Format_ARGB32_Premultiplied);
    if (touched.isNull()) return OutOfMemory;
    // A new QImage holds undefined pixels, and leftovers with a nonzero alpha would pass for
    // painted ones. When the clips leave only a part, clearing just that part is enough, since
    // StoreArea looks nowhere else.
    if (area == frame) {
      touched.fill(Qt::transparent);
    } else {
      for (int y = area.top(); y <= area.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(touched.scanLine(y - frame.top())) + (area.left() - frame.left()),
                    area.width(), QRgb{0});
    }
    run(touched);
  }
  // At other depths there is no cover image, and StoreArea gets null for it.
  StoreArea(s, area, img, touched.isNull() ? nullptr : &touched, frame.topLeft());
  return Ok;
}

// ---- pens and brushes as painter objects ----

const uint8_t* HatchRows(GpHatchStyle style) {
  static const uint8_t kRows[6][8] = {
      {0xFF, 0, 0, 0, 0, 0, 0, 0},                           // horizontal
      {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},      // vertical
      {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},      // forward diagonal: top left to bottom right
      {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},      // backward diagonal
      {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},      // cross
      {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},      // diagonal cross
  };
  // A style outside 0 to 5 takes the nearest row instead of reading past the table: 9 gives row 5.
  return kRows[std::clamp<int>(style, 0, 5)];
}

// surfaceToPainter: the painter's transform; the hatch is aligned to surface pixels.
QBrush ToQBrush(const GpBrushData& b, const QTransform& painterTransform, const QPoint& areaOffset) {
  switch (b.Type) {
    case GpBrushData::Kind::Solid: return QBrush(ToQColor(b.Color1));
    case GpBrushData::Kind::Hatch: {
      QImage tile(8, 8, QImage::Format_ARGB32);
      const uint8_t* rows = HatchRows(b.Hatch);
      // The highest bit of a row is its leftmost pixel. A set bit takes Color1 and a clear one
      // Color2, alpha included, so a transparent Color2 lets the surface show between the lines.
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          tile.setPixel(x, y, (rows[y] & (0x80 >> x)) ? b.Color1 : b.Color2);
      // Qt applies the brush's transform and then the painter's. Multiplying by the painter's
      // inverse cancels the latter, so the hatch neither scales nor turns with World, and tile
      // column 0 falls on surface column 0. With areaOffset 13, image column 3 is surface column
      // 16 and takes tile column 16 mod 8 = 0. Hatches from separate calls therefore meet without
      // a seam.
      QBrush brush(tile);
      // Pattern space = surface pixels: surface = image + areaOffset.
      brush.setTransform(QTransform::fromTranslate(-areaOffset.x(), -areaOffset.y()) * painterTransform.inverted());
      return brush;
    }
    case GpBrushData::Kind::LineGradient: {
      // The gradient's points are in world coordinates and get no transform of their own, so
      // unlike a hatch the gradient moves and scales with World.
      QLinearGradient gradient(b.Point1.X, b.Point1.Y, b.Point2.X, b.Point2.Y);
      gradient.setColorAt(0, ToQColor(b.Color1));
      gradient.setColorAt(1, ToQColor(b.Color2));
      // Only the two modes that flip along X run the colours back and forth; every other mode
      // starts again at Color1 after each length.
      gradient.setSpread(b.Wrap == WrapModeTileFlipX || b.Wrap == WrapModeTileFlipXY ? QGradient::ReflectSpread
                                                                                     : QGradient::RepeatSpread);
      return QBrush(gradient);
    }
  }
  return QBrush();
}

QPen ToQPen(const GpPen& pen) {
  // Width 0 is Qt's cosmetic pen, one device pixel wide at any World scale. StrokeOn tests for it
  // with isCosmetic.
  QPen q(QBrush(ToQColor(pen.Color)), pen.Width < 1 ? 0.0 : pen.Width);  // thinner pens draw one pixel
  // Qt counts dash lengths in pen widths, so the patterns grow with the pen: at width 4 a Dash is
  // 12 on and 4 off. setDashPattern also switches the pen to a custom dash style.
  switch (pen.Dash) {
    case DashStyleDash: q.setDashPattern({3, 1}); break;
    case DashStyleDot: q.setDashPattern({1, 1}); break;
    case DashStyleDashDot: q.setDashPattern({3, 1, 1, 1}); break;
    case DashStyleDashDotDot: q.setDashPattern({3, 1, 1, 1, 1, 1}); break;
    default: q.setStyle(Qt::SolidLine); break;
  }
  switch (pen.Join) {
    case LineJoinMiter: q.setJoinStyle(Qt::MiterJoin); break;
    case LineJoinBevel: q.setJoinStyle(Qt::BevelJoin); break;
    case LineJoinRound: q.setJoinStyle(Qt::RoundJoin); break;
    case LineJoinMiterClipped: q.setJoinStyle(Qt::SvgMiterJoin); break;
  }
  q.setMiterLimit(pen.MiterLimit);
  // One cap for both ends; round or square when either end asks for it.
  const auto isCap = [&](GpLineCap a, GpLineCap b) { return pen.StartCap == a || pen.EndCap == a || pen.StartCap == b || pen.EndCap == b; };
  // Round is tested before square, so a pen with a round start and a square end is round at both.
  // Caps that are neither, at both ends, come out flat.
  if (isCap(LineCapRound, LineCapRoundAnchor))
    q.setCapStyle(Qt::RoundCap);
  else if (isCap(LineCapSquare, LineCapSquareAnchor))
    q.setCapStyle(Qt::SquareCap);
  else
    q.setCapStyle(Qt::FlatCap);
  return q;
}

// How far the stroke may reach beyond the path, in world units. Mitred corners can stick out far:
// width 3 with a limit of 10 gives 3 * 10 / 2 + 2 = 17, while a round or bevel join gives 3 + 2 =
// 5. Too small a value would make Paint's frame cut the stroke off.
double StrokeMargin(const GpPen& pen) {
  const double w = std::max<double>(1.0, pen.Width);
  return pen.Join == LineJoinMiter || pen.Join == LineJoinMiterClipped ? w * pen.MiterLimit / 2 + 2 : w + 2;
}

// Whether painting in Colour changes no pixel: fully transparent over what is there.
bool Invisible(const GpGraphics& g, ARGB Colour) { return g.Compositing == CompositingModeSourceOver && (Colour >> 24) == 0; }
bool Invisible(const GpGraphics& g, const GpPen& pen) { return Invisible(g, pen.Color); }
// A solid brush alone is judged by its colour. Hatches and gradients always count as visible,
// which costs a pass over the area but changes no result. In SourceCopy mode even a transparent
// colour replaces pixels, so nothing is skipped there.
bool Invisible(const GpGraphics& g, const GpBrush& brush) {
  const GpBrushData& b = brush.Data();
  return b.Type == GpBrushData::Kind::Solid && Invisible(g, b.Color1);
}

// The stroke and the fill of a path on a painter over the area (whose transform maps surface
// pixels to the area image).
void StrokeOn(QPainter& p, const QTransform& toDevice, const GpPen& pen, const QPainterPath& path) {
  // With true the transform is put in front of the painter's own: path coordinates go through
  // toDevice to surface pixels, then through the translation set in Paint to the image.
  p.setTransform(toDevice, true);
  const QPen q = ToQPen(pen);
  // The raster engine draws a single segment wider than a pixel by a shortcut that cuts it at the
  // clip before rasterising, so that a clipped line came out otherwise than the same line whole
  // (seams where a paint of a part of a window met the rest). Its outline is filled as that of
  // any other stroke instead.
  const QTransform& t = p.transform();
  // The square root of the determinant is the mean scale of the two axes: scales of 2 and 8 give
  // 4. The frame's translation does not enter into it.
  const double scale = std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
  // Two elements are one MoveTo and one LineTo, that is, a single segment. A closed two-point
  // polygon has a third element and takes the usual way. The stroker is built from the pen, so
  // width, caps and dashes carry over into the outline.
  if (path.elementCount() == 2 && path.elementAt(1).isLineTo() && !q.isCosmetic() && q.widthF() * scale > 1) {
    p.fillPath(QPainterPathStroker(q).createStroke(path), q.brush());
    return;
  }
  p.strokePath(path, q);
}
void FillOn(QPainter& p, const QTransform& toDevice, const GpBrush& brush, const QPainterPath& path) {
  // Must be read before toDevice is combined in, while the transform is still the bare
  // translation. A frame at surface column 40 gives dx = -40 and so an offset of 40. One line
  // later the value would include World and the origin.
  const QPoint areaOffset(-int(p.transform().dx()), -int(p.transform().dy()));
  p.setTransform(toDevice, true);
  p.fillPath(path, ToQBrush(brush.Data(), p.transform(), areaOffset));
}
QRectF StrokeBounds(const QTransform& toDevice, const GpPen& pen, const QPainterPath& path) {
  const double m = StrokeMargin(pen);
  // The margin is added before mapping, so it scales with World just as the pen does.
  // controlPointRect may be larger than the curve but never smaller, and it is cheaper than the
  // exact bounds.
  return toDevice.mapRect(path.controlPointRect().adjusted(-m, -m, m, m));
}

GpStatus StrokePath(GpGraphics& g, const GpPen& pen, const QPainterPath& path) {
  if (Invisible(g, pen)) return Ok;
  const QTransform toDevice = DeviceTransform(g);
  // The lambda may hold references because Paint runs it before returning.
  return Paint(g, StrokeBounds(toDevice, pen, path), [&](QPainter& p) { StrokeOn(p, toDevice, pen, path); });
}

GpStatus FillPath(GpGraphics& g, const GpBrush& brush, const QPainterPath& path) {
  if (Invisible(g, brush)) return Ok;
  const QTransform toDevice = DeviceTransform(g);
  // No margin is needed for a fill: the two pixels Paint adds cover the rounding at the edges.
  return Paint(g, toDevice.mapRect(path.controlPointRect()), [&](QPainter& p) { FillOn(p, toDevice, brush, path); });
}

// Fills the path, then strokes it. A 24- or 32-bit surface keeps every colour the painter
// makes, so there both go through one pass over the area they share, with the pixels of two
// passes; other surfaces take one pass each.
GpStatus FillStrokePath(GpGraphics& g, const GpBrush& brush, const GpPen& pen, const QPainterPath& path) {
  const QTransform toDevice = DeviceTransform(g);
  const QRectF fillBounds = toDevice.mapRect(path.controlPointRect());
  const QRectF strokeBounds = StrokeBounds(toDevice, pen, path);
  const bool fill = !Invisible(g, brush) && fillBounds.isValid();
  const bool stroke = !Invisible(g, pen) && strokeBounds.isValid();
  // A handle that finds no DC gives 0 bits, which leads to the separate calls below. There Paint
  // returns InvalidParameter, unless both colours are invisible and nothing is painted.
  GdiDC* dc = GdiGetDC(g.Dc);
  const int bits = dc ? dc->Surface()->BitCount() : 0;
  // On a palette surface the stroke's soft edges have to blend with the fill as the palette
  // rounded it, not with the exact colour. That takes a write back to the surface between fill and
  // stroke.
  if (!fill || !stroke || (bits != 24 && bits != 32)) {
    const GpStatus f = FillPath(g, brush, path);
    const GpStatus s = StrokePath(g, pen, path);
    // Both halves run even if the first fails, and the first failure is the one reported.
    return f != Ok ? f : s;
  }
  return Paint(g, fillBounds.united(strokeBounds), [&](QPainter& p) {
    // FillOn combines toDevice into the painter's transform. Without save and restore StrokeOn
    // would apply it a second time and the outline would land elsewhere.
    p.save();
    FillOn(p, toDevice, brush, path);
    p.restore();
    StrokeOn(p, toDevice, pen, path);
  });
}

// Angle on an ellipse (degrees clockwise from the x axis, y down) to the parameter angle of
// the same point, for Qt's arcs (counter-clockwise parameter angles).
double ParametricAngle(double degrees, double w, double h) {
  const double r = degrees * M_PI / 180.0;
  // A point at parameter t is (w cos t, h sin t), so a visible angle r has tan t = (w / h) tan r.
  // For a box of 200 by 100, 45 degrees becomes atan2(200, 100), about 63.4. On a circle the angle
  // is unchanged.
  double t = std::atan2(w * std::sin(r), h * std::cos(r)) * 180.0 / M_PI;
  // Keep whole turns so that the sweep keeps its length.
  t += 360.0 * std::floor((degrees + 180.0) / 360.0);
  // Corrects the turn count at the seam. For 180, atan2 gives 180 and the line above adds a whole
  // turn, making 540; as that is more than 180 off, one turn comes away again. The result stays
  // within half a turn of the input.
  if (t - degrees > 180) t -= 360;
  if (degrees - t > 180) t += 360;
  return t;
}

// Adds an arc; connect joins it to the path's current point.
void AddArc(QPainterPath& path, double x, double y, double w, double h, double start, double sweep, bool connect) {
  const QRectF box(x, y, w, h);
  double a0, span;
  // Sweeps of a full turn or more draw the ellipse once, keeping only the direction.
  if (std::abs(sweep) >= 360) {
    a0 = start;
    span = sweep > 0 ? 360 : -360;
    a0 = ParametricAngle(start, w, h);
  } else {
    a0 = ParametricAngle(start, w, h);
    // The two ends are converted separately because the mapping is not linear. In a box of 200 by
    // 100, a sweep from 45 to 135 runs from about 63.4 to 116.6, a span of 53.1 and not 90.
    span = ParametricAngle(start + sweep, w, h) - a0;
  }
  // Qt measures counter-clockwise with y up; ours is clockwise with y down.
  QPainterPath arc;
  // The scratch path serves only to find the arc's first point, which the real path must reach by
  // a line or a move before arcTo. Otherwise arcTo would itself draw a line from the old position.
  arc.arcMoveTo(box, -a0);
  if (connect && path.elementCount() > 0)
    path.lineTo(arc.currentPosition());
  else
    path.moveTo(arc.currentPosition());
  path.arcTo(box, -a0, -span);
}

QPainterPath BuildPath(const GpPath& gp) {
  QPainterPath path;
  path.setFillRule(gp.FillMode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
  // Tells an arc whether there is a figure to join. After Close it is false, so the next arc
  // begins a new figure with a move instead of a line from the closed one.
  bool open = false;
  for (const GpPathElement& e : gp.Elements) {
    switch (e.Type) {
      case GpPathElement::Kind::MoveTo:
        path.moveTo(e.V[0], e.V[1]);
        open = true;
        break;
      case GpPathElement::Kind::LineTo:
        path.lineTo(e.V[0], e.V[1]);
        open = true;
        break;
      case GpPathElement::Kind::Arc:
        // The six values are the box as x, y, width and height, then the start angle and the sweep
        // in degrees.
        AddArc(path, e.V[0], e.V[1], e.V[2], e.V[3], e.V[4], e.V[5], open);
        open = true;
        break;
      case GpPathElement::Kind::Close:
        path.closeSubpath();
        open = false;
        break;
    }
  }
  return path;
}

QPainterPath PolygonPath(const GpPoint* points, int32_t count, bool close) {
  QPainterPath path;
  // The first point is read without a check, so count must be at least 1. The callers in this file
  // refuse anything below 2.
  path.moveTo(points[0].X, points[0].Y);
  for (int32_t i = 1; i < count; ++i) path.lineTo(points[i].X, points[i].Y);
  if (close) path.closeSubpath();
  return path;
}

bool FiniteAll(std::initializer_list<REAL> values) {
  return std::all_of(values.begin(), values.end(), [](REAL v) { return Finite(v); });
}

}  // namespace

// ---- graphics ----

GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics) { return GdipCreateFromHDC2(hdc, nullptr, graphics); }

GpStatus GdipCreateFromHDC2(HDC hdc, void*, GpGraphics** graphics) {
  if (!graphics) return InvalidParameter;
  *graphics = nullptr;
  // The result pointer is cleared before this and the later checks, so a failed creation leaves
  // the caller with null and not an old handle.
  if (!GpStarted()) return GdiplusNotInitialized;
  GdiDC* dc = GdiGetDC(hdc);
  if (!dc) return OutOfMemory;  // the library's answer for a bad DC
  auto g = std::make_unique<GpGraphics>();
  g->Dc = hdc;
  // Origin and clip are read once, here. Moving the DC's origin or changing its clip later does
  // not affect this graphics object.
  const GdiXform x = GdiLogicalToDevice(*dc);
  g->OriginX = x.dx;
  g->OriginY = x.dy;
  // A clip that exists but has no rectangles must still count as a clip: then nothing is visible,
  // whereas DcClipped false means no limit at all. Hence the flag beside the list.
  g->DcClipped = dc->state.clip != nullptr;
  if (g->DcClipped) g->DcClip = dc->ClipRects();
  *graphics = GpAdoptAs(std::move(g));
  return Ok;
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) { return GpRelease(graphics) ? Ok : InvalidParameter; }

GpStatus GdipGetDC(GpGraphics* graphics, HDC* dc) {
  if (!graphics || !dc) return InvalidParameter;
  *dc = graphics->Dc;
  // Nothing has to be flushed before the DC is handed out, since each drawing call writes its
  // pixels back to the surface before it returns.
  return Ok;
}

GpStatus GdipReleaseDC(GpGraphics* graphics, HDC dc) {
  // GdipGetDC takes no lock, so there is nothing to undo; the handle just has to be the one this
  // object was created with.
  if (!graphics || dc != graphics->Dc) return InvalidParameter;
  return Ok;
}

GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode) {
  if (!graphics || mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias8x8) return InvalidParameter;
  graphics->Smoothing = mode;
  return Ok;
}

GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode) {
  if (!graphics || !mode) return InvalidParameter;
  *mode = graphics->Smoothing;
  return Ok;
}

GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode) {
  if (!graphics || mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic)
    return InvalidParameter;
  graphics->Interpolation = mode;
  return Ok;
}

GpStatus GdipSetTextRenderingHint(GpGraphics* graphics, TextRenderingHint hint) {
  if (!graphics || hint < TextRenderingHintSystemDefault || hint > TextRenderingHintClearTypeGridFit)
    return InvalidParameter;
  graphics->TextHint = hint;
  return Ok;
}

GpStatus GdipSetCompositingMode(GpGraphics* graphics, CompositingMode mode) {
  if (!graphics || (mode != CompositingModeSourceOver && mode != CompositingModeSourceCopy)) return InvalidParameter;
  graphics->Compositing = mode;
  return Ok;
}

GpStatus GdipSetCompositingQuality(GpGraphics* graphics, CompositingQuality quality) {
  if (!graphics || quality < CompositingQualityDefault || quality > CompositingQualityAssumeLinear)
    return InvalidParameter;
  graphics->CompositingQualityValue = quality;
  return Ok;
}

GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode) {
  if (!graphics || mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf) return InvalidParameter;
  graphics->PixelOffset = mode;
  return Ok;
}

GpStatus GdipRotateWorldTransform(GpGraphics* graphics, REAL angle, GpMatrixOrder order) {
  if (!graphics || !Finite(angle) || (order != MatrixOrderPrepend && order != MatrixOrderAppend))
    return InvalidParameter;
  QTransform r;
  r.rotate(angle);
  const QTransform w = ToQt(graphics->World);
  // The left factor acts first. Take a World that moves by (10, 0) and a rotation of 90:
  // prepended, the point (1, 0) turns to (0, 1) and then moves to (10, 1); appended, it moves to
  // (11, 0) and then turns to (0, 11).
  graphics->World = FromQt(order == MatrixOrderPrepend ? r * w : w * r);
  return Ok;
}

GpStatus GdipTranslateWorldTransform(GpGraphics* graphics, REAL dx, REAL dy, GpMatrixOrder order) {
  if (!graphics || !Finite(dx) || !Finite(dy) || (order != MatrixOrderPrepend && order != MatrixOrderAppend))
    return InvalidParameter;
  const QTransform t = QTransform::fromTranslate(dx, dy);
  const QTransform w = ToQt(graphics->World);
  // Prepended, the offset passes through the existing transform; appended, it does not. Under a
  // scale of 2 a dx of 5 moves the drawing 10 pixels when prepended and 5 when appended.
  graphics->World = FromQt(order == MatrixOrderPrepend ? t * w : w * t);
  return Ok;
}

GpStatus GdipResetWorldTransform(GpGraphics* graphics) {
  if (!graphics) return InvalidParameter;
  // Only World returns to identity. The origin stays, and so do the clip rectangles, which are
  // already in device coordinates.
  graphics->World = GpMatrix();
  return Ok;
}

GpStatus GdipSetClipRect(GpGraphics* graphics, REAL x, REAL y, REAL width, REAL height, CombineMode mode) {
  if (!graphics || !FiniteAll({x, y, width, height}) || mode < CombineModeReplace || mode > CombineModeComplement)
    return InvalidParameter;
  // Without the pixel centre offset, whole coordinates stay whole and GraphicsClip can use a
  // region; a shift of one half would force every clip onto the path route. The corners are stored
  // after mapping, so later changes to World do not move a clip already set.
  const QTransform toDevice = DeviceTransform(*graphics, false);
  GpClipOp op;
  const QPointF corners[4] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
  for (int i = 0; i < 4; ++i) {
    const QPointF d = toDevice.map(corners[i]);
    op.Corners[i] = {static_cast<REAL>(d.x()), static_cast<REAL>(d.y())};
  }
  op.Mode = mode;
  // A replace makes whatever came before it irrelevant. Dropping the old entries keeps the list
  // from growing when a clip is set over and over.
  if (mode == CombineModeReplace) graphics->Clip.clear();
  graphics->Clip.push_back(op);
  return Ok;
}

GpStatus GdipResetClip(GpGraphics* graphics) {
  if (!graphics) return InvalidParameter;
  // Removes the graphics' own clip only; the DC's clip captured at creation still applies.
  graphics->Clip.clear();
  return Ok;
}

// ---- shapes ----

GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  if (!graphics || !pen || !FiniteAll({x1, y1, x2, y2})) return InvalidParameter;
  QPainterPath path;
  path.moveTo(x1, y1);
  path.lineTo(x2, y2);
  return StrokePath(*graphics, *pen, path);
}

GpStatus GdipDrawLinesI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, int32_t count) {
  if (!graphics || !pen || !points || count < 2) return InvalidParameter;
  return StrokePath(*graphics, *pen, PolygonPath(points, count, false));
}

namespace {
// A rectangle, or the ellipse inscribed in it.
QPainterPath BoxPath(REAL x, REAL y, REAL width, REAL height, bool ellipse) {
  QPainterPath path;
  if (ellipse) path.addEllipse(QRectF(x, y, width, height));
  else path.addRect(QRectF(x, y, width, height));
  return path;
}
}  // namespace

GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height) {
  if (!graphics || !brush || !FiniteAll({x, y, width, height})) return InvalidParameter;
  if (width <= 0 || height <= 0) return Ok;
  return FillPath(*graphics, *brush, BoxPath(x, y, width, height, false));
}

GpStatus GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height) {
  if (!graphics || !pen || !FiniteAll({x, y, width, height})) return InvalidParameter;
  // Zero passes here, unlike in the fill: a box with one side of zero still has an outline, which
  // collapses onto a line.
  if (width < 0 || height < 0) return Ok;
  return StrokePath(*graphics, *pen, BoxPath(x, y, width, height, false));
}

namespace {

// A box filled, then outlined; without a brush or a pen the other half still draws.
GpStatus FillDrawBox(GpGraphics* graphics, GpBrush* brush, GpPen* pen, REAL x, REAL y, REAL width, REAL height,
                     bool ellipse) {
  const auto fill = ellipse ? GdipFillEllipse : GdipFillRectangle;
  const auto draw = ellipse ? GdipDrawEllipse : GdipDrawRectangle;
  // Goes through the public calls so that the missing half reports InvalidParameter while the
  // other half still draws. With no brush the outline appears, yet the status returned is the
  // fill's InvalidParameter.
  if (!brush || !pen) {
    const GpStatus f = fill(graphics, brush, x, y, width, height);
    const GpStatus d = draw(graphics, pen, x, y, width, height);
    return f != Ok ? f : d;
  }
  if (!graphics || !FiniteAll({x, y, width, height})) return InvalidParameter;
  // A fill of such a box would paint nothing, so the outline call decides alone: it draws a box
  // with a zero side and returns Ok for a negative one.
  if (width <= 0 || height <= 0) return draw(graphics, pen, x, y, width, height);
  return FillStrokePath(*graphics, *brush, *pen, BoxPath(x, y, width, height, ellipse));
}

}  // namespace

GpStatus GdipFillDrawRectangle(GpGraphics* graphics, GpBrush* brush, GpPen* pen, REAL x, REAL y, REAL width,
                               REAL height) {
  return FillDrawBox(graphics, brush, pen, x, y, width, height, false);
}

GpStatus GdipFillDrawEllipse(GpGraphics* graphics, GpBrush* brush, GpPen* pen, REAL x, REAL y, REAL width,
                             REAL height) {
  return FillDrawBox(graphics, brush, pen, x, y, width, height, true);
}

GpStatus GdipFillEllipse(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height) {
  if (!graphics || !brush || !FiniteAll({x, y, width, height})) return InvalidParameter;
  if (width <= 0 || height <= 0) return Ok;
  return FillPath(*graphics, *brush, BoxPath(x, y, width, height, true));
}

GpStatus GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height) {
  if (!graphics || !pen || !FiniteAll({x, y, width, height})) return InvalidParameter;
  if (width < 0 || height < 0) return Ok;
  return StrokePath(*graphics, *pen, BoxPath(x, y, width, height, true));
}

GpStatus GdipDrawPolygonI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, int32_t count) {
  if (!graphics || !pen || !points || count < 2) return InvalidParameter;
  return StrokePath(*graphics, *pen, PolygonPath(points, count, true));
}

GpStatus GdipFillPolygonI(GpGraphics* graphics, GpBrush* brush, const GpPoint* points, int32_t count,
                          GpFillMode fillMode) {
  if (!graphics || !brush || !points || count < 2 || (fillMode != FillModeAlternate && fillMode != FillModeWinding))
    return InvalidParameter;
  QPainterPath path = PolygonPath(points, count, true);
  // The rule matters where the outline crosses itself: the middle of a five-pointed star drawn in
  // one stroke is a hole with Alternate and filled with Winding.
  path.setFillRule(fillMode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
  return FillPath(*graphics, *brush, path);
}

GpStatus GdipDrawArc(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle,
                     REAL sweepAngle) {
  if (!graphics || !pen || !FiniteAll({x, y, width, height, startAngle, sweepAngle})) return InvalidParameter;
  // An empty box is an error here, whereas the rectangle and ellipse calls return Ok for one.
  // AddArc relies on both sides being positive, as the angle conversion has no meaning without
  // them.
  if (width <= 0 || height <= 0) return InvalidParameter;
  QPainterPath path;
  AddArc(path, x, y, width, height, startAngle, sweepAngle, false);
  return StrokePath(*graphics, *pen, path);
}

GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path) {
  if (!graphics || !brush || !path) return InvalidParameter;
  // BuildPath carries the path's own fill mode over, so no rule is set here.
  return FillPath(*graphics, *brush, BuildPath(*path));
}

GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path) {
  if (!graphics || !pen || !path) return InvalidParameter;
  return StrokePath(*graphics, *pen, BuildPath(*path));
}

// ---- text ----

namespace {

// The result LayoutString hands to measuring and drawing. Line positions inside Layout are
// relative to Origin, so whoever draws must pass Origin along. Loops must stop at Lines, as the
// layout can hold one more line that was rejected. Box is set only when ClipToBox is true.
struct TStringLayout {
  std::unique_ptr<QTextLayout> Layout;
  QRectF Bounds;       // world coordinates, as measured
  QPointF Origin;      // where the layout's (0, 0) goes
  int32_t Chars = 0;   // code points laid out
  int32_t Lines = 0;
  bool ClipToBox = false;
  QRectF Box;
};

QFont MakeFont(const GpFont& f, TextRenderingHint hint) {
  QFont font(QString::fromStdString(f.Family));
  // Qt refuses a pixel size of zero or below, so tiny fonts are raised to 1. The padding in
  // LayoutString uses the unrounded EmSize.
  font.setPixelSize(std::max(1, Round32(f.EmSize)));
  font.setWeight(static_cast<QFont::Weight>(std::clamp(f.Weight, 1, 1000)));
  font.setItalic(f.Italic);
  font.setUnderline(f.Underline);
  font.setStrikeOut(f.StrikeOut);
  font.setKerning(false);
  // Only the two hints without grid fitting turn hinting off. LayoutString asks for design metrics
  // under the same two, so glyph shapes and advances agree.
  const bool gridFit = hint != TextRenderingHintSingleBitPerPixel && hint != TextRenderingHintAntiAlias;
  font.setHintingPreference(gridFit ? QFont::PreferFullHinting : QFont::PreferNoHinting);
  const bool aliased = hint == TextRenderingHintSingleBitPerPixel || hint == TextRenderingHintSingleBitPerPixelGridFit;
  font.setStyleStrategy(aliased ? QFont::NoAntialias : QFont::PreferAntialias);
  return font;
}

// The one layout that both measuring and drawing use.
TStringLayout LayoutString(const GpGraphics& g, std::string_view text, const GpFont& font, const RectF* box,
                           const GpStringFormat* format) {
  TStringLayout out;
  const QFont qfont = MakeFont(font, g.TextHint);
  const QFontMetricsF fm(qfont);
  const int32_t flags = format ? format->Flags : 0;
  const bool typographic = format && format->Typographic;
  // A sixth of the em on either side: 2 pixels for a 12 pixel font. A typographic format drops it.
  const double pad = typographic ? 0.0 : font.EmSize / 6.0;
  // One positive side is enough for a box. A width of zero then means lines of any length, and a
  // height of zero means no limit downwards, which is why the code below tests each side again.
  const bool hasBox = box && (box->Width > 0 || box->Height > 0);
  const double boxW = hasBox ? box->Width : 0, boxH = hasBox ? box->Height : 0;
  const bool wrap = hasBox && boxW > 0 && !(flags & StringFormatFlagsNoWrap);
  // A box 100 wide with padding 2 leaves 96 for the text. A box narrower than its padding gives 0,
  // not a negative width. Unwrapped text gets a width so large that it stays on one line.
  const double lineWidth = wrap ? std::max(0.0, boxW - 2 * pad) : 1e7;

  QTextOption option;
  option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  option.setTextDirection((flags & StringFormatFlagsDirectionRightToLeft) ? Qt::RightToLeft : Qt::LeftToRight);
  // Lines are always set from the left, even for right-to-left text, because the alignment is
  // worked out by hand further down. Qt would otherwise align within the line width, which is 1e7
  // when nothing wraps.
  option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
  option.setUseDesignMetrics(g.TextHint == TextRenderingHintAntiAlias || g.TextHint == TextRenderingHintSingleBitPerPixel);
  if (flags & StringFormatFlagsMeasureTrailingSpaces) option.setFlags(QTextOption::IncludeTrailingSpaces);
  out.Layout = std::make_unique<QTextLayout>(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), qfont);
  QTextLayout& layout = *out.Layout;
  layout.setTextOption(option);
  // Keeps the shaping results after endLayout, so that the later drawing, twice on a 32-bit
  // surface, need not shape the text again.
  layout.setCacheEnabled(true);
  const double spacing = fm.lineSpacing();
  const bool lineLimit = (flags & StringFormatFlagsLineLimit) && boxH > 0;
  double y = 0;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(lineWidth);
    line.setPosition(QPointF(0, y));
    // The first line is kept even if it is too high for the box. With a spacing of 15 and a box 40
    // high, lines end at 15 and 30, and the third would end at 45 and is refused. That line
    // already exists in the layout, so everything after this goes by out.Lines. The small
    // tolerance absorbs rounding.
    if (lineLimit && out.Lines > 0 && y + spacing > boxH + 1e-3) {
      // Only whole lines: this one and the rest are left out.
      break;
    }
    ++out.Lines;
    y += spacing;
  }
  layout.endLayout();
  if (out.Lines > 0) {
    const QTextLine last = layout.lineAt(out.Lines - 1);
    const QString& str = layout.text();
    const qsizetype end = std::min<qsizetype>(str.size(), last.textStart() + last.textLength());
    // QString holds UTF-16, where a character beyond the basic plane takes two units. Skipping the
    // low half counts such a pair once: a letter and an emoji are 3 units but 2 code points.
    for (qsizetype i = 0; i < end; ++i)
      if (!str[i].isLowSurrogate()) ++out.Chars;
  }
  const double height = out.Lines * spacing;
  // Place the lines by the alignments.
  const StringAlignment align = format ? format->Alignment : StringAlignmentNear;
  const StringAlignment lineAlign = format ? format->LineAlignment : StringAlignmentNear;
  const double x0 = hasBox ? box->X : (box ? box->X : 0), y0 = hasBox ? box->Y : (box ? box->Y : 0);
  for (int i = 0; i < out.Lines; ++i) {
    QTextLine line = layout.lineAt(i);
    const double w = line.naturalTextWidth();
    double x = pad;
    const double room = hasBox && boxW > 0 ? boxW - 2 * pad : 0;
    // With a box 100 wide, padding 2 and a line of 40, centred text starts at 2 + (96 - 40) / 2 =
    // 30 and far text at 2 + 96 - 40 = 58. Without a box width the layout point itself is the
    // anchor: centred text begins at -20 and far text at -42.
    if (align == StringAlignmentCenter)
      x = hasBox && boxW > 0 ? pad + (room - w) / 2 : -w / 2;
    else if (align == StringAlignmentFar)
      x = hasBox && boxW > 0 ? pad + room - w : -w - pad;
    line.setPosition(QPointF(x, line.y()));
  }
  double top = 0;
  // Text higher than the box gives a negative top: 30 in a box of 20 starts at -5 when centred and
  // at -10 when far. Without a box height the text is centred on the layout point or ends at it.
  if (hasBox && boxH > 0) {
    if (lineAlign == StringAlignmentCenter)
      top = (boxH - height) / 2;
    else if (lineAlign == StringAlignmentFar)
      top = boxH - height;
  } else if (lineAlign == StringAlignmentCenter) {
    top = -height / 2;
  } else if (lineAlign == StringAlignmentFar) {
    top = -height;
  }
  out.Origin = QPointF(x0, y0 + top);
  // The measured box: the lines' extent plus the padding.
  double left = 1e300, right = -1e300;
  for (int i = 0; i < out.Lines; ++i) {
    QTextLine line = layout.lineAt(i);
    // Takes the padding back out, so the measured width includes it on both sides: a near line of
    // 40 with padding 2 starts at x = 2 and measures from 0 to 44.
    left = std::min(left, line.x() - pad);
    right = std::max(right, line.x() + line.naturalTextWidth() + pad);
  }
  // Without this the starting extremes of 1e300 would remain in the bounds.
  if (out.Lines == 0) left = right = 0;
  double measuredH = height;
  if (hasBox && boxH > 0) measuredH = std::min(measuredH, boxH);
  out.Bounds = QRectF(x0 + left, y0 + top, std::max(0.0, right - left), measuredH);
  if (hasBox && boxW > 0) out.Bounds.setWidth(std::min(out.Bounds.width(), boxW));
  // Clipping needs both sides of the box; with one side open there is no closed rectangle to clip
  // to.
  out.ClipToBox = hasBox && boxW > 0 && boxH > 0 && !(flags & StringFormatFlagsNoClip);
  if (out.ClipToBox) out.Box = QRectF(box->X, box->Y, boxW, boxH);
  return out;
}

}  // namespace

GpStatus GdipMeasureString(GpGraphics* graphics, std::string_view text, const GpFont* font, const RectF* layoutRect,
                           const GpStringFormat* format, RectF* boundingBox, int32_t* codepointsFitted,
                           int32_t* linesFilled) {
  if (!graphics || !font || !layoutRect || !boundingBox) return InvalidParameter;
  if (!FiniteAll({layoutRect->X, layoutRect->Y, layoutRect->Width, layoutRect->Height})) return InvalidParameter;
  // Answered without a layout, so empty text succeeds even where the Qt application cannot be
  // started.
  if (text.empty()) {
    *boundingBox = {layoutRect->X, layoutRect->Y, 0, 0};
    if (codepointsFitted) *codepointsFitted = 0;
    if (linesFilled) *linesFilled = 0;
    return Ok;
  }
  if (!EnsureGuiApplication()) return GenericError;
  const TStringLayout s = LayoutString(*graphics, text, *font, layoutRect, format);
  *boundingBox = {static_cast<REAL>(s.Bounds.x()), static_cast<REAL>(s.Bounds.y()),
                  static_cast<REAL>(s.Bounds.width()), static_cast<REAL>(s.Bounds.height())};
  if (codepointsFitted) *codepointsFitted = s.Chars;
  if (linesFilled) *linesFilled = s.Lines;
  return Ok;
}

GpStatus GdipDrawString(GpGraphics* graphics, std::string_view text, const GpFont* font, const RectF* layoutRect,
                        const GpStringFormat* format, const GpBrush* brush) {
  if (!graphics || !font || !layoutRect || !brush) return InvalidParameter;
  if (!FiniteAll({layoutRect->X, layoutRect->Y, layoutRect->Width, layoutRect->Height})) return InvalidParameter;
  if (text.empty()) return Ok;
  if (!EnsureGuiApplication()) return GenericError;
  const TStringLayout s = LayoutString(*graphics, text, *font, layoutRect, format);
  // Glyph origins stay on the pixel grid (as grid-fitted text does), so text is not blurred.
  const QTransform toDevice = DeviceTransform(*graphics, false);
  const double m = font->EmSize;  // room for overhanging glyphs
  QRectF bounds = s.Bounds.adjusted(-m, -m, m, m);
  // With clipping on, the extra room must not reach past the box, so the area read and written
  // stays inside it.
  if (s.ClipToBox) bounds = bounds.intersected(s.Box);
  const TextRenderingHint hint = graphics->TextHint;
  return Paint(*graphics, toDevice.mapRect(bounds), [&](QPainter& p) {
    // Read before the transform is combined, for the same reason as in FillOn: a hatched text
    // brush has to line up with surface pixels.
    const QPoint areaOffset(-int(p.transform().dx()), -int(p.transform().dy()));
    p.setTransform(toDevice, true);
    // The box is in world coordinates, so the clip is set after the world transform. IntersectClip
    // keeps the clips Paint has already put on the painter.
    if (s.ClipToBox) p.setClipRect(s.Box, Qt::IntersectClip);
    const bool aliased = hint == TextRenderingHintSingleBitPerPixel || hint == TextRenderingHintSingleBitPerPixelGridFit;
    // Text follows its own hint, independent of the smoothing mode that Paint applied for shapes.
    p.setRenderHint(QPainter::TextAntialiasing, !aliased);
    // Qt draws text with the pen, so the brush is wrapped in one; that is how a hatch or gradient
    // fills the glyphs.
    p.setPen(QPen(ToQBrush(brush->Data(), p.transform(), areaOffset), 0));
    for (int i = 0; i < s.Lines; ++i) s.Layout->lineAt(i).draw(&p, s.Origin);
  });
}

// ---- images ----

namespace {

// The bitmap's pixels as an image Qt can draw (a copy for odd strides).
QImage ToQImage(const GpImageData& d) {
  // The starting values serve any format not matched below: four bytes per pixel with straight,
  // not premultiplied, alpha.
  QImage::Format format = QImage::Format_ARGB32;
  int bytes = 4;
  if (d.Format == PixelFormat24bppRGB) {
    format = QImage::Format_BGR888;
    bytes = 3;
  } else if (d.Format == PixelFormat32bppRGB) {
    format = QImage::Format_RGB32;
  } else if (d.Format == PixelFormat32bppPARGB) {
    format = QImage::Format_ARGB32_Premultiplied;
  }
  QImage img(d.Width, d.Height, format);
  // QImage is null for a size of zero or when its memory cannot be had. The caller turns that into
  // OutOfMemory.
  if (img.isNull()) return img;
  if (format == QImage::Format_BGR888) {
    // Memory order B, G, R: Qt's BGR888 is R, G, B in memory, so swap while copying.
    img = QImage(d.Width, d.Height, QImage::Format_RGB888);
    for (int y = 0; y < d.Height; ++y) {
      // Widened before multiplying so that large bitmaps do not overflow 32 bits. Stride may be
      // negative: with -12, row 2 lies 24 bytes before Scan0, the top row.
      const BYTE* in = d.Scan0 + static_cast<intptr_t>(y) * d.Stride;
      uchar* out = img.scanLine(y);
      for (int x = 0; x < d.Width; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      }
    }
    return img;
  }
  // Copied row by row because the source's stride may be negative or wider than its pixels, while
  // the image has a row length of its own.
  for (int y = 0; y < d.Height; ++y)
    std::memcpy(img.scanLine(y), d.Scan0 + static_cast<intptr_t>(y) * d.Stride, static_cast<size_t>(d.Width) * bytes);
  return img;
}

}  // namespace

GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width, REAL height) {
  if (!graphics || !image || !FiniteAll({x, y, width, height})) return InvalidParameter;
  const GpImageData& d = image->Data();
  if (width == 0 || height == 0) return Ok;
  QImage img;
  std::vector<uint32_t> drawn;  // a metafile drawn at the target's size (backs img)
  if (d.Metafile) {
    // The size is taken after World, so the metafile is drawn at its final resolution instead of
    // being scaled as pixels: 100 by 50 under a scale of 2 is rasterised at 200 by 100. Sizes that
    // round to 0 are raised to 1, as the rasteriser needs at least one pixel.
    const QRectF box = DeviceTransform(*graphics, false).mapRect(QRectF(x, y, width, height).normalized());
    const int32_t w = std::max(1, static_cast<int32_t>(std::lround(box.width())));
    const int32_t h = std::max(1, static_cast<int32_t>(std::lround(box.height())));
    if (!GpRasterizeMetafile(d, w, h, drawn)) return GenericError;
    // This constructor does not copy: img points into drawn, which therefore has to outlive the
    // Paint call and must not be resized after this.
    img = QImage(reinterpret_cast<const uchar*>(drawn.data()), w, h, w * 4, QImage::Format_ARGB32_Premultiplied);
  } else {
    img = ToQImage(d);
  }
  if (img.isNull()) return OutOfMemory;
  // Image rectangles take whole pixels, so a 1:1 draw copies pixels exactly.
  const QTransform toDevice = DeviceTransform(*graphics, false);
  const QRectF target(x, y, width, height);
  // Bounds have to be valid for Paint, so a negative width or height is normalised for them, while
  // the drawing itself gets the rectangle as passed.
  return Paint(*graphics, toDevice.mapRect(target.normalized()), [&](QPainter& p) {
    p.setTransform(toDevice, true);
    p.drawImage(target, img);
  });
}
