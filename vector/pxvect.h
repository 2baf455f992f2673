// TPixoranVect: the image view with vector objects (lines, boxes, ellipses, arcs, bitmaps,
// texts, rulers, polylines, angles, memos, line labels and plug-in objects) over its picture and
// layers, measured in physical units and saved as "PXV" streams.
//
// Where the members are defined:
//   pxvect_store.cpp    the object record, the heap of handles, drawing list, selection, the
//                       template, the property operations and the bitmap pool
//   pxvect_view.cpp     construction, properties, tool choice, unit factors, measure display,
//                       coordinate conversions, measures, start-up
//   pxvect_mouse.cpp    the mouse: placing, selecting, moving, resizing and point editing of
//                       objects, rubber bands, grips and the object search
//   pxvect_text.cpp     in-place editing of texts and memos
//   pxvect_keys.cpp     the view's keys and the object undo
//   pxvect_plugin.cpp   the registry of plug-in object classes
//   pxvect_stream.cpp   the "PXV" stream, the layers-and-objects ("ALL") stream, the files
//   pxvect_io.cpp       what the I/O and processing components ask of a vector view
//   pxvect_paint.cpp    the object painters and MeasureObjectExtent
//   pxvect_render.cpp   drawing the objects onto the back buffer, layers and bitmaps
//   pxvect_layers.cpp   objects to layers and back, AssignFrom and LayersRemove
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "core/hypxdefs.h"
#include "core/hypxutils_text.h"
#include "io/pixoranio_view.h"
#include "platform/gdi/WinGdi.h"
#include "vector/pxtextc_memo.h"
#include "view/pixoranview.h"

class TPixoranVect;
class TPXVExtendedObject;
class TPXEdit;
class TPXTextControl;
class TPXGripSprite;
class TTimer;
class TMemoryStream;
class TPicture;
struct TPXVObject;

// ---------------------------------------------------------------------------------------------
// Object kinds, styles, handles

enum TPXVObjectKind : uint8_t {
  pxvkNone = 0,  // no object (in a stream: a group of records)
  pxvkLine = 1,
  pxvkBox = 2,
  pxvkEllipse = 3,
  pxvkArc = 4,
  pxvkBitmap = 5,
  pxvkText = 6,
  pxvkRuler = 7,
  pxvkPolyline = 8,
  pxvkAngle = 9,
  pxvkMemo = 10,
  pxvkLineLabel = 11,
  pxvkExtended = 12,
};

enum class TPXVObjectStyleItem : uint8_t { pxvsSelectable, pxvsMovable, pxvsSizeable, pxvsVisible, pxvsHideGrips };
using enum TPXVObjectStyleItem;
using TPXVObjectStyle = TSet<TPXVObjectStyleItem>;  // one byte in records and streams

// Handle values beside the heap indexes.
inline constexpr int32_t PXV_TEMPLATE = -1;
inline constexpr int32_t PXV_NEWEST = -2;
inline constexpr int32_t PXV_ALL = -3;
inline constexpr int32_t PXV_NONE = -4;
inline constexpr int32_t PXV_SELECTED = -9;

// The font quality the painters put into an object's font, indexed by FontQuality.
inline constexpr uint8_t FontQualityTable[7] = {4, 5, 6, 0, 1, 3, 2};

// ---------------------------------------------------------------------------------------------
// The plug-in object of an extended object (kind 12). The view calls the virtual operations in
// this order of roles: set up after loading, attach to a record, save, load, copy, mouse and key
// input, draw.

class TPXVExtendedObject : public TObject {
 public:
  TPXVExtendedObject() = default;
  ~TPXVExtendedObject() override = default;

  TPixoranVect* Owner = nullptr;  // set by the stream reader before loading
  int32_t Handle = 0;             // set when a copy is attached to a new object
  int32_t PluginValueA = -1;      // the plug-in's own
  int32_t PluginValueB = 0;

  virtual void AfterLoadSetup() {}
  virtual void PluginReserved() {}
  virtual void AttachToRecord(TPXVObject& Record) { (void)Record; }
  virtual void SaveToStream(TStream* Stream) { (void)Stream; }
  virtual void LoadFromStream(TStream* Stream) { (void)Stream; }
  // A new instance with this one's state.
  virtual std::unique_ptr<TPXVExtendedObject> MakeCopy() = 0;
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) { (void)Button, (void)Shift, (void)X, (void)Y; }
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) { (void)Button, (void)Shift, (void)X, (void)Y; }
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y) { (void)Shift, (void)X, (void)Y; }
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  virtual void KeyDown(uint16_t CharCode, TShiftState Shift) { (void)CharCode, (void)Shift; }
  // Draws into Target at (X1, Y1)-(X2, Y2) in target coordinates.
  virtual void Draw(TPXBitmap* Target, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool DrawingAlpha, double ZoomX,
                    double ZoomY) {
    (void)Target, (void)X1, (void)Y1, (void)X2, (void)Y2, (void)DrawingAlpha, (void)ZoomX, (void)ZoomY;
  }
};

