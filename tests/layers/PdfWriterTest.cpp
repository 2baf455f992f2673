// The PDF builder: the file frame and values, pictures under every compression as qpdf,
// pdfimages and pdftoppm see them, picture pages, fonts, text, paths and shapes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "layers/pxpdf.h"
#include "platform/gdi/Graphics.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/codecs/DocumentTestSupport.h"
#include "tests/common/TestSupport.h"

using codectest::BytesOf;
using codectest::ReadFile;
using doctest::CheckFrame;
using doctest::Expected;
using doctest::Picture;
using doctest::TPpm;

namespace {

// Uses the builder up, since a second save throws. With At above 0 the stream already holds that
// many filler bytes, which stay at the front of the returned string.
std::string Saved(TPXPDFBuilder& B, int64_t At = 0, const std::string& Title = "") {
  TMemoryStream s;
  if (At > 0) {
    const std::string pad(static_cast<size_t>(At), 'x');
    s.WriteBuffer(pad.data(), At);
  }
  B.SaveToStream(&s, Title, "", "", "", "", "", 0);
  return BytesOf(s);
}

// The text of object N ("N 0 obj\n" .. "\nendobj").
std::string ObjectText(const std::string& Doc, int N) {
  // The leading newline keeps object 1 from matching inside "11 0 obj". An object that is not
  // found gives an empty string, so a find on the result fails in the caller's check.
  const std::string head = "\n" + std::to_string(N) + " 0 obj\n";
  const size_t a = Doc.find(head);
  if (a == std::string::npos) return {};
  const size_t b = Doc.find("\nendobj\n", a + head.size());
  return Doc.substr(a + head.size(), b - a - head.size());
}

bool IsHex32(const std::string& T, size_t At) {
  // The range is tested first, so a position near the end of the text gives false instead of a
  // read past it.
  if (At + 32 > T.size()) return false;
  // Uppercase digits are refused as well. The casts are needed because the character tests are
  // undefined for negative char values, and a PDF holds bytes above 127.
  for (size_t i = At; i < At + 32; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(T[i])) || std::isupper(static_cast<unsigned char>(T[i]))) return false;
  return true;
}

bool IsDigits(const std::string& T, size_t At, size_t N) {
  if (At + N > T.size()) return false;
  for (size_t i = At; i < At + N; ++i)
    if (!std::isdigit(static_cast<unsigned char>(T[i]))) return false;
  return true;
}

// The document with its creation date and identifier blanked.
std::string Invariant(std::string T) {
  // Needs fourteen digits after "D:", so a chance "D:" in binary stream data is left alone. Each
  // date shrinks to one character, so the result serves for comparison and its offsets no longer
  // hold.
  for (size_t p = 0; (p = T.find("D:", p)) != std::string::npos; p += 2)
    if (IsDigits(T, p + 2, 14)) T.replace(p + 2, 14, "#");
  // Dictionary openers "<<" pass through unchanged, as the second bracket is not a hex digit. Both
  // halves of the /ID pair are replaced.
  for (size_t p = 0; (p = T.find('<', p)) != std::string::npos; ++p)
    if (IsHex32(T, p + 1)) T.replace(p + 1, 32, "#");
  return T;
}

// The texts of the page's text operators, in order.
std::vector<std::string> ShownTexts(const std::string& Content) {
  std::vector<std::string> out;
  for (size_t p = 0; (p = Content.find(" Tr\n(", p)) != std::string::npos; ++p) {
    // The pattern " Tr\n(" is 5 characters long, so p + 5 is the first character of the text.
    // Escapes inside it are returned as written.
    const size_t a = p + 5, b = Content.find(") Tj\n", a);
    out.push_back(Content.substr(a, b - a));
  }
  return out;
}

bool HaveTools() {
  return ToolExists("/usr/bin/qpdf") && ToolExists("/usr/bin/pdfimages") && ToolExists("/usr/bin/pdftoppm");
}

