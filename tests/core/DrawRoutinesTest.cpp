// Drawing routines: the two-colour frame, the hint box and label, the shadows, the video
// wrappers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "core/hypxutils_draw.h"
#include "core/pxsettings.h"

namespace {

// The format is set before the size, so the rows are laid out as the 24-bit pixels that Px reads.
// The canvas keeps the solid brush in Fill afterwards, so a test that needs another brush colour
// sets it after this call. The caller owns the bitmap.
std::unique_ptr<TBitmap> Make24(int32_t W, int32_t H, TColor Fill) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(W, H);
  b->Canvas()->Brush()->SetColor(Fill);
  b->Canvas()->Brush()->SetStyle(bsSolid);
  b->Canvas()->FillRect(Rect(0, 0, W, H));
  return b;
}

// Valid only for a 24-bit bitmap, since the row is read as an array of TRGB, and X is not checked
// against the width. The pixel comes back by value, so a sample taken before further drawing keeps
// its colour.
TRGB Px(TBitmap* B, int32_t X, int32_t Y) { return static_cast<const TRGB*>(B->ScanLine(Y))[X]; }
bool Is(const TRGB& C, uint8_t R, uint8_t G, uint8_t B) { return C.r == R && C.g == G && C.b == B; }
// The expected byte of a darkened channel, rounded to nearest: 200 * exp(-1.6) = 40.38 gives 40.
uint8_t Scaled(uint8_t V, double F) { return static_cast<uint8_t>(std::nearbyint(V * F)); }

// ---------------------------------------------------------------------------------------------
// Frames, hints, shadows

TEST(DrawRoutines, DrawFrame3DLeavesOutEachLinesEndPoint) {
  auto b = Make24(10, 10, clWhite);
  TCanvas* c = b->Canvas();
  // The pen starts in a mode and width that would spoil the frame, so the last two checks show
  // that DrawFrame3D sets both itself and leaves them set.
  c->Pen()->SetMode(pmNot);
  c->Pen()->SetWidth(3);
  DrawFrame3D(c, 1, 1, 6, 5, clRed, clBlue);
  EXPECT_TRUE(Is(Px(b.get(), 1, 1), 255, 0, 0));
  EXPECT_TRUE(Is(Px(b.get(), 1, 4), 255, 0, 0));
  EXPECT_TRUE(Is(Px(b.get(), 5, 1), 255, 0, 0));
  EXPECT_TRUE(Is(Px(b.get(), 6, 1), 255, 255, 255)) << "(Right, Top) is no line's pixel";
  EXPECT_TRUE(Is(Px(b.get(), 1, 5), 0, 0, 255)) << "the second run starts over the first";
  EXPECT_TRUE(Is(Px(b.get(), 6, 5), 0, 0, 255));
  EXPECT_TRUE(Is(Px(b.get(), 6, 2), 0, 0, 255));
  EXPECT_TRUE(Is(Px(b.get(), 7, 5), 255, 255, 255));
  EXPECT_TRUE(Is(Px(b.get(), 2, 2), 255, 255, 255));
  EXPECT_EQ(c->Pen()->Mode(), pmCopy);
  EXPECT_EQ(c->Pen()->Width(), 1);
}

TEST(DrawRoutines, DrawHintBoxClampsAndSavesTheBackground) {
  auto b = Make24(200, 100, clGreen);
  TCanvas* c = b->Canvas();
  // One red pixel on green marks the origin. Finding it at (0, 0) of the saved background shows
  // that the copy was taken from the clamped position, not from (-10, -3).
  c->SetPixels(0, 0, clRed);
  TFont font;
  TBrush brush;
  brush.SetColor(clYellow);
  TBitmap background;
  const char* text = "Hint text";
  // The canvas needs the font before it is measured, because the expected sizes below come from
  // this extent and so hold for whatever font is installed.
  c->SetFont(&font);
  const TSize extent = c->TextExtent(text);
  int32_t x = -10, y = -3;
  DrawHintBox(c, x, y, text, &font, &brush, &background, 200, 100, clWhite, clBlack);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // The saved area includes the 6 pixels left free before the box: it spans columns 0 to extent.cx
  // + 11, and the last of them is the bottom-right frame checked below.
  EXPECT_EQ(background.Width(), extent.cx + 12);
  EXPECT_EQ(background.Height(), extent.cy + 12);
  EXPECT_EQ(background.PixelFormat(), pf24bit);
  EXPECT_TRUE(Is(Px(&background, 0, 0), 255, 0, 0)) << "the area as it was";
  // The same pixel is yellow in the bitmap by now, so the background must have been saved before
  // the box was drawn.
  EXPECT_TRUE(Is(Px(&background, 7, 7), 0, 128, 0));
  EXPECT_TRUE(Is(Px(b.get(), 6, 6), 255, 255, 255)) << "top-left frame";
  EXPECT_TRUE(Is(Px(b.get(), extent.cx + 11, extent.cy + 11), 0, 0, 0)) << "bottom-right frame";
  EXPECT_TRUE(Is(Px(b.get(), 7, 7), 255, 255, 0)) << "the brush's fill";
  EXPECT_TRUE(Is(Px(b.get(), 5, 5), 0, 128, 0)) << "the first 6 pixels stay";

  // At the right edge: AreaWidth - (text width + 12) - 1, i.e. 137 for a text 50 wide.
  x = 190;
  y = 95;
  // With no background bitmap the position is still clamped. For a text 50 wide, X = 137 puts the
  // last frame column at 137 + 61 = 198, which leaves column 199 free.
  DrawHintBox(c, x, y, text, &font, &brush, nullptr, 200, 100, clWhite, clBlack);
  EXPECT_EQ(x, 200 - (extent.cx + 12) - 1);
  EXPECT_EQ(y, 100 - (extent.cy + 12) - 1);
}

