// Storage of TPXBitmap: the storage decision, one block, segments, the temporary file, platform
// bitmaps, row addressing, resizing and handing storage over; the file buffer underneath.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/pxicc.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "tests/common/TestSupport.h"

namespace {

// Each test starts from fresh settings with temporary files in a private folder.
class BitmapStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeGlobalSettings();
    GlobalSettingsInstance()->FTempDirectory = tmp_.Path();
  }
  void TearDown() override {
    // Tests here lower the single block size for the whole program; 0 lifts that limit again for
    // whichever test runs next.
    SetMaxSingleBlockSize(0);
    FreeGlobalSettings();
  }
  bool Exists(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0;
  }
  TestTempDir tmp_;
};

// Whether name is prefix, 8 upper-case hexadecimal digits, then suffix.
bool IsTempName(const std::string& name, const std::string& prefix, const std::string& suffix) {
  // The length is checked first, so the digit loop below cannot index past the end of name.
  if (name.size() != prefix.size() + 8 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(prefix.size() + 8, suffix.size(), suffix) != 0)
    return false;
  for (size_t i = prefix.size(); i < prefix.size() + 8; ++i)
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'A' && name[i] <= 'F'))) return false;
  return true;
}

// Fills every row with bytes derived from its row number.
void Pattern(TPXBitmap& b) {
  // Row 0 gets 1 and not 0, so zeroed storage fails the check, and neighbouring rows differ by 7.
  // Values repeat after 256 rows, more than the pictures here have.
  for (int32_t y = 0; y < b.GetHeight(); ++y)
    std::memset(b.GetScanline(y), static_cast<int>(y * 7 + 1) & 0xFF, static_cast<size_t>(b.GetRowLen()));
}

// Rows and bytes are passed in, not read from b, so that a resized bitmap can be checked on just
// the part it shares with the old one.
bool HasPattern(TPXBitmap& b, int32_t rows, int64_t bytes) {
  for (int32_t y = 0; y < rows; ++y) {
    const auto* r = static_cast<const uint8_t*>(b.GetScanline(y));
    for (int64_t i = 0; i < bytes; ++i)
      if (r[i] != ((y * 7 + 1) & 0xFF)) return false;
  }
  return true;
}

TEST_F(BitmapStorage, AllocateRejectsEmptySizesQuietly) {
  TPXBitmap b;
  // Starts as true, so the false below has to come from Allocate.
  bool ok = true;
  EXPECT_NO_THROW(ok = b.Allocate(0, 10, px24RGB));
  EXPECT_FALSE(ok);
  EXPECT_EQ(b.GetWidth(), 0);
  EXPECT_EQ(b.GetHeight(), 0);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_FALSE(b.Allocate(10, 10, pxNoFormat));
}

TEST_F(BitmapStorage, MemoryLimitSendsPixelsToANamedTemporaryFile) {
  // The picture below needs 300 bytes a row, 30000 in all, well over this limit.
  GlobalSettingsInstance()->FBitmapMemoryLimit = 1000;
  std::string name;
  {
    // The inner scope ends the bitmap's life before the last file check; the name is kept outside
    // for it.
    TPXBitmap b;
    ASSERT_TRUE(b.Allocate(100, 100, px24RGB));
    EXPECT_EQ(b.Location(), pxFile);
    name = b.FileBuffer()->FileName;
    EXPECT_TRUE(IsTempName(name, tmp_.Path() + "IMG-", ".tmp")) << name;
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    // Only the owner may read or write the pixels on disk.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 300 * 100);
    // The file has to go with the storage at once, not only with the bitmap, and the bitmap must
    // be able to allocate again afterwards.
    b.FreeStorage(true);
    EXPECT_FALSE(Exists(name));
    ASSERT_TRUE(b.Allocate(100, 100, px24RGB));
    name = b.FileBuffer()->FileName;
    EXPECT_TRUE(Exists(name));
  }
  EXPECT_FALSE(Exists(name));  // gone with the bitmap

  // The default limit keeps such a picture in memory.
  FreeGlobalSettings();
  TPXBitmap m;
  ASSERT_TRUE(m.Allocate(100, 100, px24RGB));
  EXPECT_EQ(m.Location(), pxMemory);
}

