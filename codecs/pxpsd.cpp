// The Photoshop writer, the blend-key table and the codec's registration.
#include "codecs/pxpsd.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "codecs/jpegfilt.h"
#include "codecs/pxcodecs.h"
#include "codecs/pxcodecs_impl.h"
#include "codecs/pxpsd_impl.h"
#include "core/pxicc.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio_formats.h"
#include "io/pixoranio_registry.h"
#include "io/pxexif.h"
#include "io/pxioparams.h"
#include "io/pxmarkers.h"
#include "layers/pxxLayers.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/CpuFeatures.h"

using namespace pxcodecs_detail;
using namespace pxpsd_detail;

namespace {

struct TBlendKey {
  const char* Key;
  uint8_t Operation;
};

constexpr std::array<TBlendKey, 20> kBlendKeys{{
    {"norm", 0},  {"diff", 2},  {"fdiv", 3},  {"mul ", 4},  {"lite", 8},  {"dark", 9},  {"scrn", 11},
    {"smud", 13}, {"over", 14}, {"hLit", 15}, {"sLit", 17}, {"div ", 18}, {"idiv", 19}, {"vLit", 25},
    {"pLit", 27}, {"lLit", 30}, {"hue ", 34}, {"sat ", 35}, {"colr", 36}, {"lum ", 37},
}};

// ---------------------------------------------------------------------------------------------
// Big-endian writes and patches

struct TPsdOut {
  TStream* S = nullptr;
  bool Large = false;

  int64_t Pos() const { return S->Position(); }
  void Bytes(const void* P, int64_t N) {
    if (N > 0) S->WriteBuffer(P, N);
  }
  void Byte(uint8_t V) { Bytes(&V, 1); }
  void Word(uint32_t V) {
    const uint8_t b[2] = {uint8_t(V >> 8), uint8_t(V)};
    Bytes(b, 2);
  }
  void Long(uint32_t V) {
    const uint8_t b[4] = {uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)};
    Bytes(b, 4);
  }
  void Int64(uint64_t V) {
    Long(static_cast<uint32_t>(V >> 32));
    Long(static_cast<uint32_t>(V));
  }
  // A length field: 64-bit in large documents, else 32-bit.
  void Length(uint64_t V) {
    if (Large) Int64(V);
    else Long(static_cast<uint32_t>(V));
  }
  void PatchLength(int64_t At, uint64_t V) {
    const int64_t here = Pos();
    S->Seek(At, soBeginning);
    Length(V);
    S->Seek(here, soBeginning);
  }
  void PatchLong(int64_t At, uint32_t V) {
    const int64_t here = Pos();
    S->Seek(At, soBeginning);
    Long(V);
    S->Seek(here, soBeginning);
  }
  void Text(const char* T) { Bytes(T, static_cast<int64_t>(std::strlen(T))); }
  // A 32-bit character count and the UTF-16 characters (ASCII here), big-endian.
  void UnicodeString(const char* T) {
    const auto n = static_cast<uint32_t>(std::strlen(T));
    Long(n);
    for (uint32_t i = 0; i < n; ++i) Word(static_cast<uint8_t>(T[i]));
  }
};

// Colour mode and depth of a pixel format; mode -1 when it has none.
void ModeOf(TPXPixelFormat F, int32_t& Mode, int32_t& Depth, int32_t& Channels) {
  Mode = -1;
  Depth = 8;
  Channels = 1;
  switch (F) {
    case px1g: Mode = kModeBitmap, Depth = 1; break;
    case px8p: Mode = kModeIndexed; break;
    case px8g: Mode = kModeGrey; break;
    case px16g: Mode = kModeGrey, Depth = 16; break;
    case px24RGB: Mode = kModeRGB, Channels = 3; break;
    case pxCMYK: Mode = kModeCMYK, Channels = 4; break;
    case pxRGB48: Mode = kModeRGB, Depth = 16, Channels = 3; break;
    case pxCIELab: Mode = kModeLab, Channels = 3; break;
    case px32RGB: Mode = kModeRGB, Channels = 4; break;
    default: break;
  }
}

void ColourRow(TPXBitmap* B, int32_t Channel, int32_t Depth, int32_t Y, std::vector<uint8_t>& Row);

