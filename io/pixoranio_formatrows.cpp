// The format rows of the I/O component: per type, the load core or the entry of its own that
// loads it, the public members a worker runs when a load or a save is handed over, the stream
// header and buffering of its loads, its result kind, the DPI steps, its writer and what its
// saves do beside the codec.
#include <algorithm>
#include <string>
#include <type_traits>

#include "core/hypxutils.h"
#include "core/hypxutils_text.h"
#include "io/pixoranio.h"
#include "io/pixoranio_formats_impl.h"
#include "io/pxioparams.h"

namespace {

using IO = TPixoranIO;

// The entries of their own: metafiles at their natural size with transparency, vector files,
// layers files without merging, PDF through a plug-in reader at its own size without password.
bool MetafileFile(IO& Self, const std::string& FileName, TPXFileType) {
  return Self.ImportMetafile(FileName, -1, -1, true);
}
bool MetafileStream(IO& Self, TStream* Stream, TPXFileType) {
  return Self.ImportMetafileFromStream(Stream, -1, -1, true);
}
bool VectFile(IO& Self, const std::string& FileName, TPXFileType Type) { return Self.LoadFromFileVect(FileName, Type); }
bool VectStream(IO& Self, TStream* Stream, TPXFileType Type) { return Self.LoadFromStreamVect(Stream, Type); }
bool LayersFile(IO& Self, const std::string& FileName, TPXFileType) { return Self.LoadFromFileLayers(FileName, false); }
bool LayersStream(IO& Self, TStream* Stream, TPXFileType) { return Self.LoadFromStreamLayers(Stream, false); }
bool PdfFile(IO& Self, const std::string& FileName, TPXFileType) {
  return Self.LoadFromFilePDF(FileName, -1, -1, std::string());
}
bool PdfStream(IO& Self, TStream* Stream, TPXFileType) { return Self.LoadFromStreamPDF(Stream, -1, -1, std::string()); }

// The writers of their own: the layers file (which needs a layer view), and a vector view's
// files (without one, the registry entry's writer).
bool LayersSaveFile(IO& Self, const std::string& FileName, TPXFileType) {
  Self.SaveToFileLayers(FileName);
  return true;
}
bool LayersSaveStream(IO& Self, TStream* Stream, TPXFileType) {
  Self.SaveToStreamLayers(Stream);
  return true;
}
IPXIOVectorView* VectorView(IO& Self) {
  return Self.AttachedPixoran() ? Self.AttachedPixoran()->AsVectorView() : nullptr;
}
// All objects; the layers part deflated.
bool AllSaveFile(IO& Self, const std::string& FileName, TPXFileType) {
  IPXIOVectorView* vector = VectorView(Self);
  if (vector) vector->SaveAllToFile(FileName, -1);
  return vector != nullptr;
}
bool ObjectsSaveFile(IO& Self, const std::string& FileName, TPXFileType) {
  IPXIOVectorView* vector = VectorView(Self);
  if (vector) vector->SaveObjectsToFile(FileName, -3);
  return vector != nullptr;
}

// The large-document form for ".psb" names.
void PsdNameSave(TIOParams* Params, const std::string& FileName) {
  if (Params) Params->PSD_WriterOption = FileMatchesFilter(FileName, "*.psb");
}

// Steps before a writer.
void CheckDicomPicture(TIOParams* Params, TPXBitmap* Bitmap, TStream*, bool) {
  const TPXPixelFormat f = Bitmap->PixelFormat();
  if (f != px1g && f != px8g && f != px16g && f != px24RGB)
    throw EPXException("DICOM saving: unsupported pixel format");
  Params->SetColorsFromPixelFormat(f);
  Params->Width = Bitmap->Width();
  Params->Height = Bitmap->Height();
}
void PrepareJpegMarkers(TIOParams* Params, TPXBitmap*, TStream*, bool) { PrepareJpegSaveMarkers(Params); }
// One page: the stream holds this picture only.
void EmptyTheStream(TIOParams*, TPXBitmap*, TStream* Stream, bool ToStream) {
  if (!ToStream) return;
  Stream->SetSize(0);
  Stream->Seek(0, soBeginning);
}

// A row loading through an entry of its own.
constexpr TPXIOFormatRow OwnLoad(TPXFileType Type, decltype(TPXIOFormatRow::OwnFile) File,
                                 decltype(TPXIOFormatRow::OwnStream) Stream) {
  TPXIOFormatRow r;
  r.Type = Type;
  r.OwnFile = File;
  r.OwnStream = Stream;
  return r;
}

// A row that loads nothing.
constexpr TPXIOFormatRow SaveOnly(TPXFileType Type) {
  TPXIOFormatRow r;
  r.Type = Type;
  return r;
}

template <class... F>
constexpr TPXIOFormatRow With(TPXIOFormatRow Row, F... Change) {
  (Change(Row), ...);
  return Row;
}

using enum TPXHeaderRead;
using enum TPXSaveConversion;

constexpr auto kTo24 = [](TPXIOFormatRow& r) { r.Conversion = To24; };
constexpr auto kImaging = [](TPXIOFormatRow& r) { r.NeedsPicture = true; };
// The document writers take a view's layers where there is no picture.
constexpr auto kNoBitmapNeeded = [](TPXIOFormatRow& r) { r.SaveNeedsBitmap = false; };

}  // namespace

