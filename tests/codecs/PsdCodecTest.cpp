// The Photoshop codec: signature, blend keys, PackBits rows, the reader over documents built
// from bytes (every colour mode, resources, layers, masks, hostile and cut files), the writer's
// bytes, round trips, and ImageMagick and psd-tools as independent readers and writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/pxpsd.h"
#include "core/hypxutils.h"
#include "core/pxicc.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pxioparams.h"
#include "layers/pxxLayers.h"
#include "platform/rtl/Classes.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/codecs/DocumentTestSupport.h"
#include "tests/common/OutsideTools.h"
#include "tests/common/TestSupport.h"

using codectest::BytesOf;
using codectest::ReadFile;
using codectest::StreamOf;
using codectest::WriteFile;

namespace {

// Big-endian document bytes.
struct TPsdBytes {
  // The W and S methods append to this string and return the object, so that a document can be
  // written as one chain in file order.
  std::string B;
  TPsdBytes& W8(uint32_t V) {
    // Keeps the low 8 bits only. The wider writers rely on that when they pass shifted values on,
    // high half first: W16(0x1234) appends 12 and then 34.
    B.push_back(static_cast<char>(V));
    return *this;
  }
  TPsdBytes& W16(uint32_t V) { return W8(V >> 8).W8(V); }
  TPsdBytes& W32(uint32_t V) { return W16(V >> 16).W16(V); }
  TPsdBytes& W64(uint64_t V) { return W32(uint32_t(V >> 32)).W32(uint32_t(V)); }
  TPsdBytes& S(const std::string& T) {
    B += T;
    return *this;
  }
};

// Builds the fixed 26 bytes: signature (4), version (2), reserved zeros (6), channels (2), height
// (4), width (4), depth (2) and mode (2). Height comes before width, in the parameters too. Values
// are not checked, so tests can ask for headers the reader has to refuse.
std::string Header(int Channels, uint32_t H, uint32_t W, int Depth, int Mode, int Version = 1) {
  TPsdBytes b;
  b.S("8BPS").W16(Version).S(std::string(6, '\0')).W16(Channels).W32(H).W32(W).W16(Depth).W16(Mode);
  return b.B;
}

std::string Resource(int Id, const std::string& Data) {
  TPsdBytes b;
  // The second W16(0) is an empty name. The length counts the data alone: one byte of data is
  // stored with length 1 and then one padding byte, so that the next block starts at an even
  // distance.
  b.S("8BIM").W16(Id).W16(0).W32(uint32_t(Data.size())).S(Data);
  if (Data.size() & 1) b.W8(0);
  return b.B;
}

// A whole document: header, colour map, resources, an empty layer section and the merged rows
// raw (Rows: every channel's rows one after the other).
std::string Document(int Channels, int H, int W, int Depth, int Mode, const std::string& Rows,
                     const std::string& Map = "", const std::string& Resources = "", const std::string& Layers = "") {
  TPsdBytes b;
  b.S(Header(Channels, H, W, Depth, Mode)).W32(uint32_t(Map.size())).S(Map);
  b.W32(uint32_t(Resources.size())).S(Resources);
  if (Layers.empty()) b.W32(0);
  else b.W32(uint32_t(Layers.size())).S(Layers);
  // The W16(0) is the compression of the merged picture, 0 for raw rows. Rows is not measured
  // against the sides given, which lets tests build documents whose data is too short.
  b.W16(0).S(Rows);
  return b.B;
}

struct TRead {
  std::unique_ptr<TPXBitmap> Bitmap = std::make_unique<TPXBitmap>();
  TIOParams Params;
  std::vector<TPXDecodedLayer> Layers;
  bool Aborted = false;
};

// A null bitmap asks for the header and parameters alone, and a null layer list means the caller
// takes no layers. R.Params may be filled in beforehand, as LayerSelection does with the layer
// name; only NativePixelFormat is overwritten here.
void Read(const std::string& Data, TRead& R, bool LoadLayers = false, bool WithLayers = false, bool Native = true,
          bool WithBitmap = true) {
  auto s = StreamOf(Data);
  TPXAbortFlag flag{false};
  TPXProgressRecord progress;
  InitProgressRecord(nullptr, &flag, progress, TPXProgressEvent());
  R.Params.NativePixelFormat = Native;
  DecodePsdStream(s.get(), WithBitmap ? R.Bitmap.get() : nullptr, &R.Params, progress, LoadLayers,
                  WithLayers ? &R.Layers : nullptr);
  R.Aborted = flag;
}

// P is passed by reference because the writer also changes it: after a document without layers
// PSD_LoadMerged is true. The flag is reported only on request, and an aborted write returns
// whatever bytes reached the stream.
std::string Write(TPXBitmap* B, const std::vector<TPXLayer*>& Layers, TIOParams& P, bool* Aborted = nullptr) {
  TMemoryStream s;
  TPXAbortFlag flag{false};
  TPXProgressRecord progress;
  InitProgressRecord(nullptr, &flag, progress, TPXProgressEvent());
  EncodePsdStream(&s, &P, progress, B, Layers);
  if (Aborted) *Aborted = flag;
  return BytesOf(s);
}

// Goes through uint8_t first, because char may be signed and a byte such as 0xFF would otherwise
// spread its sign over the higher bytes. The caller makes sure that four bytes are there.
uint32_t BE32(const std::string& D, size_t At) {
  return (uint32_t(uint8_t(D[At])) << 24) | (uint32_t(uint8_t(D[At + 1])) << 16) | (uint32_t(uint8_t(D[At + 2])) << 8) |
         uint8_t(D[At + 3]);
}

// The offset of the layer and mask section's length field.
size_t LayerSectionAt(const std::string& D) {
  // Starts behind the 26-byte header and steps over the colour map and the resources, each a
  // 4-byte length and its data. With both empty the result is 26 + 4 + 4 = 34. These two lengths
  // have 4 bytes in version 2 as well, so this serves large documents too.
  size_t p = 26;
  p += 4 + BE32(D, p);
  p += 4 + BE32(D, p);
  return p;
}

// Seed makes pictures that differ from one another, so that a mixed-up layer shows. Bytes are in
// blue, green, red order. The alpha (x + y) * 40 starts at 0 in the corner and wraps after x + y =
// 6: the next value is 280 - 256 = 24.
std::unique_ptr<TPXBitmap> Rgb(int W, int H, int Seed, bool Alpha) {
  auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = b->Scanline(y) + 3 * x;
      p[0] = uint8_t(x * 31 + Seed), p[1] = uint8_t(y * 47 + Seed * 3), p[2] = uint8_t((x ^ y) * 13 + Seed);
    }
  if (Alpha) {
    TPXBitmap* a = b->GetAlphaChannel();
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) a->Scanline(y)[x] = uint8_t((x + y) * 40);
    // The samples were written straight into the rows, so the channel is told about the change
    // afterwards.
    a->MarkAlphaChanged();
  }
  return b;
}

// The layer takes the bitmap over; tests reach it later through the layer's Bitmap(). The layers
// stay owned by the test, which hands the writer plain pointers.
std::unique_ptr<TPXImageLayer> ImageLayer(std::unique_ptr<TPXBitmap> B, int X, int Y, const std::string& Name) {
  auto l = std::make_unique<TPXImageLayer>(nullptr, std::move(B));
  l->SetPosX(X);
  l->SetPosY(Y);
  l->SetName(Name);
  return l;
}

bool SamePixels(TPXBitmap* A, TPXBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height() || A->PixelFormat() != B->PixelFormat()) return false;
  // Rounds the used bits of a row up to bytes, so 9 pixels of 1 bit compare 2 bytes, and any
  // padding behind them in the row is left out. Palettes and alpha are not compared; SameAlpha
  // covers the latter.
  const int64_t n = (int64_t(A->Width()) * A->BitCount() + 7) / 8;
  for (int y = 0; y < A->Height(); ++y)
    if (std::memcmp(A->Scanline(y), B->Scanline(y), size_t(n)) != 0) return false;
  return true;
}

// A missing alpha channel counts as 255 throughout, so an opaque channel and none at all are
// equal. The loops run over A's size and read B at the same places, so both pictures must have the
// same sides.
bool SameAlpha(TPXBitmap* A, TPXBitmap* B) {
  TPXBitmap* a = A->PeekAlphaChannel();
  TPXBitmap* b = B->PeekAlphaChannel();
  for (int y = 0; y < A->Height(); ++y)
    for (int x = 0; x < A->Width(); ++x)
      if ((a ? a->Scanline(y)[x] : 255) != (b ? b->Scanline(y)[x] : 255)) return false;
  return true;
}

std::string Tool(const std::vector<std::string>& Argv, const TestTempDir& Dir, int* Rc = nullptr) {
  // Each call writes the same file in Dir, so the output of an earlier tool is gone after the next
  // one; the returned string is a copy that stays.
  const std::string out = Dir.File("tool.out");
  const int rc = RunTool(Argv, out);
  if (Rc) *Rc = rc;
  return ReadFile(out);
}

std::string OracleScript() { return TestDataPath("../codecs/psd_oracle.py"); }

