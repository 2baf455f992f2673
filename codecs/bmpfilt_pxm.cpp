// The small codecs of bmpfilt: portable any-maps (P1 to P6), the wireless bitmap, headerless raw
// pixels and the metafile signatures, with their rows in the front end's format table.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/bmpfilt.h"
#include "codecs/pxcodecs.h"
#include "codecs/pxcodecs_impl.h"
#include "core/hypxutils.h"
#include "core/hypxutils_streams.h"
#include "core/pxkernels_bits.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio_registry.h"
#include "io/pxcolorrows.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/System.h"

using namespace pxcodecs_detail;

namespace {

// A picture up to this many bytes is allocated whatever the stream holds; a larger one only
// when the stream holds at least half its data (a short file reads as far as it goes).
constexpr int64_t kFreeAllocation = int64_t{1} << 20;

// A stream that can't tell its size or position counts as having nothing left. AllocationFits then
// still admits pictures up to kFreeAllocation, so small files from such streams can be read.
int64_t BytesLeft(TStream* Stream) {
  try {
    const int64_t size = Stream->Size(), pos = Stream->Position();
    if (size >= 0 && pos >= 0) return std::max<int64_t>(size - pos, 0);
  } catch (const std::exception&) {
  }
  return 0;
}

// Keeps a tiny file with huge dimensions in its header from claiming memory. A 2000 x 2000 P6 map
// with one-byte samples needs 12,000,000 bytes, so it passes when at least 6,000,000 are left.
bool AllocationFits(int64_t PictureBytes, int64_t DataNeeded, int64_t Left) {
  return PictureBytes <= kFreeAllocation || DataNeeded <= 2 * Left;
}

void Report(TPXProgressRecord& Progress, int32_t Value) {
  if (Progress.Event) Progress.Event(Progress.Sender, Value);
}

// These formats carry no resolution, so the defaults replace whatever an earlier picture left in
// Params.
void SetDefaultResolution(TIOParams* Params) {
  Params->SetDpiX(DefaultDpiX());
  Params->SetDpiY(DefaultDpiY());
}

// ---------------------------------------------------------------------------------------------
// Any-map tokens

bool IsAlnum(int C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }

// Answers 0 to 255 or -1; the int return keeps a byte of 255 apart from the end of the stream.
int ReadChar(TStream* Stream) {
  uint8_t c;
  return Stream->Read(&c, 1) == 1 ? c : -1;
}

// Compares as unsigned bytes. As signed characters, bytes from 128 up would be negative and would
// be cut off as if they were blanks.
std::string Trimmed(const std::string& S) {
  size_t a = 0, b = S.size();
  while (a < b && static_cast<uint8_t>(S[a]) <= ' ') ++a;
  while (b > a && static_cast<uint8_t>(S[b - 1]) <= ' ') --b;
  return S.substr(a, b - a);
}

// The next token: a run of letters and digits (the character after it consumed), or a comment
// as "#" and its trimmed text; empty at the end of the stream. Runs are cut at 64 characters.
std::string ReadPxmToken(TStream* Stream) {
  int c;
  do {
    // Everything that is neither a letter, a digit nor '#' separates tokens, so blanks, tabs and
    // line breaks are treated alike.
    c = ReadChar(Stream);
  } while (c >= 0 && !IsAlnum(c) && c != '#');
  if (c < 0) return {};
  std::string token;
  if (c == '#') {
    std::string text;
    for (c = ReadChar(Stream); c >= 0 && c != '\n' && c != '\r'; c = ReadChar(Stream))
      if (text.size() < 4096) text += static_cast<char>(c);
    // The leading '#' stays, so even an empty comment gives a token that isn't empty and can't be
    // taken for the end of the stream. Text beyond 4096 characters is read but dropped.
    return "#" + Trimmed(text);
  }
  // Consuming exactly one character after the run matters for the binary maps: after the last
  // header number a single separator stands before the pixels, and skipping more could swallow
  // pixel bytes that look like blanks.
  while (c >= 0 && IsAlnum(c)) {
    if (token.size() < 64) token += static_cast<char>(c);
    c = ReadChar(Stream);
  }
  return token;
}

// A decimal number of the token, -1 when it is none or too large.
int64_t TokenNumber(const std::string& Token) {
  // Twelve digits fit easily into 64 bits, so the loop needs no overflow check. A run cut at 64
  // characters is still longer than 12 and is refused, not read as a smaller number.
  if (Token.empty() || Token.size() > 12) return -1;
  int64_t v = 0;
  for (char c : Token) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The next sample of a plain map: the next non-comment token's number (0 when it is none), or
// -1 at the end of the stream.
int64_t NextSample(TStream* Stream) {
  for (;;) {
    const std::string t = ReadPxmToken(Stream);
    if (t.empty()) return -1;
    if (t[0] == '#') continue;
    // Words that aren't numbers become 0 here, which leaves -1 free to mean the end of the stream
    // alone.
    return std::max<int64_t>(TokenNumber(t), 0);
  }
}

// Scales by whole-number division, rounding down: 7 of 15 gives 7 * 255 / 15 = 119. Samples above
// MaxVal are held at 255, so 20 of 15 doesn't wrap round. MaxVal must not be 0; DecodePxmStream
// checks that before the first call.
uint8_t Scale8(int64_t V, int64_t MaxVal) { return static_cast<uint8_t>(std::min<int64_t>(V * 255 / MaxVal, 255)); }
uint16_t Scale16(int64_t V, int64_t MaxVal) {
  return static_cast<uint16_t>(std::min<int64_t>(V * 65535 / MaxVal, 65535));
}

// Width and Height stay -1 until a valid number is read. MaxVal keeps its 1 for P1 and P4, which
// have no such field, and so passes the decoder's range check.
struct TPxmHeader {
  std::string Magic;
  int64_t Width = -1;
  int64_t Height = -1;
  int64_t MaxVal = 1;
};

// Reads the header, collecting comments; false when the stream ended before it was complete.
bool ReadPxmHeader(TStream* Stream, TPxmHeader& H, std::vector<std::string>* Comments) {
  // Counts the fields read so far. Comments don't advance it, so they may stand between the
  // header's fields or before the magic.
  int field = 0;
  for (;;) {
    const std::string t = ReadPxmToken(Stream);
    if (t.empty()) return false;
    if (t[0] == '#') {
      if (Comments) Comments->push_back(t.substr(1));
      continue;
    }
    switch (field++) {
      case 0: H.Magic = t; break;
      case 1: H.Width = TokenNumber(t); break;
      case 2:
        H.Height = TokenNumber(t);
        // Bitmaps end their header with the height; reading one token more would eat into the
        // pixels.
        if (H.Magic == "P1" || H.Magic == "P4") return true;
        break;
      // Bad numbers are stored as -1 and still count as a complete header, so the caller must
      // check the ranges.
      default: H.MaxVal = TokenNumber(t); return true;
    }
  }
}

bool IsPxmMagic(const std::string& M) { return M.size() == 2 && M[0] == 'P' && M[1] >= '1' && M[1] <= '6'; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Any-maps

bool HasPxmSignature(TStream* Stream) {
  if (!Stream) return false;
  const int64_t pos = Stream->Position();
  bool result = false;
  try {
    TPXBufferedReadStream s(Stream, 1024, true);
    std::string magic;
    int64_t w = -1, h = -1;
    int n = 0;
    // Accepts when the first token that isn't a comment is P1 to P6 and two positive numbers
    // follow. The limit of 501 tokens, comments included, bounds the search in files with very
    // many comments; other files drop out at the first wrong magic.
    for (int tokens = 0; tokens < 501; ++tokens) {
      const std::string t = ReadPxmToken(&s);
      if (t.empty()) break;
      if (t[0] == '#') continue;
      if (n == 0) {
        magic = t;
        if (!IsPxmMagic(magic)) break;
      } else if (n == 1) {
        w = TokenNumber(t);
      } else {
        h = TokenNumber(t);
        result = w > 0 && h > 0;
        break;
      }
      ++n;
    }
  } catch (const std::exception&) {
    result = false;
  }
  // Runs after the buffered reader is gone and on success as well as failure. The reader takes
  // blocks ahead, so the next test or the decoder would otherwise start at the wrong place.
  Stream->Seek(pos, soBeginning);
  return result;
}

// Reads the header, fills Params, checks that the picture is plausible for the stream, allocates
// it and converts row by row. PreviewOnly stops once Params is filled, which is why Bitmap may
// then be null. Failures set the abort flag; data that ends early sets it too, but the rows read
// until then stay in Bitmap.
void DecodePxmStream(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress,
                     bool PreviewOnly) {
  RunGuarded(Progress, Stream && Params && (Bitmap || PreviewOnly), [&](TPXAbortFlag& aborting) {
    TPXBufferedReadStream s(Stream, 65536, true);
    Params->PXM_Comments.clear();
    TPxmHeader h;
    const bool complete = ReadPxmHeader(&s, h, &Params->PXM_Comments);
    const std::string& m = h.Magic;
    // The upper bounds make the casts to 32 bits below exact, and ht can't be 0 where it divides
    // 100.
    if (!complete || h.Width <= 0 || h.Height <= 0 || h.Width > INT32_MAX || h.Height > INT32_MAX) {
      aborting = true;
      return;
    }
    const auto w = static_cast<int32_t>(h.Width), ht = static_cast<int32_t>(h.Height);
    Params->FreeColorMap();
    Params->Width = Params->OriginalWidth = w;
    Params->Height = Params->OriginalHeight = ht;
    SetDefaultResolution(Params);
    Params->SetImageCount(1);
    Progress.PerCentPerUnit = 100.0 / ht;
    Progress.Count = 0;

    const int64_t maxVal = h.MaxVal;
    // Binary maps store samples in one byte up to a maximum of 255 and in two bytes above it.
    const bool wide = maxVal >= 256;
    // A maximum of 0 would divide by zero in Scale8 and Scale16, and above 65535 a sample wouldn't
    // fit in two bytes.
    if (!IsPxmMagic(m) || maxVal < 1 || maxVal > 65535) {
      aborting = true;
      return;
    }
    const char kind = m[1];
    const bool bitmap = kind == '1' || kind == '4';
    const bool colour = kind == '3' || kind == '6';
    // 16 is reported for binary maps with wide samples: P5 with a maximum of 4095 gives 16. P2
    // with the same maximum gives 8, since plain maps are reduced to 8 bits.
    Params->BitsPerSample = bitmap ? 1 : (kind == '5' || kind == '6') && wide ? 16 : 8;
    Params->SamplesPerPixel = colour ? 3 : 1;
    if (PreviewOnly) return;
    // No stream holds that many pixels; the sizes below stay within 64 bits.
    if (int64_t(w) * ht > INT64_MAX / 8) {
      aborting = true;
      return;
    }

    // Wide samples keep their 16 bits only when the caller asks for native formats; otherwise they
    // are scaled down into px24RGB, grey maps included.
    const bool native = Params->NativePixelFormat && wide && (kind == '5' || kind == '6');
    const TPXPixelFormat format = bitmap ? px1g : native ? (kind == '5' ? px16g : pxRGB48) : px24RGB;
    // The fewest bytes the data can take: samples of one or two bytes, plain samples a
    // character each.
    const int64_t samples = int64_t(w) * ht * (colour ? 3 : 1);
    // For example, a 100 x 50 P6 map with a maximum of 1023 has 15,000 samples and needs 30,000
    // bytes.
    int64_t needed = samples;
    if (kind == '4')
      needed = (int64_t(w) + 7) / 8 * ht;
    else if (kind >= '5')
      needed = samples * (wide ? 2 : 1);
    const int64_t pictureBytes = format == px1g ? (int64_t(w) + 7) / 8 * ht : int64_t(w) * ht * (native ? 6 : 3);
    if (!AllocationFits(pictureBytes, needed, BytesLeft(&s))) {
      aborting = true;
      return;
    }
    if (!Bitmap->Allocate(w, ht, format)) {
      aborting = true;
      return;
    }
    if (format == px1g) {
      // The P1 branch only sets bits and leaves black pixels as they are, so the rows must start
      // cleared. Rows missing from a short file then stay black.
      for (int32_t y = 0; y < ht; ++y) std::memset(Bitmap->Scanline(y), 0, (size_t(w) + 7) / 8);
    }
    bool shortData = false;
    const size_t rowBytes = kind == '4' ? (size_t(w) + 7) / 8 : size_t(w) * (colour ? 3 : 1) * (wide ? 2 : 1);
    // Plain maps are read character by character or token by token and need no row buffer.
    std::vector<uint8_t> row(kind >= '4' ? rowBytes : 0);
    for (int32_t y = 0; y < ht; ++y) {
      uint8_t* dst = Bitmap->Scanline(y);
      // Once the data has run out no further row is read, but the loop goes on so that progress
      // still reaches the end.
      if (!shortData) {
        switch (kind) {
          case '1':
            // Reads digits singly, not as tokens, because P1 pixels may stand without separators.
            // A '0' is white in the file and a set bit in px1g: "0110" gives the bits 1001, 0x90
            // in the first byte. Other characters are skipped without moving x.
            for (int32_t x = 0; x < w && !shortData;) {
              const int c = ReadChar(&s);
              if (c < 0)
                shortData = true;
              else if (c == '0')
                dst[x >> 3] |= uint8_t(0x80 >> (x & 7)), ++x;
              else if (c == '1')
                ++x;
            }
            break;
          case '2':
          case '3': {
            auto* rgb = reinterpret_cast<TRGB*>(dst);
            for (int32_t x = 0; x < w && !shortData; ++x) {
              int64_t v[3];
              for (int c = 0; c < (colour ? 3 : 1); ++c) {
                v[c] = NextSample(&s);
                if (v[c] < 0) shortData = true;
              }
              if (shortData) break;
              if (colour)
                rgb[x] = TRGB{Scale8(v[2], maxVal), Scale8(v[1], maxVal), Scale8(v[0], maxVal)};
              else
                rgb[x].r = rgb[x].g = rgb[x].b = Scale8(v[0], maxVal);
            }
            break;
          }
          default: {
            const int64_t got = ReadFully(&s, row.data(), int64_t(rowBytes));
            if (got < int64_t(rowBytes)) {
              shortData = true;
              // Zeros stand for the missing bytes, so the part of the row that was read can still
              // be converted.
              std::fill(row.begin() + got, row.end(), 0);
            }
            const uint8_t* src = row.data();
            if (kind == '4') {
              const size_t n = (size_t(w) + 7) / 8;
              // In the file a set bit is black, in px1g it is white, so the bits are inverted:
              // 0xF0 becomes 0x0F.
              for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(~src[i]);
            } else if (!wide) {
              auto* rgb = reinterpret_cast<TRGB*>(dst);
              // With a maximum of 255 the bytes are already full scale and are copied as they are.
              const bool scale = maxVal < 255;
              for (int32_t x = 0; x < w; ++x) {
                if (colour) {
                  const uint8_t* p = src + 3 * x;
                  rgb[x] = scale ? TRGB{Scale8(p[2], maxVal), Scale8(p[1], maxVal), Scale8(p[0], maxVal)}
                                 : TRGB{p[2], p[1], p[0]};
                } else {
                  const uint8_t g = scale ? Scale8(src[x], maxVal) : src[x];
                  rgb[x] = TRGB{g, g, g};
                }
              }
            } else {
              const int ch = colour ? 3 : 1;
              for (int32_t x = 0; x < w; ++x) {
                uint16_t v[3];
                for (int c = 0; c < ch; ++c) {
                  const uint8_t* p = src + 2 * (size_t(x) * ch + c);
                  // Two-byte samples have the high byte first: 0x03 0xFF is 1023.
                  v[c] = uint16_t(p[0] << 8 | p[1]);
                }
                if (native && !colour) {
                  reinterpret_cast<uint16_t*>(dst)[x] = Scale16(v[0], maxVal);
                } else if (native) {
                  reinterpret_cast<TRGB48*>(dst)[x] =
                      TRGB48{Scale16(v[0], maxVal), Scale16(v[1], maxVal), Scale16(v[2], maxVal)};
                } else if (colour) {
                  reinterpret_cast<TRGB*>(dst)[x] =
                      TRGB{Scale8(v[2], maxVal), Scale8(v[1], maxVal), Scale8(v[0], maxVal)};
                } else {
                  const uint8_t g = Scale8(v[0], maxVal);
                  reinterpret_cast<TRGB*>(dst)[x] = TRGB{g, g, g};
                }
              }
            }
            break;
          }
        }
      }
      ++Progress.Count;
      if (kind != '1' || y + 1 < ht) Report(Progress, PerCentOf(Progress, Progress.Count));
    }
    // Set after the loop, so the caller gets both the partial picture and the sign that it is
    // incomplete.
    if (shortData) aborting = true;
  });
}

// Picks a layout from the picture's format and Params' BitsPerSample and SamplesPerPixel, converts
// a copy if the format doesn't suit the layout, then writes the header and the rows. Combinations
// without a layout set the abort flag before anything is written.
void EncodePxmStream(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress) {
  TPXAbortFlag own{false};
  TPXAbortFlag& aborting = AbortFlagOf(Progress, own);
  if (!Stream || !Bitmap || !Params || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) {
    aborting = true;
    return;
  }
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const TPXPixelFormat f = Bitmap->PixelFormat();
  const int32_t bps = Params->BitsPerSample, spp = Params->SamplesPerPixel;

  enum class TLayout { P4, P5, P6Wide24, P6Wide48, P6 } layout;
  TPXPixelFormat need;
  // The order of these tests decides. px24RGB with 16 bits and 3 samples must be caught before the
  // later test that takes px24RGB in general, or it would be written with 8 bits. With 8 bits and
  // 1 sample the same picture becomes a grey P5 map.
  if (f == px1g || (bps == 1 && spp == 1))
    layout = TLayout::P4, need = px1g;
  else if (bps == 8 && spp == 1)
    layout = TLayout::P5, need = f == px8g ? px8g : px24RGB;
  else if (bps == 16 && spp == 3 && f == px24RGB)
    layout = TLayout::P6Wide24, need = px24RGB;
  else if (f == pxRGB48)
    layout = TLayout::P6Wide48, need = pxRGB48;
  else if ((bps == 8 && spp == 3) || f == px24RGB)
    layout = TLayout::P6, need = px24RGB;
  else {
    aborting = true;
    return;
  }
  std::unique_ptr<TPXBitmap> copy;
  TPXBitmap* src = Bitmap;
  if (f != need) {
    copy = TPXBitmap::CreateCopy(Bitmap);
    copy->SetPixelFormat(need);
    // The row loops read memory in the layout of need, so a conversion that didn't give that
    // format or size must stop here.
    if (copy->PixelFormat() != need || copy->Width() != w || copy->Height() != h) {
      aborting = true;
      return;
    }
    src = copy.get();
  }

  std::string comments;
  // The line break before '#' ends the magic's line, the one after the text ends the comment. One
  // comment "test" in a 20 x 10 grey map gives "P5 ", "# test" and "20 10 255" on three lines.
  for (const std::string& line : Params->PXM_Comments) comments += "\n# " + line + "\n";
  const char* magic = layout == TLayout::P4 ? "P4 " : layout == TLayout::P5 ? "P5 " : "P6 ";
  std::string header = magic + comments + std::to_string(w) + " " + std::to_string(h);
  if (layout == TLayout::P6Wide24 || layout == TLayout::P6Wide48)
    header += " 65535";
  else if (layout != TLayout::P4)
    header += " 255";
  // Exactly one separator before the pixels, matching what ReadPxmToken consumes.
  header += "\n";
  // Collects write failures over the header and the rows; it is turned into the abort flag after
  // the loop.
  bool failed = false;
  StreamWriteChecked(Stream, failed, header.data(), int64_t(header.size()));

  Progress.PerCentPerUnit = 100.0 / h;
  Progress.Count = 0;
  const size_t bytes = layout == TLayout::P4   ? (size_t(w) + 7) / 8
                       : layout == TLayout::P5 ? size_t(w)
                       : layout == TLayout::P6 ? size_t(w) * 3
                                               : size_t(w) * 6;
  std::vector<uint8_t> out(bytes);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = src->Scanline(y);
    switch (layout) {
      case TLayout::P4:
        // The inversion DecodePxmStream applies to P4, in the other direction.
        for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(~row[i]);
        break;
      case TLayout::P5:
        if (need == px8g)
          std::memcpy(out.data(), row, bytes);
        else
          ConvertColorRow(row, iccfBGR, out.data(), Params, w, iccfGray);
        break;
      case TLayout::P6Wide24: {
        const auto* rgb = reinterpret_cast<const TRGB*>(row);
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t c[3] = {rgb[x].r, rgb[x].g, rgb[x].b};
          // Both bytes of a sample get the same value, so 255 becomes 65535, the maximum the
          // header declares, and 0 stays 0.
          for (int k = 0; k < 3; ++k) out[6 * x + 2 * k] = out[6 * x + 2 * k + 1] = c[k];  // c x 257
        }
        break;
      }
      case TLayout::P6Wide48: {
        const auto* p = reinterpret_cast<const TRGB48*>(row);
        for (int32_t x = 0; x < w; ++x) {
          const uint16_t c[3] = {p[x].r, p[x].g, p[x].b};
          for (int k = 0; k < 3; ++k) {
            // High byte first, whatever the machine's own order: 0x1234 is written as 0x12 0x34.
            out[6 * x + 2 * k] = uint8_t(c[k] >> 8);
            out[6 * x + 2 * k + 1] = uint8_t(c[k]);
          }
        }
        break;
      }
      case TLayout::P6: {
        const auto* rgb = reinterpret_cast<const TRGB*>(row);
        for (int32_t x = 0; x < w; ++x) {
          out[3 * x] = rgb[x].r;
          out[3 * x + 1] = rgb[x].g;
          out[3 * x + 2] = rgb[x].b;
        }
        break;
      }
    }
    StreamWriteChecked(Stream, failed, out.data(), int64_t(bytes));
    ++Progress.Count;
    Report(Progress, PerCentOf(Progress, Progress.Count));
  }
  if (failed) aborting = true;
}

// ---------------------------------------------------------------------------------------------
// Wireless bitmap

namespace {

// A multi-byte integer of at most 4 bytes; -1 when it is longer or the stream ends.
int64_t ReadMultiByte(TStream* Stream) {
  // Each byte adds seven bits, the highest group first, and a set top bit announces another byte:
  // 0x81 0x48 is 1 * 128 + 72 = 200. Four bytes hold at most 268,435,455, so results fit in 32
  // bits.
  int64_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = ReadChar(Stream);
    if (c < 0) return -1;
    v = v << 7 | (c & 0x7F);
    if (!(c & 0x80)) return v;
  }
  return -1;
}

void AppendMultiByte(std::string& Out, uint32_t V) {
  char groups[5];
  int n = 0;
  // Collects the groups lowest first; the loop after it writes them in reverse, with the top bit
  // set on all but the last. 200 gives 0x81 0x48. Testing at the end makes 0 come out as one zero
  // byte, not as nothing.
  do {
    groups[n++] = static_cast<char>(V & 0x7F);
    V >>= 7;
  } while (V != 0);
  while (n-- > 0) Out += static_cast<char>(groups[n] | (n > 0 ? 0x80 : 0));
}

}  // namespace

