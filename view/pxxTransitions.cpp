/*
 * Plays a timed change from one picture to another on a view's canvas. Prepare sizes three 24-bit
 * bitmaps (source, target and the frame being built), Run locks the view's painting and starts a
 * timer, and each tick draws the frame for the current Step, then works out the next Step from the
 * time elapsed. Step runs from 0 to 1024 whatever the duration, and DrawFrame sends it to the
 * drawing method of the chosen effect. Stop shrinks the bitmaps and gives painting back to the
 * view, so every new Run needs a Prepare before it, with the pictures filled in between. The two
 * tables at the top hold the texts shown for the effects.
 */
#include "view/pxxTransitions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/hypxdefs.h"
#include "core/pxxBitmaps.h"
#include "platform/rtl/SysUtils.h"
#include "view/pxview.h"

// One flag for the whole program, not one per object: DrawFrame clears it when an effect of its
// default branch begins, so two objects playing at the same time share its state.
bool RandomSequenceReady = false;

// pxttNone and pxttPanZoom have no entry here. Some texts differ from the effect they stand for,
// such as "Wide Bars from the Left" for pxttRectanglesFromTheLeft or "Diamond Wipe In and Out" for
// pxttDiagonalBoxWipe, so find an entry by its trailing comment. The array size must follow the
// list: too many entries do not compile, while too few quietly leave default entries at the end.
const std::array<TEffect, 249> TransitionDisplayNames = {{
    {"Cross Fade", 0, true},  // pxttCrossDissolve
    {"Fade Out", 18, false},  // pxttFadeOut
    {"Fade In", 18, false},  // pxttFadeIn
    {"Fade Out then In", 0, false},  // pxttFadeOutIn
    {"Wipe Left to Right", 1, true},  // pxttLeftRight1
    {"Wipe Left to Right 2", 1, true},  // pxttLeftRight2
    {"Wipe Right to Left", 1, true},  // pxttRightLeft1
    {"Wipe Right to Left 2", 1, true},  // pxttRightLeft2
    {"Wipe Top to Bottom", 1, true},  // pxttUpDown1
    {"Wipe Top to Bottom 2", 1, true},  // pxttUpDown2
    {"Wipe Bottom to Top", 1, true},  // pxttDownUp1
    {"Wipe Bottom to Top 2", 1, true},  // pxttDownUp2
    {"Slide from Top Left", 9, false},  // pxttFromUpLeft
    {"Slide from Top Right", 9, false},  // pxttFromUpRight
    {"Slide from Bottom Left", 9, false},  // pxttFromBottomLeft
    {"Slide from Bottom Right", 9, false},  // pxttFromBottomRight
    {"Push Left to Right", 10, false},  // pxttMoveLeftRight1
    {"Slide Out Left to Right", 9, false},  // pxttMoveLeftRight2
    {"Push Right to Left", 10, false},  // pxttMoveRightLeft1
    {"Slide Out Right to Left", 9, false},  // pxttMoveRightLeft2
    {"Push Top to Bottom", 10, false},  // pxttMoveUpDown1
    {"Slide Out Top to Bottom", 9, false},  // pxttMoveUpDown2
    {"Push Bottom to Top", 10, false},  // pxttMoveDownUp1
    {"Slide Out Bottom to Top", 9, false},  // pxttMoveDownUp2
    {"Random Points", 14, true},  // pxttRandomPoints
    {"Random Boxes", 14, true},  // pxttRandomBoxes
    {"Wipe Out from Center", 1, true},  // pxttCenter1
    {"Wipe In to Center", 1, true},  // pxttCenter2
    {"Expand Out from Center", 12, false},  // pxttCenterZoom1
    {"Expand In to Center", 12, false},  // pxttCenterZoom2
    {"Expand from Left", 12, false},  // pxttExpandFromLeft
    {"Expand from Right", 12, false},  // pxttExpandFromRight
    {"Expand from Top", 12, false},  // pxttExpandFromTop
    {"Expand from Bottom", 12, false},  // pxttExpandFromBottom
    {"Expand from Top Left", 12, false},  // pxttExpandFromTopLeft
    {"Expand from Top Right", 12, false},  // pxttExpandFromTopRight
    {"Expand from Bottom Left", 12, false},  // pxttExpandFromBottomLeft
    {"Expand from Bottom Right", 12, false},  // pxttExpandFromBottomRight
    {"Expand in from Left", 12, false},  // pxttExpandInFromLeft
    {"Expand in from Right", 12, false},  // pxttExpandInFromRight
    {"Expand in from Top", 12, false},  // pxttExpandInFromTop
    {"Expand in from Bottom", 12, false},  // pxttExpandInFromBottom
    {"Expand in to Vertical Center", 12, false},  // pxttExpandInToVerticalCenter
    {"Expand in to Horizon", 12, false},  // pxttExpandInToHorizon
    {"Expand in from Sides", 12, false},  // pxttExpandInFromSides
    {"Expand in from Top and Bottom", 12, false},  // pxttExpandInFromTopAndBottom
    {"Expand out from Horizon", 12, false},  // pxttExpandOutFromHorizon
    {"Expand out from Vertical Center", 12, false},  // pxttExpandOutFromVerticalCenter
    {"Wipe from Top Left", 1, true},  // pxttWipeFromTopLeft
    {"Wipe from Top Right", 1, true},  // pxttWipeFromTopRight
    {"Wipe from Bottom Left", 1, true},  // pxttWipeFromBottomLeft
    {"Wipe from Bottom Right", 1, true},  // pxttWipeFromBottomRight
    {"Wipe in from Top and Bottom", 1, true},  // pxttWipeInFromTopAndBottom
    {"Wipe from Horizon", 1, true},  // pxttWipeFromHorizon
    {"Wipe in from Sides", 1, true},  // pxttWipeInFromSides
    {"Wipe out from Vertical Center", 1, true},  // pxttWipeOutFromVerticalCenter
    {"Build up from Left", 17, false},  // pxttBuildUpFromLeft
    {"Build up from Right", 17, false},  // pxttBuildUpFromRight
    {"Build up from Top", 17, false},  // pxttBuildUpFromTop
    {"Build up from Bottom", 17, false},  // pxttBuildUpFromBottom
    {"Unroll from Left", 2, true},  // pxttUnrollFromLeft
    {"Unroll from Right", 2, true},  // pxttUnrollFromRight
    {"Unroll from Top", 2, true},  // pxttUnrollFromTop
    {"Unroll from Bottom", 2, true},  // pxttUnrollFromBottom
    {"Slide in from Left", 9, false},  // pxttSlideInFromLeft
    {"Slide in from Right", 9, false},  // pxttSlideInFromRight
    {"Slide in from Top", 9, false},  // pxttSlideInFromTop
    {"Slide in from Bottom", 9, false},  // pxttSlideInFromBottom
    {"Shrink to Top Left", 11, false},  // pxttShrinkToTopLeft
    {"Shrink to Top Right", 11, false},  // pxttShrinkToTopRight
    {"Shrink to Bottom Left", 11, false},  // pxttShrinkToBottomLeft
    {"Shrink to Bottom Right", 11, false},  // pxttShrinkToBottomRight
    {"Shrink to Center", 11, false},  // pxttShrinkToCenter
    {"Quarters Wipe in to Center", 1, true},  // pxttQuartersWipeInToCenter
    {"Quarters Expand to Center", 12, false},  // pxttQuartersExpandToCenter
    {"Quarters Slide in to Center", 9, false},  // pxttQuartersSlideInToCenter
    {"Curved Wipe from Left", 3, true},  // pxttCurvedWipeFromLeft
    {"Curved Wipe from Right", 3, true},  // pxttCurvedWipeFromRight
    {"Curved Wipe from Top", 3, true},  // pxttCurvedWipeFromTop
    {"Curved Wipe from Bottom", 3, true},  // pxttCurvedWipeFromBottom
    {"Curved Wipe from Top Left", 3, true},  // pxttCurvedWipeFromTopLeft
    {"Curved Wipe from Top Right", 3, true},  // pxttCurvedWipeFromTopRight
    {"Curved Wipe from Bottom Left", 3, true},  // pxttCurvedWipeFromBottomLeft
    {"Curved Wipe from Bottom Right", 3, true},  // pxttCurvedWipeFromBottomRight
    {"Bars in from Left", 8, true},  // pxttBarsInFromLeft
    {"Bars in from Right", 8, true},  // pxttBarsInFromRight
    {"Bars from Top", 8, true},  // pxttBarsFromTop
    {"Bars from Bottom", 8, true},  // pxttBarsFromBottom
    {"Bars Left then Right", 8, true},  // pxttBarsLeftThenRight
    {"Bars Right then Left", 8, true},  // pxttBarsRightThenLeft
    {"Bars Top then Bottom", 8, true},  // pxttBarsTopThenBottom
    {"Bars Bottom then Top", 8, true},  // pxttBarsBottomThenTop
    {"Bars from both Sides", 8, true},  // pxttBarsFromBothSides
    {"Bars from Top and Bottom", 8, true},  // pxttBarsFromTopAndBottom
    {"Shredded from Left", 7, true},  // pxttShreddedFromLeft
    {"Shredded from Right", 7, true},  // pxttShreddedFromRight
    {"Shredded from Top", 7, true},  // pxttShreddedFromTop
    {"Shredded from Bottom", 7, true},  // pxttShreddedFromBottom
    {"Shredded from Top and Left", 7, true},  // pxttShreddedFromTopAndLeft
    {"Shredded from Top and Right", 7, true},  // pxttShreddedFromTopAndRight
    {"Shredded from Bottom and Left", 7, true},  // pxttShreddedFromBottomAndLeft
    {"Shredded from Bottom and Right", 7, true},  // pxttShreddedFromBottomAndRight
    {"Shredded from Horizon and Left", 7, true},  // pxttShreddedFromHorizonAndLeft
    {"Shredded from Horizon and Right", 7, true},  // pxttShreddedFromHorizonAndRight
    {"Shredded from Top and Vertical Center", 7, true},  // pxttShreddedFromTopAndVerticalCenter
    {"Shredded from Bottom and Vertical Center", 7, true},  // pxttShreddedFromBottomAndVerticalCenter
    {"Shredded from Center", 7, true},  // pxttShreddedFromCenter
    {"Shredded to Center", 7, true},  // pxttShreddedToCenter
    {"Shredded in to Horizon", 7, true},  // pxttShreddedInToHorizon
    {"Shredded in to Vertical Center", 7, true},  // pxttShreddedInToVerticalCenter
    {"Shredded out from Horizon", 7, true},  // pxttShreddedOutFromHorizon
    {"Shredded out from Vertical Center", 7, true},  // pxttShreddedOutFromVerticalCenter
    {"Expanding Rectangles", 13, true},  // pxttExpandingRectangles
    {"Expanding Triangles", 13, true},  // pxttExpandingTriangles
    {"Expanding Circles", 13, true},  // pxttExpandingCircles
    {"Expanding Diamonds", 13, true},  // pxttExpandingDiamonds
    {"Circular Wipe from Center", 5, true},  // pxttCircularWipeFromCenter
    {"Circular Wipe to Center", 5, true},  // pxttCircularWipeToCenter
    {"Crisscross Wipe from Top Left", 8, true},  // pxttCrisscrossWipeFromTopLeft
    {"Crisscross Wipe from Top Right", 8, true},  // pxttCrisscrossWipeFromTopRight
    {"Crisscross Wipe from Bottom Left", 8, true},  // pxttCrisscrossWipeFromBottomLeft
    {"Crisscross Wipe from Bottom Right", 8, true},  // pxttCrisscrossWipeFromBottomRight
    {"Crisscross Wipe Bounce from Top Left", 8, true},  // pxttCrisscrossWipeBounceFromTopLeft
    {"Crisscross Wipe Bounce from Top Right", 8, true},  // pxttCrisscrossWipeBounceFromTopRight
    {"Crisscross Wipe Bounce from Bottom Left", 8, true},  // pxttCrisscrossWipeBounceFromBottomLeft
    {"Crisscross Wipe Bounce from Bottom Right", 8, true},  // pxttCrisscrossWipeBounceFromBottomRight
    {"Crisscross Wipe from Left Right and Top", 8, true},  // pxttCrisscrossWipeFromLeftRightAndTop
    {"Crisscross Wipe from Left Right and Bottom", 8, true},  // pxttCrisscrossWipeFromLeftRightAndBottom
    {"Crisscross Wipe from Left Top and Bottom", 8, true},  // pxttCrisscrossWipeFromLeftTopAndBottom
    {"Crisscross Wipe from Top Left Right and Bottom", 8, true},  // pxttCrisscrossWipeFromTopLeftRightAndBottom
    {"Crisscross Wipe from Right Top and Bottom", 8, true},  // pxttCrisscrossWipeFromRightTopAndBottom
    {"Crisscross Wipe from Bottom Left Top Right", 8, true},  // pxttCrisscrossWipeFromBottomLeftTopRight
    {"Wipe diagonal from Top Left", 4, true},  // pxttWipeDiagonalFromTopLeft
    {"Wipe diagonal from Top Right", 4, true},  // pxttWipeDiagonalFromTopRight
    {"Wipe diagonal from Bottom Left", 4, true},  // pxttWipeDiagonalFromBottomLeft
    {"Wipe diagonal from Bottom Right", 4, true},  // pxttWipeDiagonalFromBottomRight
    {"Diagonal Sweep Clockwise", 15, true},  // pxttDiagonalSweepClockwise
    {"Diagonal Sweep Counter-Clockwise", 15, true},  // pxttDiagonalSweepCounterClockwise
    {"Half Sweep Clockwise", 15, true},  // pxttSweepClockwise
    {"Half Sweep Counter-Clockwise", 15, true},  // pxttSweepCounterClockwise
    {"Starburst Clockwise", 15, true},  // pxttStarburstClockwiseFromCenter
    {"Starburst Counter-Clockwise", 15, true},  // pxttStarburstCounterClockwiseFromCenter
    {"Rotational Rectangle Clockwise", 15, false},  // pxttRotationalRectangle
    {"Rotational Rectangle Counter-Clockwise", 15, false},  // pxttRotationalRectangleCounterClockwise
    {"Rotational Star Clockwise", 15, true},  // pxttRotationalStar
    {"Rotational Star Counter-Clockwise", 15, true},  // pxttRotationalStarCounterClockwise
    {"Speckled Wipe from Left", 2, true},  // pxttSpeckledWipeFromLeft
    {"Speckled Wipe from Right", 2, true},  // pxttSpeckledWipeFromRight
    {"Speckled Wipe from Top", 2, true},  // pxttSpeckledWipeFromTop
    {"Speckled Wipe from Bottom", 2, true},  // pxttSpeckledWipeFromBottom
    {"Push Left and Slide out", 10, false},  // pxttPushLeftAndSlideOut
    {"Push Right and Slide out", 10, false},  // pxttPushRightAndSlideOut
    {"Push up and Slide out", 10, false},  // pxttPushUpAndSlideOut
    {"Push down and Slide out", 10, false},  // pxttPushDownAndSlideOut
    {"Push and Squeeze Left", 10, false},  // pxttPushAndSqueezeLeft
    {"Push and Squeeze Right", 10, false},  // pxttPushAndSqueezeRight
    {"Push and Squeeze up", 10, false},  // pxttPushAndSqueezeUp
    {"Push and Squeeze down", 10, false},  // pxttPushAndSqueezeDown
    {"Horizontal Blinds", 17, true},  // pxttHorizontalBlinds
    {"Vertical Blinds", 17, true},  // pxttVerticalBlinds
    {"Uneven Blinds from Left", 17, true},  // pxttUnevenBlindsFromLeft
    {"Uneven Blinds from Right", 17, true},  // pxttUnevenBlindsFromRight
    {"Uneven Blinds from Top", 17, true},  // pxttUnevenBlindsFromTop
    {"Uneven Blinds from Bottom", 17, true},  // pxttUnevenBlindsFromBottom
    {"Wide Bars from the Left", 8, true},  // pxttRectanglesFromTheLeft
    {"Wide Bars from the Right", 8, true},  // pxttRectanglesFromTheRight
    {"Wide Bars from the Top", 8, true},  // pxttRectanglesFromTheTop
    {"Wide Bars from the Bottom", 8, true},  // pxttRectanglesFromTheBottom
    {"Spiralling Rectangle Clockwise", 15, false},  // pxttSpirallingRectangleClockwise
    {"Spiralling Rectangle Counter-Clockwise", 15, false},  // pxttSpirallingRectangleCounterClockwise
    {"Arrow Wipe from Left", 4, true},  // pxttArrowWipeFromLeft
    {"Arrow Wipe from Right", 4, true},  // pxttArrowWipeFromRight
    {"Arrow Wipe from Top", 4, true},  // pxttArrowWipeFromTop
    {"Arrow Wipe from Bottom", 4, true},  // pxttArrowWipeFromBottom
    {"Horizontal Bow Tie Wipe", 4, true},  // pxttHorizontalBowTieWipe
    {"Vertical Bow Tie Wipe", 4, true},  // pxttVerticalBowTieWipe
    {"Diagonal Cross from Center", 5, true},  // pxttDiagonalCrossFromCenter
    {"Diagonal Cross to Center", 5, true},  // pxttDiagonalCrossToCenter
    {"Zigzag Wipe from Horizon", 4, true},  // pxttZigzagWipeFromHorizon
    {"Zigzag Wipe from Vertical Center", 4, true},  // pxttZigzagWipeFromVerticalCenter
    {"Diamond Wipe from Center", 5, true},  // pxttDiamondWipeFromCenter
    {"Diamond Wipe to Center", 5, true},  // pxttDiamondWipeToCenter
    {"Diamond Wipe In and Out", 6, true},  // pxttDiagonalBoxWipe
    {"Rotational Triangular Wipe", 15, true},  // pxttTriangularWipe
    {"Random Big Boxes", 14, true},  // pxttRandomBigBoxes
    {"Page Flip", 0, false},  // pxttPageFlip
    {"3D Page Flip", 0, false},  // pxttPageFlip2
    {"Reverse Page Flip", 0, false},  // pxttReversePageFlip
    {"3D Reverse Page Flip", 0, false},  // pxttReversePageFlip2
    {"Zigzag Wipe To Horizon", 4, true},  // pxttZigzagWipeToHorizon
    {"Zigzag Wipe To Vertical Center", 4, true},  // pxttZigzagWipeToVerticalCenter
    {"Random Hearts", 14, true},  // pxttRandomHearts
    {"Random 5 Pointed Stars", 14, true},  // pxttRandomStar5s
    {"Random 6 Pointed Stars", 14, true},  // pxttRandomStar6s
    {"Random Explosions", 14, true},  // pxttRandomExplosions
    {"Expanding Hearts", 13, true},  // pxttExpandingHearts
    {"Expanding 5 Pointed Stars", 13, true},  // pxttExpandingStar5
    {"Expanding 6 Pointed Stars", 13, true},  // pxttExpandingStar6
    {"Expanding Explosions", 13, true},  // pxttExpandingExplosions
    {"Expanding Lightning Bolts", 13, true},  // pxttExpandingLightningBolts
    {"Heart Wipe from Center", 5, true},  // pxttHeartWipeOut
    {"Heart Wipe to Center", 5, true},  // pxttHeartWipeIn
    {"5 Pointed Star Wipe from Center", 5, true},  // pxttStar5WipeOut
    {"5 Pointed Star Wipe to Center", 5, true},  // pxttStar5WipeIn
    {"6 Pointed Star Wipe from Center", 5, true},  // pxttStar6WipeOut
    {"6 Pointed Star Wipe to Center", 5, true},  // pxttStar6WipeIn
    {"Explosion Wipe from Center", 5, true},  // pxttExplosionWipeOut
    {"Explosion Wipe to Center", 5, true},  // pxttExplosionWipeIn
    {"Cross Wipe from Center", 5, true},  // pxttCrossWipeOut
    {"Cross Wipe to Center", 5, true},  // pxttCrossWipeIn
    {"Heart Wipe In and Out", 6, true},  // pxttHeartWipeInAndOut
    {"5 Pointed Star Wipe In and Out", 6, true},  // pxttStar5WipeInAndOut
    {"6 Pointed Star Wipe In and Out", 6, true},  // pxttStar6WipeInAndOut
    {"Explosion Wipe In and Out", 6, true},  // pxttExplosionWipeInAndOut
    {"Cube Rotate from Left", 0, true},  // pxttCubeRotateFromLeft
    {"Cube Rotate from Right", 0, true},  // pxttCubeRotateFromRight
    {"Cube Rotate from Top", 0, true},  // pxttCubeRotateFromTop
    {"Cube Rotate from Bottom", 0, true},  // pxttCubeRotateFromBottom
    {"Soft Wipe from Left", 2, true},  // pxttSoftWipeFromLeft
    {"Soft Wipe from Right", 2, true},  // pxttSoftWipeFromRight
    {"Soft Wipe from Top", 2, true},  // pxttSoftWipeFromTop
    {"Soft Wipe from Bottom", 2, true},  // pxttSoftWipeFromBottom
    {"Twist In", 4, true},  // pxttAngledTwistIn
    {"Twist Out", 4, true},  // pxttAngledTwistOut
    {"Multiple Twist In", 4, true},  // pxttMultipleAngledTwistIn
    {"Multiple Twist Out", 4, true},  // pxttMultipleAngledTwistOut
    {"Random Puzzle Pieces", 14, true},  // pxttRandomPuzzlePieces
    {"Pacman Devours from Left", 2, true},  // pxttPacmanFromLeft
    {"Pacman Devours from Right", 2, true},  // pxttPacmanFromRight
    {"Pacman Devours Three Rows", 2, true},  // pxttPacman3Row
    {"Pacman Devours Four Rows", 2, true},  // pxttPacman4Row
    {"Two Simultaneous Rows of Pacman", 2, true},  // pxttPacman2SimRow
    {"Four Simultaneous Rows of Pacman", 2, true},  // pxttPacman4SimRow
    {"Six Simultaneous Rows of Pacman", 2, true},  // pxttPacman6SimRow
    {"Full Sweep Clockwise", 15, true},  // pxttFullSweepClockwise
    {"Expanding Sweep Clockwise", 15, true},  // pxttExpandingSweepClockwise
    {"3D Cube Rotate from Left", 0, true},  // pxttCubeRotateFromLeft2
    {"3D Cube Rotate from Right", 0, true},  // pxttCubeRotateFromRight2
    {"3D Cube Rotate from Top", 0, true},  // pxttCubeRotateFromTop2
    {"3D Cube Rotate from Bottom", 0, true},  // pxttCubeRotateFromBottom2
    {"Random Boxes with Word", 16, false},  // pxttRandomBoxesWithWord
    {"Random Letters of Word", 16, false},  // pxttRandomWord
    {"Expanding Letters of Word", 16, false},  // pxttExpandingWord
    {"Word Wipe from Center", 16, false},  // pxttWordWipeOut
    {"Word Wipe to Center", 16, false},  // pxttWordWipeIn
    {"Word Wipe In and Out", 16, false},  // pxttWordWipeInAndOut
    {"Half Sweep with Word", 16, false},  // pxttWordHalfSweep
    {"Full Sweep with Word", 16, false},  // pxttWordFullSweep
    {"Expanding Sweep with Word", 16, false},  // pxttWordFullExpandingSweep
}};

