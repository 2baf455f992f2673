// GDI objects: the generation-checked handle table, stock objects, creation, selection,
// deletion and description of pens, brushes, fonts and palettes.
#include <algorithm>
#include <cstring>

#include "platform/gdi/GdiInternal.h"
#include "platform/rtl/HandleTable.h"

namespace {

using GdiTable = THandleTable<GdiObject>;

// Never destroyed: icons, windows, pictures and other function-local statics that are torn down
// at exit may still delete or draw with GDI objects then, in whatever order the statics go.
GdiTable& Table() {
  // The first call builds the table, and C++ makes that one-time set-up safe between threads.
  // Releasing the unique_ptr leaves a plain pointer, so no destructor is registered for exit.
  static GdiTable* const t = std::make_unique<GdiTable>().release();
  return *t;
}

// The table is keyed by integers, so a handle is reinterpreted as its numeric value before each
// lookup or removal.
uintptr_t Id(const void* h) { return reinterpret_cast<uintptr_t>(h); }

std::shared_ptr<GdiPen> MakePen(DWORD style, int32_t width, COLORREF color) {
  auto p = std::make_shared<GdiPen>();
  p->style = style;
  p->width = width;
  // The mask keeps the 24 colour bits and the low two bits of the top byte, so a palette-index
  // colour such as 0x01000005 survives for GdiResolveColor to look up at drawing time. 0xFF112233
  // becomes 0x03112233, which resolves to 0x112233.
  p->color = color & 0x03FFFFFFu;
  return p;
}

std::shared_ptr<GdiBrush> MakeBrush(UINT style, COLORREF color, int32_t hatch = 0) {
  auto b = std::make_shared<GdiBrush>();
  b->style = style;
  b->color = color & 0x03FFFFFFu;
  b->hatch = hatch;
  return b;
}

std::shared_ptr<GdiFont> MakeFont(const char* face, LONG height, LONG weight, BYTE pitch) {
  auto f = std::make_shared<GdiFont>();
  f->lf.lfHeight = height;
  f->lf.lfWeight = weight;
  f->lf.lfCharSet = DEFAULT_CHARSET;
  f->lf.lfPitchAndFamily = pitch;
  // The copy stops one short of the array, so a long face name is cut and the final byte is left
  // as the object was created.
  std::strncpy(f->lf.lfFaceName, face, sizeof(f->lf.lfFaceName) - 1);
  return f;
}

// Holds the handles of the shared default objects, indexed directly by the stock constants, plus
// the bitmap that a fresh memory DC starts with. An index that the constructor does not fill stays
// null, and GetStockObject returns that null to its caller.
struct StockObjects {
  HGDIOBJ objects[20] = {};
  HBITMAP bitmap = nullptr;
  StockObjects() {
    auto add = [&](int32_t i, std::shared_ptr<GdiObject> o) {
      // The flag must be set before the object is moved into the table: the next line gives the
      // pointer away, and from then on DeleteObject and the selection counts rely on it.
      o->stock = true;
      objects[i] = GdiAddObject(std::move(o));
    };
    add(WHITE_BRUSH, MakeBrush(BS_SOLID, 0xFFFFFF));
    add(LTGRAY_BRUSH, MakeBrush(BS_SOLID, 0xC0C0C0));
    add(GRAY_BRUSH, MakeBrush(BS_SOLID, 0x808080));
    add(DKGRAY_BRUSH, MakeBrush(BS_SOLID, 0x404040));
    add(BLACK_BRUSH, MakeBrush(BS_SOLID, 0x000000));
    add(NULL_BRUSH, MakeBrush(BS_NULL, 0));
    add(WHITE_PEN, MakePen(PS_SOLID, 0, 0xFFFFFF));
    add(BLACK_PEN, MakePen(PS_SOLID, 0, 0x000000));
    add(NULL_PEN, MakePen(PS_NULL, 0, 0));
    add(OEM_FIXED_FONT, MakeFont("Courier New", -13, FW_NORMAL, FIXED_PITCH | FF_MODERN));
    add(ANSI_FIXED_FONT, MakeFont("Courier New", -13, FW_NORMAL, FIXED_PITCH | FF_MODERN));
    add(ANSI_VAR_FONT, MakeFont("MS Sans Serif", -11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS));
    add(SYSTEM_FONT, MakeFont("System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS));
    add(DEVICE_DEFAULT_FONT, MakeFont("System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS));
    add(SYSTEM_FIXED_FONT, MakeFont("Courier New", -13, FW_NORMAL, FIXED_PITCH | FF_MODERN));
    add(DEFAULT_GUI_FONT, MakeFont("Tahoma", -11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS));
    {
      // The twenty static colours of the platform's default palette.
      static const uint8_t kDefault[20][3] = {
          {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
          {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
          {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
          {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
      auto pal = std::make_shared<GdiPalette>();
      // The channels are stored in red, green, blue order with zero flags. The order of the
      // entries matters, because a palette-index colour picks its entry by position.
      for (const auto& c : kDefault) pal->entries.push_back({c[0], c[1], c[2], 0});
      add(DEFAULT_PALETTE, pal);
    }
    // The colours given to these two are only starting values for the shared objects. When
    // drawing, GdiPenColor and GdiBrushPaint recognise the handles and take the colour from the DC
    // instead, so two DCs can use DC_PEN in different colours.
    add(DC_BRUSH, MakeBrush(BS_SOLID, 0xFFFFFF));
    add(DC_PEN, MakePen(PS_SOLID, 0, 0));
    // This 1x1 monochrome bitmap stands in for "no bitmap chosen yet" in memory DCs. Being stock
    // it is not counted and gets no owner, so many DCs can hold it at once.
    auto bm = std::make_shared<GdiBitmap>();
    bm->surface = std::make_unique<TSurface>(1, 1, 1);
    bm->surface->Palette() = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    bm->stock = true;
    bitmap = static_cast<HBITMAP>(GdiAddObject(bm));
  }
};

// Built on first use. Its constructor adds objects through GdiAddObject, which creates the table
// if needed, so neither depends on static initialisation order.
StockObjects& Stock() {
  static StockObjects s;
  return s;
}

// The count is the number of DC states that hold the object. Callers hold GdiSelectionLock, so
// that DeleteObject cannot test the count while a selection is halfway through. Null and stock
// objects are passed over.
void Retain(GdiObject* o) {
  if (o && !o->stock) ++o->selectCount;
}
void Release(GdiObject* o) {
  // The test against zero keeps an unmatched release from driving the count below zero.
  if (o && !o->stock && o->selectCount > 0) --o->selectCount;
}

}  // namespace

// Guards selection counts, bitmap ownership and the removal of handles as one unit. It is not
// recursive, so GdiRetainState, GdiClaimBitmap, DeleteObject and the select functions must be
// called without holding it.
std::mutex& GdiSelectionLock() {
  static std::mutex lock;  // trivially destructible: usable at exit as the table is
  return lock;
}

HGDIOBJ GdiAddObject(std::shared_ptr<GdiObject> obj) {
  return reinterpret_cast<HGDIOBJ>(Table().Add(std::move(obj)));
}

// Returns a share of the object, so it outlives a deletion of the handle on another thread. A
// stale handle and a handle of another kind both give null, which is what makes a cast to the
// kind's own type valid afterwards.
std::shared_ptr<GdiObject> GdiLookup(HGDIOBJ h, GdiKind kind) {
  auto o = Table().Find(Id(h));
  if (!o || o->kind != kind) return nullptr;
  return o;
}

// Gives null for a handle that is unknown or is not a DC. The raw pointer is good only until
// GdiRemoveDC drops the handle, so it should not be kept beyond the call that asked for it.
GdiDC* GdiGetDC(HDC dc) {
  // Every drawing call starts here: no lock and no share of ownership (a DC is used and deleted by
  // the code that made it).
  GdiObject* o = Table().FindUnowned(Id(dc));
  return o && o->kind == GdiKind::DC ? static_cast<GdiDC*>(o) : nullptr;
}

HBITMAP GdiStockBitmap() { return Stock().bitmap; }

HGDIOBJ GetStockObject(int32_t index) {
  // Valid indices are 0 to 19. The range is tested before Stock() is touched, so a bad index does
  // not build the stock objects.
  if (index < 0 || index >= 20) return nullptr;
  return Stock().objects[index];
}

BOOL GetIconTitleLogFont(LOGFONT* Font) {
  // GetObject returns the number of bytes it copied, so equality with the full size means that the
  // whole description was written.
  return Font && GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONT), Font) == sizeof(LOGFONT);
}

BOOL DeleteObject(HGDIOBJ obj) {
  std::shared_ptr<GdiObject> o;  // the object dies here, after the lock is released
  std::lock_guard<std::mutex> g(GdiSelectionLock());
  o = Table().Find(Id(obj));
  // A DC also holds selections that must be given up, so it is refused here and goes through
  // GdiRemoveDC.
  if (!o || o->kind == GdiKind::DC) return 0;
  // Deleting a stock object reports success and does nothing, so callers may delete a handle
  // without knowing where it came from.
  if (o->stock) return 1;
  // A pen selected into two DCs has a count of 2 and can be deleted only after both have let go of
  // it. States pushed on a DC's saved stack count as well.
  if (o->selectCount > 0) return 0;
  // Removal makes the handle stale and drops the table's share. The local pointer, and any share
  // handed out by GdiLookup, keeps the memory alive until it goes.
  return Table().Remove(Id(obj)) ? 1 : 0;
}

DWORD GetObjectType(HGDIOBJ obj) {
  // The shared pointer is held for the whole function so that the fields read below stay valid if
  // the handle is deleted meanwhile.
  const auto held = Table().Find(Id(obj));
  GdiObject* o = held.get();
  if (!o) return 0;
  switch (o->kind) {
    case GdiKind::DC: return static_cast<GdiDC*>(o)->memoryDC ? OBJ_MEMDC : OBJ_DC;
    case GdiKind::Pen: return static_cast<GdiPen*>(o)->extended ? OBJ_EXTPEN : OBJ_PEN;
    case GdiKind::Brush: return OBJ_BRUSH;
    case GdiKind::Font: return OBJ_FONT;
    case GdiKind::Bitmap: return OBJ_BITMAP;
    case GdiKind::Region: return OBJ_REGION;
    case GdiKind::Palette: return OBJ_PAL;
    default: return 0;
  }
}

namespace {
// The common answer for fixed-size descriptions: a null buffer asks for the size, a buffer that is
// too small gets 0 and is left untouched, and otherwise the whole structure is copied. There are
// no partial copies.
template <class T>
int32_t CopyOut(const T& v, int32_t size, void* buffer) {
  if (!buffer) return static_cast<int32_t>(sizeof(T));
  if (size < static_cast<int32_t>(sizeof(T))) return 0;
  std::memcpy(buffer, &v, sizeof(T));
  return static_cast<int32_t>(sizeof(T));
}
}  // namespace

int32_t GetObject(HGDIOBJ obj, int32_t size, void* buffer) {
  // A negative size fails even when the buffer is null. Past this point size can be compared as
  // unsigned.
  if (size < 0) return 0;
  const auto o = Table().Find(Id(obj));
  if (!o) return 0;
  switch (o->kind) {
    case GdiKind::Pen: {
      auto* p = static_cast<GdiPen*>(o.get());
      if (!p->extended) {
        LOGPEN lp;
        lp.lopnStyle = p->style;
        lp.lopnWidth = {p->width, 0};
        lp.lopnColor = p->color;
        return CopyOut(lp, size, buffer);
      }
      const size_t entries = p->userStyle.size();
      // The structure ends in a variable array that has room for at least one entry. A pen with
      // three dash lengths needs the header plus 12 bytes, and one with none still needs the
      // header plus 4.
      const size_t need = offsetof(EXTLOGPEN, elpStyleEntry) + std::max<size_t>(entries, 1) * sizeof(DWORD);
      if (!buffer) return static_cast<int32_t>(need);
      if (static_cast<size_t>(size) < need) return 0;
      // The zeroed scratch buffer supplies the one style entry of a pen without dash lengths, and
      // lets the caller's buffer be written in a single copy once everything is ready.
      std::vector<uint8_t> tmp(need, 0);
      EXTLOGPEN head;
      head.elpPenStyle = p->style;
      head.elpWidth = static_cast<DWORD>(p->width);
      head.elpBrushStyle = BS_SOLID;
      head.elpColor = p->color;
      head.elpNumEntries = static_cast<DWORD>(entries);
      std::memcpy(tmp.data(), &head, offsetof(EXTLOGPEN, elpStyleEntry));
      if (entries) std::memcpy(tmp.data() + offsetof(EXTLOGPEN, elpStyleEntry), p->userStyle.data(), entries * 4);
      std::memcpy(buffer, tmp.data(), need);
      return static_cast<int32_t>(need);
    }
    case GdiKind::Brush: {
      auto* b = static_cast<GdiBrush*>(o.get());
      LOGBRUSH lb;
      lb.lbStyle = b->style;
      lb.lbColor = b->color;
      // The hatch number has a meaning only for hatched brushes. Other styles report 0, including
      // pattern brushes, which keep pixels and no bitmap handle.
      lb.lbHatch = b->style == BS_HATCHED ? static_cast<ULONG_PTR>(b->hatch) : 0;
      return CopyOut(lb, size, buffer);
    }
    case GdiKind::Font: return CopyOut(static_cast<GdiFont*>(o.get())->lf, size, buffer);
    case GdiKind::Palette: {
      // A palette is described by its entry count alone, as a 2-byte value. The entries themselves
      // come from GetPaletteEntries.
      const WORD n = static_cast<WORD>(static_cast<GdiPalette*>(o.get())->entries.size());
      return CopyOut(n, size, buffer);
    }
    case GdiKind::Bitmap: {
      auto* b = static_cast<GdiBitmap*>(o.get());
      const TSurface& s = *b->surface;
      BITMAP bm;
      bm.bmType = 0;
      bm.bmWidth = s.Width();
      bm.bmHeight = s.Height();
      bm.bmPlanes = 1;
      // A 15-bit surface stores two bytes per pixel, so it is reported as 16 bits deep, and the
      // row sizes below are computed from that number.
      bm.bmBitsPixel = static_cast<WORD>(s.BitCount() == 15 ? 16 : s.BitCount());
      if (b->dibSection) {
        bm.bmWidthBytes = SurfaceRowBytes(s.Width(), bm.bmBitsPixel);
        // Only a DIB section exposes the address of its pixels, and an empty one gives null rather
        // than an address nobody may read.
        bm.bmBits = s.Width() && s.Height() ? const_cast<TSurface&>(s).BaseAddress() : nullptr;
      } else {
        // Rows of an ordinary bitmap are rounded up to whole 16-bit words. A 1-bit row of 17
        // pixels gives (17 + 15) / 16 = 2 words, or 4 bytes. The product is taken in 64 bits so
        // that a wide bitmap cannot overflow it.
        bm.bmWidthBytes = static_cast<LONG>(((static_cast<int64_t>(s.Width()) * bm.bmBitsPixel + 15) / 16) * 2);
      }
      // A DIB section answers with the larger structure when the buffer can hold it or when only
      // the size is asked for. A smaller buffer falls through to the plain BITMAP, so the caller's
      // size decides which form it gets.
      if (b->dibSection && (size >= static_cast<int32_t>(sizeof(DIBSECTION)) || !buffer)) {
        DIBSECTION ds;
        ds.dsBm = bm;
        ds.dsBmih = b->dibHeader;
        std::memcpy(ds.dsBitfields, b->masks, sizeof(ds.dsBitfields));
        return CopyOut(ds, size, buffer);
      }
      return CopyOut(bm, size, buffer);
    }
    default: return 0;
  }
}

// Replaces the DC's current object of the same kind and returns the earlier handle, which callers
// pass back later to restore it. A region becomes the clip instead, and the return value is then
// SelectClipRgn's result code, not a handle.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  GdiDC* dc = GdiGetDC(hdc);
  if (!dc || !obj) return nullptr;
  GdiDCState& st = dc->state;
  // Selecting what is selected changes nothing; a selected object cannot be deleted, so it is live.
  if (obj == st.hpen || obj == st.hbrush || obj == st.hfont || (obj == st.hbitmap && dc->memoryDC)) return obj;
  {
    // This first look only separates regions from the rest, so that SelectClipRgn runs before the
    // selection lock is taken.
    const GdiObject* peek = Table().FindUnowned(Id(obj));
    if (!peek) return nullptr;
    if (peek->kind == GdiKind::Region) {
      const int32_t r = SelectClipRgn(hdc, static_cast<HRGN>(obj));
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r));
    }
  }
  // Deletion happens under the selection lock too, so the object found here stays until selected
  // (and the table's own lock is not needed).
  std::lock_guard<std::mutex> g(GdiSelectionLock());
  // The handle is looked up again, because another thread may have deleted the object between the
  // first look and the lock.
  GdiObject* found = Table().FindUnowned(Id(obj));
  if (!found || found->kind == GdiKind::Region) return nullptr;
  // The DC state needs its own share of the object, and this obtains it from the raw pointer
  // without going back to the table.
  const std::shared_ptr<GdiObject> o = found->shared_from_this();
  // Moves the selection from the old object to the new one: the old count goes down, pointer and
  // handle change together, and the new count goes up. Drawing reads the pointer and queries
  // return the handle, so the two must stay in step.
  auto swap = [&](auto& current, auto& handle, auto typed) -> HGDIOBJ {
    HGDIOBJ old = handle;
    Release(current.get());
    current = typed;
    handle = static_cast<std::remove_reference_t<decltype(handle)>>(obj);
    Retain(current.get());
    return old;
  };
  switch (o->kind) {
    case GdiKind::Pen: return swap(st.pen, st.hpen, std::static_pointer_cast<GdiPen>(o));
    case GdiKind::Brush: return swap(st.brush, st.hbrush, std::static_pointer_cast<GdiBrush>(o));
    case GdiKind::Font: return swap(st.font, st.hfont, std::static_pointer_cast<GdiFont>(o));
    case GdiKind::Bitmap: {
      if (!dc->memoryDC) return nullptr;
      if (st.bitmap == o) return obj;
      auto bm = std::static_pointer_cast<GdiBitmap>(o);
      // A bitmap can be held by one DC at a time. If DC A holds it, selecting it into B gives null
      // until A selects something else. The stock bitmap is exempt.
      if (!bm->stock && bm->owner && bm->owner != dc) return nullptr;  // held by another DC
      // The outgoing bitmap must lose its owner before the swap replaces st.bitmap. Otherwise
      // other DCs would go on being refused a bitmap that nobody draws on.
      if (st.bitmap && !st.bitmap->stock) st.bitmap->owner = nullptr;
      if (!bm->stock) bm->owner = dc;
      HGDIOBJ old = swap(st.bitmap, st.hbitmap, bm);
      // The new bitmap may differ in size from the old one, so the DC's clip is invalidated after
      // the swap.
      dc->InvalidateClip();
      return old;
    }
    // Palettes end here as well: they are selected through SelectPalette.
    default: return nullptr;
  }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  GdiDC* dc = GdiGetDC(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return dc->state.hpen;
    case OBJ_BRUSH: return dc->state.hbrush;
    case OBJ_FONT: return dc->state.hfont;
    // The bitmap is reported for memory DCs only. Other DCs give null.
    case OBJ_BITMAP: return dc->memoryDC ? static_cast<HGDIOBJ>(dc->state.hbitmap) : nullptr;
    case OBJ_PAL: return dc->state.hpalette;
    default: return nullptr;
  }
}

// Internal: fills a fresh state with the default objects and retains them.
void GdiInitState(GdiDCState& st, bool memoryDC) {
  // Stock objects: never removed, never counted.
  StockObjects& s = Stock();
  GdiTable& t = Table();
  // Handle and pointer are set as a pair for each kind, as SelectObject later keeps them. Taking
  // the pointer now spares drawing a table lookup.
  st.hpen = static_cast<HPEN>(s.objects[BLACK_PEN]);
  st.pen = std::static_pointer_cast<GdiPen>(t.Find(Id(st.hpen)));
  st.hbrush = static_cast<HBRUSH>(s.objects[WHITE_BRUSH]);
  st.brush = std::static_pointer_cast<GdiBrush>(t.Find(Id(st.hbrush)));
  st.hfont = static_cast<HFONT>(s.objects[SYSTEM_FONT]);
  st.font = std::static_pointer_cast<GdiFont>(t.Find(Id(st.hfont)));
  st.hpalette = static_cast<HPALETTE>(s.objects[DEFAULT_PALETTE]);
  st.palette = std::static_pointer_cast<GdiPalette>(t.Find(Id(st.hpalette)));
  // Other DCs get no bitmap here, so code that walks a state has to accept a null bitmap pointer.
  if (memoryDC) {
    st.hbitmap = s.bitmap;
    st.bitmap = std::static_pointer_cast<GdiBitmap>(t.Find(Id(st.hbitmap)));
  }
}

// Internal: selection counts when states are swapped or dropped (caller holds no lock).
void GdiRetainState(const GdiDCState& st, int32_t delta) {
  std::lock_guard<std::mutex> g(GdiSelectionLock());
  // Any of these may be null, which Retain and Release accept. Only the sign of delta matters:
  // above zero each object gains one count, otherwise each loses one.
  GdiObject* objs[] = {st.pen.get(), st.brush.get(), st.font.get(), st.bitmap.get(), st.palette.get()};
  for (GdiObject* o : objs) delta > 0 ? Retain(o) : Release(o);
}

// Internal: makes dc the holder of the bitmap of a restored state; false if another DC has it.
bool GdiClaimBitmap(GdiDC* dc, GdiBitmap* restored) {
  std::lock_guard<std::mutex> g(GdiSelectionLock());
  // No bitmap, or the stock one, needs no owner, so the claim succeeds without changing anything.
  if (!restored || restored->stock) return true;
  if (restored->owner && restored->owner != dc) return false;
  // The DC gives up its present bitmap only if that is a different one and the DC really owns it.
  // The check for another owner comes first, so a failed claim leaves both bitmaps as they were.
  // Counts and the state itself are left to the caller.
  if (dc->state.bitmap && dc->state.bitmap.get() != restored && dc->state.bitmap->owner == dc)
    dc->state.bitmap->owner = nullptr;
  restored->owner = dc;
  return true;
}

// Internal: removes a DC handle.
bool GdiRemoveDC(HDC hdc) {
  std::shared_ptr<GdiObject> o;  // the DC dies here, after the lock is released
  std::lock_guard<std::mutex> g(GdiSelectionLock());
  o = Table().Find(Id(hdc));
  if (!o || o->kind != GdiKind::DC) return false;
  auto* dc = static_cast<GdiDC*>(o.get());
  // The current state and every saved one give up their selections.
  auto release = [](const GdiDCState& st) {
    GdiObject* objs[] = {st.pen.get(), st.brush.get(), st.font.get(), st.bitmap.get(), st.palette.get()};
    for (GdiObject* x : objs) Release(x);
  };
  release(dc->state);
  // Selections are counted per state, so a pen in the current state and in two saved ones gives up
  // three counts here. A count left behind would make the pen impossible to delete.
  for (const GdiDCState& st : dc->saved) release(st);
  // Only the current bitmap can still name this DC as owner, since selecting another one clears
  // the mark. Leaving it set would keep a dangling pointer and block the bitmap for other DCs.
  if (dc->state.bitmap && dc->state.bitmap->owner == dc) dc->state.bitmap->owner = nullptr;
  return Table().Remove(Id(hdc)) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Pens, brushes, fonts, palettes

HPEN CreatePen(int32_t style, int32_t width, COLORREF color) {
  // User-style and alternate pens have numbers above PS_INSIDEFRAME and are refused here. They are
  // made by ExtCreatePen.
  if (style < 0 || style > static_cast<int32_t>(PS_INSIDEFRAME)) return nullptr;
  if (width < 0) width = 0;
  // Styled pens wider than one pixel are solid.
  if (width > 1 && style >= static_cast<int32_t>(PS_DASH) && style <= static_cast<int32_t>(PS_DASHDOTDOT))
    style = PS_SOLID;
  return static_cast<HPEN>(GdiAddObject(MakePen(static_cast<DWORD>(style), width, color)));
}

// The width is a point in the structure, and only its X part is used.
HPEN CreatePenIndirect(const LOGPEN& lp) {
  return CreatePen(static_cast<int32_t>(lp.lopnStyle), lp.lopnWidth.X, lp.lopnColor);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH& lb, DWORD styleCount, const DWORD* styles) {
  const DWORD type = style & PS_TYPE_MASK;
  const DWORD kind = style & PS_STYLE_MASK;
  if (type != PS_COSMETIC && type != PS_GEOMETRIC) return nullptr;
  if (kind > PS_ALTERNATE) return nullptr;
  // Cosmetic pens must be exactly one unit wide and cannot be drawn inside a frame. The next test
  // refuses the alternate style for geometric pens.
  if (type == PS_COSMETIC && (width != 1 || kind == PS_INSIDEFRAME)) return nullptr;
  if (type == PS_GEOMETRIC && kind == PS_ALTERNATE) return nullptr;
  // The limit keeps the width positive when it is converted to a signed 32-bit number below.
  if (width > 0x7FFFFFF) return nullptr;
  if (kind == PS_USERSTYLE) {
    // A user style needs 1 to 16 dash lengths and an array to read them from. For the other styles
    // any count but zero is an error.
    if (styleCount == 0 || styleCount > 16 || !styles) return nullptr;
  } else if (styleCount != 0) {
    return nullptr;
  }
  if (lb.lbStyle != BS_SOLID && lb.lbStyle != BS_NULL && lb.lbStyle != BS_HATCHED) return nullptr;
  auto p = MakePen(style, static_cast<int32_t>(width), lb.lbColor);
  // A null brush turns the pen into a null pen. Only the style bits are replaced, so the type and
  // the other flags can still be read back.
  if (lb.lbStyle == BS_NULL) p->style = (style & ~PS_STYLE_MASK) | PS_NULL;
  // This flag makes GetObject answer with the extended structure and GetObjectType report
  // OBJ_EXTPEN.
  p->extended = true;
  if (kind == PS_USERSTYLE) p->userStyle.assign(styles, styles + styleCount);
  return static_cast<HPEN>(GdiAddObject(p));
}

HBRUSH CreateSolidBrush(COLORREF color) { return static_cast<HBRUSH>(GdiAddObject(MakeBrush(BS_SOLID, color))); }

HBRUSH CreateHatchBrush(int32_t hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  return static_cast<HBRUSH>(GdiAddObject(MakeBrush(BS_HATCHED, color, hatch)));
}

// Takes a snapshot of the bitmap's top-left 8x8 pixels, so the bitmap may be changed or deleted
// afterwards without affecting the brush. A missing or empty bitmap gives null, which also keeps
// the remainders below from dividing by zero.
HBRUSH CreatePatternBrush(HBITMAP hbm) {
  auto bm = GdiLookupAs<GdiBitmap>(hbm, GdiKind::Bitmap);
  if (!bm || !bm->surface || bm->surface->Width() <= 0 || bm->surface->Height() <= 0) return nullptr;
  const TSurface& s = *bm->surface;
  auto b = MakeBrush(BS_PATTERN, 0);
  b->monoPattern = bm->MonoDDB();
  // The pattern repeats the bitmap when it is smaller than 8x8.
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const int32_t sx = x % s.Width(), sy = y % s.Height();
      if (b->monoPattern) {
        // The leftmost pixel is the highest bit of its byte. For sx = 10 this reads byte 1 and
        // shifts by 5. A monochrome pattern keeps bits and not colours, because its two colours
        // come from the DC when it paints.
        const uint8_t bit = (s.Row(sy)[sx >> 3] >> (7 - (sx & 7))) & 1;
        if (bit) b->monoBits[y] |= static_cast<uint8_t>(0x80 >> x);
      } else {
        b->colors[y * 8 + x] = s.GetPixel(sx, sy);
      }
    }
  }
  return static_cast<HBRUSH>(GdiAddObject(b));
}

// The meaning of lbHatch depends on the style: a hatch number for hatched brushes, a bitmap handle
// for pattern brushes, and ignored for solid and null ones.
HBRUSH CreateBrushIndirect(const LOGBRUSH& lb) {
  switch (lb.lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb.lbColor);
    case BS_NULL: return static_cast<HBRUSH>(GdiAddObject(MakeBrush(BS_NULL, 0)));
    case BS_HATCHED: return CreateHatchBrush(static_cast<int32_t>(lb.lbHatch), lb.lbColor);
    case BS_PATTERN:
    case BS_PATTERN8X8: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb.lbHatch));
    default: return nullptr;
  }
}