void DecodeWbmpStream(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress,
                      bool PreviewOnly) {
  RunGuarded(Progress, Stream && Params && (Bitmap || PreviewOnly), [&](TPXAbortFlag& aborting) {
    TPXBufferedReadStream s(Stream, 8192, true);
    // The four reads must stay in this order, as each moves the stream on. A failed read gives -1,
    // which the check below refuses together with non-zero type or header bytes.
    const int64_t type = ReadMultiByte(&s), fixed = ReadMultiByte(&s);
    const int64_t w = ReadMultiByte(&s), h = ReadMultiByte(&s);
    if (type != 0 || fixed != 0 || w <= 0 || h <= 0) {
      aborting = true;
      return;
    }
    Params->BitsPerSample = 1;
    Params->SamplesPerPixel = 1;
    Params->Width = Params->OriginalWidth = static_cast<int32_t>(w);
    Params->Height = Params->OriginalHeight = static_cast<int32_t>(h);
    SetDefaultResolution(Params);
    Params->SetImageCount(1);
    Params->FreeColorMap();
    if (PreviewOnly) return;
    const int64_t rowBytes = (w + 7) / 8;
    // The picture takes as many bytes as its data, so the same size serves as both arguments.
    if (!AllocationFits(rowBytes * h, rowBytes * h, BytesLeft(&s)) ||
        !Bitmap->Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), px1g)) {
      aborting = true;
      return;
    }
    Progress.PerCentPerUnit = 100.0 / h;
    bool shortData = false;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = Bitmap->Scanline(y);
      // Rows go straight into the bitmap: here a set bit is white, as in px1g, so nothing is
      // inverted. After the first short read got is 0, and the remaining rows are cleared without
      // touching the stream.
      const int64_t got = shortData ? 0 : ReadFully(&s, row, rowBytes);
      if (got < rowBytes) {
        shortData = true;
        std::memset(row + got, 0, size_t(rowBytes - got));
      }
      Report(Progress, PerCentOf(Progress, y));
    }
    if (shortData) aborting = true;
  });
}

