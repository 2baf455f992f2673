// The I/O component's metafile entries and header reads: the size rule, WMF and EMF loads by
// file and stream (with and without transparency), every pixel of an import against the plain
// formula, the class library's TMetafile import, the asynchronous import, the metafile header
// read, the companion-library message of header reads, and metafiles without Qt's SVG plugin.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/pxcanvas.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "platform/gdi/QtHost.h"
#include "platform/gdiplus/GdiPlusMetafile.h"
#include "platform/gdiplus/MetafileGraphic.h"
#include "tests/common/TestSupport.h"
#include "tests/gdiplus/MetafileBytes.h"
#include "tests/io/FakeCodecRows.h"
#include "tests/io/FakeIOView.h"
#include "tests/io/IOTestComponent.h"

namespace {

using metafile_bytes::RedRectEmf;
using metafile_bytes::RedRectWmf;

struct Component {
  Component() : io(std::make_unique<TPixoranIO>(nullptr)) {
    io->SetOnFinishWork(TNotifyEvent([this](TObject*) { ++finished; }));
    io->SetBackground(TColor(0x00C08040));  // red 0x40, green 0x80, blue 0xC0
  }
  TPXBitmap* Bitmap() { return io->WorkingBitmap(); }
  std::unique_ptr<TPixoranIO> io;
  int32_t finished = 0;
};

void WriteBytes(const std::string& Name, const std::vector<uint8_t>& B) {
  std::ofstream(Name, std::ios::binary).write(reinterpret_cast<const char*>(B.data()), std::streamsize(B.size()));
}

TRGB Pixel(TPXBitmap* B, int32_t X, int32_t Y) { return reinterpret_cast<const TRGB*>(B->Scanline(Y))[X]; }
uint8_t Alpha(TPXBitmap* B, int32_t X, int32_t Y) { return B->AlphaChannel()->Scanline(Y)[X]; }

const TRGB kRed{0, 0, 255};
const TRGB kBackground{0xC0, 0x80, 0x40};

}  // namespace