std::string Tool(const std::vector<std::string>& Argv, const TestTempDir& Dir, int* Rc = nullptr) {
  // Each call in a directory reuses this one file, which is why the output is read back before
  // returning.
  const std::string out = Dir.File("tool.out");
  const int rc = RunTool(Argv, out);
  if (Rc) *Rc = rc;
  return ReadFile(out);
}

}  // namespace

TEST(PdfValues, Formats) {
  // Whole numbers carry no decimals and others get two, a format the content stream checks further
  // down rely on.
  EXPECT_EQ(PdfRealText(2.0), "2");
  EXPECT_EQ(PdfRealText(0.3), "0.30");
  EXPECT_EQ(PdfRealText(-0.5), "-0.50");
  EXPECT_EQ(PdfRealText(-3), "-3");
  EXPECT_EQ(EscapePdfString("a(b\xC8)\\\n\t\r\b\f"), "a\\(b\xC8\\)\\\\\\n\\t\\r\\b\\f");
  EXPECT_EQ(PdfNameText("a b#\x7F~"), "/a#20b##7F~");
  // The accented e becomes the single byte E9 and the euro sign 80; the Chinese character has no
  // WinAnsi code and becomes a question mark.
  EXPECT_EQ(Utf8ToWinAnsi("A\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD"), "A\xE9\x80?");

  TMemoryStream s;
  TPXPDFArrayObject box;
  for (int v : {0, 0, 595, 842}) box.Add(std::make_unique<TPXPDFIntegerObject>(v));
  box.Write(&s);
  // A space follows each element, the last one included.
  EXPECT_EQ(BytesOf(s), "[0 0 595 842 ]");
}

TEST(PdfFrame, EmptyDocumentAndPicturePage) {
  {
    TPXPDFBuilder b;
    const std::string doc = Saved(b);
    // The four objects are the catalog, the resources, the information and the page tree. The tree
    // is written last, so its number moves up as pages add objects.
    EXPECT_EQ(CheckFrame(doc), 4);
    EXPECT_NE(ObjectText(doc, 4).find("/Kids []\n/Count 0\n"), std::string::npos);
    EXPECT_NE(ObjectText(doc, 1).find("/Pages 4 0 R"), std::string::npos);
    EXPECT_THROW(Saved(b), EPXException);  // saved once
  }
  TPXPDFBuilder b;
  auto pic = Picture(px24RGB, 2, 2, true);
  TIOParams params;
  TPXProgressRecord progress;
  b.AddImagePage(pic.get(), &params, progress);
  const std::string doc = Saved(b);
  ASSERT_EQ(doc.substr(0, 15), std::string("%PDF-1.4\n%\xC8\xD2\xF0\xFE\n"));
  // A page whose picture has alpha adds four objects before the tree: content 4, page 5, soft mask
  // 6 and picture 7, which moves the tree to 8.
  EXPECT_EQ(CheckFrame(doc), 8);
  EXPECT_EQ(ObjectText(doc, 1).substr(0, 17), "<< /Type /Catalog");
  EXPECT_EQ(ObjectText(doc, 2).substr(0, 31), "<< /ProcSet [/PDF /ImageB ]\n/XO");
  EXPECT_NE(ObjectText(doc, 3).find("/CreationDate (D:"), std::string::npos);
  EXPECT_NE(ObjectText(doc, 4).find("stream\n"), std::string::npos);
  EXPECT_EQ(ObjectText(doc, 5).substr(0, 16), "<< /Type /Page\n/");
  EXPECT_NE(ObjectText(doc, 6).find("/ColorSpace /DeviceGray"), std::string::npos);
  // The mask has the lower number, so the picture can point back to it.
  EXPECT_NE(ObjectText(doc, 7).find("/SMask 6 0 R\n>>"), std::string::npos);
  EXPECT_NE(ObjectText(doc, 8).find("/Type /Pages"), std::string::npos);
  EXPECT_NE(ObjectText(doc, 2).find("/lm1 7 0 R"), std::string::npos);
  // The size is one more than the 8 objects because the cross-reference table also counts entry 0.
  const std::string head = "trailer\n<< /Size 9\n/Root 1 0 R\n/Info 3 0 R\n/ID [<";
  const size_t t = doc.find(head);
  ASSERT_NE(t, std::string::npos);
  const size_t id = t + head.size();
  EXPECT_TRUE(IsHex32(doc, id));
  EXPECT_EQ(doc.substr(id + 32, 3), "> <");
  // The file is written once, so both identifiers are equal. The second starts at 35, after 32
  // digits and the 3 characters "> <"; 35 + 32 = 67 is where the closing brackets begin.
  EXPECT_EQ(doc.substr(id + 35, 32), doc.substr(id, 32));
  EXPECT_EQ(doc.substr(id + 67, 15), ">]>>\nstartxref\n");
  // The CreationDate is fourteen digits, and empty information texts are left out.
  const std::string info = ObjectText(doc, 3);
  // The opening text takes 20 characters and the date 14, which leaves 4 for the closing. A stray
  // empty Title or Author entry would make it longer.
  EXPECT_EQ(info.size(), 38u) << info;
  EXPECT_EQ(info.rfind("<< /CreationDate (D:", 0), 0u);
  EXPECT_TRUE(IsDigits(info, 20, 14));
}

