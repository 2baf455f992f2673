// Regions: arithmetic, the region-data layout, painting and clipping.
#include <cstring>

#include "tests/gdi/GdiTestSupport.h"

namespace {

// Asks for the size with a null buffer first, then fetches the data. A failed call and an empty
// region both come back as an empty list, so callers that must tell them apart check the region's
// type or handle themselves.
std::vector<TRect> RectsOf(HRGN rgn) {
  const DWORD n = GetRegionData(rgn, 0, nullptr);
  std::vector<uint8_t> buf(n);
  if (!n || GetRegionData(rgn, n, reinterpret_cast<RGNDATA*>(buf.data())) != n) return {};
  RGNDATAHEADER h;
  std::memcpy(static_cast<void*>(&h), buf.data(), sizeof(h));
  std::vector<TRect> r(h.nCount);
  // For an empty region both the vector's data pointer may be null, and memcpy must not be given a
  // null pointer even for zero bytes.
  if (h.nCount) std::memcpy(static_cast<void*>(r.data()), buf.data() + sizeof(h), h.nCount * sizeof(TRect));
  return r;
}

// Header size, type and count are written exactly as passed, so a test can make them disagree with
// the rectangles; nRgnSize and the buffer's length follow the rectangles really present.
std::vector<uint8_t> RegionBytes(DWORD dwSize, DWORD type, DWORD count, const std::vector<TRect>& rects) {
  RGNDATAHEADER h;
  h.dwSize = dwSize;
  h.iType = type;
  h.nCount = count;
  h.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(TRect));
  std::vector<uint8_t> out(sizeof(h) + rects.size() * sizeof(TRect));
  std::memcpy(out.data(), &h, sizeof(h));
  if (!rects.empty()) std::memcpy(out.data() + sizeof(h), rects.data(), rects.size() * sizeof(TRect));
  return out;
}

}  // namespace

TEST(GdiRegion, CombineModesAndBandedResults) {
  struct Case {
    int32_t mode;
    int32_t type;
    std::vector<TRect> rects;
  } cases[] = {
      {RGN_AND, SIMPLEREGION, {{2, 2, 4, 4}}},
      {RGN_OR, COMPLEXREGION, {{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}},
      {RGN_XOR, COMPLEXREGION, {{0, 0, 4, 2}, {0, 2, 2, 4}, {4, 2, 6, 4}, {2, 4, 6, 6}}},
      {RGN_DIFF, COMPLEXREGION, {{0, 0, 4, 2}, {0, 2, 2, 4}}},
      {RGN_COPY, SIMPLEREGION, {{0, 0, 4, 4}}},
  };
  // The two squares overlap in (2,2)-(4,4), and the expected lists run top to bottom, then left to
  // right. For RGN_OR the edges cut the rows at 2 and 4: rows 0-1 hold the first square's 0-4,
  // rows 2-3 both joined as 0-6, rows 4-5 the second's 2-6.
  for (const Case& k : cases) {
    HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6), d = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(d, a, b, k.mode), k.type) << k.mode;
    EXPECT_EQ(RectsOf(d), k.rects) << k.mode;
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(d);
  }
  // Results into one of the sources; empty results; touching bands merge.
  HRGN a = CreateRectRgn(0, 0, 4, 2), b = CreateRectRgn(0, 2, 4, 5);
  // Both rectangles span x 0-4 and meet at y = 2, so the bands join into one rectangle and the
  // type is SIMPLEREGION, not COMPLEXREGION.
  EXPECT_EQ(CombineRgn(a, a, b, RGN_OR), SIMPLEREGION);
  TRect box;
  EXPECT_EQ(GetRgnBox(a, &box), SIMPLEREGION);
  EXPECT_EQ(box, TRect(0, 0, 4, 5));
  EXPECT_EQ(CombineRgn(a, b, b, RGN_DIFF), NULLREGION);
  EXPECT_EQ(GetRgnBox(a, &box), NULLREGION);
  EXPECT_EQ(box, TRect());
  // RGN_AND needs a second source, and 9 is no combine mode: both are refused with ERROR.
  EXPECT_EQ(CombineRgn(a, b, nullptr, RGN_AND), ERROR);
  EXPECT_EQ(CombineRgn(a, b, b, 9), ERROR);
  DeleteObject(a);
  DeleteObject(b);
}

