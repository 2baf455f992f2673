// The PNG reader: every colour type and depth (plain and native layouts), interlacing and
// progress, preview-only parameters, damaged files and the stream contract.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/pngfilt.h"
#include "core/pxsettings.h"
#include "io/pixoranio_registry.h"
#include "tests/codecs/PngTestSupport.h"

using namespace pngtest;

namespace {

// One row of the layout table. The first four settings shape the file that SpecFor describes,
// Native goes to the decoder as NativePixelFormat, and Format is the pixel format the decoder must
// then choose. Name becomes the test's suffix, so within the table it must be unique and made of
// letters and digits. Tests that build a row on the spot leave it empty.
struct ReadCase {
  const char* Name;
  int ColorType;
  int Depth;
  bool Trns;
  bool Native;
  TPXPixelFormat Format;
};

// Fills a PngSpec with repeatable values, so two calls with the same arguments describe the same
// picture. The default width of 13 is no multiple of 8, so rows of 1, 2 and 4-bit samples end in a
// partly used byte.
PngSpec SpecFor(const ReadCase& C, int W = 13, int H = 5) {
  PngSpec s;
  s.Width = W;
  s.Height = H;
  s.ColorType = C.ColorType;
  s.Depth = C.Depth;
  const int ch = ChannelsOf(C.ColorType);
  const uint32_t range = C.ColorType == PNG_COLOR_TYPE_PALETTE ? (C.Depth == 8 ? 256u : 1u << C.Depth)
                                                               : (C.Depth == 16 ? 65536u : 1u << C.Depth);
  // The factor is odd and range is a power of two, so the values run through the whole range
  // before they repeat. At depth 8 the first three are 11, 250 and 233.
  for (int i = 0; i < s.Width * s.Height * ch; ++i)
    s.Samples.push_back(static_cast<uint16_t>((uint32_t(i) * 7919u + 11u) % range));
  if (C.ColorType == PNG_COLOR_TYPE_PALETTE) {
    // The three channels differ, so swapped ones show up. Entry 5 is red 16, green 250, blue 35
    // and entry 2 is 7, 253, 14; the preview test expects exactly these, so the formula can't
    // change alone.
    for (uint32_t i = 0; i < range; ++i)
      s.Palette.push_back(png_color{uint8_t(i * 3 + 1), uint8_t(255 - i), uint8_t(i * 7)});
    // The list is shorter than the palette, so entries from index 3 on must read as opaque. It
    // needs a depth of at least 2, as a 1-bit palette has only two entries.
    if (C.Trns) s.TrnsAlpha = {0, 90, 180};
  } else if (C.Trns) {
    s.HasTrnsColor = true;
    // The transparent colour is taken from the first pixel, so at least that pixel must come out
    // with alpha 0.
    s.TrnsColor.gray = s.Samples[0];
    if (ch == 3) {
      s.TrnsColor.red = s.Samples[0];
      s.TrnsColor.green = s.Samples[1];
      s.TrnsColor.blue = s.Samples[2];
    }
  }
  return s;
}

// Reduces a sample to 8 bits. Depth 16 keeps the high byte, so 0xABCD gives 0xAB; lower depths are
// scaled so that the largest value gives 255, as 2 at depth 2 gives 2 * 255 / 3 = 170.
uint8_t To8(uint16_t V, int Depth) {
  if (Depth == 16) return uint8_t(V >> 8);
  return uint8_t(V * 255 / ((1 << Depth) - 1));
}

// What pixel I must read as (0xRRGGBBAA), worked out from the samples.
uint32_t Expected(const PngSpec& S, const ReadCase& C, int I) {
  const int ch = ChannelsOf(S.ColorType);
  const uint16_t* v = &S.Samples[size_t(I) * ch];
  uint8_t r, g, b, a = 255;
  switch (S.ColorType) {
    case PNG_COLOR_TYPE_PALETTE: {
      const png_color& p = S.Palette[v[0]];
      r = p.red, g = p.green, b = p.blue;
      // Indices past the end of the tRNS list keep the alpha of 255 set above.
      if (v[0] < S.TrnsAlpha.size()) a = S.TrnsAlpha[v[0]];
      break;
    }
    case PNG_COLOR_TYPE_GRAY:
      r = g = b = To8(v[0], S.Depth);
      // The full sample is compared, not its 8-bit form: two 16-bit greys with the same high byte
      // look alike after To8, yet just the exact match is transparent.
      if (C.Trns && v[0] == S.TrnsColor.gray) a = 0;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      r = g = b = To8(v[0], S.Depth);
      a = To8(v[1], S.Depth);
      break;
    default:
      r = To8(v[0], S.Depth), g = To8(v[1], S.Depth), b = To8(v[2], S.Depth);
      // An alpha sample decides by itself; without one, the colour key counts when all three
      // channels match.
      if (ch == 4) a = To8(v[3], S.Depth);
      else if (C.Trns && v[0] == S.TrnsColor.red && v[1] == S.TrnsColor.green && v[2] == S.TrnsColor.blue) a = 0;
  }
  return uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | a;
}

class PngReadTable : public testing::TestWithParam<ReadCase> {};

// Builds the file with libpng, decodes it and checks each pixel against the samples it was made
// from, so the expected values never pass through the decoder under test.
TEST_P(PngReadTable, DecodesEveryLayout) {
  const ReadCase& c = GetParam();
  const PngSpec s = SpecFor(c);
  Decoded d = Decode(MakePng(s), c.Native);
  ASSERT_FALSE(d.Aborted);
  TPXBitmap* b = d.Bitmap.get();
  ASSERT_EQ(b->PixelFormat(), c.Format);
  ASSERT_EQ(b->Width(), s.Width);
  ASSERT_EQ(b->Height(), s.Height);
  // Native output has an alpha channel just for a palette with tRNS. Otherwise tRNS or a colour
  // type with the alpha bit (grey-alpha, RGBA) calls for one, except at depth 1.
  const bool wantAlpha = c.Native ? c.ColorType == PNG_COLOR_TYPE_PALETTE && c.Trns
                                  : c.Depth > 1 && (c.Trns || (c.ColorType & PNG_COLOR_MASK_ALPHA));
  EXPECT_EQ(b->HasAlphaChannel(), wantAlpha);
  if (wantAlpha) {
    EXPECT_FALSE(b->PeekAlphaChannel()->Full());
  }
  EXPECT_EQ(d.Params->SamplesPerPixel, ChannelsOf(c.ColorType));
  // A palette picture must report 8 bits whatever the depth of its indices: Palette1 expects 8,
  // Grey1 expects 1.
  EXPECT_EQ(d.Params->BitsPerSample, c.ColorType == PNG_COLOR_TYPE_PALETTE ? 8 : c.Depth);
  for (int y = 0; y < s.Height; ++y) {
    for (int x = 0; x < s.Width; ++x) {
      const int i = y * s.Width + x;
      // This is just the pixel's first sample. It is enough for the formats with one sample per
      // pixel; the default branch passes i to Expected, which reads all the channels.
      const uint16_t v = s.Samples[size_t(i) * ChannelsOf(c.ColorType)];
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      switch (c.Format) {
        case px1g: EXPECT_EQ(GetPixelBit(b->Scanline(y), x) != 0, v != 0); break;
        case px8g: EXPECT_EQ(b->Scanline(y)[x], v); break;
        // The file holds 16-bit samples high byte first, while the bitmap must hold them as native
        // uint16_t values.
        case px16g: EXPECT_EQ(reinterpret_cast<const uint16_t*>(b->Scanline(y))[x], v); break;
        case px8p: {
          // A wrong index ends the test here, before it could be blamed on the palette colours or
          // the alpha below.
          ASSERT_EQ(b->Scanline(y)[x], v);
          TRGB col;
          b->GetPaletteColor(v, col);
          // The initialiser of TRGB lists blue first, hence the reversed order against png_color.
          EXPECT_EQ(col, (TRGB{s.Palette[v].blue, s.Palette[v].green, s.Palette[v].red}));
          if (wantAlpha) {
            EXPECT_EQ(b->PeekAlphaChannel()->Scanline(y)[x], v < 3 ? s.TrnsAlpha[v] : 255);
          }
          break;
        }
        default: EXPECT_EQ(Rgba(b, x, y), Expected(s, c, i)); break;
      }
    }
  }
}

constexpr int G = PNG_COLOR_TYPE_GRAY, RGB = PNG_COLOR_TYPE_RGB, P = PNG_COLOR_TYPE_PALETTE,
              GA = PNG_COLOR_TYPE_GRAY_ALPHA, RGBA = PNG_COLOR_TYPE_RGB_ALPHA;

// The pairs show what Native changes: Grey8 gives px24RGB and Grey8Native px8g, while Grey1 is
// px1g both ways. Palette4Native still expects px24RGB, as a palette stays indexed at depth 8
// alone.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PngReadTable,
    testing::Values(ReadCase{"Rgb8", RGB, 8, false, false, px24RGB}, ReadCase{"Rgb16", RGB, 16, false, false, px24RGB},
                    ReadCase{"Rgb8Trns", RGB, 8, true, false, px24RGB},
                    ReadCase{"Rgba8", RGBA, 8, false, false, px24RGB},
                    ReadCase{"Rgba16", RGBA, 16, false, false, px24RGB},
                    ReadCase{"GreyAlpha8", GA, 8, false, false, px24RGB},
                    ReadCase{"GreyAlpha16", GA, 16, false, false, px24RGB},
                    ReadCase{"Grey1", G, 1, false, false, px1g}, ReadCase{"Grey1Native", G, 1, false, true, px1g},
                    ReadCase{"Grey2", G, 2, false, false, px24RGB}, ReadCase{"Grey2Trns", G, 2, true, false, px24RGB},
                    ReadCase{"Grey4", G, 4, false, false, px24RGB}, ReadCase{"Grey8", G, 8, false, false, px24RGB},
                    ReadCase{"Grey8Trns", G, 8, true, false, px24RGB},
                    ReadCase{"Grey16", G, 16, false, false, px24RGB},
                    ReadCase{"Grey16Trns", G, 16, true, false, px24RGB},
                    ReadCase{"Grey8Native", G, 8, false, true, px8g},
                    ReadCase{"Grey16Native", G, 16, false, true, px16g},
                    ReadCase{"Palette1", P, 1, false, false, px24RGB},
                    ReadCase{"Palette2", P, 2, false, false, px24RGB},
                    ReadCase{"Palette4", P, 4, false, false, px24RGB},
                    ReadCase{"Palette4Native", P, 4, false, true, px24RGB},
                    ReadCase{"Palette8", P, 8, false, false, px24RGB},
                    ReadCase{"Palette8Trns", P, 8, true, false, px24RGB},
                    ReadCase{"Palette8Native", P, 8, false, true, px8p},
                    ReadCase{"Palette8TrnsNative", P, 8, true, true, px8p}),
    [](const testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.Name); });

