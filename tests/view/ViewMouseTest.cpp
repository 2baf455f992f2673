// The view's mouse: mode sets and their conflicts, click zoom, drag and moving scroll,
// selection drags, polygons, drag-origin shifts, the on-view buttons and moving layers,
// driven through the forms test host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/forms/FormLoader.h"
#include "platform/forms/FormsTesting.h"
#include "tests/view/ViewTestSupport.h"
#include "view/tools/pixoranview_buttons.h"

namespace {

using G = TPXMouseInteract;
using L = TPXMouseInteractLayers;

struct ModeCase {
  const char* Name;
  G GeneralBefore;
  L LayersBefore;
  bool SetLayers;  // the second step sets the layer set (else the general set)
  G General;
  L Layers;
  G WantGeneral;
  L WantLayers;
};

}  // namespace

TEST_F(ViewTest, ModeSetsResolveTheirConflicts) {
  const ModeCase cases[] = {
      {"zoom and scroll stay", {}, {}, false, {miZoom, miScroll}, {}, {miZoom, miScroll}, {}},
      {"layer moves drop the scroll", {miZoom, miScroll}, {}, true, {miZoom, miScroll}, {mlMoveLayers, mlResizeLayers},
       {miZoom}, {mlMoveLayers, mlResizeLayers}},
      {"first exclusive wins", {}, {}, false, {miSelect, miSelectCircle}, {}, {miSelect}, {}},
      {"the new exclusive wins", {miSelect}, {}, false, {miSelect, miSelectLasso}, {}, {miSelectLasso}, {}},
      {"creation empties the general set", {miZoom}, {}, true, {miZoom}, {mlCreateShapeLayers, mlMoveLayers}, {},
       {mlCreateShapeLayers, mlMoveLayers}},
      {"zoom keeps only moves", {}, {mlMoveLayers, mlRotateLayers}, false, {miZoom}, {mlMoveLayers, mlRotateLayers},
       {miZoom}, {mlMoveLayers}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPixoranView view(nullptr);
    view.SetMouseInteract(c.GeneralBefore, c.LayersBefore, !c.LayersBefore.Empty());
    view.SetMouseInteract(c.General, c.Layers, c.SetLayers);
    EXPECT_EQ(view.MouseInteractGeneral().Bits(), c.WantGeneral.Bits());
    EXPECT_EQ(view.MouseInteractLayers().Bits(), c.WantLayers.Bits());
  }
}

TEST_F(ViewTest, ModeChangesDeselectAbandonPolygonsAndShowTheWandZone) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 200, 150);
  PaintNow(view);
  view->Select(10, 10, 50, 50, 0);
  ASSERT_TRUE(view->SelectionPresent());
  view->SetMouseInteractGeneral({miCropTool});
  EXPECT_FALSE(view->SelectionPresent());

  view->SetWandFilterSize(5);
  view->SetMouseInteractGeneral({miSelectMagicWand});
  EXPECT_EQ(view->ZoneCursorShapeInUse(), pxcsCircle);
  EXPECT_EQ(view->ZoneCursorSizeInUse().X, 5);

  // An open polygon is abandoned by any change.
  view->SetMouseInteractGeneral({miSelectPolygon});
  Click(view, 20, 20);
  Click(view, 80, 20);
  ASSERT_TRUE(view->PolygonOpen);
  view->SetMouseInteractGeneral({miSelectPolygon, miZoom});
  EXPECT_FALSE(view->PolygonOpen);
}

TEST_F(ViewTest, StoredMouseInteractLoadsTheGeneralSet) {
  auto view = std::make_unique<TPixoranView>(nullptr);
  view->SetMouseInteractLayers({mlMoveLayers});
  LoadFormFromText(view.get(), "object View1: TPixoranView\n  MouseInteract = [miZoom, miScroll]\nend\n");
  EXPECT_EQ(view->MouseInteractGeneral().Bits(), (G{miZoom, miScroll}).Bits());
  auto other = std::make_unique<TPixoranView>(nullptr);
  try {
    LoadFormFromText(other.get(), "object View1: TPixoranView\n  MouseInteract = 3\nend\n");
    ADD_FAILURE() << "a number loaded as a set";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.Message()).find("Not a set"), std::string::npos) << e.Message();
  }
  // The published sets round-trip by name.
  auto third = std::make_unique<TPixoranView>(nullptr);
  LoadFormFromText(third.get(), "object View1: TPixoranView\n  MouseInteractLayers = [mlMoveLayers]\nend\n");
  EXPECT_TRUE(third->MouseInteractLayers().Contains(mlMoveLayers));
}

TEST_F(ViewTest, ClickZoomSteps) {
  struct {
    double From;
    TMouseButton Button;
    double To;
  } const cases[] = {{100, mbLeft, 200}, {33, mbLeft, 50},   {250, mbLeft, 350}, {250, mbRight, 150},
                     {150, mbRight, 100}, {100, mbRight, 75}, {5, mbRight, 2},    {1, mbRight, 2}};
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 400, 300);
  PaintNow(view);
  view->SetMouseInteractGeneral({miZoom});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.From) + (c.Button == mbLeft ? " left" : " right"));
    view->SetZoom(c.From);
    MouseDown(view, 100, 75, c.Button);
    MouseUp(view, 100, 75, c.Button);
    Pump();
    EXPECT_DOUBLE_EQ(view->ZoomX(), c.To);
  }
  // The clicked pixel stays under the pointer.
  view->SetZoom(100);
  view->SetViewXY(0, 0);
  const int32_t bx = view->ClientToBitmapX(60, false), by = view->ClientToBitmapY(40, false);
  Click(view, 60, 40);
  Pump();
  EXPECT_NEAR(view->ClientToBitmapX(60, false), bx, 1);
  EXPECT_NEAR(view->ClientToBitmapY(40, false), by, 1);
  // Press and release one pixel apart do not zoom; OnZoomIn answering the current zoom does nothing.
  view->SetZoom(100);
  MouseDown(view, 60, 40);
  MouseUp(view, 61, 40);
  EXPECT_DOUBLE_EQ(view->ZoomX(), 100);
  view->SetOnZoomIn([&](TObject*, double& z) { z = view->ZoomX(); });
  const int32_t vx = view->ViewX();
  Click(view, 60, 40);
  EXPECT_DOUBLE_EQ(view->ZoomX(), 100);
  EXPECT_EQ(view->ViewX(), vx);
}

