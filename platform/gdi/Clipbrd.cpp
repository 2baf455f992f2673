// Global memory blocks, the clipboard calls over QClipboard, and TClipboard.
#include "platform/gdi/Clipbrd.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/gdi/Graphics.h"
#include "platform/rtl/SysUtils.h"

// ---------------------------------------------------------------------------------------------
// Global memory

namespace {

// The largest block, 2^31 - 1 bytes. With a BMP file header of 14 bytes added, such a block still
// fits the 32-bit size field that BmpFileOfDib writes.
constexpr size_t kMaxGlobalBytes = 0x7FFFFFFF;

// One slot of the table. The bytes live in their own allocation, so a pointer from GlobalLock
// stays valid while the vector of slots grows and moves the TGlobalBlock objects.
struct TGlobalBlock {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  uint32_t locks = 0;
  // Must match the high half of a handle. It is raised on each release, so a handle kept after the
  // free no longer finds the slot's next block.
  uint32_t generation = 1;
  bool used = false;
  bool clipboard = false;  // handed to the clipboard: only the clipboard frees it
};

// The lock guards both vectors. Slots are reused through unused and are not erased from blocks,
// because a handle stores its slot's index.
struct TGlobalTable {
  std::mutex lock;
  std::vector<TGlobalBlock> blocks;
  std::vector<uint32_t> unused;
};

TGlobalTable& Globals() {
  static TGlobalTable table;
  return table;
}

// Handle = generation in the high 32 bits, slot + 1 in the low ones.
HGLOBAL MakeHandle(uint32_t slot, uint32_t generation) {
  // The first block of slot 0 gets 0x0000000100000001, and after a release the next one there gets
  // 0x0000000200000001. The + 1 keeps a handle from being null, and the shift needs 64-bit
  // pointers.
  return reinterpret_cast<HGLOBAL>((uintptr_t(generation) << 32) | (uintptr_t(slot) + 1));
}

// The block of a live handle (the table must be locked); nullptr otherwise.
TGlobalBlock* FindBlock(TGlobalTable& t, HGLOBAL mem) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(mem);
  const uintptr_t slot = (v & 0xFFFFFFFFu);
  // The low half is slot + 1, so 0 means no block, and a value equal to blocks.size() is still the
  // last slot.
  if (slot == 0 || slot > t.blocks.size()) return nullptr;
  TGlobalBlock& b = t.blocks[slot - 1];
  if (!b.used || b.generation != uint32_t(v >> 32)) return nullptr;
  // Points into the vector: use it only while the lock is held, since GlobalAlloc may move the
  // elements.
  return &b;
}

// Returns a slot to the unused list; the caller holds the table's lock and passes a used block, or
// the slot would be listed twice.
void ReleaseBlock(TGlobalTable& t, TGlobalBlock& b) {
  b.data.reset();
  b.size = 0;
  b.locks = 0;
  b.used = false;
  b.clipboard = false;
  ++b.generation;
  // After a wrap the count skips 0, so a small integer passed as a handle, whose high half is 0,
  // cannot match a block.
  if (b.generation == 0) b.generation = 1;
  t.unused.push_back(static_cast<uint32_t>(&b - t.blocks.data()));
}

// A new block holding a copy of bytes; nullptr when the memory cannot be had.
HGLOBAL GlobalFromBytes(const void* bytes, size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  // An empty block is a valid result but has no bytes to lock: GlobalLock gives nullptr for it,
  // which must not reach memcpy.
  if (!h || !size) return h;
  std::memcpy(GlobalLock(h), bytes, size);
  GlobalUnlock(h);
  return h;
}

// A copy of a block's bytes; nullopt for a bad handle.
std::optional<std::vector<uint8_t>> GlobalBytes(HGLOBAL mem) {
  TGlobalTable& t = Globals();
  std::lock_guard<std::mutex> guard(t.lock);
  TGlobalBlock* b = FindBlock(t, mem);
  if (!b) return std::nullopt;
  // An empty block gives an empty vector, which callers can tell from the nullopt of a bad handle.
  return std::vector<uint8_t>(b->data.get(), b->data.get() + b->size);
}

// Runs Read(bytes, size) over a block's own bytes under the table's lock, without copying them;
// Read must not call the global memory functions. False for a bad handle.
template <class F>
bool ReadGlobalBytes(HGLOBAL mem, F&& Read) {
  TGlobalTable& t = Globals();
  std::lock_guard<std::mutex> guard(t.lock);
  TGlobalBlock* b = FindBlock(t, mem);
  if (!b) return false;
  // A live block of size 0 also counts as read: Read then gets a null pointer and 0.
  Read(static_cast<const uint8_t*>(b->data.get()), b->size);
  return true;
}

// Sets or clears the mark that makes GlobalFree refuse the block. A bad handle is ignored.
void SetClipboardOwned(HGLOBAL mem, bool owned) {
  TGlobalTable& t = Globals();
  std::lock_guard<std::mutex> guard(t.lock);
  if (TGlobalBlock* b = FindBlock(t, mem)) b->clipboard = owned;
}

