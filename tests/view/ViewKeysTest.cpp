// The view's keyboard: layer shortcuts, arrow keys, the hand-over of key messages to the tools
// and the application, through real key events of the forms test host.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

#include "layers/pxxLayers_angle.h"
#include "layers/pxxLayers_text.h"
#include "tests/view/ViewTestSupport.h"

namespace {
double startAngle_ = 0;
}  // namespace

// Calls DoLayerShortcuts directly, without key events. The key is passed by reference and comes
// back as 0 once it is used up, so it is set again before each call.
TEST_F(ViewTest, DeleteAndArrangeShortcuts) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 200, 150);
  view->SetLayerOptions(view->LayerOptions() + loKeyboardShortcuts);
  uint16_t key = 46;
  view->DoLayerShortcuts(key, {});
  EXPECT_EQ(key, 0) << "Delete goes no further";
  // The picture is the only layer here: the key is consumed, yet layer 0 stays.
  EXPECT_EQ(view->LayersCount(), 1);

  // Multiple selection lets layer 0 and the shape be selected together, which the refused deletion
  // below depends on.
  view->SetLayerOptions(view->LayerOptions() + loAllowMultiSelect + loProtectBackground);
  const int32_t a = view->LayersAdd(pxlkShape, 10, 10, 30, 30);
  view->Layers(0)->SetSelected(true);
  view->Layers(a)->SetSelected(true);
  key = 46;
  view->DoLayerShortcuts(key, {});
  // One protected layer in the selection stops the whole deletion: the shape stays too, although
  // nothing protects it.
  EXPECT_EQ(view->LayersCount(), 2) << "the protected background is selected";
  // With only the shape still selected, the same key takes the count from 2 to 1.
  view->Layers(0)->SetSelected(false);
  key = 46;
  view->DoLayerShortcuts(key, {});
  EXPECT_EQ(view->LayersCount(), 1);

  // Ctrl+Shift+[ does not go below a protected background from layer 1.
  const int32_t b = view->LayersAdd(pxlkShape, 10, 10, 30, 30);
  // A second shape above b gives the stack an order that a wrong move would change.
  view->LayersAdd(pxlkShape, 50, 10, 30, 30);
  view->DeselectAllLayers();
  view->SetLayersCurrent(b);
  view->Layers(b)->SetSelected(true);
  // The layer is remembered by pointer, because after a move index b would name a different layer.
  TPXLayer* moved = view->Layers(b);
  key = 219;
  view->DoLayerShortcuts(key, {ssCtrl, ssShift});
  EXPECT_EQ(view->Layers(b), moved);
}

// Keys 190 and 188 are the period and the comma. With a shape current they change its border width
// by 1 for each press.
TEST_F(ViewTest, CtrlCommaAndPeriodChangeBorderWidth) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 200, 150);
  view->SetLayerOptions(view->LayerOptions() + loKeyboardShortcuts);
  view->LayersAdd(pxlkShape, 10, 10, 30, 30);
  TPXLayer* shape = view->CurrentLayer();
  shape->SetBorderWidth(1);
  uint16_t key = 190;
  view->DoLayerShortcuts(key, {ssCtrl});
  EXPECT_EQ(shape->BorderWidth(), 2);
  // More presses than the width allows: 2 goes to 1, then 0, and the last two presses must leave
  // it at 0 instead of making it negative.
  for (int i = 0; i < 4; ++i) {
    key = 188;
    view->DoLayerShortcuts(key, {ssCtrl});
  }
  EXPECT_EQ(shape->BorderWidth(), 0);
  // With Alt and Ctrl held only the Alt rows apply.
  key = 190;
  // Ctrl+period alone would raise the width from 0 to 1, so an unchanged 0 shows that Alt shut
  // that row out.
  view->DoLayerShortcuts(key, {ssCtrl, ssAlt});
  EXPECT_EQ(shape->BorderWidth(), 0);
}

