// Flattening a view: drawing the stack into a separate bitmap without disturbing the view, the
// flat merge into layer 0 over the layers' rectangle, and the blending merge checked against
// Pillow's alpha_composite.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "io/pixoranio.h"
#include "layers/pxxLayers_blend.h"
#include "layers/pxxLayers_text.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/common/PillowComposite.h"
#include "tests/common/TestSupport.h"
#include "tests/view/ViewTestSupport.h"

TEST_F(ViewTest, LayersDrawToLeavesTheViewAlone) {
  TPixoranView* view = NewView(160, 120);
  SetPicture(view, 40, 30, clRed);
  view->LayersAppend(pxlkImage, 30, -5, 20, 20, nullptr, false, false, false, false);
  view->Layers(1)->SetPosX(30);
  view->Layers(1)->SetPosY(-5);
  dynamic_cast<TPXImageLayer*>(view->Layers(1))->Bitmap()->Fill(static_cast<double>(clBlue));
  view->SetZoom(250);
  view->SetViewXY(20, 10);
  Pump();
  const double zoom = view->Zoom();
  const int32_t vx = view->ViewX(), vy = view->ViewY(), ew = view->GetExtentWidth(), eh = view->GetExtentHeight();
  int paints = 0;
  view->SetOnPaint([&](TObject*) { ++paints; });
  TPXBitmap flat;
  view->LayersDrawTo(&flat, true);
  Pump();
  EXPECT_EQ(paints, 0);
  EXPECT_EQ(view->Zoom(), zoom);
  EXPECT_EQ(view->ViewX(), vx);
  EXPECT_EQ(view->ViewY(), vy);
  EXPECT_EQ(view->GetExtentWidth(), ew);
  EXPECT_EQ(view->GetExtentHeight(), eh);
  // The union of (0, 0, 40, 30) and (30, -5, 50, 15): 50 x 35 from (0, -5).
  ASSERT_EQ(flat.Width(), 50);
  ASSERT_EQ(flat.Height(), 35);
  EXPECT_EQ(flat.GetPixelRGB(5, 20), (TRGB{0, 0, 255}));   // red picture (stored b, g, r)
  EXPECT_EQ(flat.GetPixelRGB(45, 2), (TRGB{255, 0, 0}));   // blue layer
  const TColorRef bg = ColorToRGB(view->Background());  // outside both layers
  EXPECT_EQ(flat.GetPixelRGB(5, 2), (TRGB{GetBValue(bg), GetGValue(bg), GetRValue(bg)}));
}

TEST_F(ViewTest, FlatMergeGrowsLayerZeroToTheUnion) {
  TPixoranView* view = NewView(160, 120);
  SetPicture(view, 40, 30, clRed);
  view->LayersMergeAll(false);  // one layer: nothing
  EXPECT_EQ(view->GetPXBitmap()->Width(), 40);
  view->LayersAppend(pxlkImage, 30, -5, 20, 20, nullptr, false, false, false, false);
  view->Layers(1)->SetPosX(30);
  view->Layers(1)->SetPosY(-5);
  dynamic_cast<TPXImageLayer*>(view->Layers(1))->Bitmap()->Fill(static_cast<double>(clBlue));
  view->LayersMergeAll(false);
  ASSERT_EQ(view->LayersCount(), 1);
  EXPECT_EQ(view->Layers(0)->GetPosX(), 0);
  EXPECT_EQ(view->Layers(0)->GetPosY(), -5);
  ASSERT_EQ(view->GetPXBitmap()->Width(), 50);
  ASSERT_EQ(view->GetPXBitmap()->Height(), 35);
  EXPECT_EQ(view->GetPXBitmap()->GetPixelRGB(45, 2), (TRGB{255, 0, 0}));
  EXPECT_EQ(view->GetPXBitmap()->GetPixelRGB(5, 20), (TRGB{0, 0, 255}));
}

TEST_F(ViewTest, BlendingMergeAgreesWithPillow) {
  TestTempDir dir;
  REQUIRE_PROGRAMS(codectest::kPython);
  const std::string want = PillowAlphaComposite(dir, 33, 21, 11, 1);
  ASSERT_FALSE(want.empty()) << "Pillow did not run (python3-pil)";
  ASSERT_EQ(want.size(), 33u * 21u * 4u);

  TPixoranView* view = NewView(160, 120);
  ASSERT_TRUE(view->IO()->LoadFromFilePng(dir.File("a.png")));
  auto upper = std::make_unique<TPXBitmap>();
  ASSERT_TRUE(TPixoranIO::CreateForBitmap(upper.get())->LoadFromFilePng(dir.File("b.png")));
  view->LayersAppend(pxlkImage, 0, 0, 33, 21, upper.get(), true, false, false, false);
  view->LayersMergeAll(true);
  ASSERT_EQ(view->LayersCount(), 1);
  TPXBitmap* r = view->GetPXBitmap();
  ASSERT_EQ(r->Width(), 33);
  ASSERT_EQ(r->Height(), 21);
  const int worst = WorstRgbaDifference(*r, want);
  EXPECT_LE(worst, 1);
}

