// The crop tool driven through the view as a user drives it: dragging, resizing, moving and
// turning the frame, its inverted drawing and cursors, and applying it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/WinIcons.h"
#include "proc/pixoranproc.h"
#include "tests/proc/ProcOracle.h"
#include "tests/view/ViewTestSupport.h"
#include "view/tools/pixoranview_crop.h"

namespace {

using TEventLog = std::vector<std::pair<TPXUserInteractionEvent, int32_t>>;

class CropToolTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    view = NewView(400, 300);
    view->GetPXBitmap()->Assign(Gradient(300, 200).get());
    view->SetLayerOptions(view->LayerOptions() + loAutoUndoChangesByUser);
    view->Proc()->SetAutoUndo(true);
    view->SetMouseInteractGeneral({miCropTool});
    view->SetOnUserInteraction([this](TObject*, TPXUserInteractionEvent e, int32_t i) { events.emplace_back(e, i); });
    view->Update();
    PaintNow(view);
    crop = view->GetCropTool();
    ox = view->BitmapToClientX(0, false);
    oy = view->BitmapToClientY(0, false);
  }

  // A left drag in picture coordinates of layer 0 (client = picture + origin).
  void Drag(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, TShiftState S = {}) {
    MouseDown(view, ox + X0, oy + Y0, mbLeft, S);
    MouseMove(view, ox + (X0 + X1) / 2, oy + (Y0 + Y1) / 2, S);
    MouseMove(view, ox + X1, oy + Y1, S);
    MouseUp(view, ox + X1, oy + Y1, mbLeft, S);
  }
  int32_t Count(TPXUserInteractionEvent E) const {
    int32_t n = 0;
    for (const auto& e : events) n += e.first == E;
    return n;
  }
  double FrameWidth() const { return crop->BitmapCorners[2].X - crop->BitmapCorners[0].X; }
  double FrameHeight() const { return crop->BitmapCorners[2].Y - crop->BitmapCorners[0].Y; }
  TPoint GripCentre(int32_t Grip) const {
    const TRect& r = crop->GripRects[Grip - 3];
    return TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }

  TPixoranView* view = nullptr;
  TPXCropToolInteraction* crop = nullptr;
  TEventLog events;
  int32_t ox = 0, oy = 0;
};

// The direction of the cursor's shape in degrees (y down, 0 horizontal, +-90 vertical): the
// principal axis of its opaque pixels.
double CursorAxis(HCURSOR Cursor) {
  ICONINFO info{};
  if (!Cursor || !GetIconInfo(Cursor, &info) || !info.hbmMask) return NAN;
  BITMAP bm{};
  GetObject(info.hbmMask, sizeof(bm), &bm);
  const int32_t w = bm.bmWidth, h = bm.bmHeight / 2, stride = (w + 15) / 16 * 2;
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * bm.bmHeight);
  GetBitmapBits(info.hbmMask, static_cast<LONG>(bits.size()), bits.data());
  DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (!(bits[static_cast<size_t>(y) * stride + x / 8] & (0x80 >> (x % 8)))) {
        n += 1, sx += x, sy += y, sxx += double(x) * x, syy += double(y) * y, sxy += double(x) * y;
      }
  if (n == 0) return NAN;
  const double cxx = sxx / n - (sx / n) * (sx / n), cyy = syy / n - (sy / n) * (sy / n);
  const double cxy = sxy / n - (sx / n) * (sy / n);
  return 0.5 * std::atan2(2 * cxy, cxx - cyy) * 180 / std::numbers::pi;
}

// Difference of two axis directions, modulo 180 degrees.
double AxisDifference(double A, double B) {
  double d = std::fmod(std::fabs(A - B), 180.0);
  return std::min(d, 180 - d);
}

}  // namespace

