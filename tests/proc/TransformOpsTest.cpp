// The component's resampling and rotating operations: undo entries and events, the sizes of the
// rotating crops, and exact turns against ImageMagick and netpbm.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/pxxBitmaps.h"
#include "proc/pixoranproc.h"
#include "proc/pixoranproc_resample.h"
#include "tests/common/TestSupport.h"
#include "tests/proc/ProcFakeHost.h"
#include "tests/proc/ProcOracle.h"
#include "tests/proc/ResampleTestSupport.h"

namespace {

// Runs the resampling, rotating and cropping calls of a TPixoranProc on seeded random pictures and
// checks the pixels, sizes, undo entries and finish events that result. Proc ties the component to
// the bitmap it changes in place, with undo kept in memory. Because the bitmap is changed in
// place, a test first copies it and compares later with that copy, with a direct filter call or
// with an external tool's output. The event handlers hold the address of their Proc, so an
// instance must stay where it was built.
struct Proc {
  TPixoranProc P{nullptr};
  TPXBitmap B;
  int Finished = 0;
  int Hundreds = 0;
  Proc(int w, int h, TPXPixelFormat f, uint32_t seed = 1) {
    B.Allocate(w, h, f);
    RsFillRandom(&B, seed);
    P.SetAttachedBitmap(&B);
    P.SetAutoUndo(true);
    P.SetUndoLimit(5);
    P.SetUndoLocation(pxMemory);
    P.SetOnFinishWork(TNotifyEvent([this](TObject*) { ++Finished; }));
    // The comparison adds 1 for a report of exactly 100 and 0 for others, so this counts completed
    // progress runs.
    P.SetOnProgress(TPXProgressEvent([this](TObject*, int32_t v) { Hundreds += v == 100; }));
  }
  // Gives caption and code of the entry at the highest index as "caption/code". Index 0 is the
  // newest entry, so this is the oldest one, and it names the latest operation only while the
  // store holds a single entry. With an empty store the index is -1 and the result is "/0".
  std::string Caption() {
    TPXUndoSource s;
    int32_t code, item;
    std::string caption;
    P.GetUndoInfo(P.UndoCount() - 1, s, code, caption, item);
    return caption + "/" + std::to_string(code);
  }
};

void Fill(TPXBitmap* b, TRGB c) {
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) b->SetPixel24(x, y, c);
}

int CountColour(TPXBitmap* b, TRGB c) {
  int n = 0;
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) n += b->GetPixelRGB(x, y) == c;
  return n;
}

// ---------------------------------------------------------------------------------------------
// Resample and ResampleTo

TEST(TransformOps, ResampleStoresOneEntryAndFinishesTwice) {
  Proc t(40, 30, px24RGB);
  auto original = TPXBitmap::CreateCopy(&t.B);
  t.P.Resample(40, 30, rfTriangle, false);  // the current size as numbers
  EXPECT_EQ(t.P.UndoCount(), 0);
  EXPECT_EQ(t.Finished, 0);

  t.P.Resample(0, 0, rfTriangle, false);  // resolves to the current size after the test
  EXPECT_EQ(t.P.UndoCount(), 1);
  EXPECT_EQ(t.Caption(), "Resize Image/82");
  EXPECT_TRUE(SamePixels(&t.B, original.get()));
  // The call before this one fired no event, so both finish events come from a single Resample,
  // which still stored just one entry.
  EXPECT_EQ(t.Finished, 2);
  EXPECT_EQ(t.Hundreds, 2);

  // Both sides negative name no size: nothing stored, nothing changed.
  t.P.Resample(-1, -1, rfTriangle, false);
  t.P.Resample(-5, -7, rfTriangle, false);
  EXPECT_EQ(t.P.UndoCount(), 1);
  EXPECT_TRUE(SamePixels(&t.B, original.get()));

  // One negative side is worked out from the picture's ratio: 20 * 30 / 40 = 15, the height
  // allocated for the reference below.
  t.P.Resample(20, -1, rfLanczos3, false);
  auto expect = std::make_unique<TPXBitmap>();
  expect->Allocate(20, 15, px24RGB);
  // The reference comes from the filter itself, run on the untouched copy without progress or
  // sender, so the component must add nothing to the pixels.
  ResampleWithAlpha(original.get(), expect.get(), rfLanczos3, TPXProgressEvent(), nullptr);
  EXPECT_TRUE(SamePixels(&t.B, expect.get()));
  t.P.Undo(true);
  EXPECT_TRUE(SamePixels(&t.B, original.get()));
}

