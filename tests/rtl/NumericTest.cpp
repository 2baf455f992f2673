#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/rtl/System.h"

TEST(Numeric, RoundHalvesToEven) {
  struct Case { long double v; int64_t want; };
  const Case cases[] = {
      {0.5L, 0},  {1.5L, 2},   {2.5L, 2},   {-0.5L, 0}, {-1.5L, -2}, {-2.5L, -2}, {3.5L, 4},
      {2.4999L, 2}, {2.5001L, 3}, {-2.5001L, -3}, {1e15L + 0.5L, 1000000000000000}, {0.0L, 0},
      // Just past a half by less than a double can tell: rounded in full precision.
      {2.5L + 1e-17L, 3}, {-2.5L - 1e-17L, -3},
  };
  for (const Case& c : cases) EXPECT_EQ(Round(c.v), c.want) << static_cast<double>(c.v);
}

TEST(Numeric, GuardedConversionsSaturate) {
  const long double inf = std::numeric_limits<long double>::infinity();
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
  struct Case { int64_t got, want; };
  const Case cases[] = {
      {Trunc(2.9L), 2},         {Trunc(-2.9L), -2},       {Trunc(nan), 0},        {Round(nan), 0},
      {Trunc(inf), kMax},       {Trunc(-inf), kMin},      {Trunc(1e30L), kMax},   {Trunc(-1e30L), kMin},
      {Round(1e19L), kMax},     {Floor(-0.5L), -1},       {Ceil(-0.5L), 0},       {Floor(nan), 0},
      {Ceil(1e300L), kMax},     {Round32(3e9L), INT32_MAX}, {Round32(-3e9L), INT32_MIN},
      {Trunc32(2147483647.9L), INT32_MAX}, {Trunc32(-2147483648.9L), INT32_MIN}, {Trunc32(nan), 0},
      {Round32(-inf), INT32_MIN}, {Round32(2.5L), 2}, {Trunc32(-7.99L), -7},
      // Off a whole number by less than a double can tell: taken in full precision.
      {Trunc(3.0L - 1e-17L), 2}, {Trunc(-3.0L + 1e-17L), -2}, {Floor(3.0L - 1e-17L), 2},
      {Ceil(2.0L + 1e-17L), 3},  {Floor(-2.0L - 1e-17L), -3}, {Ceil(-3.0L - 1e-17L), -3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Values that come from doubles take the double conversion: it must agree with truncating in full
// precision everywhere, at the int64 limits and at the halves, signs and ulps around integers.
TEST(Numeric, TruncOfDoublesMatchesFullPrecision) {
  auto full = [](long double v) -> int64_t {
    const long double t = std::trunc(v);
    if (t <= -9223372036854775808.0L) return std::numeric_limits<int64_t>::min();
    if (t >= 9223372036854775808.0L) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(t);
  };
  const double bases[] = {0, 0.5, 1, 2.5, 99.99, 1919.5, 4096, 2147483647.0, 2147483648.0, 4503599627370496.0,
                          9007199254740993.0, 9223372036854774784.0, 9223372036854775808.0, 1e300};
  for (double b : bases) {
    for (double s : {1.0, -1.0}) {
      const double v = s * b;
      for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e308), std::nextafter(v, -1e308)}) {
        EXPECT_EQ(Trunc(w), full(w)) << w;
        EXPECT_EQ(Trunc32(w), static_cast<int32_t>(std::clamp<int64_t>(full(w), INT32_MIN, INT32_MAX))) << w;
      }
    }
  }
  EXPECT_EQ(Trunc(-0.0), 0);
  EXPECT_EQ(Trunc(std::numeric_limits<double>::denorm_min()), 0);
  EXPECT_EQ(Trunc(2.0L - 1e-18L), 1);  // beyond a double: the full-precision route
}

// The generator's sequence from RandSeed 0, worked out by hand:
//   seed1 = 0 * 134775813 + 1 = 1
//   seed2 = 1 * 134775813 + 1 = 134775814               Random(100) = 134775814 * 100 >> 32 = 3
//   seed3 = 134775814 * 134775813 + 1 mod 2^32 = 3698175007    -> 86
//   seed4 = 870078620 -> 20, seed5 = 1172187917 -> 27, seed6 = 2884733762 -> 67
class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = RandSeed; RandSeed = 0; }
  void TearDown() override { RandSeed = saved_; }
  uint32_t saved_ = 0;
};

TEST_F(RandomTest, IntegerSequenceIsTheRunTimes) {
  const uint32_t seeds[] = {1u, 134775814u, 3698175007u, 870078620u, 1172187917u, 2884733762u};
  const int32_t hundred[] = {0, 3, 86, 20, 27, 67};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(Random(100), hundred[k]) << k;
    EXPECT_EQ(RandSeed, seeds[k]) << k;
  }
  RandSeed = 3698175007u;  // the next seed is 870078620: 870078620 * 1000 >> 32 = 202
  EXPECT_EQ(Random(1000), 202);
  EXPECT_EQ(Random(0), 0);
}

TEST_F(RandomTest, FloatIsSeedOverTwoToThe32) {
  EXPECT_DOUBLE_EQ(Random(), 1.0 / 4294967296.0);
  EXPECT_DOUBLE_EQ(Random(), 134775814.0 / 4294967296.0);
  EXPECT_DOUBLE_EQ(Random(), 3698175007.0 / 4294967296.0);
  RandSeed = 0xFFFFFFFFu;  // the largest seed still gives a value below 1
  for (int i = 0; i < 1000; ++i) {
    const double r = Random();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
  }
}

TEST_F(RandomTest, RandomizeSeedsFromTheClock) {
  Randomize();
  EXPECT_NE(RandSeed, 0u);  // the fixture's 0 is replaced (a clock value of 0 has chance 2^-32)
}
