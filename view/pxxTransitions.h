// The transition effects engine of the views: a TPXTransitionEffects object holds the picture
// a transition starts from, the one it ends on and the frame being composed, and on every tick
// of a 20 ms timer draws the frame for the current progress (0..1024) onto its owner view. The
// image view creates one on the first write of a transition event and stops a running
// transition when it is resized or blanked.
//
// Where the members are defined:
//   pxxTransitions.cpp          the display tables, TPXTransitionEffects: frames, running, the
//                               timer, drawing a frame
//   pxxTransitions_engine.cpp   the effects drawn on the three frames: fades, wipes, slides,
//                               pushes, zooms, page flips, cube rotations
//   pxxTransitions_rects.cpp    the dispatcher of the drawers and the effects made of plain
//                               rectangles
//   pxxTransitions_regions.cpp  the region builder and the effects whose masks are rectangle sets
//   pxxTransitions_shapes.cpp   the effects through regions of shapes and words
//   pxxTransitions_words.cpp    the word regions and the word effects
//   pxxTransitions_panzoom.cpp  the pan-zoom effect
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Controls.h"
#include "platform/gdi/Graphics.h"

class TPXBitmap;
class TPXView;
class TPXTransitionEffects;

enum class TPXTransitionType : uint8_t {
  pxttNone, pxttCrossDissolve, pxttFadeOut, pxttFadeIn, pxttFadeOutIn, pxttLeftRight1, pxttLeftRight2,
  pxttRightLeft1, pxttRightLeft2, pxttUpDown1, pxttUpDown2, pxttDownUp1, pxttDownUp2, pxttFromUpLeft,
  pxttFromUpRight, pxttFromBottomLeft, pxttFromBottomRight, pxttMoveLeftRight1, pxttMoveLeftRight2,
  pxttMoveRightLeft1, pxttMoveRightLeft2, pxttMoveUpDown1, pxttMoveUpDown2, pxttMoveDownUp1, pxttMoveDownUp2,
  pxttRandomPoints, pxttRandomBoxes, pxttCenter1, pxttCenter2, pxttCenterZoom1, pxttCenterZoom2,
  pxttExpandFromLeft, pxttExpandFromRight, pxttExpandFromTop, pxttExpandFromBottom, pxttExpandFromTopLeft,
  pxttExpandFromTopRight, pxttExpandFromBottomLeft, pxttExpandFromBottomRight, pxttExpandInFromLeft,
  pxttExpandInFromRight, pxttExpandInFromTop, pxttExpandInFromBottom, pxttExpandInToVerticalCenter,
  pxttExpandInToHorizon, pxttExpandInFromSides, pxttExpandInFromTopAndBottom, pxttExpandOutFromHorizon,
  pxttExpandOutFromVerticalCenter, pxttWipeFromTopLeft, pxttWipeFromTopRight, pxttWipeFromBottomLeft,
  pxttWipeFromBottomRight, pxttWipeInFromTopAndBottom, pxttWipeFromHorizon, pxttWipeInFromSides,
  pxttWipeOutFromVerticalCenter, pxttBuildUpFromLeft, pxttBuildUpFromRight, pxttBuildUpFromTop,
  pxttBuildUpFromBottom, pxttUnrollFromLeft, pxttUnrollFromRight, pxttUnrollFromTop, pxttUnrollFromBottom,
  pxttSlideInFromLeft, pxttSlideInFromRight, pxttSlideInFromTop, pxttSlideInFromBottom, pxttShrinkToTopLeft,
  pxttShrinkToTopRight, pxttShrinkToBottomLeft, pxttShrinkToBottomRight, pxttShrinkToCenter,
  pxttQuartersWipeInToCenter, pxttQuartersExpandToCenter, pxttQuartersSlideInToCenter,
  pxttCurvedWipeFromLeft, pxttCurvedWipeFromRight, pxttCurvedWipeFromTop, pxttCurvedWipeFromBottom,
  pxttCurvedWipeFromTopLeft, pxttCurvedWipeFromTopRight, pxttCurvedWipeFromBottomLeft,
  pxttCurvedWipeFromBottomRight, pxttBarsInFromLeft, pxttBarsInFromRight, pxttBarsFromTop,
  pxttBarsFromBottom, pxttBarsLeftThenRight, pxttBarsRightThenLeft, pxttBarsTopThenBottom,
  pxttBarsBottomThenTop, pxttBarsFromBothSides, pxttBarsFromTopAndBottom, pxttShreddedFromLeft,
  pxttShreddedFromRight, pxttShreddedFromTop, pxttShreddedFromBottom, pxttShreddedFromTopAndLeft,
  pxttShreddedFromTopAndRight, pxttShreddedFromBottomAndLeft, pxttShreddedFromBottomAndRight,
  pxttShreddedFromHorizonAndLeft, pxttShreddedFromHorizonAndRight, pxttShreddedFromTopAndVerticalCenter,
  pxttShreddedFromBottomAndVerticalCenter, pxttShreddedFromCenter, pxttShreddedToCenter,
  pxttShreddedInToHorizon, pxttShreddedInToVerticalCenter, pxttShreddedOutFromHorizon,
  pxttShreddedOutFromVerticalCenter, pxttExpandingRectangles, pxttExpandingTriangles, pxttExpandingCircles,
  pxttExpandingDiamonds, pxttCircularWipeFromCenter, pxttCircularWipeToCenter, pxttCrisscrossWipeFromTopLeft,
  pxttCrisscrossWipeFromTopRight, pxttCrisscrossWipeFromBottomLeft, pxttCrisscrossWipeFromBottomRight,
  pxttCrisscrossWipeBounceFromTopLeft, pxttCrisscrossWipeBounceFromTopRight,
  pxttCrisscrossWipeBounceFromBottomLeft, pxttCrisscrossWipeBounceFromBottomRight,
  pxttCrisscrossWipeFromLeftRightAndTop, pxttCrisscrossWipeFromLeftRightAndBottom,
  pxttCrisscrossWipeFromLeftTopAndBottom, pxttCrisscrossWipeFromTopLeftRightAndBottom,
  pxttCrisscrossWipeFromRightTopAndBottom, pxttCrisscrossWipeFromBottomLeftTopRight,
  pxttWipeDiagonalFromTopLeft, pxttWipeDiagonalFromTopRight, pxttWipeDiagonalFromBottomLeft,
  pxttWipeDiagonalFromBottomRight, pxttDiagonalSweepClockwise, pxttDiagonalSweepCounterClockwise,
  pxttSweepClockwise, pxttSweepCounterClockwise, pxttStarburstClockwiseFromCenter,
  pxttStarburstCounterClockwiseFromCenter, pxttRotationalRectangle, pxttRotationalRectangleCounterClockwise,
  pxttRotationalStar, pxttRotationalStarCounterClockwise, pxttSpeckledWipeFromLeft,
  pxttSpeckledWipeFromRight, pxttSpeckledWipeFromTop, pxttSpeckledWipeFromBottom, pxttPushLeftAndSlideOut,
  pxttPushRightAndSlideOut, pxttPushUpAndSlideOut, pxttPushDownAndSlideOut, pxttPushAndSqueezeLeft,
  pxttPushAndSqueezeRight, pxttPushAndSqueezeUp, pxttPushAndSqueezeDown, pxttHorizontalBlinds,
  pxttVerticalBlinds, pxttUnevenBlindsFromLeft, pxttUnevenBlindsFromRight, pxttUnevenBlindsFromTop,
  pxttUnevenBlindsFromBottom, pxttRectanglesFromTheLeft, pxttRectanglesFromTheRight,
  pxttRectanglesFromTheTop, pxttRectanglesFromTheBottom, pxttSpirallingRectangleClockwise,
  pxttSpirallingRectangleCounterClockwise, pxttArrowWipeFromLeft, pxttArrowWipeFromRight,
  pxttArrowWipeFromTop, pxttArrowWipeFromBottom, pxttHorizontalBowTieWipe, pxttVerticalBowTieWipe,
  pxttDiagonalCrossFromCenter, pxttDiagonalCrossToCenter, pxttZigzagWipeFromHorizon,
  pxttZigzagWipeFromVerticalCenter, pxttDiamondWipeFromCenter, pxttDiamondWipeToCenter, pxttDiagonalBoxWipe,
  pxttTriangularWipe, pxttRandomBigBoxes, pxttPageFlip, pxttPageFlip2, pxttReversePageFlip,
  pxttReversePageFlip2, pxttZigzagWipeToHorizon, pxttZigzagWipeToVerticalCenter, pxttRandomHearts,
  pxttRandomStar5s, pxttRandomStar6s, pxttRandomExplosions, pxttExpandingHearts, pxttExpandingStar5,
  pxttExpandingStar6, pxttExpandingExplosions, pxttExpandingLightningBolts, pxttHeartWipeOut,
  pxttHeartWipeIn, pxttStar5WipeOut, pxttStar5WipeIn, pxttStar6WipeOut, pxttStar6WipeIn,
  pxttExplosionWipeOut, pxttExplosionWipeIn, pxttCrossWipeOut, pxttCrossWipeIn, pxttHeartWipeInAndOut,
  pxttStar5WipeInAndOut, pxttStar6WipeInAndOut, pxttExplosionWipeInAndOut, pxttCubeRotateFromLeft,
  pxttCubeRotateFromRight, pxttCubeRotateFromTop, pxttCubeRotateFromBottom, pxttSoftWipeFromLeft,
  pxttSoftWipeFromRight, pxttSoftWipeFromTop, pxttSoftWipeFromBottom, pxttAngledTwistIn, pxttAngledTwistOut,
  pxttMultipleAngledTwistIn, pxttMultipleAngledTwistOut, pxttRandomPuzzlePieces, pxttPacmanFromLeft,
  pxttPacmanFromRight, pxttPacman3Row, pxttPacman4Row, pxttPacman2SimRow, pxttPacman4SimRow,
  pxttPacman6SimRow, pxttFullSweepClockwise, pxttExpandingSweepClockwise, pxttCubeRotateFromLeft2,
  pxttCubeRotateFromRight2, pxttCubeRotateFromTop2, pxttCubeRotateFromBottom2, pxttRandomBoxesWithWord,
  pxttRandomWord, pxttExpandingWord, pxttWordWipeOut, pxttWordWipeIn, pxttWordWipeInAndOut,
  pxttWordHalfSweep, pxttWordFullSweep, pxttWordFullExpandingSweep, pxttPanZoom,
};
using enum TPXTransitionType;

