// The fill tool (colour fill, alpha fill, colour picker) and the rotate tool driven through the
// view; the engine's own fill and rotation on a copy are the reference.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "layers/pxxLayers.h"
#include "proc/pixoranproc.h"
#include "tests/proc/ProcOracle.h"
#include "tests/view/ViewTestSupport.h"
#include "view/tools/pixoranview_brush.h"
#include "view/tools/pixoranview_fillrotate.h"
#include "view/pixoranview_selection.h"

namespace {

using TEventLog = std::vector<std::pair<TPXUserInteractionEvent, int32_t>>;

class ToolTest : public ViewTest {
 protected:
  void Start(TPXMouseInteract Modes, std::unique_ptr<TPXBitmap> Picture) {
    view = NewView(400, 300);
    view->GetPXBitmap()->Assign(Picture.get());
    view->SetLayerOptions(view->LayerOptions() + loAutoUndoChangesByUser);
    view->Proc()->SetAutoUndo(true);
    view->SetMouseInteractGeneral(Modes);
    view->SetOnUserInteraction([this](TObject*, TPXUserInteractionEvent e, int32_t i) { events.emplace_back(e, i); });
    view->Update();
    PaintNow(view);
    ox = view->BitmapToClientX(0, false);
    oy = view->BitmapToClientY(0, false);
  }
  int32_t Count(TPXUserInteractionEvent E) const {
    int32_t n = 0;
    for (const auto& e : events) n += e.first == E;
    return n;
  }
  // The picture as the engine leaves it after Op on a copy of Source.
  template <class F>
  static std::unique_ptr<TPXBitmap> Expected(TPXBitmap* Source, F Op) {
    auto copy = TPXBitmap::CreateCopy(Source);
    auto proc = TPixoranProc::CreateForBitmap(copy.get());
    Op(proc.get());
    return copy;
  }

  TPixoranView* view = nullptr;
  TEventLog events;
  int32_t ox = 0, oy = 0;
};

// Three bands: x < 40 grey 100, 40..59 eight levels brighter in red, from 60 far brighter.
std::unique_ptr<TPXBitmap> Bands() {
  auto b = TPXBitmap::CreateAllocated(100, 80, px24RGB);
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      TRGB* p = reinterpret_cast<TRGB*>(b->Scanline(y)) + x;
      p->r = x < 40 ? 100 : x < 60 ? 108 : 200;
      p->g = p->b = 100;
    }
  return b;
}

// Flat blocks of 20 x 15 whose colours differ by small and large steps, so that the fill tool's
// tolerances reach different regions; with Alpha the blocks also differ in alpha.
std::unique_ptr<TPXBitmap> Blocks(int32_t Width, int32_t Height, bool Alpha) {
  auto b = TPXBitmap::CreateAllocated(Width, Height, px24RGB);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      const int32_t bx = x / 20, by = y / 15;
      reinterpret_cast<TRGB*>(b->Scanline(y))[x] =
          TRGB{uint8_t(200 - by * 25), uint8_t(90 + bx % 2 * 60), uint8_t(40 + (bx * 7 + by * 13) % 9 * 4)};
      if (Alpha) b->GetAlphaChannel()->Scanline(y)[x] = uint8_t((bx + by) % 3 * 100 + 55);
    }
  return b;
}

// The same pixels and the same alpha channel, or the same lack of one.
bool SamePicture(TPXBitmap* A, TPXBitmap* B) {
  if (!SamePixels(A, B) || A->HasAlphaChannel() != B->HasAlphaChannel()) return false;
  return !A->HasAlphaChannel() || SamePixels(A->PeekAlphaChannel(), B->PeekAlphaChannel());
}

}  // namespace

