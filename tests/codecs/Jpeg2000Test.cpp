// JPEG 2000 through OpenJPEG: signatures, the reader's scaling, subsampled YCbCr, grey plus alpha
// and RGBA, the writer's grey weights, rates and progression orders, and files both ways against
// OpenJPEG's own tools, Pillow and ImageMagick.
#include <openjpeg.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "io/pixoranio.h"
#include "platform/rtl/LazyLibrary.h"
#include "tests/codecs/DicomTestSupport.h"

using namespace dicomtest;

namespace {

// A binary PGM or PPM (maxval up to 65535) as samples in file order.
std::vector<int32_t> PnmSamples(const std::string& Data, int* Width = nullptr, int* MaxVal = nullptr) {
  // Reads the text header field by field and then the raw samples. A missing or damaged file
  // leaves an empty field, on which std::stoi throws, so the calling test fails and does not
  // compare empty data.
  std::istringstream in(Data);
  // Header fields, skipping comment lines.
  const auto field = [&]() {
    // A word starting with # opens a comment, so the rest of that line is dropped and the next
    // word is tried.
    std::string t;
    while (in >> t && t[0] == '#') std::getline(in, t);
    return t;
  };
  const std::string magic = field();
  // The declarators are initialised from left to right, which keeps the calls in the file's order
  // of width, height and maximum.
  const int w = std::stoi(field()), h = std::stoi(field()), maxval = std::stoi(field());
  // Exactly one whitespace byte separates the header from the samples. Skipping more could swallow
  // sample bytes that happen to look like spaces.
  in.get();
  const int channels = magic == "P6" ? 3 : 1;
  std::vector<int32_t> out;
  for (int64_t i = 0; i < int64_t(w) * h * channels; ++i) {
    const int hi = in.get();
    // Samples above 8 bits take two bytes, high byte first, so 0x12 0x34 becomes 0x1234. The high
    // byte was read in its own statement, which fixes the order.
    out.push_back(maxval > 255 ? (hi << 8) | in.get() : hi);
  }
  if (Width) *Width = w;
  if (MaxVal) *MaxVal = maxval;
  return out;
}

// The counterpart of PnmSamples: P6 for three channels, otherwise P5, with two bytes per sample,
// high byte first, once MaxVal exceeds 255.
std::string Pnm(int W, int H, int Channels, int MaxVal, const std::vector<int32_t>& S) {
  std::string out = (Channels == 3 ? "P6\n" : "P5\n") + std::to_string(W) + " " + std::to_string(H) + "\n" +
                    std::to_string(MaxVal) + "\n";
  for (int32_t v : S) {
    if (MaxVal > 255) out += char(v >> 8);
    out += char(v & 0xFF);
  }
  return out;
}

// Fills the samples with scattered but repeatable values from a multiplicative hash, so a failure
// can be reproduced. With MaxVal 255, sample 0 is 0 and sample 1 is (2654435761 >> 7) % 256 = 243.
std::vector<int32_t> Ramp(size_t N, int MaxVal) {
  std::vector<int32_t> s(N);
  for (size_t i = 0; i < N; ++i) s[i] = int32_t((i * 2654435761u >> 7) % uint32_t(MaxVal + 1));
  return s;
}

// Encodes into memory and fails the calling test if the writer raised the abort flag. Tests that
// expect an abort therefore call EncodeJpeg2000Stream directly.
std::string Encode(TPXBitmap* B, TIOParams& P, int Container) {
  TMemoryStream s;
  Progressed run;
  EncodeJpeg2000Stream(&s, B, &P, Container, run.Progress);
  EXPECT_FALSE(run.Aborted);
  return BytesOf(s);
}

TEST(Jpeg2000, Signatures) {
  // The length is given because the signature begins with zero bytes, at which a plain literal
  // would end.
  const std::string jp2("\0\0\0\x0CjP  \r\n\x87\n", 12);
  std::string wrong = jp2;
  // Changes the length in the first box from 12 to 13, so the letters alone must not be enough for
  // a match.
  wrong[3] = 0x0D;
  for (const auto& [data, isJp2, isJ2k] : std::vector<std::tuple<std::string, bool, bool>>{
           {jp2, true, false}, {wrong, false, false}, {std::string("\xFF\x4F\xFF\x51", 4), false, true},
           {std::string("\xFF\x4F\xFF\x52", 4), false, false}}) {
    // Two foreign bytes in front show that the check works from the current position and not from
    // the start of the stream. Both checks must also put the position back at 2.
    auto s = StreamOf("xx" + data);
    s->Seek(2, soBeginning);
    EXPECT_EQ(HasJp2Signature(s.get()), isJp2);
    EXPECT_EQ(s->Position(), 2);
    EXPECT_EQ(HasJ2kSignature(s.get()), isJ2k);
    EXPECT_EQ(s->Position(), 2);
  }
}

// Files opj_compress writes read to opj_decompress's pixels (8-bit results take the top bits,
// deeper grey becomes px16g at the top of the range).
TEST(Jpeg2000, OpenJpegFilesReadToItsPixels) {
  struct Row {
    int Channels, MaxVal;
    std::vector<std::string> Options;
    const char* Ext;
  };
  // The rows cover 8, 12 and 16 bits, both containers, tiles, a lossy ratio and another
  // progression order. As -r 20 loses data, the reference further down is the output of
  // opj_decompress and not the samples that went in.
  const std::vector<Row> rows = {
      {1, 255, {}, "j2k"},          {1, 4095, {}, "j2k"},     {1, 65535, {}, "jp2"},   {3, 255, {}, "jp2"},
      {3, 255, {"-t", "16,16", "-n", "3"}, "j2k"}, {1, 255, {"-r", "20"}, "jp2"}, {3, 255, {"-p", "RLCP"}, "j2k"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.Channels) + " channels, maxval " + std::to_string(r.MaxVal) + " " + r.Ext);
    TestTempDir dir;
    // Neither side is a multiple of 16, so the row with 16 x 16 tiles also has partial tiles at
    // the right and bottom edges.
    const int w = 45, h = 37;
    WriteFile(dir.File("in.pnm"), Pnm(w, h, r.Channels, r.MaxVal, Ramp(size_t(w) * h * r.Channels, r.MaxVal)));
    std::vector<std::string> argv{"/usr/bin/opj_compress", "-i", dir.File("in.pnm"), "-o", dir.File(std::string("a.") + r.Ext)};
    argv.insert(argv.end(), r.Options.begin(), r.Options.end());
    ASSERT_TRUE(RunOracle(argv));
    ASSERT_TRUE(RunOracle({"/usr/bin/opj_decompress", "-i", dir.File(std::string("a.") + r.Ext), "-o", dir.File("d.pnm")}));
    int maxval = 0;
    const std::vector<int32_t> expected = PnmSamples(ReadFile(dir.File("d.pnm")), nullptr, &maxval);
    const Read ours = ReadJ2000(ReadFile(dir.File(std::string("a.") + r.Ext)));
    ASSERT_FALSE(ours.Aborted);
    // Turns the maximum into a bit depth, rounding so that floating-point error cannot drop a bit:
    // 4095 gives log2(4096) = 12.
    const int bits = int(std::log2(double(maxval) + 1) + 0.5);
    EXPECT_EQ(ours.Params->BitsPerSample, bits);
    std::vector<int32_t> scaled = expected;
    // Moves deeper grey to the top of the 16-bit range. A 12-bit 4095 is shifted by 4 to 65520,
    // while 16-bit samples are shifted by 0.
    for (int32_t& v : scaled) v = bits > 8 ? v << (16 - bits) : v;
    EXPECT_EQ(SamplesOf(ours.Bitmap.get()), scaled);
  }
}

