// Layer boxes and grips: their places, the grip and point hit tests, the painted box and grips,
// and resizing and rotating layers by them with the mouse.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/pxsettings.h"
#include "layers/pxxLayers_polyline.h"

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

// The hints while a layer is moved, resized and rotated, and the undo entry of a move.
TEST_F(ViewTest, LayerDragsShowTheirHints) {
  TPixoranView* view = ViewWithLayer(*this, 100, 60, 80, 50, {mlMoveLayers});
  view->SetLayerOptions(view->LayerOptions() + loAutoUndoChangesByUser);
  view->Proc()->SetAutoUndo(true);
  MouseDown(view, 120, 80);
  MouseMove(view, 126, 87);
  MouseMove(view, 132, 94);
  EXPECT_EQ(view->InteractionHintText(), "X:112  Y:74");
  MouseUp(view, 132, 94);
  EXPECT_EQ(view->InteractionHintText(), "");
  TPXUndoSource source = pxuUnknown;
  int32_t code = 0;
  view->Proc()->GetUndoInfo(0, source, code);
  EXPECT_EQ(view->Proc()->UndoCaptions(0), "Move Layers");
  EXPECT_EQ(source, pxuLayer);
  EXPECT_EQ(code, 119);

  view->SetMouseInteractLayers({mlResizeLayers});
  PaintNow(view);
  MouseDown(view, 192, 124);  // the bottom-right grip of (112, 74, 192, 124)
  MouseMove(view, 202, 134);
  MouseMove(view, 212, 144);
  EXPECT_EQ(view->InteractionHintText(), "100 x 70");
  MouseUp(view, 212, 144);

  view->SetMouseInteractLayers({mlRotateLayers});
  PaintNow(view);
  MouseDown(view, 232, 54);  // off the body of (112, 74, 212, 144), near its top-right corner
  MouseMove(view, 232, 94);
  MouseMove(view, 232, 134);
  const std::string hint = view->InteractionHintText();
  ASSERT_GE(hint.size(), 3u);
  EXPECT_EQ(hint.substr(hint.size() - 2), "°");
  EXPECT_NE(view->CurrentLayer()->Rotate(), 0);
  EXPECT_DOUBLE_EQ(std::stod(hint), view->CurrentLayer()->Rotate());
  MouseUp(view, 232, 134);
}

// Off the body near a corner, the pointer shows the rotation cursor of its quadrant about the
// rotation centre; a Locked layer shows the default cursor but its centre still drags.
TEST_F(ViewTest, RotationCursorsByQuadrantAndTheLockedLayersCentre) {
  TPixoranView* view = ViewWithLayer(*this, 100, 60, 80, 50, {mlRotateLayers});
  struct {
    int32_t X, Y;
    TCursor Want;
  } const cases[] = {{85, 45, 1814}, {85, 125, 1811}, {195, 45, 1812}, {195, 125, 1813}};
  for (const auto& c : cases) {
    MouseMove(view, c.X, c.Y);
    EXPECT_EQ(view->Cursor(), c.Want) << c.X << "," << c.Y;
  }
  TPXLayer* layer = view->CurrentLayer();
  layer->SetLocked(true);
  MouseMove(view, 195, 46);
  EXPECT_EQ(view->Cursor(), 1785);
  // The centre grip at (140, 85) dragged to (120, 70).
  MouseDown(view, 140, 85);
  MouseMove(view, 130, 78);
  MouseMove(view, 120, 70);
  EXPECT_EQ(view->InteractionHintText(), "X:20  Y:10");
  MouseUp(view, 120, 70);
  EXPECT_DOUBLE_EQ(layer->RotateCenterX(), 0.25);
  EXPECT_DOUBLE_EQ(layer->RotateCenterY(), 0.2);
  EXPECT_EQ(layer->Rotate(), 0);
}

TEST_F(ViewTest, ResizeAspectModeTwoKeepsTheAspectWithoutAlt) {
  for (uint8_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    TPixoranView* view = ViewWithLayer(*this, 50, 40, 100, 50, {mlResizeLayers});
    view->ResizeAspectMode = mode;
    MouseDown(view, 150, 90);
    MouseMove(view, 170, 60);
    MouseMove(view, 190, 60);
    MouseUp(view, 190, 60);
    TPXLayer* layer = view->CurrentLayer();
    EXPECT_EQ(layer->GetWidth(), 140);
    EXPECT_EQ(layer->GetHeight(), mode == 2 ? 70 : 20);
    delete view;
  }
}

