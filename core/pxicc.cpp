/*
 * Keeps ICC profiles as bytes, opens them with lcms2 and converts pixel runs, bitmaps and CMYK
 * rows through them. Loading stores the bytes; Open then checks their structure, asks the engine
 * for a handle and stamps a fresh id, and the header is parsed whether or not that worked.
 * Conversions pass through PrepareTransform, which keeps one transform per profile and remakes it
 * when a layout, parameter or destination id differs. The CMYK routines share one pair of
 * profiles, one per direction, whose transforms are made before the pair is published; without the
 * pair they use integer arithmetic.
 */
#include "core/pxicc.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/LazyLibrary.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Classes_streams.h"

// lcms2 is opened on the first profile: without it no profile opens (each is kept as bytes
// only, as one the engine refuses) and no transform is made, so pictures keep their pixels and
// CMYK goes through the plain arithmetic.
#define PX_LCMS_FUNCTIONS(X) \
  X(cmsCloseProfile) \
  X(cmsCreateTransform) \
  X(cmsDeleteTransform) \
  X(cmsDoTransform) \
  X(cmsOpenProfileFromMem)

PX_LAZY_LIBRARY(LcmsLibrary, PX_LCMS_FUNCTIONS, "liblcms2.so.2")

#define cmsCloseProfile(...) PX_LAZY_CALL(LcmsLibrary, cmsCloseProfile __VA_OPT__(, ) __VA_ARGS__)
#define cmsCreateTransform(...) PX_LAZY_CALL(LcmsLibrary, cmsCreateTransform __VA_OPT__(, ) __VA_ARGS__)
#define cmsDeleteTransform(...) PX_LAZY_CALL(LcmsLibrary, cmsDeleteTransform __VA_OPT__(, ) __VA_ARGS__)
#define cmsDoTransform(...) PX_LAZY_CALL(LcmsLibrary, cmsDoTransform __VA_OPT__(, ) __VA_ARGS__)
#define cmsOpenProfileFromMem(...) PX_LAZY_CALL(LcmsLibrary, cmsOpenProfileFromMem __VA_OPT__(, ) __VA_ARGS__)