// A float32 array psd_oracle.py --dump wrote.
std::vector<float> ReadFloats(const std::string& File) {
  const std::string d = ReadFile(File);
  // Bytes left over after the last whole float are dropped. Copying with memcpy avoids reading
  // floats from a char buffer that may not be aligned for them; callers check the resulting count
  // against the size they expect.
  std::vector<float> v(d.size() / sizeof(float));
  std::memcpy(v.data(), d.data(), v.size() * sizeof(float));
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Signature, blend keys, PackBits

TEST(PsdCodec, SignatureChecksEveryHeaderFieldAndRestoresThePosition) {
  struct Case {
    std::string Bytes;
    bool Expected;
  };
  // Most cases stand on either side of a limit: versions 1 and 2 pass and 3 fails, 24 channels
  // pass and 25 or 0 fail, mode 9 passes and 10 fails. The last one is a header one byte short of
  // 26.
  const std::vector<Case> cases = {
      {Header(3, 2, 2, 8, 3), true},       {Header(3, 2, 2, 8, 3, 2), true},   {Header(3, 2, 2, 8, 3, 3), false},
      {Header(1, 2, 2, 1, 0), true},       {Header(24, 2, 2, 8, 3), true},     {Header(25, 2, 2, 8, 3), false},
      {Header(0, 2, 2, 8, 3), false},      {Header(3, 2, 2, 17, 3), false},    {Header(3, 2, 2, 0, 3), false},
      {Header(3, 2, 2, 8, 9), true},       {Header(3, 2, 2, 8, 10), false},    {"8BPX" + Header(3, 2, 2, 8, 3).substr(4), false},
      {Header(3, 2, 2, 8, 3).substr(0, 25), false},
  };
  for (const Case& c : cases) {
    // Two foreign bytes come first so that the check has to start at the current position and
    // return to it, not to the start of the stream.
    auto s = StreamOf("xy" + c.Bytes);
    s->Seek(2, soBeginning);
    EXPECT_EQ(HasPsdSignature(s.get()), c.Expected) << c.Bytes.size();
    EXPECT_EQ(s->Position(), 2);
  }
}

TEST(PsdCodec, BlendKeysMapBothWays) {
  const std::vector<std::pair<std::string, uint8_t>> table = {
      {"norm", 0},  {"diff", 2},  {"fdiv", 3},  {"mul ", 4},  {"lite", 8},  {"dark", 9},  {"scrn", 11},
      {"smud", 13}, {"over", 14}, {"hLit", 15}, {"sLit", 17}, {"div ", 18}, {"idiv", 19}, {"vLit", 25},
      {"pLit", 27}, {"lLit", 30}, {"hue ", 34}, {"sat ", 35}, {"colr", 36}, {"lum ", 37}};
  // Keys have exactly four characters, short ones padded with blanks as in "mul ". Operations
  // above 127 are looked up by their low 7 bits, so 0x80 | 4 still gives that key.
  for (const auto& [key, op] : table) {
    EXPECT_EQ(PsdBlendKeyToOperation(key), op) << key;
    EXPECT_EQ(PsdOperationToBlendKey(op), key) << int(op);
    EXPECT_EQ(PsdOperationToBlendKey(uint8_t(op | 0x80)), key) << "low 7 bits";
  }
  // Whatever has no counterpart falls back to normal in both directions, so an unknown key or
  // operation never stops a document from being read or written.
  EXPECT_EQ(PsdBlendKeyToOperation("xxxx"), 0);
  EXPECT_EQ(PsdOperationToBlendKey(1), "norm");
  EXPECT_EQ(PsdOperationToBlendKey(99), "norm");
}

TEST(PsdCodec, PackBitsRowsKeepShortRunsAsLiterals) {
  struct Case {
    std::string Row;
    std::string Packed;
  };
  // A header byte h up to 127 means h + 1 literal bytes; from 129 on it means 257 - h repeats. 200
  // equal bytes thus become 0x81 (128) and 0xB9 (72). Three equal bytes between literals stay
  // literal, four become a run (0xFD). The literals are split in two where a letter after a hex
  // escape would be read as one more hex digit.
  const std::vector<Case> cases = {
      {std::string(200, 'v'), std::string("\x81v\xB9v", 4)},
      {"abc", std::string("\x02" "abc", 4)},
      {"aabbbc", std::string("\x05" "aabbbc", 7)},
      {"xaaaay", std::string("\x00x\xFD" "a\x00y", 6)},
      {std::string(130, 'q').substr(0, 0) + std::string("ab") + std::string(4, 'z'), std::string("\x01" "ab\xFDz", 5)},
      // runs starting inside long literal stretches
      {"abcdefghijklmzzzzznopqrstuvw", std::string("\x0C" "abcdefghijklm\xFCz\x09" "nopqrstuvw", 27)},
      {"abcdefghikkklmnopqrs", std::string("\x13" "abcdefghikkklmnopqrs", 21)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    const int32_t n = PackBitsEncodeRow(reinterpret_cast<const uint8_t*>(c.Row.data()), int32_t(c.Row.size()), out);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.Packed) << c.Row;
    EXPECT_EQ(n, int32_t(c.Packed.size()));
  }
  // 300 different bytes: literal runs of 128, 128 and 44.
  std::vector<uint8_t> row(300), out;
  // Neighbours differ by 6 or 8, so no run can form. Each full stretch takes one header and 128
  // bytes, which puts the headers at 0, 129 and 258 and makes 300 + 3 bytes in all.
  for (int i = 0; i < 300; ++i) row[i] = uint8_t(i * 7 + (i & 1));
  PackBitsEncodeRow(row.data(), 300, out);
  ASSERT_EQ(out.size(), 303u);
  EXPECT_EQ(out[0], 127);
  EXPECT_EQ(out[129], 127);
  EXPECT_EQ(out[258], 43);
  // A short run across the 128-byte limit of a literal run is split there.
  std::vector<uint8_t> edge(127);
  // 127 odd values and the first z fill a literal run of 128. The two z left over are too few for
  // a repeat, so they go with q into a second literal run, whose header 2 stands for three bytes.
  for (int i = 0; i < 127; ++i) edge[i] = uint8_t(i * 2 + 1);
  edge.insert(edge.end(), {'z', 'z', 'z', 'q'});
  std::vector<uint8_t> want{127};
  want.insert(want.end(), edge.begin(), edge.begin() + 128);
  want.insert(want.end(), {2, 'z', 'z', 'q'});
  std::vector<uint8_t> got;
  PackBitsEncodeRow(edge.data(), int32_t(edge.size()), got);
  EXPECT_EQ(got, want);
}

// ---------------------------------------------------------------------------------------------
// Reading documents built from bytes

TEST(PsdCodecRead, EveryColourModePlacesItsChannels) {
  {  // 8-bit RGB with four channels: alpha from the fourth; a fifth is ignored
    TRead r;
    // The rows are planar: both red samples, then both green, both blue, both alpha and the fifth
    // channel. Pixel 1 is therefore 20 40 60 with alpha FF.
    Read(Document(5, 1, 2, 8, 3, std::string("\x10\x20" "\x30\x40" "\x50\x60" "\x00\xFF" "\x77\x77", 10)), r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap->PixelFormat(), px24RGB);
    EXPECT_EQ(r.Bitmap->GetPixelRGB(0, 0).r, 0x10);
    EXPECT_EQ(r.Bitmap->GetPixelRGB(1, 0).g, 0x40);
    EXPECT_EQ(r.Bitmap->GetPixelRGB(1, 0).b, 0x60);
    EXPECT_EQ(r.Bitmap->GetAlpha(0, 0), 0);
    EXPECT_EQ(r.Bitmap->GetAlpha(1, 0), 255);
  }
  {  // Lab: a and b signed, 128 is 0
    TRead r;
    // The stored b of 0x90 is 144, and 144 - 128 = 16; the stored a of 0x80 becomes 0. L is taken
    // as it is.
    Read(Document(3, 1, 1, 8, 9, std::string("\x64\x80\x90", 3)), r);
    ASSERT_EQ(r.Bitmap->PixelFormat(), pxCIELab);
    EXPECT_EQ(r.Bitmap->GetPixelLab(0, 0).l, 0x64);
    EXPECT_EQ(r.Bitmap->GetPixelLab(0, 0).a, 0);
    EXPECT_EQ(r.Bitmap->GetPixelLab(0, 0).b, 16);
  }
  {  // indexed with 1047 = 255: alpha 0 on index 255
    std::string map(768, '\0');
    // The colour map is planar too: 256 reds, then 256 greens, then 256 blues, so colour 255 lies
    // at 255, 511 and 767.
    map[255] = char(200), map[256 + 255] = char(100), map[512 + 255] = char(50), map[1] = char(9);
    TRead r;
    Read(Document(1, 1, 2, 8, 2, std::string("\xFF\x01", 2), map, Resource(1047, std::string("\x00\xFF", 2))), r);
    ASSERT_EQ(r.Bitmap->PixelFormat(), px8p);
    TRGB c;
    r.Bitmap->GetPaletteColor(255, c);
    EXPECT_EQ(c.r, 200);
    EXPECT_EQ(c.b, 50);
    EXPECT_EQ(r.Bitmap->GetAlpha(0, 0), 0);
    EXPECT_EQ(r.Bitmap->GetAlpha(1, 0), 255);
  }
  {  // 16-bit grey
    TRead r;
    Read(Document(1, 1, 2, 16, 1, std::string("\x12\x34\xAB\xCD", 4)), r);
    ASSERT_EQ(r.Bitmap->PixelFormat(), px16g);
    EXPECT_EQ(r.Bitmap->GetPixel16(0, 0), 0x1234);
    EXPECT_EQ(r.Bitmap->GetPixel16(1, 0), 0xABCD);
  }
  {  // 16-bit RGB
    TRead r;
    Read(Document(3, 1, 1, 16, 3, std::string("\x01\x02\x03\x04\x05\x06", 6)), r);
    ASSERT_EQ(r.Bitmap->PixelFormat(), pxRGB48);
    EXPECT_EQ(r.Bitmap->GetPixel48(0, 0), (TRGB48{0x0102, 0x0304, 0x0506}));
  }
  {  // 16-bit CMYK: the high bytes
    TRead r;
    // Zero low bytes keep the expected result exact. The inks come back in file order and
    // uninverted, as the codec stores them.
    Read(Document(4, 1, 1, 16, 4, std::string("\x11\x00\x22\x00\x33\x00\x44\x00", 8)), r);
    ASSERT_EQ(r.Bitmap->PixelFormat(), pxCMYK);
    EXPECT_EQ(r.Bitmap->GetPixelCMYK(0, 0), (TCMYK{0x11, 0x22, 0x33, 0x44}));
  }
  {  // bitmap mode: 1 is black in the file
    TRead r;
    Read(Document(1, 1, 9, 1, 0, std::string("\xA0\x80", 2)), r);
    ASSERT_EQ(r.Bitmap->PixelFormat(), px1g);
    // 0xA0 is 1010 0000 and inverts to 0101 1111 = 0x5F. The ninth pixel is the top bit of the
    // second byte, 1 in the file and so 0 here; the other seven bits are padding and are not
    // looked at.
    EXPECT_EQ(r.Bitmap->Scanline(0)[0], 0x5F);
    EXPECT_EQ(r.Bitmap->Scanline(0)[1] & 0x80, 0);
  }
  {  // colours converted to px24RGB unless asked for the native format
    TRead r;
    Read(Document(1, 1, 1, 8, 1, std::string("\x80", 1)), r, false, false, false);
    EXPECT_EQ(r.Bitmap->PixelFormat(), px24RGB);
    EXPECT_EQ(r.Bitmap->GetPixelRGB(0, 0).g, 0x80);
  }
}

TEST(PsdCodecRead, ResourcesFillTheParametersAndShortBlocksAreIgnored) {
  TPsdBytes res;
  // Resolutions are 16.16 fixed point, so 72 dpi is stored as 72 << 16. Each axis is followed by
  // two 16-bit unit fields, 16 bytes in total.
  res.W32(72 << 16).W16(1).W16(1).W32(150 << 16).W16(1).W16(1);
  const std::string resources =
      Resource(1005, res.B) + Resource(1060, "<x:xmpmeta/>") + Resource(1057, std::string("\0\0\0\1", 4)) +
      Resource(1047, std::string("\x05", 1));
  TRead r;
  Read(Document(1, 1, 1, 8, 2, std::string("\x05", 1), "", resources), r);
  EXPECT_FALSE(r.Aborted);
  EXPECT_EQ(r.Params.DpiX, 72);
  EXPECT_EQ(r.Params.DpiY, 150);
  EXPECT_EQ(r.Params.XMP_Info, "<x:xmpmeta/>");
  EXPECT_TRUE(r.Params.PSD_LoadMerged) << "1057 shorter than 5 bytes";
  EXPECT_FALSE(r.Bitmap->HasAlphaChannel()) << "1047 shorter than 2 bytes";
  // Indexed without a colour map: a grey ramp.
  TRGB c;
  r.Bitmap->GetPaletteColor(77, c);
  EXPECT_EQ(c.r, 77);
  EXPECT_EQ(c.b, 77);
  // A header-only read fills the parameters.
  TRead h;
  // No merged rows follow this header, which would abort a full read. Without a bitmap to fill the
  // reader does not need them, and the parameters still receive the size and depth.
  Read(Document(3, 5, 7, 16, 3, ""), h, false, false, true, false);
  EXPECT_FALSE(h.Aborted);
  EXPECT_EQ(h.Params.Width, 7);
  EXPECT_EQ(h.Params.Height, 5);
  EXPECT_EQ(h.Params.BitsPerSample, 16);
  EXPECT_EQ(h.Params.SamplesPerPixel, 3);
}

TEST(PsdCodecRead, HostileAndCutFilesSetTheAbortFlag) {
  // PackBits rows of a 4 x 2 grey picture: row table 2 x 2 bytes.
  TPsdBytes packed;
  // After the compression (1) come the packed row lengths, 3 and 2. Row one is FD 07 80: four
  // sevens and a byte without effect. Row two is FD and the 9 appended below, which stays separate
  // so that cutting one byte off the document hits exactly this row.
  packed.W16(1).W16(3).W16(2).W8(0xFD).W8(7).W8(0x80).W8(0xFD);  // 128 is skipped, not a repeat
  const std::string good = [&] {
    TPsdBytes b;
    b.S(Header(1, 2, 4, 8, 1)).W32(0).W32(0).W32(0).S(packed.B).W8(9);
    return b.B;
  }();
  {
    TRead r;
    Read(good, r);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap->GetPixel8(3, 0), 7);
    EXPECT_EQ(r.Bitmap->GetPixel8(0, 1), 9) << "the row after a 128 byte";
  }
  {  // cut in the second row: the first row stays
    TRead r;
    Read(good.substr(0, good.size() - 1), r);
    EXPECT_TRUE(r.Aborted);
    ASSERT_EQ(r.Bitmap->Width(), 4);
    EXPECT_EQ(r.Bitmap->GetPixel8(2, 0), 7);
  }
  struct Case {
    const char* What;
    std::string Bytes;
  };
  // Each document breaks one rule and leaves the rest intact. The huge sides are allowed by
  // themselves, 30000 being the limit, but 40 bytes cannot hold their rows; the lengths of
  // 0x7F000000 and above point far behind the end of the data.
  const std::vector<Case> cases = {
      {"side 0", Document(1, 0, 4, 8, 1, "")},
      {"side over 30000", Document(1, 30001, 1, 8, 1, "")},
      {"huge sides, tiny data", Document(3, 30000, 30000, 8, 3, std::string(40, '\0'))},
      {"colour map past the end", Header(1, 1, 1, 8, 1) + std::string("\x7F\xFF\xFF\xFF", 4)},
      {"layer section past the end", Header(1, 1, 1, 8, 1) + std::string(8, '\0') + std::string("\x7F\0\0\0", 4)},
      {"no merged data", Header(1, 1, 1, 8, 1) + std::string(12, '\0')},
      {"unsupported depth and mode", Document(1, 1, 1, 4, 3, "\x01")},
  };
  for (const Case& c : cases) {
    TRead r;
    Read(c.Bytes, r, true, true);
    EXPECT_TRUE(r.Aborted) << c.What;
    // Refusal has to come before a large allocation: 30000 x 30000 would be 900 million pixels,
    // while the bitmap left behind may hold about a million at most.
    EXPECT_LE(int64_t(r.Bitmap->Width()) * r.Bitmap->Height(), 1 << 20) << c.What;
  }
}

