// Transitions: every type drawn as a run draws it (first frame from the source, later frames
// accumulating), the engine on the test clock, the hand-computed frames, the region builder and
// the display tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/hypxdefs.h"
#include "core/pxsettings.h"
#include "platform/rtl/System.h"
#include "tests/common/TestSupport.h"
#include "tests/view/ViewTestSupport.h"
#include "layers/pxxCanvasUtils.h"
#include "view/pxxTransitions.h"
#include "view/pxxTransitions_internal.h"

namespace {

// Where a type's run differs from "frame 0 is S, the middle differs from both, the end is T".
enum Except : uint32_t {
  kNone = 0,
  kStartNotS = 1,    // the first frame is not the source
  kEndNotT = 2,      // the last frame is not exactly the target
  kMidIsT = 4,       // the middle frame already equals the target
  kNotMonotone = 8,  // the pixels showing the target do not only grow from step to step
};

struct TypeRow {
  TPXTransitionType Type;
  uint32_t Except;
  std::string Why;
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
void FillFlat(TBitmap* B, uint8_t b, uint8_t g, uint8_t r) {
  for (int32_t y = 0; y < B->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(B->ScanLine(y));
    for (int32_t x = 0; x < B->Width(); ++x) row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
  }
}

// How many pixels of A equal B's.
size_t SameCount(TBitmap* A, TBitmap* B) {
  size_t n = 0;
  for (int32_t y = 0; y < A->Height(); ++y) {
    const auto *a = static_cast<const uint8_t*>(A->ScanLine(y)), *b = static_cast<const uint8_t*>(B->ScanLine(y));
    for (int32_t x = 0; x < A->Width(); ++x) n += std::memcmp(a + 3 * x, b + 3 * x, 3) == 0;
  }
  return n;
}

bool SamePixels(TBitmap* A, TBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height()) return false;
  for (int32_t y = 0; y < A->Height(); ++y)
    if (std::memcmp(A->ScanLine(y), B->ScanLine(y), size_t(A->Width()) * 3) != 0) return false;
  return true;
}

// (b, g, r) of a 24-bit bitmap's pixel.
std::array<int, 3> Px(TBitmap* B, int32_t x, int32_t y) {
  const auto* p = static_cast<const uint8_t*>(B->ScanLine(y)) + 3 * x;
  return {p[0], p[1], p[2]};
}

uint64_t Ticks = 0;
[[maybe_unused]] uint64_t TestTicks() { return Ticks; }

class TransitionsTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // The random patterns are checked against fixed expectations: start every test from the
    // same sequence, whatever ran before it in this process.
    RandSeed = 0x5EED;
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
  // The same with flat pictures (S and T as $00BBGGRR-free byte triples b, g, r).
  void StartFlat(TPXTransitionType Type, int32_t W, int32_t H, std::array<uint8_t, 3> S, std::array<uint8_t, 3> T) {
    eff_->Transition = Type;
    eff_->Prepare(W, H);
    FillFlat(eff_->SourceShot.get(), S[0], S[1], S[2]);
    FillFlat(eff_->TargetShot.get(), T[0], T[1], T[2]);
    eff_->Run(false);
  }
  std::array<int, 3> F(int32_t x, int32_t y) { return Px(eff_->CurrentFrame.get(), x, y); }
  std::array<int, 3> S(int32_t x, int32_t y) { return Px(eff_->SourceShot.get(), x, y); }
  std::array<int, 3> T(int32_t x, int32_t y) { return Px(eff_->TargetShot.get(), x, y); }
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
      for (auto t : ts) {
        TypeRow& r = m[int(t)];
        r.Except |= e;
        r.Why = r.Why.empty() ? why : r.Why + "; " + why;
      }
    };
    mark({pxttFadeIn}, kStartNotS, "starts from the background colour");
    mark({pxttFadeOut}, kEndNotT, "ends on the background colour");
    mark({pxttLeftRight2, pxttRightLeft2, pxttUpDown2, pxttDownUp2}, kStartNotS | kEndNotT,
         "the edge line lies on the frame at the start or the end");
    mark({pxttPageFlip, pxttPageFlip2, pxttReversePageFlip, pxttReversePageFlip2}, kEndNotT,
         "the edge line lies on the frame at the end");
    mark({pxttRandomPoints, pxttRandomBoxes}, kEndNotT, "random picks leave the target incomplete");
    mark({pxttMultipleAngledTwistIn}, kEndNotT, "the cells keep their one-pixel skew");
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
    mark({pxttExpandInToVerticalCenter, pxttExpandInToHorizon}, kNotMonotone,
         "the target is stretched over the frame, so it matches only by chance before the end");
    mark({pxttHeartWipeIn, pxttWordWipeOut, pxttWordWipeIn, pxttWordWipeInAndOut}, kNotMonotone,
         "the frame restarts from the source and the outlines scaled about the centre do not nest");
    mark({pxttWordHalfSweep, pxttWordFullSweep, pxttWordFullExpandingSweep}, kNotMonotone,
         "the second phase starts again from black");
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
        // Coverage of the target never shrinks along the run.
        size_t covered = SameCount(eff_->CurrentFrame.get(), eff_->TargetShot.get());
        for (int32_t step : {256, 512, 768}) {
          Frame(step);
          const size_t now = SameCount(eff_->CurrentFrame.get(), eff_->TargetShot.get());
          if (!(row.Except & kNotMonotone)) {
            EXPECT_GE(now, covered) << "step " << step;
          }
          covered = now;
          if (step != 512) continue;
          EXPECT_FALSE(SamePixels(eff_->CurrentFrame.get(), eff_->SourceShot.get()));
          if (!(row.Except & kMidIsT)) {
            EXPECT_FALSE(SamePixels(eff_->CurrentFrame.get(), eff_->TargetShot.get()));
          }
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

// ---------------------------------------------------------------------------------------------
// Hand-computed frames.

TEST_F(TransitionsTest, FadesMixPerChannel) {
  Start(pxttCrossDissolve, 40, 30);
  Frame(0);
  Frame(512);
  for (int32_t y : {0, 13, 29})
    for (int32_t x : {0, 7, 39})
      for (int c = 0; c < 3; ++c) EXPECT_EQ(F(x, y)[c], (S(x, y)[c] + T(x, y)[c]) / 2) << x << "," << y;
  Frame(1024);
  EXPECT_TRUE(SamePixels(eff_->CurrentFrame.get(), eff_->TargetShot.get()));
  eff_->Stop();
  const std::array<int, 3> black{0, 0, 0};
  Start(pxttFadeOut, 40, 30);
  Frame(0);
  Frame(1024);
  EXPECT_EQ(F(5, 5), black);
  EXPECT_EQ(F(39, 29), black);
  eff_->Stop();
  Start(pxttFadeOutIn, 40, 30);
  Frame(0);
  Frame(512);
  EXPECT_EQ(F(5, 5), black);
  EXPECT_EQ(F(39, 29), black);
}

TEST_F(TransitionsTest, StraightWipesAndEdgeLines) {
  const std::array<int, 3> red{0, 0, 255}, grey{128, 128, 128};
  Start(pxttLeftRight1, 101, 20);
  Frame(0);
  Frame(512);
  EXPECT_EQ(F(49, 5), T(49, 5));
  EXPECT_EQ(F(50, 5), S(50, 5));
  eff_->Stop();
  Start(pxttRightLeft1, 101, 20);
  Frame(0);
  Frame(512);
  EXPECT_EQ(F(49, 5), S(49, 5));
  EXPECT_EQ(F(50, 5), T(50, 5));
  EXPECT_EQ(F(99, 5), T(99, 5));
  EXPECT_EQ(F(100, 5), S(100, 5));  // 50 columns from x = 50
  eff_->Stop();
  Start(pxttLeftRight2, 101, 20);
  Frame(0);
  Frame(512);
  EXPECT_EQ(F(49, 5), T(49, 5));
  EXPECT_EQ(F(50, 5), red);
  EXPECT_EQ(F(51, 5), S(51, 5));
  eff_->Stop();
  GlobalSettingsInstance()->FTransitionAltPattern = 1;
  Start(pxttLeftRight2, 101, 20);
  Frame(0);
  Frame(512);
  EXPECT_EQ(F(48, 5), T(48, 5));
  int greys = 0;
  for (int32_t x = 49; x <= 51; ++x) greys += F(x, 5) == grey;
  EXPECT_EQ(greys, 2);
  EXPECT_EQ(F(52, 5), S(52, 5));
  eff_->Stop();
  GlobalSettingsInstance()->FTransitionAltPattern = 0;
  Start(pxttMoveRightLeft2, 100, 20);
  Frame(0);
  Frame(512);
  for (int32_t x : {0, 30, 49}) EXPECT_EQ(F(x, 7), S(x, 7)) << x;
  for (int32_t x : {50, 80, 99}) EXPECT_EQ(F(x, 7), T(x - 50, 7)) << x;
}

TEST_F(TransitionsTest, SoftWipeBlendsAcrossItsBand) {
  Start(pxttSoftWipeFromLeft, 80, 10);
  Frame(0);
  Frame(512);  // band 10, front 45
  for (int32_t x : {0, 20, 35}) EXPECT_EQ(F(x, 3), T(x, 3)) << x;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(F(40, 3)[c], (S(40, 3)[c] * 512 + T(40, 3)[c] * 512) >> 10);
  for (int32_t x : {45, 60, 79}) EXPECT_EQ(F(x, 3), S(x, 3)) << x;
  eff_->Stop();
  // Frames narrower and lower than 8 keep a band of one pixel: nothing outside the two pictures.
  for (TPXTransitionType t : {pxttSoftWipeFromLeft, pxttSoftWipeFromTop}) {
    StartFlat(t, 5, 5, {10, 10, 10}, {200, 200, 200});
    for (int32_t step : {0, 300, 700, 1024}) {
      Frame(step);
      for (int32_t i = 0; i < 5; ++i) {
        EXPECT_GE(F(i, i)[0], 10);
        EXPECT_LE(F(i, i)[0], 200);
      }
    }
    EXPECT_TRUE(SamePixels(eff_->CurrentFrame.get(), eff_->TargetShot.get()));
    eff_->Stop();
  }
}

TEST_F(TransitionsTest, CubeFacesShadeAndPageFlipsHalfWay) {
  StartFlat(pxttCubeRotateFromLeft, 160, 60, {100, 100, 100}, {200, 200, 200});
  Frame(0);
  Frame(512);
  EXPECT_EQ(F(40, 30), (std::array<int, 3>{150, 150, 150}));
  EXPECT_EQ(F(120, 30), (std::array<int, 3>{75, 75, 75}));
  eff_->Stop();
  for (TPXTransitionType t : {pxttPageFlip, pxttReversePageFlip}) {
    Start(t, 160, 60);
    Frame(0);
    EXPECT_TRUE(SamePixels(eff_->CurrentFrame.get(), eff_->SourceShot.get()));
    Frame(512);  // no lifted page and no shade: the halves of S and T meet at the middle
    const bool forward = t == pxttPageFlip;
    for (int32_t x : {0, 40, 78}) EXPECT_EQ(F(x, 30), forward ? S(x, 30) : T(x, 30)) << x;
    for (int32_t x : {82, 120, 159}) EXPECT_EQ(F(x, 30), forward ? T(x, 30) : S(x, 30)) << x;
    eff_->Stop();
  }
}

// The fades and soft wipes on patterns, and the cube shading on flat colours, against numpy.
// The wide blends take whole vectors and a masked or byte-wise rest: every row length up to past
// three vectors, weights on both sides of a half, give (p (1024 - w) + q w) shr 10 per byte.
TEST_F(TransitionsTest, BlendsEqualTheFormulaAtEveryRowLength) {
  eff_->BackgroundColor = TColor(60 | (40 << 8) | (20 << 16));
  const int bg[3] = {20, 40, 60};
  auto mix = [](int p, int q, int w) { return (p * (1024 - w) + q * w) >> 10; };
  for (int32_t W = 1; W <= 70; ++W)
    for (TPXTransitionType type : {pxttCrossDissolve, pxttFadeOut, pxttSoftWipeFromLeft})
      for (int32_t step : {1, 333, 512, 700, 1023}) {
        Start(type, W, 3);
        Frame(0);
        Frame(step);
        const int32_t band = std::max(1, W / 8), front = MulDiv(band + W, step, 1024);
        for (int32_t y = 0; y < 3; ++y)
          for (int32_t x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
              int want = 0;
              if (type == pxttCrossDissolve)
                want = mix(S(x, y)[c], T(x, y)[c], step);
              else if (type == pxttFadeOut)
                want = mix(bg[c], S(x, y)[c], 1024 - step);
              else
                want = mix(S(x, y)[c], T(x, y)[c], x > front ? 0 : std::min(1024, MulDiv(1024, front - x, band)));
              ASSERT_EQ(F(x, y)[c], want) << "type " << int(type) << " width " << W << " step " << step << " x " << x;
            }
        eff_->Stop();
      }
}

// The frame goes onto the owner's canvas as it is composed (the row effects) or row by row after
// it: the frame and every byte of the canvas must be what composing the frame alone and blitting
// it give, at every row length around the 64-pixel steps, with canvas rows starting anywhere in a
// cache line (a shifted origin), on a canvas too narrow for the frame and through a clip.
TEST_F(TransitionsTest, FramesOnTheCanvasEqualTheFrameBlitted) {
  constexpr int32_t kViewW = 330, kViewH = 4, kH = 3;
  auto* view = NewView(kViewW, kViewH);
  TCanvas* canvas = view->GetCanvas();
  // The canvas before each frame: colours and alpha bytes the copy must overwrite or keep.
  TBitmap before, grab;
  for (TBitmap* b : {&before, &grab}) {
    b->SetPixelFormat(pf32bit);
    b->SetSize(kViewW, kViewH);
  }
  for (int32_t y = 0; y < kViewH; ++y)
    for (int32_t x = 0; x < kViewW; ++x)
      static_cast<uint32_t*>(before.ScanLine(y))[x] =
          0xA5000000u | ((((x * 2654435761u) >> 8) ^ uint32_t(y)) & 0xFFFFFF);
  // The canvas's bytes after Draw(canvas handle) with the origin shifted by Shift pixels and,
  // with Clip, the first and last columns clipped away.
  auto drawn = [&](int32_t Shift, bool Clip, const std::function<void(HDC)>& Draw) {
    HDC h = canvas->Handle();
    BitBlt(h, 0, 0, kViewW, kViewH, before.Canvas()->Handle(), 0, 0, SRCCOPY);
    SetViewportOrgEx(h, Shift, 0, nullptr);
    if (Clip) {
      HRGN r = CreateRectRgn(1, 0, kViewW - 1, kViewH);
      SelectClipRgn(h, r);
      DeleteObject(r);
    }
    Draw(h);
    SelectClipRgn(h, nullptr);
    SetViewportOrgEx(h, 0, 0, nullptr);
    BitBlt(grab.Canvas()->Handle(), 0, 0, kViewW, kViewH, h, 0, 0, SRCCOPY);
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < kViewH; ++y) {
      const auto* row = static_cast<const uint8_t*>(grab.ScanLine(y));
      bytes.insert(bytes.end(), row, row + kViewW * 4);
    }
    return bytes;
  };
  const TPXTransitionType types[] = {
      pxttCrossDissolve,   pxttFadeOut,          pxttFadeIn,           pxttFadeOutIn,
      pxttMoveLeftRight1,  pxttMoveLeftRight2,   pxttMoveRightLeft1,   pxttMoveRightLeft2,
      pxttMoveUpDown1,     pxttMoveUpDown2,      pxttMoveDownUp1,      pxttMoveDownUp2,
      pxttSoftWipeFromLeft, pxttSoftWipeFromRight, pxttSoftWipeFromTop, pxttSoftWipeFromBottom,
      pxttLeftRight1,      pxttSlideInFromLeft,  pxttCenterZoom1};
  const struct {
    int32_t Shift;
    bool Clip;
  } setups[] = {{0, false}, {3, false}, {15, false}, {40, false}, {0, true}};
  TPXTransitionEffects reference(nullptr);
  for (uint8_t alt : {0, 1})
    for (TPXTransitionType type : types) {
      if (alt && type < pxttSoftWipeFromLeft) continue;  // the alternative style changes the soft wipes' band
      GlobalSettingsInstance()->FTransitionAltPattern = alt;
      for (int32_t W : {1, 5, 16, 21, 63, 64, 65, 85, 128, 130, 191, 193, 257, 300})
        for (const auto& setup : setups) {
          SCOPED_TRACE("type " + std::to_string(int(type)) + " alt " + std::to_string(alt) + " width " +
                       std::to_string(W) + " shift " + std::to_string(setup.Shift) + " clip " +
                       std::to_string(setup.Clip));
          TPXTransitionEffects effects(view);
          for (TPXTransitionEffects* e : {&effects, &reference}) {
            e->BackgroundColor = TColor(60 | (40 << 8) | (20 << 16));
            e->Transition = type;
            e->Prepare(W, kH);
            FillPattern(e->SourceShot.get(), 1);
            FillPattern(e->TargetShot.get(), 2);
            e->Run(false);
            e->FFirstFrame = true;
          }
          for (int32_t step : {0, 1, 333, 512, 1023, 1024}) {
            effects.Step = reference.Step = step;
            const auto ours = drawn(setup.Shift, setup.Clip, [&](HDC) { effects.DrawFrame(canvas, false); });
            reference.DrawFrame(nullptr, false);
            const auto blitted = drawn(setup.Shift, setup.Clip, [&](HDC h) {
              BitBlt(h, 0, 0, W, kH, reference.CurrentFrame->Canvas()->Handle(), 0, 0, SRCCOPY);
            });
            effects.FFirstFrame = reference.FFirstFrame = false;
            ASSERT_TRUE(SamePixels(effects.CurrentFrame.get(), reference.CurrentFrame.get())) << "step " << step;
            ASSERT_EQ(ours, blitted) << "step " << step;
          }
          effects.Stop();
        }
    }
}

