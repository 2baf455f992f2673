// Rotation: exact turns against Pillow, ImageMagick and pamflip, the three-shear sizes, the
// sense of rotation in every family, new areas, palettes, interpolation against a plain
// double-precision reading of the formulas, bands and progress, bad input.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>

#include "core/hypxutils.h"
#include "core/pxicc.h"
#include "core/pxkernels_rotate.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "tests/common/TestSupport.h"
#include "tests/proc/ProcOracle.h"
#include "tests/proc/ProcTestSupport.h"
#include "tests/proc/ResampleTestSupport.h"

namespace {

// A smooth picture (interpolation differences stay small): channel c of (x, y).
std::unique_ptr<TPXBitmap> Gradient(int w, int h, TPXPixelFormat f) {
  // The sine product stays within 100 of 128, so the bytes lie between 28 and 228 and the cast
  // cannot wrap. The channel number shifts the phase, so the three channels of a 24-bit picture
  // differ.
  auto b = std::make_unique<TPXBitmap>();
  // A non-fatal check, because googletest's fatal ASSERT macros need a function that returns void.
  EXPECT_TRUE(b->Allocate(w, h, f));
  const int n = f == px24RGB ? 3 : 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < n; ++c)
        b->Scanline(y)[n * x + c] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.21 + c) * std::cos(y * 0.17 - c));
  return b;
}

// Entry i becomes (i, 255 - i, 7), so no two entries share a colour and a shifted or lost palette
// shows. Entry 200, which NewAreasAndPalettes reads back, is (200, 55, 7).
void SetPalette(TPXBitmap* b) {
  for (int i = 0; i < 256; ++i) b->SetPaletteColor(i, TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7});
}

using TRotation = std::function<void(TPXBitmap*)>;

// --- oracles -------------------------------------------------------------------------------------

std::unique_ptr<TPXBitmap> PillowTranspose(TPXBitmap* src, const char* op, TestTempDir& dir) {
  // The picture goes to Pillow and back as PPM files. The getattr line copes with both places
  // where Pillow keeps its constants: Image.Transpose in newer releases, Image itself in older
  // ones. A failing script gives nullptr, which the caller reports under the case name.
  const std::string in = dir.File("p_in.ppm"), out = dir.File("p_out.ppm");
  WritePnm(src, in);
  const std::string script = std::string("import sys\nfrom PIL import Image\nT = getattr(Image, 'Transpose', Image)\n") +
                             "Image.open(sys.argv[1]).transpose(T." + op + ").save(sys.argv[2])\n";
  if (RunTool({kProcPython, "-c", script, in, out}, dir.File("p_log")) != 0) return nullptr;
  return ReadPnm(out);
}

// ImageMagick counts positive degrees clockwise, the opposite of the routines under test, so the
// case table pairs a turn by 90 here with "-90" there. The extension decides which PNM kind is
// written: grey for px8g, colour for the rest.
std::unique_ptr<TPXBitmap> MagickRotate(TPXBitmap* src, const char* degrees, TestTempDir& dir) {
  const std::string ext = src->PixelFormat() == px8g ? "pgm" : "ppm";
  const std::string in = dir.File("m_in." + ext), out = dir.File("m_out." + ext);
  WritePnm(src, in);
  if (RunTool({kProcConvert, in, "-rotate", degrees, out}, dir.File("m_log")) != 0) return nullptr;
  return ReadPnm(out);
}

// pamflip writes its picture to standard output, so the second argument of RunTool, a log file for
// the other two tools, is the result picture here. 1-bit sources travel as PBM.
std::unique_ptr<TPXBitmap> Pamflip(TPXBitmap* src, const char* op, TestTempDir& dir) {
  const std::string ext = src->PixelFormat() == px1g ? "pbm" : src->PixelFormat() == px8g ? "pgm" : "ppm";
  const std::string in = dir.File("f_in." + ext), out = dir.File("f_out." + ext);
  WritePnm(src, in);
  if (RunTool({kProcPamflip, op, in}, out) != 0) return nullptr;
  return ReadPnm(out);
}

// Quarter and half turns move pixels without mixing them, so the comparison is exact. Angles
// beyond one turn are in the table to show the reduction: 450 is 360 + 90, and -630 is 90 - 720,
// so both must equal a plain counter-clockwise quarter turn.
TEST(Rotate, ExactTurnsAgreeWithPillowImageMagickAndPamflip) {
  if (!ToolExists(kProcConvert) || !ToolExists(kProcPamflip) || !ToolExists(kProcPython))
    GTEST_SKIP() << "no ImageMagick, netpbm or python3";
  TestTempDir dir;
  TPXProgressRecord none;
  enum Oracle { kPillow, kMagick, kPamflip };
  struct Case {
    const char* name;
    TPXPixelFormat format;
    TRotation rotate;
    Oracle oracle;
    const char* op;  // Pillow transpose, ImageMagick degrees (clockwise) or pamflip switch
  };
  // Angles in the lambdas are counter-clockwise, while op uses the tool's own sense. Pillow's
  // ROTATE_90 is counter-clockwise, so it matches both 90 and -270; pamflip's -cw matches -90 and
  // 270.
  const Case cases[] = {
      {"shear 90", px24RGB, [](TPXBitmap* b) { RotateByShear(b, 90, true, TRGB{}); }, kPillow, "ROTATE_90"},
      {"shear 450", px24RGB, [](TPXBitmap* b) { RotateByShear(b, 450, true, TRGB{}); }, kPillow, "ROTATE_90"},
      {"shear -90", px24RGB, [](TPXBitmap* b) { RotateByShear(b, -90, false, TRGB{}); }, kMagick, "90"},
      {"shear 180", px24RGB, [](TPXBitmap* b) { RotateByShear(b, 180, true, TRGB{}); }, kMagick, "180"},
      {"shear -630", px24RGB, [](TPXBitmap* b) { RotateByShear(b, -630, true, TRGB{}); }, kMagick, "-90"},
      {"nearest 90", px24RGB, [](TPXBitmap* b) { RotateNearest(b, 90, 0); }, kMagick, "-90"},
      {"nearest -270", px24RGB, [](TPXBitmap* b) { RotateNearest(b, -270, 0); }, kPillow, "ROTATE_90"},
      {"nearest 270", px24RGB, [](TPXBitmap* b) { RotateNearest(b, 270, 0); }, kPillow, "ROTATE_270"},
      {"nearest 180", px24RGB, [](TPXBitmap* b) { RotateNearest(b, 180, 0); }, kPillow, "ROTATE_180"},
      {"smooth 90", px24RGB, [](TPXBitmap* b) { RotateSmooth(b, 90, 0, 3); }, kPillow, "ROTATE_90"},
      {"smooth -180", px24RGB, [](TPXBitmap* b) { RotateSmooth(b, -180, 0, 2); }, kMagick, "180"},
      {"gray shear 90", px8g, [](TPXBitmap* b) { RotateGrayByShear(b, 90, true, 0); }, kMagick, "-90"},
      {"gray shear -90", px8g, [](TPXBitmap* b) { RotateGrayByShear(b, -90, true, 0); }, kPamflip, "-cw"},
      {"gray nearest 270", px8g, [](TPXBitmap* b) { RotateGrayNearest(b, 270, 0); }, kPamflip, "-cw"},
      {"gray nearest -180", px8g, [](TPXBitmap* b) { RotateGrayNearest(b, -180, 0); }, kPamflip, "-r180"},
      {"gray smooth 270", px8g, [](TPXBitmap* b) { RotateGraySmooth(b, 270, 0, 3); }, kPamflip, "-cw"},
      {"nearest 8 90", px8g, [](TPXBitmap* b) { RotateNearest(b, 90, 0); }, kPamflip, "-ccw"},
      {"mono 90", px1g, [&](TPXBitmap* b) { RotateMonoNearest(b, false, none, 90); }, kPamflip, "-ccw"},
      {"mono -90", px1g, [&](TPXBitmap* b) { RotateMonoNearest(b, true, none, -90); }, kPamflip, "-cw"},
      {"mono 180", px1g, [&](TPXBitmap* b) { RotateMonoNearest(b, false, none, 180); }, kPamflip, "-r180"},
      {"mono shear 270", px1g, [](TPXBitmap* b) { RotateByShear(b, 270, true, TRGB{}); }, kPamflip, "-cw"},
      {"mono nearest 90", px1g, [](TPXBitmap* b) { RotateNearest(b, 90, 0); }, kPamflip, "-ccw"},
      {"mono nearest -180", px1g, [](TPXBitmap* b) { RotateNearest(b, -180, 0); }, kPamflip, "-r180"},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    // The sides differ, so a result with width and height not exchanged fails. A width of 21 makes
    // 1-bit rows end inside a byte, and 37 pixels of 3 bytes give 111, which is no multiple of
    // four.
    auto src = RsRandom(c.format == px1g ? 21 : 37, 13, c.format, seed++);
    // The tool has to run first: the rotation works in place, and afterwards src no longer holds
    // the original picture.
    auto theirs = c.oracle == kPillow   ? PillowTranspose(src.get(), c.op, dir)
                  : c.oracle == kMagick ? MagickRotate(src.get(), c.op, dir)
                                        : Pamflip(src.get(), c.op, dir);
    ASSERT_TRUE(theirs) << c.name;
    c.rotate(src.get());
    EXPECT_TRUE(SamePixels(src.get(), theirs.get())) << c.name;
  }
}

