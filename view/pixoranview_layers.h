// The layer list of the image view, TPXViewLayers: the layers (layer 0 the background image
// layer) with the current one, inserting, removing and rearranging them, the selection of
// several layers, the layer boxes and grips with their hit tests, and the layers the mouse
// moves, resizes and rotates. The view owns it and forwards its layer members here.
//
// Where the members are defined:
//   pixoranview_layers.cpp      the list: current layer, insert, remove, clear, move, extent
//   pixoranview_layersel.cpp    selection of several layers and hit tests
//   pixoranview_layerbox.cpp    layer boxes and grips: where they lie, hit tests, drawing
//   pixoranview_layermouse.cpp  layers with the mouse: resize, rotate, move, select, rubber band
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "layers/pxxLayers.h"
#include "platform/forms/Controls.h"
#include "platform/gdi/Graphics.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/Types.h"

class TPixoranView;
class TStringList;

enum class TPXFastDrawing : uint8_t { pxfFast, pxfDelayed, pxfNormal };
using enum TPXFastDrawing;

enum class TPXGrip : uint8_t {
  pxNone, pxTopLeft, pxTopRight, pxBottomRight, pxBottomLeft, pxLeftSide, pxRightSide, pxTopSide, pxBottomSide,
  pxRotationCenter,
};
using enum TPXGrip;

enum class TPXLayerEvent : uint8_t {
  pxlSelected, pxlMoved, pxlResized, pxlMoving, pxlResizing, pxlRotating, pxlRotated, pxlBeginResizing,
  pxlBeginRotating, pxlBeginMoving, pxlDeselected, pxlEdited, pxlBeginCreating, pxlCreating, pxlCreated,
  pxlLeftClicked, pxlRightClicked, pxlDblClicked, pxlAction, pxlMouseOver, pxlEditedPoints, pxlAddedPoint,
  pxlMovedPoint, pxlArranged, pxlBeforeRemove, pxlRemoved, pxlEditedProps, pxlTextEditorClick, pxlTextEditorChange,
};
using enum TPXLayerEvent;

PX_EVENT_TYPE(TPXDrawLayerBoxEvent, void(TObject* Sender, TCanvas* ACanvas, int32_t LayerIndex));
PX_EVENT_TYPE(TPXDrawLayerGrip,
              void(TObject* Sender, TBitmap* ABitmap, int32_t LayerIndex, int32_t Grip, TRect Rect));
// May change each moved or resized layer's new geometry before it is applied.
using TPXLayerMoveSizeEvent = std::function<void(TObject* Sender, int32_t Layer, TPXLayerEvent Event, double& PosX,
                                                 double& PosY, double& Width, double& Height)>;

class TPXViewLayers {
 public:
  explicit TPXViewLayers(TPixoranView& View);
  ~TPXViewLayers();
  TPXViewLayers(const TPXViewLayers&) = delete;
  TPXViewLayers& operator=(const TPXViewLayers&) = delete;

  // --- the list (pixoranview_layers.cpp) ---
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  // Layer Index, unchecked.
  TPXLayer* At(int32_t Index) const { return Items[static_cast<size_t>(Index)].get(); }
  // The list's range error (EListError) for an index outside it.
  TPXLayer* GetLayers(int32_t Index) const;
  TPXLayer* CurrentLayer() const { return GetLayers(Current); }
  bool IsCurrentValid() const { return Current >= 0 && Current < Count(); }
  // The index of Layer in the list, -1 when it is not there.
  int32_t IndexOf(const TPXLayer* Layer) const;
  TStringList* LayerDefaultProps();
  void SetLayersCurrent(int32_t Index);
  bool SetLayersCurrentEx(int32_t Index, bool UserAction, bool DeselectOthers, bool DoUpdate);
  // The view's picture follows the current layer when that is an image layer.
  void SyncCurrentLayerBitmap();
  int32_t LayersInsert(int32_t Index, TPXLayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height,
                       TPXBitmap* Bitmap, bool CopyBitmap, bool SaveUndo, bool ApplyDefaults, bool SelectNew);
  int32_t LayersAppend(TPXLayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height,
                       TPXBitmap* Bitmap, bool CopyBitmap, bool SaveUndo, bool ApplyDefaults, bool SelectNew);
  void LayersInsertAt(int32_t Index, TPXLayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height);
  int32_t LayersAdd(TPXLayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height);
  void LayersRemove(int32_t Index, bool MoveBackgroundProps);
  void LayersRemoveEx(int32_t Index, bool SaveUndo, bool FireEvents, bool MoveBackgroundProps, bool Reselect);
  void LayersClear(bool ResetBackground);
  void LayersMove(int32_t Index, int32_t Target, bool SaveUndo, bool FireEvents, bool MoveBackgroundProps);
  // An undo entry of the layers captioned with word WordIndex.
  void StoreLayerUndo(int32_t WordIndex, int32_t OperationCode);
  bool IsLayerMouseEditActive() const;
  void GetLayersRect(bool SelectedOnly, bool ExcludeBackground, int32_t& X, int32_t& Y, int32_t& Width,
                     int32_t& Height);
  void SetLayerOptions(TPXLayerOptions Value);

