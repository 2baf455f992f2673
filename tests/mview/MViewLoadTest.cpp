// Background loading of the thumbnail view: which entries are queued and which load at once,
// the pool, entries scrolled away while waiting or loading, frames of multi-frame files, the
// thumbnail rules on real files (netpbm, libjpeg-turbo and giflib make them), drawn pictures and
// icons dropped on the UI thread while loaders store theirs, and a stress run over 2,000 files
// while scrolling, deleting, clearing and destroying the view. Loads are asked for by real
// paints of the view, and a snapshot with its drawn pictures decodes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/pxsettings.h"
#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "platform/gdi/WinGdi.h"
#include "tests/common/OutsideTools.h"
#include "tests/common/TestSupport.h"
#include "tests/mview/MViewTestSupport.h"

namespace {

// A test format: "CNTP", width and height (uint16 little endian), one colour (r, g, b). Its
// reader counts the decodes, notes the colours it decoded and can be held at a gate.
constexpr TPXFileType kCountingType = 8311;

struct TCodecState {
  std::mutex Lock;
  std::condition_variable Changed;
  bool GateOpen = true;
  int32_t Inside = 0, MostInside = 0;
  std::vector<uint32_t> Decoded;  // colours, in decoding order
  // A second gate, after the first, that orders nothing for the thread checker: what the UI
  // thread does while decodes wait at it stays unordered with what their loaders do next.
  std::atomic<bool> Stalled{false};
  std::atomic<int32_t> Stalling{0};
};
TCodecState* g_codec = nullptr;

void ReadCounting(TStream* Stream, TPXBitmap* Bitmap) {
  uint8_t head[11];
  Stream->ReadBuffer(head, sizeof head);
  const int32_t w = head[4] | head[5] << 8, h = head[6] | head[7] << 8;
  const uint32_t colour = head[8] << 16 | head[9] << 8 | head[10];
  {
    std::unique_lock lock(g_codec->Lock);
    ++g_codec->Inside;
    g_codec->MostInside = std::max(g_codec->MostInside, g_codec->Inside);
    g_codec->Changed.notify_all();
    g_codec->Changed.wait(lock, [] { return g_codec->GateOpen; });
    --g_codec->Inside;
    g_codec->Decoded.push_back(colour);
  }
  if (g_codec->Stalled.load(std::memory_order_relaxed)) {
    g_codec->Stalling.fetch_add(1, std::memory_order_relaxed);
    while (g_codec->Stalled.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_codec->Stalling.fetch_sub(1, std::memory_order_relaxed);
  }
  Bitmap->Allocate(w, h, px24RGB);
  for (int32_t y = 0; y < h; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(Bitmap->Scanline(y));
    for (int32_t x = 0; x < w; ++x) row[x] = TRGB{uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
  }
}

class MViewLoad : public MViewTest {
 public:
  void SetUp() override {
    MViewTest::SetUp();
    g_codec = &codec_;
    auto info = std::make_unique<TPXFileFormatInfo>();
    info->FileType = kCountingType;
    info->FullName = "Counting test picture";
    info->Extensions = "CNT";
    info->InternalFormat = false;
    info->ReadFunction = ReadCounting;
    info->TryFunction = [](TStream* S, TPXFileType) {
      char magic[4] = {};
      const int64_t at = S->Position();
      const bool ok = S->Read(magic, 4) == 4 && std::memcmp(magic, "CNTP", 4) == 0;
      S->SetPosition(at);
      return ok;
    };
    TPXFileFormatInfo::Register(std::move(info));
  }
  void TearDown() override {
    codec_.Stalled.store(false, std::memory_order_relaxed);
    OpenGate();
    form_.reset();  // views first: their loads end before the format goes
    UnregisterFileFormat(kCountingType);
    g_codec = nullptr;
    MViewTest::TearDown();
  }

  // A counting file of one colour; its colour is its identity in the codec's log.
  std::string Counting(const std::string& Name, int32_t W, int32_t H, uint32_t Colour) {
    const uint8_t bytes[11] = {'C', 'N', 'T', 'P', uint8_t(W), uint8_t(W >> 8), uint8_t(H), uint8_t(H >> 8),
                               uint8_t(Colour >> 16), uint8_t(Colour >> 8), uint8_t(Colour)};
    TMemoryStream s;
    s.WriteBuffer(bytes, sizeof bytes);
    s.SaveToFile(dir_.File(Name));
    return dir_.File(Name);
  }
  // Entries 0..N-1 on counting files of colour i + 1, 20 x 10 pixels.
  void AddCounting(TPixoranMView* V, int32_t N) {
    V->LockUpdate();
    for (int32_t i = 0; i < N; ++i)
      V->SetImageFileName(V->AppendImage(0), Counting("c" + std::to_string(i) + ".cnt", 20, 10, uint32_t(i + 1)));
    V->UnlockUpdate();
  }
  // Counts OnImageLoaded per entry (it fires on the loading threads). The last entry announced
  // and the number of announcements are also kept in relaxed atomics: a UI thread that waits on
  // them is ordered after the loader by nothing else.
  void CountLoaded(TPixoranMView* V) {
    V->SetOnImageLoaded(TPXMViewImageNotifyEvent([this](TObject*, int32_t Index) {
      {
        std::lock_guard lock(loadedLock_);
        ++loaded_[Index];
      }
      lastLoaded_.store(Index, std::memory_order_relaxed);
      loadedCount_.fetch_add(1, std::memory_order_relaxed);
    }));
  }
  std::map<int32_t, int32_t> Loaded() {
    std::lock_guard lock(loadedLock_);
    return loaded_;
  }
  // Paints the view through the forms host (the paint asks for every visible entry without a
  // picture, in screen order); the visible entries.
  static std::vector<int32_t> PaintVisible(TPixoranMView* V) {
    std::vector<int32_t> shown;
    for (int32_t i = 0; i < V->GetImageCount(); ++i)
      if (V->IsImageVisible(i)) shown.push_back(i);
    V->Invalidate();
    Pump();
    return shown;
  }
  // Serves the UI-thread queue until Done holds and no load is queued or running (bounded, so
  // a fault fails instead of hanging).
  static bool Settle(TPixoranMView* V, const std::function<bool()>& Done = [] { return true; }) {
    for (int32_t round = 0; round < 4000; ++round) {
      CheckSynchronize(5);
      if (V->RunningLoaders() == 0 && V->LoadQueue().empty() && Done()) {
        CheckSynchronize();
        return true;
      }
    }
    return false;
  }
  void CloseGate() {
    std::lock_guard lock(codec_.Lock);
    codec_.GateOpen = false;
  }
  void OpenGate() {
    std::lock_guard lock(codec_.Lock);
    codec_.GateOpen = true;
    codec_.Changed.notify_all();
  }
  // Waits until N decodes wait at the closed gate.
  bool HeldAtGate(int32_t N) {
    std::unique_lock lock(codec_.Lock);
    return codec_.Changed.wait_for(lock, std::chrono::seconds(30), [&] { return codec_.Inside == N; });
  }
  // Spins (ordering nothing) until Done holds; False after 30 seconds.
  static bool SpinUntil(const std::function<bool()>& Done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
    return true;
  }
  std::vector<uint32_t> Decoded() {
    std::lock_guard lock(codec_.Lock);
    return codec_.Decoded;
  }
  static TRGB Pixel(TPixoranMView* V, int32_t Index) {
    TPXBitmap* b = V->GetImageBitmap(Index);
    const TRGB p = b ? b->GetPixelRGB(0, 0) : TRGB{1, 2, 3};
    V->ReleaseImageBitmap(b, false);
    return p;
  }
  static bool HasPicture(TPixoranMView* V, int32_t Index) { return V->ImageInfo(Index)->Image != nullptr; }
  // Paints until every entry of Shown has a picture; each look after the loads settled (the
  // UI thread reads the entries ordered after the loaders).
  static bool ShowAll(TPixoranMView* V, const std::vector<int32_t>& Shown) {
    const auto all = [&] {
      for (int32_t i : Shown)
        if (!HasPicture(V, i)) return false;
      return true;
    };
    for (int32_t round = 0; round < 20; ++round) {
      if (!Settle(V)) return false;
      if (all()) return true;
      PaintVisible(V);
    }
    return Settle(V, all);
  }
  // A 400 x 300 view over N counting files, Pool loaders, its announcements counted and the
  // codec's gate closed.
  TPixoranMView* GatedView(int32_t Pool, int32_t N) {
    TPixoranMView* v = NewView(400, 300);
    v->SetThreadPoolSize(Pool);
    AddCounting(v, N);
    CountLoaded(v);
    CloseGate();
    return v;
  }

  TCodecState codec_;
  TestTempDir dir_;
  std::mutex loadedLock_;
  std::map<int32_t, int32_t> loaded_;
  std::atomic<int32_t> lastLoaded_{-1}, loadedCount_{0};
};

// A file of netpbm's making: Ppm is the body of a P3/P2/P1 file; Tool turns it into the result.
bool Netpbm(const TestTempDir& Dir, const std::string& Source, const std::vector<std::string>& Tool,
            const std::string& Out) {
  const std::string in = Dir.File("in.pnm");
  TMemoryStream s;
  s.WriteBuffer(Source.data(), static_cast<int64_t>(Source.size()));
  s.SaveToFile(in);
  std::vector<std::string> argv = Tool;
  argv.push_back(in);
  return RunTool(argv, Out) == 0;
}

// A plain PPM (P3) of W x H whose pixel colour comes from Colour(x, y).
std::string PlainPpm(int32_t W, int32_t H, const std::function<TRGB(int32_t, int32_t)>& Colour) {
  std::string s = "P3\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const TRGB c = Colour(x, y);
      s += std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + "\n";
    }
  return s;
}

TEST_F(MViewLoad, WhatIsQueuedAndWhatTheCallerLoadsNow) {
  TPixoranMView* v = NewView(400, 300);
  v->SetThreadPoolSize(1);
  AddCounting(v, 8);
  v->SetImageFileName(1, dir_.File("b.gif::3"));
  v->ImageInfo(2)->ViewValue2 = 2;  // a folder entry
  v->SetImageFileName(3, "WPD:/phone/a.jpg");
  v->SetImageFileName(4, "");
  v->SetImageID(5, 7);
  v->SetOnImageIDRequestEx(TPXImageIDRequestExEvent([](TObject*, int32_t, int32_t, TPXBitmap*&) {}));
  CloseGate();  // nothing finishes while the answers are read
  struct TCase {
    int32_t Index;
    bool Queued;
  } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {6, true}, {7, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index);
    EXPECT_EQ(v->EnqueueLoad(c.Index, -1), c.Queued);
    if (c.Index == 0) {
      ASSERT_TRUE(HeldAtGate(1));  // entry 0 loads, the pool is full
    }
  }
  // Loading or already queued: True again, without a second place; a position moves it up.
  EXPECT_TRUE(v->EnqueueLoad(0, -1));
  EXPECT_TRUE(v->EnqueueLoad(7, 0));
  EXPECT_EQ(v->LoadQueue(), (std::vector<int32_t>{7, 6}));
  // With a picture already there the answer is True without queueing.
  v->SetImageBitmap(6, Solid(4, 4, TRGB{1, 1, 1}).get());
  v->DequeueImage(6);
  EXPECT_TRUE(v->EnqueueLoad(6, -1));
  const std::vector<int32_t> after = v->LoadQueue();
  EXPECT_EQ(std::count(after.begin(), after.end(), 6), 0);
  OpenGate();
  EXPECT_TRUE(Settle(v));
}

TEST_F(MViewLoad, VisibleEntriesLoadInTheBackgroundInScreenOrderWithinThePool) {
  TPixoranMView* v = GatedView(2, 60);
  const std::vector<int32_t> shown = PaintVisible(v);
  ASSERT_GT(shown.size(), 4u);
  ASSERT_LT(shown.size(), 60u);
  ASSERT_TRUE(HeldAtGate(2));
  EXPECT_EQ(v->RunningLoaders(), 2);
  // The two first started; the others wait in screen order.
  EXPECT_EQ(v->LoadQueue(), std::vector<int32_t>(shown.begin() + 2, shown.end()));
  OpenGate();
  ASSERT_TRUE(Settle(v, [&] { return Loaded().size() == shown.size(); }));
  // Each shown entry was decoded and announced once; nothing else was decoded.
  std::vector<uint32_t> decoded = Decoded();
  std::sort(decoded.begin(), decoded.end());
  ASSERT_EQ(decoded.size(), shown.size());
  for (size_t k = 0; k < decoded.size(); ++k) EXPECT_EQ(decoded[k], uint32_t(shown[k] + 1)) << k;
  EXPECT_LE(codec_.MostInside, 2);
  for (int32_t i : shown) {
    EXPECT_EQ(Loaded()[i], 1) << i;
    const TRGB p = Pixel(v, i);
    EXPECT_EQ(p.r << 16 | p.g << 8 | p.b, i + 1) << i;
  }
  EXPECT_FALSE(HasPicture(v, shown.back() + 1));
}

// While loads are held the starter sleeps: it wakes for enqueues and completions, never spins.
TEST_F(MViewLoad, TheStarterSleepsWhileALoadIsHeld) {
  TPixoranMView* v = GatedView(1, 60);
  PaintVisible(v);
  ASSERT_TRUE(HeldAtGate(1));
  const int64_t before = v->StarterCycles();
  for (int32_t i = 0; i < 40; ++i) CheckSynchronize(5);
  EXPECT_LE(v->StarterCycles() - before, 2);

  OpenGate();
  ASSERT_TRUE(Settle(v));
  v->StopLoaders();  // nothing runs: nothing to wait for
  EXPECT_EQ(v->RunningLoaders(), 0);
}

// A snapshot saved with its drawn pictures shows every thumbnail again without one decode; saved
// without them, from a view that keeps only its drawn pictures, every one is decoded again.
TEST_F(MViewLoad, ASnapshotWithItsDrawnPicturesShowsThemWithoutDecoding) {
  TPixoranMView* source = NewView(400, 300);
  source->SetStoreType(pxtFastThumb);  // the drawn picture is an entry's only one
  source->SetThreadPoolSize(0);
  AddCounting(source, 6);
  ASSERT_EQ(PaintVisible(source).size(), 6u);
  ASSERT_EQ(Decoded().size(), 6u);
  for (int32_t i = 0; i < 6; ++i) {
    ASSERT_NE(source->ImageRendered(i), nullptr) << i;
    ASSERT_FALSE(HasPicture(source, i)) << i;
  }
  for (const bool cache : {true, false}) {
    SCOPED_TRACE(cache ? "with the drawn pictures" : "without them");
    TMemoryStream ms;
    source->SaveSnapshotToStream(&ms, cache, false, true);
    ms.SetPosition(0);
    {
      std::lock_guard lock(codec_.Lock);
      codec_.Decoded.clear();
    }
    TPixoranMView* v = NewView(400, 300);
    ASSERT_TRUE(v->LoadSnapshotFromStream(&ms));
    PaintVisible(v);
    ASSERT_TRUE(Settle(v, [&] {
      for (int32_t i = 0; i < 6; ++i)
        if (!v->ImageRendered(i) && !HasPicture(v, i)) return false;
      return true;
    }));
    PaintVisible(v);
    EXPECT_EQ(Decoded().size(), cache ? 0u : 6u);
    for (int32_t i = 0; i < 6; ++i) EXPECT_NE(v->ImageRendered(i), nullptr) << i;
    // Each cell shows its file's colour.
    for (int32_t i = 0; i < 6; ++i)
      EXPECT_EQ(FormsTest::Pixel(v, v->ImageX(i) + 50, v->ImageY(i) + 50), RGB(0, 0, i + 1)) << i;
    delete v;
  }
}

TEST_F(MViewLoad, EntriesScrolledAwayLeaveTheQueueOrAreAbandonedAndComeBack) {
  TPixoranMView* v = GatedView(1, 400);
  const std::vector<int32_t> first = PaintVisible(v);
  ASSERT_TRUE(HeldAtGate(1));  // entry 0 loading, the rest waiting
  v->SetViewY(v->ImageY(300));
  const std::vector<int32_t> second = PaintVisible(v);
  for (int32_t i : v->LoadQueue()) EXPECT_TRUE(std::find(second.begin(), second.end(), i) != second.end()) << i;
  OpenGate();
  ASSERT_TRUE(Settle(v, [&] { return Loaded().size() == second.size(); }));
  // Entry 0 was decoded but abandoned: it has no picture and no announcement.
  EXPECT_FALSE(HasPicture(v, first[0]));
  EXPECT_EQ(Loaded().count(first[0]), 0u);
  EXPECT_EQ(Decoded().size(), second.size() + 1);
  // Back at the top it is asked for again and loads.
  v->SetViewY(0);
  PaintVisible(v);
  ASSERT_TRUE(Settle(v, [&] { return Loaded().count(first[0]) == 1; }));
  EXPECT_TRUE(HasPicture(v, first[0]));
}

TEST_F(MViewLoad, DeletedAndInsertedEntriesKeepTheirPicturesWhileLoading) {
  TPixoranMView* v = GatedView(3, 6);
  PaintVisible(v);
  ASSERT_TRUE(HeldAtGate(3));  // entries 0, 1, 2 loading
  v->DeleteImage(0, false);    // abandons 0; 1 and 2 move down
  v->InsertImage(0, 0);        // and up again, behind a new entry
  OpenGate();
  ASSERT_TRUE(Settle(v));
  EXPECT_FALSE(HasPicture(v, 0));
  for (int32_t i : {1, 2}) {
    SCOPED_TRACE(i);
    const TRGB p = Pixel(v, i);
    EXPECT_EQ(p.r << 16 | p.g << 8 | p.b, i + 1);
  }
}

TEST_F(MViewLoad, StopLoadersEmptiesTheQueueAndAbandonsWhatRuns) {
  TPixoranMView* v = GatedView(5, 40);
  PaintVisible(v);
  ASSERT_TRUE(HeldAtGate(5));
  std::thread opener([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    OpenGate();
  });
  v->StopLoaders();
  opener.join();
  EXPECT_TRUE(v->LoadQueue().empty());
  ASSERT_TRUE(Settle(v));
  EXPECT_TRUE(Loaded().empty());
  for (int32_t i = 0; i < 40; ++i) EXPECT_FALSE(HasPicture(v, i)) << i;
  v->StopLoaders();  // nothing left: returns at once
}

TEST_F(MViewLoad, OnlyIconsDecodesNothingInTheBackground) {
  TPixoranMView* v = NewView(400, 300);
  v->SetThumbnailOptionsEx({pxtxOnlyShowIcons, pxtxShowIconForUnknownFormat});
  AddCounting(v, 10);
  CountLoaded(v);
  const std::vector<int32_t> shown = PaintVisible(v);
  ASSERT_TRUE(Settle(v, [&] { return Loaded().size() == shown.size(); }));
  EXPECT_TRUE(Decoded().empty());
  for (int32_t i : shown) {
    EXPECT_TRUE(HasPicture(v, i)) << i;
    EXPECT_EQ(v->ImageInfo(i)->ViewValue2, 1) << i;
  }
}

TEST_F(MViewLoad, EventsNameTheFileSeeTheParametersAndGivePicturesOfIDs) {
  TPixoranMView* v = NewView(400, 300);
  for (int32_t i = 0; i < 3; ++i) v->SetImageFileName(v->AppendImage(0), dir_.File("wanted" + std::to_string(i) + ".cnt"));
  const std::string real = Counting("real.cnt", 8, 8, 0x050607);
  std::mutex lock;
  std::vector<int32_t> prepared;
  v->SetOnGetLoadFilename(TPXGetLoadFilenameEvent([&](TObject*, int32_t, std::string& Name) { Name = real; }));
  v->SetOnCreateParams(TPXCreateParamsEvent([&](TObject*, int32_t Index, TIOParams* Params) {
    std::lock_guard guard(lock);
    if (Params) prepared.push_back(Index);
  }));
  ASSERT_TRUE(v->EnqueueLoad(0, -1));
  ASSERT_TRUE(Settle(v, [&] { return HasPicture(v, 0); }));
  ASSERT_TRUE(v->LoadImage(1));
  for (int32_t i : {0, 1}) {
    const TRGB p = Pixel(v, i);
    EXPECT_EQ(p.r << 16 | p.g << 8 | p.b, 0x050607) << i;
  }
  EXPECT_EQ(prepared, (std::vector<int32_t>{0, 1}));
  // An entry with an ID takes its picture from the handler, never from the queue.
  v->SetImageID(2, 9);
  auto given = Solid(30, 20, TRGB{9, 8, 7});
  v->SetOnImageIDRequestEx(TPXImageIDRequestExEvent([&](TObject*, int32_t Index, int32_t ID, TPXBitmap*& B) {
    if (Index == 2 && ID == 9) B = given.get();
  }));
  EXPECT_FALSE(v->EnqueueLoad(2, -1));
  ASSERT_TRUE(v->LoadImage(2));
  EXPECT_EQ(Pixel(v, 2).b, 9);
  EXPECT_EQ(v->ImageOriginalWidth(2), 30);
}

TEST_F(MViewLoad, ExifCaptureDatesBecomeCreateDatesWhenTheSettingsAskForThem) {
  if (!ToolExists("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  const std::string jpg = dir_.File("dated.jpg"), script = dir_.File("make.py");
  const std::string code = "from PIL import Image\n"
                           "im = Image.new('RGB', (300, 200), (1, 2, 3))\n"
                           "ex = Image.Exif()\n"
                           "ex[0x8769] = {0x9003: '2021:05:06 07:08:09'}\n"
                           "im.save('" + jpg + "', quality=90, exif=ex.tobytes())\n";
  TMemoryStream s;
  s.WriteBuffer(code.data(), static_cast<int64_t>(code.size()));
  s.SaveToFile(script);
  if (!PythonModuleAvailable("PIL.Image", "python3-pil")) GTEST_SKIP() << "Pillow missing";
  ASSERT_EQ(RunTool({"/usr/bin/python3", script}, "/dev/null"), 0) << "Pillow could not write the pictures";
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  for (const uint8_t use : {0, 1}) {
    SCOPED_TRACE(int(use));
    settings->FUseExifDate = use;
    TPixoranMView* v = NewView(400, 300);
    v->SetStoreType(pxtThumb);
    v->SetImageFileName(v->AppendImage(0), jpg);
    v->SetImageFileName(v->AppendImage(0), jpg);
    ASSERT_TRUE(v->EnqueueLoad(0, -1));
    ASSERT_TRUE(Settle(v, [&] { return HasPicture(v, 0); }));
    ASSERT_TRUE(v->LoadImage(1));
    for (int32_t i : {0, 1}) {
      if (use) EXPECT_EQ(v->ImageCreateDate(i), EncodeDate(2021, 5, 6) + EncodeTime(7, 8, 9, 0)) << i;
      else EXPECT_NE(v->ImageCreateDate(i), EncodeDate(2021, 5, 6) + EncodeTime(7, 8, 9, 0)) << i;
    }
    delete v;
  }
  settings->FUseExifDate = 0;
}

TEST_F(MViewLoad, FramesLoadThroughOneLoaderPerFile) {
  if (!ToolExists("/usr/bin/gifbuild")) GTEST_SKIP() << "gifbuild missing";
  // Four 6 x 4 frames of one colour each, delays 0, 1, 2, 3 hundredths.
  std::string spec = "screen width 6\nscreen height 4\nscreen colors 4\nscreen map\n"
                     "\trgb 255 000 000 is a\n\trgb 000 255 000 is b\n\trgb 000 000 255 is c\n"
                     "\trgb 255 255 000 is d\nend\n";
  for (int32_t f = 0; f < 4; ++f) {
    spec += "graphics control\n\tdisposal mode 1\n\tdelay " + std::to_string(f) + "\nend\n";
    spec += "image\nimage left 0\nimage top 0\nimage bits 6 by 4\n";
    for (int32_t y = 0; y < 4; ++y) spec += std::string(6, char('a' + f)) + "\n";
  }
  const std::string specFile = dir_.File("spec.txt"), gif = dir_.File("b.gif");
  TMemoryStream s;
  s.WriteBuffer(spec.data(), static_cast<int64_t>(spec.size()));
  s.SaveToFile(specFile);
  ASSERT_EQ(RunTool({"/usr/bin/gifbuild", specFile}, gif), 0);

  TPixoranMView* v = NewView(400, 300);
  v->AddFileFrames(gif, false);
  ASSERT_EQ(v->GetImageCount(), 4);
  EXPECT_FALSE(v->EnqueueLoad(3, -1));
  const TRGB colours[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}};  // b, g, r
  for (int32_t f : {3, 0, 2, 1}) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(v->LoadImage(f));
    const TRGB p = Pixel(v, f);
    EXPECT_EQ(p.r, colours[f].r);
    EXPECT_EQ(p.g, colours[f].g);
    EXPECT_EQ(p.b, colours[f].b);
    EXPECT_EQ(v->ImageDelayTime(f), f * 10.0);
  }
  EXPECT_EQ(v->FrameLoaderCount(), 1);
  v->Clear();
  EXPECT_EQ(v->FrameLoaderCount(), 0);
}

TEST_F(MViewLoad, ThumbnailsOfRealFilesFollowTheBoxRules) {
  if (!ToolExists("/usr/bin/pnmtopng") || !ToolExists("/usr/bin/cjpeg")) GTEST_SKIP() << "netpbm or cjpeg missing";
  const std::string half = dir_.File("half.png"), small = dir_.File("small.png"), mono = dir_.File("mono.png");
  const std::string alpha = dir_.File("alpha.png"), big = dir_.File("big.jpg");
  // 200 x 100, left half red and right half blue.
  ASSERT_TRUE(Netpbm(dir_, PlainPpm(200, 100, [](int32_t x, int32_t) { return x < 100 ? TRGB{0, 0, 255} : TRGB{255, 0, 0}; }),
                     {"/usr/bin/pnmtopng"}, half));
  ASSERT_TRUE(Netpbm(dir_, PlainPpm(40, 20, [](int32_t, int32_t) { return TRGB{0, 255, 0}; }), {"/usr/bin/pnmtopng"}, small));
  // A 1-bit checkerboard of single pixels: grey when reduced.
  std::string pbm = "P1\n200 200\n";
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 200; ++x) pbm += (x + y) % 2 ? "1\n" : "0\n";
  ASSERT_TRUE(Netpbm(dir_, pbm, {"/usr/bin/pnmtopng"}, mono));
  // An opaque alpha channel and a half-transparent one.
  std::string faint = "P2\n200 200\n255\n";
  for (int32_t k = 0; k < 200 * 200; ++k) faint += "128\n";
  const std::string faintFile = dir_.File("faint.pgm");
  {
    TMemoryStream m;
    m.WriteBuffer(faint.data(), static_cast<int64_t>(faint.size()));
    m.SaveToFile(faintFile);
  }
  const std::string grey = PlainPpm(200, 200, [](int32_t, int32_t) { return TRGB{50, 60, 70}; });
  ASSERT_TRUE(Netpbm(dir_, grey, {"/usr/bin/pnmtopng", "-force", "-alpha=" + faintFile}, alpha));

