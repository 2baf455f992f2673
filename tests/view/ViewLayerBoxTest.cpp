// Layer boxes and grips: their places, the grip and point hit tests, the painted box and grips,
// and resizing and rotating layers by them with the mouse.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/forms/FormsTesting.h"
#include "tests/view/ViewTestSupport.h"

namespace {

// A 300 x 200 white picture at 100 % in a view of the same size, with one image layer.
TPixoranView* ViewWithLayer(ViewTest& T, int32_t X, int32_t Y, int32_t W, int32_t H, TPXMouseInteractLayers Modes) {
  TPixoranView* view = T.NewView(300, 200);
  view->SetScrollBars(ssNone);
  ViewTest::SetPicture(view, 300, 200);
  view->LayersAdd(pxlkImage, X, Y, W, H);
  view->CurrentLayer()->SetVisibleBox(true);
  view->SetMouseInteractLayers(Modes);
  ViewTest::PaintNow(view);
  return view;
}

TPoint Centre(const TRect& R) { return {(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2}; }

}  // namespace

TEST_F(ViewTest, GripsLieOnCornersAndSides) {
  TPixoranView* view = ViewWithLayer(*this, 10, 20, 21, 21, {mlResizeLayers});
  const TRect c = view->CurrentLayer()->ClientRect();
  ASSERT_EQ(c, TRect(10, 20, 31, 41));
  TRect r[9];
  view->GetLayerGripRects(view->LayersCurrent(), r);
  EXPECT_EQ(r[0], TRect(5, 15, 15, 25)) << "11 x 11 pixels, edges included";
  EXPECT_EQ(Centre(r[4]), TPoint(10, 30));
  EXPECT_EQ(Centre(r[6]), TPoint(20, 20));
  struct {
    int32_t X, Y;
    TPXGrip Want;
  } const hits[] = {{5, 20, pxTopLeft},   {31, 20, pxTopRight},  {36, 41, pxBottomRight}, {10, 46, pxBottomLeft},
                    {10, 30, pxLeftSide}, {31, 30, pxRightSide}, {20, 15, pxTopSide},     {20, 41, pxBottomSide},
                    {4, 20, pxNone},      {20, 30, pxNone}};
  for (const auto& h : hits) EXPECT_EQ(view->GetLayerGripAt(h.X, h.Y), h.Want) << h.X << "," << h.Y;

  TPXGrip g = pxTopLeft;
  EXPECT_EQ(view->GetNearestGripDistance(-1, 0, 0, g), 2147483647.0);
  EXPECT_EQ(g, pxNone);
  EXPECT_DOUBLE_EQ(view->GetNearestGripDistance(view->LayersCurrent(), 13, 24, g), 5.0);
  EXPECT_EQ(g, pxTopLeft);
}

TEST_F(ViewTest, RotationCentreGripAnswersInRotationModeOnly) {
  TPixoranView* view = ViewWithLayer(*this, 100, 50, 21, 21, {mlRotateLayers});
  TRect r[9];
  view->GetLayerGripRects(view->LayersCurrent(), r);
  const TPoint centre = Centre(r[8]);
  EXPECT_EQ(view->GetLayerGripAt(centre.X, centre.Y), pxRotationCenter);
  view->SetMouseInteractLayers({mlRotateLayers, mlMoveLayers});
  EXPECT_EQ(view->GetLayerGripAt(centre.X, centre.Y), pxNone);
  // A corner wins over a rotation centre lying on it.
  view->SetMouseInteractLayers({mlRotateLayers});
  view->CurrentLayer()->SetRotateCenterX(0);
  view->CurrentLayer()->SetRotateCenterY(0);
  EXPECT_EQ(view->GetLayerGripAt(100, 50), pxTopLeft);
}

TEST_F(ViewTest, GripsOfOtherSelectedLayers) {
  TPixoranView* view = ViewWithLayer(*this, 20, 20, 40, 40, {mlResizeLayers});
  view->SetLayerOptions(view->LayerOptions() + loAllowMultiSelect);
  const int32_t first = view->LayersCurrent();
  const int32_t second = view->LayersAdd(pxlkImage, 150, 100, 40, 40);
  view->Layers(first)->SetSelected(true);
  view->Layers(second)->SetSelected(true);
  PaintNow(view);
  int32_t index = -9;
  EXPECT_EQ(view->FindLayerGripAt(20, 20, true, index), pxTopLeft);
  EXPECT_EQ(index, first);
  view->Layers(first)->SetLocked(true);
  EXPECT_EQ(view->FindLayerGripAt(20, 20, true, index), pxNone);
  EXPECT_EQ(index, -1);
}

TEST_F(ViewTest, BoxAndGripsArePainted) {
  TPixoranView* view = ViewWithLayer(*this, 100, 60, 80, 50, {mlMoveLayers, mlResizeLayers});
  const TColorRef grip = RGB(0xFF, 0xFF, 0xBA);
  EXPECT_EQ(ClientPixel(view->Handle(), 100, 60) & 0xFFFFFF, grip);
  EXPECT_EQ(ClientPixel(view->Handle(), 140, 110) & 0xFFFFFF, grip) << "bottom side grip";
  // The dotted pmNot box inverts the layer's pixels on its edge between the grips, in dashes.
  const TColorRef fill = ClientPixel(view->Handle(), 120, 61) & 0xFFFFFF;
  int32_t inverted = 0, kept = 0;
  for (int32_t x = 110; x < 135; ++x) {
    const TColorRef p = ClientPixel(view->Handle(), x, 60) & 0xFFFFFF;
    inverted += p == (~fill & 0xFFFFFF);
    kept += p == fill;
  }
  EXPECT_GT(inverted, 5);
  EXPECT_GT(kept, 5);
  // Drawn twice, the box restores the pixels.
  TPXBitmap* buffer = view->BackBuffer();
  const TRGB before = buffer->GetPixelRGB(120, 60);
  view->DrawLayerBox(buffer->GetCanvas(), view->LayersCurrent());
  view->DrawLayerBox(buffer->GetCanvas(), view->LayersCurrent());
  const TRGB after = buffer->GetPixelRGB(120, 60);
  EXPECT_EQ(before.r, after.r);
  // Handlers replace the default drawing, grips numbered 0 .. 8.
  std::vector<int32_t> grips;
  int32_t boxes = 0;
  view->OnDrawLayerGrip = [&](TObject*, TBitmap*, int32_t, int32_t Grip, TRect) { grips.push_back(Grip); };
  view->OnDrawLayerBox = [&](TObject*, TCanvas*, int32_t) { ++boxes; };
  view->LayersAdd(pxlkImage, 0, 0, 1, 1);  // forces a recomposition
  view->SetLayersCurrent(1);
  grips.clear();
  PaintNow(view);
  ASSERT_GE(grips.size(), 9u);
  EXPECT_EQ(std::vector<int32_t>(grips.begin(), grips.begin() + 9), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_GE(boxes, 1);
  EXPECT_NE(ClientPixel(view->Handle(), 100, 60) & 0xFFFFFF, grip);
}

TEST_F(ViewTest, ResizingKeepsTheAspectOnTheDiagonal) {
  TPixoranView* view = ViewWithLayer(*this, 50, 40, 100, 50, {mlResizeLayers});
  // The bottom-right grip dragged with Alt: the pointer's y does not count.
  MouseDown(view, 150, 90);
  MouseMove(view, 170, 60, {ssAlt});
  MouseMove(view, 190, 60, {ssAlt});
  MouseUp(view, 190, 60, mbLeft, {ssAlt});
  TPXLayer* layer = view->CurrentLayer();
  EXPECT_EQ(layer->GetPosX(), 50);
  EXPECT_EQ(layer->GetWidth(), 140);
  EXPECT_EQ(layer->GetHeight(), 40 + static_cast<int32_t>(std::trunc((190 - 50) * 0.5)) - 40);
  EXPECT_DOUBLE_EQ(view->ResizeAspect, 0.5) << "a kept aspect is not measured again";

  // A free resize by the left side never goes below 1 pixel and updates the aspect.
  MouseDown(view, 50, 75);
  MouseMove(view, 120, 75);
  MouseMove(view, 260, 75);
  MouseUp(view, 260, 75);
  EXPECT_GE(layer->GetWidth(), 1);
  EXPECT_DOUBLE_EQ(view->ResizeAspect, double(layer->GetHeight()) / layer->GetWidth());
  EXPECT_EQ(view->InteractionHintText(), "");
}

TEST_F(ViewTest, RotationStartsNearAGripOffTheBody) {
  TPixoranView* view = ViewWithLayer(*this, 100, 60, 80, 50, {mlRotateLayers});
  view->SetLayerOptions(view->LayerOptions() + loAutoUndoChangesByUser);
  view->Proc()->SetAutoUndo(true);
  const int32_t undo = view->Proc()->UndoCount();
  // On the body within 10 pixels: no rotation.
  MouseDown(view, 105, 65);
  MouseMove(view, 100, 100);
  MouseUp(view, 100, 100);
  EXPECT_EQ(view->CurrentLayer()->Rotate(), 0);
  // Outside it, near the top-right corner.
  MouseDown(view, 200, 50);
  MouseMove(view, 200, 90);
  MouseMove(view, 200, 130);
  MouseUp(view, 200, 130);
  EXPECT_NE(view->CurrentLayer()->Rotate(), 0);
  EXPECT_EQ(view->Proc()->UndoCount(), undo + 1);
  EXPECT_EQ(view->Proc()->UndoCaptions(0), "Rotate Layers");
}
