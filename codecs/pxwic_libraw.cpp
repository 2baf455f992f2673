// Camera raw files through LibRaw, opened on first use: the developed picture with LibRaw's
// defaults (camera white balance off, sRGB, gamma 2.222 / 4.5, brightness 1) as 48bppRGB, whose
// high bytes equal LibRaw's own 8-bit output, and the embedded JPEG or bitmap thumbnail as
// thumbnail and preview.
#include <libraw/libraw.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <memory>
#include <vector>

#include "codecs/jpegfilt.h"
#include "codecs/pxcodecs_impl.h"
#include "codecs/pxwic.h"
#include "core/pxxBitmaps.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/LazyLibrary.h"

using namespace pxcodecs_detail;

// LibRaw (with the lcms2 and OpenMP run-time it pulls in) is opened on the first file no other
// provider takes; without it the provider takes no file. Everything goes through LibRaw's C
// interface but its output stage: the C interface only hands out a picture it allocates, while
// LibRaw::copy_mem_image writes the rows straight into the caller's, and the output size comes
// from LibRaw::get_mem_image_format. Both are non-virtual members of the class whose object the
// C interface's handle belongs to (the handle is that object's imgdata, and its parent_class is
// the object). Under the Itanium C++ ABI, which every Linux compiler follows, such a member is an
// ordinary function taking the object as its first argument: they are looked up by their
// mangled names and called with parent_class.
#define PX_LIBRAW_FUNCTIONS(X)                                                   \
  X(libraw_close)                                                                \
  X(libraw_dcraw_process)                                                        \
  X(libraw_init)                                                                 \
  X(libraw_open_buffer)                                                          \
  X(libraw_recycle)                                                              \
  X(libraw_unpack)                                                               \
  X(libraw_unpack_thumb)                                                         \
  X(libraw_version)                                                              \
  X(LibRawCopyMemImage, "_ZN6LibRaw14copy_mem_imageEPvii")                       \
  X(LibRawGetMemImageFormat, "_ZNK6LibRaw20get_mem_image_formatEPiS0_S0_S0_")

PX_LAZY_LIBRARY(LibRawLibrary, PX_LIBRAW_FUNCTIONS, "libraw_r.so.20")

#define libraw_close(...) PX_LAZY_CALL(LibRawLibrary, libraw_close __VA_OPT__(, ) __VA_ARGS__)
#define libraw_dcraw_process(...) PX_LAZY_CALL(LibRawLibrary, libraw_dcraw_process __VA_OPT__(, ) __VA_ARGS__)
#define libraw_init(...) PX_LAZY_CALL(LibRawLibrary, libraw_init __VA_OPT__(, ) __VA_ARGS__)
#define libraw_open_buffer(...) PX_LAZY_CALL(LibRawLibrary, libraw_open_buffer __VA_OPT__(, ) __VA_ARGS__)
#define libraw_recycle(...) PX_LAZY_CALL(LibRawLibrary, libraw_recycle __VA_OPT__(, ) __VA_ARGS__)
#define libraw_unpack(...) PX_LAZY_CALL(LibRawLibrary, libraw_unpack __VA_OPT__(, ) __VA_ARGS__)
#define libraw_unpack_thumb(...) PX_LAZY_CALL(LibRawLibrary, libraw_unpack_thumb __VA_OPT__(, ) __VA_ARGS__)
#define libraw_version(...) PX_LAZY_CALL(LibRawLibrary, libraw_version __VA_OPT__(, ) __VA_ARGS__)

