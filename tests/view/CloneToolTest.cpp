// The clone tool, driven through the view's mouse messages: the source click, aligned cloning
// across strokes, the background outside the picture, one undo step per stroke, the marker.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/view/PaintToolTestSupport.h"
#include "view/tools/pixoranview_clone.h"

namespace {

class CloneTest : public ViewTest {
 public:
  // A 340 x 200 view showing a 300 x 200 gradient at zoom 100, in clone mode with undo.
  void SetUp() override {
    ViewTest::SetUp();
    view = GradientToolView(*this, 340, miCloneTool, events);
    tool = view->GetCloneTool();
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(tool->Enabled());
    tool->CloneSize = 10;
    tool->BrushShape = pxcsRectangle;
    original = Gradient(300, 200);
    PaintNow(view);
  }

  void Down(int32_t X, int32_t Y) { MouseDown(view, view->BitmapToClientX(X), view->BitmapToClientY(Y)); }
  void Move(int32_t X, int32_t Y) { MouseMove(view, view->BitmapToClientX(X), view->BitmapToClientY(Y), {ssLeft}); }
  void Up(int32_t X, int32_t Y) { MouseUp(view, view->BitmapToClientX(X), view->BitmapToClientY(Y)); }
  void Click(int32_t X, int32_t Y) {
    Down(X, Y);
    Up(X, Y);
  }
  uint32_t At(TPXBitmap* B, int32_t X, int32_t Y) {
    const TRGB c = B->GetPixelRGB(X, Y);
    return (c.r << 16) | (c.g << 8) | c.b;
  }
  bool Unchanged() {
    TPXBitmap* b = view->GetPXBitmap();
    for (int32_t y = 0; y < 200; ++y)
      for (int32_t x = 0; x < 300; ++x)
        if (At(b, x, y) != At(original.get(), x, y)) return false;
    return true;
  }

  TPixoranView* view = nullptr;
  TPXCloneToolInteraction* tool = nullptr;
  std::unique_ptr<TPXBitmap> original;
  std::vector<TPXUserInteractionEvent> events;
};

}  // namespace

TEST_F(CloneTest, SourceClickThenAlignedStrokes) {
  const int32_t undo = view->Proc()->UndoCount();
  Click(305, 10);  // beside the picture (the view is wider than it is)
  EXPECT_EQ(tool->CloneState, 0);
  EXPECT_TRUE(events.empty());

  Click(10, 10);
  EXPECT_EQ(tool->CloneState, 1);
  EXPECT_EQ(events, std::vector<TPXUserInteractionEvent>{pxiCloneStart});
  EXPECT_TRUE(Unchanged()) << "the source click paints nothing";
  EXPECT_EQ(view->Proc()->UndoCount(), undo);

  Click(110, 10);
  EXPECT_EQ(tool->CloneState, 2);
  EXPECT_EQ(tool->SourceOffset, TPoint(-100, 0));
  EXPECT_EQ(view->Proc()->UndoCount(), undo + 1);
  EXPECT_EQ(view->Proc()->UndoCaptions(0), "Clone Brush");
  EXPECT_EQ(events.back(), pxiCloneEnd);

  // A later stroke copies from the same offset.
  Down(110, 60);
  Move(130, 60);
  EXPECT_EQ(At(view->GetPXBitmap(), 120, 60), At(original.get(), 120, 60)) << "merged only at the release";
  Up(130, 60);
  TPXBitmap* b = view->GetPXBitmap();
  for (int32_t y = 56; y < 65; ++y)
    for (int32_t x = 106; x < 135; ++x) ASSERT_EQ(At(b, x, y), At(original.get(), x - 100, y)) << x << "," << y;
  EXPECT_EQ(At(b, 110, 70), At(original.get(), 110, 70));
  EXPECT_EQ(view->Proc()->UndoCount(), undo + 2);
  view->Proc()->Undo(true);
  EXPECT_EQ(At(view->GetPXBitmap(), 120, 60), At(original.get(), 120, 60));
  view->Proc()->Undo(true);
  EXPECT_TRUE(Unchanged()) << "each stroke undone exactly";
}

