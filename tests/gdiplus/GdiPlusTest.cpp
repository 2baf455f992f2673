// The antialiased drawing library over device contexts: which pixels shapes cover, brushes,
// transforms, clipping, compositing, text layout and images. Geometry, not exact antialiasing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/gdi/FontEngine.h"
#include "platform/gdi/WinGdi.h"
#include "platform/gdiplus/GdiPlus.h"
#include "platform/gdiplus/GdiPlusFillDraw.h"

namespace {

// Draws shapes, images and strings through the flat Gdip calls onto small surfaces in memory, then
// reads the pixels back. The fixture starts the library, and Make builds a white surface with a
// device context and a graphics object on it, which Release takes down in the opposite order.
// Expected pixels come either from geometry worked out by hand or from a second drawing of the
// same thing by another route. Make throws away whatever was set on the old context and graphics,
// so modes, transforms and clips have to be set after it.
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr ARGB kOpaqueBlack = 0xFF000000;
// ARGB keeps red in the third byte and COLORREF in the lowest, so this reads back as 0x0000FF, and
// kOpaqueBlue as 0xFF0000.
constexpr ARGB kOpaqueRed = 0xFFFF0000;
constexpr ARGB kOpaqueBlue = 0xFF0000FF;

class GdiPlus : public ::testing::Test {
 protected:
  void SetUp() override {
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
    Make(64, 64, 32);
  }

  // The graphics object goes before the library is shut down, as the calls need a running library.
  void TearDown() override {
    Release();
    GdiplusShutdown(token_);
  }

  // Release runs first because assigning surface_ destroys the pixels that the old context and
  // graphics still refer to. A failed assertion leaves this helper but not the calling test.
  void Make(int32_t w, int32_t h, int32_t bits, bool bottomUp = false) {
    Release();
    surface_ = std::make_unique<TSurface>(w, h, bits, bottomUp);
    // White; 32-bit pixels keep alpha 0 as the pixel core draws them.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) surface_->SetPixel(x, y, kWhite);
    dc_ = CreateSurfaceDC(surface_.get());
    ASSERT_NE(dc_, nullptr);
    ASSERT_EQ(GdipCreateFromHDC(dc_, &g_), Ok);
  }

  // The graphics object was made from the context and is deleted before it. Both pointers become
  // null, so a second call, as when TearDown follows Make, deletes nothing twice.
  void Release() {
    if (g_) GdipDeleteGraphics(g_);
    g_ = nullptr;
    if (dc_) DeleteDC(dc_);
    dc_ = nullptr;
  }

  // A graphics object takes the context's origin and clip when it is created, so changes to dc_
  // reach g_ only through a new one. The surface and its pixels stay.
  void Recreate() {
    GdipDeleteGraphics(g_);
    ASSERT_EQ(GdipCreateFromHDC(dc_, &g_), Ok);
  }

  COLORREF At(int32_t x, int32_t y) const { return surface_->GetPixel(x, y); }

  // Bounds of the pixels that are no longer white (empty when none).
  TRect Covered() const {
    // Right and Bottom are exclusive, as in a TRect of whole pixels. Painting in white leaves no
    // trace here, so a test of white shapes has to look at the alpha byte.
    TRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < surface_->Height(); ++y)
      for (int32_t x = 0; x < surface_->Width(); ++x)
        if (At(x, y) != kWhite) {
          r.Left = std::min(r.Left, x);
          r.Top = std::min(r.Top, y);
          r.Right = std::max(r.Right, x + 1);
          r.Bottom = std::max(r.Bottom, y + 1);
        }
    return r.Left == INT32_MAX ? TRect() : r;
  }

  void Fill(ARGB colour, REAL x, REAL y, REAL w, REAL h) {
    GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(colour, &brush), Ok);
    // EXPECT and not ASSERT, so that the brush is deleted even when the fill fails.
    EXPECT_EQ(GdipFillRectangle(g_, brush, x, y, w, h), Ok);
    GdipDeleteBrush(brush);
  }

  ULONG_PTR token_ = 0;
  std::unique_ptr<TSurface> surface_;
  HDC dc_ = nullptr;
  GpGraphics* g_ = nullptr;
};

bool Inside(const TRect& inner, const TRect& outer) {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right && inner.Bottom <= outer.Bottom;
}

TEST_F(GdiPlus, StartupHandlesAndMetafiles) {
  GdiplusStartupInput bad;
  // A version the library doesn't know is refused even though the fixture has already started it.
  bad.GdiplusVersion = 9;
  ULONG_PTR t = 0;
  EXPECT_EQ(GdiplusStartup(&t, &bad, nullptr), UnsupportedGdiplusVersion);
  GpPen* pen = nullptr;
  ASSERT_EQ(GdipCreatePen1(kOpaqueBlack, 1, UnitPixel, &pen), Ok);
  EXPECT_EQ(GdipDeletePen(pen), Ok);
  EXPECT_EQ(GdipDeletePen(pen), InvalidParameter);  // a stale handle is refused, not freed twice
  EXPECT_EQ(GdipDeleteBrush(nullptr), InvalidParameter);
  GdiplusShutdown(token_);
  EXPECT_EQ(GdipCreatePen1(kOpaqueBlack, 1, UnitPixel, &pen), GdiplusNotInitialized);
  // The failed creation has also cleared the pointer, which still held the deleted pen.
  EXPECT_EQ(pen, nullptr);
  GdiplusStartupInput input;
  // Started again so that TearDown has a valid token to shut down.
  ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
  // A value that isn't null shows that the failing call itself writes null.
  GpMetafile* metafile = reinterpret_cast<GpMetafile*>(1);
  EXPECT_EQ(GdipCreateMetafileFromFile("picture.emf", &metafile), FileNotFound);  // no such file
  EXPECT_EQ(metafile, nullptr);
  MetafileHeader header;
  EXPECT_EQ(GdipGetMetafileHeaderFromMetafile(nullptr, &header), InvalidParameter);
  EXPECT_EQ(GdipCreateFromHDC(nullptr, &g_), OutOfMemory);
  EXPECT_EQ(g_, nullptr);
}

