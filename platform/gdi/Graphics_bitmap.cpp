// TBitmap over a DIB section, its canvas, pixel format conversion, transparency and BMP files;
// TGraphic's common parts and TransparentStretchBlt.
#include <algorithm>
#include <cstring>

#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/Graphics.h"
#include "platform/gdi/Graphics_internal.h"

// ---------------------------------------------------------------------------------------------
// Helpers shared with the icon code

TSurface* BitmapSurface(HBITMAP bm) {
  // The pointer belongs to the bitmap object, so it must not be used after the bitmap is deleted.
  // A handle that is not a bitmap gives null, which callers use as their validity test.
  auto b = GdiLookupAs<GdiBitmap>(bm, GdiKind::Bitmap);
  return b ? b->surface.get() : nullptr;
}

bool IsDIBSection(HBITMAP bm) {
  auto b = GdiLookupAs<GdiBitmap>(bm, GdiKind::Bitmap);
  return b && b->dibSection;
}

// Gives storage bits, not colour depth: pf15bit and pf16bit both take 16, and telling them apart
// is left to the separate 5-6-5 flag. pfDevice has no case of its own and falls to the default, so
// device bitmaps are kept as 32-bit pixels.
int32_t PixelFormatBits(TPixelFormat f) {
  switch (f) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    default: return 32;
  }
}

// Yields exactly 1 << bitCount entries for 1, 4 and 8 bits and an empty table for other depths.
// The 8-bit table is 16 fixed colours, a 6x6x6 cube and 24 greys: 16 + 216 + 24 = 256.
std::vector<TRGBQuad> DefaultColorTable(int32_t bitCount) {
  static constexpr uint8_t kVga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                          {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                          {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                          {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  std::vector<TRGBQuad> t;
  if (bitCount == 1) return {{0, 0, 0, 0}, {255, 255, 255, 0}};
  if (bitCount != 4 && bitCount != 8) return t;
  // kVga is written red first while the table entries are blue first, hence the reversed order.
  for (const auto& c : kVga) t.push_back({c[2], c[1], c[0], 0});
  if (bitCount == 4) return t;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        t.push_back({static_cast<uint8_t>(b * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(r * 51), 0});
  for (int i = 0; i < 24; ++i) {
    // The ramp leaves out pure black and white, which the table already has: i = 0 gives 255 / 25
    // = 10 and i = 23 gives 6120 / 25 = 244.
    const auto v = static_cast<uint8_t>((i + 1) * 255 / 25);
    t.push_back({v, v, v, 0});
  }
  return t;
}

// Returns a handle the caller must delete, or null on failure. The optional surface result points
// into that bitmap and is set to null first, so it is defined on the failure paths too.
HBITMAP CreateDIBSectionOf(int32_t width, int32_t height, int32_t bitCount, bool is565,
                           std::span<const TRGBQuad> colors, TSurface** surface) {
  if (surface) *surface = nullptr;
  const int32_t bpp = bitCount == 15 ? 16 : bitCount;
  // The buffer is made of 32-bit words to be aligned for the header. It has room for the largest
  // colour table, 256 entries, whatever the depth.
  std::vector<uint32_t> buf((sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)) / 4, 0);
  auto* bmi = reinterpret_cast<BITMAPINFO*>(buf.data());
  bmi->bmiHeader = BITMAPINFOHEADER{};
  bmi->bmiHeader.biWidth = width;
  bmi->bmiHeader.biHeight = height;
  bmi->bmiHeader.biPlanes = 1;
  bmi->bmiHeader.biBitCount = static_cast<WORD>(bpp);
  // A plain 16-bit DIB is read as 5-5-5. The 5-6-5 layout has to be announced with BI_BITFIELDS
  // and three channel masks, which stand where the colour table would be.
  if (bpp == 16 && is565) {
    bmi->bmiHeader.biCompression = BI_BITFIELDS;
    const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(bmi->bmiColors, masks, sizeof masks);
  } else if (bpp <= 8) {
    // Surplus colours are cut to what the depth can index, for example 16 at 4 bits, so the copy
    // stays inside the buffer. With no colours biClrUsed stays 0, which in a DIB header means a
    // full table.
    const size_t n = std::min(colors.size(), size_t{1} << bpp);
    bmi->bmiHeader.biClrUsed = static_cast<DWORD>(n);
    if (n) std::memcpy(bmi->bmiColors, colors.data(), n * sizeof(RGBQUAD));
  }
  void* bits = nullptr;
  HBITMAP h = CreateDIBSection(nullptr, bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!h) return nullptr;
  TSurface* s = BitmapSurface(h);
  if (!s) {
    DeleteObject(h);
    return nullptr;
  }
  if (bpp == 16) s->SetIs565(is565);
  if (surface) *surface = s;
  return h;
}

HBITMAP CreateDIBFromImage(const TDibImage& img, TSurface** surface) {
  TSurface* s = nullptr;
  HBITMAP h = CreateDIBSectionOf(img.Width, img.Height, img.BitCount, img.Is565, img.Colors, &s);
  if (!h) return nullptr;
  // Pixels are copied only if the image holds all its rows. With a shorter buffer the bitmap is
  // still created and returned, but without the image's pixels.
  const size_t rb = static_cast<size_t>(img.RowBytes());
  if (img.Bits.size() >= rb * static_cast<size_t>(img.Height))
    for (int32_t y = 0; y < img.Height; ++y) std::memcpy(s->Row(y), img.Row(y), rb);
  if (surface) *surface = s;
  return h;
}

// Makes an independent copy of the pixels, so the surface may be freed afterwards. A depth of 15
// is recorded as 16 with Is565 false, the same convention CreateDIBSectionOf uses.
TDibImage ImageFromSurface(const TSurface& s) {
  TDibImage img;
  img.Width = s.Width();
  img.Height = s.Height();
  img.BitCount = s.BitCount() == 15 ? 16 : s.BitCount();
  img.Is565 = s.BitCount() == 16 && s.Is565();
  if (img.BitCount <= 8) img.Colors = s.Palette();
  const size_t rb = static_cast<size_t>(img.RowBytes());
  img.Bits.resize(rb * static_cast<size_t>(img.Height));
  for (int32_t y = 0; y < img.Height; ++y) std::memcpy(img.Row(y), s.Row(y), rb);
  return img;
}

// Fills colors with one COLORREF per pixel, so the array needs at least s.Width() entries. Pixels
// are stored blue, green, red and are swapped here; a 32-bit pixel's fourth byte is dropped. Other
// depths go through the slower GetPixel.
void ReadRowColors(const TSurface& s, int32_t y, uint32_t* colors) {
  const uint8_t* r = s.Row(y);
  const int32_t w = s.Width();
  switch (s.BitCount()) {
    case 24:
      for (int32_t x = 0; x < w; ++x) colors[x] = RGB(r[x * 3 + 2], r[x * 3 + 1], r[x * 3]);
      break;
    case 32:
      for (int32_t x = 0; x < w; ++x) colors[x] = RGB(r[x * 4 + 2], r[x * 4 + 1], r[x * 4]);
      break;
    default:
      for (int32_t x = 0; x < w; ++x) colors[x] = s.GetPixel(x, y);
      break;
  }
}

// Finds the table entry with the smallest squared RGB distance. With a black and white table,
// RGB(100,100,100) is 30000 from black and 72075 from white, so it gives index 0. On a tie the
// lower index wins, and an empty table gives 0.
uint32_t TColorMatcher::Index(uint32_t color) {
  auto it = cache_.find(color);
  if (it != cache_.end()) return it->second;
  uint32_t best = 0;
  int64_t bestD = INT64_MAX;
  for (uint32_t i = 0; i < table_.size(); ++i) {
    const int64_t dr = int64_t(table_[i].rgbRed) - GetRValue(color);
    const int64_t dg = int64_t(table_[i].rgbGreen) - GetGValue(color);
    const int64_t db = int64_t(table_[i].rgbBlue) - GetBValue(color);
    const int64_t d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = i;
      if (d == 0) break;
    }
  }
  // The cache stops growing at 65536 colours to bound its memory. Later new colours are still
  // matched correctly, but searched for each time.
  if (cache_.size() < 65536) cache_.emplace(color, best);
  return best;
}

// The reverse of ReadRowColors: it writes the whole row, so colors must hold s.Width() entries.
// Depths up to 8 bits need a matcher built from the surface's own palette; without one each pixel
// gets index 0.
void WriteRowColors(TSurface& s, int32_t y, const uint32_t* colors, TColorMatcher* matcher) {
  uint8_t* r = s.Row(y);
  const int32_t w = s.Width();
  switch (s.BitCount()) {
    case 1:
    case 4:
    case 8: {
      const int32_t bpp = s.BitCount();
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t i = matcher ? matcher->Index(colors[x]) : 0;
        if (bpp == 8) {
          r[x] = static_cast<uint8_t>(i);
        } else if (bpp == 4) {
          uint8_t& b = r[x >> 1];
          // Two pixels share a byte, the even x in the high half. The other half is masked and
          // kept, or writing one pixel would wipe its neighbour.
          b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (i & 15)) : static_cast<uint8_t>((b & 0x0F) | (i << 4));
        } else {
          // The leftmost pixel is the highest bit: x = 10 lands in byte 1 with mask 0x80 >> 2 =
          // 0x20.
          const auto m = static_cast<uint8_t>(0x80 >> (x & 7));
          r[x >> 3] = (i & 1) ? (r[x >> 3] | m) : (r[x >> 3] & ~m);
        }
      }
      break;
    }
    case 24:
      for (int32_t x = 0; x < w; ++x) {
        r[x * 3] = GetBValue(colors[x]);
        r[x * 3 + 1] = GetGValue(colors[x]);
        r[x * 3 + 2] = GetRValue(colors[x]);
      }
      break;
    case 32:
      for (int32_t x = 0; x < w; ++x) {
        r[x * 4] = GetBValue(colors[x]);
        r[x * 4 + 1] = GetGValue(colors[x]);
        r[x * 4 + 2] = GetRValue(colors[x]);
        // A COLORREF carries no alpha, so any alpha held in the row is lost on this path.
        r[x * 4 + 3] = 0;
      }
      break;
    default:
      for (int32_t x = 0; x < w; ++x) s.SetPixel(x, y, colors[x]);
      break;
  }
}