  // 3200 x 2400: the reader may decode it at 1/8 and still cover the box.
  ASSERT_TRUE(Netpbm(dir_, "P6\n3200 2400\n255\n" + std::string(3200 * 2400 * 3, char(90)), {"/usr/bin/cjpeg"}, big));

  struct TCase {
    std::string File;
    TPXStoreType Store;
    bool Stretch;
    int32_t Width, Height;
    TPXPixelFormat Format;
    int32_t AlphaFull;  // -1: no alpha channel
    int32_t JpegScale;  // 0: not a JPEG
  } cases[] = {
      {half, pxtThumb, false, 100, 50, px24RGB, -1, 0},
      {half, pxtNormal, false, 200, 100, px24RGB, -1, 0},
      {small, pxtThumb, false, 40, 20, px24RGB, -1, 0},
      {small, pxtThumb, true, 100, 50, px24RGB, -1, 0},
      {mono, pxtThumb, false, 100, 100, px24RGB, -1, 0},
      {alpha, pxtThumb, false, 100, 100, px24RGB, 0, 0},
      {big, pxtThumb, false, 100, 75, px24RGB, -1, 8},
      {big, pxtNormal, false, 3200, 2400, px24RGB, -1, 1},
  };
  for (const bool background : {true, false}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.File + (background ? " in the background" : " at once") + " store " +
                   std::to_string(int(c.Store)) + (c.Stretch ? " stretched" : ""));
      TPixoranMView* v = NewView(400, 300);
      v->SetStoreType(c.Store);
      TPXMThumbnailOptionsEx options = v->ThumbnailOptionsEx();
      if (c.Stretch) options.Include(pxtxStretchSmallImages);
      else options.Exclude(pxtxStretchSmallImages);
      v->SetThumbnailOptionsEx(options);
      v->SetImageFileName(v->AppendImage(0), c.File);
      if (background) {
        ASSERT_TRUE(v->EnqueueLoad(0, -1));
        ASSERT_TRUE(Settle(v, [&] { return v->ImageInfo(0)->Image != nullptr; }));
      } else {
        ASSERT_TRUE(v->LoadImage(0));
      }
      TPXBitmap* b = v->GetImageBitmap(0);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->Width(), c.Width);
      EXPECT_EQ(b->Height(), c.Height);
      EXPECT_EQ(b->PixelFormat(), c.Format);
      if (c.File == half && c.Store == pxtThumb) {
        EXPECT_EQ(b->GetPixelRGB(10, 25).r, 255);  // red on the left, still
        EXPECT_EQ(b->GetPixelRGB(90, 25).b, 255);
      }
      if (c.File == mono) {
        const TRGB p = b->GetPixelRGB(50, 50);
        EXPECT_GT(p.r, 64);  // neither black nor white: the set bits averaged
        EXPECT_LT(p.r, 192);
        EXPECT_EQ(p.r, p.g);
        EXPECT_EQ(p.g, p.b);
      }
      EXPECT_EQ(b->HasAlphaChannel(), c.AlphaFull >= 0);
      if (c.AlphaFull >= 0 && b->HasAlphaChannel()) {
        EXPECT_EQ(b->GetAlphaChannel()->Full(), c.AlphaFull);
        EXPECT_EQ(b->GetAlpha(50, 50), c.AlphaFull ? 255 : 128);
      }
      v->ReleaseImageBitmap(b, false);
      if (c.JpegScale) {
        EXPECT_EQ(v->GetMultiBitmap()->GetParams(0)->JPEG_ScaleUsed, c.JpegScale);
      }
      EXPECT_EQ(v->ImageOriginalWidth(0), c.File == big ? 3200 : c.File == half ? 200 : c.File == small ? 40 : 200);
      delete v;
    }
  }
  // An opaque alpha channel stays marked opaque when reduced (files lose such a channel).
  TPixoranMView* v = NewView(400, 300);
  v->SetStoreType(pxtThumb);
  auto b = Solid(200, 200, TRGB{70, 60, 50});
  b->GetAlphaChannel()->Fill(255);
  b->GetAlphaChannel()->SetFull(true);
  v->SetImageBitmap(v->AppendImage(0), b.get());
  TPXBitmap* stored = v->GetImageBitmap(0);
  ASSERT_TRUE(stored && stored->HasAlphaChannel());
  EXPECT_EQ(stored->Width(), 100);
  EXPECT_TRUE(stored->GetAlphaChannel()->Full());
  EXPECT_EQ(stored->GetAlpha(50, 50), 255);
  v->ReleaseImageBitmap(stored, false);
}

