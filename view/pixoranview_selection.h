// The selection model of the image view: the polygon list TPXVectorizedSelection (what the user
// draws and the animated outline follows), the chroma-key options, and TPXViewSelection, the
// view's selection with its state and operations.
//
// Where the members are defined:
//   pixoranview_selection.cpp          the selection objects
//   pixoranview_selection_stream.cpp   the selection stream, stack and mask refresh
//   pixoranview_selection_ops.cpp      selection operations, grips and hit tests
//   pixoranview_selection_outline.cpp  the animated outline, grips drawn, fill and outer marking
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/forms/Messages.h"
#include "platform/gdi/Graphics.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Types.h"

class TPXMask;
class TPixoranView;
class TTimer;

// Stands between sub-polygons in a point list; never the first entry.
inline constexpr TPoint PolygonSeparator{1048575, 1048575};

inline bool IsPolygonSeparator(const TPoint& P) { return P.X == PolygonSeparator.X && P.Y == PolygonSeparator.Y; }

class TPXVectorizedSelection : public TObject {
 public:
  // Canvas: where the outline is drawn (the view's); PixelBitmap: a 1 x 1 24-bit bitmap whose
  // pixel PixelData addresses; nil PixelData draws nothing.
  TPXVectorizedSelection(TCanvas* Canvas, TBitmap* PixelBitmap, void* PixelData);
  ~TPXVectorizedSelection() override = default;

  // An empty list (Kind 0); the values and bounds stay.
  void Clear();
  void EnsureCapacity(int32_t N);
  // Starts a sub-polygon whose area gets Value (0 removes it): one value entry per sub-polygon,
  // a separator before it unless the list is empty or already ends in one.
  void BeginSubPolygon(int32_t Value);
  void AddPoint(int32_t X, int32_t Y);
  // Drops the last point and any separators it leaves at the end.
  void DropLastPoint();
  // Cuts the list at the last separator (included); without one the list is cleared.
  void RemoveLastSubPolygon();
  int32_t SubPolygonCount() const;
  bool IsEmpty() const { return PointCount == 0; }
  // Exactly four points whose four edges alternate between vertical and horizontal.
  bool IsRectangle() const;
  // Moves points and bounds by (DX, DY) clamped to 0..Width x 0..Height. Without Cut the shift
  // is limited so that the box stays inside; with Cut only so that it does not leave wholly.
  void Translate(int32_t DX, int32_t DY, int32_t Width, int32_t Height, bool Cut);
  // Every sub-polygon with its value into Mask, over what it holds.
  void RenderToMask(TPXMask* Mask);
  // The polygon block of the selection stream.
  void SaveToStream(TStream* Stream) const;

  const TPoint* PointData() const { return Points.data(); }

  int32_t Capacity = 0;
  std::vector<TPoint> Points;  // Points.size() is the capacity
  int32_t PointCount = 0;
  std::vector<int32_t> SubPolygonValues;
  TColor OutlineColor1 = 0;
  TColor OutlineColor2 = 0xFFFFFF;
  bool Animated = true;
  int32_t AntsPhase = 0;
  int32_t DashCounter = 0;
  TCanvas* OutlineCanvas = nullptr;  // not owned
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // bounds of the points
  bool Visible = true;
  bool Sizeable = true;
  bool ShowCenter = false;
  void* PixelData = nullptr;
  TBitmap* PixelBitmap = nullptr;  // not owned
  int32_t Kind = 0;  // 0 free polygon, 1 rectangle, 2 ellipse
};

class TPXChromaKeyOptions : public TObject {
 public:
  bool SelectKey = false;
  TColor KeyColor = 0x1FFFFFFF;  // estimate from the picture
  double Tolerance = 0.21;
  int32_t MinSaturation = 30;
};

// The selection of one image view: the polygons the user draws, the mask they are rendered into,
// the stack of stored selections, how the outline, grips and cell grid are drawn, the magic wand
// and chroma key, and the selection events. The view owns it and forwards its selection members
// here; coordinates are the view's client pixels, converted relative to its current layer unless
// the view's SelectionBase is pxsbBitmap. What the mouse keeps while it shapes a selection
// (PolygonOpen, SelGrip, ...) stays the view's.
class TPXViewSelection {
 public:
  explicit TPXViewSelection(TPixoranView& View);
  ~TPXViewSelection();
  TPXViewSelection(const TPXViewSelection&) = delete;
  TPXViewSelection& operator=(const TPXViewSelection&) = delete;

