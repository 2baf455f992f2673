// The views' background styles (DrawBackground), the image view's chessboard settings, its
// background painting for other canvases and the blurred backdrop.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/hypxutils.h"
#include "core/hypxutils_draw.h"
#include "core/hypxutils_startup.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "layers/pxxLayers_draw.h"
#include "proc/pixoranproc_blur.h"
#include "view/pixoranview.h"
#include "view/pxxThemes.h"

namespace {

constexpr TColor kKeepColor = 0x1FFFFFFF;

void FillArea(TCanvas* Canvas, const TRect& Area, TColor Color, TBrushStyle Style) {
  Canvas->Brush()->SetColor(Color);
  Canvas->Brush()->SetStyle(Style);
  Canvas->FillRect(Area);
}

// Writes the chessboard's squares straight into the rows (xs..xe, ys..ye) of a 24-bit Bitmap:
// Even where column and row of squares add up even, Odd elsewhere. The two kinds of rows are
// made once and copied.
void WriteChessRows(TBitmap* Bitmap, int32_t X0, int32_t Y0, int32_t Size, int32_t xs, int32_t xe, int32_t ys,
                    int32_t ye, TRGB Even, TRGB Odd) {
  if (xe <= xs || ye <= ys) return;
  std::vector<TRGB> rows[2];
  for (int32_t r = 0; r < 2; ++r) {
    rows[r].resize(static_cast<size_t>(xe - xs));
    for (int32_t x = xs; x < xe; ++x) rows[r][static_cast<size_t>(x - xs)] = (((x - X0) / Size + r) & 1) == 0 ? Even : Odd;
  }
  const size_t bytes = rows[0].size() * sizeof(TRGB);
  for (int32_t y = ys; y < ye; ++y)
    std::memcpy(static_cast<TRGB*>(Bitmap->ScanLine(y)) + xs, rows[((y - Y0) / Size) & 1].data(), bytes);
  Bitmap->Modified();
}

// Where Canvas is Bitmap's own 24-bit canvas with the plain mapping and a rectangular clip,
// returns in Box the part of the bitmap the canvas may paint.
bool PlainClipOfBitmap(TCanvas* Canvas, TBitmap* Bitmap, TRect& Box) {
  if (!Bitmap || Bitmap->PixelFormat() != pf24bit || Bitmap->Canvas() != Canvas) return false;
  HDC dc = Canvas->Handle();
  TPoint wo, vo;
  if (GetMapMode(dc) != MM_TEXT || GetGraphicsMode(dc) != GM_COMPATIBLE || !GetWindowOrgEx(dc, &wo) ||
      !GetViewportOrgEx(dc, &vo) || wo.X != 0 || wo.Y != 0 || vo.X != 0 || vo.Y != 0)
    return false;
  TRect clip;
  const int32_t kind = GetClipBox(dc, &clip);
  if (kind == NULLREGION) {
    Box = TRect();
    return true;
  }
  if (kind != SIMPLEREGION) return false;
  Box = TRect(std::max(clip.Left, 0), std::max(clip.Top, 0), std::min(clip.Right, Bitmap->Width()),
              std::min(clip.Bottom, Bitmap->Height()));
  return true;
}

// The chessboard over (X0, Y0, W x H) with squares of Size: the pixel path writes the rows of a
// 24-bit Bitmap directly (C1 where column and row of squares add up even), the canvas path fills
// rectangles (C2 where they add up even); on the bitmap's own canvas the canvas path's solid
// squares are written as rows too.
void DrawChessboard(TCanvas* Canvas, TBitmap* Bitmap, int32_t X0, int32_t Y0, int32_t W, int32_t H, int32_t Size,
                    TBrushStyle BrushStyle, TColor C1, TColor C2, bool CanvasOnly) {
  if (W <= 0 || H <= 0) return;
  Size = std::max(Size, 1);
  if (!CanvasOnly && Bitmap && BrushStyle == bsSolid && Bitmap->PixelFormat() == pf24bit) {
    // Only the part of the area inside the bitmap is written.
    WriteChessRows(Bitmap, X0, Y0, Size, std::max(X0, 0), std::min(X0 + W, Bitmap->Width()), std::max(Y0, 0),
                   std::min(Y0 + H, Bitmap->Height()), TColorToRGB(C1), TColorToRGB(C2));
    return;
  }
  TRect box;
  if (BrushStyle == bsSolid && PlainClipOfBitmap(Canvas, Bitmap, box)) {
    WriteChessRows(Bitmap, X0, Y0, Size, std::max(X0, box.Left), std::min(X0 + W, box.Right), std::max(Y0, box.Top),
                   std::min(Y0 + H, box.Bottom), TColorToRGB(C2), TColorToRGB(C1));
    Canvas->Brush()->SetColor(C2);
    Canvas->Brush()->SetStyle(bsSolid);
    return;
  }
  const int32_t x1 = X0 + W, y1 = Y0 + H;
  if (BrushStyle == bsSolid) {
    // Solid squares: the whole area in one colour, then the squares of the other.
    FillArea(Canvas, TRect(X0, Y0, x1, y1), C1, bsSolid);
    Canvas->Brush()->SetColor(C2);
    int32_t j = 0;
    for (int32_t y = Y0; y < y1; y += Size, ++j) {
      int32_t k = 0;
      for (int32_t x = X0; x < x1; x += Size, ++k)
        if (((k + j) & 1) == 0) Canvas->FillRect(TRect(x, y, std::min(x + Size, x1), std::min(y + Size, y1)));
    }
    return;
  }
  Canvas->Brush()->SetStyle(BrushStyle);
  int32_t j = 0;
  for (int32_t y = Y0; y < y1; y += Size, ++j) {
    int32_t k = 0;
    for (int32_t x = X0; x < x1; x += Size, ++k) {
      Canvas->Brush()->SetColor(((k + j) & 1) == 0 ? C2 : C1);
      Canvas->FillRect(TRect(x, y, std::min(x + Size, x1), std::min(y + Size, y1)));
    }
  }
}

}  // namespace

