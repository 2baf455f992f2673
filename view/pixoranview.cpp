// TPixoranView: construction and destruction, the published properties, the image lifecycle,
// the locks, the cursors, the stored-form readers and the unit's start-up.
#include "view/pixoranview.h"
#include "view/tools/pixoranview_brush.h"
#include "view/tools/pixoranview_buttons.h"
#include "view/tools/pixoranview_clone.h"
#include "view/tools/pixoranview_crop.h"
#include "view/tools/pixoranview_fillrotate.h"
#include "view/tools/pixoranview_layercreate.h"
#include "view/tools/pixoranview_layerpoints.h"
#include "view/pxxRulers.h"

#include <algorithm>
#include <cstring>

#include "core/hypxutils.h"
#include "core/hypxutils_draw.h"
#include "core/hypxutils_startup.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_mask.h"
#include "io/pixoranio_sniff.h"
#include "io/pxioparams.h"
#include "layers/pxxLayers_props.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/FormLoader.h"
#include "platform/forms/Forms.h"

namespace {

// Each type info here is a function-local static: it is built on the first call, so the property
// table can ask for it whatever the order of static initialisation, and the returned pointer stays
// valid while the program runs. The names are given by position, so their order has to follow the
// enum's values; a value added in the middle of an enum needs its name at the same place.
PTypeInfo TypeInfo_TPXBackgroundStyle() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TPXBackgroundStyle", {"pxbsSolid", "pxbsHorizontal", "pxbsVertical", "pxbsFDiagonal", "pxbsBDiagonal",
                             "pxbsCross", "pxbsDiagCross", "pxbsChessboard", "pxbsDiagonals", "pxbsCropped",
                             "pxbsCropShadow", "pxbsGradient", "pxbsSoftShadow", "pxbsPhotoLike", "pxbsBlurredImage"});
  return &info;
}
PTypeInfo TypeInfo_TPXWallpaperStyle() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TPXWallpaperStyle", {"pxwoNormal", "pxwoStretch", "pxwoTile"});
  return &info;
}
PTypeInfo TypeInfo_TPXFastDrawing() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TPXFastDrawing", {"pxfFast", "pxfDelayed", "pxfNormal"});
  return &info;
}
PTypeInfo TypeInfo_TPXCursorShape() {
  static const TTypeInfo info =
      TTypeInfo::Enumeration("TPXCursorShape", {"pxcsDefault", "pxcsCircle", "pxcsRectangle", "pxcsRoundRect"});
  return &info;
}
PTypeInfo TypeInfo_TPXGridKind() {
  static const TTypeInfo info =
      TTypeInfo::Enumeration("TPXGridKind", {"pxdgNone", "pxdgPixelGrid", "pxdgGuideLines", "pxdgRulerGuides"});
  return &info;
}
PTypeInfo TypeInfo_TPXSelectionBase() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TPXSelectionBase", {"pxsbClientArea", "pxsbBitmap"});
  return &info;
}
// Published through the table's Enum call but described as an integer from 0 to 255, so the
// filters have no value names here.
PTypeInfo TypeInfo_TResampleFilterView() {
  static const TTypeInfo info = TTypeInfo::Ordinal(tkInteger, "TResampleFilter", 0, 255);
  return &info;
}
PTypeInfo TypeInfo_TPXSelectionOption() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TPXSelectionOption",
      {"pxsoAnimated", "pxsoSizeable", "pxsoMoveable", "pxsoFilled", "pxsoCutBorders", "pxsoMarkOuter",
       "pxsoCanScroll", "pxsoSelectTranspLayers", "pxsoRightButtonSelectLayers",
       "pxsoRightButtonTerminatePolySelect", "pxsoDisableOneClickDeselect", "pxsoDisableNewSelection",
       "pxsoShowCenter", "pxsoAutoTerminatePolySelect", "pxsoAllowMoveByKeyboard", "pxsoCircleSizeable",
       "pxsoPolygonSizeable"});
  return &info;
}
// A set's type info refers to that of its elements; calling the element's function here makes sure
// that one is built first.
PTypeInfo TypeInfo_TPXSelectionOptions() {
  static const TTypeInfo info = TTypeInfo::Set("TPXSelectionOptions", TypeInfo_TPXSelectionOption());
  return &info;
}
PTypeInfo TypeInfo_TPXLayerOption() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TPXLayerOption",
      {"loAllowMultiSelect", "loAutoSelectMask", "loAutoUndoChangesByUser", "loAutoUndoChangesByCode",
       "loAutoPromptForImage", "loAutoFixBorders", "loAutoFixRotation", "loDynamicCanvas", "loKeyboardShortcuts",
       "loDisableTextEditOnDblClick", "loPreventOutOfBounds", "loPropsOnDblClick", "loResizeOnRotate",
       "loDragSelection", "loProtectBackground", "loSwapBackgroundProps", "loAutoTextEditing", "loStampMode",
       "loShowRichTextToolbar", "loAllowReturnsInRichText"});
  return &info;
}
PTypeInfo TypeInfo_TPXLayerOptions() {
  static const TTypeInfo info = TTypeInfo::Set("TPXLayerOptions", TypeInfo_TPXLayerOption());
  return &info;
}
PTypeInfo TypeInfo_TPXDisplayOption() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TPXDisplayOption", {"pxdoDisableAutoFitWhenZoom", "pxdoMaintainAROnZoomSelect", "pxdoPaintWhenOffScreen"});
  return &info;
}
PTypeInfo TypeInfo_TPXDisplayOptions() {
  static const TTypeInfo info = TTypeInfo::Set("TPXDisplayOptions", TypeInfo_TPXDisplayOption());
  return &info;
}

