// The "PXV" stream and the layers-and-objects container: the writer's bytes against the record
// layout (inflated by zlib itself and by Python), the pool pictures read by Pillow, older
// versions, bad input, the files and the I/O and processing components that carry them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/hypxutils_logfont.h"
#include "core/pxinflate.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_sniff.h"
#include "platform/rtl/Process.h"
#include "proc/pixoranproc.h"
#include "tests/vector/VectTestSupport.h"

namespace {

// The parts of a written PXV stream.
struct ParsedPxv {
  char Version = 0;
  // Read from byte 4 of the stream. WriterBytesFollowTheLayout compares it with the size counted
  // from the "P" of the signature to the end, so bytes in front of the stream are not in it.
  int32_t Length = 0;
  double Scale = 0;
  // One entry for each pool entry, at the same index as in Pngs. A count of 0 means that no
  // picture bytes follow it.
  std::vector<int32_t> Counts;
  // An entry without a picture gets an empty vector here, which keeps the indexes in step with
  // Counts.
  std::vector<std::vector<uint8_t>> Pngs;
  // Everything from the last pool entry to the end of the data, so bytes behind the compressed
  // part would land here too.
  std::vector<uint8_t> Zlib;
};

// PNG chunk lengths are big-endian, unlike the other numbers of the stream. Each byte is widened
// before the shift so that a first byte of 0x80 or more does not run into a sign bit. Example: 00
// 00 01 02 gives 258.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Splits Data (a PXV stream from offset At) by walking the PNG chunks of each pooled picture.
ParsedPxv Parse(const std::vector<uint8_t>& Data, size_t At) {
  ParsedPxv out;
  const uint8_t* p = Data.data() + At;
  EXPECT_EQ(std::memcmp(p, "PXV", 3), 0);
  out.Version = static_cast<char>(p[3]);
  // The fields are copied out instead of read through a cast pointer, because At can be odd (5 in
  // the first test) and the fields are then not aligned.
  std::memcpy(&out.Length, p + 4, 4);
  std::memcpy(&out.Scale, p + 8, 8);
  int32_t n = 0;
  std::memcpy(&n, p + 16, 4);
  // The fixed head is 20 bytes: signature 0 to 2, version 3, length 4, scale 8, pool count 16. The
  // first pool entry follows directly.
  size_t pos = At + 20;
  for (int32_t i = 0; i < n; ++i) {
    int32_t r = 0;
    std::memcpy(&r, Data.data() + pos, 4);
    pos += 4;
    out.Counts.push_back(r);
    if (r <= 0) {
      out.Pngs.emplace_back();
      continue;
    }
    // The picture has no byte count of its own in the stream, so its end has to be found by
    // walking it. The 8 bytes skipped next are the PNG signature.
    const size_t start = pos;
    pos += 8;
    for (;;) {
      // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC. The length counts
      // the data alone, hence the step of 12 + len; a chunk with 13 data bytes takes 25.
      const uint32_t len = Be32(Data.data() + pos);
      // Tested before pos moves on but acted on afterwards, so that the IEND chunk itself is still
      // part of the copied picture. Only IEND ends the walk, so an entry with a count above 0 must
      // hold a complete PNG.
      const bool end = std::memcmp(Data.data() + pos + 4, "IEND", 4) == 0;
      pos += 12 + len;
      if (end) break;
    }
    out.Pngs.emplace_back(Data.begin() + static_cast<std::ptrdiff_t>(start), Data.begin() + static_cast<std::ptrdiff_t>(pos));
  }
  out.Zlib.assign(Data.begin() + static_cast<std::ptrdiff_t>(pos), Data.end());
  return out;
}

// Unpacks with plain zlib calls, so the expected bytes do not depend on the reader under test. The
// loop runs while zlib reports Z_OK; input that ends too early gives Z_BUF_ERROR, which leaves the
// loop and fails the check for Z_STREAM_END.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& Z) {
  z_stream s{};
  inflateInit(&s);
  std::vector<uint8_t> out;
  uint8_t buf[65536];
  s.next_in = const_cast<uint8_t*>(Z.data());
  s.avail_in = static_cast<uInt>(Z.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    s.next_out = buf;
    s.avail_out = sizeof(buf);
    rc = inflate(&s, Z_NO_FLUSH);
    // What avail_out has lost is what this round produced. A part of 70000 bytes arrives as 65536
    // and then 4464.
    out.insert(out.end(), buf, buf + (sizeof(buf) - s.avail_out));
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&s);
  return out;
}

// Face must fit lfFaceName together with its terminator, since strcpy checks no length. Callers
// pass heights of either sign.
LOGFONT Font(const char* Face, int32_t Height) {
  LOGFONT f;
  f.lfHeight = Height;
  f.lfWeight = 400;
  std::strcpy(f.lfFaceName, Face);
  return f;
}

// A missing font is the single byte 0. A present one is the byte 1 and the whole LOGFONTW,
// converted first because the object holds its face name in bytes and the stream holds it in wide
// characters.
Bytes FontBlock(const std::optional<LOGFONT>& f) {
  Bytes b;
  if (!f) return b.u8(0);
  LOGFONTW w;
  LogFontToW(*f, w);
  return b.u8(1).raw(&w, sizeof(w));
}

// The count is in UTF-16 units and not in bytes: u"label" gives the number 5 and then 10 bytes.
Bytes Wide(const std::u16string& s) {
  Bytes b;
  return b.i32(static_cast<int32_t>(s.size())).raw(s.data(), s.size() * 2);
}

