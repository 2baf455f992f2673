// Layer base: construction, defaults, identity, change notification, accessors, alignment codes,
// rotation, mask inversion, groups, selection and kind names; the image layer's construction
// and natural size.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "core/hypxutils_system.h"
#include "core/hypxutils_whole.h"
#include "core/pxwords.h"
#include "core/pxxBitmaps.h"
#include "layers/pxxLayers.h"
#include "proc/pixoranproc_reduce.h"

// ---------------------------------------------------------------------------------------------
// Point lists

void TPXPointList::Clear() {
  // Clearing also gives the memory back, while SetCount(0) only sets the length and keeps the
  // storage for the next fill.
  Items.clear();
  Items.shrink_to_fit();
  Count = 0;
}

void TPXPointList::SetCount(int32_t NewCount) {
  // A negative count is taken as 0. Growth reserves double: SetCount(10) on an empty list makes 20
  // zeroed slots, of which 10 count. Shrinking leaves the storage and the leading points alone.
  if (NewCount < 0) NewCount = 0;
  // Growing past the capacity reallocates without keeping the old points.
  if (NewCount > Capacity()) Items.assign(static_cast<size_t>(NewCount) * 2, TDPoint{});
  Count = NewCount;
}

void TPXPointList::Assign(const TPoint* Points, int32_t N) {
  // A null Points gives an empty list whatever N says, so the loop below then reads nothing.
  SetCount(Points ? N : 0);
  for (int32_t i = 0; i < Count; ++i) Items[static_cast<size_t>(i)] = TDPoint{double(Points[i].X), double(Points[i].Y)};
}

void TPXPointList::Assign(const TDPoint* Points, int32_t N) {
  // Growth overwrites the storage before the copy, so Points must not point into this list when N
  // exceeds its capacity.
  SetCount(Points ? N : 0);
  for (int32_t i = 0; i < Count; ++i) Items[static_cast<size_t>(i)] = Points[i];
}

// ---------------------------------------------------------------------------------------------
// Identity

TGUID NewLayerGUID() {
  uint8_t bytes[16];
  const size_t got = SystemRandomBytes(bytes, sizeof bytes, true);
  if (got < sizeof bytes) {  // no getrandom: the library's other entropy source
    std::random_device rd;
    // Only the bytes still missing are filled, each from the low 8 bits of one draw.
    for (size_t i = got; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(rd());
  }
  TGUID g;
  std::memcpy(&g.D1, bytes, 4);
  std::memcpy(&g.D2, bytes + 4, 2);
  std::memcpy(&g.D3, bytes + 6, 2);
  std::memcpy(g.D4, bytes + 8, 8);
  // The top four bits are forced and the other twelve stay random: 0xABCD becomes 0x4BCD.
  g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000);  // version 4
  // Only the top two bits are fixed here, as binary 10: 0xFF becomes 0xBF and 0x00 becomes 0x80.
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);  // variant 1
  return g;
}

// ---------------------------------------------------------------------------------------------
// TPXLayer: construction and state

TPXLayer::TPXLayer(IPXLayerOwner* Owner, TPXLayerKind Kind)
    : FKind(Kind), FGUID(NewLayerGUID()), FOwner(Owner), FSoftShadow(std::make_unique<TPXVSoftShadow>()) {}

TPXLayer::~TPXLayer() = default;

// The fields are written directly, so no kind hook runs and the owner hears nothing. Name, tag,
// GUID, and the border and fill colours are not touched here.
void TPXLayer::SetDefaults() {
  FVisible = 1;
  FVisibleBox = 1;
  FSelectable = 1;
  FLocked = 0;
  FCropped = 0;
  FTransparency = 255;
  FOpacity = 1.0;
  FFillOpacity = 1.0;
  FPosX = 0;
  FPosY = 0;
  FWidth = 0;
  FHeight = 0;
  FClientRect = TRect(0, 0, 0, 0);
  FOperation = 0;
  FIsMask = 0;
  FMaskInverted = 0;
  FDrawOuter = 0;
  FRotate = 0;
  FRotateCenterX = 0.5;
  FRotateCenterY = 0.5;
  FSelected = 0;
  FAlphaEdgeFeathering = 0;
  FGroupIndex = 0;
  FAspectRatioLocked = 0;
  FAntiAlias = 1;
  // Only the flag falls: the point list and the mask cache stay until InvalidateCache runs.
  FCacheValid = 0;
  FUserData.clear();
  FDrawDestRect = {};
  FDrawSourceRect = {};
  FSoftShadow->Enabled = 0;
  FSoftShadow->Radius = 3.0;
  FSoftShadow->OffsetX = 0;
  FSoftShadow->OffsetY = 0;
  FSoftShadow->Intensity = 100;
  FSoftShadow->Color = TRGB{0, 0, 0};
}

