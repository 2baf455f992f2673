// TPixoranVect as a component: construction, properties, tool choice, unit factors, the measure
// display, coordinate conversions, measures and the object hit test.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/hypxutils.h"
#include "core/hypxutils_mapped.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_mask.h"
#include "vector/pxtextc.h"
#include "vector/pxvect.h"
#include "vector/pxvect_grips.h"
#include "vector/pxvect_ioside.h"
#include "view/hypxdefs_edit.h"

PX_CLASS_INFO(TPixoranVect, TPixoranView)

// ---------------------------------------------------------------------------------------------
// Construction

TPixoranVect::TPixoranVect(TComponent* AOwner) : TPixoranView(AOwner) {
  // Both editors live as long as the view and stay hidden until BeginTextEdit, so the other
  // methods use them without a null test.
  FTextEdit = new TPXEdit(this);  // owned by the view
  FTextEdit->SetVisible(false);
  FMemoEdit = new TPXTextControl(this);  // owned by the view
  FMemoEdit->SetVisible(false);
  FObjGripImage = std::make_unique<TPicture>();
  FHintSaved = std::make_unique<TBitmap>();

  SetObjectDefaults(FTemplate);
  // The face is set before the template copies the canvas font, so new objects start from Arial.
  Canvas()->Font()->SetName("Arial");
  FTemplate.LogFont = Canvas()->Font()->LogFont();
  FTemplate.PenColor = Canvas()->Font()->Color();
  FTemplate.RulerUnits = static_cast<uint8_t>(FMUnit);
  FTemplate.RulerType = 2;
  FTemplate.Transparency = 255;
  FTemplate.LabelRect = TRect{};
  FTemplate.SoftShadow.Reset();
  FTemplate.SoftShadow->OffsetX = FTemplate.SoftShadow->OffsetY = 0;
  SetObjBitmapFromIcon(PXV_TEMPLATE, std::to_string(IDI_HAND), 64, 64);
  UpdateUnitFactors();
}

TPixoranVect::~TPixoranVect() {
  // Set before EndTextEdit, which then still stores the text and calls the handlers but neither
  // resizes the object nor moves the focus.
  FDestroying = true;
  EndTextEdit();
  FEditingObject = -1;
  ClearObjUndo();
}


// ---------------------------------------------------------------------------------------------
// Repaints and the view's overrides

void TPixoranVect::RepaintObjects(int32_t hobj) {
  // The template only holds defaults and is not drawn, so changing it needs no repaint.
  if (hobj == PXV_TEMPLATE) return;
  ++FRepaintCount;
  Update();
}

