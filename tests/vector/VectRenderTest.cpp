// Rendering the objects: straight or through the work bitmap, onto alpha targets, layers and empty
// bitmaps, at twice the size, with soft shadows, burnt into the picture, on the view's back buffer
// at its zoom, and the reduced quality while the primary button drags.
#include "core/pxsettings.h"
#include "tests/vector/VectTestSupport.h"

namespace {

// The caller owns the bitmap. It starts in one flat colour, so a pixel of another colour was
// written by the render under test.
std::unique_ptr<TPXBitmap> Plain(int32_t W, int32_t H, TColor Color = clWhite) {
  auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
  b->Fill(static_cast<double>(Color));
  return b;
}

// True when some pixel of the rectangle is neither of the two colours (an antialiased edge).
bool HasMixedPixels(TPXBitmap* B, const TRect& R, TRGB A, TRGB C) {
  // Right and Bottom are scanned too, so a rectangle built from a line's two end points covers
  // both ends. One pixel that matches neither colour settles the answer.
  for (int32_t y = R.Top; y <= R.Bottom; ++y)
    for (int32_t x = R.Left; x <= R.Right; ++x) {
      const TRGB p = B->GetPixelRGB(x, y);
      if (!(p == A) && !(p == C)) return true;
    }
  return false;
}

}  // namespace

class VectRenderTest : public VectTest {
 public:
  // The settings object outlives a test, and one test here turns FUseGDIPlus off. Setting it back
  // in TearDown also covers a test that stops early on a failed assertion.
  void TearDown() override {
    GlobalSettingsInstance()->FUseGDIPlus = 1;
    VectTest::TearDown();
  }
  // Looks the record up again at each use, so the tests hold no reference across a later Add. Pass
  // a real handle: GetObject gives null for PXV_ALL and PXV_NONE, and that would be dereferenced
  // here.
  TPXVObject& Obj(int32_t h) { return *view_->GetObject(h); }
  // Pen and brush get the same colour, so a pixel on the border and one inside can be checked
  // against one value. Transparency runs the other way from its name: 255 is opaque and 128 is
  // about half.
  int32_t Box(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color, int32_t Transparency = 255) {
    const int32_t h = Add(pxvkBox, X1, Y1, X2, Y2);
    TPXVObject& o = Obj(h);
    o.PenColor = o.BrushColor = Color;
    o.BrushStyle = 0;
    o.Transparency = Transparency;
    return h;
  }
};

TEST_F(VectRenderTest, HalfTransparentObjectsStraightOrThroughTheWorkBitmap) {
  view_->ObjectsOnLayers = 0;
  const int32_t box = Box(10, 10, 40, 40, clBlack, 128);
  auto b = Plain(60, 60);
  view_->RenderObjects(true, b.get(), false, box, -1, false);
  EXPECT_EQ(view_->WorkBitmap(), nullptr);  // the painter's own translucent canvas
  // Black at 128 of 255 over white leaves 255 * (255 - 128) / 255 = 127. The tolerance of 2 allows
  // for rounding in the blend.
  EXPECT_NEAR(b->GetPixelRGB(25, 25).r, 127, 2);
  EXPECT_EQ(b->GetPixelRGB(50, 50).r, 255);

  // The text lies at y 45 to 58, below the box that ends at 40, so the same bitmap can be used
  // again without the box darkening the scan.
  const int32_t text = Add(pxvkText, 5, 45, 55, 58);
  view_->SetObjText(text, u"Text");
  Obj(text).PenColor = clBlack;
  Obj(text).Transparency = 128;
  view_->RenderObjects(true, b.get(), false, text, -1, false);
  // The null check above has to come before this render, because the text is what brings the work
  // bitmap into being.
  EXPECT_NE(view_->WorkBitmap(), nullptr);
  // No text pixel is darker than half strength.
  int32_t darkest = 255;
  for (int32_t y = 45; y <= 58; ++y)
    for (int32_t x = 5; x <= 55; ++x) darkest = std::min<int32_t>(darkest, b->GetPixelRGB(x, y).r);
  // The upper bound proves that some text was drawn at all. The lower one proves the opacity was
  // applied: a fully covered pixel comes to about 127, while opaque black text would reach 0.
  EXPECT_LT(darkest, 200);
  EXPECT_GE(darkest, 120);
}

