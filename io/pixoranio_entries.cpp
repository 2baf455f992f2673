// TPixoranIO's public load and save entries: by type, by extension or by content, from files,
// streams and memory blocks, and the header-only reads. A load or save of a built-in type goes
// through the type's format row (pixoranio_formatrows.cpp) to its core or to an entry of its own;
// plug-in entries to the registry's callbacks.
#include <memory>
#include <string>

#include "core/hypxutils.h"
#include "core/hypxutils_streams.h"
#include "core/hypxutils_text.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps_mask.h"
#include "io/pixoranio.h"
#include "io/pixoranio_formats.h"
#include "io/pixoranio_formats_impl.h"
#include "io/pixoranio_sniff.h"
#include "platform/rtl/SysUtils.h"

namespace {

using IO = TPixoranIO;

// Before a plug-in load: nothing of the previous file stays in the parameters.
void ForgetLoadedFile(TIOParams* Params) {
  Params->ClearMetadata(0);
  Params->FileName.clear();
  Params->FileType = pxftUnknown;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Loads

bool TPixoranIO::LoadFromFile(const std::string& FileName, TPXFileType FileType) {
  // Without a bitmap the call ends here, before FAborting or DoFinishWork; the other early
  // failures report the end of the work.
  if (!FBitmap) return false;
  if (FileName.empty()) {
    FAborting = true;
    DoFinishWork();
    return false;
  }
  // Addresses leave before any type detection, and the FileType asked for is not passed on.
  if (URLKindW(FileName) != 0) return LoadFromURL(FileName);
  TPXFileType type = FileType;
  if (type == pxftUnknown) {
    type = FindFileFormat(FileName, 0);
    if (type == pxftUnknown) {
      FAborting = true;
      DoFinishWork();
      return false;
    }
  }
  if (type != pxftPXN) CheckBitmap();
  // Whether the member hands its work to a worker (it then answers at once).
  const bool async = IsAsync();
  const auto unavailable = [&] {
    FAborting = true;
    DoFinishWork();
    return false;
  };
  if (type == pxftAVI) return LoadVideoFrame(FileName, FileType, type);
  // A registered reader takes over SVG loading, pxftMagickSVG before pxftPluginSVG. With neither,
  // the type stays pxftSVG, whose row only saves, so LoadBuiltIn ends the load as aborted.
  if (type == pxftSVG) {
    if (FileFormatByType(pxftMagickSVG)) type = pxftMagickSVG;
    else if (FileFormatByType(pxftPluginSVG)) type = pxftPluginSVG;
  }
  TPXFileFormatInfo* entry = FileFormatByType(type);
  if (!entry && ExtensionInFilter(ExtractFileExtLower(FileName, true), "*.MPE;*.MPG;*.MPEG;*.WMV"))
    return LoadVideoFrame(FileName, FileType, type);
  if (!entry) return unavailable();

  if (entry->InternalFormat) return LoadBuiltIn(IOFormatRow(type), nullptr, &FileName, async);

  // A plug-in format.
  if (!entry->ReadFunction) {
    FAborting = true;
    ForgetLoadedFile(GetParams());
    DoFinishWork();
    return false;
  }
  // The worker runs this same method with the type as it was asked for, not the one resolved
  // above, so detection is repeated there. The false returned here says only that no picture is
  // loaded yet.
  if (async) {
    StartIOThread(static_cast<TPXIOFileTypeBoolFunc>(&TPixoranIO::LoadFromFile), FileName, FileType);
    return false;
  }
  TPXIOOperation operation(this);
  // Stays true until ReadWithPlugin has opened the file, so a failed open ends as an aborted load.
  FAborting = true;
  ForgetLoadedFile(GetParams());
  return ReadWithPlugin(entry, nullptr, FileName);
}

// Reads one frame, the one at ImageIndex, and records FileName and FileType only after success.
// The AVI branch relies on LoadFromAVI to report the end of the work once the file is open; the
// other branch calls DoFinishWork itself, after closing the file.
bool TPixoranIO::LoadVideoFrame(const std::string& FileName, TPXFileType FileType, TPXFileType Type) {
  // The whole read (open, frame, close) runs on the worker: the file must stay open for it.
  if (IsAsync()) {
    StartIOThread(static_cast<TPXIOFileTypeBoolFunc>(&TPixoranIO::LoadFromFile), FileName, FileType);
    return false;
  }
  TPXIOOperation operation(this);
  TIOParams* p = GetParams();
  const int32_t index = p->ImageIndex;
  if (Type == pxftAVI) {
    OpenAVIFile(FileName);
    if (FAborting) {
      DoFinishWork();
      return false;
    }
    const bool result = LoadFromAVI(index);  // reports the end of the work
    CloseAVIFile();
    if (result) {
      p->FileName = FileName;
      p->FileType = pxftAVI;
    }
    return result;
  }
  OpenMediaFile(FileName);
  if (FAborting) {
    DoFinishWork();
    return false;
  }
  bool result = false;
  // An exception must not leave the media file open or the work unreported, so both are settled
  // before it travels on.
  try {
    result = LoadFromMediaFile(index);
  } catch (...) {
    CloseMediaFile();
    FAborting = true;
    DoFinishWork();
    throw;
  }
  CloseMediaFile();
  if (result) {
    p->FileName = FileName;
    p->FileType = ExtractFileExtLower(FileName, true) == ".wmv" ? pxftWMV : pxftMPEG;
  }
  FAborting = !result;
  DoFinishWork();
  return result;
}

// Tries the type the name suggests, then, if allowed, the type the content shows. A PNG file named
// photo.jpg first fails as JPEG, is then found to be PNG and loads on the second attempt. The
// content is not tried again when it gives the same type as the name.
bool TPixoranIO::LoadFromFileByExtension(const std::string& FileName, bool RetryWithContent) {
  FAborting = true;
  bool result = false;
  if (URLKindW(FileName) != 0) return LoadFromURL(FileName);
  const TPXFileType byName = ExtractFileExtLower(FileName, true) == ".avi" ? pxftAVI : FileTypeFromFileName(FileName);
  if (byName != pxftUnknown) result = LoadFromFile(FileName, byName);
  TPXFileType byContent = pxftUnknown;
  if (!result && RetryWithContent) {
    byContent = FindFileFormat(FileName, 0);
    // Content of no known type gives nothing to retry with (the failed load has reported).
    if (byContent != pxftUnknown && byContent != byName) result = LoadFromFile(FileName, byContent);
  }
  // True only when neither attempt called LoadFromFile, which reports its own end; without this
  // call such a load would finish silently.
  if (byName == pxftUnknown && (!RetryWithContent || byContent == pxftUnknown)) DoFinishWork();
  return result;
}

// An unknown type is not final here: LoadFromFile takes it as a request to detect again, passing 0
// instead of 2.
bool TPixoranIO::LoadFromFileAuto(const std::string& FileName) {
  return LoadFromFile(FileName, FindFileFormat(FileName, 2));
}

bool TPixoranIO::LoadFromFileFormat(const std::string& FileName, TPXFileType FileType) {
  FAborting = true;
  // LoadFromFile would detect an unknown type; this entry refuses it, so the caller has to name
  // one.
  if (FileType == pxftUnknown) {
    DoFinishWork();
    return false;
  }
  return LoadFromFile(FileName, FileType);
}

bool TPixoranIO::LoadFromStream(TStream* Stream, TPXFileType FileType) {
  TPXFileType type = FileType;
  if (Stream && type == pxftUnknown) type = FindStreamFormat(Stream);  // restores the position
  if (type != pxftPXN) CheckBitmap();
  const auto unavailable = [&] {
    FAborting = true;
    DoFinishWork();
    return false;
  };
  if (!Stream) return unavailable();
  const bool async = IsAsync();
  TPXFileFormatInfo* entry = FileFormatByType(type);
  if (!entry) return unavailable();

  if (entry->InternalFormat) return LoadBuiltIn(IOFormatRow(type), Stream, nullptr, async);

  // A plug-in format.
  if (async) {
    // The stream pointer itself goes to the worker, so the stream has to outlive this call. The
    // true returned next means handed over, not loaded, whereas LoadFromFile answers false at the
    // same point.
    StartIOThread(static_cast<TPXIOStreamTypeBoolFunc>(&TPixoranIO::LoadFromStream), Stream, FileType);
    return true;
  }
  TPXIOOperation operation(this);
  // Cleared before the reader is looked for, so an entry that cannot read still leaves no earlier
  // file name or type behind.
  ForgetLoadedFile(GetParams());
  if (!entry->ReadFunction) return unavailable();
  FAborting = false;
  return ReadWithPlugin(entry, Stream, std::string());
}

// Picks the reader in a fixed order: the row's core, then its own file or stream entry, then
// failure. pxftBMPRAW has a core but FromFiles is false, so a stream reaches LoadByRow while a
// file name falls through to the aborted end.
bool TPixoranIO::LoadBuiltIn(const TPXIOFormatRow& Row, TStream* Stream, const std::string* FileName, bool Async) {
  if (Row.Core && (Stream || Row.FromFiles)) {
    const int32_t result = LoadByRow(Row, Stream, FileName);
    // The page-counting loads succeed when not aborted (or handed over).
    return Row.CountResult ? Async || !FAborting : result > 0;
  }
  if (FileName && Row.OwnFile) return Row.OwnFile(*this, *FileName, Row.Type);
  if (!FileName && Row.OwnStream) return Row.OwnStream(*this, Stream, Row.Type);
  // A built-in entry without a reader of its own cannot read.
  FAborting = true;
  DoFinishWork();
  return false;
}

// Shared by the file and stream loads; a null Stream means FileName is to be opened. The caller
// sets FAborting first: true for a file, cleared here once it is open, and false for a stream. The
// outer try reports the end of the work on failure, the inner one first brings the attached view
// up to date.
bool TPixoranIO::ReadWithPlugin(const TPXFileFormatInfo* Entry, TStream* Stream, const std::string& FileName) {
  TIOParams* p = GetParams();
  TPXProgressRecord progress;
  InitProgress(progress);
  try {
    if (!PrepareBitmap({})) {
      FAborting = true;
      DoFinishWork();
      return false;
    }
    std::unique_ptr<TPXWideFileStream> file;
    if (!Stream) {
      file = std::make_unique<TPXWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
      FAborting = false;
      p->FileName = FileName;
    }
    p->FileType = Entry->FileType;
    try {
      Entry->ReadFunction(Stream ? Stream : file.get(), FBitmap);
      if (FAutoAdjustDPI) AdjustDPI();
    } catch (...) {
      // The reader may have changed part of the bitmap before it threw, so the view is refreshed
      // and the modified flag cleared just as after success.
      FAborting = true;
      UpdateAttached();
      ClearModified(false);
      throw;
    }
    UpdateAttached();
    ClearModified(false);
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return !FAborting;
}

bool TPixoranIO::LoadFromStreamFormat(TStream* Stream, TPXFileType FileType) { return LoadFromStream(Stream, FileType); }

bool TPixoranIO::LoadFromBuffer(const void* Buffer, int32_t BufferSize, TPXFileType FileType) {
  if (!Buffer || BufferSize <= 0) {
    FAborting = true;
    DoFinishWork();
    return false;
  }
  // The memory stream lives only for this call: the load runs here, never on a worker.
  TPXIOOperation operation(this);
  TPXMemStream stream(Buffer, BufferSize);
  return LoadFromStream(&stream, FileType);
}

// ---------------------------------------------------------------------------------------------
// Header-only reads

bool TPixoranIO::ReadParams(const std::string& FileName, TStream* Stream, TPXFileType FileType) {
  // Fills the parameters from a file, or from Stream when it is not null, without changing the
  // working bitmap. It has no hand-over to a worker, so callers may pass a stream that lives only
  // for the call.
  TPXIOOperation operation(this);
  TIOParams* p = GetParams();
  bool result = true;
  TPXFileType type = FileType;
  if (type == pxftUnknown) {
    try {
      // A failure while detecting, such as a file that cannot be opened, counts as an unknown type
      // instead of reaching the caller.
      type = Stream ? FindStreamFormat(Stream) : FindFileFormat(FileName, 2);
    } catch (...) {
      type = pxftUnknown;
    }
    if (type == pxftUnknown) {
      p->FileType = pxftUnknown;
      FAborting = true;
      DoFinishWork();
      return false;
    }
  }
  p->FileType = type;
  p->ClearMetadata(0);
  FAborting = true;
  TPXProgressRecord progress;
  ResetProgressRecordSafe(&FAborting, false, progress);
  try {
    std::unique_ptr<TPXWideFileStream> file;
    if (!Stream) file = std::make_unique<TPXWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
    const TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
    TPXBufferedReadStream buffered(Stream ? Stream : file.get(), 8192, s && s->FStreamRelativeOrigin != 0);
    FAborting = false;
    // Readers run in preview mode on a scratch picture: the working bitmap keeps its pixels.
    TPXBitmap scratch;
    std::unique_ptr<TPXMask> mask;
    const TPXFormatRow* row = FormatRow(type);
    const TPXFileFormatInfo* entry = FileFormatByType(type);
    // The order matters: metafiles, layers files and PSD have header readers of their own and must
    // be caught before the general row. PSD falls back to the row's decoder when no layered one is
    // installed.
    if (type == pxftWMF || type == pxftEMF) {
      result = ReadMetafileHeader(&buffered);
    } else if (type == pxftPXN) {
      result = ReadLayersHeaderToParams(&buffered);
    } else if (type == pxftPSD && PsdLayeredCoders().Decode) {
      PsdLayeredCoders().Decode(&buffered, nullptr, p, progress, nullptr);
    } else if (row && row->Decode) {
      const int32_t count = row->Decode(&buffered, &scratch, p, progress, true, mask);
      // For these two types the decoder's result is a page count, kept only when positive and not
      // aborted.
      if ((type == pxftTIFF || type == pxftGIF) && count > 0 && !FAborting) p->SetImageCount(count);
    } else if (entry && !entry->InternalFormat && entry->ReadFunction) {
      // A plug-in reader gets no preview flag; the scratch picture alone keeps its pixels out of
      // the working bitmap.
      entry->ReadFunction(&buffered, &scratch);
    } else {
      result = false;  // no reader for the type
    }
  } catch (const Exception& e) {
    // The companion library's message reaches the caller (after the one OnFinishWork), so that
    // it can tell the user what is missing; any other failure is a failed read.
    if (e.Message() == CompanionLibraryMessage()) {
      p->FileType = pxftUnknown;
      DoFinishWork();
      throw;
    }
    p->FileType = pxftUnknown;
    result = false;
  } catch (...) {
    p->FileType = pxftUnknown;
    result = false;
  }
  // Brings the two failure signs together: a false result sets FAborting, and a decoder that
  // aborted without throwing turns the result false and the type unknown.
  if (!result) FAborting = true;
  if (FAborting) {
    p->FileType = pxftUnknown;
    result = false;
  }
  // The name is recorded even when the read failed, with FileType unknown. A stream read keeps the
  // earlier name.
  if (!Stream) p->FileName = FileName;
  DoFinishWork();
  return result;
}

bool TPixoranIO::ParamsFromFile(const std::string& FileName, TPXFileType FileType) {
  return ReadParams(FileName, nullptr, FileType);
}

bool TPixoranIO::ParamsFromFileFormat(const std::string& FileName, TPXFileType FileType) {
  return ReadParams(FileName, nullptr, FileType);
}

bool TPixoranIO::ParamsFromFileByExtension(const std::string& FileName, bool UseExtension) {
  // An extension of no known type also gives pxftUnknown, so ReadParams then goes by the content.
  return ReadParams(FileName, nullptr, UseExtension ? FileTypeFromFileName(FileName) : pxftUnknown);
}

bool TPixoranIO::ParamsFromStream(TStream* Stream, TPXFileType FileType) {
  // ReadParams takes a null stream as a request to open a file, so null has to be stopped here.
  if (!Stream) {
    FAborting = true;
    DoFinishWork();
    return false;
  }
  return ReadParams(std::string(), Stream, FileType);
}

bool TPixoranIO::ParamsFromStreamFormat(TStream* Stream, TPXFileType FileType) { return ParamsFromStream(Stream, FileType); }

bool TPixoranIO::ParamsFromBuffer(const void* Buffer, int32_t BufferSize, TPXFileType FileType) {
  if (!Buffer || BufferSize <= 0) {
    FAborting = true;
    DoFinishWork();
    return false;
  }
  TPXMemStream stream(Buffer, BufferSize);
  return ParamsFromStream(&stream, FileType);
}

// ---------------------------------------------------------------------------------------------
// Saves

void TPixoranIO::SaveToFile(const std::string& FileName, TPXFileType FileType) {
  if (FileName.empty()) return;
  const TPXFileType type = FileType > 0 ? FileType : FileTypeForSaving(FileName, false);
  // The type as asked goes along with the row, so that SaveWithPlugin can tell a type named by the
  // caller from one taken from the file name.
  SaveByRow(IOFormatRow(type), nullptr, &FileName, FileType);
}

void TPixoranIO::SaveToStream(TStream* Stream, TPXFileType FileType) {
  // The type asked for wins, then the one held in the parameters, then JPEG. With pxftPNG in the
  // parameters, an unknown type writes PNG.
  TPXFileType type = FileType;
  if (type == pxftUnknown) type = GetParams()->FileType;
  if (type == pxftUnknown) type = pxftJPEG;
  SaveByRow(IOFormatRow(type), Stream, nullptr, FileType);
}

void TPixoranIO::SaveByRow(const TPXIOFormatRow& Row, TStream* Stream, const std::string* FileName,
                           TPXFileType Asked) {
  if (Row.SaveNeedsBitmap) CheckBitmap();
  // An own writer that returns false has written nothing and lets the save go on. pxftPXV without
  // a vector view comes through this way and reaches the plug-in writer.
  if (FileName ? Row.OwnSaveFile && Row.OwnSaveFile(*this, *FileName, Row.Type)
               : Row.OwnSaveStream && Row.OwnSaveStream(*this, Stream, Row.Type))
    return;
  if (Row.SaveAs == pxftUnknown) {
    SaveWithPlugin(Row.Type, Asked, Stream, FileName);
    return;
  }
  // Runs before the hand-over, so direct and worker saves both find the option set; a name such as
  // big.psb turns on PSD_WriterOption.
  if (FileName && Row.NameSave) Row.NameSave(GetParams(), *FileName);
  if (IsAsync()) {
    if (FileName) Row.HandSaveFile(*this, *FileName, Row.Type);
    else Row.HandSaveStream(*this, Stream, Row.Type);
    return;
  }
  // SaveAs can differ from the row's type: pxftPluginPDF is written as pxftPDF.
  SaveNow(Row.SaveAs, Stream, FileName);
}

void TPixoranIO::SaveWithPlugin(TPXFileType Type, TPXFileType Asked, TStream* Stream, const std::string* FileName) {
  // A file saved by its extension takes the extension's entry.
  TPXFileFormatInfo* entry = FileName && Asked <= 0 ? FileFormatByExtension(ExtractFileExtLower(*FileName, true))
                                                    : FileFormatByType(Type);
  // A built-in entry reaching here has no writer of its own: nothing is written.
  if (!entry || !entry->WriteFunction || entry->InternalFormat || (!FileName && !Stream)) {
    FAborting = true;
    DoFinishWork();
    return;
  }
  if (IsAsync()) {
    // The worker re-enters the public save with Asked unchanged, so an entry chosen by extension
    // is chosen by extension again.
    if (FileName) StartIOThread(static_cast<TPXIOFileTypeProc>(&TPixoranIO::SaveToFile), *FileName, Asked);
    else StartIOThread(static_cast<TPXIOStreamTypeProc>(&TPixoranIO::SaveToStream), Stream, Asked);
    return;
  }
  TPXIOOperation operation(this);
  // A file counts as written once it replaced the target.
  FAborting = FileName != nullptr;
  TIOParams* p = GetParams();
  TPXProgressRecord progress;
  InitProgress(progress);
  try {
    if (!PrepareBitmap({})) {
      FAborting = true;
      DoFinishWork();
      return;
    }
    std::unique_ptr<TPXBitmap> converted;
    // The owner of any converted picture is declared outside the write, so the picture lives until
    // the writer is done.
    TPXBitmap* bitmap = PluginWriteBitmap(FBitmap, converted);
    if (FileName) {
      WriteFileSafely(*FileName, [&](TStream* File) {
        // Reached only once WriteFileSafely has a stream to offer; a failure before that leaves
        // FAborting true.
        FAborting = false;
        entry->WriteFunction(File, bitmap);
      });
      // The parameters take the new name and type only after a write that was not aborted. The
      // stream branch sets the type before writing and leaves FileName alone.
      if (!FAborting) {
        p->FileName = *FileName;
        p->FileType = entry->FileType;
      }
    } else {
      p->FileType = entry->FileType;
      entry->WriteFunction(Stream, bitmap);
    }
  } catch (...) {
    FAborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}