TEST(MetafileIO, SizeRule) {
  struct TCase {
    int32_t NaturalW, NaturalH, WantedW, WantedH, W, H;
  };
  for (const TCase& c : {TCase{400, 300, -1, -1, 400, 300}, TCase{400, 300, 200, -1, 200, 150},
                         TCase{400, 300, -1, 100, 133, 100}, TCase{400, 300, 0, 50, 400, 300},
                         TCase{400, 300, 500, 500, 500, 500}, TCase{10000, 5000, -1, -1, 8000, 4000},
                         TCase{5000, 10000, -1, -1, 4000, 8000},
                         // 64-bit products, and a side scaled below one pixel keeps one
                         TCase{100000, 100000, -1, 99999, 8000, 8000}, TCase{1, 100000, -1, -1, 1, 8000},
                         TCase{0, 300, -1, -1, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.NaturalW << "x" << c.NaturalH << " " << c.WantedW << "," << c.WantedH);
    int32_t w = -7, h = -7;
    TPixoranIO::MetafileSize(c.NaturalW, c.NaturalH, c.WantedW, c.WantedH, w, h);
    EXPECT_EQ(w, c.W);
    EXPECT_EQ(h, c.H);
  }
}

TEST(MetafileIO, HeaderReadOfWmfAndEmf) {
  TestTempDir dir;
  for (const bool emf : {false, true}) {
    SCOPED_TRACE(emf ? "EMF" : "WMF");
    const std::string name = dir.File(emf ? "a.emf" : "a.wmf");
    WriteBytes(name, emf ? RedRectEmf(400, 300) : RedRectWmf(400, 300));
    Component c;
    c.Bitmap()->Allocate(3, 2, px24RGB);
    c.io->Params()->SetDpiX(77);
    ASSERT_TRUE(c.io->ParamsFromFile(name, pxftUnknown));
    const TIOParams* p = c.io->Params();
    EXPECT_EQ(p->FileType, emf ? pxftEMF : pxftWMF);
    EXPECT_EQ(p->Width, 400);
    EXPECT_EQ(p->Height, 300);
    EXPECT_EQ(p->OriginalWidth, 400);
    EXPECT_EQ(p->BitsPerSample, 8);
    EXPECT_EQ(p->SamplesPerPixel, 3);
    EXPECT_EQ(p->DpiX, GlobalSettingsInstance()->FDefaultDPIX);
    EXPECT_EQ(p->ColorMapCount, 0);
    EXPECT_EQ(p->FileName, name);
    EXPECT_EQ(c.finished, 1);
    EXPECT_EQ(c.Bitmap()->Width(), 3);  // no pixels read
  }
}

TEST(MetafileIO, LoadsByFileAndStream) {
  TestTempDir dir;
  for (const bool emf : {false, true})
    for (const bool byStream : {false, true}) {
      SCOPED_TRACE(std::string(emf ? "EMF" : "WMF") + (byStream ? " stream" : " file"));
      const std::string name = dir.File(emf ? "r.emf" : "r.wmf");
      WriteBytes(name, emf ? RedRectEmf() : RedRectWmf());
      Component c;
      bool ok = false;
      if (byStream) {
        TMemoryStream s;
        s.LoadFromFile(name);
        ok = c.io->LoadFromStream(&s, pxftUnknown);
      } else {
        ok = c.io->LoadFromFile(name, pxftUnknown);
      }
      ASSERT_TRUE(ok);
      EXPECT_EQ(c.finished, 1);
      TPXBitmap* b = c.Bitmap();
      EXPECT_EQ(c.io->Params()->FileType, emf ? pxftEMF : pxftWMF);
      EXPECT_EQ(c.io->Params()->FileName, byStream ? "" : name);
      ASSERT_EQ(b->Width(), 100);
      ASSERT_EQ(b->Height(), 50);
      EXPECT_EQ(b->PixelFormat(), px24RGB);
      ASSERT_TRUE(b->HasAlphaChannel());
      // Inside the rectangle (the EMF converter may be a pixel off at the edges) and outside it.
      EXPECT_EQ(Pixel(b, 50, 25), kRed);
      EXPECT_EQ(Alpha(b, 50, 25), 255);
      EXPECT_EQ(Pixel(b, 5, 5), kBackground);
      EXPECT_EQ(Alpha(b, 5, 5), 0);
      EXPECT_EQ(Alpha(b, 95, 45), 0);
    }
}

TEST(MetafileIO, TransparencyAndTheKeyColour) {
  TestTempDir dir;
  const std::string plain = dir.File("p.wmf"), keyed = dir.File("k.emf");
  WriteBytes(plain, RedRectWmf());
  WriteBytes(keyed, RedRectEmf(100, 50, 0x00FDFEFF));  // red 255, green 254, blue 253
  Component c;
  ASSERT_TRUE(c.io->ImportMetafile(plain, -1, -1, false));
  EXPECT_FALSE(c.Bitmap()->HasAlphaChannel());
  EXPECT_EQ(Pixel(c.Bitmap(), 5, 5), kBackground);
  EXPECT_EQ(Pixel(c.Bitmap(), 50, 25), kRed);
  // A drawn pixel of the key colour cannot be told from an undrawn one: it becomes transparent.
  ASSERT_TRUE(c.io->ImportMetafile(keyed, 200, -1, true));
  EXPECT_EQ(c.Bitmap()->Width(), 200);
  EXPECT_EQ(c.Bitmap()->Height(), 100);
  EXPECT_EQ(Alpha(c.Bitmap(), 100, 50), 0);
  EXPECT_EQ(Pixel(c.Bitmap(), 100, 50), kBackground);
}

// Every pixel of an import at a size that leaves the rectangle's edges partly covered: the
// drawing (premultiplied) over the key colour or the background by the plain formula, the key
// colour turned transparent. Imports in turn into one component: transparent, opaque, then
// transparent again over the alpha channel of the first.
TEST(MetafileIO, EveryPixelOverTheKeyOrTheBackground) {
  TestTempDir dir;
  const std::string name = dir.File("r.wmf");
  WriteBytes(name, RedRectWmf());
  constexpr int32_t kW = 137, kH = 71;
  const std::unique_ptr<TPXMetafile> metafile = TPXMetafile::CreateFromFile(name);
  ASSERT_TRUE(metafile);
  std::vector<uint32_t> drawn;
  ASSERT_EQ(GdipRasterizeMetafile(metafile->Image(), kW, kH, drawn), Ok);
  std::set<uint32_t> partial;
  for (uint32_t s : drawn)
    if (s >> 24 != 0 && s >> 24 != 255) partial.insert(s >> 24);
  ASSERT_GE(partial.size(), 3u) << "no edge pixels partly covered";
  const TRGB key{253, 254, 255};
  Component c;
  for (const bool transparent : {true, false, true}) {
    SCOPED_TRACE(transparent);
    ASSERT_TRUE(c.io->ImportMetafile(name, kW, kH, transparent));
    TPXBitmap* b = c.Bitmap();
    ASSERT_EQ(b->Width(), kW);
    ASSERT_EQ(b->Height(), kH);
    ASSERT_EQ(b->HasAlphaChannel(), transparent);
    const TRGB under = transparent ? key : kBackground;
    int32_t wrong = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const uint32_t s = drawn[size_t(y) * kW + size_t(x)], left = 255 - (s >> 24);
        const auto over = [&](uint32_t Src, uint8_t Dst) { return uint8_t(Src + (Dst * left + 127) / 255); };
        TRGB want{over(s & 0xFF, under.b), over((s >> 8) & 0xFF, under.g), over((s >> 16) & 0xFF, under.r)};
        uint8_t wantAlpha = 255;
        if (transparent && want == key) {
          want = kBackground;
          wantAlpha = 0;
        }
        if (!(Pixel(b, x, y) == want) || (transparent && Alpha(b, x, y) != wantAlpha)) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(MetafileIO, RefusedSizes) {
  TestTempDir dir;
  const std::string name = dir.File("r.wmf"), empty = dir.File("z.wmf");
  WriteBytes(name, RedRectWmf());
  WriteBytes(empty, RedRectWmf(0, 50));
  Component c;
  c.Bitmap()->Allocate(3, 2, px24RGB);
  // A metafile of no width: Aborting, False, the picture kept.
  EXPECT_FALSE(c.io->ImportMetafile(empty, -1, -1, true));
  EXPECT_TRUE(c.io->Aborting());
  EXPECT_EQ(c.finished, 1);
  // A wanted size of 0 x 0: False, nothing changed.
  c.io->Params()->FileType = pxftPNG;
  EXPECT_FALSE(c.io->ImportMetafile(name, 0, 0, true));
  EXPECT_FALSE(c.io->Aborting());
  EXPECT_EQ(c.Bitmap()->Width(), 3);
  EXPECT_EQ(c.io->Params()->FileType, pxftPNG);
  // Bytes that are no metafile, by stream.
  TMemoryStream junk;
  junk.WriteBuffer("not a metafile at all", 21);
  junk.SetPosition(0);
  EXPECT_FALSE(c.io->ImportMetafileFromStream(&junk, -1, -1, true));
  EXPECT_TRUE(c.io->Aborting());
  EXPECT_EQ(c.Bitmap()->Width(), 3);
}

TEST(MetafileIO, ClassLibraryMetafileImport) {
  TestTempDir dir;
  const std::string name = dir.File("r.wmf");
  WriteBytes(name, RedRectWmf());
  TMetafile m;
  m.LoadFromFile(name);
  ASSERT_FALSE(m.Enhanced());
  Component c;
  ASSERT_TRUE(c.io->ImportTMetafile(&m, -1, 100, true));
  EXPECT_EQ(c.finished, 0);  // no OnFinishWork
  EXPECT_EQ(m.Width(), 200);
  EXPECT_EQ(m.Height(), 100);
  TPXBitmap* b = c.Bitmap();
  ASSERT_EQ(b->Width(), 200);
  EXPECT_EQ(c.io->Params()->FileType, pxftWMF);
  EXPECT_EQ(Pixel(b, 100, 50), kRed);
  EXPECT_EQ(Alpha(b, 100, 50), 255);
  EXPECT_EQ(Pixel(b, 10, 10), kBackground);
  EXPECT_EQ(Alpha(b, 10, 10), 0);
  // Without transparency no alpha channel; a wanted side of 0 answers False.
  ASSERT_TRUE(c.io->ImportTMetafile(&m, 100, 50, false));
  EXPECT_FALSE(b->HasAlphaChannel());
  EXPECT_FALSE(c.io->ImportTMetafile(&m, 0, 50, false));
  TMetafile none;
  EXPECT_FALSE(c.io->ImportTMetafile(&none, -1, -1, true));
  EXPECT_TRUE(c.io->Aborting());
}

TEST(MetafileIO, AsyncImportFinishesOnTheUiThread) {
  TestTempDir dir;
  const std::string name = dir.File("r.wmf");
  WriteBytes(name, RedRectWmf());
  FakeIOView view;
  view.parentWindow = true;
  TestIO io(nullptr);
  io.SetAttachedPixoran(&view);
  io.AsyncMode = true;
  io.SetOnFinishWork([](TObject*) { ADD_FAILURE() << "finish event on the worker"; });
  EXPECT_TRUE(io.ImportMetafile(name, -1, -1, true));
  io.WaitThreads(false);
  const std::vector<std::string> log = view.TakeLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "post 7004 0"), log.end());
  EXPECT_EQ(io.WorkingBitmap()->Width(), 100);
}

// A reader raising the companion-library message: the header read passes it on after its one
// OnFinishWork; any other exception is a failed read.
TEST(MetafileIO, HeaderReadPassesOnTheCompanionLibraryMessage) {
  FakeRowsScope rows({pxftRAW});
  rows.Fake(pxftRAW, 'R');
  TestTempDir dir;
  const std::string name = dir.File("x.raw");
  WriteBytes(name, {'F', 'A', 'K', 'E', 'R'});
  for (const bool companion : {true, false}) {
    SCOPED_TRACE(companion);
    FakeLog().ThrowOnDecode = true;
    FakeLog().DecodeMessage = companion ? CompanionLibraryMessage() : "decoder failed";
    Component c;
    c.io->Params()->FileType = pxftPNG;
    if (companion) {
      try {
        c.io->ParamsFromFile(name, pxftRAW);
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "A required library file (dovevodi.dll, dovevodi32.dll, pxlib.dll or pxlib32.dll) was not found, "
                  "or is outdated (Version expected: 5.1.1.0)");
      }
      // The file was closed: it can be removed and written again.
      std::remove(name.c_str());
      WriteBytes(name, {'F', 'A', 'K', 'E', 'R'});
    } else {
      EXPECT_FALSE(c.io->ParamsFromFile(name, pxftRAW));
      EXPECT_EQ(c.io->Params()->FileType, pxftUnknown);
    }
    EXPECT_EQ(c.finished, 1);
  }
}

