// The thumbnail view as painted: cell fills, the selection and its frame, pictures drawn once and
// kept, pictures read from files during the paint, and unreadable files taken out.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io/pixoranio.h"
#include "platform/gdi/WinGdi.h"
#include "tests/common/TestSupport.h"
#include "tests/mview/MViewTestSupport.h"

namespace {

class MViewPaint : public MViewTest {
 public:
  TPixoranMView* White(int32_t N) {
    TPixoranMView* v = NewView(400, 300);
    v->SetScrollBars(ssNone);
    v->SetBackground(clWhite);
    v->SetTabStop(true);
    v->SetThreadPoolSize(0);  // pictures are read during the paint: one pass shows them
    AddNamed(v, N);
    return v;
  }
  static void PaintNow(TPixoranMView* V) {
    V->Invalidate();
    Pump();
  }
  static TColorRef At(TPixoranMView* V, int32_t X, int32_t Y) {
    return GetPixel(V->BackBuffer()->Canvas()->Handle(), X, Y);
  }
  // Entries a.png, b.png (not a picture) and c.png, read during the paint; unreadable files go.
  static void ThreeFilesTheMiddleUnreadable(TPixoranMView* V, TestTempDir& Dir) {
    V->SetThreadPoolSize(0);
    WritePng(Dir.File("a.png"), 20, 20, TRGB{1, 2, 3});
    WritePng(Dir.File("c.png"), 20, 20, TRGB{1, 2, 3});
    TMemoryStream junk;
    junk.WriteBuffer("not a picture at all", 20);
    junk.SaveToFile(Dir.File("b.png"));
    for (const char* n : {"a.png", "b.png", "c.png"}) V->SetImageFileName(n[0] - 'a', Dir.File(n));
    V->SetIOOptionsEx({pxixRemoveCorrupted});
  }
};

}  // namespace

TEST_F(MViewPaint, CellsSelectionAndFrame) {
  TPixoranMView* v = White(3);
  v->SetThumbnailOptionsEx(v->ThumbnailOptionsEx() - pxtxStretchSmallImages);
  for (int32_t i = 0; i < 3; ++i) v->SetImageBitmap(i, Solid(50, 50, TRGB{0, 0, 255}).get());
  v->SetThumbnailsBackgroundSelected(clYellow);
  v->SetSelectionWidth(3);
  v->SetSelectedImage(1);
  v->SetFocus();
  PaintNow(v);
  // Cell 0 at (4, 4), 100 x 100: filled white, the 50 x 50 picture centred in it.
  EXPECT_EQ(At(v, 10, 10), RGB(255, 255, 255));
  EXPECT_EQ(At(v, 54, 54), RGB(255, 0, 0));
  EXPECT_NE(v->ImageRendered(0), nullptr);
  // Cell 1 at (108, 4): selected and focused, its frame on its edge.
  EXPECT_EQ(At(v, 114, 10), RGB(255, 255, 0));
  EXPECT_EQ(At(v, 108, 54), RGB(125, 162, 206));
  EXPECT_EQ(At(v, 158, 54), RGB(255, 0, 0));

  // Without the focus the selected cell turns cl3DLight.
  auto* other = new TPixoranMView(form_.get());
  other->SetParent(form_.get());
  other->SetBounds(420, 0, 100, 100);
  other->SetTabStop(true);
  other->SetFocus();
  Pump();
  PaintNow(v);
  EXPECT_EQ(At(v, 114, 10), RGB(212, 208, 200));
}

