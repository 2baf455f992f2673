/*
 * Supplies the drawing layer's user-interface helpers in independent groups: wheel options with
 * their property descriptions, a shared font, dialog backgrounds, text fitting, a turned cursor
 * and the shading around a rectangle. Both background painters first size the bitmap through
 * Prepare24 and then take their grey levels from GaussianRamp. Text is cut only at offsets found
 * by CharacterStarts, so a UTF-8 character is never split. RotatedCursor decodes a cursor resource
 * into two bit masks, sends each through TurnMask and builds a new cursor from the pair. The
 * global settings object is the state shared with the rest of the library: it keeps the default
 * font once made and supplies the Windows version code.
 */
#include "core/hypxutils_ui.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/hypxdefs.h"
#include "core/pxcanvas.h"  // shading
#include "core/pxsettings.h"

// ---------------------------------------------------------------------------------------------
// Option objects

PTypeInfo TypeInfo_TPXMouseWheelParamsAction() {
  // The names stand in the order of the enumerators in the header, so a change to one list needs
  // the same change in the other. Being static, the description outlives the call and its address
  // can be handed out.
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TPXMouseWheelParamsAction", {"pxmwNone", "pxmwVScroll", "pxmwZoom", "pxmwNavigate", "pxmwZoomView"});
  return &info;
}

PTypeInfo TypeInfo_TPXMouseWheelParamsVariation() {
  static const TTypeInfo info =
      TTypeInfo::Enumeration("TPXMouseWheelParamsVariation", {"pxmwAbsolute", "pxmwPercentage"});
  return &info;
}

PTypeInfo TypeInfo_TPXMouseWheelParamsZoomPosition() {
  static const TTypeInfo info =
      TTypeInfo::Enumeration("TPXMouseWheelParamsZoomPosition", {"pxmwCenter", "pxmwMouse"});
  return &info;
}

// The defaults given here repeat the member initialisers in the header and have to change together
// with them. Action has none because its starting value is a constructor argument and can differ
// from object to object.
PX_CLASS_INFO(TPXMouseWheelParams, TPersistent, [](TPropertyBuilder<TPXMouseWheelParams>& b) {
  b.Bool("InvertDirection", &TPXMouseWheelParams::InvertDirection, &TPXMouseWheelParams::SetInvertDirection)
      .Default(false);
  b.Enum("Action", TypeInfo_TPXMouseWheelParamsAction(), &TPXMouseWheelParams::Action,
         &TPXMouseWheelParams::SetAction);
  b.Enum("Variation", TypeInfo_TPXMouseWheelParamsVariation(), &TPXMouseWheelParams::Variation,
         &TPXMouseWheelParams::SetVariation)
      .Default(pxmwPercentage);
  b.Int("Value", &TPXMouseWheelParams::Value, &TPXMouseWheelParams::SetValue).Default(8);
  b.Enum("ZoomPosition", TypeInfo_TPXMouseWheelParamsZoomPosition(), &TPXMouseWheelParams::ZoomPosition,
         &TPXMouseWheelParams::SetZoomPosition)
      .Default(pxmwCenter);
})

void TPXMouseWheelParams::Assign(TPersistent* Source) {
  // The cast gives null for a null Source as well as for an object of another class, so both end
  // in the inherited Assign.
  if (auto* s = dynamic_cast<TPXMouseWheelParams*>(Source)) {
    invert_direction_ = s->invert_direction_;
    action_ = s->action_;
    variation_ = s->variation_;
    value_ = s->value_;
    zoom_position_ = s->zoom_position_;
    return;
  }
  TPersistent::Assign(Source);
}

// ---------------------------------------------------------------------------------------------
// Default font and dialog backgrounds

TFont* GetDefaultUIFont() {
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  // The font is completed in a local and moved into the settings last, so an exception on the way
  // leaves the field empty and the next call starts again. The settings keep ownership; callers
  // get a plain pointer they must not free.
  if (!s->FDefaultFont) {
    auto font = std::make_unique<TFont>();
    LOGFONT icon;
    if (GetIconTitleLogFont(&icon)) {
      font->SetHeight(icon.lfHeight);
      font->SetCharset(icon.lfCharSet);
      font->SetName(icon.lfFaceName);
      // The low two bits hold the pitch and the higher bits the font family, which has to be
      // masked off before comparing.
      const uint8_t pitch = icon.lfPitchAndFamily & 3;
      font->SetPitch(pitch == FIXED_PITCH ? fpFixed : pitch == VARIABLE_PITCH ? fpVariable : fpDefault);
    } else {
      font->SetHeight(-12);
      font->SetCharset(DEFAULT_CHARSET);
      font->SetName("Segoe UI");
    }
    font->SetStyle(TFontStyles());
    s->FDefaultFont = std::move(font);
  }
  return s->FDefaultFont.get();
}

