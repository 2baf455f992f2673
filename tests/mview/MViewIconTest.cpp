// What the thumbnail view shows where it has no picture of its own: the desktop's icons for
// unreadable files, folders, device objects and the computer folder, the program's placeholder
// and missing-file pictures, and the desktop's names in the texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "mview/pxshell.h"
#include "platform/gdi/WinGdi.h"
#include "tests/common/TestSupport.h"
#include "tests/mview/MViewTestSupport.h"

namespace {

class MViewIcons : public MViewTest {
 public:
  void SetUp() override {
    MViewTest::SetUp();
    MakeJunk(dir_.File("junk.png"));
  }
  static void MakeJunk(const std::string& Name) {
    TMemoryStream junk;
    // 20 is the length of the text without its closing null, so the file holds just these
    // characters and no decoder finds a picture header in them.
    junk.WriteBuffer("not a picture at all", 20);
    junk.SaveToFile(Name);
  }
  // Equal pictures, told briefly: byte dumps are too long to print.
  static testing::AssertionResult SamePicture(const std::string& A, const std::string& B) {
    if (A == B) return testing::AssertionSuccess();
    // The count starts at the size prefix, not at the first pixel. Where one string is the
    // beginning of the other, it stops at the shorter one's length.
    size_t at = 0;
    while (at < A.size() && at < B.size() && A[at] == B[at]) ++at;
    // The part before the colon is the size, such as 256x256. An entry without a picture gives an
    // empty string, which has no colon, so nothing is printed for it.
    return testing::AssertionFailure() << A.substr(0, A.find(':')) << " and " << B.substr(0, B.find(':'))
                                       << " differ from byte " << at;
  }
  // The stored picture of an entry as bytes (empty without one).
  static std::string Stored(TPixoranMView* V, int32_t Index) {
    TPXBitmap* b = V->GetImageBitmap(Index);
    if (!b) return {};
    // The size goes first so that shape counts too: 2x8 and 4x4 pictures of one colour have the
    // same pixel bytes.
    std::string out = std::to_string(b->Width()) + "x" + std::to_string(b->Height()) + ":";
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x) {
        const TRGB p = b->GetPixelRGB(x, y);
        out += {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b)};
        // A fourth byte per pixel sets a picture with an alpha channel apart from one without,
        // even where the colours agree.
        if (b->HasAlphaChannel()) out += static_cast<char>(b->GetAlpha(x, y));
      }
    // The bitmap is borrowed from the view and has to go back once its pixels are copied. The
    // early return above has nothing to give back.
    V->ReleaseImageBitmap(b, false);
    return out;
  }
  // What the view stores when handed Expected as an entry's picture.
  static std::string StoredFrom(TPixoranMView* V, TPXBitmap* Expected) {
    // The helper entry goes at the end and is deleted again, so the indexes of the entries under
    // test stay as they were.
    const int32_t at = V->AppendImage(0);
    V->SetImageBitmap(at, Expected);
    std::string s = Stored(V, at);
    V->DeleteImage(at, true);
    return s;
  }

  TestTempDir dir_;
};

TEST_F(MViewIcons, EntriesWithoutPictureShowTheDesktopsOrTheProgramsPictures) {
  const std::string junk = dir_.File("junk.png"), missing = dir_.File("gone.png");
  const std::string resources = std::string(PX_TEST_DATA_DIR) + "/../../resources/RCDATA/";
  auto shellIcon = [](const std::string& File) {
    // The name is captured by value: the function runs later in the loop, when the parameter it
    // came from is gone.
    return [File](TPXBitmap* B) { return ShellFileIcon(File, B, SHIL_JUMBO); };
  };
  auto stock = [](int32_t Id) { return [Id](TPXBitmap* B) { return ShellStockIcon(Id, B); }; };
  auto fromFile = [](const std::string& Name) {
    return [Name](TPXBitmap* B) { return TPixoranIO::CreateForBitmap(B)->LoadFromFileAuto(Name); };
  };
  const TPXMThumbnailOptionsEx desktop{pxtxShowIconForUnknownFormat}, internal{pxtxEnableInternalIcons};
  struct TCase {
    std::string File;
    uint8_t Kind;
    TPXMThumbnailOptionsEx Options;
    std::function<bool(TPXBitmap*)> Expected;
    // The kind expected after loading: entries that start as 0 end as 1, while 2 and 3 stay as
    // they are.
    uint8_t KindAfter;
  } cases[] = {
      {junk, 0, desktop, shellIcon(junk), 1},
      {dir_.Path(), 2, {}, shellIcon(dir_.Path()), 2},
      {"WPD:/phone", 3, {}, stock(SIID_DEVICECELLPHONE), 3},
      {"WPD:/phone/DCIM", 2, {}, stock(SIID_FOLDER), 2},
      {"\\\\?\\usb#phone/a.jpg", 0, desktop, stock(SIID_DOCNOASSOC), 1},
      {PXF_DRIVES_FOLDER, 0, {}, [](TPXBitmap* B) {
         std::string name;
         ComputerFolderIcon(B, name);
         // Success is read from the bitmap, as a width above 1 shows that an icon was put into it.
         // The name is not compared here.
         return B->Width() > 1;
       }, 1},
      // The desktop's icons come first; without them the program's own pictures.
      {junk, 0, internal + desktop, shellIcon(junk), 1},
      {junk, 0, internal, fromFile(resources + "1000.png"), 1},
      {missing, 0, internal + desktop, fromFile(resources + "1001.png"), 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File + " kind " + std::to_string(c.Kind));
    TPixoranMView* v = NewView(400, 300);
    v->SetThumbnailOptionsEx(c.Options);
    const int32_t at = v->AppendImage(0);
    v->SetImageFileName(at, c.File);
    v->ImageInfo(at)->ViewValue2 = c.Kind;
    EXPECT_FALSE(v->LoadImage(at));
    EXPECT_EQ(v->ImageInfo(at)->ViewValue2, c.KindAfter);
    TPXBitmap expected;
    ASSERT_TRUE(c.Expected(&expected));
    EXPECT_TRUE(SamePicture(Stored(v, at), StoredFrom(v, &expected)));
    delete v;
  }
}

