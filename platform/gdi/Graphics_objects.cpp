// Fonts, pens and brushes, their published properties, and the small conversions they share.
#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "platform/gdi/Graphics.h"
#include "platform/gdi/Graphics_internal.h"
#include "platform/gdi/WinGdi_text.h"

// ---------------------------------------------------------------------------------------------
// Type descriptions

PTypeInfo TypeInfo_TFontStyle() {
  // Built once, on the first call, so each call returns the same pointer. The names stand for
  // ordinals by their position, so a name put in the middle would shift those after it.
  static const TTypeInfo info =
      TTypeInfo::Enumeration("TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
  return &info;
}
PTypeInfo TypeInfo_TFontStyles() {
  static const TTypeInfo info = TTypeInfo::Set("TFontStyles", TypeInfo_TFontStyle());
  return &info;
}
PTypeInfo TypeInfo_TFontPitch() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TFontPitch", {"fpDefault", "fpVariable", "fpFixed"});
  return &info;
}
PTypeInfo TypeInfo_TFontQuality() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TFontQuality", {"fqDefault", "fqDraft", "fqProof", "fqNonAntialiased", "fqAntialiased", "fqClearType",
                       "fqClearTypeNatural"});
  return &info;
}
PTypeInfo TypeInfo_TFontCharset() {
  static const TTypeInfo info = TTypeInfo::Ordinal(tkInteger, "TFontCharset", 0, 255);
  return &info;
}
PTypeInfo TypeInfo_TFontName() {
  static const TTypeInfo info = TTypeInfo::String("TFontName");
  return &info;
}
PTypeInfo TypeInfo_TPenStyle() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TPenStyle", {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame",
                    "psUserStyle", "psAlternate"});
  return &info;
}
PTypeInfo TypeInfo_TPenMode() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TPenMode", {"pmBlack", "pmWhite", "pmNop", "pmNot", "pmCopy", "pmNotCopy", "pmMergePenNot",
                   "pmMaskPenNot", "pmMergeNotPen", "pmMaskNotPen", "pmMerge", "pmNotMerge", "pmMask",
                   "pmNotMask", "pmXor", "pmNotXor"});
  return &info;
}
PTypeInfo TypeInfo_TBrushStyle() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TBrushStyle", {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal", "bsBDiagonal",
                      "bsCross", "bsDiagCross"});
  return &info;
}

// ---------------------------------------------------------------------------------------------
// Conversions

int32_t PenModeToROP2(TPenMode Mode) {
  // One raster operation for each pen mode, in the order of TPenMode: mode 4, pmCopy, finds
  // R2_COPYPEN.
  static constexpr int32_t kModes[] = {R2_BLACK,       R2_WHITE,       R2_NOP,        R2_NOT,
                                       R2_COPYPEN,     R2_NOTCOPYPEN,  R2_MERGEPENNOT, R2_MASKPENNOT,
                                       R2_MERGENOTPEN, R2_MASKNOTPEN,  R2_MERGEPEN,   R2_NOTMERGEPEN,
                                       R2_MASKPEN,     R2_NOTMASKPEN,  R2_XORPEN,     R2_NOTXORPEN};
  const auto i = static_cast<size_t>(Mode);
  return i < std::size(kModes) ? kModes[i] : R2_COPYPEN;
}

// Tests each table index as a set member and ORs in its flag. Members 2, 14 and 16 give DT_CENTER
// 0x01, DT_SINGLELINE 0x20 and DT_VCENTER 0x04, together 0x25. DT_TOP and DT_LEFT are zero in
// Win32, so those members add nothing.
UINT TextFormatToFlags(TTextFormat Format) {
  static constexpr UINT kFlags[] = {
      DT_BOTTOM,        DT_CALCRECT,    DT_CENTER,      DT_EDITCONTROL,     DT_END_ELLIPSIS,
      DT_PATH_ELLIPSIS, DT_EXPANDTABS,  DT_EXTERNALLEADING, DT_LEFT,        DT_MODIFYSTRING,
      DT_NOCLIP,        DT_NOPREFIX,    DT_RIGHT,       DT_RTLREADING,      DT_SINGLELINE,
      DT_TOP,           DT_VCENTER,     DT_WORDBREAK,   DT_HIDEPREFIX,      DT_NOFULLWIDTHCHARBREAK,
      DT_PREFIXONLY,    DT_TABSTOP,     DT_WORD_ELLIPSIS, 0 /* tfComposited: no themes here */};
  UINT flags = 0;
  for (size_t i = 0; i < std::size(kFlags); ++i)
    if (Format.Contains(static_cast<TTextFormats>(i))) flags |= kFlags[i];
  return flags;
}

