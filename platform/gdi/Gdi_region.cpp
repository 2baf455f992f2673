// Regions: banded rectangle-list arithmetic, the region API and the clip region of a DC.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gdi/GdiInternal.h"

namespace {

using Span = std::pair<int32_t, int32_t>;
using Spans = std::vector<Span>;

// Sorts and merges touching or overlapping spans.
void Normalise(Spans& s) {
  // Sorting by start means a span can only join the last one kept. For example (5,8), (1,3), (3,4)
  // becomes (1,4), (5,8).
  std::sort(s.begin(), s.end());
  size_t o = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // An empty or reversed span is dropped here so that it cannot bridge or split its neighbours.
    if (s[i].second <= s[i].first) continue;
    if (o > 0 && s[i].first <= s[o - 1].second) {
      s[o - 1].second = std::max(s[o - 1].second, s[i].second);
    } else {
      // The output shares the vector with the input; o never passes i, so no unread span is
      // overwritten.
      s[o++] = s[i];
    }
  }
  s.resize(o);
}

// Appends bands, merging a band with the one above when they touch and have the same spans.
struct BandWriter {
  std::vector<TRect>& rects;
  // Index of the first rectangle of the last band written. It means something only while any is
  // true.
  size_t lastStart = 0;
  bool any = false;
  explicit BandWriter(std::vector<TRect>& r) : rects(r) {}
  void Add(int32_t y0, int32_t y1, const Spans& spans) {
    if (spans.empty() || y1 <= y0) return;
    // All three tests must hold before the spans are compared: a band exists, it ends exactly at
    // y0, and it has as many rectangles. After {0,0,10,5}, adding rows 5 to 8 with span (0,10)
    // just stretches it to {0,0,10,8}.
    if (any && rects[lastStart].Bottom == y0 && rects.size() - lastStart == spans.size()) {
      bool same = true;
      for (size_t k = 0; k < spans.size(); ++k) {
        if (rects[lastStart + k].Left != spans[k].first || rects[lastStart + k].Right != spans[k].second) {
          same = false;
          break;
        }
      }
      if (same) {
        for (size_t k = lastStart; k < rects.size(); ++k) rects[k].Bottom = y1;
        return;
      }
    }
    lastStart = rects.size();
    any = true;
    for (const Span& s : spans) rects.push_back({s.first, y0, s.second, y1});
  }
};

// Iterates the bands of a region in order.
struct BandCursor {
  // Held by reference, so the list must outlive the cursor and stay unchanged while it is walked.
  const std::vector<TRect>& r;
  size_t i = 0;
  explicit BandCursor(const std::vector<TRect>& rr) : r(rr) {}
  // The rectangles [first, last) of the band covering y (y never decreases between calls).
  std::pair<size_t, size_t> At(int32_t y) {
    while (i < r.size() && r[i].Bottom <= y) ++i;
    // When y falls in a gap between bands or below the last one, the range is empty, which the
    // caller treats as a band with no spans.
    if (i >= r.size() || r[i].Top > y) return {i, i};
    size_t k = i;
    while (k < r.size() && r[k].Top == r[i].Top) ++k;
    return {i, k};
  }
};

// The tops and bottoms of R's bands, in order (bands never overlap, so the list never falls).
void AppendBandEdges(const std::vector<TRect>& R, std::vector<int32_t>& ys) {
  // A band is recognised by its change of Top, so its edges go in once however many rectangles it
  // holds. Bands that touch yield the shared edge twice; Combine removes the repeat.
  for (size_t k = 0; k < R.size(); ++k)
    if (k == 0 || R[k].Top != R[k - 1].Top) {
      ys.push_back(R[k].Top);
      ys.push_back(R[k].Bottom);
    }
}

