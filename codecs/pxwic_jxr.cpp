// HD Photo (JPEG XR) files through jxrlib: the frames in their stored layouts where the library
// has one (grey 8 and 16 bits, BGR and RGB, BGRA and RGBA, 48-bit RGB, CMYK), others through
// jxrlib's converter to 24-bit RGB; the encoder writes 24bppBGR or 32bppBGRA pictures, lossless
// with "Lossless" or an "ImageQuality" of 1, else quantised by the quality.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "codecs/pxcodecs_impl.h"
#include "codecs/pxwic.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/LazyLibrary.h"

// jxrlib's headers define min and max as macros: included last, and the macros dropped. The
// pixel formats' GUIDs are defined here from the header (INITGUID), not taken from the library.
#define INITGUID
#include <JXRGlue.h>
#undef min
#undef max

using namespace pxcodecs_detail;

// jxrlib is opened on the first HD Photo file: without it no file is taken for HD Photo by its
// provider, and no decoder or encoder is made. The coders' own functions are reached through
// the objects these make.
#define PX_JXR_FUNCTIONS(X) \
  X(CloseWS_Memory) \
  X(CreateWS_Memory) \
  X(PKCodecFactory_CreateFormatConverter) \
  X(PKImageDecode_Create_WMP) \
  X(PKImageEncode_Create_WMP)

PX_LAZY_LIBRARY(JxrLibrary, PX_JXR_FUNCTIONS, "libjxrglue.so.0", "libjpegxr.so.0")

#define CloseWS_Memory(...) PX_LAZY_CALL(JxrLibrary, CloseWS_Memory __VA_OPT__(, ) __VA_ARGS__)
#define CreateWS_Memory(...) PX_LAZY_CALL(JxrLibrary, CreateWS_Memory __VA_OPT__(, ) __VA_ARGS__)
#define PKCodecFactory_CreateFormatConverter(...) PX_LAZY_CALL(JxrLibrary, PKCodecFactory_CreateFormatConverter __VA_OPT__(, ) __VA_ARGS__)
#define PKImageDecode_Create_WMP(...) PX_LAZY_CALL(JxrLibrary, PKImageDecode_Create_WMP __VA_OPT__(, ) __VA_ARGS__)
#define PKImageEncode_Create_WMP(...) PX_LAZY_CALL(JxrLibrary, PKImageEncode_Create_WMP __VA_OPT__(, ) __VA_ARGS__)

// Present in builds with the sanitizers only.
extern "C" void __sanitizer_set_death_callback(void (*Callback)()) __attribute__((weak));

namespace {

// Files larger than this are not read into memory.
constexpr int64_t kMaxJxrFile = int64_t{1} << 31;
// Larger sides are refused (the format's own limit is far above what fits in memory).
constexpr uint32_t kMaxJxrSide = 1u << 16;
// Larger pictures are refused before decoding: a header of a few bytes may declare any size,
// and the decoder needs the whole picture twice (its macroblock rows, then the frame).
constexpr uint64_t kMaxJxrBytes = uint64_t{1} << 29;

bool IsJxrStart(TStream* Stream) {
  uint8_t h[4];
  if (Stream->Size() - Stream->Position() < 16 || ReadFully(Stream, h, 4) != 4) return false;
  return h[0] == 'I' && h[1] == 'I' && h[2] == 0xBC && h[3] <= 1;
}

// The value layout jxrlib insists on (by a failed assertion) for each descriptive entry.
enum class TJxrText { None, Text, Short1, Short2, Bytes };
TJxrText JxrTextKind(uint16_t Tag) {
  switch (Tag) {
    case 0x010D: case 0x010E: case 0x010F: case 0x0110: case 0x011D:  // names, make, model
    case 0x0131: case 0x0132: case 0x013B: case 0x013C: case 0x8298:  // software ... copyright
      return TJxrText::Text;
    case 0x0129: return TJxrText::Short2;  // page number
    case 0x4746: case 0x4749: return TJxrText::Short1;  // rating
    case 0x9C9B: return TJxrText::Bytes;  // caption
    default: return TJxrText::None;
  }
}

// Whether a descriptive entry has the layout jxrlib insists on: a text inside the file that
// ends in its terminating zero, one or two shorts, or bytes inside the file.
bool JxrTextEntryIsSound(const std::vector<uint8_t>& B, const uint8_t* E, TJxrText Kind) {
  const uint32_t type = GetLE16(E + 2), count = GetLE32(E + 4);
  if (Kind == TJxrText::Short1 || Kind == TJxrText::Short2) return type == 3 && count == (Kind == TJxrText::Short1 ? 1u : 2u);
  if (count == 0 || (Kind == TJxrText::Text ? type != 2 : type != 1 && type != 7)) return false;
  const uint8_t* value = E + 8;
  if (count > 4) {
    const uint64_t offset = GetLE32(E + 8);
    if (offset + count > B.size()) return false;
    value = B.data() + offset;
  }
  return Kind != TJxrText::Text || value[count - 1] == 0;
}

// jxrlib stops the process (a failed assertion) on some container values instead of reporting
// an error: the first directory is checked before the library sees it. It must lie inside the
// file, and the transformation (orientation) must be one of the eight the format defines;
// descriptive entries of another layout than jxrlib's, and repeats of one (jxrlib keeps the
// last and loses the memory of the earlier), are renamed to a tag it skips, as the picture does
// not depend on them.
bool SanitiseJxrContainer(std::vector<uint8_t>& B) {
  if (B.size() < 16) return false;
  const uint64_t ifd = GetLE32(B.data() + 4);
  if (ifd + 2 > B.size()) return false;
  const uint32_t count = GetLE16(B.data() + ifd);
  if (count == 0 || ifd + 2 + uint64_t(count) * 12 > B.size()) return false;
  std::vector<uint16_t> described;  // the descriptive tags kept so far
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* e = B.data() + ifd + 2 + size_t(i) * 12;
    const uint16_t tag = GetLE16(e);
    if (tag == 0xBC02 && (GetLE32(e + 4) != 1 || GetLE32(e + 8) >= 8)) return false;
    const TJxrText kind = JxrTextKind(tag);
    if (kind == TJxrText::None) continue;
    if (!JxrTextEntryIsSound(B, e, kind) || std::find(described.begin(), described.end(), tag) != described.end())
      e[0] = e[1] = 0xFF;
    else
      described.push_back(tag);
  }
  return true;
}

