// Global memory and the clipboard: transactions, text, DIBs (checked by ImageMagick), registered
// formats, file lists, absent formats and bad data from other programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/gdi/Clipbrd.h"
#include "platform/gdi/Graphics.h"
#include "platform/gdi/QtHost.h"
#include "tests/common/OutsideTools.h"
#include "tests/common/TestSupport.h"

// Checks global memory blocks and a clipboard that is shared with the desktop through MIME data.
// The tests work from both sides: they set blocks through the Windows-style calls or the
// Clipboard() object and read the published MIME bytes, or they plant MIME bytes as another
// program would and read them back as clipboard formats. Helpers build blocks, bitmaps and byte
// strings, and ImageMagick and Pillow serve as independent judges of the image bytes. The
// clipboard is state shared by the fixture's tests, so the fixture closes and empties it before a
// test and closes it again afterwards.
extern char** environ;

namespace {

// The caller owns the returned block until SetClipboardData accepts it. The bytes must not be
// empty, since a zero-size block locks to null.
HGLOBAL Block(const std::string& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.size());
  std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

// Copies the whole block, terminators included, so comparisons also cover its exact length. A null
// from GlobalLock gives an empty string, which then fails the comparison instead of crashing.
std::string BytesOf(HANDLE h) {
  const void* p = GlobalLock(h);
  std::string out(static_cast<const char*>(p), p ? GlobalSize(h) : 0);
  GlobalUnlock(h);
  return out;
}

// Writes the low byte of each unit first, then a two-byte terminator: U+00E9 becomes E9 00 00 00.
// A character outside the basic plane stays as its two surrogate units.
std::string Utf16Block(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out + std::string(2, '\0');
}

// A 24-bit bitmap with a different colour in every pixel; odd width for row padding.
std::unique_ptr<TBitmap> Pattern(int32_t w = 5, int32_t h = 3) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      // Blue tells columns apart and green tells rows apart, so swapped channels, mirrored rows or
      // a wrong stride show up. Pixel (4, 2) has blue 170, green 80 and red 208. A much larger
      // size would wrap these values around in their bytes.
      row[3 * x] = static_cast<uint8_t>(10 + 40 * x);       // blue
      row[3 * x + 1] = static_cast<uint8_t>(200 - 60 * y);  // green
      row[3 * x + 2] = static_cast<uint8_t>(7 * x + 90 * y);  // red
    }
  }
  return b;
}

// Pixels as R, G, B triples, top row first.
std::vector<uint8_t> Rgb(TBitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b.ScanLine(y));
    // Steps three bytes per pixel and turns the stored B, G, R around, so the bitmap has to be
    // pf24bit. Row padding is never read, because x stops at Width().
    for (int32_t x = 0; x < b.Width(); ++x) out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
  }
  return out;
}


// A file that can't be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the data is in the file before an
// outside tool opens it.
void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The RGB samples of a binary PPM (maxval 255).
std::vector<uint8_t> PpmPixels(const std::string& d, int32_t& w, int32_t& h) {
  std::istringstream in(d);
  std::string magic;
  int32_t maxv = 0;
  in >> magic >> w >> h >> maxv;
  if (magic != "P6" || maxv != 255) return {};
  // Reading maxval stops just before the single whitespace byte that ends the header, and the + 1
  // steps over it. For "P6\n5 3\n255\n" tellg() gives 10 and the samples start at 11.
  const size_t off = static_cast<size_t>(in.tellg()) + 1;
  // Short data gives an empty result, so the caller's comparison fails without a read past the
  // end.
  if (d.size() < off + size_t(w) * h * 3) return {};
  return {d.begin() + static_cast<std::ptrdiff_t>(off), d.begin() + static_cast<std::ptrdiff_t>(off + size_t(w) * h * 3)};
}

// On the desktop's clipboard, as in a program with windows (the offscreen one here).
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureGuiApplication());
    // A test that stopped at a failed ASSERT may have left the clipboard open, and a further
    // OpenClipboard would then be refused. The loop runs until CloseClipboard reports that nothing
    // is open.
    while (CloseClipboard()) {
    }
    // Empties the clipboard, so formats from an earlier test can't satisfy this one.
    SetClipboardMimeData({});
  }
  void TearDown() override {
    while (CloseClipboard()) {
    }
  }
};

}  // namespace