// The spans of two bands' sorted, disjoint rectangles combined by Op, touching spans merged:
// one sweep over both edge lists.
void CombineBandSpans(const TRect* a, size_t na, const TRect* b, size_t nb, GdiRegionData::Op op, Spans& out) {
  out.clear();
  const size_t ea = 2 * na, eb = 2 * nb;
  // Edges are numbered so that an even k is the left side of rectangle k / 2 and an odd k its
  // right side. Passing an even edge therefore enters a span and passing an odd one leaves it.
  auto edgeA = [a](size_t k) { return k % 2 == 0 ? a[k / 2].Left : a[k / 2].Right; };
  auto edgeB = [b](size_t k) { return k % 2 == 0 ? b[k / 2].Left : b[k / 2].Right; };
  size_t ia = 0, ib = 0;
  bool inA = false, inB = false, open = false;
  int32_t start = 0;
  while (ia < ea || ib < eb) {
    // The sweep moves to the nearest edge left in either list, then consumes every edge at that x
    // from both before judging. Otherwise Or of [0,5) and [5,9) would close and reopen at 5
    // instead of giving one span.
    const int32_t x = ia < ea && (ib >= eb || edgeA(ia) <= edgeB(ib)) ? edgeA(ia) : edgeB(ib);
    while (ia < ea && edgeA(ia) == x) inA = ia++ % 2 == 0;
    while (ib < eb && edgeB(ib) == x) inB = ib++ % 2 == 0;
    bool in = false;
    switch (op) {
      case GdiRegionData::Op::And: in = inA && inB; break;
      case GdiRegionData::Op::Or: in = inA || inB; break;
      case GdiRegionData::Op::Xor: in = inA != inB; break;
      case GdiRegionData::Op::Diff: in = inA && !inB; break;
    }
    // Diff of [0,10) and [4,6) opens at 0, closes at 4, opens at 6 and closes at 10, giving (0,4)
    // and (6,10). No span is left open at the end: after the last right edges both flags are
    // false, and every Op then gives false.
    if (in && !open) start = x, open = true;
    else if (!in && open) out.push_back({start, x}), open = false;
  }
}

}  // namespace

GdiRegionData::GdiRegionData(const TRect& r) { SetRect(r); }

int32_t GdiRegionData::Type() const {
  if (rects_.empty()) return NULLREGION;
  return rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Replaces the whole region with one rectangle, or leaves it empty if the rectangle is empty after
// clamping and normalising. Clamping uses the same range as Offset and FromRects.
void GdiRegionData::SetRect(const TRect& r) {
  rects_.clear();
  auto c = [](int32_t v) { return std::clamp(v, -(1 << 30), 1 << 30); };
  const TRect n = NormalizedRect(TRect(c(r.Left), c(r.Top), c(r.Right), c(r.Bottom)));
  if (!n.IsEmpty()) rects_.push_back(n);
  Recompute();
}

// Must run after each change to rects_, because Contains rejects points by bounds_ alone before it
// looks at the rectangles.
void GdiRegionData::Recompute() {
  bounds_ = TRect();
  if (rects_.empty()) return;
  bounds_ = rects_.front();
  for (const TRect& r : rects_) {
    bounds_.Left = std::min(bounds_.Left, r.Left);
    bounds_.Top = std::min(bounds_.Top, r.Top);
    bounds_.Right = std::max(bounds_.Right, r.Right);
    bounds_.Bottom = std::max(bounds_.Bottom, r.Bottom);
  }
}

void GdiRegionData::Offset(int32_t dx, int32_t dy) {
  // Coordinates stay within 30 bits, so later arithmetic cannot overflow.
  bool clamped = false;
  auto mv = [&clamped](int32_t v, int32_t d) {
    // The sum is taken in 64 bits, as v + d may not fit in 32 before it is clamped.
    const int64_t m = int64_t(v) + d, c = std::clamp<int64_t>(m, -(1 << 30), 1 << 30);
    clamped |= m != c;
    return static_cast<int32_t>(c);
  };
  for (TRect& r : rects_) r = TRect(mv(r.Left, dx), mv(r.Top, dy), mv(r.Right, dx), mv(r.Bottom, dy));
  // What was pushed against the edge of the range may have collapsed or merged: band it again.
  if (clamped) *this = FromRects(rects_);
  else Recompute();
}

bool GdiRegionData::Contains(int32_t x, int32_t y) const {
  if (!bounds_.Contains({x, y})) return false;
  for (const TRect& r : rects_) {
    // Rectangles are sorted by Top, so once one starts below y no later one can hold the point.
    if (r.Top > y) break;
    if (r.Contains({x, y})) return true;
  }
  return false;
}

// Edges are half-open: a rectangle that merely touches the region does not intersect it, and an
// empty query intersects nothing.
bool GdiRegionData::Intersects(const TRect& q) const {
  const TRect n = NormalizedRect(q);
  if (n.IsEmpty()) return false;
  for (const TRect& r : rects_) {
    if (r.Top >= n.Bottom) break;
    if (r.Bottom > n.Top && r.Right > n.Left && r.Left < n.Right) return true;
  }
  return false;
}

// The result is built in a separate object, so a and b may be the same region, or the one the
// caller then assigns to.
GdiRegionData GdiRegionData::Combine(const GdiRegionData& a, const GdiRegionData& b, Op op) {
  GdiRegionData out;
  // Both rectangle lists are banded and sorted, so the band edges merge and each band's spans
  // combine in one pass: linear in the rectangles.
  std::vector<int32_t> ya, yb, ys;
  AppendBandEdges(a.rects_, ya);
  AppendBandEdges(b.rects_, yb);
  ys.resize(ya.size() + yb.size());
  std::merge(ya.begin(), ya.end(), yb.begin(), yb.end(), ys.begin());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  BandCursor ca(a.rects_), cb(b.rects_);
  BandWriter w(out.rects_);
  Spans spans;
  // No band starts or ends between two neighbouring edges, so what holds at ys[k] holds for the
  // whole strip. Or of {0,0,10,10} and {5,5,15,15} has edges 0, 5, 10, 15 and gives {0,0,10,5},
  // {0,5,15,10}, {5,10,15,15}. With no edges at all the loop does not run.
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    const auto [a0, a1] = ca.At(ys[k]);
    const auto [b0, b1] = cb.At(ys[k]);
    CombineBandSpans(a.rects_.data() + a0, a1 - a0, b.rects_.data() + b0, b1 - b0, op, spans);
    w.Add(ys[k], ys[k + 1], spans);
  }
  out.Recompute();
  return out;
}

