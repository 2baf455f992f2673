// PDF 1.4 documents (written, never read): the object classes, the document builder with its
// object bookkeeping and file frame, and the page content it draws (pictures, text, wrapped
// text, polylines, ellipses and named shapes). The layers draw themselves on its pages; the PDF
// codec (codecs/pxpdf_codec.h) writes pictures and layers through it.
//
// Where the members are defined:
//   pxpdf.cpp                   objects, values, builder bookkeeping, file frame
//   pxpdf_content.cpp           content operators, pictures, fonts and text, paths and shapes, pages
//   pxxLayers_svgpdf.cpp        the layers' page
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/hypxdefs.h"
#include "layers/pxxLayers_owner.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Types.h"

class TPXBitmap;
class TPXLayer;
class TIOParams;
class TFont;
class TPXTemporaryFileStream;

// ---------------------------------------------------------------------------------------------
// Values

// A real as written in PDF files: a whole value as its integer digits, else fixed point with two
// decimals ("0.50", "-0.50"); "." whatever the locale.
std::string PdfRealText(double Value);
// Backslash escapes for b, t, n, f, r, "(", ")" and the backslash; every other byte unchanged.
std::string EscapePdfString(std::string_view Text);
// "/" and the name with bytes outside "!".."~" as "#" and two upper-case hexadecimal digits.
std::string PdfNameText(std::string_view Name);
// UTF-8 text as Windows-1252 bytes; characters that code page lacks become "?".
std::string Utf8ToWinAnsi(std::string_view Text);
// Lays Text out in lines no wider than MaxWidth, as the document writers wrap text: blanks, CR
// and LF separate words (LF ends the line before its last word), a word too wide on its own is
// cut where the next character no longer fits. Emit gets each line and its height and answers
// false to stop.
void WrapTextLines(std::string_view Text, const std::function<TSize(const std::string&)>& Measure, int32_t MaxWidth,
                   const std::function<bool(const std::string&, int32_t)>& Emit);

// ---------------------------------------------------------------------------------------------
// Objects

class TPXPDFObject : public TObject {
 public:
  int32_t ObjectNumber = 0;  // 0 for a direct object
  int32_t Position = 0;
  bool Shared = false;       // containers do not free it
  // Stores the stream's position into Position, then writes the object's text.
  virtual void Write(TStream* Stream) = 0;
};

class TPXPDFRefObject : public TPXPDFObject {
 public:
  TPXPDFRefObject(int32_t Number, int32_t Generation) : FNumber(Number), FGeneration(Generation) {}
  void Write(TStream* Stream) override;
  int32_t Number() const { return FNumber; }

 private:
  int32_t FNumber;
  int32_t FGeneration;
};

class TPXPDFIntegerObject : public TPXPDFObject {
 public:
  explicit TPXPDFIntegerObject(int32_t Value) : Value(Value) {}
  void Write(TStream* Stream) override;
  int32_t Value;
};

class TPXPDFRealObject : public TPXPDFObject {
 public:
  explicit TPXPDFRealObject(double Value) : Value(Value) {}
  void Write(TStream* Stream) override;
  double Value;
};

class TPXPDFBooleanObject : public TPXPDFObject {
 public:
  explicit TPXPDFBooleanObject(bool Value) : Value(Value) {}
  void Write(TStream* Stream) override;
  bool Value;
};

class TPXPDFStringObject : public TPXPDFObject {
 public:
  explicit TPXPDFStringObject(std::string Text) : Text(std::move(Text)) {}
  void Write(TStream* Stream) override;
  std::string Text;  // bytes
};

class TPXPDFNameObject : public TPXPDFObject {
 public:
  explicit TPXPDFNameObject(std::string Name) : Name(std::move(Name)) {}
  void Write(TStream* Stream) override;
  std::string Name;  // without the slash
};

class TPXPDFArrayObject : public TPXPDFObject {
 public:
  void Write(TStream* Stream) override;
  // Takes the element over (a Shared element stays its owner's).
  void Add(std::unique_ptr<TPXPDFObject> Element);
  void AddShared(TPXPDFObject* Element);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TPXPDFObject* Item(int32_t Index) const { return FItems[static_cast<size_t>(Index)].Value; }

 private:
  struct TItem {
    TPXPDFObject* Value = nullptr;
    std::unique_ptr<TPXPDFObject> Owned;
  };
  std::vector<TItem> FItems;
};

class TPXPDFDictionaryObject : public TPXPDFObject {
 public:
  void Write(TStream* Stream) override;
  // Appends an entry, or inserts it at Index (0 the first place).
  void Add(std::string Key, std::unique_ptr<TPXPDFObject> Value);
  void Insert(int32_t Index, std::string Key, std::unique_ptr<TPXPDFObject> Value);
  void AddShared(std::string Key, TPXPDFObject* Value);
  // Replaces the value of Key in place (appends when missing).
  void Replace(const std::string& Key, std::unique_ptr<TPXPDFObject> Value);
  // The value of Key, or nil.
  TPXPDFObject* Find(std::string_view Key) const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const std::string& Key(int32_t Index) const { return FItems[static_cast<size_t>(Index)].Key; }

