// The SVG row of the format table: one picture as an SVG document (the elements and the document
// writer are layers/pxxSVG.h; the writer of a view's layers is registered with the PDF codec's).
#pragma once

#include <cstdint>

#include "core/hypxdefs.h"

class TStream;
class TPXBitmap;

// The document of one picture (one image element over the picture's box) into Stream; sets
// the progress record's aborting flag and writes nothing for a picture of one pixel or less.
void WriteSvgDocument(TStream* Stream, TPXBitmap* Bitmap, int32_t FileType, TPXProgressRecord& Progress);

// Registers the SVG row of the format table (the picture writer).
void RegisterSvgCodec();
