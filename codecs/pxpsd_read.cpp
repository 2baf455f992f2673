// The Photoshop reader: header, colour map, resources, layer records with their channels, and
// the merged picture.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codecs/jpegfilt.h"
#include "codecs/pxcodecs_impl.h"
#include "codecs/pxpsd.h"
#include "codecs/pxpsd_impl.h"
#include "core/pxicc.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pxexif.h"
#include "io/pxioparams.h"
#include "io/pxmarkers.h"
#include "platform/rtl/Classes.h"

using namespace pxcodecs_detail;
using namespace pxpsd_detail;

namespace {

// A picture up to this many bytes is allocated whatever the data holds; a larger one only when
// the data could fill at least half of it.
constexpr int64_t kFreeAllocation = int64_t{1} << 20;

// Big-endian reads that note a short read instead of raising.
struct TPsdIn {
  TStream* S = nullptr;
  bool Short = false;

  int64_t Pos() const { return S->Position(); }
  int64_t Left() const { return std::max<int64_t>(0, S->Size() - S->Position()); }
  void SeekTo(int64_t P) { S->Seek(std::clamp<int64_t>(P, 0, S->Size()), soBeginning); }
  bool Read(void* Buffer, int64_t Count) {
    if (Count <= 0) return true;
    if (ReadFully(S, Buffer, Count) == Count) return true;
    Short = true;
    return false;
  }
  uint8_t Byte() {
    uint8_t b = 0;
    Read(&b, 1);
    return b;
  }
  uint16_t Word() {
    uint8_t b[2] = {};
    Read(b, 2);
    return GetBE16(b);
  }
  uint32_t Long() {
    uint8_t b[4] = {};
    Read(b, 4);
    return GetBE32(b);
  }
  uint64_t Int64() {
    uint8_t b[8] = {};
    Read(b, 8);
    return GetBE64(b);
  }
  // A length field: 64-bit in large documents, else 32-bit.
  uint64_t Length(bool Large) { return Large ? Int64() : Long(); }
  // Whether Count bytes from here stay within End (a section's end, at most the stream's).
  bool Fits(uint64_t Count, int64_t End) const {
    const int64_t p = Pos();
    return !Short && p <= End && Count <= uint64_t(End - p);
  }
};

struct TPsdHeader {
  int32_t Version = 0;
  int32_t Channels = 0;
  int64_t Height = 0;
  int64_t Width = 0;
  int32_t Depth = 0;
  int32_t Mode = 0;
};

bool ParseHeader(const uint8_t* B, TPsdHeader& H) {
  if (std::memcmp(B, "8BPS", 4) != 0) return false;
  H.Version = GetBE16(B + 4);
  H.Channels = GetBE16(B + 12);
  H.Height = GetBE32(B + 14);
  H.Width = GetBE32(B + 18);
  H.Depth = GetBE16(B + 22);
  H.Mode = GetBE16(B + 24);
  return (H.Version == 1 || H.Version == 2) && H.Channels >= 1 && H.Channels <= 24 && H.Depth >= 1 &&
         H.Depth <= 16 && H.Mode < 10;
}

// One channel's compressed data in memory: the compression code, the row byte counts (raw data:
// every row RowByteLength) and the rows.
struct TChannelRows {
  const uint8_t* Data = nullptr;
  int64_t Size = 0;
  int64_t Pos = 0;
};

// The reader's state of one read.
struct TPsdReader {
  TPsdIn In;
  TIOParams* Params = nullptr;
  TPXProgressRecord* Progress = nullptr;
  TPXAbortFlag* Aborting = nullptr;
  TPsdHeader Header;
  std::vector<uint8_t> ColorMap;  // 768 bytes or empty
  int32_t TransparentIndex = -1;
  bool LoadLayers = false;
  bool ThumbnailIsPicture = false;
  bool ProfileRead = false;
  TPXBitmap* Target = nullptr;
  int64_t RowsDone = 0;
  int64_t RowsTotal = 0;
  int32_t LastPerCent = -1;

  bool Large() const { return Header.Version == 2; }
  int64_t MaxSide() const { return Large() ? kMaxSideV2 : kMaxSideV1; }

