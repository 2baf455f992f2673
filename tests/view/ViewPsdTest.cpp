// Photoshop documents through the I/O component of a view: its layers are saved and come back as
// layers (replacing or added to those there are), or as the merged picture; a failed save keeps
// the old file.
#include <gtest/gtest.h>

#include <string>

#include "core/pxxBitmaps.h"
#include "io/pixoranio_registry.h"
#include "io/pxxBitmaps_params.h"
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

}  // namespace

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
