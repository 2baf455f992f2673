/*
 * Gathers the folder's codecs behind one start-up call. RegisterCodecs runs each unit's own
 * registration in turn, then RegisterCoders and the DICOM dictionary. RegisterCoders passes
 * function addresses to the registries, so the LZW, PDF and CCITT code is reached through those
 * pointers and no picture data is handled here.
 */
#include "codecs/pxcodecs.h"

#include "codecs/bmpfilt_ps.h"
#include "codecs/giflzw.h"
#include "codecs/jpegfilt.h"
#include "codecs/pxdicom.h"
#include "codecs/pxj2000.h"
#include "codecs/pxmiscplugins.h"
#include "codecs/pxpdf_codec.h"
#include "codecs/pxpsd.h"
#include "codecs/pxxSVG_codec.h"
#include "codecs/pxraw.h"
#include "codecs/pxwic.h"
#include "codecs/tifccitt.h"
#include "codecs/tiffilt.h"
#include "codecs/tiflzw.h"
#include "core/hypxutils_startup.h"
#include "io/pixoranio_registry.h"

void RegisterCoders() {
  TPXLzwCoders coders;
  coders.GifDecode = &GifLzwDecode;
  coders.GifEncode = &GifLzwEncode;
  coders.TiffDecode = &TiffLzwDecode;
  coders.TiffEncode = &TiffLzwEncode;
  RegisterLzwCoders(coders);
  TPXPDFPictureCoders pdf;
  pdf.Jpeg = &EncodeJpegStream;
  pdf.CcittG3Row = &EncodeCcittG3Row;
  pdf.CcittG4Row = &EncodeCcittG4Row;
  RegisterPdfPictureCoders(pdf);
  // Only the addresses go into the slots; the tables are not built at this point.
  RegisterLibrarySlot(lsInitCcittTables, &InitCcittTables);
  RegisterLibrarySlot(lsFreeCcittTables, &FreeCcittTables);
}

void RegisterCodecs() {
  // One call per codec unit, in type order.
  RegisterTiffCodec();
  RegisterGifCodec();
  RegisterJpegCodec();
  RegisterBmpCodec();
  RegisterPngCodec();
  RegisterTgaCodec();
  RegisterPcxCodec();
  RegisterPxmCodecs();
  RegisterJpeg2000Codec();
  RegisterDicomCodec();
  RegisterWICCodec();  // after TIFF: it keeps the HD Photo signature
  RegisterCameraRawCodec();
  RegisterMiscPlugins();
  RegisterPostScriptCodec();
  RegisterPdfCodec();
  RegisterSvgCodec();
  RegisterPsdCodec();
  RegisterLayerDocumentWriters();
  // Already includes the coders, so a caller of RegisterCodecs needs no separate RegisterCoders
  // call.
  RegisterCoders();
  RegisterDicomDictionary();
}
