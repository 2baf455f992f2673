// Photoshop documents through the I/O component of a view: its layers are saved and come back as
// layers (replacing or added to those there are), or as the merged picture; a failed save keeps
// the old file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/pxxBitmaps.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "layers/pxxLayers.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/common/TestSupport.h"
#include "tests/view/ViewTestSupport.h"

namespace {

// A gradient background, a red layer at (4, 5) at half opacity, hidden, multiplying, with a mask.
void BuildStack(TPixoranView& View) {
  View.GetPXBitmap()->AssignFrom(ViewTest::Gradient(30, 20).get(), false);
  View.Layers(0)->SetName("background");
  View.LayersAppend(pxlkImage, 4, 5, 10, 8, nullptr, false, false, false, true);
  View.CurrentLayer()->SetName("red");
  View.CurrentLayer()->SetOpacity(0.5);
  View.CurrentLayer()->SetOperation(4);
  View.CurrentLayer()->SetVisible(false);
  View.GetPXBitmap()->Fill(static_cast<double>(clRed));
  View.LayersAppend(pxlkImage, 6, 7, 4, 3, nullptr, false, false, false, true);
  View.CurrentLayer()->SetName("mask");
  View.CurrentLayer()->SetIsMask(true);
  View.GetPXBitmap()->SetPixelFormat(px8g);
  View.GetPXBitmap()->Fill(100);
  View.SetLayersCurrent(0);
}

// Pillow writes a 24 x 8 RGBA PNG: opaque, alpha 238 and clear columns of eight, colours
// spanning 0..255.
constexpr const char* kMakePng = R"PY(
import sys
from PIL import Image
im = Image.new('RGBA', (24, 8))
for y in range(8):
    for x in range(24):
        im.putpixel((x, y), (x * 11, y * 36, 255 - x * 7, (255, 238, 0)[x // 8]))
im.save(sys.argv[1])
)PY";

// Pillow reads a document's merged picture and a TIFF: their alpha must agree and the document's
// colours, stored composed over white, must be the TIFF's composed over white. Prints the
// largest alpha and colour differences and the TIFF's alpha levels.
constexpr const char* kComparePsdTiff = R"PY(
import sys
from PIL import Image
psd, tif = Image.open(sys.argv[1]), Image.open(sys.argv[2]).convert('RGBA')
assert psd.mode == 'RGBA' and psd.size == tif.size, (psd.mode, psd.size, tif.size)
da = dc = 0
for p, t in zip(psd.getdata(), tif.getdata()):
    a = t[3]
    da = max(da, abs(p[3] - a))
    dc = max(dc, max(abs(p[c] - (t[c] * a + 255 * (255 - a) + 127) // 255) for c in range(3)))
print(da, dc, *sorted(set(a for *_, a in tif.getdata())))
)PY";

}  // namespace

TEST_F(ViewTest, PhotoshopMergedPictureHasTheTransparencyOfTheTiffSavedAlike) {
  using codectest::kPython;
  REQUIRE_PROGRAMS(kPython);
  TestTempDir dir;
  const std::string png = dir.File("in.png");
  ASSERT_EQ(RunTool({kPython, "-c", kMakePng, png}, dir.File("made")), 0);
  // The opened picture alone, and with a fading layer below it on a canvas grown transparent.
  for (const bool reflected : {false, true}) {
    SCOPED_TRACE(reflected ? "two layers" : "one layer");
    TPixoran view(nullptr);
    ASSERT_TRUE(view.IO()->LoadFromFile(png, pxftPNG));
    if (reflected) {
      view.GetPXBitmap()->ResizeCanvas(24, 16, 0, 0, 0, 0);
      auto fade = TPXBitmap::CreateAllocated(24, 8, px24RGB);
      fade->Fill(static_cast<double>(TColor(0xC85A28)));
      for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 24; ++x) fade->GetAlphaChannel()->SetPixel8(x, y, uint8_t(255 - 30 * y));
      fade->GetAlphaChannel()->MarkAlphaChanged();
      view.LayersAppend(pxlkImage, 0, 8, 24, 8, fade.get(), true, false, false, false);
      view.SetLayersCurrent(0);
    }
    const std::string psd = dir.File("out.psd"), tif = dir.File("out.tif");
    view.IO()->SaveToFile(psd, pxftPSD);
    ASSERT_FALSE(view.IO()->Aborting());
    // The TIFF of the layers merged, as a flattening save writes it.
    TPixoran merged(nullptr);
    merged.AssignFrom(&view);
    merged.LayersMergeAll(true);
    merged.IO()->SaveToFile(tif, pxftTIFF);
    ASSERT_FALSE(merged.IO()->Aborting());
    ASSERT_EQ(RunTool({kPython, "-c", kComparePsdTiff, psd, tif}, dir.File("compared")), 0);
    std::string line;
    std::getline(std::ifstream(dir.File("compared")), line);
    EXPECT_EQ(line, reflected ? "0 0 0 45 75 105 135 165 195 225 238 255" : "0 0 0 238 255");
  }
}

TEST_F(ViewTest, PhotoshopLayersSaveAndLoadThroughTheIOComponent) {
  TestTempDir dir;
  TPixoran source(nullptr);
  BuildStack(source);
  const std::string file = dir.File("stack.psd");
  source.IO()->SaveToFile(file, pxftPSD);
  ASSERT_FALSE(source.IO()->Aborting());
  EXPECT_EQ(source.LayersCount(), 3);
  EXPECT_EQ(source.Layers(2)->GetWidth(), 4) << "the saved view is unchanged";

  TPixoran loaded(nullptr);
  loaded.IO()->Params()->PSD_LoadLayers = true;
  ASSERT_TRUE(loaded.IO()->LoadFromFile(file, pxftPSD));
  ASSERT_EQ(loaded.LayersCount(), 3);
  EXPECT_EQ(loaded.Layers(0)->Name(), "background");
  TPXLayer* red = loaded.Layers(1);
  EXPECT_EQ(red->Name(), "red");
  EXPECT_EQ(red->GetPosX(), 4);
  EXPECT_EQ(red->GetPosY(), 5);
  EXPECT_EQ(red->GetWidth(), 10);
  EXPECT_NEAR(red->Opacity(), 127 / 255.0, 1e-9);
  EXPECT_EQ(red->Operation(), 4);
  EXPECT_FALSE(red->Visible());
  EXPECT_EQ(loaded.LayerBitmap(1)->GetPixelRGB(3, 3).r, 255);
  EXPECT_TRUE(loaded.Layers(2)->IsMask());
  EXPECT_EQ(loaded.Layers(2)->GetPosX(), 6);
  EXPECT_EQ(loaded.LayerBitmap(2)->GetPixel8(1, 1), 100);
  for (int y = 0; y < 20; y += 7)
    for (int x = 0; x < 30; x += 9)
      EXPECT_EQ(loaded.LayerBitmap(0)->GetPixelRGB(x, y), source.LayerBitmap(0)->GetPixelRGB(x, y));

  // Added to the layers there are.
  loaded.IO()->Params()->PSD_ReplaceLayers = false;
  ASSERT_TRUE(loaded.IO()->LoadFromFile(file, pxftPSD));
  EXPECT_EQ(loaded.LayersCount(), 6);

  // Without layers: the merged picture (the hidden layer does not show).
  TPixoran flat(nullptr);
  ASSERT_TRUE(flat.IO()->LoadFromFile(file, pxftPSD));
  EXPECT_EQ(flat.LayersCount(), 1);
  EXPECT_EQ(flat.GetPXBitmap()->Width(), 30);
  EXPECT_EQ(flat.GetPXBitmap()->GetPixelRGB(6, 7), source.LayerBitmap(0)->GetPixelRGB(6, 7));

  // A picture the writer cannot take leaves the old file as it was.
  const std::string before = codectest::ReadFile(file);
  TPixoran bad(nullptr);
  bad.GetPXBitmap()->Allocate(4, 4, px32f);
  bad.IO()->SaveToFile(file, pxftPSD);
  EXPECT_TRUE(bad.IO()->Aborting());
  EXPECT_EQ(codectest::ReadFile(file), before);
}