TEST_F(VectRenderTest, AlphaTargetGetsTheObjectsOpacity) {
  view_->ObjectsOnLayers = 0;
  const int32_t box = Box(10, 10, 40, 40, clRed, 128);
  auto b = Plain(60, 60);
  // Only the alpha is cleared and the colour stays white, so any alpha found later comes from the
  // render.
  b->GetAlphaChannel()->Fill(0);
  view_->RenderObjects(true, b.get(), false, box, -1, false);
  EXPECT_NEAR(b->GetAlpha(25, 25), 128, 1);
  EXPECT_EQ(b->GetAlpha(50, 50), 0);
  // The colour is stored unmixed and the half strength is kept in the alpha alone. Had the red
  // been blended with the white fill as well, green would be about 127 and not 0.
  EXPECT_EQ(b->GetPixelRGB(25, 25).r, 255);
  EXPECT_EQ(b->GetPixelRGB(25, 25).g, 0);
}

TEST_F(VectRenderTest, EmptyBitmapIsAllocatedToTheObjectsExtent) {
  Box(10, 10, 40, 30, clBlack);
  Add(pxvkLine, 5, 70, 90, 12);
  TPXBitmap b;
  view_->DrawObjectsToBitmap(&b, false, true);
  // The size is the largest coordinate plus one: the line reaches x = 90 and y = 70, which gives
  // 91 by 71. The 70 comes from the line's first point, so both ends have to be looked at.
  EXPECT_EQ(b.Width(), 91);
  EXPECT_EQ(b.Height(), 71);
  EXPECT_EQ(b.PixelFormat(), px24RGB);
  EXPECT_EQ(b.GetPixelRGB(20, 20).r, 0);
}

TEST_F(VectRenderTest, OpaqueUpperLayerHidesTheObjectsOfTheLayerBelow) {
  view_->ObjectsOnLayers = 1;
  const int32_t box = Box(20, 20, 60, 60, clBlue);
  Obj(box).LayerIndex = 0;
  view_->LayersAdd(pxlkImage, 0, 0, 100, 100);
  // After LayersAdd the view's current bitmap is that of the new layer, so this fills layer 1 and
  // leaves the picture below alone.
  TPXBitmap* top = view_->GetPXBitmap();
  top->Allocate(100, 100, px24RGB);
  top->Fill(static_cast<double>(clLime));
  view_->Update();
  PaintNow(view_);
  // Bitmap point (40, 40) is the middle of the box and also lies inside the upper layer, so
  // whichever is on top decides the colour.
  const int32_t cx = view_->BitmapToClientX(40, false), cy = view_->BitmapToClientY(40, false);
  EXPECT_EQ(BufferPixel(view_, cx, cy), RGB(0, 255, 0));
  // On layer 1 the object shows over it.
  Obj(box).LayerIndex = 1;
  // LayerIndex was written straight into the record, so the view is told to repaint before the
  // buffer is read again.
  view_->Update();
  PaintNow(view_);
  EXPECT_EQ(BufferPixel(view_, cx, cy), RGB(0, 0, 255));
}