// Computes a * b / c in 64 bits, rounded to the nearest whole number with halves away from zero. A
// zero c or a result outside 32 bits gives -1, which a caller cannot tell from a real -1.
int32_t GraphicsMulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t p = static_cast<int64_t>(a) * b;
  // Widened before the sign change, because INT32_MIN has no positive counterpart in 32 bits.
  const int64_t half = (c < 0 ? -static_cast<int64_t>(c) : c) / 2;
  int64_t q;
  // Division truncates toward zero, so half of c is first added in the direction of the result's
  // sign. For -13 * 72 / 96 that is (-936 - 48) / 96 = -10, where plain division would give -9.
  if ((p < 0) != (c < 0)) q = (p - ((c < 0) ? -half : half)) / c;
  else q = (p + ((c < 0) ? -half : half)) / c;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int32_t>(q);
}

int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator) {
  return GraphicsMulDiv(Number, Numerator, Denominator);
}

// ---------------------------------------------------------------------------------------------
// TGraphicsObject

PX_CLASS_INFO(TGraphicsObject, TPersistent)

namespace {

// The handles of plain pens and brushes, shared by the objects that ask for the same one (as the
// class library's resource manager shares them): a canvas whose colours change back and forth
// selects kept handles instead of making and deleting one at every change. A handle no object
// uses any more is kept for later, up to kUnused of them; the longest unused goes first.
std::atomic<bool> g_shared_handles_gone{false};  // set when the list went at exit

// by_key_ owns the entries and by_handle_ points into its nodes, so an object that knows just its
// handle can give it back. Whenever the lock is free, an entry is linked after unused_ exactly
// when its Users is zero, and unused_count_ is the length of that list.
class TSharedHandles {
 public:
  using TKey = std::array<int64_t, 4>;
  TSharedHandles() = default;
  TSharedHandles(const TSharedHandles&) = delete;
  TSharedHandles& operator=(const TSharedHandles&) = delete;
  // Objects destroyed later at exit keep their handles to the end.
  ~TSharedHandles() { g_shared_handles_gone = true; }

  // Hands out the kept handle for Key and counts one more user, which a later Release must
  // balance. Make runs under the lock, so it must not come back to this list: std::mutex is not
  // recursive. A failed Make is not recorded, and the next request tries again.
  HGDIOBJ Acquire(const TKey& Key, const std::function<HGDIOBJ()>& Make) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = by_key_.find(Key);
    if (it == by_key_.end()) {
      HGDIOBJ h = Make();
      if (!h) return nullptr;
      it = by_key_.try_emplace(Key, h).first;
      it->second.Key = &it->first;
      by_handle_[h] = &it->second;
    }
    Entry& e = it->second;
    // A new entry also has zero users but is in no list; without the InUnused test Unlink would
    // take one too many from unused_count_, which would wrap round from zero.
    if (e.Users++ == 0 && e.InUnused) Unlink(e);
    return e.Handle;
  }

