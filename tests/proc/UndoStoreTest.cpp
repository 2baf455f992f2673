// The undo and redo stores: limits, restoring with the format, moving entries between the
// stores, the callback, entry information, temporary files and the layer-record walk.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "proc/pixoranproc.h"
#include "tests/common/TestSupport.h"
#include "tests/proc/ProcFakeHost.h"
#include "tests/proc/ProcTestSupport.h"

namespace {

// A framed operation that turns the picture into px24RGB and sets its first pixel's blue.
void Stamp(TPixoranProc& P, uint8_t Value, int32_t Code = 50, const std::string& Caption = "Stamp") {
  int32_t x1, y1, x2, y2;
  TPXBitmap* work = nullptr;
  TPXMask* mask = nullptr;
  if (!P.BeginOperation({px24RGB}, x1, y1, x2, y2, Caption, work, mask, Code, false)) return;
  work->Scanline(0)[0] = Value;
  P.EndOperation(work, mask);
}

uint8_t FirstByte(TPXBitmap* B) { return B->Scanline(0)[0]; }

int CountFiles(const std::string& Folder) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(Folder)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

class UndoStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTemp_ = GlobalSettingsInstance()->FTempDirectory;
    GlobalSettingsInstance()->FTempDirectory = temp_.Path();
    bmp_.Allocate(4, 3, px8g);
    bmp_.Fill(10);
    proc_ = new TPixoranProc(&owner_);  // freed by its owner
    proc_->SetAttachedBitmap(&bmp_);
    proc_->SetOnSaveUndo(TPXSaveUndoEvent([this](TObject*, TPXUndoSource s) { saves_.push_back(s); }));
  }
  void TearDown() override { GlobalSettingsInstance()->FTempDirectory = savedTemp_; }

  TestTempDir temp_;
  std::string savedTemp_;
  TPXBitmap bmp_;
  TComponent owner_{nullptr};
  TPixoranProc* proc_ = nullptr;
  std::vector<TPXUndoSource> saves_;
};

TEST_F(UndoStoreTest, LimitsBoundTheStore) {
  Stamp(*proc_, 1, 50, "First");
  Stamp(*proc_, 2, 51, "Second");
  EXPECT_EQ(proc_->UndoCount(), 1);  // limit 1: the second replaces the first
  EXPECT_EQ(proc_->UndoCaptions(0), "Second");
  EXPECT_EQ(saves_.size(), 2u);
  // The replacing copy holds the state before the second operation, alpha channel included.
  bmp_.GetAlphaChannel()->Fill(60);
  Stamp(*proc_, 4, 52, "Third");
  bmp_.GetAlphaChannel()->Fill(255);
  Stamp(*proc_, 5, 53, "Fourth");
  proc_->Undo(false);
  EXPECT_EQ(FirstByte(&bmp_), 4);
  EXPECT_EQ(bmp_.GetAlpha(1, 1), 255);
  proc_->SetUndoLimit(2);
  Stamp(*proc_, 6);
  bmp_.GetAlphaChannel()->Fill(70);
  Stamp(*proc_, 7);
  Stamp(*proc_, 8);
  proc_->UndoAt(1, false);
  EXPECT_EQ(FirstByte(&bmp_), 6);
  EXPECT_EQ(bmp_.GetAlpha(1, 1), 70);
  proc_->SetUndoLimit(1);

  proc_->ClearAllUndo();
  proc_->SetUndoLimit(0);
  const size_t events = saves_.size();
  Stamp(*proc_, 3);
  EXPECT_EQ(proc_->UndoCount(), 0);
  EXPECT_EQ(saves_.size(), events);  // no event either
  proc_->SetUndoLimit(-4);
  EXPECT_EQ(proc_->UndoLimit(), 0);
}

