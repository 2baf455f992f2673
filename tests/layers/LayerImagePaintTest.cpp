// The image layer's painting: the direct path of the background layer, rotated painting and its
// corner quad, composing with a mask alpha, the magnifier, the border; CreateFromLayer,
// ResetBitmap and CropToOpaque.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "core/pxxBitmaps.h"
#include "layers/pxxLayers.h"
#include "tests/layers/FakeLayerOwner.h"

namespace {

// Used in two ways: kPi / 6 is the 30 degree turn in radians, and kPi / 4 is the share of a box
// that its inscribed ellipse covers.
constexpr double kPi = 3.14159265358979323846;

// An owner that looks at the picture a layer is about to compose (OnBeforeDrawLayer).
class ProbeOwner : public FakeLayerOwner {
 public:
  // May stay empty. The tests set BeforeDrawAssigned together with it, and they read what they
  // need during the call or keep the pointer only to compare addresses, because the composed
  // picture can be a copy made for that paint. A Probe may also throw, and the exception then
  // leaves through the layer's Paint.
  std::function<void(TPXBitmap*)> Probe;
  void DoBeforeDrawLayer(TPXBitmap* Dest, int32_t LayerIndex) override {
    // The base class goes first, so its own handling is done even when Probe throws.
    FakeLayerOwner::DoBeforeDrawLayer(Dest, LayerIndex);
    if (Probe) Probe(Dest);
  }
};

// The caller gets ownership and normally hands it straight to Owner.Add, which returns the raw
// pointer the tests work with.
std::unique_ptr<TPXImageLayer> FilledLayer(IPXLayerOwner* Owner, int32_t W, int32_t H, TColor Color) {
  auto layer = TPXImageLayer::CreateSized(Owner, W, H);
  layer->Bitmap()->Fill(Color);
  return layer;
}

// Layer 0 of BackW x BackH in Back and over it a layer of W x H in Color at (X, Y).
TPXImageLayer* OverBackground(FakeLayerOwner& Owner, int32_t BackW, int32_t BackH, TColor Back, int32_t W, int32_t H,
                              TColor Color, int32_t X = 0, int32_t Y = 0) {
  // The order of the two Add calls fixes the indexes: the background becomes layer 0 and the
  // returned layer is layer 1, the index the tests then pass to PaintLayer.
  Owner.Add(FilledLayer(&Owner, BackW, BackH, Back));
  TPXImageLayer* layer = Owner.Add(FilledLayer(&Owner, W, H, Color));
  // A zero coordinate calls no setter and relies on a new layer starting at the origin.
  if (X != 0) layer->SetPosX(X);
  if (Y != 0) layer->SetPosY(Y);
  return layer;
}

std::unique_ptr<TPXBitmap> FilledTarget(int32_t W, int32_t H, TColor Color) {
  auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
  b->Fill(Color);
  return b;
}

// Each channel is judged on its own and the limit is inclusive. A Tolerance of 0 demands the exact
// colour; the default of 8 leaves room for rounding in blending and resampling.
bool IsColour(TPXBitmap* B, int32_t X, int32_t Y, TColor Color, int Tolerance = 8) {
  const TRGB c = B->GetPixelRGB(X, Y), e = TColorToRGB(Color);
  return std::abs(c.r - e.r) <= Tolerance && std::abs(c.g - e.g) <= Tolerance && std::abs(c.b - e.b) <= Tolerance;
}

// Paints Layer as the view would, with layer 0's rectangles (Dest0X, Dest0Y) and its own size.
void PaintLayer(TPXLayer* Layer, TPXBitmap* Target, int32_t Index, int32_t Dest0X = 0, int32_t Dest0Y = 0,
                int32_t Dest0W = 0, int32_t Dest0H = 0, uint8_t Quality = 0, TResampleFilter Filter = rfNone) {
  // Source and destination share one size, so a scaled layer 0 cannot be described here. The
  // lookup table test, which draws 20 x 10 as 40 x 20, calls Paint itself for that reason.
  Layer->Paint({.Dest = Target,
                .LayerIndex = Index,
                .OffsetX = Dest0X,
                .OffsetY = Dest0Y,
                .DstWidth = Dest0W,
                .DstHeight = Dest0H,
                .SrcWidth = Dest0W,
                .SrcHeight = Dest0H,
                .EnableAlpha = true,
                .OpaqueFirst = Index == 0,
                .Filter = Filter,
                .RotateQuality = Quality});
}

// --- direct path ---------------------------------------------------------------------------------

TEST(ImageLayerPaint, UnmovedBackgroundTakesTheDirectPath) {
  // The view's rectangles for layer 0 say (10, 20); the general path would place it from the
  // layer's own client rectangle at (0, 0) (or (1, 0) once moved).
  struct Case {
    const char* Name;
    // Runs after the layer has been added and before it is painted, so it can alter the owner as
    // well as the layer.
    std::function<void(FakeLayerOwner&, TPXImageLayer*)> Change;
    bool Direct;
  };
  // Every case after the first changes a single thing, so a failing trace name points at the one
  // condition that was missed.
  const Case cases[] = {
      {"unchanged", [](FakeLayerOwner&, TPXImageLayer*) {}, true},
      {"moved one pixel", [](FakeLayerOwner&, TPXImageLayer* l) { l->SetPosX(1); }, false},
      {"handler assigned", [](FakeLayerOwner& o, TPXImageLayer*) { o.BeforeDrawAssigned = true; }, false},
      {"rotated", [](FakeLayerOwner&, TPXImageLayer* l) { l->SetRotate(90); }, false},
      {"sized", [](FakeLayerOwner&, TPXImageLayer* l) { l->SetWidth(50); }, false},
      {"shadow", [](FakeLayerOwner&, TPXImageLayer* l) { l->SoftShadow()->Enabled = 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeLayerOwner owner;
    auto* layer = owner.Add(FilledLayer(&owner, 40, 30, clRed));
    c.Change(owner, layer);
    auto target = FilledTarget(120, 90, clWhite);
    // The view's offset (10, 20) differs on purpose from the layer's own position, because the
    // resulting rectangle is the only sign of which path was taken.
    PaintLayer(layer, target.get(), 0, 10, 20, 40, 30);
    if (c.Direct) {
      EXPECT_EQ(layer->DrawDestRect(), (TPXDrawRect{10, 20, 40, 30}));
      EXPECT_EQ(layer->DrawSourceRect(), (TPXDrawRect{0, 0, 40, 30}));
      // A TRect holds right and bottom edges, not a size: 10 + 40 = 50 and 20 + 30 = 50.
      EXPECT_EQ(layer->ClientRect(), TRect(10, 20, 50, 50));
      // The left edge is at x 10, so x 12 is just inside the picture and x 8 just outside it.
      EXPECT_TRUE(IsColour(target.get(), 12, 22, clRed, 0));
      EXPECT_TRUE(IsColour(target.get(), 8, 22, clWhite, 0));
    } else {
      // The exact place depends on the case, for example x 1 after the move by one pixel, so the
      // check is only that neither coordinate is the view's.
      EXPECT_NE(layer->DrawDestRect().X, 10);
      EXPECT_NE(layer->DrawDestRect().Y, 20);
    }
  }
}

TEST(ImageLayerPaint, DirectPathUsesAndKeepsTheViewsLookupTables) {
  // Layer 0 at zoom 200: the view's tables (empty at first) are filled by the first paint and
  // reused as they are by the next; a second target painted with them matches the first.
  FakeLayerOwner owner;
  auto* layer = owner.Add(FilledLayer(&owner, 20, 10, clBlue));
  // At twice the size, pixel (3, 4) covers x 6 to 7 and y 8 to 9 of the drawn picture. The check
  // below looks at its last pixel, (7, 9), shifted by the offset (5, 2).
  layer->Bitmap()->SetPixelRGB(3, 4, 0x00FF00);
  // The tables belong to the test and are passed by pointer, so what the first paint puts in them
  // is still there for the second.
  TPXIntegerArray cols, rows;
  auto first = FilledTarget(60, 30, clWhite), second = FilledTarget(60, 30, clWhite);
  for (TPXBitmap* target : {first.get(), second.get()})
    layer->Paint({.Dest = target, .XTable = &cols, .YTable = &rows, .OffsetX = 5, .OffsetY = 2, .DstWidth = 40,
                  .DstHeight = 20, .SrcWidth = 20, .SrcHeight = 10, .EnableAlpha = true, .OpaqueFirst = true});
  EXPECT_FALSE(cols.empty());
  EXPECT_FALSE(rows.empty());
  EXPECT_TRUE(IsColour(first.get(), 5 + 7, 2 + 9, clLime, 0));
  // ASSERT ends the test at the first difference instead of reporting up to 1800 pixels.
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 60; ++x) ASSERT_EQ(first->GetPixelRGB(x, y), second->GetPixelRGB(x, y));
}

// --- rotation ---------------------------------------------------------------------------------

struct RotationProbe {
  // Asserted before the other fields are looked at, since their defaults mean nothing if the
  // handler never ran.
  bool Seen = false;
  bool Virtual = false;
  bool AlphaVirtual = false;
  int32_t Width = 0, Height = 0;
  // The defaults are the opposite of what the test expects (0 at the corner, 255 at the centre),
  // so a picture without an alpha channel fails both checks.
  uint8_t CornerAlpha = 255, CentreAlpha = 0;
};

TEST(ImageLayerPaint, RotatedPaintKeepsTheBoxAndReportsClientCorners) {
  // Qualities 0 and 1 are expected to compose through a virtual bitmap, 2 and 3 through a real
  // one. The geometry must come out the same for all four.
  for (uint8_t quality : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
    SCOPED_TRACE(quality);
    ProbeOwner owner;
    // Zoom, origin and scroll all have different values, so a term that is dropped or swapped
    // between x and y moves the expected centre.
    owner.ZoomXValue = owner.ZoomYValue = 200;
    owner.OriginX = 7;
    owner.OriginY = 5;
    owner.ScrollX = 3;
    owner.ScrollY = 1;
    auto* layer = OverBackground(owner, 200, 150, clWhite, 60, 40, clBlue);
    // Fractions that a double holds exactly: rounding the box to whole pixels during the paint and
    // not restoring it would show in the comparisons below.
    layer->SetPosXD(50.25);
    layer->SetPosYD(30.5);
    layer->SetRotate(30);
    owner.BeforeDrawAssigned = true;
    RotationProbe probe;
    owner.Probe = [&probe](TPXBitmap* p) {
      probe.Seen = true;
      probe.Virtual = p->IsVirtual();
      // The result may be null, and looking must not add a channel to the picture under test.
      TPXBitmap* a = p->PeekAlphaChannel();
      probe.AlphaVirtual = a && a->IsVirtual();
      probe.Width = p->Width();
      probe.Height = p->Height();
      if (a) {
        // The corner of the enlarged box lies outside the turned picture and must be transparent,
        // while the centre is always covered by it.
        probe.CornerAlpha = a->GetPixel8(0, 0);
        probe.CentreAlpha = a->GetPixel8(p->Width() / 2, p->Height() / 2);
      }
    };
    auto target = FilledTarget(500, 400, clWhite);
    PaintLayer(layer, target.get(), 1, 0, 0, 400, 300, quality, rfNone);

    // The box must be back to exactly what was set, and the layer must still count as naturally
    // sized, although the rotated picture that was composed is larger.
    EXPECT_EQ(layer->GetPosXD(), 50.25);
    EXPECT_EQ(layer->GetPosYD(), 30.5);
    EXPECT_TRUE(layer->IsNaturalSize());
    EXPECT_EQ(layer->GetWidth(), 60);
    EXPECT_EQ(layer->GetHeight(), 40);
    // The layer's own picture is left as it was.
    EXPECT_FALSE(layer->Bitmap()->HasAlphaChannel());
    EXPECT_FALSE(layer->Bitmap()->IsVirtual());

    ASSERT_TRUE(probe.Seen);
    EXPECT_EQ(probe.Virtual, quality != 2 && quality != 3);
    EXPECT_EQ(probe.AlphaVirtual, quality != 2 && quality != 3);
    // The box around the turned picture, in picture pixels before the zoom: 60 x 0.866 + 40 x 0.5
    // = 72 wide and 60 x 0.5 + 40 x 0.866 = 64.6 high. The tolerance allows for whole pixels.
    EXPECT_NEAR(probe.Width, 60 * std::cos(kPi / 6) + 40 * std::sin(kPi / 6), 1.5);
    EXPECT_NEAR(probe.Height, 60 * std::sin(kPi / 6) + 40 * std::cos(kPi / 6), 1.5);
    EXPECT_EQ(probe.CornerAlpha, 0);
    EXPECT_EQ(probe.CentreAlpha, 255);

    // The corners: a 60 x 40 rectangle (x 2 for the zoom) turned counter-clockwise by 30 degrees
    // about the box centre, in client coordinates.
    const auto& c = layer->RotatedCorners();
    // Centre in layer units, times the zoom, plus origin, minus scroll: x is 80 x 2 + 7 - 3 = 164
    // and y is 50 x 2 + 5 - 1 = 104. The fractions .25 and .5 of the position are left out;
    // doubled they are at most 1 pixel, within the tolerance of 2.
    const double cx = (50 + 30) * 2 + 7 - 3, cy = (30 + 20) * 2 + 5 - 1;
    double mx = 0, my = 0;
    // The mean of the four corners is the centre of the rectangle whatever its angle, so the
    // position is checked apart from the rotation.
    for (const TPoint& p : c) mx += p.X / 4.0, my += p.Y / 4.0;
    EXPECT_NEAR(mx, cx, 2.0);
    EXPECT_NEAR(my, cy, 2.0);
    // Corner 0 to corner 1 is the top edge, 120 long: 103.9 to the right and 60 up. The y
    // difference is negative because client y grows downwards.
    EXPECT_NEAR(c[1].X - c[0].X, 120 * std::cos(kPi / 6), 2.0);
    EXPECT_NEAR(c[1].Y - c[0].Y, -120 * std::sin(kPi / 6), 2.0);
    // Corner 0 to corner 3 is the left edge, 80 long: 40 to the right and 69.3 down. Together with
    // the top edge this pins down the order of the corners, not only their places.
    EXPECT_NEAR(c[3].X - c[0].X, 80 * std::sin(kPi / 6), 2.0);
    EXPECT_NEAR(c[3].Y - c[0].Y, 80 * std::cos(kPi / 6), 2.0);

    // The composed picture lands around the box centre, and not at the rotated box's corners.
    EXPECT_TRUE(IsColour(target.get(), Round32(cx), Round32(cy), clBlue));
    // One pixel inside the box's top left corner the turned picture is transparent, so the white
    // below must still show.
    EXPECT_TRUE(IsColour(target.get(), layer->DrawDestRect().X + 1, layer->DrawDestRect().Y + 1, clWhite));
  }
}

TEST(ImageLayerPaint, RotatedPictureTakesTheEffects) {
  // The shadow and feathering work on a copy of the rotated picture, virtual or not.
  for (uint8_t quality : {uint8_t{0}, uint8_t{3}}) {
    SCOPED_TRACE(quality);
    FakeLayerOwner owner;
    auto* layer = OverBackground(owner, 200, 200, clWhite, 60, 40, clBlue, 60, 60);
    layer->SetRotate(30);
    layer->SetAlphaEdgeFeathering(2);
    layer->SoftShadow()->Enabled = 1;
    layer->SoftShadow()->OffsetX = 10;
    layer->SoftShadow()->OffsetY = 10;
    auto target = FilledTarget(200, 200, clWhite);
    PaintLayer(layer, target.get(), 1, 0, 0, 200, 200, quality);
    // (90, 80) is the centre of the 60 x 40 box at (60, 60). The wide tolerance allows for the
    // effects.
    EXPECT_TRUE(IsColour(target.get(), 90, 80, clBlue, 40));
    EXPECT_FALSE(layer->Bitmap()->IsVirtual());
    EXPECT_EQ(layer->GetPosX(), 60);
    EXPECT_EQ(layer->GetWidth(), 60);
    // The shadow darkens the white beside the picture's lower right edge, 8 pixels out.
    const TRGB s = target->GetPixelRGB(104, 104);
    // Seen from the centre the point is (14, 24), and 14 x 0.5 + 24 x 0.866 = 27.8 along the
    // picture's short axis. The picture ends at 20, so the darkening comes from the shadow and not
    // from the blue itself.
    EXPECT_LT(int(s.r) + s.g + s.b, 3 * 255);
  }
}

TEST(ImageLayerPaint, RotatedPaintRestoresTheBoxWhenAHandlerThrows) {
  ProbeOwner owner;
  auto* layer = OverBackground(owner, 100, 100, clWhite, 30, 20, clBlue);
  layer->SetPosXD(10.5);
  layer->SetPosYD(12);
  // Only the width is set, so the box has one explicit size (45) and one natural size (20), and
  // both have to survive the failure.
  layer->SetWidth(45);
  layer->SetBorderColor(clRed);
  layer->SetRotate(45);
  owner.BeforeDrawAssigned = true;
  // The exception leaves from the middle of Paint, so the restoring must also happen while the
  // stack unwinds.
  owner.Probe = [](TPXBitmap*) { throw std::runtime_error("handler failed"); };
  auto target = FilledTarget(100, 100, clWhite);
  // Covers the virtual and the real rotated picture. The layer is not set up again in between, so
  // the second round starts from whatever box the first failure left.
  for (uint8_t quality : {uint8_t{0}, uint8_t{2}}) {
    EXPECT_THROW(PaintLayer(layer, target.get(), 1, 0, 0, 100, 100, quality), std::runtime_error);
    EXPECT_EQ(layer->GetPosXD(), 10.5);
    EXPECT_EQ(layer->GetPosYD(), 12);
    EXPECT_EQ(layer->GetWidthD(), 45);
    EXPECT_EQ(layer->GetHeightD(), 20);
  }
}

TEST(ImageLayerPaint, FastDrawingRotatesThroughTheVirtualView) {
  ProbeOwner owner;
  auto* layer = OverBackground(owner, 100, 100, clWhite, 30, 20, clBlue);
  layer->SetRotate(10);
  owner.BeforeDrawAssigned = true;
  // Quality 3 composes a real bitmap in the rotation test above. Here the same quality is
  // requested with fast drawing on, and the virtual view is expected instead.
  owner.FastDrawing = true;
  // Starts as false, so the test also fails when the handler is never called.
  bool isVirtual = false;
  owner.Probe = [&isVirtual](TPXBitmap* p) { isVirtual = p->IsVirtual(); };
  auto target = FilledTarget(100, 100, clWhite);
  PaintLayer(layer, target.get(), 1, 0, 0, 100, 100, 3, rfFastLinear);
  EXPECT_TRUE(isVirtual);
}

TEST(ImageLayerPaint, ShadowOfAResizedLayerUsesASizedCopy) {
  ProbeOwner owner;
  auto* layer = OverBackground(owner, 100, 100, clWhite, 20, 10, clBlue);
  layer->SetWidth(40);
  layer->SetHeight(30);
  layer->SoftShadow()->Enabled = 1;
  owner.BeforeDrawAssigned = true;
  // Kept only to compare the address after the paint; it must not be dereferenced there, as the
  // copy may be gone.
  TPXBitmap* composed = nullptr;
  int32_t w = 0, h = 0;
  owner.Probe = [&](TPXBitmap* p) {
    composed = p;
    w = p->Width();
    h = p->Height();
  };
  auto target = FilledTarget(100, 100, clWhite);
  PaintLayer(layer, target.get(), 1, 0, 0, 100, 100);
  // A null pointer would pass this too. The size checks that follow rule it out, because w and h
  // stay 0 when the handler does not run.
  EXPECT_NE(composed, layer->Bitmap());
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  EXPECT_EQ(layer->Bitmap()->Width(), 20);
  // The centre of the 40 x 30 box, which the unscaled 20 x 10 picture would not reach.
  EXPECT_TRUE(IsColour(target.get(), 20, 15, clBlue, 0));
}

// --- mask alpha ----------------------------------------------------------------------------------

// Pixels (colour or 8-bit) at which A and B differ, or -1 when their sizes or formats differ.
int32_t DifferingPixels(TPXBitmap* A, TPXBitmap* B) {
  // Sizes and formats must match before any row is read, or the loop would run past the smaller
  // picture. An attached alpha channel is not compared; callers pass it as a picture of its own.
  if (A->Width() != B->Width() || A->Height() != B->Height() || A->PixelFormat() != B->PixelFormat()) return -1;
  // Counts pixel bytes only, for example 30 pixels x 3 bytes = 90, so padding at the end of a row
  // is not compared. The step of BitCount / 8 needs formats of whole bytes per pixel.
  const size_t rowBytes = static_cast<size_t>(A->Width()) * static_cast<size_t>(A->BitCount() / 8);
  int32_t n = 0;
  for (int32_t y = 0; y < A->Height(); ++y)
    for (size_t i = 0; i < rowBytes; i += static_cast<size_t>(A->BitCount() / 8))
      n += std::memcmp(A->Scanline(y) + i, B->Scanline(y) + i, static_cast<size_t>(A->BitCount() / 8)) != 0;
  return n;
}

TEST(ImageLayerPaint, MaskAlphaComposesInPlaceOfThePicturesOwn) {
  // A layer painted with a mask alpha puts the same pixels as a layer whose picture carries that
  // alpha, on every path, and its own picture and alpha stay as they were.
  struct Case {
    const char* Name;
    int32_t Index;
    // When true, the picture starts with an alpha that differs from the mask, so an alpha that is
    // not replaced, or is combined with the mask, shows up as differing pixels.
    bool OwnAlpha;
    std::function<void(TPXImageLayer*)> Setup;
  };
  const Case cases[] = {
      {"background at its place", 0, false, [](TPXImageLayer*) {}},
      {"background with its own alpha", 0, true, [](TPXImageLayer*) {}},
      {"placed", 1, true, [](TPXImageLayer* l) { l->SetPosX(7), l->SetPosY(5); }},
      {"stretched", 1, false, [](TPXImageLayer* l) { l->SetWidth(50), l->SetHeight(21); }},
      {"soft shadow", 1, true, [](TPXImageLayer* l) { l->SoftShadow()->Enabled = 1; }},
      {"sized with a shadow", 1, false,
       [](TPXImageLayer* l) { l->SetWidth(36), l->SoftShadow()->Enabled = 1; }},
      {"feathered", 1, true, [](TPXImageLayer* l) { l->SetAlphaEdgeFeathering(3); }},
  };
  constexpr int32_t W = 30, H = 20;
  auto mask = TPXBitmap::CreateAlphaChannel(W, pxMemory, H);
  // Columns 0 to 3 are fully transparent and the rest is a gradient that wraps at 256: at (29, 19)
  // it is 261 + 95 = 356, stored as 100.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) mask->Scanline(y)[x] = static_cast<uint8_t>(x < 4 ? 0 : (x * 9 + y * 5) & 255);
  mask->UpdateFull();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The picture: a colour gradient, with an alpha of its own or none.
    auto picture = TPXBitmap::CreateAllocated(W, H, px24RGB);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) picture->SetPixel24(x, y, TRGB{uint8_t(x * 8), uint8_t(y * 12), 200});
    if (c.OwnAlpha) {
      TPXBitmap* a = picture->GetAlphaChannel();
      // Runs from 255 down to 255 - 29 x 3 = 168 and is never 0, so painting with this alpha would
      // show in the four columns that the mask hides.
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) a->Scanline(y)[x] = static_cast<uint8_t>(255 - x * 3);
      a->UpdateFull();
    }
    // The reference carries a copy of the mask as its own alpha. ReplaceAlphaChannel is given
    // ownership of its argument, while the mask itself is needed again in every case.
    auto reference = TPXBitmap::CreateCopy(picture.get());
    reference->ReplaceAlphaChannel(TPXBitmap::CreateCopy(mask.get()));

