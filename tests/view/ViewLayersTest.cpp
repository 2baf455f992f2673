// The image view's layer list: insertion and placement, removal, moves, undo entries through
// the layers stream, selection of several layers and the hit tests.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "tests/common/TestSupport.h"
#include "tests/layers/ProbeLayerKind.h"
#include "tests/view/ViewTestSupport.h"

namespace {

// What identifies a stack for the undo checks: per layer its kind, box, opacity, mask flag, name
// and first pixel.
std::string Describe(TPixoranView* View) {
  // One entry per layer from index 0 upwards, so a changed order shows as well as a changed
  // property. A layer that isn't an image, or whose bitmap is empty, gets a default pixel instead
  // of a read from pixel (0, 0).
  std::string s;
  for (int32_t i = 0; i < View->LayersCount(); ++i) {
    TPXLayer* l = View->Layers(i);
    auto* image = dynamic_cast<TPXImageLayer*>(l);
    const TRGB p = image && !image->Bitmap()->IsEmpty() ? image->Bitmap()->GetPixelRGB(0, 0) : TRGB{};
    s += l->Name() + ":" + std::to_string(l->GetPosX()) + "," + std::to_string(l->GetPosY()) + "," +
         std::to_string(l->GetWidth()) + "x" + std::to_string(l->GetHeight()) + " o" + std::to_string(l->Opacity()) +
         (l->IsMask() ? " mask" : "") + " px" + std::to_string(p.r) + "/" + std::to_string(p.g) + ";";
  }
  return s;
}

// Appends an image layer named Name at (X, Y) of W x H filled with Color.
int32_t AddLayer(TPixoranView* View, const std::string& Name, int32_t X, int32_t Y, int32_t W, int32_t H,
                 TColor Color = clWhite) {
  // The kind has to be pxlkImage, because the cast two lines down is used without a null check.
  // The new layer also becomes the current one; callers that go on with GetPXBitmap() rely on
  // that.
  const int32_t i = View->LayersAppend(pxlkImage, X, Y, W, H, nullptr, false, false, false, true);
  View->Layers(i)->SetName(Name);
  dynamic_cast<TPXImageLayer*>(View->Layers(i))->Bitmap()->Fill(static_cast<double>(Color));
  return i;
}

// Bottom to top: element 0 is layer 0, so expected lists read in stacking order.
std::vector<std::string> Names(TPixoranView* View) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < View->LayersCount(); ++i) names.push_back(View->Layers(i)->Name());
  return names;
}

}  // namespace

// With position -1, -1 and size 0, 0 the view chooses both. The new layer takes the size and pixel
// format of the existing one, here 200 x 150 in px8g, but not its alpha channel.
TEST_F(ViewTest, LayersAddPlacesNewLayers) {
  TPixoranView* view = NewView(200, 150);
  TPXBitmap* b = view->GetPXBitmap();
  b->Allocate(200, 150, px8g);
  // Creates the alpha channel on the source layer; without it, the HasAlphaChannel check below
  // would prove nothing.
  b->GetAlphaChannel();
  view->SetBackground(clRed);
  view->Update();
  const int32_t i = view->LayersAdd(pxlkImage, -1, -1, 0, 0);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(view->LayersCurrent(), 1);
  // Fetched again after the insertion: the new layer is current now, so this is its bitmap and no
  // longer the one in b.
  TPXBitmap* added = view->GetPXBitmap();
  EXPECT_EQ(added->Width(), 200);
  EXPECT_EQ(added->Height(), 150);
  EXPECT_EQ(added->PixelFormat(), px8g);
  EXPECT_FALSE(added->HasAlphaChannel());
  EXPECT_EQ(view->CurrentLayer()->GetPosX(), 0);
  EXPECT_EQ(view->CurrentLayer()->GetPosY(), 0);

  // With a picture smaller than the view, successive layers are staggered by 40 pixels on both
  // axes: 40, 80, 120, and the fourth starts over at 40.
  TPixoranView* large = NewView(300, 300);
  SetPicture(large, 100, 100);
  large->SetBackground(clBlue);
  std::vector<int32_t> positions;
  for (int32_t n = 0; n < 4; ++n) {
    large->LayersAdd(pxlkImage, -1, -1, 0, 0);
    positions.push_back(large->CurrentLayer()->GetPosX());
    EXPECT_EQ(large->CurrentLayer()->GetPosY(), positions.back());
  }
  EXPECT_EQ(positions, (std::vector<int32_t>{40, 80, 120, 40}));
  EXPECT_EQ(large->GetPXBitmap()->GetPixelRGB(5, 5).b, 255);
}