TEST_F(CloneTest, OutsideSourceInterpolationAndCircles) {
  view->SetBackground(clLime);
  Click(2, 100);
  Click(100, 100);
  // The source square reaches 3 pixels beyond the left edge: those come in the background.
  TPXBitmap* b = view->GetPXBitmap();
  EXPECT_EQ(At(b, 95, 100), 0x00FF00u);
  EXPECT_EQ(At(b, 97, 100), 0x00FF00u);
  EXPECT_EQ(At(b, 98, 100), At(original.get(), 0, 100));

  // Without interpolation a fast move leaves separate dabs.
  tool->Interpolate = false;
  Down(100, 150);
  Move(140, 150);
  Up(140, 150);
  EXPECT_NE(At(b, 140, 150), At(original.get(), 140, 150));
  EXPECT_EQ(At(b, 120, 150), At(original.get(), 120, 150));
  tool->Interpolate = true;
  Down(100, 180);
  Move(140, 180);
  Up(140, 180);
  EXPECT_NE(At(b, 120, 180), At(original.get(), 120, 180));

  // Circular dabs leave the corners of their square alone.
  tool->BrushShape = pxcsCircle;
  tool->CloneSize = 20;
  Click(250, 40);
  EXPECT_NE(At(b, 250, 40), At(original.get(), 250, 40));
  EXPECT_EQ(At(b, 241, 31), At(original.get(), 241, 31));
}

// A move whose line ends off the picture asks for the repaint of the dabs it laid on the way
// (its last paint laid none).
TEST_F(CloneTest, AMoveEndingOffThePictureRepaintsItsDabs) {
  tool->CloneSize = 15;
  Click(97, 150);
  Down(97, 195);
  TRect& pending = view->Painter().PendingUpdateRect;
  pending = TRect(0, 0, 0, 0);
  EXPECT_FALSE(tool->MouseMove({ssLeft}, view->BitmapToClientX(147), view->BitmapToClientY(214), true));
  const TPoint dab(view->BitmapToClientX(120), view->BitmapToClientY(199));
  EXPECT_TRUE(pending.Contains(dab)) << pending.Left << "," << pending.Top << " " << pending.Right << "," << pending.Bottom;
  Up(147, 214);
  EXPECT_NE(At(view->GetPXBitmap(), 120, 199), At(original.get(), 120, 199));
}

TEST_F(CloneTest, CancelAndForeignChanges) {
  Click(10, 10);
  Click(110, 10);
  // Esc ends cloning, but the stroke under way is still merged at the release.
  Down(110, 60);
  Move(120, 60);
  Press(VK_ESCAPE);
  EXPECT_EQ(tool->CloneState, 0);
  EXPECT_EQ(events.back(), pxiCloneCanceled);
  Up(120, 60);
  EXPECT_EQ(At(view->GetPXBitmap(), 115, 60), At(original.get(), 15, 60));

  // A change by someone else drops the stroke being collected with the source.
  Click(10, 10);
  Click(110, 100);
  const int32_t undo = view->Proc()->UndoCount();
  Down(110, 150);
  Move(130, 150);
  view->ImageChange(0);
  EXPECT_EQ(tool->StrokeBitmap, nullptr);
  Up(130, 150);
  EXPECT_EQ(At(view->GetPXBitmap(), 120, 150), At(original.get(), 120, 150));
  EXPECT_EQ(tool->CloneState, 0);
  EXPECT_EQ(view->Proc()->UndoCount(), undo + 1) << "only the press's entry";

  // A mode change ends cloning too.
  Click(10, 10);
  view->SetMouseInteractGeneral({miBrushTool});
  EXPECT_EQ(tool->CloneState, 0);
}

