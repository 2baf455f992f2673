// DirectDraw Surface files: the first surface (the largest mipmap level; the first face of a cube
// map, the first slice of a volume) of uncompressed files described by channel masks (RGB, with
// or without alpha, luminance, alpha only) and of BC1, BC2 and BC3 (DXT1 to DXT5) block files,
// also in the extended header's DXGI formats. The encoder writes uncompressed 32-bit BGRA files
// (A8R8G8B8), or 24-bit BGR ones when the picture has no alpha.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/pxcodecs_impl.h"
#include "codecs/pxwic.h"
#include "platform/rtl/Classes.h"

using namespace pxcodecs_detail;

namespace {

constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;
// Pixel format flags.
constexpr uint32_t ddpfAlphaPixels = 0x1, ddpfAlpha = 0x2, ddpfFourCC = 0x4, ddpfRGB = 0x40,
                   ddpfLuminance = 0x20000;
// Header flags and capabilities the encoder sets.
constexpr uint32_t ddsdCaps = 0x1, ddsdHeight = 0x2, ddsdWidth = 0x4, ddsdPitch = 0x8, ddsdPixelFormat = 0x1000;
constexpr uint32_t ddscapsTexture = 0x1000;
// Larger surfaces are refused: 16384 is the largest texture side of the format's users.
constexpr uint32_t kMaxSide = 1u << 16;

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

enum class TDdsLayout { Masks, BC1, BC2, BC3 };

struct TDdsHeader {
  uint32_t Width = 0, Height = 0;
  TDdsLayout Layout = TDdsLayout::Masks;
  uint32_t Bits = 0;               // bits per pixel of the mask layout
  uint32_t Masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha (luminance in red)
  bool Luminance = false, HasAlpha = false;
  uint32_t DataOffset = 0;  // from the magic number
};

// Reads and checks the header at the stream's position; false when it is no DDS file this
// decoder reads.
bool ReadDdsHeader(TStream* Stream, TDdsHeader& H) {
  uint8_t b[4 + kHeaderSize + 20];
  const int64_t avail = Stream->Size() - Stream->Position();
  if (avail < 4 + kHeaderSize || ReadFully(Stream, b, 4 + kHeaderSize) != 4 + kHeaderSize) return false;
  if (std::memcmp(b, "DDS ", 4) != 0 || GetLE32(b + 4) != kHeaderSize) return false;
  const uint8_t* h = b + 4;
  H.Height = GetLE32(h + 8);
  H.Width = GetLE32(h + 12);
  if (H.Width == 0 || H.Height == 0 || H.Width > kMaxSide || H.Height > kMaxSide) return false;
  const uint8_t* pf = h + 72;
  if (GetLE32(pf) != kPixelFormatSize) return false;
  const uint32_t flags = GetLE32(pf + 4), fourcc = GetLE32(pf + 8);
  H.DataOffset = 4 + kHeaderSize;
  if (flags & ddpfFourCC) {
    uint32_t dxgi = 0;
    if (fourcc == FourCC("DX10")) {
      if (avail < 4 + kHeaderSize + 20 || ReadFully(Stream, b + 4 + kHeaderSize, 20) != 20) return false;
      dxgi = GetLE32(b + 4 + kHeaderSize);
      H.DataOffset += 20;
    }
    if (fourcc == FourCC("DXT1") || dxgi == 71 || dxgi == 72) H.Layout = TDdsLayout::BC1;
    else if (fourcc == FourCC("DXT2") || fourcc == FourCC("DXT3") || dxgi == 74 || dxgi == 75) H.Layout = TDdsLayout::BC2;
    else if (fourcc == FourCC("DXT4") || fourcc == FourCC("DXT5") || dxgi == 77 || dxgi == 78) H.Layout = TDdsLayout::BC3;
    else if (dxgi == 28 || dxgi == 29) {  // R8G8B8A8
      H.Bits = 32;
      H.Masks[0] = 0xFF, H.Masks[1] = 0xFF00, H.Masks[2] = 0xFF0000, H.Masks[3] = 0xFF000000u;
    } else if (dxgi == 87 || dxgi == 91) {  // B8G8R8A8
      H.Bits = 32;
      H.Masks[0] = 0xFF0000, H.Masks[1] = 0xFF00, H.Masks[2] = 0xFF, H.Masks[3] = 0xFF000000u;
    } else if (dxgi == 88 || dxgi == 93) {  // B8G8R8X8
      H.Bits = 32;
      H.Masks[0] = 0xFF0000, H.Masks[1] = 0xFF00, H.Masks[2] = 0xFF;
    } else {
      return false;
    }
    H.HasAlpha = H.Layout != TDdsLayout::Masks || H.Masks[3] != 0;
    return true;
  }
  H.Bits = GetLE32(pf + 12);
  if (H.Bits != 8 && H.Bits != 16 && H.Bits != 24 && H.Bits != 32) return false;
  for (int i = 0; i < 4; ++i) H.Masks[i] = GetLE32(pf + 16 + 4 * i);
  if (flags & ddpfRGB) {
    if (!(flags & ddpfAlphaPixels)) H.Masks[3] = 0;
  } else if (flags & ddpfLuminance) {
    H.Luminance = true;
    H.Masks[1] = H.Masks[2] = 0;
    if (!(flags & ddpfAlphaPixels)) H.Masks[3] = 0;
  } else if (flags & ddpfAlpha) {
    H.Masks[0] = H.Masks[1] = H.Masks[2] = 0;
  } else {
    return false;
  }
  const uint64_t span = H.Bits == 32 ? 0xFFFFFFFFull : (uint64_t(1) << H.Bits) - 1;
  for (const uint32_t m : H.Masks)
    if (m > span) return false;
  if (H.Masks[0] == 0 && H.Masks[3] == 0) return false;
  H.HasAlpha = H.Masks[3] != 0;
  return true;
}

// A channel's value scaled to 0..255 from the bits its mask selects.
struct TMaskChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  uint32_t Max = 0;
  explicit TMaskChannel(uint32_t M) : Mask(M) {
    if (!M) return;
    Shift = std::countr_zero(M);
    Max = M >> Shift;
  }
  uint8_t operator()(uint32_t Pixel, uint8_t Default) const {
    if (!Mask) return Default;
    return uint8_t((uint64_t((Pixel & Mask) >> Shift) * 255 + Max / 2) / Max);
  }
};

