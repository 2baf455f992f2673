// Scan conversion shared by shape fills and regions. A pixel belongs to a shape when its centre
// (x + 0.5, y + 0.5) does: for polygons, top and left edges are inside and bottom and right
// edges outside; ellipses include their boundary. Integer inputs are converted exactly.
#include <algorithm>
#include <cmath>

#include "platform/gdi/GdiInternal.h"

namespace {

bool Integral(double v) { return std::floor(v) == v && std::abs(v) < double(1 << 29); }

int64_t CeilDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  if (a % b != 0 && a > 0) ++q;
  return q;
}

int32_t ClampTo(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi)); }

struct Edge {
  double x0, y0, x1, y1;
  int32_t dir;
  bool exact;
  double top, bottom;
  // First pixel whose centre is right of the crossing at row y: ceil(x - 0.5).
  int64_t Boundary(int32_t y) const {
    if (exact) {
      const int64_t X0 = static_cast<int64_t>(x0), Y0 = static_cast<int64_t>(y0);
      int64_t dx = static_cast<int64_t>(x1) - X0, dy = static_cast<int64_t>(y1) - Y0;
      if (dy < 0) { dx = -dx; dy = -dy; }
      const int64_t yy = y0 <= y1 ? Y0 : static_cast<int64_t>(y1);
      const int64_t xx = y0 <= y1 ? X0 : static_cast<int64_t>(x1);
      // x = xx + (2(y - yy) + 1) dx / (2 dy); ceil(x - 0.5) = xx + ceil(((2(y-yy)+1) dx - dy) / (2 dy)).
      const int64_t num = (2 * (int64_t(y) - yy) + 1) * dx - dy;
      return xx + CeilDiv(num, 2 * dy);
    }
    const double yc = y + 0.5;
    const double x = x0 + (yc - y0) * (x1 - x0) / (y1 - y0);
    const double c = std::ceil(x - 0.5);
    return static_cast<int64_t>(std::clamp(c, -4e9, 4e9));
  }
};

}  // namespace

void GdiScanPolygons(const std::vector<std::vector<GdiPointF>>& polys, int32_t fillMode, const TRect& limit,
                     const std::function<void(int32_t, int32_t, int32_t)>& fn) {
  if (limit.IsEmpty()) return;
  std::vector<Edge> edges;
  for (const auto& poly : polys) {
    const size_t n = poly.size();
    if (n < 2) continue;
    for (size_t i = 0; i < n; ++i) {
      const GdiPointF a = poly[i], b = poly[(i + 1) % n];
      if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
      if (a.y == b.y) continue;
      Edge e{a.x, a.y, b.x, b.y, b.y > a.y ? 1 : -1,
             Integral(a.x) && Integral(a.y) && Integral(b.x) && Integral(b.y), std::min(a.y, b.y),
             std::max(a.y, b.y)};
      edges.push_back(e);
    }
  }
  if (edges.empty()) return;
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
  double ymin = edges.front().top, ymax = edges.front().bottom;
  for (const Edge& e : edges) ymax = std::max(ymax, e.bottom);
  // Rows whose centre lies in [ymin, ymax).
  const int32_t yStart = ClampTo(static_cast<int64_t>(std::max(std::ceil(ymin - 0.5), -4e9)), limit.Top, limit.Bottom);
  const int32_t yEnd = ClampTo(static_cast<int64_t>(std::min(std::ceil(ymax - 0.5), 4e9)), limit.Top, limit.Bottom);
  std::vector<const Edge*> active;
  std::vector<std::pair<int64_t, int32_t>> xs;
  size_t next = 0;
  for (int32_t y = yStart; y < yEnd; ++y) {
    const double yc = y + 0.5;
    while (next < edges.size() && edges[next].top <= yc) active.push_back(&edges[next++]);
    active.erase(std::remove_if(active.begin(), active.end(), [&](const Edge* e) { return e->bottom <= yc; }),
                 active.end());
    xs.clear();
    for (const Edge* e : active)
      if (e->top <= yc && yc < e->bottom) xs.push_back({e->Boundary(y), e->dir});
    if (xs.size() < 2) continue;
    std::sort(xs.begin(), xs.end());
    auto emit = [&](int64_t a, int64_t b) {
      const int32_t x0 = ClampTo(a, limit.Left, limit.Right), x1 = ClampTo(b, limit.Left, limit.Right);
      if (x1 > x0) fn(y, x0, x1);
    };
    if (fillMode == WINDING) {
      int32_t wind = 0;
      int64_t start = 0;
      for (const auto& [x, d] : xs) {
        const int32_t before = wind;
        wind += d;
        if (before == 0 && wind != 0) start = x;
        else if (before != 0 && wind == 0) emit(start, x);
      }
    } else {
      for (size_t i = 0; i + 1 < xs.size(); i += 2) emit(xs[i].first, xs[i + 1].first);
    }
  }
}