// The first shear widens 100 columns by 50 * tan 15 = 13.4, hence W1 = 114. The exact box of the
// turned picture is 100 cos 30 + 50 sin 30 = 111.6 by 93.3, which W3 = 112 and H2 = 94 just cover.
// ReferenceShear takes its sizes from the same function, so this test is what pins them down.
TEST(Rotate, ShearSizesAndAngleReduction) {
  const TPXShearSizes s = CalcShearSizes(100, 50, 30);
  EXPECT_EQ(s.W1, 114);
  EXPECT_EQ(s.O, 7);
  EXPECT_EQ(s.H2a, 108);
  EXPECT_EQ(s.U, 14);
  EXPECT_EQ(s.H2, 94);
  EXPECT_EQ(s.W3, 112);
  EXPECT_DOUBLE_EQ(ReduceShearAngle(30.12345), 30.123);
  EXPECT_DOUBLE_EQ(ReduceShearAngle(-400.5), -40.5);
  EXPECT_DOUBLE_EQ(ReduceShearAngle(720), 0);
  // Digits past the thousandth are cut off, not rounded, and the sign is kept. Rounding would turn
  // -359.9999 into a whole turn and so into 0.
  EXPECT_DOUBLE_EQ(ReduceShearAngle(-359.9999), -359.999);
}

// Result sizes of every family for 100 x 50 by 30 degrees: the four-decimal trigonometry of the
// mono and grey nearest routines (sin 30 taken as 0.4999) gives one column fewer than the others.
TEST(Rotate, ResultSizesOfEveryFamily) {
  // Sizes are part of the contract, because the families round the exact box of 111.6 x 93.3
  // differently. The 120 degree case is not simply 94 x 112: a quarter turn comes first, then the
  // 50 x 100 picture is sheared by the remaining 30 degrees, which rounds to 95 columns.
  TPXProgressRecord none;
  struct Case {
    const char* name;
    TPXPixelFormat format;
    TRotation rotate;
    int w, h;
  };
  const Case cases[] = {
      {"shear 30", px24RGB, [](TPXBitmap* b) { RotateByShear(b, 30, true, TRGB{}); }, 112, 94},
      {"shear -30", px24RGB, [](TPXBitmap* b) { RotateByShear(b, -30, false, TRGB{}); }, 112, 94},
      {"shear 120", px24RGB, [](TPXBitmap* b) { RotateByShear(b, 120, true, TRGB{}); }, 95, 112},
      {"gray shear 30", px8g, [](TPXBitmap* b) { RotateGrayByShear(b, 30, true, 0); }, 112, 94},
      {"nearest 30", px24RGB, [](TPXBitmap* b) { RotateNearest(b, 30, 0); }, 112, 93},
      {"nearest 1-bit 30", px1g, [](TPXBitmap* b) { RotateNearest(b, 30, 0); }, 112, 93},
      {"mono 30", px1g, [&](TPXBitmap* b) { RotateMonoNearest(b, false, none, 30); }, 111, 93},
      {"mono shear 30", px1g, [](TPXBitmap* b) { RotateByShear(b, 30, true, TRGB{}); }, 111, 93},
      {"mono 360 general path", px1g, [&](TPXBitmap* b) { RotateMonoNearest(b, false, none, 360); }, 100, 50},
      {"gray nearest 30", px8g, [](TPXBitmap* b) { RotateGrayNearest(b, 30, 0); }, 111, 93},
      {"smooth 30", px24RGB, [](TPXBitmap* b) { RotateSmooth(b, 30, 0, 2); }, 111, 93},
      {"gray smooth 30", px8g, [](TPXBitmap* b) { RotateGraySmooth(b, 30, 0, 3); }, 111, 93},
  };
  for (const Case& c : cases) {
    // The content plays no part here, so one fixed seed serves all cases.
    auto b = RsRandom(100, 50, c.format, 3);
    c.rotate(b.get());
    EXPECT_EQ(b->Width(), c.w) << c.name;
    EXPECT_EQ(b->Height(), c.h) << c.name;
    EXPECT_EQ(b->PixelFormat(), c.format) << c.name;
  }
}