// One record as the layout gives it, for the fields each kind carries.
Bytes Record(int32_t Handle, const TPXVObject& r) {
  // Handle is a parameter of its own so that RoundTripGivesEqualRecords can pass 0 for both sides
  // and compare the rest. The order of the calls below is the format: moving one shifts every byte
  // behind it.
  Bytes b;
  b.i32(Handle).i32(r.X1).i32(r.Y1).i32(r.X2).i32(r.Y2).u8(r.Kind).u8(r.AspectRatioLocked).u8(r.Operation);
  b.i32(r.LayerIndex).i32(r.GroupIndex);
  b.u8(r.SoftShadow->Enabled).f64(r.SoftShadow->Radius).i32(r.SoftShadow->OffsetX).i32(r.SoftShadow->OffsetY);
  // The shadow colour goes out as blue, green, red. AddEveryKind uses three different values, so a
  // swapped pair shows up.
  b.i32(r.SoftShadow->Intensity).u8(r.SoftShadow->Color.b).u8(r.SoftShadow->Color.g).u8(r.SoftShadow->Color.r);
  b.str(r.Name).i32(r.Tag).i32(r.PenColor).u8(r.PenStyle).i32(r.PenWidth).i32(r.BrushColor).u8(r.BrushStyle);
  b.u8(static_cast<uint8_t>(r.Style.Bits())).i32(r.Transparency).u8(r.Highlight).u8(r.FontQuality);
  // The length comes from the vector and not from UserDataLen, so objects built by hand must keep
  // the two equal.
  b.i32(static_cast<int32_t>(r.UserData.size())).raw(r.UserData.data(), r.UserData.size());
  const uint8_t k = r.Kind;
  // A line label passes through three of these conditions: its own label fields come first, then
  // the end shapes it shares with a line, then the text block it shares with a text.
  if (k == pxvkLineLabel) b.i32(r.LabelBrushColor).u8(r.LabelBrushStyle).u8(r.LabelPosition).u8(r.LabelBorder);
  if (k == pxvkLine || k == pxvkLineLabel) b.u8(r.BeginShape).u8(r.EndShape).i32(r.ShapeWidth).i32(r.ShapeHeight);
  if (k == pxvkArc) b.f64(r.ArcStartAngle).f64(r.ArcEndAngle);
  // A missing text is written like an empty one, as a count of 0, so the two cannot be told apart
  // in the stream.
  if (k == pxvkBitmap) b.i32(r.BitmapIndex).u8(r.BitmapBorder).append(Wide(r.Text.value_or(u"")));
  if (k == pxvkText || k == pxvkLineLabel || k == pxvkExtended) {
    b.u8(r.TextAlign).u8(r.TextAutoSize).append(Wide(r.Text.value_or(u""))).append(FontBlock(r.LogFont));
    b.i32(r.CurveCount);
    // A curve point is 16 bytes. The number written is CurveCount while the bytes come from
    // CurvePoints, so both must agree. Escapement and stretch are there only when there are
    // points.
    if (r.CurveCount > 0) b.raw(r.CurvePoints.data(), 16 * r.CurvePoints.size()).i32(r.CurveEscapement).u8(r.CurveStretch);
    b.u8(r.AlignFlip180);
  }
  if (k == pxvkMemo) {
    b.append(Wide(r.Text.value_or(u""))).append(FontBlock(r.LogFont));
    b.u8(r.CharFormats ? 1 : 0);
    // One int32 for each unit of the text, without a count of its own: the reader has to take the
    // number from the text written just before.
    if (r.CharFormats) b.raw(r.CharFormats->data(), 4 * r.CharFormats->size());
    const size_t f = r.Formats ? r.Formats->size() : 0;
    b.i32(static_cast<int32_t>(f));
    // Copied raw, so the layout depends on one format being exactly 280 bytes in memory.
    if (f) b.raw(r.Formats->data(), 280 * f);
    b.u8(r.UniformFormat).u8(r.TextAutoSize).i32(r.LineSpacing).i32(r.BorderColor).u8(r.BorderStyle).u8(r.TextAlign);
    b.i32(r.FixedLineHeight).u8(r.BitmapBackground);
    // A memo names a pool entry only when it has a background picture, while a bitmap object does
    // so in every record.
    if (r.BitmapBackground) b.i32(r.BitmapIndex).u8(r.BitmapBorder);
    b.f64(r.MarginLeft).f64(r.MarginTop).f64(r.MarginRight).f64(r.MarginBottom).u8(r.TextBrushStyle);
  }
  // Written for every kind, after the block of the text kinds and the memo but before those of the
  // ruler, polyline and angle. Moving it would break only some kinds.
  b.u8(r.TextEditable);
  if (k == pxvkRuler) b.u8(r.RulerUnits).u8(r.RulerType).append(FontBlock(r.LogFont));
  if (k == pxvkPolyline) {
    b.i32(r.PolyPointCount);
    for (const TPoint& p : r.PolyPoints) b.i32(p.X).i32(p.Y);
    b.i32(r.PolyBaseRect.Left).i32(r.PolyBaseRect.Top).i32(r.PolyBaseRect.Right).i32(r.PolyBaseRect.Bottom);
    b.u8(r.PolylineClosed);
  }
  if (k == pxvkAngle) {
    // No count precedes these points, unlike those of the polyline.
    for (const TPoint& p : r.AnglePoints) b.i32(p.X).i32(p.Y);
    b.append(FontBlock(r.LogFont));
  }
  // AddEveryKind gives its extended object no Extension, and the record then closes with this one
  // zero byte.
  if (k == pxvkExtended) b.u8(0);
  return b;
}

}  // namespace

class VectStreamTest : public VectTest {
 public:
  // One object of every kind, each with fields of its own.
  void AddEveryKind() {
    auto pic = TPXBitmap::CreateAllocated(5, 4, px24RGB);
    pic->Fill(static_cast<double>(clRed));
    TPXVObject* t = view_->GetObject(PXV_TEMPLATE);
    // One object per step, so the object of kind k sits at list index k - pxvkLine.
    // RoundTripGivesEqualRecords relies on that when it looks up index pxvkBitmap - 1.
    for (int k = pxvkLine; k <= pxvkExtended; ++k) {
      const int32_t h = Add(static_cast<TPXVObjectKind>(k), 10 * k, 5, 10 * k + 30, 45);
      TPXVObject* r = view_->GetObject(h);
      r->Name = "obj" + std::to_string(k);
      r->Tag = 100 + k;
      r->PenColor = static_cast<TColor>(0x102030 + k);
      r->LayerIndex = k % 2;
      r->GroupIndex = k == 3 ? 9 : 0;
      r->SoftShadow->Enabled = 1;
      r->SoftShadow->Color = TRGB{1, 2, 3};
      r->Transparency = 200;
      // The zero in the middle shows that the data is carried by its length and does not end at a
      // zero byte.
      r->UserData = {uint8_t(k), 0, 0xFF};
      r->UserDataLen = 3;
      switch (k) {
        case pxvkLine:
          r->BeginShape = 1, r->EndShape = 2;
          break;
        case pxvkArc:
          r->ArcStartAngle = 0.5, r->ArcEndAngle = 2.5;
          break;
        case pxvkBitmap:
          view_->SetObjBitmap(h, pic.get());
          break;
        case pxvkText:
          view_->SetObjKind(h, pxvkText);
          view_->SetObjText(h, u"Gr\u00FC\u00DFe \u20AC");
          // Fetched again after the setters, so the writes below do not depend on the earlier
          // pointer still being good.
          r = view_->GetObject(h);
          r->CurvePoints = {{0, 0.5}, {0.5, 0}, {1, 0.5}};
          // Set by hand because the points were assigned directly. Record writes this number and
          // then 3 * 16 = 48 bytes of points.
          r->CurveCount = 3;
          r->CurveEscapement = 0;
          break;
        case pxvkRuler:
          r->LogFont = Font("Liberation Sans", 14);
          r->RulerType = 1;
          break;
        case pxvkPolyline:
          view_->AddPolylinePoint(h, 1, 2);
          view_->AddPolylinePoint(h, 30, 9);
          view_->AddPolylinePoint(h, 12, 40);
          view_->GetObject(h)->PolylineClosed = 1;
          break;
        case pxvkAngle:
          view_->SetObjAnglePoints(h, {{1, 1}, {20, 1}, {20, 30}});
          break;
        case pxvkMemo: {
          r->Text = u"ab\ncd";
          r->LogFont = Font("DejaVu Sans", -12);
          // One index per unit of the five-unit text: "ab" uses the first format, the line break
          // and "cd" the second. Every index must be below the number of Formats.
          r->CharFormats = std::vector<int32_t>{0, 0, 1, 1, 1};
          r->Formats = TPXCharFormatList(2);
          (*r->Formats)[0].SetName("Arial");
          (*r->Formats)[1].SetName("Courier New");
          (*r->Formats)[1].FontHeight = -20;
          r->MarginLeft = 2.5;
          break;
        }
        case pxvkLineLabel:
          view_->SetObjKind(h, pxvkLineLabel);
          view_->SetObjText(h, u"label");
          view_->GetObject(h)->LabelBorder = 3;
          break;
        case pxvkExtended:
          view_->SetObjKind(h, pxvkExtended);
          break;
      }
    }
    (void)t;
  }

