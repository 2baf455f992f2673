// The Targa codec: row order and mirroring, alpha from pixels and colour maps, the extension
// area, the writer's packets and header, the mended faults (the image ID, depth 4, hostile
// sizes, short data), ImageMagick, netpbm and Pillow both ways, and the I/O component.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/pxtgafil.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_mask.h"
#include "io/pixoranio.h"
#include "io/pxioparams.h"
#include "platform/rtl/SysUtils.h"
#include "tests/codecs/SmallCodecTestSupport.h"

using namespace smallcodec;

namespace {

// One decoded file with all that the decoder hands back. Mask stays null when the decoder finds no
// usable alpha, so tests check it before reading a pixel. The unique_ptr members make the struct
// move-only, and the objects keep their addresses when it is returned.
struct Decoded {
  std::unique_ptr<TPXBitmap> Bitmap = std::make_unique<TPXBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  std::unique_ptr<TPXMask> Mask;
  bool Aborted = false;
};

// Aborted is copied out of the progress helper after the call, because the helper dies with this
// function. Nothing is expected about the flag here, since the tests of bad data want it set, so
// each caller has to check it.
Decoded DecodeTga(const std::string& Data, bool PreviewOnly = false) {
  Decoded d;
  auto s = StreamOf(Data);
  Progressed run;
  DecodeTargaStream(s.get(), d.Bitmap.get(), d.Params.get(), run.Progress, PreviewOnly, d.Mask, false);
  d.Aborted = run.Aborted;
  return d;
}

// Unlike the decoder helper, this one fails the test by itself when the encoder aborts. P is
// passed on as a pointer, so a caller can look at the parameters again after the call.
std::string EncodeTga(TPXBitmap* B, TIOParams* P, TPXMask* Mask = nullptr) {
  TMemoryStream s;
  Progressed run;
  EncodeTargaStream(&s, B, P, run.Progress, Mask);
  EXPECT_FALSE(run.Aborted);
  return BytesOf(s);
}

// Builds the 18-byte header by hand, so that tests can state values no writer would give. Two-byte
// numbers go low byte first: a width of 300 is stored as 0x2C, 0x01. The first map index and both
// origins stay 0.
std::string Header(int Type, int W, int H, int Depth, int Descriptor, int MapType = 0, int MapLength = 0,
                   int MapBits = 0, int IdLength = 0) {
  // The fixed positions are what the writer tests index later: 0 is the ID length, 1 the map type,
  // 2 the image type, 5 the low byte of the map length, 16 the depth and 17 the descriptor.
  return std::string{char(IdLength),
                     char(MapType),
                     char(Type),
                     0,
                     0,
                     char(MapLength),
                     char(MapLength >> 8),
                     char(MapBits),
                     0,
                     0,
                     0,
                     0,
                     char(W),
                     char(W >> 8),
                     char(H),
                     char(H >> 8),
                     char(Depth),
                     char(Descriptor)};
}

// Rows as stored: row i has pixel x = (i * 10 + x) in each channel plus channel offsets.
std::string Rows24(int W, int H) {
  // The three bytes of a pixel are read as blue, green and red, so the blue value alone tells
  // where a pixel was stored: 11 is stored row 1, pixel 1.
  std::string out;
  for (int i = 0; i < H; ++i)
    for (int x = 0; x < W; ++x) out += std::string{char(i * 10 + x), char(i * 10 + x + 1), char(i * 10 + x + 2)};
  return out;
}

// A picture whose channels change at different rates, so swapped channels or shifted rows show up.
// TRGB lists blue first: pixel (1, 0) has blue 13, green 0 and red 241. The cast wraps blue past
// 255, as at x = 20, where 260 becomes 4.
std::unique_ptr<TPXBitmap> Rgb(int W, int H) {
  auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b->SetPixel24(x, y, TRGB{uint8_t(x * 13 + y), uint8_t(y * 41), uint8_t(250 - x * 9)});
  return b;
}

// The same stored rows are read under three descriptors: 0 stores the bottom row first, bit 5
// (0x20) the top row first, and bit 4 (0x10) each row from right to left.
TEST(TargaRead, RowOrderAndMirroring) {
  const std::string data = Rows24(3, 2);
  const Decoded bottomUp = DecodeTga(Header(2, 3, 2, 24, 0) + data);
  const Decoded topDown = DecodeTga(Header(2, 3, 2, 24, 0x20) + data);
  const Decoded mirrored = DecodeTga(Header(2, 3, 2, 24, 0x10) + data);
  ASSERT_FALSE(bottomUp.Aborted);
  // Stored row 0 is the last picture row without bit 5.
  EXPECT_EQ(bottomUp.Bitmap->GetPixelRGB(1, 1).b, 1);
  EXPECT_EQ(topDown.Bitmap->GetPixelRGB(1, 0).b, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Blue at (1, 0) is 11 bottom-up, because stored row 1 is on top there, and the top-down
      // picture has that 11 at (1, 1).
      EXPECT_EQ(bottomUp.Bitmap->GetPixelRGB(x, y).b, topDown.Bitmap->GetPixelRGB(x, 1 - y).b);
      // Mirroring leaves the row order alone: stored row 0 begins with blue 0, which lands at x =
      // 2 of the bottom row.
      EXPECT_EQ(mirrored.Bitmap->GetPixelRGB(x, y).b, bottomUp.Bitmap->GetPixelRGB(2 - x, y).b);
    }
  // Coded data reads as the plain data.
  std::string coded;
  // A packet byte with the high bit clear is a count less one of literal pixels, so 2 announces
  // three pixels, the 9 bytes of one row.
  for (int i = 0; i < 2; ++i) coded += char(2) + data.substr(size_t(i) * 9, 9);
  EXPECT_EQ(RgbOf(DecodeTga(Header(10, 3, 2, 24, 0) + coded).Bitmap.get()), RgbOf(bottomUp.Bitmap.get()));
  // 16 bits: 5-5-5 with bit 15 ignored; 31 reads 255.
  const Decoded d16 = DecodeTga(Header(2, 1, 1, 16, 0x20) + std::string{char(0x1F), char(0x80 | 0x7C)});
  // The two bytes make 0xFC1F, low byte first: blue 31, green 0, red 31 and bit 15 set. A reader
  // that took bit 15 into red would not get 255, 0, 255.
  EXPECT_EQ(RgbOf(d16.Bitmap.get()), (std::vector<int>{255, 0, 255}));
  EXPECT_EQ(d16.Params->BitsPerSample, 5);
}

// Alpha is taken from the pixels at depth 32 and from the map entries at depth 8. The descriptor
// 0x28 is top row first (0x20) plus eight alpha bits.
TEST(TargaRead, AlphaFromPixelsAndColourMaps) {
  auto pixels32 = [](int Alpha0, int Alpha1) {
    return Header(2, 2, 1, 32, 0x28) + std::string{1, 2, 3, char(Alpha0), 4, 5, 6, char(Alpha1)};
  };
  EXPECT_FALSE(DecodeTga(pixels32(0, 0)).Mask);  // wholly transparent reads opaque
  // Wholly opaque alpha still gives a mask; only the all-zero case above gives none.
  const Decoded full = DecodeTga(pixels32(255, 255));
  ASSERT_TRUE(full.Mask);
  EXPECT_EQ(full.Mask->GetPixel(0, 0), 255);
  const Decoded mixed = DecodeTga(pixels32(10, 200));
  ASSERT_TRUE(mixed.Mask);
  EXPECT_EQ(mixed.Mask->GetPixel(0, 0), 10);
  EXPECT_EQ(mixed.Mask->GetPixel(1, 0), 200);
  EXPECT_EQ(mixed.Bitmap->GetPixelRGB(1, 0).r, 6);

  // A colour map of 32-bit entries, first index 0, two entries.
  const std::string map{10, 20, 30, char(128), 40, 50, 60, char(255)};
  // The pixels are the indices 1 and 0, in the reverse of map order, so colours or alpha taken in
  // map order would fail. Pixel 0 gets entry 1, stored as blue 40, green 50, red 60, alpha 255,
  // hence the RGB order 60, 50, 40 below.
  const Decoded mapped = DecodeTga(Header(1, 2, 1, 8, 0x20, 1, 2, 32) + map + std::string{1, 0});
  ASSERT_FALSE(mapped.Aborted);
  ASSERT_TRUE(mapped.Mask);
  EXPECT_EQ(mapped.Mask->GetPixel(0, 0), 255);
  EXPECT_EQ(mapped.Mask->GetPixel(1, 0), 128);
  EXPECT_EQ(RgbOf(mapped.Bitmap.get()), (std::vector<int>{60, 50, 40, 30, 20, 10}));
  EXPECT_EQ(mapped.Params->ColorMapCount, 2);
  // Grey without map.
  const Decoded grey = DecodeTga(Header(3, 1, 1, 8, 0) + std::string{char(77)});
  EXPECT_TRUE(grey.Params->TGA_GrayLevel);
  EXPECT_EQ(RgbOf(grey.Bitmap.get()), (std::vector<int>{77, 77, 77}));
}

TEST(TargaRead, ExtensionDefaultsWithoutFooter) {
  const Decoded d = DecodeTga(Header(2, 1, 1, 24, 0) + std::string(3, 0));
  // Without an extension area the date falls back to today. Trunc drops the time of day, so only
  // the days are compared.
  EXPECT_EQ(Trunc(d.Params->TGA_Date), Trunc(Date()));
  EXPECT_EQ(d.Params->TGA_AspectRatio, 1.0);
  EXPECT_EQ(d.Params->TGA_Gamma, 2.2);
  EXPECT_EQ(d.Params->TGA_KeyColor.r, 0);
  EXPECT_EQ(d.Params->DpiX, 300);
  EXPECT_FALSE(d.Params->TGA_Compressed);
}

TEST(TargaRead, BadOrShortDataSetsTheFlag) {
  // Each header is followed by 64 more bytes, enough for the tiny pictures, so the refusal comes
  // from the header fields and not from missing pixels. In turn: type 5, depth 12, width 0, map
  // type 2 and 7-bit map entries. The ten zero bytes are filled up to a header of image type 0.
  for (const std::string& bad : {Header(5, 2, 2, 24, 0), Header(2, 2, 2, 12, 0), Header(2, 0, 2, 24, 0),
                                 Header(2, 2, 2, 24, 0, 2), Header(1, 2, 2, 8, 0, 1, 4, 7), std::string(10, 0)}) {
    const Decoded d = DecodeTga(bad + std::string(64, 1));
    EXPECT_TRUE(d.Aborted);
    EXPECT_TRUE(d.Bitmap->IsEmpty());
  }
  // 65535 x 65535 at 32 bits from 40 bytes: refused before allocating.
  const Decoded huge = DecodeTga(Header(10, 65535, 65535, 32, 0) + std::string(40, char(0xFF)));
  EXPECT_TRUE(huge.Aborted);
  EXPECT_TRUE(huge.Bitmap->IsEmpty());
  // A short file keeps its rows.
  const Decoded cut = DecodeTga(Header(2, 2, 2, 24, 0x20) + Rows24(2, 2).substr(0, 8));
  EXPECT_TRUE(cut.Aborted);
  EXPECT_EQ(cut.Bitmap->GetPixelRGB(1, 0).b, 1);

  auto s = StreamOf("ab" + Header(2, 2, 2, 24, 0));
  // The probe starts at the stream's current position, not at its beginning, and has to put the
  // position back so that a decoder can read the same header next.
  s->Seek(2, soBeginning);
  EXPECT_TRUE(HasTargaSignature(s.get()));
  EXPECT_EQ(s->Position(), 2);
  EXPECT_FALSE(HasTargaSignature(StreamOf(Header(4, 2, 2, 24, 0)).get()));
}

// The row has one colour, so the packets are known byte for byte and every later offset is fixed:
// 18 header bytes, 4 ID bytes, 12 packet bytes, then the extension area at 34.
TEST(TargaWrite, HeaderPacketsAndExtension) {
  TIOParams p;
  auto row = TPXBitmap::CreateAllocated(300, 1, px24RGB);
  row->Fill(RGBToTColor(0x11, 0x22, 0x33));
  p.TGA_ImageID = "abc";
  p.TGA_AspectRatio = 1.5;
  p.TGA_Author = "Ann";
  p.TGA_JobName = "Job";
  p.TGA_KeyColor = TRGB{3, 2, 1};
  p.TGA_Date = EncodeDate(2020, 2, 29) + EncodeTime(13, 14, 15, 0);
  const std::string out = EncodeTga(row.get(), &p);
  // The ID is written with a closing zero, which counts in the length: "abc" takes 4 bytes.
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out.substr(18, 4), std::string("abc\0", 4));
  EXPECT_EQ(out[2], 10);
  EXPECT_EQ(out[17], 0x20);
  // A run packet has the high bit set and holds its count less one. The 300 pixels split into 128
  // (0xFF), 128 (0xFF) and 44 (0xAB is 0x80 plus 43), each followed by one pixel as blue, green,
  // red.
  const std::string packets = out.substr(22, 12);
  EXPECT_EQ(packets,
            std::string({char(0xFF), 0x33, 0x22, 0x11, char(0xFF), 0x33, 0x22, 0x11, char(0xAB), 0x33, 0x22, 0x11}));
  const std::string ext = out.substr(34, 495);
  // The aspect ratio is stored as two 16-bit numbers, low byte first: 15000 over 10000 gives the
  // 1.5 set above.
  EXPECT_EQ(uint8_t(ext[474]) | uint8_t(ext[475]) << 8, 15000);
  EXPECT_EQ(uint8_t(ext[476]) | uint8_t(ext[477]) << 8, 10000);
  // The signature with its closing zero must be the very last 18 bytes, since readers look for it
  // from the end of the file.
  EXPECT_EQ(out.substr(out.size() - 18), std::string("TRUEVISION-XFILE.\0", 18));

