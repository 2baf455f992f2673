// The DICOM data set reader: the preamble test, the element loop (sequences nested up to 64
// deep) and the image attributes taken from the top-level elements.
#include <algorithm>
#include <cstring>

#include "codecs/pxcodecs_impl.h"
#include "codecs/pxdicom.h"
#include "codecs/pxdicom_impl.h"
#include "core/hypxutils.h"
#include "core/pxsettings.h"
#include "io/pxiometadata.h"
#include "io/pxioparams.h"
#include "platform/rtl/SysUtils.h"

using namespace pxcodecs_detail;
using namespace pxdicom_detail;

namespace {

// Turns a DICOM stream into a tag list and a read context and then hands both to the pixel
// decoder. DecodeDicomStream tests for the preamble and calls Parse once for each top-level
// element. Parse works out the value representation and length, stores the element and passes
// top-level values to TakeAttribute; sequences go through ParseSequence, which calls Parse again
// for the elements of its items. All of them share one context and one buffered stream, so order
// matters: the transfer syntax sets the byte order of what follows, and the bit depth must be
// known before a palette is sized.
constexpr int32_t kMaxDepth = 64;
// As a length, this marks an element or item that runs up to its delimiter. It reads the same in
// either byte order.
constexpr uint32_t kUndefined = 0xFFFFFFFFu;

inline uint16_t Swap16(uint16_t V) { return static_cast<uint16_t>((V >> 8) | (V << 8)); }
inline uint32_t Swap32(uint32_t V) {
  return (V >> 24) | ((V >> 8) & 0xFF00u) | ((V << 8) & 0xFF0000u) | (V << 24);
}

// Bytes per value of the VRs whose values are numbers in the data set's byte order.
int32_t NumberWidth(int32_t VR) {
  // A width of 0 leaves the bytes alone. AT counts as 2 because a tag is a pair of 16-bit numbers,
  // each swapped by itself.
  switch (VR) {
    case vrUS: case vrSS: case vrOW: case vrUSorSS: return 2;
    case vrUL: case vrSL: case vrFL: case vrOF: return 4;
    case vrFD: return 8;
    case vrAT: return 2;
    default: return 0;
  }
}

// Swaps each value of Data in place to little-endian.
void SwapValues(uint8_t* Data, int64_t Length, int32_t Width) {
  // Width must be above 0 or the loop would not advance. Only whole values are swapped: with
  // Length 5 and Width 2 the pairs at 0 and 2 are reversed and byte 4 stays.
  for (int64_t i = 0; i + Width <= Length; i += Width) std::reverse(Data + i, Data + i + Width);
}

// Reached means that the top-level pixel data was met and parsing can stop; End means that the
// stream ran out within an element's header.
enum class TParse { Continue, Reached, End };

class TElementParser {
 public:
  explicit TElementParser(TDicomReadContext& C) : c_(C), s_(*C.Stream) {}

  TParse Parse(TPXDicomTags* Tags, bool TopLevel, int32_t Depth);

 private:
  bool ReadTag(uint16_t& Group, uint16_t& Element) {
    uint8_t b[4];
    if (ReadFully(&s_, b, 4) != 4) return false;
    Group = GetLE16(b);
    Element = GetLE16(b + 2);
    // Group 0002 is little-endian in every file, so it is recognised before swapping. In a
    // big-endian data set the bytes 00 28 first read as 0x2800 and become 0x0028 here.
    if (!c_.LittleEndian && Group != 0x0002) Group = Swap16(Group), Element = Swap16(Element);
    return true;
  }
  bool ReadLength32(uint32_t& Length, bool Swap) {
    uint8_t b[4];
    if (ReadFully(&s_, b, 4) != 4) return false;
    Length = GetLE32(b);
    if (Swap) Length = Swap32(Length);
    return true;
  }
  int64_t Pos() { return s_.Position(); }
  void Seek(int64_t P) { s_.Seek(P, soBeginning); }
  std::unique_ptr<TPXDicomItems> ParseSequence(uint32_t Length, int32_t Depth, int64_t& Consumed);
  void TakeAttribute(uint16_t Group, uint16_t Element, int32_t VR, const std::vector<uint8_t>& Value, bool HasValue,
                     bool HasNumber, uint32_t Number);

