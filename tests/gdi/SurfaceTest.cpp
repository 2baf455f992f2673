// Owned surfaces: zero-filled, rows 4-byte aligned, the pixel memory on a 64-byte boundary, in
// either row order; memory given back and taken again comes zeroed too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/gdi/Surface.h"

namespace {

struct TSurfaceCase {
  int32_t Width, Height, BitCount;
  bool BottomUp;
};

constexpr TSurfaceCase kCases[] = {
    {1, 1, 1, false},     {3, 5, 1, true},      {7, 3, 4, false},      {9, 2, 8, true},    {5, 5, 15, false},
    {6, 4, 16, true},     {3, 7, 24, false},    {17, 9, 24, true},     {1, 1, 32, false},  {33, 3, 32, true},
    {1024, 768, 32, false}, {1024, 768, 32, true}, {640, 480, 24, false}, {0, 10, 32, false}, {10, 0, 8, true},
};

bool AllZero(const TSurface& s) {
  const size_t row = static_cast<size_t>(SurfaceRowBytes(s.Width(), s.BitCount()));
  for (int32_t y = 0; y < s.Height(); ++y) {
    const uint8_t* r = s.Row(y);
    for (size_t i = 0; i < row; ++i)
      if (r[i] != 0) return false;
  }
  return true;
}

void Scribble(TSurface& s) {
  const size_t row = static_cast<size_t>(SurfaceRowBytes(s.Width(), s.BitCount()));
  for (int32_t y = 0; y < s.Height(); ++y) std::memset(s.Row(y), 0xA5, row);
}

}  // namespace

TEST(GdiSurface, OwnedSurfacesAreZeroedAlignedAndOrdered) {
  for (const TSurfaceCase& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.Width << "x" << c.Height << "x" << c.BitCount
                                      << (c.BottomUp ? " bottom-up" : " top-down"));
    for (int round = 0; round < 2; ++round) {
      // The second round takes memory the first one filled and gave back.
      auto s = std::make_unique<TSurface>(c.Width, c.Height, c.BitCount, c.BottomUp);
      EXPECT_TRUE(s->OwnsBits());
      EXPECT_EQ(s->Width(), c.Width);
      EXPECT_EQ(s->Height(), c.Height);
      const int32_t row = SurfaceRowBytes(c.Width, c.BitCount);
      EXPECT_EQ(row % 4, 0);
      EXPECT_EQ(s->ByteSize(), static_cast<size_t>(row) * c.Height);
      if (c.Width == 0 || c.Height == 0) continue;
      EXPECT_EQ(s->Stride(), c.BottomUp ? -row : row);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(s->BaseAddress()) % 64, 0u);
      EXPECT_EQ(s->BaseAddress(), c.BottomUp ? s->Row(c.Height - 1) : s->Row(0));
      EXPECT_TRUE(AllZero(*s));
      Scribble(*s);
      // The last byte of the memory is the surface's: a write past it is caught by the sanitizer.
      EXPECT_EQ(s->BaseAddress()[s->ByteSize() - 1], 0xA5);
    }
  }
}