// The fields of a 2 x 2 RGB document with one raw layer "L1" that the next test spoils one at a
// time; Version 2 writes the 64-bit lengths of a large document.
struct TLayerFields {
  int Version = 1;
  uint64_t SectionLength = 0;  // 0: the true length
  uint64_t InfoLength = 0;     // 0: the true length
  uint32_t Count = 1;
  uint32_t Channels = 3;
  // The true length is 6: two bytes of compression and four samples for 2 x 2 pixels. The zero
  // defaults around it mean that LayeredDocument measures the length itself.
  uint64_t ChannelLength = 6;
  uint32_t ExtraLength = 0;  // 0: the true length
  uint32_t MaskLength = 0;
  uint32_t RangesLength = 0;
  uint32_t NameLength = 2;
};

std::string LayeredDocument(const TLayerFields& F) {
  const bool large = F.Version == 2;
  TPsdBytes extra;
  // With the default lengths of 0 there is no mask data and there are no blending ranges. The name
  // takes a length byte, two characters and one padding byte, so the extra data is 4 + 4 + 4 = 12
  // bytes.
  extra.W32(F.MaskLength).W32(F.RangesLength).W8(F.NameLength).S("L1").W8(0);
  TPsdBytes info;
  // The record starts with the layer count, the rectangle as top, left, bottom, right and the
  // channel count. Three channel entries are written whatever F.Channels claims, so a spoiled
  // count really exceeds the data.
  info.W16(F.Count).W32(0).W32(0).W32(2).W32(2).W16(F.Channels);
  for (int c = 0; c < 3; ++c) {
    info.W16(c);
    // Version 2 widens the channel lengths and the info and section lengths to 8 bytes. The other
    // lengths, such as that of the extra data, stay at 4.
    if (large) info.W64(F.ChannelLength);
    else info.W32(uint32_t(F.ChannelLength));
  }
  info.S("8BIMnorm").W8(255).W8(0).W8(0).W8(0).W32(F.ExtraLength ? F.ExtraLength : uint32_t(extra.B.size()));
  info.S(extra.B);
  for (int c = 0; c < 3; ++c) info.W16(0).W32(0x10203040u + uint32_t(c));
  TPsdBytes section;
  // Lengths are taken from the inside out: extra data, info, section. A spoiled inner field is
  // already part of the bytes when the outer ones are measured, so exactly one length lies unless
  // a test changes more.
  const uint64_t infoLength = F.InfoLength ? F.InfoLength : info.B.size();
  if (large) section.W64(infoLength);
  else section.W32(uint32_t(infoLength));
  section.S(info.B).W32(0);
  TPsdBytes b;
  b.S(Header(3, 2, 2, 8, 3, F.Version)).W32(0).W32(0);
  const uint64_t sectionLength = F.SectionLength ? F.SectionLength : section.B.size();
  if (large) b.W64(sectionLength);
  else b.W32(uint32_t(sectionLength));
  // The merged picture is raw: 3 channels * 4 pixels = 12 bytes. It is intact, so a refusal is due
  // to the layer section alone.
  b.S(section.B).W16(0).S(std::string(12, '\x55'));
  return b.B;
}

TEST(PsdCodecRead, LayerSectionLengthsAndCountsMustFitWhatHoldsThem) {
  // The unspoiled document must be read in both versions first; without that, the refusals below
  // could come from a mistake in the builder and prove nothing.
  for (int version : {1, 2}) {
    TLayerFields good;
    good.Version = version;
    TRead r;
    Read(LayeredDocument(good), r, true, true);
    ASSERT_FALSE(r.Aborted) << version;
    ASSERT_EQ(r.Layers.size(), 1u);
    EXPECT_EQ(r.Layers[0].Name, "L1");
    EXPECT_EQ(r.Layers[0].Bitmap->Width(), 2);
  }
  struct Case {
    const char* What;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*Spoil)(TLayerFields&);
  };
  // Some values miss by very little. A channel length of 9 asks for 27 bytes where 18 are left in
  // the info, and 5 bytes of blending ranges need 13 bytes of the 12 in the extra data. These
  // catch limits that are off by a few bytes, the huge values catch sums that overflow.
  const std::vector<Case> cases = {
      {"section shorter than its info length field", [](TLayerFields& f) { f.SectionLength = 1; }},
      {"info longer than the section", [](TLayerFields& f) { f.InfoLength = 0x58008A00000000BEull; }},
      {"info just past the section", [](TLayerFields& f) { f.InfoLength = 200; }},
      {"more records than the info holds", [](TLayerFields& f) { f.Count = 0x7FFF; }},
      {"more channels than the record holds", [](TLayerFields& f) { f.Channels = 0xFFFF; }},
      {"channel data past the info", [](TLayerFields& f) { f.ChannelLength = 0xFFFFFFFFull; }},
      {"channel data just past the info", [](TLayerFields& f) { f.ChannelLength = 9; }},
      {"extra data past the info", [](TLayerFields& f) { f.ExtraLength = 0xFFFFFFF0u; }},
      {"mask data past the extra data", [](TLayerFields& f) { f.MaskLength = 0x7FFFFFFFu; }},
      {"blending ranges past the extra data", [](TLayerFields& f) { f.RangesLength = 5; }},
      {"name past the extra data", [](TLayerFields& f) { f.NameLength = 200; }},
  };
  for (int version : {1, 2}) {
    for (const Case& c : cases) {
      TLayerFields f;
      f.Version = version;
      c.Spoil(f);
      // A version 1 length has 4 bytes, which would cut the long value down to 0xBE. It is
      // replaced by one that stays huge in 32 bits; for version 2 the channel length is raised to
      // 2^63 instead, the value with only the sign bit of a 64-bit integer set.
      if (version == 1 && (f.InfoLength > 0xFFFFFFFFu)) f.InfoLength = 0xFFFFFFF0u;
      if (version == 2 && f.ChannelLength == 0xFFFFFFFFull) f.ChannelLength = uint64_t{1} << 63;
      TRead r;
      Read(LayeredDocument(f), r, true, true);
      EXPECT_TRUE(r.Aborted) << c.What << " v" << version;
      // Refusal is all or nothing for the layer list: a record already read before the bad length
      // was met must not be left in it.
      EXPECT_TRUE(r.Layers.empty()) << c.What << " v" << version;
    }
  }
}