TEST_F(TransitionsTest, PixelEffectsMatchNumpy) {
  ASSERT_TRUE(ToolExists("/usr/bin/python3"));
  TestTempDir dir;
  // Wide enough that the soft wipes' bands span several 32-byte blocks.
  const int32_t W = 301, H = 23;
  struct Case {
    TPXTransitionType Type;
    int32_t Step;
    uint8_t Alt;
    bool Flat;
  };
  const Case cases[] = {
      {pxttCrossDissolve, 333, 0, false},    {pxttFadeOut, 700, 0, false},         {pxttFadeIn, 250, 0, false},
      {pxttFadeOutIn, 300, 0, false},        {pxttFadeOutIn, 800, 0, false},       {pxttSoftWipeFromLeft, 400, 0, false},
      {pxttSoftWipeFromRight, 600, 1, false}, {pxttSoftWipeFromTop, 450, 0, false}, {pxttSoftWipeFromBottom, 900, 1, false},
      {pxttCubeRotateFromLeft, 300, 0, true}, {pxttCubeRotateFromRight, 700, 0, true},
      {pxttCubeRotateFromTop, 500, 0, true},  {pxttCubeRotateFromBottom, 100, 0, true},
  };
  const std::string script = dir.File("oracle.py");
  std::ofstream(script) << R"(import sys
import numpy as np
t, s, alt, w, h, flat = (int(v) for v in sys.argv[1:7])
bg = np.array([20, 40, 60], dtype=np.int64)  # b, g, r of the background colour
y, x = np.mgrid[0:h, 0:w]
def pattern(seed):
    return np.stack([(x * 3 + y * 5 + seed * 101) % 256, (x * 7 + seed * 57) % 256,
                     (y * 11 + seed * 131) % 256], axis=-1).astype(np.int64)
if flat:
    S = np.full((h, w, 3), 100, np.int64); T = np.full((h, w, 3), 200, np.int64)
else:
    S = pattern(1); T = pattern(2)
def mix(p, q, wt):  # wt: weight of q, broadcast
    return (p * (1024 - wt) + q * wt) >> 10
def muldiv(a, b, m):
    if m == 0: return -1
    v = a * b; q = (abs(v) * 2 + abs(m)) // (2 * abs(m))
    return q if (v >= 0) == (m > 0) else -q
if t == 1: out = mix(S, T, s)
elif t == 2: out = mix(bg, S, 1024 - s)
elif t == 3: out = mix(bg, T, s)
elif t == 4: out = mix(bg, S, 1024 - 2 * s) if s < 512 else mix(bg, T, 2 * s - 1024)
elif t in (219, 220, 221, 222):
    n = w if t in (219, 220) else h
    b = max(1, n // 4 if alt else n // 8)
    fwd = t in (219, 221)
    f = muldiv(b + n, s if fwd else 1024 - s, 1024)
    idx = np.arange(n)
    wt = np.array([0 if j > f else min(1024, muldiv(1024, f - j, b)) for j in idx], np.int64)
    wt = wt[None, :, None] if t in (219, 220) else wt[:, None, None]
    out = mix(S, T, wt) if fwd else mix(T, S, wt)
else:
    cols = t in (215, 216); rising = t in (215, 217)
    if cols: e = muldiv(muldiv(h, s, 1024), w, h) if w < h else muldiv(w, s, 1024)
    else: e = muldiv(h, s, 1024) if w < h else muldiv(muldiv(w, s, 1024), h, w)
    if not rising: e = (w if cols else h) - e
    first, second = (T, S) if rising else (S, T)
    idx = x if cols else y
    base = np.where((idx < e)[..., None], first, second)
    u = min(1024, round(s + 256 + 2 / 3)); v = min(1024, round(1024 - s + 256 + 2 / 3))
    before, after = (u, v) if rising else (v, u)
    wt = np.where(idx < e, before, after)[..., None]
    out = (base * wt + bg * (1024 - wt)) >> 10
sys.stdout.buffer.write(out.astype(np.uint8).tobytes())
)";
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(int(c.Type)) + " step " + std::to_string(c.Step));
    GlobalSettingsInstance()->FTransitionAltPattern = c.Alt;
    eff_->BackgroundColor = TColor(60 | (40 << 8) | (20 << 16));
    if (c.Flat)
      StartFlat(c.Type, W, H, {100, 100, 100}, {200, 200, 200});
    else
      Start(c.Type, W, H);
    Frame(0);
    Frame(c.Step);
    const std::string out = dir.File("out.raw");
    ASSERT_EQ(RunTool({"/usr/bin/python3", script, std::to_string(int(c.Type)), std::to_string(c.Step),
                       std::to_string(c.Alt), std::to_string(W), std::to_string(H), c.Flat ? "1" : "0"},
                      out),
              0);
    std::ifstream in(out, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(expected.size(), size_t(W) * H * 3);
    int wrong = 0;
    for (int32_t y = 0; y < H; ++y)
      wrong += std::memcmp(eff_->CurrentFrame->ScanLine(y), expected.data() + size_t(y) * W * 3, size_t(W) * 3) != 0;
    EXPECT_EQ(wrong, 0) << "rows differ";
    eff_->Stop();
  }
}