TEST_F(GdiPlus, IntegerCoordinatesArePixelCentres) {
  for (SmoothingMode mode : {SmoothingModeNone, SmoothingModeHighSpeed, SmoothingModeAntiAlias}) {
    SCOPED_TRACE(mode);
    Make(64, 64, 32);
    // The mode belongs to the graphics object that Make has just replaced, so it is set again
    // after each Make.
    GdipSetSmoothingMode(g_, mode);
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(kOpaqueBlack, 1, UnitPixel, &pen), Ok);
    ASSERT_EQ(GdipDrawLine(g_, pen, 2, 5, 30, 5), Ok);
    GdipDeletePen(pen);
    const TRect line = Covered();
    EXPECT_EQ(line.Top, 5);
    // A pen of width 1 centred on y = 5 reaches from 4.5 to 5.5, which is exactly row 5.
    EXPECT_EQ(line.Bottom, 6);
    // The columns near both ends are left out, since their cover may differ between the modes.
    for (int32_t x = 4; x < 28; ++x) EXPECT_EQ(At(x, 5), 0x000000u) << x;
    Make(64, 64, 32);
    GdipSetSmoothingMode(g_, mode);
    Fill(kOpaqueBlack, 10, 10, 9, 19);
    if (mode == SmoothingModeAntiAlias) {
      // With antialiasing the right edge at 19 cuts through the middle of column 19 and shades it,
      // so the bounds may reach 20 and 30. Columns 11 to 17 are wholly inside and must be plain
      // black.
      EXPECT_TRUE(Inside(Covered(), {10, 10, 20, 30}));
      for (int32_t y = 11; y < 28; ++y)
        for (int32_t x = 11; x < 18; ++x) ASSERT_EQ(At(x, y), 0x000000u) << x << "," << y;
    } else {
      // Without smoothing a pixel is painted when its centre is inside: 10 to 18 across and 10 to
      // 28 down.
      EXPECT_EQ(Covered(), TRect(10, 10, 19, 29));
    }
  }
}

TEST_F(GdiPlus, ShapesStayInsideTheirBoxes) {
  GdipSetSmoothingMode(g_, SmoothingModeAntiAlias);
  GpSolidFill* brush = nullptr;
  ASSERT_EQ(GdipCreateSolidFill(kOpaqueRed, &brush), Ok);
  ASSERT_EQ(GdipFillEllipse(g_, brush, 20, 20, 20, 10), Ok);
  // The box of the ellipse with one pixel more on each side for smoothed edges.
  EXPECT_TRUE(Inside(Covered(), {19, 19, 41, 31}));
  EXPECT_EQ(At(30, 25), 0x0000FFu);
  // A star: its centre is outside with the alternate rule and inside with winding.
  const GpPoint star[] = {{32, 2}, {50, 60}, {4, 22}, {60, 22}, {14, 60}};
  for (GpFillMode mode : {FillModeAlternate, FillModeWinding}) {
    // A fresh surface, so that the second mode isn't judged on the first one's star. The
    // antialiasing set above is gone with the old graphics.
    Make(64, 64, 32);
    ASSERT_EQ(GdipFillPolygonI(g_, brush, star, 5, mode), Ok);
    // The outline goes round the centre twice. The alternate rule sees an even number and leaves
    // it out; winding sees a number other than zero and fills it.
    EXPECT_EQ(At(32, 35) != kWhite, mode == FillModeWinding);
    // The tip is enclosed once, so both rules fill it.
    EXPECT_NE(At(32, 8), kWhite);
    EXPECT_TRUE(Inside(Covered(), {4, 2, 61, 61}));
  }
  GdipDeleteBrush(brush);
}

TEST_F(GdiPlus, ArcsTakeAnglesOnTheEllipse) {
  GpPen* pen = nullptr;
  ASSERT_EQ(GdipCreatePen1(kOpaqueBlack, 1, UnitPixel, &pen), Ok);
  // 0..45 degrees on a flat ellipse: the ray at 45 degrees meets it at x = 30 + 9.5.
  ASSERT_EQ(GdipDrawArc(g_, pen, 0, 0, 60, 20, 0, 45), Ok);
  TRect arc = Covered();
  // If 45 were taken as the ellipse's parameter, the arc would end at 30 + 30 * cos 45 = 51,
  // outside this window.
  EXPECT_GE(arc.Left, 37);
  EXPECT_LE(arc.Left, 42);
  // Angles grow clockwise with y pointing down, so the arc lies below the centre row of 10, give
  // or take the pen's width.
  EXPECT_GE(arc.Top, 9);
  // A closed quarter path (the canvas's rounded corners are made of these).
  Make(64, 64, 32);
  GpPath* path = nullptr;
  ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), Ok);
  ASSERT_EQ(GdipAddPathArc(path, 0, 0, 40, 40, 0, 90), Ok);
  // The second arc joins the first by a straight line from (20, 40) to (0, 20), and closing the
  // figure adds the one from (20, 0) to (40, 20). That gives one figure with two round and two cut
  // corners.
  ASSERT_EQ(GdipAddPathArc(path, 0, 0, 40, 40, 180, 90), Ok);
  ASSERT_EQ(GdipClosePathFigure(path), Ok);
  GpSolidFill* brush = nullptr;
  ASSERT_EQ(GdipCreateSolidFill(kOpaqueBlack, &brush), Ok);
  ASSERT_EQ(GdipFillPath(g_, brush, path), Ok);
  EXPECT_NE(At(35, 25), kWhite);  // lower right arc
  EXPECT_NE(At(5, 15), kWhite);   // upper left arc
  EXPECT_EQ(At(5, 35), kWhite);   // the chord between them leaves the other corners
  EXPECT_EQ(At(35, 5), kWhite);
  ASSERT_EQ(GdipDrawPath(g_, pen, path), Ok);
  EXPECT_TRUE(Inside(Covered(), {0, 0, 41, 41}));
  GdipDeletePath(path);
  GdipDeleteBrush(brush);
  GdipDeletePen(pen);
}