// A bright block to the right of the centre ends above-right of the new centre after a turn by
// +30 (counter-clockwise on screen), in every family and format.
TEST(Rotate, PositiveAnglesTurnCounterClockwise) {
  // The test compares the block's centre of mass with the place a true rotation would give it,
  // which works for hard and for interpolated edges alike.
  TPXProgressRecord none;
  struct Case {
    const char* name;
    TPXPixelFormat format;
    TRotation rotate;
    bool truncates = false;  // whole-pixel offsets truncated in each step
  };
  const Case cases[] = {
      {"shear", px24RGB, [](TPXBitmap* b) { RotateByShear(b, 30, true, TRGB{}); }},
      {"shear plain", px24RGB, [](TPXBitmap* b) { RotateByShear(b, 30, false, TRGB{}); }, true},
      {"shear 390", px24RGB, [](TPXBitmap* b) { RotateByShear(b, 390, true, TRGB{}); }},
      {"gray shear", px8g, [](TPXBitmap* b) { RotateGrayByShear(b, 30, true, 0); }},
      {"nearest", px24RGB, [](TPXBitmap* b) { RotateNearest(b, 30, 0); }},
      {"nearest 8", px8g, [](TPXBitmap* b) { RotateNearest(b, 30, 0); }},
      {"nearest 1", px1g, [](TPXBitmap* b) { RotateNearest(b, 30, 0); }},
      {"mono", px1g, [&](TPXBitmap* b) { RotateMonoNearest(b, false, none, 30); }, true},
      {"gray nearest", px8g, [](TPXBitmap* b) { RotateGrayNearest(b, 30, 0); }, true},
      {"bilinear", px24RGB, [](TPXBitmap* b) { RotateSmooth(b, 30, 0, 2); }},
      {"bicubic", px24RGB, [](TPXBitmap* b) { RotateSmooth(b, 30, 0, 3); }},
      {"gray bicubic", px8g, [](TPXBitmap* b) { RotateGraySmooth(b, 30, 0, 3); }},
  };
  for (const Case& c : cases) {
    auto b = std::make_unique<TPXBitmap>();
    // Odd sides put the centre on a whole pixel, (30, 20). The 3 x 3 block around (55, 20)
    // therefore starts exactly 25 pixels to the right of it.
    ASSERT_TRUE(b->Allocate(61, 41, c.format));
    b->Fill(0);
    for (int y = 19; y <= 21; ++y)
      for (int x = 54; x <= 56; ++x) {
        if (c.format == px1g) SetBit(b->Scanline(y), x, true);
        else if (c.format == px8g) b->Scanline(y)[x] = 255;
        else b->SetPixel24(x, y, TRGB{255, 255, 255});
      }
    c.rotate(b.get());
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x) {
        const uint8_t* row = b->Scanline(y);
        // The pixel value serves as weight, so blended edge pixels count in part and the black new
        // area not at all. One byte of a 24-bit pixel is enough because the block is white on
        // black.
        const int v = c.format == px1g ? (GetBit(row, x) ? 255 : 0) : c.format == px8g ? row[x] : row[3 * x];
        sx += v * x, sy += v * y, n += v;
      }
    // A block turned out of the picture would leave no weight, and the divisions by n below need
    // some.
    ASSERT_GT(n, 0) << c.name;
    const double cx = (b->Width() - 1) / 2.0, cy = (b->Height() - 1) / 2.0;
    // Routines that truncate their offsets (the four-decimal ones twice towards the centre, the
    // shears without antialiasing once per pass) may land up to two pixels short.
    const double r = 25, a = 30 * std::numbers::pi / 180, tol = c.truncates ? 2.5 : 1.6;
    // Rows count downwards, so a counter-clockwise turn lowers y. The block should land at 25 *
    // cos 30 = 21.7 to the right and 25 * sin 30 = 12.5 above the new centre.
    EXPECT_NEAR(sx / n - cx, r * std::cos(a), tol) << c.name;
    EXPECT_NEAR(sy / n - cy, -r * std::sin(a), tol) << c.name;
  }
}

// The three shears exactly as described, column by column, on a grey picture held in vectors.
using TGrid = std::vector<std::vector<int>>;

// Quarter turns first bring the angle to between -45 and 45 degrees. Then rows are shifted by
// tan(angle / 2), columns by the sine, and rows by the tangent again. Output sizes come from
// CalcShearSizes, so this checks pixels, not sizes.
TGrid ReferenceShear(TGrid q, double angle, bool aa, int bg) {
  // The result is w rows of h pixels. Counter-clockwise, its top row is the source's right column
  // read downwards; clockwise, it is the left column read upwards.
  auto turn = [](const TGrid& g, bool ccw) {
    const int h = static_cast<int>(g.size()), w = static_cast<int>(g[0].size());
    TGrid r(static_cast<size_t>(w), std::vector<int>(static_cast<size_t>(h)));
    for (int y = 0; y < w; ++y)
      for (int x = 0; x < h; ++x) r[y][x] = ccw ? g[x][w - 1 - y] : g[h - 1 - x][y];
    return r;
  };
  // The angle is cut to thousandths and taken modulo 360 with its sign kept. Where long double is
  // wider than double, the product is not rounded to a double before the cut, which can decide
  // which thousandth remains. The loops then turn by quarters: 170.25 becomes -9.75 after two
  // turns, and -100 becomes -10 after one. Exactly 45 and -45 are left as they are.
  double a = static_cast<double>(static_cast<int64_t>(static_cast<long double>(angle) * 1000) % 360000) / 1000;
  while (a > 45) a -= 90, q = turn(q, true);
  while (a < -45) a += 90, q = turn(q, false);
  // Nothing is left to shear, so a pure quarter turn comes back without blending or added border.
  if (a == 0) return q;
  const int h = static_cast<int>(q.size()), w = static_cast<int>(q[0].size());
  // Sizes have to be computed from the sides after the quarter turns, with the remaining angle.
  const TPXShearSizes z = CalcShearSizes(w, h, a);
  // Both factors are absolute values. The sign of the angle instead decides from which end of the
  // picture the shift is counted, so the offsets below never go negative before O or U is taken
  // off.
  const double th = a * std::numbers::pi / 180, t = std::fabs(std::tan(th / 2)), s = std::fabs(std::sin(th));
  // b is the previous pixel's share in 4096ths, and adding 2048 rounds to nearest. With prev 0,
  // cur 200 and b 1024 the result is (200 * 3072 + 2048) / 4096 = 150. Two equal pixels give the
  // same value back, so flat areas pass through unchanged.
  auto blend = [](int prev, int cur, int b) { return std::min(255, (prev * b + cur * (4096 - b) + 2048) / 4096); };
  // Divides a shift into whole pixels and 4096ths: 3.75 becomes n = 3 and b = 3072. The cast cuts
  // towards zero, which equals floor only because off is not negative.
  auto split = [](double off, int& n, int& b) {
    n = static_cast<int>(off);
    b = static_cast<int>((off - n) * 4096);
  };
  TGrid b1(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(z.W1), bg));
  for (int y = 0; y < h; ++y) {
    int n, b;
    // A positive angle moves lower rows further right, a negative one upper rows. With 29 rows at
    // 30 degrees the last row moves by 28 * 0.26795 = 7.503, giving n = 7 and b = 2058.
    split((th > 0 ? y : h - y) * t, n, b);
    int prev = bg;
    // prev takes the unblended source pixel, since carrying the blended value on would smear the
    // row. The write has no range check and relies on W1 covering w plus the largest whole shift:
    // for 100 x 50 at 30 degrees that is 100 + 13 within 114.
    for (int x = 0; x < w; ++x) b1[y][n + x] = aa ? blend(prev, q[y][x], b) : q[y][x], prev = q[y][x];
    // The fraction pushed out of the last pixel lands one column further on, mixed with the
    // background. Without it the antialiased row would lose part of its weight.
    if (aa && b > 0 && w + n < z.W1) b1[y][n + w] = blend(prev, bg, b);
  }
  TGrid b2(static_cast<size_t>(z.H2), std::vector<int>(static_cast<size_t>(z.W1), bg));
  for (int x = 0; x < z.W1; ++x) {
    // For a positive angle the leftmost column moves down furthest, so the right side ends up
    // higher, which is the counter-clockwise sense.
    const double off = (th > 0 ? z.W1 - x : x) * s;
    int n, b;
    split(off, n, b);
    // O is taken off after the split, so the fraction still belongs to a non-negative shift. n
    // itself can now be negative, which is why the writes of this pass check their range.
    n -= z.O;
    // prev advances only together with a write, as both stand under the same condition. The first
    // pixel that falls inside the result is thus blended with the background, not with a neighbour
    // that was cut off.
    int prev = bg;
    for (int j = 0; j < h; ++j)
      if (j + n >= 0 && j + n < z.H2) b2[j + n][x] = aa ? blend(prev, b1[j][x], b) : b1[j][x], prev = b1[j][x];
    if (aa && b > 0 && n + h >= 0 && n + h < z.H2) b2[n + h][x] = blend(prev, bg, b);
  }
  TGrid r(static_cast<size_t>(z.H2), std::vector<int>(static_cast<size_t>(z.W3), bg));
  for (int y = 0; y < z.H2; ++y) {
    int n, b;
    // This repeats the first pass over the H2 rows of the sheared picture, less U columns. For 100
    // x 50 at 30 degrees row 0 starts at -14 and row 93 at 24 - 14 = 10, so both ends of a row can
    // be cut by W3.
    split((th > 0 ? y : z.H2 - y) * t, n, b);
    n -= z.U;
    int prev = bg;
    for (int x = 0; x < z.W1; ++x)
      if (n + x >= 0 && n + x < z.W3) r[y][n + x] = aa ? blend(prev, b2[y][x], b) : b2[y][x], prev = b2[y][x];
    if (aa && b > 0 && n + z.W1 >= 0 && n + z.W1 < z.W3) r[y][n + z.W1] = blend(prev, bg, b);
  }
  return r;
}