// ---------------------------------------------------------------------------------------------
// The engine on the test clock.

namespace {
struct EventLog {
  std::vector<int32_t> Steps;
  std::vector<int32_t> Paints;
  std::vector<TObject*> Senders;
  int Stops = 0;
  std::array<int, 3> PaintedAtEnd{-1, -1, -1};  // pixel (1, 1) of the bitmap handed with 1024
  int ScreenDiffers = -1;  // display pixels then unlike that bitmap's, over a sample grid
};
}  // namespace

class TransitionsEngineTest : public TransitionsTest {
 protected:
  // Red to blue over 100 x 80 on the view that shows a green picture.
  void Listen(EventLog& log) {
    eff_->OnTransitionStep = TPXTransitionStepEvent([&log](TObject* Sender, int32_t Step) {
      log.Steps.push_back(Step);
      log.Senders.push_back(Sender);
    });
    eff_->OnTransitionPaint =
        TPXOnTransitionPaint([&log, this](TObject* Sender, TBitmap* B, TPXTransitionEffects*, int32_t Step) {
          log.Paints.push_back(Step);
          log.Senders.push_back(Sender);
          if (Step != 1024) return;
          log.PaintedAtEnd = Px(B, 1, 1);
          log.ScreenDiffers = 0;
          for (int32_t y = 0; y < B->Height(); y += 3)
            for (int32_t x = 0; x < B->Width(); x += 3) {
              const auto p = Px(B, x, y);
              log.ScreenDiffers += Pixel(view_, x, y) != RGB(p[2], p[1], p[0]);
            }
        });
    eff_->OnTransitionStop = TNotifyEvent([&log](TObject*) { ++log.Stops; });
  }
  void PrepareRedToBlue(TPXTransitionType Type) {
    SetPicture(view_, 200, 200, clLime);
    Pump();
    eff_->Transition = Type;
    eff_->Duration = 1000;
    eff_->Prepare(100, 80);
    FillFlat(eff_->SourceShot.get(), 0, 0, 255);
    FillFlat(eff_->TargetShot.get(), 255, 0, 0);
  }
};

