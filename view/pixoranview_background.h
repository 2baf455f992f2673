// The views' backgrounds: one routine draws every style on a canvas (the image view under its
// layers, the thumbnail view and the pan-zoom transition over their own areas).
#pragma once

#include <cstdint>

#include "platform/gdi/Graphics.h"
#include "platform/rtl/Classes_components.h"

class TPXBitmap;

enum class TPXBackgroundStyle : uint8_t {
  pxbsSolid, pxbsHorizontal, pxbsVertical, pxbsFDiagonal, pxbsBDiagonal, pxbsCross, pxbsDiagCross,
  pxbsChessboard, pxbsDiagonals, pxbsCropped, pxbsCropShadow, pxbsGradient, pxbsSoftShadow, pxbsPhotoLike,
  pxbsBlurredImage,
};
using enum TPXBackgroundStyle;

enum class TPXWallpaperStyle : uint8_t { pxwoNormal, pxwoStretch, pxwoTile };
using enum TPXWallpaperStyle;

// What DrawBackground draws with: the area (X, Y, Width x Height) of Canvas in Style, with
// (ImageLeft, ImageTop, ImageRight, ImageBottom) the picture's rectangle inside it (framed and
// shadowed styles). Bitmap is the 24-bit platform bitmap behind Canvas (nil when none);
// CanvasOnly forbids writing its pixels directly (the caller has clipped the canvas). Only the
// designing flag of ComponentState is read. TwoColors: the chessboard alternates Color and
// Color2, else Color and its complement. Wallpaper (may be nil or empty) is drawn after the
// style, relative to the canvas origin.
struct TPXBackgroundContext {
  TComponentState ComponentState{};
  TCanvas* Canvas = nullptr;
  TBitmap* Bitmap = nullptr;
  TPXBackgroundStyle Style = pxbsSolid;
  TColor Color = clWhite;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t ImageLeft = 0;
  int32_t ImageTop = 0;
  int32_t ImageRight = 0;
  int32_t ImageBottom = 0;
  int32_t ChessSize = 16;
  TBrushStyle ChessBrushStyle = bsSolid;
  bool TwoColors = false;
  TColor Color2 = clBlack;
  TPicture* Wallpaper = nullptr;
  TPXWallpaperStyle WallpaperStyle = pxwoNormal;
  TPXBitmap* BlurredImage = nullptr;
  bool CanvasOnly = false;
};

void DrawBackground(const TPXBackgroundContext& Context);
