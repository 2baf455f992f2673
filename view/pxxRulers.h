// Rulers: TPXRuler, one strip with a scale (labelled major ticks, minor ticks) and a band of
// grips the user drags, drawn into its own 24-bit bitmap; and TPXViewRulerParams, which gives a
// TPixoranView a horizontal and a vertical strip, follows its zoom and scrolling, shows the
// mouse line, and lets guides be dragged, snapped, clamped and nudged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/hypxutils_text.h"
#include "platform/forms/Controls.h"
#include "platform/gdi/Graphics.h"
#include "view/pixoranview.h"

// A grip's position that hides it.
inline constexpr double PXRulerGripHidden = -10000;
// The grip kind that is never drawn nor hit.
inline constexpr uint8_t PXRulerGripKindHidden = 9;

struct TPXRulerGrip {
  double Pos = 0;  // in units; PXRulerGripHidden hides the grip
  TColor Color = clBtnFace;
  uint8_t Kind = 0;  // 0..9, see TPXRuler::GripPoints
  double MinPos = 0, MaxPos = 0;  // limits when MaxPos > MinPos
  bool UsesDefaultColor = true;
};

// A value snapped while a grip is dragged.
using TPXRulerSnap = std::function<double(double Value)>;

class TPXRuler : public TObject {
 public:
  // The strip of AOwner (its events carry AOwner as Sender), sized to the owner.
  TPXRuler(TControl* AOwner, TRulerDir ADirection);
  ~TPXRuler() override;

  TControl* Owner() const { return FOwner; }
  TBitmap* Strip() const { return FStrip.get(); }
  TFont* Font() const { return FFont.get(); }

  // Settings redrawn by their setters.
  TRulerDir Direction() const { return FDirection; }
  void SetDirection(TRulerDir Value);
  double ViewMin() const { return FViewMin; }
  void SetViewMin(double Value);
  double Scale() const { return FScale; }
  void SetScale(double Value);
  TColor TicksBandColor() const { return FTicksBandColor; }
  void SetTicksBandColor(TColor Value);
  int32_t LabelDecimals() const { return FLabelDecimals; }
  void SetLabelDecimals(int32_t Value);
  bool DrawBorder() const { return FDrawBorder; }
  void SetDrawBorder(bool Value);
  int32_t StripOffsetX() const { return FStripOffsetX; }
  int32_t StripOffsetY() const { return FStripOffsetY; }
  void SetStripOffsetX(int32_t N);
  void SetStripOffsetY(int32_t N);
  // Negative sizes become 0.
  void SetStripSize(int32_t Width, int32_t Height);
  int32_t GripCount() const { return static_cast<int32_t>(FGrips.size()); }
  void SetGripCount(int32_t N);
  double GetGripPos(int32_t Index) const;
  // Stores, applies the grip's limits, fires OnGripPosChange for user grips, redraws the grips.
  void SetGripPos(int32_t Index, double Value);
  TColor GetGripColor(int32_t Index) const;
  void SetGripColor(int32_t Index, TColor Value);
  // DefaultGripColor and the colour of every grip that still uses the default.
  void SetGripsColor(TColor Value);
  uint8_t GetGripKind(int32_t Index) const;
  void SetGripKind(int32_t Index, uint8_t Kind);
  const TPXRulerGrip& Grip(int32_t Index) const;
  void SetGripLimits(int32_t Index, double MinPos, double MaxPos);

  // Plain settings; a redraw (UnlockRedraw or any setter) shows their change.
  uint8_t Alignment = 0;  // 0: ticks band at the top (left), grips beyond; 1: mirrored
  bool Reversed = false;
  double MinorStep = 10, MajorStep = 40;
  int32_t MinLabelSpacing = 30;
  bool ShowTicks = true;
  bool ShowOutside = true;
  bool HexLabels = false;
  TColor GripsBandColor = clBtnFace;
  TColor GripFrameColor = clWindowFrame;
  TColor DefaultGripColor = clBtnFace;
  uint8_t DefaultGripKind = 0;
  int32_t GripWidth = 12;
  int32_t GripsBandSize = 15;
  double RangeMin = 0, RangeMax = 0;
  bool FitRange = false;
  double ScrollStep = 1.0;
  int32_t FirstUserGrip = 0;
  int32_t LockCount = 0;
  int32_t SelectedGrip = -1, DraggedGrip = -1;
  int32_t DownX = 0, DownY = 0, DragOffset = 0;

  TRulerGripPosChangeEvent OnGripPosChange;
  TRulerGripClickEvent OnGripClick, OnGripDblClick;
  TRulerClickEvent OnRulerClick;
  TRulerGetTextEvent OnGetText;

  void LockRedraw() { ++LockCount; }
  void UnlockRedraw(bool Full, bool Notify);
  // Full: both bands; otherwise the grips band only (and the ticks when Ticks).
  void Redraw(bool Full, bool Notify, bool Ticks = false);
  void PaintTo(TCanvas* Canvas, int32_t X, int32_t Y);

