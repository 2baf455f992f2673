// TPXMask, and the bitmap's copies through a mask (CopyMaskedTo, PasteMaskedInto).
#include "core/pxxBitmaps_mask.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <vector>
#include <cstring>

#include "core/hypxutils.h"
#include "core/pxxBitmaps.h"
#include "platform/gdi/WinGdi_pixels.h"

namespace {

// Each byte with its bits in the opposite order: mask rows keep their first pixel in the high bit.
constexpr auto kReversedBits = [] {
  // Bit b of the index sets bit 7 - b of the entry, so 0x06 gives 0x60. The table is built at
  // compile time.
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v)
    for (int b = 0; b < 8; ++b)
      if (v & (1 << b)) t[v] |= static_cast<uint8_t>(0x80 >> b);
  return t;
}();

// The same for the eight bytes of a word read in memory order (little-endian).
inline uint64_t ReverseBitsOfBytes(uint64_t V) {
  // Swaps the halves of each byte, then bit pairs, then single bits; the constants stop bits from
  // crossing into the next byte. The byte 0x01 goes through 0x10 and 0x40 to 0x80.
  V = (V >> 4 & 0x0F0F0F0F0F0F0F0Full) | (V & 0x0F0F0F0F0F0F0F0Full) << 4;
  V = (V >> 2 & 0x3333333333333333ull) | (V & 0x3333333333333333ull) << 2;
  return (V >> 1 & 0x5555555555555555ull) | (V & 0x5555555555555555ull) << 1;
}

// Pixel 10 lives in byte 1 under 0x80 >> 2 = 0x20. Neither this nor PutMaskBit checks X, so
// callers clip first.
inline bool MaskBit(const uint8_t* Row, int32_t X) { return (Row[X >> 3] & (0x80u >> (X & 7))) != 0; }
inline void PutMaskBit(uint8_t* Row, int32_t X, bool On) {
  const auto bit = static_cast<uint8_t>(0x80u >> (X & 7));
  if (On) Row[X >> 3] |= bit;
  else Row[X >> 3] &= static_cast<uint8_t>(~bit);
}

// Sets or clears bits X1 .. X2 (X1 <= X2) of a 1-bit row.
void PutBitRange(uint8_t* Row, int32_t X1, int32_t X2, bool On) {
  const int32_t b1 = X1 >> 3, b2 = X2 >> 3;
  // head covers X1 to the end of its byte, tail the start of its byte to X2: for 3 .. 12 they are
  // 0x1F in byte 0 and 0xF8 in byte 1.
  const auto head = static_cast<uint8_t>(0xFFu >> (X1 & 7));
  const auto tail = static_cast<uint8_t>(0xFFu << (7 - (X2 & 7)));
  auto put = [&](int32_t i, uint8_t bits) {
    if (On) Row[i] |= bits;
    else Row[i] &= static_cast<uint8_t>(~bits);
  };
  // Within one byte both limits apply at once: 2 .. 5 gives 0x3F & 0xFC = 0x3C. Writing head and
  // tail separately would touch pixels outside the range.
  if (b1 == b2) {
    put(b1, static_cast<uint8_t>(head & tail));
    return;
  }
  put(b1, head);
  if (b2 > b1 + 1) std::memset(Row + b1 + 1, On ? 0xFF : 0, static_cast<size_t>(b2 - b1 - 1));
  put(b2, tail);
}

// The pixels of the last byte of a 1-bit row of Width pixels that lie inside the row.
inline uint8_t LastByteMask(int32_t Width) {
  // Ten pixels leave two in the last byte, so the mask is 0xC0. A multiple of eight needs its own
  // case, since a shift by 8 would give 0.
  const int32_t rest = Width & 7;
  return rest == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(0xFFu << (8 - rest));
}

// The part of the box copied between two bitmaps, and how mask coordinates map onto them:
// source (x - SX, y - SY), destination (x - DX, y - DY).
struct TCopyArea {
  int32_t X1, Y1, X2, Y2;
  int32_t SX, SY, DX, DY;
};

// Clip says that Source holds just the box, its pixel (0, 0) lying at the box corner; otherwise
// Source shares the mask's coordinates. DestRelative says the same of Dest. With a box from x = 10
// and a clipped Source 5 wide, columns past 14 drop out. Returns false, with the corners unset,
// when nothing is left.
bool CopyArea(const TPXMask& M, TPXBitmap* Dest, TPXBitmap* Source, bool DestRelative, bool Clip, TCopyArea& A) {
  A.SX = Clip ? M.X1() : 0;
  A.SY = Clip ? M.Y1() : 0;
  A.DX = DestRelative ? M.X1() : 0;
  A.DY = DestRelative ? M.Y1() : 0;
  // Mask coordinates whose source and destination pixels both exist.
  int64_t x1 = M.X1(), y1 = M.Y1(), x2 = M.X2(), y2 = M.Y2();
  x1 = std::max<int64_t>({x1, A.SX, A.DX});
  y1 = std::max<int64_t>({y1, A.SY, A.DY});
  x2 = std::min<int64_t>({x2, int64_t{A.SX} + Source->GetWidth() - 1, int64_t{A.DX} + Dest->GetWidth() - 1});
  y2 = std::min<int64_t>({y2, int64_t{A.SY} + Source->GetHeight() - 1, int64_t{A.DY} + Dest->GetHeight() - 1});
  if (x1 > x2 || y1 > y2) return false;
  A.X1 = static_cast<int32_t>(x1);
  A.Y1 = static_cast<int32_t>(y1);
  A.X2 = static_cast<int32_t>(x2);
  A.Y2 = static_cast<int32_t>(y2);
  return true;
}

}  // namespace

// A mask keeps three things in step: the pixel bits, the box FX1 .. FY2 that confines the work of
// other methods and may be looser than the selection, and FFull, which says that the pixels are
// known to be full. SetPixel and FillSpan widen the box and drop FFull; UpdateBounds and
// UpdateFull work them out afresh from the bits.
TPXMask::TPXMask() {
  FBitmapInfo = {};
  FBitmapInfo.bmiHeader.biSize = 40;
  FBitmapInfo.bmiHeader.biPlanes = 1;
  FBitmapInfo.bmiHeader.biBitCount = 1;
  FBitmapInfo.bmiHeader.biCompression = BI_RGB;
  // Colour 0 stays black from the zeroing above, which suits DrawXor: XOR with black leaves the
  // canvas alone, XOR with white inverts it.
  FBitmapInfo.bmiColors[1] = RGBQUAD{255, 255, 255, 0};
}

TPXMask::~TPXMask() = default;

// Sets up the geometry and discards the old content; the pixel buffer appears in EnsureBits when
// it is first needed. A depth other than 8 becomes 1, and negative sizes become 0.
void TPXMask::AllocateBits(int32_t Width, int32_t Height, int32_t BitsPerPixel) {
  FBits.clear();
  FBits.shrink_to_fit();
  FZoomBuffer.clear();
  FZoomRows.clear();
  FZoomWidth = FZoomHeight = 0;
  FWidth = std::max(Width, 0);
  FHeight = std::max(Height, 0);
  FBitsPerPixel = BitsPerPixel == 8 ? 8 : 1;
  FRowLen = RowByteLength(FWidth, FBitsPerPixel, 32);
  FX1 = FY1 = EmptyBox;
  FX2 = FY2 = 0;
  FFull = 0;
}

