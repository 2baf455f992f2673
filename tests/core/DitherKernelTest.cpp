// The ordered dither's row in vector form against OrderedDitherRow, its scalar twin, bit for bit:
// every width 0..100 (whole 32-pixel steps and every tail), the eight matrix rows, unaligned
// starts, near-white pixels mixed in, the bits past the width that must stay, and grey weights
// inside and outside the range the vector form takes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/pxkernels_dither.h"
#include "core/pxkernels_mono.h"
#include "core/pxxBitmaps_pixel.h"

namespace {

TEST(DitherKernel, VectorFormEqualsTheScalarForm) {
  const TPXGreyWeights weights[] = {{21, 71, 8}, {100, 0, 0}, {0, 0, 100}, {33, 33, 33}, {30, 59, 11},
                                    // outside the vector form's range: the scalar form serves
                                    {60, 60, 60}, {-5, 90, 15}, {255, 255, 255}};
  std::mt19937 rng(3);
  for (const TPXGreyWeights& w : weights)
    for (int32_t width = 0; width <= 100; ++width)
      for (int32_t y = 0; y < 8; ++y)
        for (int32_t offset : {0, 1}) {
          SCOPED_TRACE(testing::Message() << "weights " << w.R << "/" << w.G << "/" << w.B << " width " << width
                                          << " row " << y << " offset " << offset);
          std::vector<uint8_t> rgb(3 * static_cast<size_t>(width) + offset);
          for (uint8_t& v : rgb) {
            // A quarter of the bytes near white, so whole pixels of 251..255 occur.
            const uint32_t r = rng();
            v = static_cast<uint8_t>(r % 4 == 0 ? 248 + (r >> 8) % 8 : r >> 8);
          }
          const size_t bytes = (static_cast<size_t>(width) + 7) / 8 + 1;
          std::vector<uint8_t> out(bytes + offset, 0xA5), ref(out);
          OrderedDitherRowFast(rgb.data() + offset, out.data() + offset, width, y, w);
          OrderedDitherRow(rgb.data() + offset, ref.data() + offset, width, y, w);
          EXPECT_EQ(out, ref);
        }
}

// A long row of pixels that are all near white or all of one grey: every lane of the steps meets
// the same case.
TEST(DitherKernel, UniformRowsEqualTheScalarForm) {
  const TPXGreyWeights w{21, 71, 8};
  for (int v : {0, 1, 4, 127, 250, 251, 255})
    for (int32_t y = 0; y < 8; ++y) {
      SCOPED_TRACE(testing::Message() << "value " << v << " row " << y);
      std::vector<uint8_t> rgb(3 * 4000, static_cast<uint8_t>(v));
      std::vector<uint8_t> out(500, 0), ref(500, 0);
      OrderedDitherRowFast(rgb.data(), out.data(), 4000, y, w);
      OrderedDitherRow(rgb.data(), ref.data(), 4000, y, w);
      EXPECT_EQ(out, ref);
    }
}

}  // namespace
