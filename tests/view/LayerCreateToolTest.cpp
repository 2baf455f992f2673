// The layer creation tool driven through real mouse and key messages: dragged layers and the
// smallest kept size, squares with Alt, the size hint, handlers that change the geometry, the
// background's limits, stamping, the image prompt, in-place text editing, cancelling, modes
// changed in a drag, the area measurements that leave nothing behind, and a random walk of it all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/pxsettings.h"
#include "layers/pxxLayers_text.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Messages.h"
#include "tests/common/TestSupport.h"
#include "tests/view/LayerToolTestSupport.h"
#include "view/tools/pixoranview_layercreate.h"

namespace {

class LayerCreateToolTest : public LayerToolTest {
 protected:
  // The view (W x H) in the given layer modes, its layer events recorded too.
  void Make(TPXMouseInteractLayers Modes, int32_t W = 300, int32_t H = 200) {
    MakeView(W, H);
    v->SetOnLayerNotifyEx([this](TObject*, int32_t l, TPXLayerEvent e) {
      if (e != pxlMouseOver) layerEvents.emplace_back(l, e);
    });
    if (!Modes.Empty()) v->SetMouseInteractLayers(Modes);
    PaintNow(v);
    tool = v->GetLayerCreateTool();
    ASSERT_NE(tool, nullptr);
  }
  bool Fired(TPXLayerEvent E) const {
    return std::any_of(layerEvents.begin(), layerEvents.end(), [&](const auto& p) { return p.second == E; });
  }
  TRect Box(int32_t Index) {
    TPXLayer* l = v->Layers(Index);
    return TRect(l->GetPosX(), l->GetPosY(), l->GetPosX() + l->GetWidth(), l->GetPosY() + l->GetHeight());
  }