TEST(GdiRegion, QueriesAndOffsets) {
  // The swapped corners become (1,2)-(6,5). Right and bottom edges lie outside, so x = 6 misses
  // below, and a rectangle starting at x = 6 touches the region without sharing a pixel.
  HRGN r = CreateRectRgn(6, 5, 1, 2);  // normalised
  EXPECT_TRUE(PtInRegion(r, 1, 2));
  EXPECT_FALSE(PtInRegion(r, 6, 2));
  EXPECT_TRUE(RectInRegion(r, TRect(5, 4, 9, 9)));
  EXPECT_FALSE(RectInRegion(r, TRect(6, 0, 9, 9)));
  EXPECT_EQ(OffsetRgn(r, -1, 3), SIMPLEREGION);
  TRect box;
  GetRgnBox(r, &box);
  EXPECT_EQ(box, TRect(0, 5, 5, 8));
  HRGN s = CreateRectRgnIndirect(TRect(0, 5, 5, 8));
  EXPECT_TRUE(EqualRgn(r, s));
  SetRectRgn(s, 0, 0, 1, 1);
  EXPECT_FALSE(EqualRgn(r, s));
  EXPECT_TRUE(DeleteObject(r));
  // The point lies inside the region's last position, (0,5)-(5,8), so the false result comes from
  // the deleted handle and not from the coordinates.
  EXPECT_FALSE(PtInRegion(r, 1, 5));  // stale
  EXPECT_EQ(OffsetRgn(r, 1, 1), ERROR);
  EXPECT_FALSE(DeleteObject(r));
  DeleteObject(s);
  // Offsets past the end of the coordinate range squeeze the region against it; what collapses
  // there goes, and the rest stays well formed (no empty rectangles, one band per row range).
  HRGN far = CreateRectRgn(0, 0, 4, 4);
  HRGN two = CreateRectRgn(2, 2, 8, 8);
  CombineRgn(far, far, two, RGN_OR);
  // The region spans x 0-8, and this offset carries all of it past the low end of the range, where
  // left and right edges meet and nothing is left.
  EXPECT_EQ(OffsetRgn(far, -0x61FFFFFD, -2), NULLREGION);
  EXPECT_TRUE(RectsOf(far).empty());
  SetRectRgn(far, 0, 0, 4, 4);
  CombineRgn(far, far, two, RGN_OR);
  constexpr int32_t kEnd = 1 << 30;
  // Before the move the bands are rows 0-2, 2-4 and 4-8. Moved down by kEnd - 3, the first fits,
  // the second would end at kEnd + 1 and is cut to kEnd, and the third starts past kEnd and
  // collapses, so two bands remain.
  EXPECT_EQ(OffsetRgn(far, 0, kEnd - 3), COMPLEXREGION);
  EXPECT_EQ(RectsOf(far), (std::vector<TRect>{{0, kEnd - 3, 4, kEnd - 1}, {0, kEnd - 1, 8, kEnd}}));
  DeleteObject(far);
  DeleteObject(two);
  // Round rectangles and ellipses are banded like any region.
  HRGN rr = CreateRoundRectRgn(0, 0, 10, 8, 4, 4);
  EXPECT_FALSE(PtInRegion(rr, 0, 0));
  EXPECT_TRUE(PtInRegion(rr, 5, 0));
  EXPECT_TRUE(PtInRegion(rr, 0, 4));
  EXPECT_FALSE(PtInRegion(rr, 10, 4));
  DeleteObject(rr);
}