  TDicomReadContext& c_;
  TPXBufferedReadStream& s_;
};

// Reads items until the length is used up, a sequence delimiter comes or another tag turns up.
// Consumed receives the bytes passed, delimiters included, so that the caller can jump behind the
// sequence. The result may be empty but is not null.
std::unique_ptr<TPXDicomItems> TElementParser::ParseSequence(uint32_t Length, int32_t Depth, int64_t& Consumed) {
  auto items = std::make_unique<TPXDicomItems>();
  const int64_t start = Pos();
  const bool undefined = Length == kUndefined;
  const int64_t end = undefined ? c_.StreamSize : std::min<int64_t>(start + Length, c_.StreamSize);
  const bool swap = !c_.LittleEndian;
  bool undefinedItems = false;
  while (Pos() < end) {
    const int64_t at = Pos();
    uint16_t g, e;
    if (!ReadTag(g, e)) break;
    if (g == 0xFFFE && e == 0xE0DD) {  // sequence delimiter
      uint32_t skip;
      ReadLength32(skip, false);
      break;
    }
    if (g != 0xFFFE || e != 0xE000) {
      // The foreign tag is put back and not counted in Consumed, so the caller goes on with it as
      // the next element.
      Seek(at);
      break;
    }
    uint32_t itemLength;
    if (!ReadLength32(itemLength, swap)) break;
    if (itemLength == kUndefined || undefinedItems) {
      // An item ending with its delimiter; every later item of the sequence is taken likewise.
      undefinedItems = true;
      auto item = std::make_unique<TPXDicomTags>();
      item->Sorted = false;
      while (Pos() < c_.StreamSize) {
        const int64_t p = Pos();
        uint16_t ig, ie;
        if (!ReadTag(ig, ie)) break;
        if (ig == 0xFFFE && ie == 0xE00D) {
          uint32_t skip;
          ReadLength32(skip, false);
          break;
        }
        Seek(p);
        // An element that does not move the position would be read again for ever, hence the test
        // against p.
        if (Parse(item.get(), false, Depth + 1) == TParse::End || Pos() <= p) break;
      }
      items->push_back(std::move(item));
      continue;
    }
    if (itemLength == 0) continue;
    const int64_t itemEnd = std::min<int64_t>(Pos() + itemLength, c_.StreamSize);
    auto item = std::make_unique<TPXDicomTags>();
    item->Sorted = false;
    while (Pos() < itemEnd) {
      const int64_t p = Pos();
      if (Parse(item.get(), false, Depth + 1) == TParse::End || Pos() <= p) break;
    }
    // When the elements end early, the rest of the declared length is skipped so that the next
    // item tag is read from the right place.
    if (Pos() < itemEnd) Seek(itemEnd);
    items->push_back(std::move(item));
  }
  Consumed = Pos() - start;
  return items;
}

// Copies the elements that describe the image into the context and ignores the others. HasNumber
// is set only for a single number, so a numeric field keeps its earlier value when the element is
// empty or holds several.
void TElementParser::TakeAttribute(uint16_t Group, uint16_t Element, int32_t VR, const std::vector<uint8_t>& Value,
                                   bool HasValue, bool HasNumber, uint32_t Number) {
  const auto text = [&]() -> std::string {
    if (!HasValue) return std::string();
    const auto* p = reinterpret_cast<const char*>(Value.data());
    return Trim(std::string(p, strnlen(p, Value.size())));
  };
  const auto number = [&](int32_t& Field) {
    if (HasNumber) Field = static_cast<int32_t>(Number);
  };
  // Smallest and largest values are signed when the file says SS, or leaves it open and the
  // pixels are signed.
  const auto pixelValue = [&](int32_t& Field) {
    if (!HasNumber) return;
    // 0xFFFF gives -1 when signed and 65535 otherwise. In ascending tag order (0028,0103) comes
    // earlier, so PixelRepresentation is known by now.
    const bool isSigned = VR == vrSS || (VR == vrUSorSS && c_.PixelRepresentation == 1);
    Field = isSigned ? int32_t(int16_t(uint16_t(Number))) : int32_t(Number & 0xFFFF);
  };
  const uint32_t tag = (uint32_t(Group) << 16) | Element;
  switch (tag) {
    case 0x00020010:
      c_.TransferSyntax = text();
      // A zero byte pads UI values.
      while (!c_.TransferSyntax.empty() && c_.TransferSyntax.back() == '\0') c_.TransferSyntax.pop_back();
      // From here on, ReadTag and Parse swap whatever lies outside group 0002.
      if (c_.TransferSyntax == "1.2.840.10008.1.2.2") c_.LittleEndian = false;
      break;
    case 0x00280002: number(c_.SamplesPerPixel); break;
    case 0x00280006: number(c_.PlanarConfiguration); break;
    case 0x00280010: number(c_.Rows); break;
    case 0x00280011: number(c_.Columns); break;
    case 0x00280103: number(c_.PixelRepresentation); break;
    case 0x00280106: pixelValue(c_.SmallestPixel); break;
    case 0x00280107: pixelValue(c_.LargestPixel); break;
    case 0x00280004: c_.Photometric = UpperCase(text()); break;
    case 0x00280008: c_.FrameCount = std::max(StrToIntDef(text(), 1), 1); break;
    case 0x00280100:
    case 0x00280101: {
      if (!HasNumber) break;
      const auto bits = static_cast<int32_t>(Number & 0xFFFF);
      int32_t& mine = Element == 0x0100 ? c_.BitsAllocated : c_.BitsStored;
      int32_t& other = Element == 0x0100 ? c_.BitsStored : c_.BitsAllocated;
      mine = bits;
      // With 16 bits allocated and 12 stored, both elements give (bits + 7) / 8 = 2 bytes; the
      // maximum makes their order irrelevant.
      c_.BytesPerSample = std::max(c_.BytesPerSample, (bits + 7) / 8);
      // One element alone serves for both fields until the other one arrives and overwrites the
      // borrowed value.
      if (other == 0) other = bits;
      break;
    }
    case 0x00281050: c_.WindowCenter = DicomTextToFloat(text(), kNotSet); break;
    case 0x00281051: c_.WindowWidth = DicomTextToFloat(text(), kNotSet); break;
    case 0x00281052: c_.RescaleIntercept = DicomTextToFloat(text(), 0); break;
    case 0x00281053: c_.RescaleSlope = DicomTextToFloat(text(), 1); break;
    case 0x00281201:
    case 0x00281202:
    case 0x00281203: {
      if (!HasValue) break;
      // At most 65,536 entries: those the data holds, the rest 0.
      const int32_t bits = std::clamp(c_.BitsAllocated, 1, 16);
      std::vector<uint16_t> table(size_t(1) << bits, 0);
      // The - 1 leaves out the extra zero byte that Parse appends: 512 bytes of data arrive as 513
      // and give 256 entries.
      const size_t have = std::min(table.size(), (Value.size() - 1) / 2);
      for (size_t i = 0; i < have; ++i) table[i] = GetLE16(Value.data() + 2 * i);
      (Element == 0x1201 ? c_.RedLut : Element == 0x1202 ? c_.GreenLut : c_.BlueLut) = std::move(table);
      break;
    }
    default:
      break;
  }
}

// Reads one element from the current position. The header is first taken as explicit, with two VR
// letters, and reread as implicit when the letters name no VR.
TParse TElementParser::Parse(TPXDicomTags* Tags, bool TopLevel, int32_t Depth) {
  uint16_t group, element;
  if (!ReadTag(group, element)) return TParse::End;
  const bool swap = !c_.LittleEndian && group != 0x0002;
  int32_t dictVR;
  if (const TPXDicomDictEntry* entry = FindDicomDictEntry(group, element)) {
    dictVR = entry->VR;
  } else {
    uint8_t peek[8];
    const int64_t at = Pos();
    const bool got = ReadFully(&s_, peek, 8) == 8;
    Seek(at);
    // An unknown tag followed by an undefined length and an item tag is taken as a sequence
    // written without a VR. The look ahead has already been undone.
    dictVR = got && GetLE32(peek) == kUndefined && peek[4] == 0xFE && peek[5] == 0xFF && peek[6] == 0x00 &&
                     peek[7] == 0xE0
                 ? vrSQ
                 : vrUN;
  }
  // Private creator elements are LO.
  if ((group & 1) && element >= 0x0010 && element <= 0x00FF) dictVR = vrLO;
  char vrText[2];
  if (ReadFully(&s_, vrText, 2) != 2) return TParse::End;
  const int32_t fileVR = TPXDicomTags::VrFromText(std::string_view(vrText, 2));
  bool longLength;
  // Two bytes that name no VR are the low half of an implicit element's 32-bit length, so they are
  // put back. Group 0002 is exempt here because file meta elements carry their VR.
  if (fileVR >= vrUSorSS && group != 0x0002) {
    Seek(Pos() - 2);  // implicit VR
    longLength = true;
  } else {
    // The file's VR wins where the dictionary leaves it open, and for private elements, whose
    // meaning depends on their creator.
    if (dictVR == vrUN || dictVR == vrUSorSS || ((group & 1) && fileVR < vrUSorSS)) dictVR = fileVR;
    if ((c_.NoPreamble && fileVR >= vrUSorSS) || dictVR == vrNone) {
      Seek(Pos() - 2);
      longLength = true;
    } else if (fileVR == vrOB || fileVR == vrOF || fileVR == vrOW || fileVR == vrSQ || fileVR == vrUN ||
               fileVR == vrUT) {
      // These VRs have two reserved bytes and then a 32-bit length; the others have a 16-bit
      // length right behind the letters.
      Seek(Pos() + 2);
      longLength = true;
    } else {
      longLength = false;
    }
  }
  uint32_t length;
  if (longLength) {
    if (!ReadLength32(length, swap)) return TParse::End;
  } else {
    uint8_t b[2];
    if (ReadFully(&s_, b, 2) != 2) return TParse::End;
    length = swap ? Swap16(GetLE16(b)) : GetLE16(b);
  }

  int32_t size;
  switch (dictVR) {
    case vrSS: case vrUS: case vrUSorSS: size = 2; break;
    case vrFL: case vrSL: case vrUL: size = 4; break;
    case vrFD: size = 8; break;
    default: size = 1; break;
  }
  // Tells a single number from several: a US value of 2 bytes counts 1, one of 4 bytes counts 2
  // and yields no number below. An empty value counts 1 but is stopped by hasValue.
  int64_t count = length == 0 ? 1 : length / size;
  if (length == kUndefined) size = 0, count = 0;

  if (group == 0x7FE0 && element == 0x0010) {
    uint8_t sig[4] = {};
    const int64_t at = Pos();
    ReadFully(&s_, sig, 4);
    Seek(at);
    // The JPEG start is accepted in normal order or with each byte pair swapped. Such data is
    // noted in JpegPixelPos and then read like any other value.
    const bool jpeg = (sig[0] == 0xFF && sig[1] == 0xD8 && sig[2] == 0xFF && sig[3] == 0xE0) ||
                      (sig[0] == 0xD8 && sig[1] == 0xFF && sig[2] == 0xE0 && sig[3] == 0xFF);
    if (jpeg) {
      c_.JpegPixelPos = at;
    } else if (TopLevel) {
      c_.PixelPos = at;
      const TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
      if (!settings || !settings->FDicomAfterPixelData) return TParse::Reached;
    }
  }

  const int64_t valueStart = Pos();
  const int64_t remaining = c_.StreamSize - valueStart;
  std::unique_ptr<TPXDicomItems> items;
  int64_t itemLength = 0;
  // The depth test bounds the recursion between Parse and ParseSequence. A sequence of defined
  // length that is too deep or yields no items is kept as plain bytes below.
  if (dictVR == vrSQ && Depth < kMaxDepth && (length == kUndefined || (length > 0 && length <= remaining))) {
    items = ParseSequence(length, Depth, itemLength);
    if (items->empty()) items.reset();
    Seek(valueStart);
    if (items || length == kUndefined) {
      // The sequence's bytes are skipped; an empty one keeps no data.
      Seek(valueStart + itemLength);
      if (items) Tags->AddTag(group, element, std::move(items), static_cast<int32_t>(itemLength), nullptr, dictVR);
      else Tags->AddTag(group, element, nullptr, 0, nullptr, dictVR);
      return TParse::Continue;
    }
  }

  std::vector<uint8_t> value;
  const bool read = length != kUndefined && length > 0 && int64_t(length) <= remaining;
  if (read) {
    // The length was first checked against the rest of the stream, so it cannot ask for more
    // memory than there is data. The additional byte stays zero and ends text values.
    value.resize(size_t(length) + 1);
    if (ReadFully(&s_, value.data(), length) != int64_t(length)) value.clear();
  }
  const bool hasValue = !value.empty();
  // Values are kept little-endian whatever the file's order, and the number extraction below
  // relies on that.
  if (hasValue && swap) {
    const int32_t width = NumberWidth(dictVR);
    if (width > 0) SwapValues(value.data(), length, width);
  }
  bool hasNumber = false;
  uint32_t number = 0;
  if (hasValue && count == 1 && (size == 1 || size == 2 || size == 4)) {
    hasNumber = true;
    number = size == 1 ? value[0] : size == 2 ? GetLE16(value.data()) : GetLE32(value.data());
  }
  Tags->AddTag(group, element, nullptr, hasValue ? int32_t(length) : 0, hasValue ? value.data() : nullptr, dictVR);
  // Elements inside sequences must not replace the attributes of the main picture.
  if (TopLevel) TakeAttribute(group, element, dictVR, value, hasValue, hasNumber, number);
  return TParse::Continue;
}

}  // namespace