// An 8-bit RGBA picture, the depth being the default of PngSpec. The seed is the same in each
// call, so the plain and the interlaced picture of one size hold equal pixels and can be compared.
PngSpec RgbaPicture(int W, int H, bool Interlaced) {
  PngSpec s;
  s.Width = W;
  s.Height = H;
  s.ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
  s.Interlaced = Interlaced;
  uint32_t seed = 12345;  // noise, which deflate cannot shrink
  for (int i = 0; i < W * H * 4; ++i) {
    // The unsigned product wraps modulo 2^32, which is well defined, and the top byte becomes the
    // sample.
    seed = seed * 1103515245u + 12345u;
    s.Samples.push_back(uint16_t(seed >> 24));
  }
  return s;
}

// Decodes with a progress event recording its values per call.
struct ProgressRun {
  std::vector<int32_t> Values;
  // The default of -1 matches no call, as the indices start at 0; with 4 the flag is set during
  // the fifth call.
  int32_t AbortAt = -1;  // call index at which the event sets the flag
  // The event and the decoder share this flag, so a failed decode shows here as well as a
  // requested abort.
  TPXAbortFlag Flag{false};
  TPXBitmap Bitmap;
  TIOParams Params;
  TPXProgressRecord Progress;

  // Neither Values nor Flag is cleared first, so each file needs a fresh ProgressRun. The event
  // holds a pointer to this object, which therefore has to stay where it is during the decode.
  void Run(const std::string& File) {
    TCustomMemoryStream stream(File.data(), static_cast<int64_t>(File.size()));
    InitProgressRecord(nullptr, &Flag, Progress, TPXProgressEvent([this](TObject*, int32_t per) {
                         Values.push_back(per);
                         // The value has just been appended, so the size less one is the index of
                         // the current call.
                         if (int32_t(Values.size()) - 1 == AbortAt) Flag = true;
                       }));
    DecodePngStream(&stream, &Bitmap, &Params, Progress, false);
  }
};