TEST_F(VectRenderTest, TwiceSizeLineFadesTowardsItsPenColour) {
  GlobalSettingsInstance()->FUseGDIPlus = 0;
  view_->ObjectsOnLayers = 0;
  const int32_t line = Add(pxvkLine, 10, 10, 90, 37);
  Obj(line).PenColor = clRed;
  Obj(line).PenWidth = 1;
  auto b = Plain(100, 50);
  view_->DrawObjectsToBitmap(b.get(), true, true);
  // The work bitmap is twice the target's width, 2 * 100, and is then reduced into it; that
  // reduction makes the soft edges.
  EXPECT_EQ(view_->WorkBitmap()->Width(), 200);
  bool soft = false, onlyRedMix = true;
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      const TRGB p = b->GetPixelRGB(x, y);
      // A mix of red and white keeps r at 255 and g equal to b, for example about (255, 128, 128)
      // at half cover. Any other tint would mean a foreign colour had leaked in from the work
      // bitmap.
      if (p.r != 255 || p.g != p.b) onlyRedMix = false;
      if (p.g > 0 && p.g < 255) soft = true;
    }
  EXPECT_TRUE(soft);
  EXPECT_TRUE(onlyRedMix);
  EXPECT_EQ(view_->RenderAntialias, 0);  // restored
}

TEST_F(VectRenderTest, SoftShadowWidensTheBlendedArea) {
  view_->ObjectsOnLayers = 0;
  const int32_t box = Box(20, 20, 40, 40, clBlue);
  auto plain = Plain(80, 80);
  view_->RenderObjects(true, plain.get(), false, box, -1, false);
  Obj(box).SoftShadow->Enabled = 1;
  // The shadow of the box 20..40 moves to about 26..46. Pixel (44, 44) is therefore outside the
  // box but inside the shadow, while (30, 30) is inside both and must stay pure blue.
  Obj(box).SoftShadow->OffsetX = Obj(box).SoftShadow->OffsetY = 6;
  auto shadowed = Plain(80, 80);
  view_->RenderObjects(true, shadowed.get(), false, box, -1, false);
  EXPECT_EQ(plain->GetPixelRGB(44, 44).r, 255);
  EXPECT_LT(shadowed->GetPixelRGB(44, 44).r, 250);
  EXPECT_EQ(shadowed->GetPixelRGB(30, 30).b, 255);
  EXPECT_EQ(shadowed->GetPixelRGB(30, 30).r, 0);
  // Far from box and shadow the target must be untouched, so the blended area may grow but not
  // spread over the whole bitmap.
  EXPECT_EQ(shadowed->GetPixelRGB(75, 10).r, 255);
}

TEST_F(VectRenderTest, SelectedObjectsAreBurntIntoThePicture) {
  view_->ObjectsOnLayers = 0;
  const int32_t a = Box(10, 10, 30, 30, clBlack);
  Box(50, 10, 70, 30, clBlack);
  view_->AddSelObject(a);
  int32_t changes = 0;
  view_->SetOnImageChange(TNotifyEvent([&](TObject*) { ++changes; }));
  // PXV_SELECTED limits the burning to the first box, so the second one's place at (60, 20) stays
  // white.
  view_->DrawObjectOntoImage(PXV_SELECTED, false, false);
  TPXBitmap* p = view_->GetPXBitmap();
  EXPECT_EQ(p->GetPixelRGB(20, 20).r, 0);
  EXPECT_EQ(p->GetPixelRGB(60, 20).r, 255);
  EXPECT_GE(changes, 1);
  // Burning copies the objects into the picture; with these arguments they also stay in the store.
  EXPECT_EQ(view_->ObjectsCount(), 2);
}

