// A shape filled and then outlined in one call: the pixels of the fill call followed by the
// draw call, painted in one pass where the surface allows it.
#pragma once

#include "platform/gdiplus/GdiPlus.h"

GpStatus GdipFillDrawRectangle(GpGraphics* graphics, GpBrush* brush, GpPen* pen, REAL x, REAL y, REAL width,
                               REAL height);
GpStatus GdipFillDrawEllipse(GpGraphics* graphics, GpBrush* brush, GpPen* pen, REAL x, REAL y, REAL width,
                             REAL height);
