// The reflection pipeline against an independent reference computed in Python (Pillow + numpy)
// from the formulas: fixtures made by Pillow, loaded through the library's I/O, built headless,
// each layer and the merged picture compared with the reference's.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/app/ReflectFixtures.h"
#include "tests/app/ReflectReference.h"
#include "tests/app/ReflectTestSupport.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/common/TestSupport.h"

namespace {

struct OptionSet {
  const char* Name;
  int32_t Position = ReflectBottom;
  int32_t Spacing = 0;
  int32_t SpacingInWidths = 0;  // added: that many times the picture's width
  int32_t Size = 100;
  int32_t AlphaBegin = 255, AlphaEnd = 0;
  int32_t ColourMode = ColorModeColor;
  bool Wave = false;
  int32_t Amplitude = 10, WaveLength = 30, Phase = 0;
  bool RemoveAlpha = false;
  uint32_t Background = 0xFFFFFF;  // RRGGBB
};

const OptionSet kOptionSets[] = {
    {.Name = "left", .Position = ReflectLeft},
    {.Name = "top", .Position = ReflectTop},
    {.Name = "right", .Position = ReflectRight},
    {.Name = "bottom"},
    {.Name = "spacing 7", .Spacing = 7},
    {.Name = "right spacing -W", .Position = ReflectRight, .SpacingInWidths = -1},
    {.Name = "left spacing -2W", .Position = ReflectLeft, .SpacingInWidths = -2},
    {.Name = "bottom spacing -W", .SpacingInWidths = -1},
    {.Name = "size and transparencies", .Position = ReflectTop, .Size = 60, .AlphaBegin = 178, .AlphaEnd = 26},
    {.Name = "size 0 right", .Position = ReflectRight, .Size = 0, .AlphaBegin = 200},
    {.Name = "grey", .ColourMode = ColorModeGray},
    {.Name = "black and white", .Position = ReflectLeft, .ColourMode = ColorModeBlackWhite},
    {.Name = "black and white waved", .ColourMode = ColorModeBlackWhite, .Wave = true},
    {.Name = "wave", .Position = ReflectRight, .Wave = true, .Amplitude = 4, .WaveLength = 7, .Phase = 90},
    {.Name = "wave default", .Position = ReflectTop, .Wave = true},
    {.Name = "remove alpha", .Spacing = 3, .RemoveAlpha = true, .Background = 0x204080},
    {.Name = "remove alpha black and white", .Position = ReflectRight, .ColourMode = ColorModeBlackWhite,
     .RemoveAlpha = true, .Background = 0xFFFF00},
    {.Name = "remove alpha grey waved", .Position = ReflectTop, .Size = 80, .ColourMode = ColorModeGray, .Wave = true,
     .Amplitude = 3, .WaveLength = 11, .Phase = 200, .RemoveAlpha = true, .Background = 0x000000},
};

// The pipeline's values of an option set for a picture W pixels wide.
TReflectionParams ParamsOf(const OptionSet& O, int32_t Width) {
  TReflectionParams p;
  p.Position = O.Position;
  p.Spacing = O.Spacing + O.SpacingInWidths * Width;
  p.Size = O.Size;
  p.AlphaBegin = O.AlphaBegin;
  p.AlphaEnd = O.AlphaEnd;
  p.ColourMode = O.ColourMode;
  p.Wave = O.Wave;
  p.Amplitude = O.Amplitude;
  p.WaveLength = O.WaveLength;
  p.Phase = O.Phase;
  // The swatch colour as a platform colour value (blue in the high byte).
  const uint32_t bg = O.Background;
  p.Background = static_cast<TColor>(((bg & 0xFF) << 16) | (bg & 0xFF00) | ((bg >> 16) & 0xFF));
  p.KeepAlpha = !O.RemoveAlpha;
  p.R = 1;
  return p;
}

class ReflectOracleTest : public ReflectTestBase {
 protected:
  void SetUp() override {
    ReflectTestBase::SetUp();
    REQUIRE_PROGRAMS(kReferencePython);
    ASSERT_EQ(RunTool({kReferencePython, "-c", kMakeReflectFixtures, dir_.Path()}, dir_.File("fixtures.log")), 0)
        << codectest::ReadFile(dir_.File("fixtures.log"));
  }

