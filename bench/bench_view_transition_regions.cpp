// Region-drawn transition frames at 1920 x 1080 against pixman in the same run; ratio = our time
// / pixman's.
//   view_transition_regions_<type>: DrawTransitionFrame builds the frame's region from its
//   rectangles and shapes and copies the target through it onto the frame (pxttShreddedFromCenter
//   at 50 %, pxttRandomBoxesWithWord at 30 %, some 29,000 6 x 6 boxes less the word, and
//   pxttExpandingStar5 at 50 %). pixman builds a region from the rectangles of the same area (the
//   row spans the frame revealed, taken once outside the timing) and composites the target
//   through it onto a frame of the same size. Goal <= 2.
//   view_transition_regions_cube_rotate_from_left2: DrawFrame composes pxttCubeRotateFromLeft2
//   at step 512 (background fill, both faces mapped projectively with nearest samples, the
//   faces shaded towards the background); pixman fills the background, composites the target and
//   the source through the projective transforms of the same quadrilaterals (nearest filter) and
//   shades the two faces with the same weights as solid colour over them.
// Both run on this one thread.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchPixman.h"
#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "core/pxxBitmaps.h"
#include "view/pxxTransitions.h"
#include "view/pxxTransitions_internal.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080;

std::unique_ptr<TBitmap> Picture(uint32_t Seed) {
  std::unique_ptr<TPXBitmap> p = BenchGradientPicture(kW, kH, Seed, 64, 48);
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(kW, kH);
  p->RenderToTBitmap(b.get(), 0, 0, kW, kH, 0, 0, kW, kH, 255, rfNone, static_cast<TPXBlendOperation>(0), 1.0);
  return b;
}

// The rows' spans where Frame shows T and S differs from T.
std::vector<pixman_box32_t> RevealedSpans(TBitmap* Frame, TBitmap* S, TBitmap* T) {
  std::vector<pixman_box32_t> boxes;
  for (int32_t y = 0; y < kH; ++y) {
    const auto* f = static_cast<const uint8_t*>(Frame->ScanLine(y));
    const auto* s = static_cast<const uint8_t*>(S->ScanLine(y));
    const auto* t = static_cast<const uint8_t*>(T->ScanLine(y));
    int32_t start = -1;
    for (int32_t x = 0; x <= kW; ++x) {
      const bool in = x < kW && std::memcmp(f + 3 * x, t + 3 * x, 3) == 0 && std::memcmp(s + 3 * x, t + 3 * x, 3) != 0;
      if (in && start < 0) start = x;
      if (!in && start >= 0) {
        boxes.push_back(pixman_box32_t{start, y, x, y + 1});
        start = -1;
      }
    }
  }
  return boxes;
}

void BM_Regions(benchmark::State& state, TPXTransitionType Type, int32_t Step) {
  std::unique_ptr<TBitmap> S = Picture(3), T = Picture(11);
  TBitmap frame;
  frame.SetPixelFormat(pf24bit);
  frame.SetSize(kW, kH);
  const TRect r(0, 0, kW, kH);
  auto reset = [&] { BitBlt(frame.Canvas()->Handle(), 0, 0, kW, kH, S->Canvas()->Handle(), 0, 0, SRCCOPY); };
  reset();
  SetStretchBltMode(frame.Canvas()->Handle(), HALFTONE);
  DrawTransitionFrame(Type, frame.Canvas(), S.get(), T.get(), r, Step);
  const std::vector<pixman_box32_t> spans = RevealedSpans(&frame, S.get(), T.get());
  std::vector<uint32_t> target(size_t(kW) * kH), dest(size_t(kW) * kH);
  for (int32_t y = 0; y < kH; ++y) {
    const auto* t = static_cast<const uint8_t*>(T->ScanLine(y));
    for (int32_t x = 0; x < kW; ++x)
      target[size_t(y) * kW + x] = 0xFF000000u | (uint32_t(t[3 * x + 2]) << 16) | (uint32_t(t[3 * x + 1]) << 8) | t[3 * x];
  }
  pixman_image_t* ti = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, target.data(), kW * 4);
  pixman_image_t* di = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dest.data(), kW * 4);
  OursAndPeerTimes times;
  for (auto _ : state) {
    reset();
    const auto a = BenchClock::now();
    DrawTransitionFrame(Type, frame.Canvas(), S.get(), T.get(), r, Step);
    benchmark::ClobberMemory();
    const auto b = BenchClock::now();
    pixman_region32_t region;
    pixman_region32_init_rects(&region, spans.data(), int(spans.size()));
    pixman_image_set_clip_region32(di, &region);
    pixman_image_composite32(PIXMAN_OP_SRC, ti, nullptr, di, 0, 0, 0, 0, 0, 0, kW, kH);
    pixman_image_set_clip_region32(di, nullptr);
    pixman_region32_fini(&region);
    benchmark::ClobberMemory();
    const auto c = BenchClock::now();
    times.Add(0, BenchSeconds(a, b), BenchSeconds(a, b) + BenchSeconds(b, c));
    state.SetIterationTime(BenchSeconds(a, b));
  }
  pixman_image_unref(ti);
  pixman_image_unref(di);
  state.counters["spans"] = double(spans.size());
  times.Report(state, "pixman");
}

