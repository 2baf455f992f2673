// Turning a pair of points about their midpoint (a dragged frame corner and its opposite).
#pragma once

#include "core/hypxutils.h"

// Turns P and Q by Angle degrees about their midpoint, both written back; positive angles turn
// counter-clockwise on the screen, as RotatePointsAroundCentroidF does.
inline void RotatePointPairAboutMidpoint(TDPoint& P, TDPoint& Q, double Angle) {
  TDPoint p, q;
  RotateSegmentAboutMidpointF(P, Q, Angle, p, q);
  P = p;
  Q = q;
}