// Holds the plug-in instance of a record. Copying a record copies no instance: only AddObject
// makes one (through MakeCopy), since the copy must learn its new record and handle.
class TPXVExtensionPtr {
 public:
  TPXVExtensionPtr() = default;
  TPXVExtensionPtr(const TPXVExtensionPtr&) {}
  TPXVExtensionPtr& operator=(const TPXVExtensionPtr& Other) {
    if (this != &Other) Ptr.reset();
    return *this;
  }
  TPXVExtensionPtr(TPXVExtensionPtr&&) noexcept = default;
  TPXVExtensionPtr& operator=(TPXVExtensionPtr&&) noexcept = default;
  TPXVExtendedObject* get() const { return Ptr.get(); }
  TPXVExtendedObject* operator->() const { return Ptr.get(); }
  explicit operator bool() const { return Ptr != nullptr; }
  void reset(std::unique_ptr<TPXVExtendedObject> Value = nullptr) { Ptr = std::move(Value); }
  std::unique_ptr<TPXVExtendedObject> Ptr;
};

using TPXVExtendedObjectFactory = std::function<std::unique_ptr<TPXVExtendedObject>()>;
// Adds a plug-in class under Name (the name stored in streams); Type identifies the class for
// GetExtendedObjectClassName.
void RegisterExtendedObjectClass(const std::string& Name, std::type_index Type, TPXVExtendedObjectFactory Factory);
template <class T>
void RegisterExtendedObjectClass(const std::string& Name) {
  RegisterExtendedObjectClass(Name, std::type_index(typeid(T)), [] { return std::make_unique<T>(); });
}
// A new instance of the first class registered under ClassName (exact bytes), nil when none.
std::unique_ptr<TPXVExtendedObject> CreateExtendedObject(const std::string& ClassName);
// The name of the first entry registered for the class of Object; empty when none.
std::string GetExtendedObjectClassName(const TPXVExtendedObject& Object);
std::string GetExtendedObjectClassName(std::type_index Type);
// Empties the registry (library shutdown).
void FreeExtendedObjectClasses();

// ---------------------------------------------------------------------------------------------
// The object record

// The soft shadow settings a record owns (always present); copying a record copies them.
class TPXVShadowHolder {
 public:
  TPXVShadowHolder() : FShadow(std::make_unique<TPXVSoftShadow>()) {}
  TPXVShadowHolder(const TPXVShadowHolder& Other) : TPXVShadowHolder() { FShadow->Assign(Other.FShadow.get()); }
  TPXVShadowHolder& operator=(const TPXVShadowHolder& Other) {
    if (!FShadow) FShadow = std::make_unique<TPXVSoftShadow>();
    FShadow->Assign(Other.FShadow.get());
    return *this;
  }
  // A moved-from holder is only destroyed or assigned to.
  TPXVShadowHolder(TPXVShadowHolder&&) noexcept = default;
  TPXVShadowHolder& operator=(TPXVShadowHolder&& Other) noexcept {
    FShadow = std::move(Other.FShadow);
    return *this;
  }
  TPXVSoftShadow* operator->() const { return FShadow.get(); }
  TPXVSoftShadow& operator*() const { return *FShadow; }
  // Back to a new shadow's settings (disabled, radius 3, offsets 3, intensity 100, black).
  void Reset() {
    const TPXVSoftShadow fresh;
    FShadow->Assign(&fresh);
  }

 private:
  std::unique_ptr<TPXVSoftShadow> FShadow;
};

// One vector object. Its owned blocks (texts, font, points, formats, user data, plug-in) are
// value members, so copying a record copies them; the heap moves records when it grows, so a
// record reference from GetObject is valid only until the next object is added.
struct TPXVObject {
  int32_t X1 = 0, Y1 = 0, X2 = 63, Y2 = 63;
  TPXVObjectKind Kind = pxvkNone;
  int32_t Transparency = 255;
  std::vector<uint8_t> UserData;  // the application's block, saved with the object
  int32_t UserDataLen = 0;        // its length (UserData.size())
  uint8_t AspectRatioLocked = 0;
  uint8_t Operation = 0;  // blend operation of the layer engine
  int32_t LayerIndex = 0;
  uint8_t BeginShape = 0, EndShape = 0;
  int32_t ShapeWidth = 10, ShapeHeight = 20;
  TColor LabelBrushColor = 0xFFFFFF;
  uint8_t LabelBrushStyle = 0;
  uint8_t LabelPosition = 1;
  uint8_t LabelBorder = 1;
  TRect LabelRect{};  // run time: where the label box was last drawn
  TColor PenColor = 0xFFFFFF;
  uint8_t PenStyle = 0;
  int32_t PenWidth = 1;
  TColor BrushColor = 0xFFFFFF;
  uint8_t BrushStyle = 1;
  uint8_t Highlight = 0;
  double ArcStartAngle = 0, ArcEndAngle = 2 * 3.14159265358979323846;
  int32_t BitmapIndex = -1;
  uint8_t BitmapBorder = 0;
  std::optional<std::u16string> Text;  // UTF-16; none differs from empty for memos
  std::optional<LOGFONT> LogFont;
  uint8_t FontQuality = 0;
  uint8_t TextAlign = 0;
  uint8_t TextAutoSize = 0;
  uint8_t UniformFormat = 1;
  std::vector<TDPoint> CurvePoints;  // fractions of the box along which a text runs
  int32_t CurveCount = 0;
  int32_t CurveEscapement = -10;
  uint8_t CurveStretch = 1;
  uint8_t TextEditable = 1;
  uint8_t AlignFlip180 = 0;
  std::optional<std::vector<int32_t>> CharFormats;  // one format index per memo character
  std::optional<TPXCharFormatList> Formats;
  int32_t LineSpacing = 0;
  TColor BorderColor = 0xFFFFFF;
  uint8_t BorderStyle = 0;
  int32_t FixedLineHeight = 0;
  uint8_t BitmapBackground = 0;
  double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  uint8_t TextBrushStyle = 0;
  std::string Name;  // UTF-8
  int32_t Tag = 0;
  TPXVObjectStyle Style{pxvsSelectable, pxvsMovable, pxvsSizeable, pxvsVisible};
  uint8_t RulerUnits = 0;
  uint8_t RulerType = 2;
  std::vector<TPoint> PolyPoints;  // in picture pixels when recorded
  int32_t PolyPointCount = 0;
  int32_t PolyCapacity = 0;
  TRect PolyBaseRect{};  // the box in which the points were recorded
  uint8_t PolylineClosed = 0;
  std::vector<TPoint> ScreenPoints;  // run time: a polyline's points as last drawn
  TPoint AnglePoints[3] = {{0, 0}, {50, 0}, {50, 50}};
  TRect DragRect{};   // run time: the mouse editing's
  TRect DrawnRect{};  // run time: the area last painted
  int32_t DrawnMargin = 0;
  TPXVShadowHolder SoftShadow;
  TPXVExtensionPtr Extension;
  int32_t GroupIndex = 0;
};