// The x8r8g8b8 words of a 24-bit picture.
std::vector<uint32_t> Words(TBitmap* B) {
  std::vector<uint32_t> w(size_t(kW) * kH);
  for (int32_t y = 0; y < kH; ++y) {
    const auto* t = static_cast<const uint8_t*>(B->ScanLine(y));
    for (int32_t x = 0; x < kW; ++x)
      w[size_t(y) * kW + x] = 0xFF000000u | (uint32_t(t[3 * x + 2]) << 16) | (uint32_t(t[3 * x + 1]) << 8) | t[3 * x];
  }
  return w;
}

// The transform pixman samples with: destination pixels of the quadrilateral Q (top-left,
// top-right, bottom-right, bottom-left) to the W x H picture's, scaled so that the homogeneous
// coordinates pixman computes over the quadrilateral's bounds stay inside the 16.16 range.
pixman_transform_t QuadToPicture(const double Q[4][2], int32_t W, int32_t H) {
  // The unit square to Q (the classic projective mapping of a square onto a quadrilateral).
  const double x0 = Q[0][0], y0 = Q[0][1], x1 = Q[1][0], y1 = Q[1][1], x2 = Q[2][0], y2 = Q[2][1], x3 = Q[3][0],
               y3 = Q[3][1];
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  double g = 0, h = 0;
  if (sx != 0 || sy != 0) {
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2, den = dx1 * dy2 - dx2 * dy1;
    g = (sx * dy2 - dx2 * sy) / den;
    h = (dx1 * sy - sx * dy1) / den;
  }
  pixman_f_transform_t m{}, inv{};
  m.m[0][0] = x1 - x0 + g * x1, m.m[0][1] = x3 - x0 + h * x3, m.m[0][2] = x0;
  m.m[1][0] = y1 - y0 + g * y1, m.m[1][1] = y3 - y0 + h * y3, m.m[1][2] = y0;
  m.m[2][0] = g, m.m[2][1] = h, m.m[2][2] = 1;
  pixman_f_transform_invert(&inv, &m);
  for (int c = 0; c < 3; ++c) inv.m[0][c] *= W, inv.m[1][c] *= H;
  double most = 0;
  for (const auto& corner : {Q[0], Q[1], Q[2], Q[3]})
    for (const auto& row : inv.m)
      most = std::max(most, std::fabs(row[0] * corner[0] + row[1] * corner[1] + row[2]));
  for (auto& row : inv.m)
    for (double& v : row) v *= 30000 / most;
  pixman_transform_t t;
  pixman_transform_from_pixman_f_transform(&t, &inv);
  return t;
}

