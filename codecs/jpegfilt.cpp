/*
 * Reads JPEG streams into a bitmap and parameter fields and writes bitmaps back as JPEG, with
 * libjpeg's structures driven through the glue calls. DecodeJpegStream deals with the thumbnail
 * request, catches what is thrown and hands the real work to Decode, which goes from header to
 * markers, profile, output layout, rows and final turn. EncodeJpegStream runs the other way:
 * source rows, setup, markers, then rows flattened and converted one at a time. Both report
 * trouble through the abort flag of the progress record, or a local one when it has none; the
 * encoder also throws on library errors. RegisterJpegCodec ties both to the JPEG format row.
 */
#include "codecs/jpegfilt.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/jpegfilt_glue.h"
#include "codecs/pxcodecs.h"
#include "codecs/pxcodecs_impl.h"
#include "core/pxicc.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio_registry.h"
#include "io/pxcolorrows.h"
#include "io/pxexif.h"
#include "io/pxiometadata.h"
#include "io/pxioparams.h"
#include "io/pxmarkers.h"
#include "platform/rtl/LazyLibrary.h"

namespace {

// Destroys the library's structure on every way out.
struct TDecompressGuard {
  jpeg_decompress_struct* D;
  ~TDecompressGuard() { JpegDestroyDecompress(D); }
};
struct TCompressGuard {
  jpeg_compress_struct* C;
  ~TCompressGuard() { JpegDestroyCompress(C); }
};

// Maps the JPEG_DCTMethod parameter for reading and writing alike; 0 and unknown values get the
// accurate integer transform.
J_DCT_METHOD DctMethodOf(uint8_t Value) {
  switch (Value) {
    case 1:
      return JDCT_IFAST;
    case 2:
      return JDCT_FLOAT;
    default:
      return JDCT_ISLOW;
  }
}

// The settings are asked once per picture, before its first row, so a hook changed during a read
// or write counts from the next picture.
TPXConvertColorRowsProc ColorRowHook() {
  TPXConvertColorRowsProc hook = GlobalSettingsInstance()->FConvertColorRows;
  return hook ? hook : ConvertColorRow;
}

// Per cent progress, fired only when the value changes.
class TRowProgress {
 public:
  // Without rows the unit is 0, which avoids a division by zero. FLast starts at -1 so that a
  // first value of 0 is reported too.
  TRowProgress(TPXProgressRecord& Progress, int32_t Rows) : FProgress(Progress) {
    FProgress.Count = 0;
    FProgress.PerCentPerUnit = Rows > 0 ? 100.0 / Rows : 0;
  }
  // With 200 rows a unit is 0.5 per cent: rows 1, 2 and 3 give 0, 1 and 1, so the third fires
  // nothing.
  void Add(int32_t Rows) {
    FProgress.Count += Rows;
    const auto per = static_cast<int32_t>(Trunc32(FProgress.Count * FProgress.PerCentPerUnit));
    if (per != FLast && FProgress.Event) {
      FLast = per;
      FProgress.Event(FProgress.Sender, per);
    }
  }