TEST_F(GdiPlus, DashStylesLeaveGaps) {
  struct Case {
    GpDashStyle style;
    // The bounds leave 3 pixels of play around the ideal count: dashes of 3 on and 1 off give 36
    // of 48, dots of 1 and 1 give 24. A solid line has no play at all.
    int32_t minOn, maxOn;  // pixels drawn out of 48
  } cases[] = {{DashStyleSolid, 48, 48}, {DashStyleDash, 33, 39}, {DashStyleDot, 21, 27}, {DashStyleDashDot, 27, 33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Make(64, 16, 32);
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(kOpaqueBlack, 1, UnitPixel, &pen), Ok);
    ASSERT_EQ(GdipSetPenDashStyle(pen, c.style), Ok);
    ASSERT_EQ(GdipDrawLine(g_, pen, 0, 4, 48, 4), Ok);
    GdipDeletePen(pen);
    int32_t on = 0;
    // The whole row is counted, so a line running on past column 47 would show as well.
    for (int32_t x = 0; x < 64; ++x) on += At(x, 4) != kWhite;
    EXPECT_GE(on, c.minOn);
    EXPECT_LE(on, c.maxOn);
  }
}

TEST_F(GdiPlus, HatchBrushesUseForeAndBackColours) {
  struct Case {
    GpHatchStyle style;
    // Tells whether a pixel takes the fore colour, from its place in an 8 by 8 tile that starts at
    // the surface's corner. The lambdas capture nothing, which is what lets them convert to this
    // plain function pointer.
    bool (*fore)(int32_t x, int32_t y);
  } cases[] = {
      {HatchStyleHorizontal, [](int32_t, int32_t y) { return y % 8 == 0; }},
      {HatchStyleVertical, [](int32_t x, int32_t) { return x % 8 == 0; }},
      {HatchStyleForwardDiagonal, [](int32_t x, int32_t y) { return x % 8 == y % 8; }},
      {HatchStyleBackwardDiagonal, [](int32_t x, int32_t y) { return (x + y) % 8 == 7; }},
      {HatchStyleCross, [](int32_t x, int32_t y) { return x % 8 == 0 || y % 8 == 0; }},
      {HatchStyleDiagonalCross, [](int32_t x, int32_t y) { return x % 8 == y % 8 || (x + y) % 8 == 7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Make(32, 32, 32);
    GpHatch* hatch = nullptr;
    ASSERT_EQ(GdipCreateHatchBrush(c.style, kOpaqueRed, kOpaqueBlue, &hatch), Ok);
    // 24 pixels are three tiles each way, so an error in the repeat shows up too.
    ASSERT_EQ(GdipFillRectangle(g_, hatch, 0, 0, 24, 24), Ok);
    GdipDeleteBrush(hatch);
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 24; ++x) ASSERT_EQ(At(x, y), c.fore(x, y) ? 0x0000FFu : 0xFF0000u) << x << "," << y;
    EXPECT_EQ(At(24, 24), kWhite);
  }
  GpHatch* hatch = nullptr;
  // The styles run from 0 to 52, so 53 is the first value out of range.
  EXPECT_EQ(GdipCreateHatchBrush(static_cast<GpHatchStyle>(53), kOpaqueRed, kOpaqueBlue, &hatch), InvalidParameter);
}

TEST_F(GdiPlus, LineGradientRunsFromColourToColourAndReflects) {
  // The colours run along 20 pixels and then back again, so the pattern repeats every 40.
  const GpPointF p1{0, 0}, p2{20, 0};
  GpLineGradient* gradient = nullptr;
  ASSERT_EQ(GdipCreateLineBrush(&p1, &p2, kOpaqueRed, kOpaqueBlue, WrapModeTileFlipXY, &gradient), Ok);
  ASSERT_EQ(GdipFillRectangle(g_, gradient, 0, 0, 64, 4), Ok);
  GdipDeleteBrush(gradient);
  const auto red = [&](int32_t x) { return static_cast<int32_t>(GetRValue(At(x, 1))); };
  EXPECT_GE(red(0), 245);
  EXPECT_LE(red(20), 10);
  EXPECT_GE(red(40), 245);  // reflected back
  // Halfway red should be near 127; the window of 90 to 165 doesn't tie the test to one way of
  // blending.
  EXPECT_GT(red(10), 90);
  EXPECT_LT(red(10), 165);
  // Red may not rise on the way out, nor fall on the way back.
  for (int32_t x = 1; x <= 20; ++x) EXPECT_LE(red(x), red(x - 1)) << x;
  for (int32_t x = 21; x <= 40; ++x) EXPECT_GE(red(x), red(x - 1)) << x;
  // Clamping isn't a valid wrap mode for a line gradient, which has to say how it goes on past its
  // ends.
  EXPECT_EQ(GdipCreateLineBrush(&p1, &p2, kOpaqueRed, kOpaqueBlue, WrapModeClamp, &gradient), InvalidParameter);
}

TEST_F(GdiPlus, TransformsAndClipping) {
  GdipTranslateWorldTransform(g_, 10, 10, MatrixOrderPrepend);
  Fill(kOpaqueBlack, 0, 0, 5, 5);
  EXPECT_EQ(Covered(), TRect(10, 10, 15, 15));
  // Translate then rotate a quarter turn clockwise: (x, y) -> (30 - y, 10 + x), so the box is
  // x 25..30, y 10..20 on the device and pixel centres 25..29 are inside.
  Make(64, 64, 32);
  GdipTranslateWorldTransform(g_, 30, 10, MatrixOrderPrepend);
  // Prepended last, so applied to a point first: the corner (10, 5) turns to (-5, 10) and then
  // moves to (25, 20).
  GdipRotateWorldTransform(g_, 90, MatrixOrderPrepend);
  Fill(kOpaqueBlack, 0, 0, 10, 5);
  EXPECT_EQ(Covered(), TRect(25, 10, 30, 20));
  GdipResetWorldTransform(g_);
  // Clip rectangles take whole pixels.
  Make(64, 64, 32);
  ASSERT_EQ(GdipSetClipRect(g_, 3, 4, 10, 10, CombineModeReplace), Ok);
  // The first rectangle spans 3 to 13 and 4 to 14. Its overlap with 0 to 8 across leaves 3 to 8
  // and doesn't change the rows.
  ASSERT_EQ(GdipSetClipRect(g_, 0, 0, 8, 64, CombineModeIntersect), Ok);
  // Larger than the surface on every side, so the bounds that follow are those of the clip.
  Fill(kOpaqueBlack, -5, -5, 100, 100);
  EXPECT_EQ(Covered(), TRect(3, 4, 8, 14));
  GdipResetClip(g_);
  Fill(kOpaqueBlack, 60, 60, 2, 2);
  // The earlier paint is still there; the bounds join its corner (3, 4) with the new box ending at
  // 62.
  EXPECT_EQ(Covered(), TRect(3, 4, 62, 62));
}

TEST_F(GdiPlus, TakesTheDCOriginAndClipAtCreation) {
  SetViewportOrgEx(dc_, 5, 7, nullptr);
  IntersectClipRect(dc_, 0, 0, 20, 4);  // logical: device (5, 7) .. (25, 11)
  // g_ was made before the origin and clip were set and wouldn't have them.
  Recreate();
  Fill(kOpaqueBlack, 0, 0, 3, 3);
  EXPECT_EQ(Covered(), TRect(5, 7, 8, 10));
  Fill(kOpaqueBlack, -100, -100, 300, 300);
  EXPECT_EQ(Covered(), TRect(5, 7, 25, 11));
  // Later changes of the DC do not move an existing graphics object.
  Make(64, 64, 32);
  SetViewportOrgEx(dc_, 20, 20, nullptr);
  Fill(kOpaqueBlack, 0, 0, 2, 2);
  // The new origin of (20, 20) would have moved the box; it stays in the corner because g_ was
  // created first.
  EXPECT_EQ(Covered(), TRect(0, 0, 2, 2));
}

TEST_F(GdiPlus, CompositingModesAndTheAlphaByte) {
  Fill(0x80FF0000, 0, 0, 4, 4);  // half red over white
  const COLORREF over = At(1, 1);
  EXPECT_EQ(GetRValue(over), 255);
  // An alpha of 0x80 is 128 of 255, so green falls from 255 to about 127, while red is 255 in both
  // colours and stays.
  EXPECT_NEAR(GetGValue(over), 127, 2);
  GdipSetCompositingMode(g_, CompositingModeSourceCopy);
  Fill(0xFF00FF00, 10, 0, 4, 4);
  EXPECT_EQ(At(11, 1), 0x00FF00u);
  // Painted pixels become opaque; the rest keep their alpha byte.
  EXPECT_EQ(surface_->Row(1)[4 * 11 + 3], 255);
  // A pixel is stored as blue, green, red and alpha, so + 3 picks its alpha byte. This one was
  // never painted and has the 0 that Make left.
  EXPECT_EQ(surface_->Row(30)[4 * 30 + 3], 0);
  // Painted in the colour it already had is painted too (a white shape on a layer's white,
  // transparent background).
  GdipSetCompositingMode(g_, CompositingModeSourceOver);
  Fill(0xFFFFFFFF, 20, 20, 4, 4);
  EXPECT_EQ(surface_->Row(21)[4 * 21 + 3], 255);
  // Column 26 lies outside the white box of columns 20 to 23.
  EXPECT_EQ(surface_->Row(21)[4 * 26 + 3], 0);
}

TEST_F(GdiPlus, EveryDepthGetsTheSameGeometry) {
  struct Case {
    int32_t bits;
    // The order of rows in memory alone; y still counts down from the top, so the same bounds are
    // expected.
    bool bottomUp;
  } cases[] = {{32, false}, {32, true}, {24, false}, {24, true}, {16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + (c.bottomUp ? " bottom-up" : ""));
    Make(40, 40, c.bits, c.bottomUp);
    Fill(kOpaqueRed, 10, 10, 9, 19);
    EXPECT_EQ(Covered(), TRect(10, 10, 19, 29));
    // Every channel of pure red is either zero or full, so 16-bit pixels can give it back exactly
    // too.
    EXPECT_EQ(At(12, 12), 0x0000FFu);
  }
}

// 24-bit pixels go to 32 bits and back around each drawing: every pixel of the area, at the
// surface's edges too, keeps its colour unless painted.
TEST_F(GdiPlus, TwentyFourBitPixelsSurviveTheRoundTrip) {
  // Neighbouring pixels differ in colour, so a row shifted by a pixel or a byte can't pass
  // unnoticed.
  auto colourAt = [](int32_t x, int32_t y) { return COLORREF((x * 0x3B1F + y * 0x1D0B7 + 0x10305) & 0xFFFFFF); };
  // The widths below make rows of 3, 6, 9, 15 and 24 bytes, which leave every possible remainder
  // of four.
  for (bool bottomUp : {false, true})
    for (int32_t w : {1, 2, 3, 5, 8})
      for (int32_t at : {0, w / 2, w - 1}) {
        SCOPED_TRACE("width " + std::to_string(w) + " at " + std::to_string(at) + (bottomUp ? " bottom-up" : ""));
        Make(w, 3, 24, bottomUp);
        for (int32_t y = 0; y < 3; ++y)
          for (int32_t x = 0; x < w; ++x) surface_->SetPixel(x, y, colourAt(x, y));
        // Paints one pixel in the middle row, in the first, middle or last column, with its
        // neighbours there to show any spill.
        Fill(kOpaqueRed, REAL(at), 1, 1, 1);
        for (int32_t y = 0; y < 3; ++y)
          for (int32_t x = 0; x < w; ++x) {
            const COLORREF expect = x == at && y == 1 ? 0x0000FFu : colourAt(x, y);
            ASSERT_EQ(At(x, y), expect) << x << "," << y;
          }
      }
}

// A shape filled and outlined in one call leaves every byte that the fill call and then the
// draw call leave, on every depth, with and without antialiasing, clip and transform, for
// solid, translucent, invisible and hatched brushes and pens of many widths and dashes.
TEST_F(GdiPlus, FillDrawGivesThePixelsOfFillThenDraw) {
  // One surface with its context and graphics. Two of them made alike start with equal pixels, so
  // a difference at the end comes from the drawing calls.
  struct TSide {
    std::unique_ptr<TSurface> S;
    HDC Dc = nullptr;
    GpGraphics* G = nullptr;
    TSide(int32_t bits, bool bottomUp) : S(std::make_unique<TSurface>(70, 50, bits, bottomUp)) {
      for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 70; ++x) S->SetPixel(x, y, COLORREF((x * 0x3B1F + y * 0x1D0B7 + 0x10305) & 0xFFFFFF));
      Dc = CreateSurfaceDC(S.get());
      GdipCreateFromHDC(Dc, &G);
    }
    // Graphics before context; the surface, being a member, goes after both.
    ~TSide() {
      GdipDeleteGraphics(G);
      DeleteDC(Dc);
    }
  };
  // The fixed seed makes a build repeat the same cases, so a failing round can be found again. An
  // extra call to next changes all cases after it.
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are dropped
    // before taking the remainder.
    return (seed >> 8) % n;
  };
  const ARGB colours[] = {0xFF2040E0, 0x80E08020, 0x00102030, 0xFFFFFFFF, 0x1F00FF00};
  const REAL widths[] = {0.5f, 1, 2, 3.5f, 7};
  int32_t drawn = 0;
  for (int32_t bits : {24, 32, 16, 8})
    for (bool bottomUp : {false, true})
      for (int32_t round = 0; round < 24; ++round) {
        TSide a(bits, bottomUp), b(bits, bottomUp);
        // The declarators are evaluated from left to right, so these four draws keep their order.
        const bool aa = next(3) != 0, copy = next(5) == 0, clip = next(4) == 0, turn = next(5) == 0;
        // Both sides get the same state; from here on they differ only in how the shape is drawn.
        for (TSide* side : {&a, &b}) {
          GdipSetSmoothingMode(side->G, aa ? SmoothingModeAntiAlias : SmoothingModeNone);
          GdipSetCompositingMode(side->G, copy ? CompositingModeSourceCopy : CompositingModeSourceOver);
          if (clip) GdipSetClipRect(side->G, 8, 6, 40, 30, CombineModeReplace);
          if (turn) GdipRotateWorldTransform(side->G, 17, MatrixOrderAppend);
        }
        // One pen and one brush serve both sides, so their random properties are sure to be the
        // same.
        GpPen* pen = nullptr;
        GdipCreatePen1(colours[next(5)], widths[next(5)], UnitWorld, &pen);
        GdipSetPenDashStyle(pen, static_cast<GpDashStyle>(next(3)));
        GdipSetPenLineJoin(pen, static_cast<GpLineJoin>(next(3)));
        GpBrush* brush = nullptr;
        if (next(4) == 0) {
          GpHatch* h = nullptr;
          GdipCreateHatchBrush(static_cast<GpHatchStyle>(next(6)), colours[next(5)], colours[next(5)], &h);
          brush = h;
        } else {
          GpSolidFill* f = nullptr;
          GdipCreateSolidFill(colours[next(5)], &f);
          brush = f;
        }
        const bool ellipse = next(2) == 0;
        // x starts from -15 to 74.5 and y from -15 to 54 on a 70 by 50 surface, so shapes may be
        // cut at its edges or miss it. Widths and heights of 0 occur too.
        const REAL x = REAL(next(90)) - 15 + (next(2) ? 0.5f : 0), y = REAL(next(70)) - 15;
        const REAL w = REAL(next(40)) + (next(3) == 0 ? 0.25f : 0), h = REAL(next(30));
        if (ellipse) {
          GdipFillEllipse(a.G, brush, x, y, w, h);
          GdipDrawEllipse(a.G, pen, x, y, w, h);
          EXPECT_EQ(GdipFillDrawEllipse(b.G, brush, pen, x, y, w, h), Ok);
        } else {
          GdipFillRectangle(a.G, brush, x, y, w, h);
          GdipDrawRectangle(a.G, pen, x, y, w, h);
          EXPECT_EQ(GdipFillDrawRectangle(b.G, brush, pen, x, y, w, h), Ok);
        }
        GdipDeleteBrush(brush);
        GdipDeletePen(pen);
        // Pixel bytes alone, 210 for 24 bits and 280 for 32, so any padding after a row isn't
        // compared.
        const size_t rowBytes = static_cast<size_t>(70 * bits / 8);
        bool same = true;
        // Raw bytes are compared and not colours, which brings in the alpha byte of 32-bit pixels.
        for (int32_t r = 0; r < 50; ++r) same = same && std::memcmp(a.S->Row(r), b.S->Row(r), rowBytes) == 0;
        EXPECT_TRUE(same) << bits << " bits, round " << round << (bottomUp ? " bottom-up" : "") << (ellipse ? " ellipse" : " box")
                          << " at " << x << "," << y << " size " << w << "x" << h;
        ++drawn;
      }
  // Four depths, two row orders and 24 rounds make 192; fewer would mean that cases had been
  // skipped.
  EXPECT_EQ(drawn, 4 * 2 * 24);
  // Without a brush or a pen the other half still draws.
  Make(20, 20, 24);
  GpPen* pen = nullptr;
  GdipCreatePen1(kOpaqueBlack, 1, UnitWorld, &pen);
  GdipFillDrawRectangle(g_, nullptr, pen, 2, 2, 10, 10);
  // A pen of width 1 on a box from 2 to 12 marks columns and rows 2 to 12, so the exclusive end is
  // 13.
  EXPECT_EQ(Covered(), TRect(2, 2, 13, 13));
  GdipDeletePen(pen);
}