// Writes px1g rows behind a header of multi-byte integers. Pictures wider or higher than 255 are
// shrunk first, on a copy, so Bitmap itself doesn't change.
void EncodeWbmpStream(TStream* Stream, TPXBitmap* Bitmap, TIOParams*, TPXProgressRecord& Progress) {
  TPXAbortFlag own{false};
  TPXAbortFlag& aborting = AbortFlagOf(Progress, own);
  if (!Stream || !Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) {
    aborting = true;
    return;
  }
  std::unique_ptr<TPXBitmap> copy;
  TPXBitmap* src = Bitmap;
  int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (w > 255 || h > 255) {
    // Fitted within 255 x 255, proportions kept; the resampler works on colour pixels.
    const int32_t nw = w > h ? 255 : std::max<int32_t>(1, static_cast<int32_t>(int64_t(w) * 255 / h));
    const int32_t nh = w > h ? std::max<int32_t>(1, static_cast<int32_t>(int64_t(h) * 255 / w)) : 255;
    copy = TPXBitmap::CreateCopy(Bitmap);
    if (copy->PixelFormat() != px24RGB) copy->SetPixelFormat(px24RGB);
    copy->Resample(nw, nh, TResampleFilter::rfTriangle, false, false);
    w = nw;
    h = nh;
  }
  // A copy exists here only after shrinking, which left it in colour, so it goes back to px1g; a
  // picture of another format that needed no shrinking is copied now.
  if (src->PixelFormat() != px1g || copy) {
    if (!copy) copy = TPXBitmap::CreateCopy(Bitmap);
    copy->SetPixelFormat(px1g);
    src = copy.get();
  }
  // The loop below reads rows of w pixels from src, so format and size must be as expected before
  // the header goes out.
  if (src->PixelFormat() != px1g || src->Width() != w || src->Height() != h) {
    aborting = true;
    return;
  }
  // Type, fixed header, width and height. For 255 x 102 the bytes are 00 00 81 7F 66.
  std::string header;
  AppendMultiByte(header, 0);
  AppendMultiByte(header, 0);
  AppendMultiByte(header, uint32_t(w));
  AppendMultiByte(header, uint32_t(h));
  bool failed = false;
  StreamWriteChecked(Stream, failed, header.data(), int64_t(header.size()));
  Progress.PerCentPerUnit = 100.0 / h;
  const int64_t rowBytes = (int64_t(w) + 7) / 8;
  for (int32_t y = 0; y < h; ++y) {
    StreamWriteChecked(Stream, failed, src->Scanline(y), rowBytes);
    Report(Progress, PerCentOf(Progress, y));
  }
  if (failed) aborting = true;
}