    // Two separate owners let both layers have the same index and the same surroundings.
    FakeLayerOwner masked, plain;
    TPXImageLayer* layer = nullptr;
    TPXImageLayer* expected = nullptr;
    for (FakeLayerOwner* o : {&masked, &plain}) {
      if (c.Index > 0) o->Add(FilledLayer(o, 60, 40, clWhite));
      auto l = TPXImageLayer::CreateSized(o, W, H);
      // Each layer gets its own copy, so picture stays untouched and can be compared with the
      // layer's bitmap after the paint.
      l->SetBitmap(TPXBitmap::CreateCopy(o == &masked ? picture.get() : reference.get()));
      c.Setup(l.get());
      (o == &masked ? layer : expected) = o->Add(std::move(l));
    }
    // Null when the case has no alpha of its own. The address is kept to show later that the very
    // same channel is attached, not an equal copy.
    TPXBitmap* ownAlpha = layer->Bitmap()->PeekAlphaChannel();
    auto target = FilledTarget(60, 40, clYellow), want = FilledTarget(60, 40, clYellow);
    TPXPaintContext context{.Dest = target.get(),
                            .LayerIndex = c.Index,
                            .OffsetX = 2,
                            .OffsetY = 1,
                            .DstWidth = W,
                            .DstHeight = H,
                            .SrcWidth = W,
                            .SrcHeight = H,
                            .EnableAlpha = true,
                            .MaskAlpha = mask.get()};
    // Both paints use one context. Only the target and the mask change between them, so a
    // difference in the pixels can only come from how the alpha was supplied.
    layer->Paint(context);
    context.Dest = want.get();
    context.MaskAlpha = nullptr;
    expected->Paint(context);
    EXPECT_EQ(DifferingPixels(target.get(), want.get()), 0);
    // Guards against two targets that agree merely because nothing was painted on either.
    EXPECT_NE(DifferingPixels(target.get(), FilledTarget(60, 40, clYellow).get()), 0);
    // The layer's own picture and alpha are the ones it had.
    EXPECT_EQ(DifferingPixels(layer->Bitmap(), picture.get()), 0);
    EXPECT_EQ(layer->Bitmap()->PeekAlphaChannel(), ownAlpha);
    if (c.OwnAlpha) EXPECT_EQ(DifferingPixels(ownAlpha, picture->PeekAlphaChannel()), 0);
    else EXPECT_FALSE(layer->Bitmap()->HasAlphaChannel());
  }
}