enum class TPXTransitionTiming : uint8_t { pxtmLinear, pxtmExponential, pxtmLogarithmic };
using enum TPXTransitionTiming;

// Set by the drawers that prepare a random order or a clock once per transition; cleared by
// DrawFrame on the first frame of a dispatcher-drawn run. Shared by all transition objects.
extern bool RandomSequenceReady;

// A display record of an effect for callers that list them; the system gives Group and Flag no
// meaning.
struct TEffect {
  const char* DisplayName;
  uint8_t Group;
  bool Flag;
};
// Entry i describes type i + 1 (pxttCrossDissolve .. pxttWordFullExpandingSweep).
extern const std::array<TEffect, 249> TransitionDisplayNames;
// Names of pan-zoom presets (the caller chooses their rectangles).
extern const std::array<const char*, 46> PanZoomDisplayNames;

// Sender is the owner view.
PX_EVENT_TYPE(TPXTransitionStepEvent, void(TObject* Sender, int32_t Step));
PX_EVENT_TYPE(TPXOnTransitionPaint,
              void(TObject* Sender, TBitmap* Bitmap, TPXTransitionEffects* Transition, int32_t Step));

class TPXTransitionEffects : public TObject {
 public:
  // Owner: the view painted on (may be nil); EPXException "Invalid Owner" for another object.
  explicit TPXTransitionEffects(TObject* Owner);
  ~TPXTransitionEffects() override;

