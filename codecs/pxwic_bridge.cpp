// The imaging component's reader and writer over the registered providers, the load and save
// entries and the format rows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/pxcodecs_impl.h"
#include "codecs/pxwic.h"
#include "codecs/tiffilt.h"
#include "core/hypxutils.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pxexif.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/LazyLibrary.h"
#include "platform/rtl/SysUtils.h"

using namespace pxcodecs_detail;

namespace {

// Restores a stream's position when it goes out of scope.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(TStream* S) : FStream(S), FPos(S->Position()) {}
  // Destructors are noexcept by default, so an exception from Seek would end the program. It is
  // swallowed here and the position is then simply not restored.
  ~TPositionKeeper() {
    try {
      FStream->Seek(FPos, soBeginning);
    } catch (...) {
    }
  }
  // A copy would seek a second time at the end of its own life, possibly after other code had
  // moved the stream on purpose.
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

 private:
  // Borrowed, not owned; the stream must outlive the keeper.
  TStream* FStream;
  int64_t FPos;
};

// Whether the provider's library, when it has one opened on first use, is there.
bool ProviderUsable(const TPXWICProvider& P) {
  TPXLazyLibrary* library = P.Library();
  // A provider without such a library returns null and counts as usable.
  return !library || library->Available();
}

bool ProbeProvider(TPXWICProvider& P, TStream* Stream) {
  if (!ProviderUsable(P)) return false;
  // Declared outside the try so that the position comes back after a result and after an exception
  // alike; each provider then probes from the same place.
  TPositionKeeper keep(Stream);
  try {
    return P.Probe(Stream);
  } catch (...) {
    return false;
  }
}

// Always returns true. The two GetCodecInfo methods add the false cases: no provider chosen, or an
// exception while asking for its description.
bool ReadCodecInfo(const TPXWICCodecDescription& D, std::string& FriendlyName, std::string& Clsid,
                   std::string& Extensions, std::string& Version, std::string& Author) {
  FriendlyName = D.FriendlyName;
  Clsid = D.Clsid;
  Extensions = D.Extensions;
  Version = D.Version;
  Author = D.Author;
  return true;
}

void FireProgress(TPXProgressRecord& Progress, int32_t PerCent) {
  if (Progress.Event) Progress.Event(Progress.Sender, PerCent);
}

// Pictures with more pixels than this are refused before allocation.
constexpr uint64_t kMaxPixels = uint64_t{1} << 30;

