/*
 * Holds two process-wide tables: the list of known formats, searched by type or extension and
 * turned into dialog filters, and the rows keyed by type through which decoders, encoders, content
 * tests and page counters are reached. The format list hangs on the settings object while the
 * entries are owned here, so both must be changed together. The rows live apart from the settings
 * and survive a rebuild of the list. RegisterFileFormats looks at the rows once to decide which
 * entries to add, so the imaging component's row has to be there before it runs. Page counting
 * sniffs a file's type first, then calls that type's row.
 */
#include "io/pixoranio_registry.h"

#include <algorithm>
#include <map>
#include <vector>

#include "core/hypxutils_streams.h"
#include "core/pxwords.h"
#include "io/pixoranio.h"
#include "io/pixoranio_sniff.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The entries themselves; the settings object's list holds the same pointers in registration
// order (it is the registry others see, this owns what it points at).
std::vector<std::unique_ptr<TPXFileFormatInfo>>& OwnedEntries() {
  // Built on first use, so a registration made from another unit's static initialiser still finds
  // a constructed container.
  static std::vector<std::unique_ptr<TPXFileFormatInfo>> entries;
  return entries;
}

std::map<TPXFileType, std::unique_ptr<TPXFormatRow>>& Rows() {
  static std::map<TPXFileType, std::unique_ptr<TPXFormatRow>> rows;
  return rows;
}

TPXLzwCoders& Coders() {
  static TPXLzwCoders coders;
  return coders;
}

// Null without a settings object, before RegisterFileFormats and after FreeFileFormats; callers
// treat that as an empty registry.
TList* RegistryList() {
  TPXPixoranGlobalSettings* s = GlobalSettingsAssigned();
  return s ? s->FFileFormats.get() : nullptr;
}

