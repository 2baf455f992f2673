// The pixel container's change stamp: it stays while the samples stay and moves on at every
// write route, so that a caller may keep something made from the pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/pxxBitmaps.h"

namespace {

std::unique_ptr<TPXBitmap> Picture(int32_t W = 9, int32_t H = 5) {
  auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) b->SetPixel24(x, y, TRGB{uint8_t(x), uint8_t(y), uint8_t(x + y)});
  b->GetAlphaChannel()->Fill(200);
  return b;
}

// Each write route moves the stamp of the bitmap it writes, asked before and after.
TEST(BitmapChangeStamp, EveryWriteRouteMovesIt) {
  struct Case {
    const char* Name;
    std::function<void(TPXBitmap&)> Write;
  } cases[] = {
      {"row handed out", [](TPXBitmap& b) { b.Scanline(2)[1] ^= 1; }},
      {"pixel address", [](TPXBitmap& b) { static_cast<uint8_t*>(b.GetPixelAddress(1, 2, 1))[0] ^= 1; }},
      {"acquired row", [](TPXBitmap& b) { static_cast<uint8_t*>(b.AcquireScanline(0))[0] ^= 1; }},
      {"pixel buffer", [](TPXBitmap& b) { b.GetPixelBuffer()[0] ^= 1; }},
      {"pixel set", [](TPXBitmap& b) { b.SetPixel24(3, 3, TRGB{1, 2, 3}); }},
      {"filled", [](TPXBitmap& b) { b.Fill(7); }},
      {"opaque mark cleared", [](TPXBitmap& b) { b.MarkAlphaChanged(); }},
      {"another picture assigned", [](TPXBitmap& b) { b.Assign(Picture().get()); }},
      {"copied into its storage", [](TPXBitmap& b) { ASSERT_TRUE(b.CopyIntoSameShape(Picture().get())); }},
      {"storage moved in", [](TPXBitmap& b) { Picture()->MoveStorageTo(&b); }},
      {"allocated anew", [](TPXBitmap& b) { b.Allocate(4, 4, px24RGB); }},
      {"freed", [](TPXBitmap& b) { b.FreeImage(); }},
      {"format changed", [](TPXBitmap& b) { b.SetPixelFormat(px8g); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto b = Picture();
    const uint64_t before = b->ChangeStamp();
    EXPECT_EQ(b->ChangeStamp(), before) << "asked twice";
    c.Write(*b);
    EXPECT_NE(b->ChangeStamp(), before);
  }
  // The alpha channel has a stamp of its own.
  auto b = Picture();
  TPXBitmap* alpha = b->PeekAlphaChannel();
  const uint64_t before = alpha->ChangeStamp();
  b->SetAlpha(1, 1, 3);
  EXPECT_NE(alpha->ChangeStamp(), before);
}

// Reading leaves it; a second write after one question moves it no further than needed, but
// every question after a write sees a new value.
TEST(BitmapChangeStamp, ReadsKeepItAndEachStateHasItsOwn) {
  auto b = Picture();
  const uint64_t first = b->ChangeStamp();
  std::vector<uint8_t> copy(static_cast<size_t>(b->RowLen()));
  for (int32_t y = 0; y < b->Height(); ++y) std::memcpy(copy.data(), b->ConstScanline(y), copy.size());
  (void)b->ConstScanline(0);
  (void)b->GetConstPixelAddress(1, 1, 1);
  EXPECT_EQ(b->ChangeStamp(), first);
  // Measuring the opaque flag after a row went out for writing reads the samples only.
  TPXBitmap* alpha = b->PeekAlphaChannel();
  (void)alpha->Scanline(0);
  const uint64_t alphaStamp = alpha->ChangeStamp();
  EXPECT_FALSE(alpha->Full());
  EXPECT_EQ(alpha->ChangeStamp(), alphaStamp);

  b->Scanline(0)[0] ^= 1;
  b->Scanline(1)[0] ^= 1;
  const uint64_t second = b->ChangeStamp();
  EXPECT_NE(second, first);
  b->Scanline(0)[0] ^= 1;
  EXPECT_NE(b->ChangeStamp(), second);
  EXPECT_NE(b->ChangeStamp(), first);

  // Two bitmaps never share one, also when the second takes the first's address.
  std::vector<uint64_t> seen;
  for (int i = 0; i < 4; ++i) {
    auto c = Picture();
    seen.push_back(c->ChangeStamp());
  }
  for (size_t i = 0; i < seen.size(); ++i)
    for (size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]);
}

// Storage that belongs to the caller may be written where the container cannot see it.
TEST(BitmapChangeStamp, CallersStorageMovesItAtEveryQuestion) {
  std::vector<uint8_t> block(4 * 12);
  TPXBitmap b;
  b.AttachMemory(block.data(), 4, 4, px24RGB, true, false);
  const uint64_t first = b.ChangeStamp();
  block[0] = 9;
  EXPECT_NE(b.ChangeStamp(), first);
}

}  // namespace
