// Painting: the background, then every visible cell (fill, picture as drawn once and kept in
// ICACHE, text lines, frame), through a back buffer copied onto the control.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/hypxutils.h"
#include "core/hypxutils_ui.h"
#include "core/pxcanvas.h"
#include "core/pxsettings.h"
#include "core/pxwords.h"
#include "core/hypxutils_draw.h"
#include "proc/pixoranproc_blur.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio_registry.h"
#include "mview/pxmview.h"
#include "mview/pxshell.h"
#include "platform/forms/WinUser.h"
#include "platform/gdi/WinGdi.h"
#include "platform/rtl/Classes_streams.h"

namespace {

// Pictures further than this from the visible range give their memory back after a pass.
constexpr int32_t kKeepRange = 15;
// The program's pictures: the one shown for a picture not made yet, and the one for a file that
// is gone.
constexpr int32_t kPlaceholderPicture = 1000;
constexpr int32_t kMissingFilePicture = 1001;

// The word-table index of a column title for a default text kind.
uint16_t HeaderWord(TPXPixoranMViewDefaultText Kind) {
  switch (Kind) {
    case pxdtFilename:
    case pxdtFilenameNoExt: return 254;
    case pxdtFilePath: return 255;
    case pxdtImageDimensions: return 256;
    case pxdtImageDimAndSize: return 260;
    case pxdtFileSize: return 96;
    case pxdtFileCreateDate:
    case pxdtFileCreateDateTime:
    case pxdtFileCreateDateAndSize: return 258;
    case pxdtFileEditDate:
    case pxdtFileEditDateTime:
    case pxdtFileEditDateAndSize: return 259;
    case pxdtFileType:
    case pxdtFileExt:
    case pxdtLayerKind: return 257;
    case pxdtLayerName:
    case pxdtLayerNameKind:
    case pxdtLayerNameInfo: return 51;
    case pxdtLayerDescription: return 52;
    case pxdtLayerPosition:
    case pxdtLayerSizeAndPos: return 95;
    case pxdtLayerSize: return 96;
    default: return 261;
  }
}

// Draws a picture unscaled at (X, Y), blended by its alpha when asked.
void RenderAt(TPXBitmap* Picture, TBitmap* Dst, int32_t X, int32_t Y, bool UseAlpha) {
  TPXIntegerArray cols, rows;
  const int32_t w = Picture->Width(), h = Picture->Height();
  Picture->RenderToTBitmapEx(Dst, cols, rows, nullptr, X, Y, w, h, 0, 0, w, h, UseAlpha, false, 255, rfNone, true,
                             pxboNormal, 1.0);
}

// Copies W x H px24RGB rows (Row(y): the address of row y) unscaled onto a 24- or 32-bit
// platform bitmap at (X, Y), clipped; False (nothing drawn) for another target format.
template <class TRow>
bool CopyRows(int32_t W, int32_t H, TRow Row, TBitmap* Dst, int32_t X, int32_t Y) {
  const TPixelFormat pf = Dst->PixelFormat();
  if (pf != pf24bit && pf != pf32bit) return false;
  const int32_t x0 = std::max(X, 0), x1 = std::min(X + W, Dst->Width());
  const int32_t y0 = std::max(Y, 0), y1 = std::min(Y + H, Dst->Height());
  if (x0 >= x1 || y0 >= y1) return true;
  const size_t n = static_cast<size_t>(x1 - x0);
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* s = Row(y - Y) + 3 * (x0 - X);
    uint8_t* d = static_cast<uint8_t*>(Dst->ScanLine(y));
    if (pf == pf24bit) {
      std::memcpy(d + 3 * x0, s, 3 * n);
    } else {
      uint8_t* q = d + 4 * x0;
      for (size_t i = 0; i < n; ++i, s += 3, q += 4) {
        q[0] = s[0];
        q[1] = s[1];
        q[2] = s[2];
        q[3] = 0;
      }
    }
  }
  return true;
}

// A drawn picture of the cache copied straight from its rows when it is opaque px24RGB (or its
// alpha is not used); False leaves it to the general renderer.
bool CopyCachedOpaque(TPXVirtualImageList* Cache, TPXVirtualImage Record, TBitmap* Dst, int32_t X, int32_t Y,
                      bool UseAlpha) {
  if (Cache->GetImagePixelFormat(Record) != px24RGB) return false;
  bool reversed = false;
  if (UseAlpha && Cache->GetImageAlphaRows(Record, reversed)) {
    Cache->ReleaseImageMemory(Record);
    return false;
  }
  const auto* rows = static_cast<const uint8_t*>(Cache->GetImageRows(Record, reversed));
  if (!rows) return false;
  const int32_t w = Cache->GetImageWidth(Record), h = Cache->GetImageHeight(Record);
  const size_t stride = (static_cast<size_t>(w) * 24 + 31) / 32 * 4;
  // Stored bottom-up unless reversed.
  const bool done = CopyRows(
      w, h,
      [&](int32_t Y) { return rows + stride * static_cast<size_t>(reversed ? Y : h - 1 - Y); }, Dst, X, Y);
  Cache->ReleaseImageMemory(Record);
  return done;
}