TEST(PsdCodecRead, FuzzedLayerSectionIsRefused) {
  // A 344-byte large document whose layer section claims one byte and its info 2^62 bytes.
  const std::string bytes = ReadFile(TestDataPath("../../fuzz/regressions/psd/layer-info-longer-than-section.bin"));
  // Guards the fixture itself, since a missing or altered file would be refused as well and the
  // test would pass for the wrong reason.
  ASSERT_EQ(bytes.size(), 344u);
  TRead r;
  Read(bytes, r, true, true);
  EXPECT_TRUE(r.Aborted);
  EXPECT_TRUE(r.Layers.empty());
  EXPECT_TRUE(r.Bitmap->IsEmpty());
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST(PsdCodecWrite, DocumentBytes) {
  {  // no layers: a section of length 0 and the merged flag set
    auto b = Rgb(3, 2, 1, false);
    TIOParams p;
    p.PSD_LoadMerged = false;
    const std::string d = Write(b.get(), {}, p);
    EXPECT_EQ(d.substr(0, 6), std::string("8BPS\0\1", 6));
    EXPECT_EQ(BE32(d, LayerSectionAt(d)), 0u);
    // With no layers the merged picture is the only one, so the writer overrules the false set
    // above and also puts the change into p. Resource 1057 is 0x0421 in the file.
    EXPECT_TRUE(p.PSD_LoadMerged);
    EXPECT_NE(d.find(std::string("8BIM\x04\x21", 6)), std::string::npos);
  }
  {  // px8p: the 768-byte map
    auto b = TPXBitmap::CreateAllocated(2, 2, px8p);
    b->SetPaletteColor(3, TRGB{30, 20, 10});
    TIOParams p;
    const std::string d = Write(b.get(), {}, p);
    // The length of the map is at 26 and its data at 30. Reds start there and blues 512 bytes
    // later, so entry 3 has its red (10, the last TRGB member) at 33 and its blue (30) at 545.
    EXPECT_EQ(BE32(d, 26), 768u);
    EXPECT_EQ(uint8_t(d[30 + 3]), 10);
    EXPECT_EQ(uint8_t(d[30 + 512 + 3]), 30);
  }
  {  // 1047, the transparent index: only when every transparent pixel holds one index that no
     // opaque pixel uses; it reads back as that index made transparent
    const std::string kId("8BIM\x04\x17", 6);
    struct Case {
      const char* What;
      std::vector<uint8_t> Indices, Alpha;
      int Expected;  // the index written, -1 none
    };
    const Case cases[] = {
        {"opaque", {1, 2, 3, 4}, {255, 255, 255, 255}, -1},
        {"shared index 7", {7, 2, 7, 4}, {0, 255, 0, 255}, 7},
        {"two transparent indices", {7, 2, 6, 4}, {0, 255, 0, 255}, -1},
        {"index also opaque", {7, 7, 3, 4}, {0, 255, 255, 255}, -1},
        {"no alpha channel", {1, 2, 3, 4}, {}, -1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.What);
      auto b = TPXBitmap::CreateAllocated(2, 2, px8p);
      for (int i = 0; i < 4; ++i) {
        b->Scanline(i / 2)[i % 2] = c.Indices[size_t(i)];
        // Asking for AlphaChannel() only when the case has samples leaves the last case without a
        // channel, which is a different state from a channel full of 255.
        if (!c.Alpha.empty()) b->AlphaChannel()->Scanline(i / 2)[i % 2] = c.Alpha[size_t(i)];
      }
      TIOParams p;
      const std::string d = Write(b.get(), {}, p);
      const size_t at = d.find(kId);
      if (c.Expected < 0) {
        EXPECT_EQ(at, std::string::npos);
        continue;
      }
      ASSERT_NE(at, std::string::npos);
      // Behind the signature and id lie two bytes of empty name, so the length is at + 8 and the
      // data at + 12. The data is the index as a 16-bit number, high byte first: 00 07.
      EXPECT_EQ(BE32(d, at + 8), 2u);
      EXPECT_EQ(d.substr(at + 12, 2), std::string("\0", 1) + char(c.Expected));
      TRead r;
      Read(d, r);
      ASSERT_TRUE(r.Bitmap->HasAlphaChannel());
      for (int i = 0; i < 4; ++i) EXPECT_EQ(r.Bitmap->AlphaChannel()->Scanline(i / 2)[i % 2], c.Alpha[size_t(i)]) << i;
    }
  }
  {  // unsupported formats write nothing
    for (TPXPixelFormat f : {pxNoFormat, px32f}) {
      TPXBitmap b;
      if (f != pxNoFormat) b.Allocate(2, 2, f);
      TIOParams p;
      bool aborted = false;
      // An empty result means the format is checked before the header goes out, so no half
      // document is left in the stream; the abort flag is how the caller learns of it.
      EXPECT_TRUE(Write(&b, {}, p, &aborted).empty());
      EXPECT_TRUE(aborted);
    }
  }
  {  // a hidden layer at opacity 0.5 named "Abcde": flags 2, opacity 127, two padding bytes 1
    auto b = Rgb(4, 4, 1, false);
    auto l = ImageLayer(Rgb(2, 2, 5, false), 1, 1, "Abcde");
    l->SetVisible(false);
    l->SetOpacity(0.5);
    l->SetOperation(4);
    TIOParams p;
    const std::string d = Write(b.get(), {l.get()}, p);
    const size_t at = d.find("8BIMmul ");
    ASSERT_NE(at, std::string::npos);
    // Counted from the signature in the blend part of the record: key at 4, opacity at 8, flags at
    // 10, extra length at 12, extra data at 16. The opacity is 0.5 * 255 = 127.5, cut to 127, and
    // flag value 2 marks the layer as hidden.
    EXPECT_EQ(uint8_t(d[at + 8]), 127);
    EXPECT_EQ(uint8_t(d[at + 10]), 2);
    // Empty mask data (4), empty ranges (4), the length byte with five characters (6) and two
    // padding bytes give 16. The name starts behind the first two, hence the 16 + 8 below.
    EXPECT_EQ(BE32(d, at + 12), 4u + 4 + 6 + 2);
    EXPECT_EQ(d.substr(at + 16 + 8, 8), std::string("\x05" "Abcde\x01\x01", 8));
  }
  {  // a name over 255 bytes is cut on a character boundary
    auto b = Rgb(2, 2, 1, false);
    // 254 letters and two 2-byte characters make 258 bytes. The limit of 255 would fall in the
    // middle of the first of these characters, so the name ends before it, at 254.
    std::string name(254, 'n');
    name += "\xC3\xA9\xC3\xA9";
    auto l = ImageLayer(Rgb(2, 2, 5, false), 0, 0, name);
    TIOParams p;
    const std::string d = Write(b.get(), {l.get()}, p);
    TRead r;
    Read(d, r, true, true);
    ASSERT_EQ(r.Layers.size(), 1u);
    EXPECT_EQ(r.Layers[0].Name, name.substr(0, 254));
  }
}

TEST(PsdCodecWrite, LayeredDocumentsReadBackAndTheCallersLayersStayAsTheyWere) {
  // Missing psd-tools does not skip the test: the round trip through our own reader runs for each
  // case, and only the check at the end of the loop depends on it.
  const bool psdTools = PythonModuleAvailable("psd_tools", "python3-psd-tools");
  struct Case {
    TPXPixelFormat Format;
    bool Large;
  };
  for (const Case& c : {Case{px24RGB, false}, Case{px24RGB, true}, Case{pxRGB48, false}, Case{px8g, false},
                        Case{pxCMYK, false}}) {
    SCOPED_TRACE(int(c.Format) * 10 + c.Large);
    auto merged = Rgb(9, 7, 2, false);
    // Only the merged picture takes the document's format. The layers stay px24RGB, so the writer
    // has to convert them, and the comparison with the copy taken below shows that it does so
    // without touching the caller's bitmaps.
    merged->SetPixelFormat(c.Format);
    auto l0 = ImageLayer(Rgb(9, 7, 3, true), 0, 0, "Bottom");
    auto l1 = ImageLayer(Rgb(5, 4, 9, true), 3, 2, "Top \xCE\xB1");
    l1->SetOpacity(0.75);
    l1->SetOperation(11);
    l1->SetVisible(false);
    auto maskBitmap = TPXBitmap::CreateAllocated(3, 2, px8g);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) maskBitmap->SetPixel8(x, y, uint8_t(x * 100 + y));
    // A mask is a separate entry that belongs to the layer right before it in the list, here the
    // top one. In the file it becomes that layer's user mask, and the reader turns it back into an
    // entry of its own, hence three entries.
    auto mask = ImageLayer(std::move(maskBitmap), 4, 3, "");
    mask->SetIsMask(true);
    auto before = TPXBitmap::CreateCopy(l1->Bitmap());
    TIOParams p;
    p.PSD_WriterOption = c.Large;
    const std::string d = Write(merged.get(), {l0.get(), l1.get(), mask.get()}, p);
    EXPECT_EQ(uint8_t(d[5]), c.Large ? 2 : 1);
    EXPECT_TRUE(SamePixels(before.get(), l1->Bitmap())) << "the caller's layer is unchanged";
    EXPECT_EQ(l1->Bitmap()->PixelFormat(), px24RGB);

    TRead r;
    Read(d, r, true, true);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Layers.size(), 3u);
    EXPECT_EQ(r.Layers[1].Name, "Top \xCE\xB1");
    EXPECT_EQ(r.Layers[1].PosX, 3);
    EXPECT_EQ(r.Layers[1].PosY, 2);
    // The file holds the opacity in 8 bits: 0.75 * 255 = 191.25 is cut to 191, so the value read
    // back is not 0.75 exactly.
    EXPECT_NEAR(r.Layers[1].Opacity, 191 / 255.0, 1e-9);
    EXPECT_FALSE(r.Layers[1].Visible);
    EXPECT_EQ(r.Layers[1].Operation, 11);
    EXPECT_TRUE(r.Layers[2].IsMask);
    EXPECT_EQ(r.Layers[2].PosX, 4);
    // Column 2, row 1 was set to 2 * 100 + 1 = 201. Masks stay 8-bit in memory whatever the
    // document's depth.
    EXPECT_EQ(r.Layers[2].Bitmap->GetPixel8(2, 1), 201);
    const TPXPixelFormat layerFormat = c.Format == px24RGB ? px24RGB : c.Format;
    // The same conversion the writer has to make, applied to a copy, gives the pixels to expect;
    // the original is still needed for the alpha comparison.
    auto expected = TPXBitmap::CreateCopy(l1->Bitmap());
    expected->SetPixelFormat(layerFormat);
    EXPECT_EQ(r.Layers[1].Bitmap->PixelFormat(), layerFormat);
    EXPECT_TRUE(SamePixels(expected.get(), r.Layers[1].Bitmap.get()));
    EXPECT_TRUE(SameAlpha(l1->Bitmap(), r.Layers[1].Bitmap.get()));
    // The merged picture.
    TRead m;
    // The document has two layers and layers are not asked for, so this read fills the bitmap with
    // the merged picture.
    Read(d, m);
    EXPECT_TRUE(SamePixels(merged.get(), m.Bitmap.get()));

    // psd-tools reads the user mask at the document's depth: a 16-bit one holds v * 257.
    if (!psdTools) continue;
    TestTempDir dir;
    const std::string file = dir.File(c.Large ? "mask.psb" : "mask.psd");
    WriteFile(file, d);
    int rc = 0;
    const std::string seen = Tool({codectest::kPython, OracleScript(), "--dump", dir.Path(), file}, dir, &rc);
    ASSERT_EQ(rc, 0) << seen;
    // The fields are the layer index 1, then left 4, top 3, right 4 + 3 = 7 and bottom 3 + 2 = 5,
    // then the default colour and the disabled flag, both 0.
    EXPECT_NE(seen.find("mask 1 4 3 7 5 0 0\n"), std::string::npos) << seen;
    const std::vector<float> tools = ReadFloats(dir.File("mask1.f32"));
    ASSERT_EQ(tools.size(), 6u);
    const int scale = c.Format == pxRGB48 ? 257 : 1;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(int(tools[size_t(y) * 3 + x] + 0.5f), (x * 100 + y) * scale) << x << "," << y;
  }
}