void TPXMask::EnsureBits() {
  if (FBits.empty() && FWidth > 0 && FHeight > 0) FBits.assign(static_cast<size_t>(FRowLen * FHeight), 0);
}

void TPXMask::Resize(int32_t NewWidth, int32_t NewHeight) {
  NewWidth = std::max(NewWidth, 0);
  NewHeight = std::max(NewHeight, 0);
  if (NewWidth == FWidth && NewHeight == FHeight) return;
  const int64_t newRowLen = RowByteLength(NewWidth, FBitsPerPixel, 32);
  if (!FBits.empty()) {
    std::vector<uint8_t> bits(static_cast<size_t>(newRowLen * NewHeight), 0);
    // Only the pixels both sizes have: padding bits or bytes (which Fill also sets) must not
    // come back as pixels when the mask grows.
    const int32_t w = std::min(FWidth, NewWidth), h = std::min(FHeight, NewHeight);
    for (int32_t y = 0; y < h && w > 0; ++y) {
      // The buffer is bottom-up, so row 0 of a mask 5 high starts at 4 * newRowLen. Row(y) still
      // works with the old geometry here, which is why the size fields change after the copy.
      uint8_t* d = bits.data() + (NewHeight - 1 - y) * newRowLen;
      const uint8_t* s = Row(y);
      if (FBitsPerPixel == 8) {
        std::memcpy(d, s, static_cast<size_t>(w));
      } else {
        const int32_t n = (w + 7) >> 3;
        std::memcpy(d, s, static_cast<size_t>(n));
        d[n - 1] &= LastByteMask(w);
      }
    }
    FBits.swap(bits);
  }
  const bool grew = NewWidth > FWidth || NewHeight > FHeight;
  FWidth = NewWidth;
  FHeight = NewHeight;
  FRowLen = newRowLen;
  // Added pixels start as zero, so a mask that grew cannot be full; one that only shrank keeps its
  // flag.
  if (grew) FFull = 0;
  if (!IsEmpty()) {
    // The content stays at the top left, so just the right and bottom limits can fall outside. A
    // box that lay wholly in the removed part becomes empty.
    FX2 = std::min(FX2, FWidth - 1);
    FY2 = std::min(FY2, FHeight - 1);
    if (FX1 > FX2 || FY1 > FY2) {
      FX1 = FY1 = EmptyBox;
      FX2 = FY2 = 0;
    }
  }
}

// Writes through the returned row bypass the bookkeeping, so the caller has to run UpdateBounds
// and UpdateFull after changing pixels. Null for a row outside the mask or a mask without columns.
uint8_t* TPXMask::GetScanline(int32_t Y) {
  if (Y < 0 || Y >= FHeight || FWidth <= 0) return nullptr;
  EnsureBits();
  return Row(Y);
}

uint8_t* TPXMask::GetBits() {
  EnsureBits();
  return FBits.empty() ? nullptr : FBits.data();
}

// Test the result against zero: in a 1-bit mask a selected pixel returns its bit within the byte,
// 128 for x = 0 and 1 for x = 7. Outside the mask, or before the buffer exists, it is 0.
int32_t TPXMask::GetPixel(int32_t X, int32_t Y) const {
  if (FBits.empty() || X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return 0;
  const uint8_t* r = Row(Y);
  if (FBitsPerPixel == 8) return r[X];
  return r[X >> 3] & (0x80 >> (X & 7));
}

bool TPXMask::IsPointInside(int32_t X, int32_t Y) const { return GetPixel(X, Y) != 0; }

// Grows the box and never tightens it, so erasing pixels leaves it loose until UpdateBounds runs.
void TPXMask::WidenBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (IsEmpty()) {
    FX1 = X1, FY1 = Y1, FX2 = X2, FY2 = Y2;
    return;
  }
  FX1 = std::min(FX1, X1);
  FY1 = std::min(FY1, Y1);
  FX2 = std::max(FX2, X2);
  FY2 = std::max(FY2, Y2);
}

// A write of anything but a full value ends FFull.
void TPXMask::NoteWrite(int32_t Value) {
  // In an 8-bit mask the value counts as the byte it is stored as, so 511 is still full. The flag
  // is never raised here, since one write cannot show that the rest is full.
  if (FFull && (FBitsPerPixel == 8 ? static_cast<uint8_t>(Value) != 255 : Value == 0)) FFull = 0;
}

void TPXMask::SetPixel(int32_t X, int32_t Y, int32_t Value) {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return;
  EnsureBits();
  uint8_t* r = Row(Y);
  if (FBitsPerPixel == 8) r[X] = static_cast<uint8_t>(Value);
  else PutMaskBit(r, X, Value != 0);
  if (Value != 0) WidenBox(X, Y, X, Y);
  NoteWrite(Value);
}

// Returns how many pixels lay inside the mask, which FillPolygon adds up to learn whether it hit
// anything: -3 .. 4 in a mask 10 wide writes 5.
int32_t TPXMask::FillSpan(int32_t Value, int32_t X1, int32_t X2, int32_t Y) {
  if (Y < 0 || Y >= FHeight) return 0;
  X1 = std::max(X1, 0);
  X2 = std::min(X2, FWidth - 1);
  if (X1 > X2) return 0;
  EnsureBits();
  uint8_t* r = Row(Y);
  if (FBitsPerPixel == 8) std::memset(r + X1, static_cast<uint8_t>(Value), static_cast<size_t>(X2 - X1 + 1));
  else PutBitRange(r, X1, X2, Value != 0);
  if (Value != 0) WidenBox(X1, Y, X2, Y);
  NoteWrite(Value);
  return X2 - X1 + 1;
}

// Writes Value as a raw byte, so in a 1-bit mask it covers eight pixels at once and 255 selects
// them all. The box is left alone; run UpdateBounds before calling methods that stop on an empty
// box.
void TPXMask::Fill(int32_t Value) {
  EnsureBits();
  if (!FBits.empty()) std::memset(FBits.data(), static_cast<uint8_t>(Value), FBits.size());
  FFull = !FBits.empty() && static_cast<uint8_t>(Value) == 255;
}

void TPXMask::Clear() {
  if (!FBits.empty()) std::memset(FBits.data(), 0, FBits.size());
  FX1 = FY1 = EmptyBox;
  FX2 = FY2 = 0;
  FFull = 0;
}

void TPXMask::UpdateBounds() {
  int32_t x1 = EmptyBox, y1 = EmptyBox, x2 = -1, y2 = -1;
  if (!FBits.empty()) {
    const int32_t nbytes = FBitsPerPixel == 8 ? FWidth : (FWidth + 7) >> 3;
    // Padding after the last pixel may hold set bits, so the last byte is masked: a width of 10
    // looks at 2 bytes and keeps 0xC0 of the second.
    const uint8_t lastMask = FBitsPerPixel == 8 ? uint8_t{0xFF} : LastByteMask(FWidth);
    for (int32_t y = 0; y < FHeight; ++y) {
      const uint8_t* r = Row(y);
      auto at = [&](int32_t i) { return i == nbytes - 1 ? static_cast<uint8_t>(r[i] & lastMask) : r[i]; };
      int32_t first = 0;
      while (first < nbytes && at(first) == 0) ++first;
      if (first == nbytes) continue;
      // The backward scan needs no lower limit, since byte first is known to be non-zero.
      int32_t last = nbytes - 1;
      while (at(last) == 0) --last;
      int32_t fx = first, lx = last;
      if (FBitsPerPixel == 1) {
        // The byte is widened to 32 bits, hence the 24 taken off. For byte 1 = 0x28, clz is 26 and
        // ctz is 3, which give pixels 8 + 2 = 10 and 8 + 7 - 3 = 12.
        fx = first * 8 + __builtin_clz(at(first)) - 24;
        lx = last * 8 + 7 - __builtin_ctz(at(last));
      }
      x1 = std::min(x1, fx);
      x2 = std::max(x2, lx);
      if (y1 == EmptyBox) y1 = y;
      y2 = y;
    }
  }
  if (y1 == EmptyBox) {
    FX1 = FY1 = EmptyBox;
    FX2 = FY2 = 0;
  } else {
    FX1 = x1, FY1 = y1, FX2 = x2, FY2 = y2;
  }
}