// The order is 18 pans (0 to 17), 5 zooms in (18 to 22), 5 zooms out (23 to 27), 9 full zooms in
// (28 to 36) and 9 full zooms out (37 to 45). Matching zooms stand in the same order in both
// directions: "Zoom in to Center" is 20 and "Zoom out from Center" is 25, and the full ones are 32
// and 41. A size larger than the list would leave null pointers at the end.
const std::array<const char*, 46> PanZoomDisplayNames = {
    "Pan from Top Left to Bottom Right",
    "Pan from Top Right to Bottom Left",
    "Pan from Bottom Left to Top Right",
    "Pan from Bottom Right to Top Left",
    "Pan from Top Left to Center",
    "Pan from Top Right to Center",
    "Pan from Bottom Left to Center",
    "Pan from Bottom Right to Center",
    "Pan from Center to Top Left",
    "Pan from Center to Top Right",
    "Pan from Center to Bottom Left",
    "Pan from Center to Bottom Right",
    "Pan from Left to Right/Top to Bottom",
    "Pan from Left to Center/Top to Center",
    "Pan from Right to Center/Bottom to Center",
    "Pan from Right to Left/Bottom to Top",
    "Pan from Center to Left/Center to Top",
    "Pan from Center to Right/Center to Bottom",
    "Zoom in to Top Left",
    "Zoom in to Top Right",
    "Zoom in to Center",
    "Zoom in to Bottom Left",
    "Zoom in to Bottom Right",
    "Zoom out from Top Left",
    "Zoom out from Top Right",
    "Zoom out from Center",
    "Zoom out from Bottom Left",
    "Zoom out from Bottom Right",
    "Full Zoom in to Top Left",
    "Full Zoom in to Top",
    "Full Zoom in to Top Right",
    "Full Zoom in to Left",
    "Full Zoom in to Center",
    "Full Zoom in to Right",
    "Full Zoom in to Bottom Left",
    "Full Zoom in to Bottom",
    "Full Zoom in to Bottom Right",
    "Full Zoom out from Top Left",
    "Full Zoom out from Top",
    "Full Zoom out from Top Right",
    "Full Zoom out from Left",
    "Full Zoom out from Center",
    "Full Zoom out from Right",
    "Full Zoom out from Bottom Left",
    "Full Zoom out from Bottom",
    "Full Zoom out from Bottom Right",
};

