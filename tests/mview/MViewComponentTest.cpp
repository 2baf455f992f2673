// The thumbnail view as a component: defaults, entries and selection, events of user actions,
// texts, and its two caches.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/hypxutils_text.h"
#include "io/pixoranio.h"
#include "io/pxioparams.h"
#include "platform/forms/FormLoader.h"
#include "tests/common/TestSupport.h"
#include "tests/mview/MViewTestSupport.h"

namespace {

// A GIF of three 1 x 1 frames.
std::string ThreeFrameGif() {
  // The pieces that hold zero bytes are built with an explicit length, because a string made from
  // a plain literal would end at its first zero. The length must be changed together with the
  // bytes.
  std::string g = "GIF89a";
  g += std::string("\x01\x00\x01\x00\x80\x00\x00", 7);           // 1 x 1, two global colours
  g += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);               // black, white
  for (int i = 0; i < 3; ++i)
    g += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
  // The semicolon is the trailer that ends a GIF stream.
  g += ";";
  return g;
}

// The bytes are written by count, so zero bytes inside the string reach the file.
void WriteFile(const std::string& Name, const std::string& Bytes) {
  TMemoryStream ms;
  ms.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  ms.SaveToFile(Name);
}

}  // namespace

TEST_F(MViewTest, DefaultsAndFormDescription) {
  TPixoranMView* v = NewView(180, 90);
  // A view made without NewView shows the component's own default size, which a size passed in by
  // the test could not prove.
  TPixoranMView fresh(nullptr);
  EXPECT_EQ(fresh.Width(), 180);
  EXPECT_EQ(fresh.Height(), 90);
  struct Int {
    const char* name;
    int32_t value, expected;
  };
  // Each row pairs a value read now with its default; the name only labels a failure. A -1 here is
  // the stored default itself, not a computed size.
  for (const Int& c : {Int{"ThumbWidth", v->ThumbWidth(), 100}, Int{"ThumbHeight", v->ThumbHeight(), 100},
                       Int{"HorizBorder", v->HorizBorder(), 4}, Int{"VertBorder", v->VertBorder(), 4},
                       Int{"RightGap", v->RightGap(), -1}, Int{"ThreadPoolSize", v->ThreadPoolSize(), 5},
                       Int{"GridWidth", v->GridWidth(), -1}, Int{"SelectionColor", v->SelectionColor(), 0x00CEA27D},
                       Int{"wheel value", v->MouseWheelParams()->Value(), 8},
                       Int{"alt wheel value", v->MouseWheelParamsAlt()->Value(), 8}}) {
    EXPECT_EQ(c.value, c.expected) << c.name;
  }
  EXPECT_EQ(v->ThumbnailOptionsEx(), (TPXMThumbnailOptionsEx{pxtxShowIconForUnknownFormat, pxtxShowIconWhileLoading,
                                                             pxtxEnableInternalIcons, pxtxStretchSmallImages}));
  EXPECT_EQ(v->MouseWheelParams()->Action(), pxmwVScroll);
  EXPECT_EQ(v->MouseWheelParamsAlt()->Action(), pxmwZoom);
  EXPECT_EQ(v->MouseWheelParamsAlt()->Variation(), pxmwPercentage);
  // The setter accepts a value but does not change what the getter reports, so a version stored in
  // a form description cannot override the component's own.
  v->SetPixoranVersion("1.0");
  EXPECT_EQ(v->PixoranVersion(), "8.7.6");

  // The obsolete properties of older descriptions.
  TPixoranMView stored(nullptr);
  // DrawImageBackground has to arrive as a thumbnail option, and FlatScrollBars only has to be
  // accepted. ThumbWidth comes last to show that loading goes on after the two old names.
  LoadFormFromText(&stored,
                   "object MView1: TPixoranMView\n  DrawImageBackground = True\n  FlatScrollBars = True\n"
                   "  ThumbWidth = 64\nend\n");
  EXPECT_TRUE(stored.ThumbnailOptionsEx().Contains(pxtxFillWithImgBackground));
  EXPECT_EQ(stored.ThumbWidth(), 64);
}