PTypeInfo TypeInfo_TPXMouseInteractItems() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TPXMouseInteractItems",
      {"miZoom", "miScroll", "miMovingScroll", "miSelect", "miSelectPolygon", "miSelectCircle", "miSelectZoom",
       "miSelectMagicWand", "miSelectLasso", "miSelectChromaKey", "miCropTool", "miBrushTool", "miCloneTool",
       "miRotateTool", "miColorFill", "miAlphaFill", "miMeasureLength", "miMeasureRect", "miMeasureEllipse",
       "miMeasureAngle", "miColorPicker"});
  return &info;
}
PTypeInfo TypeInfo_TPXMouseInteract() {
  static const TTypeInfo info = TTypeInfo::Set("TPXMouseInteract", TypeInfo_TPXMouseInteractItems());
  return &info;
}
PTypeInfo TypeInfo_TRulerDir() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TRulerDir", {"rdHorizontal", "rdVertical"});
  return &info;
}
PTypeInfo TypeInfo_TRulerDirs() {
  static const TTypeInfo info = TTypeInfo::Set("TRulerDirs", TypeInfo_TRulerDir());
  return &info;
}
PTypeInfo TypeInfo_TPXMouseInteractLayerItems() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TPXMouseInteractLayerItems",
      {"mlMoveLayers", "mlResizeLayers", "mlRotateLayers", "mlCreateImageLayers", "mlCreateShapeLayers",
       "mlCreateLineLayers", "mlCreatePolylineLayers", "mlCreateAngleLayers", "mlCreateTextLayers",
       "mlClickCreateLineLayers", "mlClickCreatePolylineLayers", "mlDrawCreatePolylineLayers",
       "mlClickCreateAngleLayers", "mlEditLayerPoints"});
  return &info;
}
PTypeInfo TypeInfo_TPXMouseInteractLayers() {
  static const TTypeInfo info = TTypeInfo::Set("TPXMouseInteractLayers", TypeInfo_TPXMouseInteractLayerItems());
  return &info;
}

// The 37 cursor resources, from 1778 on.
constexpr const char* kCursorResources[PXViewCursorCount] = {
    "ZOOMMENO", "ZOOMPIU", "CROCE", "GOMMA", "MANO", "PENNA", "CROCE1", "CROCE3", "MOVE2", "MOVEY",
    "MOVE1", "MOVEX", "MOVE", "CROCE3+", "CROCE3-", "CROCE2", "CROCE2+", "CROCE2-", "CROCE2-", "1795",
    "1796", "1797", "1798", "1799", "1800", "1801", "1802", "1803", "1803", "1805",
    "1806", "1807", "1808", "ROT1", "ROT2", "ROT3", "ROT4"};

}  // namespace

