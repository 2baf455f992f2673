// The selection polygon list: sub-polygons split by PolygonSeparator, each with its mask value.
#include "view/pixoranview_selection.h"

#include <algorithm>

#include "core/pxxBitmaps_mask.h"

// Keeps a selection as one flat point list, in which separators divide the sub-polygons, beside a
// list of their mask values. A shape is built with BeginSubPolygon and then AddPoint, which also
// grows the bounds; PointCount, not Points.size(), tells how much of the list is in use. Calls
// that add or drop points set Kind back to 0, so a caller that knows the shape sets Kind last.
// RenderToMask and SaveToStream pass the list on.
TPXVectorizedSelection::TPXVectorizedSelection(TCanvas* Canvas, TBitmap* PixelBitmap, void* PixelData)
    : OutlineCanvas(Canvas), PixelData(PixelData), PixelBitmap(PixelBitmap) {}

void TPXVectorizedSelection::Clear() {
  Points.clear();
  Points.shrink_to_fit();
  Capacity = 0;
  PointCount = 0;
  Kind = 0;
}

void TPXVectorizedSelection::EnsureCapacity(int32_t N) {
  if (Capacity >= N) return;
  // Doubling keeps single AddPoint calls cheap: the capacity grows 1, 2, 4, 8. Above 2^29 it grows
  // to N alone, as doubling could overflow 32 bits.
  const int32_t c = std::max<int32_t>(Capacity > (1 << 29) ? N : 2 * Capacity, N);
  Points.resize(static_cast<size_t>(c));
  Capacity = c;
}

int32_t TPXVectorizedSelection::SubPolygonCount() const {
  int32_t n = 0;
  // A run ends at a separator or at the last entry, so A B C sep D E F counts 2 and A B C sep
  // counts 1.
  for (int32_t i = 0; i < PointCount; ++i)
    if (IsPolygonSeparator(Points[static_cast<size_t>(i)]) || i == PointCount - 1) ++n;
  return n;
}

void TPXVectorizedSelection::BeginSubPolygon(int32_t Value) {
  const int32_t n = SubPolygonCount();
  // Resizing also drops values left over from removed sub-polygons, which Clear and
  // RemoveLastSubPolygon do not touch.
  SubPolygonValues.resize(static_cast<size_t>(n) + 1);
  SubPolygonValues[static_cast<size_t>(n)] = Value;
  if (PointCount > 0 && !IsPolygonSeparator(Points[static_cast<size_t>(PointCount) - 1])) {
    EnsureCapacity(PointCount + 1);
    Points[static_cast<size_t>(PointCount++)] = PolygonSeparator;
  }
  Kind = 0;
}

void TPXVectorizedSelection::AddPoint(int32_t X, int32_t Y) {
  EnsureCapacity(PointCount + 1);
  Points[static_cast<size_t>(PointCount++)] = TPoint{X, Y};
  // The bounds start afresh from the first two points, which replaces those left by an earlier
  // list.
  if (PointCount == 2) {
    const TPoint a = Points[0];
    X1 = std::min(a.X, X);
    Y1 = std::min(a.Y, Y);
    X2 = std::max(a.X, X);
    Y2 = std::max(a.Y, Y);
  } else if (PointCount > 2) {
    X1 = std::min(X1, X);
    Y1 = std::min(Y1, Y);
    X2 = std::max(X2, X);
    Y2 = std::max(Y2, Y);
  }
  Kind = 0;
}

void TPXVectorizedSelection::DropLastPoint() {
  if (PointCount > 0) --PointCount;
  while (PointCount > 0 && IsPolygonSeparator(Points[static_cast<size_t>(PointCount) - 1])) --PointCount;
  Kind = 0;
}

void TPXVectorizedSelection::RemoveLastSubPolygon() {
  for (int32_t i = PointCount - 1; i >= 0; --i)
    if (IsPolygonSeparator(Points[static_cast<size_t>(i)])) {
      PointCount = i;
      Kind = 0;
      return;
    }
  Clear();
}

bool TPXVectorizedSelection::IsRectangle() const {
  if (PointCount != 4) return false;
  int32_t previous = -1;  // 0 vertical, 1 horizontal
  for (int32_t i = 0; i < 4; ++i) {
    const TPoint a = Points[static_cast<size_t>(i)], b = Points[static_cast<size_t>((i + 1) % 4)];
    int32_t dir;
    if (a.X == b.X && a.Y != b.Y) dir = 0;
    else if (a.Y == b.Y && a.X != b.X) dir = 1;
    else return false;
    // Two edges in the same direction in a row are refused; (0,0) (10,0) (10,5) (0,5) gives 1, 0,
    // 1, 0 and passes.
    if (dir == previous) return false;
    previous = dir;
  }
  return true;
}

void TPXVectorizedSelection::Translate(int32_t DX, int32_t DY, int32_t Width, int32_t Height, bool Cut) {
  if (DX == 0 && DY == 0) return;
  // In 64 bits: a selection read from a stream may lie anywhere in the 32-bit plane.
  int64_t dx = DX, dy = DY;
  const auto limit = [&] {
    if (X1 + dx < 0) dx = -int64_t{X1};
    if (X2 + dx >= Width) dx = int64_t{Width} - X2;
    if (Y1 + dy < 0) dy = -int64_t{Y1};
    if (Y2 + dy >= Height) dy = int64_t{Height} - Y2;
  };
  const auto wholly_outside = [&] { return X1 + dx >= Width || Y1 + dy >= Height || X2 + dx <= 0 || Y2 + dy <= 0; };
  if (!Cut) {
    limit();
    if (wholly_outside()) return;
  } else {
    // A box that would leave wholly is put against the border instead: 20..60 moved by 90 in a
    // width of 100 gets dx 40 and ends at 60..100.
    if (X1 + dx >= Width) dx = int64_t{Width} - X2;
    if (Y1 + dy >= Height) dy = int64_t{Height} - Y2;
    if (X2 + dx <= 0) dx = -int64_t{X1};
    if (Y2 + dy <= 0) dy = -int64_t{Y1};
  }
  const auto cx = [&](int32_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v + dx, 0, std::max(Width, 0))); };
  const auto cy = [&](int32_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v + dy, 0, std::max(Height, 0))); };
  X1 = cx(X1);
  X2 = cx(X2);
  Y1 = cy(Y1);
  Y2 = cy(Y2);
  for (int32_t i = 0; i < PointCount; ++i) {
    TPoint& p = Points[static_cast<size_t>(i)];
    // A shifted separator would no longer be recognised and would join two sub-polygons.
    if (IsPolygonSeparator(p)) continue;
    p.X = cx(p.X);
    p.Y = cy(p.Y);
  }
}

void TPXVectorizedSelection::RenderToMask(TPXMask* Mask) {
  if (!Mask) return;
  Mask->FillPolygons(1, SubPolygonValues, PointCount, Points.data());
  Mask->UpdateFull();
}

void TPXVectorizedSelection::SaveToStream(TStream* Stream) const {
  // Only the used entries are written, separators included: four points with one value take 4 + 32
  // + 16 + 4 + 4 = 60 bytes.
  Stream->WriteBuffer(&PointCount, 4);
  if (PointCount > 0) Stream->WriteBuffer(Points.data(), int64_t{PointCount} * 8);
  const int32_t b[4] = {X1, Y1, X2, Y2};
  Stream->WriteBuffer(b, 16);
  const auto m = static_cast<int32_t>(SubPolygonValues.size());
  Stream->WriteBuffer(&m, 4);
  if (m > 0) Stream->WriteBuffer(SubPolygonValues.data(), int64_t{m} * 4);
}
