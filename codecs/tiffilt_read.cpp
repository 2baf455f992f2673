// TIFF reader: header, directory chain, page and sub-image selection, the page's tags into the
// reader context and the parameters, metadata holders, pixel format and the decoding frame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/pxcodecs_impl.h"
#include "codecs/tiffilt.h"
#include "codecs/tiffilt_exif.h"
#include "codecs/tiffilt_impl.h"
#include "core/hypxutils.h"
#include "core/pxicc.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_mask.h"
#include "core/pxxBitmaps_range.h"
#include "io/pxexif.h"
#include "io/pxioparams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/System.h"

using namespace tiffilt_detail;

namespace {

// Round half to even into int32, saturating (NaN gives 0).
int32_t RoundToInt32(double Value) {
  // NaN fails both range tests below, so without this line it would reach the integer cast, which
  // is undefined for it.
  if (std::isnan(Value)) return 0;
  // Both limits are exact as doubles, so whatever passes the two tests fits int32 when it is cast.
  if (Value >= 2147483647.0) return INT32_MAX;
  if (Value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(Round(Value));
}

// Reads the header; false when it is refused.
bool ReadHeader(TStream* S, uint64_t Base, int64_t Size, const TPXTiffHeader* Header, bool& LE, bool& Big,
                uint64_t& First) {
  Big = false;
  // A header supplied by the caller replaces the one in the stream: nothing is read here, and Big
  // stays false, so the directories are taken in the classic layout.
  if (Header) {
    if (Header->ByteOrder != 0x4949 && Header->ByteOrder != 0x4D4D) return false;
    LE = Header->ByteOrder == 0x4949;
    First = SwapDWord(Header->FirstOffset, !LE);
  } else {
    uint8_t b[2] = {};
    if (pxcodecs_detail::ReadFully(S, b, 2) != 2) return false;
    // Both byte-order marks are two equal bytes (II or MM), so they compare correctly before the
    // order is known.
    const uint16_t order = uint16_t(b[0] | (b[1] << 8));
    if (order != 0x4949 && order != 0x4D4D) return false;
    LE = order == 0x4949;
    const uint16_t version = ReadWordOrdered(S, !LE);
    // Version 43 is BigTIFF: an offset size of 8, a zero word, then a 64-bit directory offset.
    // Other version numbers take the classic path with a 32-bit offset; 42 is not insisted on.
    if (version == 43) {
      if (ReadWordOrdered(S, !LE) != 8 || ReadWordOrdered(S, !LE) != 0) return false;
      Big = true;
      First = ReadQWordOrdered(S, !LE);
    } else {
      First = ReadDWordOrdered(S, !LE);
    }
    if (First == 0) return false;
  }
  // First counts from Base, so it is held against the bytes left after it: with Size 1000 and Base
  // 200 it must be below 800. The min keeps the unsigned subtraction from wrapping when Base lies
  // past the end.
  return First < uint64_t(Size) - std::min<uint64_t>(Base, uint64_t(Size)) || (Header && First == 0);
}

// Copies where and how to read, but no entries: R stays empty until its own ReadIFD.
void SetupReader(TPXTIFFIFDReader& R, const TPXTIFFIFDReader& Main) {
  R.Stream = Main.Stream;
  R.Base = Main.Base;
  R.LittleEndian = Main.LittleEndian;
  R.IsBigTiff = Main.IsBigTiff;
  R.InlineSize = Main.InlineSize;
}

// Clamping in 64 bits before narrowing makes large values saturate instead of wrapping: 4294967297
// becomes the upper limit, not 1.
int32_t ClampToInt(int64_t v, int32_t lo, int32_t hi) { return int32_t(std::clamp<int64_t>(v, lo, hi)); }

// The page's tags into the context; false (abort) on inconsistent values.
bool ReadPageTags(TTIFFReaderContext& C) {
  // C.Params and C.StreamSize must be set before this runs. The order inside matters too: the
  // sample layout is settled first because the compression check, the colour map and the JPEG
  // table loop depend on it.
  const TPXTIFFIFDReader& R = C.MainReader;
  C.SamplesPerPixel = ClampToInt(R.ReadInteger(277, 1), -1, 65535);
  // BitsPerSample: every item must agree.
  const int32_t bi = R.FindTag(258);
  if (bi < 0) {
    C.BitsPerSample = 1;
  } else {
    // The cap bounds the work when a damaged tag claims a huge count.
    const uint64_t n = std::min<uint64_t>(R.GetTagCount(bi), 65536);
    C.BitsPerSample = ClampToInt(int64_t(R.ReadTagItem(bi, 0)), 0, 65535);
    for (uint64_t k = 1; k < n; ++k)
      if (int64_t(R.ReadTagItem(bi, k)) != C.BitsPerSample) return false;
  }
  // Later code relies on these ranges: 1 to 32 bits and at least one sample, which also keeps the
  // row length above zero for a nonzero width.
  if (C.BitsPerSample < 1 || C.BitsPerSample > 32 || C.SamplesPerPixel < 1) return false;
  C.Compression = uint16_t(R.ReadInteger(259, 1));
  // The CCITT coders (2, 3 and 4) code one sample of one bit per pixel; a page declaring more
  // would decode rows of one sample's width and unpack them as though they held all samples.
  if (C.Compression >= 2 && C.Compression <= 4 && (C.SamplesPerPixel != 1 || C.BitsPerSample != 1)) return false;
  C.TileWidth = ClampToInt(R.ReadInteger(322, -1), -1, INT32_MAX);
  C.TileLength = ClampToInt(R.ReadInteger(323, -1), -1, INT32_MAX);
  // When the caller wants a single tile and the page has both tile tags, the tile's size becomes
  // the page's size, so the bitmap, the mask and the reported dimensions all follow the tile.
  const bool oneTile = C.Params->TIFF_GetTile >= 0 && R.FindTag(322) >= 0 && R.FindTag(323) >= 0;
  if (oneTile) {
    C.Width = C.TileWidth;
    C.Height = C.TileLength;
  } else {
    C.Width = ClampToInt(R.ReadInteger(256, 0), 0, INT32_MAX);
    C.Height = ClampToInt(R.ReadInteger(257, 0), 0, INT32_MAX);
  }
  // A missing, nonpositive or oversized value means one strip for the whole page: with a height of
  // 100, a stored 4294967295 gives 100.
  int64_t rps = R.ReadInteger(278, C.Height);
  if (rps > C.Height) rps = C.Height;
  if (rps <= 0) rps = C.Height;
  C.RowsPerStrip = int32_t(rps);
  C.Photometric = uint16_t(R.ReadInteger(262, 2));
  C.PlanarConfig = uint16_t(R.ReadInteger(284, 1));
  C.Orientation = uint16_t(R.ReadInteger(274, 1));
  C.SampleFormat = int16_t(R.ReadInteger(339, 1));
  // One sample of one bit cannot be RGB, and 2 is also what a missing tag yields. For compressions
  // 1 to 4 it becomes 0 (white is zero); under other compressions it stays 2 here, and ReadPage
  // turns it into 1 before choosing the pixel format.
  if (C.SamplesPerPixel == 1 && C.BitsPerSample == 1 && C.Compression >= 1 && C.Compression <= 4 &&
      C.Photometric == 2)
    C.Photometric = 0;
  R.ReadIntegerArray(273, C.StripOffsets);
  R.ReadIntegerArray(279, C.StripByteCounts);
  R.ReadIntegerArray(324, C.TileOffsets);
  R.ReadIntegerArray(325, C.TileByteCounts);
  // ColorMap: up to 2^BitsPerSample entries, at most what the tag holds.
  const int32_t ci = R.FindTag(320);
  if (ci >= 0 && C.BitsPerSample <= 16) {
    std::vector<uint64_t> v;
    // The tag holds all reds, then all greens, then all blues, so n is the distance between the
    // planes even when fewer entries are used. With 768 values and 4 bits per sample, n is 256 and
    // entries is 16; colour k is at k, 256 + k and 512 + k.
    const uint64_t n = R.ReadIntegerArray(320, v) / 3;
    const uint64_t entries = std::min<uint64_t>(n, uint64_t(1) << C.BitsPerSample);
    uint64_t maxValue = 0;
    for (uint64_t k = 0; k < 3 * n; ++k) maxValue = std::max(maxValue, v[size_t(k)]);
    // Map values are normally 16-bit and their high byte is kept (65535 gives 255). If no value in
    // the whole tag reaches 256, the map is taken as 8-bit and used unshifted, since shifting
    // would turn it all black.
    const int shift = maxValue < 256 ? 0 : 8;
    C.ColorMap.resize(size_t(entries));
    // The blue plane is read first because TRGB is initialised in the order blue, green, red.
    for (uint64_t k = 0; k < entries; ++k)
      C.ColorMap[size_t(k)] = TRGB{uint8_t(v[size_t(k + 2 * n)] >> shift), uint8_t(v[size_t(k + n)] >> shift),
                                   uint8_t(v[size_t(k)] >> shift)};
  }
  C.Predictor = uint32_t(R.ReadInteger(317, 1));
  // Horizontal differencing is the one predictor undone: a page under another (the floating-point
  // predictor) would come out as noise, so it is refused.
  if (C.Predictor > 2 && (C.Compression == 5 || C.Compression == 8 || C.Compression == 32946)) return false;
  const int32_t ji = R.FindTag(347);
  // A size not below that of the whole stream can only come from a damaged count; the tables then
  // stay empty and nothing of that size is read.
  if (ji >= 0 && R.GetTagDataSize(ji) < uint64_t(C.StreamSize)) R.ReadBytes(347, C.JpegTables);
  C.T4Options = uint32_t(R.ReadInteger(292, 0));
  C.T6Options = uint32_t(R.ReadInteger(293, 0));
  C.FillOrder = int32_t(R.ReadInteger(266, 1));
  if (C.FillOrder != 1 && C.FillOrder != 2) C.FillOrder = 1;
  C.Software = R.ReadString(305, true);
  // Items 0 and 1 are the horizontal and vertical factors. A missing or zero factor becomes 2, so
  // both end up between 1 and 4.
  C.YCbCrSubsampleH = ClampToInt(R.ReadInteger(530, 2, 0), 0, 4);
  C.YCbCrSubsampleV = ClampToInt(R.ReadInteger(530, 2, 1), 0, 4);
  if (C.YCbCrSubsampleH == 0) C.YCbCrSubsampleH = 2;
  if (C.YCbCrSubsampleV == 0) C.YCbCrSubsampleV = 2;
  C.JpegProc = ClampToInt(R.ReadInteger(512, 0), INT32_MIN, INT32_MAX);
  C.JpegInterchangeFormat = uint64_t(R.ReadInteger(513, 0));
  C.JpegInterchangeFormatLength = uint64_t(R.ReadInteger(514, 0));
  // The three table arrays have seven slots, while SamplesPerPixel may be as large as 65535.
  for (int32_t i = 0; i < std::min(C.SamplesPerPixel, 7); ++i) {
    C.JpegQTables[size_t(i)] = ClampToInt(R.ReadInteger(519, 0, uint64_t(i)), 0, INT32_MAX);
    C.JpegDCTables[size_t(i)] = ClampToInt(R.ReadInteger(520, 0, uint64_t(i)), 0, INT32_MAX);
    C.JpegACTables[size_t(i)] = ClampToInt(R.ReadInteger(521, 0, uint64_t(i)), 0, INT32_MAX);
  }
  C.ExtraSample0 = ClampToInt(R.ReadInteger(338, 0), 0, 65535);
  const int32_t ei = R.FindTag(338);
  // The count is cut to the ten slots of ExtraSamples, and is 0 without the tag, which lets
  // NeedsMask tell a missing tag from a stored 0.
  C.ExtraSampleCount = ei >= 0 ? int32_t(std::min<uint64_t>(R.GetTagCount(ei), 10)) : 0;
  for (int32_t k = 0; k < C.ExtraSampleCount; ++k) C.ExtraSamples[size_t(k)] = ClampToInt(R.ReadInteger(338, 0, k), 0, 65535);
  return true;
}

// Translates the TIFF code into the parameters' own numbering. Code 3 splits on bit 0 of
// T4Options: 2 for one-dimensional coding, 3 for two-dimensional. An unlisted code is reported as
// 11 rather than refused here.
uint8_t CompressionCode(const TTIFFReaderContext& C) {
  switch (C.Compression) {
    case 1: return 0;
    case 2: return 1;
    case 3: return (C.T4Options & 1) ? 3 : 2;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 7: return 7;
    case 32773: return 8;
    case 32946: return 9;
    case 8: return 10;
    default: return 11;
  }
}

// Runs after ReadPageTags, whose clamped values it copies; the width and height are therefore the
// tile's when a single tile was asked for.
void FillParams(TTIFFReaderContext& C, int32_t PageCount) {
  TIOParams* P = C.Params;
  const TPXTIFFIFDReader& R = C.MainReader;
  P->BitsPerSample = C.BitsPerSample;
  P->SamplesPerPixel = C.SamplesPerPixel;
  P->Width = C.Width;
  P->Height = C.Height;
  P->OriginalWidth = C.Width;
  P->OriginalHeight = C.Height;
  P->TIFF_BigTIFF = R.IsBigTiff;
  P->TIFF_LittleEndian = C.LittleEndian;
  P->SetImageCount(PageCount);
  P->SetTiffOrientation(C.Orientation);
  P->TIFF_Compression = CompressionCode(C);
  // Values 0 to 6 keep their number and 8 (CIELab) moves to 7. Another value leaves the field as
  // it was before the call.
  if (C.Photometric <= 6)
    P->TIFF_Photometric = uint8_t(C.Photometric);
  else if (C.Photometric == 8)
    P->TIFF_Photometric = 7;
  P->TIFF_PlanarConfig = C.PlanarConfig;
  P->TIFF_FillOrder = C.FillOrder;
  P->TIFF_DocumentName = BytesToUtf8(R.ReadString(269, true));
  P->TIFF_ImageDescription = BytesToUtf8(R.ReadString(270, true));
  P->TIFF_PageName = BytesToUtf8(R.ReadString(285, true));
  P->TIFF_PageNumber = ClampToInt(R.ReadInteger(297, 0, 0), INT32_MIN, INT32_MAX);
  P->TIFF_PageCount = ClampToInt(R.ReadInteger(297, 0, 1), INT32_MIN, INT32_MAX);
  P->TIFF_NewSubfileType = ClampToInt(R.ReadInteger(254, 0), INT32_MIN, INT32_MAX);
}

void FillResolution(TTIFFReaderContext& C) {
  TIOParams* P = C.Params;
  const TPXTIFFIFDReader& R = C.MainReader;
  const double x = R.ReadRational(282, 0, pxcodecs_detail::DefaultDpiX());
  const double y = R.ReadRational(283, 0, pxcodecs_detail::DefaultDpiY());
  // Unit 3 is the centimetre, so the resolution is scaled to dots per inch: 118.11 per centimetre
  // gives 300. Other units are left unscaled.
  const double f = R.ReadInteger(296, 2) == 3 ? 2.54 : 1.0;
  int32_t dx = RoundToInt32(x * f), dy = RoundToInt32(y * f);
  // A resolution that rounds to 0, such as 0.3, is replaced by the default in the integer fields;
  // the EXIF fields below keep the unrounded value.
  if (dx == 0) dx = pxcodecs_detail::DefaultDpiX();
  if (dy == 0) dy = pxcodecs_detail::DefaultDpiY();
  P->SetDpiX(dx);
  P->SetDpiY(dy);
  P->EXIF_XResolution = x * f;
  P->EXIF_YResolution = y * f;
  P->TIFF_XPos = int32_t(Trunc(R.ReadRational(286, 0, 0) * f));
  P->TIFF_YPos = int32_t(Trunc(R.ReadRational(287, 0, 0) * f));
  // Without a map in this page the parameters' old one is released, so that colours from an
  // earlier page do not linger.
  if (!C.ColorMap.empty())
    P->SetColorMap(C.ColorMap.data(), int32_t(C.ColorMap.size()));
  else
    P->FreeColorMap();
}

void ReadHolders(TTIFFReaderContext& C) {
  TIOParams* P = C.Params;
  const TPXTIFFIFDReader& R = C.MainReader;
  std::vector<uint8_t> b;
  // This switch covers IPTC and XMP alone; the blocks after it are read regardless. Both holders
  // are emptied first, so a page without these tags does not keep an earlier page's data.
  if (P->ReadMetadata) {
    P->IPTC_Info.Clear();
    if (R.ReadRawData(33723, b) && !b.empty()) P->IPTC_Info.LoadFromBuffer(b.data(), int32_t(b.size()));
    P->SetXmpInfo("");
    const int32_t xi = R.FindTag(700);
    // The type is checked because the raw bytes become the text unchanged, which holds for
    // byte-sized items.
    if (xi >= 0 && (R.GetTagType(xi) == ttByte || R.GetTagType(xi) == ttUndefined) && R.ReadRawData(700, b))
      P->SetXmpInfo(std::string(b.begin(), b.end()));
  }
  R.ReadRawData(34377, P->TIFF_PhotoshopResources);
  R.ReadRawData(37724, P->TIFF_PhotoshopLayers);
  if (R.FindTag(32932) >= 0 && R.ReadRawData(32932, b) && !b.empty()) {
    P->GetImagingAnnot()->Clear();
    P->GetImagingAnnot()->LoadFromBuffer(b.data(), int64_t(b.size()));
  }
  // The tag number is a setting, cut to the 16 bits a TIFF tag has.
  const int32_t own = uint16_t(GlobalSettingsInstance()->FAnnotationsTiffTag);
  if (R.FindTag(own) >= 0 && R.ReadRawData(own, b) && !b.empty())
    P->PixoranAnnot.LoadFromBuffer(b.data(), int32_t(b.size()));
  if (R.FindTag(34675) >= 0 && R.ReadRawData(34675, b) && !b.empty())
    P->GetInputICCProfile()->LoadFromBuffer(b.data(), int32_t(b.size()));
}

bool NeedsMask(const TTIFFReaderContext& C) {
  const int32_t s = C.SamplesPerPixel;
  // Type 2 is unassociated alpha and type 1 is associated alpha. Four RGB samples, or two 8-bit
  // samples, count as having alpha even without the ExtraSamples tag. A four-sample CMYK page
  // without that tag matches no case, so its black channel is not taken for a mask.
  return (s == 4 && C.ExtraSample0 == 2) || (s >= 4 && C.ExtraSampleCount >= 1) ||
         (s == 2 && C.BitsPerSample == 8) || (s >= 2 && C.ExtraSampleCount >= 1 && C.ExtraSamples[0] == 1) ||
         (s == 4 && C.Photometric == 2);
}

TPXPixelFormat ChoosePixelFormat(const TTIFFReaderContext& C, bool Native, bool& FloatWork) {
  FloatWork = false;
  const int32_t b = C.BitsPerSample, s = C.SamplesPerPixel, p = C.Photometric;
  const bool grey = p == 0 || p == 1;
  // Comes before the Native test, so bilevel pages stay at one bit in both modes. A one-bit
  // palette page is left out because its two colours can be anything.
  if (b == 1 && s == 1 && p != 3) return px1g;
  if (Native) {
    if (b == 8 && s == 1 && p == 3) return px8p;
    if (b == 8 && s == 1 && grey) return px8g;
    if (b == 16 && grey) return px16g;
    if (b == 32 && grey && C.SampleFormat == 3) return px32f;
    if (b == 12 && s == 1 && grey) return px16g;
    if (b == 8 && s > 3 && p == 5) return pxCMYK;
    if (b == 16 && s == 4 && p == 5) return pxCMYK;
    if (b == 16 && s == 3 && p == 2) return pxRGB48;
    return px24RGB;
  }
  // Float grey has no fixed range, so it is decoded as float first and brought down to 24 bits
  // once all values are known. FloatWork asks the caller for that intermediate bitmap; native mode
  // returns px32f without it.
  if (b == 32 && grey && C.SampleFormat == 3) FloatWork = true;
  return FloatWork ? px32f : px24RGB;
}

// Decoded bytes a page needs at most for each byte of its stream (deflate and the CCITT and LZW
// coders reach such ratios only on blank data); beyond it the page is refused before allocating.
constexpr int64_t kMaxExpansion = 4096;
// 64 MiB that a page may take however small its stream is, so that small blank images still pass.
constexpr int64_t kExpansionAllowance = int64_t(64) << 20;

// Whether Rows of RowBytes each, made for a page out of a stream of StreamSize bytes, are more
// than its data could ever fill (the product may pass the range of 64-bit integers).
bool BeyondData(int64_t RowBytes, int64_t Rows, int64_t StreamSize) {
  // The allowance counts as 16384 extra stream bytes. A 1000-byte stream may thus fill 17384 *
  // 4096 = 71204864 bytes, and a 10000 x 10000 page of 3 bytes per pixel (300000000) is refused.
  return static_cast<long double>(RowBytes) * static_cast<long double>(Rows) / kMaxExpansion >
         static_cast<long double>(StreamSize + kExpansionAllowance / kMaxExpansion);
}

void ReadPage(TPXBitmap* Bitmap, TStream* Stream, int32_t& PageCount, TIOParams* Params,
              TPXProgressRecord& Progress, bool PreviewOnly, std::unique_ptr<TPXMask>& AlphaMask,
              bool OffsetsFromPosition, bool IgnoreAlpha, bool ExifThumbnail, bool ExifBlock,
              const TPXTiffHeader* Header, TPXAbortFlag& Aborting) {
  // The context lives for this one call. Tags and metadata are read before any pixel work, and a
  // failure sets Aborting and returns, leaving the parameters filled as far as the reading got.
  TTIFFReaderContext C;
  C.Params = Params;
  C.Stream = Stream;
  C.Aborting = &Aborting;
  C.IgnoreAlpha = IgnoreAlpha;
  C.StreamSize = Stream->Size();
  // Must be taken before ReadHeader moves the stream: for a TIFF embedded in other data, offsets
  // count from where the stream stands now.
  C.Base = OffsetsFromPosition ? uint64_t(std::max<int64_t>(Stream->Position(), 0)) : 0;
  bool big = false;
  uint64_t first = 0;
  if (!ReadHeader(Stream, C.Base, C.StreamSize, Header, C.LittleEndian, big, first)) {
    Aborting = true;
    return;
  }
  Params->TIFF_LittleEndian = C.LittleEndian;
  Params->TIFF_BigTIFF = big;
  TPXTIFFIFDReader& R = C.MainReader;
  R.Stream = Stream;
  R.Base = C.Base;
  R.LittleEndian = C.LittleEndian;
  R.IsBigTiff = big;
  // A value of up to this many bytes sits in the directory entry itself instead of behind an
  // offset.
  R.InlineSize = big ? 8 : 4;
  const int32_t index = Params->TIFF_ImageIndex;
  // A negative index selects no page: ReadIFD still runs with PageCount, and then the call ends as
  // aborted.
  const bool loaded = index >= 0 && R.ReadIFD(index, PageCount, first);
  if (index < 0) R.ReadIFD(-1, PageCount, first);
  if (!loaded) {
    Aborting = true;
    return;
  }
  // A sub-image replaces the page.
  if (Params->TIFF_SubIndex >= 0) {
    // An absent or zero pointer keeps the page itself, while a pointer to an unreadable directory
    // aborts.
    const uint64_t sub = uint64_t(R.ReadInteger(330, 0, uint64_t(Params->TIFF_SubIndex)));
    if (sub != 0) {
      TPXTIFFIFDReader s;
      SetupReader(s, R);
      int32_t dummy = 0;
      if (!s.ReadIFD(0, dummy, sub)) {
        Aborting = true;
        return;
      }
      // Replacing just the entries makes all later tag reads through R see the sub-image; the
      // separate dummy count leaves PageCount describing the main chain.
      R.Entries = std::move(s.Entries);
      R.EntryCount = s.EntryCount;
    }
  }
  // Sub-directories share the main chain's base and layout.
  const uint64_t exifAt = uint64_t(R.ReadInteger(34665, 0));
  if (exifAt != 0) {
    SetupReader(C.ExifReader, R);
    int32_t dummy = 0;
    // The result is ignored on purpose: a damaged EXIF directory must not stop the picture from
    // loading. The GPS and Interoperability directories below are treated the same way.
    C.ExifReader.ReadIFD(0, dummy, exifAt);
    Params->EXIF_HasEXIFData = true;
  } else if (ExifBlock) {
    // For a bare EXIF block the directory just read serves as the EXIF directory when it has no
    // pointer to another.
    C.ExifReader.Assign(R);
  }
  const uint64_t gpsAt = uint64_t(R.ReadInteger(34853, 0));
  if (gpsAt != 0) {
    SetupReader(C.GpsReader, R);
    int32_t dummy = 0;
    C.GpsReader.ReadIFD(0, dummy, gpsAt);
  }
  // This pointer is stored in the EXIF directory, not in the page's, so ExifReader has to be
  // filled first.
  const uint64_t interopAt = uint64_t(C.ExifReader.ReadInteger(40965, 0));
  if (interopAt != 0 && C.ExifReader.Stream) {
    SetupReader(C.InteropReader, R);
    int32_t dummy = 0;
    C.InteropReader.ReadIFD(0, dummy, interopAt);
  }
  if (!ReadPageTags(C)) {
    Aborting = true;
    return;
  }
  FillParams(C, PageCount);
  ReadPageExifTags(R, Params);
  FillResolution(C);
  ReadExifDirectories(C.ExifReader, C.GpsReader, C.InteropReader, Params, C.StreamSize);
  ReadHolders(C);

  // A thumbnail may lack dimensions and still go on to the old-style JPEG path; the other path
  // refuses a zero size further down.
  if ((C.Width == 0 || C.Height == 0) && !ExifThumbnail) {
    Aborting = true;
    return;
  }
  // A decoder set in the parameters wins over the global one. An LZW page with neither is refused
  // even for a preview, as this precedes the preview return.
  C.LzwDecoder = Params->TIFF_LZWDecompress ? Params->TIFF_LZWDecompress
                                            : GlobalSettingsInstance()->FTIFFLZWDecompress;
  if (C.Compression == 5 && !C.LzwDecoder) {
    Aborting = true;
    return;
  }
  if (PreviewOnly || !Bitmap) return;

  if (!C.IgnoreAlpha && NeedsMask(C)) {
    // The mask holds a byte a pixel, whatever the page's samples take.
    if (BeyondData(C.Width, C.Height, C.StreamSize)) {
      Aborting = true;
      return;
    }
    // A mask the caller already holds is reused. The minimum of 1 covers thumbnails without
    // dimensions, and filling with 255 leaves pixels that no decoder writes fully opaque.
    if (!AlphaMask) AlphaMask = std::make_unique<TPXMask>();
    AlphaMask->AllocateBits(std::max(C.Width, 1), std::max(C.Height, 1), 8);
    AlphaMask->Fill(255);
    C.AlphaMask = AlphaMask.get();
  } else {
    // From here on IgnoreAlpha also means that no mask was made, matching the null C.AlphaMask.
    C.IgnoreAlpha = true;
  }
  if (ExifThumbnail && (C.Width > 400 || C.Height > 400)) {
    Aborting = true;
    return;
  }
  // Old-style JPEG is compression 6, or a page with a JPEG interchange pointer under a code other
  // than 5 (LZW) and 7 (new JPEG). A JpegProc of 2 or more, such as 14 for lossless, goes to the
  // ordinary path.
  const bool oldJpeg = (C.Compression == 6 || (C.JpegInterchangeFormat != 0 && C.Compression != 5 &&
                                               C.Compression != 7)) &&
                       C.JpegProc < 2;
  if (oldJpeg) {
    ReadOldJpegPage(C, Bitmap, Progress);
  } else {
    if (C.Width == 0 || C.Height == 0) {
      Aborting = true;
      return;
    }
    // Refuse a page whose pixels its data could never fill.
    if (BeyondData(C.RowLength(C.Width, false), C.Height, C.StreamSize)) {
      Aborting = true;
      return;
    }
    // Has to happen before the format and the conversion are chosen, since both look at the
    // photometric value.
    if (C.BitsPerSample == 1 && C.SamplesPerPixel == 1 && C.Photometric == 2) {
      C.Photometric = 1;
      Params->TIFF_Photometric = 1;
    }
    bool floatWork = false;
    const TPXPixelFormat fmt = ChoosePixelFormat(C, Params->NativePixelFormat, floatWork);
    // Nor the picture the rows become: a bit of a palette or grey page may take three bytes.
    if (BeyondData(RowByteLength(C.Width, PixelFormatBits(fmt), 8), C.Height, C.StreamSize)) {
      Aborting = true;
      return;
    }
    std::unique_ptr<TPXBitmap> work;
    TPXBitmap* target = Bitmap;
    // The rows go into a private bitmap, and the caller's is allocated only once decoding is over.
    if (floatWork) {
      work = std::make_unique<TPXBitmap>();
      target = work.get();
    }
    C.Branch = ChooseConversion(C, fmt);
    if (C.Branch == TConvert::None && C.Compression != 7) {
      Aborting = true;
      return;
    }
    if (!target->Allocate(C.Width, C.Height, fmt)) {
      Aborting = true;
      return;
    }
    if (fmt == px8p) {
      for (size_t k = 0; k < C.ColorMap.size() && k < 256; ++k) target->SetPaletteColor(int32_t(k), C.ColorMap[k]);
    }
    // Areas the decoder does not reach then show as zero rather than as whatever the memory held.
    if (ExifThumbnail || C.Compression == 7) target->Fill(0.0);
    if (C.TileWidth > 0 || C.TileLength > 0) {
      // Some writers store tile positions in the strip tags. Offsets and byte counts move together
      // so that they stay paired.
      if (C.TileOffsets.empty() && !C.StripOffsets.empty()) {
        C.TileOffsets = C.StripOffsets;
        C.TileByteCounts = C.StripByteCounts;
      }
      if (!C.TileOffsets.empty()) ReadTiles(C, target, Progress);
    } else if (C.StripOffsets.empty()) {
      Aborting = true;
    } else {
      ReadStrips(C, target, Progress);
    }
    // Needs the complete picture, and must precede the conversion to 24 bits below, which works on
    // the normalised values.
    if (target->PixelFormat() == px32f) NormalizeFloatRange(target);
    if (work) {
      if (Bitmap->Allocate(C.Width, C.Height, px24RGB)) Bitmap->ConvertPixelFormat(work.get());
      else Aborting = true;
    }
  }
  // Applies to both decoding paths. The mask is turned along with the picture so the two stay
  // aligned, and the EXIF orientation is reset to 1 so that the picture is not turned again later.
  if (Params->TIFF_AutoRotate && C.Orientation > 1 && C.Orientation <= 8) {
    ApplyOrientation(Bitmap, C.Orientation, C.IgnoreAlpha ? nullptr : C.AlphaMask);
    Params->SetExifOrientation(1);
  }
}

}  // namespace

int64_t TTIFFReaderContext::RowLength(int32_t W, bool PerPlane) const {
  // Widening W first keeps the product in 64 bits. Rows are padded to whole bytes: 10 one-bit
  // pixels take 2 bytes, and 5 pixels of three 8-bit samples take 15.
  const int64_t bits = int64_t(W) * (PerPlane ? 1 : SamplesPerPixel) * BitsPerSample;
  return (bits + 7) / 8;
}

void DecodeTiffStream(TPXBitmap* Bitmap, TStream* Stream, int32_t& PageCount, TIOParams* Params,
                      TPXProgressRecord& Progress, bool PreviewOnly, std::unique_ptr<TPXMask>& AlphaMask,
                      bool OffsetsFromPosition, bool IgnoreAlpha, bool ExifThumbnail, bool ExifBlock,
                      const TPXTiffHeader* Header) {
  // Set before the guarded call, so a failure before the directories are read reports no pages.
  PageCount = 0;
  pxcodecs_detail::RunGuarded(Progress, Stream && Params, [&](TPXAbortFlag& aborting) {
    ReadPage(Bitmap, Stream, PageCount, Params, Progress, PreviewOnly, AlphaMask, OffsetsFromPosition, IgnoreAlpha,
             ExifThumbnail, ExifBlock, Header, aborting);
  });
  // The colour profile: a transform made while converting means it was applied to the pixels.
  if (Params && Params->InputICC()) {
    TPXICC* in = Params->InputICC();
    // A transform belongs to the conversion just done and is released. Otherwise the pixels are
    // still in the input profile's colours, so a nonempty profile is handed to the bitmap; a
    // preview has no pixels to describe.
    if (in->HasTransform())
      in->FreeTransform();
    else if (Bitmap && !PreviewOnly && in->ProfileSize() > 0)
      Bitmap->ImageProfile()->Assign(in);
  }
}
