// The "PXV" stream of the vector objects (header, pool of PNG pictures, zlib part with the
// records) and the layers-and-objects ("ALL") container.
#include <algorithm>
#include <cstring>

#include "core/hypxutils_logfont.h"
#include "core/hypxutils_safesave.h"
#include "core/pxinflate.h"
#include "core/pxxBitmaps.h"
#include "core/pxzlib.h"
#include "io/pixoranio.h"
#include "io/pixoranio_sniff.h"
#include "layers/pxxLayers.h"
#include "vector/pxvect.h"
#include "vector/pxvect_growth.h"

namespace {

// The version is the fourth byte of the stream and is compared by its character code, so versions
// run from '1' through signs such as '<' and '=' to 'W'. Any change to the layout needs a higher
// code here, in both signature checks and in the reader.
constexpr uint8_t kWriteVersion = 'W';
// 2 to the power of 24. With this cap the product of a count and an element size stays far below
// what size_t holds on a 64-bit build.
constexpr int32_t kMaxCount = 16777216;
// Bounds the recursion of ReadRecord. Top-level records have depth 0, so depth 32 is still read
// and depth 33 is refused.
constexpr int32_t kMaxGroupDepth = 32;
constexpr size_t kMinRecordBytes = 32;  // fewer than any record of any version takes

[[noreturn]] void Corrupt() { throw EPXException("PXV stream has been corrupted"); }

// ---------------------------------------------------------------------------------------------
// Writing: the records go into a memory stream, which is then deflated onto the target.

class TRecordWriter {
 public:
  explicit TRecordWriter(TStream* S) : FS(S) {}
  // Values go out as their plain memory image, so the byte order and the struct layout of the
  // platform are part of the format.
  void Bytes(const void* p, size_t n) { FS->WriteBuffer(p, static_cast<int64_t>(n)); }
  template <class T>
  void Value(const T& v) {
    Bytes(&v, sizeof(T));
  }
  void U8(uint8_t v) { Value(v); }
  void I32(int32_t v) { Value(v); }
  void F64(double v) { Value(v); }
  // The flag is exactly 0 or 1; the reader takes a font or an extension as present only when it
  // finds 1.
  void Bool(bool v) { U8(v ? 1 : 0); }
  void ByteString(const std::string& s) {
    I32(static_cast<int32_t>(s.size()));
    Bytes(s.data(), s.size());
  }
  // The count is in UTF-16 units, not bytes: "ab" gives 2 and then four bytes. A missing string is
  // written like an empty one and comes back as empty.
  void WideString(const std::optional<std::u16string>& s) {
    const int32_t n = s ? static_cast<int32_t>(s->size()) : 0;
    I32(n);
    if (n > 0) Bytes(s->data(), static_cast<size_t>(n) * 2);
  }
  // A flag byte, then the wide form of the font if there is one. FontBlock reads the same pair
  // back.
  void Font(const std::optional<LOGFONT>& f) {
    Bool(f.has_value());
    if (!f) return;
    LOGFONTW w;
    LogFontToW(*f, w);
    Value(w);
  }
  TStream* Stream() { return FS; }

