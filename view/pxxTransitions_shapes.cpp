// Transitions that reveal the target through regions of rounded rectangles, ellipses,
// polygons, the layer engine's named shapes and words: curved and diagonal wipes, arrows, bow
// ties, crosses, diamonds, zigzags, sweeps and starbursts, rotating polygons, grids of growing
// shapes, shape wipes and rings, random shapes and pacman.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "layers/pxxCanvasUtils.h"
#include "platform/rtl/SysUtils.h"
#include "view/pxxTransitions.h"
#include "view/pxxTransitions_internal.h"

using namespace pxtrans;

namespace pxtrans {
// Slot 30 doubles as Pacman's clock: PacmanTransition keeps the tick of the last mouth change
// there, guarded by RandomSequenceReady.
extern std::array<int32_t, 31> RandomOrder;
}  // namespace pxtrans

// High is the last valid index, not the count. Screen y grows downward, so a positive Angle turns
// clockwise: with Angle pi/2 the point (CX + 10, CY) moves to (CX, CY + 10). Results are rounded
// to whole pixels, so rotate from fresh coordinates for each frame; repeated turns of the same
// array would add up the rounding.
void RotatePointsRadians(TPoint* Points, int32_t High, int32_t CX, int32_t CY, double Angle) {
  const double c = std::cos(Angle), s = std::sin(Angle);
  for (int32_t i = 0; i <= High; ++i) {
    const double x = Points[i].X - CX, y = Points[i].Y - CY;
    Points[i] = TPoint(CX + Nearest(c * x - s * y), CY + Nearest(s * x + c * y));
  }
}

// Builds a fan as a polygon: the centre plus n points on the circle. Positive = false negates both
// offsets, which turns the fan half a circle about the centre, so one that began straight up
// begins straight down. Count is raised to at least 1 because it is also the divisor of the angle
// step.
HRGN CreateFanRegion(int32_t CX, int32_t CY, int32_t Radius, bool Positive, int32_t Count, double EndAngle,
                     double StartAngle) {
  const int32_t n = std::max(Count, 1);
  std::vector<TPoint> pts(size_t(n) + 1);
  pts[0] = TPoint(CX, CY);
  const double sign = Positive ? 1 : -1;
  for (int32_t i = 0; i < n; ++i) {
    // The last point stops one step short of EndAngle. From 0 to pi with Count 4 the points lie at
    // 0, pi/4, pi/2 and 3pi/4, and the polygon closes from there back to the centre.
    const double t = StartAngle + i * (EndAngle - StartAngle) / n;
    pts[size_t(i) + 1] = TPoint(Nearest(CX + sign * std::cos(t) * Radius), Nearest(CY + sign * std::sin(t) * Radius));
  }
  return CreatePolygonRgn(pts.data(), n + 1, WINDING);
}

namespace {

// ShapeRegion tests for these codes before it casts the rest to TPXShape, so they share one number
// space with the named shapes and must not collide with a shape code in use here.
constexpr int32_t kEllipse = 101, kDiamond = 102, kWord = 100;

// What a word region needs besides its rectangle.
struct TWordSpec {
  // Callers fill this by position, as in {p, 0, 50, false, true}, so changing the order of the
  // fields silently changes what they mean.
  int32_t Percent, Start, Finish;
  bool Whole, Cell;
};

// Owns a region handle for the length of one drawer.
class TRgn {
 public:
  TRgn() = default;
  explicit TRgn(HRGN h) : h_(h) {}
  ~TRgn() { Reset(); }
  TRgn(const TRgn&) = delete;
  TRgn& operator=(const TRgn&) = delete;
  // Release empties the source, so a handle has one owner at a time and DeleteObject runs once for
  // it.
  TRgn(TRgn&& o) noexcept : h_(o.Release()) {}
  TRgn& operator=(TRgn&& o) noexcept {
    // Without this test a self-move would delete the handle in Reset and be left with nothing.
    if (this != &o) {
      Reset();
      h_ = o.Release();
    }
    return *this;
  }
  HRGN Get() const { return h_; }
  // Gives the handle up without deleting it; from here on the caller must delete it or hand it to
  // another TRgn.
  HRGN Release() {
    HRGN h = h_;
    h_ = nullptr;
    return h;
  }
  void Reset() {
    if (h_) DeleteObject(h_);
    h_ = nullptr;
  }
  // Combines o into this one (this one becomes o when empty-handed, for union and xor).
  void Combine(TRgn&& o, int32_t Mode) {
    // A missing operand changes nothing in any mode, so a shape that produced no region can be
    // passed in without a check.
    if (!o.h_) return;
    if (!h_) {
      // Taking over o is right for union and xor with nothing. For the other modes, such as
      // RGN_DIFF, nothing minus o is still nothing, so this object stays empty and o keeps its
      // handle.
      if (Mode == RGN_OR || Mode == RGN_XOR) h_ = o.Release();
      return;
    }
    CombineRgn(h_, h_, o.h_, Mode);
  }

 private:
  HRGN h_ = nullptr;
};

// Unites many regions in a balanced order, as a merge sort does: each rectangle takes part in
// about log n unions rather than in every later one.
class TRgnUnion {
 public:
  // Works like a binary counter. A region at level k stands for 2^k added ones, and two of equal
  // level merge into one a level higher, so levels fall strictly towards the top of the stack.
  // After five calls the stack holds one region of four at level 2 and one single at level 0. Null
  // regions are dropped before they count.
  void Add(TRgn&& r) {
    if (!r.Get()) return;
    size_t level = 0;
    while (!stack_.empty() && stack_.back().second == level) {
      TRgn top = std::move(stack_.back().first);
      stack_.pop_back();
      top.Combine(std::move(r), RGN_OR);
      // After the union r still holds its own handle; this assignment deletes it and lets r carry
      // the merged region on to the next level.
      r = std::move(top);
      ++level;
    }
    stack_.emplace_back(std::move(r), level);
  }
  // Merges from the top of the stack, so the small remainders are joined before the large regions.
  // It leaves the stack empty, and returns a TRgn with a null handle if nothing was added.
  TRgn Finish() {
    TRgn all;
    while (!stack_.empty()) {
      all.Combine(std::move(stack_.back().first), RGN_OR);
      stack_.pop_back();
    }
    return all;
  }