// A clip only decides which pixels change: inside it, an antialiased drawing leaves the pixels the
// whole drawing leaves (a window's paint of a part meets the rest of it without a seam), and
// outside it nothing changes. Clips from the DC (one rectangle or two) and from the graphics cut
// through ellipses, wide solid and dashed lines and arcs at many places, on 24- and 32-bit surfaces.
TEST_F(GdiPlus, ClippedDrawingLeavesThePixelsOfTheWholeDrawing) {
  const auto background = [](int32_t x, int32_t y) { return COLORREF((x * 0x3B1F + y * 0x1D0B7 + 0x10305) & 0xFFFFFF); };
  // Draws one of four shapes the same way for both surfaces. The two lines use a pen 2.5 wide, the
  // others one of 1. The ellipse's fill is translucent, so its result depends on the background
  // and would show pixels painted twice.
  const auto draw = [](GpGraphics* G, int32_t Shape, REAL X, REAL Y) {
    GpPen* pen = nullptr;
    GdipCreatePen1(0xFF101820, Shape == 1 || Shape == 2 ? 2.5f : 1, UnitWorld, &pen);
    GpSolidFill* fill = nullptr;
    GdipCreateSolidFill(0xC0F0E0A0, &fill);
    switch (Shape) {
      case 0:
        GdipFillEllipse(G, fill, X, Y, 11, 9);
        GdipDrawEllipse(G, pen, X, Y, 11, 9);
        break;
      case 1: GdipDrawLine(G, pen, X, Y, X + 37, Y + 23); break;
      case 2:
        GdipSetPenDashStyle(pen, DashStyleDash);
        GdipDrawLine(G, pen, X + 40, Y, X + 3, Y + 30);
        break;
      default: GdipDrawArc(G, pen, X, Y, 30, 20, 20, 250); break;
    }
    GdipDeleteBrush(fill);
    GdipDeletePen(pen);
  };
  // The first two clips are set on the context before the graphics object exists, the third on the
  // graphics object itself.
  enum Clip { kDcRect, kDcTwoRects, kGraphicsRect };
  int32_t compared = 0;
  for (int32_t bits : {24, 32})
    for (Clip clip : {kDcRect, kDcTwoRects, kGraphicsRect})
      for (int32_t shape = 0; shape < 4; ++shape)
        for (int32_t cut = 14; cut < 34; cut += 3) {
          SCOPED_TRACE(std::to_string(bits) + " bits, clip " + std::to_string(clip) + ", shape " +
                       std::to_string(shape) + ", cut at " + std::to_string(cut));
          TSurface whole(60, 50, bits), part(60, 50, bits);
          for (int32_t y = 0; y < 50; ++y)
            for (int32_t x = 0; x < 60; ++x) whole.SetPixel(x, y, background(x, y)), part.SetPixel(x, y, background(x, y));
          // The start falls between pixels by an amount that changes with the cut: 14 % 4 = 2
          // gives 12.8. Both drawings use the same one, since the smoothed edges depend on it.
          const REAL x = 12.3f + REAL(cut % 4) * 0.25f, y = 10.6f;
          HDC wholeDc = CreateSurfaceDC(&whole), partDc = CreateSurfaceDC(&part);
          GpGraphics *wholeG = nullptr, *partG = nullptr;
          ASSERT_EQ(GdipCreateFromHDC(wholeDc, &wholeG), Ok);
          GdipSetSmoothingMode(wholeG, SmoothingModeAntiAlias);
          draw(wholeG, shape, x, y);
          // Inside: right of the cut, and for two rectangles not the lower left part.
          const auto inside = [&](int32_t X, int32_t Y) {
            // With a cut at 14 and two rectangles, rows 0 to 16 start at column 14 and the rows
            // from 17 on at 20.
            return X >= cut && (clip != kDcTwoRects || Y < 17 || X >= cut + 6);
          };
          if (clip == kDcRect) {
            IntersectClipRect(partDc, cut, 0, 60, 50);
          } else if (clip == kDcTwoRects) {
            // Two rectangles, one above the other, with a step of 6 at row 17; joined they form a
            // region that no single rectangle describes.
            HRGN a = CreateRectRgn(cut, 0, 60, 17), b = CreateRectRgn(cut + 6, 17, 60, 50);
            CombineRgn(a, a, b, RGN_OR);
            SelectClipRgn(partDc, a);
            DeleteObject(a);
            DeleteObject(b);
          }
          // Created only now, because the clip of the context is taken over at creation.
          ASSERT_EQ(GdipCreateFromHDC(partDc, &partG), Ok);
          GdipSetSmoothingMode(partG, SmoothingModeAntiAlias);
          if (clip == kGraphicsRect) GdipSetClipRect(partG, REAL(cut), 0, 60, 50, CombineModeReplace);
          draw(partG, shape, x, y);
          GdipDeleteGraphics(wholeG);
          GdipDeleteGraphics(partG);
          DeleteDC(wholeDc);
          DeleteDC(partDc);
          int32_t wrong = 0;
          for (int32_t py = 0; py < 50; ++py)
            for (int32_t px = 0; px < 60; ++px) {
              // Inside the clip the whole drawing is the model, outside it the untouched
              // background.
              const COLORREF expect = inside(px, py) ? whole.GetPixel(px, py) : background(px, py);
              // The counter moves only on a mismatch. The first three are printed and the rest
              // merely counted, so a bad case doesn't flood the log.
              if (part.GetPixel(px, py) != expect && wrong++ < 3)
                ADD_FAILURE() << px << "," << py << ": " << std::hex << part.GetPixel(px, py) << " against " << expect;
            }
          EXPECT_EQ(wrong, 0);
          ++compared;
        }
  // Two depths, three clips, four shapes and the seven cuts 14, 17, 20, 23, 26, 29 and 32.
  EXPECT_EQ(compared, 2 * 3 * 4 * 7);
}