// The four colours of a BC1 block's colour part as BGRA; Opaque forces the four-colour mode
// (BC2 and BC3 blocks).
void BlockColours(const uint8_t* B, bool Opaque, uint8_t Out[4][4]) {
  const uint16_t c0 = GetLE16(B), c1 = GetLE16(B + 2);
  // 5- and 6-bit values widened by repeating their top bits.
  const auto expandRounded = [](uint16_t c, uint8_t* o) {
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    o[2] = uint8_t((r << 3) | (r >> 2));
    o[1] = uint8_t((g << 2) | (g >> 4));
    o[0] = uint8_t((b << 3) | (b >> 2));
    o[3] = 255;
  };
  expandRounded(c0, Out[0]);
  expandRounded(c1, Out[1]);
  if (Opaque || c0 > c1) {
    for (int k = 0; k < 3; ++k) {
      Out[2][k] = uint8_t((2 * Out[0][k] + Out[1][k] + 1) / 3);
      Out[3][k] = uint8_t((Out[0][k] + 2 * Out[1][k] + 1) / 3);
    }
    Out[2][3] = Out[3][3] = 255;
  } else {
    for (int k = 0; k < 3; ++k) Out[2][k] = uint8_t((Out[0][k] + Out[1][k] + 1) / 2);
    Out[2][3] = 255;
    Out[3][0] = Out[3][1] = Out[3][2] = Out[3][3] = 0;
  }
}