TEST_F(ToolTest, FillsOnAnyReleaseOverThePictureAndRestoreTheEngineSettings) {
  Start({miColorFill}, Bands());
  TPXFillToolInteraction* fill = view->GetFillTool();
  ASSERT_TRUE(fill->Enabled());
  fill->FillColor = clRed;
  TPixoranProc* proc = view->Proc();
  proc->SetFillSampleSize(5);
  TPXBitmap* b = view->GetPXBitmap();

  // A right-button release fills only the first band.
  auto want = Expected(b, [](TPixoranProc* p) { p->FloodFill(10, 10, TColorToRGB(clRed), TPXTolerance(0)); });
  MouseDown(view, ox + 10, oy + 10, mbRight);
  MouseUp(view, ox + 10, oy + 10, mbRight);
  EXPECT_TRUE(SamePixels(b, want.get()));
  EXPECT_EQ(b->GetPixelRGB(40, 10).r, 108);
  EXPECT_EQ(events.back(), std::make_pair(pxiColorFill, static_cast<int32_t>(clRed)));
  EXPECT_EQ(proc->FillSampleSize(), 5);
  EXPECT_FALSE(proc->FillGrow());

  // Shift: tolerance + 10 and one pixel of growth, into the far band's first column only.
  b->Assign(Bands().get());
  MouseDown(view, ox + 10, oy + 10, mbLeft, {ssShift});
  MouseUp(view, ox + 10, oy + 10, mbLeft, {ssShift});
  EXPECT_EQ(b->GetPixelRGB(50, 10).r, 255);
  EXPECT_EQ(b->GetPixelRGB(60, 10).g, 0);
  EXPECT_EQ(b->GetPixelRGB(61, 10).r, 200);
  EXPECT_EQ(proc->FillSampleSize(), 5);
  EXPECT_FALSE(proc->FillGrow());

  // Outside the picture: not taken, nothing filled.
  b->Assign(Bands().get());
  EXPECT_FALSE(fill->MouseUp(mbLeft, {}, view->BitmapToClientX(150, false), oy + 10));

  // A fill that raises still restores both settings.
  view->SetOnImageChange([](TObject*) { throw Exception("refused"); });
  Reports().clear();
  MouseDown(view, ox + 10, oy + 10, mbLeft, {ssShift});
  MouseUp(view, ox + 10, oy + 10, mbLeft, {ssShift});
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_EQ(proc->FillSampleSize(), 5);
  EXPECT_FALSE(proc->FillGrow());
  view->SetOnImageChange({});

  // Alpha fill writes FillAlpha over the connected region.
  view->SetMouseInteractGeneral({miAlphaFill});
  EXPECT_EQ(fill->FillMode(), 1);
  fill->FillAlpha = 40;
  b->Assign(Bands().get());
  MouseDown(view, ox + 70, oy + 10);
  MouseUp(view, ox + 70, oy + 10);
  ASSERT_NE(b->PeekAlphaChannel(), nullptr);
  EXPECT_EQ(b->PeekAlphaChannel()->Scanline(5)[80], 40);
  EXPECT_EQ(b->PeekAlphaChannel()->Scanline(5)[10], 255);
  EXPECT_EQ(events.back(), std::make_pair(pxiAlphaFill, 40));
}

TEST_F(ToolTest, FillHitsTheClickedPixelOfAPlacedLayer) {
  Start({miColorFill}, Bands());
  auto blue = TPXBitmap::CreateAllocated(40, 30, px24RGB);
  blue->Fill(static_cast<double>(clBlue));
  const int32_t index = view->LayersAppend(pxlkImage, 50, 40, 0, 0, blue.get(), true, false, false, true);
  view->SetLayersCurrent(index);
  view->Update();
  PaintNow(view);
  view->GetFillTool()->FillColor = clLime;
  // A one-pixel island of another colour at layer pixel (5, 5), clicked on the screen.
  TPXBitmap* lb = view->GetPXBitmap();
  reinterpret_cast<TRGB*>(lb->Scanline(5))[5] = TColorToRGB(clYellow);
  MouseDown(view, view->BitmapToClientX(55, false), view->BitmapToClientY(45, false));
  MouseUp(view, view->BitmapToClientX(55, false), view->BitmapToClientY(45, false));
  EXPECT_EQ(lb->GetPixelRGB(5, 5).g, 255);
  EXPECT_EQ(lb->GetPixelRGB(5, 5).r, 0);
  EXPECT_EQ(lb->GetPixelRGB(6, 5).b, 255);
}