void TPXMask::UpdateFull() {
  FFull = 0;
  if (FBits.empty()) return;
  for (int32_t y = 0; y < FHeight; ++y) {
    const uint8_t* r = Row(y);
    if (FBitsPerPixel == 8) {
      for (int32_t x = 0; x < FWidth; ++x)
        if (r[x] != 255) return;
    } else {
      const int32_t whole = FWidth >> 3;
      for (int32_t i = 0; i < whole; ++i)
        if (r[i] != 255) return;
      // Bits past the width are ignored: at width 10 the second byte has to contain 0xC0 and may
      // contain more.
      if ((FWidth & 7) != 0 && (r[whole] & LastByteMask(FWidth)) != LastByteMask(FWidth)) return;
    }
  }
  FFull = 1;
}

void TPXMask::FillPolygons(int32_t Value, std::span<const int32_t> Values, int32_t Count, const TPoint* Points) {
  size_t polygon = 0;
  int32_t start = 0;
  // Running to i = Count lets the end of the array close the last polygon like a marker. With 7
  // points and a marker at 3, points 0 .. 2 take Values[0] and 4 .. 6 take Values[1]. An empty run
  // between markers draws nothing but still uses up its value.
  for (int32_t i = 0; i <= Count; ++i) {
    if (i < Count && Points[i].X != PXPointMarker) continue;
    if (i > start) FillPolygon(polygon < Values.size() ? Values[polygon] : Value, Points + start, i - start);
    ++polygon;
    start = i + 1;
  }
  // FillSpan can drop FFull but not raise it, so whether the polygons filled the mask is found out
  // once at the end.
  UpdateFull();
}

// Scanline fill by the even-odd rule: a row's edge crossings are sorted, and the stretches between
// the first and second, third and fourth and so on are filled. Right and bottom borders are left
// out, so the square (2,1) (6,1) (6,4) (2,4) fills columns 2 .. 5 of rows 1 .. 3. The last point
// joins the first.
void TPXMask::FillPolygon(int32_t Value, const TPoint* Points, int32_t Count) {
  if (Count < 1 || FWidth <= 0 || FHeight <= 0) return;
  const int32_t ox1 = FX1, oy1 = FY1, ox2 = FX2, oy2 = FY2;

  // Edges from their upper end; each fills rows Y0 .. Y1 - 1 with x = X0 + trunc((y - Y0) DX / DY).
  struct TEdge {
    int64_t X0, Y0, Y1, DX, DY;
    int64_t X;  // at the current row
  };
  std::vector<TEdge> edges;
  edges.reserve(static_cast<size_t>(Count));
  int64_t minX = Points[0].X, minY = Points[0].Y, maxX = Points[0].X, maxY = Points[0].Y;
  for (int32_t i = 0; i < Count; ++i) {
    const TPoint& a = Points[i];
    const TPoint& b = Points[(i + 1) % Count];
    minX = std::min<int64_t>(minX, a.X), maxX = std::max<int64_t>(maxX, a.X);
    minY = std::min<int64_t>(minY, a.Y), maxY = std::max<int64_t>(maxY, a.Y);
    // A horizontal edge bounds no row from the side and would divide by zero below.
    if (a.Y == b.Y) continue;
    const TPoint& u = a.Y < b.Y ? a : b;
    const TPoint& l = a.Y < b.Y ? b : a;
    // Only the rows of the mask are visited, so far-away polygons cost nothing.
    if (l.Y <= 0 || u.Y >= FHeight) continue;
    edges.push_back({u.X, u.Y, l.Y, int64_t{l.X} - u.X, int64_t{l.Y} - u.Y, 0});
  }
  std::sort(edges.begin(), edges.end(), [](const TEdge& a, const TEdge& b) { return a.Y0 < b.Y0; });

  int64_t written = 0;
  std::vector<TEdge*> active;
  size_t next = 0;
  // Edges that begin above the mask join at row 0 and still get the right x, because it is
  // computed from Y0 and not stepped from row to row.
  const int64_t firstRow = edges.empty() ? 0 : std::max<int64_t>(0, edges.front().Y0);
  for (int64_t y = firstRow; y < FHeight && (next < edges.size() || !active.empty()); ++y) {
    while (next < edges.size() && std::max<int64_t>(edges[next].Y0, 0) <= y) active.push_back(&edges[next++]);
    // Y1 is exclusive, so where one edge ends and the next starts at the same vertex, just one of
    // them counts on that row and the crossings stay paired.
    std::erase_if(active, [y](const TEdge* e) { return e->Y1 <= y; });
    for (TEdge* e : active) {
      // Exact in 128 bits: both factors may reach 2^32.
      const __int128 num = static_cast<__int128>(y - e->Y0) * e->DX;
      // The quotient is cut towards zero: from X0 = 10 with DX = -5 and DY = 2, the row one below
      // the top gets 10 - 2 = 8.
      e->X = e->X0 + static_cast<int64_t>(num / e->DY);
    }
    std::sort(active.begin(), active.end(), [](const TEdge* a, const TEdge* b) {
      if (a->X != b->X) return a->X < b->X;
      // Edges that meet at one x are ordered by slope, the one leaning further left first. DY is
      // positive, so comparing DX / DY by cross multiplication keeps its direction.
      return static_cast<__int128>(a->DX) * b->DY < static_cast<__int128>(b->DX) * a->DY;
    });
    for (size_t i = 0; i + 1 < active.size(); i += 2) {
      // Clamped to one place beyond either side: the values then fit int32_t, and a span wholly to
      // the left or right still comes out empty in FillSpan.
      const int64_t x1 = std::clamp<int64_t>(active[i]->X, -1, FWidth);
      const int64_t x2 = std::clamp<int64_t>(active[i + 1]->X - 1, -1, FWidth);
      written += FillSpan(Value, static_cast<int32_t>(x1), static_cast<int32_t>(x2), static_cast<int32_t>(y));
    }
  }

  if (written == 0) {
    // Nothing landed in the mask: the box stays what it was.
    FX1 = ox1, FY1 = oy1, FX2 = ox2, FY2 = oy2;
    return;
  }
  // Erasing leaves the box as it was, possibly wider than what is still selected.
  if (Value != 0) {
    // The box grows by the vertices (the right and bottom ends are not filled), cut to the mask.
    const int64_t bx1 = std::max<int64_t>(0, std::min<int64_t>(FX1, minX));
    const int64_t by1 = std::max<int64_t>(0, std::min<int64_t>(FY1, minY));
    const int64_t bx2 = std::min<int64_t>(FWidth - 1, std::max<int64_t>(FX2, maxX - 1));
    const int64_t by2 = std::min<int64_t>(FHeight - 1, std::max<int64_t>(FY2, maxY - 1));
    FX1 = static_cast<int32_t>(bx1), FY1 = static_cast<int32_t>(by1);
    FX2 = static_cast<int32_t>(bx2), FY2 = static_cast<int32_t>(by2);
  }
}