void TPXLayer::InvalidateCache() {
  // FCache itself stays allocated and is handed to RenderContent again at the next paint. The flag
  // alone keeps its old pixels from being shown, whereas the mask cache is really freed.
  FCacheValid = 0;
  FShapePoints.Clear();
  FMaskCache.reset();
}

void TPXLayer::Changed(bool DropCache) {
  // While FUpdating is set the whole call is dropped: no modified mark, no cache drop and no
  // notice to the owner. Code that sets the flag has to take care of these itself.
  if (FUpdating) return;
  FModified = 1;
  if (DropCache) InvalidateCache();
  if (FOwner) FOwner->ImageChange(3);
}

void TPXLayer::CopyToBitmap(std::unique_ptr<TPXBitmap>& Dest, int32_t Width, int32_t Height, bool WithAlpha,
                            bool FitAspect) {
  // GetBitmap comes through here for a layer that is not cached, with the shared scratch bitmap as
  // Dest, so the result lasts only until the next layer renders into that bitmap.
  RenderContent(Dest, Width, Height, OwnerOutputFlag(), WithAlpha, FitAspect, 1, 0);
}

void TPXLayer::FireBeforeDrawLayer(TPXBitmap* Dest) {
  // The handler is asked for first, which spares the list search in GetIndex when nobody listens.
  if (FOwner && FOwner->HasBeforeDrawLayer()) FOwner->DoBeforeDrawLayer(Dest, GetIndex());
}

int32_t TPXLayer::GetIndex() const {
  // The index is searched for at each call, so it follows every reordering of the owner's list but
  // costs a walk through it. A layer without an owner, or not in the list, gets -1.
  if (!FOwner) return -1;
  const int32_t n = FOwner->GetLayersCount();
  for (int32_t i = 0; i < n; ++i)
    if (FOwner->GetLayers(i) == this) return i;
  return -1;
}

bool TPXLayer::IsSelected() const {
  if (!FOwner) return false;
  // Two sources of truth: with multi-selection each layer's own flag counts, without it only the
  // owner's current index does and FSelected is ignored.
  if (FOwner->LayerOptions().Contains(loAllowMultiSelect)) return FSelected != 0;
  return GetIndex() == FOwner->LayersCurrent();
}

std::string TPXLayer::GetKindName() const {
  uint16_t word = 0;
  switch (FKind) {
    case pxlkImage: word = 315; break;
    case pxlkShape: word = 714; break;
    case pxlkLine: word = 706; break;
    case pxlkPolyline: word = 711; break;
    case pxlkText: word = 728; break;
    case pxlkAngle: word = 754; break;
  }
  std::string text = word ? GetLanguageWord(word) : std::string();
  // An image mask is named by the mask word alone. A mask of another kind adds its kind in
  // brackets, and a kind without a word leaves that part empty.
  if (FIsMask) {
    if (FKind == pxlkImage) return GetLanguageWord(311);
    return Format("%s (%s)", GetLanguageWord(311), text);
  }
  return text;
}

int32_t TPXLayer::GetMaskIndex() const {
  // A mask belongs to the image layer directly below it. With four layers, an image at index 2
  // gets 3 if layer 3 is a mask; a mask further up does not count.
  if (FKind != pxlkImage || !FOwner) return -1;
  const int32_t index = GetIndex();
  // The top layer has nothing above it (the owner's list raises for an index past its end).
  if (index < 0 || index + 1 >= FOwner->GetLayersCount()) return -1;
  TPXLayer* next = FOwner->GetLayers(index + 1);
  return next && next->FIsMask ? index + 1 : -1;
}