// The top-left W x H of a 24- or 32-bit platform bitmap in one colour: the first row set pixel
// by pixel, the others copied from it. False for another format.
bool FillRows(TBitmap* Dst, TColor Colour, int32_t W, int32_t H) {
  const TPixelFormat pf = Dst->PixelFormat();
  if (pf != pf24bit && pf != pf32bit) return false;
  W = std::min(W, Dst->Width());
  H = std::min(H, Dst->Height());
  if (W <= 0 || H <= 0) return true;
  const int32_t rgb = ColorToRGB(Colour);
  const uint8_t bgr[4] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb),
                          0};
  const size_t size = pf == pf24bit ? 3 : 4, bytes = size * static_cast<size_t>(W);
  auto* first = static_cast<uint8_t*>(Dst->ScanLine(0));
  for (int32_t x = 0; x < W; ++x) std::memcpy(first + size * static_cast<size_t>(x), bgr, size);
  for (int32_t y = 1; y < H; ++y) std::memcpy(Dst->ScanLine(y), first, bytes);
  return true;
}

}  // namespace

bool TPixoranMView::PlainBackground() const {
  return FBackgroundStyle == pxbsSolid && (!FWallpaper || !FWallpaper->Graphic());
}

void TPixoranMView::PaintColumnHeaders(TBitmap* Bitmap) {
  const int32_t height = GetHeaderHeight();
  if (FStyle != pxmsColumns || height <= 0) return;
  TCanvas* c = Bitmap->Canvas();
  int32_t w, h;
  GetCellSize(1, w, h);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Background());
  c->FillRect(TRect(0, 0, w, height));
  const int32_t t = GetSideTextWidth();
  int32_t left = w - t + FTextMargin;
  for (int32_t p : {0, 2, 1}) {  // top, info, bottom
    std::string title = GetLanguageWord(HeaderWord(FDefaultText[p]));
    DoGetText(-1, p, title);
    const int32_t column = GetColumnWidth(p);
    FHeaderRight[p] = 0;
    if (!title.empty() && column > 0) {
      c->Font()->Assign(FFonts[2].get());
      if (!Enabled()) c->Font()->SetColor(clGrayText);
      const std::string shown = TruncateTextToWidth(title, FTextTruncSide == pxmtsLeft ? 0 : 1, c, column);
      DrawTextBackground(c, TRect(left, 0, left + column, height), p);
      c->Brush()->SetStyle(bsClear);
      c->TextOut(left, (height - c->TextHeight(shown)) / 2, shown);
      FHeaderRight[p] = left + c->TextWidth(shown);
    }
    left += column;
  }
}

void TPixoranMView::Paint() {
  PaintToCanvas(Canvas());
  DoAfterEvent(pxaePaint);
}

void TPixoranMView::PaintToCanvas(TCanvas* ACanvas) {
  const int32_t w = ClientWidth(), h = ClientHeight();
  if (FPaintLock > 0 || !HandleAllocated() || w <= 0 || h <= 0) return;
  if (!FBackBuffer) {
    FBackBuffer = std::make_unique<TBitmap>();
    FBackBuffer->SetPixelFormat(pf24bit);
  }
  if (FBackBuffer->Width() != w || FBackBuffer->Height() != h) FBackBuffer->SetSize(w, h);
  if (FUpdateLock == 0) {
    PaintTo(FBackBuffer.get());
    if (FRubberBand) {
      // The band from the press point (moved with the view since) to the mouse, translucent
      // over what lies below, with a solid edge.
      const int32_t x1 = FDragStart.X + FDragViewX - FViewX, y1 = FDragStart.Y + FDragViewY - FViewY;
      TPXBitmap over;
      over.AttachTBitmap(FBackBuffer.get(), false);
      const TColor band = static_cast<TColor>(0x85664F);
      over.DrawRectangle(std::min(x1, FMousePos.X), std::min(y1, FMousePos.Y), std::max(x1, FMousePos.X),
                         std::max(y1, FMousePos.Y), band, 1, 255, band, 128);
    }
  }
  BitBlt(ACanvas->Handle(), 0, 0, w, h, FBackBuffer->Canvas()->Handle(), 0, 0, SRCCOPY);
}

void TPixoranMView::RepaintImage(int32_t Index, bool KeepRendered) {
  TPXImageInfo* info = FMultiBitmap->GetImageInfo(Index);
  if (!info) return;
  if (!KeepRendered) {
    DropRendered(Index);
    UpdateLayout(false, false);
  }
  int32_t w, h;
  GetCellSize(1, w, h);
  const TRect cell(info->CellLeft - FViewX, info->CellTop - FViewY, info->CellLeft - FViewX + w,
                   info->CellTop - FViewY + h);
  if (HandleAllocated()) InvalidateRect(Handle(), &cell, false);
}