// Without Clip the shift is shortened so that the box stays inside, and DX and DY hand the shift
// used back to the caller: a box 80 .. 95 in a mask 100 wide turns DX = 10 into 4. With Clip the
// shift stands and the content is cut: columns 80 .. 89 go to 90 .. 99 and the others vanish.
void TPXMask::Translate(int32_t& DX, int32_t& DY, bool Clip) {
  if (IsEmpty()) UpdateBounds();
  if (IsEmpty() || FBits.empty()) return;
  int64_t x1 = FX1, y1 = FY1, x2 = FX2, y2 = FY2;
  if (Clip) {
    // Only the part that lands inside the mask moves; the rest leaves it.
    x1 = std::max<int64_t>(x1, -int64_t{DX});
    y1 = std::max<int64_t>(y1, -int64_t{DY});
    x2 = std::min<int64_t>(x2, int64_t{FWidth} - 1 - DX);
    y2 = std::min<int64_t>(y2, int64_t{FHeight} - 1 - DY);
    if (x1 > x2 || y1 > y2) {
      if (DX != 0 || DY != 0) Clear();
      return;
    }
  } else {
    if (x1 + DX < 0) DX = static_cast<int32_t>(-x1);
    if (x2 + DX > FWidth - 1) DX = static_cast<int32_t>(FWidth - 1 - x2);
    if (y1 + DY < 0) DY = static_cast<int32_t>(-y1);
    if (y2 + DY > FHeight - 1) DY = static_cast<int32_t>(FHeight - 1 - y2);
  }
  if (DX == 0 && DY == 0) return;
  const auto bx1 = static_cast<int32_t>(x1), by1 = static_cast<int32_t>(y1);
  const auto bw = static_cast<int32_t>(x2 - x1 + 1), bh = static_cast<int32_t>(y2 - y1 + 1);
  // The box content, bit-exact, then the whole mask cleared and the content written back moved.
  const int64_t tRowLen = FBitsPerPixel == 8 ? bw : (bw + 7) / 8;
  // A separate copy, because the old and new places may overlap. Its rows start at the box's first
  // column, so 10 pixels take 2 bytes in a 1-bit mask.
  std::vector<uint8_t> t(static_cast<size_t>(tRowLen * bh), 0);
  for (int32_t y = 0; y < bh; ++y) {
    const uint8_t* s = Row(by1 + y);
    uint8_t* d = t.data() + y * tRowLen;
    if (FBitsPerPixel == 8) std::memcpy(d, s + bx1, static_cast<size_t>(bw));
    else
      for (int32_t x = 0; x < bw; ++x)
        if (MaskBit(s, bx1 + x)) PutMaskBit(d, x, true);
  }
  std::memset(FBits.data(), 0, FBits.size());
  for (int32_t y = 0; y < bh; ++y) {
    const uint8_t* s = t.data() + y * tRowLen;
    uint8_t* d = Row(by1 + y + DY);
    if (FBitsPerPixel == 8) std::memcpy(d + bx1 + DX, s, static_cast<size_t>(bw));
    else
      for (int32_t x = 0; x < bw; ++x)
        if (MaskBit(s, x)) PutMaskBit(d, bx1 + DX + x, true);
  }
  FX1 = bx1 + DX;
  FY1 = by1 + DY;
  FX2 = FX1 + bw - 1;
  FY2 = FY1 + bh - 1;
  // A shift that gets here vacates a row or column at the mask's edge, so the mask cannot be full.
  FFull = 0;
}

// X and Y place the bitmap's top-left corner in the mask. Mask pixels that the bitmap does not
// cover keep their value, and formats other than the two 8-bit ones change nothing.
void TPXMask::IntersectWithAlpha(TPXBitmap* Bitmap, int32_t X, int32_t Y, bool UpdateBoundsAfter) {
  if (!Bitmap || IsEmpty()) return;
  const TPXPixelFormat fmt = Bitmap->GetPixelFormat();
  if (fmt != px8g && fmt != px8p) return;
  if (!FBits.empty()) {
    const int64_t x1 = std::max<int64_t>(X, 0), y1 = std::max<int64_t>(Y, 0);
    const int64_t x2 = std::min<int64_t>(int64_t{X} + Bitmap->GetWidth(), FWidth) - 1;
    const int64_t y2 = std::min<int64_t>(int64_t{Y} + Bitmap->GetHeight(), FHeight) - 1;
    for (int64_t y = y1; y <= y2; ++y) {
      uint8_t* m = Row(static_cast<int32_t>(y));
      const uint8_t* b = Bitmap->ConstScanline(static_cast<int32_t>(y - Y));
      for (int64_t x = x1; x <= x2; ++x) {
        const uint8_t v = b[x - X];
        // An 8-bit mask takes the lower value, 200 against 120 giving 120; a 1-bit one has no
        // levels and loses a pixel only where the bitmap is 0.
        if (FBitsPerPixel == 8) m[x] = std::min(m[x], v);
        else if (v == 0) PutMaskBit(m, static_cast<int32_t>(x), false);
      }
    }
  }
  if (UpdateBoundsAfter) UpdateBounds();
  UpdateFull();
}

// Colours go through the mask first, and the alpha channel follows on request. Both bitmaps need
// the same pixel format, since pixels are copied or blended without conversion. DestRelative and
// Clip choose the mapping that CopyArea sets up.
void TPXMask::CopyBitmapWithMask(TPXBitmap* Dest, TPXBitmap* Source, bool DestRelative, bool Clip, bool WithAlpha) {
  if (!Dest || !Source || IsEmpty() || FBits.empty()) return;
  const TPXPixelFormat fmt = Source->GetPixelFormat();
  if (fmt == pxNoFormat || Dest->GetPixelFormat() != fmt) return;
  TCopyArea a;
  if (!CopyArea(*this, Dest, Source, DestRelative, Clip, a)) return;
  const bool mono = fmt == px1g;
  const int32_t bpp = Source->GetBitCount() / 8;
  const bool blendable = fmt == px24RGB || fmt == px8g || fmt == px8p;
  // Blending works byte by byte, so it is limited to these formats. In the others, px1g apart, an
  // 8-bit mask leaves the colours untouched, while a 1-bit mask copies whole pixels.
  if (FBitsPerPixel == 1 || mono || blendable) {
    for (int32_t y = a.Y1; y <= a.Y2; ++y) {
      const uint8_t* m = Row(y);
      const uint8_t* s = Source->ConstScanline(y - a.SY);
      uint8_t* d = Dest->Scanline(y - a.DY);
      for (int32_t x = a.X1; x <= a.X2; ++x) {
        const int32_t v = FBitsPerPixel == 8 ? m[x] : (MaskBit(m, x) ? 255 : 0);
        if (v == 0) continue;
        const int32_t sx = x - a.SX, dx = x - a.DX;
        if (mono) {
          SetPixelBit(d, dx, GetPixelBit(s, sx));
        } else if (FBitsPerPixel == 1) {
          std::memcpy(d + int64_t{dx} * bpp, s + int64_t{sx} * bpp, static_cast<size_t>(bpp));
        } else {
          // An 8-bit mask blends: d + ((s - d) * m shr 8), the shift rounding down.
          const uint8_t* sp = s + int64_t{sx} * bpp;
          uint8_t* dp = d + int64_t{dx} * bpp;
          // From 100 towards 200 at 128 the step is 12800 >> 8 = 50, giving 150; from 201 towards
          // 100 it is -12928 >> 8 = -51, also giving 150.
          for (int32_t c = 0; c < bpp; ++c) dp[c] = static_cast<uint8_t>(dp[c] + (((sp[c] - dp[c]) * v) >> 8));
        }
      }
    }
    // The copied bytes are indices, which keep their meaning only with the palette they came from.
    if (fmt == px8p) Source->CopyPaletteTo(Dest);
    Dest->DoChange();
  }
  if (WithAlpha && (Source->HasAlphaChannel() || Dest->HasAlphaChannel()))
    CopyAlphaWithMask(Dest, Source, DestRelative, Clip);
}

