// The exact pixel core: colour <-> pixel values per surface format, row access, the binary and
// ternary raster operations, brush patterns, painting runs through the clip, coverage masks.
#include <algorithm>
#include <cstring>

#include "platform/gdi/GdiInternal.h"
#include "platform/rtl/CpuFeatures.h"

namespace {

// The number of pixels handled per step through stack buffers. Longer runs are cut into pieces of
// this size, which bounds a buffer of 32-bit values to 2 KB.
constexpr int32_t kChunk = 512;

// Finds the palette entry with the smallest squared distance and stops early on an exact match.
// The limit keeps the result within what the pixel can store, even if the palette is longer. An
// empty palette gives 0, and equal distances keep the lower index.
int32_t NearestIndex(const std::vector<TRGBQuad>& pal, uint8_t r, uint8_t g, uint8_t b, int32_t limit) {
  int32_t best = 0;
  int64_t bestD = INT64_MAX;
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(pal.size()), limit);
  for (int32_t i = 0; i < n; ++i) {
    const int64_t dr = int64_t(pal[i].rgbRed) - r, dg = int64_t(pal[i].rgbGreen) - g,
                  db = int64_t(pal[i].rgbBlue) - b;
    const int64_t d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

// Repeating the top bits in the low ones stretches five bits over the full byte range: 31 becomes
// 255 and 0 stays 0, where a plain shift would end at 248. 16 becomes 128 + 4 = 132.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// The 8x8 hatch patterns (bit set = line pixel), relative to the brush origin.
bool HatchBit(int32_t hatch, int32_t x, int32_t y) {
  // x and y must already be reduced to 0..7. The tests are plain comparisons and do not wrap.
  switch (hatch) {
    case HS_HORIZONTAL: return y == 0;
    case HS_VERTICAL: return x == 0;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x + y == 7;
    case HS_CROSS: return x == 0 || y == 0;
    case HS_DIAGCROSS: return x == y || x + y == 7;
    default: return false;
  }
}

}  // namespace

// The bits that a pixel value can occupy on this surface. The raster operations work on 32 bits,
// so an inverted value has bits set above the pixel's own, and this mask removes them.
uint32_t GdiPixelMask(const TSurface& s) {
  switch (s.BitCount()) {
    case 1: return 1;
    case 4: return 15;
    case 8: return 255;
    case 15: return 0x7FFF;
    case 16: return 0xFFFF;
    case 24: return 0xFFFFFF;
    default: return 0xFFFFFFFFu;
  }
}

// The top byte of the colour is ignored, so a palette-index colour must go through GdiResolveColor
// first. For indexed surfaces the result is the nearest palette entry, and for the others the
// channels packed in the surface's own layout.
uint32_t GdiColorToPixel(const TSurface& s, COLORREF c) {
  const uint8_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (s.BitCount()) {
    case 32:
    // COLORREF keeps red in the low byte while the pixel keeps blue there, so the two are
    // exchanged: 0x0000FF becomes 0xFF0000.
    case 24: return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    case 16:
      // RGB(255, 128, 0) packs to 31 << 11, 32 << 5 and 0, which is 0xFC00. A 16-bit surface that
      // is not 5-6-5 falls through to the 15-bit layout, where the same colour is 0x7E00.
      if (s.Is565()) return (uint32_t(r >> 3) << 11) | (uint32_t(g >> 2) << 5) | (b >> 3);
      [[fallthrough]];
    case 15: return (uint32_t(r >> 3) << 10) | (uint32_t(g >> 3) << 5) | (b >> 3);
    case 1:
      // Without a two-entry palette the channel sum decides, split at about half of 765: grey 128
      // sums to 384 and becomes 1, grey 127 sums to 381 and becomes 0.
      if (s.Palette().size() < 2) return (int(r) + g + b) >= 383 ? 1 : 0;
      return static_cast<uint32_t>(NearestIndex(s.Palette(), r, g, b, 2));
    case 4: return static_cast<uint32_t>(NearestIndex(s.Palette(), r, g, b, 16));
    case 8: return static_cast<uint32_t>(NearestIndex(s.Palette(), r, g, b, 256));
    default: return 0;
  }
}

COLORREF GdiPixelToColor(const TSurface& s, uint32_t v) {
  switch (s.BitCount()) {
    case 32:
    case 24: return RGB(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
    case 16:
      if (s.Is565()) return RGB(Expand5((v >> 11) & 31), Expand6((v >> 5) & 63), Expand5(v & 31));
      [[fallthrough]];
    case 15: return RGB(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
    case 1:
      // Without two palette entries 0 is black and 1 is white, which matches the choice
      // GdiColorToPixel makes for such a surface.
      if (s.Palette().size() < 2) return v & 1 ? 0xFFFFFF : 0;
      [[fallthrough]];
    default: {
      const auto& pal = s.Palette();
      // An index beyond the palette reads as black.
      if (v >= pal.size()) return 0;
      return RGB(pal[v].rgbRed, pal[v].rgbGreen, pal[v].rgbBlue);
    }
  }
}

// Unpacks n pixels into one 32-bit value each, so that the rest of the code can ignore how they
// are stored. Nothing is clipped: the range must lie within the row, and out must have room for n
// values.
void GdiReadRow(const TSurface& s, int32_t y, int32_t x, int32_t n, uint32_t* out) {
  const uint8_t* row = s.Row(y);
  switch (s.BitCount()) {
    case 32: std::memcpy(out, row + static_cast<size_t>(x) * 4, static_cast<size_t>(n) * 4); break;
    case 24: {
      const uint8_t* p = row + static_cast<size_t>(x) * 3;
      for (int32_t i = 0; i < n; ++i, p += 3) out[i] = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
      break;
    }
    case 15:
    case 16: {
      const uint8_t* p = row + static_cast<size_t>(x) * 2;
      for (int32_t i = 0; i < n; ++i, p += 2) out[i] = p[0] | (uint32_t(p[1]) << 8);
      break;
    }
    case 8:
      for (int32_t i = 0; i < n; ++i) out[i] = row[x + i];
      break;
    case 4:
      for (int32_t i = 0; i < n; ++i) {
        const int32_t xx = x + i;
        // Two pixels share a byte, with the even column in the high half.
        out[i] = (row[xx >> 1] >> ((xx & 1) ? 0 : 4)) & 15;
      }
      break;
    case 1:
      for (int32_t i = 0; i < n; ++i) {
        const int32_t xx = x + i;
        // Eight pixels share a byte, with the leftmost in the highest bit: column 10 is bit 5 of
        // byte 1.
        out[i] = (row[xx >> 3] >> (7 - (xx & 7))) & 1;
      }
      break;
    default: std::fill_n(out, n, 0u);
  }
}

// The reverse of GdiReadRow, with the same demand on the range. Surplus high bits are dropped
// where the format has no room for them, but a 32-bit pixel is stored whole, top byte included.
void GdiWriteRow(TSurface& s, int32_t y, int32_t x, int32_t n, const uint32_t* in) {
  uint8_t* row = s.Row(y);
  switch (s.BitCount()) {
    case 32: std::memcpy(row + static_cast<size_t>(x) * 4, in, static_cast<size_t>(n) * 4); break;
    case 24: {
      uint8_t* p = row + static_cast<size_t>(x) * 3;
      for (int32_t i = 0; i < n; ++i, p += 3) {
        p[0] = static_cast<uint8_t>(in[i]);
        p[1] = static_cast<uint8_t>(in[i] >> 8);
        p[2] = static_cast<uint8_t>(in[i] >> 16);
      }
      break;
    }
    case 15:
    case 16: {
      uint8_t* p = row + static_cast<size_t>(x) * 2;
      // The unused top bit of 5-5-5 pixels is cleared, so an inverting raster operation cannot
      // leave it set.
      const uint32_t m = s.BitCount() == 15 || !s.Is565() ? 0x7FFF : 0xFFFF;
      for (int32_t i = 0; i < n; ++i, p += 2) {
        const uint32_t v = in[i] & m;
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
      }
      break;
    }
    case 8:
      for (int32_t i = 0; i < n; ++i) row[x + i] = static_cast<uint8_t>(in[i]);
      break;
    case 4:
      for (int32_t i = 0; i < n; ++i) {
        const int32_t xx = x + i;
        uint8_t& b = row[xx >> 1];
        const uint8_t v = static_cast<uint8_t>(in[i] & 15);
        // Only the half byte of this pixel is replaced. Its neighbour may lie outside the run and
        // has to keep its value.
        b = (xx & 1) ? static_cast<uint8_t>((b & 0xF0) | v) : static_cast<uint8_t>((b & 0x0F) | (v << 4));
      }
      break;
    case 1:
      for (int32_t i = 0; i < n; ++i) {
        const int32_t xx = x + i;
        const uint8_t m = static_cast<uint8_t>(0x80 >> (xx & 7));
        uint8_t& b = row[xx >> 3];
        // One bit is set or cleared and the other seven are kept, so a run may begin or end in the
        // middle of a byte.
        b = (in[i] & 1) ? static_cast<uint8_t>(b | m) : static_cast<uint8_t>(b & ~m);
      }
      break;
    default: break;
  }
}

// Combines paint value and destination bit by bit over the full 32 bits, so inverting modes also
// set bits above the pixel's width, and GdiWriteRow cuts those off for the narrower formats. An
// unknown mode leaves the destination as it is.
uint32_t GdiRop2(int32_t rop2, uint32_t p, uint32_t d) {
  switch (rop2) {
    case R2_BLACK: return 0;
    case R2_NOTMERGEPEN: return ~(p | d);
    case R2_MASKNOTPEN: return ~p & d;
    case R2_NOTCOPYPEN: return ~p;
    case R2_MASKPENNOT: return p & ~d;
    case R2_NOT: return ~d;
    case R2_XORPEN: return p ^ d;
    case R2_NOTMASKPEN: return ~(p & d);
    case R2_MASKPEN: return p & d;
    case R2_NOTXORPEN: return ~(p ^ d);
    case R2_NOP: return d;
    case R2_MERGENOTPEN: return ~p | d;
    case R2_COPYPEN: return p;
    case R2_MERGEPENNOT: return p | ~d;
    case R2_MERGEPEN: return p | d;
    case R2_WHITE: return ~0u;
    default: return d;
  }
}

// The code is a truth table: for each bit position, the pattern, source and destination bits form
// a number from 0 to 7, and that bit of t is the result. The cases listed are shortcuts that give
// the same answer as the loop at the end.
uint32_t GdiRop3(uint8_t t, uint32_t p, uint32_t s, uint32_t d) {
  switch (t) {
    case 0x00: return 0;
    case 0xFF: return ~0u;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x55: return ~d;
    case 0x33: return ~s;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x44: return s & ~d;
    case 0x11: return ~(s | d);
    case 0xC0: return p & s;
    case 0xBB: return ~s | d;
    case 0xFB: return p | ~s | d;
    case 0x5A: return p ^ d;
    // A choice by mask without branching: where s has a 1 the result is d, elsewhere p. The next
    // case exchanges the roles of p and d.
    case 0xB8: return ((p ^ d) & s) ^ p;
    case 0xE2: return ((p ^ d) & s) ^ d;
    default: break;
  }
  // Sum of the minterms selected by the truth table (bit index = P*4 + S*2 + D).
  uint32_t r = 0;
  // For 0xCA bits 1, 3, 6 and 7 are set. Bits 1 and 3 give the destination where the pattern is 0,
  // and bits 6 and 7 give the source where it is 1.
  for (int32_t i = 0; i < 8; ++i) {
    if (!((t >> i) & 1)) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

COLORREF GdiResolveColor(const GdiDC& dc, COLORREF c) {
  // A top byte of 1 marks the low 16 bits as an index into the DC's palette. With the default
  // palette, 0x01000005 becomes RGB(128, 0, 128). An index past the end gives black, and other top
  // bytes are simply removed.
  if ((c >> 24) == 1 && dc.state.palette) {
    const uint32_t i = c & 0xFFFF;
    const auto& e = dc.state.palette->entries;
    if (i < e.size()) return RGB(e[i].peRed, e[i].peGreen, e[i].peBlue);
    return 0;
  }
  return c & 0xFFFFFF;
}

COLORREF GdiPenColor(GdiDC& dc) {
  // The DC pen is recognised by its handle, and its colour then comes from the DC. The returned
  // colour may still be a palette index, which GdiPenPaint resolves.
  if (dc.state.hpen && dc.state.hpen == GetStockObject(DC_PEN)) return dc.state.dcPenColor;
  return dc.state.pen ? dc.state.pen->color : 0;
}

GdiPaint GdiPenPaint(GdiDC& dc, COLORREF color) {
  GdiPaint p;
  p.kind = GdiPaint::Solid;
  // The colour is turned into a pixel value once, here, and not per run. The paint therefore fits
  // only surfaces with this format and palette.
  p.value = GdiColorToPixel(*dc.Surface(), GdiResolveColor(dc, color));
  p.rop2 = dc.state.rop2;
  return p;
}

// Prepares a brush for the DC's surface: one value for solid brushes, or an 8x8 tile of pixel
// values for the others. The DC's colours, background mode and origin are read now, so later
// changes to them need a new paint.
GdiPaint GdiBrushPaint(GdiDC& dc, const GdiBrush* b) {
  GdiPaint p;
  if (!b || b->style == BS_NULL) return p;
  TSurface& s = *dc.Surface();
  p.rop2 = dc.state.rop2;
  p.org = dc.state.brushOrg;
  if (b->style == BS_SOLID) {
    COLORREF c = b->color;
    // The DC's own brush colour applies only when b is the brush selected now and the handle is
    // DC_BRUSH. Another brush passed in keeps its own colour.
    if (dc.state.brush.get() == b && dc.state.hbrush == GetStockObject(DC_BRUSH)) c = dc.state.dcBrushColor;
    p.kind = GdiPaint::Solid;
    p.value = GdiColorToPixel(s, GdiResolveColor(dc, c));
    return p;
  }
  p.kind = GdiPaint::Pattern;
  const uint32_t bk = GdiColorToPixel(s, GdiResolveColor(dc, dc.state.bkColor));
  if (b->style == BS_HATCHED) {
    const uint32_t fore = GdiColorToPixel(s, GdiResolveColor(dc, b->color));
    const bool transparent = dc.state.bkMode == TRANSPARENT;
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        const bool line = HatchBit(b->hatch, x, y);
        p.pat[y * 8 + x] = line ? fore : bk;
        // A cell with keep set to 0 leaves the destination alone. In transparent mode that is
        // every cell between the hatch lines, and gaps records that such cells exist. In opaque
        // mode those cells get the background colour.
        p.keep[y * 8 + x] = line || !transparent;
        if (!line && transparent) p.gaps = true;
      }
    }
  } else if (b->monoPattern) {
    const uint32_t text = GdiColorToPixel(s, GdiResolveColor(dc, dc.state.textColor));
    for (int32_t i = 0; i < 64; ++i) {
      // Bits set in a monochrome pattern take the background colour and clear bits the text
      // colour.
      p.pat[i] = ((b->monoBits[i >> 3] >> (7 - (i & 7))) & 1) ? bk : text;
      p.keep[i] = 1;
    }
  } else {
    for (int32_t i = 0; i < 64; ++i) {
      p.pat[i] = GdiColorToPixel(s, b->colors[i]);
      p.keep[i] = 1;
    }
  }
  return p;
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Rows of a few hundred pixels (control faces, backgrounds) filled 32 bytes a store.
__attribute__((target("avx2"))) void Fill32Wide(uint32_t* d, int32_t n, uint32_t v) {
  // Rows are 4-byte aligned only: the vector is stored unaligned (memcpy), never through a cast.
  using Pixel8 = uint32_t __attribute__((vector_size(32)));
  // The vector holds the value eight times. The caller must have checked HasWideFill, because this
  // function is built with instructions that not every processor has. For n = 45 the loops write
  // 32 and then 8 pixels, and the final call fills the last 5.
  const Pixel8 x = {v, v, v, v, v, v, v, v};
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    std::memcpy(d + i, &x, sizeof x);
    std::memcpy(d + i + 8, &x, sizeof x);
  }
  for (; i + 8 <= n; i += 8) std::memcpy(d + i, &x, sizeof x);
  GdiFill32(d + i, n - i, v);
}
bool HasWideFill() { return CpuFeatures().AVX2; }
#else
// This form lets Fill32 compile unchanged where there is no wide fill. HasWideFill is false here,
// so Fill32 does not choose it.
void Fill32Wide(uint32_t* d, int32_t n, uint32_t v) { GdiFill32(d, n, v); }
bool HasWideFill() { return false; }
#endif

// n 24-bit pixels from a byte pattern (pattern[i]: byte i % 3 of the pixel value, 18 bytes) as
// whole stores, each taken at the phase of the byte it starts at: 16 bytes at a time, then one
// store ending at the run's end (over bytes just written with the same values); short runs as two
// overlapping stores.
inline void Fill24Pattern(uint8_t* d, int32_t n, const uint8_t* p) {
  // With 10 pixels there are 30 bytes: one store covers bytes 0 to 15, and the last starts at byte
  // 14 with phase 14 % 3 = 2, so it ends exactly at the run's end. A phase of 2 plus 16 bytes is
  // why the pattern has 18.
  const size_t bytes = static_cast<size_t>(n) * 3;
  if (bytes >= 16) {
    size_t o = 0;
    if (bytes >= 48) {
      // The three phases held in registers: stores through d may alias the pattern's bytes.
      uint8_t q0[16], q1[16], q2[16];
      std::memcpy(q0, p, 16);
      std::memcpy(q1, p + 1, 16);
      std::memcpy(q2, p + 2, 16);
      // 16 leaves a remainder of 1 when divided by 3, so each store starts one phase after the one
      // before, and after 48 bytes the sequence repeats.
      for (; o + 48 <= bytes; o += 48) {
        std::memcpy(d + o, q0, 16);
        std::memcpy(d + o + 16, q1, 16);
        std::memcpy(d + o + 32, q2, 16);
      }
    }
    for (; o + 16 <= bytes; o += 16) std::memcpy(d + o, p + o % 3, 16);
    if (o < bytes) std::memcpy(d + bytes - 16, p + (bytes - 16) % 3, 16);
  } else if (bytes >= 8) {
    std::memcpy(d, p, 8);
    std::memcpy(d + bytes - 8, p + (bytes - 8) % 3, 8);
  } else if (bytes == 6) {
    std::memcpy(d, p, 4);
    std::memcpy(d + 2, p + 2, 4);
  } else if (bytes == 3) {
    std::memcpy(d, p, 2);
    d[2] = p[2];
  }
}

// Repeats the three low bytes, lowest first: 0x112233 gives 33 22 11 33 22 11 and so on. The 18
// bytes let a 16-byte store begin at any of the three phases.
void Make24Pattern(uint8_t* pattern, uint32_t v) {
  for (int32_t i = 0; i < 18; ++i) pattern[i] = static_cast<uint8_t>(v >> (8 * (i % 3)));
}

// n 24-bit pixels of value v (B, G, R: its low three bytes). The pattern is kept for the thread's
// next run of the same value.
void Fill24(uint8_t* d, int32_t n, uint32_t v) {
  thread_local uint8_t pattern[18];
  thread_local uint32_t patternValue = 0, patternSet = 0;
  // The unused top byte is removed before the comparison, so values that differ only there share
  // the stored pattern. patternSet is needed because 0 is a real colour and would otherwise match
  // before the pattern is first built.
  v &= 0xFFFFFF;
  if (!patternSet || patternValue != v) {
    Make24Pattern(pattern, v);
    patternValue = v;
    patternSet = 1;
  }
  Fill24Pattern(d, n, pattern);
}

// n 32-bit pixels of value v.
void Fill32(uint32_t* row, int32_t n, uint32_t v) {
  if (n >= 32 && HasWideFill()) {
    Fill32Wide(row, n, v);
    return;
  }
  if (n < 256) {
    GdiFill32(row, n, v);
    return;
  }
  // Without wide stores, long rows copy from a block of the value: the library's memcpy stores
  // wider than the fill above. The block is filled as far as rows have needed it.
  thread_local uint32_t block[kChunk];
  thread_local uint32_t blockValue = 0;
  thread_local int32_t blockFilled = 0;
  const int32_t need = std::min(kChunk, n);
  // A new value discards what the block holds. At the first call blockFilled is 0, so the block is
  // filled even when the value is 0.
  if (blockValue != v) {
    blockValue = v;
    blockFilled = 0;
  }
  // A longer row of the same value refills the block from its start: after a row of 300 pixels,
  // one of 500 fills 500 entries, and later rows up to that length reuse them.
  if (blockFilled < need) {
    GdiFill32(block, need, v);
    blockFilled = need;
  }
  // A row of 1200 pixels is copied as 512, 512 and 176.
  for (int32_t x = 0; x < n; x += kChunk)
    std::memcpy(row + x, block, static_cast<size_t>(std::min(kChunk, n - x)) * 4);
}

// Paints pixels [x0, x1) of one row. The caller has already clipped the run to the surface. Solid
// copies at 8, 24 and 32 bits write directly, and everything else goes through read, combine and
// write in chunks.
void PaintRunOn(TSurface& s, const GdiPaint& p, int32_t y, int32_t x0, int32_t x1) {
  if (p.kind == GdiPaint::None || x1 <= x0) return;
  const int32_t bpp = s.BitCount();
  if (p.kind == GdiPaint::Solid && p.rop2 == R2_COPYPEN) {
    if (bpp == 32) {
      Fill32(reinterpret_cast<uint32_t*>(s.Row(y)) + x0, x1 - x0, p.value);
      return;
    }
    if (bpp == 8) {
      std::memset(s.Row(y) + x0, static_cast<int>(p.value), static_cast<size_t>(x1 - x0));
      return;
    }
    if (bpp == 24) {
      Fill24(s.Row(y) + static_cast<size_t>(x0) * 3, x1 - x0, p.value);
      return;
    }
  }
  if (p.rop2 == R2_NOP) return;
  uint32_t dst[kChunk];
  for (int32_t x = x0; x < x1; x += kChunk) {
    const int32_t n = std::min(kChunk, x1 - x);
    // A solid copy replaces every pixel and need not read them. Patterns are always read first,
    // because cells with keep at 0 must be written back with the value they had.
    const bool needDst = p.rop2 != R2_COPYPEN || p.gaps || p.kind == GdiPaint::Pattern ? true : false;
    if (needDst) GdiReadRow(s, y, x, n, dst);
    if (p.kind == GdiPaint::Solid) {
      if (p.rop2 == R2_COPYPEN) std::fill_n(dst, n, p.value);
      else
        for (int32_t i = 0; i < n; ++i) dst[i] = GdiRop2(p.rop2, p.value, dst[i]);
    } else {
      // The & 7 also gives the right tile row left of or above the origin: y = 2 with an origin of
      // 5 is -3, and -3 & 7 is 5. Neighbouring runs therefore line up, however a shape is divided.
      const int32_t py = ((y - p.org.Y) & 7) * 8;
      for (int32_t i = 0; i < n; ++i) {
        const int32_t k = py + ((x + i - p.org.X) & 7);
        if (p.keep[k]) dst[i] = GdiRop2(p.rop2, p.pat[k], dst[i]);
      }
    }
    GdiWriteRow(s, y, x, n, dst);
  }
}

}  // namespace

void GdiFillRun32(uint32_t* d, int32_t n, uint32_t v) { Fill32(d, n, v); }

// Does no clipping of its own: the run must already lie within the surface and the clip. Empty
// runs and empty paints return before the surface is fetched.
void GdiPaintRun(GdiDC& dc, const GdiPaint& p, int32_t y, int32_t x0, int32_t x1) {
  if (p.kind == GdiPaint::None || x1 <= x0) return;
  PaintRunOn(*dc.Surface(), p, y, x0, x1);
}

void GdiPaintRun(TSurface& s, const GdiPaint& p, int32_t y, int32_t x0, int32_t x1) {
  if (p.kind == GdiPaint::None || x1 <= x0) return;
  PaintRunOn(s, p, y, x0, x1);
}

GdiShapeRowPainter::GdiShapeRowPainter(TSurface& s, const GdiPaint& pen, const GdiPaint& brush)
    : s_(s), pen_(pen), brush_(brush) {
  auto copies = [](const GdiPaint& p) {
    return p.kind == GdiPaint::None || (p.kind == GdiPaint::Solid && p.rop2 == R2_COPYPEN);
  };
  // The fast modes need both paints to be absent or solid copies, on a 24- or 32-bit surface. One
  // pattern or mixing operation is enough to send all three runs of a row down the general path.
  if (copies(pen) && copies(brush) && (s.BitCount() == 24 || s.BitCount() == 32)) mode_ = s.BitCount();
  penOn_ = pen.kind != GdiPaint::None;
  brushOn_ = brush.kind != GdiPaint::None;
  // The byte patterns are built once per shape. Fill24 remembers a single value, and a shape that
  // alternates between pen and brush would make it rebuild the pattern for each run.
  Make24Pattern(penPattern_, pen.value);
  Make24Pattern(brushPattern_, brush.value);
}

// Paints one row of an outlined shape: pen on [a0, a1), brush on [b0, b1), pen on [c0, c1), in
// that order, so a later run wins where two overlap. Empty runs are skipped, and the coordinates
// must already be clipped.
void GdiShapeRowPainter::Row(int32_t y, int32_t a0, int32_t a1, int32_t b0, int32_t b1, int32_t c0,
                             int32_t c1) const {
  if (mode_ == 24) {
    uint8_t* row = s_.Row(y);
    if (penOn_ && a1 > a0) Fill24Pattern(row + static_cast<size_t>(a0) * 3, a1 - a0, penPattern_);
    if (brushOn_ && b1 > b0) Fill24Pattern(row + static_cast<size_t>(b0) * 3, b1 - b0, brushPattern_);
    if (penOn_ && c1 > c0) Fill24Pattern(row + static_cast<size_t>(c0) * 3, c1 - c0, penPattern_);
  } else if (mode_ == 32) {
    uint32_t* row = reinterpret_cast<uint32_t*>(s_.Row(y));
    if (penOn_ && a1 > a0) Fill32(row + a0, a1 - a0, pen_.value);
    if (brushOn_ && b1 > b0) Fill32(row + b0, b1 - b0, brush_.value);
    if (penOn_ && c1 > c0) Fill32(row + c0, c1 - c0, pen_.value);
  } else {
    PaintRunOn(s_, pen_, y, a0, a1);
    PaintRunOn(s_, brush_, y, b0, b1);
    PaintRunOn(s_, pen_, y, c0, c1);
  }
}

namespace {

// Asks the processor for the bytes of pixels [x0, x1) of row y (0 <= y < height) before they are
// painted: the rows of a large surface lie far apart, and each short run would start with a wait
// on memory. Fills of runs for which PrefetchPays (up to 1 KB; the processor follows longer ones
// by itself) ask for the row kRowsAhead below the one they paint.
constexpr int32_t kRowsAhead = 4;

// Compares the run's length in bytes with 1024, which is 256 pixels at 32 bits and 341 at 24.
// Depths under 8 bits are counted as one byte per pixel. The 64-bit difference keeps very wide
// rectangles from overflowing.
bool PrefetchPays(const TSurface& s, int32_t x0, int32_t x1) {
  constexpr int64_t kLongest = 1024;
  return (int64_t{x1} - x0) * ((s.BitCount() + 7) / 8) <= kLongest;
}

void PrefetchRun(const TSurface& s, int32_t y, int32_t x0, int32_t x1) {
  const int64_t bytes = (s.BitCount() + 7) / 8;
  const uint8_t* row = s.Row(y);
  // One request per 64 bytes, the usual cache line. The second argument says that the memory is
  // about to be written.
  for (int64_t b = x0 * bytes; b < x1 * bytes; b += 64) __builtin_prefetch(row + b, 1);
}

}  // namespace

void GdiPaintRect(GdiDC& dc, const GdiPaint& p, const TRect& r) {
  if (p.kind == GdiPaint::None) return;
  TSurface& s = *dc.Surface();
  // The choice is made once from the unclipped width, so a wide rectangle with a narrow visible
  // part is painted without prefetching.
  if (!PrefetchPays(s, r.Left, r.Right)) {
    GdiForEachClipSpan(dc, r, [&](int32_t y, int32_t x0, int32_t x1) { PaintRunOn(s, p, y, x0, x1); });
    return;
  }
  // Rows at or below this limit are either outside the rectangle or outside the surface, so no
  // address is computed for them.
  const int32_t last = std::min(r.Bottom, s.Height());
  GdiForEachClipSpan(dc, r, [&](int32_t y, int32_t x0, int32_t x1) {
    // The row below is requested at the same columns as this one. Under an irregular clip that is
    // only an estimate, and it affects speed, not the pixels.
    if (y + kRowsAhead < last) PrefetchRun(s, y + kRowsAhead, x0, x1);
    PaintRunOn(s, p, y, x0, x1);
  });
}

void GdiPaintRegion(GdiDC& dc, const GdiPaint& p, const GdiRegionData& rgn) {
  for (const TRect& r : rgn.Rects()) GdiPaintRect(dc, p, r);
}

void GdiFillDeviceRect(GdiDC& dc, const TRect& r, COLORREF color) {
  GdiPaint p;
  p.kind = GdiPaint::Solid;
  p.value = GdiColorToPixel(*dc.Surface(), GdiResolveColor(dc, color));
  // Copies whatever raster operation the DC has set, so the rectangle gets exactly this colour,
  // still within the clip.
  p.rop2 = R2_COPYPEN;
  GdiPaintRect(dc, p, r);
}

// Draws a colour through a coverage mask of w by h bytes whose top-left corner lands on (x, y): 0
// leaves the pixel, 255 replaces it, and values between mix the two. stride is the distance in
// bytes between mask rows.
void GdiBlendMask(GdiDC& dc, int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* mask, int32_t stride,
                  COLORREF color) {
  if (!mask || w <= 0 || h <= 0) return;
  TSurface& s = *dc.Surface();
  const COLORREF c = GdiResolveColor(dc, color);
  const uint32_t solid = GdiColorToPixel(s, c);
  const int32_t bpp = s.BitCount();
  const int32_t cr = GetRValue(c), cg = GetGValue(c), cb = GetBValue(c);
  // Adding 127 before dividing by 255 rounds to the nearest value. d = 100, src = 200 and a = 64
  // give (19100 + 12800 + 127) / 255 = 125.
  auto mix = [](int32_t d, int32_t src, int32_t a) { return (d * (255 - a) + src * a + 127) / 255; };
  const TRect area{x, y, x + w, y + h};
  uint32_t buf[kChunk];
  GdiForEachClipSpan(dc, area, [&](int32_t yy, int32_t x0, int32_t x1) {
    // The mask row and column are found from the distance to the unclipped corner, so a clipped
    // part still uses the coverage that belongs to it.
    const uint8_t* m = mask + static_cast<ptrdiff_t>(yy - y) * stride;
    for (int32_t xs = x0; xs < x1; xs += kChunk) {
      const int32_t n = std::min(kChunk, x1 - xs);
      GdiReadRow(s, yy, xs, n, buf);
      bool changed = false;
      for (int32_t i = 0; i < n; ++i) {
        const int32_t a = m[xs + i - x];
        if (a == 0) continue;
        changed = true;
        if (a == 255) {
          buf[i] = solid;
        } else if (bpp <= 8) {
          // Palette indices cannot be mixed as numbers, so at 8 bits and below coverage is cut at
          // half: 128 and above paints the colour, less leaves the pixel.
          if (a >= 128) buf[i] = solid;
        } else if (bpp == 32) {
          const uint32_t d = buf[i];
          // A written pixel's alpha byte is 0, as for every colour the core draws.
          const int32_t db = d & 255, dg = (d >> 8) & 255, dr = (d >> 16) & 255;
          buf[i] = uint32_t(mix(db, cb, a)) | (uint32_t(mix(dg, cg, a)) << 8) | (uint32_t(mix(dr, cr, a)) << 16);
        } else {
          // The remaining formats are unpacked to a colour, mixed per channel and packed again.
          const COLORREF d = GdiPixelToColor(s, buf[i]);
          buf[i] = GdiColorToPixel(s, RGB(static_cast<uint8_t>(mix(GetRValue(d), cr, a)),
                                          static_cast<uint8_t>(mix(GetGValue(d), cg, a)),
                                          static_cast<uint8_t>(mix(GetBValue(d), cb, a))));
        }
      }
      // A piece with no coverage at all is not written back.
      if (changed) GdiWriteRow(s, yy, xs, n, buf);
    }
  });
}

// Empty bounds are replaced by a default rectangle before the size is computed, because a negative
// width or height would turn into an enormous size when converted. The bytes start at 0, which
// GdiPaintMask treats as nothing to paint.
GdiMask::GdiMask(const TRect& b) : bounds(b.IsEmpty() ? TRect() : b) {
  bits.assign(static_cast<size_t>(bounds.Width()) * static_cast<size_t>(bounds.Height()), 0);
}

namespace {
// The end of the run of bytes equal to v in row[x, end).
int32_t RunEnd(const uint8_t* row, int32_t x, int32_t end, uint8_t v) {
  // Eight bytes a step while they all equal v: outlines leave long runs of nothing.
  const uint64_t all = 0x0101010101010101ull * v;
  for (uint64_t w; x + 8 <= end; x += 8) {
    std::memcpy(&w, row + x, 8);
    if (w != all) break;
  }
  while (x < end && row[x] == v) ++x;
  return x;
}
}  // namespace

// Each mask byte selects a paint: 1 is fill, 2 is pen, 3 is gap, and 0 or anything above 3 paints
// nothing. Equal neighbours are joined into runs, so each pixel is painted at most once, which
// matters for raster operations that read the destination.
void GdiPaintMask(GdiDC& dc, GdiMask& m, const GdiPaint& fill, const GdiPaint& pen, const GdiPaint& gap) {
  if (m.bounds.IsEmpty()) return;
  const GdiPaint* paints[4] = {nullptr, &fill, &pen, &gap};
  TSurface& s = *dc.Surface();
  // Under a clip of one rectangle that holds the mask the runs go straight to the surface.
  const bool unclipped = dc.ClipHolds(m.bounds);
  for (int32_t y = m.bounds.Top; y < m.bounds.Bottom; ++y) {
    const uint8_t* row = m.Row(y);
    int32_t x = m.bounds.Left, end = m.bounds.Right;
    // When the mask records the used columns of each row, the scan is narrowed to them. A row
    // whose range is empty is passed over without reading its bytes.
    if (!m.rowColumns.empty()) {
      const auto& c = m.rowColumns[static_cast<size_t>(y - m.bounds.Top)];
      x = std::max(x, c.first);
      end = std::min(end, c.second);
    }
    while (x < end) {
      const uint8_t v = row[x];
      const int32_t e = RunEnd(row, x + 1, end, v);
      // The range test comes first because it guards the array: entry 0 is null and there is no
      // entry above 3.
      if (v > 0 && v < 4 && paints[v]->kind != GdiPaint::None) {
        const GdiPaint& p = *paints[v];
        if (unclipped) PaintRunOn(s, p, y, x, e);
        else GdiForEachClipRun(dc, y, x, e, [&](int32_t a, int32_t b) { PaintRunOn(s, p, y, a, b); });
      }
      x = e;
    }
  }
}