  TPXLayerCreateInteraction* tool = nullptr;
  std::vector<std::pair<int32_t, TPXLayerEvent>> layerEvents;
};

TEST_F(LayerCreateToolTest, ModesEnableTheToolWithItsKind) {
  Make({mlCreateTextLayers});
  EXPECT_TRUE(tool->Enabled());
  EXPECT_EQ(tool->LayerKind, pxlkText);
  EXPECT_FALSE(tool->Measuring);
  v->SetMouseInteractGeneral({miMeasureEllipse});
  EXPECT_TRUE(tool->Enabled());
  EXPECT_TRUE(tool->Measuring);
  v->SetMouseInteractLayers({mlMoveLayers});
  EXPECT_FALSE(tool->Enabled());
  // The creation tool, the points tool, ..., the on-view buttons last.
  const auto at = [&](const void* T) {
    for (int32_t i = 0; i < v->ToolCount(); ++i)
      if (static_cast<const void*>(v->Tool(i)) == T) return i;
    return -1;
  };
  const int32_t create = at(tool), points = at(v->GetLayerPointsTool()), buttons = at(v->GetButtonsTool());
  EXPECT_GE(create, 0);
  EXPECT_EQ(points, create + 1);
  EXPECT_EQ(buttons, v->ToolCount() - 1);
}

TEST_F(LayerCreateToolTest, OnlyDragsOfFiveByFiveKeepTheirLayer) {
  struct {
    int32_t W, H;
    bool Kept;
  } cases[] = {{4, 40, false}, {40, 4, false}, {5, 5, true}, {60, 30, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
    Make({mlCreateShapeLayers});
    const int32_t undo = v->Proc()->UndoCount();
    ui.clear();
    layerEvents.clear();
    Drag(20, 30, 20 + c.W, 30 + c.H);
    EXPECT_FALSE(tool->Creating);
    EXPECT_EQ(Count(pxiLayerCreateStart), 1);
    if (c.Kept) {
      ASSERT_EQ(v->LayersCount(), 2);
      EXPECT_EQ(v->LayersCurrent(), 1);
      EXPECT_EQ(v->Layers(1)->Kind(), pxlkShape);
      EXPECT_EQ(Box(1), TRect(20, 30, 20 + c.W, 30 + c.H));
      EXPECT_TRUE(Fired(pxlBeginCreating));
      EXPECT_TRUE(Fired(pxlCreated));
      ASSERT_EQ(Count(pxiLayerCreateEnacted), 1);
      EXPECT_EQ(ui.back(), std::make_pair(pxiLayerCreateEnacted, 1));
      EXPECT_EQ(Count(pxiLayerCreateCanceled), 0);
      EXPECT_EQ(v->Proc()->UndoCount(), undo + 1);
      EXPECT_EQ(v->Proc()->UndoCaptions(0), "Add Shape Layer");
      TPXUndoSource source;
      int32_t code = 0;
      v->Proc()->GetUndoInfo(0, source, code);
      EXPECT_EQ(code, 115);
    } else {
      EXPECT_EQ(v->LayersCount(), 1);
      EXPECT_EQ(Count(pxiLayerCreateCanceled), 1);
      EXPECT_EQ(Count(pxiLayerCreateEnacted), 0);
      EXPECT_FALSE(Fired(pxlCreated));
      EXPECT_EQ(v->Proc()->UndoCount(), undo);
    }
    form_.reset();
    form_ = NewForm(640, 480);
  }
}

TEST_F(LayerCreateToolTest, AltSquaresTheHintShowsTheSizeAndHandlersShapeTheRubberBox) {
  Make({mlCreateShapeLayers});
  Drag(20, 30, 120, 70, {}, false);
  EXPECT_EQ(v->InteractionHintText(), "100 x 40");
  EXPECT_EQ(v->LayersCount(), 2);
  // The growing layer stays out of the layers' extent.
  EXPECT_EQ(tool->CreatingLayerIndex(), 1);
  EXPECT_EQ(v->GetLayersRect().Width, 300);
  MouseUp(v, 120, 70);
  EXPECT_EQ(v->InteractionHintText(), "");

  Drag(20, 100, 120, 140, {ssAlt});
  EXPECT_EQ(Box(2), TRect(20, 100, 60, 140));
  // Member 12 of ForcedModifiers stands for Alt.
  v->ForcedModifiers = 1 << 12;
  Drag(150, 20, 250, 60);
  v->ForcedModifiers = 0;
  EXPECT_EQ(Box(3), TRect(150, 20, 190, 60));

  // A handler halving the width: the layer and the dragged rectangle follow.
  v->OnLayerMoveSize = [](TObject*, int32_t, TPXLayerEvent e, double&, double&, double& W, double&) {
    if (e == pxlCreating) W /= 2;
  };
  Drag(20, 150, 120, 190, {}, false);
  EXPECT_EQ(tool->EndPoint.X - tool->StartPoint.X, 50);
  EXPECT_EQ(v->Layers(4)->GetWidth(), 50);
  MouseUp(v, 120, 190);
  EXPECT_EQ(Box(4), TRect(20, 150, 70, 190));
}

TEST_F(LayerCreateToolTest, TheGrowingLayerIsShownAsTheViewWillShowIt) {
  // Kinds that lay out their content (the angle's label) settle their box as it grows.
  const TPXMouseInteractLayers modes[] = {{mlCreateShapeLayers}, {mlCreateLineLayers}, {mlCreatePolylineLayers},
                                          {mlCreateAngleLayers}, {mlCreateTextLayers}};
  for (const auto& m : modes) {
    Make(m);
    SCOPED_TRACE(static_cast<int>(tool->LayerKind));
    v->SetZoom(300);
    Drag(80, 130, 10, 90, {}, false);
    ExpectShowsWholeRepaint(v, "in the drag");
    MouseUp(v, 10, 90);
    form_.reset();
    form_ = NewForm(640, 480);
  }
}

TEST_F(LayerCreateToolTest, TheBackgroundLimitsPressesAndDrags) {
  // The 300 x 200 picture sits in a 400 x 300 view: client and bitmap differ by its offset.
  Make({mlCreateShapeLayers}, 400, 300);
  v->SetLayerOptions(v->LayerOptions() + loPreventOutOfBounds);
  const auto cx = [&](int32_t X) { return v->BitmapToClientX(X); };
  const auto cy = [&](int32_t Y) { return v->BitmapToClientY(Y); };
  // A press outside layer 0 starts nothing.
  MouseDown(v, cx(0) - 10, cy(50));
  EXPECT_FALSE(tool->Creating);
  MouseUp(v, cx(0) - 10, cy(50));
  EXPECT_EQ(v->LayersCount(), 1);
  // Rightward and downward drags are cut at the right and bottom edges...
  Drag(cx(250), cy(150), cx(330), cy(240));
  ASSERT_EQ(v->LayersCount(), 2);
  EXPECT_EQ(Box(1), TRect(250, 150, 300, 200));
  // ... leftward and upward drags at the left and top edges.
  Drag(cx(40), cy(30), cx(-20), cy(-25));
  ASSERT_EQ(v->LayersCount(), 3);
  EXPECT_EQ(Box(2), TRect(0, 0, 40, 30));

  // With mlMoveLayers a press on the selectable background is left to the view.
  v->SetMouseInteractLayers({mlCreateShapeLayers, mlMoveLayers});
  Drag(cx(150), cy(100), cx(200), cy(150));
  EXPECT_EQ(v->LayersCount(), 3);
  EXPECT_EQ(Count(pxiLayerCreateStart), 2);
}

TEST_F(LayerCreateToolTest, StampModePlacesADefaultSizeLayerCentredOnTheClick) {
  Make({mlCreateShapeLayers});
  v->SetLayerOptions(v->LayerOptions() + loStampMode);
  MouseMove(v, 150, 100);
  MouseDown(v, 150, 100);
  ASSERT_EQ(v->LayersCount(), 2);
  EXPECT_EQ(Count(pxiLayerCreateEnacted), 1);
  EXPECT_EQ(Count(pxiLayerCreating), 1);
  MouseUp(v, 150, 100);
  EXPECT_EQ(Count(pxiLayerCreateEnacted), 1);
  // The stamp was drawn while the button was held, in the view's fast drawing: the release
  // shows it as a repaint does.
  ExpectShowsWholeRepaint(v, "after the release");
  TPXLayer* l = v->Layers(1);
  EXPECT_GT(l->GetWidth(), 5);
  EXPECT_GT(l->GetHeight(), 5);
  EXPECT_EQ(l->GetPosX(), 150 - l->GetWidth() / 2);
  EXPECT_EQ(l->GetPosY(), 100 - l->GetHeight() / 2);
}

TEST_F(LayerCreateToolTest, ThePromptFillsTheImageLayerOrRemovesIt) {
  TestTempDir dir;
  const std::string png = dir.File("wide.png");
  // A 60 x 30 picture written by Pillow.
  ASSERT_TRUE(ToolExists("/usr/bin/python3"));
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import sys; from PIL import Image; Image.new('RGB', (60, 30), (200, 10, 20)).save(sys.argv[1])",
                     png},
                    dir.File("out")),
            0);
  Make({mlCreateImageLayers});
  v->SetLayerOptions(v->LayerOptions() + loAutoPromptForImage);
  TDialogScript::Start();
  TDialogScript::Push(TDialogAnswer::ChooseFiles({png}));
  const int32_t undo = v->Proc()->UndoCount();
  Drag(20, 20, 120, 120);
  ASSERT_EQ(TDialogScript::Pending(), 0u);
  ASSERT_EQ(v->LayersCount(), 2);
  TPXBitmap* b = v->Layers(1)->GetBitmap();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width(), 60);
  EXPECT_EQ(b->Height(), 30);
  EXPECT_EQ(b->GetPixelRGB(5, 5).r, 200);
  // Fitted to 2:1 inside the dragged 100 x 100 box, centred.
  EXPECT_EQ(Box(1), TRect(20, 45, 120, 95));
  EXPECT_EQ(v->Proc()->UndoCount(), undo + 1);
  EXPECT_EQ(Count(pxiLayerCreateEnacted), 1);

  // Cancelling the prompt takes the layer and its undo entry back.
  TDialogScript::Push(TDialogAnswer::Cancelled());
  Drag(150, 20, 250, 120);
  EXPECT_EQ(v->LayersCount(), 2);
  EXPECT_EQ(v->Proc()->UndoCount(), undo + 1);
  EXPECT_EQ(Count(pxiLayerCreateCanceled), 1);

  // A file that does not load leaves the new layer empty, without an exception.
  TDialogScript::Push(TDialogAnswer::ChooseFiles({dir.File("missing.png")}));
  Drag(150, 20, 250, 120);
  ASSERT_EQ(v->LayersCount(), 3);
  EXPECT_EQ(v->Layers(2)->GetBitmap()->Width(), 0);
  EXPECT_TRUE(Reports().empty()) << (Reports().empty() ? "" : Reports().front());
  TDialogScript::Stop();
}