TEST(PngRead, InterlacedEqualsPlainAndCountsSevenPasses) {
  const int w = 37, h = 23;
  Decoded plain = Decode(MakePng(RgbaPicture(w, h, false)));
  ProgressRun run;
  run.Run(MakePng(RgbaPicture(w, h, true)));
  ASSERT_FALSE(run.Flag);
  EXPECT_TRUE(run.Params.PNG_Interlaced);
  EXPECT_FALSE(plain.Params->PNG_Interlaced);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(Rgba(&run.Bitmap, x, y), Rgba(plain.Bitmap.get(), x, y)) << x << "," << y;
  // Each of the seven passes counts the full height, here 7 * 23 = 161, although most passes hold
  // fewer rows.
  EXPECT_EQ(run.Progress.Count, 7 * h);
  // Each pass restarts; within a pass the values rise strictly, never above 100.
  int restarts = 0;
  for (size_t i = 0; i < run.Values.size(); ++i) {
    EXPECT_LE(run.Values[i], 100);
    if (i > 0 && run.Values[i] <= run.Values[i - 1]) ++restarts;
  }
  EXPECT_EQ(run.Values.back(), 100);
  // Seven passes have six borders between them, so a seventh restart would mean a fall inside a
  // pass.
  EXPECT_LE(restarts, 6);
  // Fewer calls than counted rows: the event must not fire once for every row.
  EXPECT_LT(run.Values.size(), size_t(7 * h));
}