TEST(ImageLayerPaint, AMaskAlphaOfAnotherSizeIsRefused) {
  FakeLayerOwner owner;
  auto* layer = OverBackground(owner, 60, 40, clWhite, 30, 20, clBlue);
  // One pixel narrower than the 30 x 20 picture; the height agrees, so a check of the height alone
  // would let it through.
  auto mask = TPXBitmap::CreateAlphaChannel(29, pxMemory, 20);
  auto target = FilledTarget(60, 40, clWhite);
  EXPECT_THROW(layer->Paint({.Dest = target.get(), .LayerIndex = 1, .EnableAlpha = true, .MaskAlpha = mask.get()}),
               EPXException);
  // (5, 5) lies inside the blue layer, so white means the refusal came before anything was drawn
  // there.
  EXPECT_TRUE(IsColour(target.get(), 5, 5, clWhite, 0));
  EXPECT_FALSE(layer->Bitmap()->HasAlphaChannel());
}

// --- magnifier ---------------------------------------------------------------------------------

TEST(ImageLayerPaint, MagnifierBelowZoomOneIsNoLens) {
  ProbeOwner owner;
  auto* lens = OverBackground(owner, 100, 100, clRed, 20, 20, clBlue, 40, 40);
  lens->SetMagnifierEnabled(true);
  // The lens is enabled, but at this zoom the layer has to paint as an ordinary picture.
  lens->SetMagnifierZoom(0.5);
  owner.BeforeDrawAssigned = true;
  TPXBitmap* composed = nullptr;
  owner.Probe = [&composed](TPXBitmap* p) { composed = p; };
  auto target = FilledTarget(100, 100, clRed);
  PaintLayer(lens, target.get(), 1, 0, 0, 100, 100);
  // The layer's own bitmap is composed directly, with its blue pixels and without a shape alpha. A
  // handler that never ran would leave null and fail here.
  EXPECT_EQ(composed, lens->Bitmap());
  EXPECT_TRUE(IsColour(lens->Bitmap(), 10, 10, clBlue, 0));
  EXPECT_FALSE(lens->Bitmap()->HasAlphaChannel());
  EXPECT_TRUE(IsColour(target.get(), 50, 50, clBlue, 0));
}

