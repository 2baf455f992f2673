// WebP through libwebp: still and animated files (each frame as stored, in its own size), with
// alpha as 32bppBGRA and without as 24bppBGR, the EXIF chunk; the encoder writes lossy files at
// "ImageQuality" (0..1) or lossless ones with "Lossless".
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/pxcodecs_impl.h"
#include "codecs/pxwic.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/LazyLibrary.h"

using namespace pxcodecs_detail;

// libwebp is opened on the first WebP file: without it no file is taken for WebP, and no
// decoder or encoder is made.
#define PX_WEBP_FUNCTIONS(X) \
  X(WebPConfigInitInternal) \
  X(WebPDecodeBGRAInto) \
  X(WebPDecodeBGRInto) \
  X(WebPDemuxDelete) \
  X(WebPDemuxGetChunk) \
  X(WebPDemuxGetFrame) \
  X(WebPDemuxGetI) \
  X(WebPDemuxInternal) \
  X(WebPDemuxReleaseChunkIterator) \
  X(WebPDemuxReleaseIterator) \
  X(WebPEncode) \
  X(WebPGetDecoderVersion) \
  X(WebPGetFeaturesInternal) \
  X(WebPMemoryWrite) \
  X(WebPMemoryWriterClear) \
  X(WebPMemoryWriterInit) \
  X(WebPPictureFree) \
  X(WebPPictureImportBGR) \
  X(WebPPictureImportBGRA) \
  X(WebPPictureInitInternal)

// The demuxer entries (the WebPDemux names) come from libwebpdemux, the rest from libwebp. A
// function added to the list also needs its forwarding macro below, or calls to it would bind to
// the header's declaration and need linking.
PX_LAZY_LIBRARY(WebpLibrary, PX_WEBP_FUNCTIONS, "libwebp.so.7", "libwebpdemux.so.2")

#define WebPConfigInitInternal(...) PX_LAZY_CALL(WebpLibrary, WebPConfigInitInternal __VA_OPT__(, ) __VA_ARGS__)
#define WebPDecodeBGRAInto(...) PX_LAZY_CALL(WebpLibrary, WebPDecodeBGRAInto __VA_OPT__(, ) __VA_ARGS__)
#define WebPDecodeBGRInto(...) PX_LAZY_CALL(WebpLibrary, WebPDecodeBGRInto __VA_OPT__(, ) __VA_ARGS__)
#define WebPDemuxDelete(...) PX_LAZY_CALL(WebpLibrary, WebPDemuxDelete __VA_OPT__(, ) __VA_ARGS__)
#define WebPDemuxGetChunk(...) PX_LAZY_CALL(WebpLibrary, WebPDemuxGetChunk __VA_OPT__(, ) __VA_ARGS__)
#define WebPDemuxGetFrame(...) PX_LAZY_CALL(WebpLibrary, WebPDemuxGetFrame __VA_OPT__(, ) __VA_ARGS__)
#define WebPDemuxGetI(...) PX_LAZY_CALL(WebpLibrary, WebPDemuxGetI __VA_OPT__(, ) __VA_ARGS__)
#define WebPDemuxInternal(...) PX_LAZY_CALL(WebpLibrary, WebPDemuxInternal __VA_OPT__(, ) __VA_ARGS__)
#define WebPDemuxReleaseChunkIterator(...) PX_LAZY_CALL(WebpLibrary, WebPDemuxReleaseChunkIterator __VA_OPT__(, ) __VA_ARGS__)
#define WebPDemuxReleaseIterator(...) PX_LAZY_CALL(WebpLibrary, WebPDemuxReleaseIterator __VA_OPT__(, ) __VA_ARGS__)
#define WebPEncode(...) PX_LAZY_CALL(WebpLibrary, WebPEncode __VA_OPT__(, ) __VA_ARGS__)
#define WebPGetDecoderVersion(...) PX_LAZY_CALL(WebpLibrary, WebPGetDecoderVersion __VA_OPT__(, ) __VA_ARGS__)
#define WebPGetFeaturesInternal(...) PX_LAZY_CALL(WebpLibrary, WebPGetFeaturesInternal __VA_OPT__(, ) __VA_ARGS__)
#define WebPMemoryWrite(...) PX_LAZY_CALL(WebpLibrary, WebPMemoryWrite __VA_OPT__(, ) __VA_ARGS__)
#define WebPMemoryWriterClear(...) PX_LAZY_CALL(WebpLibrary, WebPMemoryWriterClear __VA_OPT__(, ) __VA_ARGS__)
#define WebPMemoryWriterInit(...) PX_LAZY_CALL(WebpLibrary, WebPMemoryWriterInit __VA_OPT__(, ) __VA_ARGS__)
#define WebPPictureFree(...) PX_LAZY_CALL(WebpLibrary, WebPPictureFree __VA_OPT__(, ) __VA_ARGS__)
#define WebPPictureImportBGR(...) PX_LAZY_CALL(WebpLibrary, WebPPictureImportBGR __VA_OPT__(, ) __VA_ARGS__)
#define WebPPictureImportBGRA(...) PX_LAZY_CALL(WebpLibrary, WebPPictureImportBGRA __VA_OPT__(, ) __VA_ARGS__)
#define WebPPictureInitInternal(...) PX_LAZY_CALL(WebpLibrary, WebPPictureInitInternal __VA_OPT__(, ) __VA_ARGS__)

