// The JPEG reader and writer: start search, scaling, colour spaces, truncated and bad input,
// markers, progress, the writer's options and errors, and the outside decoders and encoders
// (djpeg, cjpeg, ImageMagick, PIL) as oracles.
#include <gtest/gtest.h>

#include <functional>

#include "core/pxsettings.h"
#include "io/pixoranio_registry.h"
#include "io/pxiometadata.h"
#include "io/pxmarkers.h"
#include "tests/codecs/JpegTestSupport.h"

using namespace jpegtest;

namespace {

// Each call starts from fresh default parameters, so a test sets just the options it is about and
// nothing carries over from an earlier encode.
Bytes EncodeWith(TPXBitmap* Bitmap, const std::function<void(TIOParams&)>& Setup) {
  TIOParams p;
  Setup(p);
  return Encode(Bitmap, p);
}

// A 2000 x 1500 file, made once.
const Bytes& LargeJpeg() {
  // The static is initialised on first use and handed out by const reference, so later callers
  // share one encoded copy and must not change it.
  static const Bytes data = [] {
    auto bmp = Gradient(2000, 1500);
    TIOParams p;
    p.JPEG_Quality = 30;
    return Encode(bmp.get(), p);
  }();
  return data;
}

// A stream that takes at most Limit bytes in all.
class TShortStream : public TMemoryStream {
 public:
  explicit TShortStream(int64_t Limit) : FLimit(Limit) {}
  int32_t Write(const void* Buffer, int32_t Count) override {
    // The limit counts against the size of the stream. With a limit of 1000 and 900 bytes stored,
    // a write of 300 takes 100 and the next one takes 0.
    const auto n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(Count, FLimit - Size())));
    return n > 0 ? TMemoryStream::Write(Buffer, n) : 0;
  }

 private:
  int64_t FLimit;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading

TEST(JpegReader, FindsTheStartOfImageWithin149BytesOfOtherData) {
  auto bmp = Gradient(32, 16);
  TIOParams w;
  const Bytes jpeg = Encode(bmp.get(), w);
  // The last two values sit on either side of the search limit: 149 bytes in front are accepted,
  // while 150 abort and leave an empty bitmap.
  for (const size_t pad : {size_t{0}, size_t{1}, size_t{149}, size_t{150}}) {
    // The filler holds no 0xFF, so it cannot be mistaken for the beginning of a marker.
    Bytes data(pad, 0x20);
    data.insert(data.end(), jpeg.begin(), jpeg.end());
    TIOParams p;
    const TDecoded d = Decode(data, p);
    EXPECT_EQ(d.Aborted, pad == 150) << pad;
    EXPECT_EQ(d.Bitmap->Width(), pad == 150 ? 0 : 32) << pad;
  }
}

TEST(JpegReader, ScaleRulesAndTheThumbnailStandIn) {
  const Bytes& jpeg = LargeJpeg();
  {
    TIOParams p;
    // Scale 0 lets the reader choose from the wished size. Reducing by 4 gives 500 x 375, which
    // still covers 300 x 300, while reducing by 8 would give 250 x 188 and fall short.
    p.JPEG_Scale = 0;
    p.Width = 300;
    p.Height = 300;
    const TDecoded d = Decode(jpeg, p);
    EXPECT_FALSE(d.Aborted);
    EXPECT_EQ(d.Bitmap->Width(), 500);
    EXPECT_EQ(d.Bitmap->Height(), 375);
    EXPECT_EQ(p.JPEG_ScaleUsed, 4);
    EXPECT_EQ(p.OriginalWidth, 2000);
    EXPECT_EQ(p.OriginalHeight, 1500);
    // The wished width of 300 is overwritten with the width actually decoded.
    EXPECT_EQ(p.Width, 500);
  }
  const struct {
    uint8_t Scale;
    int32_t W, H, Used;
  } cases[] = {{2, 1000, 750, 2}, {3, 500, 375, 4}, {4, 250, 188, 8}};
  // The scale values are codes and not divisors: 2, 3 and 4 reduce by 2, 4 and 8. Sizes round up,
  // so 1500 / 8 = 187.5 becomes 188.
  for (const auto& c : cases) {
    TIOParams p;
    p.JPEG_Scale = c.Scale;
    const TDecoded d = Decode(jpeg, p);
    EXPECT_EQ(d.Bitmap->Width(), c.W) << int(c.Scale);
    EXPECT_EQ(d.Bitmap->Height(), c.H) << int(c.Scale);
    EXPECT_EQ(p.JPEG_ScaleUsed, c.Used) << int(c.Scale);
  }
  // Without an EXIF thumbnail, a thumbnail request decodes a picture reduced towards 300 x 300
  // and gives the caller's wished size and options back.
  TIOParams p;
  p.SetJpegGetThumbnail(true);
  const TDecoded d = Decode(jpeg, p);
  EXPECT_FALSE(d.Aborted);
  EXPECT_EQ(d.Bitmap->Width(), 500);
  EXPECT_EQ(p.JPEG_Scale, 1);
  // Had the reader left its own target size in the parameters, this would be 300 or 500 and a
  // later load with them would be scaled.
  EXPECT_EQ(p.Width, 0);
  EXPECT_TRUE(p.JPEG_GetThumbnail);
}

TEST(JpegReader, ResolutionFromTheJfifDensity) {
  auto bmp = Gradient(16, 16);
  TIOParams w;
  Bytes jpeg = Encode(bmp.get(), w);
  // The fixed offsets below hold only if the JFIF header comes directly after the start marker.
  // Its name is then at 6, the density unit at 13, and the two densities at 14 and 16, high byte
  // first.
  ASSERT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 10), "JFIF");
  // Unit 2 means dots per centimetre, and 118 * 2.54 = 299.72 is cut down to 299. Unit 1 is
  // already per inch, and the 1 x 1 of unit 0 comes through unchanged.
  const struct {
    uint8_t Unit;
    int X, Y, DpiX, DpiY;
  } cases[] = {{2, 118, 118, 299, 299}, {1, 72, 96, 72, 96}, {0, 1, 1, 1, 1}};
  for (const auto& c : cases) {
    jpeg[13] = c.Unit;
    jpeg[14] = static_cast<uint8_t>(c.X >> 8), jpeg[15] = static_cast<uint8_t>(c.X);
    jpeg[16] = static_cast<uint8_t>(c.Y >> 8), jpeg[17] = static_cast<uint8_t>(c.Y);
    TIOParams p;
    // The last argument asks for the parameters alone, which is enough here because no pixels are
    // compared.
    Decode(jpeg, p, false, true);
    EXPECT_EQ(p.DpiX, c.DpiX) << int(c.Unit);
    EXPECT_EQ(p.DpiY, c.DpiY) << int(c.Unit);
  }
}