TEST_F(ViewTest, DragAndMovingScroll) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 800, 600);
  PaintNow(view);
  view->SetMouseInteractGeneral({miScroll});
  view->SetViewXY(100, 100);
  MouseDown(view, 50, 50);
  MouseMove(view, 80, 50);
  EXPECT_EQ(view->ViewX(), 70);
  MouseUp(view, 80, 50);
  EXPECT_EQ(view->ViewX(), 70);

  // Moving scroll lands smoothly on its target as the clock runs.
  view->SetMouseInteractGeneral({miMovingScroll});
  int32_t maxX = 0, maxY = 0;
  view->GetMaxViewXY(maxX, maxY);
  MouseMove(view, 2, 75);
  for (int i = 0; i < 100; ++i) AdvanceTime(20);
  Pump();
  EXPECT_EQ(view->ViewX(), 0);
  // The middle aims at Trunc(0.504 x maxX) ((1/2 - 2 %) x 1.05). Each smooth step goes an
  // eighth of the remaining way, rounded, and the steps end with the first that moves nothing.
  view->SetScrollBars(ssNone);  // an even width, so that the middle is exactly half of it
  Pump();
  view->GetMaxViewXY(maxX, maxY);
  const int32_t W = view->GetDisplayWidth();
  ASSERT_EQ(W, 200);
  const int32_t target = 504 * maxX / 1000;
  ASSERT_NE(504 * maxX % 1000, 0) << "a target on a whole pixel hides the truncation";
  int32_t landing = 0;
  for (int32_t next = 0;; landing = next) {
    next = Round32(landing - (landing - target) / 8.0);
    if (next == landing) break;
  }
  ASSERT_NE(landing, target) << "the eighths should stop short of the target";
  MouseMove(view, W / 2, 75);
  for (int i = 0; i < 100; ++i) AdvanceTime(20);
  Pump();
  EXPECT_EQ(view->ViewX(), landing);
  // With whole steps the view lands on the target itself.
  MouseMove(view, 2, 75);
  for (int i = 0; i < 100; ++i) AdvanceTime(20);
  Pump();
  ASSERT_EQ(view->ViewX(), 0);
  view->SmoothScrollDivisor = 1;
  MouseMove(view, W / 2, 75);
  for (int i = 0; i < 100; ++i) AdvanceTime(20);
  Pump();
  EXPECT_EQ(view->ViewX(), target);
}

TEST_F(ViewTest, RectangleDragsClicksAndForcedAdding) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 200, 150);
  PaintNow(view);
  view->SetMouseInteractGeneral({miSelect});
  int32_t changes = 0;
  view->SetOnSelectionChange([&](TObject*) { ++changes; });
  MouseDown(view, 10, 10);
  MouseMove(view, 50, 40);
  MouseUp(view, 50, 40);
  ASSERT_TRUE(view->SelectionPresent());
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(view->SelMask()->IsPointInside(30, 25));
  EXPECT_FALSE(view->SelMask()->IsPointInside(100, 100));

  // Member 4 of ForcedModifiers adds a second rectangle without Shift.
  view->ForcedModifiers = 1 << 4;
  MouseDown(view, 100, 100);
  MouseMove(view, 140, 130);
  MouseUp(view, 140, 130);
  EXPECT_TRUE(view->SelMask()->IsPointInside(30, 25));
  EXPECT_TRUE(view->SelMask()->IsPointInside(120, 115));
  view->ForcedModifiers = 0;

  // A click without movement removes it and reports the change (inside, a click ends a move).
  changes = 0;
  Click(view, 180, 20);
  EXPECT_FALSE(view->SelectionPresent());
  EXPECT_EQ(changes, 1);

  // With the ellipse mode the same click removes it without the event.
  view->SetMouseInteractGeneral({miSelectCircle});
  MouseDown(view, 60, 60);
  MouseMove(view, 90, 80);
  MouseUp(view, 90, 80);
  ASSERT_TRUE(view->SelectionPresent());
  changes = 0;
  Click(view, 180, 20);
  EXPECT_FALSE(view->SelectionPresent());
  EXPECT_EQ(changes, 0);
}

TEST_F(ViewTest, PolygonsCloseNearTheirFirstPoint) {
  for (int32_t offset : {9, 10}) {
    SCOPED_TRACE(offset);
    TPixoranView* view = NewView(200, 150);
    SetPicture(view, 200, 150);
    PaintNow(view);
    view->SetSelectionOptions(view->SelectionOptions() + pxsoAutoTerminatePolySelect);
    view->SetMouseInteractGeneral({miSelectPolygon});
    Click(view, 20, 20);
    Click(view, 120, 20);
    Click(view, 120, 100);
    EXPECT_TRUE(view->PolygonOpen);
    Click(view, 20 + offset, 20 + offset);
    EXPECT_EQ(view->PolygonOpen, offset == 10);
    if (offset == 9) {
      EXPECT_TRUE(view->SelMask()->IsPointInside(100, 40));
    }
    delete view;
  }
}

TEST_F(ViewTest, AltSnapsPolygonPointsAndDoubleClickCloses) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 200, 150);
  PaintNow(view);
  view->SetMouseInteractGeneral({miSelectPolygon});
  Click(view, 20, 20);
  MouseDown(view, 90, 24, mbLeft, {ssAlt});
  MouseUp(view, 90, 24, mbLeft, {ssAlt});
  const int32_t n = view->GetSelectionPointCount();
  ASSERT_GE(n, 2);
  EXPECT_EQ(view->GetSelectionPoint(n - 1).Y, view->GetSelectionPoint(n - 2).Y);
  int32_t layerEvents = 0;
  view->SetOnLayerNotifyEx([&](TObject*, int32_t, TPXLayerEvent e) { layerEvents += e == pxlDblClicked; });
  Click(view, 90, 90);
  DoubleClick(view, 90, 90);
  Pump();
  EXPECT_FALSE(view->PolygonOpen);
  EXPECT_TRUE(view->SelectionPresent());
  EXPECT_EQ(layerEvents, 0) << "closing a polygon fires no layer event";
}

TEST_F(ViewTest, ShiftDragOriginMovesTheTrackedPoints) {
  TPixoranView view(nullptr);
  view.DownPos = {20, 20};
  view.RubberPos = view.LastClampedPos = view.LastPos = {30, 40};
  view.ShiftDragOrigin(5, 0);
  EXPECT_EQ(view.RubberPos, TPoint(25, 40));
  EXPECT_EQ(view.LastClampedPos, TPoint(25, 40));
  EXPECT_EQ(view.LastPos, TPoint(25, 40));
  EXPECT_EQ(view.DownPos, TPoint(20, 20));
}

