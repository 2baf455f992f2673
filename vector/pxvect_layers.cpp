// Objects to layers and back: CopyVectObjectsToView, ObjectsFromLayers, CopyObjectToVect, and the
// vector view's AssignFrom and LayersRemove, which keep the objects in step with the layers.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "core/hypxutils_text.h"
#include "core/pxsettings.h"
#include "layers/pxxLayers.h"
#include "layers/pxxLayers_angle.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_polyline.h"
#include "layers/pxxLayers_shape.h"
#include "layers/pxxLayers_text.h"
#include "vector/pxvect.h"
#include "vector/pxvect_layers.h"

namespace {

constexpr uint8_t PenClear = 5;    // PenStyle: no outline
constexpr uint8_t BrushClear = 1;  // BrushStyle: no fill

// Half to even, as every rounding of this library.
int32_t RoundEven(double Value) { return static_cast<int32_t>(std::nearbyint(Value)); }

// A layer has one lock for both abilities, so an object lacking either becomes a locked layer. On
// the way back LayerToObject sets both for an unlocked layer and neither for a locked one.
bool Movable(const TPXVObject& r) { return r.Style.Contains(pxvsMovable) && r.Style.Contains(pxvsSizeable); }

TFontStyles StylesOf(const LOGFONT& f) {
  TFontStyles s;
  if (f.lfWeight >= 700) s += TFontStyle::fsBold;
  if (f.lfItalic) s += TFontStyle::fsItalic;
  if (f.lfUnderline) s += TFontStyle::fsUnderline;
  if (f.lfStrikeOut) s += TFontStyle::fsStrikeOut;
  return s;
}

// The length is bounded by the array, so a face name that fills it without a closing zero is still
// read correctly.
std::string FaceOf(const LOGFONT& f) { return std::string(f.lfFaceName, strnlen(f.lfFaceName, sizeof f.lfFaceName)); }

// The object's font onto a layer font: face, height (when set), style, colour = PenColor.
void FontToLayer(const TPXVObject& r, TFont* Font) {
  if (!r.LogFont || !Font) return;
  Font->SetName(FaceOf(*r.LogFont));
  if (r.LogFont->lfHeight != 0) Font->SetHeight(r.LogFont->lfHeight);
  Font->SetStyle(StylesOf(*r.LogFont));
  Font->SetColor(r.PenColor);
}

// Colour is left out here; for text layers LayerToObject copies it into PenColor itself. The
// setters work by handle, so callers fetch the record again afterwards instead of keeping an
// earlier pointer.
void FontFromLayer(TPixoranVect* Dest, int32_t h, TFont* Font) {
  if (!Font) return;
  Dest->SetObjFontName(h, Font->Name());
  Dest->SetObjFontStyles(h, Font->Style());
  Dest->SetObjFontHeight(h, Font->Height());
}

TPXLayerKind LayerKindOf(TPXVObjectKind Kind) {
  switch (Kind) {
    case pxvkLine: case pxvkRuler: case pxvkLineLabel: return pxlkLine;
    case pxvkBox: case pxvkEllipse: return pxlkShape;
    case pxvkArc: case pxvkPolyline: return pxlkPolyline;
    case pxvkBitmap: return pxlkImage;
    case pxvkText: case pxvkMemo: return pxlkText;
    case pxvkAngle: return pxlkAngle;
    // 0xFF marks a kind without a layer; ObjectToLayer tests for it before appending, so no stray
    // layer is made.
    default: return static_cast<TPXLayerKind>(0xFF);
  }
}

// The outline and fill of a layer; a line layer keeps them as its line's.
void SetLayerBorder(TPXLayer* Layer, TColor Color, int32_t Width) {
  if (auto* line = dynamic_cast<TPXLineLayer*>(Layer)) {
    line->SetLineColor(Color);
    line->SetLineWidth(Width);
  } else {
    Layer->SetBorderColor(Color);
    Layer->SetBorderWidth(Width);
  }
}
void SetLayerFill(TPXLayer* Layer, TColor Color) {
  if (auto* line = dynamic_cast<TPXLineLayer*>(Layer)) line->SetLineFillColor(Color);
  else Layer->SetFillColor(Color);
}

void LineToLayer(const TPXVObject& r, TPXLineLayer* L) {
  L->SetAutoSize(false);
  // The angle runs from the second point to the first, in degrees, negated because Y grows
  // downwards. A line from (0, 0) to (10, 0) gives atan2(0, -10) = 180 and so -180; for a ruler
  // the added half turn makes that 0.
  double rotate = -(std::atan2(double(r.Y1 - r.Y2), double(r.X1 - r.X2)) * 180.0 / std::numbers::pi);
  if (r.Kind == pxvkRuler) rotate += 180;
  L->SetRotate(rotate);
  L->SetLabelFillColor(r.LabelBrushStyle == BrushClear ? clNone : r.LabelBrushColor);
  switch (r.LabelBorder) {
    case 0: L->SetLabelBorderWidth(0); break;
    case 1: L->SetBorderShape(pxshRectangle); break;
    case 2: L->SetBorderShape(pxshRoundRectangle); break;
    case 3: L->SetBorderShape(pxshEllipse); break;
    default: break;
  }
  FontToLayer(r, L->Font());
  L->SetIsRuler(r.Kind == pxvkRuler);
  L->SetLabelText(r.Text ? Utf16ToUtf8(*r.Text) : std::string());
  L->SetLabelAlignment(r.TextAlign);
  // The position also tells ObjectKindOf what to make of the layer later: 0 gives a plain line, 4
  // on a ruler gives a ruler again. Label positions 0 and 1 are stored as 1 and 2, which keeps
  // them clear of the 0 used for plain lines; LineFromLayer maps them back.
  if (r.Kind == pxvkLine) L->SetLabelPosition(0);
  else if (r.Kind == pxvkRuler) L->SetLabelPosition(4);
  else L->SetLabelPosition(r.LabelPosition == 0 ? 1 : r.LabelPosition == 1 ? 2 : r.LabelPosition);
  if (r.Kind == pxvkRuler) L->SetRulerUnits(static_cast<TPXUnits>(r.RulerUnits));
  L->SetReadOnly(!r.TextEditable);
  if (r.Kind == pxvkRuler) {
    L->SetLineStartShape(6);
    L->SetLineEndShape(6);
  } else {
    // Only the presence of an end shape survives: any non-zero value becomes 1 here, and
    // LineFromLayer turns any non-zero value into 2.
    L->SetLineStartShape(r.BeginShape != 0 ? 1 : 0);
    L->SetLineEndShape(r.EndShape != 0 ? 1 : 0);
  }
  L->SetLineShapeSize(r.ShapeHeight);
  L->SetAutoSize(true);
}

// Points of a polyline in the layer's 0..1000 box; a flat base rectangle gives 0 in that direction.
void PolylineToLayer(const TPXVObject& r, TPXPolylineLayer* L) {
  L->ClearPoints();
  const TRect& b = r.PolyBaseRect;
  const double w = b.Right - b.Left, h = b.Bottom - b.Top;
  // The second bound protects against a PolyPointCount larger than the stored vector.
  for (int32_t i = 0; i < r.PolyPointCount && i < static_cast<int32_t>(r.PolyPoints.size()); ++i) {
    const TPoint& p = r.PolyPoints[static_cast<size_t>(i)];
    // With a base rectangle from 100 to 300, a point at X 150 gives 50 / 200 * 1000 = 250. The
    // widths are doubles, so the division keeps its fraction.
    const int32_t x = w != 0 ? RoundEven((p.X - b.Left) / w * 1000) : 0;
    const int32_t y = h != 0 ? RoundEven((p.Y - b.Top) / h * 1000) : 0;
    L->AddPoint(x, y, pxpbLayer, false);
  }
  L->SetPolylineClosed(r.PolylineClosed != 0);
}

void ArcToLayer(const TPXVObject& r, TPXPolylineLayer* L) {
  L->ClearPoints();
  const double sd = r.ArcStartAngle * 180.0 / std::numbers::pi, ed = r.ArcEndAngle * 180.0 / std::numbers::pi;
  // The sweep from end to start is brought below a full turn: start 90 and end 0 give 450, then
  // 90; start 0 and end 90 give 270. Equal angles give 360, which becomes 0. The single
  // subtraction is enough as long as the start is less than 360 degrees above the end.
  double sweep = (sd + 360) - ed;
  if (sweep >= 360) sweep -= 360;
  L->AddArc(0, sweep, -sd);
}

void TextToLayer(const TPXVObject& r, TPXTextLayer* L, int32_t Width, int32_t Height) {
  FontToLayer(r, L->Font());
  L->SetText(r.Text ? Utf16ToUtf8(*r.Text) : std::string());
  L->SetAutoSize(r.TextAutoSize != 0);
  L->SetReadOnly(!r.TextEditable);
  L->SetTextAlignment(r.TextAlign);
  // A memo has a border colour of its own, which replaces the pen colour ObjectToLayer has already
  // set; a plain text object keeps the pen's.
  if (r.Kind == pxvkMemo) L->SetBorderColor(r.BorderStyle == PenClear ? clNone : r.BorderColor);
  L->SetWidth(Width);
  L->SetHeight(Height);
  // Fitting comes last because it needs the font, the text and the measured size in place.
  L->SizeToFit(true);
}

void AngleToLayer(TPixoranVect* Source, const TPXVObject& r, TPXAngleLayer* L) {
  L->SetPoints(r.AnglePoints, 3, pxpbBitmap);
  if (r.LogFont) {
    TFont* f = L->Font();
    f->SetName(FaceOf(*r.LogFont));
    // The height's magnitude is used as the size, whichever sign it has, with a floor of 3: -12
    // gives 12, and 0 gives 3. FontToLayer differs in that it passes the signed height on and
    // skips 0.
    f->SetSize(std::max(3, std::abs(static_cast<int32_t>(r.LogFont->lfHeight))));
    f->SetStyle(StylesOf(*r.LogFont));
    f->SetColor(r.PenColor);
  }
  L->SetFloatDigits(Source->FloatDigits());
}

// One object as a new layer of Dest; nothing for kinds without a layer.
void ObjectToLayer(TPixoranVect* Source, int32_t h, TPixoranView* Dest) {
  TPXVObject& r = *Source->GetObject(h);
  const TPXLayerKind kind = LayerKindOf(r.Kind);
  if (static_cast<uint8_t>(kind) == 0xFF) return;
  const int32_t index = Dest->LayersAppend(kind, 0, 0, 0, 0, nullptr, false, false, false, false);
  Dest->SetLayersCurrentEx(index, false, false, false);
  TPXLayer* L = Dest->GetLayers(index);
  int32_t left, top, right, bottom;
  Source->MeasureObjectExtent(r, h, left, top, right, bottom);
  // The extent includes both edges, so left 10 and right 19 make a width of 10. LayerToObject
  // subtracts the 1 again: 10 + 10 - 1 = 19.
  const int32_t width = std::abs(right - left) + 1, height = std::abs(bottom - top) + 1;

  L->SetWidth(width);
  L->SetHeight(height);
  L->SetVisible(r.Style.Contains(pxvsVisible));
  L->SetSelectable(r.Style.Contains(pxvsSelectable));
  L->SetTransparency(r.Transparency);
  L->SetPosX(left);
  L->SetPosY(top);
  L->SetLocked(!Movable(r));
  L->SetOperation(r.Operation);
  L->SetUserData(nullptr, 0);
  L->SetName(r.Name);
  L->SetGroupIndex(r.GroupIndex);
  L->SetAspectRatioLocked(r.AspectRatioLocked != 0);
  L->SetTag(r.Tag);
  // These general settings must precede the switch below, where bitmaps replace the border width
  // and memos the border colour.
  SetLayerBorder(L, r.PenStyle == PenClear ? clNone : r.PenColor, r.PenWidth);
  SetLayerFill(L, r.BrushStyle == BrushClear ? clNone : r.BrushColor);
  if (L->SoftShadow()) L->SoftShadow()->Assign(&*r.SoftShadow);

  switch (r.Kind) {
    case pxvkBitmap:
      if (auto* image = dynamic_cast<TPXImageLayer*>(L)) {
        if (TPXBitmap* pooled = Source->GetPoolBitmap(r.BitmapIndex)) image->Bitmap()->AssignFrom(pooled, true);
        // A bordered bitmap gets at least one pixel even when PenWidth is 0; without BitmapBorder
        // the width is 0 whatever the pen says.
        image->SetBorderWidth(r.BitmapBorder ? std::max(1, r.PenWidth) : 0);
      }
      break;
    // The unchecked casts from here on depend on LayerKindOf having chosen the layer's kind from
    // the same r.Kind. A change to one mapping must be made in the other too.
    case pxvkBox: static_cast<TPXShapeLayer*>(L)->SetShape(pxshRectangle); break;
    case pxvkEllipse: static_cast<TPXShapeLayer*>(L)->SetShape(pxshEllipse); break;
    case pxvkLine: case pxvkRuler: case pxvkLineLabel: LineToLayer(r, static_cast<TPXLineLayer*>(L)); break;
    case pxvkPolyline: PolylineToLayer(r, static_cast<TPXPolylineLayer*>(L)); break;
    case pxvkArc: ArcToLayer(r, static_cast<TPXPolylineLayer*>(L)); break;
    case pxvkAngle: AngleToLayer(Source, r, static_cast<TPXAngleLayer*>(L)); break;
    case pxvkText: case pxvkMemo: TextToLayer(r, static_cast<TPXTextLayer*>(L), width, height); break;
    default: break;
  }
}

// The object kind a layer becomes; pxvkNone for layers that give no object.
TPXVObjectKind ObjectKindOf(TPXLayer* L) {
  switch (L->Kind()) {
    case pxlkImage: return pxvkBitmap;
    case pxlkShape: {
      const TPXShape s = static_cast<TPXShapeLayer*>(L)->Shape();
      // A rounded rectangle becomes a plain box, and any other shape gives no object, so
      // ObjectsFromLayers passes it over.
      return s == pxshEllipse ? pxvkEllipse : (s == pxshRectangle || s == pxshRoundRectangle) ? pxvkBox : pxvkNone;
    }
    case pxlkLine: {
      auto* line = static_cast<TPXLineLayer*>(L);
      // The order matters: a ruler may carry label text as well, so it is tested before the label
      // case. A ruler at another position falls through and becomes a labelled or plain line.
      if (line->IsRuler() && (line->LabelPosition() == 3 || line->LabelPosition() == 4)) return pxvkRuler;
      if (!line->LabelText().empty() && line->LabelPosition() != 0) return pxvkLineLabel;
      return pxvkLine;
    }
    // The trip through layers is not symmetric: an arc comes back as a polyline, and a memo as
    // text.
    case pxlkPolyline: return pxvkPolyline;
    case pxlkText: return pxvkText;
    case pxlkAngle: return pxvkAngle;
    default: return pxvkNone;
  }
}

void LineFromLayer(TPixoranVect* Dest, int32_t h, TPXLineLayer* L) {
  TPXVObject* r = Dest->GetObject(h);
  const TColor fill = L->GetLabelFillColor();
  r->LabelBrushStyle = fill == clNone ? BrushClear : 0;
  if (fill != clNone) r->LabelBrushColor = fill;
  if (L->GetLabelBorderWidth() != 0 && L->GetLabelBorderColor() != clNone) {
    switch (L->BorderShape()) {
      case pxshEllipse: r->LabelBorder = 3; break;
      case pxshRectangle: r->LabelBorder = 1; break;
      case pxshRoundRectangle: r->LabelBorder = 2; break;
      default: break;
    }
  } else {
    r->LabelBorder = 0;
  }
  FontFromLayer(Dest, h, L->Font());
  // The record is looked up again after calls that change Dest by handle, rather than relying on
  // the pointer taken before them.
  r = Dest->GetObject(h);
  r->Text = Utf8ToUtf16(L->LabelText());
  r->TextAlign = L->LabelAlignment();
  if (r->Kind == pxvkRuler) {
    r->RulerType = 2;
    r->RulerUnits = static_cast<uint8_t>(L->RulerUnits());
    // This sets the digits of the whole destination view, not of this ruler alone.
    Dest->SetFloatDigits(GlobalSettingsInstance()->FFloatDigits);
    r = Dest->GetObject(h);
  } else if (L->LabelPosition() == 1) {
    r->LabelPosition = 0;
  } else if (L->LabelPosition() == 2) {
    r->LabelPosition = 1;
  }
  r->TextEditable = !L->ReadOnly();
  r->BeginShape = L->LineStartShape() != 0 ? 2 : 0;
  r->EndShape = L->LineEndShape() != 0 ? 2 : 0;
  r->ShapeHeight = L->LineShapeSize();
}

void LayerToObject(TPixoranVect* Dest, TPXLayer* L, TPXVObjectKind Kind) {
  const int32_t h = Dest->AddNewObject(false);
  Dest->SetObjKind(h, Kind);
  TPXVObject* r = Dest->GetObject(h);
  // A line's direction lies in its two end points, which the layer's box could not tell, so they
  // are read directly. An angle gets no coordinates here; its three points are set in the switch
  // below.
  if (auto* line = dynamic_cast<TPXLineLayer*>(L)) {
    const TPoint a = line->GetStartPoint(), b = line->GetEndPoint();
    r->X1 = a.X, r->Y1 = a.Y, r->X2 = b.X, r->Y2 = b.Y;
  } else if (!dynamic_cast<TPXAngleLayer*>(L)) {
    r->X1 = L->GetPosX(), r->Y1 = L->GetPosY();
    r->X2 = L->GetPosX() + L->GetWidth() - 1, r->Y2 = L->GetPosY() + L->GetHeight() - 1;
  }

  // Starting from an empty set keeps the new object's default flags from surviving where the layer
  // lacks them.
  r->Style = TPXVObjectStyle();
  if (L->Visible()) r->Style += pxvsVisible;
  if (L->Selectable()) r->Style += pxvsSelectable;
  if (!L->Locked()) r->Style += pxvsMovable, r->Style += pxvsSizeable;
  r->Transparency = L->Transparency();
  r->Operation = L->Operation();
  r->Name = L->Name();
  r->GroupIndex = L->GroupIndex();
  r->AspectRatioLocked = L->AspectRatioLocked();
  r->Tag = L->Tag();
  const TColor border = L->BorderColor(), fill = L->FillColor();
  // For clNone only the style changes and the new object's colour stays, so clNone is never stored
  // as a pen or brush colour.
  r->PenStyle = border == clNone ? PenClear : 0;
  if (border != clNone) r->PenColor = border;
  r->PenWidth = L->BorderWidth();
  r->BrushStyle = fill == clNone ? BrushClear : 0;
  if (fill != clNone) r->BrushColor = fill;
  if (L->SoftShadow()) r->SoftShadow->Assign(L->SoftShadow());

  switch (L->Kind()) {
    case pxlkImage: {
      Dest->SetObjBitmap(h, static_cast<TPXImageLayer*>(L)->Bitmap());
      r = Dest->GetObject(h);
      const bool framed = L->BorderWidth() != 0 && L->BorderColor() != clNone;
      r->BitmapBorder = framed ? 1 : 0;
      if (framed) r->PenWidth = L->BorderWidth();
      break;
    }
    case pxlkLine: LineFromLayer(Dest, h, static_cast<TPXLineLayer*>(L)); break;
    case pxlkPolyline: {
      auto* poly = static_cast<TPXPolylineLayer*>(L);
      const double x0 = L->GetPosX(), y0 = L->GetPosY(), w = L->GetWidth(), hgt = L->GetHeight();
      for (int32_t i = 0; i < poly->GetPointCount(); ++i) {
        const TPoint p = poly->GetPointIn(i, pxpbLayer);
        // The reverse of PolylineToLayer, from the 0..1000 box to image coordinates: position 100,
        // width 201 and point 250 give 100 + 50.25, rounded to 150. Rounding the whole sum once
        // avoids adding up two rounding errors.
        Dest->AddPolylinePoint(h, RoundEven(x0 + p.X * w / 1000), RoundEven(y0 + p.Y * hgt / 1000));
      }
      Dest->GetObject(h)->PolylineClosed = poly->PolylineClosed();
      break;
    }
    case pxlkAngle: {
      std::array<TPoint, 3> points;
      static_cast<TPXAngleLayer*>(L)->GetPoints(points, pxpbBitmap);
      Dest->SetObjAnglePoints(h, {points[0], points[1], points[2]});
      break;
    }
    case pxlkText: {
      auto* text = static_cast<TPXTextLayer*>(L);
      FontFromLayer(Dest, h, text->Font());
      r = Dest->GetObject(h);
      // An object draws its text in PenColor, as FontToLayer assumes, so the font colour replaces
      // the border colour stored above. PenStyle still follows the border.
      r->PenColor = text->Font()->Color();
      r->Text = Utf8ToUtf16(text->Text());
      r->TextAutoSize = text->AutoSize();
      r->TextEditable = !text->ReadOnly();
      r->TextAlign = text->TextAlignment();
      text->SizeToFit(true);
      break;
    }
    default: break;
  }
}

}  // namespace