bool TPixoranMView::CanReloadImage(TPXImageInfo* Info) const { return !Info->FileName.empty(); }

void TPixoranMView::PaintTo(TBitmap* Bitmap) {
  TCanvas* c = Bitmap->Canvas();
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  if (!PlainBackground() || !FillRows(Bitmap, Background(), cw, ch))
    DrawBackground({.ComponentState = ComponentState(), .Canvas = c, .Bitmap = Bitmap, .Style = FBackgroundStyle,
                    .Color = Background(), .Width = cw, .Height = ch, .ChessSize = FChessboardSize,
                    .ChessBrushStyle = FChessboardBrushStyle, .TwoColors = FChessboardSecondColor,
                    .Color2 = FGradientEndColor, .Wallpaper = FWallpaper.get(), .WallpaperStyle = FWallpaperStyle});
  const bool wasAllDisplayed = FAllDisplayed;
restart:
  const int32_t count = GetImageCount();
  const int32_t n = FDisplayMode == mdSingle ? std::min(count, 1) : count;
  const int32_t first = FDisplayMode == mdSingle ? std::clamp(FDisplayImage, 0, std::max(count - 1, 0)) : 0;
  FAllDisplayed = true;
  int32_t firstVisible = -1, lastVisible = -1, visibleCells = 0;
  // The cell size is the same for every entry: taken once for the pass.
  const TPXLoadLayout layout = LoadLayout();
  for (int32_t j = 0; j < n; ++j) {
    const int32_t d = (first + j) % count;
    if (FOnDrawProgress && n > 1) FOnDrawProgress(this, Round32(j * 100.0 / n), d);
    // Background loaders store their pictures under the view lock: an entry is read and painted
    // under it too.
    std::lock_guard<TCriticalSection> entryLock(FLock);
    TPXImageInfo* info = FMultiBitmap->GetImageInfo(d);
    if (!InView(layout, info)) {
      if (firstVisible >= 0 && lastVisible < 0) lastVisible = d - 1;
      continue;
    }
    if (firstVisible < 0) firstVisible = d;
    // Pictures not made yet: the selected one now, the others by the background loaders in screen
    // order (what they cannot take is read now). An unreadable file keeps its icon as its
    // picture, so it is read again only once released.
    if (!info->Image && !info->CacheImage) {
      const bool now = d == FSelectedImage || FThreadPoolSize == 0 || !EnqueueLoad(d, visibleCells);
      if (now && !LoadImage(d) && FIOOptionsEx.Contains(pxixRemoveCorrupted)) {
        DeleteImage(d, false);
        goto restart;
      }
    }
    ++visibleCells;
    const bool selected = (d == FSelectedImage || (FEnableMultiSelect && IsSelected(d))) && FVisibleSelection &&
                          FDisplayMode == mdGrid;
    if (!info->Image && !info->CacheImage) FAllDisplayed = false;
    PaintThumbnail(Bitmap, info, d, selected);
  }
  PaintColumnHeaders(Bitmap);
  // The drawn pictures of two screens stay in memory, so scrolling reads few back from the store.
  const int32_t mapped = std::max(FMultiBitmap->MaxImagesInMemory(), 2 * visibleCells);
  if (FICache->MaxMapped() < mapped) FICache->SetMaxMapped(mapped);
  if (FOnDrawProgress && n > 1) FOnDrawProgress(this, 100, 0);
  if (lastVisible < 0) lastVisible = count - 1;
  // Pictures far from the visible ones go; they are read again when they come back.
  if (firstVisible >= 0) {
    for (int32_t i = 0; i < count; ++i) {
      std::lock_guard<TCriticalSection> lock(FLock);
      TPXImageInfo* info = FMultiBitmap->GetImageInfo(i);
      if ((i < firstVisible - kKeepRange || i > lastVisible + kKeepRange) && info->Image && i != FSelectedImage &&
          CanReloadImage(info)) {
        FMultiBitmap->Cache()->DeleteImage(info->Image);
        info->Image = nullptr;
      }
    }
  }
  // A pass that showed no entry says nothing about them.
  if (firstVisible < 0) FAllDisplayed = wasAllDisplayed;
  if (FAllDisplayed && !wasAllDisplayed && FOnAllDisplayed) FOnAllDisplayed(this);
}