// Our files read by opj_decompress and ImageMagick to our pixels (lossless exactly), and back
// by our reader; the progression order shows in opj_dump.
TEST(Jpeg2000, OurFilesReadByOpenJpegAndImageMagick) {
  for (TPXPixelFormat f : {px8g, px16g, px24RGB}) {
    for (int container : {0, 1}) {
      SCOPED_TRACE(std::to_string(int(f)) + " container " + std::to_string(container));
      TestTempDir dir;
      auto b = TPXBitmap::CreateAllocated(50, 31, f);
      for (int y = 0; y < b->Height(); ++y)
        for (int64_t i = 0; i < b->RowLen(); ++i) b->Scanline(y)[i] = uint8_t(i * 5 + y * 17);
      TIOParams p;
      p.J2000_Rate = 1.0;
      // Tying the flag to the container lets the two passes cover two progression orders, 0 in the
      // JP2 file and 1 in the code stream.
      p.J2000_EncoderFlag = container == 1;
      const std::string name = dir.File(container == 0 ? "o.jp2" : "o.j2k");
      WriteFile(name, Encode(b.get(), p, container));
      const std::vector<int32_t> ours = SamplesOf(b.get());
      EXPECT_EQ(SamplesOf(ReadJ2000(ReadFile(name)).Bitmap.get()), ours);
      ASSERT_TRUE(RunOracle({"/usr/bin/opj_decompress", "-i", name, "-o", dir.File("d.pnm")}));
      EXPECT_EQ(PnmSamples(ReadFile(dir.File("d.pnm"))), ours);
      ASSERT_TRUE(RunOracle({kConvert, name, "-depth", f == px16g ? "16" : "8", dir.File("m.pnm")}));
      EXPECT_EQ(PnmSamples(ReadFile(dir.File("m.pnm"))), ours);
      ASSERT_TRUE(RunOracle({"/usr/bin/opj_dump", "-i", name}, dir.File("dump.txt")));
      // The newline matters: without it, prg=0 would also be found inside prg=0x1.
      EXPECT_NE(ReadFile(dir.File("dump.txt")).find(container == 1 ? "prg=0x1" : "prg=0\n"), std::string::npos);
    }
  }
}

