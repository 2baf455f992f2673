// Putting the rich edit's drawing onto 32-bit surfaces: every alpha over a spread of surface
// colours, in spans whose lengths leave tails, gives each channel s + (d * (255 - a) + 127) / 255
// exactly, transparent pixels leave the surface as it was, and the drawing is left all clear.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/forms/RichEditBlend.h"

TEST(RichEditBlend, EveryAlphaMixesExactlyAndTransparentPixelsKeepTheSurface) {
  std::vector<uint32_t> src, dst;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (uint32_t a = 0; a < 256; ++a)
    for (int k = 0; k < 9; ++k) {
      // Premultiplied: no channel above the alpha; the ends of the ranges included.
      const auto channel = [&](int Pick) { return Pick == 0 ? 0 : Pick == 1 ? a : next() % (a + 1); };
      src.push_back(a << 24 | channel(k % 3) << 16 | channel((k + 1) % 3) << 8 | channel((k + 2) % 3));
      const uint32_t d = k == 0 ? 0x00FFFFFFu : k == 1 ? 0 : next() & 0x00FFFFFFu;
      dst.push_back(d | (a == 0 && k == 3 ? 0x7F000000u : 0));  // a transparent pixel keeps even the top byte
    }
  // Blocks of transparent pixels between the others.
  src.insert(src.begin() + 40, 24, 0u);
  dst.insert(dst.begin() + 40, 24, 0x00123456u);
  for (int32_t count : {int32_t(src.size()), 7, 13, 1}) {
    SCOPED_TRACE(count);
    std::vector<uint32_t> out(dst.begin(), dst.begin() + count), in(src.begin(), src.begin() + count);
    BlendPremultipliedSpan(in.data(), out.data(), count);
    EXPECT_EQ(in, std::vector<uint32_t>(size_t(count), 0u));
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t s = src[size_t(i)], d = dst[size_t(i)], a = s >> 24;
      uint32_t want = d;
      if (a != 0) {
        want = 0;
        for (int shift : {16, 8, 0})
          want |= (((s >> shift) & 0xFF) + (((d >> shift) & 0xFF) * (255 - a) + 127) / 255) << shift;
      }
      ASSERT_EQ(out[size_t(i)], want) << "pixel " << i << " src " << std::hex << s << " dst " << d;
    }
  }
}
