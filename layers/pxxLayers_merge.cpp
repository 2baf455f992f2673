// Moving content between layers: Assign (properties, and pixels between image layers),
// SwapLayerContents (exchange, the picture storage handed over), BlendLayerPair (one layer
// flattened onto another into a plain picture with alpha) and BlendLayerStackInPlace (layers of
// one box composed over a base in one pass).
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "core/hypxutils.h"
#include "core/hypxutils_threads.h"
#include "core/pxkernels_mono.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "layers/pxxLayers.h"
#include "layers/pxxLayers_blend.h"
#include "layers/pxxLayers_merge_impl.h"
#include "platform/rtl/CpuFeatures.h"
#include "proc/pixoranproc_blur.h"
#include "proc/pixoranproc_resample.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

// ---------------------------------------------------------------------------------------------
// Assign

void TPXLayer::Assign(TPXLayer* Source) {
  if (!Source || Source == this) return;
  const uint8_t wasUpdating = FUpdating;
  FUpdating = 1;
  const bool sameKind = Source->FKind == FKind;
  // Between different kinds the box is taken as the source shows it (some kinds derive it).
  FWidth = sameKind ? Source->FWidth : Source->GetWidthD();
  FHeight = sameKind ? Source->FHeight : Source->GetHeightD();
  FPosX = sameKind ? Source->FPosX : Source->GetPosXD();
  FPosY = sameKind ? Source->FPosY : Source->GetPosYD();
  FVisible = Source->FVisible;
  FVisibleBox = Source->FVisibleBox;
  FSelectable = Source->FSelectable;
  FTransparency = Source->FTransparency;
  FOpacity = Source->FOpacity;
  FClientRect = Source->FClientRect;
  FCropped = Source->FCropped;
  FLocked = Source->FLocked;
  FOperation = Source->FOperation;
  FName = Source->FName;
  FIsMask = Source->FIsMask;
  FMaskInverted = Source->FMaskInverted;
  FDrawOuter = Source->FDrawOuter;
  FAlphaEdgeFeathering = Source->FAlphaEdgeFeathering;
  FGroupIndex = Source->FGroupIndex;
  FSelected = Source->FSelected;
  FAspectRatioLocked = Source->FAspectRatioLocked;
  FBorderColor = Source->BorderColor();
  FBorderWidth = Source->BorderWidth();
  FFillColor = Source->FillColor();
  FFillColor2 = Source->FFillColor2;
  FFillGradient = Source->FFillGradient;
  FFillOpacity = Source->FFillOpacity;
  FRotate = Source->FRotate;
  FRotateCenterX = Source->FRotateCenterX;
  FRotateCenterY = Source->FRotateCenterY;
  FAntiAlias = Source->FAntiAlias;
  FStoredAspectRatio = Source->FStoredAspectRatio;
  FSoftShadow->Assign(Source->FSoftShadow.get());
  FUserData.clear();
  FUserData.shrink_to_fit();
  KindBorderChanged();

  AssignContent(Source);

  FUpdating = wasUpdating;
  // The content changed: whatever was rendered before no longer holds, even while updating.
  InvalidateCache();
  Changed(true);
}

void TPXImageLayer::AssignContent(TPXLayer* Source) {
  auto* source = dynamic_cast<TPXImageLayer*>(Source);
  if (!source) return;
  if (Bitmap() && source->Bitmap()) Bitmap()->AssignFrom(source->Bitmap(), false);
  FMagnifierEnabled = Source->FMagnifierEnabled;
  FMagnifierZoom = Source->FMagnifierZoom;
  FMagnifierShape = Source->FMagnifierShape;
  FMagnifierSource = Source->FMagnifierSource;
  FImageResampleFilter = Source->FImageResampleFilter;
  FImageUseResampleFilter = Source->FImageUseResampleFilter;
}

// ---------------------------------------------------------------------------------------------
// SwapLayerContents

void TPXImageLayer::SwapContent(TPXLayer* Other) {
  auto* r = static_cast<TPXImageLayer*>(Other);
  TPXImageLayer* l = this;
  using std::swap;
  // L's bitmap object takes R's storage; each bitmap object stays with its layer and so does
  // the ownership flag (handing it over would let a layer free a bitmap it never owned).
  if (!l->FBitmap) l->FBitmap = std::make_unique<TPXBitmap>();
  if (r->FBitmap) {
    // The bitmap's events belong to whoever watches L's bitmap.
    const TNotifyEvent onChange = l->FBitmap->OnChange();
    const TPXProgressEvent onProgress = l->FBitmap->OnProgress();
    r->FBitmap->MoveStorageTo(l->FBitmap.get());
    l->FBitmap->SetOnChange(onChange);
    l->FBitmap->SetOnProgress(onProgress);
  } else {
    l->FBitmap->FreeImage();
  }
  swap(FMagnifierEnabled, r->FMagnifierEnabled);
  swap(FMagnifierZoom, r->FMagnifierZoom);
  swap(FMagnifierShape, r->FMagnifierShape);
  swap(FMagnifierSource, r->FMagnifierSource);
  swap(FImageResampleFilter, r->FImageResampleFilter);
  swap(FImageUseResampleFilter, r->FImageUseResampleFilter);
  if (IPXLayerOwner* owner = FOwner; owner && r->FBitmap && owner->CurrentPicture() == r->FBitmap.get())
    owner->SetCurrentPicture(l->FBitmap.get());
}

void SwapLayerContents(TPXLayer* L, TPXLayer* R) {
  if (!L || !R) throw EPXException("Layer not assigned");
  if (L->FKind != R->FKind) throw EPXException("Layers must be of same type");
  if (L == R) return;
  using std::swap;
  swap(L->FWidth, R->FWidth);
  swap(L->FHeight, R->FHeight);
  swap(L->FVisible, R->FVisible);
  swap(L->FVisibleBox, R->FVisibleBox);
  swap(L->FSelectable, R->FSelectable);
  swap(L->FTransparency, R->FTransparency);
  swap(L->FOpacity, R->FOpacity);
  swap(L->FFillOpacity, R->FFillOpacity);
  swap(L->FPosX, R->FPosX);
  swap(L->FPosY, R->FPosY);
  swap(L->FCropped, R->FCropped);
  swap(L->FLocked, R->FLocked);
  swap(L->FOperation, R->FOperation);
  swap(L->FUserData, R->FUserData);
  swap(L->FName, R->FName);
  swap(L->FIsMask, R->FIsMask);
  swap(L->FMaskInverted, R->FMaskInverted);
  swap(L->FDrawOuter, R->FDrawOuter);
  swap(L->FGUID, R->FGUID);
  swap(L->FAlphaEdgeFeathering, R->FAlphaEdgeFeathering);
  swap(L->FGroupIndex, R->FGroupIndex);
  swap(L->FSelected, R->FSelected);
  swap(L->FAspectRatioLocked, R->FAspectRatioLocked);
  swap(L->FTag, R->FTag);
  swap(L->FBorderColor, R->FBorderColor);
  swap(L->FBorderWidth, R->FBorderWidth);
  swap(L->FFillColor, R->FFillColor);
  swap(L->FFillColor2, R->FFillColor2);
  swap(L->FFillGradient, R->FFillGradient);
  swap(L->FRotate, R->FRotate);
  swap(L->FRotateCenterX, R->FRotateCenterX);
  swap(L->FRotateCenterY, R->FRotateCenterY);
  swap(L->FAntiAlias, R->FAntiAlias);
  swap(L->FStoredAspectRatio, R->FStoredAspectRatio);
  swap(L->FSoftShadow, R->FSoftShadow);

  // The kinds' own fields go across with both layers updating: a font handed over first must not
  // lay out a layer whose other fields are still the old ones.
  const uint8_t updatingL = L->FUpdating, updatingR = R->FUpdating;
  L->FUpdating = R->FUpdating = 1;
  try {
    L->SwapContent(R);
  } catch (...) {
    L->FUpdating = updatingL, R->FUpdating = updatingR;
    throw;
  }
  L->FUpdating = updatingL, R->FUpdating = updatingR;

  L->InvalidateCache();
  R->InvalidateCache();
  L->Changed(true);
  R->Changed(true);
}

// ---------------------------------------------------------------------------------------------
// BlendLayerPair