// Decodes one 4 x 4 block into Pixels (BGRA, 16 pixels row by row).
void DecodeBlock(TDdsLayout Layout, const uint8_t* B, uint8_t Pixels[16][4]) {
  const uint8_t* colour = Layout == TDdsLayout::BC1 ? B : B + 8;
  uint8_t pal[4][4];
  BlockColours(colour, Layout != TDdsLayout::BC1, pal);
  const uint32_t idx = GetLE32(colour + 4);
  for (int i = 0; i < 16; ++i) std::memcpy(Pixels[i], pal[(idx >> (2 * i)) & 3], 4);
  if (Layout == TDdsLayout::BC2) {
    for (int i = 0; i < 16; ++i) Pixels[i][3] = uint8_t(((B[i / 2] >> (4 * (i & 1))) & 15) * 17);
  } else if (Layout == TDdsLayout::BC3) {
    uint8_t a[8];
    a[0] = B[0];
    a[1] = B[1];
    if (a[0] > a[1]) {
      for (int k = 1; k < 7; ++k) a[k + 1] = uint8_t(((7 - k) * a[0] + k * a[1] + 3) / 7);
    } else {
      for (int k = 1; k < 5; ++k) a[k + 1] = uint8_t(((5 - k) * a[0] + k * a[1] + 2) / 5);
      a[6] = 0;
      a[7] = 255;
    }
    uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) bits |= uint64_t(B[2 + k]) << (8 * k);
    for (int i = 0; i < 16; ++i) Pixels[i][3] = a[(bits >> (3 * i)) & 7];
  }
}

class TDdsDecoder : public IPXWICBitmapDecoder {
 public:
  explicit TDdsDecoder(std::shared_ptr<TPXWICMemorySource> Picture) : FPicture(std::move(Picture)) {}
  TPXWICResult GetFrameCount(uint32_t& Count) override {
    Count = 1;
    return wicOK;
  }
  TPXWICResult GetFrame(uint32_t Index, std::unique_ptr<IPXWICBitmapFrameDecode>& Frame) override {
    if (Index != 0 || !FPicture) return wicInvalidArg;
    Frame = std::make_unique<TPXWICMemoryFrame>(FPicture);
    return wicOK;
  }

 private:
  std::shared_ptr<TPXWICMemorySource> FPicture;
};

// Decodes the first surface; nil when the data is short.
std::shared_ptr<TPXWICMemorySource> DecodeSurface(TStream* Stream, const TDdsHeader& H) {
  const uint32_t w = H.Width, h = H.Height;
  if (H.Layout != TDdsLayout::Masks) {
    const uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
    const uint32_t blockBytes = H.Layout == TDdsLayout::BC1 ? 8 : 16;
    const uint64_t need = uint64_t(bw) * bh * blockBytes;
    if (uint64_t(Stream->Size() - Stream->Position()) < need) return nullptr;
    auto pic = std::make_unique<TPXWICMemorySource>(w, h, wpf32bppBGRA);
    std::vector<uint8_t> row(size_t(bw) * blockBytes);
    uint8_t px[16][4];
    bool transparent = false;
    for (uint32_t by = 0; by < bh; ++by) {
      if (ReadFully(Stream, row.data(), int64_t(row.size())) != int64_t(row.size())) return nullptr;
      for (uint32_t bx = 0; bx < bw; ++bx) {
        DecodeBlock(H.Layout, row.data() + size_t(bx) * blockBytes, px);
        for (uint32_t y = 0; y < 4 && by * 4 + y < h; ++y)
          for (uint32_t x = 0; x < 4 && bx * 4 + x < w; ++x) {
            std::memcpy(pic->Row(by * 4 + y) + size_t(bx * 4 + x) * 4, px[y * 4 + x], 4);
            transparent |= px[y * 4 + x][3] != 255;
          }
      }
    }
    if (H.Layout != TDdsLayout::BC1 || transparent) return pic;
    // A BC1 surface that uses no transparent texel is an opaque picture.
    auto opaque = std::make_shared<TPXWICMemorySource>(w, h, wpf24bppBGR);
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* s = pic->Row(y);
      uint8_t* d = opaque->Row(y);
      for (uint32_t x = 0; x < w; ++x, s += 4, d += 3) std::memcpy(d, s, 3);
    }
    return opaque;
  }
  const uint32_t bytes = H.Bits / 8;
  const uint64_t pitch = uint64_t(w) * bytes;
  if (uint64_t(Stream->Size() - Stream->Position()) < pitch * h) return nullptr;
  const TPXWICPixelFormat fmt = H.Luminance && !H.HasAlpha ? wpf8bppGray : H.HasAlpha ? wpf32bppBGRA : wpf24bppBGR;
  auto pic = std::make_unique<TPXWICMemorySource>(w, h, fmt);
  const TMaskChannel red(H.Masks[0]), green(H.Masks[1]), blue(H.Masks[2]), alpha(H.Masks[3]);
  std::vector<uint8_t> line(static_cast<size_t>(pitch));
  for (uint32_t y = 0; y < h; ++y) {
    if (ReadFully(Stream, line.data(), int64_t(pitch)) != int64_t(pitch)) return nullptr;
    uint8_t* out = pic->Row(y);
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* s = line.data() + size_t(x) * bytes;
      uint32_t v = 0;
      for (uint32_t k = 0; k < bytes; ++k) v |= uint32_t(s[k]) << (8 * k);
      const uint8_t r = red(v, 0);
      if (fmt == wpf8bppGray) {
        out[x] = r;
        continue;
      }
      uint8_t* o = out + size_t(x) * (fmt == wpf24bppBGR ? 3 : 4);
      // Luminance fills all three; an alpha-only surface is black with its alpha.
      o[2] = r;
      o[1] = H.Luminance ? r : green(v, 0);
      o[0] = H.Luminance ? r : blue(v, 0);
      if (fmt == wpf32bppBGRA) o[3] = alpha(v, 255);
    }
  }
  return pic;
}

