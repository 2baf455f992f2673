// The layer points tool driven through real mouse and key messages: lines, angles and polylines
// built point by point or freehand, closing and dropping points, measuring lengths and angles,
// and editing points (drag, insert, delete, bend into an arc) with its undo entry, cursors and
// cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/hypxutils_text.h"
#include "layers/pxxLayers_angle.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_polyline.h"
#include "platform/forms/Dialogs.h"
#include "tests/view/LayerToolTestSupport.h"
#include "view/tools/pixoranview_layerpoints.h"

namespace {

class LayerPointsToolTest : public LayerToolTest {
 protected:
  void SetUp() override {
    LayerToolTest::SetUp();
    MakeView(300, 200);
    PaintNow(v);
    tool = v->GetLayerPointsTool();
    ASSERT_NE(tool, nullptr);
  }
  // A click that fixes the point following the mouse.
  void ClickAt(int32_t X, int32_t Y) {
    MouseMove(v, X, Y);
    MouseDown(v, X, Y);
    MouseUp(v, X, Y);
  }
  // A polyline layer with the given picture points, current, its box shown; the edit mode on.
  TPXPolylineLayer* EditablePolyline(const std::vector<TPoint>& Points) {
    const int32_t i = v->LayersAdd(pxlkPolyline, 0, 0, 10, 10);
    auto* p = dynamic_cast<TPXPolylineLayer*>(v->Layers(i));
    p->ClearPoints();
    p->SetPoints(Points.data(), static_cast<int32_t>(Points.size()), pxpbBitmap);
    p->SetPolylineClosed(false);
    p->UpdateGeometry();
    v->SetMouseInteractLayers({mlEditLayerPoints});
    PaintNow(v);
    ui.clear();
    return p;
  }
  static TPoint PointOf(TPXPolylineLayer* P, int32_t I) { return P->GetPointIn(I, pxpbBitmap); }

  TPXLayerPointsInteraction* tool = nullptr;
};

TEST_F(LayerPointsToolTest, LinesFollowTheDragAndShiftSnapsTheirDirection) {
  v->SetMouseInteractLayers({mlClickCreateLineLayers});
  EXPECT_TRUE(tool->Enabled() && tool->CreatingPoints && tool->CancelOnModeChange);
  const int32_t undo = v->Proc()->UndoCount();
  Drag(50, 100, 150, 100, {}, false);
  EXPECT_EQ(v->InteractionHintText(), "100px 90\xC2\xB0");
  MouseUp(v, 150, 100);
  ASSERT_EQ(v->LayersCount(), 2);
  auto* line = dynamic_cast<TPXLineLayer*>(v->Layers(1));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->GetLineLength(), 100);
  EXPECT_EQ(line->GetStartPoint(), TPoint(50, 100));
  EXPECT_EQ(line->GetEndPoint(), TPoint(150, 100));
  EXPECT_EQ(Count(pxiLayerPointsStart), 1);
  EXPECT_EQ(Count(pxiLayerPointsCreated), 1);
  EXPECT_EQ(v->Proc()->UndoCount(), undo + 1);
  EXPECT_FALSE(tool->Busy);

  // Shift: the direction becomes a multiple of 45 degrees.
  Drag(50, 50, 150, 90, {ssShift});
  ASSERT_EQ(v->LayersCount(), 3);
  auto* snapped = dynamic_cast<TPXLineLayer*>(v->Layers(2));
  const double r = snapped->Rotate();
  EXPECT_NEAR(r / 45 - std::nearbyint(r / 45), 0, 1e-9) << r;
}

TEST_F(LayerPointsToolTest, AnglesTakeThreePresses) {
  v->SetMouseInteractLayers({mlClickCreateAngleLayers});
  ClickAt(100, 100);
  MouseMove(v, 180, 100);
  ClickAt(180, 100);
  EXPECT_EQ(tool->ClickCount, 2);
  MouseMove(v, 180, 40);
  const std::string hint = v->InteractionHintText();
  auto* angle = dynamic_cast<TPXAngleLayer*>(v->Layers(1));
  ASSERT_NE(angle, nullptr);
  EXPECT_EQ(angle->GetPointCount(), 3);
  ClickAt(180, 40);
  EXPECT_FALSE(tool->Busy);
  EXPECT_EQ(Count(pxiLayerPointsCreated), 1);
  EXPECT_EQ(v->LayersCount(), 2);
  // The hint is the angle written with the label's decimals, trailing zeros dropped.
  const std::string want = FloatToTextDecimals(angle->FloatDigits(), true, angle->GetAngle()) + "\xC2\xB0";
  EXPECT_EQ(hint, want);
}