TEST_F(TransitionsEngineTest, LinearRunEndsOnTheTargetAndRepaintsTheOwner) {
  EventLog log;
  Listen(log);
  PrepareRedToBlue(pxttLeftRight1);
  eff_->Run(true);
  ASSERT_TRUE(eff_->Running);
  EXPECT_EQ(view_->PaintLockCount(), 1);
  AdvanceTime(20);
  ASSERT_FALSE(log.Steps.empty());
  EXPECT_EQ(log.Steps.front(), 0);
  AdvanceTime(500 - 20);
  EXPECT_EQ(Pixel(view_, 10, 40), RGB(0, 0, 255));  // the frame drawn from the timer
  EXPECT_EQ(Pixel(view_, 90, 40), RGB(255, 0, 0));
  AdvanceTime(480);
  EXPECT_TRUE(eff_->Running);
  AdvanceTime(20);  // the first tick at 1000 ms
  EXPECT_FALSE(eff_->Running);
  EXPECT_EQ(log.Stops, 1);
  ASSERT_FALSE(log.Paints.empty());
  EXPECT_EQ(log.Paints.back(), 1024);
  EXPECT_EQ(log.PaintedAtEnd, (std::array<int, 3>{255, 0, 0}));
  for (TObject* s : log.Senders) EXPECT_EQ(s, view_);
  EXPECT_EQ(view_->PaintLockCount(), 0);
  Pump();
  EXPECT_EQ(Pixel(view_, 10, 40), RGB(0, 255, 0));  // the owner repainted its picture
}

TEST_F(TransitionsEngineTest, RunWithoutUpdateLeavesTheLastFrame) {
  EventLog log;
  Listen(log);
  PrepareRedToBlue(pxttLeftRight1);
  eff_->Run(false);
  AdvanceTime(1020);
  EXPECT_FALSE(eff_->Running);
  EXPECT_EQ(log.Stops, 1);
  for (int32_t step : log.Paints) EXPECT_LT(step, 1024);
  Pump();
  EXPECT_EQ(Pixel(view_, 10, 40), RGB(0, 0, 255));  // the last frame stays
  EXPECT_EQ(Pixel(view_, 99, 40), RGB(255, 0, 0));
}

TEST_F(TransitionsEngineTest, EveryTypeEndsOnTheTargetWithUpdate) {
  for (int t = 1; t <= 249; ++t) {
    SCOPED_TRACE("type " + std::to_string(t));
    EventLog log;
    Listen(log);
    eff_->Transition = TPXTransitionType(t);
    eff_->Duration = 60;
    eff_->Prepare(48, 36);
    FillPattern(eff_->SourceShot.get(), 1);
    FillPattern(eff_->TargetShot.get(), 2);
    eff_->Run(true);
    AdvanceTime(100);
    EXPECT_FALSE(eff_->Running);
    EXPECT_EQ(log.Paints.back(), 1024);
    EXPECT_EQ(log.ScreenDiffers, 0);
  }
}

TEST_F(TransitionsEngineTest, TimingCurves) {
  // (curve, elapsed ms of 100000, expected next step)
  const struct {
    TPXTransitionTiming Timing;
    uint32_t Elapsed;
    int32_t Step;
  } rows[] = {
      {pxtmLinear, 0, 0},           {pxtmLinear, 50000, 512},          {pxtmExponential, 2000, 7},
      {pxtmExponential, 99999, 1003}, {pxtmLogarithmic, 97965, 1024},    {pxtmLogarithmic, 97955, 1023},
      {pxtmLogarithmic, 650, 0},    {pxtmLogarithmic, 0, 0},           {pxtmLogarithmic, 700, 12},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(int(r.Timing)) + " at " + std::to_string(r.Elapsed));
    eff_->Timing = r.Timing;
    eff_->Duration = 100000;
    Start(pxttCrossDissolve, 4, 4);
    eff_->FStartTick = GetTickCount() - r.Elapsed;
    eff_->TimerTick(nullptr);
    EXPECT_EQ(eff_->Step, r.Step);
    eff_->Stop();
  }
  // With ticks every 20 ms the exponential curve's first computed step is 7.
  eff_->Timing = pxtmExponential;
  eff_->Duration = 1000;
  Start(pxttCrossDissolve, 4, 4);
  AdvanceTime(20);
  EXPECT_EQ(eff_->Step, 7);
}