namespace {

// The formats whose rows GetRowRGB24 reads natively; others are converted on a copy first.
constexpr TPXPixelFormatSet kBlendFormats{px1g, px8p, px8g, px16g, px24RGB};

// A layer's picture at its box size with border, feathering and shadow, and where it goes. The
// layer's own bitmap serves read-only when nothing needs changing; otherwise a private copy does,
// so the layer keeps format, pixels and modified flag on every path.
struct TBlendPicture {
  TPXBitmap* Bitmap = nullptr;  // nil: nothing to draw
  std::unique_ptr<TPXBitmap> Copy;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

std::unique_ptr<TPXBitmap> PrivateCopy(TPXBitmap* Source) {
  auto copy = std::make_unique<TPXBitmap>();
  copy->AssignFrom(Source, false);
  if (copy->IsEmpty()) throw EPXException("Not enough memory to merge layers");
  return copy;
}

// What a layer's picture needs before it blends: each of these works on a private copy.
struct TBlendChanges {
  bool Resize, Border, Feather, Shadow, Convert;
  TBlendChanges(TPXLayer* Layer, TPXBitmap* Source)
      : Resize(Source->Width() != Layer->GetWidth() || Source->Height() != Layer->GetHeight()),
        Border(Layer->BorderWidth() > 0 && Layer->BorderColor() != clNone),
        Feather(Layer->AlphaEdgeFeathering() > 0 && Source->HasAlphaChannel()),
        Shadow(Layer->SoftShadow()->Enabled && Layer->GetIndex() > 0),
        Convert(!kBlendFormats.Contains(Source->PixelFormat())) {}
  bool Any() const { return Resize || Border || Feather || Shadow || Convert; }
};

void PrepareLayerForBlend(TBlendPicture& Out, TPXLayer* Layer, TResampleFilter Filter) {
  Out.X = Layer->GetPosX();
  Out.Y = Layer->GetPosY();
  TPXBitmap* source = Layer->GetBitmap();
  if (!source || source->IsEmpty()) return;
  const int32_t w = Layer->GetWidth(), h = Layer->GetHeight();
  const double s = (double(w) / source->Width() + double(h) / source->Height()) / 2;

  const TBlendChanges changes(Layer, source);
  const bool resize = changes.Resize, border = changes.Border, feather = changes.Feather, shadow = changes.Shadow,
             convert = changes.Convert;
  if (!changes.Any()) {
    Out.Bitmap = source;
    Out.Width = source->Width();
    Out.Height = source->Height();
    return;
  }

  Out.Copy = PrivateCopy(source);
  TPXBitmap* b = Out.Copy.get();
  if (convert) b->EnsurePixelFormat(kBlendFormats, true);
  if (resize) b->Resample(w, h, Layer->ImageUseResampleFilter() ? Layer->ImageResampleFilter() : Filter, false, false);
  if (border) {
    const int32_t bw = Layer->BorderWidth(), half = bw / 2;
    b->DrawRectangle(half, half, b->Width() + 1 - half, b->Height() + 1 - half, Layer->BorderColor(), bw, 255, clNone,
                     255);
  }
  if (feather) b->FeatherAlphaEdges(Trunc32(Layer->AlphaEdgeFeathering() * s));
  if (shadow) {
    const TPXVSoftShadow* ss = Layer->SoftShadow();
    const int32_t oldW = b->Width(), oldH = b->Height();
    const int32_t color = (ss->Color.r << 16) | (ss->Color.g << 8) | ss->Color.b;
    ApplySoftShadow(b, Trunc32(ss->OffsetX * s), Trunc32(ss->OffsetY * s), double(Trunc(ss->Radius * s)), ss->Intensity,
                    true, color, GlobalSettingsInstance()->FSoftShadowParam, {}, nullptr);
    Out.X -= (b->Width() - oldW) / 2;
    Out.Y -= (b->Height() - oldH) / 2;
  }
  Out.Bitmap = b;
  Out.Width = b->Width();
  Out.Height = b->Height();
}

// The mask layer's picture as px8g at the mask layer's box size.
struct TBlendMask {
  TPXBitmap* Bitmap = nullptr;  // nil: no pixel lets B through
  std::unique_ptr<TPXBitmap> Copy;
  std::unique_ptr<TPXBitmap> Stretched;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

void PrepareMask(TBlendMask& Out, TPXLayer* Mask) {
  Out.X = Mask->GetPosX();
  Out.Y = Mask->GetPosY();
  TPXBitmap* m = Mask->GetBitmap();
  if (!m || m->IsEmpty()) return;
  if (m->PixelFormat() != px8g) {
    Out.Copy = PrivateCopy(m);
    Out.Copy->EnsurePixelFormat(TPXPixelFormatSet{px8g}, true);
    m = Out.Copy.get();
  }
  const int32_t w = Mask->GetWidth(), h = Mask->GetHeight();
  if (m->Width() != w || m->Height() != h) {
    Out.Stretched = std::make_unique<TPXBitmap>();
    if (!Out.Stretched->Allocate(w, h, m->PixelFormat())) throw EPXException("Not enough memory to merge layers");
    StretchNearest(m, Out.Stretched.get(), nullptr, {});
    m = Out.Stretched.get();
  }
  Out.Bitmap = m;
  Out.Width = m->Width();
  Out.Height = m->Height();
}

// One layer's weights: Transparency and Opacity as the layer holds them.
struct TBlendWeights {
  int32_t Transparency = 255;
  double Opacity = 1.0;
  uint8_t Clamp[256];  // min(v, Transparency) where that is a byte (fast path)
  uint8_t Lone[256];   // the alpha where only this layer covers: Trunc(min(v, T) x Opacity)
  bool Exact = false;  // Opacity 1 and Transparency >= 0: integer arithmetic equals the formula

  void Setup(const TPXLayer* Layer) {
    Transparency = Layer->Transparency();
    Opacity = Layer->Opacity();
    Exact = Opacity == 1.0 && Transparency >= 0;
    for (int32_t v = 0; v < 256; ++v) {
      const int32_t m = std::min(v, Transparency);
      Clamp[v] = static_cast<uint8_t>(std::clamp(m, 0, 255));
      Lone[v] = Opacity == 1.0 ? Clamp[v] : static_cast<uint8_t>(std::clamp<int64_t>(Trunc(m * Opacity), 0, 255));
    }
  }
  double Alpha(int32_t v) const { return std::min(v, Transparency) / 255.0 * Opacity; }
};

// The merge's own arithmetic for one overlapping pixel, in doubles, as the reference.
inline void BlendPixelDouble(const TRGB& A, const TRGB& C, double AlphaA, double AlphaB, TRGB& Out, uint8_t& Alpha) {
  const double rest = (1 - AlphaB) * AlphaA;
  const double total = AlphaB + rest;
  if (total != 0) {
    Out.r = ClampByte(Round32((C.r * AlphaB + A.r * rest) / total));
    Out.g = ClampByte(Round32((C.g * AlphaB + A.g * rest) / total));
    Out.b = ClampByte(Round32((C.b * AlphaB + A.b * rest) / total));
  } else {
    Out = C;
  }
  Alpha = static_cast<uint8_t>(ClampInt(Round32(total * 255), 0, 255));
}

// Round((C x ib x 255 + A x (255 - ib) x ia) / Den) for byte weights. The exact quotient is
// never within 1 / (2 Den) of a half unless it is one, far beyond the formula's rounding error,
// so it rounds as the double formula does; exact halves are left to the double formula.
inline bool BlendChannelExact(int32_t C, int32_t A, int32_t Ib, int32_t Ia, int32_t Den, uint8_t& Out) {
  const int32_t num = C * Ib * 255 + A * (255 - Ib) * Ia;
  int32_t q = num / Den;
  const int32_t r2 = 2 * (num - q * Den);
  if (r2 == Den) return false;
  if (r2 > Den) ++q;
  Out = static_cast<uint8_t>(q);
  return true;
}

// Over an opaque A: Out = Round((C x W + A x (255 - W)) / 255) for each channel, W per pixel.
// 255 is odd, so there are no halves and (x + 127) / 255 is the rounding.
void BlendOverOpaqueScalar(const uint8_t* C, const uint8_t* A, const uint8_t* W, uint8_t* Out, size_t First,
                           size_t N) {
  for (size_t i = First; i < N; ++i) {
    const uint32_t w = W[i], v = 255 - w;
    for (size_t k = 3 * i; k < 3 * i + 3; ++k) Out[k] = static_cast<uint8_t>((C[k] * w + A[k] * v + 127) / 255);
  }
}

#if defined(__SSE2__)
// Sixteen bytes of the same, W per byte.
inline __m128i BlendBytes16(__m128i C, __m128i A, __m128i W) {
  const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255), k127 = _mm_set1_epi16(127),
                kDiv = _mm_set1_epi16(static_cast<short>(0x8081));
  auto half = [&](__m128i c, __m128i a, __m128i w) {
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(c, w), _mm_mullo_epi16(a, _mm_sub_epi16(k255, w)));
    x = _mm_add_epi16(x, k127);
    return _mm_srli_epi16(_mm_mulhi_epu16(x, kDiv), 7);  // x / 255 for any 16-bit x
  };
  const __m128i lo = half(_mm_unpacklo_epi8(C, zero), _mm_unpacklo_epi8(A, zero), _mm_unpacklo_epi8(W, zero));
  const __m128i hi = half(_mm_unpackhi_epi8(C, zero), _mm_unpackhi_epi8(A, zero), _mm_unpackhi_epi8(W, zero));
  return _mm_packus_epi16(lo, hi);
}

// Sixteen pixels at a time; blocks all opaque or all clear are copies. Spread turns the sixteen
// weights into the weights of the block's 48 bytes.
template <class TSpread>
inline void BlendOverOpaqueBlocks(const uint8_t* C, const uint8_t* A, const uint8_t* W, uint8_t* Out, size_t N,
                                  TSpread Spread) {
  size_t i = 0;
  const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF)), zero = _mm_setzero_si128();
  for (; i + 16 <= N; i += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(W + i));
    const size_t o = 3 * i;
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(w, ones)) == 0xFFFF) {
      std::memcpy(Out + o, C + o, 48);
    } else if (_mm_movemask_epi8(_mm_cmpeq_epi8(w, zero)) == 0xFFFF) {
      if (Out != A) std::memcpy(Out + o, A + o, 48);
    } else {
      __m128i w3[3];
      Spread(w, W + i, w3);
      for (size_t k = 0; k < 3; ++k) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(C + o + 16 * k));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + o + 16 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + o + 16 * k), BlendBytes16(c, a, w3[k]));
      }
    }
  }
  BlendOverOpaqueScalar(C, A, W, Out, i, N);
}