// Every layout that is split or expanded on the way, and sizes with empty Adam7 passes.
TEST(PngRead, InterlacedTwinsOfEveryKind) {
  struct Case {
    ReadCase Layout;
    int W, H;
  };
  // At 3 x 2 the Adam7 passes 2, 3 and 5 are empty, as they start at column 4, row 4 and row 2. At
  // 1 x 9 the passes 2, 4 and 6 are empty, as they start at columns 4, 2 and 1.
  for (const Case& c : {Case{{"", RGBA, 8, false, false, px24RGB}, 3, 2},
                        Case{{"", RGBA, 8, false, false, px24RGB}, 1, 9},
                        Case{{"", GA, 16, false, false, px24RGB}, 10, 7},
                        Case{{"", P, 1, false, false, px24RGB}, 11, 9},
                        Case{{"", P, 8, true, false, px24RGB}, 9, 17}, Case{{"", P, 8, true, true, px8p}, 9, 17},
                        Case{{"", RGB, 16, false, false, px24RGB}, 6, 5}, Case{{"", G, 1, false, false, px1g}, 13, 3},
                        Case{{"", G, 2, true, false, px24RGB}, 7, 7}}) {
    PngSpec s = SpecFor(c.Layout, c.W, c.H);
    Decoded plain = Decode(MakePng(s), c.Layout.Native);
    // Both files come from the same spec and differ in this setting alone, so any difference in
    // the bitmaps comes from the interlacing.
    s.Interlaced = true;
    Decoded twin = Decode(MakePng(s), c.Layout.Native);
    SCOPED_TRACE(testing::Message() << s.ColorType << "/" << s.Depth << " " << c.W << "x" << c.H);
    ASSERT_FALSE(twin.Aborted);
    ASSERT_EQ(twin.Bitmap->PixelFormat(), plain.Bitmap->PixelFormat());
    ASSERT_EQ(twin.Bitmap->HasAlphaChannel(), plain.Bitmap->HasAlphaChannel());
    // Bytes in use per row, rounded up: 13 pixels of 1 bit take 2. Padding after them is not
    // compared, but the spare bits of the last byte are, so both decodes must leave them equal.
    const size_t bytes = (size_t(c.W) * PixelFormatBits(plain.Bitmap->PixelFormat()) + 7) / 8;
    for (int y = 0; y < c.H; ++y) {
      EXPECT_EQ(std::memcmp(twin.Bitmap->Scanline(y), plain.Bitmap->Scanline(y), bytes), 0) << y;
      if (plain.Bitmap->HasAlphaChannel()) {
        const uint8_t* a = twin.Bitmap->PeekAlphaChannel()->Scanline(y);
        EXPECT_EQ(std::memcmp(a, plain.Bitmap->PeekAlphaChannel()->Scanline(y), size_t(c.W)), 0) << y;
      }
    }
  }
}