// Entries read again from their files while their drawn pictures show: the loader that stores
// the new picture drops the drawn one, as the UI thread drops drawn pictures itself (a cell
// repainted anew, a picture marked changed, all drawn pictures cleared). The UI thread learns of
// each store only through a relaxed flag, so the view's own lock alone orders its drop after the
// loader's. Every entry ends drawn from its file, read once.
TEST_F(MViewLoad, DrawnPicturesDroppedWhileReloadsStoreTheirs) {
  TPixoranMView* v = NewView(400, 300);
  v->SetStoreType(pxtFastThumb);  // the drawn picture is an entry's only one
  v->SetThreadPoolSize(2);
  AddCounting(v, 6);
  CountLoaded(v);
  // Paints until every entry is drawn: what has no picture is read, then drawn.
  const auto drawAll = [v] {
    for (int32_t round = 0; round < 20; ++round) {
      if (!Settle(v)) return false;
      bool all = true;
      for (int32_t i = 0; i < v->GetImageCount(); ++i) all = all && v->ImageRendered(i);
      if (all) return true;
      PaintVisible(v);
    }
    return false;
  };
  ASSERT_TRUE(drawAll());
  struct TStep {
    const char* Name;
    int32_t Entry;  // read again
    std::function<void()> Drop;
  } steps[] = {
      {"repainted anew", 2, [v] { v->RepaintImage(2, false); }},
      {"its picture changed", 4, [v] { v->ImageChanged(4, true); }},
      // Entry 0: the first one cleared.
      {"all cleared", 0, [v] { v->ClearRendered(); }},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    ASSERT_NE(v->ImageRendered(step.Entry), nullptr);
    {
      std::lock_guard lock(loadedLock_);
      loaded_.clear();
    }
    lastLoaded_.store(-1, std::memory_order_relaxed);
    ASSERT_TRUE(v->EnqueueLoad(step.Entry, -1));
    ASSERT_TRUE(SpinUntil([&] { return lastLoaded_.load(std::memory_order_relaxed) == step.Entry; }));
    step.Drop();
    ASSERT_TRUE(drawAll());
    // Each cell shows its file's colour; what was read again was read once.
    for (int32_t i = 0; i < 6; ++i)
      EXPECT_EQ(FormsTest::Pixel(v, v->ImageX(i) + 50, v->ImageY(i) + 50), RGB(0, 0, i + 1)) << i;
    EXPECT_EQ(Loaded().count(step.Entry), 1u);
    for (const auto& [index, count] : Loaded()) EXPECT_EQ(count, 1) << index;
  }
}