// The angles cover the limits of 45 degrees and the reduction by none, one, two and three quarter
// turns (299.9 becomes 29.9 after three).
TEST(Rotate, ShearsMatchTheColumnByColumnDescription) {
  for (double angle : {30.0, -30.0, 45.0, -45.0, 12.345, -0.5, 170.25, -100.0, 299.9}) {
    for (bool aa : {true, false}) {
      auto b = RsRandom(53, 29, px8g, static_cast<uint32_t>(angle * 10 + 500));
      TGrid g(29, std::vector<int>(53));
      for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 53; ++x) g[y][x] = b->Scanline(y)[x];
      // The reference works on a copy in vectors and is computed before the in-place rotation
      // replaces the pixels.
      const TGrid want = ReferenceShear(g, angle, aa, 77);
      RotateGrayByShear(b.get(), angle, aa, 77);
      ASSERT_EQ(b->Height(), static_cast<int>(want.size())) << angle;
      ASSERT_EQ(b->Width(), static_cast<int>(want[0].size())) << angle;
      // Mismatches are counted so that a broken angle gives one message, not one for each pixel.
      int bad = 0;
      for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) bad += b->Scanline(y)[x] != want[y][x];
      EXPECT_EQ(bad, 0) << angle << (aa ? " antialiased" : " plain");
    }
  }
}

TEST(Rotate, ShearAntialiasingBlendsOnlyAtEdgesAndKeepsTheArea) {
  for (bool aa : {false, true}) {
    auto b = std::make_unique<TPXBitmap>();
    ASSERT_TRUE(b->Allocate(100, 50, px24RGB));
    b->Fill(0xC8C8C8);  // 200 grey
    RotateByShear(b.get(), 30, aa, TRGB{10, 20, 30});
    int64_t full = 0, partial = 0, mass = 0;
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x) {
        const TRGB p = b->GetPixelRGB(x, y);
        // What remains after this is picture: untouched grey counts as full, a mixture with the
        // new area as partial.
        if (p == TRGB{10, 20, 30}) continue;
        if (p == TRGB{200, 200, 200}) ++full;
        else ++partial;
        // The red byte of the background is 30, so an untouched pixel adds 200 - 30 = 170 and a
        // half covered one 85. Dividing the sum by 170 gives the covered area in pixels, to
        // compare with 100 * 50.
        mass += p.r - 30;
      }
    EXPECT_EQ(b->GetPixelRGB(0, 0), (TRGB{10, 20, 30}));  // corner: new area
    // Without antialiasing pixels are moved whole, so no third colour may appear.
    if (!aa) EXPECT_EQ(partial, 0);
    else EXPECT_GT(partial, 100);
    // Every pass preserves the row's total weight: the area stays 5000 pixels within the edges.
    EXPECT_NEAR(mass / 170.0, 5000, aa ? 60 : 150) << aa;
    // Blending equal neighbours returns the same value, so the inside of the flat block has to
    // stay exactly 200.
    EXPECT_GT(full, 4400);
  }
}

// The three routines run one after another on the same copy, so a pixel changed by the first one
// also fails the later checks for that angle.
TEST(Rotate, WholeTurnsLeaveThePicture) {
  auto src = RsRandom(23, 17, px24RGB, 9);
  for (double angle : {360.0, -360.0, 720.0, 0.0}) {
    auto b = TPXBitmap::CreateCopy(src.get());
    RotateByShear(b.get(), angle, true, TRGB{1, 2, 3});
    EXPECT_TRUE(SamePixels(b.get(), src.get())) << angle;
    RotateNearest(b.get(), angle, 0);
    EXPECT_TRUE(SamePixels(b.get(), src.get())) << angle;
    RotateSmooth(b.get(), angle, 0, 3);
    EXPECT_TRUE(SamePixels(b.get(), src.get())) << angle;
  }
}