namespace {

TPXImageLayer* ImageAt(TPixoranView* View, int32_t Index) { return dynamic_cast<TPXImageLayer*>(View->Layers(Index)); }

// Appends an image layer of Width x Height in Color at (X, Y) and returns its index.
int32_t AddFilled(TPixoranView* View, int32_t X, int32_t Y, int32_t Width, int32_t Height, TColor Color) {
  auto b = TPXBitmap::CreateAllocated(Width, Height, px24RGB);
  b->Fill(static_cast<double>(Color));
  const int32_t i = View->LayersAppend(pxlkImage, X, Y, 0, 0, b.get(), true, false, false, false);
  View->Layers(i)->SetPosX(X);
  View->Layers(i)->SetPosY(Y);
  return i;
}

// The composed stack at 100 % as the view shows it.
std::unique_ptr<TPXBitmap> Flat(TPixoranView* View) {
  auto b = std::make_unique<TPXBitmap>();
  View->LayersDrawTo(b.get(), true);
  return b;
}

// Got's merged layer has the place, visibility, pixels and alpha channel of Want's (whose
// layers were merged as the bottom pair again and again), and its picture is the one Got shows.
void ExpectSameMerge(TPixoranView& Got, TPixoranView& Want) {
  ASSERT_EQ(Got.LayersCount(), 1);
  ASSERT_EQ(Want.LayersCount(), 1);
  EXPECT_EQ(Got.Layers(0)->GetPosX(), Want.Layers(0)->GetPosX());
  EXPECT_EQ(Got.Layers(0)->GetPosY(), Want.Layers(0)->GetPosY());
  EXPECT_EQ(Got.Layers(0)->Visible(), Want.Layers(0)->Visible());
  TPXBitmap* g = ImageAt(&Got, 0)->Bitmap();
  TPXBitmap* w = ImageAt(&Want, 0)->Bitmap();
  EXPECT_EQ(Got.GetPXBitmap(), g);
  ASSERT_EQ(g->Width(), w->Width());
  ASSERT_EQ(g->Height(), w->Height());
  ASSERT_EQ(g->HasAlphaChannel(), w->HasAlphaChannel());
  for (int32_t y = 0; y < g->Height(); ++y) {
    ASSERT_EQ(0, std::memcmp(g->Scanline(y), w->Scanline(y), 3 * static_cast<size_t>(g->Width()))) << "row " << y;
    if (g->HasAlphaChannel()) {
      ASSERT_EQ(0, std::memcmp(g->GetAlphaChannel()->Scanline(y), w->GetAlphaChannel()->Scanline(y),
                               static_cast<size_t>(g->Width())))
          << "alpha row " << y;
    }
  }
}

// Random colours; with WithAlpha an alpha channel in runs of 0, 255 or values between.
void FillRandom(TPXBitmap* B, bool WithAlpha, std::mt19937& Rng) {
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 3), runLength(1, 24);
  for (int32_t y = 0; y < B->Height(); ++y)
    for (int32_t x = 0; x < 3 * B->Width(); ++x) B->Scanline(y)[x] = uint8_t(byte(Rng));
  if (!WithAlpha) return;
  TPXBitmap* a = B->GetAlphaChannel();
  int k = 0, run = 0;
  for (int32_t y = 0; y < B->Height(); ++y)
    for (int32_t x = 0; x < B->Width(); ++x) {
      if (--run <= 0) k = kind(Rng), run = runLength(Rng);
      a->Scanline(y)[x] = uint8_t(k == 0 ? 0 : k == 1 ? 255 : byte(Rng));
    }
  a->MarkAlphaChanged();
}

// Body with the vector units on, then with the portable code (Use(false)); Use(true) after.
void WithAndWithoutVectorUnits(void (*Use)(bool), const std::function<void(bool Vector)>& Body) {
  struct TRestore {
    void (*Use)(bool);
    ~TRestore() { Use(true); }
  } restore{Use};
  for (bool vector : {true, false}) {
    Use(vector);
    Body(vector);
  }
}

