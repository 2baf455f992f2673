// The reversing copies and saturated subtractions: the dispatched (SIMD) form against its scalar
// twin and against a plain model, for every length 0..67 (the sixteen-wide bodies and every tail)
// at unaligned starts of source and destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/pxkernels_mirror.h"

namespace {

constexpr int32_t kMaxN = 67;
constexpr int kOffsets[] = {0, 1, 3, 7};

std::vector<uint8_t> RandomBytes(size_t N, uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::vector<uint8_t> v(N);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TEST(MirrorKernels, ReverseCopiesMatchTheirTwinsAndTheModel) {
  struct Kernel {
    const char* Name;
    int32_t Bytes;
    void (*Simd)(uint8_t*, const uint8_t*, int32_t);
    void (*Scalar)(uint8_t*, const uint8_t*, int32_t);
  } kernels[] = {{"24", 3, ReverseCopy24, ReverseCopy24Scalar}, {"8", 1, ReverseCopy8, ReverseCopy8Scalar}};
  for (const Kernel& k : kernels)
    for (int32_t n = 0; n <= kMaxN; ++n)
      for (int so : kOffsets)
        for (int dof : kOffsets) {
          SCOPED_TRACE(testing::Message() << k.Name << " n " << n << " src+" << so << " dest+" << dof);
          const size_t bytes = static_cast<size_t>(n) * k.Bytes;
          // Guard bytes around the destination catch a write past either end.
          const std::vector<uint8_t> src = RandomBytes(bytes + 8, static_cast<uint32_t>(n * 31 + so));
          std::vector<uint8_t> simd(bytes + 16, 0xA5), scalar(bytes + 16, 0xA5), model(bytes + 16, 0xA5);
          k.Simd(simd.data() + dof, src.data() + so, n);
          k.Scalar(scalar.data() + dof, src.data() + so, n);
          for (int32_t x = 0; x < n; ++x)
            std::memcpy(model.data() + dof + static_cast<size_t>(x) * k.Bytes,
                        src.data() + so + static_cast<size_t>(n - 1 - x) * k.Bytes, static_cast<size_t>(k.Bytes));
          EXPECT_EQ(simd, model);
          EXPECT_EQ(scalar, model);
        }
}

TEST(MirrorKernels, SubtractionsMatchTheirTwinsAndTheModel) {
  // Rows all 255 but for one byte (or none) at Hole: the lowered answer must see a value below
  // 255 in the sixteen-wide body and in the tail alike.
  const uint8_t ks[] = {0, 1, 77, 254, 255};
  for (int32_t n = 0; n <= kMaxN; ++n)
    for (int off : kOffsets)
      for (uint8_t k : ks)
        for (int32_t hole = -1; hole < n; hole += (n > 20 && hole > 2 && hole < n - 18 ? 7 : 1)) {
          SCOPED_TRACE(testing::Message() << "n " << n << " +" << off << " k " << int(k) << " hole " << hole);
          std::vector<uint8_t> src(static_cast<size_t>(n) + 16, 255);
          if (hole >= 0) src[static_cast<size_t>(off + hole)] = static_cast<uint8_t>(200 + hole % 50);
          std::vector<uint8_t> model(src.size(), 0x5A);
          bool modelLowered = false;
          for (int32_t x = 0; x < n; ++x) {
            const int v = src[static_cast<size_t>(off + x)] - k;
            model[static_cast<size_t>(off + x)] = static_cast<uint8_t>(std::max(v, 0));
            modelLowered |= v < 255;
          }
          // The constant form, into another row and in place.
          std::vector<uint8_t> a(src.size(), 0x5A), b(src.size(), 0x5A);
          EXPECT_EQ(SubtractSaturated(a.data() + off, src.data() + off, k, n), modelLowered);
          EXPECT_EQ(SubtractSaturatedScalar(b.data() + off, src.data() + off, k, n), modelLowered);
          EXPECT_EQ(a, model);
          EXPECT_EQ(b, model);
          std::vector<uint8_t> in = src;
          EXPECT_EQ(SubtractSaturated(in.data() + off, in.data() + off, k, n), modelLowered);
          for (int32_t x = 0; x < n; ++x) EXPECT_EQ(in[static_cast<size_t>(off + x)], model[static_cast<size_t>(off + x)]);

          // The row form with every byte of K the same k.
          std::vector<uint8_t> kRow(static_cast<size_t>(n) + 16, k);
          std::vector<uint8_t> r1 = src, r2 = src;
          EXPECT_EQ(SubtractSaturatedRow(r1.data() + off, kRow.data() + 1, n), modelLowered);
          EXPECT_EQ(SubtractSaturatedRowScalar(r2.data() + off, kRow.data() + 1, n), modelLowered);
          EXPECT_EQ(r1, r2);
          for (int32_t x = 0; x < n; ++x) EXPECT_EQ(r1[static_cast<size_t>(off + x)], model[static_cast<size_t>(off + x)]);
        }
  // Varied bytes and varied K: the two forms agree byte for byte.
  for (int32_t n = 0; n <= kMaxN; ++n) {
    const std::vector<uint8_t> row = RandomBytes(static_cast<size_t>(n) + 3, static_cast<uint32_t>(n));
    const std::vector<uint8_t> k = RandomBytes(static_cast<size_t>(n) + 3, static_cast<uint32_t>(n + 1000));
    std::vector<uint8_t> a = row, b = row;
    EXPECT_EQ(SubtractSaturatedRow(a.data() + 3, k.data() + 1, n), SubtractSaturatedRowScalar(b.data() + 3, k.data() + 1, n)) << n;
    EXPECT_EQ(a, b) << n;
  }
}

}  // namespace
