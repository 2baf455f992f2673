// Rendering a bitmap into a px24RGB bitmap, a platform bitmap and a canvas: clipping, maps,
// resampling first, weights, the wrappers, printing in strips through packed DIBs, and bad input
// (ASan).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/pxkernels_dib.h"
#include "core/pxkernels_resample.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "tests/common/TestSupport.h"
#include "tests/core/RenderTestSupport.h"
#include "tests/proc/ProcTestSupport.h"

namespace {

// A px24RGB picture whose pixel (x, y) is (blue x & 255, green x >> 8 | 128, red y).
std::unique_ptr<TPXBitmap> Coded(int32_t W, int32_t H) {
  auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* r = b->Scanline(y);
    for (int32_t x = 0; x < W; ++x) {
      r[3 * x] = static_cast<uint8_t>(x & 255);
      // The high bit keeps green at 128 or more, so no coded pixel can equal kCanary, whose green
      // is 2. The lower seven bits carry x above 255: column 299 stores blue 43 and green 129, and
      // CodedX gives back 43 + 256 = 299. Columns up to 32767 survive the round trip.
      r[3 * x + 1] = static_cast<uint8_t>((x >> 8) | 128);
      // Red holds the row modulo 256, so tests that compare red with a source row need pictures of
      // at most 256 rows.
      r[3 * x + 2] = static_cast<uint8_t>(y);
    }
  }
  return b;
}

// The source column a coded pixel came from.
int32_t CodedX(const TRGB& C) { return C.b | ((C.g & 127) << 8); }

// The untouched background. Finding it after a render proves that the pixel was not drawn, which
// works with Coded pictures because their green is never below 128.
const TRGB kCanary{1, 2, 3};

// The defaults ask for a plain opaque copy: no resampling, full weights and the alpha channel left
// out, so each test names only what it varies. Filter, Transparency and EnableAlpha come in
// another order here than in RenderToPXBitmap, and the blend operation is fixed at pxboNormal.
void Render(TPXBitmap* Src, TPXBitmap* Dst, int32_t DX, int32_t DY, int32_t DW, int32_t DH, int32_t SX, int32_t SY,
            int32_t SW, int32_t SH, TResampleFilter Filter = rfNone, int32_t Transparency = 255, double Opacity = 1.0,
            bool EnableAlpha = false) {
  Src->RenderToPXBitmap(Dst, DX, DY, DW, DH, SX, SY, SW, SH, EnableAlpha, Transparency, Filter, pxboNormal, Opacity);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Clipping and maps

TEST(Render, NegativeOriginCutsColumnsAndMovesTheSource) {
  auto src = Coded(200, 4);
  auto dst = Filled(120, 4, kCanary);
  // 2:1; ten columns fall left of the destination: the source start moves by 20.
  Render(src.get(), dst.get(), -10, 0, 100, 4, 0, 0, 200, 4);
  // The rectangle ends at -10 + 100 = 90, so 90 columns remain. Column 0 shows source column 20
  // and column 89 shows 198. A cut that forgot to move the source start would show 0 in column 0.
  for (int32_t x = 0; x < 90; ++x) EXPECT_EQ(CodedX(At(dst.get(), x, 0)), 20 + 2 * x) << x;
  EXPECT_EQ(At(dst.get(), 90, 0), kCanary);
}

// Cutting the rectangle at the right edge must shorten the source span by the same share. Column
// 49 shows source column 39 * 3 / 2 = 58; squeezing all 150 source columns into the 40 visible
// ones would give a step of 3.75 instead of 1.5.
TEST(Render, RectanglePastTheDestinationKeepsTheMapping) {
  auto src = Coded(300, 2);
  auto dst = Filled(50, 2, kCanary);
  // 3:2 from column 10; the rectangle reaches 60 columns past the destination.
  Render(src.get(), dst.get(), 10, 0, 100, 2, 0, 0, 150, 2);
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(At(dst.get(), x, 0), kCanary);
  for (int32_t x = 10; x < 50; ++x) EXPECT_EQ(CodedX(At(dst.get(), x, 0)), (x - 10) * 3 / 2) << x;
}

// The unclipped render serves as the reference, so the test also catches a picture that is shifted
// or rescaled to fit the clip rectangle.
TEST(Render, ClipRectDrawsOnlyInsideWithoutMovingThePicture) {
  auto src = Coded(64, 64);
  auto full = Filled(32, 32, kCanary);
  Render(src.get(), full.get(), 0, 0, 32, 32, 0, 0, 64, 64);
  auto clipped = Filled(32, 32, kCanary);
  TPXIntegerArray cols, rows;
  // Right and Bottom belong to the rectangle: this one covers columns 5 to 9 and rows 6 to 12,
  // which is 5 by 7 pixels. The comparisons below use <= for that reason.
  const TRect clip(5, 6, 9, 12);
  src->RenderToPXBitmapEx(clipped.get(), cols, rows, &clip, 0, 0, 32, 32, 0, 0, 64, 64, false, false, 255, rfNone,
                          true, pxboNormal, 1.0);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const bool inside = x >= 5 && x <= 9 && y >= 6 && y <= 12;
      EXPECT_EQ(At(clipped.get(), x, y), inside ? At(full.get(), x, y) : kCanary) << x << "," << y;
    }
}