TEST(JpegReader, ColourSpacesGiveTheirCodesAndPixelFormats) {
  auto bmp = Gradient(24, 16);
  const struct {
    uint8_t Space;
    int32_t Samples;
    TPXPixelFormat Native;
  } cases[] = {{0, 3, px24RGB}, {1, 1, px8g}, {2, 3, px24RGB}, {3, 4, pxCMYK}, {4, 4, pxCMYK}};
  for (const auto& c : cases) {
    for (const bool progressive : {false, true}) {
      const Bytes jpeg = EncodeWith(bmp.get(), [&](TIOParams& p) {
        p.JPEG_ColorSpace = c.Space;
        p.JPEG_Progressive = progressive;
      });
      for (const bool native : {false, true}) {
        TIOParams p;
        // 9 is not one of the codes in the table, so a match further down proves that the reader
        // set the field.
        p.JPEG_ColorSpace = 9;
        const TDecoded d = Decode(jpeg, p, native);
        SCOPED_TRACE(testing::Message() << int(c.Space) << " progressive " << progressive << " native " << native);
        EXPECT_FALSE(d.Aborted);
        EXPECT_EQ(p.JPEG_ColorSpace, c.Space);
        EXPECT_EQ(p.SamplesPerPixel, c.Samples);
        EXPECT_EQ(p.BitsPerSample, 8);
        EXPECT_EQ(p.JPEG_Progressive, progressive);
        EXPECT_EQ(d.Bitmap->PixelFormat(), native ? c.Native : px24RGB);
        EXPECT_EQ(d.Rows, 16);
        // Grey files have no separate red and green to compare, and natively read CMYK has no RGB
        // pixels, so both are left out.
        if (c.Space != 1 && d.Bitmap->PixelFormat() == px24RGB) {
          // Red grows to the right, green downwards, whatever the file's colour space.
          const TRGB left = d.Bitmap->GetPixelRGB(1, 8), right = d.Bitmap->GetPixelRGB(22, 8);
          // The gap of 100 is far above what compression can shift, yet it fails if channels are
          // swapped or inverted.
          EXPECT_LT(left.r + 100, right.r);
          EXPECT_LT(d.Bitmap->GetPixelRGB(12, 1).g + 100, d.Bitmap->GetPixelRGB(12, 14).g);
        }
      }
    }
  }
}

TEST(JpegReader, ATruncatedFileKeepsItsRowsAndCountsAWarning) {
  auto bmp = Gradient(64, 256);
  TIOParams w;
  const Bytes jpeg = Encode(bmp.get(), w);
  TIOParams full;
  const Bytes whole = PixelsOf(Decode(jpeg, full).Bitmap.get());
  // Keeps the first 80 percent of the file, so the headers and the upper part of the picture are
  // intact and the end is missing.
  const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 8 / 10));
  TIOParams p;
  const TDecoded d = Decode(cut, p);
  EXPECT_FALSE(d.Aborted);
  // Missing rows still count as delivered, so the caller learns of the damage through the warnings
  // and not through the row count.
  EXPECT_EQ(d.Rows, 256);
  EXPECT_GT(p.JPEG_WarningCount, 0);
  EXPECT_NE(p.JPEG_WarningCode, 0);
  const Bytes got = PixelsOf(d.Bitmap.get());
  // The first 64 rows of 64 pixels at 3 bytes. They are a quarter of the picture and lie well
  // before the cut, so they must match the full decode exactly.
  const size_t top = 64 * 64 * 3;
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + top, whole.begin()));
}

TEST(JpegReader, BadInputSetsTheFlagAndNeverThrows) {
  auto bmp = Gradient(16, 16);
  TIOParams w;
  const Bytes jpeg = Encode(bmp.get(), w);
  Bytes twelveBit = jpeg;
  TSof sof;
  ASSERT_TRUE(FindSof(twelveBit, sof));
  for (size_t i = 2; i + 4 < twelveBit.size(); ++i)
    if (twelveBit[i] == 0xFF && twelveBit[i + 1] == 0xC0) {
      // A segment starts with two marker bytes and two length bytes. The sample precision of the
      // frame header follows, which puts it at offset 4.
      twelveBit[i + 4] = 12;
      break;
    }
  Bytes badTable = jpeg;  // a quantisation table with an index beyond 3
  for (size_t i = 2; i + 4 < badTable.size(); ++i)
    if (badTable[i] == 0xFF && badTable[i + 1] == 0xDB) {
      // This byte holds the table's precision in its high half and its index in the low half, so
      // 0x07 means 8-bit values for table 7.
      badTable[i + 4] = 0x07;
      break;
    }
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"start only", {0xFF, 0xD8, 0xFF}},
      {"twelve bits", twelveBit},
      {"bad table", badTable},
      {"no frame", {0xFF, 0xD8, 0xFF, 0xD9}},
      {"garbage", {0xFF, 0xD8, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A}},
  };
  for (const auto& [name, data] : cases) {
    TIOParams p;
    TDecoded d;
    // The assignment sits inside the check so that an exception is reported under the case's name
    // and the remaining cases still run.
    EXPECT_NO_THROW(d = Decode(data, p)) << name;
    EXPECT_TRUE(d.Aborted) << name;
  }
}

