/*
 * Checks the drawing of a soft shadow from a bitmap's alpha channel, for whole pictures and for
 * single rectangles. The expected alpha is built on a separate px8g copy with the library's own
 * blur, convolution and move routines, then compared with the result pixel by pixel, so the blur's
 * own numbers are not judged here. The shadow calls change the bitmap in place, so expected
 * shadows and reference copies must be taken before the call under test. Colours are passed as
 * 0xRRGGBB, while TRGB lists blue, green, red.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "proc/pixoranproc.h"
#include "proc/pixoranproc_blur.h"
#include "proc/pixoranproc_sample.h"
#include "tests/proc/ProcOracle.h"
#include "tests/proc/ProcTestSupport.h"

namespace {

// A px8g copy of a bitmap's alpha channel.
std::unique_ptr<TPXBitmap> AlphaCopy(TPXBitmap* b) {
  auto a = Make(b->Width(), b->Height(), px8g);
  // Copied row by row through Scanline, so the two bitmaps need not share a row stride; an alpha
  // row holds one byte per pixel.
  for (int y = 0; y < b->Height(); ++y) std::memcpy(a->Scanline(y), b->GetAlphaChannel()->Scanline(y), b->Width());
  return a;
}

// The shadow as described: the alpha blurred and moved, vacated area 0.
std::unique_ptr<TPXBitmap> ExpectedShadow(TPXBitmap* b, int dx, int dy, double radius) {
  auto a = AlphaCopy(b);
  GaussianBlurBitmap(a.get(), nullptr, radius, {});
  // The source corners are inclusive and dx, dy is the new top left corner. Moving after the blur
  // keeps the vacated strip at exactly 0; blurring last would bleed into it.
  a->MoveRect(0, 0, a->Width() - 1, a->Height() - 1, dx, dy, 0, true);
  return a;
}

// A 40 x 30 picture: an opaque square (10..19, 8..17) on transparent ground.
std::unique_ptr<TPXBitmap> Shape(TPXPixelFormat f) {
  auto b = Make(40, 30, f);
  // Noise also gives the transparent pixels varied colours, so a test can tell an untouched pixel
  // from a repainted one.
  FillNoise(b.get(), 31);
  TPXBitmap* a = b->GetAlphaChannel();
  a->Fill(0);
  a->FillRect(10, 8, 19, 17, 255);
  return b;
}

// The ordinary cases fit twice the larger absolute offset plus five radii, truncated and at least
// 1: (3, -5, 3.0) gives 10 + 15 = 25, and (-7, 2, 0.5) gives 14 + 2.5, cut to 16. A negative
// radius with no offset gives the minimum. The last case takes the lowest int, whose absolute
// value does not fit an int, and a huge radius: the result must stop at the largest int instead of
// wrapping.
TEST(BlurShadowTest, CalcShadowMargin) {
  EXPECT_EQ(CalcShadowMargin(3, -5, 3.0), 25);
  EXPECT_EQ(CalcShadowMargin(0, 0, 0.0), 1);
  EXPECT_EQ(CalcShadowMargin(0, 0, 2.0), 10);
  EXPECT_EQ(CalcShadowMargin(-7, 2, 0.5), 16);
  EXPECT_EQ(CalcShadowMargin(0, 0, -4.0), 1);
  EXPECT_EQ(CalcShadowMargin(-2147483647 - 1, 0, 1e30), 2147483647);
}

// ---------------------------------------------------------------------------------------------

// Intensity 100 keeps the blurred, moved alpha under transparent shape pixels, Intensity 0 a
// third of it; opaque shape pixels keep colour and alpha.
TEST(BlurShadowTest, SoftShadowIntensity) {
  for (int intensity : {100, 0, 50}) {
    auto b = Shape(px24RGB);
    auto orig = TPXBitmap::CreateCopy(b.get());
    auto shadow = ExpectedShadow(b.get(), 4, 3, 2.0);
    // The divisor for the shadow's alpha: intensity 100 gives 1, 50 gives 2 and 0 gives 3.
    const double t = 3 - 2 * intensity / 100.0;
    ApplySoftShadow(b.get(), 4, 3, 2.0, intensity, false, 0x102030, 0, {}, nullptr);
    EXPECT_FALSE(b->GetAlphaChannel()->Full());
    int shadowPixels = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const uint8_t sv = orig->GetAlpha(x, y), a = shadow->GetPixel8(x, y);
        // Shape's alpha is either 0 or 255, so these three branches cover every pixel: the shape
        // itself, ground the shadow does not reach, and ground it covers.
        if (sv == 255) {
          ASSERT_EQ(b->GetPixelRGB(x, y), orig->GetPixelRGB(x, y));
          ASSERT_EQ(b->GetAlpha(x, y), 255);
        } else if (a == 0) {
          ASSERT_EQ(b->GetAlpha(x, y), 0);
          ASSERT_EQ(b->GetPixelRGB(x, y), orig->GetPixelRGB(x, y));
        } else {
          ++shadowPixels;
          ASSERT_EQ(b->GetPixelRGB(x, y), (TRGB{0x30, 0x20, 0x10})) << x << "," << y;
          // The quotient is truncated, not rounded: a shadow alpha of 200 at intensity 0 becomes
          // 66.
          ASSERT_EQ(b->GetAlpha(x, y), intensity == 100 ? a : static_cast<int>(a / t)) << x << "," << y;
        }
      }
    // Guards against a run in which the shadow branch was hardly ever reached and its checks
    // proved little.
    EXPECT_GT(shadowPixels, 100);
  }
}

TEST(BlurShadowTest, SoftShadowPartlyTransparentShapeAndMinAlpha) {
  auto b = Shape(px24RGB);
  b->SetPixel24(20, 12, {100, 150, 200});
  b->GetAlphaChannel()->SetPixel8(20, 12, 128);  // next to the square, inside its shadow
  b->SetPixel24(21, 12, {100, 150, 200});
  b->GetAlphaChannel()->SetPixel8(21, 12, 30);  // below MinAlpha
  // Taken after both alpha edits, because the two added pixels feed the blur as well.
  auto shadow = ExpectedShadow(b.get(), 0, 0, 1.5);
  ApplySoftShadow(b.get(), 0, 0, 1.5, 100, false, 0xFF0000, 50, {}, nullptr);

  const double u = shadow->GetPixel8(20, 12) / 255.0, f = 128 / 255.0;
  ASSERT_GT(u, 0);
  // Truncates twice, first when the shadow is laid over the pixel's colour with weight u, then
  // when the pixel is laid over that with weight f; merging the steps could shift a result by one.
  // With u = 0.5, red would go from 200 to trunc(227.5) = 227, then to trunc(213.4) = 213.
  auto mix = [&](int shadowByte, int pixel) {
    const int m = static_cast<int>(shadowByte * u + pixel * (1 - u));
    return static_cast<int>(f * pixel + (1 - f) * m);
  };
  const TRGB p = b->GetPixelRGB(20, 12);
  EXPECT_EQ(p.r, mix(255, 200));
  EXPECT_EQ(p.g, mix(0, 150));
  EXPECT_EQ(p.b, mix(0, 100));
  // The usual alpha of one layer over another: the shadow adds only to the part the pixel leaves
  // uncovered.
  EXPECT_EQ(b->GetAlpha(20, 12), static_cast<int>((f + u * (1 - f)) * 255));
  // The faint pixel counts as transparent: it takes the shadow colour and alpha.
  EXPECT_EQ(b->GetPixelRGB(21, 12), (TRGB{0, 0, 255}));
  EXPECT_EQ(b->GetAlpha(21, 12), shadow->GetPixel8(21, 12));
}

TEST(BlurShadowTest, SoftShadowEnlargeAndFormats) {
  // Enlarge grows by the margin with the content centred.
  auto b = Shape(px24RGB);
  // This pixel lies inside the opaque square, so its colour must survive and can show where the
  // content went.
  const TRGB marked = b->GetPixelRGB(12, 9);
  const int m = CalcShadowMargin(2, -3, 1.0);
  ApplySoftShadow(b.get(), 2, -3, 1.0, 100, true, 0, 0, {}, nullptr);
  // The margin is the total growth per axis, not the growth per side. The content starts at m / 2,
  // so an odd margin leaves its extra pixel on the right and at the bottom.
  ASSERT_EQ(b->Width(), 40 + m);
  ASSERT_EQ(b->Height(), 30 + m);
  EXPECT_EQ(b->GetPixelRGB(12 + m / 2, 9 + m / 2), marked);
  EXPECT_EQ(b->GetAlpha(12 + m / 2, 9 + m / 2), 255);
  EXPECT_EQ(b->GetAlpha(0, 0), 0);

  // px1g: shadow pixels turn black, the rest keep their bits.
  auto mono = Shape(px1g);
  // Sets every bit in place of the noise, so any cleared bit must come from the shadow. The colour
  // passed below is white, yet shadow pixels are still expected to turn black.
  for (int y = 0; y < 30; ++y) std::memset(mono->Scanline(y), 0xFF, static_cast<size_t>(mono->RowLen()));
  auto monoShadow = ExpectedShadow(mono.get(), 3, 3, 2.0);
  ApplySoftShadow(mono.get(), 3, 3, 2.0, 0, false, 0xFFFFFF, 0, {}, nullptr);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inShape = x >= 10 && x <= 19 && y >= 8 && y <= 17;
      const uint8_t a = monoShadow->GetPixel8(x, y);
      const bool black = !inShape && a != 0;
      ASSERT_EQ(GetPixelBit(mono->Scanline(y), x) == 0, black) << x << "," << y;
      ASSERT_EQ(mono->GetAlpha(x, y), inShape ? 255 : static_cast<int>(a / 3.0)) << x << "," << y;
    }

  // Other formats keep their pixels; the alpha channel is the shadow.
  auto grey = Shape(px8g);
  auto greyOrig = TPXBitmap::CreateCopy(grey.get());
  auto greyShadow = ExpectedShadow(grey.get(), -5, 2, 3.0);
  // Intensity 0 does not divide the alpha here, unlike for px24RGB and px1g, and the shape gets no
  // opaque alpha back: the whole channel must equal the plain blurred and moved copy.
  ApplySoftShadow(grey.get(), -5, 2, 3.0, 0, false, 0, 0, {}, nullptr);
  EXPECT_TRUE(SamePixels(grey.get(), greyOrig.get()));
  EXPECT_TRUE(SamePixels(AlphaCopy(grey.get()).get(), greyShadow.get()));

  // A picture without alpha gets one (opaque: no shadow shows).
  auto plain = Make(20, 20, px24RGB);
  FillNoise(plain.get(), 8);
  auto plainCopy = TPXBitmap::CreateCopy(plain.get());
  ApplySoftShadow(plain.get(), 2, 2, 2.0, 100, false, 0, 0, {}, nullptr);
  ASSERT_TRUE(plain->HasAlphaChannel());
  EXPECT_TRUE(SamePixels(plain.get(), plainCopy.get()));
  EXPECT_EQ(plain->GetAlpha(0, 0), 255);
}

// Radius 0: the "Blur" preset over the rectangle grown by half the margin, margin of 2.0; other
// formats keep the result in the alpha channel.
TEST(BlurShadowTest, SoftShadowRect) {
  auto b = Make(60, 50, px8g);
  FillNoise(b.get(), 12);
  FillNoise(b->GetAlphaChannel(), 13);
  auto expected = AlphaCopy(b.get());
  ASSERT_EQ(ApplySoftShadowRect(b.get(), 0, 0, 0.0, 100, 0, 20, 15, 30, 25), CalcShadowMargin(0, 0, 2.0));
  const int half = CalcShadowMargin(0, 0, 2.0) / 2;
  // The convolution takes exclusive right and bottom edges, hence 31 and 26 for a rectangle ending
  // at 30 and 25. With a margin of 10, half is 5 and columns 15 to 35 and rows 10 to 30 are
  // filtered.
  Convolve3x3Gray(expected.get(), PXFilterPresets()[1], 20 - half, 15 - half, 31 + half, 26 + half);
  EXPECT_TRUE(SamePixels(AlphaCopy(b.get()).get(), expected.get()));

  // Radius 2 with an offset: the grown rectangle blurred, then moved.
  auto g = Make(60, 50, px8g);
  FillNoise(g.get(), 14);
  FillNoise(g->GetAlphaChannel(), 15);
  auto moved = AlphaCopy(g.get());
  const int margin = ApplySoftShadowRect(g.get(), 2, -1, 2.0, 100, 0, 20, 15, 30, 25);
  ASSERT_EQ(margin, CalcShadowMargin(2, -1, 2.0));
  const int h2 = margin / 2;
  // Unlike the convolution above, this blur takes inclusive corners, so 30 and 25 are used as they
  // are.
  GaussianBlurGray8Rect(moved.get(), 20 - h2, 15 - h2, 30 + h2, 25 + h2, 2.0);
  // The target is the grown rectangle's corner plus the offset: 20 + 2 and 15 - 1, each less h2.
  moved->MoveRect(20 - h2, 15 - h2, 30 + h2, 25 + h2, 22 - h2, 14 - h2, 0, true);
  EXPECT_TRUE(SamePixels(AlphaCopy(g.get()).get(), moved.get()));
}

TEST(BlurShadowTest, SoftShadowRectTouchesOnlyTheMargin) {
  for (double radius : {0.0, 1.5}) {
    auto b = Make(90, 70, px24RGB);
    FillNoise(b.get(), 21);
    FillNoise(b->GetAlphaChannel(), 22);
    auto orig = TPXBitmap::CreateCopy(b.get());
    const int m = ApplySoftShadowRect(b.get(), -3, 2, radius, 40, 0x00FF00, 35, 30, 50, 40);
    int changed = 0;
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 90; ++x) {
        // Allows the full margin on each side, although the blur covers only half of it, which
        // leaves room for the offset.
        const bool near = x >= 35 - m && x <= 50 + m && y >= 30 - m && y <= 40 + m;
        const bool same = b->GetPixelRGB(x, y) == orig->GetPixelRGB(x, y) && b->GetAlpha(x, y) == orig->GetAlpha(x, y);
        if (!near) {
          ASSERT_TRUE(same) << x << "," << y;
        }
        changed += !same;
      }
    // Without this, a call that did nothing would pass the check above.
    EXPECT_GT(changed, 0);
    // A rectangle wholly outside the picture changes nothing.
    auto copy = TPXBitmap::CreateCopy(orig.get());
    ApplySoftShadowRect(copy.get(), 0, 0, radius, 40, 0, 500, 500, 600, 600);
    EXPECT_TRUE(BitmapsEqual(copy.get(), orig.get()));
  }

  // px1g: the shadow's alpha is not divided.
  auto mono = Make(40, 30, px1g);
  for (int y = 0; y < 30; ++y) std::memset(mono->Scanline(y), 0xFF, static_cast<size_t>(mono->RowLen()));
  mono->GetAlphaChannel()->Fill(0);
  mono->GetAlphaChannel()->FillRect(15, 10, 20, 15, 255);
  auto blurred = AlphaCopy(mono.get());
  // Intensity 0 would divide the alpha by 3 in ApplySoftShadow; here the blurred value is expected
  // unchanged.
  const int m = ApplySoftShadowRect(mono.get(), 0, 0, 1.0, 0, 0, 15, 10, 20, 15);
  // With no offset there is no move to repeat. Outside the grown rectangle the copy stays 0, so
  // the loop also demands untouched bits and zero alpha there.
  GaussianBlurGray8Rect(blurred.get(), 15 - m / 2, 10 - m / 2, 20 + m / 2, 15 + m / 2, 1.0);
  int shadowPixels = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      if (x >= 15 && x <= 20 && y >= 10 && y <= 15) continue;
      const uint8_t a = blurred->GetPixel8(x, y);
      ASSERT_EQ(mono->GetAlpha(x, y), a) << x << "," << y;
      ASSERT_EQ(GetPixelBit(mono->Scanline(y), x) == 0, a != 0) << x << "," << y;
      shadowPixels += a != 0;
    }
  EXPECT_GT(shadowPixels, 0);
}

}  // namespace