// One entry of the bitmap pool: the bitmap (nil when free) and its reference count.
struct TPXVBitmap {
  std::unique_ptr<TPXBitmap> Bitmap;
  int32_t RefCount = 0;
};

// ---------------------------------------------------------------------------------------------
// The component's types

enum class TPXMouseInteractVtItems : uint8_t {
  miArea,
  miLineLen,
  miPutLine,
  miPutBox,
  miPutEllipse,
  miPutBitmap,
  miPutText,
  miObjectSelect,
  miDragLen,
  miPutRuler,
  miPutPolyLine,
  miPutAngle,
  miPutMemo,
  miPutLineLabel,
  miEditPolyline,
  miUnStampMode,
  miPutExtendedObject,
};
using enum TPXMouseInteractVtItems;
using TPXMouseInteractVt = TSet<TPXMouseInteractVtItems>;

enum class TPXVValType : uint8_t { pxvtArea, pxvtLength };
using enum TPXVValType;
enum class TPXVUndoMode : uint8_t { pxumSeparated, pxumShared };
using enum TPXVUndoMode;

PX_EVENT_TYPE(TPXUserSelectObject, void(TObject* Sender, int32_t hobj));
PX_EVENT_TYPE(TPXVMeasureHintEvent, void(TObject* Sender, std::string& Text, double Value));
PX_EVENT_TYPE(TPXOnPresentMeasure, void(TObject* Sender, std::string& Text, double Value, TPXVValType ValType));
PX_EVENT_TYPE(TPXVDragLenEndEvent, void(TObject* Sender, double Value));
PX_EVENT_TYPE(TPXVNewObject, void(TObject* Sender, int32_t hobj));
PX_EVENT_TYPE(TPXVObjectMoveResizeEvent,
              void(TObject* Sender, int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY));
PX_EVENT_TYPE(TPXVObjectClickEvent, void(TObject* Sender, int32_t hobj));
PX_EVENT_TYPE(TPXVTextEditEvent, void(TObject* Sender, int32_t hobj, TObject* VisualObject));
PX_EVENT_TYPE(TPXDrawObjectEvent, void(TObject* Sender, int32_t hobj, TPXBitmap* destination, TPXCanvas* destCanvas,
                                       TRect destRect, bool drawingAlpha, bool& handled));

// ---------------------------------------------------------------------------------------------
// The view

class TPixoranVect : public TPixoranView {
  PX_CLASS(TPixoranVect)
 public:
  explicit TPixoranVect(TComponent* AOwner);
  ~TPixoranVect() override;

  // ===== Records and handles (pxvect_store.cpp) ===============================================
  // The record of a handle; nil for -3 and -4. EPXException "Invalid Object Heap" without a
  // heap, "Invalid object index" for a handle outside it. Valid until the next object is added.
  TPXVObject* GetObject(int32_t hobj);
  static void SetObjectDefaults(TPXVObject& Record);
  // Adds an independent copy of Source; the new handle. No event.
  int32_t AddObject(const TPXVObject& Source);
  int32_t AddNewObject(bool ResetTemplate);
  void RemoveObject(int32_t hobj);
  void RemoveAllObjects();
  int32_t GetListObject(int32_t Index) const;
  int32_t ObjectsCount() const { return static_cast<int32_t>(FObjList.size()); }
  int32_t ObjHeapCount() const { return static_cast<int32_t>(FObjHeap.size()); }
  // Releases the pool reference and frees every owned block of Record.
  void FreeObjResources(TPXVObject& Record);

  // ===== Selection ============================================================================
  void AddSelObject(int32_t hobj, bool WithGroup = true);
  void SelectObjectNoEvent(int32_t hobj, bool WithGroup);
  void SelectGroup(int32_t Key, bool Select);
  bool IsSelObject(int32_t hobj) const;
  void UnSelObject(int32_t hobj) { UnSelObjectEx(hobj, true); }
  void UnSelObjectEx(int32_t hobj, bool WithGroup);
  void UnSelAllObjects();
  void ClearSelection();
  int32_t GetSelObject(int32_t Index) const;
  int32_t SelObjectsCount() const { return static_cast<int32_t>(FSelObjects.size()); }