TEST(Jpeg2000, WriterGreyWeightsRatesAndWideRgb) {
  auto rgb = TPXBitmap::CreateAllocated(64, 64, px24RGB);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) rgb->SetPixel24(x, y, TRGB{uint8_t(x * 4), uint8_t(y * 4), uint8_t(x * y)});
  // Colour space 0: weighted grey.
  TIOParams grey;
  grey.J2000_ColorSpace = 0;
  grey.J2000_Rate = 1.0;
  const Read g = ReadJ2000(Encode(rgb.get(), grey, 1));
  ASSERT_EQ(g.Bitmap->PixelFormat(), px8g);
  for (int y = 0; y < 64; y += 7)
    for (int x = 0; x < 64; x += 5) {
      const TRGB c = rgb->GetPixelRGB(x, y);
      // The weights add up to 100 and the division truncates. At x = 5, y = 7 the colour is 20,
      // 28, 35, so (420 + 1988 + 280) / 100 gives 26.
      EXPECT_EQ(g.Bitmap->Scanline(y)[x], (c.r * 21 + c.g * 71 + c.b * 8) / 100);
    }
  // Rate 1 round-trips, rate 0.1 keeps to a tenth of the raw bytes and the headers.
  TIOParams exact;
  exact.J2000_Rate = 1.0;
  EXPECT_EQ(SamplesOf(ReadJ2000(Encode(rgb.get(), exact, 1)).Bitmap.get()), SamplesOf(rgb.get()));
  TIOParams tenth;
  tenth.J2000_Rate = 0.1;
  // The raw picture has 12288 bytes. A tenth is 1228, and 300 more are allowed for headers, so the
  // limit is 1528.
  EXPECT_LE(Encode(rgb.get(), tenth, 1).size(), size_t(64 * 64 * 3 / 10 + 300));
  // pxRGB48 is written as 16-bit RGB components.
  auto wide = TPXBitmap::CreateAllocated(20, 10, pxRGB48);
  // The largest products are 19 * 3000 = 57000 and 9 * 6000 = 54000, so no 16-bit sample wraps.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) wide->SetPixel48(x, y, TRGB48{uint16_t(x * 3000), uint16_t(y * 6000), 4660});
  TIOParams w;
  w.J2000_Rate = 1.0;
  const std::string code = Encode(wide.get(), w, 1);
  opj_image_t* image = nullptr;
  {
    TestTempDir dir;
    WriteFile(dir.File("w.j2k"), code);
    ASSERT_TRUE(RunOracle({"/usr/bin/opj_decompress", "-i", dir.File("w.j2k"), "-o", dir.File("w.ppm")}));
    int maxval = 0;
    const std::vector<int32_t> s = PnmSamples(ReadFile(dir.File("w.ppm")), nullptr, &maxval);
    EXPECT_EQ(maxval, 65535);
    ASSERT_EQ(s.size(), 600u);
    // With 20 pixels in a row, pixel 21 is column 1 of row 1, so its red is 1 * 3000 and its green
    // 1 * 6000.
    EXPECT_EQ(s[3 * 21 + 0], 3000);
    EXPECT_EQ(s[3 * 21 + 1], 6000);
    EXPECT_EQ(s[3 * 21 + 2], 4660);
  }
  (void)image;
}