// A rotated image layer resizes along its own axes: at 90 degrees the grip on the screen's
// right side changes the layer's height.
TEST_F(ViewTest, ARotatedLayerResizesInItsOwnAxes) {
  TPixoranView* view = ViewWithLayer(*this, 100, 50, 100, 40, {mlResizeLayers});
  TPXLayer* layer = view->CurrentLayer();
  layer->SetRotate(90);
  view->Update();
  PaintNow(view);
  ASSERT_TRUE(layer->UsesRotatedQuad());
  TRect r[9];
  view->GetLayerGripRects(view->LayersCurrent(), r);
  int32_t right = 4;
  for (int32_t k = 5; k < 8; ++k)
    if (Centre(r[k]).X > Centre(r[right]).X) right = k;
  const TPoint p = Centre(r[right]);
  MouseDown(view, p.X, p.Y);
  MouseMove(view, p.X + 10, p.Y);
  MouseMove(view, p.X + 20, p.Y);
  MouseUp(view, p.X + 20, p.Y);
  EXPECT_EQ(layer->GetWidth(), 100);
  EXPECT_NEAR(layer->GetHeight(), 60, 1);
}

TEST_F(ViewTest, GripShapes) {
  const TColorRef grip = RGB(0xFF, 0xFF, 0xBA);
  for (uint8_t shape : {0, 1, 2}) {
    SCOPED_TRACE(shape);
    TPixoranView* view = NewView(300, 200);
    view->SetScrollBars(ssNone);
    SetPicture(view, 300, 200);
    view->LayerGripShape = shape;
    view->LayersAdd(pxlkImage, 100, 60, 80, 50);
    view->CurrentLayer()->SetVisibleBox(true);
    view->SetMouseInteractLayers({mlResizeLayers});
    PaintNow(view);
    // The top-left grip spans (95, 55) .. (105, 65): a square fills its corners, a circle does not.
    EXPECT_EQ((ClientPixel(view->Handle(), 100, 60) & 0xFFFFFF) == grip, shape != 2);
    EXPECT_EQ((ClientPixel(view->Handle(), 96, 56) & 0xFFFFFF) == grip, shape == 0);
    // The rotation centre is drawn whatever the shape.
    view->SetMouseInteractLayers({mlRotateLayers});
    PaintNow(view);
    EXPECT_EQ(ClientPixel(view->Handle(), 140, 85) & 0xFFFFFF, grip);
    delete view;
  }
}

TEST_F(ViewTest, SegmentsOfAPointLayerAreFoundOnlyWhenAsked) {
  TPixoranView* view = NewView(300, 200);
  SetPicture(view, 300, 200);
  const int32_t i = view->LayersAdd(pxlkPolyline, 0, 0, 10, 10);
  auto* p = dynamic_cast<TPXPolylineLayer*>(view->Layers(i));
  ASSERT_NE(p, nullptr);
  const std::vector<TPoint> points = {{20, 20}, {120, 20}, {120, 100}};
  p->ClearPoints();
  p->SetPoints(points.data(), 3, pxpbBitmap);
  p->SetPolylineClosed(false);
  p->SetBorderWidth(1);
  p->UpdateGeometry();
  PaintNow(view);
  struct {
    int32_t X, Y;
    bool Segments, Body;
    int32_t Hit, Point, Segment;
  } const cases[] = {{70, 21, true, false, i, -1, 0},   {70, 21, false, false, -1, -1, -1},
                     {121, 60, true, false, i, -1, 1},  {120, 20, false, false, i, 1, -1},
                     {70, 60, true, false, -1, -1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y) + (c.Segments ? " segments" : ""));
    int32_t hit = 7, point = 7, segment = 7;
    view->FindLayerPointAt(c.X, c.Y, i, hit, point, c.Segments, segment, c.Body);
    EXPECT_EQ(hit, c.Hit);
    EXPECT_EQ(point, c.Point);
    EXPECT_EQ(segment, c.Segment);
  }
}

