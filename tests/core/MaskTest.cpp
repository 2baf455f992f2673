// The selection mask: pixels, box, polygons, moves, copies through it, drawing for the view.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <memory>

#include "core/hypxutils.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_mask.h"

namespace {

// Corners are inclusive: a lone pixel at (3, 4) is {3, 4, 3, 4}, so a width is x2 - x1 + 1. The
// stream operator lets a failed comparison print the coordinates instead of raw bytes.
struct Box {
  int32_t x1, y1, x2, y2;
  friend bool operator==(const Box&, const Box&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.x1 << ", " << b.y1 << ", " << b.x2 << ", " << b.y2 << ")";
  }
};
// Reads the box the mask keeps and recomputes nothing, so a box that is wider than the selection
// shows up as it is.
Box BoxOf(const TPXMask& m) { return {m.X1(), m.Y1(), m.X2(), m.Y2()}; }

// Asks only about pixels within Width x Height, so stray padding bits at the end of a 1-bit row
// are not counted.
int32_t CountSet(const TPXMask& m) {
  int32_t n = 0;
  for (int32_t y = 0; y < m.Height(); ++y)
    for (int32_t x = 0; x < m.Width(); ++x) n += m.IsPointInside(x, y);
  return n;
}

// Callers rely on the new mask having nothing selected; tests that need a filled one call Fill
// themselves.
std::unique_ptr<TPXMask> Mask(int32_t w, int32_t h, int32_t bits) {
  auto m = std::make_unique<TPXMask>();
  m->AllocateBits(w, h, bits);
  return m;
}

TEST(MaskTest, BoxFollowsWritesAndUpdateBoundsShrinksIt) {
  for (int32_t bits : {1, 8}) {
    auto m = Mask(10, 8, bits);
    EXPECT_TRUE(m->IsEmpty());
    // The first write into an empty mask must make the box this one pixel, not stretch it from (0,
    // 0).
    m->SetPixel(3, 4, 1);
    EXPECT_EQ(BoxOf(*m), (Box{3, 4, 3, 4}));
    m->SetPixel(3, 4, 0);
    EXPECT_EQ(BoxOf(*m), (Box{3, 4, 3, 4})) << "clearing never shrinks the box";
    m->UpdateBounds();
    EXPECT_TRUE(m->IsEmpty());
    // One step past each side of columns 0..9. In a 1-bit row of 4 bytes, column 10 would still
    // land in a padding bit, so the bounds check has to go by the width and not by the storage.
    m->SetPixel(-1, 2, 1);
    m->SetPixel(10, 2, 1);
    EXPECT_TRUE(m->IsEmpty()) << "writes outside are ignored";
    EXPECT_EQ(m->GetPixel(-1, 2), 0);
  }
}

TEST(MaskTest, OneBitLayoutIsBottomUpLeftmostInBit7) {
  auto m = Mask(10, 3, 1);
  // Ten pixels need two bytes, but rows are padded to 4.
  EXPECT_EQ(m->RowLen(), 4);
  m->SetPixel(0, 0, 1);
  const uint8_t* bits = m->GetBits();
  EXPECT_EQ(bits[2 * 4], 0x80) << "row 0 is the last stored row";
  // GetPixel on a 1-bit mask gives the bit where it sits in its byte, not 1: column 0 gives 128,
  // and column 9, the second bit of the second byte, gives 0x40. Callers must test for non-zero
  // and not compare with 1.
  EXPECT_EQ(m->GetPixel(0, 0), 128);
  m->SetPixel(9, 0, 1);
  EXPECT_EQ(m->GetPixel(9, 0), 0x40);
  // With three rows stored bottom-up, row 0 starts at (3 - 1 - 0) * 4 = 8. A row number past the
  // last gives null, which callers have to check.
  EXPECT_EQ(m->GetScanline(0), bits + 8);
  EXPECT_EQ(m->GetScanline(3), nullptr);
}

TEST(MaskTest, FillSpanClipsSkipsOutsideRowsAndSelectsForAnyNonZero) {
  // The arguments are value, first column, last column (inclusive) and row; the result is the
  // number of pixels in the span after clipping, or 0 for a row outside.
  auto m = Mask(12, 4, 1);
  EXPECT_EQ(m->FillSpan(1, -5, 3, -1), 0) << "a row above the mask is skipped, not the edge row";
  EXPECT_EQ(m->FillSpan(1, -5, 3, 4), 0);
  EXPECT_TRUE(m->IsEmpty());
  // Columns -5..20 are clipped to 0..11, which makes 12 pixels.
  EXPECT_EQ(m->FillSpan(-1, -5, 20, 2), 12) << "the view selects with -1";
  EXPECT_EQ(CountSet(*m), 12);
  EXPECT_EQ(BoxOf(*m), (Box{0, 2, 11, 2}));
  // Clearing counts too: columns 3..9 are 7 pixels, which leaves 12 - 7 = 5 selected.
  EXPECT_EQ(m->FillSpan(0, 3, 9, 2), 7);
  EXPECT_EQ(CountSet(*m), 5);
  auto g = Mask(12, 4, 8);
  // An 8-bit mask stores the value itself, where a 1-bit mask only records that it is not zero.
  EXPECT_EQ(g->FillSpan(77, 2, 4, 1), 3);
  EXPECT_EQ(g->GetPixel(2, 1), 77);
  EXPECT_EQ(g->GetPixel(5, 1), 0);
}

TEST(MaskTest, FullFlagEndsOnAnyWriteOfANonFullValue) {
  auto m = Mask(9, 3, 1);
  m->Fill(255);
  EXPECT_TRUE(m->Full());
  m->SetPixel(4, 1, 0);  // a 1-bit mask used to keep the flag here
  EXPECT_FALSE(m->Full());
  // UpdateFull works from the pixels, so with (4, 1) still clear it must not bring the flag back;
  // once that pixel is set again, it does.
  m->UpdateFull();
  EXPECT_FALSE(m->Full());
  m->SetPixel(4, 1, 1);
  m->UpdateFull();
  EXPECT_TRUE(m->Full());
  // A span of one pixel in the last corner, column 8 being the first bit of the row's second byte,
  // is enough to end the flag.
  m->FillSpan(0, 8, 8, 2);
  EXPECT_FALSE(m->Full());

  auto g = Mask(3, 3, 8);
  // For 8 bits, full means that each pixel is 255. A mask of 200s or 254s selects everything and
  // still isn't full, as copies through it would blend.
  g->Fill(255);
  g->SetPixel(0, 0, 200);
  EXPECT_FALSE(g->Full());
  g->Fill(254);
  EXPECT_FALSE(g->Full());
}

TEST(MaskTest, ResizeKeepsSharedPixelsAndCutsTheBox) {
  auto m = Mask(10, 6, 1);
  m->SetPixel(5, 2, 1);  // a one-column box: X1 = X2
  // Columns 0..3 remain, so the box at column 5 lies wholly outside. Cutting only X2 would leave
  // X1 = 5 and X2 = 3, a reversed box that must count as empty.
  m->Resize(4, 6);
  EXPECT_TRUE(m->IsEmpty()) << "nothing of the box remains";
  m->Resize(10, 6);
  EXPECT_EQ(CountSet(*m), 0) << "cut pixels do not come back";

  m->Fill(255);  // padding bits set too
  // Gives the box the whole 10 x 6 mask, so that the next Resize has something to cut.
  m->UpdateBounds();
  m->Resize(5, 3);
  EXPECT_EQ(BoxOf(*m), (Box{0, 0, 4, 2}));
  // Rows of 5 and of 16 pixels fit the same 4 bytes, so bits left set beyond column 4 would now
  // turn into columns 5..15. Resize has to clear them for the count to stay at 5 * 3 = 15.
  m->Resize(16, 3);
  EXPECT_EQ(CountSet(*m), 15) << "only the 5 x 3 pixels kept";
  EXPECT_FALSE(m->Full());
}

TEST(MaskTest, FillPolygonIsEvenOddWithoutTheLowerAndRightEnds) {
  auto m = Mask(8, 8, 1);
  const TPoint square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  // Corners at 0 and 4 fill columns and rows 0..3, which is 16 pixels. Leaving out the right and
  // lower ends lets neighbouring polygons share an edge without writing a pixel twice.
  m->FillPolygon(1, square, 4);
  EXPECT_EQ(CountSet(*m), 16);
  EXPECT_TRUE(m->IsPointInside(3, 3));
  EXPECT_FALSE(m->IsPointInside(4, 3));
  EXPECT_FALSE(m->IsPointInside(3, 4));
  EXPECT_EQ(BoxOf(*m), (Box{0, 0, 3, 3}));

  // A self-crossing star: the even-odd rule leaves its centre out.
  auto s = Mask(40, 40, 8);
  // On row 20 the edges cross at about X = 8, 14, 26 and 32. Pairing them fills 8..14 and 26..32,
  // and the centre at 20 falls in the gap between.
  const TPoint star[] = {{20, 0}, {32, 38}, {0, 14}, {40, 14}, {8, 38}};
  s->FillPolygon(200, star, 5);
  EXPECT_EQ(s->GetPixel(20, 20), 0);
  EXPECT_EQ(s->GetPixel(20, 8), 200);
  EXPECT_EQ(s->GetPixel(4, 15), 200);
}

TEST(MaskTest, FillPolygonsTakesOneValuePerPolygonAndRecomputesFull) {
  auto m = Mask(10, 4, 8);
  // A point whose X is PXPointMarker closes a polygon. The markers are included in the point count
  // of 10 passed below, and the values are matched to the polygons in order.
  const TPoint pts[] = {{0, 0}, {5, 0}, {5, 4}, {0, 4}, {PXPointMarker, 0},
                        {5, 0}, {10, 0}, {10, 4}, {5, 4}, {PXPointMarker, 0}};
  const int32_t values[] = {255, 100};
  m->FillPolygons(0, values, 10, pts);
  EXPECT_EQ(m->GetPixel(2, 2), 255);
  EXPECT_EQ(m->GetPixel(7, 2), 100);
  EXPECT_FALSE(m->Full());
  // With no list of values, the first argument serves for both polygons. The rectangles meet at X
  // = 5 and cover all 40 pixels, so the flag is set only if it is worked out again after the fill.
  m->FillPolygons(255, {}, 10, pts);
  EXPECT_TRUE(m->Full());
  EXPECT_EQ(BoxOf(*m), (Box{0, 0, 9, 3}));
}

// Rows far outside are never walked (2e9 rows would not finish).
TEST(MaskTest, PolygonsFarOutsideTheMaskCostNothingAndKeepTheSelection) {
  auto m = Mask(64, 48, 1);
  m->SetPixel(10, 10, 1);
  // Y runs over 4e9, more than an int32_t difference can hold, so edge arithmetic needs a wider
  // type. This triangle does cross the mask's rows, but far to the left of column 0.
  const TPoint away[] = {{-2000000000, -2000000000}, {-1999999000, -2000000000}, {-1999999000, 2000000000}};
  m->FillPolygon(1, away, 3);
  EXPECT_EQ(BoxOf(*m), (Box{10, 10, 10, 10})) << "no pixel written: the box stays";
  // The opposite case: the columns overlap the mask, but the rows lie far below it.
  const TPoint below[] = {{0, 2000000000}, {60, 2000000000}, {60, 2100000000}};
  m->FillPolygon(1, below, 3);
  EXPECT_EQ(CountSet(*m), 1);
  // A huge triangle covering the whole mask fills it.
  const TPoint cover[] = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, 2000000000}};
  // At row 0 this triangle reaches from about -1e9 to 1e9, so each row's span has to be clipped to
  // 0..63 before it is written.
  m->FillPolygon(1, cover, 3);
  EXPECT_EQ(CountSet(*m), 64 * 48);
  EXPECT_EQ(BoxOf(*m), (Box{0, 0, 63, 47}));
}