// A 16-bit document's user mask has 16-bit samples, raw or PackBits-coded, and reads as their
// high bytes; one whose rows hold a byte a sample (this program wrote them so once) reads as
// those bytes.
TEST(PsdCodecRead, SixteenBitDocumentMasksTakeTheirRowsDepth) {
  // The low bytes are chosen to tell truncation from rounding: 0x12FF has the high byte 0x12 but
  // would round up to 0x13.
  const std::vector<uint16_t> samples = {0x12FF, 0xAB01, 0x7F80, 0x0000, 0xFFFF, 0x80C0};  // 3 x 2
  struct Case {
    const char* What;
    bool Sixteen, Packed;
  };
  for (const Case& c : {Case{"16 raw", true, false}, Case{"16 packed", true, true}, Case{"8 raw", false, false},
                        Case{"8 packed", false, true}}) {
    SCOPED_TRACE(c.What);
    // The mask channel: its compression, the row table when packed (each row one literal run), the rows.
    TPsdBytes mask, table, rows;
    for (int y = 0; y < 2; ++y) {
      TPsdBytes row;
      for (int x = 0; x < 3; ++x) {
        if (c.Sixteen) row.W16(samples[size_t(y) * 3 + x]);
        else row.W8(samples[size_t(y) * 3 + x] >> 8);
      }
      if (c.Packed) {
        // The table entry counts the literal header too, while the header holds the number of
        // bytes less one. A 16-bit row of 6 bytes gives 7 and 5, an 8-bit row of 3 bytes gives 4
        // and 2.
        table.W16(uint32_t(row.B.size() + 1));
        rows.W8(uint32_t(row.B.size() - 1));
      }
      rows.S(row.B);
    }
    mask.W16(c.Packed ? 1 : 0).S(table.B).S(rows.B);
    TPsdBytes colour;
    colour.W16(0);
    // Each colour channel is 2 + 6 * 2 = 14 bytes, with samples 0x0000, 0x1111 and so on up to
    // 0x5555, so each position has its own value.
    for (int i = 0; i < 6; ++i) colour.W16(0x1111 * uint32_t(i));
    TPsdBytes extra;
    // The mask's rectangle (top, left, bottom, right), default colour, flags and padding.
    extra.W32(20).W32(0).W32(0).W32(2).W32(3).W8(0).W8(0).W16(0);
    // No blending ranges, then the name with its length byte, padded to four bytes.
    extra.W32(0).W8(2).S("L1").W8(0);
    TPsdBytes info;
    info.W16(1).W32(0).W32(0).W32(2).W32(3).W16(4);
    for (int id : {0, 1, 2}) info.W16(uint32_t(id)).W32(uint32_t(colour.B.size()));
    // Channel id 0xFFFE is -2, the user mask. It comes fourth in the record, so its data has to
    // follow the three colour channels in the same order. Its length is the true one, from which
    // the reader can tell 8-bit rows from 16-bit ones.
    info.W16(0xFFFE).W32(uint32_t(mask.B.size()));
    info.S("8BIMnorm").W8(255).W8(0).W8(0).W8(0).W32(uint32_t(extra.B.size())).S(extra.B);
    for (int i = 0; i < 3; ++i) info.S(colour.B);
    info.S(mask.B);
    TPsdBytes section;
    section.W32(uint32_t(info.B.size())).S(info.B).W32(0);
    TRead r;
    // The merged rows take 3 channels * 6 pixels * 2 bytes = 36 bytes. The document is 16-bit in
    // all four cases; only the mask's rows change.
    Read(Document(3, 2, 3, 16, 3, std::string(36, '\x40'), "", "", section.B), r, true, true);
    ASSERT_FALSE(r.Aborted);
    // One record in the file becomes two entries: the layer and, right after it, its mask.
    ASSERT_EQ(r.Layers.size(), 2u);
    EXPECT_EQ(r.Layers[0].Bitmap->PixelFormat(), pxRGB48);
    // Row 1, column 2 is sample 5 of its channel, 0x5555. The + 1 picks green, and two-byte
    // indexing is right because the layer has been checked to be pxRGB48.
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(r.Layers[0].Bitmap->Scanline(1))[3 * 2 + 1], 0x5555);
    const TPXDecodedLayer& m = r.Layers[1];
    ASSERT_TRUE(m.IsMask);
    ASSERT_EQ(m.Bitmap->PixelFormat(), px8g);
    ASSERT_EQ(m.Bitmap->Width(), 3);
    ASSERT_EQ(m.Bitmap->Height(), 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(m.Bitmap->Scanline(y)[x], samples[size_t(y) * 3 + x] >> 8) << x << "," << y;
  }
}

TEST(PsdCodecRead, LayerSelection) {
  auto merged = Rgb(6, 5, 2, false);
  auto a = ImageLayer(Rgb(6, 5, 3, false), 0, 0, "A");
  auto b = ImageLayer(Rgb(3, 2, 4, false), 1, 1, "B");
  TIOParams p;
  const std::string one = Write(merged.get(), {a.get()}, p);
  const std::string two = Write(merged.get(), {a.get(), b.get()}, p);
  struct Case {
    const std::string* Doc;
    bool LoadLayers;
    std::string Name;
    size_t Layers;
    bool Merged;
  };
  // The columns are the document, whether layers are asked for, the name looked for, the entries
  // expected and whether the merged picture is filled. It is filled only in the two cases with
  // layers off; asking for the layers of the second document leaves the bitmap empty.
  const std::vector<Case> cases = {
      {&one, false, "", 1, true},  // one layer is read even with layers off
      {&two, false, "", 0, true},
      {&two, true, "", 2, false},
      {&two, true, "B", 1, false},  // only the named layer gets pixels
  };
  for (const Case& c : cases) {
    TRead r;
    r.Params.PSD_LayerName = c.Name;
    Read(*c.Doc, r, c.LoadLayers, true);
    EXPECT_FALSE(r.Aborted);
    ASSERT_EQ(r.Layers.size(), c.Layers) << c.Name;
    EXPECT_EQ(!r.Bitmap->IsEmpty(), c.Merged);
    if (!c.Name.empty()) {
      EXPECT_EQ(r.Layers[0].Name, c.Name);
    }
  }
}

TEST(PsdCodecWrite, MergedPictureIsWhiteWhenTheParametersSayThereIsNone) {
  auto merged = Rgb(4, 3, 2, false);
  auto l0 = ImageLayer(Rgb(4, 3, 3, false), 0, 0, "L");
  TIOParams p;
  // With a layer present the false value is kept: it is written into resource 1057, and the merged
  // picture is stored as white instead of the pixels given.
  p.PSD_LoadMerged = false;
  const std::string d = Write(merged.get(), {l0.get()}, p);
  TRead r;
  Read(d, r, false, false);
  EXPECT_FALSE(r.Params.PSD_LoadMerged);
  // 1057 says there is no merged picture: the layer is read instead.
  TRead withLayers;
  Read(d, withLayers, false, true);
  ASSERT_EQ(withLayers.Layers.size(), 1u);
  TIOParams q;
  q.PSD_LoadMerged = true;
  TRead plain;
  auto s = StreamOf(d);
  // The white merged picture itself, read through a document that claims it real.
  const size_t at = d.find(std::string("8BIM\x04\x21", 6));
  std::string patched = d;
  // The data of the block starts at + 12: four bytes of version and then the flag for a real
  // merged picture. This is the fifth byte, which is why the reader ignores a 1057 block shorter
  // than that. With the flag at 1 the stored pixels are read as they are.
  patched[at + 12 + 4] = 1;
  Read(patched, plain);
  EXPECT_EQ(plain.Bitmap->GetPixelRGB(2, 1).r, 255);
  EXPECT_EQ(plain.Bitmap->GetPixelRGB(2, 1).b, 255);
}

// ---------------------------------------------------------------------------------------------
// Independent readers and writers

