// The angular part of an arc, pie or chord: which pixel centres lie between the start and end
// rays, counter-clockwise as seen on screen (device space, y down).
#pragma once

class GdiArcSector {
 public:
  // Rays from the centre (cx, cy) through (xs, ys) and (xe, ye); clockwise swaps them.
  void Set(double cx, double cy, double xs, double ys, double xe, double ye, bool clockwise);

  double StartAngle() const { return a0_; }
  double Span() const { return span_; }

  // (px, py) lies in the sector. Decided by the signs of cross products with the two rays; points
  // within a hair of a ray take ByAngle's answer, so both always agree.
  bool Contains(double px, double py) const;
  // The same by the point's angle (atan2), the reference the fast test defers to on the rays.
  bool ContainsByAngle(double px, double py) const;

 private:
  double cx_ = 0, cy_ = 0;
  double a0_ = 0, span_ = 0;                   // start angle and counter-clockwise sweep (radians)
  double sx_ = 0, sy_ = 0, ex_ = 0, ey_ = 0;   // start and end ray directions, y up
  double s2_ = 0, e2_ = 0;                     // their squared lengths
  bool rays_ = false;                          // both directions usable for cross products
};
