// Menu item measuring and painting, and the menus' gradient painters.
#include "controls/CvMenuUtil.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "controls/CvMenuStylers.h"
#include "platform/forms/Forms.h"
#include "platform/gdi/WinGdi_text.h"

using enum CvMenus::TGradientDirection;
using TMenuDirection = CvMenus::TGradientDirection;

namespace {

// The flag of shortcuts that go with the Windows key.
constexpr TShortCut kWinKeyFlag = 0x0200;
// The drop-down's shape cuts this much off the right of every item.
constexpr int32_t kShadowWidth = 17;

// A bar item sits directly under the menu's root item, so its parent exists and has no parent
// itself. The root item fails the first test and items of drop-downs the second. A popup menu's
// top items pass both but fail the cast, and so count as drop-down items.
bool IsBarItem(const TMenuItem* Item) {
  const TMenuItem* parent = Item->Parent();
  return parent && !parent->Parent() && dynamic_cast<TMainMenu*>(Item->GetParentMenu());
}

// The item lies in a column after a menu break. Columns are those of the items shown: a hidden
// item's break starts none, and the first shown item starts the first column whatever its break.
bool AfterBreak(const TMenuItem* Item) {
  // The search starts at the second shown item and ends with Item itself. With shown items A, B, C
  // and a break on B, A gives false, since its range is empty, while B and C give true.
  TMenuItem* parent = Item->Parent();
  if (!parent) return false;
  const std::vector<TMenuItem*> shown = VisibleMenuItems(parent);
  const auto at = std::find(shown.begin(), shown.end(), Item);
  if (at == shown.end()) return false;
  return std::any_of(shown.begin() + 1, at + 1, [](const TMenuItem* It) { return It->Break() != mbNone; });
}

// Null when the item's menu offers no ICvMenu interface or has no current styler. Callers must
// test for it; the measuring and painting routines then return without touching their outputs or
// the canvas.
TCustomCvMenuStyler* StylerOf(const TMenuItem* Item) {
  ICvMenu* menu = MenuInterfaceOf(Item);
  return menu ? menu->GetCurrentStyler() : nullptr;
}

// System colours are resolved first and the top byte is cleared, because GDI reads a nonzero high
// byte of a COLORREF as a palette request instead of a plain RGB value.
COLORREF Ref(TColor C) { return static_cast<COLORREF>(ColorToRGB(C)) & 0x00FFFFFF; }

// The fields are signed and wider than a byte because the type also holds the difference between
// two colours, where a channel runs from -255 to 255.
struct TRgb {
  int32_t R, G, B;
};

TRgb Channels(TColor C) {
  uint8_t r, g, b;
  ColorChannels(C, r, g, b);
  return {r, g, b};
}

// The colour at step Pos of Count from A toward A + D (integer division toward zero).
TColor Interpolate(TRgb A, TRgb D, int32_t Pos, int32_t Count) {
  // The product is taken in 64 bits so a long gradient can't overflow. Count must not be zero, and
  // with Pos from 0 to Count each channel stays between its two end values. For a = 0, d = 255,
  // Count = 4 the steps 0 to 3 give 0, 63, 127 and 191; only Pos = Count reaches 255.
  const auto at = [&](int32_t a, int32_t d) { return static_cast<uint8_t>(a + static_cast<int64_t>(Pos) * d / Count); };
  return static_cast<TColor>(RGB(at(A.R, D.R), at(A.G, D.G), at(A.B, D.B)));
}

// Tells whether pixels can be written straight into the bitmap's rows. PutSpan treats a row as
// 32-bit values, so other pixel formats must go through the canvas. A null bitmap is allowed and
// gives false.
bool DirectBitmap(TBitmap* Bitmap) {
  return Bitmap && Bitmap->PixelFormat() == pf32bit && Bitmap->Width() > 0 && Bitmap->Height() > 0;
}

// Writes a colour into a row span of a 32-bit bitmap (blue, green, red, 0), clipped to it.
void PutSpan(TBitmap* Bitmap, int32_t Y, int32_t X0, int32_t X1, TColor Color) {
  if (Y < 0 || Y >= Bitmap->Height()) return;
  // The span is half open: X0 is painted, X1 is not. Clipping both ends here lets callers pass
  // rectangles that reach beyond the bitmap without writing outside the row.
  X0 = std::max(X0, 0);
  X1 = std::min(X1, Bitmap->Width());
  if (X0 >= X1) return;
  uint8_t r, g, b;
  ColorChannels(Color, r, g, b);
  const uint32_t px = PackColor(b, g, r, 0);  // stored blue first
  auto* row = static_cast<uint32_t*>(Bitmap->ScanLine(Y));
  std::fill(row + X0, row + X1, px);
}

// Writes rows directly when the bitmap allows it, else fills through the canvas. Only the second
// way leaves the canvas's brush solid and in this colour, so later code must set the brush it
// needs.
void FillSolid(TBitmap* Bitmap, TCanvas* Canvas, const TRect& R, TColor Color) {
  if (R.IsEmpty()) return;
  if (DirectBitmap(Bitmap)) {
    for (int32_t y = R.Top; y < R.Bottom; ++y) PutSpan(Bitmap, y, R.Left, R.Right, Color);
    return;
  }
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(Color);
  Canvas->FillRect(R);
}

// FrameRect draws its one-pixel border with the brush, not the pen, which is why the brush is set
// up here. The border lies inside R, over whatever was filled before.
void FrameBox(TCanvas* Canvas, const TRect& R, TColor Color) {
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(Color);
  Canvas->FrameRect(R);
}

// The font items are measured with: the root items' for the bar; for drop-down items the
// styler's own unless it uses the system font, then the selected item's unless that does too.
void SelectMeasureFont(TCanvas* Canvas, TCustomCvMenuStyler* S, bool Bar) {
  // Where the styler settings ask for the system font, nothing is assigned and the canvas keeps
  // the font it came with, so the caller's font is then the one measured.
  if (Bar) {
    if (!S->RootItem()->UseSystemFont()) Canvas->Font()->Assign(S->RootItem()->Font());
  } else if (!S->UseSystemFont()) {
    Canvas->Font()->Assign(S->Font());
  } else if (!S->SelectedItem()->UseSystemFont()) {
    Canvas->Font()->Assign(S->SelectedItem()->Font());
  }
}

TSize TextExtent(TCanvas* Canvas, const std::string& Text) {
  TRect r(0, 0, 0, 0);
  // The handle is used directly below, so the canvas must first have a valid DC with its current
  // font selected; otherwise the text could be measured in another font.
  Canvas->RequiredState({csHandleValid, csFontValid});
  // DT_CALCRECT paints nothing and only grows the rectangle to the text, so its width and height
  // are the result.
  DrawText(Canvas->Handle(), Text, &r, DT_CALCRECT | DT_SINGLELINE);
  return TSize(r.Width(), r.Height());
}

// A bitmap drawn with its white pixels left out and its black ones in a colour.
void DrawGlyph(TCanvas* Canvas, int32_t X, int32_t Y, TBitmap* Glyph, TColor Colour) {
  if (!Glyph || Glyph->Empty()) return;
  // The colour reaches Draw through the canvas's font colour. The old one is put back so that text
  // drawn later doesn't take the glyph's colour.
  const TColor old = Canvas->Font()->Color();
  Canvas->Font()->SetColor(Colour);
  Canvas->Draw(X, Y, Glyph);
  Canvas->Font()->SetColor(old);
}

}  // namespace