// Gives one client rectangle for each selected object, clipped to the display, or false when only
// a full repaint will do. On false Areas may be left half filled and must not be used.
bool TPixoranVect::SelectionRepaintAreas(std::vector<TRect>& Areas) {
  // Whatever else the view paints must come out the same on every paint, and no handler may
  // change objects or paint of its own. The paint that begins a drag's fast drawing changes how
  // every object looks, not only the selection's.
  int32_t rl, rt, rr, rb;
  GetRulerMargins(rl, rt, rr, rb);
  if (!HandleAllocated() || FSelObjects.empty() || FastDrawingBeginsNow() || FOnObjectMoveResize || FMeasureOn ||
      IsTextEditing() || FMouseInteractVt.Contains(miEditPolyline) || !MouseInteractGeneral().Empty() || Navigator() ||
      IsNavigator() || rl != 0 || rt != 0 || rr != 0 || rb != 0 || SelectionPresent() ||
      ZoneCursorShapeInUse() != pxcsDefault || DisplayGridKind() != pxdgNone || DrawVersion() ||
      !InteractionHintText().empty() || OnPaint() || OnDrawBackBuffer() || OnDrawBackground() || OnDrawCanvas() ||
      OnDrawLayer())
    return false;
  TGraphic* image = FObjGripImage->Graphic() && !FObjGripImage->Graphic()->Empty() ? FObjGripImage->Graphic() : nullptr;
  // Reach of a grip around its point: a 9 by 9 image gives 9 / 2 + 1 + 2 = 7 pixels.
  const int32_t grip = (image ? std::max(image->Width(), image->Height()) / 2 + 1 : GripSize) + 2;
  // The larger of the two zooms is used so that the padding is not too small on either axis.
  const double z = std::max(ZoomX(), ZoomY()) / 100.0;
  Areas.clear();
  for (int32_t h : FSelObjects) {
    if (h < 0 || h >= ObjHeapCount()) return false;
    const TPXVObject& o = FObjHeap[static_cast<size_t>(h)];
    // Kinds whose strokes stay within their box, the pen and the arrow heads.
    if ((o.Kind != pxvkLine && o.Kind != pxvkBox && o.Kind != pxvkEllipse) || o.SoftShadow->Enabled) return false;
    const int32_t l = o.LayerIndex;
    TRect b(ObjBitmapToClientX(o.X1, l), ObjBitmapToClientY(o.Y1, l), ObjBitmapToClientX(o.X2, l),
            ObjBitmapToClientY(o.Y2, l));
    // An object's corners may come in any order, for instance a line drawn from right to left.
    OrderRectCoords(b.Left, b.Top, b.Right, b.Bottom);
    // A scaled pen of 3 pads by 10. An arrow head with a larger side of 8 at zoom 2 adds 16,
    // making 26; the grip's reach is the least padding allowed.
    int32_t pad = 2 * ScaledPenWidth(o, z, z) + 4;
    if (o.Kind == pxvkLine && (o.BeginShape != 0 || o.EndShape != 0))
      pad += static_cast<int32_t>(std::ceil(std::max(o.ShapeWidth, o.ShapeHeight) * z));
    pad = std::max(pad, grip);
    // The 1 is added because a rectangle's right and bottom edges are exclusive. An object beyond
    // the display comes out inverted, such as left 890 and right 800, and RepaintSelectionAreas
    // skips it.
    Areas.push_back(TRect(std::max(b.Left - pad, 0), std::max(b.Top - pad, 0),
                          std::min(b.Right + pad + 1, GetDisplayWidth()), std::min(b.Bottom + pad + 1, GetDisplayHeight())));
  }
  return true;
}

// Takes the areas from SelectionRepaintAreas. The bands flag set here tells the next Paint that
// the picture is drawn only under the update region, and Paint clears it again.
void TPixoranVect::RepaintSelectionAreas(const std::vector<TRect>& Areas) {
  ++FRepaintCount;
  SetPaintBandsOnly(true);
  InvalidateClientRect(TRect(), false);  // the back buffer is to be drawn again
  if (!HandleAllocated()) return;
  // The update region is the union of the areas, made in one step: the window takes only those.
  RGNDATAHEADER header;
  std::vector<uint8_t> data(sizeof header);
  for (const TRect& a : Areas) {
    // Clipping to the display can leave an area empty or inverted; such areas add nothing to the
    // region.
    if (a.Left >= a.Right || a.Top >= a.Bottom) continue;
    data.resize(data.size() + sizeof a);
    std::memcpy(data.data() + data.size() - sizeof a, &a, sizeof a);
    ++header.nCount;
  }
  if (header.nCount == 0) return;
  header.nRgnSize = static_cast<DWORD>(data.size() - sizeof header);
  std::memcpy(data.data(), &header, sizeof header);
  HRGN update = ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
  // InvalidateRgn does not take ownership of the region, so it is deleted straight after. FALSE
  // leaves the background unerased.
  InvalidateRgn(Handle(), update, FALSE);
  DeleteObject(update);
}

// Calls for a repaint often come from a moved or resized object, so the open editor is laid over
// it again here.
void TPixoranVect::Update() {
  TPixoranView::Update();
  PlaceTextEditor();
}

void TPixoranVect::DoViewChange(int32_t Change) {
  TPixoranView::DoViewChange(Change);
  if (IsTextEditing()) PlaceTextEditor();
}

void TPixoranVect::Paint() {
  BeginFastDrawing();
  TPixoranView::Paint();
  if (PaintBandsOnly()) {
    // The objects were drawn over the whole back buffer but the picture only under the update
    // region's bands: the rest is stale for any later paint.
    SetPaintBandsOnly(false);
    InvalidateClientRect(TRect(), false);
  }
  // The paint may have reallocated the back buffer that an open memo editor shows behind it.
  if (FMemoEdit->Visible()) FMemoEdit->SetBackgroundBitmap(GetBackBuffer());
  // The measure box is drawn straight on the canvas, not into the back buffer, so each paint wipes
  // it and it has to be drawn again.
  if (FMeasureOn) {
    FHintSavedValid = false;  // the paint drew over the saved screen
    DrawHintBox(-1000000, -1000000, 0, FMouseInteractVt.Contains(miArea));
  }
}