// Documents ImageMagick writes, each with a layer beside its composite: the composite and every
// layer (size, place and every pixel) read as ImageMagick reads them back; CMYK by its inks.
TEST(PsdCodecOracle, ImageMagickDocumentsReadToItsPixels) {
  if (!ToolExists(codectest::kConvert)) GTEST_SKIP() << "ImageMagick missing";
  TestTempDir dir;
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    bool Large;
    int Tolerance;  // 16-bit samples: ImageMagick rounds to 8 bits where we take the high byte
  };
  const std::vector<std::string> named = {"(", "-size", "3x2", "xc:rgb(10,200,30)", "-set", "label", "Named",
                                          "-repage", "+2+1", ")"};
  // Puts the named 3 x 2 picture behind the base picture and the closing options behind both, so
  // that colour space and depth apply to the two of them alike.
  auto with = [&](std::vector<std::string> A, const std::vector<std::string>& Tail) {
    A.insert(A.end(), named.begin(), named.end());
    A.insert(A.end(), Tail.begin(), Tail.end());
    return A;
  };
  const std::vector<Case> cases = {
      {"rgb8", with({"-size", "7x5", "gradient:red-blue"}, {"-depth", "8"}), false, 0},
      {"rgb16", with({"-size", "6x4", "gradient:rgb(4%,8%,90%)-rgb(90%,75%,60%)"}, {"-depth", "16"}),
       false, 1},
      {"grey", with({"-size", "6x4", "gradient:black-white"}, {"-colorspace", "Gray", "-depth", "8"}), false, 0},
      {"cmyk", with({"-size", "5x3", "gradient:cyan-yellow"}, {"-colorspace", "CMYK", "-depth", "8"}), false, 0},
      {"psb", with({"-size", "7x5", "gradient:red-blue"}, {"-depth", "8"}), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir.File(std::string(c.Name) + (c.Large ? ".psb" : ".psd"));
    std::vector<std::string> argv = {codectest::kConvert};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    // The prefix fixes the format for ImageMagick, so the result does not depend on how it treats
    // the file's extension.
    argv.push_back((c.Large ? "psb:" : "psd:") + file);
    ASSERT_EQ(RunTool(argv, dir.File("out")), 0);
    const bool cmyk = std::string(c.Name) == "cmyk";
    TRead r, layered;
    // Only the CMYK document is read in its own format, because its inks are to be compared. The
    // others are converted to 8-bit RGB, the form in which ImageMagick delivers its reference.
    Read(ReadFile(file), r, false, false, cmyk);
    ASSERT_FALSE(r.Aborted);
    Read(ReadFile(file), layered, true, true, cmyk);
    ASSERT_FALSE(layered.Aborted);
    // ImageMagick's frame 0 is the composite, frame 1 the layer.
    ASSERT_EQ(RunTool({codectest::kConvert, file, "-format", "%w %h %X %Y\n", "info:"}, dir.File("frames")), 0);
    const std::string frames = ReadFile(dir.File("frames"));
    // One line per frame is printed, so two lines confirm that the file holds the composite and
    // one layer before frames are picked by number.
    ASSERT_EQ(std::count(frames.begin(), frames.end(), '\n'), 2) << frames;
    ASSERT_EQ(layered.Layers.size(), 1u);
    EXPECT_EQ(layered.Layers[0].Name, "Named");
    EXPECT_EQ(layered.Layers[0].PosX, 2);
    EXPECT_EQ(layered.Layers[0].PosY, 1);
    for (int frame : {0, 1}) {
      SCOPED_TRACE(frame);
      TPXBitmap* ours = frame == 0 ? r.Bitmap.get() : layered.Layers[0].Bitmap.get();
      const bool inks = cmyk;
      ASSERT_EQ(RunTool({codectest::kConvert, file + "[" + std::to_string(frame) + "]", "-depth", "8",
                         (inks ? "cmyk:" : "rgb:") + dir.File("f.raw")},
                        dir.File("out")),
                0);
      const std::string raw = ReadFile(dir.File("f.raw"));
      const int channels = inks ? 4 : 3;
      ASSERT_EQ(raw.size(), size_t(ours->Width()) * ours->Height() * channels);
      if (inks) {
        ASSERT_EQ(ours->PixelFormat(), pxCMYK);
      }
      // The largest difference over all pixels and channels is kept and tested once, so a bad
      // picture gives one failure and not hundreds.
      int worst = 0;
      for (int y = 0; y < ours->Height(); ++y)
        for (int x = 0; x < ours->Width(); ++x) {
          const size_t i = (size_t(y) * ours->Width() + x) * channels;
          if (inks) {
            // Stored complemented: 255 - ink.
            for (int k = 0; k < 4; ++k)
              worst = std::max(worst, std::abs(255 - ours->Scanline(y)[x * 4 + k] - uint8_t(raw[i + k])));
            continue;
          }
          const TRGB px = ours->GetPixelRGB(x, y);
          worst = std::max({worst, std::abs(px.r - uint8_t(raw[i])), std::abs(px.g - uint8_t(raw[i + 1])),
                            std::abs(px.b - uint8_t(raw[i + 2]))});
        }
      EXPECT_LE(worst, c.Tolerance);
    }
  }
}

TEST(PsdCodecOracle, PsdToolsAndImageMagickReadOurDocuments) {
  if (!ToolExists(codectest::kPython) || !ToolExists(codectest::kConvert)) GTEST_SKIP() << "oracles missing";
  TestTempDir dir;
  for (bool large : {false, true}) {
    SCOPED_TRACE(large);
    auto merged = Rgb(9, 7, 2, false);
    auto l0 = ImageLayer(Rgb(9, 7, 3, false), 0, 0, "Base");
    auto l1 = ImageLayer(Rgb(5, 4, 9, true), 3, 2, "Second one");
    l1->SetOpacity(0.5);
    l1->SetOperation(4);
    auto l2 = ImageLayer(Rgb(2, 2, 7, false), 6, 4, "Hidden");
    l2->SetVisible(false);
    TIOParams p;
    p.PSD_WriterOption = large;
    const std::string file = dir.File(large ? "ours.psb" : "ours.psd");
    WriteFile(file, Write(merged.get(), {l0.get(), l1.get(), l2.get()}, p));
    int rc = 0;
    const std::string seen = Tool({codectest::kPython, OracleScript(), file, dir.File("comp.ppm")}, dir, &rc);
    ASSERT_EQ(rc, 0) << seen;
    EXPECT_NE(seen.find(large ? "version 2" : "version 1"), std::string::npos) << seen;
    EXPECT_NE(seen.find("layers 3"), std::string::npos) << seen;
    // The fields are name, left, top, right, bottom, opacity, blend key, visible and has mask. The
    // second layer is 5 x 4 at (3, 2), so it ends at 8 and 6, and its opacity of 0.5 is stored as
    // 127.
    EXPECT_NE(seen.find("layer Base|0|0|9|7|255|norm|1|0"), std::string::npos) << seen;
    EXPECT_NE(seen.find("layer Second one|3|2|8|6|127|mul |1|0"), std::string::npos) << seen;
    EXPECT_NE(seen.find("layer Hidden|6|4|8|6|255|norm|0|0"), std::string::npos) << seen;
    doctest::TPpm comp;
    ASSERT_TRUE(comp.Read(dir.File("comp.ppm")));
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        const TRGB px = merged->GetPixelRGB(x, y);
        ASSERT_EQ(comp.At(x, y, 0), px.r);
        ASSERT_EQ(comp.At(x, y, 1), px.g);
        ASSERT_EQ(comp.At(x, y, 2), px.b);
      }
    // ImageMagick's layer pixels.
    if (!large) {
      // Frame 0 is the composite and frame 1 the base, so frame 2 is the second layer, the one
      // with alpha. Its 5 x 4 pixels have four bytes each in red, green, blue, alpha order.
      ASSERT_EQ(RunTool({codectest::kConvert, file + "[2]", "-depth", "8", "rgba:" + dir.File("l.rgba")}, dir.File("o")),
                0);
      const std::string rgba = ReadFile(dir.File("l.rgba"));
      ASSERT_EQ(rgba.size(), 5u * 4 * 4);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
          const size_t i = (size_t(y) * 5 + x) * 4;
          const TRGB px = l1->Bitmap()->GetPixelRGB(x, y);
          EXPECT_EQ(uint8_t(rgba[i]), px.r);
          EXPECT_EQ(uint8_t(rgba[i + 2]), px.b);
          // ImageMagick gives the alpha times the layer's opacity (127).
          EXPECT_NEAR(uint8_t(rgba[i + 3]), l1->Bitmap()->GetAlpha(x, y) * 127 / 255.0, 1);
        }
    }
  }
}

// Rows wide enough for the vector channel split, with a tail, in the three channel positions:
// ImageMagick reads the merged picture and the layer to our pixels.
TEST(PsdCodecOracle, WideRowsReadBackInImageMagick) {
  if (!ToolExists(codectest::kConvert)) GTEST_SKIP() << "ImageMagick missing";
  TestTempDir dir;
  auto merged = Rgb(53, 3, 5, false);
  // In a channel's own row the step is 3 * 101 = 303, or 47 after wrapping, so the separated rows
  // have no equal neighbours either. A width of 53 is no multiple of a power-of-two block, which
  // leaves pixels over at the end.
  for (int y = 0; y < 3; ++y)  // no runs: every byte differs from its neighbours
    for (int x = 0; x < 53 * 3; ++x) merged->Scanline(y)[x] = uint8_t(x * 101 + y * 7);
  auto layer = ImageLayer(TPXBitmap::CreateCopy(merged.get()), 0, 0, "Copy");
  TIOParams p;
  const std::string file = dir.File("wide.psd");
  WriteFile(file, Write(merged.get(), {layer.get()}, p));
  // Frame 0 is the merged picture and frame 1 the layer. Both have the same pixels, so one
  // expected picture serves for both paths through the writer.
  for (const char* scene : {"[0]", "[1]"}) {
    SCOPED_TRACE(scene);
    ASSERT_EQ(RunTool({codectest::kConvert, file + scene, "-depth", "8", "rgb:" + dir.File("w.rgb")}, dir.File("o")), 0);
    const std::string rgb = ReadFile(dir.File("w.rgb"));
    ASSERT_EQ(rgb.size(), 53u * 3 * 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 53; ++x) {
        const TRGB px = merged->GetPixelRGB(x, y);
        const size_t i = (size_t(y) * 53 + x) * 3;
        ASSERT_EQ(uint8_t(rgb[i]), px.r) << x << "," << y;
        ASSERT_EQ(uint8_t(rgb[i + 1]), px.g) << x << "," << y;
        ASSERT_EQ(uint8_t(rgb[i + 2]), px.b) << x << "," << y;
      }
  }
}

