#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/pxkernels_blur.h"
#include "core/pxxBitmaps.h"
#include "tests/proc/ProcOracle.h"
#include "tests/proc/ProcTestSupport.h"

namespace {

// The blur as described, one sample at a time: every row, then every column, indices clamped
// to the run, (sum + 32768) shr 16.
void ReferenceBlur(TPXBitmap* b, double radius) {
  const TPXGaussKernel k = GaussKernel(radius);
  const int w = b->Width(), h = b->Height(), ch = b->BitCount() / 8;
  std::vector<uint8_t> run;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->Scanline(y);
    run.assign(row, row + w * ch);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) {
        uint32_t s = 32768;
        for (int i = -k.Radius; i <= k.Radius; ++i)
          s += static_cast<uint32_t>(k.Weight(i)) * run[std::clamp(x + i, 0, w - 1) * ch + c];
        row[x * ch + c] = static_cast<uint8_t>(std::min<uint32_t>(s >> 16, 255));
      }
  }
  for (int x = 0; x < w * ch; ++x) {
    run.resize(h);
    for (int y = 0; y < h; ++y) run[y] = b->Scanline(y)[x];
    for (int y = 0; y < h; ++y) {
      uint32_t s = 32768;
      for (int i = -k.Radius; i <= k.Radius; ++i)
        s += static_cast<uint32_t>(k.Weight(i)) * run[std::clamp(y + i, 0, h - 1)];
      b->Scanline(y)[x] = static_cast<uint8_t>(std::min<uint32_t>(s >> 16, 255));
    }
  }
}

// ---------------------------------------------------------------------------------------------

TEST(BlurTest, GaussKernel) {
  const TPXGaussKernel k3 = GaussKernel(3);
  EXPECT_EQ(k3.Radius, 13);
  EXPECT_EQ(k3.Weight(0), 8715);
  int64_t sum = 0;
  for (int i = -13; i <= 13; ++i) {
    EXPECT_EQ(k3.Weight(i), k3.Weight(-i));
    EXPECT_GT(k3.Weight(i), 0);
    sum += k3.Weight(i);
  }
  EXPECT_NEAR(sum, 65536, 14);  // each weight rounded on its own

  const TPXGaussKernel k01 = GaussKernel(0.1);
  EXPECT_EQ(k01.Radius, 1);
  EXPECT_EQ(k01.Weights, (std::vector<int32_t>{0, 65536, 0}));
  EXPECT_EQ(GaussKernel(50).Radius, 100);  // 100 taps each side at most
  EXPECT_EQ(GaussKernel(0).Radius, 0);
  EXPECT_EQ(GaussKernel(-2).Radius, 0);
  EXPECT_EQ(GaussKernel(std::nan("")).Radius, 0);
}

// The banded, strip-wise passes give exactly the described per-sample result, on pictures small
// enough for one thread and large enough for several, narrower than the kernel and wider.
TEST(BlurTest, BlurMatchesTheDescribedConvolution) {
  struct Case {
    int w, h;
    TPXPixelFormat f;
    double radius;
  } cases[] = {{300, 250, px24RGB, 3}, {300, 250, px8g, 20}, {7, 5, px24RGB, 20}, {33, 2, px8g, 0.6},
               {1, 40, px8g, 3}, {290, 260, px24RGB, 1.0}};
  for (const Case& c : cases) {
    auto b = Make(c.w, c.h, c.f);
    FillNoise(b.get(), 77 + c.w);
    auto ref = TPXBitmap::CreateCopy(b.get());
    std::vector<int32_t> progress;
    GaussianBlurBitmap(b.get(), nullptr, c.radius, [&](TObject*, int32_t p) { progress.push_back(p); });
    ReferenceBlur(ref.get(), c.radius);
    EXPECT_TRUE(SamePixels(b.get(), ref.get())) << c.w << "x" << c.h << " radius " << c.radius;
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), 100);
  }
}

