// The JPEG codec's glue: start search, length walk, ICC chunks in APP2 markers, message texts,
// colour management on reading, and the colour-row converter it goes through.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>

#include "codecs/jpegfilt_glue.h"
#include "core/pxicc.h"
#include "core/pxsettings.h"
#include "io/pixoranio.h"
#include "io/pxcolorrows.h"
#include "io/pxmarkers.h"
#include "platform/rtl/LazyLibrary.h"
#include "tests/codecs/JpegTestSupport.h"

#include <jpeglib.h>  // after cstdio (through the support header)
#include <jerror.h>

using namespace jpegtest;

namespace {

// An sRGB-like profile made by lcms, padded with zero bytes to Size (the header's size field
// follows; the tags stay where they are).
Bytes Profile(size_t Size, double Gamma = 2.2) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, Gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(h, nullptr, &n);
  Bytes out(n);
  cmsSaveProfileToMem(h, out.data(), &n);
  cmsCloseProfile(h);
  if (Size > out.size()) {
    out.resize(Size, 0);
    out[0] = uint8_t(Size >> 24), out[1] = uint8_t(Size >> 16), out[2] = uint8_t(Size >> 8), out[3] = uint8_t(Size);
  }
  return out;
}

// A 16 x 16 gradient as JPEG, with Icc embedded.
Bytes GradientJpeg(const Bytes& Icc) {
  auto bmp = Gradient(16, 16);
  TIOParams w;
  w.GetInputICCProfile()->LoadFromBuffer(Icc.data(), static_cast<int32_t>(Icc.size()));
  return Encode(bmp.get(), w);
}

Bytes SmallJpeg() {
  auto bmp = Gradient(16, 16);
  TIOParams p;
  return Encode(bmp.get(), p);
}

TSegment IccChunk(int Seq, int Count, const Bytes& Piece) {
  Bytes d(reinterpret_cast<const uint8_t*>("ICC_PROFILE"), reinterpret_cast<const uint8_t*>("ICC_PROFILE") + 12);
  d.push_back(static_cast<uint8_t>(Seq));
  d.push_back(static_cast<uint8_t>(Count));
  d.insert(d.end(), Piece.begin(), Piece.end());
  return {0xE2, d};
}

Bytes ReadProfile(const Bytes& Jpeg) {
  TPXMemStream s(Jpeg.data(), static_cast<int64_t>(Jpeg.size()));
  TIOParams p;
  ReadJpegIccProfile(&s, &p);
  EXPECT_EQ(s.Position(), 0);
  if (!p.InputICC() || !p.InputICC()->ProfileData()) return {};
  return Bytes(p.InputICC()->ProfileData(), p.InputICC()->ProfileData() + p.InputICC()->ProfileSize());
}

}  // namespace

TEST(JpegGlue, FindJpegStartAnswersAbsolutePositionsAndRestores) {
  const Bytes jpeg = SmallJpeg();
  Bytes data(5, 0x11);
  data.insert(data.end(), 10, 0x22);
  data.insert(data.end(), jpeg.begin(), jpeg.end());
  TPXMemStream s(data.data(), static_cast<int64_t>(data.size()));
  s.Seek(5, soBeginning);
  EXPECT_EQ(FindJpegStart(&s, true), 15);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(FindJpegStart(&s, false), -1);
  s.Seek(15, soBeginning);
  EXPECT_EQ(FindJpegStart(&s, false), 0);
  EXPECT_EQ(FindJpegStart(&s, true), 15);
  EXPECT_EQ(s.Position(), 15);
}

TEST(JpegGlue, StreamLengthRunsThroughTheEndOfImage) {
  auto bmp = Gradient(64, 64);
  for (const bool progressive : {false, true}) {
    TIOParams w;
    w.JPEG_Progressive = progressive;
    w.JPEG_Markers.AddMarker(PX_JPEG_COM, "\xFF\xD9 inside a segment", 20);
    const Bytes jpeg = Encode(bmp.get(), w);
    Bytes data = {1, 2, 3};
    data.insert(data.end(), jpeg.begin(), jpeg.end());
    data.insert(data.end(), 1000, 0xFF);
    data.insert(data.end(), {0xD9, 0xFF, 0xD9});
    TPXMemStream s(data.data(), static_cast<int64_t>(data.size()));
    s.Seek(3, soBeginning);
    EXPECT_EQ(GetJpegStreamLength(&s), static_cast<int64_t>(jpeg.size())) << progressive;
    EXPECT_EQ(s.Position(), 3);
  }
  // Data without an end of image counts to its end.
  const Bytes cut = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J'};
  TPXMemStream s(cut.data(), static_cast<int64_t>(cut.size()));
  EXPECT_EQ(GetJpegStreamLength(&s), 7);
}