 private:
  TStream* FS;
};

// Writer and reader share this test, so both agree on which kinds carry the text block.
bool IsTextKind(uint8_t k) { return k == pxvkText || k == pxvkLineLabel || k == pxvkExtended; }

// Writes one record field by field. There are no tags or lengths between the fields, so the order
// and the conditions must match ReadRecord exactly; for version 'W' all its version tests hold. A
// field added on one side only shifts everything after it.
void WriteRecord(TRecordWriter& w, int32_t Handle, const TPXVObject& r) {
  const uint8_t k = r.Kind;
  w.I32(Handle);
  w.I32(r.X1), w.I32(r.Y1), w.I32(r.X2), w.I32(r.Y2);
  w.U8(k);
  w.U8(r.AspectRatioLocked);
  w.U8(r.Operation);
  w.I32(r.LayerIndex);
  w.I32(r.GroupIndex);
  const TPXVSoftShadow& shadow = *r.SoftShadow;
  w.Bool(shadow.Enabled), w.F64(shadow.Radius), w.I32(shadow.OffsetX), w.I32(shadow.OffsetY);
  w.I32(shadow.Intensity);
  w.U8(shadow.Color.b), w.U8(shadow.Color.g), w.U8(shadow.Color.r);
  w.ByteString(r.Name);
  w.I32(r.Tag);
  w.I32(static_cast<int32_t>(r.PenColor));
  w.U8(r.PenStyle);
  w.I32(r.PenWidth);
  w.I32(static_cast<int32_t>(r.BrushColor));
  w.U8(r.BrushStyle);
  w.U8(static_cast<uint8_t>(r.Style.Bits()));
  w.I32(r.Transparency);
  w.U8(r.Highlight);
  w.U8(r.FontQuality);
  w.I32(static_cast<int32_t>(r.UserData.size()));
  if (!r.UserData.empty()) w.Bytes(r.UserData.data(), r.UserData.size());
  // ReadRecord takes this number as the count of nested records that follow. Zero keeps the list
  // flat; membership travels in GroupIndex.
  if (k == pxvkNone) w.I32(0);  // a group without members
  if (k == pxvkLineLabel) {
    w.I32(static_cast<int32_t>(r.LabelBrushColor));
    w.U8(r.LabelBrushStyle), w.U8(r.LabelPosition), w.U8(r.LabelBorder);
  }
  if (k == pxvkLine || k == pxvkLineLabel) {
    w.U8(r.BeginShape), w.U8(r.EndShape);
    w.I32(r.ShapeWidth), w.I32(r.ShapeHeight);
  }
  if (k == pxvkArc) w.F64(r.ArcStartAngle), w.F64(r.ArcEndAngle);
  if (k == pxvkBitmap) {
    w.I32(r.BitmapIndex);
    w.U8(r.BitmapBorder);
    w.WideString(r.Text);
  }
  if (IsTextKind(k)) {
    w.U8(r.TextAlign), w.U8(r.TextAutoSize);
    w.WideString(r.Text);
    w.Font(r.LogFont);
    // The smaller of the stated count and the points really held is written, so the count always
    // matches the bytes that follow. Escapement and stretch are left out when it is 0, and the
    // reader skips them on the same condition.
    const int32_t q = std::min<int32_t>(r.CurveCount, static_cast<int32_t>(r.CurvePoints.size()));
    w.I32(q);
    if (q > 0) {
      w.Bytes(r.CurvePoints.data(), sizeof(TDPoint) * static_cast<size_t>(q));
      w.I32(r.CurveEscapement);
      w.U8(r.CurveStretch);
    }
    w.U8(r.AlignFlip180);
  }
  if (k == pxvkMemo) {
    w.WideString(r.Text);
    w.Font(r.LogFont);
    const size_t t = r.Text ? r.Text->size() : 0;
    w.Bool(r.CharFormats.has_value());
    if (r.CharFormats) {
      // The reader derives the number of entries from the text length, so exactly one per UTF-16
      // unit must go out. With 5 units and 3 entries, the 3 are copied, 2 zeros fill up and 20
      // bytes are written; surplus entries are dropped.
      std::vector<int32_t> entries(t, 0);
      std::copy_n(r.CharFormats->begin(), std::min(t, r.CharFormats->size()), entries.begin());
      if (t > 0) w.Bytes(entries.data(), t * 4);
    }
    const int32_t f = r.Formats ? static_cast<int32_t>(r.Formats->size()) : 0;
    w.I32(f);
    if (f > 0) w.Bytes(r.Formats->data(), sizeof(TPXCharFormat) * static_cast<size_t>(f));
    w.U8(r.UniformFormat), w.U8(r.TextAutoSize);
    w.I32(r.LineSpacing);
    w.I32(static_cast<int32_t>(r.BorderColor));
    w.U8(r.BorderStyle), w.U8(r.TextAlign);
    w.I32(r.FixedLineHeight);
    w.U8(r.BitmapBackground);
    if (r.BitmapBackground) {
      w.I32(r.BitmapIndex);
      w.U8(r.BitmapBorder);
    }
    w.F64(r.MarginLeft), w.F64(r.MarginTop), w.F64(r.MarginRight), w.F64(r.MarginBottom);
    w.U8(r.TextBrushStyle);
  }
  // Written for every kind, and between the memo block and the ruler block, since the reader
  // expects it at this place.
  w.U8(r.TextEditable);
  if (k == pxvkRuler) {
    w.U8(r.RulerUnits), w.U8(r.RulerType);
    w.Font(r.LogFont);
  }
  if (k == pxvkPolyline) {
    // Limited like the curve count, so that the loop stays inside PolyPoints even when
    // PolyPointCount is larger.
    const int32_t p = std::min<int32_t>(r.PolyPointCount, static_cast<int32_t>(r.PolyPoints.size()));
    w.I32(p);
    for (int32_t i = 0; i < p; ++i) w.I32(r.PolyPoints[static_cast<size_t>(i)].X), w.I32(r.PolyPoints[static_cast<size_t>(i)].Y);
    w.I32(r.PolyBaseRect.Left), w.I32(r.PolyBaseRect.Top), w.I32(r.PolyBaseRect.Right), w.I32(r.PolyBaseRect.Bottom);
    w.U8(r.PolylineClosed);
  }
  if (k == pxvkAngle) {
    for (const TPoint& p : r.AnglePoints) w.I32(p.X), w.I32(p.Y);
    w.Font(r.LogFont);
  }
  if (k == pxvkExtended) {
    w.Bool(static_cast<bool>(r.Extension));
    if (r.Extension) {
      // The class name goes first because the reader needs it to create the object before handing
      // it the data. No length is stored for that data, so LoadFromStream has to consume exactly
      // what SaveToStream wrote, or the next record starts at the wrong byte.
      w.ByteString(GetExtendedObjectClassName(*r.Extension.get()));
      r.Extension->SaveToStream(w.Stream());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Reading: the zlib part is inflated into a buffer (whole when it is sound, else on demand), so
// a count is checked against the bytes that really follow before anything is allocated for it.

class TRecordSource {
 public:
  // FZ is read only by Has while FEnded is false. After a successful InflateWhole it stays idle
  // and all reads are served from FData.
  explicit TRecordSource(TStream* Compressed) : FZ(Compressed) {}
  // A whole-inflation buffer of moderate size waits for the thread's next load.
  ~TRecordSource() {
    // Only a buffer larger than the one already waiting replaces it, and none above 8 MB is kept:
    // a 3 MB buffer takes the place of a 1 MB one, while one of 9 MB is freed.
    if (FEnded && FData && FCap <= kSpareLimit && FCap > FSpareRoom) {
      FSpare = std::move(FData);
      FSpareRoom = FCap;
    }
  }
  TRecordSource(const TRecordSource&) = delete;
  TRecordSource& operator=(const TRecordSource&) = delete;

  // Inflates a sound zlib part at once (leaving Compressed right after it); one that is damaged,
  // cut short or very large is left to the inflation on demand, which then reads it as before.
  bool InflateWhole(TStream* Compressed) {
    const int64_t start = Compressed->Position();
    const int64_t avail = Compressed->Size() - start;
    // At most 256 MB of compressed data is tried at once, which also keeps the multiplications
    // below within 64 bits.
    if (avail <= 0 || static_cast<uint64_t>(avail) > kWholeLimit / 4) return false;
    libdeflate_decompressor* d = ThreadWholeInflater();
    if (!d) return false;
    const uint8_t* in = nullptr;
    std::unique_ptr<uint8_t[]> copy;
    // A memory stream is inflated straight from its own memory. Other streams have their whole
    // rest copied first, because the length of the zlib part is not known beforehand.
    if (auto* m = dynamic_cast<TCustomMemoryStream*>(Compressed)) {
      in = static_cast<const uint8_t*>(m->Memory()) + start;
    } else {
      copy = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(avail));
      Compressed->ReadBuffer(copy.get(), avail);
      // Back to the start, so that after a failed attempt the inflation on demand still finds the
      // zlib part where it begins.
      Compressed->SetPosition(start);
      in = copy.get();
    }
    // Deflate expands at most 1032 times; the room grows from a typical ratio up to that.
    const size_t most = std::min<size_t>(kWholeLimit, static_cast<size_t>(avail) * 1032 + 64);
    // For 1000 compressed bytes, 8000 is raised to 65536. If that is too small, the next tries use
    // 262144 and then 1032064, which is the upper bound 1000 * 1032 + 64; after that the attempt
    // is given up.
    size_t room = std::clamp<size_t>(static_cast<size_t>(avail) * 8, 65536, most);
    for (;;) {
      std::unique_ptr<uint8_t[]> out;
      // A spare buffer that is large enough is used with its full capacity, which may exceed the
      // room asked for. FSpareRoom drops to 0 so that a nested load does not count on a buffer
      // that has been taken.
      if (FSpareRoom >= room) {
        out = std::move(FSpare);
        room = FSpareRoom;
        FSpareRoom = 0;
      } else {
        out = std::make_unique_for_overwrite<uint8_t[]>(room);
      }
      size_t used = 0, got = 0;
      const libdeflate_result r =
          libdeflate_zlib_decompress_ex(d, in, static_cast<size_t>(avail), out.get(), room, &used, &got);
      if (r == LIBDEFLATE_SUCCESS) {
        FData = std::move(out);
        FCap = room;
        FLen = got;
        FPos = 0;
        // Nothing is left to inflate, so Has must answer from FData alone and not turn to FZ.
        FEnded = true;
        // The inflater reports how many input bytes the zlib part really took. Data that follows
        // it in the same stream can thus be read by the caller.
        Compressed->SetPosition(start + static_cast<int64_t>(used));
        return true;
      }
      // Only a lack of room is worth another try. On other failures FData, FLen and FPos are still
      // untouched, so the reading on demand starts from an empty buffer.
      if (r != LIBDEFLATE_INSUFFICIENT_SPACE || room >= most) return false;
      room = std::min(most, room * 4);
    }
  }

  // Whether n more bytes follow (inflating as far as needed). The buffer grows by what the
  // inflater really delivers, a step at a time, so a count larger than the data allocates no
  // more than the data.
  bool Has(size_t n) {
    // FPos <= FLen <= FCap holds throughout, so this difference cannot wrap around.
    while (FLen - FPos < n) {
      if (FEnded) return false;
      // Beyond saving room, this sets FPos to 0, which the step below relies on: n - FLen is the
      // missing amount only when the unread bytes start at the front. The two ranges may overlap,
      // hence memmove.
      if (FPos > 0) {  // keep only what is still to be read
        std::memmove(FData.get(), FData.get() + FPos, FLen - FPos);
        FLen -= FPos;
        FPos = 0;
      }
      // A step lies between 64 KB and 1 MB: a request for 100 bytes on an empty buffer asks for
      // room for 65536, one for 3 MB goes in steps of 1 MB.
      const size_t step = std::clamp<size_t>(n - FLen, 65536, size_t{1} << 20);
      if (FCap - FLen < step) {
        // Doubling keeps the number of copies low when a long record part is inflated step by
        // step.
        const size_t cap = std::max(FCap * 2, FLen + step);
        auto bigger = std::make_unique_for_overwrite<uint8_t[]>(cap);
        if (FLen) std::memcpy(bigger.get(), FData.get(), FLen);
        FData = std::move(bigger);
        FCap = cap;
      }
      const int32_t got = FZ.Read(FData.get() + FLen, static_cast<int32_t>(std::min(FCap - FLen, size_t{1} << 20)));
      // A result of 0 or less counts as the end. Bytes delivered before it remain readable, and
      // the loop answers false only if they are not enough.
      if (got <= 0) FEnded = true;
      else FLen += static_cast<size_t>(got);
    }
    return true;
  }
  // Inline while the buffer holds the bytes (fields are read one by one), refilling out of line.
  void Bytes(void* p, size_t n) {
    // Refill may move the data and reset FPos, so the source address is formed only after it. With
    // n of 0 nothing is refilled or copied, which matters while FData is still null.
    if (FLen - FPos < n) [[unlikely]] Refill(n);
    if (n) std::memcpy(p, FData.get() + FPos, n);
    FPos += n;
  }
  [[gnu::noinline]] void Refill(size_t n) {
    if (!Has(n)) Corrupt();
  }
  // The bytes inflated and not yet read.
  size_t Buffered() const { return FLen - FPos; }
  // Up to n bytes (for a plug-in's own reads); fewer at the end.
  size_t ReadSome(void* p, size_t n) {
    // The answer is ignored on purpose: a short rest is handed over as it is, where Bytes would
    // throw.
    Has(n);
    const size_t k = std::min(n, FLen - FPos);
    if (k) std::memcpy(p, FData.get() + FPos, k);
    FPos += k;
    return k;
  }
  template <class T>
  T Value() {
    T v;
    Bytes(&v, sizeof(T));
    return v;
  }
  uint8_t U8() { return Value<uint8_t>(); }
  int32_t I32() { return Value<int32_t>(); }
  double F64() { return Value<double>(); }
  // A count of elements of ElemSize bytes each, checked against the sane limit and the data.
  int32_t Count(size_t ElemSize) {
    const int32_t n = I32();
    // With elements of 16 bytes, a count of 1000 passes only if 16000 bytes can be buffered. A
    // caller may therefore allocate for n right away, and its following read of those elements
    // needs no further inflation. Zero is valid.
    if (n < 0 || n > kMaxCount || !Has(static_cast<size_t>(n) * ElemSize)) Corrupt();
    return n;
  }

 private:
  static constexpr size_t kWholeLimit = size_t{1} << 30;
  static constexpr size_t kSpareLimit = size_t{8} << 20;
  // Taken by a load (a load within it makes its own) and given back at its end.
  static thread_local std::unique_ptr<uint8_t[]> FSpare;
  // Size of the buffer in FSpare, or 0 while there is none to take. Being per thread, the pair
  // needs no lock.
  static thread_local size_t FSpareRoom;

  TZDecompressionStream FZ;
  std::unique_ptr<uint8_t[]> FData;
  // Bytes from FPos up to FLen are inflated and unread; those from FLen up to FCap are free room.
  size_t FCap = 0, FLen = 0, FPos = 0;
  bool FEnded = false;
};

thread_local std::unique_ptr<uint8_t[]> TRecordSource::FSpare;
thread_local size_t TRecordSource::FSpareRoom = 0;

// The record part as a stream, for a plug-in's own data.
class TRecordStream : public TStream {
 public:
  // Shares the source with the record reader, so whatever a plug-in reads here moves the record
  // reader on by the same amount.
  explicit TRecordStream(TRecordSource& Source) : FSource(Source) {}
  int32_t Read(void* Buffer, int32_t Count) override {
    if (Count <= 0) return 0;
    const size_t got = FSource.ReadSome(Buffer, static_cast<size_t>(Count));
    FPosition += static_cast<int64_t>(got);
    return static_cast<int32_t>(got);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  // Only the query for the current position is answered, counted from where the plug-in's data
  // began. A real move gives -1, as the source keeps no bytes for going back.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    return Offset == 0 && Origin == soCurrent ? FPosition : -1;
  }

 private:
  TRecordSource& FSource;
  int64_t FPosition = 0;
};

// A byte of an older stream as a UTF-16 unit: Windows-1252.
char16_t Cp1252Unit(uint8_t b) {
  static constexpr char16_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                         0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  // Each byte gives exactly one unit, so the length is kept. Only 0x80 to 0x9F go through the
  // table: 0x80 takes entry 0 and becomes 0x20AC, while 0xE9 stays 0x00E9. Codes without a
  // character in Windows-1252, such as 0x81, map to themselves.
  return b >= 0x80 && b <= 0x9F ? kHigh[b - 0x80] : char16_t(b);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The reader of one stream into a view

class TPXVectStreamReader {
 public:
  // Shift is the size of the view's pool before the stream's pictures were added; PoolIndex adds
  // it to each picture index of the stream.
  TPXVectStreamReader(TPixoranVect& View, uint8_t Version, int32_t Shift, TRecordSource& Source)
      : V(View), Ver(Version), B(Shift), S(Source) {}

  void ReadRecords() {
    // A record takes at least one byte, so a count above the remaining data is refused here.
    const int32_t n = S.Count(1);
    // Room for the records at once, as far as the bytes at hand can hold them.
    const size_t room = std::min(static_cast<size_t>(n), S.Buffered() / kMinRecordBytes);
    GrowForAppends(V.FObjHeap, room);
    GrowForAppends(V.FObjList, room);
    for (int32_t i = 0; i < n; ++i) ReadRecord(0);
  }

 private:
  // Tells whether a field introduced with the given version is present. Version 'C' passes
  // From('A') and From('='), since the signs come before the letters, but not From('F').
  bool From(uint8_t Letter) const { return Ver >= Letter; }

  std::u16string WideString() {
    // From version 'U' the count is in two-byte units; before it, the count is in bytes and each
    // byte is widened.
    if (From('U')) {
      const int32_t t = S.Count(2);
      std::u16string s(static_cast<size_t>(t), u'\0');
      S.Bytes(s.data(), static_cast<size_t>(t) * 2);
      return s;
    }
    const int32_t t = S.Count(1);
    std::string bytes(static_cast<size_t>(t), '\0');
    S.Bytes(bytes.data(), bytes.size());
    std::u16string s(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) s[i] = Cp1252Unit(static_cast<uint8_t>(bytes[i]));
    return s;
  }

  // A font without a leading flag, as rulers before version 'A' store it. The stored struct is the
  // wide one from 'U' on and the narrow one before, and the two differ in size.
  std::optional<LOGFONT> FontBody() {
    LOGFONT f;
    if (From('U')) {
      LogFontFromW(S.Value<LOGFONTW>(), f);
    } else {
      LogFontAToW(S.Value<LOGFONTA>(), f);
    }
    return f;
  }
  std::optional<LOGFONT> FontBlock() {
    // Any flag other than 1 means that no font body follows.
    if (S.U8() != 1) return std::nullopt;
    return FontBody();
  }

  // The template's font with a height and the face "Arial".
  LOGFONT DefaultFont(int32_t Height) const {
    LOGFONT f = V.FTemplate.LogFont ? *V.FTemplate.LogFont : LOGFONT{};
    f.lfHeight = Height;
    // The copy below brings five characters and no terminator, so the old face name is cleared
    // first; otherwise its tail would remain behind "Arial".
    std::memset(f.lfFaceName, 0, sizeof(f.lfFaceName));
    std::memcpy(f.lfFaceName, "Arial", 5);
    return f;
  }

  int32_t PoolIndex() {
    int32_t i = S.I32();
    if (i > -1) {
      // With 3 pictures already in the pool, index 0 of the stream becomes 3, while -1 stays as it
      // is and means no picture. The test comes before the addition because a signed overflow
      // would be undefined.
      if (i > INT32_MAX - B) Corrupt();
      i += B;
    }
    if (i < -1 || i >= V.PoolCount()) Corrupt();
    return i;
  }

  void ReadRecord(int32_t Depth) {
    if (Depth > kMaxGroupDepth) Corrupt();
    TPXVObject r;
    // Sets the values that hold when the stream's version is too old to carry these fields.
    r.UniformFormat = 1, r.CurveStretch = 1;
    r.LayerIndex = r.GroupIndex = 0;
    r.Operation = r.AspectRatioLocked = r.FontQuality = r.Highlight = r.BitmapBorder = r.BitmapBackground = 0;
    // The stored handle is only stepped over; AdoptObject gives the object a new one, so handles
    // are not kept across saving and loading.
    if (From('<')) S.I32();
    r.X1 = S.I32(), r.Y1 = S.I32(), r.X2 = S.I32(), r.Y2 = S.I32();
    const uint8_t k = S.U8();
    r.Kind = static_cast<TPXVObjectKind>(k);
    if (From('M')) r.AspectRatioLocked = S.U8();
    if (From('R')) r.Operation = S.U8();
    if (From('S')) r.LayerIndex = S.I32();
    if (From('V')) r.GroupIndex = S.I32();
    TPXVSoftShadow& shadow = *r.SoftShadow;
    shadow.OffsetX = shadow.OffsetY = 2;
    if (From('=')) {
      shadow.Enabled = S.U8();
      shadow.Radius = S.F64();
      shadow.OffsetX = S.I32();
      shadow.OffsetY = S.I32();
    }
    if (From('O')) {
      shadow.Intensity = S.I32();
      shadow.Color.b = S.U8(), shadow.Color.g = S.U8(), shadow.Color.r = S.U8();
    }
    {
      const int32_t m = S.Count(1);
      std::string name(static_cast<size_t>(m), '\0');
      S.Bytes(name.data(), name.size());
      // Names have no version mark for their encoding, so the bytes decide: what is not valid
      // UTF-8 is taken as Windows-1252.
      r.Name = IsValidUtf8(name) ? name : Windows1252ToUtf8(name);
    }
    r.Tag = S.I32();
    r.PenColor = static_cast<TColor>(S.I32());
    r.PenStyle = S.U8();
    r.PenWidth = S.I32();
    r.BrushColor = static_cast<TColor>(S.I32());
    r.BrushStyle = S.U8();
    // Only the low five bits are taken over as style flags; higher bits in the byte are dropped.
    r.Style = TPXVObjectStyle::FromBits(S.U8() & 0x1F);
    r.Transparency = From('=') ? S.I32() : 255;
    if (From(0x40)) r.Highlight = S.U8();
    if (From('Q')) r.FontQuality = S.U8();
    // Kept aside until the object has been adopted, then moved into it together with its length.
    std::vector<uint8_t> userData;
    if (From('I')) {
      const int32_t len = S.Count(1);
      userData.resize(static_cast<size_t>(len));
      S.Bytes(userData.data(), userData.size());
    }
    int32_t groupCount = 0;
    if (k == pxvkNone) groupCount = S.Count(1);
    if (k == pxvkLineLabel) {
      r.LabelBrushColor = static_cast<TColor>(S.I32());
      r.LabelBrushStyle = S.U8();
      r.LabelPosition = S.U8();
      if (From('P')) r.LabelBorder = S.U8();
    }
    if (k == pxvkLine || k == pxvkLineLabel) {
      r.BeginShape = S.U8(), r.EndShape = S.U8();
      r.ShapeWidth = S.I32(), r.ShapeHeight = S.I32();
    }
    if (k == pxvkArc) r.ArcStartAngle = S.F64(), r.ArcEndAngle = S.F64();
    if (k == pxvkBitmap) {
      r.BitmapIndex = PoolIndex();
      if (From('B')) r.BitmapBorder = S.U8();
      if (From('F')) r.Text = WideString();
    }
    if (IsTextKind(k)) {
      if (From('4')) r.TextAlign = S.U8();
      if (From('9')) r.TextAutoSize = S.U8();
      r.Text = WideString();
      r.LogFont = FontBlock();
      if (From('?')) {
        const int32_t q = S.Count(sizeof(TDPoint));
        r.CurveCount = q;
        // Applies when the curve has no points; with points the stored value replaces it.
        r.CurveEscapement = -10;
        if (q > 0) {
          r.CurvePoints.resize(static_cast<size_t>(q));
          S.Bytes(r.CurvePoints.data(), sizeof(TDPoint) * static_cast<size_t>(q));
          r.CurveEscapement = S.I32();
          if (From('W')) r.CurveStretch = S.U8();
        }
      }
      if (From('T')) r.AlignFlip180 = S.U8();
    }
    if (k == pxvkMemo) ReadMemo(r);
    r.TextEditable = From('J') ? S.U8() : 1;
    if (k == pxvkRuler && From('5')) {
      r.RulerUnits = S.U8(), r.RulerType = S.U8();
      // The flag before a ruler's font came with version 'A'. Reading one from an older ruler
      // would swallow the first byte of the font.
      r.LogFont = From('A') ? FontBlock() : FontBody();
      if (!r.LogFont) r.LogFont = DefaultFont(12);
    }
    if (k == pxvkPolyline && From('8')) {
      const int32_t p = S.Count(8);
      r.PolyPoints.resize(static_cast<size_t>(p));
      for (TPoint& pt : r.PolyPoints) pt.X = S.I32(), pt.Y = S.I32();
      // Count, capacity and vector size must agree, because the writer goes by the smaller of
      // count and size.
      r.PolyPointCount = r.PolyCapacity = p;
      r.PolyBaseRect.Left = S.I32(), r.PolyBaseRect.Top = S.I32();
      r.PolyBaseRect.Right = S.I32(), r.PolyBaseRect.Bottom = S.I32();
      if (From(';')) r.PolylineClosed = S.U8();
    }
    if (k == pxvkAngle) {
      if (From(':'))
        for (TPoint& pt : r.AnglePoints) pt.X = S.I32(), pt.Y = S.I32();
      if (From('K')) r.LogFont = FontBlock();
      if (!r.LogFont) r.LogFont = DefaultFont(10);
    }
    // The order of the tests matters: the flag byte is consumed only for an extended object from
    // version 'N' on.
    if (k == pxvkExtended && From('N') && S.U8() == 1) {
      const int32_t m = S.Count(1);
      std::string className(static_cast<size_t>(m), '\0');
      S.Bytes(className.data(), className.size());
      std::unique_ptr<TPXVExtendedObject> ext = CreateExtendedObject(className);
      // Without the class the length of its data is unknown, so the records behind it cannot be
      // reached and the load has to stop.
      if (!ext) throw EPXException("Unregistered extended object class");
      // Owner is set and AfterLoadSetup has run before the data is loaded, so LoadFromStream can
      // already use the view.
      ext->Owner = &V;
      ext->AfterLoadSetup();
      TRecordStream data(S);
      ext->LoadFromStream(&data);
      r.Extension.reset(std::move(ext));
    }
    if (k == pxvkNone) {
      // A group record only carries its members. They are adopted one by one, and the group's own
      // fields are dropped with r.
      for (int32_t i = 0; i < groupCount; ++i) ReadRecord(Depth + 1);
      return;
    }
    // The plug-in instance goes through its copy, as every added object's does.
    std::unique_ptr<TPXVExtendedObject> copy = r.Extension ? r.Extension->MakeCopy() : nullptr;
    // The copy is made beforehand because r, and the extension with it, is moved away by this
    // call.
    const int32_t h = V.AdoptObject(std::move(r), std::move(copy));
    TPXVObject* added = V.GetObject(h);
    added->UserData = std::move(userData);
    added->UserDataLen = static_cast<int32_t>(added->UserData.size());
  }

  void ReadMemo(TPXVObject& r) {
    r.Text = WideString();
    const size_t t = r.Text->size();
    r.LogFont = FontBlock();
    // Before version 'C' there was no flag and the entries always followed.
    const bool present = From('C') ? S.U8() == 1 : true;
    std::vector<int32_t> entries;
    if (present) {
      // One four-byte entry per text unit, without a count of its own, so the size is checked here
      // before room is taken for it.
      if (!S.Has(t * 4)) Corrupt();
      entries.resize(t);
      S.Bytes(entries.data(), t * 4);
    }
    const int32_t f = S.Count(sizeof(TPXCharFormat));
    TPXCharFormatList formats(static_cast<size_t>(f));
    if (f > 0) S.Bytes(formats.data(), sizeof(TPXCharFormat) * static_cast<size_t>(f));
    // Entries are indexes into the format list, which follows them in the stream, so they can be
    // checked only now. With 3 formats 0 to 2 are valid; with none only 0 is.
    for (int32_t e : entries)
      if (e < 0 || (f > 0 ? e >= f : e != 0)) Corrupt();
    if (present) {
      r.CharFormats = std::move(entries);
      r.Formats = std::move(formats);
    } else if (f > 0) {
      r.Formats = std::move(formats);
    }
    r.UniformFormat = S.U8();
    r.TextAutoSize = S.U8();
    r.LineSpacing = S.I32();
    r.BorderColor = static_cast<TColor>(S.I32());
    r.BorderStyle = S.U8();
    r.TextAlign = S.U8();
    r.FixedLineHeight = S.I32();
    if (From('I')) r.BitmapBackground = S.U8();
    // Versions before 'I' keep the 0 set in ReadRecord and so have no picture index here.
    if (r.BitmapBackground) {
      r.BitmapIndex = PoolIndex();
      if (From('B')) r.BitmapBorder = S.U8();
    }
    if (From('H')) r.MarginLeft = S.F64(), r.MarginTop = S.F64(), r.MarginRight = S.F64(), r.MarginBottom = S.F64();
    if (From('L')) r.TextBrushStyle = S.U8();
  }

  TPixoranVect& V;
  uint8_t Ver;
  int32_t B;
  TRecordSource& S;
};

// ---------------------------------------------------------------------------------------------
// PXV

void TPixoranVect::SaveObjectsToStream(TStream* Stream, int32_t hobj) {
  // Done before the pool count and the picture indexes are written, so that both refer to the same
  // state of the pool.
  PackBitmaps();
  const int64_t p0 = Stream->Position();
  TRecordWriter head(Stream);
  head.Bytes("PXV", 3);
  head.U8(kWriteVersion);
  // Holds the place of the length, 4 bytes after the start, which is known and filled in only at
  // the end.
  head.I32(0);
  head.F64(FScale);
  head.I32(PoolCount());
  {
    TPixoranIO io(nullptr);
    for (int32_t i = 0; i < PoolCount(); ++i) {
      const TPXVBitmap& e = FBitmaps[static_cast<size_t>(i)];
      // The template is not saved, so its own reference is taken off. A picture used by the
      // template alone has a count of 1 - 1 = 0 and is left out, but its 0 keeps the slot and with
      // it the indexes of the pictures behind it.
      const int32_t r = e.RefCount - (i == FTemplate.BitmapIndex ? 1 : 0);
      head.I32(r);
      if (r > 0 && e.Bitmap) {
        io.SetAttachedBitmap(e.Bitmap.get());
        io.SaveToStreamPng(Stream);
        if (io.Aborting()) throw EPXException("PXV stream: a picture could not be written");
      }
    }
  }
  TMemoryStream records;
  TRecordWriter w(&records);
  if (hobj == PXV_ALL) {
    w.I32(ObjectsCount());
    for (int32_t h : FObjList) WriteRecord(w, h, FObjHeap[static_cast<size_t>(h)]);
  } else {
    const TPXVObject* r = GetObject(hobj);
    if (!r) throw EPXException("Invalid object index");
    w.I32(1);
    WriteRecord(w, ResolveHandle(hobj), *r);
  }
  {
    TZCompressionStream z(Stream, 2);
    z.WriteBuffer(records.Memory(), records.Size());
    // The compressor must have written everything before the end position is taken below, or the
    // length would come out too small.
    z.Finish();
  }
  const int64_t p1 = Stream->Position();
  Stream->Seek(p0 + 4, soBeginning);
  // Counts from the "PXV" mark to the end of the zlib part, the header included.
  const int32_t length = static_cast<int32_t>(p1 - p0);
  Stream->WriteBuffer(&length, 4);
  Stream->Seek(p1, soBeginning);
}

// Looks ahead at four bytes and puts the position back, so it can be called before any loader.
bool TPixoranVect::HasPxvSignature(TStream* Stream) {
  const int64_t pos = Stream->Position();
  uint8_t b[4] = {};
  const int32_t got = Stream->Read(b, 4);
  Stream->Seek(pos, soBeginning);
  return got == 4 && std::memcmp(b, "PXV", 3) == 0 && b[3] > '0' && b[3] <= 'W';
}

// A wrong signature returns false before the view is touched, leaving the stream past the bytes
// read. Damage found later is reported by an exception instead.
bool TPixoranVect::LoadObjectsFromStreamEx(TStream* Stream, bool Append) {
  uint8_t magic[4] = {};
  if (Stream->Read(magic, 4) != 4 || std::memcmp(magic, "PXV", 3) != 0 || magic[3] < '1' || magic[3] > 'W')
    return false;
  const uint8_t version = magic[3];

  // ShareBitmaps and the template's picture come back on every path.
  const bool share = FShareBitmaps;
  FShareBitmaps = true;
  std::unique_ptr<TPXBitmap> templateBitmap;
  if (TPXBitmap* b = GetPoolBitmap(FTemplate.BitmapIndex)) {
    templateBitmap = std::make_unique<TPXBitmap>();
    // The picture is copied before the template lets go of it, since the pool's bitmap may not
    // outlive that step. The restorer below puts the copy back.
    templateBitmap->AssignFrom(b, false);
    SetObjBitmap(PXV_TEMPLATE, nullptr);
  }
  // Pool entries of the stream that no loaded object took are freed again.
  int32_t shift = PoolCount();
  // Its destructor runs on return and on an exception alike. Bitmap and Shift are references, so
  // it sees their values at that moment, including the shift that is set again further down.
  struct TRestore {
    TPixoranVect* V;
    bool Share;
    std::unique_ptr<TPXBitmap>& Bitmap;
    int32_t& Shift;
    ~TRestore() {
      // Only entries added by this stream are visited: with a shift of 3 and 4 new ones, 3 to 6.
      // The slots stay and just the pictures go, so the indexes in loaded objects remain valid.
      for (int32_t i = Shift; i < V->PoolCount(); ++i) {
        TPXVBitmap& e = V->FBitmaps[static_cast<size_t>(i)];
        if (e.RefCount == 0) e.Bitmap.reset();
      }
      V->FShareBitmaps = Share;
      if (Bitmap) V->SetObjBitmap(PXV_TEMPLATE, Bitmap.get());
    }
  } restore{this, share, templateBitmap, shift};

  if (!Append) {
    const bool autoUndo = FObjAutoUndo;
    // Undo recording is off during the clearing and then returns to its former setting.
    FObjAutoUndo = false;
    RemoveAllObjects();
    FObjAutoUndo = autoUndo;
  }
  // Every size read here is checked against the bytes left before room is taken for it.
  const auto outerLeft = [&] { return Stream->Size() - Stream->Position(); };
  auto readOuter = [&](void* p, int64_t n) {
    if (n < 0 || outerLeft() < n) Corrupt();
    Stream->ReadBuffer(p, n);
  };
  int32_t length = 0;
  // The length is only stepped over; the end of the records follows from the zlib part itself.
  readOuter(&length, 4);
  // Version '1' stores the scale as a 32-bit integer, later versions as a double.
  if (version == '1') {
    int32_t scale = 0;
    readOuter(&scale, 4);
    FScale = scale;
  } else {
    double scale = 1;
    readOuter(&scale, 8);
    FScale = scale;
  }
  SetMeasureScaleX(FScale);
  SetMeasureScaleY(FScale);
  UpdateUnitFactors();

  int32_t n = 0;
  readOuter(&n, 4);
  // Each pool entry takes at least the 4 bytes of its count, so 40 remaining bytes allow 10
  // entries at most.
  if (n < 0 || n > kMaxCount || outerLeft() / 4 < n) Corrupt();
  // Taken again because clearing the objects may have changed the pool, and before the resize, so
  // that it is the index of the first new entry.
  shift = PoolCount();
  FBitmaps.resize(FBitmaps.size() + static_cast<size_t>(n));
  {
    TPixoranIO io(nullptr);
    for (int32_t i = 0; i < n; ++i) {
      int32_t r = 0;
      readOuter(&r, 4);
      // The stored count only tells whether a picture follows and is not taken over as RefCount.
      // The empty slot is kept so that later indexes still fit.
      if (r <= 0) continue;
      auto bitmap = std::make_unique<TPXBitmap>();
      io.SetAttachedBitmap(bitmap.get());
      // Versions '1' and '2' hold the pictures as BMP, later ones as PNG.
      const bool ok = version <= '2' ? io.LoadFromStreamBmp(Stream) : io.LoadFromStreamPng(Stream);
      io.SetAttachedBitmap(nullptr);
      if (!ok || bitmap->Width() < 1 || bitmap->Height() < 1) Corrupt();
      // In these versions the alpha channel follows its picture as a separate block: a length,
      // then zlib data.
      if (version >= '7' && version <= '<') {
        int32_t len = 0;
        readOuter(&len, 4);
        if (len < 0 || len > outerLeft()) Corrupt();
        TMemoryStream packed;
        packed.SetSize(len);
        readOuter(packed.Memory(), len);
        packed.SetPosition(0);
        TPXBitmap* alpha = bitmap->GetAlphaChannel();
        TZDecompressionStream z(&packed);
        const int32_t rowBytes = static_cast<int32_t>(alpha->RowLen());
        // The rows are stored from the bottom one up.
        for (int32_t y = alpha->Height() - 1; y >= 0; --y)
          if (z.Read(alpha->Scanline(y), rowBytes) != rowBytes) Corrupt();
        // The rows were filled directly through Scanline, so the bitmap has to be told of the
        // change.
        alpha->MarkAlphaChanged();
      }
      FBitmaps[static_cast<size_t>(shift + i)].Bitmap = std::move(bitmap);
    }
  }
  // The stream now stands at the start of the zlib part, where both ways of inflating have to
  // begin.
  TRecordSource source(Stream);
  // The result is not needed: if it is false, the source inflates on demand while the records are
  // read.
  source.InflateWhole(Stream);
  TPXVectStreamReader reader(*this, version, shift, source);
  reader.ReadRecords();
  RepaintObjects();
  return true;
}

void TPixoranVect::SaveObjectsToFile(const std::string& FileName, int32_t hobj) {
  if (FileName.empty()) return;
  WriteFileReplacing(FileName, [&](TStream* Stream) {
    SaveObjectsToStream(Stream, hobj);
    return true;
  });
}

// ---------------------------------------------------------------------------------------------
// Layers and objects

void TPixoranVect::SaveAllToStream(TStream* Stream, int32_t Compression) {
  const int64_t s = Stream->Position();
  const int32_t zero = 0;
  // Holds the place of the offset to the objects part, which is known only after the layers have
  // been written.
  Stream->WriteBuffer(&zero, 4);
  LayersSaveToStream(Stream, Compression, false, false, false, false, TPXProgressEvent());
  const int64_t p = Stream->Position();
  if (p > INT32_MAX) throw EPXException("Layers stream too large");
  // The offset is the absolute stream position, not counted from s. With s = 0 and 1000 bytes of
  // layers, 1004 is stored.
  const int32_t offset = static_cast<int32_t>(p);
  Stream->Seek(s, soBeginning);
  Stream->WriteBuffer(&offset, 4);
  // Back behind the layers, or the objects would overwrite them.
  Stream->Seek(p, soBeginning);
  SaveObjectsToStream(Stream, PXV_ALL);
}

// Loads the layers first and then replaces the objects, after making sure that both parts can be
// reached. A failure of the layers ends the load before the objects are touched.
bool TPixoranVect::LoadAllFromStreamEx(TStream* Stream) {
  int32_t offset = 0;
  if (Stream->Read(&offset, 4) != 4) return false;
  if (offset < 0 || offset > Stream->Size()) return false;
  // A container whose objects part is missing changes nothing, layers included.
  const int64_t layersAt = Stream->Position();
  Stream->Seek(offset, soBeginning);
  const bool objectsThere = HasPxvSignature(Stream);
  Stream->Seek(layersAt, soBeginning);
  if (!objectsThere) return false;
  if (!LayersLoadFromStream(Stream, false, TPXProgressEvent())) return false;
  // The stored offset decides where the objects start, whatever position the layer loader has
  // left.
  Stream->Seek(offset, soBeginning);
  return LoadObjectsFromStreamEx(Stream, false);
}

// Needs both marks, a layer header right after the offset and a "PXV" signature at the offset
// itself. The position is put back whatever the answer.
bool TPixoranVect::HasLayersAndObjectsSignature(TStream* Stream) {
  const int64_t s = Stream->Position();
  bool yes = false;
  int32_t offset = 0;
  if (Stream->Read(&offset, 4) == 4 && offset >= 0 && offset <= Stream->Size()) {
    Stream->Seek(s + 4, soBeginning);
    if (IsLayerStreamHeader(Stream)) {
      Stream->Seek(offset, soBeginning);
      yes = HasPxvSignature(Stream);
    }
  }
  Stream->Seek(s, soBeginning);
  return yes;
}

void TPixoranVect::SaveAllToFile(const std::string& FileName, int32_t Compression) {
  // An empty name is ignored without an error, as in SaveObjectsToFile.
  if (FileName.empty()) return;
  WriteFileReplacing(FileName, [&](TStream* Stream) {
    SaveAllToStream(Stream, Compression);
    return true;
  });
}
