// Hit tests against polylines whose stored points are mapped into a box: each point P becomes
// ((P.X - BaseX) * Fx + OriginX, (P.Y - BaseY) * Fy + OriginY).
#pragma once

#include <cstdint>

#include "platform/rtl/Types.h"

// Smallest distance from (X, Y) to the mapped polyline (closed back to its first point when
// Closed), less half the pen width when PenWidth > 1, never below 0. 2147483647 without points.
double DistanceToMappedPolyline(int32_t X, int32_t Y, const TPoint* Points, bool Closed, int32_t PenWidth, double Fx,
                                double Fy, int32_t OriginX, int32_t OriginY, int32_t BaseX, int32_t BaseY,
                                int32_t Count);
// Even-odd test of (X, Y) against the mapped polygon.
bool PointInMappedPolygon(int32_t X, int32_t Y, const TPoint* Points, double Fx, double Fy, int32_t OriginX,
                          int32_t OriginY, int32_t BaseX, int32_t BaseY, int32_t Count);
