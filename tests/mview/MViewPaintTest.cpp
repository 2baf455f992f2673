// The thumbnail view as painted: cell fills, the selection and its frame, pictures drawn once and
// kept, pictures read from files during the paint, and unreadable files taken out.
#include <gtest/gtest.h>

#include <string>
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
  // A PNG of W x H in one colour, written by the library's own writer.
  static void WritePng(const std::string& Name, int32_t W, int32_t H, TRGB Colour) {
    auto b = Solid(W, H, Colour);
    TPixoranIO::CreateForBitmap(b.get())->SaveToFile(Name, pxftPNG);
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

TEST_F(MViewPaint, UnreadableFilesAreRemovedWhenAsked) {
  TestTempDir dir;
  TPixoranMView* v = White(3);
  v->SetThreadPoolSize(0);
  WritePng(dir.File("a.png"), 20, 20, TRGB{1, 2, 3});
  WritePng(dir.File("c.png"), 20, 20, TRGB{1, 2, 3});
  TMemoryStream junk;
  junk.WriteBuffer("not a picture at all", 20);
  junk.SaveToFile(dir.File("b.png"));
  for (const char* n : {"a.png", "b.png", "c.png"}) v->SetImageFileName(n[0] - 'a', dir.File(n));
  v->SetIOOptionsEx({pxixRemoveCorrupted});
  PaintNow(v);
  ASSERT_EQ(v->GetImageCount(), 2);
  EXPECT_EQ(v->ImageFileName(1), dir.File("c.png"));
  EXPECT_NE(v->ImageRendered(1), nullptr);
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
