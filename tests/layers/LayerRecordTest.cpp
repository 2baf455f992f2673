// Layer records: the common part and its version gates, bad versions and lengths, the header
// peek, the layers-file header test, the older per-view layout and the image layer's tail.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/pxxBitmaps.h"
#include "core/pxzlib.h"
#include "io/pixoranio.h"
#include "layers/pxxLayers.h"
#include "platform/rtl/Classes.h"
#include "tests/common/OutsideTools.h"
#include "tests/common/TestSupport.h"
#include "tests/layers/FakeLayerOwner.h"

namespace {

// The tests compare these texts in full, so a changed wording in the reader shows up here.
constexpr const char* kCorrupted = "PXN File has been corrupted";
constexpr const char* kUnsupported = "Unsupported PXN file version. Update software to newer version";

// Offsets in a current record with no user data and an empty name.
constexpr size_t kOffWidth = 28, kOffFillOpacity = 51, kOffPosX = 59, kOffUserLen = 86, kOffName = 90;
// These offsets shift when the variable parts are filled: whatever follows the user data moves by
// its length, and whatever follows the name by two bytes for each UTF-16 unit.
constexpr size_t kOffMaskInverted = 95, kOffTag = 140, kCommonSize = 185;

// Copies the stream from its start, whatever its current position is.
std::string Bytes(TMemoryStream& S) {
  return std::string(static_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}
// Copies the bytes because fields such as the one at offset 59 are not aligned. The range is not
// checked: Off + 4 must lie within the string.
int32_t I32(const std::string& B, size_t Off) {
  int32_t v = 0;
  std::memcpy(&v, B.data() + Off, 4);
  return v;
}
void PutI32(std::string& B, size_t Off, int32_t V) { std::memcpy(B.data() + Off, &V, 4); }

// A px24RGB bitmap with distinct pixels and, when WithAlpha, a varying alpha channel.
std::unique_ptr<TPXBitmap> Picture(int32_t W, int32_t H, bool WithAlpha) {
  // The first byte, 10 * x + y, differs for each pixel as long as y stays below 10, so swapped
  // rows or columns are noticed. Pixel (3, 2), for example, is {32, 186, 6}.
  auto bmp = TPXBitmap::CreateAllocated(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y) {
    auto* row = reinterpret_cast<TRGB*>(bmp->Scanline(y));
    for (int32_t x = 0; x < W; ++x)
      row[x] = TRGB{static_cast<uint8_t>(10 * x + y), static_cast<uint8_t>(200 - 7 * y), static_cast<uint8_t>(x * y)};
  }
  if (WithAlpha) {
    TPXBitmap* a = bmp->GetAlphaChannel();
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) a->Scanline(y)[x] = static_cast<uint8_t>(255 - 30 * x - 5 * y);
  }
  return bmp;
}

// Compares three bytes for each pixel, so both bitmaps must be 24-bit ones. Rows are compared
// separately and only over their visible width. A failed ASSERT leaves this helper, but not the
// test that called it.
void ExpectSamePixels(TPXBitmap* A, TPXBitmap* B) {
  ASSERT_EQ(A->Width(), B->Width());
  ASSERT_EQ(A->Height(), B->Height());
  ASSERT_EQ(A->PixelFormat(), B->PixelFormat());
  for (int32_t y = 0; y < A->Height(); ++y)
    EXPECT_EQ(0, std::memcmp(A->Scanline(y), B->Scanline(y), static_cast<size_t>(A->Width()) * 3)) << "row " << y;
  ASSERT_EQ(A->HasAlphaChannel(), B->HasAlphaChannel());
  if (A->HasAlphaChannel()) {
    for (int32_t y = 0; y < A->Height(); ++y)
      EXPECT_EQ(0, std::memcmp(A->GetAlphaChannel()->Scanline(y), B->GetAlphaChannel()->Scanline(y),
                               static_cast<size_t>(A->Width())));
  }
}

// Each test gets a new fixture and with it a new owner. Layers are handed to the owner and used
// through plain pointers, which stay valid while the owner keeps them.
class LayerRecordTest : public ::testing::Test {
 protected:
  FakeLayerOwner owner;