// A random walk through the entries (inserted, deleted, their pictures replaced), the selection,
// the scroll position, the thumbnail size, the borders, stretching, the zoom and the view's size:
// after every step the view paints what a fresh view given the same entries and settings paints.
// What the view keeps between paints (the drawn pictures, the layout) never shows an earlier
// state.
TEST_F(MViewPaint, ARandomWalkPaintsAsAFreshViewOfTheSameState) {
  std::mt19937 random(1216);
  const auto pick = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(random); };
  // A picture of random size with a colour per quarter, so that scaling and placing show.
  const auto picture = [&] {
    const int32_t w = pick(8, 150), h = pick(8, 150);
    auto b = TPXBitmap::CreateAllocated(w, h, px24RGB);
    const TRGB c[4] = {{uint8_t(pick(0, 255)), uint8_t(pick(0, 255)), 0}, {0, uint8_t(pick(0, 255)), 200},
                       {90, 0, uint8_t(pick(0, 255))}, {uint8_t(pick(0, 255)), 255, 255}};
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) b->SetPixel24(x, y, c[(y * 2 / h) * 2 + x * 2 / w]);
    return b;
  };
  TPixoranMView* v = White(0);
  for (int32_t i = 0; i < 8; ++i) v->SetImageBitmap(v->AppendImage(0), picture().get());
  const auto pixels = [](TPixoranMView* V) {
    TBitmap* b = V->BackBuffer();
    std::string s = std::to_string(b->Width()) + " x " + std::to_string(b->Height()) + ": ";
    for (int32_t y = 0; y < b->Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(b->ScanLineForRead(y));
      s.append(reinterpret_cast<const char*>(row), size_t(b->Width()) * (b->PixelFormat() == pf32bit ? 4 : 3));
    }
    return s;
  };
  const auto fresh = [&] {
    TPixoranMView* f = White(0);
    f->SetBounds(0, 320, v->Width(), v->Height());
    f->SetThumbWidth(v->ThumbWidth());
    f->SetThumbHeight(v->ThumbHeight());
    f->SetHorizBorder(v->HorizBorder());
    f->SetVertBorder(v->VertBorder());
    f->SetThumbnailOptionsEx(v->ThumbnailOptionsEx());
    f->SetZoom(v->Zoom());
    for (int32_t i = 0; i < v->GetImageCount(); ++i) {
      TPXBitmap* b = v->GetImageBitmap(i);
      f->SetImageBitmap(f->AppendImage(0), b);
      v->ReleaseImageBitmap(b, false);
    }
    f->SetSelectedImage(v->SelectedImage());
    f->SetViewXY(v->ViewX(), v->ViewY());
    PaintNow(f);
    return f;
  };
  for (int32_t step = 0; step < 80; ++step) {
    const int32_t action = pick(0, 9);
    const int32_t n = v->GetImageCount();
    switch (action) {
      case 0: v->InsertImage(pick(0, n), 0), v->SetImageBitmap(v->GetImageCount() - 1, picture().get()); break;
      case 1:
        if (n > 1) v->DeleteImage(pick(0, n - 1));
        break;
      case 2:
        if (n > 0) v->SetImageBitmap(pick(0, n - 1), picture().get());
        break;
      case 3: v->SetSelectedImage(pick(-1, n - 1)); break;
      case 4: {
        int32_t maxX, maxY;
        v->GetMaxViewXY(maxX, maxY);
        v->SetViewXY(0, pick(0, std::max(maxY, 0)));
        break;
      }
      case 5:
        v->SetThumbWidth(pick(40, 160));
        v->SetThumbHeight(pick(40, 160));
        break;
      case 6:
        v->SetHorizBorder(pick(0, 12));
        v->SetVertBorder(pick(0, 12));
        break;
      case 7: {
        TPXMThumbnailOptionsEx o = v->ThumbnailOptionsEx();
        if (o.Contains(pxtxStretchSmallImages)) o.Exclude(pxtxStretchSmallImages);
        else o.Include(pxtxStretchSmallImages);
        v->SetThumbnailOptionsEx(o);
        v->ClearRendered();  // the option itself leaves the drawn pictures as they are
        break;
      }
      case 8: v->SetZoom(pick(50, 150)); break;
      default: v->SetBounds(0, 0, pick(150, 420), pick(120, 300)); break;
    }
    PaintNow(v);
    TPixoranMView* f = fresh();
    ASSERT_TRUE(pixels(v) == pixels(f)) << "step " << step << ", action " << action << ", entries "
                                        << v->GetImageCount() << ", view " << v->ViewY() << " / " << f->ViewY()
                                        << ", sizes " << pixels(v).substr(0, 12) << " / " << pixels(f).substr(0, 12);
    delete f;
  }
}

