// Colour routines: grey, palette reduction, two colours to 1 bit, negatives.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>

#include "core/pxcolorspace.h"
#include "core/pxicc.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "proc/pixoranproc_reduce.h"
#include "tests/proc/ProcTestSupport.h"

namespace {

TEST(ColourReduce, GreyOfTheRectangleOnlyWithBoundedProgress) {
  auto b = Make(4, 3, px24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) b->SetPixel24(x, y, TRGB{0, 0, 255});
  b->SetPixel24(1, 1, TRGB{255, 255, 255});
  std::vector<int> per;
  // The right edge is exclusive: columns 1 and 2 change and column 3 stays. The bottom edge of 5
  // lies past the 3 rows and must be cut to the picture.
  ConvertRectToGray(b.get(), 1, 0, 3, 5, TPXProgressEvent([&](TObject*, int32_t p) { per.push_back(p); }), nullptr);
  EXPECT_EQ(b->GetPixelRGB(1, 0), (TRGB{53, 53, 53}));
  EXPECT_EQ(b->GetPixelRGB(2, 2), (TRGB{53, 53, 53}));
  EXPECT_EQ(b->GetPixelRGB(1, 1), (TRGB{255, 255, 255}));
  EXPECT_EQ(b->GetPixelRGB(0, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(b->GetPixelRGB(3, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(per, (std::vector<int>{40, 80, 100}));  // the formula alone would give 120 last
  // A px8g picture is grey already, so its values must come through untouched instead of being
  // weighted again.
  auto g = Make(2, 1, px8g);
  g->SetPixel8(0, 0, 7);
  ConvertRectToGray(g.get(), 0, 0, 2, 1, {}, nullptr);
  EXPECT_EQ(g->GetPixel8(0, 0), 7);
}

TEST(ColourReduce, GreyOfLongRowsAndOtherWeights) {
  // Rows long enough for the wide path, an odd start, and weights summing past 100 (clamped).
  TPXPixoranGlobalSettings* st = GlobalSettingsInstance();
  // The weights live in settings shared by the whole process, and the tests that expect 53 for
  // pure red depend on a red weight of 21, so the old values are kept for restoring.
  const int32_t saved[3] = {st->FGrayWeightRed, st->FGrayWeightGreen, st->FGrayWeightBlue};
  for (const auto& w : {std::array<int32_t, 3>{21, 71, 8}, std::array<int32_t, 3>{30, 59, 11},
                        std::array<int32_t, 3>{90, 90, 90}}) {
    st->FGrayWeightRed = w[0];
    st->FGrayWeightGreen = w[1];
    st->FGrayWeightBlue = w[2];
    // The converted span is 50 pixels, from 1 to 51. That is no multiple of 4, 8 or 16, so code
    // working in blocks is left with a remainder to finish.
    auto b = Make(53, 2, px24RGB);
    std::mt19937 rng(w[0]);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 53; ++x) b->SetPixel24(x, y, TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
    auto before = TPXBitmap::CreateCopy(b.get());
    ConvertRectToGray(b.get(), 1, 0, 52, 2, {}, nullptr);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 53; ++x) {
        const TRGB c = before->GetPixelRGB(x, y);
        // The three products are added before the one division, and the fraction is dropped. With
        // weights of 90, a grey of 100 gives 27000 / 100 = 270, which is held at 255.
        const int g = std::min(255, (c.r * w[0] + c.g * w[1] + c.b * w[2]) / 100);
        // Pixels 0 and 52 lie just outside the span and must keep their colour, which catches a
        // wide write running over either end.
        const TRGB want = x >= 1 && x < 52 ? TRGB{uint8_t(g), uint8_t(g), uint8_t(g)} : c;
        ASSERT_EQ(b->GetPixelRGB(x, y), want) << x << "," << y << " weights " << w[0];
      }
  }
  st->FGrayWeightRed = saved[0];
  st->FGrayWeightGreen = saved[1];
  st->FGrayWeightBlue = saved[2];
}

TEST(ColourReduce, NearestPaletteIndexAndGrey) {
  const std::array<TRGB, 3> pal = {TRGB{0, 0, 0}, TRGB{10, 10, 10}, TRGB{10, 10, 10}};
  EXPECT_EQ(FindNearestPaletteIndex(pal, 0x0B0B0B), 1);  // first of the ties
  EXPECT_EQ(FindNearestPaletteIndex(pal, 0x020202), 0);
  // An empty palette gives index 0, so a caller has to make sure that there is an entry before
  // using the result.
  EXPECT_EQ(FindNearestPaletteIndex({}, 0x020202), 0);
  EXPECT_EQ(ColorToGrayLevel(0xFF0000), 53);
}

TEST(ColourReduce, QuantizeAndDither) {
  // Blue and green together make all 256 pixels different, so 16 colours cannot be reached without
  // merging.
  auto b = Make(32, 8, px24RGB);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x) b->SetPixel24(x, y, TRGB{uint8_t(x * 8), uint8_t(y * 30), uint8_t(255 - x * 8)});
  // The target starts with the wrong size and format on purpose: the call must set up both itself.
  auto d = Make(1, 1, px8g);
  DitherToPalette8(b.get(), d.get(), 16);
  EXPECT_EQ(d->PixelFormat(), px8p);
  EXPECT_EQ(d->Width(), 32);
  EXPECT_EQ(d->GetPaletteUsed(), 16);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_LT(d->GetPixel8(x, y), 16);

  std::array<TRGB, 16> pal{};
  QuantizeToPalette(b.get(), 16, pal, {}, nullptr);
  std::set<uint32_t> colours;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x) {
      const TRGB c = b->GetPixelRGB(x, y);
      colours.insert(c.r << 16 | c.g << 8 | c.b);
      // The picture is rewritten with exact palette entries, not merely close ones, so every pixel
      // must be found in the returned palette.
      ASSERT_NE(std::find(pal.begin(), pal.end(), c), pal.end());
    }
  EXPECT_LE(colours.size(), 16u);

  // One pixel wide: 5/16 of the error goes down (grey ramp 0, 255): 100 gives 131 below,
  // 95 gives 124 (7/16 would give 136).
  for (auto [v, below] : {std::pair{100, 1}, std::pair{95, 0}}) {
    auto col = Make(1, 2, px24RGB);
    col->SetPixel24(0, 0, TRGB{uint8_t(v), uint8_t(v), uint8_t(v)});
    col->SetPixel24(0, 1, TRGB{uint8_t(v), uint8_t(v), uint8_t(v)});
    auto out = Make(1, 1, px8g);
    DitherToPalette8(col.get(), out.get(), 2);
    // The lower pixel only tests the error share if the upper one became black and passed on its
    // whole value. 131 is then nearer to 255, and 124 nearer to 0.
    ASSERT_EQ(out->GetPixelRGB(0, 0), (TRGB{}));
    EXPECT_EQ(out->GetPixel8(0, 1), below) << v;
  }
}

TEST(ColourReduce, TwoColoursToOneBit) {
  // Black text on white, the first pixel white.
  auto b = Make(9, 4, px24RGB);
  b->Fill(0xFFFFFF);
  b->SetPixel24(3, 1, TRGB{0, 0, 0});
  // Column 8 falls in the second byte of a 1-bit row, so this pixel checks the step across the
  // byte boundary.
  b->SetPixel24(8, 3, TRGB{0, 0, 0});
  TRGB c0, c1;
  auto mono = ConvertBiColorTo1Bit(b.get(), c0, c1);
  ASSERT_TRUE(mono);
  // The darker colour comes first and gets bit 0, although white is the first colour met in the
  // picture.
  EXPECT_EQ(c0, (TRGB{0, 0, 0}));
  EXPECT_EQ(c1, (TRGB{255, 255, 255}));
  EXPECT_EQ(GetPixelBit(mono->Scanline(1), 3), 0);
  EXPECT_EQ(GetPixelBit(mono->Scanline(3), 8), 0);
  EXPECT_NE(GetPixelBit(mono->Scanline(0), 0), 0);
  // A palette picture goes by its colours too.
  auto p = Make(3, 1, px8p);
  // The lighter colour has the lower index and also appears first, so neither index order nor
  // order of appearance can give the expected result.
  p->SetPaletteColor(0, TRGB{0, 0, 200});
  p->SetPaletteColor(1, TRGB{0, 50, 0});
  p->SetPixel8(0, 0, 0);
  p->SetPixel8(1, 0, 1);
  p->SetPixel8(2, 0, 0);
  mono = ConvertBiColorTo1Bit(p.get(), c0, c1);
  ASSERT_TRUE(mono);
  EXPECT_EQ(c0, (TRGB{0, 50, 0}));  // grey 36 is darker than 42
  EXPECT_EQ(GetPixelBit(mono->Scanline(0), 1), 0);
  // One colour or three: nil.
  b->Fill(0xFFFFFF);
  EXPECT_FALSE(ConvertBiColorTo1Bit(b.get(), c0, c1));
  b->SetPixel24(0, 0, TRGB{1, 1, 1});
  // With the white background this makes three colours. The two dark ones differ by a single step,
  // so near colours must not be counted as one.
  b->SetPixel24(0, 1, TRGB{2, 2, 2});
  EXPECT_FALSE(ConvertBiColorTo1Bit(b.get(), c0, c1));
}

TEST(ColourReduce, NegativeInEveryFormat) {
  auto bits = Make(12, 2, px1g);
  std::memset(bits->Scanline(0), 0, 2);
  std::memset(bits->Scanline(1), 0xFF, 2);
  // The three columns lie inside one byte, so its other bits have to be masked and kept.
  NegativeRect(bits.get(), 2, 0, 5, 2, {}, nullptr);
  for (int x = 0; x < 12; ++x) {
    const bool inside = x >= 2 && x < 5;
    EXPECT_EQ(GetPixelBit(bits->Scanline(0), x) != 0, inside) << x;
    EXPECT_EQ(GetPixelBit(bits->Scanline(1), x) != 0, !inside) << x;
  }
  NegativeRect(bits.get(), 0, 0, 12, 1, {}, nullptr);  // whole bytes and a partial one
  // Bits 2 to 4 were set by the first call, giving 0x38, and its inverse is 0xC7. In the second
  // byte only the upper four bits belong to the 12 columns, so the rest is masked out of the
  // check.
  EXPECT_EQ(bits->Scanline(0)[0], 0xC7);
  EXPECT_EQ(bits->Scanline(0)[1] & 0xF0, 0xF0);

  auto pal = Make(2, 1, px8p);
  pal->SetPaletteColor(3, TRGB{10, 20, 30});
  pal->SetPixel8(0, 0, 3);
  int reports = 0;
  NegativeRect(pal.get(), 0, 0, 2, 1, TPXProgressEvent([&](TObject*, int32_t) { ++reports; }), nullptr);
  // The pixel keeps its index and the palette entry is inverted instead, 255 - 10 = 245 and so on.
  // No progress is reported for this format.
  EXPECT_EQ(pal->GetPixel8(0, 0), 3);
  EXPECT_EQ(pal->GetPixelRGB(0, 0), (TRGB{245, 235, 225}));
  EXPECT_EQ(reports, 0);

  auto g16 = Make(1, 1, px16g);
  g16->SetPixel16(0, 0, 1000);
  NegativeRect(g16.get(), 0, 0, 1, 1, {}, nullptr);
  EXPECT_EQ(g16->GetPixel16(0, 0), 64535);

  auto c32 = Make(1, 1, px32RGB);
  c32->SetPixel32RGB(0, 0, 0x7F102030);
  NegativeRect(c32.get(), 0, 0, 1, 1, {}, nullptr);
  // The fourth byte is not a colour and must survive. Blue is the lowest byte: 255 - 0x30 = 0xCF.
  EXPECT_EQ(c32->Scanline(0)[3], 0x7F);
  EXPECT_EQ(c32->Scanline(0)[0], 0xCF);

  auto f = Make(1, 1, px32f);
  f->SetPixel32f(0, 0, 0.25f);
  NegativeRect(f.get(), 0, 0, 1, 1, {}, nullptr);
  EXPECT_FLOAT_EQ(f->GetPixel32f(0, 0), 0.75f);

  auto w48 = Make(1, 1, pxRGB48);
  w48->SetPixel48(0, 0, {1, 2, 65535});
  NegativeRect(w48.get(), 0, 0, 1, 1, {}, nullptr);
  EXPECT_EQ(w48->GetPixel48(0, 0), (TRGB48{65534, 65533, 0}));

  // Through RGB and back: black becomes white.
  auto lab = Make(1, 1, pxCIELab);
  lab->SetPixelLab(0, 0, RGBToCIELab(TRGB{0, 0, 0}));
  NegativeRect(lab.get(), 0, 0, 1, 1, {}, nullptr);
  // The way through RGB and back may round, so the lightness is only required to be close to the
  // top.
  EXPECT_GE(lab->GetPixelLab(0, 0).l, 250);

  auto cmyk = Make(2, 1, pxCMYK);
  const TCMYK ink{10, 200, 30, 90};
  cmyk->SetPixelCMYK(0, 0, ink);
  cmyk->SetPixelCMYK(1, 0, ink);
  NegativeRect(cmyk.get(), 0, 0, 1, 1, {}, nullptr);
  TRGB rgb = CmykToRgbPixel(ink);
  // The expected value follows the same route, ink to RGB, inverted, and back to ink. The fields
  // are given blue first, as TRGB stores them.
  rgb = TRGB{uint8_t(255 - rgb.b), uint8_t(255 - rgb.g), uint8_t(255 - rgb.r)};
  EXPECT_EQ(cmyk->GetPixelCMYK(0, 0), RgbToCmykPixel(rgb));
  EXPECT_EQ(cmyk->GetPixelCMYK(1, 0), ink);

  auto e = Make(3, 3, px24RGB);
  e->Fill(0);
  NegativeRect(e.get(), 2, 0, 2, 3, {}, nullptr);  // empty
  // The negative start is clipped, which leaves only pixel (0, 0). The neighbour checked below
  // shows that neither this call nor the empty one reached further.
  NegativeRect(e.get(), -5, -5, 1, 1, {}, nullptr);
  EXPECT_EQ(e->GetPixelRGB(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(e->GetPixelRGB(1, 0), (TRGB{0, 0, 0}));
}

}  // namespace