void GaussianRamp(int32_t N, double Low, double High, double Sigma, std::vector<double>& Values) {
  Values.assign(static_cast<size_t>(std::max(N, 0)), 0.0);
  if (N <= 0) return;
  double top = 0;
  for (int32_t i = 0; i < N; ++i) {
    // u runs from -1 up to, but not including, 1. For even N it hits 0 at i = N/2; for N = 3 it
    // takes -1, -1/3 and 1/3 and misses the centre.
    const double u = 2.0 * i / N - 1;
    Values[i] = std::exp(-0.5 * Sigma * Sigma * u * u);
    top = std::max(top, Values[i]);
  }
  // Dividing by the largest sample makes the peak exactly High even when no sample falls on the
  // centre. Low is only approached: the first value stays above it by (High - Low) exp(-Sigma^2 /
  // 2) / top.
  for (double& v : Values) v = Low + (High - Low) * v / top;
}

namespace {

// The bitmap as Width x Height at 24 bits; False when it cannot hold a pixel.
bool Prepare24(TBitmap* Bitmap, int32_t Width, int32_t Height) {
  // The bitmap is resized even when the answer is False, so a zero or negative size leaves it with
  // that side at 0 instead of its old picture.
  if (!Bitmap) return false;
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetSize(std::max(Width, 0), std::max(Height, 0));
  return Width > 0 && Height > 0;
}

}  // namespace

void PaintStripedBackground(TBitmap* Bitmap, int32_t Width, int32_t Height) {
  if (!Prepare24(Bitmap, Width, Height)) return;
  std::vector<double> values;
  GaussianRamp(4, 130, 255, 0.5, values);
  for (int32_t y = 0; y < Height; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
    // One memset can fill the row because a grey pixel has three equal bytes.
    std::memset(row, static_cast<int>(Trunc(values[y % 4])), static_cast<size_t>(Width) * 3);
  }
}