// Unlike the colour copy, this overwrites the whole area: an unselected place gets alpha 0 instead
// of keeping its old value. A Source without alpha counts as 255, and an 8-bit mask caps the
// alpha, so 180 under a mask value of 100 becomes 100.
void TPXMask::CopyAlphaWithMask(TPXBitmap* Dest, TPXBitmap* Source, bool DestRelative, bool Clip) {
  if (!Dest || !Source || IsEmpty() || FBits.empty()) return;
  TCopyArea a;
  if (!CopyArea(*this, Dest, Source, DestRelative, Clip, a)) return;
  TPXBitmap* da = Dest->GetAlphaChannel();
  if (!da) return;
  TPXBitmap* sa = Source->PeekAlphaChannel();
  for (int32_t y = a.Y1; y <= a.Y2; ++y) {
    const uint8_t* m = Row(y);
    const uint8_t* s = sa ? sa->ConstScanline(y - a.SY) : nullptr;
    uint8_t* d = da->Scanline(y - a.DY);
    for (int32_t x = a.X1; x <= a.X2; ++x) {
      const uint8_t alpha = s ? s[x - a.SX] : uint8_t{255};
      uint8_t out;
      if (FBitsPerPixel == 8) out = m[x] == 0 ? uint8_t{0} : std::min(alpha, m[x]);
      else out = MaskBit(m, x) ? alpha : uint8_t{0};
      d[x - a.DX] = out;
    }
  }
  da->MarkAlphaChanged();
  Dest->DoChange();
}

// ---------------------------------------------------------------------------------------------
// Drawing

bool TPXMask::StretchMaskToBuffer(int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, int32_t DestWidth,
                                  int32_t DestHeight) {
  if (IsEmpty() || FBits.empty() || DestWidth <= 0 || DestHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0)
    return false;
  const int64_t rowLen = RowByteLength(DestWidth, FBitsPerPixel, 32);
  if (rowLen * DestHeight > (int64_t{1} << 31)) return false;  // no screen is that large
  // The buffer is reused while its shape is unchanged; the row length is compared too, because a
  // different mask depth can alter it at the same width. Either way it has to start as zeros,
  // since the loops below skip places outside the box.
  if (DestWidth != FZoomWidth || DestHeight != FZoomHeight || rowLen != FZoomRowLen) {
    FZoomBuffer.assign(static_cast<size_t>(rowLen * DestHeight), 0);
    FZoomRows.resize(static_cast<size_t>(DestHeight));
    for (int32_t y = 0; y < DestHeight; ++y) FZoomRows[y] = FZoomBuffer.data() + (DestHeight - 1 - y) * rowLen;
    FZoomWidth = DestWidth;
    FZoomHeight = DestHeight;
    FZoomRowLen = rowLen;
  } else {
    std::fill(FZoomBuffer.begin(), FZoomBuffer.end(), uint8_t{0});
  }
  // Nearest neighbour in 14-bit fixed point, only where the source lies in the box.
  const auto stepX = static_cast<int64_t>(static_cast<double>(SrcWidth) / DestWidth * 16384);
  // The steps are cut, so the last place cannot run past the source: 100 rows shown on 300 give a
  // step of 5461, and place 299 reads row 299 * 5461 >> 14 = 99.
  const auto stepY = static_cast<int64_t>(static_cast<double>(SrcHeight) / DestHeight * 16384);
  std::vector<int32_t> cols(static_cast<size_t>(DestWidth));
  for (int32_t x = 0; x < DestWidth; ++x) {
    const int64_t sx = XSrc + ((x * stepX) >> 14);
    cols[x] = sx >= FX1 && sx <= FX2 ? static_cast<int32_t>(sx) : -1;
  }
  for (int32_t y = 0; y < DestHeight; ++y) {
    const int64_t sy = YSrc + ((y * stepY) >> 14);
    if (sy < FY1 || sy > FY2) continue;
    const uint8_t* s = Row(static_cast<int32_t>(sy));
    uint8_t* d = FZoomRows[y];
    for (int32_t x = 0; x < DestWidth; ++x) {
      const int32_t sx = cols[x];
      if (sx < 0) continue;
      if (FBitsPerPixel == 8) d[x] = s[sx];
      else if (MaskBit(s, sx)) PutMaskBit(d, x, true);
    }
  }
  return true;
}

// Reads the buffer of the last StretchMaskToBuffer call; X and Y have to lie within that size.
bool TPXMask::ZoomPixel(int32_t X, int32_t Y) const {
  const uint8_t* r = FZoomRows[Y];
  return FBitsPerPixel == 8 ? r[X] != 0 : MaskBit(r, X);
}

void TPXMask::DrawXor(TCanvas* Canvas, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                      int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight) {
  if (!Canvas || FBitsPerPixel != 1 || IsEmpty() || FBits.empty()) return;
  // The header prepared in the constructor describes 1-bit pixels, so just the size is missing.
  // Drawing twice with the same arguments undoes the inversion.
  FBitmapInfo.bmiHeader.biWidth = FWidth;
  FBitmapInfo.bmiHeader.biHeight = FHeight;
  // Source rows count from the bottom of the bottom-up mask.
  StretchDIBits(Canvas->Handle(), XDest, YDest, DestWidth, DestHeight, XSrc, FHeight - YSrc - SrcHeight, SrcWidth,
                SrcHeight, FBits.data(), reinterpret_cast<const BITMAPINFO*>(&FBitmapInfo), DIB_RGB_COLORS,
                SRCINVERT);
}

// Tints what is not selected. Opacity -1 puts grey dots on a checkerboard; otherwise 0 leaves the
// picture as it is and 255 gives Color. An empty mask paints nothing, because StretchMaskToBuffer
// then answers false.
void TPXMask::PaintOutside(TBitmap* Bitmap, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                           int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, int32_t Opacity,
                           TColor Color) {
  if (!Bitmap) return;
  const TPixelFormat pf = Bitmap->PixelFormat();
  if (pf != pf24bit && pf != pf32bit) return;
  if (!StretchMaskToBuffer(SrcX, SrcY, SrcWidth, SrcHeight, DestWidth, DestHeight)) return;
  const int32_t step = pf == pf24bit ? 3 : 4;
  const TRGB c = TColorToRGB(Color);
  const double o = Opacity / 255.0;
  auto blend = [o](uint8_t v, uint8_t cv) { return static_cast<uint8_t>(ClampByte(Trunc32(o * cv + (1 - o) * v))); };
  // Cuts the walk to the bitmap, since rows and pixels are addressed below without a check: XDest
  // = -5 starts at place 5.
  const int32_t x1 = std::max(0, -XDest), y1 = std::max(0, -YDest);
  const int32_t x2 = std::min(DestWidth, Bitmap->Width() - XDest), y2 = std::min(DestHeight, Bitmap->Height() - YDest);
  for (int32_t y = y1; y < y2; ++y) {
    const int32_t by = YDest + y;
    auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(by));
    for (int32_t x = x1; x < x2; ++x) {
      if (ZoomPixel(x, y)) continue;
      const int32_t bx = XDest + x;
      uint8_t* p = row + int64_t{bx} * step;
      if (Opacity == -1) {
        // The parity uses bitmap coordinates, so the dots stay put when the destination rectangle
        // moves.
        if (((bx + by) & 1) == 0) p[0] = p[1] = p[2] = 97;
      } else {
        p[0] = blend(p[0], c.b);
        p[1] = blend(p[1], c.g);
        p[2] = blend(p[2], c.r);
      }
    }
  }
}