TEST_F(LayerPointsToolTest, MeasurementsReportAndLeaveNothing) {
  v->LayersAdd(pxlkShape, 5, 5, 20, 20);
  v->Proc()->StoreUndoState("Earlier", pxuObjectsAndLayers, true, 0);
  const int32_t undo = v->Proc()->UndoCount(), layers = v->LayersCount();
  std::vector<std::pair<TPXMeasureKind, double>> seen;
  v->OnMeasure = [&](TObject*, TPXMeasureKind k, TPXLayer*, double value, TPXUnits&) { seen.emplace_back(k, value); };

  v->SetMouseInteractGeneral({miMeasureLength});
  Drag(50, 120, 150, 120, {}, false);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().first, pxmLength);
  EXPECT_EQ(v->LayersCount(), layers + 1);
  auto* ruler = dynamic_cast<TPXLineLayer*>(v->Layers(layers));
  ASSERT_NE(ruler, nullptr);
  EXPECT_TRUE(ruler->IsRuler());
  EXPECT_EQ(ruler->LineColor(), 255);
  // The value handed over is the ruler's own measurement of the dragged line.
  EXPECT_DOUBLE_EQ(seen.back().second, ruler->MeasuredLength());
  EXPECT_GT(seen.back().second, 99);
  MouseUp(v, 150, 120);
  EXPECT_GT(Count(pxiMeasuringLength), 0);

  v->SetMouseInteractGeneral({miMeasureAngle});
  ClickAt(100, 100);
  MouseMove(v, 180, 100);
  ClickAt(180, 100);
  MouseMove(v, 180, 20);
  EXPECT_EQ(seen.back().first, pxmAngle);
  ClickAt(180, 20);

  EXPECT_EQ(v->LayersCount(), layers);
  EXPECT_EQ(v->Proc()->UndoCount(), undo);
  EXPECT_EQ(v->Proc()->UndoCaptions(0), "Earlier");
  EXPECT_EQ(Count(pxiLayerPointsStart), 0);
  EXPECT_EQ(Count(pxiLayerPointsCanceled), 0);
}

TEST_F(LayerPointsToolTest, ClickedPolylinesCloseByTheirMode) {
  // Three fixed points, then a click 9 pixels from the first one (or far from it); what is still
  // open afterwards is ended by Enter, which drops the point following the mouse.
  struct {
    uint8_t Mode;
    TPoint Last;
    bool FinishedByRelease, Closed;
    int32_t Points;
  } cases[] = {{1, {59, 56}, true, true, 3}, {0, {59, 56}, false, false, 4}, {2, {100, 180}, false, true, 4},
               {1, {100, 180}, false, false, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Mode) + " " + std::to_string(c.Last.X));
    v->SetMouseInteractLayers({});
    while (v->LayersCount() > 1) v->LayersRemoveEx(1, false, false, false, true);
    v->SetMouseInteractLayers({mlClickCreatePolylineLayers});
    v->PolylineClosingMode = c.Mode;
    ui.clear();
    ClickAt(50, 50);
    MouseMove(v, 150, 50);
    ClickAt(150, 50);
    MouseMove(v, 150, 150);
    ClickAt(150, 150);
    MouseMove(v, c.Last.X, c.Last.Y);
    ClickAt(c.Last.X, c.Last.Y);
    EXPECT_EQ(tool->Busy, !c.FinishedByRelease);
    if (tool->Busy) {
      MouseMove(v, 200, 100);
      Press(VK_RETURN);
    }
    EXPECT_FALSE(tool->Busy);
    ASSERT_EQ(v->LayersCount(), 2);
    auto* p = dynamic_cast<TPXPolylineLayer*>(v->Layers(1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->PolylineClosed(), c.Closed);
    EXPECT_EQ(p->GetPointCount(), c.Points);
    EXPECT_EQ(PointOf(p, 0), TPoint(50, 50));
    EXPECT_EQ(PointOf(p, 1), TPoint(150, 50));
    EXPECT_EQ(PointOf(p, 2), TPoint(150, 150));
    EXPECT_EQ(Count(pxiLayerPointsCreated), 1);
  }
}

TEST_F(LayerPointsToolTest, EnterWithTwoPointsCancelsTheCreation) {
  v->SetMouseInteractLayers({mlClickCreatePolylineLayers});
  v->SetLayersFastDrawing(pxfDelayed);
  const int32_t undo = v->Proc()->UndoCount();
  ClickAt(50, 50);
  MouseMove(v, 150, 60);
  ASSERT_EQ(v->LayersCount(), 2);
  // Between clicks the button is up, yet the busy tool keeps the drawing quick.
  EXPECT_TRUE(v->IsFastDrawingNow());
  Press(VK_RETURN);
  EXPECT_FALSE(v->IsFastDrawingNow());
  EXPECT_EQ(v->LayersCount(), 1);
  EXPECT_EQ(v->Proc()->UndoCount(), undo);
  EXPECT_EQ(Count(pxiLayerPointsCanceled), 1);
}