TEST(DrawRoutines, DrawHintLabelFillsInTheHintStyle) {
  // The style belongs to the global settings shared with other tests, so its three fields are
  // restored at the end. The checks are EXPECT, which carry on after a failure, so the restoring
  // lines are still reached.
  TPXHintStyle* style = GlobalSettingsInstance()->FHintStyle.get();
  const TColor savedBorder = style->BackColor, savedFill = style->TextColor;
  const int32_t savedOpacity = style->Opacity;
  style->BackColor = clRed;    // border
  style->TextColor = clWhite;  // fill
  for (const int32_t opacity : {255, 128}) {
    style->Opacity = opacity;
    auto b = Make24(200, 60, clBlack);
    DrawHintLabel(b->Canvas(), 10, 10, "12 x 34", "", false);
    // Checked in both passes: the border stays pure red at opacity 128, and only the fill is
    // blended.
    EXPECT_TRUE(Is(Px(b.get(), 16, 16), 255, 0, 0)) << "the border at (X + 6, Y + 6)";
    const TRGB inside = Px(b.get(), 18, 18);  // left of the centred text
    if (opacity == 255) {
      EXPECT_TRUE(Is(inside, 255, 255, 255));
    } else {
      EXPECT_NEAR(inside.g, 128, 2) << "white at half opacity over black";
    }
    EXPECT_TRUE(Is(Px(b.get(), 15, 15), 0, 0, 0));
  }
  // Centred: X moves left by half the width + 6, and never below 0.
  style->Opacity = 255;
  auto b = Make24(200, 60, clBlack);
  // X = 3 less half the width and 6 would be negative, so it becomes 0 and the border lands in
  // column 0 + 6. Y is not centred: 3 + 6 = 9.
  DrawHintLabel(b->Canvas(), 3, 3, "12 x 34", "", true);
  EXPECT_TRUE(Is(Px(b.get(), 6, 9), 255, 0, 0));
  EXPECT_TRUE(Is(Px(b.get(), 5, 9), 0, 0, 0));
  style->BackColor = savedBorder;
  style->TextColor = savedFill;
  style->Opacity = savedOpacity;
}

TEST(DrawRoutines, DrawShadowRightKind2DarkensByColumn) {
  // W = 9: the innermost column by exp(-1.6), the outermost by exp(-0.1 - 1/54); column h runs
  // from Top + W to Bottom - W + h + 3.
  const int32_t left = 10, right = 18, top = 0, bottom = 40;
  // The same shadow is drawn once with the bitmap passed and once through the canvas alone. Both
  // must give the same bytes, so one set of checks serves both.
  auto viaBitmap = Make24(40, 50, RGB(200, 200, 200));
  auto viaCanvas = Make24(40, 50, RGB(200, 200, 200));
  DrawShadowRight(viaBitmap->Canvas(), viaBitmap.get(), left, top, right, bottom, 2, 0);
  DrawShadowRight(viaCanvas->Canvas(), nullptr, left, top, right, bottom, 2, 0);
  for (TBitmap* b : {viaBitmap.get(), viaCanvas.get()}) {
    EXPECT_EQ(Px(b, 10, 20).g, Scaled(200, std::exp(-1.6)));
    EXPECT_EQ(Px(b, 18, 20).g, Scaled(200, std::exp(-0.1 - 1.0 / 54)));
    // For column h = 0 the rows run from 0 + 9 = 9 to 40 - 9 + 0 + 3 = 34, so 8 and 35 keep their
    // 200. For h = 8 the end moves down to 42.
    EXPECT_EQ(Px(b, 10, 8).g, 200);
    EXPECT_EQ(Px(b, 10, 9).g, Scaled(200, std::exp(-1.6)));
    EXPECT_EQ(Px(b, 10, 34).g, Scaled(200, std::exp(-1.6)));
    EXPECT_EQ(Px(b, 10, 35).g, 200);
    EXPECT_EQ(Px(b, 18, 42).g, Scaled(200, std::exp(-0.1 - 1.0 / 54)));
    EXPECT_EQ(Px(b, 18, 43).g, 200);
    EXPECT_EQ(Px(b, 19, 20).g, 200);
  }
  // Kind 2 below: row r over x from Left + H to Right - H + r + 1.
  auto below = Make24(60, 20, RGB(100, 100, 100));
  DrawShadowBottom(below->Canvas(), below.get(), 0, 5, 40, 10, 2, 0);  // H = 6
  // Row r = 0 covers x from 0 + 6 = 6 to 40 - 6 + 0 + 1 = 35. The last row, r = 5, reaches 40.
  EXPECT_EQ(Px(below.get(), 6, 5).g, Scaled(100, std::exp(-1.6)));
  EXPECT_EQ(Px(below.get(), 5, 5).g, 100);
  EXPECT_EQ(Px(below.get(), 35, 5).g, Scaled(100, std::exp(-1.6)));
  EXPECT_EQ(Px(below.get(), 36, 5).g, 100);
  EXPECT_EQ(Px(below.get(), 40, 10).g, Scaled(100, std::exp(-0.1 - 1.0 / 24)));
  // Near and past the edges nothing breaks.
  DrawShadowRight(viaCanvas->Canvas(), viaCanvas.get(), 35, -20, 45, 80, 2, 0);
  DrawShadowBottom(viaCanvas->Canvas(), viaCanvas.get(), -30, 45, 60, 55, 2, 0);
  // Right = Left - 1 gives a width of 4 - 5 + 1 = 0, the empty shadow.
  DrawShadowRight(viaCanvas->Canvas(), viaCanvas.get(), 5, 5, 4, 4, 2, 0);
}

