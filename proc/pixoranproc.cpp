// The processing unit: the preview dialog's remembered settings, the convolution presets, the
// clipboard format ids, start-up and tear-down, and the rectangular crop.
#include <mutex>

#include "core/hypxutils_startup.h"
#include "core/pxwords.h"
#include "core/pxxBitmaps.h"
#include "platform/gdi/Clipbrd.h"
#include "proc/pixoranproc.h"

// ---------------------------------------------------------------------------------------------
// TIPDialogParams

const char* const IPDialogParamKeys[IPDialogParamKeyCount] = {
    "CONTRAST_CONTRAST", "CONTRAST_BRIGHTNESS", "HSV_H", "HSV_S", "HSV_V", "HSL_H", "HSL_S", "HSL_L", "RGB_R",
    "RGB_G", "RGB_B", "USERFILTER_VALUES00", "USERFILTER_VALUES01", "USERFILTER_VALUES02", "USERFILTER_VALUES10",
    "USERFILTER_VALUES11", "USERFILTER_VALUES12", "USERFILTER_VALUES20", "USERFILTER_VALUES21",
    "USERFILTER_VALUES22", "USERFILTER_DIVISOR", "EQUALIZATION_THRESHOLDDOWN", "EQUALIZATION_THRESHOLDUP",
    "EQUALIZATION_EQDOWN", "EQUALIZATION_EQUP", "EQUALIZATION_EQUALIZEBUTTON", "BUMPMAP_LEFT", "BUMPMAP_TOP",
    "BUMPMAP_WIDTH", "BUMPMAP_HEIGHT", "BUMPMAP_COL", "BUMPMAP_SRC", "BUMPMAP_AUTO", "LENS_LEFT", "LENS_TOP",
    "LENS_WIDTH", "LENS_HEIGHT", "LENS_REF", "LENS_AUTO", "WAVE_AMPLITUDE", "WAVE_WAVELENGTH", "WAVE_PHASE",
    "WAVE_REFLECT", "MORPH_FILTER", "MORPH_WINSIZE", "ROTATE_ANGLE", "GAMMACORRECTION_VALUE", "SHARPEN_SHARPEN",
    "SHARPEN_SIZE", "FFT_LEFT", "FFT_TOP", "FFT_RIGHT", "FFT_BOTTOM", "FFT_GRAYSCALE", "RESIZE_WIDTHPERCENT",
    "SHADOW_RADIUS", "SHADOW_OFFSET", "FLIP_HORZ", "FLIP_VERT", "GAMMACORRECTION_RED", "GAMMACORRECTION_GREEN",
    "GAMMACORRECTION_BLUE", "RESIZE_HEIGHTPERCENT", "RESIZE_MAINTAINAR", "SHADOW_POSITION", "SHADOW_COLOR",
    "EQUALIZATION_GRAY", "EQUALIZATION_BLUE", "EQUALIZATION_GREEN", "EQUALIZATION_RED", "IPP_COLORCURVE_POINTS",
    "IPP_COLORCURVE_CHANNEL",
};

// FStream is created in the initializer list because Reset clears it, so it has to exist before
// the body runs.
TIPDialogParams::TIPDialogParams() : FStream(std::make_unique<TMemoryStream>()) { Reset(); }

TIPDialogParams::~TIPDialogParams() = default;

// Writes the fields directly instead of using the setters, so the stream is cleared once, at the
// end. The constructor depends on this call: the header initializers leave the filter centre, the
// colours and both rectangles without the defaults given here.
void TIPDialogParams::Reset() {
  FContrastContrast = FContrastBrightness = FHsvH = FHsvS = -1;
  FHsvV = FHslH = -1;
  for (int32_t& v : FZeroValues) v = 0;
  for (auto& row : FUserFilter)
    for (int32_t& v : row) v = 0;
  // A lone centre weight of 1 leaves a picture unchanged, the same kernel and zero divisor as the
  // preset "None".
  FUserFilter[1][1] = 1;
  FUserFilterDivisor = 0;
  FColors[0] = 0x000000;
  FColors[1] = 0xFFFFFF;
  FColors[2] = 0x000000;
  FColors[3] = 0xFFFFFF;
  FBumpMapRect = TRect(0, 0, 150, 150);
  FBumpMapColor = 0xFFFFFF;
  FBumpMapAuto = true;
  FLensRect = TRect(0, 0, 150, 150);
  FLensRef = 1.7;
  FLensAuto = true;
  FWaveAmplitude = 10;
  FWaveLength = 10;
  FGamma = 1.0;
  FMorphFilter = 1;
  FMorphWinSize = 4;
  FResizeWidthPercent = 50;
  FResizeHeightPercent = 50;
  FShadowRadius = 3;
  FShadowOffset = 3;
  FSharpen = 20;
  FSharpenSize = 25;
  FShadowPosition = 5;
  FColorCurvePoints.clear();
  // Empties the stream but keeps the object, so a pointer obtained from Stream() stays valid.
  FStream->Clear();
}