TEST(Render, NoFilterSamplesByTruncation) {
  struct Case {
    int32_t SrcW, DstW;
  };
  // Both directions at ratios that do not divide evenly. Enlarging 3 to 7 reads source columns 0,
  // 0, 0, 1, 1, 2, 2, and shrinking 7 to 3 reads 0, 2, 4. Rounding to the nearest column would
  // differ in both.
  for (const Case c : {Case{3, 7}, Case{7, 3}, Case{10, 4}, Case{5, 13}}) {
    auto src = Coded(c.SrcW, c.SrcW);
    auto dst = Filled(c.DstW, c.DstW, kCanary);
    Render(src.get(), dst.get(), 0, 0, c.DstW, c.DstW, 0, 0, c.SrcW, c.SrcW);
    for (int32_t y = 0; y < c.DstW; ++y)
      for (int32_t x = 0; x < c.DstW; ++x) {
        const TRGB p = At(dst.get(), x, y);
        EXPECT_EQ(CodedX(p), x * c.SrcW / c.DstW);
        EXPECT_EQ(p.r, y * c.SrcW / c.DstW);
      }
  }
}

// Large plain renders run in bands of rows on the thread pool; with rows that repeat their source
// row (copied from the row above when RowReuse) and a clip, every pixel still comes from its
// truncated source position at every thread count.
TEST(Render, NoFilterSamplesByTruncationInBandsOfRows) {
  ProcThreadsScope scope;
  struct Case {
    int32_t SrcW, SrcH, DstW, DstH;
  };
  // For the 97 x 61 destination the bottom of this rectangle lies below the bitmap, and for the 64
  // x 150 one its right side lies past the last column, so the clip has to be cut to the
  // destination as well.
  const TRect clip(5, 7, 90, 140);
  // The first case shrinks, the second repeats each source row five or six times, and the third
  // keeps the columns 1:1 while each source row serves three destination rows. The null pointer in
  // the innermost list is cast because all elements of a braced list must have one type.
  for (const Case c : {Case{300, 200, 97, 61}, Case{40, 30, 123, 171}, Case{64, 50, 64, 150}})
    for (int32_t threads : {1, 3, 8})
      for (const bool reuse : {false, true})
        for (const TRect* r : {static_cast<const TRect*>(nullptr), &clip}) {
          ProcThreadsScope::SetThreads(threads);
          auto src = Coded(c.SrcW, c.SrcH);
          auto dst = Filled(c.DstW, c.DstH, kCanary);
          TPXIntegerArray cols, rows;
          src->RenderToPXBitmapEx(dst.get(), cols, rows, r, 0, 0, c.DstW, c.DstH, 0, 0, c.SrcW, c.SrcH, false, reuse,
                                  255, rfNone, true, pxboNormal, 1.0);
          // The expected position is a double ratio times the index, then truncated. Integer
          // division as in the test above is not always equal to it, because a product can round
          // to just below a whole number.
          const double rx = static_cast<double>(c.SrcW) / c.DstW, ry = static_cast<double>(c.SrcH) / c.DstH;
          for (int32_t y = 0; y < c.DstH; ++y)
            for (int32_t x = 0; x < c.DstW; ++x) {
              const TRGB p = At(dst.get(), x, y);
              // A null r means that no clip was passed, so every destination pixel must then be
              // drawn.
              if (r && (x < r->Left || x > r->Right || y < r->Top || y > r->Bottom)) {
                ASSERT_EQ(p, kCanary) << x << "," << y;
                continue;
              }
              ASSERT_EQ(CodedX(p), static_cast<int32_t>(x * rx)) << c.DstW << " " << threads << " " << x << "," << y;
              ASSERT_EQ(p.r, static_cast<int32_t>(y * ry)) << c.DstH << " " << threads << " " << x << "," << y;
            }
        }
}

// The first call receives empty maps and fills them; the second receives the filled ones and must
// draw the same picture from them. The negative left edge, the offset source start and the
// optional clip make sure the maps fit spans that do not begin at zero.
TEST(Render, MapsHandedBackGiveTheSamePicture) {
  auto src = Coded(50, 40);
  for (const bool withClip : {false, true}) {
    const TRect clip(3, 4, 20, 18);
    const TRect* c = withClip ? &clip : nullptr;
    TPXIntegerArray cols, rows;
    auto first = Filled(30, 25, kCanary), second = Filled(30, 25, kCanary);
    src->RenderToPXBitmapEx(first.get(), cols, rows, c, -2, 1, 29, 23, 3, 2, 41, 31, false, false, 255, rfNone, false,
                            pxboNormal, 1.0);
    // Without these two checks the second call could build its maps afresh, and equal pictures
    // would prove nothing about reuse.
    ASSERT_FALSE(cols.empty());
    ASSERT_FALSE(rows.empty());
    // The maps are passed by reference, so copies are needed to show that the second call leaves
    // them as they were.
    const TPXIntegerArray keptCols = cols, keptRows = rows;
    src->RenderToPXBitmapEx(second.get(), cols, rows, c, -2, 1, 29, 23, 3, 2, 41, 31, false, false, 255, rfNone,
                            false, pxboNormal, 1.0);
    EXPECT_EQ(cols, keptCols);
    EXPECT_EQ(rows, keptRows);
    for (int32_t y = 0; y < 25; ++y)
      for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(At(first.get(), x, y), At(second.get(), x, y)) << withClip;
  }
}

// ---------------------------------------------------------------------------------------------
// Weights

TEST(Render, TransparencyWithoutAlphaMovesHalfWay) {
  struct Case {
    uint8_t D, S, Want;
  };
  // d + floor(128 (s - d) / 256)
  for (const Case c : {Case{0, 200, 100}, Case{0, 201, 100}, Case{200, 0, 100}, Case{201, 0, 100}, Case{7, 7, 7}}) {
    auto src = Filled(4, 4, TRGB{c.S, c.S, c.S});
    auto dst = Filled(4, 4, TRGB{c.D, c.D, c.D});
    Render(src.get(), dst.get(), 0, 0, 4, 4, 0, 0, 4, 4, rfNone, 128);
    EXPECT_EQ(At(dst.get(), 2, 3), (TRGB{c.Want, c.Want, c.Want})) << int{c.D} << " " << int{c.S};
  }
}