// Leaves the object idle, with bitmaps that exist but are only 1 x 1, so the other methods can use
// them without a null test.
TPXTransitionEffects::TPXTransitionEffects(TObject* Owner) {
  // A null owner is accepted, but Run then refuses to start. Any other object must be a TPXView,
  // and this test is what makes the unchecked static_cast below valid.
  if (Owner && !dynamic_cast<TPXView*>(Owner)) throw EPXException("Invalid Owner");
  OwnerView = static_cast<TPXView*>(Owner);
  for (std::unique_ptr<TBitmap>* shot : {&SourceShot, &TargetShot, &CurrentFrame}) {
    *shot = std::make_unique<TBitmap>();
    (*shot)->SetPixelFormat(pf24bit);
    (*shot)->SetSize(1, 1);
  }
  FTimer = std::make_unique<TTimer>(OwnerView);
  FTimer->SetEnabled(false);
  // The interval in milliseconds sets only how often a frame is drawn, at most about 50 a second.
  // Step comes from the clock, so slow drawing skips steps and does not make the effect last
  // longer.
  FTimer->SetInterval(20);
  FTimer->SetOnTimer(TNotifyEvent(this, &TPXTransitionEffects::TimerTick));
}

TPXTransitionEffects::~TPXTransitionEffects() = default;

