/*
 * Exercises rectangle copies between bitmaps and the import of platform bitmaps. The copy tests
 * build small pictures whose pixel values reveal where they came from, copy a rectangle, and read
 * the destination back to see both the moved pixels and the untouched ones. They cover clipping,
 * overlap, an elliptical mask, bit-packed rows, callback-driven sources and the alpha channel. The
 * last test fills platform bitmaps byte by byte and looks at the format, size and colours that
 * result. Helpers supply zeroed or numbered pictures, and the tests share no state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/pxxBitmaps.h"

namespace {

// The struct holds blue first, so the arguments are turned round: RGB(1, 2, 3) becomes {3, 2, 1}.
TRGB RGB(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

// A px8g picture whose pixel (x, y) is x + 10·y.
std::unique_ptr<TPXBitmap> Ramp(int w, int h) {
  auto b = std::make_unique<TPXBitmap>();
  // EXPECT is used because the ASSERT macros cannot appear in a function that returns a value. The
  // pixel formula stays readable while it fits a byte: the 8 x 4 picture ends at 7 + 30 = 37.
  EXPECT_TRUE(b->Allocate(w, h, px8g));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel8(x, y, static_cast<uint8_t>(x + 10 * y));
  return b;
}

std::unique_ptr<TPXBitmap> Blank(int w, int h, TPXPixelFormat f = px8g) {
  auto b = std::make_unique<TPXBitmap>();
  EXPECT_TRUE(b->Allocate(w, h, f));
  // Zeroing matters: the tests recognise pixels that a copy left alone by their 0.
  b->Fill(0);
  return b;
}

TEST(AccessRectTest, ClippingKeepsPixelsInPlace) {
  auto src = Ramp(8, 4);
  auto dst = Blank(6, 4);
  // The arguments are source x and y, destination x and y, width, height and the alpha flag.
  // Source columns 5 to 7 land in columns 0 to 2, so (2, 1) holds 7 + 10 = 17 and column 3 keeps
  // its 0.
  src->CopyRectTo(dst.get(), 0, 0, -5, 0, 8, 2, false);  // the first 5 source columns are skipped
  EXPECT_EQ(dst->GetPixel8(0, 0), 5);
  EXPECT_EQ(dst->GetPixel8(2, 1), 17);
  EXPECT_EQ(dst->GetPixel8(3, 0), 0);

  // A negative source origin moves the destination origin likewise.
  auto d2 = Blank(6, 4);
  // Of the four columns asked for, two lie left of the source. Source columns 0 and 1 therefore
  // arrive at 2 and 3, and columns 0 and 1 are not written.
  src->CopyRectTo(d2.get(), -2, 0, 0, 0, 4, 1, false);
  EXPECT_EQ(d2->GetPixel8(0, 0), 0);
  EXPECT_EQ(d2->GetPixel8(2, 0), 0 + 0);
  EXPECT_EQ(d2->GetPixel8(3, 0), 1);

  // Rectangles outside either bitmap, and empty bitmaps, copy nothing.
  auto d3 = Blank(6, 4);
  // Destination x 6 and, in the next call, source x 8 equal the widths, the first positions
  // outside.
  src->CopyRectTo(d3.get(), 0, 0, 6, 0, 3, 3, false);
  src->CopyRectTo(d3.get(), 8, 0, 0, 0, 3, 3, false);
  src->CopyRectTo(d3.get(), 0, 0, 0, 0, 0, 3, false);
  TPXBitmap empty;
  empty.CopyRectTo(d3.get(), 0, 0, 0, 0, 3, 3, false);
  src->CopyRectTo(&empty, 0, 0, 0, 0, 3, 3, false);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(d3->GetPixel8(x, y), 0);
  // Different layouts copy nothing.
  auto rgb = Blank(8, 4, px24RGB);
  src->CopyRectTo(rgb.get(), 0, 0, 0, 0, 8, 4, false);
  EXPECT_EQ(rgb->GetPixelRGB(7, 3), RGB(0, 0, 0));
}

TEST(AccessRectTest, OverlappingCopyWithinOneBitmap) {
  auto b = Ramp(5, 5);
  // Source and destination overlap down and to the right. A plain forward loop would read pixels
  // it had already replaced: (2, 2) would get the 0 just written to (1, 1) instead of 11.
  b->CopyRectTo(b.get(), 0, 0, 1, 1, 4, 4, false);
  for (int y = 1; y < 5; ++y)
    for (int x = 1; x < 5; ++x) EXPECT_EQ(b->GetPixel8(x, y), (x - 1) + 10 * (y - 1)) << x << "," << y;
}

TEST(AccessRectTest, EllipticalCopy) {
  auto src = Blank(9, 9);
  src->Fill(1);
  auto dst = Blank(9, 9);
  src->CopyRectToEx(dst.get(), 0, 0, 0, 0, 9, 9, false, true);
  // The mask is not mirrored left to right: row 0 covers columns 2 to 6, but row 2 covers 0 to 7
  // and misses only column 8.
  const int widths[9] = {5, 7, 8, 9, 9, 9, 8, 7, 5};
  const int starts[9] = {2, 1, 0, 0, 0, 0, 0, 1, 2};
  for (int y = 0; y < 9; ++y) {
    int count = 0, first = -1;
    for (int x = 0; x < 9; ++x)
      if (dst->GetPixel8(x, y)) {
        if (first < 0) first = x;
        ++count;
      }
    EXPECT_EQ(count, widths[y]) << y;
    EXPECT_EQ(first, starts[y]) << y;
  }
}

TEST(AccessRectTest, OneBitAndVirtualSources) {
  auto m = std::make_unique<TPXBitmap>();
  m->Allocate(20, 2, px1g);
  m->Fill(0);
  for (int x : {3, 4, 9, 17}) SetPixelBit(m->Scanline(1), x, 1);
  auto d = Blank(20, 2, px1g);
  d->Fill(1);
  // Columns 3 to 17 move two to the right, so the set bits 3, 4, 9 and 17 arrive at 5, 6, 11 and
  // 19. Columns 0 to 4 keep the 1 from the fill.
  m->CopyRectTo(d.get(), 3, 1, 5, 0, 15, 1, false);  // bit runs at different offsets
  for (int x = 0; x < 20; ++x) {
    const bool expected = x < 5 || x == 5 || x == 6 || x == 11 || x == 19;
    EXPECT_EQ(GetPixelBit(d->Scanline(0), x) != 0, expected) << x;
  }
  EXPECT_EQ(d->Scanline(1)[0], 0xFF);

  auto rgb = Blank(4, 1, px24RGB);
  // A one-bit source is converted for a 24-bit target, unlike the px8g source above. Source
  // columns 2, 3 and 4 hold 0, 1, 1.
  m->CopyRectTo(rgb.get(), 2, 1, 0, 0, 4, 1, false);
  EXPECT_EQ(rgb->GetPixelRGB(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(rgb->GetPixelRGB(1, 0), RGB(255, 255, 255));
  EXPECT_EQ(rgb->GetPixelRGB(2, 0), RGB(255, 255, 255));

  // A virtual source writes each destination pixel through its callback.
  TPXBitmap v;
  v.SetOnVirtualPixel(TPXVirtualPixelEvent([](TObject*, int32_t x, int32_t y, void* p) {
    auto* t = static_cast<uint8_t*>(p);
    t[0] = static_cast<uint8_t>(x);
    t[1] = static_cast<uint8_t>(y);
    t[2] = 9;
  }));
  ASSERT_TRUE(v.Allocate(5, 5, px24RGB));  // a virtual bitmap takes the shape, no storage
  auto out = Blank(3, 3, px24RGB);
  // The callback receives source coordinates: destination (1, 2) plus the origin (2, 1) asks for
  // (3, 3), hence the bytes 3, 3, 9.
  v.CopyRectTo(out.get(), 2, 1, 0, 0, 3, 3, false);
  EXPECT_EQ(*out->GetPixelPtr24(1, 2), (TRGB{3, 3, 9}));
}

TEST(AccessRectTest, AlphaTravelsWithTheCopy) {
  auto src = Ramp(4, 4);
  src->GetAlphaChannel()->Fill(255);
  auto dst = Blank(4, 4);
  dst->GetAlphaChannel()->Fill(255);
  dst->SetAlpha(3, 3, 0);
  src->CopyRectTo(dst.get(), 0, 0, 0, 0, 2, 2, true);
  EXPECT_FALSE(dst->GetAlphaChannel()->Full());  // opaque onto partly transparent stays not full
  EXPECT_EQ(dst->GetAlpha(3, 3), 0);
  src->SetAlpha(1, 1, 77);
  // Source (1, 1) lands on (3, 3), bringing its alpha 77 and its value 1 + 10 = 11.
  src->CopyRectTo(dst.get(), 0, 0, 2, 2, 2, 2, true);
  EXPECT_EQ(dst->GetAlpha(3, 3), 77);
  EXPECT_EQ(dst->GetPixel8(3, 3), 11);
}

// Each platform bitmap format, a 3 x 1 picture.
TEST(AccessRectTest, CopyFromTBitmapFormats) {
  struct Case {
    TPixelFormat pf;
    std::vector<uint8_t> row;
    TPXPixelFormat expected;
    TRGB pixel1;
  };
  // Row bytes are little-endian, and pixel 1 is the one that carries the colour. A 5-bit channel
  // is shifted up by three, so 31 gives 248, and the 6-bit green gives 63 * 4 = 252. In the
  // one-bit row, 0x40 sets the second bit from the left.
  const Case cases[] = {
      {pf15bit, {0, 0, 0xFF, 0x7F, 0x1F, 0}, px24RGB, RGB(248, 248, 248)},
      {pf16bit, {0, 0, 0xFF, 0xFF, 0, 0}, px24RGB, RGB(248, 252, 248)},
      {pf16bit, {0, 0, 0x00, 0xF8, 0, 0}, px24RGB, RGB(248, 0, 0)},
      {pf24bit, {0, 0, 0, 3, 2, 1, 0, 0, 0}, px24RGB, RGB(1, 2, 3)},
      {pf32bit, {0, 0, 0, 0, 3, 2, 1, 0}, px32RGB, RGB(1, 2, 3)},
      {pf1bit, {0x40}, px1g, RGB(255, 255, 255)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.pf));
    TBitmap vcl;
    vcl.SetPixelFormat(c.pf);
    vcl.SetSize(3, 1);
    std::memcpy(vcl.ScanLine(0), c.row.data(), c.row.size());
    TPXBitmap b;
    // Raised beforehand so that the check below sees the import clear it.
    b.SetFull(true);
    b.CopyFromTBitmap(&vcl);
    EXPECT_EQ(b.PixelFormat(), c.expected);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.GetPixelRGB(1, 0), c.pixel1);
    EXPECT_FALSE(b.Full());
  }

  // Palette bitmaps become px8p with the platform palette; 4-bit rows give the high nibble first.
  TBitmap four;
  four.SetPixelFormat(pf4bit);
  four.SetSize(3, 1);
  std::vector<TRGBQuad> table(16);
  table[2].rgbRed = 90;
  table[7].rgbGreen = 80;
  four.SetColorTable(table);
  // The high nibble 2 is pixel 0 and the low nibble 7 is pixel 1.
  static_cast<uint8_t*>(four.ScanLine(0))[0] = 0x27;
  TPXBitmap p;
  p.CopyFromTBitmap(&four);
  ASSERT_EQ(p.PixelFormat(), px8p);
  EXPECT_EQ(p.GetPixel8(0, 0), 2);
  EXPECT_EQ(p.GetPixel8(1, 0), 7);
  EXPECT_EQ(p.GetPixelRGB(1, 0), RGB(0, 80, 0));

  TBitmap two;  // a two-colour palette other than black and white
  two.SetPixelFormat(pf1bit);
  two.SetSize(3, 1);
  std::vector<TRGBQuad> bw(2);
  bw[0].rgbRed = 255;
  bw[1].rgbBlue = 255;
  two.SetColorTable(bw);
  // The bits read 0, 1, 0, so pixel 0 takes the red entry and pixel 1 the blue one. Colours like
  // these need a palette, which is why px8p is expected and not px1g.
  static_cast<uint8_t*>(two.ScanLine(0))[0] = 0x40;
  TPXBitmap q;
  q.CopyFromTBitmap(&two);
  ASSERT_EQ(q.PixelFormat(), px8p);
  EXPECT_EQ(q.GetPixelRGB(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(q.GetPixelRGB(1, 0), RGB(0, 0, 255));

  // Into platform-bitmap storage a copy is made; the caller's bitmap keeps its format.
  TBitmap src;
  src.SetPixelFormat(pf8bit);
  src.SetSize(2, 2);
  TBitmap own;
  own.SetPixelFormat(pf24bit);
  own.SetSize(1, 1);
  TPXBitmap t;
  t.AttachTBitmap(&own, true);
  // The copy goes into own itself, which grows from 1 x 1 to 2 x 2 and stays 24-bit, so the 8-bit
  // source is converted on the way.
  t.CopyFromTBitmap(&src);
  EXPECT_EQ(src.PixelFormat(), pf8bit);
  EXPECT_EQ(t.PixelFormat(), px24RGB);
  EXPECT_EQ(t.Width(), 2);
  EXPECT_EQ(own.Width(), 2);
}

}  // namespace