  void ReportRow() {
    ++RowsDone;
    if (!Progress->Event || RowsTotal <= 0) return;
    const auto perCent = static_cast<int32_t>(std::min<int64_t>(100, RowsDone * 100 / RowsTotal));
    if (perCent != LastPerCent) {
      LastPerCent = perCent;
      Progress->Event(Progress->Sender, perCent);
    }
  }
};

// PackBits: n < 128 copies n + 1 bytes, n > 128 repeats the next byte 257 - n times, 128 is a
// no-op. Output beyond Count is dropped; answers whether the input held the whole row.
bool UnpackBits(const uint8_t* In, int64_t InSize, uint8_t* Out, int64_t Count) {
  int64_t i = 0, o = 0;
  while (o < Count && i < InSize) {
    const uint8_t n = In[i++];
    if (n < 128) {
      const int64_t run = n + 1;
      const int64_t avail = std::min<int64_t>(run, InSize - i);
      const int64_t take = std::min<int64_t>(avail, Count - o);
      std::memcpy(Out + o, In + i, static_cast<size_t>(take));
      o += take;
      i += avail;
      if (avail < run) break;
    } else if (n > 128) {
      if (i >= InSize) break;
      const uint8_t v = In[i++];
      const int64_t take = std::min<int64_t>(257 - n, Count - o);
      std::memset(Out + o, v, static_cast<size_t>(take));
      o += take;
    }
  }
  return o >= Count;
}

// Makes Bitmap Width x Height in the pixel format of Depth and Mode (kept when it already is).
bool PrepareChannelBitmap(TPXBitmap* Bitmap, int64_t Width, int64_t Height, int32_t Depth, int32_t Mode,
                          const std::vector<uint8_t>& ColorMap) {
  const TPXPixelFormat f = PsdPixelFormatOf(Depth, Mode);
  if (f == pxNoFormat) return false;
  if (Bitmap->Width() == Width && Bitmap->Height() == Height && Bitmap->PixelFormat() == f) return true;
  if (!Bitmap->Allocate(static_cast<int32_t>(Width), static_cast<int32_t>(Height), f)) return false;
  if (f == px1g) {
    Bitmap->Fill(1);
  } else {
    Bitmap->Fill(0);
  }
  if (f == px8p) {
    for (int32_t i = 0; i < 256; ++i) {
      TRGB c;
      if (ColorMap.size() == 768) {
        c.r = ColorMap[i];
        c.g = ColorMap[256 + i];
        c.b = ColorMap[512 + i];
      } else {
        // Without a colour map the indexes show as a grey ramp.
        c.r = c.g = c.b = static_cast<uint8_t>(i);
      }
      Bitmap->SetPaletteColor(i, c);
    }
  }
  return true;
}

// Places one decoded row of channel Channel into row Y of Bitmap (made by PrepareChannelBitmap).
void PlaceRow(TPXBitmap* Bitmap, int32_t Depth, int32_t Mode, int32_t Channel, int32_t Y, const uint8_t* Row,
              int32_t TransparentIndex) {
  (void)Mode;  // the pixel format made from it says all
  const int32_t w = Bitmap->Width();
  const TPXPixelFormat f = Bitmap->PixelFormat();
  auto alphaRow = [&]() {
    TPXBitmap* a = Bitmap->GetAlphaChannel();
    a->MarkAlphaChanged();
    return a->Scanline(Y);
  };
  const bool sixteen = Depth == 16;
  auto sample8 = [&](int32_t x) { return sixteen ? Row[2 * x] : Row[x]; };
  switch (f) {
    case px1g:
      if (Channel == 0) {
        uint8_t* d = Bitmap->Scanline(Y);
        const int64_t n = RowByteLength(w, 1);
        for (int64_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(~Row[i]);
      }
      return;
    case px8g:
    case px16g: {
      if (Channel == 0) {
        uint8_t* d = Bitmap->Scanline(Y);
        if (f == px8g && sixteen) {
          // A user mask of a 16-bit document: 8 bits like every mask.
          for (int32_t x = 0; x < w; ++x) d[x] = sample8(x);
        } else if (f == px8g) {
          std::memcpy(d, Row, static_cast<size_t>(w));
        } else {
          auto* d16 = reinterpret_cast<uint16_t*>(d);
          for (int32_t x = 0; x < w; ++x) d16[x] = GetBE16(Row + 2 * x);
        }
      } else if (Channel == 1) {
        uint8_t* a = alphaRow();
        for (int32_t x = 0; x < w; ++x) a[x] = sample8(x);
      }
      return;
    }
    case px8p: {
      if (Channel != 0) return;
      std::memcpy(Bitmap->Scanline(Y), Row, static_cast<size_t>(w));
      if (TransparentIndex >= 0) {
        uint8_t* a = alphaRow();
        for (int32_t x = 0; x < w; ++x) a[x] = Row[x] == TransparentIndex ? 0 : 255;
      }
      return;
    }
    case px24RGB: {
      if (Channel <= 2) {
        uint8_t* d = Bitmap->Scanline(Y) + (2 - Channel);
        for (int32_t x = 0; x < w; ++x) d[3 * x] = Row[x];
      } else if (Channel == 3) {
        uint8_t* a = alphaRow();
        std::memcpy(a, Row, static_cast<size_t>(w));
      }
      return;
    }
    case pxRGB48: {
      if (Channel <= 2) {
        auto* d = reinterpret_cast<uint16_t*>(Bitmap->Scanline(Y)) + Channel;
        for (int32_t x = 0; x < w; ++x) d[3 * x] = GetBE16(Row + 2 * x);
      } else if (Channel == 3) {
        uint8_t* a = alphaRow();
        for (int32_t x = 0; x < w; ++x) a[x] = Row[2 * x];
      }
      return;
    }
    case pxCMYK: {
      if (Channel <= 3) {
        uint8_t* d = Bitmap->Scanline(Y) + Channel;
        for (int32_t x = 0; x < w; ++x) d[4 * x] = sample8(x);
      } else if (Channel == 4) {
        uint8_t* a = alphaRow();
        for (int32_t x = 0; x < w; ++x) a[x] = sample8(x);
      }
      return;
    }
    case pxCIELab: {
      if (Channel <= 2) {
        uint8_t* d = Bitmap->Scanline(Y) + Channel;
        const uint8_t shift = Channel == 0 ? 0 : 128;
        for (int32_t x = 0; x < w; ++x) d[3 * x] = static_cast<uint8_t>(sample8(x) - shift);
      } else if (Channel == 3) {
        uint8_t* a = alphaRow();
        for (int32_t x = 0; x < w; ++x) a[x] = sample8(x);
      }
      return;
    }
    default:
      return;
  }
}

// Channel -1 is the transparency of every mode that has an alpha channel.
int32_t PlacementChannel(int32_t Id, int32_t Mode) {
  if (Id != -1) return Id;
  switch (Mode) {
    case kModeGrey:
    case kModeMultichannel:
    case kModeDuotone:
      return 1;
    case kModeRGB:
    case kModeLab:
      return 3;
    case kModeCMYK:
      return 4;
    default:
      return -100;  // no alpha
  }
}

// The least number of bytes that can hold Rows rows of RowBytes bytes each with Compression
// (0 raw, 1 PackBits) and its row table of EntrySize-byte counts.
int64_t LeastChannelBytes(int64_t Rows, int64_t RowBytes, int32_t Compression, int32_t EntrySize) {
  if (Compression == 0) return Rows * RowBytes;
  return Rows * (EntrySize + 2 * ((RowBytes + 127) / 128));
}

// Whether one layer channel's Rows rows each unpack to exactly RowBytes bytes.
bool RowsHoldExactly(const uint8_t* Data, int64_t Size, int64_t Rows, int64_t RowBytes, bool Large) {
  if (Size < 2) return false;
  const int32_t compression = GetBE16(Data);
  if (compression == 0) return Size - 2 == Rows * RowBytes;
  if (compression != 1) return false;
  const int32_t entry = Large ? 4 : 2;
  if ((Size - 2) / entry < Rows) return false;
  int64_t pos = 2 + Rows * entry;
  for (int64_t y = 0; y < Rows; ++y) {
    const uint8_t* e = Data + 2 + y * entry;
    const int64_t n = entry == 4 ? GetBE32(e) : GetBE16(e);
    if (n > Size - pos) return false;
    int64_t out = 0;
    for (int64_t i = pos; i < pos + n && out <= RowBytes;) {
      const uint8_t h = Data[i++];
      if (h < 128) {
        out += h + 1;
        i += h + 1;
      } else if (h > 128) {
        out += 257 - h;
        ++i;
      }
    }
    if (out != RowBytes) return false;
    pos += n;
  }
  return true;
}

// Decodes Rows rows of Channels channels laid out as one compression code followed by a row
// table for all rows of all channels and the rows (the merged picture), or one channel of a
// layer (Channels 1). Place receives (channel index, row, decoded row). Answers false when the
// data ended before the last row.
template <class TPlace>
bool DecodeRows(TPsdReader& R, const uint8_t* Data, int64_t Size, int32_t Channels, int64_t Rows, int64_t RowBytes,
                TPlace&& Place) {
  if (Size < 2) return false;
  const int32_t compression = GetBE16(Data);
  if (compression > 1) return true;  // zip methods: not decoded, skipped by the caller
  int64_t pos = 2;
  const int32_t entry = R.Large() ? 4 : 2;
  const int64_t allRows = Rows * Channels;
  std::vector<uint32_t> counts;
  if (compression == 1) {
    const int64_t have = std::min<int64_t>(allRows, (Size - pos) / entry);
    counts.resize(static_cast<size_t>(have));
    for (int64_t i = 0; i < have; ++i) {
      counts[static_cast<size_t>(i)] = entry == 4 ? GetBE32(Data + pos) : GetBE16(Data + pos);
      pos += entry;
    }
    if (have < allRows) return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(std::max<int64_t>(RowBytes, 1)));
  for (int32_t c = 0; c < Channels; ++c) {
    for (int64_t y = 0; y < Rows; ++y) {
      if (*R.Aborting) return true;
      if (compression == 0) {
        if (Size - pos < RowBytes) return false;
        Place(c, y, Data + pos);
        pos += RowBytes;
      } else {
        const int64_t n = counts[static_cast<size_t>(c * Rows + y)];
        const int64_t avail = std::min<int64_t>(n, Size - pos);
        std::fill(row.begin(), row.end(), 0);
        const bool whole = UnpackBits(Data + pos, avail, row.data(), RowBytes);
        pos += avail;
        if (avail < n) {
          // A cut row keeps what arrived.
          if (whole) Place(c, y, row.data());
          return false;
        }
        Place(c, y, row.data());
      }
      R.ReportRow();
    }
  }
  return true;
}

// Whether a bitmap of Width x Height at Depth and Mode may be allocated for data of DataSize
// bytes holding Channels channels.
bool DataCanFill(TPsdReader& R, int64_t Width, int64_t Height, int32_t Channels, int64_t DataSize, bool FreeAllowance) {
  const TPXPixelFormat f = PsdPixelFormatOf(R.Header.Depth, R.Header.Mode);
  const int64_t bytesPerPixel = f == pxRGB48 ? 6 : f == pxCMYK ? 4 : (f == px24RGB || f == pxCIELab) ? 3 : f == px16g ? 2 : 1;
  const int64_t pictureBytes = Width * Height * bytesPerPixel;
  if (FreeAllowance && pictureBytes <= kFreeAllocation) return true;
  if (DataSize < 2) return false;
  const int64_t least =
      Channels * LeastChannelBytes(Height, RowByteLength(Width, R.Header.Depth), 1, R.Large() ? 4 : 2);
  return DataSize >= least / 2;
}

// ---------------------------------------------------------------------------------------------
// Resources

void HandleResource(TPsdReader& R, int32_t Id, const std::vector<uint8_t>& D) {
  TIOParams* p = R.Params;
  const auto size = static_cast<int64_t>(D.size());
  switch (Id) {
    case 1005:
      if (size > 15) {
        p->SetDpiX(static_cast<int32_t>(GetBE32(D.data()) / 65536));
        p->SetDpiY(static_cast<int32_t>(GetBE32(D.data() + 8) / 65536));
      }
      break;
    case 1028:
      p->IPTC_Info.LoadFromBuffer(D.data(), static_cast<int32_t>(size));
      break;
    case 1036:
      if (size > 27) {
        // A 28-byte header, then the thumbnail as JPEG data.
        TMemoryStream jpeg;
        jpeg.WriteBuffer(D.data() + 28, size - 28);
        jpeg.Seek(0, soBeginning);
        TIOParams scratch;
        TPXAbortFlag flag{false};
        TPXProgressRecord progress;
        progress.Aborting = &flag;
        auto thumb = std::make_unique<TPXBitmap>();
        DecodeJpegStream(&jpeg, nullptr, thumb.get(), &scratch, progress, false, false, false, false, false, false, -1,
                         false);
        if (!flag && !thumb->IsEmpty()) {
          if (p->GetThumbnail && R.Target) {
            R.Target->Assign(thumb.get());
            R.ThumbnailIsPicture = true;
          }
          p->SetExifThumbnail(std::move(thumb));
        }
      }
      break;
    case 1039:
      p->GetInputICCProfile()->LoadFromBuffer(D.data(), static_cast<int32_t>(size));
      R.ProfileRead = p->InputICC() && p->InputICC()->ProfileSize() > 0;
      break;
    case 1047:
      if (size >= 2) R.TransparentIndex = GetBE16(D.data());
      break;
    case 1057:
      if (size >= 5) p->PSD_LoadMerged = D[4] != 0;
      break;
    case 1058:
      if (p->ReadMetadata) {
        const int32_t dx = p->DpiX, dy = p->DpiY;
        if (ReadExifBlock(D.data(), static_cast<int32_t>(size), p, false)) {
          p->SetDpiX(dx);
          p->SetDpiY(dy);
        }
      }
      break;
    case 1060:
      p->SetXmpInfo(std::string_view(reinterpret_cast<const char*>(D.data()), D.size()));
      break;
    default:
      break;
  }
}

void ReadResources(TPsdReader& R) {
  TPsdIn& in = R.In;
  int64_t r = in.Long();
  const int64_t end = in.Pos() + std::min<int64_t>(r, in.Left());
  if (r > in.Left()) in.Short = true;
  r = end - in.Pos();
  while (r > 0) {
    if (in.Pos() & 1) {
      in.Byte();
      if (--r <= 0) break;
    }
    if (r < 4) break;
    char sig[4] = {};
    in.Read(sig, 4);
    r -= 4;
    if (std::memcmp(sig, "8BIM", 4) != 0) break;
    const int32_t id = in.Word();
    const int32_t nameLen = in.Byte();
    int64_t nameField = 1 + nameLen;
    if (nameField & 1) ++nameField;
    in.SeekTo(in.Pos() + nameField - 1);
    const int64_t s = in.Long();
    r -= nameField + 6;
    if (s <= 0 || s > end - in.Pos() || in.Short) break;
    std::vector<uint8_t> data(static_cast<size_t>(s));
    if (!in.Read(data.data(), s)) break;
    HandleResource(R, id, data);
    r -= s;
  }
  in.SeekTo(end);
}

// ---------------------------------------------------------------------------------------------
// Layers

struct TChannelInfo {
  int32_t Id = 0;
  int64_t Length = 0;
};

// The fewest bytes of a layer record: its rectangle, channel count, blend signature and key,
// opacity, clipping, flags, filler and the extra data length.
constexpr int64_t kLeastRecordBytes = 16 + 2 + 4 + 4 + 4 + 4;

struct TLayerRecord {
  int64_t Top = 0, Left = 0, Bottom = 0, Right = 0;
  std::vector<TChannelInfo> Channels;
  std::string Key;
  uint8_t Opacity = 255;
  uint8_t Clipping = 0;
  uint8_t Flags = 0;
  int64_t MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
  std::string Name;
  int64_t Width() const { return Right > Left ? Right - Left : 0; }
  int64_t Height() const { return Bottom > Top ? Bottom - Top : 0; }
  int64_t MaskWidth() const { return MaskRight > MaskLeft ? MaskRight - MaskLeft : 0; }
  int64_t MaskHeight() const { return MaskBottom > MaskTop ? MaskBottom - MaskTop : 0; }
};

int64_t Signed32(uint32_t V) { return static_cast<int32_t>(V); }

// Reads one layer record that must end by InfoEnd; false when a count or length in it does not
// fit there. The channel lengths are checked against the channel data by the caller.
bool ReadLayerRecord(TPsdReader& R, int64_t InfoEnd, TLayerRecord& L) {
  TPsdIn& in = R.In;
  L.Top = Signed32(in.Long());
  L.Left = Signed32(in.Long());
  L.Bottom = Signed32(in.Long());
  L.Right = Signed32(in.Long());
  const int32_t channels = in.Word();
  const int64_t infoSize = R.Large() ? 10 : 6;
  if (!in.Fits(uint64_t(channels) * infoSize, InfoEnd)) return false;
  L.Channels.reserve(static_cast<size_t>(channels));
  for (int32_t i = 0; i < channels; ++i) {
    TChannelInfo c;
    c.Id = static_cast<int16_t>(in.Word());
    const uint64_t len = in.Length(R.Large());
    // Longer than any stream: refused by the caller's check against the channel data.
    c.Length = static_cast<int64_t>(std::min<uint64_t>(len, uint64_t{1} << 62));
    L.Channels.push_back(c);
  }
  char sig[4], key[4];
  in.Read(sig, 4);
  in.Read(key, 4);
  L.Key.assign(key, 4);
  L.Opacity = in.Byte();
  L.Clipping = in.Byte();
  L.Flags = in.Byte();
  in.Byte();
  const uint32_t e = in.Long();
  if (!in.Fits(e, InfoEnd)) return false;
  const int64_t extraEnd = in.Pos() + e;
  // The extra data: the layer mask, the blending ranges, the name and the additional blocks.
  if (!in.Fits(4, extraEnd)) return false;
  const uint32_t m = in.Long();
  if (!in.Fits(m, extraEnd)) return false;
  const int64_t maskEnd = in.Pos() + m;
  if (m >= 16) {
    L.MaskTop = Signed32(in.Long());
    L.MaskLeft = Signed32(in.Long());
    L.MaskBottom = Signed32(in.Long());
    L.MaskRight = Signed32(in.Long());
  }
  in.SeekTo(maskEnd);
  if (in.Fits(4, extraEnd)) {
    const uint32_t ranges = in.Long();
    if (!in.Fits(ranges, extraEnd)) return false;
    in.SeekTo(in.Pos() + ranges);
  }
  if (in.Pos() < extraEnd) {
    const uint8_t nameLen = in.Byte();
    if (!in.Fits(nameLen, extraEnd)) return false;
    L.Name.resize(nameLen);
    in.Read(L.Name.data(), nameLen);
  }
  // The additional information blocks are not used.
  in.SeekTo(extraEnd);
  return !in.Short;
}

// Decodes one layer channel held in Data into Bitmap (of the record's or the mask's size).
void DecodeLayerChannel(TPsdReader& R, TPXBitmap* Bitmap, const uint8_t* Data, int64_t Size, int32_t Channel,
                        int32_t Depth, int32_t Mode, int64_t Rows) {
  const int64_t rowBytes = RowByteLength(Bitmap->Width(), Depth);
  const bool whole = DecodeRows(R, Data, Size, 1, Rows, rowBytes, [&](int32_t, int64_t y, const uint8_t* row) {
    PlaceRow(Bitmap, Depth, Mode, Channel, static_cast<int32_t>(y), row, R.TransparentIndex);
  });
  if (!whole) *R.Aborting = true;
}

void ReadLayers(TPsdReader& R, std::vector<TPXDecodedLayer>* Layers) {
  TPsdIn& in = R.In;
  // The section, its layer information and every record and channel in it must fit in what
  // holds them; a document where one does not is refused.
  auto refuse = [&](int64_t End) {
    *R.Aborting = true;
    in.SeekTo(End);
  };
  const uint64_t sectionLength = in.Length(R.Large());
  if (in.Short) return;
  if (!in.Fits(sectionLength, in.S->Size())) return refuse(in.S->Size());
  const int64_t sectionEnd = in.Pos() + static_cast<int64_t>(sectionLength);
  if (sectionLength == 0) return;
  if (!in.Fits(R.Large() ? 8 : 4, sectionEnd)) return refuse(sectionEnd);
  const uint64_t infoLength = in.Length(R.Large());
  if (!in.Fits(infoLength, sectionEnd)) return refuse(sectionEnd);
  const int64_t infoEnd = in.Pos() + static_cast<int64_t>(infoLength);
  if (infoLength >= 2) {
    int32_t n = static_cast<int16_t>(in.Word());
    R.Params->PSD_MergedTransparency = n < 0;
    n = std::abs(n);
    if ((n > 1 && !R.LoadLayers) || !Layers) {
      in.SeekTo(sectionEnd);
      return;
    }
    if (!in.Fits(uint64_t(n) * kLeastRecordBytes, infoEnd)) return refuse(sectionEnd);
    std::vector<TLayerRecord> records;
    records.reserve(static_cast<size_t>(n));
    const size_t first = Layers->size();
    for (int32_t i = 0; i < n; ++i) {
      TLayerRecord L;
      if (!ReadLayerRecord(R, infoEnd, L)) return refuse(sectionEnd);
      records.push_back(std::move(L));
    }
    // The channel data of every record, one after the other.
    uint64_t channelData = 0;
    for (const TLayerRecord& L : records)
      for (const TChannelInfo& c : L.Channels) {
        channelData += uint64_t(c.Length);
        if (!in.Fits(channelData, infoEnd)) return refuse(sectionEnd);
      }
    R.RowsTotal = 0;
    for (const TLayerRecord& L : records)
      R.RowsTotal += int64_t(L.Channels.size()) * std::min(std::max(L.Height(), L.MaskHeight()), R.MaxSide());
    R.RowsDone = 0;

    const std::string& onlyName = R.Params->PSD_LayerName;
    std::vector<uint8_t> data;
    for (const TLayerRecord& L : records) {
      TPXDecodedLayer layer;
      layer.Bitmap = std::make_unique<TPXBitmap>();
      layer.PosX = static_cast<int32_t>(std::clamp<int64_t>(L.Left, INT32_MIN, INT32_MAX));
      layer.PosY = static_cast<int32_t>(std::clamp<int64_t>(L.Top, INT32_MIN, INT32_MAX));
      layer.Operation = PsdBlendKeyToOperation(L.Key);
      layer.Opacity = L.Opacity / 255.0;
      layer.Name = L.Name;
      layer.Visible = (L.Flags & 2) == 0;
      layer.Cropped = L.Clipping == 0;
      Layers->push_back(std::move(layer));
      const size_t layerIndex = Layers->size() - 1;
      std::optional<size_t> maskIndex;
      const bool wanted = onlyName.empty() || onlyName == L.Name;
      const bool sized = L.Width() > 0 && L.Height() > 0 && L.Width() <= R.MaxSide() && L.Height() <= R.MaxSide();
      int64_t layerData = 0;
      for (const TChannelInfo& c : L.Channels) layerData += c.Length;
      for (const TChannelInfo& c : L.Channels) {
        const int64_t length = c.Length;
        const int64_t channelEnd = in.Pos() + length;
        if (!wanted || *R.Aborting) {
          in.SeekTo(channelEnd);
          continue;
        }
        data.resize(static_cast<size_t>(length));
        if (!in.Read(data.data(), length)) {
          *R.Aborting = true;
          in.SeekTo(channelEnd);
          continue;
        }
        if (c.Id == -2) {
          const int64_t mw = L.MaskWidth(), mh = L.MaskHeight();
          if (mw <= 0 || mh <= 0 || mw > R.MaxSide() || mh > R.MaxSide()) continue;
          // The mask's samples have the document's depth (16, else 8 bits); it keeps 8. A 16-bit
          // document's mask whose rows hold one byte a sample has 8-bit samples: this program
          // wrote them so once.
          const bool sixteen = R.Header.Depth == 16 && !RowsHoldExactly(data.data(), length, mh, mw, R.Large());
          const int32_t maskDepth = sixteen ? 16 : 8;
          if (mw * mh > kFreeAllocation &&
              length < LeastChannelBytes(mh, RowByteLength(mw, maskDepth), 1, R.Large() ? 4 : 2) / 2)
            continue;
          TPXDecodedLayer mask;
          mask.Bitmap = std::make_unique<TPXBitmap>();
          mask.IsMask = true;
          mask.Visible = false;
          mask.PosX = static_cast<int32_t>(std::clamp<int64_t>(L.MaskLeft, INT32_MIN, INT32_MAX));
          mask.PosY = static_cast<int32_t>(std::clamp<int64_t>(L.MaskTop, INT32_MIN, INT32_MAX));
          if (!PrepareChannelBitmap(mask.Bitmap.get(), mw, mh, 8, kModeGrey, R.ColorMap)) continue;
          Layers->insert(Layers->begin() + static_cast<std::ptrdiff_t>(layerIndex + 1), std::move(mask));
          maskIndex = layerIndex + 1;
          DecodeLayerChannel(R, (*Layers)[*maskIndex].Bitmap.get(), data.data(), length, 0, maskDepth, kModeGrey, mh);
          continue;
        }
        const int32_t channel = PlacementChannel(c.Id, R.Header.Mode);
        if (channel < 0 || !sized) continue;
        TPXBitmap* b = (*Layers)[layerIndex].Bitmap.get();
        if (b->IsEmpty()) {
          if (!DataCanFill(R, L.Width(), L.Height(), 1, layerData / std::max<int64_t>(1, int64_t(L.Channels.size())),
                           false))
            continue;
          if (!PrepareChannelBitmap(b, L.Width(), L.Height(), R.Header.Depth, R.Header.Mode, R.ColorMap)) continue;
        }
        DecodeLayerChannel(R, b, data.data(), length, channel, R.Header.Depth, R.Header.Mode, L.Height());
      }
      (void)maskIndex;
    }
    // Layers that came out without pixels go, with a mask right after them.
    for (size_t i = first; i < Layers->size();) {
      TPXDecodedLayer& l = (*Layers)[i];
      if (!l.Bitmap || l.Bitmap->IsEmpty()) {
        size_t count = 1;
        if (!l.IsMask && i + 1 < Layers->size() && (*Layers)[i + 1].IsMask) count = 2;
        Layers->erase(Layers->begin() + static_cast<std::ptrdiff_t>(i),
                      Layers->begin() + static_cast<std::ptrdiff_t>(i + count));
      } else {
        ++i;
      }
    }
  }
  // The global layer mask information is not used.
  in.SeekTo(sectionEnd);
}

// ---------------------------------------------------------------------------------------------
// Merged picture

// The RGB colours of a merged picture whose extra channel is its transparency were stored
// composed over white: take the white back out (grey and CMYK ones are stored as they are).
void UnmatteMerged(TPXBitmap* Bitmap, const TPsdHeader& H) {
  constexpr int32_t colours = 3;
  TPXBitmap* alpha = Bitmap->PeekAlphaChannel();
  if (H.Mode != kModeRGB || H.Channels <= colours || !alpha) return;
  const int32_t samples = colours * Bitmap->Width();
  const bool sixteen = Bitmap->PixelFormat() == pxRGB48;
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const uint8_t* a = alpha->Scanline(y);
    uint8_t* row = Bitmap->Scanline(y);
    for (int32_t i = 0; i < samples; ++i) {
      const uint8_t av = a[i / colours];
      if (av == 255) continue;
      if (sixteen) {
        auto* v = reinterpret_cast<uint16_t*>(row) + i;
        *v = static_cast<uint16_t>(UnmatteSample(*v, av, 65535));
      } else {
        row[i] = static_cast<uint8_t>(UnmatteSample(row[i], av, 255));
      }
    }
  }
}

void ReadMerged(TPsdReader& R, TPXBitmap* Bitmap) {
  TPsdIn& in = R.In;
  const TPsdHeader& h = R.Header;
  const int64_t size = in.Left();
  if (PsdPixelFormatOf(h.Depth, h.Mode) == pxNoFormat || size < 2) {
    *R.Aborting = true;
    return;
  }
  if (!DataCanFill(R, h.Width, h.Height, h.Channels, size, true)) {
    *R.Aborting = true;
    return;
  }
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (!in.Read(data.data(), size)) {
    *R.Aborting = true;
    return;
  }
  if (GetBE16(data.data()) > 1) {
    // Zip-compressed merged pictures are not read.
    *R.Aborting = true;
    return;
  }
  if (!PrepareChannelBitmap(Bitmap, h.Width, h.Height, h.Depth, h.Mode, R.ColorMap)) {
    *R.Aborting = true;
    return;
  }
  Bitmap->RemoveAlphaChannel(false, clWhite);
  R.RowsTotal = int64_t(h.Channels) * h.Height;
  R.RowsDone = 0;
  const int64_t rowBytes = RowByteLength(h.Width, h.Depth);
  const bool whole = DecodeRows(R, data.data(), size, h.Channels, h.Height, rowBytes,
                                [&](int32_t c, int64_t y, const uint8_t* row) {
                                  PlaceRow(Bitmap, h.Depth, h.Mode, c, static_cast<int32_t>(y), row,
                                           R.TransparentIndex);
                                });
  if (!whole) *R.Aborting = true;
  UnmatteMerged(Bitmap, h);
}

void DecodeBody(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress, bool LoadLayers,
                std::vector<TPXDecodedLayer>* Layers, TPXAbortFlag& Aborting) {
  TPsdReader R;
  R.In.S = Stream;
  R.Params = Params;
  R.Progress = &Progress;
  R.Aborting = &Aborting;
  R.LoadLayers = LoadLayers;
  if (Progress.Event) Progress.Event(Progress.Sender, 0);
  uint8_t head[kHeaderSize];
  if (!R.In.Read(head, kHeaderSize) || !ParseHeader(head, R.Header) || R.Header.Width < 1 || R.Header.Height < 1 ||
      R.Header.Width > R.MaxSide() || R.Header.Height > R.MaxSide()) {
    Aborting = true;
    return;
  }
  const TPsdHeader& h = R.Header;
  // A bitmap over a platform bitmap cannot take every pixel format: decode into one of our own.
  std::unique_ptr<TPXBitmap> temp;
  TPXBitmap* target = Bitmap;
  if (Bitmap && Bitmap->Location() == pxTBitmap) {
    temp = std::make_unique<TPXBitmap>();
    target = temp.get();
  }
  R.Target = target;
  Params->SetImageCount(1);
  Params->Width = Params->OriginalWidth = static_cast<int32_t>(h.Width);
  Params->Height = Params->OriginalHeight = static_cast<int32_t>(h.Height);
  Params->BitsPerSample = h.Depth;
  Params->SamplesPerPixel = h.Channels;
  Params->SetDpiX(96);
  Params->SetDpiY(96);
  Params->PSD_MergedTransparency = false;
  Params->PSD_LoadMerged = true;

  // Colour-mode data.
  const int64_t mapLength = R.In.Long();
  if (R.In.Short || mapLength > R.In.Left()) {
    Aborting = true;
    return;
  }
  if (mapLength == 768) {
    R.ColorMap.resize(768);
    R.In.Read(R.ColorMap.data(), 768);
  } else {
    R.In.SeekTo(R.In.Pos() + mapLength);
  }
  ReadResources(R);
  if (!Params->PSD_LoadMerged && !R.ThumbnailIsPicture) R.LoadLayers = true;
  const size_t layersBefore = Layers ? Layers->size() : 0;
  if (!R.ThumbnailIsPicture && !R.In.Short) ReadLayers(R, Layers);
  if (R.In.Short) Aborting = true;
  const bool layersLoaded = R.LoadLayers && Layers && Layers->size() > layersBefore;
  if (target && !layersLoaded && !R.ThumbnailIsPicture && Params->PSD_LayerName.empty() && !Aborting)
    ReadMerged(R, target);

  // The bitmaps made from the file's pixels (not a thumbnail that became the picture).
  std::vector<TPXBitmap*> decoded;
  if (Layers)
    for (size_t i = layersBefore; i < Layers->size(); ++i) {
      TPXDecodedLayer& l = (*Layers)[i];
      if (!l.IsMask && l.Bitmap && !l.Bitmap->IsEmpty()) decoded.push_back(l.Bitmap.get());
    }
  if (target && !target->IsEmpty() && !R.ThumbnailIsPicture) decoded.push_back(target);
  TPXICC* icc = R.ProfileRead ? Params->InputICC() : nullptr;
  if (!Params->NativePixelFormat) {
    // Through the embedded profile when colour management applies to loading.
    const bool managed = icc && icc->IsValid() && GlobalSettingsInstance()->FColorProfileOnLoad &&
                         Params->GetOutputICCProfile()->IsValid();
    for (TPXBitmap* b : decoded) {
      if (b->PixelFormat() == px1g) continue;
      if (managed && icc->ConvertBitmap(b, px24RGB, Params->GetOutputICCProfile())) continue;
      if (b->PixelFormat() != px24RGB) b->SetPixelFormat(px24RGB);
    }
    if (target && R.ThumbnailIsPicture && target->PixelFormat() != px1g && target->PixelFormat() != px24RGB)
      target->SetPixelFormat(px24RGB);
  } else if (icc) {
    for (TPXBitmap* b : decoded) b->ImageProfile()->Assign(icc);
  }
  if (temp && Bitmap) Bitmap->AssignFrom(temp.get(), false);
}

}  // namespace