struct TSpreadSse2 {
  void operator()(__m128i, const uint8_t* Weights, __m128i* W3) const {
    alignas(16) uint8_t spread[48];
    for (size_t k = 0; k < 16; ++k) spread[3 * k] = spread[3 * k + 1] = spread[3 * k + 2] = Weights[k];
    for (size_t k = 0; k < 3; ++k) W3[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(spread + 16 * k));
  }
};

struct TSpreadSsse3 {
  __attribute__((target("ssse3"))) void operator()(__m128i W, const uint8_t*, __m128i* W3) const {
    W3[0] = _mm_shuffle_epi8(W, _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5));
    W3[1] = _mm_shuffle_epi8(W, _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10));
    W3[2] = _mm_shuffle_epi8(W, _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15));
  }
};

void BlendOverOpaqueSse2(const uint8_t* C, const uint8_t* A, const uint8_t* W, uint8_t* Out, size_t N) {
  BlendOverOpaqueBlocks(C, A, W, Out, N, TSpreadSse2{});
}

__attribute__((target("ssse3"))) void BlendOverOpaqueSsse3(const uint8_t* C, const uint8_t* A, const uint8_t* W,
                                                           uint8_t* Out, size_t N) {
  BlendOverOpaqueBlocks(C, A, W, Out, N, TSpreadSsse3{});
}
#endif

// Thirty-two pixels (96 bytes, three 32-byte vectors) at a time with AVX2; the rest as above.
// Each 16-byte lane of a vector holds the weights of at most six pixels: the lane's weights are
// loaded from the pixel its first byte belongs to and spread by one of three byte patterns.
// One multiply-add per byte pair: with c = C - 128 and a = A - 128 as signed bytes,
// W x c + (255 - W) x a = C x W + A x (255 - W) - 128 x 255 fits a signed word, and adding
// 128 x 255 + 127 gives the rounding's numerator as an unsigned word.
__attribute__((target("avx2"), always_inline)) inline __m256i BlendHalf32(__m256i Pixels, __m256i Weights) {
  const __m256i kBias = _mm256_set1_epi16(128 * 255 + 127), kDiv = _mm256_set1_epi16(static_cast<short>(0x8081));
  const __m256i x = _mm256_add_epi16(_mm256_maddubs_epi16(Weights, Pixels), kBias);
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, kDiv), 7);  // x / 255 for any 16-bit x
}

__attribute__((target("avx2"), always_inline)) inline __m256i BlendBytes32(__m256i C, __m256i A, __m256i W) {
  const __m256i k80 = _mm256_set1_epi8(static_cast<char>(0x80)), kFF = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i c = _mm256_xor_si256(C, k80), a = _mm256_xor_si256(A, k80), v = _mm256_xor_si256(W, kFF);
  const __m256i lo = BlendHalf32(_mm256_unpacklo_epi8(c, a), _mm256_unpacklo_epi8(W, v));
  const __m256i hi = BlendHalf32(_mm256_unpackhi_epi8(c, a), _mm256_unpackhi_epi8(W, v));
  return _mm256_packus_epi16(lo, hi);
}

// The weights of pixels Lo .. Lo + 7 and Hi .. Hi + 7 in the two lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i WeightLanes(const uint8_t* W, int Lo, int Hi) {
  return _mm256_set_m128i(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(W + Hi)),
                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(W + Lo)));
}

__attribute__((target("avx2"), always_inline)) inline void Copy64(uint8_t* To, const uint8_t* From) {
  const auto* f = reinterpret_cast<const __m256i*>(From);
  auto* t = reinterpret_cast<__m256i*>(To);
  _mm256_storeu_si256(t, _mm256_loadu_si256(f));
  _mm256_storeu_si256(t + 1, _mm256_loadu_si256(f + 1));
}

// Copies Size >= 64 bytes (no overlap) in whole 64-byte lines of To, fetching From 1 KB ahead:
// each run starts where the hardware prefetchers have not been, and glibc's memcpy took a
// quarter more time over the opaque runs of a picture.
__attribute__((target("avx2"))) void CopyRun(uint8_t* To, const uint8_t* From, size_t Size) {
  Copy64(To, From);
  for (size_t k = 64 - (reinterpret_cast<uintptr_t>(To) & 63); k + 64 <= Size; k += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(From + k) + 1024, _MM_HINT_T0);
    Copy64(To + k, From + k);
  }
  Copy64(To + Size - 64, From + Size - 64);
}

__attribute__((target("avx2"))) void BlendOverOpaqueAvx2(const uint8_t* C, const uint8_t* A, const uint8_t* W,
                                                         uint8_t* Out, size_t N) {
  // Byte j of a lane starting at byte b belongs to pixel (b + j) / 3; b mod 3 is 0, 1 or 2.
  const __m128i p0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i p1 = _mm_setr_epi8(0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5);
  const __m128i p2 = _mm_setr_epi8(0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5);
  const __m256i s0 = _mm256_set_m128i(p1, p0), s1 = _mm256_set_m128i(p0, p2), s2 = _mm256_set_m128i(p2, p1);
  const __m256i ones = _mm256_set1_epi8(static_cast<char>(0xFF)), zero = _mm256_setzero_si256();
  constexpr size_t kAhead = 1536;
  size_t i = 0;
  // The lanes' eight-byte weight loads reach two pixels past the block.
  for (; i + 34 <= N; i += 32) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(W + i));
    const size_t o = 3 * i;
    // A run of opaque or clear blocks is one copy of C or of A.
    const bool opaque = _mm256_movemask_epi8(_mm256_cmpeq_epi8(w, ones)) == -1;
    if (opaque || _mm256_movemask_epi8(_mm256_cmpeq_epi8(w, zero)) == -1) {
      const __m256i same = opaque ? ones : zero;
      size_t e = i + 32;
      while (e + 34 <= N &&
             _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(W + e)), same)) == -1)
        e += 32;
      if (opaque || Out != A) CopyRun(Out + o, (opaque ? C : A) + o, 3 * (e - i));
      i = e - 32;
      continue;
    }
    // The three streams run ahead of the hardware's own prefetching, which keeps too few lines
    // in flight for three inputs.
    _mm_prefetch(reinterpret_cast<const char*>(C + o) + kAhead, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(C + o) + kAhead + 64, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(A + o) + kAhead, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(A + o) + kAhead + 64, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(W + i) + kAhead / 3, _MM_HINT_T0);
    const __m256i w0 = _mm256_shuffle_epi8(WeightLanes(W + i, 0, 5), s0);
    const __m256i w1 = _mm256_shuffle_epi8(WeightLanes(W + i, 10, 16), s1);
    const __m256i w2 = _mm256_shuffle_epi8(WeightLanes(W + i, 21, 26), s2);
    const __m256i* c = reinterpret_cast<const __m256i*>(C + o);
    const __m256i* a = reinterpret_cast<const __m256i*>(A + o);
    __m256i* d = reinterpret_cast<__m256i*>(Out + o);
    _mm256_storeu_si256(d, BlendBytes32(_mm256_loadu_si256(c), _mm256_loadu_si256(a), w0));
    _mm256_storeu_si256(d + 1, BlendBytes32(_mm256_loadu_si256(c + 1), _mm256_loadu_si256(a + 1), w1));
    _mm256_storeu_si256(d + 2, BlendBytes32(_mm256_loadu_si256(c + 2), _mm256_loadu_si256(a + 2), w2));
  }
  // Clean upper halves before legacy SSE code runs again (the compiler does not add this here).
  _mm256_zeroupper();
  BlendOverOpaqueSsse3(C + 3 * i, A + 3 * i, W + i, Out + 3 * i, N - i);
}

}  // namespace

bool BlendOverSetAvailable(TBlendOverSet Set) {
  switch (Set) {
    case TBlendOverSet::Portable: return true;
#if defined(__SSE2__)
    case TBlendOverSet::Sse2: return true;
    case TBlendOverSet::Ssse3: return CpuFeatures().SSSE3;
    case TBlendOverSet::Avx2: return CpuFeatures().AVX2;
#endif
    default: return false;
  }
}

void BlendOverOpaqueWith(TBlendOverSet Set, const uint8_t* C, const uint8_t* A, const uint8_t* W, uint8_t* Out,
                         size_t N) {
  switch (Set) {
#if defined(__SSE2__)
    case TBlendOverSet::Avx2: BlendOverOpaqueAvx2(C, A, W, Out, N); return;
    case TBlendOverSet::Ssse3: BlendOverOpaqueSsse3(C, A, W, Out, N); return;
    case TBlendOverSet::Sse2: BlendOverOpaqueSse2(C, A, W, Out, N); return;
#endif
    default: BlendOverOpaqueScalar(C, A, W, Out, 0, N);
  }
}