  // False when the handle is not a shared one.
  bool Release(HGDIOBJ Handle) {
    HGDIOBJ doomed = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto h = by_handle_.find(Handle);
      if (h == by_handle_.end()) return false;
      Entry& e = *h->second;
      if (e.Users > 0 && --e.Users == 0) {
        PushNewest(e);
        // The entry just added may make 513; then the one unused longest leaves and the count is
        // back at 512.
        if (unused_count_ > kUnused) {
          Entry& oldest = static_cast<Entry&>(*unused_.Next);
          Unlink(oldest);
          doomed = oldest.Handle;
          const TKey key = *oldest.Key;  // a copy: the node holding it goes
          // Gone from the map before the handle is deleted, because GDI may give the same handle
          // value to the next object it creates.
          by_handle_.erase(doomed);
          by_key_.erase(key);
        }
      }
    }
    // A handle still selected somewhere is refused by DeleteObject and lives on there.
    if (doomed) DeleteObject(doomed);
    return true;
  }

 private:
  // Room for the pens and brushes of a few hundred objects of their own colours, drawn again at
  // every repaint (fewer made them all anew each time).
  static constexpr size_t kUnused = 512;
  // A link of a circular list. Pointing at itself it is an empty head or an entry outside the
  // list, so neighbours are joined without tests for null. An Entry must be built in place, since
  // a copy would point at the original.
  struct TLink {
    TLink* Prev = this;
    TLink* Next = this;
  };
  // Unused entries are linked oldest first after unused_, newest last.
  struct Entry : TLink {
    explicit Entry(HGDIOBJ h) : Handle(h) {}
    HGDIOBJ Handle;
    int32_t Users = 0;
    bool InUnused = false;
    const TKey* Key = nullptr;  // its key in by_key_ (nodes do not move)
  };
  struct TKeyHash {
    size_t operator()(const TKey& k) const noexcept {
      uint64_t h = static_cast<uint64_t>(k[0]);
      for (size_t i = 1; i < k.size(); ++i) h = (h ^ static_cast<uint64_t>(k[i])) * 0x9E3779B97F4A7C15ull;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
  void Unlink(Entry& e) {
    e.Prev->Next = e.Next;
    e.Next->Prev = e.Prev;
    e.Prev = e.Next = &e;
    e.InUnused = false;
    --unused_count_;
  }
  void PushNewest(Entry& e) {
    e.Prev = unused_.Prev;
    e.Next = &unused_;
    unused_.Prev->Next = &e;
    unused_.Prev = &e;
    e.InUnused = true;
    ++unused_count_;
  }
  std::mutex lock_;
  std::unordered_map<TKey, Entry, TKeyHash> by_key_;
  std::unordered_map<HGDIOBJ, Entry*> by_handle_;
  TLink unused_;
  size_t unused_count_ = 0;
};

TSharedHandles& SharedHandles() {
  static TSharedHandles handles;
  return handles;
}

// The handle made from Key (made by Make when no object holds one for it), shared with the other
// pens or brushes of the same Key.
HGDIOBJ SharedHandle(const std::array<int64_t, 4>& Key, const std::function<HGDIOBJ()>& Make) {
  // After the list's destructor has run its maps must not be touched, so each call makes a handle
  // of its own.
  if (g_shared_handles_gone) return Make();
  return SharedHandles().Acquire(Key, Make);
}

// An object's handle goes: a shared one back to the list, its own deleted.
void DropHandle(HGDIOBJ Handle) {
  // The flag is tested first, so Release is not called on a destroyed list. Fonts, patterned
  // brushes and the two ExtCreatePen styles do not come from the list, so Release answers false
  // for them and they are deleted here.
  if (g_shared_handles_gone || !SharedHandles().Release(Handle)) DeleteObject(Handle);
}

}  // namespace

TGraphicsObject::~TGraphicsObject() {
  if (handle_) DropHandle(handle_);
}

void TGraphicsObject::Changed() {
  if (on_change_) on_change_(this);
}

// Drops the handle after a property that is part of it has changed; Handle makes the next one on
// demand. handle_ is cleared before Changed, so a handler that asks for the handle gets one with
// the new settings. The old one goes last, so it still exists while the handler runs.
void TGraphicsObject::HandleChanged() {
  HGDIOBJ old = handle_;
  handle_ = nullptr;
  Changed();
  if (old) DropHandle(old);
}

// ---------------------------------------------------------------------------------------------
// TFont