TEST(ImageLayerPaint, MagnifierShowsTheViewOrTheBackgroundWithItsShape) {
  // Source 1 copies what the target shows (green), source 0 layer 0's pixels (yellow); never the
  // lens layer's own blue.
  struct Case {
    // In the checks below, 1 leaves the corners transparent and 0 covers the whole rectangle.
    uint8_t Shape;
    uint8_t Source;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{0, 0}}) {
    SCOPED_TRACE(testing::Message() << "shape " << int(c.Shape) << " source " << int(c.Source));
    FakeLayerOwner owner;
    auto* lens = OverBackground(owner, 200, 200, clYellow, 60, 40, clBlue, 70, 80);
    lens->SetMagnifierEnabled(true);
    lens->SetMagnifierZoom(2.0);
    lens->SetMagnifierShape(c.Shape);
    lens->SetMagnifierSource(c.Source);
    // Layer 0 is never painted here, so the target stays green under the lens while layer 0's
    // bitmap is yellow. With the lens itself blue, one pixel tells where the content came from.
    auto target = FilledTarget(200, 200, clGreen);
    PaintLayer(lens, target.get(), 1, 0, 0, 200, 200);

    // The paint leaves the magnified picture in the layer's own bitmap, so the result is read
    // there, at the unchanged size of 60 x 40.
    TPXBitmap* b = lens->Bitmap();
    ASSERT_EQ(b->Width(), 60);
    ASSERT_EQ(b->Height(), 40);
    EXPECT_TRUE(IsColour(b, 30, 20, c.Source == 1 ? clGreen : clYellow));
    ASSERT_TRUE(b->HasAlphaChannel());
    TPXBitmap* a = b->AlphaChannel();
    int64_t covered = 0;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 60; ++x) covered += a->GetPixel8(x, y) != 0;
    EXPECT_EQ(a->GetPixel8(30, 20), 255);
    if (c.Shape == 1) {
      EXPECT_EQ(a->GetPixel8(0, 0), 0);
      EXPECT_EQ(a->GetPixel8(59, 39), 0);
      EXPECT_EQ(a->GetPixel8(59, 0), 0);
      // An ellipse with half axes 30 and 20 covers about 1885 of 2400 pixels, a share of 0.785.
      // The slack of 0.06 is 144 pixels, for the stepped or softened edge.
      EXPECT_NEAR(double(covered) / (60 * 40), kPi / 4, 0.06);
    } else {
      EXPECT_EQ(covered, 60 * 40);
    }
  }
}

