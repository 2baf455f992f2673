// Layer geometry: client rectangle, conversions between client, picture and layer units, drawn
// points, content corners, aspect-ratio operations, angle snapping, the capability query, the
// hit test, the PDF placement and the owner queries.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/hypxutils.h"
#include "core/hypxutils_whole.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pxioparams.h"
#include "layers/pxxLayers.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Only these kinds can draw their content in a fitted part of their box; GetContentCorners and
// GetContentBoxSize treat the others as filling it.
bool IsBoxedKind(TPXLayerKind Kind) { return Kind == pxlkShape || Kind == pxlkPolyline || Kind == pxlkText; }

}  // namespace

bool AspectRatiosDiffer(double A, double B) { return Round(50.0L * A) != Round(50.0L * B); }

// ---------------------------------------------------------------------------------------------
// Owner queries

bool TPXLayer::OwnerAlphaEnabled() const { return FOwner ? FOwner->EnableAlphaChannel() : true; }
// Without an owner the answer is false, so such a layer paints with the filter and rotation
// quality it is asked for.
bool TPXLayer::OwnerFastDrawing() const { return FOwner ? FOwner->IsFastDrawingNow() : false; }
bool TPXLayer::OwnerOutputFlag() const { return FOwner ? FOwner->QuickLayerRendering() : false; }

// ---------------------------------------------------------------------------------------------
// Box and conversions

void TPXLayer::SetBounds(const TRect& Rect) {
  SetPosX(Rect.Left);
  SetPosY(Rect.Top);
  SetWidth(Rect.Right - Rect.Left);
  SetHeight(Rect.Bottom - Rect.Top);
}

void TPXLayer::UpdateClientRect() {
  if (!FOwner) return;
  IPXLayerOwner* o = FOwner;
  // The conversions truncate; one step corrects a client coordinate that maps back beside p.
  auto toClientX = [o](int32_t p) {
    const int32_t v = o->BitmapToClientX(p);
    const int32_t back = o->ClientToBitmapX(v);
    return back < p ? AddClamped(v, 1) : back > p ? AddClamped(v, -1) : v;
  };
  auto toClientY = [o](int32_t p) {
    const int32_t v = o->BitmapToClientY(p);
    const int32_t back = o->ClientToBitmapY(v);
    return back < p ? AddClamped(v, 1) : back > p ? AddClamped(v, -1) : v;
  };
  const int32_t x = GetPosX(), y = GetPosY();
  // The right and bottom edges are converted as picture coordinates of their own, not as a zoomed
  // width added to the left. Two layers that share a picture edge therefore share the client edge
  // too.
  FClientRect = TRect(toClientX(x), toClientY(y), toClientX(AddClamped(x, GetWidth())),
                      toClientY(AddClamped(y, GetHeight())));
}

// Takes the layer's zoomed position off in client pixels, converts the rest to picture pixels,
// then stretches from the box to the original size. At 200 % a PosX of 10 removes 20 client
// pixels; a remaining picture coordinate of 30 in a box 200 wide with an original width of 400
// becomes 60.
int32_t TPXLayer::ClientToLayerX(int32_t X) const {
  if (!FOwner) return 0;
  const int32_t b = FOwner->ClientToBitmapX(X - PXTrunc32(GetPosX() * FOwner->ZoomX() / 100));
  return PXTrunc32(double(b) * GetOriginalWidth() / GetWidth());
}

int32_t TPXLayer::ClientToLayerY(int32_t Y) const {
  if (!FOwner) return 0;
  const int32_t b = FOwner->ClientToBitmapY(Y - PXTrunc32(GetPosY() * FOwner->ZoomY() / 100));
  return PXTrunc32(double(b) * GetOriginalHeight() / GetHeight());
}

// Runs the steps of ClientToLayerX backwards. Each step truncates, so a round trip may land on a
// neighbouring pixel. An original width of 0 answers 0 instead of dividing by it.
int32_t TPXLayer::LayerToClientX(int32_t X) const {
  const int32_t ow = GetOriginalWidth();
  if (!FOwner || ow <= 0) return 0;
  return FOwner->BitmapToClientX(PXTrunc32(double(GetWidth()) * X / ow)) + PXTrunc32(GetPosX() * FOwner->ZoomX() / 100);
}

int32_t TPXLayer::LayerToClientY(int32_t Y) const {
  const int32_t oh = GetOriginalHeight();
  if (!FOwner || oh <= 0) return 0;
  return FOwner->BitmapToClientY(PXTrunc32(double(GetHeight()) * Y / oh)) + PXTrunc32(GetPosY() * FOwner->ZoomY() / 100);
}