TEST(MaskTest, TranslateMovesTheBoxContent) {
  auto m = Mask(20, 10, 1);
  const TPoint r[] = {{2, 3}, {6, 3}, {6, 5}, {2, 5}};
  m->FillPolygon(1, r, 4);  // X 2..5, rows 3..4
  // Translate takes the shifts by reference and writes back the ones it used. The box starts at
  // column 2, so without Clip -5 becomes -2; callers must read the values again after the call.
  int32_t dx = -5, dy = 0;
  m->Translate(dx, dy, false);
  EXPECT_EQ(dx, -2) << "reduced so that the box stays inside";
  EXPECT_EQ(BoxOf(*m), (Box{0, 3, 3, 4}));
  EXPECT_TRUE(m->IsPointInside(0, 3));
  // Column 4 was selected before the move, so this checks that the old place is cleared. The count
  // stays at 4 * 2 = 8.
  EXPECT_FALSE(m->IsPointInside(4, 3));
  EXPECT_EQ(CountSet(*m), 8);

  // The box (0, 3)-(3, 4) would go to columns 18..21 and rows 9..10. Only columns 18..19 of row 9
  // lie inside the 20 x 10 mask, hence 2 pixels.
  dx = 18, dy = 6;  // with Clip, what leaves the mask is lost
  m->Translate(dx, dy, true);
  EXPECT_EQ(dx, 18);
  EXPECT_EQ(BoxOf(*m), (Box{18, 9, 19, 9}));
  EXPECT_EQ(CountSet(*m), 2);

  auto g = Mask(6, 6, 8);
  g->SetPixel(1, 1, 77);
  g->SetPixel(2, 1, 99);
  g->UpdateBounds();
  // The move ends exactly in the last column and row, so nothing is reduced, and the values 77 and
  // 99 travel with their pixels.
  dx = 3, dy = 4;
  g->Translate(dx, dy, false);
  EXPECT_EQ(g->GetPixel(4, 5), 77);
  EXPECT_EQ(g->GetPixel(5, 5), 99);
  EXPECT_EQ(g->GetPixel(1, 1), 0);
}