// Each entry ties a property name to a getter and a setter, so a value loaded from a form passes
// through the same setter as one set by code and has the same side effects. A Default only
// describes the value; the constructor has to set the same one, or the two disagree about an
// untouched view. Renaming an entry breaks the forms that hold the old name.
PX_CLASS_INFO(TPixoranView, TPXView, [](TPropertyBuilder<TPixoranView>& b) {
  b.Int("Background", &TPixoranView::Background, &TPixoranView::SetBackground, TypeInfo_TColor()).Default(clBtnFace);
  b.Bool("LegacyBitmap", &TPixoranView::LegacyBitmap, &TPixoranView::SetLegacyBitmap).Default(false);
  b.Enum("ZoomFilter", TypeInfo_TResampleFilterView(), &TPixoranView::ZoomFilter, &TPixoranView::SetZoomFilter)
      .Default(rfNone);
  b.Enum("ScrollBars", TypeInfo_TScrollStyle(), &TPixoranView::ScrollBars, &TPixoranView::SetScrollBars)
      .Default(ssBoth);
  // The default is the same 49223 that the constructor puts into FSelectionOptions; change both
  // together.
  b.Set("SelectionOptions", TypeInfo_TPXSelectionOptions(), &TPixoranView::SelectionOptions,
        &TPixoranView::SetSelectionOptions)
      .Default(uint64_t{49223});
  // Likewise 831797 is the constructor's value for the layer list's options.
  b.Set("LayerOptions", TypeInfo_TPXLayerOptions(), &TPixoranView::LayerOptions, &TPixoranView::SetLayerOptions)
      .Default(uint64_t{831797});
  // This default is computed from the named option instead of being written as a number; the
  // constructor sets the same single option.
  b.Set("DisplayOptions", TypeInfo_TPXDisplayOptions(), &TPixoranView::DisplayOptions,
        &TPixoranView::SetDisplayOptions)
      .Default(TPXDisplayOptions{pxdoMaintainAROnZoomSelect}.Bits());
  b.Bool("Center", &TPixoranView::Center, &TPixoranView::SetCenter).Default(true);
  b.Set("MouseInteractGeneral", TypeInfo_TPXMouseInteract(), &TPixoranView::MouseInteractGeneral,
        &TPixoranView::SetMouseInteractGeneral)
      .Default(uint64_t{0});
  b.Set("MouseInteractLayers", TypeInfo_TPXMouseInteractLayers(), &TPixoranView::MouseInteractLayers,
        &TPixoranView::SetMouseInteractLayers)
      .Default(uint64_t{0});
  b.Enum("SelectionBase", TypeInfo_TPXSelectionBase(), &TPixoranView::SelectionBase, &TPixoranView::SetSelectionBase)
      .Default(pxsbClientArea);
  b.Enum("BackgroundStyle", TypeInfo_TPXBackgroundStyle(), &TPixoranView::BackgroundStyle,
         &TPixoranView::SetBackgroundStyle)
      .Default(pxbsSolid);
  b.Int("GradientEndColor", &TPixoranView::GradientEndColor, &TPixoranView::SetGradientEndColor, TypeInfo_TColor())
      .Default(clBtnShadow);
  b.Bool("DelayZoomFilter", &TPixoranView::DelayZoomFilter, &TPixoranView::SetDelayZoomFilter).Default(false);
  b.Bool("EnableAlphaChannel", &TPixoranView::EnableAlphaChannel, &TPixoranView::SetEnableAlphaChannel).Default(true);
  b.Bool("AutoStretch", &TPixoranView::AutoStretch, &TPixoranView::SetAutoStretch).Default(false);
  b.Bool("AutoShrink", &TPixoranView::AutoShrink, &TPixoranView::SetAutoShrink).Default(false);
  b.Bool("DrawVersion", &TPixoranView::DrawVersion, &TPixoranView::SetDrawVersion).Default(false);
  b.Enum("LayersFastDrawing", TypeInfo_TPXFastDrawing(), &TPixoranView::LayersFastDrawing,
         &TPixoranView::SetLayersFastDrawing)
      .Default(pxfDelayed);
  // Published like the others but kept out of the saved form.
  b.Str("PixoranVersion", &TPixoranView::PixoranVersion, &TPixoranView::SetPixoranVersion).Stored(false);
  b.Enum("WallpaperStyle", TypeInfo_TPXWallpaperStyle(), &TPixoranView::WallpaperStyle,
         &TPixoranView::SetWallpaperStyle)
      .Default(pxwoNormal);
  b.Bool("EnableInteractionHints", &TPixoranView::EnableInteractionHints, &TPixoranView::SetEnableInteractionHints)
      .Default(true);
  b.Bool("Playing", &TPixoranView::Playing, &TPixoranView::SetPlaying).Default(false);
  b.Bool("PlayLoop", &TPixoranView::PlayLoop, &TPixoranView::SetPlayLoop).Default(true);
  b.Float("PlaySpeed", &TPixoranView::PlaySpeed, &TPixoranView::SetPlaySpeed);
  b.Int("Cursor", &TPixoranView::Cursor, &TPixoranView::SetCursor, TypeInfo_TCursor()).Default(PXDefaultViewCursor);
  b.Enum("DisplayGridKind", TypeInfo_TPXGridKind(), &TPixoranView::DisplayGridKind, &TPixoranView::SetDisplayGridKind)
      .Default(pxdgNone);
  // No default is given: the constructor's value depends on whether the view has an owner.
  b.Bool("AutoCursors", &TPixoranView::AutoCursors, &TPixoranView::SetAutoCursors);
  b.Enum("ZoneCursor", TypeInfo_TPXCursorShape(), &TPixoranView::ZoneCursor, &TPixoranView::SetZoneCursor)
      .Default(pxcsDefault);
  b.Int("ZoneCursorSize", &TPixoranView::ZoneCursorSize, &TPixoranView::SetZoneCursorSize).Default(50);
  // The setter copies the given parameters into the view's own object, so the caller's object is
  // not taken over.
  b.Object<TPXMouseWheelParams>("MouseWheelParams", &TPixoranView::MouseWheelParams, &TPixoranView::SetMouseWheelParams);
  b.Event("OnViewChange", &TPixoranView::OnViewChange, &TPixoranView::SetOnViewChange);
  b.Event("OnPixoranGesture", &TPixoranView::OnPixoranGesture, &TPixoranView::SetOnPixoranGesture);
  b.Event("OnViewChanging", &TPixoranView::OnViewChanging, &TPixoranView::SetOnViewChanging);
  b.Event("OnFinishSmoothTask", &TPixoranView::OnFinishSmoothTask, &TPixoranView::SetOnFinishSmoothTask);
  b.Event("OnImageChange", &TPixoranView::OnImageChange, &TPixoranView::SetOnImageChange);
  b.Event("OnImageChangeEx", &TPixoranView::OnImageChangeEx, &TPixoranView::SetOnImageChangeEx);
  b.Event("OnPaint", &TPixoranView::OnPaint, &TPixoranView::SetOnPaint);
  b.Event("OnDrawBackBuffer", &TPixoranView::OnDrawBackBuffer, &TPixoranView::SetOnDrawBackBuffer);
  b.Event("OnDrawBackground", &TPixoranView::OnDrawBackground, &TPixoranView::SetOnDrawBackground);
  b.Event("OnDrawCanvas", &TPixoranView::OnDrawCanvas, &TPixoranView::SetOnDrawCanvas);
  b.Event("OnDrawLayer", &TPixoranView::OnDrawLayer, &TPixoranView::SetOnDrawLayer);
  b.Event("OnBeforeDrawLayer", &TPixoranView::OnBeforeDrawLayer, &TPixoranView::SetOnBeforeDrawLayer);
  b.Event("OnZoomIn", &TPixoranView::OnZoomIn, &TPixoranView::SetOnZoomIn);
  b.Event("OnZoomOut", &TPixoranView::OnZoomOut, &TPixoranView::SetOnZoomOut);
  b.Event("OnProgress", &TPixoranView::GetOnProgress, &TPixoranView::SetOnProgress);
  b.Event("OnFinishWork", &TPixoranView::GetOnFinishWork, &TPixoranView::SetOnFinishWork);
  b.Event("OnAcquireBitmap", &TPixoranView::GetOnAcquireBitmap, &TPixoranView::SetOnAcquireBitmap);
  b.Event("OnPrintPage", &TPixoranView::GetOnPrintPage, &TPixoranView::SetOnPrintPage);
  b.Event("OnSaveUndo", &TPixoranView::GetOnSaveUndo, &TPixoranView::SetOnSaveUndo);
  b.Event("OnUndoRedo", &TPixoranView::GetOnUndoRedo, &TPixoranView::SetOnUndoRedo);
  b.Event("OnLayerNotify", &TPixoranView::OnLayerNotify, &TPixoranView::SetOnLayerNotify);
  b.Event("OnLayerNotifyEx", &TPixoranView::OnLayerNotifyEx, &TPixoranView::SetOnLayerNotifyEx);
  b.Event("OnNewLayer", &TPixoranView::OnNewLayer, &TPixoranView::SetOnNewLayer);
  b.Event("OnLayerSelectionChange", &TPixoranView::OnLayerSelectionChange, &TPixoranView::SetOnLayerSelectionChange);
  b.Event("OnDShowNewFrame", &TPixoranView::OnDShowNewFrame, &TPixoranView::SetOnDShowNewFrame);
  b.Event("OnDShowEvent", &TPixoranView::OnDShowEvent, &TPixoranView::SetOnDShowEvent);
  b.Event("OnMediaFoundationNotify", &TPixoranView::OnMediaFoundationNotify, &TPixoranView::SetOnMediaFoundationNotify);
  b.Event("OnInteractionHint", &TPixoranView::OnInteractionHint, &TPixoranView::SetOnInteractionHint);
  b.Event("OnSetCursor", &TPixoranView::OnSetCursor, &TPixoranView::SetOnSetCursor);
  b.Event("OnUserInteraction", &TPixoranView::OnUserInteraction, &TPixoranView::SetOnUserInteraction);
  b.Event("OnMouseWheel", &TPixoranView::OnMouseWheel, &TPixoranView::SetOnMouseWheel);
  b.Event("OnMouseWheelDown", &TPixoranView::OnMouseWheelDown, &TPixoranView::SetOnMouseWheelDown);
  b.Event("OnMouseWheelUp", &TPixoranView::OnMouseWheelUp, &TPixoranView::SetOnMouseWheelUp);
  b.Set("ShowRulers", TypeInfo_TRulerDirs(), &TPixoranView::ShowRulers, &TPixoranView::SetShowRulers)
      .Default(uint64_t{0});
  b.Event("OnRulerGripPosChange", &TPixoranView::OnRulerGripPosChange, &TPixoranView::SetOnRulerGripPosChange);
  b.Event("OnRulerGripClick", &TPixoranView::OnRulerGripClick, &TPixoranView::SetOnRulerGripClick);
  b.Event("OnRulerGripDblClick", &TPixoranView::OnRulerGripDblClick, &TPixoranView::SetOnRulerGripDblClick);
  b.Event("OnRulerClick", &TPixoranView::OnRulerClick, &TPixoranView::SetOnRulerClick);
  b.Event("OnRulerGetText", &TPixoranView::OnRulerGetText, &TPixoranView::SetOnRulerGetText);
  // These two names have a reader and no writer: they are understood when a form holds them and
  // are not saved again.
  b.DefineProperty("AutoFit", &TPixoranView::ReadAutoFit);
  b.DefineProperty("MouseInteract", &TPixoranView::ReadMouseInteract);
})