// The same arrow keys act on three targets in turn: first the selection, with plain, Shift and
// Ctrl steps, then a handler that swallows the key, and last a shape layer once the selection is
// gone.
TEST_F(ViewTest, ArrowKeysMoveSelectionsLayersAndTheView) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 200, 150);
  PaintNow(view);
  view->SetSelectionOptions(view->SelectionOptions() + pxsoAllowMoveByKeyboard);
  view->SetSelectionBase(pxsbBitmap);
  view->Select(20, 20, 60, 60, 0);
  // The edge is read back from the outline and not assumed to be 20, so the later checks measure
  // only what the keys add.
  const int32_t x1 = view->SelPolygons()->X1;
  Press(VK_RIGHT);
  Pump();
  EXPECT_EQ(view->SelPolygons()->X1, x1 + 1);
  Press(VK_RIGHT, "", {ssShift});
  Pump();
  // A plain arrow moves by 1 and Shift by 10, so the two presses add up to 11.
  EXPECT_EQ(view->SelPolygons()->X1, x1 + 11);
  // Ctrl grows it by its right and bottom edges.
  const int32_t x2 = view->SelPolygons()->X2, y2 = view->SelPolygons()->Y2;
  const int32_t y1 = view->SelPolygons()->Y1;
  Press(VK_RIGHT, "", {ssCtrl});
  Pump();
  // The left and top edges must stay put, otherwise Ctrl would be moving the selection and not
  // resizing it.
  EXPECT_EQ(view->SelPolygons()->X1, x1 + 11);
  EXPECT_EQ(view->SelPolygons()->Y1, y1);
  EXPECT_GT(view->SelPolygons()->X2, x2);
  Press(VK_DOWN, "", {ssCtrl});
  Pump();
  EXPECT_GT(view->SelPolygons()->Y2, y2);
  EXPECT_EQ(view->SelPolygons()->X1, x1 + 11);
  EXPECT_EQ(view->SelPolygons()->Y1, y1);
  // The mask follows the grown outline.
  EXPECT_TRUE(view->SelMask()->IsPointInside(x1 + 12, y1 + 1));
  // The old bottom right corner must lie inside now that both edges have moved outwards.
  EXPECT_TRUE(view->SelMask()->IsPointInside(x2, y2));
  // One pixel past the new right edge must be outside, so the mask is not larger than the outline
  // either.
  EXPECT_FALSE(view->SelMask()->IsPointInside(view->SelPolygons()->X2 + 1, y2));

  // An OnSpecialKey that handles the key skips the arrow action.
  view->OnSpecialKey = [](TObject*, uint16_t, TShiftState, bool& Handled) { Handled = true; };
  Press(VK_RIGHT);
  Pump();
  EXPECT_EQ(view->SelPolygons()->X1, x1 + 11);
  // The handler is removed because it would swallow the layer keys below as well.
  view->OnSpecialKey = nullptr;

  // On a layer: Shift+Ctrl+Left narrows a 5-pixel layer to 1 pixel.
  view->Deselect();
  // Shift+Ctrl with an arrow resizes the layer, while the plain arrow after it moves the layer by
  // 1, from 10 to 11.
  view->SetLayerOptions(view->LayerOptions() + loKeyboardShortcuts);
  view->LayersAdd(pxlkShape, 10, 10, 5, 5);
  Press(VK_LEFT, "", {ssShift, ssCtrl});
  Pump();
  EXPECT_EQ(view->CurrentLayer()->GetWidth(), 1);
  Press(VK_DOWN);
  Pump();
  EXPECT_EQ(view->CurrentLayer()->GetPosY(), 11);
}

// A rectangle moved by a key is outlined as a moved rectangle until the next left release, which
// rebuilds its mask: the window then shows the outline as the mask draws it.
TEST_F(ViewTest, AReleaseAfterAKeyboardMoveRedrawsTheSelectionOutline) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 200, 150);
  view->SetSelectionOptions(view->SelectionOptions() + pxsoAllowMoveByKeyboard);
  view->Select(20, 20, 60, 60, 0);
  PaintNow(view);
  Press(VK_RIGHT);
  ExpectShowsWholeRepaint(view, "after the key");
  // The point is well outside the selection, which spans about 21 to 61 after the key, so the
  // click does not grab the rectangle.
  Click(view, 150, 120);
  ExpectShowsWholeRepaint(view, "after the click");
}

// Without a selection, the arrows scroll the view while layer 0 is current, also with the layer
// shortcuts on.
TEST_F(ViewTest, ArrowKeysScrollOnTheBackground) {
  TPixoranView* view = NewView(200, 150);
  // The picture is larger than the 200 x 150 view, otherwise there would be nothing to scroll.
  SetPicture(view, 800, 600);
  PaintNow(view);
  view->SetSelectionOptions(view->SelectionOptions() + pxsoAllowMoveByKeyboard);
  view->SetLayerOptions(view->LayerOptions() + loKeyboardShortcuts);
  // Starting away from the edges leaves room both ways: Right gives 100 + 1 = 101 and Shift+Up
  // gives 100 - 10 = 90.
  view->SetViewXY(100, 100);
  ASSERT_EQ(view->LayersCurrent(), 0);
  Press(VK_RIGHT);
  Press(VK_UP, "", {ssShift});
  Pump();
  EXPECT_EQ(view->ViewX(), 101);
  EXPECT_EQ(view->ViewY(), 90);
  // The view has scrolled and the layer has not moved: with the layer shortcuts on, the arrows
  // could have shifted layer 0 instead.
  EXPECT_EQ(view->Layers(0)->GetPosX(), 0);
  EXPECT_EQ(view->Layers(0)->GetPosY(), 0);
}