TEST_F(BitmapStorage, LimitZeroMakesEveryBitmapFileBacked) {
  GlobalSettingsInstance()->FBitmapMemoryLimit = 0;
  TPXBitmap b;
  ASSERT_TRUE(b.Allocate(1, 1, px8g));
  EXPECT_EQ(b.Location(), pxFile);
}

TEST_F(BitmapStorage, MemoryLimitRule) {
  // A negative limit is derived from the second argument: 33554432 when that is 0, otherwise the
  // argument divided by 1.1 and cut, so 11000 gives 10000 and 1000 gives 909. Zero and positive
  // limits are taken as they are.
  EXPECT_EQ(BitmapMemoryLimitFor(-1, 0), 33554432);
  EXPECT_EQ(BitmapMemoryLimitFor(-1, 11000), 10000);
  EXPECT_EQ(BitmapMemoryLimitFor(-5, 1000), 909);
  EXPECT_EQ(BitmapMemoryLimitFor(0, 1 << 30), 0);
  EXPECT_EQ(BitmapMemoryLimitFor(500, 0), 500);
}

TEST_F(BitmapStorage, OneBlockIsAlignedAndBottomUp) {
  TPXBitmap b;
  ASSERT_TRUE(b.Allocate(7, 5, px24RGB));
  ASSERT_EQ(b.Location(), pxMemory);
  // Seven pixels take 21 bytes, rounded up to a multiple of 4.
  EXPECT_EQ(b.GetRowLen(), 24);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.GetPixelBuffer()) % 64, 0u);
  // Row 0 is the last in the block, at 4 * 24 = 96 bytes, and row 4 the first; code that walks
  // from the buffer start meets the picture upside down.
  EXPECT_EQ(b.GetScanline(0), b.GetPixelBuffer() + 4 * 24);
  EXPECT_EQ(b.GetScanline(4), b.GetPixelBuffer());
  // The row comes first and the column second: column 3 starts at 3 * 3 = 9 bytes.
  EXPECT_EQ(b.GetPixelAddress(2, 3, 1), b.Scanline(2) + 9);
  // Kept to show that reversing the order only changes which row an address stands for: row 0 is
  // now found where row 4 was.
  void* last = b.GetScanline(4);
  b.SetRowOrderReversed(true);
  EXPECT_EQ(b.GetScanline(0), last);
}

TEST_F(BitmapStorage, SegmentsAreTopDownFromSegmentZero) {
  SetMaxSingleBlockSize(1000);  // no single block for the picture below
  TPXBitmap b;
  ASSERT_TRUE(b.Allocate(100, 100, px24RGB));
  ASSERT_EQ(b.Location(), pxMemory);
  // The 100 rows are spread over 4 segments of 25 rows each.
  ASSERT_EQ(b.SegmentCount(), 4);
  EXPECT_EQ(b.RowsPerSegment(), 25);
  EXPECT_EQ(b.GetScanline(1), b.Scanline(0) + 300);
  EXPECT_EQ(b.GetScanline(24), b.Scanline(0) + 24 * 300);
  // Rows 25 and 26 share the second segment. A fixed distance of 300 bytes holds within a segment
  // only, so no check spans rows 24 and 25.
  EXPECT_EQ(b.GetScanline(26), b.Scanline(25) + 300);
  Pattern(b);
  EXPECT_TRUE(HasPattern(b, 100, 300));
}

TEST_F(BitmapStorage, NoStorageAtAllFallsBackToTheFile) {
  // Closes the ways into memory one after the other: the picture is too big for a single block,
  // and segments are switched off.
  SetMaxSingleBlockSize(1000);
  GlobalSettingsInstance()->FSegmentedMemory = 0;
  TPXBitmap b;
  ASSERT_TRUE(b.Allocate(100, 100, px24RGB));
  EXPECT_EQ(b.Location(), pxFile);
  // With the file ruled out too, Allocate has to return false and leave the bitmap without a size.
  GlobalSettingsInstance()->FFileFallback = 0;
  TPXBitmap c;
  EXPECT_FALSE(c.Allocate(100, 100, px24RGB));
  EXPECT_EQ(c.GetWidth(), 0);
}