// Draws the selection's dashed border as seen through the stretched source rectangle. It maps
// places to source pixels, measures the shown selection for Bounds, then walks the visible rows as
// bit sets, three at a time, to find selected places with an unselected neighbour. Bounds excludes
// its right and bottom ends, is not cut to the clip region, and stays zero when no selected pixel
// is shown.
void TPXMask::DrawOutline(TCanvas* Canvas, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                          int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, int32_t Phase, TColor Color1,
                          TColor Color2, TRect* Bounds) {
  if (Bounds) *Bounds = TRect(0, 0, 0, 0);
  if (!Canvas || IsEmpty() || FBits.empty() || DestWidth <= 0 || DestHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0)
    return;
  if (RowByteLength(DestWidth, FBitsPerPixel, 32) * DestHeight > (int64_t{1} << 31)) return;  // no screen is that large
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetMode(pmCopy);
  const HDC dc = Canvas->Handle();
  const COLORREF c1 = static_cast<COLORREF>(ColorToRGB(Color1)), c2 = static_cast<COLORREF>(ColorToRGB(Color2));
  const int32_t W = DestWidth, H = DestHeight;
  // The box stretched to DestWidth x DestHeight, nearest neighbour in 14-bit fixed point: the
  // source column and row each place shows, -1 outside the box. Columns in the box are xa .. xb.
  const auto stepX = static_cast<int64_t>(static_cast<double>(SrcWidth) / DestWidth * 16384);
  const auto stepY = static_cast<int64_t>(static_cast<double>(SrcHeight) / DestHeight * 16384);
  // Cut to the mask, because these limits decide which row and column indices are read later.
  const int32_t boxX1 = std::max(FX1, 0), boxX2 = std::min(FX2, FWidth - 1);
  const int32_t boxY1 = std::max(FY1, 0), boxY2 = std::min(FY2, FHeight - 1);
  // Scratch kept between calls (the outline is drawn on every timer tick).
  thread_local std::vector<int32_t> outlineMap;
  thread_local std::vector<uint64_t> outlineBits;
  outlineMap.resize(static_cast<size_t>(W) + static_cast<size_t>(H));
  const std::span<int32_t> cols(outlineMap.data(), static_cast<size_t>(W));
  const std::span<int32_t> srcRow(outlineMap.data() + W, static_cast<size_t>(H));
  int32_t xa = W, xb = -1;
  for (int32_t x = 0; x < W; ++x) {
    const int64_t sx = SrcX + ((x * stepX) >> 14);
    cols[x] = sx >= boxX1 && sx <= boxX2 ? static_cast<int32_t>(sx) : -1;
    // Sources never fall as x rises, so the places inside the box form one unbroken run.
    if (cols[x] >= 0) xa = std::min(xa, x), xb = x;
  }
  for (int32_t y = 0; y < H; ++y) {
    const int64_t sy = SrcY + ((y * stepY) >> 14);
    srcRow[y] = sy >= boxY1 && sy <= boxY2 ? static_cast<int32_t>(sy) : -1;
  }
  if (xa > xb) return;
  const bool deep = FBitsPerPixel == 8;
  auto on = [deep](const uint8_t* r, int32_t s) { return deep ? r[s] != 0 : MaskBit(r, s); };
  // The first and last selected source column in S .. Lim of a row, -1 when none; a 1-bit row
  // is searched a word at a time, an 8-bit one skips runs of eight clear pixels.
  auto nextSet = [&](const uint8_t* r, int32_t s, int32_t lim) {
    if (!deep) {
      // The first byte from bit S on, then eight clear bytes a step, then the byte that holds
      // the bit (pixel 8 j + k is bit 7 - k of byte j).
      if (s > lim) return -1;
      int32_t j = s >> 3;
      const int32_t last = lim >> 3;
      // Drops the bits before S: for s = 10 the mask 0x3F keeps pixels 10 .. 15.
      uint32_t b = r[j] & (0xFFu >> (s & 7));
      while (b == 0) {
        if (++j > last) return -1;
        // A word is read only while its eight bytes stay within the searched part, so the search
        // cannot run past the row.
        if (j + 8 <= last + 1) {
          uint64_t w;
          std::memcpy(&w, r + j, 8);
          if (w == 0) {
            j += 7;
            continue;
          }
          // In a little-endian word the lowest set bit lies in the first non-zero byte, so this
          // steps over the clear bytes before it.
          j += std::countr_zero(w) >> 3;
        }
        b = r[j];
      }
      const int32_t x = 8 * j + std::countl_zero(static_cast<uint8_t>(b));
      return x <= lim ? x : -1;
    }
    while (s <= lim) {
      if (s % 8 == 0 && s + 7 <= lim) {
        uint64_t w;
        std::memcpy(&w, r + s, 8);
        if (w == 0) {
          s += 8;
          continue;
        }
      }
      if (r[s] != 0) return s;
      ++s;
    }
    return -1;
  };
  auto prevSet = [&](const uint8_t* r, int32_t s, int32_t lim) {
    if (!deep) {
      // The same backwards: bits up to S of the last byte, eight clear bytes a step.
      if (s < lim) return -1;
      int32_t j = s >> 3;
      const int32_t first = lim >> 3;
      // Drops the bits after S: for s = 10 the mask 0xE0 keeps pixels 8 .. 10.
      uint32_t b = r[j] & (0xFFu << (7 - (s & 7))) & 0xFFu;
      while (b == 0) {
        if (--j < first) return -1;
        if (j - 7 >= first) {
          uint64_t w;
          std::memcpy(&w, r + j - 7, 8);
          if (w == 0) {
            j -= 7;
            continue;
          }
          // Going backwards, the highest set bit marks the last non-zero byte of the word that
          // starts at j - 7.
          j = j - 7 + ((63 - std::countl_zero(w)) >> 3);
        }
        b = r[j];
      }
      const int32_t x = 8 * j + 7 - std::countr_zero(b);
      return x >= lim ? x : -1;
    }
    while (s >= lim) {
      if ((s + 1) % 8 == 0 && s - 7 >= lim) {
        uint64_t w;
        std::memcpy(&w, r + s - 7, 8);
        if (w == 0) {
          s -= 8;
          continue;
        }
      }
      if (r[s] != 0) return s;
      --s;
    }
    return -1;
  };
  // The first and last place of a row that shows a selected pixel (the columns' sources rise
  // with x, so a selected source column that no place shows is stepped over), -1 when none.
  const bool sideBySide = stepX == 16384;  // cols[x] = SrcX + x in xa .. xb
  auto firstShown = [&](const uint8_t* r) {
    if (sideBySide) {
      const int32_t s = nextSet(r, cols[xa], cols[xb]);
      return s < 0 ? -1 : s - SrcX;
    }
    // A shrunken picture may have no place for a selected column. With cols 0, 2, 4 and column 3
    // selected, lower_bound lands on the place of 4 and the search goes on from there. Each round
    // starts at a higher source column, so the loop ends.
    for (int32_t x = xa;;) {
      const int32_t s = nextSet(r, cols[x], cols[xb]);
      if (s < 0) return -1;
      x = static_cast<int32_t>(std::lower_bound(cols.begin() + x, cols.begin() + xb + 1, s) - cols.begin());
      if (cols[x] == s) return x;
    }
  };
  auto lastShown = [&](const uint8_t* r) {
    if (sideBySide) {
      const int32_t s = prevSet(r, cols[xb], cols[xa]);
      return s < 0 ? -1 : s - SrcX;
    }
    for (int32_t x = xb;;) {
      const int32_t s = prevSet(r, cols[x], cols[xa]);
      if (s < 0) return -1;
      // The last place whose source is at most s: in an enlarged picture, the rightmost of the
      // places that show s.
      x = static_cast<int32_t>(std::upper_bound(cols.begin() + xa, cols.begin() + x + 1, s) - cols.begin()) - 1;
      if (cols[x] == s) return x;
    }
  };
  int32_t bx1 = W, by1 = H, bx2 = -1, by2 = -1;
  for (int32_t y = 0, lastSy = -1, first = -1, last = -1; y < H; ++y) {
    const int32_t sy = srcRow[y];
    if (sy < 0) continue;
    // Enlarging repeats source rows, so the limits of a row are searched once and reused.
    if (sy != lastSy) {
      lastSy = sy;
      first = firstShown(Row(sy));
      last = first < 0 ? -1 : lastShown(Row(sy));
    }
    if (first < 0) continue;
    bx1 = std::min(bx1, first), bx2 = std::max(bx2, last), by1 = std::min(by1, y), by2 = y;
  }
  if (bx2 < 0) return;
  if (Bounds) *Bounds = TRect(XDest + bx1, YDest + by1, XDest + bx2 + 1, YDest + by2 + 1);

  // A selected place is on the outline when one of its eight neighbours is not selected. Beyond
  // the first and last column and row the selection ends only where the box's edge falls on that
  // source column or row; elsewhere it goes on out of sight (selected). Only places the canvas
  // shows are walked, columns wx1 .. wx2 and rows wy1 .. wy2.
  const bool endsLeft = SrcX <= FX1;
  const bool endsRight = SrcX + (((DestWidth - 1) * stepX) >> 14) >= FX2;
  const bool endsTop = SrcY <= FY1;
  const bool endsBottom = SrcY + (((DestHeight - 1) * stepY) >> 14) >= FY2;
  int32_t wx1 = 0, wx2 = W - 1, wy1 = 0, wy2 = H - 1;
  TRect clip;
  const int32_t kind = GetClipBox(dc, &clip);
  if (kind == NULLREGION) return;
  // The clip box in logical units bounds what can be drawn when the mapping keeps the axes
  // (widened against its rounding); under a turned mapping every place is walked.
  TPoint axes[3] = {TPoint(0, 0), TPoint(1, 0), TPoint(0, 1)};
  LPtoDP(dc, axes, 3);
  if (kind != ERROR && axes[1].Y == axes[0].Y && axes[2].X == axes[0].X) {
    wx1 = std::max(wx1, clip.Left - 2 - XDest), wx2 = std::min(wx2, clip.Right + 2 - XDest);
    wy1 = std::max(wy1, clip.Top - 2 - YDest), wy2 = std::min(wy2, clip.Bottom + 2 - YDest);
  }
  if (wx1 > wx2 || wy1 > wy2) return;
  // Rows of the walk as bits, lowest first: bit i is column wx1 - 1 + i (0 .. n + 1).
  const int32_t n = wx2 - wx1 + 1, c0 = wx1 - 1;
  // Room for n columns and a neighbour on either side: n = 62 fits one word, n = 63 needs two.
  const size_t words = (static_cast<size_t>(n) + 2 + 63) / 64;
  // Four rows of words: up, mid, down and inner. Pointers into the vector are taken after this
  // resize, which may move its storage.
  outlineBits.resize(4 * words);
  uint64_t* const inner = outlineBits.data() + 3 * words;
  auto setBit = [](uint64_t* d, int32_t i) { d[i >> 6] |= uint64_t{1} << (i & 63); };
  // Fills one row of the walk. Y may be -1 or H, because the first and last rows need neighbours
  // too; those count as selected where the selection goes on out of sight.
  auto load = [&](int32_t y, uint64_t* d) {
    std::fill(d, d + words, uint64_t{0});
    if (c0 < 0 && !endsLeft) setBit(d, 0);
    if (wx2 + 1 >= W && !endsRight) setBit(d, n + 1);
    const int32_t a = std::max(c0, 0), b = std::min(wx2 + 1, W - 1);
    if (y < 0 || y >= H) {
      if (y < 0 ? !endsTop : !endsBottom)
        for (int32_t c = a; c <= b; ++c) setBit(d, c - c0);
      return;
    }
    if (srcRow[y] < 0) return;
    const uint8_t* r = Row(srcRow[y]);
    const int32_t from = std::max(a, xa), to = std::min(b, xb);
    if (from > to) return;
    if (!sideBySide || deep) {
      for (int32_t c = from; c <= to; ++c)
        if (on(r, cols[c])) setBit(d, c - c0);
      return;
    }
    // Side by side: the source bits cols[from] .. cols[to], 56 at a time while eight bytes can be
    // read, then eight at a time.
    const int32_t s0 = cols[from], count = to - from + 1;
    int32_t k = 0;
    // Eight bytes give 64 bits, and dropping up to 7 before the first pixel leaves at least 57,
    // enough for 56. The FRowLen test keeps the read inside the row.
    for (; k + 56 <= count && ((s0 + k) >> 3) + 8 <= FRowLen; k += 56) {
      const int32_t s = s0 + k;
      uint64_t v;
      std::memcpy(&v, r + (s >> 3), 8);
      // Mask bytes keep their first pixel in the high bit, the walk in the low bit, so the bytes
      // are turned before the shift.
      v = ReverseBitsOfBytes(v) >> (s & 7) & ((uint64_t{1} << 56) - 1);
      if (v == 0) continue;
      const int32_t at = from - c0 + k;
      d[at >> 6] |= v << (at & 63);
      // 56 bits from offset 8 end exactly at bit 63; from a higher offset the rest goes into the
      // next word. The test also avoids a shift by 64, which is undefined.
      if ((at & 63) > 8) d[(at >> 6) + 1] |= v >> (64 - (at & 63));
    }
    for (; k < count; k += 8) {
      const int32_t s = s0 + k, j = s >> 3, off = s & 7;
      uint32_t two = static_cast<uint32_t>(r[j]) << 8;
      // Two bytes are joined so that eight pixels starting mid-byte can be cut out; beyond the
      // row's last byte zeros stand in.
      if (off != 0 && j + 1 < FRowLen) two |= r[j + 1];
      uint64_t v = kReversedBits[(two >> (8 - off)) & 0xFF];
      // A short final group drops the surplus pixels: three columns left keep the mask 7.
      if (count - k < 8) v &= (uint64_t{1} << (count - k)) - 1;
      if (v == 0) continue;
      const int32_t at = from - c0 + k;
      d[at >> 6] |= v << (at & 63);
      if ((at & 63) > 56) d[(at >> 6) + 1] |= v >> (64 - (at & 63));
    }
  };
  uint64_t* up = outlineBits.data();
  uint64_t* mid = up + words;
  uint64_t* down = mid + words;
  // A row's outline places go to the canvas in one call.
  thread_local std::vector<TPoint> places;
  thread_local std::vector<uint8_t> which;
  const COLORREF colours[2] = {c2, c1};
  load(wy1 - 1, up);
  load(wy1, mid);
  const size_t lastWord = (static_cast<size_t>(n) + 1) >> 6;
  for (int32_t y = wy1; y <= wy2; ++y) {
    load(y + 1, down);
    // A bit survives if its column is selected in all three rows, so three adjacent bits stand for
    // a whole 3 x 3 block.
    for (size_t k = 0; k < words; ++k) inner[k] = up[k] & mid[k] & down[k];
    uint64_t carry = 0;
    places.clear();
    which.clear();
    for (size_t k = 0; k < words; ++k) {
      const uint64_t v = inner[k], next = k + 1 < words ? inner[k + 1] : 0;
      uint64_t own = mid[k];
      // Only the walked columns, bits 1 .. n.
      if (k == 0) own &= ~uint64_t{1};
      // Drops the right-hand neighbour, bit n + 1, and what lies above. If that is bit 0 of this
      // word the mask is 0, as column n then sits in the word before.
      if (k == lastWord) own &= (uint64_t{1} << ((n + 1) & 63)) - 1;
      if (k > lastWord) own = 0;
      // left and right bring the bits of columns x - 1 and x + 1 to x, with carry and next passing
      // them across word borders. Of a 3 x 3 selection just the middle place has all three bits
      // and is left out.
      const uint64_t left = (v << 1) | carry, right = (v >> 1) | (next << 63);
      carry = v >> 63;
      for (uint64_t edge = own & ~(v & left & right); edge != 0; edge &= edge - 1) {
        const int32_t x = c0 + static_cast<int32_t>(k * 64) + std::countr_zero(edge);
        places.push_back(TPoint(XDest + x, YDest + y));
        // Sums 0 .. 3 take Color2 and 4 .. 7 take Color1, which makes dashes of four along a row.
        // Raising Phase by 1 shifts them one place to the left; by 8 it gives the same picture.
        which.push_back(((x + y + Phase) & 4) != 0);
      }
    }
    SetPixelsV(dc, places.data(), which.data(), places.size(), colours);
    // After the two swaps up holds the current row and mid the next one; down gets the spent
    // buffer, which load clears before use.
    std::swap(up, mid);
    std::swap(mid, down);
  }
}