TEST(PdfFrame, OffsetsFromStreamStartAndRepeatableSaves) {
  auto pic = Picture(px24RGB, 5, 3, false);
  TIOParams params;
  TPXProgressRecord progress;
  std::string docs[2];
  for (auto& d : docs) {
    // A builder can be saved only once, so each document needs its own; the picture and params are
    // shared.
    TPXPDFBuilder b;
    b.AddImagePage(pic.get(), &params, progress);
    // The 1000 filler bytes stand for a stream that already has content. The title is a T and an
    // accented e, expected as FE FF 00 54 00 E9.
    d = Saved(b, 1000, "T\xC3\xA9");
  }
  ASSERT_EQ(docs[0].substr(0, 1000), std::string(1000, 'x'));
  // One object fewer than with alpha, as there is no soft mask.
  EXPECT_EQ(CheckFrame(docs[0], 1000), 7);
  // Only the creation date and the identifier differ, and the identifier is new at every save.
  EXPECT_NE(Invariant(docs[0]), docs[0]);
  EXPECT_EQ(Invariant(docs[0]), Invariant(docs[1]));
  const auto id = [](const std::string& Doc) { return Doc.substr(Doc.find("/ID [<") + 6, 32); };
  EXPECT_NE(id(docs[0]), id(docs[1]));
  // A non-ASCII title is UTF-16BE with its byte-order mark.
  EXPECT_NE(docs[0].find(std::string("/Title (\xFE\xFF\0T\0\xE9)", 14)), std::string::npos);
}