int32_t TPixoranMView::DrawThumbnailText(TCanvas* C, int32_t Index, std::string Text, TFont* Font,
                                         int32_t Position, const TRect& Cell, bool Selected, int32_t Bottom,
                                         int32_t InfoHeight, bool MeasureOnly) {
  if (Text.empty()) return 0;
  C->Font()->Assign(Font);
  TBrushStyle brushStyle = bsClear;
  TColor brushColor = clBtnFace;
  TPXMTruncSide side = FTextTruncSide;
  if (!MeasureOnly && FOnGetTextEx) {
    FOnGetTextEx(this, Index, Position, Text, C->Font(), brushStyle, brushColor, side);
    if (Text.empty()) return 0;
  }
  if (!Enabled()) C->Font()->SetColor(clGrayText);
  else if (Selected && FSelectedFontColor != clNone) C->Font()->SetColor(FSelectedFontColor);
  const int32_t t = GetSideTextWidth();
  const bool columns = FStyle == pxmsColumns;
  const int32_t width = t < 1    ? Cell.Width() - 2 * FTextMargin - 2
                        : columns ? GetColumnWidth(Position) - (FCellHasText ? FTextMargin : 2 * FTextMargin)
                                  : t - 2 * FTextMargin;
  if (width <= 0) return 0;
  const std::string shown = TruncateTextToWidth(Text, side == pxmtsLeft ? 0 : 1, C, width);
  const int32_t tw = C->TextWidth(shown), th = C->TextHeight(shown);
  int32_t left, top;
  if (t < 1) {
    left = Cell.Left + 1 + (Cell.Width() - tw - 2) / 2;
    switch (Position) {
      case 0: top = Cell.Top + FTextMargin; break;
      case 2: top = Cell.Top + Cell.Height() - Bottom - InfoHeight; break;
      default: top = Cell.Top + Cell.Height() - th - FTextMargin - 1; break;
    }
  } else if (columns) {
    // The columns follow the picture in the order top, bottom, info.
    left = Cell.Right - t + (FCellHasText ? 0 : FTextMargin);
    for (int32_t before : {0, 1, 2}) {
      if (before == Position) break;
      left += GetColumnWidth(before);
    }
    top = Cell.Top + (Cell.Height() - th) / 2;
  } else {
    // The side column holds three slots (halves, or the whole column for the top line, when a
    // third is too low for the text).
    const int32_t column = Cell.Height() - 2 * FTextMargin;
    int32_t slot = column / 3;
    if (slot < th && Position != 1) slot = column / 2;
    if (slot < th && Position == 0) slot = column;
    if (slot < th) {
      if (FCellHasText) return 0;
      slot = 0;
    }
    left = Cell.Right - t + FTextMargin;
    switch (Position) {
      case 0: top = Cell.Top + FTextMargin; break;
      case 2: top = Cell.Top + FTextMargin + slot; break;
      default:
        top = FCellHasText ? Cell.Top + FTextMargin + 2 * slot : Cell.Top + (Cell.Height() - th) / 2;
        break;
    }
  }
  if (MeasureOnly) return left + tw - Cell.Left + FTextMargin + 1;
  if (FThumbnailOptionsEx.Contains(pxtxDrawTextFullWidth) && brushStyle != bsClear) {
    C->Brush()->SetStyle(brushStyle);
    C->Brush()->SetColor(brushColor);
    C->FillRect(TRect(Cell.Left + 1, top, Cell.Right - 1, top + th));
  }
  C->Brush()->SetStyle(brushStyle);
  if (brushStyle != bsClear) C->Brush()->SetColor(brushColor);
  C->TextOut(left, top, shown);
  if (FStyle == pxmsACD) DrawFrame3D(C, left - 1, top - 1, left + tw + 1, top + th + 1, clWhite, static_cast<TColor>(0x808080));
  if (Index == FSelectedImage)
    FTextRects[Position] = TRect(left - Cell.Left, top - Cell.Top, left - Cell.Left + width, top - Cell.Top + th);
  FCellHasText = true;
  return 0;
}

namespace {

// How large a picture of W x H is drawn in an area of AW x AH: fitted (enlarged only when
// allowed), icons at twice their size when that fits; Doubled tells the caller to double an
// icon drawn at its own size.
void FitForCell(int32_t W, int32_t H, int32_t AW, int32_t AH, bool Icon, bool Stretch, int32_t& TW, int32_t& TH,
                bool& Doubled) {
  Doubled = false;
  TW = W;
  TH = H;
  bool enlarge = Stretch;
  if (Icon) {
    enlarge = IsWindowsVistaOrLater() && W >= 33 && H >= 33;
    if (!enlarge && 2 * W <= AW && 2 * H <= AH) {
      Doubled = true;
      return;
    }
  }
  if (W > AW || H > AH || enlarge) {
    int32_t vw, vh;
    CalcThumbnailFillSize(W, H, std::max(AW, 1), std::max(AH, 1), 0, TW, TH, vw, vh);
    TW = std::max(TW, 1);
    TH = std::max(TH, 1);
  }
}

}  // namespace