namespace {

// C over an opaque A with B's weight W per pixel (N pixels), with the best code this processor
// runs; Out may be A itself.
void BlendOverOpaque(const uint8_t* C, const uint8_t* A, const uint8_t* W, uint8_t* Out, size_t N) {
  using enum TBlendOverSet;
  static const TBlendOverSet best = BlendOverSetAvailable(Avx2)    ? Avx2
                                    : BlendOverSetAvailable(Ssse3) ? Ssse3
                                    : BlendOverSetAvailable(Sse2)  ? Sse2
                                                                   : Portable;
  BlendOverOpaqueWith(best, C, A, W, Out, N);
}

// One pixel of the exact blend with byte weights Va and Vb. Out may be A itself.
inline void BlendPixelExact(const TRGB& A, const TRGB& C, int32_t Va, int32_t Vb, TRGB& Out, uint8_t& Alpha) {
  if (Vb == 255) {
    Out = C;
    Alpha = 255;
  } else if (Vb == 0) {
    Out = Va == 0 ? C : A;
    Alpha = static_cast<uint8_t>(Va);
  } else if (Va == 0) {
    Out = C;
    Alpha = static_cast<uint8_t>(Vb);
  } else {
    const int32_t den = Vb * 255 + (255 - Vb) * Va;
    TRGB px;
    if (BlendChannelExact(C.r, A.r, Vb, Va, den, px.r) && BlendChannelExact(C.g, A.g, Vb, Va, den, px.g) &&
        BlendChannelExact(C.b, A.b, Vb, Va, den, px.b)) {
      Out = px;
      Alpha = static_cast<uint8_t>((den + 127) / 255);
    } else {
      BlendPixelDouble(A, C, Va / 255.0, Vb / 255.0, Out, Alpha);
    }
  }
}

// A pixel the vector blend leaves to BlendPixelExact, with A's colour before the blend.
struct TBlendLeftover {
  size_t Index;
  uint8_t A[3], Va, Vb;
};

// Whether the blends may use AVX-512 (SetBlendVectorUnits).
std::atomic<bool> g_blend_vector_units{true};

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12 takes the undefined first operands inside its AVX-512 intrinsics for uninitialised
// values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define PX_MERGE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2")))

// The exact blend of C over A with byte weights Vb and Va, sixteen pixels a step while 64 bytes
// of each row are readable (Out and OutAlpha may be A's and Va). Per channel the result
// Round((C vb 255 + A (255 - vb) va) / den), den = vb 255 + (255 - vb) va > 0, is A + the whole
// number nearest to x = n / den with n = (C - A) vb 255; |n| < 2^24 and den are exact floats
// and |x| <= 255. y = n fl(1 / den) + 0.5, with one rounding in the reciprocal and one in the
// fused multiply-add, is within 255 x 2^-24 + 2^-17 < 2^-15 of x + 0.5, so where y's fraction
// lies in [2^-15, 1 - 2^-15] its floor is exact. Pixels with a channel outside that (exact
// halves among them) are appended to Leftovers for BlendPixelExact. den 0 keeps C at alpha 0;
// the alpha is (den + 127) / 255. Returns the pixels done.
PX_MERGE_AVX512 size_t BlendExactAvx512(const uint8_t* C, const uint8_t* A, const uint8_t* Va, const uint8_t* Vb,
                                        uint8_t* Out, uint8_t* OutAlpha, size_t N,
                                        std::vector<TBlendLeftover>& Leftovers) {
  // Channel k of pixel p of C and of A into the two 16-bit halves of int32 lane p, and the low
  // bytes of the lanes back to 3-byte pixels.
  alignas(64) uint8_t widen[3][64], join[64];
  for (int j = 0; j < 64; ++j) {
    for (int k = 0; k < 3; ++k) widen[k][j] = static_cast<uint8_t>(j / 4 * 3 + k + (j % 4 == 2 ? 64 : 0));
    join[j] = static_cast<uint8_t>(j < 48 ? j / 3 * 4 + j % 3 : 0);
  }
  const __m512i toPixels = _mm512_load_si512(join);
  constexpr __mmask64 kHalves = 0x5555555555555555ull, kPixels = 0xFFFFFFFFFFFFull;
  const __m512i k255 = _mm512_set1_epi32(255), k127 = _mm512_set1_epi32(127), kDiv = _mm512_set1_epi32(0x8081);
  const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi32(1);
  const __m512 half = _mm512_set1_ps(0.5f), low = _mm512_set1_ps(1.0f / 32768), high = _mm512_set1_ps(1 - 1.0f / 32768);
  size_t i = 0;
  for (; i + 22 <= N; i += 16) {
    const __m512i c = _mm512_loadu_si512(C + 3 * i), a = _mm512_loadu_si512(A + 3 * i);
    const __m512i va = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Va + i)));
    const __m512i vb = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Vb + i)));
    const __m512i den = _mm512_add_epi32(_mm512_mullo_epi32(vb, k255),
                                         _mm512_mullo_epi32(_mm512_sub_epi32(k255, vb), va));
    const __mmask16 none = _mm512_cmpeq_epi32_mask(den, zero);
    const __m512 recip = _mm512_div_ps(_mm512_set1_ps(1.0f), _mm512_cvtepi32_ps(_mm512_mask_mov_epi32(den, none, one)));
    // (C, A) x (128 vb, -128 vb) + (C, A) x (127 vb, -127 vb) = (C - A) vb 255, in 16-bit pairs.
    const __m512i w128 = _mm512_slli_epi32(vb, 7), w127 = _mm512_sub_epi32(w128, vb);
    const __m512i pair128 = _mm512_or_si512(w128, _mm512_slli_epi32(_mm512_sub_epi32(zero, w128), 16));
    const __m512i pair127 = _mm512_or_si512(w127, _mm512_slli_epi32(_mm512_sub_epi32(zero, w127), 16));
    __mmask16 unsure = 0;
    __m512i lanes = zero;
    for (int k = 0; k < 3; ++k) {
      const __m512i ca = _mm512_maskz_permutex2var_epi8(kHalves, c, _mm512_load_si512(widen[k]), a);
      const __m512i n = _mm512_add_epi32(_mm512_madd_epi16(ca, pair128), _mm512_madd_epi16(ca, pair127));
      const __m512 y = _mm512_fmadd_ps(_mm512_cvtepi32_ps(n), recip, half);
      const __m512 whole = _mm512_roundscale_ps(y, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
      const __m512 fraction = _mm512_sub_ps(y, whole);
      unsure |= _mm512_cmp_ps_mask(fraction, low, _CMP_LT_OQ) | _mm512_cmp_ps_mask(fraction, high, _CMP_GT_OQ);
      const __m512i q = _mm512_and_si512(_mm512_cvttps_epi32(whole), k255);
      lanes = _mm512_or_si512(lanes, _mm512_slli_epi32(q, 8 * k));
    }
    for (uint32_t m = unsure; m; m &= m - 1) {
      const size_t h = i + static_cast<size_t>(__builtin_ctz(m));
      Leftovers.push_back({h, {A[3 * h], A[3 * h + 1], A[3 * h + 2]}, Va[h], Vb[h]});
    }
    // A + the rounded difference, byte by byte modulo 256; C where den is 0.
    __m512i pixels = _mm512_add_epi8(a, _mm512_maskz_permutexvar_epi8(kPixels, toPixels, lanes));
    pixels = _mm512_mask_mov_epi8(pixels, _pdep_u64(none, 0x249249249249ull) * 7, c);
    _mm512_mask_storeu_epi8(Out + 3 * i, kPixels, pixels);
    const __m512i alpha = _mm512_srli_epi32(_mm512_mullo_epi32(_mm512_add_epi32(den, k127), kDiv), 23);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(OutAlpha + i), _mm512_cvtepi32_epi8(alpha));
  }
  return i;
}

#pragma GCC diagnostic pop

bool HasBlendExactAvx512() {
  const TCpuFeatures& cpu = CpuFeatures();
  return cpu.AVX512BW && cpu.AVX512VBMI && cpu.BMI2 && g_blend_vector_units.load(std::memory_order_relaxed);
}
#endif

// ---------------------------------------------------------------------------------------------
// Stacks: several layers of one box composed over a base row by row, each step rounded to bytes
// as BlendPixelExact rounds it, so the base is read and written once for the whole stack.

// One layer's row in a stack: its colours (3 bytes a pixel) and its byte weights.
struct TStackLayerRow {
  const uint8_t* C;
  const uint8_t* V;
};

// The stack over the row P (3 bytes a pixel) and its weights Alpha, N pixels, one layer at a
// time; a row still opaque throughout takes the opaque-base blend, which rounds alike where va
// is 255. Returns whether every alpha of the row ends at 255.
bool BlendStackRowPortable(uint8_t* P, uint8_t* Alpha, const TStackLayerRow* Layers, size_t Count, size_t N) {
  auto* p = reinterpret_cast<TRGB*>(P);
  auto opaque = [&] { return std::all_of(Alpha, Alpha + N, [](uint8_t a) { return a == 255; }); };
  for (size_t k = 0; k < Count; ++k) {
    const auto* c = reinterpret_cast<const TRGB*>(Layers[k].C);
    const uint8_t* v = Layers[k].V;
    if (opaque()) {
      BlendOverOpaque(Layers[k].C, P, v, P, N);
      continue;
    }
    for (size_t i = 0; i < N; ++i) BlendPixelExact(p[i], c[i], Alpha[i], v[i], p[i], Alpha[i]);
  }
  return opaque();
}

#if defined(__x86_64__) && defined(__GNUC__)
// As above: GCC 12 warns about the undefined first operands inside its AVX-512 intrinsics.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define PX_STACK_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))

bool HasBlendStackAvx512() {
  const TCpuFeatures& cpu = CpuFeatures();
  return cpu.AVX512F && cpu.AVX512BW && cpu.AVX512DQ && cpu.AVX512VL && cpu.AVX512VBMI &&
         g_blend_vector_units.load(std::memory_order_relaxed);
}

// The vector stack holds a byte value v in a 32-bit lane as the float 1.5 x 2^23 + v: floats
// from 2^23 to 2^24 are whole numbers, a sum rounded there is rounded to a whole number, and the
// lane's low byte is v.
constexpr float kStackBias = 12582912.0f;

