// The layer record stream: the common part every kind writes and reads, the header peek, the
// older per-view layout and the layers-file header test. All integers are little-endian.
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "core/pxxBitmaps.h"
#include "core/pxzlib.h"
#include "io/pixoranio.h"
#include "layers/pxxLayers.h"
#include "layers/pxxLayers_recordio.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/System.h"

namespace {

// Streams layers in binary form: it writes and reads the part of a record common to the kinds,
// peeks at a record's header and reads an older layout. WriteLayerRecordBase and
// ReadLayerRecordBase must list the same fields in the same order, with LayerRecordCommonSize
// giving the smallest size a version can have. The reader fills a TRecordBase first and copies it
// into the layer only when everything has been read. ReadLegacyLayer instead fills the layer as it
// goes, then jumps to the picture elsewhere in the stream and returns to the end of its fields.
constexpr int32_t kVersionTag = 7001;          // Tag is stored from here on
constexpr int32_t kVersionFillOpacity = 8003;  // FillOpacity and MaskInverted from here on
// Versions above the current one up to this bound are reported as coming from newer software;
// anything higher is treated as corruption.
constexpr int32_t kVersionUnsupportedMax = 50000;

// The common part read into locals first, so a corrupted record changes nothing but RecordSize.
struct TRecordBase {
  int32_t Width = 0, Height = 0;
  uint8_t Visible = 0, VisibleBox = 0, Selectable = 0;
  int32_t Transparency = 0;
  double Opacity = 0, FillOpacity = 0;
  // Stands for MaskInverted as well, since both fields entered the record at the same version.
  bool HasFillOpacity = false;
  int32_t PosX = 0, PosY = 0;
  TRect ClientRect{0, 0, 0, 0};
  uint8_t Cropped = 0, Locked = 0, Operation = 0;
  std::vector<uint8_t> UserData;
  std::string Name;
  uint8_t IsMask = 0, MaskInverted = 0, DrawOuter = 0;
  double Rotate = 0, RotateCenterX = 0, RotateCenterY = 0;
  int32_t AlphaEdgeFeathering = 0;
  uint8_t Selected = 0;
  int32_t GroupIndex = 0;
  uint8_t AspectRatioLocked = 0, AntiAlias = 0;
  double StoredAspectRatio = 0;
  int32_t Tag = 0;
  bool HasTag = false;
  TColor BorderColor = 0;
  int32_t BorderWidth = 0;
  TColor FillColor = 0, FillColor2 = 0;
  uint8_t FillGradient = 0;
  uint8_t ShadowEnabled = 0;
  double ShadowRadius = 0;
  int32_t ShadowOffsetX = 0, ShadowOffsetY = 0, ShadowIntensity = 0;
  TRGB ShadowColor{0, 0, 0};
};

// Reduces any non-zero byte to 1, both when writing and when reading, so flags hold only 0 or 1
// whatever the stream contained.
uint8_t Bool(uint8_t Value) { return Value != 0 ? 1 : 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Common part

int32_t LayerRecordCommonSize(int32_t Version) {
  // Counts every fixed field from the size to the three shadow colour bytes, with user data and
  // name taken as empty, that is as their 4-byte lengths alone. Any field added to the record must
  // be added here under its version.
  int32_t size = 172;
  if (Version >= kVersionTag) size += 4;
  // The 8-byte FillOpacity and the 1-byte MaskInverted. Version 8003 thus needs at least 172 + 4 +
  // 9 = 185 bytes, version 7001 only 176.
  if (Version >= kVersionFillOpacity) size += 9;
  return size;
}

// Always writes the current version's full layout, so no field here is conditional, while the
// reader must skip the ones an older version lacks.
void TPXLayer::WriteLayerRecordBase(TStream* Stream) {
  TLayerRecordWriter w(Stream);
  w.Int(static_cast<int32_t>(Stream->Position()));  // placeholder, patched by the kind's wrapper
  w.Int(PXLayerRecordVersion);
  w.Int(static_cast<int32_t>(FKind));
  w.Guid(FGUID);
  // Sizes are rounded but positions below are truncated: 10.6 is stored as width 11 and as
  // position 10. Fractions do not survive a save.
  w.Int(static_cast<int32_t>(Round(FWidth)));
  w.Int(static_cast<int32_t>(Round(FHeight)));
  w.Byte(Bool(FVisible));
  w.Byte(Bool(FVisibleBox));
  w.Byte(Bool(FSelectable));
  w.Int(FTransparency);
  w.Double(FOpacity);
  w.Double(FFillOpacity);
  w.Int(Trunc32(FPosX));
  w.Int(Trunc32(FPosY));
  w.Int(FClientRect.Left);
  w.Int(FClientRect.Top);
  w.Int(FClientRect.Right);
  w.Int(FClientRect.Bottom);
  w.Byte(Bool(FCropped));
  w.Byte(Bool(FLocked));
  w.Byte(FOperation);
  // Block and length are one vector, so the length always matches the bytes written.
  w.Int(static_cast<int32_t>(FUserData.size()));
  w.Bytes(FUserData.data(), static_cast<int64_t>(FUserData.size()));
  w.WideString(FName);
  w.Byte(Bool(FIsMask));
  w.Byte(Bool(FMaskInverted));
  w.Byte(Bool(FDrawOuter));
  w.Double(FRotate);
  w.Double(FRotateCenterX);
  w.Double(FRotateCenterY);
  w.Int(FAlphaEdgeFeathering);
  w.Byte(Bool(FSelected));
  w.Int(FGroupIndex);
  w.Byte(Bool(FAspectRatioLocked));
  w.Byte(Bool(FAntiAlias));
  w.Double(FStoredAspectRatio);
  w.Int(FTag);
  w.Int(FBorderColor);
  w.Int(FBorderWidth);
  w.Int(FFillColor);
  w.Int(FFillColor2);
  w.Byte(FFillGradient);
  // A missing shadow is written as a default one, because the layout has no marker for its absence
  // and the reader expects these fields in every record.
  TPXVSoftShadow none;
  const TPXVSoftShadow* shadow = FSoftShadow ? FSoftShadow.get() : &none;
  w.Byte(Bool(shadow->Enabled));
  w.Double(shadow->Radius);
  w.Int(shadow->OffsetX);
  w.Int(shadow->OffsetY);
  w.Int(shadow->Intensity);
  // Copies the colour's three bytes as they lie in memory; the reader copies them back the same
  // way, so the layout of TRGB is part of the format.
  w.Bytes(&shadow->Color, 3);
}

// Returns the record's version, which a caller needs to interpret whatever follows the common
// part. Any exception comes before the first layer field other than FRecordSize is touched.
int32_t TPXLayer::ReadLayerRecordBase(TStream* Stream) {
  const int64_t start = Stream->Position();
  // The record's size is not known yet, so the stream's end serves as the limit until the size has
  // been checked.
  TLayerRecordReader r(Stream, Stream->Size());
  FRecordSize = r.Int();
  const int32_t version = r.Int();
  if (version > PXLayerRecordVersion && version <= kVersionUnsupportedMax)
    throw EPXException("Unsupported PXN file version. Update software to newer version");
  if (version < PXLayerRecordOldestVersion || version > PXLayerRecordVersion) ThrowLayerRecordCorrupted();
  // The record must hold its version's common part and end inside the stream.
  if (FRecordSize < LayerRecordCommonSize(version) || FRecordSize > r.Limit() - start) ThrowLayerRecordCorrupted();
  // From here a field or length that would run past this record fails, even if the stream has more
  // bytes. A record at 1000 with size 300 may be read up to 1300.
  r.SetLimit(start + FRecordSize);

  TRecordBase b;
  r.Int();  // the kind: the caller has chosen the layer by it
  const TGUID guid = r.Guid();
  b.Width = r.Int();
  b.Height = r.Int();
  b.Visible = r.Byte();
  b.VisibleBox = r.Byte();
  b.Selectable = r.Byte();
  b.Transparency = r.Int();
  b.Opacity = r.Double();
  // In older records PosX follows Opacity directly, so reading this unconditionally would shift
  // every later field by eight bytes.
  if (version >= kVersionFillOpacity) {
    b.FillOpacity = r.Double();
    b.HasFillOpacity = true;
  }
  b.PosX = r.Int();
  b.PosY = r.Int();
  b.ClientRect.Left = r.Int();
  b.ClientRect.Top = r.Int();
  b.ClientRect.Right = r.Int();
  b.ClientRect.Bottom = r.Int();
  b.Cropped = r.Byte();
  b.Locked = r.Byte();
  b.Operation = r.Byte();
  // Length rejects a negative count or one that does not fit before the limit, so the resize below
  // cannot be driven by a bogus size.
  const int32_t userLen = r.Length(1);
  b.UserData.resize(static_cast<size_t>(userLen));
  r.Bytes(b.UserData.data(), userLen);
  b.Name = r.WideString();
  b.IsMask = r.Byte();
  // Sits between IsMask and DrawOuter, apart from FillOpacity, though the same version introduced
  // both.
  if (version >= kVersionFillOpacity) b.MaskInverted = r.Byte();
  b.DrawOuter = r.Byte();
  b.Rotate = r.Double();
  b.RotateCenterX = r.Double();
  b.RotateCenterY = r.Double();
  b.AlphaEdgeFeathering = r.Int();
  b.Selected = r.Byte();
  b.GroupIndex = r.Int();
  b.AspectRatioLocked = r.Byte();
  b.AntiAlias = r.Byte();
  b.StoredAspectRatio = r.Double();
  if (version >= kVersionTag) {
    b.Tag = r.Int();
    b.HasTag = true;
  }
  b.BorderColor = r.Int();
  b.BorderWidth = r.Int();
  b.FillColor = r.Int();
  b.FillColor2 = r.Int();
  b.FillGradient = r.Byte();
  b.ShadowEnabled = r.Byte();
  b.ShadowRadius = r.Double();
  b.ShadowOffsetX = r.Int();
  b.ShadowOffsetY = r.Int();
  b.ShadowIntensity = r.Int();
  r.Bytes(&b.ShadowColor, 3);

  // Everything is read: apply it to the fields directly.
  FGUID = guid;
  FWidth = b.Width;
  FHeight = b.Height;
  FVisible = Bool(b.Visible);
  FVisibleBox = Bool(b.VisibleBox);
  FSelectable = Bool(b.Selectable);
  FTransparency = b.Transparency;
  FOpacity = b.Opacity;
  // A record too old to hold the value leaves the layer's present one alone instead of zeroing it;
  // MaskInverted and Tag follow the same rule.
  if (b.HasFillOpacity) FFillOpacity = b.FillOpacity;
  FPosX = b.PosX;
  FPosY = b.PosY;
  FClientRect = b.ClientRect;
  FCropped = Bool(b.Cropped);
  FLocked = Bool(b.Locked);
  FOperation = b.Operation;
  FUserData = std::move(b.UserData);
  FName = std::move(b.Name);
  FIsMask = Bool(b.IsMask);
  if (b.HasFillOpacity) FMaskInverted = Bool(b.MaskInverted);
  FDrawOuter = Bool(b.DrawOuter);
  FRotate = b.Rotate;
  FRotateCenterX = b.RotateCenterX;
  FRotateCenterY = b.RotateCenterY;
  FAlphaEdgeFeathering = b.AlphaEdgeFeathering;
  FSelected = Bool(b.Selected);
  FGroupIndex = b.GroupIndex;
  FAspectRatioLocked = Bool(b.AspectRatioLocked);
  FAntiAlias = Bool(b.AntiAlias);
  FStoredAspectRatio = b.StoredAspectRatio;
  if (b.HasTag) FTag = b.Tag;
  FBorderColor = b.BorderColor;
  FBorderWidth = b.BorderWidth;
  FFillColor = b.FillColor;
  FFillColor2 = b.FillColor2;
  FFillGradient = b.FillGradient;
  // The record always carries shadow fields, so a layer without a shadow object gets one here.
  if (!FSoftShadow) FSoftShadow = std::make_unique<TPXVSoftShadow>();
  FSoftShadow->Enabled = Bool(b.ShadowEnabled);
  FSoftShadow->Radius = b.ShadowRadius;
  FSoftShadow->OffsetX = b.ShadowOffsetX;
  FSoftShadow->OffsetY = b.ShadowOffsetY;
  FSoftShadow->Intensity = b.ShadowIntensity;
  FSoftShadow->Color = b.ShadowColor;
  // Called once, after the last field, so whatever reacts to the change sees the complete layer.
  Changed(true);
  return version;
}

// ---------------------------------------------------------------------------------------------
// Header peek

void PeekLayerRecordHeader(TStream* Stream, bool Restore, int32_t& Size, TPXLayerKind& Kind, TGUID& GUID) {
  // Remembered so that Restore can put the stream back and the same record can then be read in
  // full from its first byte.
  const int64_t start = Stream->Position();
  TLayerRecordReader r(Stream, Stream->Size());
  Size = r.Int();
  r.Int();  // version
  // Only the low byte selects the kind: a stored 258 gives 2. The value is not checked against the
  // known kinds here.
  Kind = static_cast<TPXLayerKind>(r.Int() & 0xFF);
  GUID = r.Guid();
  // Without Restore the stream stays after the GUID, 28 bytes into the record: three integers and
  // 16 bytes.
  if (Restore) Stream->SetPosition(start);
}

// ---------------------------------------------------------------------------------------------
// The older per-view layout

bool TLegacyPictureRanges::Take(int64_t Start, int64_t End) {
  // Finds the first taken range that starts after Start. Taken ranges never overlap each other, so
  // checking this one and the one before it is enough.
  const auto next = FRanges.upper_bound(Start);
  // With 100 to 200 taken, a request for 50 to 120 fails here, because the next range begins
  // before 120.
  if (next != FRanges.end() && next->first < End) return false;
  // With 100 to 200 taken, 150 to 250 fails here, while 200 to 300 passes since a range's end is
  // exclusive.
  if (next != FRanges.begin() && std::prev(next)->second > Start) return false;
  FRanges.emplace(Start, End);
  return true;
}

// Fields go straight into the layer, so an exception midway leaves those already read in place.
// Each version test must match the order of the layout; a field the version lacks keeps the
// layer's current value.
void ReadLegacyLayer(TPXLayer* Layer, TStream* Stream, int32_t Version, int32_t Compression,
                     TLegacyPictureRanges* Taken) {
  if (!Layer->FOwner) throw EPXException("Owner not assigned");
  IPXLayerOwner* owner = Layer->FOwner;
  const int64_t streamSize = Stream->Size();
  TLayerRecordReader r(Stream, streamSize);

  Layer->FVisible = Bool(r.Byte());
  Layer->FVisibleBox = Bool(r.Byte());
  Layer->FTransparency = r.Int();
  if (Version >= 7) Layer->FOpacity = r.Double();
  Layer->FPosX = r.Int();
  Layer->FPosY = r.Int();
  Layer->FCropped = Bool(r.Byte());
  Layer->FLocked = Bool(r.Byte());
  Layer->FMagnifierEnabled = Bool(r.Byte());
  Layer->FMagnifierZoom = r.Double();
  Layer->FMagnifierShape = r.Byte();
  if (Version >= 3) Layer->FMagnifierSource = r.Byte();
  Layer->FOperation = r.Byte();
  const int32_t width = r.Int();
  const int32_t height = r.Int();
  Layer->SetWidthD(width);
  Layer->SetHeightD(height);
  if (Version >= 3) {
    Layer->FImageResampleFilter = static_cast<TResampleFilter>(r.Byte());
    Layer->FImageUseResampleFilter = Bool(r.Byte());
    // This layout stores the name as a count of single bytes, not UTF-16 units, hence the
    // conversion to UTF-8 below.
    const int32_t nameLen = r.Length(1);
    std::string name(static_cast<size_t>(nameLen), '\0');
    r.Bytes(name.data(), nameLen);
    Layer->FName = BytesToUtf8(name);
    const int32_t userLen = r.Length(1);
    std::vector<uint8_t> user(static_cast<size_t>(userLen));
    r.Bytes(user.data(), userLen);
    Layer->FUserData = std::move(user);
    Layer->FIsMask = Bool(r.Byte());
  }
  if (Version >= 4) Layer->FSelectable = Bool(r.Byte());
  if (Version >= 6) Layer->FDrawOuter = Bool(r.Byte());
  if (Version >= 8) Layer->FAlphaEdgeFeathering = r.Int();
  if (Version >= 9) {
    Layer->FRotateCenterX = r.Double();
    Layer->FRotateCenterY = r.Double();
    Layer->FRotate = r.Double();
    Layer->FGroupIndex = r.Int();
    Layer->FSelected = Bool(r.Byte());
  }
  // This layout stores no client rectangle, so any earlier one is cleared.
  Layer->FClientRect = TRect{0, 0, 0, 0};

  // The picture's absolute position is stored as two halves, low first: low 16 and high 1 give
  // 4294967312. Going through unsigned types keeps a low half with its top bit set from spreading
  // into the high half.
  const uint32_t low = static_cast<uint32_t>(r.Int());
  const uint32_t high = static_cast<uint32_t>(r.Int());
  const int64_t picturePos = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  // The end of this layer's own fields, to which the stream returns after the detour to the
  // picture.
  const int64_t after = r.Position();
  if (picturePos < 0 || picturePos >= streamSize) ThrowLayerRecordCorrupted();

  TPXBitmap* picture = owner->CurrentPicture();
  Stream->SetPosition(picturePos);
  if (Compression == -1 || Compression == -2) {
    TLayerRecordReader pr(Stream, streamSize);
    // Raw pictures start with their byte count, and reading it leaves the stream on the data that
    // LoadLayerRawPicture expects.
    const int32_t count = pr.Length(1);
    // The claimed range includes the 4-byte count: a picture at 500 with count 1000 takes 500 to
    // 1504. A second layer pointing into it is refused, even when there is no bitmap to load into.
    if (Taken && !Taken->Take(picturePos, pr.Position() + count)) ThrowLayerRecordCorrupted();
    if (picture) LoadLayerRawPicture(picture, Stream, count, Compression == -1);
  } else if (TPixoranIO* io = owner->GetIO()) {
    // An embedded picture file carries no length here, so only its first byte is claimed; that
    // still refuses two layers sharing one start.
    if (Taken && !Taken->Take(picturePos, picturePos + 1)) ThrowLayerRecordCorrupted();
    const int32_t type = LayerPictureFileType(Stream, Compression);
    const bool native = io->NativePixelFormat();
    // The setting belongs to the owner's IO object, not to this layer, so a mask only borrows it
    // for the load and both the normal and the exception path put the old value back.
    io->SetNativePixelFormat(native || Layer->FIsMask);
    try {
      io->LoadFromStream(Stream, type);
    } catch (...) {
      io->SetNativePixelFormat(native);
      throw;
    }
    io->SetNativePixelFormat(native);
  }
  // Clears whatever the setters and the picture load left in the flag, so a layer just read counts
  // as unmodified; it has to stay after them.
  Layer->FModified = 0;
  Stream->SetPosition(after);
}