// Files that cannot be read show their type's icon, which the loaders keep in the view's icon
// cache; the UI thread clears that cache with the drawn pictures while such loads are under way.
// The loads wait in the decoder at a gate that orders nothing, so only the view's lock orders the
// clearing before the loaders' use of the cache. Every entry ends with its icon.
TEST_F(MViewLoad, IconCacheClearedWhileLoadersMakeIcons) {
  TPixoranMView* v = NewView(400, 300);
  v->SetThreadPoolSize(2);
  TPXMThumbnailOptionsEx options = v->ThumbnailOptionsEx();
  options.Include(pxtxShowIconForUnknownFormat);
  v->SetThumbnailOptionsEx(options);
  CountLoaded(v);
  // Counting files without pixels: nothing to show but their icon.
  const auto addEmpty = [&](const std::string& Prefix) {
    v->LockUpdate();
    for (int32_t i = 0; i < 4; ++i)
      v->SetImageFileName(v->AppendImage(0), Counting(Prefix + std::to_string(i) + ".cnt", 0, 0, uint32_t(i + 1)));
    v->UnlockUpdate();
  };
  addEmpty("a");
  PaintVisible(v);
  ASSERT_TRUE(Settle(v, [&] { return Loaded().size() == 4u; }));
  ASSERT_GT(v->IconCache()->Count(), 0);  // the desktop's icon for them, kept
  // Other such files, their loads held while the cache is cleared.
  while (v->GetImageCount() > 0) v->DeleteImage(0);
  {
    std::lock_guard lock(loadedLock_);
    loaded_.clear();
  }
  loadedCount_.store(0, std::memory_order_relaxed);
  codec_.Stalled.store(true, std::memory_order_relaxed);
  addEmpty("b");
  PaintVisible(v);
  ASSERT_TRUE(SpinUntil([&] { return codec_.Stalling.load(std::memory_order_relaxed) == 2; }));
  v->ClearRendered();
  codec_.Stalled.store(false, std::memory_order_relaxed);
  ASSERT_TRUE(SpinUntil([&] { return loadedCount_.load(std::memory_order_relaxed) >= 2; }));
  ASSERT_TRUE(Settle(v, [&] { return Loaded().size() == 4u; }));
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(HasPicture(v, i)) << i;
    EXPECT_EQ(v->ImageInfo(i)->ViewValue2, 1) << i;
    EXPECT_EQ(Loaded()[i], 1) << i;
  }
  EXPECT_GT(v->IconCache()->Count(), 0);
}