namespace {

// LibRaw::copy_mem_image(scan0, stride, bgr) and LibRaw::get_mem_image_format(width, height,
// colors, bps) of the object behind Raw.
int CopyMemImage(libraw_data_t* Raw, void* Scan0, int Stride, int Bgr) {
  using TFn = int (*)(void* Self, void* Scan0, int Stride, int Bgr);
  return PXLazyCall<TFn>(LibRawLibrary(), kPXLazy_LibRawCopyMemImage, Raw->parent_class, Scan0, Stride, Bgr);
}
void GetMemImageFormat(libraw_data_t* Raw, int* Width, int* Height, int* Colors, int* Bps) {
  using TFn = void (*)(const void* Self, int* Width, int* Height, int* Colors, int* Bps);
  PXLazyCall<TFn>(LibRawLibrary(), kPXLazy_LibRawGetMemImageFormat, Raw->parent_class, Width, Height, Colors, Bps);
}

// Raw files larger than this are not read into memory.
constexpr int64_t kMaxRawFile = int64_t{1} << 31;
// LibRaw's own allocation ceiling for the raw data.
constexpr unsigned kMaxRawMemoryMB = 1024;

struct TLibRawCloser {
  void operator()(libraw_data_t* Raw) const { libraw_close(Raw); }
};
using TLibRaw = std::unique_ptr<libraw_data_t, TLibRawCloser>;

// A LibRaw object with our memory ceiling; null when it cannot be made.
TLibRaw NewLibRaw() {
  TLibRaw r(libraw_init(0));
  if (r) r->params.max_raw_memory_mb = kMaxRawMemoryMB;
  return r;
}

// A copy of the raw file, shared by the decoder and its frame.
struct TRawData {
  std::unique_ptr<uint8_t[]> Bytes;
  size_t Size = 0;
};

// The bytes after the stream's position, when there are enough of them and not too many.
int64_t RestSize(TStream* Stream) {
  const int64_t avail = Stream->Size() - Stream->Position();
  return avail <= 16 || avail > kMaxRawFile ? 0 : avail;
}

// The rest of the stream, or nothing when it is empty or too large.
std::shared_ptr<TRawData> ReadRest(TStream* Stream) {
  const int64_t avail = RestSize(Stream);
  if (avail == 0) return nullptr;
  auto data = std::make_shared<TRawData>();
  data->Bytes = std::make_unique_for_overwrite<uint8_t[]>(size_t(avail));
  data->Size = size_t(avail);
  if (ReadFully(Stream, data->Bytes.get(), avail) != avail) return nullptr;
  return data;
}

// A picture decoded by our JPEG codec, as a source.
std::unique_ptr<IPXWICBitmapSource> JpegSource(const uint8_t* Data, size_t Size) {
  TMemoryStream m;
  m.WriteBuffer(Data, int64_t(Size));
  m.Seek(0, soBeginning);
  TPXBitmap bmp;
  TIOParams params(nullptr);
  TPXAbortFlag aborting{false};
  TPXProgressRecord progress;
  progress.Aborting = &aborting;
  DecodeJpegStream(&m, nullptr, &bmp, &params, progress, false, false, false, false, false, false, -1, false);
  if (aborting || bmp.IsEmpty()) return nullptr;
  if (bmp.PixelFormat() != px24RGB) bmp.SetPixelFormat(px24RGB);
  auto src = std::make_unique<TPXWICMemorySource>(uint32_t(bmp.Width()), uint32_t(bmp.Height()), wpf24bppBGR);
  for (int32_t y = 0; y < bmp.Height(); ++y) std::memcpy(src->Row(uint32_t(y)), bmp.Scanline(y), size_t(bmp.Width()) * 3);
  return src;
}

class TLibRawFrame : public IPXWICBitmapFrameDecode {
 public:
  explicit TLibRawFrame(std::shared_ptr<TRawData> Data) : FData(std::move(Data)) {}

