// The imaging component's real providers against their own libraries' tools: LibRaw's
// dcraw_emu, libwebp's cwebp / dwebp / webpinfo, libheif's heif-enc / heif-convert, jxrlib's
// JxrEncApp / JxrDecApp and ImageMagick for DDS.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/pxwic.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "io/pixoranio_sniff.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/LazyLibrary.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/common/TestSupport.h"

namespace {

int Shell(const std::string& Command) { return std::system((Command + " >/dev/null 2>&1").c_str()); }

// A binary PPM (P6, 8 or 16 bits) or PGM as width, height, channels, max and samples.
struct Pnm {
  int W = 0, H = 0, C = 0, Max = 0;
  std::vector<uint16_t> S;
  uint16_t At(int x, int y, int c) const { return S[(size_t(y) * W + x) * C + c]; }
};

Pnm ReadPnm(const std::string& Name) {
  Pnm p;
  const std::string d = codectest::ReadFile(Name);
  size_t pos = 0;
  const auto token = [&] {
    while (pos < d.size() && (isspace(uint8_t(d[pos])) || d[pos] == '#')) {
      if (d[pos] == '#')
        while (pos < d.size() && d[pos] != '\n') ++pos;
      else ++pos;
    }
    const size_t s = pos;
    while (pos < d.size() && !isspace(uint8_t(d[pos]))) ++pos;
    return d.substr(s, pos - s);
  };
  const std::string magic = token();
  p.C = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
  if (!p.C) return p;
  p.W = std::stoi(token());
  p.H = std::stoi(token());
  p.Max = std::stoi(token());
  ++pos;
  const size_t n = size_t(p.W) * p.H * p.C;
  p.S.resize(n);
  for (size_t i = 0; i < n && pos < d.size(); ++i) {
    if (p.Max > 255) {
      p.S[i] = uint16_t(uint8_t(d[pos]) << 8 | uint8_t(d[pos + 1]));
      pos += 2;
    } else {
      p.S[i] = uint8_t(d[pos++]);
    }
  }
  return p;
}

// Loads a file through the I/O component by its extension.
struct Loaded {
  TPXBitmap Bitmap;
  std::unique_ptr<TPixoranIO> io = TPixoranIO::CreateForBitmap(&Bitmap);
};

// A synthetic 16-bit RGGB DNG (uncompressed, DNG 1.4) of W x H with a smooth scene.
void WriteDng(const std::string& Name, int W, int H) {
  TIFF* t = TIFFOpen(Name.c_str(), "w");
  ASSERT_NE(t, nullptr);
  static const uint8_t version[4] = {1, 4, 0, 0};
  static const uint16_t dim[2] = {2, 2};
  static const uint8_t pattern[4] = {0, 1, 1, 2};
  static const float matrix[9] = {1.0f, -0.3f, -0.1f, -0.2f, 1.1f, 0.1f, 0.0f, 0.2f, 0.6f};
  static const float neutral[3] = {0.5f, 1.0f, 0.7f};
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 32803);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, H);
  TIFFSetField(t, TIFFTAG_MAKE, "Quillane");
  TIFFSetField(t, TIFFTAG_MODEL, "Synthetic");
  TIFFSetField(t, TIFFTAG_DNGVERSION, version);
  TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, version);
  TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Quillane Synthetic");
  TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, dim);
  TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, pattern);
  TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, matrix);
  TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
  std::vector<uint16_t> row(static_cast<size_t>(W));
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) row[size_t(x)] = uint16_t((x * 900 + y * 500 + ((x ^ y) & 1) * 3000) % 60000);
    TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
  }
  TIFFClose(t);
}

}  // namespace