TEST_F(MViewIcons, DesktopIconsAreKeptPerTypeAndReused) {
  TPixoranMView* v = NewView(400, 300);
  v->SetThumbnailOptionsEx({pxtxShowIconForUnknownFormat});
  MakeJunk(dir_.File("other.png"));
  for (const char* name : {"junk.png", "other.png"}) v->SetImageFileName(v->AppendImage(0), dir_.File(name));
  // Just the first entry is loaded, so an icon found below for other.png must have been kept for
  // the type, not for the file.
  ASSERT_FALSE(v->LoadImage(0));
  TPXBitmap expected, *cached = nullptr;
  ASSERT_TRUE(ShellFileIcon(dir_.File("junk.png"), &expected, SHIL_JUMBO));
  ASSERT_TRUE(v->IconCache()->Lookup(1, dir_.File("other.png"), false, cached, false));
  EXPECT_TRUE(SamePicture(StoredFrom(v, cached), StoredFrom(v, &expected)));
  // The second entry of the type takes the kept icon: a changed copy kept in its place shows.
  TPXBitmap marked;
  // The copy has to be taken before Clear empties the cache that handed out the original.
  marked.AssignFrom(cached, false);
  // One changed pixel is enough to tell the kept icon from a fresh one: had the second load asked
  // the desktop again, the comparison below would fail.
  marked.SetPixelRGB(0, 0, 0x030201);
  v->IconCache()->Clear();
  v->IconCache()->Store(&marked, 1, false, dir_.File("junk.png"));
  ASSERT_FALSE(v->LoadImage(1));
  EXPECT_TRUE(SamePicture(Stored(v, 1), StoredFrom(v, &marked)));
}

TEST_F(MViewIcons, OnlyIconsDecodeNothing) {
  TPixoranMView* v = NewView(400, 300);
  v->SetThumbnailOptionsEx({pxtxOnlyShowIcons, pxtxShowIconForUnknownFormat});
  const std::string png = dir_.File("red.png");
  TPixoranIO::CreateForBitmap(Solid(8, 8, TRGB{0, 0, 255}).get())->SaveToFile(png, pxftPNG);
  v->SetImageFileName(v->AppendImage(0), png);
  EXPECT_TRUE(v->LoadImage(0));
  TPXBitmap expected;
  ASSERT_TRUE(ShellFileIcon(png, &expected, SHIL_JUMBO));
  EXPECT_TRUE(SamePicture(Stored(v, 0), StoredFrom(v, &expected)));
  EXPECT_EQ(v->ImageInfo(0)->ViewValue2, 1);
}

TEST_F(MViewIcons, PlaceholderFillsTheCellUntilThereIsAPicture) {
  const int32_t sky[3] = {170, 200, 230};  // the placeholder's sky, red, green and blue
  for (const bool internal : {true, false}) {
    SCOPED_TRACE(internal);
    TPixoranMView* v = NewView(400, 300);
    v->SetScrollBars(ssNone);
    v->SetBackground(clWhite);
    v->SetThumbnailOptionsEx(internal ? TPXMThumbnailOptionsEx{pxtxEnableInternalIcons} : TPXMThumbnailOptionsEx{});
    v->AppendImage(0);  // no file and no picture
    v->Invalidate();
    // The back buffer is read below, so the requested paint has to be handled first.
    Pump();
    int32_t w, h, skyPixels = 0;
    v->GetCellSize(1, w, h);
    // The view is not scrolled, so the entry's position serves directly as its position in the
    // back buffer.
    for (int32_t y = v->ImageY(0); y < v->ImageY(0) + h; ++y)
      for (int32_t x = v->ImageX(0); x < v->ImageX(0) + w; ++x) {
        const TColorRef c = GetPixel(v->BackBuffer()->Canvas()->Handle(), x, y);
        // Scaling may shift the colours a little, so 3 steps either way are allowed per channel:
        // 168, 203, 229 counts, 165, 200, 230 does not. White is 85 away in red.
        skyPixels += std::abs(GetRValue(c) - sky[0]) <= 3 && std::abs(GetGValue(c) - sky[1]) <= 3 &&
                     std::abs(GetBValue(c) - sky[2]) <= 3;
      }
    // An eighth is a low bar that leaves room for the rest of the picture: a cell of 80 x 80 needs
    // more than 800 sky pixels.
    if (internal) EXPECT_GT(skyPixels, w * h / 8);
    else EXPECT_EQ(skyPixels, 0);
    // Asked again for the same area, the kept copy serves.
    if (internal) {
      int32_t bw, bh;
      v->GetCellSize(0, bw, bh);
      TPXBitmap* kept = v->PlaceholderPicture(bw, bh);
      ASSERT_NE(kept, nullptr);
      // The same pointer, not merely an equal picture, shows that nothing was drawn anew.
      EXPECT_EQ(v->PlaceholderPicture(bw, bh), kept);
      // The picture keeps its proportions, so it need fill the area in one direction only.
      EXPECT_TRUE(kept->Width() == bw || kept->Height() == bh);
    }
    delete v;
  }
}