// Gives all three pictures the frame's size but does not fill the source and target: the caller
// draws them after this call and before Run.
void TPXTransitionEffects::Prepare(int32_t Width, int32_t Height) {
  // This has to come first: Stop shrinks the pictures to 1 x 1 and would undo the sizes set below.
  // If an effect is running, its OnTransitionStop fires here.
  Stop();
  // The values are kept as given, even zero or negative, while the bitmaps below are held at 0 or
  // more. RowsReady and Run test these fields and refuse anything below 1.
  FrameWidth = Width;
  FrameHeight = Height;
  for (std::unique_ptr<TBitmap>* shot : {&CurrentFrame, &SourceShot, &TargetShot}) {
    (*shot)->SetPixelFormat(pf24bit);
    (*shot)->SetSize(std::max(Width, 0), std::max(Height, 0));
  }
  FMinLeft = 0;
  FMaxRight = 0;
}

// Makes sure the three row tables point at the pixels the bitmaps have now, and returns false when
// the pictures cannot be walked as FrameWidth x FrameHeight pixels of 3 bytes.
bool TPXTransitionEffects::RowsReady() {
  if (FrameWidth < 1 || FrameHeight < 1) return false;
  // The row tables are walked by the frame's size, not the bitmap's, so a smaller picture or
  // another pixel format would lead to access outside the pixel memory. This is also what fails
  // after Stop, when the pictures are 1 x 1.
  for (TBitmap* b : {SourceShot.get(), TargetShot.get(), CurrentFrame.get()})
    if (b->Width() != FrameWidth || b->Height() != FrameHeight || b->PixelFormat() != pf24bit) return false;
  const auto n = static_cast<size_t>(FrameHeight);
  // Resizing a bitmap can move its pixels, so the address of row 0 is compared with the stored
  // one. An unchanged table costs three ScanLine calls instead of three for each row: 3 rather
  // than 3240 at a height of 1080. The size tests come first because a table that is still empty
  // has no element 0.
  if (FSourceRows.size() == n && FTargetRows.size() == n && FFrameRows.size() == n &&
      FSourceRows[0] == SourceShot->ScanLine(0) && FTargetRows[0] == TargetShot->ScanLine(0) &&
      FFrameRows[0] == CurrentFrame->ScanLine(0))
    return true;
  FSourceRows.resize(n);
  FTargetRows.resize(n);
  FFrameRows.resize(n);
  // Each address is asked for and not computed from row 0, because bitmap rows may be stored
  // bottom-up, with addresses falling as i grows.
  for (int32_t i = 0; i < FrameHeight; ++i) {
    FSourceRows[i] = static_cast<uint8_t*>(SourceShot->ScanLine(i));
    FTargetRows[i] = static_cast<uint8_t*>(TargetShot->ScanLine(i));
    FFrameRows[i] = static_cast<uint8_t*>(CurrentFrame->ScanLine(i));
  }
  return true;
}