TEST(TransformOps, ResampleToFillsTheDestinationOnly) {
  Proc t(40, 30, px24RGB);
  // A constant alpha stays constant under interpolation, so after scaling it must still read 77 at
  // the pixel tested below.
  t.B.GetAlphaChannel()->Fill(77);
  auto original = TPXBitmap::CreateCopy(&t.B);
  TPXBitmap dest;
  // The last argument keeps the ratio inside the 100 x 100 box. The smaller of 100 / 40 = 2.5 and
  // 100 / 30 = 3.33 wins, which gives 100 x 75.
  t.P.ResampleTo(&dest, 100, 100, rfBilinear, true);
  EXPECT_EQ(dest.Width(), 100);
  EXPECT_EQ(dest.Height(), 75);
  EXPECT_EQ(dest.AlphaChannel()->GetPixel8(50, 40), 77);
  EXPECT_TRUE(SamePixels(&t.B, original.get()));
  EXPECT_EQ(t.P.UndoCount(), 0);
  // Writing to a separate bitmap fires one finish event, where Resample on the attached picture
  // fires two.
  EXPECT_EQ(t.Finished, 1);

  // A 1-bit picture with a kernel filter comes back as grey px24RGB; with a projection 1-bit.
  Proc m(16, 8, px1g);
  m.P.ResampleTo(&dest, 8, 4, rfTriangle, false);
  EXPECT_EQ(dest.PixelFormat(), px24RGB);
  m.P.ResampleTo(&dest, 8, 4, rfProjectBW, false);
  EXPECT_EQ(dest.PixelFormat(), px1g);
  // The picture as its own destination.
  m.P.ResampleTo(&m.B, 4, 2, rfNone, false);
  EXPECT_EQ(m.B.Width(), 4);
}

// ---------------------------------------------------------------------------------------------
// Rotate

TEST(TransformOps, RotateTurnsExactlyAndCaptionsTheAngle) {
  Proc t(5, 3, px24RGB);
  auto src = TPXBitmap::CreateCopy(&t.B);
  t.P.Rotate(90, 1);
  ASSERT_EQ(t.B.Width(), 3);
  ASSERT_EQ(t.B.Height(), 5);
  // A positive angle turns counter-clockwise: the source's top right pixel (4, 0) lands on (0, 0)
  // and its top left pixel (0, 0) on (0, 4).
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(t.B.GetPixelRGB(x, y), src->GetPixelRGB(5 - 1 - y, x));
  // The caption shows the angle with its sign reversed.
  EXPECT_EQ(t.Caption(), "Rotate -90\u00B0/84");
  EXPECT_EQ(t.Finished, 1);

  auto turned = TPXBitmap::CreateCopy(&t.B);
  t.P.Rotate(360, 1);
  EXPECT_TRUE(SamePixels(&t.B, turned.get()));
  t.P.Rotate(360, 0);
  EXPECT_TRUE(SamePixels(&t.B, turned.get()));

  // The counts are read again here, so the check does not depend on whether the full turns above
  // stored entries or fired events. A zero angle must add neither.
  const int entries = t.P.UndoCount(), finished = t.Finished;
  t.P.Rotate(0, 1);
  EXPECT_EQ(t.P.UndoCount(), entries);
  EXPECT_EQ(t.Finished, finished);

  // Captions negate the angle, bring it within one turn and drop the fraction. 200 becomes -200 +
  // 360 = 160, and -725.5 becomes 725.5 - 720 = 5.5, shown as 5.
  for (auto [angle, caption] : std::vector<std::pair<double, std::string>>{
           {30, "Rotate -30\u00B0/84"}, {-30, "Rotate 30\u00B0/84"}, {200, "Rotate 160\u00B0/84"}, {-725.5, "Rotate 5\u00B0/84"}}) {
    // A new Proc for each angle keeps the store at one entry, which Caption needs to report this
    // turn.
    Proc r(6, 4, px24RGB);
    r.P.Rotate(angle, 0);
    EXPECT_EQ(r.Caption(), caption);
  }
}