// The headers' inline entries, over the versioned functions the libraries export.
#define WebPGetFeatures(data, size, features) WebPGetFeaturesInternal(data, size, features, WEBP_DECODER_ABI_VERSION)
#define WebPConfigInit(config) WebPConfigInitInternal(config, WEBP_PRESET_DEFAULT, 75.f, WEBP_ENCODER_ABI_VERSION)
#define WebPPictureInit(picture) WebPPictureInitInternal(picture, WEBP_ENCODER_ABI_VERSION)
#define WebPDemux(data) WebPDemuxInternal(data, 0, nullptr, WEBP_DEMUX_ABI_VERSION)

namespace {

// libwebp's writer into memory, called through the library.
int WriteToMemory(const uint8_t* Data, size_t Size, const WebPPicture* Picture) {
  // A function-like macro expands only before parentheses, so the bare name WebPMemoryWrite given
  // as pic.writer would refer to the linked symbol. This wrapper has an address of its own and
  // makes the call through the macro.
  return WebPMemoryWrite(Data, Size, Picture);
}

// The RIFF header's size plus 8, at most what the stream holds; 0 when it is no WebP file.
int64_t WebpFileSize(TStream* Stream) {
  uint8_t h[12];
  const int64_t avail = Stream->Size() - Stream->Position();
  // 20 bytes are the 12-byte RIFF header and one 8-byte chunk header. A shorter rest is refused
  // before anything is read; otherwise the read moves the stream, and the caller must seek back.
  if (avail < 20 || Stream->Read(h, 12) != 12) return 0;
  if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WEBP", 4) != 0) return 0;
  // The RIFF size leaves out its own first 8 bytes: a field of 1000 gives 1008 with 5000 bytes
  // left, but 600 with only 600 left. Widening before the addition keeps a field near 4 GiB from
  // wrapping to a tiny size.
  return std::min<int64_t>(avail, int64_t(GetLE32(h + 4)) + 8);
}

// The file's bytes with the demuxer that points into them, shared by the decoder and its frames.
// Bytes must not be resized once Demux is made, as that could move the memory under the demuxer
// and the frames.
struct TWebpData {
  std::vector<uint8_t> Bytes;
  WebPDemuxer* Demux = nullptr;
  // The body runs before the members are destroyed, so the demuxer goes while its bytes still
  // exist. Demux is still null when CreateDecoder gives up early, which WebPDemuxDelete accepts.
  ~TWebpData() { WebPDemuxDelete(Demux); }
};

// One frame as stored, with the file's EXIF chunk. It is decoded when its pixels are first
// asked for: a request for the whole frame is decoded straight into the caller's buffer, any
// other into a picture kept for the next ones.
class TWebpFrame : public IPXWICBitmapFrameDecode {
 public:
  // Bytes must point into Data's buffer, since only the pointer is kept. Unreadable features
  // throw, so a constructed frame has a width and height of at least 1, which DecodeInto relies on
  // for height - 1.
  TWebpFrame(std::shared_ptr<TWebpData> Data, const uint8_t* Bytes, size_t Size)
      : FData(std::move(Data)), FBytes(Bytes), FSize(Size) {
    if (WebPGetFeatures(Bytes, Size, &FFeatures) != VP8_STATUS_OK || FFeatures.width <= 0 || FFeatures.height <= 0)
      throw EPXException("WIC Failure");
    // DecodeInto chooses its libwebp function by the same flag; the two must agree, as one writes
    // 4 bytes a pixel and the other 3.
    FFormat = FFeatures.has_alpha ? wpf32bppBGRA : wpf24bppBGR;
  }
  TPXWICResult GetSize(uint32_t& Width, uint32_t& Height) override {
    Width = uint32_t(FFeatures.width);
    Height = uint32_t(FFeatures.height);
    return wicOK;
  }
  TPXWICResult GetPixelFormat(TPXWICPixelFormat& Format) override {
    Format = FFormat;
    return wicOK;
  }
  TPXWICResult GetResolution(double& DpiX, double& DpiY) override {
    DpiX = DpiY = 0;
    return wicOK;
  }
  TPXWICResult CopyPalette(std::vector<uint32_t>&) override { return wicPaletteUnavailable; }
  TPXWICResult CopyPixels(uint32_t Left, uint32_t Top, uint32_t Width, uint32_t Count, uint32_t Stride,
                          uint64_t BufferSize, uint8_t* Buffer) override {
    // The whole frame is decoded even for a small rectangle, then served from memory. FPicture is
    // set only on success, so a failed decode is tried again on the next call.
    if (!FPicture) {
      const uint32_t w = uint32_t(FFeatures.width), h = uint32_t(FFeatures.height);
      auto pic = std::make_shared<TPXWICMemorySource>(w, h, FFormat);
      if (!DecodeInto(pic->Row(0), int64_t(pic->Stride()), uint64_t(pic->Stride()))) return wicBadImage;
      FPicture = std::move(pic);
    }
    return FPicture->CopyPixels(Left, Top, Width, Count, Stride, BufferSize, Buffer);
  }
  TPXWICResult CopyFrame(uint8_t* First, int64_t Step, uint64_t RowBytes) override {
    // The base class takes over when a decoded picture already exists, when the step does not fit
    // libwebp's int stride, or when the caller's rows are too short. The lower bound leaves out
    // INT32_MIN, which cannot be negated as an int.
    if (FPicture || Step > INT32_MAX || Step < -INT32_MAX || RowBytes < WICRowBytes(FFormat, uint32_t(FFeatures.width)))
      return IPXWICBitmapSource::CopyFrame(First, Step, RowBytes);
    return DecodeInto(First, Step, RowBytes) ? wicOK : wicBadImage;
  }
  TPXWICResult GetExifTiff(std::vector<uint8_t>& Tiff) override {
    WebPChunkIterator it;
    // libwebp numbers chunks from 1. A file without EXIF gives wicFalse and leaves Tiff as it was.
    if (!FData->Demux || !WebPDemuxGetChunk(FData->Demux, "EXIF", 1, &it)) return wicFalse;
    const uint8_t* p = it.chunk.bytes;
    size_t n = it.chunk.size;
    // Some writers keep the prefix that JPEG puts before EXIF data. Dropping it makes the result
    // start at the TIFF header: a 106-byte chunk then gives 100 bytes.
    if (n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) p += 6, n -= 6;
    Tiff.assign(p, p + n);
    WebPDemuxReleaseChunkIterator(&it);
    return wicOK;
  }