namespace pxpsd_detail {

TPXPixelFormat PsdPixelFormatOf(int32_t Depth, int32_t Mode) {
  if (Depth == 1 && Mode == kModeBitmap) return px1g;
  if (Depth == 8) {
    switch (Mode) {
      case kModeGrey:
      case kModeMultichannel:
      case kModeDuotone:
        return px8g;
      case kModeIndexed:
        return px8p;
      case kModeRGB:
        return px24RGB;
      case kModeCMYK:
        return pxCMYK;
      case kModeLab:
        return pxCIELab;
      default:
        return pxNoFormat;
    }
  }
  if (Depth == 16) {
    switch (Mode) {
      case kModeGrey:
      case kModeDuotone:
        return px16g;
      case kModeRGB:
        return pxRGB48;
      case kModeCMYK:
        return pxCMYK;
      case kModeLab:
        return pxCIELab;
      default:
        return pxNoFormat;
    }
  }
  return pxNoFormat;
}

}  // namespace pxpsd_detail

bool HasPsdSignature(TStream* Stream) {
  if (!Stream) return false;
  const int64_t pos = Stream->Position();
  uint8_t head[kHeaderSize];
  bool ok = false;
  try {
    TPsdHeader h;
    ok = ReadFully(Stream, head, kHeaderSize) == kHeaderSize && ParseHeader(head, h);
  } catch (...) {
    ok = false;
  }
  Stream->Seek(pos, soBeginning);
  return ok;
}

void DecodePsdStream(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress,
                     bool LoadLayers, std::vector<TPXDecodedLayer>* Layers) {
  RunGuarded(Progress, Stream && Params, [&](TPXAbortFlag& Aborting) {
    DecodeBody(Stream, Bitmap, Params, Progress, LoadLayers, Layers, Aborting);
  });
}