TEST_F(MViewTest, DeletingAndInsertingKeepTheSelectionOnItsPicture) {
  TPixoranMView* v = NewView(300, 200);
  AddNamed(v, 5);
  v->SetSelectedImage(4);
  ASSERT_TRUE(v->DeleteImage(4));
  // The selected entry was the last of five, so index 4 no longer exists and the selection steps
  // back to 3.
  EXPECT_EQ(v->SelectedImage(), 3);  // the new last

  v->SetSelectedImage(2);
  // Removing an entry in front of the selection shifts it from index 2 to 1. The file name is
  // compared because the index alone would not tell whether the same picture is still selected.
  ASSERT_TRUE(v->DeleteImage(0));
  EXPECT_EQ(v->ImageFileName(v->SelectedImage()), "f2.png");
  // Only three entries are left; an index out of range is answered with false and removes nothing.
  EXPECT_FALSE(v->DeleteImage(7));

  v->InsertImage(0, 1);  // something is selected: policy 1 leaves it
  EXPECT_EQ(v->ImageFileName(v->SelectedImage()), "f2.png");
  // With nothing selected, policy 1 selects the new entry, here index 1.
  v->DeselectNU();
  v->InsertImage(1, 1);
  EXPECT_EQ(v->SelectedImage(), 1);
  // Policy 0 does not select the new entry; the selected one is pushed from 1 to 2 by the
  // insertion before it.
  v->InsertImage(0, 0);
  EXPECT_EQ(v->SelectedImage(), 2);
}