// Code streams OpenJPEG builds: 4:2:0 YCbCr at full size with the chroma repeated, and grey plus
// alpha read as grey from the first component with the second as alpha.
std::string BuildCodeStream(int Comps, bool Subsampled, const std::function<int(int, int, int)>& Sample, int W, int H) {
  // Builds the picture directly with the library, one parameter block per component. Sample is
  // called with coordinates in the component's own grid, so for subsampled chroma of a 32-pixel
  // row x runs from 0 to 15.
  std::vector<opj_image_cmptparm_t> parms(static_cast<size_t>(Comps));
  for (int c = 0; c < Comps; ++c) {
    const int d = Subsampled && c > 0 ? 2 : 1;
    parms[size_t(c)] = {};
    parms[size_t(c)].dx = parms[size_t(c)].dy = OPJ_UINT32(d);
    // Rounds up so that an odd picture size still gets a chroma sample for its last column and
    // row.
    parms[size_t(c)].w = OPJ_UINT32((W + d - 1) / d);
    parms[size_t(c)].h = OPJ_UINT32((H + d - 1) / d);
    parms[size_t(c)].prec = 8;
  }
  opj_image_t* image = opj_image_create(OPJ_UINT32(Comps), parms.data(), Subsampled ? OPJ_CLRSPC_SYCC : OPJ_CLRSPC_GRAY);
  // The extent of the whole picture is kept apart from the component sizes and is set by hand
  // after the image is created.
  image->x1 = OPJ_UINT32(W);
  image->y1 = OPJ_UINT32(H);
  for (int c = 0; c < Comps; ++c)
    for (OPJ_UINT32 y = 0; y < image->comps[c].h; ++y)
      for (OPJ_UINT32 x = 0; x < image->comps[c].w; ++x)
        image->comps[c].data[y * image->comps[c].w + x] = Sample(c, int(x), int(y));
  if (Comps == 2) image->comps[1].alpha = 1;
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.numresolution = 3;
  TestTempDir dir;
  const std::string name = dir.File("c.j2k");
  std::snprintf(p.outfile, sizeof p.outfile, "%s", name.c_str());
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_setup_encoder(codec, &p, image);
  opj_stream_t* s = opj_stream_create_default_file_stream(name.c_str(), OPJ_FALSE);
  // The three calls have to run in this order, and the chain stops at the first failure. The
  // result is checked after the clean-up, so the stream, codec and image are released either way.
  const bool ok = opj_start_compress(codec, image, s) && opj_encode(codec, s) && opj_end_compress(codec, s);
  // Destroying the stream closes the file, which must happen before ReadFile picks it up below.
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  EXPECT_TRUE(ok);
  return ReadFile(name);
}

TEST(Jpeg2000, SubsampledYCbCrAndGreyWithAlpha) {
  const int w = 32, h = 24;
  // Chroma coordinates go up to 15 and 11, so Cb stays within 100 to 160 and Cr within 90 to 145,
  // and neither needs masking to 8 bits.
  const auto ycc = [](int c, int x, int y) { return c == 0 ? (x * 7 + y * 3) & 0xFF : c == 1 ? 100 + x * 4 : 90 + y * 5; };
  const Read r = ReadJ2000(BuildCodeStream(3, true, ycc, w, h));
  ASSERT_FALSE(r.Aborted);
  ASSERT_EQ(r.Bitmap->Width(), w);
  ASSERT_EQ(r.Bitmap->Height(), h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Halving the coordinates repeats each chroma sample over a 2 x 2 square. A reader that
      // interpolated chroma would miss these values.
      const double Y = ycc(0, x, y), cb = ycc(1, x / 2, y / 2) - 128, cr = ycc(2, x / 2, y / 2) - 128;
      const TRGB c = r.Bitmap->GetPixelRGB(x, y);
      EXPECT_NEAR(c.r, std::clamp(Y + 1.402 * cr, 0.0, 255.0), 1.01);
      // Green sums two chroma terms and is allowed a little more rounding error than red and blue.
      EXPECT_NEAR(c.g, std::clamp(Y - 0.34414 * cb - 0.71414 * cr, 0.0, 255.0), 1.51);
      EXPECT_NEAR(c.b, std::clamp(Y + 1.772 * cb, 0.0, 255.0), 1.01);
    }
  const Read ga = ReadJ2000(BuildCodeStream(2, false, [](int c, int x, int y) { return c == 0 ? x + y : 255 - x; }, w, h));
  ASSERT_FALSE(ga.Aborted);
  ASSERT_EQ(ga.Bitmap->PixelFormat(), px8g);
  // The first component is x + y, so 7 + 5 = 12, and the second is 255 - x, so the alpha is 248.
  EXPECT_EQ(ga.Bitmap->Scanline(5)[7], 12);
  ASSERT_TRUE(ga.Bitmap->HasAlphaChannel());
  EXPECT_EQ(ga.Bitmap->AlphaChannel()->Scanline(5)[7], 248);
}