// The rows of the built-in types: a friend of the component, as they name its load cores and
// hand loads and saves over to its workers.
struct TPXIOFormatRows {
  // The hand-over of a load or save to a worker that runs Member (its argument list is the call
  // shape; members taking a type get the row's).
  template <auto Member>
  static void HandFile(IO& Self, const std::string& FileName, TPXFileType Type) {
    if constexpr (std::is_invocable_v<decltype(Member), IO&, const std::string&, TPXFileType>)
      Self.StartIOThread(Member, FileName, Type);
    else Self.StartIOThread(Member, FileName);
  }

  template <auto Member>
  static void HandStream(IO& Self, TStream* Stream, TPXFileType Type) {
    if constexpr (std::is_invocable_v<decltype(Member), IO&, TStream*, TPXFileType>)
      Self.StartIOThread(Member, Stream, Type);
    else Self.StartIOThread(Member, Stream);
  }

  // A row loading through a core, handing over to the members of the file and stream variants.
  template <auto FileMember, auto StreamMember>
  static constexpr TPXIOFormatRow Loaded(TPXFileType Type, TPXLoadCore Core) {
    TPXIOFormatRow r;
    r.Type = Type;
    r.Core = Core;
    r.HandFile = &HandFile<FileMember>;
    r.HandStream = &HandStream<StreamMember>;
    return r;
  }

  // A row's writer: the save core, through the members of the file and stream variants.
  template <auto FileMember, auto StreamMember>
  static constexpr void Writes(TPXIOFormatRow& r) {
    r.SaveAs = r.Type;
    r.HandSaveFile = &HandFile<FileMember>;
    r.HandSaveStream = &HandStream<StreamMember>;
  }

  static const TPXIOFormatRow* Find(TPXFileType Type);
  static TPXIOFormatRow ImagingSave(TPXFileType Type);
};

