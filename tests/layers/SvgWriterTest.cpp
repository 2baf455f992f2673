// The SVG writer: element formatters, escaping, and documents that xmllint accepts and
// rsvg-convert renders.
#include <gtest/gtest.h>

#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "layers/pxxSVG.h"
#include "platform/gdi/Graphics.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/codecs/DocumentTestSupport.h"
#include "tests/common/TestSupport.h"

using codectest::BytesOf;

// Pins the exact text of the SVG formatters, then checks that a document assembled from their
// output survives real tools. The formatter tests compare whole strings or prefixes, so spacing,
// attribute order and number format all count, and a change in any of them must be made here too.
// The document test passes formatter results through WriteSvgLines into a memory stream, checks
// the text there, and then rasterises it to compare single pixels with the colours the shapes were
// given. The tests share no state.
TEST(SvgFormatters, AttributesAndShapes) {
  EXPECT_EQ(SvgColorText(clNone), "none");
  EXPECT_EQ(SvgColorText(clRed), "#FF0000");
  // TColor keeps red in its low byte, so 0x563412 has red 0x12, green 0x34 and blue 0x56, and the
  // text lists them in the reverse order of the hex literal.
  EXPECT_EQ(SvgColorText(static_cast<TColor>(0x563412)), "#123456");
  // Full opacity (255) leaves the attribute out, while 0 still writes one. 254 has to stay below
  // 1, so it reads 0.99.
  const std::pair<int, const char*> opacities[] = {{128, "  opacity=\"0.5\""}, {1, "  opacity=\"0.0039\""},
                                                   {254, "  opacity=\"0.99\""}, {255, ""}, {0, "  opacity=\"0\""}};
  for (const auto& [alpha, text] : opacities) EXPECT_EQ(SvgOpacityAttribute(alpha), text) << alpha;
  // The sign flips because a positive SVG rotation runs clockwise on a y-down page, while the
  // angle passed in counts the other way.
  EXPECT_EQ(SvgRotateAttribute(30, TPoint{50, 40}), " transform=\"rotate(-30 50 40)\"");
  EXPECT_EQ(SvgRotateAttribute(0, TPoint{50, 40}), "");

  // The arguments are left, top, width and height, so the centre is 10 + 40/2 = 30 and 20 + 30/2 =
  // 35, and the radii are half the size.
  EXPECT_EQ(SvgShapeElement(0, 10, 20, 40, 30, 2, clRed, clBlue, 0, 255, 0),
            "<ellipse cx=\"30px\" cy=\"35px\" rx=\"20px\" ry=\"15px\" stroke=\"#FF0000\" stroke-width=\"2px\" "
            "fill=\"#0000FF\" />");
  // The rotation centre is derived from the box: 30 + 40/2 = 50 and 20 + 40/2 = 40.
  EXPECT_EQ(SvgShapeElement(4, 30, 20, 40, 40, 1, clBlack, clNone, 30, 128, 0),
            "<rect x=\"30px\" y=\"20px\" width=\"40px\" height=\"40px\" stroke=\"#000000\" stroke-width=\"1px\" "
            "fill=\"none\" transform=\"rotate(-30 50 40)\"  opacity=\"0.5\" />");
  EXPECT_NE(SvgShapeElement(5, 0, 0, 50, 50, 1, clBlack, clNone, 0, 255, 0).find(" rx=\"20px\" ry=\"20px\""),
            std::string::npos);
  EXPECT_EQ(SvgShapeElement(3, 0, 0, 50, 50, 1, clBlack, clWhite, 0, 255, 0).rfind("<polygon points=\"", 0), 0u);
  // A shape with nothing to paint gives an empty string: here the border has no width and there is
  // no fill, and below the border has a width but no colour.
  EXPECT_EQ(SvgShapeElement(4, 0, 0, 50, 50, 0, clBlack, clNone, 0, 255, 0), "");
  EXPECT_EQ(SvgShapeElement(4, 0, 0, 50, 50, 3, clNone, clNone, 0, 255, 0), "");
  EXPECT_EQ(SvgLineElement(TPoint{1, 2}, TPoint{3, 4}, 2, clRed, 255),
            " <line x1=\"1\" y1=\"2\" x2=\"3\" y2=\"4\" stroke=\"#FF0000\" stroke-width=\"2px\" />");
  // Coordinates are rounded to whole numbers, not cut: 1.4 becomes 1 and 2.6 becomes 3.
  const TDPoint pts[] = {{1.4, 2.6}, {10, 20}};
  EXPECT_EQ(SvgPolylineElement(pts, 2, false, 1, clRed, clNone, 0, TPoint{}, 255),
            "<polyline points=\"1,3  10,20\" stroke=\"#FF0000\" stroke-width=\"1px\" fill=\"none\" />");
  EXPECT_EQ(SvgPolylineElement(pts, 0, false, 1, clRed, clNone, 0, TPoint{}, 255), "");
}