TEST(GdiRegion, RegionDataLayoutIsCheckedAndNormalised) {
  // The first rectangle has left 5 and right 2; the region must come back with them swapped, as
  // (2,1)-(5,3).
  const auto good = RegionBytes(32, RDH_RECTANGLES, 2, {{5, 1, 2, 3}, {0, 3, 4, 4}});
  HRGN r = ExtCreateRegion(nullptr, static_cast<DWORD>(good.size()), reinterpret_cast<const RGNDATA*>(good.data()));
  ASSERT_TRUE(r);
  EXPECT_EQ(RectsOf(r), (std::vector<TRect>{{2, 1, 5, 3}, {0, 3, 4, 4}}));
  const DWORD need = GetRegionData(r, 0, nullptr);
  EXPECT_EQ(need, 32u + 2 * 16);
  std::vector<uint8_t> small(need - 1);
  // A buffer one byte short yields 0 rather than part of the data.
  EXPECT_EQ(GetRegionData(r, need - 1, reinterpret_cast<RGNDATA*>(small.data())), 0u);
  // Round trip.
  std::vector<uint8_t> out(need);
  GetRegionData(r, need, reinterpret_cast<RGNDATA*>(out.data()));
  HRGN r2 = ExtCreateRegion(nullptr, need, reinterpret_cast<const RGNDATA*>(out.data()));
  EXPECT_TRUE(EqualRgn(r, r2));
  DeleteObject(r);
  DeleteObject(r2);
  // The size is passed to ExtCreateRegion apart from the vector's length, so "short buffer" claims
  // 31 bytes, less than a header, over 48 real ones. Three rectangles would need 32 + 48 = 80
  // bytes of the 64 given. For the huge count, 32 + 16 * 0xFFFFFFFF wraps to 16 in 32 bits, which
  // would seem to fit in 48, so the size check must not wrap.
  struct Bad {
    const char* name;
    std::vector<uint8_t> data;
    DWORD size;
  } bad[] = {
      {"header size", RegionBytes(40, 1, 2, {{0, 0, 1, 1}, {0, 0, 1, 1}}), 64},
      {"type", RegionBytes(32, 2, 2, {{0, 0, 1, 1}, {0, 0, 1, 1}}), 64},
      {"count past the data", RegionBytes(32, 1, 3, {{0, 0, 1, 1}, {0, 0, 1, 1}}), 64},
      {"huge count", RegionBytes(32, 1, 0xFFFFFFFF, {{0, 0, 1, 1}}), 48},
      {"short buffer", RegionBytes(32, 1, 1, {{0, 0, 1, 1}}), 31},
  };
  for (const Bad& b : bad)
    EXPECT_FALSE(ExtCreateRegion(nullptr, b.size, reinterpret_cast<const RGNDATA*>(b.data.data()))) << b.name;
  EXPECT_FALSE(ExtCreateRegion(nullptr, 100, nullptr));
  // An empty list is an empty region.
  const auto none = RegionBytes(32, 1, 0, {});
  HRGN e = ExtCreateRegion(nullptr, 32, reinterpret_cast<const RGNDATA*>(none.data()));
  ASSERT_TRUE(e);
  TRect box;
  EXPECT_EQ(GetRgnBox(e, &box), NULLREGION);
  DeleteObject(e);
}