namespace {

// A temporary 32-bit DIB section in a memory DC.
struct TTempDIB {
  HBITMAP bm = nullptr;
  TSurface* s = nullptr;
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
  TTempDIB(int32_t w, int32_t h, int32_t bpp = 32) {
    // The table must be a named local because the span passed on only refers to it. Depths other
    // than 1 get no colours.
    const std::vector<TRGBQuad> mono = DefaultColorTable(1);
    bm = CreateDIBSectionOf(w, h, bpp, false, bpp == 1 ? std::span<const TRGBQuad>(mono) : std::span<const TRGBQuad>(), &s);
    // Throwing here leaks nothing: the destructor does not run for a half-built object, but no DC
    // has been made yet and bm is null.
    if (!bm) throw EOutOfMemory("Out of memory");
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bm);
  }
  ~TTempDIB() {
    if (dc) {
      // The bitmap has to leave the DC before it is deleted, since GDI does not delete a bitmap
      // that is still selected.
      SelectObject(dc, old);
      DeleteDC(dc);
    }
    if (bm) DeleteObject(bm);
  }
  TTempDIB(const TTempDIB&) = delete;
  TTempDIB& operator=(const TTempDIB&) = delete;
};

// A monochrome bitmap selected into a memory DC for the time of a drawing call.
struct TSelectedBitmap {
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
  // Does not take ownership: the destructor only deselects the bitmap. GDI lets a bitmap be
  // selected into one DC at a time, so bm must not be in another DC meanwhile.
  explicit TSelectedBitmap(HBITMAP bm) {
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bm);
  }
  ~TSelectedBitmap() {
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  TSelectedBitmap(const TSelectedBitmap&) = delete;
  TSelectedBitmap& operator=(const TSelectedBitmap&) = delete;
};

// Copies the overlapping top-left part of two surfaces of the same format.
void CopySameFormat(const TSurface& src, TSurface& dst) {
  // Bytes are copied raw, so 32-bit alpha survives, and palette indices keep their meaning only if
  // both palettes are equal. NewImage checks this before calling.
  const int32_t w = std::min(src.Width(), dst.Width()), h = std::min(src.Height(), dst.Height());
  const int32_t bpp = src.BitCount() == 15 ? 16 : src.BitCount();
  const int64_t bits = int64_t(w) * bpp;
  const size_t whole = static_cast<size_t>(bits / 8);
  const int32_t rest = static_cast<int32_t>(bits % 8);  // sub-byte formats: the last pixels' bits
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(dst.Row(y), src.Row(y), whole);
    if (rest) {
      // Only the leading bits of the last byte belong to the copied area. For 10 pixels at 1 bit,
      // whole = 1, rest = 2 and keep = 0x3F: two bits come from the source and six stay as they
      // were in the destination.
      const auto keep = static_cast<uint8_t>(0xFF >> rest);
      uint8_t& d = dst.Row(y)[whole];
      d = static_cast<uint8_t>((d & keep) | (src.Row(y)[whole] & ~keep));
    }
  }
}

bool IsTrueColorBits(int32_t Bits) { return Bits == 24 || Bits == 32; }