// A general tool and a vector tool exclude each other: the intersection keeps only the two
// measuring modes and miUnStampMode. SetMouseInteractVt does the same in the other direction.
void TPixoranVect::SetMouseInteractGeneral(TPXMouseInteract Value) {
  TPixoranView::SetMouseInteractGeneral(Value);
  if (!Value.Empty()) FMouseInteractVt *= TPXMouseInteractVt{miArea, miLineLen, miUnStampMode};
  ResetMouseAction();
}

// ---------------------------------------------------------------------------------------------
// Tool choice

void TPixoranVect::SetMouseInteractVt(TPXMouseInteractVt Value) {
  // Done even when the tools stay the same, so choosing the current tool again still closes an
  // open text editor.
  ResetMouseAction();
  if (Value == FMouseInteractVt) return;
  const TPXMouseInteractVt old = FMouseInteractVt;
  SetMouseInteractLayers({});
  // One vector tool is active at a time, and the first newly added item in this order wins. From
  // {miPutBox} to {miPutBox, miPutText} the result is {miPutText}. When Value only removes items,
  // nothing is new and it is taken as it stands.
  static constexpr TPXMouseInteractVtItems kOrder[] = {
      miArea,   miLineLen,   miPutLine, miPutLineLabel, miPutBox,     miPutEllipse,        miPutBitmap,   miPutText,
      miPutMemo, miObjectSelect, miDragLen, miPutRuler, miPutPolyLine, miPutAngle, miPutExtendedObject, miEditPolyline};
  TPXMouseInteractVt result = Value;
  bool chosePolyEdit = false;
  for (TPXMouseInteractVtItems item : kOrder) {
    if (Value.Contains(item) && !old.Contains(item)) {
      result = TPXMouseInteractVt{item};
      // Called on the base class so that this class's override does not run and reset the mouse
      // action a second time. The two measuring modes leave the general tool in place.
      if (item != miArea && item != miLineLen) TPixoranView::SetMouseInteractGeneral({});
      chosePolyEdit = item == miEditPolyline;
      break;
    }
  }
  // miUnStampMode modifies a tool rather than being one, so it survives the reduction to a single
  // item.
  if (Value.Contains(miUnStampMode)) result += miUnStampMode;
  FMouseInteractVt = result;
  // DrawHintBox reads a value of 0 as "repeat the last measure", so the last one is cleared to let
  // the new tool start at zero.
  FLastMeasure = 0;
  if (result.Contains(miArea) || result.Contains(miLineLen)) {
    FMeasureOn = true;
    DrawHintBox(ClientWidth() / 2, ClientHeight() / 2, 0, result.Contains(miArea));
  } else {
    EraseHintBox();
  }
  // Objects are drawn anew both on entering and on leaving polyline editing.
  if (old.Contains(miEditPolyline) || chosePolyEdit) RepaintObjects();
}

// ---------------------------------------------------------------------------------------------
// Properties

void TPixoranVect::UpdateUnitFactors() { UnitSizes(FMUnit, FFx, FFy); }

// FFx and FFy depend on the unit, so they are refreshed before the measure box is redrawn.
void TPixoranVect::SetMUnit(TPXUnits Value) {
  FMUnit = Value;
  FTemplate.RulerUnits = static_cast<uint8_t>(Value);
  UpdateUnitFactors();
  if (FMeasureOn) DrawHintBox(-1000000, -1000000, 0, FMouseInteractVt.Contains(miArea));
}

// The two -1000000 arguments keep the box where it is and the 0 keeps its value, so only the
// formatting changes. The other setters redraw the box the same way.
void TPixoranVect::SetFloatDigits(int32_t Value) {
  FFloatDigits = Value;
  if (FMeasureOn) DrawHintBox(-1000000, -1000000, 0, FMouseInteractVt.Contains(miArea));
}

void TPixoranVect::SetFloatPrecision(int32_t Value) {
  FFloatPrecision = Value;
  if (FMeasureOn) DrawHintBox(-1000000, -1000000, 0, FMouseInteractVt.Contains(miArea));
}