HFONT CreateFontIndirect(const LOGFONT& lf) {
  auto f = std::make_shared<GdiFont>();
  f->lf = lf;
  // The caller's structure may hold a name that fills the whole array, so the last byte is forced
  // to zero to end it.
  f->lf.lfFaceName[sizeof(f->lf.lfFaceName) - 1] = 0;
  return static_cast<HFONT>(GdiAddObject(f));
}

// Packs the arguments into a LOGFONT and leaves creation to CreateFontIndirect. The three flags
// become 0 or 1, and the byte-sized fields keep only the low eight bits of what is passed.
HFONT CreateFont(int32_t height, int32_t width, int32_t escapement, int32_t orientation, int32_t weight,
                 DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                 DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, const char* faceName) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfUnderline = underline ? 1 : 0;
  lf.lfStrikeOut = strikeOut ? 1 : 0;
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (faceName) std::strncpy(lf.lfFaceName, faceName, sizeof(lf.lfFaceName) - 1);
  return CreateFontIndirect(lf);
}

HPALETTE CreatePalette(const LOGPALETTE* lp) {
  // Besides the version, at least one entry is required. The structure ends in an open array, so
  // the caller must supply as many entries as palNumEntries says.
  if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0) return nullptr;
  auto p = std::make_shared<GdiPalette>();
  p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return static_cast<HPALETTE>(GdiAddObject(p));
}