  // Stops a running transition and sizes the three pictures Width x Height; the caller then
  // draws the old picture into SourceShot and the new one into TargetShot.
  void Prepare(int32_t Width, int32_t Height);
  // Starts the transition: the owner's painting is locked and the timer draws frame after frame.
  // Starts nothing without a type, an owner view, or three pf24bit FrameWidth x FrameHeight
  // pictures of at least 2 pixels in one direction. UpdateOnStop: show exactly the target and
  // repaint the owner at the end.
  void Run(bool UpdateOnStop);
  // Composes the frame for Step in CurrentFrame and copies it onto Canvas at (0, 0). Steps
  // outside 0..1024 are taken as the nearer end.
  void DrawFrame(TCanvas* Canvas, bool Refresh);
  // The timer's handler: one frame, then the next step along the timing curve.
  void TimerTick(TObject* Sender);
  // Ends a running transition: the timer stops, the three pictures shrink to 1 x 1, the owner's
  // paint lock taken by the run is released, the owner updates when the run asked for it, and
  // OnTransitionStop fires. Nothing when nothing runs.
  void Stop();
  void SetOnTransitionPaint(const TPXOnTransitionPaint& Value) { OnTransitionPaint = Value; }

  std::unique_ptr<TBitmap> SourceShot;
  std::unique_ptr<TBitmap> TargetShot;
  std::unique_ptr<TBitmap> CurrentFrame;
  TPXBitmap* PanZoomSource = nullptr;  // not owned
  std::vector<uint8_t*> FSourceRows;
  std::vector<uint8_t*> FTargetRows;
  std::vector<uint8_t*> FFrameRows;
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
  bool Running = false;
  TPXView* OwnerView = nullptr;  // not owned
  std::unique_ptr<TTimer> FTimer;  // its component owner is the owner view
  int32_t Step = 0;
  bool FFirstFrame = false;
  int32_t FDoneCount = 0;
  TPXTransitionType Transition = pxttNone;
  int32_t Duration = 1000;
  uint32_t FStartTick = 0;
  bool FUpdateOnStop = false;
  TRect PanZoomStart;
  TRect PanZoomEnd;
  TNotifyEvent OnTransitionStop;
  TPXTransitionStepEvent OnTransitionStep;
  TPXTransitionTiming Timing = pxtmLinear;
  TColor BackgroundColor = 0;
  int32_t PanZoomSmoothing = 0;
  int32_t FMinLeft = 0, FMaxLeft = 0, FMinTop = 0, FMaxTop = 0, FMinBottom = 0, FMaxBottom = 0, FMinRight = 0,
          FMaxRight = 0;
  TPXOnTransitionPaint OnTransitionPaint;
  int32_t FrameCount = 0;