// The byte patterns of the vector stack: channel k of pixel p (and weight p) to lane p; lane p
// of the channels back to pixel p's bytes, 0 and 1 from the first two channels, then 2 from the
// third.
struct TStackTables {
  alignas(64) uint8_t Widen[4][64];
  alignas(64) uint8_t Join[2][64];
  constexpr TStackTables() : Widen{}, Join{} {
    for (int j = 0; j < 64; ++j) {
      for (int k = 0; k < 3; ++k) Widen[k][j] = static_cast<uint8_t>(j / 4 * 3 + k);
      Widen[3][j] = static_cast<uint8_t>(j / 4);
      Join[0][j] = static_cast<uint8_t>((j / 3 * 4 + (j % 3 == 1 ? 64 : 0)) & 127);
      Join[1][j] = static_cast<uint8_t>(j / 3 * 4 & 63);
    }
  }
};
constexpr TStackTables kStackTables;

// The lanes' low bytes from the bytes Index picks out of Bytes, as such floats.
PX_STACK_AVX512 inline __attribute__((always_inline)) __m512 StackLanes(__m512i Bytes, __m512i Index) {
  constexpr __mmask64 kLowBytes = 0x1111111111111111ull;
  return _mm512_castsi512_ps(
      _mm512_mask_permutexvar_epi8(_mm512_castps_si512(_mm512_set1_ps(kStackBias)), kLowBytes, Index, Bytes));
}

// One channel's step: P + the whole number nearest (C - P) W, and in Residual how far that whole
// number lies from (C - P) W (one rounding).
PX_STACK_AVX512 inline __attribute__((always_inline)) __m512 StackStep(__m512 P, __m512 C, __m512 W,
                                                                      __m512& Residual) {
  const __m512 d = _mm512_sub_ps(C, P);
  const __m512 q = _mm512_fmadd_ps(d, W, P);
  Residual = _mm512_fmsub_ps(d, W, _mm512_sub_ps(q, P));
  return q;
}

// The pixels of Mask (offsets from At) taken through every layer again with BlendPixelExact,
// from the row's values before the stack.
void RedoStackPixels(uint32_t Mask, size_t At, uint8_t* P, uint8_t* Alpha, const TStackLayerRow* Layers,
                     size_t Count) {
  for (; Mask; Mask &= Mask - 1) {
    const size_t i = At + static_cast<size_t>(__builtin_ctz(Mask));
    TRGB p;
    std::memcpy(&p, P + 3 * i, 3);
    uint8_t alpha = Alpha[i];
    for (size_t k = 0; k < Count; ++k) {
      TRGB c;
      std::memcpy(&c, Layers[k].C + 3 * i, 3);
      BlendPixelExact(p, c, alpha, Layers[k].V[i], p, alpha);
    }
    std::memcpy(P + 3 * i, &p, 3);
    Alpha[i] = alpha;
  }
}

// BlendStackRowPortable in blocks of sixteen pixels (masked at the row's end), two blocks at a
// time, every step in registers. Per channel a step is P + the whole number nearest
// x = (C - P) w, w = fl(255 vb / den), den = 255 vb + (255 - vb) va (exact floats): x is within
// 255 x 2^-24 of the exact quotient (C - P) 255 vb / den, and its residual from the whole number
// taken is formed with one rounding of at most 2^-25, so where the residual is at most
// 1/2 - 2^-15 that whole number is the exact quotient's nearest one. Other pixels (exact halves
// among them) go through BlendPixelExact. den 0 (both weights 0) takes w = 1, so C at alpha 0;
// the alpha is den / 255 rounded (never a half). Blocks whose weights are all 255 or all 0 take
// C, or keep P (C where the alpha is 0). Returns whether every alpha of the row ends at 255.
PX_STACK_AVX512 bool BlendStackRowAvx512(uint8_t* P, uint8_t* Alpha, const TStackLayerRow* Layers, size_t Count,
                                         size_t N) {
  const TStackTables& t = kStackTables;
  const __m512i w0 = _mm512_load_si512(t.Widen[0]), w1 = _mm512_load_si512(t.Widen[1]),
                w2 = _mm512_load_si512(t.Widen[2]), wv = _mm512_load_si512(t.Widen[3]),
                j01 = _mm512_load_si512(t.Join[0]), j2 = _mm512_load_si512(t.Join[1]);
  constexpr __mmask64 kThirdBytes = 0x924924924924ull;  // byte 3p + 2 of each pixel
  const __m512 bias = _mm512_set1_ps(kStackBias), top = _mm512_set1_ps(kStackBias + 255);
  const __m512 k255 = _mm512_set1_ps(255), minusBias255 = _mm512_set1_ps(-255 * kStackBias);
  const __m512 inv255 = _mm512_set1_ps(1.0f / 255), one = _mm512_set1_ps(1);
  const __m512 limit = _mm512_set1_ps(0.5f - 1.0f / 32768);
  const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
  constexpr int kMaxAbs = 0x0B;  // range: the larger magnitude, sign cleared
  constexpr size_t kAhead = 1536;
  // Blocks of sixteen pixels in flight together: a step waits on the one before it (the
  // division above all), so independent blocks fill the wait.
  constexpr size_t G = 2;
  bool opaque = true;
  for (size_t i = 0; i < N; i += 16 * G) {
    __mmask16 lanes[G];
    __mmask64 bytes[G];
    #pragma GCC unroll 4
    for (size_t g = 0; g < G; ++g) {
      const size_t start = i + 16 * g;
      const unsigned m = start < N ? static_cast<unsigned>(std::min<size_t>(16, N - start)) : 0;
      lanes[g] = static_cast<__mmask16>((1u << m) - 1);
      bytes[g] = (1ull << (3 * m)) - 1;
    }
    // Every stream runs ahead of the hardware's own prefetching, which keeps too few lines in
    // flight for this many streams.
    #pragma GCC unroll 4
    for (size_t g = 0; g < G; ++g) {
      const size_t at = i + 16 * g;
      _mm_prefetch(reinterpret_cast<const char*>(P + 3 * at) + kAhead, _MM_HINT_T0);
      for (size_t k = 0; k < Count; ++k)
        _mm_prefetch(reinterpret_cast<const char*>(Layers[k].C + 3 * at) + kAhead, _MM_HINT_T0);
    }
    if ((i & 63) == 0) {
      _mm_prefetch(reinterpret_cast<const char*>(Alpha + i) + kAhead / 3, _MM_HINT_T0);
      for (size_t k = 0; k < Count; ++k)
        _mm_prefetch(reinterpret_cast<const char*>(Layers[k].V + i) + kAhead / 3, _MM_HINT_T0);
    }
    __m512 p0[G], p1[G], p2[G], a[G];
    __mmask16 unsure[G] = {};
    #pragma GCC unroll 4
    for (size_t g = 0; g < G; ++g) {
      const size_t at = i + 16 * g;
      const __m512i p = _mm512_maskz_loadu_epi8(bytes[g], P + 3 * at);
      p0[g] = StackLanes(p, w0), p1[g] = StackLanes(p, w1), p2[g] = StackLanes(p, w2);
      a[g] = StackLanes(_mm512_zextsi128_si512(_mm_maskz_loadu_epi8(lanes[g], Alpha + at)), wv);
    }
    for (size_t k = 0; k < Count; ++k) {
      __m128i v[G];
      __m512 c0[G], c1[G], c2[G];
      bool full = true, clear = true;
      #pragma GCC unroll 4
      for (size_t g = 0; g < G; ++g) {
        const size_t at = i + 16 * g;
        v[g] = _mm_maskz_loadu_epi8(lanes[g], Layers[k].V + at);
        const __m512i c = _mm512_maskz_loadu_epi8(bytes[g], Layers[k].C + 3 * at);
        c0[g] = StackLanes(c, w0), c1[g] = StackLanes(c, w1), c2[g] = StackLanes(c, w2);
        full = full && _mm_mask_cmpeq_epi8_mask(lanes[g], v[g], ones) == lanes[g];
        clear = clear && _mm_mask_test_epi8_mask(lanes[g], v[g], v[g]) == 0;
      }
      if (full) {
        #pragma GCC unroll 4
        for (size_t g = 0; g < G; ++g) p0[g] = c0[g], p1[g] = c1[g], p2[g] = c2[g], a[g] = top;
        continue;
      }
      if (clear) {
        #pragma GCC unroll 4
        for (size_t g = 0; g < G; ++g) {
          const __mmask16 bare = _mm512_cmp_ps_mask(a[g], bias, _CMP_EQ_OQ);
          p0[g] = _mm512_mask_mov_ps(p0[g], bare, c0[g]), p1[g] = _mm512_mask_mov_ps(p1[g], bare, c1[g]);
          p2[g] = _mm512_mask_mov_ps(p2[g], bare, c2[g]);
        }
        continue;
      }
      #pragma GCC unroll 4
      for (size_t g = 0; g < G; ++g) {
        const __m512 weight = StackLanes(_mm512_zextsi128_si512(v[g]), wv);
        const __m512 vb255 = _mm512_fmadd_ps(weight, k255, minusBias255);
        const __m512 den = _mm512_fmadd_ps(_mm512_sub_ps(top, weight), _mm512_sub_ps(a[g], bias), vb255);
        // 0 / 0 where both weights are 0 gives NaN, which the minimum turns into 1.
        const __m512 w = _mm512_min_ps(_mm512_div_ps(vb255, den), one);
        __m512 r0, r1, r2;
        p0[g] = StackStep(p0[g], c0[g], w, r0), p1[g] = StackStep(p1[g], c1[g], w, r1);
        p2[g] = StackStep(p2[g], c2[g], w, r2);
        a[g] = _mm512_fmadd_ps(den, inv255, bias);
        const __m512 worst = _mm512_range_ps(_mm512_range_ps(r0, r1, kMaxAbs), r2, kMaxAbs);
        unsure[g] |= _mm512_mask_cmp_ps_mask(lanes[g], worst, limit, _CMP_GT_OQ);
      }
    }
    #pragma GCC unroll 4
    for (size_t g = 0; g < G; ++g) {
      const size_t at = i + 16 * g;
      opaque = opaque && _mm512_mask_cmp_ps_mask(lanes[g], a[g], top, _CMP_NEQ_UQ) == 0;
      // Pixels a step could not round for certain go through every layer again from the row's
      // values, which the block's store below then leaves alone.
      if (unsure[g]) [[unlikely]] {
        RedoStackPixels(unsure[g], at, P, Alpha, Layers, Count);
        for (uint32_t m = unsure[g]; m; m &= m - 1) bytes[g] &= ~(7ull << (3 * __builtin_ctz(m)));
        lanes[g] &= static_cast<__mmask16>(~unsure[g]);
      }
      const __m512i pairs = _mm512_permutex2var_epi8(_mm512_castps_si512(p0[g]), j01, _mm512_castps_si512(p1[g]));
      _mm512_mask_storeu_epi8(P + 3 * at, bytes[g],
                              _mm512_mask_permutexvar_epi8(pairs, kThirdBytes, j2, _mm512_castps_si512(p2[g])));
      _mm512_mask_cvtepi32_storeu_epi8(Alpha + at, lanes[g], _mm512_castps_si512(a[g]));
    }
  }
  return opaque;
}
#pragma GCC diagnostic pop
#endif