// Body over every stack case (W x H, Uppers layers over the base), with the vector units Use
// switches and with the portable code only.
template <typename Case, size_t N, typename Fn>
void ForEachStackCase(void (*Use)(bool), const Case (&Cases)[N], Fn Body) {
  WithAndWithoutVectorUnits(Use, [&](bool vector) {
    for (const Case& c : Cases) {
      SCOPED_TRACE(testing::Message() << (vector ? "vector units, " : "portable code, ") << c.W << " x " << c.H
                                      << ", " << c.Uppers << " layers over the base");
      Body(c);
    }
  });
}

}  // namespace

TEST_F(ViewTest, PairMergeWithAMaskCutsTheLayerOutOnTransparentGround) {
  TPixoranView* view = NewView(160, 120);
  SetPicture(view, 60, 40, clWhite);
  const int32_t i = AddFilled(view, 10, 5, 20, 10, clRed);
  const int32_t m = AddFilled(view, 10, 5, 10, 10, clWhite);  // left half shows
  view->Layers(m)->SetIsMask(true);
  view->Layers(i)->SetLocked(true);
  view->Layers(i)->SetVisibleBox(false);
  view->MergeLayerPair(i, m, true);
  ASSERT_EQ(view->LayersCount(), 2);
  TPXImageLayer* merged = ImageAt(view, 1);
  ASSERT_NE(merged, nullptr);
  EXPECT_FALSE(merged->IsMask());
  EXPECT_EQ(merged->GetPosX(), 10);
  EXPECT_EQ(merged->GetPosY(), 5);
  EXPECT_TRUE(merged->Locked());
  EXPECT_FALSE(merged->VisibleBox());
  TPXBitmap* b = merged->Bitmap();
  ASSERT_EQ(b->Width(), 20);
  ASSERT_EQ(b->Height(), 10);
  EXPECT_EQ(b->GetAlpha(3, 3), 255);
  EXPECT_EQ(b->GetPixelRGB(3, 3), (TRGB{0, 0, 255}));
  EXPECT_EQ(b->GetAlpha(15, 3), 0);
  EXPECT_EQ(view->LayersCurrent(), 1);
}

TEST_F(ViewTest, PairMergePlacesTheResultAndKeepsTheBackgroundOrigin) {
  struct TCase {
    bool Cropped;
    int32_t Lower;  // 0: onto the background, 1: onto a layer
    int32_t WantX, WantY, WantW, WantH;
  };
  const TCase cases[] = {
      {false, 0, -10, -5, 50, 35},  // the background grows to the union
      {true, 0, 0, 0, 40, 30},      // a Cropped layer is clipped to it and it keeps its origin
      {true, 1, -10, -5, 30, 20},   // only the background clips a Cropped layer
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Cropped) + " " + std::to_string(c.Lower));
    TPixoranView view(nullptr);
    SetPicture(&view, 40, 30, clWhite);
    if (c.Lower == 1) AddFilled(&view, 0, 0, 20, 15, clLime);
    const int32_t upper = AddFilled(&view, -10, -5, 20, 20, clBlue);
    view.Layers(upper)->SetCropped(c.Cropped);
    view.Layers(c.Lower)->SetSelectable(false);
    view.MergeLayerPair(c.Lower, upper, true);
    ASSERT_EQ(view.LayersCount(), c.Lower + 1);
    TPXLayer* merged = view.Layers(c.Lower);
    EXPECT_EQ(merged->GetPosX(), c.WantX);
    EXPECT_EQ(merged->GetPosY(), c.WantY);
    EXPECT_EQ(ImageAt(&view, c.Lower)->Bitmap()->Width(), c.WantW);
    EXPECT_EQ(ImageAt(&view, c.Lower)->Bitmap()->Height(), c.WantH);
    EXPECT_FALSE(merged->Selectable());
  }
}

TEST_F(ViewTest, PairMergeRendersVectorLayersAtTwiceTheirSize) {
  TPixoranView view(nullptr);
  SetPicture(&view, 100, 80, clWhite);
  const int32_t t = view.LayersAdd(pxlkText, 10, 10, 40, 20);
  dynamic_cast<TPXTextLayer*>(view.Layers(t))->SetText("Ab");
  TPXBitmap dest;
  view.RenderLayerPair(0, t, &dest);
  TPXImageLayer* converted = ImageAt(&view, t);
  ASSERT_NE(converted, nullptr);
  // Rendered at twice the size it shows (its transparent border cropped).
  EXPECT_NEAR(converted->Bitmap()->Width(), 2 * converted->GetWidthD(), 1.0);
  EXPECT_NEAR(converted->Bitmap()->Height(), 2 * converted->GetHeightD(), 1.0);
  EXPECT_GT(converted->Bitmap()->Width(), 20);
}