// Works like the swap in SelectObject, and the last argument is ignored. Selecting the palette
// that is already current takes its count down and up again, so it ends unchanged.
HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL) {
  GdiDC* dc = GdiGetDC(hdc);
  auto p = GdiLookupAs<GdiPalette>(pal, GdiKind::Palette);
  if (!dc || !p) return nullptr;
  std::lock_guard<std::mutex> g(GdiSelectionLock());
  HPALETTE old = dc->state.hpalette;
  Release(dc->state.palette.get());
  dc->state.palette = p;
  dc->state.hpalette = pal;
  Retain(p.get());
  return old;
}

// No colours are mapped to hardware, so a valid DC reports zero changed entries.
UINT RealizePalette(HDC hdc) { return GdiGetDC(hdc) ? 0 : GDI_ERROR; }

UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* entries) {
  auto p = GdiLookupAs<GdiPalette>(pal, GdiKind::Palette);
  if (!p) return 0;
  const UINT n = static_cast<UINT>(p->entries.size());
  if (!entries) return n;
  if (start >= n) return 0;
  // start is below n here, so the subtraction cannot wrap. With 20 entries, start 18 and count 5,
  // two are copied and 2 is returned.
  const UINT c = std::min(count, n - start);
  std::copy_n(p->entries.begin() + start, c, entries);
  return c;
}

