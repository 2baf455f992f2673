// The I/O component itself: attachment to bitmaps, views and TImage, what it does without the
// UI library's dialogs, the parameters rule, the background, the bitmap check, the common steps
// after a load, safe file writing, the text export and the choice of a type for saving.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/pxsettings.h"
#include "io/pixoranio.h"
#include "io/pixoranio_dialogs.h"
#include "io/pxioparams.h"
#include "io/pxmio.h"
#include "platform/forms/ExtCtrls.h"
#include "tests/common/TestSupport.h"
#include "tests/io/FakeIOView.h"
#include "tests/io/IOTestComponent.h"

namespace {

// Binary mode keeps the CR LF pairs that the text export tests compare. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The length comes from the stream, since its memory carries no terminating zero.
std::string TextOf(TMemoryStream& S) { return std::string(static_cast<const char*>(S.Memory()), S.Size()); }

// ---------------------------------------------------------------------------------------------
// Attachment and parameters

TEST(IOComponent, OwnBitmapAndParametersRule) {
  TPixoranIO io(nullptr);
  ASSERT_NE(io.WorkingBitmap(), nullptr);
  EXPECT_TRUE(io.OwnsBitmap());
  // A new component's parameters start at 300 DPI.
  EXPECT_EQ(io.Params()->DpiX, 300);

  TPXBitmap bmp;
  auto forBitmap = TPixoranIO::CreateForBitmap(&bmp);
  EXPECT_EQ(forBitmap->WorkingBitmap(), &bmp);
  EXPECT_FALSE(forBitmap->OwnsBitmap());
  // Remembered to show later that the component goes back to this very object, not to a fresh one,
  // when the bitmap drops its parameters.
  TIOParams* own = forBitmap->Params();
  // A bitmap that carries parameters keeps them across components.
  bmp.SetHasParams(true);
  ASSERT_NE(bmp.GetParams(), nullptr);
  EXPECT_EQ(forBitmap->Params(), bmp.GetParams());
  bmp.GetParams()->JPEG_Quality = 55;
  auto other = TPixoranIO::CreateForBitmap(&bmp);
  // The 55 was set through the first component's bitmap. The second component sees it because both
  // use the parameters the bitmap carries.
  EXPECT_EQ(other->Params()->JPEG_Quality, 55);
  bmp.SetHasParams(false);
  EXPECT_EQ(forBitmap->Params(), own);

  // A nil bitmap with nothing attached leaves the component without one.
  forBitmap->SetAttachedBitmap(nullptr);
  EXPECT_EQ(forBitmap->WorkingBitmap(), nullptr);
  // With no bitmap the check raises, with a fixed message that the other tests compare as well.
  EXPECT_EQ(MessageOf<EPXException>([&] { forBitmap->CheckBitmap(); }), "Active layer does not contain bitmap");
}

TEST(IOComponent, FollowsTheAttachedView) {
  // Declared before the component, so the component is destroyed first and can unregister from a
  // view that still exists. The next test covers the opposite order.
  FakeIOView view;
  TPixoranIO io(nullptr);
  io.SetAttachedPixoran(&view);
  EXPECT_EQ(view.RegisteredCount(), 1);
  EXPECT_EQ(io.WorkingBitmap(), view.Bitmap());
  EXPECT_FALSE(io.OwnsBitmap());

  // Code 0: the view's picture was replaced.
  TPXBitmap* replaced = view.ReplaceBitmap();
  // The component moved to the new bitmap without being attached again.
  EXPECT_EQ(io.WorkingBitmap(), replaced);
  // Code 2 changes nothing.
  view.Fire(pxbcImageChanged);
  EXPECT_EQ(io.WorkingBitmap(), replaced);

  // Code 1: the view goes away; the component continues on a new own bitmap.
  view.Fire(pxbcViewDestroyed);
  EXPECT_EQ(io.AttachedPixoran(), nullptr);
  EXPECT_TRUE(io.OwnsBitmap());
  ASSERT_NE(io.WorkingBitmap(), nullptr);
  // The replaced bitmap belonged to the view, so the component must not go on using it.
  EXPECT_NE(io.WorkingBitmap(), replaced);
}

TEST(IOComponent, DetachingAndDestroyingViews) {
  TPixoranIO io(nullptr);
  {
    // The inner block makes the view die before the component. It is detached once by hand and
    // attached again, so that leaving the block destroys a view that is still registered.
    FakeIOView view;
    io.SetAttachedPixoran(&view);
    io.SetAttachedPixoran(nullptr);
    EXPECT_EQ(view.RegisteredCount(), 0);
    EXPECT_TRUE(io.OwnsBitmap());
    io.SetAttachedPixoran(&view);
  }
  // The view was destroyed while attached.
  EXPECT_EQ(io.AttachedPixoran(), nullptr);
  EXPECT_TRUE(io.OwnsBitmap());
  // Passes by not raising: the component has a usable bitmap again after the view has gone.
  io.CheckBitmap();

  // A component destroyed first leaves the view without its registration.
  FakeIOView view;
  {
    TPixoranIO shortLived(nullptr);
    shortLived.SetAttachedPixoran(&view);
    TPXBitmap bmp;
    // Attaching a bitmap ends the attachment to the view, registration included. bmp is declared
    // after the component and dies before it, but by then the view is attached again in its place.
    shortLived.SetAttachedBitmap(&bmp);
    EXPECT_EQ(view.RegisteredCount(), 0);
    EXPECT_EQ(shortLived.AttachedPixoran(), nullptr);
    shortLived.SetAttachedPixoran(&view);
  }
  EXPECT_EQ(view.RegisteredCount(), 0);
}

TEST(IOComponent, ViewWithOnlyAPlatformBitmap) {
  TBitmap platform;
  platform.SetPixelFormat(pf24bit);
  platform.SetSize(5, 4);
  FakeIOView view;
  view.platformOnly = true;
  view.platformBitmap = &platform;
  TPixoranIO io(nullptr);
  io.SetAttachedPixoran(&view);
  ASSERT_NE(io.WorkingBitmap(), nullptr);
  // The view has no bitmap of the library's own type, so the component keeps its own TPXBitmap
  // over the platform bitmap. GetTBitmap still returns the platform object itself.
  EXPECT_TRUE(io.OwnsBitmap());
  EXPECT_EQ(io.WorkingBitmap()->Width(), 5);
  EXPECT_EQ(io.GetTBitmap(), &platform);

  TBitmap second;
  second.SetPixelFormat(pf24bit);
  second.SetSize(7, 2);
  view.platformBitmap = &second;
  // The notification makes the component fetch the view's platform bitmap again: the width goes
  // from 5 to the 7 of the second one.
  view.Fire(pxbcBitmapReplaced);
  EXPECT_EQ(io.AttachedTBitmap(), &second);
  EXPECT_EQ(io.WorkingBitmap()->Width(), 7);
}

TEST(IOComponent, AttachedTImage) {
  // Held by a unique_ptr so that the control can be destroyed in mid-test while the component
  // lives on.
  auto image = std::make_unique<TImage>(nullptr);
  image->Picture()->Bitmap()->SetPixelFormat(pf24bit);
  image->Picture()->Bitmap()->SetSize(6, 3);
  TestIO io(nullptr);
  io.SetAttachedTImage(image.get());
  EXPECT_EQ(io.AttachedTImage(), image.get());
  EXPECT_EQ(io.WorkingBitmap()->Width(), 6);
  EXPECT_EQ(io.GetTBitmap(), image->Picture()->Bitmap());
  // After a load the platform bitmap is marked changed and the alpha channel dropped.
  io.WorkingBitmap()->GetAlphaChannel();
  // Cleared first, so that the true found below can come only from UpdateAttached.
  image->Picture()->Bitmap()->SetModified(false);
  io.UpdateAttached();
  EXPECT_FALSE(io.WorkingBitmap()->HasAlphaChannel());
  EXPECT_TRUE(image->Picture()->Bitmap()->Modified());
  // The image goes away: the component forgets it.
  image.reset();
  EXPECT_EQ(io.AttachedTImage(), nullptr);
  EXPECT_EQ(io.AttachedTBitmap(), nullptr);
}

// A program without the UI library: its dialogs answer as cancelled ones (an OnDoPreviews
// handler is still asked first) and a TImage is refused, changing nothing.
TEST(IOComponent, WithoutTheUiLibraryDialogsAnswerCancelledAndTImageIsRefused) {
  // Takes copies of the three hooks when constructed and puts them back in the destructor. They
  // are shared with the other tests of the program, so they must be restored even if this test
  // leaves early through an exception.
  struct TSavedHooks {
    TPXIOPreviewsDialog Previews = IOPreviewsDialog();
    TPXOpenDialogPrompt Prompt = OpenDialogPrompt();
    TPXImageControlAccess Image = ImageControlAccess();
    ~TSavedHooks() {
      SetIOPreviewsDialog(Previews);
      SetOpenDialogPrompt(Prompt);
      SetImageControlAccess(Image);
    }
  } saved;
  SetIOPreviewsDialog({});
  SetOpenDialogPrompt({});
  SetImageControlAccess({});

  TestIO io(nullptr);
  // The 48-bit format and the image index 2 are marks: a cancelled dialog must leave both as they
  // are.
  io.WorkingBitmap()->Allocate(5, 4, pxRGB48);
  io.Params()->SetImageIndex(2);
  int32_t asked = 0;
  io.SetOnDoPreviews([&](TObject*, bool&) { ++asked; });
  EXPECT_FALSE(io.DoPreviews(ppJPEG));
  // The handler was asked once even though no previews dialog is installed, and the answer was
  // still false.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(io.WorkingBitmap()->PixelFormat(), pxRGB48);
  // A cancelled open dialog answers with an empty name, not with the proposed a.png.
  EXPECT_EQ(io.ExecuteOpenDialog("", "a.png", false, 1, "", "", "", -1, -1, pxsfImagesAndVideos), "");
  EXPECT_EQ(io.Params()->ImageIndex, 2);

  TPixoranMIO mio(nullptr);
  auto picture = TPXBitmap::CreateAllocated(3, 2, px24RGB);
  TIOParams* params = nullptr;
  // Gives the multi-image component one picture, so that entry 0 has parameters. The quality of 70
  // set there must survive the cancelled dialog.
  mio.AcquireImageSink(picture.get(), params, 0, 0);
  mio.GetParams(0)->JPEG_Quality = 70;
  EXPECT_FALSE(mio.DoPreviews(-1, ppJPEG));
  EXPECT_EQ(mio.GetParams(0)->JPEG_Quality, 70);

  // The pointer is kept to prove that the refused attachment leaves the same bitmap object in
  // place, not just one of equal size.
  TPXBitmap* own = io.WorkingBitmap();
  TImage image(nullptr);
  image.Picture()->Bitmap()->SetSize(6, 3);
  // The refusal is an exception, and it must come before anything is switched: the checks below
  // find no TImage, no TBitmap and the 5-pixel-wide bitmap from above.
  EXPECT_THROW(io.SetAttachedTImage(&image), EPXException);
  EXPECT_EQ(io.AttachedTImage(), nullptr);
  EXPECT_EQ(io.AttachedTBitmap(), nullptr);
  EXPECT_EQ(io.WorkingBitmap(), own);
  EXPECT_EQ(own->Width(), 5);
}

TEST(IOComponent, CheckBitmapMakesLayerZeroCurrentFirst) {
  FakeIOView view;
  view.currentHasBitmap = false;
  view.layer0HasBitmap = true;
  TPixoranIO io(nullptr);
  io.SetAttachedPixoran(&view);
  io.CheckBitmap();
  // The current layer has no bitmap, so CheckBitmap makes layer 0 current and then passes without
  // raising.
  EXPECT_EQ(view.TakeLog(), std::vector<std::string>{"SetLayersCurrent 0"});

  view.currentHasBitmap = false;
  view.layer0HasBitmap = false;
  EXPECT_EQ(MessageOf<EPXException>([&] { io.CheckBitmap(); }), "Active layer does not contain bitmap");
  // Even the check that fails has tried layer 0 first. TakeLog empties the log, so this entry
  // comes from the second call.
  EXPECT_EQ(view.TakeLog(), std::vector<std::string>{"SetLayersCurrent 0"});
}

TEST(IOComponent, BackgroundWithAViewAttachedChangesNothing) {
  TPixoranIO io(nullptr);
  io.SetBackground(0x00FF00);
  EXPECT_EQ(io.Background(), 0x00FF00);
  FakeIOView view;
  io.SetAttachedPixoran(&view);
  // With a view attached the getter answers with the view's colour, while the component's own
  // 0x00FF00 is kept aside.
  EXPECT_EQ(io.Background(), 0x123456);
  io.SetBackground(0x0000FF);
  EXPECT_EQ(view.backgroundWrites, 0);
  EXPECT_EQ(io.Background(), 0x123456);
  io.SetAttachedPixoran(nullptr);
  // The 0x0000FF set during the attachment was dropped altogether: it reached neither the view nor
  // the component's own value, which comes back unchanged.
  EXPECT_EQ(io.Background(), 0x00FF00);
}

// ---------------------------------------------------------------------------------------------
// Common steps

TEST(IOComponent, FinishWorkReportsProgress100ThenTheEvent) {
  TPixoranIO io(nullptr);
  // Both handlers append to one list, so the comparison checks their order as well as their
  // number.
  std::vector<std::string> events;
  io.SetOnProgress([&](TObject* Sender, int32_t per) {
    EXPECT_EQ(Sender, &io);
    events.push_back("progress " + std::to_string(per));
  });
  io.SetOnFinishWork([&](TObject* Sender) {
    EXPECT_EQ(Sender, &io);
    events.push_back("finish");
  });
  io.DoFinishWork();
  EXPECT_EQ(events, (std::vector<std::string>{"progress 100", "finish"}));
}

TEST(IOComponent, UpdateAttachedAndClearModifiedOnTheCallersThread) {
  FakeIOView view;
  view.layers = 2;
  TestIO io(nullptr);
  io.SetAttachedPixoran(&view);
  // Set beforehand so that ClearModified has a state to clear on the bitmap.
  io.WorkingBitmap()->SetModified(true);
  io.UpdateAttached();
  io.ClearModified(false);
  EXPECT_FALSE(io.WorkingBitmap()->Modified());
  // Two layers and no keep-layers: the view keeps its modified state.
  EXPECT_EQ(view.TakeLog(), (std::vector<std::string>{"reason 6", "Update", "ImageChange 0"}));
  // The argument decides for a view with several layers. Two layers with false leave the view
  // modified, two with true clear it, and a single layer is cleared with false too.
  io.ClearModified(true);
  EXPECT_EQ(view.TakeLog(), std::vector<std::string>{"SetModified 0"});
  view.layers = 1;
  io.ClearModified(false);
  EXPECT_EQ(view.TakeLog(), std::vector<std::string>{"SetModified 0"});
}

TEST(IOComponent, DefaultResolutionBelowTwo) {
  TestIO io(nullptr);
  struct Case {
    int32_t inX, inY, outX, outY;
  };
  // Each axis is judged by itself: 0 x 150 becomes 300 x 150. 1 still counts as unset, and 2 is
  // the smallest value that is kept.
  for (const Case& c : {Case{0, 150, 300, 150}, Case{1, 1, 300, 300}, Case{2, 72, 2, 72}}) {
    io.Params()->SetDpiX(c.inX);
    io.Params()->SetDpiY(c.inY);
    io.ApplyDefaultDPI();
    EXPECT_EQ(io.Params()->DpiX, c.outX);
    EXPECT_EQ(io.Params()->DpiY, c.outY);
  }
}

TEST(IOComponent, AdjustDpiMakesPixelsSquare) {
  // Landscape: 100 x 50 at 200 x 100 DPI becomes 100 x 100 at 200 x 200, nearest neighbour,
  // alpha channel along.
  TestIO io(nullptr);
  TPXBitmap* bmp = io.WorkingBitmap();
  bmp->Allocate(100, 50, px8g);
  // Each row holds its own number as grey value, so a pixel of the result tells which source row
  // it came from.
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 100; ++x) bmp->SetPixel8(x, y, static_cast<uint8_t>(y));
  bmp->GetAlphaChannel()->Fill(0);
  bmp->SetAlpha(3, 10, 200);
  TIOParams* p = io.Params();
  // AdjustDPI needs the stored size as well as the resolutions. With a width of 0 it does nothing,
  // as the end of this test shows.
  p->Width = 100, p->Height = 50;
  p->SetDpiX(200), p->SetDpiY(100);
  io.AdjustDPI();
  ASSERT_EQ(bmp->Width(), 100);
  // The lower resolution is raised to the higher one and its side grows by the same factor: 50 x
  // 200 / 100 = 100 rows.
  ASSERT_EQ(bmp->Height(), 100);
  EXPECT_EQ(bmp->PixelFormat(), px8g);
  EXPECT_EQ(p->DpiY, 200);
  EXPECT_EQ(p->Height, 100);
  // Rows 40 and 41 both come from source row 20, since each source row is written twice.
  EXPECT_EQ(bmp->GetPixel8(7, 40), 20);
  EXPECT_EQ(bmp->GetPixel8(7, 41), 20);
  ASSERT_TRUE(bmp->HasAlphaChannel());
  // The alpha value set in source row 10 is doubled in the same way into rows 20 and 21. Column 4
  // stays 0, so the width was not stretched.
  EXPECT_EQ(bmp->GetAlpha(3, 20), 200);
  EXPECT_EQ(bmp->GetAlpha(3, 21), 200);
  EXPECT_EQ(bmp->GetAlpha(4, 20), 0);