TEST_F(BitmapStorage, FileRowsStayValidTogetherAndReachTheFile) {
  GlobalSettingsInstance()->FBitmapMemoryLimit = 0;
  TPXBitmap b;
  ASSERT_TRUE(b.Allocate(10, 6, px8g));
  ASSERT_EQ(b.Location(), pxFile);
  const int64_t len = b.GetRowLen();
  std::vector<uint8_t*> rows;
  // All six rows are acquired before the first is written, so a bitmap that reused one row buffer
  // for them would fail here.
  for (int32_t y = 0; y < 6; ++y) rows.push_back(static_cast<uint8_t*>(b.AcquireScanline(y)));
  for (int32_t y = 0; y < 6; ++y) std::memset(rows[y], 0x10 + y, static_cast<size_t>(len));
  for (int32_t y = 0; y < 6; ++y) b.ReleaseScanline(y);
  for (int32_t y = 0; y < 6; ++y) EXPECT_EQ(b.GetScanline(y), rows[y]);  // rows are top-down
  // Reads the file by name while the bitmap is still alive, so the bytes must be visible in it
  // without the bitmap being closed.
  std::ifstream in(b.FileBuffer()->FileName, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file holds the rows with their padding and nothing else, no header.
  ASSERT_EQ(static_cast<int64_t>(bytes.size()), len * 6);
  // Row y starts at y * len, so the file is top-down, unlike one-block memory.
  for (int32_t y = 0; y < 6; ++y) EXPECT_EQ(bytes[static_cast<size_t>(y * len)], 0x10 + y);
}

TEST_F(BitmapStorage, PlatformBitmapStorage) {
  TPXBitmap b;
  b.SetLocation(pxTBitmap);
  bool ok = true;
  // CMYK is refused by this kind of storage with a plain false, not an exception.
  EXPECT_NO_THROW(ok = b.Allocate(4, 3, pxCMYK));
  EXPECT_FALSE(ok);
  EXPECT_EQ(b.GetWidth(), 0);

  ASSERT_TRUE(b.Allocate(5, 3, px16g));
  EXPECT_EQ(b.Location(), pxTBitmap);
  // The bitmap takes px16g down to px8g here, so callers have to read the format back after
  // Allocate and not rely on what they asked for.
  EXPECT_EQ(b.GetPixelFormat(), px8g);
  // Five one-byte pixels, padded to a multiple of 4.
  EXPECT_EQ(b.GetRowLen(), 8);
  ASSERT_NE(b.PeekVclBitmap(), nullptr);
  EXPECT_EQ(b.PeekVclBitmap()->PixelFormat(), pf8bit);
  EXPECT_TRUE(IsGrayPalette(b.PeekVclBitmap()));
  EXPECT_EQ(b.GetScanline(2), b.PeekVclBitmap()->ScanLine(2));
  EXPECT_EQ(b.GetPixelBuffer(), b.PeekVclBitmap()->ScanLine(2));  // the platform keeps rows bottom-up
}

TEST_F(BitmapStorage, UnchangedAllocateKeepsEverythingUnlessForced) {
  TPXBitmap b;
  ASSERT_TRUE(b.Allocate(8, 8, px24RGB));
  b.GetAlphaChannel();
  int changes = 0;
  b.SetOnChange([&](TObject*) { ++changes; });
  EXPECT_TRUE(b.Allocate(8, 8, px24RGB));
  EXPECT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(changes, 1);  // the change event fires either way
  // Forcing makes the same call build new storage, and the alpha channel goes with the old one.
  b.SetForceReallocate(true);
  EXPECT_TRUE(b.Allocate(8, 8, px24RGB));
  EXPECT_FALSE(b.HasAlphaChannel());
}

TEST_F(BitmapStorage, ResizingKeepsSharedRowsPaletteAndAlpha) {
  // Runs once with the default limit, which keeps so small a picture in memory, and once with
  // every bitmap in a file.
  for (int64_t limit : {int64_t{-1}, int64_t{0}}) {
    GlobalSettingsInstance()->FBitmapMemoryLimit = limit;
    TPXBitmap b;
    ASSERT_TRUE(b.Allocate(6, 4, px8p));
    Pattern(b);
    b.GetPalette()[3] = TRGB{1, 2, 3};
    b.SetPaletteUsed(17);
    b.GetAlphaChannel();
    // Each setter reshapes the picture on its own, 6 x 4 to 3 x 4 to 3 x 7, so content, palette
    // and alpha have to survive two changes.
    b.SetWidth(3);
    b.SetHeight(7);
    EXPECT_EQ(b.GetWidth(), 3);
    EXPECT_EQ(b.GetHeight(), 7);
    // Only the 4 old rows and 3 remaining columns are shared; the rows added below are left
    // unchecked.
    EXPECT_TRUE(HasPattern(b, 4, 3));
    EXPECT_EQ(b.GetPalette()[3], (TRGB{1, 2, 3}));
    EXPECT_EQ(b.GetPaletteUsed(), 17);
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.PeekAlphaChannel()->GetWidth(), 3);
    EXPECT_EQ(b.PeekAlphaChannel()->GetHeight(), 7);
    b.FreeImage();
    EXPECT_TRUE(b.IsEmpty());
  }
}