TEST(WicProviders, LibRawDevelopsLikeDcrawEmu) {
  TestTempDir dir;
  const std::string dng = dir.File("shot.dng");
  WriteDng(dng, 96, 64);
  ASSERT_EQ(Shell("dcraw_emu " + dng), 0);
  const Pnm oracle = ReadPnm(dng + ".ppm");
  ASSERT_EQ(oracle.C, 3);

  Loaded l;
  l.io->Params()->NativePixelFormat = false;
  ASSERT_TRUE(l.io->LoadFromFileWIC(dng, pxftWIC));
  ASSERT_EQ(l.Bitmap.PixelFormat(), px24RGB);
  ASSERT_EQ(l.Bitmap.Width(), oracle.W);
  ASSERT_EQ(l.Bitmap.Height(), oracle.H);
  int bad = 0;
  for (int y = 0; y < oracle.H; ++y) {
    const uint8_t* row = l.Bitmap.Scanline(y);
    for (int x = 0; x < oracle.W; ++x)
      for (int c = 0; c < 3; ++c) bad += row[3 * x + 2 - c] != oracle.At(x, y, c);
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(l.io->Params()->WIC_CodecInfo.Author, "LibRaw");

  Loaded n;
  n.io->Params()->NativePixelFormat = true;
  ASSERT_TRUE(n.io->LoadFromFileWIC(dng, pxftWIC));
  EXPECT_EQ(n.Bitmap.PixelFormat(), pxRGB48);
  EXPECT_EQ(n.Bitmap.Width(), oracle.W);
}

namespace {

// A W x H PPM with a gradient and, for PAM with alpha, a transparent left half.
std::string GradientPpm(int W, int H) {
  std::string s = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) s += {char(x * 255 / W), char(y * 255 / H), char((x + y) * 3)};
  return s;
}

}  // namespace

namespace {

// The largest difference of the colour samples of Bitmap (px24RGB) from a PPM oracle, and the
// mean one.
struct Diff {
  int Worst = 0;
  double Mean = 0;
};
Diff CompareRgb(TPXBitmap& Bitmap, const Pnm& Oracle) {
  Diff d;
  if (Bitmap.Width() != Oracle.W || Bitmap.Height() != Oracle.H || Oracle.C != 3) return {1 << 20, 1e9};
  double sum = 0;
  for (int y = 0; y < Oracle.H; ++y)
    for (int x = 0; x < Oracle.W; ++x)
      for (int k = 0; k < 3; ++k) {
        const int e = std::abs(Bitmap.Scanline(y)[3 * x + 2 - k] - Oracle.At(x, y, k));
        d.Worst = std::max(d.Worst, e);
        sum += e;
      }
  d.Mean = sum / (3.0 * Oracle.W * Oracle.H);
  return d;
}

// A PNG with a colour gradient, opaque on the left and fading out to the right, from ImageMagick.
void WriteAlphaPng(const std::string& Name, int W, int H) {
  ASSERT_EQ(Shell("convert -size " + std::to_string(W) + "x" + std::to_string(H) +
                  " gradient:red-blue \\( -size " + std::to_string(W) + "x" + std::to_string(H) +
                  " gradient:black-white -rotate 90 \\) -alpha off -compose copy_opacity -composite " + Name),
            0);
}

}  // namespace