// Both axes take the same scale before the unit factors are computed again; the box and the
// objects are redrawn last, with the new factors.
void TPixoranVect::SetScale(double Value) {
  FScale = Value;
  SetMeasureScaleX(Value);
  SetMeasureScaleY(Value);
  UpdateUnitFactors();
  if (FMeasureOn) DrawHintBox(-1000000, -1000000, 0, FMouseInteractVt.Contains(miArea));
  RepaintObjects();
}

void TPixoranVect::DpiChanged() {
  UpdateUnitFactors();
  if (FMeasureOn) DrawHintBox(-1000000, -1000000, 0, FMouseInteractVt.Contains(miArea));
  RepaintObjects();
}

void TPixoranVect::SetZoomObjectsWidth(bool Value) {
  FZoomObjectsWidth = Value;
  RepaintObjects();
}

void TPixoranVect::SetBitmapResampleFilter(TResampleFilter Value) {
  FBitmapResampleFilter = Value;
  RepaintObjects();
}

void TPixoranVect::SetObjAntialias(bool Value) {
  if (Value == FObjAntialias) return;
  FObjAntialias = Value;
  RepaintObjects();
}

// GripSize follows the image, half its larger side: 16 by 10 gives 8. An empty image leaves the
// size as it was.
void TPixoranVect::SetObjGripImage(TPicture* Value) {
  FObjGripImage->Assign(Value);
  if (FObjGripImage->Graphic() && !FObjGripImage->Graphic()->Empty())
    GripSize = std::max(FObjGripImage->Width(), FObjGripImage->Height()) / 2;
}

void TPixoranVect::SetRenderAntialias(bool Value) {
  RenderAntialias = Value;
  RepaintObjects();
}

// ---------------------------------------------------------------------------------------------
// Virtual operations

void TPixoranVect::DoVectorialChanged() {
  // Clearing the mark arms DoBeforeVectorialChanged for the next change.
  FChangeDone = true;
  FBeforeChangeMark = false;
  if (FOnVectorialChanged) FOnVectorialChanged(this);
}

// The "before" event comes once per change: further calls return at once until DoVectorialChanged
// clears the mark. The mark is set even when no handler is assigned.
void TPixoranVect::DoBeforeVectorialChanged() {
  if (FBeforeChangeMark) return;
  if (FOnBeforeVectorialChanged) FOnBeforeVectorialChanged(this);
  FBeforeChangeMark = true;
}

void TPixoranVect::DoObjectMoveResize(int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY) {
  // The handler gets the grip without its top bit, so 0x80000005 arrives as 5.
  if (FOnObjectMoveResize) FOnObjectMoveResize(this, hobj, Grip & 0x7FFFFFFF, OffsetX, OffsetY);
}

void TPixoranVect::DoObjectClick(int32_t hobj) {
  if (FOnObjectClick) FOnObjectClick(this, hobj);
}

void TPixoranVect::DoObjectDblClick(int32_t hobj) {
  if (FOnObjectDblClick) FOnObjectDblClick(this, hobj);
}

void TPixoranVect::DoObjectOver(int32_t hobj) {
  if (FOnObjectOver) FOnObjectOver(this, hobj);
}

// The view is marked as modified first, so the handler already finds it in that state.
void TPixoranVect::DoNewObject(int32_t hobj) {
  SetModified(true);
  if (FOnNewObject) FOnNewObject(this, hobj);
}

void TPixoranVect::DoUserSelectObject(int32_t hobj) {
  if (FOnUserSelectObject) FOnUserSelectObject(this, hobj);
}

void TPixoranVect::DoUserDeselectObject(int32_t hobj) {
  if (FOnUserDeselectObject) FOnUserDeselectObject(this, hobj);
}

// ---------------------------------------------------------------------------------------------
// Mouse action and text editing

void TPixoranVect::ResetMouseAction() {
  // The common way out of any mouse action and of text editing. EndTextEdit needs FEditingObject,
  // so it is cleared only afterwards, and the repaint then draws the object that was left out
  // while its editor was open.
  HoverExtended = -1;
  DrawingKind = 0;
  GripHeld = 0;
  if (FEditingObject < 0) return;
  EndTextEdit();
  FEditingObject = -1;
  RepaintObjects();
}

// ---------------------------------------------------------------------------------------------
// Measure display