  // Portrait with the resampler: the width grows, the result is 24-bit.
  io.SetFilteredAdjustDPI(true);
  bmp->Allocate(10, 20, px8g);
  bmp->Fill(128);
  p->Width = 10, p->Height = 20;
  p->SetDpiX(100), p->SetDpiY(300);
  io.AdjustDPI();
  // The width grows here because X has the lower resolution: 10 x 300 / 100 = 30.
  EXPECT_EQ(bmp->Width(), 30);
  EXPECT_EQ(bmp->Height(), 20);
  EXPECT_EQ(bmp->PixelFormat(), px24RGB);
  EXPECT_EQ(p->DpiX, 300);
  EXPECT_EQ(p->Width, 30);

  // Equal resolutions or no stored size: nothing happens.
  p->Width = 0;
  // The resolutions now differ, 72 against 300, so the missing width alone has to stop the
  // adjustment.
  p->SetDpiX(72);
  io.AdjustDPI();
  EXPECT_EQ(bmp->Width(), 30);
}

// ---------------------------------------------------------------------------------------------
// Safe file writing

TEST(IOComponent, WriteFileSafelyReplacesOnlyOnSuccess) {
  TestTempDir dir;
  const std::string name = dir.File("out.bin");
  {
    std::ofstream f(name);
    f << "old";
  }
  ::chmod(name.c_str(), 0640);
  TestIO io(nullptr);
  // Makes a writer for a given text. The lambda keeps only the pointer, which is enough for string
  // literals.
  auto write = [](const char* text) {
    return [text](TStream* s) { s->WriteBuffer(text, static_cast<int64_t>(std::strlen(text))); };
  };
  // The writer reports failure: the old file stays, no temporary file is left.
  io.WriteFileSafely(name, [&](TStream* s) {
    // Some bytes are written before the failure is reported, so the test would notice if the
    // writer worked directly on the old file.
    write("partial")(s);
    io.SetAborting(true);
  });
  EXPECT_EQ(ReadFile(name), "old");
  // The writer raises: the same, and the exception reaches the caller.
  EXPECT_THROW(io.WriteFileSafely(name, [&](TStream*) { throw EWriteError("disk full"); }), EWriteError);
  EXPECT_EQ(ReadFile(name), "old");
  // Success replaces the file and keeps its permissions.
  io.SetAborting(false);
  // The flag was lowered by hand before this call, because a raised Aborting is how a writer
  // reports failure.
  io.WriteFileSafely(name, write("new"));
  EXPECT_EQ(ReadFile(name), "new");
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  // The mask leaves just the permission bits, as st_mode also holds the kind of file. 0640 was set
  // on the old file, so the new one has taken it over.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
  // The single entry is out.bin itself. The count comes after a reported failure, an exception and
  // a success, so it shows that none of the three left a temporary file.
  EXPECT_EQ(entries, 1);
  // A folder that does not exist: the stream's error.
  EXPECT_THROW(io.WriteFileSafely(dir.File("missing/x.bin"), write("x")), EFCreateError);
  // A file marked read-only is kept as it is.
  ::chmod(name.c_str(), 0444);
  // The refusal has to leave the content alone and again no second file in the folder.
  EXPECT_THROW(io.WriteFileSafely(name, write("newer")), EFCreateError);
  EXPECT_EQ(ReadFile(name), "new");
  entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
}