TEST_F(ViewTest, ScrollWhileDraggingFollowsThePointer) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 800, 600);
  PaintNow(view);
  view->SetViewXY(100, 100);
  view->DownClampedPos = {50, 50};
  view->LastPos = {50, 50};
  view->PointerPos = [&] { return view->ClientToScreen(TPoint(210, 75)); };
  view->ScrollWhileDragging();
  int32_t maxX = 0, maxY = 0;
  view->GetMaxViewXY(maxX, maxY);
  EXPECT_EQ(view->ViewX(), maxX) << "scrolls until the range ends";
  EXPECT_EQ(view->DownClampedPos.X, 50 - (maxX - 100));
  // The tracked points lose each step's overshoot, the last one included.
  const int32_t over = 210 - (view->OffsetX() + view->VisibleWidth() - 1);
  const int32_t steps = (maxX - 100 + over - 1) / over;
  EXPECT_EQ(view->LastPos.X, 50 - over * steps);
  EXPECT_FALSE(view->OutlineSuppressed);
}

TEST_F(ViewTest, ButtonsDrawHitAndAct) {
  TPixoranView* view = NewView(300, 200);
  view->SetScrollBars(ssNone);
  SetPicture(view, 600, 400, clBlack);
  PaintNow(view);
  view->SetZoom(50);
  view->SetShowButtons({pxbtZoomOut});
  EXPECT_EQ(view->ShowButtons().Bits(), (TPXVButtons{pxbtZoomOut}).Bits());
  TPXButtonInteraction* tool = view->GetButtonsTool();
  ASSERT_NE(tool, nullptr);
  EXPECT_FALSE(tool->IsZoomInShown());
  view->SetShowButtons({pxbtZoomIn, pxbtZoomOut});
  view->SetZoom(25);
  EXPECT_TRUE(tool->IsZoomInShown());
  view->SetZoom(view->GetFitZoom());
  EXPECT_TRUE(tool->IsZoomInShown()) << "at the fit zoom below 100";
  view->SetZoom(80);
  EXPECT_FALSE(tool->IsZoomInShown());

  // The glyph is painted in the button colour over the black picture.
  view->SetShowButtons({pxbtPrevious, pxbtNext, pxbtZoomIn});
  PaintNow(view);
  auto whiteIn = [&](int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    int32_t n = 0;
    for (int32_t y = Y1; y < Y2; ++y)
      for (int32_t x = X1; x < X2; ++x)
        if ((ClientPixel(view->Handle(), x, y) & 0xFFFFFF) == 0xFFFFFF) ++n;
    return n;
  };
  const int32_t q = (200 - 40) / 2;
  EXPECT_GT(whiteIn(40, q, 61, q + 40), 10) << "previous chevron";
  EXPECT_GT(whiteIn(240, q, 261, q + 40), 10) << "next chevron";
  EXPECT_GT(whiteIn(235, 130, 261, 161), 6) << "zoom glyph";
  EXPECT_EQ(whiteIn(100, 20, 200, 60), 0);

  // Hints at their places.
  MouseMove(view, 45, 100);
  EXPECT_EQ(view->InteractionHintText(), "Previous");
  EXPECT_EQ(view->InteractionHintPos(), TPoint(50, q - 50));
  MouseMove(view, 250, 100);
  EXPECT_EQ(view->InteractionHintText(), "Next");
  MouseMove(view, 250, 150);
  EXPECT_EQ(view->InteractionHintText(), "Zoom In");
  EXPECT_EQ(view->InteractionHintPos(), TPoint(250, 200 - 40 - 40 - 25));

  // Zoom in goes to the fit zoom or 100; a right click and a handled click do nothing.
  view->SetZoom(20);
  MouseDown(view, 250, 150, mbRight);
  MouseUp(view, 250, 150, mbRight);
  EXPECT_DOUBLE_EQ(view->ZoomX(), 20);
  Click(view, 250, 150);
  EXPECT_DOUBLE_EQ(view->ZoomX(), view->GetFitZoom());
  int32_t clicks = 0;
  view->SetOnButtonClick([&](TObject*, TPXVButton, TMouseButton, TShiftState, bool&) { ++clicks; });
  view->SetZoom(20);
  Click(view, 250, 150);
  EXPECT_EQ(clicks, 1);
  EXPECT_DOUBLE_EQ(view->ZoomX(), 20);
}