TEST_F(CropToolTest, EnterCropsTheFrameLikePillow) {
  TestTempDir dir;
  WritePnm(view->GetPXBitmap(), dir.File("in.ppm"));
  Drag(20, 30, 120, 90);
  EXPECT_GE(Count(pxiCropCreating), 2);
  ASSERT_EQ(crop->State, 2);
  EXPECT_DOUBLE_EQ(crop->BitmapCorners[0].X, 20);
  EXPECT_DOUBLE_EQ(crop->BitmapCorners[2].Y, 90);
  const int32_t undo = view->Proc()->UndoCount();

  Press(VK_RETURN);
  EXPECT_EQ(crop->State, 0);
  EXPECT_EQ(Count(pxiCropEnacted), 1);
  EXPECT_EQ(view->Proc()->UndoCount(), undo + 1);
  EXPECT_EQ(view->Proc()->UndoCaptions(0), "Crop Image");

  // Pillow's crop of the inclusive rectangle.
  const std::string script =
      "import sys\nfrom PIL import Image\n"
      "sys.stdout.buffer.write(Image.open(sys.argv[1]).crop((20, 30, 121, 91)).convert('RGB').tobytes())\n";
  ASSERT_EQ(RunTool({kProcPython, "-c", script, dir.File("in.ppm")}, dir.File("out.raw")), 0);
  const std::string want = ProcReadFile(dir.File("out.raw"));
  TPXBitmap* b = view->GetPXBitmap();
  ASSERT_EQ(b->Width(), 101);
  ASSERT_EQ(b->Height(), 61);
  ASSERT_EQ(want.size(), size_t{101 * 61 * 3});
  for (int32_t y = 0; y < 61; ++y)
    for (int32_t x = 0; x < 101; ++x) {
      const TRGB p = b->GetPixelRGB(x, y);
      const size_t i = (static_cast<size_t>(y) * 101 + x) * 3;
      ASSERT_EQ((std::array<int, 3>{p.r, p.g, p.b}),
                (std::array<int, 3>{uint8_t(want[i]), uint8_t(want[i + 1]), uint8_t(want[i + 2])}))
          << x << "," << y;
    }
}

TEST_F(CropToolTest, PressesTurnMoveOrResizeByWhereTheyLand) {
  Drag(100, 60, 200, 140);
  // Inside: moves.
  Drag(150, 100, 160, 105);
  EXPECT_EQ(Count(pxiCropMoving), 2);
  EXPECT_DOUBLE_EQ(crop->BitmapCorners[0].X, 110);
  EXPECT_DOUBLE_EQ(crop->BitmapCorners[0].Y, 65);
  // On the bottom-right grip: resizes that corner only.
  Drag(210, 145, 230, 155);
  EXPECT_DOUBLE_EQ(crop->BitmapCorners[0].X, 110);
  EXPECT_DOUBLE_EQ(crop->BitmapCorners[2].X, 230);
  EXPECT_DOUBLE_EQ(crop->BitmapCorners[2].Y, 155);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), std::make_pair(pxiCropSizing, static_cast<int32_t>(pxBottomRight)));

  // Outside: turns about the middle of the top side, counter-clockwise for an upward turn.
  const double px = 170, py = 65;
  const auto turnTo = [&](double Degrees, TShiftState S) {
    const double a = -Degrees * std::numbers::pi / 180;
    const int32_t x = Round32(px + 120 * std::cos(a)), y = Round32(py + 120 * std::sin(a));
    crop->Angle = 0;
    MouseDown(view, ox + Round32(px + 120), oy + Round32(py), mbLeft, S);
    MouseMove(view, ox + x, oy + y, S);
    MouseUp(view, ox + x, oy + y, mbLeft, S);
  };
  turnTo(20, {});
  EXPECT_NEAR(crop->Angle, 20, 1);
  EXPECT_EQ(events.back(), std::make_pair(pxiCropRotating, Round32(crop->Angle)));
  // Shift: whole multiples of 15, truncated toward zero.
  for (auto [degrees, want] : {std::pair{-14.0, 0.0}, {29.0, 15.0}, {-31.0, -30.0}}) {
    turnTo(degrees, {ssShift});
    EXPECT_EQ(crop->Angle, want) << degrees;
  }
  // Without ctoRotate a press outside does nothing.
  crop->Options.Exclude(ctoRotate);
  crop->Angle = 0;
  const size_t before = events.size();
  MouseDown(view, ox + 290, oy + 65);
  MouseMove(view, ox + 290, oy + 120);
  MouseUp(view, ox + 290, oy + 120);
  EXPECT_EQ(crop->Angle, 0);
  EXPECT_EQ(crop->State, 2);
  EXPECT_EQ(events.size(), before);
}