// Saving under a symbolic link's name replaces the file it points to, in the target's folder,
// and the link stays a link.
TEST(IOComponent, WriteFileSafelyReplacesTheFileALinkPointsTo) {
  TestTempDir dir;
  std::filesystem::create_directory(dir.File("real"));
  // The link has the same file name as its target but lies one folder higher, so a file written to
  // the wrong folder would show.
  const std::string real = dir.File("real/picture.bin"), link = dir.File("picture.bin");
  {
    std::ofstream f(real);
    f << "old";
  }
  ::chmod(real.c_str(), 0600);
  // The link's target is relative, so it counts from the folder the link is in, not from the
  // current directory of the process.
  std::filesystem::create_symlink("real/picture.bin", link);
  TestIO io(nullptr);
  io.WriteFileSafely(link, [](TStream* s) { s->WriteBuffer("new", 3); });
  EXPECT_FALSE(io.Aborting());
  // is_symlink looks at the link without following it. Had the new file been put over the link's
  // name, this would be false and the real file would still hold "old".
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "new");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.File("real"))) (void)e, ++entries;
  EXPECT_EQ(entries, 1);  // no temporary file left beside it
}

// ---------------------------------------------------------------------------------------------
// Text export

struct TextCase {
  // In the cases below 0 gives a Pascal array, 1 a list of hexadecimal constants and 2 Base64.
  uint8_t Format;
  int Count;  // bytes 0, 1, 2, ...
  std::string Expected;
};