// The settings loaders read, changed on the UI thread while loads run. First the store type, the
// I/O options and the filter while a load waits in the decoder at a gate that orders nothing: the
// next load takes them at its start, and only the view's lock orders that after the change. Then
// the icons-only option while a loader stores an entry's picture (its announcement, made under
// the view's lock, holds the loader there): the option drops the pictures the files give, the
// one just stored included, so the change waits for the store to end.
TEST_F(MViewLoad, SettingsChangedWhileLoadersRun) {
  TPixoranMView* v = NewView(400, 300);
  v->SetThreadPoolSize(1);
  AddCounting(v, 6);
  CountLoaded(v);
  codec_.Stalled.store(true, std::memory_order_relaxed);
  const std::vector<int32_t> shown = PaintVisible(v);
  ASSERT_GE(shown.size(), 2u);
  ASSERT_TRUE(SpinUntil([&] { return codec_.Stalling.load(std::memory_order_relaxed) == 1; }));
  v->SetStoreType(pxtThumb);
  v->SetIOOptionsEx({pxixLoadOnlyByFileExt});
  v->SetThumbnailResampleFilter(rfLanczos3);
  codec_.Stalled.store(false, std::memory_order_relaxed);
  ASSERT_TRUE(SpinUntil([&] { return loadedCount_.load(std::memory_order_relaxed) >= 2; }));
  ASSERT_TRUE(Settle(v, [&] { return Loaded().size() == shown.size(); }));
  for (int32_t i : shown) {
    EXPECT_EQ(Pixel(v, i), (TRGB{uint8_t(i + 1), 0, 0})) << i;
    EXPECT_EQ(Loaded()[i], 1) << i;
  }

  // Fresh entries: the first store holds its loader while the option changes.
  v->Clear();
  AddCounting(v, 6);
  std::atomic<bool> storing{false};
  v->SetOnImageLoaded(TPXMViewImageNotifyEvent([&](TObject*, int32_t) {
    storing.store(true, std::memory_order_relaxed);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }));
  PaintVisible(v);
  ASSERT_TRUE(SpinUntil([&] { return storing.load(std::memory_order_relaxed); }));
  v->SetThumbnailOptionsEx({pxtxOnlyShowIcons, pxtxShowIconForUnknownFormat});
  ASSERT_TRUE(ShowAll(v, shown));
  // Every entry shows its icon, the one stored as the option changed included.
  for (int32_t i : shown) EXPECT_EQ(v->ImageInfo(i)->ViewValue2, 1) << i;
}