TEST_F(BitmapStorage, RowAlignmentChangeKeepsPixels) {
  TPXBitmap b;
  b.SetLocation(pxMemory);
  ASSERT_TRUE(b.Allocate(5, 3, px24RGB));
  Pattern(b);
  // The alignment is given in bits: at 8 the 15 bytes of a row need no padding, where the default
  // made them 16.
  b.SetRowAlignment(8);
  EXPECT_EQ(b.GetRowLen(), 15);
  EXPECT_TRUE(HasPattern(b, 3, 15));
}

TEST_F(BitmapStorage, MoveStorageHandsEverythingOver) {
  TPXBitmap a, b;
  ASSERT_TRUE(a.Allocate(4, 4, px8g));
  Pattern(a);
  a.GetAlphaChannel();
  // The source ends up empty and without a format, so it has to be allocated again before further
  // use.
  a.MoveStorageTo(&b);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.GetPixelFormat(), pxNoFormat);
  EXPECT_FALSE(a.HasAlphaChannel());
  EXPECT_EQ(b.GetWidth(), 4);
  EXPECT_TRUE(b.HasAlphaChannel());
  EXPECT_TRUE(HasPattern(b, 4, 4));
}

// TakeImage gives what AssignImage gives; the storage moves over only where the target would
// allocate the same, else the rows are copied and the source stays as it was.
TEST_F(BitmapStorage, TakeImageMovesStorageOnlyWhereItWouldAllocateTheSame) {
  struct Case {
    const char* name;
    void (*prepare)(TPXBitmap& target);
    bool moves;
  };
  // The source takes 5 rows of 20 bytes. A limit of 50 would send the target to a file, an
  // alignment of 8 would make rows of 18 bytes, and reversed rows would put row 0 elsewhere, so in
  // these three cases the rows are copied.
  const Case cases[] = {
      {"memory", [](TPXBitmap&) {}, true},
      {"lower memory limit", [](TPXBitmap& t) { t.SetMemoryLimit(50); }, false},
      {"other row alignment", [](TPXBitmap& t) { t.SetRowAlignment(8); }, false},
      {"reversed rows", [](TPXBitmap& t) { t.SetRowOrderReversed(true); }, false},
  };
  for (const Case& c : cases) {
    TPXBitmap target, source;
    ASSERT_TRUE(target.Allocate(3, 2, px8g));
    c.prepare(target);
    // This channel is 3 x 2 like the old target and stays that size, although the picture becomes
    // 6 x 5.
    target.GetAlphaChannel()->Fill(7);
    int changes = 0;
    target.SetOnChange(TNotifyEvent([&](TObject*) { ++changes; }));
    ASSERT_TRUE(source.Allocate(6, 5, px24RGB));
    Pattern(source);
    source.ImageProfile()->LoadSRGB();
    // Used only for comparing addresses: the same pointer in the target proves a move, another one
    // a copy.
    const void* pixels = source.GetScanline(0);
    target.TakeImage(&source);
    EXPECT_EQ(target.GetWidth(), 6) << c.name;
    EXPECT_EQ(target.GetHeight(), 5) << c.name;
    EXPECT_EQ(target.GetPixelFormat(), px24RGB) << c.name;
    EXPECT_TRUE(HasPattern(target, 5, 18)) << c.name;
    EXPECT_GT(target.ImageProfile()->ProfileSize(), 0) << c.name;
    // One event for the whole takeover, whether the storage moved or was copied.
    EXPECT_EQ(changes, 1) << c.name;
    ASSERT_TRUE(target.HasAlphaChannel()) << c.name;  // kept as AssignImage keeps it
    EXPECT_EQ(target.PeekAlphaChannel()->GetWidth(), 3) << c.name;
    EXPECT_EQ(target.GetScanline(0) == pixels, c.moves) << c.name;
    EXPECT_EQ(source.IsEmpty(), c.moves) << c.name;
    if (!c.moves && !source.IsEmpty()) {
      EXPECT_TRUE(HasPattern(source, 5, 18)) << c.name;
    }
  }
  // Storage that is not the target's own (attached memory) is never replaced by a move.
  std::vector<uint8_t> block(64, 0);
  TPXBitmap attached, source;
  // Same size and format as the source, so the ownership of the memory is the one thing that
  // stands against a move.
  attached.AttachMemory(block.data(), 4, 4, px8g, true, false);
  ASSERT_TRUE(source.Allocate(4, 4, px8g));
  Pattern(source);
  attached.TakeImage(&source);
  EXPECT_FALSE(source.IsEmpty());
  EXPECT_TRUE(HasPattern(attached, 4, 4));
}