TEST_F(ViewTest, AnUnknownKindIsRefusedBeforeAnything) {
  TPixoranView view(nullptr);
  // Undo by code is switched on and asserted first, since an undo count of 0 at the end only means
  // something if an insertion could have stored an entry.
  view.SetLayerOptions(view.LayerOptions() + loAutoUndoChangesByCode);
  ASSERT_TRUE(view.Proc()->AutoUndo());
  std::string message;
  bool plain = false;
  try {
    view.LayersAdd(static_cast<TPXLayerKind>(6), -1, -1, 0, 0);
  } catch (const Exception& e) {
    message = e.Message();
    // The pointer form of dynamic_cast gives null when the type doesn't match, so plain becomes
    // true for an exception that isn't an EPXException.
    plain = dynamic_cast<const EPXException*>(&e) == nullptr;
  }
  EXPECT_EQ(message, "Layer insertion error - Invalid Type: 6");
  EXPECT_TRUE(plain);
  EXPECT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(view.Proc()->UndoCount(), 0);
}

// A registered kind is inserted with its own defaults, stored by the undo store and read back
// from the view's layers stream as that kind.
TEST_F(ViewTest, RegisteredKindsAreInsertedUndoneAndStreamed) {
  // Declared before the views and therefore destroyed after them, so the scope outlasts the probe
  // layers they own.
  TProbeKindScope scope;
  TPixoranView view(nullptr);
  view.SetLayerOptions(view.LayerOptions() + loAutoUndoChangesByCode);
  // The size is passed as 0 x 0, so the width of 40 checked below comes from the kind itself,
  // while the position 5, 6 is taken from the call.
  const int32_t i = view.LayersAppend(kProbeKind, 5, 6, 0, 0, nullptr, false, true, false, true);
  ASSERT_EQ(view.LayersCount(), 2);
  auto* probe = dynamic_cast<TProbeLayer*>(view.Layers(i));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->GetWidth(), 40);
  EXPECT_EQ(probe->GetPosX(), 5);
  EXPECT_EQ(view.Proc()->UndoCount(), 1);
  // Set on the layer after insertion, so finding 42 in the loaded view shows that the kind's own
  // data went through the stream.
  probe->Probe = 42;

  TMemoryStream s;
  view.LayersSaveToStream(&s, -2, false, false, false, false, TPXProgressEvent());
  // Writing leaves the position at the end of the stream; loading has to start from the beginning.
  s.SetPosition(0);
  TPixoranView loaded(nullptr);
  ASSERT_TRUE(loaded.LayersLoadFromStream(&s, false, TPXProgressEvent()));
  ASSERT_EQ(loaded.LayersCount(), 2);
  auto* back = dynamic_cast<TProbeLayer*>(loaded.Layers(1));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Probe, 42);
  EXPECT_EQ(back->GUID(), probe->GUID());

  // Undoing the insertion takes the probe layer out of the view, so the probe pointer must not be
  // used from here on.
  view.Proc()->Undo(true);
  EXPECT_EQ(view.LayersCount(), 1);
}

