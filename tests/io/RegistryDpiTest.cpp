/*
 * Checks how AdjustBitmapForDpi makes pixels square. It enlarges the side with the lower
 * resolution, returns a new bitmap and updates the parameters to match, or returns null when there
 * is nothing to adjust.
 */
#include <gtest/gtest.h>

#include "core/pxxBitmaps.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"

TEST(RegistryDpi, SquarePixels) {
  auto bmp = TPXBitmap::CreateAllocated(100, 50, px8g);
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 100; ++x) static_cast<uint8_t*>(bmp->GetScanline(y))[x] = static_cast<uint8_t>(x);
  // The height grows to 50 x 200 / 100 = 100. Resampling turns the 8 bit grey source into 24 bit,
  // as blending makes new shades, while plain stretching keeps the format.
  for (bool resample : {false, true}) {
    TIOParams params;
    params.SetDpiX(200);
    params.SetDpiY(100);
    auto out = AdjustBitmapForDpi(bmp.get(), &params, resample);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Width(), 100);
    EXPECT_EQ(out->Height(), 100);
    EXPECT_EQ(out->PixelFormat(), resample ? px24RGB : px8g);
    EXPECT_EQ(params.DpiX, 200);
    EXPECT_EQ(params.DpiY, 200);
    EXPECT_EQ(params.Width, 100);
    EXPECT_EQ(params.Height, 100);
    EXPECT_EQ(bmp->PixelFormat(), px8g);  // the source is left alone
    EXPECT_EQ(bmp->Height(), 50);
  }
  // Taller than wide: the width grows.
  auto tall = TPXBitmap::CreateAllocated(30, 60, px24RGB);
  // Here the width grows to 30 x 150 / 100 = 45.
  TIOParams params;
  params.SetDpiX(100);
  params.SetDpiY(150);
  auto wide = AdjustBitmapForDpi(tall.get(), &params, false);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->Width(), 45);
  EXPECT_EQ(wide->Height(), 60);
  EXPECT_EQ(params.DpiX, 150);
  // Nothing to do.
  params.SetDpiX(150);
  EXPECT_EQ(AdjustBitmapForDpi(tall.get(), &params, true), nullptr);
  // A resolution of 0 gives no ratio to work with, and an empty bitmap gives no pixels.
  params.SetDpiX(0);
  EXPECT_EQ(AdjustBitmapForDpi(tall.get(), &params, true), nullptr);
  TPXBitmap empty;
  params.SetDpiX(75);
  EXPECT_EQ(AdjustBitmapForDpi(&empty, &params, true), nullptr);
}
