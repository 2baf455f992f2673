// A view's layers saved as PDF and SVG documents: each layer kind draws itself, and poppler and
// librsvg render the documents like the view's own flattened rendering; hidden layers and masks
// stay out.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "layers/pxpdf.h"
#include "layers/pxxCanvasUtils.h"
#include "layers/pxxLayers.h"
#include "layers/pxxLayers_angle.h"
#include "layers/pxxLayers_draw.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_polyline.h"
#include "layers/pxxLayers_shape.h"
#include "layers/pxxLayers_text.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/codecs/DocumentTestSupport.h"
#include "tests/common/TestSupport.h"
#include "tests/view/ViewTestSupport.h"

namespace {

// These tests check that layers saved as PDF and SVG look like the view's own rendering of them.
// BuildStack fills a view with known figures, the view is flattened to a bitmap for reference, and
// external tools turn the saved documents back into pixels. Compare then measures both pictures
// pixel by pixel over kW x kH, so reference and page must have that size before it is called.
// Whole-picture figures allow for differing edges, while single sample points inside the figures
// are held to tight limits. Other tests read the progress values, SVG text and extracted PDF text
// directly.
constexpr int kW = 160, kH = 120;

// A white picture with a gradient picture layer, a rotated red rectangle, a blue ellipse, a
// closed green polyline, a dark angle, a short text, and a hidden magenta layer.
void BuildStack(TPixoranView& V) {
  ViewTest::SetPicture(&V, kW, kH, clWhite);
  const int32_t img = V.LayersAppend(pxlkImage, 10, 10, 0, 0, ViewTest::Gradient(40, 30).get(), true, false, false, false);
  V.Layers(img)->SetPosX(10);
  V.Layers(img)->SetPosY(10);
  // LayersAppend returns an index and Layers gives the layer at it. The static_cast is unchecked,
  // so the kind passed here and the class in the cast must be changed together; the same holds for
  // each figure below.
  auto* rect = static_cast<TPXShapeLayer*>(V.Layers(V.LayersAppend(pxlkShape, 70, 10, 50, 30, nullptr, false, false,
                                                                    false, false)));
  rect->SetShape(pxshRectangle);
  rect->SetFillColor(clRed);
  rect->SetBorderColor(clNone);
  rect->SetRotate(30);
  auto* ellipse = static_cast<TPXShapeLayer*>(V.Layers(V.LayersAppend(pxlkShape, 15, 60, 50, 30, nullptr, false,
                                                                       false, false, false)));
  ellipse->SetShape(pxshEllipse);
  ellipse->SetFillColor(clBlue);
  ellipse->SetBorderColor(clNone);
  auto* poly = static_cast<TPXPolylineLayer*>(V.Layers(V.LayersAppend(pxlkPolyline, 0, 0, 0, 0, nullptr, false,
                                                                       false, false, false)));
  // A 50 x 40 box whose centre is (105, 80), one of the points the tests sample. Moving a figure
  // in this function means moving its sample point too.
  const TPoint pts[] = {{80, 60}, {130, 60}, {130, 100}, {80, 100}};
  poly->SetPoints(pts, 4, pxpbBitmap);
  poly->SetPolylineClosed(true);
  poly->SetFillColor(clLime);
  poly->SetLineColor(clGreen);
  poly->SetLineWidth(3);
  auto* angle = static_cast<TPXAngleLayer*>(V.Layers(V.LayersAppend(pxlkAngle, 0, 0, 0, 0, nullptr, false, false,
                                                                     false, false)));
  // The second arm runs along y = 70 from x = 145 to 100, so it crosses the polyline's box but
  // stays 10 pixels above the sample point (105, 80).
  const TPoint arms[] = {{145, 20}, {145, 70}, {100, 70}};
  angle->SetPoints(arms, 3, pxpbBitmap);
  angle->SetLineColor(clBlack);
  angle->SetLabelText("");
  auto* text = static_cast<TPXTextLayer*>(V.Layers(V.LayersAppend(pxlkText, 70, 104, 60, 14, nullptr, false, false,
                                                                   false, false)));
  text->SetText("Ab");
  text->SetFillColor(clNone);
  text->SetBorderColor(clNone);
  auto* hidden = static_cast<TPXShapeLayer*>(V.Layers(V.LayersAppend(pxlkShape, 0, 0, kW, kH, nullptr, false, false,
                                                                      false, false)));
  // It has the size of the whole picture, so if a document drew it, magenta would show far beyond
  // any one figure and TCompare::Magenta could not stay 0.
  hidden->SetShape(pxshRectangle);
  hidden->SetFillColor(clFuchsia);
  hidden->SetVisible(false);
  V.SetLayersCurrent(0);
}

// Result of one Compare call. Mean runs from 0 to 255 and Matching from 0 to 1; Magenta is counted
// in the rendered page only, not in the reference.
struct TCompare {
  double Mean = 0;     // mean absolute difference per sample
  double Matching = 0;  // share of pixels within 40 levels on every channel
  int Magenta = 0;      // pixels of the hidden layer's colour
};

// Walks both pictures once and gathers sums, turning them into averages at the end. The bounds are
// the constants, not the sizes of Flat or R, so callers assert the size first.
TCompare Compare(TPXBitmap* Flat, const doctest::TPpm& R) {
  TCompare c;
  int64_t sum = 0, match = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const TRGB p = Flat->GetPixelRGB(x, y);
      const int d[3] = {std::abs(p.r - R.At(x, y, 0)), std::abs(p.g - R.At(x, y, 1)), std::abs(p.b - R.At(x, y, 2))};
      sum += d[0] + d[1] + d[2];
      // All three channels must be close: differences of (40, 40, 40) match, (41, 0, 0) do not,
      // though the latter adds less to the mean.
      if (d[0] <= 40 && d[1] <= 40 && d[2] <= 40) ++match;
      // The limits leave room around pure (255, 0, 255), so slightly blended pixels of the hidden
      // layer count as well.
      if (R.At(x, y, 0) > 200 && R.At(x, y, 1) < 60 && R.At(x, y, 2) > 200) ++c.Magenta;
    }
  // There are 57600 samples. A mean of 6 is a sum of 345600, which about 450 pixels turned from
  // white to black would reach.
  c.Mean = double(sum) / (kW * kH * 3);
  c.Matching = double(match) / (kW * kH);
  return c;
}

}  // namespace