TEST_F(ViewTest, KeyMessagesReachToolsAndTheApplication) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 200, 150);
  // Records a key going down as its positive code and a key coming up as the negative one, so one
  // list holds both the order and the direction.
  struct KeyTool : TPXUserInteraction {
    using TPXUserInteraction::TPXUserInteraction;
    void VirtualKey(uint32_t Key, uint32_t, bool Down) override { Keys->push_back(Down ? int32_t(Key) : -int32_t(Key)); }
    // Points at the test's own list, because the tool itself is moved into the view. It must be
    // set before the first key arrives, as VirtualKey writes through it unchecked.
    std::vector<int32_t>* Keys = nullptr;
  };
  std::vector<int32_t> keys, app;
  auto tool = std::make_unique<KeyTool>(view);
  tool->Keys = &keys;
  tool->SetEnabled(true);
  view->AddTool(std::move(tool));
  view->OnVirtualKey = [&](TObject* Sender, uint32_t Key, uint32_t KeyData, bool Down) {
    EXPECT_EQ(Sender, view);
    EXPECT_NE(KeyData, 0u);
    app.push_back(Down ? int32_t(Key) : -int32_t(Key));
  };
  Press(65, "a");
  Pump();
  // One press makes two messages, down and up: 65, then -65.
  EXPECT_EQ(keys, (std::vector<int32_t>{65, -65}));
  // The application's handler sees the same sequence, so the tool receiving a key does not keep it
  // from the application.
  EXPECT_EQ(app, keys);
}

