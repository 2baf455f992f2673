// Transitions: every type drawn as a run draws it (first frame from the source, later frames
// accumulating), the engine on the test clock, the hand-computed frames, the region builder and
// the display tables.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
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
void FillFlat(TBitmap* B, uint8_t b, uint8_t g, uint8_t r) {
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
TEST_F(TransitionsTest, PixelEffectsMatchNumpy) {
  ASSERT_TRUE(ToolExists("/usr/bin/python3"));
  TestTempDir dir;
  const int32_t W = 37, H = 23;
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
