// The PostScript writer: header and page lines, every compression for colour and bilevel
// pictures as Ghostscript renders them, the data count, and saving through TPixoranIO.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "codecs/bmpfilt_ps.h"
#include "codecs/pxpdf_codec.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_opendoc.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "platform/rtl/SysUtils.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/codecs/DocumentTestSupport.h"
#include "tests/common/TestSupport.h"

using codectest::BytesOf;
using codectest::ReadFile;
using doctest::Picture;
using doctest::TPpm;

namespace {

std::vector<std::string> Lines(const std::string& Doc) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < Doc.size()) {
    // Cuts at CR LF, the writer's line end. Text after the last one is kept as a line of its own,
    // while a document that ends in CR LF yields no empty last line.
    const size_t e = Doc.find("\r\n", p);
    if (e == std::string::npos) {
      out.push_back(Doc.substr(p));
      break;
    }
    out.push_back(Doc.substr(p, e - p));
    p = e + 2;
  }
  return out;
}

std::string Document(const std::vector<TPXBitmap*>& Pages, TIOParams& Params) {
  TMemoryStream s;
  TPXProgressRecord progress;
  // The order is fixed: one Begin, one call per page, one End, all on the same record and stream.
  // Begin sees no pages, so the page count in the header can only be settled by the later calls.
  auto record = BeginPostScriptStream(&s, &Params);
  for (TPXBitmap* b : Pages) AddPostScriptPage(record.get(), &s, b, &Params, progress);
  EndPostScriptStream(record.get(), &s);
  return BytesOf(s);
}

}  // namespace

TEST(PostScriptWriter, HeaderPagesAndTrailer) {
  auto a = Picture(px24RGB, 20, 10, false);
  auto b = Picture(px1g, 9, 4, false);
  TIOParams params;
  params.PS_Title = "Caf\xC3\xA9";
  const std::string doc = Document({a.get(), b.get(), a.get()}, params);
  const auto lines = Lines(doc);
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], "%!PS-Adobe-3.0");
  EXPECT_EQ(lines[1], "%%Creator: Pixoran");
  // The two UTF-8 bytes of the accented letter become one question mark, which keeps the line
  // within 7-bit characters.
  EXPECT_EQ(lines[2], "%%Title: Caf?");
  // "ddd mmm dd hh:nn:ss yyyy"
  ASSERT_EQ(lines[3].size(), 16u + 24u) << lines[3];
  EXPECT_EQ(lines[3].rfind("%%CreationDate: ", 0), 0u);
  // The prefix is 16 characters long, so offsets 19 and 23 are the blanks after the day and month
  // names, and 29 and 32 the colons of the time. The date itself differs from run to run, so only
  // its shape is checked.
  EXPECT_EQ(lines[3][19], ' ');
  EXPECT_EQ(lines[3][23], ' ');
  EXPECT_EQ(lines[3].substr(29, 1) + lines[3].substr(32, 1), "::");
  EXPECT_EQ(lines[4], "%%DocumentData: Clean7Bit");
  EXPECT_EQ(lines[5], "%%LanguageLevel: 2");
  EXPECT_EQ(lines[6], "%%Pages: 3     ");
  EXPECT_EQ(lines[7], "%%BoundingBox: 0 0 594 841");
  EXPECT_EQ(lines[8], "%%EndComments");
  std::vector<std::string> pages;
  for (const auto& l : lines)
    if (l.rfind("%%Page: ", 0) == 0) pages.push_back(l);
  EXPECT_EQ(pages, (std::vector<std::string>{"%%Page: 1 1", "%%Page: 2 2", "%%Page: 3 3"}));
  EXPECT_TRUE(doc.ends_with("showpage\r\n%%Trailer\r\n%%EOF\r\n"));
  // A small picture is enlarged to the page's width.
  EXPECT_NE(doc.find("\r\n%%Page: 1 1\r\n0 842 translate\r\n595 -297 scale\r\n20 10 8\r\n[ 20 0 0 10 0 0 ]\r\n"),
            std::string::npos);
  // The data count covers every byte up to "%%EndData".
  for (size_t p = 0; (p = doc.find("%%BeginData:      ", p)) != std::string::npos; ++p) {
    const size_t start = doc.find("\r\n", p) + 2;
    // The search text, with its six blanks, is 18 characters long and the number follows it. Added
    // to the first byte after that line, the number must land exactly on the closing comment,
    // whose 9 characters and CR LF make 11.
    const size_t count = std::stoul(doc.substr(p + 18));
    EXPECT_EQ(doc.compare(start + count, 11, "%%EndData\r\n"), 0);
  }
}