// Starts the effect from step 0. It reports nothing when it cannot start: the caller can tell only
// from Running being false. With pxttNone it returns before changing any state.
void TPXTransitionEffects::Run(bool UpdateOnStop) {
  if (Transition == pxttNone) return;
  // A restart takes its own lock below, so the lock of the interrupted run is released here to
  // keep locks and unlocks paired. That run does not go through Stop, so its OnTransitionStop is
  // not fired.
  if (Running && OwnerView) OwnerView->UnlockPaintNoUpdate();
  FUpdateOnStop = UpdateOnStop;
  Running = true;
  Step = 0;
  // Makes the default branch of DrawFrame begin from the source picture even if the first frame
  // drawn has a step other than 0.
  FFirstFrame = true;
  FDoneCount = 0;
  FrameCount = 0;
  // Every effect walks FrameWidth x FrameHeight pixels of all three pictures.
  const bool sized = FrameWidth >= 1 && FrameHeight >= 1 && (FrameWidth >= 2 || FrameHeight >= 2);
  // A 1 x 1 frame is refused, while 1 x 2 passes. A Run after Stop without a new Prepare ends here
  // too, since the pictures no longer match the frame's size.
  if (!OwnerView || !sized || !RowsReady()) {
    Running = false;
    // The timer may still be on from an interrupted run, whose lock is already released, so it
    // must be turned off as well.
    FTimer->SetEnabled(false);
    return;
  }
  // The lock is held for the whole run and released by Stop, or by Run itself on a restart. It is
  // taken only after every check has passed, so the early return above leaves nothing locked.
  OwnerView->LockPaint();
  // Read after the setup, so that the time spent there does not count towards the duration.
  // Nothing is drawn yet: the first frame comes with the first tick.
  FStartTick = GetTickCount();
  FTimer->SetEnabled(true);
}