TEST(JpegGlue, AProfileIsChunkedBy32000AndReadBackByteForByte) {
  const Bytes icc = Profile(70000);
  auto bmp = Gradient(16, 16);
  TIOParams w;
  w.GetInputICCProfile()->LoadFromBuffer(icc.data(), static_cast<int32_t>(icc.size()));
  ASSERT_TRUE(w.InputICC()->IsValid());
  // Every APP2 the file came with goes, not only profile chunks: an MPF index or FlashPix data
  // there points into the old file's trailing images, which the saved file does not carry.
  w.JPEG_Markers.AddMarker(PX_JPEG_APP2, "MPF\0old index", 14);
  const Bytes jpeg = Encode(bmp.get(), w);

  std::vector<TSegment> chunks;
  for (const TSegment& s : HeaderSegments(jpeg))
    if (s.Marker == 0xE2) chunks.push_back(s);
  ASSERT_EQ(chunks.size(), 3u);
  const size_t sizes[] = {32000, 32000, 6000};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(chunks[i].Data.size(), sizes[i] + 14);
    EXPECT_EQ(std::memcmp(chunks[i].Data.data(), "ICC_PROFILE\0", 12), 0);
    EXPECT_EQ(chunks[i].Data[12], i + 1);
    EXPECT_EQ(chunks[i].Data[13], 3);
  }
  EXPECT_EQ(ReadProfile(jpeg), icc);

  // The reader collects it too and the bitmap carries it.
  TIOParams p;
  const TDecoded d = Decode(jpeg, p);
  ASSERT_NE(p.InputICC(), nullptr);
  EXPECT_EQ(p.InputICC()->ProfileSize(), 70000);
  EXPECT_EQ(d.Bitmap->ImageProfile()->ProfileSize(), 70000);

  // AddJpegIccMarkers puts the same chunks into the parameters' list.
  AddJpegIccMarkers(&w);
  ASSERT_EQ(w.JPEG_Markers.GetCount(), 3);
  EXPECT_EQ(w.JPEG_Markers.GetMarkerLength(2), 6014);
}