void TPixoranMView::PaintThumbnail(TBitmap* Bitmap, TPXImageInfo* Info, int32_t Index, bool Selected) {
  std::lock_guard<TCriticalSection> lock(FLock);
  MeasurePendingLines();
  // The editor opens over the selected cell's lines: their rectangles are kept.
  if (Index == FSelectedImage) FTextRects[0] = FTextRects[1] = FTextRects[2] = TRect();
  TCanvas* c = Bitmap->Canvas();
  int32_t left = ResolveGap(FLeftGap, true) + FSideGap, right = ResolveGap(FRightGap, true) + FSideGap;
  int32_t top = ResolveGap(FUpperGap, false), bottom = ResolveGap(FBottomGap, false);
  const int32_t t = GetSideTextWidth();
  if (t >= 1) {
    top = bottom = (top + bottom) / 2;
  } else {
    if (FUpperGap < 13) top += std::max(FTextHeights[0], 0);
    if (FBottomGap < 13) bottom += std::max(FTextHeights[1], 0);
  }
  int32_t w, h;
  GetCellSize(1, w, h);
  int32_t x = Info->CellLeft - FViewX, y = Info->CellTop - FViewY;
  if (FOnBeforeImageDraw) FOnBeforeImageDraw(this, Index, x, y, c);
  if (FOnBeforeImageDrawEx) {
    TRect r(0, 0, w, h);
    FOnBeforeImageDrawEx(this, Index, x, y, Bitmap, r);
    x += r.Left;
    y += r.Top;
    w = r.Width();
    h = r.Height();
  }
  const int32_t infoHeight = t >= 1 ? 0 : std::max(FTextHeights[2], 0);
  const int32_t aw = w - t - left - right, ah = h - bottom - top - infoHeight;
  const TRect cell(x, y, x + w, y + h);
  const bool hovered = Index == FHoverImage;

  // Texts, and the width the fill needs for them.
  std::string texts[3];
  for (int32_t p = 0; p < 3; ++p) GetText(Index, p, texts[p], true);
  if (FStyle == pxmsFilenames) {
    const std::string one = !texts[1].empty() ? texts[1] : !texts[0].empty() ? texts[0] : texts[2];
    texts[0].clear();
    texts[2].clear();
    texts[1] = one;
  }
  int32_t fillWidth = w;
  if ((FStyle == pxmsFlatAndWide || FStyle == pxmsFilenames) && FThumbnailsBorderWidth == 0) {
    int32_t need = 0;
    FCellHasText = false;
    for (int32_t p : {0, 2, 1})
      need = std::max(need, DrawThumbnailText(c, Index, texts[p], FFonts[p].get(), p, cell, Selected, bottom,
                                              infoHeight, true));
    if (need > 0 && need < w) fillWidth = need;
  }

  // Fill and frame colours.
  TColor fill = clNone;
  if (FFillThumbnail) {
    if (FThumbnailOptionsEx.Contains(pxtxFillWithImgBackground)) fill = Info->Background;
    else if (FThumbnailsBackgroundHover != clNone && !Selected && hovered) fill = FThumbnailsBackgroundHover;
    else if (Selected)
      fill = Focused() ? (FThumbnailsBackgroundSelected != clNone ? FThumbnailsBackgroundSelected
                          : FThumbnailsBackground != clNone       ? FThumbnailsBackground
                                                                  : Background())
                       : cl3DLight;
    else fill = FThumbnailsBackground != clNone ? FThumbnailsBackground : Background();
  }
  TPXBackgroundStyle fillStyle = FThumbnailsBackgroundStyle;
  int32_t frameWidth = Selected && FSelectionWidth >= 0 ? FSelectionWidth : FThumbnailsBorderWidth;
  TColor frameColor = !Enabled() ? clBtnShadow : Selected ? FSelectionColor : FThumbnailsBorderColor;
  if (FOnGetColors) FOnGetColors(this, Index, Selected, hovered, fill, fillStyle, frameColor, frameWidth);
  // A solid fill in the colour of a plain solid background changes no pixel.
  const bool onOwnColour =
      fillStyle == pxbsSolid && PlainBackground() && ColorToRGB(fill) == ColorToRGB(Background());
  if (fill != clNone && !onOwnColour) {
    if (fillStyle != pxbsSolid) {
      DrawBackground({.ComponentState = ComponentState(), .Canvas = c, .Bitmap = Bitmap, .Style = fillStyle,
                      .Color = fill, .X = x, .Y = y, .Width = fillWidth, .Height = h, .ChessSize = FChessboardSize,
                      .ChessBrushStyle = FChessboardBrushStyle, .TwoColors = FChessboardSecondColor,
                      .Color2 = FGradientEndColor});
    } else {
      c->Pen()->SetStyle(psClear);
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(fill);
      c->RoundRect(x, y, x + fillWidth + 1, y + h + 1, 4, 4);
      c->Pen()->SetStyle(psSolid);
    }
  }

  // The picture: drawn once at the cell's size (with its shadow), then blitted from ICACHE.
  const uint8_t kind = static_cast<uint8_t>(Info->ViewValue2);
  const bool iconKind = kind >= 1 && kind <= 3;
  if (Info->Image && !Info->CacheImage && aw > 0 && ah > 0) {
    TPXBitmap* stored = FMultiBitmap->Cache()->GetBitmap(Info->Image);
    if (stored && stored->Width() > 0 && stored->Height() > 0) {
      const bool shadowed = kind == 0 || kind == 4 ||
                            (kind == 1 && FThumbnailOptionsEx.Contains(pxtxShowShadowForIcons)) ||
                            ((kind == 2 || kind == 3) && FThumbnailOptionsEx.Contains(pxtxShowShadowForFolders));
      const int32_t margin = shadowed ? ShadowMargin(h) : 0;
      TPXBitmap drawn;
      drawn.AssignFrom(stored, false);
      FMultiBitmap->Cache()->ReleaseBitmap(stored, false);
      // The handler may change the picture, its size included.
      if (FOnImageOut) FOnImageOut(this, Index, &drawn);
      int32_t tw, th;
      bool doubled;
      FitForCell(std::max(drawn.Width(), 1), std::max(drawn.Height(), 1), aw - margin, ah - margin, iconKind,
                 FThumbnailOptionsEx.Contains(pxtxStretchSmallImages), tw, th, doubled);
      if (doubled) tw *= 2, th *= 2;
      TResampleFilter filter = doubled                            ? rfNearest
                               : FThumbnailDisplayFilter == rfNone ? rfFastLinear
                                                                   : FThumbnailDisplayFilter;
      // A black-and-white picture is reduced in grey levels, not in dots.
      if (drawn.PixelFormat() == px1g && (tw < drawn.Width() || th < drawn.Height())) {
        drawn.ChangePixelFormat(px24RGB);
        filter = rfFastLinear;
      }
      if (tw != drawn.Width() || th != drawn.Height()) drawn.Resample(tw, th, filter, false, false);
      Info->ImageRect = ShadowDrawn(&drawn, margin);
      StoreRendered(Index, &drawn);
    } else if (stored) {
      FMultiBitmap->Cache()->ReleaseBitmap(stored, false);
    }
  }
  TRect onCanvas;  // the picture's rectangle on the canvas
  const bool loadingIcon = FThumbnailOptionsEx.Contains(pxtxShowIconWhileLoading) && !Info->FileName.empty();
  if (!Info->Image && !Info->CacheImage && aw > 0 && ah > 0 && loadingIcon) {
    // The file type's icon stands in while the picture loads.
    if (TPXBitmap* icon = LoadingIcon(Info, Index, aw, ah)) {
      RenderAt(icon, Bitmap, x + left + (aw - icon->Width()) / 2, y + top + (ah - icon->Height()) / 2,
               FEnableAlphaChannel);
    }
  }
  if (!Info->Image && !Info->CacheImage && aw > 0 && ah > 0 &&
      FThumbnailOptionsEx.Contains(pxtxEnableInternalIcons) && !loadingIcon) {
    // Nothing to show yet: the placeholder picture, fitted to the area.
    if (TPXBitmap* p = PlaceholderPicture(aw, ah)) {
      RenderAt(p, Bitmap, x + left + (aw - p->Width()) / 2, y + top + (ah - p->Height()) / 2, FEnableAlphaChannel);
    }
  }
  if (Info->CacheImage) {
    TPXVirtualImage rendered = Info->CacheImage;
    const int32_t rw = FICache->GetImageWidth(rendered), rh = FICache->GetImageHeight(rendered);
    const int32_t px = x + left + (aw - rw) / 2, py = y + top + (ah - rh) / 2;
    bool drawn = CopyCachedOpaque(FICache.get(), rendered, Bitmap, px, py, FEnableAlphaChannel);
    if (!drawn) {
      if (TPXBitmap* b = FICache->GetBitmap(rendered)) {
        RenderAt(b, Bitmap, px, py, FEnableAlphaChannel);
        FICache->ReleaseBitmap(b, false);
        drawn = true;
      }
    }
    if (drawn) {
      onCanvas = Info->ImageRect;
      onCanvas.Offset(px, py);
      // A thin line round the picture itself (not round icons and folders).
      if (FThumbnailsInternalBorder && !iconKind && (px != 0 || py != 0)) {
        TRect around = onCanvas;
        around.Inflate(1, 1);
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(FThumbnailsInternalBorderColor);
        c->FrameRect(around);
      }
    }
  }

  // Text lines.
  FCellHasText = false;
  DrawThumbnailText(c, Index, texts[0], FFonts[0].get(), 0, cell, Selected, bottom, infoHeight, false);
  DrawThumbnailText(c, Index, texts[2], FFonts[2].get(), 2, cell, Selected, bottom, infoHeight, false);
  DrawThumbnailText(c, Index, texts[1], FFonts[1].get(), 1, cell, Selected, bottom, infoHeight, false);
  if (FStyle == pxmsACD && !onCanvas.IsEmpty())
    DrawFrame3D(c, onCanvas.Left - 1, onCanvas.Top - 1, onCanvas.Right, onCanvas.Bottom, clWhite,
                static_cast<TColor>(0x808080));
  DrawCheckbox(c, Index, CheckboxRect(Index), Selected, hovered);
  if (FOnImageDraw) FOnImageDraw(this, Index, x, y, c);
  if (FOnImageDraw2) FOnImageDraw2(this, Index, x, y, onCanvas, c);

  // Frame, centred on the cell's edge.
  if (frameWidth >= 1 && frameColor != clNone && !FOnBeforeImageDrawEx) {
    TPXCanvas pc(c, true, true);
    pc.Pen()->SetColor(frameColor);
    pc.Pen()->SetWidth(static_cast<float>(frameWidth));
    pc.Brush()->SetStyle(bsClear);
    pc.RoundRect(x - frameWidth / 2, y - frameWidth / 2, x + fillWidth + frameWidth / 2, y + h + frameWidth / 2, 4,
                 4);
  }
}

int32_t TPixoranMView::ShadowMargin(int32_t CellHeight) {
  if (!FSoftShadow->Enabled) return 0;
  const int32_t m = CalcShadowMargin(FSoftShadow->OffsetX, FSoftShadow->OffsetY, FSoftShadow->Radius);
  return CellHeight / 2 < m && CellHeight < 50 ? 0 : m;
}

TRect TPixoranMView::ShadowDrawn(TPXBitmap* Drawn, int32_t Margin) {
  const int32_t w = Drawn->Width(), h = Drawn->Height();
  if (Margin < 1) return TRect(0, 0, w, h);
  const TRGB& sc = FSoftShadow->Color;
  ApplySoftShadow(Drawn, FSoftShadow->OffsetX, FSoftShadow->OffsetY, FSoftShadow->Radius, FSoftShadow->Intensity,
                  true, (int32_t{sc.r} << 16) | (int32_t{sc.g} << 8) | int32_t{sc.b},
                  GlobalSettingsInstance()->FSoftShadowParam, {}, nullptr);
  const int32_t l = (Drawn->Width() - w) / 2, t = (Drawn->Height() - h) / 2;
  return TRect(l, t, l + w, t + h);
}

TPXBitmap* TPixoranMView::LoadingIcon(TPXImageInfo* Info, int32_t Index, int32_t AW, int32_t AH) {
  const bool folder = Info->ViewValue2 == 2 || Info->ViewValue2 == 3;
  TPXBitmap* icon = nullptr;
  if (FIconCache->Lookup(0, Info->FileName, false, icon, folder)) return icon;
  auto made = std::make_unique<TPXBitmap>();
  GetFileIconBitmap(Info->FileName, made.get());
  if (made->Width() < 1 || made->Height() < 1) return nullptr;
  int32_t cw, ch;
  GetCellSize(1, cw, ch);
  const int32_t margin = folder ? 0 : ShadowMargin(ch);
  int32_t tw, th;
  bool doubled = false;
  if (folder) {
    FitForCell(made->Width(), made->Height(), AW - margin, AH - margin, true, false, tw, th, doubled);
    if (doubled) tw *= 2, th *= 2;
  } else {
    // File icons are not enlarged here, only shown at twice their size, within the area.
    tw = 2 * made->Width();
    th = 2 * made->Height();
    if (tw > AW - margin || th > AH - margin) {
      int32_t vw, vh;
      CalcThumbnailFillSize(tw, th, std::max(AW - margin, 1), std::max(AH - margin, 1), 0, tw, th, vw, vh);
      tw = std::max(tw, 1);
      th = std::max(th, 1);
    }
  }
  if (tw != made->Width() || th != made->Height())
    made->Resample(tw, th, FThumbnailDisplayFilter == rfNone ? rfFastLinear : FThumbnailDisplayFilter, false, false);
  if (FOnImageOut) FOnImageOut(this, Index, made.get());
  if (made->Width() < 1 || made->Height() < 1) return nullptr;
  ShadowDrawn(made.get(), margin);
  FIconCache->Store(made.get(), 0, folder, Info->FileName);
  if (FIconCache->Lookup(0, Info->FileName, false, icon, folder)) return icon;
  // Not kept (the cache is off or the name has no extension): the last one made serves.
  FLoadingIcon = std::move(made);
  return FLoadingIcon.get();
}

bool TPixoranMView::LoadProgramPicture(TPXBitmap* Bitmap, int32_t ResourceID) {
  try {
    return Bitmap->LoadFromResourceID(HInstance, ResourceID, RT_RCDATA, pxftPNG) && Bitmap->Width() > 0;
  } catch (const Exception&) {
    return false;
  }
}

TPXBitmap* TPixoranMView::PlaceholderPicture(int32_t Width, int32_t Height) {
  if (FPlaceholder && FPlaceholderArea[0] == Width && FPlaceholderArea[1] == Height) return FPlaceholder.get();
  auto made = std::make_unique<TPXBitmap>();
  if (!LoadProgramPicture(made.get(), kPlaceholderPicture)) return nullptr;
  if (Width > 0 && Height > 0) {
    int32_t w, h;
    FitSizeKeepAspect(made->Width(), made->Height(), Width, Height, w, h);
    made->Resample(w, h, FThumbnailDisplayFilter == rfNone ? rfFastLinear : FThumbnailDisplayFilter, false, false);
  }
  FPlaceholder = std::move(made);
  FPlaceholderArea[0] = Width;
  FPlaceholderArea[1] = Height;
  return FPlaceholder.get();
}

bool TPixoranMView::MakeShellIcon(TPXBitmap* Bitmap, const std::string& FileName, uint8_t Kind) {
  if (!IsDevicePath(FileName)) return ShellFileIcon(FileName, Bitmap, SHIL_JUMBO);
  return ShellStockIcon(Kind == 3 ? SIID_DEVICECELLPHONE : Kind == 2 ? SIID_FOLDER : SIID_DOCNOASSOC, Bitmap);
}