  const Decoded back = DecodeTga(out);
  ASSERT_FALSE(back.Aborted);
  // The reader keeps the closing zero as part of the ID, which is why writing this ID again must
  // not add another.
  EXPECT_EQ(back.Params->TGA_ImageID, std::string("abc\0", 4));
  EXPECT_EQ(back.Params->TGA_Author, "Ann");
  EXPECT_EQ(back.Params->TGA_JobName, "Job");
  EXPECT_EQ(back.Params->TGA_AspectRatio, 1.5);
  EXPECT_DOUBLE_EQ(back.Params->TGA_Gamma, 2.2);
  EXPECT_EQ(back.Params->TGA_KeyColor.r, 1);
  EXPECT_EQ(back.Params->TGA_KeyColor.b, 3);
  // Dates count in days, so the tolerance is a little under a tenth of a second, while the stored
  // time has whole seconds.
  EXPECT_NEAR(back.Params->TGA_Date, p.TGA_Date, 1e-6);
  EXPECT_EQ(RgbOf(back.Bitmap.get()), RgbOf(row.get()));

  // Written again, the ID that ends in a zero gets no second one; long IDs are cut to 255.
  p.TGA_ImageID = back.Params->TGA_ImageID;
  EXPECT_EQ(EncodeTga(row.get(), &p)[0], 4);
  p.TGA_ImageID = std::string(400, 'i');
  // The length byte can state at most 255. Decoding again proves that the ID is really cut to that
  // length, because any extra bytes would be read as packets and spoil the pixels.
  const std::string longId = EncodeTga(row.get(), &p);
  EXPECT_EQ(uint8_t(longId[0]), 255);
  EXPECT_EQ(RgbOf(DecodeTga(longId).Bitmap.get()), RgbOf(row.get()));
}