namespace {

// Profiles and tag tables past these sizes are not worth parsing.
constexpr uint32_t kIccHeaderSize = 128;
constexpr uint32_t kMaxTagCount = 1000;
// Also a limit on whole tags: ParseHeader skips a text tag of this size or more.
constexpr size_t kMaxText = 1000;

// Pixels per chunk when a row needs re-encoding around the engine (Lab, weighted CMYK).
constexpr int32_t kChunk = 256;

// Incremented before use, so the first id is 1 and 0 is left for a profile that is not open.
std::atomic<uint64_t> g_nextProfileId{0};

// ICC numbers are big-endian; building them byte by byte works on any host order and alignment.
uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// One row of each layout: its size in bytes and its engine format (0 when unknown). Output
// formats exist only for the layouts the conversions produce.
struct TIccLayout {
  int32_t Bytes;
  cmsUInt32Number In;
  // Zero makes PrepareTransform refuse the layout as a destination.
  cmsUInt32Number Out;
};
// EXTRA_SH(2) has the engine step over the two unused bytes. There is no reversal flag here, so
// 255 is full ink, the opposite of iccfCMYK.
constexpr cmsUInt32Number kCmyk6 = COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | BYTES_SH(1) | EXTRA_SH(2);
constexpr cmsUInt32Number kThreeChannel = CHANNELS_SH(3) | BYTES_SH(1);  // any 3-channel space
// Indexed directly by the iccf codes, so the rows must stay in the order of those constants.
constexpr TIccLayout kLayouts[] = {
    {3, TYPE_RGB_8, 0},                       // iccfRGB
    {3, TYPE_BGR_8, TYPE_BGR_8},              // iccfBGR
    {4, TYPE_CMYK_8_REV, TYPE_CMYK_8_REV},    // iccfCMYK: 255 = no ink
    {6, kCmyk6, 0},                           // iccfCMYK6
    {3, TYPE_Lab_8, TYPE_Lab_8},              // iccfLab, a and b re-biased around the engine
    {1, TYPE_GRAY_8, TYPE_GRAY_8},            // iccfGray
    {2, TYPE_GRAY_16, TYPE_GRAY_16},          // iccfGray16
    {6, TYPE_RGB_16, TYPE_RGB_16},            // iccfRGB48
    {6, TYPE_RGB_16_SE, 0},                   // iccfRGB48BE
    {3, kThreeChannel, 0},                    // iccf3Channel
};
// Codes outside the table, such as the -1 from IccFormatOf, give nullptr.
const TIccLayout* Layout(TPXICCFormat f) {
  return f >= 0 && f < static_cast<int32_t>(std::size(kLayouts)) ? &kLayouts[f] : nullptr;
}

// TCIELab keeps a* and b* as signed bytes; the engine's 8-bit Lab has them biased by 128.
void FlipLabSign(uint8_t* p, int32_t count) {
  // Flipping the top bit adds 128 modulo 256 and is its own inverse, so the same call serves input
  // and output: -1 (0xFF) becomes 127 (0x7F) and back.
  for (int32_t i = 0; i < count; ++i, p += 3) {
    p[1] ^= 0x80;
    p[2] ^= 0x80;
  }
}

// Zero-terminated text of at most kMaxText - 1 bytes in [start, end); empty otherwise.
std::string TagText(const uint8_t* data, size_t start, size_t end) {
  // Callers add 8 or 12 to a tag's offset without checking its size: a 4-byte tag puts start
  // beyond end, and the subtraction below would wrap.
  if (start >= end) return {};
  const uint8_t* p = data + start;
  size_t avail = std::min(end - start, kMaxText);
  const void* nul = std::memchr(p, 0, avail);
  if (!nul) return {};
  return BytesToUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(nul) - p));
}