// One row per compression and picture kind: the dictionary entries and what the oracles see.
TEST(PdfPictures, EveryCompressionAsOraclesReadIt) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf or poppler-utils missing";
  struct TCase {
    int Option;
    TPXPixelFormat Format;
    const char* Entries;  // in the picture dictionary, in this order
    const char* Enc;      // pdfimages' encoding
    const char* Color;    // pdfimages' colour
    int Bits;
  };
  // Options 2, 3 and 4 depend on the picture kind. For 1-bit pictures they give CCITT, with K -1
  // for option 2 and K 1 for 3 and 4; for colour, 4 gives JPEG while 2 and 3 use no CCITT.
  // pdfimages reports RunLength and LZW data simply as "image".
  const TCase cases[] = {
      {0, px1g, "/Length", "image", "gray", 1},
      {1, px1g, "/Filter [/RunLengthDecode ]\n/ColorSpace /DeviceGray\n/BitsPerComponent 1", "image", "gray", 1},
      {2, px1g,
       "/Filter /CCITTFaxDecode\n/DecodeParms << /K -1\n/BlackIs1 true\n/Columns 13\n/Rows 7\n/EndOfLine false\n"
       "/Uncompressed true\n/EncodedByteAlign false\n/EndOfBlock false\n>>",
       "ccitt", "gray", 1},
      {3, px1g, "/Filter /CCITTFaxDecode\n/DecodeParms << /K 1\n", "ccitt", "gray", 1},
      {4, px1g, "/Filter /CCITTFaxDecode\n/DecodeParms << /K 1\n", "ccitt", "gray", 1},
      {5, px1g, "/Filter /LZWDecode\n/ColorSpace /DeviceGray\n/BitsPerComponent 1", "image", "gray", 1},
      {0, px24RGB, "/Length", "image", "rgb", 8},
      {1, px24RGB, "/ColorSpace /DeviceRGB\n/BitsPerComponent 8", "image", "rgb", 8},
      {2, px24RGB, "/ColorSpace /DeviceRGB\n/BitsPerComponent 8", "image", "rgb", 8},
      {3, px24RGB, "/ColorSpace /DeviceRGB\n/BitsPerComponent 8", "image", "rgb", 8},
      {4, px24RGB, "/Filter /DCTDecode\n/ColorSpace /DeviceRGB\n/BitsPerComponent 8", "jpeg", "rgb", 8},
      {5, px24RGB, "/Filter /LZWDecode\n/ColorSpace /DeviceRGB\n/BitsPerComponent 8", "image", "rgb", 8},
  };
  TestTempDir dir;
  for (const TCase& c : cases) {
    for (bool alpha : {false, true}) {
      SCOPED_TRACE(std::to_string(c.Option) + (c.Format == px1g ? " bilevel" : " colour") + (alpha ? " alpha" : ""));
      auto pic = Picture(c.Format, 13, 7, alpha, c.Option == 4);
      TIOParams params;
      params.PDF_Option = static_cast<uint8_t>(c.Option);
      // A paper width of 0 makes the page take its size from the picture, so one pixel is one
      // point and the rendered size below can be foretold.
      params.PDF_PaperWidth = 0;
      params.JPEG_Quality = 95;
      TPXProgressRecord progress;
      TPXPDFBuilder b;
      b.AddImagePage(pic.get(), &params, progress);
      const std::string doc = Saved(b);
      // A 1-bit picture gets no soft mask even when it has alpha. Without the mask object the
      // picture moves from number 7 to 6.
      const bool mask = alpha && c.Format != px1g;
      const int pictureObject = mask ? 7 : 6;
      const std::string dict = ObjectText(doc, pictureObject);
      EXPECT_EQ(dict.rfind("<< /Type /XObject\n/Subtype /Image\n/Length ", 0), 0u) << dict;
      EXPECT_NE(dict.find(c.Entries), std::string::npos) << dict;
      // The closing ">>" is part of the searched text, so an unwanted /SMask after the height
      // would be noticed.
      EXPECT_NE(dict.find(mask ? "/Height 7\n/SMask 6 0 R\n>>" : "/Height 7\n>>"), std::string::npos) << dict;
      if (c.Format == px1g && c.Option == 4) {
        // AddImagePage writes to the caller's params: option 4 has no JPEG form for 1-bit pictures
        // and comes back as 3. Params are built anew in each pass, so the change does not reach
        // the next case.
        EXPECT_EQ(params.PDF_Option, 3);
      }
      const std::string file = dir.File("p.pdf");
      codectest::WriteFile(file, doc);

      int rc = 0;
      const std::string check = Tool({"/usr/bin/qpdf", "--check", file}, dir, &rc);
      EXPECT_EQ(rc, 0) << check;
      std::istringstream list(Tool({"/usr/bin/pdfimages", "-list", file}, dir));
      std::string line;
      std::vector<std::vector<std::string>> rows;
      while (std::getline(list, line)) {
        std::istringstream f(line);
        std::vector<std::string> cols;
        for (std::string w; f >> w;) cols.push_back(w);
        // Keeps only rows for page 1, which drops the heading and the dashed line that pdfimages
        // prints first.
        if (cols.size() > 9 && cols[0] == "1") rows.push_back(cols);
      }
      // pdfimages lists a soft mask as a row of its own, after its picture.
      ASSERT_EQ(rows.size(), 1u + (mask ? 1u : 0u));
      const auto& img = rows[0];  // page num type width height color comp bpc enc
      EXPECT_EQ(img[2], "image");
      EXPECT_EQ(img[3], "13");
      EXPECT_EQ(img[4], "7");
      EXPECT_EQ(img[5], c.Color);
      EXPECT_EQ(img[7], std::to_string(c.Bits));
      EXPECT_EQ(img[8], c.Enc);
      if (mask) {
        EXPECT_EQ(rows[1][2], "smask");
        EXPECT_EQ(rows[1][5], "gray");
      }

      // At 72 dpi poppler interpolates pictures drawn at their own size; at four times that it
      // repeats each pixel, and the centre of each 4 x 4 block is the picture's pixel.
      ASSERT_EQ(Tool({"/usr/bin/pdftoppm", "-r", "288", "-singlefile", file, dir.File("r")}, dir, &rc), "");
      TPpm ppm;
      ASSERT_TRUE(ppm.Read(dir.File("r.ppm")));
      // 288 dpi is four device pixels to a point, so 13 x 7 points become 52 x 28.
      ASSERT_EQ(ppm.W, 52);
      ASSERT_EQ(ppm.H, 28);
      int worst = 0;
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
          const auto e = Expected(pic.get(), x, y);
          // 4 * x + 2 lands inside the block: picture pixel (12, 6) is read at (50, 26). Only the
          // largest difference is kept, so a failure gives one number and not hundreds of lines.
          for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(ppm.At(4 * x + 2, 4 * y + 2, k) - e[k]));
        }
      // JPEG is lossy and may differ by up to 24 levels in a channel; the other compressions must
      // match exactly.
      EXPECT_LE(worst, c.Option == 4 && c.Format != px1g ? 24 : 0);
    }
  }
}