// Collects the half-open spans of one row, in any order and overlapping if need be; a different y
// closes the row. Rows must arrive in ascending y, because FlushRow only appends and the other
// methods rely on sorted bands.
void GdiRegionData::Builder::Add(int32_t y, int32_t x0, int32_t x1) {
  if (x1 <= x0) return;
  if (y != rowY_) {
    FlushRow();
    rowY_ = y;
  }
  row_.push_back({x0, x1});
}

void GdiRegionData::Builder::FlushRow() {
  if (row_.empty()) return;
  Normalise(row_);
  // The writer lives for one row only, so its state has to be rebuilt from rects_ below; without
  // that, equal rows would stay as separate bands.
  BandWriter w(rects_);
  // Re-establish the last band's start for merging.
  if (!rects_.empty()) {
    // Walks back over the rectangles that share the last one's Top to find where its band begins.
    size_t s = rects_.size() - 1;
    while (s > 0 && rects_[s - 1].Top == rects_.back().Top) --s;
    w.lastStart = s;
    w.any = true;
  }
  // Each row is a band one unit high, and equal neighbours merge: rows 3, 4 and 5 with span (2,7)
  // end as the single rectangle {2,3,7,6}.
  w.Add(rowY_, rowY_ + 1, row_);
  row_.clear();
}

GdiRegionData GdiRegionData::Builder::Finish() {
  // The last row has no following row to push it out, so it is flushed here.
  FlushRow();
  GdiRegionData out;
  out.rects_ = std::move(rects_);
  // A moved-from vector has unspecified contents; clearing it and resetting rowY_ lets the builder
  // start afresh.
  rects_.clear();
  rowY_ = INT32_MIN;
  out.Recompute();
  return out;
}

// Builds a banded region from rectangles in any order, overlapping or not. It cuts the plane into
// strips at every top and bottom and merges the spans of the rectangles covering each strip.
GdiRegionData GdiRegionData::FromRects(const std::vector<TRect>& in) {
  std::vector<TRect> rs;
  auto c = [](int32_t v) { return std::clamp(v, -(1 << 30), 1 << 30); };
  for (const TRect& r : in) {
    const TRect n = NormalizedRect(TRect(c(r.Left), c(r.Top), c(r.Right), c(r.Bottom)));
    if (!n.IsEmpty()) rs.push_back(n);
  }
  GdiRegionData out;
  if (rs.empty()) return out;
  std::vector<int32_t> ys;
  for (const TRect& r : rs) { ys.push_back(r.Top); ys.push_back(r.Bottom); }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  // Ordering by Top lets next move forward only. It must happen before active is filled, since
  // active holds pointers into rs.
  std::sort(rs.begin(), rs.end(), [](const TRect& a, const TRect& b) { return a.Top < b.Top; });
  BandWriter w(out.rects_);
  std::vector<const TRect*> active;
  size_t next = 0;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    const int32_t y0 = ys[k];
    while (next < rs.size() && rs[next].Top <= y0) active.push_back(&rs[next++]);
    // Rectangles that end at or above this strip leave the list. Since every top and bottom is a
    // strip edge, those that remain cover the strip's full height.
    active.erase(std::remove_if(active.begin(), active.end(), [&](const TRect* r) { return r->Bottom <= y0; }),
                 active.end());
    Spans s;
    for (const TRect* r : active) s.push_back({r->Left, r->Right});
    Normalise(s);
    w.Add(y0, ys[k + 1], s);
  }
  out.Recompute();
  return out;
}