  // Length along the strip and its thickness across, in pixels.
  int32_t Length() const;
  int32_t Thickness() const;
  // The ticks band's thickness.
  int32_t TicksBandSize() const;
  // Grip I's pixel position along the strip.
  int32_t GripPixelPos(int32_t Index) const;
  // The figure's points (along, across already exchanged for a vertical strip); none for a
  // hidden grip.
  std::vector<TPoint> GripPoints(int32_t Index) const;
  // The hit box of grip I (empty for a hidden grip); the highest grip under (X, Y) or -1.
  TRect GripBox(int32_t Index) const;
  int32_t GripAt(int32_t X, int32_t Y) const;
  // A label's text (before OnGetText).
  std::string LabelText(double Value) const;
  // The label and tick step after doubling to MinLabelSpacing; 0 when no series can be drawn.
  double LabelStep() const;

  // Mouse, owner client coordinates relative to the strip's rectangle.
  void StripMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void StripMouseDrag(int32_t X, int32_t Y, const TPXRulerSnap& Snap);
  void StripMouseUp(int32_t X, int32_t Y);

 private:
  TPixoranView* View() const;
  void ApplyGripLimits(int32_t Index);
  void ApplyViewMinLimits();
  void FireGripPosChange(int32_t Index);
  void DrawGripsBand(TCanvas* C);
  void DrawTicks(TCanvas* C);
  void DrawSeries(TCanvas* C, double Step, int32_t Divisor, bool Labels);
  void DrawBorderLine(TCanvas* C);
  TRect Band(bool Ticks) const;
  TPoint Pt(int32_t Along, int32_t Across) const;

  TControl* FOwner;
  std::unique_ptr<TBitmap> FStrip;
  std::unique_ptr<TFont> FFont;
  std::vector<TPXRulerGrip> FGrips;
  TRulerDir FDirection;
  double FViewMin = 0, FScale = 1;
  TColor FTicksBandColor = clBtnFace;
  int32_t FLabelDecimals = 3;
  bool FDrawBorder = false;
  int32_t FStripOffsetX = 0, FStripOffsetY = 0;
};

class TPXViewRulerParams : public TObject {
 public:
  // EPXException "Only TPixoranView supported" for any other owner.
  explicit TPXViewRulerParams(TComponent* AOwner);
  ~TPXViewRulerParams() override;

  TPixoranView* View() const { return FView; }
  TPXRuler* HorzRuler() const { return FHorzRuler.get(); }
  TPXRuler* VertRuler() const { return FVertRuler.get(); }

  uint8_t SnapMode = 0;  // 0 free, 1 MinorStep, 2 MajorStep, 3 whole units
  bool ClampToExtent = true;
  TPXUnits Units = pxuPixels;
  TPXUnits LastUnits = pxuPixels;
  bool HorzAtBottom = false, VertAtRight = false;
  int32_t HorzThickness = 40, VertThickness = 40;
  int32_t LastMouseX = -99, LastMouseY = -99;
  TShiftState LastShift;
  bool LastResult = false;

  void LayoutRulers(bool Invalidate);
  void PaintRulers(TCanvas* Canvas);
  bool RulersMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  bool RulersMouseMove(TShiftState Shift, int32_t X, int32_t Y);
  bool RulersMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void RulersKeyDown(uint16_t Key, TShiftState Shift);

  // The margins the view keeps its picture clear of.
  int32_t LeftMargin() const;
  int32_t TopMargin() const;
  int32_t RightMargin() const;
  int32_t BottomMargin() const;
  // The strips' rectangles in the view; (0, 0, -1, -1) for a strip not shown.
  TRect HorzRect() const;
  TRect VertRect() const;

  // Value under client X (Y) and the client position of a value.
  double ValueAtX(int32_t X) const;
  double ValueAtY(int32_t Y) const;
  int32_t ClientOfX(double V) const;
  int32_t ClientOfY(double V) const;
  // The snapping (and clamping) of a dragged guide's value.
  double Snap(TRulerDir Dir, double Value, uint8_t Mode) const;

  // The view's published events, kept in both strips (the horizontal one answers reads).
  const TRulerGripPosChangeEvent& OnRulerGripPosChange() const { return FHorzRuler->OnGripPosChange; }
  void SetOnRulerGripPosChange(const TRulerGripPosChangeEvent& Value);
  const TRulerGripClickEvent& OnRulerGripClick() const { return FHorzRuler->OnGripClick; }
  void SetOnRulerGripClick(const TRulerGripClickEvent& Value);
  const TRulerGripClickEvent& OnRulerGripDblClick() const { return FHorzRuler->OnGripDblClick; }
  void SetOnRulerGripDblClick(const TRulerGripClickEvent& Value);
  const TRulerClickEvent& OnRulerClick() const { return FHorzRuler->OnRulerClick; }
  void SetOnRulerClick(const TRulerClickEvent& Value);
  const TRulerGetTextEvent& OnRulerGetText() const { return FHorzRuler->OnGetText; }
  void SetOnRulerGetText(const TRulerGetTextEvent& Value);

 private:
  bool Shown(TRulerDir Dir) const;
  void SetupStrip(TPXRuler* R);
  double UpperLimit(TRulerDir Dir) const;

  TPixoranView* FView;
  std::unique_ptr<TPXRuler> FHorzRuler, FVertRuler;
};