  // One object of every kind and Count boxes and lines, saved with their pool.
  std::vector<uint8_t> SavedObjects(int32_t Count) {
    AddEveryKind();
    // Even i gives a line and odd i a box, each at its own place: i = 7 is a box from (7, 2) to
    // (27, 11).
    for (int32_t i = 0; i < Count; ++i) Add(i % 2 ? pxvkBox : pxvkLine, i, i / 3, i + 20, i / 3 + 9);
    TMemoryStream m;
    view_->SaveObjectsToStream(&m, PXV_ALL);
    return BytesOf(m);
  }

  // The records are taken in list order and with their real handles, so comparing two views also
  // compares handles, order and the pool indexes of bitmap objects.
  static std::vector<std::vector<uint8_t>> RecordsOf(TPixoranVect* v) {
    std::vector<std::vector<uint8_t>> out;
    for (int32_t i = 0; i < v->ObjectsCount(); ++i) out.push_back(Record(v->GetListObject(i), *v->GetObject(v->GetListObject(i))).b);
    return out;
  }
};

TEST_F(VectStreamTest, WriterBytesFollowTheLayout) {
  AddEveryKind();
  view_->SetScale(1.5);
  TMemoryStream m;
  // The stream then starts at byte 5, which shows whether the writer counts from its own start or
  // from that of the whole stream.
  m.WriteBuffer("12345", 5);
  view_->SaveObjectsToStream(&m, PXV_ALL);
  const std::vector<uint8_t> data = BytesOf(m);
  const ParsedPxv p = Parse(data, 5);
  EXPECT_EQ(p.Version, 'W');
  EXPECT_EQ(p.Length, static_cast<int32_t>(data.size() - 5)) << "the length of the PXV part only";
  EXPECT_EQ(p.Scale, 1.5);
  ASSERT_EQ(p.Counts.size(), 2u);
  EXPECT_EQ(p.Counts[0], 0) << "used only by the template: count 0, no picture";
  EXPECT_TRUE(p.Pngs[0].empty());
  EXPECT_EQ(p.Counts[1], 1);

  Bytes expected;
  // The compressed part begins with the number of objects, and the records follow without anything
  // between them.
  expected.i32(view_->ObjectsCount());
  for (int32_t i = 0; i < view_->ObjectsCount(); ++i)
    expected.append(Record(view_->GetListObject(i), *view_->GetObject(view_->GetListObject(i))));
  const std::vector<uint8_t> records = Inflate(p.Zlib);
  // Sizes are compared first, so a missing or extra field is reported as two numbers before the
  // contents are looked at.
  ASSERT_EQ(records.size(), expected.b.size());
  EXPECT_EQ(records, expected.b);

  // One object: count 1, the whole pool.
  TMemoryStream one;
  // The second argument is an object's handle here instead of PXV_ALL. The object keeps this
  // handle in its record, as the expected bytes below show.
  view_->SaveObjectsToStream(&one, 2);
  const ParsedPxv q = Parse(BytesOf(one), 0);
  EXPECT_EQ(q.Counts.size(), 2u);
  Bytes single;
  single.i32(1).append(Record(2, *view_->GetObject(2)));
  EXPECT_EQ(Inflate(q.Zlib), single.b);
}

TEST_F(VectStreamTest, OraclesReadThePoolAndTheRecordPart) {
  // Only the interpreter is looked for. If Pillow is missing, the script ends with an error code
  // and the test fails instead of being skipped.
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 missing";
  const int32_t h = Add(pxvkBitmap);
  auto pic = TPXBitmap::CreateAllocated(7, 3, px24RGB);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 7; ++x) reinterpret_cast<TRGB*>(pic->Scanline(y))[x] = TRGB{uint8_t(x * 30), uint8_t(y * 80), 200};
  // Alpha x * 40 + y stays within a byte (at most 242) and differs for every pixel, so a flipped
  // or shifted picture cannot pass.
  TPXBitmap* alpha = pic->GetAlphaChannel();
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 7; ++x) alpha->Scanline(y)[x] = uint8_t(x * 40 + y);
  // The alpha bytes were written straight into the rows, so the bitmap has to be told that they
  // changed before it is saved.
  alpha->MarkAlphaChanged();
  view_->SetObjBitmap(h, pic.get());
  TMemoryStream m;
  view_->SaveObjectsToStream(&m, PXV_ALL);
  const ParsedPxv p = Parse(BytesOf(m), 0);
  ASSERT_EQ(p.Pngs.size(), 2u);
  const std::string dir = ::testing::TempDir();
  {
    // The unnamed streams are closed at the end of their statements, so both files are complete
    // before Python opens them.
    std::ofstream(dir + "pool.png", std::ios::binary).write(reinterpret_cast<const char*>(p.Pngs[1].data()), p.Pngs[1].size());
    std::ofstream(dir + "part.z", std::ios::binary).write(reinterpret_cast<const char*>(p.Zlib.data()), p.Zlib.size());
  }
  // The script prints two lines: the size with all pixels as red, green, blue, alpha, and the
  // unpacked record part in hex.
  const std::string script =
      "import sys, zlib\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('RGBA')\n"
      "print(im.size[0], im.size[1], ' '.join('%d,%d,%d,%d' % im.getpixel((x, y)) for y in range(im.size[1]) for x in range(im.size[0])))\n"
      "print(zlib.decompress(open(sys.argv[2], 'rb').read()).hex())\n";
  const TRunResult r = RunProgram("/usr/bin/python3", {"-c", script, dir + "pool.png", dir + "part.z"});
  ASSERT_TRUE(r.Exited && r.ExitCode == 0) << r.Output;
  // TRGB lists blue first and Pillow red first. Pixel (2, 1) was set to 60, 80, 200 with alpha 81
  // and must be printed as 200,80,60,81.
  std::string want = "7 3";
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 7; ++x) want += " 200," + std::to_string(y * 80) + "," + std::to_string(x * 30) + "," + std::to_string(x * 40 + y);
  const size_t nl = r.Output.find('\n');
  EXPECT_EQ(r.Output.substr(0, nl), want);
  std::string hex;
  for (uint8_t b : Inflate(p.Zlib)) {
    char t[3];
    std::snprintf(t, sizeof t, "%02x", b);
    hex += t;
  }
  // Only as many characters as expected are taken, which leaves out the newline that print adds.
  EXPECT_EQ(r.Output.substr(nl + 1, hex.size()), hex);
}