// Dst[x] = Src[3x + Offset] for the first pixels, 16 at a time with SSSE3 where the processor
// has it; answers how many it did (it reads only whole 48-byte groups of the Count pixels).
int32_t GatherEveryThird(const uint8_t* Src, int32_t Offset, uint8_t* Dst, int32_t Count);

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) int32_t GatherEveryThirdSSSE3(const uint8_t* Src, int32_t Offset, uint8_t* Dst,
                                                               int32_t Count) {
  // Output byte j of a group takes byte 3j + Offset of its 48, found in block (3j + Offset) / 16.
  alignas(16) int8_t m[3][16];
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 16; ++j) {
      const int i = 3 * j + Offset - 16 * k;
      m[k][j] = i >= 0 && i < 16 ? int8_t(i) : int8_t(-1);
    }
  const __m128i m0 = _mm_load_si128(reinterpret_cast<const __m128i*>(m[0]));
  const __m128i m1 = _mm_load_si128(reinterpret_cast<const __m128i*>(m[1]));
  const __m128i m2 = _mm_load_si128(reinterpret_cast<const __m128i*>(m[2]));
  int32_t x = 0;
  for (; x + 16 <= Count; x += 16) {
    const uint8_t* g = Src + 3 * size_t(x);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + 32));
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m0), _mm_shuffle_epi8(b, m1)),
                                   _mm_shuffle_epi8(c, m2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + x), v);
  }
  return x;
}

int32_t GatherEveryThird(const uint8_t* Src, int32_t Offset, uint8_t* Dst, int32_t Count) {
  return CpuFeatures().SSSE3 ? GatherEveryThirdSSSE3(Src, Offset, Dst, Count) : 0;
}
#else
int32_t GatherEveryThird(const uint8_t*, int32_t, uint8_t*, int32_t) { return 0; }
#endif

// The bytes of channel Channel of row Y (colour channels 0.., -1 alpha) in file order; with
// Matte the colours are composed over white by the picture's alpha.
void ChannelRow(TPXBitmap* B, int32_t Channel, int32_t Depth, int32_t Y, std::vector<uint8_t>& Row, bool Matte) {
  ColourRow(B, Channel, Depth, Y, Row);
  TPXBitmap* alpha = B->PeekAlphaChannel();
  if (!Matte || Channel < 0 || !alpha) return;
  const uint8_t* a = alpha->Scanline(Y);
  for (int32_t x = 0; x < B->Width(); ++x) {
    if (a[x] == 255) continue;
    if (Depth == 16) {
      const uint32_t v = MatteSample(GetBE16(&Row[2 * size_t(x)]), a[x], 65535);
      Row[2 * size_t(x)] = uint8_t(v >> 8), Row[2 * size_t(x) + 1] = uint8_t(v);
    } else {
      Row[size_t(x)] = static_cast<uint8_t>(MatteSample(Row[size_t(x)], a[x], 255));
    }
  }
}

void ColourRow(TPXBitmap* B, int32_t Channel, int32_t Depth, int32_t Y, std::vector<uint8_t>& Row) {
  const int32_t w = B->Width();
  const TPXPixelFormat f = B->PixelFormat();
  // The alpha, and a user mask (px8g), have 8 bits: in a 16-bit document each goes out as v * 257.
  auto eightBits = [&](const uint8_t* s) {
    if (Depth == 16) {
      Row.resize(size_t(w) * 2);
      for (int32_t x = 0; x < w; ++x) Row[2 * x] = Row[2 * x + 1] = s ? s[x] : 255;
    } else {
      Row.assign(size_t(w), 255);
      if (s) std::memcpy(Row.data(), s, size_t(w));
    }
  };
  if (Channel == -1) {
    TPXBitmap* a = B->PeekAlphaChannel();
    eightBits(a ? a->Scanline(Y) : nullptr);
    return;
  }
  const uint8_t* s = B->Scanline(Y);
  if (f == px8g && Depth == 16) {
    eightBits(s);
    return;
  }
  switch (f) {
    case px1g: {
      const int64_t n = RowByteLength(w, 1);
      Row.resize(size_t(n));
      for (int64_t i = 0; i < n; ++i) Row[i] = static_cast<uint8_t>(~s[i]);
      if (w % 8) Row[n - 1] &= static_cast<uint8_t>(0xFF00 >> (w % 8));
      return;
    }
    case px16g:
    case pxRGB48: {
      const int32_t step = f == px16g ? 1 : 3;
      const auto* s16 = reinterpret_cast<const uint16_t*>(s) + Channel;
      Row.resize(size_t(w) * 2);
      for (int32_t x = 0; x < w; ++x) {
        const uint16_t v = s16[size_t(x) * step];
        Row[2 * x] = uint8_t(v >> 8);
        Row[2 * x + 1] = uint8_t(v);
      }
      return;
    }
    default:
      break;
  }
  Row.resize(size_t(w));
  int32_t step = 1, offset = Channel;
  uint8_t add = 0;
  switch (f) {
    case px24RGB: step = 3, offset = 2 - Channel; break;
    case px32RGB: step = 4, offset = Channel == 3 ? 3 : 2 - Channel; break;
    case pxCMYK: step = 4; break;
    case pxCIELab: step = 3, add = Channel == 0 ? 0 : 128; break;
    default: break;
  }
  // Local pointers: the compiler need not reload the row's address after every byte stored.
  uint8_t* d = Row.data();
  const uint8_t* src = s + offset;
  if (step == 3 && add == 0) {
    for (int32_t x = GatherEveryThird(s, offset, d, w); x < w; ++x) d[x] = src[size_t(x) * 3];
  } else {
    for (int32_t x = 0; x < w; ++x) d[x] = static_cast<uint8_t>(src[size_t(x) * step] + add);
  }
}