TEST(PdfPictures, PicturePageSizeAndPlacement) {
  if (!HaveTools()) GTEST_SKIP() << "poppler-utils missing";
  TestTempDir dir;
  auto pic = Picture(px24RGB, 20, 10, false);
  TIOParams params;
  params.PDF_PaperWidth = 0;
  params.PDF_Margin = 15;
  TPXProgressRecord progress;
  {
    TPXPDFBuilder b;
    b.AddImagePage(pic.get(), &params, progress);
    codectest::WriteFile(dir.File("a.pdf"), Saved(b));
    const std::string info = Tool({"/usr/bin/pdfinfo", dir.File("a.pdf")}, dir);
    const size_t at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos);
    std::istringstream size(info.substr(at + 10));
    std::string w, x, h;
    size >> w >> x >> h;
    // The page is the picture plus the margin on both sides: 20 + 2 * 15 = 50 by 10 + 2 * 15 = 40.
    EXPECT_EQ(w + x + h, "50x40");
  }
  // A small picture is enlarged to fit the page less the margins; its top-left pixel sits at
  // (margin, margin).
  params.PDF_PaperWidth = 100;
  params.PDF_PaperHeight = 200;
  params.PDF_Margin = 10;
  TPXPDFBuilder b;
  b.AddImagePage(pic.get(), &params, progress);
  const std::string doc = Saved(b);
  // The margins leave 80 x 180. The scale is the smaller of 80 / 20 = 4 and 180 / 10 = 18, giving
  // 80 x 40. Its centre is 50 from the left and 10 + 20 = 30 from the top, which is 170 in PDF's
  // upward y. The last matrix centres the unit square on the origin.
  EXPECT_NE(doc.find("\n1. 0. 0. 1. 50 170 cm\n80 0. 0. 40 0. 0. cm\n1. 0. 0. 1. -0.50 -0.50 cm"),
            std::string::npos);
  codectest::WriteFile(dir.File("b.pdf"), doc);
  Tool({"/usr/bin/pdftoppm", "-r", "72", "-singlefile", dir.File("b.pdf"), dir.File("b")}, dir);
  TPpm ppm;
  ASSERT_TRUE(ppm.Read(dir.File("b.ppm")));
  const auto e = Expected(pic.get(), 0, 0);
  for (int k = 0; k < 3; ++k) {
    // At 72 dpi a device pixel is a point, so (10, 10) is the first pixel inside the margins and
    // (9, 9) is still white paper.
    EXPECT_EQ(ppm.At(10, 10, k), e[k]);
    EXPECT_EQ(ppm.At(9, 9, k), 255);
  }
}

