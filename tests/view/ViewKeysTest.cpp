// The view's keyboard: layer shortcuts, arrow keys, the hand-over of key messages to the tools
// and the application, through real key events of the forms test host.
#include <gtest/gtest.h>

#include <vector>

#include "tests/view/ViewTestSupport.h"

TEST_F(ViewTest, DeleteAndArrangeShortcuts) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 200, 150);
  view->SetLayerOptions(view->LayerOptions() + loKeyboardShortcuts);
  uint16_t key = 46;
  view->DoLayerShortcuts(key, {});
  EXPECT_EQ(key, 0) << "Delete goes no further";
  EXPECT_EQ(view->LayersCount(), 1);

  view->SetLayerOptions(view->LayerOptions() + loAllowMultiSelect + loProtectBackground);
  const int32_t a = view->LayersAdd(pxlkShape, 10, 10, 30, 30);
  view->Layers(0)->SetSelected(true);
  view->Layers(a)->SetSelected(true);
  key = 46;
  view->DoLayerShortcuts(key, {});
  EXPECT_EQ(view->LayersCount(), 2) << "the protected background is selected";
  view->Layers(0)->SetSelected(false);
  key = 46;
  view->DoLayerShortcuts(key, {});
  EXPECT_EQ(view->LayersCount(), 1);

  // Ctrl+Shift+[ does not go below a protected background from layer 1.
  const int32_t b = view->LayersAdd(pxlkShape, 10, 10, 30, 30);
  view->LayersAdd(pxlkShape, 50, 10, 30, 30);
  view->DeselectAllLayers();
  view->SetLayersCurrent(b);
  view->Layers(b)->SetSelected(true);
  TPXLayer* moved = view->Layers(b);
  key = 219;
  view->DoLayerShortcuts(key, {ssCtrl, ssShift});
  EXPECT_EQ(view->Layers(b), moved);
}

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
  for (int i = 0; i < 4; ++i) {
    key = 188;
    view->DoLayerShortcuts(key, {ssCtrl});
  }
  EXPECT_EQ(shape->BorderWidth(), 0);
  // With Alt and Ctrl held only the Alt rows apply.
  key = 190;
  view->DoLayerShortcuts(key, {ssCtrl, ssAlt});
  EXPECT_EQ(shape->BorderWidth(), 0);
}

TEST_F(ViewTest, ArrowKeysMoveSelectionsLayersAndTheView) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 200, 150);
  PaintNow(view);
  view->SetSelectionOptions(view->SelectionOptions() + pxsoAllowMoveByKeyboard);
  view->SetSelectionBase(pxsbBitmap);
  view->Select(20, 20, 60, 60, 0);
  const int32_t x1 = view->SelPolygons()->X1;
  Press(VK_RIGHT);
  Pump();
  EXPECT_EQ(view->SelPolygons()->X1, x1 + 1);
  Press(VK_RIGHT, "", {ssShift});
  Pump();
  EXPECT_EQ(view->SelPolygons()->X1, x1 + 11);

  // An OnSpecialKey that handles the key skips the arrow action.
  view->OnSpecialKey = [](TObject*, uint16_t, TShiftState, bool& Handled) { Handled = true; };
  Press(VK_RIGHT);
  Pump();
  EXPECT_EQ(view->SelPolygons()->X1, x1 + 11);
  view->OnSpecialKey = nullptr;

  // On a layer: Shift+Ctrl+Left narrows a 5-pixel layer to 1 pixel.
  view->Deselect();
  view->SetLayerOptions(view->LayerOptions() + loKeyboardShortcuts);
  view->LayersAdd(pxlkShape, 10, 10, 5, 5);
  Press(VK_LEFT, "", {ssShift, ssCtrl});
  Pump();
  EXPECT_EQ(view->CurrentLayer()->GetWidth(), 1);
  Press(VK_DOWN);
  Pump();
  EXPECT_EQ(view->CurrentLayer()->GetPosY(), 11);
}

TEST_F(ViewTest, KeyMessagesReachToolsAndTheApplication) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 200, 150);
  struct KeyTool : TPXUserInteraction {
    using TPXUserInteraction::TPXUserInteraction;
    void VirtualKey(uint32_t Key, uint32_t, bool Down) override { Keys->push_back(Down ? int32_t(Key) : -int32_t(Key)); }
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
  EXPECT_EQ(keys, (std::vector<int32_t>{65, -65}));
  EXPECT_EQ(app, keys);
}