// Draws the step worked out by the previous tick and only then computes the next one.
// OnTransitionStep fires before the frame is made, and OnTransitionPaint after it is on the
// canvas, with the same step unless a handler changed it.
void TPXTransitionEffects::TimerTick(TObject*) {
  // A timer message that was already queued can still arrive after the timer is turned off, when
  // the pictures are 1 x 1 and the lock is gone.
  if (!Running) return;
  if (OnTransitionStep) OnTransitionStep(OwnerView, Step);
  ++FrameCount;
  DrawFrame(OwnerView->GetCanvas(), false);
  if (OnTransitionPaint) OnTransitionPaint(OwnerView, CurrentFrame.get(), this, Step);
  // Unsigned subtraction stays right when the tick counter wraps to 0: a start of 4294967290 and a
  // present value of 10 give 16 ms.
  const uint32_t elapsed = GetTickCount() - FStartTick;
  // Compared as signed 64-bit numbers, so a negative Duration is less than any elapsed time and
  // the effect ends after one frame, instead of turning into a huge unsigned value.
  if (static_cast<int64_t>(elapsed) >= Duration) {
    // The last frame drawn is usually short of the end. With a linear duration of 1000 ms, a tick
    // at 980 ms sets step 1003, and the tick at 1000 ms draws that step and finishes. The target
    // picture is therefore copied whole to the canvas. Pan and zoom is left out and keeps its last
    // frame, as does any effect run without FUpdateOnStop.
    if (FUpdateOnStop && Transition != pxttPanZoom) {
      BitBlt(OwnerView->GetCanvas()->Handle(), 0, 0, FrameWidth, FrameHeight, TargetShot->Canvas()->Handle(), 0, 0,
             SRCCOPY);
      // Fired a second time in this tick, now with the target picture and step 1024, so that what
      // a handler paints over the frames can also be painted over the final picture.
      if (OnTransitionPaint) OnTransitionPaint(OwnerView, TargetShot.get(), this, 1024);
    }
    Stop();
  }
  // A duration of 0 or less counts as over at once.
  const double t = Duration > 0 ? static_cast<double>(elapsed) / Duration : 1.0;
  // Starts from the present step, so a Timing value outside the cases below leaves the step where
  // it is.
  double next = Step;
  switch (Timing) {
    case pxtmLinear: next = t * 1024; break;
    // Starts slowly and ends fast: t = 0 gives step 6, t = 0.5 gives only 82, and t = 1 gives
    // 1003, so this curve does not reach 1024 within the duration. The logarithmic one does the
    // opposite: t = 0.5 already gives 886, and from about t = 0.98 on it passes 1024 and is cut
    // there.
    case pxtmExponential: next = std::exp(5 * t - 2.718) / 10 * 1024; break;
    // ln(0) at the start, and negative values early on, become step 0.
    case pxtmLogarithmic: next = t > 0 ? (std::log(10 * t) + 2.718) / 5 * 1024 : 0; break;
  }
  // The value is limited while still a double, because converting one outside the int32_t range is
  // undefined. A late tick can produce such a value: with a Duration of 1 ms and 20 ms elapsed,
  // the exponential curve gets t = 20 and a result of more than 40 digits.
  Step = static_cast<int32_t>(std::clamp(std::trunc(next), 0.0, 1024.0));
  FFirstFrame = false;
}