// ---------------------------------------------------------------------------------------------
// Region objects

namespace {

HRGN NewRegion(GdiRegionData d) {
  auto r = std::make_shared<GdiRegion>();
  r->rgn = std::move(d);
  return static_cast<HRGN>(GdiAddObject(r));
}

std::shared_ptr<GdiRegion> Rgn(HRGN h) { return GdiLookupAs<GdiRegion>(h, GdiKind::Region); }

// Turns a scan routine into a region: scan gets a callback taking (y, x0, x1) and each call feeds
// the builder. The routine must report rows from top to bottom, as Builder::Add requires.
GdiRegionData FromScan(const std::function<void(const std::function<void(int32_t, int32_t, int32_t)>&)>& scan) {
  GdiRegionData::Builder b;
  scan([&](int32_t y, int32_t x0, int32_t x1) { b.Add(y, x0, x1); });
  return b.Finish();
}

// Limit for scanned shapes and for transformed rectangles, well inside the range to which SetRect
// and FromRects clamp.
constexpr int32_t kBig = 1 << 28;
const TRect kLimit{-kBig, -kBig, kBig, kBig};

}  // namespace

HRGN CreateRectRgn(int32_t l, int32_t t, int32_t r, int32_t b) { return NewRegion(GdiRegionData(TRect(l, t, r, b))); }
HRGN CreateRectRgnIndirect(const TRect& r) { return CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom); }

HRGN CreateEllipticRgn(int32_t l, int32_t t, int32_t r, int32_t b) {
  const TRect n = NormalizedRect(TRect(l, t, r, b));
  return NewRegion(FromScan([&](const auto& fn) { GdiScanEllipse(n.Left, n.Top, n.Right, n.Bottom, kLimit, fn); }));
}
HRGN CreateEllipticRgnIndirect(const TRect& r) { return CreateEllipticRgn(r.Left, r.Top, r.Right, r.Bottom); }

HRGN CreateRoundRectRgn(int32_t l, int32_t t, int32_t r, int32_t b, int32_t w, int32_t h) {
  const TRect n = NormalizedRect(TRect(l, t, r, b));
  return NewRegion(FromScan([&](const auto& fn) {
    // The corner sizes become double before abs, because abs of the smallest int32_t would
    // overflow.
    GdiScanRoundRect(n.Left, n.Top, n.Right, n.Bottom, std::abs(double(w)), std::abs(double(h)), kLimit, fn);
  }));
}

// The polygons lie one after another in pts, and all of them are scanned together under a single
// fill mode. One count below 2 fails the whole call.
HRGN CreatePolyPolygonRgn(const TPoint* pts, const int32_t* counts, int32_t polyCount, int32_t fillMode) {
  if (!pts || !counts || polyCount <= 0 || (fillMode != ALTERNATE && fillMode != WINDING)) return nullptr;
  std::vector<std::vector<GdiPointF>> polys;
  size_t k = 0;
  for (int32_t i = 0; i < polyCount; ++i) {
    if (counts[i] < 2) return nullptr;
    std::vector<GdiPointF> poly;
    // k runs on across polygons while j restarts: with counts 3 and 4, the first takes points 0 to
    // 2 and the second 3 to 6.
    for (int32_t j = 0; j < counts[i]; ++j, ++k) poly.push_back({double(pts[k].X), double(pts[k].Y)});
    polys.push_back(std::move(poly));
  }
  return NewRegion(FromScan([&](const auto& fn) { GdiScanPolygons(polys, fillMode, kLimit, fn); }));
}

HRGN CreatePolygonRgn(const TPoint* pts, int32_t count, int32_t fillMode) {
  if (count < 2) return nullptr;
  return CreatePolyPolygonRgn(pts, &count, 1, fillMode);
}