// Frees a block whoever owns it.
void ForceGlobalFree(HGLOBAL mem) {
  TGlobalTable& t = Globals();
  std::lock_guard<std::mutex> guard(t.lock);
  if (TGlobalBlock* b = FindBlock(t, mem)) ReleaseBlock(t, *b);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT Flags, size_t Bytes) {
  if (Bytes > kMaxGlobalBytes) return nullptr;
  std::unique_ptr<uint8_t[]> data;
  if (Bytes) {
    try {
      // The bytes are left uninitialised unless GMEM_ZEROINIT asks for zeros. Allocating and
      // filling happen before the lock is taken, so a large block does not hold up other threads.
      data = std::make_unique_for_overwrite<uint8_t[]>(Bytes);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    if (Flags & GMEM_ZEROINIT) std::memset(data.get(), 0, Bytes);
  }
  TGlobalTable& t = Globals();
  std::lock_guard<std::mutex> guard(t.lock);
  uint32_t slot;
  if (!t.unused.empty()) {
    slot = t.unused.back();
    t.unused.pop_back();
  } else {
    // Keeps slot + 1 within the low 32 bits of the handle.
    if (t.blocks.size() >= 0xFFFFFFFEu) return nullptr;
    slot = static_cast<uint32_t>(t.blocks.size());
    t.blocks.emplace_back();
  }
  TGlobalBlock& b = t.blocks[slot];
  b.data = std::move(data);
  b.size = Bytes;
  b.used = true;
  // The generation was already raised when the slot was last released, so a reused slot gives a
  // new handle here without further work.
  return MakeHandle(slot, b.generation);
}

// Gives the address of the block's bytes and counts the lock; nullptr for a bad handle and also
// for an empty block, whose count then stays unchanged. The table's mutex is held only during the
// call, so the count does not keep threads apart.
void* GlobalLock(HGLOBAL Mem) {
  TGlobalTable& t = Globals();
  std::lock_guard<std::mutex> guard(t.lock);
  TGlobalBlock* b = FindBlock(t, Mem);
  if (!b || !b->size) return nullptr;
  ++b->locks;
  return b->data.get();
}

// Returns 1 while locks remain. 0 means that the last lock went, that there was none, or that the
// handle is bad.
BOOL GlobalUnlock(HGLOBAL Mem) {
  TGlobalTable& t = Globals();
  std::lock_guard<std::mutex> guard(t.lock);
  TGlobalBlock* b = FindBlock(t, Mem);
  if (!b || b->locks == 0) return 0;
  return --b->locks > 0 ? 1 : 0;
}

// Returns nullptr on success and the handle itself on failure. A block the clipboard owns is
// refused, and ForceGlobalFree is the way to release that one. The lock count is not consulted, so
// pointers from GlobalLock end here.
HGLOBAL GlobalFree(HGLOBAL Mem) {
  TGlobalTable& t = Globals();
  std::lock_guard<std::mutex> guard(t.lock);
  TGlobalBlock* b = FindBlock(t, Mem);
  if (!b || b->clipboard) return Mem;
  ReleaseBlock(t, *b);
  return nullptr;
}

// 0 stands both for an empty block and for a bad handle.
size_t GlobalSize(HGLOBAL Mem) {
  TGlobalTable& t = Globals();
  std::lock_guard<std::mutex> guard(t.lock);
  TGlobalBlock* b = FindBlock(t, Mem);
  return b ? b->size : 0;
}

// ---------------------------------------------------------------------------------------------
// Registered formats

namespace {

// A name's index gives its format id, so names are only appended: removing or reordering one would
// change ids already handed out.
struct TFormatNames {
  std::mutex lock;
  std::vector<std::string> names;  // id - 0xC000
};

TFormatNames& FormatNames() {
  static TFormatNames table;
  return table;
}

// Returns a copy, because the vector may move its strings once the lock is released. Standard
// formats, which lie below the first registered id, give nullopt.
std::optional<std::string> RegisteredName(UINT format) {
  if (format < FirstRegisteredClipboardFormat) return std::nullopt;
  TFormatNames& t = FormatNames();
  std::lock_guard<std::mutex> guard(t.lock);
  const size_t i = format - FirstRegisteredClipboardFormat;
  if (i >= t.names.size()) return std::nullopt;
  return t.names[i];
}

}  // namespace

UINT RegisterClipboardFormat(std::string_view Name) {
  if (Name.empty() || Name.size() > 255) return 0;
  TFormatNames& t = FormatNames();
  std::lock_guard<std::mutex> guard(t.lock);
  // A name that SameText finds equal to a known one gets the existing id, so registering again is
  // harmless and gives the same number.
  for (size_t i = 0; i < t.names.size(); ++i)
    if (SameText(t.names[i], Name)) return FirstRegisteredClipboardFormat + static_cast<UINT>(i);
  // At most 0x3FFF names, so with ids from 0xC000 the last one is 0xFFFE and stays within 16 bits.
  if (t.names.size() >= 0x3FFF) return 0;
  t.names.emplace_back(Name);
  return FirstRegisteredClipboardFormat + static_cast<UINT>(t.names.size() - 1);
}

int32_t GetClipboardFormatName(UINT Format, char* Buffer, int32_t MaxCount) {
  auto name = RegisteredName(Format);
  if (!name || !Buffer || MaxCount <= 0) return 0;
  // Cuts the name to leave room for the NUL: "HTML Format" with MaxCount 5 stores "HTML" and
  // returns 4. With MaxCount 1 only the NUL is written and the result is 0.
  const size_t n = std::min(name->size(), static_cast<size_t>(MaxCount - 1));
  std::memcpy(Buffer, name->data(), n);
  Buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

// ---------------------------------------------------------------------------------------------
// Conversions between clipboard blocks and MIME data

namespace {

const QString kText = QStringLiteral("text/plain");
const QString kBmp = QStringLiteral("image/bmp");
const QString kPng = QStringLiteral("image/png");
const QString kUriList = QStringLiteral("text/uri-list");
// Stands before a registered format's name in its MIME type, so RegisteredNameOfMime can get the
// name back from the type alone.
const QString kRegisteredPrefix = QStringLiteral("application/x-qln-");

// Puts the value together byte by byte, which works at unaligned offsets such as 10 in a BMP file.
// Each byte is widened to uint32_t first, so a high byte of 0x80 or more does not shift into a
// sign bit.
uint32_t Rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// What we publish: the stored formats, plus image/png made on demand from image/bmp for other
// programs (most desktop programs paste PNG rather than BMP).
class TClipMimeData : public QMimeData {
 public:
  // The types really held, without the PNG made on demand. Code that copies or lists our own data
  // uses this; with formats() the PNG would become stored data and show up as a registered format
  // nobody set.
  QStringList StoredFormats() const { return QMimeData::formats(); }
  QStringList formats() const override {
    QStringList f = QMimeData::formats();
    if (f.contains(kBmp) && !f.contains(kPng)) f.append(kPng);
    return f;
  }

 protected:
  QVariant retrieveData(const QString& mime, QMetaType type) const override {
    const QStringList stored = QMimeData::formats();
    // Only a PNG that is not stored is made here. The BMP is fetched through data(), which comes
    // back to this method with image/bmp and falls through to the base class, so there is no
    // endless recursion.
    if (mime == kPng && !stored.contains(kPng) && stored.contains(kBmp)) {
      QImage image;
      // An invalid QVariant makes data() return empty bytes, so a picture that cannot be converted
      // reads as no data.
      if (!image.loadFromData(QMimeData::data(kBmp), "BMP")) return {};
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      if (!image.save(&buffer, "PNG")) return {};
      return png;
    }
    return QMimeData::retrieveData(mime, type);
  }
};

// The registered name PNG shares the common type image/png, so such data passes to and from other
// programs; other names get the private prefix.
QString MimeOfRegistered(const std::string& name) {
  if (SameText(name, "PNG")) return kPng;
  return kRegisteredPrefix + QString::fromStdString(name);
}

// The reverse of MimeOfRegistered. A type that is just the prefix is refused, as no name follows
// it; foreign types give nullopt and are not offered as registered formats.
std::optional<std::string> RegisteredNameOfMime(const QString& mime) {
  if (mime == kPng) return std::string("PNG");
  if (mime.startsWith(kRegisteredPrefix) && mime.size() > kRegisteredPrefix.size())
    return mime.mid(kRegisteredPrefix.size()).toStdString();
  return std::nullopt;
}

QString CrLfToLf(QString s) { return s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
// Collapses existing pairs first, so that a CR is not doubled: "a\r\nb\n" becomes "a\nb\n" and
// then "a\r\nb\r\n".
QString LfToCrLf(const QString& s) {
  return CrLfToLf(s).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

// The row size of a DIB (rows padded to 4 bytes).
uint64_t DibRowBytes(uint64_t width, uint32_t bits) { return (width * bits + 31) / 32 * 4; }

// The size of the pixel rows of a packed DIB that PackedDIBSize accepted.
uint64_t DibImageBytes(const uint8_t* dib) {
  // A header size of 12 marks the old core header, with 16-bit width, height and depth at 4, 6 and
  // 10. A row of 3 pixels at 24 bits has 72 bits, (72 + 31) / 32 = 3 units of 4, so 12 bytes.
  if (Rd32(dib) == 12) return DibRowBytes(Rd16(dib + 4), Rd16(dib + 10)) * Rd16(dib + 6);
  // A negative height marks rows stored top-down. Held in 64 bits, even the lowest 32-bit value
  // can be negated.
  const int64_t h = static_cast<int32_t>(Rd32(dib + 8));
  return DibRowBytes(static_cast<int32_t>(Rd32(dib + 4)), Rd16(dib + 14)) * static_cast<uint64_t>(h < 0 ? -h : h);
}

// A BMP file of a packed DIB (bytes after the DIB are left out); empty when it is not valid.
QByteArray BmpFileOfDib(std::span<const uint8_t> dib) {
  const size_t n = PackedDIBSize(dib.data(), dib.size());
  if (!n) return {};
  // What precedes the rows: the header and any colour table or masks. It is found by subtraction,
  // so the header's kind need not be examined again.
  const uint64_t prefix = n - DibImageBytes(dib.data());
  QByteArray file(static_cast<qsizetype>(14 + n), '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(file.data());
  p[0] = 'B';
  p[1] = 'M';
  Wr32(p + 2, static_cast<uint32_t>(file.size()));
  // Where the rows start in the file: 14 + 40 = 54 for a 24-bit picture with a 40-byte header and
  // no colour table.
  Wr32(p + 10, static_cast<uint32_t>(14 + prefix));
  std::memcpy(p + 14, dib.data(), n);
  return file;
}

// The packed DIB of a BMP file: header and colour table, then the rows found at the file's bits
// offset. Empty for anything that is not a complete, valid BMP.
std::vector<uint8_t> DibOfBmpFile(const QByteArray& file) {
  const auto* p = reinterpret_cast<const uint8_t*>(file.constData());
  const size_t size = static_cast<size_t>(file.size());
  // The 14-byte file header and the smallest DIB header, 12 bytes, must be present before any
  // field is read.
  if (size < 14 + 12 || p[0] != 'B' || p[1] != 'M') return {};
  const uint8_t* dib = p + 14;
  const size_t n = PackedDIBSize(dib, size - 14);
  if (!n) return {};
  const uint64_t image = DibImageBytes(dib);
  const uint64_t prefix = n - image;
  const uint64_t off = Rd32(p + 10);
  std::vector<uint8_t> out(dib, dib + prefix);
  // An offset of 0, or one pointing into the header or table, falls to the other branch, which
  // takes the rows right after the table.
  if (off > 14 + prefix) {
    // Rows placed further on (a gap after the colour table).
    if (off > size || size - off < image) return {};
    out.insert(out.end(), p + off, p + off + image);
  } else {
    out.insert(out.end(), dib + prefix, dib + n);
  }
  return out;
}

// Another program's image as a packed DIB: 32 bits with its alpha channel, else 24 bits.
std::vector<uint8_t> DibOfImage(const QImage& source) {
  if (source.isNull()) return {};
  const bool alpha = source.hasAlphaChannel();
  // Rows whose bytes are the DIB's (blue, green, red and alpha or not), copied whole: ARGB32 is
  // stored B, G, R, A on this byte order; RGB32 becomes BGR888 by dropping its fourth byte.
  static_assert(std::endian::native == std::endian::little);
  QImage image = source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (!alpha) image = image.convertToFormat(QImage::Format_BGR888);
  // A conversion that could not get its memory also gives a null image.
  if (image.isNull()) return {};
  const int32_t w = image.width(), h = image.height();
  const uint32_t bits = alpha ? 32 : 24;
  const uint64_t row = DibRowBytes(static_cast<uint64_t>(w), bits);
  // The result must fit in one global memory block together with its 40-byte header.
  if (row * static_cast<uint64_t>(h) > kMaxGlobalBytes - 40) return {};
  // Filled with zeros, so the padding at the end of each row is defined.
  std::vector<uint8_t> out(40 + row * static_cast<size_t>(h), 0);
  BITMAPINFOHEADER hdr;
  hdr.biWidth = w;
  hdr.biHeight = h;
  hdr.biBitCount = static_cast<WORD>(bits);
  hdr.biSizeImage = static_cast<DWORD>(row * static_cast<uint64_t>(h));
  std::memcpy(out.data(), &hdr, 40);
  // The bytes of a row without its padding: 5 pixels at 24 bits use 15 of the 16 bytes of a row.
  const size_t used = static_cast<size_t>(w) * (bits / 8);
  // A positive biHeight means bottom-up rows, so the image's top row, y = 0, goes to the last
  // place, h - 1.
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(out.data() + 40 + row * static_cast<size_t>(h - 1 - y), image.constScanLine(y), used);
  return out;
}

// The packed DIB of a bitmap handle, in the bitmap's depth (16 and 32 bits as 32); empty when
// the handle is not a bitmap.
std::vector<uint8_t> DibOfBitmap(HBITMAP bitmap) {
  if (!bitmap || GetObjectType(bitmap) != OBJ_BITMAP) return {};
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return {};
  // Room for the header and the largest colour table, the 256 entries of 8 bits.
  std::vector<uint8_t> info(40 + 256 * 4, 0);
  auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
  std::vector<uint8_t> out;
  bmi->bmiHeader.biSize = 40;
  // With a depth of 0 and no buffer, GetDIBits only fills in the header with the bitmap's own size
  // and depth.
  if (GetDIBits(dc, bitmap, 0, 0, nullptr, bmi, DIB_RGB_COLORS)) {
    BITMAPINFOHEADER& h = bmi->bmiHeader;
    // Depths outside 1, 4, 8 and 24 are asked for as 32. Together with BI_RGB this means that no
    // colour masks follow the header, so the layout is header, table, rows.
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24) h.biBitCount = 32;
    h.biCompression = BI_RGB;
    // 0 stands for a full colour table, which is the size computed below.
    h.biClrUsed = 0;
    // A positive height asks for bottom-up rows.
    h.biHeight = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (GetDIBits(dc, bitmap, 0, 0, nullptr, bmi, DIB_RGB_COLORS)) {
      // 4 bits give 16 entries of 4 bytes, 64 in all, so the rows start at 40 + 64 = 104. Depths
      // above 8 have no table.
      const size_t table = h.biBitCount <= 8 ? (size_t(1) << h.biBitCount) * 4 : 0;
      const size_t image = DibRowBytes(static_cast<uint64_t>(h.biWidth), h.biBitCount) * static_cast<size_t>(h.biHeight);
      out.assign(40 + table + image, 0);
      if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(h.biHeight), out.data() + 40 + table, bmi, DIB_RGB_COLORS) ==
          h.biHeight) {
        // Copied after the last GetDIBits, so the header and the colour table are as that call
        // left them. Fewer rows than asked for count as failure and give an empty result.
        std::memcpy(out.data(), info.data(), 40 + table);
      } else {
        out.clear();
      }
    }
  }
  DeleteDC(dc);
  return out;
}

// A bitmap handle (owned by the caller) of a valid packed DIB; nullptr when it cannot be made.
HBITMAP BitmapOfDib(const std::vector<uint8_t>& dib) {
  const QByteArray file = BmpFileOfDib(dib);
  if (file.isEmpty()) return nullptr;
  try {
    TCustomMemoryStream stream(file.constData(), file.size());
    TBitmap bitmap;
    bitmap.LoadFromStream(&stream);
    // Takes the handle out of the TBitmap, whose destructor would otherwise delete it on return.
    return bitmap.ReleaseHandle();
  } catch (const Exception&) {
    return nullptr;
  }
}

// The names of a CF_HDROP block; nullopt when the block is malformed or names nothing.
std::optional<std::vector<std::string>> NamesOfDropFiles(const std::vector<uint8_t>& block) {
  if (block.size() < sizeof(DROPFILES)) return std::nullopt;
  const uint32_t start = Rd32(block.data());
  // fWide lies at offset 16, after the 4-byte list offset, the 8-byte point and the 4-byte fNC. It
  // selects UTF-16 names over single-byte ones.
  const bool wide = Rd32(block.data() + 16) != 0;
  // The list must start after the header and inside the block; this also makes the first
  // block.size() - pos below valid.
  if (start < sizeof(DROPFILES) || start >= block.size()) return std::nullopt;
  std::vector<std::string> names;
  const size_t unit = wide ? 2 : 1;
  size_t pos = start;
  for (;;) {
    std::u16string wname;
    std::string name;
    for (;;) {
      // pos only advances by a unit that was checked to fit, so it does not pass the end and the
      // subtraction cannot wrap.
      if (block.size() - pos < unit) return std::nullopt;  // no terminator inside the block
      const uint16_t c = wide ? Rd16(block.data() + pos) : block[pos];
      pos += unit;
      if (!c) break;
      if (wide) wname.push_back(static_cast<char16_t>(c));
      else name.push_back(static_cast<char>(c));
    }
    if (wide) name = Utf16ToUtf8(wname);
    if (name.empty()) break;  // the second NUL ends the list
    names.push_back(BytesToUtf8(name));
  }
  if (names.empty()) return std::nullopt;
  return names;
}

// Builds the block that NamesOfDropFiles reads: the header, each name in UTF-16 with a NUL, and
// one more NUL. For "a" and "b" that is 20 + 5 * 2 = 30 bytes.
std::vector<uint8_t> DropFilesOfNames(const std::vector<std::string>& names) {
  std::vector<uint8_t> out(sizeof(DROPFILES), 0);
  DROPFILES header;
  header.fWide = 1;
  std::memcpy(out.data(), &header, sizeof header);
  auto put = [&out](char16_t c) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  };
  for (const std::string& name : names) {
    for (char16_t c : Utf8ToUtf16(name)) put(c);
    put(0);
  }
  put(0);
  return out;
}

// Whether MIME data holds an image in a format Qt reads (another program's copy), and that image.
bool HasForeignImage(const QMimeData* md) {
  if (md->hasImage()) return true;
  const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
  for (const QString& mime : md->formats())
    if (mime.startsWith(QStringLiteral("image/")) && readable.contains(mime.toLatin1())) return true;
  return false;
}

QImage ForeignImage(const QMimeData* md) {
  if (md->hasImage()) return qvariant_cast<QImage>(md->imageData());
  const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
  for (const QString& mime : md->formats()) {
    if (!mime.startsWith(QStringLiteral("image/")) || !readable.contains(mime.toLatin1())) continue;
    QImage image;
    // A type that does not decode is passed over and the next one tried. If none does, the null
    // image becomes an empty DIB in DibOfImage.
    if (image.loadFromData(md->data(mime))) return image;
  }
  return {};
}

// The paths of the URLs that name local files. Others, such as web addresses, are skipped, as a
// drop list holds only file names.
std::vector<std::string> LocalFilesOf(const QMimeData* md) {
  std::vector<std::string> names;
  for (const QUrl& url : md->urls())
    if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
  return names;
}

// One format's data as MIME data: the type and its bytes. False when the data is not valid for
// the format or the format has no desktop counterpart.
bool MimeOfBlock(UINT format, HANDLE mem, QString& mime, QByteArray& bytes) {
  // A bitmap handle belongs to GDI and is not a global block, so it is handled before any code
  // that reads the block table. It goes out as image/bmp, like CF_DIB.
  if (format == CF_BITMAP) {
    const std::vector<uint8_t> dib = DibOfBitmap(static_cast<HBITMAP>(mem));
    if (dib.empty()) return false;
    mime = kBmp;
    bytes = BmpFileOfDib(dib);
    return true;
  }
  // A picture or a registered format's bytes (often megabytes) go into the MIME bytes straight
  // from the block.
  if (format == CF_DIB) {
    if (!ReadGlobalBytes(mem, [&](const uint8_t* p, size_t size) { bytes = BmpFileOfDib({p, size}); }) ||
        bytes.isEmpty())
      return false;
    mime = kBmp;
    return true;
  }
  if (format != CF_UNICODETEXT && format != CF_TEXT && format != CF_OEMTEXT && format != CF_HDROP) {
    auto name = RegisteredName(format);
    // A standard format without a conversion here has no registered name, so it is refused and
    // SetClipboardData fails.
    if (!name) return false;
    if (!ReadGlobalBytes(mem, [&](const uint8_t* p, size_t size) {
          bytes = QByteArray(reinterpret_cast<const char*>(p), static_cast<qsizetype>(size));
        }))
      return false;
    mime = MimeOfRegistered(*name);
    return true;
  }
  // Text and file lists are worked on from a copy, so the table's lock is not held during the
  // conversions.
  auto data = GlobalBytes(mem);
  if (!data) return false;
  const auto* p = data->data();
  switch (format) {
    case CF_UNICODETEXT: {
      std::u16string text;
      // Reads whole UTF-16 units up to the first NUL. Without a NUL the block's end stops it, and
      // an odd last byte is ignored.
      for (size_t i = 0; i + 1 < data->size(); i += 2) {
        const char16_t c = Rd16(p + i);
        if (!c) break;
        text.push_back(c);
      }
      mime = kText;
      bytes = CrLfToLf(QString::fromStdU16String(text)).toUtf8();
      return true;
    }
    case CF_TEXT:
    case CF_OEMTEXT: {
      // The text ends at the first NUL or, if there is none, at the end of the block.
      const size_t n = std::find(data->begin(), data->end(), uint8_t(0)) - data->begin();
      mime = kText;
      bytes = CrLfToLf(QString::fromStdString(BytesToUtf8(std::string_view(reinterpret_cast<const char*>(p), n)))).toUtf8();
      return true;
    }
    case CF_HDROP: {
      auto names = NamesOfDropFiles(*data);
      if (!names) return false;
      QList<QUrl> urls;
      for (const std::string& name : *names) urls.append(QUrl::fromLocalFile(QString::fromStdString(name)));
      // A temporary QMimeData lets Qt write the URL list in its own encoding, which is also the
      // one it reads back.
      QMimeData tmp;
      tmp.setUrls(urls);
      mime = kUriList;
      bytes = tmp.data(kUriList);
      return true;
    }
    default:
      break;
  }
  return false;
}

// The formats MIME data offers, in its order (synthesised text and bitmap formats follow their
// source).
std::vector<UINT> FormatsOfMime(const QMimeData* md) {
  std::vector<UINT> out;
  if (!md) return out;
  auto add = [&out](UINT f) {
    // Skips the 0 that RegisterClipboardFormat returns for a name it refuses, and keeps the first
    // place of a format that several types map to.
    if (f && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  };
  // Recognises the object that CloseClipboard published, as opposed to another program's data.
  const auto* own = dynamic_cast<const TClipMimeData*>(md);
  const QStringList list = own ? own->StoredFormats() : md->formats();
  bool dib = false;
  for (const QString& mime : list) {
    // Also accepts the type with parameters, such as text/plain;charset=utf-8.
    if (mime == kText || mime.startsWith(kText + QLatin1Char(';'))) {
      add(CF_UNICODETEXT);
      add(CF_TEXT);
    } else if (mime == kBmp) {
      add(CF_DIB);
      add(CF_BITMAP);
      dib = true;
    } else if (mime == kUriList) {
      // A list without local files would make an empty CF_HDROP, so it offers nothing.
      if (!LocalFilesOf(md).empty()) add(CF_HDROP);
    } else if (auto name = RegisteredNameOfMime(mime)) {
      // Listing the formats registers an unknown name on the way, so data from another process
      // gets an id in this one.
      add(RegisterClipboardFormat(*name));
    }
  }
  // Other image types stand in for a bitmap only when there is no BMP and the data is not ours: a
  // PNG this program set alone stays just its registered format.
  if (!dib && !own && HasForeignImage(md)) {
    add(CF_DIB);
    add(CF_BITMAP);
  }
  return out;
}

std::vector<uint8_t> DibOfMime(const QMimeData* md) {
  // BMP data is unpacked as it is, keeping depth and colour table. Any other image is decoded and
  // becomes 24 or 32 bits.
  if (md->formats().contains(kBmp)) return DibOfBmpFile(md->data(kBmp));
  return DibOfImage(ForeignImage(md));
}

// A new handle (owned by the clipboard) with the format's data; nullptr when absent or bad.
HANDLE RenderFormat(const QMimeData* md, UINT format) {
  const std::vector<UINT> offered = FormatsOfMime(md);
  // Without this check an absent registered format would come back as a valid handle to an empty
  // block, since data() returns empty bytes for an unknown type.
  if (std::find(offered.begin(), offered.end(), format) == offered.end()) return nullptr;
  switch (format) {
    case CF_UNICODETEXT: {
      const std::u16string text = LfToCrLf(md->text()).toStdU16String();
      // One more unit than the text has, left zero as the terminator. "Hi" becomes 48 00 69 00 00
      // 00, low byte first.
      std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
      for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(text[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
      }
      return GlobalFromBytes(bytes.data(), bytes.size());
    }
    case CF_TEXT: {
      const QByteArray text = LfToCrLf(md->text()).toUtf8();
      return GlobalFromBytes(text.constData(), static_cast<size_t>(text.size()) + 1);  // with its NUL
    }
    case CF_DIB: {
      const std::vector<uint8_t> dib = DibOfMime(md);
      return dib.empty() ? nullptr : GlobalFromBytes(dib.data(), dib.size());
    }
    case CF_BITMAP: {
      const std::vector<uint8_t> dib = DibOfMime(md);
      return dib.empty() ? nullptr : BitmapOfDib(dib);
    }
    case CF_HDROP: {
      const std::vector<uint8_t> block = DropFilesOfNames(LocalFilesOf(md));
      return GlobalFromBytes(block.data(), block.size());
    }
    default:
      break;
  }
  auto name = RegisteredName(format);
  if (!name) return nullptr;
  const QByteArray bytes = md->data(MimeOfRegistered(*name));
  return GlobalFromBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Bitmaps are freed by GDI, the rest as global memory. ForceGlobalFree is needed because
// GlobalFree refuses blocks marked as the clipboard's.
void FreeClipboardHandle(UINT format, HANDLE h) {
  if (format == CF_BITMAP) DeleteObject(h);
  else ForceGlobalFree(h);
}

// ---------------------------------------------------------------------------------------------
// The transaction

struct TPendingFormat {
  UINT format = 0;
  HANDLE handle = nullptr;
  QString mime;
  QByteArray bytes;
};

struct TClipboardState {
  // Held for a single call, not from OpenClipboard to CloseClipboard; in between, open and owner
  // keep other threads out. It is recursive so that code called back on the same thread can use
  // these functions again.
  std::recursive_mutex lock;
  bool open = false;
  std::thread::id owner;
  // EmptyClipboard was called in this transaction: the old contents are hidden from the owner at
  // once, but are replaced only by CloseClipboard.
  bool emptied = false;
  std::vector<TPendingFormat> pending;                // in the order set
  std::vector<std::pair<UINT, HANDLE>> rendered;      // handed out by GetClipboardData
  std::unique_ptr<QMimeData> local;                   // the clipboard without a GUI application
};

TClipboardState& State() {
  static TClipboardState state;
  return state;
}

// nullptr without an application object and also with a plain QCoreApplication, where the
// clipboard is local to the process.
QGuiApplication* GuiApp() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()); }

// Whether this thread may use the clipboard: any thread without a GUI application, else only the
// application's thread.
bool ThreadAllowed() {
  QGuiApplication* app = GuiApp();
  return !app || app->thread() == QThread::currentThread();
}

// What the clipboard holds now (outside the transaction's changes).
const QMimeData* Current(TClipboardState& s) {
  // The result stays the clipboard's property. It must not be kept across a Publish, which
  // replaces it.
  if (GuiApp()) return QGuiApplication::clipboard()->mimeData();
  return s.local.get();
}

void Publish(TClipboardState& s, std::unique_ptr<QMimeData> md) {
  // QClipboard takes ownership of the object, hence release().
  if (GuiApp()) QGuiApplication::clipboard()->setMimeData(md.release());
  else s.local = std::move(md);
}

bool OpenedHere(TClipboardState& s) { return s.open && s.owner == std::this_thread::get_id(); }

// Frees the handles GetClipboardData made from the published contents; callers must not use them
// after CloseClipboard or EmptyClipboard.
void FreeRendered(TClipboardState& s) {
  for (auto& [format, h] : s.rendered) FreeClipboardHandle(format, h);
  s.rendered.clear();
}

void DropPending(TClipboardState& s) {
  for (TPendingFormat& p : s.pending) FreeClipboardHandle(p.format, p.handle);
  s.pending.clear();
}

// The formats available now for this thread.
std::vector<UINT> AvailableFormats(TClipboardState& s) {
  std::vector<UINT> out;
  const bool inTransaction = OpenedHere(s);
  // The owner sees its own formats first, then the old ones not set anew, unless it emptied the
  // clipboard. Other threads see only what is published. A CF_DIB just set does not yet bring
  // CF_BITMAP with it: that follows from the MIME data after closing.
  if (inTransaction)
    for (const TPendingFormat& p : s.pending) out.push_back(p.format);
  if (!inTransaction || !s.emptied)
    for (UINT f : FormatsOfMime(Current(s)))
      if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  return out;
}

}  // namespace

BOOL OpenClipboard(HWND /*Owner*/) {
  if (!ThreadAllowed()) return 0;
  TClipboardState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // Refuses a second open even from the owning thread; nesting is counted in TClipboard instead.
  if (s.open) return 0;
  s.open = true;
  s.owner = std::this_thread::get_id();
  s.emptied = false;
  return 1;
}

BOOL CloseClipboard() {
  TClipboardState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!OpenedHere(s)) return 0;
  // A transaction that only read publishes nothing, so another program's data stays in place.
  if (s.emptied || !s.pending.empty()) {
    auto md = std::make_unique<TClipMimeData>();
    // Adding formats without emptying keeps the old ones. Their bytes are copied into the new
    // object first, because Publish replaces the object they come from.
    if (!s.emptied)
      if (const QMimeData* old = Current(s)) {
        const auto* own = dynamic_cast<const TClipMimeData*>(old);
        // The stored types of our own data are used, so a PNG made on demand is not turned into
        // stored data. Types in Qt's internal application/x-qt- range are left out.
        for (const QString& mime : own ? own->StoredFormats() : old->formats())
          if (!mime.startsWith(QStringLiteral("application/x-qt-"))) md->setData(mime, old->data(mime));
      }
    // Comes after the copy, so new data replaces old data of the same type. CF_TEXT and
    // CF_UNICODETEXT share text/plain, so the one set last is published.
    for (const TPendingFormat& p : s.pending) md->setData(p.mime, p.bytes);
    Publish(s, std::move(md));
  }
  DropPending(s);
  FreeRendered(s);
  s.open = false;
  s.emptied = false;
  return 1;
}

// Only changes the transaction. The published contents go when CloseClipboard puts out the new
// object, which is empty if nothing was set in between.
BOOL EmptyClipboard() {
  TClipboardState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!OpenedHere(s)) return 0;
  DropPending(s);
  FreeRendered(s);
  s.emptied = true;
  return 1;
}