// The stack over one row, with the vector units where the processor has them. A row Opaque
// throughout stays so: each layer takes the opaque-base blend over it.
bool BlendStackRow(uint8_t* P, uint8_t* Alpha, const TStackLayerRow* Layers, size_t Count, size_t N, bool Opaque) {
  if (Opaque) {
    for (size_t k = 0; k < Count; ++k) BlendOverOpaque(Layers[k].C, P, Layers[k].V, P, N);
    return true;
  }
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasBlendStackAvx512()) return BlendStackRowAvx512(P, Alpha, Layers, Count, N);
#endif
  return BlendStackRowPortable(P, Alpha, Layers, Count, N);
}

// The alpha channel of a visible layer's picture that has a usable one, else nil (constant rows).
TPXBitmap* UsableAlpha(TPXLayer* Layer, TPXBitmap* Bitmap) {
  if (!Bitmap || !Layer->Visible()) return nullptr;
  TPXBitmap* alpha = Bitmap->PeekAlphaChannel();
  return alpha && alpha->Width() == Bitmap->Width() && alpha->Height() == Bitmap->Height() &&
                 alpha->PixelFormat() == px8g
             ? alpha
             : nullptr;
}

// Column range of the output row covered alike by A, B and the mask.
struct TBlendSegment {
  int32_t Start, End;
  bool InA, InB, InMask;
};

// Everything the units of rows share; read-only while they run except the alpha state.
struct TBlendJob {
  int32_t W = 0;
  std::vector<TBlendSegment> Segments;
  int32_t ColA = 0, ColB = 0, ColM = 0;
  int64_t Top = 0, AY = 0, BY = 0, MY = 0;
  int32_t AW = 0, AH = 0, BW = 0, BH = 0, MaskH = 0;
  TPXBitmap* A = nullptr;
  TPXBitmap* B = nullptr;
  TPXBitmap* Mask = nullptr;
  TPXBitmap* AlphaA = nullptr;
  TPXBitmap* AlphaB = nullptr;
  bool HasMask = false;
  TBlendWeights WA, WB;
  bool Exact = false;
  TPXBlendOperation Operation = pxboNormal;
  TRGB Background;
  std::vector<TRGB> BackgroundRow;
  std::vector<uint8_t> ZeroRow, FullRow;
  const uint8_t* ConstA = nullptr;
  const uint8_t* ConstB = nullptr;
  std::vector<TRGB*> Rows;

  // The output's alpha channel: nil until a row needs it (then made fully opaque, under Lock).
  TPXBitmap* Target = nullptr;
  std::atomic<TPXBitmap*> Alpha{nullptr};
  std::atomic<bool> AnyTransparent{false};
  std::mutex Lock;

  TPXBitmap* NeedAlpha() {
    std::lock_guard<std::mutex> guard(Lock);
    TPXBitmap* alpha = Alpha.load(std::memory_order_acquire);
    if (!alpha) {
      alpha = Target->GetAlphaChannel();
      if (!alpha || alpha->IsEmpty()) throw EPXException("Not enough memory to merge layers");
      Alpha.store(alpha, std::memory_order_release);
    }
    return alpha;
  }
};