TEST(ClipboardGlobalMemory, HandlesAreCheckedAndFreedOnce) {
  HGLOBAL h = GlobalAlloc(GHND, 16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 16u);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::count(p, p + 16, 0), 16);  // GMEM_ZEROINIT
  // The second lock returns the same address and raises the count to two, which is why two unlocks
  // follow.
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_TRUE(GlobalUnlock(h));   // one lock left
  EXPECT_FALSE(GlobalUnlock(h));  // none left
  EXPECT_EQ(GlobalFree(h), nullptr);
  // A freed handle (and one never made) is refused everywhere.
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  // GlobalFree reports failure by handing the handle back; null means success.
  EXPECT_EQ(GlobalFree(h), h);
  HGLOBAL bogus = reinterpret_cast<HGLOBAL>(uintptr_t{0x12345678});
  EXPECT_EQ(GlobalLock(bogus), nullptr);
  // One tebibyte: a request that can't be met answers null.
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, size_t{1} << 40), nullptr);
  // A zero-size block is a real handle that must be freed, though it has no bytes to lock.
  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GlobalLock(empty), nullptr);
  EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST_F(ClipboardTest, OneTransactionPublishedAtClose) {
  // SetUp has left the clipboard closed, so closing or emptying it fails here.
  EXPECT_FALSE(CloseClipboard());
  EXPECT_FALSE(EmptyClipboard());
  HGLOBAL text = Block(Utf16Block(u"one"));
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, text), nullptr);  // not open: stays ours
  EXPECT_EQ(GlobalFree(text), nullptr);

  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboard(nullptr));
  bool otherThread = true;
  // The join comes before the result is read, so there is no race. Starting from true means the
  // check passes only if the thread really was refused.
  std::thread([&] { otherThread = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(otherThread);
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL block = Block(Utf16Block(u"two"));
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
  EXPECT_EQ(GlobalFree(block), block) << "the clipboard owns the block now";
  EXPECT_EQ(ClipboardMimeBytes("text/plain"), "") << "nothing is published before CloseClipboard";
  // Inside the transaction the pending block itself comes back, not a copy, although the desktop
  // can't see it yet.
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), block);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(ClipboardMimeBytes("text/plain"), "two");
  EXPECT_EQ(GlobalSize(block), 0u) << "freed with the transaction";
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "not open";

  // Without EmptyClipboard a transaction adds to what is there.
  const UINT raw = RegisterClipboardFormat("PIXORAN RAW FORMAT");
  // EmptyClipboard is left out on purpose: the text published by the first transaction must
  // survive next to the raw format.
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(SetClipboardData(raw, Block("abc")));
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(ClipboardMimeBytes("text/plain"), "two");
  EXPECT_EQ(ClipboardMimeBytes("application/x-qln-PIXORAN RAW FORMAT"), "abc");
}

TEST_F(ClipboardTest, UnicodeTextRoundTrip) {
  const std::u16string text = u"Gr\u00FC\u00DFe \u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \u65E5\u672C \U0001F600\r\nline";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, Block(Utf16Block(text))));
  CloseClipboard();
  // The desktop gets UTF-8 with plain line feeds.
  EXPECT_EQ(ClipboardMimeBytes("text/plain"), Utf16ToUtf8(text.substr(0, text.size() - 6)) + "\nline");

  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(BytesOf(GetClipboardData(CF_UNICODETEXT)), Utf16Block(text));
  // CF_TEXT carries UTF-8 here, with a one-byte terminator in place of the two-byte one.
  EXPECT_EQ(BytesOf(GetClipboardData(CF_TEXT)), Utf16ToUtf8(text) + std::string(1, '\0'));
  CloseClipboard();
  EXPECT_EQ(Clipboard()->AsText(), Utf16ToUtf8(text));

  // Another program's text with bare line feeds arrives with CR LF.
  SetClipboardMimeData({{"text/plain", "a\nb\r\nc"}});
  // The CR LF already present is kept as it is, not turned into CR CR LF.
  EXPECT_EQ(Clipboard()->AsText(), "a\r\nb\r\nc");
  Clipboard()->SetAsText("x\u00E9");
  EXPECT_EQ(ClipboardMimeBytes("text/plain"), "x\u00E9");
}