// A PAM of W x H with Depth samples per pixel (2 grey and alpha, 4 RGB and alpha), the last one
// opacity.
std::string Pam(int W, int H, int Depth, const std::vector<int32_t>& S) {
  std::string out = "P7\nWIDTH " + std::to_string(W) + "\nHEIGHT " + std::to_string(H) + "\nDEPTH " +
                    std::to_string(Depth) + "\nMAXVAL 255\nTUPLTYPE " + (Depth == 2 ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") +
                    "\nENDHDR\n";
  for (int32_t v : S) out += char(v);
  return out;
}

// The colour samples and the alpha of a picture, in the order of a PAM's samples.
std::vector<int32_t> SamplesWithAlpha(TPXBitmap* B) {
  // Interleaves the two planes, putting the alpha of each pixel behind its colour samples, so the
  // result compares directly with PAM data or Pillow's RGBA bytes.
  const std::vector<int32_t> colour = SamplesOf(B);
  const size_t per = colour.size() / size_t(B->Width() * B->Height());
  std::vector<int32_t> out;
  // The pixel index i runs on across rows, because the colour samples are one continuous list.
  for (int y = 0, i = 0; y < B->Height(); ++y)
    for (int x = 0; x < B->Width(); ++x, ++i) {
      out.insert(out.end(), colour.begin() + ptrdiff_t(i * per), colour.begin() + ptrdiff_t((i + 1) * per));
      // A picture without an alpha channel yields -1, which no byte sample equals, so a lost
      // channel fails the comparison.
      out.push_back(B->HasAlphaChannel() ? B->AlphaChannel()->Scanline(y)[x] : -1);
    }
  return out;
}

// Opacity read into the alpha channel: opj_compress's RGBA and grey-plus-alpha files (marked by
// their channel definition in JP2, by the count of components in a code stream), and our own
// RGBA files written losslessly, which Pillow reads with the same alpha.
TEST(Jpeg2000, OpacityBecomesTheAlphaChannel) {
  const int w = 45, h = 37;
  for (const int depth : {4, 2})
    for (const char* ext : {"jp2", "j2k"}) {
      SCOPED_TRACE(std::to_string(depth) + " samples, " + ext);
      TestTempDir dir;
      const std::vector<int32_t> samples = Ramp(size_t(w) * h * depth, 255);
      WriteFile(dir.File("in.pam"), Pam(w, h, depth, samples));
      const std::string name = dir.File(std::string("a.") + ext);
      ASSERT_TRUE(RunOracle({"/usr/bin/opj_compress", "-i", dir.File("in.pam"), "-o", name}));
      const Read r = ReadJ2000(ReadFile(name));
      ASSERT_FALSE(r.Aborted);
      EXPECT_EQ(r.Bitmap->PixelFormat(), depth == 2 ? px8g : px24RGB);
      // The count covers the colour samples alone: 3 for RGBA and 1 for grey plus alpha.
      EXPECT_EQ(r.Params->SamplesPerPixel, depth - 1);
      EXPECT_EQ(SamplesWithAlpha(r.Bitmap.get()), samples);
    }

  auto rgba = TPXBitmap::CreateAllocated(w, h, px24RGB);
  TPXBitmap* a = rgba->GetAlphaChannel();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      rgba->SetPixel24(x, y, TRGB{uint8_t(x * 5), uint8_t(y * 7), uint8_t(x * y)});
      a->Scanline(y)[x] = uint8_t(x * 11 + y);
    }
  // The loop above writes straight into the scanlines, so the change is announced here before the
  // picture is used.
  a->MarkAlphaChanged();
  const std::vector<int32_t> want = SamplesWithAlpha(rgba.get());
  for (int container : {0, 1}) {
    SCOPED_TRACE("our container " + std::to_string(container));
    TIOParams p;
    p.J2000_Rate = 1.0;
    const std::string code = Encode(rgba.get(), p, container);
    const Read r = ReadJ2000(code);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(SamplesWithAlpha(r.Bitmap.get()), want);
    TestTempDir dir;
    const std::string name = dir.File(container == 0 ? "o.jp2" : "o.j2k");
    WriteFile(name, code);
    // The script asserts the mode, so Python exits with an error and the check fails if Pillow
    // sees anything but RGBA.
    ASSERT_TRUE(RunOracle({"/usr/bin/python3", "-c",
                           "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                           "assert im.mode == 'RGBA', im.mode\nsys.stdout.buffer.write(im.tobytes())\n",
                           name},
                          dir.File("pil.raw")));
    const std::string raw = ReadFile(dir.File("pil.raw"));
    std::vector<int32_t> pil;
    // The cast through uint8_t keeps bytes above 127 positive where char is signed.
    for (char c : raw) pil.push_back(uint8_t(c));
    EXPECT_EQ(pil, want);
  }
}