std::string TPixoranVect::MeasureText(double Value, bool Area) {
  const TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  const size_t unit = static_cast<size_t>(FMUnit);
  // Without settings, or with a unit beyond the list of names, the number is followed by a space
  // and no unit.
  std::string text = FloatToStrF(Value, ffGeneral, FFloatPrecision, FFloatDigits) + " " +
                     (settings && unit < settings->FUnitNames.size() ? settings->FUnitNames[unit] : std::string());
  if (Area) text += "\xC2\xB2";
  if (FOnMeasureHint) FOnMeasureHint(this, text, Value);
  if (FOnPresentMeasure) FOnPresentMeasure(this, text, Value, Area ? pxvtArea : pxvtLength);
  return text;
}

// Puts the saved pixels back at most once: the flag is cleared, so a second call cannot paint
// stale pixels over newer ones.
void TPixoranVect::RestoreHintBackground() {
  if (FHintSavedValid && !FHintRect.IsEmpty())
    Canvas()->CopyRect(FHintRect, FHintSaved->Canvas(), TRect(0, 0, FHintRect.Width(), FHintRect.Height()));
  FHintSavedValid = false;
}

// Shows a measure in a small box on the canvas. A coordinate of -1000000 means the last position
// and a value of 0 the last measure, so callers can refresh the box without knowing either.
void TPixoranVect::DrawHintBox(int32_t X, int32_t Y, double Value, bool Area) {
  if (X == -1000000) X = FLastHintPos.X;
  if (Y == -1000000) Y = FLastHintPos.Y;
  X = std::max(0, X);
  Y = std::max(0, Y);
  FLastHintPos = TPoint(X, Y);
  if (Value == 0) Value = FLastMeasure;
  FLastMeasure = Value;
  const std::string text = MeasureText(Value, Area);

  TCanvas* c = Canvas();
  // The old box must go before the new background is saved, or its pixels would be saved as part
  // of the picture.
  RestoreHintBackground();
  c->Font()->SetColor(clBlack);
  c->Font()->SetStyle({TFontStyle::fsBold});
  const TSize extent = c->TextExtent(text);
  const int32_t w = extent.cx + 12, h = extent.cy + 12;
  int32_t left = X, top = Y;
  const int32_t dw = GetDisplayWidth(), dh = GetDisplayHeight();
  // A box that would cross the edge is moved back: on a display 800 wide, a box of 120 at X 750
  // starts at 680. One wider than the display starts at 0.
  if (left + w > dw) left = std::max(0, dw - w);
  if (top + h > dh) top = std::max(0, dh - h);
  FHintRect = TRect(left, top, left + w, top + h);

  FHintSaved->SetSize(w, h);
  // Saved before anything is drawn, so that RestoreHintBackground can remove the box without a
  // repaint.
  FHintSaved->Canvas()->CopyRect(TRect(0, 0, w, h), c, FHintRect);
  FHintSavedValid = true;

  // The visible box starts 6 pixels inside the saved area and the text 3 pixels inside the box.
  // Text 100 wide gives a saved width of 112 and a box of 106, leaving 3 pixels on either side.
  const TRect box(left + 6, top + 6, left + w, top + h);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(static_cast<TColor>(0x60FFFF));
  c->FillRect(box);
  c->Brush()->SetColor(static_cast<TColor>(0x808080));
  c->FrameRect(box);
  c->Brush()->SetColor(clWhite);
  c->FrameRect(TRect(box.Left + 1, box.Top + 1, box.Right - 1, box.Bottom - 1));
  // A clear brush keeps TextOut from filling behind the letters; it is made solid again for
  // whatever draws on the canvas next.
  c->Brush()->SetStyle(bsClear);
  c->TextOut(left + 9, top + 9, text);
  c->Brush()->SetStyle(bsSolid);
}

void TPixoranVect::EraseHintBox() {
  RestoreHintBackground();
  FMeasureOn = false;
}

// ---------------------------------------------------------------------------------------------
// Coordinate conversions

namespace {

// Decides for all conversions below. With ObjectsOnLayers off, or an index out of range, they use
// the view's own mapping, so an object with an outdated layer index still gets a position.
bool ValidLayer(TPixoranVect* v, int32_t Layer) {
  return v->ObjectsOnLayers && Layer >= 0 && Layer < v->LayersCount();
}

}  // namespace