PX_CLASS_INFO(TFont, TGraphicsObject, [](TPropertyBuilder<TFont>& b) {
  b.Int("Charset", &TFont::Charset, &TFont::SetCharset, TypeInfo_TFontCharset());
  b.Int("Color", &TFont::Color, &TFont::SetColor, TypeInfo_TColor());
  b.Int("Height", &TFont::Height, &TFont::SetHeight);
  b.Str("Name", &TFont::Name, &TFont::SetName);
  b.Int("Orientation", &TFont::Orientation, &TFont::SetOrientation).Default(0);
  b.Enum("Pitch", TypeInfo_TFontPitch(), &TFont::Pitch, &TFont::SetPitch).Default(fpDefault);
  // Not stored, because it is Height converted with the resolution, and SetSize writes Height.
  b.Int("Size", &TFont::Size, &TFont::SetSize).Stored(false);
  b.Set("Style", TypeInfo_TFontStyles(), &TFont::Style, &TFont::SetStyle);
  b.Enum("Quality", TypeInfo_TFontQuality(), &TFont::Quality, &TFont::SetQuality).Default(fqDefault);
})

TFont::TFont() = default;

void TFont::Assign(TPersistent* Source) {
  // pixels_per_inch_ is not copied, so the target stays at its own resolution. A source at 96 with
  // height -13 has size 10; a target at 144 gets -(10 * 144 / 72) = -20.
  if (auto* f = dynamic_cast<TFont*>(Source)) {
    if (f == this) return;
    name_ = f->name_;
    style_ = f->style_;
    charset_ = f->charset_;
    pitch_ = f->pitch_;
    quality_ = f->quality_;
    orientation_ = f->orientation_;
    color_ = f->color_;
    // Another resolution keeps the point size.
    height_ = pixels_per_inch_ == f->pixels_per_inch_ ? f->height_
                                                      : -GraphicsMulDiv(f->Size(), pixels_per_inch_, 72);
    HandleChanged();
    return;
  }
  TGraphicsObject::Assign(Source);
}

LOGFONT TFont::LogFont() const {
  LOGFONT lf;
  lf.lfHeight = height_;
  lf.lfWidth = 0;
  lf.lfEscapement = orientation_;
  lf.lfOrientation = orientation_;
  lf.lfWeight = style_.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = style_.Contains(fsItalic) ? 1 : 0;
  lf.lfUnderline = style_.Contains(fsUnderline) ? 1 : 0;
  lf.lfStrikeOut = style_.Contains(fsStrikeOut) ? 1 : 0;
  lf.lfCharSet = charset_;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  // The plain cast relies on TFontQuality having the order of the GDI quality values, from 0 for
  // default to 6 for natural ClearType.
  lf.lfQuality = static_cast<BYTE>(quality_);
  lf.lfPitchAndFamily = pitch_ == fpVariable ? VARIABLE_PITCH : pitch_ == fpFixed ? FIXED_PITCH : DEFAULT_PITCH;
  // Face names are cut at a character boundary to fit the field.
  const std::string face = SameText(name_, "Default") ? std::string("Tahoma") : name_;
  // One byte is left for the closing zero. When the name is cut, face[n] is the first byte left
  // out; a byte of the form 10xxxxxx continues a UTF-8 character, so n steps back to its lead byte
  // and the character is dropped whole.
  size_t n = std::min(face.size(), sizeof(lf.lfFaceName) - 1);
  while (n > 0 && n < face.size() && (static_cast<uint8_t>(face[n]) & 0xC0) == 0x80) --n;
  std::memcpy(lf.lfFaceName, face.data(), n);
  lf.lfFaceName[n] = 0;
  return lf;
}

HFONT TFont::Handle() {
  if (!handle_) {
    const LOGFONT lf = LogFont();
    handle_ = CreateFontIndirect(lf);
  }
  return static_cast<HFONT>(handle_);
}

// Takes over an existing font: the fields are read back from it and it becomes this object's
// handle, to be deleted with it. A null handle, or one that does not yield a whole LOGFONT, leaves
// the font as it was. The colour stays, as a LOGFONT has none.
void TFont::SetHandle(HFONT Value) {
  LOGFONT lf;
  if (!Value || GetObject(Value, sizeof lf, &lf) != static_cast<int32_t>(sizeof lf)) return;
  name_ = lf.lfFaceName;
  height_ = lf.lfHeight;
  TFontStyles s;
  if (lf.lfWeight >= FW_SEMIBOLD) s += fsBold;
  if (lf.lfItalic) s += fsItalic;
  if (lf.lfUnderline) s += fsUnderline;
  if (lf.lfStrikeOut) s += fsStrikeOut;
  style_ = s;
  charset_ = lf.lfCharSet;
  const BYTE pitch = lf.lfPitchAndFamily & 0x03;
  pitch_ = pitch == VARIABLE_PITCH ? fpVariable : pitch == FIXED_PITCH ? fpFixed : fpDefault;
  quality_ = lf.lfQuality <= CLEARTYPE_NATURAL_QUALITY ? static_cast<TFontQuality>(lf.lfQuality) : fqDefault;
  orientation_ = lf.lfEscapement;
  // Comes before the assignment because it clears handle_ and drops what was there; the other way
  // round Value itself would go.
  HandleChanged();
  handle_ = Value;
}

