// The SVG codec: pictures saved through TPixoranIO as SVG documents.
#include <gtest/gtest.h>

#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/codecs/DocumentTestSupport.h"
#include "tests/common/TestSupport.h"

using codectest::ReadFile;

TEST(SvgDocument, SavesThroughTheIOComponent) {
  TestTempDir dir;
  TPXBitmap bitmap;
  bitmap.Assign(doctest::Picture(px24RGB, 12, 8, false).get());
  auto io = TPixoranIO::CreateForBitmap(&bitmap);
  const std::string file = dir.File("io.svg");
  io->SaveToFile(file, pxftSVG);
  EXPECT_FALSE(io->Aborting());
  const std::string doc = ReadFile(file);
  EXPECT_NE(doc.find("viewBox=\"0 0 12 8\""), std::string::npos);
  EXPECT_NE(doc.find("data:image/png;base64,"), std::string::npos);
  // Nothing to write: the aborting flag, and the old file stays.
  TPXBitmap dot;
  dot.Allocate(1, 1, px24RGB);
  auto io2 = TPixoranIO::CreateForBitmap(&dot);
  io2->SaveToFile(file, pxftSVG);
  EXPECT_TRUE(io2->Aborting());
  EXPECT_EQ(ReadFile(file), doc);
}