const char* ViewCursorResourceName(int32_t I) {
  // The index counts from 0 within the table, not from the first cursor number; an index outside
  // it gives an empty string, not null.
  return I >= 0 && I < PXViewCursorCount ? kCursorResources[I] : "";
}

// ---------------------------------------------------------------------------------------------
// Construction and destruction

TPixoranView::TPixoranView(TComponent* AOwner)
    : TPXView(AOwner),
      FSelection(std::make_unique<TPXViewSelection>(*this)),
      FNavigatorLink(std::make_unique<TPXNavigatorLink>(*this)) {
  // Nothing the construction does may run an Update.
  LockUpdate();
  FDisplayOptions = TPXDisplayOptions{pxdoMaintainAROnZoomSelect};
  // The tools in the order the view asks them.
  FTools.push_back(std::make_unique<TPXCropToolInteraction>(this));
  FTools.push_back(std::make_unique<TPXLayerCreateInteraction>(this));
  FTools.push_back(std::make_unique<TPXLayerPointsInteraction>(this));
  FTools.push_back(std::make_unique<TPXBrushToolInteraction>(this));
  FTools.push_back(std::make_unique<TPXCloneToolInteraction>(this));
  FTools.push_back(std::make_unique<TPXRotateToolInteraction>(this));
  FTools.push_back(std::make_unique<TPXFillToolInteraction>(this));
  FTools.push_back(std::make_unique<TPXButtonInteraction>(this));

  // The view starts with a picture of 1 x 1 pixel, so that the layer, the mask and the extents
  // below have something to refer to. IsEmpty reports a picture of this size as empty.
  auto bitmap = std::make_unique<TPXBitmap>();
  bitmap->SetOwnerView(this);
  bitmap->SetLocation(pxFile);
  bitmap->Allocate(1, 1, px24RGB);
  // FMainBitmap only borrows the picture; the layer made below becomes its owner. The pointer has
  // to be taken before the move, since the local one is null afterwards.
  FMainBitmap = bitmap.get();
  FExtentX = FExtentY = 0;
  FExtentWidth = FExtentHeight = 1;
  auto layer0 = std::make_unique<TPXImageLayer>(this, std::move(bitmap));
  layer0->SetUpdating(true);
  layer0->SetVisibleBox(false);
  layer0->SetLocked(true);
  layer0->SetUpdating(false);
  // Layer 0 is the background picture. AssignFrom writes into it without making it, and
  // SetLegacyBitmap selects it by this index.
  FLayerList->Items.push_back(std::move(layer0));
  FLayerList->Current = 0;

  // Written straight to the field: the setter would also want to pass the options on to the
  // selection polygons, which are not made yet.
  FSelectionOptions = TPXSelectionOptions::FromBits(49223);
  FLayerList->Options = TPXLayerOptions::FromBits(831797);
  // A view without an owner gets no automatic cursors and does not load the cursor resources
  // either.
  FAutoCursors = AOwner != nullptr;
  FZoneCursorSize = TPoint(50, 50);
  FZoneCursorSizeInUse = FZoneCursorSize;
  // The handle is opened once for the view's lifetime and closed in the destructor.
  FDrawDibHandle = VfwDrawDibOpen();
  if (AOwner) LoadViewCursors();

  FCursor = FDefaultCursor = PXDefaultViewCursor;
  // The qualified call sets the inherited control's cursor directly and bypasses the view's own
  // SetCursor.
  TControl::SetCursor(PXDefaultViewCursor);
  SetScrollBars(ssBoth);
  SetHeight(105);
  SetWidth(105);

  // In the form designer the polygons get no canvas and no scratch bitmap, and their animation and
  // sizing are off. The outline timer and the back buffer are not made here either, so code that
  // also runs in the designer cannot count on them.
  const bool designing = ComponentState().Contains(csDesigning);
  if (designing) {
    FSelection->Polygons = std::make_unique<TPXVectorizedSelection>(nullptr, nullptr, nullptr);
    FSelection->Polygons->Animated = false;
    FSelection->Polygons->Sizeable = false;
  } else {
    // The scratch bitmap and the outline timer are made only for a view with an owner or a parent
    // window. The timer has to be created before it is enabled, and the scratch bitmap before the
    // polygons below are handed its pointer; without one they get null.
    if (AOwner || HasParentWindow()) {
      FSelection->CreateScratchBitmap();
      FSelection->CreateOutlineTimer();
      FSelection->AntsTimer->SetEnabled(true);
    }
    FSelection->Polygons =
        std::make_unique<TPXVectorizedSelection>(Canvas(), FSelection->ScratchBitmap.get(), FSelection->ScratchPixel);
    // Gives the painter a small back buffer to begin with, so that the pointer is not null when
    // the unlocking further down runs an Update.
    Painter().BackBuffer = TPXBitmap::CreateAllocated(10, 10, px24RGB);
    Painter().BackBuffer->SetLocation(pxTBitmap);
    FSelection->Polygons->Visible = false;
  }

  FSelection->ChromaKey = std::make_unique<TPXChromaKeyOptions>();
  FGestures = std::make_unique<TPXViewerGestures>();
  FVScrollBarParams = std::make_unique<TPXScrollBarParams>();
  FHScrollBarParams = std::make_unique<TPXScrollBarParams>();
  FMouseWheelParams = std::make_unique<TPXMouseWheelParams>(pxmwZoom);
  FSelection->Mask = std::make_unique<TPXMask>();
  // The mask takes its size from the main bitmap, 1 x 1 at this point, so the picture has to exist
  // before it.
  FSelection->Mask->AllocateBits(FMainBitmap->Width(), FMainBitmap->Height(), 1);
  SetSelOutlineColor1(0);
  SetSelOutlineColor2(0xFFFFFF);

  // No width or height can be -1, so these values cannot be mistaken for the sizes of a real
  // picture.
  FTableZoomX = FTableZoomY = -1;
  FTableDstWidth = FTableDstHeight = FTableExtentWidth = FTableExtentHeight = -1;
  FGradientEndColor = clBtnShadow;
  // Gives back the lock taken at the top. When the count returns to 0 this runs a single Update in
  // place of one for each setter above.
  UnlockUpdate();

  FWallpaper = std::make_unique<TPicture>();
  FLayerList->BoxPen = std::make_unique<TPen>();
  FLayerList->BoxPen->SetStyle(psDot);
  // This mode inverts the pixels under the pen, so the box needs no colour of its own, and drawing
  // the same line twice restores what was there.
  FLayerList->BoxPen->SetMode(pmNot);
  FLayerList->BoxPen->SetWidth(1);
  // Setting up the picture may have marked it as modified; a new view has no changes to report.
  FMainBitmap->SetModified(false);
  FRulers = std::make_unique<TPXViewRulerParams>(this);
}