  // ===== Property operations ==================================================================
  void SetObjKind(int32_t hobj, TPXVObjectKind Kind);
  void SetObjFont(int32_t hobj, TFont* Font);
  void SetObjFontHeight(int32_t hobj, int32_t Height);
  void SetObjFontName(int32_t hobj, const std::string& Name);
  void SetObjFontStyles(int32_t hobj, TFontStyles Styles);
  TFontStyles GetObjFontStyles(int32_t hobj);
  void SetObjText(int32_t hobj, const std::u16string& Text);
  void SetObjName(int32_t hobj, const std::string& Name);
  void SetObjUserData(int32_t hobj, const void* Data, int32_t Len);
  void SetObjPolylineClosed(int32_t hobj, bool Closed);
  int32_t GetObjLayer(int32_t hobj) { return GetObject(hobj)->LayerIndex; }
  void SetObjAnglePoints(int32_t hobj, const std::vector<TPoint>& Points);

  // ===== Polyline points ======================================================================
  void AddPolylinePoint(int32_t hobj, int32_t X, int32_t Y);
  TPoint GetObjPolylinePoint(int32_t hobj, int32_t Index);
  int32_t GetObjPolylinePointCount(int32_t hobj) { return GetObject(hobj)->PolyPointCount; }
  static void ClearPolylinePoints(TPXVObject& Record);

  // ===== Bitmap pool ==========================================================================
  TPXBitmap* GetPoolBitmap(int32_t Index) const;
  int32_t GetPoolRefCount(int32_t Index) const;
  int32_t PoolCount() const { return static_cast<int32_t>(FBitmaps.size()); }
  int32_t FindPoolBitmap(TPXBitmap* Bitmap) const;
  int32_t GetFreePoolSlot();
  void ReleasePoolBitmap(int32_t Index);
  void SetObjBitmapIndex(int32_t hobj, int32_t Index);
  void SetObjBitmap(int32_t hobj, TPXBitmap* Bitmap);
  void SetObjBitmapFromIcon(int32_t hobj, const std::string& IconName, int32_t Width, int32_t Height);
  void PackBitmaps();
  // A private copy of Bitmap in a free pool entry without references yet; AddObjectOwningSlot
  // gives it its one reference.
  int32_t AdoptPoolBitmap(TPXBitmap* Bitmap);
  // AddObject for a record whose BitmapIndex is Slot: the new object refers to Slot itself.
  int32_t AddObjectOwningSlot(const TPXVObject& Source, int32_t Slot);

  // ===== Objects and layers (pxvect_layers.cpp) ===============================================
  // A view source copies its layers; a vector view source (or nil) also replaces the objects.
  void AssignFrom(TObject* Source) override;
  // Removes the objects drawn on layer Index first (higher layers' objects keep their index).
  void LayersRemove(int32_t Index, bool MoveBackgroundProps) override;

  // ===== Component (pxvect_view.cpp) ==========================================================
  void Update() override;
  // The view moved or zoomed: an open editor follows its object.
  void DoViewChange(int32_t Change) override;
  void SetMouseInteractGeneral(TPXMouseInteract Value) override;
  TPXHostKind HostKind() override { return pxhkVectorView; }
  IPXIOVectorView* AsVectorView() override;

  TPXMouseInteractVt MouseInteractVt() const { return FMouseInteractVt; }
  void SetMouseInteractVt(TPXMouseInteractVt Value);
  TPXUnits MUnit() const { return FMUnit; }
  void SetMUnit(TPXUnits Value);
  int32_t FloatDigits() const { return FFloatDigits; }
  void SetFloatDigits(int32_t Value);
  int32_t FloatPrecision() const { return FFloatPrecision; }
  void SetFloatPrecision(int32_t Value);
  bool ShareBitmaps() const { return FShareBitmaps; }
  void SetShareBitmaps(bool Value) { FShareBitmaps = Value; }
  bool ZoomObjectsWidth() const { return FZoomObjectsWidth; }
  void SetZoomObjectsWidth(bool Value);
  TResampleFilter BitmapResampleFilter() const { return FBitmapResampleFilter; }
  void SetBitmapResampleFilter(TResampleFilter Value);
  int32_t ObjUndoLimit() const { return FObjUndoLimit; }
  void SetObjUndoLimit(int32_t Value) { FObjUndoLimit = Value; }
  bool ObjAutoUndo() const { return FObjAutoUndo; }
  void SetObjAutoUndo(bool Value) { FObjAutoUndo = Value; }
  bool ObjAntialias() const { return FObjAntialias; }
  void SetObjAntialias(bool Value);
  bool SelectOnMouseDown() const { return FSelectOnMouseDown; }
  void SetSelectOnMouseDown(bool Value) { FSelectOnMouseDown = Value; }
  TPXVUndoMode ObjUndoMode() const { return FObjUndoMode; }
  void SetObjUndoMode(TPXVUndoMode Value) { FObjUndoMode = Value; }
  TPicture* ObjGripImage() const { return FObjGripImage.get(); }
  void SetObjGripImage(TPicture* Value);
  double Scale() const { return FScale; }
  void SetScale(double Value);
  // The resolution of the I/O parameters changed: the unit factors follow.
  void DpiChanged();
  virtual void SetRenderAntialias(bool Value);
  // The size of one picture pixel in MUnit, times Scale.
  double UnitFactorX() const { return FFx; }
  double UnitFactorY() const { return FFy; }