TEST(SvgFormatters, TextAndEscaping) {
  EXPECT_EQ(SvgEscapeText("a&b \xC2\xB0<>\"'"), "a&amp;b &#176;&lt;&gt;&quot;&apos;");
  // XML 1.0 forbids most control characters even as references, so they are dropped rather than
  // escaped; tab is allowed and stays.
  EXPECT_EQ(SvgEscapeText("x\x01y\x1Fz\t"), "xyz\t");
  EXPECT_EQ(SvgEscapeText("\xB0"), "&#176;");  // a Windows-1252 degree sign
  // Valid UTF-8 such as Greek and Chinese letters passes through unchanged, unlike the lone byte
  // above, which is not valid UTF-8.
  EXPECT_EQ(SvgEscapeText("\xCE\xB1\xE4\xB8\xAD"), "\xCE\xB1\xE4\xB8\xAD");
  TFont font;
  font.SetName("Times New Roman");
  font.SetSize(12);
  font.SetStyle(TFontStyles{fsBold, fsItalic});
  const std::string t = SvgTextElement("A&B", &font, 10, 20, 100, 50, 0, 0, 0, 0, 0, 5, 255);
  EXPECT_NE(t.find("font-family=\"'Times New Roman', Arial, Helvetica\""), std::string::npos) << t;
  EXPECT_NE(t.find(" font-style=\"italic\" font-weight=\"bold\""), std::string::npos);
  EXPECT_NE(t.find(">A&amp;B</text>"), std::string::npos);
  font.SetName("Arial");
  // Height() can be negative, hence the absolute value.
  const int32_t f = std::abs(font.Height());
  struct TAlign {
    int H, V;
    const char* Anchor;
    int X, Y;
  };
  // The box is 10, 20, 100 x 50 with a margin of 5. Start gives x = 10 + 5 = 15, end gives 10 +
  // 100 - 5 = 105, and middle ignores the margin and gives 10 + 50 = 60.
  const TAlign aligns[] = {{0, 0, "start", 15, f + 5 + 20}, {1, 1, "end", 105, 50 + 20 - 5},
                           {2, 2, "middle", 60, 50 + 20 - (50 - f) / 2}};
  for (const TAlign& a : aligns) {
    const std::string e = SvgTextElement("x", &font, 10, 20, 100, 50, a.H, a.V, 0, 0, 0, 5, 255);
    EXPECT_EQ(e.rfind("<text x=\"" + std::to_string(a.X) + "px\" y=\"" + std::to_string(a.Y) + "px\" text-anchor=\"" +
                          a.Anchor + "\" dominant-baseline=\"hanging\" font-family=\"Arial, Arial, Helvetica\"",
                      0),
              0u)
        << e;
  }
  const std::string wrapped = SvgWrappedTextElements("one two\nthree", &font, TRect(0, 0, 300, 300), 0, 0, 0, 0, 255);
  EXPECT_NE(wrapped.find(">one</text><text"), std::string::npos) << wrapped;
  EXPECT_NE(wrapped.find(">two three</text>"), std::string::npos) << wrapped;
}

TEST(SvgFormatters, ImageElement) {
  auto pic = doctest::Picture(px24RGB, 30, 20, false);
  const std::string e = SvgImageElement(pic.get(), pxftPNG, 5, 6, 30, 20, 1, clNone, 0, 255);
  const std::string head = "<image x=\"5px\" y=\"6px\" width=\"30px\" height=\"20px\" xlink:href=\"data:image/png;base64,";
  // This must stop the test on a mismatch, since the substr below relies on the prefix being there
  // and would throw on an empty string.
  ASSERT_EQ(e.rfind(head, 0), 0u);
  const std::string data = e.substr(head.size(), e.find('"', head.size()) - head.size());
  // Lines of 76 characters with CR LF, no break after the last.
  EXPECT_EQ(data.find("\r\n"), 76u);
  EXPECT_FALSE(data.ends_with("\r\n"));
  auto dot = doctest::Picture(px24RGB, 1, 5, false);
  // A picture one pixel wide yields no element, although its height is 5.
  EXPECT_EQ(SvgImageElement(dot.get(), pxftPNG, 0, 0, 1, 5, 1, clNone, 0, 255), "");
}