// The stream is cleared even when Value equals the current setting. Assigning the public field
// directly skips this and leaves the stored data in place.
void TIPDialogParams::SetContrastContrast(int32_t Value) {
  FContrastContrast = Value;
  FStream->Clear();
}
void TIPDialogParams::SetContrastBrightness(int32_t Value) {
  FContrastBrightness = Value;
  FStream->Clear();
}
void TIPDialogParams::SetHsvH(int32_t Value) {
  FHsvH = Value;
  FStream->Clear();
}
void TIPDialogParams::SetHsvS(int32_t Value) {
  FHsvS = Value;
  FStream->Clear();
}

// ---------------------------------------------------------------------------------------------
// Presets, clipboard formats, start-up

namespace {
struct TProcessingUnitState {
  std::vector<TPXConvolutionKernel> Presets;
  std::vector<std::string> PresetNames;
  uint32_t RawFormat = 0;
  uint32_t LayerFormat = 0;
};

// A function-local static is built on the first call, so the state is usable whatever order the
// program's static objects are constructed in.
TProcessingUnitState& UnitState() {
  static TProcessingUnitState state;
  return state;
}
}  // namespace

// The reference is to the live list, whose contents start-up and tear-down replace; do not keep
// references to single kernels across either.
const std::vector<TPXConvolutionKernel>& PXFilterPresets() { return UnitState().Presets; }
const std::vector<std::string>& PXFilterPresetNames() { return UnitState().PresetNames; }
uint32_t PixoranRawClipboardFormat() { return UnitState().RawFormat; }
uint32_t PixoranLayerClipboardFormat() { return UnitState().LayerFormat; }

// Both lists are assigned whole, so a second call replaces the presets instead of appending
// duplicates.
void InitProcessingUnit() {
  // The bit expansion table is a constant (core/pxkernels_bits.h); nothing to build for it.
  TProcessingUnitState& s = UnitState();
  // The weight sum over the divisor decides what happens to flat areas. Blur gives 9/9 and keeps a
  // level of 100; the second kernel of nine ones gives 9/10 and turns 100 into 90; Edges gives 8 -
  // 8 = 0, so flat areas go black.
  s.Presets = {
      {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},        {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
      {{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1},       {{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1},
      {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1},    {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1},
      {{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1},    {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10},
      {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16},
  };
  // Names pair with kernels by position: index 7, "Low Pass 1", is the kernel with divisor 10.
  // Insert or reorder in both lists together.
  s.PresetNames = {"None",        "Blur",        "Edges",      "Emboss",    "High Pass 1",
                   "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2"};
  s.RawFormat = RegisterClipboardFormat("PIXORAN RAW FORMAT");
  s.LayerFormat = RegisterClipboardFormat("PIXORAN LAYER FORMAT");
}

// Only the lists are emptied; the clipboard format ids keep their values.
void FinalizeProcessingUnit() {
  TProcessingUnitState& s = UnitState();
  s.Presets.clear();
  s.PresetNames.clear();
}

void RegisterProcessingUnit() {
  RegisterLibrarySlot(lsInitProcessing, &InitProcessingUnit);
  RegisterLibrarySlot(lsFinalizeProcessing, &FinalizeProcessingUnit);
}

// ---------------------------------------------------------------------------------------------
// Crop

void TPixoranProc::Crop(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  // Checking first makes a missing picture raise an exception before the pointer is used below.
  if (!PrepareBitmap(TPXPixelFormatSet{}, true)) return;
  TPXBitmap* bmp = TargetBitmap();
  // Bounds are inclusive, so 0, 0, 99, 79 is the whole of a 100 x 80 picture. That case returns
  // without an undo entry, a change notification or OnFinishWork.
  if (Left == 0 && Top == 0 && Right == bmp->Width() - 1 && Bottom == bmp->Height() - 1) return;
  // Equal edges pass and keep a single column or row.
  if (Right < Left || Bottom < Top) return;
  // Must precede the crop, since the entry copies the picture as it stands; coming after the early
  // returns, it spends no entry on a call that changes nothing.
  if (AutoUndo()) StoreUndoState(GetLanguageWord(PXWordCropImage), pxuImage, true, PXUndoIndexCropImage);
  bmp->Crop(Left, Top, Right, Bottom, 0xFFFFFF);
  ImageChanged();
  DoFinishWork();
}

// Right and Bottom are passed on as inclusive: TRect(0, 0, 99, 79) keeps 100 x 80 pixels, although
// Right - Left is 99.
void TPixoranProc::CropToRect(const TRect& Rect) { Crop(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }
