// PDF page content: the content operators, opacity states and fonts of the shared resources,
// pictures with their soft masks and compressions, text and wrapped text, paths, ellipses and
// named shapes, and the picture page.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/hypxutils.h"
#include "core/hypxutils_text.h"
#include "core/pxkernels_bits.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pxioparams.h"
#include "layers/pxpdf.h"
#include "layers/pxxCanvasUtils.h"
#include "platform/gdi/Graphics.h"
#include "platform/rtl/SysUtils.h"
#include "proc/pixoranproc_resample.h"

namespace {

// Each drawing method builds its operators in a local string, bracketed by the q and Q that save
// and restore the graphics state, and hands the finished string to the current page, so AddPage
// has to come first. Callers give top-down coordinates; FlipY turns them into PDF's bottom-up ones
// before they are written. Opacity states, fonts and pictures go into the shared resources and are
// referred to by name from the page text. The higher calls funnel down: wrapped text through
// DrawText to DrawTextWithFont, named shapes through DrawPolylinePoints to DrawPolyline or
// straight to DrawEllipse, and the picture page to DrawImage. Compressed pictures also depend on
// the process-wide coder table, which has to be filled before they are drawn.
std::string R(double V) { return PdfRealText(V); }

// The cosine and sine of a rotation take six decimals: two would lose small angles.
std::string Fine(double V) {
  // Values that would round to zero become a plain zero, so a cosine of 90 degrees (about 6e-17)
  // or its negative is not written with a minus sign.
  if (std::fabs(V) < 5e-7) V = 0;
  return FloatToTextFixed(6, false, V);
}

// Maps an opacity to the number 0..255 that names its state, cutting the fraction off: 0.5 gives
// 127.5 and so 127. NaN and infinities count as 0. The clamp comes before the integer cast because
// converting a double outside the int32_t range is undefined.
uint8_t OpacityNumber(double Alpha) {
  const double v = std::isfinite(Alpha) ? Alpha * 255.0 : 0.0;
  const double t = std::trunc(std::clamp(v, -1.0, 256.0));
  return ClampByte(static_cast<int32_t>(t));
}

// PDF takes colour components as 0..1, so each byte is divided by 255: red 255, green 128, blue 0
// with "rg" gives "1 0.50 0 rg".
std::string ColorText(TColor Color, const char* Op) {
  const TRGB c = TColorToRGB(Color);
  return "\n" + R(c.r / 255.0) + " " + R(c.g / 255.0) + " " + R(c.b / 255.0) + " " + Op;
}

std::unique_ptr<TPXPDFObject> Name(std::string Text) { return std::make_unique<TPXPDFNameObject>(std::move(Text)); }
std::unique_ptr<TPXPDFObject> Int(int32_t V) { return std::make_unique<TPXPDFIntegerObject>(V); }
std::unique_ptr<TPXPDFObject> Bool(bool V) { return std::make_unique<TPXPDFBooleanObject>(V); }

// Collects encoder output in memory.
void AppendStream(TPXPDFStreamObject& Object, TMemoryStream& Data) {
  const int64_t n = Data.Size();
  // AppendData takes a 32-bit count, so a larger result has to be refused before the cast below
  // would cut it off.
  if (n > INT32_MAX) throw EPXException("PDF picture too large");
  Object.AppendData(Data.Memory(), static_cast<int32_t>(n));
}

// A static inside the function is built on first use, so a coder set can be registered even while
// other globals are still being initialised.
TPXPDFPictureCoders& PictureCoders() {
  static TPXPDFPictureCoders coders;
  return coders;
}

}  // namespace

// Replaces the whole set: a member left null in Coders counts as unregistered afterwards, even if
// an earlier call had supplied it.
void RegisterPdfPictureCoders(const TPXPDFPictureCoders& Coders) { PictureCoders() = Coders; }

const TPXPDFPictureCoders& RegisteredPdfPictureCoders() { return PictureCoders(); }

// ---------------------------------------------------------------------------------------------
// Operators

void TPXPDFBuilder::TranslateOp(std::string& Text, double X, double Y) {
  // "cm" multiplies onto the current matrix, so of several such operators the one written last
  // acts first on the coordinates that follow. The order of the Translate, Rotate and Scale calls
  // in the drawing methods rests on this.
  Text += "\n1. 0. 0. 1. " + R(X) + " " + R(Y) + " cm";
}

void TPXPDFBuilder::ScaleOp(std::string& Text, double SX, double SY) {
  Text += "\n" + R(SX) + " 0. 0. " + R(SY) + " 0. 0. cm";
}