TEST(IOComponent, TextExportIsByteExact) {
  // The limit of 70 counts the entries with their commas, not the indentation: 17 entries of 4 are
  // 68 characters, and the 18th makes 72 and ends the line. In the second form 14 entries make
  // exactly 70, which is not yet longer, so the 15th is added. The last byte has no comma.
  const std::vector<TextCase> cases = {
      {0, 4,
       "const\r\n  pic_png_Size = 4;\r\n  pic_png : array [0..pic_png_Size - 1] of byte = (\r\n"
       "    $00,$01,$02,$03);\r\n"},
      // The line buffer is written once it is longer than 70 characters (18 entries of 4).
      {0, 20,
       "const\r\n  pic_png_Size = 20;\r\n  pic_png : array [0..pic_png_Size - 1] of byte = (\r\n"
       "    $00,$01,$02,$03,$04,$05,$06,$07,$08,$09,$0A,$0B,$0C,$0D,$0E,$0F,$10,$11,\r\n"
       "    $12,$13);\r\n"},
      {0, 1,
       "const\r\n  pic_png_Size = 1;\r\n  pic_png : array [0..pic_png_Size - 1] of byte = (\r\n    $00);\r\n"},
      {1, 3, "\\\\ Size=3\r\n0x00,0x01,0x02\r\n"},
      // 15 entries of 5 characters pass 70.
      {1, 17,
       "\\\\ Size=17\r\n0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0A,0x0B,0x0C,0x0D,0x0E,\r\n"
       "0x0F,0x10\r\n"},
      {2, 4, "AAECAw==\r\n"},
  };
  for (const TextCase& c : cases) {
    // A new component for each case, since the loop below appends to Encoded and would otherwise
    // add to the bytes of the previous case.
    TestIO io(nullptr);
    io.WorkingBitmap()->Allocate(1, 1, px24RGB);
    for (int i = 0; i < c.Count; ++i) io.Encoded.push_back(static_cast<uint8_t>(i));
    // The array's name comes from the file name, with the dot turned into an underscore: pic.png
    // gives pic_png.
    io.Params()->FileName = "pic.png";
    TMemoryStream out;
    io.SaveToTextStream(&out, pxftPNG, c.Format);
    EXPECT_EQ(TextOf(out), c.Expected) << "format " << int(c.Format) << ", " << c.Count << " bytes";
    EXPECT_FALSE(io.Aborting());
  }
}