TEST(WicProviders, WebpAgainstCwebpDwebpAndWebpinfo) {
  TestTempDir dir;
  codectest::WriteFile(dir.File("src.ppm"), GradientPpm(40, 24));
  // Lossless from cwebp reads exactly; lossy within a small error; dwebp's PPM is the oracle.
  struct Case {
    const char* Args;
    int Tolerance;
  };
  for (const Case& c : {Case{"-lossless", 0}, Case{"-q 80", 0}}) {
    SCOPED_TRACE(c.Args);
    const std::string webp = dir.File("a.webp");
    ASSERT_EQ(Shell(std::string("cwebp ") + c.Args + " " + dir.File("src.ppm") + " -o " + webp), 0);
    ASSERT_EQ(Shell("dwebp " + webp + " -ppm -o " + dir.File("a.ppm")), 0);
    const Pnm oracle = ReadPnm(dir.File("a.ppm"));
    Loaded l;
    ASSERT_TRUE(l.io->LoadFromFileByExtension(webp, false));
    EXPECT_EQ(l.io->Params()->FileType, pxftWEBP);
    ASSERT_EQ(l.Bitmap.PixelFormat(), px24RGB);
    ASSERT_EQ(l.Bitmap.Width(), oracle.W);
    int worst = 0;
    for (int y = 0; y < oracle.H; ++y)
      for (int x = 0; x < oracle.W; ++x)
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(l.Bitmap.Scanline(y)[3 * x + 2 - k] - oracle.At(x, y, k)));
    EXPECT_LE(worst, c.Tolerance);
    EXPECT_EQ(l.io->Params()->WIC_CodecInfo.FriendlyName, "WebP Codec");
  }

  // Alpha: a PNG with a transparent half, through cwebp; the alpha channel follows dwebp's.
  ASSERT_EQ(Shell("convert -size 20x10 gradient:red-blue \\( -size 10x10 xc:black -size 10x10 xc:white +append \\) "
                  "-alpha off -compose copy_opacity -composite " + dir.File("alpha.png")), 0);
  ASSERT_EQ(Shell("cwebp -lossless " + dir.File("alpha.png") + " -o " + dir.File("alpha.webp")), 0);
  Loaded a;
  ASSERT_TRUE(a.io->LoadFromFileByExtension(dir.File("alpha.webp"), false));
  ASSERT_TRUE(a.Bitmap.HasAlphaChannel());
  EXPECT_EQ(a.Bitmap.AlphaChannel()->Scanline(5)[2], 0);
  EXPECT_EQ(a.Bitmap.AlphaChannel()->Scanline(5)[17], 255);

  // Our lossless and lossy saves: webpinfo accepts them, dwebp decodes the lossless one exactly
  // and the lossy one closely.
  for (const bool lossless : {true, false}) {
    Loaded s;
    s.Bitmap.Assign(&a.Bitmap);
    s.Bitmap.RemoveAlphaChannel(false, clWhite);
    s.io->Params()->WIC_Flag = lossless;
    s.io->Params()->WIC_Quality = 0.75;
    const std::string out = dir.File(lossless ? "ours_ll.webp" : "ours.webp");
    s.io->SaveToFileWIC(out, pxftWEBP);
    ASSERT_FALSE(s.io->Aborting());
    EXPECT_EQ(Shell("webpinfo -quiet " + out), 0);
    const std::string info = dir.File("info.txt");
    std::system(("webpinfo " + out + " > " + info).c_str());
    EXPECT_NE(codectest::ReadFile(info).find(lossless ? "VP8L" : "VP8 "), std::string::npos);
    ASSERT_EQ(Shell("dwebp " + out + " -ppm -o " + dir.File("back.ppm")), 0);
    const Pnm back = ReadPnm(dir.File("back.ppm"));
    ASSERT_EQ(back.W, 20);
    const Diff d = CompareRgb(s.Bitmap, back);
    if (lossless) EXPECT_EQ(d.Worst, 0);
    else EXPECT_LE(d.Mean, 6.0);
  }

  // Animation: the frame count is what webpinfo lists.
  const std::string anim = dir.File("anim.webp");
  std::string frames;
  for (int i = 0; i < 3; ++i) {
    const std::string name = dir.File("f" + std::to_string(i) + ".ppm");
    codectest::WriteFile(name, GradientPpm(40, 24));
    const char* change[] = {"", "-negate", "-flip"};
    ASSERT_EQ(Shell("convert " + name + " " + change[i] + " " + name + ".png"), 0);
    frames += " " + name + ".png";
  }
  ASSERT_EQ(Shell("img2webp -loop 0 -lossless" + frames + " -o " + anim), 0);
  EXPECT_EQ(GetImageCountOfFile(anim), 3);
  Loaded f;
  f.io->Params()->ImageIndex = 2;
  ASSERT_TRUE(f.io->LoadFromFileByExtension(anim, false));
  EXPECT_EQ(f.Bitmap.Width(), 40);
  EXPECT_EQ(f.io->Params()->ImageCount, 3);
}