TEST(BlurTest, BlurLeavesWhatItMust) {
  // Standard deviation 0.1 is the identity; Radius <= 0 and other formats do nothing.
  auto b = Make(50, 20, px24RGB);
  FillNoise(b.get(), 1);
  auto orig = TPXBitmap::CreateCopy(b.get());
  for (double r : {0.1, 0.0, -3.0}) {
    GaussianBlurBitmap(b.get(), nullptr, r, {});
    EXPECT_TRUE(SamePixels(b.get(), orig.get())) << r;
  }
  auto w16 = Make(20, 20, px16g);
  FillNoise(w16.get(), 2);
  auto w16Copy = TPXBitmap::CreateCopy(w16.get());
  GaussianBlurBitmap(w16.get(), nullptr, 3, {});
  EXPECT_TRUE(SamePixels(w16.get(), w16Copy.get()));

  // A flat picture stays flat.
  for (TPXPixelFormat f : {px8g, px24RGB})
    for (double r : {3.0, 20.0}) {
      auto flat = Make(61, 45, f);
      flat->Fill(f == px8g ? 201 : 0x00C8641E);
      auto flatCopy = TPXBitmap::CreateCopy(flat.get());
      GaussianBlurBitmap(flat.get(), nullptr, r, {});
      EXPECT_TRUE(SamePixels(flat.get(), flatCopy.get())) << r;
    }
}

// ImageMagick's -gaussian-blur 0x3 on a smooth picture: the inner region within 2 levels.
TEST(BlurTest, BlurMatchesImageMagick) {
  if (!ToolExists(kProcConvert)) GTEST_SKIP() << "no ImageMagick";
  TestTempDir dir;
  auto b = Make(120, 90, px24RGB);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x)
      b->SetPixel24(x, y, {static_cast<uint8_t>(128 + 100 * std::sin(x * 0.21) * std::cos(y * 0.17)),
                           static_cast<uint8_t>(x * 2), static_cast<uint8_t>(128 + 120 * std::sin((x + y) * 0.09))});
  WritePnm(b.get(), dir.File("in.ppm"));
  ASSERT_EQ(RunTool({kProcConvert, dir.File("in.ppm"), "-gaussian-blur", "0x3", dir.File("out.ppm")}, dir.File("log")),
            0);
  auto theirs = ReadPnm(dir.File("out.ppm"));
  ASSERT_TRUE(theirs);
  GaussianBlurBitmap(b.get(), nullptr, 3, {});
  int worst = 0;
  for (int y = 15; y < 75; ++y)
    for (int x = 15; x < 105; ++x)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(b->Scanline(y)[3 * x + c] - theirs->Scanline(y)[3 * x + c]));
  EXPECT_LE(worst, 2);
}

// The rectangle is blurred as a picture of its own (its ends repeat); nothing else changes.
TEST(BlurTest, GaussianBlurGray8Rect) {
  auto b = Make(280, 260, px8g);
  FillNoise(b.get(), 5);
  auto orig = TPXBitmap::CreateCopy(b.get());
  const TRect r(30, 12, 250, 241);
  auto crop = TPXBitmap::CreateCrop(b.get(), r);
  GaussianBlurBitmap(crop.get(), nullptr, 4, {});
  GaussianBlurGray8Rect(b.get(), r.Left, r.Top, r.Right, r.Bottom, 4);
  for (int y = 0; y < 260; ++y)
    for (int x = 0; x < 280; ++x) {
      const bool in = x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
      ASSERT_EQ(b->GetPixel8(x, y), in ? crop->GetPixel8(x - r.Left, y - r.Top) : orig->GetPixel8(x, y))
          << x << "," << y;
    }

  // Bounds are clamped into the bitmap: the whole picture.
  auto whole = TPXBitmap::CreateCopy(orig.get());
  auto clamped = TPXBitmap::CreateCopy(orig.get());
  GaussianBlurBitmap(whole.get(), nullptr, 2, {});
  GaussianBlurGray8Rect(clamped.get(), -50, -1, 1000, 999, 2);
  EXPECT_TRUE(SamePixels(whole.get(), clamped.get()));
  // Reversed bounds, Radius 0 and other formats do nothing.
  auto same = TPXBitmap::CreateCopy(orig.get());
  GaussianBlurGray8Rect(same.get(), 40, 10, 20, 30, 3);
  GaussianBlurGray8Rect(same.get(), 0, 0, 100, 100, 0);
  EXPECT_TRUE(SamePixels(same.get(), orig.get()));
  auto rgb = Make(10, 10, px24RGB);
  FillNoise(rgb.get(), 6);
  auto rgbCopy = TPXBitmap::CreateCopy(rgb.get());
  GaussianBlurGray8Rect(rgb.get(), 0, 0, 9, 9, 3);
  EXPECT_TRUE(SamePixels(rgb.get(), rgbCopy.get()));
}

}  // namespace
