/*
 * Measures how far a point lies from a mapped polyline and whether it falls inside a mapped
 * polygon. Both tests map the stored points in floating point as they walk the edges, so the
 * caller's array is left unchanged. The distance is the minimum over the segments, and the inside
 * test counts edge crossings.
 */
#include "core/hypxutils_mapped.h"

#include <algorithm>
#include <cmath>

namespace {

struct TMapped {
  double Fx, Fy, Ox, Oy, Bx, By;
  double X(const TPoint& p) const { return (p.X - Bx) * Fx + Ox; }
  double Y(const TPoint& p) const { return (p.Y - By) * Fy + Oy; }
};

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  // The projection onto the segment, clamped to its ends next; a zero-length segment uses its
  // start point.
  double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

}  // namespace

double DistanceToMappedPolyline(int32_t X, int32_t Y, const TPoint* Points, bool Closed, int32_t PenWidth, double Fx,
                                double Fy, int32_t OriginX, int32_t OriginY, int32_t BaseX, int32_t BaseY,
                                int32_t Count) {
  if (!Points || Count < 1) return 2147483647;
  const TMapped m{Fx, Fy, double(OriginX), double(OriginY), double(BaseX), double(BaseY)};
  double best = std::hypot(X - m.X(Points[0]), Y - m.Y(Points[0]));
  // Two points get no closing edge, as it would retrace the first; a single point has no edges and
  // keeps the distance taken above.
  const int32_t edges = Closed && Count > 2 ? Count : Count - 1;
  for (int32_t i = 0; i < edges; ++i) {
    const TPoint& a = Points[i];
    const TPoint& b = Points[(i + 1) % Count];
    best = std::min(best, SegmentDistance(X, Y, m.X(a), m.Y(a), m.X(b), m.Y(b)));
  }
  if (PenWidth > 1) best = std::max(0.0, best - PenWidth / 2.0);
  return best;
}

bool PointInMappedPolygon(int32_t X, int32_t Y, const TPoint* Points, double Fx, double Fy, int32_t OriginX,
                          int32_t OriginY, int32_t BaseX, int32_t BaseY, int32_t Count) {
  if (!Points || Count < 3) return false;
  const TMapped m{Fx, Fy, double(OriginX), double(OriginY), double(BaseX), double(BaseY)};
  bool inside = false;
  for (int32_t i = 0, j = Count - 1; i < Count; j = i++) {
    const double xi = m.X(Points[i]), yi = m.Y(Points[i]), xj = m.X(Points[j]), yj = m.Y(Points[j]);
    // Comparing both ends with the same strict test counts a vertex shared by a rising pair of
    // edges once, and skips horizontal edges, so yj - yi is never zero in the division.
    if ((yi > Y) != (yj > Y) && X < (xj - xi) * (Y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}