// DICOM separates several values with backslashes and the first one counts: "40\400" gives 40.
// Without a backslash the whole text is used.
double DicomTextToFloat(std::string_view Text, double Default) {
  const size_t cut = Text.find('\\');
  return TextToFloatDef(Trim(std::string(Text.substr(0, cut))), Default);
}

// Needs 132 bytes, 128 of any content and then DICM. The position is put back whether or not they
// match.
bool HasDicomSignature(TStream* Stream) {
  if (!Stream) return false;
  const int64_t at = Stream->Position();
  uint8_t b[132];
  const bool ok = ReadFully(Stream, b, 132) == 132 && std::memcmp(b + 128, "DICM", 4) == 0;
  Stream->Seek(at, soBeginning);
  return ok;
}

void DecodeDicomStream(TStream* Stream, TIOParams* Params, TPXBitmap* Bitmap, bool PreviewOnly,
                       TPXProgressRecord& Progress) {
  RunGuarded(Progress, Stream && Params && (Bitmap || PreviewOnly), [&](TPXAbortFlag& Aborting) {
    const TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
    TDicomReadContext c;
    c.Params = Params;
    c.Progress = Progress;
    c.Stream = std::make_unique<TPXBufferedReadStream>(Stream, 65536, settings && settings->FStreamRelativeOrigin);
    TPXBufferedReadStream& s = *c.Stream;
    c.StreamSize = s.Size();
    const int64_t origin = s.Position();
    uint8_t b[132];
    if (!(ReadFully(&s, b, 132) == 132 && std::memcmp(b + 128, "DICM", 4) == 0)) {
      s.Seek(origin, soBeginning);
      c.NoPreamble = true;
    }
    // The caller's range values are the starting point and stay in force for elements that the
    // data set lacks.
    c.RescaleIntercept = Params->DICOM_RangeValues[0];
    c.RescaleSlope = Params->DICOM_RangeValues[1];
    c.WindowCenter = Params->DICOM_RangeValues[2];
    c.WindowWidth = Params->DICOM_RangeValues[3];
    TPXDicomTags* tags = Params->GetDicomTags();
    tags->Clear();
    TElementParser parser(c);
    while (s.Position() < c.StreamSize) {
      const int64_t at = s.Position();
      const TParse r = parser.Parse(tags, true, 0);
      // Reached, End or a pass without progress ends the loop; what was gathered until then still
      // goes to the pixel decoder.
      if (r != TParse::Continue || s.Position() <= at) break;
    }
    DecodeDicomPixels(c, Bitmap, Params, PreviewOnly, Aborting);
  });
}

// Runs a preview decode without a bitmap and takes the count from its parameters. A null stream or
// an aborted decode gives 0, and the position is restored.
int32_t GetDicomStreamFrameCount(TStream* Stream) {
  if (!Stream) return 0;
  const int64_t at = Stream->Position();
  TIOParams params;
  TPXAbortFlag aborting{false};
  TPXProgressRecord progress;
  ResetProgressRecord(&aborting, true, progress);
  DecodeDicomStream(Stream, &params, nullptr, true, progress);
  Stream->Seek(at, soBeginning);
  return aborting ? 0 : params.ImageCount;
}

int32_t GetDicomFrameCount(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  return GetDicomStreamFrameCount(&file);
}