TEST(Rotate, NewAreasAndPalettes) {
  TPXProgressRecord none;
  // 1-bit through the shear entry: white exactly when all three background bytes are non-zero.
  for (const auto& [bg, white] : {std::pair{TRGB{255, 255, 255}, true}, std::pair{TRGB{1, 1, 1}, true},
                                  std::pair{TRGB{255, 0, 255}, false}, std::pair{TRGB{0, 0, 0}, false}}) {
    auto b = RsRandom(40, 30, px1g, 4);
    RotateByShear(b.get(), 30, true, bg);
    // At 30 degrees the first and the last pixel of the result both lie in the new area, so they
    // show the background and not the random picture.
    EXPECT_EQ(GetBit(b->Scanline(0), 0) != 0, white);
    EXPECT_EQ(GetBit(b->Scanline(b->Height() - 1), b->Width() - 1) != 0, white);
  }
  auto mono = RsRandom(40, 30, px1g, 5);
  RotateNearest(mono.get(), 30, 0xFFFFFF);  // 1-bit: black whatever the colour
  EXPECT_EQ(GetBit(mono->Scanline(0), 0), 0);

  // Background bytes of the 24-bit routines: red in the colour's low byte, TRGB as given.
  auto rgb = RsRandom(40, 30, px24RGB, 6);
  RotateNearest(rgb.get(), 30, 0x332211);
  // The last member of TRGB is red: the colour's low byte 0x11 comes back there, and its high byte
  // 0x33 in the first member.
  EXPECT_EQ(rgb->GetPixelRGB(0, 0), (TRGB{0x33, 0x22, 0x11}));
  rgb = RsRandom(40, 30, px24RGB, 6);
  RotateSmooth(rgb.get(), 30, 0x332211, 2);
  EXPECT_EQ(rgb->GetPixelRGB(0, 0), (TRGB{0x33, 0x22, 0x11}));

  // Alpha channels turn with background 0: the new area is transparent.
  auto alpha = std::make_unique<TPXBitmap>();
  ASSERT_TRUE(alpha->Allocate(40, 30, px8g));
  alpha->Fill(255);
  for (const TRotation& r : {TRotation([](TPXBitmap* b) { RotateGrayByShear(b, 10, true, 0); }),
                             TRotation([](TPXBitmap* b) { RotateGraySmooth(b, 10, 0, 2); }),
                             TRotation([](TPXBitmap* b) { RotateGrayNearest(b, 10, 0); }),
                             TRotation([](TPXBitmap* b) { RotateNearest(b, 10, 0); })}) {
    auto a = TPXBitmap::CreateCopy(alpha.get());
    r(a.get());
    // Ten degrees are enough to uncover the corner, while the centre stays well inside the picture
    // and has to remain fully opaque.
    EXPECT_EQ(a->Scanline(0)[0], 0);
    EXPECT_EQ(a->Scanline(a->Height() / 2)[a->Width() / 2], 255);
  }

  // px8p keeps its palette in every routine that takes it; the new area is the index given.
  for (const auto& [r, turned] : {std::pair{TRotation([](TPXBitmap* b) { RotateGrayByShear(b, 30, true, 9); }), true},
                                  std::pair{TRotation([](TPXBitmap* b) { RotateGrayByShear(b, 90, true, 9); }), false},
                                  std::pair{TRotation([](TPXBitmap* b) { RotateNearest(b, 30, 9); }), true},
                                  std::pair{TRotation([](TPXBitmap* b) { RotateNearest(b, 180, 9); }), false},
                                  std::pair{TRotation([](TPXBitmap* b) { RotateGrayNearest(b, 30, 9); }), true},
                                  std::pair{TRotation([](TPXBitmap* b) { RotateGraySmooth(b, 30, 9, 3); }), true},
                                  std::pair{TRotation([](TPXBitmap* b) { RotateSmooth(b, 30, 9, 2); }), true}}) {
    auto p = RsRandom(40, 30, px8p, 7);
    SetPalette(p.get());
    r(p.get());
    ASSERT_EQ(p->PixelFormat(), px8p);
    // Exact turns uncover no new area, so their corner holds a random index of the picture and
    // cannot be compared with 9.
    if (turned) {
      EXPECT_EQ(p->Scanline(0)[0], 9);
    }
    TRGB c;
    // Reading a single entry suffices, because SetPalette gives index 200 a colour no other index
    // has.
    p->GetPaletteColor(200, c);
    EXPECT_EQ(c, (TRGB{200, 55, 7}));
  }
}

// Every in-place routine hands back new pixels; the picture's colour profile stays with it.
TEST(Rotate, InPlaceRoutinesKeepTheColourProfile) {
  TPXProgressRecord none;
  const std::pair<TPXPixelFormat, TRotation> cases[] = {
      {px24RGB, [](TPXBitmap* b) { RotateByShear(b, 30, true, TRGB{}); }},
      {px24RGB, [](TPXBitmap* b) { RotateByShear(b, 90, true, TRGB{}); }},
      {px24RGB, [](TPXBitmap* b) { RotateNearest(b, 30, 0); }},
      {px24RGB, [](TPXBitmap* b) { RotateNearest(b, -90, 0); }},
      {px24RGB, [](TPXBitmap* b) { RotateSmooth(b, 30, 0, 3); }},
      {px8g, [](TPXBitmap* b) { RotateGrayByShear(b, 30, true, 0); }},
      {px8g, [](TPXBitmap* b) { RotateGrayNearest(b, 30, 0); }},
      {px8g, [](TPXBitmap* b) { RotateGraySmooth(b, 30, 0, 2); }},
      {px1g, [&](TPXBitmap* b) { RotateMonoNearest(b, false, none, 30); }},
  };
  for (const auto& [format, rotate] : cases) {
    auto b = RsRandom(20, 10, format, 8);
    b->ImageProfile()->LoadSRGB();
    const int32_t size = b->ImageProfile()->ProfileSize();
    // Without this check the test would pass for a picture that never had a profile, as 0 equals
    // 0.
    ASSERT_GT(size, 0);
    rotate(b.get());
    // Only the length is compared, so this shows that a profile of the same size is still
    // attached, not that its bytes are equal.
    EXPECT_EQ(b->ImageProfile()->ProfileSize(), size) << static_cast<int>(format);
  }
}

// The bytes after the last pixel of each row come back zero, whatever the heap held before.
TEST(Rotate, RowPaddingIsCleared) {
  TPXProgressRecord none;
  const std::pair<TPXPixelFormat, TRotation> cases[] = {
      {px24RGB, [](TPXBitmap* b) { RotateByShear(b, 20, true, TRGB{}); }},
      {px24RGB, [](TPXBitmap* b) { RotateByShear(b, 90, true, TRGB{}); }},
      {px8g, [](TPXBitmap* b) { RotateGrayByShear(b, -20, true, 0); }},
      {px8g, [](TPXBitmap* b) { RotateGrayNearest(b, 20, 0); }},
      {px24RGB, [](TPXBitmap* b) { RotateNearest(b, 20, 0); }},
      {px24RGB, [](TPXBitmap* b) { RotateNearest(b, 270, 0); }},
      {px24RGB, [](TPXBitmap* b) { RotateSmooth(b, 20, 0, 2); }},
      {px8g, [](TPXBitmap* b) { RotateGraySmooth(b, 90, 0, 3); }},
      {px1g, [&](TPXBitmap* b) { RotateMonoNearest(b, true, none, 20); }},
  };
  for (const auto& [format, rotate] : cases) {
    // Blocks of 600 to 1500 bytes are filled with 0xAA and freed, sizes near that of the small
    // results, so the allocator is likely to hand the dirty memory to the rotation. A routine that
    // skips clearing then shows 0xAA in its padding.
    for (int k = 0; k < 4; ++k) {
      auto dirt = std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(600 + 300 * k), 0xAA);
      dirt.reset();  // leaves written heap behind for the next blocks
    }
    auto b = RsRandom(13, 9, format, 2);
    rotate(b.get());
    // Bits are rounded up to whole bytes: 15 pixels of 1 bit use 2 bytes. Spare bits inside the
    // last used byte are therefore not examined, only the bytes after it.
    const int64_t used = (static_cast<int64_t>(b->Width()) * b->BitCount() + 7) / 8;
    for (int y = 0; y < b->Height(); ++y)
      for (int64_t i = used; i < b->RowLen(); ++i) ASSERT_EQ(b->Scanline(y)[i], 0) << static_cast<int>(format);
  }
}

// --- interpolation against the formulas read in doubles ----------------------------------------