TPXLayer* TPXLayer::GetMaskLayer() const {
  const int32_t index = GetMaskIndex();
  return index >= 0 ? FOwner->GetLayers(index) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Position and size

// The coordinate conversions read these thousands of times a repaint: the inline forms.
int32_t TPXLayer::GetPosX() const { return PXTrunc32(GetPosXD()); }
int32_t TPXLayer::GetPosY() const { return PXTrunc32(GetPosYD()); }

// Never below 1, even for a box of zero size: the render sizes start from these values and
// ComputeDrawRects divides by them.
int32_t TPXLayer::GetWidth() const { return std::max<int32_t>(1, PXRound32(GetWidthD())); }
int32_t TPXLayer::GetHeight() const { return std::max<int32_t>(1, PXRound32(GetHeightD())); }

namespace {

// The position an alignment code asks for along one axis; false: leave the layer where it is.
bool AlignedPosition(int32_t Value, TPXLayer* Base, int32_t BasePos, int32_t BaseSize, int32_t Size, double& Pos) {
  // Everything up to this bound is a plain coordinate, negative ones included; the alignment codes
  // lie above it.
  if (Value <= 0x7FFFFFF3) {
    Pos = Value;
    return true;
  }
  if (!Base) {
    Pos = 0;
    return true;
  }
  switch (Value) {
    case PXLayerAlignLeft: Pos = BasePos; return true;
    // The halving drops the fraction: base at 10, 100 wide, layer 41 wide gives 10 + 59 / 2 = 39.
    // A layer wider than the base starts before it.
    case PXLayerAlignCenter: Pos = BasePos + (BaseSize - Size) / 2; return true;
    // Widened to double before adding, so a far position plus a large size cannot overflow.
    case PXLayerAlignRight: Pos = double(BasePos) + BaseSize - Size; return true;
    default: return false;
  }
}

}  // namespace

void TPXLayer::SetPosX(int32_t Value) {
  // Layer 0 is the reference for alignment. Aligning layer 0 itself gives back its own position as
  // a whole number.
  TPXLayer* base = FOwner ? FOwner->GetLayers(0) : nullptr;
  double x = 0;
  // The layer's own size is measured only for an alignment code; a plain coordinate does not use
  // it.
  const bool apply = AlignedPosition(Value, base, base ? base->GetPosX() : 0, base ? base->GetWidth() : 0,
                                     Value > 0x7FFFFFF3 && base ? GetWidth() : 0, x);
  if (apply) SetPosXD(x);
}

void TPXLayer::SetPosY(int32_t Value) {
  TPXLayer* base = FOwner ? FOwner->GetLayers(0) : nullptr;
  double y = 0;
  const bool apply = AlignedPosition(Value, base, base ? base->GetPosY() : 0, base ? base->GetHeight() : 0,
                                     Value > 0x7FFFFFF3 && base ? GetHeight() : 0, y);
  if (apply) SetPosYD(y);
}

// The kind hooks get the exact difference of every change, so outlines never drift from the
// box at sub-pixel moves; only the notification waits for a move of half a pixel or more.
void TPXLayer::SetPosXD(double Value) {
  const double old = FPosX;
  FPosX = Value;
  if (Value == old) return;
  KindPositionMovedX(Value - old);
  // The cache is kept, since a move changes where the rendered content goes and not its pixels.
  if (Round(old - Value) != 0) Changed(false);
}

void TPXLayer::SetPosYD(double Value) {
  const double old = FPosY;
  FPosY = Value;
  if (Value == old) return;
  KindPositionMovedY(Value - old);
  if (Round(old - Value) != 0) Changed(false);
}

void TPXLayer::SetWidthD(double Value) {
  const double old = FWidth;
  FWidth = Value;
  // The exact value is stored in any case, but the hook and the cache drop wait until the rounded
  // size differs: 100.2 to 100.4 is silent, 100.4 to 100.6 is not.
  if (Round(old) == Round(Value)) return;
  KindWidthChanged();
  Changed(true);
}

void TPXLayer::SetHeightD(double Value) {
  const double old = FHeight;
  FHeight = Value;
  if (Round(old) == Round(Value)) return;
  KindHeightChanged();
  Changed(true);
}

// ---------------------------------------------------------------------------------------------
// Plain properties

#define PX_LAYER_SETTER(Name, Type, Field, Drop) \
  void TPXLayer::Set##Name(Type Value) {         \
    Field = Value;                               \
    Changed(Drop);                               \
  }