TEST_F(UndoStoreTest, TinyAndEmptyPictures) {
  // A 1 x 1 picture is saved like any other.
  bmp_.Allocate(1, 1, px8g);
  bmp_.Fill(77);
  Stamp(*proc_, 5);
  EXPECT_EQ(proc_->UndoCount(), 1);
  proc_->Undo(true);
  EXPECT_EQ(bmp_.PixelFormat(), px8g);
  EXPECT_EQ(bmp_.GetPixel8(0, 0), 77);

  // An empty picture stores nothing (the event still fires) and leaves the redo store alone.
  ASSERT_EQ(proc_->RedoCount(), 1);
  TPXBitmap empty;
  proc_->SetAttachedBitmap(&empty);
  saves_.clear();
  proc_->SaveUndo(pxuImage, true);
  EXPECT_EQ(proc_->UndoCount(), 0);
  EXPECT_EQ(proc_->RedoCount(), 1);
  EXPECT_EQ(saves_.size(), 1u);
}

TEST_F(UndoStoreTest, UndoRestoresFormatAndRedoReturnsTheEntry) {
  Stamp(*proc_, 200, 34, "Convert to Gray");
  ASSERT_EQ(bmp_.PixelFormat(), px24RGB);
  proc_->Undo(true);
  EXPECT_EQ(bmp_.PixelFormat(), px8g);
  EXPECT_EQ(bmp_.GetPixel8(0, 0), 10);
  EXPECT_EQ(proc_->UndoCount(), 0);
  EXPECT_EQ(proc_->RedoCount(), 1);
  EXPECT_EQ(proc_->RedoCaptions(0), "Convert to Gray");

  proc_->Redo(true);
  EXPECT_EQ(bmp_.PixelFormat(), px24RGB);
  EXPECT_EQ(FirstByte(&bmp_), 200);
  EXPECT_EQ(proc_->RedoCount(), 0);
  ASSERT_EQ(proc_->UndoCount(), 1);
  TPXUndoSource source;
  int32_t code = 0;
  proc_->GetUndoInfo(0, source, code);
  EXPECT_EQ(source, pxuImage);
  EXPECT_EQ(code, 34);
  EXPECT_EQ(proc_->UndoCaptions(0), "Convert to Gray");

  // Without RemoveEntry the entry is restored and stays; nothing moves.
  proc_->Undo(false);
  EXPECT_EQ(bmp_.PixelFormat(), px8g);
  EXPECT_EQ(proc_->UndoCount(), 1);
  EXPECT_EQ(proc_->RedoCount(), 0);
}

TEST_F(UndoStoreTest, UndoAtMovesThePassedStates) {
  proc_->SetUndoLimit(3);
  Stamp(*proc_, 1, 61, "A");  // entry: the px8g picture
  Stamp(*proc_, 2, 62, "B");  // entry: stamp 1
  Stamp(*proc_, 3, 63, "C");  // entry: stamp 2
  ASSERT_EQ(proc_->UndoCount(), 3);
  proc_->UndoAt(2, true);
  EXPECT_EQ(bmp_.PixelFormat(), px8g);
  EXPECT_EQ(proc_->UndoCount(), 0);
  ASSERT_EQ(proc_->RedoCount(), 3);
  EXPECT_EQ(proc_->RedoCaptions(0), "A");
  EXPECT_EQ(proc_->RedoCaptions(2), "C");  // the oldest redo entry: the state before the undo
  // Redo step by step: each entry gives the state after its operation.
  for (uint8_t expected : {1, 2, 3}) {
    proc_->Redo(true);
    EXPECT_EQ(FirstByte(&bmp_), expected);
  }
  EXPECT_EQ(proc_->UndoCount(), 3);
  EXPECT_EQ(proc_->UndoCaptions(0), "C");
}