std::vector<int> ReferenceSmooth(TPXBitmap* src, int nw, int nh, double angle, const std::vector<int>& bg, int mode) {
  // Works backwards: for every destination pixel the source position is computed and its
  // neighbours are mixed. The number of entries in bg sets the bytes per pixel, so it has to match
  // the format of src.
  const int w = src->Width(), h = src->Height(), n = static_cast<int>(bg.size());
  const double th = angle * std::numbers::pi / 180, cs = std::cos(th), sn = std::sin(th);
  const double scx = (w - 1) / 2.0, scy = (h - 1) / 2.0, dcx = (nw - 1) / 2.0, dcy = (nh - 1) / 2.0;
  // Neighbours outside the source count as background one by one, so pixels along the edge fade
  // into the new area instead of ending hard.
  auto at = [&](int x, int y, int c) { return x >= 0 && y >= 0 && x < w && y < h ? src->Scanline(y)[n * x + c] : bg[c]; };
  std::vector<int> out;
  for (int y = 0; y < nh; ++y)
    for (int x = 0; x < nw; ++x) {
      // This is the inverse turn about the two centres. At 90 degrees the pixel one to the right
      // of the new centre reads from one below the old centre, which is a counter-clockwise turn
      // on screen.
      const double sx = (x - dcx) * cs + scx - (y - dcy) * sn, sy = (x - dcx) * sn + scy + (y - dcy) * cs;
      // floor is needed because positions left of or above the picture are negative: -0.25 has to
      // become index -1 with fraction 0.75, where a plain cast would give index 0 and a negative
      // fraction.
      const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
      const double fx = sx - ix, fy = sy - iy;
      for (int c = 0; c < n; ++c) {
        // Mode 2 is bilinear and any other number bicubic; the case with mode 7 checks that the
        // routine agrees.
        if (mode == 2) {
          const double top = at(ix, iy, c) + (at(ix + 1, iy, c) - at(ix, iy, c)) * fx;
          const double bottom = at(ix, iy + 1, c) + (at(ix + 1, iy + 1, c) - at(ix, iy + 1, c)) * fx;
          // The bilinear result is cut, not rounded: halfway between 10 and 21 is 15.5 and gives
          // 15.
          out.push_back(static_cast<int>(std::trunc(top + (bottom - top) * fy)));
        } else {
          auto wts = [](double f) {
            // The four weights add up to 1 for any f. At f = 0 they are 0, 1, 0, 0, so a position
            // on a pixel returns that pixel; at f = 0.5 they are -0.125, 0.625, 0.625, -0.125.
            return std::array<double, 4>{-f * (1 - f) * (1 - f), 1 - 2 * f * f + f * f * f, f * (1 + f - f * f),
                                         -f * f * (1 - f)};
          };
          const auto wx = wts(fx), wy = wts(fy);
          double v = 0;
          for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) v += wx[i] * wy[j] * at(ix - 1 + i, iy - 1 + j, c);
          // The negative outer weights can push the sum below 0 or above 255 near sharp edges,
          // hence the clamp. Unlike the bilinear branch this one rounds to nearest.
          out.push_back(std::clamp(static_cast<int>(std::nearbyint(v)), 0, 255));
        }
      }
    }
  return out;
}

TEST(Rotate, InterpolationFollowsTheFormulas) {
  struct Case {
    TPXPixelFormat format;
    double angle;
    int mode;
  };
  for (const Case c : {Case{px24RGB, 30, 2}, Case{px24RGB, -17.5, 3}, Case{px8g, 133, 2}, Case{px8g, 30, 3},
                       Case{px24RGB, 250, 7}}) {
    auto src = c.format == px24RGB ? RsRandom(47, 31, c.format, 11) : Gradient(47, 31, c.format);
    auto dst = std::make_unique<TPXBitmap>();
    if (c.format == px24RGB) RotateSmoothTo(src.get(), dst.get(), c.angle, 0x0A141E, c.mode);
    else RotateGraySmoothTo(src.get(), dst.get(), c.angle, 40, c.mode);
    // The reference wants the background in the byte order of a row. The colour's high byte 0x0A
    // comes first and its low byte, red, last.
    const std::vector<int> bg = c.format == px24RGB ? std::vector<int>{0x0A, 0x14, 0x1E} : std::vector<int>{40};
    // The size is taken over from the routine's own result, so a wrong size is not noticed here;
    // ResultSizesOfEveryFamily checks that.
    const std::vector<int> ref = ReferenceSmooth(src.get(), dst->Width(), dst->Height(), c.angle, bg, c.mode);
    const int n = static_cast<int>(bg.size());
    int equal = 0, total = 0, worst = 0;
    for (int y = 0; y < dst->Height(); ++y)
      for (int x = 0; x < dst->Width() * n; ++x, ++total) {
        const int d = std::abs(dst->Scanline(y)[x] - ref[static_cast<size_t>(total)]);
        worst = std::max(worst, d);
        equal += d == 0;
      }
    // The reference computes in doubles, so a value close to a rounding limit may fall on the
    // other side. One step of difference is allowed, and more than 99 percent of the bytes have to
    // be equal.
    EXPECT_LE(worst, 1) << c.angle;
    EXPECT_GT(equal, total * 99 / 100) << c.angle;
  }
}

// The smooth rotations' exact bytes, hashed over pictures of odd and even sizes, angles in every
// quadrant, both interpolations and 24-bit and grey sources, so a faster inner loop that is not
// bit for bit the former one fails (the hash was taken from the plain per-pixel loop).
TEST(Rotate, SmoothBytesStayTheSame) {
  uint64_t hash = 1469598103934665603ull;
  // The seed decides both size and content of a picture, and the hash depends on the order of the
  // bytes. Reordering the loops or adding an angle therefore changes the expected value even when
  // the rotation itself is unchanged.
  uint32_t seed = 70;
  for (TPXPixelFormat format : {px24RGB, px8g})
    for (double angle : {30.0, -17.5, 133.0, 251.3, 0.7})
      for (int mode : {2, 3}) {
        // Seed 70 gives 37 + 0 by 23 + 2 pixels, and later seeds run through widths 37 to 41 and
        // heights 23 to 26. The increment stands on its own line because this call reads seed
        // three times.
        auto src = RsRandom(37 + static_cast<int>(seed % 5), 23 + static_cast<int>(seed % 4), format, seed);
        ++seed;
        auto dst = std::make_unique<TPXBitmap>();
        if (format == px24RGB) RotateSmoothTo(src.get(), dst.get(), angle, 0x0A141E, mode);
        else RotateGraySmoothTo(src.get(), dst.get(), angle, 40, mode);
        // Only pixel bytes enter the hash; row padding is left to RowPaddingIsCleared.
        const size_t bytes = static_cast<size_t>(dst->Width()) * (format == px24RGB ? 3 : 1);
        for (int y = 0; y < dst->Height(); ++y)
          for (size_t x = 0; x < bytes; ++x) hash = (hash ^ dst->Scanline(y)[x]) * 1099511628211ull;
        // The size is mixed in as well, so the same bytes arranged in rows of another length give
        // another hash.
        hash = (hash ^ static_cast<uint64_t>(dst->Width() * 65536 + dst->Height())) * 1099511628211ull;
      }
  // A mismatch prints the computed hash in hexadecimal, the notation of the expected constant.
  EXPECT_EQ(hash, 0xe27a07d425c5cf74ull) << std::hex << hash;
}