// A paletted surface takes each painted colour's nearest entry: with a grey ramp, the index of
// every pixel of an antialiased drawing is the grey the same drawing leaves on a 24-bit surface.
TEST_F(GdiPlus, PalettedSurfacesTakeTheNearestEntry) {
  // Makes the same picture at either depth, always starting from white.
  auto draw = [&](int32_t bits) {
    Make(48, 40, bits);
    if (bits == 8) {
      // The ramp puts grey i at index i, so every grey has an exact entry and the nearest one is
      // never in doubt.
      surface_->Palette().clear();
      for (int32_t i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        surface_->Palette().push_back({v, v, v, 0});
      }
      // Make wrote its white as an index into the palette just replaced, so the surface is filled
      // again through the new one.
      for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 48; ++x) surface_->SetPixel(x, y, kWhite);
    }
    GdipSetSmoothingMode(g_, SmoothingModeAntiAlias);
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(kOpaqueBlack, 2, UnitPixel, &pen), Ok);
    EXPECT_EQ(GdipDrawEllipse(g_, pen, 3, 4, 40, 29), Ok);
    GdipDeletePen(pen);
    Fill(0x80000000, 10, 10, 20, 7);
  };
  draw(24);
  std::vector<COLORREF> grey;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 48; ++x) grey.push_back(At(x, y));
  draw(8);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 48; ++x) {
      const COLORREF g = grey[static_cast<size_t>(y * 48 + x)];
      // The comparison needs a grey model, as a coloured pixel would have no equal in the ramp.
      ASSERT_EQ(GetRValue(g), GetBValue(g)) << x << "," << y;
      ASSERT_EQ(At(x, y), g) << x << "," << y;
    }
}