UINT SetPaletteEntries(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* entries) {
  auto p = GdiLookupAs<GdiPalette>(pal, GdiKind::Palette);
  if (!p || !entries) return 0;
  const UINT n = static_cast<UINT>(p->entries.size());
  if (start >= n) return 0;
  const UINT c = std::min(count, n - start);
  // Entries are overwritten in place. DCs that have the palette selected share this object, so
  // their palette-index colours change with the next drawing call, while pixels already drawn stay
  // as they are.
  std::copy_n(entries, c, p->entries.begin() + start);
  return c;
}

// Picks the entry with the smallest squared distance over the three channels. With the default
// palette, red 200 is 72 away from entry 1 (128) and 55 from entry 13 (255), so 13 wins. On a tie
// the lower index stays.
UINT GetNearestPaletteIndex(HPALETTE pal, COLORREF color) {
  auto p = GdiLookupAs<GdiPalette>(pal, GdiKind::Palette);
  if (!p || p->entries.empty()) return CLR_INVALID;
  UINT best = 0;
  int64_t bestD = INT64_MAX;
  for (UINT i = 0; i < p->entries.size(); ++i) {
    const auto& e = p->entries[i];
    const int64_t dr = int64_t(e.peRed) - GetRValue(color), dg = int64_t(e.peGreen) - GetGValue(color),
                  db = int64_t(e.peBlue) - GetBValue(color);
    const int64_t d = dr * dr + dg * dg + db * db;
    if (d < bestD) { bestD = d; best = i; }
  }
  return best;
}