// The depth in the file follows from the mask, the samples per pixel and the bits per sample
// together; each block below checks the header bytes first and then the pixels read back.
TEST(TargaWrite, DepthsFromSamplesAndBits) {
  auto pic = Rgb(5, 4);
  TPXMask mask;
  mask.AllocateBits(5, 4, 8);
  mask.Fill(255);
  mask.SetPixel(2, 1, 40);
  TIOParams p32;
  // A mask turns the 24-bit picture into a 32-bit file. It comes out as plain type 2 though the
  // test never asks for that, and the parameters agree after the call.
  const std::string with = EncodeTga(pic.get(), &p32, &mask);
  EXPECT_EQ(with[2], 2);
  EXPECT_EQ(with[16], 32);
  EXPECT_EQ(with[17], 0x28);
  EXPECT_FALSE(p32.TGA_Compressed);
  const Decoded a = DecodeTga(with);
  ASSERT_TRUE(a.Mask);
  EXPECT_EQ(a.Mask->GetPixel(2, 1), 40);
  EXPECT_EQ(RgbOf(a.Bitmap.get()), RgbOf(pic.get()));

  // 4 bits and one sample: a 16-colour palette at depth 8, which reads back (not blank).
  auto few = TPXBitmap::CreateAllocated(6, 2, px24RGB);
  // Twelve different colours: the upper row always has red 255 and the lower row red 0, so none is
  // shared. They fit the 16 palette entries, which is why an exact match can be asked for below.
  for (int x = 0; x < 6; ++x) {
    few->SetPixel24(x, 0, TRGB{uint8_t(x * 40), 0, 255});
    few->SetPixel24(x, 1, TRGB{0, uint8_t(x * 30), 0});
  }
  TIOParams p4;
  p4.BitsPerSample = 4;
  p4.SamplesPerPixel = 1;
  const std::string four = EncodeTga(few.get(), &p4);
  EXPECT_EQ(four[16], 8);
  EXPECT_EQ(four[1], 1);
  // The map length is 16 although only 12 colours are in use.
  EXPECT_EQ(uint8_t(four[5]), 16);
  EXPECT_EQ(RgbOf(DecodeTga(four).Bitmap.get()), RgbOf(few.get()));

  // Grey at 8 bits, plain.
  TIOParams pg;
  pg.BitsPerSample = 8;
  pg.SamplesPerPixel = 1;
  pg.TGA_GrayLevel = true;
  pg.TGA_Compressed = false;
  const std::string grey = EncodeTga(few.get(), &pg);
  EXPECT_EQ(grey[2], 3);
  EXPECT_EQ(grey[1], 0);

  // 1 bit from a two-colour picture.
  auto two = TPXBitmap::CreateAllocated(9, 2, px24RGB);
  // A width of 9 makes each one-bit row spill into a second byte, so a fault in the row size would
  // move the black pixel of row 1.
  two->Fill(RGBToTColor(200, 0, 0));
  two->SetPixel24(3, 1, TRGB{0, 0, 0});
  TIOParams p1;
  p1.BitsPerSample = 1;
  p1.SamplesPerPixel = 1;
  const std::string mono = EncodeTga(two.get(), &p1);
  EXPECT_EQ(mono[16], 1);
  EXPECT_EQ(mono[2], 3);
  const Decoded m = DecodeTga(mono);
  ASSERT_EQ(m.Bitmap->PixelFormat(), px1g);
  // Three values per pixel and nine pixels per row put the red value of (3, 1) at index 36. The
  // dark red of the source has become white, as one bit keeps only black and white.
  EXPECT_EQ(RgbOf(m.Bitmap.get())[3 * (9 + 3)], 0);
  EXPECT_EQ(RgbOf(m.Bitmap.get())[0], 255);
  // Encoding with a mask must leave the caller's bitmap in its own format.
  EXPECT_EQ(pic->PixelFormat(), px24RGB);
}