TEST_F(ClipboardTest, DibRoundTripReadByImageMagick) {
  auto bitmap = Pattern();
  Clipboard()->Assign(bitmap.get());
  const std::string bmp = ClipboardMimeBytes("image/bmp");
  // 54 bytes are the 14-byte file header and the 40-byte info header, so anything larger also
  // holds pixel data.
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");

  TestTempDir dir;
  WriteFile(dir.File("clip.bmp"), bmp);
  // The 8-bit depth keeps maxval at 255, the one value PpmPixels accepts. The image goes to
  // standard output, which RunTool puts in clip.ppm.
  ASSERT_EQ(RunTool({"/usr/bin/convert", dir.File("clip.bmp"), "-depth", "8", "ppm:-"}, dir.File("clip.ppm")), 0);
  int32_t w = 0, h = 0;
  EXPECT_EQ(PpmPixels(ReadFile(dir.File("clip.ppm")), w, h), Rgb(*bitmap));
  // The flat sample list can't tell 5 x 3 from 3 x 5, so the size is checked separately.
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);

  // Back through CF_DIB: the same bytes as set (resolution included), and the same pixels.
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE dib = GetClipboardData(CF_DIB);
  ASSERT_NE(dib, nullptr);
  // A CF_DIB block is a BMP file without its 14-byte file header.
  EXPECT_EQ(BytesOf(dib), bmp.substr(14));
  // Only a DIB image was published, so CF_BITMAP is derived from it on request.
  EXPECT_NE(GetClipboardData(CF_BITMAP), nullptr);
  CloseClipboard();
  TBitmap back;
  back.Assign(Clipboard());
  EXPECT_EQ(back.PixelFormat(), pf24bit);
  EXPECT_EQ(Rgb(back), Rgb(*bitmap));

  // A block longer than its DIB: the DIB alone goes out.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // Global blocks may be larger than their contents, so the DIB's length has to come from its
  // header and not from GlobalSize. The 16 extra bytes must not reach the desktop.
  ASSERT_TRUE(SetClipboardData(CF_DIB, Block(bmp.substr(14) + std::string(16, '\x55'))));
  CloseClipboard();
  EXPECT_EQ(ClipboardMimeBytes("image/bmp"), bmp);

  // Other programs are offered PNG too; a PNG alone (another program's copy) reads as CF_DIB.
  const std::string png = ClipboardMimeBytes("image/png");
  ASSERT_EQ(png.substr(1, 3), "PNG");
  // This replaces the whole clipboard, so the BMP is gone and CF_DIB can only come from decoding
  // the PNG.
  SetClipboardMimeData({{"image/png", png}});
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_EQ(RegisterClipboardFormat("png"), RegisterClipboardFormat("PNG"));
  EXPECT_TRUE(IsClipboardFormatAvailable(RegisterClipboardFormat("PNG")));
  TBitmap fromPng;
  fromPng.Assign(Clipboard());
  EXPECT_EQ(Rgb(fromPng), Rgb(*bitmap));
}

// Another program's PNG read as CF_DIB, bottom-up: 24 bits without alpha (rows padded to four
// bytes at an odd width), 32 bits with alpha kept. The PNGs come from Pillow.
TEST_F(ClipboardTest, ForeignPngsReadAsDibRows) {
  if (!PythonModuleAvailable("PIL.Image", "python3-pil")) GTEST_SKIP() << "no Pillow";
  TestTempDir dir;
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "RGBA" : "RGB");
    const int w = 5, h = 3, channels = alpha ? 4 : 3;
    // Pixel (x, y) in R, G, B(, A) order.
    auto sample = [](int x, int y, int c) { return static_cast<uint8_t>(40 * x + 70 * y + 19 * c + 3); };
    const std::string script =
        std::string("import sys, PIL.Image as I\n") + "w, h, n = 5, 3, " + std::to_string(channels) + "\n" +
        "b = bytes((40 * x + 70 * y + 19 * c + 3) % 256 for y in range(h) for x in range(w) for c in range(n))\n"
        "I.frombytes('RGBA' if n == 4 else 'RGB', (w, h), b).save(sys.stdout.buffer, 'PNG')\n";
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c", script}, dir.File("in.png")), 0);
    SetClipboardMimeData({{"image/png", ReadFile(dir.File("in.png"))}});
    ASSERT_TRUE(OpenClipboard(nullptr));
    const std::string dib = BytesOf(GetClipboardData(CF_DIB));
    CloseClipboard();
    // Rounds a row up to four bytes: 15 becomes 16 for RGB, while 20 stays 20 for RGBA. The whole
    // DIB is then 40 + 48 = 88 or 40 + 60 = 100 bytes.
    const size_t row = (static_cast<size_t>(w) * channels + 3) / 4 * 4;
    ASSERT_EQ(dib.size(), 40 + row * h);
    // Offset 14 in the info header holds the bits per pixel, 24 or 32 here.
    EXPECT_EQ(static_cast<uint8_t>(dib[14]), 8 * channels);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < channels; ++c) {
          // B, G, R, A in the DIB.
          const int from = c == 3 ? 3 : 2 - c;
          // The top image row is stored last. For RGB, the blue of pixel (1, 0) lies at 40 + 16 *
          // 2 + 3 = 75 and must equal sample(1, 0, 2) = 81.
          EXPECT_EQ(static_cast<uint8_t>(dib[40 + row * (h - 1 - y) + x * channels + c]), sample(x, y, from))
              << x << "," << y << " channel " << c;
        }
  }
}

