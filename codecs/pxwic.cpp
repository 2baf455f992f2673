// The imaging component's registry, pixel sources and layout converter.
#include "codecs/pxwic.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "codecs/pxcodecs_impl.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "platform/rtl/Classes.h"

namespace {

// Supplies the common parts of the imaging component: format tables, a registry of providers,
// pixel sources, a layout converter and the base of one-picture encoders. Pixels are pulled: a
// caller asks a source for rows through CopyPixels, and a converter placed on top asks its own
// source and rewrites each row. Encoding goes the other way, with SetSize, SetPixelFormat and
// WritePixels called in that order on a frame, and Commit writing the finished bytes to the
// stream. The provider list is the only state shared between callers, and one mutex guards it.
std::mutex gProvidersLock;
// The list is built on the first call, so a provider may register during static initialisation of
// another source file. Callers must hold gProvidersLock while they use the reference.
std::vector<std::shared_ptr<TPXWICProvider>>& Providers() {
  static std::vector<std::shared_ptr<TPXWICProvider>> list;
  return list;
}

// Rows and pictures larger than this are refused before anything is allocated.
constexpr uint64_t kMaxPictureBytes = uint64_t{1} << 32;

}  // namespace

// Only negative results are failures; zero and positive values pass.
void CheckWICResult(TPXWICResult Result) {
  if (Result < 0) throw EPXException("WIC Failure");
}

// Zero stands for a format without a known layout. It makes WICRowBytes return 0, which the memory
// source and the frame encoder use to refuse such a format.
int32_t WICBitsPerPixel(TPXWICPixelFormat Format) {
  switch (Format) {
    case wpf1bppIndexed:
    case wpfBlackWhite:
      return 1;
    case wpf8bppIndexed:
    case wpf8bppGray:
      return 8;
    case wpf16bppGray:
      return 16;
    case wpf24bppBGR:
    case wpf24bppRGB:
      return 24;
    case wpf32bppBGRA:
    case wpf32bppRGBA:
    case wpf32bppCMYK:
      return 32;
    case wpf48bppRGB:
      return 48;
    case wpf64bppRGBA:
      return 64;
    case wpfUndefined:
      break;
  }
  return 0;
}

// Palette, grey and black and white formats all reach the default and count as one channel; for
// CMYK the four are inks, not colours with alpha.
int32_t WICChannelCount(TPXWICPixelFormat Format) {
  switch (Format) {
    case wpf24bppBGR:
    case wpf24bppRGB:
    case wpf48bppRGB:
      return 3;
    case wpf32bppBGRA:
    case wpf32bppRGBA:
    case wpf64bppRGBA:
    case wpf32bppCMYK:
      return 4;
    case wpfUndefined:
      return 0;
    default:
      return 1;
  }
}

// Rounded up to whole bytes with no further row alignment: 10 pixels take 2 bytes at 1 bit and 30
// at 24 bits. The 64-bit arithmetic keeps wide rows from wrapping.
uint64_t WICRowBytes(TPXWICPixelFormat Format, uint32_t Width) {
  return (uint64_t(Width) * uint64_t(WICBitsPerPixel(Format)) + 7) / 8;
}

TPXPixelFormat WICPixelFormatToPX(TPXWICPixelFormat Format, const std::vector<uint32_t>& Palette, bool& HasAlpha) {
  HasAlpha = false;
  switch (Format) {
    case wpf1bppIndexed:
    case wpfBlackWhite:
      return px1g;
    case wpf8bppIndexed:
      // A palette counts as transparent only if some entry's top byte is not 0xFF, whereas the
      // 32-bit formats below report alpha without looking at the pixels.
      HasAlpha = std::any_of(Palette.begin(), Palette.end(), [](uint32_t c) { return (c >> 24) != 0xFF; });
      return px8p;
    case wpf8bppGray:
      return px8g;
    case wpf16bppGray:
      return px16g;
    case wpf24bppBGR:
      return px24RGB;
    case wpf32bppBGRA:
      HasAlpha = true;
      return px24RGB;
    case wpf32bppRGBA:
      HasAlpha = true;
      return px32RGB;
    case wpf48bppRGB:
      return pxRGB48;
    case wpf32bppCMYK:
      return pxCMYK;
    // Formats with no direct bitmap counterpart, such as wpf24bppRGB and wpf64bppRGBA, end here; a
    // caller has to convert them first.
    default:
      return pxNoFormat;
  }
}