 private:
  // Row r at First + r * Step (libwebp takes a negative step for rows stored bottom-up).
  bool DecodeInto(uint8_t* First, int64_t Step, uint64_t RowBytes) const {
    // The last row counts only its pixels, not a full step: 50 rows of 300 bytes at a step of 304
    // need 304 * 49 + 300 = 15196 bytes. The sign of the step does not change the size.
    const size_t size = size_t(std::abs(Step)) * size_t(FFeatures.height - 1) + size_t(RowBytes);
    return (FFeatures.has_alpha ? WebPDecodeBGRAInto(FBytes, FSize, First, size, int(Step))
                                : WebPDecodeBGRInto(FBytes, FSize, First, size, int(Step))) != nullptr;
  }

  std::shared_ptr<TWebpData> FData;  // keeps the bytes alive
  // Points into FData->Bytes: at the whole file for a still picture, at one frame's fragment for
  // an animation.
  const uint8_t* FBytes;
  size_t FSize;
  WebPBitstreamFeatures FFeatures{};
  TPXWICPixelFormat FFormat;
  // Null until CopyPixels first decodes; CopyFrame's direct path does not fill it.
  std::shared_ptr<TPXWICMemorySource> FPicture;
};

class TWebpDecoder : public IPXWICBitmapDecoder {
 public:
  explicit TWebpDecoder(std::shared_ptr<TWebpData> Data) : FData(std::move(Data)) {}
  TPXWICResult GetFrameCount(uint32_t& Count) override {
    // A file for which the demuxer counts no frame still reports one, which GetFrame then tries to
    // read from the whole file.
    Count = std::max<uint32_t>(1, WebPDemuxGetI(FData->Demux, WEBP_FF_FRAME_COUNT));
    return wicOK;
  }
  TPXWICResult GetFrame(uint32_t Index, std::unique_ptr<IPXWICBitmapFrameDecode>& Frame) override {
    const uint32_t n = WebPDemuxGetI(FData->Demux, WEBP_FF_FRAME_COUNT);
    // With at most one frame, the whole file goes to libwebp, headers included. Any other index
    // falls through to the range check and is refused.
    if (n <= 1 && Index == 0) {
      Frame = std::make_unique<TWebpFrame>(FData, FData->Bytes.data(), FData->Bytes.size());
      return wicOK;
    }
    WebPIterator it;
    // Frame numbers start at 1, and 0 means the last frame. The range check must come first: index
    // 0xFFFFFFFF would otherwise become -1 + 1 = 0 and fetch the last frame.
    if (Index >= n || !WebPDemuxGetFrame(FData->Demux, int(Index) + 1, &it)) return wicInvalidArg;
    const uint8_t* bytes = it.fragment.bytes;
    const size_t size = it.fragment.size;
    // The fragment lies in the file's bytes, not in the iterator, so it outlives the release.
    // Releasing before the frame is built also avoids a leak if its constructor throws.
    WebPDemuxReleaseIterator(&it);
    Frame = std::make_unique<TWebpFrame>(FData, bytes, size);
    return wicOK;
  }