int32_t TPXLayer::GetDrawnPointCount() const { return FOwner ? FDrawnPoints.Count : 0; }

TPoint TPXLayer::GetDrawnPoint(int32_t I) const {
  // A bad index answers (0, 0), which a caller cannot tell from a real point, so indices should be
  // checked against GetDrawnPointCount.
  if (!FOwner || I < 0 || I >= FDrawnPoints.Count) return TPoint{0, 0};
  const TDPoint& p = FDrawnPoints[I];
  // Drawn points are relative to the layer's box, so they are zoomed first and then shifted by
  // FClientRect, which must be current. At 150 % a point at 20 in a box starting at client 5 lands
  // on 35.
  return TPoint{Round32(FOwner->ZoomX() * p.X / 100) + FClientRect.Left,
                Round32(FOwner->ZoomY() * p.Y / 100) + FClientRect.Top};
}

void TPXLayer::ConvertPoint(double& X, double& Y, double BoxWidth, double BoxHeight, double BoxX, double BoxY,
                            TPXPointBase FromBase, TPXPointBase ToBase) const {
  auto valid = [](TPXPointBase b) { return static_cast<uint8_t>(b) <= 2; };
  if (!valid(FromBase) || !valid(ToBase)) throw EPXException("Base Conversin Error");
  // Equal bases return before any arithmetic, so the point keeps its exact value.
  if (FromBase == ToBase) return;
  // A side below 1 counts as 1, which keeps the division in bitmapToLayer defined for an empty
  // box.
  const double bw = std::max(BoxWidth, 1.0), bh = std::max(BoxHeight, 1.0);
  // Client <-> picture through the owner (identity without one), picture <-> layer through the box.
  auto clientToBitmap = [&] {
    if (!FOwner) return;
    // The owner converts whole pixels only, so fractions are lost on each passage to or from
    // client units; the steps between picture and layer keep them.
    X = FOwner->ClientToBitmapX(Round32(X));
    Y = FOwner->ClientToBitmapY(Round32(Y));
  };
  auto bitmapToClient = [&] {
    if (!FOwner) return;
    X = FOwner->BitmapToClientX(Round32(X));
    Y = FOwner->BitmapToClientY(Round32(Y));
  };
  auto bitmapToLayer = [&] {
    // Layer units run from 0 to 1000 across the box whatever its size: picture x 150 in a box at
    // 100 with width 200 gives 250.
    X = (X - BoxX) / bw * 1000;
    Y = (Y - BoxY) / bh * 1000;
  };
  auto layerToBitmap = [&] {
    X = X / 1000 * bw + BoxX;
    Y = Y / 1000 * bh + BoxY;
  };
  // The cycle client -> picture -> layer -> picture -> client, stopping at ToBase.
  switch (FromBase) {
    case pxpbClient:
      clientToBitmap();
      if (ToBase == pxpbLayer) bitmapToLayer();
      break;
    case pxpbBitmap:
      if (ToBase == pxpbLayer) {
        bitmapToLayer();
      } else {  // via the layer box and back, which leaves the point where it was
        bitmapToLayer();
        layerToBitmap();
        bitmapToClient();
      }
      break;
    case pxpbLayer:
      layerToBitmap();
      if (ToBase == pxpbClient) bitmapToClient();
      break;
  }
}

void TPXLayer::ConvertPointInt(int32_t& X, int32_t& Y, double BoxWidth, double BoxHeight, double BoxX, double BoxY,
                               TPXPointBase FromBase, TPXPointBase ToBase) const {
  double x = X, y = Y;
  ConvertPoint(x, y, BoxWidth, BoxHeight, BoxX, BoxY, FromBase, ToBase);
  X = Round32(x);
  Y = Round32(y);
}

// ---------------------------------------------------------------------------------------------
// Content corners

