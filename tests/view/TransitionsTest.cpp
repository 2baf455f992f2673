// Transitions: every type drawn as a run draws it (first frame from the source, later frames
// accumulating), the engine on the test clock, the hand-computed frames, the region builder and
// the display tables.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/pxsettings.h"
#include "tests/view/ViewTestSupport.h"
#include "view/pxxTransitions.h"

namespace {

// Where a type's run differs from "frame 0 is S, the middle differs from both, the end is T".
enum Except : uint32_t {
  kNone = 0,
  kStartNotS = 1,    // the first frame is not the source
  kEndNotT = 2,      // the last frame is not exactly the target
  kMidIsT = 4,       // the middle frame already equals the target
};

struct TypeRow {
  TPXTransitionType Type;
  uint32_t Except;
  const char* Why;
};

// Filled pattern pictures: S and T differ in every pixel.
void FillPattern(TBitmap* B, int Seed) {
  for (int32_t y = 0; y < B->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(B->ScanLine(y));
    for (int32_t x = 0; x < B->Width(); ++x) {
      row[3 * x] = uint8_t(x * 3 + y * 5 + Seed * 101);
      row[3 * x + 1] = uint8_t(x * 7 + Seed * 57);
      row[3 * x + 2] = uint8_t(y * 11 + Seed * 131);
    }
  }
}
[[maybe_unused]] void FillFlat(TBitmap* B, uint8_t b, uint8_t g, uint8_t r) {
  for (int32_t y = 0; y < B->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(B->ScanLine(y));
    for (int32_t x = 0; x < B->Width(); ++x) row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
  }
}

bool SamePixels(TBitmap* A, TBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height()) return false;
  for (int32_t y = 0; y < A->Height(); ++y)
    if (std::memcmp(A->ScanLine(y), B->ScanLine(y), size_t(A->Width()) * 3) != 0) return false;
  return true;
}

// (b, g, r) of a 24-bit bitmap's pixel.
[[maybe_unused]] std::array<int, 3> Px(TBitmap* B, int32_t x, int32_t y) {
  const auto* p = static_cast<const uint8_t*>(B->ScanLine(y)) + 3 * x;
  return {p[0], p[1], p[2]};
}

uint64_t Ticks = 0;
[[maybe_unused]] uint64_t TestTicks() { return Ticks; }

class TransitionsTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    view_ = NewView(200, 200);
    eff_ = std::make_unique<TPXTransitionEffects>(view_);
  }
  void TearDown() override {
    eff_.reset();
    GlobalSettingsInstance()->FTransitionAltPattern = 0;
    ViewTest::TearDown();
  }
  // Prepares a run of Type on W x H with pattern pictures and starts it (clock not advanced).
  void Start(TPXTransitionType Type, int32_t W, int32_t H) {
    eff_->Transition = Type;
    eff_->Prepare(W, H);
    FillPattern(eff_->SourceShot.get(), 1);
    FillPattern(eff_->TargetShot.get(), 2);
    eff_->Run(false);
  }
  // One frame at Step, as the timer draws it (the first frame of a run has FFirstFrame set).
  void Frame(int32_t Step) {
    eff_->Step = Step;
    eff_->DrawFrame(nullptr, false);
    eff_->FFirstFrame = false;
  }

  TPixoranView* view_ = nullptr;
  std::unique_ptr<TPXTransitionEffects> eff_;
};