// =============================================================================================
// Small routines

void CenterRectOfSize(TRect& Rect, int32_t W, int32_t H) {
  // Right and Bottom are computed first, while Left and Top still hold the old edges. For 0 to 20
  // and W = 16, Right becomes 18 and Left 2. A size larger than the rectangle spreads over both
  // sides: 0 to 10 with W = 16 gives -3 to 13.
  Rect.Right = (Rect.Left + Rect.Right + W) / 2;
  Rect.Bottom = (Rect.Top + Rect.Bottom + H) / 2;
  Rect.Left = Rect.Right - W;
  Rect.Top = Rect.Bottom - H;
}

TRect BitmapRect(TBitmap* Bitmap) { return Bitmap ? TRect(0, 0, Bitmap->Width(), Bitmap->Height()) : TRect(); }

// Resolves system colours first, then takes red from the lowest byte, green from the next and blue
// from the third.
void ColorChannels(TColor Color, uint8_t& Red, uint8_t& Green, uint8_t& Blue) {
  const uint32_t rgb = static_cast<uint32_t>(ColorToRGB(Color));
  Red = static_cast<uint8_t>(rgb & 0xFF);
  Green = static_cast<uint8_t>((rgb >> 8) & 0xFF);
  Blue = static_cast<uint8_t>((rgb >> 16) & 0xFF);
}

// The first argument lands in the lowest byte: 0x11, 0x22, 0x33, 0 gives 0x00332211. PutSpan swaps
// red and blue in its call to get the byte order of bitmap rows.
uint32_t PackColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t Alpha) {
  return uint32_t{Red} | uint32_t{Green} << 8 | uint32_t{Blue} << 16 | uint32_t{Alpha} << 24;
}

// Builds a copy of the font turned by Angle degrees, positive being counter-clockwise. Height,
// face and the other attributes not set below come from the font itself. The caller owns the
// handle and must delete it once it is no longer selected in a DC.
HFONT CreateMenuRotatedFont(TFont* Font, int32_t Angle) {
  LOGFONT lf = Font->LogFont();
  lf.lfWidth = 0;
  // GDI counts escapement in tenths of a degree, so 90 becomes 900.
  lf.lfEscapement = Angle * 10;
  lf.lfOrientation = 0;
  lf.lfWeight = Font->Style().Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  return CreateFontIndirect(lf);
}

// =============================================================================================
// Gradients

namespace {

// The gradient's lines on a canvas: each run of lines of one colour is one rectangle filled with
// the DC's brush, the same pixels as one-pixel pen lines drawn across Rect where the canvas's
// coordinates are plain (else false: the caller draws the lines). The pen and its position end as
// those lines leave them.
bool FillGradientRuns(TCanvas* Canvas, const TRect& Rect, bool Vertical, const TRgb& A, const TRgb& D) {
  HDC dc = Canvas->Handle();
  // In other modes logical units need not be device pixels, so filled rectangles and drawn lines
  // could cover different pixels. The test comes before the DC is changed, so a false return
  // leaves nothing to undo.
  if (GetMapMode(dc) != MM_TEXT || GetGraphicsMode(dc) != GM_COMPATIBLE) return false;
  const int32_t n = Vertical ? Rect.Height() : Rect.Width();
  HGDIOBJ brush = GetStockObject(DC_BRUSH);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  // The stock DC brush is shared by the DC's users, so its old colour is kept here and put back
  // after the loop. The 0 is only a placeholder; each run sets its own colour.
  const COLORREF oldColor = SetDCBrushColor(dc, 0);
  TColor c = Interpolate(A, D, 0, n);
  // A run is the lines i to j - 1. With a channel going from 0 by 2 over n = 4 lines the steps are
  // 0, 0, 1, 1, so two rectangles of two lines each are filled instead of four lines drawn.
  for (int32_t i = 0; i < n;) {
    int32_t j = i + 1;
    TColor next = c;
    while (j < n && (next = Interpolate(A, D, j, n)) == c) ++j;
    SetDCBrushColor(dc, static_cast<COLORREF>(ColorToRGB(c)) & 0x00FFFFFF);
    FillRect(dc,
             Vertical ? TRect(Rect.Left, Rect.Top + i, Rect.Right, Rect.Top + j)
                      : TRect(Rect.Left + i, Rect.Top, Rect.Left + j, Rect.Bottom),
             static_cast<HBRUSH>(brush));
    i = j;
    // The colour that ended the run is already computed and starts the next one.
    c = next;
  }
  SetDCBrushColor(dc, oldColor);
  SelectObject(dc, oldBrush);
  Canvas->Pen()->SetColor(Interpolate(A, D, n - 1, n));
  if (Vertical) Canvas->MoveTo(Rect.Right, Rect.Bottom - 1);
  else Canvas->MoveTo(Rect.Right - 1, Rect.Bottom);
  return true;
}

}  // namespace