void PaintNoiseGradientBackground(TBitmap* Bitmap, int32_t Width, int32_t Height) {
  if (!Prepare24(Bitmap, Width, Height)) return;
  std::vector<double> values;
  GaussianRamp(Width, 160, 208, 3, values);
  int32_t offset = 0, counter = 0;
  for (int32_t y = 0; y < Height; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
    for (int32_t x = 0; x < Width; ++x) {
      // The ramp peaks at 208 and the offset at 10, so the sum reaches at most 218 and the limit
      // of 255 matters only if those numbers are raised.
      const auto v = static_cast<uint8_t>(std::min<int64_t>(Trunc(values[x]) + offset, 255));
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
      // The limit is drawn anew for each pixel, so an offset lasts at least 101 pixels and at most
      // Width + 100. The counter is not reset at the end of a row, so a run can continue on the
      // next one.
      if (++counter > Random(Width) + 100) {
        offset = Random(11);
        counter = 0;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Text

int32_t TextWidthW(TCanvas* Canvas, std::string_view Text) { return Canvas ? Canvas->TextWidth(Text) : 0; }

int32_t TextHeightW(TCanvas* Canvas, std::string_view Text) { return Canvas ? Canvas->TextHeight(Text) : 0; }

namespace {

// Byte offsets of the characters of a UTF-8 text, and its length as the last entry.
std::vector<size_t> CharacterStarts(std::string_view Text) {
  // Bytes of the form 10xxxxxx continue a character and are skipped. A two-byte character alone
  // gives {0, 2} and an empty text {0}, so the character count is the size less one.
  std::vector<size_t> starts;
  for (size_t i = 0; i < Text.size(); ++i)
    if ((static_cast<uint8_t>(Text[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(Text.size());
  return starts;
}

}  // namespace

std::string TruncateTextToWidth(std::string_view Text, int32_t Side, TCanvas* Canvas, int32_t MaxWidth) {
  std::string result(Text);
  if (!Canvas) return result;
  const std::vector<size_t> starts = CharacterStarts(Text);
  const int32_t length = static_cast<int32_t>(starts.size()) - 1;
  auto characters = [](const std::string& s) { return static_cast<int32_t>(CharacterStarts(s).size()) - 1; };
  // Each candidate is cut from Text, not from the previous result, so ellipses do not pile up.
  // When no shorter candidate is left the loop ends with the last result, which may still be wider
  // than MaxWidth.
  for (int32_t k = 1; Canvas->TextWidth(result) > MaxWidth && characters(result) >= 2; ++k) {
    std::string candidate;
    if (Side == 0) {
      // The first try already drops two characters: six characters give four and the ellipsis. A
      // text of two characters leaves nothing to keep and is returned whole.
      const int32_t keep = length - k - 1;
      if (keep <= 0) break;
      candidate = TrimRight(Text.substr(0, starts[keep]));
    } else {
      if (k >= length) break;
      candidate = TrimLeft(Text.substr(starts[k]));
    }
    if (candidate.empty()) break;
    result = Side == 0 ? candidate + "..." : "..." + candidate;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Cursor

namespace {

// Assembling single bytes works at any alignment. The top byte is widened first, since shifting it
// by 24 as an int could run into the sign bit.
uint32_t ReadLE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t ReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A 1-bit mask of Width x Height (rows top-down, Stride bytes each) turned by Angle about
// (CX, CY); destination pixels whose source lies outside take Outside.
std::vector<uint8_t> TurnMask(const std::vector<uint8_t>& Mask, int32_t Width, int32_t Height, int32_t Stride,
                              double Angle, int32_t CX, int32_t CY, bool Outside) {
  std::vector<uint8_t> out(Mask.size(), 0);
  const double a = Angle * std::numbers::pi / 180;
  const double c = std::cos(a), s = std::sin(a);
  for (int32_t y = 0; y < Height; ++y) {
    for (int32_t x = 0; x < Width; ++x) {
      const double dx = x - CX, dy = y - CY;
      // Walks the destination and turns each pixel back to its source, so the result has no holes.
      // With Angle 90, the pixel just below the centre reads the one just right of it, which is a
      // clockwise turn. Angle 0 skips the arithmetic and copies exactly.
      const int64_t sx = Angle == 0 ? x : Round(c * dx + s * dy + CX);
      const int64_t sy = Angle == 0 ? y : Round(c * dy - s * dx + CY);
      bool bit = Outside;
      if (sx >= 0 && sx < Width && sy >= 0 && sy < Height)
        bit = (Mask[static_cast<size_t>(sy * Stride + sx / 8)] >> (7 - sx % 8)) & 1;
      // The leftmost pixel is the highest bit of its byte: x = 10 is mask 0x20 in byte 1.
      if (bit) out[static_cast<size_t>(y * Stride + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return out;
}

}  // namespace

HCURSOR RotatedCursor(std::string_view ResourceName, double Angle) {
  const TResourceEntry* res = FindResourceData(ResourceName, RT_CURSOR);
  if (!res || res->Size == 0) return nullptr;
  uint16_t type = 0;
  std::vector<TIconDirEntry> entries;
  if (!ParseIconDirectory(res->Data, res->Size, &type, &entries) || type != 2 || entries.empty()) return nullptr;
  const TIconDirEntry& entry = entries[0];
  const uint8_t* dib = res->Data + entry.ImageOffset;
  const size_t size = entry.BytesInRes;
  // The fields read below lie within the first 40 bytes, so this check has to come before them.
  if (size < 40) return nullptr;
  const uint32_t headerSize = ReadLE32(dib);
  const auto width = static_cast<int32_t>(ReadLE32(dib + 4));
  const auto fullHeight = static_cast<int32_t>(ReadLE32(dib + 8));
  if (headerSize < 40 || ReadLE16(dib + 14) != 1) return nullptr;  // 1 bit per pixel only
  if (width <= 0 || width > 256 || fullHeight <= 0 || fullHeight > 512 || fullHeight % 2 != 0) return nullptr;
  // The stored height counts the XOR and AND masks together: 64 means a cursor 32 pixels high.
  const int32_t height = fullHeight / 2;
  const int32_t dibStride = (width + 31) / 32 * 4;
  const size_t bits = size_t{headerSize} + 8;  // the header and its 2-entry colour table
  // For 32 x 32 with a 40-byte header this is 48 + 2 * 32 * 4 = 304 bytes; a shorter resource is
  // refused before any row is read.
  if (bits + 2 * static_cast<size_t>(height) * dibStride > size) return nullptr;

  // Both masks top-down with rows padded to 2 bytes, as monochrome bitmaps take them.
  const int32_t stride = (width + 15) / 16 * 2;
  std::vector<uint8_t> xorMask(static_cast<size_t>(height) * stride), andMask(xorMask.size());
  const size_t rowBytes = static_cast<size_t>((width + 7) / 8);
  for (int32_t y = 0; y < height; ++y) {
    // Rows are stored bottom-up, so they are read from the last to the first. The AND mask follows
    // the whole XOR mask, hence its row lies height * dibStride bytes further on.
    const uint8_t* xorRow = dib + bits + static_cast<size_t>(height - 1 - y) * dibStride;
    std::memcpy(&xorMask[static_cast<size_t>(y) * stride], xorRow, rowBytes);
    std::memcpy(&andMask[static_cast<size_t>(y) * stride], xorRow + static_cast<size_t>(height) * dibStride, rowBytes);
  }
  // In a cursor directory these two entry fields carry the hot spot, not planes and bit depth.
  const auto hx = entry.Planes, hy = entry.BitCount;
  // An AND bit of 1 with an XOR bit of 0 leaves the screen unchanged, hence the opposite outside
  // values. Without a colour bitmap the mask is double height, AND half first, so the XOR rows are
  // appended after it.
  std::vector<uint8_t> masks = TurnMask(andMask, width, height, stride, Angle, hx, hy, true);
  const std::vector<uint8_t> turnedXor = TurnMask(xorMask, width, height, stride, Angle, hx, hy, false);
  masks.insert(masks.end(), turnedXor.begin(), turnedXor.end());

  ICONINFO info;
  info.fIcon = 0;
  info.xHotspot = static_cast<DWORD>(hx);
  info.yHotspot = static_cast<DWORD>(hy);
  info.hbmMask = CreateBitmap(width, 2 * height, 1, 1, masks.data());
  info.hbmColor = nullptr;
  if (!info.hbmMask) return nullptr;
  HCURSOR cursor = CreateIconIndirect(&info);
  // Deleted whether or not the cursor could be made, so the failing path keeps no bitmap either.
  DeleteObject(info.hbmMask);
  return cursor;
}

// ---------------------------------------------------------------------------------------------
// Desktop

bool IsRemoteSession() { return false; }

bool IsWindowsVistaOrLater() {
  const uint8_t v = GlobalSettingsInstance()->FWindowsVersion;
  return v >= 7 && v <= 11;
}

// [shading through the antialiased canvas]

void ShadeOutsideRect(TCanvas* Canvas, int32_t AreaLeft, int32_t AreaTop, int32_t AreaWidth, int32_t AreaHeight,
                      int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (!Canvas || Left >= Right || Top >= Bottom) return;
  // One more than the area's end, to make up for the row the fill leaves out.
  const int32_t b = AreaTop + AreaHeight + 1;
  TPXCanvas c(Canvas, false, true);
  c.Brush()->SetColor(clBlack);
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetTransparency(150);
  // The antialiased fill leaves out the last column and row of each rectangle.
  c.FillRect(TRect{AreaLeft, AreaTop, Left + 2, b});
  // For an area of 100 x 80 at (0, 0) and the rectangle 20, 10, 60, 50, the left strip covers
  // columns 0 to 20 and this one 60 to 99. The other two fill columns 21 to 59, in rows 0 to 10
  // and 51 to 79. An overlap would show as a darker band, because the brush is partly transparent.
  c.FillRect(TRect{Right, AreaTop, AreaLeft + AreaWidth + 1, b});
  c.FillRect(TRect{Left + 1, AreaTop, Right + 1, Top + 2});
  c.FillRect(TRect{Left + 1, Bottom + 1, Right + 1, b});
}
// [end of shading]
