// The object store of TPixoranVect: records and handles, the drawing list, the selection, the
// template, the property operations and the pool of shared bitmaps.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/hypxutils_logfont.h"
#include "core/pxxBitmaps.h"
#include "proc/pixoranproc_sample.h"
#include "platform/gdi/WinIcons.h"
#include "vector/pxvect.h"
#include "vector/pxvect_growth.h"

namespace {

// Kinds for which X1,Y1 and X2,Y2 are a start and an end point rather than a box. AdoptObject
// leaves their corners in the given order, since sorting them would reverse the line.
bool KeepsDirection(TPXVObjectKind Kind) {
  return Kind == pxvkLine || Kind == pxvkRuler || Kind == pxvkPolyline || Kind == pxvkLineLabel;
}

// Memo is left out on purpose: AdoptObject and SetObjKind test it separately, because it keeps its
// own format blocks and gets no empty default text.
bool IsTextLike(TPXVObjectKind Kind) { return Kind == pxvkText || Kind == pxvkLineLabel || Kind == pxvkExtended; }

// Empties the owned blocks a copy must not share: texts, font, formats, curve, points, user
// data and the plug-in instance.
void ClearOwnedBlocks(TPXVObject& r) {
  r.Text.reset();
  r.LogFont.reset();
  r.CharFormats.reset();
  r.Formats.reset();
  r.CurvePoints.clear();
  r.CurveCount = 0;
  r.ScreenPoints.clear();
  r.UserData.clear();
  r.UserDataLen = 0;
  r.Extension.reset();
  TPixoranVect::ClearPolylinePoints(r);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records and handles

int32_t TPixoranVect::ResolveHandle(int32_t hobj) const {
  // A handle is a position in FObjHeap, so the newest object is the last record. With an empty
  // heap this gives -1; other values pass through unchanged.
  return hobj == PXV_NEWEST ? static_cast<int32_t>(FObjHeap.size()) - 1 : hobj;
}

// The template is answered first and so works before any heap exists. PXV_ALL and PXV_NONE name no
// single record and give nullptr, while a bad index throws. The pointer leads into a vector, so it
// must not be kept across a call that adds or removes objects.
TPXVObject* TPixoranVect::GetObject(int32_t hobj) {
  if (hobj == PXV_TEMPLATE) return &FTemplate;
  if (!FHeapExists) throw EPXException("Invalid Object Heap");
  if (hobj == PXV_ALL || hobj == PXV_NONE) return nullptr;
  const int32_t h = ResolveHandle(hobj);
  if (h < 0 || h >= static_cast<int32_t>(FObjHeap.size())) throw EPXException("Invalid object index");
  return &FObjHeap[static_cast<size_t>(h)];
}

// Resets geometry, pen, brush, label and text layout values. Kind, name, style, font, text and
// bitmap index are not touched, so a template reset through AddNewObject keeps those. The arc runs
// from 0 to 2 pi, a full turn.
void TPixoranVect::SetObjectDefaults(TPXVObject& r) {
  r.X1 = 0, r.Y1 = 0, r.X2 = 63, r.Y2 = 63;
  r.ArcStartAngle = 0;
  r.ArcEndAngle = 2 * 3.14159265358979323846;
  r.PenColor = 0xFFFFFF, r.PenStyle = 0, r.PenWidth = 1;
  r.BrushColor = 0xFFFFFF, r.BrushStyle = 1, r.Highlight = 0;
  r.BeginShape = 0, r.EndShape = 0, r.ShapeWidth = 10, r.ShapeHeight = 20;
  r.LabelBrushColor = 0xFFFFFF, r.LabelBrushStyle = 0, r.LabelPosition = 1, r.LabelBorder = 1;
  r.BitmapBorder = 0, r.FontQuality = 0, r.TextAlign = 0, r.TextAutoSize = 0, r.UniformFormat = 1;
  r.CurveEscapement = -10, r.CurveStretch = 1, r.AlignFlip180 = 0;
  r.LineSpacing = 0, r.BorderColor = 0xFFFFFF, r.BorderStyle = 0, r.FixedLineHeight = 0, r.BitmapBackground = 0;
  r.MarginLeft = r.MarginTop = r.MarginRight = r.MarginBottom = 0;
  r.TextBrushStyle = 0;
  r.GroupIndex = 0;
}

int32_t TPixoranVect::AddObject(const TPXVObject& Source) {
  // Source may live in the heap itself: copy it before the heap grows.
  TPXVObject r = Source;
  // The plug-in instance is duplicated through its own MakeCopy and travels beside the record,
  // because AdoptObject empties r.Extension and attaches the instance itself.
  std::unique_ptr<TPXVExtendedObject> extension;
  if (Source.Kind == pxvkExtended && Source.Extension) extension = Source.Extension->MakeCopy();
  return AdoptObject(std::move(r), std::move(extension));
}

// Takes over a finished record, strips what its kind does not use, and appends it to both the heap
// and the drawing list. r must not refer to a heap record, since the heap may grow before r is
// read.
int32_t TPixoranVect::AdoptObject(TPXVObject&& r, std::unique_ptr<TPXVExtendedObject> Extension) {
  GrowForAppend(FObjList);
  GrowForAppend(FObjHeap);
  FHeapExists = true;
  // Taken before the push, so it equals the position the record is about to get.
  const int32_t h = static_cast<int32_t>(FObjHeap.size());
  const TPXVObjectKind kind = r.Kind;
  // The index is set aside and the field cleared, because the new record holds no reference yet.
  // SetObjBitmapIndex releases the old index first, and with the field still set it would drop a
  // reference that belongs to the source object.
  const int32_t bitmapIndex = r.BitmapIndex;
  // The run-time fields start empty; the kind decides which owned blocks the object keeps.
  r.BitmapIndex = -1;
  r.ScreenPoints.clear();
  r.UserData.clear();
  r.UserDataLen = 0;
  r.Extension.reset();
  const bool textLike = IsTextLike(kind);
  if (textLike) {
    if (!r.Text) r.Text = std::u16string();
  } else if (kind != pxvkMemo && kind != pxvkBitmap) {  // a bitmap object may keep a text too (streams carry it)
    r.Text.reset();
  }
  if (!textLike && kind != pxvkMemo && kind != pxvkRuler && kind != pxvkAngle) r.LogFont.reset();
  if (!textLike || r.CurveCount < 1) {
    r.CurvePoints.clear();
    r.CurveCount = 0;
  }
  // The two format blocks are kept as a pair: without CharFormats both go, and a memo that has
  // CharFormats but no Formats gets an empty list.
  if (kind != pxvkMemo || !r.CharFormats) {
    r.CharFormats.reset();
    r.Formats.reset();
  } else if (!r.Formats) {
    r.Formats = TPXCharFormatList();
  }
  // Box kinds get sorted corners: (50,10)-(20,40) becomes (20,10)-(50,40).
  if (!KeepsDirection(kind)) {
    if (r.X1 > r.X2) std::swap(r.X1, r.X2);
    if (r.Y1 > r.Y2) std::swap(r.Y1, r.Y2);
  }
  if (kind == pxvkPolyline) {
    // Makes count and stored points agree: a count of 5 with 3 points becomes 3, a count of 2
    // drops the third point, and a negative count leaves none.
    r.PolyPoints.resize(static_cast<size_t>(std::clamp<int32_t>(r.PolyPointCount, 0, static_cast<int32_t>(r.PolyPoints.size()))));
    r.PolyPointCount = r.PolyCapacity = static_cast<int32_t>(r.PolyPoints.size());
  } else {
    ClearPolylinePoints(r);
  }

  FObjHeap.push_back(std::move(r));
  FObjList.push_back(h);
  TPXVObject& added = FObjHeap.back();
  // Attached after the push, so that AttachToRecord is given the stored record and not the
  // moved-from r.
  if (Extension) {
    Extension->Handle = h;
    added.Extension.reset(std::move(Extension));
    added.Extension->AttachToRecord(added);
  }
  // Counts the reference, or makes a private copy, through the pool. Other kinds, and texts or
  // memos without a bitmap background, stay at -1.
  if (kind == pxvkBitmap || ((kind == pxvkText || kind == pxvkMemo) && added.BitmapBackground))
    SetObjBitmapIndex(h, bitmapIndex);
  return h;
}

int32_t TPixoranVect::AddNewObject(bool ResetTemplate) {
  const int32_t h = AddObject(FTemplate);
  if (ResetTemplate) SetObjectDefaults(FTemplate);
  DoVectorialChanged();
  RepaintObjects(h);
  return h;
}

// Also resets the bitmap index after releasing it, so a second call on the same record cannot
// release the pool entry twice.
void TPixoranVect::FreeObjResources(TPXVObject& r) {
  ReleasePoolBitmap(r.BitmapIndex);
  r.BitmapIndex = -1;
  r.Name.clear();
  r.SoftShadow.Reset();
  ClearOwnedBlocks(r);
}

void TPixoranVect::RemoveOneObject(int32_t hobj) {
  const int32_t h = ResolveHandle(hobj);
  const auto it = std::find(FObjList.begin(), FObjList.end(), h);
  if (it == FObjList.end()) return;  // removed before, or never listed
  UnSelObject(h);
  FreeObjResources(FObjHeap[static_cast<size_t>(h)]);
  FObjList.erase(it);
  // Only the last record leaves the heap. One in the middle stays as an emptied slot, because
  // erasing it would shift the handles behind it. With records 0, 1 and 2, removing 1 leaves 2
  // valid; removing 2 lets the next new object take handle 2 again.
  if (h == static_cast<int32_t>(FObjHeap.size()) - 1) FObjHeap.pop_back();
  DoVectorialChanged();
}

// The undo state is saved before anything is removed. Negative values other than PXV_SELECTED and
// PXV_NEWEST remove nothing and just repaint.
void TPixoranVect::RemoveObject(int32_t hobj) {
  ResetMouseAction();
  if (FObjAutoUndo) SaveObjUndoIfAuto();
  if (hobj == PXV_SELECTED) {
    while (!FSelObjects.empty()) {
      const int32_t h = FSelObjects.front();
      // RemoveOneObject returns early for an unlisted handle without unselecting it, so the entry
      // must be erased here or the loop would never end.
      if (std::find(FObjList.begin(), FObjList.end(), h) == FObjList.end()) {
        FSelObjects.erase(FSelObjects.begin());  // a stale entry: nothing to remove
        continue;
      }
      RemoveOneObject(h);
    }
  } else if (hobj >= 0 || hobj == PXV_NEWEST) {
    if (hobj == PXV_NEWEST ? !FObjHeap.empty() : hobj < static_cast<int32_t>(FObjHeap.size())) RemoveOneObject(hobj);
  }
  RepaintObjects();
}

void TPixoranVect::RemoveAllObjects() {
  ResetMouseAction();
  if (FObjAutoUndo) SaveObjUndoIfAuto();
  // The records go with the heap and the pool entries they hold with the pool below.
  FObjList = {};
  FSelObjects = {};
  FObjHeap = {};
  // From here GetObject throws for every handle but the template's, until AdoptObject sets the
  // flag again.
  FHeapExists = false;
  // The template's bitmap survives as pool entry 0.
  std::unique_ptr<TPXBitmap> keep;
  // Moved out before the pool is cleared, which would destroy it. It returns with a count of 1, as
  // the template is then its sole user.
  if (FTemplate.BitmapIndex >= 0 && FTemplate.BitmapIndex < PoolCount())
    keep = std::move(FBitmaps[static_cast<size_t>(FTemplate.BitmapIndex)].Bitmap);
  FBitmaps.clear();
  FTemplate.BitmapIndex = -1;
  if (keep) {
    FBitmaps.push_back(TPXVBitmap{std::move(keep), 1});
    FTemplate.BitmapIndex = 0;
  }
  DoVectorialChanged();
  RepaintObjects();
}

// Maps a place in the drawing list to a handle. The two differ once an object is removed: with the
// list {0, 2}, index 1 gives handle 2. Out of range gives -1.
int32_t TPixoranVect::GetListObject(int32_t Index) const {
  return Index >= 0 && Index < ObjectsCount() ? FObjList[static_cast<size_t>(Index)] : -1;
}

// ---------------------------------------------------------------------------------------------
// Selection

void TPixoranVect::AddToSelection(int32_t h) {
  // Keeps handles unique, so that a single erase in UnSelObjectEx fully deselects an object.
  if (std::find(FSelObjects.begin(), FSelObjects.end(), h) == FSelObjects.end()) FSelObjects.push_back(h);
}

void TPixoranVect::AddSelObject(int32_t hobj, bool WithGroup) {
  SelectObjectNoEvent(hobj, WithGroup);
  if (FOnSelectObject) FOnSelectObject(this);
}

// Group members are added by SelectGroup through AddToSelection, which fires no event, so
// AddSelObject reports one change however large the group is.
void TPixoranVect::SelectObjectNoEvent(int32_t hobj, bool WithGroup) {
  const int32_t h = ResolveHandle(hobj);
  TPXVObject* r = GetObject(h);
  if (!r || !r->Style.Contains(pxvsSelectable)) return;
  AddToSelection(h);
  if (WithGroup) SelectGroup(r->GroupIndex, true);
}

// Key 0 means ungrouped; without the early return all ungrouped objects would act as one group.
void TPixoranVect::SelectGroup(int32_t Key, bool Select) {
  if (Key == 0) return;
  // Walks a copy of the list, because deselecting runs FOnSelectObject, and a handler that adds or
  // removes objects would invalidate iterators into FObjList.
  for (int32_t h : std::vector<int32_t>(FObjList)) {
    const TPXVObject& r = FObjHeap[static_cast<size_t>(h)];
    if (r.GroupIndex != Key || !r.Style.Contains(pxvsSelectable)) continue;
    if (Select) AddToSelection(h);
    else UnSelObjectEx(h, false);
  }
}

bool TPixoranVect::IsSelObject(int32_t hobj) const {
  const int32_t h = ResolveHandle(hobj);
  return std::find(FSelObjects.begin(), FSelObjects.end(), h) != FSelObjects.end();
}

// The object is erased before its group is handled, so SelectGroup finds it already gone and does
// not report it twice. Each deselected member fires its own event: a fully selected group of three
// gives three events.
void TPixoranVect::UnSelObjectEx(int32_t hobj, bool WithGroup) {
  const int32_t h = ResolveHandle(hobj);
  const auto it = std::find(FSelObjects.begin(), FSelObjects.end(), h);
  if (it == FSelObjects.end()) return;
  FSelObjects.erase(it);
  if (WithGroup && h >= 0 && h < ObjHeapCount()) SelectGroup(FObjHeap[static_cast<size_t>(h)].GroupIndex, false);
  if (FOnSelectObject) FOnSelectObject(this);
}

void TPixoranVect::UnSelAllObjects() {
  ClearSelection();
  RepaintObjects();
}

void TPixoranVect::ClearSelection() {
  FSelObjects.clear();
  if (FOnSelectObject) FOnSelectObject(this);
}

int32_t TPixoranVect::GetSelObject(int32_t Index) const {
  return Index >= 0 && Index < SelObjectsCount() ? FSelObjects[static_cast<size_t>(Index)] : -1;
}

// ---------------------------------------------------------------------------------------------
// Property operations

void TPixoranVect::SetObjKind(int32_t hobj, TPXVObjectKind Kind) {
  // Adds the font and text the new kind needs but drops nothing the old kind owned. A missing font
  // is copied from the template.
  TPXVObject* r = GetObject(hobj);
  r->Kind = Kind;
  if (IsTextLike(Kind) || Kind == pxvkRuler || Kind == pxvkAngle || Kind == pxvkMemo) {
    if (!r->LogFont) r->LogFont = FTemplate.LogFont;
  }
  if (IsTextLike(Kind) && !r->Text) r->Text = std::u16string();
  RepaintObjects(hobj);
}

void TPixoranVect::SetObjFont(int32_t hobj, TFont* Font) {
  TPXVObject* r = GetObject(hobj);
  r->LogFont = Font->LogFont();
  // A LOGFONT has no colour field, so the font colour is kept as the pen colour.
  r->PenColor = Font->Color();
  RepaintObjects(hobj);
}

void TPixoranVect::SetObjFontHeight(int32_t hobj, int32_t Height) {
  TPXVObject* r = GetObject(hobj);
  if (r->LogFont) r->LogFont->lfHeight = Height;
  RepaintObjects(hobj);
}

void TPixoranVect::SetObjFontName(int32_t hobj, const std::string& Name) {
  TPXVObject* r = GetObject(hobj);
  if (r->LogFont) {
    // The face holds 31 characters (UTF-16 units, pairs kept whole).
    LOGFONTW w;
    LOGFONT named = *r->LogFont;
    // Zeroed first so that a shorter name leaves no tail of the old one, and the last byte stays
    // as terminator.
    std::memset(named.lfFaceName, 0, sizeof(named.lfFaceName));
    std::u16string units = Utf8ToUtf16(Name);
    // If unit 31 is a low surrogate, the cut would split a pair, so its first half goes too: 30
    // letters plus one emoji make 32 units and are cut to 30.
    if (units.size() > 31) units.resize(units.size() > 31 && units[31] >= 0xDC00 && units[31] <= 0xDFFF ? 30 : 31);
    const std::string face = Utf16ToUtf8(units);
    std::memcpy(named.lfFaceName, face.data(), std::min(face.size(), sizeof(named.lfFaceName) - 1));
    LogFontToW(named, w);
    LogFontFromW(w, *r->LogFont);
  }
  RepaintObjects(hobj);
}

void TPixoranVect::SetObjFontStyles(int32_t hobj, TFontStyles Styles) {
  TPXVObject* r = GetObject(hobj);
  if (r->LogFont) {
    r->LogFont->lfWeight = Styles.Contains(TFontStyle::fsBold) ? 700 : 400;
    r->LogFont->lfItalic = Styles.Contains(TFontStyle::fsItalic);
    r->LogFont->lfUnderline = Styles.Contains(TFontStyle::fsUnderline);
    r->LogFont->lfStrikeOut = Styles.Contains(TFontStyle::fsStrikeOut);
  }
  RepaintObjects(hobj);
}

TFontStyles TPixoranVect::GetObjFontStyles(int32_t hobj) {
  TPXVObject* r = GetObject(hobj);
  TFontStyles s;
  if (!r->LogFont) return s;
  // Any weight from 700 up reads as bold, so a weight of 900 passed back through SetObjFontStyles
  // becomes 700.
  if (r->LogFont->lfWeight >= 700) s += TFontStyle::fsBold;
  if (r->LogFont->lfItalic) s += TFontStyle::fsItalic;
  if (r->LogFont->lfUnderline) s += TFontStyle::fsUnderline;
  if (r->LogFont->lfStrikeOut) s += TFontStyle::fsStrikeOut;
  return s;
}

void TPixoranVect::SetObjText(int32_t hobj, const std::u16string& Text) {
  TPXVObject* r = GetObject(hobj);
  // The formats describe the previous text and would not fit the new one.
  r->CharFormats.reset();
  r->Formats.reset();
  std::u16string t;
  t.reserve(Text.size());
  // Drops carriage returns, leaving the line feed as line break: "a", 13, 10, "b" is stored as
  // three units.
  for (char16_t c : Text)
    if (c != 13) t.push_back(c);
  r->Text = std::move(t);
  if (r->TextAutoSize) FitTextObject(hobj);
  RepaintObjects(hobj);
}

void TPixoranVect::SetObjName(int32_t hobj, const std::string& Name) {
  GetObject(hobj)->Name = Name;
  RepaintObjects(hobj);
}

// Copies the bytes. A null pointer or a length of zero or less clears the data, and UserDataLen is
// taken from what was really stored.
void TPixoranVect::SetObjUserData(int32_t hobj, const void* Data, int32_t Len) {
  TPXVObject* r = GetObject(hobj);
  const auto* p = static_cast<const uint8_t*>(Data);
  if (Len > 0 && p) r->UserData.assign(p, p + Len);
  else r->UserData.clear();
  r->UserDataLen = static_cast<int32_t>(r->UserData.size());
  RepaintObjects(hobj);
}

void TPixoranVect::SetObjPolylineClosed(int32_t hobj, bool Closed) {
  GetObject(hobj)->PolylineClosed = Closed;
  RepaintObjects(hobj);
}

// ---------------------------------------------------------------------------------------------
// Polyline points

void TPixoranVect::AddPolylinePoint(int32_t hobj, int32_t X, int32_t Y) {
  TPXVObject* r = GetObject(hobj);
  // Skips a point equal to the one just before it; the same point may still occur again later, as
  // when a line returns to its start.
  if (r->PolyPointCount > 0 && r->PolyPoints[static_cast<size_t>(r->PolyPointCount - 1)] == TPoint(X, Y)) return;
  r->PolyPoints.resize(static_cast<size_t>(r->PolyPointCount));
  if (r->PolyPointCount + 1 > r->PolyCapacity) {
    // Room grows to twice the needed count, so it runs 2, 6, 14 and long freehand lines are rarely
    // reallocated.
    r->PolyCapacity = 2 * (r->PolyPointCount + 1);
    r->PolyPoints.reserve(static_cast<size_t>(r->PolyCapacity));
  }
  r->PolyPoints.push_back(TPoint(X, Y));
  ++r->PolyPointCount;
  // The first point replaces the box outright. Merging would keep the earlier box, such as the
  // default 0 to 63, inside the bounds.
  if (r->PolyPointCount == 1) {
    r->X1 = r->X2 = X;
    r->Y1 = r->Y2 = Y;
  } else {
    r->X1 = std::min(r->X1, X), r->Y1 = std::min(r->Y1, Y);
    r->X2 = std::max(r->X2, X), r->Y2 = std::max(r->Y2, Y);
  }
  // With box and base rectangle equal, PolylineScale gives 1 and points map to themselves.
  r->PolyBaseRect = TRect(r->X1, r->Y1, r->X2, r->Y2);
}

// Points stay in the coordinates of PolyBaseRect, and resizing the object changes only its box.
// The scale is box size over base size: a base 100 wide in a box 200 wide gives 2. A base of zero
// width or height gives 1 and avoids the division.
void TPixoranVect::PolylineScale(const TPXVObject& r, double& Sx, double& Sy) {
  const int32_t bw = r.PolyBaseRect.Right - r.PolyBaseRect.Left, bh = r.PolyBaseRect.Bottom - r.PolyBaseRect.Top;
  Sx = bw != 0 ? double(r.X2 - r.X1) / bw : 1.0;
  Sy = bh != 0 ? double(r.Y2 - r.Y1) / bh : 1.0;
}

// Maps a stored point into the current box. With base X 0 to 100 and box X 10 to 210, a stored X
// of 50 becomes 50 * 2 + 10 = 110. An index out of range gives (-1, -1).
TPoint TPixoranVect::GetObjPolylinePoint(int32_t hobj, int32_t Index) {
  TPXVObject* r = GetObject(hobj);
  if (Index < 0 || Index >= r->PolyPointCount) return TPoint(-1, -1);
  double sx, sy;
  PolylineScale(*r, sx, sy);
  const TPoint& p = r->PolyPoints[static_cast<size_t>(Index)];
  return TPoint(static_cast<int32_t>(std::nearbyint((p.X - r->PolyBaseRect.Left) * sx)) + r->X1,
                static_cast<int32_t>(std::nearbyint((p.Y - r->PolyBaseRect.Top) * sy)) + r->Y1);
}

void TPixoranVect::ClearPolylinePoints(TPXVObject& r) {
  r.PolyPoints.clear();
  r.PolyPoints.shrink_to_fit();
  r.PolyPointCount = r.PolyCapacity = 0;
  r.PolyBaseRect = TRect{};
}

// Shrinks the box to the points without moving them, by tightening the box and the base rectangle
// together. Base 0 to 100, box 0 to 200 and stored points 10 to 60 give box 20 to 120 and base 10
// to 60, so the scale stays 2.
void TPixoranVect::FitPolylineBox(TPXVObject& r) {
  if (r.PolyPointCount < 1) return;
  double sx, sy;
  PolylineScale(r, sx, sy);
  int32_t x1 = 1000000, y1 = 1000000, x2 = -1000000, y2 = -1000000;
  int32_t bx1 = 1000000, by1 = 1000000, bx2 = -1000000, by2 = -1000000;
  for (int32_t i = 0; i < r.PolyPointCount; ++i) {
    const TPoint& p = r.PolyPoints[static_cast<size_t>(i)];
    const int32_t mx = static_cast<int32_t>(std::nearbyint((p.X - r.PolyBaseRect.Left) * sx)) + r.X1;
    const int32_t my = static_cast<int32_t>(std::nearbyint((p.Y - r.PolyBaseRect.Top) * sy)) + r.Y1;
    x1 = std::min(x1, mx), y1 = std::min(y1, my), x2 = std::max(x2, mx), y2 = std::max(y2, my);
    bx1 = std::min(bx1, p.X), by1 = std::min(by1, p.Y), bx2 = std::max(bx2, p.X), by2 = std::max(by2, p.Y);
  }
  // Written after the loop, because mapping each point still reads the old corner and base
  // rectangle.
  r.X1 = x1, r.Y1 = y1, r.X2 = x2, r.Y2 = y2;
  r.PolyBaseRect = TRect(bx1, by1, bx2, by2);
}

// ---------------------------------------------------------------------------------------------
// Bitmap pool

TPXBitmap* TPixoranVect::GetPoolBitmap(int32_t Index) const {
  return Index >= 0 && Index < PoolCount() ? FBitmaps[static_cast<size_t>(Index)].Bitmap.get() : nullptr;
}

int32_t TPixoranVect::GetPoolRefCount(int32_t Index) const {
  return Index >= 0 && Index < PoolCount() ? FBitmaps[static_cast<size_t>(Index)].RefCount : 0;
}

// Compares bitmaps by BitmapsEqual, not by pointer, and searches from the end, so the highest
// matching slot wins.
int32_t TPixoranVect::FindPoolBitmap(TPXBitmap* Bitmap) const {
  for (int32_t i = PoolCount() - 1; i >= 0; --i) {
    TPXBitmap* b = FBitmaps[static_cast<size_t>(i)].Bitmap.get();
    if (b && BitmapsEqual(b, Bitmap)) return i;
  }
  return -1;
}

// Reuses the lowest empty slot before growing the pool. Growing may move FBitmaps, so references
// to its entries do not survive this call.
int32_t TPixoranVect::GetFreePoolSlot() {
  for (int32_t i = 0; i < PoolCount(); ++i)
    if (!FBitmaps[static_cast<size_t>(i)].Bitmap) return i;
  FBitmaps.emplace_back();
  return PoolCount() - 1;
}

// Drops one reference. The last one frees the bitmap but leaves its slot in place, so the indexes
// held by other objects stay right until PackBitmaps renumbers them. An index such as -1 is
// ignored.
void TPixoranVect::ReleasePoolBitmap(int32_t Index) {
  if (Index < 0 || Index >= PoolCount()) return;
  TPXVBitmap& e = FBitmaps[static_cast<size_t>(Index)];
  if (e.RefCount <= 1) {
    e.Bitmap.reset();
    e.RefCount = 0;
  } else {
    --e.RefCount;
  }
}

// The new entry starts with a count of 1, which belongs to the caller; the caller stores the slot
// without counting again.
int32_t TPixoranVect::PoolBitmapCopy(TPXBitmap* Bitmap) {
  const int32_t slot = GetFreePoolSlot();
  auto copy = std::make_unique<TPXBitmap>();
  copy->AssignFrom(Bitmap, false);
  FBitmaps[static_cast<size_t>(slot)] = TPXVBitmap{std::move(copy), 1};
  return slot;
}

void TPixoranVect::SetObjBitmapIndex(int32_t hobj, int32_t Index) {
  TPXVObject* r = GetObject(hobj);
  ReleasePoolBitmap(r->BitmapIndex);
  if (Index < 0 || Index >= PoolCount() || !FBitmaps[static_cast<size_t>(Index)].Bitmap) {
    // A negative index is stored as given, while one past the end or on an empty slot becomes -1.
    r->BitmapIndex = Index < 0 ? Index : -1;
    return;
  }
  if (FShareBitmaps) {
    ++FBitmaps[static_cast<size_t>(Index)].RefCount;
    r->BitmapIndex = Index;
  } else {
    // The pool may grow during the copy, but the source pointer stays valid, since it points to
    // the bitmap itself and not to its pool entry.
    const int32_t slot = PoolBitmapCopy(FBitmaps[static_cast<size_t>(Index)].Bitmap.get());
    GetObject(hobj)->BitmapIndex = slot;
  }
}

void TPixoranVect::SetObjBitmap(int32_t hobj, TPXBitmap* Bitmap) {
  TPXVObject* r = GetObject(hobj);
  ReleasePoolBitmap(r->BitmapIndex);
  r->BitmapIndex = -1;
  if (!Bitmap) return;
  // With sharing on, an equal bitmap already in the pool just gains a reference; otherwise the
  // object gets its own copy.
  if (FShareBitmaps) {
    const int32_t found = FindPoolBitmap(Bitmap);
    if (found >= 0) {
      ++FBitmaps[static_cast<size_t>(found)].RefCount;
      r->BitmapIndex = found;
      return;
    }
  }
  const int32_t slot = PoolBitmapCopy(Bitmap);
  GetObject(hobj)->BitmapIndex = slot;
}

void TPixoranVect::SetObjBitmapFromIcon(int32_t hobj, const std::string& IconName, int32_t Width, int32_t Height) {
  // Text that is a positive number is taken as a resource id; anything else yields 0 or less and
  // is loaded by name.
  const int32_t id = StrToIntDef(IconName, 0);
  HICON icon = id > 0 ? LoadIcon(0, id) : LoadIcon(0, IconName);
  TBitmap picture;
  picture.SetPixelFormat(pf24bit);
  picture.Canvas()->Brush()->SetColor(clWhite);
  picture.SetSize(Width, Height);
  // The white ground shows through the transparent parts of the icon, and is the whole picture if
  // no icon was loaded.
  picture.Canvas()->FillRect(TRect(0, 0, Width, Height));
  if (icon) DrawIconEx(picture.Canvas()->Handle(), 0, 0, icon, Width, Height, 0, nullptr, DI_NORMAL);
  TPXBitmap bitmap;
  bitmap.CopyFromTBitmap(&picture);
  if (bitmap.PixelFormat() != px24RGB) bitmap.SetPixelFormat(px24RGB);
  // The local bitmap may go out of scope afterwards, because the pool keeps a copy or an equal
  // entry of its own.
  SetObjBitmap(hobj, &bitmap);
}

// Closes the gaps left by released bitmaps. Slots A, empty, B become A, B with the map {0, -1, 1},
// so an object that used index 2 now uses 1. Any index noted elsewhere before the call no longer
// holds.
void TPixoranVect::PackBitmaps() {
  std::vector<int32_t> newIndex(FBitmaps.size(), -1);
  std::vector<TPXVBitmap> packed;
  for (size_t i = 0; i < FBitmaps.size(); ++i) {
    if (!FBitmaps[i].Bitmap) continue;
    newIndex[i] = static_cast<int32_t>(packed.size());
    packed.push_back(std::move(FBitmaps[i]));
  }
  FBitmaps = std::move(packed);
  auto renumber = [&](TPXVObject& r) {
    if (r.BitmapIndex >= 0 && r.BitmapIndex < static_cast<int32_t>(newIndex.size()))
      r.BitmapIndex = newIndex[static_cast<size_t>(r.BitmapIndex)];
  };
  renumber(FTemplate);
  // Walking the drawing list is enough, because removed records left in the heap already have
  // index -1.
  for (int32_t h : FObjList) renumber(FObjHeap[static_cast<size_t>(h)]);
}

// ---------------------------------------------------------------------------------------------
// Angle points

int32_t TPixoranVect::AnglePointCount(const TPoint (&Points)[3]) {
  int32_t n = 0;
  while (n < 3 && Points[n].X != -1000000) ++n;
  return n;
}

void TPixoranVect::SetObjAnglePoints(int32_t hobj, const std::vector<TPoint>& Points) {
  // Checked before the record is touched, so a wrong count leaves the object unchanged.
  if (Points.size() != 3) throw EPXException("Invalid Points array size");
  TPXVObject* r = GetObject(hobj);
  for (int i = 0; i < 3; ++i) r->AnglePoints[i] = Points[static_cast<size_t>(i)];
  // The box is rebuilt as the bounds of the three points, whatever their order.
  r->X1 = std::min({Points[0].X, Points[1].X, Points[2].X});
  r->Y1 = std::min({Points[0].Y, Points[1].Y, Points[2].Y});
  r->X2 = std::max({Points[0].X, Points[1].X, Points[2].X});
  r->Y2 = std::max({Points[0].Y, Points[1].Y, Points[2].Y});
  RepaintObjects(hobj);
}