TEST_F(ViewTest, NarrowViewsDrawNoButtonsButConsumeClicks) {
  TPixoranView* view = NewView(150, 200);
  SetPicture(view, 150, 200, clBlack);
  PaintNow(view);
  view->SetShowButtons({pxbtPrevious, pxbtNext});
  view->SetMouseInteractGeneral({miSelect});
  PaintNow(view);
  for (int32_t y = 0; y < 200; y += 3)
    for (int32_t x = 0; x < 150; x += 3) ASSERT_NE(ClientPixel(view->Handle(), x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
  MouseDown(view, 10, 10);
  MouseMove(view, 40, 60);
  MouseUp(view, 40, 60);
  EXPECT_FALSE(view->SelectionPresent()) << "the press in the strip went to the button";
}

TEST_F(ViewTest, LayersMoveWithTheMouse) {
  TPixoranView* view = NewView(300, 200);
  SetPicture(view, 300, 200);
  PaintNow(view);
  view->SetLayerOptions(view->LayerOptions() + loAllowMultiSelect + loAutoUndoChangesByUser);
  view->Proc()->SetAutoUndo(true);
  const int32_t a = view->LayersAdd(pxlkImage, 50, 50, 40, 30);
  const int32_t b = view->LayersAdd(pxlkImage, 150, 50, 40, 30);
  view->SetMouseInteractLayers({mlMoveLayers});
  PaintNow(view);
  std::vector<TPXLayerEvent> events;
  view->Layers(0)->SetSelectable(false);
  view->SetOnLayerNotifyEx([&](TObject*, int32_t, TPXLayerEvent e) {
    if (e != pxlMouseOver && e != pxlLeftClicked) events.push_back(e);
  });
  const int32_t undoBefore = view->Proc()->UndoCount();
  Click(view, 60, 60);
  EXPECT_EQ(view->LayersCurrent(), a);
  EXPECT_NE(std::find(events.begin(), events.end(), pxlBeginMoving), events.end());
  EXPECT_EQ(std::find(events.begin(), events.end(), pxlMoved), events.end());
  EXPECT_EQ(view->Proc()->UndoCount(), undoBefore) << "a click stores no undo entry";

  // Shift adds layer b; dragging a by 10 moves both.
  MouseDown(view, 160, 60, mbLeft, {ssShift});
  MouseUp(view, 160, 60, mbLeft, {ssShift});
  ASSERT_TRUE(view->Layers(a)->IsSelected());
  ASSERT_TRUE(view->Layers(b)->IsSelected());
  events.clear();
  // Each step of the drag asks OnLayerMoveSize about every moved layer's new place, before it
  // is taken.
  struct MoveSize {
    int32_t Index;
    TPXLayerEvent Event;
    double X, Y, W, H, PosXThen;
    bool operator==(const MoveSize&) const = default;
  };
  std::vector<MoveSize> asked;
  view->OnLayerMoveSize = [&](TObject* Sender, int32_t Index, TPXLayerEvent Event, double& X, double& Y, double& W,
                              double& H) {
    EXPECT_EQ(Sender, view);
    asked.push_back({Index, Event, X, Y, W, H, view->Layers(Index)->GetPosXD()});
  };
  MouseDown(view, 60, 60);
  MouseMove(view, 65, 60);
  MouseMove(view, 70, 60);
  MouseUp(view, 70, 60);
  view->OnLayerMoveSize = nullptr;
  EXPECT_EQ(view->Layers(a)->GetPosX(), 60);
  EXPECT_EQ(view->Layers(b)->GetPosX(), 160);
  EXPECT_EQ(view->Layers(a)->GetPosY(), 50);
  EXPECT_EQ(view->Layers(b)->GetPosY(), 50);
  EXPECT_EQ(asked, (std::vector<MoveSize>{{a, pxlMoving, 55, 50, 40, 30, 50},
                                          {b, pxlMoving, 155, 50, 40, 30, 150},
                                          {a, pxlMoving, 60, 50, 40, 30, 55},
                                          {b, pxlMoving, 160, 50, 40, 30, 155}}));
  EXPECT_NE(std::find(events.begin(), events.end(), pxlMoved), events.end());
  EXPECT_EQ(view->Proc()->UndoCount(), undoBefore + 1);

  // A click on empty space deselects all, but not with Shift.
  MouseDown(view, 250, 180, mbLeft, {ssShift});
  MouseUp(view, 250, 180, mbLeft, {ssShift});
  EXPECT_TRUE(view->Layers(b)->IsSelected());
  MouseMove(view, 260, 20);
  Click(view, 260, 20);
  EXPECT_FALSE(view->Layers(a)->IsSelected());
  EXPECT_FALSE(view->Layers(b)->IsSelected());
}

TEST_F(ViewTest, LayersStayInsideTheBackgroundWhenAsked) {
  TPixoranView* view = NewView(300, 200);
  SetPicture(view, 300, 200);
  PaintNow(view);
  view->SetLayerOptions(view->LayerOptions() + loAllowMultiSelect + loPreventOutOfBounds);
  const int32_t a = view->LayersAdd(pxlkImage, 0, 50, 40, 30);
  const int32_t b = view->LayersAdd(pxlkImage, 100, 50, 40, 30);
  view->Layers(a)->SetSelected(true);
  view->Layers(b)->SetSelected(true);
  view->MoveSelectedLayers(-10, 0);
  EXPECT_EQ(view->Layers(a)->GetPosX(), 0);
  EXPECT_EQ(view->Layers(b)->GetPosX(), 90);
  // The handler may change each new geometry.
  view->OnLayerMoveSize = [](TObject*, int32_t, TPXLayerEvent, double& X, double&, double&, double&) { X = 5; };
  view->MoveSelectedLayers(3, 0);
  EXPECT_EQ(view->Layers(b)->GetPosX(), 5);
}

TEST_F(ViewTest, RotationSnapsTowardZero) {
  struct {
    double Angle;
    bool Snap;
    int32_t Step;
    double Want;
  } const cases[] = {{44, true, 45, 0},   {46, true, 45, 45}, {-50, true, 45, -45},
                     {400, false, 45, 40}, {-370, false, 45, -10}, {44, true, 0, 44}, {44, true, -5, 44}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Angle);
    const double got = TPixoranView::SnapRotation(c.Angle, c.Snap, c.Step);
    EXPECT_TRUE(std::isfinite(got));
    EXPECT_DOUBLE_EQ(got, c.Want);
  }
}

TEST_F(ViewTest, ZoneCursorMoveRepaintsOnlyTheOldAndNewZones) {
  TPixoranView* view = NewView(300, 200);
  SetPicture(view, 300, 200);
  view->SetZoneCursorShape(pxcsCircle, 20, 20);
  MouseMove(view, 100, 100);
  Pump();
  TakeFlushedArea(view->Handle());
  MouseMove(view, 110, 100);
  Pump();
  const TRect flushed = TakeFlushedArea(view->Handle());
  // What reaches the screen is the zone of half size max(20, 13) around the new point (both ends
  // included) and the zone (with its cross) drawn around the old one: not the whole view.
  TBitmap scratch;
  scratch.SetSize(300, 200);
  const TRect old = view->DrawZoneCursor(scratch.Canvas(), pxcsCircle, TPoint(100, 100), 20, 20, true);
  TRect expected(110 - 20, 100 - 20, 110 + 20 + 1, 100 + 20 + 1);
  UnionRect(expected, expected, old);
  EXPECT_EQ(flushed, expected);
  // A small zone's cross reaches 13 pixels each way: all of it shows after a move, as a repaint
  // of the whole view shows it.
  view->SetZoneCursorShape(pxcsCircle, 10, 10);
  MouseMove(view, 150, 120);
  const auto window = [&] { return ClientPixels(view, TRect(130, 100, 170, 140)); };
  const std::vector<TColorRef> moved = window();
  view->Update();
  EXPECT_EQ(moved, window());
}

// Turning the zone cursor off, on or to another size while the mouse rests over the view: the
// zone drawn last goes and the new one shows at once, as a repaint of the whole view shows.
TEST_F(ViewTest, ZoneCursorChangesRepaintWhereItWasAndWhereItIs) {
  TPixoranView* view = NewView(300, 200);
  view->GetPXBitmap()->Assign(Gradient(300, 200).get());
  view->Update();
  const auto window = [&] { return ClientPixels(view, TRect(70, 70, 130, 130)); };
  view->SetZoneCursorShape(pxcsCircle, 20, 20);
  MouseMove(view, 100, 100);
  const std::vector<TColorRef> circle = window();
  struct Step {
    const char* Name;
    TPXCursorShape Shape;
    int32_t Size;
  } const steps[] = {{"off", pxcsDefault, 0}, {"on", pxcsRectangle, 20}, {"larger", pxcsRectangle, 30}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    view->SetZoneCursorShape(s.Shape, s.Size, s.Size);
    const std::vector<TColorRef> shown = window();
    view->Update();
    EXPECT_EQ(shown, window());
    EXPECT_NE(shown, circle);
  }
}

// The zone cursor is drawn inside the paint's area: what is drawn after it (a selection's grips)
// stays inside that area too, not over the rest of the window, which already shows them.
TEST_F(ViewTest, ZoneCursorKeepsThePaintInsideItsArea) {
  TPixoranView* view = NewView(300, 200);
  view->GetPXBitmap()->Assign(Gradient(300, 200).get());
  view->Update();
  PaintNow(view);
  view->SetMouseInteractGeneral({miSelect});
  MouseMove(view, 20, 20);
  MouseDown(view, 20, 20);
  MouseMove(view, 90, 80, {ssLeft});
  MouseUp(view, 90, 80);
  ASSERT_TRUE(view->SelectionPresent());
  view->SetZoneCursorShape(pxcsCircle, 20, 20);
  for (const TPoint p : {TPoint(200, 150), TPoint(240, 120)}) {
    MouseMove(view, p.X, p.Y);
    const std::vector<TColorRef> shown = ClientPixels(view);
    view->Update();
    EXPECT_TRUE(shown == ClientPixels(view)) << p.X << "," << p.Y;
  }
}

// loAutoFixRotation bakes rotations in when rotating is left and when a grip is pressed;
// loAutoFixBorders crops transparent borders while rotating goes on.
TEST_F(ViewTest, AutoFixOptionsBakeRotationsAndCropBorders) {
  TPixoranView* view = NewView(300, 200);
  SetPicture(view, 300, 200);
  const auto rotated = [&] {
    const int32_t i = view->LayersAppend(pxlkImage, 0, 0, 0, 0, Gradient(40, 20).get(), true, false, false, false);
    view->Layers(i)->SetPosX(100);
    view->Layers(i)->SetPosY(60);
    view->Layers(i)->SetRotate(90);
    return view->Layers(i);
  };
  view->SetLayerOptions(view->LayerOptions() + loAutoFixRotation - loAutoFixBorders);
  view->SetMouseInteractLayers({mlRotateLayers});
  TPXLayer* a = rotated();
  view->SetMouseInteractLayers({mlRotateLayers, mlMoveLayers});
  EXPECT_EQ(a->Rotate(), 90) << "still rotating";
  view->SetMouseInteractLayers({mlMoveLayers});
  EXPECT_EQ(a->Rotate(), 0);
  EXPECT_EQ(view->LayerBitmap(view->LayersCount() - 1)->Width(), 20);

  // A press on a grip bakes the rotation in before resizing.
  view->SetMouseInteractLayers({mlMoveLayers, mlResizeLayers});
  TPXLayer* b = rotated();
  view->DeselectAllLayers();
  view->SetLayersCurrent(view->LayersCount() - 1);
  b->SetSelected(true);
  PaintNow(view);
  TRect grips[9];
  view->GetLayerGripRects(view->LayersCurrent(), grips);
  const TPoint corner((grips[2].Left + grips[2].Right) / 2, (grips[2].Top + grips[2].Bottom) / 2);
  MouseDown(view, corner.X, corner.Y);
  MouseUp(view, corner.X, corner.Y);
  EXPECT_EQ(b->Rotate(), 0);

  // Borders: a layer whose picture is opaque only in its middle is cropped when the rotate mode
  // stays on through a change.
  view->SetLayerOptions(view->LayerOptions() - loAutoFixRotation + loAutoFixBorders);
  auto pic = TPXBitmap::CreateAllocated(20, 10, px24RGB);
  pic->Fill(static_cast<double>(clBlue));
  TPXBitmap* alpha = pic->GetAlphaChannel();
  alpha->Fill(0);
  alpha->FillRect(5, 4, 8, 7, 255);
  alpha->MarkAlphaChanged();
  const int32_t c = view->LayersAppend(pxlkImage, 0, 0, 0, 0, pic.get(), true, false, false, false);
  view->SetMouseInteractLayers({mlRotateLayers});
  view->SetMouseInteractLayers({mlRotateLayers, mlMoveLayers});
  EXPECT_EQ(view->LayerBitmap(c)->Width(), 4);
}

TEST_F(ViewTest, WandClickShowsTheHourglassWhileItRuns) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 200, 150);
  view->SetMouseInteractGeneral({miSelectMagicWand});
  PaintNow(view);
  std::vector<TCursor> cursors;
  view->SetOnSetCursor([&](TObject*, TCursor& C) { cursors.push_back(C); });
  Click(view, 50, 50);
  Pump();
  EXPECT_TRUE(view->SelectionPresent());
  // The hourglass for the wand's run, then the default cursor back.
  EXPECT_EQ(cursors, (std::vector<TCursor>{-11, 1785}));
}