// Puts the whole source picture into CurrentFrame. The default branch of DrawFrame does this only
// at the start, so its later frames are drawn over what the earlier ones left there.
void TPXTransitionEffects::ResetToSource() {
  BitBlt(CurrentFrame->Canvas()->Handle(), 0, 0, CurrentFrame->Width(), CurrentFrame->Height(),
         SourceShot->Canvas()->Handle(), 0, 0, SRCCOPY);
}

// Builds the frame for the present Step and puts it on Canvas. It neither advances Step nor looks
// at Running. With a null Canvas the closing copy is left out.
void TPXTransitionEffects::DrawFrame(TCanvas* Canvas, bool Refresh) {
  // Widths and weights below are unsigned products of the step: keep it inside 0..1024.
  const int32_t s = std::clamp(Step, 0, 1024);
  // The number is compared with fixed ranges further down. Inserting or reordering effects in the
  // enum would shift those ranges without a compile error, although the switch, which goes by
  // name, would stay right.
  const auto t = static_cast<int32_t>(Transition);
  // The effects drawn by rows put each row on the canvas as they make it, where the copy allows
  // (those that then find they cannot end the canvas rows and draw as before).
  FCanvasTop = nullptr;
  // The outcome is read from FCanvasTop and not from a return value: when it is not null, rows go
  // straight to the canvas and the copy at the end is not needed.
  if (WritesCanvasRows(s)) CanvasRowsReady(Canvas);
  switch (Transition) {
    // Nothing is drawn into CurrentFrame, but the code after the switch still copies it to the
    // canvas as it stands.
    case pxttNone: break;
    case pxttCrossDissolve: case pxttFadeOut: case pxttFadeIn: case pxttFadeOutIn: DrawFades(s); break;
    case pxttLeftRight1: case pxttLeftRight2: case pxttRightLeft1: case pxttRightLeft2: case pxttUpDown1:
    case pxttUpDown2: case pxttDownUp1: case pxttDownUp2: DrawStraightWipe(s); break;
    case pxttFromUpLeft: case pxttFromUpRight: case pxttFromBottomLeft: case pxttFromBottomRight:
      DrawCornerSlide(s);
      break;
    case pxttMoveLeftRight1: case pxttMoveLeftRight2: case pxttMoveRightLeft1: case pxttMoveRightLeft2:
    case pxttMoveUpDown1: case pxttMoveUpDown2: case pxttMoveDownUp1: case pxttMoveDownUp2: DrawPush(s); break;
    case pxttRandomPoints: DrawRandomPoints(s); break;
    case pxttRandomBoxes: DrawRandomBoxes(s); break;
    case pxttCenter1: case pxttCenter2: case pxttCenterZoom1: case pxttCenterZoom2: DrawCenter(s); break;
    // In the four soft wipes the second argument gives the side: true for left or top, false for
    // right or bottom. The page flips below use theirs to tell the normal flip (true) from the
    // reverse one (false).
    case pxttSoftWipeFromLeft: SoftWipeColumns(s, true); break;
    case pxttSoftWipeFromRight: SoftWipeColumns(s, false); break;
    case pxttSoftWipeFromTop: SoftWipeRows(s, true); break;
    case pxttSoftWipeFromBottom: SoftWipeRows(s, false); break;
    case pxttPageFlip: PageFlip(s, true); break;
    case pxttReversePageFlip: PageFlip(s, false); break;
    case pxttPageFlip2: PageFlip3D(s, true); break;
    case pxttReversePageFlip2: PageFlip3D(s, false); break;
    case pxttCubeRotateFromLeft: case pxttCubeRotateFromRight: case pxttCubeRotateFromTop:
    case pxttCubeRotateFromBottom: case pxttCubeRotateFromLeft2: case pxttCubeRotateFromRight2:
    case pxttCubeRotateFromTop2: case pxttCubeRotateFromBottom2: CubeRotate(s); break;
    case pxttPanZoom: DrawPanZoom(s); break;
    // Takes every effect without a case of its own, so a newly added effect lands here and has to
    // be known to DrawTransitionFrame.
    default:
      // Step 0 alone would not be enough, since the first frame may come at a later step.
      // FFirstFrame stays true until the end of the first tick.
      if (s == 0 || FFirstFrame) {
        ResetToSource();
        RandomSequenceReady = false;
      }
      // At step 0 the frame is simply the source picture restored above.
      if (s >= 1) {
        // The stretch mode belongs to the device context and not to the bitmap, so it is set on
        // the handle used for this frame. HALFTONE averages pixels when a picture is scaled down,
        // where the default mode would drop or merge lines.
        SetStretchBltMode(CurrentFrame->Canvas()->Handle(), HALFTONE);
        // DrawSlideIn is tried only while rows can go straight to the canvas. When it returns
        // false, the general method draws the same step into CurrentFrame.
        if (!FCanvasTop || !DrawSlideIn(s))
          DrawTransitionFrame(Transition, CurrentFrame->Canvas(), SourceShot.get(), TargetShot.get(),
                              TRect(0, 0, CurrentFrame->Width(), CurrentFrame->Height()), s);
      }
      break;
  }
  // Read after the switch, because an effect may have given up writing to the canvas on the way,
  // and before EndCanvasRows closes that writing.
  const bool written = FCanvasTop != nullptr;
  EndCanvasRows();
  // The row effects write through the row tables; here they are CurrentFrame's own rows, so the
  // refresh only copies when a table points elsewhere.
  const bool rowEffect = (t >= 1 && t <= 3) || (t >= 17 && t <= 25) || t == 187 || t == 189 ||
                         (t >= 215 && t <= 222) || (t >= 237 && t <= 240);
  // RowsReady is tested last, so the tables are checked only when a refresh is wanted for a row
  // effect. When it succeeds, FFrameRows has one entry for each row of CurrentFrame, which the
  // loop below relies on.
  if (Refresh && rowEffect && RowsReady()) {
    // Counts only the pixels and not the padding that brings a bitmap row to a multiple of 4
    // bytes: a width of 5 gives 15 bytes out of a 16-byte row.
    const size_t bytes = static_cast<size_t>(FrameWidth) * 3;
    for (int32_t i = 0; i < CurrentFrame->Height(); ++i) {
      auto* row = static_cast<uint8_t*>(CurrentFrame->ScanLine(i));
      if (row != FFrameRows[i]) std::memmove(row, FFrameRows[i], bytes);
    }
  }
  // The order of the tests matters: CopyFrameRows is tried only when there is a canvas that does
  // not have the frame yet, and BitBlt runs only if that copy reports failure.
  if (Canvas && !written && !CopyFrameRows(Canvas))
    BitBlt(Canvas->Handle(), 0, 0, FrameWidth, FrameHeight, CurrentFrame->Canvas()->Handle(), 0, 0, SRCCOPY);
}