  // The text the measure display shows for Value (events applied); Area adds "²".
  std::string MeasureText(double Value, bool Area);
  // Draws the measure display at client (X, Y) (-1000000: the last position) with Value (0: the
  // last value); restores the screen under the previous box first.
  void DrawHintBox(int32_t X, int32_t Y, double Value, bool Area);
  // Restores the screen under the measure display and switches it off.
  void EraseHintBox();
  bool MeasureDisplayOn() const { return FMeasureOn; }
  TRect MeasureBoxRect() const { return FHintRect; }
  double LastMeasure() const { return FLastMeasure; }

  // ===== Virtual operations ===================================================================
  virtual void DoVectorialChanged();
  virtual void PlaceTextEditor();
  virtual void DoObjectMoveResize(int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY);
  virtual void DoObjectClick(int32_t hobj);
  virtual void DoObjectDblClick(int32_t hobj);
  virtual void DoObjectOver(int32_t hobj);
  virtual void DoBeforeVectorialChanged();
  virtual void DoNewObject(int32_t hobj);
  virtual void DoUserSelectObject(int32_t hobj);
  virtual void DoUserDeselectObject(int32_t hobj);

  // ===== Mouse and text editing state =========================================================
  // Ends the mouse action under way and any text editing.
  void ResetMouseAction();

  // ===== Mouse editing (pxvect_mouse.cpp) =====================================================
  // The selection index of the first selected object with a grip under client (X, Y), its grip
  // number in Grip; -4 (Grip 0) when none.
  int32_t GetGripAt(int32_t X, int32_t Y, int32_t& Grip);
  // Selects or deselects the object under client (X, Y) as a click does; with DecideNow a press
  // on an already selected object leaves the choice to the release.
  void SelectAtMouse(TShiftState Shift, int32_t X, int32_t Y, bool DecideNow);
  // The distance, in picture pixels of its layer, from (X, Y) to the object.
  double ObjectDistance(const TPXVObject& Record, int32_t X, int32_t Y);
  // Rubber bands, drawn with RubberPen (inverting: drawing twice erases).
  virtual void DrawNewLine(bool Erase);
  virtual void DrawNewBox(bool Erase);
  virtual void DrawNewEllipse(bool Erase);
  virtual void DrawNewRuler();
  virtual void DrawNewAngle();
  TPen* RubberPen();
  void ShiftDragOrigin(int32_t DX, int32_t DY) override;
  // The mouse state between press and release (client pixels unless said otherwise); the kind
  // being drawn and the polyline drawn click by click are DrawingKind and PolylineHandle.
  uint8_t GripHeld = 0;
  int32_t PressX = 0, PressY = 0, RawPressX = 0, RawPressY = 0, CurrentX = 0, CurrentY = 0, LastX = 0, LastY = 0;
  int32_t PressLayer = 0;
  int32_t AppliedX = 0, AppliedY = 0;  // picture pixels already applied during the drag
  int32_t AngleHandle = -1, LastPointX = 0, LastPointY = 0;
  int32_t EditPoint = -1, EditSegment = -1;
  bool DoubleClicked = false, PressOnSelected = false, Moved = false;
  int32_t HoverExtended = -1;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  std::unique_ptr<TPen> FRubberPen;
  bool FBandDrawn = false;  // a rubber band is on the window
  void MouseDownTool(TShiftState Shift, int32_t X, int32_t Y);
  void MouseDragObjects(TShiftState Shift, int32_t X, int32_t Y);
  void MouseDragPoint(int32_t X, int32_t Y);
  void MouseRubberBandSelect(TShiftState Shift, int32_t X, int32_t Y);
  void MouseHover(TShiftState Shift, int32_t X, int32_t Y);
  void MouseReleaseObjects(TShiftState Shift, int32_t X, int32_t Y, bool Clicked);
  void DrawPreviewObject(TPXVObject& Record);
  double MouseMeasure(int32_t X, int32_t Y);
  void ExtendedMouse(int32_t X, int32_t Y, const std::function<void(TPXVExtendedObject*)>& Call);

 public:
  // ===== end of mouse editing ================================================================

  // ===== In-place text editing (pxvect_text.cpp) ==============================================
  bool IsTextEditing() const { return FEditingObject >= 0; }
  int32_t EditingObject() const { return FEditingObject; }
  void SetEditingObject(int32_t hobj) { FEditingObject = hobj; }
  // Opens the editor of EditingObject over it (nothing, and EditingObject -1, when its text is
  // not editable).
  void BeginTextEdit();
  // Stores the edited text back and hides the editor; EditingObject stays (the caller clears it).
  void EndTextEdit();
  // A text object's box follows its text (unzoomed picture pixels).
  void FitTextObject(int32_t hobj);
  TPXEdit* TextEditor() const { return FTextEdit; }
  TPXTextControl* MemoEditor() const { return FMemoEdit; }
  const TNotifyEvent& OnTextEditCursorMoved() const;
  void SetOnTextEditCursorMoved(const TNotifyEvent& Value);

 protected:
  // The focus passes on to an open editor.
  void WMSetFocus(TWMSetFocus& Message) override;

 private:
  std::string FTextBeforeEdit;  // what Escape restores in the single-line editor

 public:
  // The visible object (selectable ones only when asked) nearest to client (X, Y), the topmost
  // of equal distances; -3 when none or farther than MaxSelectionDistance. Distance receives the
  // distance in picture pixels.
  int32_t FindObjectAt(int32_t X, int32_t Y, bool SelectableOnly, double& Distance);
  int32_t ObjectAt(int32_t X, int32_t Y, double& Distance) { return FindObjectAt(X, Y, false, Distance); }
  bool ChangeDone() const { return FChangeDone; }