// Paints from Color at the top or left edge toward ColorTo, which comes first in the parameters.
// The last line stops one step short of ColorTo. A Color of clNone paints nothing, and a ColorTo
// of clNone means one plain colour. Bitmap may be null; otherwise it must be the one Canvas draws
// on, since either may receive the pixels.
void FillMenuGradient(TBitmap* Bitmap, TCanvas* Canvas, const TRect& Rect, TMenuDirection Direction, TColor ColorTo,
                      TColor Color) {
  if (Color == clNone || Rect.IsEmpty()) return;
  if (ColorTo == clNone) ColorTo = Color;
  // Compared after system colours are resolved, so a system colour and a literal of the same value
  // count as equal and take the quicker plain fill.
  if (ColorToRGB(ColorTo) == ColorToRGB(Color)) {
    FillSolid(Bitmap, Canvas, Rect, Color);
    return;
  }
  const TRgb a = Channels(Color), b = Channels(ColorTo);
  const TRgb d{b.R - a.R, b.G - a.G, b.B - a.B};
  const bool direct = DirectBitmap(Bitmap);
  // The pen is set before the runs are tried because the line drawing further down needs it if
  // they are refused, and so the canvas ends with the same pen either way.
  if (!direct) {
    Canvas->Pen()->SetStyle(psSolid);
    Canvas->Pen()->SetWidth(1);
    Canvas->Pen()->SetMode(pmCopy);
    if (FillGradientRuns(Canvas, Rect, Direction == gdVertical, a, d)) return;
  }
  if (Direction == gdVertical) {
    const int32_t h = Rect.Height();
    for (int32_t y = Rect.Top; y < Rect.Bottom; ++y) {
      // The step counts from Rect.Top even where rows fall outside the bitmap, so clipping hides
      // part of the gradient but never shifts it.
      const TColor c = Interpolate(a, d, y - Rect.Top, h);
      if (direct) {
        PutSpan(Bitmap, y, Rect.Left, Rect.Right, c);
      } else {
        Canvas->Pen()->SetColor(c);
        Canvas->MoveTo(Rect.Left, y);
        Canvas->LineTo(Rect.Right, y);
      }
    }
    return;
  }
  const int32_t w = Rect.Width();
  if (direct) {
    // In a horizontal gradient all rows are alike, so only the first is computed pixel by pixel.
    for (int32_t x = Rect.Left; x < Rect.Right; ++x) PutSpan(Bitmap, Rect.Top, x, x + 1, Interpolate(a, d, x - Rect.Left, w));
    // The first row copied to the others.
    const int32_t y0 = Rect.Top;
    // With the first row outside the bitmap, PutSpan has written nothing and there is no row to
    // copy, so each remaining row is computed on its own.
    if (y0 < 0 || y0 >= Bitmap->Height()) {
      for (int32_t y = Rect.Top + 1; y < Rect.Bottom; ++y)
        for (int32_t x = Rect.Left; x < Rect.Right; ++x) PutSpan(Bitmap, y, x, x + 1, Interpolate(a, d, x - Rect.Left, w));
      return;
    }
    // The same clipping as in PutSpan, which keeps the copy inside the row and limits it to pixels
    // the first row really received.
    const int32_t x0 = std::max(Rect.Left, 0), x1 = std::min(Rect.Right, Bitmap->Width());
    if (x0 >= x1) return;
    const auto* first = static_cast<const uint32_t*>(Bitmap->ScanLine(y0));
    for (int32_t y = std::max(Rect.Top + 1, 0); y < std::min(Rect.Bottom, Bitmap->Height()); ++y)
      std::memcpy(static_cast<uint32_t*>(Bitmap->ScanLine(y)) + x0, first + x0, sizeof(uint32_t) * static_cast<size_t>(x1 - x0));
    return;
  }
  for (int32_t x = Rect.Left; x < Rect.Right; ++x) {
    Canvas->Pen()->SetColor(Interpolate(a, d, x - Rect.Left, w));
    Canvas->MoveTo(x, Rect.Top);
    Canvas->LineTo(x, Rect.Bottom);
  }
}

// Paints the part of WholeRect's gradient that lies in ClipRect, so that menu items painted one at
// a time add up to one continuous gradient. It works out the colours at the two edges of the part
// and runs a gradient between them. Nothing is painted where the rectangles don't meet.
void FillMenuGradientSlice(TBitmap* Bitmap, TCanvas* Canvas, const TRect& WholeRect, TMenuDirection Direction,
                           TColor ColorTo, TColor Color, const TRect& ClipRect) {
  TRect part;
  if (Color == clNone || !IntersectRect(part, WholeRect, ClipRect)) return;
  if (ColorTo == clNone) ColorTo = Color;
  const TRgb a = Channels(Color), b = Channels(ColorTo);
  const TRgb d{b.R - a.R, b.G - a.G, b.B - a.B};
  TColor from, to;
  if (Direction == gdVertical) {
    const int32_t h = WholeRect.Height();
    // For a whole of 0 to 100, a part of 25 to 50 and a channel going from 0 to 200, the part runs
    // from 50 to 100. The next part down starts with the same 100, so neighbours join without a
    // jump.
    from = Interpolate(a, d, part.Top - WholeRect.Top, h);
    to = Interpolate(a, d, part.Bottom - WholeRect.Top, h);
  } else {
    const int32_t w = WholeRect.Width();
    from = Interpolate(a, d, part.Left - WholeRect.Left, w);
    to = Interpolate(a, d, part.Right - WholeRect.Left, w);
  }
  FillMenuGradient(Bitmap, Canvas, part, Direction, to, from);
}

// The border goes on last, since the fill covers the whole rectangle. With Fill false or Color
// clNone only the border is drawn, and with BorderColor clNone only the fill.
void FillMenuBox(TBitmap* Bitmap, TCanvas* Canvas, const TRect& Rect, bool Fill, TColor BorderColor,
                 TMenuDirection Direction, TColor ColorTo, TColor Color) {
  if (Fill && Color != clNone) FillMenuGradient(Bitmap, Canvas, Rect, Direction, ColorTo, Color);
  if (BorderColor != clNone) FrameBox(Canvas, Rect, BorderColor);
}

void FillMenuMirrorBox(TBitmap* Bitmap, TCanvas* Canvas, const TRect& Rect, bool Fill, TColor BorderColor,
                       TMenuDirection Direction, TColor MirrorTo, TColor Mirror, TColor ColorTo, TColor Color) {
  if (Mirror == clNone) {
    FillMenuBox(Bitmap, Canvas, Rect, Fill, BorderColor, Direction, ColorTo, Color);
    return;
  }
  if (Fill && Color != clNone) {
    // The halves meet at middle, which belongs to the lower one, so an odd height gives the lower
    // half the extra line: 21 splits into 10 and 11. Each half runs its own full gradient.
    const int32_t middle = Rect.Top + Rect.Height() / 2;
    FillMenuGradient(Bitmap, Canvas, TRect(Rect.Left, Rect.Top, Rect.Right, middle), Direction, ColorTo, Color);
    FillMenuGradient(Bitmap, Canvas, TRect(Rect.Left, middle, Rect.Right, Rect.Bottom), Direction, MirrorTo, Mirror);
  }
  if (BorderColor != clNone) FrameBox(Canvas, Rect, BorderColor);
}