TEST_F(TransitionsEngineTest, RunStartsOnlyOnSoundPictures) {
  EventLog log;
  Listen(log);
  eff_->Transition = pxttCrossDissolve;
  eff_->Stop();  // idle: nothing fires
  EXPECT_EQ(log.Stops, 0);
  const struct {
    int32_t W, H;
    bool Runs;
  } sizes[] = {{1, 1, false}, {2, 1, true}, {1, 2, true}, {0, 5, false}};
  for (const auto& s : sizes) {
    eff_->Prepare(s.W, s.H);
    eff_->Run(false);
    EXPECT_EQ(eff_->Running, s.Runs) << s.W << "x" << s.H;
    EXPECT_EQ(view_->PaintLockCount(), s.Runs ? 1 : 0);
    eff_->Stop();
  }
  // A target or frame of another size than the transition's, or of another depth, is refused.
  for (int which = 0; which < 3; ++which) {
    eff_->Prepare(20, 10);
    TBitmap* b = which == 0 ? eff_->TargetShot.get() : which == 1 ? eff_->CurrentFrame.get() : eff_->SourceShot.get();
    if (which == 2)
      b->SetPixelFormat(pf32bit);
    else
      b->SetSize(10, 10);
    eff_->Run(false);
    EXPECT_FALSE(eff_->Running) << which;
    EXPECT_EQ(view_->PaintLockCount(), 0);
    const size_t before = log.Steps.size();
    AdvanceTime(100);
    EXPECT_EQ(log.Steps.size(), before) << "no timer runs";
  }
  // Run twice holds one lock; Stop releases it.
  eff_->Prepare(20, 10);
  eff_->Run(false);
  eff_->Run(false);
  EXPECT_EQ(view_->PaintLockCount(), 1);
  eff_->Stop();
  EXPECT_EQ(view_->PaintLockCount(), 0);
  // Without an owner view nothing starts.
  TPXTransitionEffects orphan(nullptr);
  orphan.Transition = pxttCrossDissolve;
  orphan.Prepare(20, 10);
  orphan.Run(false);
  EXPECT_FALSE(orphan.Running);
  // Duration 0: the first tick ends the run.
  eff_->Duration = 0;
  eff_->Prepare(20, 10);
  eff_->Run(true);
  AdvanceTime(20);
  EXPECT_FALSE(eff_->Running);
  EXPECT_EQ(log.Paints.back(), 1024);
}

TEST_F(TransitionsEngineTest, UnknownTypesRaise) {
  TBitmap s, t;
  for (TBitmap* b : {&s, &t}) b->SetPixelFormat(pf24bit), b->SetSize(10, 10);
  for (int type : {0, 5, 30, 186, 189, 215, 219, 237, 250, 251})
    EXPECT_EQ(MessageOf<EPXException>([&] {
                DrawTransitionFrame(TPXTransitionType(type), eff_->CurrentFrame->Canvas(), &s, &t, TRect(0, 0, 10, 10),
                                    512);
              }),
              "Unknown Transition!")
        << type;
  TObject other;
  EXPECT_EQ(MessageOf<EPXException>([&] { TPXTransitionEffects e(&other); }), "Invalid Owner");
}

// ---------------------------------------------------------------------------------------------
// Region builder, random order, drawers at chosen percentages, words and display tables.

namespace {
// Pixels of Frame that show T (S and T differ everywhere), as a row-major mask.
std::vector<bool> TargetMask(TBitmap* Frame, TBitmap* T) {
  std::vector<bool> m;
  for (int32_t y = 0; y < Frame->Height(); ++y)
    for (int32_t x = 0; x < Frame->Width(); ++x) m.push_back(Px(Frame, x, y) == Px(T, x, y));
  return m;
}
}  // namespace

TEST_F(TransitionsTest, ComplexRegionKeepsEveryRectangle) {
  TComplexRegion r;
  EXPECT_EQ(r.CreateRegion(), nullptr);
  r.AddRect(10, 20, 30, 40);
  r.AddRect(0, 50, 5, 60);
  EXPECT_EQ(r.Bounds(), TRect(0, 20, 30, 60));
  r.Clear();
  for (int i = 0; i < 501; ++i) r.AddRect(2 * i, 0, 2 * i + 1, 1);
  EXPECT_EQ(r.Count(), 501);
  EXPECT_EQ(r.Capacity(), 1000);
  HRGN h = r.CreateRegion();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(PtInRegion(h, 1000, 0));
  EXPECT_TRUE(PtInRegion(h, 0, 0));
  EXPECT_FALSE(PtInRegion(h, 1, 0));
  DeleteObject(h);
}

TEST_F(TransitionsTest, RandomOrderIsAPermutation) {
  EXPECT_EQ(MessageOf<EPXException>([] { BuildRandomOrder(30); }), "Too large for random array");
  BuildRandomOrder(11);
  std::set<int32_t> seen;
  for (int32_t i = 0; i <= 11; ++i) seen.insert(RandomOrderAt(i));
  EXPECT_EQ(seen.size(), 12u);
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 11);
}

TEST_F(TransitionsTest, SeededDrawersRepeatAndRestoreTheSeed) {
  Start(pxttRandomBigBoxes, 120, 90);
  Frame(0);
  RandSeed = 12345;
  Frame(400);
  EXPECT_EQ(RandSeed, 12345u);
  const auto first = TargetMask(eff_->CurrentFrame.get(), eff_->TargetShot.get());
  Frame(0);
  Frame(400);
  EXPECT_EQ(TargetMask(eff_->CurrentFrame.get(), eff_->TargetShot.get()), first);
  EXPECT_EQ(RandSeed, 12345u);
}

// The seeded patterns follow from the pictures alone: a run drawn after many other pictures
// were made and freed in the process (as earlier tests or documents do) shows the same pattern.
TEST_F(TransitionsTest, SeededPatternsDoNotDependOnEarlierAllocations) {
  for (TPXTransitionType t : {pxttRandomBigBoxes, pxttRandomPuzzlePieces, pxttRandomHearts, pxttRandomBoxesWithWord}) {
    SCOPED_TRACE("type " + std::to_string(int(t)));
    auto run = [&] {
      Start(t, 120, 90);
      Frame(0);
      Frame(300);
      auto m = TargetMask(eff_->CurrentFrame.get(), eff_->TargetShot.get());
      eff_->Stop();
      return m;
    };
    const auto first = run();
    std::vector<std::unique_ptr<TBitmap>> others;
    for (int i = 0; i < 7; ++i) {
      others.push_back(std::make_unique<TBitmap>(8 + i, 8));
      others.back()->Handle();
    }
    eff_ = std::make_unique<TPXTransitionEffects>(view_);
    EXPECT_EQ(run(), first);
  }
  // A target of another depth seeds from its own rows (a 1-bit row is an eighth of the width).
  TBitmap mono(200, 20);
  mono.SetPixelFormat(pf1bit);
  Start(pxttRandomBigBoxes, 200, 20);
  DrawTransitionFrame(pxttRandomBigBoxes, eff_->CurrentFrame->Canvas(), eff_->SourceShot.get(), &mono,
                      TRect(0, 0, 200, 20), 512);
}