// In a merge of a list of three or more, a text layer is drawn into the result at its own size,
// whatever the view's zoom: the result is the one of converting it at 1x first, and not the one
// of converting it at 2x (as a pair merge does).
TEST_F(ViewTest, ListMergeRendersTextLayersAtTheirOwnSize) {
  const auto stack = [](TPixoranView* View) {
    SetPicture(View, 120, 80, clWhite);
    AddFilled(View, 60, 40, 30, 20, clLime);
    const int32_t t = View->LayersAdd(pxlkText, 8, 6, 90, 40);
    auto* text = dynamic_cast<TPXTextLayer*>(View->Layers(t));
    text->SetAutoSize(false);
    text->Font()->SetHeight(-27);
    text->Font()->SetColor(clBlue);
    text->SetText("Wag");
    return t;
  };
  const auto merged = [&](double Scale, TPixoranView* View) {
    const int32_t t = stack(View);
    if (Scale > 0) View->LayersConvert(t, pxlkImage, Scale, true, false, false);
    View->LayersMerge({0, 1, t});
  };
  TPixoranView* shown = NewView(200, 150);
  shown->SetZoom(300);
  TPixoranView once(nullptr), twice(nullptr);
  merged(0, shown);
  merged(1.0, &once);
  merged(2.0, &twice);
  ExpectSameMerge(*shown, once);
  // The text left marks of its own colour, and the 2x route gives other pixels.
  TPXBitmap* got = ImageAt(shown, 0)->Bitmap();
  TPXBitmap* other = ImageAt(&twice, 0)->Bitmap();
  ASSERT_EQ(got->Width(), other->Width());
  ASSERT_EQ(got->Height(), other->Height());
  int32_t blue = 0, differing = 0;
  for (int32_t y = 0; y < got->Height(); ++y)
    for (int32_t x = 0; x < got->Width(); ++x) {
      const TRGB p = got->GetPixelRGB(x, y);
      blue += p.b > 200 && p.r < 60 && p.g < 60;
      differing += !(p == other->GetPixelRGB(x, y));
    }
  EXPECT_GT(blue, 30);
  EXPECT_GT(differing, 20);
}

TEST_F(ViewTest, ListMergeComposesInOrderAndChecksItsList) {
  TPixoranView view(nullptr);
  SetPicture(&view, 40, 30, clWhite);
  AddFilled(&view, 5, 5, 10, 10, clRed);
  AddFilled(&view, 10, 10, 10, 10, clLime);
  AddFilled(&view, 30, 25, 20, 10, clBlue);
  const auto before = Flat(&view);
  // Repeats, indexes outside the list and an unsorted order are taken as the layers they name.
  view.LayersMerge({3, 0, 2, 2, 9, -4, 1});
  ASSERT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(view.LayersCurrent(), 0);
  EXPECT_EQ(view.GetPXBitmap(), ImageAt(&view, 0)->Bitmap());
  const auto after = Flat(&view);
  ASSERT_EQ(after->Width(), before->Width());
  ASSERT_EQ(after->Height(), before->Height());
  for (const auto& [x, y] : {std::pair{7, 7}, std::pair{15, 15}, std::pair{35, 28}, std::pair{2, 2}}) {
    const TRGB a = after->GetPixelRGB(x, y), b = before->GetPixelRGB(x, y);
    EXPECT_LE(std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}), 1) << x << "," << y;
  }
  EXPECT_EQ(view.GetPXBitmap()->GetPixelRGB(12, 12), (TRGB{0, 255, 0}));  // the green layer on top

  // One layer, a pair naming the same layer, or only bad indexes: nothing.
  TPixoranView two(nullptr);
  SetPicture(&two, 20, 20, clWhite);
  AddFilled(&two, 0, 0, 5, 5, clRed);
  AddFilled(&two, 0, 0, 5, 5, clRed);
  for (const std::vector<int32_t>& list : {std::vector<int32_t>{1}, {1, 1}, {7, 8}, {-1, 2, 2}}) {
    two.LayersMerge(list);
    EXPECT_EQ(two.LayersCount(), 3);
  }
  two.MergeLayerPair(1, 1, true);
  two.MergeLayerPair(1, 5, true);
  EXPECT_EQ(two.LayersCount(), 3);
  EXPECT_EQ(two.UpdateLockCount(), 0);

  // A step that raises (a result too large to hold) leaves the lock released, a current layer
  // and its picture.
  AddFilled(&two, 600000000, 0, 5, 5, clBlue);
  two.SetLayersCurrent(2);
  EXPECT_THROW(two.LayersMergeList({0, 1, 3}), EPXException);
  EXPECT_EQ(two.UpdateLockCount(), 0);
  EXPECT_EQ(two.LayersCurrent(), 0);
  EXPECT_EQ(two.GetPXBitmap(), ImageAt(&two, 0)->Bitmap());
}