TEST(Render, FullAlphaChannelIsNotUsed) {
  auto src = Filled(4, 4, TRGB{200, 100, 50});
  TPXBitmap* alpha = src->GetAlphaChannel();
  // The bytes say fully transparent while the flag set next says full. The two contradict each
  // other on purpose, so the result shows which one the render follows.
  for (int32_t y = 0; y < 4; ++y) std::memset(alpha->Scanline(y), 0, 4);
  alpha->SetFull(true);
  auto dst = Filled(4, 4, kCanary);
  Render(src.get(), dst.get(), 0, 0, 4, 4, 0, 0, 4, 4, rfNone, 255, 1.0, true);
  EXPECT_EQ(At(dst.get(), 1, 1), (TRGB{200, 100, 50}));
  // After this call the zero bytes count again, so the same render with the same alpha data leaves
  // the destination untouched.
  alpha->MarkAlphaChanged();
  auto dst2 = Filled(4, 4, kCanary);
  Render(src.get(), dst2.get(), 0, 0, 4, 4, 0, 0, 4, 4, rfNone, 255, 1.0, true);
  EXPECT_EQ(At(dst2.get(), 1, 1), kCanary);
}

// ---------------------------------------------------------------------------------------------
// Resampling first

TEST(Render, ShrunkMonoIsGreyWithKernelsAndTwoLevelWithProjection) {
  auto mono = TPXBitmap::CreateAllocated(64, 64, px1g);
  // A third of the pixels is set along diagonals. Each 4 x 4 block that shrinks to one pixel holds
  // 5 or 6 set pixels of 16, so an averaging filter must give a grey, while a projection can only
  // choose black or white.
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) SetPixelBit(mono->Scanline(y), x, (x + y) % 3 == 0);
  auto countShades = [&](TResampleFilter f) {
    auto dst = Filled(16, 16, kCanary);
    Render(mono.get(), dst.get(), 0, 0, 16, 16, 0, 0, 64, 64, f);
    int32_t grey = 0, canary = 0;
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const TRGB p = At(dst.get(), x, y);
        // The canary is tested first because its green of 2 would otherwise count as a grey shade
        // and hide pixels that were never drawn.
        if (p == kCanary) ++canary;
        else if (p.g != 0 && p.g != 255) ++grey;
      }
    EXPECT_EQ(canary, 0);
    return grey;
  };
  EXPECT_GT(countShades(rfTriangle), 100);
  EXPECT_GT(countShades(rfFastLinear), 100);
  // A projection gives two levels only, so not one of the 256 pixels may be grey; the averaging
  // filters above must give more than 100.
  EXPECT_EQ(countShades(rfProjectBW), 0);
}

// Pixels at the edge of the clip are averages that may draw on source pixels lying outside it.
// Comparing with the unclipped result catches a resampler that cuts its source along with the
// clip.
TEST(Render, ResamplingHonoursTheClipRect) {
  auto src = Coded(80, 80);
  auto full = Filled(40, 40, kCanary), clipped = Filled(40, 40, kCanary);
  Render(src.get(), full.get(), 0, 0, 40, 40, 0, 0, 80, 80, rfTriangle);
  TPXIntegerArray cols, rows;
  const TRect clip(10, 10, 19, 29);
  src->RenderToPXBitmapEx(clipped.get(), cols, rows, &clip, 0, 0, 40, 40, 0, 0, 80, 80, false, false, 255, rfTriangle,
                          true, pxboNormal, 1.0);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const bool inside = x >= 10 && x <= 19 && y >= 10 && y <= 29;
      EXPECT_EQ(At(clipped.get(), x, y), inside ? At(full.get(), x, y) : kCanary) << x << "," << y;
    }
}

// ---------------------------------------------------------------------------------------------
// Sound behaviour where the rectangles or the destination are unfit

TEST(Render, SourceWidthPastTheRowIsClampedAndTheDestinationShrinks) {
  auto src = Coded(100, 10);
  auto dst = Filled(100, 10, kCanary);
  // 1:1 from column 90 with 100 columns asked: only the 10 the source has are drawn.
  Render(src.get(), dst.get(), 0, 0, 100, 10, 90, 0, 100, 10);
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(CodedX(At(dst.get(), x, 5)), 90 + x);
  for (int32_t x = 10; x < 100; ++x) EXPECT_EQ(At(dst.get(), x, 5), kCanary) << x;
  // 1:2 from row 6 with 8 rows asked: 4 rows remain, 8 destination rows.
  auto tall = Filled(10, 20, kCanary);
  // The source height falls from 8 rows to 4, and the destination height must fall from 16 to 8
  // with it to keep the scale. Row 7 shows source row 6 + 3 = 9, the last one. Clamping only the
  // source would stretch the four rows over all 16.
  Render(src.get(), tall.get(), 0, 0, 10, 16, 0, 6, 10, 8);
  for (int32_t y = 0; y < 8; ++y) EXPECT_EQ(At(tall.get(), 0, y).r, 6 + y / 2) << y;
  for (int32_t y = 8; y < 20; ++y) EXPECT_EQ(At(tall.get(), 0, y), kCanary) << y;
}

TEST(Render, OtherDestinationFormatsAreNotDrawnInto) {
  auto src = Filled(8, 8, TRGB{9, 9, 9});
  for (const TPXPixelFormat f : {px8g, px32RGB, px1g, pxRGB48}) {
    auto dst = TPXBitmap::CreateAllocated(8, 8, f);
    dst->Fill(0);
    // The zero fill differs from the colour of the source, so anything drawn into this row would
    // change its bytes. RowLen takes in the whole stored row, padding included.
    const std::vector<uint8_t> before(dst->Scanline(3), dst->Scanline(3) + dst->RowLen());
    Render(src.get(), dst.get(), 0, 0, 8, 8, 0, 0, 8, 8);
    EXPECT_EQ(std::vector<uint8_t>(dst->Scanline(3), dst->Scanline(3) + dst->RowLen()), before);
  }
}