// Whether B carries an alpha channel with a pixel that is not fully opaque.
bool HasTransparency(TPXBitmap* B) {
  TPXBitmap* a = B->PeekAlphaChannel();
  if (!a) return false;
  for (int32_t y = 0; y < a->Height(); ++y) {
    const uint8_t* s = a->Scanline(y);
    for (int32_t x = 0; x < a->Width(); ++x)
      if (s[x] != 255) return true;
  }
  return false;
}

// A layer's bitmap ready for writing, in the document's format at the layer's size: the
// layer's own (only read) when it is so already, else a converted copy. The caller's layers
// keep their pictures and formats.
struct TPreparedBitmap {
  std::unique_ptr<TPXBitmap> Own;
  TPXBitmap* Bitmap = nullptr;
  explicit operator bool() const { return Bitmap != nullptr; }
  TPXBitmap* get() const { return Bitmap; }
  TPXBitmap* operator->() const { return Bitmap; }
  void reset() {
    Own.reset();
    Bitmap = nullptr;
  }
};

// A layer ready for writing.
struct TPreparedLayer {
  TPXLayer* Layer = nullptr;
  TPreparedBitmap Bitmap;
  TPreparedBitmap Mask;  // the user mask (px8g), or nil
  TPXLayer* MaskLayer = nullptr;
  int32_t Depth = 8;
  std::vector<int32_t> Ids;
  std::vector<int64_t> LengthAt;
};

TPreparedBitmap PrepareBitmap(TPXLayer* Layer, int32_t Mode, int32_t& Depth, bool IsMask) {
  TPreparedBitmap r;
  TPXBitmap* source = nullptr;
  if (Layer->Kind() == pxlkImage) {
    source = static_cast<TPXImageLayer*>(Layer)->Bitmap();
  } else {
    Layer->CopyToBitmap(r.Own, Layer->GetWidth(), Layer->GetHeight(), true, false);
    source = r.Own.get();
  }
  if (!source || source->IsEmpty()) return {};
  TPXPixelFormat want = px8g;
  if (!IsMask) {
    switch (Mode) {
      case kModeBitmap: want = px1g, Depth = 1; break;
      case kModeGrey: want = Depth == 16 ? px16g : px8g; break;
      case kModeIndexed: want = px8p, Depth = 8; break;
      case kModeRGB: want = Depth == 16 ? pxRGB48 : px24RGB; break;
      case kModeCMYK: want = pxCMYK, Depth = 8; break;
      case kModeLab: want = pxCIELab, Depth = 8; break;
      default: return {};
    }
  }
  const int32_t w = Layer->GetWidth(), h = Layer->GetHeight();
  const bool resize = w > 0 && h > 0 && (source->Width() != w || source->Height() != h);
  if (source->PixelFormat() != want || resize) {
    if (!r.Own) r.Own = TPXBitmap::CreateCopy(source);
    if (r.Own->PixelFormat() != want) r.Own->SetPixelFormat(want);
    if (resize) r.Own->Resample(w, h, Layer->ImageUseResampleFilter() ? Layer->ImageResampleFilter() : rfNone, false, false);
    source = r.Own.get();
  }
  r.Bitmap = source;
  return r;
}

