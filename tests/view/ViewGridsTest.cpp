// The view's overlays (pixel grid with its major lines, guide lines, ruler guides, version
// stamp) as painted, and its resolution, measuring scale and blank picture read from a form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pxsettings.h"
#include "platform/forms/FormLoader.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "tests/view/ViewTestSupport.h"
#include "view/pxxRulers.h"

namespace {

constexpr TColorRef kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255);
constexpr TColor kPicture = 0xC89664;  // (100, 150, 200)
constexpr TColorRef kInverted = RGB(155, 105, 55);

TColorRef Not(TColorRef C) { return C ^ 0xFFFFFF; }

class GridsTest : public ViewTest {
 public:
  TPixoranView* GridView(int32_t VW, int32_t VH, int32_t W, int32_t H, TColor Color, double Zoom, TPXGridKind Kind,
                         TRulerDirs Rulers = {}) {
    TPixoranView* v = NewView(VW, VH);
    v->SetScrollBars(ssNone);
    SetPicture(v, W, H, Color);
    v->SetZoom(Zoom);
    v->SetShowRulers(Rulers);
    v->SetDisplayGridKind(Kind);
    PaintNow(v);
    return v;
  }
  void TearDown() override {
    GlobalSettingsInstance()->FGridMajorLineEvery = 0;
    ViewTest::TearDown();
  }
};

}  // namespace

TEST_F(GridsTest, PixelGridLiesOnPixelBordersFromZoom400WithMajorLines) {
  // A 10 x 10 picture at 400 % centred in 400 x 300: client rectangle (180, 130, 220, 170).
  struct Case {
    double Zoom;
    int32_t Every;
  };
  for (const Case& c : {Case{400, 0}, Case{400, 1}, Case{400, 5}, Case{399, 0}}) {
    SCOPED_TRACE(testing::Message() << c.Zoom << " every " << c.Every);
    TPixoranView* plain = GridView(400, 300, 10, 10, kPicture, c.Zoom, pxdgNone);
    GlobalSettingsInstance()->FGridMajorLineEvery = c.Every;
    TPixoranView* v = GridView(400, 300, 10, 10, kPicture, c.Zoom, pxdgPixelGrid);
    int32_t lines = 0;
    for (int32_t x = 170; x < 230; ++x) {
      const TColorRef under = BufferPixel(plain, x, 151);
      const bool line = c.Zoom >= 400 && x >= 180 && x <= 220 && (x - 180) % 4 == 0;
      const bool major = line && c.Every == 5 && ((x - 180) / 4) % 5 == 0;
      EXPECT_EQ(BufferPixel(v, x, 151), major ? kBlack : line ? Not(under) : under) << x;
      lines += BufferPixel(v, x, 151) != under;
    }
    EXPECT_EQ(lines, c.Zoom >= 400 ? 11 : 0);
    lines = 0;
    for (int32_t y = 120; y < 180; ++y) lines += BufferPixel(v, 201, y) != BufferPixel(plain, 201, y);
    EXPECT_EQ(lines, c.Zoom >= 400 ? 11 : 0);
    if (c.Zoom >= 400 && c.Every == 0) {
      EXPECT_EQ(BufferPixel(v, 184, 151), kInverted);
    }
  }
  // A current image layer without pixels has no grid.
  {
    const auto withEmptyLayer = [&](TPXGridKind Kind) {
      TPixoranView* e = GridView(400, 300, 10, 10, kPicture, 400, pxdgNone);
      const int32_t i = e->LayersAppend(pxlkImage, 2, 2, 5, 5, nullptr, false, false, false, true);
      static_cast<TPXImageLayer*>(e->Layers(i))->Bitmap()->FreeImage();
      e->SetLayersCurrent(i);
      e->SetDisplayGridKind(Kind);
      PaintNow(e);
      return e;
    };
    TPixoranView* none = withEmptyLayer(pxdgNone);
    TPixoranView* grid = withEmptyLayer(pxdgPixelGrid);
    ASSERT_EQ(grid->GetCurrentImageWidth(), 0);
    for (int32_t x = 170; x < 230; ++x) EXPECT_EQ(BufferPixel(grid, x, 151), BufferPixel(none, x, 151)) << x;
  }
  // Drawn twice, the grid restores what was under it.
  GlobalSettingsInstance()->FGridMajorLineEvery = 0;
  TPixoranView* v = GridView(400, 300, 10, 10, kPicture, 400, pxdgPixelGrid);
  TBitmap* buffer = v->BackBuffer()->GetVclBitmap();
  std::vector<TColorRef> before;
  for (int32_t y = 120; y < 180; ++y)
    for (int32_t x = 170; x < 230; ++x) before.push_back(ColorToRGB(buffer->Canvas()->Pixels(x, y)));
  v->DrawPixelGrid(buffer);
  v->DrawPixelGrid(buffer);
  size_t k = 0;
  for (int32_t y = 120; y < 180; ++y)
    for (int32_t x = 170; x < 230; ++x) ASSERT_EQ(ColorToRGB(buffer->Canvas()->Pixels(x, y)), before[k++]);
}