// The order of the steps matters. Whatever points into the view goes first: the text editor, the
// tools, the rulers, the timers and the navigator link. Then come the two components, then the
// back buffer and the selection's helpers, and only after them the layers, which own the pictures.
// When adding a member, free it before the things it uses.
TPixoranView::~TPixoranView() {
  FreeTextEditor();
  FreeLayerScratchBitmap();
  // The tools were built with a pointer to the view, so they go while its layers and selection
  // still exist.
  FTools.clear();
  FRulers.reset();
  FSmoothTimer.reset();
  FTransition.reset();
  // A linked navigator goes back to a picture of its own before the layers go; a navigator
  // leaves its master's link (its layer does not own the master's picture).
  SetNavigator(nullptr, 0);
  FNavigatorLink->LeaveMaster();
  // The attached components go before the layers: they hold the view's picture.
  // An owned component may have forgotten the view already (its owner's removal notice reaches
  // it): its registration goes here.
  RemoveBitmapChangeEventsOf(FIO);
  RemoveBitmapChangeEventsOf(FProc);
  // The field is cleared first, so that nothing called meanwhile finds a component that is going
  // away. RemoveComponent then takes it off the view's list, so that the base destructor does not
  // meet it again, and the unique_ptr does the deleting.
  if (FIO) {
    TPixoranIO* io = FIO;
    FIO = nullptr;
    RemoveComponent(io);
    std::unique_ptr<TPixoranIO>(io).reset();
  }
  // The processing component is taken down by the same three steps, and so is the timer below.
  if (FProc) {
    TPixoranProc* proc = FProc;
    FProc = nullptr;
    RemoveComponent(proc);
    std::unique_ptr<TPixoranProc>(proc).reset();
  }
  Painter().BackBuffer.reset();
  // The timer may be null: the constructor does not make one for every view, and Notification
  // clears the field when the timer is removed from outside.
  if (FSelection->AntsTimer) {
    TTimer* timer = FSelection->AntsTimer;
    FSelection->AntsTimer = nullptr;
    RemoveComponent(timer);
    std::unique_ptr<TTimer>(timer).reset();
  }
  // The polygons were given a raw pointer to the scratch bitmap, so they have to go before it is
  // freed further down.
  FSelection->Polygons.reset();
  VfwDrawDibClose(FDrawDibHandle);
  FVScrollBarParams.reset();
  FHScrollBarParams.reset();
  FMouseWheelParams.reset();
  FSelection->Mask.reset();
  FLayerList->Items.clear();
  // The picture went with the layer that owned it. The borrowed pointers are cleared at once, so
  // that the remaining steps and the base destructor cannot reach freed memory through them.
  FMainBitmap = nullptr;
  FLegacyTBitmap = nullptr;
  FHasImageLayer = false;
  FSelection->Stack.clear();
  FXC2B.clear(), FYC2B.clear(), FXB2C.clear(), FYB2C.clear();
  FLayerList->BoxPen.reset();
  FWallpaper.reset();
  FSelection->ScratchBitmap.reset();
  FSelection->ChromaKey.reset();
  FBlurredBackdrop.reset();
  FLayerList->DefaultProps.reset();
  // TPXView's destructor tells every attached component (code 1).
}