TEST(Render, BadRectanglesAndMapsDrawNothingOutside) {
  auto src = Coded(20, 20);
  struct Case {
    int32_t DX, DY, DW, DH, SX, SY, SW, SH;
  };
  // Empty and negative sizes, rectangles wholly outside, and sizes whose products leave 32 bits,
  // such as 2000000000 times 100. In the last case the origin plus the size is -1, so the
  // rectangle ends before the bitmap begins.
  const Case cases[] = {
      {0, 0, 0, 10, 0, 0, 10, 10},       {0, 0, -5, 10, 0, 0, 10, 10},     {0, 0, 10, 10, 0, 0, -10, 10},
      {0, 0, 10, 10, 25, 25, 10, 10},    {0, 0, 10, 10, -30, -30, 100, 100}, {-100000, -5, 10, 10, 0, 0, 20, 20},
      {5, 5, 1000000, 1000000, 0, 0, 20, 20}, {15, 15, 100, 100, 19, 19, 2000000000, 2000000000},
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
  };
  for (const Case& c : cases) {
    for (const TResampleFilter f : {rfNone, rfTriangle, rfFastLinear}) {
      auto dst = Filled(16, 16, kCanary);
      Render(src.get(), dst.get(), c.DX, c.DY, c.DW, c.DH, c.SX, c.SY, c.SW, c.SH, f);
      // The second render of each pair has partial weights, so the bad rectangles reach the
      // blending code as well as the plain copy. The loop has no expectations of its own and
      // leaves the judgement to the address sanitizer.
      Render(src.get(), dst.get(), c.DX, c.DY, c.DW, c.DH, c.SX, c.SY, c.SW, c.SH, f, 100, 0.5);
    }
  }
  // Caller maps shorter than the span, or pointing outside the source.
  for (const TPXIntegerArray& bad : {TPXIntegerArray{0, 1, 2}, TPXIntegerArray{-5, 40, 1000, 3, 7, 19, 20, 21},
                                     TPXIntegerArray(100, 1 << 30)}) {
    auto dst = Filled(16, 16, kCanary);
    // The render takes the maps by reference, so it gets copies. The check after both calls shows
    // that a map from the caller is not rebuilt or corrected, even when it is too short or points
    // outside the source.
    TPXIntegerArray cols = bad, rows = bad;
    src->RenderToPXBitmapEx(dst.get(), cols, rows, nullptr, 0, 0, 16, 16, 0, 0, 20, 20, false, true, 255, rfNone,
                            false, pxboNormal, 1.0);
    src->RenderToPXBitmapEx(dst.get(), cols, rows, nullptr, 0, 0, 16, 16, 0, 0, 20, 20, false, true, 100, rfNone,
                            false, pxboAdd, 0.5);
    EXPECT_EQ(cols, bad);
  }
  // Routines called directly with spans outside the destination and short maps.
  auto dst = Filled(16, 16, kCanary);
  // Three entries for spans of 16 or more columns, and two of the three lie outside the 20 source
  // columns.
  const int32_t map[3] = {0, 50, -4};
  src->Render24RGB(dst.get(), map, map, 0, 0, 0, 0, -5, -5, 40, 40, 8000, 8000, true, pxboNormal);
  // Empty maps make the routine step by itself, here one source column for each destination
  // column. It starts at source column 15, so destination column 3 shows 15 + 3 = 18. The source
  // ends at column 19, which destination column 4 already reaches.
  src->Render24RGB(dst.get(), {}, {}, 15, 15, 0, 0, 0, 0, 15, 15, 16384, 16384, false, pxboNormal);
  // This call comes last and covers the same span with the short map. Column 3 is the first one
  // past its three entries, which is why the check below still finds the pixel of the call before.
  src->Render24RGBBlended(dst.get(), 200, true, map, {}, 0, 0, 0, 0, 0, 0, 15, 15, 16384, 16384, false, pxboNormal,
                          0.7);
  EXPECT_EQ(CodedX(At(dst.get(), 3, 0)), 18);  // from the 1:1 call; the blend stopped with its map
}