 private:
  TPXProgressRecord& FProgress;
  int32_t FLast = -1;
};

// The denominator JPEG_Scale asks for; automatic scaling takes the largest reduction that still
// covers the wished size.
int32_t ScaleDenominator(const TIOParams* Params, int32_t FileWidth, int32_t FileHeight) {
  // Automatic scaling tries 8, 4, 2, then 1. A 4000 x 3000 file with a wish of 900 x 700 fails at
  // 8 (500 x 375) and passes at 4 (1000 x 750). A wish larger than the file, or one without both
  // sizes, gives 1.
  switch (Params->JPEG_Scale) {
    case 0:
      if (Params->Width > 0 && Params->Height > 0)
        for (int32_t n = 3; n >= 0; --n)
          if ((FileWidth >> n) >= Params->Width && (FileHeight >> n) >= Params->Height) return 1 << n;
      return 1;
    case 2:
      return 2;
    case 3:
      return 4;
    case 4:
      return 8;
    default:
      return 1;
  }
}

// IPTC, EXIF, XMP and the own annotation from the markers read; true when an EXIF block was read.
bool InterpretMarkers(TIOParams* Params) {
  const TPXMarkerList& markers = Params->JPEG_Markers;
  // A flag is set once a block of its kind was accepted, and later ones of that kind are then
  // passed over. A block that IPTC, EXIF or XMP reading refuses leaves its flag unset, so a later
  // marker gets its chance.
  bool iptc = false, exif = false, xmp = false, annot = false;
  for (int32_t i = 0; i < markers.GetCount(); ++i) {
    const uint8_t type = markers.GetMarkerType(i);
    const uint8_t* data = markers.GetMarkerData(i);
    const int32_t length = markers.GetMarkerLength(i);
    if (!data || length <= 0) continue;
    if (type == PX_JPEG_APP13 && !iptc) {
      iptc = Params->IPTC_Info.LoadFromBuffer(data, length);
    } else if (type == PX_JPEG_APP1) {
      // APP1 is shared by several formats, so the block is offered to the EXIF reader, then the
      // XMP reader, then the annotation check, until one takes it.
      if (!exif && ReadExifBlock(data, length, Params, true)) {
        exif = true;
        continue;
      }
      if (!xmp && ReadXmpMarker(data, length, Params)) {
        xmp = true;
        continue;
      }
      bool isVector = false;
      if (!annot && TPXPixoranAnnot::CheckMagic(data, length, isVector)) {
        Params->PixoranAnnot.LoadFromBuffer(data, length);
        annot = true;
      }
    }
  }
  return exif;
}

// Filled by position in DecodeJpegStream. The neighbouring bools would swap silently, so a change
// of order here must be made there as well.
struct TDecodeOptions {
  bool PreviewOnly;
  bool RawComponents;
  bool ReadMarkers;
  bool InvertCmyk;
  bool DropAppliedProfile;
  bool ReadIcc;
  // Negative means all rows; a value above the output height is cut to it.
  int32_t MaxRows;
  bool NativePixelFormat;
};

// The read proper; Rows counts the rows decoded so far, also when an exception leaves.
void Decode(TStream* Stream, TStream* TablesStream, TPXBitmap* Bitmap, TIOParams* Params,
            TPXProgressRecord& Progress, TPXAbortFlag* Aborting, const TDecodeOptions& O, int32_t& Rows) {
  Params->JPEG_WarningCount = 0;
  Params->JPEG_WarningCode = 0;
  const int64_t start = FindJpegStart(Stream, true);
  if (start < 0) {
    Aborting->store(true);
    return;
  }
  Stream->Seek(start, soBeginning);
  if (O.ReadIcc) ReadJpegIccProfile(Stream, Params);

  TPXJpegErrorMgr err;
  jpeg_decompress_struct d;
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  d.err = CreateJpegErrorMgr(&err, Aborting);
  if (!JpegCreateDecompress(&d)) {
    Aborting->store(true);
    return;
  }
  // Declared after err and d, so it runs before either goes away; the library still needs its
  // error manager while it destroys the structure.
  TDecompressGuard guard{&d};
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  bool managed = false;

  // Warnings are handed over however the read ends.
  struct TWarnings {
    // Being declared after the guard, this runs first on the way out. It writes only when there
    // were warnings; otherwise the zeros set at the start of Decode stand.
    TPXJpegErrorMgr& Err;
    TIOParams* P;
    ~TWarnings() {
      if (Err.Pub.num_warnings > 0) {
        P->JPEG_WarningCount = static_cast<int32_t>(Err.Pub.num_warnings);
        P->JPEG_WarningCode = Err.LastWarning;
      }
    }
  } warnings{err, Params};

  // An abbreviated JPEG keeps its quantisation and Huffman tables in another stream. Tables read
  // here stay in d, so the picture's own header, read next with the same structure, can do without
  // them. A preview decodes no rows and needs none.
  if (TablesStream && TablesStream != Stream && !O.PreviewOnly) {
    SetJpegStreamSource(&d, TablesStream, Aborting);
    if (JpegReadHeader(&d, false, false) < 0 || Aborting->load()) return;
  }
  SetJpegStreamSource(&d, Stream, Aborting);
  if (Aborting->load()) return;
  if (JpegReadHeader(&d, true, true) < 0 || Aborting->load()) {
    Aborting->store(true);
    return;
  }

  // Resolution from the JFIF density; dots per centimetre are truncated.
  if (d.density_unit == 0 || d.density_unit == 1) {
    // Unit 0 states only an aspect ratio in JFIF, but its numbers are taken as they are; this is
    // how the 1 x 1 placeholder gets into DpiX and DpiY.
    Params->SetDpiX(d.X_density);
    Params->SetDpiY(d.Y_density);
  } else if (d.density_unit == 2) {
    // For example, 118 dots per centimetre are 299.72 per inch and become 299.
    Params->SetDpiX(static_cast<int32_t>(Trunc32(d.X_density * 2.54L)));
    Params->SetDpiY(static_cast<int32_t>(Trunc32(d.Y_density * 2.54L)));
  }

  // Every APPn and COM in file order, except the first APP0 (the JFIF header).
  Params->JPEG_Markers.Clear();
  bool seenApp0 = false;
  for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 && !seenApp0) {
      seenApp0 = true;
      continue;
    }
    Params->JPEG_Markers.AddMarker(m->marker, m->data, static_cast<int32_t>(m->data_length));
  }
  bool turn = false;
  if (O.ReadMarkers && Params->ReadMetadata) {
    // Kept because the marker readers work on the same Params; the values are needed afterwards
    // both for the placeholder test and for putting them back.
    const int32_t jfifX = Params->DpiX, jfifY = Params->DpiY;
    if (InterpretMarkers(Params)) {
      // The EXIF resolution (already per inch) stands in only for the JFIF placeholder 1 x 1.
      if (jfifX == 1 && jfifY == 1) {
        Params->DpiX = static_cast<int32_t>(Trunc32(Params->EXIF_XResolution));
        Params->DpiY = static_cast<int32_t>(Trunc32(Params->EXIF_YResolution));
      } else {
        Params->DpiX = jfifX;
        Params->DpiY = jfifY;
      }
      // Only noted here, as the turn needs the finished bitmap. It depends on an EXIF block read
      // from this file, so an orientation left in Params from elsewhere turns nothing.
      turn = Params->JPEG_AutoRotate && !O.PreviewOnly;
    }
  }
  // "R03" names the wide-gamut RGB space; it stands for a profile the file does not bring.
  if (Params->EXIF_InteropIndex == "R03" && (settings->FAdobeRGBMode == 1 || settings->FAdobeRGBMode == 2) &&
      (!Params->InputICC() || Params->InputICC()->ProfileSize() == 0))
    Params->GetInputICCProfile()->LoadWideGamutRGB();

  // Fetched after the wide-gamut step, which may just have supplied the profile.
  TPXICC* icc = Params->InputICC();
  managed = icc && icc->IsValid() && settings->FColorProfileOnLoad;

  Params->SetImageCount(1);
  Params->BitsPerSample = 8;
  enum class TOut { Grey, Rgb, YCbCr, Cmyk } out;
  const bool fileRgb = d.jpeg_color_space == JCS_RGB;
  // The JPEG_ColorSpace numbers are those EncodeJpegStream switches on, so parameters filled by a
  // load select the same file colour space on a save.
  switch (d.jpeg_color_space) {
    case JCS_GRAYSCALE:
      Params->JPEG_ColorSpace = 1;
      Params->SamplesPerPixel = 1;
      out = TOut::Grey;
      break;
    case JCS_RGB:
      Params->JPEG_ColorSpace = 0;
      Params->SamplesPerPixel = 3;
      out = TOut::Rgb;
      break;
    case JCS_YCbCr:
      Params->JPEG_ColorSpace = 2;
      Params->SamplesPerPixel = 3;
      out = O.RawComponents ? TOut::YCbCr : TOut::Rgb;
      break;
    case JCS_CMYK:
      Params->JPEG_ColorSpace = 3;
      Params->SamplesPerPixel = 4;
      out = TOut::Cmyk;
      break;
    case JCS_YCCK:
      Params->JPEG_ColorSpace = 4;
      Params->SamplesPerPixel = 4;
      // YCCK shares the CMYK path because the library turns it into CMYK itself.
      out = TOut::Cmyk;
      break;
    default:  // component layouts without a colour space
      Aborting->store(true);
      return;
  }

  d.dct_method = DctMethodOf(Params->JPEG_DCTMethod);
  Params->FreeColorMap();
  Params->JPEG_Progressive = d.progressive_mode != 0;
  Params->OriginalWidth = static_cast<int32_t>(d.image_width);
  Params->OriginalHeight = static_cast<int32_t>(d.image_height);
  const int32_t denominator =
      ScaleDenominator(Params, static_cast<int32_t>(d.image_width), static_cast<int32_t>(d.image_height));
  // Scale, DCT method and output colour space count only when set between reading the header and
  // JpegStartDecompress.
  d.scale_num = 1;
  d.scale_denom = static_cast<unsigned>(denominator);
  Params->JPEG_ScaleUsed = denominator;

  if (O.PreviewOnly) {
    // A preview reports the unscaled file size and overwrites the wished size that
    // ScaleDenominator has just used; callers that need the wish must save it first.
    Params->Width = static_cast<int32_t>(d.image_width);
    Params->Height = static_cast<int32_t>(d.image_height);
    return;
  }

  // Output layout: bitmap rows are blue-green-red; the library converts where it can.
  TPXPixelFormat format = px24RGB;
  bool direct = true;        // the library writes straight into the bitmap row
  int32_t sourceKind = -1;   // through the colour-row hook from this kind
  switch (out) {
    case TOut::Grey:
      if (O.NativePixelFormat) {
        format = px8g;
        d.out_color_space = JCS_GRAYSCALE;
      } else {
        d.out_color_space = JCS_EXT_BGR;
      }
      break;
    case TOut::Rgb:
      if (fileRgb && O.RawComponents) {
        // Raw components stay in the file's red-green-blue order, unlike the blue-first rows of
        // the other colour paths.
        d.out_color_space = JCS_RGB;
      } else {
        d.out_color_space = JCS_EXT_BGR;
        if (managed) {
          // With a profile in use the library's blue-first rows go to the work buffer, and the
          // hook writes the converted row into the bitmap.
          direct = false;
          sourceKind = iccfBGR;
        }
      }
      break;
    case TOut::YCbCr:
      d.out_color_space = JCS_YCbCr;
      break;
    case TOut::Cmyk:
      d.out_color_space = JCS_CMYK;
      if (O.NativePixelFormat) {
        format = pxCMYK;
      } else {
        direct = false;
        sourceKind = iccfCMYK;
      }
      break;
  }

  if (!JpegStartDecompress(&d)) {
    Aborting->store(true);
    return;
  }
  // The output size is known only after the start call. The library rounds up: 1001 columns at
  // denominator 8 give 126.
  const auto width = static_cast<int32_t>(d.output_width);
  const auto height = static_cast<int32_t>(d.output_height);
  Params->Width = width;
  Params->Height = height;
  // The size is compared again after allocation because rows of this width are written straight
  // into the scanlines; a smaller bitmap would be overrun.
  if (!Bitmap->Allocate(width, height, format) || Bitmap->Width() != width || Bitmap->Height() != height) {
    Aborting->store(true);
    return;
  }
  // Four bytes per pixel hold a CMYK row and are more than enough for a three-byte one.
  std::vector<uint8_t> work(direct ? 0 : static_cast<size_t>(width) * 4);
  const int32_t maxRows = O.MaxRows < 0 ? height : std::min(O.MaxRows, height);
  const TPXConvertColorRowsProc convert = ColorRowHook();

  // Measured against the full height, so a read limited to 50 of 200 rows ends at 25 per cent.
  TRowProgress progress(Progress, height);
  while (static_cast<int32_t>(d.output_scanline) < height && Rows < maxRows) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanline(Rows));
    // No flag is needed here: the row count stays below maxRows, and the check after the loop sets
    // it.
    if (!row) break;
    uint8_t* target = direct ? row : work.data();
    const int got = JpegReadRow(&d, target);
    if (got <= 0) {
      Aborting->store(true);
      break;
    }
    if (!direct) {
      if (sourceKind == iccfCMYK && O.InvertCmyk)
        for (size_t i = 0, n = static_cast<size_t>(width) * 4; i < n; ++i) work[i] = static_cast<uint8_t>(255 - work[i]);
      convert(work.data(), sourceKind, row, Params, width, iccfBGR);
    }
    Rows += got;
    progress.Add(got);
    if (Aborting->load()) break;
  }
  if (Rows < maxRows) Aborting->store(true);

  if (icc && icc->ProfileSize() > 0) {
    // A transform is taken as the sign that the rows were converted through the profile. Its APP2
    // markers no longer describe the pixels then, and would otherwise stay in the list that a
    // later save copies.
    if (O.DropAppliedProfile && managed && icc->HasTransform()) {
      icc->FreeTransform();
      Params->JPEG_Markers.DeleteMarkersOfType(PX_JPEG_APP2);
      if (settings->FAdobeRGBMode == 2) {
        Params->EXIF_InteropIndex.clear();
        Params->EXIF_InteropVersion.clear();
      }
    } else if (Bitmap->ImageProfile()) {
      Bitmap->ImageProfile()->Assign(icc);
    }
  }

  if (!Aborting->load()) {
    if (static_cast<int32_t>(d.output_scanline) < height) {
      JpegAbortDecompress(&d);  // fewer rows were wanted: the library must not finish
    } else {
      // All rows are in, so the error manager lets go of the flag before the finish; a failed
      // finish is reported by its result instead.
      err.Aborting = nullptr;
      if (!JpegFinishDecompress(&d)) Aborting->store(true);
    }
  }
  // The orientation is set to 1 once the pixels are turned, or whoever reads it next would turn
  // them a second time.
  if (turn) {
    ApplyOrientation(Bitmap, Params->EXIF_Orientation);
    Params->SetExifOrientation(1);
  }
}

}  // namespace

