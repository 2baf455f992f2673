// The dispatcher of the transition drawers, what they share, and the effects made of plain
// rectangles: slides, rectangular wipes, expansions, shrinks, quarters, build-ups, unrolls,
// pushes, squeezes and twists.
#include <algorithm>
#include <memory>

#include "core/hypxdefs.h"
#include "view/pxxTransitions.h"
#include "view/pxxTransitions_internal.h"

using namespace pxtrans;

// Takes the progress along the longer side and derives the other side from it, so that DX and DY
// keep the proportions of R. For 400 x 300 at 50 percent DX is 200 and DY is 200 * 300 / 400 =
// 150; at 100 percent they equal W and H. R must not be empty, because the longer side is the
// divisor.
void CalcTransitionParams(const TRect& R, int32_t Percent, int32_t& W, int32_t& H, int32_t& DX, int32_t& DY) {
  W = R.Width();
  H = R.Height();
  if (W >= H) {
    DX = MulDiv(W, Percent, 100);
    DY = MulDiv(DX, H, W);
  } else {
    DY = MulDiv(H, Percent, 100);
    DX = MulDiv(DY, W, H);
  }
}

// Copies the bitmap's top-left W x H area to the same place on the canvas, limited to Region. A
// null region means that nothing is revealed, not that clipping is off. GDI clips with its own
// copy of the region, so the handle still belongs to the caller.
void BlitThroughRegion(TCanvas* Canvas, int32_t W, int32_t H, HRGN Region, TBitmap* Bitmap) {
  if (!Region) return;
  const HDC dc = Canvas->Handle();
  SelectClipRgn(dc, Region);
  try {
    BitBlt(dc, 0, 0, W, H, Bitmap->Canvas()->Handle(), 0, 0, SRCCOPY);
  } catch (...) {
    // Clipping is removed on the error path as well, or later drawing on this canvas would stay
    // confined to the region.
    SelectClipRgn(dc, nullptr);
    throw;
  }
  SelectClipRgn(dc, nullptr);
}

// Stretches Source onto Dest, mirrored on request. Source is first cut to the bitmap while Dest
// keeps its size, so a source that reaches outside has its remaining part stretched over the full
// destination. Nothing is drawn when no part of it lies inside.
void StretchRectFlipped(TCanvas* Canvas, TRect Dest, TBitmap* Bitmap, TRect Source, bool FlipHorizontal,
                        bool FlipVertical) {
  TRect src;
  if (!IntersectRect(src, Source, TRect(0, 0, Bitmap->Width(), Bitmap->Height()))) return;
  // A negative extent mirrors; the mirrored area is the destination rectangle itself.
  int32_t x = Dest.Left, y = Dest.Top, w = Dest.Width(), h = Dest.Height();
  if (w <= 0 || h <= 0) return;
  // For a destination from 10 to 20 the start is 19 and the width -10, which covers columns 19
  // down to 10. Starting at Right itself would shift the result by one pixel.
  if (FlipHorizontal) x = Dest.Right - 1, w = -w;
  if (FlipVertical) y = Dest.Bottom - 1, h = -h;
  SetStretchBltMode(Canvas->Handle(), HALFTONE);
  StretchBlt(Canvas->Handle(), x, y, w, h, Bitmap->Canvas()->Handle(), src.Left, src.Top, src.Width(), src.Height(),
             SRCCOPY);
}

// Tints a rectangle by blending a solid bitmap of the same size over it. Alpha 0 leaves the pixels
// as they are and 255 replaces them with Color.
void BlendRectWithColor(HDC DC, const TRect& Rect, TColor Color, uint8_t Alpha) {
  if (Rect.Width() <= 0 || Rect.Height() <= 0) return;
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(Rect.Width(), Rect.Height());
  b.Canvas()->Brush()->SetColor(Color);
  b.Canvas()->FillRect(TRect(0, 0, Rect.Width(), Rect.Height()));
  BLENDFUNCTION bf;
  bf.SourceConstantAlpha = Alpha;
  AlphaBlend(DC, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), b.Canvas()->Handle(), 0, 0, Rect.Width(),
             Rect.Height(), bf);
}

