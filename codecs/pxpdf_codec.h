// The PDF codec: the PDF row of the format table (the picture writer and the page counter),
// documents the I/O component keeps open, and the writers of a view's layers (PDF and SVG). The
// documents are made by the builder of layers/pxpdf.h.
#pragma once

#include <memory>

#include "layers/pxpdf.h"

class TIOParams;
class TPXIOOpenDocument;

// Writes the builder's document with P's information texts (PDF_Title .. PDF_Producer).
void SavePdfWithTexts(TPXPDFBuilder& Builder, TStream* Stream, TIOParams* P);

// The builder and its stream as a document the I/O component keeps open: closing it writes the
// document with the parameters' PDF texts and releases both.
std::unique_ptr<TPXIOOpenDocument> KeepPdfDocument(std::unique_ptr<TStream> Stream,
                                                   std::unique_ptr<TPXPDFBuilder> Builder);

// Registers the PDF row of the format table: the writer (one picture page) and the page counter.
void RegisterPdfCodec();

// Registers the PDF and SVG writers of a view's layers with the I/O component.
void RegisterLayerDocumentWriters();
