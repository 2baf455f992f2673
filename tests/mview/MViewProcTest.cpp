// The thumbnail view's attached components: the handlers it hands on, the processing component
// on the selected entry, and undo and redo restoring the entry a state was taken from.
#include <gtest/gtest.h>

#include "io/pxmio.h"
#include "proc/pixoranproc.h"
#include "tests/mview/MViewTestSupport.h"

namespace {

// Checks how a thumbnail view shares its handlers and its selected picture with the I/O and
// processing components fetched from it. The tests start from three solid-colour entries, act on
// the view or on a component, and then look for the effect on the other side. Colours are read
// back through the view itself, so a result shows what an entry holds and not just what a
// component reports.
class MViewProc : public MViewTest {
 public:
  // Three entries of 4 x 4: red, green, blue.
  TPixoranMView* Filled() {
    TPixoranMView* v = NewView(400, 300);
    const TRGB colours[] = {{.r = 255}, {.g = 255}, {.b = 255}};
    // The picture from Solid is destroyed when this statement ends, so the colours read back later
    // must not depend on that object.
    for (const TRGB& c : colours) v->SetImageBitmap(v->AppendImage(0), Solid(4, 4, c).get());
    return v;
  }
  static uint32_t ColourOf(TPixoranMView* V, int32_t Index) {
    TPXBitmap* b = V->GetImageBitmap(Index);
    const TRGB c = b->GetPixelRGB(1, 1);
    V->ReleaseImageBitmap(b, false);
    // Packs the pixel as 0xRRGGBB, so the green entry gives 0x00FF00.
    return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
  }
};

TEST_F(MViewProc, HandlersReachTheComponentsMadeBeforeAndAfter) {
  TPixoranMView* v = Filled();
  int32_t progress = 0, finished = 0, acquired = 0, printed = 0;
  auto handlers = [&] {
    v->SetOnProgress([&](TObject*, int32_t) { ++progress; });
    v->SetOnFinishWork([&](TObject*) { ++finished; });
    v->SetOnAcquireBitmap([&](TObject*, TPXBitmap*, int32_t, int32_t, bool&) { ++acquired; });
    v->SetOnPrintPage([&](TObject*, TCanvas*, int32_t, bool&) { ++printed; });
  };
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before);
    if (before) handlers();
    TPixoranMIO* mio = v->GetMIO();
    TPixoranProc* proc = v->GetProc();
    if (!before) handlers();
    bool flag = false;
    mio->OnProgress()(mio, 10);
    proc->OnProgress()(proc, 10);
    mio->OnFinishWork()(mio);
    proc->OnFinishWork()(proc);
    mio->OnAcquireBitmap()(mio, nullptr, 0, 0, flag);
    mio->OnPrintPage()(mio, nullptr, 1, flag);
    // Both components fire progress and finish, which makes 2 each; only the I/O component fires
    // the other two, which makes 1 each.
    EXPECT_EQ(progress, 2);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(acquired, 1);
    EXPECT_EQ(printed, 1);
    progress = finished = acquired = printed = 0;
    v->SetMultiBitmap(nullptr);  // lets both components go
  }
}

TEST_F(MViewProc, ProcessingWorksOnTheSelectedEntry) {
  TPixoranMView* v = Filled();
  ASSERT_EQ(v->SelectedImage(), -1);
  TPixoranProc* proc = v->GetProc();
  // Nothing was selected until now: fetching the processing component selects entry 0.
  EXPECT_EQ(v->SelectedImage(), 0);
  EXPECT_EQ(proc->AttachedBitmap(), v->GetPXBitmap());
  EXPECT_EQ(proc->UndoImageIndex(), 0);
  v->SetSelectedImage(2);
  // The component stays the same object when the selection moves; only its attached bitmap and
  // undo index follow.
  EXPECT_EQ(v->GetProc(), proc);
  EXPECT_EQ(proc->AttachedBitmap(), v->GetPXBitmap());
  EXPECT_EQ(proc->UndoImageIndex(), 2);
  EXPECT_EQ(proc->AttachedBitmap()->GetPixelRGB(0, 0).b, 255);
}

TEST_F(MViewProc, UndoRestoresTheEntryItWasTakenFrom) {
  for (const bool handled : {false, true}) {
    SCOPED_TRACE(handled);
    TPixoranMView* v = Filled();
    // -2 is neither an entry nor the -1 of an empty selection, so an index never reported would
    // show.
    int32_t calls = 0, index = -2;
    v->SetOnUndoRedo([&](TObject*, bool, TPXUndoSource, TObject*, int32_t Index, bool& Handled) {
      ++calls;
      index = Index;
      Handled = handled;
    });
    TPixoranProc* proc = v->GetProc();
    proc->SaveUndo(pxuImage, true);  // entry 0, red
    TPXBitmap* selected = v->GetPXBitmap();
    selected->Fill(0);
    v->ImageChanged(0, true);
    v->SetSelectedImage(1);
    EXPECT_EQ(ColourOf(v, 0), 0x000000u);  // the processed picture stays when the selection moves
    // Entry 1 is selected here, so the undo must find entry 0 by the index saved with the state.
    v->GetProc()->Undo(false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(index, 0);
    // A handler that sets Handled suppresses the restore, leaving entry 0 black; otherwise its red
    // returns.
    EXPECT_EQ(ColourOf(v, 0), handled ? 0x000000u : 0xFF0000u);
    EXPECT_EQ(ColourOf(v, 1), 0x00FF00u);
  }
}

}  // namespace