TEST_F(ToolTest, PickerHandsTheColourToEachChosenReceiver) {
  auto picture = Bands();
  reinterpret_cast<TRGB*>(picture->Scanline(10))[10] = TRGB{30, 200, 10};  // b, g, r
  Start({miColorPicker}, std::move(picture));
  TPXFillToolInteraction* fill = view->GetFillTool();
  EXPECT_EQ(fill->FillMode(), 2);
  const TColor pc = static_cast<TColor>(RGB(10, 200, 30));
  const int32_t shape = view->LayersAppend(pxlkShape, 200, 100, 50, 40, nullptr, false, false, false, false);
  TPXLayer* layer = view->Layers(shape);
  const TColor sentinel = 0x123456;

  struct Row {
    uint32_t Targets;
    int32_t Current;
  };
  for (const Row row : {Row{pxptBackground, 0}, {pxptChromaKey, 0}, {pxptFillColor, 0}, {pxptBrushColor, 0}, {pxptRotateBackground, 0},
                        {pxptLayerBorder, 1}, {pxptLayerFill, 1}, {pxptLayerBorder | pxptLayerFill, 0}, {0, 0}}) {
    view->SetLayersCurrent(row.Current ? shape : 0);
    view->SetBackground(sentinel);
    view->ChromaKeyOptions()->KeyColor = sentinel;
    fill->FillColor = sentinel;
    view->GetBrushTool()->BrushColor = sentinel;
    view->GetRotateTool()->RotateBackground = sentinel;
    layer->SetBorderColor(sentinel);
    layer->SetFillColor(sentinel);
    view->Layers(0)->SetBorderColor(sentinel);
    view->Layers(0)->SetFillColor(sentinel);
    fill->PickerTargets = row.Targets;
    MouseMove(view, ox + 10, oy + 10);
    events.clear();
    MouseDown(view, ox + 10, oy + 10);
    MouseUp(view, ox + 10, oy + 10);
    const auto got = [&](uint32_t Flag) { return (row.Targets & Flag) && (Flag < pxptLayerBorder || row.Current) ? pc : sentinel; };
    EXPECT_EQ(view->Background(), got(pxptBackground)) << row.Targets;
    EXPECT_EQ(view->ChromaKeyOptions()->KeyColor, got(pxptChromaKey)) << row.Targets;
    EXPECT_EQ(fill->FillColor, got(pxptFillColor)) << row.Targets;
    EXPECT_EQ(view->GetBrushTool()->BrushColor, got(pxptBrushColor)) << row.Targets;
    EXPECT_EQ(view->GetRotateTool()->RotateBackground, got(pxptRotateBackground)) << row.Targets;
    EXPECT_EQ(layer->BorderColor(), got(pxptLayerBorder)) << row.Targets;
    EXPECT_EQ(layer->FillColor(), got(pxptLayerFill)) << row.Targets;
    EXPECT_EQ(view->Layers(0)->BorderColor(), sentinel);
    EXPECT_EQ(view->Layers(0)->FillColor(), sentinel);
    EXPECT_EQ(events, (TEventLog{{pxiColorPickerClick, pc}})) << row.Targets;
  }

  // Hovering reports the colour under the pointer with the picker cursor; the fills show theirs.
  view->SetLayersCurrent(0);
  MouseMove(view, ox + 30, oy + 30);
  events.clear();
  MouseMove(view, ox + 10, oy + 10);
  EXPECT_EQ(events, (TEventLog{{pxiColorPickerHover, pc}}));
  EXPECT_EQ(view->Cursor(), 1798);
  view->SetMouseInteractGeneral({miColorFill});
  MouseMove(view, ox + 20, oy + 20);
  EXPECT_EQ(view->Cursor(), 1799);
}