// Copies the colours between 24- and 32-bit surfaces as WriteRowColors would store them: a
// 32-bit destination's fourth byte is 0 across the whole row.
void CopyTrueColor(const TSurface& src, TSurface& dst) {
  const int32_t w = std::min(src.Width(), dst.Width()), h = std::min(src.Height(), dst.Height());
  const int32_t sb = src.BitCount() / 8, db = dst.BitCount() / 8;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = src.Row(y);
    uint8_t* out = dst.Row(y);
    if (db == 4) {
      for (int32_t x = 0; x < w; ++x, in += sb, out += 4) {
        out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 0;
      }
      // Here out already stands at column w. Only the fourth byte is cleared, so the colours
      // beyond the copied part, such as NewImage's brush fill, remain.
      for (int32_t x = w; x < dst.Width(); ++x, out += 4) out[3] = 0;
    } else {
      for (int32_t x = 0; x < w; ++x, in += sb, out += 3) out[0] = in[0], out[1] = in[1], out[2] = in[2];
    }
  }
}

// On indexed surfaces the colour becomes the nearest palette entry. The mask removes the high byte
// of the colour value, which would otherwise spoil comparisons and caching.
void FillSurface(TSurface& s, COLORREF color) {
  TColorMatcher m(s.Palette());
  std::vector<uint32_t> row(static_cast<size_t>(s.Width()), color & 0x00FFFFFF);
  for (int32_t y = 0; y < s.Height(); ++y) WriteRowColors(s, y, row.data(), &m);
}

// Multiplies two 0..255 values as fractions of 255, rounding to nearest: 255 and 255 give 255, 200
// and 128 give 25727 / 255 = 100.
uint8_t Mul255(uint32_t a, uint32_t b) { return static_cast<uint8_t>((a * b + 127) / 255); }

}  // namespace

// A mask bit of 1 keeps the destination pixel and 0 takes the source pixel. The source is blacked
// out at its own size first, and stretching happens only in the second step.
BOOL TransparentStretchBlt(HDC DstDC, int32_t DstX, int32_t DstY, int32_t DstW, int32_t DstH, HDC SrcDC,
                           int32_t SrcX, int32_t SrcY, int32_t SrcW, int32_t SrcH, HDC MaskDC, int32_t MaskX,
                           int32_t MaskY) {
  if (SrcW <= 0 || SrcH <= 0) return 0;
  // The source with its masked pixels black, then dst AND mask, then XOR that source.
  TTempDIB mem(SrcW, SrcH);
  TransparentMaskSource(mem.dc, SrcDC, SrcX, SrcY, SrcW, SrcH, MaskDC, MaskX, MaskY);
  return TransparentStretchBltMasked(DstDC, DstX, DstY, DstW, DstH, mem.dc, SrcW, SrcH, MaskDC, MaskX, MaskY);
}

BOOL TransparentMaskSource(HDC Dest, HDC SrcDC, int32_t SrcX, int32_t SrcY, int32_t SrcW, int32_t SrcH, HDC MaskDC,
                           int32_t MaskX, int32_t MaskY) {
  if (SrcW <= 0 || SrcH <= 0) return 0;
  // The mask's 1 bits white, its 0 bits black, whatever colours Dest holds.
  const COLORREF text = SetTextColor(Dest, 0), back = SetBkColor(Dest, 0xFFFFFF);
  // Blitting from a monochrome DC paints 0 bits in the target's text colour and 1 bits in its
  // background colour, which is why both were set above. SRCERASE then computes source AND NOT
  // Dest: white turns to 0 and black lets the source through.
  BOOL ok = BitBlt(Dest, 0, 0, SrcW, SrcH, MaskDC, MaskX, MaskY, SRCCOPY);
  ok = BitBlt(Dest, 0, 0, SrcW, SrcH, SrcDC, SrcX, SrcY, SRCERASE) && ok;
  SetTextColor(Dest, text);
  SetBkColor(Dest, back);
  return ok;
}

// MaskedDC must hold the result of TransparentMaskSource at its origin. Where the mask is white,
// AND keeps the destination and XOR with black changes nothing. Where it is black, AND clears the
// destination and XOR writes the source. If the source were not black under the white mask, the
// XOR would corrupt the background.
BOOL TransparentStretchBltMasked(HDC DstDC, int32_t DstX, int32_t DstY, int32_t DstW, int32_t DstH, HDC MaskedDC,
                                 int32_t SrcW, int32_t SrcH, HDC MaskDC, int32_t MaskX, int32_t MaskY) {
  if (SrcW <= 0 || SrcH <= 0) return 0;
  // Without scaling, GdiMaskedDraw32 gets the first try. If it reports zero, the two-blit method
  // below does the work.
  if (DstW == SrcW && DstH == SrcH && GdiMaskedDraw32(DstDC, DstX, DstY, DstW, DstH, MaskedDC, MaskDC, MaskX, MaskY))
    return 1;
  const COLORREF text = SetTextColor(DstDC, 0);
  const COLORREF back = SetBkColor(DstDC, 0xFFFFFF);
  BOOL ok = StretchBlt(DstDC, DstX, DstY, DstW, DstH, MaskDC, MaskX, MaskY, SrcW, SrcH, SRCAND);
  ok = StretchBlt(DstDC, DstX, DstY, DstW, DstH, MaskedDC, 0, 0, SrcW, SrcH, SRCINVERT) && ok;
  SetTextColor(DstDC, text);
  SetBkColor(DstDC, back);
  return ok;
}

// ---------------------------------------------------------------------------------------------
// TGraphic

PX_CLASS_INFO(TGraphic, TPersistent)

void TGraphic::SetSize(int32_t AWidth, int32_t AHeight) {
  SetWidth(AWidth);
  SetHeight(AHeight);
}

void TGraphic::SetTransparent(bool Value) {
  if (Value == transparent_) return;
  transparent_ = Value;
  Changed(this);
}

// Setting true goes through Changed and so also notifies the handler; setting false just clears
// the flag silently.
void TGraphic::SetModified(bool Value) {
  if (Value) Changed(this);
  else modified_ = false;
}