void TPXLayer::GetContentCorners(std::array<TPoint, 4>& Corners) const {
  const int32_t x0 = GetPosX(), y0 = GetPosY(), w0 = GetWidth(), h0 = GetHeight();
  int32_t x = x0, y = y0, w = w0, h = h0;
  double r = 0;
  if (IsBoxedKind(FKind)) {
    // A ratio of 0 means that the content fills the box. A locked layer uses its stored ratio;
    // failing that, shapes and text ask for their preferred one, while a polyline stays unfitted.
    r = FAspectRatioLocked ? FStoredAspectRatio : 0;
    if (r == 0 && FKind != pxlkPolyline) r = GetPreferredAspectRatio();
    // The ratio travels as a whole-number pair, 1.5 as 1500 to 1000, so it is kept to three
    // decimals.
    if (r != 0) FitRectInPlace(Round32(1000 * r), 1000, x, y, w, h, true, true, true, true, 0, false);
  }
  Corners = {TPoint{x, y}, TPoint{x + w, y}, TPoint{x + w, y + h}, TPoint{x, y + h}};
  const double angle = ContentAngle();
  // An image turns about the centre of its box and its corners may leave the box. The boxed kinds
  // turn only when a ratio was fitted, and their turned corners are then scaled to the full box
  // again.
  if ((FKind == pxlkImage || r != 0) && angle != 0) {
    RotatePoints(Corners.data(), 4, x + w / 2, y + h / 2, angle);
    if (FKind != pxlkImage) ScalePointsToRect(Corners.data(), 4, TRect(x0, y0, x0 + w0, y0 + h0), true);
  }
}

TPoint TPXLayer::GetContentBoxSize() const {
  if (!(IsBoxedKind(FKind) && FAspectRatioLocked)) return TPoint{GetWidth(), GetHeight()};
  std::array<TPoint, 4> c;
  GetContentCorners(c);
  // Turning the corners back by the content angle lets the width and height be read as plain
  // coordinate differences. The choice of pivot only shifts all four corners alike, so it does not
  // affect the size.
  RotatePoints(c.data(), 4, GetPosX() + GetWidth() / 2, GetPosY() + GetHeight() / 2, -ContentAngle());
  return TPoint{c[1].X - c[0].X, c[2].Y - c[1].Y};
}

// Paint stores the corners in client pixels when it draws a rotated picture. A first corner of
// (-1, -1) stands for no corners, and HitTest then falls back to the client rectangle.
bool TPXImageLayer::UsesRotatedQuad() const {
  return FRotate != 0 && FBitmap && FBitmap->Width() > 0 && FBitmap->Height() > 0 &&
         !(FRotatedCorners[0].X == -1 && FRotatedCorners[0].Y == -1);
}

// ---------------------------------------------------------------------------------------------
// Angle snapping

void TPXLayer::SnapPointAngle(double& X, double& Y, const TDPoint& Centre) const {
  if (!FOwner) return;
  const double s = FOwner->RotateSnapStep();
  if (!(s > 0)) return;
  const double a = PointAngle(Centre.X, Centre.Y, X, Y) * 180 / kPi;
  // Adding half a step before truncating picks the nearest multiple for angles from 0 up. With a
  // step of 15, 37 degrees gives 44.5 / 15, cut to 2, so 30; 38 degrees gives 45.5 / 15, cut to 3,
  // so 45.
  const double snapped = double(Trunc((s / 2 + a) / s)) * s * kPi / 180;
  // The distance to the centre is kept, so snapping changes the direction only.
  const double d = std::hypot(X - Centre.X, Y - Centre.Y);
  // Screen y points down: counter-clockwise angles go up.
  X = Centre.X + d * std::cos(snapped);
  Y = Centre.Y - d * std::sin(snapped);
}

void TPXLayer::SnapLayerPointAngle(double& X, double& Y, const TDPoint& Centre) const {
  if (!FOwner) return;
  const double bw = std::max(GetWidthD(), 1.0), bh = std::max(GetHeightD(), 1.0);
  // Layer units stretch differently on each axis, so the angle has to be taken in pixels: in a 400
  // x 200 box the offset (500, 500) is really (200, 100), about 27 degrees and not 45.
  double x = X / 1000 * bw, y = Y / 1000 * bh;
  SnapPointAngle(x, y, TDPoint{Centre.X / 1000 * bw, Centre.Y / 1000 * bh});
  // The result is rounded to whole layer units, so the final angle can miss the step slightly.
  // With an owner this rounding happens even when its snap step is 0.
  X = double(Round(x / bw * 1000));
  Y = double(Round(y / bh * 1000));
}

// ---------------------------------------------------------------------------------------------
// Aspect ratio

double TPXImageLayer::GetPreferredAspectRatio() const {
  // 0 tells the callers that a magnifier has no ratio to keep; otherwise the ratio is that of the
  // current box, not of the picture.
  if (FMagnifierEnabled) return 0;
  return double(GetWidth()) / GetHeight();
}