// Each row of the layer shortcut table pressed as a real key: the layers are a picture layer 0,
// image layers 1 and 2 (2 current and selected), a text layer 3 and an angle layer 4, as each
// row needs.
TEST_F(ViewTest, LayerShortcutTableByRealKeys) {
  // One shortcut: Setup adds the layers and leaves the one to act on current, then Check gets the
  // view and the layer list taken just before the key press.
  struct Row {
    const char* Name;
    uint16_t Key;
    TShiftState Shift;
    std::function<void(TPixoranView*)> Setup;
    std::function<void(TPixoranView*, const std::vector<TPXLayer*>&)> Check;
  };
  // The layer added last becomes current, so rows using this act on layer 2 unless they choose
  // another.
  const auto images = [](TPixoranView* V) {
    V->LayersAdd(pxlkImage, 10, 10, 30, 30);
    V->LayersAdd(pxlkImage, 50, 10, 30, 30);
  };
  // Size, style, alignment and layout are set to known values, so a check can only pass through
  // what its key changed.
  const auto text = [](TPixoranView* V) {
    V->LayersAdd(pxlkText, 10, 60, 100, 30);
    auto* t = dynamic_cast<TPXTextLayer*>(V->CurrentLayer());
    t->SetText("abc");
    t->Font()->SetSize(10);
    t->Font()->SetStyle({});
    t->SetTextAlignment(0);
    t->SetTextLayout(0);
  };
  const auto textOf = [](TPixoranView* V) { return dynamic_cast<TPXTextLayer*>(V->CurrentLayer()); };
  // Builds the expected stack from old indexes, bottom first: {0, 2, 1} means that the former
  // layer 2 now lies directly above layer 0.
  const auto order = [](const std::vector<TPXLayer*>& Before, std::initializer_list<int> Now) {
    std::vector<TPXLayer*> v;
    for (int i : Now) v.push_back(Before[static_cast<size_t>(i)]);
    return v;
  };
  const auto layersOf = [](TPixoranView* V) {
    std::vector<TPXLayer*> v;
    for (int32_t i = 0; i < V->LayersCount(); ++i) v.push_back(V->Layers(i));
    return v;
  };
  const Row rows[] = {
      {"Ctrl+[ one down", 219, {ssCtrl}, images,
       [&](TPixoranView* V, auto& B) { EXPECT_EQ(layersOf(V), order(B, {0, 2, 1})); }},
      {"Ctrl+Shift+[ to the bottom", 219, {ssCtrl, ssShift}, images,
       [&](TPixoranView* V, auto& B) { EXPECT_EQ(layersOf(V), order(B, {2, 0, 1})); }},
      {"Ctrl+Shift+[ a shape to just above the picture", 219, {ssCtrl, ssShift},
       [](TPixoranView* V) {
         // Shapes stop above the picture even without background protection, whereas the image
         // layer in the row before goes down to index 0.
         V->LayersAdd(pxlkShape, 10, 10, 30, 30);
         V->LayersAdd(pxlkShape, 50, 10, 30, 30);
       },
       [&](TPixoranView* V, auto& B) { EXPECT_EQ(layersOf(V), order(B, {0, 2, 1})); }},
      {"Ctrl+Shift+[ above a protected background", 219, {ssCtrl, ssShift},
       [&](TPixoranView* V) {
         // The row loop switches the protection off before Setup, so a row that needs it has to
         // add it again.
         V->SetLayerOptions(V->LayerOptions() + loProtectBackground);
         images(V);
       },
       [&](TPixoranView* V, auto& B) { EXPECT_EQ(layersOf(V), order(B, {0, 2, 1})); }},
      {"Ctrl+] one up", 221, {ssCtrl},
       [&](TPixoranView* V) {
         images(V);
         // Layer 2 is already on top and could not rise, so layer 1 is made current.
         V->SetLayersCurrent(1);
       },
       [&](TPixoranView* V, auto& B) { EXPECT_EQ(layersOf(V), order(B, {0, 2, 1})); }},
      {"Ctrl+Shift+] to the top", 221, {ssCtrl, ssShift},
       [&](TPixoranView* V) {
         images(V);
         // A third image layer tells "to the top" from "one up": one step would give {0, 2, 1, 3}.
         V->LayersAdd(pxlkImage, 90, 10, 30, 30);
         V->SetLayersCurrent(1);
       },
       [&](TPixoranView* V, auto& B) { EXPECT_EQ(layersOf(V), order(B, {0, 2, 3, 1})); }},
      {"Ctrl+Tab the next layer", VK_TAB, {ssCtrl},
       [&](TPixoranView* V) {
         images(V);
         V->SetLayersCurrent(1);
       },
       [](TPixoranView* V, auto&) { EXPECT_EQ(V->LayersCurrent(), 2); }},
      {"Ctrl+Shift+Tab the previous layer", VK_TAB, {ssCtrl, ssShift}, images,
       [](TPixoranView* V, auto&) { EXPECT_EQ(V->LayersCurrent(), 1); }},
      {"Ctrl+A selects all", 'A', {ssCtrl},
       [&](TPixoranView* V) {
         V->SetLayerOptions(V->LayerOptions() + loAllowMultiSelect);
         images(V);
       },
       [](TPixoranView* V, auto&) {
         // The check starts at layer 1 and leaves open whether layer 0 is selected too.
         for (int32_t i = 1; i < V->LayersCount(); ++i) EXPECT_TRUE(V->Layers(i)->IsSelected()) << i;
       }},
      {"Ctrl+B bold", 'B', {ssCtrl}, text,
       [&](TPixoranView* V, auto&) { EXPECT_TRUE(textOf(V)->Font()->Style().Contains(fsBold)); }},
      {"Ctrl+I italic", 'I', {ssCtrl}, text,
       [&](TPixoranView* V, auto&) { EXPECT_TRUE(textOf(V)->Font()->Style().Contains(fsItalic)); }},
      {"Ctrl+U underline", 'U', {ssCtrl}, text,
       [&](TPixoranView* V, auto&) { EXPECT_TRUE(textOf(V)->Font()->Style().Contains(fsUnderline)); }},
      {"Ctrl+period a larger font", VK_OEM_PERIOD, {ssCtrl}, text,
       [&](TPixoranView* V, auto&) { EXPECT_EQ(textOf(V)->Font()->Size(), 11); }},
      {"Ctrl+comma never below 1", VK_OEM_COMMA, {ssCtrl},
       [&](TPixoranView* V) {
         text(V);
         textOf(V)->Font()->SetSize(1);
       },
       [&](TPixoranView* V, auto&) { EXPECT_EQ(textOf(V)->Font()->Size(), 1); }},
      {"Ctrl+R right", 'R', {ssCtrl}, text, [&](TPixoranView* V, auto&) { EXPECT_EQ(textOf(V)->TextAlignment(), 1); }},
      {"Ctrl+E centre", 'E', {ssCtrl}, text, [&](TPixoranView* V, auto&) { EXPECT_EQ(textOf(V)->TextAlignment(), 2); }},
      {"Ctrl+M centre", 'M', {ssCtrl}, text, [&](TPixoranView* V, auto&) { EXPECT_EQ(textOf(V)->TextAlignment(), 2); }},
      {"Ctrl+L left", 'L', {ssCtrl},
       [&](TPixoranView* V) {
         text(V);
         // Starts from right alignment, since text() already sets left and the check would pass
         // without the key doing anything.
         textOf(V)->SetTextAlignment(1);
       },
       [&](TPixoranView* V, auto&) { EXPECT_EQ(textOf(V)->TextAlignment(), 0); }},
      {"Shift+Ctrl+R the layout", 'R', {ssCtrl, ssShift}, text,
       [&](TPixoranView* V, auto&) {
         // Shift turns the key from the alignment to the layout: the layout goes from 0 to 1, and
         // the alignment must not become 1 as it does with Ctrl+R alone.
         EXPECT_EQ(textOf(V)->TextLayout(), 1);
         EXPECT_EQ(textOf(V)->TextAlignment(), 0);
       }},
      {"Alt+I inverts an angle", 'I', {ssAlt},
       [](TPixoranView* V) { V->LayersAdd(pxlkAngle, 20, 20, 80, 60); },
       [&](TPixoranView* V, auto&) {
         auto* a = dynamic_cast<TPXAngleLayer*>(V->CurrentLayer());
         ASSERT_NE(a, nullptr);
         EXPECT_NE(a->GetStartAngle(), startAngle_);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TPixoranView* view = NewView(200, 150);
    SetPicture(view, 200, 150);
    // Protection is removed so that an image layer can reach the bottom of the stack.
    view->SetLayerOptions(view->LayerOptions() + loKeyboardShortcuts - loProtectBackground);
    r.Setup(view);
    if (auto* a = dynamic_cast<TPXAngleLayer*>(view->CurrentLayer())) startAngle_ = a->GetStartAngle();
    // Only the current layer is selected (multiple selection is on by default).
    const int32_t current = view->LayersCurrent();
    // The current index is saved before the deselection and set again after it, so the key acts on
    // the layer that Setup chose.
    view->DeselectAllLayers();
    view->SetLayersCurrent(current);
    view->CurrentLayer()->SetSelected(true);
    // Taken after Setup and before the key, so its indexes are the ones the expected orders refer
    // to.
    const std::vector<TPXLayer*> before = layersOf(view);
    PaintNow(view);
    Press(r.Key, "", r.Shift);
    Pump();
    r.Check(view, before);
    // Press names no view, so the old one goes before the next row creates its own.
    delete view;
  }
}

TEST_F(ViewTest, CtrlCVAndXGoThroughTheClipboard) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 200, 150);
  view->SetLayerOptions(view->LayerOptions() + loKeyboardShortcuts);
  view->LayersAdd(pxlkImage, 20, 20, 40, 30);
  // The black fill marks the layer's pixels, so the pasted layer can be recognised as its copy.
  view->LayerBitmap(1)->Fill(static_cast<double>(clBlack));
  PaintNow(view);
  // Ctrl+C copies the selected layer, Ctrl+V over layer 0 pastes it back as a new layer.
  Press('C', "", {ssCtrl});
  view->DeselectAllLayers();
  view->SetLayersCurrent(0);
  Press('V', "", {ssCtrl});
  Pump();
  // The picture, the original layer and the pasted one, which lies on top as layer 2.
  ASSERT_EQ(view->LayersCount(), 3);
  EXPECT_EQ(view->Layers(2)->GetWidth(), 40);
  EXPECT_EQ(view->LayerBitmap(2)->GetPixelRGB(5, 5), (TRGB{0, 0, 0}));
  // Ctrl+X cuts the selected layer.
  view->DeselectAllLayers();
  // The pasted copy is the one cut, so the original stays as layer 1 for the last paste.
  view->SetLayersCurrent(2);
  view->CurrentLayer()->SetSelected(true);
  Press('X', "", {ssCtrl});
  Pump();
  EXPECT_EQ(view->LayersCount(), 2);
  // Pasting the cut layer's picture while an image layer is current adds it as a new layer.
  view->SetLayersCurrent(1);
  Press('V', "", {ssCtrl});
  Pump();
  EXPECT_EQ(view->LayersCount(), 3);
}