TEST_F(LayerPointsToolTest, FreehandAddsPointsOnlyAfterThreePixelsBothWays) {
  v->SetMouseInteractLayers({mlDrawCreatePolylineLayers});
  EXPECT_TRUE(tool->Freehand);
  MouseMove(v, 50, 50);
  MouseDown(v, 50, 50);
  for (int32_t x = 52; x <= 120; x += 2) MouseMove(v, x, 50);
  auto* p = dynamic_cast<TPXPolylineLayer*>(v->Layers(1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetPointCount(), 2);
  MouseMove(v, 122, 52);
  EXPECT_EQ(p->GetPointCount(), 2);
  MouseMove(v, 124, 53);
  MouseMove(v, 126, 53);
  EXPECT_EQ(p->GetPointCount(), 3);
  MouseUp(v, 126, 53);
  EXPECT_FALSE(tool->Busy);
  EXPECT_EQ(Count(pxiLayerPointsCreated), 1);
}

TEST_F(LayerPointsToolTest, DraggedPointsMoveWithOneUndoEntry) {
  TPXPolylineLayer* p = EditablePolyline({{50, 50}, {150, 50}, {150, 150}});
  const int32_t undo = v->Proc()->UndoCount();
  Drag(150, 150, 170, 160);
  EXPECT_EQ(PointOf(p, 2), TPoint(170, 160));
  EXPECT_EQ(p->GetPointCount(), 3);
  EXPECT_EQ(v->Proc()->UndoCount(), undo + 1);
  EXPECT_EQ(v->Proc()->UndoCaptions(0), "Edit points of layer lines");
  TPXUndoSource source;
  int32_t code = 0;
  v->Proc()->GetUndoInfo(0, source, code);
  EXPECT_EQ(code, 129);
  EXPECT_GT(Count(pxiLayerPointMoving), 0);
  EXPECT_EQ(Count(pxiLayerPointsEdited), 1);
  // Undo brings the point back.
  v->Proc()->Undo(true);
  auto* restored = dynamic_cast<TPXPolylineLayer*>(v->Layers(1));
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(PointOf(restored, 2), TPoint(150, 150));
}

TEST_F(LayerPointsToolTest, SegmentsTakeNewPointsAndCtrlOrDeleteRemovesThem) {
  TPXPolylineLayer* p = EditablePolyline({{50, 50}, {150, 50}, {150, 150}});
  // A press on a segment inserts a point there (and drags it).
  Drag(100, 50, 100, 30);
  ASSERT_EQ(p->GetPointCount(), 4);
  EXPECT_EQ(PointOf(p, 1), TPoint(100, 30));
  EXPECT_EQ(PointOf(p, 2), TPoint(150, 50));
  EXPECT_EQ(ui.front(), std::make_pair(pxiLayerPointAdded, 1));
  // Ctrl+press on a point deletes it.
  MouseMove(v, 100, 30);
  MouseDown(v, 100, 30, mbLeft, {ssCtrl});
  MouseUp(v, 100, 30, mbLeft, {ssCtrl});
  EXPECT_EQ(p->GetPointCount(), 3);
  EXPECT_EQ(Count(pxiLayerPointRemoved), 1);
  // Ctrl+press on a segment inserts and deletes at once.
  MouseMove(v, 150, 100);
  MouseDown(v, 150, 100, mbLeft, {ssCtrl});
  MouseUp(v, 150, 100, mbLeft, {ssCtrl});
  EXPECT_EQ(p->GetPointCount(), 3);
  // Delete during a drag leaves two of three points, then only beeps.
  TDialogScript::Start();
  MouseMove(v, 150, 150);
  MouseDown(v, 150, 150);
  Press(VK_DELETE);
  EXPECT_EQ(p->GetPointCount(), 2);
  MouseUp(v, 150, 150);
  ASSERT_EQ(v->LayersCount(), 2) << "the view's Delete does not remove the layer meanwhile";
  MouseMove(v, 150, 50);
  MouseDown(v, 150, 50);
  Press(VK_DELETE);
  MouseUp(v, 150, 50);
  EXPECT_EQ(p->GetPointCount(), 2);
  const auto shown = TDialogScript::Shown();
  TDialogScript::Stop();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Kind, "MessageBeep");
  EXPECT_EQ(shown[0].Flags, static_cast<uint32_t>(MB_ICONHAND));
}

TEST_F(LayerPointsToolTest, AltBendsAMiddlePointIntoAnArc) {
  TPXPolylineLayer* p = EditablePolyline({{50, 100}, {150, 100}, {250, 100}});
  MouseMove(v, 150, 100);
  MouseDown(v, 150, 100, mbLeft, {ssAlt});
  MouseMove(v, 150, 80, {ssAlt});
  EXPECT_EQ(p->GetPointCount(), 2 + 30);
  const TPoint firstArc = PointOf(p, 1);
  MouseMove(v, 150, 60, {ssAlt});
  EXPECT_EQ(p->GetPointCount(), 2 + 30);
  EXPECT_NE(PointOf(p, 1), firstArc) << "dragging further reshapes the arc";
  MouseUp(v, 150, 60, mbLeft, {ssAlt});
  EXPECT_EQ(p->GetPointCount(), 2 + 30);
  EXPECT_EQ(PointOf(p, 0), TPoint(50, 100));
  EXPECT_EQ(PointOf(p, 31), TPoint(250, 100));
  // The arc bulges towards the pointer.
  for (int32_t i = 1; i <= 30; ++i) EXPECT_LE(PointOf(p, i).Y, 100) << i;

  // Without bending points the grabbed point simply moves.
  TPXPolylineLayer* q = EditablePolyline({{50, 150}, {150, 150}, {250, 150}});
  v->CurveSegmentPoints = 0;
  MouseMove(v, 150, 150);
  MouseDown(v, 150, 150, mbLeft, {ssAlt});
  MouseMove(v, 150, 130, {ssAlt});
  MouseUp(v, 150, 130, mbLeft, {ssAlt});
  EXPECT_EQ(q->GetPointCount(), 3);
  EXPECT_EQ(PointOf(q, 1), TPoint(150, 130));
}