// --- border ---------------------------------------------------------------------------------

TEST(ImageLayerPaint, BorderPenFollowsTheZoom) {
  // BorderWidth 2 at zoom 200 is a 4-pixel pen around the destination rectangle.
  for (TColor border : {clRed, clNone}) {
    SCOPED_TRACE(border);
    FakeLayerOwner owner;
    owner.ZoomXValue = owner.ZoomYValue = 200;
    auto* layer = OverBackground(owner, 100, 100, clWhite, 40, 30, clGreen, 20, 10);
    layer->SetBorderWidth(2);
    layer->SetBorderColor(border);
    auto target = FilledTarget(200, 200, clWhite);
    PaintLayer(layer, target.get(), 1, 0, 0, 200, 200);
    const TPXDrawRect r = layer->DrawDestRect();
    // Position and size double with the zoom: (20, 10) and 40 x 30 become (40, 20) and 80 x 60.
    // This is an ASSERT because every sample point below is derived from it.
    ASSERT_EQ(r, (TPXDrawRect{40, 20, 80, 60}));
    const int32_t midY = r.Y + r.Height / 2, midX = r.X + r.Width / 2;
    const bool red = border == clRed;
    // With clNone the same points must not be red, so the comparison with red checks both cases.
    EXPECT_EQ(IsColour(target.get(), r.X + 2, midY, clRed, 40), red);   // left edge, inside the pen
    EXPECT_EQ(IsColour(target.get(), midX, r.Y + 2, clRed, 40), red);   // top edge
    EXPECT_TRUE(IsColour(target.get(), r.X + 8, midY, clGreen, 0));     // beyond the pen
    EXPECT_TRUE(IsColour(target.get(), r.X - 3, midY, clWhite, 0));     // outside the layer
    // Counting the whole target catches a frame that is right at the sampled points but broken or
    // too thick elsewhere. A frame wholly inside the rectangle has 80 x 60 - 72 x 52 = 1056
    // pixels, well within 420 of the expected 1120.
    int64_t reds = 0;
    for (int32_t y = 0; y < 200; ++y)
      for (int32_t x = 0; x < 200; ++x) reds += IsColour(target.get(), x, y, clRed, 40);
    // A 4-pixel frame around 80 x 60.
    if (red) EXPECT_NEAR(double(reds), 2.0 * (80 + 60) * 4, 2.0 * (80 + 60) * 1.5);
    else EXPECT_EQ(reds, 0);
  }
}