const TPXIOFormatRow* TPXIOFormatRows::Find(TPXFileType Type) {
  static constexpr TPXLoadCore kCodec = &IO::LoadCore;
  static constexpr TPXIOFormatRow kRows[] = {
      With(Loaded<&IO::LoadFromFileTiff, &IO::LoadFromStreamTiff>(pxftTIFF, kCodec),
           Writes<&IO::SaveToFileTiff, &IO::SaveToStreamTiff>,
           [](TPXIOFormatRow& r) {
             r.CountResult = true;
             r.HeaderRead = Tiff;
             r.ReadBufferSize = 8192;
             r.BufferStreams = true;
             r.SaveHeader = "TIFF";
           }),
      With(Loaded<&IO::LoadFromFileGif, &IO::LoadFromStreamGif>(pxftGIF, &IO::LoadGifCore),
           Writes<&IO::SaveToFileGif, &IO::SaveToStreamGif>, [](TPXIOFormatRow& r) { r.CountResult = true; }),
      With(Loaded<&IO::LoadFromFileJpeg, &IO::LoadFromStreamJpeg>(pxftJPEG, kCodec),
           Writes<&IO::SaveToFileJpeg, &IO::SaveToStreamJpeg>,
           [](TPXIOFormatRow& r) {
             r.HeaderRead = Jpeg;
             r.ReadBufferSize = 65536;
             r.Conversion = To24;
             r.SaveHeader = "JFIF";
             r.BeforeWrite = &PrepareJpegMarkers;
           }),
      With(Loaded<&IO::LoadFromFilePcx, &IO::LoadFromStreamPcx>(pxftPCX, kCodec),
           Writes<&IO::SaveToFilePcx, &IO::SaveToStreamPcx>,
           [](TPXIOFormatRow& r) {
             r.HeaderRead = Pcx;
             r.Conversion = To24;
             r.SaveHeader = "PCX2";
             r.HeaderWhenAborted = false;
           }),
      With(Loaded<&IO::LoadFromFileBmp, &IO::LoadFromStreamBmp>(pxftBMP, kCodec),
           Writes<&IO::SaveToFileBmp, &IO::SaveToStreamBmp>),
      With(Loaded<&IO::LoadFromFileIco, &IO::LoadFromStreamIco>(pxftICO, kCodec),
           Writes<&IO::SaveToFileIco, &IO::SaveToStreamIco>, kTo24, [](TPXIOFormatRow& r) { r.IcoSizes = true; }),
      Loaded<&IO::LoadFromFileCur, &IO::LoadFromStreamCur>(pxftCUR, kCodec),
      With(Loaded<&IO::LoadFromFilePng, &IO::LoadFromStreamPng>(pxftPNG, kCodec),
           Writes<&IO::SaveToFilePng, &IO::SaveToStreamPng>,
           [](TPXIOFormatRow& r) {
             r.PngBackground = true;
             r.AlphaMaskOnSave = true;
           }),
      OwnLoad(pxftWMF, &MetafileFile, &MetafileStream),
      OwnLoad(pxftEMF, &MetafileFile, &MetafileStream),
      With(Loaded<&IO::LoadFromFileTga, &IO::LoadFromStreamTga>(pxftTGA, kCodec),
           Writes<&IO::SaveToFileTga, &IO::SaveToStreamTga>,
           [](TPXIOFormatRow& r) {
             r.Conversion = To24;
             r.AlphaMaskOnSave = true;
           }),
      With(Loaded<&IO::LoadFromFilePxm, &IO::LoadFromStreamPxm>(pxftPXM, kCodec),
           Writes<&IO::SaveToFilePxm, &IO::SaveToStreamPxm>, [](TPXIOFormatRow& r) { r.Conversion = Pxm; }),
      With(Loaded<&IO::LoadFromFileJp2, &IO::LoadFromStreamJp2>(pxftJP2, kCodec),
           Writes<&IO::SaveToFileJp2, &IO::SaveToStreamJp2>, [](TPXIOFormatRow& r) { r.Conversion = J2000; }),
      With(Loaded<&IO::LoadFromFileJ2k, &IO::LoadFromStreamJ2k>(pxftJ2K, kCodec),
           Writes<&IO::SaveToFileJ2k, &IO::SaveToStreamJ2k>, [](TPXIOFormatRow& r) { r.Conversion = J2000; }),
      With(Loaded<&IO::LoadFromFileWbmp, &IO::LoadFromStreamWbmp>(pxftWBMP, kCodec),
           Writes<&IO::SaveToFileWbmp, &IO::SaveToStreamWbmp>,
           [](TPXIOFormatRow& r) {
             r.Conversion = To24;
             r.AdjustDpi = false;
             r.WriterGetsParams = false;
           }),
      With(SaveOnly(pxftPS), Writes<&IO::SaveToFilePS, &IO::SaveToStreamPS>, kTo24),
      With(SaveOnly(pxftPDF), Writes<&IO::SaveToFilePDF, &IO::SaveToStreamPDF>, kTo24, kNoBitmapNeeded),
      With(Loaded<&IO::LoadFromFileDcx, &IO::LoadFromStreamDcx>(pxftDCX, kCodec),
           Writes<&IO::SaveToFileDcx, &IO::SaveToStreamDcx>,
           [](TPXIOFormatRow& r) { r.BeforeWrite = &EmptyTheStream; }),
      Loaded<&IO::LoadFromFileRAW, &IO::LoadFromStreamRAW>(pxftRAW, kCodec),
      With(SaveOnly(pxftBMPRAW),
           [](TPXIOFormatRow& r) {
             r.Core = kCodec;
             r.FromFiles = false;  // raw pixels come only from streams
             r.HandStream = &HandStream<&IO::LoadFromStreamBmpRaw>;
             r.ApplyDefaultDpi = false;
             r.AdjustDpi = false;
           }),
      With(Loaded<&IO::LoadFromFilePsd, &IO::LoadFromStreamPsd>(pxftPSD, &IO::LoadPsdCore),
           Writes<&IO::SaveToFilePsd, &IO::SaveToStreamPsd>, [](TPXIOFormatRow& r) { r.NameSave = &PsdNameSave; }),
      With(OwnLoad(pxftPXV, &VectFile, &VectStream), [](TPXIOFormatRow& r) { r.OwnSaveFile = &ObjectsSaveFile; }),
      With(OwnLoad(pxftPXN, &LayersFile, &LayersStream), kNoBitmapNeeded,
           [](TPXIOFormatRow& r) {
             r.OwnSaveFile = &LayersSaveFile;
             r.OwnSaveStream = &LayersSaveStream;
           }),
      With(OwnLoad(pxftALL, &VectFile, &VectStream), [](TPXIOFormatRow& r) { r.OwnSaveFile = &AllSaveFile; }),
      With(Loaded<&IO::LoadFromFileDicom, &IO::LoadFromStreamDicom>(pxftDICOM, kCodec),
           Writes<&IO::SaveToFileDicom, &IO::SaveToStreamDicom>,
           [](TPXIOFormatRow& r) {
             r.ApplyDefaultDpi = false;
             r.AdjustDpi = false;
             r.BeforeWrite = &CheckDicomPicture;
           }),
      With(Loaded<&IO::LoadFromFileHDP, &IO::LoadFromStreamHDP>(pxftHDP, kCodec),
           Writes<&IO::SaveToFileHDP, &IO::SaveToStreamHDP>, kImaging),
      With(SaveOnly(pxftSVG), Writes<&IO::SaveToFileSvg, &IO::SaveToStreamSvg>, kNoBitmapNeeded),
      // DDS is the imaging type the by-type saves reach; the others only through the imaging members.
      With(Loaded<&IO::LoadFromFileWIC, &IO::LoadFromStreamWIC>(pxftDDS, kCodec),
           Writes<&IO::SaveToFileWIC, &IO::SaveToStreamWIC>, kImaging),
      With(Loaded<&IO::LoadFromFileWIC, &IO::LoadFromStreamWIC>(pxftHEIF, kCodec), kImaging),
      With(Loaded<&IO::LoadFromFileWIC, &IO::LoadFromStreamWIC>(pxftWEBP, kCodec), kImaging),
      With(Loaded<&IO::LoadFromFileWIC, &IO::LoadFromStreamWIC>(pxftWIC, kCodec), kImaging),
      OwnLoad(pxftMagickPDF, &PdfFile, &PdfStream),
      // Written by the PDF writer.
      With(OwnLoad(pxftPluginPDF, &PdfFile, &PdfStream), Writes<&IO::SaveToFilePDF, &IO::SaveToStreamPDF>,
           [](TPXIOFormatRow& r) { r.SaveAs = pxftPDF; }),
  };
  for (const TPXIOFormatRow& row : kRows)
    if (row.Type == Type) return &row;
  return nullptr;
}

