// The PostScript writer: header, pages and trailer of a document written into an open stream.
#include "codecs/bmpfilt_ps.h"

#include <algorithm>
#include <string>
#include <vector>

#include "codecs/jpegfilt.h"
#include "codecs/tifccitt.h"
#include "core/hypxutils.h"
#include "core/hypxutils_text.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio_opendoc.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Pads on the right and never cuts. The "%%Pages: " line can be overwritten in place because its
// number fills a fixed field of 6 characters; a longer number would run into the bytes after it.
std::string PadRight(std::string Text, size_t Width) {
  if (Text.size() < Width) Text.append(Width - Text.size(), ' ');
  return Text;
}

// The document declares Clean7Bit: the title keeps printable ASCII only.
std::string CleanTitle(std::string_view Title) {
  std::string out;
  const std::u16string wide = Utf8ToUtf16(BytesToUtf8(Title));
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t c = wide[i];
    // A surrogate pair is one character in two units; skipping the second makes it a single '?'
    // instead of two. Other characters outside 32 to 126, control characters included, also become
    // one '?', so a line break in the title can't start a new header line.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) ++i;
    out += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
  }
  return out;
}

// The product is taken in 64 bits because Row * 100 would overflow 32 bits beyond about 21 million
// rows. Row counts from 0, so four rows report 0, 25, 50 and 75.
void ReportRow(TPXProgressRecord& Progress, int32_t Row, int32_t Height) {
  if (Progress.Event && Height > 0)
    Progress.Event(Progress.Sender, static_cast<int32_t>(int64_t{Row} * 100 / Height));
}

// Appends Count bytes as one ASCII85 piece.
void Ascii85Piece(const uint8_t* Data, size_t Count, std::string& Dest) {
  // The encoder takes a 32-bit count, so a larger size has to be refused before the cast below.
  if (Count > INT32_MAX) throw EPXException("PostScript picture too large");
  int32_t groups = 0;
  const uint8_t* p = Data;
  Ascii85Encode(p, static_cast<int32_t>(Count), Dest, groups);
}

// Packs first and encodes second, the reverse of the order in which the page's filters undo it:
// ASCII85Decode, then RunLengthDecode.
void Ascii85RunLengthPiece(const uint8_t* Data, int32_t Count, std::string& Dest) {
  std::vector<uint8_t> packed;
  RunLengthEncode(Data, Count, packed);
  Ascii85Piece(packed.data(), packed.size(), Dest);
}

}  // namespace

// Remembers two stream positions for the later calls: the start of the "%%Pages: " line, which
// AddPostScriptPage rewrites, and the end of the header, where the first page goes. The stream
// must therefore be able to seek. Without Params a default TIOParams supplies the title and paper
// size.
std::unique_ptr<TPXPostScriptRecord> BeginPostScriptStream(TStream* Stream, TIOParams* Params) {
  TIOParams fallback;
  TIOParams* p = Params ? Params : &fallback;
  auto record = std::make_unique<TPXPostScriptRecord>();
  WriteStreamLine(Stream, "%!PS-Adobe-3.0");
  WriteStreamLine(Stream, "%%Creator: Pixoran");
  WriteStreamLine(Stream, "%%Title: " + CleanTitle(p->PS_Title));
  WriteStreamLine(Stream, "%%CreationDate: " + FormatDateTime("ddd mmm dd hh:nn:ss yyyy", Now()));
  WriteStreamLine(Stream, "%%DocumentData: Clean7Bit");
  WriteStreamLine(Stream, "%%LanguageLevel: 2");
  record->PagesPosition = Stream->Position();
  // Starts at 0 pages; AddPostScriptPage raises the number as pages arrive.
  WriteStreamLine(Stream, "%%Pages: " + PadRight("0", 6));
  WriteStreamLine(Stream, "%%BoundingBox: 0 0 " + std::to_string(p->PS_PaperWidth - 1) + " " +
                              std::to_string(p->PS_PaperHeight - 1));
  WriteStreamLine(Stream, "%%EndComments");
  record->EndPosition = Stream->Position();
  return record;
}