TEST(MaskTest, IntersectWithAlphaClearsOrLimits) {
  TPXBitmap grey;
  ASSERT_TRUE(grey.Allocate(2, 1, px8g));
  grey.Scanline(0)[0] = 0;
  grey.Scanline(0)[1] = 60;
  auto m = Mask(4, 2, 1);
  m->Fill(255);
  m->UpdateBounds();
  // The offset puts the bitmap's (0, 0) on the mask's (1, 1). In a 1-bit mask alpha 0 clears the
  // pixel, while 60 leaves it selected.
  m->IntersectWithAlpha(&grey, 1, 1, true);
  EXPECT_FALSE(m->IsPointInside(1, 1));
  EXPECT_TRUE(m->IsPointInside(2, 1));
  EXPECT_FALSE(m->Full());
  auto g = Mask(4, 2, 8);
  g->Fill(100);
  g->UpdateBounds();
  // An 8-bit mask keeps the smaller of its value and the alpha: min(100, 0) = 0 and min(100, 60) =
  // 60. Column 3 lies beyond the two-pixel bitmap and keeps its 100.
  g->IntersectWithAlpha(&grey, 1, 1, false);
  EXPECT_EQ(g->GetPixel(1, 1), 0);
  EXPECT_EQ(g->GetPixel(2, 1), 60);
  EXPECT_EQ(g->GetPixel(3, 1), 100);
}

