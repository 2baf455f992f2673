/*
 * These tests check how the format sniffer names a file type from its bytes, and that each probe
 * leaves the stream where it should. Byte strings are built by small helpers, wrapped in memory
 * streams and handed to the sniffer, while fake codec rows registered before each test of the
 * fixture take the place of the real signature tests. Two special streams cover failing reads and
 * sizes above 32 bits. The row and plug-in registries are shared state, so what a test adds there
 * must be gone before the next one runs. Type 0 stands for "no known format" throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/hypxutils_streams.h"
#include "io/pixoranio_sniff.h"
#include "platform/rtl/Classes.h"
#include "tests/common/TestSupport.h"
#include "tests/io/FakeCodecRows.h"

namespace {

using Bytes = std::string;

// Only lengthens: input already at or above the size comes back unchanged, so the size is a
// minimum and never cuts a signature.
Bytes Pad(Bytes b, size_t size, char fill = 'x') {
  if (b.size() < size) b.append(size - b.size(), fill);
  return b;
}

// Compares at the current position and goes back there, so several tests can run one after another
// on the same stream. A short read counts as no match, which covers streams that end inside the
// magic.
bool StartsWith(TStream* s, const Bytes& magic) {
  Bytes got(magic.size(), '\0');
  const int64_t pos = s->Position();
  const int32_t n = s->Read(got.data(), static_cast<int32_t>(got.size()));
  s->Seek(pos, soBeginning);
  return n == static_cast<int32_t>(got.size()) && got == magic;
}

const Bytes kPng("\x89PNG\r\n\x1A\n", 8);
// The explicit length is needed because the first byte is zero: built from a plain C string this
// would be empty, and an empty magic matches every stream.
const Bytes kIco("\0\0\1\0", 4);
const Bytes kCur("\0\0\2\0", 4);

// Stand-ins for the codecs' signature tests: the PNG, icon and cursor magic; a TIFF test that
// takes any "II"/"MM" start (it does not insist on 42); its raw-mark test answers for a "DNG!"
// at offset 8. The rows they replace (the real codecs' ones, when linked) come back after each test.
class Sniff : public ::testing::Test {
 protected:
  // TGA is listed although SetUp gives it no row, because PositionReturnsWhenATestThrows registers
  // one there.
  FakeRowsScope rows_{pxftPNG, pxftICO, pxftCUR, pxftTIFF, pxftTGA};
  void SetUp() override {
    TPXFormatRow png;
    png.Signature = [](TStream* s) { return StartsWith(s, kPng); };
    RegisterFormatRow(pxftPNG, png);
    TPXFormatRow ico;
    ico.Signature = [](TStream* s) { return StartsWith(s, kIco); };
    RegisterFormatRow(pxftICO, ico);
    TPXFormatRow cur;
    cur.Signature = [](TStream* s) { return StartsWith(s, kCur); };
    RegisterFormatRow(pxftCUR, cur);
    TPXFormatRow tiff;
    tiff.Signature = [](TStream* s) { return StartsWith(s, "II") || StartsWith(s, "MM"); };
    // The mark is looked for 8 bytes after the entry position, not after the start of the stream,
    // so it also works for an image inside a larger stream. StartsWith goes back only to pos + 8,
    // hence the second Seek.
    tiff.AltSignature = [](TStream* s) {
      const int64_t pos = s->Position();
      s->Seek(pos + 8, soBeginning);
      const bool yes = StartsWith(s, "DNG!");
      s->Seek(pos, soBeginning);
      return yes;
    };
    RegisterFormatRow(pxftTIFF, tiff);
  }
};

// Sniffs from the given offset and also checks that the position came back, so each test that
// calls this covers the position rule without saying so.
TPXFileType SniffBytes(const Bytes& data, int64_t at = 0) {
  TPXMemStream s(data.data(), static_cast<int64_t>(data.size()));
  s.Seek(at, soBeginning);
  const TPXFileType t = FindStreamFormat(&s);
  EXPECT_EQ(s.Position(), at);
  return t;
}

// A stream whose reads fail after a number of calls.
class TFailingStream : public TPXMemStream {
 public:
  TFailingStream(const void* p, int64_t n, int reads) : TPXMemStream(p, n), reads_(reads) {}
  int32_t Read(void* Buffer, int32_t Count) override {
    // The count is tested before it drops: with 2, two reads succeed and the third throws. It
    // keeps falling, so later reads throw as well.
    if (reads_-- <= 0) throw EReadError("Stream read error");
    return TPXMemStream::Read(Buffer, Count);
  }

 private:
  int reads_;
};

// A stream of 4 GiB + 5 bytes: Head, then zeros. Its size's low 32 bits say 5.
class THugeStream : public TStream {
 public:
  explicit THugeStream(Bytes head) : head_(std::move(head)) {}
  int32_t Read(void* Buffer, int32_t Count) override {
    // A position past the end would give a negative count, which becomes 0; a read across the end
    // is shortened to what is left.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(Count, kSize - pos_));
    auto* out = static_cast<uint8_t*>(Buffer);
    for (int64_t i = 0; i < n; ++i) {
      const int64_t at = pos_ + i;
      // Bytes behind the head are made up on the fly, so the stream needs no 4 GiB of memory.
      out[i] = at < static_cast<int64_t>(head_.size()) ? static_cast<uint8_t>(head_[static_cast<size_t>(at)]) : 0;
    }
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    // The last branch serves seeks from the end, where an offset of 0 answers the full size.
    // Positions are not clamped; Read copes with those past the end.
    pos_ = Origin == soBeginning ? Offset : Origin == soCurrent ? pos_ + Offset : kSize + Offset;
    return pos_;
  }
  // Cut to 32 bits this size is 5, less than the 14 bytes a GIF needs here or the 17 of a camera
  // raw header, so code that narrows the size fails the tests.
  static constexpr int64_t kSize = (int64_t{1} << 32) + 5;

 private:
  Bytes head_;
  int64_t pos_ = 0;
};

void WriteFile(const std::string& name, const Bytes& data) {
  std::ofstream f(name, std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Builds the 12-byte stream header: four letters, four zero bytes, then the length with its low
// byte first, so 100 becomes 64 00 00 00 in hex. The cast to unsigned lets a negative length
// through as its bit pattern: -1 gives four FF bytes. The kind must have at least four characters.
Bytes Header(const char* kind, int32_t len) {
  Bytes h(kind, 4);
  h.append(4, '\0');
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((static_cast<uint32_t>(len) >> (8 * i)) & 0xFF));
  return h;
}

}  // namespace

// Many rows come in pairs around a limit: GIF needs 14 bytes, BM 15, a PCX file 129, and PNG one
// byte more than its signature. Changing a padding size by one can turn a row into its opposite.
TEST_F(Sniff, ByteFixtures) {
  // The header announces 100 bytes and 108 follow, so its length is valid. The PNG signature right
  // behind it must not win over the header.
  const Bytes pcxHeader = Header("PCX2", 100) + kPng + Bytes(100, 'p');
  // These two differ only in where the JPEG start lies: at 100 it is found, at 150 it is not, so
  // the scan has to end between them.
  const Bytes jpegAt100 = Pad(Bytes(100, 'z') + "\xFF\xD8\xFF\xE0", 200);
  const Bytes jpegAt150 = Pad(Bytes(150, 'z') + "\xFF\xD8\xFF\xE0", 200);
  const struct {
    const char* name;
    Bytes data;
    TPXFileType type;
  } cases[] = {
      {"13 bytes of GIF", Pad("GIF89a", 13), 0},
      {"14 bytes of GIF", Pad("GIF89a", 14), pxftGIF},
      {"PCX2 header before PNG", pcxHeader, pxftPCX},
      {"JFIF header", Header("JFIF", 20) + Bytes(20, 'j'), pxftJPEG},
      {"TIFF header", Header("TIFF", 20) + Bytes(20, 't'), pxftTIFF},
      {"old PCX header", Bytes("PCX\0z", 5), pxftPCX},
      {"BM of 15 bytes", Pad("BM", 15, '\0'), pxftBMP},
      {"BM of 14 bytes", Pad("BM", 14, '\0'), 0},
      {"BM before PNG", "BM" + kPng + Bytes(10, 'b'), pxftBMP},
      {"PCX file", Pad(Bytes("\x0A\x05", 2), 129, '\0'), pxftPCX},
      {"PCX file of 128 bytes", Pad(Bytes("\x0A\x05", 2), 128, '\0'), 0},
      {"PCX version 6", Pad(Bytes("\x0A\x06", 2), 129, '\0'), 0},
      {"PNG signature alone", kPng, 0},
      {"PNG", kPng + "!", pxftPNG},
      {"icon", kIco + Bytes(20, '\0'), pxftICO},
      {"cursor", kCur + Bytes(20, '\0'), pxftCUR},
      {"TIFF", Pad("II*\0", 40, '\0'), pxftTIFF},
      {"TIFF with RO", Pad("IIRO", 40, '\0'), pxftRAW},
      // Where the TIFF codec leaves the file to camera raw reading and no raw reader takes it,
      // it is no type: neither TIFF nor, whatever JPEG start follows, JPEG.
      {"DNG without JPEG", Pad(Bytes("II*\0\x08\0\0\0DNG!", 12), 200, '\0'), 0},
      {"DNG with JPEG start", Pad(Bytes("II*\0\x08\0\0\0DNG!", 12) + "\xFF\xD8\xFF", 200, '\0'), 0},
      {"PSD with JPEG start", Pad(Bytes("8BPS\0\x01", 6) + Bytes(20, '\0') + "\xFF\xD8\xFF", 200, '\0'), 0},
      {"JPEG start at 0", Pad("\xFF\xD8\xFF\xE1", 200, '\0'), pxftJPEG},
      {"AVI", Pad(Bytes("RIFF\x10\0\0\0AVI LIST", 16), 40, '\0'), pxftAVI},
      {"WAVE", Pad(Bytes("RIFF\x10\0\0\0WAVEfmt ", 16), 40, '\0'), 0},
      {"JPEG start at 100", jpegAt100, pxftJPEG},
      {"JPEG start at 150", jpegAt150, 0},
      {"empty", Bytes(), 0},
      {"text", Pad("hello", 300), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SniffBytes(c.data), c.type) << c.name;
  // The same from an inner position of a larger stream.
  const Bytes inner = Bytes(7, 'q') + kPng + "!";
  // Seen from offset 7 there are 9 bytes, the PNG signature and one more, which is just enough.
  EXPECT_EQ(SniffBytes(inner, 7), pxftPNG);
  // The stream holds 20 bytes but only 13 from offset 7, one short for GIF. The size limit must
  // count what is left, not the whole stream.
  EXPECT_EQ(SniffBytes(Bytes(7, '\0') + Pad("GIF89a", 13), 7), 0);
}

// A JPEG start within the scanned head makes a file JPEG only when no other known signature
// opens it: a Photoshop file with a JPEG thumbnail, a PNG or GIF holding those bytes in a chunk.
TEST_F(Sniff, AJpegStartFurtherOnLosesToAKnownSignature) {
  const Bytes jpeg("\xFF\xD8\xFF\xE0", 4);
  for (const Bytes& head : {Bytes("II*\0", 4), Bytes("MM\0*", 4), Bytes("II\xBC", 3), kPng, Bytes("GIF8"),
                            Bytes("8BPS"), Bytes("RIFF"), Bytes("\0\0\0\x0CjP  \r\n\x87\n", 12),
                            Bytes("\xFF\x4F\xFF\x51", 4), Bytes("\xD7\xCD\xC6\x9A", 4), Bytes("\xB1\x68\xDE\x3A", 4)}) {
    SCOPED_TRACE(::testing::PrintToString(head));
    // The longest head has 12 bytes, so even offset 16 lies behind it, and 144 is near the end of
    // the scanned part. The check only rules out JPEG; another type or none is fine, since some
    // heads have no full file behind them.
    for (size_t at : {size_t(16), size_t(100), size_t(144)})
      EXPECT_NE(SniffBytes(Pad(Pad(head, at, '\x01') + jpeg, 300, '\x01')), pxftJPEG) << at;
  }
  // Without the signature the same bytes are JPEG.
  EXPECT_EQ(SniffBytes(Pad(Pad("abcd", 100, '\x01') + jpeg, 300, '\x01')), pxftJPEG);
}

// With its row removed, only the sniffer's own header check can answer TIFF. It wants the number
// 42 in the file's byte order: "*" is 42, while the "+" of the last case is 43 and gives no type.
TEST_F(Sniff, ATiffHeaderIsTiffWithoutTheTiffCodec) {
  UnregisterFormatRow(pxftTIFF);
  // The strip data begins at offset 8 with a JPEG start, which must not turn the file into a JPEG.
  const Bytes jpegStrip = Pad(Bytes("MM\0*\0\0\0\x08", 8) + "\xFF\xD8\xFF\xDB", 300, '\0');
  EXPECT_EQ(SniffBytes(jpegStrip), pxftTIFF);
  EXPECT_EQ(SniffBytes(Pad(Bytes("II*\0", 4), 40, '\0')), pxftTIFF);
  EXPECT_EQ(SniffBytes(Pad(Bytes("II+\0", 4), 40, '\0')), 0);
}

TEST_F(Sniff, SizesAreSixtyFourBit) {
  THugeStream gif("GIF89a");
  EXPECT_EQ(FindStreamFormat(&gif), pxftGIF);
  THugeStream raw(Bytes("IIRO", 4));
  EXPECT_TRUE(IsCameraRawHeader(&raw));
  // The largest 32-bit length is valid here because 4 GiB + 5 - 12 bytes follow the header. With a
  // size of 5 nothing would be left and the length would be refused.
  THugeStream tiff(Header("TIFF", 0x7FFFFFFF));
  int64_t len = 0;
  bool valid = false;
  EXPECT_TRUE(ProbeStreamHeader(&tiff, "TIFF", len, valid));
  EXPECT_TRUE(valid);
  EXPECT_EQ(len, 0x7FFFFFFF);
}

TEST_F(Sniff, RegistryTryFunctionsComeLast) {
  auto info = std::make_unique<TPXFileFormatInfo>();
  info->FileType = pxftMagickPDF;
  info->FullName = "Plug-in";
  info->Extensions = "QQP";
  info->InternalFormat = false;
  info->TryFunction = [](TStream* s, TPXFileType type) { return type == pxftMagickPDF && StartsWith(s, "QQP!"); };
  // The registry takes ownership, so info is empty from here on.
  TPXFileFormatInfo::Register(std::move(info));
  EXPECT_EQ(SniffBytes(Pad("QQP!", 30)), pxftMagickPDF);
  EXPECT_EQ(SniffBytes(Pad("BM", 30)), pxftBMP);  // the sniffer's own tests first
  // The entry would otherwise stay for later tests, which share the registry. The check after it
  // shows that the type came from this entry alone.
  UnregisterFileFormat(pxftMagickPDF);
  EXPECT_EQ(SniffBytes(Pad("QQP!", 30)), 0);
}

// The header needs 17 bytes, so the same "IIRO" fails at 16. Marks count only at their offsets:
// "CR" at 8 in the little-endian case, "H" at 6 and "CDR" at 11 in the big-endian one. "MRM" from
// offset 1 passes after an "x" but not after a zero byte.
TEST_F(Sniff, CameraRawHeader) {
  const struct {
    Bytes data;
    bool raw;
  } cases[] = {
      {Pad("IIRO", 17, '\0'), true},
      {Pad("MMOR", 17, '\0'), true},
      {Pad("IIRS", 17, '\0'), true},
      {Pad("IIRO", 16, '\0'), false},  // 16 bytes are not enough
      {Pad("FUJIFILM", 17, '\0'), true},
      {Pad(Bytes("\0MRM", 4), 17, '\0'), false},
      {Pad("xMRM", 17, '\0'), true},
      {Pad(Bytes("II*\0\x10\0\0\0CR", 10), 17, '\0'), true},
      {Pad(Bytes("MM\0*\0\0H\0\0\0\0CDR", 14), 17, '\0'), true},
      {Pad(Bytes("II*\0\0\0\0\0\0\0\0\0\0", 13), 17, '\0'), false},
      {Pad("I", 17, '\0'), false},
  };
  for (const auto& c : cases) {
    TPXMemStream s(c.data.data(), static_cast<int64_t>(c.data.size()));
    EXPECT_EQ(IsCameraRawHeader(&s), c.raw) << c.data.substr(0, 8);
    EXPECT_EQ(s.Position(), 0);
  }
  const Bytes avi = Pad(Bytes("RIFF\0\0\0\0AVI ", 12), 20, '\0');
  TPXMemStream s(avi.data(), static_cast<int64_t>(avi.size()));
  EXPECT_TRUE(HasAviSignature(&s));
  EXPECT_EQ(s.Position(), 0);
}

TEST_F(Sniff, PositionReturnsWhenATestThrows) {
  TPXFormatRow thrower;
  // Reads four bytes and throws without seeking back, so the stream stands at 9 when the exception
  // leaves. The sniffer has to catch it, treat the row as no match and return to 5.
  thrower.Signature = [](TStream* s) -> bool {
    uint8_t b[4];
    s->Read(b, 4);
    throw EPXException("broken test");
  };
  RegisterFormatRow(pxftTGA, thrower);
  const Bytes data = Bytes(5, 'q') + Pad("nothing known", 64);
  EXPECT_EQ(SniffBytes(data, 5), 0);
  // The row goes before the loop, so the failures there come from the reads alone.
  UnregisterFormatRow(pxftTGA);

  // Reads that fail part way through, at every stage of the search.
  for (int reads = 0; reads < 12; ++reads) {
    // The budget grows from 0 to 11 reads, which moves the failure further into the search each
    // time. The data matches nothing, so 0 is right even where the reads last; what counts is that
    // no exception escapes and the position returns.
    TFailingStream s(data.data(), static_cast<int64_t>(data.size()), reads);
    s.Seek(3, soBeginning);
    EXPECT_EQ(FindStreamFormat(&s), 0);
    EXPECT_EQ(s.Position(), 3);
  }
  EXPECT_EQ(FindStreamFormat(nullptr), 0);
}

// The mode sets how content and extension combine. In these cases 0 goes by content, 1 wants the
// extension to agree with it, and 2 goes by content first and falls back on the extension.
TEST_F(Sniff, FileFormatModes) {
  TestTempDir dir;
  const std::string pngAsJpg = dir.File("p.jpg");
  WriteFile(pngAsJpg, kPng + Bytes(40, '\0'));
  EXPECT_EQ(FindFileFormat(pngAsJpg, 0), pxftPNG);
  EXPECT_EQ(FindFileFormat(pngAsJpg, 1), 0);
  EXPECT_EQ(FindFileFormat(pngAsJpg, 2), pxftPNG);

  const std::string icoAsCur = dir.File("i.cur");
  WriteFile(icoAsCur, kIco + Bytes(40, '\0'));
  // Icon and cursor are close enough for mode 1 to accept the mix, and the extension then decides.
  // The same icon bytes named .png are refused below.
  EXPECT_EQ(FindFileFormat(icoAsCur, 1), pxftCUR);
  EXPECT_EQ(FindFileFormat(icoAsCur, 0), pxftICO);
  const std::string icoAsPng = dir.File("i.png");
  WriteFile(icoAsPng, kIco + Bytes(40, '\0'));
  EXPECT_EQ(FindFileFormat(icoAsPng, 1), 0);

  const std::string unknownAsPng = dir.File("u.png");
  WriteFile(unknownAsPng, Pad("nothing", 50));
  EXPECT_EQ(FindFileFormat(unknownAsPng, 0), 0);
  EXPECT_EQ(FindFileFormat(unknownAsPng, 1), 0);
  // Only mode 2 trusts the name when the content says nothing.
  EXPECT_EQ(FindFileFormat(unknownAsPng, 2), pxftPNG);

  const std::string tiffAsNef = dir.File("t.nef");
  WriteFile(tiffAsNef, Pad("II*\0", 40, '\0'));
  // The extension matters even in mode 0 here: TIFF content under a camera raw extension is
  // reported as raw.
  EXPECT_EQ(FindFileFormat(tiffAsNef, 0), pxftRAW);

  const std::string avi = dir.File("v.avi");
  const Bytes aviBytes = Pad(Bytes("RIFF\0\0\0\0AVI ", 12), 40, '\0');
  WriteFile(avi, aviBytes);
  EXPECT_EQ(FindFileFormat(avi, 1), pxftAVI);
  const std::string aviAsXyz = dir.File("v.xyz");
  WriteFile(aviAsXyz, aviBytes);
  EXPECT_EQ(FindFileFormat(aviAsXyz, 1), 0);
  EXPECT_EQ(FindFileFormat(aviAsXyz, 2), pxftAVI);

  EXPECT_EQ(FindFileFormat("", 2), 0);
  // The extension is a known one, yet the answer is 0: the fallback of mode 2 does not apply to a
  // file that cannot be opened.
  EXPECT_EQ(FindFileFormat(dir.File("missing.png"), 2), 0);
  EXPECT_EQ(FindFileFormat(dir.Path(), 2), 0);  // a folder
}

TEST_F(Sniff, StreamHeaderLengthsAreChecked) {
  const struct {
    Bytes data;
    bool header;
    bool valid;
    int64_t length;
  } cases[] = {
      {Header("TIFF", 4) + "abcd", true, true, 4},
      {Header("TIFF", 0), true, true, 0},
      {Header("TIFF", 5) + "abcd", true, false, 0},   // longer than what is left
      {Header("TIFF", -1) + "abcd", true, false, 0},  // negative
      {Header("TIFF", INT32_MAX) + "abcd", true, false, 0},
      {Header("PCX2", 4) + "abcd", false, false, 0},  // another kind
      {Bytes("TIFF\0\0\0\1\4\0\0\0abcd", 16), false, false, 0},
      {Bytes("TIFF\0\0\0", 7), false, false, 0},
  };
  for (const auto& c : cases) {
    TPXMemStream s(c.data.data(), static_cast<int64_t>(c.data.size()));
    // Both outputs start with values no row expects together, so the probe must set them even when
    // it finds no header.
    int64_t len = -5;
    bool valid = true;
    EXPECT_EQ(ProbeStreamHeader(&s, "TIFF", len, valid), c.header);
    EXPECT_EQ(valid, c.valid);
    EXPECT_EQ(len, c.length);
    // A matching kind moves the stream behind the 12 header bytes even if the length is invalid.
    // Without a header the position stays, so another kind can be tried.
    EXPECT_EQ(s.Position(), c.header ? 12 : 0);
  }
}

TEST_F(Sniff, ArbitraryBytesEndCleanly) {
  // A fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  const Bytes seeds[] = {kPng, kIco, "II*", "IIRO", "GIF8", "RIFF", "PCX2", "TIFF", "JFIF", "BM", "\x0A\x03"};
  for (int i = 0; i < 3000; ++i) {
    Bytes data = seeds[static_cast<size_t>(i) % std::size(seeds)];
    const size_t extra = rng() % 300;
    for (size_t k = 0; k < extra; ++k) data.push_back(static_cast<char>(rng()));
    // About one input in four is cut to a random length; the + 1 lets it keep its full length as
    // well as become empty.
    if (rng() % 4 == 0) data.resize(rng() % (data.size() + 1));
    // Empty data must skip the modulo, which would divide by zero.
    const int64_t at = data.empty() ? 0 : static_cast<int64_t>(rng() % data.size());
    TPXMemStream s(data.data(), static_cast<int64_t>(data.size()));
    s.Seek(at, soBeginning);
    const TPXFileType t = FindStreamFormat(&s);
    ASSERT_EQ(s.Position(), at);
    ASSERT_TRUE(t >= 0 && t <= 99);
    int64_t len = 0;
    bool valid = false;
    if (ProbeStreamHeader(&s, "TIFF", len, valid) && valid) {
      // The probe has moved behind the header by now, so the length is compared with what is left
      // after it.
      ASSERT_LE(len, static_cast<int64_t>(data.size()) - s.Position());
    }
  }
}

TEST(LayerStreamHeaderTest, NeedsMagicAndLayers) {
  auto header = [](int32_t Count) {
    std::string h = "xxDOZUROVAZERAR" + std::string(12, '\0');
    // The count lies 21 bytes into the header, and the header starts after two filler bytes: 23 to
    // 26, the last four of the 27 bytes.
    std::memcpy(h.data() + 2 + 21, &Count, 4);
    return h;
  };
  for (const auto& [count, expected] : std::vector<std::pair<int32_t, bool>>{{0, false}, {-1, false}, {3, true}}) {
    const std::string h = header(count);
    TCustomMemoryStream s(h.data(), static_cast<int64_t>(h.size()));
    // Starting at 2 shows that the magic is looked for at the current position.
    s.SetPosition(2);
    EXPECT_EQ(IsLayerStreamHeader(&s), expected) << count;
    EXPECT_EQ(s.Position(), 2);
  }
  std::string h = header(3);
  // Changes the fourth letter of the magic; the count of 3 is valid, so only the magic can cause
  // the refusal.
  h[5] = 'X';
  TCustomMemoryStream bad(h.data(), static_cast<int64_t>(h.size()));
  bad.SetPosition(2);
  EXPECT_FALSE(IsLayerStreamHeader(&bad));
  // 20 bytes are fewer than the 25 of a full header, and the position must still come back.
  TCustomMemoryStream shortStream(h.data(), 20);
  EXPECT_FALSE(IsLayerStreamHeader(&shortStream));
  EXPECT_EQ(shortStream.Position(), 0);
}