TEST(PdfText, FontsOpacitiesPathsAndWrapping) {
  TPXPDFBuilder b;
  b.AddPage(300, 300);
  TFont font;
  font.SetName("Arial");
  b.DrawText("Hello", &font, 10, 10, 12, 0, 0.5);
  font.SetName("Courier New");
  font.SetStyle(TFontStyles{fsItalic});
  // 0.501 * 255 is 127.755, cut down to 127 just as 127.5 is for 0.5. The two texts therefore
  // share the state GSF127, and rounding would show up as a GSF128.
  b.DrawText("Caf\xC3\xA9 (x)", &font, 10, 40, 12, 0, 0.501);
  font.SetName("Times New Roman");
  font.SetStyle(TFontStyles{fsBold});
  b.DrawText("Bold", &font, 10, 70, 12, 30, 1);
  font.SetName("Symbol");
  font.SetStyle(TFontStyles{});
  b.DrawText("abc", &font, 10, 100, 12, 0, 1);
  // Names stand in order of first use, and the position gives the resource name, so
  // Courier-Oblique is F1. Family and style together choose the standard font.
  EXPECT_EQ(b.FontNames(), (std::vector<std::string>{"Helvetica", "Courier-Oblique", "Times-Bold", "Symbol"}));

  const TDPoint pts[] = {{10, 10}, {50, 10}, {50, 50}};
  b.DrawPolyline(pts, clNone, 2, 1, 0, false, clRed, 1);
  const size_t before = b.GetPageContent(0)->Data().size();
  // Both y values are 20, so the box has no height. The call must return false and leave the page
  // content untouched, which the size comparison confirms.
  EXPECT_FALSE(b.DrawShape(3, 0, 10, 20, 50, 20, clRed, 1, 1, true, clBlue, 1));
  EXPECT_EQ(b.GetPageContent(0)->Data().size(), before);
  EXPECT_TRUE(b.DrawShape(3, 0, 100, 100, 150, 150, clRed, 1, 1, true, clBlue, 1));
  EXPECT_TRUE(b.DrawShape(0, 0, 100, 100, 150, 150, clRed, 1, 1, true, clBlue, 1));

  const auto& d = b.GetPageContent(0)->Data();
  const std::string content(d.begin(), d.end());
  EXPECT_NE(content.find("\nBT\n/F1 12 Tf\n0 Tr\n(Caf\xE9 \\(x\\)) Tj\nET"), std::string::npos);
  // The turn by 30 degrees, written as cos, sin, -sin, cos.
  EXPECT_NE(content.find("\n0.866025 0.500000 -0.500000 0.866025 0 0 cm"), std::string::npos);
  // Callers measure y from the top, PDF from the bottom: on a page 300 high, 10 becomes 290 and 50
  // becomes 250.
  EXPECT_NE(content.find("\n/GSS0 gs\n2 w\n10 290 m 50 290 l 50 250 l \n0 J\nS"), std::string::npos);
  const std::string doc = Saved(b);
  EXPECT_NE(doc.find("/GSF127 << /ca 0.50\n>>"), std::string::npos);
  EXPECT_EQ(doc.find("/GSF128"), std::string::npos);
  EXPECT_NE(doc.find("/F0 << /Type /Font\n/Subtype /Type1\n/BaseFont /Helvetica\n/Encoding /WinAnsiEncoding\n>>"),
            std::string::npos);

  // poppler's font listing; missing, it fails the test under CI and leaves it out elsewhere.
  if (!codectest::HavePrograms({"/usr/bin/pdffonts"})) return;
  TestTempDir dir;
  codectest::WriteFile(dir.File("t.pdf"), doc);
  const std::string fonts = Tool({"/usr/bin/pdffonts", dir.File("t.pdf")}, dir);
  // The space after Helvetica makes the name match whole, so a bold or oblique variant would not
  // do in its place.
  for (const char* f : {"Helvetica ", "Courier-Oblique", "Times-Bold", "Symbol"}) {
    const size_t at = fonts.find(f);
    ASSERT_NE(at, std::string::npos) << fonts;
    const std::string line = fonts.substr(at, fonts.find('\n', at) - at);
    EXPECT_NE(line.find("WinAnsi"), std::string::npos) << line;
  }
}