// --- copies through a mask ----------------------------------------------------------------------

std::unique_ptr<TPXBitmap> Filled(int32_t w, int32_t h, TPXPixelFormat f, uint8_t v) {
  auto b = std::make_unique<TPXBitmap>();
  EXPECT_TRUE(b->Allocate(w, h, f));
  // Fills whole stored rows, so in a 24-bit bitmap all three channels get v and the picture is a
  // plain grey.
  for (int32_t y = 0; y < h; ++y) std::memset(b->GetScanline(y), v, static_cast<size_t>(b->GetRowLen()));
  return b;
}

TEST(MaskTest, EightBitMaskBlendsAndFormatsMustMatch) {
  auto m = Mask(3, 1, 8);
  m->SetPixel(0, 0, 128);
  m->SetPixel(1, 0, 255);
  auto src = Filled(3, 1, px24RGB, 200);
  auto dst = Filled(3, 1, px24RGB, 100);
  // Half: 100 + (100 * 128 >> 8) = 150. At 255: 100 + (25500 >> 8) = 199, so even the strongest
  // mask value stops one short of the source here.
  m->CopyBitmapWithMask(dst.get(), src.get(), false, false, false);
  EXPECT_EQ(dst->GetPixelRGB(0, 0), (TRGB{150, 150, 150}));
  EXPECT_EQ(dst->GetPixelRGB(1, 0), (TRGB{199, 199, 199})) << "the blend divides by 256";
  EXPECT_EQ(dst->GetPixelRGB(2, 0), (TRGB{100, 100, 100}));
  auto lower = Filled(3, 1, px24RGB, 100);
  auto higher = Filled(3, 1, px24RGB, 200);
  // The same blend downwards, where source minus target is negative: 200 + (-100 * 128 >> 8) =
  // 150. Unsigned arithmetic would go wrong here.
  m->CopyBitmapWithMask(higher.get(), lower.get(), false, false, false);
  EXPECT_EQ(higher->GetPixelRGB(0, 0), (TRGB{150, 150, 150}));

  auto grey = Filled(3, 1, px8g, 200);
  auto target = Filled(3, 1, px24RGB, 100);
  // Called for its effect: the target gets an alpha channel, so the check below can tell that a
  // copy refused for its format leaves alpha alone as well.
  target->GetAlphaChannel();
  m->CopyBitmapWithMask(target.get(), grey.get(), false, false, true);
  EXPECT_EQ(target->GetPixelRGB(0, 0), (TRGB{100, 100, 100})) << "different formats copy nothing";
  EXPECT_EQ(target->GetAlpha(0, 0), 255);
}