  // The 1 x 1 bitmap the outline's pixels go through, and the outline's timer (a component of
  // the view, ticking its OutlineTimerTick); each made once.
  void CreateScratchBitmap();
  void CreateOutlineTimer();
  void SetOutlineColor1(TColor Value);
  void SetOutlineColor2(TColor Value);
  // 0 makes the selection fixed-size, which cannot be resized (pxsoSizeable goes).
  void SetRatio(double Value);

  // --- shapes and operations (pixoranview_selection_ops.cpp) ---
  void ClearSelectionShapes();
  void Select(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Op);
  void SelectRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Op, bool Square, bool KeepInside);
  void AddEllipse(int32_t CX, int32_t CY, int32_t Width, int32_t Height, int32_t Count);
  void AddSelectionPoint(int32_t X, int32_t Y);
  void AddSelectionPointClient(int32_t X, int32_t Y);
  void EndPolygonSelection(bool Adding, bool DropLast);
  void Deselect();
  void ShowSelection(bool Redraw);
  // A selection set by a program ends a polygon the user is drawing: replaced, or closed into the
  // selection as it stands.
  void EndOpenPolygon();
  // What decides how the selection is marked on the window (by its mask or by its polygons,
  // with or without grips) changed: the window is painted again.
  void MarkingChanged();
  // The mask changed: a picture composed with the mask filled or its outside marked is composed
  // again.
  void MaskChanged();
  // The state of the view that decides that marking: a shape drawn, a grip dragged, the
  // selection moved, a moved rectangle not yet a mask. Equal keys mark alike.
  uint32_t MarkingKey() const;
  void HideSelection(bool Redraw);
  void SelectMagicWand(int32_t X, int32_t Y, uint8_t Op);
  void SelectChromaKey(int32_t X, int32_t Y, uint8_t Op);
  void ApplyChromaKey(uint8_t Op);
  void MoveSelection(int32_t DX, int32_t DY, bool Resize);
  void MoveSelectionBy(int32_t DX, int32_t DY, bool Cut);
  // A navigator's repaint: the outline drawn before the paint (which shades around it) and after.
  void PaintWithOutline();
  int32_t ResizeSelectionByGrip(int32_t Grip, int32_t X, int32_t Y, bool KeepRatio);
  bool BoxGripsWanted();
  int32_t HitSelectionGrip(int32_t X, int32_t Y);
  int32_t SelGripAt(int32_t X, int32_t Y, TShiftState Shift);
  int32_t HitSelectionInside(int32_t X, int32_t Y, TShiftState Shift);
  void DoSelectionChanging();
  void DoSelectionChange();
  void DoBeforeSelectionChange();

  // --- stream, stack and mask (pixoranview_selection_stream.cpp) ---
  TPoint GetSelectionPoint(int32_t Index) const;
  void RefreshSelectionMask();
  void SaveSelectionToStream(TStream* Stream);
  bool LoadSelectionFromStream(TStream* Stream, int32_t Mode);
  void PushSelection();
  bool PopSelection(bool Remove, uint8_t Mode);

  // --- drawing (pixoranview_selection_outline.cpp) ---
  void DrawOutlineSegment(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void DrawSelectionOutline(TObject* Sender, bool CheckLock);
  void DrawSelectionGrid(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void DrawSelectionFill(TBitmap* Composed);

  // --- state ---
  std::unique_ptr<TPXVectorizedSelection> Polygons;
  std::unique_ptr<TPXMask> Mask;
  std::vector<std::unique_ptr<TMemoryStream>> Stack;
  std::unique_ptr<TPXChromaKeyOptions> ChromaKey;
  bool Present = false;
  TColor OutlineColor1 = 0;
  TColor OutlineColor2 = 0xFFFFFF;
  double Ratio = -1;
  int32_t SelSizeX = 100, SelSizeY = 100;
  bool ShiftAddsSelection = true;
  bool SelectionShown = true;
  int32_t SelAddValue = 1;
  int32_t MaskDepth = 1;
  uint8_t WandMode = 0;
  int32_t WandTolerance = 15;
  int32_t WandFilterSize = 1;
  bool WandGrow = false;
  TColor SelGripPenColor = 0;
  TColor SelGripBrushColor = 0xBAFFFF;
  TBrushStyle SelGripBrushStyle = bsSolid;
  int32_t SelGripSize = 5;
  uint8_t SelGripShape = 1;
  bool SelRectSideGrips = true;
  int32_t SelGridColumns = 1, SelGridRows = 1;
  int32_t AntsTiming = -20;
  bool DelayMaskOutline = true;
  TNotifyEvent OnSelectionChanging, OnSelectionChange, OnBeforeSelectionChange;
  TTimer* AntsTimer = nullptr;  // owned by the view as a component
  std::unique_ptr<TBitmap> ScratchBitmap;
  void* ScratchPixel = nullptr;

 private:
  TPixoranView& FView;
};