 private:
  std::shared_ptr<TWebpData> FData;
};

class TWebpFrameEncode : public TPXWICColourFrameEncode {
 public:
  explicit TWebpFrameEncode(std::vector<uint8_t>& Out) : TPXWICColourFrameEncode(Out, WEBP_MAX_DIMENSION) {}
  TPXWICResult Commit() override {
    if (!Complete()) return wicFail;
    WebPConfig config;
    if (!WebPConfigInit(&config)) return wicFail;
    // A negative FQuality selects 90; otherwise 0..1 is scaled, 0.8 giving 80. In lossless mode
    // libwebp reads this number as compression effort, not picture quality.
    config.quality = FQuality < 0 ? 90.0f : float(FQuality * 100);
    config.lossless = FLossless ? 1 : 0;
    WebPPicture pic;
    if (!WebPPictureInit(&pic)) return wicFail;
    pic.width = int(FWidth);
    pic.height = int(FHeight);
    // Must be set before the import, which converts the rows to ARGB or to YUV accordingly; going
    // through YUV would already lose colour detail.
    pic.use_argb = FLossless ? 1 : 0;
    const bool imported = FAlpha ? WebPPictureImportBGRA(&pic, FRows.data(), int(FStride))
                                 : WebPPictureImportBGR(&pic, FRows.data(), int(FStride));
    if (!imported) {
      WebPPictureFree(&pic);
      return wicOutOfMemory;
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WriteToMemory;
    pic.custom_ptr = &writer;
    const bool ok = WebPEncode(&config, &pic);
    WebPPictureFree(&pic);
    // The writer owns the encoded bytes, so they are copied before it is cleared. On failure FOut
    // is left untouched.
    if (ok) FOut.assign(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    return ok ? wicOK : wicFail;
  }
};

class TWebpProvider : public TPXWICProvider {
 public:
  TPXWICCodecDescription DecoderInfo() const override {
    // The version is packed one byte per part: 0x010203 becomes "1.2.3".
    const int v = WebPGetDecoderVersion();
    return {"WebP Codec", "{7693E886-51C9-4070-8419-A6F4C5B0F1D2}", ".webp",
            std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF),
            "The WebM Project"};
  }
  // Looks only at the 12-byte header, so a damaged file can pass here and still be refused by
  // CreateDecoder.
  bool Probe(TStream* Stream) override { return WebpFileSize(Stream) > 0; }
  TPXWICResult CreateDecoder(TStream* Stream, std::unique_ptr<IPXWICBitmapDecoder>& Decoder) override {
    const int64_t pos = Stream->Position();
    const int64_t size = WebpFileSize(Stream);
    if (size <= 0) return wicBadImage;
    // The size check has consumed the header, which the demuxer needs too. Going back to pos
    // rather than 0 allows a file that starts inside a larger stream.
    Stream->Seek(pos, soBeginning);
    auto data = std::make_shared<TWebpData>();
    data->Bytes.resize(size_t(size));
    if (ReadFully(Stream, data->Bytes.data(), size) != size) return wicBadImage;
    const WebPData wd{data->Bytes.data(), data->Bytes.size()};
    // The demuxer keeps pointers into data->Bytes; moving the shared_ptr below leaves that buffer
    // in place. Partial files are not allowed here, so a truncated one gives null.
    data->Demux = WebPDemux(&wd);
    if (!data->Demux) return wicBadImage;
    Decoder = std::make_unique<TWebpDecoder>(std::move(data));
    return wicOK;
  }
  TPXWICContainer EncoderContainer() const override { return TPXWICContainer::wcWebp; }
  TPXLazyLibrary* Library() const override { return &WebpLibrary(); }
  TPXWICResult CreateEncoder(TStream* Stream, std::unique_ptr<IPXWICBitmapEncoder>& Encoder) override {
    Encoder = NewSingleFrameEncoder<TWebpFrameEncode>(Stream);
    return wicOK;
  }
};

}  // namespace

std::shared_ptr<TPXWICProvider> CreateWebpProvider() { return std::make_shared<TWebpProvider>(); }