int32_t TPixoranVect::ObjClientToBitmapX(int32_t X, int32_t Layer) {
  return ValidLayer(this, Layer) ? Layers(Layer)->ClientToLayerX(X) : ClientToBitmapX(X, false);
}

int32_t TPixoranVect::ObjClientToBitmapY(int32_t Y, int32_t Layer) {
  return ValidLayer(this, Layer) ? Layers(Layer)->ClientToLayerY(Y) : ClientToBitmapY(Y, false);
}

int32_t TPixoranVect::ObjBitmapToClientX(int32_t X, int32_t Layer) {
  return ValidLayer(this, Layer) ? Layers(Layer)->LayerToClientX(X) : BitmapToClientX(X, false);
}

int32_t TPixoranVect::ObjBitmapToClientY(int32_t Y, int32_t Layer) {
  return ValidLayer(this, Layer) ? Layers(Layer)->LayerToClientY(Y) : BitmapToClientY(Y, false);
}

// The result holds left, top, width and height, not four edges: a layer from 100 to 300 across
// gives Left 100 and Right 200.
TRect TPixoranVect::GetLayerArea(int32_t Layer) {
  if (ValidLayer(this, Layer)) {
    const TRect& r = Layers(Layer)->ClientRect();
    return TRect(r.Left, r.Top, r.Width(), r.Height());
  }
  return TRect(OffsetX(), OffsetY(), DstWidth(), DstHeight());
}

// A negative result from FindLayerAt becomes layer 0, so callers get an index they can store in an
// object.
int32_t TPixoranVect::LayerAt(int32_t X, int32_t Y, bool SelectableOnly) {
  return std::max(0, FindLayerAt(X, Y, SelectableOnly));
}

// ---------------------------------------------------------------------------------------------
// Measures

double TPixoranVect::SelectionArea() {
  // Uses the selection's outline when it has more than two points, otherwise counts the pixels of
  // the mask. The result is in square units of the current FFx and FFy.
  const TPoint* pts = GetSelectionPoints();
  const int32_t n = GetSelectionPointCount();
  if (pts && n > 2) {
    // This point marks the end of one polygon within the list and is not itself a corner.
    auto separator = [](const TPoint& p) { return p.X == 0xFFFFF && p.Y == 0xFFFFF; };
    double s = 0;
    int32_t start = 0;
    while (start < n) {
      int32_t end = start;
      while (end < n && !separator(pts[end])) ++end;
      for (int32_t i = start; i < end; ++i) {
        const TPoint& a = pts[i];
        // The last point joins back to the first of its own polygon, so outlines need not repeat
        // their starting point.
        const TPoint& b = pts[i + 1 < end ? i + 1 : start];
        // Sums twice the signed area. A square of side 10 with factors 1 adds up to 200, halved to
        // 100 below. Polygons running in opposite directions subtract from each other, and the
        // sign is dropped only at the end.
        s += FFx * FFy * (double(a.X) - b.X) * (double(b.Y) + a.Y);
      }
      start = end + 1;
    }
    return std::fabs(s / 2);
  }
  TPXMask* mask = SelectionMask();
  // Only masks with one bit per pixel are counted; without one the area is 0.
  if (!mask || mask->BitsPerPixel() != 1 || mask->IsEmpty()) return 0;
  int64_t set = 0;
  for (int32_t y = 0; y < mask->Height(); ++y)
    for (int32_t x = 0; x < mask->Width(); ++x) set += mask->GetPixel(x, y) != 0;
  return FFx * FFy * static_cast<double>(set);
}

// Gives the rectangle from the origin to just past the farthest corner, so a largest X of 99 gives
// a width of 100. Left and top stay 0 wherever the objects begin.
TRect TPixoranVect::GetObjectsExtent() {
  if (FObjList.empty()) return TRect(0, 0, 0, 0);
  int32_t right = INT32_MIN, bottom = INT32_MIN;
  for (int32_t h : FObjList) {
    const TPXVObject& r = FObjHeap[static_cast<size_t>(h)];
    // Both corners are tested, since X2 may lie left of X1 and Y2 above Y1.
    right = std::max({right, r.X1, r.X2});
    bottom = std::max({bottom, r.Y1, r.Y2});
  }
  return TRect(0, 0, right + 1, bottom + 1);
}