TEST_F(TransitionsTest, DrawersAtChosenPercentages) {
  // Random boxes of the alternative style: 16 pixels at multiples of 8, clipped, so every
  // aligned 8 x 8 cell is wholly source or wholly target.
  GlobalSettingsInstance()->FTransitionAltPattern = 1;
  Start(pxttRandomBoxes, 100, 60);
  Frame(0);
  Frame(600);
  const auto m = TargetMask(eff_->CurrentFrame.get(), eff_->TargetShot.get());
  int cellsT = 0;
  for (int32_t cy = 0; cy < 60; cy += 8)
    for (int32_t cx = 0; cx < 100; cx += 8) {
      const bool t = m[size_t(cy) * 100 + cx];
      cellsT += t;
      for (int32_t y = cy; y < std::min(cy + 8, 60); ++y)
        for (int32_t x = cx; x < std::min(cx + 8, 100); ++x) ASSERT_EQ(m[size_t(y) * 100 + x], t) << x << "," << y;
    }
  EXPECT_GT(cellsT, 0);
  eff_->Stop();
  GlobalSettingsInstance()->FTransitionAltPattern = 0;
  // A circular wipe from the centre covers the frame at 100 %.
  Start(pxttCircularWipeFromCenter, 200, 100);
  Frame(0);
  Frame(1024);
  EXPECT_TRUE(SamePixels(eff_->CurrentFrame.get(), eff_->TargetShot.get()));
  eff_->Stop();
  // A full sweep at 25 % has turned a quarter clockwise from straight up.
  Start(pxttFullSweepClockwise, 200, 200);
  Frame(0);
  Frame(256);
  EXPECT_EQ(F(103, 50), T(103, 50));   // just right of the top centre
  EXPECT_EQ(F(96, 50), S(96, 50));     // just left of it
  EXPECT_EQ(F(150, 90), T(150, 90));   // 79 degrees from straight up
  EXPECT_EQ(F(150, 97), S(150, 97));   // 87 degrees: past the 24 steps
  EXPECT_EQ(F(150, 110), S(150, 110)); // below it
  EXPECT_EQ(F(50, 150), S(50, 150));
}

TEST_F(TransitionsTest, WordDefaultsAreWrittenBack) {
  auto& params = GlobalSettingsInstance()->FWordTransitionParams;
  if (!params) params = std::make_unique<TPXWordTransitionParams>();
  params->Text.clear();
  params->FontName.clear();
  params->MaxHeight = 9;
  HRGN h = CreateWordRegion(TRect(0, 0, 400, 300), 50, 0, 100, true, false);
  EXPECT_EQ(params->Text, "A");
  EXPECT_EQ(params->FontName, "Arial");
  EXPECT_EQ(params->MaxHeight, 200);
  ASSERT_NE(h, nullptr);
  TRect box;
  GetRgnBox(h, &box);
  EXPECT_LE(box.Height(), 200);  // at most 200 pixels high
  EXPECT_GT(box.Height(), 100);
  EXPECT_TRUE(PtInRegion(h, box.Left + box.Width() / 2, box.Top + 2));  // the apex of the "A"
  DeleteObject(h);
}

namespace {

// The lower-case words of the display names; every other word is capitalised or a number.
const std::set<std::string> kLowerCaseWords = {"to",   "from", "then", "and",  "in",  "out",     "of",
                                               "with", "both", "up",   "down", "the", "diagonal"};

// Empty when Name is made of single-spaced words, each capitalised, a number ("3D", "5") or one of
// the lower-case words, with "/" between two such runs; otherwise what is wrong.
std::string NameFault(const std::string& Name) {
  if (Name.empty()) return "empty";
  std::string word;
  const auto take = [&]() -> std::string {
    if (word.empty()) return "an empty word";
    const bool capital = word[0] >= 'A' && word[0] <= 'Z', digit = word[0] >= '0' && word[0] <= '9';
    if (!capital && !digit && !kLowerCaseWords.count(word)) return "the word \"" + word + "\"";
    word.clear();
    return {};
  };
  for (const char c : Name) {
    if (c == ' ' || c == '/') {
      if (std::string f = take(); !f.empty()) return f;
    } else {
      word += c;
    }
  }
  return take();
}

}  // namespace

TEST_F(TransitionsTest, DisplayTablesAreWellFormed) {
  // One row per type from pxttCrossDissolve to the last before pxttPanZoom, in type order.
  ASSERT_EQ(TransitionDisplayNames.size(), size_t(pxttPanZoom) - size_t(pxttCrossDissolve));
  std::set<std::string> names;
  std::set<int> groups;
  for (size_t i = 0; i < TransitionDisplayNames.size(); ++i) {
    const TEffect& e = TransitionDisplayNames[i];
    SCOPED_TRACE(i + 1);
    ASSERT_NE(e.DisplayName, nullptr);
    const std::string name = e.DisplayName;
    EXPECT_EQ(NameFault(name), "") << name;
    EXPECT_TRUE(names.insert(name).second) << "\"" << name << "\" names two types";
    EXPECT_LE(e.Group, 18) << name;
    groups.insert(e.Group);
    // The word transitions, and only they, say so in their names, and form group 16.
    const bool wordType = i + 1 >= size_t(pxttRandomBoxesWithWord);
    EXPECT_EQ(name.find("Word") != std::string::npos, wordType) << name;
    if (wordType) {
      EXPECT_EQ(e.Group, 16) << name;
    }
  }
  // The groups run from 0 to 18 without a gap.
  EXPECT_EQ(groups.size(), 19u);

  struct TRow {
    TPXTransitionType Type;
    const char* Name;
    uint8_t Group;
    bool Flag;
  };
  for (const TRow& r : {TRow{pxttCrossDissolve, "Cross Fade", 0, true}, TRow{pxttFadeOut, "Fade Out", 18, false},
                        TRow{pxttLeftRight1, "Wipe Left to Right", 1, true},
                        TRow{pxttFromUpLeft, "Slide from Top Left", 9, false},
                        TRow{pxttBarsFromBothSides, "Bars from both Sides", 8, true},
                        TRow{pxttRandomHearts, "Random Hearts", 14, true},
                        TRow{pxttPacman2SimRow, "Two Simultaneous Rows of Pacman", 2, true},
                        TRow{pxttCubeRotateFromLeft2, "3D Cube Rotate from Left", 0, true},
                        TRow{pxttWordFullExpandingSweep, "Expanding Sweep with Word", 16, false}}) {
    const TEffect& e = TransitionDisplayNames[size_t(r.Type) - 1];
    EXPECT_STREQ(e.DisplayName, r.Name);
    EXPECT_EQ(e.Group, r.Group) << r.Name;
    EXPECT_EQ(e.Flag, r.Flag) << r.Name;
  }

  // Pan-zoom presets: distinct well-formed names of pans and zooms.
  std::set<std::string> presets;
  for (const char* p : PanZoomDisplayNames) {
    ASSERT_NE(p, nullptr);
    const std::string name = p;
    EXPECT_EQ(NameFault(name), "") << name;
    EXPECT_TRUE(presets.insert(name).second) << "\"" << name << "\" names two presets";
    EXPECT_TRUE(name.starts_with("Pan from ") || name.starts_with("Zoom ") || name.starts_with("Full Zoom ")) << name;
  }
  EXPECT_STREQ(PanZoomDisplayNames.front(), "Pan from Top Left to Bottom Right");
  EXPECT_STREQ(PanZoomDisplayNames[20], "Zoom in to Center");
  EXPECT_STREQ(PanZoomDisplayNames.back(), "Full Zoom out from Bottom Right");
}

// ---------------------------------------------------------------------------------------------
// Pan-zoom.

class TransitionsPanZoomTest : public TransitionsEngineTest {
 protected:
  // A 200 x 100 source, left half red and right half blue; a 100 x 100 frame.
  void Begin(TRect From, TRect To, int32_t Smoothing = 0) {
    source_ = TPXBitmap::CreateAllocated(200, 100, px24RGB);
    source_->Fill(static_cast<double>(clBlue));
    for (int32_t y = 0; y < 100; ++y) {
      TRGB* row = reinterpret_cast<TRGB*>(source_->Scanline(y));
      for (int32_t x = 0; x < 100; ++x) row[x] = TRGB{0, 0, 255};
    }
    eff_->Transition = pxttPanZoom;
    eff_->PanZoomSource = source_.get();
    eff_->PanZoomStart = From;
    eff_->PanZoomEnd = To;
    eff_->PanZoomSmoothing = Smoothing;
    eff_->Prepare(100, 100);
    eff_->Run(false);
  }
  std::unique_ptr<TPXBitmap> source_;
};

