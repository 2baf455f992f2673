// The SVG picture writer and its row of the format table.
#include "codecs/pxxSVG_codec.h"

#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "layers/pxxSVG.h"
#include "platform/gdi/Graphics.h"

// Wraps one bitmap as a single SVG image element and passes it to the line writer; the format
// table reaches this through the Encode callback set at registration.
void WriteSvgDocument(TStream* Stream, TPXBitmap* Bitmap, int32_t FileType, TPXProgressRecord& Progress) {
  std::vector<std::string> lines;
  TRect box{0, 0, 0, 0};
  if (Bitmap && !Bitmap->IsEmpty()) {
    box = TRect{0, 0, Bitmap->Width(), Bitmap->Height()};
    const std::string image =
        SvgImageElement(Bitmap, FileType, 0, 0, Bitmap->Width(), Bitmap->Height(), 1, clNone, 0, 255);
    if (!image.empty()) lines.push_back(image);
  }
  // Runs even with no lines and a zero box, as for a null bitmap; a false result reaches the
  // caller only through Aborting.
  if (!WriteSvgLines(Stream, lines, box) && Progress.Aborting) *Progress.Aborting = true;
}

void RegisterSvgCodec() {
  TPXFormatRow row;
  // Starting from the row already registered, if any, keeps its other fields when Encode is
  // replaced.
  if (const TPXFormatRow* old = FormatRow(pxftSVG)) row = *old;
  row.Encode = [](TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXMask*, TPXProgressRecord& Progress) {
    WriteSvgDocument(Stream, Bitmap, Params ? Params->SVG_ImageFileType : pxftPNG, Progress);
  };
  RegisterFormatRow(pxftSVG, std::move(row));
}