// Writes one channel's rows PackBits-coded after its compression code and row table; answers
// the bytes written.
void WriteChannelRows(TPsdOut& O, TPXBitmap* B, const std::vector<int32_t>& Channels, int32_t Depth,
                      TPXProgressRecord* Progress, bool MergedLayout, bool Matte = false) {
  const int32_t h = B->Height();
  const int32_t entry = O.Large ? 4 : 2;
  std::vector<uint8_t> row;
  const size_t rowBound = PackBitsBound(int32_t(RowByteLength(B->Width(), Depth)));
  // Packed rows gather here and go to the stream a band at a time.
  const size_t capacity = std::max<size_t>(size_t{1} << 18, rowBound);
  const auto band = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  size_t used = 0;
  auto writeTable = [&](const std::vector<uint32_t>& Counts, int64_t At) {
    std::vector<uint8_t> t(Counts.size() * size_t(entry));
    for (size_t i = 0; i < Counts.size(); ++i) {
      uint8_t* p = t.data() + i * size_t(entry);
      if (entry == 4) {
        p[0] = uint8_t(Counts[i] >> 24), p[1] = uint8_t(Counts[i] >> 16), p[2] = uint8_t(Counts[i] >> 8),
        p[3] = uint8_t(Counts[i]);
      } else {
        p[0] = uint8_t(Counts[i] >> 8), p[1] = uint8_t(Counts[i]);
      }
    }
    const int64_t here = O.Pos();
    O.S->Seek(At, soBeginning);
    O.Bytes(t.data(), int64_t(t.size()));
    O.S->Seek(here, soBeginning);
  };
  auto rows = [&](int32_t Channel, std::vector<uint32_t>& Counts) {
    for (int32_t y = 0; y < h; ++y) {
      if (used + rowBound > capacity) {
        O.Bytes(band.get(), int64_t(used));
        used = 0;
      }
      ChannelRow(B, Channel, Depth, y, row, Matte);
      uint8_t* at = band.get() + used;
      const size_t n = size_t(PackBitsEncodeRowTo(row.data(), int32_t(row.size()), at) - at);
      Counts.push_back(static_cast<uint32_t>(n));
      used += n;
    }
    O.Bytes(band.get(), int64_t(used));
    used = 0;
  };
  if (MergedLayout) {
    O.Word(1);
    const int64_t table = O.Pos();
    std::vector<uint32_t> counts;
    counts.reserve(size_t(h) * Channels.size());
    const std::vector<uint8_t> zero(size_t(entry) * size_t(h) * Channels.size(), 0);
    O.Bytes(zero.data(), int64_t(zero.size()));
    for (size_t c = 0; c < Channels.size(); ++c) {
      rows(Channels[c], counts);
      if (Progress && Progress->Event)
        Progress->Event(Progress->Sender, static_cast<int32_t>((c + 1) * 100 / Channels.size()));
    }
    writeTable(counts, table);
  }
}

// One channel of a layer: code, table, rows; answers nothing, the caller patches the length.
void WriteLayerChannel(TPsdOut& O, TPXBitmap* B, int32_t Channel, int32_t Depth) {
  WriteChannelRows(O, B, {Channel}, Depth, nullptr, true);
}

// The transparent index of an indexed picture: the one index all transparent pixels share when
// no opaque pixel uses it; -1 otherwise.
int32_t SharedTransparentIndex(TPXBitmap* B) {
  TPXBitmap* a = B->PeekAlphaChannel();
  if (!a) return -1;
  int32_t index = -1;
  std::array<bool, 256> opaqueUse{};
  for (int32_t y = 0; y < B->Height(); ++y) {
    const uint8_t* s = B->Scanline(y);
    const uint8_t* m = a->Scanline(y);
    for (int32_t x = 0; x < B->Width(); ++x) {
      if (m[x] == 0) {
        if (index >= 0 && index != s[x]) return -1;
        index = s[x];
      } else {
        opaqueUse[s[x]] = true;
      }
    }
  }
  return index >= 0 && !opaqueUse[size_t(index)] ? index : -1;
}

void WriteResource(TPsdOut& O, int32_t Id, const void* Data, int64_t Size) {
  if (O.Pos() & 1) O.Byte(0);
  O.Text("8BIM");
  O.Word(uint32_t(Id));
  O.Word(0);
  O.Long(static_cast<uint32_t>(Size));
  O.Bytes(Data, Size);
}