TEST_F(VectRenderTest, BackBufferShowsObjectsAtTheirZoomedPlaces) {
  view_->ObjectsOnLayers = 0;
  // Without antialiasing the edges have exact colours, which the pixel comparisons below depend
  // on.
  view_->SetObjAntialias(false);
  view_->SetZoom(200);
  Box(50, 30, 60, 40, clRed);
  const int32_t line = Add(pxvkLine, 70, 50, 110, 50);
  Obj(line).PenColor = clBlue;
  PaintNow(view_);
  auto client = [&](int32_t x, int32_t y) {
    return BufferPixel(view_, view_->BitmapToClientX(x, false), view_->BitmapToClientY(y, false));
  };
  EXPECT_EQ(client(55, 35), RGB(255, 0, 0));
  EXPECT_EQ(client(90, 50), RGB(0, 0, 255));
  EXPECT_EQ(client(90, 60), RGB(255, 255, 255));
  // This point is right of the box, which ends at 60, and above the line at y = 50, so neither may
  // reach it.
  EXPECT_EQ(client(70, 35), RGB(255, 255, 255));
  // The corners map through the zoom: the box ends at the client pixel of its right corner.
  const int32_t right = view_->BitmapToClientX(60, false), y = view_->BitmapToClientY(35, false);
  // Ten bitmap pixels at 200 percent are 20 client pixels. The next two checks fix the edge: the
  // mapped corner is still painted and the pixel after it is not.
  EXPECT_EQ(right - view_->BitmapToClientX(50, false), 20);
  EXPECT_EQ(BufferPixel(view_, right, y), RGB(255, 0, 0));
  EXPECT_EQ(BufferPixel(view_, right + 1, y), RGB(255, 255, 255));
}

// While the primary button is down the paint is not antialiased; the first 50 ms tick after the
// release repaints antialiased.
TEST_F(VectRenderTest, FastDrawingWhileTheButtonIsDown) {
  view_->ObjectsOnLayers = 0;
  const int32_t line = Add(pxvkLine, 10, 10, 150, 60);
  Obj(line).PenColor = clBlack;
  // The back buffer is read in client pixels, so the line's end points are converted first.
  const TRect area(view_->BitmapToClientX(10, false), view_->BitmapToClientY(10, false),
                   view_->BitmapToClientX(150, false), view_->BitmapToClientY(60, false));
  PaintNow(view_);
  // This first paint shows that the line does have soft edges. Without it the later check for no
  // mixed pixels could pass for the wrong reason.
  EXPECT_TRUE(HasMixedPixels(view_->BackBuffer(), area, TRGB{0, 0, 0}, TRGB{255, 255, 255}));

  MouseDown(view_, 300, 220);
  view_->Update();
  PaintNow(view_);
  EXPECT_EQ(view_->FastMode, 1);
  EXPECT_TRUE(view_->FastTimerRunning());
  EXPECT_FALSE(HasMixedPixels(view_->BackBuffer(), area, TRGB{0, 0, 0}, TRGB{255, 255, 255}));
  // 60 ms is longer than one 50 ms tick, so a tick that ignored the button would already have
  // ended the fast mode.
  AdvanceTime(60);  // still down: nothing changes
  EXPECT_EQ(view_->FastMode, 1);

  MouseUp(view_, 300, 220);
  AdvanceTime(50);
  // The tick only asks for the repaint; the messages have to be pumped before the buffer shows the
  // smooth line again.
  Pump();
  EXPECT_EQ(view_->FastMode, 0);
  EXPECT_FALSE(view_->FastTimerRunning());
  EXPECT_TRUE(HasMixedPixels(view_->BackBuffer(), area, TRGB{0, 0, 0}, TRGB{255, 255, 255}));
}

TEST_F(VectRenderTest, OverlayLockSkipsGripsAndMarks) {
  view_->ObjectsOnLayers = 0;
  const int32_t box = Box(30, 30, 80, 70, clBlue);
  view_->AddSelObject(box);
  // Three pixels up and left of the corner is outside the box itself, so colour found there
  // belongs to the selection grip.
  const int32_t gx = view_->BitmapToClientX(30, false) - 3, gy = view_->BitmapToClientY(30, false) - 3;
  PaintNow(view_);
  const TColorRef withGrips = BufferPixel(view_, gx, gy);
  EXPECT_NE(withGrips, RGB(255, 255, 255));
  view_->ObjectOverlayLock = 1;
  view_->Update();
  PaintNow(view_);
  EXPECT_EQ(BufferPixel(view_, gx, gy), RGB(255, 255, 255));
  // Without objects on layers the locked overlay shows no objects either.
  EXPECT_EQ(BufferPixel(view_, view_->BitmapToClientX(50, false), view_->BitmapToClientY(50, false)),
            RGB(255, 255, 255));
}