// The selection frame is as wide as asked: across each side of the selected cell a run of that
// many pixels in the frame's colour, from the cell's edge pixel outwards.
TEST_F(MViewPaint, TheSelectionFrameIsAsWideAsAsked) {
  for (const int32_t width : {1, 3, 5}) {
    SCOPED_TRACE(width);
    TPixoranMView* v = White(3);
    v->SetSelectionWidth(width);
    v->SetSelectedImage(1);
    v->SetFocus();
    PaintNow(v);
    // The frame's pixels among the 17 from (X, Y) - 8 (DX, DY) on, against the run expected
    // from Edge - (width - 1) DX (Outward < 0) or from Edge (Outward > 0).
    auto check = [&](int32_t X, int32_t Y, int32_t DX, int32_t DY, int32_t Outward) {
      std::string seen, want;
      for (int32_t k = -8; k <= 8; ++k) {
        seen += At(v, X + k * DX, Y + k * DY) == RGB(125, 162, 206) ? '#' : '.';
        want += (Outward < 0 ? k > -width && k <= 0 : k >= 0 && k < width) ? '#' : '.';
      }
      EXPECT_EQ(seen, want) << X << "," << Y;
    };
    // Cell 1 spans 108 .. 207 and 4 .. 103.
    check(108, 54, 1, 0, -1);
    check(207, 54, 1, 0, 1);
    check(158, 4, 0, 1, -1);
    check(158, 103, 0, 1, 1);
    delete v;
  }
}

TEST_F(MViewPaint, FilesAreReadDuringThePaintOnceAndAgainAfterTheCacheWent) {
  TestTempDir dir;
  TPixoranMView* v = White(3);
  v->SetThreadPoolSize(0);
  v->SetStoreType(pxtFastThumb);
  const TRGB colours[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
  for (int32_t i = 0; i < 3; ++i) {
    const std::string name = dir.File("p" + std::to_string(i) + ".png");
    WritePng(name, 40, 30, colours[i]);
    v->SetImageFileName(i, name);
  }
  int32_t allDisplayed = 0;
  v->SetOnAllDisplayed(TNotifyEvent([&](TObject*) { ++allDisplayed; }));
  PaintNow(v);
  EXPECT_EQ(allDisplayed, 1);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Only the drawn picture is kept.
    EXPECT_EQ(v->ImageInfo(i)->Image, nullptr);
    ASSERT_NE(v->ImageRendered(i), nullptr);
    EXPECT_EQ(v->ImageOriginalWidth(i), 40);
  }
  EXPECT_EQ(At(v, 4 + 104 + 50, 54), RGB(0, 255, 0));
  PaintNow(v);
  EXPECT_EQ(allDisplayed, 1);

  v->ClearRendered();
  EXPECT_EQ(v->ImageRendered(1), nullptr);
  PaintNow(v);
  ASSERT_NE(v->ImageRendered(1), nullptr);
  EXPECT_EQ(At(v, 4 + 104 + 50, 54), RGB(0, 255, 0));
}

TEST_F(MViewPaint, EntriesThatReplaceClearedOnesAreToldAllDisplayedOnceMore) {
  TestTempDir dir;
  TPixoranMView* v = White(2);
  const auto name = [&](int32_t i) {
    const std::string n = dir.File("p" + std::to_string(i) + ".png");
    WritePng(n, 40, 30, TRGB{0, uint8_t(60 * i), 0});
    return n;
  };
  for (int32_t i = 0; i < 2; ++i) v->SetImageFileName(i, name(i));
  int32_t allDisplayed = 0;
  v->SetOnAllDisplayed(TNotifyEvent([&](TObject*) { ++allDisplayed; }));
  PaintNow(v);
  EXPECT_EQ(allDisplayed, 1);
  // New entries, read during their first pass: that pass shows them all for the first time.
  v->Clear();
  PaintNow(v);
  EXPECT_EQ(allDisplayed, 1);
  AddNamed(v, 3);
  for (int32_t i = 0; i < 3; ++i) v->SetImageFileName(i, name(i + 2));
  PaintNow(v);
  EXPECT_EQ(allDisplayed, 2);
  PaintNow(v);
  EXPECT_EQ(allDisplayed, 2);
}