// Builds a region from a header followed by rectangles; count is the size of the whole block in
// bytes. The rectangles need not be banded or sorted, since FromRects does that.
HRGN ExtCreateRegion(const XFORM* xf, DWORD count, const RGNDATA* data) {
  if (!data || count < sizeof(RGNDATAHEADER)) return nullptr;
  RGNDATAHEADER h;
  // Copying the header out avoids relying on the alignment of the caller's buffer.
  std::memcpy(static_cast<void*>(&h), data, sizeof(h));
  if (h.dwSize != sizeof(RGNDATAHEADER) || h.iType != RDH_RECTANGLES) return nullptr;
  // Dividing the bytes left, rather than multiplying nCount, keeps a huge nCount from overflowing
  // the check. If two rectangles fit after the header, an nCount of 3 is refused.
  const uint64_t avail = (uint64_t(count) - sizeof(RGNDATAHEADER)) / sizeof(TRect);
  if (h.nCount > avail) return nullptr;
  double sx = 1, sy = 1, dx = 0, dy = 0;
  if (xf) {
    // Scaling and translation only; rotations and shears cannot be kept as rectangles.
    if (xf->eM12 != 0 || xf->eM21 != 0 || !std::isfinite(xf->eM11) || !std::isfinite(xf->eM22) ||
        !std::isfinite(xf->eDx) || !std::isfinite(xf->eDy))
      return nullptr;
    sx = xf->eM11; sy = xf->eM22; dx = xf->eDx; dy = xf->eDy;
  }
  std::vector<TRect> rs;
  rs.reserve(h.nCount);
  const char* p = reinterpret_cast<const char*>(data) + sizeof(RGNDATAHEADER);
  for (DWORD i = 0; i < h.nCount; ++i) {
    TRect r;
    std::memcpy(static_cast<void*>(&r), p + i * sizeof(TRect), sizeof(TRect));
    if (xf) {
      auto m = [](double v) {
        // Rounds to the nearest integer with halves going up: 2.5 gives 3 and -2.5 gives -2. The
        // clamp comes before the cast because converting an out-of-range double to an integer is
        // undefined.
        return static_cast<int32_t>(std::clamp(std::floor(v + 0.5), double(-kBig), double(kBig)));
      };
      r = TRect(m(r.Left * sx + dx), m(r.Top * sy + dy), m(r.Right * sx + dx), m(r.Bottom * sy + dy));
    }
    rs.push_back(r);
  }
  return NewRegion(GdiRegionData::FromRects(rs));
}

// With null data it returns the number of bytes needed, so a caller can ask first, allocate and
// call again. A buffer that is too small gets nothing written and 0 returned.
DWORD GetRegionData(HRGN hrgn, DWORD size, RGNDATA* data) {
  auto r = Rgn(hrgn);
  if (!r) return 0;
  const auto& rects = r->rgn.Rects();
  // Computed in 64 bits so that the test against the DWORD limit sees the true size.
  const uint64_t need = sizeof(RGNDATAHEADER) + uint64_t(rects.size()) * sizeof(TRect);
  if (need > 0xFFFFFFFFu) return 0;
  if (!data) return static_cast<DWORD>(need);
  if (size < need) return 0;
  RGNDATAHEADER h;
  h.nCount = static_cast<DWORD>(rects.size());
  h.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(TRect));
  h.rcBound = r->rgn.Bounds();
  std::memcpy(static_cast<void*>(data), &h, sizeof(h));
  if (!rects.empty())
    std::memcpy(reinterpret_cast<char*>(data) + sizeof(h), rects.data(), rects.size() * sizeof(TRect));
  return size;
}

// Gives one rectangle per band, from its leftmost to its rightmost edge. Gaps inside a band are
// covered too: spans (0,3) and (7,9) become (0,9), so the result can be larger than the region.
std::vector<TRect> RegionBands(HRGN hrgn) {
  std::vector<TRect> bands;
  auto r = Rgn(hrgn);
  if (!r) return bands;
  for (const TRect& c : r->rgn.Rects()) {
    if (!bands.empty() && bands.back().Top == c.Top && bands.back().Bottom == c.Bottom) {
      bands.back().Left = std::min(bands.back().Left, c.Left);
      bands.back().Right = std::max(bands.back().Right, c.Right);
    } else {
      bands.push_back(c);
    }
  }
  return bands;
}

std::vector<TRect> RegionBandsWithin(HRGN hrgn, const TRect& within, int32_t dx, int32_t dy) {
  std::vector<TRect> bands;
  // Each band is a copy, so shifting and cutting it leaves the region alone. Bands that miss
  // within after the shift are dropped.
  for (TRect b : RegionBands(hrgn)) {
    b.Offset(dx, dy);
    if (IntersectRect(b, b, within)) bands.push_back(b);
  }
  return bands;
}

