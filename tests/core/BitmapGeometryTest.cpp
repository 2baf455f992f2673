// TPXBitmap geometry that keeps the content: canvas resize, borders, crops, moving a rectangle,
// cropping to the opaque part and the mirror.
#include <gtest/gtest.h>

#include "core/pxxBitmaps.h"

namespace {

// A W x H px24RGB picture whose pixel (x, y) holds blue x + 1, green y + 1, red 200.
std::unique_ptr<TPXBitmap> Numbered(int32_t W, int32_t H) {
  auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
  // The cast wraps at 256 while Holds compares with the uncut SX + 1, so coordinates must stay at
  // 254 or below. Red 200 keeps every picture pixel apart from a black fill.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      b->SetPixel24(x, y, {static_cast<uint8_t>(x + 1), static_cast<uint8_t>(y + 1), 200});
  return b;
}

// Whether (X, Y) holds the source pixel (SX, SY) of Numbered.
bool Holds(TPXBitmap* B, int32_t X, int32_t Y, int32_t SX, int32_t SY) {
  const TRGB c = B->GetPixelRGB(X, Y);
  return c.b == SX + 1 && c.g == SY + 1 && c.r == 200;
}

// Fits only calls whose fill colour is 0; other fills have to be compared by their channels.
bool IsFill(TPXBitmap* B, int32_t X, int32_t Y) {
  const TRGB c = B->GetPixelRGB(X, Y);
  return c.b == 0 && c.g == 0 && c.r == 0;
}

TEST(BitmapGeometryTest, ResizeCanvasGrowsAroundTheContent) {
  auto b = Numbered(100, 100);
  b->GetAlphaChannel()->Fill(128);
  // The 100 extra columns are split evenly, so the old picture takes columns 50 to 149; the height
  // is unchanged and rows keep their place.
  b->ResizeCanvas(200, 100, 0, 255, 1, 1);
  ASSERT_EQ(b->Width(), 200);
  ASSERT_EQ(b->Height(), 100);
  ASSERT_EQ(b->AlphaChannel()->Width(), 200);
  for (int32_t y : {0, 57, 99}) {
    // Columns 49 and 150 are the direct neighbours of the content, where an offset wrong by one
    // shows first.
    for (int32_t x : {0, 49, 150, 199}) {
      EXPECT_TRUE(IsFill(b.get(), x, y)) << x << "," << y;
      EXPECT_EQ(b->GetAlpha(x, y), 255);
    }
    for (int32_t x : {50, 99, 149}) {
      EXPECT_TRUE(Holds(b.get(), x, y, x - 50, y)) << x << "," << y;
      EXPECT_EQ(b->GetAlpha(x, y), 128);
    }
  }
  // Growing with a transparent fill: the alpha channel is no longer fully opaque.
  auto c = Numbered(4, 4);
  c->GetAlphaChannel();
  // Position 2 on both axes puts all new area at the left and top: 2 columns and 3 rows, so old
  // (0, 0) lands at (2, 3).
  c->ResizeCanvas(6, 7, 0, 0, 2, 2);
  EXPECT_FALSE(c->AlphaChannel()->Full());
  EXPECT_TRUE(Holds(c.get(), 2, 3, 0, 0));
  EXPECT_EQ(c->GetAlpha(1, 3), 0);
  EXPECT_EQ(c->GetAlpha(2, 3), 255);
}

TEST(BitmapGeometryTest, ResizeCanvasShrinksByPosition) {
  struct Case {
    int32_t pos;
    int32_t firstKept;
  };
  // Of the 50 surplus columns, position 0 drops all at the right, 1 drops 25 on each side and 2
  // drops all at the left.
  for (const Case& k : {Case{0, 0}, Case{1, 25}, Case{2, 50}}) {
    auto b = Numbered(100, 100);
    b->ResizeCanvas(50, 100, 0, 255, k.pos, k.pos);
    ASSERT_EQ(b->Width(), 50);
    EXPECT_TRUE(Holds(b.get(), 0, 7, k.firstKept, 7)) << k.pos;
    EXPECT_TRUE(Holds(b.get(), 49, 99, k.firstKept + 49, 99)) << k.pos;
  }
  // Rows shrink the same way, together with columns.
  auto b = Numbered(10, 10);
  // Six columns go at the left, and the four surplus rows are split into two above and two below,
  // so new (3, 5) is old (9, 7).
  b->ResizeCanvas(4, 6, 0, 255, 2, 1);
  ASSERT_EQ(b->Height(), 6);
  EXPECT_TRUE(Holds(b.get(), 0, 0, 6, 2));
  EXPECT_TRUE(Holds(b.get(), 3, 5, 9, 7));
}

TEST(BitmapGeometryTest, ResizeCanvasIgnoresSameAndEmptySizes) {
  auto b = Numbered(5, 5);
  // A size equal to the present one, or with a side of zero or less, must leave the picture as it
  // is instead of emptying it.
  for (auto [w, h] : {std::pair{5, 5}, {0, 5}, {5, -3}}) {
    b->ResizeCanvas(w, h, 0, 255, 1, 1);
    EXPECT_EQ(b->Width(), 5);
    EXPECT_EQ(b->Height(), 5);
    EXPECT_TRUE(Holds(b.get(), 4, 4, 4, 4));
  }
  TPXBitmap empty;
  empty.ResizeCanvas(10, 10, 0, 255, 0, 0);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(BitmapGeometryTest, AddBorders) {
  auto b = Numbered(100, 20);
  // The borders come as left, top, right, bottom. Width is 100 - 100 + 10 = 10: the whole old
  // picture is cut away and only the new right border remains, in red, the low byte of the colour
  // value.
  b->AddBorders(-100, 0, 10, 0, 0x0000FF, 255);
  ASSERT_EQ(b->Width(), 10);
  ASSERT_EQ(b->Height(), 20);
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(b->GetPixelRGB(x, 19).r, 255);

  auto c = Numbered(8, 6);
  // Content now spans columns 5 to 12 and rows 5 to 10; the fill checks below touch it from the
  // left, the right and underneath.
  c->AddBorders(5, 5, 5, 5, 0, 255);
  ASSERT_EQ(c->Width(), 18);
  ASSERT_EQ(c->Height(), 16);
  EXPECT_TRUE(Holds(c.get(), 5, 5, 0, 0));
  EXPECT_TRUE(Holds(c.get(), 12, 10, 7, 5));
  EXPECT_TRUE(IsFill(c.get(), 4, 5));
  EXPECT_TRUE(IsFill(c.get(), 13, 10));
  EXPECT_TRUE(IsFill(c.get(), 12, 11));

  // Negative borders remove.
  auto d = Numbered(8, 6);
  // Width is 8 - 2 - 3 = 3 and height 6 - 1 = 5, so the first pixel left is old (2, 1).
  d->AddBorders(-2, -1, -3, 0, 0, 255);
  ASSERT_EQ(d->Width(), 3);
  ASSERT_EQ(d->Height(), 5);
  EXPECT_TRUE(Holds(d.get(), 0, 0, 2, 1));
}

TEST(BitmapGeometryTest, CropPadsOutside) {
  auto b = Numbered(30, 30);
  b->GetAlphaChannel()->Fill(90);
  // Both corners are inclusive: -10 to 9 makes 20 columns, the first ten of them outside the
  // picture.
  b->Crop(-10, -10, 9, 9, clRed);
  ASSERT_EQ(b->Width(), 20);
  ASSERT_EQ(b->Height(), 20);
  EXPECT_TRUE(Holds(b.get(), 10, 10, 0, 0));
  EXPECT_TRUE(Holds(b.get(), 19, 19, 9, 9));
  for (auto [x, y] : {std::pair{0, 0}, {9, 19}, {19, 9}}) {
    const TRGB c = b->GetPixelRGB(x, y);
    EXPECT_TRUE(c.r == 255 && c.g == 0 && c.b == 0) << x << "," << y;
    EXPECT_EQ(b->GetAlpha(x, y), 255);  // outside the old picture: opaque
  }
  EXPECT_EQ(b->GetAlpha(15, 15), 90);
  ASSERT_EQ(b->AlphaChannel()->Width(), 20);

  // The whole picture, or an inverted rectangle: nothing.
  auto c = Numbered(4, 4);
  c->Crop(0, 0, 3, 3, clRed);
  c->CropRect(TRect(3, 0, 2, 3), clRed);
  EXPECT_EQ(c->Width(), 4);
  // Right and bottom count as part of the rectangle here too: columns 1 to 2 and rows 1 to 3 give
  // 2 x 3.
  c->CropRect(TRect(1, 1, 2, 3), 0x1FFFFFFF);
  EXPECT_EQ(c->Width(), 2);
  EXPECT_EQ(c->Height(), 3);
  EXPECT_TRUE(Holds(c.get(), 0, 0, 1, 1));
}

TEST(BitmapGeometryTest, CropKeepsPaletteAndOneBitPixels) {
  auto b = TPXBitmap::CreateAllocated(20, 3, px1g);
  b->Fill(0);
  SetPixelBit(b->Scanline(1), 13, 1);
  // Column 10 is not on a byte boundary, so the bits have to be shifted and not just copied as
  // bytes: old bit 13 becomes bit 3.
  b->Crop(10, 1, 17, 1, 0);
  ASSERT_EQ(b->Width(), 8);
  ASSERT_EQ(b->PixelFormat(), px1g);
  EXPECT_NE(GetPixelBit(b->Scanline(0), 3), 0);
  EXPECT_EQ(GetPixelBit(b->Scanline(0), 2), 0);

  auto p = TPXBitmap::CreateAllocated(4, 4, px8p);
  p->SetPaletteColor(3, {1, 2, 3});
  p->Fill(3);
  p->Crop(1, 1, 2, 2, 0x1FFFFFFF);
  TRGB c;
  p->GetPaletteColor(3, c);
  // TRGB is initialised as blue, green, red, hence 3 for red.
  EXPECT_EQ(c.r, 3);
  EXPECT_EQ(p->GetPixel8(0, 0), 3);
}

TEST(BitmapGeometryTest, MoveRect) {
  auto b = Numbered(6, 4);
  // The inclusive corners make a 2 x 2 block with its top left going to (3, 2); the last argument
  // asks for the vacated place to be filled.
  b->MoveRect(0, 0, 1, 1, 3, 2, 0, true);
  EXPECT_TRUE(Holds(b.get(), 3, 2, 0, 0));
  EXPECT_TRUE(Holds(b.get(), 4, 3, 1, 1));
  EXPECT_TRUE(IsFill(b.get(), 0, 0));
  EXPECT_TRUE(Holds(b.get(), 2, 0, 2, 0));
  // Partly outside: only the inside part moves; overlapping moves are safe.
  auto c = Numbered(6, 4);
  // Clipping the source to columns 0 to 2 must shift the target as well: -2 was to land at 1, so 0
  // lands at 3.
  c->MoveRect(-2, 0, 2, 0, 1, 0, 0, false);
  EXPECT_TRUE(Holds(c.get(), 3, 0, 0, 0));
  EXPECT_TRUE(Holds(c.get(), 5, 0, 2, 0));
  c->MoveRect(10, 10, 12, 12, 0, 0, 0, true);  // nothing inside
  EXPECT_TRUE(Holds(c.get(), 0, 1, 0, 1));
}

TEST(BitmapGeometryTest, CropTransparent) {
  auto b = Numbered(10, 8);
  TPXBitmap* alpha = b->GetAlphaChannel();
  alpha->Fill(0);
  // Columns 3 to 5 and rows 2 to 6 are the only ones not fully transparent, which gives the 3 x 5
  // result.
  alpha->FillRect(3, 2, 5, 6, 200);
  EXPECT_TRUE(b->CropTransparent());
  ASSERT_EQ(b->Width(), 3);
  ASSERT_EQ(b->Height(), 5);
  EXPECT_TRUE(Holds(b.get(), 0, 0, 3, 2));
  EXPECT_EQ(b->GetAlpha(2, 4), 200);

  auto c = Numbered(4, 4);
  c->GetAlphaChannel()->Fill(0);
  // With nothing visible there is no rectangle to crop to: the call reports false and keeps the
  // size.
  EXPECT_FALSE(c->CropTransparent());
  EXPECT_EQ(c->Width(), 4);
}

TEST(BitmapGeometryTest, FlipMirrorsAndNotifies) {
  auto b = Numbered(3, 2);
  // One odd alpha value in a corner shows whether the channel is mirrored along with the colours.
  b->GetAlphaChannel()->SetPixel8(0, 0, 7);
  int changes = 0;
  b->SetOnChange(TNotifyEvent([&](TObject*) { ++changes; }));
  b->Flip(pxfdHorizontal);
  EXPECT_TRUE(Holds(b.get(), 0, 0, 2, 0));
  EXPECT_EQ(b->GetAlpha(2, 0), 7);
  // This acts on the picture already mirrored, so old (2, 0) has gone to (0, 0) and now to (0, 1).
  b->Flip(pxfdVertical);
  EXPECT_TRUE(Holds(b.get(), 0, 1, 2, 0));
  EXPECT_GE(changes, 2);
}

}  // namespace