TEST(ImageLayerPaint, DirectPathDrawsTheBorderToo) {
  FakeLayerOwner owner;
  auto* layer = owner.Add(FilledLayer(&owner, 40, 30, clGreen));
  layer->SetBorderColor(clRed);
  layer->SetBorderWidth(3);
  auto target = FilledTarget(80, 60, clWhite);
  PaintLayer(layer, target.get(), 0, 5, 5, 40, 30);
  // The layer's own position is still (0, 0), so a rectangle at (5, 5) shows that a border does
  // not take the layer off the direct path.
  EXPECT_EQ(layer->DrawDestRect(), (TPXDrawRect{5, 5, 40, 30}));
  EXPECT_TRUE(IsColour(target.get(), 6, 20, clRed, 40));
  // 15 pixels in from either edge, well past the 3-pixel pen.
  EXPECT_TRUE(IsColour(target.get(), 20, 20, clGreen, 0));
}

// --- rendering ---------------------------------------------------------------------------------

TEST(ImageLayerOps, RenderContentSizesFitsAndDropsAlpha) {
  struct Case {
    // 0 x 0 asks for the natural size; otherwise this is the size of the result, bands included.
    int32_t W, H;
    bool WithAlpha, FitAspect;
    uint8_t Mode;
    int32_t ExpectW, ExpectH;
  };
  const Case cases[] = {
      {0, 0, true, false, 0, 40, 20},      // natural size
      {80, 30, false, false, 1, 80, 30},   // resampled, alpha removed
      {40, 40, true, true, 0, 40, 40},     // fitted 40 x 20, centred with transparent bands
      {40, 40, false, true, 1, 40, 40},    // the bands white without alpha
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " alpha " << c.WithAlpha << " fit " << c.FitAspect);
    FakeLayerOwner owner;
    auto* layer = owner.Add(FilledLayer(&owner, 40, 20, clBlue));
    // Called for its effect: the picture gets an alpha channel, so the cases without alpha have
    // one to drop.
    layer->Bitmap()->AlphaChannel();
    std::unique_ptr<TPXBitmap> out;
    layer->RenderContent(out, c.W, c.H, false, c.WithAlpha, c.FitAspect, c.Mode, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Width(), c.ExpectW);
    EXPECT_EQ(out->Height(), c.ExpectH);
    EXPECT_EQ(out->HasAlphaChannel(), c.WithAlpha);
    EXPECT_TRUE(IsColour(out.get(), c.ExpectW / 2, c.ExpectH / 2, clBlue, 0));
    // Fitting 40 x 20 into 40 x 40 leaves bands of (40 - 20) / 2 = 10 rows above and below. (20,
    // 2) is in the upper band, white even where it is transparent, and (20, 20) is in the picture.
    if (c.FitAspect) {
      EXPECT_TRUE(IsColour(out.get(), 20, 2, clWhite, 0));
      if (c.WithAlpha) {
        EXPECT_EQ(out->AlphaChannel()->GetPixel8(20, 2), 0);
        EXPECT_EQ(out->AlphaChannel()->GetPixel8(20, 20), 255);
      }
    }
  }
  // Outline-only renderings draw nothing.
  FakeLayerOwner owner;
  auto* layer = owner.Add(FilledLayer(&owner, 40, 20, clBlue));
  // Starts empty and must stay empty, which is how a rendering without a result is recognised.
  std::unique_ptr<TPXBitmap> out;
  layer->RenderContent(out, 0, 0, false, true, false, 3, 0);
  EXPECT_FALSE(out);
}