TEST_F(VectStreamTest, RoundTripGivesEqualRecords) {
  AddEveryKind();
  TMemoryStream m;
  view_->SaveObjectsToStream(&m, PXV_ALL);
  TPixoranVect* other = NewView<TPixoranVect>(100, 100);
  // Saving leaves the position behind the data, and loading starts at the current position.
  m.SetPosition(0);
  ASSERT_TRUE(other->LoadObjectsFromStreamEx(&m, false));
  ASSERT_EQ(other->ObjectsCount(), view_->ObjectsCount());
  for (int32_t i = 0; i < view_->ObjectsCount(); ++i) {
    // Copies, so that clearing the pool indexes for the comparison does not touch the objects in
    // the two views.
    TPXVObject a = *view_->GetObject(view_->GetListObject(i));
    TPXVObject b = *other->GetObject(other->GetListObject(i));
    a.BitmapIndex = b.BitmapIndex = -1;  // pools differ
    // The same bytes when written again is the equality of every stored field.
    EXPECT_EQ(Record(0, a).b, Record(0, b).b) << "kind " << int(a.Kind);
  }
  const TPXVObject& bmp = *other->GetObject(other->GetListObject(pxvkBitmap - 1));
  TPXBitmap* loaded = other->GetPoolBitmap(bmp.BitmapIndex);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Width(), 5);
  EXPECT_EQ(loaded->GetPixelRGB(2, 2), (TRGB{0, 0, 255}));
  EXPECT_NE(other->GetPoolBitmap(other->GetObject(PXV_TEMPLATE)->BitmapIndex), nullptr) << "the template keeps its picture";

  // Appending shifts the pool indexes by the target's pool length.
  TMemoryStream one;
  view_->SaveObjectsToStream(&one, view_->GetListObject(pxvkBitmap - 1));
  one.SetPosition(0);
  // Taken before the load, because appending makes the pool longer. With 2 entries here and index
  // 1 in the file, the new object must point to entry 3.
  const int32_t poolBefore = other->PoolCount();
  ASSERT_TRUE(other->LoadObjectsFromStreamEx(&one, true));
  const TPXVObject& appended = *other->GetObject(PXV_NEWEST);
  EXPECT_EQ(appended.BitmapIndex, poolBefore + view_->GetObject(view_->GetListObject(pxvkBitmap - 1))->BitmapIndex);
}

// A stream over bytes that is no memory stream.
class TPlainStream : public TStream {
 public:
  explicit TPlainStream(const std::vector<uint8_t>& Data) : FM(StreamOf(Data)) {}
  // All calls go on to a memory stream, so the behaviour is the same and only the type differs:
  // the loader cannot take the bytes from memory and has to use Read and Seek.
  int32_t Read(void* Buffer, int32_t Count) override { return FM->Read(Buffer, Count); }
  int32_t Write(const void* Buffer, int32_t Count) override { return FM->Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FM->Seek(Offset, Origin); }

 private:
  std::unique_ptr<TMemoryStream> FM;
};

TEST_F(VectStreamTest, WholeAndOnDemandInflationLoadAlike) {
  const std::vector<uint8_t> saved = SavedObjects(700);
  std::vector<uint8_t> trailed = saved;
  // Bytes that belong to someone else. The loader must not swallow them, which the position check
  // in the loop proves.
  trailed.insert(trailed.end(), {'t', 'a', 'i', 'l'});
  // Without its check value the zlib part cannot be inflated at once: it is inflated on demand.
  const std::vector<uint8_t> unchecked(saved.begin(), saved.end() - 4);
  struct Way {
    const char* What;
    std::unique_ptr<TStream> S;
  };
  std::vector<Way> ways;
  ways.push_back({"memory", StreamOf(trailed)});
  ways.push_back({"plain", std::make_unique<TPlainStream>(trailed)});
  ways.push_back({"memory, on demand", StreamOf(unchecked)});
  ways.push_back({"plain, on demand", std::make_unique<TPlainStream>(unchecked)});
  std::vector<std::vector<uint8_t>> first;
  for (Way& w : ways) {
    TPixoranVect* v = NewView<TPixoranVect>(100, 100);
    ASSERT_TRUE(v->LoadObjectsFromStreamEx(w.S.get(), false)) << w.What;
    ASSERT_EQ(v->ObjectsCount(), view_->ObjectsCount()) << w.What;
    EXPECT_EQ(v->PoolCount(), view_->PoolCount()) << w.What;
    const auto records = RecordsOf(v);
    // The first way becomes the reference for the others. Whether the reference itself is right is
    // checked after the loop, against the objects that were saved.
    if (first.empty()) first = records;
    EXPECT_EQ(records, first) << w.What;
    // The size tells the two inputs apart: the trailed one is 4 bytes longer than saved, the
    // unchecked one 4 bytes shorter. The end position is checked for the trailed one only.
    if (w.S->Size() == static_cast<int64_t>(trailed.size())) {
      EXPECT_EQ(w.S->Position(), static_cast<int64_t>(saved.size())) << w.What << ": right after the zlib part";
    }
    // Appending the same stream again doubles the list with equal records.
    w.S->SetPosition(0);
    ASSERT_TRUE(v->LoadObjectsFromStreamEx(w.S.get(), true)) << w.What;
    EXPECT_EQ(v->ObjectsCount(), 2 * view_->ObjectsCount()) << w.What;
  }
  std::vector<std::vector<uint8_t>> own = RecordsOf(view_);
  ASSERT_EQ(first.size(), own.size());
  for (size_t i = 0; i < own.size(); ++i) {
    const TPXVObject& o = *view_->GetObject(view_->GetListObject(static_cast<int32_t>(i)));
    // A bitmap record holds a pool index, and the loaded pool may be numbered differently from the
    // source's, so these records are left out.
    if (o.Kind != pxvkBitmap) {
      EXPECT_EQ(first[i], own[i]) << "kind " << int(o.Kind);
    }
  }
}

TEST_F(VectStreamTest, WithoutLibdeflateTheRecordsAreInflatedOnDemand) {
  // libdeflate is opened on the first zlib part inflated at once; without it the part is inflated
  // on demand by zlib, giving the same objects.
  const std::vector<uint8_t> saved = SavedObjects(300);
  TPixoranVect* with = NewView<TPixoranVect>(100, 100);
  // Loaded before the library is taken away, as the result to compare with.
  ASSERT_TRUE(with->LoadObjectsFromStreamEx(StreamOf(saved).get(), false));
  // The opener finds nothing, so Reload must report failure. Without this check the load below
  // could run with the library still in use and prove nothing.
  ASSERT_FALSE(DeflateLibrary().Reload([](const std::string&) -> void* { return nullptr; }));
  struct TRestore {
    // Done in a destructor, because a failing ASSERT leaves the test early and later tests would
    // otherwise run without the library.
    ~TRestore() { DeflateLibrary().Reload(nullptr); }
  } restore;
  TPixoranVect* without = NewView<TPixoranVect>(100, 100);
  ASSERT_TRUE(without->LoadObjectsFromStreamEx(StreamOf(saved).get(), false));
  EXPECT_EQ(without->ObjectsCount(), view_->ObjectsCount());
  EXPECT_EQ(without->PoolCount(), view_->PoolCount());
  EXPECT_EQ(RecordsOf(without), RecordsOf(with));
}