TEST(MaskTest, CopyMaskedToThenPasteMaskedIntoRestoresACircle) {
  const int32_t w = 40, h = 30;
  auto src = std::make_unique<TPXBitmap>();
  ASSERT_TRUE(src->Allocate(w, h, px24RGB));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The largest values are 234, 232 and 68, and 224 for alpha, so no byte wraps and each pixel
      // has a colour of its own; a copy shifted by one pixel can't pass.
      src->SetPixel24(x, y, TRGB{uint8_t(x * 6), uint8_t(y * 8), uint8_t(x + y)});
      src->SetAlpha(x, y, uint8_t(x * 5 + y));
    }
  // A 1-bit circle of radius 9 about (20, 14), as a polygon.
  auto m = Mask(w, h, 1);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if ((x - 20) * (x - 20) + (y - 14) * (y - 14) <= 81) m->SetPixel(x, y, 1);
  ASSERT_EQ(BoxOf(*m), (Box{11, 5, 29, 23}));

  TPXBitmap piece;
  // The piece has the size of the mask's box, 29 - 11 + 1 = 19 each way. Its (0, 0) is picture
  // pixel (11, 5), outside the circle, and its (9, 9) is the centre (20, 14).
  src->CopyMaskedTo(&piece, m.get());
  ASSERT_EQ(piece.GetWidth(), 19);
  ASSERT_EQ(piece.GetHeight(), 19);
  ASSERT_TRUE(piece.HasAlphaChannel());
  EXPECT_EQ(piece.GetAlpha(0, 0), 0) << "outside the circle";
  EXPECT_EQ(piece.GetAlpha(9, 9), src->GetAlpha(20, 14));

  auto target = Filled(w, h, px24RGB, 7);
  target->GetAlphaChannel()->Fill(255);
  ASSERT_EQ(target->GetAlphaChannel()->Full(), 1);
  // The same mask must be used for both steps, since its box tells where the piece goes. The
  // pasted alpha is at most 224, so the target's full flag has to end.
  piece.PasteMaskedInto(target.get(), m.get());
  EXPECT_FALSE(target->GetAlphaChannel()->Full());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool in = m->IsPointInside(x, y);
      EXPECT_EQ(target->GetPixelRGB(x, y), in ? src->GetPixelRGB(x, y) : (TRGB{7, 7, 7})) << x << "," << y;
      EXPECT_EQ(target->GetAlpha(x, y), in ? src->GetAlpha(x, y) : 255) << x << "," << y;
    }
}

TEST(MaskTest, CopiesStayInsideBitmapsSmallerThanTheMask) {
  auto m = Mask(50, 50, 1);
  m->Fill(255);
  // The box is now 0..49 both ways, past the edges of both bitmaps. The copy has to stop at the 3
  // x 3 they share with the mask, and (2, 2) is the last pixel it may write.
  m->UpdateBounds();
  auto small = Filled(5, 4, px8g, 9);
  small->GetAlphaChannel()->Fill(40);
  auto dst = Filled(3, 3, px8g, 1);
  m->CopyBitmapWithMask(dst.get(), small.get(), false, false, true);  // absolute, unclipped
  EXPECT_EQ(dst->GetPixel8(2, 2), 9);
  // The target had no alpha channel; copying alpha from a source with one creates it.
  ASSERT_TRUE(dst->HasAlphaChannel());
  EXPECT_EQ(dst->PeekAlphaChannel()->GetPixel8(2, 2), 40);
}

TEST(MaskTest, NormalizeFloatChangesOnlyPixelsInTheDisplayMask) {
  TPXBitmap b;
  ASSERT_TRUE(b.Allocate(2, 1, px32f));
  b.SetPixel32f(0, 0, -2);
  b.SetPixel32f(1, 0, -1);
  // The bitmap takes over the mask, so from here on it is reached through DisplayMask().
  b.SetDisplayMask(Mask(2, 1, 1));
  b.DisplayMask()->SetPixel(1, 0, 1);
  b.NormalizeFloat();
  EXPECT_FLOAT_EQ(b.GetPixel32f(0, 0), -2);
  EXPECT_FLOAT_EQ(b.GetPixel32f(1, 0), 1);
  // Clearing the mask doesn't mean that no pixel is normalized. With both pixels taking part, -2
  // is the lowest value and becomes 0.
  b.DisplayMask()->Clear();  // an empty mask covers everything
  b.NormalizeFloat();
  EXPECT_FLOAT_EQ(b.GetPixel32f(0, 0), 0);
}

// --- drawing for the view -----------------------------------------------------------------------

std::unique_ptr<TBitmap> Canvas24(int32_t w, int32_t h, TColor c) {
  auto b = std::make_unique<TBitmap>();
  // Set before any drawing, as the tests read rows as three bytes per pixel in the order blue,
  // green, red.
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  b->Canvas()->Brush()->SetColor(c);
  b->Canvas()->FillRect(TRect(0, 0, w, h));
  return b;
}