// A list merge gives what merging the bottom pair again and again gives: the first step takes
// the next layer into the base's own picture and later steps into the result of the step
// before, in place when it lies inside that picture and through a larger picture when it reaches
// past it; a base with alpha, an opaque one and an invisible one.
TEST_F(ViewTest, ListMergeEqualsRepeatedPairMerges) {
  struct Case {
    int32_t BaseAlpha;  // -1: no alpha channel
    bool BaseVisible;
    int32_t FirstX;  // the first layer inside the base, or reaching past its left edge
  };
  for (const Case& c : {Case{200, true, 5}, Case{-1, true, 5}, Case{200, true, -8}, Case{-1, false, 5},
                        Case{90, false, 5}}) {
    SCOPED_TRACE(testing::Message() << "base alpha " << c.BaseAlpha << " visible " << c.BaseVisible << " first at "
                                    << c.FirstX);
    auto Stack = [&c](TPixoranView* View) {
      SetPicture(View, 60, 40, clWhite);
      const struct {
        int32_t X, Y, W, H;
        TColor C;
      } layers[] = {{c.FirstX, 5, 30, 20, clRed}, {10, 8, 20, 15, clLime}, {40, -6, 30, 20, clBlue},
                    {12, 3, 25, 30, clYellow}};
      for (const auto& l : layers) {
        TPXBitmap* b = ImageAt(View, AddFilled(View, l.X, l.Y, l.W, l.H, l.C))->Bitmap();
        TPXBitmap* a = b->GetAlphaChannel();
        for (int32_t y = 0; y < l.H; ++y)
          for (int32_t x = 0; x < l.W; ++x) a->Scanline(y)[x] = static_cast<uint8_t>((x * 37 + y * 11 + l.X) % 256);
        a->MarkAlphaChanged();
      }
      if (c.BaseAlpha >= 0) ImageAt(View, 0)->Bitmap()->GetAlphaChannel()->Fill(c.BaseAlpha);
      View->Layers(0)->SetVisible(c.BaseVisible);
    };
    TPixoranView list(nullptr), pairs(nullptr);
    Stack(&list);
    Stack(&pairs);
    list.LayersMerge({0, 1, 2, 3, 4});
    while (pairs.LayersCount() > 1) pairs.MergeLayerPair(0, 1, true);
    ExpectSameMerge(list, pairs);
  }
}

// Merging a plain stack (image layers of the base's box, nothing to convert, turn or mask)
// composes every layer into the base's picture in one pass, with the bytes, place and alpha
// channel of merging the bottom pair again and again: 3 to 5 layers, odd and tiny sizes, alpha in
// runs of 0 and 255 and values between, an opaque base, opaque layers (on top: no alpha left);
// with the vector units and with the portable code only.
TEST_F(ViewTest, MergingAPlainStackEqualsRepeatedPairMerges) {
  struct Case {
    int32_t W, H, Uppers;
    bool BaseAlpha;
    int32_t OpaqueUpper;  // the layer without alpha channel, -1 none
    int32_t X, Y;         // where the stack lies
  };
  const Case cases[] = {{1, 1, 2, true, -1, 0, 0},  {17, 3, 3, true, -1, 4, -2}, {16, 5, 4, false, -1, 0, 0},
                        {33, 2, 2, true, 0, -3, 5}, {45, 6, 3, true, 2, 0, 0},   {250, 4, 4, true, -1, 0, 0}};
  std::mt19937 rng(90125);
  auto fill = [&](TPXBitmap* B, bool WithAlpha) { FillRandom(B, WithAlpha, rng); };
  ForEachStackCase(&SetBlendVectorUnits, cases, [&](const Case& c) {
    TPixoranView merged(nullptr), pairs(nullptr);
    SetPicture(&merged, c.W, c.H);
    fill(merged.GetPXBitmap(), c.BaseAlpha);
    for (int32_t k = 0; k < c.Uppers; ++k)
      fill(ImageAt(&merged, AddFilled(&merged, 0, 0, c.W, c.H, clBlack))->Bitmap(), k != c.OpaqueUpper);
    for (int32_t i = 0; i <= c.Uppers; ++i) {
      merged.Layers(i)->SetPosX(c.X);
      merged.Layers(i)->SetPosY(c.Y);
    }
    pairs.AssignFrom(&merged);
    merged.LayersMergeAll(true);
    while (pairs.LayersCount() > 1) pairs.MergeLayerPair(0, 1, true);
    ExpectSameMerge(merged, pairs);
    if (!c.BaseAlpha || c.OpaqueUpper + 1 == c.Uppers) {
      EXPECT_FALSE(ImageAt(&merged, 0)->Bitmap()->HasAlphaChannel());
    }
  });
}