// The nearest mapping's exact bytes in every pixel size, hashed over pictures from one pixel to
// wider than a few hundred columns and angles in every quadrant (the hash was taken from the
// plain per-pixel loop that checked each source position).
TEST(Rotate, NearestBytesStayTheSame) {
  uint64_t hash = 1469598103934665603ull;
  uint32_t seed = 90;
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 1}, {1, 3}, {5, 4}, {37, 23}, {311, 47}, {40, 290}};
  // Seven formats, eight angles and seven sizes make 392 pictures, each with its own seed. The
  // order of the loops ties seeds to cases, so it belongs to the expected hash.
  for (TPXPixelFormat format : {px1g, px8g, px8p, px16g, px24RGB, px32RGB, pxRGB48})
    for (double angle : {30.0, -17.5, 133.0, 251.3, 0.7, -45.0, 89.9, 300.0})
      for (const auto& [w, h] : sizes) {
        auto b = RsRandom(w, h, format, seed++);
        RotateNearest(b.get(), angle, 0x0A141E);
        hash = (hash ^ RsPixelHash(b.get())) * 1099511628211ull;
        hash = (hash ^ static_cast<uint64_t>(b->Width() * 65536 + b->Height())) * 1099511628211ull;
      }
  EXPECT_EQ(hash, 0x3da3c99813756cd6ull) << std::hex << hash;
}

// The vector form of a 24-bit smooth row against its scalar twin, byte for byte: pictures from
// one pixel up, rows that start outside, cross an edge or a corner, or stay inside, steps of
// every sign (and zero), both interpolations.
TEST(Rotate, SmoothRowMatchesItsScalarTwin) {
  struct Case {
    int w, h;
    double angle;
    double x0, y0;  // source position of the row's first pixel
    int nw;
  };
  const Case cases[] = {{1, 1, 30, -1.5, -0.2, 6},    {2, 2, 0, -3.25, 0.5, 9},     {3, 5, 90, 1.5, -4, 12},
                        {37, 23, 30, -5.3, 2.7, 60},  {37, 23, -17.5, 40, 20, 70},  {37, 23, 133, 30.2, -2, 50},
                        {64, 9, 180, 63.9, 8.99, 80}, {64, 9, 0.7, -2.01, 3.5, 90}, {40, 40, 251.3, 20, 45, 64},
                        {17, 31, -90, 8, 30.5, 40},   {5, 5, 45, 2, 2, 3}};
  // Positions and steps are integers with 32 fractional bits, so one pixel is 2 to the power 32
  // and -1.5 becomes -6442450944.
  constexpr double kOne = 4294967296.0;
  const uint8_t bg[3] = {0x1E, 0x14, 0x0A};
  uint32_t seed = 5;
  for (const Case& c : cases) {
    auto src = RsRandom(c.w, c.h, px24RGB, seed++);
    // The job receives a pointer into this vector, and its entries point into src, so both have to
    // stay alive and unchanged while the rows are computed.
    std::vector<const uint8_t*> rows;
    for (int y = 0; y < c.h; ++y) rows.push_back(src->Scanline(y));
    const double th = c.angle * std::numbers::pi / 180;
    // Moving one pixel along the destination row moves the source position by the cosine in x and
    // the sine in y. At 180 degrees that is -1 and, after rounding, exactly 0, which covers the
    // zero step.
    const TPXSmoothRowJob job{rows.data(), c.w, c.h, c.nw, bg, std::llrint(std::cos(th) * kOne),
                              std::llrint(std::sin(th) * kOne)};
    for (bool bicubic : {false, true}) {
      // Both buffers start with the same filler, so a byte written by only one of the two forms
      // shows up as a difference, unless it happens to be 0xAA.
      std::vector<uint8_t> vec(3 * static_cast<size_t>(c.nw), 0xAA), ref(vec);
      const int64_t fx = std::llrint(c.x0 * kOne), fy = std::llrint(c.y0 * kOne);
      SmoothRotateRow24(job, bicubic, vec.data(), fx, fy);
      SmoothRotateRow24Scalar(job, bicubic, ref.data(), fx, fy);
      EXPECT_EQ(vec, ref) << c.w << "x" << c.h << " " << c.angle << (bicubic ? " bicubic" : " bilinear");
    }
  }
}

TEST(Rotate, SmoothSourcesOfOtherFormatsGoThroughRgb) {
  auto mono = RsRandom(30, 20, px1g, 12);
  auto dst = std::make_unique<TPXBitmap>();
  // The form with a separate destination leaves the source 1-bit, so the same picture can be used
  // again for the in-place call below.
  RotateSmoothTo(mono.get(), dst.get(), 20, 0xFFFFFF, 2);
  EXPECT_EQ(dst->PixelFormat(), px24RGB);
  EXPECT_EQ(dst->GetPixelRGB(0, 0), (TRGB{255, 255, 255}));
  // In place, the picture itself changes its format to 24-bit. The width has to match the first
  // result, since the angle is the same and the interpolation does not affect the size.
  RotateSmooth(mono.get(), 20, 0, 3);
  EXPECT_EQ(mono->PixelFormat(), px24RGB);
  EXPECT_EQ(mono->Width(), dst->Width());
}

// --- bands, progress, bad input ----------------------------------------------------------------

class RotateThreads : public ProcThreadsTest {};

// The result for one thread is the reference for 2, 3 and 8 threads. The height of 157 does not
// divide evenly by any of these, so the bands cannot all be equal.
TEST_F(RotateThreads, ResultIsTheSameForEveryThreadCount) {
  TPXProgressRecord none;
  const std::pair<TPXPixelFormat, TRotation> cases[] = {
      {px24RGB, [](TPXBitmap* b) { RotateByShear(b, 33.3, true, TRGB{5, 6, 7}); }},
      {px8g, [](TPXBitmap* b) { RotateGrayByShear(b, -100, true, 3); }},
      {px24RGB, [](TPXBitmap* b) { RotateNearest(b, 21, 0x123456); }},
      {px1g, [](TPXBitmap* b) { RotateNearest(b, -21, 0); }},
      {px1g, [&](TPXBitmap* b) { RotateMonoNearest(b, true, none, 21); }},
      {px8g, [](TPXBitmap* b) { RotateGrayNearest(b, 21, 1); }},
      {px24RGB, [](TPXBitmap* b) { RotateSmooth(b, 21, 0x123456, 2); }},
      {px24RGB, [](TPXBitmap* b) { RotateSmooth(b, 21, 0x123456, 3); }},
      {px24RGB, [](TPXBitmap* b) { RotateNearest(b, 90, 0); }},
      {px1g, [](TPXBitmap* b) { RotateNearest(b, 180, 0); }},
  };
  int i = 0;
  for (const auto& [format, rotate] : cases) {
    auto src = RsRandom(211, 157, format, 100 + i);
    SetThreads(1);
    auto one = TPXBitmap::CreateCopy(src.get());
    rotate(one.get());
    for (int n : {2, 3, 8}) {
      SetThreads(n);
      auto many = TPXBitmap::CreateCopy(src.get());
      rotate(many.get());
      EXPECT_TRUE(SamePixels(one.get(), many.get())) << "case " << i << " threads " << n;
    }
    // A picture kept in a temporary file gives the same result.
    auto file = std::make_unique<TPXBitmap>();
    // The limit has to be set before Allocate, which then puts the pixels into a file. The check
    // of Location makes sure this case really runs on file storage.
    file->SetMemoryLimit(0);
    ASSERT_TRUE(file->Allocate(src->Width(), src->Height(), format));
    ASSERT_EQ(file->Location(), pxFile);
    for (int y = 0; y < src->Height(); ++y) std::memcpy(file->Scanline(y), src->Scanline(y), static_cast<size_t>(src->RowLen()));
    // The thread count is still 8 from the loop above, so the file-backed picture is also
    // processed with several threads.
    rotate(file.get());
    EXPECT_TRUE(SamePixels(one.get(), file.get())) << "case " << i << " in a file";
    ++i;
  }
}