void DrawBackground(const TPXBackgroundContext& Context) {
  const auto& [ComponentState, Canvas, Bitmap, Style, Color, X, Y, Width, Height, ImageLeft, ImageTop, ImageRight,
               ImageBottom, ChessSize, ChessBrushStyle, TwoColors, Color2, Wallpaper, WallpaperStyle, BlurredImage,
               CanvasOnly] = Context;
  if (!Canvas) return;
  const bool designing = ComponentState.Contains(csDesigning);
  const TRect area(X, Y, X + Width, Y + Height);
  const int32_t iw = ImageRight - ImageLeft, ih = ImageBottom - ImageTop;
  // The complement is taken before a system colour is resolved (clBtnFace gives $00FFFFF0) and
  // is always a plain colour (a plain colour's complement would otherwise name a system colour).
  const TColor second = TwoColors ? Color2 : static_cast<TColor>(~static_cast<uint32_t>(Color) & 0xFFFFFFu);
  switch (Style) {
    case pxbsSolid: FillArea(Canvas, area, Color, bsSolid); break;
    case pxbsHorizontal: FillArea(Canvas, area, Color, bsHorizontal); break;
    case pxbsVertical: FillArea(Canvas, area, Color, bsVertical); break;
    case pxbsFDiagonal: FillArea(Canvas, area, Color, bsFDiagonal); break;
    case pxbsBDiagonal: FillArea(Canvas, area, Color, bsBDiagonal); break;
    case pxbsCross: FillArea(Canvas, area, Color, bsCross); break;
    case pxbsDiagCross: FillArea(Canvas, area, Color, bsDiagCross); break;
    case pxbsChessboard:
      DrawChessboard(Canvas, Bitmap, X, Y, Width, Height, ChessSize, ChessBrushStyle, Color, second, CanvasOnly);
      break;
    case pxbsDiagonals:
      FillArea(Canvas, area, Color, bsSolid);
      Canvas->Pen()->SetColor(static_cast<TColor>(~static_cast<uint32_t>(ColorToRGB(Color)) & 0xFFFFFF));
      Canvas->Pen()->SetStyle(psSolid);
      Canvas->Pen()->SetMode(pmCopy);
      Canvas->MoveTo(X, Y);
      Canvas->LineTo(X + Width, Y + Height);
      Canvas->MoveTo(X + Width, Y);
      Canvas->LineTo(X, Y + Height);
      break;
    case pxbsCropped:
      if (designing) {
        FillArea(Canvas, area, Color, bsSolid);
        break;
      }
      FillArea(Canvas, area, clBtnFace, bsSolid);
      if (iw >= 2 && ih >= 2) {
        TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
        if (ThemesEnabled()) {
          Canvas->Pen()->SetColor(0x808080);
          Canvas->Pen()->SetMode(pmCopy);
          Canvas->Pen()->SetStyle(psSolid);
          Canvas->Brush()->SetStyle(bsClear);
          Canvas->Rectangle(ImageLeft - 1, ImageTop - 1, ImageRight + 1, ImageBottom + 1);
        } else {
          TRect edge(ImageLeft - s->FEdgeWidth, ImageTop - s->FEdgeHeight, ImageRight + s->FEdgeWidth,
                     ImageBottom + s->FEdgeHeight);
          DrawEdge(Canvas->Handle(), edge, EDGE_SUNKEN, BF_RECT);
        }
      }
      break;
    case pxbsCropShadow:
      FillArea(Canvas, area, Color, bsSolid);
      if (!designing && (iw > 1 || ih > 1)) {
        TBitmap* pixels = CanvasOnly ? nullptr : Bitmap;
        DrawShadowRight(Canvas, pixels, ImageRight, ImageTop, ImageRight + 5, ImageBottom + 2, 2, 0);
        DrawShadowBottom(Canvas, pixels, ImageLeft, ImageBottom, ImageRight + 3, ImageBottom + 5, 2, 0);
      }
      break;
    case pxbsGradient: GradientFillRect(Canvas, area, Color, Color2, true); break;
    case pxbsSoftShadow:
      if (designing) {
        FillArea(Canvas, area, Color, bsSolid);
      } else if (Bitmap) {
        FillArea(Canvas, area, Color, bsSolid);
        if (iw > 1 || ih > 1) DrawSoftShadow(Bitmap, ImageLeft, ImageTop, ImageRight, ImageBottom, 0);
      }
      break;
    case pxbsPhotoLike: {
      TPXBackgroundContext grey = Context;
      grey.Style = pxbsSolid;
      grey.Color = 0xB0B0B0;
      grey.Wallpaper = nullptr;
      grey.BlurredImage = nullptr;
      DrawBackground(grey);
      Canvas->Pen()->SetColor(clBlack);
      Canvas->Pen()->SetMode(pmCopy);
      Canvas->Pen()->SetStyle(psSolid);
      Canvas->Brush()->SetStyle(bsClear);
      Canvas->Rectangle(ImageLeft - 1, ImageTop - 1, ImageRight + 1, ImageBottom + 1);
      DrawChessboard(Canvas, Bitmap, ImageLeft, ImageTop, iw, ih, ChessSize, ChessBrushStyle, Color, second, CanvasOnly);
      break;
    }
    case pxbsBlurredImage:
      if (!BlurredImage || BlurredImage->IsEmpty()) FillArea(Canvas, area, Color, bsSolid);
      else BlurredImage->DrawTo(Canvas, 0, 0);
      break;
  }
  if (Wallpaper && Wallpaper->Graphic() && !Wallpaper->Graphic()->Empty()) {
    TGraphic* g = Wallpaper->Graphic();
    switch (WallpaperStyle) {
      case pxwoNormal: Canvas->Draw(0, 0, g); break;
      case pxwoStretch: Canvas->StretchDraw(TRect(0, 0, Width, Height), g); break;
      case pxwoTile: TileWallpaper(Canvas, Width, Height, g); break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The image view's settings

void TPixoranView::PaintBackgroundTo(TCanvas* Canvas, int32_t W, int32_t H) {
  if (W == -1 && H == -1) {
    W = Width();
    H = Height();
  }
  DrawBackground(BackgroundContext(Canvas, W, H));
}

TPXBackgroundContext TPixoranView::BackgroundContext(TCanvas* Canvas, int32_t W, int32_t H) {
  TPXBackgroundContext c;
  c.ComponentState = ComponentState();
  c.Canvas = Canvas;
  c.Style = FBackgroundStyle;
  c.Color = ThemedColor(0, Background(), false);
  c.Width = W;
  c.Height = H;
  c.ChessSize = FChessboardSize;
  c.ChessBrushStyle = FChessboardBrushStyle;
  c.TwoColors = FChessboardTwoColors;
  c.Color2 = ThemedColor(2, FGradientEndColor, false);
  c.Wallpaper = FWallpaper.get();
  c.WallpaperStyle = FWallpaperStyle;
  c.BlurredImage = FBlurredBackdrop.get();
  return c;
}

void TPixoranView::SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle, TColor Color1, TColor Color2) {
  FChessboardSize = Size;
  FChessboardBrushStyle = BrushStyle;
  FChessboardTwoColors = Color2 != kKeepColor;
  if (Color1 != kKeepColor) SetBackground(Color1);
  if (Color2 != kKeepColor) SetGradientEndColor(Color2);
}

void TPixoranView::BuildBlurredBackdrop(TPXBitmap* Source) {
  FBackdropStale = false;
  if (!FBlurredBackdrop) FBlurredBackdrop = std::make_unique<TPXBitmap>();
  FBlurredBackdrop->FreeImage();
  if (!Source || Source->IsEmpty()) return;
  try {
    const int32_t dw = GetDisplayWidth(), dh = GetDisplayHeight();
    if (!FBlurredBackdrop->Allocate(dw, dh, px24RGB)) throw EPXException("Out of memory");
    FBlurredBackdrop->Fill(static_cast<double>(ThemedColor(0, Background(), false)));
    TRect r;
    CalcFitRect(Source->Width(), Source->Height(), dw, dh, 0, 0, true, true, true, true, 0, true, r);
    Source->RenderToPXBitmap(FBlurredBackdrop.get(), r.Left, r.Top, r.Width(), r.Height(), 0, 0, Source->Width(),
                             Source->Height(), true, 255, rfNone, pxboNormal, 0.75);
    GaussianBlurBitmap(FBlurredBackdrop.get(), nullptr, 8, TPXProgressEvent());
  } catch (const Exception&) {
    FBlurredBackdrop->FreeImage();  // shown as the background colour
  }
}