TEST_F(VectStreamTest, VersionsAcceptedAndRefused) {
  for (char v : {'0', 'X', 'Z'}) {
    auto s = StreamOf(PxvStream(v, Bytes().i32(0)));
    // Gives the view something to lose: a refused stream must leave this box in place.
    Add(pxvkBox);
    EXPECT_FALSE(view_->LoadObjectsFromStreamEx(s.get(), false)) << v;
    // Just behind the signature and the version. An unknown version is reported by the result
    // false, while damaged data of a known version throws, as BadInputStopsTheLoad shows.
    EXPECT_EQ(s->Position(), 4);
    EXPECT_EQ(view_->ObjectsCount(), 1) << "nothing changed";
    // Emptied so that the count of 1 holds for the next version as well.
    view_->RemoveAllObjects();
  }
  EXPECT_TRUE(TPixoranVect::HasPxvSignature(StreamOf(PxvStream('1', Bytes().i32(0))).get()));
  EXPECT_FALSE(TPixoranVect::HasPxvSignature(StreamOf(PxvStream('0', Bytes().i32(0))).get()));

  // Version "1": an int32 scale; the oldest record of a box.
  Bytes box;
  // After the object count come rectangle, kind, name, tag 7, pen, brush and style. There is no
  // handle, layer, shadow or transparency, so the loader has to fill these in; the checks below
  // look at such defaults too.
  box.i32(1).i32(1).i32(2).i32(30).i32(40).u8(pxvkBox).str("old").i32(7).i32(0xFF).u8(0).i32(3).i32(0xFF00).u8(0).u8(0x0F);
  auto s1 = StreamOf(PxvStream('1', box));
  ASSERT_TRUE(view_->LoadObjectsFromStreamEx(s1.get(), false));
  ASSERT_EQ(view_->ObjectsCount(), 1);
  const TPXVObject& r = *view_->GetObject(0);
  EXPECT_EQ(TRect(r.X1, r.Y1, r.X2, r.Y2), TRect(1, 2, 30, 40));
  EXPECT_EQ(r.Name, "old");
  EXPECT_EQ(r.PenWidth, 3);
  EXPECT_EQ(r.Transparency, 255);
  EXPECT_EQ(r.SoftShadow->OffsetX, 2) << "the default of streams before shadows";
  EXPECT_EQ(r.TextEditable, 1);
  EXPECT_EQ(view_->Scale(), 1.0);
}

TEST_F(VectStreamTest, OlderRecordsConvert) {
  // Version "7": a polyline without points, a text with a byte string and a 60-byte font, a
  // ruler and an angle without fonts, and a group (kind 0) with two members.
  const char v = '7';
  auto common = [](Bytes& b, uint8_t Kind, const std::string& Name) {
    // The part that all records of this version share. Whatever a kind adds is appended by the
    // caller after it.
    b.i32(0).i32(0).i32(20).i32(20).u8(Kind).str(Name).i32(0).i32(0).u8(0).i32(1).i32(0).u8(1).u8(0x0F);
  };
  Bytes recs;
  // Four records but five objects: the group is not an object of its own, and its two members take
  // its place in the list.
  recs.i32(4);
  common(recs, pxvkPolyline, "poly");
  common(recs, pxvkText, "Caf\xE9");  // a Windows-1252 name
  LOGFONTA a{};
  a.lfHeight = -11;
  // Only the six letters are copied. The terminator comes from the zeroed structure.
  std::memcpy(a.lfFaceName, "Tahoma", 6);
  // Alignment, text, presence byte, font. The text is one byte per character, and 0x80 is the euro
  // sign in Windows-1252, which must come back as U+20AC.
  recs.u8(2).str("\x80 \xE9").u8(1).raw(&a, sizeof a);
  common(recs, pxvkRuler, "ruler");
  // The 1 is the ruler's type and not a presence mark; the font follows at once.
  recs.u8(static_cast<uint8_t>(pxuInches)).u8(1).raw(&a, sizeof a);  // before "A": no presence byte
  common(recs, 0, "group");
  // The number of members, each of which follows as a full record with its own kind and name.
  recs.i32(2);
  common(recs, pxvkBox, "m1");
  common(recs, pxvkAngle, "m2");
  auto s = StreamOf(PxvStream(v, recs));
  ASSERT_TRUE(view_->LoadObjectsFromStreamEx(s.get(), false));
  ASSERT_EQ(view_->ObjectsCount(), 5);
  const TPXVObject& poly = *view_->GetObject(0);
  EXPECT_EQ(poly.PolyPointCount, 0);
  EXPECT_EQ(poly.PolyBaseRect, TRect(0, 0, 0, 0));
  const TPXVObject& text = *view_->GetObject(1);
  EXPECT_EQ(text.Name, "Caf\xC3\xA9");
  EXPECT_EQ(*text.Text, u"\u20AC \u00E9") << "one unit per byte, through Windows-1252";
  EXPECT_EQ(text.TextAlign, 2);
  EXPECT_STREQ(text.LogFont->lfFaceName, "Tahoma");
  EXPECT_EQ(text.LogFont->lfHeight, -11);
  EXPECT_STREQ(view_->GetObject(2)->LogFont->lfFaceName, "Tahoma");
  EXPECT_EQ(view_->GetObject(3)->Name, "m1");
  const TPXVObject& angle = *view_->GetObject(4);
  ASSERT_TRUE(angle.LogFont.has_value());
  // The angle record ended without a font, so it gets a default one. Its height is 10, while the
  // default of a ruler below is 12.
  EXPECT_STREQ(angle.LogFont->lfFaceName, "Arial");
  EXPECT_EQ(angle.LogFont->lfHeight, 10);

  // From "A" a ruler carries a presence byte; 0 gives the default font of height 12.
  Bytes ruler;
  ruler.i32(1).i32(0).i32(0).i32(0).i32(9).i32(9).u8(pxvkRuler).u8(0).u8(0).i32(0).i32(0);
  ruler.u8(0).f64(3).i32(2).i32(2).i32(100).u8(0).u8(0).u8(0).str("").i32(0).i32(0).u8(0).i32(1).i32(0).u8(1).u8(0x0F);
  // Transparency, highlight, font quality, an empty user data block and the editable flag; then
  // units 0, ruler type 2 and the presence byte 0.
  ruler.i32(255).u8(0).u8(0).i32(0).u8(1).u8(0).u8(2).u8(0);
  auto sv = StreamOf(PxvStream('V', ruler));
  ASSERT_TRUE(view_->LoadObjectsFromStreamEx(sv.get(), false));
  EXPECT_EQ(view_->GetObject(0)->LogFont->lfHeight, 12);
  EXPECT_STREQ(view_->GetObject(0)->LogFont->lfFaceName, "Arial");
}

TEST_F(VectStreamTest, ThreePooledPicturesReadBack) {
  const TColor colours[] = {clRed, clLime, clBlue};
  for (TColor c : colours) {
    // Red comes out 7 pixels wide and the other two 4, because only the low byte of red has bits
    // in the mask 3. So the pictures differ in size as well as colour.
    auto pic = TPXBitmap::CreateAllocated(4 + int32_t(c & 3), 3, px24RGB);
    pic->Fill(static_cast<double>(c));
    view_->SetObjBitmap(Add(pxvkBitmap), pic.get());
  }
  TMemoryStream m;
  view_->SaveObjectsToStream(&m, PXV_ALL);
  m.SetPosition(0);
  TPixoranVect* other = NewView<TPixoranVect>(100, 100);
  ASSERT_TRUE(other->LoadObjectsFromStreamEx(&m, false));
  for (int32_t i = 0; i < 3; ++i) {
    TPXBitmap* b = other->GetPoolBitmap(other->GetObject(i)->BitmapIndex);
    ASSERT_NE(b, nullptr);
    // A TColor holds red in its low byte and blue in bits 16 to 23, while TRGB starts with blue.
    const TRGB want{uint8_t(colours[i] >> 16), uint8_t(colours[i] >> 8), uint8_t(colours[i])};
    EXPECT_EQ(b->GetPixelRGB(1, 1), want) << i;
  }
}