TEST_F(TransitionsPanZoomTest, FixedWindowShowsTheSameFrame) {
  Begin(TRect(50, 0, 150, 100), TRect(50, 0, 150, 100));
  Frame(0);
  const std::array<int, 3> red{0, 0, 255}, blue{255, 0, 0};
  EXPECT_EQ(F(10, 50), red);
  EXPECT_EQ(F(90, 50), blue);
  auto first = std::make_unique<TBitmap>();
  first->Assign(eff_->CurrentFrame.get());
  for (int32_t step : {512, 1024}) {
    Frame(step);
    EXPECT_TRUE(SamePixels(eff_->CurrentFrame.get(), first.get())) << step;
  }
}

TEST_F(TransitionsPanZoomTest, SmoothingBlendsTheNewWindowOverThePrevious) {
  const struct {
    int32_t Smoothing;
    int Blue;  // blue channel after a frame of the red window and one of the blue window
  } rows[] = {{0, 255}, {255, 255}, {128, 128}};
  for (const auto& r : rows) {
    Begin(TRect(0, 0, 100, 100), TRect(100, 0, 200, 100), r.Smoothing);
    Frame(0);
    EXPECT_EQ(F(50, 50)[2], 255);
    Frame(1024);
    EXPECT_NEAR(F(50, 50)[0], r.Blue, 1) << r.Smoothing;
    EXPECT_NEAR(F(50, 50)[2], 255 - r.Blue, 1) << r.Smoothing;
    eff_->Stop();
  }
}

TEST_F(TransitionsPanZoomTest, WideWindowIsFittedOverTheBackground) {
  view_->SetBackground(clYellow);
  Begin(TRect(-50, 0, 250, 100), TRect(-50, 0, 250, 100));
  Frame(0);
  const std::array<int, 3> yellow{0, 255, 255}, red{0, 0, 255}, blue{255, 0, 0};
  EXPECT_EQ(F(50, 5), yellow);   // above the centred picture
  EXPECT_EQ(F(50, 95), yellow);  // below it
  EXPECT_EQ(F(10, 50), red);
  EXPECT_EQ(F(90, 50), blue);
}

TEST_F(TransitionsPanZoomTest, RunEndsOnItsLastFrameAndWithoutSourceDrawsNothing) {
  EventLog log;
  Listen(log);
  Begin(TRect(0, 0, 100, 100), TRect(100, 0, 200, 100));
  eff_->Duration = 200;
  eff_->Run(true);
  AdvanceTime(220);
  EXPECT_FALSE(eff_->Running);
  for (int32_t step : log.Paints) EXPECT_LT(step, 1024);  // no target copy
  Begin(TRect(0, 0, 100, 100), TRect(100, 0, 200, 100));
  eff_->PanZoomSource = nullptr;
  FillFlat(eff_->CurrentFrame.get(), 1, 2, 3);
  Frame(0);
  Frame(512);
  EXPECT_EQ(F(50, 50), (std::array<int, 3>{1, 2, 3}));
}

TEST_F(TransitionsTest, BarsAndSweepsAtChosenPercentages) {
  // Bars from both sides at 50 %: 2-pixel bars in 4-pixel slots, half of each slot's width from
  // alternating ends.
  Start(pxttBarsFromBothSides, 100, 60);
  Frame(0);
  Frame(512);
  for (int32_t y = 0; y < 60; ++y) {
    const bool fromRight = (y / 2) % 2 == 0;
    EXPECT_EQ(F(10, y), fromRight ? S(10, y) : T(10, y)) << y;
    EXPECT_EQ(F(90, y), fromRight ? T(90, y) : S(90, y)) << y;
  }
  eff_->Stop();
  // The twelve wide bars are complete at 97 % (step 993), not at 95 % (step 973). The bars are
  // size / 12 + 1 thick, so on some sizes the twelfth slot lies wholly outside the frame and the
  // frame completes early whenever the random order draws that slot last: 160 x 140 keeps all
  // twelve slots visible both ways.
  for (TPXTransitionType t : {pxttRectanglesFromTheLeft, pxttRectanglesFromTheBottom}) {
    Start(t, 160, 140);
    Frame(0);
    Frame(973);
    EXPECT_FALSE(SamePixels(eff_->CurrentFrame.get(), eff_->TargetShot.get()));
    Frame(993);
    EXPECT_TRUE(SamePixels(eff_->CurrentFrame.get(), eff_->TargetShot.get()));
    eff_->Stop();
  }
  // A two-phase word sweep in its second half: black, with the target's fan growing clockwise
  // from straight up (half a turn at 75 %).
  const std::array<int, 3> black{0, 0, 0};
  Start(pxttWordFullSweep, 160, 120);
  Frame(0);
  Frame(768);
  EXPECT_EQ(F(3, 116), black);
  EXPECT_EQ(F(3, 3), black);
  EXPECT_EQ(F(156, 60), T(156, 60));
  EXPECT_EQ(F(156, 116), T(156, 116));
}

// No drawer leaves a clip region selected on the frame (later frames would be clipped by it).
TEST_F(TransitionsTest, DrawersLeaveNoClipOnTheFrame) {
  Start(pxttCrossDissolve, 64, 48);
  TCanvas* c = eff_->CurrentFrame->Canvas();
  HRGN probe = CreateRectRgn(0, 0, 1, 1);
  for (int t = 31; t <= 249; ++t) {
    if ((t >= 186 && t <= 189) || (t >= 215 && t <= 222) || (t >= 237 && t <= 240)) continue;
    DrawTransitionFrame(TPXTransitionType(t), c, eff_->SourceShot.get(), eff_->TargetShot.get(), TRect(0, 0, 64, 48),
                        512);
    EXPECT_EQ(GetClipRgn(c->Handle(), probe), 0) << "type " << t;
  }
  DeleteObject(probe);
}

// ---------------------------------------------------------------------------------------------
// Words, random explosions and the seed guard.

namespace {
// The word parameters reset to their defaults, with Text.
TPXWordTransitionParams* WordParamsWith(const std::string& Text) {
  auto& params = GlobalSettingsInstance()->FWordTransitionParams;
  params = std::make_unique<TPXWordTransitionParams>();
  params->Text = Text;
  return params.get();
}
// The smallest step whose rounded percentage is p.
int32_t StepOf(int32_t p) {
  int32_t s = 0;
  while (pxtrans::Nearest(s / 1024.0 * 100) < p) ++s;
  return s;
}
// Pixels of H's bounding box inside H.
size_t RegionArea(HRGN H) {
  TRect box;
  GetRgnBox(H, &box);
  size_t n = 0;
  for (int32_t y = box.Top; y < box.Bottom; ++y)
    for (int32_t x = box.Left; x < box.Right; ++x) n += PtInRegion(H, x, y) != 0;
  return n;
}
}  // namespace

class TransitionsWordTest : public TransitionsTest {
 protected:
  void TearDown() override {
    GlobalSettingsInstance()->FWordTransitionParams.reset();
    TransitionsTest::TearDown();
  }
  // Type drawn at percentage p straight onto a copy of the source.
  void DrawAt(TPXTransitionType Type, int32_t p) {
    TCanvas* c = eff_->CurrentFrame->Canvas();
    BitBlt(c->Handle(), 0, 0, eff_->FrameWidth, eff_->FrameHeight, eff_->SourceShot->Canvas()->Handle(), 0, 0,
           SRCCOPY);
    DrawTransitionFrame(Type, c, eff_->SourceShot.get(), eff_->TargetShot.get(),
                        TRect(0, 0, eff_->FrameWidth, eff_->FrameHeight), StepOf(p));
  }
  std::vector<bool> Mask() { return TargetMask(eff_->CurrentFrame.get(), eff_->TargetShot.get()); }
};