TEST_F(ViewTest, ConvertingTurnsDrawnKindsAndLeavesTheOthers) {
  TPixoranView view(nullptr);
  SetPicture(&view, 100, 80, clWhite);
  const TPXLayerKind kinds[] = {pxlkImage, pxlkShape, pxlkLine, pxlkPolyline, pxlkText, pxlkAngle};
  for (TPXLayerKind k : kinds) view.LayersAdd(k, 5, 6, 30, 20);
  view.LayersConvert(0, pxlkImage, 1.0, false, false, false);
  view.LayersConvert(9, pxlkImage, 1.0, false, false, false);
  view.LayersConvert(-1, pxlkShape, 1.0, false, false, false);
  for (int32_t i = 1; i <= 6; ++i) EXPECT_EQ(view.Layers(i)->Kind(), kinds[i - 1]);
  view.SetLayersCurrent(2);
  view.LayersConvert(-1, pxlkPolyline, 1.0, false, false, false);
  const TPXLayerKind want[] = {pxlkImage, pxlkPolyline, pxlkPolyline, pxlkPolyline, pxlkPolyline, pxlkAngle};
  for (int32_t i = 1; i <= 6; ++i) EXPECT_EQ(view.Layers(i)->Kind(), want[i - 1]) << i;
  EXPECT_EQ(view.LayersCurrent(), 2);
  view.LayersConvert(-1, pxlkImage, 1.0, false, false, false);
  for (int32_t i = 0; i <= 6; ++i) EXPECT_EQ(view.Layers(i)->Kind(), pxlkImage) << i;
  EXPECT_EQ(ImageAt(&view, 6)->GetPosX(), 5);
}

TEST_F(ViewTest, FixingRotationsKeepsTheContentWhereItWasShown) {
  TPixoranView view(nullptr);
  SetPicture(&view, 100, 100, clWhite);
  const int32_t i = view.LayersAppend(pxlkImage, 20, 30, 0, 0, Gradient(40, 20).get(), true, false, false, false);
  view.Layers(i)->SetPosX(20);
  view.Layers(i)->SetPosY(30);
  view.Layers(i)->SetRotate(90);
  const auto before = Flat(&view);
  view.LayersFixRotations(-1);
  TPXImageLayer* l = ImageAt(&view, i);
  EXPECT_EQ(l->Rotate(), 0);
  EXPECT_TRUE(l->IsNaturalSize());
  EXPECT_EQ(l->Bitmap()->Width(), 20);
  EXPECT_EQ(l->Bitmap()->Height(), 40);
  const auto after = Flat(&view);
  ASSERT_EQ(after->Width(), before->Width());
  int worst = 0, compared = 0;
  for (int32_t y = 22; y < 78; ++y)
    for (int32_t x = 22; x < 78; ++x) {
      const TRGB a = before->GetPixelRGB(x, y), b = after->GetPixelRGB(x, y);
      worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      ++compared;
    }
  EXPECT_LE(worst, 8);
}