// Versions 7 to "<" follow each pooled picture with its alpha rows, bottom row first, deflated
// behind their byte count. A count beyond the data is refused before room is taken for it: the
// load fails cleanly and the process's peak memory does not grow by the count.
TEST_F(VectStreamTest, OlderPoolPicturesCarryTheirAlpha) {
  auto pic = TPXBitmap::CreateAllocated(3, 2, px24RGB);
  pic->Fill(static_cast<double>(clRed));
  TMemoryStream png;
  ASSERT_TRUE(pic->SaveToStream(&png, pxftPNG));
  // The row length is asked for instead of using the width 3, because a row in memory may be
  // padded.
  const size_t rowLen = static_cast<size_t>(pic->GetAlphaChannel()->RowLen());
  std::vector<uint8_t> rows(rowLen * 2, 0);
  // The first row in the buffer is the bottom one: 200, 201, 202 belong to y = 1 and 10, 11, 12 to
  // y = 0. This is why GetAlpha(0, 1) must give 200 and GetAlpha(2, 0) must give 12.
  for (size_t x = 0; x < 3; ++x) rows[x] = uint8_t(200 + x), rows[rowLen + x] = uint8_t(10 + x);
  const std::vector<uint8_t> alpha = Deflate(rows);
  // A bitmap object of version 8 on pool entry 0.
  Bytes record;
  record.i32(1).i32(0).i32(0).i32(20).i32(20).u8(pxvkBitmap).str("pic").i32(0).i32(0).u8(0).i32(1).i32(0).u8(1);
  record.u8(0x0F).i32(0);
  // Use count, PNG, alpha byte count, alpha bytes. Only the byte count can be varied, so the bad
  // streams differ from the good one in that number alone.
  auto pool = [&](int32_t Count) {
    return Bytes().i32(1).raw(png.Memory(), static_cast<size_t>(png.Size())).i32(Count).raw(alpha.data(), alpha.size());
  };
  auto good = StreamOf(PxvStream('8', record, 1, pool(static_cast<int32_t>(alpha.size()))));
  ASSERT_TRUE(view_->LoadObjectsFromStreamEx(good.get(), false));
  ASSERT_EQ(view_->ObjectsCount(), 1);
  TPXBitmap* loaded = view_->GetPoolBitmap(view_->GetObject(0)->BitmapIndex);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetPixelRGB(2, 1), (TRGB{0, 0, 255}));  // blue, green, red
  EXPECT_EQ(loaded->GetAlpha(0, 1), 200);
  EXPECT_EQ(loaded->GetAlpha(2, 0), 12);

  for (int32_t count : {0x7FFF0000, -1}) {
    SCOPED_TRACE(count);
    // A peak never falls, so the difference is what this load added at most on top of everything
    // before it.
    const int64_t peakBefore = PeakResidentKb();
    auto bad = StreamOf(PxvStream('8', record, 1, pool(count)));
    EXPECT_EQ(ErrorOf([&] { view_->LoadObjectsFromStreamEx(bad.get(), false); }), "PXV stream has been corrupted");
    // In kilobytes, so 256 MiB: generous for the load itself, but far below the almost 2 GiB that
    // the first count asks for.
    EXPECT_LT(PeakResidentKb() - peakBefore, 256 * 1024);
  }
}

TEST_F(VectStreamTest, BadInputStopsTheLoad) {
  // A box record after which the bad part follows.
  Bytes good;
  // A complete record in the layout of version "W". It must be valid to its last byte, or the bad
  // part behind it would not be read from the right place.
  good.i32(0).i32(1).i32(1).i32(9).i32(9).u8(pxvkBox).u8(0).u8(0).i32(0).i32(0);
  good.u8(0).f64(3).i32(2).i32(2).i32(100).u8(0).u8(0).u8(0).str("first").i32(0).i32(0).u8(0).i32(1).i32(0).u8(1).u8(0x0F);
  good.i32(255).u8(0).u8(0).i32(0).u8(1);
  // Stops right before the name, so that a case can put its own name length there.
  auto head = [](uint8_t Kind) {
    Bytes b;
    b.i32(0).i32(1).i32(1).i32(9).i32(9).u8(Kind).u8(0).u8(0).i32(0).i32(0);
    b.u8(0).f64(3).i32(2).i32(2).i32(100).u8(0).u8(0).u8(0);
    return b;
  };
  // Goes on after the name, from the tag to the font quality, and stops before the length of the
  // user data.
  auto tail = [](Bytes b) { return b.i32(0).i32(0).u8(0).i32(1).i32(0).u8(1).u8(0x0F).i32(255).u8(0).u8(0); };
  struct Case {
    const char* What;
    Bytes Bad;
  };
  std::vector<Case> cases;
  cases.push_back({"name past the data", head(pxvkBox).i32(1000)});
  // 16777217 is 2^24 + 1. The case before uses a modest length and fails only because the data
  // ends.
  cases.push_back({"name past the limit", head(pxvkBox).i32(16777217)});
  cases.push_back({"negative name", head(pxvkBox).i32(-1)});
  cases.push_back({"user data past the data", tail(head(pxvkBox).str("")).i32(5000)});
  cases.push_back({"characters past the data", tail(head(pxvkText).str("")).i32(0).u8(0).u8(0).i32(900000)});
  // No user data, an empty text and no font come first, so that the reader really arrives at the
  // curve count. 70000 points would need 1,120,000 bytes.
  cases.push_back({"curve points past the data", tail(head(pxvkText).str("")).i32(0).u8(0).u8(0).i32(0).u8(0).i32(70000)});
  cases.push_back({"polyline points past the data", tail(head(pxvkPolyline).str("")).i32(0).u8(1).i32(3000000)});
  // PxvStream is given no pool for these cases, so index 5 points at nothing.
  cases.push_back({"pool index outside the pool", tail(head(pxvkBitmap).str("")).i32(0).i32(5)});
  cases.push_back({"formats past the data", tail(head(pxvkMemo).str("")).i32(0).i32(0).u8(0).u8(0).i32(50)});
  // 16,000,000 formats of 280 bytes are 4,480,000,000 bytes. That is more than 32 bits hold: a
  // wrapped product would be 185,032,704, so the size has to be worked out in a wider type.
  cases.push_back({"formats near the limit", tail(head(pxvkMemo).str("")).i32(0).i32(0).u8(0).u8(0).i32(16000000)});
  // One character whose format index is 3, followed by a format count of 0. All lengths fit, and
  // only the index is wrong.
  cases.push_back({"format index outside the formats",
                   tail(head(pxvkMemo).str("")).i32(0).i32(1).raw(u"a", 2).u8(0).u8(1).i32(3).i32(0)});
  cases.push_back({"group members past the data", tail(head(0).str("")).i32(0).i32(20000000)});
  Bytes nested;
  // Each group announces one member, and that member is the next group, so 40 levels are opened by
  // data that is well formed up to there.
  for (int i = 0; i < 40; ++i) nested.append(tail(head(0).str("")).i32(0).i32(1).u8(1));
  cases.push_back({"groups nested too deep", nested});

  for (const Case& c : cases) {
    Bytes recs;
    // The zeros at the end let a reader go on past the bad field for a while, so most cases must
    // be caught by their value and not by the end of the data.
    recs.i32(2).append(good).append(c.Bad).append(Bytes().raw(std::vector<uint8_t>(64, 0).data(), 64));
    TPixoranVect* v = view_;
    // Turned off before each load so that the check below can tell whether a load that throws puts
    // the setting back.
    v->SetShareBitmaps(false);
    v->RemoveAllObjects();
    TPXBitmap* before = v->GetPoolBitmap(v->GetObject(PXV_TEMPLATE)->BitmapIndex);
    ASSERT_NE(before, nullptr);
    auto s = StreamOf(PxvStream('W', recs));
    EXPECT_EQ(ErrorOf([&] { v->LoadObjectsFromStreamEx(s.get(), false); }), "PXV stream has been corrupted") << c.What;
    // Records read before the bad one stay in the view. This differs from a refused version, where
    // the old objects are kept.
    EXPECT_EQ(v->ObjectsCount(), 1) << c.What;
    EXPECT_EQ(v->GetObject(0)->Name, "first");
    EXPECT_FALSE(v->ShareBitmaps()) << c.What;
    TPXBitmap* after = v->GetPoolBitmap(v->GetObject(PXV_TEMPLATE)->BitmapIndex);
    ASSERT_NE(after, nullptr) << c.What;
    EXPECT_EQ(after->Width(), 64);
  }

  // A pool count beyond the data, and a zlib part that is no zlib stream.
  Bytes pool;
  // The head promises 1000 pool entries and the data ends there.
  pool.raw("PXV", 3).u8('W').i32(0).f64(1).i32(1000);
  auto s = StreamOf(pool.b);
  EXPECT_EQ(ErrorOf([&] { view_->LoadObjectsFromStreamEx(s.get(), false); }), "PXV stream has been corrupted");
  Bytes garbage;
  // An empty pool, then four bytes as the compressed part. They are stored as 78 56 34 12, and
  // 0x7856 = 30806 is not a multiple of 31, as a zlib header must be. Only the exception type is
  // checked here, not its text.
  garbage.raw("PXV", 3).u8('W').i32(0).f64(1).i32(0).i32(0x12345678);
  auto g = StreamOf(garbage.b);
  EXPECT_THROW(view_->LoadObjectsFromStreamEx(g.get(), false), Exception);
}