TEST_F(CropToolTest, AspectFixedSizesAndKeepInsideConstrainTheFrame) {
  crop->AspectRatio = 2;
  Drag(50, 50, 250, 100);
  EXPECT_NEAR(FrameWidth(), 2 * FrameHeight(), 1);
  // A side drag keeps the ratio only with ctoSideAspect.
  const double h = FrameHeight();
  TPoint g = GripCentre(6);
  MouseDown(view, g.X, g.Y);
  MouseMove(view, g.X + 40, g.Y);
  MouseUp(view, g.X + 40, g.Y);
  EXPECT_NEAR(FrameHeight(), h, 1e-9);
  EXPECT_GT(FrameWidth(), 2 * FrameHeight() + 20);
  crop->Options.Include(ctoSideAspect);
  PaintNow(view);
  g = GripCentre(6);
  MouseDown(view, g.X, g.Y);
  MouseMove(view, g.X - 60, g.Y);
  MouseUp(view, g.X - 60, g.Y);
  EXPECT_NEAR(FrameWidth(), 2 * FrameHeight(), 1);
  crop->Cancel();

  // Fixed sizes are picture pixels: 200 x 100 client pixels at zoom 200; as minimums they only
  // widen a smaller frame.
  crop->AspectRatio = -1;
  view->SetZoom(200);
  PaintNow(view);
  const auto clientSize = [&] {
    return std::pair{crop->Corners[2].X - crop->Corners[0].X, crop->Corners[2].Y - crop->Corners[0].Y};
  };
  crop->FixedWidth = 100;
  crop->FixedHeight = 50;
  MouseDown(view, 20, 20);
  MouseMove(view, 60, 60);
  EXPECT_EQ(clientSize(), std::pair(200.0, 100.0));
  MouseMove(view, 350, 250);
  EXPECT_EQ(clientSize(), std::pair(200.0, 100.0));
  MouseUp(view, 350, 250);
  crop->Cancel();
  crop->Options.Include(ctoFixedAsMinimum);
  MouseDown(view, 20, 20);
  MouseMove(view, 60, 60);
  EXPECT_EQ(clientSize(), std::pair(200.0, 100.0));
  MouseMove(view, 350, 250);
  EXPECT_EQ(clientSize(), std::pair(330.0, 230.0));
  MouseUp(view, 350, 250);
  crop->Cancel();

  // ctoKeepInside: the dragged corner stays on the picture, a move stops at its edge.
  view->SetZoom(100);
  PaintNow(view);
  ox = view->BitmapToClientX(0, false), oy = view->BitmapToClientY(0, false);
  crop->FixedWidth = crop->FixedHeight = 0;
  crop->Options = {ctoResize, ctoRotate, ctoMove, ctoKeepInside};
  Drag(200, 120, 390, 290);
  EXPECT_DOUBLE_EQ(crop->BitmapCorners[2].X, 299);
  EXPECT_DOUBLE_EQ(crop->BitmapCorners[2].Y, 199);
  Drag(250, 150, 150, 150);
  Drag(150, 150, 60, 100);
  EXPECT_NEAR(crop->BitmapCorners[0].X, 10, 1e-9);
  EXPECT_NEAR(crop->BitmapCorners[2].X, 109, 1e-9);
  Drag(60, 100, 30, 100);
  EXPECT_NEAR(crop->BitmapCorners[0].X, 0, 1e-9);
  EXPECT_NEAR(crop->BitmapCorners[2].X, 99, 1e-9);
}