// After a pass the pictures of entries more than 15 before the first visible one or after the
// last give their memory back; those within 15, the selected one and one that could not be read
// again keep theirs.
TEST_F(MViewPaint, PicturesFarFromTheVisibleOnesGoAfterAPass) {
  TPixoranMView* v = White(300);
  v->LockUpdate();
  for (int32_t i = 0; i < 300; ++i) v->SetImageBitmap(i, Solid(8, 8, TRGB{0, 0, 255}).get());
  v->SetImageFileName(20, "");
  v->UnlockUpdate();
  v->SetSelectedImage(280);
  v->SetViewY(v->ImageY(150));
  PaintNow(v);
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < 300; ++i)
    if (v->IsImageVisible(i)) {
      if (first < 0) first = i;
      last = i;
    }
  ASSERT_GT(first - 15, 21);
  ASSERT_LT(last + 15, 279);
  for (int32_t i = 0; i < 300; ++i) {
    const bool kept = (i >= first - 15 && i <= last + 15) || i == 20 || i == 280;
    EXPECT_EQ(v->ImageInfo(i)->Image != nullptr, kept) << i << " of visible " << first << " .. " << last;
  }
}

TEST_F(MViewPaint, UnreadableFilesAreRemovedWhenAsked) {
  TestTempDir dir;
  TPixoranMView* v = White(3);
  ThreeFilesTheMiddleUnreadable(v, dir);
  PaintNow(v);
  ASSERT_EQ(v->GetImageCount(), 2);
  EXPECT_EQ(v->ImageFileName(1), dir.File("c.png"));
  EXPECT_NE(v->ImageRendered(1), nullptr);
  // c.png moved up into the second cell, and is drawn there.
  EXPECT_EQ(v->ImageX(1), 108);
  EXPECT_EQ(v->ImageY(1), 4);
  PaintNow(v);
  EXPECT_EQ(At(v, 158, 54), RGB(3, 2, 1));
}

TEST_F(MViewPaint, ColumnHeadersTakeTheirWords) {
  TPixoranMView* v = White(3);
  v->SetViewStyleIndex(0);  // columns: file name, creation date and time, properties
  std::vector<std::pair<int32_t, std::string>> titles;
  v->SetOnGetText(TPXGetTextEvent([&](TObject*, int32_t Index, TPXMTextPos Position, std::string& Text) {
    if (Index != -1) return;
    titles.emplace_back(Position, Text);
    if (Position == 1) Text.clear();
  }));
  PaintNow(v);
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {0, "Filename"}, {2, "Date Created"}, {1, "Properties"}};
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(std::vector(titles.end() - 3, titles.end()), expected);
  EXPECT_GT(v->HeaderRight(0), 0);
  EXPECT_GT(v->HeaderRight(2), v->HeaderRight(0));
  EXPECT_EQ(v->HeaderRight(1), 0);  // emptied by the handler
  // The title's pixels lie in the header band, above the first row.
  bool ink = false;
  for (int32_t x = 0; x < v->HeaderRight(0) && !ink; ++x)
    for (int32_t y = 0; y < v->GetHeaderHeight() && !ink; ++y) ink = At(v, x, y) != RGB(255, 255, 255);
  EXPECT_TRUE(ink);
  EXPECT_GE(v->ImageY(0), v->GetHeaderHeight());
}