TEST_F(VectStreamTest, LayersAndObjectsContainer) {
  TMemoryStream m;
  view_->SaveAllToStream(&m, -1);
  m.SetPosition(0);
  EXPECT_TRUE(TPixoranVect::HasLayersAndObjectsSignature(&m));
  EXPECT_EQ(m.Position(), 0);
  int32_t offset = 0;
  // The container starts with the offset of its PXV part.
  std::memcpy(&offset, m.Memory(), 4);
  const ParsedPxv p = Parse(BytesOf(m), static_cast<size_t>(offset));
  EXPECT_EQ(Inflate(p.Zlib), Bytes().i32(0).b) << "a whole PXV part without objects";

  // Objects and a second layer come back in another view.
  view_->LayersAdd(pxlkImage, 5, 5, 20, 20);
  Add(pxvkEllipse, 3, 4, 30, 40);
  TMemoryStream full;
  // The container begins at byte 2, so loading has to work from the current position and not from
  // the start of the stream.
  full.WriteBuffer("ab", 2);
  view_->SaveAllToStream(&full, -1);
  full.SetPosition(2);
  TPixoranVect* other = NewView<TPixoranVect>(100, 100);
  // These two objects must be gone after the load: the container replaces the list, and the count
  // below is 1 and not 3.
  other->AddNewObject(true);
  other->AddNewObject(true);
  ASSERT_TRUE(other->LoadAllFromStreamEx(&full));
  EXPECT_EQ(other->LayersCount(), 2);
  ASSERT_EQ(other->ObjectsCount(), 1);
  EXPECT_EQ(other->GetObject(0)->Kind, pxvkEllipse);

  // A layers file alone, an offset past the end and a negative one are refused, position kept.
  TMemoryStream layers;
  view_->LayersSaveToStream(&layers, -1, false, false, false, false, TPXProgressEvent());
  layers.SetPosition(0);
  EXPECT_FALSE(TPixoranVect::HasLayersAndObjectsSignature(&layers));
  EXPECT_EQ(layers.Position(), 0);
  // One offset just past the end and one before the start, patched into the first four bytes of an
  // otherwise good container.
  for (int32_t bad : {static_cast<int32_t>(m.Size()) + 1, -8}) {
    std::vector<uint8_t> bytes = BytesOf(m);
    std::memcpy(bytes.data(), &bad, 4);
    auto s = StreamOf(bytes);
    s->SetPosition(0);
    EXPECT_FALSE(TPixoranVect::HasLayersAndObjectsSignature(s.get())) << bad;
    EXPECT_EQ(s->Position(), 0);
  }
}