void BlendRows(TBlendJob& J, int32_t First, int32_t Count) {
  const int32_t W = J.W;
  std::vector<uint8_t> bufA(static_cast<size_t>(J.AW) * 3 + 1), bufB(static_cast<size_t>(J.BW) * 3 + 1);
  std::vector<TRGB> combined(static_cast<size_t>(W));
  std::vector<uint8_t> weights(static_cast<size_t>(W)), weightsA(static_cast<size_t>(W)), rowAlpha(static_cast<size_t>(W));
  std::vector<TBlendLeftover> leftovers;
  // Segments of the row whose alpha is all 255 but not yet written to rowAlpha: needed only when
  // the row may turn out transparent.
  std::vector<uint8_t> opaqueLater(J.Segments.size());
  const uint8_t* full = J.FullRow.data();

  // Rows go in the order they lie in memory (pictures in memory are stored bottom row first), so
  // each plane is one forward stream for the prefetchers instead of a jump back at every row.
  const bool backwards = Count > 1 && J.Rows[static_cast<size_t>(First) + 1] < J.Rows[static_cast<size_t>(First)];
  for (int32_t k = 0; k < Count; ++k) {
    const int32_t y = backwards ? First + Count - 1 - k : First + k;
    const int64_t row = J.Top + y;
    const TRGB* ap = J.BackgroundRow.data();
    const uint8_t* aa = J.ZeroRow.data();
    if (const int64_t r = row - J.AY; J.A && r >= 0 && r < J.AH) {
      ap = reinterpret_cast<const TRGB*>(GetRowRGB24(J.A, static_cast<int32_t>(r), bufA.data(), false));
      aa = J.AlphaA ? J.AlphaA->Scanline(static_cast<int32_t>(r)) : J.ConstA;
    }
    const TRGB* bp = J.BackgroundRow.data();
    const uint8_t* ba = J.ZeroRow.data();
    if (const int64_t r = row - J.BY; J.B && r >= 0 && r < J.BH) {
      bp = reinterpret_cast<const TRGB*>(GetRowRGB24(J.B, static_cast<int32_t>(r), bufB.data(), false));
      ba = J.AlphaB ? J.AlphaB->Scanline(static_cast<int32_t>(r)) : J.ConstB;
    }
    const uint8_t* mp = nullptr;
    if (const int64_t r = row - J.MY; J.Mask && r >= 0 && r < J.MaskH) mp = J.Mask->Scanline(static_cast<int32_t>(r));
    const bool aFull = aa == full && J.WA.Exact && J.WA.Clamp[255] == 255;
    const bool bFull = ba == full && J.WB.Exact && J.WB.Clamp[255] == 255;
    TRGB* d = J.Rows[static_cast<size_t>(y)];
    TPXBitmap* alpha = J.Alpha.load(std::memory_order_acquire);
    uint8_t* da = alpha ? alpha->Scanline(y) : rowAlpha.data();
    bool mayBeTransparent = false;
    const int32_t combineRow = static_cast<int32_t>(row);

    for (size_t segIndex = 0; segIndex < J.Segments.size(); ++segIndex) {
      const TBlendSegment& seg = J.Segments[segIndex];
      const int32_t n = seg.End - seg.Start;
      const size_t un = static_cast<size_t>(n);
      // Outside the mask B counts as transparent; inside, the mask value limits B's alpha.
      const bool maskOut = J.HasMask && (!mp || !seg.InMask);
      const uint8_t* mrow = J.HasMask && !maskOut ? mp + seg.Start + J.ColM : nullptr;
      TRGB* o = d + seg.Start;
      uint8_t* oa = da + seg.Start;
      if (!seg.InA && !seg.InB) {
        std::fill_n(o, n, J.Background);
        std::memset(oa, 0, un);
        mayBeTransparent = true;
      } else if (!seg.InB) {
        const uint8_t* sa = aa + seg.Start + J.ColA;
        if (o != ap + seg.Start + J.ColA) std::memcpy(o, ap + seg.Start + J.ColA, un * 3);
        if (aFull) {
          std::memset(oa, 255, un);
        } else {
          for (int32_t i = 0; i < n; ++i) oa[i] = J.WA.Lone[sa[i]];
          mayBeTransparent = true;
        }
      } else if (!seg.InA) {
        const uint8_t* sa = ba + seg.Start + J.ColB;
        std::memcpy(o, bp + seg.Start + J.ColB, un * 3);
        if (bFull && !J.HasMask) {
          std::memset(oa, 255, un);
        } else {
          if (maskOut) std::memset(oa, 0, un);
          else if (mrow) for (int32_t i = 0; i < n; ++i) oa[i] = J.WB.Lone[std::min(sa[i], mrow[i])];
          else for (int32_t i = 0; i < n; ++i) oa[i] = J.WB.Lone[sa[i]];
          mayBeTransparent = true;
        }
      } else {
        const TRGB* sA = ap + seg.Start + J.ColA;
        const uint8_t* sAa = aa + seg.Start + J.ColA;
        const TRGB* sB = bp + seg.Start + J.ColB;
        const uint8_t* sBa = ba + seg.Start + J.ColB;
        const TRGB* c = sB;
        if (J.Operation != pxboNormal) {
          TRGB* cc = combined.data() + seg.Start;
          for (int32_t i = 0; i < n; ++i) {
            cc[i] = sA[i];
            CombinePixels(sB[i], cc[i], J.Operation, combineRow);
          }
          c = cc;
        }
        bool aOpaque = aFull;
        if (!aOpaque && J.Exact) {
          aOpaque = true;
          for (int32_t i = 0; i < n && aOpaque; ++i) aOpaque = J.WA.Clamp[sAa[i]] == 255;
        }
        if (J.Exact && aOpaque) {
          // Over an opaque A the result is opaque: B's weight alone decides the colour.
          if (maskOut) {
            if (o != sA) std::memcpy(o, sA, un * 3);
          } else if (bFull && !mrow) {
            std::memcpy(o, c, un * 3);
          } else {
            const uint8_t* w = sBa;
            if (mrow || J.WB.Clamp[255] != 255) {
              uint8_t* ib = weights.data() + seg.Start;
              if (mrow) for (int32_t i = 0; i < n; ++i) ib[i] = J.WB.Clamp[std::min(sBa[i], mrow[i])];
              else for (int32_t i = 0; i < n; ++i) ib[i] = J.WB.Clamp[sBa[i]];
              w = ib;
            }
            BlendOverOpaque(reinterpret_cast<const uint8_t*>(c), reinterpret_cast<const uint8_t*>(sA), w,
                            reinterpret_cast<uint8_t*>(o), un);
          }
          if (alpha) std::memset(oa, 255, un);
          else opaqueLater[segIndex] = 1;
        } else if (J.Exact) {
          mayBeTransparent = true;
          int32_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
          if (HasBlendExactAvx512()) {
            // The alpha rows serve as weights where Transparency leaves them as they are.
            const uint8_t* va = sAa;
            const uint8_t* vb = sBa;
            if (J.WA.Clamp[255] != 255) {
              uint8_t* w = weightsA.data() + seg.Start;
              for (int32_t k = 0; k < n; ++k) w[k] = J.WA.Clamp[sAa[k]];
              va = w;
            }
            if (maskOut || mrow || J.WB.Clamp[255] != 255) {
              uint8_t* w = weights.data() + seg.Start;
              for (int32_t k = 0; k < n; ++k) w[k] = maskOut ? 0 : J.WB.Clamp[mrow ? std::min(sBa[k], mrow[k]) : sBa[k]];
              vb = w;
            }
            leftovers.clear();
            i = static_cast<int32_t>(BlendExactAvx512(reinterpret_cast<const uint8_t*>(c),
                                                      reinterpret_cast<const uint8_t*>(sA), va, vb,
                                                      reinterpret_cast<uint8_t*>(o), oa, un, leftovers));
            for (const TBlendLeftover& h : leftovers) {
              TRGB a;
              std::memcpy(&a, h.A, 3);
              BlendPixelExact(a, c[h.Index], h.Va, h.Vb, o[h.Index], oa[h.Index]);
            }
          }
#endif
          for (; i < n; ++i) {
            const int32_t va = J.WA.Clamp[sAa[i]];
            const int32_t vb = maskOut ? 0 : J.WB.Clamp[mrow ? std::min(sBa[i], mrow[i]) : sBa[i]];
            BlendPixelExact(sA[i], c[i], va, vb, o[i], oa[i]);
          }
        } else {
          mayBeTransparent = true;
          for (int32_t i = 0; i < n; ++i) {
            const double alphaA = J.WA.Alpha(sAa[i]);
            const double alphaB = maskOut ? 0.0 : J.WB.Alpha(mrow ? std::min(sBa[i], mrow[i]) : sBa[i]);
            BlendPixelDouble(sA[i], c[i], alphaA, alphaB, o[i], oa[i]);
          }
        }
      }
    }

    for (size_t i = 0; i < opaqueLater.size(); ++i) {
      if (!opaqueLater[i]) continue;
      opaqueLater[i] = 0;
      const TBlendSegment& seg = J.Segments[i];
      if (mayBeTransparent) std::memset(da + seg.Start, 255, static_cast<size_t>(seg.End - seg.Start));
    }
    if (mayBeTransparent && std::memcmp(da, full, static_cast<size_t>(W)) != 0) {
      J.AnyTransparent.store(true, std::memory_order_relaxed);
      if (!alpha) std::memcpy(J.NeedAlpha()->Scanline(y), rowAlpha.data(), static_cast<size_t>(W));
    }
  }
}

// A's picture gets the alpha channel an in-place composition writes throughout: an opaque one
// when it has none (a visible layer shows the same). False when it cannot have one.
bool PrepareInPlaceAlpha(TPXLayer* A, TPXBitmap* Picture) {
  if (TPXBitmap* alpha = Picture->PeekAlphaChannel())
    return alpha->Width() == Picture->Width() && alpha->Height() == Picture->Height() &&
           alpha->PixelFormat() == px8g && !alpha->IsVirtual();
  if (!A->Visible()) return false;
  TPXBitmap* alpha = Picture->GetAlphaChannel();
  if (alpha && !alpha->IsEmpty()) return true;
  Picture->RemoveAlphaChannel(false, clBlack);
  return false;
}