TEST_F(ViewTest, FixingSizesAndBordersBakesThemIntoTheBitmap) {
  TPixoranView view(nullptr);
  SetPicture(&view, 100, 100, clWhite);
  const int32_t i = AddFilled(&view, 10, 10, 20, 10, clRed);
  view.Layers(i)->SetWidthD(50.4);
  view.Layers(i)->SetHeightD(25.6);
  view.Layers(i)->SetImageResampleFilter(rfNone);
  view.Layers(i)->SetImageUseResampleFilter(true);
  view.LayersFixSizes(i);
  EXPECT_TRUE(view.Layers(i)->IsNaturalSize());
  EXPECT_EQ(ImageAt(&view, i)->Bitmap()->Width(), 50);
  EXPECT_EQ(ImageAt(&view, i)->Bitmap()->Height(), 26);
  EXPECT_EQ(ImageAt(&view, i)->Bitmap()->GetPixelRGB(49, 25), (TRGB{0, 0, 255}));

  // A transparent border goes; the opaque part stays where it was shown, here on a layer
  // stretched to twice its size, and layer 0 keeps its whole picture.
  auto b = TPXBitmap::CreateAllocated(20, 10, px24RGB);
  b->Fill(static_cast<double>(clBlue));
  TPXBitmap* alpha = b->GetAlphaChannel();
  alpha->Fill(0);
  for (int32_t y = 4; y < 8; ++y)
    for (int32_t x = 5; x < 9; ++x) alpha->Scanline(y)[x] = 255;
  alpha->MarkAlphaChanged();
  const int32_t j = view.LayersAppend(pxlkImage, 0, 0, 0, 0, b.get(), true, false, false, false);
  view.Layers(j)->SetPosX(30);
  view.Layers(j)->SetPosY(40);
  view.Layers(j)->SetWidth(40);
  view.Layers(j)->SetHeight(20);
  view.GetLayers(0)->SetPosX(0);
  view.LayersFixBorders(-1);
  EXPECT_EQ(view.Layers(j)->GetPosX(), 40);
  EXPECT_EQ(view.Layers(j)->GetPosY(), 48);
  EXPECT_EQ(view.Layers(j)->GetWidth(), 8);
  EXPECT_EQ(view.Layers(j)->GetHeight(), 8);
  EXPECT_EQ(ImageAt(&view, j)->Bitmap()->Width(), 4);
  EXPECT_EQ(ImageAt(&view, 0)->Bitmap()->Width(), 100);
}

TEST_F(ViewTest, MergesAndConversionsStoreTheirUndoEntries) {
  TPixoranView view(nullptr);
  SetPicture(&view, 40, 30, clWhite);
  view.SetLayerOptions(view.LayerOptions() + loAutoUndoChangesByCode);
  view.Proc()->SetAutoUndo(true);
  view.Proc()->SetUndoLimit(10);
  AddFilled(&view, 5, 5, 10, 10, clRed);
  view.LayersAdd(pxlkShape, 2, 2, 10, 10);
  view.Proc()->ClearAllUndo();
  TPXUndoSource source;
  int32_t code = 0;
  view.LayersConvert(2, pxlkPolyline, 1.0, false, false, true);
  ASSERT_EQ(view.Proc()->UndoCount(), 1);
  view.Proc()->GetUndoInfo(0, source, code);
  EXPECT_EQ(code, 130);
  EXPECT_EQ(view.Proc()->UndoCaptions(0), "Convert to Polyline Layer");
  view.LayersConvert(2, pxlkImage, 1.0, false, false, false);  // not asked: none
  EXPECT_EQ(view.Proc()->UndoCount(), 1);
  view.LayersMergeAll(true);
  ASSERT_EQ(view.Proc()->UndoCount(), 2);
  view.Proc()->GetUndoInfo(0, source, code);  // the newest first
  EXPECT_EQ(code, 123);
  EXPECT_EQ(view.Proc()->UndoCaptions(0), "Merge Layers");
  EXPECT_EQ(view.LayersCount(), 1);
  view.Proc()->Undo(true);
  ASSERT_EQ(view.LayersCount(), 3);
  EXPECT_EQ(view.Layers(2)->Kind(), pxlkImage);
  view.Proc()->Undo(true);
  EXPECT_EQ(view.Layers(2)->Kind(), pxlkShape);
}