TEST_F(VectRenderTest, PolylinePointMarksWhileEditingPoints) {
  const int32_t poly = Add(pxvkPolyline, 0, 0, 0, 0);
  view_->AddPolylinePoint(poly, 20, 20);
  view_->AddPolylinePoint(poly, 120, 40);
  view_->AddPolylinePoint(poly, 60, 100);
  Obj(poly).PenColor = clBlack;
  view_->AddSelObject(poly);
  view_->SetMouseInteractVt({miEditPolyline});
  view_->Update();
  PaintNow(view_);
  // The paint fills ScreenPoints. The size is asserted first because the loop below would pass
  // without checking anything on an empty list.
  ASSERT_EQ(Obj(poly).ScreenPoints.size(), 3u);
  // The pen is black, so red at a vertex can only be the point mark.
  for (const TPoint& p : Obj(poly).ScreenPoints) EXPECT_EQ(BufferPixel(view_, p.X, p.Y), RGB(255, 0, 0));
  view_->ObjectOverlayLock = 1;
  view_->Update();
  PaintNow(view_);
  const TPoint p = Obj(poly).ScreenPoints[1];
  // With the overlay locked the mark is gone; what remains there is not fixed, so the test only
  // rules out red.
  EXPECT_NE(BufferPixel(view_, p.X, p.Y), RGB(255, 0, 0));
}

TEST_F(VectRenderTest, HighlightThroughTheWorkBitmapAndBurntOntoLayers) {
  view_->ObjectsOnLayers = 0;
  const int32_t h = Box(10, 10, 29, 19, static_cast<TColor>(0x40FFC0));
  Obj(h).Highlight = 1;
  auto b = Plain(40, 30, static_cast<TColor>(0x808080));
  view_->RenderObjects(true, b.get(), false, h, -1, false);
  // TRGB lists blue first. Each channel is the bitwise AND of object and background: blue 0x40 &
  // 0x80 = 0, green 0xFF & 0x80 = 0x80, red 0xC0 & 0x80 = 0x80.
  EXPECT_EQ(b->GetPixelRGB(15, 15), (TRGB{0x00, 0x80, 0x80}));
  EXPECT_EQ(b->GetPixelRGB(35, 15), (TRGB{0x80, 0x80, 0x80}));

  // With objects on layers each layer's bitmap gets its own objects.
  view_->ObjectsOnLayers = 1;
  // With the highlight off the box is burnt in its own colour, which is why red is expected as
  // 0xC0 below.
  Obj(h).Highlight = 0;
  view_->LayersAdd(pxlkImage, 0, 0, 60, 60);
  TPXBitmap* top = view_->GetPXBitmap();
  top->Allocate(60, 60, px24RGB);
  top->Fill(static_cast<double>(clWhite));
  const int32_t upper = Box(40, 40, 50, 50, clRed);
  Obj(upper).LayerIndex = 1;
  view_->DrawObjectsOntoImage(false, false);
  EXPECT_EQ(view_->Layers(0)->GetBitmap()->GetPixelRGB(20, 15).r, 0xC0);
  // Green tells white from red here: 255 means the upper layer's red box did not land on layer 0
  // as well.
  EXPECT_EQ(view_->Layers(0)->GetBitmap()->GetPixelRGB(45, 45).g, 255);
  EXPECT_EQ(top->GetPixelRGB(45, 45), (TRGB{0, 0, 255}));
  EXPECT_EQ(top->GetPixelRGB(20, 15), (TRGB{255, 255, 255}));
}