// Positive angles turn counterclockwise, as the y axis points up here. The turn is about the
// current origin, so callers first translate to the pivot. A zero or non-finite angle writes
// nothing and leaves the matrix alone.
void TPXPDFBuilder::RotateOp(std::string& Text, double Degrees) {
  if (Degrees == 0 || !std::isfinite(Degrees)) return;
  const double r = Degrees * std::numbers::pi / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  Text += "\n" + Fine(c) + " " + Fine(s) + " " + Fine(-s) + " " + Fine(c) + " 0 0 cm";
}

// Opacity cannot be set by a plain operator in PDF; it needs a named ExtGState entry, which this
// method creates once and then reuses. A fill opacity of 0.5 becomes "GSF127" with key "ca", the
// same stroke opacity "GSS127" with key "CA".
std::string TPXPDFBuilder::OpacityState(double Alpha, bool Fill) {
  const uint8_t n = OpacityNumber(Alpha);
  const std::string name = (Fill ? "GSF" : "GSS") + std::to_string(n);
  auto& flags = Fill ? FFillOpacity : FStrokeOpacity;
  // The flag keeps a name from being added to the dictionary twice. Opacities that fall on the
  // same number share the state of the first: after 0.5, a fill opacity of 0.499 (127.2) also gets
  // "GSF127".
  if (!flags[n]) {
    auto state = std::make_unique<TPXPDFDictionaryObject>();
    state->Add(Fill ? "ca" : "CA", std::make_unique<TPXPDFRealObject>(std::isfinite(Alpha) ? Alpha : 0.0));
    SubDictionary("ExtGState")->Add(name, std::move(state));
    flags[n] = true;
  }
  return name;
}

void TPXPDFBuilder::SetFillAlpha(std::string& Text, double Alpha) { Text += "\n/" + OpacityState(Alpha, true) + " gs"; }

void TPXPDFBuilder::SetStrokeAlpha(std::string& Text, double Alpha) {
  Text += "\n/" + OpacityState(Alpha, false) + " gs";
}

void TPXPDFBuilder::PaintXObject(std::string& Text, std::string_view Name) { Text += "\n/" + std::string(Name) + " Do"; }

void TPXPDFBuilder::SetFillColor(std::string& Text, TColor Color) { Text += ColorText(Color, "rg"); }

void TPXPDFBuilder::SetStrokeColor(std::string& Text, TColor Color) { Text += ColorText(Color, "RG"); }

void TPXPDFBuilder::SetLineWidth(std::string& Text, double Width) { Text += "\n" + R(Width) + " w"; }

// No position is written, so the text starts at the origin of the current frame and the caller has
// to translate there first. Bytes must already be in the font's encoding; only the escaping that
// the "( )" string needs is done here.
void TPXPDFBuilder::ShowTextOp(std::string& Text, int32_t FontIndex, double Size, int32_t RenderMode,
                               std::string_view Bytes) {
  Text += "\nBT\n/F" + std::to_string(FontIndex) + " " + R(Size) + " Tf\n" + std::to_string(RenderMode) + " Tr\n(" +
          EscapePdfString(Bytes) + ") Tj\nET";
}

// The first point opens the path with "m" and the others add lines with "l", all on one text line:
// (0, 0) and (10, 5.5) give "0 0 m 10 5.50 l ". The path is neither closed nor painted here.
void TPXPDFBuilder::AppendPolylinePath(std::string& Text, std::span<const TDPoint> Points) {
  for (size_t i = 0; i < Points.size(); ++i)
    Text += (i == 0 ? "\n" : "") + R(Points[i].X) + " " + R(Points[i].Y) + (i == 0 ? " m " : " l ");
}

void TPXPDFBuilder::MoveToOp(std::string& Text, TDPoint P) { Text += "\n" + R(P.X) + " " + R(P.Y) + " m"; }

void TPXPDFBuilder::CurveToOp(std::string& Text, TDPoint P1, TDPoint P2, TDPoint P3) {
  Text += "\n" + R(P1.X) + " " + R(P1.Y) + " " + R(P2.X) + " " + R(P2.Y) + " " + R(P3.X) + " " + R(P3.Y) + " c";
}

void TPXPDFBuilder::SetLineCap(std::string& Text, int32_t Cap) { Text += "\n" + std::to_string(Cap) + " J"; }

TPXPDFDictionaryObject* TPXPDFBuilder::SubDictionary(std::string_view Key) {
  // The cast is unchecked, and callers use the result without testing for nil. "ExtGState",
  // "XObject" and "Font" must therefore be present in FResources, as dictionaries, before anything
  // is drawn.
  return static_cast<TPXPDFDictionaryObject*>(FResources->Find(Key));
}

// ---------------------------------------------------------------------------------------------
// Pictures