void TPXLayer::UpdatePreferredAspectRatio() {
  // Cleared first, so a layer without a usable original size ends with no ratio rather than an
  // outdated one.
  FStoredAspectRatio = 0;
  const int32_t ow = GetOriginalWidth(), oh = GetOriginalHeight();
  if (ow <= 0 || oh <= 0) return;
  double r = double(ow) / oh;
  if (FKind == pxlkShape || FKind == pxlkPolyline) r = RotatedAspectRatio(-FRotate, r);
  FStoredAspectRatio = r;
}

void TPXLayer::FitBoxToAspect(int32_t SourceWidth, int32_t SourceHeight) {
  TRect fit;
  CalcFitRect(SourceWidth, SourceHeight, GetWidth(), GetHeight(), 0, 0, true, true, true, true, 0, false, fit);
  // The fit is computed inside a box at (0, 0), so its left and top are offsets; adding them to
  // the raw fields preserves a fractional position.
  SetPosXD(FPosX + fit.Left);
  SetPosYD(FPosY + fit.Top);
  SetWidth(fit.Right - fit.Left);
  SetHeight(fit.Bottom - fit.Top);
}

void TPXLayer::RestoreAspectRatio(bool UsePreferred) {
  int32_t sw, sh;
  if (FKind == pxlkImage) {
    sw = GetOriginalWidth();
    sh = GetOriginalHeight();
  } else {
    double r = GetPreferredAspectRatio();
    // The stored ratio is a fallback only when UsePreferred is false. Otherwise a preferred ratio
    // of 0 also clears the stored one, and the method returns below without touching the box or
    // calling Changed.
    if (r == 0 && !UsePreferred) r = FStoredAspectRatio;
    FStoredAspectRatio = r;
    sw = Round32(1000 * r);
    sh = 1000;
  }
  if (sw <= 0 || sh <= 0) return;
  FitBoxToAspect(sw, sh);
  Changed(true);
}

void TPXLayer::SetAspectRatioLocked(bool Value) {
  if (Value == (FAspectRatioLocked != 0)) return;
  if (Value) {
    UpdatePreferredAspectRatio();
  } else if (FStoredAspectRatio != 0) {
    const int32_t sw = Round32(1000 * FStoredAspectRatio);
    if (sw > 0) FitBoxToAspect(sw, 1000);
  }
  FAspectRatioLocked = Value;
  Changed(false);
}

// ---------------------------------------------------------------------------------------------
// Capability query

bool TPXLayer::SupportsFeature(uint8_t Feature) const { return Feature == 0 || Feature == 3; }