TEST(WicProviders, DdsAgainstImageMagick) {
  TestTempDir dir;
  const std::string png = dir.File("src.png");
  WriteAlphaPng(png, 30, 21);  // sides that are no multiple of the 4 x 4 blocks
  // ImageMagick writes each kind; its own decode of the file is the oracle.
  struct Case {
    const char* Define;
    bool Alpha;
    int Tolerance;
  };
  for (const Case& c : {Case{"-define dds:compression=dxt1 -alpha off", false, 1},
                        Case{"-define dds:compression=dxt3", true, 1}, Case{"-define dds:compression=dxt5", true, 1},
                        Case{"-define dds:compression=none", true, 0},
                        Case{"-define dds:compression=none -alpha off", false, 0},
                        Case{"-define dds:compression=dxt5 -define dds:mipmaps=3", true, 1}}) {
    SCOPED_TRACE(c.Define);
    const std::string dds = dir.File("a.dds");
    ASSERT_EQ(Shell("convert " + png + " " + c.Define + " " + dds), 0);
    ASSERT_EQ(Shell("convert " + dds + " -alpha off -depth 8 " + dir.File("a.ppm")), 0);
    const Pnm oracle = ReadPnm(dir.File("a.ppm"));
    Loaded l;
    ASSERT_TRUE(l.io->LoadFromFileByExtension(dds, false));
    EXPECT_EQ(l.io->Params()->FileType, pxftDDS);
    ASSERT_EQ(l.Bitmap.PixelFormat(), px24RGB);
    EXPECT_LE(CompareRgb(l.Bitmap, oracle).Worst, c.Tolerance);
    EXPECT_EQ(l.io->Params()->ImageCount, 1);
    ASSERT_EQ(l.Bitmap.HasAlphaChannel(), c.Alpha);
    if (c.Alpha) {
      ASSERT_EQ(Shell("convert " + dds + " -alpha extract -depth 8 " + dir.File("a.pgm")), 0);
      const Pnm alpha = ReadPnm(dir.File("a.pgm"));
      int worst = 0;
      for (int y = 0; y < alpha.H; ++y)
        for (int x = 0; x < alpha.W; ++x)
          worst = std::max(worst, std::abs(l.Bitmap.AlphaChannel()->Scanline(y)[x] - alpha.At(x, y, 0)));
      EXPECT_LE(worst, c.Tolerance);
    }
  }

  // Ours: uncompressed, with and without alpha, read back by ImageMagick exactly.
  Loaded src;
  ASSERT_TRUE(src.io->LoadFromFile(png, pxftUnknown));
  for (const bool alpha : {true, false}) {
    SCOPED_TRACE(alpha);
    Loaded s;
    s.Bitmap.Assign(&src.Bitmap);
    if (!alpha) s.Bitmap.RemoveAlphaChannel(false, clWhite);
    const std::string out = dir.File("ours.dds");
    s.io->SaveToFile(out, pxftUnknown);
    ASSERT_FALSE(s.io->Aborting());
    ASSERT_EQ(Shell("convert " + out + " -alpha off -depth 8 " + dir.File("o.ppm")), 0);
    EXPECT_EQ(CompareRgb(s.Bitmap, ReadPnm(dir.File("o.ppm"))).Worst, 0);
    // 32 bits with an alpha mask, or 24 without (ImageMagick reports alpha for both).
    EXPECT_EQ(uint8_t(codectest::ReadFile(out)[88]), alpha ? 32 : 24);
    if (alpha) {
      ASSERT_EQ(Shell("convert " + out + " -alpha extract -depth 8 " + dir.File("o.pgm")), 0);
      const Pnm back = ReadPnm(dir.File("o.pgm"));
      ASSERT_EQ(back.W, 30);
      for (int x = 0; x < 30; ++x) EXPECT_EQ(back.At(x, 7, 0), s.Bitmap.AlphaChannel()->Scanline(7)[x]);
    }
  }

  // A surface shorter than its header says is refused with the loading error, not read past.
  std::string cut = codectest::ReadFile(dir.File("a.dds"));
  cut.resize(cut.size() / 3);
  codectest::WriteFile(dir.File("cut.dds"), cut);
  Loaded bad;
  EXPECT_THROW(bad.io->LoadFromFileByExtension(dir.File("cut.dds"), false), EPXException);
}

// a.heic in Dir: a W x H gradient encoded by heif-enc with Options; false when a tool failed.
bool MakeHeic(const TestTempDir& Dir, int W, int H, const std::string& Options) {
  codectest::WriteFile(Dir.File("src.ppm"), GradientPpm(W, H));
  return Shell("convert " + Dir.File("src.ppm") + " " + Dir.File("src.png")) == 0 &&
         Shell("heif-enc " + Options + " " + Dir.File("src.png") + " -o " + Dir.File("a.heic")) == 0;
}