void TPXPDFBuilder::AddImageObject(std::unique_ptr<TPXPDFStreamObject> Image) {
  // FObjects holds bare pointers, so FImages has to keep the object alive until the document is
  // written. Moving the unique_ptr does not move the object, which keeps both the registered
  // pointer and raw valid.
  RegisterObject(Image.get());
  TPXPDFStreamObject* raw = Image.get();
  FImages.push_back(std::move(Image));
  // Done once the data is complete, so that a document with many pictures does not hold all their
  // bytes in memory.
  raw->MoveToTempFile();
}

// Writes up to two objects, the soft mask and then the picture that refers to it by number, and
// afterwards the operators that place the picture on the current page. The compression follows
// PDF_Option and the pixel format; whichever branch runs, it leaves its bytes in the image and the
// matching filter and colour space in its dictionary.
void TPXPDFBuilder::DrawImage(int32_t Width, int32_t Height, double X, double Y, TPXBitmap* Bitmap, double Angle,
                              double Opacity, TIOParams* Params, TPXProgressRecord& Progress) {
  if (!Bitmap || Bitmap->IsEmpty()) throw EPXException("PDF picture is empty");
  // Both checks come before the first object is registered, so a refused call leaves the document
  // unchanged.
  if (FCurrentPage < 0) throw EPXException("PDF document has no page");
  // Other pixel formats go through a 24-bit copy; the caller's picture stays as it is.
  std::unique_ptr<TPXBitmap> converted;
  if (Bitmap->PixelFormat() != px1g && Bitmap->PixelFormat() != px24RGB) {
    converted = TPXBitmap::CreateCopy(Bitmap);
    converted->SetPixelFormat(px24RGB);
    Bitmap = converted.get();
  }
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const bool bilevel = Bitmap->PixelFormat() == px1g;

  // 1. The soft mask, raw 8-bit grey.
  int32_t maskNumber = 0;
  // The mask is a separate grey picture with its own size, added a row at a time with just Width
  // bytes of each scanline. Two-colour pictures get none, and maskNumber stays 0, which the steps
  // below read as "no mask".
  if (!bilevel && Bitmap->HasAlphaChannel()) {
    TPXBitmap* alpha = Bitmap->PeekAlphaChannel();
    auto mask = std::make_unique<TPXPDFStreamObject>();
    for (int32_t y = 0; y < alpha->Height(); ++y) mask->AppendData(alpha->Scanline(y), alpha->Width());
    auto& d = mask->Dictionary();
    d.Add("Type", Name("XObject"));
    d.Add("Subtype", Name("Image"));
    d.Add("ColorSpace", Name("DeviceGray"));
    d.Add("BitsPerComponent", Int(8));
    d.Add("Width", Int(alpha->Width()));
    d.Add("Height", Int(alpha->Height()));
    // RegisterObject numbers an object with the list's new count, so the number is known just
    // before adding: with 6 objects in the list the mask becomes 7. Nothing else may be registered
    // between this line and the next.
    maskNumber = static_cast<int32_t>(FObjects.size()) + 1;
    AddImageObject(std::move(mask));
  }

  // 2..4. The picture's data and filter.
  auto image = std::make_unique<TPXPDFStreamObject>();
  auto& d = image->Dictionary();
  TIOParams fallback;
  TIOParams* p = Params ? Params : &fallback;
  // Set before any coder runs, since the JPEG coder receives these parameters. They are written
  // into the caller's Params when there is one and stay changed after the call.
  p->BitsPerSample = bilevel ? 1 : 8;
  p->SamplesPerPixel = bilevel ? 1 : 3;
  // A hook in Params goes before the global one. Both may be null, and option 5 then stores the
  // rows uncompressed.
  TPXTiffLzwCompressProc lzw = p->TIFF_LZWCompress ? p->TIFF_LZWCompress : GlobalSettingsInstance()->FTIFFLZWCompress;
  if (bilevel) {
    // JPEG has no 1-bit samples, so a two-colour picture takes the Group 3 rows instead.
    if (p->PDF_Option == 4) p->PDF_Option = 3;
    // Eight pixels to a byte, rounded up: a width of 10 takes 2 bytes. Just these bytes are
    // stored, without whatever padding a scanline may have after them.
    const int32_t rowBytes = (w + 7) / 8;
    switch (p->PDF_Option) {
      case 1: {
        // All rows are joined first because the packer gets a single buffer, so a run may go on
        // from one row into the next.
        std::vector<uint8_t> all;
        all.reserve(static_cast<size_t>(rowBytes) * static_cast<size_t>(h));
        for (int32_t y = 0; y < h; ++y) all.insert(all.end(), Bitmap->Scanline(y), Bitmap->Scanline(y) + rowBytes);
        std::vector<uint8_t> packed;
        RunLengthEncode(all.data(), static_cast<int32_t>(all.size()), packed);
        image->AppendData(packed.data(), static_cast<int32_t>(packed.size()));
        auto filter = std::make_unique<TPXPDFArrayObject>();
        filter->Add(Name("RunLengthDecode"));
        d.Add("Filter", std::move(filter));
        break;
      }
      case 2:
      case 3: {
        // The rows go in as they are: their set (white) bits are coded as black, which
        // BlackIs1 turns back into 1, white in DeviceGray.
        const bool g4 = p->PDF_Option == 2;
        const auto encodeRow = g4 ? PictureCoders().CcittG4Row : PictureCoders().CcittG3Row;
        if (!encodeRow) throw EPXException("PDF picture could not be encoded");
        TMemoryStream out;
        // These variables carry the coder's state from row to row: the bits of an unfinished byte
        // and the reference row. They must outlive the loop, since rows are not padded to whole
        // bytes, as EncodedByteAlign false tells the reader.
        uint8_t partial = 0;
        int32_t bits = 0;
        std::vector<uint8_t> ref;
        TPXAbortFlag abort{false};
        for (int32_t y = 0; y < h; ++y) encodeRow(Bitmap->Scanline(y), w, &out, partial, bits, ref, abort, 1);
        // The closing call with a null row comes after the last row and before the output is
        // taken.
        encodeRow(nullptr, w, &out, partial, bits, ref, abort, 1);
        if (abort) throw EPXException("PDF picture could not be encoded");
        AppendStream(*image, out);
        d.Add("Filter", Name("CCITTFaxDecode"));
        auto parms = std::make_unique<TPXPDFDictionaryObject>();
        // K tells the decoder the scheme: negative is pure two-dimensional coding (Group 4),
        // positive is mixed one- and two-dimensional coding (Group 3). It has to agree with the
        // row coder chosen above.
        parms->Add("K", Int(g4 ? -1 : 1));
        parms->Add("BlackIs1", Bool(true));
        parms->Add("Columns", Int(w));
        parms->Add("Rows", Int(h));
        parms->Add("EndOfLine", Bool(false));
        parms->Add("Uncompressed", Bool(true));
        parms->Add("EncodedByteAlign", Bool(false));
        parms->Add("EndOfBlock", Bool(false));
        d.Add("DecodeParms", std::move(parms));
        break;
      }
      case 5:
        if (lzw) {
          TMemoryStream out;
          // One state pointer runs through the whole picture, with a null-row call before the
          // first row and another after the last. The output is complete only after the closing
          // call.
          void* state = nullptr;
          lzw(nullptr, 0, &out, state);
          for (int32_t y = 0; y < h; ++y) lzw(Bitmap->Scanline(y), rowBytes, &out, state);
          lzw(nullptr, 0, &out, state);
          AppendStream(*image, out);
          d.Add("Filter", Name("LZWDecode"));
          break;
        }
        [[fallthrough]];  // no LZW coder: the rows as they are
      default:
        for (int32_t y = 0; y < h; ++y) image->AppendData(Bitmap->Scanline(y), rowBytes);
        break;
    }
    d.Add("ColorSpace", Name("DeviceGray"));
    d.Add("BitsPerComponent", Int(1));
  } else {
    // Rows are copied here with red and blue exchanged, because DeviceRGB expects red first. The
    // buffer is exactly three bytes per pixel, which also drops scanline padding and leaves the
    // bitmap itself untouched.
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    if (p->PDF_Option == 5 && lzw) {
      TMemoryStream out;
      void* state = nullptr;
      lzw(nullptr, 0, &out, state);
      for (int32_t y = 0; y < h; ++y) {
        CopySwapRB(row.data(), Bitmap->Scanline(y), w);
        lzw(row.data(), static_cast<int32_t>(row.size()), &out, state);
      }
      lzw(nullptr, 0, &out, state);
      AppendStream(*image, out);
      d.Add("Filter", Name("LZWDecode"));
      d.Add("ColorSpace", Name("DeviceRGB"));
    } else if (p->PDF_Option == 4) {
      if (!PictureCoders().Jpeg) throw EPXException("PDF picture could not be encoded");
      // The soft mask carries the alpha: the JPEG keeps the real colours of transparent pixels,
      // instead of flattening them onto white, which would ring into their neighbours.
      TPXBitmap* source = Bitmap;
      std::unique_ptr<TPXBitmap> opaque;
      if (maskNumber) {
        opaque = TPXBitmap::CreateCopy(Bitmap);
        opaque->RemoveAlphaChannel(false, clWhite);
        source = opaque.get();
      }
      TMemoryStream out;
      PictureCoders().Jpeg(&out, source, p, Progress);
      // Progress.Aborting may be null. A picture cut short by an abort must not be embedded, so
      // this is checked before its bytes are taken over.
      if (Progress.Aborting && *Progress.Aborting) throw EPXException("PDF picture could not be encoded");
      AppendStream(*image, out);
      d.Add("Filter", Name("DCTDecode"));
      // The colour space has to match the number of components in the JPEG data: one for grey,
      // three otherwise.
      d.Add("ColorSpace", Name(p->JPEG_ColorSpace == 1 ? "DeviceGray" : "DeviceRGB"));
    } else {
      for (int32_t y = 0; y < h; ++y) {
        CopySwapRB(row.data(), Bitmap->Scanline(y), w);
        image->AppendData(row.data(), static_cast<int32_t>(row.size()));
      }
      d.Add("ColorSpace", Name("DeviceRGB"));
    }
    d.Add("BitsPerComponent", Int(8));
  }

  // 5. The picture object.
  d.Insert(0, "Type", Name("XObject"));
  // Inserted at places 0 and 1 so that Type and Subtype lead the dictionary, ahead of the entries
  // the branches above have added.
  d.Insert(1, "Subtype", Name("Image"));
  d.Add("Width", Int(w));
  d.Add("Height", Int(h));
  if (maskNumber) d.Add("SMask", std::make_unique<TPXPDFRefObject>(maskNumber, 0));
  const int32_t pictureNumber = static_cast<int32_t>(FObjects.size()) + 1;
  AddImageObject(std::move(image));
  // The number is the picture's place in FImages, where masks count too: the first picture of a
  // document is "lm0" without a mask and "lm1" with one.
  const std::string resource = "lm" + std::to_string(FImages.size() - 1);

  // 6..8. Placement: the top-left corner at (X, Y), turned about the centre.
  CalcResampleSize(Width, Height, w, h, false);
  // A size of 0 would make the scaling matrix collapse the picture to nothing.
  Width = std::max(Width, 1);
  Height = std::max(Height, 1);
  FlipY(FCurrentPage, Y);
  std::string text;
  PushState(text);
  // A PDF picture fills the unit square, so reading upwards from the last operator it is centred
  // on the origin, scaled, turned and moved into place. For 200 x 100 at (10, 20) on a page 800
  // high, Y becomes 780 and the centre (110, 730), covering 10..210 by 680..780. Scaling after the
  // turn would skew the picture.
  TranslateOp(text, X + Width / 2.0, Y - Height / 2.0);
  RotateOp(text, Angle);
  ScaleOp(text, Width, Height);
  TranslateOp(text, -0.5, -0.5);
  // Pictures are painted with the fill opacity, not the stroke opacity.
  SetFillAlpha(text, Opacity);
  PaintXObject(text, resource);
  PopState(text);
  AppendToCurrent(text);
  SubDictionary("XObject")->Add(resource, std::make_unique<TPXPDFRefObject>(pictureNumber, 0));
}