void TPixoranMView::MakeIconThumbnail(TPXBitmap* Bitmap, int32_t Index, uint8_t& Kind) {
  const TPXLoadLayout layout = LoadLayout();
  const int32_t boxW = layout.BoxW, boxH = layout.BoxH;
  const bool folder = Kind == 2 || Kind == 3;
  Bitmap->Allocate(boxW, boxH, px24RGB);
  if (!folder && FOnWrongImage && !FThumbnailOptionsEx.Contains(pxtxOnlyShowIcons)) {
    bool handled = false;
    FOnWrongImage(this, Bitmap, Index, handled);
    if (handled) {
      Kind = 4;
      return;
    }
  }
  if (!folder) Kind = 1;
  const std::string file = ImageFileName(Index);
  if (file == PXF_DRIVES_FOLDER) {
    std::string name;
    TPXBitmap icon;
    ComputerFolderIcon(&icon, name);
    if (icon.Width() > 1) {
      Bitmap->AssignFrom(&icon, false);
      FIconCache->Store(Bitmap, 1, folder, file);
      return;
    }
  } else if ((folder || FThumbnailOptionsEx.Contains(pxtxShowIconForUnknownFormat)) &&
             (FileExists(file) || DirectoryExists(file) || IsDevicePath(file))) {
    TPXBitmap* cached = Bitmap;
    if (FIconCache->Lookup(1, file, true, cached, folder)) return;
    if (MakeShellIcon(Bitmap, file, Kind)) {
      if (FOnImageOut) FOnImageOut(this, Index, Bitmap);
      FIconCache->Store(Bitmap, 1, folder, file);
      return;
    }
    // No icon from the desktop: what follows stands in for it.
    Bitmap->Allocate(boxW, boxH, px24RGB);
  }
  if (FThumbnailOptionsEx.Contains(pxtxEnableInternalIcons)) {
    TPXBitmap* picture = nullptr;
    if (!FileExists(file) && !DirectoryExists(file)) {
      if (!FMissingPicture) {
        auto loaded = std::make_unique<TPXBitmap>();
        if (LoadProgramPicture(loaded.get(), kMissingFilePicture)) FMissingPicture = std::move(loaded);
      }
      picture = FMissingPicture.get();
    } else {
      picture = FPlaceholder && FPlaceholder->Width() >= boxW && FPlaceholder->Height() >= boxH
                    ? FPlaceholder.get()
                    : PlaceholderPicture(0, 0);
    }
    if (picture) {
      Bitmap->AssignFrom(picture, false);
      return;
    }
  }
  // A white box with a large "?" and its grey shadow.
  TBitmap drawn;
  drawn.SetPixelFormat(pf24bit);
  drawn.SetSize(boxW, boxH);
  TCanvas* c = drawn.Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clWhite);
  c->FillRect(TRect(0, 0, boxW, boxH));
  int32_t cellW, cellH;
  GetCellSize(1, cellW, cellH);
  c->Font()->SetName("Arial");
  c->Font()->SetStyle({fsBold});
  c->Font()->SetSize(cellH);
  c->Brush()->SetStyle(bsClear);
  const int32_t x = (boxW - c->TextWidth("?")) / 2, y = (boxH - c->TextHeight("?")) / 2;
  c->Font()->SetColor(static_cast<TColor>(0x808080));
  c->TextOut(x + 3, y + 3, "?");
  c->Font()->SetColor(static_cast<TColor>(0xFF0000));
  c->TextOut(x, y, "?");
  Bitmap->CopyFromTBitmap(&drawn);
}