struct TDecoderDeleter {
  void operator()(PKImageDecode* d) const { d->Release(&d); }
};
using TJxrDecoder = std::unique_ptr<PKImageDecode, TDecoderDeleter>;

struct TJxrData {
  std::vector<uint8_t> Bytes;
  TJxrDecoder Decoder;
};

// The stored layouts the bridge takes as they are.
struct TJxrLayout {
  const PKPixelFormatGUID* Guid;
  TPXWICPixelFormat Format;
};
const TJxrLayout kLayouts[] = {
    {&GUID_PKPixelFormat8bppGray, wpf8bppGray},     {&GUID_PKPixelFormat16bppGray, wpf16bppGray},
    {&GUID_PKPixelFormat24bppBGR, wpf24bppBGR},     {&GUID_PKPixelFormat24bppRGB, wpf24bppRGB},
    {&GUID_PKPixelFormat32bppBGRA, wpf32bppBGRA},   {&GUID_PKPixelFormat32bppRGBA, wpf32bppRGBA},
    {&GUID_PKPixelFormat48bppRGB, wpf48bppRGB},     {&GUID_PKPixelFormat32bppCMYK, wpf32bppCMYK},
};

// The frame the decoder has selected, decoded whole.
std::shared_ptr<TPXWICMemorySource> DecodeSelected(PKImageDecode* D) {
  I32 w = 0, h = 0;
  PKPixelFormatGUID guid;
  if (D->GetSize(D, &w, &h) != WMP_errSuccess || D->GetPixelFormat(D, &guid) != WMP_errSuccess) return nullptr;
  if (w <= 0 || h <= 0 || uint32_t(w) > kMaxJxrSide || uint32_t(h) > kMaxJxrSide) return nullptr;
  TPXWICPixelFormat format = wpfUndefined;
  for (const TJxrLayout& l : kLayouts)
    if (IsEqualGUID(guid, *l.Guid)) format = l.Format;
  const bool convert = format == wpfUndefined;
  if (convert) format = wpf24bppRGB;
  if (WICRowBytes(format, uint32_t(w)) * ((uint64_t(h) + 15) / 16 * 16) > kMaxJxrBytes) return nullptr;
  auto pic = std::make_shared<TPXWICMemorySource>(uint32_t(w), uint32_t(h), format);
  Float rx = 0, ry = 0;
  if (D->GetResolution(D, &rx, &ry) == WMP_errSuccess && rx > 0 && ry > 0) pic->SetResolution(rx, ry);
  // The decoder writes whole macroblock rows: it gets a buffer of a multiple of 16 rows.
  const uint32_t stride = uint32_t(pic->Stride());
  const size_t bytes = size_t(stride) * ((size_t(h) + 15) / 16 * 16);
  // jxrlib reads and writes out of bounds on some damaged streams: it decodes in a child
  // process into memory shared with this one, so such a stream fails alone.
  void* shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return nullptr;
  const std::unique_ptr<void, std::function<void(void*)>> unmap(shared, [bytes](void* p) { munmap(p, bytes); });
  const pid_t child = fork();
  if (child < 0) return nullptr;
  if (child == 0) {
    // A fault here is the child's and only ends it: the sanitizers' death callback and a handler
    // of the process's for jxrlib's failed assertions (a fuzzer's, which would report the input
    // as its own crash) are dropped.
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
    std::signal(SIGABRT, SIG_DFL);
    const PKRect rect{0, 0, w, h};
    D->WMP.ctxSC = D->WMP.ctxSC_Alpha = nullptr;  // set by a decode that has not ended
    ERR err = WMP_errSuccess;
    if (convert) {
      PKFormatConverter* c = nullptr;
      err = PKCodecFactory_CreateFormatConverter(&c);
      if (err == WMP_errSuccess) err = c->Initialize(c, D, nullptr, GUID_PKPixelFormat24bppRGB);
      if (err == WMP_errSuccess) err = c->Copy(c, &rect, static_cast<U8*>(shared), stride);
    } else {
      err = D->Copy(D, &rect, static_cast<U8*>(shared), stride);
    }
    _exit(err == WMP_errSuccess ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return nullptr;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return nullptr;
  const auto* rows = static_cast<const uint8_t*>(shared);
  for (uint32_t y = 0; y < uint32_t(h); ++y) std::memcpy(pic->Row(y), rows + size_t(stride) * y, stride);
  return pic;
}

class TJxrDecoderSource : public IPXWICBitmapDecoder {
 public:
  explicit TJxrDecoderSource(std::shared_ptr<TJxrData> Data) : FData(std::move(Data)) {}
  TPXWICResult GetFrameCount(uint32_t& Count) override {
    U32 n = 0;
    if (FData->Decoder->GetFrameCount(FData->Decoder.get(), &n) != WMP_errSuccess) n = 1;
    Count = std::max<U32>(n, 1);
    return wicOK;
  }
  TPXWICResult GetFrame(uint32_t Index, std::unique_ptr<IPXWICBitmapFrameDecode>& Frame) override {
    uint32_t count = 0;
    GetFrameCount(count);
    if (Index >= count) return wicInvalidArg;
    PKImageDecode* d = FData->Decoder.get();
    if (Index > 0 && d->SelectFrame(d, Index) != WMP_errSuccess) return wicFrameMissing;
    std::shared_ptr<TPXWICMemorySource> pic = DecodeSelected(d);
    if (!pic) return wicBadImage;
    Frame = std::make_unique<TPXWICMemoryFrame>(std::move(pic));
    return wicOK;
  }

 private:
  std::shared_ptr<TJxrData> FData;
};

// An output stream of jxrlib over a growing buffer; the encoder seeks back to patch offsets.
struct TVectorStream {
  WMPStream Stream{};
  std::vector<uint8_t>* Out = nullptr;
  size_t Pos = 0;

  explicit TVectorStream(std::vector<uint8_t>& Target) : Out(&Target) {
    Stream.state.pvObj = this;
    Stream.fMem = 1;
    Stream.Close = [](WMPStream** S) -> ERR {
      *S = nullptr;  // owned by the encoder frame, not by jxrlib
      return WMP_errSuccess;
    };
    Stream.EOS = [](WMPStream* S) -> Bool { return Self(S)->Pos >= Self(S)->Out->size(); };
    Stream.Read = [](WMPStream* S, void* P, size_t N) -> ERR {
      TVectorStream* me = Self(S);
      if (me->Pos + N > me->Out->size()) return WMP_errFileIO;
      std::memcpy(P, me->Out->data() + me->Pos, N);
      me->Pos += N;
      return WMP_errSuccess;
    };
    Stream.Write = [](WMPStream* S, const void* P, size_t N) -> ERR {
      TVectorStream* me = Self(S);
      if (me->Pos + N > me->Out->size()) me->Out->resize(me->Pos + N);
      std::memcpy(me->Out->data() + me->Pos, P, N);
      me->Pos += N;
      return WMP_errSuccess;
    };
    Stream.SetPos = [](WMPStream* S, size_t P) -> ERR {
      TVectorStream* me = Self(S);
      if (P > me->Out->size()) me->Out->resize(P);
      me->Pos = P;
      return WMP_errSuccess;
    };
    Stream.GetPos = [](WMPStream* S, size_t* P) -> ERR {
      *P = Self(S)->Pos;
      return WMP_errSuccess;
    };
  }
  static TVectorStream* Self(WMPStream* S) { return static_cast<TVectorStream*>(S->state.pvObj); }
};

class TJxrFrameEncode : public TPXWICColourFrameEncode {
 public:
  explicit TJxrFrameEncode(std::vector<uint8_t>& Out) : TPXWICColourFrameEncode(Out, kMaxJxrSide) {}
  TPXWICResult SetResolution(double DpiX, double DpiY) override {
    FDpiX = DpiX > 0 ? DpiX : 96;
    FDpiY = DpiY > 0 ? DpiY : 96;
    return wicOK;
  }
  TPXWICResult Commit() override {
    if (!Complete()) return wicFail;
    std::vector<uint8_t> bytes;
    TVectorStream stream(bytes);
    PKImageEncode* e = nullptr;
    if (PKImageEncode_Create_WMP(&e) != WMP_errSuccess || !e) return wicFail;
    CWMIStrCodecParam scp;
    std::memset(&scp, 0, sizeof scp);
    const bool lossless = FLossless || FQuality >= 1 || FQuality < 0;
    scp.cfColorFormat = lossless ? YUV_444 : YUV_420;
    scp.bdBitDepth = BD_LONG;
    scp.bfBitstreamFormat = FREQUENCY;
    scp.bProgressiveMode = 1;
    scp.olOverlap = lossless ? OL_NONE : OL_ONE;
    scp.sbSubband = SB_ALL;
    scp.uAlphaMode = FAlpha ? 2 : 0;
    // Quantisation 1 is lossless; lower qualities quantise more coarsely.
    scp.uiDefaultQPIndex = lossless ? 1 : uint8_t(std::clamp(int(1 + (1 - FQuality) * 100 + 0.5), 2, 255));
    scp.uiDefaultQPIndexAlpha = 1;
    ERR err = e->Initialize(e, &stream.Stream, &scp, sizeof scp);
    if (err == WMP_errSuccess) err = e->SetPixelFormat(e, FAlpha ? GUID_PKPixelFormat32bppBGRA : GUID_PKPixelFormat24bppBGR);
    if (err == WMP_errSuccess) err = e->SetSize(e, I32(FWidth), I32(FHeight));
    if (err == WMP_errSuccess) err = e->SetResolution(e, Float(FDpiX), Float(FDpiY));
    if (err == WMP_errSuccess) err = e->WritePixels(e, FHeight, FRows.data(), U32(FStride));
    e->Release(&e);
    if (err != WMP_errSuccess || bytes.empty()) return wicFail;
    FOut = std::move(bytes);
    return wicOK;
  }

 private:
  double FDpiX = 96, FDpiY = 96;
};

class TJxrProvider : public TPXWICProvider {
 public:
  TPXWICCodecDescription DecoderInfo() const override {
    return {"WMPhoto Decoder", "{A26CEC36-234C-4950-AE16-E34AACE71D0D}", ".wdp,.jxr,.hdp", "1.2.0", "jxrlib"};
  }
  TPXWICCodecDescription EncoderInfo() const override {
    TPXWICCodecDescription d = DecoderInfo();
    d.FriendlyName = "WMPhoto Encoder";
    d.Clsid = "{AC4CE3CB-E1C1-44CD-8215-5A1665509EC2}";
    return d;
  }
  bool Probe(TStream* Stream) override { return IsJxrStart(Stream); }
  TPXWICResult CreateDecoder(TStream* Stream, std::unique_ptr<IPXWICBitmapDecoder>& Decoder) override {
    auto data = std::make_shared<TJxrData>();
    if (!ReadWholeWICInput(Stream, IsJxrStart, kMaxJxrFile, data->Bytes) || !SanitiseJxrContainer(data->Bytes))
      return wicBadImage;
    WMPStream* ws = nullptr;
    if (CreateWS_Memory(&ws, data->Bytes.data(), data->Bytes.size()) != WMP_errSuccess || !ws) return wicOutOfMemory;
    PKImageDecode* d = nullptr;
    if (PKImageDecode_Create_WMP(&d) != WMP_errSuccess || !d) {
      CloseWS_Memory(&ws);
      return wicOutOfMemory;
    }
    data->Decoder.reset(d);
    if (d->Initialize(d, ws) != WMP_errSuccess) {
      CloseWS_Memory(&ws);
      d->pStream = nullptr;
      return wicBadImage;
    }
    d->fStreamOwner = 1;  // the decoder closes the memory stream
    Decoder = std::make_unique<TJxrDecoderSource>(std::move(data));
    return wicOK;
  }
  TPXWICContainer EncoderContainer() const override { return TPXWICContainer::wcWmp; }
  TPXLazyLibrary* Library() const override { return &JxrLibrary(); }
  TPXWICResult CreateEncoder(TStream* Stream, std::unique_ptr<IPXWICBitmapEncoder>& Encoder) override {
    Encoder = NewSingleFrameEncoder<TJxrFrameEncode>(Stream);
    return wicOK;
  }
};

}  // namespace

std::shared_ptr<TPXWICProvider> CreateJxrProvider() { return std::make_shared<TJxrProvider>(); }