// A random walk of the grids and the layer boxes: every grid kind with its options (cell size,
// major lines, the pixel grid's least zoom, the pen's mode and colour) turned on and off, the
// rulers shown and hidden, layers selected by click and Shift-click and moved, resized and
// rotated by their bodies and grips with Shift, Ctrl and Alt, in every layer mode and aspect
// mode, with the grip shapes, zoom, scroll, hover, undo and redo. After every step
// and every move of a drag the window shows what a repaint of the whole view shows; undoing
// everything gives back the starting layers.
TEST_F(ViewTest, ARandomWalkOfGridsAndLayerBoxesRepaintsAsTheWholeView) {
  TPixoranView* v = NewView(330, 230);
  v->SetScrollBars(ssBoth);
  // Drawn at full quality throughout: under delayed drawing a press alone makes the next repaint
  // a quick one, which the window need not show before anything changes.
  v->SetLayersFastDrawing(pxfNormal);
  v->SetLayerOptions(v->LayerOptions() + loAllowMultiSelect + loAutoUndoChangesByUser);
  v->Proc()->SetAutoUndo(true);
  v->Proc()->SetUndoLimit(1000);
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  // The grid settings are the library's: the walk gives them back however it ends.
  struct TGridSettingsKept {
    TPXPixoranGlobalSettings* S;
    int32_t MinZoom = S->FPixelGridMinZoom, Every = S->FGridMajorLineEvery, Cell = S->FGridCellSize;
    TPen Pen;
    explicit TGridSettingsKept(TPXPixoranGlobalSettings* Settings) : S(Settings) { Pen.Assign(S->FGridPen.get()); }
    ~TGridSettingsKept() { Restore(); }
    void Restore() {
      S->FPixelGridMinZoom = MinZoom, S->FGridMajorLineEvery = Every, S->FGridCellSize = Cell;
      S->FGridPen->Assign(&Pen);
    }
  } kept(settings);
  const TPXMouseInteractLayers modes[] = {{mlMoveLayers},
                                          {mlResizeLayers},
                                          {mlMoveLayers, mlResizeLayers},
                                          {mlRotateLayers},
                                          {mlRotateLayers, mlMoveLayers},
                                          {mlMoveLayers, mlResizeLayers, mlRotateLayers},
                                          {}};
  const TPXGridKind grids[] = {pxdgNone, pxdgPixelGrid, pxdgGuideLines, pxdgRulerGuides};
  const TPenMode penModes[] = {pmNot, pmCopy, pmNotCopy, pmXor, pmMerge};
  const TShiftState modifiers[] = {{}, {}, {ssShift}, {ssCtrl}, {ssAlt}, {ssAlt, ssShift}};
  const auto layersText = [&] {
    std::string text;
    for (int32_t i = 0; i < v->LayersCount(); ++i) {
      TPXLayer* l = v->Layers(i);
      text += "\n";
      for (double d : {l->GetPosXD(), l->GetPosYD(), l->GetWidthD(), l->GetHeightD(), l->Rotate()})
        text += " " + std::to_string(d);
    }
    return text;
  };
  // The places undo gives back (a rotation centre dragged is not undone).
  std::string start;
  const auto undoAll = [&] {
    while (v->Proc()->CanUndo()) v->Proc()->Undo(true);
    EXPECT_EQ(layersText(), start) << "all undone";
  };
  const auto begin = [&] {
    if (!start.empty()) undoAll();
    v->SetMouseInteractLayers({});
    v->SetDisplayGridKind(pxdgNone);
    v->SetShowRulers({});
    kept.Restore();
    v->ResizeAspectMode = 1;
    v->LayerGripShape = 1;
    while (v->LayersCount() > 1) v->LayersRemoveEx(1, false, false, false, true);
    v->GetPXBitmap()->Assign(Gradient(300, 200).get());
    v->Update();
    v->SetZoom(100);
    v->SetViewXY(0, 0);
    const TRect places[] = {{30, 30, 110, 90}, {150, 40, 250, 110}, {90, 110, 170, 180}};
    for (const TRect& r : places) {
      const int32_t i = v->LayersAdd(pxlkImage, r.Left, r.Top, r.Width(), r.Height());
      v->Layers(i)->GetBitmap()->Assign(Gradient(r.Width(), r.Height()).get());
      v->Layers(i)->SetVisibleBox(true);
    }
    v->Layers(2)->SetRotate(30);
    v->Update();
    v->Proc()->ClearAllUndo();
    v->Proc()->ClearAllRedo();
    v->SetMouseInteractLayers({mlMoveLayers, mlResizeLayers});
    PaintNow(v);
    start = layersText();
  };
  const auto at = [](TPoint P) { return std::to_string(P.X) + "," + std::to_string(P.Y); };
  const auto named = [](TShiftState S) {
    return std::string(S.Contains(ssShift) ? "Shift+" : "") + (S.Contains(ssCtrl) ? "Ctrl+" : "") +
           (S.Contains(ssAlt) ? "Alt+" : "");
  };
  // Where a press lands: a grip of the current layer, just outside a corner of it, the middle of
  // a layer, or anywhere.
  const auto target = [&](const TPick& pick) {
    TPoint p(pick(0, v->ClientWidth() - 1), pick(0, v->ClientHeight() - 1));
    const int32_t kind = pick(0, 4);
    const int32_t current = v->LayersCurrent();
    if (kind <= 1 && current >= 0) {
      TRect r[9];
      v->GetLayerGripRects(current, r);
      const TRect& g = r[pick(0, 8)];
      p = TPoint((g.Left + g.Right) / 2 + pick(-2, 2), (g.Top + g.Bottom) / 2 + pick(-2, 2));
      if (kind == 1) p = TPoint(p.X + pick(0, 1) * 16 - 8, p.Y + pick(0, 1) * 16 - 8);
    } else if (kind <= 3) {
      const TRect c = v->Layers(pick(0, v->LayersCount() - 1))->ClientRect();
      p = TPoint((c.Left + c.Right) / 2, (c.Top + c.Bottom) / 2);
    }
    return TPoint(std::clamp(p.X, 0, v->ClientWidth() - 1), std::clamp(p.Y, 0, v->ClientHeight() - 1));
  };
  Walk(v, {1u, 2u, 3u}, 60, begin, [&](const TPick& pick, std::string& what) {
    const int32_t action = pick(0, 17);
    if (action <= 4) {
      const TPoint from = target(pick);
      const TShiftState s = modifiers[pick(0, 5)];
      what = named(s) + "drag from " + at(from);
      const TPoint p = DragChecked(v, from, pick(1, 5), TPoint(40, 30), pick, what, s);
      ASSERT_FALSE(HasFatalFailure());
      MouseUp(v, p.X, p.Y, mbLeft, s);
      what += ", release at " + at(p);
    } else if (action == 5) {
      const TPoint p = target(pick);
      const bool shift = pick(0, 1);
      what = std::string(shift ? "Shift+" : "") + "click " + at(p);
      const TShiftState s = shift ? TShiftState{ssShift} : TShiftState{};
      MouseMove(v, p.X, p.Y, s);
      MouseDown(v, p.X, p.Y, mbLeft, s);
      MouseUp(v, p.X, p.Y, mbLeft, s);
    } else if (action == 6) {
      const int32_t m = pick(0, static_cast<int32_t>(std::size(modes)) - 1);
      what = "layer mode " + std::to_string(m);
      v->SetMouseInteractLayers(modes[m]);
    } else if (action == 7) {
      const int32_t g = pick(0, 3);
      what = "grid " + std::to_string(g);
      v->SetDisplayGridKind(grids[g]);
    } else if (action == 8) {
      switch (pick(0, 5)) {
        case 0:
          settings->FGridCellSize = pick(0, 12);
          what = "cell size " + std::to_string(settings->FGridCellSize);
          break;
        case 1:
          settings->FGridMajorLineEvery = pick(0, 5);
          what = "major lines every " + std::to_string(settings->FGridMajorLineEvery);
          break;
        case 2:
          settings->FPixelGridMinZoom = pick(0, 1) ? 400 : pick(50, 300);
          what = "pixel grid from zoom " + std::to_string(settings->FPixelGridMinZoom);
          break;
        case 3: {
          const int32_t m = pick(0, static_cast<int32_t>(std::size(penModes)) - 1);
          settings->FGridPen->SetMode(penModes[m]);
          what = "grid pen mode " + std::to_string(m);
          break;
        }
        case 4: {
          const TColor c = static_cast<TColor>(RGB(pick(0, 255), pick(0, 255), pick(0, 255)));
          settings->FGridPen->SetColor(c);
          what = "grid pen colour " + std::to_string(c);
          break;
        }
        default: {
          const bool on = v->ShowRulers().Empty();
          v->SetShowRulers(on ? TRulerDirs{rdHorizontal, rdVertical} : TRulerDirs{});
          what = on ? "rulers on" : "rulers off";
          break;
        }
      }
      // The settings are read at the next paint: a change of them is followed by an update.
      v->Update();
    } else if (action == 9) {
      switch (pick(0, 2)) {
        case 0:
          v->ResizeAspectMode = static_cast<uint8_t>(pick(0, 4));
          what = "aspect mode " + std::to_string(v->ResizeAspectMode);
          break;
        case 1:
          v->LayerGripShape = static_cast<uint8_t>(pick(0, 2));
          what = "grip shape " + std::to_string(v->LayerGripShape);
          v->Update();
          break;
        default: {
          const int32_t i = pick(0, v->LayersCount() - 1);
          what = "current layer " + std::to_string(i);
          v->SetLayersCurrent(i);
          break;
        }
      }
    } else if (action <= 12) {
      what = WalkStep(v, wsUndoRedo, pick, {});
    } else if (action == 13) {
      what = WalkStep(v, wsZoom, pick, {50, 100, 200, 400, 600});
    } else if (action == 14) {
      what = WalkStep(v, wsScroll, pick, {});
    } else {
      what = WalkStep(v, wsHover, pick, {});
    }
    Pump();
  });
  undoAll();
}