TEST_F(ViewTest, DrawingAPlainStackToAPictureEqualsDrawingItLayerByLayer) {
  struct Case {
    int32_t W, H, Uppers;
    bool BaseAlpha;
    int32_t OpaqueUpper;            // the layer without alpha channel, -1 none
    std::array<int32_t, 8> Offsets;  // x, y of uppers 1..4
    int32_t MaskAbove;              // a mask over this upper (the stack is drawn layer by layer), 0 none
    int32_t ShapeAbove = 0;         // a shape layer over this upper, drawn between the pictures, 0 none
  };
  const Case cases[] = {{2, 1, 1, true, -1, {}, 0},
                        {17, 3, 2, true, -1, {}, 0},
                        {33, 5, 3, false, -1, {4, -2, 0, 0, -7, 1}, 0},
                        {45, 6, 4, true, 2, {0, 0, 30, 3, -10, -4, 44, 5}, 0},
                        {64, 4, 3, true, 0, {1, 0, 2, 1, 3, 2}, 0},
                        {250, 7, 4, true, -1, {0, 0, 3, 0, 0, 2, -5, -1}, 0},
                        {40, 6, 2, true, -1, {2, 1, 0, 0}, 1},
                        {48, 9, 3, true, -1, {1, 0, 3, 1, 0, 2}, 0, 1}};
  std::mt19937 rng(6502);
  auto fill = [&](TPXBitmap* B, bool WithAlpha) { FillRandom(B, WithAlpha, rng); };
  ForEachStackCase(&SetRenderBatchVectorUnits, cases, [&](const Case& c) {
    TPixoranView view(nullptr);
    SetPicture(&view, c.W, c.H);
    fill(view.GetPXBitmap(), c.BaseAlpha);
    for (int32_t k = 0; k < c.Uppers; ++k) {
      const int32_t i = AddFilled(&view, c.Offsets[2 * k], c.Offsets[2 * k + 1], c.W - 3 * k, c.H, clBlack);
      fill(ImageAt(&view, i)->Bitmap(), k != c.OpaqueUpper);
      if (c.MaskAbove == k + 1) {
        const int32_t m = AddFilled(&view, 0, 0, c.W / 2, c.H, clWhite);
        view.Layers(m)->SetIsMask(true);
      }
      if (c.ShapeAbove == k + 1)
        view.LayersAppend(pxlkShape, 4, 1, c.W - 8, c.H - 2, nullptr, false, false, false, false);
    }
    // Each picture starts from the same bytes (the first layer blends over them).
    auto start = TPXBitmap::CreateAllocated(1, 1, px24RGB);
    int32_t rx = 0, ry = 0, rw = 0, rh = 0;
    view.GetLayersRect(false, false, rx, ry, rw, rh);
    ASSERT_TRUE(start->Allocate(rw, rh, px24RGB));
    fill(start.get(), false);
    auto batched = TPXBitmap::CreateCopy(start.get());
    view.LayersDrawTo(batched.get(), true);
    // A draw event between the layers makes the view draw layer by layer.
    int32_t drawn = 0;
    view.SetOnDrawLayer([&](TObject*, TPXBitmap*, int32_t) { ++drawn; });
    auto layered = TPXBitmap::CreateCopy(start.get());
    view.LayersDrawTo(layered.get(), true);
    EXPECT_EQ(drawn, c.Uppers + 1 + (c.ShapeAbove ? 1 : 0));
    ASSERT_EQ(batched->Width(), layered->Width());
    ASSERT_EQ(batched->Height(), layered->Height());
    for (int32_t y = 0; y < batched->Height(); ++y)
      ASSERT_EQ(0, std::memcmp(batched->Scanline(y), layered->Scanline(y), 3 * size_t(batched->Width())))
          << "row " << y;
  });
}

// A composition that raises leaves zoom, scroll, extent and the painted view as they were.
TEST_F(ViewTest, LayersDrawToRestoresTheViewWhenTheCompositionRaises) {
  TPixoranView* view = NewView(160, 120);
  SetPicture(view, 40, 30, clRed);
  view->LayersAdd(pxlkImage, 30, -5, 20, 20);
  view->SetZoom(250);
  view->SetViewXY(20, 10);
  PaintNow(view);
  const int32_t vx = view->ViewX(), vy = view->ViewY(), ew = view->GetExtentWidth(), eh = view->GetExtentHeight();
  const int32_t bx = view->ClientToBitmapX(70, false), by = view->ClientToBitmapY(50, false);
  const TColorRef before = ClientPixel(view->Handle(), 70, 50);
  view->SetOnDrawLayer([](TObject*, TPXBitmap*, int32_t) { throw Exception("drawing failed"); });
  TPXBitmap flat;
  EXPECT_THROW(view->LayersDrawTo(&flat, true), Exception);
  view->SetOnDrawLayer(nullptr);
  EXPECT_DOUBLE_EQ(view->Zoom(), 250);
  EXPECT_EQ(view->ViewX(), vx);
  EXPECT_EQ(view->ViewY(), vy);
  EXPECT_EQ(view->GetExtentWidth(), ew);
  EXPECT_EQ(view->GetExtentHeight(), eh);
  EXPECT_EQ(view->ClientToBitmapX(70, false), bx);
  EXPECT_EQ(view->ClientToBitmapY(50, false), by);
  PaintNow(view);
  EXPECT_EQ(ClientPixel(view->Handle(), 70, 50), before);
}