// Puts the cursors into the screen's table, each at PXFirstViewCursor plus its index in
// kCursorResources. The table is shared by the whole application, so each view with an owner sets
// the same entries again.
void TPixoranView::LoadViewCursors() {
  TScreen* screen = Screen();
  if (!screen) return;
  // A cursor that cannot be loaded is skipped, and its entry in the screen's table stays as it
  // was.
  for (int32_t i = 0; i < PXViewCursorCount; ++i)
    if (HCURSOR cursor = LoadCursor(0, kCursorResources[i])) screen->SetCursors(PXFirstViewCursor + i, cursor);
}

// ---------------------------------------------------------------------------------------------
// Image lifecycle

void TPixoranView::Clear() {
  // The background may be a system colour such as clBtnFace, so it is turned into a real RGB value
  // before the fill. Without an image layer nothing is filled, but the alpha channel's removal,
  // the update and the change notice still follow.
  if (FHasImageLayer && FMainBitmap) FMainBitmap->Fill(static_cast<double>(ColorToRGB(Background())));
  RemoveAlphaChannel(false);
  Update();
  ImageChange(2);
  // A cleared picture is blank again: nothing of the user's is left on it.
  if (FHasImageLayer) FImageUserChanged = false;
}

// Takes the picture back to 1 x 1. Playback and a running transition are stopped first, so that
// neither goes on with a picture that is being shrunk; Clear then fills the pixel that is left.
// The flag is reset once more at the end because Clear leaves it alone when there is no image
// layer.
void TPixoranView::Blank() {
  StopPlayTimer();
  if (FTransition) FTransition->Stop();
  if (FHasImageLayer && FMainBitmap) {
    FMainBitmap->SetWidth(1);
    FMainBitmap->SetHeight(1);
  }
  Clear();
  FImageUserChanged = false;
}

// Both sides have to be under 2 pixels: 1 x 1 is empty, 1 x 50 is not. Without an image layer the
// view counts as empty too.
bool TPixoranView::IsEmpty() {
  return !FHasImageLayer || !FMainBitmap || (FMainBitmap->Width() < 2 && FMainBitmap->Height() < 2);
}

// Decides step by step. No picture is blank; one the user changed, with layer 0 current, is not.
// One that is a single pixel wide or high is, so 1 x 50 is blank here although IsEmpty says
// otherwise. One whose size differs from the control's is not. What remains is judged by its
// top-left pixel alone, compared with the background colour.
bool TPixoranView::IsBlankImage() {
  if (!FHasImageLayer || !FMainBitmap) return true;
  if (FImageUserChanged && FLayerList->Current == 0) return false;
  if (FMainBitmap->Width() <= 1 || FMainBitmap->Height() <= 1) return true;
  if (FMainBitmap->Width() != Width() || FMainBitmap->Height() != Height()) return false;
  const TRGB p = FMainBitmap->GetPixelRGB(0, 0), bg = TColorToRGB(Background());
  return p.r == bg.r && p.g == bg.g && p.b == bg.b;
}

// The source's type decides: null clears the view, another view is copied layer by layer, and a
// platform bitmap, an image control, a library bitmap or another graphic replaces the main
// picture. Assigning a view to itself does nothing. Other types raise an EPXException before the
// picture is touched.
void TPixoranView::AssignFrom(TObject* Source) {
  if (!Source) {
    Clear();
    return;
  }
  if (auto* view = dynamic_cast<TPixoranView*>(Source)) {
    if (view == this) return;
    // The navigator link is undone before the layers are replaced, and the lock then holds back
    // the updates until all layers are in place.
    SetNavigator(nullptr, 0);
    LockUpdate();
    try {
      TPXView::SetBackground(view->Background());
      GetIO()->Params()->Assign(view->GetIO()->Params());
      LayersClear(true);
      // Layer 0 is reused and each further layer is appended with the source's kind, so the order
      // stays the same. With three layers in the source, index 0 goes into the existing layer and
      // 1 and 2 into new ones. This relies on LayersClear leaving layer 0 in place.
      for (int32_t i = 0; i < view->GetLayersCount(); ++i) {
        TPXLayer* source = view->GetLayers(i);
        TPXLayer* dest = i == 0 ? GetLayers(0)
                                : GetLayers(LayersAppend(source->Kind(), 0, 0, 0, 0, nullptr, false, false, false, true));
        dest->Assign(source);
      }
    } catch (...) {
      // The count has to come down again or the view would stay locked for good, but UnlockUpdate
      // would run an Update on half-copied layers.
      DecUpdateLock();
      throw;
    }
    // Selected while the lock is still held, so that the one Update from UnlockUpdate already sees
    // the background as the current layer.
    SetLayersCurrentEx(0, false, false, false);
    UnlockUpdate();
    ImageChange(2);
    if (view->IsNavigator()) SetNavigator(view->Navigator(), 0);
    return;
  }
  TBitmap* platformBitmap = dynamic_cast<TBitmap*>(Source);
  if (auto* image = dynamic_cast<TImage*>(Source)) platformBitmap = image->Picture()->Bitmap();
  const bool known = platformBitmap || dynamic_cast<TPXBitmap*>(Source) || dynamic_cast<TGraphic*>(Source);
  if (!known) throw EPXException("Unknown source type");
  // When there is no image layer to write to, layer 0 is made current, so that FMainBitmap is
  // there for the copy below.
  if (!FHasImageLayer) SetLayersCurrent(0);
  if (platformBitmap) {
    FMainBitmap->CopyFromTBitmap(platformBitmap);
    // Of the formats a platform bitmap can bring, px1g and px24RGB are kept and the others are
    // converted to px24RGB. The Assign in the other branch is not followed by such a conversion.
    if (FMainBitmap->PixelFormat() != px1g && FMainBitmap->PixelFormat() != px24RGB)
      FMainBitmap->SetPixelFormat(px24RGB);
  } else {
    FMainBitmap->Assign(Source);
  }
  Update();
  ImageChange(2);
}