TEST(MaskTest, PaintOutsideShadesOnlyUnselectedPixels) {
  auto m = Mask(8, 8, 1);
  const TPoint r[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
  m->FillPolygon(1, r, 4);
  auto bmp = Canvas24(16, 16, RGB(200, 100, 50));
  m->PaintOutside(bmp.get(), 0, 0, 16, 16, 0, 0, 8, 8, -1, clBlack);  // zoom 2
  auto px = [&](int32_t x, int32_t y) { return static_cast<uint8_t*>(bmp->ScanLine(y)) + 3 * x; };
  // Blue was 50 here and green 100 at (1, 1), yet both end at 97: the chequer's dots replace the
  // colour and don't blend with it. (1, 0) lies between dots and keeps its red of 200.
  EXPECT_EQ(px(0, 0)[0], 97);  // chequer: even row, even column
  EXPECT_EQ(px(1, 0)[2], 200);
  EXPECT_EQ(px(1, 1)[1], 97);
  // At zoom 2 the selected columns and rows 2..5 cover canvas 4..11. Both (4, 4) and (5, 5) would
  // be chequer dots if they were not selected.
  EXPECT_EQ(px(5, 5)[0], 50) << "selected pixels are untouched";
  EXPECT_EQ(px(4, 4)[2], 200);
  // A strength of 255 covers the unselected pixels completely, including (1, 0), which the chequer
  // left alone.
  m->PaintOutside(bmp.get(), 0, 0, 16, 16, 0, 0, 8, 8, 255, RGB(0, 0, 255));
  EXPECT_EQ(px(1, 0)[0], 255);
  EXPECT_EQ(px(1, 0)[2], 0);
  EXPECT_EQ(px(5, 5)[0], 50);
}

TEST(MaskTest, DrawOutlineAndDrawXorMarkTheSelection) {
  auto m = Mask(10, 10, 1);
  const TPoint r[] = {{2, 2}, {7, 2}, {7, 6}, {2, 6}};  // X 2..6, rows 2..5
  m->FillPolygon(1, r, 4);
  auto bmp = Canvas24(10, 10, clWhite);
  TRect bounds;
  m->DrawOutline(bmp->Canvas(), 0, 0, 10, 10, 0, 0, 10, 10, 0, clRed, clBlue, &bounds);
  // The bounds exclude their right and bottom ends, unlike the mask's own box: columns 2..6 and
  // rows 2..5 give 2, 2, 7, 6.
  EXPECT_EQ(bounds, TRect(2, 2, 7, 6));
  auto colour = [&](int32_t x, int32_t y) { return bmp->Canvas()->Pixels(x, y); };
  // Phase is 0: 2 + 2 = 4 has the bit of 4 set and gives the first colour, while 3 + 5 = 8 and 6 +
  // 5 = 11 don't and give the second.
  EXPECT_EQ(colour(2, 2), clRed) << "(x + y + phase) and 4";
  EXPECT_EQ(colour(2, 3), clRed);
  EXPECT_EQ(colour(3, 5), clBlue);
  EXPECT_EQ(colour(6, 5), clBlue);
  EXPECT_EQ(colour(4, 3), clWhite) << "inside pixels have no unselected neighbour";
  EXPECT_EQ(colour(1, 1), clWhite);

  auto x = Canvas24(10, 10, clWhite);
  m->DrawXor(x->Canvas(), 0, 0, 10, 10, 0, 0, 10, 10);
  // White inverts to black over the whole selection; column 7 and row 6, just past it, stay white.
  EXPECT_EQ(x->Canvas()->Pixels(2, 2), clBlack);
  EXPECT_EQ(x->Canvas()->Pixels(6, 5), clBlack);
  EXPECT_EQ(x->Canvas()->Pixels(7, 5), clWhite);
  EXPECT_EQ(x->Canvas()->Pixels(2, 6), clWhite);
}


// Lone pixels far apart in wide 1-bit rows, 1:1: the searches for a row's first and last
// selected pixel cross long clear runs in both directions; every lone pixel is a dot and the
// box is theirs.
TEST(MaskTest, DrawOutlineFindsLonePixelsAcrossLongClearRuns) {
  constexpr int32_t kW = 400, kH = 40;
  auto m = Mask(kW, kH, 1);
  std::vector<std::vector<int32_t>> set(kH);
  for (int32_t y = 0; y < kH; ++y) {
    if (y % 7 == 3) continue;  // empty rows
    set[y].push_back(5 + (y * 97) % 390);
    // The second pixel lies further off with each row and is capped at the last column, 399. The
    // first is at most 394, so the two never touch.
    if (y % 3 == 0) set[y].push_back(std::min(kW - 1, set[y][0] + 9 + y * 5));
    for (int32_t x : set[y]) m->SetPixel(x, y, 1);
  }
  m->UpdateBounds();
  auto bmp = Canvas24(kW, kH, clWhite);
  TRect bounds;
  m->DrawOutline(bmp->Canvas(), 0, 0, kW, kH, 0, 0, kW, kH, 0, clRed, clBlue, &bounds);
  // Starts inside out, so the first selected pixel sets all four sides. Right and bottom are one
  // past the pixel, to match the bounds DrawOutline returns.
  TRect want(kW, kH, -1, -1);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const bool on = std::find(set[y].begin(), set[y].end(), x) != set[y].end();
      if (on) want = TRect(std::min(want.Left, x), std::min(want.Top, y), std::max(want.Right, x + 1), y + 1);
      // ASSERT ends the test at the first wrong pixel, where EXPECT could report up to 16000.
      ASSERT_EQ(bmp->Canvas()->Pixels(x, y) != clWhite, on) << x << "," << y;
    }
  EXPECT_EQ(bounds, want);
}