// The first match wins. The pointer refers into Bag and lasts only as long as the bag is
// unchanged.
const TPXWICOption* FindWICOption(const TPXWICPropertyBag& Bag, std::string_view Name) {
  for (const TPXWICOption& o : Bag)
    if (o.Name == Name) return &o;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Colour frame encoders and one-picture encoders

TPXWICResult TPXWICColourFrameEncode::Initialize(const TPXWICPropertyBag& Options) {
  // Options that are absent leave the current values alone, and a quality outside 0 to 1 is pulled
  // to the nearer end.
  if (const TPXWICOption* q = FindWICOption(Options, "ImageQuality")) FQuality = std::clamp(q->Value, 0.0, 1.0);
  if (const TPXWICOption* l = FindWICOption(Options, "Lossless")) FLossless = l->Value != 0;
  return wicOK;
}

TPXWICResult TPXWICColourFrameEncode::SetSize(uint32_t Width, uint32_t Height) {
  // Refusing zero lets the other methods take FWidth == 0 to mean that no size has been set.
  if (Width == 0 || Height == 0 || Width > FMaxSide || Height > FMaxSide) return wicInvalidArg;
  FWidth = Width;
  FHeight = Height;
  return wicOK;
}

// Format is both request and answer: the caller must deliver its rows in the layout handed back.
// Formats not on the opaque list, palettes included, become BGRA so that transparency can survive;
// the rest become BGR.
TPXWICResult TPXWICColourFrameEncode::SetPixelFormat(TPXWICPixelFormat& Format) {
  if (FWidth == 0) return wicFail;
  FAlpha = !(Format == wpf24bppBGR || Format == wpf24bppRGB || Format == wpf8bppGray || Format == wpfBlackWhite ||
             Format == wpf16bppGray || Format == wpf48bppRGB || Format == wpf32bppCMYK);
  Format = FAlpha ? wpf32bppBGRA : wpf24bppBGR;
  FStride = size_t(WICRowBytes(Format, FWidth));
  // Checked before the reserve below, so an oversized picture fails with a result code and not in
  // the allocation.
  if (FStride == 0 || uint64_t(FStride) * FHeight > kMaxPictureBytes) return wicOutOfMemory;
  // Setting the format again starts the picture over.
  FRows.clear();
  FRows.reserve(FStride * FHeight);
  return wicOK;
}

// Adds rows in the order they come, so a picture may arrive in several bands, top band first.
// FStride is 0 until SetPixelFormat has succeeded, which makes an early call fail.
TPXWICResult TPXWICColourFrameEncode::WritePixels(uint32_t LineCount, uint32_t Stride, uint64_t BufferSize,
                                                  const uint8_t* Pixels) {
  if (FStride == 0 || !Pixels || Stride < FStride) return wicInvalidArg;
  // The last line needs only its pixels, not the full stride: two lines with stride 304 and 300
  // bytes of pixels need 604 bytes.
  if (LineCount > 0 && uint64_t(Stride) * (LineCount - 1) + FStride > BufferSize) return wicInvalidArg;
  // Lines beyond the declared height are ignored, and padding between lines is left out, so FRows
  // stays tightly packed.
  for (uint32_t i = 0; i < LineCount && FRows.size() < FStride * FHeight; ++i)
    FRows.insert(FRows.end(), Pixels + size_t(Stride) * i, Pixels + size_t(Stride) * i + FStride);
  return wicOK;
}

TPXWICResult TPXWICSingleFrameEncoder::CreateNewFrame(std::unique_ptr<IPXWICBitmapFrameEncode>& Frame,
                                                      TPXWICPropertyBag&) {
  if (FCreated) return wicFail;  // one picture per file
  FCreated = true;
  // The frame is created over FOut, the same buffer that Commit later writes to the stream.
  Frame = FNewFrame(FOut);
  return wicOK;
}

TPXWICResult TPXWICSingleFrameEncoder::Commit() {
  // Nothing reaches the stream until here, and an empty buffer means that no frame has produced
  // any data.
  if (FOut.empty()) return wicFail;
  FStream->WriteBuffer(FOut.data(), int64_t(FOut.size()));
  return wicOK;
}

bool ReadWholeWICInput(TStream* Stream, bool (*Probe)(TStream*), int64_t MaxBytes, std::vector<uint8_t>& Bytes) {
  const int64_t pos = Stream->Position();
  if (!Probe(Stream)) return false;
  // The probe may have moved the stream, and the size is worked out from pos.
  Stream->Seek(pos, soBeginning);
  const int64_t avail = Stream->Size() - pos;
  // The limit is tested before the resize, so an oversized stream costs no memory.
  if (avail <= 0 || avail > MaxBytes) return false;
  Bytes.resize(size_t(avail));
  return pxcodecs_detail::ReadFully(Stream, Bytes.data(), avail) == avail;
}

// Fetches the frame one row at a time and stops at the first failure. Step is signed, so a
// bottom-up target passes its last row in memory as First and a negative Step. RowBytes must fit
// 32 bits because CopyPixels takes it as the stride.
TPXWICResult IPXWICBitmapSource::CopyFrame(uint8_t* First, int64_t Step, uint64_t RowBytes) {
  uint32_t w = 0, h = 0;
  TPXWICResult r = GetSize(w, h);
  if (r < 0 || RowBytes > UINT32_MAX) return r < 0 ? r : wicInvalidArg;
  for (uint32_t y = 0; y < h && r >= 0; ++y) r = CopyPixels(0, y, w, 1, uint32_t(RowBytes), RowBytes, First + Step * int64_t(y));
  return r;
}

// The default answer says there is no direct conversion, and TFormatConverter::CopyFrame then
// falls back to converting row by row.
TPXWICResult IPXWICBitmapSource::CopyFrameAs(TPXWICPixelFormat, uint8_t*, int64_t, uint64_t) {
  return wicUnsupportedPixelFormat;
}

// ---------------------------------------------------------------------------------------------
// Memory source

TPXWICMemorySource::TPXWICMemorySource(uint32_t Width, uint32_t Height, TPXWICPixelFormat Format)
    : FWidth(Width), FHeight(Height), FFormat(Format), FStride(WICRowBytes(Format, Width)) {
  // A stride of 0 catches formats without a known pixel size.
  if (Width == 0 || Height == 0 || FStride == 0 || FStride * Height > kMaxPictureBytes)
    throw EPXException("WIC Failure");
  // The memory is deliberately not cleared, so the pixels are undefined until the owner has filled
  // every row.
  FPixels = std::make_unique_for_overwrite<uint8_t[]>(size_t(FStride * Height));
}

TPXWICResult TPXWICMemorySource::GetSize(uint32_t& Width, uint32_t& Height) {
  Width = FWidth;
  Height = FHeight;
  return wicOK;
}

TPXWICResult TPXWICMemorySource::GetPixelFormat(TPXWICPixelFormat& Format) {
  Format = FFormat;
  return wicOK;
}

TPXWICResult TPXWICMemorySource::GetResolution(double& DpiX, double& DpiY) {
  // Without a known resolution the two outputs are left unchanged, so a caller must look at the
  // result before using them.
  if (FDpiX <= 0 || FDpiY <= 0) return wicNotImpl;
  DpiX = FDpiX;
  DpiY = FDpiY;
  return wicOK;
}

TPXWICResult TPXWICMemorySource::CopyPalette(std::vector<uint32_t>& Colors) {
  if (FFormat != wpf8bppIndexed && FFormat != wpf1bppIndexed) return wicPaletteUnavailable;
  Colors = FPalette;
  return wicOK;
}

// Copies the bits Left .. Left + Width - 1 of a 1-bit row to the start of Dest.
static void CopyRowBits(const uint8_t* Src, uint32_t Left, uint32_t Width, uint8_t* Dest) {
  // From a byte boundary whole bytes can be copied. Bits after Width in the last byte then come
  // from neighbouring pixels, while the slow path leaves them zero.
  if (Left % 8 == 0) {
    std::memcpy(Dest, Src + Left / 8, (Width + 7) / 8);
    return;
  }
  // The loop only sets bits, so the target must start at zero. With Left = 3, pixel 0 is read from
  // bit 0x10 and stored in bit 0x80.
  std::memset(Dest, 0, (Width + 7) / 8);
  for (uint32_t x = 0; x < Width; ++x) {
    const uint32_t s = Left + x;
    if (Src[s >> 3] & (0x80 >> (s & 7))) Dest[x >> 3] |= uint8_t(0x80 >> (x & 7));
  }
}

TPXWICResult TPXWICMemorySource::CopyPixels(uint32_t Left, uint32_t Top, uint32_t Width, uint32_t Count,
                                            uint32_t Stride, uint64_t BufferSize, uint8_t* Buffer) {
  // The sums are made in 64 bits, so a large Left with a large Width cannot wrap round and pass.
  if (!Buffer || uint64_t(Left) + Width > FWidth || uint64_t(Top) + Count > FHeight) return wicInvalidArg;
  const uint64_t bytes = WICRowBytes(FFormat, Width);
  // Must come before the size test, where Count - 1 would wrap for 0.
  if (Count == 0) return wicOK;
  if (Stride < bytes || uint64_t(Stride) * (Count - 1) + bytes > BufferSize) return wicInvalidArg;
  const int32_t bpp = WICBitsPerPixel(FFormat);
  for (uint32_t y = 0; y < Count; ++y) {
    const uint8_t* src = Row(Top + y);
    uint8_t* dst = Buffer + uint64_t(Stride) * y;
    // One-bit rows may start inside a byte and need shifting; the other formats have whole bytes
    // per pixel, so Left 5 at 24 bits is byte 15.
    if (bpp == 1) CopyRowBits(src, Left, Width, dst);
    else std::memcpy(dst, src + uint64_t(Left) * uint64_t(bpp / 8), size_t(bytes));
  }
  return wicOK;
}

// ---------------------------------------------------------------------------------------------
// Format converter

namespace {

// The common form between any two layouts. Sixteen bits a channel let the 48 and 64-bit formats
// pass through without loss.
struct TRGBA16 {
  uint16_t r, g, b, a;
};

// 257 spreads a byte over the full range: 255 becomes 65535 and 128 becomes 0x8080. Narrow takes
// the high byte back, so an 8-bit value survives the round trip exactly.
inline uint16_t Widen(uint8_t v) { return uint16_t(v * 257); }
inline uint8_t Narrow(uint16_t v) { return uint8_t(v >> 8); }

// Copied bytewise because a row buffer gives no promise of 16-bit alignment; the value is in the
// machine's byte order.
uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// One row of any layout as 16-bit RGBA (CMYK through the usual uncalibrated formula).
void ReadRGBA(TPXWICPixelFormat F, const uint8_t* s, uint32_t Width, const std::vector<uint32_t>& Pal, TRGBA16* o) {
  const auto fromPal = [&](uint32_t i) {
    // Entries are laid out as alpha, red, green, blue from the top byte down. An index beyond the
    // palette reads as opaque black, not past the vector's end.
    const uint32_t c = i < Pal.size() ? Pal[i] : 0xFF000000u;
    return TRGBA16{Widen(uint8_t(c >> 16)), Widen(uint8_t(c >> 8)), Widen(uint8_t(c)), Widen(uint8_t(c >> 24))};
  };
  for (uint32_t x = 0; x < Width; ++x) {
    switch (F) {
      case wpf1bppIndexed:
        // The leftmost pixel is the highest bit of its byte.
        o[x] = fromPal((s[x >> 3] >> (7 - (x & 7))) & 1);
        break;
      case wpfBlackWhite: {
        const uint16_t v = ((s[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFFFF : 0;
        o[x] = {v, v, v, 0xFFFF};
        break;
      }
      case wpf8bppIndexed:
        o[x] = fromPal(s[x]);
        break;
      case wpf8bppGray: {
        const uint16_t v = Widen(s[x]);
        o[x] = {v, v, v, 0xFFFF};
        break;
      }
      case wpf16bppGray: {
        const uint16_t v = Get16(s + 2 * x);
        o[x] = {v, v, v, 0xFFFF};
        break;
      }
      case wpf24bppBGR:
        o[x] = {Widen(s[3 * x + 2]), Widen(s[3 * x + 1]), Widen(s[3 * x]), 0xFFFF};
        break;
      case wpf24bppRGB:
        o[x] = {Widen(s[3 * x]), Widen(s[3 * x + 1]), Widen(s[3 * x + 2]), 0xFFFF};
        break;
      case wpf32bppBGRA:
        o[x] = {Widen(s[4 * x + 2]), Widen(s[4 * x + 1]), Widen(s[4 * x]), Widen(s[4 * x + 3])};
        break;
      case wpf32bppRGBA:
        o[x] = {Widen(s[4 * x]), Widen(s[4 * x + 1]), Widen(s[4 * x + 2]), Widen(s[4 * x + 3])};
        break;
      case wpf48bppRGB:
        o[x] = {Get16(s + 6 * x), Get16(s + 6 * x + 2), Get16(s + 6 * x + 4), 0xFFFF};
        break;
      case wpf64bppRGBA:
        o[x] = {Get16(s + 8 * x), Get16(s + 8 * x + 2), Get16(s + 8 * x + 4), Get16(s + 8 * x + 6)};
        break;
      case wpf32bppCMYK: {
        // Here 0 means no ink. Ink 100 with black 55 gives 155 x 200 / 255 = 121, and full black
        // gives 0 whatever the other inks are.
        const uint32_t k = 255u - s[4 * x + 3];
        const auto ch = [&](uint8_t ink) { return Widen(uint8_t((255u - ink) * k / 255u)); };
        o[x] = {ch(s[4 * x]), ch(s[4 * x + 1]), ch(s[4 * x + 2]), 0xFFFF};
        break;
      }
      case wpfUndefined:
        o[x] = {0, 0, 0, 0xFFFF};
        break;
    }
  }
}

// The weights add up to 1000 and 500 rounds to nearest. White reaches 65,535,500 before the
// division, which fits 32 bits and returns exactly 65535.
uint16_t GreyOf(const TRGBA16& p) { return uint16_t((uint32_t(p.r) * 299 + uint32_t(p.g) * 587 + uint32_t(p.b) * 114 + 500) / 1000); }

// Layouts without an alpha channel simply lose it; the colours are not blended with a background.
// Palette and black and white targets would write nothing here, but CreateWICFormatConverter
// refuses them or CopyPixels handles them itself.
void WriteRGBA(TPXWICPixelFormat F, const TRGBA16* p, uint32_t Width, uint8_t* d) {
  for (uint32_t x = 0; x < Width; ++x) {
    switch (F) {
      case wpf8bppGray:
        d[x] = Narrow(GreyOf(p[x]));
        break;
      case wpf16bppGray:
        Put16(d + 2 * x, GreyOf(p[x]));
        break;
      case wpf24bppBGR:
        d[3 * x] = Narrow(p[x].b), d[3 * x + 1] = Narrow(p[x].g), d[3 * x + 2] = Narrow(p[x].r);
        break;
      case wpf24bppRGB:
        d[3 * x] = Narrow(p[x].r), d[3 * x + 1] = Narrow(p[x].g), d[3 * x + 2] = Narrow(p[x].b);
        break;
      case wpf32bppBGRA:
        d[4 * x] = Narrow(p[x].b), d[4 * x + 1] = Narrow(p[x].g), d[4 * x + 2] = Narrow(p[x].r);
        d[4 * x + 3] = Narrow(p[x].a);
        break;
      case wpf32bppRGBA:
        d[4 * x] = Narrow(p[x].r), d[4 * x + 1] = Narrow(p[x].g), d[4 * x + 2] = Narrow(p[x].b);
        d[4 * x + 3] = Narrow(p[x].a);
        break;
      case wpf48bppRGB:
        Put16(d + 6 * x, p[x].r), Put16(d + 6 * x + 2, p[x].g), Put16(d + 6 * x + 4, p[x].b);
        break;
      case wpf64bppRGBA:
        Put16(d + 8 * x, p[x].r), Put16(d + 8 * x + 2, p[x].g), Put16(d + 8 * x + 4, p[x].b);
        Put16(d + 8 * x + 6, p[x].a);
        break;
      case wpf32bppCMYK: {
        const uint8_t r = Narrow(p[x].r), g = Narrow(p[x].g), b = Narrow(p[x].b);
        // Black takes over what all three colours lack. Red 200, green 100, blue 50 give black 55
        // and inks 0, 127 and 191.
        const uint8_t k = uint8_t(255 - std::max({r, g, b}));
        // Pure black has k = 255, for which the division would be by zero.
        const auto ink = [&](uint8_t v) { return k == 255 ? uint8_t(0) : uint8_t((255u - v - k) * 255u / (255u - k)); };
        d[4 * x] = ink(r), d[4 * x + 1] = ink(g), d[4 * x + 2] = ink(b), d[4 * x + 3] = k;
        break;
      }
      default:
        break;
    }
  }
}

// Presents a source in another layout, converting only the rows asked for. The source is borrowed
// and must outlive the converter. The scratch buffers are members reused between calls, so one
// converter must not be used by two threads at once.
class TFormatConverter : public IPXWICBitmapSource {
 public:
  TFormatConverter(IPXWICBitmapSource* Source, TPXWICPixelFormat From, TPXWICPixelFormat To)
      : FSource(Source), FFrom(From), FTo(To) {}

  TPXWICResult GetSize(uint32_t& W, uint32_t& H) override { return FSource->GetSize(W, H); }
  TPXWICResult GetPixelFormat(TPXWICPixelFormat& F) override {
    F = FTo;
    return wicOK;
  }
  TPXWICResult GetResolution(double& X, double& Y) override { return FSource->GetResolution(X, Y); }
  TPXWICResult CopyPalette(std::vector<uint32_t>& Colors) override {
    if (FTo != wpf8bppIndexed && FTo != wpf1bppIndexed) return wicPaletteUnavailable;
    // Valid after widening 1-bit indexes to bytes too, since the indexes keep their values 0 and
    // 1.
    return FSource->CopyPalette(Colors);
  }
  TPXWICResult CopyPixels(uint32_t Left, uint32_t Top, uint32_t Width, uint32_t Count, uint32_t Stride,
                          uint64_t BufferSize, uint8_t* Buffer) override {
    // Equal layouts go straight to the source, which then does all the argument checks.
    if (FFrom == FTo) return FSource->CopyPixels(Left, Top, Width, Count, Stride, BufferSize, Buffer);
    const uint64_t outBytes = WICRowBytes(FTo, Width);
    if (!Buffer || Count == 0 || Stride < outBytes || uint64_t(Stride) * (Count - 1) + outBytes > BufferSize)
      return Count == 0 ? wicOK : wicInvalidArg;
    const uint64_t inBytes = WICRowBytes(FFrom, Width);
    FRow.resize(size_t(inBytes));
    // Loaded on first need and kept. The result is not examined, because the code below has
    // fallback colours for a missing entry.
    if (FPalette.empty() && (FFrom == wpf8bppIndexed || FFrom == wpf1bppIndexed)) FSource->CopyPalette(FPalette);
    for (uint32_t y = 0; y < Count; ++y) {
      // One row at a time keeps the scratch memory small and leaves the check of Left, Top and
      // Width to the source. Rows before a failing one have already been written to Buffer.
      const TPXWICResult r = FSource->CopyPixels(Left, Top + y, Width, 1, uint32_t(inBytes), inBytes, FRow.data());
      if (r < 0) return r;
      uint8_t* d = Buffer + uint64_t(Stride) * y;
      if (FTo == wpf8bppIndexed) {  // from 1bppIndexed
        for (uint32_t x = 0; x < Width; ++x) d[x] = (FRow[x >> 3] >> (7 - (x & 7))) & 1;
      } else if (FTo == wpfBlackWhite) {  // from 1bppIndexed: white where the colour is light
        std::vector<uint32_t>& p = FPalette;
        // Only light pixels set a bit below, so the row must start black.
        std::memset(d, 0, size_t(outBytes));
        for (uint32_t x = 0; x < Width; ++x) {
          const uint32_t i = (FRow[x >> 3] >> (7 - (x & 7))) & 1;
          // Without a palette entry, index 0 counts as black and 1 as white.
          const uint32_t c = i < p.size() ? p[i] : (i ? 0xFFFFFFFFu : 0xFF000000u);
          // 384 is three times 128, so the plain channel sum is compared with mid grey: 128, 128,
          // 128 becomes white, while pure red with 255 becomes black.
          if (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) >= 384) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
      } else if (FFrom == wpf32bppBGRA && FTo == wpf24bppBGR) {
        // Both layouts keep blue first, so the bytes are copied directly without the detour
        // through 16 bits.
        for (uint32_t x = 0; x < Width; ++x)
          d[3 * x] = FRow[4 * x], d[3 * x + 1] = FRow[4 * x + 1], d[3 * x + 2] = FRow[4 * x + 2];
      } else if (FFrom == wpf24bppBGR && FTo == wpf32bppBGRA) {
        for (uint32_t x = 0; x < Width; ++x)
          d[4 * x] = FRow[3 * x], d[4 * x + 1] = FRow[3 * x + 1], d[4 * x + 2] = FRow[3 * x + 2], d[4 * x + 3] = 255;
      } else {
        FWide.resize(Width);
        ReadRGBA(FFrom, FRow.data(), Width, FPalette, FWide.data());
        WriteRGBA(FTo, FWide.data(), Width, d);
      }
    }
    return wicOK;
  }
  TPXWICResult CopyFrame(uint8_t* First, int64_t Step, uint64_t RowBytes) override {
    // The source is asked first whether it can deliver the whole frame in the target layout. Only
    // wicUnsupportedPixelFormat leads to the row-wise way; other errors go back to the caller.
    const TPXWICResult r = FFrom == FTo ? wicUnsupportedPixelFormat : FSource->CopyFrameAs(FTo, First, Step, RowBytes);
    return r == wicUnsupportedPixelFormat ? IPXWICBitmapSource::CopyFrame(First, Step, RowBytes) : r;
  }

 private:
  IPXWICBitmapSource* FSource;
  TPXWICPixelFormat FFrom, FTo;
  std::vector<uint8_t> FRow;
  std::vector<TRGBA16> FWide;
  std::vector<uint32_t> FPalette;
};

}  // namespace

// Returns null for a missing source or an undefined format on either side. An indexed or black and
// white target is possible only from the same format or by the two 1-bit conversions below, since
// other sources would first need their colours reduced to a palette.
std::unique_ptr<IPXWICBitmapSource> CreateWICFormatConverter(IPXWICBitmapSource* Source, TPXWICPixelFormat Target) {
  if (!Source) return nullptr;
  TPXWICPixelFormat from = wpfUndefined;
  if (Source->GetPixelFormat(from) < 0 || from == wpfUndefined || Target == wpfUndefined) return nullptr;
  const bool indexedTarget = Target == wpf8bppIndexed || Target == wpf1bppIndexed || Target == wpfBlackWhite;
  if (from != Target && indexedTarget) {
    const bool ok = (Target == wpf8bppIndexed && from == wpf1bppIndexed) ||
                    (Target == wpfBlackWhite && from == wpf1bppIndexed);
    if (!ok) return nullptr;
  }
  return std::make_unique<TFormatConverter>(Source, from, Target);
}

// ---------------------------------------------------------------------------------------------
// Bitmap wrapper

TPXWICBitmapWrapper::TPXWICBitmapWrapper(TPXBitmap* Bitmap, TPXBitmap* AlphaBitmap)
    : FBitmap(Bitmap), FAlpha(AlphaBitmap) {}

TPXWICResult TPXWICBitmapWrapper::GetSize(uint32_t& Width, uint32_t& Height) {
  // A negative size from the bitmap becomes 0 and cannot turn into a huge unsigned value.
  Width = uint32_t(std::max(0, FBitmap->Width()));
  Height = uint32_t(std::max(0, FBitmap->Height()));
  return wicOK;
}

TPXWICResult TPXWICBitmapWrapper::GetPixelFormat(TPXWICPixelFormat& Format) {
  switch (FBitmap->PixelFormat()) {
    case px1g:
      Format = wpfBlackWhite;
      break;
    case px8p:
      Format = wpf8bppIndexed;
      break;
    case px8g:
      Format = wpf8bppGray;
      break;
    case px16g:
      Format = wpf16bppGray;
      break;
    case px24RGB:
      // A separate alpha bitmap matters only for px24RGB: it turns the reported layout into BGRA,
      // and CopyPixels must then interleave the two bitmaps.
      Format = FAlpha ? wpf32bppBGRA : wpf24bppBGR;
      break;
    case px32RGB:  // its fourth byte is the alpha
      Format = wpf32bppBGRA;
      break;
    case pxCMYK:
      Format = wpf32bppCMYK;
      break;
    case pxRGB48:
      Format = wpf48bppRGB;
      break;
    default:
      return wicNotImpl;
  }
  return wicOK;
}

TPXWICResult TPXWICBitmapWrapper::GetResolution(double& DpiX, double& DpiY) {
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  // These are the program's default values, not a resolution kept with the bitmap.
  DpiX = s->FDefaultDPIX;
  DpiY = s->FDefaultDPIY;
  return wicOK;
}

TPXWICResult TPXWICBitmapWrapper::CopyPalette(std::vector<uint32_t>& Colors) {
  if (FBitmap->PixelFormat() != px8p) return wicPaletteUnavailable;
  const int32_t n = std::clamp(FBitmap->GetPaletteUsed(), 0, 256);
  const TRGB* pal = FBitmap->GetPalette();
  Colors.resize(size_t(n));
  // Bitmap palettes carry no alpha, so each entry is given 0xFF as its top byte.
  for (int32_t i = 0; i < n; ++i)
    Colors[size_t(i)] = 0xFF000000u | uint32_t(pal[i].r) << 16 | uint32_t(pal[i].g) << 8 | pal[i].b;
  return wicOK;
}

TPXWICResult TPXWICBitmapWrapper::CopyPixels(uint32_t Left, uint32_t Top, uint32_t Width, uint32_t Count,
                                             uint32_t Stride, uint64_t BufferSize, uint8_t* Buffer) {
  TPXWICPixelFormat f;
  // Also settles the layout used for the sizes below, so an unsupported bitmap is refused before
  // any pixel is read.
  if (GetPixelFormat(f) < 0) return wicNotImpl;
  uint32_t w, h;
  GetSize(w, h);
  const uint64_t bytes = WICRowBytes(f, Width);
  if (!Buffer || uint64_t(Left) + Width > w || uint64_t(Top) + Count > h) return wicInvalidArg;
  if (Count == 0) return wicOK;
  if (Stride < bytes || uint64_t(Stride) * (Count - 1) + bytes > BufferSize) return wicInvalidArg;
  const TPXPixelFormat pf = FBitmap->PixelFormat();
  for (uint32_t y = 0; y < Count; ++y) {
    const uint8_t* src = FBitmap->Scanline(int32_t(Top + y));
    uint8_t* dst = Buffer + uint64_t(Stride) * y;
    if (pf == px1g) {
      CopyRowBits(src, Left, Width, dst);
    } else if (pf == px24RGB && FAlpha) {
      // The alpha row is indexed like the colour row, one byte per pixel, so FAlpha has to cover
      // the same rows and columns as FBitmap.
      const uint8_t* a = FAlpha->Scanline(int32_t(Top + y));
      for (uint32_t x = 0; x < Width; ++x) {
        const uint8_t* p = src + 3 * uint64_t(Left + x);
        dst[4 * x] = p[0], dst[4 * x + 1] = p[1], dst[4 * x + 2] = p[2], dst[4 * x + 3] = a[Left + x];
      }
    } else {
      const uint64_t bpp = uint64_t(WICBitsPerPixel(f)) / 8;
      std::memcpy(dst, src + Left * bpp, size_t(bytes));
      // The bitmap stores its inks inverted compared with wpf32bppCMYK, so all four bytes are
      // flipped: 0 becomes 255.
      if (pf == pxCMYK)
        for (uint64_t i = 0; i < bytes; ++i) dst[i] = uint8_t(255 - dst[i]);
    }
  }
  return wicOK;
}

// ---------------------------------------------------------------------------------------------
// Registry

void RegisterWICProvider(std::shared_ptr<TPXWICProvider> Provider, bool First) {
  if (!Provider) return;
  std::lock_guard<std::mutex> lock(gProvidersLock);
  auto& list = Providers();
  // The list's order is the order in which WICProviders returns the providers; First puts one
  // ahead of those already there.
  if (First) list.insert(list.begin(), std::move(Provider));
  else list.push_back(std::move(Provider));
}

void UnregisterWICProvider(const TPXWICProvider* Provider) {
  std::lock_guard<std::mutex> lock(gProvidersLock);
  auto& list = Providers();
  // Matches by address, and an unknown pointer changes nothing. A provider whose last reference is
  // dropped here is destroyed while the lock is held, so its destructor must not call back into
  // the registry.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == Provider; }), list.end());
}

// Hands out a copy, so callers go through it without the lock. The shared pointers keep a provider
// alive for them even if it is unregistered meanwhile.
std::vector<std::shared_ptr<TPXWICProvider>> WICProviders() {
  std::lock_guard<std::mutex> lock(gProvidersLock);
  return Providers();
}

// Covers the same file types as WICExtensionOfType; a type added to one belongs in the other as
// well.
TPXWICContainer WICContainerOfType(TPXFileType FileType) {
  using enum TPXWICContainer;
  switch (FileType) {
    case pxftTIFF:
      return wcTiff;
    case pxftGIF:
      return wcGif;
    case pxftJPEG:
      return wcJpeg;
    case pxftBMP:
      return wcBmp;
    case pxftICO:
      return wcIco;
    case pxftPNG:
      return wcPng;
    case pxftHDP:
      return wcWmp;
    case pxftDDS:
      return wcDds;
    case pxftHEIF:
      return wcHeif;
    case pxftWEBP:
      return wcWebp;
    default:
      return wcNone;
  }
}

std::string WICExtensionOfType(TPXFileType FileType) {
  switch (FileType) {
    case pxftTIFF:
      return ".TIFF";
    case pxftGIF:
      return ".GIF";
    case pxftJPEG:
      return ".JPEG";
    case pxftBMP:
      return ".BMP";
    case pxftICO:
      return ".ICO";
    case pxftPNG:
      return ".PNG";
    case pxftHDP:
      return ".WMP";
    case pxftDDS:
      return ".DDS";
    case pxftHEIF:
      return ".HEIC";
    case pxftWEBP:
      return ".WEBP";
    default:
      // The empty string matches the types for which WICContainerOfType gives wcNone.
      return {};
  }
}

// A constant answer that does not depend on whether a provider has been registered.
bool WICAvailable() { return true; }