// Undo copies go on bands of rows: a copy into new storage (CloneStorageAs) and into storage of
// the same shape (CopyIntoSameShape) hold every byte of every row, colour and alpha, whatever
// storage the picture and the copy have.
TEST_F(BitmapStorage, CopiesOnBandsHoldEveryRow) {
  // With no minimum size and four threads allowed, even this small picture may be split into
  // bands.
  GlobalSettingsInstance()->FMultiThreadMinPixels = 0;
  GlobalSettingsInstance()->FMaxThreads = 4;
  // Both multipliers make a byte depend on its row and its place in it, so swapped or shifted rows
  // show. Going from seed 1 to 2 changes every byte.
  auto paint = [](TPXBitmap& b, int Seed) {
    for (TPXBitmap* p : {&b, b.GetAlphaChannel()})
      for (int32_t y = 0; y < p->GetHeight(); ++y) {
        auto* row = static_cast<uint8_t*>(p->GetScanline(y));
        for (int64_t i = 0; i < p->GetRowLen(); ++i) row[i] = static_cast<uint8_t>(Seed + y * 13 + i * 5);
      }
  };
  // Row lengths must agree before the memcmp, which covers the padding as well.
  auto same = [](TPXBitmap& a, TPXBitmap& b) {
    if (!a.HasAlphaChannel() || !b.HasAlphaChannel()) return false;
    for (auto [p, q] : {std::pair{&a, &b}, std::pair{a.PeekAlphaChannel(), b.PeekAlphaChannel()}}) {
      if (p->GetWidth() != q->GetWidth() || p->GetHeight() != q->GetHeight() || p->GetRowLen() != q->GetRowLen())
        return false;
      for (int32_t y = 0; y < p->GetHeight(); ++y)
        if (std::memcmp(p->ConstScanline(y), q->ConstScanline(y), static_cast<size_t>(p->GetRowLen())) != 0)
          return false;
    }
    return true;
  };
  struct Source {
    const char* name;
    void (*prepare)(TPXBitmap& b);
  };
  const Source sources[] = {
      {"one block", [](TPXBitmap&) {}},
      {"segments", [](TPXBitmap&) { SetMaxSingleBlockSize(1000); }},
      {"file", [](TPXBitmap& b) { b.SetMemoryLimit(0); }},
      {"reversed rows", [](TPXBitmap& b) { b.SetRowOrderReversed(true); }},
  };
  for (const Source& s : sources) {
    for (TPXBitmapLocation to : {pxFile, pxMemory}) {
      SCOPED_TRACE(std::string(s.name) + (to == pxFile ? " into a file" : " into memory"));
      TPXBitmap picture;
      s.prepare(picture);
      ASSERT_TRUE(picture.Allocate(37, 41, px24RGB));
      // Lifted before the alpha channel and the copy are made, so that in the segments case only
      // the picture's colours are split.
      SetMaxSingleBlockSize(0);
      paint(picture, 1);
      // The limit of 0 or the largest number fits the wanted location, so the size of the picture
      // cannot send the copy elsewhere.
      std::unique_ptr<TPXBitmap> copy = picture.CloneStorageAs(to, to == pxFile ? 0 : std::numeric_limits<int64_t>::max());
      ASSERT_EQ(copy->Location(), to);
      EXPECT_TRUE(same(*copy, picture));
      // Repainting makes the copy stale in every byte, so a row that CopyIntoSameShape left out
      // would be found.
      paint(picture, 2);
      ASSERT_TRUE(copy->CopyIntoSameShape(&picture));
      EXPECT_TRUE(same(*copy, picture));
    }
  }
}