// Converts Step, 1024 being the end, to a percentage and offers the type to the three drawer
// families in turn. A family that does not own the type returns false, and the || chain stops at
// the first that does. A type outside the accepted ranges, or one that no family claims, raises an
// exception.
void DrawTransitionFrame(TPXTransitionType Transition, TCanvas* Canvas, TBitmap* Source, TBitmap* Target,
                         const TRect& Rect, int32_t Step) {
  // Ties go to the even number, so Step 128, which is 12.5 percent, becomes 12.
  const int32_t p = Nearest(Step / 1024.0 * 100);
  const auto t = static_cast<int32_t>(Transition);
  const bool drawn = t >= 31 && t <= 249 && !(t >= 186 && t <= 189) && !(t >= 215 && t <= 222) &&
                     !(t >= 237 && t <= 240) &&
                     (DrawRectangleEffect(Transition, Canvas, Source, Target, Rect, p, Step) ||
                      DrawRectangleSetEffect(Transition, Canvas, Source, Target, Rect, p) ||
                      DrawShapeEffect(Transition, Canvas, Source, Target, Rect, p));
  if (!drawn) throw EPXException("Unknown Transition!");
}

namespace pxtrans {

// Paints the part of the frame that changes at this progress and leaves the rest of F as it was
// handed in. The effects therefore build on the picture already in F, except where a case first
// copies S or T over the full area. Most measures come from DX and DY; Step serves the cell
// twists, which need finer steps than whole percents.
bool DrawRectangleEffect(TPXTransitionType Transition, TCanvas* F, TBitmap* S, TBitmap* T, const TRect& R,
                         int32_t p, int32_t Step) {
  int32_t W, H, DX, DY;
  CalcTransitionParams(R, p, W, H, DX, DY);
  auto copy = [&](int32_t x, int32_t y, int32_t w, int32_t h, TBitmap* B, int32_t xs, int32_t ys) {
    Copy(F, x, y, w, h, B, xs, ys);
  };
  auto stretch = [&](int32_t x, int32_t y, int32_t w, int32_t h, TBitmap* B, int32_t xs, int32_t ys, int32_t ws,
                     int32_t hs) { Stretch(F, x, y, w, h, B, xs, ys, ws, hs); };
  // Squeezes the complete target into the given rectangle, unlike copy, which shows a part of it
  // at its own size.
  auto full = [&](int32_t x, int32_t y, int32_t w, int32_t h) { stretch(x, y, w, h, T, 0, 0, W, H); };
  // The edge expansions in the alternative style darken the source the target does not cover.
  auto expandEdge = [&](int32_t x, int32_t y, int32_t w, int32_t h, const TRect& rest) {
    const bool alt = AltStyle();
    // The source is laid down afresh because F may already hold a darkened frame, and the shading
    // would otherwise add up from call to call.
    if (alt) copy(0, 0, W, H, S, 0, 0);
    full(x, y, w, h);
    if (alt) {
      // The darkness rises quickly and then levels off: p = 0 gives k = 10 and alpha 0, p = 50
      // gives k = 5 and alpha 75, p = 100 gives alpha 100.
      const int32_t k = 10 - p / 10;
      BlendRectWithColor(F->Handle(), rest, clBlack, uint8_t(std::clamp(100 - k * k, 0, 255)));
    }
  };
  switch (Transition) {
    // Slides in
    case pxttSlideInFromLeft: case pxttSlideInFromRight: case pxttSlideInFromTop: case pxttSlideInFromBottom: {
      // The whole target is copied to an origin partly outside the frame. From the left with W =
      // 400 and DX = 100 the origin is -300, so the target's last 100 columns appear at the left
      // edge.
      const TPoint o = SlideInOrigin(Transition, W, H, DX, DY);
      copy(o.X, o.Y, W, H, T, 0, 0);
      break;
    }
    // Rectangular wipes
    case pxttWipeFromTopLeft: copy(0, 0, DX, DY, T, 0, 0); break;
    // The wipes use the same coordinates in source and destination, so the target stands still
    // while the revealed area grows.
    case pxttWipeFromTopRight: copy(W - DX, 0, DX, DY, T, W - DX, 0); break;
    case pxttWipeFromBottomLeft: copy(0, H - DY, DX, DY, T, 0, H - DY); break;
    case pxttWipeFromBottomRight: copy(W - DX, H - DY, DX, DY, T, W - DX, H - DY); break;
    case pxttWipeInFromTopAndBottom: {
      const int32_t h = DY / 2;
      copy(0, 0, W, h, T, 0, 0);
      copy(0, H - h, W, h, T, 0, H - h);
      break;
    }
    case pxttWipeFromHorizon: {
      // The band is centred: H = 300 and DY = 100 give y = 100, which reveals rows 100 to 199.
      const int32_t y = (H - DY) / 2;
      copy(0, y, W, DY, T, 0, y);
      break;
    }
    case pxttWipeInFromSides: {
      const int32_t h = DX / 2;
      copy(0, 0, h, H, T, 0, 0);
      copy(W - h, 0, h, H, T, W - h, 0);
      break;
    }
    case pxttWipeOutFromVerticalCenter: {
      const int32_t x = (W - DX) / 2;
      copy(x, 0, DX, H, T, x, 0);
      break;
    }
    case pxttQuartersWipeInToCenter: {
      const int32_t hx = DX / 2, hy = DY / 2;
      copy(0, 0, hx, hy, T, 0, 0);
      copy(0, H - hy, hx, hy, T, 0, H - hy);
      copy(W - hx, H - hy, hx, hy, T, W - hx, H - hy);
      copy(W - hx, 0, hx, hy, T, W - hx, 0);
      break;
    }
    // Expansions
    case pxttExpandFromLeft: expandEdge(0, 0, DX, H, TRect(DX, 0, W, H)); break;
    case pxttExpandFromRight: expandEdge(W - DX, 0, DX, H, TRect(0, 0, W - DX, H)); break;
    case pxttExpandFromTop: expandEdge(0, 0, W, DY, TRect(0, DY, W, H)); break;
    case pxttExpandFromBottom: expandEdge(0, H - DY, W, DY, TRect(0, 0, W, H - DY)); break;
    // The expansions from a corner or a centre line go straight to full, so they have no shading
    // in either style.
    case pxttExpandFromTopLeft: full(0, 0, DX, DY); break;
    case pxttExpandFromTopRight: full(W - DX, 0, DX, DY); break;
    case pxttExpandFromBottomLeft: full(0, H - DY, DX, DY); break;
    case pxttExpandFromBottomRight: full(W - DX, H - DY, DX, DY); break;
    case pxttExpandOutFromHorizon: full(0, (H - DY) / 2, W, DY); break;
    case pxttExpandOutFromVerticalCenter: full((W - DX) / 2, 0, DX, H); break;
    case pxttQuartersExpandToCenter: {
      // Each quarter of the target is squeezed into its own frame corner. With W = 400 and DX =
      // 100 a quarter 200 wide is drawn 50 wide, and it reaches natural size at the end.
      const int32_t dw = DX / 2, dh = DY / 2, sw = W / 2, sh = H / 2;
      stretch(0, 0, dw, dh, T, 0, 0, sw, sh);
      stretch(0, H - dh, dw, dh, T, 0, sh, sw, sh);
      stretch(W - dw, H - dh, dw, dh, T, sw, sh, sw, sh);
      stretch(W - dw, 0, dw, dh, T, sw, 0, sw, sh);
      break;
    }
    // Expansions in
    case pxttExpandInFromLeft: stretch(DX - W, 0, 2 * W - DX, H, T, W - DX, 0, DX, H); break;
    // These begin strongly magnified and settle to natural size. With W = 400 and DX = 100, 100
    // columns are stretched to 700, of which the frame shows the first 400; at DX = W the scale is
    // 1.
    case pxttExpandInFromRight: stretch(0, 0, 2 * W - DX, H, T, 0, 0, DX, H); break;
    case pxttExpandInFromTop: stretch(0, DY - H, W, 2 * H - DY, T, 0, H - DY, W, DY); break;
    case pxttExpandInFromBottom: stretch(0, 0, W, 2 * H - DY, T, 0, 0, W, DY); break;
    // The picture overhangs by W - DX on both sides. For W = 400 and DX = 100 it runs from -300 to
    // 700.
    case pxttExpandInToVerticalCenter: stretch(DX - W, 0, 3 * W - 2 * DX, H, T, (W - DX) / 2, 0, DX, H); break;
    case pxttExpandInToHorizon: stretch(0, DY - H, W, 3 * H - 2 * DY, T, 0, (H - DY) / 2, W, DY); break;
    case pxttExpandInFromSides: {
      const int32_t d = DX / 2, s = W / 2;
      stretch(0, 0, d, H, T, 0, 0, s, H);
      stretch(W - d, 0, d, H, T, s, 0, s, H);
      break;
    }
    case pxttExpandInFromTopAndBottom: {
      const int32_t d = DY / 2, s = H / 2;
      stretch(0, 0, W, d, T, 0, 0, W, s);
      stretch(0, H - d, W, d, T, 0, s, W, s);
      break;
    }
    // Shrinks
    case pxttShrinkToTopLeft: stretch(0, 0, 2 * W - DX, 2 * H - DY, T, 0, 0, DX, DY); break;
    // The shrinks apply the same magnification to both axes and pin the named corner. Here x +
    // width is always W, so the right edge stays on the frame's edge.
    case pxttShrinkToTopRight: stretch(DX - W, 0, 2 * W - DX, 2 * H - DY, T, W - DX, 0, DX, DY); break;
    case pxttShrinkToBottomLeft: stretch(0, DY - H, 2 * W - DX, 2 * H - DY, T, 0, H - DY, DX, DY); break;
    case pxttShrinkToBottomRight: stretch(DX - W, DY - H, 2 * W - DX, 2 * H - DY, T, W - DX, H - DY, DX, DY); break;
    case pxttShrinkToCenter:
      stretch(DX - W, DY - H, 3 * W - 2 * DX, 3 * H - 2 * DY, T, (W - DX) / 2, (H - DY) / 2, DX, DY);
      break;
    case pxttQuartersSlideInToCenter: {
      // Each quarter enters from a different side: top left from the left, top right from above,
      // bottom right from the right, bottom left from below. With W = 400 and DX = 200 the first
      // one starts at 100 - 200 = -100.
      const int32_t qw = W / 2, qh = H / 2, b = DX / 2, m = DY / 2;
      copy(b - qw, 0, qw, qh, T, 0, 0);
      copy(qw, m - qh, qw, qh, T, qw, 0);
      copy(W - b, qh, qw, qh, T, qw, qh);
      copy(0, H - m, qw, qh, T, 0, qh);
      break;
    }
    // Build-ups
    case pxttBuildUpFromLeft: {
      copy(W - DX, 0, DX, H, T, W - DX, 0);
      // The area not yet built is filled by stretching the tenth of the target next to the
      // finished part. With W = 400 and DX = 100 columns 260 to 299 are spread over 0 to 299. Once
      // less than a tenth remains, xs is 0 and the strip is drawn at natural size.
      const int32_t xs = std::max(W - DX - W / 10, 0);
      stretch(0, 0, W - DX, H, T, xs, 0, W - DX - xs, H);
      break;
    }
    case pxttBuildUpFromRight: {
      copy(0, 0, DX, H, T, 0, 0);
      const int32_t sw = std::min(W - DX, W / 10);
      stretch(DX, 0, W - DX, H, T, DX, 0, sw, H);
      break;
    }
    case pxttBuildUpFromTop: {
      copy(0, H - DY, W, DY, T, 0, H - DY);
      const int32_t ys = std::max(H - DY - H / 10, 0);
      stretch(0, 0, W, H - DY, T, 0, ys, W, H - DY - ys);
      break;
    }
    case pxttBuildUpFromBottom: {
      copy(0, 0, W, DY, T, 0, 0);
      const int32_t sh = std::min(H - DY, H / 10);
      stretch(0, DY, W, H - DY, T, 0, DY, W, sh);
      break;
    }
    // Unrolls: the roll shows the next strip of the target mirrored.
    case pxttUnrollFromLeft: case pxttUnrollFromTop: {
      const bool cols = Transition == pxttUnrollFromLeft;
      const int32_t L = cols ? W : H, D = cols ? DX : DY;
      // The roll spans D to r. It widens at the start, keeps a tenth of L in the middle and
      // narrows at the end: for L = 400, D = 40 gives r = 60, D = 200 gives 240 and D = 360 gives
      // 380. The strip it shows ends at 2 * r - D, which by these cases never passes L.
      const int32_t r = D < L / 5 ? D + D / 2 : (L < D + L / 5 ? D + (L - D) / 2 : D + L / 10);
      if (cols) {
        // Roll and strip have equal widths, so this mirrors without scaling, and target column r
        // lands on the roll's outer edge.
        StretchRectFlipped(F, TRect(D, 0, r, H), T, TRect(r, 0, 2 * r - D, H), true, false);
        copy(0, 0, D, H, T, 0, 0);
      } else {
        StretchRectFlipped(F, TRect(0, D, W, r), T, TRect(0, r, W, 2 * r - D), false, true);
        copy(0, 0, W, D, T, 0, 0);
      }
      break;
    }
    case pxttUnrollFromRight: case pxttUnrollFromBottom: {
      const bool cols = Transition == pxttUnrollFromRight;
      const int32_t L = cols ? W : H, D = cols ? DX : DY, e = L - D;
      // The same three cases counted from the far side, with e as the edge of the flat part and l
      // as the roll's outer edge. For L = 400 and D = 360, e is 40 and l is 20, so the strip
      // starts at 2 * l - e = 0 and does not go below it.
      const int32_t l = D < L / 5 ? e - D / 2 : (e < L / 5 ? e - e / 2 : e - L / 10);
      if (cols) {
        StretchRectFlipped(F, TRect(l, 0, e, H), T, TRect(2 * l - e, 0, l, H), true, false);
        copy(e, 0, W - e, H, T, e, 0);
      } else {
        StretchRectFlipped(F, TRect(0, l, W, e), T, TRect(0, 2 * l - e, W, l), false, true);
        copy(0, e, W, H - e, T, 0, e);
      }
      break;
    }
    // Pushes and squeezes move the previous frame itself by the whole progress.
    case pxttPushLeftAndSlideOut:
      // The shift has to come before the copy, which fills the freed strip; in the other order the
      // new strip would be moved along with the old picture.
      BitBlt(F->Handle(), 0, 0, W - DX, H, F->Handle(), DX, 0, SRCCOPY);
      copy(W - DX, 0, DX, H, T, 0, 0);
      break;
    case pxttPushRightAndSlideOut:
      BitBlt(F->Handle(), DX, 0, W - DX, H, F->Handle(), 0, 0, SRCCOPY);
      // Reading from W - DX lets the target's right side enter first, as if it were attached to
      // the left of the old picture.
      copy(0, 0, DX, H, T, W - DX, 0);
      break;
    case pxttPushUpAndSlideOut:
      BitBlt(F->Handle(), 0, 0, W, H - DY, F->Handle(), 0, DY, SRCCOPY);
      copy(0, H - DY, W, DY, T, 0, 0);
      break;
    case pxttPushDownAndSlideOut:
      BitBlt(F->Handle(), 0, DY, W, H - DY, F->Handle(), 0, 0, SRCCOPY);
      copy(0, 0, W, DY, T, 0, H - DY);
      break;
    case pxttPushAndSqueezeLeft: case pxttPushAndSqueezeRight: case pxttPushAndSqueezeUp:
    case pxttPushAndSqueezeDown: {
      TRect to;
      if (Transition == pxttPushAndSqueezeLeft) to = TRect(0, 0, W - DX, H);
      else if (Transition == pxttPushAndSqueezeRight) to = TRect(DX, 0, W, H);
      else if (Transition == pxttPushAndSqueezeUp) to = TRect(0, 0, W, H - DY);
      else to = TRect(0, DY, W, H);
      // At full progress nothing is left to squeeze into, and the copy below covers the frame
      // alone.
      if (to.Width() > 0 && to.Height() > 0) {
        SetStretchBltMode(F->Handle(), HALFTONE);
        StretchBlt(F->Handle(), to.Left, to.Top, to.Width(), to.Height(), F->Handle(), 0, 0, W, H, SRCCOPY);
      }
      if (Transition == pxttPushAndSqueezeLeft) copy(W - DX, 0, DX, H, T, 0, 0);
      else if (Transition == pxttPushAndSqueezeRight) copy(0, 0, DX, H, T, W - DX, 0);
      else if (Transition == pxttPushAndSqueezeUp) copy(0, H - DY, W, DY, T, 0, 0);
      else copy(0, 0, W, DY, T, 0, H - DY);
      break;
    }
    // Twists
    case pxttAngledTwistIn: {
      // PlgBlt takes the places of the top-left, top-right and bottom-left corners and derives the
      // fourth. Two corners stay fixed while the others open out from the centre: 400 x 300 at 50
      // percent puts them at (100, 75) and (300, 225). At the start the shape is collapsed onto
      // the diagonal, at the end it fills the frame.
      const TPoint pts[3] = {{(W - DX) / 2, (H - DY) / 2}, {W, 0}, {0, H}};
      PlgBlt(F->Handle(), pts, T->Canvas()->Handle(), 0, 0, W, H, nullptr, 0, 0);
      break;
    }
    case pxttAngledTwistOut: {
      // The target goes down first because the source folds up on top of it, towards the diagonal.
      copy(0, 0, W, H, T, 0, 0);
      const TPoint pts[3] = {{DX / 2, DY / 2}, {W, 0}, {0, H}};
      PlgBlt(F->Handle(), pts, S->Canvas()->Handle(), 0, 0, W, H, nullptr, 0, 0);
      break;
    }
    case pxttMultipleAngledTwistIn: case pxttMultipleAngledTwistOut: {
      const bool in = Transition == pxttMultipleAngledTwistIn;
      const int32_t bw = Nearest(W / 6.0), bh = Nearest(H / 4.0);
      if (!in) copy(0, 0, W, H, T, 0, 0);
      // At the end the source cells have shrunk away; halved odd cell sizes would leave slivers.
      if (!in && Step >= 1024) break;
      // The inset of a cell's top-left corner runs from half a cell to 0 when twisting in and from
      // 0 to half a cell when twisting out. With bw = 60 and Step = 512 it is 15 both ways.
      const int32_t ox = in ? (bw - MulDiv(bw, Step, 1024)) / 2 : MulDiv(bw, Step, 1024) / 2;
      const int32_t oy = in ? (bh - MulDiv(bh, Step, 1024)) / 2 : MulDiv(bh, Step, 1024) / 2;
      TBitmap* from = in ? T : S;
      for (int32_t j = 0; j < 4; ++j)
        for (int32_t i = 0; i < 6; ++i) {
          const int32_t xs = i * bw, ys = j * bh;
          TPoint pts[3] = {{xs + ox, ys + oy}, {xs + bw, ys}, {xs, ys + bh}};
          if (in) pts[1].Y -= 1, pts[2].X -= 1;
          // In a very small picture a cell size can round to 0, for example W = 3, and such cells
          // are skipped.
          if (bw > 0 && bh > 0)
            PlgBlt(F->Handle(), pts, from->Canvas()->Handle(), xs, ys, bw, bh, nullptr, 0, 0);
        }
      break;
    }
    // Nothing has been drawn by this point, so the dispatcher can offer the type to the next
    // family.
    default: return false;
  }
  return true;
}

}  // namespace pxtrans