TEST(PngRead, AbortFromProgressStopsAfterTheRow) {
  const int w = 8, h = 200;  // one per-cent value per two rows
  ProgressRun run;
  run.AbortAt = 4;
  run.Run(MakePng(RgbaPicture(w, h, false)));
  EXPECT_TRUE(run.Flag);
  // Each row is half a per cent, rounded down: row 1 gives 0, row 2 gives 1 and row 8 gives 4. The
  // odd rows after the first bring no new value and so no call.
  EXPECT_EQ(run.Values, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(run.Progress.Count, 8);  // the value 4 came with row 8
  // Interlaced: a row of the first pass counts 8 picture rows; its second row brings 1 per cent.
  ProgressRun adam7;
  adam7.AbortAt = 1;
  adam7.Run(MakePng(RgbaPicture(w, h, true)));
  EXPECT_TRUE(adam7.Flag);
  EXPECT_EQ(adam7.Values, (std::vector<int32_t>{0, 1}));
  // The total is 7 * 200 = 1400, so 8 counted rows are still 0 per cent and 16 are 1.
  EXPECT_EQ(adam7.Progress.Count, 16);
}

// The bitmap gets a size, format and content unlike the file's beforehand, so a preview that
// touched it would be noticed.
TEST(PngRead, PreviewFillsParametersAndLeavesTheBitmap) {
  PngSpec s = SpecFor(ReadCase{"", PNG_COLOR_TYPE_PALETTE, 4, true, false, px24RGB});
  s.Interlaced = true;
  s.HasPhys = true;
  // Both values are pixels per metre: 2835 * 0.0254 is 72.01 and 11811 * 0.0254 is 299.9994. The
  // second must become 300, so the conversion has to round and not cut off.
  s.PhysX = 2835;
  s.PhysY = 11811;
  s.HasBackground = true;
  s.Background.index = 2;
  s.Texts = {{"Title", "Reflection"}, {"Author", "me"}};
  TPXBitmap bitmap;
  bitmap.Allocate(3, 2, px8g);
  bitmap.Fill(77);
  TIOParams params;
  TPXAbortFlag flag{false};
  TPXProgressRecord progress;
  InitProgressRecord(nullptr, &flag, progress, TPXProgressEvent());
  const std::string file = MakePng(s);
  TCustomMemoryStream stream(file.data(), static_cast<int64_t>(file.size()));
  DecodePngStream(&stream, &bitmap, &params, progress, true);
  EXPECT_FALSE(flag);
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.PixelFormat(), px8g);
  EXPECT_EQ(bitmap.Scanline(1)[2], 77);
  EXPECT_EQ(params.Width, 13);
  EXPECT_EQ(params.Height, 5);
  EXPECT_EQ(params.OriginalWidth, 13);
  EXPECT_EQ(params.BitsPerSample, 8);
  EXPECT_EQ(params.SamplesPerPixel, 1);
  EXPECT_EQ(params.DpiX, 72);
  EXPECT_EQ(params.DpiY, 300);
  EXPECT_EQ(params.ImageCount, 1);
  EXPECT_TRUE(params.PNG_Interlaced);
  ASSERT_EQ(params.ColorMapCount, 16);
  EXPECT_EQ(params.ColorMap[5], (TRGB{35, 250, 16}));
  // The background is stored as index 2 and must come back as that entry's colour, red 7, green
  // 253, blue 14.
  EXPECT_EQ(params.PNG_Background, (TRGB{14, 253, 7}));
  EXPECT_EQ(params.PNG_TextKeys, (std::vector<std::string>{"Title", "Author"}));
  EXPECT_EQ(params.PNG_TextValues, (std::vector<std::string>{"Reflection", "me"}));
}