TEST(WicProviders, HeifAgainstHeifEncAndHeifConvert) {
  TestTempDir dir;
  ASSERT_TRUE(MakeHeic(dir, 64, 48, "-q 90 -t 16"));
  const std::string heic = dir.File("a.heic");
  ASSERT_EQ(Shell("heif-convert " + heic + " " + dir.File("a.png")), 0);
  ASSERT_EQ(Shell("convert " + dir.File("a.png") + " -depth 8 " + dir.File("a.ppm")), 0);
  Loaded l;
  ASSERT_TRUE(l.io->LoadFromFileByExtension(heic, false));
  EXPECT_EQ(l.io->Params()->FileType, pxftHEIF);
  ASSERT_EQ(l.Bitmap.PixelFormat(), px24RGB);
  // Both decode with libde265; the colour conversions may round apart by a level.
  EXPECT_LE(CompareRgb(l.Bitmap, ReadPnm(dir.File("a.ppm"))).Worst, 2);
  EXPECT_EQ(l.io->Params()->WIC_CodecInfo.Author, "libheif");
  EXPECT_EQ(l.io->Params()->ImageCount, 1);

  // The thumbnail heif-enc stored: 16 pixels on the long side.
  Loaded t;
  t.io->Params()->GetThumbnail = true;
  ASSERT_TRUE(t.io->LoadFromFileByExtension(heic, false));
  EXPECT_EQ(t.Bitmap.Width(), 16);
  EXPECT_EQ(t.Bitmap.Height(), 12);

  // Ours, lossy and lossless, decoded by heif-convert close to the picture saved.
  for (const bool lossless : {false, true}) {
    SCOPED_TRACE(lossless);
    Loaded s;
    s.Bitmap.Assign(&l.Bitmap);
    s.io->Params()->WIC_Flag = lossless;
    s.io->Params()->WIC_Quality = 0.9;
    const std::string out = dir.File("ours.heic");
    s.io->SaveToFileWIC(out, pxftHEIF);
    ASSERT_FALSE(s.io->Aborting());
    ASSERT_EQ(Shell("heif-convert " + out + " " + dir.File("o.png")), 0);
    ASSERT_EQ(Shell("convert " + dir.File("o.png") + " -depth 8 " + dir.File("o.ppm")), 0);
    const Diff d = CompareRgb(s.Bitmap, ReadPnm(dir.File("o.ppm")));
    EXPECT_LE(d.Mean, lossless ? 1.0 : 3.0);
    EXPECT_EQ(s.io->Params()->WIC_CodecInfo.FriendlyName, "HEIF Encoder");
  }

  // Alpha from heif-enc comes through as the alpha channel.
  WriteAlphaPng(dir.File("alpha.png"), 32, 16);
  ASSERT_EQ(Shell("heif-enc -L " + dir.File("alpha.png") + " -o " + dir.File("alpha.heic")), 0);
  Loaded a;
  ASSERT_TRUE(a.io->LoadFromFileByExtension(dir.File("alpha.heic"), false));
  ASSERT_TRUE(a.Bitmap.HasAlphaChannel());
  EXPECT_GE(a.Bitmap.AlphaChannel()->Scanline(8)[0], 247);
  EXPECT_LE(a.Bitmap.AlphaChannel()->Scanline(8)[31], 8);
}

TEST(WicProviders, WithoutLibheifNoHeifIsReadOrWritten) {
  // libheif is opened on the first HEIF file: without it a HEIF file gets the loading error of a
  // picture no decoder takes, and none is written; with it back, the same file reads.
  TestTempDir dir;
  ASSERT_TRUE(MakeHeic(dir, 32, 16, "-q 90"));
  const std::string heic = dir.File("a.heic");
  ASSERT_FALSE(HeifLibrary().Reload([](const std::string&) -> void* { return nullptr; }));
  Loaded l;
  EXPECT_THROW(l.io->LoadFromFileByExtension(heic, false), EPXException);
  Loaded s;
  s.Bitmap.Allocate(8, 8, px24RGB);
  s.io->SaveToFileWIC(dir.File("ours.heic"), pxftHEIF);
  EXPECT_TRUE(s.io->Aborting());
  ASSERT_TRUE(HeifLibrary().Reload(nullptr));
  Loaded again;
  EXPECT_TRUE(again.io->LoadFromFileByExtension(heic, false));
  EXPECT_EQ(again.Bitmap.Width(), 32);
}

// Makes a library opened on first use missing for the scope; it is opened again at the end.
class TLibraryMissing {
 public:
  explicit TLibraryMissing(TPXLazyLibrary& Library) : FLibrary(Library) {
    EXPECT_FALSE(FLibrary.Reload([](const std::string&) -> void* { return nullptr; }));
  }
  ~TLibraryMissing() { EXPECT_TRUE(FLibrary.Reload(nullptr)); }

 private:
  TPXLazyLibrary& FLibrary;
};