// ---------------------------------------------------------------------------------------------
// Locks

void TPixoranView::DecUpdateLock() {
  // The count stops at 0. If a surplus call could take it to -1, the next lock would only bring it
  // back to 0 and hold nothing.
  if (FUpdateLockCount > 0) --FUpdateLockCount;
}

// Only the last unlock updates: with two locks held, the first call takes the count from 2 to 1
// and the second reaches 0 and runs Update. A call without a lock updates as well.
void TPixoranView::UnlockUpdate() {
  DecUpdateLock();
  if (FUpdateLockCount == 0) Update();
}

// Painting has a lock count of its own, apart from the update lock's. The result is the number of
// paint locks still held, so 0 means that the last one is gone and Update has been called.
int32_t TPixoranView::UnlockPaint() {
  if (FPaintLockCount > 0) --FPaintLockCount;
  if (FPaintLockCount == 0) Update();
  return FPaintLockCount;
}

// Gives back a paint lock without the Update, so the caller has to see to it that changes made
// under the lock get drawn.
int32_t TPixoranView::UnlockPaintNoUpdate() {
  if (FPaintLockCount > 0) --FPaintLockCount;
  return FPaintLockCount;
}

// ---------------------------------------------------------------------------------------------
// Published properties

void TPixoranView::SetBackground(TColor Value) {
  if (Value == Background()) return;
  TPXView::SetBackground(Value);
  const bool designing = ComponentState().Contains(csDesigning);
  // In the designer the image layer is refilled with the new colour, which replaces what it held.
  // In a running program the picture's own pixels are left alone.
  if (designing) Clear();
  // The reason tells the following Update what kind of change it is for, so it is set right before
  // the call, here and in the setters below.
  FUpdateReason = pxurDisplay;
  Update();
  FUpdateReason = pxurDisplay;
  if (designing) Paint();
}

// Changes where the background picture keeps its pixels; layer 0 is made current first, so that
// FMainBitmap means that picture. When switching on, the location is changed before the platform
// bitmap is asked for. FLegacyTBitmap only points to what the main bitmap hands out and is set to
// null when switching off.
void TPixoranView::SetLegacyBitmap(bool Value) {
  if (Value == LegacyBitmap()) return;
  SetLayersCurrent(0);
  if (!FMainBitmap) return;
  if (!Value) {
    FMainBitmap->SetLocation(pxFile);
    FLegacyTBitmap = nullptr;
  } else {
    FMainBitmap->SetLocation(pxTBitmap);
    FLegacyTBitmap = FMainBitmap->GetVclBitmap();
  }
  // The pixels may have moved to other storage, so listeners that hold on to the old ones have to
  // fetch them again.
  CallBitmapChangeEvents(pxbcBitmapReplaced);
  Update();
}

void TPixoranView::SetZoomFilter(TResampleFilter Value) {
  if (Value == FZoomFilter) return;
  FZoomFilter = Value;
  // The filter in use is overwritten along with the chosen one, so the new choice counts at once
  // even if the two differed before.
  FZoomFilterInUse = Value;
  Update();
}

// Three of the options are passed on to the polygons, which keep copies of them; the others are
// only stored here. There is no test for an unchanged value, so setting the same options again
// still brings the copies back in line and updates.
void TPixoranView::SetSelectionOptions(TPXSelectionOptions Value) {
  FSelectionOptions = Value;
  if (FSelection->Polygons) {
    FSelection->Polygons->Animated = Value.Contains(pxsoAnimated);
    FSelection->Polygons->Sizeable = Value.Contains(pxsoSizeable);
    FSelection->Polygons->ShowCenter = Value.Contains(pxsoShowCenter);
  }
  FUpdateReason = pxurSelection;
  Update();
}

void TPixoranView::SetBackgroundStyle(TPXBackgroundStyle Value) {
  FBackgroundStyle = Value;
  Invalidate();
  FUpdateReason = pxurDisplay;
  Update();
}

void TPixoranView::SetGradientEndColor(TColor Value) {
  FGradientEndColor = Value;
  FUpdateReason = pxurDisplay;
  Update();
}

void TPixoranView::SetDrawVersion(bool Value) {
  FDrawVersion = Value;
  Repaint();
}

// The contents go into the view's own picture object; the caller keeps Value.
void TPixoranView::SetWallpaper(TPicture* Value) {
  FWallpaper->Assign(Value);
  FUpdateReason = pxurDisplay;
  Update();
}

void TPixoranView::SetWallpaperStyle(TPXWallpaperStyle Value) {
  if (Value == FWallpaperStyle) return;
  FWallpaperStyle = Value;
  FUpdateReason = pxurDisplay;
  Update();
}

