// Files that the everyday tools write (ImageMagick, netpbm, Pillow, libtiff, libjpeg), read as
// those tools read them: channels narrower than a byte, run-length rows that run past the width,
// files cut short, and the type that sniffing finds for each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_sniff.h"
#include "io/pxioparams.h"
#include "tests/codecs/SmallCodecTestSupport.h"

using namespace smallcodec;

namespace {

// Compares what TPixoranIO loads with what Pillow and netpbm read, or with another file of the
// same picture. Each test skips when a tool is absent, then builds its inputs in a temporary
// folder: Make runs an outside program, or the test puts the bytes together itself, and Loaded
// decodes the file. RgbOf turns the bitmap into a flat list of channel values, so pictures of
// different pixel formats can be compared. The last test loads nothing and checks only the type
// that FindFileFormat returns.
bool HaveTools() {
  return HaveOracles() && ToolExists("/usr/bin/ppmtopcx") && ToolExists("/usr/bin/cjpeg") &&
         ToolExists("/usr/bin/tiffcp") && ToolExists("/usr/bin/bmptopnm") && ToolExists("/usr/bin/tgatoppm");
}

// A file loaded through the I/O component, as a program loads it.
struct Loaded {
  // Must stay declared before io, whose initialiser takes its address. Members are destroyed in
  // reverse order, so io also goes before the bitmap it was given.
  TPXBitmap Bitmap;
  std::unique_ptr<TPixoranIO> io = TPixoranIO::CreateForBitmap(&Bitmap);
  bool Aborted = true;
  explicit Loaded(const std::string& File) {
    io->LoadFromFileByExtension(File, false);
    Aborted = io->Aborting();
  }
};

// Runs argv (its output to Out when argv does not name it itself).
void Make(const TestTempDir& Dir, const std::vector<std::string>& Argv, const std::string& Out = {}) {
  // ASSERT_EQ needs a function that returns void and leaves only that function: after a failed
  // tool the test is marked as failed, but the caller runs on to its next line.
  ASSERT_EQ(RunTool(Argv, Out.empty() ? Dir.File("tool.log") : Out), 0) << Argv.back();
}

// Low byte first, as Targa, icon and bitmap headers want it: 0x1234 gives 0x34, then 0x12. Bits
// above the 16th are dropped.
std::string Put16(uint32_t V) { return {char(V & 0xFF), char(V >> 8)}; }
// The low half goes first, so 40 becomes the bytes 40, 0, 0, 0.
std::string Put32(uint32_t V) { return Put16(V & 0xFFFF) + Put16(V >> 16); }

// 16-bit 5-5-5 pixels that use every level of each channel.
uint16_t Pixel555(int X, int Y) { return uint16_t(((X * 7 + Y) & 31) << 10 | ((X + Y * 5) & 31) << 5 | ((X * 3 + Y * 11) & 31)); }

}  // namespace

