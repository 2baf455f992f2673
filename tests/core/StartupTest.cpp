// The library's counted start-up and tear-down, the order of their steps, and the small shared
// resources of the utilities (cosine ramp, gradient fill).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hypxutils_startup.h"
#include "core/pxsettings.h"
#include "core/pxwords.h"

namespace {

// Checks the library's counted start-up and tear-down by recording what runs. The observer logs
// each numbered step and the fake in each library slot logs its name, so g_record holds both in
// the order they happened. The fixture first releases the starts the test main holds, then
// installs fakes and observer; afterwards it restores the saved slots and starts the library as
// many times as before. The tests compare the record with fixed lists and also look at the count,
// empty slots, raising steps and the shared utility resources.
std::vector<std::string> g_record;
// Goes false at the first tear-down step up to 15 that finds no settings, and stays false until
// SetUp resets it.
bool g_settings_alive_through_15 = true;

void Observe(bool StartUp, int32_t Step) {
  g_record.push_back((StartUp ? "S" : "F") + std::to_string(Step));
  if (!StartUp && Step <= 15 && !GlobalSettingsAssigned()) g_settings_alive_through_15 = false;
  // By the time step 16 is reported the settings are already gone, so the record ends with
  // "settings freed".
  if (!StartUp && Step == 16) g_record.push_back(GlobalSettingsAssigned() ? "settings alive" : "settings freed");
}

// Slot procedures take no argument, so the template number is what tells the fakes apart. It
// indexes the names, which therefore have to stand in the order of the TPXLibrarySlot values.
template <int N>
void Fake() {
  static const char* const names[PXLibrarySlotCount] = {
      "gdiplus",      "vect",        "textmemo",   "iosupport", "processing", "viewstatics",
      "ccitt",        "gestures",    "-gestures",  "-ccitt",    "-viewstatics", "-processing",
      "-iosupport",   "-vect",       "-jpeg2000",  "-gdiplus",  "-vision",    "-magick"};
  g_record.push_back(names[N]);
}

void Raise() { throw EPXException("step failed"); }
void Reenter() { StaticInitialize(); }

// Takes the library down (the test main started it), puts recording fakes in every slot, and
// restores both afterwards.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Remembered so that TearDown can give back the same number of starts.
    outer_ = GetStaticInitCount();
    for (int i = 0; i < outer_; ++i) StaticFinalize();
    ASSERT_EQ(GetStaticInitCount(), 0);
    // The slots are swapped only at count zero, so the real tear-down procedures have already run
    // for what the real start-up set up.
    Install<0>();
    SetLibraryStepObserver(&Observe);
    g_record.clear();
    g_settings_alive_through_15 = true;
  }
  void TearDown() override {
    while (GetStaticInitCount() > 0) StaticFinalize();
    SetLibraryStepObserver(nullptr);
    // Restored after the last fake tear-down and before the restart below, so the restart runs the
    // real procedures.
    for (int i = 0; i < PXLibrarySlotCount; ++i) RegisterLibrarySlot(static_cast<TPXLibrarySlot>(i), saved_[i]);
    for (int i = 0; i < outer_; ++i) StaticInitialize();
  }
  template <int N>
  void Install() {
    // Ends the recursion: without the compile-time test, Install would be instantiated without
    // end.
    if constexpr (N < PXLibrarySlotCount) {
      // Registering returns the slot's previous procedure, which is kept for TearDown.
      saved_[N] = RegisterLibrarySlot(static_cast<TPXLibrarySlot>(N), &Fake<N>);
      Install<N + 1>();
    }
  }

  int outer_ = 0;
  TPXLibraryStepProc saved_[PXLibrarySlotCount] = {};
};