void TPixoranView::SetDisplayGridKind(TPXGridKind Value) {
  FDisplayGridKind = Value;
  FUpdateReason = pxurDisplay;
  Update();
}

void TPixoranView::SetMouseWheelParams(TPXMouseWheelParams* Value) { FMouseWheelParams->Assign(Value); }

void TPixoranView::SetShowRulers(TRulerDirs Value) {
  if (Value == FShowRulers) return;
  FShowRulers = Value;
  // The rulers are made as the constructor's last step and are the first members the destructor
  // resets, hence the test. Their layout comes before the Update, so that the redraw finds them in
  // place.
  if (FRulers) FRulers->LayoutRulers(false);
  FUpdateReason = pxurDisplay;
  Update();
}

// Drops the view's pointers to a component that is being removed. Without this, the destructor
// would free a component a second time after its owner had already done so. A new pointer to an
// outside component needs its line here too.
void TPixoranView::Notification(TComponent* AComponent, TOperation Operation) {
  TPXView::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FIO) FIO = nullptr;
  if (AComponent == FProc) FProc = nullptr;
  if (FNavigatorLink->Navigator && AComponent == FNavigatorLink->Navigator) FNavigatorLink->NavigatorGone();
  if (AComponent == FSelection->AntsTimer) FSelection->AntsTimer = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Stored forms of older versions

void TPixoranView::ReadAutoFit(TReader& Reader) {
  try {
    // Only a stored true is acted on; a stored false is read and leaves AutoFit as it is.
    if (Reader.ReadBoolean()) SetAutoFit(true);
  } catch (const Exception&) {
    // An unreadable value is dropped.
  }
}

// Reads a value that is no longer used, so that the reader moves past it to the next property. A
// failure to read it is swallowed, so it does not stop the form from loading.
void TPixoranView::ReadAndDropBoolean(TReader& Reader) {
  try {
    Reader.ReadBoolean();
  } catch (const Exception&) {
  }
}

// ---------------------------------------------------------------------------------------------
// The unit's start-up

namespace {

// The layers' font command 2: the platform's font dialog on a layer's font.
void ExecuteLayerFontDialog(TFont* Font) {
  TFontDialog dialog(nullptr);
  dialog.SetFont(Font);
  // The layer's font is assigned only after confirmation, so cancelling leaves it unchanged.
  if (dialog.Execute()) Font->Assign(dialog.Font());
}

}  // namespace

// An existing grid pen is kept and set up again, so a repeated call is harmless. FreeViewStatics
// undoes both steps.
void InitViewStatics() {
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  if (!settings->FGridPen) settings->FGridPen = std::make_unique<TPen>();
  settings->FGridPen->SetMode(pmNot);
  settings->FGridPen->SetStyle(psSolid);
  settings->FGridPen->SetWidth(1);
  // The sniffer knows a layers file by its header.
  SetFormatSignature(pxftPXN, &IsLayerStreamHeader);
}

void FreeViewStatics() {
  // The settings object may no longer exist at this point, hence the test; the signature check is
  // taken back in either case.
  if (TPXPixoranGlobalSettings* settings = GlobalSettingsInstance()) settings->FGridPen.reset();
  SetFormatSignature(pxftPXN, nullptr);
}

// Only stores function pointers for later use; none of the functions runs here. Through them the
// lower units reach the view, the image control and the font dialog without depending on this
// unit, so the registration has to come before anything that uses these hooks.
void RegisterViewUnit() {
  RegisterLibrarySlot(lsInitViewStatics, &InitViewStatics);
  RegisterLibrarySlot(lsFreeViewStatics, &FreeViewStatics);
  RegisterLibrarySlot(lsLoadGestures, &LoadGestureFunctions);
  RegisterLibrarySlot(lsFreeGestures, &FreeGestureFunctions);
  // The processing component reaches a TImage (a control of the window layer) through these.
  TPXImageControlHooks image;
  image.AsComponent = [](TImage* Image) -> TComponent* { return Image; };
  // Image is dereferenced without a test, so callers must not pass null.
  image.PictureBitmap = [](TImage* Image) { return Image->Picture()->Bitmap(); };
  SetImageControlHooks(image);
  SetLayerFontDialog(&ExecuteLayerFontDialog);
  // The I/O component reads layers files without a view of its own through a view without owner.
  SetImagingAnnotToView(&CopyImagingAnnotToView);
  // Each call makes a new view that belongs to the caller. With neither owner nor parent window,
  // it gets no cursors, scratch bitmap or outline timer from the constructor.
  SetTemporaryViewFactory([]() -> std::unique_ptr<IPXIOView> { return std::make_unique<TPixoranView>(nullptr); });
  // Turns the stream reader's separate results into the header structure. When reading fails,
  // Header is left untouched. The thumbnail is asked for only when the caller passes a bitmap to
  // receive it.
  SetReadLayersStreamHeader([](TStream* Stream, TPXBitmap* Thumbnail, TPXLayersStreamHeader& Header) {
    uint8_t head[25] = {};
    int32_t width = 0, height = 0;
    std::u16string description;
    bool background = true;
    if (!ReadLayersStreamHeader(Stream, head, width, height, &description, background, Thumbnail, Thumbnail != nullptr))
      return false;
    // Three values of 4 bytes follow one another in the 25 header bytes: at 13 to 16, 17 to 20 and
    // 21 to 24. They are copied bytewise because these offsets are not aligned for a direct 32-bit
    // read.
    std::memcpy(&Header.Version, head + 13, 4);
    std::memcpy(&Header.HeaderValueA, head + 17, 4);
    std::memcpy(&Header.HeaderValueB, head + 21, 4);
    // The last of the three values is also handed out as the number of layers.
    Header.LayerCount = Header.HeaderValueB;
    Header.Description = Utf16ToUtf8(description);
    Header.Width = width;
    Header.Height = height;
    return true;
  });
}