 private:
  // Rebuilds the row tables when a picture moved; false unless all three pictures are pf24bit
  // FrameWidth x FrameHeight (the row effects then draw nothing).
  bool RowsReady();
  // Whether the type's frame at step s is drawn by rows that go onto the canvas as well.
  bool WritesCanvasRows(int32_t s) const;
  // Points FCanvasTop at Canvas's rows where copying CurrentFrame onto it at (0, 0) only widens
  // whole rows of pixels to 32 bits, and the processor can do it with the frame; false (FCanvasTop
  // null) otherwise.
  bool CanvasRowsReady(TCanvas* Canvas);
  // The canvas row that frame row y goes to, or null when the frame is copied afterwards.
  uint8_t* CanvasRow(int32_t y) const { return FCanvasTop ? FCanvasTop + y * FCanvasStride : nullptr; }
  // Ends the canvas rows: the streamed stores are made visible.
  void EndCanvasRows();
  // Copies CurrentFrame onto Canvas where CanvasRowsReady allows; false (nothing done) otherwise.
  bool CopyFrameRows(TCanvas* Canvas);
  // Where the canvas rows are ready and copying From's w x h area at (xs, ys) to (x, y) of the
  // frame is a plain copy of rows (as Copy clips it), copies it and puts every frame row onto the
  // canvas; else draws nothing, ends the canvas rows and answers false.
  bool CopyAreaOut(TBitmap* From, const std::vector<uint8_t*>& FromRows, int32_t x, int32_t y, int32_t w, int32_t h,
                   int32_t xs, int32_t ys);
  void ResetToSource();
  void DrawFades(int32_t s);
  void DrawStraightWipe(int32_t s);
  void DrawCornerSlide(int32_t s);
  void DrawPush(int32_t s);
  void DrawRandomPoints(int32_t s);
  void DrawRandomBoxes(int32_t s);
  void DrawCenter(int32_t s);
  // The slide-ins' frame copied with CopyAreaOut; false where it could not be (nothing drawn).
  bool DrawSlideIn(int32_t s);
  void SoftWipeColumns(int32_t s, bool Forward);
  void SoftWipeRows(int32_t s, bool Forward);
  void PageFlip(int32_t s, bool Forward);
  void PageFlip3D(int32_t s, bool Forward);
  void ShadeBand(int32_t e, int32_t s, bool Forward);
  void CubeRotate(int32_t s);
  void ShadeCubeFaces(bool Rows, bool Rising, int32_t e, int32_t s);
  void DrawPanZoom(int32_t s);
  // The picture wrapper of B kept in W between frames (its alpha channel is made once a run).
  static TPXBitmap* CubeFace(std::unique_ptr<TPXBitmap>& W, TBitmap* B);

  // While a frame is drawn: the owner canvas's pixel of frame pixel (0, 0) and the bytes from one
  // canvas row to the next, where the row effects write the canvas along with the frame.
  uint8_t* FCanvasTop = nullptr;
  intptr_t FCanvasStride = 0;
  // The cube rotations' wrappers of the source, target and frame; declared last so they go before
  // the pictures they wrap.
  std::unique_ptr<TPXBitmap> FCubeSource, FCubeTarget, FCubeFrame;
};