// ---------------------------------------------------------------------------------------------
// Metafile signatures

bool HasEmfSignature(TStream* Stream) {
  if (!Stream) return false;
  const int64_t pos = Stream->Position();
  uint8_t b[100] = {};
  const int64_t got = ReadFully(Stream, b, sizeof b);
  Stream->Seek(pos, soBeginning);
  // The " EMF" mark ends at byte 44, so that is the least that must have been read; the zeroed
  // buffer keeps shorter input from matching.
  return got >= 44 && GetLE32(b) == 1 && std::memcmp(b + 40, " EMF", 4) == 0;
}

bool HasWmfSignature(TStream* Stream) {
  if (!Stream) return false;
  const int64_t pos = Stream->Position();
  uint8_t b[22] = {};
  bool result = false;
  if (ReadFully(Stream, b, 20) >= 4) {
    // When the first four bytes are this key, 22 bytes stand before the metafile's own header and
    // are skipped; otherwise the header is read again from the starting position.
    Stream->Seek(pos + (GetLE32(b) == 0x9AC6CDD7u ? 22 : 0), soBeginning);
    uint8_t m[18] = {};
    if (ReadFully(Stream, m, 18) == 18) result = GetLE16(m) == 1 && GetLE16(m + 2) == 9 && GetLE16(m + 16) == 0;
  }
  // The test has moved the stream up to twice, so the starting position is restored whatever the
  // result.
  Stream->Seek(pos, soBeginning);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Headerless raw pixels

namespace {

// Samples of text data: runs of decimal or upper-case hexadecimal digits.
class TRawTextReader {
 public:
  TRawTextReader(TStream* Stream, bool Hex) : stream_(Stream), hex_(Hex) {}
  // The next number; false at the end of the data.
  bool Next(uint64_t& Value) {
    int c;
    // Everything that isn't a digit separates numbers, a sign or decimal point included: "1.5"
    // reads as 1 and then 5. In hexadecimal mode "1F,20" gives 31 and 32.
    do {
      c = ReadChar(stream_);
    } while (c >= 0 && !IsDigit(c));
    if (c < 0) return false;
    Value = 0;
    for (int n = 0; c >= 0 && IsDigit(c); c = ReadChar(stream_)) {
      // Digits after the 34th are consumed but don't count, so the rest of a very long run isn't
      // taken for a new number.
      if (++n <= 34) {
        const uint64_t d = c <= '9' ? uint64_t(c - '0') : uint64_t(c - 'A' + 10);
        const uint64_t base = hex_ ? 16 : 10;
        // Checks before multiplying, so a number too large stays at the 64-bit maximum and doesn't
        // wrap to a small one. StoreSample then limits it to the sample's range.
        Value = Value > (UINT64_MAX - d) / base ? UINT64_MAX : Value * base + d;
      }
    }
    return true;
  }

 private:
  bool IsDigit(int C) const { return (C >= '0' && C <= '9') || (hex_ && C >= 'A' && C <= 'F'); }
  TStream* stream_;
  bool hex_;
};

// Bytes per sample of the formats raw data can fill; 0 for the others.
int32_t RawSampleBytes(TPXPixelFormat F) {
  switch (F) {
    case px8p:
    case px8g:
    case px24RGB:
    case pxCMYK: return 1;
    case px16g:
    case pxRGB48: return 2;
    case px32f: return 4;
    default: return 0;
  }
}

// Values too large for the sample are held at its maximum, so 300 becomes 255 in one byte.
// Two-byte and float samples are copied with memcpy, which works at unaligned addresses.
void StoreSample(uint8_t* Dest, int32_t Bytes, uint64_t V, bool Float) {
  if (Float) {
    const auto f = static_cast<float>(V);
    std::memcpy(Dest, &f, 4);
  } else if (Bytes == 2) {
    const auto w = static_cast<uint16_t>(std::min<uint64_t>(V, 65535));
    std::memcpy(Dest, &w, 2);
  } else {
    *Dest = static_cast<uint8_t>(std::min<uint64_t>(V, 255));
  }
}

}  // namespace

// Bitmap must come allocated: its size and format say how much to read, as the data has no header
// that describes them. Params gives the rest: bytes to skip, row alignment, planes or interleaved
// pixels, and binary, decimal or hexadecimal samples.
void DecodeRawPixelStream(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress) {
  TPXAbortFlag own{false};
  TPXAbortFlag& aborting = AbortFlagOf(Progress, own);
  if (!Stream || !Bitmap || !Params || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) {
    aborting = true;
    return;
  }
  const TPXPixelFormat f = Bitmap->PixelFormat();
  const uint8_t dataFormat = Params->BMPRAW_DataFormat;
  // Thrown outside the try block, so the caller gets an exception and not just the abort flag.
  if (dataFormat == 2 && f == px32f) throw EPXException("Format unsupported");
  const int32_t align = Params->BMPRAW_RowAlign;
  // The alignment is in bits and must be whole bytes, since alignedRow divides it by 8 and would
  // give 0 bytes for a smaller value.
  if (f == pxNoFormat || f == pxCIELab || f == px32RGB || dataFormat > 2 || align < 8 || align % 8 != 0 ||
      Params->BMPRAW_HeaderSize < 0) {
    aborting = true;
    return;
  }
  try {
    const int32_t w = Bitmap->Width(), h = Bitmap->Height();
    TPXBufferedReadStream s(Stream, 8192, true);
    // Counts from the beginning of the stream; with a size of 0 reading starts at the current
    // position.
    if (Params->BMPRAW_HeaderSize > 0) s.Seek(Params->BMPRAW_HeaderSize, soBeginning);
    Progress.PerCentPerUnit = 100.0 / h;
    const bool text = dataFormat != 0;
    TRawTextReader reader(&s, dataFormat == 2);
    bool shortData = false;
    // Rounds the row up to whole units of align bits and answers bytes. Ten px24RGB pixels are 240
    // bits; with 32-bit alignment that is 8 units of 4 bytes, 32 bytes.
    auto alignedRow = [&](int64_t Bits) { return (Bits + align - 1) / align * (align / 8); };

    // Formats with a single channel are read the same way whatever BMPRAW_Planar says.
    const bool planar = Params->BMPRAW_Planar && (f == px24RGB || f == pxCMYK || f == pxRGB48);
    if (!planar) {
      const int64_t tight = (int64_t(w) * Bitmap->BitCount() + 7) / 8;
      const int64_t srcRow = alignedRow(int64_t(w) * Bitmap->BitCount());
      const int32_t sampleBytes = f == px1g ? 0 : RawSampleBytes(f);
      // px24RGB gives 24 / 8 / 1 = 3 and pxRGB48 gives 48 / 8 / 2 = 3. The maximum with 1 avoids
      // dividing by zero for formats where RawSampleBytes answers 0.
      const int32_t channels = f == px1g ? 1 : Bitmap->BitCount() / 8 / std::max(sampleBytes, 1);
      int32_t fired = -1;
      for (int32_t y = 0; y < h && !shortData; ++y) {
        uint8_t* row = Bitmap->Scanline(y);
        if (!text) {
          // Reads the pixels without their padding, which the seek below skips: 30 of the 32 bytes
          // in the example of ten pixels.
          const int64_t n = std::min(tight, srcRow);
          const int64_t got = ReadFully(&s, row, n);
          if (got < n)
            shortData = true;
          else if (srcRow > n)
            s.Seek(srcRow - n, soCurrent);
        } else {
          for (int64_t i = 0; i < int64_t(w) * channels; ++i) {
            uint64_t v;
            if (!reader.Next(v)) break;  // text is read as far as it goes
            // Each number is one pixel: non-zero sets its bit, 0 clears it, and the other bits of
            // the byte stay.
            if (f == px1g) {
              if (v)
                row[i >> 3] |= uint8_t(0x80 >> (i & 7));
              else
                row[i >> 3] &= uint8_t(~(0x80 >> (i & 7)));
            } else {
              StoreSample(row + i * sampleBytes, sampleBytes, v, f == px32f);
            }
          }
        }
        const int32_t per = PerCentOf(Progress, y);
        // Limits the events to changes of the percentage, so a picture with thousands of rows
        // fires about a hundred.
        if (per != fired) {
          fired = per;
          Report(Progress, per);
        }
      }
    } else {
      const int32_t blocks = f == pxCMYK ? 4 : 3;
      const int32_t sampleBytes = f == pxRGB48 ? 2 : 1;
      const int32_t pixelBytes = blocks * sampleBytes;
      // In planar data a row holds one channel, so the alignment applies to that channel's row by
      // itself.
      const int64_t srcRow = alignedRow(int64_t(w) * sampleBytes * 8);
      std::vector<uint8_t> line(size_t(srcRow), 0);
      Report(Progress, 0);
      // The planes follow one another in the stream, so the whole picture is passed over once per
      // channel, filling channel b of each pixel.
      for (int32_t b = 0; b < blocks && !shortData; ++b) {
        if (b > 0) Report(Progress, b * 100 / blocks);
        for (int32_t y = 0; y < h && !shortData; ++y) {
          uint8_t* row = Bitmap->Scanline(y);
          if (!text) {
            if (ReadFully(&s, line.data(), srcRow) < srcRow) shortData = true;
            for (int32_t x = 0; x < w; ++x)
              std::memcpy(row + x * pixelBytes + b * sampleBytes, line.data() + x * sampleBytes, size_t(sampleBytes));
          } else {
            for (int32_t x = 0; x < w; ++x) {
              uint64_t v;
              if (!reader.Next(v)) break;
              StoreSample(row + x * pixelBytes + b * sampleBytes, sampleBytes, v, false);
            }
          }
        }
      }
      Report(Progress, 100);
    }
    // The samples were stored in the order of the data; the first and third channels change places
    // here unless the data is marked as BGR. Doing it after both branches serves interleaved and
    // planar data alike.
    if (!Params->BMPRAW_BGR && (f == px24RGB || f == pxRGB48)) {
      for (int32_t y = 0; y < h; ++y) {
        if (f == px24RGB) SwapRB(Bitmap->Scanline(y), w);
        else SwapRB48(Bitmap->Scanline(y), w);
      }
    }
    if (shortData) aborting = true;
  } catch (const EPXException&) {
    // EPXException goes on to the caller, while other standard exceptions, such as a failed
    // allocation of the row buffer, end as the abort flag.
    throw;
  } catch (const std::exception&) {
    aborting = true;
  }
}

// ---------------------------------------------------------------------------------------------
// Rows of the format table

void RegisterPxmCodecs() {
  {
    // Each format gets a fresh row in its own block, because the row is moved into the table and
    // must not be used again.
    TPXFormatRow row;
    row.Decode = DecodeWithoutMask<DecodePxmStream>;
    row.Encode = EncodeWithoutMask<EncodePxmStream>;
    row.Signature = HasPxmSignature;
    RegisterFormatRow(pxftPXM, std::move(row));
  }
  {
    TPXFormatRow row;
    row.Decode = DecodeWithoutMask<DecodeWbmpStream>;
    row.Encode = EncodeWithoutMask<EncodeWbmpStream>;
    row.Rules.ConvertTo24OnSave = true;
    RegisterFormatRow(pxftWBMP, std::move(row));
  }
  {
    TPXFormatRow row;
    // The flag and the mask aren't used: the caller must pass an allocated bitmap in each case.
    // The row has no Encode, so raw pixels are registered for reading alone.
    row.Decode = [](TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress, bool,
                    std::unique_ptr<TPXMask>&) -> int32_t {
      DecodeRawPixelStream(Stream, Bitmap, Params, Progress);
      return 0;
    };
    RegisterFormatRow(pxftBMPRAW, std::move(row));
  }
  // The metafiles are only recognised here; a row that can already read them keeps its codec.
  for (const auto& [type, test] : {std::pair<TPXFileType, bool (*)(TStream*)>{pxftWMF, HasWmfSignature},
                                   std::pair<TPXFileType, bool (*)(TStream*)>{pxftEMF, HasEmfSignature}}) {
    TPXFormatRow row;
    // Copying the old row before setting Signature is what preserves its codec; registering a
    // fresh row would replace it with one that has only the signature test.
    if (const TPXFormatRow* old = FormatRow(type)) row = *old;
    row.Signature = test;
    RegisterFormatRow(type, std::move(row));
  }
}