TEST_F(BitmapStorage, AttachedMemoryIsUsedNotOwned) {
  // Three rows of 8 bytes, as 5 pixels are padded to 8. The vector is declared outside the inner
  // scope and so outlives the bitmap that uses it.
  std::vector<uint8_t> block(3 * 8, 0);
  {
    TPXBitmap b;
    b.AttachMemory(block.data(), 5, 3, px8g, true, false);
    EXPECT_EQ(b.GetRowLen(), 8);
    EXPECT_EQ(b.GetScanline(0), block.data() + 16);  // bottom-up as one-block storage
    static_cast<uint8_t*>(b.GetScanline(0))[0] = 42;
  }
  // Read after the bitmap is gone: the write went straight into the caller's block, and the block
  // was not freed.
  EXPECT_EQ(block[16], 42);
}

TEST_F(BitmapStorage, VirtualRowsComeFromTheCallback) {
  TPXBitmap b;
  // The callback is in place before Allocate and works out each pixel from its position, so row 2
  // reads 20, 21, 22, 23.
  b.SetOnVirtualPixel([](TObject*, int32_t X, int32_t Y, void* Pixel) {
    *static_cast<uint8_t*>(Pixel) = static_cast<uint8_t>(X + 10 * Y);
  });
  ASSERT_TRUE(b.Allocate(4, 3, px8g));
  EXPECT_TRUE(b.IsVirtual());
  const auto* row = static_cast<const uint8_t*>(b.GetScanline(2));
  EXPECT_EQ(row[0], 20);
  EXPECT_EQ(row[3], 23);
}

// ---------------------------------------------------------------------------------------------
// Temporary files and the file buffer

TEST_F(BitmapStorage, TemporaryFileNames) {
  // Without a configured folder the system's temporary one is used, and an empty prefix and suffix
  // are replaced by defaults.
  GlobalSettingsInstance()->FTempDirectory.clear();
  const std::string tmp = GetTempDir();
  EXPECT_TRUE(IsTempName(MakeTempFileName("", "", ""), tmp + "~pxtemp-", ".tmp"));
  // A folder without a trailing delimiter is joined with one.
  EXPECT_TRUE(IsTempName(MakeTempFileName("P", tmp_.Path().substr(0, tmp_.Path().size() - 1), ".x"),
                         tmp_.Path() + "P-", ".x"));
}