TEST(Render, RandomGeometryStaysInsideBothBitmaps) {
  // Every format, filter, rectangle, clip and map the generator makes: nothing is written outside
  // the destination and nothing crashes (ASan).
  uint32_t seed = 4242;
  auto rnd = [&](int32_t lo, int32_t hi) {
    // A linear congruential generator with a fixed seed, so a failing round comes back in the next
    // run of the same build. Its low bits repeat after short periods, hence the shift before the
    // remainder is taken. Both lo and hi can be returned.
    seed = seed * 1103515245u + 12345u;
    return lo + static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
  };
  const TPXPixelFormat formats[] = {px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, pxRGB48, pxCIELab, px32RGB};
  // rfNone stands twice, so a third of the rounds takes the path without resampling. The index
  // ranges 0 to 9 and 0 to 5 used below must grow with these two tables.
  const TResampleFilter filters[] = {rfNone, rfNone, rfTriangle, rfFastLinear, rfProjectBW, rfBilinear};
  auto base = Coded(23, 17);
  for (int32_t i = 0; i < 300; ++i) {
    auto src = TPXBitmap::CreateCopy(base.get());
    src->ChangePixelFormat(formats[rnd(0, 9)]);
    if (rnd(0, 1)) {
      src->GetAlphaChannel()->Fill(rnd(0, 255));
      src->GetAlphaChannel()->MarkAlphaChanged();
    }
    src->SetContrast(rnd(0, 3) == 0 ? rnd(-50, 50) : 0);
    // The destination lies in a larger block: a frame of one pixel around it and 8 bytes after
    // each row, which the render may not touch.
    constexpr int32_t stride = 68, w = 20, h = 16;
    // Each block row has 3 bytes in front, 60 bytes of pixels and 5 behind, so 8 guarded bytes lie
    // between the pixels of neighbouring rows. One whole block row lies above the picture and one
    // below.
    std::vector<uint8_t> block(static_cast<size_t>(stride) * (h + 2), 0xA5);
    auto inner = std::make_unique<TPXBitmap>();
    inner->SetLocation(pxMemory);  // memory storage takes a row alignment
    // The alignment is given in bits: 68 * 8 = 544 makes a 60-byte row take 68 bytes. It has to be
    // set before the memory is attached, and the check on RowLen stops the test if the rows would
    // not match the block.
    inner->SetRowAlignment(stride * 8);
    inner->AttachMemory(block.data() + stride + 3, w, h, px24RGB, false, false);
    ASSERT_EQ(inner->RowLen(), stride);
    TPXIntegerArray cols, rows;
    // In about a quarter of the rounds the caller brings a map of 0 to 30 equal entries. It may be
    // shorter than the span, and its value may lie outside the 23 x 17 source.
    if (rnd(0, 3) == 0) cols.assign(static_cast<size_t>(rnd(0, 30)), rnd(-5, 40));
    if (rnd(0, 3) == 0) rows.assign(static_cast<size_t>(rnd(0, 30)), rnd(-5, 40));
    // The corners are drawn independently, so the rectangle can be reversed, empty or partly
    // outside the destination.
    const TRect clip(rnd(-5, 20), rnd(-5, 20), rnd(-5, 25), rnd(-5, 25));
    src->RenderToPXBitmapEx(inner.get(), cols, rows, rnd(0, 1) ? &clip : nullptr, rnd(-30, 25), rnd(-30, 25),
                            rnd(-2, 60), rnd(-2, 60), rnd(-10, 25), rnd(-10, 20), rnd(-2, 60), rnd(-2, 60),
                            rnd(0, 1) != 0, rnd(0, 1) != 0, rnd(0, 255), filters[rnd(0, 5)], rnd(0, 1) != 0,
                            static_cast<TPXBlendOperation>(rnd(0, PXBlendOperationCount - 1)), rnd(0, 10) / 10.0);
    for (size_t b = 0; b < block.size(); ++b) {
      // Undoes the offset of the attached memory: byte 71 is row 0, column 0, and byte 131 is
      // column 60, the first one past the pixels. The signed casts let the frame above and to the
      // left come out as negative numbers.
      const int64_t row = static_cast<int64_t>(b) / stride - 1, col = static_cast<int64_t>(b) % stride - 3;
      if (row < 0 || row >= h || col < 0 || col >= 3 * w) {
        ASSERT_EQ(block[b], 0xA5) << i << " byte " << b;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Wrappers

TEST(RenderWrappers, PlatformBitmapAndCanvasWithAlpha) {
  auto src = Filled(10, 10, TRGB{0, 0, 200});
  TPXBitmap* alpha = src->GetAlphaChannel();
  // Columns 0 to 4 are transparent and 5 to 9 opaque, so one row shows both outcomes.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) alpha->Scanline(y)[x] = x < 5 ? 0 : 255;
  alpha->MarkAlphaChanged();

  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(10, 10);
  for (int32_t y = 0; y < 10; ++y) std::memset(bmp.ScanLine(y), 100, 30);
  src->RenderToTBitmap(&bmp, 0, 0, 10, 10, 0, 0, 10, 10, 255, rfNone, pxboNormal, 1.0);
  auto* row = static_cast<uint8_t*>(bmp.ScanLine(4));
  EXPECT_EQ(row[3 * 2 + 2], 100);              // alpha 0: unchanged
  EXPECT_EQ(row[3 * 7 + 2], 100 + (100 * 255 >> 8));  // alpha 255: 1/256 of the difference kept
  // The product -100 * 255 / 256 is -99.6, and the shift rounds it down to -100. A falling channel
  // therefore reaches its target, while the rising red one above stops at 199 instead of 200.
  EXPECT_EQ(row[3 * 7 + 0], 100 - 100);

  TBitmap canvasBmp;
  canvasBmp.SetPixelFormat(pf24bit);
  canvasBmp.SetSize(30, 30);
  for (int32_t y = 0; y < 30; ++y) std::memset(canvasBmp.ScanLine(y), 100, 90);
  // The picture covers columns 10 to 19 of the canvas. Column 12 falls on its transparent half,
  // column 18 on its opaque half, and column 25 lies beside it and must keep the background.
  src->DrawToCanvasWithAlpha(canvasBmp.Canvas(), 10, 10, 10, 10, 0, 0, 10, 10, 255, rfNone, pxboNormal, 1.0);
  auto* r = static_cast<uint8_t*>(canvasBmp.ScanLine(15));
  EXPECT_EQ(r[3 * 12 + 2], 100);
  EXPECT_EQ(r[3 * 18 + 2], 199);
  EXPECT_EQ(r[3 * 18 + 0], 0);
  EXPECT_EQ(r[3 * 25 + 2], 100);
}

// ---------------------------------------------------------------------------------------------
// Printing onto a canvas

class RenderToCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = dir_.File("render.log");
    // The log file is a global setting, so the strip messages of a render can be read back by Log.
    // TearDown clears it again; otherwise later tests would go on writing to this path.
    GlobalSettingsInstance()->FDebugLogFile = log_;
  }
  void TearDown() override { GlobalSettingsInstance()->FDebugLogFile.clear(); }
  std::string Log() {
    std::ifstream f(log_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static std::unique_ptr<TBitmap> Canvas(int32_t W, int32_t H) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(W, H);
    // The canvas starts black, so a strip that is missing or misplaced shows up as zero bytes.
    for (int32_t y = 0; y < H; ++y) std::memset(b->ScanLine(y), 0, static_cast<size_t>(W) * 3);
    return b;
  }
  TestTempDir dir_;
  std::string log_;
};

TEST_F(RenderToCanvasTest, PrintsInStripsOfTheMemoryLimit) {
  auto src = Filled(100, 100, TRGB{10, 20, 30});
  src->SetMemoryLimit(4194304);
  auto canvas = Canvas(1000, 1000);
  // A row of 1000 pixels takes 3000 bytes, the divisor in the strip height. The strips start at
  // rows 0, 349 and 698, and the last one holds the remaining 302 rows.
  src->RenderToCanvas(canvas->Canvas(), 0, 0, 1000, 1000, rfFastLinear, 1.0, clWhite, false);
  const std::string log = Log();
  // (4194304 div 4) div 3000 = 349 rows per strip.
  EXPECT_NE(log.find("stripHeight=349"), std::string::npos);
  EXPECT_NE(log.find("PrintPict y=0"), std::string::npos);
  EXPECT_NE(log.find("PrintPict y=349"), std::string::npos);
  EXPECT_NE(log.find("PrintPict y=698"), std::string::npos);
  EXPECT_EQ(log.find("PrintPict y=1047"), std::string::npos);
  // Rows 348 and 349 lie on either side of the first join, 699 lies just inside the third strip,
  // and 0 and 999 are the ends. The first and last columns are read to catch a strip that is too
  // narrow.
  for (const int32_t y : {0, 348, 349, 699, 999}) {
    auto* r = static_cast<uint8_t*>(canvas->ScanLine(y));
    EXPECT_EQ(r[0], 10);
    EXPECT_EQ(r[3 * 999 + 2], 30);
  }
}

TEST_F(RenderToCanvasTest, GammaOneAndZeroChangeNothing) {
  auto src = Coded(40, 30);
  for (const TResampleFilter f : {rfNone, rfTriangle}) {
    // Gamma 2.2 is the counter-check: it must change the picture, or the equality found for 1.0
    // and 0.0 could come from gamma being ignored altogether. The triangle filter at 1:1 must not
    // change a byte either.
    for (const double gamma : {1.0, 0.0, 2.2}) {
      auto canvas = Canvas(40, 30);
      src->RenderToCanvas(canvas->Canvas(), 0, 0, 40, 30, f, gamma, clWhite, false);
      bool same = true;
      for (int32_t y = 0; y < 30; ++y)
        same = same && std::memcmp(canvas->ScanLine(y), src->Scanline(y), 120) == 0;
      EXPECT_EQ(same, gamma != 2.2) << gamma;
    }
  }
}

TEST_F(RenderToCanvasTest, AlphaIsMergedIntoACopyOnly) {
  auto src = Filled(4, 4, TRGB{0, 0, 0});
  TPXBitmap* alpha = src->GetAlphaChannel();
  for (int32_t y = 0; y < 4; ++y) std::memset(alpha->Scanline(y), 0, 4);
  alpha->MarkAlphaChanged();
  // The picture is drawn twice, because a first draw that used up the alpha channel would give
  // black the second time. The check after the loop catches a merge that whitened the source
  // itself.
  for (int i = 0; i < 2; ++i) {
    auto canvas = Canvas(4, 4);
    src->DrawTo(canvas->Canvas(), 0, 0);
    EXPECT_EQ(static_cast<uint8_t*>(canvas->ScanLine(2))[3], 255);  // the white background
  }
  EXPECT_EQ(At(src.get(), 1, 2), (TRGB{0, 0, 0}));
}

// ---------------------------------------------------------------------------------------------
// Packed DIBs for printing

TEST(RenderDib, CopyBitmapToDIBLayout) {
  auto mono = TPXBitmap::CreateAllocated(10, 3, px1g);
  for (int32_t y = 0; y < 3; ++y) {
    // The memset covers the whole stored row, so the bits that are not set explicitly are known to
    // be zero. Only column 3 of rows 0 and 2 is set.
    std::memset(mono->Scanline(y), 0, static_cast<size_t>(mono->RowLen()));
    SetPixelBit(mono->Scanline(y), 3, y != 1);
  }
  // The left edge is 3, and the zeros for right and bottom mean up to the edge of the bitmap, so
  // 10 - 3 = 7 columns and 3 rows are copied.
  HGLOBAL dib = _CopyBitmaptoDIBEx(mono.get(), 3, 0, 0, 0, 300, 200);
  ASSERT_NE(dib, nullptr);
  // Seven 1-bit pixels are padded to 4 bytes a row. The 40-byte header and two table entries of 4
  // bytes put the first row at byte 48, so the three rows end at 60 and the block is 4 bytes
  // longer than that.
  EXPECT_EQ(GlobalSize(dib), 44u + 8 + 4 * 3);
  auto* p = static_cast<const uint8_t*>(GlobalLock(dib));
  BITMAPINFOHEADER h;
  std::memcpy(&h, p, 40);
  EXPECT_EQ(h.biWidth, 7);
  EXPECT_EQ(h.biHeight, 3);
  EXPECT_EQ(h.biBitCount, 1);
  // 300 dots per inch divided by 0.0254 metres per inch is 11811 pixels per metre.
  EXPECT_EQ(h.biXPelsPerMeter, 11811);
  EXPECT_EQ(p[44], 255);  // the second table entry is white
  // Bottom-up rows: the first stored row is source row 2.
  EXPECT_EQ(p[48] & 0x80, 0x80);
  EXPECT_EQ(p[52] & 0x80, 0);
  EXPECT_EQ(p[56] & 0x80, 0x80);
  GlobalUnlock(dib);
  GlobalFree(dib);

  auto wide = TPXBitmap::CreateAllocated(5, 2, px32RGB);
  wide->Fill(0);
  HGLOBAL d32 = _CopyBitmaptoDIBEx(wide.get(), 0, 0, 0, 0, 200, 200);
  ASSERT_NE(d32, nullptr);
  // Byte 14 is the low byte of biBitCount, after three 4-byte fields and the 2-byte plane count. A
  // 32-bit bitmap is handed over with 24 bits per pixel.
  EXPECT_EQ(static_cast<const uint8_t*>(GlobalLock(d32))[14], 24);
  GlobalUnlock(d32);
  GlobalFree(d32);
  // A right edge of 6 on a bitmap 5 columns wide, and the negative left edge below, are refused
  // with a null handle instead of being clamped.
  EXPECT_EQ(_CopyBitmaptoDIBEx(wide.get(), 0, 0, 6, 2, 200, 200), nullptr);
  EXPECT_EQ(_CopyBitmaptoDIBEx(wide.get(), -1, 0, 0, 0, 200, 200), nullptr);
}

TEST_F(RenderToCanvasTest, EveryFormatPrints) {
  struct Case {
    TPXPixelFormat Format;
    TResampleFilter Filter;
  };
  auto src = Coded(12, 9);
  for (const Case c : {Case{px8g, rfNone}, Case{px8p, rfNone}, Case{px1g, rfNone}, Case{pxCMYK, rfNone},
                       Case{px8g, rfTriangle}, Case{px1g, rfTriangle}, Case{pxRGB48, rfFastLinear}}) {
    auto s = TPXBitmap::CreateCopy(src.get());
    s->ChangePixelFormat(c.Format);
    // The same picture brought to 24 bits by the container is what the canvas must show.
    auto want = TPXBitmap::CreateCopy(s.get());
    want->ChangePixelFormat(px24RGB);
    auto canvas = Canvas(12, 9);
    s->RenderToCanvas(canvas->Canvas(), 0, 0, 12, 9, c.Filter, 1.0, clWhite, false);
    for (int32_t y = 0; y < 9; ++y)
      EXPECT_EQ(std::memcmp(canvas->ScanLine(y), want->Scanline(y), 36), 0)
          << static_cast<int>(c.Format) << " " << static_cast<int>(c.Filter) << " " << y;
  }
}

// ---------------------------------------------------------------------------------------------
// Batches of 1:1 renders

namespace {

// One render of a batch case: a W x H picture drawn at (X, Y); Alpha 0 none, 1 runs of 0, 255
// and values between, 2 all 0, 3 all 255 (not marked full); Scale 2 draws it twice as wide
// (not taken by a batch); Foreign pictures are not among the batch's sources.
struct TBatchRender {
  int32_t W, H, X, Y, Alpha;
  // The lists in the cases fill the members by position: {97, 6, 2, 0, 1, 128, 0.6} is a 97 x 6
  // picture at (2, 0) with alpha runs, transparency 128 and opacity 0.6.
  int32_t Transparency = 255;
  double Opacity = 1.0;
  int32_t Scale = 1;
  bool Foreign = false;
};

struct TBatchCase {
  int32_t W, H;
  // The order matters, since later renders are blended over the result of earlier ones.
  std::vector<TBatchRender> Renders;
};

}  // namespace

TEST(RenderBatch, ComposesRowsAsTheRendersOneByOne) {
  // Several widths lie on or beside a power of two (31, 32, 33, 64, 65, 129), where code that
  // works in blocks leaves nothing, one pixel or almost a block over. Some pictures overhang the
  // destination. Only the last case, with 70 rows, spans more than one 16-row unit.
  const TBatchCase cases[] = {
      {1, 1, {{1, 1, 0, 0, 1}, {1, 1, 0, 0, 1}}},
      {17, 3, {{17, 3, 0, 0, 1}, {17, 3, 0, 0, 1}, {17, 3, 0, 0, 1}}},
      {31, 4, {{31, 4, 0, 0, 0}, {31, 4, 0, 0, 1}, {31, 4, 0, 0, 2}, {31, 4, 0, 0, 3}}},
      {32, 2, {{32, 2, 0, 0, 1}, {32, 2, 0, 0, 1}}},
      {33, 5, {{33, 5, 0, 0, 1}, {33, 5, 0, 0, 1}, {33, 5, 0, 0, 0}, {33, 5, 0, 0, 1}, {33, 5, 0, 0, 1}}},
      {65, 7, {{65, 7, 0, 0, 1}, {40, 5, -5, -2, 1}, {50, 6, 20, 3, 1}, {9, 9, 60, -3, 1}, {3, 1, 31, 6, 1}}},
      {100, 6, {{100, 6, 0, 0, 1}, {97, 6, 2, 0, 1, 128, 0.6}, {100, 6, 0, 0, 0, 200, 1.0}, {63, 4, 5, 1, 1, 255, 0.3}}},
      {64, 5, {{64, 5, 0, 0, 1}, {20, 3, 3, 1, 1, 255, 1.0, 2}, {64, 5, 0, 0, 1}}},
      {70, 5, {{70, 5, 0, 0, 1}, {70, 5, 0, 0, 1, 255, 1.0, 1, true}, {35, 5, 10, 0, 1}}},
      {129, 3, {{129, 3, 0, 0, 0}, {129, 3, 0, 0, 2}, {128, 3, 1, 0, 3}, {96, 2, 16, 1, 1}}},
      {47, 70, {{47, 70, 0, 0, 1}, {30, 60, -4, 5, 1}, {47, 70, 0, 0, 1, 255, 0.5}, {50, 20, 1, 55, 0}}},
  };
  std::mt19937 rng(5150);
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 2), runLength(1, 40);
  auto picture = [&](const TBatchRender& R) {
    auto b = TPXBitmap::CreateAllocated(R.W, R.H, px24RGB);
    for (int32_t y = 0; y < R.H; ++y)
      for (int32_t x = 0; x < 3 * R.W; ++x) b->Scanline(y)[x] = uint8_t(byte(rng));
    if (R.Alpha == 0) return b;
    TPXBitmap* a = b->GetAlphaChannel();
    int k = 0, run = 0;
    for (int32_t y = 0; y < R.H; ++y)
      for (int32_t x = 0; x < R.W; ++x) {
        // Starting from run = 0, the first pixel draws a kind and a length, and a run of n then
        // covers exactly n pixels. The counters live outside the row loop, so runs carry on across
        // row ends. Kind 2 takes a new value for each pixel.
        if (--run <= 0) k = kind(rng), run = runLength(rng);
        const int v = R.Alpha == 2 ? 0 : R.Alpha == 3 ? 255 : k == 0 ? 0 : k == 1 ? 255 : byte(rng);
        a->Scanline(y)[x] = uint8_t(v);
      }
    a->MarkAlphaChanged();
    return b;
  };
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  struct TRestore {
    TPXPixoranGlobalSettings* S;
    int32_t MaxThreads;
    int64_t MinPixels;
    // A failed ASSERT leaves the test at once, so the global settings are put back by a destructor
    // and not by code at the end.
    ~TRestore() {
      SetRenderBatchVectorUnits(true);
      S->FMaxThreads = MaxThreads;
      S->FMultiThreadMinPixels = MinPixels;
    }
  } restore{settings, settings->FMaxThreads, settings->FMultiThreadMinPixels};
  // One thread, and rows on four workers in units of 16 rows.
  for (const auto& [vector, threads] : {std::pair{true, 1}, std::pair{false, 1}, std::pair{true, 4}}) {
    SetRenderBatchVectorUnits(vector);
    settings->FMaxThreads = threads;
    // With a minimum of one pixel even the smallest case is allowed to run on several threads;
    // with one thread the saved value is used.
    settings->FMultiThreadMinPixels = threads > 1 ? 1 : restore.MinPixels;
    for (const TBatchCase& c : cases) {
      SCOPED_TRACE(testing::Message() << (vector ? "vector units, " : "portable code, ") << threads << " threads, "
                                      << c.W << " x " << c.H << ", " << c.Renders.size() << " renders");
      std::vector<std::unique_ptr<TPXBitmap>> pictures;
      std::vector<TPXBitmap*> sources;
      bool allTaken = true;
      for (const TBatchRender& r : c.Renders) {
        pictures.push_back(picture(r));
        // The raw pointers stay valid while pictures grows, because growing moves the owning
        // pointers and not the bitmaps.
        if (!r.Foreign) sources.push_back(pictures.back().get());
        // If a render is scaled or foreign, the batch does not take it, yet it must still land
        // between its neighbours in order. Pixels may then change before Finish, so the check for
        // an untouched destination applies only when every render is taken.
        allTaken = allTaken && !r.Foreign && r.Scale == 1;
      }
      auto start = TPXBitmap::CreateAllocated(c.W, c.H, px24RGB);
      for (int32_t y = 0; y < c.H; ++y)
        for (int32_t x = 0; x < 3 * c.W; ++x) start->Scanline(y)[x] = uint8_t(byte(rng));
      auto drawAll = [&](TPXBitmap* Dest) {
        for (size_t i = 0; i < c.Renders.size(); ++i) {
          const TBatchRender& r = c.Renders[i];
          Render(pictures[i].get(), Dest, r.X, r.Y, r.W * r.Scale, r.H, 0, 0, r.W, r.H, rfNone, r.Transparency,
                 r.Opacity, true);
        }
      };
      // The reference is drawn before any batch exists for it, so each render takes effect at
      // once. Both copies start from the same random background.
      auto want = TPXBitmap::CreateCopy(start.get());
      drawAll(want.get());
      auto got = TPXBitmap::CreateCopy(start.get());
      {
        // From here on the renders into got are collected, though drawAll makes the same calls as
        // for the reference.
        TPXRenderBatch batch(got.get(), sources);
        drawAll(got.get());
        if (allTaken) {
          // Nothing is drawn before the batch finishes.
          for (int32_t y = 0; y < c.H; ++y)
            ASSERT_EQ(0, std::memcmp(got->Scanline(y), start->Scanline(y), 3 * size_t(c.W))) << "row " << y;
        }
        batch.Finish();
      }
      for (int32_t y = 0; y < c.H; ++y)
        ASSERT_EQ(0, std::memcmp(got->Scanline(y), want->Scanline(y), 3 * size_t(c.W))) << "row " << y;
    }
  }
}

TEST(RenderBatch, OnlyItsOwnDestinationIsDeferred) {
  auto src = Filled(8, 2, TRGB{10, 20, 30});
  // At weight 128 over black each channel is halved: 10, 20, 30 become 5, 10, 15.
  src->GetAlphaChannel()->Fill(128);
  src->GetAlphaChannel()->MarkAlphaChanged();
  auto batched = Filled(8, 2, TRGB{0, 0, 0}), other = Filled(8, 2, TRGB{0, 0, 0});
  {
    TPXRenderBatch batch(batched.get(), {src.get()});
    Render(src.get(), other.get(), 0, 0, 8, 2, 0, 0, 8, 2, rfNone, 255, 1.0, true);
    EXPECT_EQ(At(other.get(), 3, 1), (TRGB{5, 10, 15}));  // another destination is drawn at once
    Render(src.get(), batched.get(), 0, 0, 8, 2, 0, 0, 8, 2, rfNone, 255, 1.0, true);
    EXPECT_EQ(At(batched.get(), 3, 1), (TRGB{0, 0, 0}));
  }  // the destructor finishes
  EXPECT_EQ(At(batched.get(), 3, 1), (TRGB{5, 10, 15}));
  // A finished batch must no longer be registered for its destination, or later renders into that
  // bitmap would still be deferred.
  EXPECT_EQ(TPXRenderBatch::Active(batched.get()), nullptr);
}