TEST(IOComponent, Base64TextAgreesWithCoreutils) {
  if (!ToolExists("/usr/bin/base64")) GTEST_SKIP() << "base64 missing";
  TestTempDir dir;
  TestIO io(nullptr);
  io.WorkingBitmap()->Allocate(1, 1, px24RGB);
  // The cast keeps the low 8 bits. 500 bytes become 668 Base64 characters, that is 8 full lines of
  // 76 and one of 60, so both the line breaks and the padding are covered.
  for (int i = 0; i < 500; ++i) io.Encoded.push_back(static_cast<uint8_t>(i * 37 + i / 7));
  const std::string raw = dir.File("raw.bin"), expected = dir.File("expected.txt");
  // The stream is a temporary that closes at the end of this statement, so the tool below finds
  // the complete file.
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(io.Encoded.data()),
                                             static_cast<std::streamsize>(io.Encoded.size()));
  ASSERT_EQ(RunTool({"/usr/bin/base64", "-w", "76", raw}, expected), 0);
  TMemoryStream out;
  io.SaveToTextStream(&out, pxftPNG, 2);
  std::string ours = TextOf(out);
  std::string crlf;
  // The tool ends its lines with LF and the export with CR LF, so the expected text is converted
  // before the two are compared.
  for (char ch : ReadFile(expected)) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(ours, crlf);
}

