// The image view's attached components and events: loads on the caller's thread and on a
// worker, processing, layer events, the external bitmap, playback and the transition events.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codecs/pcxfilter.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes_streams.h"
#include "tests/common/TestSupport.h"
#include "tests/view/ViewTestSupport.h"

namespace {

// Writes a W x H gradient to picture.png in Dir and returns its path. The file name is fixed, so a
// second call with the same Dir writes to the same path. The writer is bound to the bitmap of
// picture and is declared after it, so it is destroyed first.
std::string SavePng(const TestTempDir& Dir, int32_t W, int32_t H) {
  auto picture = ViewTest::Gradient(W, H);
  std::unique_ptr<TPixoranIO> io = TPixoranIO::CreateForBitmap(picture.get());
  const std::string name = Dir.File("picture.png");
  io->SaveToFile(name, pxftPNG);
  return name;
}

}  // namespace

TEST_F(ViewTest, LoadsFireSourceZeroAndClearUserZoomedOnBothThreads) {
  TestTempDir dir;
  const std::string png = SavePng(dir, 30, 20);
  TPixoran* view = NewView<TPixoran>(200, 150);
  std::vector<int32_t> sources;
  view->SetOnImageChangeEx([&](TObject*, int32_t s) { sources.push_back(s); });
  // Both passes use the same view, so the second also shows that a flag set again after a load is
  // cleared again.
  for (bool worker : {false, true}) {
    SCOPED_TRACE(worker ? "worker" : "caller");
    // The zoom differs between the passes: if the first load leaves 150 in place, 160 is still a
    // real change and not a repeat of the current value.
    view->SetZoom(worker ? 160 : 150);
    ASSERT_TRUE(view->UserZoomed());
    // Emptied after SetZoom, so that the list holds what the load alone reports.
    sources.clear();
    view->IO()->AsyncMode = worker;
    ASSERT_TRUE(view->IO()->LoadFromFile(png, pxftPNG));
    // The worker has to end before the queue is emptied; Pump then delivers what it posted. The
    // list must hold exactly one 0, so a load that reports twice fails as well.
    view->IO()->WaitThreads(false);
    Pump();
    EXPECT_EQ(sources, std::vector<int32_t>{0});
    EXPECT_FALSE(view->UserZoomed());
    EXPECT_EQ(view->GetPXBitmap()->Width(), 30);
  }
  // Back to the caller's thread: the expectations after Flip are read without a Pump.
  view->IO()->AsyncMode = false;
  // A processing operation fires 1 and keeps the caller's zoom.
  view->SetZoom(120);
  sources.clear();
  view->Proc()->Flip(0);
  EXPECT_EQ(sources, std::vector<int32_t>{1});
  EXPECT_TRUE(view->UserZoomed());
}

TEST_F(ViewTest, AMessagePostedToADestroyedViewIsDropped) {
  TPixoranView* view = NewView(50, 50);
  int32_t finished = 0;
  view->SetOnFinishWork([&](TObject*) { ++finished; });
  // The join makes sure that the message is already queued when Pump runs, so the count does not
  // depend on thread timing.
  std::thread([view] { view->PostIOMessage(PXMSG_IO_FINISHWORK, 0, 0); }).join();
  Pump();
  EXPECT_EQ(finished, 1);
  // Both ways of reaching the UI thread are left pending here, a message and a queued call. The
  // view is deleted before the next Pump, which may run neither: the counter stays at 1 and the
  // queued FAIL is not reached.
  std::thread([view] {
    view->PostIOMessage(PXMSG_IO_FINISHWORK, 0, 0);
    view->QueueToUIThread([] { FAIL() << "queued call for a destroyed view"; });
  }).join();
  delete view;  // owned by the form until now
  Pump();
  EXPECT_EQ(finished, 1);
}

TEST_F(ViewTest, LayerEventsReachTheirReceivers) {
  // All four receivers write to one log, so each row checks the order of the calls as well as who
  // is called.
  std::vector<std::string> log;
  TPixoranView view(nullptr);
  view.SetOnLayerNotify([&](TObject*, int32_t l, TPXLayerEvent e) {
    log.push_back("notify " + std::to_string(l) + " " + std::to_string(int(e)));
  });
  view.SetOnLayerNotifyEx([&](TObject*, int32_t l, TPXLayerEvent e) {
    log.push_back("ex " + std::to_string(l) + " " + std::to_string(int(e)));
  });
  view.SetOnImageChangeEx([&](TObject*, int32_t s) { log.push_back("image " + std::to_string(s)); });
  // Code 2 is kept out of the log, so the rows list the other codes alone.
  view.AddBitmapChangeEvent([&](TObject*, int32_t c) {
    if (c != 2) log.push_back("callback " + std::to_string(c));
  });
  struct Row {
    TPXLayerEvent Event;
    int32_t Layer;
    std::vector<std::string> Expected;
  };
  // Entries read as receiver, layer, event number. A move of layer 0 reaches notify, then ex, then
  // reports image change 3. Selecting gives callback 3 in place of the image change, and the begin
  // events reach ex alone. With layer -1 a click or mouse-over reaches nobody, while
  // pxlBeginCreating still reaches ex.
  const std::vector<Row> rows = {
      {pxlMoved, 0, {"notify 0 1", "ex 0 1", "image 3"}},
      {pxlSelected, 0, {"notify 0 0", "ex 0 0", "callback 3"}},
      {pxlDeselected, 0, {"notify 0 10", "ex 0 10", "callback 3"}},
      {pxlBeginMoving, 0, {"ex 0 9"}},
      {pxlBeginResizing, 0, {"ex 0 7"}},
      {pxlBeginRotating, 0, {"ex 0 8"}},
      {pxlBeginCreating, -1, {"ex -1 12"}},
      {pxlBeforeRemove, 0, {"ex 0 24"}},
      {pxlRemoved, 0, {"ex 0 25", "image 3"}},
      {pxlLeftClicked, -1, {}},
      {pxlMouseOver, -1, {}},
      {pxlLeftClicked, 0, {"notify 0 15", "ex 0 15"}},
      {pxlArranged, 0, {"notify 0 23", "ex 0 23", "image 3"}},
  };
  for (const Row& r : rows) {
    log.clear();
    view.DoLayerNotify(r.Layer, r.Event);
    EXPECT_EQ(log, r.Expected) << int(r.Event);
  }
}