TEST_F(UndoStoreTest, HandledCallbackSkipsTheRestore) {
  TFakeHost host;
  host.AddLayer(3, 3, px8g);
  proc_->SetAttachedPixoran(&host);
  Stamp(*proc_, 9);
  host.ImageChanges.clear();
  int calls = 0;
  proc_->SetUndoRedoCallback(TPXOnUndoRedoEvent(
      [&](TObject*, bool isUndo, TPXUndoSource source, TObject* obj, int32_t index, bool& handled) {
        ++calls;
        EXPECT_TRUE(isUndo);
        EXPECT_EQ(source, pxuImage);
        EXPECT_NE(dynamic_cast<TPXBitmap*>(obj), nullptr);
        EXPECT_EQ(index, -1);
        handled = true;
      }));
  proc_->Undo(true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(host.Layers[0].Bitmap->PixelFormat(), px24RGB);  // not restored
  EXPECT_EQ(proc_->UndoCount(), 0);
  EXPECT_EQ(host.ImageChanges, std::vector<int32_t>{2});
}

TEST_F(UndoStoreTest, EntryInformation) {
  TFakeHost host;
  host.AddLayer(3, 3, px8g);
  host.AddLayer(3, 3, px8g);
  host.Current = 1;
  proc_->SetAttachedPixoran(&host);
  proc_->SetUndoLimit(2);
  Stamp(*proc_, 1, 70, "Layer");
  proc_->SetUndoImageIndex(5);
  Stamp(*proc_, 2, 71, "Thumb");
  TPXUndoSource source;
  int32_t code = 0, item = 0;
  std::string caption;
  proc_->GetUndoInfo(0, source, code, caption, item);
  EXPECT_EQ(item, 5);
  EXPECT_EQ(caption, "Thumb");
  proc_->GetUndoInfo(1, source, code, caption, item);
  EXPECT_EQ(item, 1);  // the layer index
  EXPECT_EQ(code, 70);
  for (int32_t bad : {-1, 2, 99}) {
    caption = "kept";
    proc_->GetUndoInfo(bad, source, code, caption, item);
    EXPECT_EQ(source, pxuUnknown);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(item, -1);
    EXPECT_EQ(caption, "kept");
  }
  // An image entry saved from a layer view goes back into its layer.
  host.Current = 0;
  host.Fire(0);
  proc_->UndoAt(1, false);
  EXPECT_EQ(host.Layers[1].Bitmap->PixelFormat(), px8g);
  EXPECT_EQ(host.Layers[0].Bitmap->PixelFormat(), px8g);
}

TEST_F(UndoStoreTest, TemporaryFilesLiveWithTheirEntries) {
  bmp_.Allocate(64, 64, px24RGB);
  proc_->SetUndoLimit(2);
  const int before = CountFiles(temp_.Path());
  Stamp(*proc_, 1);
  EXPECT_EQ(CountFiles(temp_.Path()), before + 1);
  Stamp(*proc_, 2);
  Stamp(*proc_, 3);  // trims the oldest
  EXPECT_EQ(CountFiles(temp_.Path()), before + 2);
  proc_->ClearAllUndo();
  EXPECT_EQ(CountFiles(temp_.Path()), before);
  Stamp(*proc_, 4);
  proc_->Undo(true);  // the current state goes to the redo store, also in a file
  EXPECT_EQ(CountFiles(temp_.Path()), before + 1);
  {
    TPixoranProc other(nullptr);
    other.SetAttachedBitmap(&bmp_);
    other.SaveUndo(pxuImage, true);
    EXPECT_EQ(CountFiles(temp_.Path()), before + 2);
  }
  EXPECT_EQ(CountFiles(temp_.Path()), before + 1);  // freed with its component
  // Memory entries leave no file.
  proc_->ClearAllRedo();
  proc_->SetUndoLocation(pxMemory);
  Stamp(*proc_, 5);
  EXPECT_EQ(CountFiles(temp_.Path()), before);
}

// A state of the picture in the walk below: a number that sets every byte, a size, and whether
// it has an alpha channel.
struct WalkState {
  int K = 0;
  int32_t W = 0, H = 0;
  bool Alpha = false;
};

uint8_t WalkByte(int K, int32_t X, int32_t Y) { return static_cast<uint8_t>(K * 37 + X * 3 + Y * 11); }
uint8_t WalkAlpha(int K, int32_t X, int32_t Y) { return static_cast<uint8_t>(K * 53 + X + Y * 7); }

// Paints state S into B: every byte of every row differs from the other states', so a row or
// band of rows left uncopied shows.
void PaintWalkState(TPXBitmap& B, const WalkState& S) {
  if (B.Width() != S.W || B.Height() != S.H || B.PixelFormat() != px24RGB) B.Allocate(S.W, S.H, px24RGB);
  for (int32_t y = 0; y < S.H; ++y) {
    uint8_t* row = B.Scanline(y);
    for (int32_t x = 0; x < S.W * 3; ++x) row[x] = WalkByte(S.K, x, y);
  }
  if (!S.Alpha) {
    if (B.HasAlphaChannel()) B.RemoveAlphaChannel(false, 0);
    return;
  }
  TPXBitmap* alpha = B.GetAlphaChannel();
  for (int32_t y = 0; y < S.H; ++y) {
    uint8_t* row = alpha->Scanline(y);
    for (int32_t x = 0; x < S.W; ++x) row[x] = WalkAlpha(S.K, x, y);
  }
}

// Whether B holds state S exactly; the first difference otherwise.
::testing::AssertionResult HoldsWalkState(TPXBitmap& B, const WalkState& S) {
  if (B.Width() != S.W || B.Height() != S.H || B.PixelFormat() != px24RGB)
    return ::testing::AssertionFailure() << "shape " << B.Width() << "x" << B.Height() << " for state " << S.K;
  if (B.HasAlphaChannel() != S.Alpha) return ::testing::AssertionFailure() << "alpha presence, state " << S.K;
  for (int32_t y = 0; y < S.H; ++y) {
    const uint8_t* row = B.ConstScanline(y);
    for (int32_t x = 0; x < S.W * 3; ++x)
      if (row[x] != WalkByte(S.K, x, y))
        return ::testing::AssertionFailure() << "colour byte " << x << " of row " << y << ", state " << S.K;
    if (!S.Alpha) continue;
    const uint8_t* alpha = B.PeekAlphaChannel()->ConstScanline(y);
    for (int32_t x = 0; x < S.W; ++x)
      if (alpha[x] != WalkAlpha(S.K, x, y))
        return ::testing::AssertionFailure() << "alpha " << x << " of row " << y << ", state " << S.K;
  }
  return ::testing::AssertionSuccess();
}

// Saves, undos and redos on pictures copied on bands of rows, against a model of the two
// stores: storage reused from dropped states never changes a state that undo or redo can still
// reach, whatever the location, the limit, the sizes and the alpha channels.
TEST_F(UndoStoreTest, WalksKeepEveryReachableState) {
  ProcThreadsScope threads;
  ProcThreadsScope::SetThreads(4);
  struct Case {
    const char* Name;
    TPXBitmapLocation Location;
    int32_t Limit;
    bool SizesVary, AlphaVaries;
    bool NoTemporaryFolder = false;  // file copies then go to memory
  };
  const Case cases[] = {
      {"file, limit 1", pxFile, 1, false, false},
      {"file, limit 2", pxFile, 2, false, false},
      {"file, limit 3, sizes vary", pxFile, 3, true, false},
      {"file, limit 2, alpha comes and goes", pxFile, 2, false, true},
      {"file without a temporary folder, limit 2", pxFile, 2, false, false, true},
      {"memory, limit 1", pxMemory, 1, false, false},
      {"memory, limit 2, sizes vary", pxMemory, 2, true, false},
      {"memory, limit 3, alpha comes and goes", pxMemory, 3, false, true},
  };
  // s: save the current state then paint a new one; u: undo; r: redo.
  const std::string walk = "sssssuursssuuurrrusuuuuurrrrrssr";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    proc_->ClearAllUndo();
    proc_->ClearAllRedo();
    proc_->SetUndoLocation(c.Location);
    proc_->SetUndoLimit(c.Limit);
    GlobalSettingsInstance()->FTempDirectory =
        c.NoTemporaryFolder ? (std::filesystem::path(temp_.Path()) / "missing").string() : temp_.Path();
    int next = 1;
    auto make = [&] {
      const int k = next++;
      const bool small = c.SizesVary && k % 2 == 0;
      return WalkState{k, small ? 20 : 37, small ? 41 : 29, !c.AlphaVaries || k % 3 != 0};
    };
    WalkState current = make();
    PaintWalkState(bmp_, current);
    std::deque<WalkState> undo, redo;  // the model, newest at the back
    auto push = [&](std::deque<WalkState>& store, const WalkState& s) {
      while (static_cast<int32_t>(store.size()) >= c.Limit) store.pop_front();
      store.push_back(s);
    };
    for (size_t i = 0; i < walk.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i) + " " + walk[i]);
      if (walk[i] == 's') {
        proc_->StoreUndoState("", pxuImage, true, 0);
        push(undo, current);
        redo.clear();
        current = make();
        PaintWalkState(bmp_, current);
      } else {
        const bool isUndo = walk[i] == 'u';
        std::deque<WalkState>& from = isUndo ? undo : redo;
        std::deque<WalkState>& to = isUndo ? redo : undo;
        if (isUndo) proc_->Undo(true);
        else proc_->Redo(true);
        if (!from.empty()) {
          push(to, current);
          current = from.back();
          from.pop_back();
        }
      }
      ASSERT_TRUE(HoldsWalkState(bmp_, current));
      ASSERT_EQ(proc_->UndoCount(), static_cast<int32_t>(undo.size()));
      ASSERT_EQ(proc_->RedoCount(), static_cast<int32_t>(redo.size()));
    }
    // Every state still in the stores, newest first, without moving anything.
    for (int32_t i = 0; i < static_cast<int32_t>(undo.size()); ++i) {
      proc_->UndoAt(i, false);
      EXPECT_TRUE(HoldsWalkState(bmp_, undo[undo.size() - 1 - i])) << "undo " << i;
    }
    for (int32_t i = 0; i < static_cast<int32_t>(redo.size()); ++i) {
      proc_->RedoAt(i, false);
      EXPECT_TRUE(HoldsWalkState(bmp_, redo[redo.size() - 1 - i])) << "redo " << i;
    }
  }
}