TEST_F(ClipboardTest, ReadsBmpWrittenByImageMagick) {
  // A PPM of our own, turned into a BMP by ImageMagick, pasted by "another program".
  TestTempDir dir;
  std::string ppm = "P6\n3 2\n255\n";
  // 18 samples are 3 x 2 pixels of three channels; the largest, 13 * 17 + 5 = 226, still fits a
  // byte.
  for (int i = 0; i < 18; ++i) ppm.push_back(static_cast<char>(13 * i + 5));
  WriteFile(dir.File("in.ppm"), ppm);
  ASSERT_EQ(RunTool({"/usr/bin/convert", dir.File("in.ppm"), "BMP3:-"}, dir.File("out.bmp")), 0);
  SetClipboardMimeData({{"image/bmp", ReadFile(dir.File("out.bmp"))}});
  TBitmap b;
  b.Assign(Clipboard());
  // Rgb needs three bytes per pixel, whatever depth the pasted BMP had.
  b.SetPixelFormat(pf24bit);
  EXPECT_EQ(Rgb(b), std::vector<uint8_t>(ppm.end() - 18, ppm.end()));
}

TEST_F(ClipboardTest, RegisteredFormatsAndEnumeration) {
  const UINT raw = RegisterClipboardFormat("PIXORAN RAW FORMAT");
  EXPECT_GE(raw, FirstRegisteredClipboardFormat);
  // Names match without regard to case, and the spelling registered first is the one reported
  // below.
  EXPECT_EQ(RegisterClipboardFormat("Pixoran Raw Format"), raw);
  EXPECT_NE(RegisterClipboardFormat("PIXORAN LAYER FORMAT"), raw);
  EXPECT_EQ(RegisterClipboardFormat(""), 0u);
  char name[512];
  EXPECT_EQ(GetClipboardFormatName(raw, name, sizeof name), 18);
  EXPECT_STREQ(name, "PIXORAN RAW FORMAT");
  // A buffer of five takes four characters and the terminator; the count returned leaves the
  // terminator out.
  EXPECT_EQ(GetClipboardFormatName(raw, name, 5), 4);
  EXPECT_STREQ(name, "PIXO");
  // Predefined formats have no registered name, so the answer is zero.
  EXPECT_EQ(GetClipboardFormatName(CF_UNICODETEXT, name, sizeof name), 0);

  // The explicit length keeps the zero bytes at both ends, which would otherwise cut the string
  // short.
  const std::string data("\x00\x01\xFFpayload\x00", 11);
  auto bitmap = Pattern(2, 2);
  // Open and Close put the bitmap and the raw bytes into one transaction, so both are on the
  // clipboard together.
  Clipboard()->Open();
  Clipboard()->Assign(bitmap.get());
  Clipboard()->SetAsHandle(raw, Block(data));
  Clipboard()->Close();
  EXPECT_EQ(ClipboardMimeBytes("application/x-qln-PIXORAN RAW FORMAT"), data);

  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(BytesOf(GetClipboardData(raw)), data);
  std::vector<UINT> order;
  // Zero starts the enumeration, each later call passes the previous format, and a zero answer
  // ends it.
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) order.push_back(f);
  // The derived CF_BITMAP is listed right after the DIB it comes from and counts as a format of
  // its own.
  EXPECT_EQ(order, (std::vector<UINT>{CF_DIB, CF_BITMAP, raw}));
  EXPECT_EQ(CountClipboardFormats(), 3);
  CloseClipboard();
  EXPECT_EQ(Clipboard()->FormatCount(), 3);
  EXPECT_EQ(Clipboard()->Formats(2), raw);
  EXPECT_THROW(Clipboard()->Formats(3), EListError);
  HANDLE copy = Clipboard()->GetAsHandle(raw);
  EXPECT_EQ(BytesOf(copy), data);
  EXPECT_EQ(GlobalFree(copy), nullptr) << "the copy is the caller's";
}