// The thumbnail resource: a 28-byte header (format 1 for JPEG data, width, height, width x 3,
// width x height x 3, the JPEG data's size, 24 bits per pixel, 1 plane), then the thumbnail
// as JPEG data with the default settings.
bool BuildThumbnail(TPXBitmap* Thumbnail, TMemoryStream& Out) {
  std::unique_ptr<TPXBitmap> copy;
  TPXBitmap* b = Thumbnail;
  if (b->PixelFormat() != px24RGB) {
    copy = TPXBitmap::CreateCopy(b);
    copy->SetPixelFormat(px24RGB);
    b = copy.get();
  }
  TMemoryStream jpeg;
  TIOParams params;
  TPXAbortFlag flag{false};
  TPXProgressRecord progress;
  progress.Aborting = &flag;
  EncodeJpegStream(&jpeg, b, &params, progress);
  if (flag || jpeg.Size() == 0) return false;
  const auto w = static_cast<uint32_t>(b->Width()), h = static_cast<uint32_t>(b->Height());
  TPsdOut o{&Out, false};
  o.Long(1);
  o.Long(w);
  o.Long(h);
  o.Long(w * 3);
  o.Long(w * h * 3);
  o.Long(static_cast<uint32_t>(jpeg.Size()));
  o.Word(24);
  o.Word(1);
  o.Bytes(jpeg.Memory(), jpeg.Size());
  return true;
}

void WriteResources(TPsdOut& O, TIOParams* P, TPXBitmap* Bitmap) {
  const int64_t at = O.Pos();
  O.Long(0);
  {
    std::vector<uint8_t> d(16, 0);
    auto put32 = [&](size_t i, uint32_t v) {
      d[i] = uint8_t(v >> 24), d[i + 1] = uint8_t(v >> 16), d[i + 2] = uint8_t(v >> 8), d[i + 3] = uint8_t(v);
    };
    put32(0, static_cast<uint32_t>(std::max(0, P->DpiX)) << 16);
    d[5] = 1, d[7] = 1;
    put32(8, static_cast<uint32_t>(std::max(0, P->DpiY)) << 16);
    d[13] = 1, d[15] = 1;
    WriteResource(O, 1005, d.data(), 16);
  }
  if (Bitmap->PixelFormat() == px8p) {
    const int32_t t = SharedTransparentIndex(Bitmap);
    if (t >= 0) {
      const uint8_t d[2] = {0, uint8_t(t)};
      WriteResource(O, 1047, d, 2);
    }
  }
  if (P->IPTC_Info.GetCount() > 0) {
    std::vector<uint8_t> b;
    P->IPTC_Info.SaveToBuffer(b, false);
    if (!b.empty()) WriteResource(O, 1028, b.data(), int64_t(b.size()));
  }
  if (TPXICC* icc = P->InputICC(); icc && icc->ProfileSize() > 0)
    WriteResource(O, 1039, icc->ProfileData(), icc->ProfileSize());
  if (TPXBitmap* thumb = P->EXIF_Thumbnail(); thumb && !thumb->IsEmpty()) {
    TMemoryStream d;
    if (BuildThumbnail(thumb, d)) WriteResource(O, 1036, d.Memory(), d.Size());
  }
  {
    TMemoryStream d;
    TPsdOut v{&d, false};
    v.Long(1);
    v.Byte(P->PSD_LoadMerged ? 1 : 0);
    v.UnicodeString("Pixoran 8.7.6");
    v.UnicodeString("Pixoran 8.7.6 2019");
    v.Long(1);
    WriteResource(O, 1057, d.Memory(), d.Size());
  }
  if (!P->XMP_Info.empty()) WriteResource(O, 1060, P->XMP_Info.data(), int64_t(P->XMP_Info.size()));
  if (P->EXIF_HasEXIFData) {
    std::vector<uint8_t> b;
    if (BuildExifBlock(P, b, false) && !b.empty()) WriteResource(O, 1058, b.data(), int64_t(b.size()));
  }
  if (O.Pos() & 1) O.Byte(0);
  O.PatchLong(at, static_cast<uint32_t>(O.Pos() - at - 4));
}

// The name as its bytes, at most 255 of them, cut on a character boundary.
std::string CutName(const std::string& Name) {
  if (Name.size() <= 255) return Name;
  size_t n = 255;
  while (n > 0 && (static_cast<uint8_t>(Name[n]) & 0xC0) == 0x80) --n;
  return Name.substr(0, n);
}