// The outline's dots and box, whole, for 1- and 8-bit masks holding blobs, holes and lone pixels,
// drawn 1:1, zoomed in and out, and from a source box that cuts the selection on one side or
// another (where the selection goes on out of sight, no dots): golden hashes of the painted
// pixels, so that a faster walk draws exactly what the plain one did.
TEST(MaskTest, DrawOutlineMatchesGoldenHashes) {
  auto Blobs = [](int32_t bits) {
    auto m = Mask(67, 45, bits);
    for (int32_t y = 0; y < 45; ++y)
      for (int32_t x = 0; x < 67; ++x) {
        const int32_t dx = x - 30, dy = y - 20;
        // An ellipse about (30, 20) with a round hole about (35, 22), so there are outlines both
        // around and within the selection.
        const bool blob = dx * dx * 4 + dy * dy * 9 < 2600 && !((x - 35) * (x - 35) + (y - 22) * (y - 22) < 30);
        // This block touches the mask's right and bottom edges, where a pixel has no neighbour to
        // look at.
        const bool corner = x >= 58 && y >= 36;
        const bool lone = (x * 7 + y * 13) % 53 == 0;
        // The 8-bit values run from 1 to 255 and are never 0, so both depths select the same
        // pixels and can share one hash.
        if (blob || corner || lone) m->SetPixel(x, y, bits == 8 ? 1 + (x * 31 + y * 17) % 255 : 1);
      }
    m->UpdateBounds();
    return m;
  };
  struct Case {
    int32_t XDest, YDest, DestW, DestH, SrcX, SrcY, SrcW, SrcH, Phase;
    uint64_t Hash;  // the same for both depths: the same selection
  };
  const Case cases[] = {
      {0, 0, 67, 45, 0, 0, 67, 45, 0, 3913264973472160507ull},      // 1:1, whole
      {3, 2, 40, 30, 10, 6, 40, 30, 3, 7853788480079996055ull},     // cut on every side
      {0, 0, 64, 64, 30, 0, 37, 45, 5, 15722856605423323375ull},     // cut on the left only, stretched
      {1, 1, 120, 90, 0, 0, 60, 45, 6, 427037645357559333ull},     // zoomed in twice
      {0, 0, 33, 22, 0, 0, 67, 45, 1, 16968637879264584244ull},      // zoomed out
      {-5, -4, 70, 50, 0, 0, 67, 45, 2, 320992700839207147ull},    // partly off the canvas
      {-90, -40, 268, 180, 0, 0, 67, 45, 7, 2279960295282796083ull},   // zoomed in four times, mostly off the canvas
      {-20, -10, 150, 120, 5, 3, 50, 40, 4, 16329963603828116599ull},    // stretched unevenly, cut, off the canvas
      {40, 30, 67, 45, 0, 0, 67, 45, 1, 1533651313285600247ull},       // 1:1, running off the right and bottom
  };
  // Each step multiplies after mixing in a value, so the order counts and a moved dot changes the
  // result. Bytes past the last pixel of a row are left out.
  auto Hash = [](TBitmap* b, const TRect& r) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (int32_t y = 0; y < b->Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(b->ScanLine(y));
      for (int32_t i = 0; i < b->Width() * 3; ++i) mix(row[i]);
    }
    // The bounds go in as well, so a wrong box fails even where the painted pixels agree.
    for (int32_t v : {r.Left, r.Top, r.Right, r.Bottom}) mix(static_cast<uint32_t>(v));
    return h;
  };
  // A wide stripe pattern, 1:1, so that rows are read many words at a time.
  {
    auto m = Mask(333, 30, 1);
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 333; ++x)
        if (((x / (3 + y % 5)) + y / 4) % 3 != 0 || (x * 11 + y * 5) % 41 == 0) m->SetPixel(x, y, 1);
    m->UpdateBounds();
    // On a canvas 128 wide these offsets show mask columns 3..130, 150..277 and 205..332, so rows
    // start at different bits within a byte; the last one ends exactly on the mask's last column.
    for (const auto& [xd, hash] : {std::pair<int32_t, uint64_t>{-3, 10120284025115658110ull}, {-150, 12297769257594126760ull}, {-205, 7665032602002354574ull}}) {
      auto bmp = Canvas24(128, 96, clWhite);
      TRect bounds;
      m->DrawOutline(bmp->Canvas(), xd, 5, 333, 30, 0, 0, 333, 30, 2, clRed, clBlue, &bounds);
      const uint64_t h = Hash(bmp.get(), bounds);
      EXPECT_EQ(h, hash) << "wide at " << xd << ": " << h;
    }
  }
  for (int32_t bits : {1, 8}) {
    auto m = Blobs(bits);
    for (const Case& c : cases) {
      auto bmp = Canvas24(128, 96, clWhite);
      TRect bounds;
      m->DrawOutline(bmp->Canvas(), c.XDest, c.YDest, c.DestW, c.DestH, c.SrcX, c.SrcY, c.SrcW, c.SrcH, c.Phase, clRed,
                     clBlue, &bounds);
      const uint64_t h = Hash(bmp.get(), bounds);
      // c refers to the array element itself, so the pointer difference is its index in cases. The
      // hash printed is the one just computed.
      EXPECT_EQ(h, c.Hash) << bits << " bits, case " << (&c - cases) << ": " << h;
    }
  }
}