// Every process starts the program's generator alike: names drawn from it would meet the files a
// killed run left behind one by one (a stat each), and drawing them would move the program's
// own sequence.
TEST_F(BitmapStorage, TemporaryNamesDoNotComeFromTheProgramsGenerator) {
  // The seed is shared by the whole program, so it is put back at the end.
  const uint32_t saved = RandSeed;
  RandSeed = 1234;
  const std::string first = MakeTempFileName("P", tmp_.Path(), ".x");
  EXPECT_EQ(RandSeed, 1234u);
  // Neither name has been created as a file, so the two differ by how they are drawn and not
  // because the first was found taken.
  const std::string second = MakeTempFileName("P", tmp_.Path(), ".x");
  EXPECT_NE(first, second);
  RandSeed = saved;
}

TEST_F(BitmapStorage, TemporaryFileStreamIsExclusive) {
  const std::string bad = "/nonexistent-folder-px/x.tmp";
  EXPECT_EQ(MessageOf<EInOutError>([&] { TPXTemporaryFileStream s(bad); }), "Unable to create " + bad);
  const std::string name = tmp_.File("taken.tmp");
  // The unnamed stream closes at the end of this statement, leaving an existing file that the
  // temporary stream must refuse and not reopen.
  std::ofstream(name) << "x";
  EXPECT_THROW(TPXTemporaryFileStream s(name), EInOutError);
  // A link planted under the name is not followed.
  const std::string target = tmp_.File("target"), link = tmp_.File("link.tmp");
  // The link points to a file that does not exist; opening through it would create that file,
  // which the last check rules out.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_THROW(TPXTemporaryFileStream s(link), EInOutError);
  EXPECT_FALSE(Exists(target));
}

TEST_F(BitmapStorage, AllocBlockZeroFillsFromOneMegabyte) {
  // Starts right at the threshold. The first argument is false, so the zeros come from the size
  // alone; the 100-byte block further down has to ask for them.
  for (int64_t size : {int64_t{1048576}, int64_t{3000000}}) {
    void* p = AllocBlock(false, size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    const auto* b = static_cast<const uint8_t*>(p);
    bool zero = true;
    for (int64_t i = 0; i < size; ++i) zero = zero && b[i] == 0;
    EXPECT_TRUE(zero);
    FreeBlock(p);
    // FreeBlock takes the pointer by reference and clears it, so the caller is not left with a
    // dangling one.
    EXPECT_EQ(p, nullptr);
  }
  void* small = AllocBlock(true, 100);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(small)[99], 0);
  FreeBlock(small);
  EXPECT_EQ(AllocBlock(false, -1), nullptr);
}

TEST_F(BitmapStorage, FileBufferRegionsFollowTheirAccessFlags) {
  TPXFileBuffer fb;
  ASSERT_TRUE(fb.Allocate("T", true, 100));
  const std::string name = fb.FileName;
  uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The offset comes before the count: the bytes go to positions 20 to 29.
  fb.Write(data, 20, 10);
  auto* readOnly = static_cast<uint8_t*>(fb.Map(1, 20, 10));
  ASSERT_NE(readOnly, nullptr);
  EXPECT_EQ(readOnly[9], 10);
  // A region mapped with flag 1 can still be written to, but the change is lost on release, as the
  // 1 read back through the next mapping shows.
  readOnly[0] = 99;
  fb.Release(readOnly);  // not written back
  // With flag 3 the region is written back on release; index 1 of it is byte 21 of the file.
  auto* both = static_cast<uint8_t*>(fb.Map(3, 20, 10));
  EXPECT_EQ(both[0], 1);
  both[1] = 77;
  fb.Release(both);
  EXPECT_EQ(fb.Data()[21], 77);
  EXPECT_NO_THROW(fb.Release(nullptr));
  // An address that Map did not hand out raises an error, unlike null, which is ignored.
  EXPECT_THROW(fb.Release(data), EListError);

  TMemoryStream out;
  // Copies 3 bytes from offset 20, so the changed byte 21 comes second in the stream.
  fb.CopyToStream(&out, 20, 3);
  ASSERT_EQ(out.Size(), 3);
  EXPECT_EQ(static_cast<const uint8_t*>(out.Memory())[1], 77);

  // Allocating again drops the old file.
  ASSERT_TRUE(fb.Allocate("T", true, 10));
  EXPECT_FALSE(Exists(name));
  fb.Deallocate();
  EXPECT_FALSE(fb.IsAllocated());
}

}  // namespace
