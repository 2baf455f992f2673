// The image view's layer list: merging many layers.
#include <gtest/gtest.h>

#include <memory>

#include "tests/view/ViewTestSupport.h"

namespace {

// A picture with a gradient and, WithAlpha, an alpha channel of clear, opaque and half bands.
std::unique_ptr<TPXBitmap> Picture(int32_t W, int32_t H, bool WithAlpha, int32_t Seed) {
  auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(b->Scanline(y));
    for (int32_t x = 0; x < W; ++x)
      row[x] = TRGB{uint8_t(x * 3 + Seed * 40), uint8_t(y * 5 + Seed * 70), uint8_t((x + y) * 2 + Seed * 20)};
  }
  if (WithAlpha) {
    TPXBitmap* a = b->GetAlphaChannel();
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const int32_t band = (x / 7 + y / 5 + Seed) % 4;
        a->Scanline(y)[x] = uint8_t(band == 0 ? 0 : band == 1 ? 255 : band == 2 ? 128 : (x * 9 + y) & 255);
      }
    a->MarkAlphaChanged();
  }
  return b;
}

}  // namespace

// Merging three or more layers converts and unturns them one by one; the picture the I/O
// component follows must not be one of the layers the merge frees (a line layer asks the
// component for its resolution when it is drawn).
TEST_F(ViewTest, MergingManyLayersLeavesTheComponentsNoFreedPicture) {
  struct Case {
    TPXLayerKind Second;
    double Turn;
  } const cases[] = {{pxlkShape, 0}, {pxlkImage, 30}, {pxlkText, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.Second) << " turned " << c.Turn);
    TPixoranView* v = NewView(200, 150);
    v->GetPXBitmap()->Assign(Picture(120, 90, false, 0).get());
    v->IO();
    v->LayersAdd(c.Second, 10, 10, 40, 30);
    v->CurrentLayer()->SetRotate(c.Turn);
    v->LayersAdd(pxlkLine, 20, 15, 60, 40);
    v->LayersMergeAll(true);
    ASSERT_EQ(v->LayersCount(), 1);
    EXPECT_EQ(v->GetPXBitmap(), dynamic_cast<TPXImageLayer*>(v->Layers(0))->Bitmap());
  }
}