// The icons-only option turned on or off at any moment of the loads, also while a loader reduces
// a picture it has decided on (between its two turns under the view's lock): once the loads
// settle, every entry shows what the option says, an icon or its file's picture. The moment
// moves over the loads' time, round by round.
TEST_F(MViewLoad, TheIconsOnlyOptionHoldsForEveryEntryWhenItChangesMidLoad) {
  TPixoranMView* v = NewView(400, 300);
  v->SetThreadPoolSize(2);
  v->SetStoreType(pxtThumb);
  const TPXMThumbnailOptionsEx icons{pxtxOnlyShowIcons, pxtxShowIconForUnknownFormat};
  const TPXMThumbnailOptionsEx pictures{pxtxShowIconForUnknownFormat};
  for (const bool toIcons : {true, false}) {
    SCOPED_TRACE(toIcons ? "to icons" : "to pictures");
    for (int32_t round = 0; round < 24; ++round) {
      SCOPED_TRACE(round);
      v->Clear();
      v->SetThumbnailOptionsEx(toIcons ? pictures : icons);
      v->LockUpdate();
      for (int32_t i = 0; i < 6; ++i)
        v->SetImageFileName(v->AppendImage(0), Counting("m" + std::to_string(i) + ".cnt", 900, 700, uint32_t(i + 1)));
      v->UnlockUpdate();
      const std::vector<int32_t> shown = PaintVisible(v);
      ASSERT_GE(shown.size(), 2u);
      std::this_thread::sleep_for(std::chrono::microseconds(round * 500));
      v->SetThumbnailOptionsEx(toIcons ? icons : pictures);
      ASSERT_TRUE(ShowAll(v, shown));
      for (int32_t i : shown) {
        EXPECT_EQ(v->ImageInfo(i)->ViewValue2, toIcons ? 1 : 0) << i;
        if (!toIcons) {
          EXPECT_EQ(Pixel(v, i), (TRGB{uint8_t(i + 1), 0, 0})) << i;
        }
      }
    }
  }
}