// Saves the same stack once as PDF and once as SVG and holds both against one flattened bitmap.
// The PDF is compared as a whole and at points, the SVG only at points and for the hidden colour.
TEST_F(ViewTest, LayersSaveAsDocumentsThatRenderLikeTheView) {
  REQUIRE_PROGRAMS("/usr/bin/pdftoppm", "/usr/bin/rsvg-convert", codectest::kConvert);
  TestTempDir dir;
  TPixoran view(nullptr);
  BuildStack(view);
  auto flat = std::make_unique<TPXBitmap>();
  view.LayersDrawTo(flat.get(), true);
  ASSERT_EQ(flat->Width(), kW);
  ASSERT_EQ(flat->Height(), kH);
  // The page renderings lie on white, so translucent pixels of the reference must be blended over
  // white too before colours can be compared.
  if (flat->HasAlphaChannel()) flat->RemoveAlphaChannel(true, clWhite);

  TIOParams* p = view.IO()->Params();
  // With paper size and margin at 0 the page takes the picture's size, which the MediaBox check
  // below confirms; any other page size would break the pixel-to-pixel comparison.
  p->PDF_PaperWidth = 0;
  p->PDF_PaperHeight = 0;
  p->PDF_Margin = 0;
  p->PDF_Option = 1;
  view.IO()->SaveToFile(dir.File("layers.pdf"), pxftPDF);
  ASSERT_FALSE(view.IO()->Aborting());
  const std::string pdf = codectest::ReadFile(dir.File("layers.pdf"));
  EXPECT_NE(pdf.find("MediaBox [0 0 160 120 ]"), std::string::npos);
  EXPECT_NE(pdf.find("/Subtype /Image"), std::string::npos);
  // A PDF point is 1/72 inch, so at 72 dpi the 160-point page becomes 160 pixels wide. The
  // -singlefile switch keeps the page number out of the name, giving pdf.ppm.
  ASSERT_EQ(RunTool({"/usr/bin/pdftoppm", "-r", "72", "-aa", "yes", "-singlefile", dir.File("layers.pdf"),
                     dir.File("pdf")},
                    dir.File("out")),
            0);
  doctest::TPpm page;
  ASSERT_TRUE(page.Read(dir.File("pdf.ppm")));
  ASSERT_EQ(page.W, kW);
  // A Matching limit of 0.93 lets up to about 1344 of the 19200 pixels differ.
  const TCompare pc = Compare(flat.get(), page);
  EXPECT_EQ(pc.Magenta, 0);
  EXPECT_LT(pc.Mean, 6.0);
  EXPECT_GT(pc.Matching, 0.93);  // edges, pen widths and the arc the page leaves out
  // Inside the figures the colours are exact.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{25, 20}, {95, 25}, {40, 75}, {105, 80}}) {
    // The points lie in the gradient, at the centre of the rectangle, of the ellipse and of the
    // polyline. The rectangle's centre stays put under its 30 degree rotation.
    const TRGB v = flat->GetPixelRGB(x, y);
    EXPECT_NEAR(page.At(x, y, 0), v.r, 2) << x << "," << y;
    EXPECT_NEAR(page.At(x, y, 1), v.g, 2) << x << "," << y;
    EXPECT_NEAR(page.At(x, y, 2), v.b, 2) << x << "," << y;
  }

  view.IO()->SaveToFile(dir.File("layers.svg"), pxftSVG);
  ASSERT_FALSE(view.IO()->Aborting());
  const std::string svg = codectest::ReadFile(dir.File("layers.svg"));
  EXPECT_NE(svg.find("<!-- Created with Pixoran 8.7.6 -->"), std::string::npos);
  // This check for well-formed XML is an extra: without xmllint the test goes on.
  if (codectest::HavePrograms({"/usr/bin/xmllint"})) {
    EXPECT_EQ(RunTool({"/usr/bin/xmllint", "--noout", dir.File("layers.svg")}, dir.File("x")), 0);
  }
  ASSERT_EQ(RunTool({"/usr/bin/rsvg-convert", "-b", "white", "-f", "png", "-o", dir.File("svg.png"), dir.File("layers.svg")},
                    dir.File("out")),
            0);
  // rsvg-convert writes PNG, while TPpm reads PPM, hence this second conversion.
  ASSERT_EQ(RunTool({codectest::kConvert, dir.File("svg.png"), "-background", "white", "-flatten", dir.File("svg.ppm")},
                    dir.File("out")),
            0);
  doctest::TPpm drawn;
  ASSERT_TRUE(drawn.Read(dir.File("svg.ppm")));
  ASSERT_EQ(drawn.W, kW);
  // A rotated rectangle keeps its size in SVG (the view fits it into its box): sample points.
  const TCompare sc = Compare(flat.get(), drawn);
  EXPECT_EQ(sc.Magenta, 0);
  // The added point (5, 110) lies outside every figure, so it checks the bare white picture.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{25, 20}, {95, 25}, {40, 75}, {105, 80}, {5, 110}}) {
    const TRGB v = flat->GetPixelRGB(x, y);
    EXPECT_NEAR(drawn.At(x, y, 0), v.r, 2) << x << "," << y;
    EXPECT_NEAR(drawn.At(x, y, 1), v.g, 2) << x << "," << y;
    EXPECT_NEAR(drawn.At(x, y, 2), v.b, 2) << x << "," << y;
  }
}