namespace {

// The rows of the ellipse inscribed in the continuous box [l, r] x [t, b] (r > l, b > t).
class EllipseRows {
 public:
  EllipseRows(double l, double t, double r, double b)
      : exact_(Integral(l) && Integral(t) && Integral(r) && Integral(b)),
        l_(l), t_(t), r_(r), b_(b), cx_((l + r) / 2), cy_((t + b) / 2), rx_((r - l) / 2), ry_((b - t) / 2) {}
  // Rows y0 <= y < y1 may hold pixels.
  int32_t First(const TRect& limit) const {
    return ClampTo(static_cast<int64_t>(std::floor(std::max(t_, -4e9))), limit.Top, limit.Bottom);
  }
  int32_t End(const TRect& limit) const {
    return ClampTo(static_cast<int64_t>(std::ceil(std::min(b_, 4e9))), limit.Top, limit.Bottom);
  }
  // Rows y and t + b - 1 - y hold the same pixels when t + b is an integer: the centre test
  // takes (y + 0.5 - cy), which is then exactly negated (in the exact path, Y is).
  bool Mirrored() const { return Integral(t_ + b_); }
  int64_t MirrorSum() const { return static_cast<int64_t>(t_ + b_) - 1; }
  // The pixels xa..xb (inclusive) of row y; false when the row has none.
  bool Span(int32_t y, int64_t& xa, int64_t& xb) const {
    if (exact_) return ExactSpan(y, xa, xb);
    const double dy = (y + 0.5 - cy_) / ry_;
    const double q = 1 - dy * dy;
    if (q < 0) return false;
    const double dx = rx_ * std::sqrt(q);
    xa = GdiCeilToInt(cx_ - dx - 0.5);
    xb = GdiFloorToInt(cx_ + dx - 0.5);
    return xb >= xa;
  }

 private:
  // Whole-number boxes, in integers (out of line: the row loop of the other boxes stays small).
  __attribute__((noinline)) bool ExactSpan(int32_t y, int64_t& xa, int64_t& xb) const {
    // Centre test in doubled integer units: X^2 H^2 + Y^2 W^2 <= W^2 H^2.
    const __int128 W = static_cast<int64_t>(r_ - l_), H = static_cast<int64_t>(b_ - t_);
    const __int128 Y = 2 * int64_t(y) + 1 - static_cast<int64_t>(t_) - static_cast<int64_t>(b_);
    const __int128 rhs = W * W * H * H - Y * Y * W * W;
    if (rhs < 0) return false;
    auto inside = [&](int64_t x) {
      const __int128 X = 2 * __int128(x) + 1 - static_cast<int64_t>(l_) - static_cast<int64_t>(r_);
      return X * X * H * H <= rhs;
    };
    // X = 2x + 1 - l - r: the set of inside pixels is symmetric about x <-> l + r - 1 - x.
    const int64_t L = static_cast<int64_t>(l_), R = static_cast<int64_t>(r_);
    const int64_t mid = (L + R - 1) >= 0 ? (L + R - 1) / 2 : -((-(L + R - 1) + 1) / 2);
    if (!inside(mid)) return false;
    const double half = std::sqrt(std::max(0.0, static_cast<double>(rhs))) / static_cast<double>(H);
    int64_t hi = std::max<int64_t>(mid, static_cast<int64_t>(std::floor((half + double(L + R) - 1) / 2)));
    while (hi > mid && !inside(hi)) --hi;
    while (inside(hi + 1)) ++hi;
    xa = L + R - 1 - hi;
    xb = hi;
    return xb >= xa;
  }