TEST_F(CloneTest, MarkerShowsWhereTheSourceIs) {
  view->SetAutoCursors(true);
  Click(100, 100);
  MouseMove(view, view->BitmapToClientX(200), view->BitmapToClientY(100));
  PaintNow(view);
  const int32_t cy = view->BitmapToClientY(100);
  EXPECT_EQ(tool->MarkerRect.Left, view->BitmapToClientX(100) - 4) << "the marker is centred on the source";
  // Drawn in inverting ink: the picture's pixel on its left edge comes out inverted.
  const TColorRef edge = Pixel(view, tool->MarkerRect.Left, cy);
  const TRGB want = original->GetPixelRGB(view->ClientToBitmapX(tool->MarkerRect.Left), 100);
  EXPECT_EQ(edge, RGB(255 - want.r, 255 - want.g, 255 - want.b));

  // Not over the pointer, not with a published zone cursor, not without automatic cursors.
  tool->MarkerRect = TRect(0, 0, 0, 0);
  MouseMove(view, view->BitmapToClientX(100), view->BitmapToClientY(100));
  PaintNow(view);
  EXPECT_EQ(tool->MarkerRect, TRect(0, 0, 0, 0));
  MouseMove(view, view->BitmapToClientX(200), view->BitmapToClientY(100));
  view->SetZoneCursor(pxcsRectangle);
  PaintNow(view);
  EXPECT_EQ(tool->MarkerRect, TRect(0, 0, 0, 0));
  view->SetZoneCursor(pxcsDefault);
  view->SetAutoCursors(false);
  PaintNow(view);
  EXPECT_EQ(tool->MarkerRect, TRect(0, 0, 0, 0));
}

TEST_F(CloneTest, GreyPicturesAndEmptyLayers) {
  // A grey picture is cloned in 24 bits; undo gives the grey picture back.
  TPXBitmap* b = view->GetPXBitmap();
  b->ChangePixelFormat(px8g);
  view->Update();
  const uint8_t grey = b->GetPixel8(15, 20);
  Click(15, 20);
  Click(115, 20);
  ASSERT_EQ(b->PixelFormat(), px24RGB);
  EXPECT_EQ(b->GetPixelRGB(115, 20).g, grey);
  EXPECT_EQ(tool->CloneState, 2);
  // A dab too big to be had paints nothing.
  tool->CloneSize = 1000000;
  const uint32_t before = At(b, 150, 60);
  Click(150, 60);
  EXPECT_EQ(At(b, 150, 60), before);
  EXPECT_EQ(tool->StrokeBitmap, nullptr);
  tool->CloneSize = 10;
  view->Proc()->Undo(true);
  view->Proc()->Undo(true);
  EXPECT_EQ(view->GetPXBitmap()->PixelFormat(), px8g);

  // An empty image layer takes no press and no key.
  view->LayersAdd(pxlkImage, 10, 10, 50, 50);
  view->GetPXBitmap()->FreeImage();
  tool->Cancel();
  events.clear();
  Click(30, 30);
  EXPECT_EQ(tool->CloneState, 0);
  EXPECT_TRUE(events.empty());
}

// A random walk of cloning with the source marker shown: the source set, strokes of every size,
// outline, opacity and feather, Escape in a stroke (cloning ends: the next press sets the
// source), undo and redo, zoom, scroll and the pointer
// moved over the view. After every step, and at each move of a stroke, the window must show
// what a repaint of the whole view shows.
TEST_F(CloneTest, ARandomWalkOfCloningRepaintsAsTheWholeView) {
  view->SetAutoCursors(true);
  const TPXCursorShape shapes[] = {pxcsCircle, pxcsRectangle};
  Walk(view, {1u, 2u, 3u, 4u}, 80, [] {}, [&](const TPick& pick, std::string& what) {
    const int32_t action = pick(0, 9);
    if (action <= 3) {
      const TPoint p = WalkDrag(view, pick, 3, TPoint(50, 40), what);
      ASSERT_FALSE(HasFatalFailure());
      if (pick(0, 5) == 0) {
        what += ", Escape";
        Press(VK_ESCAPE);
      }
      MouseUp(view, p.X, p.Y);
    } else if (action == 4) {
      tool->CloneSize = pick(1, 40);
      tool->BrushShape = shapes[pick(0, 1)];
      tool->Opacity = pick(0, 1) ? 255 : pick(40, 255);
      tool->Feather = pick(0, 2) == 0 ? pick(1, 4) : 0;
      tool->Interpolate = pick(0, 3) > 0;
      what = "clone size " + std::to_string(tool->CloneSize) + " feather " + std::to_string(tool->Feather);
      tool->SetEnabled(true);  // the zone cursor takes the new size and outline
    } else {
      const TWalkStep steps[] = {wsUndoRedo, wsZoom, wsScroll, wsHover, wsHover};
      what = WalkStep(view, steps[action - 5], pick, {50, 100, 150, 200});
    }
  });
}