// RegionBands gives each band of a region (rectangles of equal top and bottom) as one rectangle
// from its first rectangle's left to its last one's right, as the region data lists them.
TEST(GdiRegion, BandsSpanEachRowOfRectangles) {
  struct Case {
    const char* name;
    std::vector<TRect> rects;  // ORed into the region
    std::vector<TRect> bands;
  } cases[] = {
      {"empty", {}, {}},
      {"one rectangle", {{2, 3, 7, 9}}, {{2, 3, 7, 9}}},
      {"two apart in one band", {{0, 0, 2, 2}, {5, 0, 9, 2}}, {{0, 0, 9, 2}}},
      {"three bands", {{0, 0, 4, 2}, {2, 1, 6, 3}}, {{0, 0, 4, 1}, {0, 1, 6, 2}, {2, 2, 6, 3}}},
      {"gaps between bands", {{0, 0, 1, 1}, {3, 0, 4, 1}, {1, 5, 2, 6}, {-4, 7, -2, 9}, {6, 7, 8, 9}},
       {{0, 0, 4, 1}, {1, 5, 2, 6}, {-4, 7, 8, 9}}},
  };
  for (const Case& k : cases) {
    // Starts empty so that the rectangles can be ORed in one by one; the case without rectangles
    // keeps it empty.
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    for (const TRect& a : k.rects) {
      HRGN one = CreateRectRgnIndirect(a);
      CombineRgn(r, r, one, RGN_OR);
      DeleteObject(one);
    }
    // The plain reference: the region data's rectangles merged band by band.
    std::vector<TRect> merged;
    // Within a band the region data runs from left to right, so taking the later rectangle's right
    // edge is enough to widen the merged one.
    for (const TRect& a : RectsOf(r)) {
      if (!merged.empty() && merged.back().Top == a.Top && merged.back().Bottom == a.Bottom) merged.back().Right = a.Right;
      else merged.push_back(a);
    }
    EXPECT_EQ(RegionBands(r), k.bands) << k.name;
    EXPECT_EQ(RegionBands(r), merged) << k.name;
    // Moved and cut: bands wholly outside drop out, the others are clipped.
    const TRect within(1, 0, 5, 8);
    // The cut applies to whole bands, not to their rectangles. The last band, (-4,7)-(8,9), moves
    // to (-3,7)-(9,9) and is cut to (1,7)-(5,8), although both of its rectangles then lie outside
    // the window and just the gap between them falls in it.
    std::vector<TRect> cut;
    for (TRect b : k.bands) {
      b.Offset(1, 0);
      if (IntersectRect(b, b, within)) cut.push_back(b);
    }
    EXPECT_EQ(RegionBandsWithin(r, within, 1, 0), cut) << k.name;
    DeleteObject(r);
  }
  EXPECT_TRUE(RegionBands(nullptr).empty());
  EXPECT_TRUE(RegionBandsWithin(nullptr, TRect(0, 0, 9, 9)).empty());
}

TEST(GdiRegion, PaintingRegions) {
  TestCanvas c(6, 4);
  HRGN a = CreateRectRgn(0, 0, 3, 2), b = CreateRectRgn(2, 1, 6, 4);
  CombineRgn(a, a, b, RGN_OR);
  HBRUSH red = CreateSolidBrush(0x0000FF);
  EXPECT_TRUE(FillRgn(c.dc(), a, red));
  EXPECT_EQ(c.Map(), Rows({"rrr...", "rrrrrr", "..rrrr", "..rrrr"}));
  // Inverting twice must give back the same pixels, so the map is compared after the second call.
  EXPECT_TRUE(InvertRgn(c.dc(), b));
  InvertRgn(c.dc(), b);
  EXPECT_EQ(c.Map(), Rows({"rrr...", "rrrrrr", "..rrrr", "..rrrr"}));
  c.Clear(0xFFFFFF);
  HBRUSH black = CreateSolidBrush(0);
  // A pixel belongs to the frame when a neighbour beside, above or below it is outside the region.
  // Pixel (2,1) stays white although its diagonal neighbours (3,0) and (1,2) are outside.
  EXPECT_TRUE(FrameRgn(c.dc(), a, black, 1, 1));
  EXPECT_EQ(c.Map(), Rows({"###...", "##.###", "..#..#", "..####"}));
  EXPECT_FALSE(FrameRgn(c.dc(), a, black, 0, 1));
  SelectObject(c.dc(), red);
  c.Clear(0xFFFFFF);
  // PaintRgn takes the brush selected into the DC, whereas FillRgn was handed its brush. The stock
  // brush is selected again afterwards so that red is no longer in use when it is deleted.
  EXPECT_TRUE(PaintRgn(c.dc(), b));
  EXPECT_EQ(c.Map(), Rows({"......", "..rrrr", "..rrrr", "..rrrr"}));
  SelectObject(c.dc(), GetStockObject(WHITE_BRUSH));
  DeleteObject(red);
  DeleteObject(black);
  DeleteObject(a);
  DeleteObject(b);
}

