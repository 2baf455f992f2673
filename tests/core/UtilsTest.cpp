// The shared helpers: value helpers, the progress rule, geometry, bits, text conversion and the
// stream fields with their checks against bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/hypxutils.h"
#include "core/hypxutils_whole.h"
#include "tests/common/TestSupport.h"

namespace {

// Copies the whole buffer from its start, whatever the stream position, so a stream can be
// compared right after writing without a rewind.
std::vector<uint8_t> Bytes(TMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

TEST(Utils, ClampAndMinMax) {
  struct Case {
    int32_t v, lo, hi, expected;
  };
  // The first case passes its bounds the wrong way round, with low 10 and high 0, and pins the
  // result to the low bound.
  for (const Case& c : {Case{5, 10, 0, 10}, Case{5, 0, 10, 5}, Case{10, 0, 10, 10}, Case{-3, 0, 10, 0}})
    EXPECT_EQ(ClampInt(c.v, c.lo, c.hi), c.expected) << c.v << " " << c.lo << " " << c.hi;
  // Clamping differs from a plain narrowing cast here: 70000 cast to 16 bits would wrap to 4464.
  EXPECT_EQ(ClampWord(70000), 65535);
  EXPECT_EQ(ClampWord(-1), 0);
  EXPECT_EQ(ClampByte(256), 255);
  EXPECT_EQ(IntMax(3, 3), 3);
  // The first operand has its top bit set. A signed comparison would take it for a negative number
  // and return it instead of 1.
  EXPECT_EQ(UInt64Min(0x8000000000000000ull, 1), 1u);
}

// The inline forms give the run-time's Trunc32 and Round32 for every double: halves, the ends
// of the 32-bit range and just beyond, infinities and NaN.
TEST(Utils, InlineTruncAndRoundMatchTheRunTime) {
  const double inf = std::numeric_limits<double>::infinity();
  // 0.49999999999999994 is the largest double below one half. Adding 0.5 to it already gives 1.0,
  // so rounding by adding and truncating would fail on this value.
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, 1e-300,
                                -1e-300, 7.999999999, -7.999999999, 123456.5, 2147483646.5, 2147483647.0,
                                2147483647.5, 2147483648.0, 2147483648.5, -2147483647.5, -2147483648.0,
                                -2147483648.5, -2147483649.0, 9.3e18, -9.3e18, 1e300, -1e300, inf, -inf,
                                std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()};
  // Layer conversions: sizes times coordinates over sizes, positions times zooms over 100.
  for (int32_t w : {1, 3, 7, 640, 4000})
    for (int32_t x : {-4001, -1, 0, 1, 333, 3999, 4000, 123457})
      for (int32_t ow : {1, 3, 4000, 4001}) values.push_back(double(w) * x / ow);
  // These products also yield exact halves, where the rounding rule shows: 13 * 50 / 100 is 6.5
  // and 1 * 150 / 100 is 1.5.
  for (int32_t p : {-77, -1, 0, 1, 13, 2000})
    for (double z : {1.0, 33.3, 50.0, 100.0, 150.0, 333.33, 1600.0}) values.push_back(p * z / 100);
  for (double v : values) {
    EXPECT_EQ(PXTrunc32(v), Trunc32(v)) << v;
    EXPECT_EQ(PXRound32(v), Round32(v)) << v;
  }
}

TEST(Utils, ColourPacking) {
  // The value is read back through a byte pointer, so the checks pin the order in memory: third
  // argument first, then the second, the first and the fourth.
  const uint32_t v = CreateRGBA(1, 2, 3, 4);
  const auto* b = reinterpret_cast<const uint8_t*>(&v);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(b[3], 4);
  EXPECT_EQ(TColorToRGB(clBtnFace), (TRGB{200, 208, 212}));
  EXPECT_EQ(TColorToRGB(0x123456), (TRGB{0x12, 0x34, 0x56}));
  // The top byte 0x01 survives while the outer two of the lower three bytes change places.
  // SwapRedBlue makes the same exchange but clears the top byte.
  EXPECT_EQ(TColorToPackedRGB(0x01123456), 0x01563412u);
  EXPECT_EQ(SwapRedBlue(0xFF123456u), 0x563412u);
  TRGB48 w;
  // Each 8-bit channel is widened by multiplying by 257, so 255 reaches the full 65535, 1 becomes
  // 257 and 2 becomes 514.
  PackedRGBToRGB48(0x00FF0102, w);
  EXPECT_EQ(w, (TRGB48{65535, 257, 514}));
}

TEST(Utils, ProgressOfThreeUnits) {
  std::vector<int32_t> reported;
  // The flag starts out set so that the check after the reset proves it was cleared.
  TPXAbortFlag abort{true};
  TPXProgressRecord rec;
  ResetProgressRecord(&abort, true, rec);
  EXPECT_FALSE(abort);
  InitProgressRecord(nullptr, &abort, rec, [&](TObject*, int32_t per) { reported.push_back(per); });
  rec.PerCentPerUnit = 100.0 / 3;
  // The percentage comes from the running product, not from adding up truncated steps. Three steps
  // of 33 would end at 99, while 3 * 33.33 reaches 100.
  for (rec.Count = 1; rec.Count <= 3; ++rec.Count) rec.Event(rec.Sender, Trunc32(rec.Count * rec.PerCentPerUnit));
  EXPECT_EQ(reported, (std::vector<int32_t>{33, 66, 100}));
  // This variant accepts a null abort flag. It must also empty the event, which still refers to
  // the local vector.
  ResetProgressRecordSafe(nullptr, true, rec);
  EXPECT_EQ(rec.Aborting, nullptr);
  EXPECT_FALSE(static_cast<bool>(rec.Event));
}

TEST(Utils, PointsAndGeometry) {
  // Halves go to the even neighbour: 2.5 becomes 2, 3.5 becomes 4 and -1.5 becomes -2.
  EXPECT_EQ(DPointToPoint(DPoint(2.5, 3.5)), TPoint(2, 4));
  EXPECT_EQ(DPointToPoint(DPoint(-1.5, 0.49)), TPoint(-2, 0));
  // The foot of the perpendicular falls inside this segment. In the next case it falls outside, so
  // the distance runs to the nearer end at x 20.
  EXPECT_DOUBLE_EQ(PointToSegmentDistance(0, 0, 10, -5, 10, 5), 10);
  EXPECT_DOUBLE_EQ(PointToSegmentDistance(0, 0, 20, 0, 30, 0), 20);
  EXPECT_DOUBLE_EQ(PointToSegmentDistance(0, 0, -50010, 0, -50000, 0), 1000000);
  struct Snap {
    int32_t x, y, ex, ey;
  };
  // The point is moved in place. The two diagonal cases keep different coordinates: (100, 90)
  // takes 100 from x, while (-100, -90) takes -90 from y.
  for (const Snap& s : {Snap{100, 20, 100, 0}, Snap{100, 90, 100, 100}, Snap{-100, -90, -90, -90}}) {
    int32_t x = s.x, y = s.y;
    SnapPointTo45Degrees(0, 0, x, y);
    EXPECT_EQ(TPoint(x, y), TPoint(s.ex, s.ey)) << s.x << "," << s.y;
  }
  // Rectangles that only share the edge x = 5 do not intersect here, but they do count for
  // RectsOverlap, which also accepts the first rectangle's corners in reverse order.
  EXPECT_FALSE(RectsIntersect(TRect(0, 0, 5, 5), TRect(5, 0, 9, 5)));
  EXPECT_TRUE(RectsOverlap(5, 5, 0, 0, 5, 0, 9, 5));
  // Despite the method's name, the middle row gives 9, the full width of the ellipse. The rows
  // mirror each other about it.
  const int32_t rows[9] = {5, 7, 8, 9, 9, 9, 8, 7, 5};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(EllipseRowHalfWidth(9, 9, i), rows[i]) << i;
}

TEST(Utils, BitsAndRowLengths) {
  // Bits per row are rounded up to the alignment, then turned into bytes: 3 pixels of 24 bits are
  // 72 bits, padded to 96, which is 12 bytes.
  EXPECT_EQ(RowByteLength(10, 1, 8), 2);
  EXPECT_EQ(RowByteLength(3, 24, 32), 12);
  EXPECT_EQ(RowByteLength(5, 4, 16), 4);
  EXPECT_EQ(RowByteLength(1, 8, 64), 8);
  // Both masks have bit 15 as their highest, yet the lone bit gives 15 and the run of five gives
  // 16. An empty mask gives -1.
  EXPECT_EQ(MaskEndBit(0x8000), 15);
  EXPECT_EQ(MaskEndBit(0xF800), 16);
  EXPECT_EQ(MaskEndBit(0), -1);
  // The result counts from 1: the lowest set bit of 0xF800 is bit 11.
  EXPECT_EQ(MaskLowBit(0xF800), 12);
  EXPECT_EQ(MaskBitWidth(0x07E0), 6);
  EXPECT_EQ(PixelFormatBits(pxRGB48), 48);
  EXPECT_EQ(PixelFormatChannels(pxCMYK), 4);
  EXPECT_EQ(SwapBytes16(0xAABB1234u), 0xAABB3412u);
  uint8_t b = 0x01;
  ReverseBitsInByte(b);
  EXPECT_EQ(b, 0x80);
  uint32_t v = 1;
  ReverseBits32(v);
  EXPECT_EQ(v, 0x80000000u);
  EXPECT_DOUBLE_EQ(FloatPower(2, -2), 0.25);
  EXPECT_DOUBLE_EQ(FloatPower(0, 0), 1);
  EXPECT_NEAR(FloatPower(9, 0.5), 3, 1e-12);
}

TEST(Utils, TextToFloatTakesEitherSeparator) {
  TFormatSettings& fs = FormatSettings();
  // The settings object is shared, so the separator is put back at the end. The checks are EXPECT,
  // not ASSERT, so a failure still reaches that line.
  const char saved = fs.DecimalSeparator;
  for (char sep : {'.', ','}) {
    fs.DecimalSeparator = sep;
    EXPECT_DOUBLE_EQ(TextToFloatDef("1,5", 0), 1.5) << sep;
    EXPECT_DOUBLE_EQ(TextToFloatDef("1.5", 0), 1.5) << sep;
    EXPECT_DOUBLE_EQ(TextToFloatDef("abc", 7), 7) << sep;
  }
  fs.DecimalSeparator = saved;
}

TEST(Utils, StreamFieldsAreExact) {
  TMemoryStream s;
  TStringList list;
  list.Add("a");
  list.Add("bc");
  WriteStringListToStream(&s, &list);
  // A little-endian 32-bit count comes first, then each string as a 32-bit length and its bytes,
  // with no terminator.
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{2, 0, 0, 0, 1, 0, 0, 0, 0x61, 2, 0, 0, 0, 0x62, 0x63}));

  TMemoryStream f;
  TFont font;
  font.SetName("Arial");
  font.SetCharset(0);
  font.SetColor(0x0000FF);
  font.SetHeight(-12);
  font.SetStyle({TFontStyle::fsBold, TFontStyle::fsItalic});
  WriteFontToStream(&f, &font);
  // The name length counts characters, 5, not the 10 bytes that follow. Then come charset, colour,
  // height (-12 is F4 FF FF FF) and one style byte, where bold is 1 and italic 2.
  EXPECT_EQ(Bytes(f), (std::vector<uint8_t>{5, 0, 0, 0, 'A', 0, 'r', 0, 'i', 0, 'a', 0, 'l', 0, 0, 0xFF, 0, 0, 0,
                                            0xF4, 0xFF, 0xFF, 0xFF, 3}));

  s.SetPosition(0);
  TStringList back;
  // The old entry shows that reading replaces the list's contents instead of appending to them.
  back.Add("old");
  ReadStringListFromStream(&s, &back);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Strings(1), "bc");
  f.SetPosition(0);
  TFont read;
  ReadFontFromStream(&f, &read);
  EXPECT_EQ(read.Name(), "Arial");
  EXPECT_EQ(read.Height(), -12);
  EXPECT_TRUE(read.Style().Contains(TFontStyle::fsItalic));

  TMemoryStream w;
  WriteWideStringToStream(&w, u"h\u00e9");
  WriteAnsiStringToStream(&w, "xyz");
  w.SetPosition(0);
  // Nothing in the stream marks the kind of string, so reads must follow the order of the writes.
  // The second read succeeds only if the first consumed exactly its own bytes.
  EXPECT_EQ(ReadWideStringAsAnsi(&w), "h\xC3\xA9");
  EXPECT_EQ(ReadAnsiStringFromStream(&w), "xyz");
}

