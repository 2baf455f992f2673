// Camera raw files through LibRaw's C interface: the developed picture with LibRaw's defaults
// (camera white balance off, sRGB, gamma 2.222 / 4.5, brightness 1) as 48bppRGB, whose high
// bytes equal LibRaw's own 8-bit output, and the embedded JPEG or bitmap thumbnail as thumbnail
// and preview.
#include <libraw/libraw.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/jpegfilt.h"
#include "codecs/pxcodecs_impl.h"
#include "codecs/pxwic.h"
#include "core/pxxBitmaps.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/LazyLibrary.h"

using namespace pxcodecs_detail;

// LibRaw (and the OpenMP run-time it pulls in) is opened on the first file no other provider
// takes: without it no file is taken for camera raw data by this provider.
#define PX_LIBRAW_FUNCTIONS(X) \
  X(libraw_close) \
  X(libraw_dcraw_clear_mem) \
  X(libraw_dcraw_make_mem_image) \
  X(libraw_dcraw_process) \
  X(libraw_init) \
  X(libraw_open_buffer) \
  X(libraw_recycle) \
  X(libraw_unpack) \
  X(libraw_unpack_thumb) \
  X(libraw_version)

PX_LAZY_LIBRARY(LibRawLibrary, PX_LIBRAW_FUNCTIONS, "libraw_r.so.20")

#define libraw_close(...) PX_LAZY_CALL(LibRawLibrary, libraw_close __VA_OPT__(, ) __VA_ARGS__)
#define libraw_dcraw_clear_mem(...) PX_LAZY_CALL(LibRawLibrary, libraw_dcraw_clear_mem __VA_OPT__(, ) __VA_ARGS__)
#define libraw_dcraw_make_mem_image(...) PX_LAZY_CALL(LibRawLibrary, libraw_dcraw_make_mem_image __VA_OPT__(, ) __VA_ARGS__)
#define libraw_dcraw_process(...) PX_LAZY_CALL(LibRawLibrary, libraw_dcraw_process __VA_OPT__(, ) __VA_ARGS__)
#define libraw_init(...) PX_LAZY_CALL(LibRawLibrary, libraw_init __VA_OPT__(, ) __VA_ARGS__)
#define libraw_open_buffer(...) PX_LAZY_CALL(LibRawLibrary, libraw_open_buffer __VA_OPT__(, ) __VA_ARGS__)
#define libraw_recycle(...) PX_LAZY_CALL(LibRawLibrary, libraw_recycle __VA_OPT__(, ) __VA_ARGS__)
#define libraw_unpack(...) PX_LAZY_CALL(LibRawLibrary, libraw_unpack __VA_OPT__(, ) __VA_ARGS__)
#define libraw_unpack_thumb(...) PX_LAZY_CALL(LibRawLibrary, libraw_unpack_thumb __VA_OPT__(, ) __VA_ARGS__)
#define libraw_version(...) PX_LAZY_CALL(LibRawLibrary, libraw_version __VA_OPT__(, ) __VA_ARGS__)

namespace {

// Raw files larger than this are not read into memory.
constexpr int64_t kMaxRawFile = int64_t{1} << 31;
// LibRaw's own allocation ceiling for the raw data.
constexpr unsigned kMaxRawMemoryMB = 1024;

struct TLibRawCloser {
  void operator()(libraw_data_t* Raw) const { libraw_close(Raw); }
};
using TLibRaw = std::unique_ptr<libraw_data_t, TLibRawCloser>;

struct TImageReleaser {
  void operator()(libraw_processed_image_t* Image) const { libraw_dcraw_clear_mem(Image); }
};
using TLibRawImage = std::unique_ptr<libraw_processed_image_t, TImageReleaser>;

// A LibRaw instance with our memory ceiling; null when it cannot be made.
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
    const TPXWICResult r = Develop();
    if (r < 0) return r;
    const uint64_t rowBytes = uint64_t(FWidth) * 6, bytes = uint64_t(Width) * 6;
    if (!Buffer || uint64_t(Left) + Width > FWidth || uint64_t(Top) + Count > FHeight) return wicInvalidArg;
    if (Count == 0) return wicOK;
    if (Stride < bytes || uint64_t(Stride) * (Count - 1) + bytes > BufferSize) return wicInvalidArg;
    for (uint32_t y = 0; y < Count; ++y)
      std::memcpy(Buffer + uint64_t(Stride) * y, FImage->data + rowBytes * (Top + y) + uint64_t(Left) * 6, size_t(bytes));
    return wicOK;
  }
  // 8-bit RGB straight into the caller's rows: the high bytes of the 16-bit samples, which are
  // LibRaw's own 8-bit output.
  TPXWICResult CopyFrameAs(TPXWICPixelFormat Format, uint8_t* First, int64_t Step, uint64_t RowBytes) override {
    if (Format != wpf24bppBGR && Format != wpf24bppRGB) return wicUnsupportedPixelFormat;
    const TPXWICResult r = Develop();
    if (r < 0) return r;
    if (!First || RowBytes < uint64_t(FWidth) * 3) return wicUnsupportedPixelFormat;
    const int first = Format == wpf24bppBGR ? 2 : 0;  // the sample stored first: red or blue
    for (uint32_t y = 0; y < FHeight; ++y) {
      const uint16_t* s = Row(y);
      uint8_t* d = First + Step * int64_t(y);
      for (uint32_t x = 0; x < FWidth; ++x, s += 3, d += 3) {
        d[0] = uint8_t(s[first] >> 8);
        d[1] = uint8_t(s[1] >> 8);
        d[2] = uint8_t(s[2 - first] >> 8);
      }
    }
    return wicOK;
  }
  TPXWICResult GetThumbnail(std::unique_ptr<IPXWICBitmapSource>& Thumbnail) override;

 private:
  TPXWICResult Develop();
  // Row y of the developed picture: 16-bit R, G, B in host order.
  const uint16_t* Row(uint32_t Y) const {
    return reinterpret_cast<const uint16_t*>(FImage->data + uint64_t(FWidth) * 6 * Y);
  }

  std::shared_ptr<TRawData> FData;
  TLibRawImage FImage;               // the developed picture, LibRaw's 16-bit output
  uint32_t FWidth = 0, FHeight = 0;  // the output size (after LibRaw's rotation)
  bool FFailed = false;
};