TEST_F(CropToolTest, PerspectiveFramesStraightenAndDegenerateOnesAreRefused) {
  crop->Mode = 1;
  Drag(40, 30, 240, 170);
  // Pull the top-left corner in: a free quadrilateral.
  const TPoint g = GripCentre(3);
  MouseDown(view, g.X, g.Y);
  MouseMove(view, g.X + 30, g.Y + 10);
  MouseUp(view, g.X + 30, g.Y + 10);
  TDPoint pts[4];
  for (int32_t i = 0; i < 4; ++i) pts[i] = crop->ClientToBitmap(crop->Polygon[i]);
  EXPECT_NEAR(pts[0].X, 70, 1e-9);
  EXPECT_NEAR(pts[0].Y, 40, 1e-9);

  auto copy = TPXBitmap::CreateCopy(view->GetPXBitmap());
  auto proc = TPixoranProc::CreateForBitmap(copy.get());
  ASSERT_TRUE(proc->CropPerspective(pts));
  ASSERT_TRUE(crop->Enact());
  EXPECT_EQ(Count(pxiCropEnacted), 1);
  EXPECT_TRUE(SamePixels(view->GetPXBitmap(), copy.get()));

  // Four points on one line: nothing is cropped, the frame stays, no event.
  view->GetPXBitmap()->Assign(Gradient(300, 200).get());
  view->Update();
  PaintNow(view);
  Drag(40, 30, 240, 170);
  for (int32_t i = 0; i < 4; ++i) crop->BitmapCorners[i] = TDPoint{40.0 + 50 * i, 30.0 + 20 * i};
  const int32_t undo = view->Proc()->UndoCount();
  EXPECT_FALSE(crop->Enact());
  EXPECT_EQ(crop->State, 2);
  EXPECT_EQ(Count(pxiCropEnacted), 1);
  EXPECT_EQ(view->GetPXBitmap()->Width(), 300);
  EXPECT_EQ(view->Proc()->UndoCount(), undo);
}

TEST_F(CropToolTest, CroppingALayerKeepsItsPixelsInPlace) {
  const int32_t index = view->LayersAppend(pxlkImage, 40, 30, 0, 0, Gradient(120, 80).get(), true, false, false, true);
  view->SetLayersCurrent(index);
  view->Update();
  PaintNow(view);
  ASSERT_EQ(view->LayersCurrent(), index);
  Drag(60, 50, 100, 90);
  EXPECT_DOUBLE_EQ(crop->BitmapCorners[0].X, 20);
  EXPECT_DOUBLE_EQ(crop->BitmapCorners[0].Y, 20);
  crop->Cancel();
  PaintNow(view);
  std::vector<TColorRef> before;
  for (int32_t y = 50; y <= 90; ++y)
    for (int32_t x = 60; x <= 100; ++x) before.push_back(BufferPixel(view, ox + x, oy + y));

  // A crop that raises leaves the layer where it was, over its whole picture.
  Drag(60, 50, 100, 90);
  crop->Angle = 10;
  view->Proc()->SetOnProgress([](TObject*, int32_t) { throw Exception("stopped"); });
  Reports().clear();
  Press(VK_RETURN);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(view->Layers(index)->GetPosX(), 40);
  EXPECT_EQ(view->GetPXBitmap()->Width(), 120);
  EXPECT_EQ(crop->State, 2);
  EXPECT_FALSE(crop->Applying);
  view->Proc()->SetOnProgress({});
  crop->Cancel();

  Drag(60, 50, 100, 90);
  Press(VK_RETURN);
  TPXLayer* layer = view->Layers(index);
  EXPECT_EQ(layer->GetPosX(), 60);
  EXPECT_EQ(layer->GetPosY(), 50);
  EXPECT_EQ(view->GetPXBitmap()->Width(), 41);
  PaintNow(view);
  std::vector<TColorRef> after;
  for (int32_t y = 50; y <= 90; ++y)
    for (int32_t x = 60; x <= 100; ++x) after.push_back(BufferPixel(view, ox + x, oy + y));
  EXPECT_EQ(after, before);
}