TEST_F(ToolTest, RotateKeysTurnFlipAndCancelToTheUntouchedPicture) {
  Start({miRotateTool}, Gradient(120, 80));
  TPXRotateToolInteraction* rotate = view->GetRotateTool();
  auto original = TPXBitmap::CreateCopy(view->GetPXBitmap());
  const int32_t undo = view->Proc()->UndoCount();

  Press(VK_LEFT);
  EXPECT_EQ(rotate->RotateAngle, -90);
  auto want = Expected(original.get(), [](TPixoranProc* p) { p->Rotate(-90, 0, -1); });
  EXPECT_TRUE(SamePixels(view->GetPXBitmap(), want.get()));
  EXPECT_EQ(events, (TEventLog{{pxiRotateStart, 0}, {pxiRotating, -90}, {pxiRotateEnd, 0}}));
  Press(VK_RIGHT);
  Press(VK_RIGHT);
  EXPECT_EQ(rotate->RotateAngle, 90);
  Press(VK_UP);
  EXPECT_TRUE(rotate->Flipped);
  EXPECT_EQ(events.back(), std::make_pair(pxiFlipped, 0));
  want = Expected(original.get(), [](TPixoranProc* p) {
    p->Flip(1);
    p->Rotate(270, 0, -1);
  });
  EXPECT_TRUE(SamePixels(view->GetPXBitmap(), want.get()));
  rotate->SetRotateAngle(190);
  EXPECT_EQ(rotate->RotateAngle, -170);

  // The whole series is one "Rotate" entry.
  EXPECT_EQ(view->Proc()->UndoCount(), undo + 1);
  EXPECT_EQ(view->Proc()->UndoCaptions(0), "Rotate");
  TPXUndoSource source;
  int32_t code = 0;
  view->Proc()->GetUndoInfo(0, source, code);
  EXPECT_EQ(code, 84);

  // Esc gives the untouched bytes back; a second Esc does nothing.
  events.clear();
  Press(VK_ESCAPE);
  Press(VK_ESCAPE);
  EXPECT_TRUE(SamePixels(view->GetPXBitmap(), original.get()));
  EXPECT_EQ(view->GetPXBitmap()->PeekAlphaChannel() != nullptr, original->PeekAlphaChannel() != nullptr);
  EXPECT_EQ(Count(pxiRotateCanceled), 1);

  // Turning back to 0 also restores the bytes; disabling keeps a turn.
  Press(VK_RIGHT);
  Press(VK_LEFT);
  EXPECT_TRUE(SamePixels(view->GetPXBitmap(), original.get()));
  Press(VK_RIGHT);
  view->SetMouseInteractGeneral({});
  EXPECT_FALSE(rotate->Enabled());
  EXPECT_EQ(view->GetPXBitmap()->Width(), 80);
  EXPECT_EQ(rotate->SavedBitmap, nullptr);

  // With CropAfterRotate the entry is "Rotate and Crop" (85).
  view->SetMouseInteractGeneral({miRotateTool});
  rotate->CropAfterRotate = true;
  Press(VK_RIGHT);
  view->Proc()->GetUndoInfo(0, source, code);
  EXPECT_EQ(view->Proc()->UndoCaptions(0), "Rotate and Crop");
  EXPECT_EQ(code, 85);
}

TEST_F(ToolTest, RotateStartsAfreshForAnotherPictureOrAForeignChange) {
  Start({miRotateTool}, Gradient(120, 80));
  TPXRotateToolInteraction* rotate = view->GetRotateTool();
  Press(VK_LEFT);
  // Someone else changes the picture: it becomes the new starting point.
  reinterpret_cast<TRGB*>(view->GetPXBitmap()->Scanline(3))[4] = TRGB{1, 2, 3};
  auto turned = TPXBitmap::CreateCopy(view->GetPXBitmap());
  view->ImageChange(2);
  EXPECT_EQ(rotate->RotateAngle, 0);
  Press(VK_LEFT);
  Press(VK_ESCAPE);
  EXPECT_TRUE(SamePixels(view->GetPXBitmap(), turned.get()));

  // Another layer current: its own picture turns, not layer 0's saved copy.
  Press(VK_LEFT);
  auto layerPicture = Gradient(60, 40);
  const int32_t index = view->LayersAppend(pxlkImage, 10, 10, 0, 0, layerPicture.get(), true, false, false, true);
  view->SetLayersCurrent(index);
  ASSERT_NE(view->GetPXBitmap(), view->Layers(0)->GetBitmap());
  Press(VK_RIGHT);
  auto want = Expected(layerPicture.get(), [](TPixoranProc* p) { p->Rotate(90, 0, -1); });
  EXPECT_TRUE(SamePixels(view->GetPXBitmap(), want.get()));
  Press(VK_ESCAPE);
  EXPECT_TRUE(SamePixels(view->GetPXBitmap(), layerPicture.get()));
}

// A layer's turn is reported as a change of the layer once it is done: that report of the tool's
// own turn keeps the saved copy, so that the next turn or a flip starts from it and Esc gives the
// layer's picture back.
TEST_F(ToolTest, TheReportOfALayersOwnTurnKeepsTheSavedCopy) {
  Start({miRotateTool}, Gradient(120, 80));
  TPXRotateToolInteraction* rotate = view->GetRotateTool();
  auto layerPicture = Gradient(60, 40);
  const int32_t index = view->LayersAppend(pxlkImage, 10, 10, 0, 0, layerPicture.get(), true, false, false, true);
  view->SetLayersCurrent(index);
  for (const bool crop : {false, true}) {
    SCOPED_TRACE(crop ? "turned and cropped" : "turned");
    rotate->CropAfterRotate = crop;
    rotate->KeyStep = 30;
    Press(VK_LEFT);
    Pump();
    EXPECT_EQ(rotate->RotateAngle, -30);
    Press(VK_UP);
    Pump();
    EXPECT_TRUE(rotate->Flipped);
    EXPECT_EQ(rotate->RotateAngle, -30);
    Press(VK_ESCAPE);
    EXPECT_TRUE(SamePixels(view->GetPXBitmap(), layerPicture.get()));
  }
}