  TPXWICResult GetSize(uint32_t& W, uint32_t& H) override {
    const TPXWICResult r = Develop();
    if (r < 0) return r;
    W = FWidth;
    H = FHeight;
    return wicOK;
  }
  TPXWICResult GetPixelFormat(TPXWICPixelFormat& F) override {
    F = wpf48bppRGB;
    return wicOK;
  }
  TPXWICResult GetResolution(double&, double&) override { return wicNotImpl; }
  TPXWICResult CopyPalette(std::vector<uint32_t>&) override { return wicPaletteUnavailable; }
  TPXWICResult CopyPixels(uint32_t Left, uint32_t Top, uint32_t Width, uint32_t Count, uint32_t Stride,
                          uint64_t BufferSize, uint8_t* Buffer) override {
    TPXWICResult r = Develop();
    if (r < 0) return r;
    const uint64_t rowBytes = uint64_t(FWidth) * 6, bytes = uint64_t(Width) * 6;
    if (!Buffer || uint64_t(Left) + Width > FWidth || uint64_t(Top) + Count > FHeight) return wicInvalidArg;
    if (Count == 0) return wicOK;
    if (Stride < bytes || uint64_t(Stride) * (Count - 1) + bytes > BufferSize) return wicInvalidArg;
    if (!FRows && (r = OutputRows()) < 0) return r;
    for (uint32_t y = 0; y < Count; ++y)
      std::memcpy(Buffer + uint64_t(Stride) * y, FRows.get() + rowBytes * (Top + y) + uint64_t(Left) * 6, size_t(bytes));
    return wicOK;
  }
  // 8-bit RGB straight from LibRaw's output stage: its 8-bit samples are the high bytes of the
  // 16-bit ones, so this equals converting the 48-bit rows, without holding them.
  TPXWICResult CopyFrameAs(TPXWICPixelFormat Format, uint8_t* First, int64_t Step, uint64_t RowBytes) override {
    if (Format != wpf24bppBGR && Format != wpf24bppRGB) return wicUnsupportedPixelFormat;
    const TPXWICResult r = Develop();
    if (r < 0) return r;
    // LibRaw steps from row to row by an int (rows stored bottom-up have a negative one).
    const uint64_t span = uint64_t(Step < 0 ? -Step : Step) * FHeight;
    if (!First || Step == 0 || span > INT32_MAX || RowBytes < uint64_t(FWidth) * 3) return wicUnsupportedPixelFormat;
    FRaw->params.output_bps = 8;
    return CopyMemImage(FRaw.get(), First, int(Step), Format == wpf24bppBGR) == LIBRAW_SUCCESS ? wicOK : wicBadImage;
  }
  TPXWICResult GetThumbnail(std::unique_ptr<IPXWICBitmapSource>& Thumbnail) override;

 private:
  TPXWICResult Develop();
  TPXWICResult OutputRows();

  std::shared_ptr<TRawData> FData;
  TLibRaw FRaw;                        // the developed picture, before LibRaw's output stage
  std::unique_ptr<uint8_t[]> FRows;    // its 16-bit RGB rows, once asked for
  uint32_t FWidth = 0, FHeight = 0;    // the output size (after LibRaw's rotation)
  bool FFailed = false;
};

TPXWICResult TLibRawFrame::Develop() {
  if (FRaw) return wicOK;
  if (FFailed) return wicBadImage;
  FFailed = true;
  TLibRaw raw = NewLibRaw();
  if (!raw) return wicOutOfMemory;
  if (libraw_open_buffer(raw.get(), FData->Bytes.get(), FData->Size) != LIBRAW_SUCCESS) return wicBadImage;
  if (libraw_unpack(raw.get()) != LIBRAW_SUCCESS) return wicBadImage;
  if (libraw_dcraw_process(raw.get()) != LIBRAW_SUCCESS) return wicBadImage;
  raw->params.output_bps = 16;
  int w = 0, h = 0, colors = 0, bps = 0;
  GetMemImageFormat(raw.get(), &w, &h, &colors, &bps);
  if (colors != 3 || bps != 16 || w <= 0 || h <= 0) return wicBadImage;
  FWidth = uint32_t(w);
  FHeight = uint32_t(h);
  FRaw = std::move(raw);
  FFailed = false;
  return wicOK;
}

// LibRaw's 16-bit output, as dcraw_make_mem_image gives it.
TPXWICResult TLibRawFrame::OutputRows() {
  const uint64_t rowBytes = uint64_t(FWidth) * 6;
  if (rowBytes > INT32_MAX) return wicOutOfMemory;
  try {
    FRows = std::make_unique_for_overwrite<uint8_t[]>(size_t(rowBytes * FHeight));
  } catch (const std::bad_alloc&) {
    return wicOutOfMemory;
  }
  FRaw->params.output_bps = 16;
  if (CopyMemImage(FRaw.get(), FRows.get(), int(rowBytes), 0) != LIBRAW_SUCCESS) {
    FRows.reset();
    return wicBadImage;
  }
  return wicOK;
}

TPXWICResult TLibRawFrame::GetThumbnail(std::unique_ptr<IPXWICBitmapSource>& Thumbnail) {
  TLibRaw raw = NewLibRaw();
  if (!raw || libraw_open_buffer(raw.get(), FData->Bytes.get(), FData->Size) != LIBRAW_SUCCESS)
    return wicCodecNoThumbnail;
  if (libraw_unpack_thumb(raw.get()) != LIBRAW_SUCCESS) return wicCodecNoThumbnail;
  const libraw_thumbnail_t& t = raw->thumbnail;
  if (!t.thumb || t.tlength == 0) return wicCodecNoThumbnail;
  if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
    Thumbnail = JpegSource(reinterpret_cast<const uint8_t*>(t.thumb), t.tlength);
  } else if (t.tformat == LIBRAW_THUMBNAIL_BITMAP && t.tcolors == 3 && t.twidth > 0 && t.theight > 0 &&
             uint64_t(t.tlength) >= uint64_t(t.twidth) * t.theight * 3) {
    auto src = std::make_unique<TPXWICMemorySource>(t.twidth, t.theight, wpf24bppRGB);
    const size_t rowBytes = size_t(t.twidth) * 3;
    for (uint32_t y = 0; y < t.theight; ++y) std::memcpy(src->Row(y), t.thumb + rowBytes * y, rowBytes);
    Thumbnail = std::move(src);
  }
  return Thumbnail ? wicOK : wicCodecNoThumbnail;
}

