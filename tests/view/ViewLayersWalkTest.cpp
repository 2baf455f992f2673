// The image view's layer list: merging many layers, moves that would take the background or a mask
// out of its place, the repaints after removing a layer and switching the selection of several
// layers on, and layers inserted beside the background's mask.
#include <gtest/gtest.h>

#include <memory>

#include "tests/view/ViewTestSupport.h"

namespace {

// A picture with a gradient and, WithAlpha, an alpha channel of clear, opaque and half bands.
std::unique_ptr<TPXBitmap> Picture(int32_t W, int32_t H, bool WithAlpha, int32_t Seed) {
  auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(b->Scanline(y));
    for (int32_t x = 0; x < W; ++x)
      row[x] = TRGB{uint8_t(x * 3 + Seed * 40), uint8_t(y * 5 + Seed * 70), uint8_t((x + y) * 2 + Seed * 20)};
  }
  if (WithAlpha) {
    TPXBitmap* a = b->GetAlphaChannel();
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const int32_t band = (x / 7 + y / 5 + Seed) % 4;
        a->Scanline(y)[x] = uint8_t(band == 0 ? 0 : band == 1 ? 255 : band == 2 ? 128 : (x * 9 + y) & 255);
      }
    a->MarkAlphaChanged();
  }
  return b;
}

}  // namespace

// Merging three or more layers converts and unturns them one by one; the picture the I/O
// component follows must not be one of the layers the merge frees (a line layer asks the
// component for its resolution when it is drawn).
TEST_F(ViewTest, MergingManyLayersLeavesTheComponentsNoFreedPicture) {
  struct Case {
    TPXLayerKind Second;
    double Turn;
  } const cases[] = {{pxlkShape, 0}, {pxlkImage, 30}, {pxlkText, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.Second) << " turned " << c.Turn);
    TPixoranView* v = NewView(200, 150);
    v->GetPXBitmap()->Assign(Picture(120, 90, false, 0).get());
    v->IO();
    v->LayersAdd(c.Second, 10, 10, 40, 30);
    v->CurrentLayer()->SetRotate(c.Turn);
    v->LayersAdd(pxlkLine, 20, 15, 60, 40);
    v->LayersMergeAll(true);
    ASSERT_EQ(v->LayersCount(), 1);
    EXPECT_EQ(v->GetPXBitmap(), dynamic_cast<TPXImageLayer*>(v->Layers(0))->Bitmap());
  }
}

// Only an image layer can be the background: a move that would bring a layer of another kind to
// the bottom changes nothing, one that brings an image layer there goes ahead.
TEST_F(ViewTest, MovingTheBackgroundUpKeepsAnImageLayerAtTheBottom) {
  struct Case {
    TPXLayerKind Second;
    int32_t Index, Target;
    bool Moves;
  } const cases[] = {{pxlkShape, 0, PXMoveTop, false},   {pxlkText, 0, PXMoveUp, false},
                     {pxlkLine, 0, 2, false},            {pxlkShape, PXLayersSelected, PXMoveTop, false},
                     {pxlkImage, 0, PXMoveUp, true},     {pxlkImage, PXLayersSelected, PXMoveTop, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.Second) << ", move " << c.Index << " to " << c.Target);
    TPixoranView* v = NewView(200, 150);
    v->SetLayerOptions(v->LayerOptions() + loAllowMultiSelect);
    v->GetPXBitmap()->Assign(Picture(120, 90, false, 0).get());
    v->LayersAdd(c.Second, 10, 10, 40, 30);
    v->LayersAdd(pxlkImage, 20, 15, 60, 40);
    TPXLayer* background = v->Layers(0);
    int32_t zero = 0;
    v->ClickSelectLayer(zero, false);  // the background alone selected and current
    v->LayersMove(c.Index, c.Target, false, false, false);
    ASSERT_NE(dynamic_cast<TPXImageLayer*>(v->Layers(0)), nullptr);
    EXPECT_EQ(v->Layers(0) != background, c.Moves);
    v->LayersClear(true);  // the background's picture is cleared: it must be one
    EXPECT_EQ(v->GetPXBitmap(), dynamic_cast<TPXImageLayer*>(v->Layers(0))->Bitmap());
  }
}