// The flag is set before the handler runs, so the handler already sees the graphic as modified. It
// receives the graphic itself as sender, not the object that caused the change.
void TGraphic::Changed(TObject*) {
  modified_ = true;
  if (on_change_) on_change_(this);
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect& R,
                        const std::string& Msg) {
  if (on_progress_) on_progress_(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

void TGraphic::DrawTransparent(TCanvas* ACanvas, const TRect& Rect, uint8_t Opacity) {
  // The picture drawn on black and on white gives its colours premultiplied and its coverage,
  // which are then blended with the constant opacity.
  const int32_t w = Width(), h = Height();
  if (!ACanvas || Empty() || w <= 0 || h <= 0) return;
  TBitmap onBlack, onWhite;
  // Drawing through the graphic's own Draw makes this work for any picture type without knowing
  // how it stores pixels or transparency.
  for (TBitmap* b : {&onBlack, &onWhite}) {
    b->SetPixelFormat(pf32bit);
    b->SetSize(w, h);
    b->Canvas()->Brush()->SetColor(b == &onBlack ? clBlack : clWhite);
    b->Canvas()->FillRect(TRect(0, 0, w, h));
    b->Canvas()->Draw(0, 0, this);
  }
  TTempDIB pre(w, h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* k = static_cast<const uint8_t*>(onBlack.ScanLine(y));
    const uint8_t* wh = static_cast<const uint8_t*>(onWhite.ScanLine(y));
    uint8_t* q = pre.s->Row(y);
    for (int32_t x = 0; x < w * 4; x += 4) {
      // Uncovered background shows as the difference between the two drawings. An opaque pixel
      // looks the same on both, so spread = 0 and a = 255; a half-covered one with 100 on black
      // and 227 on white gives spread 127 and a = 128. The three channels are averaged.
      const int32_t spread = (wh[x] - k[x] + wh[x + 1] - k[x + 1] + wh[x + 2] - k[x + 2]) / 3;
      const auto a = static_cast<uint8_t>(std::clamp(255 - spread, 0, 255));
      // A premultiplied colour may not exceed its alpha. Averaging the channels can break that by
      // a little, so the colour is capped.
      for (int c = 0; c < 3; ++c) q[x + c] = std::min(k[x + c], a);
      q[x + 3] = a;
    }
  }
  BLENDFUNCTION bf;
  bf.SourceConstantAlpha = Opacity;
  bf.AlphaFormat = AC_SRC_ALPHA;
  AlphaBlend(ACanvas->Handle(), Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), pre.dc, 0, 0, w, h, bf);
}

void TGraphic::LoadFromFile(std::string_view FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TGraphic::SaveToFile(std::string_view FileName) {
  // The picture is encoded in memory first. If SaveToStream throws, the file has not been touched
  // yet.
  TMemoryStream stream;
  SaveToStream(&stream);
  SaveBytesToFile(FileName, stream.Memory(), stream.Size());
}

// ---------------------------------------------------------------------------------------------
// TBitmap's canvas: a memory DC holding the DIB section, made when first needed and dropped
// whenever the bitmap's handle changes.

class TBitmap::TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}
  ~TBitmapCanvas() override { FreeContext(); }

  // Detaches the DC from the canvas and destroys it. The original bitmap goes back in first, so
  // that the DIB section is free to be deleted or handed out by the caller. The HandleAllocated
  // test avoids creating a DC just to drop it.
  void FreeContext() {
    HDC dc = HandleAllocated() ? TCanvas::Handle() : nullptr;
    if (!dc) return;
    Lock();
    SetHandle(nullptr);
    if (old_bitmap_) SelectObject(dc, old_bitmap_);
    if (old_palette_) SelectPalette(dc, old_palette_, 1);
    old_bitmap_ = nullptr;
    old_palette_ = nullptr;
    DeleteDC(dc);
    Unlock();
  }

 protected:
  // The bitmap's handle must exist before it can be selected. For an empty bitmap there is none,
  // and the DC keeps the stock bitmap it was born with until NewImage drops the context.
  void CreateHandle() override {
    bitmap_->HandleNeeded();
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return;
    if (bitmap_->handle_) old_bitmap_ = SelectObject(dc, bitmap_->handle_);
    SetHandle(dc);
  }

 private:
  TBitmap* bitmap_;  // the owner
  // The bitmap the DC held at creation, put back before the DC is deleted.
  HGDIOBJ old_bitmap_ = nullptr;
  HPALETTE old_palette_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// TBitmap

PX_CLASS_INFO(TBitmap, TGraphic)

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int32_t AWidth, int32_t AHeight) { SetSize(AWidth, AHeight); }

TBitmap::~TBitmap() {
  // The canvas goes first: its destructor takes the DIB section out of the DC, and only then can
  // FreeHandle delete it.
  canvas_.reset();
  FreeHandle();
  FreeMask();
  if (palette_) DeleteObject(palette_);
}

// Creating the canvas makes no DC yet; that waits until its handle is needed. Its change event is
// tied to Changed, so drawing on the canvas also makes the cached mask stale.
TCanvas* TBitmap::Canvas() {
  if (!canvas_) {
    canvas_ = std::make_unique<TBitmapCanvas>(this);
    canvas_->SetOnChange(TNotifyEvent(this, &TBitmap::Changed));
  }
  return canvas_.get();
}

void TBitmap::FreeContext() {
  if (canvas_) static_cast<TBitmapCanvas*>(canvas_.get())->FreeContext();
}

// Size, format and colors_ are left alone, so HandleNeeded can build the handle again. The context
// must go before the DeleteObject, as it has the bitmap selected.
void TBitmap::FreeHandle() {
  if (handle_) {
    FreeContext();
    DeleteObject(handle_);
  }
  handle_ = nullptr;
  surface_ = nullptr;
}

void TBitmap::FreeMask() {
  if (mask_) DeleteObject(mask_);
  mask_ = nullptr;
  mask_valid_ = false;
}

// Creates the DIB section on first use or brings back the pixels Dormant put aside. Does nothing
// if a handle exists or the bitmap is empty, so callers such as Surface and Handle may still get
// null.
void TBitmap::HandleNeeded() {
  if (handle_ || Empty()) return;
  TSurface* s = nullptr;
  const int32_t bpp = PixelFormatBits(pixel_format_);
  if (bpp <= 8 && colors_.empty()) colors_ = DefaultColorTable(bpp);
  HBITMAP h = CreateDIBSectionOf(width_, height_, bpp, pixel_format_ == pf16bit, colors_, &s);
  if (!h) throw EOutOfMemory("Out of system resources");
  const size_t rb = static_cast<size_t>(SurfaceRowBytes(width_, bpp));
  // The saved bytes are used only if their number fits the present size and depth exactly;
  // otherwise they are discarded.
  if (dormant_.size() == rb * static_cast<size_t>(height_))
    for (int32_t y = 0; y < height_; ++y) std::memcpy(s->Row(y), dormant_.data() + rb * y, rb);
  dormant_.clear();
  dormant_.shrink_to_fit();
  handle_ = h;
  surface_ = s;
  blank_ = false;
}

TSurface* TBitmap::Surface() {
  HandleNeeded();
  return surface_;
}