void TFont::SetName(const std::string& Value) {
  if (Value.empty() || Value == name_) return;
  name_ = Value;
  HandleChanged();
}

void TFont::SetHeight(int32_t Value) {
  if (Value == height_) return;
  height_ = Value;
  HandleChanged();
}

// Points are 1/72 inch. A height of -13 at 96 pixels per inch gives 13 * 72 / 96 = 9.75, rounded
// to 10; a positive height gives a negative size.
int32_t TFont::Size() const { return -GraphicsMulDiv(height_, 72, pixels_per_inch_); }

void TFont::SetSize(int32_t Value) { SetHeight(-GraphicsMulDiv(Value, pixels_per_inch_, 72)); }

void TFont::SetStyle(TFontStyles Value) {
  if (Value == style_) return;
  style_ = Value;
  HandleChanged();
}

void TFont::SetCharset(TFontCharset Value) {
  if (Value == charset_) return;
  charset_ = Value;
  HandleChanged();
}

void TFont::SetPitch(TFontPitch Value) {
  if (Value == pitch_) return;
  pitch_ = Value;
  HandleChanged();
}

void TFont::SetColor(TColor Value) {
  if (Value == color_) return;
  color_ = Value;  // not part of the GDI font: the canvas sets the text colour
  Changed();
}

void TFont::SetQuality(TFontQuality Value) {
  if (Value == quality_) return;
  quality_ = Value;
  HandleChanged();
}

void TFont::SetOrientation(int32_t Value) {
  if (Value == orientation_) return;
  orientation_ = Value;
  HandleChanged();
}

void TFont::SetPixelsPerInch(int32_t Value) {
  // Zero or less is ignored, as Size divides by it. The height stays and no change is reported, so
  // the same height now means another point size.
  if (Value > 0) pixels_per_inch_ = Value;
}

// ---------------------------------------------------------------------------------------------
// TPen

PX_CLASS_INFO(TPen, TGraphicsObject, [](TPropertyBuilder<TPen>& b) {
  b.Int("Color", &TPen::Color, &TPen::SetColor, TypeInfo_TColor()).Default(clBlack);
  b.Enum("Mode", TypeInfo_TPenMode(), &TPen::Mode, &TPen::SetMode).Default(pmCopy);
  b.Enum("Style", TypeInfo_TPenStyle(), &TPen::Style, &TPen::SetStyle).Default(psSolid);
  b.Int("Width", &TPen::Width, &TPen::SetWidth).Default(1);
})

void TPen::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TPen*>(Source)) {
    if (p == this) return;
    color_ = p->color_;
    width_ = p->width_;
    style_ = p->style_;
    mode_ = p->mode_;
    HandleChanged();
    return;
  }
  TGraphicsObject::Assign(Source);
}

HPEN TPen::Handle() {
  if (!handle_) {
    // Resolved when the handle is made, so a system colour and an RGB colour that come out the
    // same also share one handle.
    const COLORREF color = static_cast<COLORREF>(ColorToRGB(color_)) & 0x00FFFFFF;
    switch (style_) {
      case psAlternate: {
        LOGBRUSH lb;
        lb.lbStyle = BS_SOLID;
        lb.lbColor = color;
        handle_ = ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, lb, 0, nullptr);
        break;
      }
      case psUserStyle: {
        // No dash array is published: one pen width on, one off.
        LOGBRUSH lb;
        lb.lbStyle = BS_SOLID;
        lb.lbColor = color;
        const DWORD w = static_cast<DWORD>(width_ < 1 ? 1 : width_);
        const DWORD dashes[2] = {w, w};
        handle_ = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, w, lb, 2, dashes);
        break;
      }
      default: {
        static constexpr int32_t kStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT,
                                              PS_NULL,  PS_INSIDEFRAME};
        LOGPEN lp;
        lp.lopnStyle = static_cast<UINT>(kStyles[static_cast<size_t>(style_)]);
        lp.lopnWidth = {width_, 0};
        lp.lopnColor = color;
        // The leading 1 keeps pens apart from brushes, whose keys begin with 2. lp can be captured
        // by reference because Make is called, if at all, before SharedHandle returns.
        handle_ = SharedHandle({1, lp.lopnStyle, width_, color}, [&lp] { return CreatePenIndirect(lp); });
        break;
      }
    }
  }
  return static_cast<HPEN>(handle_);
}