TEST(Jpeg2000, BadCodeStreamsAbort) {
  // The inputs are a code stream that ends after its first two markers, one whose header fields
  // are all 0x7F, and data with no signature.
  for (const std::string& data : {std::string("\xFF\x4F\xFF\x51", 4), std::string("\xFF\x4F\xFF\x51") + std::string(60, '\x7F'),
                                  std::string("garbage")}) {
    const Read r = ReadJ2000(data);
    EXPECT_TRUE(r.Aborted);
  }
}

// OpenJPEG is opened on the first JPEG 2000 picture: without it a sound file reads and a picture
// saves as a damaged file does (the abort flag; through the I/O component no file is left), other
// pictures still read and save; with it back, the same file reads.
TEST(Jpeg2000, WithoutOpenJpegReadingAndWritingAbort) {
  auto b = TPXBitmap::CreateAllocated(20, 10, px24RGB);
  for (int y = 0; y < b->Height(); ++y)
    for (int64_t i = 0; i < b->RowLen(); ++i) b->Scanline(y)[i] = uint8_t(i * 7 + y * 29);
  TIOParams p;
  p.J2000_Rate = 1.0;
  // Encoded while the library is still loaded, so the aborts below come from the missing library
  // and not from a bad file.
  const std::string jp2 = Encode(b.get(), p, 0);
  TestTempDir dir;
  WriteFile(dir.File("a.jp2"), jp2);
  // The loader finds nothing, so Reload reports false. The library object is shared by the whole
  // process, so it must be loaded again before this test ends or later tests would abort too.
  ASSERT_FALSE(OpenJpegLibrary().Reload([](const std::string&) -> void* { return nullptr; }));
  EXPECT_TRUE(ReadJ2000(jp2).Aborted);
  for (int container : {0, 1}) {
    TMemoryStream s;
    Progressed run;
    EncodeJpeg2000Stream(&s, b.get(), &p, container, run.Progress);
    EXPECT_TRUE(run.Aborted) << container;
  }
  TPXBitmap loaded;
  auto io = TPixoranIO::CreateForBitmap(&loaded);
  EXPECT_FALSE(io->LoadFromFileByExtension(dir.File("a.jp2"), false));
  EXPECT_TRUE(io->Aborting());
  auto saver = TPixoranIO::CreateForBitmap(b.get());
  saver->SaveToFile(dir.File("ours.j2k"), pxftJ2K);
  EXPECT_TRUE(saver->Aborting());
  EXPECT_FALSE(std::filesystem::exists(dir.File("ours.j2k")));
  // The same saver is used again: the abort of the failed save must not stick to the next one.
  saver->SaveToFile(dir.File("ours.bmp"), pxftBMP);
  EXPECT_FALSE(saver->Aborting());
  EXPECT_TRUE(io->LoadFromFileByExtension(dir.File("ours.bmp"), false));
  EXPECT_EQ(SamplesOf(&loaded), SamplesOf(b.get()));
  // Passing no loader returns to the ordinary way of opening the library.
  ASSERT_TRUE(OpenJpegLibrary().Reload(nullptr));
  const Read again = ReadJ2000(jp2);
  ASSERT_FALSE(again.Aborted);
  EXPECT_EQ(SamplesOf(again.Bitmap.get()), SamplesOf(b.get()));
}

}  // namespace
