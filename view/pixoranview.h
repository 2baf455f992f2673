// TPixoranView: the image view. It shows a stack of layers (layer 0 the background image layer)
// fitted, zoomed and scrolled over a chosen background, composed into a 24-bit back buffer that
// is copied to the window; it attaches its own I/O and processing components and hears back from
// them through the change callbacks of TPXView; it owns the layer list with its current layer and
// selection of layers (TPXViewLayers) and the paint and compose path with the back buffer
// (TPXViewPainter), and keeps undo entries through the layers stream and the layers stream itself.
//
// Where the members are defined:
//   pixoranview.cpp             construction and destruction, the published properties, the image
//                               lifecycle (Clear, Blank, AssignFrom, emptiness), the locks, the
//                               cursors, the stored-form reader, the unit's start-up
//   pixoranview_geometry.cpp    zoom, fit, scrolling, Update, the coordinate tables and conversions
//   pixoranview_paint.cpp       the paint and compose path, TPXViewPainter, which the view owns
//   pixoranview_merge.cpp       and its painting and merging members forward to (mapped in
//                               pixoranview_paint.h); in pixoranview_paint.cpp also LayerDrawn and
//                               the outline timer's tick
//   pixoranview_background.cpp  DrawBackground, the chessboard, the blurred backdrop
//   pixoranview_events.cpp      attached components, events, alpha channel, external bitmap,
//                               playback, the library's messages
//   pixoranview_messages.cpp    scroll bars, wheel and size messages
//   pixoranview_layers.cpp      the layer list with its interaction, TPXViewLayers, which the view
//   pixoranview_layersel.cpp    owns and its layer members forward to (mapped in
//   pixoranview_layerbox.cpp    pixoranview_layers.h); in pixoranview_layers.cpp also the view's
//   pixoranview_layermouse.cpp  extent and what the view answers from the list
//   pixoranview_layersfile.cpp  the layers stream (writer, header reader, staged loader)
//   tools/pixoranview_tools.cpp  the tool contract and the view's calls to enabled tools
//   pixoranview_selection*.cpp  the selection, TPXViewSelection, which the view owns and its
//                               selection members forward to (mapped in pixoranview_selection.h)
//   pixoranview_navigator.cpp   the navigator link between two views, TPXNavigatorLink, which
//                               the view owns and its navigator members forward to
//   pixoranview_gestures.cpp    touch gestures
//   pixoranview_grids.cpp       the pixel grid, guide lines, ruler guides and version stamp
//   pixoranview_dpi.cpp         resolution, measuring scale, the stored-form picture size
//   pixoranview_mouse.cpp       the mouse modes: zoom, scroll, selection drags, polygons and lassos,
//                               the magic wand, scrolling past the edge, the layer click events
//                               (the layers' own share goes to the layer list)
//   pixoranview_keys.cpp        the keyboard: cursor feedback, layer shortcuts, arrow keys, the
//                               hand-over of key messages to the tools and OnVirtualKey
//   pixoranview_textedit.cpp    in-place editing of text and line layers, the properties dialog
//   pixoranview_annot.cpp       a TIFF file's imaging annotations as layers
//   pixoranview_psd.cpp         layered documents: decoded layers moved in, the layer list for
//                               the writers
//   pixoranview_clipboardhost.cpp  what the processing component's clipboard asks of the view
// The tools (view/tools/), with headers of their own, define the view's accessors for them:
//   tools/pixoranview_layercreate.cpp  the layer creation tool
//   tools/pixoranview_layerpoints.cpp  the layer points tool
//   tools/pixoranview_fillrotate.cpp   the fill tool and the rotate tool
//   tools/pixoranview_crop.cpp         the crop tool
//   tools/pixoranview_brush.cpp        the brush tool
//   tools/pixoranview_clone.cpp        the clone tool
//   tools/pixoranview_strokes.cpp      the stroke bookkeeping of the brush and the clone tool
//   tools/pixoranview_buttons.cpp      the on-view buttons, ShowButtons and OnButtonClick
//   pxxRulers.cpp               the rulers' margins, mouse, keys and published events
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/hypxdefs.h"
#include "core/hypxutils_ui.h"
#include "io/pixoranio.h"
#include "io/pxmedianotify.h"
#include "layers/pxxLayers.h"
#include "platform/forms/Controls.h"
#include "platform/gdi/Graphics.h"
#include "proc/pixoranproc.h"
#include "platform/forms/Gestures.h"
#include "view/pixoranview_background.h"
#include "view/pixoranview_gestures.h"
#include "view/pixoranview_layers.h"
#include "view/pixoranview_navigator.h"
#include "view/pixoranview_paint.h"
#include "view/pixoranview_selection.h"
#include "view/tools/pixoranview_tools.h"
#include "view/pxview.h"
#include "view/pxxTransitions.h"

// The reader and writer of an event member F<Name> (the view's and the vector view's events).
#define PX_EVENT_PROPERTY(Type, Name)              \
  const Type& Name() const { return F##Name; }     \
  void Set##Name(const Type& Value) { F##Name = Value; }

class TPXMask;
class TReader;
class TPixoranView;
class TPXViewRulerParams;
class TPXEdit;
class TPXRichEdit;

// ---------------------------------------------------------------------------------------------
// Option sets and enumerations

enum class TPXSelectionOption : uint8_t {
  pxsoAnimated, pxsoSizeable, pxsoMoveable, pxsoFilled, pxsoCutBorders, pxsoMarkOuter, pxsoCanScroll,
  pxsoSelectTranspLayers, pxsoRightButtonSelectLayers, pxsoRightButtonTerminatePolySelect,
  pxsoDisableOneClickDeselect, pxsoDisableNewSelection, pxsoShowCenter, pxsoAutoTerminatePolySelect,
  pxsoAllowMoveByKeyboard, pxsoCircleSizeable, pxsoPolygonSizeable,
};
using enum TPXSelectionOption;
using TPXSelectionOptions = TSet<TPXSelectionOption>;

enum class TPXDisplayOption : uint8_t { pxdoDisableAutoFitWhenZoom, pxdoMaintainAROnZoomSelect, pxdoPaintWhenOffScreen };
using enum TPXDisplayOption;
using TPXDisplayOptions = TSet<TPXDisplayOption>;

enum class TPXMouseInteractItems : uint8_t {
  miZoom, miScroll, miMovingScroll, miSelect, miSelectPolygon, miSelectCircle, miSelectZoom, miSelectMagicWand,
  miSelectLasso, miSelectChromaKey, miCropTool, miBrushTool, miCloneTool, miRotateTool, miColorFill, miAlphaFill,
  miMeasureLength, miMeasureRect, miMeasureEllipse, miMeasureAngle, miColorPicker,
};
using enum TPXMouseInteractItems;
using TPXMouseInteract = TSet<TPXMouseInteractItems>;

enum class TPXMouseInteractLayerItems : uint8_t {
  mlMoveLayers, mlResizeLayers, mlRotateLayers, mlCreateImageLayers, mlCreateShapeLayers, mlCreateLineLayers,
  mlCreatePolylineLayers, mlCreateAngleLayers, mlCreateTextLayers, mlClickCreateLineLayers,
  mlClickCreatePolylineLayers, mlDrawCreatePolylineLayers, mlClickCreateAngleLayers, mlEditLayerPoints,
};
using enum TPXMouseInteractLayerItems;
using TPXMouseInteractLayers = TSet<TPXMouseInteractLayerItems>;

enum class TPXCursorShape : uint8_t { pxcsDefault, pxcsCircle, pxcsRectangle, pxcsRoundRect };
using enum TPXCursorShape;
enum class TPXGridKind : uint8_t { pxdgNone, pxdgPixelGrid, pxdgGuideLines, pxdgRulerGuides };
using enum TPXGridKind;
enum class TPXSelectionBase : uint8_t { pxsbClientArea, pxsbBitmap };
using enum TPXSelectionBase;
enum class TPXSmoothTask : uint8_t { pxstScroll, pxstZoom };
using enum TPXSmoothTask;
enum class TRulerDir : uint8_t { rdHorizontal, rdVertical };
using enum TRulerDir;
using TRulerDirs = TSet<TRulerDir>;
enum class TPXVButton : uint8_t { pxbtPrevious, pxbtNext, pxbtZoomIn, pxbtZoomOut };
using enum TPXVButton;
using TPXVButtons = TSet<TPXVButton>;
class TPXButtonInteraction;
class TPXLayerCreateInteraction;
class TPXLayerPointsInteraction;
class TPXCropToolInteraction;
class TPXFillToolInteraction;
class TPXRotateToolInteraction;
class TPXBrushToolInteraction;
class TPXCloneToolInteraction;
PX_EVENT_TYPE(TPXVButtonClickEvent,
              void(TObject* Sender, TPXVButton Button, TMouseButton MouseButton, TShiftState Shift, bool& Handled));

// The view's update reasons (UpdateReason).
inline constexpr uint8_t pxurNone = 0, pxurCentring = 1, pxurZoom = 2, pxurSelection = 3, pxurDisplay = 4,
                         pxurProcessed = 5, pxurLoaded = 6;

// Layer index conventions: all layers, the selected ones, keyboard cycling, move targets.
inline constexpr int32_t PXLayersAll = -1, PXLayersSelected = -2, PXLayerPrevious = -9997, PXLayerNext = -9998;
inline constexpr int32_t PXMoveBottom = -9, PXMoveDown = -8, PXMoveUp = -7, PXMoveTop = -6;

// The largest zoomed extent per axis any zoom may give (the coordinate tables stay bounded).
inline constexpr int32_t PXMaxZoomedExtent = 4194304;

// The library version the views report.
inline constexpr const char* PixoranViewVersion = "8.7.6";

// ---------------------------------------------------------------------------------------------
// Events

PX_EVENT_TYPE(TViewChangingEvent, void(TObject* Sender, int32_t Change, double NewValue));
PX_EVENT_TYPE(TPXImageChangeEvent, void(TObject* Sender, int32_t ChangeSource));
PX_EVENT_TYPE(TPXOnDrawBackground, void(TObject* Sender, TCanvas* Canvas, TRect Rect, bool& Handled));
PX_EVENT_TYPE(TPXOnDrawCanvas, void(TObject* Sender, TCanvas* Canvas, TRect Rect));
PX_EVENT_TYPE(TPXDrawLayerEvent, void(TObject* Sender, TPXBitmap* Dest, int32_t LayerIndex));
PX_EVENT_TYPE(TPXZoomEvent, void(TObject* Sender, double& NewZoom));
PX_EVENT_TYPE(TPXLayerNotify, void(TObject* Sender, int32_t Layer, TPXLayerEvent Event));
PX_EVENT_TYPE(TPXNewLayerEvent, void(TObject* Sender, int32_t LayerIdx, TPXLayerKind LayerKind));
// What a measuring tool measured; the handler may change the unit the ruler layer shows.
enum class TPXMeasureKind : uint8_t { pxmLength, pxmRectArea, pxmEllipseArea, pxmAngle };
using enum TPXMeasureKind;
PX_EVENT_TYPE(TPXMeasureEvent,
              void(TObject* Sender, TPXMeasureKind Kind, TPXLayer* Layer, double Value, TPXUnits& Units));
PX_EVENT_TYPE(TPXInteractionHintEvent,
              void(TObject* Sender, int32_t Operation, std::string& Text, int32_t& X, int32_t& Y));
PX_EVENT_TYPE(TPXSetCursorEvent, void(TObject* Sender, TCursor& Cursor));
PX_EVENT_TYPE(TPXFinishSmoothTaskEvent, void(TObject* Sender, TPXSmoothTask Task));
PX_EVENT_TYPE(TRulerGripPosChangeEvent, void(TObject* Sender, TRulerDir RulerDir, int32_t Grip, double NewPos));
PX_EVENT_TYPE(TRulerGripClickEvent, void(TObject* Sender, TRulerDir RulerDir, int32_t Grip, double GripPos));
PX_EVENT_TYPE(TRulerClickEvent, void(TObject* Sender, TRulerDir RulerDir, double Ps));
PX_EVENT_TYPE(TRulerGetTextEvent, void(TObject* Sender, TRulerDir RulerDir, double Value, std::string& Text));
PX_EVENT_TYPE(TPXOnDrawPolygon,
              void(TObject* Sender, int32_t Polygon, int32_t Point, TCanvas* Canvas, int32_t X, int32_t Y));

// The view's cursors: 37 registered as screen cursors 1778 .. 1814; 1785 the default.
inline constexpr TCursor PXFirstViewCursor = 1778;
inline constexpr TCursor PXDefaultViewCursor = 1785;
inline constexpr int32_t PXViewCursorCount = 37;
// The resource name of cursor PXFirstViewCursor + I.
const char* ViewCursorResourceName(int32_t I);

// ---------------------------------------------------------------------------------------------

class TPixoranView : public TPXView, public IPXLayerOwner {
  PX_CLASS(TPixoranView)
 private:
  // The layer list and its interaction; declared first, so that the members below that forward
  // to its state can bind to it.
  std::unique_ptr<TPXViewLayers> FLayerList = std::make_unique<TPXViewLayers>(*this);
  // The paint and compose path with its buffers.
  std::unique_ptr<TPXViewPainter> FPainter = std::make_unique<TPXViewPainter>(*this);

 public:
  explicit TPixoranView(TComponent* AOwner);
  ~TPixoranView() override;

  // ===== Image lifecycle (pixoranview.cpp) ====================================================
  // Fills the picture with Background, drops its alpha channel, updates; image change 2.
  void Clear();
  // A 1 x 1 picture, cleared; playback and a running transition stop.
  void Blank();
  virtual bool IsEmpty();
  virtual bool IsBlankImage();
  // Copies a view (layers, background, I/O parameters), a TPXBitmap, a platform bitmap or
  // graphic into this view; nil clears. EPXException "Unknown source type" for anything else.
  virtual void AssignFrom(TObject* Source);

  // Update and paint locks; the unlock that reaches 0 updates.
  void LockUpdate() { ++FUpdateLockCount; }
  void UnlockUpdate();
  int32_t UpdateLockCount() const { return FUpdateLockCount; }
  void LockPaint() override { ++FPaintLockCount; }
  int32_t UnlockPaint() override;
  int32_t UnlockPaintNoUpdate() override;
  int32_t PaintLockCount() const { return FPaintLockCount; }

  // ===== Geometry (pixoranview_geometry.cpp) ==================================================
  // The view's Update: layer geometry, extent, automatic fit, scroll bars, image rectangle; the
  // back buffer is recomposed at the next paint.
  void Update() override;
  double Zoom() const { return FZoomX; }
  void SetZoom(double Value);
  double ZoomX() override { return FZoomX; }
  double ZoomY() override { return FZoomY; }
  void SetZoomXProperty(double Value);
  void SetZoomYProperty(double Value);
  // Keeps the bitmap pixel under client (X, Y) under it (or centres it).
  void ZoomAt(int32_t X, int32_t Y, double ZoomValue, bool Centre);
  // Fits the extent into the control (never above 100 without AllowEnlarge).
  void Fit(bool AllowEnlarge);
  double GetFitZoom();
  void GetFitZooms(double& ZoomX, double& ZoomY);
  double GetAutoFitZoom(bool Stretch, bool Shrink);
  void GetFrameMargins(int32_t& Left, int32_t& Top, int32_t& Right, int32_t& Bottom, bool BorderMarginsX,
                       bool BorderMarginsY);
  bool AutoShrink() const { return FAutoShrink; }
  void SetAutoShrink(bool Value);
  bool AutoStretch() const { return FAutoStretch; }
  void SetAutoStretch(bool Value);
  bool AutoFit() const { return FAutoShrink && FAutoStretch; }
  void SetAutoFit(bool Value);
  bool UserZoomed() const { return FUserZoomed; }
  bool Center() const { return FHAlign == 1 && FVAlign == 1; }
  void SetCenter(bool Value);
  void SetHAlign(uint8_t Value);
  void SetVAlign(uint8_t Value);

  int32_t ViewX() const { return FViewX; }
  int32_t ViewY() const { return FViewY; }
  void SetViewX(int32_t X);
  void SetViewY(int32_t Y);
  void SetViewXY(int32_t X, int32_t Y);
  void SetViewXYSmooth(int32_t X, int32_t Y);
  void StopSmoothTask();
  void GetMaxViewXY(int32_t& MaxX, int32_t& MaxY);
  void GetMinViewXY(int32_t& MinX, int32_t& MinY) { MinX = 0, MinY = 0; }
  bool CanScroll();

  int32_t ClientToBitmapX(int32_t X, bool RelativeToLayer);
  int32_t ClientToBitmapY(int32_t Y, bool RelativeToLayer);
  int32_t BitmapToClientX(int32_t X, bool RelativeToLayer);
  int32_t BitmapToClientY(int32_t Y, bool RelativeToLayer);
  int32_t SnapViewX(int32_t V);
  int32_t SnapViewY(int32_t V);
  // The conversions of the layer engine (never relative to the current layer).
  int32_t ClientToBitmapX(int32_t X) override { return ClientToBitmapX(X, false); }
  int32_t ClientToBitmapY(int32_t Y) override { return ClientToBitmapY(Y, false); }
  int32_t BitmapToClientX(int32_t X) override { return BitmapToClientX(X, false); }
  int32_t BitmapToClientY(int32_t Y) override { return BitmapToClientY(Y, false); }

  int32_t GetExtentWidth();
  int32_t GetExtentHeight();
  int32_t GetViewportWidth();
  int32_t GetViewportHeight();
  virtual int32_t GetDisplayWidth();
  virtual int32_t GetDisplayHeight();
  bool HasParentWindow() override;
  int32_t OffsetX() const { return FOffsetX; }
  int32_t OffsetY() const { return FOffsetY; }
  int32_t VisibleWidth() const { return FVisibleWidth; }
  int32_t VisibleHeight() const { return FVisibleHeight; }
  int32_t ExtentX() const { return FExtentX; }
  int32_t ExtentY() const { return FExtentY; }
  int32_t DstWidth() const { return FDstWidth; }
  int32_t DstHeight() const { return FDstHeight; }
  int32_t SrcX() const { return FSrcX; }
  int32_t SrcY() const { return FSrcY; }
  int32_t SrcWidth() const { return FSrcWidth; }
  int32_t SrcHeight() const { return FSrcHeight; }
  double HScrollRatio() const { return FHScrollRatio; }
  double VScrollRatio() const { return FVScrollRatio; }
  bool HScrollShown() const { return FHScrollShown; }
  bool VScrollShown() const { return FVScrollShown; }
  void HideHScrollBar();
  void HideVScrollBar();

  // ===== Painting and backgrounds (TPXViewPainter, pixoranview_paint.cpp; _background.cpp) ===
  // The paint and compose path, which the view owns and forwards its painting and merging to.
  TPXViewPainter& Painter() const { return *FPainter; }
  virtual void DrawLayers(TPXBitmap* Dest, const TRect* UpdateRect, bool DrawBackground, bool DrawGadgets) {
    FPainter->DrawLayers(Dest, UpdateRect, DrawBackground, DrawGadgets);
  }
  virtual void LayerDrawn(int32_t LayerIndex, TPXBitmap* Dest, const TRect* UpdateRect);
  void PaintBackBuffer(const TRect& UpdateRect) { FPainter->PaintBackBuffer(UpdateRect); }
  TPXBitmap* BackBuffer() const { return FPainter->BackBuffer.get(); }
  TBitmap* GetBackBuffer();
  bool IsFastDrawingNow() override { return FPainter->IsFastDrawingNow(); }
  void SetDelayedDrawing(bool Finished) { FPainter->SetDelayedDrawing(Finished); }
  void InvalidateClientRect(const TRect& Rect, bool PaintNow) { FPainter->InvalidateClientRect(Rect, PaintNow); }
  void AccumulateUpdateRect(const TRect& Rect) { FPainter->AccumulateUpdateRect(Rect); }
  void SetInteractionHint(const std::string& Text, int32_t X, int32_t Y, const std::string& MeasureText,
                          bool Centred) {
    FPainter->SetInteractionHint(Text, X, Y, MeasureText, Centred);
  }
  void ShowInteractionHint(int32_t Operation, const std::string& Text, int32_t X, int32_t Y,
                           const std::string& MeasureText, bool Centred) {
    FPainter->ShowInteractionHint(Operation, Text, X, Y, MeasureText, Centred);
  }
  // The zone cursor drawn in pmNot (twice restores); the drawn rectangle, empty for pxcsDefault.
  TRect DrawZoneCursor(TCanvas* Canvas, TPXCursorShape Shape, TPoint Point, int32_t Width, int32_t Height,
                       bool Cross) {
    return FPainter->DrawZoneCursor(Canvas, Shape, Point, Width, Height, Cross);
  }
  void PaintBackgroundTo(TCanvas* Canvas, int32_t Width, int32_t Height);
  void SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle, TColor Color1, TColor Color2);
  void BuildBlurredBackdrop(TPXBitmap* Source);
  int32_t ChessboardSize() const { return FChessboardSize; }
  TBrushStyle ChessboardBrushStyle() const { return FChessboardBrushStyle; }
  bool ChessboardTwoColors() const { return FChessboardTwoColors; }
  TPXBitmap* BlurredBackdrop() const { return FBlurredBackdrop.get(); }

  // ===== Attached components and events (pixoranview_events.cpp) ==============================
  TPixoranIO* GetIO() override;
  TPixoranIO* IO() { return GetIO(); }
  TPixoranProc* GetProc();
  TPixoranProc* Proc() { return GetProc(); }
  // Whether the components exist yet (without making them).
  bool HasIO() const { return FIO != nullptr; }
  bool HasProc() const { return FProc != nullptr; }
  TPXTransitionEffects* GetTransition();
  bool HasTransition() const { return FTransition != nullptr; }

  TPXBitmap* GetPXBitmap() override { return FMainBitmap; }
  TBitmap* GetBitmap() override;
  TPXBitmap* GetAlphaChannel() override;
  bool HasAlphaChannel() override;
  void RemoveAlphaChannel(bool Merge) override;
  bool EnableAlphaChannel() override { return FEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);
  void SetExternalBitmap(TPXBitmap* Bitmap);
  void ImageChange(int32_t ChangeSource) override;
  virtual void DoLayerNotify(int32_t Layer, TPXLayerEvent Event);
  virtual void DoViewChanging(int32_t Change, double NewValue);
  virtual void DoViewChange(int32_t Change);
  void DoZoomIn(double& NewZoom);
  void DoZoomOut(double& NewZoom);
  void SwapSelectionBase();
  void CallBitmapChangeEvents(int32_t Code) override { TPXView::CallBitmapChangeEvents(Code); }
  void DoLayerSelectionChange(TObject* Sender) override;

  bool Playing() const { return FPlaying; }
  void SetPlaying(bool Value);
  bool PlayLoop() const { return FPlayLoop; }
  void SetPlayLoop(bool Value) { FPlayLoop = Value; }
  double PlaySpeed() const { return FPlaySpeed; }
  void SetPlaySpeed(double Value) { FPlaySpeed = Value; }
  void StartPlayTimer();
  void StopPlayTimer();
  bool PlayTimerActive() const { return FPlayTimerId != 0; }

  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value);
  TCursor DefaultCursor() const { return FDefaultCursor; }
  void SetTempCursor(TCursor Value, bool AlsoScreen);
  void RestoreCursor();
  bool AutoCursors() const { return FAutoCursors; }
  void SetAutoCursors(bool Value) { FAutoCursors = Value; }
  TPXCursorShape ZoneCursor() const { return FZoneCursor; }
  void SetZoneCursor(TPXCursorShape Value);
  int32_t ZoneCursorSize() const;
  void SetZoneCursorSize(int32_t Value);
  void SetZoneCursorShape(TPXCursorShape Shape, int32_t Width, int32_t Height);
  // The client area the zone cursor in use covers around (X, Y) at the zoom, at least 13 pixels
  // each way, both ends included: what a move repaints where it goes.
  TRect ZoneCursorArea(int32_t X, int32_t Y) const;
  TPXCursorShape ZoneCursorShapeInUse() const { return FZoneCursorShapeInUse; }
  TPoint ZoneCursorSizeInUse() const { return FZoneCursorSizeInUse; }

  // ===== Layer list (TPXViewLayers, pixoranview_layers*.cpp) ==================================
  // The layer list with its interaction, which the view owns and forwards its layer members to.
  TPXViewLayers& LayerList() const { return *FLayerList; }
  int32_t GetLayersCount() override { return FLayerList->Count(); }
  int32_t LayersCount() { return GetLayersCount(); }
  // The list's range error (EListError) for an index outside it.
  TPXLayer* GetLayers(int32_t Index) override { return FLayerList->GetLayers(Index); }
  TPXLayer* Layers(int32_t Index) { return GetLayers(Index); }
  TPXLayer* CurrentLayer() { return FLayerList->CurrentLayer(); }
  int32_t LayersCurrent() override { return FLayerList->Current; }
  virtual void SetLayersCurrent(int32_t Index) override { FLayerList->SetLayersCurrent(Index); }
  bool SetLayersCurrentEx(int32_t Index, bool UserAction, bool DeselectOthers, bool Update) {
    return FLayerList->SetLayersCurrentEx(Index, UserAction, DeselectOthers, Update);
  }
  int32_t LayersInsert(int32_t Index, TPXLayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height,
                       TPXBitmap* Bitmap, bool CopyBitmap, bool SaveUndo, bool ApplyDefaults, bool SelectNew) {
    return FLayerList->LayersInsert(Index, Kind, PosX, PosY, Width, Height, Bitmap, CopyBitmap, SaveUndo,
                                    ApplyDefaults, SelectNew);
  }
  int32_t LayersAppend(TPXLayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height,
                       TPXBitmap* Bitmap, bool CopyBitmap, bool SaveUndo, bool ApplyDefaults, bool SelectNew) {
    return FLayerList->LayersAppend(Kind, PosX, PosY, Width, Height, Bitmap, CopyBitmap, SaveUndo, ApplyDefaults,
                                    SelectNew);
  }
  void LayersInsertAt(int32_t Index, TPXLayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height) {
    FLayerList->LayersInsertAt(Index, Kind, PosX, PosY, Width, Height);
  }
  int32_t LayersAdd(TPXLayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height) {
    return FLayerList->LayersAdd(Kind, PosX, PosY, Width, Height);
  }
  virtual void LayersRemove(int32_t Index, bool MoveBackgroundProps) {
    FLayerList->LayersRemove(Index, MoveBackgroundProps);
  }
  void LayersRemoveEx(int32_t Index, bool SaveUndo, bool FireEvents, bool MoveBackgroundProps, bool Reselect) {
    FLayerList->LayersRemoveEx(Index, SaveUndo, FireEvents, MoveBackgroundProps, Reselect);
  }
  void LayersClear(bool ResetBackground) override { FLayerList->LayersClear(ResetBackground); }
  void LayersMove(int32_t Index, int32_t Target, bool SaveUndo, bool FireEvents, bool MoveBackgroundProps) {
    FLayerList->LayersMove(Index, Target, SaveUndo, FireEvents, MoveBackgroundProps);
  }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) override;
  int32_t GetCurrentImageWidth();
  int32_t GetCurrentImageHeight();
  void SyncCurrentLayerBitmap() { FLayerList->SyncCurrentLayerBitmap(); }
  // The view and its components let the current picture go (its layer is about to go, or went):
  // they hold none until a layer is made current again.
  void LetCurrentPictureGo() {
    FHasImageLayer = false;
    FMainBitmap = nullptr;
    FLegacyTBitmap = nullptr;
    CallBitmapChangeEvents(pxbcBitmapReplaced);
  }
  bool IsLayerMouseEditActive() { return FLayerList->IsLayerMouseEditActive(); }
  bool UpdateLayersExtent();
  void GetLayersRect(bool SelectedOnly, bool ExcludeBackground, int32_t& X, int32_t& Y, int32_t& Width,
                     int32_t& Height) {
    FLayerList->GetLayersRect(SelectedOnly, ExcludeBackground, X, Y, Width, Height);
  }
  TPXLayerOptions LayerOptions() override { return FLayerList->Options; }
  // What rotating a text layer turns: 0 the layer, 1 only its border shape, 2 both.
  uint8_t TextLayerRotateMode() const { return FLayerList->TextLayerRotateMode; }
  void SetTextLayerRotateMode(uint8_t Value) { FLayerList->TextLayerRotateMode = Value; }
  void SetLayerOptions(TPXLayerOptions Value) { FLayerList->SetLayerOptions(Value); }
  TPXFastDrawing LayersFastDrawing() const { return FLayerList->FastDrawing; }
  void SetLayersFastDrawing(TPXFastDrawing Value) { FLayerList->FastDrawing = Value; }
  bool SelectableEnforced() const { return FLayerList->SelectableEnforced; }
  void SetSelectableEnforced(bool Value) { FLayerList->SelectableEnforced = Value; }
  // key=value lines applied to new layers (ApplyDefaults); nil when none.
  TStringList* LayerDefaultProps() { return FLayerList->LayerDefaultProps(); }
  bool HasImageLayer() const { return FHasImageLayer; }

  // ===== Selection of layers and hit tests (pixoranview_layersel.cpp) =========================
  bool IsMultiSelectOn() { return FLayerList->IsMultiSelectOn(); }
  void SelectLayerGroup(int32_t GroupIndex, bool Select, bool FireEvents) override {
    FLayerList->SelectLayerGroup(GroupIndex, Select, FireEvents);
  }
  void SelectLayerMask(int32_t Index, bool Select, bool FireEvents) {
    FLayerList->SelectLayerMask(Index, Select, FireEvents);
  }
  void SelectAllLayers(bool IncludeLocked) { FLayerList->SelectAllLayers(IncludeLocked); }
  void DeselectAllLayers() { FLayerList->DeselectAllLayers(); }
  void SelectLayersInRect(TRect Rect) { FLayerList->SelectLayersInRect(Rect); }
  void ClickSelectLayer(int32_t& Index, bool Toggle) { FLayerList->ClickSelectLayer(Index, Toggle); }
  int32_t CountSelectedLayers(bool IncludeBackground) { return FLayerList->CountSelectedLayers(IncludeBackground); }
  int32_t FindLayerAt(int32_t X, int32_t Y, bool SelectableOnly) {
    return FLayerList->FindLayerAt(X, Y, SelectableOnly);
  }
  bool LayerHitAt(int32_t X, int32_t Y, int32_t Index, int32_t Tolerance) {
    return FLayerList->LayerHitAt(X, Y, Index, Tolerance);
  }

  // ===== Layers stream (pixoranview_layersfile.cpp) ===========================================
  void LayersSaveToStream(TStream* Stream, int32_t Compression, bool SelectedOnly, bool SkipBackground,
                          bool SkipImageLayers, bool IncludeThumbnail, const TPXProgressEvent& Progress) override;
  bool LayersLoadFromStream(TStream* Stream, bool Append, const TPXProgressEvent& Progress) override;

  // ===== Converting, merging, flattening (TPXViewPainter, pixoranview_merge.cpp) ==============
  // Index -1 all layers, -2 the selected ones, else 1..LayersCount-1; NewKind pxlkImage (other
  // kinds rendered at Scale x their size) or pxlkPolyline (shape, line and text layers).
  void LayersConvert(int32_t Index, TPXLayerKind NewKind, double Scale, bool CropTransparent, bool FixImageRotation,
                     bool SaveUndo) {
    FPainter->LayersConvert(Index, NewKind, Scale, CropTransparent, FixImageRotation, SaveUndo);
  }
  // Index -1 all, -2 selected, else one layer. Stretched image layers resampled to their shown
  // size; transparent borders cropped (the content stays in place); rotations baked into the
  // bitmaps (image layers) or the points (polylines).
  void LayersFixSizes(int32_t Index) { FPainter->LayersFixSizes(Index); }
  void LayersFixBorders(int32_t Index) { FPainter->LayersFixBorders(Index); }
  void LayersFixRotations(int32_t Index) { FPainter->LayersFixRotations(Index); }
  // Layers A and B (and B's mask) composed into Dest; a mask directly above A cuts A out.
  void RenderLayerPair(int32_t A, int32_t B, TPXBitmap* Dest) { FPainter->RenderLayerPair(A, B, Dest); }
  // A and B become one image layer at the lower index.
  void MergeLayerPair(int32_t A, int32_t B, bool RemoveUpper) { FPainter->MergeLayerPair(A, B, RemoveUpper); }
  // The named layers (empty: every layer) become one image layer at the lowest index; indexes
  // outside the list, repeats and masks are left out.
  void LayersMerge(std::vector<int32_t> Indexes) { FPainter->LayersMerge(std::move(Indexes)); }
  void LayersMergeList(std::span<const int32_t> Indexes) { FPainter->LayersMergeList(Indexes); }
  void LayersMergeList(std::initializer_list<int32_t> Indexes) {
    LayersMergeList(std::span<const int32_t>(Indexes.begin(), Indexes.size()));
  }
  // SourceView's stack flattened through a temporary view into Dest.
  static bool RenderFlatCopy(TPixoranView* SourceView, TPXBitmap* Dest, bool Quick) {
    return TPXViewPainter::RenderFlatCopy(SourceView, Dest, Quick);
  }
  void SetLayerResampleFilter(TResampleFilter Value) { FPainter->LayerResampleFilter = Value; }
  void SetQuickLayerRendering(bool Value) { FPainter->QuickLayerRendering = Value; }
  // The layers file's thumbnail: the flattened stack, its shorter side at most the global
  // thumbnail size; nil when the size is below 1 or the stack smaller than 5 x 5.
  std::unique_ptr<TPXBitmap> MakeLayersThumbnail();
  // The composed stack at 100 % into Dest; ResizeAndFill makes Dest the layers' rectangle, new
  // area in Background. What the view shows (zoom, position, extent) is not touched.
  void LayersDrawTo(TPXBitmap* Dest, bool ResizeAndFill) { FPainter->LayersDrawTo(Dest, ResizeAndFill); }
  void LayersDrawTo(TPXBitmap* Bitmap) override { LayersDrawTo(Bitmap, true); }
  // Fewer than two layers: nothing. UseMerge blends every layer onto layer 0 with its opacity,
  // blend operation and mask into one image layer with alpha; otherwise the stack is drawn flat
  // over Background into layer 0, which takes the layers' rectangle.
  void LayersMergeAll(bool UseMerge) { FPainter->LayersMergeAll(UseMerge); }
  void LayersMergeAll() override { LayersMergeAll(true); }
  void LayersMergedTo(TPXBitmap* Bitmap) override { RenderFlatCopy(this, Bitmap, false); }

  // ===== Tools (tools/pixoranview_tools.cpp) ==================================================
  // The tools in the order the view asks them; the view owns them.
  const std::vector<std::unique_ptr<TPXUserInteraction>>& Tools() const { return FTools; }
  void AddTool(std::unique_ptr<TPXUserInteraction> Tool);
  TPXUserInteraction* Tool(int32_t Index);
  int32_t ToolCount();
  void ToolsCancelOnModeChange();
  bool ToolsNeedBackBufferUpdate();
  void ToolsPaintToBackBuffer();
  void ToolsPaintToCanvas(const TRect& UpdateRect);
  void ToolsImageChanged();
  // Mouse: the first enabled tool that answers True takes it; every enabled tool gets the after-call.
  bool ToolsMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  bool ToolsMouseMove(TShiftState Shift, int32_t X, int32_t Y);
  bool ToolsMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void ToolsAfterMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void ToolsAfterMouseMove(TShiftState Shift, int32_t X, int32_t Y);
  void ToolsAfterMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  bool ToolsDoubleClick();
  const TPXUserInteractionNotify& OnUserInteraction() const { return FOnUserInteraction; }
  void SetOnUserInteraction(const TPXUserInteractionNotify& Value) { FOnUserInteraction = Value; }
  // Members 0 .. 12 make single steps of the handling act as if Shift, Ctrl or Alt were held.
  uint16_t ForcedModifiers = 0;
  bool Forced(int32_t Member) const { return (ForcedModifiers >> Member) & 1; }

  // ===== Mouse modes and mouse handling (pixoranview_mouse.cpp) ===============================
  virtual void SetMouseInteractGeneral(TPXMouseInteract Value);
  virtual void SetMouseInteractLayers(TPXMouseInteractLayers Value);
  // Keeps one exclusive mode, drops the modes that conflict with it, stores both sets and
  // switches the tools to match.
  void SetMouseInteract(TPXMouseInteract General, TPXMouseInteractLayers Layers, bool LayersChanged);
  // Cancels the work of every enabled tool that cancels on mode changes.
  void CancelInteractions() { ToolsCancelOnModeChange(); }
  TPXButtonInteraction* GetButtonsTool();
  TPXLayerCreateInteraction* GetLayerCreateTool();
  TPXLayerPointsInteraction* GetLayerPointsTool();
  TPXCropToolInteraction* GetCropTool();
  TPXRotateToolInteraction* GetRotateTool();
  TPXFillToolInteraction* GetFillTool();
  TPXBrushToolInteraction* GetBrushTool();
  TPXCloneToolInteraction* GetCloneTool();
  // What the mode sets hand to the layer tools: the layer kind, creation, point creation,
  // measuring and freehand flags.
  TPXLayerKind MouseLayerKind = pxlkImage;
  bool MouseCreating = false, MousePointCreating = false, MouseMeasuring = false, MouseFreehand = false;
  // Scrolls while the pointer is outside the image area during a drag.
  void ScrollWhileDragging();
  // Subtracts (DX, DY) from RubberPos, LastClampedPos and LastPos.
  virtual void ShiftDragOrigin(int32_t DX, int32_t DY);
  // Rebuild the rectangle or ellipse being dragged from DownClampedPos to (X, Y).
  void DragRect(int32_t X, int32_t Y, TShiftState Shift);
  void DragEllipse(int32_t X, int32_t Y, TShiftState Shift);
  // The line from RubberPos to the last polygon point, in pmNot.
  void DrawPolygonRubberLine();
  // The left double click with the Shift flag of its message.
  void DblClick(bool ShiftHeld);
  using TPXView::DblClick;
  void DoMouseInSel();
  void DoMouseInResizingGrip(int32_t Grip);
  TNotifyEvent OnMouseInSel;
  std::function<void(TObject* Sender, TPXGrip Grip)> OnMouseInResizingGrip;
  // The pointer position in screen coordinates (tests replace it).
  std::function<TPoint()> PointerPos;
  // Mouse tracking, client pixels.
  TPoint DownPos{0, 0}, DownClampedPos{0, 0}, DownImagePos{0, 0}, DownViewPos{0, 0};
  int32_t DownPointCount = 0;
  // The press's rectangle drag drew a rectangle at some point (it may have come back to no size).
  bool DragDrewRect = false;
  TPoint LastPos{0, 0}, LastClampedPos{0, 0}, RubberPos{0, 0}, LastMovePos{0, 0};
  double DragScrollRate = 1.0;
  bool& DragSelectingLayers = FLayerList->DragSelectingLayers;
  // The press that started the band kept the selected layers (Shift, member 5, in-place editing).
  bool& DragSelectKeepsLayers = FLayerList->DragSelectKeepsLayers;
  bool& LayerMoved = FLayerList->LayerMoved;
  // The on-view buttons' click handler (the button tool's).
  const TPXVButtonClickEvent& OnButtonClick();
  void SetOnButtonClick(const TPXVButtonClickEvent& Value);
  const std::string& InteractionHintText() const { return FPainter->HintText; }
  // Zooms so that the selection fills the view and removes it.
  void ZoomToSelection(bool KeepAspect, bool FireZoomIn);
  // The rulers' share of the mouse and keys (pxxRulers.cpp): nothing while no ruler is shown.
  bool RulersMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  bool RulersMouseMove(TShiftState Shift, int32_t X, int32_t Y);
  bool RulersMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void RulersKeyDown(uint16_t Key, TShiftState Shift);
  // The layer moves of the mouse: the layer being moved, whether the drag changed a position,
  // whether its undo entry is stored; the handler that may change each moved layer's geometry.
  // (The state is the layer list's; these members refer to it.)
  int32_t& MovingLayer = FLayerList->MovingLayer;
  int32_t& RotatingLayer = FLayerList->RotatingLayer;
  int32_t& RotationCenterLayer = FLayerList->RotationCenterLayer;
  TPXGrip& ResizeGrip = FLayerList->ResizeGrip;
  bool& UndoSaved = FLayerList->UndoSaved;
  double& RotationAngle = FLayerList->RotationAngle;
  bool& RotatingStartArm = FLayerList->RotatingStartArm;
  TRect& ResizeStartRect = FLayerList->ResizeStartRect;
  double& ResizeAspect = FLayerList->ResizeAspect;
  // When a resize keeps the aspect: 1 with Alt, 2 always, 3 on corners or with Alt, 4 on corners
  // of a layer with a preferred aspect ratio or with Alt, other values never.
  uint8_t& ResizeAspectMode = FLayerList->ResizeAspectMode;
  void RotateSelectedLayers(bool Snap, double Angle) { FLayerList->RotateSelectedLayers(Snap, Angle); }
  void ResizeLayersByGrip(int32_t X, int32_t Y, bool KeepFlag) { FLayerList->ResizeLayersByGrip(X, Y, KeepFlag); }
  TPXLayerMoveSizeEvent& OnLayerMoveSize = FLayerList->OnLayerMoveSize;
  TPXMeasureEvent OnMeasure;
  void MoveSelectedLayers(int32_t DX, int32_t DY) { FLayerList->MoveSelectedLayers(DX, DY); }
  // Rotation snapping: an angle snapped toward zero to RotateSnapStep (when positive) and
  // brought into -360 < Angle < 360.
  static double SnapRotation(double Angle, bool Snap, int32_t Step) {
    return TPXViewLayers::SnapRotation(Angle, Snap, Step);
  }
  void ReadMouseInteract(TReader& Reader);

  // ===== Keyboard (pixoranview_keys.cpp) ========================================================
  void DoLayerShortcuts(uint16_t& Key, TShiftState Shift);
  void ArrowKeyAction(uint16_t Key, TShiftState Shift);
  // Moves (or resizes by) DX, DY; with Align the codes 2147483636 .. 2147483638 align the layers'
  // union to layer 0's left edges, centres or right edges (tops, centres, bottoms for DY).
  void MoveResizeLayersBy(int32_t DX, int32_t DY, bool SelectedOnly, bool Resize, bool Align);
  // VirtualKey of every enabled tool in list order, then OnVirtualKey.
  void ToolsVirtualKey(uint32_t Key, uint32_t KeyData, bool KeyDown);
  std::function<void(TObject* Sender, uint16_t CharCode, TShiftState Shift, bool& Handled)> OnSpecialKey;
  std::function<void(TObject* Sender, uint32_t VirtualKey, uint32_t KeyData, bool KeyDown)> OnVirtualKey;

  // ===== What the clipboard asks of the view (pixoranview_clipboardhost.cpp) ==================
  void BlankPicture() override;
  int32_t SelectedLayerCount() override;
  void RemoveSelectedLayers(bool SaveUndo, bool Reselect, bool MoveBackgroundProps) override;
  int32_t AppendImageLayer() override;
  void RemoveLayer(int32_t Index) override;
  void LockViewUpdate() override { LockUpdate(); }
  void UnlockViewUpdate() override { UnlockUpdate(); }
  bool ShowsAlphaChannel() override { return FEnableAlphaChannel; }
  bool AutoUndoChangesByUser() override { return FLayerList->Options.Contains(loAutoUndoChangesByUser); }
  bool SwapBackgroundProps() override { return FLayerList->Options.Contains(loSwapBackgroundProps); }
  bool RenderCurrentLayer(TPXBitmap* Dest) override;

  // ===== In-place text editing (pixoranview_textedit.cpp) =====================================
  // Line layers and plain text layers are edited in a one-line edit, text layers with formatting
  // in a rich edit; only one of the two exists at a time, a child of the view it owns.
  void StartTextEditing(int32_t Index);
  // With Apply the layer takes the editor's text (with an undo entry) and pxlEdited fires.
  void EndTextEditing(bool Apply);
  // Ends editing without the text when the edited layer is one of First..Last: a change that
  // replaces those layers or moves them in the list is about to make its index name another.
  void CloseTextEditorWithin(int32_t First, int32_t Last);
  // Lays the editor over its layer (a line layer's over its label); ends editing without the
  // text when the layer is gone.
  void PlaceTextEditor();
  TPXEdit* PlainTextEditor() const;
  TPXRichEdit* RichTextEditor() const;
  void TextEditorKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void TextEditorChange(TObject* Sender);
  void TextEditorClick(TObject* Sender);
  // The layer properties dialog on layer Index (the current one when Index is not a layer);
  // False when it was cancelled or there is no layer.
  bool ShowLayerPropertiesDialog(int32_t Index);
  std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)> OnTextEditorKeyDown;
  std::function<void(TObject* Sender, int32_t Layer, TObject* Editor)> OnActivateTextEditor, OnDeactivateTextEditor;

  // ===== Layer boxes and grips (TPXViewLayers, pixoranview_layerbox.cpp) =======================
  // Grips span centre - LayerGripSize .. centre + LayerGripSize; shape 0 square, 1 round, other
  // values draw no box or point grips.
  TColor& LayerGripPenColor = FLayerList->LayerGripPenColor;
  TColor& LayerGripBrushColor = FLayerList->LayerGripBrushColor;
  TBrushStyle& LayerGripBrushStyle = FLayerList->LayerGripBrushStyle;
  int32_t& LayerGripSize = FLayerList->LayerGripSize;
  uint8_t& LayerGripShape = FLayerList->LayerGripShape;
  bool& AllLayerBoxes = FLayerList->AllLayerBoxes;
  // A polyline drawn point by point: 0 stays open, 1 closes when it ends near its first point,
  // 2 always closes. Points a bent polyline segment gets (0: no bending).
  uint8_t PolylineClosingMode = 1;
  int32_t CurveSegmentPoints = 30;
  TPXDrawLayerBoxEvent& OnDrawLayerBox = FLayerList->OnDrawLayerBox;
  TPXDrawLayerGrip& OnDrawLayerGrip = FLayerList->OnDrawLayerGrip;
  // Element k holds grip k + 1 (pxTopLeft .. pxRotationCenter).
  void GetLayerGripRects(int32_t Index, TRect (&Rects)[9]) { FLayerList->GetLayerGripRects(Index, Rects); }
  TPXGrip GetLayerGripAt(int32_t X, int32_t Y) { return FLayerList->GetLayerGripAt(X, Y); }
  TPXGrip FindLayerGripAt(int32_t X, int32_t Y, bool IncludePointLayers, int32_t& LayerIndex) {
    return FLayerList->FindLayerGripAt(X, Y, IncludePointLayers, LayerIndex);
  }
  double GetNearestGripDistance(int32_t Index, int32_t X, int32_t Y, TPXGrip& Grip) {
    return FLayerList->GetNearestGripDistance(Index, X, Y, Grip);
  }
  // Index -1 every layer from the top, -2 the current one.
  void FindLayerPointAt(int32_t X, int32_t Y, int32_t Index, int32_t& HitLayer, int32_t& PointIndex,
                        bool TestSegments, int32_t& SegmentIndex, bool TestBody) {
    FLayerList->FindLayerPointAt(X, Y, Index, HitLayer, PointIndex, TestSegments, SegmentIndex, TestBody);
  }
  void DrawLayerBox(TCanvas* Canvas, int32_t Index) { FLayerList->DrawLayerBox(Canvas, Index); }
  void DrawLayerGrips(TBitmap* Bitmap, int32_t Index) { FLayerList->DrawLayerGrips(Bitmap, Index); }
  void DrawRotationCenterGrip(TBitmap* Bitmap, int32_t Index) { FLayerList->DrawRotationCenterGrip(Bitmap, Index); }
  void DrawLayerPointGrips(TCanvas* Canvas, int32_t Index) { FLayerList->DrawLayerPointGrips(Canvas, Index); }
  // The in-place editor made last (plain or rich; it stays, hidden, after editing ends).
  TControl* TextEditorControl() const { return FTextEditor; }
  // The boxes and grips the painter draws over the composed layers.
  void DrawLayerBoxes(TPXBitmap* Dest) { FLayerList->DrawLayerBoxes(Dest); }
  TPoint InteractionHintPos() const { return {FPainter->HintX, FPainter->HintY}; }
  bool ShortcutKeysEnabled = true;

  // ===== Published properties (pixoranview.cpp) ===============================================
  void SetBackground(TColor Value) override;
  TColor Background() override { return TPXView::Background(); }
  bool LegacyBitmap() const { return FLegacyTBitmap != nullptr; }
  void SetLegacyBitmap(bool Value);
  TResampleFilter ZoomFilter() const { return FZoomFilter; }
  void SetZoomFilter(TResampleFilter Value);
  TResampleFilter ZoomFilterInUse() const { return FZoomFilterInUse; }
  TScrollStyle ScrollBars() const { return FScrollBars; }
  virtual void SetScrollBars(TScrollStyle Value);
  TPXSelectionOptions SelectionOptions() const { return FSelectionOptions; }
  void SetSelectionOptions(TPXSelectionOptions Value);
  TPXDisplayOptions DisplayOptions() const { return FDisplayOptions; }
  void SetDisplayOptions(TPXDisplayOptions Value) { FDisplayOptions = Value; }
  TPXMouseInteract MouseInteractGeneral() const { return FMouseInteractGeneral; }
  TPXMouseInteractLayers MouseInteractLayers() const { return FMouseInteractLayers; }
  TPXSelectionBase SelectionBase() const { return FSelectionBase; }
  void SetSelectionBase(TPXSelectionBase Value) { FSelectionBase = Value; }
  TPXBackgroundStyle BackgroundStyle() const { return FBackgroundStyle; }
  void SetBackgroundStyle(TPXBackgroundStyle Value);
  TColor GradientEndColor() const { return FGradientEndColor; }
  void SetGradientEndColor(TColor Value);
  bool DelayZoomFilter() const { return FDelayZoomFilter; }
  void SetDelayZoomFilter(bool Value) { FDelayZoomFilter = Value; }
  bool DrawVersion() const { return FDrawVersion; }
  void SetDrawVersion(bool Value);
  std::string PixoranVersion() const { return PixoranViewVersion; }
  void SetPixoranVersion(const std::string&) {}
  TPicture* Wallpaper() const { return FWallpaper.get(); }
  void SetWallpaper(TPicture* Value);
  TPXWallpaperStyle WallpaperStyle() const { return FWallpaperStyle; }
  void SetWallpaperStyle(TPXWallpaperStyle Value);
  bool EnableInteractionHints() const { return FEnableInteractionHints; }
  void SetEnableInteractionHints(bool Value) { FEnableInteractionHints = Value; }
  TPXGridKind DisplayGridKind() const { return FDisplayGridKind; }
  void SetDisplayGridKind(TPXGridKind Value);
  TPXMouseWheelParams* MouseWheelParams() const { return FMouseWheelParams.get(); }
  void SetMouseWheelParams(TPXMouseWheelParams* Value);
  TPXScrollBarParams* HScrollBarParams() const { return FHScrollBarParams.get(); }
  TPXScrollBarParams* VScrollBarParams() const { return FVScrollBarParams.get(); }
  TRulerDirs ShowRulers() const { return FShowRulers; }
  void SetShowRulers(TRulerDirs Value);
  TPXVButtons ShowButtons();
  void SetShowButtons(TPXVButtons Value);

  // ===== Rulers (pxxRulers.cpp) and overlays (pixoranview_grids.cpp) ===========================
  TPXViewRulerParams* Rulers() const { return FRulers.get(); }
  // The thickness of the rulers on each side (0 where none is shown).
  void GetRulerMargins(int32_t& Left, int32_t& Top, int32_t& Right, int32_t& Bottom) const;
  // Invalidates the two strips without erasing.
  void InvalidateRulers();
  // The published ruler events, kept in both strips.
  TRulerGripPosChangeEvent OnRulerGripPosChange() const;
  void SetOnRulerGripPosChange(const TRulerGripPosChangeEvent& Value);
  TRulerGripClickEvent OnRulerGripClick() const;
  void SetOnRulerGripClick(const TRulerGripClickEvent& Value);
  TRulerGripClickEvent OnRulerGripDblClick() const;
  void SetOnRulerGripDblClick(const TRulerGripClickEvent& Value);
  TRulerClickEvent OnRulerClick() const;
  void SetOnRulerClick(const TRulerClickEvent& Value);
  TRulerGetTextEvent OnRulerGetText() const;
  void SetOnRulerGetText(const TRulerGetTextEvent& Value);
  // Lines on the pixel borders of the current layer (on the composed picture) at high zoom.
  void DrawPixelGrid(TBitmap* Composed);
  // Lines dividing the visible picture into cells of about FGridCellSize each way.
  void DrawGridGuides(TCanvas* Canvas);
  // Lines across the picture at the rulers' labelled values.
  void DrawRulerGuides(TCanvas* Canvas);
  void DrawVersionStamp(TCanvas* Canvas);

  // ===== Resolution and measuring (pixoranview_dpi.cpp) =======================================
  // The I/O parameters' resolution (the I/O object is made when missing).
  virtual void SetDpiX(int32_t Value);
  virtual void SetDpiY(int32_t Value);
  virtual void SetDpi(int32_t X, int32_t Y);
  double MeasureScaleX() const override { return FMeasureScaleX; }
  void SetMeasureScaleX(double Value);
  double MeasureScaleY() const override { return FMeasureScaleY; }
  void SetMeasureScaleY(double Value);
  // While the view is read from a stored form, the blank picture takes the control's size (once
  // loading ends, in the Background the form gave it).
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void Loaded() override;

  // ===== Selection (TPXViewSelection, pixoranview_selection_*.cpp) ============================
  // Coordinates are client coordinates converted relative to the current layer unless
  // SelectionBase is pxsbBitmap; Op 0 replaces, 1 adds, 2 removes.
  virtual void Select(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Op) {
    FSelection->Select(X1, Y1, X2, Y2, Op);
  }
  void SelectRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Op, bool Square, bool KeepInside) {
    FSelection->SelectRect(X1, Y1, X2, Y2, Op, Square, KeepInside);
  }
  // An ellipse of Count points (Count < 1: one per unit of the smaller semi-axis' perimeter,
  // at least 50) in bitmap coordinates.
  void AddEllipse(int32_t CX, int32_t CY, int32_t Width, int32_t Height, int32_t Count) {
    FSelection->AddEllipse(CX, CY, Width, Height, Count);
  }
  virtual void AddSelectionPoint(int32_t X, int32_t Y) { FSelection->AddSelectionPoint(X, Y); }
  void AddSelectionPointClient(int32_t X, int32_t Y) { FSelection->AddSelectionPointClient(X, Y); }
  void EndPolygonSelection(bool Adding, bool DropLast) { FSelection->EndPolygonSelection(Adding, DropLast); }
  void Deselect() { FSelection->Deselect(); }
  void ShowSelection(bool Redraw) { FSelection->ShowSelection(Redraw); }
  void HideSelection(bool Redraw) { FSelection->HideSelection(Redraw); }
  void SelectMagicWand(int32_t X, int32_t Y, uint8_t Op) { FSelection->SelectMagicWand(X, Y, Op); }
  void SelectChromaKey(int32_t X, int32_t Y, uint8_t Op) { FSelection->SelectChromaKey(X, Y, Op); }
  void ApplyChromaKey(uint8_t Op) { FSelection->ApplyChromaKey(Op); }
  void MoveSelection(int32_t DX, int32_t DY, bool Resize) { FSelection->MoveSelection(DX, DY, Resize); }
  void MoveSelectionBy(int32_t DX, int32_t DY, bool Cut) { FSelection->MoveSelectionBy(DX, DY, Cut); }
  // Drags grip 1..8 to client (X, Y); the grip in use afterwards (it flips when edges cross).
  int32_t ResizeSelectionByGrip(int32_t Grip, int32_t X, int32_t Y, bool KeepRatio) {
    return FSelection->ResizeSelectionByGrip(Grip, X, Y, KeepRatio);
  }
  int32_t HitSelectionGrip(int32_t X, int32_t Y) { return FSelection->HitSelectionGrip(X, Y); }
  int32_t SelGripAt(int32_t X, int32_t Y, TShiftState Shift) { return FSelection->SelGripAt(X, Y, Shift); }
  int32_t HitSelectionInside(int32_t X, int32_t Y, TShiftState Shift) {
    return FSelection->HitSelectionInside(X, Y, Shift);
  }
  virtual void RefreshSelectionMask() { FSelection->RefreshSelectionMask(); }
  void SaveSelectionToStream(TStream* Stream) override { FSelection->SaveSelectionToStream(Stream); }
  // Modes: 0 as stored, 1 kept inside the bitmap, 2 re-placed for the current layer. False, with
  // the selection unchanged, for a stream that does not hold a whole, sane selection.
  bool LoadSelectionFromStream(TStream* Stream, int32_t Mode) override {
    return FSelection->LoadSelectionFromStream(Stream, Mode);
  }
  void PushSelection() { FSelection->PushSelection(); }
  bool PopSelection(bool Remove, uint8_t Mode) { return FSelection->PopSelection(Remove, Mode); }
  int32_t SelStackCount() const { return static_cast<int32_t>(FSelection->Stack.size()); }
  const TPoint* GetSelectionPoints() const { return FSelection->Polygons->PointData(); }
  int32_t GetSelectionPointCount() const { return FSelection->Polygons->PointCount; }
  TPoint GetSelectionPoint(int32_t Index) const { return FSelection->GetSelectionPoint(Index); }
  const TPoint* SelectionPoints() override { return GetSelectionPoints(); }
  int32_t SelectionPointCount() override { return GetSelectionPointCount(); }
  // The outline: marching dashes, grips, centre cross and cell grid on the view's canvas.
  void DrawSelectionOutline(TObject* Sender, bool CheckLock) { FSelection->DrawSelectionOutline(Sender, CheckLock); }
  virtual void DrawSelectionGrid(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    FSelection->DrawSelectionGrid(X1, Y1, X2, Y2);
  }
  // pxsoFilled and pxsoMarkOuter on the composed picture.
  void DrawSelectionFill(TBitmap* Composed) { FSelection->DrawSelectionFill(Composed); }
  void DoSelectionChanging() { FSelection->DoSelectionChanging(); }
  void DoSelectionChange() { FSelection->DoSelectionChange(); }
  void DoBeforeSelectionChange() { FSelection->DoBeforeSelectionChange(); }
  // The milliseconds the outline drawing measures with (tests replace it).
  std::function<uint32_t()> TickCounter;