BOOL SetRectRgn(HRGN hrgn, int32_t l, int32_t t, int32_t r, int32_t b) {
  auto g = Rgn(hrgn);
  if (!g) return 0;
  g->rgn.SetRect(TRect(l, t, r, b));
  return 1;
}

// Stores the result in dst, which must already be a region, and returns its type. src2 is looked
// up only for modes other than RGN_COPY, so a copy ignores it.
int32_t CombineRgn(HRGN dst, HRGN src1, HRGN src2, int32_t mode) {
  auto d = Rgn(dst), a = Rgn(src1);
  if (!d || !a || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  if (mode == RGN_COPY) {
    GdiRegionData copy = a->rgn;
    d->rgn = std::move(copy);
    return d->rgn.Type();
  }
  auto b = Rgn(src2);
  if (!b) return ERROR;
  // Indexed by mode - RGN_AND, so the order here must follow the RGN_ constants.
  static const GdiRegionData::Op ops[] = {GdiRegionData::Op::And, GdiRegionData::Op::Or, GdiRegionData::Op::Xor,
                                          GdiRegionData::Op::Diff};
  d->rgn = GdiRegionData::Combine(a->rgn, b->rgn, ops[mode - RGN_AND]);
  return d->rgn.Type();
}

int32_t OffsetRgn(HRGN hrgn, int32_t dx, int32_t dy) {
  auto r = Rgn(hrgn);
  if (!r) return ERROR;
  r->rgn.Offset(dx, dy);
  return r->rgn.Type();
}

BOOL PtInRegion(HRGN hrgn, int32_t x, int32_t y) {
  auto r = Rgn(hrgn);
  return r && r->rgn.Contains(x, y) ? 1 : 0;
}

BOOL RectInRegion(HRGN hrgn, const TRect& q) {
  auto r = Rgn(hrgn);
  return r && r->rgn.Intersects(q) ? 1 : 0;
}

int32_t GetRgnBox(HRGN hrgn, TRect* box) {
  auto r = Rgn(hrgn);
  if (!r || !box) return ERROR;
  *box = r->rgn.Bounds();
  return r->rgn.Type();
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto ra = Rgn(a), rb = Rgn(b);
  if (!ra || !rb) return ERROR;
  // Touching spans and equal touching bands are merged, so the same area always yields the same
  // rectangles and comparing the data compares the areas.
  return ra->rgn == rb->rgn ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Painting regions (logical coordinates)

namespace {

// Maps a region from logical to device coordinates. A pure translation keeps the bands and needs
// only a shift; any other mapping can flip, collapse or merge rectangles, so they are mapped one
// by one and banded again.
GdiRegionData ToDevice(GdiDC& dc, const GdiRegionData& rgn) {
  if (GdiIsTranslation(dc)) {
    GdiRegionData d = rgn;
    // Under a translation, the point where the logical origin lands is the shift itself.
    const TPoint o = GdiLPtoDP(dc, {0, 0});
    d.Offset(o.X, o.Y);
    return d;
  }
  std::vector<TRect> rs;
  for (const TRect& r : rgn.Rects()) rs.push_back(GdiLPtoDPRect(dc, r));
  return GdiRegionData::FromRects(rs);
}

}  // namespace

BOOL FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr) {
  GdiDC* dc = GdiGetDC(hdc);
  auto r = Rgn(hrgn);
  auto b = GdiLookupAs<GdiBrush>(hbr, GdiKind::Brush);
  if (!dc || !r || !b) return 0;
  GdiPaint p = GdiBrushPaint(*dc, b.get());
  // Overrides the raster operation so the brush simply replaces the destination; PaintRgn leaves
  // the one from GdiBrushPaint in place.
  p.rop2 = R2_COPYPEN;
  GdiPaintRegion(*dc, p, ToDevice(*dc, r->rgn));
  return 1;
}

BOOL PaintRgn(HDC hdc, HRGN hrgn) {
  GdiDC* dc = GdiGetDC(hdc);
  auto r = Rgn(hrgn);
  if (!dc || !r) return 0;
  GdiPaintRegion(*dc, GdiBrushPaint(*dc, dc->state.brush.get()), ToDevice(*dc, r->rgn));
  return 1;
}

BOOL InvertRgn(HDC hdc, HRGN hrgn) {
  GdiDC* dc = GdiGetDC(hdc);
  auto r = Rgn(hrgn);
  if (!dc || !r) return 0;
  GdiPaint p;
  p.kind = GdiPaint::Solid;
  // R2_NOT inverts the destination and ignores the source, so no brush or colour has to be set.
  p.rop2 = R2_NOT;
  GdiPaintRegion(*dc, p, ToDevice(*dc, r->rgn));
  return 1;
}

BOOL FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int32_t w, int32_t h) {
  GdiDC* dc = GdiGetDC(hdc);
  auto r = Rgn(hrgn);
  auto b = GdiLookupAs<GdiBrush>(hbr, GdiKind::Brush);
  if (!dc || !r || !b || w <= 0 || h <= 0) return 0;
  // The frame is the region minus the region shrunk by w horizontally and h vertically.
  GdiRegionData inner = r->rgn;
  // A point stays in inner only if it and the points w to either side and h above and below it all
  // lie in the region. For {0,0,10,10} with w = 2 and h = 1, inner is {2,1,8,9}.
  for (const TPoint d : {TPoint(w, 0), TPoint(-w, 0), TPoint(0, h), TPoint(0, -h)}) {
    GdiRegionData s = r->rgn;
    s.Offset(d.X, d.Y);
    inner = GdiRegionData::Combine(inner, s, GdiRegionData::Op::And);
  }
  const GdiRegionData frame = GdiRegionData::Combine(r->rgn, inner, GdiRegionData::Op::Diff);
  GdiPaint p = GdiBrushPaint(*dc, b.get());
  p.rop2 = R2_COPYPEN;
  // The frame is computed in logical units and mapped afterwards, so its thickness scales with the
  // DC's mapping.
  GdiPaintRegion(*dc, p, ToDevice(*dc, frame));
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Clipping

namespace {

// Every clip change goes through here so that InvalidateClip follows it; otherwise the DC could go
// on using clip data derived from the old region. A null clip means no clip region and reports
// SIMPLEREGION.
int32_t SetClip(GdiDC& dc, std::shared_ptr<const GdiRegionData> clip) {
  dc.state.clip = std::move(clip);
  dc.InvalidateClip();
  return dc.state.clip ? dc.state.clip->Type() : SIMPLEREGION;
}

// The current clip, or the whole surface when there is none.
GdiRegionData CurrentClip(GdiDC& dc) {
  if (dc.state.clip) return *dc.state.clip;
  return GdiRegionData(dc.Surface()->BoundsRect());
}

}  // namespace

int32_t SelectClipRgn(HDC hdc, HRGN hrgn) { return ExtSelectClipRgn(hdc, hrgn, RGN_COPY); }

// Combines the clip with a region used as it stands, in device coordinates, without the mapping
// that FillRgn applies. A null hrgn is accepted only with RGN_COPY and removes the clip.
int32_t ExtSelectClipRgn(HDC hdc, HRGN hrgn, int32_t mode) {
  GdiDC* dc = GdiGetDC(hdc);
  if (!dc || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  if (!hrgn) {
    if (mode != RGN_COPY) return ERROR;
    return SetClip(*dc, nullptr);
  }
  auto r = Rgn(hrgn);
  if (!r) return ERROR;
  // The clip gets its own copy, so changing the region object later does not alter it.
  if (mode == RGN_COPY) return SetClip(*dc, std::make_shared<GdiRegionData>(r->rgn));
  static const GdiRegionData::Op ops[] = {GdiRegionData::Op::And, GdiRegionData::Op::Or, GdiRegionData::Op::Xor,
                                          GdiRegionData::Op::Diff};
  return SetClip(*dc, std::make_shared<GdiRegionData>(
                          GdiRegionData::Combine(CurrentClip(*dc), r->rgn, ops[mode - RGN_AND])));
}

int32_t ExcludeClipRect(HDC hdc, int32_t l, int32_t t, int32_t r, int32_t b) {
  GdiDC* dc = GdiGetDC(hdc);
  if (!dc) return ERROR;
  const TRect box = GdiLPtoDPRect(*dc, TRect(l, t, r, b));
  // Cutting what lies outside the clip changes nothing.
  if (dc->state.clip && !dc->state.clip->Intersects(box)) return dc->state.clip->Type();
  // With no clip set, the cut is made from the surface rectangle. On a 100 by 100 surface,
  // excluding device box {0,0,100,20} leaves {0,20,100,100}.
  const GdiRegionData cut(box);
  return SetClip(*dc, std::make_shared<GdiRegionData>(
                          GdiRegionData::Combine(CurrentClip(*dc), cut, GdiRegionData::Op::Diff)));
}

int32_t IntersectClipRect(HDC hdc, int32_t l, int32_t t, int32_t r, int32_t b) {
  GdiDC* dc = GdiGetDC(hdc);
  if (!dc) return ERROR;
  const TRect box = GdiLPtoDPRect(*dc, TRect(l, t, r, b));
  if (!dc->state.clip) return SetClip(*dc, std::make_shared<GdiRegionData>(box));
  // A clip inside the rectangle stays as it is; a one-rectangle clip is cut without the region
  // arithmetic.
  const GdiRegionData& clip = *dc->state.clip;
  TRect inside;
  // If cutting the bounds to the box gives the bounds back, the whole clip lies inside it and
  // nothing needs replacing or invalidating.
  if (!clip.IsEmpty() && IntersectRect(inside, clip.Bounds(), box) && inside == clip.Bounds()) return clip.Type();
  if (clip.Rects().size() == 1) {
    // With no overlap the clip becomes an empty region, which hides everything, and not a null
    // one, which would lift clipping.
    if (!IntersectRect(inside, clip.Bounds(), box)) inside = TRect();
    return SetClip(*dc, std::make_shared<GdiRegionData>(inside));
  }
  const GdiRegionData keep(box);
  return SetClip(*dc, std::make_shared<GdiRegionData>(
                          GdiRegionData::Combine(*dc->state.clip, keep, GdiRegionData::Op::And)));
}

int32_t OffsetClipRgn(HDC hdc, int32_t dx, int32_t dy) {
  GdiDC* dc = GdiGetDC(hdc);
  if (!dc) return ERROR;
  if (!dc->state.clip) return SIMPLEREGION;
  // Mapping two points and subtracting cancels the origin and leaves only the scale. If device x
  // is 2x + 5, a dx of 3 gives 11 - 5 = 6.
  const TPoint a = GdiLPtoDP(*dc, {0, 0}), b = GdiLPtoDP(*dc, {dx, dy});
  // The stored clip is const and may be shared, so a copy is shifted and then swapped in.
  auto c = std::make_shared<GdiRegionData>(*dc->state.clip);
  c->Offset(b.X - a.X, b.Y - a.Y);
  return SetClip(*dc, c);
}

// Returns the bounding box of the DC's effective clip rectangles in logical coordinates; the
// return value tells whether there are none, one or several.
int32_t GetClipBox(HDC hdc, TRect* r) {
  GdiDC* dc = GdiGetDC(hdc);
  if (!dc || !r) return ERROR;
  const auto& rects = dc->ClipRects();
  const TRect box = dc->ClipBox();
  if (rects.empty()) {
    *r = TRect();
    return NULLREGION;
  }
  TPoint pts[2] = {box.TopLeft(), box.BottomRight()};
  // A mapping with a flipped axis can swap the corners, hence the normalising afterwards.
  DPtoLP(hdc, pts, 2);
  *r = NormalizedRect(TRect(pts[0], pts[1]));
  return rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Returns -1 for a bad handle, 0 when no clip is set, leaving hrgn untouched, and 1 after copying
// the clip in device coordinates.
int32_t GetClipRgn(HDC hdc, HRGN hrgn) {
  GdiDC* dc = GdiGetDC(hdc);
  auto r = Rgn(hrgn);
  if (!dc || !r) return -1;
  if (!dc->state.clip) return 0;
  r->rgn = *dc->state.clip;
  return 1;
}

BOOL PtVisible(HDC hdc, int32_t x, int32_t y) {
  GdiDC* dc = GdiGetDC(hdc);
  if (!dc) return -1;
  const TPoint p = GdiLPtoDP(*dc, {x, y});
  for (const TRect& r : dc->ClipRects())
    if (r.Contains(p)) return 1;
  return 0;
}

// True if some part of the rectangle falls within the effective clip. The comparisons are strict,
// so a rectangle ending at device x = 10 does not meet a clip that starts there.
BOOL RectVisible(HDC hdc, const TRect& q) {
  GdiDC* dc = GdiGetDC(hdc);
  if (!dc) return 0;
  const TRect d = GdiLPtoDPRect(*dc, NormalizedRect(q));
  for (const TRect& r : dc->ClipRects())
    if (r.Left < d.Right && r.Right > d.Left && r.Top < d.Bottom && r.Bottom > d.Top) return 1;
  return 0;
}