TEST_F(LayerCreateToolTest, ACreationCancelledWhileMessagesRunBeforeThePromptEndsThere) {
  Make({mlCreateImageLayers});
  v->SetLayerOptions(v->LayerOptions() + loAutoPromptForImage);
  TDialogScript::Start();
  // Esc arrives among the messages handled between the release and the prompt.
  v->SetOnMouseUp([&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
    Application()->QueueCall([&] { v->Perform(CN_KEYDOWN, VK_ESCAPE, 0); });
  });
  const int32_t undo = v->Proc()->UndoCount();
  Drag(20, 20, 120, 120);
  const auto shown = TDialogScript::Shown();
  TDialogScript::Stop();
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(v->LayersCount(), 1);
  EXPECT_EQ(v->Proc()->UndoCount(), undo);
  EXPECT_EQ(Count(pxiLayerCreateCanceled), 1);
  EXPECT_EQ(Count(pxiLayerCreateEnacted), 0);
  EXPECT_FALSE(Fired(pxlCreated));
}

TEST_F(LayerCreateToolTest, NewTextLayersAreEditedInPlace) {
  Make({mlCreateTextLayers});
  v->SetLayerOptions(v->LayerOptions() + loAutoTextEditing);
  Drag(20, 20, 160, 60);
  Pump();
  ASSERT_EQ(v->LayersCount(), 2);
  EXPECT_EQ(v->EditingTextLayer, 1);
}