// Calls the builder directly, without the view's I/O, to watch the progress events, then tries a
// shape layer that belongs to no view.
TEST_F(ViewTest, LayersPageReportsProgressPerDrawnLayerAndLayersWithoutOwnerDrawNothing) {
  TPixoran view(nullptr);
  BuildStack(view);
  TPXPDFBuilder builder;
  std::vector<int32_t> seen;
  TPXAbortFlag flag{false};
  TPXProgressRecord progress;
  progress.Aborting = &flag;
  // The lambda holds seen by reference, and progress holds the address of flag, so both must
  // outlive the AddLayersPage call.
  progress.Event = [&](TObject*, int32_t PerCent) { seen.push_back(PerCent); };
  TIOParams params;
  builder.AddLayersPage(view.LayerObjects(), &params, progress);
  // Eight layers, the hidden last one left out: MulDiv(index, 100, 9), rounded.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 11, 22, 33, 44, 56, 67}));
  EXPECT_EQ(builder.PageCount(), 1);

  TPXShapeLayer loose(nullptr);
  loose.SetFillColor(clRed);
  TPXPDFBuilder other;
  // With a page in place, the false result below cannot come from a builder that has nowhere to
  // draw.
  other.AddPage(100, 100);
  EXPECT_FALSE(loose.SaveToPDF(&other));
  std::string svg;
  loose.GetSVGText(svg);
  EXPECT_NE(svg.find("fill=\"#FF0000\""), std::string::npos) << svg;
}