// The layout, changed on the UI thread while a load waits in the decoder at the gate that orders
// nothing: the thumbnail size, a gap, a border, a text line, the zoom and the view's size. The
// loaders see the layout only as the UI thread leaves it under the view's lock, and every picture
// ends reduced to the image box of the layout the changes end with.
TEST_F(MViewLoad, LayoutChangedWhileLoadersRun) {
  TPixoranMView* v = NewView(400, 300);
  v->SetThreadPoolSize(1);
  v->SetStoreType(pxtThumb);
  v->LockUpdate();
  for (int32_t i = 0; i < 8; ++i)
    v->SetImageFileName(v->AppendImage(0), Counting("big" + std::to_string(i) + ".cnt", 400, 300, uint32_t(i + 1)));
  v->UnlockUpdate();
  CountLoaded(v);
  codec_.Stalled.store(true, std::memory_order_relaxed);
  PaintVisible(v);
  ASSERT_TRUE(SpinUntil([&] { return codec_.Stalling.load(std::memory_order_relaxed) == 1; }));
  v->SetThumbHeight(50);
  v->SetUpperGap(3);
  v->SetHorizBorder(7);
  v->SetDefaultBottomText(pxdtFilename);
  v->SetZoom(150);
  v->SetBounds(0, 0, 460, 320);
  v->SetThumbWidth(90);
  codec_.Stalled.store(false, std::memory_order_relaxed);
  // The held load ends before the next paint.
  ASSERT_TRUE(Settle(v, [&] { return HasPicture(v, 0); }));
  std::vector<int32_t> shown;
  const auto allShown = [&] {
    for (int32_t i : shown)
      if (!HasPicture(v, i)) return false;
    return true;
  };
  for (int32_t round = 0; round < 20 && (shown.empty() || !allShown()); ++round) {
    shown = PaintVisible(v);
    ASSERT_TRUE(Settle(v));
  }
  ASSERT_TRUE(Settle(v, allShown));
  ASSERT_GE(shown.size(), 2u);
  int32_t boxW, boxH;
  v->GetCellSize(0, boxW, boxH);
  ASSERT_GT(boxW, 10);
  ASSERT_GT(boxH, 10);
  // 400 x 300 fitted into the box: one side meets it.
  for (int32_t i : shown) {
    TPXBitmap* b = v->GetImageBitmap(i);
    ASSERT_NE(b, nullptr) << i;
    EXPECT_TRUE(b->Width() <= boxW && b->Height() <= boxH && (b->Width() == boxW || b->Height() == boxH))
        << i << ": " << b->Width() << " x " << b->Height() << " in " << boxW << " x " << boxH;
    EXPECT_EQ(b->GetPixelRGB(b->Width() / 2, b->Height() / 2), (TRGB{uint8_t(i + 1), 0, 0})) << i;
    v->ReleaseImageBitmap(b, false);
  }
}