TEST_F(TransitionsWordTest, DefaultWordIsBold) {
  auto* params = WordParamsWith("");
  EXPECT_EQ(params->Style, 1);  // bold
  const TRect r(0, 0, 400, 300);
  HRGN bold = CreateWordRegion(r, 50, 0, 100, true, false);
  params->Style = 0;
  HRGN regular = CreateWordRegion(r, 50, 0, 100, true, false);
  ASSERT_NE(bold, nullptr);
  ASSERT_NE(regular, nullptr);
  EXPECT_GT(RegionArea(bold), RegionArea(regular) * 11 / 10);
  DeleteObject(bold);
  DeleteObject(regular);
}

TEST_F(TransitionsWordTest, RandomWordShowsItsLettersInTurn) {
  Start(pxttRandomWord, 240, 180);
  // Three letters over 0..50 %: trunc(p / 50 * 3) picks the letter, the last one stays.
  const struct {
    int32_t Percent;
    const char* Letter;
  } rows[] = {{1, "A"}, {16, "A"}, {17, "B"}, {33, "B"}, {34, "C"}, {60, "C"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Percent);
    WordParamsWith(r.Letter);
    DrawAt(pxttRandomWord, r.Percent);
    const auto letter = Mask();
    WordParamsWith("ABC");
    DrawAt(pxttRandomWord, r.Percent);
    EXPECT_EQ(Mask(), letter);
    EXPECT_NE(std::count(letter.begin(), letter.end(), true), 0);
  }
}

TEST_F(TransitionsWordTest, QuotedWordIsShownWhole) {
  const TRect r(0, 0, 400, 200);
  for (int32_t p : {0, 20, 45, 90}) {
    WordParamsWith("AB");
    HRGN whole = CreateWordRegion(r, p, 0, 50, true, true);
    WordParamsWith("\"AB\"");
    HRGN quoted = CreateWordRegion(r, p, 0, 50, false, true);
    WordParamsWith("AB");
    HRGN letter = CreateWordRegion(r, p, 0, 50, false, true);
    ASSERT_NE(quoted, nullptr);
    EXPECT_TRUE(EqualRgn(quoted, whole)) << p;
    EXPECT_FALSE(EqualRgn(quoted, letter)) << p;
    for (HRGN h : {whole, quoted, letter}) DeleteObject(h);
  }
}

TEST_F(TransitionsWordTest, RandomBoxesWithWordCoverAllAroundTheWordAt60) {
  WordParamsWith("A");
  Start(pxttRandomBoxesWithWord, 200, 150);
  DrawAt(pxttRandomBoxesWithWord, 60);
  HRGN word = CreateWordRegion(TRect(MulDiv(200, 5, 100), MulDiv(150, 5, 100), MulDiv(200, 95, 100), MulDiv(150, 95, 100)), 60, 0, 100, true, true);
  ASSERT_NE(word, nullptr);
  size_t inside = 0;
  for (int32_t y = 0; y < 150; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      const bool in = PtInRegion(word, x, y) != 0;
      inside += in;
      ASSERT_EQ(F(x, y), in ? S(x, y) : T(x, y)) << x << "," << y;
    }
  EXPECT_GT(inside, 1000u);
  DeleteObject(word);
}

TEST_F(TransitionsWordTest, RandomExplosionsTurnHalfAroundFromOnePercentToTheNext) {
  Start(pxttRandomExplosions, 180, 180);
  // The drawer's boxes: the run's seed picks each grid cell with chance p; the explosion is
  // drawn upright at odd percentages and turned by 180 degrees at even ones.
  auto expected = [&](int32_t p, int32_t Angle) {
    const uint32_t saved = RandSeed;
    RandSeed = pxtrans::RunSeed(eff_->TargetShot.get());
    const int32_t b = 180 / 18 + 1, e = std::max(1, int32_t(b * 0.5));
    HRGN all = CreateRectRgn(0, 0, 0, 0);
    for (int32_t x = e; x - e < 180; x += 2 * e)
      for (int32_t y = e; y - e < 180; y += 2 * e)
        if (Random(100) < p) {
          HRGN one = CreateShapeRegionInRect(TPXShape(37), TRect(x - b, y - b, x + b, y + b), 2, Angle, false);
          CombineRgn(all, all, one, RGN_OR);
          DeleteObject(one);
        }
    RandSeed = saved;
    std::vector<bool> m;
    for (int32_t y = 0; y < 180; ++y)
      for (int32_t x = 0; x < 180; ++x) m.push_back(PtInRegion(all, x, y) != 0);
    DeleteObject(all);
    return m;
  };
  for (int32_t p : {40, 41}) {
    SCOPED_TRACE(p);
    DrawAt(pxttRandomExplosions, p);
    const int32_t angle = p % 2 == 0 ? 180 : 0;
    EXPECT_EQ(Mask(), expected(p, angle));
    EXPECT_NE(Mask(), expected(p, 180 - angle));
  }
}

TEST_F(TransitionsTest, SeedGuardRestoresTheSeedWhenADrawerRaises) {
  RandSeed = 777;
  try {
    pxtrans::TSeedGuard seed(42);
    Random(100);
    throw EPXException("interrupted");
  } catch (const EPXException&) {
  }
  EXPECT_EQ(RandSeed, 777u);
}

// Pan-zoom without an image view as owner fills around the fitted window with BackgroundColor.
TEST_F(TransitionsTest, PanZoomWithoutImageViewUsesBackgroundColor) {
  auto source = TPXBitmap::CreateAllocated(200, 100, px24RGB);
  source->Fill(static_cast<double>(clBlue));
  TPXTransitionEffects e(nullptr);
  e.Transition = pxttPanZoom;
  e.PanZoomSource = source.get();
  e.PanZoomStart = e.PanZoomEnd = TRect(-50, 0, 250, 100);
  e.BackgroundColor = clLime;
  e.Prepare(100, 100);
  e.FFirstFrame = true;
  e.DrawFrame(nullptr, false);
  const std::array<int, 3> lime{0, 255, 0}, blue{255, 0, 0};
  EXPECT_EQ(Px(e.CurrentFrame.get(), 50, 5), lime);
  EXPECT_EQ(Px(e.CurrentFrame.get(), 50, 95), lime);
  EXPECT_EQ(Px(e.CurrentFrame.get(), 50, 50), blue);
}

// A window travelling left never shows a left edge right of one already shown, even when a later
// frame's step goes back.
TEST_F(TransitionsPanZoomTest, WindowMovingLeftNeverMovesBack) {
  Begin(TRect(100, 0, 200, 100), TRect(0, 0, 100, 100));
  auto redColumns = [&] {
    int32_t n = 0;
    for (int32_t x = 0; x < 100; ++x) n += F(x, 50) == std::array<int, 3>{0, 0, 255};
    return n;
  };
  Frame(0);
  EXPECT_EQ(redColumns(), 0);
  Frame(600);  // left edge trunc(100 - 58.6) = 41
  EXPECT_EQ(redColumns(), 59);
  Frame(300);  // would be 70: the edge stays at 41
  EXPECT_EQ(redColumns(), 59);
  Frame(1024);
  EXPECT_EQ(redColumns(), 100);
}