// Adds the page first, since DrawImage needs a current one, then draws the picture at the top-left
// corner of the area inside the margins, scaled to fit with its proportions kept.
int32_t TPXPDFBuilder::AddImagePage(TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress) {
  if (!Bitmap || Bitmap->IsEmpty()) throw EPXException("PDF picture is empty");
  TIOParams fallback;
  TIOParams* p = Params ? Params : &fallback;
  const int32_t margin = std::max(0, p->PDF_Margin);
  int32_t pageW = p->PDF_PaperWidth, pageH = p->PDF_PaperHeight;
  // One missing dimension is enough to replace both: a 640 x 480 picture with a margin of 10 gets
  // a 660 x 500 page, and the area inside is then exactly the picture's size.
  if (pageW < 1 || pageH < 1) {
    pageW = Bitmap->Width() + 2 * margin;
    pageH = Bitmap->Height() + 2 * margin;
  }
  int32_t fitW = 0, fitH = 0;
  // Margins wider than the page would leave nothing or a negative size, hence at least 1 each way.
  FitSizeKeepAspect(Bitmap->Width(), Bitmap->Height(), std::max(1, pageW - 2 * margin),
                    std::max(1, pageH - 2 * margin), fitW, fitH);
  const int32_t page = AddPage(pageW, pageH);
  DrawImage(fitW, fitH, margin, margin, Bitmap, 0, 1, p, Progress);
  return page;
}