// Copies Source into Bitmap in the library format its layout maps to.
void ConvertWICSource(IPXWICBitmapSource* Source, TPXBitmap* Bitmap, bool Native) {
  TPXWICPixelFormat sf = wpfUndefined;
  CheckWICResult(Source->GetPixelFormat(sf));
  std::vector<uint32_t> palette;
  // Fetched before the mapping because WICPixelFormatToPX takes the palette into account; its top
  // bytes also supply the alpha of indexed pictures at the end.
  if (sf == wpf8bppIndexed || sf == wpf1bppIndexed) Source->CopyPalette(palette);
  bool hasAlpha = false;
  TPXPixelFormat p = WICPixelFormatToPX(sf, palette, hasAlpha);
  // From here on t is the layout requested from the source and p the bitmap format allocated for
  // it. The two must be changed together, as rows are copied into the bitmap without further
  // conversion.
  TPXWICPixelFormat t = sf;
  if (Native) {
    // Native mode keeps the mapped format except in these cases: both 32-bit channel orders end up
    // as BGRA, 1-bit indices are widened to 8 bits, and 8-bit indices are expanded to 24-bit
    // colour.
    if (sf == wpf32bppRGBA || sf == wpf32bppBGRA) {
      t = wpf32bppBGRA;
      p = px32RGB;
    } else if (sf == wpf1bppIndexed) {
      t = wpf8bppIndexed;
      p = px8p;
    } else if (sf == wpf8bppIndexed) {
      t = wpf24bppBGR;
      p = px24RGB;
    }
    // A layout with no library counterpart still loads, as 24-bit colour.
    if (p == pxNoFormat) {
      t = wpf24bppBGR;
      p = px24RGB;
    }
  } else if (sf == wpfBlackWhite) {
    // t stays equal to sf, so the bits are taken over without a converter.
    p = px1g;
  } else if (sf == wpf32bppRGBA && hasAlpha) {
    t = wpf32bppBGRA;
  } else {
    // Everything else becomes 24-bit colour when native formats are not wanted. Transparency is
    // lost in that conversion, so it is read separately from Source further down.
    t = wpf24bppBGR;
    p = px24RGB;
  }
  std::unique_ptr<IPXWICBitmapSource> converter;
  IPXWICBitmapSource* conv = Source;
  if (t != sf) {
    converter = CreateWICFormatConverter(Source, t);
    if (!converter) CheckWICResult(wicUnsupportedPixelFormat);
    conv = converter.get();
  }
  uint32_t w = 0, h = 0;
  CheckWICResult(conv->GetSize(w, h));
  // The sides are limited first because Allocate takes signed 32-bit values, and the product is
  // formed in 64 bits so that it cannot wrap. 32768 x 32768 is exactly kMaxPixels and passes;
  // 32769 x 32768 is refused.
  if (w == 0 || h == 0 || w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX) || uint64_t(w) * h > kMaxPixels)
    CheckWICResult(wicBadImage);
  if (!Bitmap->Allocate(int32_t(w), int32_t(h), p)) CheckWICResult(wicOutOfMemory);
  const uint64_t rowLen = uint64_t(Bitmap->RowLen());
  const uint64_t need = WICRowBytes(t, w);
  // Evenly spaced rows (top-down or bottom-up) are asked for at once, which a provider may
  // decode straight into; others one at a time.
  uint8_t* const first = Bitmap->Scanline(0);
  // The signed distance between two rows, negative for a bottom-up bitmap. With a RowLen of 300
  // and row 1 lying 300 bytes before row 0, step is -300 and the test below accepts it through
  // -step. A single row has no neighbour, so its length stands in.
  const int64_t step = h > 1 ? Bitmap->Scanline(1) - first : int64_t(rowLen);
  bool even = rowLen >= need && (step >= int64_t(rowLen) || -step >= int64_t(rowLen));
  // CopyFrame gets one step for the whole picture, so a single row out of place rules it out.
  for (uint32_t r = 2; r < h && even; ++r) even = Bitmap->Scanline(int32_t(r)) == first + step * int64_t(r);
  if (even) {
    CheckWICResult(conv->CopyFrame(first, step, rowLen));
  } else {
    std::vector<uint8_t> rowBuf;
    // When the bitmap's rows are shorter than a row of layout t, each row is decoded into this
    // buffer and cut to rowLen, so nothing is written beyond the bitmap's row.
    if (rowLen < need) rowBuf.resize(size_t(need));
    for (uint32_t r = 0; r < h; ++r) {
      uint8_t* row = Bitmap->Scanline(int32_t(r));
      if (rowBuf.empty()) {
        CheckWICResult(conv->CopyPixels(0, r, w, 1, uint32_t(rowLen), rowLen, row));
      } else {
        CheckWICResult(conv->CopyPixels(0, r, w, 1, uint32_t(need), need, rowBuf.data()));
        std::memcpy(row, rowBuf.data(), size_t(rowLen));
      }
    }
  }
  // The bitmap holds the complement of the CMYK values delivered by the source: 0 becomes 255 and
  // 30 becomes 225. Only the 4 * w sample bytes are touched, not any padding after them.
  if (p == pxCMYK)
    for (uint32_t r = 0; r < h; ++r) {
      uint8_t* row = Bitmap->Scanline(int32_t(r));
      for (uint64_t i = 0; i < uint64_t(w) * 4; ++i) row[i] = uint8_t(255 - row[i]);
    }
  if (p == px8p) {
    // The indices keep their colours.
    std::vector<uint32_t> colours;
    // Asked of conv and not of Source, since the indices now in the bitmap are the ones conv
    // produced.
    conv->CopyPalette(colours);
    const int32_t n = int32_t(std::min<size_t>(colours.size(), 256));
    // An empty palette still leaves one entry in use, and more than 256 colours are cut off
    // because an 8-bit index cannot reach them.
    Bitmap->SetPaletteUsed(std::max(n, 1));
    TRGB* pal = Bitmap->GetPalette();
    for (int32_t i = 0; i < n; ++i) {
      // The lowest byte goes into the first member and the alpha in the top byte is dropped:
      // 0xFF102030 gives {0x30, 0x20, 0x10}.
      const uint32_t c = colours[size_t(i)];
      pal[i] = TRGB{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
    }
  }
  if (!hasAlpha) return;
  // Alpha is taken from Source in its own layout, because the converted rows may no longer carry
  // it.
  TPXWICPixelFormat again = wpfUndefined;
  Source->GetPixelFormat(again);
  TPXBitmap* alpha = Bitmap->AlphaChannel();
  if (!alpha) return;
  // Both channel orders keep alpha in the fourth byte, so one loop serves them.
  if (again == wpf32bppBGRA || again == wpf32bppRGBA) {
    std::vector<uint8_t> src(size_t(w) * 4);
    for (uint32_t r = 0; r < h; ++r) {
      Source->CopyPixels(0, r, w, 1, w * 4, uint64_t(w) * 4, src.data());
      uint8_t* a = alpha->Scanline(int32_t(r));
      for (uint32_t x = 0; x < w; ++x) a[x] = src[4 * size_t(x) + 3];
    }
    if (p == px32RGB && !Native) Bitmap->SyncAlpha32(true, true);
  } else if (again == wpf8bppIndexed) {
    std::vector<uint8_t> idx(w);
    for (uint32_t r = 0; r < h; ++r) {
      Source->CopyPixels(0, r, w, 1, w, w, idx.data());
      uint8_t* a = alpha->Scanline(int32_t(r));
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t i = idx[x];
        // An index beyond the palette counts as opaque. An entry of 0x80FF0000 gives an alpha of
        // 128.
        a[x] = i < palette.size() ? uint8_t(palette[i] >> 24) : 255;
      }
    }
  }
  alpha->UpdateFull();
}