// A transparent picture keeps its alpha as the merged picture's extra channel (a negative layer
// count marks the channel when there are layers), RGB colours composed over white: our reader,
// psd-tools and ImageMagick give the same alpha and take the white back out of RGB colours.
TEST(PsdCodecOracle, MergedTransparencyReadsBackEverywhere) {
  // Without the outside tools our own reader is still tested; the loop goes on to the next case
  // before the first of them would be called.
  const bool oracles = ToolExists(codectest::kPython) && ToolExists(codectest::kConvert);
  TestTempDir dir;
  struct Case {
    TPXPixelFormat Format;
    int Colours;
    bool Layers;
  };
  for (const Case& c : {Case{px24RGB, 3, false}, Case{px24RGB, 3, true}, Case{pxRGB48, 3, true}, Case{px8g, 1, true}}) {
    SCOPED_TRACE(int(c.Format) * 10 + c.Layers);
    auto merged = Rgb(9, 7, 2, true);
    merged->SetPixelFormat(c.Format);
    ASSERT_TRUE(merged->HasAlphaChannel());
    auto l0 = ImageLayer(Rgb(9, 7, 3, true), 0, 0, "Base");
    auto before = TPXBitmap::CreateCopy(merged.get());
    TIOParams p;
    std::vector<TPXLayer*> layers;
    if (c.Layers) layers.push_back(l0.get());
    const std::string d = Write(merged.get(), layers, p);
    EXPECT_TRUE(SamePixels(before.get(), merged.get())) << "the caller's picture is unchanged";
    // Bytes 12 and 13 of the header are the channel count: the colours and one more for the alpha.
    EXPECT_EQ((uint8_t(d[12]) << 8) | uint8_t(d[13]), c.Colours + 1);
    const size_t section = LayerSectionAt(d);
    // The section length and the info length take 4 bytes each, so the layer count is at + 8. One
    // layer is written as -1, or FF FF, where the sign says that the extra channel is
    // transparency. Without layers there is no count and the section is empty.
    if (c.Layers) EXPECT_EQ(d.substr(section + 8, 2), "\xFF\xFF");  // layer count -1
    else EXPECT_EQ(BE32(d, section), 0u);

    // Within what composing over white and back costs at each alpha (none at alpha 0).
    auto colourNear = [&](int X, int Y, int R, int G, int B, int Alpha) {
      const TRGB want = merged->GetPixelRGB(X, Y);
      // Taking the white out divides by alpha / 255, which enlarges the rounding error of the
      // stored sample by up to 255 / alpha. Alpha 40 allows 6 + 1 = 7 and alpha 255 allows 2; at
      // alpha 0 nothing of the colour is left and any value passes.
      const int slack = Alpha == 0 ? 255 : 255 / Alpha + 1;
      return std::abs(R - want.r) <= slack && std::abs(G - want.g) <= slack && std::abs(B - want.b) <= slack;
    };
    TRead r;
    Read(d, r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_TRUE(SameAlpha(merged.get(), r.Bitmap.get()));
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        const TRGB got = r.Bitmap->GetPixelRGB(x, y);
        EXPECT_TRUE(colourNear(x, y, got.r, got.g, got.b, merged->GetAlpha(x, y))) << x << "," << y;
      }
    if (!oracles) continue;

    const std::string file = dir.File("alpha.psd");
    WriteFile(file, d);
    int rc = 0;
    const std::string seen =
        Tool({codectest::kPython, OracleScript(), file, dir.File("comp.ppm"), dir.File("alpha.ppm")}, dir, &rc);
    ASSERT_EQ(rc, 0) << seen;
    EXPECT_NE(seen.find(c.Colours == 3 ? "composite RGBA" : "composite LA"), std::string::npos) << seen;
    doctest::TPpm comp, alpha;
    ASSERT_TRUE(comp.Read(dir.File("comp.ppm")));
    ASSERT_TRUE(alpha.Read(dir.File("alpha.ppm")));
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        const int a = merged->GetAlpha(x, y);
        // Alpha is stored as it is and must match exactly; only the colours, which went through
        // the white, have a tolerance.
        ASSERT_EQ(alpha.At(x, y, 0), a) << x << "," << y;
        EXPECT_TRUE(colourNear(x, y, comp.At(x, y, 0), comp.At(x, y, 1), comp.At(x, y, 2), a))
            << "psd-tools " << x << "," << y;
      }
    // ImageMagick takes the extra channel as transparency when the layer count says so. (Its raw
    // "rgba:" output of grey pictures with alpha is garbled: colour and alpha come separately.)
    if (!c.Layers) continue;
    ASSERT_EQ(RunTool({codectest::kConvert, file + "[0]", "-alpha", "off", "-depth", "8", "rgb:" + dir.File("m.rgb")},
                      dir.File("o")),
              0);
    ASSERT_EQ(RunTool({codectest::kConvert, file + "[0]", "-alpha", "extract", "-depth", "8", "gray:" + dir.File("m.a")},
                      dir.File("o")),
              0);
    const std::string rgb = ReadFile(dir.File("m.rgb")), alphaPlane = ReadFile(dir.File("m.a"));
    ASSERT_EQ(rgb.size(), 9u * 7 * 3);
    ASSERT_EQ(alphaPlane.size(), 9u * 7);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        const size_t i = size_t(y) * 9 + x;
        const int a = merged->GetAlpha(x, y);
        EXPECT_EQ(uint8_t(alphaPlane[i]), a) << x << "," << y;
        EXPECT_TRUE(colourNear(x, y, uint8_t(rgb[3 * i]), uint8_t(rgb[3 * i + 1]), uint8_t(rgb[3 * i + 2]), a))
            << "ImageMagick " << x << "," << y;
      }
  }
}

// The colour profile (1039) and the JPEG thumbnail (1036) go into the document, psd-tools finds
// them, and our reader gives them back: the profile to the parameters and to the picture kept
// in its own format, the thumbnail to the parameters or, on request, as the picture.
TEST(PsdCodecOracle, ProfileAndThumbnailResourcesReadBack) {
  TestTempDir dir;
  auto merged = Rgb(9, 7, 2, false);
  TIOParams p;
  p.GetInputICCProfile()->LoadSRGB();
  const int32_t profileSize = p.InputICC()->ProfileSize();
  ASSERT_GT(profileSize, 0);
  TPXBitmap* thumb = p.CreateExifThumbnail();
  // The thumbnail is one flat colour, so JPEG changes it very little and the single pixel read
  // later stands for the whole.
  thumb->Allocate(16, 12, px24RGB);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* px = thumb->Scanline(y) + 3 * x;
      px[0] = 90, px[1] = 40, px[2] = 200;  // b, g, r
    }
  const std::string d = Write(merged.get(), {}, p);
  // 0x040C is resource 1036, the thumbnail.
  ASSERT_NE(d.find(std::string("8BIM\x04\x0C", 6)), std::string::npos);

  // JPEG and its colour conversion do not give the exact values back, hence a tolerance of 3.
  auto near = [](int A, int B) { return std::abs(A - B) <= 3; };
  for (bool asPicture : {false, true}) {
    SCOPED_TRACE(asPicture);
    TRead r;
    r.Params.GetThumbnail = asPicture;
    Read(d, r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_NE(r.Params.InputICC(), nullptr);
    EXPECT_EQ(r.Params.InputICC()->ProfileSize(), profileSize);
    TPXBitmap* t = r.Params.EXIF_Thumbnail();
    ASSERT_TRUE(t && !t->IsEmpty());
    EXPECT_EQ(t->Width(), 16);
    EXPECT_EQ(t->Height(), 12);
    const TRGB c = t->GetPixelRGB(5, 5);
    EXPECT_TRUE(near(c.r, 200) && near(c.g, 40) && near(c.b, 90)) << int(c.r) << " " << int(c.g) << " " << int(c.b);
    // When the thumbnail is asked for as the picture, the bitmap has its width of 16 and not the
    // document's 9. The parameters hold the thumbnail in both cases.
    EXPECT_EQ(r.Bitmap->Width(), asPicture ? 16 : 9);
    if (!asPicture) {
      EXPECT_EQ(r.Bitmap->ImageProfile()->ProfileSize(), profileSize) << "kept with the native picture";
    }
  }

  // A plain return and not a skip, since the checks made so far count as a passed test by
  // themselves.
  if (!ToolExists(codectest::kPython)) return;
  const std::string file = dir.File("res.psd");
  WriteFile(file, d);
  int rc = 0;
  const std::string seen = Tool({codectest::kPython, OracleScript(), file}, dir, &rc);
  ASSERT_EQ(rc, 0) << seen;
  EXPECT_NE(seen.find("icc " + std::to_string(profileSize) + "\n"), std::string::npos) << seen;
  int w = 0, h = 0, cr = 0, cg = 0, cb = 0;
  const size_t at = seen.find("thumbnail ");
  ASSERT_NE(at, std::string::npos) << seen;
  ASSERT_EQ(std::sscanf(seen.c_str() + at, "thumbnail %d %d %d %d %d", &w, &h, &cr, &cg, &cb), 5) << seen;
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 12);
  EXPECT_TRUE(near(cr, 200) && near(cg, 40) && near(cb, 90)) << seen;
}

// A document's embedded profile converts its pixels to RGB when colour management applies to
// loading (the same transform the profile gives on its own), else the pixels stay as stored.
TEST(PsdCodecRead, EmbeddedProfileConvertsWhenColourManagementIsOn) {
  auto rgb = Rgb(9, 7, 2, false);
  TIOParams p;
  p.GetInputICCProfile()->LoadWideGamutRGB();
  ASSERT_TRUE(p.InputICC()->IsValid());
  const std::string d = Write(rgb.get(), {}, p);
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  // The setting is shared by the whole program, so the value found here is kept and put back after
  // the loop; other tests would otherwise run with this one's choice.
  const uint8_t before = settings->FColorProfileOnLoad;
  for (bool managed : {false, true}) {
    SCOPED_TRACE(managed);
    settings->FColorProfileOnLoad = managed ? 1 : 0;
    TRead r;
    // The native format is not asked for, so the pixels come out as px24RGB, the same target as in
    // the conversion made by hand below.
    Read(d, r, false, false, false);
    ASSERT_FALSE(r.Aborted);
    auto expected = TPXBitmap::CreateCopy(rgb.get());
    if (managed) {
      TPXICC profile, out;
      profile.LoadWideGamutRGB();
      out.LoadSRGB();
      ASSERT_TRUE(profile.ConvertBitmap(expected.get(), px24RGB, &out));
      // Makes sure the managed case tests something: if the transform left the pixels alone, a
      // reader that ignores the profile would pass as well.
      EXPECT_FALSE(SamePixels(expected.get(), rgb.get())) << "the profile makes a difference";
    }
    EXPECT_TRUE(SamePixels(expected.get(), r.Bitmap.get()));
  }
  settings->FColorProfileOnLoad = before;
}

// ---------------------------------------------------------------------------------------------
// Documents GIMP wrote (tests/data/psd/make_gimp_fixtures.sh), read as psd-tools reads them

namespace {

// What psd-tools sees of one layer (psd_oracle.py --dump).
struct TToolsLayer {
  std::string Name, Key;
  int Left = 0, Top = 0, Right = 0, Bottom = 0, Opacity = 0;
  bool Visible = false, HasMask = false;
  int Channels = 0;  // of its pixel dump: colours, then the transparency when it has one
  int MaskLeft = 0, MaskTop = 0, MaskRight = 0, MaskBottom = 0, MaskDefault = 0, MaskDisabled = 0;
};

struct TToolsDocument {
  int Channels = 0;  // of the merged picture's dump
  std::vector<TToolsLayer> Layers;
};

// Reads the oracle's text line by line and returns false for a layer, pixels or mask line that
// does not have its form. Lines with other first words are passed over. The pixels and mask lines
// name a layer by index, so the layer lines have to come before them.
bool ParseToolsDocument(const std::string& Seen, TToolsDocument& D) {
  std::istringstream in(Seen);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string word;
    f >> word;
    if (word == "layer") {
      // NAME|LEFT|TOP|RIGHT|BOTTOM|OPACITY|BLEND|VISIBLE|MASK, the name possibly with spaces.
      std::vector<std::string> fields;
      std::string rest = line.substr(6);
      // Fields are cut off from the right, eight at most, and put in front of those already found,
      // so they end up in file order. What remains is the name, which may therefore contain blanks
      // and even bars: "a|b|0|0|9|7|255|norm|1|0" leaves "a|b".
      for (size_t bar; (bar = rest.rfind('|')) != std::string::npos && fields.size() < 8;) {
        fields.insert(fields.begin(), rest.substr(bar + 1));
        rest.erase(bar);
      }
      if (fields.size() != 8) return false;
      TToolsLayer l;
      l.Name = rest;
      l.Left = std::stoi(fields[0]), l.Top = std::stoi(fields[1]), l.Right = std::stoi(fields[2]);
      l.Bottom = std::stoi(fields[3]), l.Opacity = std::stoi(fields[4]);
      l.Key = fields[5];
      l.Visible = fields[6] == "1", l.HasMask = fields[7] == "1";
      D.Layers.push_back(l);
    } else if (word == "composite") {
      int h = 0, w = 0;
      f >> h >> w >> D.Channels;
    } else if (word == "pixels" || word == "mask") {
      size_t i = 0;
      f >> i;
      // An index without its layer line means the output is not in the expected order; checking
      // first keeps the reference below valid.
      if (i >= D.Layers.size()) return false;
      TToolsLayer& l = D.Layers[i];
      if (word == "pixels") {
        int h = 0, w = 0;
        f >> h >> w >> l.Channels;
      } else {
        f >> l.MaskLeft >> l.MaskTop >> l.MaskRight >> l.MaskBottom >> l.MaskDefault >> l.MaskDisabled;
      }
      if (!f) return false;
    }
  }
  return true;
}

