// Where two captures of one area differ, for the checks that a window shows what a repaint of
// the whole of it shows.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

// Empty when Shown and Whole (rows of Width pixels each) are the same; else how many pixels
// differ and the box around them, "N pixels differ in (left,top)-(right,bottom)".
template <class TPixel>
std::string PixelDifference(const std::vector<TPixel>& Shown, const std::vector<TPixel>& Whole, int32_t Width) {
  if (Shown.size() != Whole.size())
    return "the captures have " + std::to_string(Shown.size()) + " and " + std::to_string(Whole.size()) + " pixels";
  const int32_t w = std::max(Width, 1);
  int32_t count = 0, left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (size_t i = 0; i < Shown.size(); ++i)
    if (Shown[i] != Whole[i]) {
      const int32_t x = static_cast<int32_t>(i) % w, y = static_cast<int32_t>(i) / w;
      ++count;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x + 1);
      bottom = std::max(bottom, y + 1);
    }
  if (count == 0) return {};
  return std::to_string(count) + " pixels differ in (" + std::to_string(left) + "," + std::to_string(top) + ")-(" +
         std::to_string(right) + "," + std::to_string(bottom) + ")";
}