void DrawMenuSeparator(TBitmap* Bitmap, TCanvas* Canvas, const TRect& Rect, int32_t Margin, int32_t GradientWidth,
                       TGradientType GradientType, TMenuDirection Direction, TColor ColorTo, TColor Color) {
  if (Color == clNone) return;
  if (ColorTo == clNone) ColorTo = Color;
  const bool horz = Direction == gdHorizontal;
  // Margin shortens the line at both ends along its direction; across it the line takes the full
  // thickness of Rect. Margins that use up the length leave nothing to draw.
  const int32_t start = horz ? Rect.Left + Margin : Rect.Top + Margin;
  const int32_t end = horz ? Rect.Right - Margin : Rect.Bottom - Margin;
  const int32_t length = end - start;
  if (length <= 0) return;
  // A span of the line as a rectangle.
  auto span = [&](int32_t a, int32_t b) {
    return horz ? TRect(a, Rect.Top, b, Rect.Bottom) : TRect(Rect.Left, a, Rect.Right, b);
  };
  // For gtBoth the width counts both ends together. With Rect from 0 to 100, Margin 10 and
  // GradientWidth 20, the line runs from 10 to 90 and gw is 40: the plain middle is 30 to 70 and
  // the gradients are 10 to 30 and 70 to 90.
  int32_t gw = GradientType == gtBoth ? 2 * GradientWidth : GradientWidth;
  if (gw < length) {
    switch (GradientType) {
      // The plain part takes the colour that the gradient reaches where they meet: ColorTo for a
      // gradient at one end, Color between two. A negative width counts as zero here, so the plain
      // part then covers the whole line.
      case gtLeft: FillSolid(Bitmap, Canvas, span(start + std::max(gw, 0), end), ColorTo); break;
      case gtRight: FillSolid(Bitmap, Canvas, span(start, end - std::max(gw, 0)), ColorTo); break;
      case gtBoth: FillSolid(Bitmap, Canvas, span(start + std::max(gw, 0) / 2, end - std::max(gw, 0) / 2), Color); break;
    }
  } else {
    // A gradient as wide as the line or wider is cut to the line, and no plain part is drawn.
    gw = length;
  }
  if (gw < 1) return;
  switch (GradientType) {
    case gtLeft: FillMenuGradient(Bitmap, Canvas, span(start, start + gw), Direction, ColorTo, Color); break;
    case gtRight: FillMenuGradient(Bitmap, Canvas, span(end - gw, end), Direction, Color, ColorTo); break;
    case gtBoth:
      FillMenuGradient(Bitmap, Canvas, span(start, start + gw / 2), Direction, Color, ColorTo);
      FillMenuGradient(Bitmap, Canvas, span(end - gw / 2, end), Direction, ColorTo, Color);
      break;
  }
}

// Composes the background in the Background object's own cache bitmap, then copies it to the
// canvas in one step, so the partly drawn stages never show on the canvas. The margins are left
// unpainted.
void DrawMenuBackground(TCanvas* Canvas, const TRect& Rect, TBackground* Background, bool PaintColors) {
  TRect R = Rect;
  R.Inflate(-Background->MarginX(), -Background->MarginY());
  if (R.IsEmpty()) return;
  TBitmap* cache = Background->Cache();
  cache->SetSize(R.Width(), R.Height());
  // The cache starts as what lies beneath: where neither the colours nor the picture paint (no
  // colour, a picture's transparent pixels), that shows.
  cache->Canvas()->CopyRect(TRect(0, 0, R.Width(), R.Height()), Canvas, R);
  TGraphic* picture = Background->HasImage() ? Background->Image()->Graphic() : nullptr;
  auto* bitmap = dynamic_cast<TBitmap*>(picture);
  // The colours are skipped when a tiled or stretched picture will cover them anyway. They are
  // still needed under a transparent bitmap, and under a picture at one position, which may leave
  // room around itself.
  const TBackgroundPosition pos = Background->Position();
  if (PaintColors && (!picture || (pos != bpTiled && pos != bpStretched) || (bitmap && bitmap->Transparent())))
    FillMenuGradient(cache, cache->Canvas(), TRect(0, 0, R.Width(), R.Height()), Background->GradientDirection(),
                     Background->ColorTo(), Background->Color());
  if (picture) {
    TCanvas* c = cache->Canvas();
    const int32_t w = R.Width(), h = R.Height(), pw = picture->Width(), ph = picture->Height();
    switch (pos) {
      case bpTiled:
        // A picture without pixels never advances: nothing to tile.
        if (pw > 0 && ph > 0)
          for (int32_t y = 0; y < h; y += ph)
            for (int32_t x = 0; x < w; x += pw) c->Draw(x, y, picture);
        break;
      case bpStretched: c->StretchDraw(TRect(0, 0, w, h), picture); break;
      case bpXY: c->Draw(Background->OffsetX(), Background->OffsetY(), picture); break;
      default: {
        // The offsets alone give the top-left position, and they are added to the aligned edge for
        // the others. With w = 100, a picture 30 wide and an offset of -5, a right-aligned picture
        // starts at 65.
        int32_t x = Background->OffsetX(), y = Background->OffsetY();
        if (pos == bpTopRight || pos == bpBottomRight) x = w - pw + Background->OffsetX();
        else if (pos == bpTopCenter || pos == bpBottomCenter || pos == bpCenter) x = (w - pw) / 2 + Background->OffsetX();
        if (pos == bpBottomLeft || pos == bpBottomRight || pos == bpBottomCenter) y = h - ph + Background->OffsetY();
        else if (pos == bpCenter) y = (h - ph) / 2 + Background->OffsetY();
        c->Draw(x, y, picture);
        break;
      }
    }
  }
  Canvas->Draw(R.Left, R.Top, cache);
}

// =============================================================================================
// Items

std::string MenuShortCutText(const TMenuItem* Item) {
  const TShortCut sc = Item->ShortCut();
  if (!sc) return {};
  // The Windows key flag is this unit's own addition to the shortcut value, so it is removed
  // before ShortCutToText sees it and written as a prefix instead.
  if (sc & kWinKeyFlag) return "Win+" + ShortCutToText(static_cast<TShortCut>(sc & ~kWinKeyFlag));
  return ShortCutToText(sc);
}