TEST_F(ViewTest, DelayZoomFilterComposesUnfilteredFromPressToRelease) {
  TPixoranView* view = NewView(200, 150);
  TPXBitmap* b = view->GetPXBitmap();
  b->Allocate(40, 30, px24RGB);
  b->Fill(static_cast<double>(clWhite));
  b->FillRect(0, 0, 19, 29, static_cast<double>(clBlack));
  view->Update();
  view->SetZoomFilter(rfFastLinear);
  view->SetDelayZoomFilter(true);
  view->SetZoom(250);
  const int32_t a = view->LayersAdd(pxlkImage, 30, 0, 10, 6);
  view->SetMouseInteractLayers({mlMoveLayers});
  // No fast drawing of layers: only the delayed filter makes the drag unfiltered.
  view->SetLayersFastDrawing(pxfNormal);
  AdvanceTime(2000);
  PaintNow(view);
  // Grey pixels along the black and white edge tell a filtered composition.
  const auto greys = [&] {
    int n = 0;
    const int32_t y = view->BitmapToClientY(15, false);
    for (int32_t x = view->BitmapToClientX(1, false); x < view->BitmapToClientX(39, false); ++x) {
      const TRGB p = view->BackBuffer()->GetPixelRGB(x, y);
      n += p.r > 10 && p.r < 245;
    }
    return n;
  };
  ASSERT_GT(greys(), 0) << "filtered at rest";
  // A layer dragged: the stack is composed again at each step.
  const int32_t lx = view->BitmapToClientX(32, false), ly = view->BitmapToClientY(2, false);
  MouseDown(view, lx, ly);
  EXPECT_EQ(view->ZoomFilterInUse(), rfNone);
  MouseMove(view, lx - 5, ly);
  Pump();
  EXPECT_LT(view->Layers(a)->GetPosX(), 30);
  EXPECT_EQ(greys(), 0) << "unfiltered while the button is down";
  MouseUp(view, lx - 5, ly);
  EXPECT_EQ(view->ZoomFilterInUse(), rfFastLinear);
  // Filtered again once the drawing delay after the move has run out.
  AdvanceTime(2000);
  PaintNow(view);
  EXPECT_GT(greys(), 0);
}