int32_t CopyObjectToVect(TPixoranVect* Source, int32_t Handle, TPixoranVect* Dest) {
  TPXVObject* r = Source->GetObject(Handle);
  const int32_t savedIndex = r->BitmapIndex;
  // Memos and texts refer to the pool only when they have a background bitmap; for other kinds
  // BitmapIndex must not be followed.
  const bool pooled = r->Kind == pxvkBitmap || ((r->Kind == pxvkMemo || r->Kind == pxvkText) && r->BitmapBackground);
  int32_t h;
  if (pooled && Source->GetPoolBitmap(savedIndex)) {
    // The copy gets a pool entry of its own in Dest: the only reference to a private bitmap.
    const int32_t slot = Dest->AdoptPoolBitmap(Source->GetPoolBitmap(savedIndex));
    // The source record briefly carries the destination's slot, so that the object added from it
    // refers to the new entry. Both the normal path and the catch restore the old index, or the
    // source would be left pointing into another view's pool.
    r->BitmapIndex = slot;
    try {
      h = Dest->AddObjectOwningSlot(*r, slot);
    } catch (...) {
      Source->GetObject(Handle)->BitmapIndex = savedIndex;
      throw;
    }
    Source->GetObject(Handle)->BitmapIndex = savedIndex;
  } else {
    h = Dest->AddObject(*r);
  }
  Dest->Update();
  return h;
}