TEST_F(LayerPointsToolTest, LinesPressedAwayFromTheirEndsAreMovedByTheView) {
  const int32_t i = v->LayersAdd(pxlkLine, 0, 0, 10, 10);
  auto* line = dynamic_cast<TPXLineLayer*>(v->Layers(i));
  line->SetEndPoints(false, true, 50, 100, 200, 100);
  v->SetMouseInteractLayers({mlEditLayerPoints, mlMoveLayers});
  PaintNow(v);
  Drag(120, 100, 140, 110);
  EXPECT_EQ(line->GetStartPoint(), TPoint(70, 110));
  EXPECT_EQ(line->GetEndPoint(), TPoint(220, 110));
  // Its end follows a drag while the other end stays.
  v->SetLayersCurrent(i);
  PaintNow(v);
  MouseMove(v, 220, 110);
  MouseDown(v, 220, 110);
  MouseMove(v, 230, 110);
  MouseMove(v, 240, 110);
  MouseUp(v, 240, 110);
  EXPECT_EQ(line->GetStartPoint(), TPoint(70, 110));
  EXPECT_EQ(line->GetEndPoint(), TPoint(240, 110));
}

// A Ctrl+press on a point that cannot go (a line's end, one of a polyline's last two) deletes
// nothing and the drag that follows moves nothing: no change without an undo entry.
TEST_F(LayerPointsToolTest, ACtrlDragOnAPointThatCannotGoMovesNothing) {
  const int32_t i = v->LayersAdd(pxlkLine, 0, 0, 10, 10);
  auto* line = dynamic_cast<TPXLineLayer*>(v->Layers(i));
  line->SetEndPoints(false, true, 50, 100, 200, 100);
  v->SetMouseInteractLayers({mlEditLayerPoints});
  v->SetLayersCurrent(i);
  PaintNow(v);
  Drag(200, 100, 220, 120);  // an edit before, whose fixed end the next press must not take
  const TPoint end = line->GetEndPoint();
  ASSERT_NE(end, TPoint(200, 100));
  TPXPolylineLayer* p = EditablePolyline({{50, 150}, {150, 150}});
  TDialogScript::Start();
  for (const TPoint at : {TPoint(50, 100), TPoint(150, 150)}) {
    v->SetLayersCurrent(at.Y == 100 ? i : v->LayersCount() - 1);
    PaintNow(v);
    const int32_t undo = v->Proc()->UndoCount();
    MouseMove(v, at.X, at.Y);
    MouseDown(v, at.X, at.Y, mbLeft, {ssCtrl});
    MouseMove(v, at.X + 30, at.Y - 20, {ssCtrl, ssLeft});
    MouseUp(v, at.X + 30, at.Y - 20, mbLeft, {ssCtrl});
    EXPECT_EQ(v->Proc()->UndoCount(), undo);
  }
  TDialogScript::Stop();
  EXPECT_EQ(line->GetStartPoint(), TPoint(50, 100));
  EXPECT_EQ(line->GetEndPoint(), end);
  ASSERT_EQ(p->GetPointCount(), 2);
  EXPECT_EQ(PointOf(p, 1), TPoint(150, 150));
}

TEST_F(LayerPointsToolTest, AMoveHandedToTheViewHasItsUndoEntry) {
  const int32_t li = v->LayersAdd(pxlkLine, 0, 0, 10, 10);
  dynamic_cast<TPXLineLayer*>(v->Layers(li))->SetEndPoints(false, true, 50, 150, 200, 150);
  TPXPolylineLayer* p = EditablePolyline({{50, 50}, {150, 50}, {150, 100}});
  const int32_t pi = v->LayersCount() - 1;
  v->SetMouseInteractLayers({mlEditLayerPoints, mlMoveLayers});
  v->SetLayersCurrent(li);
  PaintNow(v);
  // The view moves the current line (with the selected layers) from its own press, with an undo
  // entry.
  Drag(120, 150, 130, 160);
  const int32_t undo = v->Proc()->UndoCount();
  const TPoint before = PointOf(p, 1);
  // A press on the segment of a layer that is not current hands its move to the view.
  Drag(before.X - 10, before.Y, before.X, before.Y + 20);
  EXPECT_EQ(PointOf(p, 1), TPoint(before.X + 10, before.Y + 20));
  EXPECT_EQ(v->Proc()->UndoCount(), undo + 1);
  v->Proc()->Undo(true);
  auto* restored = dynamic_cast<TPXPolylineLayer*>(v->Layers(pi));
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(PointOf(restored, 1), before);
}

TEST_F(LayerPointsToolTest, GripsAndCursorsShowWhatAPressWouldDo) {
  EditablePolyline({{50, 50}, {150, 50}, {150, 150}});
  // Each point wears a grip in the grip colour.
  for (TPoint p : {TPoint(50, 50), TPoint(150, 50), TPoint(150, 150)})
    EXPECT_EQ(Pixel(v, p.X, p.Y), RGB(255, 255, 0xBA)) << p.X << "," << p.Y;
  EXPECT_NE(Pixel(v, 100, 100), RGB(255, 255, 0xBA));
  struct {
    int32_t X, Y;
    TShiftState Shift;
    TCursor Cursor;
  } cases[] = {{150, 50, {}, 1790}, {100, 50, {}, 1791}, {150, 50, {ssCtrl}, 1792}};
  for (const auto& c : cases) {
    MouseMove(v, 10, 190);
    MouseMove(v, c.X, c.Y, c.Shift);
    EXPECT_EQ(v->Cursor(), c.Cursor) << c.X << "," << c.Y;
  }
}