// Returns the rows decoded, counted by reference so that a partial count survives an exception, or
// the thumbnail's height when that is delivered. Exceptions thrown by the read end here as the
// abort flag.
int32_t DecodeJpegStream(TStream* Stream, TStream* TablesStream, TPXBitmap* Bitmap, TIOParams* Params,
                         TPXProgressRecord& Progress, bool PreviewOnly, bool RawComponents, bool ReadMarkers,
                         bool InvertCmyk, bool DropAppliedProfile, bool ReadIcc, int32_t MaxRows,
                         bool NativePixelFormat) {
  TPXAbortFlag local{false};
  TPXAbortFlag* aborting = Progress.Aborting ? Progress.Aborting : &local;
  if (!Stream || !Params || (!Bitmap && !PreviewOnly)) {
    aborting->store(true);
    return 0;
  }
  int32_t rows = 0;
  try {
    if (Params->JPEG_GetThumbnail) {
      // The EXIF thumbnail, read with the markers; a reduced picture when the file has none.
      if (TPXBitmap* thumb = Params->EXIF_Thumbnail()) thumb->FreeImage();
      // Switched off so that the nested call does not come back into this branch. The old
      // thumbnail was emptied just before, so one found afterwards comes from this file.
      Params->SetJpegGetThumbnail(false);
      const int32_t wishW = Params->Width, wishH = Params->Height;
      const int64_t entry = Stream->Position();
      // A preview pass is enough to read the markers. It moves the stream and overwrites Width and
      // Height, hence the saved entry position and wish.
      DecodeJpegStream(Stream, nullptr, Bitmap, Params, Progress, true, RawComponents, true, InvertCmyk,
                       DropAppliedProfile, false, -1, NativePixelFormat);
      Stream->Seek(entry, soBeginning);
      Params->SetJpegGetThumbnail(true);
      TPXBitmap* thumb = Params->EXIF_Thumbnail();
      if (thumb && !thumb->IsEmpty()) {
        Bitmap->Assign(thumb);
        return Bitmap->Height();
      }
      // Full size was asked for, so automatic scaling to cover 300 x 300 stands in for the missing
      // thumbnail: a 4000 x 3000 file is read at 1/8, as 500 x 375. The nested call catches its
      // own exceptions, so the lines that restore the parameters are reached.
      if (Params->JPEG_Scale == 1) {
        Params->Width = 300;
        Params->Height = 300;
        Params->JPEG_Scale = 0;
        Params->SetJpegGetThumbnail(false);
        rows = DecodeJpegStream(Stream, TablesStream, Bitmap, Params, Progress, false, RawComponents, true,
                                InvertCmyk, DropAppliedProfile, false, MaxRows, NativePixelFormat);
        Params->JPEG_Scale = 1;
        Params->Width = wishW;
        Params->Height = wishH;
        Params->SetJpegGetThumbnail(true);
        return rows;
      }
      // For the other scale settings the wish is put back, since the ordinary read below needs it
      // to choose the denominator.
      Params->Width = wishW;
      Params->Height = wishH;
      Params->OriginalWidth = wishW;
      Params->OriginalHeight = wishH;
      Stream->Seek(entry, soBeginning);
    }
    const TDecodeOptions options{PreviewOnly, RawComponents,  ReadMarkers, InvertCmyk,
                                 DropAppliedProfile, ReadIcc, MaxRows,     NativePixelFormat};
    Decode(Stream, TablesStream, Bitmap, Params, Progress, aborting, options, rows);
  } catch (...) {
    // Bad data, a failing stream or a progress handler that raised: the flag tells.
    aborting->store(true);
  }
  return rows;
}