// Every default text kind titles its column with its word, in whichever of the three columns it
// stands.
TEST_F(MViewPaint, EveryDefaultTextKindTitlesItsColumn) {
  TPixoranMView* v = White(3);
  v->SetViewStyleIndex(0);
  const std::pair<TPXPixoranMViewDefaultText, const char*> cases[] = {
      {pxdtNone, "Caption"},
      {pxdtFilename, "Filename"},
      {pxdtFilenameNoExt, "Filename"},
      {pxdtFilePath, "Folder"},
      {pxdtImageDimensions, "Dimensions"},
      {pxdtImageDimAndSize, "Properties"},
      {pxdtFileSize, "Size"},
      {pxdtFileCreateDate, "Date Created"},
      {pxdtFileCreateDateTime, "Date Created"},
      {pxdtFileCreateDateAndSize, "Date Created"},
      {pxdtFileEditDate, "Date Modified"},
      {pxdtFileEditDateTime, "Date Modified"},
      {pxdtFileEditDateAndSize, "Date Modified"},
      {pxdtFileType, "Type"},
      {pxdtFileExt, "Type"},
      {pxdtLayerName, "Name"},
      {pxdtLayerDescription, "Description"},
      {pxdtLayerKind, "Type"},
      {pxdtLayerPosition, "Position"},
      {pxdtLayerSize, "Size"},
      {pxdtLayerSizeAndPos, "Position"},
      {pxdtLayerNameKind, "Name"},
      {pxdtLayerNameInfo, "Name"},
      {pxdtCustom, "Caption"},
  };
  std::string titles[3];
  v->SetOnGetText(TPXGetTextEvent([&](TObject*, int32_t Index, TPXMTextPos Position, std::string& Text) {
    if (Index == -1) titles[Position] = Text;
  }));
  int32_t k = 0;
  for (const auto& [kind, word] : cases) {
    const int32_t position = k++ % 3;
    SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " in column " + std::to_string(position));
    v->SetDefaultTopText(position == 0 ? kind : pxdtFilename);
    v->SetDefaultBottomText(position == 1 ? kind : pxdtFilename);
    v->SetDefaultInfoText(position == 2 ? kind : pxdtFilename);
    for (std::string& t : titles) t.clear();
    PaintNow(v);
    EXPECT_EQ(titles[position], word);
  }
}

TEST_F(MViewPaint, AnUnreadableFileWithoutIconsShowsAQuestionMark) {
  TestTempDir dir;
  TPixoranMView* v = White(1);
  v->SetThreadPoolSize(0);
  v->SetThumbnailOptionsEx({});
  TMemoryStream junk;
  junk.WriteBuffer("not a picture at all", 20);
  junk.SaveToFile(dir.File("b.png"));
  v->SetImageFileName(0, dir.File("b.png"));
  PaintNow(v);
  EXPECT_EQ(v->ImageInfo(0)->ViewValue2, 1);
  // The blue mark over its grey shadow, 3 pixels right and down.
  int32_t blue = 0, shadowed = 0;
  for (int32_t y = 4; y < 104; ++y)
    for (int32_t x = 4; x < 104; ++x) {
      if (At(v, x, y) != RGB(0, 0, 255)) continue;
      ++blue;
      shadowed += At(v, x + 3, y + 3) == RGB(128, 128, 128) ? 1 : 0;
    }
  EXPECT_GT(blue, 50);
  EXPECT_GT(shadowed, 5);
  EXPECT_EQ(At(v, 6, 6), RGB(255, 255, 255));
}

TEST_F(MViewPaint, DisabledCellsTakeGreyFramesAndTexts) {
  TPixoranMView* v = White(2);
  v->SetThumbnailsBorderWidth(1);
  v->SetThumbnailsBorderColor(clRed);
  v->SetDefaultBottomText(pxdtFilename);
  v->SetImageFileName(0, "WWWWWWWW.png");
  v->SetEnabled(false);
  PaintNow(v);
  EXPECT_EQ(At(v, 54, 4), RGB(128, 128, 128));
  // The name's strokes are grey, never the font's black.
  int32_t grey = 0, black = 0;
  for (int32_t y = 80; y < 104; ++y)
    for (int32_t x = 6; x < 102; ++x) {
      grey += At(v, x, y) == RGB(128, 128, 128) ? 1 : 0;
      black += At(v, x, y) == RGB(0, 0, 0) ? 1 : 0;
    }
  EXPECT_GT(grey, 20);
  EXPECT_EQ(black, 0);
}

