// PostScript level 2 documents following the document structuring conventions (written, never
// read): a header, pages appended to the open stream one at a time, and a trailer. Pictures go
// as ASCII85 text of RunLength planes, CCITT Group 3 or 4 rows or a JPEG stream.
#pragma once

#include <cstdint>
#include <memory>

#include "core/hypxdefs.h"

class TStream;
class TPXBitmap;
class TIOParams;
class TPXIOOpenDocument;

// An open document: where the "%%Pages: " line starts and where the next page or the trailer
// goes.
struct TPXPostScriptRecord {
  int64_t PagesPosition = 0;
  int64_t EndPosition = 0;
};

// Writes the nine header lines (CR LF endings) and answers the open document.
std::unique_ptr<TPXPostScriptRecord> BeginPostScriptStream(TStream* Stream, TIOParams* Params);
// Counts one page more in the header (in place) and appends the page holding Bitmap (px1g or
// px24RGB; other formats through a px24RGB copy) fitted into PS_PaperWidth x PS_PaperHeight.
// Params' BitsPerSample and SamplesPerPixel are set.
void AddPostScriptPage(TPXPostScriptRecord* Record, TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params,
                       TPXProgressRecord& Progress);
// Writes the trailer; nothing for a nil record.
void EndPostScriptStream(TPXPostScriptRecord* Record, TStream* Stream);
// The open document and its stream as a document the I/O component keeps open: closing it
// writes the trailer and releases both.
std::unique_ptr<TPXIOOpenDocument> KeepPostScriptDocument(std::unique_ptr<TStream> Stream,
                                                          std::unique_ptr<TPXPostScriptRecord> Record);
// A document of one page.
void EncodePostScriptStream(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress);

// Registers the PostScript row of the format table (the writer).
void RegisterPostScriptCodec();
