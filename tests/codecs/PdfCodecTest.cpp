// The PDF codec: pictures saved through TPixoranIO as PDF files, and their page count.
#include <gtest/gtest.h>

#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/codecs/DocumentTestSupport.h"
#include "tests/common/TestSupport.h"

using codectest::ReadFile;
using doctest::CheckFrame;
using doctest::Picture;

// Saves one small RGB picture as a PDF through the I/O component, then judges the file by its raw
// bytes and by the page count read back from disk.
TEST(PdfThroughIO, SavesPdfFilesAndCountsTheirPages) {
  TestTempDir dir;
  TPXBitmap bitmap;
  bitmap.Assign(Picture(px24RGB, 30, 20, false).get());
  auto io = TPixoranIO::CreateForBitmap(&bitmap);
  const std::string file = dir.File("io.pdf");
  io->SaveToFile(file, pxftPDF);
  EXPECT_FALSE(io->Aborting());
  const std::string doc = ReadFile(file);
  // A backward search from position 0 can match only there, so this tests the prefix.
  ASSERT_EQ(doc.rfind("%PDF-1.4\n", 0), 0u);
  EXPECT_EQ(CheckFrame(doc), 7);
  EXPECT_EQ(GetImageCountOfFile(file), 1);
}