TEST_F(MViewPaint, CheckBoxesAreTheFrameControlsCheckBox) {
  for (const bool checked : {false, true}) {
    SCOPED_TRACE(checked);
    TPixoranMView* v = White(2);
    v->SetCheckboxes(pxcbAlways);
    v->SetChecked(0, checked);
    PaintNow(v);
    TBitmap expected;
    expected.SetPixelFormat(pf24bit);
    expected.SetSize(13, 13);
    TRect r(0, 0, 13, 13);
    DrawFrameControl(expected.Canvas()->Handle(), r, DFC_BUTTON, DFCS_BUTTONCHECK | (checked ? DFCS_CHECKED : 0));
    // Cell 0 lies at (4, 4): its box at (4, 4) in the cell.
    for (int32_t y = 0; y < 13; ++y)
      for (int32_t x = 0; x < 13; ++x)
        ASSERT_EQ(At(v, 8 + x, 8 + y), GetPixel(expected.Canvas()->Handle(), x, y)) << x << "," << y;
    EXPECT_EQ(At(v, 8 + 14, 8), RGB(255, 255, 255));
    delete v;
  }
}

TEST_F(MViewPaint, TheRubberBandIsTranslucentWithASolidEdge) {
  TPixoranMView* v = White(12);
  v->SetEnableMultiSelect(true);
  v->SetMultiSelectionOptions({pxmoRegion});
  v->SetImageBitmap(5, Solid(20, 20, TRGB{255, 0, 0}).get());
  PaintNow(v);
  const TPXVirtualImage rendered = v->ImageRendered(5);
  ASSERT_NE(rendered, nullptr);
  MouseDown(v, 20, 20);
  MouseMove(v, 150, 150, {ssLeft});
  // On the window at once, and the drawn pictures are kept.
  EXPECT_EQ(Pixel(v, 20, 60), RGB(79, 102, 133));
  EXPECT_EQ(v->ImageRendered(5), rendered);
  Pump();
  // Inside: (79, 102, 133) at 128 over white; the edge: the colour itself.
  const TColorRef inside = At(v, 60, 30);
  const int32_t expected[3] = {(79 * 128 + 255 * 127) / 255, (102 * 128 + 255 * 127) / 255,
                               (133 * 128 + 255 * 127) / 255};
  EXPECT_NEAR(GetRValue(inside), expected[0], 1);
  EXPECT_NEAR(GetGValue(inside), expected[1], 1);
  EXPECT_NEAR(GetBValue(inside), expected[2], 1);
  EXPECT_EQ(At(v, 20, 60), RGB(79, 102, 133));
  EXPECT_EQ(At(v, 60, 20), RGB(79, 102, 133));
  MouseUp(v, 150, 150);
  EXPECT_NE(Pixel(v, 20, 60), RGB(79, 102, 133));
  EXPECT_EQ(v->ImageRendered(5), rendered);
  Pump();
  PaintNow(v);
  EXPECT_NE(At(v, 20, 60), RGB(79, 102, 133));
  EXPECT_EQ(v->MultiSelectedImagesCount(), 4);
}

TEST_F(MViewPaint, TheDrawHooksSeeAndChangeEachCell) {
  TPixoranMView* v = White(2);
  v->SetThumbnailOptionsEx(v->ThumbnailOptionsEx() - pxtxStretchSmallImages);
  v->SetImageBitmap(0, Solid(40, 20, TRGB{0, 0, 255}).get());
  std::vector<std::string> log;
  v->SetOnBeforeImageDraw(TPXImageDrawEvent([&](TObject*, int32_t i, int32_t x, int32_t y, TCanvas*) {
    log.push_back("before" + std::to_string(i) + "@" + std::to_string(x) + "," + std::to_string(y));
  }));
  v->SetOnGetColors(TPXGetColorsEvent([&](TObject*, int32_t i, bool, bool, TColor& fill, TPXBackgroundStyle&,
                                          TColor& frame, int32_t& width) {
    if (i != 1) return;
    fill = clLime;
    frame = clRed;
    width = 2;
  }));
  TRect picture;
  v->SetOnImageDraw2(TPXImageDraw2Event([&](TObject*, int32_t i, int32_t, int32_t, const TRect& r, TCanvas*) {
    log.push_back("after" + std::to_string(i));
    if (i == 0) picture = r;
  }));
  std::vector<std::pair<int32_t, int32_t>> progress;
  v->SetOnDrawProgress(TPXMProgressEvent([&](TObject*, int32_t per, int32_t idx) { progress.emplace_back(per, idx); }));
  PaintNow(v);
  EXPECT_EQ(log, (std::vector<std::string>{"before0@4,4", "after0", "before1@108,4", "after1"}));
  EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {50, 1}, {100, 0}}));
  EXPECT_EQ(picture, TRect(34, 44, 74, 64));
  // A handler that changes the picture's size has it drawn at the new size.
  v->SetOnImageOut(TPXImageOutEvent([](TObject*, int32_t i, TPXBitmap* b) {
    if (i == 0) b->Resample(20, 40, rfNearest, false, false);
  }));
  v->ClearRendered();
  PaintNow(v);
  EXPECT_EQ(picture, TRect(44, 34, 64, 74));
  EXPECT_EQ(At(v, 112, 10), RGB(0, 255, 0));
  EXPECT_EQ(At(v, 158, 3), RGB(255, 0, 0));
}