 private:
  std::vector<std::pair<TRgn, size_t>> stack_;
};

// With WINDING a point counts as inside for a non-zero winding number, so the vertices may run
// either way round and self-overlapping parts stay filled.
TRgn Poly(std::initializer_list<TPoint> pts) {
  std::vector<TPoint> v(pts);
  return TRgn(CreatePolygonRgn(v.data(), int32_t(v.size()), WINDING));
}

// The region of shape Code in Rect: an ellipse, a diamond, the word, or a named shape turned by Angle.
TRgn ShapeRegion(int32_t Code, const TRect& Rect, int32_t Angle, const TWordSpec* Word) {
  if (Code == kEllipse) return TRgn(CreateEllipticRgn(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom));
  if (Code == kDiamond) {
    const int32_t cx = (Rect.Left + Rect.Right) / 2, cy = (Rect.Top + Rect.Bottom) / 2;
    return Poly({{Rect.Left, cy}, {cx, Rect.Top}, {Rect.Right, cy}, {cx, Rect.Bottom}});
  }
  if (Code == kWord)
    return Word ? TRgn(CreateWordRegion(Rect, Word->Percent, Word->Start, Word->Finish, Word->Whole, Word->Cell))
                : TRgn();
  // A named shape needs a rectangle with some area. Growing shapes start at size zero (v is 0 at p
  // = 0 in ExpandingShapes), and the null region returned then is ignored by Add and Combine.
  if (Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return TRgn();
  return TRgn(CreateShapeRegionInRect(static_cast<TPXShape>(Code), Rect, 2, Angle, false));
}

// T is whichever bitmap should show inside Region, not necessarily the target: ZigzagBand passes
// the source here and DrawSweep its To bitmap.
void Reveal(TCanvas* F, int32_t W, int32_t H, const TRgn& Region, TBitmap* T) {
  BlitThroughRegion(F, W, H, Region.Get(), T);
}

// Overwrites the whole W by H frame, so it has to run before Reveal; afterwards it would wipe out
// the revealed part.
void ShowSource(TCanvas* F, TBitmap* S, int32_t W, int32_t H) { Copy(F, 0, 0, W, H, S, 0, 0); }

// The setting goes to ShapeRegion as a shape code, so a value of 100 to 102 would select the word,
// ellipse or diamond instead of a named shape.
int32_t Star6Code() { return GlobalSettingsInstance()->FTransitionAltValue; }

// The word text's length after the defaults and the quotation marks are applied.
size_t WordLength() {
  TPXWordTransitionParams* w = GlobalSettingsInstance()->FWordTransitionParams.get();
  std::string text = w && !w->Text.empty() ? w->Text : "A";
  // Text in quotation marks counts as length 1 however long it is, which makes RandomShapes skip
  // its repaint of the source.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return 1;
  size_t n = 0;
  // Counts characters rather than bytes in UTF-8: continuation bytes have the form 10xxxxxx and
  // are skipped, so a two-byte accented letter adds 1.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Grids of growing shapes, one per cell.
void ExpandingShapes(TCanvas* F, TBitmap* S, TBitmap* T, const TRect& R, int32_t p, int32_t Code, double k,
                     int32_t Angle, const TWordSpec* Word) {
  int32_t W, H, DX, DY;
  CalcTransitionParams(R, p, W, H, DX, DY);
  // b is half a cell. A 640 x 480 frame gives b = 49, so cells are 98 pixels square and the loops
  // below place 7 columns and 5 rows, the last ones running past the edge so that no strip is left
  // out. The + 1 keeps the loop step above zero on tiny frames.
  const int32_t b = std::min(W, H) / 10 + 1;
  // k scales the final size: v ends at about half of b * k. For circles (k = 3) and b = 49, v is
  // 37 at p = 50 and 74 at p = 100. The corner of a cell is about 69 pixels from its centre, so
  // the finished circles close the gaps.
  const int32_t v = MulDiv(Nearest(b * k), p, 200);
  TRgnUnion shapes;
  for (int32_t x = b; x - b < W; x += 2 * b)
    for (int32_t y = b; y - b < H; y += 2 * b) shapes.Add(ShapeRegion(Code, TRect(x - v, y - v, x + v, y + v), Angle, Word));
  const TRgn all = shapes.Finish();
  if (Code == kWord || Code == 41) ShowSource(F, S, W, H);
  Reveal(F, W, H, all, T);
}

// Reveals the target through one shape centred in the frame. Outward, the shape itself is the
// region and grows with DX and DY. Inward, the region is the frame minus a shape that shrinks, so
// the target closes in from the edges.
void ShapeWipe(TCanvas* F, TBitmap* S, TBitmap* T, const TRect& R, int32_t p, int32_t Code, double k,
               int32_t Angle, bool Inward, const TWordSpec* Word) {
  int32_t W, H, DX, DY;
  CalcTransitionParams(R, p, W, H, DX, DY);
  const int32_t ex = W / 2, ey = H / 2;
  TRgn region;
  if (!Inward) {
    if (Code == kEllipse) {
      // The corner ellipse is 9/5 of DX while the box is 2 * DX wide, so the curve takes up 90% of
      // each side and short straight pieces remain. With DX = 100 the box is 200 wide and the
      // corners 180.
      region = TRgn(CreateRoundRectRgn(ex - DX, ey - DY, ex + DX, ey + DY, (DX * 9) / 5, (DY * 9) / 5));
    } else if (k == 1 && Code != kWord) {
      region = ShapeRegion(Code, TRect(ex - DX, ey - DY, ex + DX, ey + DY), Angle, Word);
    } else {
      const int32_t u = Nearest(k * DX), v = Nearest(k * DY);
      region = ShapeRegion(Code, TRect(ex - u, ey - v, ex + u, ey + v), Angle, Word);
    }
  } else {
    // Xor with the full frame cuts the hole. Parts of the shape outside the frame are added
    // instead of cut, but they lie beyond the visible area.
    region = TRgn(CreateRectRgn(0, 0, W, H));
    if (Code == kEllipse) {
      region.Combine(TRgn(CreateRoundRectRgn(DX - ex, DY - ey, 3 * ex - DX, 3 * ey - DY, ((W - DX) * 9) / 5,
                                             ((H - DY) * 9) / 5)),
                     RGN_XOR);
    } else if (k == 1 && Code != kWord) {
      // The box is centred on ex with half-width 2 * ex - DX. For W = 200 it runs from -100 to 300
      // at DX = 0, from 0 to 200 at DX = 100, and has no width at DX = 200, where ShapeRegion
      // returns nothing and the whole frame is revealed.
      region.Combine(ShapeRegion(Code, TRect(DX - ex, DY - ey, 3 * ex - DX, 3 * ey - DY), Angle, Word), RGN_XOR);
    } else {
      // u and v widen the hole beyond the plain box, so this branch with k = 1 would not match the
      // one above: for W = 200 and DX = 100 it would give -50 to 250 instead of 0 to 200. The
      // margin shrinks to zero as DX reaches W.
      const int32_t u = Nearest(k * (W - DX)) / 2, v = Nearest(k * (H - DY)) / 2;
      region.Combine(
          ShapeRegion(Code, TRect(DX - ex - u, DY - ey - v, 3 * ex + u - DX, 3 * ey + v - DY), Angle, Word),
          RGN_XOR);
    }
  }
  if (Code == 39 || Code == 41 || Code == kWord) ShowSource(F, S, W, H);
  Reveal(F, W, H, region, T);
}

// Reveals a ring that starts on the outline of a frame-sized shape and spreads both ways: the
// outer shape grows past the frame while the inner one shrinks to the centre, and xor keeps what
// lies between them.
void ShapeWipeInAndOut(TCanvas* F, TBitmap* S, TBitmap* T, const TRect& R, int32_t p, int32_t Code, double k,
                       int32_t Angle, const TWordSpec* Outer, const TWordSpec* Inner) {
  int32_t W, H, DX, DY;
  CalcTransitionParams(R, p, W, H, DX, DY);
  const int32_t e = DX / 2, f = DY / 2;
  const double g = k * e, h = k * f;
  // Rounding down to even sizes puts the centre on a whole pixel. With W = 201, DX = 100 and k =
  // 1.6, L is 200, e is 50 and g is 80, so the outer box runs from -80 to 280 and the inner one
  // from 50 to 150.
  const int32_t L = 2 * (W / 2), M = 2 * (H / 2);
  TRgn region;
  if (Code == kDiamond) {
    // At DX = DY = 0 both diamonds have the same corners, so the xor is empty and nothing is
    // revealed yet.
    region = Poly({{-e, M / 2}, {L / 2, -f}, {L + e, M / 2}, {L / 2, M + f}});
    region.Combine(Poly({{e, M / 2}, {L / 2, f}, {L - e, M / 2}, {L / 2, M - f}}), RGN_XOR);
  } else {
    region = ShapeRegion(Code, TRect(-Nearest(g), -Nearest(h), L + Nearest(g), M + Nearest(h)), Angle, Outer);
    region.Combine(ShapeRegion(Code, TRect(e, f, L - e, M - f), Angle, Inner), RGN_XOR);
  }
  if (Code == kWord || Code == 41) ShowSource(F, S, W, H);
  Reveal(F, W, H, region, T);
}

void RandomShapes(TCanvas* F, TBitmap* S, TBitmap* T, const TRect& R, int32_t p, int32_t Code, int32_t q, double k,
                  int32_t Angle, const TWordSpec* Word) {
  int32_t W, H, DX, DY;
  CalcTransitionParams(R, p, W, H, DX, DY);
  TRgnUnion shapes;
  {
    // Each cell takes one draw in a fixed order, so as long as the seed repeats from frame to
    // frame, a cell that draws 30 appears at p = 31 and stays. An extra or skipped draw inside the
    // loops would shift the later cells and make shapes flicker.
    TSeedGuard seed(RunSeed(T));
    // b is half a shape and e half a grid step, and k below 1 makes the shapes overlap. For 640 x
    // 480 with q = 12 and k = 0.2, b is 41 and e is 8: shapes 82 pixels wide on centres 16 pixels
    // apart.
    const int32_t b = std::min(W, H) / q + 1;
    // A grid step of at least one pixel keeps the walk finite on tiny frames.
    const int32_t e = std::max(1, static_cast<int32_t>(b * k));
    for (int32_t x = e; x - e < W; x += 2 * e)
      for (int32_t y = e; y - e < H; y += 2 * e)
        if (Random(100) < p) shapes.Add(ShapeRegion(Code, TRect(x - b, y - b, x + b, y + b), Angle, Word));
  }
  const TRgn all = shapes.Finish();
  // No cell has been drawn yet, as at p = 0, so the frame is left as it is.
  if (!all.Get()) return;
  if (Code == kWord && WordLength() > 1) ShowSource(F, S, W, H);
  Reveal(F, W, H, all, T);
}

// One sweep: fans from straight up revealing To.
void DrawSweep(TCanvas* F, TBitmap* To, int32_t W, int32_t H, int32_t p, int32_t OuterPercent, bool Word, bool Full,
               bool Half, int32_t d, bool Incoming) {
  // Half the frame's diagonal, rounded up, so the radius reaches from the centre to the corners.
  const int32_t r = static_cast<int32_t>(std::ceil(std::hypot(double(H / 2), double(W / 2))));
  const int32_t cx = W / 2, cy = H / 2;
  const double up = -std::numbers::pi / 2;
  TRgn region;
  if (Full) {
    // A full circle over p = 0 to 100. With d = 1, p = 25 adds pi/2 to straight up and the edge
    // points right. Passing p as the count keeps the points a constant 3.6 degrees apart.
    region = TRgn(CreateFanRegion(cx, cy, r, true, p, up + d * std::numbers::pi * p / 50, up));
  } else {
    // Without Full, two fans each cover up to half a circle. Half adds the same fan turned by 180
    // degrees, so two blades chase each other; otherwise the second fan opens the other way from
    // the same start, so the gap widens symmetrically. Incoming starts that pair at the bottom
    // instead of the top.
    const bool sign = !Incoming;
    region = TRgn(CreateFanRegion(cx, cy, r, sign, p, up + d * std::numbers::pi * p / 100, up));
    if (Half)
      region.Combine(TRgn(CreateFanRegion(cx, cy, r, false, p, up + d * std::numbers::pi * p / 100, up)), RGN_OR);
    else
      region.Combine(TRgn(CreateFanRegion(cx, cy, r, sign, p, up - d * std::numbers::pi * p / 100, up)), RGN_OR);
  }
  // In the second phase the word stays visible outside the swept area too. Its size follows
  // OuterPercent, the progress of the whole transition, because p here is the progress of one
  // phase.
  if (Word && OuterPercent > 50) {
    const TWordSpec spec{OuterPercent, 0, 100, true, true};
    region.Combine(ShapeRegion(kWord,
                               TRect(MulDiv(W, 15, 100), MulDiv(H, 15, 100), MulDiv(W, 85, 100), MulDiv(H, 85, 100)),
                               0, &spec),
                   RGN_OR);
  }
  Reveal(F, W, H, region, To);
}

void SweepTransition(TCanvas* F, TBitmap* S, TBitmap* T, const TRect& R, int32_t p, bool Word, bool TwoPhase,
                     bool Full, bool Half, int32_t d) {
  int32_t W, H, DX, DY;
  CalcTransitionParams(R, p, W, H, DX, DY);
  if (!TwoPhase) {
    DrawSweep(F, T, W, H, p, p, Word, Full, Half, d, false);
    return;
  }
  // Two sweeps share the run: p from 0 to 49 becomes 0 to 98 for the first, which covers the frame
  // with black, and 50 to 100 becomes 0 to 100 for the second, which uncovers the target.
  if (p <= 49) {
    TBitmap M;
    M.SetPixelFormat(pf24bit);
    M.SetSize(S->Width(), S->Height());
    M.Canvas()->Brush()->SetColor(clBlack);
    M.Canvas()->FillRect(TRect(0, 0, M.Width(), M.Height()));
    if (Word) {
      const TWordSpec spec{p, 0, 100, true, true};
      const TRgn word = ShapeRegion(
          kWord, TRect(MulDiv(W, 15, 100), MulDiv(H, 15, 100), MulDiv(W, 85, 100), MulDiv(H, 85, 100)), 0, &spec);
      // The word is cut into the black bitmap, not the frame, so the first sweep uncovers it
      // together with the black around it.
      BlitThroughRegion(M.Canvas(), W, H, word.Get(), T);
    }
    DrawSweep(F, &M, W, H, 2 * p, p, Word, Full, Half, d, false);
  } else {
    // The second phase repaints the black background itself, so it doesn't depend on what the
    // first one left in the frame.
    F->Brush()->SetStyle(bsSolid);
    F->Brush()->SetColor(clBlack);
    F->FillRect(TRect(0, 0, W, H));
    DrawSweep(F, T, W, H, 2 * p - 100, p, Word, Full, Half, d, !Full && !Half);
  }
}

// Pacman's mouth phase (0..3), advanced every 100 ms of the shared clock.
int32_t PacmanPhase = 0;

// Rows take turns, or run together if Simultaneous. The target shows behind Pacman, in his body
// and, unless the alternative style is on, in the dots ahead of him. n divides both H and 100 and
// must be at least 1.
void PacmanTransition(TCanvas* F, TBitmap* S, TBitmap* T, const TRect& R, int32_t p, bool FromRight,
                      bool Simultaneous, int32_t n) {
  int32_t W, H, DX, DY;
  CalcTransitionParams(R, p, W, H, DX, DY);
  const int32_t rh = H / n + 1;
  const auto now = static_cast<int32_t>(GetTickCount());
  if (RandomSequenceReady) {
    // The mouth moves at most one step per drawn frame, however much time has passed, so its speed
    // depends on the clock and not on p.
    if (static_cast<uint32_t>(now - RandomOrder[30]) > 100) {
      PacmanPhase = (PacmanPhase + 1) % 4;
      RandomOrder[30] = now;
    }
  } else {
    RandomOrder[30] = now;
    PacmanPhase = 0;
    RandomSequenceReady = true;
  }
  const bool alt = AltStyle();
  auto row = [&](int32_t i, int32_t x, TRgn& out) {
    const int32_t y = i * rh;
    // Odd rows run against the even ones, and FromRight reverses them all: row 0 goes left to
    // right by default and right to left with FromRight.
    const bool rtl = ((i % 2) == 1) != FromRight;
    const int32_t g = rh / 2;
    int32_t mx;
    if (!rtl) {
      mx = x + g;
      out.Combine(TRgn(CreateRectRgn(0, y, x, y + rh)), RGN_OR);
    } else {
      x = W - x;
      mx = x - g;
      out.Combine(TRgn(CreateRectRgn(x, y, W, y + rh)), RGN_OR);
    }
    out.Combine(TRgn(CreateEllipticRgn(x - g, y, x + g, y + rh + 1)), RGN_OR);
    int32_t y1, y2;
    // The mouth goes wide, half open, nearly closed, half open. For rh = 32 its edges lie at -8
    // and 40, then 8 and 24, then 15 and 17 from the row's top.
    switch (PacmanPhase) {
      case 1: case 3: y1 = y + MulDiv(rh, 1, 4), y2 = y + MulDiv(rh, 3, 4); break;
      case 2: y1 = y + MulDiv(rh, 15, 32), y2 = y + MulDiv(rh, 17, 32); break;
      default: y1 = y - MulDiv(rh, 1, 4), y2 = y + rh + MulDiv(rh, 1, 4); break;
    }
    // The cut must come after the body is added and before the rows above and the dots. The wide
    // mouth reaches a quarter row beyond its own row and would otherwise bite into the finished
    // row above, and dots inside it would vanish.
    out.Combine(Poly({{x, y + g}, {mx, y1}, {mx, y2}}), RGN_DIFF);
    if (!Simultaneous && y > 0) out.Combine(TRgn(CreateRectRgn(0, 0, W, y)), RGN_OR);
    if (!alt) {
      // Dots sit t pixels apart and are drawn while still ahead of the mouth's front edge mx, so
      // they disappear as he reaches them. For W = 640 and rh = 121, r is 10 and t is 64, with the
      // first dot at 32. On very small frames t can be 0, and the loop would never advance.
      const int32_t r = rh / 12, t = std::max(W / 10, 3 * r), cy = y + rh / 2;
      if (t > 0)
        for (int32_t c = t / 2; c < W; c += t)
          if (rtl ? c < mx : c > mx) out.Combine(TRgn(CreateEllipticRgn(c - r, cy - r, c + r, cy + r)), RGN_OR);
    }
  };
  // z is each row's share of p, rounded down, and the last row takes the remainder. With n = 3, z
  // is 33: p = 40 falls in row 1 at 7/33 of the width, and from p = 66 on row 2 is running.
  const int32_t z = 100 / n;
  TRgn region;
  if (Simultaneous) {
    for (int32_t i = 0; i < n; ++i) row(i, MulDiv(W, p, 100), region);
  } else {
    int32_t i = n - 1;
    if (p < (n - 1) * z)
      for (int32_t k = 0; k < n; ++k)
        if (p < (k + 1) * z) {
          i = k;
          break;
        }
    row(i, MulDiv(W, p - i * z, z), region);
  }
  if (!region.Get()) return;
  ShowSource(F, S, W, H);
  Reveal(F, W, H, region, T);
}

void ZigzagBand(TCanvas* F, TBitmap* S, TBitmap* T, const TRect& R, int32_t p, bool Horizontal, bool To) {
  // Closing runs the opening band backwards: the target is painted everywhere and the source shows
  // through a band that shrinks as p grows.
  const int32_t q = To ? 100 - p : p;
  int32_t W, H, DX, DY;
  CalcTransitionParams(R, q, W, H, DX, DY);
  const int32_t mul = AltStyle() ? 2 : 1;
  const int32_t s = (Horizontal ? W : H) / 10 * mul, n = (Horizontal ? H : W) / 10 * mul;
  // b is half the band's thickness. The share of n makes up for the teeth: with H = 400, n = 40, q
  // = 100 and DY = 400, b is 240, the upper edge swings between 0 and -80 and the lower one
  // between 480 and 400, so the frame is covered. With DY / 2 alone the teeth would leave notches
  // up to 40 pixels deep.
  const int32_t b = MulDiv(n, q, 100) + (Horizontal ? DY : DX) / 2;
  const int32_t c = Horizontal ? H / 2 : W / 2;
  const int32_t L0 = c + n - b, L1 = c - n - b, L2 = c + n + b, L3 = c - n + b;
  TPoint pts[24];
  // The two edges are stored in opposite directions so that the polygon closes without crossing
  // itself. Twelve points reach 11 * s, past what W / 10 rounds off: for W = 645, s is 64, ten
  // steps end at 640 and the eleventh at 704.
  for (int32_t k = 0; k < 12; ++k) {
    const int32_t even = k % 2 == 0;
    const int32_t a = even ? L0 : L1, z = even ? L2 : L3;
    pts[k] = Horizontal ? TPoint(k * s, a) : TPoint(a, k * s);
    pts[23 - k] = Horizontal ? TPoint(k * s, z) : TPoint(z, k * s);
  }
  const TRgn band(CreatePolygonRgn(pts, 24, WINDING));
  if (To) {
    Copy(F, 0, 0, W, H, T, 0, 0);
    Reveal(F, W, H, band, S);
  } else {
    Reveal(F, W, H, band, T);
  }
}

void RotatingPolygon(TCanvas* F, TBitmap* T, int32_t W, int32_t H, int32_t p, std::vector<TPoint> Points, int32_t CX,
                     int32_t CY, bool Clockwise) {
  // One full turn over the run, a quarter at p = 25, so the polygon is upright again at p = 100.
  // Points is taken by value because it is rotated in place.
  const double a = p * std::numbers::pi / 50;
  RotatePointsRadians(Points.data(), int32_t(Points.size()) - 1, CX, CY, Clockwise ? a : -a);
  const TRgn region(CreatePolygonRgn(Points.data(), int32_t(Points.size()), WINDING));
  Reveal(F, W, H, region, T);
}

}  // namespace

namespace pxtrans {

// Draws one frame of Transition at progress p. It returns false, having drawn nothing, for a type
// it doesn't handle, so the caller can tell that the frame is still to be done.
bool DrawShapeEffect(TPXTransitionType Transition, TCanvas* F, TBitmap* S, TBitmap* T, const TRect& R, int32_t p) {
  int32_t W, H, DX, DY;
  CalcTransitionParams(R, p, W, H, DX, DY);
  const int32_t cx = W / 2, cy = H / 2;
  const bool alt = AltStyle();
  auto reveal = [&](const TRgn& r) { Reveal(F, W, H, r, T); };
  auto roundRect = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w, int32_t h) {
    reveal(TRgn(CreateRoundRectRgn(x1, y1, x2, y2, w, h)));
  };
  auto unite = [](std::initializer_list<std::initializer_list<TPoint>> polys) {
    TRgn all;
    for (auto& poly : polys) all.Combine(Poly(poly), RGN_OR);
    return all;
  };
  const int32_t heart = alt ? 41 : 40, star6 = Star6Code(), star6Angle = alt ? 90 : 0,
                explosionAngle = alt ? 180 : 0;
  switch (Transition) {
    // Curved wipes
    case pxttCurvedWipeFromLeft: roundRect(-2 * W, 0, 2 * DX, H + 1, 2 * W, 2 * W); break;
    case pxttCurvedWipeFromRight: roundRect(W - 2 * DX, 0, 3 * W, H + 1, 2 * W, 2 * W); break;
    case pxttCurvedWipeFromTop: roundRect(0, -2 * H, W + 1, 2 * DY, 2 * H, 2 * H); break;
    case pxttCurvedWipeFromBottom: roundRect(0, H - 2 * DY, W + 1, 3 * H, 2 * H, 2 * H); break;
    case pxttCurvedWipeFromTopLeft: roundRect(-W, -H, (3 * DX) / 2, (3 * DY) / 2, 2 * W, 2 * H); break;
    case pxttCurvedWipeFromTopRight: roundRect(W - (3 * DX) / 2, -H, 2 * W, (3 * DY) / 2, 2 * W, 2 * H); break;
    case pxttCurvedWipeFromBottomLeft: roundRect(-W, H - (3 * DY) / 2, (3 * DX) / 2, 2 * H, 2 * W, 2 * H); break;
    case pxttCurvedWipeFromBottomRight:
      roundRect(W - (3 * DX) / 2, H - (3 * DY) / 2, 2 * W, 2 * H, 2 * W, 2 * H);
      break;
    // Triangles and polygons
    case pxttWipeDiagonalFromTopLeft: reveal(Poly({{0, 0}, {2 * DX, 0}, {0, 2 * DY}})); break;
    case pxttWipeDiagonalFromTopRight: reveal(Poly({{W, 0}, {W - 2 * DX, 0}, {W, 2 * DY}})); break;
    case pxttWipeDiagonalFromBottomLeft: reveal(Poly({{0, H}, {2 * DX, H}, {0, H - 2 * DY}})); break;
    case pxttWipeDiagonalFromBottomRight: reveal(Poly({{W, H}, {W - 2 * DX, H}, {W, H - 2 * DY}})); break;
    // Each triangle swings about a fixed corner, (0, 0) and (W, H). When DY reaches H they meet
    // along the diagonal and fill the frame between them.
    case pxttDiagonalSweepClockwise: reveal(unite({{{W, 0}, {0, 0}, {W, DY}}, {{W, H}, {0, H}, {0, H - DY}}})); break;
    case pxttDiagonalSweepCounterClockwise:
      reveal(unite({{{0, H}, {0, 0}, {DX, H}}, {{W, H}, {W, 0}, {W - DX, 0}}}));
      break;
    case pxttStarburstClockwiseFromCenter:
      reveal(unite({{{cx, cy}, {0, 0}, {DX, 0}},
                    {{cx, cy}, {0, H}, {0, H - DY}},
                    {{cx, cy}, {W, H}, {W - DX, H}},
                    {{cx, cy}, {W, 0}, {W, DY}}}));
      break;
    case pxttStarburstCounterClockwiseFromCenter:
      reveal(unite({{{cx, cy}, {0, 0}, {0, DY}},
                    {{cx, cy}, {0, H}, {DX, H}},
                    {{cx, cy}, {W, H}, {W, H - DY}},
                    {{cx, cy}, {W, 0}, {W - DX, 0}}}));
      break;
    // The tip travels 2 * DX for the same reason: at DX = W and DY = H the upper edge passes
    // through the top right corner, so no wedge is left over.
    case pxttArrowWipeFromLeft: reveal(Poly({{0, cy - DY}, {2 * DX, cy}, {0, cy + DY}})); break;
    case pxttArrowWipeFromRight: reveal(Poly({{W, cy - DY}, {W - 2 * DX, cy}, {W, cy + DY}})); break;
    case pxttArrowWipeFromTop: reveal(Poly({{cx - DX, 0}, {cx, 2 * DY}, {cx + DX, 0}})); break;
    case pxttArrowWipeFromBottom: reveal(Poly({{cx - DX, H}, {cx, H - 2 * DY}, {cx + DX, H}})); break;
    case pxttHorizontalBowTieWipe:
      reveal(unite({{{0, cy - DY}, {DX, cy}, {0, cy + DY}}, {{W, cy - DY}, {W - DX, cy}, {W, cy + DY}}}));
      break;
    case pxttVerticalBowTieWipe:
      reveal(unite({{{cx - DX, 0}, {cx, 2 * DY}, {cx + DX, 0}}, {{cx - DX, H}, {cx, H - 2 * DY}, {cx + DX, H}}}));
      break;
    case pxttDiagonalCrossToCenter: case pxttDiagonalCrossFromCenter: {
      const bool to = Transition == pxttDiagonalCrossToCenter;
      const int32_t a = to ? DX / 2 : (W - DX) / 2, b = to ? DY / 2 : (H - DY) / 2;
      const std::initializer_list<TPoint> t1 = {{0, cy - b}, {a, cy}, {0, cy + b}},
                                          t2 = {{W, cy - b}, {W - a, cy}, {W, cy + b}},
                                          t3 = {{cx - a, 0}, {cx, b}, {cx + a, 0}},
                                          t4 = {{cx - a, H}, {cx, H - b}, {cx + a, H}};
      if (to) {
        reveal(unite({t1, t2, t3, t4}));
      } else {
        // The outward cross is the frame minus four shrinking side triangles. At DX = DY = 0 they
        // meet in the centre and tile the frame, so nothing shows. They don't overlap, so xor
        // removes each of them cleanly.
        TRgn r(CreateRectRgn(0, 0, W, H));
        for (auto& t : {t1, t2, t3, t4}) r.Combine(Poly(t), RGN_XOR);
        reveal(r);
      }
      break;
    }
    case pxttDiamondWipeFromCenter: reveal(Poly({{cx - DX, cy}, {cx, cy - DY}, {cx + DX, cy}, {cx, cy + DY}})); break;
    case pxttDiamondWipeToCenter: {
      TRgn r(CreateRectRgn(0, 0, W, H));
      // The hole's half-width is 2 * cx - DX. At the start it is a diamond twice the frame's size
      // that just contains the corners, and it shrinks to a point as DX reaches W.
      r.Combine(Poly({{DX - cx, cy}, {cx, DY - cy}, {3 * cx - DX, cy}, {cx, 3 * cy - DY}}), RGN_XOR);
      reveal(r);
      break;
    }
    // Rotating polygons
    case pxttRotationalRectangle: case pxttRotationalRectangleCounterClockwise: case pxttSpirallingRectangleClockwise:
    case pxttSpirallingRectangleCounterClockwise: {
      const int32_t a = DX / 2, b = DY / 2;
      const bool spiral = Transition == pxttSpirallingRectangleClockwise ||
                          Transition == pxttSpirallingRectangleCounterClockwise;
      const bool cw = Transition == pxttRotationalRectangle || Transition == pxttSpirallingRectangleClockwise;
      RotatingPolygon(F, T, W, H, p, {{cx - a, cy - b}, {cx + a, cy - b}, {cx + a, cy + b}, {cx - a, cy + b}},
                      spiral ? DX : cx, spiral ? DY : cy, cw);
      break;
    }
    case pxttRotationalStar: case pxttRotationalStarCounterClockwise: {
      const int32_t a = DX / 2, b = DY / 2;
      RotatingPolygon(F, T, W, H, p,
                      {{cx - 2 * DX, cy}, {cx - a, cy - b}, {cx, cy - 2 * DY}, {cx + a, cy - b}, {cx + 2 * DX, cy},
                       {cx + a, cy + b}, {cx, cy + 2 * DY}, {cx - a, cy + b}},
                      cx, cy, Transition == pxttRotationalStar);
      break;
    }
    case pxttTriangularWipe: {
      const int32_t m = std::max(DX, DY) / 2;
      RotatingPolygon(F, T, W, H, p, {{cx, cy - m}, {cx + m, cy + m}, {cx - m, cy + m}}, cx, cy, !alt);
      break;
    }
    // Zigzag bands
    case pxttZigzagWipeFromHorizon: ZigzagBand(F, S, T, R, p, true, false); break;
    case pxttZigzagWipeToHorizon: ZigzagBand(F, S, T, R, p, true, true); break;
    case pxttZigzagWipeFromVerticalCenter: ZigzagBand(F, S, T, R, p, false, false); break;
    case pxttZigzagWipeToVerticalCenter: ZigzagBand(F, S, T, R, p, false, true); break;
    // Grids of growing shapes
    case pxttExpandingTriangles: {
      // Width and height are scaled separately, so these cells keep the frame's proportions,
      // unlike the square cells of the other grids.
      const int32_t cw = W / 10 + 1, ch = H / 10 + 1, hw = MulDiv(cw, p, 50), hh = MulDiv(ch, p, 50);
      TRgnUnion shapes;
      for (int32_t x = cw; x - cw < W; x += 2 * cw)
        for (int32_t y = ch; y - ch < H; y += 2 * ch)
          shapes.Add(alt ? Poly({{x - hw, y + hh}, {x, y - hh}, {x + hw, y + hh}})
                         : Poly({{x - hw, y - hh}, {x, y + hh}, {x + hw, y - hh}}));
      reveal(shapes.Finish());
      break;
    }
    case pxttExpandingDiamonds: {
      // At p = 50, a equals n and neighbouring diamonds touch at their tips. At p = 100 it is 2 *
      // n, just enough to reach the corners of a cell, since they lie n across plus n down from
      // its centre.
      const int32_t n = std::min(W, H) / 10 + 1, a = MulDiv(n, p, 50);
      TRgnUnion shapes;
      for (int32_t x = n; x - n < W; x += 2 * n)
        for (int32_t y = n; y - n < H; y += 2 * n) shapes.Add(Poly({{x - a, y}, {x, y - a}, {x + a, y}, {x, y + a}}));
      reveal(shapes.Finish());
      break;
    }
    case pxttExpandingCircles: ExpandingShapes(F, S, T, R, p, kEllipse, 3, 0, nullptr); break;
    case pxttExpandingHearts: ExpandingShapes(F, S, T, R, p, heart, 3, 0, nullptr); break;
    case pxttExpandingStar5: ExpandingShapes(F, S, T, R, p, 14, 4, 0, nullptr); break;
    case pxttExpandingStar6: ExpandingShapes(F, S, T, R, p, star6, 4, star6Angle, nullptr); break;
    case pxttExpandingExplosions: ExpandingShapes(F, S, T, R, p, 37, 4, explosionAngle, nullptr); break;
    case pxttExpandingLightningBolts: ExpandingShapes(F, S, T, R, p, alt ? 36 : 35, 6, 0, nullptr); break;
    case pxttExpandingWord: {
      const TWordSpec w{p, 0, 50, false, true};
      ExpandingShapes(F, S, T, R, p, kWord, alt ? 12 : 6, 0, &w);
      break;
    }
    // Shape wipes
    case pxttCircularWipeFromCenter: ShapeWipe(F, S, T, R, p, kEllipse, 1, 0, false, nullptr); break;
    case pxttCircularWipeToCenter: ShapeWipe(F, S, T, R, p, kEllipse, 1, 0, true, nullptr); break;
    case pxttHeartWipeOut: ShapeWipe(F, S, T, R, p, heart, 1.3, 0, false, nullptr); break;
    case pxttHeartWipeIn: ShapeWipe(F, S, T, R, p, heart, 1.3, 0, true, nullptr); break;
    case pxttStar5WipeOut: ShapeWipe(F, S, T, R, p, 14, 1.6, 0, false, nullptr); break;
    case pxttStar5WipeIn: ShapeWipe(F, S, T, R, p, 14, 1.6, 0, true, nullptr); break;
    case pxttStar6WipeOut: ShapeWipe(F, S, T, R, p, star6, 1.3, star6Angle, false, nullptr); break;
    case pxttStar6WipeIn: ShapeWipe(F, S, T, R, p, star6, 1.3, star6Angle, true, nullptr); break;
    case pxttExplosionWipeOut: ShapeWipe(F, S, T, R, p, 37, 1, explosionAngle, false, nullptr); break;
    case pxttExplosionWipeIn: ShapeWipe(F, S, T, R, p, 37, 1, explosionAngle, true, nullptr); break;
    case pxttCrossWipeOut: ShapeWipe(F, S, T, R, p, 39, 3.6, 0, false, nullptr); break;
    case pxttCrossWipeIn: ShapeWipe(F, S, T, R, p, 39, 3.5, 0, true, nullptr); break;
    case pxttWordWipeOut: {
      const TWordSpec w{p, 0, 60, false, true};
      ShapeWipe(F, S, T, R, p, kWord, alt ? 6 : 3, 0, false, &w);
      break;
    }
    case pxttWordWipeIn: {
      const TWordSpec w{p, 60, 100, false, true};
      ShapeWipe(F, S, T, R, p, kWord, alt ? 6 : 3, 0, true, &w);
      break;
    }
    // Shape rings
    case pxttDiagonalBoxWipe: ShapeWipeInAndOut(F, S, T, R, p, kDiamond, 1, 0, nullptr, nullptr); break;
    case pxttHeartWipeInAndOut: ShapeWipeInAndOut(F, S, T, R, p, heart, 1.6, 0, nullptr, nullptr); break;
    case pxttStar5WipeInAndOut: ShapeWipeInAndOut(F, S, T, R, p, 14, 2.4, 0, nullptr, nullptr); break;
    case pxttStar6WipeInAndOut: ShapeWipeInAndOut(F, S, T, R, p, star6, 1.6, star6Angle, nullptr, nullptr); break;
    case pxttExplosionWipeInAndOut:
      ShapeWipeInAndOut(F, S, T, R, p, 37, 1.1, explosionAngle, nullptr, nullptr);
      break;
    case pxttWordWipeInAndOut: {
      const TWordSpec outer{p, 0, 50, false, true}, inner{p, 10, 80, false, true};
      ShapeWipeInAndOut(F, S, T, R, p, kWord, alt ? 8 : 4, 0, &outer, &inner);
      break;
    }
    // Random shapes
    case pxttRandomHearts: RandomShapes(F, S, T, R, p, heart, 12, 0.2, 0, nullptr); break;
    case pxttRandomStar5s: RandomShapes(F, S, T, R, p, 14, 14, 0.4, 0, nullptr); break;
    case pxttRandomStar6s: RandomShapes(F, S, T, R, p, star6, 14, 0.4, star6Angle, nullptr); break;
    // The turn depends on whether p is even, so the explosions flip between successive values of
    // p.
    case pxttRandomExplosions: RandomShapes(F, S, T, R, p, 37, 18, 0.5, p % 2 == 0 ? 180 : 0, nullptr); break;
    case pxttRandomWord: {
      const TWordSpec w{p, 0, 50, false, false};
      RandomShapes(F, S, T, R, p, kWord, 14, alt ? 0.2 : 0.4, 0, &w);
      break;
    }
    // Sweeps
    case pxttSweepClockwise: SweepTransition(F, S, T, R, p, false, alt, false, true, 1); break;
    case pxttSweepCounterClockwise: SweepTransition(F, S, T, R, p, false, alt, false, true, -1); break;
    case pxttFullSweepClockwise: SweepTransition(F, S, T, R, p, false, alt, true, false, 1); break;
    case pxttExpandingSweepClockwise: SweepTransition(F, S, T, R, p, false, alt, false, false, 1); break;
    case pxttWordHalfSweep: SweepTransition(F, S, T, R, p, true, true, false, true, alt ? -1 : 1); break;
    case pxttWordFullSweep: SweepTransition(F, S, T, R, p, true, true, true, false, alt ? -1 : 1); break;
    case pxttWordFullExpandingSweep: SweepTransition(F, S, T, R, p, true, true, false, false, 1); break;
    case pxttRandomBoxesWithWord: RandomBoxesWithWord(F, T, p, R); break;
    // Pacman
    case pxttPacmanFromLeft: PacmanTransition(F, S, T, R, p, false, false, 1); break;
    case pxttPacmanFromRight: PacmanTransition(F, S, T, R, p, true, false, 1); break;
    case pxttPacman3Row: PacmanTransition(F, S, T, R, p, false, false, 3); break;
    case pxttPacman4Row: PacmanTransition(F, S, T, R, p, false, false, 4); break;
    case pxttPacman2SimRow: PacmanTransition(F, S, T, R, p, false, true, 2); break;
    case pxttPacman4SimRow: PacmanTransition(F, S, T, R, p, false, true, 4); break;
    case pxttPacman6SimRow: PacmanTransition(F, S, T, R, p, false, true, 6); break;
    default: return false;
  }
  return true;
}

}  // namespace pxtrans