HANDLE SetClipboardData(UINT Format, HANDLE Mem) {
  TClipboardState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!OpenedHere(s) || !Mem) return nullptr;
  TPendingFormat entry;
  entry.format = Format;
  entry.handle = Mem;
  // Converted before anything changes hands: on failure the caller still owns the handle and an
  // earlier entry of this format stays.
  if (!MimeOfBlock(Format, Mem, entry.mime, entry.bytes)) return nullptr;
  // From here on the clipboard frees the block. A bitmap handle is not in the block table and has
  // no such mark.
  if (Format != CF_BITMAP) SetClipboardOwned(Mem, true);
  for (auto it = s.pending.begin(); it != s.pending.end(); ++it)
    if (it->format == Format) {
      // Setting the same handle again must not free it, as the new entry still uses it.
      if (it->handle != Mem) FreeClipboardHandle(it->format, it->handle);
      s.pending.erase(it);
      break;
    }
  s.pending.push_back(std::move(entry));
  return Mem;
}

// Looks in order at the formats set now, the handles already rendered, and the published data. The
// clipboard owns the result, which lasts until the format is replaced or the clipboard is emptied
// or closed.
HANDLE GetClipboardData(UINT Format) {
  TClipboardState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!OpenedHere(s)) return nullptr;
  for (const TPendingFormat& p : s.pending)
    if (p.format == Format) return p.handle;
  // After EmptyClipboard the old contents are still published but must not be read.
  if (s.emptied) return nullptr;
  for (auto& [format, h] : s.rendered)
    if (format == Format) return h;
  const QMimeData* md = Current(s);
  if (!md) return nullptr;
  HANDLE h = RenderFormat(md, Format);
  if (!h) return nullptr;
  if (Format != CF_BITMAP) SetClipboardOwned(h, true);
  // Remembered, so asking again returns the same handle and FreeRendered can release it.
  s.rendered.emplace_back(Format, h);
  return h;
}