// Replaces the image in one place for resizing, format changes, loading and assignment. The new
// surface is created and filled before the old one is freed, so if creation fails the old picture
// is still there. It raises no change event: callers finish with ChangeImage.
void TBitmap::NewImage(int32_t AWidth, int32_t AHeight, TPixelFormat Format, std::vector<TRGBQuad> Colors,
                       bool KeepContent) {
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
  const int32_t bpp = PixelFormatBits(Format);
  // Keeps the rule that indexed formats have a colour table and deeper formats have none. Passing
  // no colours therefore means the default palette.
  if (bpp <= 8 && Colors.empty()) Colors = DefaultColorTable(bpp);
  if (bpp > 8) Colors.clear();
  // Surface() may have to wake a dormant image, and that relies on the old width_, height_ and
  // format, so it runs before they change.
  TSurface* old = KeepContent ? Surface() : nullptr;
  HBITMAP h = nullptr;
  TSurface* s = nullptr;
  if (AWidth > 0 && AHeight > 0) {
    h = CreateDIBSectionOf(AWidth, AHeight, bpp, Format == pf16bit, Colors, &s);
    if (!h) throw EOutOfMemory("Out of system resources");
  }
  if (s) {
    // New pixels take the canvas's brush, as when the class library copies a bitmap to resize it.
    const bool grows = !old || AWidth > old->Width() || AHeight > old->Height();
    if (grows && canvas_ && canvas_->Brush()->Style() == bsSolid)
      FillSurface(*s, static_cast<COLORREF>(ColorToRGB(canvas_->Brush()->Color())));
    if (old) {
      // A raw copy is right only if equal bits mean equal colours: same depth, same 16-bit layout
      // and, for indexed formats, the same palette.
      const bool sameFormat = old->BitCount() == s->BitCount() && (old->BitCount() != 16 || old->Is565() == s->Is565()) &&
                              (old->BitCount() > 8 || old->Palette() == s->Palette());
      if (sameFormat) {
        CopySameFormat(*old, *s);
      } else if (IsTrueColorBits(old->BitCount()) && IsTrueColorBits(s->BitCount())) {
        CopyTrueColor(*old, *s);
      } else {
        TColorMatcher m(s->Palette());
        const int32_t w = std::min(old->Width(), s->Width()), hh = std::min(old->Height(), s->Height());
        // ReadRowColors writes a full row of whichever surface it reads, so this buffer is sized
        // for the old width even when the image shrinks.
        std::vector<uint32_t> row(static_cast<size_t>(std::max(old->Width(), s->Width())));
        std::vector<uint32_t> out(static_cast<size_t>(s->Width()));
        for (int32_t y = 0; y < hh; ++y) {
          ReadRowColors(*old, y, row.data());
          // The new row is read back first because WriteRowColors writes all of it. Growing from
          // 10 to 16 columns, 0..9 are replaced and 10..15 keep the brush fill.
          ReadRowColors(*s, y, out.data());
          std::copy_n(row.begin(), w, out.begin());
          WriteRowColors(*s, y, out.data(), &m);
        }
      }
    }
  }
  // A canvas made while the bitmap was empty holds the context's stock bitmap: it goes too.
  FreeContext();
  FreeHandle();
  FreeMask();
  // The cached palette was made from the old colour table; Palette() makes a new one on demand.
  if (palette_) DeleteObject(palette_);
  palette_ = nullptr;
  dormant_.clear();
  handle_ = h;
  surface_ = s;
  width_ = AWidth;
  height_ = AHeight;
  pixel_format_ = Format;
  colors_ = std::move(Colors);
  blank_ = false;
}

void TBitmap::ChangeImage() { Changed(this); }

// Canvas drawing and ChangeImage both arrive here, so MaskHandle rebuilds the mask after any
// reported change.
void TBitmap::Changed(TObject* Sender) {
  mask_valid_ = false;
  TGraphic::Changed(Sender);
}

// A null source empties the bitmap but keeps its pixel format. Another bitmap is copied with its
// format and settings, another kind of graphic is drawn in the present format, and anything else
// is left to the base class.
void TBitmap::Assign(TPersistent* Source) {
  if (!Source) {
    NewImage(0, 0, pixel_format_, {}, false);
    ChangeImage();
    return;
  }
  auto* src = dynamic_cast<TBitmap*>(Source);
  if (!src) {
    if (auto* g = dynamic_cast<TGraphic*>(Source)) {
      // Another kind of picture is drawn onto a new image of its size.
      NewImage(g->Width(), g->Height(), pixel_format_, {}, false);
      if (!Empty()) Canvas()->Draw(0, 0, g);
      ChangeImage();
      return;
    }
    TGraphic::Assign(Source);
    return;
  }
  if (src == this) return;
  TSurface* from = src->Surface();
  // The live surface's palette is preferred over colors_. NewImage gets the same format and
  // colours as the source, which is what allows the raw copy below, alpha included.
  std::vector<TRGBQuad> colors = from && from->BitCount() <= 8 ? from->Palette() : src->colors_;
  NewImage(src->width_, src->height_, src->pixel_format_, colors, false);
  if (from && surface_) CopySameFormat(*from, *surface_);
  // The fields are set directly rather than through the setters. SetAlphaFormat in particular
  // would convert the pixels, which were already copied in the source's form.
  handle_type_ = src->handle_type_;
  transparent_mode_ = src->transparent_mode_;
  transparent_color_ = src->transparent_color_;
  alpha_format_ = src->alpha_format_;
  TGraphic::SetTransparent(src->Transparent());
  ChangeImage();
}

void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
  if (AWidth == width_ && AHeight == height_) return;
  // Passing the current table keeps the palettes equal, so NewImage copies indexed pixels as they
  // are instead of matching them to the default colours.
  NewImage(AWidth, AHeight, pixel_format_, ColorTable(), true);
  ChangeImage();
}

HBITMAP TBitmap::Handle() {
  HandleNeeded();
  return handle_;
}

// Takes ownership of Value. A DIB section is adopted as it is; a device bitmap or a 15-bit surface
// is copied into a new image and then deleted, so the caller must not use Value afterwards.
void TBitmap::SetHandle(HBITMAP Value) {
  if (Value == handle_) return;
  if (!Value) {
    NewImage(0, 0, pixel_format_, {}, false);
    ChangeImage();
    return;
  }
  TSurface* s = BitmapSurface(Value);
  // Checked before anything is freed, so a bad handle leaves the present image intact.
  if (!s) throw EInvalidGraphic("Invalid bitmap handle");
  FreeHandle();
  FreeMask();
  dormant_.clear();
  if (IsDIBSection(Value) && s->BitCount() != 15) {
    handle_ = Value;
    surface_ = s;
    width_ = s->Width();
    height_ = s->Height();
    // The probe is there only to let TDibImage::Format turn depth and 5-6-5 flag into a pixel
    // format, as the loaders do.
    TDibImage probe;
    probe.BitCount = s->BitCount();
    probe.Is565 = s->Is565();
    pixel_format_ = probe.Format();
    handle_type_ = bmDIB;
    colors_ = s->BitCount() <= 8 ? s->Palette() : std::vector<TRGBQuad>{};
  } else {
    // A device bitmap: its pixels go into a DIB section (1 bit stays monochrome).
    const bool mono = s->BitCount() == 1;
    NewImage(s->Width(), s->Height(), mono ? pf1bit : pfDevice, {}, false);
    if (surface_) {
      TColorMatcher m(surface_->Palette());
      std::vector<uint32_t> row(static_cast<size_t>(s->Width()));
      for (int32_t y = 0; y < s->Height(); ++y) {
        ReadRowColors(*s, y, row.data());
        WriteRowColors(*surface_, y, row.data(), &m);
      }
    }
    handle_type_ = mono ? bmDIB : bmDDB;
    // The surface s belongs to Value, so Value can go only after its rows have been copied.
    DeleteObject(Value);
  }
  ChangeImage();
}