TEST_F(Startup, StepsRunOnceInTheirFixedOrder) {
  StaticInitialize();
  StaticInitialize();  // counted: the list does not run again
  const std::vector<std::string> startUp = {
      "S1", "gdiplus", "S2", "S3", "S4", "vect", "S5", "textmemo", "S6", "S7", "iosupport", "S8", "processing",
      "S9", "viewstatics", "S10", "ccitt", "S11", "gestures"};
  EXPECT_EQ(g_record, startUp);
  EXPECT_EQ(GetStaticInitCount(), 2);
  EXPECT_NE(GlobalSettingsAssigned(), nullptr);

  g_record.clear();
  StaticFinalize();  // one release left: everything keeps running
  EXPECT_TRUE(g_record.empty());
  EXPECT_EQ(GetStaticInitCount(), 1);
  EXPECT_NE(GlobalSettingsAssigned(), nullptr);

  StaticFinalize();
  // The slots that also ran at start-up come down in reverse order, so gdiplus, first up, goes
  // after vect. The jpeg2000, vision and magick entries have no start-up partner.
  const std::vector<std::string> tearDown = {
      "F1",  "-gestures", "F2",  "-ccitt",    "F3",  "-viewstatics", "F4",  "-processing", "F5",  "F6",
      "-iosupport", "F7", "F8",  "-vect", "F9",  "-jpeg2000", "F10", "F11", "F12", "-gdiplus",
      "F13", "-vision", "F14", "-magick", "F15", "F16", "settings freed"};
  EXPECT_EQ(g_record, tearDown);
  EXPECT_TRUE(g_settings_alive_through_15);
  EXPECT_EQ(GetStaticInitCount(), 0);
  EXPECT_EQ(LoadedWordLanguage(), PXNoWordLanguage);

  g_record.clear();
  StaticFinalize();  // nothing started: nothing happens
  EXPECT_TRUE(g_record.empty());
  EXPECT_EQ(GetStaticInitCount(), 0);
}

TEST_F(Startup, EmptySlotsAreSkipped) {
  RegisterLibrarySlot(lsInitIOSupport, nullptr);
  StaticInitialize();
  // With the slot filled, index 10 would hold "iosupport".
  EXPECT_EQ(g_record[10], "S8");  // S7 ran, its empty slot did not
  EXPECT_EQ(g_record[9], "S7");
}

TEST_F(Startup, RaisingStepPropagatesWithTheCountUnchanged) {
  RegisterLibrarySlot(lsInitIOSupport, &Raise);
  EXPECT_THROW(StaticInitialize(), EPXException);
  // The count rises only after the whole list has run, so a failed start needs no matching
  // StaticFinalize and can be tried again.
  EXPECT_EQ(GetStaticInitCount(), 0);
  EXPECT_EQ(g_record.back(), "S7");
  // A step that calls back in is refused instead of dead-locking.
  RegisterLibrarySlot(lsInitIOSupport, &Reenter);
  EXPECT_THROW(StaticInitialize(), EPXException);
  EXPECT_EQ(GetStaticInitCount(), 0);
  RegisterLibrarySlot(lsInitIOSupport, nullptr);
  // A normal start works after both failures, so neither left the start-up blocked.
  StaticInitialize();
  EXPECT_EQ(GetStaticInitCount(), 1);
}

TEST_F(Startup, UtilitiesResources) {
  // Fills the ramp with a value it can never hold, so the checks below prove that start-up
  // computes it.
  CosineRamp.fill(-1);
  StaticInitialize();
  // The samples fit 64 * (1 - cos(pi * i / 255)), rounded: i = 64 gives 18.9, hence 19.
  const std::pair<int, int> ramp[] = {{0, 0}, {1, 0}, {64, 19}, {128, 64}, {255, 128}};
  for (auto [i, v] : ramp) EXPECT_EQ(CosineRamp[i], v) << i;
  for (int i = 1; i < 256; ++i) EXPECT_GE(CosineRamp[i], CosineRamp[i - 1]);

  // A horizontal and a vertical gradient from red to blue.
  for (bool vertical : {false, true}) {
    TBitmap bmp(64, 64);
    ASSERT_TRUE(GradientFillRect(bmp.Canvas(), TRect(0, 0, 64, 64), clRed, clBlue, vertical));
    const TColor first = bmp.Canvas()->Pixels(0, 0);
    const TColor last = vertical ? bmp.Canvas()->Pixels(0, 63) : bmp.Canvas()->Pixels(63, 0);
    const TColor across = vertical ? bmp.Canvas()->Pixels(63, 0) : bmp.Canvas()->Pixels(0, 63);
    // Red is the low byte of a TColor and blue the third. The 0xF0 bound allows end pixels that
    // fall slightly short of the pure colour.
    EXPECT_GE(first & 0xFF, 0xF0u);
    EXPECT_GE((last >> 16) & 0xFF, 0xF0u);
    EXPECT_EQ(across, first);  // constant across the gradient's direction
  }
  EXPECT_FALSE(GradientFillRect(nullptr, TRect(0, 0, 1, 1), clRed, clBlue, false));
}

}  // namespace