TEST_F(GridsTest, GuideLinesCutASquareDisplayIntoSixBySix) {
  TPixoranView* v = GridView(200, 200, 200, 200, clWhite, 100, pxdgGuideLines);
  const std::vector<int32_t> want = {33, 67, 100, 133, 167};
  std::vector<int32_t> xs, ys;
  for (int32_t i = 0; i < 200; ++i) {
    if (Pixel(v, i, 10) == kBlack) xs.push_back(i);
    if (Pixel(v, 10, i) == kBlack) ys.push_back(i);
  }
  EXPECT_EQ(xs, want);
  EXPECT_EQ(ys, want);
  // Every fifth line, counted from 1, takes the other mode: the pen's black, not the inverse.
  GlobalSettingsInstance()->FGridMajorLineEvery = 5;
  TPixoranView* coloured = GridView(200, 200, 200, 200, kPicture, 100, pxdgGuideLines);
  for (const int32_t at : want) {
    SCOPED_TRACE(at);
    const TColorRef wantLine = at == 167 ? kBlack : kInverted;
    EXPECT_EQ(Pixel(coloured, at, 10), wantLine);
    EXPECT_EQ(Pixel(coloured, 10, at), wantLine);
  }
  EXPECT_EQ(Pixel(coloured, 50, 10), ColorToRGB(kPicture));
  // A display with nothing to divide draws no line and does not fail.
  SetPicture(v, 1, 1, clWhite);
  v->SetZoom(1);
  PaintNow(v);
}

TEST_F(GridsTest, RulerGuidesAtLabelledValuesReachTheBottom) {
  TPixoranView* v = GridView(400, 300, 1000, 800, clWhite, 100, pxdgRulerGuides, {rdHorizontal, rdVertical});
  // Client x = 40 + value, labels every 40.
  std::vector<int32_t> xs;
  for (int32_t x = 41; x < 400; ++x)
    if (Pixel(v, x, 210) == kBlack) xs.push_back(x);
  EXPECT_EQ(xs, (std::vector<int32_t>{80, 120, 160, 200, 240, 280, 320, 360}));
  EXPECT_EQ(Pixel(v, 80, 299), kBlack);
  EXPECT_EQ(Pixel(v, 210, 80), kBlack);
  EXPECT_EQ(Pixel(v, 210, 81), kWhite);
  // The vertical ruler on the right: the lines still reach the display's bottom.
  v->Rulers()->VertAtRight = true;
  v->Update();
  PaintNow(v);
  EXPECT_EQ(Pixel(v, 40, 299), kBlack);
  EXPECT_EQ(Pixel(v, 41, 299), kWhite);
  // The horizontal ruler at the bottom: the lines end above it.
  v->Rulers()->HorzAtBottom = true;
  v->Update();
  PaintNow(v);
  std::vector<int32_t> bottomXs;
  for (int32_t x = 1; x < 360; ++x)
    if (Pixel(v, x, 210) == kBlack) bottomXs.push_back(x);
  ASSERT_FALSE(bottomXs.empty());
  EXPECT_EQ(Pixel(v, bottomXs[0], 259), kBlack);
  EXPECT_NE(Pixel(v, bottomXs[0], 261), kBlack);
  v->Rulers()->HorzAtBottom = false;
  v->Update();
  // A scale with no drawable step draws nothing and returns.
  v->Rulers()->HorzRuler()->MajorStep = 0;
  PaintNow(v);
  EXPECT_EQ(Pixel(v, 40, 299), kWhite);
  // The horizontal strip's step serves both rulers: the vertical ruler's guides went too.
  EXPECT_EQ(Pixel(v, 210, 80), kWhite);
}

TEST_F(GridsTest, VersionStampSitsInsideTheRulers) {
  TPixoranView* v = GridView(400, 300, 1000, 800, clGreen, 100, pxdgNone, {rdHorizontal, rdVertical});
  v->Rulers()->VertAtRight = true;
  v->Rulers()->HorzAtBottom = true;
  v->SetDrawVersion(true);
  v->Update();
  PaintNow(v);
  const std::string text = "Pixoran Version 8.7.6 - 21/11/2019";
  TBitmap measure;
  measure.SetPixelFormat(pf24bit);
  measure.SetSize(10, 10);
  measure.Canvas()->Font()->SetName("Arial");
  measure.Canvas()->Font()->SetHeight(13);
  const TSize size = measure.Canvas()->TextExtent(text);
  // The white box with black text covers exactly the text's extent ending at (360, 260).
  const TColorRef green = ColorToRGB(clGreen);
  int32_t x0 = 999, y0 = 999, x1 = -1, y1 = -1, ink = 0;
  for (int32_t y = 0; y < 260; ++y)
    for (int32_t x = 0; x < 360; ++x) {
      const TColorRef c = Pixel(v, x, y);
      if (c == green) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      ink += (c & 255) < 64;
    }
  EXPECT_EQ(TRect(x0, y0, x1 + 1, y1 + 1), TRect(360 - size.cx, 260 - size.cy, 360, 260));
  EXPECT_NE(Pixel(v, 360, 259), kWhite);
  EXPECT_NE(Pixel(v, 359, 260), kWhite);
  EXPECT_GT(ink, 50);
}