TEST(Utils, StreamFieldsRejectBadLengths) {
  // Length fields that are negative or pass the end: each read raises before allocating.
  struct Case {
    std::vector<uint8_t> bytes;
    int kind;  // 0 byte string, 1 wide string, 2 string list
  };
  // Wide lengths count characters, so a length of 2 needs 4 bytes and fails with 2 left. The last
  // case is too short to hold even the length field.
  const Case cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0},
      {{0xFF, 0xFF, 0xFF, 0x7F, 'a'}, 0},
      {{4, 0, 0, 0, 'a', 'b', 'c'}, 0},
      {{0xFE, 0xFF, 0xFF, 0xFF}, 1},
      {{0xFF, 0xFF, 0xFF, 0x3F, 'a', 0}, 1},
      {{2, 0, 0, 0, 'a', 0}, 1},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 2},
      {{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, 2},
      {{1, 0}, 0},
  };
  for (const Case& c : cases) {
    TCustomMemoryStream s(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    TStringList list;
    const std::string msg = MessageOf<EReadError>([&] {
      if (c.kind == 0) ReadAnsiStringFromStream(&s);
      else if (c.kind == 1) ReadWideStringFromStream(&s);
      else ReadStringListFromStream(&s, &list);
    });
    EXPECT_EQ(msg, "Stream read error") << c.kind << " " << c.bytes.size();
  }
}

TEST(Utils, CopyStreamBytesWithCountZeroCopiesEverything) {
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  TCustomMemoryStream src(data, 5);
  src.SetPosition(3);
  TMemoryStream dst;
  // A count of zero ignores the current position and copies from the start, hence 5 bytes although
  // the source stands at 3.
  EXPECT_EQ(CopyStreamBytes(&dst, &src, 0), 5);
  EXPECT_EQ(dst.Size(), 5);
  src.SetPosition(3);
  EXPECT_EQ(CopyStreamBytes(&dst, &src, 100), 2);  // limited to what remains
}

}  // namespace