#define PX_SEL_PROP(Type, Name) \
  Type Name() const { return FSelection->Name; } \
  void Set##Name(Type Value) { FSelection->Name = Value; }
  double SelectionRatio() const { return FSelection->Ratio; }
  // 0 makes the selection fixed-size, which cannot be resized (pxsoSizeable goes).
  void SetSelectionRatio(double Value) { FSelection->SetRatio(Value); }
  PX_SEL_PROP(int32_t, SelSizeX)
  PX_SEL_PROP(int32_t, SelSizeY)
  PX_SEL_PROP(bool, ShiftAddsSelection)
  PX_SEL_PROP(bool, SelectionShown)
  PX_SEL_PROP(int32_t, SelAddValue)
  PX_SEL_PROP(uint8_t, WandMode)
  PX_SEL_PROP(int32_t, WandTolerance)
  PX_SEL_PROP(int32_t, WandFilterSize)
  PX_SEL_PROP(bool, WandGrow)
  PX_SEL_PROP(TColor, SelGripPenColor)
  PX_SEL_PROP(TColor, SelGripBrushColor)
  PX_SEL_PROP(TBrushStyle, SelGripBrushStyle)
  PX_SEL_PROP(int32_t, SelGripSize)
  PX_SEL_PROP(uint8_t, SelGripShape)
  PX_SEL_PROP(bool, SelRectSideGrips)
  PX_SEL_PROP(int32_t, SelGridColumns)
  PX_SEL_PROP(int32_t, SelGridRows)
  PX_SEL_PROP(int32_t, AntsTiming)
  PX_SEL_PROP(bool, DelayMaskOutline)
  PX_SEL_PROP(TNotifyEvent, OnSelectionChanging)
  PX_SEL_PROP(TNotifyEvent, OnSelectionChange)
  PX_SEL_PROP(TNotifyEvent, OnBeforeSelectionChange)