TEST(IOComponent, TextExportWritesNothingAfterAFailedOrEmptyEncoding) {
  {
    TestIO io(nullptr);
    io.WorkingBitmap()->Allocate(1, 1, px24RGB);
    io.Encoded = {1};
    TMemoryStream out;
    io.SaveToTextStream(&out, pxftPNG, 4);  // no such form
    EXPECT_EQ(out.Size(), 0);
    EXPECT_TRUE(io.Aborting());
  }
  // Two ways to get no usable encoding: an encoder that fails although bytes are prepared, and one
  // that succeeds with no bytes at all. Form 0 would start with its "const" header, so a size of 0
  // shows that not even that was written.
  for (bool fail : {true, false}) {
    TestIO io(nullptr);
    io.WorkingBitmap()->Allocate(1, 1, px24RGB);
    if (fail) io.Encoded = {1, 2, 3};
    io.FailEncode = fail;
    TMemoryStream out;
    io.SaveToTextStream(&out, pxftPNG, 0);
    EXPECT_EQ(out.Size(), 0);
    EXPECT_TRUE(io.Aborting());
  }
}

TEST(IOComponent, CharacterPicture) {
  TestIO io(nullptr);
  TPXBitmap* bmp = io.WorkingBitmap();
  bmp->Allocate(4, 2, px8g);
  // The grey values cover the ramp. 29 / 255 x 9 is 1.02 and gives '@', where 28 would still give
  // 'W'. 128 gives 4.5, cut to 4 for '+', and 255 gives 9, the last of the ten characters.
  const uint8_t levels[2][4] = {{0, 128, 255, 29}, {57, 86, 180, 200}};
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) bmp->SetPixel8(x, y, levels[y][x]);
  TMemoryStream out;
  io.SaveToTextStream(&out, pxftUnknown, 3);
  // trunc(grey / 255 x 9) into "W@#*+:.,  ".
  EXPECT_EQ(TextOf(out), "W+ @\r\n#*.,\r\n");
  // The caller's picture keeps its format.
  EXPECT_EQ(bmp->PixelFormat(), px8g);

  // Grey weights adding up to more than 100 stay on the ramp.
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  // The weights belong to settings that other tests share, so they are saved here and put back
  // before the result is checked.
  const int32_t saved[3] = {s->FGrayWeightRed, s->FGrayWeightGreen, s->FGrayWeightBlue};
  s->FGrayWeightRed = s->FGrayWeightGreen = s->FGrayWeightBlue = 60;
  TMemoryStream bright;
  io.SaveToTextStream(&bright, pxftUnknown, 3);
  s->FGrayWeightRed = saved[0], s->FGrayWeightGreen = saved[1], s->FGrayWeightBlue = saved[2];
  // Three weights of 60 make 180 percent. 57 becomes about 102.6, or 3.6 on the ramp, hence '*'.
  // 180 would become 324, or 11.4, beyond the last index 9, and must come out as a blank.
  EXPECT_EQ(TextOf(bright), "W  @\r\n*:  \r\n");
}