TEST(GdiRegion, ClippingAppliesToEveryCall) {
  TestCanvas c(6, 4);
  EXPECT_EQ(IntersectClipRect(c.dc(), 1, 0, 5, 4), SIMPLEREGION);
  // Cutting (2,1)-(4,3) out of the middle leaves a ring, so the clip turns complex while its box
  // stays (1,0)-(5,4).
  EXPECT_EQ(ExcludeClipRect(c.dc(), 2, 1, 4, 3), COMPLEXREGION);
  TRect box;
  EXPECT_EQ(GetClipBox(c.dc(), &box), COMPLEXREGION);
  EXPECT_EQ(box, TRect(1, 0, 5, 4));
  HBRUSH black = CreateSolidBrush(0);
  FillRect(c.dc(), TRect(0, 0, 6, 4), black);
  const std::string framed = Rows({".####.", ".#..#.", ".#..#.", ".####."});
  EXPECT_EQ(c.Map(), framed);
  // Lines, shapes, pixels and blits are clipped too.
  c.Clear(0xFFFFFF);
  MoveToEx(c.dc(), 0, 1, nullptr);
  LineTo(c.dc(), 6, 1);
  // Pixel (2,2) lies in the hole and (0,2) left of the clip, so neither is painted; reading a
  // clipped pixel gives CLR_INVALID.
  SetPixel(c.dc(), 2, 2, 0);
  SetPixel(c.dc(), 0, 2, 0);
  EXPECT_EQ(GetPixel(c.dc(), 0, 2), CLR_INVALID);
  EXPECT_EQ(c.Map(), Rows({"......", ".#..#.", "......", "......"}));
  EXPECT_FALSE(PtVisible(c.dc(), 2, 1));
  EXPECT_TRUE(PtVisible(c.dc(), 1, 1));
  // One visible pixel, (1,0), makes this rectangle visible; the next one is exactly the hole.
  EXPECT_TRUE(RectVisible(c.dc(), TRect(0, 0, 2, 1)));
  EXPECT_FALSE(RectVisible(c.dc(), TRect(2, 1, 4, 3)));
  // The clip region is copied and returned; offsetting moves it; null removes it.
  HRGN got = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetClipRgn(c.dc(), got), 1);
  EXPECT_TRUE(PtInRegion(got, 1, 1));
  EXPECT_FALSE(PtInRegion(got, 2, 1));
  EXPECT_EQ(OffsetClipRgn(c.dc(), 1, 0), COMPLEXREGION);
  GetClipBox(c.dc(), &box);
  EXPECT_EQ(box, TRect(2, 0, 6, 4));
  // With the clip removed the whole surface is visible, hence SIMPLEREGION, while GetClipRgn
  // reports 0 because no clip region is set.
  EXPECT_EQ(SelectClipRgn(c.dc(), nullptr), SIMPLEREGION);
  EXPECT_EQ(GetClipRgn(c.dc(), got), 0);
  GetClipBox(c.dc(), &box);
  EXPECT_EQ(box, TRect(0, 0, 6, 4));
  // SelectClipRgn copies: changing the region later does not change the clip.
  HRGN sel = CreateRectRgn(0, 0, 1, 1);
  SelectClipRgn(c.dc(), sel);
  SetRectRgn(sel, 0, 0, 6, 4);
  GetClipBox(c.dc(), &box);
  EXPECT_EQ(box, TRect(0, 0, 1, 1));
  EXPECT_EQ(ExtSelectClipRgn(c.dc(), sel, RGN_OR), SIMPLEREGION);
  // A null region is refused for RGN_AND, and the clip stays the whole surface, as the box read
  // after RestoreDC shows.
  EXPECT_EQ(ExtSelectClipRgn(c.dc(), nullptr, RGN_AND), ERROR);
  // The clip region is saved and restored with the DC.
  const int32_t saved = SaveDC(c.dc());
  IntersectClipRect(c.dc(), 0, 0, 2, 2);
  EXPECT_TRUE(RestoreDC(c.dc(), saved));
  GetClipBox(c.dc(), &box);
  EXPECT_EQ(box, TRect(0, 0, 6, 4));
  // A clip outside the surface leaves nothing visible.
  IntersectClipRect(c.dc(), 10, 10, 20, 20);
  EXPECT_EQ(GetClipBox(c.dc(), &box), NULLREGION);
  DeleteObject(sel);
  DeleteObject(got);
  DeleteObject(black);
}