void WriteLayerRecord(TPsdOut& O, TPreparedLayer& L) {
  TPXLayer* layer = L.Layer;
  TPXBitmap* b = L.Bitmap.get();
  const int32_t top = layer->GetPosY(), left = layer->GetPosX();
  O.Long(uint32_t(top));
  O.Long(uint32_t(left));
  O.Long(uint32_t(top + b->Height()));
  O.Long(uint32_t(left + b->Width()));
  int32_t mode, depth, colours;
  ModeOf(b->PixelFormat(), mode, depth, colours);
  L.Ids.clear();
  // Every mode but bitmap writes a transparency channel (opaque without an alpha channel).
  if (mode != kModeBitmap) L.Ids.push_back(-1);
  for (int32_t c = 0; c < colours; ++c) L.Ids.push_back(c);
  if (L.Mask) L.Ids.push_back(-2);
  O.Word(uint32_t(L.Ids.size()));
  for (int32_t id : L.Ids) {
    O.Word(static_cast<uint16_t>(id));
    L.LengthAt.push_back(O.Pos());
    O.Length(0);
  }
  O.Text("8BIM");
  O.Text(PsdOperationToBlendKey(layer->Operation()).c_str());
  O.Byte(static_cast<uint8_t>(std::clamp(layer->Opacity(), 0.0, 1.0) * 255));
  O.Byte(0);
  O.Byte(layer->Visible() ? 0 : 2);
  O.Byte(0);
  const int64_t extraAt = O.Pos();
  O.Long(0);
  if (L.Mask) {
    O.Long(20);
    const int32_t mt = L.MaskLayer->GetPosY(), ml = L.MaskLayer->GetPosX();
    O.Long(uint32_t(mt));
    O.Long(uint32_t(ml));
    O.Long(uint32_t(mt + L.Mask->Height()));
    O.Long(uint32_t(ml + L.Mask->Width()));
    O.Byte(0);
    O.Byte(0);
    O.Word(0);
  } else {
    O.Long(0);
  }
  O.Long(0);
  const std::string name = CutName(layer->Name());
  O.Byte(uint8_t(name.size()));
  O.Bytes(name.data(), int64_t(name.size()));
  while ((O.Pos() - extraAt - 4) % 4) O.Byte(1);
  O.PatchLong(extraAt, static_cast<uint32_t>(O.Pos() - extraAt - 4));
}