// Works without opening the clipboard; the thread that has it open also gets its unpublished
// formats.
BOOL IsClipboardFormatAvailable(UINT Format) {
  if (!ThreadAllowed() || !Format) return 0;
  TClipboardState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  const std::vector<UINT> formats = AvailableFormats(s);
  return std::find(formats.begin(), formats.end(), Format) != formats.end() ? 1 : 0;
}

UINT EnumClipboardFormats(UINT Format) {
  TClipboardState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!OpenedHere(s)) return 0;
  const std::vector<UINT> formats = AvailableFormats(s);
  if (!Format) return formats.empty() ? 0 : formats.front();
  auto it = std::find(formats.begin(), formats.end(), Format);
  // The format after the given one; 0 after the last, and also for a format that is not in the
  // list. Starting with 0 and passing each result back walks the whole list.
  return it == formats.end() || it + 1 == formats.end() ? 0 : *(it + 1);
}

int32_t CountClipboardFormats() {
  if (!ThreadAllowed()) return 0;
  TClipboardState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return static_cast<int32_t>(AvailableFormats(s).size());
}

// Lists the published types, including the PNG made on demand, and not what an open transaction
// has set.
std::vector<std::string> ClipboardMimeTypes() {
  std::vector<std::string> out;
  if (!ThreadAllowed()) return out;
  TClipboardState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (const QMimeData* md = Current(s))
    for (const QString& mime : md->formats()) out.push_back(mime.toStdString());
  return out;
}