TEST_F(GdiPlus, ImagesDrawIntoWholePixelRectangles) {
  uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000};  // ARGB
  GpBitmap* bitmap = nullptr;
  // The 8 is the row length in bytes, two pixels of four.
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 8, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(pixels), &bitmap), Ok);
  uint32_t w = 0;
  GdipGetImageWidth(bitmap, &w);
  EXPECT_EQ(w, 2u);
  ASSERT_EQ(GdipDrawImageRect(g_, bitmap, 10, 10, 2, 2), Ok);
  EXPECT_EQ(Covered(), TRect(10, 10, 12, 12));
  EXPECT_EQ(At(10, 10), 0x0000FFu);
  EXPECT_EQ(At(11, 10), 0x00FF00u);
  EXPECT_EQ(At(10, 11), 0xFF0000u);
  EXPECT_EQ(At(11, 11), 0x000000u);
  GdipSetInterpolationMode(g_, InterpolationModeNearestNeighbor);
  ASSERT_EQ(GdipDrawImageRect(g_, bitmap, 20, 20, 4, 4), Ok);
  // Doubling turns each source pixel into a 2 by 2 block: (21, 21) is still in the red one, (22,
  // 21) is the first column of green.
  EXPECT_EQ(At(21, 21), 0x0000FFu);
  EXPECT_EQ(At(22, 21), 0x00FF00u);
  EXPECT_EQ(At(23, 23), 0x000000u);
  EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
  // 24 bits: B, G, R in memory.
  uint8_t bgr[8] = {0, 0, 255, 255, 0, 0, 0, 0};
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 1, 8, PixelFormat24bppRGB, bgr, &bitmap), Ok);
  ASSERT_EQ(GdipDrawImageRect(g_, bitmap, 40, 40, 2, 1), Ok);
  EXPECT_EQ(At(40, 40), 0x0000FFu);
  EXPECT_EQ(At(41, 40), 0xFF0000u);
  GdipDisposeImage(bitmap);
  // Two 32-bit pixels need 8 bytes, so a row length of 4 can't be right.
  EXPECT_EQ(GdipCreateBitmapFromScan0(2, 2, 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(pixels), &bitmap),
            InvalidParameter);  // rows shorter than the width
}