// Each block builds its own view, so no case depends on the layers, options or handlers of
// another.
TEST_F(ViewTest, RemovalTable) {
  {
    SCOPED_TRACE("layer 0 with an image layer above");
    TPixoranView view(nullptr);
    view.Layers(0)->SetName("zero");
    view.Layers(0)->SetSelectable(false);
    AddLayer(&view, "one", 5, 5, 10, 10);
    // Unlocked on purpose: the layer that moves down into place 0 must come out locked, so the
    // removal itself has to change this flag.
    view.Layers(1)->SetLocked(false);
    view.LayersRemove(0, true);
    ASSERT_EQ(Names(&view), std::vector<std::string>{"one"});
    EXPECT_TRUE(view.Layers(0)->Locked());
    EXPECT_FALSE(view.Layers(0)->Selectable());
    EXPECT_EQ(view.LayersCurrent(), 0);
  }
  {
    SCOPED_TRACE("the only layer");
    TPixoranView view(nullptr);
    // Black and 30 x 20, to tell it from what follows: a view never runs out of layers here, and
    // the one left is 1 pixel wide with a green value of 255.
    SetPicture(&view, 30, 20, clBlack);
    view.LayersRemove(0, false);
    ASSERT_EQ(view.LayersCount(), 1);
    EXPECT_EQ(view.GetPXBitmap()->Width(), 1);
    EXPECT_EQ(view.GetPXBitmap()->GetPixelRGB(0, 0).g, 255);
  }
  {
    SCOPED_TRACE("all: no undo, no events");
    TPixoranView view(nullptr);
    view.SetLayerOptions(view.LayerOptions() + loAutoUndoChangesByCode);
    AddLayer(&view, "a", 0, 0, 5, 5);
    AddLayer(&view, "b", 0, 0, 5, 5);
    int32_t events = 0;
    // Attached after the layers are added, so only notifications from the removal would be
    // counted.
    view.SetOnLayerNotifyEx([&](TObject*, int32_t, TPXLayerEvent) { ++events; });
    // Index -1 stands for all layers, yet one layer remains, as in the case above.
    view.LayersRemoveEx(-1, true, true, false, true);
    EXPECT_EQ(view.LayersCount(), 1);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(view.Proc()->UndoCount(), 0);
  }
  {
    SCOPED_TRACE("the selected layers with their masks");
    TPixoranView view(nullptr);
    view.Layers(0)->SetName("0");
    for (const char* n : {"a", "am", "b", "c", "cm"}) AddLayer(&view, n, 0, 0, 5, 5);
    // The stack is 0, a, am, b, c, cm, so the masks sit at 2 and 5, each directly above its owner.
    view.Layers(2)->SetIsMask(true);
    view.Layers(5)->SetIsMask(true);
    // Clears whatever selection the insertions left, so that exactly a and c are selected.
    view.DeselectAllLayers();
    view.Layers(1)->SetSelectedFlag(true);
    view.Layers(4)->SetSelectedFlag(true);
    std::vector<std::string> events;
    view.SetOnLayerNotifyEx([&](TObject*, int32_t l, TPXLayerEvent e) {
      events.push_back(std::to_string(l) + ":" + std::to_string(int(e)));
    });
    // Index -2 stands for the selected layers. Only 1 and 4 are selected, but their masks at 2 and
    // 5 go with them, leaving 0 and b. The four removals give just two notifications: one carrying
    // the -2 that was passed, then one with index 1, which is also the current layer afterwards.
    view.LayersRemoveEx(-2, false, true, false, true);
    EXPECT_EQ(Names(&view), (std::vector<std::string>{"0", "b"}));
    EXPECT_EQ(events, (std::vector<std::string>{"-2:24", "1:25"}));
    EXPECT_EQ(view.LayersCurrent(), 1);
  }
}

TEST_F(ViewTest, MovesKeepMasksAboveOwnersAndTheSelectionsOrder) {
  struct Row {
    // Index is a layer index, or -2 for the selected layers; Target is a PXMove constant or a
    // plain layer index.
    int32_t Index, Target;
    std::vector<std::string> Expected;
  };
  // 0, a, am (mask of a), b, c, d; a and c selected.
  const std::vector<Row> rows = {
      {-2, PXMoveTop, {"0", "b", "d", "a", "am", "c"}},
      {-2, PXMoveUp, {"0", "b", "d", "a", "am", "c"}},
      {-2, PXMoveBottom, {"a", "am", "c", "0", "b", "d"}},
      {-2, PXMoveDown, {"a", "am", "c", "0", "b", "d"}},
      {1, PXMoveUp, {"0", "b", "a", "am", "c", "d"}},
      {1, PXMoveTop, {"0", "b", "c", "d", "a", "am"}},
      {4, PXMoveBottom, {"c", "0", "a", "am", "b", "d"}},
      {4, 1, {"0", "c", "a", "am", "b", "d"}},
      {1, 77, {"0", "a", "am", "b", "c", "d"}},
  };
  // Moving a up one step carries am along and passes b as a block: 0, b, a, am, c, d. Moving the
  // selection also closes the gap between its layers, which is why Up and Top give the same result
  // for this stack, as do Down and Bottom. Target 77 is out of range and leaves the order alone,
  // but still sends the one arranged event.
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.Index << " to " << r.Target);
    TPixoranView view(nullptr);
    view.Layers(0)->SetName("0");
    for (const char* n : {"a", "am", "b", "c", "d"}) AddLayer(&view, n, 0, 0, 5, 5);
    view.Layers(2)->SetIsMask(true);
    view.DeselectAllLayers();
    view.Layers(1)->SetSelectedFlag(true);
    view.Layers(4)->SetSelectedFlag(true);
    // Layer c is made current so that the check by name below can follow it; its index differs
    // from row to row, such as 5 after the first.
    view.SetLayersCurrent(4);
    std::vector<int32_t> arranged;
    view.SetOnLayerNotify([&](TObject*, int32_t l, TPXLayerEvent e) {
      if (e == pxlArranged) arranged.push_back(l);
    });
    view.LayersMove(r.Index, r.Target, false, true, false);
    EXPECT_EQ(Names(&view), r.Expected);
    ASSERT_EQ(arranged.size(), 1u);
    EXPECT_EQ(view.CurrentLayer()->Name(), "c");  // the current layer is current again
  }
}