void EncodeBody(TStream* Stream, TIOParams* Params, TPXProgressRecord& Progress, TPXBitmap* Bitmap,
                const std::vector<TPXLayer*>& Layers, TPXAbortFlag& Aborting) {
  if (Layers.empty()) Params->PSD_LoadMerged = true;
  TPXBitmap* source = Bitmap;
  if (!source || source->IsEmpty()) {
    for (TPXLayer* l : Layers)
      if (l && !l->IsMask() && l->Kind() == pxlkImage) {
        source = static_cast<TPXImageLayer*>(l)->Bitmap();
        break;
      }
  }
  int32_t mode = -1, depth = 8, channels = 1;
  if (source && !source->IsEmpty()) ModeOf(source->PixelFormat(), mode, depth, channels);
  if (mode < 0) {
    Aborting = true;
    return;
  }
  // Prepared copies of the layers: a mask layer right after a layer is its user mask.
  std::vector<TPreparedLayer> prepared;
  for (size_t i = 0; i < Layers.size(); ++i) {
    TPXLayer* l = Layers[i];
    if (!l || l->IsMask()) continue;
    TPreparedLayer p;
    p.Layer = l;
    p.Depth = depth;
    p.Bitmap = PrepareBitmap(l, mode, p.Depth, false);
    if (!p.Bitmap) continue;
    if (i + 1 < Layers.size() && Layers[i + 1] && Layers[i + 1]->IsMask()) {
      int32_t d = 8;
      p.Mask = PrepareBitmap(Layers[i + 1], mode, d, true);
      if (p.Mask) p.MaskLayer = Layers[i + 1];
    }
    prepared.push_back(std::move(p));
  }

  // A real merged picture with transparency keeps it as one more channel after the colour
  // channels; a negative layer count marks that channel as the merged transparency. Readers
  // take the white out of RGB colours only: those are stored composed over white. Indexed
  // documents mark their transparent index instead.
  const bool mergedAlpha = Params->PSD_LoadMerged && (mode == kModeGrey || mode == kModeRGB || mode == kModeCMYK) &&
                           source->PixelFormat() != px32RGB && HasTransparency(source);
  Params->PSD_MergedTransparency = mergedAlpha;

  TPsdOut O{Stream, Params->PSD_WriterOption};
  // Header.
  O.Text("8BPS");
  O.Word(O.Large ? 2 : 1);
  O.Bytes("\0\0\0\0\0\0", 6);
  O.Word(uint32_t(channels + (mergedAlpha ? 1 : 0)));
  O.Long(uint32_t(source->Height()));
  O.Long(uint32_t(source->Width()));
  O.Word(uint32_t(depth));
  O.Word(uint32_t(mode));
  // Colour map.
  if (source->PixelFormat() == px8p) {
    O.Long(768);
    std::vector<uint8_t> map(768);
    for (int32_t i = 0; i < 256; ++i) {
      TRGB c;
      source->GetPaletteColor(i, c);
      map[i] = c.r, map[256 + i] = c.g, map[512 + i] = c.b;
    }
    O.Bytes(map.data(), 768);
  } else {
    O.Long(0);
  }
  WriteResources(O, Params, source);

  // Layer and mask information.
  const int64_t sectionAt = O.Pos();
  O.Length(0);
  if (!Layers.empty()) {
    const int64_t infoAt = O.Pos();
    O.Length(0);
    if (mode != kModeBitmap && !prepared.empty()) {
      const auto count = static_cast<int32_t>(prepared.size());
      O.Word(static_cast<uint16_t>(mergedAlpha ? -count : count));
      for (TPreparedLayer& p : prepared) WriteLayerRecord(O, p);
      for (size_t i = 0; i < prepared.size(); ++i) {
        TPreparedLayer& p = prepared[i];
        for (size_t c = 0; c < p.Ids.size(); ++c) {
          const int64_t s = O.Pos();
          if (p.Ids[c] == -2) WriteLayerChannel(O, p.Mask.get(), 0, depth == 16 ? 16 : 8);
          else WriteLayerChannel(O, p.Bitmap.get(), p.Ids[c], p.Depth);
          O.PatchLength(p.LengthAt[c], uint64_t(O.Pos() - s));
        }
        p.Bitmap.reset();
        p.Mask.reset();
        if (Progress.Event) Progress.Event(Progress.Sender, static_cast<int32_t>(i * 100 / prepared.size()));
      }
    }
    O.PatchLength(infoAt, uint64_t(O.Pos() - infoAt - (O.Large ? 8 : 4)));
    O.Long(0);  // global layer mask
  }
  O.PatchLength(sectionAt, uint64_t(O.Pos() - sectionAt - (O.Large ? 8 : 4)));

  // The merged picture: the caller's, or white when it says it holds none.
  std::unique_ptr<TPXBitmap> white;
  TPXBitmap* merged = source;
  if (!Params->PSD_LoadMerged) {
    white = TPXBitmap::CreateAllocated(source->Width(), source->Height(), source->PixelFormat());
    if (source->PixelFormat() == px8p) {
      source->CopyPaletteTo(white.get());
      int32_t best = 0, bestSum = -1;
      for (int32_t i = 0; i < 256; ++i) {
        TRGB c;
        source->GetPaletteColor(i, c);
        if (c.r + c.g + c.b > bestSum) bestSum = c.r + c.g + c.b, best = i;
      }
      white->Fill(best);
    } else {
      // All bits set is white in every other format (CMYK holds ink complements); Lab is L 255, a 0, b 0.
      for (int32_t y = 0; y < white->Height(); ++y) {
        uint8_t* d = white->Scanline(y);
        std::memset(d, 0xFF, size_t(white->RowLen()));
        if (source->PixelFormat() == pxCIELab)
          for (int32_t x = 0; x < white->Width(); ++x) d[3 * x + 1] = d[3 * x + 2] = 0;
      }
    }
    merged = white.get();
  }
  std::vector<int32_t> ids;
  for (int32_t c = 0; c < channels; ++c) ids.push_back(c);
  if (mergedAlpha) ids.push_back(-1);
  const bool report = !Layers.empty() || white;
  WriteChannelRows(O, merged, ids, depth, report ? &Progress : nullptr, true, mergedAlpha && mode == kModeRGB);
}

}  // namespace

uint8_t PsdBlendKeyToOperation(std::string_view Key) {
  for (const TBlendKey& k : kBlendKeys)
    if (Key == k.Key) return k.Operation;
  return 0;
}

std::string PsdOperationToBlendKey(uint8_t Operation) {
  const uint8_t op = Operation & 0x7F;
  for (const TBlendKey& k : kBlendKeys)
    if (k.Operation == op) return k.Key;
  return "norm";
}