TEST_F(LayerCreateToolTest, EscDeleteAndForeignChangesCancel) {
  Make({mlCreateShapeLayers});
  // A layer made before stays through all of it, Delete included.
  v->LayersAdd(pxlkShape, 200, 150, 30, 30);
  const int32_t undo = v->Proc()->UndoCount();
  int layerChanges = 0;
  v->SetOnImageChangeEx([&](TObject*, int32_t Source) { layerChanges += Source == 3; });
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    Drag(20, 20, 120, 120, {}, false);
    ASSERT_EQ(v->LayersCount(), 3);
    // The growing layer reports no changes.
    EXPECT_EQ(layerChanges, 0);
    if (step == 0) Press(VK_ESCAPE);
    else if (step == 1) Press(VK_DELETE);
    // With Alt held the key reaches the view's shortcuts before the tools.
    else if (step == 2) Press(VK_DELETE, "", {ssAlt});
    else v->ImageChange(0);
    EXPECT_EQ(v->LayersCount(), 2);
    EXPECT_EQ(v->Proc()->UndoCount(), undo);
    MouseUp(v, 120, 120);
    EXPECT_EQ(v->LayersCount(), 2);
    EXPECT_EQ(Count(pxiLayerCreateCanceled), step + 1);
  }
  // Without a creation Delete removes the current layer as before.
  Press(VK_DELETE);
  EXPECT_EQ(v->LayersCount(), 1);
}