// Hands the DIB section to the caller, who must delete it. The context is freed first so the
// handle is not still selected in the canvas's DC. The palette is saved to colors_ because the
// surface is no longer reachable from here.
HBITMAP TBitmap::ReleaseHandle() {
  HandleNeeded();
  FreeContext();
  HBITMAP h = handle_;
  if (surface_ && surface_->BitCount() <= 8) colors_ = surface_->Palette();
  handle_ = nullptr;
  surface_ = nullptr;
  dormant_.clear();
  blank_ = true;
  return h;
}

void TBitmap::SetHandleType(TBitmapHandleType Value) {
  if (Value == handle_type_) return;
  if (Value == bmDDB) {
    // Monochrome bitmaps keep pf1bit as device bitmaps too; others are converted to pfDevice.
    if (pixel_format_ != pf1bit) SetPixelFormat(pfDevice);
    handle_type_ = bmDDB;
  } else {
    handle_type_ = bmDIB;
    // Both formats are stored as 32 bits, so changing the label is enough and no pixels move.
    if (pixel_format_ == pfDevice) pixel_format_ = pf32bit;
  }
}

TPixelFormat TBitmap::PixelFormat() const { return pixel_format_; }

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  // pfCustom names no storage layout, so it cannot be asked for.
  if (Value == pfCustom) throw EInvalidGraphic("Invalid pixel format");
  if (Value != pixel_format_) {
    const int32_t oldBits = PixelFormatBits(pixel_format_), newBits = PixelFormatBits(Value);
    if (Empty()) {
      pixel_format_ = Value;
      // An empty bitmap has no pixels to convert: format and default colours are just noted for
      // the image to come.
      colors_ = newBits <= 8 ? DefaultColorTable(newBits) : std::vector<TRGBQuad>{};
    } else if (oldBits == 32 && newBits == 32) {
      pixel_format_ = Value;  // pfDevice and pf32bit share the storage
    } else {
      // With no colours given, an indexed target gets the default palette and each pixel is
      // matched to its nearest entry.
      NewImage(width_, height_, Value, {}, true);
    }
  }
  // Runs even if the format did not change, so the handle type always follows Value and the change
  // event fires on each successful call.
  handle_type_ = Value == pfDevice ? bmDDB : bmDIB;
  ChangeImage();
}

// Turning monochrome off gives a pfDevice image, but still with only the two colours that the
// conversion to 1 bit left.
void TBitmap::SetMonochrome(bool Value) {
  if (Value == Monochrome()) return;
  SetPixelFormat(Value ? pf1bit : pfDevice);
}

// The pointer leads straight into the surface, so it ends with the next call that replaces or
// frees the image, such as SetSize or Dormant. Writing through it raises no change event. Use
// ScanLineForRead to keep the cached mask.
void* TBitmap::ScanLine(int32_t Row) {
  void* row = const_cast<void*>(ScanLineForRead(Row));
  mask_valid_ = false;  // the caller may write
  return row;
}

const void* TBitmap::ScanLineForRead(int32_t Row) {
  if (Row < 0 || Row >= height_ || Empty()) throw EInvalidGraphicOperation("Scan line index out of range");
  return Surface()->Row(Row);
}

std::vector<TRGBQuad> TBitmap::ColorTable() {
  if (PixelFormatBits(pixel_format_) > 8) return {};
  // While a surface exists its palette is the true one; colors_ stands in when there is no handle.
  if (surface_) return surface_->Palette();
  return colors_;
}

void TBitmap::SetColorTable(std::span<const TRGBQuad> Colors) {
  const int32_t bpp = PixelFormatBits(pixel_format_);
  if (bpp > 8) return;
  // Pixels keep their indices, so a new table recolours the picture instead of matching it again.
  // Surplus entries are ignored, and the call has no effect above 8 bits.
  std::vector<TRGBQuad> t(Colors.begin(), Colors.begin() + std::min(Colors.size(), size_t{1} << bpp));
  if (palette_) DeleteObject(palette_);
  palette_ = nullptr;
  colors_ = t;
  if (surface_) {
    // The surface's palette is filled up to the full size so that every possible index has an
    // entry: 10 colours given at 8 bits become 256. colors_ keeps the shorter list.
    t.resize(size_t{1} << bpp);
    surface_->Palette() = t;
  }
  ChangeImage();
}

// Builds the palette from the colour table once and caches it. The bitmap still owns the result;
// ReleasePalette is the way to take it over. Formats without a colour table give null.
HPALETTE TBitmap::Palette() {
  if (palette_) return palette_;
  const std::vector<TRGBQuad> table = ColorTable();
  if (table.empty()) return nullptr;
  std::vector<uint8_t> buf(sizeof(LOGPALETTE) + table.size() * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
  // 0x300 is the version number that CreatePalette expects in a LOGPALETTE.
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(table.size());
  for (size_t i = 0; i < table.size(); ++i)
    lp->palPalEntry[i] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
  palette_ = CreatePalette(lp);
  return palette_;
}

void TBitmap::SetPalette(HPALETTE Value) {
  if (!Value || Value == palette_) return;
  const UINT n = GetPaletteEntries(Value, 0, 0, nullptr);
  std::vector<PALETTEENTRY> entries(n);
  if (n) GetPaletteEntries(Value, 0, n, entries.data());
  std::vector<TRGBQuad> table;
  for (const auto& e : entries) table.push_back({e.peBlue, e.peGreen, e.peRed, 0});
  SetColorTable(table);
  // SetColorTable has usually dropped the old palette already, but it returns early above 8 bits,
  // and a change handler may have caused a new one to be made. Value then belongs to the bitmap.
  if (palette_) DeleteObject(palette_);
  palette_ = Value;
}

HPALETTE TBitmap::ReleasePalette() {
  // Builds the palette if there is none yet. The caller must delete it, and the next Palette()
  // call makes a fresh one.
  HPALETTE p = Palette();
  palette_ = nullptr;
  return p;
}

// An explicitly set colour wins, then white for monochrome bitmaps, then the first pixel of the
// last row. In that last case the result changes with the picture. An empty bitmap gives clNone.
TColor TBitmap::TransparentColor() {
  if (transparent_color_ != clDefault) return ColorToRGB(transparent_color_);
  if (Monochrome()) return clWhite;
  TSurface* s = Surface();
  if (!s) return clNone;
  return static_cast<TColor>(s->GetPixel(0, height_ - 1) & 0x00FFFFFF);
}

void TBitmap::SetTransparentColor(TColor Value) {
  if (Value == transparent_color_) return;
  transparent_color_ = Value;
  if (Value != clDefault) transparent_mode_ = tmFixed;
  mask_valid_ = false;
  ChangeImage();
}

void TBitmap::SetTransparentMode(TTransparentMode Value) {
  if (Value == transparent_mode_) return;
  if (Value == tmAuto) {
    transparent_color_ = clDefault;
  } else if (transparent_color_ == clDefault) {
    // Going to a fixed colour freezes the one that is computed at this moment, so later drawing no
    // longer alters it.
    transparent_color_ = TransparentColor();
  }
  transparent_mode_ = Value;
  mask_valid_ = false;
  ChangeImage();
}

void TBitmap::SetAlphaFormat(TAlphaFormat Value) {
  if (Value == alpha_format_) return;
  const TAlphaFormat old = alpha_format_;
  alpha_format_ = Value;
  TSurface* s = PixelFormatBits(pixel_format_) == 32 ? Surface() : nullptr;
  // Pixels are converted only between straight and premultiplied alpha. If either side is
  // afIgnored, the fourth byte has no agreed meaning and only the setting changes.
  if (s && s->BitCount() == 32 && old != afIgnored && Value != afIgnored) {
    for (int32_t y = 0; y < s->Height(); ++y) {
      uint8_t* p = s->Row(y);
      for (int32_t x = 0; x < s->Width(); ++x, p += 4) {
        const uint32_t a = p[3];
        for (int c = 0; c < 3; ++c) {
          // With alpha 128, 200 premultiplies to 100, and 100 goes back to 25564 / 128 = 199, so a
          // round trip can lose a little.
          if (Value == afPremultiplied) p[c] = Mul255(p[c], a);
          else if (a) p[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (p[c] * 255u + a / 2) / a));
        }
      }
    }
  }
  ChangeImage();
}