TEST_F(MViewTest, FileFactsTextsAndFrames) {
  TestTempDir dir;
  TPixoranMView* v = NewView(300, 200);
  const int32_t missing = v->AppendImage(0);
  v->SetImageFileName(missing, dir.File("gone.png"));
  // A file that cannot be found gives 0 for both dates but -1 for the size, since 0 would be a
  // valid size for an empty file.
  EXPECT_EQ(v->ImageCreateDate(missing), 0);
  EXPECT_EQ(v->ImageEditDate(missing), 0);
  EXPECT_EQ(v->ImageFileSize(missing), -1);

  std::string text;
  // The second argument picks the text line; 3 is outside the accepted positions and raises
  // instead of returning an empty text.
  EXPECT_EQ(MessageOf<Exception>([&] { v->GetText(0, 3, text); }), "Invalid Pos");
  // The shortcut's own extension is dropped from the shown name, leaving the name of what it
  // points to. The file need not exist for this.
  v->SetImageFileName(missing, dir.File("x.jpg.LNK"));
  v->SetDefaultBottomText(pxdtFilename);
  v->GetText(0, 1, text);
  EXPECT_EQ(text, "x.jpg");
  // A text set on the entry wins over the view's default for the same line.
  v->SetImageBottomText(0, "custom");
  v->GetText(0, 1, text);
  EXPECT_EQ(text, "custom");

  const std::string gif = dir.File("a.gif");
  WriteFile(gif, ThreeFrameGif());
  int32_t added = 0, changed = 0;
  // The handlers are attached only now, so the entry appended earlier is not counted.
  v->SetOnImageAdded(TPXMViewImageNotifyEvent([&](TObject*, int32_t) { ++added; }));
  v->SetOnChanged(TNotifyEvent([&](TObject*) { ++changed; }));
  v->AddFileFrames(gif, false);
  // Three and not four: the entry already in the view is replaced by the frames. Each frame
  // becomes an entry of its own, named by the file, two colons and the frame number from 0.
  ASSERT_EQ(v->GetImageCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(v->ImageFileName(i), gif + "::" + std::to_string(i));
  EXPECT_EQ(added, 3);
  // Only a lower bound, because a change may also be announced for more than the three additions.
  EXPECT_GE(changed, 3);
}

TEST_F(MViewTest, LockUpdateLaysTheGridOutOnce) {
  TPixoranMView* v = NewView(300, 200);
  // The counter is read first because creating the view may already have laid out the grid; only
  // the difference belongs to the 1000 additions.
  const int32_t before = v->LayoutCount();
  AddNamed(v, 1000);
  EXPECT_EQ(v->LayoutCount() - before, 1);
  EXPECT_EQ(v->GetImageCount(), 1000);
}

TEST_F(MViewTest, ClearExKeepsTheEntriesAndEmptiesBothCaches) {
  TPixoranMView* v = NewView(300, 200);
  AddNamed(v, 3);
  auto red = Solid(8, 8, TRGB{0, 0, 255});
  v->StoreRendered(1, red.get());
  v->IconCache()->Store(red.get(), 1, false, "a.jpg");
  // Proves the rendered picture was really there, otherwise the checks after ClearEx would pass on
  // a cache that was never filled.
  ASSERT_NE(v->ImageRendered(1), nullptr);
  v->ClearEx(false, true);
  EXPECT_EQ(v->GetImageCount(), 3);
  EXPECT_EQ(v->ImageRendered(1), nullptr);
  EXPECT_EQ(v->ImageCache()->Count(), 0);
  EXPECT_EQ(v->IconCache()->Count(), 0);
}

TEST_F(MViewTest, OnlyUserActionsFireSelectionAndViewEvents) {
  // A view of 120 x 120 holds barely one thumbnail of the default 100 x 100, so 30 entries leave
  // plenty to scroll.
  TPixoranMView* v = NewView(120, 120);
  AddNamed(v, 30);
  std::vector<std::string> log;
  v->SetOnImageSelect(TPXImageSelectEvent([&](TObject*, int32_t i) { log.push_back("sel" + std::to_string(i)); }));
  v->SetOnImageDeselect(TPXImageSelectEvent([&](TObject*, int32_t i) { log.push_back("desel" + std::to_string(i)); }));
  v->SetOnViewChange(TViewChangeEvent([&](TObject*, int32_t c) { log.push_back("view" + std::to_string(c)); }));

  // Selection and position are changed from code here, which has to stay silent. Entry 4 is left
  // selected for the last step.
  v->SetSelectedImage(3);
  v->SetSelectedImage(4);
  v->SetViewY(50);
  EXPECT_TRUE(log.empty());

  // A scroll message counts as a user action, unlike the SetViewY call above.
  v->Perform(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(log, std::vector<std::string>{"view0"});
  log.clear();
  // The same setter fires once it runs inside AsUserAction, and the old entry is deselected before
  // the new one is selected.
  v->AsUserAction([&] { v->SetSelectedImage(5); });
  EXPECT_EQ(log, (std::vector<std::string>{"desel4", "sel5"}));
}

TEST_F(MViewTest, IconCacheKeysEvictionAndShadow) {
  TPixoranMView* v = NewView(300, 200);
  TPXCachedIconList* c = v->IconCache();
  auto icon = Solid(16, 16, TRGB{1, 2, 3});
  auto line = Solid(1, 16, TRGB{1, 2, 3});
  TPXBitmap* got = nullptr;

  // Icons are keyed by extension without regard to case, so three files share one entry and a name
  // never stored, d.jpg, finds it too.
  c->Store(icon.get(), 1, false, "a.JPG");
  c->Store(icon.get(), 1, false, "b.JPG");
  c->Store(icon.get(), 1, false, "c.jpg");
  EXPECT_EQ(c->Count(), 1);
  EXPECT_TRUE(c->Lookup(1, "d.jpg", false, got, false));
  EXPECT_EQ(got->Width(), 16);
  // The number is part of the key: an icon stored under 1 is not found under 0.
  EXPECT_FALSE(c->Lookup(0, "d.jpg", false, got, false));  // another purpose

  // Files of these types can each have an icon of their own, so one shared by extension would be
  // wrong for the next file.
  for (const char* name : {"a.exe", "b.lnk", "c.ico"}) {
    c->Store(icon.get(), 1, false, name);
    EXPECT_FALSE(c->Lookup(1, name, false, got, false)) << name;
  }
  // Neither of the next two calls may add an entry: the first picture is only one pixel wide, and
  // the second name has no extension to serve as a key.
  const int32_t stored = c->Count();
  c->Store(line.get(), 1, false, "x.png");
  c->Store(icon.get(), 1, false, "noext");
  EXPECT_EQ(c->Count(), stored);

  c->Clear();
  // 51 different extensions go into a cache that holds 50, so storing f.e50 pushes out f.e0 and
  // leaves f.e1 as the oldest.
  for (int i = 0; i < 51; ++i) c->Store(icon.get(), 1, false, "f.e" + std::to_string(i));
  EXPECT_EQ(c->Count(), 50);
  EXPECT_FALSE(c->Lookup(1, "f.e0", false, got, false));  // the oldest went
  EXPECT_TRUE(c->Lookup(1, "f.e1", false, got, false));

  // Cached icons were drawn without a shadow. The count is read after the lookup, by which time
  // the whole cache has been emptied, not just the entry asked for.
  v->SoftShadow()->Enabled = 1;
  EXPECT_FALSE(c->Lookup(1, "f.e1", false, got, false));
  EXPECT_EQ(c->Count(), 0);
}

TEST_F(MViewTest, SizeChangesEmptyTheRenderedCacheAndGapsTheIcons) {
  TPixoranMView* v = NewView(300, 200);
  AddNamed(v, 2);
  auto pic = Solid(8, 8, TRGB{9, 9, 9});
  // Puts one picture into each cache, so that a later miss can only come from the property change
  // in between.
  auto fill = [&] {
    v->StoreRendered(0, pic.get());
    v->IconCache()->Store(pic.get(), 1, false, "a.png");
  };
  fill();
  // A gap affects the icons but not the rendered thumbnails, whose size stays the same; a new
  // thumbnail width makes those useless as well.
  v->SetUpperGap(3);
  EXPECT_NE(v->ImageRendered(0), nullptr);
  EXPECT_EQ(v->IconCache()->Count(), 0);
  fill();
  v->SetThumbWidth(80);
  EXPECT_EQ(v->ImageRendered(0), nullptr);
}

TEST_F(MViewTest, ThumbnailStoreReducesToTheImageBox) {
  TPixoranMView* v = NewView(300, 200);
  // The store type is set before any picture, since the reduction takes place when a picture is
  // handed over.
  v->SetStoreType(pxtThumb);
  AddNamed(v, 4);
  v->SetImageBitmap(0, Solid(200, 100, TRGB{0, 0, 255}).get());
  // The box is 100 x 100, so 200 x 100 is halved to 100 x 50 with its proportions kept. The
  // original width is remembered separately.
  EXPECT_EQ(v->ImageWidth(0), 100);
  EXPECT_EQ(v->ImageHeight(0), 50);
  EXPECT_EQ(v->ImageOriginalWidth(0), 200);

  auto small = Solid(40, 30, TRGB{1, 2, 3});
  v->SetImageBitmap(1, small.get());
  EXPECT_EQ(v->ImageWidth(1), 100);  // stretched by default
  v->SetThumbnailOptionsEx(v->ThumbnailOptionsEx() - pxtxStretchSmallImages);
  // The picture is handed over again so that it is stored under the changed option; the 40 pixels
  // then stay as they are instead of growing by a factor of 2.5.
  v->SetImageBitmap(1, small.get());
  EXPECT_EQ(v->ImageWidth(1), 40);

  // A 1-bit picture becomes grey; an alpha channel is reduced with its opaque flag.
  auto mono = TPXBitmap::CreateAllocated(400, 400, px1g);
  // 400 x 400 shrinks to 100 x 100, so the pixel read at 10, 10 lies inside the result. Shrinking
  // blends pixels, and one bit could not hold the greys in between.
  v->SetImageBitmap(2, mono.get());
  TPXBitmap* grey = v->GetImageBitmap(2);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->PixelFormat(), px24RGB);
  const TRGB p = grey->GetPixelRGB(10, 10);
  EXPECT_TRUE(p.r == p.g && p.g == p.b);
  // Every bitmap taken with GetImageBitmap is given back this way, once its last use is over.
  v->ReleaseImageBitmap(grey, false);

  auto withAlpha = Solid(300, 300, TRGB{5, 5, 5});
  withAlpha->GetAlphaChannel()->Fill(255);
  // The flag is set apart from the values: filling with 255 makes the channel opaque, and this
  // call marks it so.
  withAlpha->GetAlphaChannel()->SetFull(true);
  v->SetImageBitmap(3, withAlpha.get());
  TPXBitmap* stored = v->GetImageBitmap(3);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Width(), 100);
  ASSERT_TRUE(stored->HasAlphaChannel());
  EXPECT_TRUE(stored->GetAlphaChannel()->Full());
  v->ReleaseImageBitmap(stored, false);
}