// Develops the picture once: LibRaw's 16-bit output is kept, LibRaw itself (with the raw data
// and its working picture) is closed.
TPXWICResult TLibRawFrame::Develop() {
  if (FImage) return wicOK;
  if (FFailed) return wicBadImage;
  FFailed = true;
  TLibRaw raw = NewLibRaw();
  if (!raw) return wicOutOfMemory;
  if (libraw_open_buffer(raw.get(), FData->Bytes.get(), FData->Size) != LIBRAW_SUCCESS) return wicBadImage;
  if (libraw_unpack(raw.get()) != LIBRAW_SUCCESS) return wicBadImage;
  if (libraw_dcraw_process(raw.get()) != LIBRAW_SUCCESS) return wicBadImage;
  raw->params.output_bps = 16;
  int error = LIBRAW_SUCCESS;
  TLibRawImage image(libraw_dcraw_make_mem_image(raw.get(), &error));
  if (!image) return error == LIBRAW_UNSUFFICIENT_MEMORY ? wicOutOfMemory : wicBadImage;
  const uint64_t w = image->width, h = image->height;
  if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 16 || w == 0 || h == 0 ||
      image->data_size < w * h * 6)
    return wicBadImage;
  FWidth = uint32_t(w);
  FHeight = uint32_t(h);
  FImage = std::move(image);
  FFailed = false;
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

// LibRaw's version, or nothing without the library.
std::string LibRawVersion() {
  const char* v = LibRawLibrary().Available() ? libraw_version() : nullptr;
  return v ? v : "";
}

class TLibRawProvider : public TPXWICProvider {
 public:
  TPXWICCodecDescription DecoderInfo() const override {
    return {"LibRaw Camera Raw Decoder", "{5B6E2A4C-7C1D-4E38-9B1A-2F0C6D8E4A71}",
            ".dng,.crw,.cr2,.nef,.nrw,.raf,.orf,.rw2,.rwl,.pef,.arw,.sr2,.srf,.srw,.kdc,.dcr,.mrw,.3fr,.erf,.mef,.mos,"
            ".iiq,.x3f,.raw",
            LibRawVersion(), "LibRaw"};
  }
  bool Probe(TStream* Stream) override {
    // A memory stream is parsed where it is (LibRaw only reads the buffer), others from a copy.
    const int64_t avail = RestSize(Stream);
    if (avail == 0 || !LibRawLibrary().Available()) return false;
    std::shared_ptr<TRawData> copy;
    void* data = nullptr;
    if (const auto* m = dynamic_cast<const TCustomMemoryStream*>(Stream); m && m->Memory()) {
      data = static_cast<uint8_t*>(m->Memory()) + Stream->Position();
    } else {
      if (!(copy = ReadRest(Stream))) return false;
      data = copy->Bytes.get();
    }
    // One parser per thread: building LibRaw's tables costs more than most probes.
    thread_local TLibRaw raw = NewLibRaw();
    if (!raw) return false;
    const bool ok = libraw_open_buffer(raw.get(), data, size_t(avail)) == LIBRAW_SUCCESS;
    libraw_recycle(raw.get());
    return ok;
  }
  TPXWICResult CreateDecoder(TStream* Stream, std::unique_ptr<IPXWICBitmapDecoder>& Decoder) override {
    if (!LibRawLibrary().Available()) return wicNotImpl;
    std::shared_ptr<TRawData> data = ReadRest(Stream);
    if (!data) return wicBadImage;
    Decoder = std::make_unique<TLibRawDecoder>(std::move(data));
    return wicOK;
  }
};

}  // namespace

std::shared_ptr<TPXWICProvider> CreateLibRawProvider() { return std::make_shared<TLibRawProvider>(); }