TEST_F(CropToolTest, TheFrameIsDrawnInvertedFollowsZoomAndHonoursShortcutKeys) {
  Drag(50, 40, 150, 120);
  PaintNow(view);
  // The top-left grip is inverted over the picture, drawing the frame twice restores it.
  const auto inverted = [&](int32_t X, int32_t Y) { return Pixel(view, X, Y) == (~BufferPixel(view, X, Y) & 0xFFFFFF); };
  EXPECT_TRUE(inverted(crop->GripRects[0].Left, crop->GripRects[0].Top));
  std::vector<TColorRef> shown, twice;
  const auto grab = [&](std::vector<TColorRef>& Out) {
    Out.clear();
    for (int32_t y = oy + 30; y < oy + 130; ++y)
      for (int32_t x = ox + 40; x < ox + 160; ++x) Out.push_back(Pixel(view, x, y));
  };
  grab(shown);
  crop->DrawFrame();
  grab(twice);
  EXPECT_NE(twice, shown);
  crop->DrawFrame();
  grab(twice);
  EXPECT_EQ(twice, shown);

  // At zoom 200 the resting frame lies over the same picture area.
  view->SetZoom(200);
  view->SetViewXY(30, 20);
  PaintNow(view);
  EXPECT_EQ(TPoint(Trunc32(crop->Polygon[0].X), Trunc32(crop->Polygon[0].Y)),
            TPoint(view->BitmapToClientX(50, false), view->BitmapToClientY(40, false)));
  EXPECT_TRUE(inverted(crop->GripRects[0].Left, crop->GripRects[0].Top));

  // Enter and Esc are left alone while the shortcut keys are off.
  view->ShortcutKeysEnabled = false;
  Press(VK_RETURN);
  Press(VK_ESCAPE);
  EXPECT_EQ(crop->State, 2);
  view->ShortcutKeysEnabled = true;
  Press(VK_ESCAPE);
  EXPECT_EQ(crop->State, 0);
  EXPECT_EQ(Count(pxiCropCanceled), 1);
  EXPECT_EQ(view->GetPXBitmap()->Width(), 300);

  // A mode change and a foreign image change drop the frame as well.
  Drag(10, 10, 40, 40);
  view->SetMouseInteractGeneral({miCropTool, miZoom});
  EXPECT_EQ(crop->State, 0);
  view->SetMouseInteractGeneral({miCropTool});
  Drag(10, 10, 40, 40);
  view->ImageChange(2);
  EXPECT_EQ(crop->State, 0);
  EXPECT_EQ(Count(pxiCropCanceled), 3);
}

// The frame shows while it is drawn and while a grip resizes it, also once the window has painted
// what the drag invalidated and when it is exposed.
TEST_F(CropToolTest, TheFrameShowsDuringADrag) {
  TControl* window = view;
  MouseDown(view, ox + 50, oy + 40);
  MouseMove(view, ox + 120, oy + 100, {ssLeft});
  Pump();
  const TPoint corner(crop->GripRects[0].Left, crop->GripRects[0].Top);
  EXPECT_EQ(Pixel(view, corner.X, corner.Y), ~BufferPixel(view, corner.X, corner.Y) & 0xFFFFFF);
  FormsTest::ExpectShowsWholeRepaint(window, "drawing the frame");
  MouseUp(view, ox + 120, oy + 100);
  const TPoint g = GripCentre(7);
  MouseMove(view, g.X, g.Y);
  MouseDown(view, g.X, g.Y);
  MouseMove(view, g.X + 30, g.Y + 20, {ssLeft});
  Pump();
  const TPoint moved(crop->GripRects[4].Left, crop->GripRects[4].Top);
  EXPECT_EQ(Pixel(view, moved.X, moved.Y), ~BufferPixel(view, moved.X, moved.Y) & 0xFFFFFF);
  FormsTest::ExpectShowsWholeRepaint(window, "resizing the frame");
  MouseUp(view, g.X + 30, g.Y + 20);
  FormsTest::ExpectShowsWholeRepaint(window, "at rest");
}