TEST_F(ViewTest, CodeChangesStoreUndoEntriesThatGiveBackTheStack) {
  TPixoranView* view = NewView(300, 200);
  view->SetLayerOptions(view->LayerOptions() + loAutoUndoChangesByCode);
  SetPicture(view, 120, 80, clGreen);
  view->Layers(0)->SetName("base");
  AddLayer(view, "a", 10, 20, 30, 40, clRed);
  AddLayer(view, "m", 15, 25, 10, 10, clWhite);
  view->Layers(2)->SetIsMask(true);
  view->Layers(1)->SetOpacity(0.5);
  AddLayer(view, "b", 50, 5, 20, 20, clBlue);
  struct Row {
    const char* Caption;
    int32_t Code;
    std::function<void()> Change;
  };
  // The indices refer to the stack 0 base, 1 a, 2 m, 3 b. The lambdas capture by reference and run
  // only inside the loop, while view is still in scope.
  const std::vector<Row> rows = {
      {"Add Image Layer", 114, [&] { view->LayersAdd(pxlkImage, -1, -1, 0, 0); }},
      {"Remove Layer", 122, [&] { view->LayersRemove(1, false); }},
      {"Arrange Layers", 124, [&] { view->LayersMove(3, PXMoveBottom, true, true, false); }},
  };
  // The rows share one view. Each undo has to give back the full stack, or the indices 1 and 3 of
  // the later rows would name other layers.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Caption);
    const std::string before = Describe(view);
    r.Change();
    // Guards the last check: a change without effect would make the comparison after the undo pass
    // for nothing.
    ASSERT_NE(Describe(view), before);
    TPXUndoSource source;
    int32_t code = 0, item = 0;
    std::string caption;
    // Index 0 is the entry stored by the change just made.
    view->Proc()->GetUndoInfo(0, source, code, caption, item);
    EXPECT_EQ(caption, r.Caption);
    EXPECT_EQ(code, r.Code);
    EXPECT_EQ(source, pxuObjectsAndLayers);
    view->Proc()->Undo(true);
    EXPECT_EQ(Describe(view), before);
  }
}

TEST_F(ViewTest, SelectionOfLayers) {
  TPixoranView* view = NewView(200, 200);
  SetPicture(view, 200, 200);
  AddLayer(view, "a", 0, 0, 20, 20);
  AddLayer(view, "b", 50, 50, 20, 20);
  AddLayer(view, "c", 100, 100, 20, 20);
  PaintNow(view);

  // The current layer steps down to the nearest selectable one.
  view->Layers(3)->SetSelectable(false);
  // Going to 1 first makes the next call a real change, so the result 2 comes from stepping down
  // from 3 and not from an earlier state.
  view->SetLayersCurrent(1);
  view->SetLayersCurrent(3);
  EXPECT_EQ(view->LayersCurrent(), 2);
  // Without enforcement the same request for the unselectable layer 3 is granted as it stands.
  view->SetSelectableEnforced(false);
  view->SetLayersCurrent(1);
  view->SetLayersCurrent(3);
  EXPECT_EQ(view->LayersCurrent(), 3);
  view->SetSelectableEnforced(true);

  // SelectAllLayers(False) keeps locked layers as they are and deselects layer 0.
  view->Layers(0)->SetSelectedFlag(true);
  // Locked while deselected, so it has to stay deselected. Layers 1 and 3 make up the count of 2,
  // although 3 is still unselectable.
  view->Layers(2)->SetLocked(true);
  view->Layers(2)->SetSelectedFlag(false);
  view->SelectAllLayers(false);
  EXPECT_FALSE(view->Layers(0)->Selected());
  EXPECT_TRUE(view->Layers(1)->Selected());
  EXPECT_FALSE(view->Layers(2)->Selected());
  EXPECT_TRUE(view->Layers(3)->Selected());
  EXPECT_EQ(view->CountSelectedLayers(false), 2);

  // A rectangle only touching a layer selects nothing; one meeting it does.
  view->DeselectAllLayers();
  // Right and Bottom lie just outside the layer. A rectangle starting at Right shares no pixel
  // with it, while one starting at Right - 1, Bottom - 1 overlaps by a single pixel. Layer 2 is
  // still locked here, which doesn't keep the rectangle from selecting it.
  const TRect b = view->Layers(2)->ClientRect();
  view->SelectLayersInRect(TRect(b.Right, b.Top, b.Right + 10, b.Bottom));
  EXPECT_FALSE(view->Layers(2)->Selected());
  view->SelectLayersInRect(TRect(b.Right - 1, b.Bottom - 1, b.Right + 10, b.Bottom + 10));
  EXPECT_TRUE(view->Layers(2)->Selected());

  // Tab cycling from the top goes on at 0, past hidden and unselectable layers.
  view->Layers(3)->SetSelectable(true);
  view->SetLayersCurrent(3);
  view->Layers(0)->SetVisible(false);
  view->Layers(1)->SetSelectable(false);
  // Passed by reference: it goes in as the request for the next layer and comes back as the index
  // reached. From 3 the search wraps to 0, which is hidden, passes 1, which is unselectable, and
  // stops at 2.
  int32_t index = PXLayerNext;
  view->ClickSelectLayer(index, false);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(view->LayersCurrent(), 2);
  view->Layers(0)->SetVisible(true);
  view->Layers(1)->SetSelectable(true);

  // Dropping multiple selection deselects every layer and says so.
  int32_t changes = 0;
  // Attached only now, so the selection changes made earlier in the test aren't counted. The check
  // asks for at least one call and leaves the exact number open.
  view->SetOnLayerSelectionChange([&](TObject*) { ++changes; });
  view->SetLayerOptions(view->LayerOptions() - loAllowMultiSelect);
  EXPECT_GE(changes, 1);
  for (int32_t i = 0; i < view->LayersCount(); ++i) EXPECT_FALSE(view->Layers(i)->Selected());
  EXPECT_EQ(view->CountSelectedLayers(false), 1);  // the current layer, above 0
}