TEST(PngRead, ResolutionAndBackground) {
  struct Case {
    bool Phys;
    png_uint_32 X;
    int Unit;
    int32_t Dpi;
  };
  // The decodes below fall back to this value, so it has to be set before them.
  GlobalSettingsInstance()->FDefaultDPIX = 300;
  // The default applies without pHYs, with an unknown unit and with a density of 0. Otherwise the
  // value is converted from metres: 3937 * 0.0254 is 99.9998, which gives 100.
  for (const Case& c : {Case{false, 0, 0, 300}, Case{true, 2835, PNG_RESOLUTION_UNKNOWN, 300},
                        Case{true, 2835, PNG_RESOLUTION_METER, 72}, Case{true, 0, PNG_RESOLUTION_METER, 300},
                        Case{true, 3937, PNG_RESOLUTION_METER, 100}}) {
    PngSpec s = SpecFor(ReadCase{"", PNG_COLOR_TYPE_RGB, 16, false, false, px24RGB});
    s.HasPhys = c.Phys;
    s.PhysX = s.PhysY = c.X;
    s.PhysUnit = c.Unit;
    s.HasBackground = true;
    s.Background.red = 0x1234;
    s.Background.green = 0xABCD;
    s.Background.blue = 0xFF00;
    Decoded d = Decode(MakePng(s));
    EXPECT_EQ(d.Params->DpiX, c.Dpi) << c.X << " unit " << c.Unit;
    EXPECT_EQ(d.Params->DpiY, c.Dpi);
    // The 16-bit background keeps its high bytes: red 0x1234 becomes 0x12, listed last because
    // TRGB starts with blue.
    EXPECT_EQ(d.Params->PNG_Background, (TRGB{0xFF, 0xAB, 0x12}));
  }
  // Without bKGD the field keeps its value.
  TPXBitmap bitmap;
  TIOParams params;
  params.PNG_Background = TRGB{1, 2, 3};
  // This record never goes through InitProgressRecord, so the decoder must also cope with a
  // default one that was given no flag and no event.
  TPXProgressRecord progress;
  const std::string file = MakePng(SpecFor(ReadCase{"", PNG_COLOR_TYPE_GRAY, 8, false, false, px24RGB}));
  TCustomMemoryStream stream(file.data(), static_cast<int64_t>(file.size()));
  DecodePngStream(&stream, &bitmap, &params, progress, false);
  EXPECT_EQ(params.PNG_Background, (TRGB{1, 2, 3}));
}