void CopyVectObjectsToView(TPixoranVect* Source, TPixoranView* Dest) {
  if (!Source || !Dest) return;
  // A vector view receives the objects as objects, with nothing lost to the conversion into
  // layers.
  if (auto* vect = dynamic_cast<TPixoranVect*>(Dest)) {
    for (int32_t i = 0; i < Source->ObjectsCount(); ++i) CopyObjectToVect(Source, Source->GetListObject(i), vect);
    vect->Update();
    return;
  }
  Dest->LockUpdate();
  try {
    for (int32_t i = 0; i < Source->ObjectsCount(); ++i) ObjectToLayer(Source, Source->GetListObject(i), Dest);
  } catch (...) {
    // The lock is released on the failing path as well, since the view would otherwise stay locked
    // after the exception.
    Dest->UnlockUpdate();
    throw;
  }
  Dest->UnlockUpdate();
  Dest->Update();
}

void ObjectsFromLayers(TPixoranVect* Dest, TPixoranView* Source, bool IncludeLayer0, bool IncludeImageLayers) {
  if (!Dest || !Source) return;
  Dest->LockUpdate();
  try {
    for (int32_t i = 0; i < Source->GetLayersCount(); ++i) {
      // The two filters are independent: with IncludeLayer0 set, layer 0 is still skipped if it is
      // an image and IncludeImageLayers is false. Objects already in Dest are kept, and the new
      // ones join them.
      if (i == 0 && !IncludeLayer0) continue;
      TPXLayer* L = Source->GetLayers(i);
      if (L->Kind() == pxlkImage && !IncludeImageLayers) continue;
      const TPXVObjectKind kind = ObjectKindOf(L);
      if (kind != pxvkNone) LayerToObject(Dest, L, kind);
    }
  } catch (...) {
    Dest->UnlockUpdate();
    throw;
  }
  Dest->UnlockUpdate();
}