#undef PX_SEL_PROP
  int32_t SelMaskDepth() const { return FSelection->MaskDepth; }
  // The drag and drawing state the mouse code keeps.
  bool PolygonOpen = false;
  bool LassoOpen = false;
  bool DrawingRect = false;
  bool DrawingEllipse = false;
  int32_t SelGrip = 0;
  int32_t SelMoving = -1;
  int32_t MaskAntsPhase = 0;
  TRect SelClientRect{0, 0, 0, 0};
  bool MovedRectSelection = false;
  bool OutlineSuppressed = false;
  TRect SelDragStartBounds{0, 0, 0, 0};
  TPXOnDrawPolygon OnDrawPolygon;

  TPXVectorizedSelection* SelPolygons() const { return FSelection->Polygons.get(); }
  TPXMask* SelMask() const { return FSelection->Mask.get(); }
  TPXChromaKeyOptions* ChromaKeyOptions() const { return FSelection->ChromaKey.get(); }
  bool SelectionPresent() const { return FSelection->Present; }
  TColor SelOutlineColor1() const { return FSelection->OutlineColor1; }
  void SetSelOutlineColor1(TColor Value) { FSelection->SetOutlineColor1(Value); }
  TColor SelOutlineColor2() const { return FSelection->OutlineColor2; }
  void SetSelOutlineColor2(TColor Value) { FSelection->SetOutlineColor2(Value); }
  TTimer* AntsTimer() const { return FSelection->AntsTimer; }
  int32_t FilterDelayCount() const { return FPainter->FilterDelayCount; }
  int32_t FastDrawDelayCount() const { return FPainter->FastDrawDelayCount; }
  int32_t FilterDelayTicks = 4;
  int32_t FastDrawDelayTicks = 2;
  int32_t MinLayerDrawSize = 2;
  int32_t EditingTextLayer = -1;
  int32_t SmoothScrollDivisor = 8;
  int32_t LayerCacheToDrop = -1;

  // ===== IPXProcessingHost / IPXIOView ========================================================
  TPXHostKind HostKind() override { return pxhkLayerView; }
  bool CurrentLayerIsImage() override { return FHasImageLayer; }
  TPXBitmap* LayerBitmap(int32_t Index) override;
  TGUID LayerGUID(int32_t Index) override;
  bool SelectionActive() override { return FSelection->Present; }
  TPXMask* SelectionMask() override { return FSelection->Present ? FSelection->Mask.get() : nullptr; }
  bool GetIODpi(int32_t& DpiX, int32_t& DpiY) override;
  void SaveLayerToStream(int32_t Index, TStream* Stream, int32_t Compression, bool WithPicture) override;
  void LoadLayerFromStream(int32_t Index, TStream* Stream) override;
  void SetCurrentLayerPos(int32_t X, int32_t Y) override;
  // Layered documents (pixoranview_psd.cpp).
  TPXPixelFormat FirstLayerPixelFormat() override;
  std::vector<TPXLayer*> LayerObjects() override;
  void LayersFromDecoded(std::vector<TPXDecodedLayer>& Layers, bool AddFirst) override;

  // ===== IPXLayerOwner ========================================================================
  bool HasBeforeDrawLayer() override { return static_cast<bool>(FOnBeforeDrawLayer); }
  void DoBeforeDrawLayer(TPXBitmap* Dest, int32_t LayerIndex) override;
  int32_t LayersCaching() override { return 0; }
  bool QuickLayerRendering() override { return FPainter->QuickLayerRendering; }
  bool LayersCropped() override { return false; }
  // The angle step of snapped rotation, in degrees (no snapping while it is not positive).
  int32_t RotateSnapStep() override { return FLayerList->RotateSnapStep; }
  void SetRotateSnapStep(int32_t Value) { FLayerList->RotateSnapStep = Value; }
  TPXBitmap* CurrentPicture() override { return FStagingPicture ? FStagingPicture : FMainBitmap; }
  void SetCurrentPicture(TPXBitmap* Bitmap) override { FMainBitmap = Bitmap; }
  int32_t PictureOriginX() override { return FOffsetX; }
  int32_t PictureOriginY() override { return FOffsetY; }
  int32_t ScrollOffsetX() override { return SnapViewX(FViewX); }
  int32_t ScrollOffsetY() override { return SnapViewY(FViewY); }
  bool IsMouseOperation() override { return IsLayerMouseEditActive(); }
  TPXDrawRect GetLayersRect() override;
  TIOParams* OutputParams() override;
  TResampleFilter LayerResampleFilter() override { return FPainter->LayerResampleFilter; }

  // ===== Events ===============================================================================
  PX_EVENT_PROPERTY(TViewChangeEvent, OnViewChange)
  PX_EVENT_PROPERTY(TViewChangingEvent, OnViewChanging)
  PX_EVENT_PROPERTY(TPXFinishSmoothTaskEvent, OnFinishSmoothTask)
  PX_EVENT_PROPERTY(TNotifyEvent, OnImageChange)
  PX_EVENT_PROPERTY(TPXImageChangeEvent, OnImageChangeEx)
  PX_EVENT_PROPERTY(TNotifyEvent, OnPaint)
  PX_EVENT_PROPERTY(TNotifyEvent, OnDrawBackBuffer)
  PX_EVENT_PROPERTY(TPXOnDrawBackground, OnDrawBackground)
  PX_EVENT_PROPERTY(TPXOnDrawCanvas, OnDrawCanvas)
  PX_EVENT_PROPERTY(TPXDrawLayerEvent, OnDrawLayer)
  PX_EVENT_PROPERTY(TPXDrawLayerEvent, OnBeforeDrawLayer)
  PX_EVENT_PROPERTY(TPXZoomEvent, OnZoomIn)
  PX_EVENT_PROPERTY(TPXZoomEvent, OnZoomOut)
  PX_EVENT_PROPERTY(TPXLayerNotify, OnLayerNotify)
  PX_EVENT_PROPERTY(TPXLayerNotify, OnLayerNotifyEx)
  PX_EVENT_PROPERTY(TPXNewLayerEvent, OnNewLayer)
  PX_EVENT_PROPERTY(TNotifyEvent, OnLayerSelectionChange)
  PX_EVENT_PROPERTY(TNotifyEvent, OnDShowNewFrame)
  PX_EVENT_PROPERTY(TNotifyEvent, OnDShowEvent)
  PX_EVENT_PROPERTY(TPXMediaFoundationNotifyEvent, OnMediaFoundationNotify)
  PX_EVENT_PROPERTY(TPXInteractionHintEvent, OnInteractionHint)
  PX_EVENT_PROPERTY(TPXSetCursorEvent, OnSetCursor)
  // Handlers handed to the attached components (copied into them when they exist).
  const TPXProgressEvent& GetOnProgress() const { return FOnProgress; }
  virtual void SetOnProgress(const TPXProgressEvent& Value);
  const TNotifyEvent& GetOnFinishWork() const { return FOnFinishWork; }
  virtual void SetOnFinishWork(const TNotifyEvent& Value);
  const TPXAcquireBitmapEvent& GetOnAcquireBitmap() const { return FOnAcquireBitmap; }
  virtual void SetOnAcquireBitmap(const TPXAcquireBitmapEvent& Value);
  const TPXPrintPageEvent& GetOnPrintPage() const { return FOnPrintPage; }
  virtual void SetOnPrintPage(const TPXPrintPageEvent& Value);
  const TPXSaveUndoEvent& GetOnSaveUndo() const { return FOnSaveUndo; }
  void SetOnSaveUndo(const TPXSaveUndoEvent& Value);
  const TPXOnUndoRedoEvent& GetOnUndoRedo() const { return FOnUndoRedo; }
  void SetOnUndoRedo(const TPXOnUndoRedoEvent& Value);
  // The transition events live in the transition object (made on write; nil before).
  TNotifyEvent GetOnTransitionStop() const;
  void SetOnTransitionStop(const TNotifyEvent& Value);
  TPXTransitionStepEvent GetOnTransitionStep() const;
  void SetOnTransitionStep(const TPXTransitionStepEvent& Value);
  TPXOnTransitionPaint GetOnTransitionPaint() const;
  void SetOnTransitionPaint(const TPXOnTransitionPaint& Value);

  // ===== Touch gestures (pixoranview_gestures.cpp) ============================================
  TPXViewerGestures* Gestures() const { return FGestures.get(); }
  // Offers a gesture to OnPixoranGesture.
  virtual void DoGestureEvent(const GESTUREINFO& Info, bool& Handled);
  const TPXPixoranGestureEvent& OnPixoranGesture() const { return FOnPixoranGesture; }
  void SetOnPixoranGesture(const TPXPixoranGestureEvent& Value) { FOnPixoranGesture = Value; }
  // The state a gesture's begin message sets for its later messages.
  int32_t ZoomStartDistance = 0;
  double ZoomAtStart = 100;
  TPoint PanStart{0, 0}, PanViewStart{0, 0}, LayerStartPos{0, 0};
  double RotateStart = 0;

  // ===== Navigator link (pixoranview_navigator.cpp) ===========================================
  // Links View as this view's navigator (nil unlinks). Flags: 1 the navigator's wheel zooms this
  // view, 2 the navigator darkens what lies outside its frame, 4 it keeps a picture of its own,
  // 8 this view is not repainted before the frame moves, 16 the frame scrolls this view only
  // while the navigator has the focus.
  void SetNavigator(TPixoranView* View, uint8_t Flags) { FNavigatorLink->SetNavigator(View, Flags); }
  TPixoranView* Navigator() const { return FNavigatorLink->Navigator; }
  uint8_t NavigatorFlags() const { return FNavigatorLink->NavigatorFlags; }
  bool IsNavigator() const { return FNavigatorLink->IsNavigator; }
  bool NavigatorBusy() const { return FNavigatorLink->Busy; }
  // Puts the navigator's frame around the part of the picture this view shows.
  void UpdateNavigatorFrame() { FNavigatorLink->UpdateFrame(); }
  // The navigator's OnSelectionChanging and OnMouseWheel while linked, run on this view.
  void NavigatorSelectionMoved(TObject* /*Sender*/) { FNavigatorLink->SelectionMoved(); }
  void NavigatorMouseWheel(TObject* /*Sender*/, TShiftState /*Shift*/, int32_t WheelDelta, TPoint MousePos,
                           bool& Handled) {
    FNavigatorLink->MouseWheel(WheelDelta, MousePos, Handled);
  }
  // In a navigator linked with flag 2: the back buffer copied through the frame bitmap, the
  // area outside the frame darkened.
  void BlitWithNavigatorFrame(const TRect& UpdateRect) { FNavigatorLink->BlitWithFrame(UpdateRect); }
  TPXBitmap* NavigatorFrameBitmap() const { return FNavigatorLink->FrameBitmap.get(); }

  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  void Paint() override { FPainter->Paint(); }
  void IOMessage(TMessage& Message) override;
  // The video object's frame and event messages.
  void VideoMessage(TMessage& Message);
  void Dispatch(TMessage& Message) override;
  void WMEraseBkgnd(TWMEraseBkgnd& Message) override;
  void WMSetFocus(TWMSetFocus& Message) override;
  void WMKillFocus(TWMKillFocus& Message) override;
  void WMHScroll(TWMScroll& Message) override;
  void WMVScroll(TWMScroll& Message) override;
  void WMMouseWheel(TWMMouseWheel& Message) override;
  void WMSize(TWMSize& Message) override;
  void WMTimer(TWMTimer& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void WMLButtonDblClk(TWMMouse& Message) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  void CMWantSpecialKey(TWMKey& Message) override;
  void CNKeyDown(TWMKey& Message) override;
  void CNKeyUp(TWMKey& Message) override;
  void WMSysKeyDown(TWMKey& Message) override;
  void WMSysKeyUp(TWMKey& Message) override;
  void CMMouseLeave(TCMMouseEnterLeave& Message) override;
  void WMGestureNotify(TMessage& Message);
  void WMGesture(TMessage& Message);
  // Set for a paint after which the back buffer outside the update region counts as stale (the
  // view then invalidates it): the picture layer is rendered under the region's bands alone,
  // not under their whole box.
  bool PaintBandsOnly() const { return FPainter->PaintBandsOnly; }
  void SetPaintBandsOnly(bool Value) { FPainter->PaintBandsOnly = Value; }

 protected:
  using TPXView::DoMouseWheel;  // the control's wheel event, beside the view's wheel action below

 public:
  // ===== Scroll bar, wheel and size handling (pixoranview_messages.cpp) =======================
  bool HScrollCommand(uint8_t Command, int32_t Position);
  bool VScrollCommand(uint8_t Command, int32_t Position);
  void DoMouseWheel(int32_t Delta, int32_t X, int32_t Y, bool Horizontal);
  void SizeChanged();

  // ===== Internals the other parts use ========================================================
  virtual void ApplyZoom(double Value);
  virtual void SetZoomX(double Value);
  virtual void SetZoomY(double Value);
  virtual void UpdateZoomTables();
  virtual void UpdateSourceRect();
  virtual void UpdateImageRect();
  bool BackBufferDirty() const { return FPainter->BackBufferDirty; }
  bool InsideUpdate() const { return FInsideUpdate; }
  // The tables' active windows (the client-to-bitmap ones as the layer engine takes them).
  const TPXIntegerArray& ActiveColumnTable() const { return FActiveXC2B; }
  const TPXIntegerArray& ActiveRowTable() const { return FActiveYC2B; }
  // Stored-form readers.
  void ReadAutoFit(TReader& Reader);
  void ReadAndDropBoolean(TReader& Reader);

 private:
  friend class TPXViewLayers;
  friend class TPXViewPainter;
  friend class TPXViewSelection;
  friend class TPXNavigatorLink;

  // --- helpers ----------------------------------------------------------------------------
  void DecUpdateLock();
  // The picture at the control's size, cleared (stored forms, design time).
  void SizePictureToControl();
  void OutlineTimerTick(TObject* Sender);
  void SmoothScrollStep(TObject* Sender);
  void ComputeSourceRect(int32_t& SrcPos, int32_t& SrcSize, int32_t& DstSize, int32_t View, int32_t ZoomedExtent,
                         int32_t Extent, int32_t Visible, double Zoom, double Z);
  void BuildTables(int32_t ZoomedExtent, int32_t Dst, int32_t Extent, double Zoom, double Z, double IZ,
                   TPXIntegerArray& C2B, TPXIntegerArray& B2C);
  void UpdateActiveWindows();
  double LimitZoom(double Value, bool Width, bool Height);
  void SetZoomAxis(double Value, bool XAxis);
  void WriteZoom(double Value, int32_t Axis);
  void SetViewAxis(int32_t Value, bool XAxis);
  bool ScrollCommand(uint8_t Command, int32_t Position, bool XAxis);
  void SetScrollBar(int32_t Bar, int32_t Max, bool& Shown, double& Ratio, int32_t Viewport, int32_t Position);
  // DrawBackground's settings of this view for (0, 0, W x H) of Canvas: no platform bitmap, no
  // picture rectangle.
  TPXBackgroundContext BackgroundContext(TCanvas* Canvas, int32_t W, int32_t H);
  void StoreLayerUndo(int32_t WordIndex, int32_t OperationCode) {
    FLayerList->StoreLayerUndo(WordIndex, OperationCode);
  }
  void CopyHandlersToIO();
  void CopyHandlersToProc();
  void PlayTimerFired();
  void LoadViewCursors();
  TPoint ClampToCurrentLayer(int32_t X, int32_t Y);
  bool PolygonSnapAnchor(TPoint& Anchor);

  // --- update and paint control -----------------------------------------------------------
  int32_t FUpdateLockCount = 0;
  int32_t FPaintLockCount = 0;
  bool FInsideUpdate = false;
  bool FUpdateAgainGuard = false;

  // --- zoom and scrolling -----------------------------------------------------------------
  double FZoomX = 100, FZoomY = 100;
  double FZX = 1, FIZX = 1, FZY = 1, FIZY = 1;  // ZoomX/100, 100/ZoomX and likewise for y
  int32_t FViewX = 0, FViewY = 0;
  int32_t FOffsetX = 0, FOffsetY = 0;
  int32_t FVisibleWidth = 0, FVisibleHeight = 0;
  int32_t FZoomedExtentWidth = 0, FZoomedExtentHeight = 0;
  int32_t FSrcX = 0, FSrcY = 0, FSrcWidth = 0, FSrcHeight = 0;
  int32_t FDstWidth = 0, FDstHeight = 0;
  int32_t FExtentX = 0, FExtentY = 0, FExtentWidth = 1, FExtentHeight = 1;
  uint8_t FHAlign = 1, FVAlign = 1;
  bool FUserZoomed = false;
  double FHScrollRatio = 1, FVScrollRatio = 1;
  bool FHScrollShown = false, FVScrollShown = false;
  // Coordinate tables: zoomed position to bitmap column (row) and back, and their active windows.
  TPXIntegerArray FXC2B, FYC2B, FXB2C, FYB2C;
  int32_t FXC2BStart = 0, FYC2BStart = 0, FXB2CStart = 0, FYB2CStart = 0;
  int32_t FXB2CLength = 0, FYB2CLength = 0;
  TPXIntegerArray FActiveXC2B, FActiveYC2B;
  double FTableZoomX = -1, FTableZoomY = -1;
  int32_t FTableDstWidth = -1, FTableDstHeight = -1, FTableExtentWidth = -1, FTableExtentHeight = -1;
  int32_t FSmoothTargetX = 0, FSmoothTargetY = 0;
  std::unique_ptr<TTimer> FSmoothTimer;
  bool FAutoShrink = false, FAutoStretch = false;
  int32_t FLastDisplayWidth = -1, FLastDisplayHeight = -1;

  // --- drawing ----------------------------------------------------------------------------
  void* FDrawDibHandle = nullptr;
  TResampleFilter FZoomFilter = rfNone;
  TResampleFilter FZoomFilterInUse = rfNone;
  int32_t FChessboardSize = 16;
  TBrushStyle FChessboardBrushStyle = bsSolid;
  bool FChessboardTwoColors = false;
  std::unique_ptr<TPXBitmap> FBlurredBackdrop;
  bool FBackdropStale = true;
  TPXCursorShape FZoneCursorShapeInUse = pxcsDefault;
  TPoint FZoneCursorSizeInUse{50, 50};
  TPoint FLastMousePos{-1, -1};

  // --- image and layers -------------------------------------------------------------------
  bool FHasImageLayer = true;
  TPXBitmap* FMainBitmap = nullptr;  // owned by its layer
  TBitmap* FLegacyTBitmap = nullptr;
  int32_t FLastBitmapWidth = 0, FLastBitmapHeight = 0;
  bool FImageUserChanged = false;
  bool FModified = false;
  bool FSizePictureWhenLoaded = false;  // a stored form sized the view: the picture follows in Loaded

  // --- selection ---------------------------------------------------------------------------
  std::unique_ptr<TPXViewSelection> FSelection;
  bool FNoUpdateInvalidate = false;

  // --- attached objects -------------------------------------------------------------------
  TPixoranIO* FIO = nullptr;      // owned by the view as a component
  // While a layers stream is read: the picture and I/O component the older record layout reads
  // its picture through (the staged layer's).
  TPXBitmap* FStagingPicture = nullptr;
  std::unique_ptr<TPixoranIO> FStagingIO;
  TPixoranProc* FProc = nullptr;  // owned by the view as a component
  std::unique_ptr<TPXTransitionEffects> FTransition;
  UINT_PTR FPlayTimerId = 0;

  // --- interaction ------------------------------------------------------------------------
  std::vector<std::unique_ptr<TPXUserInteraction>> FTools;
  std::unique_ptr<TPXScrollBarParams> FHScrollBarParams, FVScrollBarParams;
  std::unique_ptr<TPXMouseWheelParams> FMouseWheelParams;
  TPXSelectionBase FEventSelectionBase = pxsbClientArea;
  TControl* FTextEditor = nullptr;  // owned by the view as a component
  void FreeTextEditor();

  // --- cursors ----------------------------------------------------------------------------
  TCursor FCursor = PXDefaultViewCursor;
  TCursor FDefaultCursor = PXDefaultViewCursor;
  TCursor FSavedScreenCursor = -1;
  bool FFirstPaintCursor = true;
  bool FAutoCursors = false;
  TPXCursorShape FZoneCursor = pxcsDefault;
  TPoint FZoneCursorSize{50, 50};

  // --- published values -------------------------------------------------------------------
  TScrollStyle FScrollBars = ssBoth;
  TPXSelectionOptions FSelectionOptions;
  TPXDisplayOptions FDisplayOptions;
  TPXMouseInteract FMouseInteractGeneral;
  TPXMouseInteractLayers FMouseInteractLayers;
  TPXSelectionBase FSelectionBase = pxsbClientArea;
  TPXBackgroundStyle FBackgroundStyle = pxbsSolid;
  TColor FGradientEndColor = clBtnShadow;
  bool FDelayZoomFilter = false;
  bool FEnableAlphaChannel = true;
  bool FDrawVersion = false;
  std::unique_ptr<TPicture> FWallpaper;
  TPXWallpaperStyle FWallpaperStyle = pxwoNormal;
  bool FEnableInteractionHints = true;
  bool FPlaying = false;
  bool FPlayLoop = true;
  double FPlaySpeed = 1.0;
  TPXGridKind FDisplayGridKind = pxdgNone;
  TRulerDirs FShowRulers;
  std::unique_ptr<TPXViewRulerParams> FRulers;
  double FMeasureScaleX = 1.0, FMeasureScaleY = 1.0;

  std::unique_ptr<TPXViewerGestures> FGestures;
  TPXPixoranGestureEvent FOnPixoranGesture;
  void HandleGesture(const GESTUREINFO& Info, TMessage& Message);

  // --- navigator link -----------------------------------------------------------------------
  std::unique_ptr<TPXNavigatorLink> FNavigatorLink;

  // --- events -----------------------------------------------------------------------------
  TViewChangeEvent FOnViewChange;
  TViewChangingEvent FOnViewChanging;
  TPXFinishSmoothTaskEvent FOnFinishSmoothTask;
  TNotifyEvent FOnImageChange;
  TPXImageChangeEvent FOnImageChangeEx;
  TNotifyEvent FOnPaint;
  TNotifyEvent FOnDrawBackBuffer;
  TPXOnDrawBackground FOnDrawBackground;
  TPXOnDrawCanvas FOnDrawCanvas;
  TPXDrawLayerEvent FOnDrawLayer;
  TPXDrawLayerEvent FOnBeforeDrawLayer;
  TPXZoomEvent FOnZoomIn;
  TPXZoomEvent FOnZoomOut;
  TPXLayerNotify FOnLayerNotify;
  TPXLayerNotify FOnLayerNotifyEx;
  TPXNewLayerEvent FOnNewLayer;
  TNotifyEvent FOnLayerSelectionChange;
  TNotifyEvent FOnDShowNewFrame;
  TNotifyEvent FOnDShowEvent;
  TPXMediaFoundationNotifyEvent FOnMediaFoundationNotify;
  TPXInteractionHintEvent FOnInteractionHint;
  TPXSetCursorEvent FOnSetCursor;
  TPXUserInteractionNotify FOnUserInteraction;
  TPXProgressEvent FOnProgress;
  TNotifyEvent FOnFinishWork;
  TPXAcquireBitmapEvent FOnAcquireBitmap;
  TPXPrintPageEvent FOnPrintPage;
  TPXSaveUndoEvent FOnSaveUndo;
  TPXOnUndoRedoEvent FOnUndoRedo;
};

// The library's start-up slots of the view unit: the grid pen (pmNot, solid, width 1) is set
// up at start-up and freed at tear-down. RegisterViewUnit fills both slots and the layers-stream
// header reader and temporary-view factory of the I/O component.
void InitViewStatics();
void FreeViewStatics();
void RegisterViewUnit();

// The layers stream's header: 25 bytes (magic, version, compression, record count), then with
// version 7000 and above the extent and description, the background byte (8002 and above) and,
// when ReadThumbnail, the thumbnail presence byte and the thumbnail (loaded into Thumbnail when
// given, else skipped). False when the magic does not match or the version is not above 0, or
// when a size in it does not fit the stream.
// Adds the marks of an imaging annotation as layers of Target (a TPixoranView; else false).
bool CopyImagingAnnotToView(const TPXImagingAnnot& Annot, IPXIOView* Target);
bool ReadLayersStreamHeader(TStream* Stream, uint8_t (&Header)[25], int32_t& Width, int32_t& Height,
                            std::u16string* Description, bool& BackgroundIncluded, TPXBitmap* Thumbnail,
                            bool ReadThumbnail);
inline constexpr char PXLayersMagic[] = "DOZUROVAZERAR";
inline constexpr int32_t PXLayersStreamVersion = 8006;