TEST(IOComponent, SaveToTextFile) {
  TestTempDir dir;
  TestIO io(nullptr);
  io.WorkingBitmap()->Allocate(1, 1, px24RGB);
  io.Encoded = {0xAB, 0xCD};
  // The name has two dots, and the text goes to exactly that name with no extension replaced or
  // added.
  const std::string name = dir.File("a.b.txt");
  io.SaveToText(name, pxftPNG, 1);
  EXPECT_EQ(ReadFile(name), "\\\\ Size=2\r\n0xAB,0xCD\r\n");
  // SaveToText puts the name of the text file into the parameters.
  EXPECT_EQ(io.Params()->FileName, name);

  // A failed encoding leaves the earlier file as it was.
  io.FailEncode = true;
  // Asks for another form than the file holds, so a partial overwrite would be visible.
  io.SaveToText(name, pxftPNG, 0);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(ReadFile(name), "\\\\ Size=2\r\n0xAB,0xCD\r\n");
  io.SaveToText(dir.File("new.txt"), pxftPNG, 2);
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.txt")));

  // Without a picture: the bitmap check, and no file.
  io.SetAttachedBitmap(nullptr);
  // Form 3 draws the picture itself and needs no encoder, yet the missing bitmap must still be
  // found before a file is created.
  EXPECT_EQ(MessageOf<EPXException>([&] { io.SaveToText(dir.File("none.txt"), pxftPNG, 3); }),
            "Active layer does not contain bitmap");
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.txt")));
}