// One row per compression for colour and bilevel pictures, rendered by Ghostscript on a page of
// the picture's size.
TEST(PostScriptWriter, EveryCompressionAsGhostscriptRendersIt) {
  if (!ToolExists("/usr/bin/gs")) GTEST_SKIP() << "ghostscript missing";
  TestTempDir dir;
  for (int compression = 0; compression <= 3; ++compression) {
    for (TPXPixelFormat format : {px24RGB, px1g}) {
      SCOPED_TRACE(std::to_string(compression) + (format == px1g ? " bilevel" : " colour"));
      // Compression 3 means JPEG only for colour. A bilevel picture falls to the /K -1 filter,
      // which it shares with compression 1.
      const bool jpeg = compression == 3 && format == px24RGB;
      auto pic = Picture(format, 21, 9, false, jpeg);
      TIOParams params;
      params.PS_Compression = static_cast<uint8_t>(compression);
      // A page of 21 x 9 points rendered at 72 dpi gives one pixel per sample, so no scaling blurs
      // the comparison.
      params.PS_PaperWidth = 21;
      params.PS_PaperHeight = 9;
      params.JPEG_Quality = 95;
      const std::string doc = Document({pic.get()}, params);
      if (format == px24RGB && !jpeg) {
        // Three RunLength planes per row, each its own ASCII85 piece.
        size_t pieces = 0;
        for (size_t p = 0; (p = doc.find("~>\r\n", p)) != std::string::npos; ++p) ++pieces;
        // 9 rows * 3 planes = 27 pieces, each closed by the ASCII85 end mark.
        EXPECT_EQ(pieces, 27u);
        EXPECT_NE(doc.find("\r\ntrue 3\r\n%%BeginData:"), std::string::npos);
      }
      if (format == px1g) {
        const char* filter = compression == 0   ? "/RunLengthDecode filter\r\n"
                             : compression == 2 ? "<< /K 1 /BlackIs1 true /Columns 21 /Rows 9 "
                                                : "<< /K -1 /BlackIs1 true /Columns 21 /Rows 9 ";
        EXPECT_NE(doc.find(filter), std::string::npos);
      }
      const std::string file = dir.File("p.ps");
      codectest::WriteFile(file, doc);
      const std::string out = dir.File("p.ppm");
      ASSERT_EQ(RunTool({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw", "-r72",
                         "-g21x9", "-sOutputFile=" + out, file},
                        dir.File("gs.out")),
                0)
          << ReadFile(dir.File("gs.out"));
      TPpm ppm;
      ASSERT_TRUE(ppm.Read(out));
      ASSERT_EQ(std::to_string(ppm.W) + "x" + std::to_string(ppm.H), "21x9");
      int worst = 0;
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 21; ++x) {
          const auto e = doctest::Expected(pic.get(), x, y);
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(ppm.At(x, y, c) - e[c]));
        }
      // JPEG may miss a sample by up to 24; the other compressions are lossless and have to match
      // exactly.
      EXPECT_LE(worst, jpeg ? 24 : 0);
    }
  }
}

TEST(PostScriptWriter, SavesThroughTheIOComponent) {
  TestTempDir dir;
  TPXBitmap bitmap;
  bitmap.Assign(Picture(px24RGB, 12, 8, false).get());
  auto io = TPixoranIO::CreateForBitmap(&bitmap);
  const std::string file = dir.File("io.ps");
  io->SaveToFile(file, pxftPS);
  EXPECT_FALSE(io->Aborting());
  const std::string doc = ReadFile(file);
  EXPECT_EQ(doc.rfind("%!PS-Adobe-3.0\r\n", 0), 0u);
  EXPECT_TRUE(doc.ends_with("%%EOF\r\n"));
}

// Multi-page documents the I/O component keeps open are finished when it goes: the PostScript
// document gets its trailer, the PDF builder writes its document with the component's texts.
TEST(PostScriptWriter, KeptOpenDocumentsAreFinishedWithTheIOComponent) {
  TestTempDir dir;
  auto a = Picture(px24RGB, 20, 10, false);
  auto b = Picture(px1g, 9, 4, false);
  {
    // The bitmap is declared before io and so outlives it at the end of this block, where io's
    // destruction closes both documents. That is why the finished files are read only after the
    // block.
    TPXBitmap bitmap;
    auto io = TPixoranIO::CreateForBitmap(&bitmap);
    TIOParams* p = io->Params();
    p->PDF_Title = "Kept open";
    TPXProgressRecord progress;
    auto ps = std::make_unique<TFileStream>(dir.File("kept.ps"), fmCreate);
    auto record = BeginPostScriptStream(ps.get(), p);
    AddPostScriptPage(record.get(), ps.get(), a.get(), p, progress);
    AddPostScriptPage(record.get(), ps.get(), b.get(), p, progress);
    // Stream and record are moved in together, since finishing the document needs both; from here
    // on the test no longer owns either.
    io->SetPostScriptDocument(KeepPostScriptDocument(std::move(ps), std::move(record)));
    auto builder = std::make_unique<TPXPDFBuilder>();
    builder->AddImagePage(a.get(), p, progress);
    builder->AddImagePage(b.get(), p, progress);
    io->SetPdfDocument(KeepPdfDocument(std::make_unique<TFileStream>(dir.File("kept.pdf"), fmCreate), std::move(builder)));
    EXPECT_TRUE(ReadFile(dir.File("kept.pdf")).empty()) << "written only when closed";
  }
  const std::string doc = ReadFile(dir.File("kept.ps"));
  const auto lines = Lines(doc);
  ASSERT_GE(lines.size(), 9u);
  // The count stands ahead of the pages, so finding 2 here proves that closing completed the
  // header as well as the trailer.
  EXPECT_EQ(lines[6], "%%Pages: 2     ");
  EXPECT_TRUE(doc.ends_with("%%Trailer\r\n%%EOF\r\n"));
  if (ToolExists("/usr/bin/gs")) {
    // The nullpage device draws nothing: the exit code alone tells whether Ghostscript could run
    // the whole document.
    EXPECT_EQ(RunTool({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage", dir.File("kept.ps")},
                      dir.File("gs.out")),
              0);
  }
  const std::string pdf = ReadFile(dir.File("kept.pdf"));
  EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
  if (ToolExists("/usr/bin/pdfinfo")) {
    ASSERT_EQ(RunTool({"/usr/bin/pdfinfo", dir.File("kept.pdf")}, dir.File("info.out")), 0);
    const std::string info = ReadFile(dir.File("info.out"));
    EXPECT_NE(info.find("Kept open"), std::string::npos) << info;
    int pages = 0;
    const size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_EQ(std::sscanf(info.c_str() + at, "Pages: %d", &pages), 1);
    EXPECT_EQ(pages, 2) << info;
  }
}