// The rows behind an A8R8G8B8 or R8G8B8 header.
class TDdsFrameEncode : public TPXWICColourFrameEncode {
 public:
  explicit TDdsFrameEncode(std::vector<uint8_t>& Out) : TPXWICColourFrameEncode(Out, kMaxSide) {}
  TPXWICResult Commit() override {
    if (!Complete()) return wicFail;
    uint8_t h[4 + kHeaderSize] = {};
    std::memcpy(h, "DDS ", 4);
    uint8_t* d = h + 4;
    PutLE32(d, kHeaderSize);
    PutLE32(d + 4, ddsdCaps | ddsdHeight | ddsdWidth | ddsdPitch | ddsdPixelFormat);
    PutLE32(d + 8, FHeight);
    PutLE32(d + 12, FWidth);
    PutLE32(d + 16, uint32_t(FStride));
    uint8_t* pf = d + 72;
    PutLE32(pf, kPixelFormatSize);
    PutLE32(pf + 4, ddpfRGB | (FAlpha ? ddpfAlphaPixels : 0));
    PutLE32(pf + 12, FAlpha ? 32 : 24);
    PutLE32(pf + 16, 0xFF0000);
    PutLE32(pf + 20, 0xFF00);
    PutLE32(pf + 24, 0xFF);
    PutLE32(pf + 28, FAlpha ? 0xFF000000u : 0);
    PutLE32(d + 104, ddscapsTexture);
    FOut.assign(h, h + sizeof h);
    FOut.insert(FOut.end(), FRows.begin(), FRows.end());
    return wicOK;
  }
};

class TDdsProvider : public TPXWICProvider {
 public:
  TPXWICCodecDescription DecoderInfo() const override {
    return {"DDS Codec", "{9967CB95-2E85-4AC8-8CA2-7E5D5E0C7A10}", ".dds", "1.0.0", "Quillane"};
  }
  bool Probe(TStream* Stream) override {
    TDdsHeader h;
    return ReadDdsHeader(Stream, h);
  }
  TPXWICResult CreateDecoder(TStream* Stream, std::unique_ptr<IPXWICBitmapDecoder>& Decoder) override {
    const int64_t pos = Stream->Position();
    TDdsHeader h;
    if (!ReadDdsHeader(Stream, h)) return wicBadImage;
    Stream->Seek(pos + h.DataOffset, soBeginning);
    std::shared_ptr<TPXWICMemorySource> pic;
    try {
      pic = DecodeSurface(Stream, h);
    } catch (const EPXException&) {
      return wicOutOfMemory;
    }
    if (!pic) return wicBadImage;
    Decoder = std::make_unique<TDdsDecoder>(std::move(pic));
    return wicOK;
  }
  TPXWICContainer EncoderContainer() const override { return TPXWICContainer::wcDds; }
  TPXWICResult CreateEncoder(TStream* Stream, std::unique_ptr<IPXWICBitmapEncoder>& Encoder) override {
    Encoder = NewSingleFrameEncoder<TDdsFrameEncode>(Stream);
    return wicOK;
  }
};

}  // namespace

std::shared_ptr<TPXWICProvider> CreateDdsProvider() { return std::make_shared<TDdsProvider>(); }