  // ===== Coordinate conversions and measures ==================================================
  int32_t ObjClientToBitmapX(int32_t X, int32_t Layer);
  int32_t ObjClientToBitmapY(int32_t Y, int32_t Layer);
  int32_t ObjBitmapToClientX(int32_t X, int32_t Layer);
  int32_t ObjBitmapToClientY(int32_t Y, int32_t Layer);
  TRect GetLayerArea(int32_t Layer);
  int32_t LayerAt(int32_t X, int32_t Y, bool SelectableOnly);
  double SelectionArea();
  TRect GetObjectsExtent();
  static int32_t AnglePointCount(const TPoint (&Points)[3]);
  static void PolylineScale(const TPXVObject& Record, double& Sx, double& Sy);
  static void FitPolylineBox(TPXVObject& Record);

  // ===== Keys and object undo (pxvect_keys.cpp) ===============================================
  // Records the PXV stream of all objects as the newest step (nothing with ObjUndoLimit 0).
  void SaveObjUndo();
  // Records a step in ObjUndoMode's store when ObjAutoUndo; UndoTakenForAction follows it.
  void SaveObjUndoIfAuto();
  void DiscardLastObjUndo();
  void ClearObjUndo();
  int32_t ObjUndoCount() const { return static_cast<int32_t>(FObjUndoList.size()); }
  TMemoryStream* ObjUndoStep(int32_t Index) const { return FObjUndoList[Index].get(); }
  // The press of a mouse action: the changed mark is cleared and a step recorded when automatic
  // (not while an object is drawn click by click).
  void BeginObjUndoAction();
  // The release: the step recorded at the press is taken back when nothing changed (the newest
  // entry of the list, or the newest object entry of the processing engine's undo).
  void EndObjUndoAction();
  // The kind drawn between press and release, or 8 (9) while a polyline (angle) is drawn click
  // by click; 0 none. PolylineHandle: the polyline drawn click by click.
  uint8_t DrawingKind = 0;
  int32_t PolylineHandle = -1;
  // Closes the polyline in progress by the AutoClosePolylines rule (nothing without one).
  void FinishPolyline(int32_t hobj);

 protected:
  // Escape finishes a polyline in progress or ends a text editing; F2 opens the first selected
  // text or memo.
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  // A single selected plug-in object gets the key after the inherited handling.
  void WMKeyDown(TWMKey& Message) override;
  // Arrows and characters stay with the view inside dialogs.
  void WMGetDlgCode(TWMGetDlgCode& Message) override;

 public:

  // ===== Streams (pxvect_stream.cpp) ==========================================================
  void SaveObjectsToStream(TStream* Stream, int32_t hobj) override;
  // False (four bytes consumed, nothing changed) when the stream is not a PXV stream.
  // EPXException "PXV stream has been corrupted" for bad counts and indexes: the objects read
  // so far stay.
  bool LoadObjectsFromStreamEx(TStream* Stream, bool Append);
  void LoadObjectsFromStream(TStream* Stream) override { LoadObjectsFromStreamEx(Stream, false); }
  static bool HasPxvSignature(TStream* Stream);
  // Writes beside the file and replaces it only when the writing succeeded.
  void SaveObjectsToFile(const std::string& FileName, int32_t hobj);

  void SaveAllToStream(TStream* Stream, int32_t Compression) override;
  bool LoadAllFromStreamEx(TStream* Stream);
  void LoadAllFromStream(TStream* Stream) override { LoadAllFromStreamEx(Stream); }
  static bool HasLayersAndObjectsSignature(TStream* Stream);
  void SaveAllToFile(const std::string& FileName, int32_t Compression);

  // ===== Settings read by the painters, the mouse editing and the rendering ===================
  int32_t GripSize = 5;
  uint8_t GripShape = 1;
  uint8_t CenterGrip = 0;
  int32_t MaxSelectionDistance = -1;
  int32_t HitTolerance = 1;
  uint8_t FilledHitTest = 0;
  uint8_t BitmapAlphaHitTest = 1;
  uint8_t ObjectsOnLayers = 1;
  uint8_t RenderAntialias = 0;
  uint8_t FastDragDrawing = 1;
  uint8_t MeasureToCursor = 1;
  uint8_t AllowMoveOutside = 1;
  uint8_t RubberBandSelect = 1;
  uint8_t EditNewText = 1;
  uint8_t CenterNewObjects = 0;
  uint8_t PolylineEndMode = 0;
  uint8_t AutoClosePolylines = 0;
  uint8_t FreePolylinePoints = 0;
  uint8_t SuspendObjectDrawing = 0;
  int32_t ObjectOverlayLock = 0;
  bool KeepRulerTextUpright = true;
  bool LimitAnglesTo180 = false;
  int32_t FastMode = 0;
  bool UndoTakenForAction = false;