TEST(PeerFiles, ChannelsNarrowerThanAByteReadAsThePeersReadThem) {
  if (!HaveTools()) GTEST_SKIP() << "netpbm, imagemagick, libtiff, libjpeg tools or python3-pil missing";
  TestTempDir dir;
  const std::string src = dir.File("src.ppm");
  ASSERT_TRUE(MakeSourcePpm(src, 23, 13));
  // The factors of X in Pixel555 (7, 1 and 3) are all odd, so one row of 32 pixels takes each
  // channel through all 32 levels. A narrower picture would lose that within a row.
  const int w = 32, h = 9;
  // A 16-bit Targa, top-down, and a 16-bit icon entry (rows bottom-up, all opaque), both of the
  // same 5-5-5 pixels.
  std::string tga{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Completes the 18-byte header: size, 16 bits per pixel, and a descriptor whose bit 5 puts the
  // first row at the top. Its low four bits are 0, so no alpha bits are declared.
  tga += Put16(w) + Put16(h) + char(16) + char(0x20);
  std::string rows;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) tga += Put16(Pixel555(x, y));
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) rows += Put16(Pixel555(x, y));
  // An icon's bitmap header counts colour rows and mask rows together, hence 2 * h. A row of 32
  // pixels takes 64 bytes, already a multiple of 4, so it needs no padding; a mask row takes 32
  // bits, so 4 * h zero bytes mark every pixel opaque. Another width would need both sums redone.
  const std::string dib = Put32(40) + Put32(w) + Put32(2 * h) + Put16(1) + Put16(16) + std::string(24, 0) + rows +
                          std::string(size_t(4 * h), 0);
  // The directory header takes 6 bytes and its single entry 16, so the bitmap starts at offset 22.
  const std::string ico = Put16(0) + Put16(1) + Put16(1) + std::string{char(w), char(h), 0, 0} + Put16(1) +
                          Put16(16) + Put32(uint32_t(dib.size())) + Put32(22) + dib;
  WriteFile(dir.File("16.tga"), tga);
  WriteFile(dir.File("16.ico"), ico);
  Make(dir, {kConvert, src, "-define", "bmp:subtype=RGB565", "bmp:" + dir.File("565.bmp")});
  Make(dir, {kConvert, src, "-define", "bmp:subtype=RGB555", "bmp:" + dir.File("555.bmp")});
  // A maximum of 31 leaves samples between 0 and 31 that the reader has to stretch to 0..255. The
  // next two files carry the same reduced levels as grey and as decimal text.
  Make(dir, {"/usr/bin/pamdepth", "31", src}, dir.File("31.ppm"));
  Make(dir, {"/usr/bin/ppmtopgm", dir.File("31.ppm")}, dir.File("31.pgm"));
  Make(dir, {"/usr/bin/pamtopnm", "-plain", dir.File("31.ppm")}, dir.File("31plain.ppm"));
  const struct {
    const char* Name;
    const char* Netpbm;  // netpbm's reader, or none
  } cases[] = {
      {"565.bmp", "/usr/bin/bmptopnm"}, {"555.bmp", "/usr/bin/bmptopnm"}, {"16.tga", "/usr/bin/tgatoppm"},
      {"16.ico", nullptr},              {"31.ppm", "/usr/bin/pamtopnm"}, {"31.pgm", "/usr/bin/pamtopnm"},
      {"31plain.ppm", "/usr/bin/pamtopnm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir.File(c.Name);
    Loaded ours(file);
    ASSERT_FALSE(ours.Aborted);
    Plain pillow;
    ASSERT_TRUE(PillowRgb(dir, file, pillow));
    // Readers may widen five bits differently, so one step is allowed: level 3 of 31 is 24.7 of
    // 255, which gives 24 by repeating bits and 25 by rounding.
    EXPECT_LE(MaxDiff(RgbOf(&ours.Bitmap), pillow.Rgb), 1) << "Pillow";
    if (c.Netpbm) {
      Plain netpbm;
      ASSERT_TRUE(NetpbmPlain(dir, c.Netpbm, file, netpbm));
      EXPECT_LE(MaxDiff(RgbOf(&ours.Bitmap), netpbm.Rgb), 1) << "netpbm";
    }
  }
}

TEST(PeerFiles, RunLengthRowsReadAsTheUncompressedFile) {
  if (!HaveTools()) GTEST_SKIP() << "netpbm, imagemagick, libtiff, libjpeg tools or python3-pil missing";
  TestTempDir dir;
  // Widths that are no multiple of 4: ImageMagick pads each row's last run past the width.
  for (int width : {23, 13, 6}) {
    const std::string src = dir.File("src.ppm");
    ASSERT_TRUE(MakeSourcePpm(src, width, 7));
    // The empty list leaves the palette at up to 256 colours; the second list limits it to 16,
    // which 4-bit indices can hold.
    for (const std::vector<std::string>& colours : {std::vector<std::string>{}, {"-colors", "16"}}) {
      SCOPED_TRACE(testing::Message() << width << (colours.empty() ? " RLE8" : " RLE4"));
      for (const char* coding : {"RLE", "none"}) {
        std::vector<std::string> argv{kConvert, src};
        argv.insert(argv.end(), colours.begin(), colours.end());
        // The coding word is also the file name, so each pass overwrites RLE.bmp and none.bmp.
        // Both have to be loaded before the next pass.
        argv.insert(argv.end(), {"-type", "palette", "-compress", coding, "bmp3:" + dir.File(coding + std::string(".bmp"))});
        Make(dir, argv);
      }
      Loaded rle(dir.File("RLE.bmp")), plain(dir.File("none.bmp"));
      ASSERT_FALSE(rle.Aborted);
      ASSERT_FALSE(plain.Aborted);
      // Guards the comparison below: if convert ignored the request for run lengths, two
      // uncompressed files would match and prove nothing.
      EXPECT_EQ(rle.io->Params()->BMP_Compression, 1);
      EXPECT_EQ(RgbOf(&rle.Bitmap), RgbOf(&plain.Bitmap));
    }
  }
}