// The last argument tells whether the cache is dropped. Opacity, Transparency and Operation are
// applied by ComposeLayer at each paint, so cached pixels stay good; properties marked true make
// the layer render again. No setter compares with the old value, so writing the same one still
// marks the layer modified.
PX_LAYER_SETTER(Visible, bool, FVisible, false)
PX_LAYER_SETTER(VisibleBox, bool, FVisibleBox, false)
PX_LAYER_SETTER(Selectable, bool, FSelectable, false)
PX_LAYER_SETTER(Cropped, bool, FCropped, false)
PX_LAYER_SETTER(Locked, bool, FLocked, false)
PX_LAYER_SETTER(Operation, uint8_t, FOperation, false)
PX_LAYER_SETTER(Transparency, int32_t, FTransparency, false)
PX_LAYER_SETTER(Opacity, double, FOpacity, false)
PX_LAYER_SETTER(Name, const std::string&, FName, false)
PX_LAYER_SETTER(Tag, int32_t, FTag, false)
PX_LAYER_SETTER(DrawOuter, bool, FDrawOuter, false)
PX_LAYER_SETTER(FillOpacity, double, FFillOpacity, true)
PX_LAYER_SETTER(IsMask, bool, FIsMask, true)
PX_LAYER_SETTER(RotateCenterX, double, FRotateCenterX, true)
PX_LAYER_SETTER(RotateCenterY, double, FRotateCenterY, true)
PX_LAYER_SETTER(FillColor2, TColor, FFillColor2, true)
PX_LAYER_SETTER(FillGradient, uint8_t, FFillGradient, true)
PX_LAYER_SETTER(AntiAlias, bool, FAntiAlias, true)
PX_LAYER_SETTER(MagnifierEnabled, bool, FMagnifierEnabled, true)
PX_LAYER_SETTER(MagnifierZoom, double, FMagnifierZoom, true)
PX_LAYER_SETTER(MagnifierShape, uint8_t, FMagnifierShape, true)
PX_LAYER_SETTER(MagnifierSource, uint8_t, FMagnifierSource, true)
PX_LAYER_SETTER(ImageResampleFilter, TResampleFilter, FImageResampleFilter, true)
PX_LAYER_SETTER(ImageUseResampleFilter, bool, FImageUseResampleFilter, true)

#undef PX_LAYER_SETTER

void TPXLayer::SetBorderColor(TColor Value) {
  FBorderColor = Value;
  // The hook runs after the field is stored, so it sees the new value, and before the
  // notification, so the owner hears of a finished change.
  KindBorderChanged();
  Changed(true);
}

void TPXLayer::SetBorderWidth(int32_t Value) {
  FBorderWidth = Value;
  KindBorderChanged();
  Changed(true);
}

void TPXLayer::SetFillColor(TColor Value) {
  FFillColor = Value;
  // The fill colour shares the border's hook, so an override has to expect both kinds of change.
  KindBorderChanged();
  Changed(true);
}

// Block and length are set together, so a record never holds a length without its bytes.
void TPXLayer::SetUserData(const void* Data, int32_t Length) {
  if (!Data || Length <= 0) {
    FUserData.clear();
  } else {
    const auto* p = static_cast<const uint8_t*>(Data);
    // The bytes are copied, so the caller keeps its block and may free it afterwards.
    FUserData.assign(p, p + Length);
  }
  Changed(false);
}

void TPXLayer::SetAlphaEdgeFeathering(int32_t Value) {
  FAlphaEdgeFeathering = Value;
  if (FKind == pxlkImage) {
    TPXBitmap* bitmap = static_cast<TPXImageLayer*>(this)->Bitmap();
    if (bitmap) bitmap->AlphaChannel();  // feathering works on the alpha channel
  }
  // The cache is kept because ComposeLayer feathers a copy of it at each paint.
  Changed(false);
}

