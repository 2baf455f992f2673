/*
 * Exercises single-pixel access, fills and palettes of a bitmap across its pixel formats. Most
 * tests allocate a tiny picture, write through one call and read back through another, often
 * GetPixelRGB, which brings the formats to a common colour. Tables of cases pair a format and a
 * value with the colour expected. Beside the pixels, the tests follow the flag that marks a
 * picture as full, the bytes that a write must leave alone, and what happens to coordinates or
 * palette indexes out of range.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/pxcolorspace.h"
#include "core/pxicc.h"
#include "core/pxxBitmaps.h"

namespace {

TRGB RGB(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

// The pixels are left as Allocate leaves them, so a test must fill or set what it means to read.
std::unique_ptr<TPXBitmap> Make(int w, int h, TPXPixelFormat f) {
  auto b = std::make_unique<TPXBitmap>();
  EXPECT_TRUE(b->Allocate(w, h, f));
  return b;
}

TEST(AccessTest, FullFlagOfAlphaChannel) {
  TPXBitmap pic;
  pic.Allocate(4, 3, px24RGB);
  TPXBitmap* a = pic.GetAlphaChannel();
  a->Fill(0);
  EXPECT_FALSE(a->Full());
  a->Fill(255);
  EXPECT_TRUE(a->Full());
  // Writing a lower value clears the flag at once, while writing 255 back does not scan the other
  // pixels.
  a->SetPixel8(1, 1, 254);
  EXPECT_FALSE(a->Full());
  a->SetPixel8(1, 1, 255);
  EXPECT_FALSE(a->Full());  // single pixels never set it
  // A rectangle fill on an alpha channel rescans.
  a->FillRect(0, 0, 3, 2, 255);
  EXPECT_TRUE(a->Full());
  // Both corners are included, so equal corners mean one pixel, here (2, 2).
  a->FillRect(2, 2, 2, 2, 9);
  EXPECT_FALSE(a->Full());
  // GetAlpha on a bitmap without alpha creates an opaque one.
  TPXBitmap plain;
  plain.Allocate(2, 2, px8g);
  EXPECT_EQ(plain.GetAlpha(1, 1), 255);
  EXPECT_TRUE(plain.HasAlphaChannel());
  plain.SetAlpha(0, 1, 3);
  EXPECT_EQ(plain.GetAlphaChannel()->GetPixel8(0, 1), 3);
}

// Fill(value) then GetPixelRGB at a corner, per format.
struct FillCase {
  TPXPixelFormat format;
  // A double, so that one field can carry grey levels, colour values and float samples such as
  // 0.5.
  double value;
  TRGB expected;
  bool full;
};

TEST(AccessTest, FillEveryFormat) {
  const TRGB red = RGB(255, 0, 0);
  // Reading back narrows the sample: 0x1234 shows its high byte 0x12, and 0.5 becomes 127.5 cut to
  // 127. For px1g a non-zero value such as 3 sets the bits. clBtnFace is a system colour that is
  // resolved before it is stored.
  const FillCase cases[] = {
      {px1g, 3, RGB(255, 255, 255), true},
      {px1g, 0, RGB(0, 0, 0), false},
      {px8g, 200, RGB(200, 200, 200), false},
      {px8g, 255 + 256, RGB(255, 255, 255), false},  // the low byte, but not "full"
      {px16g, 0x1234, RGB(0x12, 0x12, 0x12), false},
      {px16g, 65535, RGB(255, 255, 255), true},
      {px24RGB, clRed, red, false},
      {px24RGB, clBtnFace, RGB(212, 208, 200), false},
      {px24RGB, clWhite, RGB(255, 255, 255), true},
      {px32f, 0.5, RGB(127, 127, 127), false},
      {px32f, 1.0, RGB(255, 255, 255), true},
      {pxCMYK, clRed, CmykToRgbPixel(RgbToCmykPixel(red)), false},
      {pxRGB48, clRed, red, false},
      {pxCIELab, clWhite, CIELabToRGB(RGBToCIELab(RGB(255, 255, 255))), true},
      {px32RGB, clRed, red, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + " fill " + std::to_string(c.value));
    // With 11 columns a px1g row ends inside its second byte, so the corner (10, 2) tests the tail
    // of the fill.
    auto b = Make(11, 3, c.format);
    b->Fill(c.value);
    EXPECT_EQ(b->GetPixelRGB(10, 2), c.expected);
    EXPECT_EQ(b->GetPixelRGB(0, 0), c.expected);
    EXPECT_EQ(b->Full(), c.full);
  }
  auto w48 = Make(1, 1, pxRGB48);
  w48->Fill(clRed);
  // An 8-bit 255 widens to the full 65535. This struct has red first, unlike TRGB.
  EXPECT_EQ(w48->GetPixel48(0, 0), (TRGB48{65535, 0, 0}));
  auto c32 = Make(1, 1, px32RGB);
  c32->Fill(clRed);
  EXPECT_EQ(c32->GetPixel32RGB(0, 0), 0x00FF0000u);  // top byte of the colour value
  auto f = Make(1, 1, px32f);
  f->FillRect(0, 0, 0, 0, 0.5);
  EXPECT_EQ(f->GetPixel32f(0, 0), 0.5f);
  // Floats outside 0..1 read as clamped colours.
  f->SetPixel32f(0, 0, 1.2f);
  EXPECT_EQ(f->GetPixelRGB(0, 0), RGB(255, 255, 255));
}

TEST(AccessTest, FillRectClipsAndUsesTheLowByte) {
  auto m = Make(20, 2, px1g);
  m->Fill(1);
  m->FillRect(3, 0, 100, 0, 256);  // low byte 0 clears, X2 past the width stops at the edge
  for (int x = 0; x < 20; ++x) EXPECT_EQ(GetPixelBit(m->Scanline(0), x) != 0, x < 3) << x;
  // Row 1 was outside the rectangle. Twenty pixels use two and a half bytes, so only the high
  // nibble of the third byte holds pixels.
  EXPECT_EQ(m->Scanline(1)[2] & 0xF0, 0xF0);
  m->FillRect(-5, -5, -1, -1, 0);  // empty after clipping: nothing
  EXPECT_NE(GetPixelBit(m->Scanline(0), 0), 0);

  auto c32 = Make(3, 1, px32RGB);
  c32->FillRGBA(0x11223344);
  // Only the three colour bytes are replaced. Blue sits in the lowest byte of the pixel, so
  // 0x11223344 turns into 0x110000FF.
  c32->FillRect(1, 0, 1, 0, clBlue);
  EXPECT_EQ(c32->GetPixel32RGB(1, 0), 0x110000FFu);  // blue; the fourth byte stays
  EXPECT_EQ(c32->GetPixel32RGB(2, 0), 0x11223344u);

  auto rgb = Make(3, 3, px24RGB);
  rgb->Fill(clBlack);
  rgb->FillRect(1, 1, 1, 1, clLime);
  EXPECT_EQ(rgb->GetPixelRGB(1, 1), RGB(0, 255, 0));
  EXPECT_EQ(rgb->GetPixelRGB(2, 1), RGB(0, 0, 0));
}

TEST(AccessTest, FillRGBA) {
  auto b = Make(5, 4, px24RGB);
  // In a 24-bit picture the fourth value goes to the separate alpha channel. In the 32-bit picture
  // below it also becomes the top byte of the pixel.
  b->FillRGBA(CreateRGBA(10, 20, 30, 128));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(b->GetPixelRGB(x, y), RGB(10, 20, 30));
      EXPECT_EQ(b->GetAlpha(x, y), 128);
    }
  EXPECT_FALSE(b->GetAlphaChannel()->Full());
  auto c = Make(2, 1, px32RGB);
  c->FillRGBA(CreateRGBA(255, 255, 255, 7));
  EXPECT_EQ(c->GetPixel32RGB(1, 0), 0x07FFFFFFu);
  // The white fill counts as full although its alpha is only 7.
  EXPECT_TRUE(c->Full());
  EXPECT_EQ(c->GetAlpha(1, 0), 7);
}

TEST(AccessTest, SetPixelRGBEveryFormat) {
  const uint32_t orange = 0xFF8000;  // red 255, green 128, blue 0
  const TRGB o = RGB(255, 128, 0);
  // Integer weights with the rest cut off: (5355 + 9088 + 0) / 100 = 144. The float expectation is
  // computed by the same round trip, because storing 144 / 255 as a float and truncating may lose
  // a level.
  const uint8_t grey = (255 * 21 + 128 * 71 + 0 * 8) / 100;
  // px32f keeps grey / 255 as a float and reads it back truncated.
  const auto fgrey = static_cast<uint8_t>(static_cast<float>(grey / 255.0L) * 255.0);
  struct Case {
    TPXPixelFormat f;
    TRGB expected;
  } cases[] = {
      {px1g, RGB(255, 255, 255)},
      {px8g, RGB(grey, grey, grey)},
      {px16g, RGB(grey, grey, grey)},
      {px24RGB, o},
      {px32f, RGB(fgrey, fgrey, fgrey)},
      {pxCMYK, CmykToRgbPixel(RgbToCmykPixel(o))},
      {pxRGB48, o},
      {pxCIELab, CIELabToRGB(RGBToCIELab(o))},
      {px32RGB, o},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.f));
    auto b = Make(3, 2, c.f);
    b->Fill(0);
    b->SetPixelRGB(2, 1, orange);
    EXPECT_EQ(b->GetPixelRGB(2, 1), c.expected);
    // The neighbour must be untouched. Zero samples in CMYK and Lab need not read back as pure
    // black, so there another unwritten pixel serves as the reference.
    EXPECT_EQ(b->GetPixelRGB(1, 1), (c.f == pxCIELab || c.f == pxCMYK) ? b->GetPixelRGB(0, 0) : RGB(0, 0, 0));
  }
  auto m = Make(9, 1, px1g);
  m->Fill(0);
  // The weighted grey of this colour would be 21 / 100 = 0, so the bit cannot come from the grey
  // level. Pixel 8 is the top bit of the second byte, 0x80.
  m->SetPixelRGB(8, 0, 0x010000);  // any non-zero channel sets the bit
  EXPECT_EQ(m->Scanline(0)[1], 0x80);
  auto p = Make(2, 1, px8p);
  p->SetPixel8(0, 0, 4);
  // No nearest colour is looked up: a paletted pixel keeps its index.
  p->SetPixelRGB(0, 0, 0xFFFFFF);
  EXPECT_EQ(p->GetPixel8(0, 0), 4);
  auto c32 = Make(1, 1, px32RGB);
  // The colour has no alpha part, and the pixel's top byte is written as 0xFF.
  c32->SetPixelRGB(0, 0, 0x123456);
  EXPECT_EQ(c32->GetPixel32RGB(0, 0), 0xFF123456u);
}

TEST(AccessTest, Palette) {
  auto p = Make(2, 2, px8p);
  ASSERT_EQ(p->GetPaletteLength(), 256);
  int changes = 0;
  // Only the accepted change notifies; the two calls with a bad index do not.
  p->SetOnChange(TNotifyEvent([&](TObject*) { ++changes; }));
  p->SetPaletteColor(5, RGB(1, 2, 3));
  p->SetPaletteColor(256, RGB(9, 9, 9));  // out of range: ignored
  p->SetPaletteColor(-1, RGB(9, 9, 9));
  EXPECT_EQ(changes, 1);
  // A marker value: a read out of range must leave the caller's variable as it was.
  TRGB c = RGB(7, 7, 7);
  p->GetPaletteColor(300, c);
  EXPECT_EQ(c, RGB(7, 7, 7));
  p->GetPaletteColor(5, c);
  EXPECT_EQ(c, RGB(1, 2, 3));
  p->SetPixel8(1, 1, 5);
  EXPECT_EQ(p->GetPixelRGB(1, 1), RGB(1, 2, 3));
  p->SetPaletteUsed(1000);  // stored without checks
  EXPECT_EQ(p->GetPaletteUsed(), 1000);

  TBitmap vcl;
  vcl.SetPixelFormat(pf8bit);
  vcl.SetSize(2, 2);
  std::vector<TRGBQuad> table(256);
  table[2].rgbRed = 200;
  table[2].rgbBlue = 50;
  vcl.SetColorTable(table);
  TPXBitmap q;
  // No pixels are allocated here, so a palette can be loaded on its own. It has 256 entries
  // although 3 is passed.
  q.LoadPaletteFromTBitmap(&vcl, 3);
  ASSERT_EQ(q.GetPaletteLength(), 256);
  EXPECT_EQ(q.GetPalette()[2], RGB(200, 0, 50));
}

// A whole palette set at once: a px8p bitmap keeps 256 entries, and a platform bitmap that holds
// the pixels shows the new colours.
TEST(AccessTest, SetPaletteKeepsThePalettedShape) {
  struct Case {
    TPXPixelFormat Format;
    TPXBitmapLocation Location;
    int32_t Count;   // colours handed over: entry i is (i, 2i, 3i)
    int32_t Length;  // the palette's length afterwards
  };
  const Case cases[] = {
      {px8p, pxMemory, 3, 256}, {px8p, pxMemory, 300, 256}, {px8p, pxMemory, 0, 256},
      {px8p, pxTBitmap, 3, 256}, {px24RGB, pxMemory, 3, 3},
  };
  // A px8p palette is padded or cut to 256: with 3 colours, entries 3 to 255 become zero, and with
  // 300 the last 44 are dropped. A px24RGB bitmap takes the list at its own length.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.Format) << " " << static_cast<int>(c.Location) << " "
                                      << c.Count);
    TPXBitmap b;
    // The location is chosen before Allocate, which creates the storage. The assertion on it makes
    // sure the case really runs in the storage it names.
    b.SetLocation(c.Location);
    ASSERT_TRUE(b.Allocate(2, 1, c.Format));
    ASSERT_EQ(b.Location(), c.Location);
    std::vector<TRGB> colours(static_cast<size_t>(c.Count));
    for (int32_t i = 0; i < c.Count; ++i)
      colours[i] = RGB(uint8_t(i), uint8_t(2 * i), uint8_t(3 * i));
    // The components wrap at 256, so entry 200 is (200, 144, 88).
    b.SetPalette(colours);
    ASSERT_EQ(b.GetPaletteLength(), c.Length);
    for (int32_t i = 0; i < c.Length; ++i)
      ASSERT_EQ(b.GetPalette()[i], i < c.Count ? colours[i] : TRGB{}) << i;
    if (c.Format == px8p) {
      b.SetPixel8(1, 0, 2);
      EXPECT_EQ(b.GetPixelRGB(1, 0), c.Count > 2 ? RGB(2, 4, 6) : TRGB{});
    }
    // Entered only when a platform bitmap holds the pixels. Its own colour table must have
    // followed the change, so entry 2 reads (2, 4, 6).
    if (TBitmap* vcl = b.PeekVclBitmap()) {
      const auto table = vcl->ColorTable();
      ASSERT_GE(table.size(), 3u);
      EXPECT_EQ(table[2].rgbRed, 2);
      EXPECT_EQ(table[2].rgbGreen, 4);
      EXPECT_EQ(table[2].rgbBlue, 6);
    }
  }
}

}  // namespace