TEST(WicProviders, WithoutLibwebpOrJxrlibTheirFormatsAreNotReadOrWritten) {
  // libwebp and jxrlib are opened on the first file of their format. Without one, a file of its
  // format gets the loading error of a picture no decoder takes (WebP is then of no known type;
  // HD Photo keeps its type, known by its header alone), a save sets the abort flag and leaves
  // no file, and other pictures, the other library's included, still read. With the library
  // back, the same file reads.
  TestTempDir dir;
  codectest::WriteFile(dir.File("src.ppm"), GradientPpm(24, 16));
  const struct {
    TPXLazyLibrary& Library;
    const char* Name;
    TPXFileType Type, TypeWithout;
  } cases[] = {
      {WebpLibrary(), "a.webp", pxftWEBP, pxftUnknown},
      {JxrLibrary(), "a.jxr", pxftHDP, pxftHDP},
  };
  for (const auto& c : cases) {
    Loaded s;
    ASSERT_TRUE(s.io->LoadFromFileByExtension(dir.File("src.ppm"), false));
    s.io->SaveToFileWIC(dir.File(c.Name), c.Type);
    ASSERT_FALSE(s.io->Aborting()) << c.Name;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir.File(c.Name);
    {
      TLibraryMissing missing(c.Library);
      EXPECT_EQ(FindFileFormat(file, 0), c.TypeWithout);
      Loaded l;
      EXPECT_THROW(l.io->LoadFromFileByExtension(file, false), EPXException);
      Loaded s;
      s.Bitmap.Allocate(8, 8, px24RGB);
      s.io->SaveToFileWIC(dir.File(std::string("ours_") + c.Name), c.Type);
      EXPECT_TRUE(s.io->Aborting());
      EXPECT_FALSE(std::filesystem::exists(dir.File(std::string("ours_") + c.Name)));
      for (const auto& other : cases) {
        if (&other.Library == &c.Library) continue;
        Loaded o;
        EXPECT_TRUE(o.io->LoadFromFileByExtension(dir.File(other.Name), false)) << other.Name;
        EXPECT_EQ(o.io->Params()->FileType, other.Type);
      }
      Loaded ppm;
      EXPECT_TRUE(ppm.io->LoadFromFileByExtension(dir.File("src.ppm"), false));
      EXPECT_EQ(ppm.Bitmap.Width(), 24);
    }
    EXPECT_EQ(FindFileFormat(file, 0), c.Type);
    Loaded again;
    ASSERT_TRUE(again.io->LoadFromFileByExtension(file, false));
    EXPECT_EQ(again.io->Params()->FileType, c.Type);
    EXPECT_EQ(again.Bitmap.Width(), 24);
  }
}