  // ===== Events ===============================================================================
  PX_EVENT_PROPERTY(TNotifyEvent, OnSelectObject)
  PX_EVENT_PROPERTY(TPXUserSelectObject, OnUserSelectObject)
  PX_EVENT_PROPERTY(TPXUserSelectObject, OnUserDeselectObject)
  PX_EVENT_PROPERTY(TPXVMeasureHintEvent, OnMeasureHint)
  PX_EVENT_PROPERTY(TPXOnPresentMeasure, OnPresentMeasure)
  PX_EVENT_PROPERTY(TNotifyEvent, OnVectorialChanged)
  PX_EVENT_PROPERTY(TNotifyEvent, OnBeforeVectorialChanged)
  PX_EVENT_PROPERTY(TPXVDragLenEndEvent, OnDragLenEnd)
  PX_EVENT_PROPERTY(TPXVNewObject, OnNewObject)
  PX_EVENT_PROPERTY(TPXVObjectMoveResizeEvent, OnObjectMoveResize)
  PX_EVENT_PROPERTY(TPXVObjectClickEvent, OnObjectClick)
  PX_EVENT_PROPERTY(TPXVObjectClickEvent, OnObjectDblClick)
  PX_EVENT_PROPERTY(TPXVObjectClickEvent, OnObjectOver)
  PX_EVENT_PROPERTY(TKeyEvent, OnTextKeyDown)
  PX_EVENT_PROPERTY(TNotifyEvent, OnActivateTextEdit)
  PX_EVENT_PROPERTY(TNotifyEvent, OnDeactivateTextEdit)
  PX_EVENT_PROPERTY(TPXVTextEditEvent, OnTextEdit)
  PX_EVENT_PROPERTY(TPXDrawObjectEvent, OnBeforeDrawObject)
  PX_EVENT_PROPERTY(TPXDrawObjectEvent, OnAfterDrawObject)
  PX_EVENT_PROPERTY(TPXSaveUndoEvent, OnSaveUndo)

  // Counts the repaints the view asked for (the measure of "repaints nothing").
  int32_t RepaintCount() const { return FRepaintCount; }

  // ===== Painters (pxvect_paint.cpp) ==========================================================
  // Draws one object into Target (ToClient: client coordinates of the view, zoom and scroll
  // applied, else picture coordinates; SampleFactor scales both; DrawingAlpha: Target is made an
  // 8-bit grey mask). True when the object passed the visibility test.
  bool DrawObject(TPXVObject& Object, int32_t Handle, TPXBitmap* Target, bool ClipToView, bool ToClient,
                  int32_t SampleFactor, bool DrawingAlpha, int32_t LayerFilter, bool BitmapRender,
                  bool UseRectCanvas);
  // The area, in picture coordinates, that the object covers (texts, rulers, angles and labels
  // measured by their painters).
  void MeasureObjectExtent(TPXVObject& Object, int32_t Handle, int32_t& Left, int32_t& Top, int32_t& Right,
                           int32_t& Bottom);
  // The pen width in target pixels.
  int32_t ScaledPenWidth(const TPXVObject& Object, double ZoomX, double ZoomY) const;
  int32_t ObjToTargetX(int32_t Value, bool ToClient, int32_t Layer, int32_t SampleFactor);
  int32_t ObjToTargetY(int32_t Value, bool ToClient, int32_t Layer, int32_t SampleFactor);
  // A ruler's length in Units at the picture's resolution, times Scale.
  double RulerLength(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TPXUnits Units);
  // The size of one picture pixel in Units at the picture's resolution, times Scale.
  void UnitSizes(TPXUnits Units, double& Fx, double& Fy);
  // The value an angle object shows ("90.00°"); empty while it has fewer than three points.
  std::string AngleValueText(const TPXVObject& Object);
  // The point size of a labelled ruler's text of Length target pixels (shrunk from 8 to 2 to fit).
  static int32_t RulerLabelSize(TPXCanvas* Canvas, const std::string& Text, int32_t FontHeight, double ZoomY,
                                double Length);
  int32_t PaintedObjects = 0;                   // objects painted since the renderer's last reset
  const TPXVObject* VisibleTextObject = nullptr;  // the memo whose visible text is collected
  std::string MemoVisibleText;
  bool MouseResizing = false;  // the user drags an object: bitmaps are stretched without filter

  // ===== Rendering (pxvect_render.cpp) ========================================================
  // Draws hobj (-3 all listed objects) onto Target; ToBitmap: picture coordinates, else client
  // coordinates; Layer -1 every object, else only that layer's (with ObjectsOnLayers).
  void RenderObjects(bool ToBitmap, TPXBitmap* Target, bool TwiceSize, int32_t hobj, int32_t Layer, bool BitmapMode);
  void DrawObjectsToBitmap(TPXBitmap* Bitmap, bool Antialias, bool To24Bit);
  // An empty Bitmap is first allocated to the objects' extent (right + 1 by bottom + 1).
  void DrawObjectsToBitmapEx(TPXBitmap* Bitmap, bool Antialias, int32_t hobj, int32_t Layer, bool To24Bit);
  void DrawObjectsOntoImage(bool Antialias, bool To24Bit) { DrawObjectOntoImage(PXV_ALL, Antialias, To24Bit); }
  // Burns hobj (-3 all, -9 the selected ones) into the picture or the layers; fires the image
  // change. The objects stay.
  void DrawObjectOntoImage(int32_t hobj, bool Antialias = true, bool To24Bit = false);
  // The grips of the selected objects onto the client-coordinate Dest.
  void DrawSelectionGrips(TPXBitmap* Dest);
  // The stamped grip the view renders once many grips have been drawn (nil before).
  const TPXGripSprite* GripSprite() const { return FGripSprite.get(); }
  TPXBitmap* WorkBitmap() const { return FWorkBitmap.get(); }
  bool FastTimerRunning() const;