// The layer takes ownership. InvalidateCache frees this bitmap, so it has to be set after any
// change that drops the cache.
void TPXLayer::SetMaskCache(std::unique_ptr<TPXBitmap> Value) { FMaskCache = std::move(Value); }

void TPXLayer::SetRotationStartSize(int32_t Width, int32_t Height) {
  FRotationStartWidth = Width;
  FRotationStartHeight = Height;
}

// ---------------------------------------------------------------------------------------------
// Rotation, mask inversion, groups and selection

void TPXLayer::SetRotate(double Value) {
  if (!std::isfinite(Value)) Value = 0;  // an endless angle has no meaning and never normalises
  // Whole turns become 0, including 360 and -360 themselves. Other angles keep their sign: 450
  // becomes 90, -450 becomes -90, and -90 is not turned into 270.
  if (Value == std::trunc(Value) && std::fmod(Value, 360.0) == 0) Value = 0;
  // Into -360..360: the remainder is what repeated subtraction (or addition) of 360 leaves.
  if (Value > 360 || Value < -360) Value = std::fmod(Value, 360.0);
  // Compared after normalising, so setting 720 on an unrotated layer does nothing.
  if (Value == FRotate) return;
  FRotate = Value;
  Changed(true);
  // The cache is already dropped when the hook runs. The hook also runs while FUpdating silences
  // Changed.
  KindRotated();
}

void TPXLayer::SetMaskInverted(bool Value) {
  if (FKind == pxlkImage && !FIsMask) Value = false;
  // This check matters for the pixels too: setting true twice must not negate an image mask twice.
  if (Value == (FMaskInverted != 0)) return;
  FMaskInverted = Value;
  // An image mask has its own picture negated in place, so a value of 200 becomes 55 and a second
  // switch brings 200 back. For other kinds only the flag changes, and the negative is made from
  // the rendered content.
  if (FKind == pxlkImage && FIsMask) {
    TPXBitmap* bitmap = static_cast<TPXImageLayer*>(this)->Bitmap();
    if (bitmap && !bitmap->IsEmpty()) NegativeRect(bitmap, 0, 0, bitmap->Width(), bitmap->Height(), {}, nullptr);
  }
  Changed(true);
}

void TPXLayer::SetGroupIndex(int32_t Value) {
  FGroupIndex = Value;
  // Index 0 means no group: the value is stored and reported, and no selection is touched.
  if (FOwner && Value != 0) {
    if (FSelected) {
      FOwner->SelectLayerGroup(Value, true, false);
    } else {
      const int32_t n = FOwner->GetLayersCount();
      for (int32_t i = 0; i < n; ++i) {
        TPXLayer* layer = FOwner->GetLayers(i);
        if (layer && layer->FGroupIndex == Value) {
          if (layer->IsSelected()) FSelected = 1;
          break;
        }
      }
    }
    FOwner->Update();
  }
  Changed(false);
}

void TPXLayer::SetSelected(bool Value) {
  // Without multi-selection the call has no effect, since IsSelected then goes by the owner's
  // current layer.
  if (!FOwner || !FOwner->LayerOptions().Contains(loAllowMultiSelect)) return;
  if (Value == (FSelected != 0)) return;
  // Stored before the owner is called, so handlers asking IsSelected get the new state. Changed is
  // not called: selecting does not mark the layer modified.
  FSelected = Value;
  FOwner->CallBitmapChangeEvents(0);
  FOwner->Update();
  FOwner->DoLayerSelectionChange(this);
}

// ---------------------------------------------------------------------------------------------
// TPXImageLayer: construction and natural size

TPXImageLayer::TPXImageLayer(IPXLayerOwner* Owner, std::unique_ptr<TPXBitmap> Bitmap) : TPXLayer(Owner, pxlkImage) {
  // Holds back Changed until the layer is complete, so building one does not notify the owner.
  FUpdating = 1;
  // A missing bitmap is replaced by an empty one, so the layer starts with an object to draw into.
  FBitmap = Bitmap ? std::move(Bitmap) : std::make_unique<TPXBitmap>();
  FOwnsBitmap = 1;
  SetDefaults();
  FUpdating = 0;
}