 private:
  struct TItem {
    std::string Key;
    TPXPDFObject* Value = nullptr;
    std::unique_ptr<TPXPDFObject> Owned;
  };
  std::vector<TItem> FItems;
};

class TPXPDFStreamObject : public TPXPDFObject {
 public:
  // Empty data; the dictionary holds "Length" 0.
  TPXPDFStreamObject();
  TPXPDFStreamObject(const void* Buffer, int32_t Count);
  ~TPXPDFStreamObject() override;
  void Write(TStream* Stream) override;
  void AppendData(const void* Buffer, int32_t Count);
  void AppendText(std::string_view Text) { AppendData(Text.data(), static_cast<int32_t>(Text.size())); }
  // Moves the data into a new temporary file (removed when the object is freed).
  void MoveToTempFile();
  TPXPDFDictionaryObject& Dictionary() { return FDictionary; }
  const std::vector<uint8_t>& Data() const { return FData; }
  int64_t DataSize() const;

 private:
  std::vector<uint8_t> FData;
  TPXPDFDictionaryObject FDictionary;
  std::unique_ptr<TPXTemporaryFileStream> FTempFile;
  int64_t FTempSize = 0;
};

// ---------------------------------------------------------------------------------------------
// Builder

// The 14 standard Type 1 fonts, the only ones documents use.
extern const std::array<const char*, 14> StandardPdfFontNames;

class TPXPDFBuilder {
 public:
  TPXPDFBuilder();
  ~TPXPDFBuilder();
  TPXPDFBuilder(const TPXPDFBuilder&) = delete;
  TPXPDFBuilder& operator=(const TPXPDFBuilder&) = delete;

  // Appends Object to the object list; its number becomes the list's new count.
  void RegisterObject(TPXPDFObject* Object);
  // A page of Width x Height points with its content stream; it becomes the current page.
  int32_t AddPage(int32_t Width, int32_t Height);
  TPXPDFStreamObject* GetPageContent(int32_t Index);
  void AppendToPage(int32_t Index, std::string_view Text);
  // Y := page height - Y.
  void FlipY(int32_t PageIndex, double& Y) const;
  // Writes the whole document at the stream's position; CreationDate 0 is now. Raises
  // EPXException "PDF document already saved" when called again.
  void SaveToStream(TStream* Stream, const std::string& Title, const std::string& Author, const std::string& Subject,
                    const std::string& Keywords, const std::string& Creator, const std::string& Producer,
                    TDateTime CreationDate);

  // --- content operators: each appends to Text ----------------------------------------------
  void PushState(std::string& Text) { Text += "\nq"; }
  void PopState(std::string& Text) { Text += "\nQ"; }
  void TranslateOp(std::string& Text, double X, double Y);
  void ScaleOp(std::string& Text, double SX, double SY);
  void RotateOp(std::string& Text, double Degrees);
  void SetFillAlpha(std::string& Text, double Alpha);
  void SetStrokeAlpha(std::string& Text, double Alpha);
  void PaintXObject(std::string& Text, std::string_view Name);
  void SetFillColor(std::string& Text, TColor Color);
  void SetStrokeColor(std::string& Text, TColor Color);
  void SetLineWidth(std::string& Text, double Width);
  void ShowTextOp(std::string& Text, int32_t FontIndex, double Size, int32_t RenderMode, std::string_view Bytes);
  void AppendPolylinePath(std::string& Text, std::span<const TDPoint> Points);
  void MoveToOp(std::string& Text, TDPoint P);
  void CurveToOp(std::string& Text, TDPoint P1, TDPoint P2, TDPoint P3);
  void ClosePathOp(std::string& Text) { Text += "\nh"; }
  void StrokeOp(std::string& Text) { Text += "\nS"; }
  void FillStrokeOp(std::string& Text) { Text += "\nB"; }
  void SetLineCap(std::string& Text, int32_t Cap);