void TPen::SetColor(TColor Value) {
  if (Value == color_) return;
  color_ = Value;
  HandleChanged();
}

void TPen::SetWidth(int32_t Value) {
  if (Value < 0 || Value == width_) return;
  width_ = Value;
  HandleChanged();
}

void TPen::SetStyle(TPenStyle Value) {
  if (Value == style_) return;
  style_ = Value;
  HandleChanged();
}

void TPen::SetMode(TPenMode Value) {
  if (Value == mode_) return;
  mode_ = Value;
  // The mode is not part of the GDI pen but a raster operation of the device context, so the
  // handle stays.
  Changed();
}

// ---------------------------------------------------------------------------------------------
// TBrush

PX_CLASS_INFO(TBrush, TGraphicsObject, [](TPropertyBuilder<TBrush>& b) {
  b.Int("Color", &TBrush::Color, &TBrush::SetColor, TypeInfo_TColor()).Default(clWhite);
  b.Enum("Style", TypeInfo_TBrushStyle(), &TBrush::Style, &TBrush::SetStyle).Default(bsSolid);
})

void TBrush::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TBrush*>(Source)) {
    if (b == this) return;
    color_ = b->color_;
    style_ = b->style_;
    bitmap_ = b->bitmap_;
    HandleChanged();
    return;
  }
  TGraphicsObject::Assign(Source);
}

HBRUSH TBrush::Handle() {
  if (!handle_) {
    const COLORREF color = static_cast<COLORREF>(ColorToRGB(color_)) & 0x00FFFFFF;
    HBITMAP pattern = bitmap_ && !bitmap_->Empty() ? bitmap_->Handle() : nullptr;
    if (pattern) {
      handle_ = CreatePatternBrush(pattern);
    } else {
      LOGBRUSH lb;
      lb.lbColor = color;
      switch (style_) {
        case bsSolid: lb.lbStyle = BS_SOLID; break;
        case bsClear: lb.lbStyle = BS_NULL; break;
        default:
          lb.lbStyle = BS_HATCHED;
          // The hatched styles follow bsHorizontal in the order of the HS_ constants: bsFDiagonal
          // is 4 - 2 = 2, HS_FDIAGONAL.
          lb.lbHatch = static_cast<ULONG_PTR>(static_cast<int32_t>(style_) - static_cast<int32_t>(bsHorizontal));
          break;
      }
      // lbHatch is set just for hatched brushes, so the others put 0 in the key instead of reading
      // an unset field.
      handle_ = SharedHandle({2, lb.lbStyle, static_cast<int64_t>(lb.lbStyle == BS_HATCHED ? lb.lbHatch : 0), color},
                             [&lb] { return CreateBrushIndirect(lb); });
    }
  }
  return static_cast<HBRUSH>(handle_);
}

void TBrush::SetColor(TColor Value) {
  // Giving a clear brush a colour makes it solid, even the colour it already has, hence the second
  // test.
  if (Value == color_ && style_ != bsClear) return;
  color_ = Value;
  if (style_ == bsClear) style_ = bsSolid;
  HandleChanged();
}

void TBrush::SetStyle(TBrushStyle Value) {
  if (Value == style_) return;
  style_ = Value;
  if (style_ == bsClear) color_ = clWhite;  // as the class library does
  HandleChanged();
}

void TBrush::SetBitmap(TBitmap* Value) {
  if (Value == bitmap_) return;
  bitmap_ = Value;
  HandleChanged();
}