std::string ClipboardMimeBytes(std::string_view Mime) {
  if (!ThreadAllowed()) return {};
  TClipboardState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  const QMimeData* md = Current(s);
  if (!md) return {};
  return md->data(QString::fromUtf8(Mime.data(), static_cast<qsizetype>(Mime.size()))).toStdString();
}

// Replaces the published contents at once, without a transaction. As the object is not a
// TClipMimeData, FormatsOfMime treats it as foreign, so image/png alone also offers CF_DIB and
// CF_BITMAP.
void SetClipboardMimeData(const std::vector<std::pair<std::string, std::string>>& Items) {
  if (!ThreadAllowed()) return;
  TClipboardState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  auto md = std::make_unique<QMimeData>();  // a plain one, as another program's
  for (const auto& [mime, bytes] : Items)
    md->setData(QString::fromStdString(mime), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  Publish(s, std::move(md));
}

// ---------------------------------------------------------------------------------------------
// TClipboard

PX_CLASS_INFO(TClipboard, TPersistent)

TClipboard::~TClipboard() {
  // One call is enough at any depth, since only the outermost Open opened the clipboard.
  if (open_count_ > 0) CloseClipboard();
}

// Nested calls only raise the count. If opening fails the count stays unchanged, so a caller must
// not call Close after the exception.
void TClipboard::Open() {
  if (open_count_ == 0) {
    if (!OpenClipboard(nullptr)) throw EClipboardException("Cannot open clipboard");
    // A new outermost Open starts a new set of formats, so the first Adding will clear the old
    // contents.
    emptied_ = false;
  }
  ++open_count_;
}

void TClipboard::Close() {
  if (open_count_ == 0) return;
  if (--open_count_ == 0) CloseClipboard();
}

void TClipboard::Clear() {
  Open();
  EmptyClipboard();
  Close();
}

// Clears the old contents before the first format of an outermost Open and not again. So SetAsText
// and then Assign between one Open and Close leave both text and picture, while a lone SetAsText
// replaces everything.
void TClipboard::Adding() {
  if (open_count_ != 0 && !emptied_) {
    // The count is already above 0, so the Open inside Clear does not reset emptied_ and its Close
    // does not end the transaction.
    Clear();
    emptied_ = true;
  }
}

bool TClipboard::HasFormat(UINT Format) { return IsClipboardFormatAvailable(Format) != 0; }

int32_t TClipboard::FormatCount() { return CountClipboardFormats(); }

UINT TClipboard::Formats(int32_t Index) {
  Open();
  UINT f = 0;
  // Walks the list from its start: index 2 takes three calls. A negative index runs none and is
  // rejected below.
  for (int32_t i = 0; i <= Index; ++i) {
    f = EnumClipboardFormats(f);
    if (!f) break;
  }
  Close();
  // Thrown only after Close, so the open count stays balanced.
  if (Index < 0 || !f) throw EListError(::Format("List index out of bounds (%d)", Index));
  return f;
}

// Reads the Unicode format up to its first NUL and returns UTF-8 with CR LF line ends as
// RenderFormat makes them. Without text the result is an empty string.
std::string TClipboard::AsText() {
  Open();
  std::string text;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto bytes = GlobalBytes(h)) {
      std::u16string w;
      for (size_t i = 0; i + 1 < bytes->size(); i += 2) {
        const char16_t c = Rd16(bytes->data() + i);
        if (!c) break;
        w.push_back(c);
      }
      text = Utf16ToUtf8(w);
    }
  }
  Close();
  return text;
}