 protected:
  void DrawLayers(TPXBitmap* Dest, const TRect* UpdateRect, bool DrawBackground, bool DrawGadgets) override;
  void LayerDrawn(int32_t LayerIndex, TPXBitmap* Dest, const TRect* UpdateRect) override;

 private:
  void RenderOneObject(TPXVObject& Object, int32_t Handle, bool ToBitmap, TPXBitmap* Target, int32_t M,
                       bool WorkRoute, int32_t Layer, bool BitmapMode);
  void DrawPolylineMarks(TPXBitmap* Dest);
  void BeginFastDrawing();
  // True when a paint now would begin the fast drawing of a drag and so change how objects look.
  bool FastDrawingBeginsNow() const;
  void FastTimerTick(TObject* Sender);
  std::unique_ptr<TPXBitmap> FWorkBitmap;
  std::unique_ptr<TPXGripSprite> FGripSprite;
  int32_t FGripsDrawn = 0;  // grips drawn one by one since the sprite was last rendered (capped)
  TTimer* FFastTimer = nullptr;  // owned by the view (component ownership)
  // ===== end of painters and rendering =======================================================

 protected:
  void Paint() override;
  // A repaint of the view (never for the template).
  void RepaintObjects(int32_t hobj = PXV_NONE);
  // The client areas each selected object and its grips may paint (in selection order), when a
  // move of the selection can repaint only there (nothing else on the window changes with it);
  // false otherwise.
  bool SelectionRepaintAreas(std::vector<TRect>& Areas);
  // A repaint of Areas alone after the selection moved within them.
  void RepaintSelectionAreas(const std::vector<TRect>& Areas);

 private:
  friend class TPXVectStreamReader;
  friend class TPXVectStreamWriter;
  int32_t ResolveHandle(int32_t hobj) const;  // -2 -> the newest handle
  // AddObject's work on a record the caller gives up, with the plug-in instance it gets.
  int32_t AdoptObject(TPXVObject&& Record, std::unique_ptr<TPXVExtendedObject> Extension);
  void RemoveOneObject(int32_t hobj);
  void AddToSelection(int32_t h);
  int32_t PoolBitmapCopy(TPXBitmap* Bitmap);
  void UpdateUnitFactors();
  void RestoreHintBackground();
  void TextEditKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void MemoEditKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void TextEditChanged(TObject* Sender);
  bool FDestroying = false;

  std::vector<TPXVObject> FObjHeap;
  bool FHeapExists = false;
  std::vector<int32_t> FObjList;
  std::vector<int32_t> FSelObjects;
  std::vector<TPXVBitmap> FBitmaps;
  TPXVObject FTemplate;

  TPXMouseInteractVt FMouseInteractVt;
  TPXUnits FMUnit = pxuPixels;
  int32_t FFloatDigits = 2;
  int32_t FFloatPrecision = 15;
  bool FShareBitmaps = true;
  bool FZoomObjectsWidth = true;
  TResampleFilter FBitmapResampleFilter = rfNone;
  int32_t FObjUndoLimit = 1;
  bool FObjAutoUndo = false;
  bool FObjAntialias = true;
  bool FSelectOnMouseDown = true;
  TPXVUndoMode FObjUndoMode = pxumSeparated;
  std::unique_ptr<TPicture> FObjGripImage;
  double FScale = 1.0;
  double FFx = 1.0, FFy = 1.0;

  bool FMeasureOn = false;
  double FLastMeasure = 0;
  TPoint FLastHintPos{-1000000, -1000000};
  TRect FHintRect{};
  std::unique_ptr<TBitmap> FHintSaved;  // the screen under the measure display
  bool FHintSavedValid = false;

  int32_t FEditingObject = -1;
  bool FChangeDone = false;
  bool FBeforeChangeMark = false;
  int32_t FRepaintCount = 0;

  std::vector<std::unique_ptr<TMemoryStream>> FObjUndoList;
  TPXEdit* FTextEdit = nullptr;             // owned by the view (component ownership)
  TPXTextControl* FMemoEdit = nullptr;      // owned by the view (component ownership)
  std::unique_ptr<class TPXVectIOSide> FIOSide;

  TNotifyEvent FOnSelectObject;
  TPXUserSelectObject FOnUserSelectObject, FOnUserDeselectObject;
  TPXVMeasureHintEvent FOnMeasureHint;
  TPXOnPresentMeasure FOnPresentMeasure;
  TNotifyEvent FOnVectorialChanged, FOnBeforeVectorialChanged;
  TPXVDragLenEndEvent FOnDragLenEnd;
  TPXVNewObject FOnNewObject;
  TPXVObjectMoveResizeEvent FOnObjectMoveResize;
  TPXVObjectClickEvent FOnObjectClick, FOnObjectDblClick, FOnObjectOver;
  TKeyEvent FOnTextKeyDown;
  TNotifyEvent FOnActivateTextEdit, FOnDeactivateTextEdit;
  TPXVTextEditEvent FOnTextEdit;
  TPXDrawObjectEvent FOnBeforeDrawObject, FOnAfterDrawObject;
  TPXSaveUndoEvent FOnSaveUndo;
};

// Fills the vector unit's start-up and tear-down slots and registers the temporary vector view
// with the I/O component (RegisterImageLibrary calls it).
void RegisterVectUnit();
void InitVectUnit();
void FinalizeVectUnit();
// The clipboard format "PIXORAN VECT" (0 before start-up).
uint32_t VectClipboardFormat();