// Works in three steps: raise the page count in the header, write the lines that place the
// picture, then write the encoded data with its byte count. Needs a record from
// BeginPostScriptStream and the same stream. Failures are thrown as EPXException; an encoding
// failure leaves Record's EndPosition where it was.
void AddPostScriptPage(TPXPostScriptRecord* Record, TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params,
                       TPXProgressRecord& Progress) {
  if (!Record) throw EPXException("PostScript document is not open");
  if (!Bitmap || Bitmap->IsEmpty()) throw EPXException("PostScript picture is empty");
  TIOParams fallback;
  TIOParams* p = Params ? Params : &fallback;
  std::unique_ptr<TPXBitmap> converted;
  // The conversion happens on a copy owned by this call, so the caller's picture keeps its format.
  // From here on Bitmap is either px1g or px24RGB, which the two data branches below rely on.
  if (Bitmap->PixelFormat() != px1g && Bitmap->PixelFormat() != px24RGB) {
    converted = TPXBitmap::CreateCopy(Bitmap);
    converted->SetPixelFormat(px24RGB);
    Bitmap = converted.get();
  }

  // 1. One page more in the header, the line keeping its length.
  Stream->Seek(Record->PagesPosition, soBeginning);
  // The line is 9 characters of "%%Pages: " and 6 of number field, 15 in total. With "2" in the
  // field, n is 2, the header then says 3 and this page is numbered 3.
  char head[15] = {};
  const int32_t got = Stream->Read(head, 15);
  std::string digits;
  for (int i = 9; i < 14 && i < got; ++i)
    if (head[i] != ' ') digits += head[i];
  const int32_t n = StrToIntDef(digits, 1);
  Stream->Seek(Record->PagesPosition, soBeginning);
  const std::string pages = "%%Pages: " + PadRight(std::to_string(n + 1), 6);
  Stream->WriteBuffer(pages.data(), static_cast<int64_t>(pages.size()));
  // Back to the end of the document; without this the page would be written over the header lines
  // after the count.
  Stream->Seek(Record->EndPosition, soBeginning);

  // 2. The page.
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const bool bilevel = Bitmap->PixelFormat() == px1g;
  int32_t w = 0, h = 0;
  // Paper sizes below 1 are raised to 1, so the fit gets a usable box. W and H stay the size in
  // pixels, w and h become the size on paper.
  FitSizeKeepAspect(W, H, std::max(1, p->PS_PaperWidth), std::max(1, p->PS_PaperHeight), w, h);
  p->BitsPerSample = bilevel ? 1 : 8;
  p->SamplesPerPixel = bilevel ? 1 : 3;
  const int32_t page = n + 1;
  WriteStreamLine(Stream, "%%Page: " + std::to_string(page) + " " + std::to_string(page));
  // Moves the origin to the top left corner of the paper. The negative height in the scale line
  // turns the y axis downwards, so the first row of data lands at the top. A showpage resets these
  // settings, which is why they are written again for the next page.
  WriteStreamLine(Stream, "0 " + std::to_string(p->PS_PaperHeight) + " translate");
  WriteStreamLine(Stream, std::to_string(w) + " -" + std::to_string(h) + " scale");
  WriteStreamLine(Stream, std::to_string(W) + " " + std::to_string(H) + " " + (bilevel ? "1" : "8"));
  WriteStreamLine(Stream, "[ " + std::to_string(W) + " 0 0 " + std::to_string(H) + " 0 0 ]");

  // The data, built before the lines that give its size.
  std::string data;
  std::vector<std::string> lines;
  const std::string ws = std::to_string(W), hs = std::to_string(H);
  if (!bilevel) {
    // For colour, 3 selects JPEG and other values give RunLength planes.
    if (p->PS_Compression == 3) {
      TMemoryStream jpeg;
      EncodeJpegStream(&jpeg, Bitmap, p, Progress);
      // The JPEG encoder's abort flag becomes an exception here, before its incomplete data can be
      // put into the page.
      if (Progress.Aborting && *Progress.Aborting) throw EPXException("PostScript picture could not be encoded");
      Ascii85Piece(static_cast<const uint8_t*>(jpeg.Memory()), static_cast<size_t>(jpeg.Size()), data);
      lines = {"currentfile /ASCII85Decode filter << >> /DCTDecode filter", "false 3"};
    } else {
      std::vector<uint8_t> plane(static_cast<size_t>(W));
      for (int32_t y = 0; y < H; ++y) {
        const uint8_t* row = Bitmap->Scanline(y);
        for (int32_t c = 2; c >= 0; --c) {  // red, green, blue of blue-green-red pixels
          for (int32_t x = 0; x < W; ++x) plane[static_cast<size_t>(x)] = row[3 * x + c];
          // Each row of each colour is a separate piece, because the three procedures below open a
          // new pair of filters at every call and read one string of W bytes from it. The order of
          // the pieces, red, green, blue, row after row, must match the order of the procedures.
          Ascii85RunLengthPiece(plane.data(), W, data);
        }
        ReportRow(Progress, y, H);
      }
      lines = {"/rstr " + ws + " string def", "/gstr " + ws + " string def", "/bstr " + ws + " string def"};
      for (const char* s : {"rstr", "gstr", "bstr"})
        lines.push_back(std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + s +
                        " readstring pop}");
      // "true 3" tells colorimage that three separate sources follow, one per colour; the JPEG
      // branch says "false 3" for one source with the colours interleaved.
      lines.push_back("true 3");
    }
    lines.push_back("");  // the data-count line goes here
    lines.push_back("colorimage");
  } else {
    // Rows are packed eight pixels to a byte and rounded up: 10 pixels take 2 bytes.
    const int32_t rowBytes = (W + 7) / 8;
    if (p->PS_Compression == 0) {
      std::vector<uint8_t> all;
      all.reserve(static_cast<size_t>(rowBytes) * static_cast<size_t>(H));
      for (int32_t y = 0; y < H; ++y) {
        all.insert(all.end(), Bitmap->Scanline(y), Bitmap->Scanline(y) + rowBytes);
        ReportRow(Progress, y, H);
      }
      // The whole picture is one piece here, since a single filter chain reads it from start to
      // end.
      Ascii85RunLengthPiece(all.data(), static_cast<int32_t>(all.size()), data);
      lines = {"currentfile /ASCII85Decode filter /RunLengthDecode filter"};
    } else {
      // Group 3 for compression 2; Group 4 for 1 and for 3, which has no bilevel JPEG.
      const bool g3 = p->PS_Compression == 2;
      TMemoryStream out;
      // The encoder's state between rows: these variables are passed by reference to each call and
      // must outlive the loop. Resetting them per row would break the bit stream, as codes don't
      // end on byte boundaries.
      uint8_t partial = 0;
      int32_t bits = 0;
      std::vector<uint8_t> ref;
      TPXAbortFlag abort{false};
      for (int32_t y = 0; y < H; ++y) {
        if (g3) EncodeCcittG3Row(Bitmap->Scanline(y), W, &out, partial, bits, ref, abort, 1);
        else EncodeCcittG4Row(Bitmap->Scanline(y), W, &out, partial, bits, ref, abort, 1);
        ReportRow(Progress, y, H);
      }
      // The call with nullptr for the row comes after the last row and before the buffer is read;
      // it ends the data using the state left by the loop.
      if (g3) EncodeCcittG3Row(nullptr, W, &out, partial, bits, ref, abort, 1);
      else EncodeCcittG4Row(nullptr, W, &out, partial, bits, ref, abort, 1);
      if (abort) throw EPXException("PostScript picture could not be encoded");
      Ascii85Piece(static_cast<const uint8_t*>(out.Memory()), static_cast<size_t>(out.Size()), data);
      // /K must match the coding used above: 1 for Group 3 with mixed one and two-dimensional
      // rows, -1 for Group 4. With /EndOfBlock false the decoder goes by /Rows to know where the
      // picture ends.
      lines = {std::string("currentfile /ASCII85Decode filter << /K ") + (g3 ? "1" : "-1") +
               " /BlackIs1 true /Columns " + ws + " /Rows " + hs +
               " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> /CCITTFaxDecode filter"};
    }
    lines.push_back("");
    lines.push_back("image");
  }
  // The count covers every byte between the "%%BeginData:" line and "%%EndData": the operator
  // line, the data with its line breaks and end markers.
  const std::string op = lines.back();
  // The 2 stands for the CR LF after the operator. With "image" and 1000 bytes of data the count
  // is 5 + 2 + 1000 = 1007.
  const int64_t count = static_cast<int64_t>(op.size() + 2 + data.size());
  // Stops before the last entry, the operator, which is written after the loop. The empty entry is
  // the placeholder for the count line.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    WriteStreamLine(Stream, lines[i].empty() ? "%%BeginData:      " + std::to_string(count) + " ASCII Bytes" : lines[i]);
  WriteStreamLine(Stream, op);
  Stream->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  WriteStreamLine(Stream, "%%EndData");
  WriteStreamLine(Stream, "showpage");
  // Moves on once the page is complete; the next page or the trailer starts here.
  Record->EndPosition = Stream->Position();
}