// Ends the run, both when the time is up and when called earlier. A second call does nothing, so
// OnTransitionStop fires once for each run that is stopped.
void TPXTransitionEffects::Stop() {
  if (!Running || Transition == pxttNone) return;
  FTimer->SetEnabled(false);
  // Cleared before the view and the handler are called below, so that a Stop or Prepare made from
  // there finds the run already over and does not unlock the view twice.
  Running = false;
  // Shrinking releases the pixel memory between runs: at 1920 x 1080 each picture takes 6,220,800
  // bytes, so the three hold about 18 MB. Their contents are lost.
  for (std::unique_ptr<TBitmap>* shot : {&CurrentFrame, &SourceShot, &TargetShot}) (*shot)->SetSize(1, 1);
  FCubeSource.reset();
  FCubeTarget.reset();
  FCubeFrame.reset();
  if (!OwnerView) return;
  // Releases the lock taken in Run. The form without an update is used because the repaint is
  // decided separately on the next line, by the value given to Run.
  OwnerView->UnlockPaintNoUpdate();
  if (FUpdateOnStop) OwnerView->Update();
  // Comes last, when the lock is released and the state is settled, so a handler can call Prepare
  // and Run for the next effect.
  if (OnTransitionStop) OnTransitionStop(OwnerView);
}
