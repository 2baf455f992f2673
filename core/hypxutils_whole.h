// Trunc32 and Round32 of a double, inline: the run-time's results (NaN gives 0, values outside the
// 32-bit range saturate, Round halves to even under the default rounding mode) without its
// extended-precision entry, for conversions that run thousands of times a repaint.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

inline int32_t PXTrunc32(double V) {
  if (std::isnan(V)) return 0;
  if (V <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (V >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(V);
}

inline int32_t PXRound32(double V) { return PXTrunc32(std::nearbyint(V)); }