TEST_F(MViewTest, TheMultiImageComponentWorksOnTheViewsEntries) {
  TPixoranMView* v = NewView(300, 200);
  TPixoranMIO* mio = v->GetMIO();
  EXPECT_EQ(mio, v->MIO());
  // The component sees the view only through its IPXMIOView interface, and both work on one shared
  // list of bitmaps.
  EXPECT_EQ(mio->AttachedMView(), static_cast<IPXMIOView*>(v));
  EXPECT_EQ(mio->GetMultiBitmap(), v->GetMultiBitmap());
  mio->InsertImage(0);
  mio->InsertImage(1);
  EXPECT_EQ(v->GetImageCount(), 2);
  // Entries inserted through the component do not become selected, even in an empty view.
  EXPECT_EQ(v->SelectedImage(), -1);
  EXPECT_EQ(mio->GetParamsCount(), 2);
  ASSERT_NE(mio->GetParams(1), nullptr);
  mio->SetImage(1, Solid(6, 4, TRGB{7, 8, 9}).get());
  EXPECT_EQ(v->ImageWidth(1), 6);
  TPXBitmap* b = mio->GetBitmap(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Height(), 4);
  // The bitmap is released under the same index it was fetched with, after the last look at it.
  mio->ReleaseBitmap(1, b);
  const int32_t layouts = v->LayoutCount();
  mio->Update();
  EXPECT_GT(v->LayoutCount(), layouts);
  // A platform bitmap is taken as it is.
  TBitmap platform;
  platform.SetPixelFormat(pf24bit);
  platform.SetSize(10, 5);
  v->SetImage(0, &platform);
  EXPECT_EQ(v->ImageWidth(0), 10);
  // A null picture is ignored and the previous one of width 10 stays.
  v->SetImage(0, nullptr);
  EXPECT_EQ(v->ImageWidth(0), 10);
  // Once detached, the component falls back to a list of its own, which starts empty; the view's
  // two entries are not carried over.
  mio->SetAttachedMView(nullptr);
  EXPECT_NE(mio->GetMultiBitmap(), v->GetMultiBitmap());
  EXPECT_EQ(mio->GetMultiBitmap()->GetCount(), 0);
}

