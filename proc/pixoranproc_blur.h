// The soft shadow that layers, the thumbnail view and vector objects draw behind a shape: its
// alpha channel blurred (the Gaussian blur of core/pxkernels_blur.h, which proc callers reach
// through this header), offset, coloured and recombined with the shape.
#pragma once

#include <cstdint>

#include "core/hypxdefs.h"
#include "core/pxkernels_blur.h"

class TPXBitmap;

// The room a shadow needs around a shape: max(2 x max(|OffsetX|, |OffsetY|) + trunc(Radius x 5), 1).
int32_t CalcShadowMargin(int32_t OffsetX, int32_t OffsetY, double Radius);

// Turns the alpha channel (created when missing) into a soft shadow behind the shape: the alpha
// is blurred with standard deviation Radius, moved by the offsets and recombined with the shape
// (the original alpha, values below MinAlpha taken as 0). px24RGB: transparent shape pixels take
// Color (red << 16 | green << 8 | blue) with the shadow's alpha divided by 3 - 2 x Intensity / 100,
// partly transparent ones are mixed with it, opaque ones keep colour and alpha. px1g: shadow pixels
// turn black. Other formats keep their pixels; the alpha channel holds the shadow. Enlarge first
// grows the picture by CalcShadowMargin in both directions, content centred. Works on Bitmap alone
// and keeps no state, so callers may run it on a private copy.
void ApplySoftShadow(TPXBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, int32_t Intensity,
                     bool Enlarge, int32_t Color, int32_t MinAlpha, const TPXProgressEvent& OnProgress,
                     TObject* Sender);

// The same shadow for the inclusive rectangle X1, Y1 .. X2, Y2 only: the alpha around it (half
// the margin) is blurred (Radius 0: the 3 x 3 "Blur" preset) and moved, and the pixels within
// the margin are recombined; px1g alpha is not divided. Returns the margin used
// (CalcShadowMargin with Radius, or 2.0 for Radius 0). Pixels farther away do not change.
int32_t ApplySoftShadowRect(TPXBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, int32_t Intensity,
                            int32_t Color, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