// --- the bitmap's masked region copy and merge --------------------------------------------------

TEST(MaskTest, CopyMaskedRegionAndMergeThroughMask) {
  // An 8-bit elliptical selection over a 12 x 10 picture with an alpha channel of 200.
  TPXBitmap pic;
  ASSERT_TRUE(pic.Allocate(12, 10, px24RGB));
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) pic.SetPixel24(x, y, TRGB{static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 20), 7});
  pic.GetAlphaChannel()->Fill(200);
  auto m = Mask(12, 10, 8);
  for (int32_t y = 2; y <= 7; ++y)
    for (int32_t x = 3; x <= 9; ++x) {
      const double dx = (x - 6) / 3.5, dy = (y - 4.5) / 3.0;
      // The middle of the ellipse gets 255 and its rim 120, values above and below the picture's
      // alpha of 200, so both outcomes of the minimum checked below occur.
      if (dx * dx + dy * dy <= 1) m->SetPixel(x, y, dx * dx + dy * dy < 0.3 ? 255 : 120);
    }
  TPXBitmap region;
  pic.CopyMaskedRegion(&region, m.get());
  ASSERT_EQ(region.Width(), m->X2() - m->X1() + 1);
  ASSERT_EQ(region.Height(), m->Y2() - m->Y1() + 1);
  ASSERT_TRUE(region.HasAlphaChannel());
  for (int32_t y = 0; y < region.Height(); ++y)
    for (int32_t x = 0; x < region.Width(); ++x) {
      const int32_t v = m->GetPixel(x + m->X1(), y + m->Y1());
      // Colours are copied for the whole box, selected or not; only alpha tells them apart. With
      // the picture's 200, mask 255 gives 200, 120 gives 120 and 0 gives 0.
      EXPECT_EQ(region.GetPixelRGB(x, y), pic.GetPixelRGB(x + m->X1(), y + m->Y1()));
      EXPECT_EQ(region.GetAlpha(x, y), v == 0 ? 0 : std::min(v, 200)) << x << "," << y;
    }
  // Merging a white box back: unselected pixels keep theirs, 8-bit values blend, alpha merges.
  TPXBitmap white;
  ASSERT_TRUE(white.Allocate(region.Width(), region.Height(), px24RGB));
  white.Fill(0xFFFFFF);
  white.GetAlphaChannel()->Fill(0);
  // The merge writes into pic, so the expected values have to come from a copy made beforehand.
  auto before = TPXBitmap::CreateCopy(&pic);
  white.MergeThroughMask(&pic, m.get());
  EXPECT_FALSE(pic.PeekAlphaChannel()->Full());
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const int32_t v = m->GetPixel(x, y);
      const TRGB o = before->GetPixelRGB(x, y);
      // The shift rounds down for negative differences too. Alpha at mask 120: 200 + (-24000 >> 8)
      // = 200 - 94 = 106; at 255: 200 + (-51000 >> 8) = 0.
      auto blend = [&](int32_t d, int32_t s) { return static_cast<uint8_t>(d + (((s - d) * v) >> 8)); };
      EXPECT_EQ(pic.GetPixelRGB(x, y), (TRGB{blend(o.b, 255), blend(o.g, 255), blend(o.r, 255)})) << x << "," << y;
      EXPECT_EQ(pic.GetAlpha(x, y), blend(200, 0));
    }
  // An empty mask does nothing to either.
  auto empty = Mask(12, 10, 1);
  TPXBitmap untouched;
  pic.CopyMaskedRegion(&untouched, empty.get());
  EXPECT_TRUE(untouched.IsEmpty());
  auto copy = TPXBitmap::CreateCopy(&pic);
  white.MergeThroughMask(&pic, empty.get());
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) EXPECT_EQ(pic.GetPixelRGB(x, y), copy->GetPixelRGB(x, y));
  // A 1-bit mask copies and takes the source alpha where set.
  auto one = Mask(12, 10, 1);
  // Two diagonal pixels give a 2 x 2 box in which (1, 0) and (0, 1) are not selected.
  one->SetPixel(4, 4, 1);
  one->SetPixel(5, 5, 1);
  // region still holds the larger copy from above, so the call must replace its size as well as
  // its pixels. Its (1, 0) is picture pixel (5, 4), outside the selection, hence alpha 0.
  pic.CopyMaskedRegion(&region, one.get());
  ASSERT_EQ(region.Width(), 2);
  EXPECT_EQ(region.GetAlpha(0, 0), pic.GetAlpha(4, 4));
  EXPECT_EQ(region.GetAlpha(1, 0), 0);
}

}  // namespace