bool TPXImageLayer::SupportsFeature(uint8_t Feature) const {
  switch (Feature) {
    case 0:
    case 3:
    case 4:
      return true;
    case 8: {
      // An FHeight of 0 means that no explicit height is set, so there is no distortion to report
      // and no division by it.
      if (!FBitmap || FBitmap->Height() <= 0 || FHeight <= 0) return false;
      // A 300 x 200 picture in a 320 x 200 box compares 80 with 75 and answers true; in a 301 x
      // 200 box both give 75 and the answer is false.
      return AspectRatiosDiffer(GetWidthD() / FHeight, double(FBitmap->Width()) / FBitmap->Height());
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Hit test

bool TPXLayer::HitTest(int32_t X, int32_t Y, bool IgnoreTransparency, int32_t Tolerance) {
  bool inBox;
  if (UsesRotatedQuad()) {
    // The cast relies on UsesRotatedQuad being true for image layers only; any other kind
    // overriding it would break this. Tolerance does not widen the quad.
    const auto& q = static_cast<const TPXImageLayer*>(this)->RotatedCorners();
    inBox = PointInPolygon(X, Y, q.data(), 4);
  } else {
    // Widened to 64 bits so that a large tolerance cannot overflow the edge sums.
    const int64_t t = Tolerance;
    inBox = X >= FClientRect.Left - t && X <= FClientRect.Right + t && Y >= FClientRect.Top - t &&
            Y <= FClientRect.Bottom + t;
  }
  if (!inBox || IgnoreTransparency) return inBox;

  TPXBitmap* bitmap = nullptr;
  if (FKind == pxlkImage) {
    bitmap = static_cast<TPXImageLayer*>(this)->Bitmap();
  } else {
    if (!FOwner) return true;
    const int32_t limit = FOwner->LayersCaching();
    // Once the layer count reaches the caching limit, the box alone decides for kinds other than
    // images and GetBitmap is not called; -1 means no limit.
    if (limit != -1 && FOwner->GetLayersCount() >= limit) return true;
    bitmap = GetBitmap();
  }
  if (!bitmap || bitmap->IsEmpty() || !bitmap->HasAlphaChannel()) return true;
  TPXBitmap* alpha = bitmap->AlphaChannel();
  // The alpha channel may differ in size from the picture, so only the area common to both is
  // read.
  const int32_t w = std::min(bitmap->Width(), alpha->Width()), h = std::min(bitmap->Height(), alpha->Height());
  if (w <= 0 || h <= 0) return true;
  // Neighbours beyond the bitmap clamp to its edge, so the walk ends once all four have
  // reached the edges (a huge tolerance neither overflows nor spins).
  auto clampClient = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
  };
  auto layerX = [&](int32_t cx) { return ClientToLayerX(cx); };
  auto layerY = [&](int32_t cy) { return ClientToLayerY(cy); };
  auto opaqueAt = [&](int32_t lx, int32_t ly) {
    return alpha->Scanline(std::clamp(ly, 0, h - 1))[std::clamp(lx, 0, w - 1)] > 0;
  };
  const int32_t lx0 = layerX(X), ly0 = layerY(Y);
  if (opaqueAt(lx0, ly0)) return true;
  // The tolerance counts client pixels, so its reach on screen is the same at every zoom. The walk
  // follows the four axis directions only; an opaque pixel lying diagonally is not found.
  for (int64_t d = 1; d <= Tolerance; ++d) {
    const int32_t right = layerX(clampClient(X + d)), left = layerX(clampClient(X - d));
    const int32_t below = layerY(clampClient(Y + d)), above = layerY(clampClient(Y - d));
    if (opaqueAt(right, ly0) || opaqueAt(left, ly0) || opaqueAt(lx0, below) || opaqueAt(lx0, above)) return true;
    if (right >= w - 1 && left <= 0 && below >= h - 1 && above <= 0) break;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// PDF placement and drawn points

void TPXLayer::GetPDFPlacement(double& Scale, int32_t& Margin, int32_t& OffsetX, int32_t& OffsetY) const {
  Scale = 1.0;
  Margin = 0;
  OffsetX = 0;
  OffsetY = 0;
  if (!FOwner) return;
  const TPXDrawRect r = FOwner->GetLayersRect();
  TIOParams* params = FOwner->OutputParams();
  Margin = params ? params->PDF_Margin : 0;
  // The negated origin moves the top-left of the layers' rectangle to (0, 0).
  OffsetX = -r.X;
  OffsetY = -r.Y;
  double pageW = params ? params->PDF_PaperWidth : 0, pageH = params ? params->PDF_PaperHeight : 0;
  // Without a paper size the page is the content plus its margins, which makes the scale 1: height
  // 600 with margin 20 gives a page of 640, and (640 - 40) / 600 = 1.
  if (pageW <= 0 || pageH <= 0) {
    pageW = 2.0 * Margin + r.Width;
    pageH = 2.0 * Margin + r.Height;
  }
  // An empty side sets no limit; with both empty the scale stays 1.
  double scale = 0;
  bool any = false;
  if (r.Height > 0) {
    scale = (pageH - 2.0 * Margin) / r.Height;
    any = true;
  }
  if (r.Width > 0) {
    const double sx = (pageW - 2.0 * Margin) / r.Width;
    // The tighter side wins so that both fit: 800 x 600 on a 500 x 700 page with margin 50 allows
    // 1 by height but 0.5 by width, so 0.5.
    scale = any ? std::min(scale, sx) : sx;
    any = true;
  }
  if (any) Scale = scale;
}

// Runs the renderer in mode 3, which computes outlines without drawing, and drops the scratch
// bitmap. An image layer's RenderContent returns at once in this mode.
void TPXLayer::RefreshDrawnPoints() {
  std::unique_ptr<TPXBitmap> scratch;
  RenderContent(scratch, Round32(FWidth), Round32(FHeight), true, false, true, 3, 0);
}

// ---------------------------------------------------------------------------------------------
// Measuring resolution

void LayerMeasureDpi(IPXLayerOwner* Owner, double& DpiX, double& DpiY) {
  const TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  // Later sources override earlier ones: 300, then the global settings, then the parameters of the
  // owner's IO object. The owner's measure scales multiply whichever value won, so they must come
  // last.
  DpiX = settings ? settings->FDefaultDPIX : 300;
  DpiY = settings ? settings->FDefaultDPIY : 300;
  if (!Owner) return;
  if (TPixoranIO* io = Owner->GetIO()) {
    if (TIOParams* params = io->Params()) {
      DpiX = params->DpiX;
      DpiY = params->DpiY;
    }
  }
  DpiX *= Owner->MeasureScaleX();
  DpiY *= Owner->MeasureScaleY();
}