TPXIOFormatRow TPXIOFormatRows::ImagingSave(TPXFileType Type) {
  TPXIOFormatRow row;
  row.Type = Type;
  Writes<&IO::SaveToFileWIC, &IO::SaveToStreamWIC>(row);
  return row;
}

TPXIOFormatRow IOImagingSaveRow(TPXFileType Type) { return TPXIOFormatRows::ImagingSave(Type); }

TPXIOFormatRow IOFormatRow(TPXFileType Type) {
  TPXIOFormatRow row;
  row.Type = Type;
  if (const TPXIOFormatRow* own = TPXIOFormatRows::Find(Type)) row = *own;
  if (const TPXFormatRow* codec = FormatRow(Type)) {
    const TPXFormatRules& rules = codec->Rules;
    row.CountResult = row.CountResult || rules.IntegerResult;
    row.AlphaMaskOnSave = row.AlphaMaskOnSave || rules.AlphaMaskOnSave;
    if (rules.ConvertTo24OnSave && row.Conversion == Any) row.Conversion = To24;
    if (row.SaveHeader.empty() && rules.StreamHeader.size() == 4) row.SaveHeader = rules.StreamHeader;
    row.ReadBufferSize = std::max(row.ReadBufferSize, rules.ReadBufferSize);
    row.Codec = codec;
  }
  return row;
}