TEST_F(MViewPaint, SoftShadowAndInternalBorderFrameThePicture) {
  TPixoranMView* v = White(1);
  v->SetThumbnailOptionsEx(v->ThumbnailOptionsEx() - pxtxStretchSmallImages);
  v->SoftShadow()->Enabled = 1;
  v->SetThumbnailsInternalBorder(true);
  v->SetThumbnailsInternalBorderColor(clLime);
  v->SetImageBitmap(0, Solid(40, 40, TRGB{255, 0, 0}).get());
  PaintNow(v);
  const TRect r = v->ImageInfo(0)->ImageRect;
  EXPECT_EQ(r.Width(), 40);
  EXPECT_GT(r.Left, 0);
  // Drawn centred with its shadow: the blue square, a red line round it, and below right a
  // shadow darker than the white cell.
  TPXVirtualImage rendered = v->ImageRendered(0);
  ASSERT_NE(rendered, nullptr);
  TPXBitmap* b = v->ImageCache()->GetBitmap(rendered);
  const int32_t px = 4 + (100 - b->Width()) / 2, py = 4 + (100 - b->Height()) / 2;
  v->ImageCache()->ReleaseBitmap(b, false);
  const int32_t l = px + r.Left, t = py + r.Top;
  EXPECT_EQ(At(v, l + 20, t + 20), RGB(0, 0, 255));
  EXPECT_EQ(At(v, l, t), RGB(0, 0, 255));
  EXPECT_EQ(At(v, l + 20, t - 1), RGB(0, 255, 0));
  EXPECT_EQ(At(v, l + 40, t + 40), RGB(0, 255, 0));
  const TColorRef shadow = At(v, l + 42, t + 42);
  EXPECT_LT(GetRValue(shadow), 250);
  EXPECT_EQ(GetRValue(shadow), GetBValue(shadow));
  EXPECT_EQ(At(v, l - 4, t - 4), RGB(255, 255, 255));
}

TEST_F(MViewPaint, TheWideStyleWritesItsTextsBesideThePicture) {
  TPixoranMView* v = White(1);
  v->SetStyle(pxmsFlatAndWide);
  v->SetDefaultTopText(pxdtFilename);
  v->SetImageFileName(0, "MMMMMMMM.png");
  PaintNow(v);
  const int32_t t = v->GetSideTextWidth();
  ASSERT_GT(t, 0);
  int32_t w, h;
  v->GetCellSize(1, w, h);
  int32_t ink = 0;
  for (int32_t y = 4; y < 4 + h; ++y)
    for (int32_t x = 4 + w - t; x < 4 + w; ++x) ink += At(v, x, y) != RGB(255, 255, 255) ? 1 : 0;
  EXPECT_GT(ink, 20);
}

TEST_F(MViewPaint, InTheSingleModeAnUnreadableFileRemovesItselfNotTheFirst) {
  TestTempDir dir;
  TPixoranMView* v = White(3);
  ThreeFilesTheMiddleUnreadable(v, dir);
  v->SetDisplayMode(mdSingle);
  v->SetCurrentFrame(1);
  PaintNow(v);
  ASSERT_EQ(v->GetImageCount(), 2);
  EXPECT_EQ(v->ImageFileName(0), dir.File("a.png"));
  EXPECT_EQ(v->ImageFileName(1), dir.File("c.png"));
}

