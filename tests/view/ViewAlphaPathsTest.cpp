// Alpha written through each public route ends painted blended: the opaque flag of the alpha
// channel that the paint path trusts never stays set over translucent samples, whichever route
// wrote them (a load, a processing operation, the brush, a layer's rows, an undo).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "proc/pixoranproc.h"
#include "tests/view/ViewTestSupport.h"
#include "view/tools/pixoranview_brush.h"

namespace {

constexpr int32_t kW = 60, kH = 40;
constexpr uint8_t kTranslucent = 100;

// A PNG of kW x kH blue pixels whose left half has alpha kTranslucent, the rest 255.
void WriteTranslucentPng(TStream* Stream) {
  auto b = TPXBitmap::CreateAllocated(kW, kH, px24RGB);
  b->Fill(static_cast<double>(clBlue));
  TPXBitmap* a = b->GetAlphaChannel();
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) a->SetPixel8(x, y, x < kW / 2 ? kTranslucent : 255);
  ASSERT_TRUE(b->SaveToStream(Stream, pxftPNG));
  Stream->SetPosition(0);
}

struct AlphaRoute {
  std::string Name;
  // Runs before the picture's alpha is made opaque (may be empty).
  std::function<void(TPixoranView*)> Prepare;
  // Writes alpha kTranslucent (or near it) at picture point (10, 10).
  std::function<void(TPixoranView*)> Write;
};

// Every image the view paints with its alpha channel's flag recomputed from the samples.
void RecomputeFlags(TPixoranView* View) {
  std::vector<TPXBitmap*> pictures{View->GetPXBitmap()};
  for (int32_t i = 0; i < View->LayersCount(); ++i)
    if (TPXBitmap* b = View->Layers(i)->GetBitmap()) pictures.push_back(b);
  for (TPXBitmap* b : pictures)
    if (TPXBitmap* a = b ? b->PeekAlphaChannel() : nullptr) a->UpdateFull();
  View->Update();
}

}  // namespace

TEST_F(ViewTest, AlphaWrittenThroughEveryRouteIsPaintedBlended) {
  const std::vector<AlphaRoute> routes = {
      {"load through the I/O layer", nullptr,
       [](TPixoranView* V) {
         TMemoryStream png;
         WriteTranslucentPng(&png);
         ASSERT_TRUE(V->IO()->LoadFromStream(&png, pxftPNG));
       }},
      {"processing", nullptr,
       [](TPixoranView* V) {
         const TRGB blue{255, 0, 0};
         V->Proc()->SetTransparentColors(blue, blue, kTranslucent);
       }},
      {"brush on the alpha channel", nullptr,
       [](TPixoranView* V) {
         V->SetMouseInteractGeneral({miBrushTool});
         TPXBrushToolInteraction* tool = V->GetBrushTool();
         ASSERT_NE(tool, nullptr);
         tool->BrushKind = bkEraser;
         tool->EraseStrength = 0.5;
         const int32_t x = V->BitmapToClientX(10), y = V->BitmapToClientY(10);
         MouseDown(V, x, y, mbLeft, {});
         MouseUp(V, x, y);
       }},
      {"rows of a layer's image", nullptr,
       [](TPixoranView* V) {
         const int32_t l = V->LayersAppend(pxlkImage, 0, 0, kW, kH, nullptr, false, false, false, true);
         TPXBitmap* layer = V->Layers(l)->GetBitmap();
         layer->Fill(static_cast<double>(clRed));
         layer->GetAlphaChannel()->Fill(255);
         ASSERT_TRUE(layer->GetAlphaChannel()->Full());
         ViewTest::PaintNow(V);
         // A caller writes the alpha rows itself.
         for (int32_t y = 0; y < kH; ++y) {
           uint8_t* row = layer->GetAlphaChannel()->Scanline(y);
           for (int32_t x = 0; x < kW / 2; ++x) row[x] = kTranslucent;
         }
         V->Update();
       }},
      {"undo restore",
       [](TPixoranView* V) {
         V->GetPXBitmap()->GetAlphaChannel()->FillRect(0, 0, kW - 1, kH - 1, kTranslucent);
         V->Proc()->SaveUndo(pxuImage, true);
       },
       [](TPixoranView* V) { V->Proc()->Undo(true); }},
  };
  for (const AlphaRoute& route : routes) {
    SCOPED_TRACE(route.Name);
    TPixoranView* view = NewView(kW, kH);
    view->SetEnableAlphaChannel(true);
    SetPicture(view, kW, kH, clBlue);
    view->Proc()->SetUndoLimit(10);
    if (route.Prepare) route.Prepare(view);
    TPXBitmap* alpha = view->GetPXBitmap()->GetAlphaChannel();
    alpha->Fill(255);
    ASSERT_TRUE(alpha->Full());
    view->Update();
    PaintNow(view);
    const int32_t cx = view->BitmapToClientX(10), cy = view->BitmapToClientY(10);
    const TColorRef opaque = BufferPixel(view, cx, cy);

    route.Write(view);
    PaintNow(view);
    const TColorRef painted = BufferPixel(view, cx, cy);
    RecomputeFlags(view);
    PaintNow(view);
    const TColorRef blended = BufferPixel(view, cx, cy);
    EXPECT_NE(blended, opaque) << "the route wrote no translucent alpha at (10, 10)";
    EXPECT_EQ(painted, blended) << "painted as opaque over translucent alpha";
  }
}