  // The picture a save makes of V: with alpha kept the two layers merged by their alpha; without
  // it copies of the layers without alpha merged onto the background colour, so that every pixel
  // is the colour of the topmost layer covering it.
  static void Merge(TPixoran& V, bool KeepAlpha, TColor Background, TPXBitmap& Out) {
    TPXBlendLayerOptions options;
    options.Background = Background;
    if (KeepAlpha) {
      BlendLayerPair(V.Layers(0), V.Layers(1), &Out, options);
      return;
    }
    TPixoran T(nullptr);
    T.SetBackground(Background);
    T.GetPXBitmap()->Assign(V.Layers(0)->GetBitmap());
    T.GetPXBitmap()->RemoveAlphaChannel(false, Background);
    const int32_t r = T.LayersAdd(pxlkImage, V.Layers(1)->GetPosX(), V.Layers(1)->GetPosY(), 0, 0);
    T.SetLayersCurrent(r);
    T.GetPXBitmap()->Assign(V.Layers(1)->GetBitmap());
    T.GetPXBitmap()->RemoveAlphaChannel(false, Background);
    T.Layers(r)->SetPosX(V.Layers(1)->GetPosX());
    T.Layers(r)->SetPosY(V.Layers(1)->GetPosY());
    BlendLayerPair(T.Layers(0), T.Layers(1), &Out, options);
  }

  TestTempDir dir_;
};

TEST_F(ReflectOracleTest, EveryFixtureAndOptionSetMatchesTheReference) {
  struct Fixture {
    const char* File;
    bool Native;
    TPXPixelFormat Format;  // as the reader delivers it
    int32_t Width;
    int32_t Tolerance;  // colour levels our decoder may differ from Pillow's (same library here)
  } fixtures[] = {{"hole.png", false, px24RGB, 40, 0},   {"photo.jpg", false, px24RGB, 37, 2},
                  {"palette.bmp", false, px24RGB, 21, 0}, {"palette.bmp", true, px8p, 21, 0},
                  {"mono.png", false, px1g, 35, 0}};
  auto outOf = [this](int32_t Run) { return dir_.File("ref" + std::to_string(Run)); };

  // The reference runs once over every fixture and option set.
  {
    std::ofstream jobs(dir_.File("jobs.txt"));
    int32_t run = 0;
    for (const Fixture& f : fixtures)
      for (const OptionSet& o : kOptionSets)
        jobs << ReflectReferenceJob(dir_.File(f.File), ParamsOf(o, f.Width), outOf(run++));
  }
  ASSERT_EQ(RunTool({kReferencePython, ReflectReferenceScript(), "--batch", dir_.File("jobs.txt")},
                    dir_.File("reference.log")),
            0);

  int32_t run = 0;
  for (const Fixture& f : fixtures) {
    const std::string input = dir_.File(f.File);
    auto S = LoadForReference(input, f.Native);
    ASSERT_EQ(S->GetPXBitmap()->PixelFormat(), f.Format) << f.File;
    for (const OptionSet& o : kOptionSets) {
      SCOPED_TRACE(std::string(f.File) + (f.Native ? " (native)" : "") + ": " + o.Name);
      const std::string out = outOf(run++);

      auto V = NewDisplayView(clBtnFace);
      const TReflectionParams p = ParamsOf(o, f.Width);
      BuildReflection(*V, *S, p);

      // The reflection layer's place, as the reference has it.
      std::ifstream places(out + "_layer.txt");
      int32_t x0 = -1, y0 = -1, x1 = -1, y1 = -1;
      places >> x0 >> y0 >> x1 >> y1;
      EXPECT_EQ(V->Layers(1)->GetPosX(), x1);
      EXPECT_EQ(V->Layers(1)->GetPosY(), y1);

      // Each layer exact, up to the decoders' difference (the reference takes the C library's
      // sine, as we do: the wave's samples are exact too).
      const TReflectDifference base =
          CompareWithReference(V->Layers(0)->GetBitmap(), out + "_layer0.png", !o.RemoveAlpha);
      EXPECT_LE(base.Colour, f.Tolerance) << "layer 0 " << base.Where;
      EXPECT_EQ(base.Alpha, 0) << "layer 0 " << base.Where;
      // Black and white dithers the decoded colours, so a decoder's difference may flip a bit.
      const int32_t refTolerance = (o.ColourMode == ColorModeBlackWhite && f.Tolerance > 0) ? 255 : f.Tolerance;
      const TReflectDifference ref =
          CompareWithReference(V->Layers(1)->GetBitmap(), out + "_layer1.png", !o.RemoveAlpha);
      EXPECT_LE(ref.Colour, refTolerance) << "reflection " << ref.Where;
      EXPECT_EQ(ref.Alpha, 0) << "reflection " << ref.Where;

      // The merged picture as Pillow's alpha_composite makes it (plus the differences above);
      // colours under alpha 0 are not compared.
      if (refTolerance > 2) continue;
      TPXBitmap merged;
      Merge(*V, p.KeepAlpha, p.Background, merged);
      const TReflectDifference all = CompareWithReference(&merged, out + ".png", !o.RemoveAlpha);
      EXPECT_LE(all.Colour, f.Tolerance) << "merged " << all.Where;
      EXPECT_EQ(all.Alpha, 0) << "merged " << all.Where;
    }
  }
}

}  // namespace