TEST(JpegReader, AFileOfEndlessScansIsRefused) {
  auto bmp = Gradient(16, 16);
  TIOParams w;
  w.JPEG_Progressive = true;
  const Bytes jpeg = Encode(bmp.get(), w);
  size_t last = 0;
  // Runs to the end without stopping, so it keeps the position of the last scan header.
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last = i;
  ASSERT_GT(last, 0u);
  // Takes the last scan without the two bytes of the end marker. Copies can then be chained, and
  // the end marker is put back once after them.
  const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(last), jpeg.end() - 2);
  Bytes many(jpeg.begin(), jpeg.end() - 2);
  // Each copy is well formed by itself, so it is the number of scans that must make the reader
  // give up. Three extra copies below must still decode.
  for (int i = 0; i < 1100; ++i) many.insert(many.end(), scan.begin(), scan.end());
  many.insert(many.end(), {0xFF, 0xD9});
  TIOParams p;
  EXPECT_TRUE(Decode(many, p).Aborted);
  // A few repeated scans are only warned about.
  Bytes few(jpeg.begin(), jpeg.end() - 2);
  for (int i = 0; i < 3; ++i) few.insert(few.end(), scan.begin(), scan.end());
  few.insert(few.end(), {0xFF, 0xD9});
  TIOParams q;
  EXPECT_FALSE(Decode(few, q).Aborted);
}

TEST(JpegReader, FewerRowsThanThePictureEndWithoutAnError) {
  auto bmp = Gradient(32, 40);
  TIOParams w;
  const Bytes jpeg = Encode(bmp.get(), w);
  TIOParams p;
  // The last argument limits the rows to 10 of the picture's 40.
  const TDecoded d = Decode(jpeg, p, false, false, 10);
  EXPECT_FALSE(d.Aborted);
  EXPECT_EQ(d.Rows, 10);
  // Stopping early on request must not be counted as a truncated file.
  EXPECT_EQ(p.JPEG_WarningCount, 0);
}