uint8_t* PackBitsEncodeRowTo(const uint8_t* Row, int32_t Count, uint8_t* Out) {
  int32_t litStart = 0, litCount = 0;
  auto flush = [&]() {
    if (litCount == 0) return;
    *Out++ = static_cast<uint8_t>(litCount - 1);
    std::memcpy(Out, Row + litStart, size_t(litCount));
    Out += litCount;
    litCount = 0;
  };
  int32_t i = 0;
  while (i < Count) {
    // Bytes none of which equals its right neighbour start no run: literals at once.
    if (i + 9 <= Count && litCount + 8 <= 128) {
      uint64_t a, b;
      std::memcpy(&a, Row + i, 8);
      std::memcpy(&b, Row + i + 1, 8);
      const uint64_t m = a ^ b;
      const uint64_t equal = (m - 0x0101010101010101ULL) & ~m & 0x8080808080808080ULL;
      // Up to the first byte that equals its neighbour (the lowest flag is exact) no run starts.
      int32_t k = 8;
      if (equal != 0) k = std::endian::native == std::endian::little ? std::countr_zero(equal) / 8 : 0;
      if (k > 0) {
        if (litCount == 0) litStart = i;
        litCount += k;
        i += k;
        if (litCount == 128) flush();
        continue;
      }
    }
    // The run's length, eight bytes at a time while they all repeat the first.
    int32_t run = 1;
    const uint8_t v = Row[i];
    const uint64_t pattern = 0x0101010101010101ULL * v;
    while (run + 8 <= 128 && i + run + 8 <= Count) {
      uint64_t w;
      std::memcpy(&w, Row + i + run, 8);
      if (w != pattern) break;
      run += 8;
    }
    while (i + run < Count && run < 128 && Row[i + run] == v) ++run;
    if (run >= 4) {
      flush();
      *Out++ = static_cast<uint8_t>(257 - run);
      *Out++ = v;
      i += run;
      continue;
    }
    // A run too short to repeat: its bytes are literals, and so is each shorter run after them.
    const int32_t take = std::min(run, 128 - litCount);
    if (litCount == 0) litStart = i;
    litCount += take;
    i += take;
    if (litCount == 128) flush();
  }
  flush();
  return Out;
}

int32_t PackBitsEncodeRow(const uint8_t* Row, int32_t Count, std::vector<uint8_t>& Out) {
  const size_t before = Out.size();
  Out.resize(before + PackBitsBound(Count));
  uint8_t* end = PackBitsEncodeRowTo(Row, Count, Out.data() + before);
  Out.resize(size_t(end - Out.data()));
  return static_cast<int32_t>(Out.size() - before);
}

void EncodePsdStream(TStream* Stream, TIOParams* Params, TPXProgressRecord& Progress, TPXBitmap* Bitmap,
                     const std::vector<TPXLayer*>& Layers) {
  RunGuarded(Progress, Stream && Params, [&](TPXAbortFlag& Aborting) {
    EncodeBody(Stream, Params, Progress, Bitmap, Layers, Aborting);
  });
}

void RegisterPsdCodec() {
  TPXFormatRow row;
  row.Decode = [](TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress,
                  bool PreviewOnly, std::unique_ptr<TPXMask>&) -> int32_t {
    DecodePsdStream(Stream, PreviewOnly ? nullptr : Bitmap, Params, Progress, false, nullptr);
    return 0;
  };
  row.Encode = [](TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXMask*, TPXProgressRecord& Progress) {
    EncodePsdStream(Stream, Params, Progress, Bitmap, {});
  };
  row.Signature = HasPsdSignature;
  RegisterFormatRow(pxftPSD, std::move(row));
  TPXLayeredCoders coders;
  coders.Decode = [](TStream* Stream, TPXBitmap* Merged, TIOParams* Params, TPXProgressRecord& Progress,
                     std::vector<TPXDecodedLayer>* Layers) -> int32_t {
    DecodePsdStream(Stream, Merged, Params, Progress, Params && Params->PSD_LoadLayers, Layers);
    return 0;
  };
  coders.Encode = [](TStream* Stream, TPXBitmap* Merged, const std::vector<TPXLayer*>& Layers, TIOParams* Params,
                     TPXProgressRecord& Progress) { EncodePsdStream(Stream, Params, Progress, Merged, Layers); };
  RegisterPsdLayeredCoders(std::move(coders));
}