  bool exact_;
  double l_, t_, r_, b_, cx_, cy_, rx_, ry_;
};

}  // namespace

void GdiScanEllipse(double l, double t, double r, double b, const TRect& limit,
                    const std::function<void(int32_t, int32_t, int32_t)>& fn) {
  if (!(r > l) || !(b > t) || limit.IsEmpty()) return;
  const EllipseRows e(l, t, r, b);
  for (int32_t y = e.First(limit), y1 = e.End(limit); y < y1; ++y) {
    int64_t xa, xb;
    if (!e.Span(y, xa, xb)) continue;
    const int32_t a = ClampTo(xa, limit.Left, limit.Right), z = ClampTo(xb + 1, limit.Left, limit.Right);
    if (z > a) fn(y, a, z);
  }
}

void GdiScanEllipseRows(double l, double t, double r, double b, const TRect& limit, GdiSpan* rows) {
  const int32_t h = limit.Height();
  if (!(r > l) || !(b > t) || limit.IsEmpty()) {
    std::fill(rows, rows + std::max(h, 0), GdiSpan{0, 0});
    return;
  }
  const EllipseRows e(l, t, r, b);
  const int32_t y0 = e.First(limit), y1 = e.End(limit);
  std::fill(rows, rows + (y0 - limit.Top), GdiSpan{0, 0});
  std::fill(rows + (y1 - limit.Top), rows + h, GdiSpan{0, 0});
  const bool mirrored = e.Mirrored();
  const int64_t sum = e.MirrorSum();
  for (int32_t y = y0; y < y1; ++y) {
    GdiSpan& out = rows[y - limit.Top];
    const int64_t m = sum - y;
    if (mirrored && m >= y0 && m < y) {
      out = rows[m - limit.Top];
      continue;
    }
    int64_t xa, xb;
    out = {0, 0};
    if (!e.Span(y, xa, xb)) continue;
    const int32_t a = ClampTo(xa, limit.Left, limit.Right), z = ClampTo(xb + 1, limit.Left, limit.Right);
    if (z > a) out = {a, z};
  }
}

void GdiScanRoundRect(double l, double t, double r, double b, double w, double h, const TRect& limit,
                      const std::function<void(int32_t, int32_t, int32_t)>& fn) {
  if (!(r > l) || !(b > t) || limit.IsEmpty()) return;
  w = std::min(w, r - l);
  h = std::min(h, b - t);
  const int32_t y0 = ClampTo(static_cast<int64_t>(std::ceil(std::max(t - 0.5, -4e9))), limit.Top, limit.Bottom);
  const int32_t y1 = ClampTo(static_cast<int64_t>(std::ceil(std::min(b - 0.5, 4e9))), limit.Top, limit.Bottom);
  const double rw = w / 2, rh = h / 2;
  for (int32_t y = y0; y < y1; ++y) {
    const double yc = y + 0.5;
    double inset = 0;
    if (rw > 0 && rh > 0) {
      double dy = 0;
      if (yc < t + rh) dy = (t + rh - yc) / rh;
      else if (yc > b - rh) dy = (yc - (b - rh)) / rh;
      if (dy > 1) continue;
      inset = rw - rw * std::sqrt(std::max(0.0, 1 - dy * dy));
    }
    const int64_t xa = static_cast<int64_t>(std::ceil(l + inset - 0.5));
    const int64_t xe = static_cast<int64_t>(std::ceil(r - inset - 0.5));
    const int32_t a = ClampTo(xa, limit.Left, limit.Right), e = ClampTo(xe, limit.Left, limit.Right);
    if (e > a) fn(y, a, e);
  }
}