TEST_F(ViewTest, ARightReleaseClosesThePolygonOnlyWhenAsked) {
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    TPixoranView* view = NewWhiteView(200, 150);
    if (asked) view->SetSelectionOptions(view->SelectionOptions() + pxsoRightButtonTerminatePolySelect);
    view->SetMouseInteractGeneral({miSelectPolygon});
    Click(view, 20, 20);
    Click(view, 120, 20);
    Click(view, 120, 100);
    ASSERT_TRUE(view->PolygonOpen);
    MouseDown(view, 60, 120, mbRight);
    MouseUp(view, 60, 120, mbRight);
    EXPECT_EQ(view->PolygonOpen, !asked);
    // Closed, the mask is rebuilt from the three points.
    EXPECT_EQ(view->SelMask()->IsPointInside(100, 40), asked);
    EXPECT_FALSE(view->SelMask()->IsPointInside(30, 90));
    delete view;
  }
}

// A click without movement removes the selection in every drawing mode unless one-click
// deselecting is disabled; only the rectangle mode reports it.
TEST_F(ViewTest, OneClickDeselectingAndTheLasso) {
  struct {
    G Mode;
    bool Disabled;
    bool Kept;
    int32_t Changes;
  } const cases[] = {{{miSelect}, false, false, 1},      {{miSelect}, true, true, 0},
                     {{miSelectCircle}, false, false, 0}, {{miSelectCircle}, true, true, 0},
                     {{miSelectLasso}, false, false, 0},  {{miSelectLasso}, true, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Mode.Bits()) + (c.Disabled ? " disabled" : ""));
    TPixoranView* view = NewWhiteView(200, 150);
    if (c.Disabled) view->SetSelectionOptions(view->SelectionOptions() + pxsoDisableOneClickDeselect);
    view->SetMouseInteractGeneral(c.Mode);
    int32_t changes = 0;
    view->SetOnSelectionChange([&](TObject*) { ++changes; });
    // A drag makes a selection in each mode: for the lasso, a triangle along the pointer's path.
    MouseDown(view, 20, 20);
    MouseMove(view, 100, 20);
    MouseMove(view, 100, 100);
    MouseUp(view, 100, 100);
    ASSERT_TRUE(view->SelectionPresent());
    EXPECT_EQ(changes, 1);
    if (c.Mode.Contains(miSelectLasso)) {
      EXPECT_FALSE(view->LassoOpen);
      EXPECT_TRUE(view->SelMask()->IsPointInside(90, 40));
      EXPECT_FALSE(view->SelMask()->IsPointInside(30, 90)) << "below the path's diagonal";
    }
    changes = 0;
    Click(view, 180, 130);
    EXPECT_EQ(view->SelectionPresent(), c.Kept);
    EXPECT_EQ(changes, c.Changes);
    delete view;
  }
}

TEST_F(ViewTest, AFixedSizeEllipseClickCountsAsADrag) {
  TPixoranView* view = NewWhiteView(200, 150);
  view->SetMouseInteractGeneral({miSelectCircle});
  view->SetSelectionRatio(0);
  view->SetSelSizeX(40);
  view->SetSelSizeY(20);
  int32_t changes = 0;
  view->SetOnSelectionChange([&](TObject*) { ++changes; });
  Click(view, 100, 75);
  ASSERT_TRUE(view->SelectionPresent());
  EXPECT_EQ(changes, 1);
  TPXVectorizedSelection* s = view->SelPolygons();
  EXPECT_NEAR(s->X2 - s->X1, 40, 2);
  EXPECT_NEAR(s->Y2 - s->Y1, 20, 2);
  EXPECT_TRUE(view->SelMask()->IsPointInside(s->X1 + 20, s->Y1 + 10));
}

// In the polygon mode the end of a grip drag is not reported; the end of a move is.
TEST_F(ViewTest, PolygonModeReportsMovesButNotGripDrags) {
  TPixoranView* view = NewWhiteView(200, 150);
  view->SetMouseInteractGeneral({miSelectPolygon});
  view->Select(40, 40, 120, 100, 0);
  int32_t changes = 0;
  view->SetOnSelectionChange([&](TObject*) { ++changes; });
  MouseDown(view, 40, 40);
  MouseMove(view, 30, 35);
  MouseMove(view, 20, 30);
  MouseUp(view, 20, 30);
  EXPECT_EQ(view->SelPolygons()->X1, 20) << "the grip was dragged";
  EXPECT_FALSE(view->PolygonOpen);
  EXPECT_EQ(changes, 0);
  MouseDown(view, 80, 70);
  MouseMove(view, 85, 70);
  MouseMove(view, 90, 70);
  MouseUp(view, 90, 70);
  EXPECT_EQ(view->SelPolygons()->X1, 30) << "the selection was moved";
  EXPECT_EQ(changes, 1);
}

// A release that ends a move or a grip drag of the selection runs no wand; a plain click runs it,
// adding with Shift (when Shift adds) and removing with Ctrl.
TEST_F(ViewTest, WandClicksAddRemoveAndStayOutOfDrags) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 200, 150);
  TPXBitmap* b = view->GetPXBitmap();
  b->FillRect(20, 20, 59, 59, static_cast<double>(clRed));
  b->FillRect(120, 20, 159, 59, static_cast<double>(clBlue));
  view->Update();
  view->SetMouseInteractGeneral({miSelectMagicWand});
  PaintNow(view);
  const auto in = [&](int32_t X, int32_t Y) { return view->SelMask()->IsPointInside(X, Y); };
  int32_t changes = 0;
  view->SetOnSelectionChange([&](TObject*) { ++changes; });
  Click(view, 40, 40);
  ASSERT_TRUE(in(40, 40));
  EXPECT_FALSE(in(140, 40));
  EXPECT_EQ(changes, 1);
  MouseDown(view, 140, 40, mbLeft, {ssShift});
  MouseUp(view, 140, 40, mbLeft, {ssShift});
  EXPECT_TRUE(in(40, 40)) << "Shift adds";
  EXPECT_TRUE(in(140, 40));
  MouseDown(view, 40, 40, mbLeft, {ssCtrl});
  MouseUp(view, 40, 40, mbLeft, {ssCtrl});
  EXPECT_FALSE(in(40, 40)) << "Ctrl removes";
  EXPECT_TRUE(in(140, 40));
  view->SetShiftAddsSelection(false);
  MouseDown(view, 40, 40, mbLeft, {ssShift});
  MouseUp(view, 40, 40, mbLeft, {ssShift});
  EXPECT_TRUE(in(40, 40));
  EXPECT_FALSE(in(140, 40)) << "Shift replaces when it does not add";
  view->SetShiftAddsSelection(true);

  // A move of the red square by 10 pixels: the released point lies on white, which a wand would select.
  changes = 0;
  MouseDown(view, 55, 40);
  MouseMove(view, 60, 40);
  MouseMove(view, 65, 40);
  MouseUp(view, 65, 40);
  EXPECT_TRUE(view->GetPXBitmap()->GetPixelRGB(65, 40).b == 255);
  EXPECT_TRUE(in(65, 40));
  EXPECT_FALSE(in(25, 40));
  EXPECT_FALSE(in(100, 100)) << "no wand on the white";
  EXPECT_EQ(changes, 1);
  // A grip drag of a rectangle, released on white.
  view->Select(70, 80, 110, 120, 0);
  MouseDown(view, 70, 80);
  MouseMove(view, 65, 75);
  MouseMove(view, 60, 70);
  MouseUp(view, 60, 70);
  EXPECT_EQ(view->SelPolygons()->X1, 60);
  EXPECT_TRUE(in(100, 100));
  EXPECT_FALSE(in(190, 140)) << "no wand on the white";
}