TEST(PngRead, TruncatedFileKeepsItsRowsAndSetsTheFlag) {
  // Large enough for many IDAT reads, so that half the file holds whole rows.
  PngSpec s = RgbaPicture(256, 256, false);
  const std::string whole = MakePng(s);
  Decoded full = Decode(whole);
  // The second cut drops just the IEND chunk, which is 12 bytes long. Signature and IHDR take 8 +
  // 25 = 33 bytes, so 40 ends inside the next chunk's header and 10 inside the length field of
  // IHDR.
  for (size_t cut : {whole.size() / 2, whole.size() - 12, size_t(40), size_t(10)}) {
    Decoded d;
    EXPECT_NO_THROW(d = Decode(whole.substr(0, cut))) << cut;
    EXPECT_TRUE(d.Aborted) << cut;
    if (cut == whole.size() / 2) {
      ASSERT_EQ(d.Bitmap->Width(), 256);
      for (int x = 0; x < 256; ++x) EXPECT_EQ(Rgba(d.Bitmap.get(), x, 3), Rgba(full.Bitmap.get(), x, 3));
    }
  }
  // Interlaced: the early passes are kept (pixel 0 of row 0 comes first).
  const std::string adam7 = MakePng(RgbaPicture(256, 256, true));
  Decoded d = Decode(adam7.substr(0, adam7.size() / 2));
  EXPECT_TRUE(d.Aborted);
  EXPECT_EQ(Rgba(d.Bitmap.get(), 0, 0), Rgba(full.Bitmap.get(), 0, 0));
  // Pixel (8, 8) belongs to the first pass too, which takes every eighth column and row. The plain
  // picture serves as reference because RgbaPicture repeats its noise.
  EXPECT_EQ(Rgba(d.Bitmap.get(), 8, 8), Rgba(full.Bitmap.get(), 8, 8));
}

TEST(PngRead, ExtraCompressedDataIsTolerated) {
  // 3 x 2 RGB rows, filter 0, and bytes after the end of the deflate stream inside IDAT.
  std::string raw;
  for (int y = 0; y < 2; ++y) {
    // Each row starts with its own filter byte; 0 means that the samples follow unchanged.
    raw += '\0';
    for (int x = 0; x < 3; ++x) raw += std::string{char(10 * x), char(20 * y), char(200)};
  }
  // Chunk computes the CRC over the extra bytes as well, so the chunk itself is valid and just the
  // data after the deflate stream is out of place.
  const std::string file = Signature() + Ihdr(3, 2, 8, 2) + Chunk("IDAT", Deflate(raw) + "garbage!") +
                           Chunk("IEND", "");
  Decoded d = Decode(file);
  EXPECT_FALSE(d.Aborted);
  EXPECT_EQ(Rgba(d.Bitmap.get(), 2, 1), 0x1414C8FFu);  // (20, 20, 200)
}

TEST(PngRead, OnePaletteEntryForOneBitReadsBlack) {
  // 1-bit palette whose PLTE holds only entry 0: pixels of index 1 have no colour.
  const std::string file = Signature() + Ihdr(8, 1, 1, 3) + Chunk("PLTE", std::string{'\xC8', '\x64', '\x32'}) +
                           Chunk("IDAT", Deflate(std::string{'\0', '\x0F'})) + Chunk("IEND", "");
  Decoded d = Decode(file);
  EXPECT_FALSE(d.Aborted);
  ASSERT_EQ(d.Bitmap->PixelFormat(), px24RGB);
  EXPECT_EQ(Rgba(d.Bitmap.get(), 0, 0), 0xC86432FFu);
  // The row byte 0x0F gives index 0 to pixels 0 to 3 and index 1 to pixels 4 to 7. The missing
  // entry must read as opaque black, without failing the file.
  EXPECT_EQ(Rgba(d.Bitmap.get(), 7, 0), 0x000000FFu);
  EXPECT_EQ(d.Params->ColorMapCount, 1);
}

TEST(PngRead, LatinTextBecomesUtf8) {
  PngSpec s = SpecFor(ReadCase{"", PNG_COLOR_TYPE_GRAY, 8, false, false, px24RGB});
  // The byte E9 is U+00E9 in Latin-1, the character set of tEXt, and becomes the two bytes C3 A9
  // in UTF-8. Key and value must both be converted.
  s.Texts = {{"Caf\xE9", "\xE9"}};
  Decoded d = Decode(MakePng(s));
  ASSERT_EQ(d.Params->PNG_TextValues.size(), 1u);
  EXPECT_EQ(d.Params->PNG_TextKeys[0], "Caf\xC3\xA9");
  EXPECT_EQ(d.Params->PNG_TextValues[0], "\xC3\xA9");
}