  // --- drawing into the current page (top-down coordinates in points) ----------------------
  // Bitmap: px1g and px24RGB as they are, other formats through a px24RGB copy. Params gives
  // PDF_Option, the JPEG settings and the LZW hook; its BitsPerSample and SamplesPerPixel are
  // set. Width and Height as CalcResampleSize takes them.
  void DrawImage(int32_t Width, int32_t Height, double X, double Y, TPXBitmap* Bitmap, double Angle, double Opacity,
                 TIOParams* Params, TPXProgressRecord& Progress);
  // One page holding Bitmap inside PDF_Margin; a page size below 1 fits the page to the picture.
  int32_t AddImagePage(TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress);
  // One page on which every visible layer that is not a mask draws itself (bottom first); a page
  // size below 1 fits the page to the layers inside PDF_Margin.
  int32_t AddLayersPage(const std::vector<TPXLayer*>& Layers, TIOParams* Params, TPXProgressRecord& Progress);
  // Text: UTF-8, written as Windows-1252. BaseFont outside the standard 14 uses font 0.
  void DrawTextWithFont(std::string_view Text, std::string_view BaseFont, double X, double Y, double FontSize,
                        double Angle, TColor FillColor, double FillOpacity, TColor StrokeColor, double StrokeOpacity,
                        uint8_t RenderMode, double LineWidth);
  void DrawText(std::string_view Text, TFont* Font, double X, double Y, double FontSize, double Angle, double Opacity);
  void DrawWrappedText(const TRect& Rect, std::string_view Text, double FontSize, TFont* Font, double Angle,
                       double Opacity);
  void DrawPolyline(std::span<const TDPoint> Points, TColor StrokeColor, double LineWidth, double StrokeOpacity,
                    uint8_t LineCap, bool Filled, TColor FillColor, double FillOpacity);
  void DrawPolylinePoints(std::span<const TPoint> Points, int32_t Count, TColor StrokeColor, double LineWidth,
                          double StrokeOpacity, uint8_t LineCap, bool Filled, TColor FillColor, double FillOpacity);
  // Angle (degrees) turns the ellipse about its centre.
  void DrawEllipse(TColor StrokeColor, bool Filled, double X1, double Y1, double X2, double Y2, double LineWidth,
                   double StrokeOpacity, TColor FillColor, double FillOpacity, double Angle = 0);
  // False, with nothing appended, when the shape cannot be drawn.
  bool DrawShape(uint8_t Shape, int32_t Angle, double X1, double Y1, double X2, double Y2, TColor StrokeColor,
                 double LineWidth, double StrokeOpacity, bool Filled, TColor FillColor, double FillOpacity);

  int32_t CurrentPage() const { return FCurrentPage; }
  int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
  const std::vector<std::string>& FontNames() const { return FFontNames; }
  TPXPDFDictionaryObject* Resources() { return FResources.get(); }

 private:
  // The name of the fill or stroke opacity state of Alpha, made on first use.
  std::string OpacityState(double Alpha, bool Fill);
  // The resource index of a standard font, registered on first use; -1 for other names.
  int32_t FontIndex(std::string_view BaseFont);
  TPXPDFDictionaryObject* SubDictionary(std::string_view Key);
  void AppendToCurrent(const std::string& Text);
  void AddImageObject(std::unique_ptr<TPXPDFStreamObject> Image);

  void FillInfo(const std::string& Title, const std::string& Author, const std::string& Subject,
                const std::string& Keywords, const std::string& Creator, const std::string& Producer,
                TDateTime CreationDate);
  void BuildPageTree();
  void WriteHeader(TStream* Stream);
  void WriteObjects(TStream* Stream);
  void WriteXrefAndTrailer(TStream* Stream);

  std::vector<TPXPDFObject*> FObjects;  // not owned
  std::vector<std::unique_ptr<TPXPDFDictionaryObject>> FPages;
  std::vector<std::unique_ptr<TPXPDFStreamObject>> FImages;
  std::vector<std::unique_ptr<TPXPDFStreamObject>> FContents;
  std::unique_ptr<TPXPDFDictionaryObject> FResources;
  std::unique_ptr<TPXPDFDictionaryObject> FCatalog;
  std::unique_ptr<TPXPDFDictionaryObject> FInfo;
  std::unique_ptr<TPXPDFDictionaryObject> FPageTree;
  std::vector<std::string> FFontNames;
  std::array<bool, 256> FStrokeOpacity{};
  std::array<bool, 256> FFillOpacity{};
  std::vector<TDPoint> FPageSizes;  // (width, height)
  int32_t FCurrentPage = -1;
  bool FSaved = false;
};

// The owners' rectangle of all layers: that of the first layer with an owner (empty without one).
TPXDrawRect LayersRect(const std::vector<TPXLayer*>& Layers);

// The coders of compressed picture data, which the codecs provide (RegisterCoders): JPEG for
// PDF_Option 4, the CCITT Group 3 and Group 4 rows for options 3 and 2. A picture that needs a
// coder nobody registered raises EPXException "PDF picture could not be encoded".
struct TPXPDFPictureCoders {
  void (*Jpeg)(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress) = nullptr;
  void (*CcittG3Row)(const uint8_t* Row, int32_t Width, TStream* Stream, uint8_t& PartialByte, int32_t& PartialBits,
                     std::vector<uint8_t>& RefRow, TPXAbortFlag& AbortFlag, int32_t FillOrder) = nullptr;
  void (*CcittG4Row)(const uint8_t* Row, int32_t Width, TStream* Stream, uint8_t& PartialByte, int32_t& PartialBits,
                     std::vector<uint8_t>& RefRow, TPXAbortFlag& AbortFlag, int32_t FillOrder) = nullptr;
};
void RegisterPdfPictureCoders(const TPXPDFPictureCoders& Coders);
const TPXPDFPictureCoders& RegisteredPdfPictureCoders();
