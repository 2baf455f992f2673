// Camera raw files through LibRaw: the developed picture with LibRaw's defaults (camera white
// balance off, sRGB, gamma 2.222 / 4.5, brightness 1) as 48bppRGB, whose high bytes equal
// LibRaw's own 8-bit output, and the embedded JPEG or bitmap thumbnail as thumbnail and preview.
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

using namespace pxcodecs_detail;

namespace {

// Raw files larger than this are not read into memory.
constexpr int64_t kMaxRawFile = int64_t{1} << 31;
// LibRaw's own allocation ceiling for the raw data.
constexpr unsigned kMaxRawMemoryMB = 1024;

std::unique_ptr<LibRaw> NewLibRaw() {
  auto r = std::make_unique<LibRaw>(0);
  r->imgdata.params.max_raw_memory_mb = kMaxRawMemoryMB;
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
    FRaw->imgdata.params.output_bps = 8;
    return FRaw->copy_mem_image(First, int(Step), Format == wpf24bppBGR) == LIBRAW_SUCCESS ? wicOK : wicBadImage;
  }
  TPXWICResult GetThumbnail(std::unique_ptr<IPXWICBitmapSource>& Thumbnail) override;

 private:
  TPXWICResult Develop();
  TPXWICResult OutputRows();

  std::shared_ptr<TRawData> FData;
  std::unique_ptr<LibRaw> FRaw;        // the developed picture, before LibRaw's output stage
  std::unique_ptr<uint8_t[]> FRows;    // its 16-bit RGB rows, once asked for
  uint32_t FWidth = 0, FHeight = 0;    // the output size (after LibRaw's rotation)
  bool FFailed = false;
};

TPXWICResult TLibRawFrame::Develop() {
  if (FRaw) return wicOK;
  if (FFailed) return wicBadImage;
  FFailed = true;
  std::unique_ptr<LibRaw> raw = NewLibRaw();
  if (raw->open_buffer(FData->Bytes.get(), FData->Size) != LIBRAW_SUCCESS) return wicBadImage;
  if (raw->unpack() != LIBRAW_SUCCESS) return wicBadImage;
  if (raw->dcraw_process() != LIBRAW_SUCCESS) return wicBadImage;
  raw->imgdata.params.output_bps = 16;
  int w = 0, h = 0, colors = 0, bps = 0;
  raw->get_mem_image_format(&w, &h, &colors, &bps);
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
  FRaw->imgdata.params.output_bps = 16;
  if (FRaw->copy_mem_image(FRows.get(), int(rowBytes), 0) != LIBRAW_SUCCESS) {
    FRows.reset();
    return wicBadImage;
  }
  return wicOK;
}

TPXWICResult TLibRawFrame::GetThumbnail(std::unique_ptr<IPXWICBitmapSource>& Thumbnail) {
  std::unique_ptr<LibRaw> raw = NewLibRaw();
  if (raw->open_buffer(FData->Bytes.get(), FData->Size) != LIBRAW_SUCCESS) return wicCodecNoThumbnail;
  if (raw->unpack_thumb() != LIBRAW_SUCCESS) return wicCodecNoThumbnail;
  const libraw_thumbnail_t& t = raw->imgdata.thumbnail;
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
    return {"LibRaw Camera Raw Decoder", "{5B6E2A4C-7C1D-4E38-9B1A-2F0C6D8E4A71}",
            ".dng,.crw,.cr2,.nef,.nrw,.raf,.orf,.rw2,.rwl,.pef,.arw,.sr2,.srf,.srw,.kdc,.dcr,.mrw,.3fr,.erf,.mef,.mos,"
            ".iiq,.x3f,.raw",
            LibRaw::version(), "LibRaw"};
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
    // One parser per thread: building LibRaw's tables costs more than most probes.
    thread_local std::unique_ptr<LibRaw> raw = NewLibRaw();
    const bool ok = raw->open_buffer(data, size_t(avail)) == LIBRAW_SUCCESS;
    raw->recycle();
    return ok;
  }
  TPXWICResult CreateDecoder(TStream* Stream, std::unique_ptr<IPXWICBitmapDecoder>& Decoder) override {
    std::shared_ptr<TRawData> data = ReadRest(Stream);
    if (!data) return wicBadImage;
    Decoder = std::make_unique<TLibRawDecoder>(std::move(data));
    return wicOK;
  }
};

}  // namespace

std::shared_ptr<TPXWICProvider> CreateLibRawProvider() { return std::make_shared<TLibRawProvider>(); }
