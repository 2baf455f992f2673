// Documents of a view's layers: one PDF page on which every visible layer draws itself, and the
// SVG document of their elements.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/pxcodecs_impl.h"
#include "codecs/pxpdf.h"
#include "codecs/pxxSVG.h"
#include "io/pixoranio_formats.h"
#include "io/pixoranio_registry.h"
#include "io/pxxBitmaps_params.h"
#include "layers/pxxLayers.h"
#include "platform/gdi/WinGdi.h"
#include "platform/rtl/SysUtils.h"

using namespace pxcodecs_detail;

namespace {

// The owners' rectangle of all layers (empty without an owner).
TPXDrawRect LayersRect(const std::vector<TPXLayer*>& Layers) {
  for (TPXLayer* l : Layers)
    if (l && l->Owner()) return l->Owner()->GetLayersRect();
  return {};
}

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
    if (Progress.Event)
      Progress.Event(Progress.Sender, static_cast<int32_t>(int64_t(i) * 100 / int64_t(Layers.size() + 1)));
    std::string text;
    l->GetSVGText(text);
    if (!text.empty()) lines.push_back(std::move(text));
  }
  const TPXDrawRect r = LayersRect(Layers);
  if (!WriteSvgLines(Stream, lines, TRect{r.X, r.Y, r.X + r.Width, r.Y + r.Height})) aborting = true;
}

}  // namespace

int32_t TPXPDFBuilder::AddLayersPage(const std::vector<TPXLayer*>& Layers, TIOParams* Params,
                                     TPXProgressRecord& Progress) {
  TIOParams fallback;
  TIOParams* p = Params ? Params : &fallback;
  int32_t pageW = p->PDF_PaperWidth, pageH = p->PDF_PaperHeight;
  if (pageW < 1 || pageH < 1) {
    // The layers at their own size inside the margin, as their placement takes it.
    const TPXDrawRect r = LayersRect(Layers);
    const int32_t margin = std::max(0, p->PDF_Margin);
    pageW = std::max(1, r.Width + 2 * margin);
    pageH = std::max(1, r.Height + 2 * margin);
  }
  const int32_t page = AddPage(pageW, pageH);
  const auto count = static_cast<int64_t>(Layers.size());
  for (int64_t i = 0; i < count; ++i) {
    TPXLayer* l = Layers[static_cast<size_t>(i)];
    if (!l || !l->Visible() || l->IsMask()) continue;
    if (Progress.Event)
      Progress.Event(Progress.Sender, MulDiv(static_cast<int32_t>(i), 100, static_cast<int32_t>(count + 1)));
    l->SaveToPDF(this);
  }
  return page;
}

void RegisterLayerDocumentWriters() {
  RegisterLayersEncoder(pxftPDF, EncodePdfLayers);
  RegisterLayersEncoder(pxftSVG, EncodeSvgLayers);
}