TEST_F(MViewTest, TextMacros) {
  TestTempDir dir;
  const std::string file = dir.File("photo.one.png");
  auto picture = Solid(40, 30, TRGB{1, 2, 3});
  WritePng(file, 40, 30, TRGB{1, 2, 3}, 1620328089);  // modified 2021-05-06 19:08:09 (tests run in UTC)
  TPixoranMView* v = NewView(300, 200);
  v->AppendImage(0);
  v->SetImageFileName(0, file);
  v->SetImageBitmap(0, picture.get());
  v->ImageInfo(0)->GetDictionary()->Parse(R"({"k":"v"})");
  // The size is taken from the file itself, because the length of a PNG depends on how it was
  // compressed.
  const std::string size = FileSizeToText(static_cast<int64_t>(std::filesystem::file_size(file)));
  // Expands a text for entry 0; Kind is the default used when the text itself yields nothing.
  auto expand = [&](const std::string& Text, TPXPixoranMViewDefaultText Kind = pxdtNone) {
    std::string r;
    v->ExpandText(Text, 0, r, Kind);
    return r;
  };
  // The creation date cannot be set by the test, so the macro's own answer serves as the expected
  // part of the combined texts. The check for an empty result keeps those cases from passing on
  // nothing.
  const std::string created = expand("$PXM_FILECREATEDATE$");
  const std::string edited = expand("$PXM_FILEEDITDATE$");
  EXPECT_FALSE(created.empty());
  struct Case {
    const char* text;
    std::string expected;
  };
  // Macros are matched in either case but only at the start of the text, so a leading x leaves the
  // whole text as it is. Only the last extension is cut off, giving photo.one, and a dictionary
  // key works with or without quotes.
  const Case cases[] = {
      {"$PXM_FILENAME$", "photo.one.png"},
      {"$pxm_filename$", "photo.one.png"},
      {"x$PXM_FILENAME$", "x$PXM_FILENAME$"},
      {"$PXM_FILENAMENOEXT$", "photo.one"},
      {"$PXM_FILEPATH$", dir.Path()},
      {"$PXM_IMAGE_DIMENSIONS$", "40 x 30"},
      {"$PXM_IMAGE_DIM_AND_SIZE$", "40 x 30, " + size},
      {"$PXM_FILESIZE$", size},
      {"$PXM_FILECREATEDATE_AND_SIZE$", created + ", " + size},
      {"$PXM_FILEEDITDATE_AND_SIZE$", edited + ", " + size},
      {"$PXM_FILEEXT$", "PNG"},
      {"$PXM_IMAGEDICT$\"k\"", "v"},
      {"$PXM_IMAGEDICT$k", "v"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(c.text), c.expected) << c.text;
  EXPECT_NE(expand("$PXM_FILECREATEDATETIME$"), created);
  // Searching backwards from position 0 can only match at the start, so this checks that the date
  // and time begin with the date.
  EXPECT_EQ(expand("$PXM_FILECREATEDATETIME$").rfind(created, 0), 0u);
  EXPECT_EQ(edited, "5/6/2021");
  EXPECT_EQ(expand("$PXM_FILEEDITDATETIME$"), "5/6/2021 7:08:09 PM");
  // A missing key gives the line's default text.
  EXPECT_EQ(expand("$PXM_IMAGEDICT$\"none\"", pxdtFilenameNoExt), "photo.one");
  // An empty text falls back to the default kind in the same way as a missing key.
  EXPECT_EQ(expand("", pxdtFileExt), "PNG");
}