TPXImageLayer::TPXImageLayer(IPXLayerOwner* Owner) : TPXImageLayer(Owner, nullptr) {}

std::unique_ptr<TPXImageLayer> TPXImageLayer::CreateLike(IPXLayerOwner* Owner, TPXBitmap* Pattern) {
  auto bitmap = std::make_unique<TPXBitmap>();
  if (Pattern) {
    bitmap->SetLocation(Pattern->Location());
    // Only size, format and location follow Pattern; its pixels are not copied. Without a Pattern
    // the bitmap stays empty.
    bitmap->Allocate(Pattern->Width(), Pattern->Height(), Pattern->PixelFormat());
  }
  return std::make_unique<TPXImageLayer>(Owner, std::move(bitmap));
}

std::unique_ptr<TPXImageLayer> TPXImageLayer::CreateSized(IPXLayerOwner* Owner, int32_t Width, int32_t Height) {
  auto layer = std::make_unique<TPXImageLayer>(Owner);
  // The layer's own width and height stay 0, so it reports the size of this bitmap.
  layer->FBitmap->Allocate(Width, Height, px24RGB);
  return layer;
}

TPXImageLayer::~TPXImageLayer() {
  if (!FOwnsBitmap) (void)FBitmap.release();  // someone else frees it
}

void TPXImageLayer::SetBitmap(TPXBitmap* Bitmap, bool Owns) {
  // The same pointer may only change its ownership. Going on to reset would delete the bitmap and
  // then keep the dangling pointer.
  if (Bitmap == FBitmap.get()) {
    FOwnsBitmap = Owns;
    return;
  }
  // A borrowed bitmap has to be let go first, or the assignment or reset below would delete
  // another owner's object.
  if (!FOwnsBitmap) (void)FBitmap.release();
  if (!Bitmap) {
    FBitmap = std::make_unique<TPXBitmap>();
    FOwnsBitmap = 1;
    return;
  }
  FBitmap.reset(Bitmap);  // released again at destruction when not owned
  FOwnsBitmap = Owns;
}

// Ownership passes through the raw pointer; a null one ends in the branch that makes an empty
// bitmap.
void TPXImageLayer::SetBitmap(std::unique_ptr<TPXBitmap> Bitmap) { SetBitmap(Bitmap.release(), true); }

void TPXImageLayer::SetDefaults() {
  TPXLayer::SetDefaults();
  FBorderColor = clNone;
  FBorderWidth = 1;
  FMagnifierEnabled = 0;
  FMagnifierZoom = 2.0;
  FMagnifierShape = 0;
  FMagnifierSource = 1;
  FImageResampleFilter = rfFastLinear;
  FImageUseResampleFilter = 0;
}

TPXBitmap* TPXImageLayer::GetBitmap() { return FBitmap.get(); }

// A stored 0 means the bitmap's own size, for each axis by itself: width 0 and height 50 on a 200
// x 100 bitmap show as 200 x 50.
double TPXImageLayer::GetWidthD() const { return FWidth == 0 && FBitmap ? FBitmap->Width() : FWidth; }
double TPXImageLayer::GetHeightD() const { return FHeight == 0 && FBitmap ? FBitmap->Height() : FHeight; }
int32_t TPXImageLayer::GetOriginalWidth() const { return FBitmap ? FBitmap->Width() : 0; }
int32_t TPXImageLayer::GetOriginalHeight() const { return FBitmap ? FBitmap->Height() : 0; }
// Goes by the stored zeros: a layer explicitly set to its bitmap's exact size does not count as
// natural.
bool TPXImageLayer::IsNaturalSize() const { return FWidth == 0 && FHeight == 0; }

void TPXImageLayer::RestoreSize() {
  // Written past the setters, so no hook or notification runs. A cache of another size is still
  // refused, because its dimensions are compared before reuse.
  FWidth = 0;
  FHeight = 0;
}