// Tells whether the drop-down holding Item shows the side bar. A main menu has one more level than
// a popup menu, the bar itself, so the same setting is tested one parent higher there.
bool MenuSideBarShown(const TMenuItem* Item) {
  TCustomCvMenuStyler* S = StylerOf(Item);
  if (!S || !S->SideBar()->Visible()) return false;
  const TMenuItem* parent = Item->Parent();
  if (!parent) return false;
  const TMenu* menu = Item->GetParentMenu();
  const bool isMain = dynamic_cast<const TMainMenu*>(menu) != nullptr;
  switch (S->SideBar()->VisibleIn()) {
    case viFirstVisible: {
      if (!isMain) return !parent->Parent();
      // The drop-down of the first visible menu-bar item.
      const TMenuItem* root = menu->Items();
      // Only the first visible bar item is compared: the loop returns at it whether or not it is
      // the parent. With no visible bar item the answer is false.
      for (int32_t i = 0; i < root->Count(); ++i)
        if (root->Items(i)->Visible()) return parent == root->Items(i);
      return false;
    }
    case viFirstLevel:
      // In a main menu the parent must be a bar item, directly under the root; in a popup menu the
      // parent must be the root.
      return isMain ? parent->Parent() && !parent->Parent()->Parent() : !parent->Parent();
    case viAnyLevel:
      return !IsBarItem(Item);
  }
  return false;
}

// Height is both input and output: drop-down items adjust the value passed in, while bar items
// take both sizes from ReadMenuMetrics. With an icon bar of 24, Height 20, no pictures, the system
// font, no shortcut or side bar and text 60 wide, Width is 24 + 15 + 60 + 7 + 17 = 123 and Height
// is 20 - 3 + 5 = 22.
void MeasureMenuItem(TMenuItem* Item, TCanvas* Canvas, bool SideBarShown, int32_t& Width, int32_t& Height) {
  TCustomCvMenuStyler* S = StylerOf(Item);
  if (!S) return;
  if (Item->IsLine()) {
    Height = S->Separator()->Width() + 2;
    Width = -2;
    return;
  }
  const bool bar = IsBarItem(Item);
  if (bar) ReadMenuMetrics(Width, Height);
  else Width = S->IconBar()->Size();
  TCustomImageList* images = Item->GetImageList();
  // In a drop-down the image list sets the height even for items without an image, which keeps the
  // rows alike. On the bar it counts only for items that have one.
  if (images && (Item->ImageIndex() >= 0 || !bar)) {
    if (bar) Width = images->Width();
    else Height = std::max(Height, images->Height());
  } else if (!Item->HasBitmap()) {
    if (bar) Width = -7;
    else Height -= 3;
  } else {
    if (bar) Width = 16;
    else Height = std::max(Height, 16);
  }
  if (!bar) {
    Width += 15;
    Height += 5;
  }
  // The caption and the shortcut, a tab apart.
  std::string text = Item->Caption();
  if (Item->ShortCut()) text += "\t" + MenuShortCutText(Item);
  SelectMeasureFont(Canvas, S, bar);
  const TSize size = TextExtent(Canvas, text);
  Width += size.cx + 7;
  // With the styler's own font the height comes from the text alone and replaces what was worked
  // out above.
  if (!S->UseSystemFont()) Height = size.cy + 6;
  if (bar) return;
  if (Item->ShortCut() & kWinKeyFlag) Width += TextExtent(Canvas, "Win+").cx;
  // Must match the shift of the left edge in DrawMenuItem. Items in a column after a break lie
  // clear of the side bar and need no room for it.
  if (SideBarShown && !AfterBreak(Item)) Width += S->SideBar()->Size() + S->SideBar()->SplitterWidth();
  // Rounds an odd height up to the next even one, so 21 becomes 22.
  Height += Height & 1;
  Width += kShadowWidth;
}

// Serves both for measuring and painting: with DT_CALCRECT in Format it only adjusts Rect to the
// text, otherwise it paints. Both passes choose the font the same way, so the measured size fits
// what is painted. The canvas is left with the chosen font and a clear brush.
void DrawMenuItemText(TMenuItem* Item, TCanvas* Canvas, const std::string& Text, UINT Format, TOwnerDrawState State,
                      TRect& Rect) {
  TCustomCvMenuStyler* S = StylerOf(Item);
  if (!S) return;
  const bool bar = IsBarItem(Item);
  const bool selected = State.Contains(odSelected);
  std::string text = Text;
  // An empty caption, or a lone ampersand, which DrawText takes as a prefix and not as text, gets
  // a space so that there is something to measure.
  if ((Format & DT_CALCRECT) && (text.empty() || text == "&")) text += " ";
  Canvas->Brush()->SetStyle(bsClear);
  TColor colour = clNone;
  if (bar) {
    if (S->RootItem()->UseSystemFont()) {
      if (TScreen* screen = Screen()) Canvas->Font()->Assign(screen->MenuFont());
    } else {
      Canvas->Font()->Assign(S->RootItem()->Font());
    }
    if (selected && S->RootItem()->SelectedTextColor() != clNone) colour = S->RootItem()->SelectedTextColor();
    else if (State.Contains(odHotLight) && S->RootItem()->HoverTextColor() != clNone) colour = S->RootItem()->HoverTextColor();
  } else {
    const bool system = selected ? S->SelectedItem()->UseSystemFont() : S->UseSystemFont();
    TFont* font = selected ? S->SelectedItem()->Font() : S->Font();
    if (system) {
      if (TScreen* screen = Screen()) Canvas->Font()->Assign(screen->MenuFont());
    } else {
      Canvas->Font()->Assign(font);
    }
  }
  // Colour and bold are set only after Assign, which would overwrite them. A colour of clNone
  // leaves the one that came with the font.
  if (colour != clNone) Canvas->Font()->SetColor(colour);
  if (Item->Default()) Canvas->Font()->SetStyle(Canvas->Font()->Style() + fsBold);
  Canvas->RequiredState({csHandleValid, csFontValid, csBrushValid});
  HDC dc = Canvas->Handle();
  const int32_t oldMode = SetBkMode(dc, TRANSPARENT);
  if (!Item->Enabled() && !(Format & DT_CALCRECT)) {
    // Disabled text looks engraved: a highlight copy one pixel down and right, then the
    // shadow-coloured text over it. On a selected item a single copy is drawn, in the highlight
    // colour if the shadow colour would vanish against the selection.
    if (!selected) {
      TRect shifted = Rect;
      shifted.Offset(1, 1);
      SetTextColor(dc, Ref(clBtnHighlight));
      DrawText(dc, text, &shifted, Format);
      SetTextColor(dc, Ref(clBtnShadow));
    } else {
      SetTextColor(dc, Ref(ColorToRGB(clHighlight) == ColorToRGB(clBtnShadow) ? clBtnHighlight : clBtnShadow));
    }
  } else {
    SetTextColor(dc, Ref(Canvas->Font()->Color()));
  }
  DrawText(dc, text, &Rect, Format);
  SetBkMode(dc, oldMode);
}

