// Helpers of the document-writer tests: test pictures, what they look like over a white page,
// binary PPM files as the renderers write them, and the frame of a PDF file.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "core/pxxBitmaps.h"
#include "tests/codecs/CodecTestSupport.h"

namespace doctest {

// A picture of px1g or px24RGB: a bit pattern, a busy colour pattern with some runs, or a smooth
// gradient (for JPEG); with Alpha, every third pixel on a diagonal transparent.
inline std::unique_ptr<TPXBitmap> Picture(TPXPixelFormat Format, int32_t W, int32_t H, bool Alpha,
                                          bool Smooth = false) {
  auto b = std::make_unique<TPXBitmap>();
  b->Allocate(W, H, Format);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = b->Scanline(y);
    for (int32_t x = 0; x < W; ++x) {
      if (Format == px1g) {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        if ((x * 7 + y * 3) % 5 < 2) row[x >> 3] |= bit;
        else row[x >> 3] &= static_cast<uint8_t>(~bit);
      } else if (Smooth) {
        row[3 * x] = static_cast<uint8_t>(40 + 4 * y);
        row[3 * x + 1] = static_cast<uint8_t>(60 + 3 * x);
        row[3 * x + 2] = static_cast<uint8_t>(200 - 2 * x);
      } else {
        row[3 * x] = static_cast<uint8_t>(x * 37 + y * 11);
        row[3 * x + 1] = (x + y) % 4 == 0 ? 0 : static_cast<uint8_t>(x * 5 + y * 71);
        row[3 * x + 2] = static_cast<uint8_t>(y < 3 ? 200 : x * 101 ^ y * 13);
      }
    }
  }
  if (Alpha) {
    TPXBitmap* a = b->AlphaChannel();
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) a->Scanline(y)[x] = (x + y) % 3 == 0 ? 0 : 255;
  }
  return b;
}

// The red, green and blue of a picture pixel over a white page (alpha 0 or 255).
inline std::array<int, 3> Expected(TPXBitmap* B, int X, int Y) {
  int a = 255;
  if (B->HasAlphaChannel() && B->PixelFormat() != px1g) a = B->PeekAlphaChannel()->Scanline(Y)[X];
  std::array<int, 3> c{};
  if (B->PixelFormat() == px1g) {
    const int v = (B->Scanline(Y)[X >> 3] & (0x80 >> (X & 7))) ? 255 : 0;
    c = {v, v, v};
  } else {
    const uint8_t* p = B->Scanline(Y) + 3 * X;
    c = {p[2], p[1], p[0]};
  }
  if (a == 0) c = {255, 255, 255};
  return c;
}

// A binary PPM, with the comment lines some writers put after the magic number skipped.
struct TPpm {
  int W = 0, H = 0;
  std::string Pixels;
  bool Read(const std::string& File) {
    std::string d = codectest::ReadFile(File);
    for (size_t c; (c = d.find("\n#")) != std::string::npos && c < 64;) d.erase(c + 1, d.find('\n', c + 1) - c);
    std::istringstream in(d);
    std::string magic;
    int maxval = 0;
    in >> magic >> W >> H >> maxval;
    if (magic != "P6" || maxval != 255 || !in) return false;
    Pixels = d.substr(static_cast<size_t>(in.tellg()) + 1);
    return Pixels.size() >= static_cast<size_t>(W) * H * 3;
  }
  int At(int X, int Y, int C) const { return static_cast<uint8_t>(Pixels[(static_cast<size_t>(Y) * W + X) * 3 + C]); }
};

// Checks the cross-reference table against the object headers (offsets counted from Base)
// and answers the number of objects.
inline int CheckFrame(const std::string& Doc, size_t Base = 0) {
  const size_t sx = Doc.rfind("startxref\n");
  EXPECT_NE(sx, std::string::npos);
  const size_t x = std::stoul(Doc.substr(sx + 10));
  EXPECT_EQ(Doc.compare(x, 5, "xref\n"), 0);
  EXPECT_GE(x, Base);
  std::istringstream in(Doc.substr(x + 5));
  int first = -1, count = 0;
  in >> first >> count;
  EXPECT_EQ(first, 0);
  size_t p = Doc.find('\n', x + 5) + 1;
  EXPECT_EQ(Doc.substr(p, 20), "0000000000 65535 f \n");
  for (int n = 1; n < count; ++n) {
    const std::string entry = Doc.substr(p + 20 * static_cast<size_t>(n), 20);
    EXPECT_EQ(entry.substr(10), " 00000 n \n") << n;
    const size_t at = std::stoul(entry.substr(0, 10));
    EXPECT_EQ(Doc.compare(at, std::to_string(n).size() + 7, std::to_string(n) + " 0 obj\n"), 0) << n;
  }
  EXPECT_TRUE(Doc.ends_with("%%EOF\n"));
  return count - 1;
}

}  // namespace doctest