TEST(DrawRoutines, ShadowFillAndRamp) {
  auto b = Make24(30, 30, clWhite);
  TCanvas* c = b->Canvas();
  // Kind 1 paints with the canvas brush as it stands, so the colour has to be chosen here, before
  // the call.
  c->Brush()->SetColor(clBlue);
  DrawShadowRight(c, nullptr, 10, 2, 13, 20, 1, 0);  // W = 4: (10, 6)-(13, 21)
  EXPECT_TRUE(Is(Px(b.get(), 10, 6), 0, 0, 255));
  EXPECT_TRUE(Is(Px(b.get(), 12, 20), 0, 0, 255));
  EXPECT_TRUE(Is(Px(b.get(), 13, 20), 255, 255, 255));
  EXPECT_TRUE(Is(Px(b.get(), 10, 5), 255, 255, 255));

  // Kind 3: level round(exp(j / W) / e * 255) capped by round(exp((H - 3i) / H) / e * 255).
  auto r = Make24(30, 30, clWhite);
  DrawShadowRight(r->Canvas(), nullptr, 5, 0, 9, 19, 3, 0);  // W = 5, H = 20
  auto level = [](double v) { return static_cast<uint8_t>(std::nearbyint(std::exp(v) / std::numbers::e * 255)); };
  // Level(0) is 255 / e = 93.8, so 94. At column j = 3, row i = 10 the two terms are 171 and 57,
  // and the smaller one wins.
  EXPECT_EQ(Px(r.get(), 5, 0).g, level(0));
  EXPECT_EQ(Px(r.get(), 10, 0).g, 255);
  EXPECT_EQ(Px(r.get(), 8, 10).g, std::min(level(3.0 / 5), level((20.0 - 30) / 20)));
  EXPECT_EQ(Px(r.get(), 5, 17).g, 255) << "the first column moves right below H - W + 1";
  EXPECT_NE(Px(r.get(), 6, 17).g, 255);
}

TEST(DrawRoutines, DrawSoftShadowDarkensOnlyAroundTheRectangle) {
  auto b = Make24(60, 60, clWhite);
  DrawSoftShadow(b.get(), 20, 20, 39, 39, 0);
  EXPECT_TRUE(Is(Px(b.get(), 25, 25), 255, 255, 255));
  EXPECT_LT(Px(b.get(), 41, 30).g, 255);
  EXPECT_LT(Px(b.get(), 18, 30).g, 255);
  EXPECT_TRUE(Is(Px(b.get(), 50, 50), 255, 255, 255));
  EXPECT_TRUE(Is(Px(b.get(), 14, 30), 255, 255, 255));
  // Column 40 is the first one right of the rectangle and 44 the fifth; the shadow has to fade
  // outwards.
  const uint8_t near = Px(b.get(), 40, 30).g, far = Px(b.get(), 44, 30).g;
  EXPECT_LT(near, far);
  // At the bitmap's corner and on other depths nothing is touched outside.
  DrawSoftShadow(b.get(), 0, 0, 5, 5, 0);
  DrawSoftShadow(b.get(), 55, 55, 70, 70, 0);
  TBitmap other(10, 10);
  DrawSoftShadow(&other, 2, 2, 6, 6, 0);
}

// Open yields a null handle, and the other wrappers must accept null and answer with false or 0.
TEST(DrawRoutines, VideoWrappersReportFailure) {
  EXPECT_EQ(VfwDrawDibOpen(), nullptr);
  EXPECT_FALSE(VfwDrawDibClose(nullptr));
  EXPECT_FALSE(VfwDrawDibDraw(nullptr, nullptr, 0, 0, 1, 1, nullptr, nullptr, 0, 0, 1, 1, 0));
  EXPECT_EQ(VfwDrawDibRealize(nullptr, nullptr, 0), 0u);
}

}  // namespace