// ---------------------------------------------------------------------------------------------
// Text

int32_t TPXPDFBuilder::FontIndex(std::string_view BaseFont) {
  // A font's index is its place in FFontNames and also its resource name: the first one used is
  // "F0". Entries must never be removed or reordered, or text already written would point to
  // another font.
  for (size_t i = 0; i < FFontNames.size(); ++i)
    if (FFontNames[i] == BaseFont) return static_cast<int32_t>(i);
  const bool standard =
      std::any_of(StandardPdfFontNames.begin(), StandardPdfFontNames.end(), [&](const char* n) { return BaseFont == n; });
  if (!standard) return -1;
  const int32_t index = static_cast<int32_t>(FFontNames.size());
  FFontNames.emplace_back(BaseFont);
  auto font = std::make_unique<TPXPDFDictionaryObject>();
  font->Add("Type", Name("Font"));
  font->Add("Subtype", Name("Type1"));
  font->Add("BaseFont", Name(std::string(BaseFont)));
  // Has to agree with the bytes DrawTextWithFont produces through Utf8ToWinAnsi.
  font->Add("Encoding", Name("WinAnsiEncoding"));
  SubDictionary("Font")->Add("F" + std::to_string(index), std::move(font));
  return index;
}

void TPXPDFBuilder::DrawTextWithFont(std::string_view Text, std::string_view BaseFont, double X, double Y,
                                     double FontSize, double Angle, TColor FillColor, double FillOpacity,
                                     TColor StrokeColor, double StrokeOpacity, uint8_t RenderMode, double LineWidth) {
  const int32_t index = std::max(0, FontIndex(BaseFont));
  // With Y 100 and size 12 on a page 800 high the baseline lies at 688. Because the frame is moved
  // there before RotateOp, the text turns about the left end of its baseline.
  Y += FontSize;  // the given point is the top of the line, the baseline one size lower
  FlipY(FCurrentPage, Y);
  std::string text;
  PushState(text);
  TranslateOp(text, X, Y);
  RotateOp(text, Angle);
  SetFillColor(text, FillColor);
  SetFillAlpha(text, FillOpacity);
  SetStrokeColor(text, StrokeColor);
  SetStrokeAlpha(text, StrokeOpacity);
  SetLineWidth(text, LineWidth);
  ShowTextOp(text, index, FontSize, RenderMode, Utf8ToWinAnsi(Text));
  PopState(text);
  AppendToCurrent(text);
}

