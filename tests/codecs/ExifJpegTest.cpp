// EXIF in JPEG files: what exiftool writes reads into the EXIF group, the resolution fallback, the
// picture turned upright as Pillow turns it, the EXIF thumbnail, the "R03" wide-gamut profile, and
// the EXIF block the save rebuilds, read back by exiftool and exiv2.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/pxicc.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "io/pxexif.h"
#include "io/pxioparams.h"
#include "io/pxmarkers.h"
#include "tests/codecs/JpegTestSupport.h"
#include "tests/common/ExifCameraGroup.h"
#include "tests/common/TestSupport.h"

using namespace jpegtest;

namespace {

// The tools are named by absolute path, so the search path does not decide which copy runs. A test
// skips itself when a tool it needs is absent.
constexpr const char* kExiftool = "/usr/bin/exiftool";
constexpr const char* kExiv2 = "/usr/bin/exiv2";
constexpr const char* kPython = "/usr/bin/python3";

// A file that cannot be opened yields an empty string, not an error, so a tool that wrote nothing
// shows up later as a failed parse or comparison.
std::string ReadText(const std::string& Path) {
  std::ifstream f(Path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// exiftool's numeric reading of a file's tags (group names kept apart).
nlohmann::json ExiftoolJson(const std::string& File, const std::string& Out) {
  // A non-zero exit gives a null value, which callers can test with is_null(). The -n switch makes
  // exiftool print raw numbers instead of its worded forms, so values can be compared directly.
  if (RunTool({kExiftool, "-j", "-n", File}, Out) != 0) return {};
  // With exceptions switched off, malformed output becomes a discarded value. That is not an
  // array, so the next line turns it into null as well.
  const auto all = nlohmann::json::parse(ReadText(Out), nullptr, false);
  // exiftool prints an array with one object per input file, and one file was passed, so its tags
  // are element 0.
  return all.is_array() && !all.empty() ? all[0] : nlohmann::json();
}

// Loads Source as Type and saves it again as the JPEG Saved, with what was read.
::testing::AssertionResult ResaveAsJpeg(const std::string& Source, TPXFileType Type, const std::string& Saved) {
  // The bitmap is declared before the component that holds its address, so it is destroyed after
  // it.
  TPXBitmap bitmap;
  std::unique_ptr<TPixoranIO> io = TPixoranIO::CreateForBitmap(&bitmap);
  if (!io->LoadFromFile(Source, Type)) return ::testing::AssertionFailure() << "cannot load " << Source;
  // The same component loads and saves, so the parameters filled by the load are the ones the save
  // works from. A failed save is noticed through Aborting().
  io->SaveToFile(Saved, pxftJPEG);
  if (io->Aborting()) return ::testing::AssertionFailure() << "cannot save " << Saved;
  return ::testing::AssertionSuccess();
}

// A JPEG with a plain picture and no EXIF.
Bytes PlainJpeg(int32_t W, int32_t H, int32_t Dpi = 72) {
  auto bmp = Gradient(W, H);
  TIOParams p;
  p.DpiX = Dpi;
  p.DpiY = Dpi;
  return Encode(bmp.get(), p);
}

// A JPEG whose first APP1 holds the EXIF block of Exif.
Bytes JpegWithExif(TPXBitmap* Picture, TIOParams& Exif) {
  // Changes the caller's Exif: the EXIF flag is set and the marker list is replaced by the single
  // block built here. All EXIF fields, and the thumbnail if there is one, must be set before the
  // call.
  Exif.EXIF_HasEXIFData = true;
  std::vector<uint8_t> block;
  // EXPECT rather than ASSERT, because the fatal form returns without a value and this function
  // returns one.
  EXPECT_TRUE(BuildExifBlock(&Exif, block, true));
  // Markers left from an earlier use of the same parameters would otherwise be written beside the
  // new block.
  Exif.JPEG_Markers.Clear();
  Exif.JPEG_Markers.AddMarker(PX_JPEG_APP1, block.data(), static_cast<int32_t>(block.size()));
  return Encode(Picture, Exif);
}

// Restores the two colour settings when the scope ends, including when a fatal assertion or a skip
// returns early. The settings object is shared by the whole process, so a changed mode would leak
// into later tests. S must stay the first member, because the initialisers of Mode and OnLoad read
// through it and members are initialised in declaration order.
struct TSettingsGuard {
  TPXPixoranGlobalSettings* S = GlobalSettingsInstance();
  uint8_t Mode = S->FAdobeRGBMode;
  bool OnLoad = S->FColorProfileOnLoad;
  ~TSettingsGuard() {
    S->FAdobeRGBMode = Mode;
    S->FColorProfileOnLoad = OnLoad;
  }
};

}  // namespace

TEST(ExifJpeg, ResolutionFallsBackOnTheExifOneOnlyForOneByOne) {
  auto bmp = Gradient(8, 8);
  // The EXIF resolution is 72 in both rounds. A JFIF density of 1 by 1 carries no usable
  // resolution, so 72 is expected; a density of 300 wins over the EXIF value and stays 300.
  for (const auto& [jfif, expected] : {std::pair{1, 72}, std::pair{300, 300}}) {
    SCOPED_TRACE(jfif);
    TIOParams w;
    w.DpiX = w.DpiY = jfif;
    w.EXIF_XResolution = w.EXIF_YResolution = 72;
    const Bytes j = JpegWithExif(bmp.get(), w);
    TIOParams r;
    Decode(j, r);
    EXPECT_EQ(r.DpiX, expected);
    EXPECT_EQ(r.DpiY, expected);
    EXPECT_TRUE(r.EXIF_HasEXIFData);
  }
}

TEST(ExifJpeg, ReadsWhatExiftoolWrites) {
  if (!ToolExists(kExiftool)) GTEST_SKIP() << "exiftool missing";
  TestTempDir dir;
  struct TCase {
    const char* Name;
    const char* Comment;
    const char* Code;
  };
  // The literal is split before the final "e" because a hex escape takes as many hex digits as
  // follow it: "\x9Fe" would be read as one out-of-range character. The pieces join to the UTF-8
  // bytes of a word with two non-ASCII letters, which the comment cannot store as ASCII.
  for (const TCase& c : {TCase{"ascii", "plain words", "ASCII"}, TCase{"unicode", "Gr\xC3\xBC\xC3\x9F" "e", "UNICODE"}}) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir.File(std::string(c.Name) + ".jpg");
    WriteFile(file, PlainJpeg(32, 24));
    // A tag name ending in # takes the raw number instead of exiftool's wording, so Flash#=16
    // stores 16. Without -overwrite_original a backup copy would be left next to the file.
    ASSERT_EQ(RunTool({kExiftool, "-q", "-overwrite_original", "-EXIF:Make=Quill Cam", "-EXIF:Model=QC 1",
                       "-EXIF:DateTimeOriginal=2021:02:03 04:05:06", "-EXIF:ExposureTime=0.004", "-EXIF:FNumber=2.8",
                       "-EXIF:ISO=200", "-EXIF:Flash#=16", "-EXIF:FocalLength=50",
                       std::string("-EXIF:UserComment=") + c.Comment, "-EXIF:XPTitle=Sea", "-EXIF:Rating=4",
                       "-EXIF:GPSLatitude=48.8566", "-EXIF:GPSLatitudeRef=N", "-EXIF:GPSLongitude=2.3522",
                       "-EXIF:GPSLongitudeRef=E", "-EXIF:GPSAltitude=35.5", "-EXIF:GPSAltitudeRef#=0",
                       "-EXIF:GPSTimeStamp=12:34:56", "-EXIF:GPSDateStamp=2021:02:03", "-EXIF:InteropIndex=R98", file},
                      dir.File("w.out")),
              0);
    // Most expected values come from exiftool's own reading of the file, so the test compares two
    // readers over the same bytes rather than against the command line above.
    const nlohmann::json t = ExiftoolJson(file, dir.File("t.json"));
    ASSERT_FALSE(t.is_null());
    TIOParams r;
    Decode(ReadFile(file), r);
    EXPECT_TRUE(r.EXIF_HasEXIFData);
    EXPECT_EQ(r.EXIF_Make, t["Make"].get<std::string>());
    EXPECT_EQ(r.EXIF_Model, t["Model"].get<std::string>());
    EXPECT_EQ(r.EXIF_DateTimeOriginal, t["DateTimeOriginal"].get<std::string>());
    EXPECT_NEAR(r.EXIF_ExposureTime, t["ExposureTime"].get<double>(), 5e-9);
    EXPECT_NEAR(r.EXIF_FNumber, t["FNumber"].get<double>(), 5e-9);
    EXPECT_EQ(r.EXIF_ISOSpeedRatings[0], t["ISO"].get<int>());
    EXPECT_EQ(r.EXIF_Flash, t["Flash"].get<int>());
    EXPECT_NEAR(r.EXIF_FocalLength, t["FocalLength"].get<double>(), 5e-9);
    // Checked against the text passed in, so the stored character code must be both recognised and
    // converted to UTF-8.
    EXPECT_EQ(r.EXIF_UserComment, c.Comment);
    EXPECT_EQ(r.EXIF_XPTitle, t["XPTitle"].get<std::string>());
    EXPECT_EQ(r.EXIF_Rating, t["Rating"].get<int>());
    EXPECT_EQ(r.EXIF_GPSLatitudeRef, "N");
    // The position is kept as degrees, minutes and seconds. 48.8566 is 48 degrees, 51 minutes and
    // 23.76 seconds, and 48 + 51/60 + 23.76/3600 gives it back. Both references are the positive
    // ones, N and E, so no sign has to be applied.
    const double lat = r.EXIF_GPSLatitude[0] + r.EXIF_GPSLatitude[1] / 60 + r.EXIF_GPSLatitude[2] / 3600;
    const double lon = r.EXIF_GPSLongitude[0] + r.EXIF_GPSLongitude[1] / 60 + r.EXIF_GPSLongitude[2] / 3600;
    EXPECT_NEAR(lat, t["GPSLatitude"].get<double>(), 1e-6);
    EXPECT_NEAR(lon, t["GPSLongitude"].get<double>(), 1e-6);
    EXPECT_NEAR(r.EXIF_GPSAltitude, t["GPSAltitude"].get<double>(), 5e-9);
    EXPECT_EQ(r.EXIF_GPSTimeStamp[0], 12);
    EXPECT_EQ(r.EXIF_GPSTimeStamp[2], 56);
    EXPECT_EQ(r.EXIF_GPSDateStamp, t["GPSDateStamp"].get<std::string>());
    EXPECT_EQ(r.EXIF_InteropIndex, t["InteropIndex"].get<std::string>());

    // The same file read with metadata switched off must leave the fields of a fresh parameter
    // object untouched.
    TIOParams none;
    none.ReadMetadata = false;
    Decode(ReadFile(file), none);
    EXPECT_FALSE(none.EXIF_HasEXIFData);
    EXPECT_EQ(none.EXIF_Make, "");
  }
}

TEST(ExifJpeg, AutoRotateTurnsAsPillowDoes) {
  if (!HavePil()) GTEST_SKIP() << "Pillow missing";
  TestTempDir dir;
  // The sides differ, so a turn that swaps them is visible in the size: orientations 5 to 8 make
  // 24 by 40 out of 40 by 24, and 1 to 4 keep the size.
  auto bmp = Gradient(40, 24);
  for (int32_t o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    TIOParams w;
    w.SetTiffOrientation(o);
    const Bytes j = JpegWithExif(bmp.get(), w);
    const std::string file = dir.File("o" + std::to_string(o) + ".jpg");
    WriteFile(file, j);
    static const char* kScript =
        "import sys\n"
        "from PIL import Image, ImageOps\n"
        "im = ImageOps.exif_transpose(Image.open(sys.argv[1])).convert('RGB')\n"
        "open(sys.argv[2], 'wb').write(im.tobytes())\n"
        "sys.stdout.write('%d %d' % im.size)\n";
    // The script writes bare RGB rows to pil.raw and prints width and height, which land in
    // pil.size. The raw file has no header, so the size has to travel separately.
    ASSERT_EQ(RunTool({kPython, "-c", kScript, file, dir.File("pil.raw")}, dir.File("pil.size")), 0);
    int32_t pw = 0, ph = 0;
    std::istringstream(ReadText(dir.File("pil.size"))) >> pw >> ph;

    TIOParams turned;
    turned.JPEG_AutoRotate = true;
    TDecoded d = Decode(j, turned);
    ASSERT_EQ(d.Bitmap->Width(), pw);
    ASSERT_EQ(d.Bitmap->Height(), ph);
    // No tolerance is allowed: turning only moves pixels, so each sample must equal Pillow's.
    EXPECT_LE(MaxDiff(PixelsOf(d.Bitmap.get()), ReadFile(dir.File("pil.raw"))), 0);
    // Once the pixels are upright both orientation fields must read 1, or whoever uses them next
    // would turn the picture a second time.
    EXPECT_EQ(turned.EXIF_Orientation, 1);
    EXPECT_EQ(turned.TIFF_Orientation, 1);

    // Without the option the pixels stay as stored, 40 wide, and the orientation is reported
    // unchanged so the caller can still apply it.
    TIOParams stored;
    TDecoded s = Decode(j, stored);
    EXPECT_EQ(s.Bitmap->Width(), 40);
    EXPECT_EQ(stored.EXIF_Orientation, o);
  }
}

TEST(ExifJpeg, ThumbnailIsTheOneExiftoolInserted) {
  if (!ToolExists(kExiftool) || !ToolExists("/usr/bin/djpeg")) GTEST_SKIP() << "exiftool or djpeg missing";
  TestTempDir dir;
  const std::string file = dir.File("main.jpg"), thumb = dir.File("thumb.jpg");
  WriteFile(file, PlainJpeg(640, 480));
  WriteFile(thumb, PlainJpeg(160, 120));
  // The "<=" form sets the tag from the contents of the named file, so the small JPEG is embedded
  // as the EXIF thumbnail.
  ASSERT_EQ(RunTool({kExiftool, "-q", "-overwrite_original", "-Make=Thumb", "-ThumbnailImage<=" + thumb, file},
                    dir.File("w.out")),
            0);
  // The reference is what exiftool takes back out of the file, decoded by djpeg, so neither the
  // extraction nor the expected pixels depend on the code under test.
  ASSERT_EQ(RunTool({kExiftool, "-b", "-ThumbnailImage", file}, dir.File("extracted.jpg")), 0);
  ASSERT_EQ(RunTool({"/usr/bin/djpeg", "-pnm", dir.File("extracted.jpg")}, dir.File("thumb.ppm")), 0);
  TPnm expected;
  ASSERT_TRUE(ParsePnm(ReadFile(dir.File("thumb.ppm")), expected));

  TIOParams p;
  p.SetJpegGetThumbnail(true);
  TDecoded d = Decode(ReadFile(file), p);
  ASSERT_EQ(d.Bitmap->Width(), 160);
  ASSERT_EQ(d.Bitmap->Height(), 120);
  EXPECT_EQ(PixelsOf(d.Bitmap.get()), expected.Data);

  // Through the I/O component.
  TPXBitmap bitmap;
  std::unique_ptr<TPixoranIO> io = TPixoranIO::CreateForBitmap(&bitmap);
  // The option has to be set before the load, which decides there what goes into the bitmap.
  io->Params()->SetGetThumbnail(true);
  ASSERT_TRUE(io->LoadFromFile(file, pxftJPEG));
  ASSERT_EQ(bitmap.Width(), 160);
  EXPECT_EQ(PixelsOf(&bitmap), expected.Data);

  // Without an EXIF thumbnail the reduced picture stands in.
  TIOParams q;
  q.SetJpegGetThumbnail(true);
  // The result is half of 1280 by 960 on each side, not a thumbnail-sized picture and not an empty
  // one.
  TDecoded r = Decode(PlainJpeg(1280, 960), q);
  EXPECT_EQ(r.Bitmap->Width(), 640);
  EXPECT_EQ(r.Bitmap->Height(), 480);
}

TEST(ExifJpeg, R03StandsForTheWideGamutProfile) {
  TSettingsGuard guard;
  auto bmp = Gradient(24, 16);
  TIOParams w;
  w.EXIF_InteropIndex = "R03";
  w.EXIF_InteropVersion = "0100";
  const Bytes j = JpegWithExif(bmp.get(), w);
  TPXICC wide;
  wide.LoadWideGamutRGB();
  ASSERT_TRUE(wide.IsValid());
  EXPECT_EQ(wide.ColorSpace(), "RGB ");
  EXPECT_EQ(wide.ConnectionSpace(), "XYZ ");
  // In an ICC header the four bytes at offset 12 are the device class, and "mntr" is a display
  // profile.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(wide.ProfileData()) + 12, 4), "mntr");
  // With conversion off, the loop sees only whether a profile gets attached: mode 0 ignores the
  // R03 mark, while modes 1 and 2 must supply the wide-gamut profile to both the parameters and
  // the bitmap.
  guard.S->FColorProfileOnLoad = false;
  for (uint8_t mode : {0, 1, 2}) {
    SCOPED_TRACE(int(mode));
    guard.S->FAdobeRGBMode = mode;
    TIOParams r;
    TDecoded d = Decode(j, r);
    if (mode == 0) {
      // A missing profile object and an empty one both count as no profile.
      EXPECT_TRUE(!r.InputICC() || r.InputICC()->ProfileSize() == 0);
      continue;
    }
    ASSERT_TRUE(r.InputICC());
    ASSERT_EQ(r.InputICC()->ProfileSize(), wide.ProfileSize());
    ASSERT_TRUE(d.Bitmap->ImageProfile());
    EXPECT_EQ(d.Bitmap->ImageProfile()->ProfileSize(), wide.ProfileSize());
  }

  // Converted on load: the rows are Pillow's conversion from the wide-gamut profile to sRGB.
  if (!HavePil()) GTEST_SKIP() << "Pillow missing";
  TestTempDir dir;
  WriteFile(dir.File("r03.jpg"), j);
  // Both profiles are written out from memory so that Pillow converts with exactly the ones used
  // here. A profile built by Pillow itself could differ slightly and shift the result.
  WriteFile(dir.File("wide.icc"), Bytes(wide.ProfileData(), wide.ProfileData() + wide.ProfileSize()));
  TPXICC srgb;
  srgb.LoadSRGB();
  WriteFile(dir.File("srgb.icc"), Bytes(srgb.ProfileData(), srgb.ProfileData() + srgb.ProfileSize()));
  static const char* kScript =
      "import sys\n"
      "from PIL import Image, ImageCms\n"
      "im = Image.open(sys.argv[1]).convert('RGB')\n"
      "t = ImageCms.buildTransform(ImageCms.getOpenProfile(sys.argv[2]), ImageCms.getOpenProfile(sys.argv[3]),"
      " 'RGB', 'RGB', 0, int(sys.argv[5]))\n"
      "open(sys.argv[4], 'wb').write(ImageCms.applyTransform(im, t).tobytes())\n";
  // The two bits combine to 1088 and are passed as decimal text, which the script's int() reads
  // back.
  const std::string flags = std::to_string(0x0400 | 0x0040);  // high-resolution tables, no cache
  ASSERT_EQ(RunTool({kPython, "-c", kScript, dir.File("r03.jpg"), dir.File("wide.icc"), dir.File("srgb.icc"),
                     dir.File("out.raw"), flags},
                    dir.File("py.out")),
            0);
  guard.S->FColorProfileOnLoad = true;
  for (uint8_t mode : {1, 2}) {
    SCOPED_TRACE(int(mode));
    guard.S->FAdobeRGBMode = mode;
    TIOParams r;
    TDecoded d = Decode(j, r);
    // Two levels of difference are allowed, since the two conversions may round differently.
    EXPECT_LE(MaxDiff(PixelsOf(d.Bitmap.get()), ReadFile(dir.File("out.raw"))), 2);
    // After conversion mode 2 leaves the index empty, while mode 1 keeps "R03" although the rows
    // are converted in both.
    EXPECT_EQ(r.EXIF_InteropIndex, mode == 2 ? "" : "R03");
  }
}

namespace {

// The APP1 segments of a JPEG, in file order.
std::vector<Bytes> App1Segments(const Bytes& J) {
  // Each entry begins at the identifier string, which is how the tests tell EXIF from XMP: both
  // use APP1.
  std::vector<Bytes> out;
  for (const TSegment& s : HeaderSegments(J))
    if (s.Marker == 0xE1) out.push_back(s.Data);
  return out;
}

// The size is compared first, so a segment shorter than the prefix is never read past its end.
bool StartsWith(const Bytes& B, const std::string& Prefix) {
  return B.size() >= Prefix.size() && std::equal(Prefix.begin(), Prefix.end(), B.begin());
}

}  // namespace

TEST(ExifJpeg, SaveRebuildsTheExifBlock) {
  if (!ToolExists(kExiftool)) GTEST_SKIP() << "exiftool missing";
  TestTempDir dir;
  const std::string source = dir.File("source.jpg"), saved = dir.File("saved.jpg");
  WriteFile(source, PlainJpeg(48, 32));
  ASSERT_EQ(RunTool({kExiftool, "-q", "-overwrite_original", "-Artist=Before", "-Make=Quill", "-XMP-dc:Title=Sea",
                     source},
                    dir.File("w.out")),
            0);
  TPXBitmap bitmap;
  std::unique_ptr<TPixoranIO> io = TPixoranIO::CreateForBitmap(&bitmap);
  ASSERT_TRUE(io->LoadFromFile(source, pxftJPEG));
  ASSERT_TRUE(io->Params()->EXIF_HasEXIFData);
  // Changed between load and save, so "After" in the saved file proves the block is built from the
  // fields and not copied from the source. Make is untouched and must survive the rebuild.
  io->Params()->EXIF_Artist = "After";
  io->SaveToFile(saved, pxftJPEG);
  ASSERT_FALSE(io->Aborting());
  const nlohmann::json t = ExiftoolJson(saved, dir.File("t.json"));
  EXPECT_EQ(t["Artist"], "After");
  EXPECT_EQ(t["Make"], "Quill");
  const std::vector<Bytes> app1 = App1Segments(ReadFile(saved));
  // Minus one stands for not found, so the position of XMP is checked before the two positions are
  // compared.
  int exif = 0, xmpAt = -1, exifAt = -1;
  for (size_t i = 0; i < app1.size(); ++i) {
    // The length is given because the identifier ends in two zero bytes; a string made from the
    // bare literal would stop at "Exif" and lose them.
    if (StartsWith(app1[i], std::string("Exif\0\0", 6))) {
      ++exif;
      exifAt = int(i);
    }
    if (StartsWith(app1[i], "http://ns.adobe.com/xap/1.0/")) xmpAt = int(i);
  }
  EXPECT_EQ(exif, 1);
  ASSERT_GE(xmpAt, 0);
  // The EXIF segment has to come before the XMP one.
  EXPECT_LT(exifAt, xmpAt);
}

// A picture's EXIF, beside a colour profile larger than a marker, XMP and IPTC, and a GPS
// directory holding only a time: the save keeps the EXIF (its block carries the EXIF group alone,
// so the profile does not grow it past a marker, nor is the XMP written twice) and invents no
// position for the time.
TEST(ExifJpeg, SaveKeepsTheExifBesideALargeProfileAndAddsNoPosition) {
  if (!ToolExists(kExiftool)) GTEST_SKIP() << "exiftool missing";
  TestTempDir dir;
  const std::string source = dir.File("source.jpg"), saved = dir.File("saved.jpg"), icc = dir.File("large.icc");
  {
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    // 90000 characters exceed the 65533 data bytes a JPEG marker segment can hold, so this profile
    // must be spread over several segments.
    cmsMLUsetASCII(text, "en", "US", std::string(90000, 'c').c_str());
    cmsWriteTag(p, cmsSigCopyrightTag, text);
    // cmsWriteTag keeps its own duplicate of the text, so the original can be freed before the
    // profile is saved.
    cmsMLUfree(text);
    ASSERT_TRUE(cmsSaveProfileToFile(p, icc.c_str()));
    cmsCloseProfile(p);
  }
  WriteFile(source, PlainJpeg(48, 32));
  ASSERT_EQ(RunTool({kExiftool, "-q", "-overwrite_original", "-EXIF:Make=Quill", "-EXIF:Model=M1",
                     "-GPSTimeStamp=12:34:56", "-GPSDateStamp=2021:02:03", "-XMP-dc:Title=Sea", "-IPTC:Keywords=sea",
                     "-ICC_Profile<=" + icc, source},
                    dir.File("w.out")),
            0);
  ASSERT_TRUE(ResaveAsJpeg(source, pxftJPEG, saved));
  const nlohmann::json t = ExiftoolJson(saved, dir.File("t.json"));
  // An absent tag reads as "(absent)", which makes a failed comparison plain. value() throws on a
  // tag that is not a string, so this is for text tags.
  auto text = [&t](const char* Tag) { return t.contains(Tag) ? t.value(Tag, std::string()) : "(absent)"; };
  EXPECT_EQ(text("Make"), "Quill");
  EXPECT_EQ(text("Model"), "M1");
  EXPECT_EQ(text("GPSTimeStamp"), "12:34:56");
  EXPECT_EQ(text("Title"), "Sea");
  // The full length shows that the pieces of the profile were joined again without loss.
  EXPECT_EQ(text("ProfileCopyright").size(), 90000u);
  for (const char* absent : {"GPSLatitude", "GPSLongitude", "GPSDestLatitude", "GPSDestLongitude", "GPSPosition"})
    EXPECT_FALSE(t.contains(absent)) << absent;
  // One copy of the XMP and of the IPTC, in their own markers.
  ASSERT_EQ(RunTool({kExiftool, "-a", "-G1", "-s", "-XMP-dc:Title", "-IPTC:Keywords", saved}, dir.File("a.txt")), 0);
  const std::string all = ReadText(dir.File("a.txt"));
  // With -a exiftool lists duplicates too, one line per tag, so two lines mean one title and one
  // keyword; a second copy of either would add a third.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2) << all;
}

TEST(ExifJpeg, TiffExifSavedAsJpegKeepsItsValues) {
  if (!ToolExists(kExiftool)) GTEST_SKIP() << "exiftool missing";
  TestTempDir dir;
  const std::string tiff = dir.File("source.tif"), saved = dir.File("saved.jpg");
  {
    // The inner scope ends the writing component and its bitmap before exiftool edits the file in
    // place.
    TPXBitmap b;
    b.Assign(Gradient(20, 10).get());
    std::unique_ptr<TPixoranIO> io = TPixoranIO::CreateForBitmap(&b);
    io->SaveToFile(tiff, pxftTIFF);
    ASSERT_FALSE(io->Aborting());
  }
  ASSERT_EQ(RunTool({kExiftool, "-q", "-overwrite_original", "-Model=Tiff Model", "-ExposureTime=0.02",
                     "-GPSLatitude=10.5", "-GPSLatitudeRef=S", tiff},
                    dir.File("w.out")),
            0);
  ASSERT_TRUE(ResaveAsJpeg(tiff, pxftTIFF, saved));
  const nlohmann::json a = ExiftoolJson(tiff, dir.File("a.json")), b = ExiftoolJson(saved, dir.File("b.json"));
  for (const char* tag : {"Model", "ExposureTime", "GPSLatitude", "GPSLatitudeRef"}) EXPECT_EQ(a[tag], b[tag]) << tag;
}

// exiftool and exiv2 read the EXIF, GPS and Interoperability tags of a JPEG we write.
TEST(ExifJpeg, OraclesReadWhatWeWrite) {
  if (!ToolExists(kExiftool) || !ToolExists(kExiv2)) GTEST_SKIP() << "exiftool or exiv2 missing";
  TestTempDir dir;
  TIOParams w;
  FillCameraGroup(w);
  // The thumbnail has to be filled before JpegWithExif runs, as the block is built from the
  // parameters at that moment.
  TPXBitmap* thumb = w.CreateExifThumbnail();
  thumb->Assign(Gradient(64, 48).get());
  auto bmp = Gradient(96, 64);
  const std::string file = dir.File("ours.jpg");
  WriteFile(file, JpegWithExif(bmp.get(), w));

  const nlohmann::json t = ExiftoolJson(file, dir.File("t.json"));
  struct TText {
    const char* Tag;
    std::string Value;
  };
  // In JSON exiftool prints plain digits as numbers, so Rating arrives as 4 and not "4".
  // Non-strings are dumped back to text, which lets one table serve both kinds.
  for (const TText& x :
       {TText{"Make", "Camera Maker"}, TText{"Model", "Model X Mark II"}, TText{"Software", "Firmware 1.2.3"},
        TText{"Artist", "A. Painter"}, TText{"Copyright", "(c) A. Painter"}, TText{"ModifyDate", "2021:06:01 19:04:11"},
        TText{"DateTimeOriginal", "2021:06:01 19:04:11"}, TText{"ImageDescription", "Harbour at dusk"},
        TText{"ExifVersion", "0231"}, TText{"ImageUniqueID", "0123456789ABCDEF0123456789ABCDEF"},
        TText{"LensModel", "24-70mm F2.8"}, TText{"UserComment", "a comment"}, TText{"GPSLatitudeRef", "N"},
        TText{"GPSLongitudeRef", "E"}, TText{"GPSDateStamp", "2021:06:01"}, TText{"InteropIndex", "R98"},
        TText{"InteropVersion", "0100"}, TText{"GPSVersionID", "2 3 0 0"}, TText{"SubSecTime", "42"},
        TText{"XPTitle", "Harbour"}, TText{"LensMake", "Lens Maker"}, TText{"SerialNumber", "123456789"},
        TText{"OwnerName", "A. Painter"}, TText{"GPSSatellites", "7"}, TText{"GPSMapDatum", "WGS-84"},
        TText{"ExposureProgram", "2"}, TText{"MeteringMode", "5"}, TText{"LightSource", "0"}, TText{"ColorSpace", "1"},
        TText{"ExifImageWidth", "6000"}, TText{"ExifImageHeight", "4000"}, TText{"FocalLengthIn35mmFormat", "35"},
        TText{"WhiteBalance", "0"}, TText{"SceneCaptureType", "0"}, TText{"Rating", "4"}})
    EXPECT_EQ(t[x.Tag].is_string() ? t[x.Tag].get<std::string>() : t[x.Tag].dump(), x.Value) << x.Tag;
  struct TNumber {
    const char* Tag;
    double Value;
  };
  // Checked apart from the table below, which compares absolute values and would miss a lost sign.
  EXPECT_EQ(t["ExposureCompensation"], -0.33);  // signed, as EXIF defines it
  for (const TNumber& x : {TNumber{"ExposureTime", 1.0 / 250}, TNumber{"FNumber", 5.6}, TNumber{"FocalLength", 35},
                           TNumber{"Flash", 16}, TNumber{"ISO", 200},
                           TNumber{"GPSLatitude", 48 + 51 / 60.0 + 29.5 / 3600},
                           TNumber{"GPSLongitude", 2 + 17 / 60.0 + 40.2 / 3600}, TNumber{"GPSAltitude", 35.5},
                           TNumber{"GPSAltitudeRef", 0}}) {
    ASSERT_TRUE(t[x.Tag].is_number()) << x.Tag;
    EXPECT_NEAR(std::abs(t[x.Tag].get<double>()), std::abs(x.Value), 1e-6) << x.Tag;
  }

  // exiv2's plain values: the rationals as we wrote them.
  struct TKey {
    const char* Key;
    const char* Value;
  };
  // These show how each value is stored and not just its size: 5.6 is the reduced fraction 28/5,
  // 29.5 seconds is 59/2, an altitude of 35.5 is 71/2 and -0.33 is -33/100.
  for (const TKey& k :
       {TKey{"Exif.Image.Make", "Camera Maker"}, TKey{"Exif.Photo.FNumber", "28/5"},
        TKey{"Exif.Photo.ExposureTime", "1/250"}, TKey{"Exif.GPSInfo.GPSLatitude", "48/1 51/1 59/2"},
        TKey{"Exif.GPSInfo.GPSAltitude", "71/2"}, TKey{"Exif.Iop.InteroperabilityIndex", "R98"},
        TKey{"Exif.Photo.ISOSpeedRatings", "200"}, TKey{"Exif.Photo.ExposureBiasValue", "-33/100"},
        TKey{"Exif.GPSInfo.GPSVersionID", "2 3 0 0"}, TKey{"Exif.Photo.ShutterSpeedValue", "797/100"},
        TKey{"Exif.Photo.ApertureValue", "497/100"}, TKey{"Exif.Photo.BrightnessValue", "16/5"},
        TKey{"Exif.Photo.MaxApertureValue", "297/100"}, TKey{"Exif.Photo.ColorSpace", "1"},
        TKey{"Exif.Photo.PixelXDimension", "6000"}}) {
    ASSERT_EQ(RunTool({kExiv2, "-pv", "-K", k.Key, file}, dir.File("exiv2.txt")), 0) << k.Key;
    const std::string e = ReadText(dir.File("exiv2.txt"));
    // The space before and the newline after pin the whole value, so an expected 200 is not found
    // inside 1200.
    EXPECT_NE(e.find(std::string(" ") + k.Value + "\n"), std::string::npos) << k.Key << ": " << e;
  }

  // exiv2's thumbnail extraction gives the thumbnail we wrote.
  RunTool({kExiv2, "-f", "-et", "-l", dir.Path(), file}, dir.File("et.out"));  // exits non-zero even when it extracted
  // exiv2 names the extracted file after the source with "-thumb" added. Decoding it checks the
  // extraction, since the exit code cannot.
  TIOParams back;
  TDecoded d = Decode(ReadFile(dir.File("ours-thumb.jpg")), back);
  ASSERT_EQ(d.Bitmap->Width(), 64);
  ASSERT_EQ(d.Bitmap->Height(), 48);
  TIOParams ours;
  ours.SetJpegGetThumbnail(true);
  TDecoded t2 = Decode(ReadFile(file), ours);
  // Both sides are decodings of the embedded JPEG, so they can be compared exactly; against the
  // original gradient, compression loss would show.
  EXPECT_EQ(PixelsOf(d.Bitmap.get()), PixelsOf(t2.Bitmap.get()));
}


namespace {

std::string BE16(uint16_t V) { return std::string{char(V >> 8), char(V & 0xFF)}; }
// The high half goes first, so BE32(8) gives the bytes 00 00 00 08.
std::string BE32(uint32_t V) { return BE16(uint16_t(V >> 16)) + BE16(uint16_t(V)); }

// A Nikon-layout maker note with its own big-endian TIFF header: version "0211" and ISO 0, 200.
std::string NikonNote() {
  // The explicit length of 10 keeps the zero bytes: six for the name and its terminator, two for
  // the version and two of padding.
  std::string b("Nikon\0\x02\x11\0\0", 10);
  // The directory offset 8 counts from "MM", not from the start of the note, so the note can be
  // moved within a file without its offsets breaking.
  b += std::string("MM\0\x2A", 4) + BE32(8);
  b += BE16(2);
  // Tag 1, type 7 (undefined bytes), count 4. Four bytes fit the entry's own value field, so the
  // text stands there in place of an offset.
  b += BE16(1) + BE16(7) + BE32(4) + std::string("0211", 4);
  // Tag 2, type 3 (16-bit), count 2: the values 0 and 200 together fill the same four bytes. With
  // nothing stored outside the entries the note is 10 + 8 + 2 + 24 + 4 = 48 bytes long.
  b += BE16(2) + BE16(3) + BE32(2) + BE16(0) + BE16(200);
  // A zero offset says that no further directory follows.
  b += BE32(0);
  return b;
}

}  // namespace

TEST(ExifJpeg, NikonMakerNoteSurvivesLoadAndSave) {
  if (!ToolExists(kExiftool)) GTEST_SKIP() << "exiftool missing";
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  const uint8_t savedMode = settings->FMakerNoteMode;
  TestTempDir dir;
  TIOParams w;
  w.EXIF_Make = "NIKON CORPORATION";
  w.EXIF_Model = "NIKON D1";
  const std::string note = NikonNote();
  w.EXIF_MakerNote.SetRawData(note.data(), int32_t(note.size()));
  auto bmp = Gradient(32, 16);
  const std::string source = dir.File("nikon.jpg");
  settings->FMakerNoteMode = 3;  // the raw block as it stands
  WriteFile(source, JpegWithExif(bmp.get(), w));
  const auto makerTags = [&](const std::string& File) {
    RunTool({kExiftool, "-j", "-n", "-MakerNotes:all", File}, dir.File("m.json"));
    const auto all = nlohmann::json::parse(ReadText(dir.File("m.json")), nullptr, false);
    nlohmann::json tags = all.is_array() && !all.empty() ? all[0] : nlohmann::json();
    // exiftool adds the file name to each object; it differs between source and copy and would
    // make equal notes compare unequal.
    tags.erase("SourceFile");
    return tags;
  };
  const nlohmann::json before = makerTags(source);
  // Makes sure the hand-built note is understood at all; otherwise two readings without any tags
  // would agree and prove nothing.
  EXPECT_TRUE(before.contains("ISO")) << before.dump();
  // Both modes must carry the note through. The comparison is by the tags exiftool reads, so the
  // bytes of the block may differ.
  for (const uint8_t mode : {1, 3}) {
    SCOPED_TRACE(int(mode));
    settings->FMakerNoteMode = mode;
    TPXBitmap bitmap;
    std::unique_ptr<TPixoranIO> io = TPixoranIO::CreateForBitmap(&bitmap);
    ASSERT_TRUE(io->LoadFromFile(source, pxftJPEG));
    const std::string saved = dir.File("saved" + std::to_string(mode) + ".jpg");
    io->SaveToFile(saved, pxftJPEG);
    EXPECT_FALSE(io->Aborting());
    EXPECT_EQ(makerTags(saved), before);
  }
  settings->FMakerNoteMode = savedMode;
}

// A block too large for one marker (a big thumbnail) is saved without its thumbnail rather than
// left out; the picture's own thumbnail stays.
TEST(ExifJpeg, AnOversizedBlockLosesOnlyItsThumbnail) {
  TestTempDir dir;
  TPXBitmap bitmap;
  bitmap.Assign(Gradient(32, 32).get());
  std::unique_ptr<TPixoranIO> io = TPixoranIO::CreateForBitmap(&bitmap);
  TIOParams* p = io->Params();
  p->EXIF_HasEXIFData = true;
  p->EXIF_Artist = "Kept";
  TPXBitmap* thumb = p->CreateExifThumbnail();
  thumb->Allocate(400, 400, px24RGB);
  uint32_t seed = 1;
  // Noise hardly compresses, which keeps the 400 by 400 thumbnail large. A row is 1200 bytes,
  // three per pixel. The top byte of the generator is used because its low bits repeat after short
  // cycles, and the fixed seed gives the same picture on each run.
  for (int32_t y = 0; y < 400; ++y)
    for (int32_t x = 0; x < 1200; ++x) {
      seed = seed * 1103515245u + 12345u;
      thumb->Scanline(y)[x] = uint8_t(seed >> 24);
    }
  std::vector<uint8_t> full;
  ASSERT_TRUE(BuildExifBlock(p, full, true));
  // The premise of the test: with its thumbnail the block really exceeds one marker. If
  // compression ever brought it under the limit, the checks below would no longer exercise the
  // fallback.
  ASSERT_GT(full.size(), size_t(PXMaxMarkerDataLength));
  const std::string file = dir.File("big.jpg");
  io->SaveToFile(file, pxftJPEG);
  ASSERT_FALSE(io->Aborting());
  // Dropping the thumbnail must affect only the written block, so the parameters still hold it,
  // 400 wide, after the save.
  ASSERT_TRUE(p->EXIF_Thumbnail());
  EXPECT_EQ(p->EXIF_Thumbnail()->Width(), 400);
  int exif = 0;
  for (const Bytes& a : App1Segments(ReadFile(file)))
    if (a.size() > 6 && std::equal(a.begin(), a.begin() + 6, "Exif\0\0")) {
      ++exif;
      TIOParams r;
      ASSERT_TRUE(ReadExifBlock(a.data(), int32_t(a.size()), &r, true));
      EXPECT_EQ(r.EXIF_Artist, "Kept");
      // Width 0 means the block carried no thumbnail, while the artist read from the same block
      // shows the other fields were kept.
      EXPECT_EQ(r.EXIF_Thumbnail()->Width(), 0);
    }
  // Exactly one block: none would mean the EXIF was left out, and without this count the checks
  // inside the loop could pass by never running.
  EXPECT_EQ(exif, 1);
}
