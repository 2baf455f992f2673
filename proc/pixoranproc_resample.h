// Speckle removal on two-level pictures, beside the resamplers of core/pxkernels_resample.h that
// proc callers reach through this header.
//
// Where the members are defined:
//   pixoranproc_resample_noise.cpp  speckle removal on a thresholded work copy
#pragma once

#include <cstdint>

#include "core/pxkernels_resample.h"

class TPXBitmap;

// --- speckle removal -------------------------------------------------------------------------

// Removes isolated specks and small holes from a px8g or px1g picture in place (other formats
// are left alone): k x k windows, k from 3 to MaxWindow (at most 7), whose core holds no pixel of
// one colour while the ring is dominated by it get the core filled with it; passes alternate
// between background and foreground fills, at most MaxPasses of them. A px8g result holds only
// 0 and 255 inside; the outer rows and columns are not changed. Negate works on the negative.
void RemoveSpeckles(TPXBitmap* Bitmap, bool RequireOneGroup, bool OffNeedsFullRing, int32_t MaxPasses,
                    int32_t MaxWindow, bool Negate);