TEST_F(MViewPaint, LinesShowTheirOwnTextElseTheDefaultAndTheNamesStyleOneLine) {
  TPixoranMView* v = White(1);
  v->SetImageFileName(0, "/p/x.jpg");
  v->SetDefaultBottomText(pxdtFilename);
  std::string t;
  v->GetText(0, 1, t);
  EXPECT_EQ(t, "x.jpg");
  v->SetImageBottomText(0, "mine");
  v->GetText(0, 1, t);
  EXPECT_EQ(t, "mine");

  // The names style draws one line: the bottom text, else the top, else the info text.
  struct Case {
    const char *Top, *Bottom, *Info, *Shown;
  };
  const Case cases[] = {{"T", "B", "I", "B"}, {"T", "", "I", "T"}, {"", "", "I", "I"}};
  v->SetDefaultBottomText(pxdtNone);
  v->SetStyle(pxmsFilenames);
  for (const Case& c : cases) {
    v->SetImageTopText(0, c.Top);
    v->SetImageBottomText(0, c.Bottom);
    v->SetImageInfoText(0, c.Info);
    std::vector<std::pair<int32_t, std::string>> drawn;
    v->SetOnGetTextEx(TPXGetTextExEvent([&](TObject*, int32_t Index, TPXMTextPos Position, std::string& Text, TFont*,
                                            TBrushStyle&, TColor&, TPXMTruncSide&) {
      if (Index == 0) drawn.emplace_back(Position, Text);
    }));
    PaintNow(v);
    EXPECT_EQ(drawn, (std::vector<std::pair<int32_t, std::string>>{{1, c.Shown}})) << c.Shown;
  }
}

TEST_F(MViewPaint, AnotherFrameComesThroughTheTransitionOnTheClock) {
  TPixoranMView* v = White(2);
  v->SetImageBitmap(0, Solid(100, 100, TRGB{0, 0, 255}).get());
  v->SetImageBitmap(1, Solid(100, 100, TRGB{255, 0, 0}).get());
  v->SetDisplayMode(mdSingle);
  v->SetTransitionEffect(pxttCrossDissolve);
  v->SetTransitionDuration(1000);
  PaintNow(v);
  const int32_t x = v->ImageX(0) + 50, y = v->ImageY(0) + 50;
  EXPECT_EQ(Pixel(v, x, y), RGB(255, 0, 0));
  v->SetCurrentFrame(1);
  AdvanceTime(500);
  const TColorRef middle = Pixel(v, x, y);
  EXPECT_GT(GetRValue(middle), 40);
  EXPECT_GT(GetBValue(middle), 40);
  AdvanceTime(600);
  Pump();
  EXPECT_EQ(v->DisplayImage(), 1);
  EXPECT_EQ(Pixel(v, x, y), RGB(0, 0, 255));
}

TEST_F(MViewPaint, ThePaintReadsTheSelectedPictureNowAndHandsTheOthersToTheLoaders) {
  TestTempDir dir;
  TPixoranMView* v = White(6);
  v->SetThreadPoolSize(2);
  for (int32_t i = 0; i < 6; ++i) {
    const std::string name = dir.File("p" + std::to_string(i) + ".png");
    WritePng(name, 30, 20, TRGB{0, uint8_t(40 * i), 0});
    v->SetImageFileName(i, name);
  }
  v->SetSelectedImage(3);
  int32_t allDisplayed = 0;
  v->SetOnAllDisplayed(TNotifyEvent([&](TObject*) { ++allDisplayed; }));
  PaintNow(v);
  EXPECT_NE(v->ImageRendered(3), nullptr);
  // The loaders finish the others; a later pass finds every one and says so once.
  auto done = [&] {
    for (int32_t i = 0; i < 6; ++i)
      if (!v->ImageRendered(i)) return false;
    return true;
  };
  for (int32_t round = 0; round < 4000 && !done(); ++round) {
    Pump();
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(done());
  PaintNow(v);
  EXPECT_EQ(allDisplayed, 1);
  EXPECT_EQ(At(v, v->ImageX(3) + 50, v->ImageY(3) + 50), RGB(0, 120, 0));
}
