// The paint and compose path of the image view, TPXViewPainter: the paint order, the back buffer
// the layers are composed into and its copy to the window, the delayed filtering, the zone cursor
// and the hint; and turning layers into picture content (converting, baking, merging,
// flattening, the composed stack drawn into a separate bitmap). The view owns it and forwards its
// painting and merging members here; it keeps the caches and buffers of the composition.
//
// Where the members are defined:
//   pixoranview_paint.cpp  Paint, the back buffer, DrawLayers with masks, the zone cursor, hints
//   pixoranview_merge.cpp  layers into picture content: conversions, baking, merging, flattening,
//                          the composed stack drawn into a separate bitmap
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/hypxdefs.h"
#include "layers/pxxLayers.h"
#include "platform/gdi/Graphics.h"
#include "platform/rtl/Types.h"

class TPixoranView;
enum class TPXCursorShape : uint8_t;

class TPXViewPainter {
 public:
  explicit TPXViewPainter(TPixoranView& View);
  ~TPXViewPainter();
  TPXViewPainter(const TPXViewPainter&) = delete;
  TPXViewPainter& operator=(const TPXViewPainter&) = delete;

  // --- painting (pixoranview_paint.cpp) ---
  void Paint();
  void PaintBackBuffer(const TRect& UpdateRect);
  void DrawLayers(TPXBitmap* Dest, const TRect* UpdateRect, bool DrawBackgroundToo, bool DrawGadgets);
  bool IsFastDrawingNow();
  void SetDelayedDrawing(bool Finished);
  void InvalidateClientRect(const TRect& Rect, bool PaintNow);
  void AccumulateUpdateRect(const TRect& Rect);
  void SetInteractionHint(const std::string& Text, int32_t X, int32_t Y, const std::string& MeasureText,
                          bool Centred);
  void ShowInteractionHint(int32_t Operation, const std::string& Text, int32_t X, int32_t Y,
                           const std::string& MeasureText, bool Centred);
  TRect DrawZoneCursor(TCanvas* Canvas, TPXCursorShape Shape, TPoint Point, int32_t Width, int32_t Height,
                       bool Cross);

  // --- layers into picture content (pixoranview_merge.cpp) ---
  void LayersConvert(int32_t Index, TPXLayerKind NewKind, double Scale, bool CropTransparent, bool FixImageRotation,
                     bool SaveUndo);
  void LayersFixSizes(int32_t Index);
  void LayersFixBorders(int32_t Index);
  void LayersFixRotations(int32_t Index);
  void RenderLayerPair(int32_t A, int32_t B, TPXBitmap* Dest);
  void MergeLayerPair(int32_t A, int32_t B, bool RemoveUpper);
  void LayersMerge(std::vector<int32_t> Indexes);
  void LayersMergeList(std::span<const int32_t> Indexes);
  static bool RenderFlatCopy(TPixoranView* SourceView, TPXBitmap* Dest, bool Quick);
  void LayersDrawTo(TPXBitmap* Dest, bool ResizeAndFill);
  void LayersMergeAll(bool UseMerge);

  // --- the back buffer and what a paint keeps ---
  std::unique_ptr<TPXBitmap> BackBuffer;
  bool BackBufferDirty = true;
  bool FullRepaint = true;
  // Set for a paint after which the back buffer outside the update region counts as stale: the
  // picture layer is rendered under the region's bands alone, not under their whole box.
  bool PaintBandsOnly = false;
  std::vector<TRect> PaintBands;  // the update region's bands while a paint draws the layers
  HWND LastPaintHandle = nullptr;
  TRect PendingUpdateRect{0, 0, 0, 0};
  TRect ZoneCursorRect{0, 0, 0, 0};
  // Delayed drawing: paints left without the zoom filter, and with the fast outline.
  int32_t FilterDelayCount = 0;
  int32_t FastDrawDelayCount = 0;
  // Layers in the back buffer were composed in the fast drawing of a held button: the release
  // composes them again.
  bool ComposedFast = false;
  // The hint drawn over the picture.
  std::string HintText, HintMeasureText;
  int32_t HintX = 0, HintY = 0;
  bool HintCentred = false;
  // How the layers are rendered when merged or flattened.
  TResampleFilter LayerResampleFilter = rfLanczos3;
  bool QuickLayerRendering = false;

 private:
  void DrawLayersBackground(TPXBitmap* Dest, const TRect* UpdateRect, bool AfterLayers, bool LayerHasAlpha,
                            TPXLayer* FirstLayer);
  // Layer's alpha limited by its mask layer Mask (the layer's mask cache, built when missing);
  // nil when either picture is empty.
  TPXBitmap* MaskAlpha(TPXLayer* Layer, TPXLayer* Mask);
  void DrawOuter(TPXBitmap* Dest, const TRect& LayerRect);
  // Layer Index of the list becomes Layer (layer 0's picture is the one the view watches).
  void ReplaceLayerEntry(int32_t Index, std::unique_ptr<TPXLayer> Layer);
  void StoreMergeUndo();
  void PlaceMergedLayer(TPXLayer* Merged, int32_t BaseIndex, TPXLayer* Base, TPXLayer* Upper);

  TPixoranView& FView;
};