namespace {

// The union of the item rectangles of the drop-down the canvas paints, from (0, 0), less the
// cut-off strip at the right.
TRect MenuRectOf(TMenuItem* Item, TCanvas* Canvas, const TRect& Fallback) {
  TMenuItem* parent = Item->Parent();
  HWND wnd = WindowFromDC(Canvas->Handle());
  TRect M;
  bool any = false;
  if (parent) {
    HMENU menu = parent->Handle();
    const int32_t n = GetMenuItemCount(menu);
    for (int32_t i = 0; i < n; ++i) {
      TRect r;
      // GetMenuItemRect gives screen coordinates, and an item whose rectangle can't be had is left
      // out of the union. The shift to (0, 0) afterwards turns the result into the drop-down's own
      // coordinates.
      if (!GetMenuItemRect(wnd, menu, static_cast<UINT>(i), &r)) continue;
      if (any) UnionRect(M, M, r);
      else M = r, any = true;
    }
  }
  if (!any) M = Fallback;
  M.Offset(-M.Left, -M.Top);
  M.Right -= kShadowWidth;
  return M;
}

// DrawMenuItem uses this to paint the side bar along with one item only, not again with each.
bool FirstVisibleItem(const TMenuItem* Item) {
  const TMenuItem* parent = Item->Parent();
  if (!parent) return false;
  for (int32_t i = 0; i < parent->Count(); ++i)
    if (parent->Items(i)->Visible()) return parent->Items(i) == Item;
  return false;
}

void DrawSideBarCaption(TCanvas* Canvas, TSideBar* Bar, const TRect& A, int32_t ImageHeight) {
  if (Bar->Caption().empty()) return;
  Canvas->Font()->Assign(Bar->Font());
  const bool up = Bar->Direction() == dDownToUp;
  HFONT font = CreateMenuRotatedFont(Bar->Font(), up ? 90 : -90);
  Canvas->RequiredState({csHandleValid, csFontValid});
  HDC dc = Canvas->Handle();
  // The rotated font is selected behind the canvas's back, so the old one must be put back before
  // the font is deleted, and Refresh at the end makes the canvas forget what it believes is
  // selected.
  HGDIOBJ old = SelectObject(dc, font);
  TSize ext(0, 0);
  GetTextExtentPoint32(dc, Bar->Caption(), &ext);
  // The extent is that of unrotated text: once turned, tw runs down the bar and th across it.
  const int32_t th = ext.cy, tw = ext.cx, height = A.Height();
  int32_t x = static_cast<int32_t>(Round((Bar->Size() - th) / 2.0L - 0.5L));
  int32_t y;
  const TAlignment al = Bar->Alignment();
  if (al == taCenter) {
    // At this point y is the lower end of the text, where upward text starts. With a height of 200
    // and a text length of 80 it is 140, and the text reaches up to 60.
    y = static_cast<int32_t>(Round((height + tw) / 2.0L - 0.5L));
  } else if ((al == taRightJustify && up) || (al == taLeftJustify && !up)) {
    y = Bar->CaptionOffset() + tw;
  } else {
    // The text ends at the bottom here, raised by the offset and by the height of a picture
    // standing there.
    y = height - Bar->CaptionOffset() - ImageHeight;
  }
  // Downward text starts at its upper end, so y moves up by the text length. Its letters extend to
  // the left of the drawing position, so x moves right by their height.
  if (!up) {
    y -= tw;
    x += th + 1;
  }
  x += A.Left;
  y += A.Top;
  // Saved after the font is selected, so the restore undoes the clipping and colours but keeps the
  // font, which is put back separately.
  const int32_t saved = SaveDC(dc);
  IntersectClipRect(dc, A.Left, A.Top, A.Right, A.Bottom + 1);
  SetBkMode(dc, TRANSPARENT);
  const int32_t depth = Bar->Depth();
  if (Bar->HighlightColor() != clNone) {
    SetTextColor(dc, Ref(Bar->HighlightColor()));
    TextOut(dc, x - depth, y + depth, Bar->Caption());
  }
  if (Bar->ShadowColor() != clNone) {
    SetTextColor(dc, Ref(Bar->ShadowColor()));
    TextOut(dc, x + depth, y - depth, Bar->Caption());
  }
  SetTextColor(dc, Ref(Bar->Font()->Color()));
  // Drawn last so that the text itself lies over its highlight, offset down and left, and its
  // shadow, offset up and right.
  TextOut(dc, x, y, Bar->Caption());
  RestoreDC(dc, saved);
  SelectObject(dc, old);
  DeleteObject(font);
  SetBkMode(dc, OPAQUE);
  Canvas->Refresh();
}

void DrawSideBar(TCanvas* Canvas, TCustomCvMenuStyler* S, const TRect& M) {
  TSideBar* bar = S->SideBar();
  const TRect A(M.Left, M.Top, M.Left + bar->Size() + bar->SplitterWidth(), M.Bottom);
  DrawMenuBackground(Canvas, A, bar->Background(), true);
  int32_t imageHeight = 0;
  // The picture layer goes over the bar's background. The height of a picture at the bottom is
  // passed on so that the caption can stand clear of it.
  if (bar->Image()->Color() != clNone) {
    DrawMenuBackground(Canvas, A, bar->Image(), true);
    const TBackgroundPosition p = bar->Image()->Position();
    if (bar->Image()->HasImage() && (p == bpBottomLeft || p == bpBottomRight || p == bpBottomCenter))
      imageHeight = bar->Image()->Image()->Height();
  }
  DrawSideBarCaption(Canvas, bar, A, imageHeight);
  if (bar->BorderColor() != clNone) FrameBox(Canvas, TRect(A.Left, A.Top, A.Right - bar->SplitterWidth(), A.Bottom), bar->BorderColor());
  if (bar->SplitterColor() != clNone && bar->Side() == 0)
    DrawMenuSeparator(nullptr, Canvas, TRect(A.Right - bar->SplitterWidth(), A.Top, A.Right, A.Bottom), bar->SplitterMargin(),
                      bar->SplitterGradientWidth(), bar->SplitterGradientType(), gdVertical, bar->SplitterColorTo(),
                      bar->SplitterColor());
  bar->SetPopupHeight(M.Height());
}

}  // namespace