TEST_F(LayerPointsToolTest, CancellingDropsACreationButKeepsAnEdit) {
  enum Way { kRight, kEsc, kMode, kLayersAdd, kForeign };
  for (Way way : {kRight, kEsc, kMode, kLayersAdd, kForeign}) {
    SCOPED_TRACE(int(way));
    v->SetMouseInteractLayers({mlClickCreatePolylineLayers});
    while (v->LayersCount() > 1) v->LayersRemoveEx(1, false, false, false, true);
    const int32_t undo = v->Proc()->UndoCount();
    ui.clear();
    ClickAt(50, 50);
    MouseMove(v, 150, 60);
    ASSERT_EQ(v->LayersCount(), 2);
    switch (way) {
      case kRight: MouseDown(v, 150, 60, mbRight); MouseUp(v, 150, 60, mbRight); break;
      case kEsc: Press(VK_ESCAPE); break;
      case kMode: v->SetMouseInteractLayers({mlClickCreateLineLayers}); break;
      case kLayersAdd: v->LayersAdd(pxlkShape, 0, 0, 10, 10); break;
      case kForeign: v->ImageChange(0); break;
    }
    EXPECT_FALSE(tool->Busy);
    EXPECT_EQ(v->LayersCount(), way == kLayersAdd ? 2 : 1);
    if (way == kLayersAdd) {
      EXPECT_EQ(v->Layers(1)->Kind(), pxlkShape);
    } else {
      EXPECT_EQ(v->Proc()->UndoCount(), undo);
    }
    EXPECT_EQ(Count(pxiLayerPointsCanceled), 1);
  }

  // An edit cancelled mid-drag keeps what it changed, with its undo entry.
  while (v->LayersCount() > 1) v->LayersRemoveEx(1, false, false, false, true);
  TPXPolylineLayer* p = EditablePolyline({{50, 50}, {150, 50}, {150, 150}});
  const int32_t undo = v->Proc()->UndoCount();
  Drag(150, 150, 170, 160, {}, false);
  Press(VK_ESCAPE);
  MouseUp(v, 170, 160);
  EXPECT_EQ(PointOf(p, 2), TPoint(170, 160));
  EXPECT_EQ(v->Proc()->UndoCount(), undo + 1);
}