// ---------------------------------------------------------------------------------------------
// The bitmap's copies through a mask

void TPXBitmap::CopyMaskedTo(TPXBitmap* Dest, TPXMask* Mask) {
  if (!Dest || !Mask || Mask->IsEmpty()) return;
  const int32_t w = Mask->X2() - Mask->X1() + 1, h = Mask->Y2() - Mask->Y1() + 1;
  Dest->Allocate(w, h, GetPixelFormat());
  // Brings over the whole box, unselected pixels included. The masked copy then meets equal
  // colours, so its effect is on the alpha, which it writes when either bitmap has an alpha
  // channel.
  CopyRectTo(Dest, Mask->X1(), Mask->Y1(), 0, 0, w, h, false);
  Mask->CopyBitmapWithMask(Dest, this, true, false, true);
}

// This bitmap holds just the box, its corner falling on the mask's X1, Y1, while Dest uses mask
// coordinates. Without an alpha channel here, the alpha of Dest stays as it was.
void TPXBitmap::PasteMaskedInto(TPXBitmap* Dest, TPXMask* Mask) {
  if (!Dest || !Mask || Mask->IsEmpty()) return;
  Mask->CopyBitmapWithMask(Dest, this, false, true, false);
  if (!HasAlphaChannel()) return;
  TPXBitmap* da = Dest->GetAlphaChannel();
  if (!da) return;
  // The alpha channels go through the mask as ordinary pictures, so unselected places keep their
  // alpha. CopyAlphaWithMask would set them to 0.
  Mask->CopyBitmapWithMask(da, FAlphaChannel.get(), false, true, false);
  da->MarkAlphaChanged();
  Dest->DoChange();
}