TEST_F(GridsTest, ResolutionMeasureScaleAndStoredFormPicture) {
  TPixoranView* v = NewView(200, 150);
  ASSERT_FALSE(v->HasIO());
  v->SetDpi(300, 150);
  ASSERT_TRUE(v->HasIO());
  EXPECT_EQ(v->IO()->Params()->DpiX, 300);
  EXPECT_EQ(v->IO()->Params()->DpiY, 150);
  v->SetDpiY(72);
  EXPECT_EQ(v->IO()->Params()->DpiY, 72);
  // Setting the measuring scale to its value repaints nothing; another value does.
  int32_t paints = 0;
  v->SetOnPaint(TNotifyEvent([&](TObject*) { ++paints; }));
  Pump();
  paints = 0;
  v->SetMeasureScaleX(1.0);
  v->SetMeasureScaleY(1.0);
  Pump();
  EXPECT_EQ(paints, 0);
  v->SetMeasureScaleX(2.5);
  Pump();
  EXPECT_GT(paints, 0);
  EXPECT_EQ(v->MeasureScaleX(), 2.5);

  // Read from a stored form: a blank picture of the control's size in Background, whichever
  // the form gives first (forms store the size before the background); a resize at run time
  // keeps the picture.
  for (const char* text : {"object View1: TPixoranView\n  Background = clRed\n  Width = 120\n  Height = 80\nend\n",
                           "object View1: TPixoranView\n  Width = 120\n  Height = 80\n  Background = clRed\nend\n"}) {
    SCOPED_TRACE(text);
    auto stored = std::make_unique<TPixoranView>(nullptr);
    stored->SetName("View1");
    LoadFormFromText(stored.get(), text);
    EXPECT_EQ(stored->GetPXBitmap()->Width(), 120);
    EXPECT_EQ(stored->GetPXBitmap()->Height(), 80);
    const TRGB p = stored->GetPXBitmap()->GetPixelRGB(60, 40);
    EXPECT_EQ(RGB(p.r, p.g, p.b), RGB(255, 0, 0));
    EXPECT_TRUE(stored->IsBlankImage());
    stored->SetBounds(0, 0, 300, 200);
    EXPECT_EQ(stored->GetPXBitmap()->Width(), 120);
  }
  // Aligned in its stored parent: the picture takes the size the alignment gives.
  RegisterClass(TPixoranView::StaticClass());
  auto panel = std::make_unique<TPanel>(nullptr);
  panel->SetName("Root");
  LoadFormFromText(panel.get(), "object Root: TPanel\n  Width = 200\n  Height = 100\n  BevelOuter = bvNone\n"
                                "  object View2: TPixoranView\n    Width = 50\n    Height = 40\n"
                                "    Align = alClient\n  end\nend\n");
  auto* aligned = dynamic_cast<TPixoranView*>(panel->FindComponent("View2"));
  ASSERT_TRUE(aligned);
  EXPECT_EQ(aligned->Width(), 200);
  EXPECT_EQ(aligned->GetPXBitmap()->Width(), 200);
  EXPECT_EQ(aligned->GetPXBitmap()->Height(), 100);
}

TEST_F(GridsTest, PixelGridOfAScrolledPictureFollowsThePixelsAsPainted) {
  // A gradient picture (every column and row its own colour) at 800 % scrolled by a part of a
  // pixel: the grid's lines are exactly where the painted picture changes colour.
  const auto show = [&](TPXGridKind Kind) {
    TPixoranView* v = NewView(400, 300);
    v->SetScrollBars(ssNone);
    v->GetPXBitmap()->AssignFrom(Gradient(200, 100).get(), false);
    v->Update();
    v->SetZoom(800);
    v->SetViewXY(804, 203);
    v->SetDisplayGridKind(Kind);
    PaintNow(v);
    return v;
  };
  TPixoranView* plain = show(pxdgNone);
  TPixoranView* grid = show(pxdgPixelGrid);
  ASSERT_EQ(plain->ViewX(), grid->ViewX());
  for (const bool vertical : {true, false}) {
    SCOPED_TRACE(vertical);
    // A row (column) inside a picture row (column), then the borders along it.
    const int32_t n = vertical ? 400 : 300;
    const auto at = [&](TPixoranView* V, int32_t Along, int32_t Across) {
      return vertical ? BufferPixel(V, Along, Across) : BufferPixel(V, Across, Along);
    };
    int32_t across = 20;
    while (at(plain, 5, across) != at(plain, 5, across - 1) || at(plain, 5, across) != at(plain, 5, across + 1)) ++across;
    std::vector<int32_t> borders, drawn;
    for (int32_t i = 1; i < n; ++i) {
      if (at(plain, i, across) != at(plain, i - 1, across)) borders.push_back(i);
      if (at(grid, i, across) != at(plain, i, across)) drawn.push_back(i);
    }
    EXPECT_GT(borders.size(), 30u);
    EXPECT_EQ(drawn, borders);
  }
}
