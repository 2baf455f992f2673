// The wave worker: its mapping, alpha first, edge samples of thin pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/pxxBitmaps.h"
#include "proc/pixoranproc_wave.h"
#include "tests/proc/ResampleTestSupport.h"

namespace {

TEST(WaveDistort, CentreTakesTheDiagonalSampleAndAlphaGoesFirst) {
  auto b = RsRandom(31, 31, px24RGB, 1);
  b->GetAlphaChannel();
  std::mt19937 rng(2);
  for (int y = 0; y < 31; ++y)
    for (int x = 0; x < 31; ++x) b->SetAlpha(x, y, static_cast<uint8_t>(rng()));
  auto before = TPXBitmap::CreateCopy(b.get());
  TPXProgressRecord p;
  std::vector<int> per;
  p.Event = TPXProgressEvent([&](TObject*, int32_t v) { per.push_back(v); });
  WaveDistortBitmap(b.get(), 10, 30, 90, false, p);
  EXPECT_EQ(b->GetPixelRGB(15, 15), before->GetPixelRGB(25, 25));
  EXPECT_EQ(b->GetAlpha(15, 15), before->GetAlpha(25, 25));
  ASSERT_EQ(per.size(), 62u);
  EXPECT_EQ(per.front(), 0);
  EXPECT_EQ(per[30], 96);
  EXPECT_EQ(per[31], 0);
  EXPECT_EQ(per.back(), 96);
  // Mirrored pixels move symmetrically: (x, y) and (30 - x, 30 - y) sample mirrored places,
  // and each matches an independent evaluation of the mapping.
  for (int y : {0, 7, 22}) {
    for (int x : {3, 15, 27}) {
      const double dx = x - 15.0, dy = y - 15.0;
      const double d = 10 * std::sin(std::sqrt(dx * dx + dy * dy) / 60 * 2 * M_PI + M_PI / 2);
      const double u = d + dx + 15, v = d + dy + 15;
      const int i = std::clamp(static_cast<int>(std::trunc(u)), 0, 29), j = std::clamp(static_cast<int>(std::trunc(v)), 0, 29);
      const double fx = u - std::floor(u), fy = v - std::floor(v);
      auto at = [&](int cx, int cy) { return before->GetAlpha(cx, cy); };
      const int want = static_cast<int>((1 - fy) * ((1 - fx) * at(i, j) + fx * at(i + 1, j)) +
                                        fy * ((1 - fx) * at(i, j + 1) + fx * at(i + 1, j + 1)));
      EXPECT_EQ(b->GetAlpha(x, y), want) << x << "," << y;
    }
  }
}

// Every pixel against the mapping evaluated as written: t = r / (2 L) * 2 pi + phi. A coordinate
// beyond the picture blends its outermost pair by its own fraction, so where it falls within a
// last bit of a whole number another order of the same arithmetic takes the other sample (these
// pictures have such pixels: (1, 6) and (1, 28), (1, 5), (6, 1) and (6, 30)).
TEST(WaveDistort, EveryPixelFollowsTheMappingInItsOrder) {
  const struct {
    int32_t W, H, Length, Phase, Amplitude;
  } cases[] = {{3, 35, 10, 12, 48}, {3, 36, 25, 60, 42}, {13, 32, 9, 40, 58}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
    auto b = RsRandom(c.W, c.H, px8g, 7);
    auto before = TPXBitmap::CreateCopy(b.get());
    TPXProgressRecord p;
    WaveDistortBitmap(b.get(), c.Amplitude, c.Length, c.Phase, false, p);
    const double cx = (c.W - 1) / 2.0, cy = (c.H - 1) / 2.0, hw = c.W / 2.0, hh = c.H / 2.0;
    const double sx = hw < hh ? hh / hw : 1, sy = hw > hh ? hw / hh : 1, phi = c.Phase * M_PI / 180;
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) {
        const double dx = (x - cx) * sx, dy = (y - cy) * sy;
        const double t = std::sqrt(dx * dx + dy * dy) / (2 * c.Length) * 2 * M_PI + phi;
        const double d = c.Amplitude * std::sin(t);
        const double u = (d + dx) / sx + cx, v = (d + dy) / sy + cy;
        const int i = static_cast<int>(std::clamp<double>(std::trunc(u), 0, c.W - 2));
        const int j = static_cast<int>(std::clamp<double>(std::trunc(v), 0, c.H - 2));
        const double fx = u - std::floor(u), fy = v - std::floor(v);
        auto at = [&](int X, int Y) { return before->GetPixel8(X, Y); };
        const int want = static_cast<int>((1 - fy) * ((1 - fx) * at(i, j) + fx * at(i + 1, j)) +
                                          fy * ((1 - fx) * at(i, j + 1) + fx * at(i + 1, j + 1)));
        EXPECT_EQ(int{b->GetPixel8(x, y)}, want) << x << "," << y;
      }
  }
}

TEST(WaveDistort, NothingForZeroAmplitudeOrWaveLengthOrOneBit) {
  auto b = RsRandom(9, 5, px8g, 3);
  auto before = TPXBitmap::CreateCopy(b.get());
  TPXProgressRecord p;
  WaveDistortBitmap(b.get(), 0, 30, 0, false, p);
  WaveDistortBitmap(b.get(), 5, 0, 0, false, p);
  EXPECT_EQ(std::memcmp(b->Scanline(2), before->Scanline(2), 9), 0);
  auto m = RsRandom(9, 5, px1g, 4);
  auto mb = TPXBitmap::CreateCopy(m.get());
  WaveDistortBitmap(m.get(), 5, 10, 0, false, p);
  EXPECT_EQ(std::memcmp(m->Scanline(1), mb->Scanline(1), 2), 0);
}

TEST(WaveDistort, ThinPicturesRepeatTheirEdge) {
  // A uniform column stays uniform: the missing neighbours repeat the edge instead of darkening.
  for (auto [w, h] : {std::pair{1, 9}, std::pair{9, 1}, std::pair{1, 1}}) {
    auto b = std::make_unique<TPXBitmap>();
    b->Allocate(w, h, px8g);
    b->Fill(200);
    TPXProgressRecord p;
    WaveDistortBitmap(b.get(), 3, 4, 30, false, p);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(b->GetPixel8(x, y), 200) << w << "x" << h;
  }
}

TEST(WaveDistort, ReflectiveScalesTheOffset) {
  // Amplitude 1 reflective at phase 90: |sin| is 1 at the centre, so the centre stays; every
  // byte of a 32-bit pixel is treated alike.
  auto b = RsRandom(5, 5, px32RGB, 5);
  auto before = TPXBitmap::CreateCopy(b.get());
  TPXProgressRecord p;
  WaveDistortBitmap(b.get(), 1, 1000, 90, true, p);
  EXPECT_EQ(std::memcmp(b->Scanline(2) + 8, before->Scanline(2) + 8, 4), 0);
}

}  // namespace