// A copy whose storage cannot be had (no temporary file, no memory) stores nothing: the entries
// (the oldest of a full store too) and the redo store stay as they were. A copy that cannot go
// to a file goes to memory whole. A full store whose oldest entry has the picture's shape copies
// into that entry's storage, which needs nothing new.
TEST_F(UndoStoreTest, ACopyWithoutStorageStoresNothing) {
  ProcThreadsScope threads;
  ProcThreadsScope::SetThreads(4);
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  const std::string missing = (std::filesystem::path(temp_.Path()) / "missing").string();
  // noFile: temporary files cannot be made; noMemory: nor memory blocks (of this test's sizes).
  auto storage = [&](bool noFile, bool noMemory) {
    settings->FTempDirectory = noFile ? missing : temp_.Path();
    SetMaxSingleBlockSize(noMemory ? 64 : 0);
    settings->FSegmentedMemory = noMemory ? 0 : 1;
    settings->FFileFallback = noMemory ? 0 : 1;
  };
  // Paints Picture and saves it with that storage, then gives all storage back.
  auto saveWithout = [&](const WalkState& Picture, bool noFile, bool noMemory) {
    PaintWalkState(bmp_, Picture);
    storage(noFile, noMemory);
    proc_->StoreUndoState("", pxuImage, true, 0);
    storage(false, false);
  };
  PaintWalkState(bmp_, {1, 37, 29, true});
  proc_->SetUndoLimit(2);
  proc_->StoreUndoState("", pxuImage, true, 0);
  PaintWalkState(bmp_, {2, 37, 29, true});
  proc_->Undo(true);  // redo: state 2
  PaintWalkState(bmp_, {3, 20, 41, true});
  proc_->StoreUndoState("", pxuImage, false, 0);  // undo: state 3
  ASSERT_EQ(proc_->UndoCount(), 1);
  ASSERT_EQ(proc_->RedoCount(), 1);
  struct Step {
    const char* Name;
    WalkState Picture;
    int32_t Limit;
  };
  const Step steps[] = {
      {"a store that is not full", {4, 37, 29, true}, 2},
      {"a full store whose oldest entry has another shape", {5, 37, 29, true}, 1},
      {"a full store whose oldest entry has an alpha channel where the picture has none", {6, 20, 41, false}, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    proc_->SetUndoLimit(s.Limit);
    saves_.clear();
    saveWithout(s.Picture, true, true);
    EXPECT_EQ(proc_->UndoCount(), 1);
    EXPECT_EQ(proc_->RedoCount(), 1);  // not cleared: nothing was stored
    EXPECT_EQ(saves_.size(), 1u);
    EXPECT_TRUE(HoldsWalkState(bmp_, s.Picture));
    proc_->UndoAt(0, false);
    EXPECT_TRUE(HoldsWalkState(bmp_, {3, 20, 41, true}));
    proc_->RedoAt(0, false);
    EXPECT_TRUE(HoldsWalkState(bmp_, {2, 37, 29, true}));
  }
  // The oldest entry has the picture's shape: the copy goes into its storage.
  saveWithout({7, 20, 41, true}, true, true);
  EXPECT_EQ(proc_->UndoCount(), 1);
  EXPECT_EQ(proc_->RedoCount(), 0);
  PaintWalkState(bmp_, {8, 20, 41, true});
  proc_->UndoAt(0, false);
  EXPECT_TRUE(HoldsWalkState(bmp_, {7, 20, 41, true}));
  // Without temporary files the copy goes to memory, whole.
  saveWithout({9, 37, 29, true}, true, false);
  ASSERT_EQ(proc_->UndoCount(), 1);
  EXPECT_EQ(dynamic_cast<TPXBitmap*>(proc_->UndoStore()->Object(0))->Location(), pxMemory);
  PaintWalkState(bmp_, {10, 37, 29, true});
  proc_->UndoAt(0, false);
  EXPECT_TRUE(HoldsWalkState(bmp_, {9, 37, 29, true}));
}

TEST_F(UndoStoreTest, SelectionEntries) {
  TFakeHost host;
  host.AddLayer(3, 3, px8g);
  proc_->SetAttachedPixoran(&host);
  host.SelectionValue = 11;
  proc_->SaveUndo(pxuSelection, true);
  host.SelectionValue = 22;
  proc_->Undo(true);
  EXPECT_EQ(host.SelectionValue, 11);
  EXPECT_EQ(host.LastSelectionMode, 1);
  ASSERT_EQ(proc_->RedoCount(), 1);
  proc_->Redo(true);
  EXPECT_EQ(host.SelectionValue, 22);

  // Without a host nothing can be saved: an undo then leaves the redo record as it was.
  proc_->SetUndoLimit(2);
  proc_->SaveUndo(pxuSelection, true);
  proc_->Undo(true);  // redo store: one selection entry
  proc_->SaveUndo(pxuSelection, false);
  proc_->RedoStore()->SetCaption(0, "untouched");
  proc_->SetAttachedPixoran(nullptr);
  proc_->Undo(true);
  ASSERT_EQ(proc_->RedoCount(), 1);
  EXPECT_EQ(proc_->RedoCaptions(0), "untouched");
}

TEST_F(UndoStoreTest, LayerEntriesWalkRecordsByGuid) {
  TFakeHost host;
  for (int i = 0; i < 3; ++i) host.AddLayer(2, 2, px8g).Value = 10 + i;
  proc_->SetAttachedPixoran(&host);
  host.Current = 1;
  proc_->SaveUndo(pxuFullLayer, true);
  EXPECT_EQ(host.LastCompression, -2);
  for (auto& l : host.Layers) l.Value = 0;
  host.Layers[1].Bitmap->Scanline(0)[0] = 99;
  host.Layers.erase(host.Layers.begin());  // layer 0 deleted since
  host.AddLayer(2, 2, px8g).Value = 7;     // a layer added since
  host.Current = 0;
  host.Fire(0);  // the host's picture changed with its layers
  proc_->Undo(false);
  ASSERT_EQ(host.Layers.size(), 3u);
  EXPECT_EQ(host.Layers[0].Value, 11);
  EXPECT_EQ(host.Layers[0].Bitmap->Scanline(0)[0], 0);  // the picture of the saved current layer
  EXPECT_EQ(host.Layers[1].Value, 12);
  EXPECT_EQ(host.Layers[2].Value, 7);
  EXPECT_EQ(host.LayerLoads, 2);
  EXPECT_GE(host.Updates, 1);
}

TEST_F(UndoStoreTest, FullLayerEntriesGoToTemporaryFiles) {
  TFakeHost host;
  host.AddLayer(2, 2, px8g);
  proc_->SetAttachedPixoran(&host);
  const int before = CountFiles(temp_.Path());
  proc_->SaveUndo(pxuLayer, true);  // properties only: memory
  EXPECT_EQ(CountFiles(temp_.Path()), before);
  proc_->SaveUndo(pxuFullLayer, true);
  EXPECT_EQ(CountFiles(temp_.Path()), before + 1);
  proc_->UndoRemove();
  EXPECT_EQ(CountFiles(temp_.Path()), before);
}

// The reflection's steps on a host with two image layers: one entry, in a file, after each.
TEST_F(UndoStoreTest, ReflectionStepsKeepOneFileEntry) {
  TFakeHost host;
  TPXBitmap* source = host.AddLayer(40, 30, px24RGB).Bitmap.get();
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) source->SetPixel24(x, y, {static_cast<uint8_t>(x * 6), 90, 200});
  TPXBitmap* reflection = host.AddLayer(40, 30, px24RGB).Bitmap.get();
  reflection->Assign(source);
  proc_->SetAttachedPixoran(&host);
  const int before = CountFiles(temp_.Path());
  auto check = [&](const char* step) {
    EXPECT_EQ(proc_->UndoCount(), 1) << step;
    EXPECT_EQ(CountFiles(temp_.Path()), before + 1) << step;
    auto* copy = dynamic_cast<TPXBitmap*>(proc_->UndoStore()->Object(0));
    ASSERT_NE(copy, nullptr) << step;
    EXPECT_EQ(copy->Location(), pxFile) << step;
  };
  proc_->ResizeCanvas(80, 30, 2, 2, 0);
  check("resize");
  EXPECT_EQ(source->Width(), 80);
  EXPECT_EQ(source->GetAlpha(0, 0), 0);
  host.Current = 1;
  host.Fire(0);
  proc_->Flip(0);
  check("flip");
  EXPECT_EQ(reflection->GetPixelRGB(0, 0).b, 39 * 6);
  proc_->ConvertToMonochrome();
  check("monochrome");
  EXPECT_EQ(reflection->PixelFormat(), px1g);
  proc_->Wave(10, 30, 0, false);
  check("wave");
  EXPECT_EQ(reflection->PixelFormat(), px8g);
  proc_->Undo(true);
  EXPECT_EQ(reflection->PixelFormat(), px1g);
}