TEST_F(LayerPointsToolTest, TheWindowShowsWhatAPressOrAReleaseLeaves) {
  // Each case ends with the button down or up; the window must show what a repaint shows (at
  // full quality: a press alone makes the next repaint of delayed drawing a quick one).
  v->SetLayersFastDrawing(pxfNormal);
  const auto angle = [&] {
    const TPoint arms[] = {{100, 60}, {150, 110}, {250, 110}};
    auto* a = dynamic_cast<TPXAngleLayer*>(v->Layers(v->LayersAdd(pxlkAngle, 0, 0, 10, 10)));
    a->SetPoints(arms, 3, pxpbBitmap);
    a->UpdateGeometry();
  };
  const auto clicks = [&] {
    ClickAt(50, 50);
    MouseMove(v, 150, 60);
    ClickAt(150, 60);  // the creation goes on without its hint
  };
  struct {
    const char* Name;
    TPXMouseInteractLayers Modes;
    std::function<void()> Act;
  } cases[] = {
      {"clicked polyline", {mlClickCreatePolylineLayers}, clicks},
      {"clicked angle", {mlClickCreateAngleLayers}, clicks},
      // A press on the body of a layer that is not current selects it, and leaves no box of an edit.
      {"press beside", {mlEditLayerPoints},
       [&] {
         angle();
         v->SetLayersCurrent(0);
         v->SetZoom(50);  // room beside the picture
         PaintNow(v);
         ClickAt(v->BitmapToClientX(200), v->BitmapToClientY(110));
         Pump();
         MouseMove(v, 20, 180);
         MouseDown(v, 20, 180);
       }},
      // An edit shows its layer's box from the press on.
      {"press on a point", {mlEditLayerPoints},
       [&] {
         angle();
         PaintNow(v);
         MouseMove(v, 250, 110);
         MouseDown(v, 250, 110);
       }},
      // A point inserted on a segment shows its grip from the press on.
      {"press on a segment", {mlEditLayerPoints},
       [&] {
         EditablePolyline({{50, 50}, {150, 50}, {150, 150}});
         MouseMove(v, 150, 100);
         MouseDown(v, 150, 100);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    v->SetMouseInteractLayers({});
    while (v->LayersCount() > 1) v->LayersRemoveEx(1, false, false, false, true);
    v->SetMouseInteractLayers(c.Modes);
    c.Act();
    ExpectShowsWholeRepaint(v, c.Name);
    v->SetZoom(100);
    if (GetKeyState(VK_LBUTTON) < 0) MouseUp(v, 20, 180);
    Press(VK_ESCAPE);
  }
}

TEST_F(LayerPointsToolTest, OneUndoGivesBackThePointsAsBeforeThePress) {
  const std::vector<TPoint> points = {{50, 50}, {150, 50}, {150, 150}};
  struct {
    const char* Name;
    TPoint From, To;
    TShiftState Shift;
  } cases[] = {{"point dragged", {150, 150}, {170, 160}, {}},
               {"point inserted and dragged", {100, 50}, {100, 30}, {}},
               {"point inserted and removed", {150, 100}, {150, 100}, {ssCtrl}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    while (v->LayersCount() > 1) v->LayersRemoveEx(1, false, false, false, true);
    EditablePolyline(points);
    v->Proc()->ClearAllUndo();
    Drag(c.From.X, c.From.Y, c.To.X, c.To.Y, c.Shift);
    EXPECT_EQ(v->Proc()->UndoCount(), 1);
    v->Proc()->Undo(true);
    auto* p = dynamic_cast<TPXPolylineLayer*>(v->Layers(1));
    ASSERT_NE(p, nullptr);
    std::vector<TPoint> restored;
    for (int32_t i = 0; i < p->GetPointCount(); ++i) restored.push_back(PointOf(p, i));
    EXPECT_EQ(restored, points);
  }
}

TEST_F(LayerPointsToolTest, AnUndoDuringAMeasurementKeepsTheLayersItBringsBack) {
  // The undo puts back a layer under the index the measurement took; the measurement ends
  // without removing it.
  struct {
    const char* Name;
    TPXMouseInteract Mode;
  } cases[] = {{"length", {miMeasureLength}}, {"angle", {miMeasureAngle}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    v->SetMouseInteractGeneral({});
    while (v->LayersCount() > 1) v->LayersRemoveEx(1, false, false, false, true);
    v->LayersAdd(pxlkShape, 200, 20, 40, 40);
    v->Proc()->ClearAllUndo();
    v->LayersRemoveEx(1, true, false, false, true);
    ASSERT_EQ(v->Proc()->UndoCount(), 1);
    v->SetMouseInteractGeneral(c.Mode);
    Drag(50, 150, 150, 120, {}, false);
    ASSERT_EQ(v->LayersCount(), 2);
    v->Proc()->Undo(true);
    EXPECT_FALSE(tool->Busy);
    ASSERT_EQ(v->LayersCount(), 2);
    EXPECT_EQ(v->Layers(1)->Kind(), pxlkShape);
    MouseUp(v, 150, 120);
    EXPECT_EQ(v->LayersCount(), 2);
  }
}

// A random walk of point work: lines, angles and polylines created by clicks and freehand drags
// (with Shift snapping, each closing mode, Enter, Escape, Delete, double and right clicks),
// lengths and angles measured, points of existing layers dragged, inserted, removed (Ctrl,
// Delete) and bent (Alt), modes switched midway, undo and redo, zoom, scroll and hover. After
// every step and every move of a drag the window must show what a repaint of the whole view
// shows. Besides: a cancelled creation and an ended measurement leave the layers and the undo
// entries as they were, and undoing everything gives back the starting layers.
TEST_F(LayerPointsToolTest, ARandomWalkOfPointWorkRepaintsAsTheWholeView) {
  // A little larger than the picture: at zoom 100 it fits with or without scroll bars.
  v->SetBounds(0, 0, 330, 230);
  v->SetScrollBars(ssBoth);
  // Drawn at full quality throughout: under delayed drawing a press alone makes the next repaint
  // a quick one, which the window need not show before anything changes.
  v->SetLayersFastDrawing(pxfNormal);
  v->Proc()->SetUndoLimit(1000);
  TDialogScript::Start();  // too few points beep
  struct TMode {
    const char* Name;
    TPXMouseInteract General;
    TPXMouseInteractLayers Layers;
  };
  const TMode modes[] = {{"line", {}, {mlClickCreateLineLayers}},
                         {"polyline", {}, {mlClickCreatePolylineLayers}},
                         {"polyline+edit", {}, {mlClickCreatePolylineLayers, mlEditLayerPoints}},
                         {"freehand", {}, {mlDrawCreatePolylineLayers}},
                         {"angle", {}, {mlClickCreateAngleLayers}},
                         {"edit", {}, {mlEditLayerPoints}},
                         {"edit+move", {}, {mlEditLayerPoints, mlMoveLayers}},
                         {"edit+move+resize", {}, {mlEditLayerPoints, mlMoveLayers, mlResizeLayers}},
                         {"measure length", {miMeasureLength}, {}},
                         {"measure angle", {miMeasureAngle}, {}}};
  const TShiftState modifiers[] = {{}, {}, {}, {ssShift}, {ssCtrl}, {ssAlt}, {ssAlt, ssShift}};
  // The layers above the background: kind, place, size, rotation, closing and points in
  // picture pixels.
  const auto layersText = [&] {
    std::string text;
    const auto add = [&](double D) { text += " " + FloatToTextDecimals(3, false, D); };
    const auto addPoint = [&](TDPoint P) { add(P.X), add(P.Y); };
    for (int32_t i = 1; i < v->LayersCount(); ++i) {
      TPXLayer* l = v->Layers(i);
      text += "\n" + std::to_string(int(l->Kind())) + ":";
      for (double d : {l->GetPosXD(), l->GetPosYD(), l->GetWidthD(), l->GetHeightD(), l->Rotate()}) add(d);
      if (auto* p = dynamic_cast<TPXPolylineLayer*>(l)) {
        text += p->PolylineClosed() ? " closed" : " open";
        for (int32_t k = 0; k < p->GetPointCount(); ++k) addPoint(p->GetPointD(k, pxpbBitmap));
      } else if (auto* line = dynamic_cast<TPXLineLayer*>(l)) {
        for (TPoint b : {line->GetStartPoint(), line->GetEndPoint()}) addPoint(TDPoint{double(b.X), double(b.Y)});
      } else if (auto* angle = dynamic_cast<TPXAngleLayer*>(l)) {
        for (int32_t k = 0; k < angle->GetPointCount(); ++k) addPoint(angle->GetPointD(k, pxpbBitmap));
      }
    }
    return text;
  };
  // The points of a layer in client pixels, in their order.
  const auto clientPoints = [&](TPXLayer* L) {
    std::vector<TPoint> points;
    if (auto* p = dynamic_cast<TPXPolylineLayer*>(L)) {
      for (int32_t i = 0; i < p->GetPointCount(); ++i) points.push_back(p->GetPointIn(i, pxpbClient));
    } else if (auto* line = dynamic_cast<TPXLineLayer*>(L)) {
      for (TPoint b : {line->GetStartPoint(), line->GetEndPoint()})
        points.emplace_back(v->BitmapToClientX(b.X), v->BitmapToClientY(b.Y));
    } else if (auto* angle = dynamic_cast<TPXAngleLayer*>(L)) {
      for (int32_t i = 0; i < angle->GetPointCount(); ++i) {
        const TDPoint d = angle->GetPointD(i, pxpbClient);
        points.emplace_back(Round32(d.X), Round32(d.Y));
      }
    }
    return points;
  };
  std::string start;
  int32_t idleLayers = 0, idleUndo = 0;
  // Undoing everything a seed did gives back the layers it started with.
  const auto undoAll = [&] {
    Press(VK_ESCAPE);
    while (v->Proc()->CanUndo()) v->Proc()->Undo(true);
    EXPECT_EQ(layersText(), start) << "all undone";
  };
  const auto begin = [&] {
    if (!start.empty()) undoAll();
    v->SetMouseInteractLayers({});
    v->SetMouseInteractGeneral({});
    while (v->LayersCount() > 1) v->LayersRemoveEx(1, false, false, false, true);
    v->SetZoom(100);
    v->SetViewXY(0, 0);
    const TPoint polyline[] = {{40, 40}, {120, 30}, {160, 90}, {90, 130}};
    auto* p = dynamic_cast<TPXPolylineLayer*>(v->Layers(v->LayersAdd(pxlkPolyline, 0, 0, 10, 10)));
    p->ClearPoints();
    p->SetPoints(polyline, 4, pxpbBitmap);
    p->SetPolylineClosed(false);
    p->UpdateGeometry();
    dynamic_cast<TPXLineLayer*>(v->Layers(v->LayersAdd(pxlkLine, 0, 0, 10, 10)))
        ->SetEndPoints(false, true, 180, 150, 270, 60);
    const TPoint arms[] = {{200, 40}, {240, 100}, {290, 50}};
    auto* a = dynamic_cast<TPXAngleLayer*>(v->Layers(v->LayersAdd(pxlkAngle, 0, 0, 10, 10)));
    a->SetPoints(arms, 3, pxpbBitmap);
    a->UpdateGeometry();
    v->SetLayersCurrent(1);
    // Undo keeps places in whole pixels: the layers start as an undo gives them back.
    v->Proc()->StoreUndoState("Start", pxuObjectsAndLayers, true, 0);
    v->Proc()->Undo(true);
    v->Proc()->ClearAllUndo();
    v->Proc()->ClearAllRedo();
    v->SetMouseInteractLayers({mlEditLayerPoints});
    PaintNow(v);
    start = layersText();
    idleLayers = v->LayersCount();
    idleUndo = v->Proc()->UndoCount();
  };
  // Where a press lands: anywhere, on a point or a segment's middle of a layer, or, while a
  // creation runs, near its first point (which closes a clicked polyline).
  const auto target = [&](const TPick& pick) {
    TPoint p(pick(0, v->ClientWidth() - 1), pick(0, v->ClientHeight() - 1));
    const int32_t kind = pick(0, 5);
    if (kind == 1 && tool->CreatedLayer >= 0) {
      p = TPoint(Round32(tool->StartPoint.X) + pick(-6, 6), Round32(tool->StartPoint.Y) + pick(-6, 6));
    } else if (kind >= 2 && v->LayersCount() > 1) {
      const int32_t current = v->LayersCurrent();
      const int32_t i = kind > 3 && current > 0 ? current : pick(1, v->LayersCount() - 1);
      const std::vector<TPoint> points = clientPoints(v->Layers(i));
      if (!points.empty()) {
        const size_t k = static_cast<size_t>(pick(0, static_cast<int32_t>(points.size()) - 1));
        p = points[k];
        if (pick(0, 2) == 0) {
          const TPoint& next = points[(k + 1) % points.size()];
          p = TPoint((p.X + next.X) / 2, (p.Y + next.Y) / 2);
        }
        p = TPoint(p.X + pick(-1, 1), p.Y + pick(-1, 1));
      }
    }
    return TPoint(std::clamp(p.X, 0, v->ClientWidth() - 1), std::clamp(p.Y, 0, v->ClientHeight() - 1));
  };
  const auto at = [](TPoint P) { return std::to_string(P.X) + "," + std::to_string(P.Y); };
  const auto named = [](TShiftState S) {
    return std::string(S.Contains(ssShift) ? "Shift+" : "") + (S.Contains(ssCtrl) ? "Ctrl+" : "") +
           (S.Contains(ssAlt) ? "Alt+" : "");
  };
  const uint16_t keys[] = {VK_RETURN, VK_ESCAPE, VK_DELETE};
  const char* keyNames[] = {"Enter", "Escape", "Delete"};
  Walk(v, {1u, 3u, 14u, 33u}, 70, begin, [&](const TPick& pick, std::string& what) {
    const bool creating = tool->Busy && tool->CreatedLayer >= 0 && !tool->Measuring;
    const bool measuring = tool->Busy && tool->Measuring;
    bool cancels = false, undone = false, deleted = false;
    const int32_t action = pick(0, 15);
    if (action <= 2) {
      const TPoint p = target(pick);
      const TShiftState s = modifiers[pick(0, 6)];
      what = named(s) + "click " + at(p);
      MouseMove(v, p.X, p.Y, s);
      MouseDown(v, p.X, p.Y, mbLeft, s);
      MouseUp(v, p.X, p.Y, mbLeft, s);
    } else if (action <= 5) {
      const TPoint from = target(pick);
      const TShiftState s = modifiers[pick(0, 6)];
      what = named(s) + "drag from " + at(from);
      const TPoint p = DragChecked(v, from, pick(1, 5), TPoint(40, 40), pick, what, s);
      ASSERT_FALSE(HasFatalFailure());
      if (pick(0, 4) == 0) {
        // Ctrl or Alt with Enter opens the layer's properties.
        const int32_t k = pick(tool->Busy && !s.Contains(ssCtrl) && !s.Contains(ssAlt) ? 0 : 1, 2);
        what += std::string(", ") + keyNames[k];
        deleted = keys[k] == VK_DELETE;
        Press(keys[k]);
        ExpectShowsWholeRepaint(v, what);
        ASSERT_FALSE(HasFatalFailure());
      }
      MouseUp(v, p.X, p.Y, mbLeft, s);
    } else if (action == 6) {
      const TPoint p = target(pick);
      const TShiftState s = pick(0, 2) == 0 ? TShiftState{ssShift} : TShiftState{};
      what = named(s) + "move to " + at(p);
      MouseMove(v, p.X, p.Y, s);
    } else if (action == 7) {
      // Enter with the tool idle, or with Ctrl or Alt (still held from the last mouse message),
      // opens the layer's properties.
      const bool plain = GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0;
      const int32_t k = pick(tool->Busy && plain ? 0 : 1, 2);
      what = keyNames[k];
      cancels = keys[k] == VK_ESCAPE;
      deleted = keys[k] == VK_DELETE;
      Press(keys[k]);
    } else if (action == 8) {
      const TPoint p = target(pick);
      what = "double click " + at(p);
      MouseMove(v, p.X, p.Y);
      DoubleClick(v, p.X, p.Y);
    } else if (action == 9) {
      const TPoint p = target(pick);
      what = "right click " + at(p);
      cancels = true;
      MouseMove(v, p.X, p.Y);
      MouseDown(v, p.X, p.Y, mbRight);
      MouseUp(v, p.X, p.Y, mbRight);
    } else if (action == 10) {
      const TMode& m = modes[pick(0, 9)];
      v->PolylineClosingMode = static_cast<uint8_t>(pick(0, 2));
      v->CurveSegmentPoints = std::vector<int32_t>{0, 5, 30}[static_cast<size_t>(pick(0, 2))];
      const bool bounded = pick(0, 1) == 1;
      v->SetLayerOptions(bounded ? v->LayerOptions() + loPreventOutOfBounds : v->LayerOptions() - loPreventOutOfBounds);
      what = std::string("mode ") + m.Name + ", closing " + std::to_string(v->PolylineClosingMode) + ", bend points " +
             std::to_string(v->CurveSegmentPoints) + (bounded ? ", bounded" : "");
      cancels = true;
      if (m.General.Empty()) {
        v->SetMouseInteractGeneral({});
        v->SetMouseInteractLayers(m.Layers);
      } else {
        v->SetMouseInteractLayers({});
        v->SetMouseInteractGeneral(m.General);
      }
    } else {
      const TWalkStep steps[] = {wsUndoRedo, wsUndoRedo, wsZoom, wsScroll, wsHover};
      what = WalkStep(v, steps[action - 11], pick, {50, 100, 150, 200});
      undone = action <= 12;
    }
    if (tool->Busy) return;
    // A creation cancelled, or a measurement ended, leaves what was there before it (unless the
    // step went on to undo or to remove a layer).
    if (((creating && cancels) || measuring) && !undone && !deleted) {
      EXPECT_EQ(v->LayersCount(), idleLayers) << what;
      EXPECT_EQ(v->Proc()->UndoCount(), idleUndo) << what;
    }
    idleLayers = v->LayersCount();
    idleUndo = v->Proc()->UndoCount();
  });
  undoAll();
  TDialogScript::Stop();
}

}  // namespace