// ---------------------------------------------------------------------------------------------
// Type for saving

TEST(IOComponent, FileTypeForSaving) {
  struct Case {
    const char* Name;
    bool AllowVideo;
    TPXFileType Type;
  };
  // The extension is matched without regard to case and taken from the last part of the path:
  // "dir.png/x" has none, while "a.b/x.pxv" has pxv. A name without a known extension gives 0, and
  // avi gives its type only when video is allowed.
  const Case cases[] = {
      {"x.avi", false, 0},       {"x.avi", true, 15},       {"x.xif", false, 1},     {"x.pix", false, 11},
      {"X.JPG", false, 3},       {"x.jif", false, 3},       {"x.tif", false, 1},     {"x.win", false, 11},
      {"x.pdf", false, 18},      {"x.cur", false, 7},       {"x.nef", false, 20},    {"x.lyr", false, 26},
      {"x.svg", false, 31},      {"x.webp", false, 34},     {"x.dcm", false, 28},    {"x.all", false, 27},
      {"noext", false, 0},       {"x.unknown", true, 0},    {"dir.png/x", false, 0}, {"", false, 0},
      {"a.b/x.pxv", false, 25},
  };
  for (const Case& c : cases) EXPECT_EQ(FileTypeForSaving(c.Name, c.AllowVideo), c.Type) << c.Name;
}

}  // namespace