TEST_F(MViewIcons, TextsTakeTheDesktopsNames) {
  TPixoranMView* v = NewView(400, 300);
  const std::string png = dir_.File("red.png");
  TPixoranIO::CreateForBitmap(Solid(8, 8, TRGB{0, 0, 255}).get())->SaveToFile(png, pxftPNG);
  const std::string folder = dir_.File("Holiday 2026");
  ForceDirectories(folder);
  struct TCase {
    std::string File;
    uint8_t Kind;
    std::string Macro, Expected;
  } cases[] = {
      {png, 0, "$PXM_FILETYPE$", "PNG image"},
      {png, 0, "$pxm_filetype$", "PNG image"},
      {dir_.File("gone.png"), 0, "$PXM_FILETYPE$", ""},
      {folder, 2, "$PXM_FILENAME$", "Holiday 2026"},
      {PXF_DRIVES_FOLDER, 0, "$PXM_FILENAME$", "This PC"},
      {PXF_DRIVES_FOLDER, 0, "$PXM_FILENAMENOEXT$", "This PC"},
  };
  // Macro names match in capitals or small letters. A file that is not there has no type text, and
  // the computer folder gives its desktop name with or without the extension asked for.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File + " " + c.Macro);
    v->Clear();
    const int32_t at = v->AppendImage(0);
    v->SetImageFileName(at, c.File);
    v->ImageInfo(at)->ViewValue2 = c.Kind;
    std::string text;
    v->ExpandText(c.Macro, at, text, pxdtNone);
    EXPECT_EQ(text, c.Expected);
  }
  v->Clear();
  v->SetImageFileName(v->AppendImage(0), png);
  // The entry has no text of its own, so position 1, the bottom line, falls back to this default.
  v->SetDefaultBottomText(pxdtFileType);
  std::string text;
  v->GetText(0, 1, text, false);
  EXPECT_EQ(text, "PNG image");
}

}  // namespace

TEST_F(MViewIcons, WhileItLoadsAnEntryShowsItsTypesIconAtTwiceItsSize) {
  TPixoranMView* v = NewView(400, 300);
  v->SetBackground(clWhite);
  v->SetThumbnailOptionsEx({pxtxShowIconWhileLoading});
  v->AppendImage(0);
  v->SetImageFileName(0, dir_.File("junk.png"));
  TPXBitmap icon;
  GetFileIconBitmap(dir_.File("junk.png"), &icon);
  ASSERT_GT(icon.Width(), 0);
  // Drawn before any load: the cell shows the icon, kept in the cache for its type.
  TBitmap cell;
  cell.SetPixelFormat(pf24bit);
  cell.SetSize(400, 300);
  cell.Canvas()->Brush()->SetColor(clWhite);
  // The ground is plain white, so any other colour counted below was drawn by the view.
  cell.Canvas()->FillRect(TRect(0, 0, 400, 300));
  v->PaintThumbnail(&cell, v->ImageInfo(0), 0, false);
  // Still no picture in the entry: painting took the icon without loading the file.
  EXPECT_EQ(v->ImageInfo(0)->Image, nullptr);
  // The key is built from the extension in capitals, which is why other.png finds the same icon
  // next.
  ASSERT_GE(v->IconCache()->IndexOfKey(".PNG~F"), 0);
  TPXBitmap* kept = nullptr;
  ASSERT_TRUE(v->IconCache()->Lookup(0, "other.png", false, kept, false));
  int32_t bw, bh;
  v->GetCellSize(0, bw, bh);
  // Twice the icon's width, but no wider than the cell's picture area: with an area of 100, an
  // icon of 32 gives 64 and one of 64 gives 100.
  EXPECT_EQ(kept->Width(), std::min(2 * icon.Width(), bw));
  int32_t ink = 0;
  for (int32_t y = v->ImageY(0); y < v->ImageY(0) + 100; ++y)
    for (int32_t x = v->ImageX(0); x < v->ImageX(0) + 100; ++x)
      ink += GetPixel(cell.Canvas()->Handle(), x, y) != RGB(255, 255, 255) ? 1 : 0;
  EXPECT_GT(ink, kept->Width() * kept->Height() / 8);
}