TEST(JpegReader, ProgressFiresEachValueOnceAndAnAbortStopsAfterTheRow) {
  auto bmp = Gradient(16, 300);
  TIOParams w;
  const Bytes jpeg = Encode(bmp.get(), w);
  TPXMemStream s(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  TPXAbortFlag flag{false};
  std::vector<int32_t> seen;
  TPXProgressRecord progress;
  progress.Aborting = &flag;
  progress.Event = TPXProgressEvent([&](TObject*, int32_t per) { seen.push_back(per); });
  TIOParams p;
  TPXBitmap out;
  EXPECT_EQ(DecodeJpegStream(&s, nullptr, &out, &p, progress, false, false, true, false, true, true, -1, false), 300);
  ASSERT_FALSE(seen.empty());
  // 300 rows share about 100 percentage values, so several rows fall on the same one. Strictly
  // rising values show that repeats are held back.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
  EXPECT_EQ(seen.back(), 100);

  // The first decode consumed the stream, so it has to be rewound before the second.
  s.Seek(0, soBeginning);
  // Raises the flag on the first event. The reader must finish the row in hand and then stop,
  // hence the return value of 1.
  progress.Event = TPXProgressEvent([&](TObject*, int32_t) { flag = true; });
  TPXBitmap stopped;
  EXPECT_EQ(DecodeJpegStream(&s, nullptr, &stopped, &p, progress, false, false, true, false, true, true, -1, false),
            1);
  EXPECT_TRUE(flag.load());
}

TEST(JpegReader, PreviewOnlyFillsTheParametersAndLeavesTheBitmap) {
  auto bmp = Gradient(40, 30);
  const Bytes jpeg = EncodeWith(bmp.get(), [](TIOParams& p) {
    p.DpiX = 150;
    p.DpiY = 120;
    p.JPEG_ColorSpace = 1;
  });
  TIOParams p;
  const TDecoded d = Decode(jpeg, p, false, true);
  EXPECT_FALSE(d.Aborted);
  // The parameters are filled from the headers, but no pixel memory may be set up for the bitmap.
  EXPECT_TRUE(d.Bitmap->IsEmpty());
  EXPECT_EQ(p.Width, 40);
  EXPECT_EQ(p.Height, 30);
  EXPECT_EQ(p.SamplesPerPixel, 1);
  EXPECT_EQ(p.DpiX, 150);
  EXPECT_EQ(p.DpiY, 120);
}

TEST(JpegReader, TablesStreamRawComponentsAndInvertedCmyk) {
  auto bmp = Gradient(24, 16);
  TIOParams w;
  const Bytes jpeg = Encode(bmp.get(), w);
  // An abbreviated picture and its tables apart, as JPEG-compressed TIFF pages keep them.
  Bytes tables = {0xFF, 0xD8}, image = {0xFF, 0xD8};
  size_t i = 2;
  // Walks the segments up to the start of scan, after which compressed data follows that has no
  // length field to step over.
  while (i + 4 <= jpeg.size() && jpeg[i + 1] != 0xDA) {
    // The length counts its own two bytes but not the two marker bytes, so a whole segment takes 2
    // + len bytes.
    const size_t len = (size_t(jpeg[i + 2]) << 8) | jpeg[i + 3];
    // Quantisation (0xDB) and Huffman (0xC4) tables go to one stream and the other segments to the
    // other.
    Bytes& to = (jpeg[i + 1] == 0xDB || jpeg[i + 1] == 0xC4) ? tables : image;
    to.insert(to.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i),
              jpeg.begin() + static_cast<std::ptrdiff_t>(i + 2 + len));
    i += 2 + len;
  }
  // The rest, from the scan header through the end marker, belongs to the picture. The tables
  // stream needs an end marker of its own to be complete.
  image.insert(image.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.end());
  tables.insert(tables.end(), {0xFF, 0xD9});
  TIOParams full;
  const Bytes expected = PixelsOf(Decode(jpeg, full).Bitmap.get());
  {
    TPXMemStream s(image.data(), static_cast<int64_t>(image.size()));
    TPXMemStream t(tables.data(), static_cast<int64_t>(tables.size()));
    TPXAbortFlag flag{false};
    TPXProgressRecord progress;
    progress.Aborting = &flag;
    TIOParams p;
    TPXBitmap out;
    // The picture stream carries no tables, so a full set of 16 rows with identical pixels shows
    // that they came from the second stream.
    EXPECT_EQ(DecodeJpegStream(&s, &t, &out, &p, progress, false, false, true, false, true, true, -1, false), 16);
    EXPECT_FALSE(flag.load());
    EXPECT_EQ(PixelsOf(&out), expected);
  }
  TIOParams none;
  EXPECT_TRUE(Decode(image, none).Aborted);  // no quantisation tables without the tables stream

  // Raw components: YCbCr stays YCbCr (grey-ish pixels have Cb and Cr near 128); an RGB file
  // keeps its file order in memory.
  auto grey = TPXBitmap::CreateAllocated(16, 16, px24RGB);
  grey->FillRGBA(0xFF808080);
  const auto readRaw = [](const Bytes& J) {
    TPXMemStream s(J.data(), static_cast<int64_t>(J.size()));
    TPXProgressRecord progress;
    TIOParams p;
    TPXBitmap out;
    DecodeJpegStream(&s, nullptr, &out, &p, progress, false, true, true, false, true, true, -1, false);
    const auto* px = static_cast<const uint8_t*>(out.GetScanline(8));
    // Returns the three samples of pixel 8 in row 8, at byte 8 * 3 = 24, away from the picture's
    // edges.
    return Bytes(px + 24, px + 27);
  };
  const Bytes ycc = readRaw(EncodeWith(grey.get(), [](TIOParams&) {}));
  EXPECT_NEAR(ycc[0], 128, 2);
  EXPECT_NEAR(ycc[1], 128, 2);
  auto red = TPXBitmap::CreateAllocated(16, 16, px24RGB);
  red->FillRGBA(0xFFFF0000);
  const Bytes rgb = readRaw(EncodeWith(red.get(), [](TIOParams& p) { p.JPEG_ColorSpace = 0; }));
  EXPECT_GE(rgb[0], 250);
  EXPECT_LE(rgb[2], 5);

  // Inverted CMYK: white ink-free samples become full ink, so the picture turns black.
  auto white = TPXBitmap::CreateAllocated(16, 16, px24RGB);
  white->FillRGBA(0xFFFFFFFF);
  const Bytes cmyk = EncodeWith(white.get(), [](TIOParams& p) { p.JPEG_ColorSpace = 3; });
  for (const bool invert : {false, true}) {
    TPXMemStream s(cmyk.data(), static_cast<int64_t>(cmyk.size()));
    TPXProgressRecord progress;
    TIOParams p;
    TPXBitmap out;
    DecodeJpegStream(&s, nullptr, &out, &p, progress, false, false, true, invert, true, true, -1, false);
    // White adds up to 765 over the three channels and black to 0, so the two limits leave room
    // for compression and colour conversion.
    const TRGB c = out.GetPixelRGB(8, 8);
    if (invert) {
      EXPECT_LT(c.r + c.g + c.b, 150);
    } else {
      EXPECT_GT(c.r + c.g + c.b, 700);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Markers

namespace {

// A bare literal ends at its first zero byte here, so data with zeros inside is passed as a
// std::string with an explicit length.
Bytes Text(std::string_view S) { return Bytes(S.begin(), S.end()); }

}  // namespace

TEST(JpegMarkers, KeptInFileOrderAndInterpreted) {
  auto bmp = Gradient(16, 16);
  // The Exif name and two zeros, then a big-endian TIFF header whose directory at offset 8 has no
  // entries: 6 + 8 + 2 = 16 bytes.
  const Bytes exif = Text(std::string("Exif\0\0MM\0*\0\0\0\x08\0\0", 16));
  std::vector<uint8_t> iptc;
  {
    TPXIPTCInfoList list;
    list.AddItem(2, 5, 5, "Title");
    list.SaveToBuffer(iptc, true);
  }
  std::vector<uint8_t> xmp;
  {
    TIOParams x;
    x.SetXmpInfo("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    BuildXmpMarker(&x, xmp);
  }
  Bytes annot = Text("PIXORANANNOT");
  annot.insert(annot.end(), {1, 2, 3, 4});

  // The markers are added in a different order from the one they are written in, so the checks
  // below can tell sorting from plain copying.
  TIOParams w;
  w.JPEG_Markers.AddMarker(PX_JPEG_COM, "note", 4);
  w.JPEG_Markers.AddMarker(PX_JPEG_APP1, xmp.data(), static_cast<int32_t>(xmp.size()));
  w.JPEG_Markers.AddMarker(PX_JPEG_APP13, iptc.data(), static_cast<int32_t>(iptc.size()));
  w.JPEG_Markers.AddMarker(PX_JPEG_APP1, annot.data(), static_cast<int32_t>(annot.size()));
  w.JPEG_Markers.AddMarker(PX_JPEG_APP1, exif.data(), static_cast<int32_t>(exif.size()));
  w.JPEG_Markers.AddMarker(0xEE, "Adobe\0\0\0\0\0\0", 12);
  const Bytes jpeg = Encode(bmp.get(), w);

  // The file holds the markers in writing order (EXIF first among the APP1), without the list's
  // APP14, after the library's JFIF header.
  const std::vector<TSegment> segs = HeaderSegments(jpeg);
  std::vector<int> order;
  // Leaves out the quantisation and Huffman tables, which the library writes among the application
  // markers.
  for (const TSegment& s : segs)
    if (s.Marker != 0xDB && s.Marker != 0xC4) order.push_back(s.Marker);
  EXPECT_EQ(order, (std::vector<int>{0xE0, 0xE1, 0xE1, 0xE1, 0xED, 0xFE}));
  // Segment 0 is the JFIF header. The EXIF block was the last APP1 added, but it must come
  // directly after that header.
  EXPECT_EQ(segs[1].Data, exif);

  TIOParams p;
  Decode(jpeg, p);
  // Six markers were added and the APP14 was not written, which leaves five.
  ASSERT_EQ(p.JPEG_Markers.GetCount(), 5);  // the JFIF APP0 is not kept
  int32_t k = 0;
  for (const TSegment& s : segs) {
    // The counter k moves on just for segments the reader keeps, so that it stays in step with the
    // marker list.
    if (s.Marker == 0xE0 || s.Marker == 0xDB || s.Marker == 0xC4) continue;
    EXPECT_EQ(p.JPEG_Markers.GetMarkerType(k), s.Marker);
    const uint8_t* d = p.JPEG_Markers.GetMarkerData(k);
    EXPECT_EQ(Bytes(d, d + p.JPEG_Markers.GetMarkerLength(k)), s.Data);
    ++k;
  }
  EXPECT_EQ(p.IPTC_Info.GetCount(), 1);
  EXPECT_GE(p.IPTC_Info.IndexOf(2, 5), 0);
  EXPECT_EQ(p.XMP_Info, "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
  EXPECT_FALSE(p.PixoranAnnot.IsEmpty());

  TIOParams off;
  // Without metadata reading the raw markers are still kept, but none of them is interpreted.
  off.ReadMetadata = false;
  Decode(jpeg, off);
  EXPECT_EQ(off.JPEG_Markers.GetCount(), 5);
  EXPECT_EQ(off.IPTC_Info.GetCount(), 0);
  EXPECT_TRUE(off.XMP_Info.empty());
  EXPECT_TRUE(off.PixoranAnnot.IsEmpty());
}

TEST(JpegMarkers, TheFirstApp13ThatLoadsAndLaterApp0AreKept) {
  auto bmp = Gradient(16, 16);
  TIOParams w;
  const Bytes base = Encode(bmp.get(), w);
  std::vector<uint8_t> iptc;
  TPXIPTCInfoList list;
  list.AddItem(2, 120, 7, "Caption");
  list.SaveToBuffer(iptc, true);
  // Inserted before the library's JFIF header: that one is now the second APP0 and is kept.
  const Bytes jpeg = InsertSegments(base, {{0xE0, Text("JFXX\0")}, {0xED, Text("no IPTC here")}, {0xED, iptc}});
  TIOParams p;
  const TDecoded d = Decode(jpeg, p);
  EXPECT_FALSE(d.Aborted);
  // The first APP0 is dropped, so the two APP13 segments and the JFIF header behind them remain,
  // in that order.
  ASSERT_EQ(p.JPEG_Markers.GetCount(), 3);
  EXPECT_EQ(p.JPEG_Markers.GetMarkerType(0), 0xED);
  EXPECT_EQ(p.JPEG_Markers.GetMarkerType(2), 0xE0);
  // The first APP13 holds no IPTC data, so finding the caption means the reader went on to the
  // second one.
  EXPECT_GE(p.IPTC_Info.IndexOf(2, 120), 0);
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST(JpegWriter, AlphaIsFlattenedOntoWhiteOnACopy) {
  auto bmp = TPXBitmap::CreateAllocated(32, 16, px24RGB);
  bmp->Fill(0);
  TPXBitmap* alpha = bmp->GetAlphaChannel();
  // The left half is fully transparent and the right half opaque over a black picture, so
  // flattening must give white on the left and black on the right.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 32; ++x) alpha->SetPixel8(x, y, x < 16 ? 0 : 255);
  // Snapshots of colour and alpha, since the writer must flatten a copy and leave the caller's
  // picture as it was.
  const Bytes before = PixelsOf(bmp.get()), alphaBefore = PixelsOf(alpha);
  TIOParams w;
  const Bytes jpeg = Encode(bmp.get(), w);
  EXPECT_EQ(PixelsOf(bmp.get()), before);
  ASSERT_TRUE(bmp->HasAlphaChannel());
  EXPECT_EQ(PixelsOf(bmp->PeekAlphaChannel()), alphaBefore);
  TIOParams p;
  const TDecoded d = Decode(jpeg, p);
  // The sample columns 3 and 28 lie well away from the step at column 16, so compression has
  // little effect on them.
  EXPECT_GT(d.Bitmap->GetPixelRGB(3, 8).r, 245);
  EXPECT_GT(d.Bitmap->GetPixelRGB(3, 8).b, 245);
  EXPECT_LT(d.Bitmap->GetPixelRGB(28, 8).r, 10);
}

TEST(JpegWriter, ColourSpacesAndSampling) {
  auto bmp = Gradient(32, 32);
  // The subsampling code matters for YCbCr alone: 0, 1 and 2 give 2 x 1, 2 x 2 and 1 x 1 for the
  // first component. The RGB, grey and CMYK rows use 1 x 1 whatever the code says.
  const struct {
    uint8_t Space, Subsampling;
    int Components, H0, V0;
    bool Adobe;
  } cases[] = {{0, 1, 3, 1, 1, true},  {1, 1, 1, 1, 1, false}, {2, 0, 3, 2, 1, false},
               {2, 1, 3, 2, 2, false}, {2, 2, 3, 1, 1, false}, {3, 1, 4, 1, 1, true}};
  for (const auto& c : cases) {
    const Bytes jpeg = EncodeWith(bmp.get(), [&](TIOParams& p) {
      p.JPEG_ColorSpace = c.Space;
      p.JPEG_Subsampling = c.Subsampling;
    });
    TSof sof;
    ASSERT_TRUE(FindSof(jpeg, sof));
    SCOPED_TRACE(testing::Message() << int(c.Space) << "/" << int(c.Subsampling));
    EXPECT_EQ(sof.Marker, 0xC0);
    EXPECT_EQ(sof.Components, c.Components);
    EXPECT_EQ(sof.H[0], c.H0);
    EXPECT_EQ(sof.V[0], c.V0);
    // Packs both factors into one number, so 11 means a horizontal and a vertical factor of 1.
    for (int i = 1; i < sof.Components; ++i) EXPECT_EQ(sof.H[i] * 10 + sof.V[i], 11);
    if (c.Space == 0) {
      // RGB files name their components by letter.
      EXPECT_EQ(sof.Id[0], 'R');
    }
    bool adobe = false;
    // 0xEE is APP14, the Adobe marker that tells readers the colour transform. It is expected for
    // RGB and CMYK and absent for grey and YCbCr.
    for (const TSegment& s : HeaderSegments(jpeg)) adobe |= s.Marker == 0xEE;
    EXPECT_EQ(adobe, c.Adobe);
  }
}

TEST(JpegWriter, OptionsReachTheFile) {
  auto bmp = Gradient(64, 48);
  // Returns the 64 values of the first quantisation table, skipping the byte that holds its
  // precision and index. If there is no table the result is empty and fails the comparison with
  // the 64 ones.
  const auto firstTable = [](const Bytes& J) {
    for (const TSegment& s : HeaderSegments(J))
      if (s.Marker == 0xDB) return Bytes(s.Data.begin() + 1, s.Data.begin() + 65);
    return Bytes();
  };
  const Bytes q100 = EncodeWith(bmp.get(), [](TIOParams& p) { p.JPEG_Quality = 100; });
  // At quality 100 the scaling brings each divisor down to the smallest allowed value, 1.
  EXPECT_EQ(firstTable(q100), Bytes(64, 1));
  const Bytes q50 = EncodeWith(bmp.get(), [](TIOParams& p) { p.JPEG_Quality = 50; });
  EXPECT_EQ(firstTable(q50)[0], 16);  // the standard luminance table at quality 50

  const Bytes plain = EncodeWith(bmp.get(), [](TIOParams&) {});
  const Bytes optimal = EncodeWith(bmp.get(), [](TIOParams& p) { p.JPEG_OptimalHuffman = true; });
  // Optimal Huffman tables change the coding and not the pixels, so the effect shows in the file
  // size.
  EXPECT_LT(optimal.size(), plain.size());
  const Bytes smooth = EncodeWith(bmp.get(), [](TIOParams& p) { p.JPEG_Smoothing = 60; });
  EXPECT_NE(smooth, plain);
  const Bytes fast = EncodeWith(bmp.get(), [](TIOParams& p) { p.JPEG_DCTMethod = 1; });
  EXPECT_NE(fast, plain);
  TSof sof;
  const Bytes progressive = EncodeWith(bmp.get(), [](TIOParams& p) { p.JPEG_Progressive = true; });
  ASSERT_TRUE(FindSof(progressive, sof));
  // 0xC2 is the frame marker of a progressive file, where a baseline file has 0xC0.
  EXPECT_EQ(sof.Marker, 0xC2);

  const Bytes dpi = EncodeWith(bmp.get(), [](TIOParams& p) {
    p.SetDpiX(150);
    p.SetDpiY(200);
  });
  // Unit 1 means dots per inch, so the values are stored without conversion.
  EXPECT_EQ(dpi[13], 1);
  EXPECT_EQ((dpi[14] << 8) | dpi[15], 150);
  EXPECT_EQ((dpi[16] << 8) | dpi[17], 200);
  const Bytes noDpi = EncodeWith(bmp.get(), [](TIOParams& p) {
    p.DpiX = 0;
    p.DpiY = 0;
  });
  // A resolution of 0 is replaced by the default from the global settings.
  EXPECT_EQ((noDpi[14] << 8) | noDpi[15], GlobalSettingsInstance()->FDefaultDPIX);
}

TEST(JpegWriter, LibraryErrorsRaiseWithTheTableTextAfterSettingTheFlag) {
  // One row is enough, because the width alone is over the library's limit of 65500.
  auto wide = TPXBitmap::CreateAllocated(70000, 1, px24RGB);
  TIOParams p;
  TMemoryStream s;
  TPXAbortFlag flag{false};
  TPXProgressRecord progress;
  progress.Aborting = &flag;
  // The writer reports this kind of error in two ways: it sets the flag and then throws, so
  // callers have to handle both.
  EXPECT_EQ(MessageOf<EPXJpegException>([&] { EncodeJpegStream(&s, wide.get(), &p, progress); }),
            "Maximum supported image dimension is 65500 pixels");
  EXPECT_TRUE(flag.load());
}

TEST(JpegWriter, EmptyPicturesAndShortWritesSetTheFlag) {
  TIOParams p;
  {
    TPXBitmap empty;
    TMemoryStream s;
    TPXAbortFlag flag{false};
    TPXProgressRecord progress;
    progress.Aborting = &flag;
    EncodeJpegStream(&s, &empty, &p, progress);
    EXPECT_TRUE(flag.load());
    // The empty picture must be turned down before anything reaches the stream.
    EXPECT_EQ(s.Size(), 0);
  }
  auto bmp = Gradient(300, 300);
  TShortStream s(1000);
  TPXAbortFlag flag{false};
  TPXProgressRecord progress;
  progress.Aborting = &flag;
  // A stream that stops taking data is signalled through the flag alone, unlike the library
  // errors, which also throw.
  EXPECT_NO_THROW(EncodeJpegStream(&s, bmp.get(), &p, progress));
  EXPECT_TRUE(flag.load());
}

TEST(JpegWriter, OtherPixelFormatsAreWrittenFromACopy) {
  auto grey = TPXBitmap::CreateAllocated(16, 8, px8g);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) grey->SetPixel8(x, y, static_cast<uint8_t>(x * 16));
  const Bytes before = PixelsOf(grey.get());
  TIOParams w;
  w.JPEG_ColorSpace = 1;
  w.JPEG_Quality = 100;
  const Bytes jpeg = Encode(grey.get(), w);
  EXPECT_EQ(grey->PixelFormat(), px8g);
  EXPECT_EQ(PixelsOf(grey.get()), before);
  TIOParams p;
  // Read in its native format, so the grey samples come back one byte per pixel and can be
  // compared with the source directly.
  const TDecoded d = Decode(jpeg, p, true);
  // Quality 100 still rounds in the transform, so a difference of up to 2 is allowed.
  EXPECT_LE(MaxDiff(PixelsOf(d.Bitmap.get()), before), 2);

  // A CMYK picture written as CMYK keeps its samples.
  auto cmyk = TPXBitmap::CreateAllocated(16, 8, pxCMYK);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) cmyk->SetPixelCMYK(x, y, TCMYK{200, 150, 100, 250});
  TIOParams wc;
  wc.JPEG_ColorSpace = 3;
  wc.JPEG_Quality = 100;
  TIOParams pc;
  const TDecoded dc = Decode(Encode(cmyk.get(), wc), pc, true);
  EXPECT_LE(MaxDiff(PixelsOf(dc.Bitmap.get()), PixelsOf(cmyk.get())), 2);
}

// ---------------------------------------------------------------------------------------------
// Through the front end's format table

TEST(JpegFormatRow, RegisteredForTheFrontEnd) {
  const TPXFormatRow* row = FormatRow(pxftJPEG);
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->Decode && row->Encode && row->Signature && row->AltSignature);
  EXPECT_EQ(row->Rules.StreamHeader, "JFIF");
  EXPECT_TRUE(row->Rules.ConvertTo24OnSave);
  EXPECT_EQ(row->Rules.ReadBufferSize, 65536);

  auto bmp = Gradient(20, 10);
  TIOParams w;
  TMemoryStream s;
  // Ten foreign bytes go first, so the JPEG begins at offset 10.
  s.Write("0123456789", 10);
  TPXAbortFlag flag{false};
  TPXProgressRecord progress;
  progress.Aborting = &flag;
  row->Encode(&s, bmp.get(), &w, nullptr, progress);
  EXPECT_FALSE(flag.load());

  s.Seek(0, soBeginning);
  EXPECT_FALSE(row->Signature(&s));
  // The plain signature test looks at the current position and fails on the digits. The
  // alternative one searches ahead, finds the JPEG, and must leave the position at 0.
  EXPECT_TRUE(row->AltSignature(&s));
  EXPECT_EQ(s.Position(), 0);
  TIOParams p;
  p.NativePixelFormat = true;
  TPXBitmap out;
  std::unique_ptr<TPXMask> mask;
  row->Decode(&s, &out, &p, progress, false, mask);
  EXPECT_FALSE(flag.load());
  EXPECT_EQ(out.Width(), 20);
  // At the true start of the JPEG the plain signature test matches too.
  s.Seek(10, soBeginning);
  EXPECT_TRUE(row->Signature(&s));
}

// ---------------------------------------------------------------------------------------------
// Oracles

class JpegOracle : public testing::Test {
 protected:
  // Skipping here keeps the tests below from failing on machines without the tools. GTEST_SKIP in
  // SetUp also stops the test body from running.
  void SetUp() override {
    if (!ToolExists("/usr/bin/djpeg") || !ToolExists("/usr/bin/cjpeg") || !HavePil())
      GTEST_SKIP() << "djpeg, cjpeg or PIL missing";
  }
  TestTempDir Tmp;
};

TEST_F(JpegOracle, OurFilesDecodeInDjpegAndPilAsWeReadThem) {
  // The odd size leaves partial blocks at the right and bottom edges, where padding has to be cut
  // off.
  auto bmp = Gradient(37, 23);
  const struct {
    uint8_t Space, Subsampling;
    bool Progressive, Optimal;
    const char* PilMode;
  } cases[] = {{2, 1, false, false, "RGB"}, {2, 0, false, true, "RGB"}, {2, 2, true, false, "RGB"},
               {0, 1, false, false, "RGB"}, {1, 1, true, true, "L"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Space) << "/" << int(c.Subsampling) << " " << c.Progressive);
    const Bytes jpeg = EncodeWith(bmp.get(), [&](TIOParams& p) {
      p.JPEG_ColorSpace = c.Space;
      p.JPEG_Subsampling = c.Subsampling;
      p.JPEG_Progressive = c.Progressive;
      p.JPEG_OptimalHuffman = c.Optimal;
    });
    const std::string file = Tmp.File("ours.jpg"), pnm = Tmp.File("ours.pnm");
    WriteFile(file, jpeg);
    TIOParams p;
    // A native read gives one byte per pixel for the grey file, which matches the layout of
    // djpeg's and PIL's output.
    const Bytes ours = PixelsOf(Decode(jpeg, p, true).Bitmap.get());
    ASSERT_EQ(RunTool({"/usr/bin/djpeg", "-pnm", file}, pnm), 0);
    TPnm djpeg;
    ASSERT_TRUE(ParsePnm(ReadFile(pnm), djpeg));
    // The comparison is exact, so our reader has to use the same inverse transform and chroma
    // upsampling as djpeg does by default.
    EXPECT_EQ(djpeg.Data, ours);
    std::string mode;
    Bytes pil;
    ASSERT_TRUE(PilDecode(file, Tmp.Path(), mode, pil));
    EXPECT_EQ(mode, c.PilMode);
    EXPECT_EQ(pil, ours);
  }

  // RGB files keep red first; CMYK files carry the Adobe inversion PIL expects.
  auto red = TPXBitmap::CreateAllocated(16, 16, px24RGB);
  red->FillRGBA(0xFFFF0000);
  const std::string file = Tmp.File("red.jpg");
  WriteFile(file, EncodeWith(red.get(), [](TIOParams& p) { p.JPEG_ColorSpace = 0; }));
  std::string mode;
  Bytes pil;
  ASSERT_TRUE(PilDecode(file, Tmp.Path(), mode, pil));
  EXPECT_GE(pil[0], 250);
  EXPECT_LE(pil[1], 5);
  EXPECT_LE(pil[2], 5);

  const Bytes cmykJpeg = EncodeWith(bmp.get(), [](TIOParams& p) { p.JPEG_ColorSpace = 3; });
  WriteFile(file, cmykJpeg);
  TIOParams p;
  const Bytes ours = PixelsOf(Decode(cmykJpeg, p, true).Bitmap.get());
  ASSERT_TRUE(PilDecode(file, Tmp.Path(), mode, pil));
  EXPECT_EQ(mode, "CMYK");
  ASSERT_EQ(pil.size(), ours.size());
  // PIL returns these samples the other way round, so our 200 appears there as 55.
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(pil[i], 255 - ours[i]) << i;
}

TEST_F(JpegOracle, CjpegFilesReadAsPilReadsThem) {
  auto bmp = Gradient(45, 31);
  const std::string ppm = Tmp.File("in.ppm"), file = Tmp.File("c.jpg");
  WriteFile(ppm, MakePpm(bmp.get()));
  const std::vector<std::vector<std::string>> options = {
      {}, {"-progressive"}, {"-grayscale"}, {"-rgb"}, {"-optimize"}, {"-restart", "1"}, {"-sample", "1x1"}};
  for (const auto& opt : options) {
    std::vector<std::string> argv = {"/usr/bin/cjpeg"};
    argv.insert(argv.end(), opt.begin(), opt.end());
    argv.push_back(ppm);
    ASSERT_EQ(RunTool(argv, file), 0);
    const Bytes jpeg = ReadFile(file);
    SCOPED_TRACE(opt.empty() ? std::string("plain") : opt[0]);
    TIOParams p;
    const TDecoded d = Decode(jpeg, p, true);
    EXPECT_FALSE(d.Aborted);
    // These files are sound, so even one warning would point to a reading error.
    EXPECT_EQ(p.JPEG_WarningCount, 0);
    std::string mode;
    Bytes pil;
    ASSERT_TRUE(PilDecode(file, Tmp.Path(), mode, pil));
    EXPECT_EQ(pil, PixelsOf(d.Bitmap.get()));
    const std::string first = opt.empty() ? "" : opt[0];
    // Without a colour option cjpeg writes YCbCr, which is code 2.
    EXPECT_EQ(p.JPEG_ColorSpace, first == "-grayscale" ? 1 : first == "-rgb" ? 0 : 2);
    EXPECT_EQ(p.JPEG_Progressive, !opt.empty() && opt[0] == "-progressive");
  }
}

TEST_F(JpegOracle, DamagedRestartMarkersResynchroniseAsPilReads) {
  // A restart marker of the wrong number goes through the library's resynchronisation: one
  // further on is taken early (the rows between are lost), one too far off is passed over. The
  // pixels are PIL's, with a warning.
  auto bmp = Gradient(64, 64);
  const std::string ppm = Tmp.File("in.ppm"), file = Tmp.File("r.jpg");
  WriteFile(ppm, MakePpm(bmp.get()));
  // The option sets one restart marker per row of blocks. With the default 2 x 2 sampling such a
  // row is 16 pixels high, so 64 pixels make 4 rows with 3 markers between them.
  ASSERT_EQ(RunTool({"/usr/bin/cjpeg", "-restart", "1", ppm}, file), 0);
  const Bytes sound = ReadFile(file);
  std::vector<size_t> markers;
  // Within compressed data a plain 0xFF is followed by a zero byte, so 0xFF with 0xD0 to 0xD7
  // marks a restart. The index of the second byte is kept, as that is the one to be changed.
  for (size_t i = 0; i + 1 < sound.size(); ++i)
    if (sound[i] == 0xFF && sound[i + 1] >= 0xD0 && sound[i + 1] <= 0xD7) markers.push_back(i + 1);
  ASSERT_EQ(markers.size(), 3u);  // after each of the first three rows of blocks
  TIOParams s;
  const Bytes soundPixels = PixelsOf(Decode(sound, s).Bitmap.get());
  const struct {
    uint8_t Marker;  // in place of the second, RST1
    bool Lost;
  } cases[] = {{0xD2, true}, {0xD3, true}, {0xD5, false}, {0xD0, true}};
  // RST1 is expected. RST2 and RST3 are one and two ahead and are taken as later markers. RST5 is
  // too far off, so it is dropped and decoding goes on without loss. RST0 lies behind, so data is
  // skipped up to the next marker and rows are lost.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.Marker));
    Bytes damaged = sound;
    damaged[markers[1]] = c.Marker;
    WriteFile(file, damaged);
    TIOParams p;
    const TDecoded d = Decode(damaged, p);
    EXPECT_FALSE(d.Aborted);
    EXPECT_EQ(d.Rows, 64);
    EXPECT_GT(p.JPEG_WarningCount, 0);
    std::string mode;
    Bytes pil;
    ASSERT_TRUE(PilDecode(file, Tmp.Path(), mode, pil, "RGB"));
    const Bytes ours = PixelsOf(d.Bitmap.get());
    EXPECT_EQ(ours, pil);
    // Ties the loss of rows to the pixels: they must differ from the sound file in the lossy cases
    // and be identical in the other.
    EXPECT_EQ(ours != soundPixels, c.Lost);
  }
}

TEST_F(JpegOracle, ImageMagickCmykFilesReadAsPilReadsThem) {
  if (!ToolExists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick missing";
  auto bmp = Gradient(33, 21);
  const std::string ppm = Tmp.File("in.ppm"), file = Tmp.File("cmyk.jpg");
  WriteFile(ppm, MakePpm(bmp.get()));
  ASSERT_EQ(RunTool({"/usr/bin/convert", ppm, "-colorspace", "CMYK", "-quality", "90", file}, "/dev/null"), 0);
  const Bytes jpeg = ReadFile(file);
  std::string mode;
  Bytes pil;
  ASSERT_TRUE(PilDecode(file, Tmp.Path(), mode, pil));
  ASSERT_EQ(mode, "CMYK");
  TIOParams p;
  const TDecoded native = Decode(jpeg, p, true);
  EXPECT_EQ(p.JPEG_ColorSpace, 4);  // the library's default for CMYK input: YCCK
  const Bytes ours = PixelsOf(native.Bitmap.get());
  ASSERT_EQ(ours.size(), pil.size());
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(pil[i], 255 - ours[i]) << i;

  // To RGB by the plain arithmetic, as PIL converts.
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  // The setting is global, so it is saved, switched to plain arithmetic for one decode, and put
  // back before the next assertion, which could leave the test early.
  const uint8_t keep = settings->FCMYKProfileConversion;
  settings->FCMYKProfileConversion = 0;
  TIOParams q;
  const TDecoded rgb = Decode(jpeg, q, false);
  settings->FCMYKProfileConversion = keep;
  ASSERT_TRUE(PilDecode(file, Tmp.Path(), mode, pil, "RGB"));
  // Both conversions round to whole values, so a difference of 1 is allowed.
  EXPECT_LE(MaxDiff(PixelsOf(rgb.Bitmap.get()), pil), 1);
}