// The composition of both entries. With InPlaceOnly, nothing is done (and False returned) unless
// Dest is A's own picture, composed in place with an alpha channel of its own.
bool ComposeLayerPair(TPXLayer* A, TPXLayer* B, TPXBitmap* Dest, const TPXBlendLayerOptions& Options,
                      bool InPlaceOnly) {
  if (!A || !B || !Dest) throw EPXException("Layers to merge not assigned");
  if (InPlaceOnly) {
    // Ruled out before any work: a picture that blends through a private copy.
    TPXBitmap* own = A->GetBitmap();
    if (A->Kind() != pxlkImage || own != Dest || !own || own->IsEmpty() || TBlendChanges(A, own).Any()) return false;
  }

  // Other kinds merge through a temporary image layer rendered at twice their box size.
  std::unique_ptr<TPXImageLayer> convertedA, convertedB;
  if (A->Kind() != pxlkImage) {
    convertedA = TPXImageLayer::CreateFromLayer(A->Owner(), A, 2.0, true);
    A = convertedA.get();
  }
  if (B->Kind() != pxlkImage) {
    convertedB = TPXImageLayer::CreateFromLayer(B->Owner(), B, 2.0, true);
    B = convertedB.get();
  }

  TBlendPicture pa, pb;
  PrepareLayerForBlend(pa, A, Options.Filter);
  PrepareLayerForBlend(pb, B, Options.Filter);
  const bool hasMask = Options.Mask != nullptr;
  TBlendMask pm;
  if (hasMask) PrepareMask(pm, Options.Mask);

  // Positions moved to non-negative values (64-bit: layer positions may be anywhere).
  int64_t aX = pa.X, aY = pa.Y, bX = pb.X, bY = pb.Y, mX = hasMask ? pm.X : 0, mY = hasMask ? pm.Y : 0;
  const int64_t aW = pa.Width, aH = pa.Height, bW = pb.Width, bH = pb.Height;
  const bool cropToA = Options.CropToA || (B->Cropped() && !Options.IgnoreCropped);
  auto shiftOrigin = [](int64_t& Origin, int64_t& Other, int64_t& MaskPos) {
    if (Origin >= 0) return;
    Other -= Origin;
    MaskPos -= Origin;
    Origin = 0;
  };
  shiftOrigin(aX, bX, mX);
  shiftOrigin(aY, bY, mY);
  if (!cropToA) {
    shiftOrigin(bX, aX, mX);
    shiftOrigin(bY, aY, mY);
  }
  int64_t left = aX, top = aY, right = aX + aW, bottom = aY + aH;
  if (!cropToA) {
    left = std::min(aX, bX);
    top = std::min(aY, bY);
    right = std::max(aX + aW, bX + bW);
    bottom = std::max(aY + aH, bY + bH);
  }
  const int64_t W64 = right - left, H64 = bottom - top;
  if (W64 > INT32_MAX / 4 || H64 > INT32_MAX) throw EPXException("Merged picture too large");

  // Compose into Dest, or into a scratch picture when Dest is one of the sources. A's own
  // px24RGB picture composes in place when the result has exactly its box: each output pixel is
  // then written from the same pixel of A, after it was read, and clear runs are not touched.
  const bool inPlace = Dest == pa.Bitmap && !pa.Copy && Dest->PixelFormat() == px24RGB && !Dest->IsVirtual() &&
                       left == aX && top == aY && right - left == aW && bottom - top == aH;
  std::unique_ptr<TPXBitmap> scratch;
  TPXBitmap* target = Dest;
  for (TPXBitmap* src : {pa.Bitmap, pb.Bitmap, pm.Bitmap})
    if (src && (src == Dest || src->PeekAlphaChannel() == Dest) && !(inPlace && src == pa.Bitmap)) {
      scratch = std::make_unique<TPXBitmap>();
      target = scratch.get();
    }
  if (InPlaceOnly && (!inPlace || scratch || !PrepareInPlaceAlpha(A, Dest))) return false;
  if (W64 <= 0 || H64 <= 0) {
    Dest->RemoveAlphaChannel(false, clBlack);
    Dest->Allocate(0, 0, px24RGB);
    return true;
  }
  const int32_t W = static_cast<int32_t>(W64), H = static_cast<int32_t>(H64);
  if (target->Width() != W || target->Height() != H || target->PixelFormat() != px24RGB || target->IsEmpty())
    if (!target->Allocate(W, H, px24RGB)) throw EPXException("Not enough memory to merge layers");

  // Column segments of the output row (output indices), each covered alike by A, B and the mask.
  TBlendJob job;
  job.W = W;
  {
    auto clampCol = [&](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, W)); };
    const int64_t a0 = aX - left, b0 = bX - left, m0 = mX - left;
    std::vector<int32_t> cuts{0, W, clampCol(a0), clampCol(a0 + aW), clampCol(b0), clampCol(b0 + bW)};
    if (hasMask) {
      cuts.push_back(clampCol(m0));
      cuts.push_back(clampCol(m0 + pm.Width));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      const int32_t s = cuts[i];
      job.Segments.push_back({s, cuts[i + 1], pa.Bitmap && s >= a0 && s < a0 + aW,
                              pb.Bitmap && s >= b0 && s < b0 + bW, s >= m0 && s < m0 + pm.Width});
    }
  }
  job.ColA = static_cast<int32_t>(left - aX);
  job.ColB = static_cast<int32_t>(left - bX);
  job.ColM = static_cast<int32_t>(left - mX);
  job.Top = top;
  job.AY = aY;
  job.BY = bY;
  job.MY = mY;
  job.AW = static_cast<int32_t>(aW);
  job.AH = static_cast<int32_t>(aH);
  job.BW = static_cast<int32_t>(bW);
  job.BH = static_cast<int32_t>(bH);
  job.A = pa.Bitmap;
  job.B = pb.Bitmap;
  job.Mask = hasMask ? pm.Bitmap : nullptr;
  job.MaskH = pm.Height;
  job.HasMask = hasMask;
  job.WA.Setup(A);
  job.WB.Setup(B);
  job.Exact = job.WA.Exact && job.WB.Exact;
  job.Operation = static_cast<TPXBlendOperation>(B->Operation());
  job.Background = TColorToRGB(Options.Background);
  job.AlphaA = UsableAlpha(A, pa.Bitmap);
  job.AlphaB = UsableAlpha(B, pb.Bitmap);
  const size_t widest = static_cast<size_t>(std::max<int64_t>({aW, bW, 1}));
  const size_t constWidth = std::max(widest, static_cast<size_t>(W));
  job.BackgroundRow.assign(constWidth, job.Background);
  job.ZeroRow.assign(constWidth, 0);
  job.FullRow.assign(constWidth, 255);
  job.ConstA = A->Visible() ? job.FullRow.data() : job.ZeroRow.data();
  job.ConstB = B->Visible() ? job.FullRow.data() : job.ZeroRow.data();
  job.Rows.resize(static_cast<size_t>(H));
  for (int32_t y = 0; y < H; ++y) job.Rows[static_cast<size_t>(y)] = static_cast<TRGB*>(target->GetScanline(y));

  // The alpha channel is made only once a row turns out not to be opaque; a suitable one that
  // Dest already has is written throughout.
  job.Target = target;
  if (TPXBitmap* old = target->PeekAlphaChannel()) {
    if (old->Width() == W && old->Height() == H && old->PixelFormat() == px8g && !old->IsVirtual())
      job.Alpha.store(old);
    else
      target->RemoveAlphaChannel(false, Options.Background);
  }

  // Rows are independent: large merges run on the thread pool, unless a picture computes its rows
  // on demand or looks up a colour table (neither may be read from several threads). The workers
  // take units of rows from a queue: rows cost very different amounts (clear runs are skipped,
  // opaque ones copied), and fixed bands waited for the costliest.
  auto threadSafe = [](TPXBitmap* Bitmap) {
    return !Bitmap || (!Bitmap->IsVirtual() && Bitmap->PixelFormat() != px8p &&
                       (!Bitmap->PeekAlphaChannel() || !Bitmap->PeekAlphaChannel()->IsVirtual()));
  };
  const bool shared = threadSafe(pa.Bitmap) && threadSafe(pb.Bitmap) && threadSafe(job.Mask) && !target->IsVirtual();
  const int32_t workers = shared ? ChooseThreadCount(W, H) : 1;
  RunUnitsOnPool(H, workers, 16, [&job](int32_t First, int32_t Count, bool) { BlendRows(job, First, Count); });

  if (TPXBitmap* alpha = job.Alpha.load()) {
    if (job.AnyTransparent.load()) {
      alpha->UpdateFull();
    } else {
      target->RemoveAlphaChannel(false, Options.Background);
    }
  }
  if (target != Dest) Dest->AssignFrom(target, false);
  Dest->DoChange();
  return true;
}


// A layer that blends with its picture's own weights: full opacity, Transparency leaving every
// alpha value as it is.
bool PlainWeights(const TPXLayer* Layer) { return Layer->Opacity() == 1.0 && Layer->Transparency() >= 255; }

// The stack composition of BlendLayerStackInPlace.
bool ComposeLayerStack(TPXLayer* A, std::span<TPXLayer* const> Uppers, const TPXBlendLayerOptions& Options) {
  if (!A || Uppers.empty() || Options.Mask) return false;
  TPXBitmap* own = A->GetBitmap();
  if (A->Kind() != pxlkImage || !own || own->IsEmpty() || own->PixelFormat() != px24RGB || own->IsVirtual() ||
      !A->Visible() || !PlainWeights(A) || TBlendChanges(A, own).Any())
    return false;
  const int32_t W = own->Width(), H = own->Height();
  struct TSource {
    TPXBitmap* Bitmap;
    TPXBitmap* Alpha;  // nil: opaque
  };
  std::vector<TSource> sources;
  for (TPXLayer* B : Uppers) {
    TPXBitmap* b = B ? B->GetBitmap() : nullptr;
    if (!B || B == A || B->Kind() != pxlkImage || !b || b == own || b->IsEmpty() || b->PixelFormat() != px24RGB ||
        b->IsVirtual() || b->Width() != W || b->Height() != H || B->GetPosX() != A->GetPosX() ||
        B->GetPosY() != A->GetPosY() || !B->Visible() || !PlainWeights(B) ||
        static_cast<TPXBlendOperation>(B->Operation()) != pxboNormal || TBlendChanges(B, b).Any())
      return false;
    TPXBitmap* alpha = b->PeekAlphaChannel();
    if (alpha && (alpha == own->PeekAlphaChannel() || alpha->IsVirtual() || UsableAlpha(B, b) != alpha))
      return false;
    sources.push_back({b, alpha});
  }
  // A picture without alpha channel is opaque and stays so (an opaque pixel stays opaque under
  // any layer): it gets none, where the steps would make an opaque one and drop it at the end.
  TPXBitmap* alpha = own->PeekAlphaChannel();
  if (alpha && !PrepareInPlaceAlpha(A, own)) return false;

  const size_t width = static_cast<size_t>(W);
  const std::vector<uint8_t> fullRow(width, 255);
  const bool upward = H > 1 && own->Scanline(1) < own->Scanline(0);
  std::atomic<bool> anyTransparent{false};
  // Units of rows from a queue, as the pair blend's: opaque rows cost far less than others.
  RunUnitsOnPool(H, ChooseThreadCount(W, H), 16, [&](int32_t First, int32_t Count, bool) {
    std::vector<TStackLayerRow> rows(sources.size());
    std::vector<uint8_t> opaqueRow(alpha ? 0 : width);
    bool opaque = true;
    // Rows in the order they lie in memory, so every stream runs on through row ends.
    for (int32_t n = 0; n < Count; ++n) {
      const int32_t y = upward ? First + Count - 1 - n : First + n;
      for (size_t k = 0; k < sources.size(); ++k)
        rows[k] = {sources[k].Bitmap->Scanline(y), sources[k].Alpha ? sources[k].Alpha->Scanline(y) : fullRow.data()};
      uint8_t* weights = alpha ? alpha->Scanline(y) : opaqueRow.data();
      const bool rowOpaque = !alpha || std::memcmp(weights, fullRow.data(), width) == 0;
      opaque = BlendStackRow(own->Scanline(y), weights, rows.data(), rows.size(), width, rowOpaque) && opaque;
    }
    if (!opaque) anyTransparent.store(true, std::memory_order_relaxed);
  });

  if (alpha && anyTransparent.load())
    alpha->UpdateFull();
  else
    own->RemoveAlphaChannel(false, Options.Background);
  own->DoChange();
  return true;
}

}  // namespace

void BlendLayerPair(TPXLayer* A, TPXLayer* B, TPXBitmap* Dest, const TPXBlendLayerOptions& Options) {
  ComposeLayerPair(A, B, Dest, Options, false);
}

bool BlendLayerPairInPlace(TPXLayer* A, TPXLayer* B, const TPXBlendLayerOptions& Options) {
  return A && ComposeLayerPair(A, B, A->GetBitmap(), Options, true);
}

bool BlendLayerStackInPlace(TPXLayer* A, std::span<TPXLayer* const> Uppers, const TPXBlendLayerOptions& Options) {
  return ComposeLayerStack(A, Uppers, Options);
}

void SetBlendVectorUnits(bool Use) { g_blend_vector_units.store(Use, std::memory_order_relaxed); }