TEST_F(LayerCreateToolTest, ModesChangedInADragLeaveNoHalfMadeCreationBehind) {
  struct {
    const char* Name;
    TPXMouseInteract General;
    TPXMouseInteractLayers Layers;  // the modes set while the button is held
    bool Measure;                   // the drag measures
    bool Kept;
  } cases[] = {{"creating, the tool switched off", {}, {mlMoveLayers}, false, true},
               {"measuring, the tool switched off", {}, {mlMoveLayers}, true, false},
               {"measuring, then creating", {}, {mlCreateShapeLayers}, true, false},
               {"a shape, then image layers", {}, {mlCreateImageLayers}, false, true},
               {"creating, then measuring", {miMeasureRect}, {}, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Make({mlCreateShapeLayers});
    // A prompt would fill an image layer only.
    v->SetLayerOptions(v->LayerOptions() + loAutoPromptForImage);
    if (c.Measure) v->SetMouseInteractGeneral({miMeasureRect});
    const int32_t undo = v->Proc()->UndoCount();
    TDialogScript::Start();
    Drag(20, 30, 120, 90, {}, false);
    ASSERT_EQ(v->LayersCount(), 2);
    if (c.Layers.Empty()) v->SetMouseInteractGeneral(c.General);
    else v->SetMouseInteractLayers(c.Layers);
    MouseUp(v, 120, 90);
    Pump();
    EXPECT_TRUE(TDialogScript::Shown().empty());
    TDialogScript::Stop();
    EXPECT_EQ(v->LayersCount(), c.Kept ? 2 : 1);
    EXPECT_EQ(v->Proc()->UndoCount(), undo + (c.Kept ? 1 : 0));
    if (c.Kept) {
      EXPECT_EQ(v->Layers(1)->Kind(), pxlkShape);
      EXPECT_EQ(Box(1), TRect(20, 30, 120, 90));
    }
    // The window settles after the drag's fast drawing.
    ExpectShowsWholeRepaint(v, "after the release");
    // Back in a creation mode, Esc has nothing to take back.
    v->SetMouseInteractLayers({mlCreateShapeLayers});
    Press(VK_ESCAPE);
    EXPECT_EQ(v->LayersCount(), c.Kept ? 2 : 1);
    EXPECT_EQ(v->Proc()->UndoCount(), undo + (c.Kept ? 1 : 0));
    EXPECT_EQ(tool->CreatingLayerIndex(), -1);
    form_.reset();
    form_ = NewForm(640, 480);
  }
}

TEST_F(LayerCreateToolTest, AreaMeasurementsReportAndLeaveNothing) {
  struct {
    TPXMouseInteractItems Mode;
    double Zoom;
    TPXMeasureKind Kind;
    int32_t BorderWidth, FontHeight;
    double Area;  // of the 80 x 60 client pixels dragged, in picture pixels
  } cases[] = {{miMeasureRect, 50, pxmRectArea, 4, 36, 160 * 120},
               {miMeasureEllipse, 400, pxmEllipseArea, 1, 5, M_PI * 10 * 7.5},
               {miMeasureRect, 100, pxmRectArea, 2, 18, 80 * 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Zoom);
    Make({});
    // An older entry that must stay the newest.
    v->LayersAdd(pxlkShape, 5, 5, 20, 20);
    v->Proc()->StoreUndoState("Earlier", pxuObjectsAndLayers, true, 0);
    const int32_t undo = v->Proc()->UndoCount();
    v->SetMouseInteractGeneral({c.Mode});
    v->SetZoom(c.Zoom);
    PaintNow(v);
    std::vector<TPXMeasureKind> kinds;
    int32_t border = 0, font = 0;
    double area = 0;
    v->OnMeasure = [&](TObject*, TPXMeasureKind k, TPXLayer* l, double Value, TPXUnits& Units) {
      kinds.push_back(k);
      area = Value;
      auto* t = dynamic_cast<TPXTextLayer*>(l);
      ASSERT_NE(t, nullptr);
      EXPECT_TRUE(t->IsRuler());
      border = t->BorderWidth();
      font = t->Font()->Height();
      Units = pxuPixels;
    };
    Drag(10, 10, 90, 70, {}, false);
    EXPECT_EQ(v->LayersCount(), 3);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), c.Kind);
    EXPECT_EQ(border, c.BorderWidth);
    EXPECT_EQ(font, c.FontHeight);
    EXPECT_NEAR(area, c.Area, c.Area * 0.02);
    EXPECT_GT(Count(pxiMeasuringArea), 0);
    MouseUp(v, 90, 70);
    EXPECT_EQ(v->LayersCount(), 2);
    EXPECT_EQ(v->Proc()->UndoCount(), undo);
    EXPECT_EQ(v->Proc()->UndoCaptions(0), "Earlier");
    EXPECT_EQ(Count(pxiLayerCreateCanceled), 0);
    EXPECT_EQ(Count(pxiLayerCreateStart), 0);
    form_.reset();
    form_ = NewForm(640, 480);
    ui.clear();
  }
}