TEST(PngRead, StreamPositionAndSignature) {
  const std::string png = MakePng(RgbaPicture(6, 3, false));
  // The picture starts at offset 21, so both the signature check and the decoder must work from
  // the current position and not from the start of the stream.
  const std::string file = std::string(21, 'x') + png;
  TCustomMemoryStream stream(file.data(), static_cast<int64_t>(file.size()));
  EXPECT_FALSE(HasPngSignature(&stream));
  EXPECT_EQ(stream.Position(), 0);
  stream.SetPosition(21);
  EXPECT_TRUE(HasPngSignature(&stream));
  EXPECT_EQ(stream.Position(), 21);
  TPXBitmap bitmap;
  TIOParams params;
  TPXAbortFlag flag{false};
  TPXProgressRecord progress;
  InitProgressRecord(nullptr, &flag, progress, TPXProgressEvent());
  DecodePngStream(&stream, &bitmap, &params, progress, false);
  EXPECT_FALSE(flag);
  Decoded direct = Decode(png);
  EXPECT_EQ(Rgba(&bitmap, 5, 2), Rgba(direct.Bitmap.get(), 5, 2));
  // Fewer than eight bytes: no match, the position stays.
  const std::string tiny("\x89PN", 3);
  TCustomMemoryStream small(tiny.data(), 3);
  EXPECT_FALSE(HasPngSignature(&small));
  EXPECT_EQ(small.Position(), 0);
}

TEST(PngRead, GarbageAndHugeHeadersSetTheFlag) {
  // An empty stream, plain text, a header asking for 10^12 RGBA pixels (4 * 10^12 bytes), and RGB
  // at depth 3, which PNG does not allow. Each must end with the flag set and no exception.
  for (const std::string& file :
       {std::string(), std::string("not a png at all"), Signature() + Ihdr(1000000, 1000000, 8, 6) + Chunk("IEND", ""),
        Signature() + Ihdr(4, 4, 3, 2) + Chunk("IEND", "")}) {
    Decoded d;
    EXPECT_NO_THROW(d = Decode(file));
    EXPECT_TRUE(d.Aborted);
  }
}

TEST(PngRead, ThroughTheFormatTable) {
  const TPXFormatRow* row = FormatRow(pxftPNG);
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->Decode && row->Encode && row->Signature);
  EXPECT_TRUE(row->Rules.AlphaMaskOnSave);
  EXPECT_FALSE(row->Rules.MaskToAlpha);
  const std::string file = MakePng(RgbaPicture(4, 4, false));
  TCustomMemoryStream stream(file.data(), static_cast<int64_t>(file.size()));
  // The same stream is decoded next, so this check must leave the position at the start of the
  // signature.
  EXPECT_TRUE(row->Signature(&stream));
  TPXBitmap bitmap;
  TIOParams params;
  TPXAbortFlag flag{false};
  TPXProgressRecord progress;
  InitProgressRecord(nullptr, &flag, progress, TPXProgressEvent());
  std::unique_ptr<TPXMask> mask;
  EXPECT_EQ(row->Decode(&stream, &bitmap, &params, progress, false, mask), 0);
  EXPECT_FALSE(flag);
  // The transparency has to arrive in the bitmap's alpha channel, not in the separate mask.
  EXPECT_EQ(mask, nullptr);
  EXPECT_TRUE(bitmap.HasAlphaChannel());
  // The temporary from Decode lives until the end of the whole statement, so its bitmap is still
  // there when Rgba reads it.
  EXPECT_EQ(Rgba(&bitmap, 3, 3), Rgba(Decode(file).Bitmap.get(), 3, 3));
}

}  // namespace