TEST_F(GdiPlus, StringsDrawInsideTheirMeasuredBox) {
  ASSERT_TRUE(RegisterFontFile("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"));
  LOGFONT lf;
  lf.lfHeight = -16;
  std::strcpy(lf.lfFaceName, "Arial");
  HFONT hfont = CreateFontIndirect(lf);
  SelectObject(dc_, hfont);
  Make(160, 80, 32);
  // Make replaced dc_, so the font is selected again before GdipCreateFontFromDC takes it from
  // there.
  SelectObject(dc_, hfont);
  GdipSetSmoothingMode(g_, SmoothingModeAntiAlias);
  GdipSetTextRenderingHint(g_, TextRenderingHintAntiAlias);
  GpFont* font = nullptr;
  ASSERT_EQ(GdipCreateFontFromDC(dc_, &font), Ok);
  GpStringFormat* format = nullptr;
  ASSERT_EQ(GdipStringFormatGetGenericTypographic(&format), Ok);
  GpSolidFill* brush = nullptr;
  ASSERT_EQ(GdipCreateSolidFill(kOpaqueBlack, &brush), Ok);

  // A width and height of 0 set no limit; the box only gives the position.
  const RectF noBox{10, 20, 0, 0};
  RectF box;
  int32_t chars = 0, lines = 0;
  ASSERT_EQ(GdipMeasureString(g_, "Hello World", font, &noBox, format, &box, &chars, &lines), Ok);
  EXPECT_EQ(chars, 11);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(box.X, 10);
  EXPECT_EQ(box.Y, 20);
  // The bounds are loose: a 16-pixel font should give a line of 16 to below 22, whatever the exact
  // rounding.
  EXPECT_GT(box.Width, 60);
  EXPECT_GE(box.Height, 16);
  EXPECT_LT(box.Height, 22);
  ASSERT_EQ(GdipDrawString(g_, "Hello World", font, &noBox, format, brush), Ok);
  const TRect ink = Covered();
  // Pixel centres at integers: the box covers pixels whose centres it holds, give or take the
  // antialiased edge.
  const TRect measured{int32_t(box.X) - 1, int32_t(box.Y) - 1, int32_t(std::ceil(box.X + box.Width)) + 2,
                       int32_t(std::ceil(box.Y + box.Height)) + 2};
  EXPECT_TRUE(Inside(ink, measured));
  // The ink must also nearly fill the measured width, so a box that is far too wide fails.
  EXPECT_GT(ink.Width(), box.Width - 4);

  // A narrow box wraps at blanks.
  const RectF narrow{0, 0, 60, 200};
  ASSERT_EQ(GdipMeasureString(g_, "Hello World again", font, &narrow, format, &box, &chars, &lines), Ok);
  // 60 pixels hold one word but not two, so each of the three gets its own line.
  EXPECT_EQ(lines, 3);
  // All 17 characters count as fitted, the two blanks at the breaks included.
  EXPECT_EQ(chars, 17);
  EXPECT_LE(box.Width, 60);
  GdipDeleteBrush(brush);
  GdipDeleteStringFormat(format);
  GdipDeleteFont(font);
  // The fixture's context is still in use, so hfont is taken out of it before being deleted.
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(hfont);
}

// A static made before the library's object table is torn down after it at exit; its objects
// must still be there to use and delete.
TEST(GdiPlusExitDeathTest, StaticsMadeBeforeTheTableDeleteTheirObjectsSafely) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no table exists yet
  // The child must end with code 0, which it asks for only if both objects were created. A crash
  // in the destructor during exit would end it differently.
  EXPECT_EXIT(
      {
        struct THeld {
          // Both handles start as null, so constructing the static needs no library call and can
          // come before the first one.
          GpPen* Pen = nullptr;
          GpSolidFill* Brush = nullptr;
          // std::exit runs this. Statics are destroyed in the reverse order of their construction,
          // so one made before the library's first call is destroyed after those that the calls
          // created.
          ~THeld() {
            GdipSetPenWidth(Pen, 3);  // still its own until deleted
            GdipDeletePen(Pen);
            GdipDeleteBrush(Brush);
          }
        };
        static THeld held;
        ULONG_PTR token = 0;
        GdiplusStartupInput input;
        GdiplusStartup(&token, &input, nullptr);
        GdipCreatePen1(kOpaqueBlack, 2, UnitPixel, &held.Pen);
        GdipCreateSolidFill(kOpaqueRed, &held.Brush);
        std::exit(held.Pen && held.Brush ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