TEST_F(VectStreamTest, FilesThroughTheComponents) {
  const std::string dir = ::testing::TempDir();
  const std::string pxv = dir + "objects.pxv";
  // Removes what an earlier run may have left, so that the check for the file proves that this
  // save made it.
  std::filesystem::remove(pxv);
  Add(pxvkBox, 5, 6, 40, 30);
  Add(pxvkLine, 50, 60, 70, 80);
  view_->IO()->SaveToFile(pxv, pxftPXV);
  ASSERT_TRUE(std::filesystem::exists(pxv));
  EXPECT_EQ(FindFileFormat(pxv, 0), pxftPXV);

  TPixoranVect* other = NewView<TPixoranVect>(100, 100);
  ASSERT_TRUE(other->IO()->LoadFromFile(pxv, pxftPXV));
  ASSERT_EQ(other->ObjectsCount(), 2);
  EXPECT_EQ(other->GetObject(1)->X2, 70);
  // The line reaches x = 70 and the pixels count from 0, so the picture needs 71 columns; y = 80
  // gives 81 rows in the same way.
  EXPECT_EQ(other->GetPXBitmap()->Width(), 71) << "the picture is sized to the objects";

  // A plain view gets a picture of the objects' extent.
  TPixoranView* plain = NewView<TPixoranView>(100, 100);
  ASSERT_TRUE(plain->IO()->LoadFromFile(pxv, pxftPXV));
  EXPECT_EQ(plain->GetPXBitmap()->Width(), 71);
  EXPECT_EQ(plain->GetPXBitmap()->Height(), 81);
  // The objects are drawn onto it: the box's outline is opaque, its clear inside transparent.
  TPXBitmap* drawn = plain->GetPXBitmap();
  // x = 5 is the left edge of the box, and y = 15 lies between its top 6 and bottom 30. The point
  // (20, 15) further down is well inside.
  EXPECT_EQ(drawn->GetAlpha(5, 15), 255);
  EXPECT_LT(drawn->GetPixelRGB(5, 15).r, 64);
  EXPECT_EQ(drawn->GetAlpha(20, 15), 0);

  // The container through the I/O component.
  const std::string all = dir + "view.all";
  view_->IO()->SaveToFile(all, pxftALL);
  EXPECT_EQ(FindFileFormat(all, 0), pxftALL);
  TPixoranVect* third = NewView<TPixoranVect>(100, 100);
  ASSERT_TRUE(third->IO()->LoadFromFile(all, pxftALL));
  EXPECT_EQ(third->ObjectsCount(), 2);

  // A save that fails leaves the old file as it was.
  const auto size = std::filesystem::file_size(pxv);
  // Makes a save break off while the objects are being written, without needing a full or faulty
  // disk. MakeCopy returns another Failing, so copies of the object fail too.
  class Failing : public TPXVExtendedObject {
   public:
    std::unique_ptr<TPXVExtendedObject> MakeCopy() override { return std::make_unique<Failing>(); }
    void SaveToStream(TStream*) override { throw EWriteError("Stream write error"); }
  };
  RegisterExtendedObjectClass<Failing>("Failing");
  TPXVObject ext;
  ext.Kind = pxvkExtended;
  ext.Extension.reset(std::make_unique<Failing>());
  view_->AddObject(ext);
  EXPECT_THROW(view_->SaveObjectsToFile(pxv, PXV_ALL), EWriteError);
  // A save that wrote straight into the old file would have cut it short by now.
  EXPECT_EQ(std::filesystem::file_size(pxv), size);
  // The container too: the old bytes stay, and no temporary file is left beside them.
  auto bytesOf = [](const std::string& Name) {
    std::ifstream f(Name, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
  };
  // In a folder of its own: other processes come and go in the shared temporary folder.
  std::string own = dir + "vectstream-XXXXXX";
  // mkdtemp replaces the six X in place, so it needs the string's own writable buffer; afterwards
  // own holds the real name.
  ASSERT_NE(mkdtemp(own.data()), nullptr);
  const std::string kept = own + "/view.all";
  std::filesystem::copy_file(all, kept);
  const std::vector<char> before = bytesOf(kept);
  ASSERT_FALSE(before.empty());
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(own)) names.push_back(e.path().filename().string());
    // The order in which a directory is listed is not defined, so the names are sorted before two
    // listings are compared.
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> listed = entries();
  // The object that cannot be saved is still in the view, so this save throws as well.
  EXPECT_THROW(view_->SaveAllToFile(kept, -1), EWriteError);
  EXPECT_EQ(bytesOf(kept), before);
  EXPECT_EQ(entries(), listed);
  std::filesystem::remove_all(own);
  // Takes back the registration made above, which would otherwise outlast this test.
  FreeExtendedObjectClasses();
}

TEST_F(VectStreamTest, ProcessingUndoRestoresTheObjects) {
  Add(pxvkBox);
  Add(pxvkArc);
  TPixoranProc* proc = view_->Proc();
  proc->SaveUndo(pxuObject, true);
  view_->RemoveAllObjects();
  // An object that was not there when the undo step was taken. Undo must remove it as well as
  // bring the box and the arc back.
  Add(pxvkLine);
  proc->Undo(true);
  ASSERT_EQ(view_->ObjectsCount(), 2);
  EXPECT_EQ(view_->GetObject(1)->Kind, pxvkArc);

  // The object undo of the view itself keeps ObjUndoLimit steps.
  view_->SetObjUndoLimit(2);
  int32_t events = 0;
  // Counts only events for objects, so steps saved for another source would not change the number.
  view_->SetOnSaveUndo(TPXSaveUndoEvent([&](TObject*, TPXUndoSource Source) { events += Source == pxuObject; }));
  // One save more than the limit: three events are raised, but only two steps remain.
  for (int i = 0; i < 3; ++i) view_->SaveObjUndo();
  EXPECT_EQ(view_->ObjUndoCount(), 2);
  EXPECT_EQ(events, 3);
  view_->DiscardLastObjUndo();
  EXPECT_EQ(view_->ObjUndoCount(), 1);
  // With a limit of 0 nothing is saved and no event is raised, so the count stays at 3.
  view_->SetObjUndoLimit(0);
  view_->SaveObjUndo();
  EXPECT_EQ(events, 3);
  view_->SetObjAutoUndo(true);
  view_->SetObjUndoLimit(1);
  // No SaveObjUndo here: with automatic undo on, removing an object takes the step by itself. The
  // limit had to be raised from 0 first.
  view_->RemoveObject(0);
  EXPECT_EQ(view_->ObjUndoCount(), 1);
  EXPECT_TRUE(view_->UndoTakenForAction);
}

// The library's own annotation block carrying objects: counted, appended to the attached vector
// view, burnt into a bitmap; a layers stream counts its layers.
TEST_F(VectStreamTest, OwnAnnotationObjects) {
  const int32_t box = Add(pxvkBox, 5, 6, 40, 30);
  // Brush style 0 fills the box, so that a point inside it can be checked for colour further down.
  view_->GetObject(box)->BrushStyle = 0;
  view_->GetObject(box)->BrushColor = view_->GetObject(box)->PenColor = clBlue;
  Add(pxvkLine, 50, 60, 70, 80);
  TIOParams* params = view_->IO()->Params();
  TPXPixoranAnnot& annot = params->PixoranAnnot;
  view_->SaveObjectsToStream(annot.ObjectStream(), PXV_ALL);
  // Tells the block that its stream holds objects. The layers case at the end sets it to false,
  // and the same method then counts layers.
  annot.IsVectorForm = true;
  EXPECT_EQ(annot.GetObjectCount(), 2);

  // The two saved objects are added behind the two already there, so index 2 is the copy of the
  // box.
  annot.CopyToVect(nullptr);  // the attached view
  EXPECT_EQ(view_->ObjectsCount(), 4);
  EXPECT_EQ(view_->GetObject(2)->X2, 40);

  // An 8-bit grey picture cannot hold the blue of the box, so drawing has to turn it into a 24-bit
  // one. At 60 by 50 it contains the whole box, while the line starts at y = 60, below its edge.
  auto b = TPXBitmap::CreateAllocated(60, 50, px8g);
  b->Fill(255);
  annot.DrawToBitmap(b.get(), false);
  EXPECT_EQ(b->PixelFormat(), px24RGB);
  EXPECT_EQ(b->GetPixelRGB(20, 20).b, 255);
  EXPECT_EQ(b->GetPixelRGB(20, 20).r, 0);
  // x = 45 is to the right of the box, which ends at 40, so the white background must have
  // survived the change of format.
  EXPECT_EQ(b->GetPixelRGB(45, 20).r, 255);

  // Made without an owner, so there is no attached view to fall back on, even after it has taken
  // over the contents of annot.
  TPXPixoranAnnot detached(nullptr);
  detached.Assign(&annot);
  EXPECT_EQ(ErrorOf([&] { detached.CopyToVect(nullptr); }), "Target not a TPixoranVect");

  TPXPixoranAnnot layers(nullptr);
  view_->LayersAdd(pxlkImage, 0, 0, 20, 20);
  view_->LayersSaveToStream(layers.ObjectStream(), -1, false, false, false, false, TPXProgressEvent());
  layers.IsVectorForm = false;
  // The view's first layer and the one added just above.
  EXPECT_EQ(layers.GetObjectCount(), 2);
}