// Builds a 1-bit bitmap with 1 where a pixel has the transparent colour, the polarity
// TransparentStretchBlt expects. It is cached until something clears mask_valid_, and the bitmap
// keeps ownership.
HBITMAP TBitmap::MaskHandle() {
  if (mask_ && mask_valid_) return mask_;
  if (mask_) DeleteObject(mask_);
  mask_ = nullptr;
  TSurface* s = Surface();
  if (!s) return nullptr;
  const uint32_t key = static_cast<uint32_t>(TransparentColor()) & 0x00FFFFFF;
  // A width of 17 needs (32 / 16) * 2 = 4 bytes per row. CreateBitmap expects this 2-byte
  // alignment, unlike DIB rows, which are aligned to 4.
  const int32_t rb = ((width_ + 15) / 16) * 2;  // device bitmap rows: 2-byte aligned
  std::vector<uint8_t> bits(static_cast<size_t>(rb) * height_, 0);
  std::vector<uint32_t> row(static_cast<size_t>(width_));
  for (int32_t y = 0; y < height_; ++y) {
    ReadRowColors(*s, y, row.data());
    for (int32_t x = 0; x < width_; ++x)
      if (row[x] == key) bits[static_cast<size_t>(rb) * y + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  mask_ = CreateBitmap(width_, height_, 1, 1, bits.data());
  mask_valid_ = mask_ != nullptr;
  return mask_;
}

HBITMAP TBitmap::ReleaseMaskHandle() {
  // The caller becomes the owner and must delete the mask; the next MaskHandle call builds
  // another.
  HBITMAP m = MaskHandle();
  mask_ = nullptr;
  mask_valid_ = false;
  return m;
}

// Turns the bitmap itself into a mask: white where the colour matches, black elsewhere. The result
// is built in a separate image because NewImage frees the surface being read.
void TBitmap::Mask(TColor ATransparentColor) {
  TSurface* s = Surface();
  if (!s) return;
  const uint32_t key = static_cast<uint32_t>(ColorToRGB(ATransparentColor)) & 0x00FFFFFF;
  TDibImage img;
  img.Width = width_;
  img.Height = height_;
  img.BitCount = 1;
  img.Colors = DefaultColorTable(1);
  img.Bits.assign(static_cast<size_t>(img.RowBytes()) * height_, 0);
  std::vector<uint32_t> row(static_cast<size_t>(width_));
  for (int32_t y = 0; y < height_; ++y) {
    ReadRowColors(*s, y, row.data());
    for (int32_t x = 0; x < width_; ++x)
      if (row[x] == key) img.Row(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  NewImage(width_, height_, pf1bit, img.Colors, false);
  for (int32_t y = 0; y < height_; ++y) std::memcpy(surface_->Row(y), img.Row(y), static_cast<size_t>(img.RowBytes()));
  handle_type_ = bmDIB;
  ChangeImage();
}

// Gives up the GDI handle but keeps a copy of the pixels and palette, from which HandleNeeded
// restores the picture. The copy must be taken before FreeHandle, which drops the surface.
void TBitmap::Dormant() {
  if (!handle_) return;
  TDibImage img = ImageFromSurface(*surface_);
  if (img.BitCount <= 8) colors_ = img.Colors;
  FreeHandle();
  dormant_ = std::move(img.Bits);
}

void TBitmap::FreeImage() {
  // Without a handle the saved bytes are the only copy of the picture, so they are kept.
  if (handle_) dormant_.clear();
}

// Looks only at the two signature bytes and puts the stream back where it was. A true result does
// not promise that decoding will succeed.
bool TBitmap::CanLoadFromStream(TStream* Stream) {
  if (!Stream) return false;
  const int64_t pos = Stream->Position();
  uint8_t sig[2] = {0, 0};
  const int32_t n = Stream->Read(sig, 2);
  Stream->SetPosition(pos);
  return n == 2 && sig[0] == 'B' && sig[1] == 'M';
}

namespace {

[[noreturn]] void InvalidBitmap() { throw EInvalidGraphic("Bitmap image is not valid"); }

// Reads from the present position to the end and reports where it began. Nothing left, or more
// than 2 GiB, gives an empty buffer, which LoadFromStream treats as an invalid bitmap.
std::vector<uint8_t> ReadRest(TStream* Stream, int64_t* start) {
  *start = Stream->Position();
  const int64_t n = Stream->Size() - *start;
  if (n <= 0 || n > (int64_t{1} << 31)) return {};
  std::vector<uint8_t> buf(static_cast<size_t>(n));
  Stream->ReadBuffer(buf.data(), n);
  return buf;
}

}  // namespace

void TBitmap::LoadFromStream(TStream* Stream) {
  if (!Stream) InvalidBitmap();
  int64_t start = 0;
  const std::vector<uint8_t> data = ReadRest(Stream, &start);
  TDibImage img;
  size_t used = 0;
  Progress(this, psStarting, 0, false, {}, "");
  if (data.empty() || !DecodeBMPFile(data.data(), data.size(), &img, &used)) {
    // On failure the stream returns to where it started, and since NewImage has not run yet the
    // old picture stays.
    Stream->SetPosition(start);
    InvalidBitmap();
  }
  // ReadRest consumed everything, so the position is moved back to just after the bitmap, letting
  // the caller read whatever follows it.
  Stream->SetPosition(start + static_cast<int64_t>(used));
  NewImage(img.Width, img.Height, img.Format(), img.Colors, false);
  for (int32_t y = 0; y < img.Height; ++y)
    std::memcpy(surface_->Row(y), img.Row(y), static_cast<size_t>(img.RowBytes()));
  handle_type_ = bmDIB;
  Progress(this, psEnding, 100, false, {}, "");
  ChangeImage();
}

void TBitmap::SaveToStream(TStream* Stream) {
  if (!Stream) return;
  TSurface* s = Surface();
  // An empty bitmap writes nothing at all, not even a header.
  if (!s) return;
  const std::vector<uint8_t> data = EncodeBMPFile(ImageFromSurface(*s));
  Stream->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}

void TBitmap::LoadFromResourceName(uintptr_t Instance, std::string_view ResName) {
  TResourceStream rs(Instance, ResName, RT_BITMAP);
  const auto* p = static_cast<const uint8_t*>(rs.Memory());
  const size_t n = static_cast<size_t>(rs.Size());
  TDibImage img;
  // Bitmap resources normally hold a DIB without the file header, but data starting with BM is
  // accepted as a complete file too.
  const bool ok = n >= 2 && p[0] == 'B' && p[1] == 'M' ? DecodeBMPFile(p, n, &img, nullptr)
                                                       : DecodePackedDIB(p, n, 0, &img, false, nullptr, nullptr);
  if (!ok) InvalidBitmap();
  NewImage(img.Width, img.Height, img.Format(), img.Colors, false);
  for (int32_t y = 0; y < img.Height; ++y)
    std::memcpy(surface_->Row(y), img.Row(y), static_cast<size_t>(img.RowBytes()));
  handle_type_ = bmDIB;
  ChangeImage();
}

// Chooses one of three ways: the transparent colour comes first, then the alpha channel, then a
// plain stretch with the canvas's copy mode. A transparent bitmap therefore ignores its alpha.
void TBitmap::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (!ACanvas || Empty()) return;
  HDC dst = ACanvas->Handle();
  TCanvas* own = Canvas();
  // The bitmap's canvas stays locked while its DC is the source, and the catch block unlocks it
  // when a drawing step throws.
  own->Lock();
  try {
    HDC src = own->Handle();
    const int32_t w = width_, h = height_;
    if (Transparent()) {
      HBITMAP m = MaskHandle();
      // The cached mask is only borrowed: it leaves this temporary DC at the end of the block and
      // remains the bitmap's.
      TSelectedBitmap mask(m);
      TransparentStretchBlt(dst, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), src, 0, 0, w, h, mask.dc, 0, 0);
    } else if (alpha_format_ != afIgnored && surface_ && surface_->BitCount() == 32) {
      BLENDFUNCTION bf;
      bf.AlphaFormat = AC_SRC_ALPHA;
      if (alpha_format_ == afPremultiplied) {
        AlphaBlend(dst, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), src, 0, 0, w, h, bf);
      } else {
        // AlphaBlend expects premultiplied colours, so straight alpha is multiplied into a
        // temporary copy and the bitmap's own pixels stay unchanged.
        TTempDIB pre(w, h);
        for (int32_t y = 0; y < h; ++y) {
          const uint8_t* p = surface_->Row(y);
          uint8_t* q = pre.s->Row(y);
          for (int32_t x = 0; x < w * 4; x += 4) {
            const uint32_t a = p[x + 3];
            q[x] = Mul255(p[x], a);
            q[x + 1] = Mul255(p[x + 1], a);
            q[x + 2] = Mul255(p[x + 2], a);
            q[x + 3] = static_cast<uint8_t>(a);
          }
        }
        AlphaBlend(dst, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), pre.dc, 0, 0, w, h, bf);
      }
    } else {
      // COLORONCOLOR drops surplus lines when shrinking instead of combining them. Monochrome
      // sources leave the target's mode as it is, and 0 then tells the code below that nothing
      // needs restoring.
      const int32_t oldMode = Monochrome() ? 0 : SetStretchBltMode(dst, COLORONCOLOR);
      StretchBlt(dst, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), src, 0, 0, w, h,
                 static_cast<DWORD>(ACanvas->CopyMode()));
      if (oldMode) SetStretchBltMode(dst, oldMode);
    }
  } catch (...) {
    own->Unlock();
    throw;
  }
  own->Unlock();
}