// Seeks first, because the stream may stand elsewhere.
void EndPostScriptStream(TPXPostScriptRecord* Record, TStream* Stream) {
  if (!Record) return;
  Stream->Seek(Record->EndPosition, soBeginning);
  WriteStreamLine(Stream, "%%Trailer");
  WriteStreamLine(Stream, "%%EOF");
}

namespace {

// Owns the stream and the record between saves of single pages, so that both live until the
// document is closed.
class TPXPostScriptDocument : public TPXIOOpenDocument {
 public:
  TPXPostScriptDocument(std::unique_ptr<TStream> Stream, std::unique_ptr<TPXPostScriptRecord> Record)
      : FStream(std::move(Stream)), FRecord(std::move(Record)) {}
  void Close(TIOParams* /*Params*/) override {
    // The trailer needs both objects, so it is written before they are released. A second Close
    // finds FStream empty and writes nothing.
    if (FStream) EndPostScriptStream(FRecord.get(), FStream.get());
    FRecord.reset();
    FStream.reset();
  }

 private:
  std::unique_ptr<TStream> FStream;
  std::unique_ptr<TPXPostScriptRecord> FRecord;
};

}  // namespace

std::unique_ptr<TPXIOOpenDocument> KeepPostScriptDocument(std::unique_ptr<TStream> Stream,
                                                          std::unique_ptr<TPXPostScriptRecord> Record) {
  return std::make_unique<TPXPostScriptDocument>(std::move(Stream), std::move(Record));
}

void EncodePostScriptStream(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress) {
  // Runs the three calls in the order they depend on. If the page throws, no trailer is written
  // and the exception reaches the caller.
  auto record = BeginPostScriptStream(Stream, Params);
  AddPostScriptPage(record.get(), Stream, Bitmap, Params, Progress);
  EndPostScriptStream(record.get(), Stream);
}

void RegisterPostScriptCodec() {
  TPXFormatRow row;
  // Starts from the row already registered, if there is one, so the fields not set here keep their
  // values.
  if (const TPXFormatRow* old = FormatRow(pxftPS)) row = *old;
  row.Encode = [](TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXMask*, TPXProgressRecord& Progress) {
    EncodePostScriptStream(Stream, Bitmap, Params, Progress);
  };
  row.Rules.MultiPage = true;
  row.Rules.ConvertTo24OnSave = true;
  RegisterFormatRow(pxftPS, std::move(row));
}