// A line layer writes its own line, end figures and label: poppler and librsvg draw the line
// where the view does.
TEST_F(ViewTest, LineLayersWriteTheirLineFiguresAndLabel) {
  REQUIRE_PROGRAMS("/usr/bin/pdftoppm", "/usr/bin/rsvg-convert", codectest::kConvert, "/usr/bin/pdftotext");
  TestTempDir dir;
  TPixoran view(nullptr);
  ViewTest::SetPicture(&view, kW, kH, clWhite);
  auto* line = static_cast<TPXLineLayer*>(view.Layers(view.LayersAppend(pxlkLine, 20, 30, 120, 40, nullptr, false,
                                                                          false, false, false)));
  line->SetLineColor(clBlue);
  line->SetLineWidth(3);
  line->SetLineStartShape(2);  // circle
  line->SetLineEndShape(1);    // arrow
  line->SetLineShapeSize(16);
  line->SetLabelText("Lbl");
  line->SetLabelPosition(3);  // along the line: a label at an end takes that end's figure's place
  auto flat = std::make_unique<TPXBitmap>();
  view.LayersDrawTo(flat.get(), true);
  if (flat->HasAlphaChannel()) flat->RemoveAlphaChannel(true, clWhite);
  // The end points are asked from the layer, so the midpoint follows the line wherever its box
  // places it.
  const TPoint a = line->GetStartPoint(), b = line->GetEndPoint();
  const int mx = (a.X + b.X) / 2, my = (a.Y + b.Y) / 2;
  // Proves that the reference is blue at the midpoint; otherwise the page checks at the same point
  // would say nothing about matching the view.
  ASSERT_EQ(flat->GetPixelRGB(mx, my).b, 255);
  ASSERT_LT(flat->GetPixelRGB(mx, my).r, 60);

  TIOParams* p = view.IO()->Params();
  p->PDF_PaperWidth = 0;
  p->PDF_PaperHeight = 0;
  p->PDF_Margin = 0;
  view.IO()->SaveToFile(dir.File("line.pdf"), pxftPDF);
  ASSERT_FALSE(view.IO()->Aborting());
  ASSERT_EQ(RunTool({"/usr/bin/pdftoppm", "-r", "72", "-aa", "yes", "-singlefile", dir.File("line.pdf"), dir.File("pdf")},
                    dir.File("out")),
            0);
  view.IO()->SaveToFile(dir.File("line.svg"), pxftSVG);
  ASSERT_FALSE(view.IO()->Aborting());
  const std::string svg = codectest::ReadFile(dir.File("line.svg"));
  EXPECT_NE(svg.find("<line"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<ellipse"), std::string::npos) << "the circle at the start";
  EXPECT_NE(svg.find("<polygon"), std::string::npos) << "the arrow at the end";
  ASSERT_EQ(RunTool({"/usr/bin/rsvg-convert", "-b", "white", "-f", "png", "-o", dir.File("svg.png"), dir.File("line.svg")},
                    dir.File("out")),
            0);
  ASSERT_EQ(RunTool({codectest::kConvert, dir.File("svg.png"), "-background", "white", "-flatten", dir.File("svg.ppm")},
                    dir.File("out")),
            0);
  for (const char* name : {"pdf.ppm", "svg.ppm"}) {
    SCOPED_TRACE(name);
    doctest::TPpm page;
    ASSERT_TRUE(page.Read(dir.File(name)));
    ASSERT_EQ(page.W, kW);
    const TCompare c = Compare(flat.get(), page);
    EXPECT_LT(c.Mean, 6.0);
    EXPECT_GT(c.Matching, 0.95);
    // A line of about 126 x 3 pixels covers only some 2% of the picture, so a page lacking it
    // could still pass both averages. The midpoint check catches that.
    EXPECT_LT(page.At(mx, my, 0), 60);
    EXPECT_GT(page.At(mx, my, 2), 200);
  }

  // The label's text on the page (not wrapped in PDF), and a ruler's measured length.
  auto pageText = [&]() {
    // Each call saves the view again over the same file, so the text returned reflects the line's
    // settings at that moment.
    view.IO()->SaveToFile(dir.File("text.pdf"), pxftPDF);
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value, which a lambda
    // returning a string does not allow.
    EXPECT_EQ(RunTool({"/usr/bin/pdftotext", dir.File("text.pdf"), dir.File("text.txt")}, dir.File("out")), 0);
    return codectest::ReadFile(dir.File("text.txt"));
  };
  EXPECT_NE(pageText().find("Lbl"), std::string::npos);
  line->SetIsRuler(true);
  const std::string ruler = pageText();
  std::string expected;
  FormatLineLength(line->StartPoint(), line->EndPoint(), line->RulerUnits(), 96, 96, expected);
  // Searching for an empty string always succeeds, so an empty expected text would make the next
  // check pass for nothing.
  ASSERT_FALSE(expected.empty());
  EXPECT_NE(ruler.find(expected), std::string::npos) << expected << " in " << ruler;

  // A text ruler writes the measured area, and its PDF text starts at the border allowance.
  std::string text;
  auto* box = static_cast<TPXTextLayer*>(view.Layers(view.LayersAppend(pxlkText, 5, 60, 150, 50, nullptr, false, false,
                                                                        false, false)));
  box->SetText("Plain");
  box->SetIsRuler(true);
  box->SetBorderColor(clBlack);
  box->SetBorderWidth(3);
  box->GetSVGText(text);
  EXPECT_EQ(text.find("Plain"), std::string::npos);
  // The two bytes are the UTF-8 form of the superscript two of a square unit; the < after them
  // shows that the unit ends the text before the next tag.
  EXPECT_NE(text.find("\xC2\xB2<"), std::string::npos) << text;
  TPXPDFBuilder builder;
  builder.AddPage(200, 200);
  EXPECT_TRUE(box->SaveToPDF(&builder));
  EXPECT_EQ(box->TextOrigin().X, 6);
  EXPECT_EQ(box->TextOrigin().Y, 6);
}