// A random walk of creating layers: drags of every size, under the kept 5 x 5 too, in every
// creation mode and both area measurements, with and without Alt; stamping; the background's
// limits; the image prompt answered with a file or cancelled; new text edited in place; Escape
// and Delete in a drag; the mode switched between drags and during one; undo and redo, zoom,
// scroll and hover. After every step, and at each move of a drag, the window must show what a
// repaint of the whole view shows. No step leaves a drag, a hint or a growing layer behind; a
// finished drag adds the layer it kept and no other; the layers are the same whenever undo and
// redo come back to the same entry; and undoing everything gives back the picture alone.
TEST_F(LayerCreateToolTest, ARandomWalkOfCreatingLayersRepaintsAsTheWholeView) {
  TestTempDir dir;
  const std::string image = SaveDcx(dir, 1, 60, 30);
  struct TMode {
    TPXMouseInteract General;
    TPXMouseInteractLayers Layers;
  };
  const TMode modes[] = {{{}, {mlCreateShapeLayers}},
                         {{}, {mlCreateImageLayers}},
                         {{}, {mlCreateLineLayers}},
                         {{}, {mlCreatePolylineLayers}},
                         {{}, {mlCreateAngleLayers}},
                         {{}, {mlCreateTextLayers}},
                         {{}, {mlCreateShapeLayers, mlMoveLayers, mlResizeLayers}},
                         {{miMeasureRect}, {}},
                         {{miMeasureEllipse}, {}},
                         {{}, {mlMoveLayers, mlResizeLayers}}};
  const TPXLayerOption options[] = {loStampMode, loPreventOutOfBounds, loAutoPromptForImage, loAutoTextEditing};
  // Straight from one mode to the next, as an application's buttons switch them.
  const auto setMode = [&](const TMode& M) {
    if (M.Layers.Empty()) v->SetMouseInteractGeneral(M.General);
    else v->SetMouseInteractLayers(M.Layers);
  };
  std::vector<uint8_t> background;
  const auto backgroundBytes = [&] {
    TPXBitmap* b = v->Layers(0)->GetBitmap();
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < b->Height(); ++y)
      bytes.insert(bytes.end(), b->Scanline(y), b->Scanline(y) + b->RowLen());
    return bytes;
  };
  // The layer count seen at each undo position (-1: not seen).
  std::vector<int32_t> countAt;
  TDialogScript::Start();
  const auto begin = [&] {
    form_.reset();
    form_ = NewForm(640, 480);
    Make({mlCreateShapeLayers}, 260, 190);
    v->SetScrollBars(ssBoth);
    v->GetPXBitmap()->Assign(Gradient(220, 150).get());
    v->Update();
    v->Proc()->SetUndoLimit(1000);
    PaintNow(v);
    background = backgroundBytes();
    countAt.assign(v->Proc()->UndoCount() + 1, -1);
    countAt.back() = v->LayersCount();
  };
  const auto step = [&](const TPick& pick, std::string& what) {
    // Undo comes more often as layers pile up: every check composes them all afresh.
    const int32_t action = v->LayersCount() > 6 && pick(0, 1) == 0 ? 8 : pick(0, 13);
    const int32_t undoBefore = v->Proc()->UndoCount(), layersBefore = v->LayersCount();
    bool undoRedo = false;
    int32_t added = -1;  // what the step must add, -1 when not known
    ui.clear();
    if (action <= 5) {
      const bool alt = pick(0, 3) == 0, small = pick(0, 2) == 0;
      const TPXLayerOptions opts = v->LayerOptions();
      const bool measuring = tool->Measuring;
      // The prompt's answer, ready for a stamp that asks at the press.
      const bool prompted = tool->LayerKind == pxlkImage && opts.Contains(loAutoPromptForImage);
      const bool chosen = prompted && pick(0, 2) > 0;
      if (prompted) TDialogScript::Push(chosen ? TDialogAnswer::ChooseFiles({image}) : TDialogAnswer::Cancelled());
      // The window is checked once the tool took the press and drew (with the button held a
      // repaint is the view's fast drawing, which a press the tool left alone did not show).
      const TPoint p = WalkDrag(v, pick, 3, small ? TPoint(4, 4) : TPoint(80, 60), what,
                                alt ? TShiftState{ssAlt} : TShiftState{}, [&] { return !ui.empty(); });
      ASSERT_FALSE(HasFatalFailure());
      if (alt) what += " with Alt";
      if (prompted) what += chosen ? ", the image chosen" : ", the prompt cancelled";
      const bool started = measuring ? tool->Creating : Count(pxiLayerCreateStart) == 1;
      const TDPoint from = tool->StartPoint;
      bool kept = !measuring && (chosen || !prompted);
      if (tool->Creating && pick(0, 5) == 0) {
        const bool escape = pick(0, 1) == 0;
        what += escape ? ", Escape" : ", Delete";
        Press(escape ? VK_ESCAPE : VK_DELETE);
        ExpectShowsWholeRepaint(v, what);
        ASSERT_FALSE(HasFatalFailure());
        kept = false;
      }
      const bool switched = pick(0, 7) == 0;
      if (switched) {
        const int32_t m = pick(0, static_cast<int32_t>(std::size(modes)) - 1);
        what += ", mode " + std::to_string(m);
        setMode(modes[m]);
        if (!ui.empty()) ExpectShowsWholeRepaint(v, what);
        ASSERT_FALSE(HasFatalFailure());
      }
      what += ", release at " + std::to_string(p.X) + "," + std::to_string(p.Y);
      MouseUp(v, p.X, p.Y);
      Pump();
      if (TDialogScript::Pending() > 0) {
        TDialogScript::Stop();
        TDialogScript::Start();
      }
      // The drag rectangle in picture pixels, a square with Alt.
      int32_t w = std::abs(v->ClientToBitmapX(p.X) - v->ClientToBitmapX(Round32(from.X)));
      int32_t h = std::abs(v->ClientToBitmapY(p.Y) - v->ClientToBitmapY(Round32(from.Y)));
      if (alt) w = h = std::min(w, h);
      if (!started) added = 0;
      else if (!switched) added = kept && (opts.Contains(loStampMode) || (w >= 5 && h >= 5)) ? 1 : 0;
    } else if (action == 6) {
      const int32_t m = pick(0, static_cast<int32_t>(std::size(modes)) - 1);
      what = "mode " + std::to_string(m);
      setMode(modes[m]);
    } else if (action == 7) {
      const TPXLayerOption o = options[pick(0, static_cast<int32_t>(std::size(options)) - 1)];
      const bool on = !v->LayerOptions().Contains(o);
      what = std::string(on ? "option on " : "option off ") + std::to_string(static_cast<int32_t>(o));
      v->SetLayerOptions(on ? v->LayerOptions() + o : v->LayerOptions() - o);
    } else {
      const TWalkStep steps[] = {wsUndoRedo, wsUndoRedo, wsZoom, wsScroll, wsHover, wsHover};
      undoRedo = action <= 9;
      what = WalkStep(v, steps[action - 8], pick, {50, 100, 150, 200});
    }
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(tool->Creating) << what;
    EXPECT_EQ(tool->CreatedLayer, -1) << what;
    EXPECT_EQ(v->InteractionHintText(), "") << what;
    const int32_t undo = v->Proc()->UndoCount(), layers = v->LayersCount();
    if (added >= 0) {
      EXPECT_EQ(layers, layersBefore + added) << what;
    }
    if (undoRedo) {
      ASSERT_LT(undo, static_cast<int32_t>(countAt.size())) << what;
      if (countAt[undo] >= 0) {
        EXPECT_EQ(layers, countAt[undo]) << what;
      }
    } else if (undo != undoBefore || layers != layersBefore) {
      EXPECT_NE(undo, undoBefore) << what << ": the layers changed without an undo entry";
      countAt.resize(undo + 1, -1);
      countAt[undo] = layers;
    }
  };
  for (uint32_t seed : {2u, 5u, 9u}) {
    begin();
    Walk(v, {seed}, 60, [] {}, step);
    if (HasFatalFailure()) break;
    SCOPED_TRACE(seed);
    if (v->EditingTextLayer >= 0) v->EndTextEditing(true);
    while (v->Proc()->CanUndo()) v->Proc()->Undo(true);
    EXPECT_EQ(v->LayersCount(), 1);
    EXPECT_TRUE(backgroundBytes() == background);
  }
  TDialogScript::Stop();
}

}  // namespace