TEST_F(ViewTest, ExternalBitmapIsShownAndNeverFreed) {
  std::vector<int32_t> codes;
  TPixoranView* view = NewView(40, 30);
  view->AddBitmapChangeEvent([&](TObject*, int32_t c) { codes.push_back(c); });
  // The test owns this bitmap through the smart pointer for its whole length, while the view just
  // refers to it.
  auto external = TPXBitmap::CreateAllocated(40, 30, px24RGB);
  external->Fill(static_cast<double>(clRed));
  view->SetExternalBitmap(external.get());
  EXPECT_EQ(view->GetPXBitmap(), external.get());
  // The assert guards front(), which must not be called on an empty vector. Further codes may
  // follow the leading 0.
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), 0);
  PaintNow(view);
  EXPECT_EQ(Pixel(view, 5, 5), RGB(255, 0, 0));
  codes.clear();
  // Detaching reports no change, and the view falls back to an empty bitmap that is not the
  // external one.
  view->SetExternalBitmap(nullptr);
  EXPECT_TRUE(codes.empty());
  EXPECT_NE(view->GetPXBitmap(), external.get());
  EXPECT_TRUE(view->GetPXBitmap()->IsEmpty());
  EXPECT_EQ(external->GetPixelRGB(1, 1).r, 255);  // still alive and untouched
  // Shown again, then the view goes away: the bitmap stays the caller's.
  view->SetExternalBitmap(external.get());
  // If the view deleted the attached bitmap, the next line would read freed memory and the smart
  // pointer would free it a second time.
  delete view;
  EXPECT_EQ(external->Width(), 40);
}

TEST_F(ViewTest, PlaybackStopsOnTheFirstPageWithoutLoop) {
  TestTempDir dir;
  const std::string dcx = SaveDcx(dir, 3);
  TPixoran* view = NewView<TPixoran>(60, 40);
  ASSERT_TRUE(view->IO()->LoadFromFile(dcx, pxftDCX));
  ASSERT_EQ(view->IO()->Params()->ImageCount, 3);
  view->SetPlayLoop(false);
  // A speed of 0 is not kept: it reads back as 1.0 below.
  view->SetPlaySpeed(0);
  view->SetPlaying(true);
  EXPECT_EQ(view->PlaySpeed(), 1.0);
  EXPECT_TRUE(view->PlayTimerActive());
  std::vector<int32_t> pages;
  // Three ticks of 100 ms take the index from 0 to 1, 2 and back to 0. Without looping, the return
  // to page 0 is what ends playback and stops the timer.
  for (int32_t tick = 0; tick < 3; ++tick) {
    AdvanceTime(100);
    pages.push_back(view->IO()->Params()->ImageIndex);
  }
  EXPECT_EQ(pages, (std::vector<int32_t>{1, 2, 0}));
  EXPECT_FALSE(view->Playing());
  EXPECT_FALSE(view->PlayTimerActive());
  EXPECT_EQ(view->GetPXBitmap()->GetPixelRGB(0, 0).r, 40);

  // A page change that fails does not arm the timer again.
  view->SetPlaying(true);
  // With the file gone the next tick cannot load its page. Playing stays true while the timer is
  // off, so the two must not be taken for the same state.
  std::filesystem::remove(dcx);
  AdvanceTime(100);
  EXPECT_TRUE(view->IO()->Aborting());
  EXPECT_TRUE(view->Playing());
  EXPECT_FALSE(view->PlayTimerActive());
}

TEST_F(ViewTest, TransitionEventsMakeTheEngineOnWrite) {
  TPixoranView view(nullptr);
  // Reading the three events comes first, because the check that follows shows that the getters
  // create no engine. The first setter does.
  EXPECT_FALSE(view.GetOnTransitionStop());
  EXPECT_FALSE(view.GetOnTransitionStep());
  EXPECT_FALSE(view.GetOnTransitionPaint());
  EXPECT_FALSE(view.HasTransition());
  int32_t stops = 0;
  view.SetOnTransitionStop([&](TObject*) { ++stops; });
  ASSERT_TRUE(view.HasTransition());
  EXPECT_TRUE(view.GetOnTransitionStop());
  TPXTransitionEffects* t = view.GetTransition();
  EXPECT_EQ(t->OwnerView, &view);
  EXPECT_EQ(t->Duration, 1000);
  EXPECT_EQ(t->Transition, pxttNone);
  EXPECT_EQ(t->SourceShot->Width(), 1);
  EXPECT_FALSE(t->FTimer->Enabled());
  t->Stop();  // idle: nothing
  EXPECT_EQ(stops, 0);
  // A string list is an object but not a view, so the constructor throws. A null owner is accepted
  // and leaves OwnerView null.
  TStringList other;
  EXPECT_EQ(MessageOf<EPXException>([&] { TPXTransitionEffects bad(&other); }), "Invalid Owner");
  TPXTransitionEffects free(nullptr);
  EXPECT_EQ(free.OwnerView, nullptr);
}