TEST(PeerFiles, FilesCutInHalfKeepTheirFirstRowsAndSayTheyWereCut) {
  if (!HaveTools()) GTEST_SKIP() << "netpbm, imagemagick, libtiff, libjpeg tools or python3-pil missing";
  TestTempDir dir;
  const std::string src = dir.File("src.ppm"), few = dir.File("few.ppm"), bits = dir.File("bits.pbm");
  const int w = 64, h = 96;
  ASSERT_TRUE(MakeSourcePpm(src, w, h));
  // Twelve colours fit the 16 that the packed and the four-plane PCX files below can hold.
  Make(dir, {kConvert, src, "-colors", "12", "ppm:" + few});
  Make(dir, {kConvert, src, "-monochrome", "pbm:" + bits});
  // An 8-bit PCX keeps its palette after the pixels, so the cut removes it. A grey picture can
  // still match its whole file when the missing palette is read as a grey ramp.
  const char* pil = "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).convert('L').save(sys.argv[2])\n";
  Make(dir, {kPython, "-c", pil, src, dir.File("pil8.pcx")});
  Make(dir, {kConvert, src, "bmp3:" + dir.File("im.bmp")});
  Make(dir, {kConvert, src, "-type", "palette", "-compress", "RLE", "bmp3:" + dir.File("rle8.bmp")});
  Make(dir, {kConvert, src, "-colors", "16", "-type", "palette", "-compress", "RLE", "bmp3:" + dir.File("rle4.bmp")});
  Make(dir, {kConvert, src, dir.File("im.ico")});
  Make(dir, {kConvert, few, "-type", "palette", dir.File("im8.ico")});
  // ImageMagick writes icons for cursors: the type and the hot spot make this one a cursor.
  std::string cursor = ReadFile(dir.File("im.ico"));
  // Byte 2 holds the file type, 1 for icons and 2 for cursors. Bytes 10 and 12 start the fields
  // that hold planes and bit count in an icon but the hot spot in a cursor, here (3, 4).
  cursor[2] = 2;
  cursor[10] = 3, cursor[12] = 4;
  WriteFile(dir.File("im.cur"), cursor);
  Make(dir, {"/usr/bin/ppmtopcx", "-24bit", src}, dir.File("nb24.pcx"));
  Make(dir, {"/usr/bin/ppmtopcx", "-packed", few}, dir.File("nb4.pcx"));
  Make(dir, {"/usr/bin/ppmtopcx", "-planes", "4", few}, dir.File("nb1x4.pcx"));
  Make(dir, {"/usr/bin/ppmtopcx", bits}, dir.File("nb1.pcx"));
  Make(dir, {"/usr/bin/cjpeg", "-arithmetic", src}, dir.File("arith.jpg"));
  Make(dir, {"/usr/bin/cjpeg", src}, dir.File("huffman.jpg"));
  const struct {
    const char* Name;
    bool BottomUp;  // the file's first rows are the picture's last
    bool Jpeg;      // a JPEG cut short completes its picture and counts a warning instead
  } cases[] = {
      {"im.bmp", true, false},    {"rle8.bmp", true, false},  {"rle4.bmp", true, false},
      {"im.ico", true, false},    {"im8.ico", true, false},   {"im.cur", true, false},
      {"nb24.pcx", false, false}, {"nb4.pcx", false, false},  {"nb1x4.pcx", false, false},
      {"nb1.pcx", false, false},  {"pil8.pcx", false, false}, {"arith.jpg", false, true},
      {"huffman.jpg", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string whole = ReadFile(dir.File(c.Name));
    const std::string cutName = dir.File(std::string("cut-") + c.Name);
    WriteFile(cutName, whole.substr(0, whole.size() / 2));
    Loaded full(dir.File(c.Name)), cut(cutName);
    ASSERT_FALSE(full.Aborted);
    // The size stands in the header, well before the cut, so the bitmap must have its full size
    // even when loading aborts.
    ASSERT_EQ(cut.Bitmap.Width(), w);
    ASSERT_EQ(cut.Bitmap.Height(), h);
    if (c.Jpeg) {
      EXPECT_FALSE(cut.Aborted);
      EXPECT_GT(cut.io->Params()->JPEG_WarningCount, 0);
      // Zero for the whole file shows that the warnings come from the cut and not from the way the
      // tool writes.
      EXPECT_EQ(full.io->Params()->JPEG_WarningCount, 0);
    } else {
      EXPECT_TRUE(cut.Aborted);
    }
    // The first quarter of the rows in file order lies well before the cut.
    const std::vector<int> a = RgbOf(&full.Bitmap), b = RgbOf(&cut.Bitmap);
    // 64 * 3 * 24 = 4608 channel values. Run-length rows differ in length, so half the bytes is
    // not exactly half the rows; checking only the outer quarters leaves room for that.
    const size_t quarter = size_t(w) * 3 * (h / 4);
    if (c.BottomUp) {
      EXPECT_TRUE(std::equal(a.end() - ptrdiff_t(quarter), a.end(), b.end() - ptrdiff_t(quarter)));
    } else {
      EXPECT_TRUE(std::equal(a.begin(), a.begin() + ptrdiff_t(quarter), b.begin()));
    }
    // The last quarter in file order lies well past it: black, not stale memory or a guess.
    if (!c.Jpeg) {
      // Bottom-up files store the top row last, so their missing rows are at the start of the
      // list.
      const auto rest = c.BottomUp ? b.begin() : b.end() - ptrdiff_t(quarter);
      EXPECT_TRUE(std::all_of(rest, rest + ptrdiff_t(quarter), [](int v) { return v == 0; }));
    }
  }
}

TEST(PeerFiles, SniffingFindsEachToolsFileType) {
  if (!HaveTools()) GTEST_SKIP() << "netpbm, imagemagick, libtiff, libjpeg tools or python3-pil missing";
  TestTempDir dir;
  const std::string src = dir.File("src.ppm");
  ASSERT_TRUE(MakeSourcePpm(src, 40, 30));
  Make(dir, {kConvert, src, "-compress", "none", dir.File("plain.tif")});
  Make(dir, {kConvert, src, "-compress", "JPEG", dir.File("im-jpeg.tif")});
  // Reads plain.tif, so that file has to be made first. Both JPEG-compressed files must still be
  // found as TIFF: the container decides, not the coding inside it.
  Make(dir, {"/usr/bin/tiffcp", "-c", "jpeg", dir.File("plain.tif"), dir.File("tiffcp-jpeg.tif")});
  Make(dir, {"/usr/bin/cjpeg", src}, dir.File("x.jpeg"));
  Make(dir, {"/usr/bin/ppmtopcx", src}, dir.File("x.pcx"));
  Make(dir, {"/usr/bin/ppmtopgm", src}, dir.File("x.pgm"));
  Make(dir, {"/usr/bin/pamtopnm", "-plain", src}, dir.File("plain.ppm"));
  for (const char* name : {"x.bmp", "x.gif", "x.png", "x.ico", "x.tga", "x.dcx"}) Make(dir, {kConvert, src, dir.File(name)});
  std::string cursor = ReadFile(dir.File("x.ico"));  // ImageMagick's cursors are icons
  // One byte is all that separates this file from x.ico, so the two types must be told apart by
  // it. The hot spot is left alone because no pixels are compared here.
  cursor[2] = 2;
  WriteFile(dir.File("x.cur"), cursor);
  const struct {
    const char* Name;
    TPXFileType Type;
  } cases[] = {
      {"plain.tif", pxftTIFF}, {"im-jpeg.tif", pxftTIFF}, {"tiffcp-jpeg.tif", pxftTIFF}, {"x.jpeg", pxftJPEG},
      {"x.pcx", pxftPCX},      {"x.pgm", pxftPXM},        {"plain.ppm", pxftPXM},         {"src.ppm", pxftPXM},
      {"x.bmp", pxftBMP},      {"x.gif", pxftGIF},        {"x.png", pxftPNG},             {"x.ico", pxftICO},
      {"x.tga", pxftTGA},      {"x.dcx", pxftDCX},        {"x.cur", pxftCUR},
  };
  for (const auto& c : cases) EXPECT_EQ(FindFileFormat(dir.File(c.Name), 0), c.Type) << c.Name;
}