// Previous and Next step through the pages, with Shift to the first and the last; the zoom-out
// button has its hint.
TEST_F(ViewTest, PageButtonsWithShiftGoToTheEnds) {
  TestTempDir dir;
  TPixoran* view = NewView<TPixoran>(300, 200);
  view->SetScrollBars(ssNone);
  ASSERT_TRUE(view->IO()->LoadFromFile(SaveDcx(dir, 4, 600, 400), pxftDCX));
  view->SetShowButtons({pxbtPrevious, pxbtNext, pxbtZoomOut});
  PaintNow(view);
  const auto press = [&](int32_t X, TShiftState Shift) {
    MouseDown(view, X, 100, mbLeft, Shift);
    MouseUp(view, X, 100, mbLeft, Shift);
    Pump();
    return view->IO()->Params()->ImageIndex;
  };
  EXPECT_EQ(press(250, {}), 1);
  EXPECT_EQ(press(250, {ssShift}), 3);
  EXPECT_EQ(press(45, {}), 2);
  EXPECT_EQ(press(45, {ssShift}), 0);
  EXPECT_EQ(press(250, {}), 1);

  view->SetZoom(100);
  PaintNow(view);
  MouseMove(view, 250, 150);
  EXPECT_EQ(view->InteractionHintText(), "Zoom Out");
  EXPECT_EQ(view->InteractionHintPos(), TPoint(250, 200 - 40 - 40 - 25));
}

// A click on empty space deselects the layers only when nothing asks to keep them: Shift, member 5
// of ForcedModifiers, or a layer open in the in-place editor (a left press ends the editing first,
// so a right press, with pxsoRightButtonSelectLayers, is the one that meets it). The drag
// selection (on by default) does not turn such a click into an empty band.
TEST_F(ViewTest, EmptyClicksKeepTheLayersWhenAskedTo) {
  TPixoranView* view = NewView(300, 200);
  SetPicture(view, 300, 200);
  PaintNow(view);
  ASSERT_TRUE(view->LayerOptions().Contains(loDragSelection));
  view->SetLayerOptions(view->LayerOptions() + loAllowMultiSelect);
  view->SetSelectionOptions(view->SelectionOptions() + pxsoRightButtonSelectLayers);
  const int32_t a = view->LayersAdd(pxlkImage, 50, 50, 40, 30);
  const int32_t b = view->LayersAdd(pxlkImage, 150, 50, 40, 30);
  const int32_t t = view->LayersAdd(pxlkText, 50, 120, 120, 40);
  view->Layers(0)->SetSelectable(false);
  view->SetMouseInteractLayers({mlMoveLayers});
  PaintNow(view);
  const auto selectBoth = [&] {
    view->DeselectAllLayers();
    MouseMove(view, 60, 60);
    Click(view, 60, 60);
    MouseMove(view, 160, 60);
    MouseDown(view, 160, 60, mbLeft, {ssShift});
    MouseUp(view, 160, 60, mbLeft, {ssShift});
    ASSERT_TRUE(view->Layers(a)->IsSelected());
    ASSERT_TRUE(view->Layers(b)->IsSelected());
  };
  const auto bothSelected = [&] { return view->Layers(a)->IsSelected() && view->Layers(b)->IsSelected(); };

  struct Case {
    const char* Name;
    uint16_t Forced;
    TShiftState Shift;
  };
  for (const Case& c : {Case{"member 5", uint16_t(1u << 5), {}}, Case{"Shift", 0, {ssShift}}}) {
    SCOPED_TRACE(c.Name);
    selectBoth();
    view->ForcedModifiers = c.Forced;
    MouseMove(view, 260, 20, c.Shift);
    MouseDown(view, 260, 20, mbLeft, c.Shift);
    MouseUp(view, 260, 20, mbLeft, c.Shift);
    view->ForcedModifiers = 0;
    EXPECT_TRUE(bothSelected());
  }

  // A right press on empty space while a text layer is edited in place.
  selectBoth();
  view->StartTextEditing(t);
  Pump();
  ASSERT_EQ(view->EditingTextLayer, t);
  ASSERT_TRUE(bothSelected());
  MouseMove(view, 260, 20);
  MouseDown(view, 260, 20, mbRight);
  MouseUp(view, 260, 20, mbRight);
  EXPECT_TRUE(bothSelected());
  EXPECT_EQ(view->EditingTextLayer, t);
  view->EndTextEditing(false);
  Pump();

  // Without any of them the click deselects both.
  selectBoth();
  MouseMove(view, 260, 20);
  Click(view, 260, 20);
  EXPECT_FALSE(view->Layers(a)->IsSelected());
  EXPECT_FALSE(view->Layers(b)->IsSelected());
}

// A rubber band whose view scrolls while it is open keeps its press point on the picture: the
// layers under the band in picture coordinates are selected, and those the band left are not.
TEST_F(ViewTest, RubberBandKeepsItsPressPointWhenTheViewScrolls) {
  TPixoranView* view = NewView(200, 150);
  SetPicture(view, 800, 600);
  view->SetLayerOptions(view->LayerOptions() + loAllowMultiSelect + loDragSelection);
  const int32_t a = view->LayersAdd(pxlkImage, 20, 20, 30, 30);    // under the band's start only
  const int32_t b = view->LayersAdd(pxlkImage, 120, 20, 30, 30);   // in the band's middle
  const int32_t c = view->LayersAdd(pxlkImage, 250, 20, 30, 30);   // under its end
  const int32_t d = view->LayersAdd(pxlkImage, 250, 300, 30, 30);  // below it
  view->Layers(0)->SetSelectable(false);
  view->SetMouseInteractLayers({mlMoveLayers});
  view->SetViewXY(0, 0);
  PaintNow(view);
  MouseMove(view, 10, 10);
  MouseDown(view, 10, 10);
  ASSERT_TRUE(view->DragSelectingLayers);
  MouseMove(view, 60, 60);
  view->SetViewXY(200, 0);
  Pump();
  ASSERT_EQ(view->ViewX(), 200);
  MouseMove(view, 100, 60);
  MouseUp(view, 100, 60);
  EXPECT_FALSE(view->DragSelectingLayers);
  // The band ran from picture (10, 10) to (300, 60).
  EXPECT_TRUE(view->Layers(a)->IsSelected());
  EXPECT_TRUE(view->Layers(b)->IsSelected());
  EXPECT_TRUE(view->Layers(c)->IsSelected());
  EXPECT_FALSE(view->Layers(d)->IsSelected());
}