// --- CreateFromLayer, ResetBitmap, CropToOpaque -------------------------------------------------

TEST(ImageLayerOps, CreateFromLayerRendersAtScale) {
  FakeLayerOwner owner;
  auto* source = owner.Add(FilledLayer(&owner, 50, 40, clBlue));
  source->Bitmap()->SetPixelRGB(0, 0, 0xFF0000);  // red corner
  source->SetPosX(5);
  source->SetPosY(6);
  source->SetWidth(100);
  source->SetHeight(80);
  // Rotation, border colour and tag are set here so that the checks can show the new layer
  // starting without them.
  source->SetRotate(20);
  source->SetBorderColor(clRed);
  source->SetTag(77);

  // At scale 1 the 50 x 40 picture is rendered at its box size of 100 x 80, so the new layer needs
  // no stretching and has its natural size.
  auto one = TPXImageLayer::CreateFromLayer(&owner, source, 1.0, false);
  EXPECT_TRUE(one->IsNaturalSize());
  EXPECT_EQ(one->Bitmap()->Width(), 100);
  EXPECT_EQ(one->Bitmap()->Height(), 80);
  EXPECT_EQ(one->GetPosX(), 5);
  EXPECT_EQ(one->GetPosY(), 6);
  EXPECT_EQ(one->Rotate(), 0);
  EXPECT_EQ(one->BorderColor(), clNone);
  EXPECT_EQ(one->Tag(), 0);
  EXPECT_NE(one->GUID(), source->GUID());

  // The scale multiplies the pixels, not the box: 200 x 160 pixels are shown in the same 100 x 80,
  // so the size is no longer natural.
  auto two = TPXImageLayer::CreateFromLayer(&owner, source, 2.0, false);
  EXPECT_FALSE(two->IsNaturalSize());
  EXPECT_EQ(two->Bitmap()->Width(), 200);
  EXPECT_EQ(two->Bitmap()->Height(), 160);
  EXPECT_EQ(two->GetWidth(), 100);
  EXPECT_EQ(two->GetHeight(), 80);
  EXPECT_TRUE(IsColour(two->Bitmap(), 100, 80, clBlue, 0));
  // The source is left as it was.
  EXPECT_EQ(source->Bitmap()->Width(), 50);
  EXPECT_EQ(source->Rotate(), 20);
}