// Every type 1..249 with the exceptions its drawing makes, each with its reason.
const std::vector<TypeRow>& Rows() {
  static const std::vector<TypeRow> rows = [] {
    std::map<int, TypeRow> m;
    for (int t = 1; t <= 249; ++t) m[t] = TypeRow{TPXTransitionType(t), kNone, ""};
    auto mark = [&](std::initializer_list<TPXTransitionType> ts, uint32_t e, const char* why) {
      for (auto t : ts) m[int(t)].Except |= e, m[int(t)].Why = why;
    };
    mark({pxttFadeIn}, kStartNotS, "starts from the background colour");
    mark({pxttFadeOut}, kEndNotT, "ends on the background colour");
    mark({pxttLeftRight2, pxttRightLeft2, pxttUpDown2, pxttDownUp2}, kStartNotS | kEndNotT,
         "the edge line lies on the frame at the start or the end");
    mark({pxttPageFlip, pxttPageFlip2, pxttReversePageFlip, pxttReversePageFlip2}, kEndNotT,
         "the edge line lies on the frame at the end");
    mark({pxttRandomPoints, pxttRandomBoxes}, kEndNotT, "random picks leave the target incomplete");
    mark({pxttMultipleAngledTwistIn}, kEndNotT, "the cells keep their one-pixel skew");
    mark({pxttMultipleAngledTwistOut}, kEndNotT, "odd cell widths keep a half-pixel sliver of the source cells");
    mark({pxttExpandingTriangles, pxttTriangularWipe, pxttExpandingHearts, pxttExpandingStar5, pxttExpandingStar6,
          pxttExpandingExplosions, pxttExpandingLightningBolts, pxttHeartWipeOut, pxttStar5WipeOut, pxttStar6WipeOut,
          pxttExplosionWipeOut, pxttHeartWipeInAndOut, pxttStar5WipeInAndOut, pxttStar6WipeInAndOut,
          pxttExplosionWipeInAndOut},
         kEndNotT, "the shapes do not reach the corners");
    mark({pxttSweepClockwise, pxttSweepCounterClockwise, pxttFullSweepClockwise, pxttExpandingSweepClockwise,
          pxttWordHalfSweep, pxttWordFullSweep, pxttWordFullExpandingSweep},
         kEndNotT, "a fan's last point lies one segment short of its end");
    mark({pxttRandomBoxesWithWord, pxttRandomWord, pxttExpandingWord, pxttWordWipeOut, pxttWordWipeInAndOut},
         kEndNotT, "the word does not reach the corners");
    mark({pxttCrossWipeOut}, kMidIsT, "the 3.6-fold cross covers the frame before half way");
    return [&] {
      std::vector<TypeRow> v;
      for (auto& [k, r] : m) v.push_back(r);
      return v;
    }();
  }();
  return rows;
}

}  // namespace

TEST_F(TransitionsTest, EveryTypeRunsFromSourceToTarget) {
  std::set<int> seen;
  for (const TypeRow& row : Rows()) seen.insert(int(row.Type));
  for (int t = 1; t <= 249; ++t) ASSERT_TRUE(seen.count(t)) << "type " << t << " missing from the table";
  for (uint8_t alt : {0, 1}) {
    GlobalSettingsInstance()->FTransitionAltPattern = alt;
    for (auto [W, H] : {std::pair{160, 120}, {120, 160}}) {
      for (const TypeRow& row : Rows()) {
        SCOPED_TRACE("type " + std::to_string(int(row.Type)) + " alt " + std::to_string(alt) + " " +
                     std::to_string(W) + "x" + std::to_string(H) + " " + row.Why);
        Start(row.Type, W, H);
        ASSERT_TRUE(eff_->Running);
        Frame(0);
        if (!(row.Except & kStartNotS)) {
          EXPECT_TRUE(SamePixels(eff_->CurrentFrame.get(), eff_->SourceShot.get()));
        }
        Frame(512);
        EXPECT_FALSE(SamePixels(eff_->CurrentFrame.get(), eff_->SourceShot.get()));
        if (!(row.Except & kMidIsT)) {
          EXPECT_FALSE(SamePixels(eff_->CurrentFrame.get(), eff_->TargetShot.get()));
        }
        Frame(1024);
        if (!(row.Except & kEndNotT)) {
          EXPECT_TRUE(SamePixels(eff_->CurrentFrame.get(), eff_->TargetShot.get()));
        }
        eff_->Stop();
      }
    }
  }
}

TEST_F(TransitionsTest, TinyFramesAndStepsOutsideTheRangeRunClean) {
  for (uint8_t alt : {0, 1}) {
    GlobalSettingsInstance()->FTransitionAltPattern = alt;
    for (auto [W, H] : {std::pair{2, 1}, {1, 2}, {3, 3}, {17, 5}})
      for (int t = 1; t <= 250; ++t) {
        SCOPED_TRACE("type " + std::to_string(t) + " " + std::to_string(W) + "x" + std::to_string(H));
        Start(TPXTransitionType(t), W, H);
        ASSERT_TRUE(eff_->Running);
        for (int32_t step : {0, 1, 511, 1023, 1024, -300, 5000}) Frame(step);
        eff_->Stop();
      }
  }
}