// ---------------------------------------------------------------------------------------------
// The drawers of types 31..249 and what they share.

// Draws type Transition at Step (0..1024, as a percentage rounded half to even) onto Canvas,
// over the previous frame, from Source to Target in Rect. EPXException "Unknown Transition!"
// for a type without a drawer (0, 1..30, the page flips, the cube rotations, pxttPanZoom).
void DrawTransitionFrame(TPXTransitionType Transition, TCanvas* Canvas, TBitmap* Source, TBitmap* Target,
                         const TRect& Rect, int32_t Step);
// W, H of R and the progress DX, DY at Percent along each axis, proportional to the shape.
void CalcTransitionParams(const TRect& R, int32_t Percent, int32_t& W, int32_t& H, int32_t& DX, int32_t& DY);
// Copies Bitmap's (0, 0, W, H) to (0, 0) through Region (nothing when it is null); the clip is
// removed on every path. The caller keeps the region.
void BlitThroughRegion(TCanvas* Canvas, int32_t W, int32_t H, HRGN Region, TBitmap* Bitmap);
// A halftone stretch of Source (clipped to Bitmap) into Dest, mirrored as asked.
void StretchRectFlipped(TCanvas* Canvas, TRect Dest, TBitmap* Bitmap, TRect Source, bool FlipHorizontal,
                        bool FlipVertical);
// Blends Color over Rect of DC with the constant alpha Alpha (0..255).
void BlendRectWithColor(HDC DC, const TRect& Rect, TColor Color, uint8_t Alpha);

// Collects rectangles in one growable buffer of the platform's region-data layout and turns them
// into one region in a single call.
class TComplexRegion : public TObject {
 public:
  TComplexRegion() { Clear(); }
  // Releases the rectangles; the bounds become (MaxInt, MaxInt, -MaxInt, -MaxInt).
  void Clear();
  // Stores the rectangle unchanged (the buffer grows by 500 at a time) and widens the bounds.
  void AddRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  // The region of all rectangles (owned by the caller), or null when none was ever added.
  // Rectangles whose right is left of their left (or bottom above top) cover nothing.
  HRGN CreateRegion();
  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  const TRect& Bounds() const { return FBounds; }

 private:
  std::vector<uint8_t> FRegionData;  // 32-byte header, then the rectangles
  int32_t FCapacity = 0;
  int32_t FCount = 0;
  TRect FBounds;
  size_t FNextRect = 0;  // byte offset of the next free rectangle slot
};

// A random permutation of 0..N in the shared order (N below 30; EPXException "Too large for
// random array" otherwise). Seeds the process generator from the clock.
void BuildRandomOrder(int32_t N);
int32_t RandomOrderAt(int32_t Index);

// Word regions: the word and font come from the settings' word transition parameters (an empty
// text becomes "A", an empty font "Arial", a largest height below 10 becomes 200).
// The region of the word (or of its letter for p between Start and Finish) fitted into R; the
// caller owns it.
HRGN CreateWordRegion(const TRect& R, int32_t Percent, int32_t Start, int32_t Finish, bool WholeWord,
                      bool CellHeight);
// A pf24bit bitmap exactly as large as Text, filled with BackColor, the text drawn at (0, 0).
std::unique_ptr<TBitmap> CreateTextBitmap(const std::string& Text, int32_t Height, const std::string& FontName,
                                          TColor TextColor, uint8_t Style, TColor BackColor, int32_t Angle,
                                          bool Quality, bool CellHeight);
// The region of the pixels that differ from Key, scaled to TargetWidth x TargetHeight at (X0, Y0);
// null when there are none.
HRGN CreateRegionFromBitmap(TBitmap* Bitmap, int32_t X0, int32_t Y0, int32_t TargetWidth, int32_t TargetHeight,
                            TColor Key);
// Each point turned about (CX, CY) by Angle radians (clockwise on the screen for positive
// angles), rounded half to even.
void RotatePointsRadians(TPoint* Points, int32_t High, int32_t CX, int32_t CY, double Angle);
// A fan polygon (winding) of Count segments from StartAngle towards EndAngle; the last point lies
// one step short of the end. Positive: centre + r (cos t, sin t), else centre - r (cos t, sin t).
HRGN CreateFanRegion(int32_t CX, int32_t CY, int32_t Radius, bool Positive, int32_t Count, double EndAngle,
                     double StartAngle);
