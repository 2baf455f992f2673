// The angular sector of arcs, pies and chords.
#include <cmath>
#include <utility>

#include "platform/gdi/GdiArcSector.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// A point closer to a ray than this (sine of the angle between them) is left to the angle test:
// far above the rounding of atan2 and of the cross products, so the sign test is sure elsewhere.
constexpr double kNearRay = 1e-9;

}  // namespace

void GdiArcSector::Set(double cx, double cy, double xs, double ys, double xe, double ye, bool clockwise) {
  cx_ = cx;
  cy_ = cy;
  double a0 = std::atan2(-(ys - cy), xs - cx), a1 = std::atan2(-(ye - cy), xe - cx);
  sx_ = xs - cx, sy_ = cy - ys, ex_ = xe - cx, ey_ = cy - ye;
  if (clockwise) {
    std::swap(a0, a1);
    std::swap(sx_, ex_);
    std::swap(sy_, ey_);
  }
  double span = a1 - a0;
  while (span <= 0) span += 2 * kPi;
  a0_ = a0;
  span_ = span;
  s2_ = sx_ * sx_ + sy_ * sy_;
  e2_ = ex_ * ex_ + ey_ * ey_;
  rays_ = s2_ > 0 && e2_ > 0 && std::isfinite(s2_) && std::isfinite(e2_);
}

bool GdiArcSector::ContainsByAngle(double px, double py) const {
  if (span_ >= 2 * kPi) return true;
  double a = std::atan2(-(py - cy_), px - cx_) - a0_;
  while (a < 0) a += 2 * kPi;
  while (a >= 2 * kPi) a -= 2 * kPi;
  return a <= span_ + 1e-12;
}

bool GdiArcSector::Contains(double px, double py) const {
  if (span_ >= 2 * kPi) return true;
  if (!rays_) return ContainsByAngle(px, py);
  const double qx = px - cx_, qy = cy_ - py;
  const double q2 = qx * qx + qy * qy;
  const double cs = sx_ * qy - sy_ * qx;  // > 0: counter-clockwise of the start ray
  const double ce = ex_ * qy - ey_ * qx;  // < 0: clockwise of the end ray
  constexpr double kNear2 = kNearRay * kNearRay;
  const bool onStart = cs * cs <= kNear2 * s2_ * q2 && sx_ * qx + sy_ * qy >= 0;
  const bool onEnd = ce * ce <= kNear2 * e2_ * q2 && ex_ * qx + ey_ * qy >= 0;
  if (onStart || onEnd || !std::isfinite(q2)) return ContainsByAngle(px, py);
  return span_ < kPi ? cs > 0 && ce < 0 : cs > 0 || ce < 0;
}