// Cuts the box to the picture first, so a box -5 .. 10 gives a Dest 11 wide from column 0. Dest
// receives the colours of the whole rectangle, and the selection shows in its alpha alone.
void TPXBitmap::CopyMaskedRegion(TPXBitmap* Dest, TPXMask* Mask) {
  if (!Dest || !Mask || Mask->IsEmpty() || IsEmpty()) return;
  const int32_t x1 = std::max(Mask->X1(), 0), y1 = std::max(Mask->Y1(), 0);
  const int32_t x2 = std::min(Mask->X2(), Width() - 1), y2 = std::min(Mask->Y2(), Height() - 1);
  if (x1 > x2 || y1 > y2) return;
  if (!Dest->Allocate(x2 - x1 + 1, y2 - y1 + 1, PixelFormat())) return;
  // Any alpha channel Dest had goes first; the one fetched below is then written in full.
  Dest->RemoveAlphaChannel(false, 0);
  CopyRectTo(Dest, x1, y1, 0, 0, Dest->Width(), Dest->Height(), false);
  if (PixelFormat() == px8p) CopyPaletteTo(Dest);
  // The alpha channel is written relative to the mask's box, whose origin is (x1, y1) unless the
  // box reaches outside the picture: then only the part inside is written.
  TPXBitmap* alpha = Dest->GetAlphaChannel();
  if (!alpha) return;
  TPXBitmap* own = PeekAlphaChannel();
  for (int32_t y = y1; y <= y2; ++y) {
    const uint8_t* s = own ? own->ConstScanline(y) : nullptr;
    uint8_t* d = alpha->Scanline(y - y1);
    for (int32_t x = x1; x <= x2; ++x) {
      const int32_t m = Mask->GetPixel(x, y);
      const uint8_t a = s ? s[x] : uint8_t{255};
      // GetPixel answers a bit such as 32 for a 1-bit mask, which is no strength, so the minimum
      // is taken for 8-bit masks alone.
      d[x - x1] = m == 0 ? uint8_t{0} : Mask->BitsPerPixel() == 8 ? std::min<uint8_t>(a, static_cast<uint8_t>(m)) : a;
    }
  }
  alpha->UpdateFull();
  Dest->DoChange();
}

// The pixel formats are compared up front, because CopyBitmapWithMask would skip differing colours
// silently and the alpha would then be merged without them.
void TPXBitmap::MergeThroughMask(TPXBitmap* Dest, TPXMask* Mask) {
  if (!Dest || !Mask || Mask->IsEmpty() || IsEmpty() || Dest->PixelFormat() != PixelFormat()) return;
  Mask->CopyBitmapWithMask(Dest, this, false, true, false);
  TPXBitmap* own = PeekAlphaChannel();
  if (!own) return;
  TPXBitmap* alpha = Dest->GetAlphaChannel();
  if (!alpha) return;
  Mask->CopyBitmapWithMask(alpha, own, false, true, false);
  alpha->MarkAlphaChanged();
}