TEST_F(CropToolTest, HoverCursorsFollowGripsAndTheFrameAngle) {
  Drag(100, 60, 200, 140);
  TScreen* screen = Screen();
  const auto hover = [&](TPoint P) {
    MouseMove(view, P.X, P.Y);
    return view->Cursor();
  };
  // Grip, turn of the shape: horizontal for the left and right sides, vertical for the top and
  // bottom, the corners on the diagonals.
  for (auto [grip, axis] : {std::pair{6, 0.0}, {10, 0.0}, {4, 90.0}, {8, 90.0}, {3, 45.0}, {7, 45.0}, {5, -45.0}, {9, -45.0}}) {
    ASSERT_EQ(hover(GripCentre(grip)), PXCropGripCursor) << grip;
    EXPECT_LT(AxisDifference(CursorAxis(screen->Cursors(PXCropGripCursor)), axis), 12) << grip;
  }
  EXPECT_EQ(hover(TPoint(ox + 150, oy + 100)), 1790);
  EXPECT_EQ(hover(TPoint(ox + 60, oy + 20)), 1814);
  EXPECT_EQ(hover(TPoint(ox + 60, oy + 180)), 1811);
  EXPECT_EQ(hover(TPoint(ox + 260, oy + 20)), 1812);
  EXPECT_EQ(hover(TPoint(ox + 260, oy + 180)), 1813);

  // Turned by 30 degrees counter-clockwise, the right side's cursor turns with the frame.
  crop->Angle = 30;
  PaintNow(view);
  ASSERT_EQ(hover(GripCentre(6)), PXCropGripCursor);
  EXPECT_LT(AxisDifference(CursorAxis(screen->Cursors(PXCropGripCursor)), -30), 12);
}

TEST_F(CropToolTest, AnEmptyImageLayerTakesNoPressOrKey) {
  const int32_t index = view->LayersAppend(pxlkImage, 10, 10, 0, 0, nullptr, false, false, false, true);
  view->SetLayersCurrent(index);
  // As an image layer created without a loadable picture is left.
  view->GetPXBitmap()->FreeImage();
  ASSERT_TRUE(view->GetPXBitmap()->IsEmpty());
  crop->State = 0;
  MouseDown(view, ox + 20, oy + 20);
  MouseMove(view, ox + 60, oy + 60);
  MouseUp(view, ox + 60, oy + 60);
  EXPECT_EQ(crop->State, 0);
  EXPECT_EQ(Count(pxiCropCreating), 0);
}

// A random walk of cropping: frames drawn, their grips and insides dragged (turning, resizing,
// moving), clicks, zoom, scroll and the pointer moved over the view. After every step, and at
// each move of a drag, the window must show what a repaint of the whole view shows.
TEST_F(CropToolTest, ARandomWalkOfCroppingRepaintsAsTheWholeView) {
  view->SetScrollBars(ssBoth);
  Walk(view, {1u, 2u, 3u}, 80, [] {}, [&](const TPick& pick, std::string& what) {
    const int32_t action = pick(0, 8);
    if (action <= 3) {
      const TPoint p = WalkDrag(view, pick, 3, TPoint(70, 60), what);
      ASSERT_FALSE(HasFatalFailure());
      MouseUp(view, p.X, p.Y);
    } else if (action == 4 && crop->State != 0) {
      // From a grip of the frame.
      const TPoint g = GripCentre(pick(3, 10));
      const TPoint to(g.X + pick(-40, 40), g.Y + pick(-40, 40));
      what = "grip drag to " + std::to_string(to.X) + "," + std::to_string(to.Y);
      MouseMove(view, g.X, g.Y);
      MouseDown(view, g.X, g.Y);
      MouseMove(view, to.X, to.Y, {ssLeft});
      ExpectShowsWholeRepaint(view, what + ", moving");
      ASSERT_FALSE(HasFatalFailure());
      MouseUp(view, to.X, to.Y);
    } else {
      const TWalkStep steps[] = {wsZoom, wsZoom, wsScroll, wsHover, wsHover};
      what = WalkStep(view, steps[std::max(action - 4, 0)], pick, {50, 100, 150, 200});
    }
  });
}