TEST_F(ViewTest, DynamicCanvasMakesTheExtentTheUnion) {
  TPixoranView view(nullptr);
  SetPicture(&view, 50, 40);
  AddLayer(&view, "far", 80, 60, 20, 30);
  view.Update();
  EXPECT_EQ(view.GetExtentWidth(), 100);
  view.SetLayerOptions(view.LayerOptions() + loDynamicCanvas);
  view.UpdateLayersExtent();
  EXPECT_EQ(view.GetExtentWidth(), 100);
  // Makes the 50 x 40 picture current, so the rectangle below can't simply be the current layer's.
  // The union reaches 80 + 20 = 100 across and 60 + 30 = 90 down.
  view.SetLayersCurrent(0);
  view.Update();
  int32_t x, y, w, h;
  view.GetLayersRect(false, false, x, y, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 90);
  // Layers lying wholly at negative coordinates give an empty rectangle.
  TPixoranView negative(nullptr);
  // Moves the only layer of a new view wholly left of and above the origin; width and height then
  // come out as 0, not negative.
  negative.Layers(0)->SetPosX(-50);
  negative.Layers(0)->SetPosY(-50);
  negative.GetLayersRect(false, false, x, y, w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST_F(ViewTest, FindLayerAtSeesThroughTransparentPixels) {
  TPixoranView* view = NewView(100, 100);
  SetPicture(view, 100, 100);
  const int32_t top = AddLayer(view, "top", 0, 0, 100, 100, clRed);
  // AddLayer has just made "top" current, so this is its alpha channel and not that of the picture
  // below.
  TPXBitmap* alpha = view->GetPXBitmap()->GetAlphaChannel();
  alpha->FillRect(0, 0, 49, 99, 0);
  // The pixels were written straight into the alpha bitmap, so the change has to be reported
  // separately.
  alpha->MarkAlphaChanged();
  // With layer 0 current, finding "top" at x = 80 shows that the search goes by stacking and
  // pixels, not by the current layer.
  view->SetLayersCurrent(0);
  PaintNow(view);
  EXPECT_EQ(view->FindLayerAt(80, 50, false), top);
  EXPECT_EQ(view->FindLayerAt(20, 50, false), 0);
  // With this option transparent pixels count as part of their layer, so the same point (20, 50)
  // now gives "top" instead of 0.
  view->SetSelectionOptions(view->SelectionOptions() + pxsoSelectTranspLayers);
  EXPECT_EQ(view->FindLayerAt(20, 50, false), top);
  EXPECT_TRUE(view->LayerHitAt(20, 50, top, 0));
  // The view has two layers, so index 9 doesn't exist; the hit test answers false for it.
  EXPECT_FALSE(view->LayerHitAt(20, 50, 9, 0));
}