// A mask stays directly above the layer it clips: moved alone (to the bottom, down over another
// layer, or as the only selected layer) it stays where it is; its layer moved takes it along.
TEST_F(ViewTest, MovingAMaskAwayFromItsLayerChangesNothing) {
  struct Case {
    int32_t Index, Target;
    bool Moves;
  } const cases[] = {{3, 0, false}, {3, PXMoveBottom, false}, {3, PXMoveDown, false}, {3, 1, false},
                     {PXLayersSelected, PXMoveDown, false}, {2, PXMoveDown, true}, {1, PXMoveTop, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "move " << c.Index << " to " << c.Target);
    TPixoranView* v = NewView(200, 150);
    v->GetPXBitmap()->Assign(Picture(120, 90, false, 0).get());
    v->LayersAdd(pxlkText, 10, 10, 40, 30);
    v->LayersAdd(pxlkImage, 20, 15, 60, 40);
    v->LayersAdd(pxlkImage, 30, 20, 30, 20);
    TPXLayer* owner = v->Layers(2);
    TPXLayer* mask = v->Layers(3);
    mask->SetIsMask(true);
    v->DeselectAllLayers();
    mask->SetSelected(true);  // for the selected layers: the mask alone
    v->LayersMove(c.Index, c.Target, false, false, false);
    EXPECT_EQ(mask->GetIndex(), owner->GetIndex() + 1);
    EXPECT_EQ(owner->GetIndex() != 2, c.Moves);
    EXPECT_FALSE(v->Layers(0)->IsMask());
  }
}

namespace {

// A view of a picture with two image layers side by side over it, shown without the selection of
// several layers (the current layer shows its box), layer Current current.
TPixoranView* TwoLayerView(ViewTest& Test, int32_t Current) {
  TPixoranView* v = Test.NewView(200, 150);
  v->GetPXBitmap()->Assign(Picture(160, 120, false, 0).get());
  v->SetMouseInteractLayers({mlMoveLayers});
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t at = v->LayersAppend(pxlkImage, 20 + 60 * i, 20, 0, 0, nullptr, false, false, false, true);
    v->Layers(at)->SetPosX(20 + 60 * i);
    v->Layers(at)->SetPosY(20);
    dynamic_cast<TPXImageLayer*>(v->Layers(at))->Bitmap()->Assign(Picture(50, 40, false, at).get());
  }
  v->SetLayerOptions(v->LayerOptions() - loAllowMultiSelect);
  v->SetLayersCurrent(Current);
  ViewTest::PaintNow(v);
  return v;
}

}  // namespace

// A removed layer leaves the window whichever layer stays current.
TEST_F(ViewTest, RemovingALayerRepaintsWhicheverLayerStaysCurrent) {
  struct Case {
    int32_t Current, Removed;
    bool MultiSelect;
  } const cases[] = {{1, 2, false}, {2, 1, false}, {0, 2, false}, {1, PXLayersSelected, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "current " << c.Current << ", removed " << c.Removed);
    TPixoranView* v = TwoLayerView(*this, c.Current);
    if (c.MultiSelect) {
      v->SetLayerOptions(v->LayerOptions() + loAllowMultiSelect);
      v->Layers(2)->SetSelected(true);
      Pump();
    }
    v->LayersRemove(c.Removed, false);
    Pump();
    ExpectShowsWholeRepaint(v, "removed");
  }
}

// Switching the selection of several layers on shows the boxes the layers' own flags ask for (none
// here: the layers were deselected when it was switched off).
TEST_F(ViewTest, SwitchingMultiSelectOnShowsTheSelectedLayersBoxes) {
  TPixoranView* v = TwoLayerView(*this, 1);
  v->SetLayerOptions(v->LayerOptions() + loAllowMultiSelect);
  Pump();
  ExpectShowsWholeRepaint(v, "multi-select on");
}

// Nothing goes between a layer and its mask: a layer of another kind than an image layer, which
// cannot become the background, goes above the background and its mask; an image layer goes
// below the background and becomes the new one.
TEST_F(ViewTest, InsertingBesideTheBackgroundsMaskKeepsTheMaskOnIt) {
  struct Case {
    int32_t At;
    TPXLayerKind Kind;
    int32_t Lands;
  } const cases[] = {{1, pxlkShape, 2}, {0, pxlkText, 2}, {1, pxlkAngle, 2}, {1, pxlkImage, 0}, {2, pxlkLine, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.Kind) << " at " << c.At);
    TPixoranView* v = NewView(200, 150);
    v->GetPXBitmap()->Assign(Picture(120, 90, false, 0).get());
    v->LayersAdd(pxlkImage, 10, 10, 40, 30);
    TPXLayer* background = v->Layers(0);
    TPXLayer* mask = v->Layers(1);
    mask->SetIsMask(true);
    v->LayersInsertAt(c.At, c.Kind, 20, 15, 60, 40);
    EXPECT_EQ(v->CurrentLayer()->Kind(), c.Kind);
    EXPECT_EQ(v->LayersCurrent(), c.Lands);
    EXPECT_EQ(mask->GetIndex(), background->GetIndex() + 1);
  }
}