TEST(ImageLayerOps, CreateFromAnInvertedImageMaskKeepsItsPixels) {
  FakeLayerOwner owner;
  auto* mask = owner.Add(std::make_unique<TPXImageLayer>(&owner, TPXBitmap::CreateAllocated(10, 10, px8g)));
  // Filled before the mask is inverted, because the inversion acts on the pixels present at that
  // moment: 255 - 30 = 225.
  mask->Bitmap()->Fill(30);
  mask->SetIsMask(true);
  mask->SetMaskInverted(true);  // the pixels become 225
  ASSERT_EQ(mask->Bitmap()->GetPixel8(3, 3), 225);
  auto copy = TPXImageLayer::CreateFromLayer(&owner, mask, 1.0, false);
  EXPECT_TRUE(copy->IsMask());
  EXPECT_TRUE(copy->MaskInverted());
  // The copy takes both the inverted pixels and the flag. If setting the flag flipped the pixels
  // once more, they would read 30.
  EXPECT_EQ(copy->Bitmap()->GetPixel8(3, 3), 225);
}

TEST(ImageLayerOps, ResetBitmap) {
  FakeLayerOwner owner;
  auto* layer = owner.Add(FilledLayer(&owner, 30, 20, clBlue));
  layer->Bitmap()->AlphaChannel();
  layer->SetPosX(7);
  layer->SetPosY(8);
  // Makes the size explicit, so that the natural size after the reset is a real change.
  layer->SetWidth(60);
  // Drops what the setters recorded; the list checked below must hold the single entry made by
  // ResetBitmap.
  owner.ClearRecords();
  layer->ResetBitmap(clWhite, 1, 1);
  EXPECT_EQ(layer->Bitmap()->Width(), 1);
  EXPECT_EQ(layer->Bitmap()->Height(), 1);
  EXPECT_EQ(layer->Bitmap()->PixelFormat(), px24RGB);
  EXPECT_FALSE(layer->Bitmap()->HasAlphaChannel());
  EXPECT_TRUE(IsColour(layer->Bitmap(), 0, 0, clWhite, 0));
  EXPECT_EQ(layer->GetPosXD(), 1.0);
  EXPECT_EQ(layer->GetPosYD(), 1.0);
  EXPECT_TRUE(layer->IsNaturalSize());
  EXPECT_EQ(owner.ImageChanges, std::vector<int32_t>{3});

  // Moves x away from 1 so that the next reset has something to undo. y is still 1 from the first
  // reset.
  layer->SetPosX(7);
  layer->ResetBitmap(clRed, 0, 12);  // a width below 1 is 1 pixel, at x 1; y kept
  EXPECT_EQ(layer->Bitmap()->Width(), 1);
  EXPECT_EQ(layer->Bitmap()->Height(), 12);
  EXPECT_EQ(layer->GetPosXD(), 1.0);
  EXPECT_EQ(layer->GetPosYD(), 1.0);
  // Row 11 is the last of the 12, so the fill reached the whole new height.
  EXPECT_TRUE(IsColour(layer->Bitmap(), 0, 11, clRed, 0));
}

TEST(ImageLayerOps, CropToOpaque) {
  FakeLayerOwner owner;
  auto* layer = owner.Add(FilledLayer(&owner, 100, 100, clBlue));
  TPXBitmap* alpha = layer->Bitmap()->AlphaChannel();
  alpha->Fill(0);
  // The bounds are inclusive: 10 to 59 and 20 to 69 are 50 columns and 50 rows.
  alpha->FillRect(10, 20, 59, 69, 255);
  // Marks the first opaque pixel, which has to become (0, 0) after the crop.
  layer->Bitmap()->SetPixelRGB(10, 20, 0xFF0000);
  layer->SetPosX(3);
  layer->SetPosY(4);
  // 100 pixels shown 200 wide give a horizontal scale of 2, while the height stays natural at
  // scale 1.
  layer->SetWidth(200);
  owner.ClearRecords();
  ASSERT_TRUE(layer->CropToOpaque());
  EXPECT_EQ(layer->Bitmap()->Width(), 50);
  EXPECT_EQ(layer->Bitmap()->Height(), 50);
  // The 10 columns cut off on the left are 20 units wide at scale 2, so x is 3 + 20 = 23; the 20
  // rows cut off above count once, so y is 4 + 20 = 24. The remaining 50 columns keep the scale
  // and are 100 wide.
  EXPECT_EQ(layer->GetPosXD(), 23);
  EXPECT_EQ(layer->GetPosYD(), 24);
  EXPECT_EQ(layer->GetWidthD(), 100);
  EXPECT_EQ(layer->GetHeightD(), 50);  // natural height
  EXPECT_TRUE(IsColour(layer->Bitmap(), 0, 0, clRed, 0));
  EXPECT_EQ(layer->Bitmap()->AlphaChannel()->GetPixel8(49, 49), 255);
  EXPECT_EQ(owner.ImageChanges, std::vector<int32_t>{3});

  // Nothing opaque: False and nothing changes.
  alpha = layer->Bitmap()->AlphaChannel();
  // Works on the channel fetched again after the crop, since the earlier pointer may belong to a
  // picture that was replaced.
  alpha->Fill(0);
  owner.ClearRecords();
  EXPECT_FALSE(layer->CropToOpaque());
  EXPECT_EQ(layer->Bitmap()->Width(), 50);
  EXPECT_EQ(layer->GetPosXD(), 23);
  EXPECT_EQ(layer->GetWidthD(), 100);
  // A refused crop must not announce an image change either.
  EXPECT_TRUE(owner.ImageChanges.empty());
}

}  // namespace