// Picks one of the standard fonts by words in the upper-cased font name and by its style: a bold
// "Courier New" is row 2, column 1, "Courier-Bold". Names that match nothing, such as Arial, get
// Helvetica, and Symbol ignores the style. Without a font the text is black, regular Helvetica.
void TPXPDFBuilder::DrawText(std::string_view Text, TFont* Font, double X, double Y, double FontSize, double Angle,
                             double Opacity) {
  const std::string name = Font ? UpperCase(Font->Name()) : std::string();
  const TFontStyles style = Font ? Font->Style() : TFontStyles{};
  const bool bold = style.Contains(fsBold), italic = style.Contains(fsItalic);
  const int32_t column = bold && italic ? 0 : bold ? 1 : italic ? 2 : 3;
  static constexpr const char* kTable[4][4] = {
      {"Times-BoldItalic", "Times-Bold", "Times-Italic", "Times-Roman"},
      {"Symbol", "Symbol", "Symbol", "Symbol"},
      {"Courier-BoldOblique", "Courier-Bold", "Courier-Oblique", "Courier"},
      {"Helvetica-BoldOblique", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica"}};
  const int32_t row = name.find("ROMAN") != std::string::npos    ? 0
                      : name.find("SYMBOL") != std::string::npos ? 1
                      : name.find("COURIER") != std::string::npos ? 2
                                                                   : 3;
  const TColor color = Font ? Font->Color() : clBlack;
  // Render mode 0 only fills the glyphs, so the stroke colour and line width passed here do not
  // show.
  DrawTextWithFont(Text, kTable[row][column], X, Y, FontSize, Angle, color, Opacity, color, Opacity, 0, 1);
}

// Breaks the text by measuring on a scratch canvas, then draws each line with DrawText, moving y
// down by the height of the line before.
void TPXPDFBuilder::DrawWrappedText(const TRect& Rect, std::string_view Text, double FontSize, TFont* Font,
                                    double Angle, double Opacity) {
  TBitmap scratch;
  scratch.SetSize(100, 100);
  TCanvas* canvas = scratch.Canvas();
  if (Font) canvas->Font()->Assign(Font);
  // Must follow Assign, which brings the font's own height along. A negative height asks for the
  // character height rather than the cell height, which is what a point size means here.
  canvas->Font()->SetHeight(-static_cast<int32_t>(std::nearbyint(FontSize)));

  double y = Rect.Top;
  WrapTextLines(
      Text, [&](const std::string& S) { return canvas->TextExtent(S); }, Rect.Right - Rect.Left,
      [&](const std::string& Line, int32_t H) {
        if (y + H > Rect.Bottom && Angle == 0) return false;
        // Blank lines are not written but still take up their height.
        if (!Trim(Line).empty()) DrawText(Line, Font, Rect.Left, y, FontSize, Angle, Opacity);
        y += H;
        return true;
      });
}

void WrapTextLines(std::string_view Text, const std::function<TSize(const std::string&)>& Measure, int32_t MaxWidth,
                   const std::function<bool(const std::string&, int32_t)>& Emit) {
  bool stopped = false;
  // Records the answer of Emit in stopped, so each call that is followed by more work has to test
  // it before going on.
  auto emit = [&](const std::string& Line, int32_t H) { stopped = !Emit(Line, H); };
  auto join = [](const std::string& A, const std::string& B) {
    return !A.empty() && !B.empty() ? A + " " + B : A + B;
  };
  std::string all(Text);
  // The added blank sends the last word through the same branch as the others; without it that
  // word would stay in the buffer.
  all += ' ';
  std::string line, word;
  // Whole UTF-8 characters at a time, so a measured piece never ends inside one.
  size_t i = 0;
  while (i < all.size() && !stopped) {
    size_t len = 1;
    const unsigned char lead = static_cast<unsigned char>(all[i]);
    // The lead byte gives the length of a UTF-8 character: from 0xF0 four bytes, from 0xE0 three,
    // from 0xC0 two, else one.
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    len = std::min(len, all.size() - i);
    const std::string ch = all.substr(i, len);
    const bool last = i + len >= all.size();
    i += len;
    if (ch == " " || ch == "\r" || ch == "\n") {
      // The "X" keeps a little room at the right and gives an empty line a height. With characters
      // 10 wide and MaxWidth 50, "ab cd" first keeps "ab" (30 with the X); then "ab cdX" measures
      // 60, so "ab" is emitted and "cd" begins the next line.
      const TSize size = Measure(join(line, word) + "X");
      if (ch == "\n" || size.cx >= MaxWidth) {
        emit(line, size.cy);
        if (stopped) break;
        line = word;
      } else {
        line = join(line, word);
      }
      word.clear();
      if (last && !line.empty()) emit(line, Measure(line + "X").cy);
    } else {
      // The first character of a word is taken without measuring, so even one wider than MaxWidth
      // is accepted and the loop moves on.
      if (!word.empty()) {
        const TSize size = Measure(word + ch);
        if (size.cx >= MaxWidth) {
          // The pending line goes out before the cut piece, or the text would leave its order.
          // With characters 10 wide and MaxWidth 50, "abcdefg" is cut when "abcde" reaches 50:
          // "abcd" is emitted and "e" starts the rest.
          if (!line.empty()) {
            emit(line, size.cy);
            line.clear();
            if (stopped) break;
          }
          emit(word, size.cy);
          word.clear();
          if (stopped) break;
        }
      }
      word += ch;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Paths and shapes

void TPXPDFBuilder::DrawPolyline(std::span<const TDPoint> Points, TColor StrokeColor, double LineWidth,
                                 double StrokeOpacity, uint8_t LineCap, bool Filled, TColor FillColor,
                                 double FillOpacity) {
  // Works on a copy, since FlipY changes the coordinates in place.
  std::vector<TDPoint> points(Points.begin(), Points.end());
  for (TDPoint& pt : points) FlipY(FCurrentPage, pt.Y);
  // A missing outline is made invisible by opacity, because a PDF line width of 0 means the
  // thinnest line the device can draw, not none. The stroke then stays part of the same operators.
  if (StrokeColor == clNone || LineWidth == 0) StrokeOpacity = 0;
  if (FillColor == clNone) Filled = false;
  std::string text;
  PushState(text);
  SetStrokeColor(text, StrokeColor == clNone ? clBlack : StrokeColor);
  SetStrokeAlpha(text, StrokeOpacity);
  SetLineWidth(text, LineWidth);
  AppendPolylinePath(text, points);
  SetLineCap(text, LineCap);
  if (Filled) {
    SetFillColor(text, FillColor);
    SetFillAlpha(text, FillOpacity);
    // Only a filled outline is closed, so its stroke also runs along the last edge; an unfilled
    // one stays open.
    ClosePathOp(text);
    FillStrokeOp(text);
  } else {
    StrokeOp(text);
  }
  PopState(text);
  AppendToCurrent(text);
}

void TPXPDFBuilder::DrawPolylinePoints(std::span<const TPoint> Points, int32_t Count, TColor StrokeColor,
                                       double LineWidth, double StrokeOpacity, uint8_t LineCap, bool Filled,
                                       TColor FillColor, double FillOpacity) {
  // Count may be negative or larger than the span; the result is between 0 and Points.size().
  const size_t n = std::min(Points.size(), static_cast<size_t>(std::max(0, Count)));
  std::vector<TDPoint> points(n);
  for (size_t i = 0; i < n; ++i) points[i] = {static_cast<double>(Points[i].X), static_cast<double>(Points[i].Y)};
  DrawPolyline(points, StrokeColor, LineWidth, StrokeOpacity, LineCap, Filled, FillColor, FillOpacity);
}

// Draws four Bezier quarters, from the left end over the top, right and bottom back to the left.
// The control points take X1 as the left side and Y1 as the top; the turned branch makes sure of
// this with absolute sizes, the other relies on the caller's order.
void TPXPDFBuilder::DrawEllipse(TColor StrokeColor, bool Filled, double X1, double Y1, double X2, double Y2,
                                double LineWidth, double StrokeOpacity, TColor FillColor, double FillOpacity,
                                double Angle) {
  if (StrokeColor == clNone || LineWidth == 0) StrokeOpacity = 0;
  if (FillColor == clNone) Filled = false;
  constexpr double kappa = 0.552284749831;
  std::string text;
  PushState(text);
  if (Angle != 0) {
    // Turned about its centre: draw it centred on the origin inside a rotated frame.
    double cy = (Y1 + Y2) / 2;
    // Only the centre is flipped here. The half sizes below are relative to it and already count
    // upwards.
    FlipY(FCurrentPage, cy);
    TranslateOp(text, (X1 + X2) / 2, cy);
    RotateOp(text, Angle);
    const double hw = std::fabs(X2 - X1) / 2, hh = std::fabs(Y2 - Y1) / 2;
    X1 = -hw;
    X2 = hw;
    Y1 = hh;  // already flipped: top
    Y2 = -hh;
  } else {
    FlipY(FCurrentPage, Y1);
    FlipY(FCurrentPage, Y2);
  }
  const double cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2;
  // Distance of the control points from the ends of the axes, the usual factor for approximating a
  // quarter circle with one cubic curve: a width of 100 gives a half axis of 50 and kx of about
  // 27.61.
  const double kx = std::fabs(X2 - X1) * kappa / 2, ky = std::fabs(Y2 - Y1) * kappa / 2;
  SetStrokeColor(text, StrokeColor == clNone ? clBlack : StrokeColor);
  SetStrokeAlpha(text, StrokeOpacity);
  SetLineWidth(text, LineWidth);
  MoveToOp(text, {X1, cy});
  CurveToOp(text, {X1, cy + ky}, {cx - kx, Y1}, {cx, Y1});
  CurveToOp(text, {cx + kx, Y1}, {X2, cy + ky}, {X2, cy});
  CurveToOp(text, {X2, cy - ky}, {cx + kx, Y2}, {cx, Y2});
  CurveToOp(text, {cx - kx, Y2}, {X1, cy - ky}, {X1, cy});
  if (Filled) {
    SetFillColor(text, FillColor);
    SetFillAlpha(text, FillOpacity);
    FillStrokeOp(text);
  } else {
    StrokeOp(text);
  }
  PopState(text);
  AppendToCurrent(text);
}

// Shape 0 is the ellipse, drawn from its exact coordinates; the others are generated as a polygon
// from whole-number coordinates.
bool TPXPDFBuilder::DrawShape(uint8_t Shape, int32_t Angle, double X1, double Y1, double X2, double Y2,
                              TColor StrokeColor, double LineWidth, double StrokeOpacity, bool Filled,
                              TColor FillColor, double FillOpacity) {
  try {
    if (Shape == 0) {
      DrawEllipse(StrokeColor, Filled, X1, Y1, X2, Y2, LineWidth, StrokeOpacity, FillColor, FillOpacity, Angle);
      return true;
    }
    if (Y2 - Y1 == 0) return false;  // no aspect ratio
    // GenerateShapePoints gets a buffer of the largest size and reports in count how many points
    // it used; DrawPolylinePoints takes just those.
    std::vector<TPoint> points(PXMaxShapePoints);
    int32_t count = 0;
    const double ratio = std::nearbyint((X2 - X1) / (Y2 - Y1));
    GenerateShapePoints(points, count, static_cast<TPXShape>(Shape), static_cast<int32_t>(std::nearbyint(X1)),
                        static_cast<int32_t>(std::nearbyint(Y1)), static_cast<int32_t>(std::nearbyint(X2 - X1)),
                        static_cast<int32_t>(std::nearbyint(Y2 - Y1)), Angle, false, 0, ratio);
    DrawPolylinePoints(points, count, StrokeColor, LineWidth, StrokeOpacity, 0, Filled, FillColor, FillOpacity);
    return true;
  } catch (...) {
    // Any exception becomes a plain false. The page text is still untouched then, because the
    // drawing methods append their finished string as their last step.
    return false;
  }
}
