// Bilevel TIFF pages both ways: every CCITT variant our writer offers (modified Huffman, Group 3
// one- and two-dimensional, Group 4; both fill orders; one strip and several) read by libtiff,
// tiffcp, Pillow and ImageMagick to our picture, and libtiff's own Group 3 and Group 4 pages read
// by us exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codecs/SmallCodecTestSupport.h"
#include "tests/codecs/TiffOracle.h"
#include "tests/codecs/TiffTestSupport.h"
#include "io/pxtiffifd.h"
#include "tests/io/TiffBuild.h"

using namespace tifftest;

namespace {

constexpr const char* kTiffcp = "/usr/bin/tiffcp";

// A page of w x h (set bits white): bars, dots, a diagonal, a black row, white rows, and runs
// past the longest make-up code.
std::unique_ptr<TPXBitmap> Page(int W, int H) {
  auto b = std::make_unique<TPXBitmap>();
  b->Allocate(W, H, px1g);
  for (int y = 0; y < H; ++y) {
    uint8_t* r = b->Scanline(y);
    std::fill(r, r + (W + 7) / 8, 0);
    for (int x = 0; x < W; ++x) {
      bool black = (y / 4) % 3 == 0 ? (x / 9) % 2 == 0 : (y % 7 == 1 && x % 5 == 0) || x == (y * 3) % W || x > W - 3;
      if (y == 5) black = true;
      if (y >= H - 3) black = y == H - 2 && x < 3;
      if (!black) r[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  return b;
}

// Our bytes of the page under the compression code of the writer (1 modified Huffman, 2 Group 3
// one-dimensional, 3 two-dimensional, 4 Group 4).
std::string Write(TPXBitmap* B, int Compression, int FillOrder, int Strips) {
  TIOParams p;
  p.TIFF_Compression = uint8_t(Compression);
  p.TIFF_FillOrder = FillOrder;
  p.TIFF_RowsPerStrip = Strips;
  p.SamplesPerPixel = 1;
  p.BitsPerSample = 1;
  TMemoryStream s;
  TPXAbortFlag aborting{false};
  TPXProgressRecord pr;
  pr.Aborting = &aborting;
  EncodeTiffStream(&s, false, B, &p, pr);
  EXPECT_FALSE(aborting);
  return codectest::BytesOf(s);
}

std::vector<int> RgbOfRgba(const std::vector<uint32_t>& Px) {
  std::vector<int> out;
  for (uint32_t q : Px) out.insert(out.end(), {int(TIFFGetR(q)), int(TIFFGetG(q)), int(TIFFGetB(q))});
  return out;
}

// The complaints libtiff made, less its note on the option tag of the other fax group, which
// our pages carry too.
std::string RealComplaints() {
  std::string out;
  for (size_t at = 0, end; at < Complaints().size(); at = end + 1) {
    end = Complaints().find('\n', at);
    if (end == std::string::npos) end = Complaints().size();
    const std::string line = Complaints().substr(at, end - at);
    if (line.find("Unknown field with tag 29") == std::string::npos) out += line + "\n";
  }
  return out;
}

}  // namespace

TEST(TiffCcitt, OurPagesReadByLibtiffPillowAndImageMagick) {
  REQUIRE_PROGRAMS(kTiffcp, codectest::kPython, codectest::kConvert);
  const int w = 2650, h = 37;
  auto page = Page(w, h);
  const std::vector<int> want = smallcodec::RgbOf(page.get());
  const struct {
    const char* Name;
    int Compression, Tag, T4Options;
  } kinds[] = {
      {"modified Huffman", 1, 2, -1},
      {"Group 3 1D", 2, 3, 0},
      {"Group 3 2D", 3, 3, 1},
      {"Group 4", 4, 4, -1},
  };
  TestTempDir dir;
  for (const auto& k : kinds)
    for (int fillOrder : {1, 2})
      for (int strips : {1, 3}) {
        SCOPED_TRACE(std::string(k.Name) + ", fill order " + std::to_string(fillOrder) + ", strips " +
                     std::to_string(strips));
        const std::string bytes = Write(page.get(), k.Compression, fillOrder, strips);
        const std::string file = dir.File("ours.tif");
        codectest::WriteFile(file, bytes);
        // The tags libtiff sees.
        tifforacle::TiffContent tags;
        ASSERT_TRUE(tifforacle::ReadTiff(file, tags));
        EXPECT_EQ(tags.Spec.Compression, k.Tag);
        EXPECT_EQ(tags.Spec.FillOrder, fillOrder);
        if (k.T4Options >= 0) {
          EXPECT_EQ(tags.Spec.T4Options, k.T4Options);
        }
        // libtiff in this process: every strip without a complaint, and our pixels.
        int pages = 0;
        EXPECT_TRUE(LibtiffReadsAll(file, pages));
        EXPECT_EQ(RealComplaints(), "");
        int lw = 0, lh = 0;
        EXPECT_EQ(RgbOfRgba(LibtiffRgba(file, lw, lh)), want);
        EXPECT_EQ(RealComplaints(), "");
        // tiffcp to an uncompressed page: white is zero there, so its rows are ours inverted.
        ASSERT_EQ(RunTool({kTiffcp, "-c", "none", file, dir.File("plain.tif")}, dir.File("tiffcp.log")), 0);
        tifforacle::TiffContent plain;
        ASSERT_TRUE(tifforacle::ReadTiff(dir.File("plain.tif"), plain));
        ASSERT_EQ(plain.Rows.size(), size_t(h));
        for (int y = 0; y < h; ++y) {
          std::string row(reinterpret_cast<const char*>(page->Scanline(y)), size_t(w + 7) / 8);
          for (char& c : row) c = char(~c);
          row.back() = char(row.back() & (0xFF << (7 - (w - 1) % 8)));
          std::string theirs = plain.Rows[size_t(y)];
          theirs.back() = char(theirs.back() & (0xFF << (7 - (w - 1) % 8)));
          EXPECT_EQ(theirs, row) << "row " << y;
        }
        // Pillow and ImageMagick.
        smallcodec::Plain pil, magick;
        ASSERT_TRUE(smallcodec::PillowRgb(dir, file, pil));
        EXPECT_EQ(pil.Rgb, want);
        ASSERT_TRUE(smallcodec::MagickPlain(dir, file, magick));
        EXPECT_EQ(magick.Rgb, want);
        // And our reader.
        Decoded d;
        Decode(bytes, d);
        ASSERT_FALSE(d.Aborting);
        EXPECT_EQ(smallcodec::RgbOf(&d.Bitmap), want);
      }
}

TEST(TiffCcitt, LibtiffPagesReadByUs) {
  REQUIRE_PROGRAMS(kTiffcp);
  const int w = 2650, h = 37;
  auto page = Page(w, h);
  const std::vector<int> want = smallcodec::RgbOf(page.get());
  // The uncompressed source through libtiff: white is zero, so set bits are black.
  std::vector<std::string> rows;
  for (int y = 0; y < h; ++y) {
    std::string row(reinterpret_cast<const char*>(page->Scanline(y)), size_t(w + 7) / 8);
    for (char& c : row) c = char(~c);
    rows.push_back(row);
  }
  tifforacle::TiffSpec spec;
  spec.Width = w;
  spec.Height = h;
  spec.Bits = 1;
  spec.Photometric = PHOTOMETRIC_MINISWHITE;
  TestTempDir dir;
  ASSERT_TRUE(tifforacle::WriteTiff(dir.File("plain.tif"), spec, rows));
  for (const char* scheme : {"g3:1d", "g3:1d:fill", "g3:2d", "g3:2d:fill", "g4"})
    for (const char* fillOrder : {"msb2lsb", "lsb2msb"})
      for (const char* rowsPerStrip : {"37", "8"}) {
        SCOPED_TRACE(std::string(scheme) + " " + fillOrder + " rows per strip " + rowsPerStrip);
        ASSERT_EQ(RunTool({kTiffcp, "-c", scheme, "-f", fillOrder, "-r", rowsPerStrip, dir.File("plain.tif"),
                           dir.File("lib.tif")},
                          dir.File("tiffcp.log")),
                  0);
        Decoded d;
        Decode(codectest::ReadFile(dir.File("lib.tif")), d);
        ASSERT_FALSE(d.Aborting);
        EXPECT_EQ(smallcodec::RgbOf(&d.Bitmap), want);
      }
}

// The CCITT coders code one sample of one bit per pixel. Each of our coded pages is stored again
// under other samples and bits: libtiff's picture reading refuses every such page (its fax
// decoder wants one bit, its RGBA reader one sample of a bilevel page), and so do we, with the
// abort flag; the page as written reads alike in both.
TEST(TiffCcitt, PagesOfOtherThanOneBitOfOneSampleAreRefused) {
  const int w = 37, h = 9;
  auto page = Page(w, h);
  TestTempDir dir;
  // Our writer's codes: modified Huffman, Group 3 one- and two-dimensional, Group 4.
  for (int coder : {1, 2, 3, 4}) {
    codectest::WriteFile(dir.File("ours.tif"), Write(page.get(), coder, 1, 1));
    tifforacle::TiffContent ours;
    ASSERT_TRUE(tifforacle::ReadTiff(dir.File("ours.tif"), ours));
    ASSERT_EQ(ours.RawStrips.size(), 1u);
    struct Layout {
      int Samples, Bits;
    };
    for (const Layout l : {Layout{1, 1}, Layout{2, 1}, Layout{3, 1}, Layout{774, 1}, Layout{1, 2}, Layout{1, 4},
                           Layout{1, 8}, Layout{3, 8}}) {
      SCOPED_TRACE("coder " + std::to_string(coder) + ", " + std::to_string(l.Samples) + " samples of " +
                   std::to_string(l.Bits) + " bits");
      tiffbuild::Builder b;
      const uint64_t at = b.AddBlob(ours.RawStrips[0]);
      tiffbuild::Ifd& d = b.NewIfd();
      tiffbuild::Builder::Add(d, 256, ttLong, {uint64_t(w)});
      tiffbuild::Builder::Add(d, 257, ttLong, {uint64_t(h)});
      tiffbuild::Builder::AddV(d, 258, ttShort, std::vector<uint64_t>(size_t(l.Samples), uint64_t(l.Bits)));
      tiffbuild::Builder::Add(d, 259, ttShort, {uint64_t(ours.Spec.Compression)});
      tiffbuild::Builder::Add(d, 262, ttShort, {PHOTOMETRIC_MINISWHITE});
      tiffbuild::Builder::Add(d, 273, ttLong, {at});
      tiffbuild::Builder::Add(d, 277, ttShort, {uint64_t(l.Samples)});
      tiffbuild::Builder::Add(d, 278, ttLong, {uint64_t(h)});
      tiffbuild::Builder::Add(d, 279, ttLong, {ours.RawStrips[0].size()});
      if (ours.Spec.T4Options >= 0) tiffbuild::Builder::Add(d, 292, ttLong, {uint64_t(ours.Spec.T4Options)});
      const std::string bytes = b.Build();
      codectest::WriteFile(dir.File("stored.tif"), bytes);
      int lw = 0, lh = 0;
      const std::vector<uint32_t> theirs = LibtiffRgba(dir.File("stored.tif"), lw, lh);
      Decoded d2;
      Decode(bytes, d2);
      const bool bilevel = l.Samples == 1 && l.Bits == 1;
      EXPECT_EQ(theirs.empty(), !bilevel) << Complaints();
      EXPECT_EQ(bool(d2.Aborting), !bilevel);
      if (bilevel && !theirs.empty() && !d2.Aborting) {
        EXPECT_EQ(smallcodec::RgbOf(&d2.Bitmap), RgbOfRgba(theirs));
      }
    }
  }
}

// A CCITT strip coded for eight rows under a page of fourteen: past its data each coder gives its
// blank row, the same for every row left, and the rows coded keep their pixels.
TEST(TiffCcitt, RowsAfterTheDataIsSpentAreAlike) {
  const int w = 37, coded = 8, h = 14;
  auto page = Page(w, coded);
  const std::vector<int> want = smallcodec::RgbOf(page.get());
  TestTempDir dir;
  for (int coder : {1, 2, 3, 4}) {
    SCOPED_TRACE("coder " + std::to_string(coder));
    codectest::WriteFile(dir.File("ours.tif"), Write(page.get(), coder, 1, 1));
    tifforacle::TiffContent ours;
    ASSERT_TRUE(tifforacle::ReadTiff(dir.File("ours.tif"), ours));
    tiffbuild::Builder b;
    const uint64_t at = b.AddBlob(ours.RawStrips[0]);
    tiffbuild::Ifd& d = b.NewIfd();
    tiffbuild::Builder::Add(d, 256, ttLong, {uint64_t(w)});
    tiffbuild::Builder::Add(d, 257, ttLong, {uint64_t(h)});
    tiffbuild::Builder::Add(d, 259, ttShort, {uint64_t(ours.Spec.Compression)});
    tiffbuild::Builder::Add(d, 262, ttShort, {PHOTOMETRIC_MINISWHITE});
    tiffbuild::Builder::Add(d, 273, ttLong, {at});
    tiffbuild::Builder::Add(d, 279, ttLong, {ours.RawStrips[0].size()});
    if (ours.Spec.T4Options >= 0) tiffbuild::Builder::Add(d, 292, ttLong, {uint64_t(ours.Spec.T4Options)});
    Decoded got;
    Decode(b.Build(), got);
    ASSERT_EQ(got.Bitmap.Height(), h);
    const std::vector<int> all = smallcodec::RgbOf(&got.Bitmap);
    const size_t row = size_t(w) * 3;
    EXPECT_EQ(std::vector<int>(all.begin(), all.begin() + long(coded * row)), want);
    const std::vector<int> blank(all.begin() + long(coded * row), all.begin() + long((coded + 1) * row));
    EXPECT_NE(blank, std::vector<int>(want.begin(), want.begin() + long(row)));
    for (int y = coded + 1; y < h; ++y)
      EXPECT_EQ(std::vector<int>(all.begin() + long(y * row), all.begin() + long((y + 1) * row)), blank) << "row " << y;
  }
}