TEST(JpegGlue, ChunksAreJoinedInSequenceOnlyWhenAllAreThere) {
  const Bytes base = SmallJpeg();
  Bytes icc(50000);
  for (size_t i = 0; i < icc.size(); ++i) icc[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const Bytes a(icc.begin(), icc.begin() + 32000), b(icc.begin() + 32000, icc.end());
  const TSegment other{0xE2, Bytes{'F', 'P', 'X', 'R', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};

  EXPECT_EQ(ReadProfile(InsertSegments(base, {other, IccChunk(2, 2, b), IccChunk(1, 2, a)})), icc);
  // A duplicate, a chunk numbered beyond its count, one numbered 0 and a short one are ignored.
  EXPECT_EQ(ReadProfile(InsertSegments(base, {IccChunk(2, 2, b), IccChunk(0, 2, a), IccChunk(3, 2, a),
                                              IccChunk(2, 2, a), {0xE2, Bytes{'I', 'C', 'C'}}, IccChunk(1, 2, a)})),
            icc);
  // A missing piece drops the profile.
  EXPECT_TRUE(ReadProfile(InsertSegments(base, {IccChunk(1, 3, a), IccChunk(3, 3, b)})).empty());
  // A chunk behind the frame header is not looked for.
  EXPECT_TRUE(ReadProfile(base).empty());
}

TEST(JpegGlue, AProfileTooLargeForTheChunkCountIsNotEmbedded) {
  const Bytes big = Profile(static_cast<size_t>(PXJpegIccMaxProfile) + 1);
  TIOParams w;
  w.GetInputICCProfile()->LoadFromBuffer(big.data(), static_cast<int32_t>(big.size()));
  ASSERT_TRUE(w.InputICC()->IsValid());
  // The chunks of the profile the file came with are not the picture's profile: they go too.
  w.JPEG_Markers.AddMarker(PX_JPEG_APP2, "ICC_PROFILE\0\1\1old", 17);
  w.JPEG_Markers.AddMarker(PX_JPEG_APP1, "kept", 4);
  AddJpegIccMarkers(&w);
  ASSERT_EQ(w.JPEG_Markers.GetCount(), 1);
  EXPECT_EQ(w.JPEG_Markers.GetMarkerType(0), PX_JPEG_APP1);

  auto bmp = Gradient(16, 16);
  w.JPEG_Markers.AddMarker(PX_JPEG_APP2, "ICC_PROFILE\0\1\1old", 17);
  bool aborted = true;
  const Bytes jpeg = Encode(bmp.get(), w, &aborted);
  EXPECT_FALSE(aborted);
  for (const TSegment& s : HeaderSegments(jpeg)) EXPECT_NE(s.Marker, 0xE2);
  TIOParams p;
  EXPECT_EQ(Decode(jpeg, p).Bitmap->Width(), 16);
}

TEST(JpegGlue, AnAppliedProfileIsDroppedWithItsMarkers) {
  const Bytes jpeg = GradientJpeg(Profile(0, 1.0));

  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  TIOParams plain;
  const Bytes unmanaged = PixelsOf(Decode(jpeg, plain).Bitmap.get());
  EXPECT_EQ(plain.JPEG_Markers.IndexOfType(PX_JPEG_APP2), 0);
  EXPECT_FALSE(plain.InputICC()->Applied());

  settings->FColorProfileOnLoad = 1;
  TIOParams p;
  const TDecoded d = Decode(jpeg, p);
  settings->FColorProfileOnLoad = 0;
  EXPECT_FALSE(d.Aborted);
  EXPECT_GT(MaxDiff(PixelsOf(d.Bitmap.get()), unmanaged), 20);  // a linear source looks darker in sRGB
  EXPECT_TRUE(p.InputICC()->Applied());
  EXPECT_EQ(p.JPEG_Markers.IndexOfType(PX_JPEG_APP2), -1);
  // An applied profile is not written again.
  bool aborted = true;
  const Bytes again = Encode(d.Bitmap.get(), p, &aborted);
  for (const TSegment& s : HeaderSegments(again)) EXPECT_NE(s.Marker, 0xE2);
}

TEST(JpegGlue, WithoutLcmsProfilesAreKeptButNotApplied) {
  // lcms2 is opened on the first profile. Without it a picture's profile keeps its bytes but does
  // not open: a managed read gives the pixels of an unmanaged one, and CMYK becomes RGB by the
  // plain arithmetic instead of the built-in profiles. With it back, the same file is managed.
  const Bytes linear = Profile(0, 1.0);
  const Bytes jpeg = GradientJpeg(linear);
  TIOParams plain;
  const Bytes unmanaged = PixelsOf(Decode(jpeg, plain).Bitmap.get());
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  const TCMYK ink{40, 120, 200, 230};
  settings->FCMYKProfileConversion = 0;
  const TRGB arithmetic = CmykToRgbPixel(ink);
  settings->FCMYKProfileConversion = 1;
  const auto rgbOf = [](TRGB c) { return Bytes{c.r, c.g, c.b}; };
  // The process's sRGB profile is opened once and stays; the shared CMYK transforms are let go
  // while the engine that made them is there.
  ASSERT_TRUE(SharedSRGBProfile()->IsValid());
  FreeCmykProfiles();
  struct TRestore {
    ~TRestore() {
      LcmsLibrary().Reload(nullptr);
      FreeCmykProfiles();  // the failure to make them is forgotten
      GlobalSettingsInstance()->FColorProfileOnLoad = 0;
    }
  } restore;

  ASSERT_FALSE(LcmsLibrary().Reload([](const std::string&) -> void* { return nullptr; }));
  EXPECT_FALSE(LoadColorManagement());
  settings->FColorProfileOnLoad = 1;
  TIOParams p;
  const TDecoded d = Decode(jpeg, p);
  EXPECT_FALSE(d.Aborted);
  EXPECT_EQ(PixelsOf(d.Bitmap.get()), unmanaged);
  ASSERT_NE(p.InputICC(), nullptr);
  EXPECT_EQ(p.InputICC()->ProfileSize(), static_cast<int32_t>(linear.size()));
  EXPECT_FALSE(p.InputICC()->IsValid());
  EXPECT_FALSE(p.InputICC()->Applied());
  EXPECT_EQ(rgbOf(CmykToRgbPixel(ink)), rgbOf(arithmetic));

  ASSERT_TRUE(LcmsLibrary().Reload(nullptr));
  FreeCmykProfiles();
  EXPECT_TRUE(LoadColorManagement());
  TIOParams again;
  const TDecoded managed = Decode(jpeg, again);
  EXPECT_GT(MaxDiff(PixelsOf(managed.Bitmap.get()), unmanaged), 20);
  EXPECT_TRUE(again.InputICC()->Applied());
  EXPECT_NE(rgbOf(CmykToRgbPixel(ink)), rgbOf(arithmetic));
}

TEST(JpegGlue, WithoutLibjpegNoJpegIsReadOrWritten) {
  // libjpeg is opened on the first JPEG read or written. Without it a JPEG, and a TIFF whose
  // strips are JPEG, gets the answer of a damaged file (the abort flag; the load fails) and none
  // is written (the flag, no exception, no file left); other pictures still read and save. With
  // it back, the same files read.
  auto pic = Gradient(32, 16);
  TIOParams w;
  const Bytes jpeg = Encode(pic.get(), w);
  Bytes damaged = jpeg;
  damaged.resize(20);  // the start of image and part of the first segment
  TestTempDir dir;
  WriteFile(dir.File("a.jpg"), jpeg);
  WriteFile(dir.File("damaged.jpg"), damaged);
  {
    auto io = TPixoranIO::CreateForBitmap(pic.get());
    io->SaveToFile(dir.File("a.bmp"), pxftBMP);
    io->Params()->TIFF_Compression = 7;
    io->SaveToFile(dir.File("a.tif"), pxftTIFF);
    ASSERT_FALSE(io->Aborting());
  }
  const struct {
    const char* File;
    bool ReadsWithout;
  } files[] = {{"a.jpg", false}, {"damaged.jpg", false}, {"a.tif", false}, {"a.bmp", true}};
  const auto load = [&](const char* File, TPXBitmap& Into) {
    auto io = TPixoranIO::CreateForBitmap(&Into);
    const bool read = io->LoadFromFileByExtension(dir.File(File), false);
    EXPECT_EQ(io->Aborting(), !read) << File;
    return read;
  };

  ASSERT_FALSE(JpegLibrary().Reload([](const std::string&) -> void* { return nullptr; }));
  struct TRestore {
    ~TRestore() { JpegLibrary().Reload(nullptr); }
  } restore;
  for (bool preview : {false, true}) {
    TIOParams p;
    const TDecoded d = Decode(jpeg, p, false, preview);
    EXPECT_TRUE(d.Aborted) << preview;
    EXPECT_EQ(d.Rows, 0);
    EXPECT_EQ(p.Width, 0) << "nothing of the header is read";
  }
  bool aborted = false;
  TIOParams q;
  Bytes written{1};
  EXPECT_NO_THROW(written = Encode(pic.get(), q, &aborted));
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(written.empty());
  for (const auto& f : files) {
    TPXBitmap b;
    EXPECT_EQ(load(f.File, b), f.ReadsWithout) << f.File;
  }
  for (const auto& [name, type, compression] :
       {std::tuple{"ours.jpg", pxftJPEG, 0}, std::tuple{"ours.tif", pxftTIFF, 7}, std::tuple{"ours.png", pxftPNG, 0}}) {
    auto io = TPixoranIO::CreateForBitmap(pic.get());
    io->Params()->TIFF_Compression = uint8_t(compression);
    io->SaveToFile(dir.File(name), type);
    const bool written = type == pxftPNG;
    EXPECT_EQ(io->Aborting(), !written) << name;
    EXPECT_EQ(std::filesystem::exists(dir.File(name)), written) << name;
  }

  ASSERT_TRUE(JpegLibrary().Reload(nullptr));
  for (const auto& f : files) {
    TPXBitmap b;
    const bool damagedFile = std::string(f.File) == "damaged.jpg";
    EXPECT_EQ(load(f.File, b), !damagedFile) << f.File;
    if (!damagedFile) {
      EXPECT_EQ(b.Width(), 32) << f.File;
    }
  }
}

TEST(JpegGlue, MessageTextsFillTheirParameters) {
  const int32_t size[8] = {65500};
  EXPECT_EQ(JpegMessageText(JERR_IMAGE_TOO_BIG, size, nullptr), "Maximum supported image dimension is 65500 pixels");
  const int32_t prog[8] = {0, 63, 1, 0};
  EXPECT_EQ(JpegMessageText(JERR_BAD_PROGRESSION, prog, nullptr), "Invalid progressive parameters Ss=0 Se=63 Ah=1 Al=0");
  const int32_t soi[8] = {0x89, 0x50};
  EXPECT_EQ(JpegMessageText(JERR_NO_SOI, soi, nullptr), "Not a JPEG file: starts with 0x89 0x50");
  EXPECT_EQ(JpegMessageText(JERR_TOO_LITTLE_DATA, nullptr, nullptr), "Application transferred too few scanlines");
  EXPECT_EQ(JpegMessageText(JERR_TFILE_CREATE, nullptr, "/tmp/x"), "Failed to create temporary file /tmp/x");
  EXPECT_EQ(JpegMessageText(JMSG_VERSION, nullptr, nullptr), "");
  EXPECT_EQ(JpegMessageText(JERR_BAD_CROP_SPEC, nullptr, nullptr), "Corrupted");
  EXPECT_EQ(JpegMessageText(JWRN_JPEG_EOF, nullptr, nullptr), "Corrupted");
}

// ---------------------------------------------------------------------------------------------
// Colour rows

class ColorRows : public testing::Test {
 protected:
  void SetUp() override {
    TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
    FKeepProfile = s->FColorProfileOnLoad;
    FKeepCmyk = s->FCMYKProfileConversion;
    s->FCMYKProfileConversion = 0;
  }
  void TearDown() override {
    TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
    s->FColorProfileOnLoad = FKeepProfile;
    s->FCMYKProfileConversion = FKeepCmyk;
  }
  uint8_t FKeepProfile = 0, FKeepCmyk = 1;
};

TEST_F(ColorRows, TheStartUpInstallsTheConverter) {
  EXPECT_EQ(GlobalSettingsInstance()->FConvertColorRows, &ConvertColorRow);
}

TEST_F(ColorRows, FallbacksByLayout) {
  TIOParams p;
  const uint8_t rgb[6] = {10, 20, 30, 200, 100, 0};
  uint8_t out[12] = {};
  ConvertColorRow(rgb, iccfRGB, out, &p, 2, iccfBGR);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{30, 20, 10, 0, 100, 200}));

  const uint8_t grey[2] = {7, 250};
  ConvertColorRow(grey, iccfGray, out, &p, 2, iccfBGR);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{7, 7, 7, 250, 250, 250}));

  const uint8_t bgr[3] = {100, 200, 50};  // B, G, R
  ConvertColorRow(bgr, iccfBGR, out, &p, 1, iccfGray);
  EXPECT_EQ(out[0], (50 * 21 + 200 * 71 + 100 * 8) / 100);
  uint16_t g16 = 0;
  ConvertColorRow(bgr, iccfBGR, &g16, &p, 1, iccfGray16);
  EXPECT_EQ(g16, out[0] << 8);

  const uint8_t cmyk[4] = {255, 128, 0, 128};  // stored complemented
  ConvertColorRow(cmyk, iccfCMYK, out, &p, 1, iccfBGR);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0, 64, 128}));
  const uint8_t ink[6] = {0, 127, 255, 127, 9, 9};
  const Bytes inkBefore(ink, ink + 6);
  ConvertColorRow(ink, iccfCMYK6, out, &p, 1, iccfBGR);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0, 64, 128}));
  EXPECT_EQ(Bytes(ink, ink + 6), inkBefore);

  std::memset(out, 0xAB, sizeof out);
  ConvertColorRow(rgb, iccfRGB48, out, &p, 1, iccfCMYK);
  EXPECT_EQ(out[0], 0xAB);  // a pair without a rule leaves the output
}

TEST_F(ColorRows, ThroughTheInputProfileWhenManaged) {
  TIOParams p;
  const Bytes linear = Profile(0, 1.0);
  p.GetInputICCProfile()->LoadFromBuffer(linear.data(), static_cast<int32_t>(linear.size()));
  const uint8_t bgr[3] = {128, 128, 128};
  uint8_t out[3] = {};
  ConvertColorRow(bgr, iccfBGR, out, &p, 1, iccfBGR);
  EXPECT_EQ(out[0], 128);  // not managed: a copy
  GlobalSettingsInstance()->FColorProfileOnLoad = 1;
  ConvertColorRow(bgr, iccfBGR, out, &p, 1, iccfBGR);
  EXPECT_GT(out[0], 160);  // linear mid grey is lighter in sRGB
  // A CMYK layout does not fit an RGB profile: the plain conversion runs.
  const uint8_t cmyk[4] = {255, 255, 255, 255};
  ConvertColorRow(cmyk, iccfCMYK, out, &p, 1, iccfBGR);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{255, 255, 255}));
}
