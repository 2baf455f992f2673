// The grey kernels' vector forms against their scalar twins, byte for byte: every width 0..140
// (whole 32- and 64-pixel steps and every tail), unaligned starts, near-white pixels mixed in,
// bytes past the row that must stay, and grey weights inside and outside the range the vector
// forms take. The dither also over the eight matrix rows.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/pxkernels_grey.h"
#include "core/pxkernels_mono.h"
#include "core/pxxBitmaps_pixel.h"

namespace {

const TPXGreyWeights kWeights[] = {{21, 71, 8}, {100, 0, 0}, {0, 0, 100}, {33, 33, 33}, {30, 59, 11},
                                   // outside the vector forms' range: the scalar forms serve
                                   {60, 60, 60}, {-5, 90, 15}, {255, 255, 255}};

// Random bytes, a quarter of them near white, so whole pixels of 251..255 occur.
std::vector<uint8_t> Pixels(size_t N, std::mt19937& Rng) {
  std::vector<uint8_t> v(N);
  for (uint8_t& b : v) {
    const uint32_t r = Rng();
    b = static_cast<uint8_t>(r % 4 == 0 ? 248 + (r >> 8) % 8 : r >> 8);
  }
  return v;
}

TEST(GreyKernels, VectorFormsEqualTheScalarForms) {
  std::mt19937 rng(3);
  for (int32_t width = 0; width <= 140; ++width)
    for (int32_t offset : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "width " << width << " offset " << offset);
      const std::vector<uint8_t> rgb = Pixels(3 * static_cast<size_t>(width) + offset, rng);
      for (const TPXGreyWeights& w : kWeights) {
        SCOPED_TRACE(testing::Message() << "weights " << w.R << "/" << w.G << "/" << w.B);
        std::vector<uint8_t> grey(static_cast<size_t>(width) + offset + 1, 0xA5), ref(grey);
        GreyRowTo8(rgb.data() + offset, grey.data() + offset, width, w);
        GreyRowTo8Scalar(rgb.data() + offset, ref.data() + offset, width, w);
        EXPECT_EQ(grey, ref);
        for (int32_t y = 0; y < 8; ++y) {
          std::vector<uint8_t> bits((static_cast<size_t>(width) + 7) / 8 + 1 + offset, 0xA5), refBits(bits);
          OrderedDitherRowFast(rgb.data() + offset, bits.data() + offset, width, y, w);
          OrderedDitherRow(rgb.data() + offset, refBits.data() + offset, width, y, w);
          EXPECT_EQ(bits, refBits) << "row " << y;
        }
      }
      std::vector<uint8_t> spread(3 * static_cast<size_t>(width) + offset + 3, 0xA5), refSpread(spread);
      Grey8To24(rgb.data() + offset, spread.data() + offset, width);
      Grey8To24Scalar(rgb.data() + offset, refSpread.data() + offset, width);
      EXPECT_EQ(spread, refSpread);
    }
}

// A long row of pixels that are all near white or all of one grey: every lane of the dither's
// steps meets the same case.
TEST(GreyKernels, UniformRowsDitherAsTheScalarForm) {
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
