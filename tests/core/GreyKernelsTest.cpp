// The grey kernels' vector forms against their scalar twins, byte for byte: every width 0..140
// (whole 32- and 64-pixel steps and every tail), unaligned starts, near-white pixels mixed in,
// bytes past the row that must stay, and grey weights inside and outside the range the vector
// forms take. The dither also over the eight matrix rows.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/pxkernels_grey.h"
#include "core/pxkernels_mono.h"
#include "core/hypxdefs.h"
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

// The palette lookup, plain and streamed, against its scalar twin and against the palette read
// entry by entry: every width 0..200 (whole 64-pixel steps and every tail), starts at every
// place in a 64-byte line (the streamed form's lead), indexes on both sides of 128 (the two
// halves of each channel's table), and bytes past the row that must stay.
TEST(GreyKernels, PaletteLookupEqualsTheScalarForm) {
  std::mt19937 rng(5);
  TRGB random[256], ramp[256];
  for (int i = 0; i < 256; ++i) {
    const uint32_t r = rng();
    random[i] = TRGB{static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16)};
    ramp[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)};
  }
  for (const TRGB* palette : {random, ramp}) {
    const TPXPalettePlanes planes(palette);
    for (int32_t width = 0; width <= 200; ++width)
      for (int32_t offset = 0; offset < 64; offset += width < 140 ? 21 : 1) {
        SCOPED_TRACE(testing::Message() << "width " << width << " offset " << offset);
        std::vector<uint8_t> index(static_cast<size_t>(width) + offset);
        for (uint8_t& i : index) i = static_cast<uint8_t>(rng());
        std::vector<uint8_t> out(3 * static_cast<size_t>(width) + offset + 3, 0xA5), twin(out), ref(out), streamed(out);
        Palette8To24(index.data() + offset, out.data() + offset, width, planes);
        Palette8To24(index.data() + offset, streamed.data() + offset, width, planes, true);
        Palette8To24Scalar(index.data() + offset, twin.data() + offset, width, planes);
        for (int32_t x = 0; x < width; ++x) {
          const TRGB c = palette[index[static_cast<size_t>(offset + x)]];
          uint8_t* p = ref.data() + offset + 3 * static_cast<size_t>(x);
          p[0] = c.b;
          p[1] = c.g;
          p[2] = c.r;
        }
        EXPECT_EQ(out, ref);
        EXPECT_EQ(streamed, ref);
        EXPECT_EQ(twin, ref);
      }
  }
}

}  // namespace
