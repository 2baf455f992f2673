// Documents of a view's layers: one PDF page on which every visible layer draws itself, and the
// SVG document of their elements.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/pxcodecs_impl.h"
#include "codecs/pxpdf_codec.h"
#include "io/pixoranio_formats.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "layers/pxxLayers.h"
#include "layers/pxxSVG.h"
#include "platform/rtl/SysUtils.h"

using namespace pxcodecs_detail;

namespace {

// Turns a view's layers into one document, with an encoder for each of two file types that
// RegisterLayerDocumentWriters registers. The PDF encoder hands the whole list to a builder as one
// page. The SVG encoder gathers the text of each layer itself and writes once, after the loop.
void EncodePdfLayers(TStream* Stream, const std::vector<TPXLayer*>& Layers, TIOParams* Params,
                     TPXProgressRecord& Progress) {
  TIOParams fallback;
  TIOParams* p = Params ? Params : &fallback;
  TPXPDFBuilder builder;
  builder.AddLayersPage(Layers, p, Progress);
  SavePdfWithTexts(builder, Stream, p);
}

void EncodeSvgLayers(TStream* Stream, const std::vector<TPXLayer*>& Layers, TIOParams* /*Params*/,
                     TPXProgressRecord& Progress) {
  TPXAbortFlag own{false};
  TPXAbortFlag& aborting = AbortFlagOf(Progress, own);
  std::vector<std::string> lines;
  for (size_t i = 0; i < Layers.size(); ++i) {
    TPXLayer* l = Layers[i];
    if (!l || !l->Visible() || l->IsMask()) continue;
    // Dividing by one more than the layer count keeps the figure below 100: four layers report 0,
    // 20, 40 and 60. Skipped layers report nothing but still count.
    if (Progress.Event)
      Progress.Event(Progress.Sender, static_cast<int32_t>(int64_t(i) * 100 / int64_t(Layers.size() + 1)));
    std::string text;
    l->GetSVGText(text);
    if (!text.empty()) lines.push_back(std::move(text));
  }
  const TPXDrawRect r = LayersRect(Layers);
  // TRect takes edges, so X 10 with Width 50 gives a right edge of 60. A failed write raises the
  // abort flag.
  if (!WriteSvgLines(Stream, lines, TRect{r.X, r.Y, r.X + r.Width, r.Y + r.Height})) aborting = true;
}

}  // namespace

void RegisterLayerDocumentWriters() {
  RegisterLayersEncoder(pxftPDF, EncodePdfLayers);
  RegisterLayersEncoder(pxftSVG, EncodeSvgLayers);
}
