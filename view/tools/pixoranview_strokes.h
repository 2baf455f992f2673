// What the painting tools of the view (brush and clone) share: a stroke collected in a growing
// 24-bit bitmap with alpha in picture coordinates of the current layer, its preview over the
// back buffer, and the bookkeeping around merging it into the current layer's picture.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/pxxBitmaps.h"
#include "view/pixoranview.h"

class TPXStrokeInteraction : public TPXUserInteraction {
 public:
  explicit TPXStrokeInteraction(TPixoranView* AView) : TPXUserInteraction(AView) {}

  // The stroke being painted (nil between strokes) and the picture position of its top-left.
  std::unique_ptr<TPXBitmap> StrokeBitmap;
  TPoint StrokeOrigin{0, 0};
  // The stroke exists but nothing was laid into it yet (its first dab is copied in whole).
  bool StrokeFresh = false;

  bool NeedsBackBufferUpdate() override { return StrokeBitmap != nullptr; }

  // Whether a W x H dab is beyond what a stroke may hold (16384 pixels a side, 2^26 pixels):
  // such a dab paints nothing rather than asking for gigabytes.
  static bool DabTooBig(int32_t W, int32_t H) {
    return W > 16384 || H > 16384 || int64_t{W} * H > (int64_t{1} << 26);
  }

  // The picture of the current layer the tools paint on; nil when the current layer holds no
  // picture or an empty one (the tools then take no press).
  TPXBitmap* TargetBitmap();

 protected:
  // Client point -> current layer's picture, and a picture rectangle -> client rectangle.
  TPoint ClientToPicture(int32_t X, int32_t Y);
  TRect PictureToClient(const TRect& R);
  void DropStroke() { StrokeBitmap.reset(); }
  // The stroke grows (filled with the view's background, transparent) to hold the picture
  // rectangle Wanted and a transparent pixel around it, with a margin on the sides that grew; a
  // missing stroke is made transparent over that. False, and no stroke, when its pixels cannot
  // be had.
  bool GrowStrokeFor(const TRect& Wanted);
  // Stores an undo state of the picture when the engine and the layer options ask for it, then
  // makes the picture px24RGB, the only format strokes are merged into.
  void PrepareTarget(uint16_t Word, int32_t OperationCode);
  // Draws Stroke, a bitmap of the stroke's size and place (a feathered copy when Feather > 0),
  // with its alpha over the back buffer.
  void PreviewStroke(TPXBitmap* Stroke, int32_t Feather, TPXBlendOperation Operation, double Opacity);
  // Copies Dab (its colours, and its alpha or 255 without one) into the stroke at Q relative to
  // StrokeOrigin, only inside the inscribed ellipse with Elliptical.
  void CopyDab(TPXBitmap* Dab, TPoint Q, bool Elliptical);
  // The stroke's box cut to the picture, in picture coordinates (empty when outside).
  TRect StrokeBoxOnPicture(TPXBitmap* Picture);
  // Composes the part SrcRect of Stroke (24-bit, its alpha times Opacity) over the px24RGB Dest
  // with its top-left at At, cut to Dest; Dest's alpha is left alone. A fully opaque stroke
  // pixel gives its blended colour exactly.
  static void ComposeOver(TPXBitmap* Dest, TPXBitmap* Stroke, const TRect& SrcRect, TPoint At,
                          TPXBlendOperation Operation, double Opacity);
  // The same into the rectangle at At inside Dest (Cols.size() x Rows.size()), whose pixel
  // (At.X + i, At.Y + j) takes the stroke pixel (Cols[i], Rows[j]), each inside Stroke.
  static void ComposeMapped(TPXBitmap* Dest, TPXBitmap* Stroke, TPoint At, const std::vector<int32_t>& Cols,
                            const std::vector<int32_t>& Rows, TPXBlendOperation Operation, double Opacity);
  // Runs Change with Applying set (given back also when it raises), then drops the stroke,
  // updates the view and tells it of the change with source 2.
  void MergeApplying(const std::function<void()>& Change);
  // Calls Step for every point from A to B one pixel at a time along the longer axis, the
  // other coordinate advancing by its rounded share (A and B included).
  template <class F>
  static void WalkLine(TPoint A, TPoint B, F&& Step) {
    const int32_t dx = B.X - A.X, dy = B.Y - A.Y, ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const int32_t n = ax > ay ? ax : ay;
    if (n == 0) {
      Step(A);
      return;
    }
    for (int32_t i = 0; i <= n; ++i) {
      if (ax >= ay)
        Step(TPoint(A.X + (dx > 0 ? i : -i), A.Y + RoundShare(dy, i, n)));
      else
        Step(TPoint(A.X + RoundShare(dx, i, n), A.Y + (dy > 0 ? i : -i)));
    }
  }
  // D x I / N rounded half to even (N > 0).
  static int32_t RoundShare(int32_t D, int32_t I, int32_t N);
  // Pending repaint of the client rectangle of the union of two picture boxes whose stroke pixels
  // changed; with Feather > 0 also of the pixels whose feathered alpha that can change.
  void RepaintPictureBoxes(const TRect& A, const TRect& B, int32_t Feather);
  // The snapping step of Shift-drags and the press point's offset from it.
  static TPoint SnapOffsetOf(TPoint P, int32_t Step);
  static TPoint SnapToGrid(TPoint P, int32_t Step, TPoint Offset);
  bool ShiftHeld(TShiftState Shift);
};