TEST(GdiRegion, ClipRectangleCallsAgreeWithRegionArithmetic) {
  // IntersectClipRect and ExcludeClipRect give the clip CombineRgn gives, for clips of none,
  // one and several rectangles and rectangles inside, around, across and apart from them.
  auto makeClip = [](int32_t kind) -> HRGN {
    // Kind 0 is no clip, 1 a single rectangle, 2 the same rectangle with a hole.
    if (kind == 0) return nullptr;
    HRGN r = CreateRectRgn(2, 1, 10, 8);
    if (kind == 2) {
      HRGN hole = CreateRectRgn(4, 3, 6, 5);
      CombineRgn(r, r, hole, RGN_DIFF);
      DeleteObject(hole);
    }
    return r;
  };
  // Besides the placements named above, one rectangle has no width, so intersecting with it
  // empties the clip and excluding it changes nothing, and the last one matches the hole of kind
  // 2.
  const TRect rects[] = {TRect(3, 2, 9, 7), TRect(0, 0, 12, 10), TRect(1, 4, 7, 12), TRect(11, 0, 12, 10),
                         TRect(5, 5, 5, 9), TRect(4, 3, 6, 5)};
  for (int32_t kind = 0; kind < 3; ++kind) {
    for (const TRect& r : rects) {
      for (bool exclude : {false, true}) {
        TestCanvas c(12, 10);
        HRGN clip = makeClip(kind);
        // The DC keeps its own copy, so the same region can serve below as the expected result and
        // be changed by CombineRgn without touching the clip. Deleting want therefore deletes clip
        // as well.
        SelectClipRgn(c.dc(), clip);
        const int32_t got = exclude ? ExcludeClipRect(c.dc(), r.Left, r.Top, r.Right, r.Bottom)
                                    : IntersectClipRect(c.dc(), r.Left, r.Top, r.Right, r.Bottom);
        // Without a clip the rectangle itself becomes the clip, or the surface less it.
        HRGN want = clip ? clip : CreateRectRgn(0, 0, 12, 10);
        HRGN cut = CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom);
        // With no clip, the intersected rectangle is expected as it stands, not cut to the
        // surface: (1,4)-(7,12) keeps its bottom at 12 on a canvas 10 high. Excluding starts from
        // the surface's own rectangle instead.
        const int32_t type = !clip && !exclude ? CombineRgn(want, cut, nullptr, RGN_COPY)
                                               : CombineRgn(want, want, cut, exclude ? RGN_DIFF : RGN_AND);
        HRGN have = CreateRectRgn(0, 0, 0, 0);
        // An empty clip still counts as a clip, so 1 is expected even where the intersection
        // leaves nothing.
        ASSERT_EQ(GetClipRgn(c.dc(), have), 1);
        EXPECT_EQ(got, type) << "clip " << kind << " exclude " << exclude << " at " << r.Left << "," << r.Top;
        EXPECT_TRUE(EqualRgn(have, want)) << "clip " << kind << " exclude " << exclude << " at " << r.Left << ","
                                          << r.Top;
        DeleteObject(have);
        DeleteObject(cut);
        DeleteObject(want);
      }
    }
  }
}