TEST(TransformOps, RotateFillsWithTheBackgroundAndTakesHighModesAsBicubic) {
  Proc t(30, 20, px24RGB);
  Fill(&t.B, TRGB{9, 9, 9});
  t.P.SetBackground(0x0000FF);  // red
  t.P.Rotate(30, 0);
  // A 30 degree turn enlarges the canvas, and its corner lies outside the turned picture, so it
  // shows the fill. TRGB lists blue first, while the colour number holds red in its lowest byte.
  EXPECT_EQ(t.B.GetPixelRGB(0, 0), (TRGB{0, 0, 255}));
  // The colour passed here takes precedence over the background set above, which stays red.
  t.P.Rotate(30, 0, 0xFF0000);  // blue given
  EXPECT_EQ(t.B.GetPixelRGB(0, 0), (TRGB{255, 0, 0}));

  // Equal size and seed give both pictures the same pixels, so a difference after the turns could
  // only come from the mode.
  Proc a(17, 11, px24RGB, 3), b(17, 11, px24RGB, 3);
  a.P.Rotate(30, 3);
  b.P.Rotate(30, 9);
  EXPECT_TRUE(SamePixels(&a.B, &b.B));
}

TEST(TransformOps, ExactTurnsAgreeWithImageMagickAndPamflip) {
  const bool magick = ToolExists(kProcConvert), netpbm = ToolExists(kProcPamflip);
  if (!magick && !netpbm) GTEST_SKIP() << "neither ImageMagick nor netpbm";
  TestTempDir dir;
  if (magick) {
    // ImageMagick turns clockwise.
    for (auto [angle, mode, arg] : std::vector<std::tuple<double, int, std::string>>{
             {90, 1, "-90"}, {-90, 0, "90"}, {180, 2, "180"}, {270, 3, "90"}}) {
      SCOPED_TRACE(angle);
      Proc t(7, 4, px24RGB, 5);
      // Written before the turn, because Rotate changes t.B in place and the tool needs the
      // unturned picture.
      WritePnm(&t.B, dir.File("in.ppm"));
      // Each angle is paired with another mode, as multiples of 90 degrees must be exact whatever
      // the mode.
      t.P.Rotate(angle, mode);
      ASSERT_EQ(RunTool({kProcConvert, dir.File("in.ppm"), "-rotate", arg, dir.File("out.ppm")}, dir.File("log")), 0);
      auto oracle = ReadPnm(dir.File("out.ppm"));
      ASSERT_TRUE(oracle);
      EXPECT_TRUE(SamePixels(&t.B, oracle.get()));
    }
  }
  if (netpbm) {
    for (auto [angle, arg] : std::vector<std::pair<double, std::string>>{{90, "-ccw"}, {-90, "-cw"}, {180, "-r180"}}) {
      SCOPED_TRACE(angle);
      // Thirteen 1-bit pixels fill one byte and five bits of the next, so the turn has to cope
      // with a partly used byte in each row.
      Proc t(13, 5, px1g, 6);
      WritePnm(&t.B, dir.File("in.pbm"));
      t.P.Rotate(angle, 1);
      // pamflip writes its picture to standard output, so the captured output is itself the file
      // to compare. For ImageMagick above, the captured output is only a log.
      ASSERT_EQ(RunTool({kProcPamflip, arg, dir.File("in.pbm")}, dir.File("out.pbm")), 0);
      auto oracle = ReadPnm(dir.File("out.pbm"));
      ASSERT_TRUE(oracle);
      EXPECT_TRUE(SamePixels(&t.B, oracle.get()));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// RotateAndCrop and CropRotated

TEST(TransformOps, RotateAndCropSizesAndOneEntry) {
  struct Case {
    int W, H;
    double Angle;
    // Expected sides are truncated. A 100 x 100 picture at 45 degrees keeps 100 / 1.414 = 70.7, so
    // 70. A 200 x 100 picture at 30 degrees keeps 50 / sin 30 = 100 by 50 / cos 30 = 57.7, so 57.
    int NewW, NewH;
  } cases[] = {{100, 100, 45, 70, 70}, {200, 100, 30, 100, 57}, {120, 80, 0, 120, 80}, {120, 80, 180, 120, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Angle);
    Proc t(c.W, c.H, px24RGB);
    // The ratio of 1 does not shape a pxrcLargest crop: the 200 x 100 case comes out as 100 x 57,
    // not as a square.
    t.P.RotateAndCrop(pxaaShear, pxrcLargest, TPXRotationAngle(c.Angle), TPXAspectRatio(1));
    EXPECT_EQ(t.B.Width(), c.NewW);
    EXPECT_EQ(t.B.Height(), c.NewH);
    // An entry is stored even for 0 degrees, unlike Rotate, which stores nothing for a zero angle.
    EXPECT_EQ(t.P.UndoCount(), 1);
  }
  Proc t(200, 100, px24RGB);
  auto original = TPXBitmap::CreateCopy(&t.B);
  t.P.RotateAndCrop(pxaaBilinear, pxrcLargest, TPXRotationAngle(30), TPXAspectRatio(1));
  EXPECT_EQ(t.Caption(), "Rotate and Crop -30\u00B0/85");
  // A single undo must take back the turn and the crop together.
  t.P.Undo(true);
  EXPECT_TRUE(SamePixels(&t.B, original.get()));
}

// Whatever the angle, the kept rectangle lies inside the turned picture: no background shows.
TEST(TransformOps, RotateAndCropKeepsNoBackground) {
  const TRGB magenta{255, 0, 255};
  for (auto [w, h] : {std::pair{200, 100}, std::pair{100, 200}, std::pair{64, 60}, std::pair{300, 20}})
    for (double angle : {10.0, 30.0, 44.0, 60.0, 100.0, -150.0, 170.5})
      for (TPXRotateCropMethod method : {pxrcLargest, pxrcKeepAspect}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " by " << angle << " method " << int(method));
        Proc t(w, h, px24RGB);
        // The picture holds one grey only, so a magenta pixel in the result can only be
        // background.
        Fill(&t.B, TRGB{9, 9, 9});
        t.P.SetBackground(0xFF00FF);
        t.P.RotateAndCrop(pxaaNone, method, TPXRotationAngle(angle), TPXAspectRatio(1));
        EXPECT_GE(t.B.Width(), 1);
        EXPECT_GE(t.B.Height(), 1);
        EXPECT_EQ(CountColour(&t.B, magenta), 0);
        if (method == pxrcKeepAspect) {
          // The picture's ratio, up to the truncation of each side.
          const double W = t.B.Width(), H = t.B.Height();
          // Before truncation the sides lay between W and W + 1 and between H and H + 1, which
          // bounds the ratio from both ends. Sides of 107 and 53, for example, allow 1.98 to 2.04,
          // which takes in the 2 of a 200 x 100 picture.
          EXPECT_LE(W / (H + 1), double(w) / h);
          EXPECT_GE((W + 1) / H, double(w) / h);
        }
      }
}

TEST(TransformOps, CropRotatedStraightensTheTurnedRectangle) {
  Proc t(40, 30, px24RGB);
  auto original = TPXBitmap::CreateCopy(&t.B);
  // Right and bottom are inclusive, so 0 to 39 and 0 to 29 cover the whole picture. The crop
  // changes no pixel but still returns true and stores an entry.
  EXPECT_TRUE(t.P.CropRotated(TRect(0, 0, 39, 29), pxaaShear, TPXRotationAngle(0)));
  EXPECT_TRUE(SamePixels(&t.B, original.get()));
  EXPECT_FALSE(t.B.HasAlphaChannel());
  EXPECT_EQ(t.Caption(), "Crop Image/38");

  // A quarter turn: the turned rectangle's content, turned back.
  t.P.CropRotated(TRect(10, 10, 29, 19), pxaaNone, TPXRotationAngle(90));
  ASSERT_EQ(t.B.Width(), 20);
  ASSERT_EQ(t.B.Height(), 10);
  // The 20 x 10 rectangle turns about its centre (20, 15) and then covers columns 15 to 24 and
  // rows 5 to 24. Its top left pixel is read from (15, 24), and moving right in the result moves
  // up in the source.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(t.B.GetPixelRGB(x, y), original->GetPixelRGB(15 + y, 24 - x)) << x << "," << y;
  // The turned rectangle lies wholly inside the picture, so no alpha channel is needed.
  EXPECT_FALSE(t.B.HasAlphaChannel());

  // Area outside the picture comes out transparent.
  Proc o(20, 20, px24RGB);
  auto before = TPXBitmap::CreateCopy(&o.B);
  o.P.CropRotated(TRect(-5, -5, 4, 4), pxaaNone, TPXRotationAngle(0));
  ASSERT_EQ(o.B.Width(), 10);
  ASSERT_TRUE(o.B.HasAlphaChannel());
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      // The rectangle starts at -5, so the picture's pixel (0, 0) lands on (5, 5) and the first
      // five rows and columns have no source.
      const bool inside = x >= 5 && y >= 5;
      EXPECT_EQ(o.B.GetAlpha(x, y), inside ? 255 : 0);
      // Colours are compared only where a source pixel exists; nothing is required of those under
      // zero alpha.
      if (inside) {
        EXPECT_EQ(o.B.GetPixelRGB(x, y), before->GetPixelRGB(x - 5, y - 5));
      }
    }
}

// ---------------------------------------------------------------------------------------------
// Bad input

TEST(TransformOps, BadInputRaisesOrChangesNothing) {
  // Each operation takes the component as a parameter, so the same calls run against the three
  // kinds of unusable target below.
  const std::vector<std::function<void(TPixoranProc&)>> ops = {
      [](TPixoranProc& p) { p.Resample(10, 10, rfTriangle, false); },
      [](TPixoranProc& p) {
        TPXBitmap d;
        p.ResampleTo(&d, 10, 10, rfTriangle, false);
      },
      [](TPixoranProc& p) { p.Rotate(30, 1); },
      [](TPixoranProc& p) { p.RotateAndCrop(pxaaShear, pxrcLargest, TPXRotationAngle(30), TPXAspectRatio(1)); },
      [](TPixoranProc& p) { p.CropRotated(TRect(0, 0, 3, 3), pxaaShear, TPXRotationAngle(30)); },
  };
  TFakeHost host;
  host.AddLayer(8, 8, px24RGB, false);  // not an image layer
  TPixoranProc onHost(nullptr);
  onHost.SetAttachedPixoran(&host);
  onHost.SetAutoUndo(true);
  TPixoranProc alone(nullptr);
  // Attaching null explicitly makes the operations raise, while the component further down, which
  // never had anything attached, does nothing quietly.
  alone.SetAttachedBitmap(nullptr);
  for (const auto& op : ops) {
    EXPECT_EQ(MessageOf<EPXException>([&] { op(onHost); }), "Active layer does not contain bitmap");
    EXPECT_EQ(MessageOf<EPXException>([&] { op(alone); }), "Active layer does not contain bitmap");
  }
  EXPECT_EQ(onHost.UndoCount(), 0);

  // An empty picture: nothing happens, nothing is raised.
  TPixoranProc empty(nullptr);
  empty.SetAutoUndo(true);
  // MessageOf returns this fixed text when the call raises nothing, so the comparison also shows
  // the text of an unexpected exception.
  for (const auto& op : ops) EXPECT_EQ(MessageOf<Exception>([&] { op(empty); }), "(no exception)");
  EXPECT_EQ(empty.UndoCount(), 0);

  // Rectangles that are empty or outside the picture, and unusable angles.
  Proc t(10, 10, px24RGB);
  auto original = TPXBitmap::CreateCopy(&t.B);
  // Edges are inclusive, so a right edge of 4 with a left edge of 5 is zero pixels wide. The next
  // two rectangles have a size but lie beyond the right and left sides of the 10 x 10 picture.
  EXPECT_FALSE(t.P.CropRotated(TRect(5, 5, 4, 4), pxaaShear, TPXRotationAngle(10)));
  EXPECT_FALSE(t.P.CropRotated(TRect(20, 20, 30, 30), pxaaShear, TPXRotationAngle(10)));
  EXPECT_FALSE(t.P.CropRotated(TRect(-30, 0, -20, 5), pxaaShear, TPXRotationAngle(10)));
  // NaN compares false with every bound, so a plain range test on the angle would not notice it.
  t.P.Rotate(std::numeric_limits<double>::quiet_NaN(), 1);
  t.P.RotateAndCrop(pxaaShear, pxrcLargest, TPXRotationAngle(std::numeric_limits<double>::infinity()),
                    TPXAspectRatio(1));
  EXPECT_EQ(t.P.UndoCount(), 0);
  EXPECT_TRUE(SamePixels(&t.B, original.get()));
}

}  // namespace