TEST_F(RotateThreads, ProgressRisesOnTheCallersThreadAndStaysBelow100) {
  SetThreads(4);
  // The lock is there for the failing case: if a routine did report from several threads, the
  // vector would still be written by one at a time and the test could name the error.
  struct Record {
    std::mutex lock;
    std::vector<int> values;
    bool otherThread = false;
  };
  const std::thread::id caller = std::this_thread::get_id();
  // With changesOnly a routine may not report the same value twice in a row; the others may repeat
  // a value but never go back.
  auto run = [&](const std::function<void(const TPXProgressEvent&)>& rotate, bool changesOnly) {
    Record rec;
    TPXProgressEvent ev = [&](TObject*, int32_t per) {
      std::lock_guard g(rec.lock);
      rec.values.push_back(per);
      rec.otherThread |= std::this_thread::get_id() != caller;
    };
    rotate(ev);
    // More than three reports are required, which also guarantees that front and back below have
    // something to read.
    ASSERT_GT(rec.values.size(), 3u);
    EXPECT_FALSE(rec.otherThread);
    for (size_t k = 1; k < rec.values.size(); ++k) {
      EXPECT_GE(rec.values[k], rec.values[k - 1]);
      if (changesOnly) {
        EXPECT_NE(rec.values[k], rec.values[k - 1]);
      }
    }
    EXPECT_GE(rec.values.front(), 0);
    EXPECT_LT(rec.values.back(), 100);
    // The last report has to lie between 90 and 99.
    EXPECT_GE(rec.values.back(), 90);
  };
  // The temporary picture lives until the end of the full expression, so its pointer stays valid
  // for the whole rotation.
  run([](const TPXProgressEvent& e) { RotateByShear(RsRandom(300, 200, px24RGB, 1).get(), 30, true, TRGB{}, e); },
      true);
  run([](const TPXProgressEvent& e) { RotateGrayByShear(RsRandom(300, 200, px8g, 1).get(), 30, true, 0, e); }, false);
  run([](const TPXProgressEvent& e) { RotateNearest(RsRandom(300, 200, px24RGB, 1).get(), 30, 0, e); }, true);
  run([](const TPXProgressEvent& e) { RotateSmooth(RsRandom(300, 200, px24RGB, 1).get(), 30, 0, 3, e); }, false);
  run(
      [](const TPXProgressEvent& e) {
        TPXProgressRecord rec;
        // This routine takes a progress record and not a callback, so the record is first set up
        // to pass its reports to e.
        InitProgressRecord(nullptr, nullptr, rec, e);
        RotateMonoNearest(RsRandom(300, 200, px1g, 1).get(), false, rec, 30);
      },
      true);
}

// The calls on copy share one comparison at the end, so a difference there does not tell which
// call caused it.
TEST(Rotate, BadInputChangesNothing) {
  TPXProgressRecord none;
  RotateByShear(nullptr, 30, true, TRGB{});
  RotateGrayByShear(nullptr, 30, true, 0);
  RotateMonoNearest(nullptr, false, none, 30);
  RotateGrayNearest(nullptr, 30, 0);
  RotateNearest(nullptr, 30, 0);
  RotateSmooth(nullptr, 30, 0, 2);
  RotateGraySmooth(nullptr, 30, 0, 2);
  RotateSmoothTo(nullptr, nullptr, 30, 0, 2);
  RotateGraySmoothTo(nullptr, nullptr, 30, 0, 2);

  TPXBitmap empty;
  RotateByShear(&empty, 30, true, TRGB{});
  RotateNearest(&empty, 30, 0);
  RotateSmooth(&empty, 30, 0, 3);
  EXPECT_TRUE(empty.IsEmpty());

  auto src = RsRandom(9, 7, px24RGB, 2);
  auto copy = TPXBitmap::CreateCopy(src.get());
  // An angle that is not a number or is infinite has no meaningful reduction, so the call has to
  // return with the picture untouched.
  RotateByShear(copy.get(), std::nan(""), true, TRGB{});
  RotateNearest(copy.get(), INFINITY, 0);
  RotateSmooth(copy.get(), std::nan(""), 0, 3);
  RotateSmoothTo(copy.get(), copy.get(), 30, 0, 3);  // the same bitmap on both sides
  RotateGrayByShear(copy.get(), 30, true, 0);          // wrong formats: nothing
  RotateGrayNearest(copy.get(), 30, 0);
  RotateGraySmooth(copy.get(), 30, 0, 2);
  RotateMonoNearest(copy.get(), false, none, 30);
  EXPECT_TRUE(SamePixels(copy.get(), src.get()));

  auto g16 = RsRandom(9, 7, px16g, 2);
  RotateByShear(g16.get(), 30, true, TRGB{});  // not 24-bit and not 1-bit: nothing
  EXPECT_EQ(g16->Width(), 9);

  // Thin and one-pixel pictures at awkward angles stay inside their buffers and come back filled.
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 7}, std::pair{7, 1}, std::pair{2, 3}})
    for (double angle : {30.0, -45.0, 45.0, 89.9, -179.999, 0.0005, 1e9}) {
      // The lambdas hold the angle by reference, so the table is built anew inside the loop.
      // 0.0005 is cut to 0 by the thousandths of the shear routines but stays a real angle for the
      // others, and 1e9 leaves 280 after whole turns.
      const std::pair<TPXPixelFormat, TRotation> all[] = {
          {px24RGB, [&](TPXBitmap* b) { RotateByShear(b, angle, true, TRGB{1, 2, 3}); }},
          {px8g, [&](TPXBitmap* b) { RotateGrayByShear(b, angle, true, 4); }},
          {px1g, [&](TPXBitmap* b) { RotateMonoNearest(b, true, none, angle); }},
          {px8g, [&](TPXBitmap* b) { RotateGrayNearest(b, angle, 4); }},
          {pxRGB48, [&](TPXBitmap* b) { RotateNearest(b, angle, 0); }},
          {px24RGB, [&](TPXBitmap* b) { RotateSmooth(b, angle, 0, 2); }},
          {px8g, [&](TPXBitmap* b) { RotateGraySmooth(b, angle, 4, 3); }},
      };
      for (const auto& [format, rotate] : all) {
        auto b = RsRandom(w, h, format, 1);
        rotate(b.get());
        // Only the sizes are checked, since at these angles a side can shrink to less than a pixel
        // and must not become 0.
        EXPECT_GE(b->Width(), 1);
        EXPECT_GE(b->Height(), 1);
      }
    }

  // A one-pixel picture at a tiny angle keeps one pixel where four decimals drop the side.
  auto dot = RsRandom(1, 1, px1g, 3);
  // With four decimals cut off, the cosine of 0.001 degrees is 0.9999 and the sine 0, so a side of
  // one pixel comes to 0.9999 and would be cut to 0 without a lower limit of one.
  RotateMonoNearest(dot.get(), false, none, 0.001);
  EXPECT_EQ(dot->Width(), 1);
  EXPECT_EQ(dot->Height(), 1);
  auto dot8 = RsRandom(1, 1, px8g, 3);
  RotateGrayNearest(dot8.get(), 0.001, 0);
  EXPECT_EQ(dot8->Width(), 1);
}

}  // namespace