// Header and tag table lie inside the buffer and the header's size does not exceed it.
bool LooksLikeProfile(const std::vector<uint8_t>& d) {
  // The 4 bytes after the header hold the tag count read below.
  if (d.size() < kIccHeaderSize + 4) return false;
  uint32_t declared = ReadBE32(d.data());
  // The declared size may be smaller than the buffer, so trailing bytes are tolerated; the tags
  // are then held to the declared size.
  if (declared < kIccHeaderSize + 4 || declared > d.size()) return false;
  if (std::memcmp(d.data() + 36, "acsp", 4) != 0) return false;
  uint32_t count = ReadBE32(d.data() + kIccHeaderSize);
  // Each table record takes 12 bytes, so 10 tags need 128 + 4 + 120 = 252 bytes.
  if (count > kMaxTagCount || kIccHeaderSize + 4 + uint64_t(count) * 12 > declared) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* rec = d.data() + kIccHeaderSize + 4 + size_t(i) * 12;
    // Summed in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits and pass.
    if (uint64_t(ReadBE32(rec + 4)) + ReadBE32(rec + 8) > declared) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TPXICC

TPXICC::TPXICC() = default;

TPXICC::~TPXICC() { Clear(); }

void TPXICC::Clear() {
  // Must come before FApplied is reset below, because releasing a transform sets that flag.
  FreeTransform();
  if (FProfileHandle) cmsCloseProfile(static_cast<cmsHPROFILE>(FProfileHandle));
  FProfileHandle = nullptr;
  FProfileId = 0;
  FProfileData.clear();
  FProfileData.shrink_to_fit();
  FApplied = false;
  FCprtText.clear();
  FDescriptionText.clear();
  FColorSpace.clear();
  FConnectionSpace.clear();
}

void TPXICC::LoadFromBuffer(const void* Data, int32_t Size) {
  // Copied before clearing: Data may be this profile's own bytes.
  std::vector<uint8_t> bytes;
  // Null data or a size of zero or less leaves the vector empty, and the call ends as a plain
  // Clear.
  if (Data && Size > 0) bytes.assign(static_cast<const uint8_t*>(Data), static_cast<const uint8_t*>(Data) + Size);
  Clear();
  if (bytes.empty()) return;
  FProfileData = std::move(bytes);
  Open();
}

void TPXICC::Assign(const TPXICC* Source) {
  // Without this test Clear would destroy the bytes about to be copied.
  if (Source == this) return;
  Clear();
  if (Source && !Source->FProfileData.empty()) {
    FProfileData = Source->FProfileData;
    // The copy opens its own handle and gets its own id, so a transform made towards Source is not
    // reused for this object.
    Open();
  }
}

void TPXICC::Open() {
  // The engine only sees profiles whose header and tag table fit the bytes we hold.
  if (LooksLikeProfile(FProfileData)) {
    FProfileHandle = cmsOpenProfileFromMem(FProfileData.data(), static_cast<cmsUInt32Number>(FProfileData.size()));
    // A reload gives a new id, so transforms that other profiles cached towards the earlier
    // contents no longer match.
    if (FProfileHandle) FProfileId = ++g_nextProfileId;
  }
  ParseHeader();
}

void TPXICC::ParseHeader() {
  FCprtText.clear();
  FDescriptionText.clear();
  FColorSpace.clear();
  FConnectionSpace.clear();
  const size_t size = FProfileData.size();
  // Runs on bytes LooksLikeProfile may have rejected, so every bound is checked again here,
  // against the real buffer size and not the declared one.
  if (size <= kIccHeaderSize) return;
  const uint8_t* d = FProfileData.data();
  FColorSpace.assign(reinterpret_cast<const char*>(d + 16), 4);
  FConnectionSpace.assign(reinterpret_cast<const char*>(d + 20), 4);
  if (size < kIccHeaderSize + 4) return;
  uint32_t count = ReadBE32(d + kIccHeaderSize);
  if (count > kMaxTagCount) return;
  for (uint32_t i = 0; i < count; ++i) {
    size_t rec = kIccHeaderSize + 4 + size_t(i) * 12;
    if (rec + 12 > size) break;
    uint32_t offset = ReadBE32(d + rec + 4);
    uint32_t tagSize = ReadBE32(d + rec + 8);
    // A tag reaching outside the buffer ends the scan and keeps the texts found so far, whereas an
    // oversized one is merely skipped.
    if (offset > size || tagSize > size || uint64_t(offset) + tagSize > size) break;
    const size_t end = size_t(offset) + tagSize;
    if (tagSize >= kMaxText) continue;
    // Text starts after the tag's type signature and 4 reserved bytes; in "desc" a 4-byte length
    // comes first, hence 8 and 12. If a tag is repeated, the last one wins.
    if (std::memcmp(d + rec, "cprt", 4) == 0)
      FCprtText = TagText(d, size_t(offset) + 8, end);
    else if (std::memcmp(d + rec, "desc", 4) == 0)
      FDescriptionText = TagText(d, size_t(offset) + 12, end);
  }
}

void TPXICC::FreeTransform() {
  if (!FTransformHandle) return;
  cmsDeleteTransform(static_cast<cmsHTRANSFORM>(FTransformHandle));
  FTransformHandle = nullptr;
  // This also happens when PrepareTransform drops one transform to make another.
  FApplied = true;
}

bool TPXICC::PrepareTransform(const TPXICC* Dest, TPXICCFormat InFormat, int32_t X, int32_t Y,
                              TPXICCFormat OutFormat) {
  const TIccLayout* in = Layout(InFormat);
  const TIccLayout* out = Layout(OutFormat);
  if (!Dest || !IsValid() || !Dest->IsValid() || !in || !out || !out->Out) return false;
  // The destination is compared by id and not by address, so a reloaded profile, or another one at
  // the same address, is not mistaken for the old one.
  if (FTransformHandle && FInFormat == InFormat && FOutFormat == OutFormat && FParamX == X &&
      FParamY == Y && FDestId == Dest->FProfileId)
    return true;
  FreeTransform();
  // Perceptual intent, high-resolution tables; no one-pixel cache, so one transform may serve
  // several threads at once.
  FTransformHandle = cmsCreateTransform(static_cast<cmsHPROFILE>(FProfileHandle), in->In,
                                        static_cast<cmsHPROFILE>(Dest->FProfileHandle), out->Out,
                                        INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE);
  // Stored even if the engine refused. The reuse test needs a handle as well, so the next call
  // tries again.
  FInFormat = InFormat;
  FOutFormat = OutFormat;
  FParamX = X;
  FParamY = Y;
  FDestId = Dest->FProfileId;
  return FTransformHandle != nullptr;
}

bool TPXICC::Transform(const TPXICC* Dest, TPXICCFormat InFormat, int32_t Count, void* Output,
                       const void* Input, int32_t X, int32_t Y, TPXICCFormat OutFormat) {
  // With the arguments of the cached transform this writes no field, which is what lets threads
  // share a prepared profile. Different arguments replace the transform, so they must not be used
  // while another thread is converting.
  if (!PrepareTransform(Dest, InFormat, X, Y, OutFormat)) return false;
  // Tested after preparing, so an empty run still reports whether a transform can be had.
  if (Count <= 0 || !Input || !Output) return true;
  auto xf = static_cast<cmsHTRANSFORM>(FTransformHandle);
  if (InFormat == iccfLab) {
    // Re-bias a* and b* in a scratch chunk, never in the caller's input.
    uint8_t scratch[kChunk * 3];
    const auto* src = static_cast<const uint8_t*>(Input);
    auto* dst = static_cast<uint8_t*>(Output);
    const int32_t outBytes = kLayouts[OutFormat].Bytes;
    // 600 pixels go through as 256, 256 and 88.
    for (int32_t done = 0; done < Count; done += kChunk) {
      int32_t n = std::min(kChunk, Count - done);
      std::memcpy(scratch, src + size_t(done) * 3, size_t(n) * 3);
      FlipLabSign(scratch, n);
      cmsDoTransform(xf, scratch, dst + size_t(done) * outBytes, static_cast<cmsUInt32Number>(n));
    }
  } else {
    cmsDoTransform(xf, Input, Output, static_cast<cmsUInt32Number>(Count));
  }
  // Done once over the whole output, after all chunks; a second flip would undo the first.
  if (OutFormat == iccfLab) FlipLabSign(static_cast<uint8_t*>(Output), Count);
  return true;
}

namespace {
// A missing resource leaves the profile empty instead of keeping its earlier contents.
void LoadBuiltIn(TPXICC& icc, const char* name) {
  const TResourceEntry* e = FindResourceData(name, "ICC");
  if (e) icc.LoadFromBuffer(e->Data, static_cast<int32_t>(e->Size));
  else icc.Clear();
}
}  // namespace

void TPXICC::LoadSRGB() { LoadBuiltIn(*this, "SRGB"); }
void TPXICC::LoadDefaultCMYK() { LoadBuiltIn(*this, "DEFAULTCMYK"); }
void TPXICC::LoadWideGamutRGB() { LoadBuiltIn(*this, "WIDEGAMUTRGB"); }

const TPXICC* SharedSRGBProfile() {
  // Parsing the profile costs about as much as decoding a small picture, so it is done once.
  struct TShared {
    TPXICC Profile;
    TShared() { Profile.LoadSRGB(); }
  };
  // Initialising a local static is thread-safe: concurrent first callers wait until the profile is
  // loaded.
  static const TShared shared;
  return &shared.Profile;
}

bool LoadColorManagement() { return LcmsLibrary().Available(); }

void TPXICC::LoadFromStream(TStream* Stream, bool WholeStream) {
  Clear();
  if (!Stream) return;
  // A position beyond the end counts as nothing left.
  const int64_t left = std::max<int64_t>(Stream->Size() - Stream->Position(), 0);
  int64_t size = left;
  if (!WholeStream) {
    int32_t n = 0;
    Stream->ReadBuffer(&n, 4);
    size = n;
    // left was measured before the size field was read, so those 4 bytes come off: with 1000 left,
    // at most 996 may be declared.
    if (size < 0 || size > left - 4) throw EReadError("Stream read error");
  }
  // Only a whole-stream read can get here with such a size, since a stored size fits 32 bits.
  if (size > INT32_MAX) throw EReadError("Stream read error");
  if (size == 0) return;
  // Read into a local buffer, so a read that throws leaves the profile empty and not half filled.
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  Stream->ReadBuffer(bytes.data(), static_cast<int32_t>(size));
  FProfileData = std::move(bytes);
  Open();
}

void TPXICC::SaveToStream(TStream* Stream, bool RawOnly) const {
  if (!Stream) return;
  const int32_t size = ProfileSize();
  // An empty profile writes a size of 0, which LoadFromStream reads back as empty.
  if (!RawOnly) Stream->WriteBuffer(&size, 4);
  if (size > 0) Stream->WriteBuffer(FProfileData.data(), size);
}

bool TPXICC::IsCompatibleFormat(TPXICCFormat Format) const {
  if (Format < 0 || Format > iccf3Channel) return false;
  if (FColorSpace.empty()) return true;
  // Signatures are compared as four characters, so the trailing blank in "Lab " and "RGB "
  // matters.
  switch (Format) {
    case iccfCMYK:
    case iccfCMYK6:
      return FColorSpace == "CMYK";
    case iccfLab:
      return FColorSpace == "Lab ";
    case iccfGray:
    case iccfGray16:
      return FColorSpace == "GRAY";
    case iccf3Channel:
      return FColorSpace == "YCbr";
    default:  // RGB, BGR, RGB48, RGB48BE
      return FColorSpace == "RGB ";
  }
}

namespace {
TPXICCFormat IccFormatOf(TPXPixelFormat F) {
  switch (F) {
    case px8g: return iccfGray;
    case px16g: return iccfGray16;
    case px24RGB: return iccfBGR;
    case pxCMYK: return iccfCMYK;
    case pxRGB48: return iccfRGB48;
    case pxCIELab: return iccfLab;
    default: return -1;
  }
}
}  // namespace

bool TPXICC::ConvertBitmap(TPXBitmap* Bitmap, TPXPixelFormat NewPixelFormat, TPXICC* Dest) {
  if (!Bitmap || !Dest) return false;
  const TPXICCFormat in = IccFormatOf(Bitmap->PixelFormat()), out = IccFormatOf(NewPixelFormat);
  // Prepared before anything is allocated; the rows below then find this transform in the cache.
  if (in < 0 || out < 0 || !PrepareTransform(Dest, in, 0, 0, out)) return false;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // Rows are written to a separate bitmap, and Bitmap is replaced only after the last one
  // succeeded, so a failure leaves it as it was.
  TPXBitmap converted;
  if (!converted.Allocate(w, h, NewPixelFormat)) return false;
  for (int32_t y = 0; y < h; ++y)
    if (!Transform(Dest, in, w, converted.Scanline(y), Bitmap->Scanline(y), 0, 0, out)) return false;
  // Marks the profile as applied.
  FreeTransform();
  std::unique_ptr<TPXBitmap> alpha;
  // Copied aside first, because the converted bitmap received only colour rows and is about to
  // replace this one.
  if (Bitmap->HasAlphaChannel()) {
    alpha = std::make_unique<TPXBitmap>();
    alpha->Assign(Bitmap->AlphaChannel());
  }
  Bitmap->Assign(&converted);
  if (alpha) Bitmap->AlphaChannel()->Assign(alpha.get());
  return true;
}

// ---------------------------------------------------------------------------------------------
// The shared CMYK and sRGB profiles

namespace {

// Lock serialises creation and release. Converters take no lock: they use the two pointers once
// State reads 1.
struct TCmykProfiles {
  std::mutex Lock;
  // 0 not tried yet, 1 ready, 2 failed for good.
  std::atomic<int> State{0};
  std::unique_ptr<TPXICC> Cmyk;  // caches CMYK -> BGR towards Srgb
  std::unique_ptr<TPXICC> Srgb;  // caches BGR -> CMYK towards Cmyk
};

TCmykProfiles& CmykProfiles() {
  static TCmykProfiles shared;
  return shared;
}

bool UseCmykProfiles() {
  // The setting is tested first, so the profiles are not loaded while it is off.
  return GlobalSettingsInstance()->FCMYKProfileConversion != 0 && EnsureCmykProfiles();
}

}  // namespace

bool EnsureCmykProfiles() {
  TCmykProfiles& s = CmykProfiles();
  // Acquire pairs with the release store below: a thread that sees 1 also sees both pointers and
  // their transforms.
  int state = s.State.load(std::memory_order_acquire);
  if (state != 0) return state == 1;
  std::lock_guard<std::mutex> guard(s.Lock);
  // Another thread may have finished while this one waited; the mutex already gives the ordering,
  // so relaxed is enough.
  state = s.State.load(std::memory_order_relaxed);
  if (state != 0) return state == 1;
  auto cmyk = std::make_unique<TPXICC>();
  auto srgb = std::make_unique<TPXICC>();
  cmyk->LoadDefaultCMYK();
  bool ok = cmyk->IsValid();
  if (ok) {
    srgb->LoadSRGB();
    // A profile caches a single transform, so each of the two holds one direction. Making both
    // here means later conversions only reuse them.
    ok = srgb->IsValid() && cmyk->PrepareTransform(srgb.get(), iccfCMYK, 0, 0, iccfBGR) &&
         srgb->PrepareTransform(cmyk.get(), iccfBGR, 0, 0, iccfCMYK);
  }
  if (ok) {
    s.Cmyk = std::move(cmyk);
    s.Srgb = std::move(srgb);
  }
  // Stored last, once the pointers are in place. On failure the locals free whatever was opened.
  s.State.store(ok ? 1 : 2, std::memory_order_release);
  return ok;
}

// Resets the state, so the next EnsureCmykProfiles loads again, even after a failure. Since
// converters use the pointers without the lock, no conversion may be running.
void FreeCmykProfiles() {
  TCmykProfiles& s = CmykProfiles();
  std::lock_guard<std::mutex> guard(s.Lock);
  s.Cmyk.reset();
  s.Srgb.reset();
  s.State.store(0, std::memory_order_release);
}

namespace {

TRGB CmykToRgbArith(const TCMYK& c) {
  TRGB r;
  // Bytes are complemented, so multiplying applies both inks: c 200 with k 128 gives 25600 / 255 =
  // 100.
  r.r = static_cast<uint8_t>(c.c * c.k / 255);
  r.g = static_cast<uint8_t>(c.m * c.k / 255);
  r.b = static_cast<uint8_t>(c.y * c.k / 255);
  return r;
}

TCMYK RgbToCmykArith(const TRGB& rgb) {
  TCMYK c;
  // The strongest channel becomes k and the others are scaled to it: (100, 50, 200) gives k 200, c
  // 127, m 63, y 255. The divisions truncate, so red comes back as 99.
  int k = std::max({rgb.r, rgb.g, rgb.b});
  c.k = static_cast<uint8_t>(k);
  // Black has nothing to scale by, so it is carried by k alone, with the other inks at none (255).
  if (k == 0) {
    c.c = c.m = c.y = 255;
  } else {
    c.c = static_cast<uint8_t>(rgb.r * 255 / k);
    c.m = static_cast<uint8_t>(rgb.g * 255 / k);
    c.y = static_cast<uint8_t>(rgb.b * 255 / k);
  }
  return c;
}

uint8_t Mix(uint8_t out, uint8_t now, int32_t weight) {
  // A weight of 262144 (1 << 18) gives now, 0 keeps out, and 131072 between 100 and 200 gives 150.
  // The shift rounds downwards, so a falling channel drops by at least 1 for any positive weight.
  return static_cast<uint8_t>(out + ((int64_t(now) - out) * weight >> 18));
}

}  // namespace

TRGB CmykToRgbPixel(const TCMYK& Cmyk) {
  if (UseCmykProfiles()) {
    TCmykProfiles& s = CmykProfiles();
    TRGB r;
    // Same layouts and parameters as in EnsureCmykProfiles, so the shared transform is reused and
    // not remade.
    if (s.Cmyk->Transform(s.Srgb.get(), iccfCMYK, 1, &r, &Cmyk, 0, 0, iccfBGR)) return r;
  }
  return CmykToRgbArith(Cmyk);
}

TCMYK RgbToCmykPixel(const TRGB& Rgb) {
  if (UseCmykProfiles()) {
    TCmykProfiles& s = CmykProfiles();
    TCMYK c;
    if (s.Srgb->Transform(s.Cmyk.get(), iccfBGR, 1, &c, &Rgb, 0, 0, iccfCMYK)) return c;
  }
  return RgbToCmykArith(Rgb);
}

void CmykToRgbRow(const TCMYK* Input, TRGB* Output, int32_t Count, const int32_t* Weights) {
  if (!Input || !Output || Count <= 0) return;
  const bool icc = UseCmykProfiles();
  TCmykProfiles& s = CmykProfiles();
  // Without weights the engine writes straight to Output. Weighted rows need the scratch chunk
  // below, as the old output is part of the blend.
  if (icc && !Weights && s.Cmyk->Transform(s.Srgb.get(), iccfCMYK, Count, Output, Input, 0, 0, iccfBGR))
    return;
  TRGB now[kChunk];
  for (int32_t done = 0; done < Count; done += kChunk) {
    const int32_t n = std::min(kChunk, Count - done);
    // The choice is made per chunk: one the engine cannot convert falls back to arithmetic and is
    // then copied or blended the same way.
    if (!icc || !s.Cmyk->Transform(s.Srgb.get(), iccfCMYK, n, now, Input + done, 0, 0, iccfBGR))
      for (int32_t i = 0; i < n; ++i) now[i] = CmykToRgbArith(Input[done + i]);
    TRGB* out = Output + done;
    if (!Weights) {
      std::copy_n(now, n, out);
      continue;
    }
    for (int32_t i = 0; i < n; ++i) {
      const int32_t w = Weights[done + i];
      out[i].r = Mix(out[i].r, now[i].r, w);
      out[i].g = Mix(out[i].g, now[i].g, w);
      out[i].b = Mix(out[i].b, now[i].b, w);
    }
  }
}

void RgbToCmykRow(const TRGB* Input, TCMYK* Output, int32_t Count) {
  if (!Input || !Output || Count <= 0) return;
  if (UseCmykProfiles()) {
    TCmykProfiles& s = CmykProfiles();
    if (s.Srgb->Transform(s.Cmyk.get(), iccfBGR, Count, Output, Input, 0, 0, iccfCMYK)) return;
  }
  // Reached with Output still untouched, when the profiles are off or unavailable or the transform
  // was refused.
  for (int32_t i = 0; i < Count; ++i) Output[i] = RgbToCmykArith(Input[i]);
}
