// Fonts realised ahead on a thread of their own: what other threads get from them, and the end of
// the process while the thread is still at work.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/gdi/FontEngine.h"
#include "platform/gdi/QtHost.h"

namespace {

TFontRequest Request(const char* Face, int32_t Height, int32_t Weight) {
  TFontRequest r;
  r.Height = Height;
  r.Weight = Weight;
  r.FaceName = Face;
  return r;
}

// Realised ahead, the interface face has the metrics and advances it has realised here under
// another of its names (a font of its own in the cache), characters outside those measured ahead
// included.
TEST(FontWarming, FontsRealisedAheadAreTheFontsRealisedInPlace) {
  ASSERT_TRUE(EnsureGuiApplication());
  PrepareFonts();  // as the window layer does before
  WarmFonts({Request("Tahoma", -11, 400), Request("Tahoma", -11, 700)});
  constexpr std::string_view kText = "Pack my box: the quick brown fox jumps over 13 lazy dogs, \xC3\xA9t\xC3\xA9 \xE2\x80\xA6";
  for (int32_t weight : {400, 700}) {
    const TRealizedFontPtr ahead = RealizeFont(Request("Tahoma", -11, weight));
    const TRealizedFontPtr here = RealizeFont(Request("MS Shell Dlg 2", -11, weight));
    ASSERT_NE(ahead, here);
    EXPECT_EQ(ahead->FaceName(), "Tahoma");
    EXPECT_EQ(here->FaceName(), "Tahoma");
    const TFontMetricsData& a = ahead->Metrics();
    const TFontMetricsData& b = here->Metrics();
    EXPECT_EQ(a.Height, b.Height);
    EXPECT_EQ(a.Ascent, b.Ascent);
    EXPECT_EQ(a.InternalLeading, b.InternalLeading);
    EXPECT_EQ(a.AveCharWidth, b.AveCharWidth);
    EXPECT_EQ(a.MaxCharWidth, b.MaxCharWidth);
    EXPECT_EQ(a.Weight, b.Weight);
    std::vector<int32_t> advancesAhead, advancesHere;
    ahead->Advances(kText, advancesAhead);
    here->Advances(kText, advancesHere);
    EXPECT_EQ(advancesAhead, advancesHere) << weight;
  }
}

// A program that ends while fonts are realised ahead waits for them first: Qt's font statics go
// at exit, some of them made by the thread itself.
TEST(FontWarmingDeathTest, AProgramEndsCleanlyOnceTheFontsRealisedAheadAreAwaited) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, with no application object yet
  EXPECT_EXIT(
      {
        EnsureGuiApplication();
        PrepareFonts();
        std::vector<TFontRequest> requests;
        for (const char* face : {"DejaVu Sans", "Liberation Serif", "Tahoma", "DejaVu Sans Mono"})
          for (int32_t height = -8; height >= -40; height -= 4) requests.push_back(Request(face, height, 400));
        WarmFonts(std::move(requests));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // into the middle of the work
        AwaitWarmFonts();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