// ---------------------------------------------------------------------------------------------
// Oracles

TEST(TargaOracle, OtherToolsFilesReadAsTheyReadThem) {
  if (!HaveOracles()) GTEST_SKIP() << "netpbm, imagemagick or python3-pil missing";
  TestTempDir dir;
  const std::string src = dir.File("src.ppm");
  ASSERT_TRUE(MakeSourcePpm(src, 23, 9));
  // The script joins the directory and the file name without a separator, so dir.Path() has to end
  // in one for dir.File to find the same files.
  const char* pil =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nd = sys.argv[2]\n"
      "a = im.convert('RGBA'); a.putalpha(200)\n"
      "for rle in (False, True):\n    s = 'rle' if rle else 'raw'\n"
      "    im.save(d + 'pil_rgb_%s.tga' % s, rle=rle)\n    a.save(d + 'pil_rgba_%s.tga' % s, rle=rle)\n"
      "    im.convert('L').save(d + 'pil_l_%s.tga' % s, rle=rle)\n"
      "    im.quantize(200).save(d + 'pil_p_%s.tga' % s, rle=rle)\n"
      "im.convert('1').save(d + 'pil_1_raw.tga')\n";  // Pillow cannot read its own coded 1-bit files
  ASSERT_EQ(RunTool({kPython, "-c", pil, src, dir.Path()}, dir.File("pil.log")), 0);
  std::vector<std::string> files;
  for (const char* kind : {"rgb", "rgba", "l", "p"})
    for (const char* s : {"raw", "rle"}) files.push_back(std::string("pil_") + kind + "_" + s + ".tga");
  files.push_back("pil_1_raw.tga");
  const std::vector<std::pair<std::string, std::vector<std::string>>> magick = {
      {"im_rgb.tga", {"-compress", "None"}},
      {"im_rgb_rle.tga", {"-compress", "RLE"}},
      {"im_grey.tga", {"-colorspace", "Gray", "-compress", "None"}},
      {"im_pal_rle.tga", {"-colors", "50", "-type", "Palette", "-compress", "RLE"}},
  };
  for (const auto& [name, args] : magick) {
    std::vector<std::string> argv{kConvert, src};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(dir.File(name));
    ASSERT_EQ(RunTool(argv, dir.File("im.log")), 0) << name;
    files.push_back(name);
  }
  const std::vector<std::pair<std::string, std::vector<std::string>>> netpbm = {
      {"nb_rgb.tga", {"-rgb", "-norle"}}, {"nb_rgb_rle.tga", {"-rgb"}}, {"nb_cmap.tga", {"-cmap"}}};
  for (const auto& [name, args] : netpbm) {
    std::vector<std::string> argv{"/usr/bin/ppmtotga"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(src);
    // This tool writes the picture to standard output, so the file given to RunTool for the output
    // is the Targa file itself, not a log.
    ASSERT_EQ(RunTool(argv, dir.File(name)), 0) << name;
    files.push_back(name);
  }
  for (const std::string& name : files) {
    const std::string file = dir.File(name);
    // Depth 1 is Pillow's own; ImageMagick and netpbm do not read it.
    Plain theirs;
    if (name.find("_1_") != std::string::npos)
      ASSERT_TRUE(PillowRgb(dir, file, theirs)) << name;
    else
      ASSERT_TRUE(MagickPlain(dir, file, theirs)) << name;
    const Decoded ours = DecodeTga(ReadFile(file));
    ASSERT_FALSE(ours.Aborted) << name;
    // No tolerance: each of these formats stores exact values once the other tool has reduced the
    // colours, so two right readers cannot differ.
    EXPECT_EQ(MaxDiff(RgbOf(ours.Bitmap.get()), theirs.Rgb), 0) << name;
    if (name.find("rgba") != std::string::npos) {
      ASSERT_TRUE(ours.Mask) << name;
      EXPECT_EQ(ours.Mask->GetPixel(4, 4), 200) << name;
    }
  }
}

TEST(TargaOracle, FilesWeWriteReadInOtherTools) {
  if (!HaveOracles() || !ToolExists("/usr/bin/tgatoppm")) GTEST_SKIP() << "netpbm, imagemagick or python3-pil missing";
  TestTempDir dir;
  auto pic = Rgb(21, 7);
  // Equal pixels across a whole row make the coded files hold run packets, while the other rows
  // change from pixel to pixel and need literal ones.
  for (int x = 0; x < 21; ++x) pic->SetPixel24(x, 3, TRGB{9, 9, 9});  // a row of runs
  auto mono = TPXBitmap::CreateAllocated(21, 7, px1g);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 21; ++x)
      if ((x ^ y) & 2) mono->Scanline(y)[x >> 3] |= uint8_t(0x80 >> (x & 7));
  struct Case {
    std::string Name;
    TPXBitmap* Bitmap;
    int Bits, Samples;
    bool Compressed, Grey;
  };
  for (const Case& c : std::vector<Case>{{"rgb.tga", pic.get(), 8, 3, false, false},
                                         {"rgb_rle.tga", pic.get(), 8, 3, true, false},
                                         {"pal.tga", pic.get(), 8, 1, false, false},
                                         {"pal_rle.tga", pic.get(), 8, 1, true, false},
                                         {"grey_rle.tga", pic.get(), 8, 1, true, true},
                                         {"mono.tga", mono.get(), 1, 1, false, false}}) {
    TIOParams p;
    p.BitsPerSample = c.Bits;
    p.SamplesPerPixel = c.Samples;
    p.TGA_Compressed = c.Compressed;
    p.TGA_GrayLevel = c.Grey;
    const std::string file = dir.File(c.Name);
    WriteFile(file, EncodeTga(c.Bitmap, &p));
    // Our own reading is the reference for the other tools, so a fault shared by our writer and
    // reader shows up as a difference.
    const Decoded ours = DecodeTga(ReadFile(file));
    Plain magick, netpbm, pillow;
    const std::vector<int> rgb = RgbOf(ours.Bitmap.get());
    if (c.Bits != 1) {  // depth 1 is read by Pillow only
      ASSERT_TRUE(MagickPlain(dir, file, magick)) << c.Name;
      ASSERT_TRUE(NetpbmPlain(dir, "/usr/bin/tgatoppm", file, netpbm)) << c.Name;
      EXPECT_EQ(MaxDiff(magick.Rgb, rgb), 0) << c.Name;
      EXPECT_EQ(MaxDiff(netpbm.Rgb, rgb), 0) << c.Name;
    }
    ASSERT_TRUE(PillowRgb(dir, file, pillow)) << c.Name;
    EXPECT_EQ(MaxDiff(pillow.Rgb, rgb), 0) << c.Name;
    // Only these cases are also held against the source picture. Grey cannot keep its colours, and
    // for the palette files the test asks only that all readers agree.
    if (c.Samples == 3 || c.Bits == 1) {
      EXPECT_EQ(MaxDiff(rgb, RgbOf(c.Bitmap)), 0) << c.Name;
    }
  }
}