TEST(PdfText, WrappedLines) {
  TFont font;
  font.SetName("Arial");
  // Each call starts a new builder and page, so the texts returned come from that one wrapped
  // call.
  auto lines = [&](const TRect& R, std::string_view Text, double Angle) {
    TPXPDFBuilder b;
    b.AddPage(400, 400);
    b.DrawWrappedText(R, Text, 12, &font, Angle, 1);
    const auto& d = b.GetPageContent(0)->Data();
    const std::string content(d.begin(), d.end());
    return ShownTexts(content);
  };
  EXPECT_EQ(lines(TRect(0, 0, 300, 300), "one two\nthree", 0), (std::vector<std::string>{"one", "two three"}));
  // A first word wider than the box stands alone.
  EXPECT_EQ(lines(TRect(0, 0, 40, 300), "abcdefghijklmnop q", 0)[0].substr(0, 3), "abc");
  // Lines stop at the bottom unless turned.
  const TRect low(0, 0, 60, 20);
  // The box is 20 high and the text size is 12, so a second line would pass the bottom edge. The
  // same words turned by 10 degrees keep flowing, as the next check shows.
  EXPECT_EQ(lines(low, "aa bb cc dd ee ff gg hh", 0).size(), 1u);
  EXPECT_GT(lines(low, "aa bb cc dd ee ff gg hh", 10).size(), 2u);
}

// The compressions the codecs code (CCITT, JPEG) raise while no coder is registered, instead of
// writing the picture some other way; the others need none.
TEST(PdfPictures, CompressionsWithoutTheirCoderRaise) {
  // The registry is shared by the whole process. The destructor puts the saved coders back on any
  // way out of the test, and the object has to exist before the registry is emptied.
  struct TRestore {
    TPXPDFPictureCoders Saved = RegisteredPdfPictureCoders();
    ~TRestore() { RegisterPdfPictureCoders(Saved); }
  } restore;
  RegisterPdfPictureCoders({});
  struct TCase {
    int Option;
    TPXPixelFormat Format;
    bool Raises;
  };
  // The raising cases are the three CCITT options for 1-bit pictures and JPEG for colour. The same
  // option 4 appears twice because the picture kind decides which coder it needs.
  const TCase cases[] = {{2, px1g, true},     {3, px1g, true},      {4, px1g, true},  {4, px24RGB, true},
                         {0, px24RGB, false}, {1, px1g, false},     {5, px1g, false}, {5, px24RGB, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Option) + (c.Format == px1g ? " bilevel" : " colour"));
    auto pic = Picture(c.Format, 13, 7, false);
    TIOParams params;
    params.PDF_Option = static_cast<uint8_t>(c.Option);
    TPXProgressRecord progress;
    TPXPDFBuilder b;
    // Stays empty when nothing is thrown, so the one comparison at the end covers both outcomes
    // and also pins the message text.
    std::string message;
    try {
      b.AddImagePage(pic.get(), &params, progress);
    } catch (const EPXException& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.Raises ? "PDF picture could not be encoded" : "");
  }
}