// A random walk of a user's mouse work over a picture with image layers: layers pressed, moved,
// resized by their grips and rotated; clicks and shift-clicks; rectangle, ellipse and lasso
// selections; the pointer moved over the view; the zone cursor turned on and off; zoom and
// scroll. After every step, and at each move that changed a layer's place or size, the window
// must show what a repaint of the whole view shows. (The bands a selection drag draws over the window are not the view's paint:
// those drags are looked at after their release.)
TEST_F(ViewTest, ARandomWalkOfMouseWorkRepaintsAsTheWholeView) {
  TPixoranView* view = NewView(300, 220);
  view->GetPXBitmap()->Assign(Gradient(260, 180).get());
  view->SetLayerOptions(view->LayerOptions() + loAllowMultiSelect);
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t at = view->LayersAdd(pxlkImage, 20 + 70 * i, 30 + 20 * i, 0, 0);
    view->Layers(at)->GetBitmap()->Assign(Gradient(50 + 10 * i, 40).get());
  }
  view->Layers(0)->SetSelectable(false);
  view->Update();
  PaintNow(view);
  const auto check = [&](const std::string& Where) { ExpectShowsWholeRepaint(view, Where); };
  const auto places = [&] {
    std::vector<double> p;
    for (int32_t i = 1; i < view->LayersCount(); ++i) {
      TPXLayer* l = view->Layers(i);
      p.insert(p.end(), {l->GetPosXD(), l->GetPosYD(), double(l->GetWidth()), double(l->GetHeight()), l->Rotate()});
    }
    return p;
  };
  const TPXMouseInteractLayers layerModes[] = {
      {mlMoveLayers}, {mlMoveLayers, mlResizeLayers}, {mlRotateLayers, mlMoveLayers}};
  const TPXMouseInteract selectModes[] = {{miSelect}, {miSelectCircle}, {miSelectLasso}};
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const auto pick = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(random); };
    const auto point = [&] { return TPoint(pick(0, view->ClientWidth() - 1), pick(0, view->ClientHeight() - 1)); };
    bool selecting = false;
    view->SetMouseInteractGeneral({});
    view->SetMouseInteractLayers({});
    view->SetZoom(100);
    for (int32_t step = 0; step < 100; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      std::string what;
      const int32_t action = pick(0, 8);
      if (action <= 3) {
        // From a layer's centre, corner or edge middle (its grips when selected), or anywhere.
        TPoint from = point();
        if (!selecting && pick(0, 3) > 0) {
          TPXLayer* l = view->Layers(pick(1, view->LayersCount() - 1));
          const int32_t x0 = view->BitmapToClientX(l->GetPosX(), false), y0 = view->BitmapToClientY(l->GetPosY(), false);
          const int32_t x1 = view->BitmapToClientX(l->GetPosX() + l->GetWidth(), false);
          const int32_t y1 = view->BitmapToClientY(l->GetPosY() + l->GetHeight(), false);
          const int32_t xs[] = {x0, (x0 + x1) / 2, x1}, ys[] = {y0, (y0 + y1) / 2, y1};
          // Only where the view is: a press lands on the window under the pointer.
          from = TPoint(std::clamp(xs[pick(0, 2)], 0, view->ClientWidth() - 1),
                        std::clamp(ys[pick(0, 2)], 0, view->ClientHeight() - 1));
        }
        const TPoint to(from.X + pick(-50, 50), from.Y + pick(-40, 40));
        const TShiftState shift = pick(0, 4) == 0 ? TShiftState{ssShift} : TShiftState{};
        what = "drag " + std::to_string(from.X) + "," + std::to_string(from.Y) + " to " + std::to_string(to.X) + "," +
               std::to_string(to.Y);
        const std::vector<double> before = places();
        MouseMove(view, from.X, from.Y, shift);  // the pointer comes to the press point first
        MouseDown(view, from.X, from.Y, mbLeft, shift);
        for (const TPoint& p : {TPoint((from.X + to.X) / 2, from.Y), to}) {
          MouseMove(view, p.X, p.Y, shift + TShiftState{ssLeft});
          if (!selecting && places() != before) check(what + ", at " + std::to_string(p.X) + "," + std::to_string(p.Y));
          ASSERT_FALSE(HasFatalFailure());
        }
        MouseUp(view, to.X, to.Y, mbLeft, shift);
      } else if (action == 4) {
        const TPoint at = point();
        const bool shift = pick(0, 1) == 1;
        what = std::string(shift ? "shift-click " : "click ") + std::to_string(at.X) + "," + std::to_string(at.Y);
        MouseMove(view, at.X, at.Y, shift ? TShiftState{ssShift} : TShiftState{});
        MouseDown(view, at.X, at.Y, mbLeft, shift ? TShiftState{ssShift} : TShiftState{});
        MouseUp(view, at.X, at.Y, mbLeft, shift ? TShiftState{ssShift} : TShiftState{});
      } else if (action == 5) {
        selecting = pick(0, 1) == 1;
        if (selecting) {
          const int32_t m = pick(0, 2);
          what = "selection mode " + std::to_string(m);
          view->SetMouseInteractLayers({});
          view->SetMouseInteractGeneral(selectModes[m]);
        } else {
          const int32_t m = pick(0, 2);
          what = "layer mode " + std::to_string(m);
          view->SetMouseInteractGeneral({});
          view->SetMouseInteractLayers(layerModes[m]);
        }
      } else if (action == 6) {
        what = WalkStep(view, wsZoom, pick, {50, 75, 100, 150, 200});
      } else if (action == 7) {
        what = WalkStep(view, wsScroll, pick, {});
      } else if (pick(0, 2) == 0) {
        const bool on = view->ZoneCursorShapeInUse() == pxcsDefault;
        what = on ? "zone on" : "zone off";
        view->SetZoneCursorShape(on ? pxcsCircle : pxcsDefault, 30, 30);
      } else {
        what = WalkStep(view, wsHover, pick, {});
      }
      SCOPED_TRACE(what);
      check("after the step");
      ASSERT_FALSE(HasFatalFailure());
    }
  }
}