// The type passed is 0 both ways, so the format has to be found without the caller naming it.
TEST(TargaIO, LoadsAndSavesByFileName) {
  TestTempDir dir;
  auto pic = Rgb(6, 5);
  pic->GetAlphaChannel()->Fill(255);
  pic->SetAlpha(1, 2, 30);
  pic->GetAlphaChannel()->MarkAlphaChanged();
  auto io = TPixoranIO::CreateForBitmap(pic.get());
  const std::string file = dir.File("pic.tga");
  io->SaveToFile(file, 0);
  ASSERT_FALSE(io->Aborting());
  // Depth 32 shows that the bitmap's alpha channel reached the encoder as a mask.
  EXPECT_EQ(ReadFile(file)[16], 32);

  auto loaded = std::make_unique<TPXBitmap>();
  auto in = TPixoranIO::CreateForBitmap(loaded.get());
  ASSERT_TRUE(in->LoadFromFile(file, 0));
  // The load reports the type it settled on, 11, in place of the 0 that was passed.
  EXPECT_EQ(in->Params()->FileType, 11);
  EXPECT_EQ(RgbOf(loaded.get()), RgbOf(pic.get()));
  ASSERT_TRUE(loaded->HasAlphaChannel());
  // The one odd alpha value lies off the centre and off the diagonal, so a flipped or transposed
  // mask would miss it.
  EXPECT_EQ(loaded->GetAlpha(1, 2), 30);
  EXPECT_EQ(loaded->GetAlpha(0, 0), 255);
}

}  // namespace