// A colour sample of ours on the document's scale (8 or 16 bits; RGB48 keeps red first, 24-bit
// RGB blue first), and the transparency on the 8-bit scale.
int OurColour(TPXBitmap* B, int X, int Y, int C) {
  // C counts red, green, blue from 0. For 24-bit rows 2 - C turns that round, so red is read from
  // byte 2. An unexpected format gives -1, which differs from any expected sample by at least 1,
  // more than the slack used here, so it shows up as wrong pixels.
  const uint8_t* row = B->Scanline(Y);
  switch (B->PixelFormat()) {
    case px8g: return row[X];
    case px16g: return reinterpret_cast<const uint16_t*>(row)[X];
    case px24RGB: return row[3 * X + 2 - C];
    case pxRGB48: return reinterpret_cast<const uint16_t*>(row)[3 * X + C];
    default: return -1;
  }
}

int OurAlpha(TPXBitmap* B, int X, int Y) {
  TPXBitmap* a = B->PeekAlphaChannel();
  return a ? a->Scanline(Y)[X] : 255;
}

// Every pixel of Ours against psd-tools' dump of Colours colours and, when Channels says so, a
// transparency: colours on the document's scale, transparency (8 bits in our layers) as the high
// byte of a 16-bit one. ColourSlack(alpha) is how far a colour may be from psd-tools' value.
template <class TSlack>
void ExpectPixels(TPXBitmap* Ours, const std::vector<float>& Tools, int Colours, int Channels, bool Sixteen,
                  TSlack&& ColourSlack) {
  // Has to be an ASSERT, since the loops index the dump by our own sides and would run past it if
  // the sizes differed.
  ASSERT_EQ(Tools.size(), size_t(Ours->Width()) * Ours->Height() * Channels);
  int wrong = 0;
  for (int y = 0; y < Ours->Height(); ++y)
    for (int x = 0; x < Ours->Width(); ++x) {
      const float* t = &Tools[(size_t(y) * Ours->Width() + x) * Channels];
      // Adding 0.5 before the cast rounds the float to the nearest whole sample. Without a
      // transparency channel the pixel counts as opaque on the document's scale, and 65535 >> 8
      // gives 255, the value our side reports for a missing channel.
      const int alpha = Channels > Colours ? int(t[Colours] + 0.5f) : (Sixteen ? 65535 : 255);
      const int alpha8 = Sixteen ? alpha >> 8 : alpha;
      // The count goes up for each mismatch but only the first five are printed; the total is
      // tested once at the end.
      if (OurAlpha(Ours, x, y) != alpha8 && ++wrong <= 5)
        ADD_FAILURE() << "alpha at " << x << "," << y << ": " << OurAlpha(Ours, x, y) << " != " << alpha8;
      const double slack = ColourSlack(alpha8);
      // A negative slack means that the colour has no meaning at this alpha and is not compared.
      if (slack < 0) continue;
      for (int c = 0; c < Colours; ++c) {
        const double max = Sixteen ? 65535 : 255;
        // Removing the white in floating point can give values slightly outside the range, while
        // ours are whole samples inside it, so the reference is limited first. The 1e-3 below
        // absorbs the float's own rounding.
        const double want = std::clamp(double(t[c]), 0.0, max);
        if (std::abs(OurColour(Ours, x, y, c) - want) > slack + 1e-3 && ++wrong <= 5)
          ADD_FAILURE() << "colour " << c << " at " << x << "," << y << ": " << OurColour(Ours, x, y, c)
                        << " != " << t[c];
      }
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace

// Each GIMP document's layers (name, bounds, opacity, visibility, blend key, user mask with its
// bounds and pixels, and every pixel) and merged picture as psd-tools reads them.
TEST(PsdCodecOracle, GimpDocumentsReadAsPsdToolsReadsThem) {
  if (!PythonModuleAvailable("psd_tools", "python3-psd-tools")) GTEST_SKIP() << "psd-tools missing";
  // Keys GIMP writes for which there is no operation of ours: read as normal.
  const std::vector<std::string> noOperation = {"diss", "lddg", "fsub", "hMix", "lbrn", "dkCl", "lgCl"};
  struct Case {
    const char* File;
    int Colours;
    bool Sixteen;
  };
  for (const Case& c : {Case{"gimp_layers.psd", 3, false}, Case{"gimp_layers16.psd", 3, true},
                        Case{"gimp_blend.psd", 3, false}, Case{"gimp_grey.psd", 1, false}}) {
    SCOPED_TRACE(c.File);
    TestTempDir dir;
    const std::string file = TestDataPath(std::string("psd/") + c.File);
    int rc = 0;
    const std::string seen = Tool({codectest::kPython, OracleScript(), "--dump", dir.Path(), file}, dir, &rc);
    ASSERT_EQ(rc, 0) << seen;
    TToolsDocument tools;
    ASSERT_TRUE(ParseToolsDocument(seen, tools)) << seen;
    ASSERT_FALSE(tools.Layers.empty());

    const std::string data = ReadFile(file);
    TRead merged, layered;
    // Two reads of the same bytes: without layers asked for the bitmap holds the merged picture,
    // with them the list is filled.
    Read(data, merged);
    ASSERT_FALSE(merged.Aborted);
    Read(data, layered, true, true);
    ASSERT_FALSE(layered.Aborted);

    // The merged picture: the same stored samples, colours where it is transparent taken back out
    // of the white GIMP composed them over. psd-tools does that in floating point, we round the
    // same quotient to a whole sample: half a step apart at most; no colour where alpha is 0.
    {
      SCOPED_TRACE("merged");
      ExpectPixels(merged.Bitmap.get(), ReadFloats(dir.File("composite.f32")), c.Colours, tools.Channels, c.Sixteen,
                   [](int Alpha) { return Alpha == 0 ? -1.0 : Alpha == 255 ? 0.0 : 0.5; });
    }

    // Our layers in file order, each user mask right after its layer.
    size_t at = 0;
    for (size_t i = 0; i < tools.Layers.size(); ++i) {
      const TToolsLayer& t = tools.Layers[i];
      SCOPED_TRACE(t.Name);
      // Our list is longer than psd-tools' when there are masks: at moves by one for a layer and
      // by one more for its mask, while i counts the layers alone. This check keeps the access
      // below in range.
      ASSERT_LT(at, layered.Layers.size());
      const TPXDecodedLayer& l = layered.Layers[at++];
      ASSERT_FALSE(l.IsMask);
      EXPECT_EQ(l.Name, t.Name);
      EXPECT_EQ(l.PosX, t.Left);
      EXPECT_EQ(l.PosY, t.Top);
      EXPECT_EQ(l.Bitmap->Width(), t.Right - t.Left);
      EXPECT_EQ(l.Bitmap->Height(), t.Bottom - t.Top);
      EXPECT_EQ(Round(l.Opacity * 255), t.Opacity);
      EXPECT_EQ(l.Visible, t.Visible);
      const bool mapped = std::find(noOperation.begin(), noOperation.end(), t.Key) == noOperation.end();
      // Compared by key and not by number, since psd-tools knows only the keys. One without an
      // operation of ours has to come out as "norm", and the check below also demands operation 0
      // for it.
      EXPECT_EQ(PsdOperationToBlendKey(l.Operation), mapped ? t.Key : "norm") << t.Key;
      if (!mapped) {
        EXPECT_EQ(l.Operation, 0) << t.Key;
      }
      // Layer pixels are not composed over anything, so the slack is 0 and each sample has to
      // match.
      ExpectPixels(l.Bitmap.get(), ReadFloats(dir.File("layer" + std::to_string(i) + ".f32")), c.Colours, t.Channels,
                   c.Sixteen, [](int) { return 0.0; });
      // Looks ahead without moving at, so that a mask missing on our side and one too many are
      // both reported here, before the next layer is compared with the wrong entry.
      const bool ourMask = at < layered.Layers.size() && layered.Layers[at].IsMask;
      ASSERT_EQ(ourMask, t.HasMask);
      if (!t.HasMask) continue;
      SCOPED_TRACE("mask");
      const TPXDecodedLayer& m = layered.Layers[at++];
      EXPECT_EQ(m.PosX, t.MaskLeft);
      EXPECT_EQ(m.PosY, t.MaskTop);
      EXPECT_EQ(m.Bitmap->Width(), t.MaskRight - t.MaskLeft);
      EXPECT_EQ(m.Bitmap->Height(), t.MaskBottom - t.MaskTop);
      // Our masks carry neither a colour for outside their bounds nor a disabled flag.
      EXPECT_EQ(t.MaskDefault, 0);
      EXPECT_EQ(t.MaskDisabled, 0);
      // 8 bits in our masks: the high byte of a 16-bit one.
      const std::vector<float> mask = ReadFloats(dir.File("mask" + std::to_string(i) + ".f32"));
      ASSERT_EQ(mask.size(), size_t(m.Bitmap->Width()) * m.Bitmap->Height());
      int wrong = 0;
      for (int y = 0; y < m.Bitmap->Height(); ++y)
        for (int x = 0; x < m.Bitmap->Width(); ++x) {
          const int v = int(mask[size_t(y) * m.Bitmap->Width() + x] + 0.5f);
          // 0xABCD in a 16-bit document has to appear as 0xAB in our mask: the high byte is taken,
          // without rounding.
          const int want = c.Sixteen ? v >> 8 : v;
          if (m.Bitmap->Scanline(y)[x] != want && ++wrong <= 5)
            ADD_FAILURE() << x << "," << y << ": " << int(m.Bitmap->Scanline(y)[x]) << " != " << want;
        }
      EXPECT_EQ(wrong, 0);
    }
    // All entries must have been used up, or the reader has produced layers or masks that
    // psd-tools does not see.
    EXPECT_EQ(at, layered.Layers.size());
  }
}