  TPXImageLayer* NewLayer(std::unique_ptr<TPXBitmap> Bitmap = nullptr) {
    // Only a null pointer selects the default picture. An empty bitmap object is taken as given,
    // which lets a test start without pixels.
    if (!Bitmap) Bitmap = Picture(4, 3, false);
    return owner.Add(std::make_unique<TPXImageLayer>(&owner, std::move(Bitmap)));
  }
  // Format -2 stores raw pixels, -1 deflated ones and 8 a PNG. SaveToStream takes the last two
  // arguments in the opposite order.
  std::string Record(TPXLayer* L, int32_t Format = -2, bool ExcludeImage = false) {
    TMemoryStream s;
    L->SaveToStream(&s, ExcludeImage, Format);
    return Bytes(s);
  }
  // Loads Data into L; answers the stream position afterwards.
  int64_t Load(TPXLayer* L, const std::string& Data) {
    TCustomMemoryStream s(Data.data(), static_cast<int64_t>(Data.size()));
    L->LoadFromStream(&s);
    return s.Position();
  }
};

// ---------------------------------------------------------------------------------------------
// Common part

TEST_F(LayerRecordTest, WritesRoundedSizeTruncatedPositionAndSelfSize) {
  TPXImageLayer* a = NewLayer();
  // The values tell the rounding rules apart. Positions are cut towards zero, 10.9 to 10 and -3.5
  // to -3, while sizes round halves to the even number, 10.5 to 10 and 11.5 to 12.
  a->SetPosXD(10.9);
  a->SetPosYD(-3.5);
  a->SetWidthD(10.5);
  a->SetHeightD(11.5);
  TPXImageLayer* b = NewLayer();
  TMemoryStream s;
  a->SaveToStream(&s, false, -2);
  const int64_t second = s.Position();
  b->SaveToStream(&s, true, -2);
  const std::string bytes = Bytes(s);

  // The first record starts at 0, so the position after it is also its size, which must stand in
  // its first field. The second record's size field then lies at that position.
  EXPECT_EQ(I32(bytes, 0), second);
  EXPECT_EQ(a->RecordSize(), second);
  EXPECT_EQ(I32(bytes, second), b->RecordSize());
  EXPECT_EQ(second + b->RecordSize(), s.Size());
  EXPECT_EQ(I32(bytes, 4), 8006);
  EXPECT_EQ(I32(bytes, kOffWidth), 10);
  EXPECT_EQ(I32(bytes, kOffWidth + 4), 12);
  EXPECT_EQ(I32(bytes, kOffPosX), 10);
  EXPECT_EQ(I32(bytes, kOffPosX + 4), -3);
  EXPECT_EQ(bytes.substr(kOffName, 4), std::string(4, '\0'));
  // An image record without picture: the common part and a 31-byte tail.
  EXPECT_EQ(b->RecordSize(), static_cast<int32_t>(kCommonSize + 31));

  int32_t size = 0;
  // Starts with a kind the record does not have, so that a peek which fails to set it is noticed.
  TPXLayerKind kind = pxlkShape;
  TGUID guid;
  s.SetPosition(0);
  PeekLayerRecordHeader(&s, true, size, kind, guid);
  // With true the peek puts the stream back where it was. With false it stays behind the header:
  // size, version and kind at 4 bytes each and a GUID of 16 make 28.
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(size, second);
  EXPECT_EQ(kind, pxlkImage);
  EXPECT_EQ(guid, a->GUID());
  PeekLayerRecordHeader(&s, false, size, kind, guid);
  EXPECT_EQ(s.Position(), 28);
}

TEST_F(LayerRecordTest, PropertiesAndUtf16NameRoundTrip) {
  TPXImageLayer* a = NewLayer();
  const std::string name = "Ebene \xC3\xA4 \xE2\x82\xAC \xF0\x9D\x84\x9E";  // a, euro sign, a non-BMP letter
  a->SetName(name);
  const uint8_t user[5] = {1, 2, 3, 4, 5};
  a->SetUserData(user, 5);
  a->SetOpacity(0.5);
  a->SetTransparency(200);
  a->SetRotate(33.25);
  a->SetGroupIndex(4);
  a->SetTag(-9);
  a->SetBorderColor(0x123456);
  a->SoftShadow()->Enabled = 1;
  a->SoftShadow()->Radius = 7.5;
  a->SoftShadow()->Color = TRGB{1, 2, 3};
  a->SetMagnifierEnabled(true);
  a->SetMagnifierZoom(3.5);
  a->SetMagnifierShape(1);
  a->SetMagnifierSource(0);
  a->SetImageResampleFilter(rfLinear);
  a->SetImageUseResampleFilter(true);
  const std::string rec = Record(a);

  // The name as UTF-16 code units: 12 units (the non-BMP letter is a surrogate pair).
  const size_t nameAt = kOffName + 5;
  // The five bytes of user data push the name's length field from 90 to 95.
  ASSERT_EQ(I32(rec, kOffUserLen), 5);
  ASSERT_EQ(I32(rec, nameAt), 12);
  const std::u16string wide = u"Ebene \u00E4 \u20AC \U0001D11E";
  EXPECT_EQ(0, std::memcmp(rec.data() + nameAt + 4, wide.data(), 24));

  // The target starts with an empty bitmap, so the pixels compared at the end can only come from
  // the record.
  TPXImageLayer* b = NewLayer(std::make_unique<TPXBitmap>());
  // Forgets the changes noted while the layers were set up; the list checked below then belongs to
  // the load alone.
  owner.ClearRecords();
  EXPECT_EQ(Load(b, rec), static_cast<int64_t>(rec.size()));
  EXPECT_TRUE(owner.ImageChanges.empty());
  EXPECT_FALSE(b->Updating());
  EXPECT_FALSE(b->Modified());
  EXPECT_EQ(b->Name(), name);
  // Loading takes over the GUID from the record as well, so both layers now carry the same one.
  EXPECT_EQ(b->GUID(), a->GUID());
  ASSERT_EQ(b->UserDataLen(), 5);
  EXPECT_EQ(0, std::memcmp(b->UserData(), user, 5));
  EXPECT_EQ(b->Opacity(), 0.5);
  EXPECT_EQ(b->Transparency(), 200);
  EXPECT_EQ(b->Rotate(), 33.25);
  EXPECT_EQ(b->GroupIndex(), 4);
  EXPECT_EQ(b->Tag(), -9);
  EXPECT_EQ(b->BorderColor(), 0x123456);
  EXPECT_EQ(b->SoftShadow()->Enabled, 1);
  EXPECT_EQ(b->SoftShadow()->Radius, 7.5);
  // Red is the third member of TRGB, hence 3 and not 1.
  EXPECT_EQ(b->SoftShadow()->Color.r, 3);
  EXPECT_TRUE(b->MagnifierEnabled());
  EXPECT_EQ(b->MagnifierZoom(), 3.5);
  EXPECT_EQ(b->MagnifierShape(), 1);
  EXPECT_EQ(b->MagnifierSource(), 0);
  EXPECT_EQ(b->ImageResampleFilter(), rfLinear);
  EXPECT_TRUE(b->ImageUseResampleFilter());
  ExpectSamePixels(a->Bitmap(), b->Bitmap());
}

TEST_F(LayerRecordTest, UserDataBlockAndLengthStayTogether) {
  TPXImageLayer* a = NewLayer();
  a->SetUserData(nullptr, 5);  // a length without a block stores nothing
  EXPECT_EQ(a->UserDataLen(), 0);
  const std::string rec = Record(a, -2, true);
  EXPECT_EQ(I32(rec, kOffUserLen), 0);
  EXPECT_EQ(I32(rec, 0), static_cast<int32_t>(rec.size()));
}

// Older records lack FillOpacity and MaskInverted (before 8003) and Tag (before 7001); the
// reader keeps its own values then.
TEST_F(LayerRecordTest, VersionGates) {
  TPXImageLayer* a = NewLayer(TPXBitmap::CreateAllocated(2, 2, px8g));
  // The gated values differ from a new layer's own, which are false, 1.0 and 0. A field that was
  // read can thus be told from one that was kept.
  a->SetIsMask(true);
  a->SetMaskInverted(true);
  a->SetFillOpacity(0.25);
  a->SetTag(77);
  const std::string current = Record(a, -2, true);
  // Checks that the offsets really point at these fields before bytes are cut out there.
  ASSERT_EQ(current[kOffMaskInverted], 1);
  ASSERT_EQ(I32(current, kOffTag), 77);

  struct Row {
    int32_t Version;
    bool HasTag, HasFillAndInverted;
  };
  // The versions stand on both sides of the gates at 7001 and 8003, and 6400 is the oldest one
  // accepted.
  for (const Row& row : {Row{6400, false, false}, Row{7000, false, false}, Row{7001, true, false},
                         Row{8002, true, false}, Row{8003, true, true}, Row{8006, true, true}}) {
    SCOPED_TRACE(row.Version);
    std::string rec = current;
    // Remove the later fields back to front so the earlier offsets hold.
    if (!row.HasTag) rec.erase(kOffTag, 4);
    if (!row.HasFillAndInverted) {
      rec.erase(kOffMaskInverted, 1);
      rec.erase(kOffFillOpacity, 8);
    }
    // The size must match the shortened record, or it would reach past the stream and be refused.
    // For 6400, 4 + 1 + 8 = 13 bytes are gone.
    PutI32(rec, 0, static_cast<int32_t>(rec.size()));
    PutI32(rec, 4, row.Version);

    TPXImageLayer* b = NewLayer();
    EXPECT_EQ(Load(b, rec), static_cast<int64_t>(rec.size()));
    EXPECT_TRUE(b->IsMask());
    // Tag lies behind the other two gated fields. Reading 77 in versions 7001 and 8002 shows that
    // the reader skipped exactly the bytes that are absent.
    EXPECT_EQ(b->Tag(), row.HasTag ? 77 : 0);
    EXPECT_EQ(b->FillOpacity(), row.HasFillAndInverted ? 0.25 : 1.0);
    EXPECT_EQ(b->MaskInverted(), row.HasFillAndInverted);
    EXPECT_EQ(b->RecordSize(), static_cast<int32_t>(rec.size()));
  }
}

// Each row spoils one 32-bit field of a good record. Apart from the exact message, the test checks
// that the failed load has ended its update and, where the fault lies in the common part, that
// name and GUID are untouched.
TEST_F(LayerRecordTest, BadVersionsAndLengthsRaiseBeforeChangingTheLayer) {
  TPXImageLayer* a = NewLayer();
  a->SetName("source");
  const std::string good = Record(a);
  const int32_t goodSize = static_cast<int32_t>(good.size());

  struct Row {
    const char* What;
    size_t Offset;
    int32_t Value;
    const char* Message;
  };
  // The picture's byte count follows the 31-byte image tail: 185 + 12 + 31 = 228.
  const size_t picCount = kCommonSize + 2 * 6 + 31;  // "source" is 6 units
  // Versions 8007 to 50000 count as newer and those outside the known range as damage. Some
  // lengths are chosen for overflow: 0x7FFFFFF0 plus an offset exceeds 32 signed bits, and
  // 0x40000000 name units double to 0x80000000 bytes.
  for (const Row& row : {
           Row{"version 8007", 4, 8007, kUnsupported},
           Row{"version 50000", 4, 50000, kUnsupported},
           Row{"version 50001", 4, 50001, kCorrupted},
           Row{"version 6399", 4, 6399, kCorrupted},
           Row{"size below the common part", 0, 150, kCorrupted},
           Row{"size past the stream", 0, goodSize + 1, kCorrupted},
           Row{"negative user data", kOffUserLen, -1, kCorrupted},
           Row{"user data past the record", kOffUserLen, 0x7FFFFFF0, kCorrupted},
           Row{"negative name", kOffName, -2, kCorrupted},
           Row{"name past the record", kOffName, 0x40000000, kCorrupted},
           Row{"picture past the record", picCount, goodSize, kCorrupted},
           Row{"negative picture", picCount, -5, kCorrupted},
       }) {
    SCOPED_TRACE(row.What);
    std::string rec = good;
    PutI32(rec, row.Offset, row.Value);
    TPXImageLayer* b = NewLayer();
    b->SetName("kept");
    const TGUID guid = b->GUID();
    EXPECT_EQ(MessageOf<EPXException>([&] { Load(b, rec); }), row.Message);
    EXPECT_FALSE(b->Updating());
    // The picture comes behind the common part, so for these rows nothing is demanded of the name
    // and GUID.
    if (row.Offset != picCount) {
      EXPECT_EQ(b->Name(), "kept");
      EXPECT_EQ(b->GUID(), guid);
    }
    // The size is read before the version is judged, so it is known even for a version that is
    // refused.
    if (row.Offset == 4) {
      EXPECT_EQ(b->RecordSize(), goodSize);
    }
  }
}

TEST_F(LayerRecordTest, ForeignKindsArePeekedAndSkippedBySize) {
  TMemoryStream s;
  for (int32_t kind = 1; kind <= 5; ++kind) {
    // The filler stands for content that the peek need not understand. The records grow from 48 to
    // 80 bytes, so a skip by a fixed length would go wrong.
    std::string rec(40 + 8 * kind, '\x5A');
    PutI32(rec, 0, static_cast<int32_t>(rec.size()));
    PutI32(rec, 4, 8006);
    PutI32(rec, 8, 0x300 + kind);  // only the low byte is the kind
    s.WriteBuffer(rec.data(), static_cast<int64_t>(rec.size()));
  }
  s.SetPosition(0);
  for (int32_t kind = 1; kind <= 5; ++kind) {
    const int64_t at = s.Position();
    int32_t size = 0;
    TPXLayerKind k = pxlkImage;
    TGUID guid;
    PeekLayerRecordHeader(&s, true, size, k, guid);
    EXPECT_EQ(static_cast<int32_t>(k), kind);
    EXPECT_EQ(size, 40 + 8 * kind);
    EXPECT_EQ(guid.D1, 0x5A5A5A5Au);
    // The size counts from the start of the record, so the skip starts from the saved position.
    s.SetPosition(at + size);
  }
  EXPECT_EQ(s.Position(), s.Size());
}

// ---------------------------------------------------------------------------------------------
// Image tail

TEST_F(LayerRecordTest, RawPicturesOfEverySizeRoundTrip) {
  struct Row {
    int32_t W, H, Format;
    bool Alpha;
  };
  for (const Row& row : {Row{5, 4, -1, true}, Row{5, 4, -2, true}, Row{1, 1, -2, false}, Row{1, 7, -1, false},
                         Row{6, 1, -2, true}}) {
    SCOPED_TRACE(testing::Message() << row.W << "x" << row.H << " format " << row.Format);
    TPXImageLayer* a = NewLayer(Picture(row.W, row.H, row.Alpha));
    const std::string rec = Record(a, row.Format);
    EXPECT_EQ(rec[kCommonSize + 26], 1);  // HasImage
    EXPECT_EQ(I32(rec, kCommonSize + 27), row.Format);
    // The target's picture has another size than any in the table, so the load has to replace its
    // dimensions too.
    TPXImageLayer* b = NewLayer(Picture(2, 2, false));
    EXPECT_EQ(Load(b, rec), static_cast<int64_t>(rec.size()));
    ExpectSamePixels(a->Bitmap(), b->Bitmap());
    EXPECT_FALSE(b->Bitmap()->Modified());
  }
  // Through a file: the reader takes its copy path (it reads memory streams in place).
  TestTempDir dir;
  for (const int32_t format : {-1, -2}) {
    SCOPED_TRACE(testing::Message() << "file, format " << format);
    TPXImageLayer* a = NewLayer(Picture(7, 5, true));
    TPXImageLayer* b = NewLayer(Picture(2, 2, false));
    {
      // The inner block closes the file before it is opened for reading.
      TFileStream out(dir.File("layer.rec"), fmCreate);
      a->SaveToStream(&out, false, format);
      TPXImageLayer* c = NewLayer(Picture(3, 2, false));  // a second record behind the first
      c->SaveToStream(&out, false, format);
    }
    TFileStream in(dir.File("layer.rec"), fmOpenRead);
    b->LoadFromStream(&in);
    ExpectSamePixels(a->Bitmap(), b->Bitmap());
    // The second load starts where the first one stopped. A reader that took too many or too few
    // bytes would not find a valid header here.
    b->LoadFromStream(&in);
    EXPECT_EQ(b->Bitmap()->Width(), 3);
    EXPECT_EQ(in.Position(), in.Size());
  }
  // Without the picture the reader keeps its own.
  TPXImageLayer* a = NewLayer(Picture(5, 4, false));
  TPXImageLayer* b = NewLayer(Picture(2, 3, false));
  // The record is written with the image excluded, so the 2 by 3 picture stays although the source
  // has 5 by 4.
  Load(b, Record(a, -1, true));
  EXPECT_EQ(b->Bitmap()->Width(), 2);
  EXPECT_EQ(b->Bitmap()->Height(), 3);
}

TEST_F(LayerRecordTest, DeflatedPictureThatDoesNotInflateIsCorrupted) {
  TPXImageLayer* a = NewLayer(Picture(5, 4, false));
  std::string rec = Record(a, -1);
  // The 31-byte tail is followed by a 4-byte count, so the deflated data starts at 35. The lengths
  // stay right and only the inflating can fail.
  rec[kCommonSize + 35] ^= 0x55;  // the zlib header
  TPXImageLayer* b = NewLayer();
  EXPECT_EQ(MessageOf<EPXException>([&] { Load(b, rec); }), kCorrupted);
}

// An embedded picture file ends where the record ends, whatever its reader consumed.
TEST_F(LayerRecordTest, EmbeddedPngIsReadByPillowAndEndsAtTheRecord) {
  TPXImageLayer* a = NewLayer(Picture(7, 5, true));
  const std::string rec = Record(a, 1);
  // Format 1 was asked for, but the record names 8, the PNG it holds.
  ASSERT_EQ(I32(rec, kCommonSize + 27), 8);
  // An embedded file has no byte count of its own: it starts right behind the format field and
  // runs to the end of the record.
  const std::string png = rec.substr(kCommonSize + 31);
  ASSERT_EQ(png.substr(1, 3), "PNG");

  // Trailing bytes inside the record that the picture reader never reads, then a second record.
  std::string padded = rec + std::string(9, '\x77');
  // The new size takes in the nine extra bytes. The reader must therefore go on to the record's
  // end, not to where the PNG stopped, or the next record would be read nine bytes too early.
  PutI32(padded, 0, static_cast<int32_t>(padded.size()));
  TPXImageLayer* next = NewLayer(Picture(2, 2, false));
  next->SetName("next");
  const std::string both = padded + Record(next, -2);
  TCustomMemoryStream s(both.data(), static_cast<int64_t>(both.size()));
  TPXImageLayer* b = NewLayer();
  b->LoadFromStream(&s);
  EXPECT_EQ(s.Position(), static_cast<int64_t>(padded.size()));
  ExpectSamePixels(a->Bitmap(), b->Bitmap());
  TPXImageLayer* c = NewLayer();
  c->LoadFromStream(&s);
  EXPECT_EQ(c->Name(), "next");

  // The checks above have already run at this point; a missing tool only skips the comparison with
  // another PNG reader.
  if (!ToolExists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  TestTempDir dir;
  {
    std::ofstream out(dir.File("layer.png"), std::ios::binary);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
  }
  const char* script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
      "sys.stdout.buffer.write(('%d %d %s\\n' % (im.width, im.height, im.mode)).encode())\n"
      "sys.stdout.buffer.write(im.convert('RGBA').tobytes())\n";
  if (!PythonModuleAvailable("PIL.Image", "python3-pil")) GTEST_SKIP() << "Pillow is not available";
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c", script, dir.File("layer.png")}, dir.File("out")), 0)
      << "Pillow could not read the file";
  std::ifstream in(dir.File("out"), std::ios::binary);
  std::string line;
  // Reads just the text line. The pixel bytes behind it may contain line ends themselves, so they
  // are taken as one block.
  std::getline(in, line);
  EXPECT_EQ(line, "7 5 RGBA");
  const std::string rgba((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(rgba.size(), 7u * 5u * 4u);
  TPXBitmap* bmp = a->Bitmap();
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const TRGB p = reinterpret_cast<TRGB*>(bmp->Scanline(y))[x];
      // The output has four bytes for each pixel and no gaps between rows: pixel (2, 1) starts at
      // (7 + 2) * 4 = 36.
      const auto* o = reinterpret_cast<const uint8_t*>(rgba.data()) + (y * 7 + x) * 4;
      EXPECT_EQ(o[0], p.r);
      EXPECT_EQ(o[1], p.g);
      EXPECT_EQ(o[2], p.b);
      EXPECT_EQ(o[3], bmp->GetAlphaChannel()->Scanline(y)[x]);
    }
}

// A layer's embedded picture is a picture file: a layers or vector-object file there, named by
// the record or known by its content (format 0), is refused before it is read as a layers
// stream inside the record. A picture of format 0 that is a PNG still loads.
TEST_F(LayerRecordTest, EmbeddedLayersOrObjectFileIsRefused) {
  TPXImageLayer* a = NewLayer(Picture(3, 2, false));
  const std::string rec = Record(a, 8);
  // Keeps the record up to, but not including, the format field, so that the helper below can put
  // any format and picture behind it.
  const std::string head = rec.substr(0, kCommonSize + 27);
  const std::string png = rec.substr(kCommonSize + 31);
  auto record = [&](int32_t Format, const std::string& Picture) {
    std::string b = head;
    b.append(reinterpret_cast<const char*>(&Format), 4);
    b += Picture;
    PutI32(b, 0, static_cast<int32_t>(b.size()));
    return b;
  };
  // A layers-file header with one record and a vector-object header: enough for their readers.
  std::string layers = "DOZUROVAZERAR";
  for (int32_t v : {8006, -2, 1, 3, 2, 0}) layers.append(reinterpret_cast<const char*>(&v), 4);
  layers += std::string(2, '\0') + Record(a, -2);
  const std::string objects = std::string("PXVW") + std::string(16, '\0');
  struct Row {
    const char* What;
    int32_t Format;
    const std::string* Picture;
  };
  for (const Row& row : {Row{"layers file", 26, &layers}, Row{"layers file by content", 0, &layers},
                         Row{"objects file", 25, &objects}, Row{"layers and objects", 27, &layers}}) {
    SCOPED_TRACE(row.What);
    TPXImageLayer* b = NewLayer();
    EXPECT_EQ(MessageOf<EPXException>([&] { Load(b, record(row.Format, *row.Picture)); }), kCorrupted);
  }
  // The counterpart: the same helper with format 0 and a PNG loads, so the refusals above are not
  // caused by the way the records are put together.
  TPXImageLayer* c = NewLayer();
  Load(c, record(0, png));
  ExpectSamePixels(a->Bitmap(), c->Bitmap());
}

namespace {

// A GIF of two 2 x 2 frames side by side, red at (0, 0) and green at (2, 0), on a screen of
// Width x Height. A clear code before each index keeps every code at three bits.
std::string TwoFrameGif(uint16_t Width, uint16_t Height) {
  std::string b = "GIF89a";
  const auto u16 = [&](uint16_t V) { b.append({static_cast<char>(V & 0xFF), static_cast<char>(V >> 8)}); };
  u16(Width);
  u16(Height);
  b.append("\x80\x00\x00" "\xFF\x00\x00" "\x00\xFF\x00", 9);  // two global colours
  for (uint32_t index : {0u, 1u}) {
    b += ',';
    // Left, top, width and height of the frame; the second one starts at column 2.
    for (uint16_t v : {static_cast<uint16_t>(2 * index), uint16_t{0}, uint16_t{2}, uint16_t{2}}) u16(v);
    b += '\0';
    uint32_t bits = 0;
    int n = 0;
    // With a minimum code size of 2, code 4 clears the table and 5 ends the data. Nine codes of
    // three bits make 27 bits, which fit in the four bytes written below.
    for (uint32_t code : {4u, index, 4u, index, 4u, index, 4u, index, 5u}) {
      // GIF packs codes from the lowest bit upwards, so each one goes above those already stored.
      bits |= code << n;
      n += 3;
    }
    b.append({'\x02', '\x04'});  // the minimum code size, one sub-block of four bytes
    for (int k = 0; k < 4; ++k) b += static_cast<char>(bits >> (8 * k));
    // A block of length zero ends the frame's data.
    b += '\0';
  }
  return b + ";";
}

}  // namespace

// An embedded picture its reader refuses makes the record corrupted. A GIF's frames are composed
// on the screen it declares; one larger than its bytes could ever fill (a few bytes of frames on
// a screen of 65535 x 2559 pixels took gigabytes to save again) is refused. Up to 2^20 pixels are
// granted whatever the data holds.
TEST_F(LayerRecordTest, EmbeddedGifOnAScreenItsDataCannotFillIsRefused) {
  // Borrows the start of a PNG record up to its format field; the helper then adds the GIF format
  // and the GIF bytes.
  const std::string head = Record(NewLayer(Picture(3, 2, false)), 8).substr(0, kCommonSize + 27);
  auto record = [&](const std::string& Picture) {
    std::string b = head;
    const int32_t format = pxftGIF;
    b.append(reinterpret_cast<const char*>(&format), 4);
    b += Picture;
    PutI32(b, 0, static_cast<int32_t>(b.size()));
    return b;
  };
  struct Row {
    uint16_t W, H;
    bool Loads;
  };
  // The limit is met exactly: 1024 x 1024 is 2^20 pixels and loads, while one more column makes
  // 1049600 and is refused. The last row asks for about 168 million.
  for (const Row& row : {Row{4, 2, true}, Row{1024, 1024, true}, Row{1025, 1024, false}, Row{65535, 2559, false}}) {
    SCOPED_TRACE(std::to_string(row.W) + " x " + std::to_string(row.H));
    TPXImageLayer* b = NewLayer();
    const std::string rec = record(TwoFrameGif(row.W, row.H));
    if (!row.Loads) {
      EXPECT_EQ(MessageOf<EPXException>([&] { Load(b, rec); }), kCorrupted);
      continue;
    }
    EXPECT_EQ(Load(b, rec), static_cast<int64_t>(rec.size()));
    // The bitmap takes the size of the declared screen, not that of a frame.
    ASSERT_EQ(b->Bitmap()->Width(), row.W);
    ASSERT_EQ(b->Bitmap()->Height(), row.H);
    // Pixel (1, 1) belongs to the red first frame.
    EXPECT_EQ(b->Bitmap()->GetPixelRGB(1, 1).r, 255);
    EXPECT_EQ(b->Bitmap()->GetPixelRGB(1, 1).g, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// The older per-view layout

// Fields of the older layout at file version V, then the 64-bit picture position.
std::string LegacyFields(int32_t V, int64_t PicturePos) {
  // Fields are appended without padding, each version adding its own at fixed places, so their
  // order here is the layout. Version 2 gives 43 bytes and version 9 gives 104. The comma operator
  // runs its parts from left to right, which keeps the fields in sequence.
  std::string b;
  auto put = [&](const void* p, size_t n) { b.append(static_cast<const char*>(p), n); };
  auto byte = [&](uint8_t v) { put(&v, 1); };
  auto i32 = [&](int32_t v) { put(&v, 4); };
  auto dbl = [&](double v) { put(&v, 8); };
  byte(1), byte(0), i32(180);  // Visible, VisibleBox, Transparency
  if (V >= 7) dbl(0.75);
  i32(12), i32(-4), byte(1), byte(0);  // PosX, PosY, Cropped, Locked
  byte(1), dbl(2.5), byte(1);          // magnifier enabled, zoom, shape
  if (V >= 3) byte(0);                 // magnifier source
  byte(3), i32(40), i32(30);           // operation, width, height
  if (V >= 3) {
    byte(static_cast<uint8_t>(rfLinear)), byte(1);
    i32(4), put("L\xE4ge", 4);  // a Windows-1252 name
    i32(2), byte(9), byte(8);   // user data
    byte(0);                    // IsMask
  }
  if (V >= 4) byte(0);  // Selectable
  if (V >= 6) byte(1);  // DrawOuter
  if (V >= 8) i32(6);   // AlphaEdgeFeathering
  if (V >= 9) dbl(0.25), dbl(0.75), dbl(12.5), i32(3), byte(1);
  // The position is written as two halves, the low one first.
  i32(static_cast<int32_t>(PicturePos & 0xFFFFFFFF)), i32(static_cast<int32_t>(PicturePos >> 32));
  return b;
}

TEST_F(LayerRecordTest, LegacyLayerNeedsAnOwner) {
  // A layer without an owner has no place for the picture, which in this layout goes to the
  // owner's bitmap and not to the layer's.
  TPXImageLayer free(nullptr);
  const std::string b = LegacyFields(9, 0);
  TCustomMemoryStream s(b.data(), static_cast<int64_t>(b.size()));
  EXPECT_EQ(MessageOf<EPXException>([&] { ReadLegacyLayer(&free, &s, 9, -2); }), "Owner not assigned");
}

TEST_F(LayerRecordTest, LegacyLayersReadGatedFieldsAndThePicture) {
  std::unique_ptr<TPXBitmap> source = Picture(6, 4, true);
  TMemoryStream raw;
  source->SaveRawToStream(nullptr, &raw, false);
  const std::string rawBytes = Bytes(raw);
  TMemoryStream packed;
  {
    TZCompressionStream z(&packed);
    z.WriteBuffer(rawBytes.data(), static_cast<int64_t>(rawBytes.size()));
    // Finish completes the compressed data, which is copied only after the stream has gone out of
    // scope.
    z.Finish();
  }
  const std::string deflated = Bytes(packed);
  TPXImageLayer* pngSource = NewLayer(Picture(6, 4, true));
  const std::string png = Record(pngSource, 8).substr(kCommonSize + 31);

  struct Row {
    int32_t Version, Compression;
  };
  // The versions cover the layouts before and after the gates, and the compressions the three
  // picture forms: raw, deflated and PNG.
  for (const Row& row : {Row{2, -2}, Row{3, -1}, Row{7, 8}, Row{9, -2}, Row{9, -1}, Row{9, 8}}) {
    SCOPED_TRACE(testing::Message() << "version " << row.Version << " compression " << row.Compression);
    // The length does not depend on the picture position, so it can be measured with 0.
    const size_t fieldsSize = LegacyFields(row.Version, 0).size();
    // Picture data first, then the layer's fields (the picture lies elsewhere in the stream).
    std::string pictureData;
    if (row.Compression == 8) {
      pictureData = png;
    } else {
      const std::string& d = row.Compression == -1 ? deflated : rawBytes;
      // Raw and deflated pictures start with their stored length, which is the packed size for
      // deflated ones. A PNG has no such count.
      const int32_t n = static_cast<int32_t>(d.size());
      pictureData.assign(reinterpret_cast<const char*>(&n), 4);
      pictureData += d;
    }
    // The picture starts at 4, behind the leading text. The text at the end makes sure that the
    // fields do not finish with the stream.
    const std::string stream = "head" + pictureData + LegacyFields(row.Version, 4) + "tail";

    TPXBitmap target;
    std::unique_ptr<TPixoranIO> io = TPixoranIO::CreateForBitmap(&target);
    owner.Picture = &target;
    owner.IO = io.get();
    TPXImageLayer* layer = NewLayer();
    // This layout has no tag, so the value set here must still be there after the load.
    layer->SetTag(5);
    TCustomMemoryStream s(stream.data(), static_cast<int64_t>(stream.size()));
    const int64_t fieldsAt = 4 + static_cast<int64_t>(pictureData.size());
    s.SetPosition(fieldsAt);
    ReadLegacyLayer(layer, &s, row.Version, row.Compression);
    // The reader jumps back to the picture and must then return to the end of the fields, where a
    // following layer would start.
    EXPECT_EQ(s.Position(), fieldsAt + static_cast<int64_t>(fieldsSize));
    EXPECT_FALSE(layer->Modified());
    EXPECT_EQ(layer->Transparency(), 180);
    EXPECT_EQ(layer->Opacity(), row.Version >= 7 ? 0.75 : 1.0);
    EXPECT_EQ(layer->GetPosX(), 12);
    EXPECT_EQ(layer->GetPosY(), -4);
    EXPECT_EQ(layer->GetWidth(), 40);
    EXPECT_EQ(layer->GetHeight(), 30);
    EXPECT_TRUE(layer->MagnifierEnabled());
    EXPECT_EQ(layer->MagnifierSource(), row.Version >= 3 ? 0 : 1);
    EXPECT_EQ(layer->Operation(), 3);
    // The single byte E4 of the old name becomes the two UTF-8 bytes C3 A4.
    EXPECT_EQ(layer->Name(), row.Version >= 3 ? "L\xC3\xA4ge" : "");
    EXPECT_EQ(layer->UserDataLen(), row.Version >= 3 ? 2 : 0);
    // The stored value is 0, so before version 4 the layer keeps its own true.
    EXPECT_EQ(layer->Selectable(), row.Version < 4);
    EXPECT_EQ(layer->DrawOuter(), row.Version >= 6);
    EXPECT_EQ(layer->AlphaEdgeFeathering(), row.Version >= 8 ? 6 : 0);
    EXPECT_EQ(layer->Rotate(), row.Version >= 9 ? 12.5 : 0.0);
    EXPECT_EQ(layer->GroupIndex(), row.Version >= 9 ? 3 : 0);
    EXPECT_EQ(layer->Tag(), 5);
    ExpectSamePixels(source.get(), &target);
    // The bitmap and the IO object belong to this pass of the loop, but the owner outlives them,
    // so its pointers are cleared first.
    owner.IO = nullptr;
    owner.Picture = nullptr;
  }
}

TEST_F(LayerRecordTest, LegacyPicturePositionAndCountAreChecked) {
  owner.IO = nullptr;
  TPXBitmap target;
  owner.Picture = &target;
  struct Row {
    const char* What;
    int64_t Pos;
    int32_t Count;
  };
  // Each row has one fault. Position 0 leads to the count at the start of the stream, so the last
  // two rows get past the position check and fail on the count.
  for (const Row& row : {Row{"position past the stream", 1 << 20, 0}, Row{"negative position", -8, 0},
                         Row{"negative count", 0, -1}, Row{"count past the stream", 0, 1 << 30}}) {
    SCOPED_TRACE(row.What);
    std::string stream(reinterpret_cast<const char*>(&row.Count), 4);
    stream += LegacyFields(9, row.Pos);
    TPXImageLayer* layer = NewLayer();
    TCustomMemoryStream s(stream.data(), static_cast<int64_t>(stream.size()));
    // The fields start behind the 4-byte count.
    s.SetPosition(4);
    EXPECT_EQ(MessageOf<EPXException>([&] { ReadLegacyLayer(layer, &s, 9, -2); }), kCorrupted);
  }
  // The owner lives longer than the local bitmap and must not keep a pointer to it.
  owner.Picture = nullptr;
}

}  // namespace