namespace {

// What a user gets from a metafile file: a load, a header read and the class library's import,
// with the message of any exception.
struct TMetafileAnswers {
  bool Loaded = false, Aborting = false, HeaderRead = false, Imported = false;
  int32_t Width = 0;
  std::string Error;
  bool operator==(const TMetafileAnswers&) const = default;
};

TMetafileAnswers AnswersFor(const std::string& Name) {
  TMetafileAnswers a;
  try {
    Component c;
    c.Bitmap()->Allocate(3, 2, px24RGB);
    a.Loaded = c.io->LoadFromFile(Name, pxftUnknown);
    a.Aborting = c.io->Aborting();
    a.Width = c.Bitmap()->Width();
    a.HeaderRead = Component().io->ParamsFromFile(Name, pxftWMF);
    TMetafile m;
    m.LoadFromFile(Name);
    a.Imported = true;
  } catch (const Exception& e) {
    a.Error = e.Message();
  }
  return a;
}

// Qt SVG draws the metafiles through Qt's SVG image-format plugin and comes with it on the first
// metafile, never at start. Without the plugin (Qt's plugin folders emptied) a sound metafile
// gets every answer a damaged one gets; with the folders back the same file loads. Run in a
// fresh process, where no image-format plugin is loaded yet; the faults found go to stderr.
bool MetafilesWithAndWithoutTheSvgPlugin() {
  std::string failed;
  const auto check = [&](bool Ok, const char* What) {
    if (!Ok) failed += std::string(What) + "\n";
  };
  const auto svgLoaded = [] {
    void* h = dlopen("libQt6Svg.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  };
  TestTempDir dir;
  const std::string sound = dir.File("r.wmf");
  const std::string damaged = dir.File("d.wmf");
  WriteBytes(sound, RedRectWmf());
  std::vector<uint8_t> bytes = RedRectWmf();
  bytes[22 + 18 + 2] = 0x7F;  // a record size far past the end
  WriteBytes(damaged, bytes);
  check(!svgLoaded(), "Qt SVG loaded at start");
  check(EnsureGuiApplication(), "no application");

  const std::vector<std::string> folders = QtPluginFolders();
  SetQtPluginFolders({});
  const TMetafileAnswers refused = AnswersFor(damaged);
  check(!refused.Loaded && !refused.Imported && refused.Width == 3, "the damaged file read");
  check(AnswersFor(sound) == refused, "a sound metafile without the plugin answers otherwise than a damaged one");
  TMemoryStream stream;
  stream.LoadFromFile(sound);
  GpMetafile* metafile = nullptr;
  check(GdipCreateMetafileFromStream(&stream, &metafile) == GenericError && !metafile,
        "a metafile made without the plugin");
  check(!svgLoaded(), "Qt SVG loaded without the plugin");

  SetQtPluginFolders(folders);
  const TMetafileAnswers with = AnswersFor(sound);
  check(with.Loaded && with.HeaderRead && with.Imported && with.Width == 100, "the metafile not read");
  check(svgLoaded(), "Qt SVG not loaded by the first metafile");
  std::fputs(failed.c_str(), stderr);
  return failed.empty();
}

}  // namespace

TEST(MetafileIODeathTest, WithoutTheSvgPluginAMetafileIsRefusedAsADamagedOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(MetafilesWithAndWithoutTheSvgPlugin() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