// An image entry undone after another layer became current: the state kept for redo is the
// picture the undo overwrote (the entry's layer), not the current layer's, so redo gives the
// entry's layer back its pixels and leaves the current one alone.
TEST_F(UndoStoreTest, UndoAndRedoAfterALayerSwitchKeepToTheEntrysLayer) {
  TFakeHost host;
  TPXBitmap* base = host.AddLayer(6, 4, px24RGB).Bitmap.get();
  base->Scanline(0)[0] = 30;
  TPXBitmap* layer = host.AddLayer(6, 4, px24RGB).Bitmap.get();
  layer->Scanline(0)[0] = 60;
  proc_->SetAttachedPixoran(&host);
  host.SetLayersCurrent(1);
  Stamp(*proc_, 99);
  host.SetLayersCurrent(0);
  proc_->Undo(true);
  EXPECT_EQ(FirstByte(layer), 60);
  EXPECT_EQ(FirstByte(base), 30);
  proc_->Redo(true);
  EXPECT_EQ(FirstByte(layer), 99);
  EXPECT_EQ(FirstByte(base), 30);
  TPXUndoSource source;
  int32_t code = 0, item = -1;
  std::string caption;
  proc_->GetUndoInfo(0, source, code, caption, item);
  EXPECT_EQ(caption, "Stamp");
  EXPECT_EQ(item, 1);
}

TEST_F(UndoStoreTest, CorruptLayerRecordsStopTheWalk) {
  TFakeHost host;
  host.AddLayer(2, 2, px8g);
  const TGUID guid = host.Layers[0].Guid;
  for (int32_t size : {0, -5, 12, 1000}) {
    TMemoryStream stream;
    TFakeHost::WriteRecord(&stream, guid, 1, -1, size);
    EXPECT_EQ(MessageOf<EPXException>([&] { RestoreLayerRecords(&host, &stream); }), "PXN File has been corrupted")
        << size;
  }
  // A truncated head after a good record.
  TMemoryStream stream;
  TFakeHost::WriteRecord(&stream, guid, 5, -1);
  stream.WriteBuffer("abc", 3);
  EXPECT_EQ(MessageOf<EPXException>([&] { RestoreLayerRecords(&host, &stream); }), "PXN File has been corrupted");
  EXPECT_EQ(host.Layers[0].Value, 5);
}

}  // namespace