// Fills Params from the frame's EXIF data, when it has any.
void ReadFrameExif(IPXWICBitmapFrameDecode* Frame, TIOParams* Params) {
  std::vector<uint8_t> tiff;
  // A TIFF header alone takes 8 bytes, so anything shorter is treated as no EXIF and Params stays
  // untouched.
  if (Frame->GetExifTiff(tiff) != wicOK || tiff.size() < 8) return;
  TMemoryStream m;
  m.WriteBuffer(tiff.data(), int64_t(tiff.size()));
  m.Seek(0, soBeginning);
  // Saved across both readers, so that whatever they store for this small embedded TIFF does not
  // replace the image index the caller set.
  const int32_t keep = Params->TIFF_ImageIndex;
  ReadTiffTagsIntoParams(&m, Params);
  // The first reader has moved the position, and the second one also starts from the TIFF header.
  m.Seek(0, soBeginning);
  ReadExifFromTiffStream(&m, Params, false);
  Params->TIFF_ImageIndex = keep;
  // Has to follow the EXIF reader, which may have just filled in EXIF_Model.
  Params->RAW_CameraName = Trim(Params->EXIF_Model);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reader

TPXWICReader::TPXWICReader() {
  // These defaults apply until ReadFrame meets a frame with a usable resolution.
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  FDpiX = s->FDefaultDPIX;
  FDpiY = s->FDefaultDPIY;
}

TPXWICReader::~TPXWICReader() { Close(); }

bool TPXWICReader::IsAvailable() { return WICAvailable(); }

bool TPXWICReader::OpenDecoder(TStream* Stream) {
  // Released from the most dependent object to the least, before any probing, so a failed open
  // leaves nothing of an earlier picture behind.
  FFrame.reset();
  FDecoder.reset();
  FProvider.reset();
  for (const auto& p : WICProviders()) {
    // Providers are tried in registration order. Recognising the data is not enough: if creating
    // the decoder fails or throws, the search goes on with the next provider.
    if (!ProbeProvider(*p, Stream)) continue;
    std::unique_ptr<IPXWICBitmapDecoder> d;
    // Creating a decoder may move the stream. Going back after every attempt gives the next
    // provider the same start, and a successful open leaves the position unchanged too.
    TPositionKeeper keep(Stream);
    TPXWICResult r = wicFail;
    try {
      r = p->CreateDecoder(Stream, d);
    } catch (...) {
      r = wicFail;
    }
    if (r >= 0 && d) {
      FProvider = p;
      FDecoder = std::move(d);
      return true;
    }
  }
  return false;
}

bool TPXWICReader::Open(TStream* Stream, TPXFileType FileType) {
  (void)FileType;  // decoders are chosen by content
  if (!IsAvailable() || !Stream) return false;
  // The stream is not owned and has to stay alive while frames are read, since ReadFrame seeks in
  // it.
  FStream = Stream;
  FStreamPos = Stream->Position();
  return OpenDecoder(Stream);
}

// Works without Open and leaves the reader's state alone.
bool TPXWICReader::IsDecodable(TStream* Stream, TPXFileType FileType) {
  if (!IsAvailable() || !Stream) return false;
  const std::string ext = WICExtensionOfType(FileType);
  TPositionKeeper keep(Stream);
  for (const auto& p : WICProviders()) {
    if (!ProbeProvider(*p, Stream)) continue;
    // A type without an extension of its own accepts data recognised by any provider.
    if (ext.empty()) return true;
    // The added comma ends the last entry like the others, so only a complete ending matches:
    // ".dds" becomes ".DDS,", which contains ".DDS," but not ".DD,".
    const std::string list = UpperCase(p->DecoderInfo().Extensions) + ",";
    if (list.find(ext + ",") != std::string::npos) return true;
  }
  return false;
}

bool TPXWICReader::GetCodecInfo(std::string& FriendlyName, std::string& Clsid, std::string& Extensions,
                                std::string& Version, std::string& Author) {
  if (!FProvider) return false;
  try {
    return ReadCodecInfo(FProvider->DecoderInfo(), FriendlyName, Clsid, Extensions, Version, Author);
  } catch (...) {
    return false;
  }
}

int32_t TPXWICReader::GetFrameCount() {
  if (!FDecoder) return 0;
  uint32_t n = 0;
  try {
    if (FDecoder->GetFrameCount(n) < 0) return 0;
  } catch (...) {
    return 0;
  }
  return int32_t(std::min<uint32_t>(n, INT32_MAX));
}

bool TPXWICReader::ReadFrame(int32_t Index, TPXBitmap* Bitmap, TIOParams* Params, TPXAbortFlag* AbortingFlag) {
  // Failure is reported twice, by the result and by the flag; DecodeWICStream ignores the result
  // and relies on the flag.
  const auto fail = [&] {
    if (AbortingFlag) *AbortingFlag = true;
    return false;
  };
  if (!IsAvailable() || !FDecoder) return fail();
  try {
    FFrame.reset();
    // Checked before the cast, which would turn -1 into frame 4294967295.
    if (Index < 0) CheckWICResult(wicInvalidArg);
    CheckWICResult(FDecoder->GetFrame(uint32_t(Index), FFrame));
    if (!FFrame) CheckWICResult(wicFrameMissing);
    double dx = 0, dy = 0;
    // Zero, negative, infinite and NaN values are ignored and the previous resolution stays in
    // force.
    if (FFrame->GetResolution(dx, dy) >= 0 && dx > 0 && dy > 0 && std::isfinite(dx) && std::isfinite(dy)) {
      FDpiX = dx;
      FDpiY = dy;
    }
    // Without Params the native format is used.
    const bool native = !Params || Params->NativePixelFormat;
    // A null Bitmap skips decoding of pixels; Params is still filled from the frame.
    if (Bitmap) {
      std::unique_ptr<IPXWICBitmapSource> other;
      bool fromPreview = false;
      // A thumbnail request takes precedence over the embedded preview. When the frame or decoder
      // has none, other stays empty and the full frame is decoded instead.
      if (Params && (Params->GetThumbnail || Params->RAW_GetExifThumbnail)) {
        if (FFrame->GetThumbnail(other) < 0) other.reset();
      } else if (Params && Params->RAW_UseEmbeddedPreview) {
        if (FDecoder->GetPreview(other) < 0) other.reset();
        fromPreview = true;
      }
      bool done = false;
      if (other) {
        ConvertWICSource(other.get(), Bitmap, native);
        done = true;
        if (fromPreview) {
          TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
          // A preview below either minimum is replaced by the full frame, which allocates the
          // bitmap anew. With minimums of 640 and 480, a preview of 800 x 400 would be rejected.
          done = Bitmap->Width() >= s->FRawPreviewMinWidth && Bitmap->Height() >= s->FRawPreviewMinHeight;
        }
      }
      if (!done) ConvertWICSource(FFrame.get(), Bitmap, native);
    }
    if (Params) {
      if (FStream) {
        const int64_t pos = FStream->Position();
        FStream->Seek(FStreamPos, soBeginning);
        if (Params->ReadMetadata) ReadFrameExif(FFrame.get(), Params);
        FStream->Seek(pos, soBeginning);
      }
      uint32_t fw = 0, fh = 0;
      CheckWICResult(FFrame->GetSize(fw, fh));
      if (Bitmap && !Bitmap->IsEmpty()) {
        const int32_t channels = std::max(1, Bitmap->ChannelCount());
        // Describes the bitmap as delivered, not the file: 24 bits over 3 channels give 8. The
        // frame's own size goes into OriginalWidth and OriginalHeight, which therefore differ when
        // a thumbnail was loaded.
        Params->BitsPerSample = Bitmap->BitCount() / channels;
        Params->SamplesPerPixel = channels;
        Params->Width = Bitmap->Width();
        Params->Height = Bitmap->Height();
      } else {
        TPXWICPixelFormat f = wpfUndefined;
        FFrame->GetPixelFormat(f);
        const int32_t channels = std::max(1, WICChannelCount(f));
        Params->BitsPerSample = WICBitsPerPixel(f) / channels;
        Params->SamplesPerPixel = channels;
        Params->Width = int32_t(std::min<uint32_t>(fw, INT32_MAX));
        Params->Height = int32_t(std::min<uint32_t>(fh, INT32_MAX));
      }
      Params->OriginalWidth = int32_t(std::min<uint32_t>(fw, INT32_MAX));
      Params->OriginalHeight = int32_t(std::min<uint32_t>(fh, INT32_MAX));
      // Rounding may give 0, as for 0.3, so the value is raised to at least 1.
      Params->SetDpiX(int32_t(std::clamp<double>(Round(FDpiX), 1, INT32_MAX)));
      Params->SetDpiY(int32_t(std::clamp<double>(Round(FDpiY), 1, INT32_MAX)));
      std::string name, clsid, exts, version, author;
      if (GetCodecInfo(name, clsid, exts, version, author)) Params->WIC_CodecInfo = {name, author, version};
    }
  } catch (...) {
    // No exception leaves this method, but Bitmap and Params may already hold part of the new
    // data.
    return fail();
  }
  return true;
}

// Answers for the frame fetched by the last ReadFrame, and 0 before there is one.
int32_t TPXWICReader::GetFrameWidth() {
  uint32_t w = 0, h = 0;
  if (!FFrame || FFrame->GetSize(w, h) < 0) return 0;
  return int32_t(std::min<uint32_t>(w, INT32_MAX));
}

int32_t TPXWICReader::GetFrameHeight() {
  uint32_t w = 0, h = 0;
  if (!FFrame || FFrame->GetSize(w, h) < 0) return 0;
  return int32_t(std::min<uint32_t>(h, INT32_MAX));
}

void TPXWICReader::Close() {
  FFrame.reset();
  FDecoder.reset();
  FProvider.reset();
}

// ---------------------------------------------------------------------------------------------
// Writer

TPXWICWriter::TPXWICWriter() {
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  FDpiX = s->FDefaultDPIX;
  FDpiY = s->FDefaultDPIY;
}

TPXWICWriter::~TPXWICWriter() {
  try {
    // A failed commit throws from Close and would be lost here, so a caller that needs to know
    // must call Close itself, as EncodeWICStream does.
    Close();
  } catch (...) {
  }
}

bool TPXWICWriter::IsAvailable() { return WICAvailable(); }

bool TPXWICWriter::Open(TStream* Stream, TPXFileType FileType) {
  if (!IsAvailable() || !Stream) return false;
  FStream = Stream;
  FStreamPos = Stream->Position();
  const TPXWICContainer c = WICContainerOfType(FileType);
  if (c == TPXWICContainer::wcNone) return false;
  for (const auto& p : WICProviders()) {
    // The first usable provider that writes the container wins. Unlike in the reader, an exception
    // from CreateEncoder is passed on to the caller.
    if (p->EncoderContainer() != c || !ProviderUsable(*p)) continue;
    std::unique_ptr<IPXWICBitmapEncoder> e;
    if (p->CreateEncoder(Stream, e) >= 0 && e) {
      FProvider = p;
      FEncoder = std::move(e);
      return true;
    }
  }
  return false;
}

void TPXWICWriter::SetEncoderOption(TPXWICPropertyBag& Bag, const std::string& Name, double Value,
                                    TPXWICVariantType VariantType) {
  // An option already in the bag is overwritten, type included, so that a name set here does not
  // appear twice.
  for (TPXWICOption& o : Bag)
    if (o.Name == Name) {
      o.Type = VariantType;
      o.Value = Value;
      return;
    }
  Bag.push_back({Name, VariantType, Value});
}

void TPXWICWriter::WriteFrame(TPXBitmap* Bitmap, TIOParams* Params) {
  // After a failed frame the encoder is gone, so later frames are ignored without an error.
  if (!FEncoder || !Bitmap) return;
  try {
    WriteFrameRows(Bitmap, Params);
  } catch (...) {
    // A frame that failed is never committed: the target gets no half-written file.
    FEncoder.reset();
    FProvider.reset();
    throw;
  }
}

void TPXWICWriter::WriteFrameRows(TPXBitmap* Bitmap, TIOParams* Params) {
  std::unique_ptr<IPXWICBitmapFrameEncode> frame;
  TPXWICPropertyBag bag;
  // The encoder may hand back a bag with entries of its own; the options below update or extend it
  // before Initialize receives it.
  CheckWICResult(FEncoder->CreateNewFrame(frame, bag));
  if (!frame) return;
  // These values replace the writer's settings for good, so they also apply to later frames
  // written without Params.
  if (Params) {
    FDpiX = Params->DpiX;
    FDpiY = Params->DpiY;
    FImageQuality = Params->WIC_Quality;
    FLossless = Params->WIC_Flag;
  }
  using enum TPXWICVariantType;
  // A negative quality means the option is left out and the encoder's own default applies.
  if (FImageQuality >= 0) SetEncoderOption(bag, "ImageQuality", FImageQuality, vtR4);
  if (FCompressionQuality >= 0) SetEncoderOption(bag, "CompressionQuality", FCompressionQuality, vtR4);
  SetEncoderOption(bag, "Lossless", FLossless ? 1 : 0, vtBool);
  if (FUseCodecOptions) {
    SetEncoderOption(bag, "UseCodecOptions", 1, vtBool);
    SetEncoderOption(bag, "Quality", FQuality, vtUI1);
    SetEncoderOption(bag, "Overlap", FOverlap, vtUI1);
    SetEncoderOption(bag, "Subsampling", FSubsampling, vtUI1);
  }
  SetEncoderOption(bag, "HorizontalTileSlices", FHorizontalTileSlices, vtUI2);
  SetEncoderOption(bag, "VerticalTileSlices", FVerticalTileSlices, vtUI2);
  SetEncoderOption(bag, "FrequencyOrder", FFrequencyOrder ? 1 : 0, vtBool);
  // WICTiffCompressionOption: don't care, none, CCITT3, CCITT4, LZW, RLE, ZIP.
  static constexpr uint8_t kTiffCompression[7] = {0, 1, 2, 3, 4, 5, 6};
  // Indices above 6 are treated as 6, which keeps the lookup inside the table.
  SetEncoderOption(bag, "TiffCompressionMethod", kTiffCompression[std::min<uint8_t>(FTiffCompressionIndex, 6)], vtUI1);

  CheckWICResult(frame->Initialize(bag));
  const uint32_t w = uint32_t(std::max(0, Bitmap->Width())), h = uint32_t(std::max(0, Bitmap->Height()));
  CheckWICResult(frame->SetSize(w, h));
  CheckWICResult(frame->SetResolution(FDpiX, FDpiY));
  TPXWICPixelFormat asked = wpfUndefined;
  switch (Bitmap->PixelFormat()) {
    case px1g:
      asked = wpfBlackWhite;
      break;
    case px8g:
      asked = wpf8bppGray;
      break;
    case px16g:
      asked = wpf16bppGray;
      break;
    case px24RGB:
      asked = Bitmap->HasAlphaChannel() ? wpf32bppBGRA : wpf24bppBGR;
      break;
    case pxCMYK:
      asked = wpf32bppCMYK;
      break;
    case pxRGB48:
      asked = wpf48bppRGB;
      break;
    default:
      asked = wpfUndefined;  // px8p, px32RGB and the rest: the encoder chooses
      break;
  }
  // Passed in as the wish and read back as the encoder's decision, which may be a different
  // layout.
  TPXWICPixelFormat answer = asked;
  CheckWICResult(frame->SetPixelFormat(answer));
  // Rows go in the layout the encoder answered; the bitmap is converted row by row, never changed.
  TPXBitmap* source = Bitmap;
  std::unique_ptr<TPXBitmap> copy;
  const TPXPixelFormat pf = Bitmap->PixelFormat();
  if (pf != px1g && pf != px8p && pf != px8g && pf != px16g && pf != px24RGB && pf != px32RGB && pf != pxCMYK &&
      pf != pxRGB48) {
    // Formats outside this list go through a 24-bit copy, which lives until the last row is
    // written because the wrapper reads from it.
    copy = TPXBitmap::CreateAllocated(1, 1, px24RGB);
    copy->Assign(Bitmap);
    copy->SetPixelFormat(px24RGB);
    source = copy.get();
  }
  // A px24RGB picture's alpha channel goes along as 32bppBGRA, so formats that keep
  // transparency do not lose it.
  TPXBitmap* alpha = source->PixelFormat() == px24RGB && source->HasAlphaChannel() ? source->AlphaChannel() : nullptr;
  TPXWICBitmapWrapper wrapper(source, alpha);
  TPXWICPixelFormat own = wpfUndefined;
  CheckWICResult(wrapper.GetPixelFormat(own));
  // If the encoder leaves the choice open, the rows go out in the wrapper's own layout and no
  // converter is needed.
  if (answer == wpfUndefined) answer = own;
  std::unique_ptr<IPXWICBitmapSource> conv;
  IPXWICBitmapSource* rows = &wrapper;
  if (answer != own) {
    conv = CreateWICFormatConverter(&wrapper, answer);
    if (!conv) CheckWICResult(wicUnsupportedPixelFormat);
    rows = conv.get();
  }
  const uint64_t stride = WICRowBytes(answer, w);
  // At least one byte, so that data() points to real storage even for a width of 0.
  std::vector<uint8_t> line(size_t(std::max<uint64_t>(stride, 1)));
  for (uint32_t r = 0; r < h; ++r) {
    CheckWICResult(rows->CopyPixels(0, r, w, 1, uint32_t(stride), stride, line.data()));
    CheckWICResult(frame->WritePixels(1, uint32_t(stride), stride, line.data()));
  }
  // Finishes this frame only; the file as a whole is completed by the encoder's commit in Close.
  CheckWICResult(frame->Commit());
  std::string name, clsid, exts, version, author;
  if (Params && GetCodecInfo(name, clsid, exts, version, author)) Params->WIC_CodecInfo = {name, author, version};
}

bool TPXWICWriter::GetCodecInfo(std::string& FriendlyName, std::string& Clsid, std::string& Extensions,
                                std::string& Version, std::string& Author) {
  if (!FProvider) return false;
  try {
    return ReadCodecInfo(FProvider->EncoderInfo(), FriendlyName, Clsid, Extensions, Version, Author);
  } catch (...) {
    return false;
  }
}

void TPXWICWriter::Close() {
  if (!FEncoder) return;
  // Taken out of the member first: if the commit throws, the destructor's call to Close finds no
  // encoder and does not commit again.
  std::unique_ptr<IPXWICBitmapEncoder> e = std::move(FEncoder);
  FProvider.reset();
  CheckWICResult(e->Commit());
}

// ---------------------------------------------------------------------------------------------
// Entries

void DecodeWICStream(TStream* Stream, TPXFileType FileType, TPXBitmap* Bitmap, TIOParams* Params,
                     TPXProgressRecord& Progress) {
  TPXAbortFlag own{false};
  TPXAbortFlag& aborting = AbortFlagOf(Progress, own);
  if (!Stream || !Params) {
    aborting = true;
    return;
  }
  FireProgress(Progress, 0);
  {
    // Limited to this block so that the decoder and its frame are released before the final
    // progress event.
    TPXWICReader reader;
    if (reader.Open(Stream, FileType)) reader.ReadFrame(Params->ImageIndex, Bitmap, Params, &aborting);
    else aborting = true;
    // Also reached after a failed open, where the count is 0.
    Params->SetImageCount(reader.GetFrameCount());
  }
  FireProgress(Progress, 100);
}

void EncodeWICStream(TStream* Stream, TPXFileType FileType, TPXBitmap* Bitmap, TIOParams* Params,
                     TPXProgressRecord& Progress) {
  TPXAbortFlag own{false};
  TPXAbortFlag& aborting = AbortFlagOf(Progress, own);
  if (!WICAvailable() || !Stream || !Params || !Bitmap) {
    aborting = true;
    return;
  }
  FireProgress(Progress, 0);
  const int64_t pos = Stream->Position();
  // Runs after success and after an exception. The stream always returns to its starting position,
  // where the EXIF step for the two TIFF-handled types begins; for other types it simply stays
  // there.
  const auto finish = [&] {
    Stream->Seek(pos, soBeginning);
    if (FileType == pxftTIFF || FileType == pxftHDP) InjectExifIntoTiff(Stream, Stream, {}, {}, 0, Params);
  };
  try {
    TPXWICWriter writer;
    if (!writer.Open(Stream, FileType)) {
      aborting = true;
    } else {
      writer.WriteFrame(Bitmap, Params);
      // Called explicitly so that a failed commit reaches the caller instead of vanishing in the
      // destructor.
      writer.Close();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  FireProgress(Progress, 100);
}

int32_t GetWICStreamFrameCount(TStream* Stream) {
  if (!Stream) return 0;
  try {
    // Declared before the reader and so destroyed after it: the position is restored once the
    // decoder is gone.
    TPositionKeeper keep(Stream);
    TPXWICReader reader;
    if (!reader.Open(Stream, pxftWIC)) return 0;
    return reader.GetFrameCount();
  } catch (...) {
    return 0;
  }
}

int32_t GetWICFrameCount(const std::string& FileName, TPXFileType FileType) {
  (void)FileType;
  if (!WICAvailable()) return 0;
  try {
    // Others may read the file meanwhile but not write to it. A file that cannot be opened raises
    // an exception, which ends as a count of 0.
    TPXWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    return GetWICStreamFrameCount(&file);
  } catch (...) {
    return 0;
  }
}

bool IsWICDecodable(TStream* Stream, TPXFileType FileType) {
  try {
    TPXWICReader reader;
    return reader.IsDecodable(Stream, FileType);
  } catch (...) {
    return false;
  }
}

void RegisterWICCodec() {
  // Providers recognised by their signatures first; LibRaw, which probes by parsing, last.
  RegisterWICProvider(CreateWebpProvider());
  RegisterWICProvider(CreateHeifProvider());
  RegisterWICProvider(CreateDdsProvider());
  RegisterWICProvider(CreateJxrProvider());
  RegisterWICProvider(CreateLibRawProvider());
  for (const TPXFileType type : {pxftHDP, pxftDDS, pxftHEIF, pxftWEBP, pxftWIC}) {
    TPXFormatRow row;
    // Starts from the row already registered, so fields not set below keep their values.
    if (const TPXFormatRow* old = FormatRow(type)) row = *old;
    // The type is captured by value because the loop variable is gone when the function is called
    // later.
    row.Decode = [type](TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress,
                        bool PreviewOnly, std::unique_ptr<TPXMask>&) -> int32_t {
      // A preview-only call passes no bitmap, so ReadFrame fills Params without decoding pixels.
      DecodeWICStream(Stream, type, PreviewOnly ? nullptr : Bitmap, Params, Progress);
      return 0;
    };
    // Types without a writable container keep the encoder of the existing row, if it has one.
    if (WICContainerOfType(type) != TPXWICContainer::wcNone)
      row.Encode = [type](TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXMask*,
                          TPXProgressRecord& Progress) { EncodeWICStream(Stream, type, Bitmap, Params, Progress); };
    // An existing signature check is kept; probing the providers is only the fallback.
    if (!row.Signature) row.Signature = [type](TStream* Stream) { return IsWICDecodable(Stream, type); };
    row.PageCount = GetWICStreamFrameCount;
    RegisterFormatRow(type, std::move(row));
  }
}