void TClipboard::SetAsText(std::string_view Value) {
  const std::u16string w = Utf8ToUtf16(Value);
  // Zero-filled with one extra unit, which serves as the terminating NUL.
  std::vector<uint8_t> bytes((w.size() + 1) * 2, 0);
  for (size_t i = 0; i < w.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(w[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
  }
  HGLOBAL h = GlobalFromBytes(bytes.data(), bytes.size());
  if (!h) throw EOutOfMemory("Out of memory");
  SetBlock(CF_UNICODETEXT, h);
}

// Returns a copy that the caller owns, since Close may free the clipboard's own handle. A bitmap
// is copied by way of a DIB; nullptr when the format is absent or cannot be copied.
HANDLE TClipboard::GetAsHandle(UINT Format) {
  Open();
  HANDLE copy = nullptr;
  if (HANDLE h = GetClipboardData(Format)) {
    if (Format == CF_BITMAP) {
      const std::vector<uint8_t> dib = DibOfBitmap(static_cast<HBITMAP>(h));
      if (!dib.empty()) copy = BitmapOfDib(dib);
    } else if (auto bytes = GlobalBytes(h)) {
      copy = GlobalFromBytes(bytes->data(), bytes->size());
    }
  }
  Close();
  return copy;
}

void TClipboard::SetAsHandle(UINT Format, HANDLE Value) { SetBlock(Format, Value); }

void TClipboard::SetBlock(UINT Format, HANDLE Mem) {
  // Outside the try block: when Open throws, there is no Close to match it.
  Open();
  try {
    Adding();
    if (!SetClipboardData(Format, Mem)) {
      // A refused handle is still the caller's as far as SetClipboardData goes, so it is freed
      // here; callers of SetAsHandle must not free it again after this exception.
      FreeClipboardHandle(Format, Mem);
      throw EClipboardException("Cannot put the data on the clipboard");
    }
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

void TClipboard::Assign(TPersistent* Source) {
  TBitmap* bitmap = dynamic_cast<TBitmap*>(Source);
  // A picture is accepted when its graphic is a bitmap; other sources go to the inherited Assign.
  if (auto* picture = dynamic_cast<TPicture*>(Source)) bitmap = dynamic_cast<TBitmap*>(picture->Graphic());
  if (!bitmap) {
    TPersistent::Assign(Source);
    return;
  }
  TMemoryStream stream;
  bitmap->SaveToStream(&stream);
  const auto* file = static_cast<const uint8_t*>(stream.Memory());
  if (stream.Size() <= 14) throw EInvalidGraphic("Bitmap image is not valid");
  // A packed DIB is a BMP file without its 14-byte file header, so the rest is copied as it is.
  HGLOBAL h = GlobalFromBytes(file + 14, static_cast<size_t>(stream.Size() - 14));
  if (!h) throw EOutOfMemory("Out of memory");
  SetBlock(CF_DIB, h);
}

void TClipboard::AssignTo(TPersistent* Dest) {
  auto* picture = dynamic_cast<TPicture*>(Dest);
  TBitmap* bitmap = dynamic_cast<TBitmap*>(Dest);
  if (!bitmap && !picture) {
    TPersistent::AssignTo(Dest);
    return;
  }
  Open();
  std::optional<std::vector<uint8_t>> dib;
  if (HANDLE h = GetClipboardData(CF_DIB)) dib = GlobalBytes(h);
  // The DIB has been copied, so the clipboard is closed before decoding; an exception from there
  // on cannot leave it open.
  Close();
  if (!dib || dib->empty()) throw EInvalidGraphic("Unsupported clipboard format");
  const QByteArray file = BmpFileOfDib(*dib);
  if (file.isEmpty()) throw EInvalidGraphic("Bitmap image is not valid");
  TCustomMemoryStream stream(file.constData(), file.size());
  (bitmap ? bitmap : picture->Bitmap())->LoadFromStream(&stream);
}

TClipboard* Clipboard() {
  // Made on first use and destroyed at program exit; callers get a plain pointer and must not
  // delete it.
  static const std::unique_ptr<TClipboard> clipboard = std::make_unique<TClipboard>();
  return clipboard.get();
}
