// Frames, the hint box and the measurement label, the shadows around view backgrounds and the
// video drawing wrappers.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/hypxutils_draw.h"
#include "core/hypxutils_ui.h"
#include "core/pxkernels_blur.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "platform/gdiplus/GdiPlus.h"

namespace {

// The product is clamped as a 64-bit integer before narrowing, so 300 would give 255 and not wrap
// to 44. With Factor 0.5, 200 becomes 100.
uint8_t ScaleChannel(uint8_t Value, double Factor) {
  return static_cast<uint8_t>(std::clamp<int64_t>(Round(static_cast<long double>(Value) * Factor), 0, 255));
}

// The rows of a 24-bit platform bitmap, or nothing for other bitmaps.
bool Is24Bit(TBitmap* Bitmap) {
  return Bitmap && Bitmap->PixelFormat() == pf24bit && Bitmap->Width() > 0 && Bitmap->Height() > 0;
}

// Darkens pixel (X, Y) by Factor: in Bitmap's rows when it lies there, else through the canvas.
void DarkenPixel(TCanvas* Canvas, TBitmap* Bitmap, int32_t X, int32_t Y, double Factor) {
  // Three bytes per pixel hold only for a 24-bit bitmap: the shadow routines replace anything that
  // fails Is24Bit by null, which sends their pixels to the canvas path below.
  if (Bitmap && X >= 0 && Y >= 0 && X < Bitmap->Width() && Y < Bitmap->Height()) {
    uint8_t* p = static_cast<uint8_t*>(Bitmap->ScanLine(Y)) + static_cast<int64_t>(X) * 3;
    // All three channels get the same factor, so their order in the row does not matter.
    for (int32_t c = 0; c < 3; ++c) p[c] = ScaleChannel(p[c], Factor);
    return;
  }
  if (!Canvas) return;
  const auto c = static_cast<TColorRef>(Canvas->Pixels(X, Y));
  // CLR_INVALID is what a pixel read gives outside the clipping region. Without this return its
  // low bytes would be scaled as if the pixel were white and written back.
  if (c == CLR_INVALID) return;
  const TColor scaled = ScaleChannel(c & 0xFF, Factor) | (ScaleChannel((c >> 8) & 0xFF, Factor) << 8) |
                        (ScaleChannel((c >> 16) & 0xFF, Factor) << 16);
  Canvas->SetPixels(X, Y, scaled);
}

// Grey level of the shadow ramps: round(exp(V) / e * 255).
int32_t RampLevel(double V) {
  // V = 1 gives 255, V = 0 gives 94 and V = -2 gives 13, so equal steps in V make equal brightness
  // ratios.
  return static_cast<int32_t>(std::clamp<int64_t>(Round(std::exp(V) / std::numbers::e * 255), 0, 255));
}

// Level has to stay within 0..255, or it would spill into the next channel; RampLevel keeps to
// that range.
TColor Grey(int32_t Level) { return Level | (Level << 8) | (Level << 16); }

// Factor of the darkening shadows for step K of N: exp(-0.1 - ((N - K) / (N / 3))^2 / 6).
double ShadowFactor(int32_t N, int32_t K) {
  // N must not be 0; callers return early on empty areas. K = 0 gives u = 3 and a factor of about
  // 0.20, and K close to N approaches 0.90, so even the faintest step still darkens a little.
  const double u = (N - K) / (N / 3.0);
  return std::exp(-0.1 - u * u / 6);
}

// A translucent rectangle filled with Fill at Opacity and outlined with Border, through the
// antialiased drawing library; false when that cannot draw on the canvas.
bool TranslucentRectangle(TCanvas* Canvas, const TRect& R, TColor Fill, TColor Border, int32_t Opacity) {
  ULONG_PTR token = 0;
  GdiplusStartupInput input;
  // The library is started and shut down within this one call. Each path after a successful start
  // has to reach GdiplusShutdown.
  if (GdiplusStartup(&token, &input, nullptr) != Ok) return false;
  bool done = false;
  GpGraphics* g = nullptr;
  if (GdipCreateFromHDC(Canvas->Handle(), &g) == Ok) {
    // A TColor keeps red in the low byte while ARGB keeps it in bits 16 to 23, so red and blue
    // change places: pure red 0x0000FF at alpha 128 becomes 0x80FF0000.
    auto argb = [](TColor c, int32_t a) {
      const auto rgb = static_cast<uint32_t>(ColorToRGB(c));
      return (static_cast<ARGB>(std::clamp(a, 0, 255)) << 24) | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) |
             ((rgb >> 16) & 0xFF);
    };
    // Whole-pixel edges: crisp without antialiasing.
    GdipSetSmoothingMode(g, SmoothingModeNone);
    GpSolidFill* brush = nullptr;
    GpPen* pen = nullptr;
    const auto w = static_cast<REAL>(R.Right - R.Left), h = static_cast<REAL>(R.Bottom - R.Top);
    // The pen is only attempted once the brush exists. Whichever one fails stays null, which is
    // why the cleanup tests them separately.
    if (GdipCreateSolidFill(argb(Fill, Opacity), &brush) == Ok &&
        GdipCreatePen1(argb(Border, 255), 1, UnitPixel, &pen) == Ok) {
      GdipFillRectangle(g, brush, static_cast<REAL>(R.Left), static_cast<REAL>(R.Top), w, h);
      // An outline of width w would touch w + 1 columns. With Left 5 and w 10, the w - 1 puts its
      // sides on columns 5 and 14, the first and last filled ones.
      GdipDrawRectangle(g, pen, static_cast<REAL>(R.Left), static_cast<REAL>(R.Top), w - 1, h - 1);
      done = true;
    }
    // The drawing objects must be deleted before the library is shut down.
    if (pen) GdipDeletePen(pen);
    if (brush) GdipDeleteBrush(brush);
    GdipDeleteGraphics(g);
  }
  GdiplusShutdown(token);
  return done;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Frames and hints

void DrawFrame3D(TCanvas* Canvas, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, TColor TopLeftColor,
                 TColor BottomRightColor) {
  if (!Canvas) return;
  TPen* pen = Canvas->Pen();
  pen->SetMode(pmCopy);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  pen->SetColor(TopLeftColor);
  Canvas->MoveTo(Left, Bottom);
  Canvas->LineTo(Left, Top);
  Canvas->LineTo(Right, Top);
  pen->SetColor(BottomRightColor);
  // The second stroke starts again at (Left, Bottom), so that shared corner ends up in
  // BottomRightColor.
  Canvas->MoveTo(Left, Bottom);
  Canvas->LineTo(Right, Bottom);
  Canvas->LineTo(Right, Top);
}

void DrawHintBox(TCanvas* Canvas, int32_t& X, int32_t& Y, std::string_view Text, TFont* Font, TBrush* Brush,
                 TBitmap* Background, int32_t AreaWidth, int32_t AreaHeight, TColor TopLeftColor,
                 TColor BottomRightColor) {
  if (!Canvas) return;
  // The font has to be selected before TextExtent, because the box is sized from that measurement.
  if (Font) Canvas->SetFont(Font);
  if (Brush) Canvas->SetBrush(Brush);
  const TSize extent = Canvas->TextExtent(Text);
  // The 12 is made of the 6-pixel offset of the box from (X, Y) and a 3-pixel margin on both sides
  // of the text, which starts at X + 9.
  const int32_t w = extent.cx + 12, h = extent.cy + 12;
  // The far limit is applied last: X = 190 in an area 200 wide with w = 60 becomes 139. A box
  // larger than the area gets a negative position.
  X = std::min(std::max(X, 0), AreaWidth - w - 1);
  Y = std::min(std::max(Y, 0), AreaHeight - h - 1);
  // The copy must be taken before anything is painted. It starts at the clamped (X, Y), not at the
  // frame, so the caller restores it at exactly the position handed back.
  if (Background) {
    Background->SetPixelFormat(pf24bit);
    Background->SetSize(w, h);
    TCanvas* bc = Background->Canvas();
    bc->SetCopyMode(cmSrcCopy);
    bc->CopyRect(Rect(0, 0, w, h), Canvas, Rect(X, Y, X + w, Y + h));
  }
  Canvas->FillRect(Rect(X + 6, Y + 6, X + w, Y + h));
  // FillRect leaves out its right and bottom edges, so the frame at w - 1 and h - 1 runs along the
  // last filled column and row.
  DrawFrame3D(Canvas, X + 6, Y + 6, X + w - 1, Y + h - 1, TopLeftColor, BottomRightColor);
  Canvas->TextOut(X + 9, Y + 9, Text);
}

void DrawHintLabel(TCanvas* Canvas, int32_t X, int32_t Y, std::string_view Text, std::string_view SizeText,
                   bool Centered) {
  if (!Canvas) return;
  const TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  const TPXHintStyle* style = settings ? settings->FHintStyle.get() : nullptr;
  // The style holds the border colour, the fill colour and the fill's opacity, in that order.
  const TColor border = style ? style->BackColor : clBlack;
  const TColor fill = style ? style->TextColor : clWhite;
  const int32_t opacity = style ? style->Opacity : 255;

  Canvas->SetFont(GetDefaultUIFont());
  // SizeText is never drawn; it only keeps the box from getting narrower than that text would
  // need.
  const int32_t width = std::max(Canvas->TextWidth(Text) + 16, Canvas->TextWidth(SizeText) + 16);
  const int32_t height = Canvas->TextHeight(Text) + 6;
  // The box starts at X + 6, so the 6 is taken off as well. X = 100 with width 40 gives 74 and a
  // box from 80 to 120, centred on 100.
  if (Centered) X -= width / 2 + 6;
  X = std::max(X, 0);
  Y = std::max(Y, 0);
  const TRect box = Rect(X + 6, Y + 6, X + width + 6, Y + height + 6);
  // An opaque style skips the library altogether, and a failed translucent attempt falls back to
  // the same opaque box.
  if (opacity >= 255 || !TranslucentRectangle(Canvas, box, fill, border, opacity)) {
    Canvas->Brush()->SetColor(fill);
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Pen()->SetColor(border);
    Canvas->Pen()->SetStyle(psSolid);
    Canvas->Rectangle(box);
  }
  // With a clear brush the text does not paint its own background over the fill.
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->TextOut(X + (width - Canvas->TextWidth(Text)) / 2 + 6, Y + 9, Text);
}

// ---------------------------------------------------------------------------------------------
// Shadows

namespace {

// The ramped shadow: Along + 1 lines of Across + 1 pixels from Left, Top, lighter away from the
// object and cut off diagonally near the far end. Lines run down the right edge (AlongY) or
// across the bottom edge.
void DrawShadowRamp(TCanvas* Canvas, int32_t Left, int32_t Top, int32_t Along, int32_t Across, bool AlongY) {
  for (int32_t i = 0; i <= Along; ++i) {
    // The cap falls from 255 on the first line to 94 a third of the way along and 13 on the last.
    // Along and Across must not be 0; both callers pass at least 1.
    const int32_t cap = RampLevel(static_cast<double>(Along - 3 * i) / Along);
    const int32_t first = std::max(0, i - (Along - Across + 1));
    for (int32_t j = first; j <= Across; ++j) {
      const TColor c = Grey(std::min(RampLevel(static_cast<double>(j) / Across), cap));
      if (AlongY) Canvas->SetPixels(Left + j, Top + i, c);
      else Canvas->SetPixels(Left + i, Top + j, c);
    }
  }
}

}  // namespace

void DrawShadowRight(TCanvas* Canvas, TBitmap* Bitmap, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                     int32_t Kind, int32_t) {
  const int32_t w = Right - Left + 1, h = Bottom - Top + 1;
  if (w <= 0 || h <= 0) return;
  // From here on a null Bitmap means that DarkenPixel goes through the canvas.
  if (!Is24Bit(Bitmap)) Bitmap = nullptr;
  switch (Kind) {
    case 1:
      if (Canvas) Canvas->FillRect(Rect(Left, Top + w, Right, Bottom + 1));
      break;
    case 2:
      for (int32_t k = 0; k < w; ++k) {
        const double f = ShadowFactor(w, k);
        // Each column ends one row lower than the one before, which slants the far end. Darkening
        // multiplies what is there, so painting the same shadow twice makes it darker.
        for (int32_t y = Top + w; y <= Bottom - w + k + 3; ++y) DarkenPixel(Canvas, Bitmap, Left + k, y, f);
      }
      break;
    case 3:
      if (Canvas) DrawShadowRamp(Canvas, Left, Top, h, w, true);
      break;
    default: break;
  }
}

void DrawShadowBottom(TCanvas* Canvas, TBitmap* Bitmap, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                      int32_t Kind, int32_t) {
  const int32_t w = Right - Left + 1, h = Bottom - Top + 1;
  if (w <= 0 || h <= 0) return;
  if (!Is24Bit(Bitmap)) Bitmap = nullptr;
  switch (Kind) {
    case 1:
      if (Canvas) Canvas->FillRect(Rect(Left + h, Top, Right + 1, Bottom));
      break;
    case 2:
      for (int32_t k = 0; k < h; ++k) {
        // Row 0 lies next to the object and is the darkest; the rows get fainter as k grows.
        const double f = ShadowFactor(h, k);
        for (int32_t x = Left + h; x <= Right - h + k + 1; ++x) DarkenPixel(Canvas, Bitmap, x, Top + k, f);
      }
      break;
    case 3:
      if (Canvas) DrawShadowRamp(Canvas, Left, Top, w, h, false);
      break;
    default: break;
  }
}

void DrawSoftShadow(TBitmap* Bitmap, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t) {
  constexpr int32_t kMargin = 5;
  const int32_t w = Right - Left + 1, h = Bottom - Top + 1;
  if (!Is24Bit(Bitmap) || w <= 0 || h <= 0) return;
  // The shadow's strength: the rectangle as an opaque grey mask, blurred.
  TPXBitmap mask;
  if (!mask.Allocate(w + 2 * kMargin, h + 2 * kMargin, px8g)) return;
  mask.Fill(0);
  mask.FillRect(kMargin, kMargin, w + kMargin + 1, h + kMargin + 1, 255);
  GaussianBlurGray8Rect(&mask, 0, 0, mask.Width() - 1, mask.Height() - 1, 2.5);

  // Clipping to the bitmap also keeps the mask index in range: x = Left - 5 reads mask column 0
  // and x = Right + 5 reads column w + 9, its last.
  const int32_t x1 = std::max(Left - kMargin, 0), x2 = std::min(Right + kMargin, Bitmap->Width() - 1);
  const int32_t y1 = std::max(Top - kMargin, 0), y2 = std::min(Bottom + kMargin, Bitmap->Height() - 1);
  for (int32_t y = y1; y <= y2; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
    const uint8_t* m = mask.ConstScanline(y - Top + kMargin);
    for (int32_t x = x1; x <= x2; ++x) {
      // The mask is near 255 inside the rectangle, so without this skip the object itself would be
      // turned almost black.
      if (x >= Left && x < Right && y >= Top && y < Bottom) continue;
      // A mask value of 0 leaves the pixel as it is; 51 gives the factor 0.8, which takes a
      // channel from 200 to 160.
      const double f = 1 - m[x - Left + kMargin] / 255.0;
      uint8_t* p = row + static_cast<int64_t>(x) * 3;
      for (int32_t c = 0; c < 3; ++c) p[c] = ScaleChannel(p[c], f);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Video drawing

HDRAWDIB VfwDrawDibOpen() { return nullptr; }

// There is nothing to release, since VfwDrawDibOpen hands out only null.
BOOL VfwDrawDibClose(HDRAWDIB) { return 0; }

BOOL VfwDrawDibDraw(HDRAWDIB, HDC, int32_t, int32_t, int32_t, int32_t, const BITMAPINFOHEADER*, const void*, int32_t,
                    int32_t, int32_t, int32_t, UINT) {
  return 0;
}

UINT VfwDrawDibRealize(HDRAWDIB, HDC, BOOL) { return 0; }