void BM_Cube(benchmark::State& state) {
  std::unique_ptr<TBitmap> S = Picture(3), T = Picture(11);
  TPXTransitionEffects effects(nullptr);
  effects.Transition = pxttCubeRotateFromLeft2;
  effects.Prepare(kW, kH);
  BitBlt(effects.SourceShot->Canvas()->Handle(), 0, 0, kW, kH, S->Canvas()->Handle(), 0, 0, SRCCOPY);
  BitBlt(effects.TargetShot->Canvas()->Handle(), 0, 0, kW, kH, T->Canvas()->Handle(), 0, 0, SRCCOPY);
  constexpr int32_t s = 512;
  // The faces and shading weights DrawFrame uses at this step.
  const int32_t e = MulDiv(kW, s, 1024), a = MulDiv(kH, 1024 - s, 4096), r = MulDiv(kH, s, 4096);
  const double targetQuad[4][2] = {{0, double(a)}, {double(e), 0}, {double(e), kH}, {0, double(kH - a)}};
  const double sourceQuad[4][2] = {{double(e), 0}, {kW, double(r)}, {kW, double(kH - r)}, {double(e), kH}};
  const int32_t before = std::min(1024, pxtrans::Nearest(s + 256.0 + 2.0 / 3)),
                after = std::min(1024, pxtrans::Nearest(1024.0 - s + 256.0 + 2.0 / 3));
  std::vector<uint32_t> source = Words(S.get()), target = Words(T.get()), dest(size_t(kW) * kH);
  pixman_image_t* si = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, source.data(), kW * 4);
  pixman_image_t* ti = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, target.data(), kW * 4);
  pixman_image_t* di = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dest.data(), kW * 4);
  const pixman_transform_t toTarget = QuadToPicture(targetQuad, kW, kH), toSource = QuadToPicture(sourceQuad, kW, kH);
  for (pixman_image_t* i : {si, ti}) {
    pixman_image_set_filter(i, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(i, PIXMAN_REPEAT_NONE);
  }
  auto shade = [](int32_t w) {
    const pixman_color_t black{0, 0, 0, static_cast<uint16_t>((1024 - w) * 65535 / 1024)};
    return pixman_image_create_solid_fill(&black);
  };
  pixman_image_t* shadeBefore = shade(before);
  pixman_image_t* shadeAfter = shade(after);
  const pixman_color_t background{0, 0, 0, 0xFFFF};
  const pixman_box32_t whole{0, 0, kW, kH};
  OursAndPeerTimes times;
  for (auto _ : state) {
    const auto t0 = BenchClock::now();
    effects.Step = s;
    effects.DrawFrame(nullptr, false);
    benchmark::ClobberMemory();
    const auto t1 = BenchClock::now();
    pixman_image_fill_boxes(PIXMAN_OP_SRC, di, &background, 1, &whole);
    pixman_image_set_transform(ti, &toTarget);
    pixman_image_composite32(PIXMAN_OP_OVER, ti, nullptr, di, 0, 0, 0, 0, 0, 0, e, kH);
    pixman_image_set_transform(si, &toSource);
    pixman_image_composite32(PIXMAN_OP_OVER, si, nullptr, di, e, 0, 0, 0, e, 0, kW - e, kH);
    pixman_image_composite32(PIXMAN_OP_OVER, shadeBefore, nullptr, di, 0, 0, 0, 0, 0, 0, e, kH);
    pixman_image_composite32(PIXMAN_OP_OVER, shadeAfter, nullptr, di, 0, 0, 0, 0, e, 0, kW - e, kH);
    benchmark::ClobberMemory();
    const auto t2 = BenchClock::now();
    times.Add(0, BenchSeconds(t0, t1), BenchSeconds(t0, t1) + BenchSeconds(t1, t2));
    state.SetIterationTime(BenchSeconds(t0, t1));
  }
  for (pixman_image_t* i : {si, ti, di, shadeBefore, shadeAfter}) pixman_image_unref(i);
  times.Report(state, "pixman");
}

BENCHMARK(BM_Cube)->Name("view_transition_regions_cube_rotate_from_left2")->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Regions, view_transition_regions_shredded_from_center, pxttShreddedFromCenter, 512)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Regions, view_transition_regions_random_boxes_with_word, pxttRandomBoxesWithWord, 307)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Regions, view_transition_regions_expanding_star5, pxttExpandingStar5, 512)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return BenchViewMain(argc, argv); }
