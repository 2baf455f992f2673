// The PDF row of the format table and the documents the I/O component keeps open.
#include "codecs/pxpdf_codec.h"

#include <string>

#include "io/pixoranio_opendoc.h"
#include "io/pixoranio_registry.h"
#include "io/pxiometadata.h"
#include "io/pxioparams.h"

// Both ways of producing a PDF end here: a single picture encoded at once, and a document kept
// open until it is closed. Each fills a builder first, and the stream receives the document only
// in this last step, with the information texts taken from the parameters passed then.
// RegisterPdfCodec connects the picture path and the page counter to the format table.
void SavePdfWithTexts(TPXPDFBuilder& Builder, TStream* Stream, TIOParams* P) {
  Builder.SaveToStream(Stream, P->PDF_Title, P->PDF_Author, P->PDF_Subject, P->PDF_Keywords, P->PDF_Creator,
                       P->PDF_Producer, 0);
}

namespace {

void EncodePdfPicture(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXMask* /*AlphaMask*/,
                      TPXProgressRecord& Progress) {
  TIOParams fallback;
  // Without parameters, a default-constructed set supplies both the page settings and the texts.
  TIOParams* p = Params ? Params : &fallback;
  TPXPDFBuilder builder;
  builder.AddImagePage(Bitmap, p, Progress);
  SavePdfWithTexts(builder, Stream, p);
}

class TPXPDFDocument : public TPXIOOpenDocument {
 public:
  TPXPDFDocument(std::unique_ptr<TStream> Stream, std::unique_ptr<TPXPDFBuilder> Builder)
      : FStream(std::move(Stream)), FBuilder(std::move(Builder)) {}
  void Close(TIOParams* Params) override {
    // A second Close finds both pointers empty and writes nothing. Destroying the document without
    // Close also writes nothing.
    if (FStream && FBuilder) {
      TIOParams fallback;
      SavePdfWithTexts(*FBuilder, FStream.get(), Params ? Params : &fallback);
    }
    FBuilder.reset();
    FStream.reset();
  }

 private:
  std::unique_ptr<TStream> FStream;
  std::unique_ptr<TPXPDFBuilder> FBuilder;
};

}  // namespace

std::unique_ptr<TPXIOOpenDocument> KeepPdfDocument(std::unique_ptr<TStream> Stream,
                                                   std::unique_ptr<TPXPDFBuilder> Builder) {
  return std::make_unique<TPXPDFDocument>(std::move(Stream), std::move(Builder));
}

void RegisterPdfCodec() {
  TPXFormatRow row;
  // Starting from the row already registered keeps the fields that are not set below.
  if (const TPXFormatRow* old = FormatRow(pxftPDF)) row = *old;
  row.Encode = EncodePdfPicture;
  row.PageCount = [](TStream* Stream) { return GetPdfPageCount(Stream, std::string()); };
  row.Rules.MultiPage = true;
  RegisterFormatRow(pxftPDF, std::move(row));
}