class TLibRawDecoder : public IPXWICBitmapDecoder {
 public:
  explicit TLibRawDecoder(std::shared_ptr<TRawData> Data) : FData(std::move(Data)) {}
  TPXWICResult GetFrameCount(uint32_t& Count) override {
    Count = 1;
    return wicOK;
  }
  TPXWICResult GetFrame(uint32_t Index, std::unique_ptr<IPXWICBitmapFrameDecode>& Frame) override {
    if (Index != 0) return wicInvalidArg;
    Frame = std::make_unique<TLibRawFrame>(FData);
    return wicOK;
  }
  // The embedded picture, the largest LibRaw finds.
  TPXWICResult GetPreview(std::unique_ptr<IPXWICBitmapSource>& Preview) override {
    TLibRawFrame frame(FData);
    return frame.GetThumbnail(Preview) < 0 ? wicNotImpl : wicOK;
  }

 private:
  std::shared_ptr<TRawData> FData;
};

class TLibRawProvider : public TPXWICProvider {
 public:
  TPXWICCodecDescription DecoderInfo() const override {
    const char* version = libraw_version();  // null without the library
    return {"LibRaw Camera Raw Decoder", "{5B6E2A4C-7C1D-4E38-9B1A-2F0C6D8E4A71}",
            ".dng,.crw,.cr2,.nef,.nrw,.raf,.orf,.rw2,.rwl,.pef,.arw,.sr2,.srf,.srw,.kdc,.dcr,.mrw,.3fr,.erf,.mef,.mos,"
            ".iiq,.x3f,.raw",
            version ? version : "", "LibRaw"};
  }
  bool Probe(TStream* Stream) override {
    // A memory stream is parsed where it is (LibRaw only reads the buffer), others from a copy.
    const int64_t avail = RestSize(Stream);
    if (avail == 0) return false;
    std::shared_ptr<TRawData> copy;
    void* data = nullptr;
    if (const auto* m = dynamic_cast<const TCustomMemoryStream*>(Stream); m && m->Memory()) {
      data = static_cast<uint8_t*>(m->Memory()) + Stream->Position();
    } else {
      if (!(copy = ReadRest(Stream))) return false;
      data = copy->Bytes.get();
    }
    // One parser per thread: building LibRaw's tables costs more than most probes. It is made
    // again after a failure (no memory, or no library then).
    thread_local TLibRaw raw;
    if (!raw && !(raw = NewLibRaw())) return false;
    const bool ok = libraw_open_buffer(raw.get(), data, size_t(avail)) == LIBRAW_SUCCESS;
    libraw_recycle(raw.get());
    return ok;
  }
  TPXWICResult CreateDecoder(TStream* Stream, std::unique_ptr<IPXWICBitmapDecoder>& Decoder) override {
    std::shared_ptr<TRawData> data = ReadRest(Stream);
    if (!data) return wicBadImage;
    Decoder = std::make_unique<TLibRawDecoder>(std::move(data));
    return wicOK;
  }
  TPXLazyLibrary* Library() const override { return &LibRawLibrary(); }
};

}  // namespace

std::shared_ptr<TPXWICProvider> CreateLibRawProvider() { return std::make_shared<TLibRawProvider>(); }