// Bad arguments or a missing library set the abort flag, while a library call that fails throws
// EPXJpegException. What was already written to the stream stays there in both cases.
void EncodeJpegStream(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress) {
  TPXAbortFlag local{false};
  TPXAbortFlag* aborting = Progress.Aborting ? Progress.Aborting : &local;
  if (!Stream || !Bitmap || !Params || Bitmap->Width() <= 0 || Bitmap->Height() <= 0 ||
      !JpegLibrary().Available()) {
    aborting->store(true);
    return;
  }
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  const uint8_t space = Params->JPEG_ColorSpace;
  const bool cmykFile = space == 3 || space == 4;

  // The rows come from the bitmap itself when it is px24RGB (or CMYK for a CMYK file), else
  // from a px24RGB copy; alpha is flattened onto white row by row, so the caller's bitmap is
  // never touched.
  TPXBitmap* source = Bitmap;
  std::unique_ptr<TPXBitmap> copy;
  const bool cmykRows = cmykFile && Bitmap->PixelFormat() == pxCMYK;
  if (!cmykRows && Bitmap->PixelFormat() != px24RGB) {
    copy = TPXBitmap::CreateAllocated(width, height, px24RGB);
    copy->ConvertPixelFormat(Bitmap);
    source = copy.get();
  }
  // Taken from source, which may be the converted copy, so that alpha and colour rows belong to
  // the same bitmap. CMYK rows are written without flattening.
  TPXBitmap* alpha = cmykRows ? nullptr : source->PeekAlphaChannel();

  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  TPXJpegCompressSetup setup{};
  setup.Width = width;
  setup.Height = height;
  switch (space) {
    case 1:
      // Grey files are fed colour rows too; the library derives the grey values from them.
      setup.InColorSpace = JCS_EXT_BGR, setup.InComponents = 3, setup.FileColorSpace = JCS_GRAYSCALE;
      break;
    case 2:
      setup.InColorSpace = JCS_EXT_BGR, setup.InComponents = 3, setup.FileColorSpace = JCS_YCbCr;
      break;
    case 3:
      setup.InColorSpace = JCS_CMYK, setup.InComponents = 4, setup.FileColorSpace = JCS_CMYK;
      break;
    case 4:
      setup.InColorSpace = JCS_CMYK, setup.InComponents = 4, setup.FileColorSpace = JCS_YCCK;
      break;
    default:
      setup.InColorSpace = JCS_EXT_BGR, setup.InComponents = 3, setup.FileColorSpace = JCS_RGB;
      break;
  }
  // Zero or negative means the settings' default. The clamp keeps the value within the 16-bit
  // density fields of JFIF and above 0.
  const auto density = [](int32_t Dpi, int32_t Default) { return std::clamp(Dpi > 0 ? Dpi : Default, 1, 65535); };
  setup.DpiX = density(Params->DpiX, settings->FDefaultDPIX);
  setup.DpiY = density(Params->DpiY, settings->FDefaultDPIY);
  setup.DctMethod = DctMethodOf(Params->JPEG_DCTMethod);
  setup.Optimize = Params->JPEG_OptimalHuffman;
  setup.Smoothing = std::clamp(Params->JPEG_Smoothing, 0, 100);
  setup.Quality = std::clamp(Params->JPEG_Quality, 1, 100);
  // Luma sampling by value: 0 gives 2 x 1, 1 gives 2 x 2, 2 gives 1 x 1, and anything above 2
  // gives 2 x 2.
  setup.LumaH = Params->JPEG_Subsampling == 2 ? 1 : 2;
  setup.LumaV = Params->JPEG_Subsampling == 1 ? 2 : 1;
  if (Params->JPEG_Subsampling > 2) setup.LumaV = 2;  // unknown values: the default 2 x 2
  setup.Progressive = Params->JPEG_Progressive;

  TPXJpegErrorMgr err;
  jpeg_compress_struct c;
  std::memset(static_cast<void*>(&c), 0, sizeof c);
  c.err = CreateJpegErrorMgr(&err, aborting);
  // Takes the text from the error manager at the moment of the call. Once the guard below exists,
  // the throw also destroys the structure.
  const auto fail = [&err]() { throw EPXJpegException(JpegErrorText(&err.Pub)); };
  if (!JpegCreateCompress(&c)) fail();
  TCompressGuard guard{&c};
  SetJpegStreamDest(&c, Stream, aborting);
  if (aborting->load()) return;
  if (!JpegSetupCompress(&c, &setup) || !JpegStartCompress(&c)) fail();

  // Markers: the caller's list with the profile's chunks, in writing order; the library
  // writes its own APP14.
  TPXMarkerList markers;
  markers.Assign(&Params->JPEG_Markers);
  // A profile already applied to the pixels is not embedded, as they are no longer in its colour
  // space.
  if (TPXICC* icc = Params->InputICC(); icc && icc->IsValid() && !icc->Applied()) AddJpegIccChunks(&markers, icc);
  markers.SortMarkers();
  for (int32_t i = 0; i < markers.GetCount(); ++i) {
    const uint8_t type = markers.GetMarkerType(i);
    if (type == 0xEE) continue;
    if (!JpegWriteMarker(&c, type, markers.GetMarkerData(i), static_cast<unsigned>(markers.GetMarkerLength(i))))
      fail();
  }

  std::vector<uint8_t> flat(alpha ? static_cast<size_t>(width) * 3 : 0);
  std::vector<uint8_t> cmyk(cmykFile && !cmykRows ? static_cast<size_t>(width) * 4 : 0);
  const TPXConvertColorRowsProc convert = ColorRowHook();
  TRowProgress progress(Progress, height);
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = static_cast<const uint8_t*>(source->GetScanline(y));
    if (!row) {
      aborting->store(true);
      break;
    }
    if (alpha) {
      // Onto white: v := 255 + floor((v - 255) * a / 256), as the bitmap's own flattening.
      const auto* a = y < alpha->Height() ? static_cast<const uint8_t*>(alpha->GetScanline(y)) : nullptr;
      // An alpha channel smaller than the picture is allowed: rows below it and columns to its
      // right keep their colours.
      if (a) {
        const int32_t aw = std::min(width, alpha->Width());
        std::memcpy(flat.data(), row, flat.size());
        for (int32_t x = 0; x < aw; ++x) {
          // The factor 1024 and the shift by 18 together divide by 256, and the shift rounds down.
          // Black at alpha 128 gives 255 - 128 = 127; at alpha 255 it gives 255 - 255 = 0, where
          // rounding towards zero would leave 1. So alpha 255 keeps colours exactly and alpha 0
          // gives white.
          const int32_t k = a[x] * 1024;
          uint8_t* p = flat.data() + 3 * x;
          for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(255 + (((p[i] - 255) * k) >> 18));
        }
        row = flat.data();
      }
    }
    // Comes after the flattening, so the hook sees the final colours.
    if (!cmyk.empty()) {
      convert(row, iccfBGR, cmyk.data(), Params, width, iccfCMYK);
      row = cmyk.data();
    }
    if (!JpegWriteRow(&c, row)) fail();
    progress.Add(1);
    if (aborting->load()) break;
  }
  // The finish writes the remaining data and the end marker; after an abort it is skipped and the
  // guard only frees the structure.
  if (!aborting->load() && !JpegFinishCompress(&c)) fail();
}

// ---------------------------------------------------------------------------------------------
// Registration

void RegisterJpegCodec() {
  TPXFormatRow row;
  row.Decode = [](TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress,
                  bool PreviewOnly, std::unique_ptr<TPXMask>&) -> int32_t {
    // Ordinary loads read markers and the profile, take all rows, and drop a profile once applied.
    // Params is tested here because the argument is evaluated before DecodeJpegStream can check it
    // for null.
    DecodeJpegStream(Stream, nullptr, Bitmap, Params, Progress, PreviewOnly, false, true, false, true, true, -1,
                     Params && Params->NativePixelFormat);
    return 0;
  };
  row.Encode = pxcodecs_detail::EncodeWithoutMask<EncodeJpegStream>;
  row.Signature = [](TStream* Stream) { return FindJpegStart(Stream, false) >= 0; };
  // Uses the same search mode as Decode, so a stream accepted here has a start that Decode finds
  // as well.
  row.AltSignature = [](TStream* Stream) { return FindJpegStart(Stream, true) >= 0; };
  row.Rules.ConvertTo24OnSave = true;
  row.Rules.StreamHeader = "JFIF";
  row.Rules.ReadBufferSize = 65536;
  RegisterFormatRow(pxftJPEG, std::move(row));
}