// The ";"-separated items of a list.
std::vector<std::string> SplitList(std::string_view text, char sep = ';') {
  std::vector<std::string> items;
  // Without this test an empty list would yield one empty item, and GetExtensionCount would answer
  // 1 for Raw Bitmap instead of 0. Otherwise n separators give n + 1 items, empty ones included:
  // "A;;B" gives "A", "" and "B".
  if (text.empty()) return items;
  size_t start = 0;
  while (true) {
    const size_t p = text.find(sep, start);
    items.emplace_back(text.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return items;
}

// Only the presence of these two matters to the lookups and filters: a std::function holding one
// tests true, which marks the format as readable or writable. Data is decoded and encoded through
// the format rows.
void DoNothingRead(TStream*, TPXBitmap*) {}
void DoNothingWrite(TStream*, TPXBitmap*) {}
// Lets the sniffer's loop over the entries pass each built-in one by, so only entries with a test
// of their own can claim a stream there.
bool AnswerFalse(TStream*, TPXFileType) { return false; }

struct TBuiltIn {
  TPXFileType Type;
  const char* FullName;
  const char* Extensions;
  const char* Suitable;
  // The dialog page bits as plain numbers: 8 is 1 << 3, the TIFF page, and 512 is 1 << 9, shared
  // by both JPEG 2000 entries. 0 names no page.
  TPXPreviewsPages Pages;
  bool Read;
  bool Write;
};

// The built-in entries in registration order; HD Photo, DDS, HEIF, WebP and the catch-all entry
// are the imaging component's, registered while it is available (its catch-all row exists).
constexpr TBuiltIn kBuiltIns[] = {
    {pxftTIFF, "TIFF Image", "TIF;TIFF;FAX;G3N;G3F;XIF", "tiff", 8, true, true},
    {pxftGIF, "GIF Image", "GIF", "gif", 16, true, true},
    {pxftJPEG, "JPEG Image", "JPG;JPEG;JPE;JIF", "jpeg", 4, true, true},
    {pxftPCX, "PaintBrush", "PCX", "pcx", 64, true, true},
    {pxftBMP, "Windows Bitmap", "BMP;DIB;RLE", "bmp", 32, true, true},
    {pxftBMPRAW, "Raw Bitmap", "", "", 0, true, true},
    {pxftICO, "Windows Icon", "ICO", "ico", 0, true, true},
    {pxftCUR, "Windows Cursor", "CUR", "cur", 0, true, false},
    {pxftPNG, "Portable Network Graphics", "PNG", "png", 128, true, true},
    {pxftDICOM, "DICOM Medical Image", "DCM;DIC;DICOM;V2", "dicom", 0, true, true},
    {pxftWMF, "Windows Metafile", "WMF", "wmf", 0, true, false},
    {pxftEMF, "Enhanced Windows Metafile", "EMF", "emf", 0, true, false},
    {pxftTGA, "Targa Image", "TGA;TARGA;VDA;ICB;VST;PIX", "targa", 256, true, true},
    {pxftPXM, "Portable Pixmap, Graymap, Bitmap", "PXM;PPM;PGM;PBM", "pxm", 0, true, true},
    {pxftWBMP, "Wireless Bitmap", "WBMP", "wbmp", 0, true, true},
    {pxftJP2, "JPEG2000", "JP2", "jp2", 512, true, true},
    {pxftJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", "j2k", 512, true, true},
    {pxftPS, "PostScript", "PS;EPS", "eps", 0, false, true},
    {pxftPDF, "Adobe PDF", "PDF", "pdf", 0, false, true},
    {pxftDCX, "Multipage PCX", "DCX", "dcx", 0, true, true},
    {pxftRAW, "Camera Raw Image",
     "CRW;CR2;DNG;NEF;RAW;RAF;X3F;ORF;SRF;MRW;DCR;BAY;PEF;SR2;ARW;KDC;MEF;3FR;K25;ERF;CAM;CS1;DC2;DCS;FFF;MDC;MOS;"
     "NRW;PTX;RDC;RW2;RWL;IIQ;SRW",
     "raw", 0, true, false},
    {pxftPSD, "Photoshop PSD", "PSD;PSB", "psd", 0, true, true},
    {pxftPXV, "Vectorial Objects", "PXV", "pxv", 0, true, true},
    {pxftALL, "Layers and Objects", "ALL", "all", 0, true, true},
    {pxftPXN, "Pixoran Layers", "PXN;PIXORAN;LYR", "pxn", 0, true, true},
    {pxftHDP, "Microsoft HD Photo", "WDP;HDP;JXR", "wdp", 0, true, true},
    {pxftSVG, "Scalable Vector Graphics", "SVG", "svg", 0, false, true},
    {pxftDDS, "DirectDraw Surface", "DDS", "dds", 0, true, true},
    {pxftHEIF, "High Efficiency Image File", "HEIC;HEIF;HEICS;AVCS;HEIFS", "heif", 0, true, false},
    {pxftWEBP, "WebP", "WEBP", "webp", 0, true, false},
    {pxftWIC, "Other Windows Images", "", "wic", 0, true, false},
};

// Rebuilds the imaging component's entry's list from the settings' patterns: every character
// but "*" and "." kept, upper-cased.
void RefreshWicExtensions(TPXFileFormatInfo* info) {
  // The lookups call this on whatever entry they hold, so other types must pass through untouched.
  // Rebuilding at each lookup makes a changed setting show at once; "*.abc;*.de" becomes "ABC;DE",
  // the separators surviving.
  if (!info || info->FileType != pxftWIC) return;
  TPXPixoranGlobalSettings* s = GlobalSettingsAssigned();
  if (!s) return;
  std::string list;
  for (char c : s->FWICExtensions)
    if (c != '*' && c != '.') list += c;
  info->Extensions = UpperCase(list);
}

// Gives the form in which extensions are compared: ".JPG" and "jpg" both become "jpg". Just one
// dot goes, so "..jpg" keeps its second.
std::string StripDot(std::string_view ext) {
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  return LowerCase(ext);
}

}  // namespace

TPXFileFormatInfo* TPXFileFormatInfo::Register(std::unique_ptr<TPXFileFormatInfo> Info) {
  TList* list = RegistryList();
  if (!Info || !list) return nullptr;
  if (Info->SuitableExtension.empty()) {
    // Without a ";" find answers npos and substr takes the whole list; "TIF;TIFF" gives "tif".
    const size_t p = Info->Extensions.find(';');
    Info->SuitableExtension = LowerCase(Info->Extensions.substr(0, p));
  }
  // Taken before the move, which leaves Info empty. The pointer stays good when the vector grows,
  // since only the owning pointers move, not the entries. Nothing checks for a type already
  // present: a second entry is appended and the lookups keep finding the first.
  TPXFileFormatInfo* raw = Info.get();
  OwnedEntries().push_back(std::move(Info));
  list->Add(raw);
  return raw;
}

void RegisterFileFormats() {
  FreeFileFormats();
  // Has to precede the loop, because Register drops an entry when there is no list to add it to.
  GlobalSettingsInstance()->FFileFormats = std::make_unique<TList>();
  // The imaging component is available when its catch-all row has been registered.
  const bool imaging = FormatRow(pxftWIC) != nullptr;
  for (const TBuiltIn& b : kBuiltIns) {
    const bool imagingEntry = b.Type == pxftHDP || b.Type == pxftDDS || b.Type == pxftHEIF ||
                              b.Type == pxftWEBP || b.Type == pxftWIC;
    // The row was looked up once above, so an imaging component that registers later gets its
    // entries only when this function runs again.
    if (imagingEntry && !imaging) continue;
    auto info = std::make_unique<TPXFileFormatInfo>();
    info->FileType = b.Type;
    info->FullName = b.FullName;
    info->Extensions = b.Extensions;
    info->SuitableExtension = b.Suitable;
    info->InternalFormat = true;
    info->DialogPage = b.Pages;
    // A callback left unset stays an empty std::function, which the filters and
    // IsLoadableExtension read as "cannot".
    if (b.Read) info->ReadFunction = &DoNothingRead;
    if (b.Write) info->WriteFunction = &DoNothingWrite;
    info->TryFunction = &AnswerFalse;
    TPXFileFormatInfo::Register(std::move(info));
  }
}

void UnregisterFileFormat(TPXFileType FileType) {
  TList* list = RegistryList();
  auto& owned = OwnedEntries();
  for (auto it = owned.begin(); it != owned.end(); ++it) {
    if ((*it)->FileType != FileType) continue;
    // The list must let go before erase frees the entry, or it would keep a dangling pointer. Only
    // the first entry of the type goes; a duplicate behind it then becomes the one found.
    if (list) list->Remove(it->get());
    owned.erase(it);
    // Leaving at once also keeps the loop from advancing an iterator that erase has invalidated.
    return;
  }
}

void FreeFileFormats() {
  // The list goes first, so it never holds pointers to freed entries. Pointers callers got from
  // the lookups are dead after the next line.
  if (TPXPixoranGlobalSettings* s = GlobalSettingsAssigned()) s->FFileFormats.reset();
  OwnedEntries().clear();
}

int32_t FileFormatCount() {
  TList* list = RegistryList();
  return list ? list->Count() : 0;
}

TPXFileFormatInfo* FileFormatAt(int32_t Index) {
  TList* list = RegistryList();
  if (!list || Index < 0 || Index >= list->Count()) return nullptr;
  return static_cast<TPXFileFormatInfo*>(list->Get(Index));
}

TPXFileFormatInfo* FileFormatByType(TPXFileType FileType) {
  if (FileType == pxftUnknown) return nullptr;
  const int32_t n = FileFormatCount();
  for (int32_t i = 0; i < n; ++i) {
    TPXFileFormatInfo* info = FileFormatAt(i);
    if (info->FileType == FileType) {
      RefreshWicExtensions(info);
      return info;
    }
  }
  return nullptr;
}

TPXFileFormatInfo* FileFormatByExtension(std::string_view Ext) {
  const std::string e = StripDot(Ext);
  // A file name without extension stops here, before it could match an empty item in some entry's
  // list.
  if (e.empty()) return nullptr;
  const int32_t n = FileFormatCount();
  for (int32_t i = 0; i < n; ++i) {
    TPXFileFormatInfo* info = FileFormatAt(i);
    RefreshWicExtensions(info);
    // Entries are tried in registration order, so when two share an extension the earlier one
    // wins.
    for (const std::string& item : SplitList(info->Extensions))
      if (LowerCase(item) == e) return info;
  }
  return nullptr;
}

int32_t GetExtensionCount(TPXFileType FileType) {
  TPXFileFormatInfo* info = FileFormatByType(FileType);
  return info ? static_cast<int32_t>(SplitList(info->Extensions).size()) : 0;
}

std::string GetExtensionOfType(TPXFileType FileType, int32_t Index) {
  TPXFileFormatInfo* info = FileFormatByType(FileType);
  if (!info || Index < 0) return {};
  const auto items = SplitList(info->Extensions);
  // Items keep the case of the list: for TIFF, index 1 gives "TIFF", and index 6 is past its six
  // items and gives "".
  return static_cast<size_t>(Index) < items.size() ? items[static_cast<size_t>(Index)] : std::string();
}

TPXFileType FileTypeFromExtension(std::string_view Ext) {
  // The registry is asked first, so an entry that claims a video extension overrides the fixed
  // answers below.
  if (TPXFileFormatInfo* info = FileFormatByExtension(Ext)) return info->FileType;
  const std::string e = StripDot(Ext);
  if (e == "mpe" || e == "mpg" || e == "mpeg") return pxftMPEG;
  if (e == "wmv") return pxftWMV;
  return pxftUnknown;
}

TPXFileType FileTypeFromFileName(std::string_view FileName) { return FileTypeFromExtension(ExtractFileExt(FileName)); }

bool IsLoadableExtension(std::string_view FileName, bool VideoAnswer) {
  const std::string e = StripDot(ExtractFileExt(FileName));
  // Tested before the registry, so for these extensions the caller's answer holds even if an entry
  // claims them.
  if (e == "avi" || e == "mpe" || e == "mpg" || e == "mpeg" || e == "wmv") return VideoAnswer;
  TPXFileFormatInfo* info = FileFormatByExtension(e);
  return info && info->ReadFunction;
}

void UpdateGifFormatAbilities() {
  TPXFileFormatInfo* gif = FileFormatByType(pxftGIF);
  if (!gif) return;
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  // Assigned anew on each call, and BuildDialogFilter calls this every time, so callbacks set on
  // the GIF entry elsewhere do not last. Both arms name the std::function type to give the
  // conditional one common type; the empty arm takes the ability away.
  gif->ReadFunction = s->FGIFLZWDecompress ? TPXReadFormatProc(&DoNothingRead) : TPXReadFormatProc();
  gif->WriteFunction = s->FGIFLZWCompress ? TPXWriteFormatProc(&DoNothingWrite) : TPXWriteFormatProc();
}

bool FileTypeIsMultiPage(TPXFileType FileType) {
  switch (FileType) {
    case pxftTIFF: case pxftGIF: case pxftICO: case pxftAVI: case pxftPS: case pxftPDF: case pxftDCX:
    case pxftDICOM: case pxftPluginPDF:
      return true;
    default:
      return false;
  }
}

std::string BuildDialogFilter(bool ForSaving, TPXShowFormats ShowFormats, TPXFileType DefaultType,
                              std::string_view ExtraFilter, bool MultiImageTarget) {
  // Must run before entries are added, since addEntry judges GIF by these callbacks.
  UpdateGifFormatAbilities();
  // Each piece added to filter starts with "|" and each piece added to allExts ends with ";"; the
  // returns below rely on that when they trim or join. defaultEntry is kept without the leading
  // bar.
  std::string filter, allExts, defaultEntry;

  auto addEntry = [&](TPXFileFormatInfo* info) {
    if (!info) return;
    RefreshWicExtensions(info);
    // An entry without extensions, such as Raw Bitmap, has no pattern to offer.
    if (info->Extensions.empty()) return;
    const bool takes = ForSaving ? (info->WriteFunction && (!MultiImageTarget || FileTypeIsMultiPage(info->FileType)))
                                 : static_cast<bool>(info->ReadFunction);
    if (!takes) return;
    std::string patterns;
    for (const std::string& ext : SplitList(info->Extensions)) {
      const std::string pattern = "*." + LowerCase(ext);
      if (!patterns.empty()) patterns += ';';
      patterns += pattern;
      allExts += pattern + ';';
    }
    // Only the visible text is shortened for camera raw; the pattern part after the bar still
    // carries the full list.
    const std::string shown = info->FileType == pxftRAW ? "*.cr2;*.crw;*.dng;*.nef;*.raw;*.orf;*.nrw..." : patterns;
    // For PNG this gives "|Portable Network Graphics (*.png)|*.png".
    const std::string text = "|" + info->FullName + " (" + shown + ")|" + patterns;
    // JPEG is put in front of what has been gathered so far, except where the layer formats are to
    // lead.
    if (info->FileType == pxftJPEG && ShowFormats != pxsfLayerFormatsPriority)
      filter = text + filter;
    else
      filter += text;
    if (info->FileType == DefaultType) defaultEntry = text.substr(1);
  };

  const bool layersFirst = ShowFormats == pxsfLayerFormatsOnly || ShowFormats == pxsfLayerFormatsPriority;
  if (layersFirst)
    for (TPXFileType t : {pxftPXN, pxftPSD, pxftSVG, pxftPDF}) addEntry(FileFormatByType(t));

  if (ShowFormats == pxsfImagesAndVideos || ShowFormats == pxsfImagesOnly || ShowFormats == pxsfAllOnly ||
      ShowFormats == pxsfLayerFormatsPriority) {
    const int32_t n = FileFormatCount();
    for (int32_t i = 0; i < n; ++i) {
      TPXFileFormatInfo* info = FileFormatAt(i);
      const TPXFileType t = info->FileType;
      // These four were already added above and would otherwise be listed twice.
      if (ShowFormats == pxsfLayerFormatsPriority && (t == pxftPDF || t == pxftPSD || t == pxftPXN || t == pxftSVG))
        continue;
      addEntry(info);
    }
  }

  if (ShowFormats == pxsfImagesAndVideos || ShowFormats == pxsfVideosOnly || ShowFormats == pxsfAllOnly) {
    auto addVideo = [&](const std::string& exts, const std::string& text, TPXFileType type) {
      allExts += exts;
      filter += text;
      if (DefaultType == type) defaultEntry = text.substr(1);
    };
    addVideo("*.avi;", "|" + GetLanguageWord(123) + " (*.avi)|*.avi", pxftAVI);
    // When saving, AVI is the only video offered.
    if (!ForSaving) {
      addVideo("*.mpeg;*.mpg;", "|MPEG Video (*.mpeg;*.mpg)|*.mpeg;*.mpg", pxftMPEG);
      addVideo("*.wmv;", "|Windows Media Video (*.wmv)|*.wmv", pxftWMV);
    }
  }

  const std::string extra = Trim(ExtraFilter);
  if (!extra.empty()) {
    filter += "|" + extra;
    if (!defaultEntry.empty()) defaultEntry += "|" + extra;
    const auto parts = SplitList(extra, '|');
    std::string patterns;
    // The extra filter alternates names and patterns, so the patterns sit at odd indices:
    // "A|*.a|B|*.b" yields "*.a;*.b". Text without a bar yields none.
    for (size_t i = 1; i < parts.size(); i += 2) {
      if (!patterns.empty()) patterns += ';';
      patterns += parts[i];
    }
    if (!patterns.empty()) allExts += patterns + ';';
  }

  if (ForSaving) {
    // A default type that made it into the list narrows the save filter to that entry, plus the
    // extra one.
    if (!defaultEntry.empty()) return defaultEntry;
    // The empty case is kept apart because substr(1) on an empty string throws.
    return filter.empty() ? filter : filter.substr(1);
  }
  std::string allPictures;
  if (ShowFormats != pxsfAllOnly) {
    // Drops the trailing ";" left by the last addition.
    if (!allExts.empty()) allExts.pop_back();
    allPictures = GetLanguageWord(129) + " (*.jpeg;*.jpg;*.gif;*.bmp;*.tiff...)|" + allExts + "|";
  }
  const std::string allFiles = GetLanguageWord(130) + " (*.*)|*.*";
  // With a default entry the other formats are not listed one by one; their patterns are still
  // reached through the combined entry, where there is one.
  if (!defaultEntry.empty()) return defaultEntry + "|" + allPictures + allFiles;
  // filter brings its own leading bar, so it joins on directly.
  return allPictures + allFiles + filter;
}

// ---------------------------------------------------------------------------------------------
// Page counts

namespace {

// The counter of Type's row on the named file; the open raises as the stream does.
int32_t CountPagesOfFile(std::string_view FileName, TPXFileType Type) {
  // Opened before the row is looked up, so an unreadable file raises even for a type that has no
  // counter.
  TPXWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  const TPXFormatRow* row = FormatRow(Type);
  if (!row || !row->PageCount) return 0;
  // A counter that answers a negative number counts as no pages.
  return std::max(0, row->PageCount(&file));
}

}  // namespace

int32_t GetTiffPageCountOfFile(std::string_view FileName) { return CountPagesOfFile(FileName, pxftTIFF); }
int32_t GetDcxPageCountOfFile(std::string_view FileName) { return CountPagesOfFile(FileName, pxftDCX); }
int32_t GetIcoImageCountOfFile(std::string_view FileName) { return CountPagesOfFile(FileName, pxftICO); }

int32_t GetGifFrameCountOfFile(std::string_view FileName) {
  try {
    return CountPagesOfFile(FileName, pxftGIF);
  } catch (...) {
    return 0;
  }
}

int32_t GetImageCountOfFile(std::string_view FileName) {
  // Mode 2 trusts the content and falls back to the extension only when the content is unknown. A
  // missing file comes back as pxftUnknown and so takes the video branch.
  switch (const TPXFileType type = FindFileFormat(FileName, 2)) {
    case pxftUnknown:
    case pxftAVI: {
      // Videos: the frame count a media-file reader finds (0 when it cannot open the file).
      auto io = std::make_unique<TPixoranIO>(nullptr);
      const int32_t count = io->OpenMediaFile(std::string(FileName));
      io->CloseMediaFile();
      return count;
    }
    case pxftTIFF:
      return GetTiffPageCountOfFile(FileName);
    case pxftGIF:
      return GetGifFrameCountOfFile(FileName);
    case pxftICO:
      return GetIcoImageCountOfFile(FileName);
    case pxftPDF:
    case pxftMagickPDF:
    case pxftPluginPDF:
      // All three PDF types share the counter in the pxftPDF row; the other two need none of their
      // own.
      return CountPagesOfFile(FileName, pxftPDF);
    case pxftDCX:
      return GetDcxPageCountOfFile(FileName);
    case pxftDICOM:
      return CountPagesOfFile(FileName, pxftDICOM);
    case pxftHDP:
    case pxftDDS:
    case pxftHEIF:
    case pxftWEBP:
    case pxftWIC:
      // The frames the imaging component reports; 0 when no provider reads the file.
      try {
        // Passes the sniffed type itself, so each imaging type needs its own row with a counter;
        // without one the answer is 0.
        return CountPagesOfFile(FileName, type);
      } catch (...) {
        return 0;
      }
    default:
      (void)type;
      return 1;
  }
}

// ---------------------------------------------------------------------------------------------
// Format table

void RegisterFormatRow(TPXFileType FileType, TPXFormatRow Row) {
  // Rules are not looked at: a row carrying only rules counts as empty and removes whatever was
  // registered.
  if (!Row.Decode && !Row.Encode && !Row.Signature && !Row.AltSignature && !Row.PageCount) {
    Rows().erase(FileType);
    return;
  }
  Rows()[FileType] = std::make_unique<TPXFormatRow>(std::move(Row));
}

void UnregisterFormatRow(TPXFileType FileType) { Rows().erase(FileType); }

void SetFormatSignature(TPXFileType FileType, TPXSignatureProc Test) {
  TPXFormatRow row;
  // Registering replaces the whole row, so the existing one is copied first to keep its decoder,
  // encoder, counter and rules.
  if (const TPXFormatRow* existing = FormatRow(FileType)) row = *existing;
  row.Signature = std::move(Test);
  RegisterFormatRow(FileType, std::move(row));
}

const TPXFormatRow* FormatRow(TPXFileType FileType) {
  auto& rows = Rows();
  // Uses find rather than the index operator, which would insert a null row for each type merely
  // asked about.
  const auto it = rows.find(FileType);
  return it == rows.end() ? nullptr : it->second.get();
}

// Asks the codec rows, whereas IsLoadableExtension asks the registry entry's callback; the two can
// differ for a type whose codec has not registered.
bool FormatCanRead(TPXFileType FileType) {
  const TPXFormatRow* row = FormatRow(FileType);
  return row && row->Decode;
}

bool FormatCanWrite(TPXFileType FileType) {
  const TPXFormatRow* row = FormatRow(FileType);
  return row && row->Encode;
}

// The parameter's trailing underscore keeps it from hiding the function Coders() called in the
// body.
void RegisterLzwCoders(const TPXLzwCoders& Coders_) { Coders() = Coders_; }
const TPXLzwCoders& RegisteredLzwCoders() { return Coders(); }