TEST_F(ClipboardTest, AbsentFormatsAnswerNothing) {
  Clipboard()->Clear();
  // Registering a name yields a number but puts no data on the clipboard, so this format must be
  // absent too.
  const UINT raw = RegisterClipboardFormat("PIXORAN RAW FORMAT");
  for (UINT f : {UINT(CF_TEXT), UINT(CF_UNICODETEXT), UINT(CF_DIB), UINT(CF_BITMAP), UINT(CF_HDROP), raw}) {
    EXPECT_FALSE(IsClipboardFormatAvailable(f)) << f;
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardData(f), nullptr) << f;
    CloseClipboard();
  }
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(EnumClipboardFormats(0), 0u);
  CloseClipboard();
  EXPECT_EQ(CountClipboardFormats(), 0);
  EXPECT_EQ(Clipboard()->AsText(), "");
  TBitmap b;
  EXPECT_EQ(MessageOf<EInvalidGraphic>([&] { b.Assign(Clipboard()); }), "Unsupported clipboard format");
}

TEST_F(ClipboardTest, BadImageDataIsRefused) {
  auto bitmap = Pattern();
  Clipboard()->Assign(bitmap.get());
  const std::string good = ClipboardMimeBytes("image/bmp");
  // Overwrites four bytes of the good BMP, low byte first. The table below uses offset 10 for the
  // start of the pixels, 14 for the info header's size and 18 for the width.
  auto with32 = [&](size_t at, uint32_t v) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated rows", good.substr(0, good.size() - 7)},
      {"header only", good.substr(0, 14 + 40)},
      {"ten bytes", good.substr(0, 10)},
      {"not BM", "XX" + good.substr(2)},
      {"huge width", with32(18, 0x7FFFFFFF)},
      {"bits offset past the end", with32(10, 0x7FFFFFF0)},
      {"bad header size", with32(14, 41)},
  };
  for (const auto& c : cases) {
    // Bad bytes can be published, since this stands for another program's copy; the refusal has to
    // come when they are read.
    SetClipboardMimeData({{"image/bmp", c.bytes}});
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardData(CF_DIB), nullptr) << c.what;
    EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr) << c.what;
    CloseClipboard();
    TBitmap b;
    EXPECT_THROW(b.Assign(Clipboard()), EInvalidGraphic) << c.what;
  }

  // A block that is not a DIB is refused at SetClipboardData and stays the caller's.
  ASSERT_TRUE(OpenClipboard(nullptr));
  // An intact 40-byte header whose pixel rows are missing.
  HGLOBAL bad = Block(good.substr(14, 40));
  EXPECT_EQ(SetClipboardData(CF_DIB, bad), nullptr);
  EXPECT_EQ(SetClipboardData(CF_ENHMETAFILE, Block("x")), nullptr);  // no desktop counterpart
  CloseClipboard();
  // A null result shows the handle was still valid and ours after the refusal and the close.
  EXPECT_EQ(GlobalFree(bad), nullptr);
}

TEST_F(ClipboardTest, FileLists) {
  auto dropFiles = [](const std::u16string& names, uint32_t start = 20) {
    std::string block(20, '\0');
    // The first header field is the offset of the names, normally 20, right behind the header.
    // Only its low byte is stored, so a start of 400 becomes 144.
    block[0] = static_cast<char>(start);
    block[16] = 1;  // wide
    // Drops the terminator Utf16Block adds, so the list ends exactly as the caller's names do.
    return block + Utf16Block(names).substr(0, names.size() * 2);
  };
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // The length of 25 keeps the embedded zeros: 12 + 1 units for the first name, 10 + 1 for the
  // second, and one more zero to end the list.
  ASSERT_TRUE(SetClipboardData(CF_HDROP, Block(dropFiles(std::u16string(u"/tmp/a b.png\0/tmp/\u00E9.jpg\0\0", 25)))));
  CloseClipboard();
  EXPECT_EQ(ClipboardMimeBytes("text/uri-list"), "file:///tmp/a%20b.png\r\nfile:///tmp/%C3%A9.jpg\r\n");
  ASSERT_TRUE(OpenClipboard(nullptr));
  const std::string back = BytesOf(GetClipboardData(CF_HDROP));
  CloseClipboard();
  EXPECT_EQ(back, dropFiles(std::u16string(u"/tmp/a b.png\0/tmp/\u00E9.jpg\0\0", 25)));

  // Malformed lists are refused.
  ASSERT_TRUE(OpenClipboard(nullptr));
  // In turn: names without a terminator, an offset of 144 in a 28-byte block, a list with no
  // names, and a block shorter than the 20-byte header.
  for (const std::string& bad : {dropFiles(u"/tmp/x"), dropFiles(std::u16string(u"/a\0\0", 4), 400),
                                 dropFiles(std::u16string(u"\0\0", 2)), std::string(12, '\0')})
    EXPECT_EQ(SetClipboardData(CF_HDROP, Block(bad)), nullptr);
  CloseClipboard();
}
