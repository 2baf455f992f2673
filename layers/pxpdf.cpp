// PDF objects, values, the builder's bookkeeping and the file frame (header, objects,
// cross-reference table, trailer).
#include "layers/pxpdf.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/hypxutils.h"
#include "core/hypxutils_system.h"
#include "platform/rtl/SysUtils.h"

namespace {

void Put(TStream* Stream, std::string_view Text) {
  if (!Text.empty()) Stream->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

// Stream positions are written as 32-bit values, as the cross-reference table's ten digits hold.
int32_t PositionOf(TStream* Stream) {
  const int64_t p = Stream->Position();
  if (p < 0 || p > INT32_MAX) throw EPXException("PDF document too large");
  return static_cast<int32_t>(p);
}

// The unsigned loop variable matters: with a signed char, bytes from 128 up would be negative and
// pass as ASCII.
bool IsAscii(std::string_view Text) {
  for (unsigned char c : Text)
    if (c >= 128) return false;
  return true;
}

// Information strings: ASCII as it is, anything else as UTF-16BE with its byte-order mark.
std::string InfoStringBytes(const std::string& Text) {
  if (IsAscii(Text)) return Text;
  std::string out = "\xFE\xFF";
  // Each UTF-16 unit goes out high byte first, so "é" becomes FE FF 00 E9; a character beyond the
  // 16-bit range gives two units. The bytes are escaped afterwards like any others, and a PDF
  // reader undoes that before it decodes the text.
  for (char16_t c : Utf8ToUtf16(BytesToUtf8(Text))) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Values

std::string PdfRealText(double Value) {
  // PDF has no notation for infinity or NaN, so these are written as 0.
  if (!std::isfinite(Value)) Value = 0;
  char buf[64];
  // Whole numbers lose their decimals: 12.0 gives "12", and -0.0 gives "0" through the integer
  // cast. The 1e15 bound keeps that cast within int64_t. Other values get two decimals, 12.5
  // becoming "12.50", with a point whatever the locale.
  if (Value == std::trunc(Value) && std::fabs(Value) < 1e15) {
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(Value));
    return std::string(buf, r.ptr);
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

// Parentheses and backslashes would otherwise end or alter the literal string, and a reader would
// take a raw carriage return for a line feed. Other bytes pass unchanged, including zero and those
// from 128 up, which the UTF-16 information strings need.
std::string EscapePdfString(std::string_view Text) {
  std::string out;
  out.reserve(Text.size() + 8);
  for (char c : Text) {
    switch (c) {
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

std::string PdfNameText(std::string_view Name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "/";
  // Bytes outside 33..126 become # and two hex digits, so "A B" gives "/A#20B". They are read
  // unsigned so that the shift yields a valid index into kHex.
  for (unsigned char c : Name) {
    if (c < 33 || c > 126) {
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Utf8ToWinAnsi(std::string_view Text) {
  // Code points of Windows-1252's bytes 80h..9Fh (0 where the byte is unassigned).
  static constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  const std::u16string wide = Utf8ToUtf16(BytesToUtf8(Text));
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t c = wide[i];
    // Skipping the second half makes a surrogate pair cost one '?' and not two.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) ++i;  // a pair: outside the code page
    // In these two ranges the Windows-1252 byte equals the code point. The rest goes through
    // kHigh: U+2019 stands at index 18 and becomes 92h, and a character found nowhere becomes '?'.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    char byte = '?';
    for (int k = 0; k < 32; ++k)
      if (kHigh[k] != 0 && kHigh[k] == c) byte = static_cast<char>(0x80 + k);
    out += byte;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Objects

void TPXPDFRefObject::Write(TStream* Stream) {
  // Here, as in the other Write methods, Position is where the value itself begins. For registered
  // objects WriteObjects replaces it afterwards with the start of the "obj" line.
  Position = PositionOf(Stream);
  Put(Stream, std::to_string(FNumber) + " " + std::to_string(FGeneration) + " R");
}

void TPXPDFIntegerObject::Write(TStream* Stream) {
  Position = PositionOf(Stream);
  Put(Stream, std::to_string(Value));
}

void TPXPDFRealObject::Write(TStream* Stream) {
  Position = PositionOf(Stream);
  Put(Stream, PdfRealText(Value));
}

void TPXPDFBooleanObject::Write(TStream* Stream) {
  Position = PositionOf(Stream);
  Put(Stream, Value ? "true" : "false");
}

void TPXPDFStringObject::Write(TStream* Stream) {
  Position = PositionOf(Stream);
  Put(Stream, "(" + EscapePdfString(Text) + ")");
}

void TPXPDFNameObject::Write(TStream* Stream) {
  Position = PositionOf(Stream);
  Put(Stream, PdfNameText(Name));
}

// Element must not be null. The raw pointer is taken before ownership moves, because Write goes
// through Value whether or not the array owns the element. An object marked Shared is released,
// not deleted, and its owner must keep it alive as long as the array uses it.
void TPXPDFArrayObject::Add(std::unique_ptr<TPXPDFObject> Element) {
  TItem item;
  item.Value = Element.get();
  if (!Element->Shared) item.Owned = std::move(Element);
  else Element.release();  // a shared element belongs to its owner
  FItems.push_back(std::move(item));
}

// The array never deletes this element, whatever its Shared flag says.
void TPXPDFArrayObject::AddShared(TPXPDFObject* Element) { FItems.push_back(TItem{Element, nullptr}); }

void TPXPDFArrayObject::Write(TStream* Stream) {
  Position = PositionOf(Stream);
  Put(Stream, "[");
  for (auto& item : FItems) {
    item.Value->Write(Stream);
    Put(Stream, " ");
  }
  Put(Stream, "]");
}

void TPXPDFDictionaryObject::Add(std::string Key, std::unique_ptr<TPXPDFObject> Value) {
  Insert(Count(), std::move(Key), std::move(Value));
}

// Takes ownership without looking at Shared. Index is clamped, so a negative one inserts at the
// front and a large one appends. An existing entry with the same key is not looked for; Replace
// does that.
void TPXPDFDictionaryObject::Insert(int32_t Index, std::string Key, std::unique_ptr<TPXPDFObject> Value) {
  TItem item;
  item.Key = std::move(Key);
  item.Value = Value.get();
  item.Owned = std::move(Value);
  Index = std::clamp(Index, 0, Count());
  FItems.insert(FItems.begin() + Index, std::move(item));
}

void TPXPDFDictionaryObject::AddShared(std::string Key, TPXPDFObject* Value) {
  FItems.push_back(TItem{std::move(Key), Value, nullptr});
}

// The first entry with the key keeps its place, so the written order does not change. Its old
// value is destroyed if the dictionary owned it, which makes pointers obtained earlier from Find
// invalid. A missing key is appended.
void TPXPDFDictionaryObject::Replace(const std::string& Key, std::unique_ptr<TPXPDFObject> Value) {
  for (auto& item : FItems)
    if (item.Key == Key) {
      item.Value = Value.get();
      item.Owned = std::move(Value);
      return;
    }
  Add(Key, std::move(Value));
}

// The pointer is borrowed: it stays the property of the dictionary or of the shared value's owner.
// Null means the key is absent.
TPXPDFObject* TPXPDFDictionaryObject::Find(std::string_view Key) const {
  for (const auto& item : FItems)
    if (item.Key == Key) return item.Value;
  return nullptr;
}

void TPXPDFDictionaryObject::Write(TStream* Stream) {
  Position = PositionOf(Stream);
  Put(Stream, "<< ");
  for (auto& item : FItems) {
    // Keys are written as they are, without PdfNameText's escapes, so they must consist of plain
    // name characters.
    Put(Stream, "/" + item.Key + " ");
    item.Value->Write(Stream);
    Put(Stream, "\n");
  }
  Put(Stream, ">>");
}

// Length enters first and holds 0 until Write puts in the real size; Replace then leaves it at the
// front of the dictionary.
TPXPDFStreamObject::TPXPDFStreamObject() { FDictionary.Add("Length", std::make_unique<TPXPDFIntegerObject>(0)); }

// Delegates so that the Length entry exists here too.
TPXPDFStreamObject::TPXPDFStreamObject(const void* Buffer, int32_t Count) : TPXPDFStreamObject() {
  AppendData(Buffer, Count);
}

TPXPDFStreamObject::~TPXPDFStreamObject() = default;

void TPXPDFStreamObject::AppendData(const void* Buffer, int32_t Count) {
  if (Count <= 0) return;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  FData.insert(FData.end(), p, p + Count);
}

int64_t TPXPDFStreamObject::DataSize() const {
  return FTempFile ? FTempSize : static_cast<int64_t>(FData.size());
}

// Moves the collected bytes out of memory. Append everything before this call: once the temporary
// file exists, DataSize and Write go by the file alone. A second call does nothing.
void TPXPDFStreamObject::MoveToTempFile() {
  if (FTempFile) return;
  auto file = std::make_unique<TPXTemporaryFileStream>(MakeTempFileName("~pxpdf", "", ".tmp"));
  if (!FData.empty()) file->WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
  FTempSize = static_cast<int64_t>(FData.size());
  // Set only after the bytes are in the file, so that a failed write leaves the data in memory and
  // still in use.
  FTempFile = std::move(file);
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<uint8_t>().swap(FData);
}

void TPXPDFStreamObject::Write(TStream* Stream) {
  Position = PositionOf(Stream);
  const int64_t size = DataSize();
  if (size > INT32_MAX) throw EPXException("PDF document too large");
  // Done at write time because data may have been added since construction. Length counts the data
  // alone, not the line breaks around it.
  FDictionary.Replace("Length", std::make_unique<TPXPDFIntegerObject>(static_cast<int32_t>(size)));
  FDictionary.Write(Stream);
  Put(Stream, "\nstream\n");
  if (FTempFile) {
    // Filling the file left its position at the end. It is then copied in blocks of at most 65536
    // bytes: 150000 bytes go as 65536, 65536 and 18928.
    FTempFile->Seek(0, soBeginning);
    std::vector<uint8_t> buf(1 << 16);
    int64_t left = size;
    while (left > 0) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
      FTempFile->ReadBuffer(buf.data(), n);
      Stream->WriteBuffer(buf.data(), n);
      left -= n;
    }
  } else if (!FData.empty()) {
    Stream->WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
  }
  Put(Stream, "\nendstream");
}

// ---------------------------------------------------------------------------------------------
// Builder bookkeeping

const std::array<const char*, 14> StandardPdfFontNames = {
    "Times-Roman",      "Times-Bold",        "Times-Italic",          "Times-BoldItalic",
    "Helvetica",        "Helvetica-Bold",    "Helvetica-Oblique",     "Helvetica-BoldOblique",
    "Courier",          "Courier-Bold",      "Courier-Oblique",       "Courier-BoldOblique",
    "Symbol",           "ZapfDingbats"};

// The order of registration fixes the numbers: catalog 1, resources 2, information 3. The trailer
// names "/Root 1 0 R" literally, so the catalog must stay first.
TPXPDFBuilder::TPXPDFBuilder() {
  FCatalog = std::make_unique<TPXPDFDictionaryObject>();
  FCatalog->Add("Type", std::make_unique<TPXPDFNameObject>("Catalog"));
  RegisterObject(FCatalog.get());

  FResources = std::make_unique<TPXPDFDictionaryObject>();
  FResources->Shared = true;
  auto procSet = std::make_unique<TPXPDFArrayObject>();
  procSet->Add(std::make_unique<TPXPDFNameObject>("PDF"));
  procSet->Add(std::make_unique<TPXPDFNameObject>("ImageB"));
  FResources->Add("ProcSet", std::move(procSet));
  FResources->Add("XObject", std::make_unique<TPXPDFDictionaryObject>());
  FResources->Add("Font", std::make_unique<TPXPDFDictionaryObject>());
  FResources->Add("ExtGState", std::make_unique<TPXPDFDictionaryObject>());
  RegisterObject(FResources.get());

  FInfo = std::make_unique<TPXPDFDictionaryObject>();
  RegisterObject(FInfo.get());
}

TPXPDFBuilder::~TPXPDFBuilder() = default;

// Numbers start at 1 because entry 0 of the cross-reference table is the head of the free list.
// The list owns nothing: an object must be registered once and live until the document is saved.
void TPXPDFBuilder::RegisterObject(TPXPDFObject* Object) {
  FObjects.push_back(Object);
  Object->ObjectNumber = static_cast<int32_t>(FObjects.size());
}

// Adds an empty page, makes it the current one and answers its index. Its Parent entry waits for
// BuildPageTree, since the page tree has no number yet.
int32_t TPXPDFBuilder::AddPage(int32_t Width, int32_t Height) {
  auto box = std::make_unique<TPXPDFArrayObject>();
  for (int32_t v : {0, 0, Width, Height}) box->Add(std::make_unique<TPXPDFIntegerObject>(v));
  auto content = std::make_unique<TPXPDFStreamObject>();
  // Registered before the page's dictionary is filled, as Contents needs the number. If nothing
  // else was registered since construction, the first page's content is object 4 and the page
  // itself 5.
  RegisterObject(content.get());
  auto page = std::make_unique<TPXPDFDictionaryObject>();
  page->Add("Type", std::make_unique<TPXPDFNameObject>("Page"));
  page->Add("Resources", std::make_unique<TPXPDFRefObject>(FResources->ObjectNumber, 0));
  page->Add("MediaBox", std::move(box));
  page->Add("Contents", std::make_unique<TPXPDFRefObject>(content->ObjectNumber, 0));
  // Moving the unique_ptr leaves the object where it is, so the pointer already in FObjects stays
  // valid.
  FContents.push_back(std::move(content));
  RegisterObject(page.get());
  FPages.push_back(std::move(page));
  FCurrentPage = static_cast<int32_t>(FPages.size()) - 1;
  FPageSizes.push_back({static_cast<double>(Width), static_cast<double>(Height)});
  return FCurrentPage;
}

// Throws on a bad index, so AppendToPage and AppendToCurrent can use the result unchecked. The
// builder keeps ownership.
TPXPDFStreamObject* TPXPDFBuilder::GetPageContent(int32_t Index) {
  if (Index < 0 || Index >= static_cast<int32_t>(FContents.size())) throw EPXException("PDF page index out of range");
  return FContents[static_cast<size_t>(Index)].get();
}

void TPXPDFBuilder::AppendToPage(int32_t Index, std::string_view Text) { GetPageContent(Index)->AppendText(Text); }

void TPXPDFBuilder::AppendToCurrent(const std::string& Text) {
  if (FCurrentPage < 0) throw EPXException("PDF document has no page");
  AppendToPage(FCurrentPage, Text);
}

// Converts between a top-down Y and PDF's, which counts from the bottom edge: on a page 842 high,
// 100 becomes 742, and a second call gives 100 again. An unknown page leaves Y unchanged.
void TPXPDFBuilder::FlipY(int32_t PageIndex, double& Y) const {
  if (PageIndex < 0 || PageIndex >= static_cast<int32_t>(FPageSizes.size())) return;
  Y = FPageSizes[static_cast<size_t>(PageIndex)].Y - Y;
}

// ---------------------------------------------------------------------------------------------
// Save

void TPXPDFBuilder::SaveToStream(TStream* Stream, const std::string& Title, const std::string& Author,
                                 const std::string& Subject, const std::string& Keywords, const std::string& Creator,
                                 const std::string& Producer, TDateTime CreationDate) {
  // One save per builder, because FillInfo and BuildPageTree add entries that a second run would
  // add again. The flag is set before the work starts, so a save that fails part-way cannot be
  // repeated either.
  if (FSaved) throw EPXException("PDF document already saved");
  FSaved = true;
  // The information and the page tree must be complete before WriteObjects runs, and the table
  // comes last because it needs the positions recorded there. Those are absolute stream positions,
  // so the document has to begin at position 0.
  FillInfo(Title, Author, Subject, Keywords, Creator, Producer, CreationDate);
  BuildPageTree();
  WriteHeader(Stream);
  WriteObjects(Stream);
  WriteXrefAndTrailer(Stream);
}

void TPXPDFBuilder::FillInfo(const std::string& Title, const std::string& Author, const std::string& Subject,
                             const std::string& Keywords, const std::string& Creator, const std::string& Producer,
                             TDateTime CreationDate) {
  const std::pair<const char*, const std::string*> texts[] = {{"Title", &Title},       {"Author", &Author},
                                                              {"Subject", &Subject},   {"Keywords", &Keywords},
                                                              {"Creator", &Creator},   {"Producer", &Producer}};
  // Empty texts get no entry, so a document without a title has no Title key.
  for (const auto& [key, text] : texts)
    if (!text->empty()) FInfo->Add(key, std::make_unique<TPXPDFStringObject>(InfoStringBytes(*text)));
  // A CreationDate of 0 stands for the current time. In the format, "nn" is minutes, as "mm" means
  // the month.
  const TDateTime when = CreationDate == 0 ? Now() : CreationDate;
  FInfo->Add("CreationDate", std::make_unique<TPXPDFStringObject>("D:" + FormatDateTime("yyyymmddhhnnss", when)));
}

void TPXPDFBuilder::BuildPageTree() {
  FPageTree = std::make_unique<TPXPDFDictionaryObject>();
  // The tree needs its number before the loop, where each page's Parent refers to it. Being
  // registered at save time, it comes after the objects registered so far.
  RegisterObject(FPageTree.get());
  FPageTree->Add("Type", std::make_unique<TPXPDFNameObject>("Pages"));
  auto kids = std::make_unique<TPXPDFArrayObject>();
  for (auto& page : FPages) {
    kids->Add(std::make_unique<TPXPDFRefObject>(page->ObjectNumber, 0));
    page->Add("Parent", std::make_unique<TPXPDFRefObject>(FPageTree->ObjectNumber, 0));
  }
  FPageTree->Add("Kids", std::move(kids));
  FPageTree->Add("Count", std::make_unique<TPXPDFIntegerObject>(static_cast<int32_t>(FPages.size())));
  // Only now can the catalog point to the tree, which did not exist when the constructor filled
  // it.
  FCatalog->Add("Pages", std::make_unique<TPXPDFRefObject>(FPageTree->ObjectNumber, 0));
}

// The second line is a comment of four bytes above 127, which makes transfer programs treat the
// file as binary.
void TPXPDFBuilder::WriteHeader(TStream* Stream) { Put(Stream, "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n"); }

void TPXPDFBuilder::WriteObjects(TStream* Stream) {
  for (TPXPDFObject* object : FObjects) {
    // The table must point at the "obj" line, but Write sets Position to the value behind it, so
    // the start is kept in p and stored after Write. In a stream that began at 0, object 1 starts
    // at 15, Write records 23, and 15 is put back.
    const int32_t p = PositionOf(Stream);
    Put(Stream, std::to_string(object->ObjectNumber) + " 0 obj\n");
    object->Write(Stream);
    Put(Stream, "\nendobj\n");
    object->Position = p;
  }
}

void TPXPDFBuilder::WriteXrefAndTrailer(TStream* Stream) {
  // Taken before anything of the table is written, as startxref must give the offset of the word
  // "xref".
  const int32_t x = PositionOf(Stream);
  const size_t n = FObjects.size();
  // The count is one above the number of objects, for the free entry 0 written here. The other
  // lines follow in FObjects order, which is number order, so an entry's place in the table
  // identifies its object.
  std::string text = "xref\n0 " + std::to_string(n + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (TPXPDFObject* object : FObjects) {
    // An entry must be exactly 20 bytes, since readers compute its place: ten digits, a space,
    // five digits, a space, the letter, a space and the line feed. Position 15 gives "0000000015
    // 00000 n ".
    std::snprintf(entry, sizeof entry, "%010d 00000 n \n", object->Position);
    text += entry;
  }
  text += "trailer\n<< /Size " + std::to_string(n + 1) + "\n/Root 1 0 R\n/Info " +
          std::to_string(FInfo->ObjectNumber) + " 0 R\n";
  // The file identifier: 16 random bytes as 32 lower-case hexadecimal digits, twice.
  uint8_t id[16] = {};
  SystemRandomBytes(id, sizeof id, true);
  std::string hex;
  for (uint8_t b : id) {
    std::snprintf(entry, sizeof entry, "%02x", b);
    hex += entry;
  }
  text += "/ID [<" + hex + "> <" + hex + ">]>>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
  Put(Stream, text);
}