// Reads coverage directly from the pixels, so it needs no black and white drawings as the base
// method does.
void TBitmap::DrawTransparent(TCanvas* ACanvas, const TRect& Rect, uint8_t Opacity) {
  if (!ACanvas || Empty()) return;
  TSurface* s = Surface();
  const int32_t w = width_, h = height_;
  // A premultiplied 32-bit copy: the transparent colour (or the alpha channel) gives the alpha.
  TTempDIB pre(w, h);
  const bool keyed = Transparent();
  const uint32_t key = keyed ? static_cast<uint32_t>(TransparentColor()) & 0x00FFFFFF : 0;
  // A transparent colour takes precedence over the alpha channel. With neither, each pixel counts
  // as opaque, whatever its fourth byte holds.
  const bool alpha = !keyed && alpha_format_ != afIgnored && s->BitCount() == 32;
  std::vector<uint32_t> row(static_cast<size_t>(w));
  for (int32_t y = 0; y < h; ++y) {
    ReadRowColors(*s, y, row.data());
    const uint8_t* p = s->Row(y);
    uint8_t* q = pre.s->Row(y);
    for (int32_t x = 0; x < w; ++x, q += 4) {
      uint32_t a = 255;
      if (keyed) a = row[x] == key ? 0 : 255;
      else if (alpha) a = p[x * 4 + 3];
      const bool pre_mul = alpha && alpha_format_ == afPremultiplied;
      // Already premultiplied colours are taken as they are; multiplying again would darken them.
      // Keyed pixels get a = 0, which makes all four bytes 0.
      q[0] = pre_mul ? GetBValue(row[x]) : Mul255(GetBValue(row[x]), a);
      q[1] = pre_mul ? GetGValue(row[x]) : Mul255(GetGValue(row[x]), a);
      q[2] = pre_mul ? GetRValue(row[x]) : Mul255(GetRValue(row[x]), a);
      q[3] = static_cast<uint8_t>(a);
    }
  }
  BLENDFUNCTION bf;
  // Opacity is applied on top of each pixel's alpha: alpha 128 with Opacity 128 covers about a
  // quarter.
  bf.SourceConstantAlpha = Opacity;
  bf.AlphaFormat = AC_SRC_ALPHA;
  AlphaBlend(ACanvas->Handle(), Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), pre.dc, 0, 0, w, h, bf);
}