// ---------------------------------------------------------------------------------------------
// The view's overrides

int32_t TPixoranVect::AdoptPoolBitmap(TPXBitmap* Bitmap) {
  const int32_t slot = PoolBitmapCopy(Bitmap);
  // Until that call follows, the entry has a bitmap but no owner, so the two methods belong
  // together as in CopyObjectToVect.
  FBitmaps[static_cast<size_t>(slot)].RefCount = 0;  // AddObjectOwningSlot takes the one reference
  return slot;
}

int32_t TPixoranVect::AddObjectOwningSlot(const TPXVObject& Source, int32_t Slot) {
  // Shared while adding, so the record refers to Slot itself rather than to another copy.
  const bool share = FShareBitmaps;
  FShareBitmaps = true;
  int32_t h;
  try {
    h = AddObject(Source);
  } catch (...) {
    FShareBitmaps = share;
    // A count of 0 means no object took the bitmap, so it is freed here. The entry itself stays in
    // the list, which keeps the other slots' indices valid.
    if (FBitmaps[static_cast<size_t>(Slot)].RefCount == 0) FBitmaps[static_cast<size_t>(Slot)].Bitmap.reset();
    throw;
  }
  FShareBitmaps = share;
  return h;
}

void TPixoranVect::AssignFrom(TObject* Source) {
  TPixoranView::AssignFrom(Source);
  auto* vect = dynamic_cast<TPixoranVect*>(Source);
  // A source of another class has only its base part assigned, and the objects here stay. A null
  // source goes on and removes them.
  if (Source && !vect) return;
  // Assigning a view to itself must stop here, because RemoveAllObjects would delete the very
  // objects to be copied.
  if (vect == this) return;
  ResetMouseAction();
  RemoveAllObjects();
  if (!vect) return;
  CopyVectObjectsToView(vect, this);
  SetScale(vect->Scale());
  DoVectorialChanged();
  RepaintObjects();
}

void TPixoranVect::LayersRemove(int32_t Index, bool MoveBackgroundProps) {
  // Going from the end means a removal does not shift the entries still to be visited.
  for (int32_t i = ObjectsCount() - 1; i >= 0; --i) {
    const int32_t h = GetListObject(i);
    if (GetObject(h)->LayerIndex == Index) RemoveObject(h);
  }
  // The layer goes after its objects, while Index still names the layer they were compared with.
  TPixoranView::LayersRemove(Index, MoveBackgroundProps);
  RepaintObjects();
}