  // --- selection of layers and hit tests (pixoranview_layersel.cpp) ---
  bool IsMultiSelectOn() const { return Options.Contains(loAllowMultiSelect); }
  void SelectLayerGroup(int32_t GroupIndex, bool Select, bool FireEvents);
  void SelectLayerMask(int32_t Index, bool Select, bool FireEvents);
  void SelectAllLayers(bool IncludeLocked);
  void DeselectAllLayers();
  void SelectLayersInRect(TRect Rect);
  void ClickSelectLayer(int32_t& Index, bool Toggle);
  int32_t CountSelectedLayers(bool IncludeBackground);
  int32_t FindLayerAt(int32_t X, int32_t Y, bool SelectableOnly);
  bool LayerHitAt(int32_t X, int32_t Y, int32_t Index, int32_t Tolerance);

  // --- boxes and grips (pixoranview_layerbox.cpp) ---
  void GetLayerGripRects(int32_t Index, TRect (&Rects)[9]);
  TPXGrip GetLayerGripAt(int32_t X, int32_t Y);
  TPXGrip FindLayerGripAt(int32_t X, int32_t Y, bool IncludePointLayers, int32_t& LayerIndex);
  double GetNearestGripDistance(int32_t Index, int32_t X, int32_t Y, TPXGrip& Grip);
  void FindLayerPointAt(int32_t X, int32_t Y, int32_t Index, int32_t& HitLayer, int32_t& PointIndex,
                        bool TestSegments, int32_t& SegmentIndex, bool TestBody);
  void DrawLayerBox(TCanvas* Canvas, int32_t Index);
  void DrawLayerGrips(TBitmap* Bitmap, int32_t Index);
  void DrawRotationCenterGrip(TBitmap* Bitmap, int32_t Index);
  void DrawLayerPointGrips(TCanvas* Canvas, int32_t Index);
  void DrawLayerBoxes(TPXBitmap* Dest);

  // --- layers with the mouse (pixoranview_layermouse.cpp) ---
  void LayerMousePress(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  bool LayerMouseDrag(TShiftState Shift, int32_t X, int32_t Y);
  void LayerMouseOver(TShiftState Shift, int32_t X, int32_t Y);
  void LayerMouseRelease(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void MoveSelectedLayers(int32_t DX, int32_t DY);
  void RotateSelectedLayers(bool Snap, double Angle);
  void ResizeLayersByGrip(int32_t X, int32_t Y, bool KeepFlag);
  // An angle snapped toward zero to Step (when positive) and brought into -360 < Angle < 360.
  static double SnapRotation(double Angle, bool Snap, int32_t Step);

  // --- the list ---
  std::vector<std::unique_ptr<TPXLayer>> Items;
  int32_t Current = 0;
  int32_t NewLayerOffset = 0;  // the cascade of automatically placed new layers
  std::unique_ptr<TStringList> DefaultProps;
  bool SelectableEnforced = true;
  TPXLayerOptions Options;
  uint8_t TextLayerRotateMode = 0;
  int32_t RotateSnapStep = 45;
  TPXFastDrawing FastDrawing = pxfDelayed;

  // --- boxes and grips ---
  std::unique_ptr<TPen> BoxPen;
  TColor LayerGripPenColor = 0;
  TColor LayerGripBrushColor = 0xBAFFFF;
  TBrushStyle LayerGripBrushStyle = bsSolid;
  int32_t LayerGripSize = 5;
  uint8_t LayerGripShape = 1;
  bool AllLayerBoxes = false;
  TPXDrawLayerBoxEvent OnDrawLayerBox;
  TPXDrawLayerGrip OnDrawLayerGrip;

  // --- the mouse: the layer being moved, rotated or resized, the rubber band ---
  int32_t MovingLayer = -1;
  int32_t RotatingLayer = -1;
  int32_t RotationCenterLayer = -1;
  TPXGrip ResizeGrip = pxNone;
  bool UndoSaved = false;
  double RotationAngle = 0;
  bool RotatingStartArm = false;
  TRect ResizeStartRect{0, 0, 0, 0};
  double ResizeAspect = 1;
  uint8_t ResizeAspectMode = 1;
  bool DragSelectingLayers = false;
  bool DragSelectKeepsLayers = false;
  bool LayerMoved = false;
  TPXLayerMoveSizeEvent OnLayerMoveSize;

 private:
  std::unique_ptr<TPXLayer> CreateLayerOfKind(TPXLayerKind Kind, int32_t Width, int32_t Height);
  void MoveLayerEntry(int32_t From, int32_t To, bool MoveBackgroundProps);

  TPixoranView& FView;
};