TEST_F(MViewLoad, StressScrollingDeletingClearingAndDestroyingMidLoad) {
  // 2,000 tiny files; the decodes of the last rounds settle before the checks.
  std::vector<std::string> files;
  for (int32_t i = 0; i < 2000; ++i) files.push_back(Counting("s" + std::to_string(i) + ".cnt", 30, 20, uint32_t(i + 1)));
  std::mt19937 random(43);
  for (int32_t life = 0; life < 3; ++life) {
    SCOPED_TRACE(life);
    TPixoranMView* v = NewView(500, 400);
    v->SetStoreType(life == 1 ? pxtThumb : pxtNormal);
    CountLoaded(v);
    v->LockUpdate();
    for (const std::string& f : files) v->SetImageFileName(v->AppendImage(0), f);
    v->UnlockUpdate();
    for (int32_t step = 0; step < 150; ++step) {
      switch (random() % 6) {
        case 0:
        case 1:
        case 2: {
          int32_t maxX, maxY;
          v->GetMaxViewXY(maxX, maxY);
          v->SetViewY(int32_t(random() % uint32_t(maxY + 1)));
          break;
        }
        case 3:
          if (v->GetImageCount() > 0) v->DeleteImage(int32_t(random() % uint32_t(v->GetImageCount())), false);
          break;
        case 4:
          if (step % 50 == 4) {
            v->Clear();
            v->LockUpdate();
            for (int32_t i = 0; i < 300; ++i) v->SetImageFileName(v->AppendImage(0), files[size_t(i)]);
            v->UnlockUpdate();
          }
          break;
        default:
          // A paint reads the entries while loaders store their pictures.
          v->Invalidate();
          Pump();
          break;
      }
      PaintVisible(v);
    }
    if (life == 2) {
      delete v;  // mid-load
      continue;
    }
    {
      std::lock_guard lock(loadedLock_);
      loaded_.clear();
    }
    const std::vector<int32_t> shown = PaintVisible(v);
    ASSERT_TRUE(Settle(v));
    // Every visible entry ends with its picture (or its icon), or kept its drawn picture while
    // its picture went far from view: none waits for ever.
    for (int32_t i : shown) EXPECT_TRUE(HasPicture(v, i) || v->ImageRendered(i)) << i;
    // Loaded entries are announced once per load.
    for (const auto& [index, count] : Loaded()) EXPECT_EQ(count, 1) << index;
    delete v;
  }
}

}  // namespace

// A random walk of what the UI thread does while the loaders run: the icons-only option, the
// store type, the thumbnail size, the resampling filter, the zoom, scrolling, entries deleted and
// inserted, paints and pauses of any length, with one to three loaders. Every few steps the loads
// settle and each visible entry must show what its file and the settings now say: its icon, or
// its own file's colour.
TEST_F(MViewLoad, ARandomWalkOfChangesWhileLoadersRunEndsWithEveryEntryAsTheSettingsSay) {
  TPixoranMView* v = NewView(400, 300);
  const TPXMThumbnailOptionsEx icons{pxtxOnlyShowIcons, pxtxShowIconForUnknownFormat};
  const TPXMThumbnailOptionsEx pictures{pxtxShowIconForUnknownFormat};
  const int32_t sizes[] = {20, 240, 640};
  const TResampleFilter filters[] = {rfNone, rfLanczos3, rfFastLinear, rfTriangle};
  for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const auto pick = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(random); };
    std::vector<uint32_t> colours;  // each entry's file colour, in entry order
    uint32_t made = 0;
    const auto newFile = [&] {
      const uint32_t colour = made++ % 250 + 1;
      const int32_t side = sizes[pick(0, 2)];
      return std::pair{colour, Counting("w" + std::to_string(made) + ".cnt", side, side * 3 / 4, colour)};
    };
    v->Clear();
    v->SetThreadPoolSize(pick(1, 3));
    v->SetStoreType(pxtThumb);
    v->SetThumbnailOptionsEx(pictures);
    v->LockUpdate();
    for (int32_t i = 0; i < 16; ++i) {
      const auto [colour, name] = newFile();
      v->SetImageFileName(v->AppendImage(0), name);
      colours.push_back(colour);
    }
    v->UnlockUpdate();
    std::string what;
    const auto check = [&] {
      SCOPED_TRACE("after " + what);
      std::vector<int32_t> shown;
      for (int32_t i = 0; i < v->GetImageCount(); ++i)
        if (v->IsImageVisible(i)) shown.push_back(i);
      ASSERT_TRUE(ShowAll(v, shown));
      const bool iconsOnly = v->ThumbnailOptionsEx().Contains(pxtxOnlyShowIcons);
      for (int32_t i : shown) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(v->ImageInfo(i)->ViewValue2, iconsOnly ? 1 : 0);
        if (iconsOnly) continue;
        TPXBitmap* b = v->GetImageBitmap(i);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetPixelRGB(b->Width() / 2, b->Height() / 2), (TRGB{uint8_t(colours[size_t(i)]), 0, 0}));
        v->ReleaseImageBitmap(b, false);
      }
    };
    for (int32_t step = 0; step < 48 && !HasFatalFailure(); ++step) {
      switch (pick(0, 9)) {
        case 0:
          what = "icons only switched";
          v->SetThumbnailOptionsEx(v->ThumbnailOptionsEx().Contains(pxtxOnlyShowIcons) ? pictures : icons);
          break;
        case 1:
          what = "store type";
          v->SetStoreType(pick(0, 1) ? pxtThumb : pxtNormal);
          break;
        case 2:
          what = "thumbnail size";
          v->SetThumbWidth(pick(50, 160));
          v->SetThumbHeight(pick(40, 120));
          break;
        case 3:
          what = "filter";
          v->SetThumbnailResampleFilter(filters[pick(0, 3)]);
          break;
        case 4:
          what = "zoom";
          v->SetZoom(pick(0, 2) == 0 ? 50 : pick(0, 1) ? 100 : 150);
          break;
        case 5:
          what = "scroll";
          v->SetViewXY(0, pick(0, 600));
          break;
        case 6:
          if (v->GetImageCount() > 4) {
            const int32_t at = pick(0, v->GetImageCount() - 1);
            what = "delete " + std::to_string(at);
            v->DeleteImage(at);
            colours.erase(colours.begin() + at);
          }
          break;
        case 7: {
          const int32_t at = pick(0, v->GetImageCount());
          what = "insert " + std::to_string(at);
          const auto [colour, name] = newFile();
          v->InsertImage(at, 0);
          v->SetImageFileName(at, name);
          colours.insert(colours.begin() + at, colour);
          break;
        }
        case 8:
          what = "pause";
          std::this_thread::sleep_for(std::chrono::microseconds(pick(0, 3000)));
          break;
        default:
          what = "paint";
          break;
      }
      PaintVisible(v);
      if (step % 6 == 5) check();
    }
    if (!HasFatalFailure()) check();
    if (HasFatalFailure()) return;
  }
}