TEST(WicProviders, HdPhotoAgainstJxrEncAppAndJxrDecApp) {
  TestTempDir dir;
  codectest::WriteFile(dir.File("src.ppm"), GradientPpm(40, 24));
  ASSERT_EQ(Shell("convert " + dir.File("src.ppm") + " -type truecolor BMP3:" + dir.File("src.bmp")), 0);
  // Lossless and quantised files of JxrEncApp read as JxrDecApp decodes them.
  for (const char* q : {"1", "0.7"}) {
    SCOPED_TRACE(q);
    const std::string jxr = dir.File("a.jxr");
    ASSERT_EQ(Shell("JxrEncApp -i " + dir.File("src.bmp") + " -o " + jxr + " -q " + q), 0);
    ASSERT_EQ(Shell("JxrDecApp -i " + jxr + " -o " + dir.File("a.pnm")), 0);
    Loaded l;
    ASSERT_TRUE(l.io->LoadFromFileByExtension(jxr, false));
    EXPECT_EQ(l.io->Params()->FileType, pxftHDP);
    ASSERT_EQ(l.Bitmap.PixelFormat(), px24RGB);
    EXPECT_EQ(CompareRgb(l.Bitmap, ReadPnm(dir.File("a.pnm"))).Worst, 0);
    EXPECT_EQ(l.io->Params()->WIC_CodecInfo.Author, "jxrlib");
  }

  // An orientation outside the eight the format defines (jxrlib would stop the process on it)
  // is refused with the loading error.
  std::string bad = codectest::ReadFile(dir.File("a.jxr"));
  const size_t ifd = uint8_t(bad[4]) | uint8_t(bad[5]) << 8;
  const int entries = uint8_t(bad[ifd]) | uint8_t(bad[ifd + 1]) << 8;
  bool patched = false;
  for (int i = 0; i < entries; ++i) {
    const size_t e = ifd + 2 + size_t(i) * 12;
    if (uint8_t(bad[e]) == 0x02 && uint8_t(bad[e + 1]) == 0xBC) bad[e + 9] = 0x24, patched = true;
  }
  ASSERT_TRUE(patched);
  codectest::WriteFile(dir.File("bad.jxr"), bad);
  Loaded b;
  EXPECT_THROW(b.io->LoadFromFileByExtension(dir.File("bad.jxr"), false), EPXException);

  // A descriptive entry of a layout jxrlib cannot take (the software name as a float, made from
  // the horizontal resolution's entry) is passed over: the picture still reads as JxrDecApp's.
  std::string odd = codectest::ReadFile(dir.File("a.jxr"));
  patched = false;
  for (int i = 0; i < entries; ++i) {
    const size_t e = ifd + 2 + size_t(i) * 12;
    if (uint8_t(odd[e]) == 0x82 && uint8_t(odd[e + 1]) == 0xBC) odd[e] = 0x31, odd[e + 1] = 0x01, patched = true;
  }
  ASSERT_TRUE(patched);
  codectest::WriteFile(dir.File("odd.jxr"), odd);
  Loaded o;
  ASSERT_TRUE(o.io->LoadFromFileByExtension(dir.File("odd.jxr"), false));
  EXPECT_EQ(CompareRgb(o.Bitmap, ReadPnm(dir.File("a.pnm"))).Worst, 0);

  // Ours by extension, lossless and lossy: JxrDecApp reads them, the lossless one exactly.
  Loaded src;
  ASSERT_TRUE(src.io->LoadFromFile(dir.File("src.ppm"), pxftUnknown));
  for (const bool lossless : {true, false}) {
    SCOPED_TRACE(lossless);
    Loaded s;
    s.Bitmap.Assign(&src.Bitmap);
    s.io->Params()->WIC_Flag = lossless;
    s.io->Params()->WIC_Quality = 0.8;
    const std::string out = dir.File("ours.wdp");
    s.io->SaveToFile(out, pxftUnknown);
    ASSERT_FALSE(s.io->Aborting());
    ASSERT_EQ(Shell("JxrDecApp -i " + out + " -o " + dir.File("o.pnm")), 0);
    const Diff d = CompareRgb(s.Bitmap, ReadPnm(dir.File("o.pnm")));
    if (lossless) EXPECT_EQ(d.Worst, 0);
    else EXPECT_LE(d.Mean, 4.0);
  }
}

// Tiny files that declare pictures of gigabytes (a HEIF grid's canvas, an HD Photo header) are
// refused with the loading error before anything of that size is allocated; an HD Photo stream
// on which jxrlib writes through a null pointer fails alone, leaving this process running.
TEST(WicProviders, HostileFilesAreRefused) {
  // The second HEIF file's location box declares index fields that libheif skips.
  for (const char* name : {"fuzz/heif-huge-grid.heic", "fuzz/heif-grid-behind-index-fields.heic",
                           "fuzz/jxr-huge-size.jxr", "fuzz/jxr-damaged-tile-index.jxr"}) {
    SCOPED_TRACE(name);
    const long peakBefore = PeakResidentKb();
    Loaded l;
    try {
      l.io->LoadFromFileByExtension(TestDataPath(name), false);
      ADD_FAILURE() << "loaded";
    } catch (const EPXException& e) {
      EXPECT_STREQ(e.what(), "WIC Loading Error");
    }
    EXPECT_TRUE(l.Bitmap.IsEmpty());
    EXPECT_LT(PeakResidentKb() - peakBefore, 256 * 1024) << "memory of the declared size was taken";
  }
}

// WebP and HEIF are read-only formats of the registry: saving by their extension writes nothing
// and reports the failure; the imaging component's own save writes them (above).
TEST(WicProviders, WebpAndHeifAreNotSavedByExtension) {
  TestTempDir dir;
  for (const char* name : {"a.webp", "a.heic"}) {
    SCOPED_TRACE(name);
    Loaded s;
    s.Bitmap.Allocate(8, 8, px24RGB);
    s.io->SaveToFile(dir.File(name), pxftUnknown);
    EXPECT_TRUE(s.io->Aborting());
    EXPECT_FALSE(std::filesystem::exists(dir.File(name)));
  }
}