TEST(SvgDocument, XmllintAndRsvgReadIt) {
  TMemoryStream s;
  auto pic = doctest::Picture(px24RGB, 20, 20, false);
  TFont font;
  font.SetName("Arial");
  // The shapes have no border, so the pixels probed later show pure fill colours. The text holds
  // control characters and an ampersand, which would make the document ill-formed if they were
  // written raw.
  std::vector<std::string> lines = {
      SvgShapeElement(4, 10, 10, 40, 30, 0, clNone, clRed, 0, 255, 0),
      SvgShapeElement(0, 60, 10, 40, 30, 0, clNone, clBlue, 0, 128, 0),
      SvgShapeElement(4, 10, 60, 40, 40, 0, clNone, clLime, 45, 255, 0),
      SvgImageElement(pic.get(), pxftPNG, 70, 70, 20, 20, 0, clNone, 0, 255),
      SvgTextElement("\xCE\xB1\xCE\xB2\xCE\xB3 \xE4\xB8\xAD\xE6\x96\x87 \x01\x02 & \xC2\xB0", &font, 0, 100, 100, 20, 0,
                     0, 0, 0, 0, 0, 255)};
  ASSERT_TRUE(WriteSvgLines(&s, lines, TRect(0, 0, 120, 120)));
  const std::string doc = BytesOf(s);
  EXPECT_EQ(doc.rfind("<svg width=\"120px\" height=\"120px\" viewBox=\"0 0 120 120\" version=\"1.1\" xmlns=\"", 0), 0u);
  EXPECT_NE(doc.find("\r\n<!-- Created with Pixoran 8.7.6 -->\r\n"), std::string::npos);
  EXPECT_TRUE(doc.ends_with("</svg>\r\n"));
  TMemoryStream none;
  // An empty list is refused before anything reaches the stream.
  EXPECT_FALSE(WriteSvgLines(&none, {}, TRect(0, 0, 1, 1)));
  EXPECT_EQ(none.Size(), 0);

  // The skip comes after the in-memory checks, so those still run on machines without the tools.
  if (!ToolExists("/usr/bin/xmllint") || !ToolExists("/usr/bin/rsvg-convert")) GTEST_SKIP() << "oracles missing";
  TestTempDir dir;
  codectest::WriteFile(dir.File("d.svg"), doc);
  EXPECT_EQ(RunTool({"/usr/bin/xmllint", "--noout", dir.File("d.svg")}, dir.File("x.out")), 0);
  ASSERT_EQ(RunTool({"/usr/bin/rsvg-convert", "-b", "white", "-f", "png", "-o", dir.File("d.png"), dir.File("d.svg")},
                    dir.File("r.out")),
            0);
  ASSERT_EQ(RunTool({"/usr/bin/convert", dir.File("d.png"), "-alpha", "off", dir.File("d.ppm")}, dir.File("c.out")), 0);
  doctest::TPpm ppm;
  ASSERT_TRUE(ppm.Read(dir.File("d.ppm")));
  // At 120 pixels wide one SVG unit is one pixel, which lets the probes below use document
  // coordinates directly.
  ASSERT_EQ(ppm.W, 120);
  auto rgb = [&](int X, int Y) { return std::array<int, 3>{ppm.At(X, Y, 0), ppm.At(X, Y, 1), ppm.At(X, Y, 2)}; };
  auto near = [](std::array<int, 3> A, std::array<int, 3> B) {
    for (int k = 0; k < 3; ++k)
      if (std::abs(A[k] - B[k]) > 2) return false;
    return true;
  };
  EXPECT_TRUE(near(rgb(30, 25), {255, 0, 0}));
  // Half of 255 is 127.5, so a renderer may give 127 or 128; the tolerance of 2 per channel
  // accepts both.
  EXPECT_TRUE(near(rgb(80, 25), {127, 127, 255}));  // half-opaque blue over white
  EXPECT_TRUE(near(rgb(30, 80), {0, 255, 0}));
  // Turned by 45 degrees the square's corner region is empty and its edge midpoint's
  // outside is filled.
  EXPECT_TRUE(near(rgb(11, 61), {255, 255, 255}));
  // The square's centre is (30, 80) and its half diagonal about 28.3, so its turned tip reaches up
  // to y = 51.7. Unturned it would start at y = 60 and leave this pixel white.
  EXPECT_TRUE(near(rgb(30, 54), {0, 255, 0}));
  // The picture is drawn unscaled at (70, 70), so page pixel (75, 77) shows its pixel (5, 7).
  const auto e = doctest::Expected(pic.get(), 5, 7);
  EXPECT_TRUE(near(rgb(75, 77), e));
}