// Paints from back to front: side bar, icon bar, background, then either a separator line or
// selection, glyph, arrow and text. Each item is painted by itself, so whatever spans the
// drop-down is laid out over its whole rectangle M and cut to this item.
void DrawMenuItem(TMenuItem* Item, TCanvas* Canvas, const TRect& Rect, bool SideBarShown, TOwnerDrawState State) {
  TCustomCvMenuStyler* S = StylerOf(Item);
  if (!S) return;
  const bool bar = IsBarItem(Item);
  TRect R = Rect;
  if (SideBarShown && !AfterBreak(Item)) R.Left += S->SideBar()->Size() + S->SideBar()->SplitterWidth();
  TIconBar* icon = S->IconBar();
  if (!bar) {
    // The extra width cancels the strip that MenuRectOf takes off, so the fallback is as wide as
    // the item itself.
    const TRect M = MenuRectOf(Item, Canvas, TRect(Rect.Left, Rect.Top, Rect.Right + kShadowWidth, Rect.Bottom));
    if (SideBarShown && FirstVisibleItem(Item)) DrawSideBar(Canvas, S, M);
    // The icon bar over the drop-down's height, clipped to the item.
    const TRect strip(R.Left, M.Top, R.Left + icon->Size(), M.Bottom);
    FillMenuGradientSlice(nullptr, Canvas, strip, icon->GradientDirection(), icon->ColorTo(), icon->Color(), R);
    if (icon->SeparatorColor() != clNone) {
      Canvas->Pen()->SetStyle(psSolid);
      Canvas->Pen()->SetColor(icon->SeparatorColor());
      Canvas->MoveTo(strip.Right - 1, R.Top);
      Canvas->LineTo(strip.Right - 1, R.Bottom);
    }
    // The background right of the icon bar.
    TBackground* back = S->Background();
    TRect part(R.Left + icon->Size(), R.Top, R.Right, R.Bottom);
    const TRect whole(R.Left + icon->Size(), M.Top, M.Right, M.Bottom);
    // The margins first get the plain background colour; the shrunken part then limits both the
    // gradient and the picture to the area inside them.
    if (back->MarginX() > 0 || back->MarginY() > 0) {
      FillSolid(nullptr, Canvas, part, back->Color());
      part.Inflate(-back->MarginX(), -back->MarginY());
    }
    FillMenuGradientSlice(nullptr, Canvas, whole, back->GradientDirection(), back->ColorTo(), back->Color(), part);
    if (back->HasImage() && !part.IsEmpty()) {
      TBitmap* cache = S->Cache();
      // Composed again at another size, or once the background changed.
      if (cache->Width() != whole.Width() || cache->Height() != whole.Height() ||
          S->CacheChanges() != back->Changes()) {
        S->SetCacheChanges(back->Changes());
        cache->SetSize(whole.Width(), whole.Height());
        // Where neither the colours nor the picture paint, the drop-down's own background shows,
        // not what the cache held before.
        FillSolid(nullptr, cache->Canvas(), TRect(0, 0, whole.Width(), whole.Height()), clMenu);
        DrawMenuBackground(cache->Canvas(), TRect(0, 0, whole.Width(), whole.Height()), back, true);
      }
      // The cache holds the background of the whole drop-down with its corner at (0, 0), so the
      // item's part is shifted by the corner of whole to find its pixels there.
      TRect src = part;
      src.Offset(-whole.Left, -whole.Top);
      Canvas->CopyRect(part, cache->Canvas(), src);
    }
    if (Item->IsLine()) {
      TRect line = R;
      line.Left += icon->Size();
      TSeparator* sep = S->Separator();
      const int32_t middle = (line.Top + line.Bottom) / 2;
      // The halves are rounded so that the line keeps its exact width: around 50, a width of 3
      // covers 49 to 52 and a width of 2 covers 49 to 51.
      line.Top = middle - sep->Width() / 2;
      line.Bottom = middle + (sep->Width() + 1) / 2;
      DrawMenuSeparator(nullptr, Canvas, line, sep->Margin(), sep->GradientWidth(), sep->GradientType(),
                        sep->GradientDirection(), sep->ColorTo(), sep->Color());
      // Separators leave the routine here, so the window must be shaped on this way out as well as
      // at the end.
      ShapeMenuPopupWindow(Item, Canvas);
      return;
    }
  }
  const bool selected = State.Contains(odSelected), disabled = State.Contains(odDisabled);
  // The selection.
  if (bar) {
    TRootItem* root = S->RootItem();
    if (selected) {
      FillMenuMirrorBox(nullptr, Canvas, R, true, root->SelectedBorderColor(), root->SelectedGradientDirection(),
                        root->SelectedColorMirrorTo(), root->SelectedColorMirror(), root->SelectedColorTo(),
                        root->SelectedColor());
      // For an item with a sub-menu this line covers the bottom edge of the selection in the
      // drop-down's background colour, so the two look joined.
      if (Item->Count() > 0) {
        Canvas->Pen()->SetStyle(psSolid);
        Canvas->Pen()->SetColor(S->Background()->Color());
        Canvas->MoveTo(R.Left, R.Bottom - 1);
        Canvas->LineTo(R.Right - 1, R.Bottom - 1);
      }
    } else if (State.Contains(odHotLight)) {
      FillMenuMirrorBox(nullptr, Canvas, R, true, root->HoverBorderColor(), root->HoverGradientDirection(),
                        root->HoverColorMirrorTo(), root->HoverColorMirror(), root->HoverColorTo(), root->HoverColor());
    } else if (root->Color() != clNone) {
      // The bar's gradient runs over the form's whole client width.
      TRect whole(R.Left, R.Top, R.Right, R.Bottom);
      if (auto* main = dynamic_cast<TMainMenu*>(Item->GetParentMenu())) {
        if (TCustomForm* form = main->Form(); form && form->HandleAllocated()) {
          TRect wr;
          GetWindowRect(form->Handle(), &wr);
          const TPoint origin = form->ClientToScreen(TPoint(0, 0));
          // The bar is painted in window coordinates, where the client area starts right of the
          // frame: a window at screen x 100 with its client area at 108 gives 8. Without a form
          // handle the gradient spans just this item.
          whole.Left = origin.X - wr.Left;
          whole.Right = whole.Left + form->ClientWidth();
        }
      }
      FillMenuGradientSlice(nullptr, Canvas, whole, root->GradientDirection(), root->ColorTo(), root->Color(), R);
    }
  } else if (selected) {
    TSelectedItem* sel = S->SelectedItem();
    FillMenuMirrorBox(nullptr, Canvas, R, true, sel->BorderColor(), sel->GradientDirection(), sel->ColorMirrorTo(),
                      sel->ColorMirror(), sel->ColorTo(), sel->Color());
  }
  // The glyph square.
  TRect square(R.Left, R.Top + 1, R.Left + icon->Size(), R.Bottom - 1);
  // The shorter side decides. An icon bar of 24 and an item 22 high leave 24 by 20, so the square
  // is 20 wide and runs from 2 to 22 within the icon bar.
  const int32_t side = std::min(square.Width(), square.Height());
  CenterRectOfSize(square, side, side);
  TCustomImageList* images = Item->GetImageList();
  // An index beyond the end of the list counts as no image, so the item falls through to its check
  // mark or own bitmap.
  const bool hasImage = images && Item->ImageIndex() >= 0 && Item->ImageIndex() < images->Count();
  // The check colours: the selected item's while selected, else the icon bar's.
  TSelectedItem* sel = S->SelectedItem();
  // Draws the box behind a check or radio mark. A disabled item gets the border but no fill.
  auto checkBox = [&](const TRect& box, bool radio) {
    if (selected) {
      FillMenuBox(nullptr, Canvas, box, !disabled, radio ? sel->RadioBorder() : sel->CheckBorder(),
                  radio ? sel->RadioGradientDirection() : sel->CheckGradientDirection(),
                  radio ? sel->RadioColorTo() : sel->CheckColorTo(), radio ? sel->RadioColor() : sel->CheckColor());
    } else {
      FillMenuBox(nullptr, Canvas, box, !disabled, radio ? icon->RadioBorder() : icon->CheckBorder(),
                  radio ? icon->RadioGradientDirection() : icon->CheckGradientDirection(),
                  radio ? icon->RadioColorTo() : icon->CheckColorTo(), radio ? icon->RadioColor() : icon->CheckColor());
    }
  };
  int32_t glyphWidth = 0;
  if (hasImage) {
    // An item with an image has no room for a check mark, so the box behind the image alone shows
    // that it is checked.
    if (Item->Checked()) checkBox(square, false);
    TRect at = square;
    CenterRectOfSize(at, images->Width(), images->Height());
    if (bar) at.Offset(R.Left + 6 - at.Left, 0);
    images->Draw(Canvas, at.Left, at.Top, Item->ImageIndex(), Item->Enabled());
    glyphWidth = square.Width();
  } else {
    TRect box = square;
    CenterRectOfSize(box, 16, 16);
    if (bar) box.Offset(R.Left + 6 - box.Left, 0);
    // The check or radio mark appears only in a drop-down and only if the item has no bitmap of
    // its own, which would take the same place.
    if (!bar && Item->Checked() && !Item->HasBitmap()) {
      checkBox(box, Item->RadioItem());
      if (selected) FrameBox(Canvas, box, sel->BorderColor());
      DrawGlyph(Canvas, box.Left, box.Top, Item->RadioItem() ? S->Glyphs()->Radio() : S->Glyphs()->Check(), clBtnText);
    } else if (Item->HasBitmap()) {
      TBitmap* glyph = Item->Bitmap();
      // This changes the item's own bitmap, not a copy, and the settings stay on it after
      // painting.
      glyph->SetTransparent(true);
      glyph->SetTransparentMode(tmAuto);
      Canvas->Draw(box.Left, box.Top, glyph);
      glyphWidth = square.Width();
    }
  }
  // The sub-menu arrow.
  if (!bar && Item->Count() > 0) {
    const int32_t y = (R.Top + R.Bottom - 5) / 2;
    TRect arrow(R.Right - 8, y, R.Right - 5, y + 6);
    TBitmap* glyph = S->Glyphs()->SubMenu();
    // The small rectangle near the right edge only fixes the arrow's centre; it is resized here to
    // the glyph.
    CenterRectOfSize(arrow, glyph->Width(), glyph->Height());
    DrawGlyph(Canvas, arrow.Left, arrow.Top, glyph, clBlack);
  }
  // The caption and the shortcut.
  TRect text(bar ? R.Left + glyphWidth : R.Left + icon->Size() + 8, R.Top, R.Right, R.Bottom);
  const UINT format = DT_SINGLELINE | DT_EXPANDTABS | (bar ? DT_CENTER : DT_LEFT);
  const TFontStyles oldStyle = Canvas->Font()->Style();
  if (State.Contains(odDefault)) Canvas->Font()->SetStyle({fsBold});
  TRect calc = text;
  // The measuring pass gets its own rectangle, so text keeps the full space available. The height
  // found then centres the line: an item 22 high with text 16 high starts 3 down.
  DrawMenuItemText(Item, Canvas, Item->Caption(), format | DT_CALCRECT, State, calc);
  const int32_t dy = (R.Height() - calc.Height()) / 2;
  // A bar item keeps the full width, which DT_CENTER needs to centre the text. In a drop-down the
  // measured right edge is kept, because the shortcut's space starts there.
  TRect place = bar ? TRect(text.Left, R.Top + dy, text.Right, R.Top + dy + calc.Height())
                    : TRect(calc.Left, R.Top + dy, calc.Right, R.Top + dy + calc.Height());
  DrawMenuItemText(Item, Canvas, Item->Caption(), format, State, place);
  if (!bar && Item->ShortCut()) {
    TRect sc(place.Right, place.Top, R.Right - 10, place.Bottom);
    DrawMenuItemText(Item, Canvas, MenuShortCutText(Item), DT_SINGLELINE | DT_EXPANDTABS | DT_RIGHT, State, sc);
  }
  // The text routine changes the font and leaves the brush clear, so the style is put back and the
  // brush made solid for whoever uses the canvas next.
  Canvas->Font()->SetStyle(oldStyle);
  Canvas->Brush()->SetStyle(bsSolid);
  if (!bar) ShapeMenuPopupWindow(Item, Canvas);
}