TEST_F(ToolTest, TurnsOfAOneBitPictureStartFromTheSavedCopy) {
  auto picture = TPXBitmap::CreateAllocated(61, 41, px1g);
  for (int32_t y = 0; y < 41; ++y)
    for (int32_t x = 0; x < 61; ++x)
      if ((x * 7 + y * 3) % 5 < 2) picture->Scanline(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  auto original = TPXBitmap::CreateCopy(picture.get());
  Start({miRotateTool}, std::move(picture));
  TPXRotateToolInteraction* rotate = view->GetRotateTool();
  for (int32_t a : {7, 33, -90, 180, 12, -45, 90, 3, -170, 61}) rotate->SetRotateAngle(a);
  rotate->SetRotateAngle(0);
  EXPECT_TRUE(SamePixels(view->GetPXBitmap(), original.get()));
}

TEST_F(ToolTest, DraggingPreviewsOnTheTimerAndFinishesInQuality) {
  Start({miRotateTool}, Gradient(120, 80));
  TPXRotateToolInteraction* rotate = view->GetRotateTool();
  rotate->RotateQuality = 2;
  auto original = TPXBitmap::CreateCopy(view->GetPXBitmap());
  int32_t passes = 0;
  view->SetOnImageChange([&](TObject*) { ++passes; });

  // Left of and below the centre, a drag to the right turns by a degree per pixel; Shift snaps
  // to 15 toward zero.
  const int32_t x = 100, y = 250;
  MouseDown(view, x, y);
  for (int32_t i = 1; i <= 10; ++i) MouseMove(view, x + 2 * i, y);
  EXPECT_EQ(rotate->RotateAngle, 20);
  EXPECT_EQ(view->InteractionHintText(), "20°");
  EXPECT_EQ(passes, 0);
  AdvanceTime(10);
  Pump();
  EXPECT_EQ(passes, 1);
  const TColor background = view->Proc()->Background();
  auto want = Expected(original.get(), [=](TPixoranProc* p) { p->Rotate(20, 0, background); });
  EXPECT_TRUE(SamePixels(view->GetPXBitmap(), want.get()));
  MouseMove(view, x + 29, y, {ssShift});
  EXPECT_EQ(rotate->RotateAngle, 15);
  MouseMove(view, x + 31, y);
  EXPECT_EQ(rotate->RotateAngle, 31);
  MouseUp(view, x + 31, y);
  EXPECT_EQ(events.back(), std::make_pair(pxiRotateEnd, 0));
  EXPECT_EQ(view->InteractionHintText(), "");
  want = Expected(original.get(), [=](TPixoranProc* p) { p->Rotate(31, 2, background); });
  EXPECT_TRUE(SamePixels(view->GetPXBitmap(), want.get()));
  view->SetOnImageChange({});
}

// The angle's label follows the pointer and goes at the release, also in a drag too short to
// change the angle.
TEST_F(ToolTest, ADragShowsItsAngleLabelOnTheWindowUntilTheRelease) {
  Start({miRotateTool}, Gradient(120, 80));
  view->GetRotateTool()->MouseStep = 45;
  MouseDown(view, 100, 250);
  for (const int32_t x : {104, 110}) {
    MouseMove(view, x, 250, {ssLeft});
    EXPECT_EQ(view->InteractionHintText(), "0°");
    ExpectShowsWholeRepaint(view, "at " + std::to_string(x));
  }
  MouseUp(view, 110, 250);
  EXPECT_EQ(view->InteractionHintText(), "");
  ExpectShowsWholeRepaint(view, "after the release");
}

TEST_F(ToolTest, AnEmptyImageLayerTakesNoFillOrTurn) {
  Start({miRotateTool}, Gradient(120, 80));
  const int32_t index = view->LayersAppend(pxlkImage, 10, 10, 0, 0, nullptr, false, false, false, true);
  view->SetLayersCurrent(index);
  // As an image layer created without a loadable picture is left.
  view->GetPXBitmap()->FreeImage();
  ASSERT_TRUE(view->GetPXBitmap()->IsEmpty());
  Press(VK_LEFT);
  EXPECT_EQ(view->GetRotateTool()->RotateAngle, 0);
  EXPECT_FALSE(view->GetRotateTool()->MouseDown(mbLeft, {}, ox + 20, oy + 20));
  view->SetMouseInteractGeneral({miColorFill});
  EXPECT_FALSE(view->GetFillTool()->MouseUp(mbLeft, {}, ox + 20, oy + 20));
  EXPECT_TRUE(events.empty());
}

// A random walk of filling and turning: colour and alpha fills with either button and Shift, at
// every tolerance, sample size and growth, with and without a selection; the picker handing the
// colour to its receivers; the rotate tool's drags (Shift snapping, the preview's timer firing and
// Esc on the way), its keys and settings; undo and redo, zoom, scroll, the pointer moved and time
// passing; pictures with and without alpha, and a placed image layer. After every step and every
// move of a drag the window shows what a repaint of the whole view shows; Esc gives back the
// picture as it was before the turns, and undoing everything gives back the starting pictures.
TEST_F(ToolTest, ARandomWalkOfFillingAndTurningRepaintsAsTheWholeView) {
  Start({}, Blocks(130, 90, false));
  view->SetScrollBars(ssBoth);
  view->Proc()->SetUndoLimit(1000);
  TPXFillToolInteraction* fill = view->GetFillTool();
  TPXRotateToolInteraction* rotate = view->GetRotateTool();
  const TPXMouseInteract modes[] = {{miColorFill}, {miAlphaFill}, {miColorPicker}, {miRotateTool}};
  const TColor colours[] = {clRed, clBlue, clLime, clBlack, clWhite, static_cast<TColor>(0x3080C0)};
  const TColor background = view->Background();
  // The pictures at the start, and the current one as it was before the rotate tool's first turn.
  std::unique_ptr<TPXBitmap> start, layerStart, untouched;
  int32_t layer = 0;
  // Esc, and when the tool had turned, the untouched picture is back.
  const auto escape = [&] {
    const bool turned = rotate->Enabled() && (rotate->Flipped || rotate->RotateAngle != 0);
    Press(VK_ESCAPE);
    if (turned && untouched) {
      EXPECT_TRUE(SamePicture(view->GetPXBitmap(), untouched.get())) << "Esc";
    }
    return std::string("Esc");
  };
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    const auto begin = [&] {
      view->SetMouseInteractGeneral({});
      view->LayersClear(false);
      view->SetLayersCurrent(0);
      view->GetPXBitmap()->Assign(Blocks(130, 90, seed % 3 == 1).get());
      layer = 0;
      if (seed % 3 == 2) {
        auto picture = Blocks(70, 50, true);
        layer = view->LayersAppend(pxlkImage, 30, 20, 0, 0, picture.get(), true, false, false, true);
        view->SetLayersCurrent(layer);
      }
      view->Proc()->ClearAllUndo();
      view->Proc()->ClearAllRedo();
      view->SetZoom(100);
      view->SetBackground(background);
      view->SetMouseInteractGeneral(modes[seed % 4]);
      start = TPXBitmap::CreateCopy(view->Layers(0)->GetBitmap());
      layerStart = layer ? TPXBitmap::CreateCopy(view->Layers(layer)->GetBitmap()) : nullptr;
      untouched.reset();
    };
    Walk(view, {seed}, 70, begin, [&](const TPick& pick, std::string& what) {
      const auto point = [&] { return TPoint(pick(0, view->ClientWidth() - 1), pick(0, view->ClientHeight() - 1)); };
      if (!rotate->SavedBitmap) untouched = TPXBitmap::CreateCopy(view->GetPXBitmap());
      const int32_t action = pick(0, 14);
      if (action <= 3 && rotate->Enabled()) {
        // On the way Shift may snap the next move, the preview's timer fire or Esc cancel.
        const TPoint p = WalkDrag(view, pick, 5, TPoint(40, 40), what, {}, nullptr, [&]() -> std::string {
          view->ForcedModifiers = pick(0, 3) == 0 ? 1 << 7 : 0;
          switch (pick(0, 5)) {
            case 0: AdvanceTime(10); return "preview";
            case 1: return escape();
            default: return "";
          }
        });
        view->ForcedModifiers = 0;
        ASSERT_FALSE(HasFatalFailure());
        MouseUp(view, p.X, p.Y);
      } else if (action <= 3) {
        // Mostly on the current picture, wherever it is on the view.
        TPoint p = point();
        if (TPXBitmap* b = view->GetPXBitmap(); pick(0, 3) > 0) {
          const bool relative = view->LayersCurrent() > 0;
          p = TPoint(view->BitmapToClientX(pick(0, b->Width() - 1), relative),
                     view->BitmapToClientY(pick(0, b->Height() - 1), relative));
        }
        const TMouseButton button = pick(0, 1) ? mbLeft : mbRight;
        const TShiftState shift = pick(0, 3) == 0 ? TShiftState{ssShift} : TShiftState{};
        what = "click " + std::to_string(fill->FillMode()) + " at " + std::to_string(p.X) + "," + std::to_string(p.Y) +
               (button == mbRight ? " right" : "") + (shift.Contains(ssShift) ? " Shift" : "");
        MouseMove(view, p.X, p.Y);
        MouseDown(view, p.X, p.Y, button, shift);
        MouseUp(view, p.X, p.Y, button, shift);
      } else if (action == 4) {
        const uint16_t keys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN};
        const int32_t k = pick(0, 4);
        what = k < 4 ? "key " + std::to_string(keys[k]) : escape();
        if (k < 4) Press(keys[k]);
      } else if (action == 5) {
        const int32_t m = pick(0, 3);
        what = "mode " + std::to_string(m);
        view->SetMouseInteractGeneral(modes[m]);
      } else if (action == 6) {
        what = "settings";
        fill->FillColor = colours[pick(0, 5)];
        fill->FillAlpha = static_cast<uint8_t>(pick(0, 255));
        fill->FillTolerance = pick(0, 3) * pick(0, 30);
        fill->FillSampleSize = pick(0, 5);
        fill->FillGrow = pick(0, 3) == 0;
        fill->PickerTargets = static_cast<uint32_t>(pick(0, 127));
        const int32_t keySteps[] = {90, 45, 1, 0}, mouseSteps[] = {1, 1, 5, 0}, shiftSteps[] = {15, 45, 1};
        rotate->KeyStep = keySteps[pick(0, 3)];
        rotate->MouseStep = mouseSteps[pick(0, 3)];
        rotate->ShiftStep = shiftSteps[pick(0, 2)];
        rotate->Sensitivity = pick(1, 6) / 2.0;
        rotate->CropAfterRotate = pick(0, 3) == 0;
        rotate->CropMode = static_cast<uint8_t>(pick(0, 1));
        rotate->RotateQuality = static_cast<uint8_t>(pick(0, 3));
        rotate->RotateBackground = pick(0, 1) ? -1 : colours[pick(0, 5)];
        rotate->PreviewInQuality = pick(0, 3) == 0;
      } else if (action == 7) {
        const TPoint a = point(), b = point();
        const int32_t op = pick(0, 3);
        what = op == 3 ? "deselect" : "select op " + std::to_string(op);
        if (op == 3) view->Deselect();
        else view->Select(a.X, a.Y, b.X, b.Y, static_cast<uint8_t>(op));
      } else if (action == 8 && layer) {
        // The tool's saved copy now belongs to another bitmap than the one the test keeps.
        view->SetLayersCurrent(view->LayersCurrent() ? 0 : layer);
        untouched.reset();
        what = "layer " + std::to_string(view->LayersCurrent());
      } else if (action == 9) {
        const int32_t ms = pick(1, 30);
        AdvanceTime(static_cast<uint64_t>(ms));
        what = "time " + std::to_string(ms);
      } else {
        const TWalkStep steps[] = {wsUndoRedo, wsZoom, wsScroll, wsHover, wsHover};
        what = WalkStep(view, steps[std::max(action - 10, 0)], pick, {50, 100, 150, 200, 300});
      }
    });
    if (HasFatalFailure()) return;
    SCOPED_TRACE(seed);
    while (view->Proc()->CanUndo()) view->Proc()->Undo(true);
    EXPECT_TRUE(SamePicture(view->Layers(0)->GetBitmap(), start.get()));
    if (layer) {
      EXPECT_TRUE(SamePicture(view->Layers(layer)->GetBitmap(), layerStart.get()));
    }
    ExpectShowsWholeRepaint(view, "after undoing everything");
  }
}
