/*
 * Expands, shifts and reorders pixel data held as raw bytes, and copies whole platform bitmaps on
 * top of that. The 1-bit expansion and the 24-bit red/blue exchange share one scheme: a vector
 * loop does as many full groups as fit and returns the number of pixels done, then a scalar
 * routine finishes the row from there. The vector loops may run only after CpuFeatures reports
 * their instruction sets. The bitmap routines fix the destination's format and size first, then
 * work row by row through ScanLine. No state is kept between calls.
 */
#include "core/pxkernels_bits.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define PX_BITS_X86 1
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define PX_BITS_AVX512 1
#endif

#include "core/hypxdefs.h"
#include "platform/gdi/Graphics.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/System.h"

// Each source byte selects a ready 24-byte row of the table. A Width of 11 copies one full row and
// then 9 bytes for the last 3 pixels, so exactly 33 bytes are written.
void ExpandBitsTo24Scalar(const uint8_t* Source, uint8_t* Dest, int32_t Width) {
  if (Width <= 0) return;
  const int32_t whole = Width / 8;
  for (int32_t i = 0; i < whole; ++i, Dest += 24) std::memcpy(Dest, BitExpansionTable[Source[i]].data(), 24);
  const int32_t rest = Width % 8;
  // Source[whole] is read only when pixels remain; at a Width divisible by 8 it would lie past the
  // row's last byte.
  if (rest) std::memcpy(Dest, BitExpansionTable[Source[whole]].data(), static_cast<size_t>(rest) * 3);
}

#ifdef PX_BITS_AVX512
namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Lets a single function use these instructions while the rest of the file keeps the build's
// baseline. HasBitsAVX512 must test the same three features.
#define PX_BITS_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

bool HasBitsAVX512() {
  const TCpuFeatures& f = CpuFeatures();
  return f.AVX512F && f.AVX512BW && f.AVX512VBMI;
}

// Byte k of a 64-bit mask turned into bytes holds bit k, so pixel p (bit 7 - p mod 8 of byte
// p div 8) is lane 8 (p div 8) + 7 - p mod 8; output byte o of a group of 64 pixels is a byte of
// pixel o div 3.
struct TBitsSpread {
  // Index[m] picks the lanes for output bytes 64 m to 64 m + 63. The aligned loads in
  // ExpandBitsTo24AVX512 depend on the 64-byte alignment.
  alignas(64) uint8_t Index[3][64];
  constexpr TBitsSpread() : Index{} {
    for (int m = 0; m < 3; ++m)
      for (int k = 0; k < 64; ++k) {
        // Output byte 64 (m = 1, k = 0) belongs to pixel 21, which gives lane 8 * 2 + 7 - 5 = 18:
        // bit 2 of source byte 2, the same bit as mask $80 shr 5.
        const int pixel = (64 * m + k) / 3;
        Index[m][k] = static_cast<uint8_t>(8 * (pixel / 8) + 7 - pixel % 8);
      }
  }
};
constexpr TBitsSpread kBitsSpread;

// 64 pixels (8 source bytes, 192 output bytes) at a time; returns the pixels done.
PX_BITS_AVX512_TARGET int32_t ExpandBitsTo24AVX512(const uint8_t* Source, uint8_t* Dest, int32_t Width) {
  const __m512i i0 = _mm512_load_si512(kBitsSpread.Index[0]), i1 = _mm512_load_si512(kBitsSpread.Index[1]),
                i2 = _mm512_load_si512(kBitsSpread.Index[2]);
  int32_t x = 0;
  for (; x + 64 <= Width; x += 64) {
    uint64_t bits;
    // memcpy allows any source alignment. On x86 the first source byte lands in the low 8 bits, as
    // the index table assumes.
    std::memcpy(&bits, Source + x / 8, 8);
    // A set bit becomes a byte of 255 and a clear one 0, the same values the scalar table holds,
    // so the permutes only have to repeat each lane three times.
    const __m512i v = _mm512_movm_epi8(bits);
    uint8_t* out = Dest + 3 * static_cast<int64_t>(x);
    _mm512_storeu_si512(out, _mm512_permutexvar_epi8(i0, v));
    _mm512_storeu_si512(out + 64, _mm512_permutexvar_epi8(i1, v));
    _mm512_storeu_si512(out + 128, _mm512_permutexvar_epi8(i2, v));
  }
  return x;
}

#undef PX_BITS_AVX512_TARGET
#pragma GCC diagnostic pop

}  // namespace
#endif

// With a Width of 100 the vector loop does 64 pixels and the scalar one the other 36, from source
// byte 8 and output byte 192. Without AVX-512, x stays 0 and the scalar form does the whole row.
void ExpandBitsTo24(const uint8_t* Source, uint8_t* Dest, int32_t Width) {
  int32_t x = 0;
#ifdef PX_BITS_AVX512
  if (Width >= 64 && HasBitsAVX512()) x = ExpandBitsTo24AVX512(Source, Dest, Width);
#endif
  // x is a multiple of 64: the rest starts on a byte.
  ExpandBitsTo24Scalar(Source + x / 8, Dest + 3 * static_cast<int64_t>(x), Width - x);
}

// Takes the source bytes into a buffer, shifts the run left to bit 0, then right to the
// destination's bit offset, merges the border bits of Dest and stores the result. As the source is
// read in full before Dest is written, the two runs may overlap.
void CopyBits(void* Dest, const void* Source, int32_t DestBitOffset, int32_t SourceBitOffset, int32_t BitCount,
              int32_t SourceByteLimit) {
  if (BitCount < 1 || DestBitOffset < 0 || SourceBitOffset < 0) return;
  auto* dst = static_cast<uint8_t*>(Dest) + DestBitOffset / 8;
  const auto* src = static_cast<const uint8_t*>(Source) + SourceBitOffset / 8;
  // The limit counts from Source, so the skipped bytes come off. It can turn negative, which the
  // clamp below makes 0.
  const int64_t limit = static_cast<int64_t>(SourceByteLimit) - SourceBitOffset / 8;
  const int32_t d = DestBitOffset % 8;
  const int32_t s = SourceBitOffset % 8;
  // n counts the destination bytes touched, needed the source bytes. They can differ: 8 bits from
  // offset 0 to offset 7 need 1 source byte but touch 2 destination bytes.
  const int64_t n = (static_cast<int64_t>(BitCount) + d + 7) / 8;
  const int64_t needed = (static_cast<int64_t>(BitCount) + s + 7) / 8;

  // Rows are short; a stack buffer serves nearly every call.
  uint8_t small[512];
  std::vector<uint8_t> large;
  // The 8 spare bytes cover buf[needed], which the left shift reads, and the case of n being
  // larger than needed.
  const size_t bufLen = static_cast<size_t>(needed + 8);
  uint8_t* buf = small;
  if (bufLen > sizeof small) {
    large.resize(bufLen);
    buf = large.data();
  }
  // Bytes beyond the limit are never copied in, so this clearing is what makes them read as 0.
  std::memset(buf, 0, bufLen);
  // Up to 8 bytes more than needed are read when the limit allows it, so SourceByteLimit must be
  // the true readable length.
  const int64_t take = std::clamp<int64_t>(limit, 0, needed + 8);
  if (take > 0) std::memcpy(buf, src, static_cast<size_t>(take));

  // Runs upwards because each byte takes bits from its right neighbour, which must still be
  // unshifted.
  if (s > 0)
    for (int64_t i = 0; i < needed; ++i)
      buf[i] = static_cast<uint8_t>((buf[i] << s) | (buf[i + 1] >> (8 - s)));
  if (d > 0) {
    // Runs downwards because each byte takes bits from its left neighbour, which must still be
    // unshifted.
    for (int64_t i = n - 1; i > 0; --i)
      buf[i] = static_cast<uint8_t>((buf[i] >> d) | (buf[i - 1] << (8 - d)));
    buf[0] = static_cast<uint8_t>(buf[0] >> d);
  }
  if (BitCount % 8 != 0 || d != 0 || s != 0) {
    const uint8_t keepTop = static_cast<uint8_t>(~(0xFFu >> d));
    buf[0] = static_cast<uint8_t>((buf[0] & ~keepTop) | (dst[0] & keepTop));
    // e is the number of bits after the run in the last byte, 0 to 7. For 3 bits at offset 2, n is
    // 1 and e is 3: keepTop is $C0, keepLow is $07, and the run fills $38. Both merges then act on
    // the same byte, the second on the result of the first.
    const int64_t e = 8 * n - d - BitCount;
    const uint8_t keepLow = static_cast<uint8_t>((1u << e) - 1);
    buf[n - 1] = static_cast<uint8_t>((buf[n - 1] & ~keepLow) | (dst[n - 1] & keepLow));
  }
  std::memcpy(dst, buf, static_cast<size_t>(n));
}

// Bits are written in ascending order straight from Source, so in an overlapping copy to a higher
// position later steps read bits already replaced; CopyBits does not have this effect. Positions
// must not be negative.
void CopyBitRun(void* Dest, const void* Source, int32_t DestBitPos, int32_t SourceBitPos, int32_t Count,
                int32_t /*Limit*/) {
  auto* dst = static_cast<uint8_t*>(Dest);
  const auto* src = static_cast<const uint8_t*>(Source);
  for (int32_t i = 0; i < Count; ++i) {
    const int64_t sp = static_cast<int64_t>(SourceBitPos) + i;
    const int64_t dp = static_cast<int64_t>(DestBitPos) + i;
    const uint8_t dm = static_cast<uint8_t>(0x80u >> (dp % 8));
    if (src[sp / 8] & (0x80u >> (sp % 8)))
      dst[dp / 8] |= dm;
    else
      dst[dp / 8] &= static_cast<uint8_t>(~dm);
  }
}

int32_t TBitmapFormatBits(TPixelFormat Format) {
  switch (Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit:
    case pfDevice: return 32;
    // A size of 0 gives CopyRows a row length of 0, so it copies no bytes for such a format.
    default: return 0;
  }
}

namespace {
// Copies every row of Source into Dest (same size and format), the 32-bit aligned row length.
void CopyRows(TBitmap* Source, TBitmap* Dest) {
  // Rounds the bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, hence 4 words or
  // 16 bytes.
  const int64_t rowLen = ((static_cast<int64_t>(Source->Width()) * TBitmapFormatBits(Source->PixelFormat()) + 31) / 32) * 4;
  for (int32_t y = 0; y < Source->Height(); ++y)
    std::memcpy(Dest->ScanLine(y), Source->ScanLine(y), static_cast<size_t>(rowLen));
}
}  // namespace

// Unlike CloneTBitmap, this does not carry over the colour table.
void CopyTBitmapPixels(TBitmap* Source, TBitmap* Dest) {
  if (!Source || !Dest) return;
  if (Source->Width() > 0 && Source->Height() > 0) {
    if (Dest->Width() != Source->Width() || Dest->Height() != Source->Height() ||
        Dest->PixelFormat() != Source->PixelFormat()) {
      // The format changes while Dest is a single pixel; the real size follows once the format is
      // set.
      Dest->SetSize(1, 1);
      Dest->SetPixelFormat(Source->PixelFormat());
      Dest->SetSize(Source->Width(), Source->Height());
    }
    CopyRows(Source, Dest);
  } else {
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(Source->PixelFormat());
  }
}

// The caller owns the result, which is a default bitmap rather than a null pointer when Source is
// null. An empty Source passes on its pixel format but neither size nor colour table.
std::unique_ptr<TBitmap> CloneTBitmap(TBitmap* Source) {
  auto result = std::make_unique<TBitmap>();
  if (!Source) return result;
  if (Source->PixelFormat() != pfCustom) result->SetPixelFormat(Source->PixelFormat());
  if (Source->Width() > 0 && Source->Height() > 0) {
    result->SetSize(Source->Width(), Source->Height());
    const std::vector<TRGBQuad> table = Source->ColorTable();
    if (!table.empty()) result->SetColorTable(table);
    CopyRows(Source, result.get());
  }
  return result;
}

// Src must hold 1-bit rows, as its format is not checked, and must be a different bitmap from Dst,
// which is reset before Src's size is read.
void TBitmapTo24Bit(TBitmap* Src, TBitmap* Dst, TPXProgressRecord& Progress) {
  if (!Src || !Dst) return;
  Dst->SetSize(1, 1);
  Dst->SetPixelFormat(pf24bit);
  Dst->SetSize(Src->Width(), Src->Height());
  const int32_t w = Src->Width();
  const int32_t h = Src->Height();
  // The extra half row keeps the divisor nonzero for an empty bitmap and the last report below
  // 100: with 200 rows it is 99.75 before truncation.
  Progress.PerCentPerUnit = 100.0 / (h + 0.5);
  if (w <= 0 || h <= 0) return;
  for (int32_t y = 0; y < h; ++y) {
    ExpandBitsTo24(static_cast<const uint8_t*>(Src->ScanLine(y)), static_cast<uint8_t*>(Dst->ScanLine(y)), w);
    if (Progress.Event) Progress.Event(Progress.Sender, Trunc32(Progress.PerCentPerUnit * (y + 1)));
  }
}

void CopySwapRBScalar(void* Dest, const void* Source, int32_t Count) {
  if (Count <= 0 || !Dest || !Source) return;
  auto* d = static_cast<uint8_t*>(Dest);
  const auto* s = static_cast<const uint8_t*>(Source);
  for (int64_t i = 0; i < Count; ++i, d += 3, s += 3) {
    // All three bytes are read before any is written, which makes the in-place use by SwapRB work.
    const uint8_t b0 = s[0], b1 = s[1], b2 = s[2];
    d[0] = b2;
    d[1] = b1;
    d[2] = b0;
  }
}

#ifdef PX_BITS_X86
namespace {

// Shuffle masks that exchange bytes 0 and 2 of sixteen three-byte pixels (48 bytes, three blocks
// of 16): output block K is the OR over source blocks M of block M shuffled by Mask[K][M] (-128
// takes nothing). A pixel's bytes lie at most one block away, so blocks 0 and 2 never meet.
struct TSwapRBMasks {
  alignas(16) int8_t Mask[3][3][16];
  constexpr TSwapRBMasks() : Mask{} {
    for (int k = 0; k < 3; ++k)
      for (int m = 0; m < 3; ++m)
        for (int i = 0; i < 16; ++i) {
          const int o = 16 * k + i;                // output byte
          // Output byte 15 is byte 0 of pixel 5 and comes from byte 17, so Mask[0][1][15] is 1 and
          // the other two blocks get -128 there.
          const int from = o - o % 3 + 2 - o % 3;  // the same pixel's byte 2, 1 or 0
          Mask[k][m][i] = static_cast<int8_t>(from / 16 == m ? from % 16 : -128);
        }
  }
  constexpr bool FarBlocksEmpty() const {
    for (int i = 0; i < 16; ++i)
      if (Mask[0][2][i] != -128 || Mask[2][0][i] != -128) return false;
    return true;
  }
};
constexpr TSwapRBMasks kSwapRB;
// CopySwapRBSSSE3 leaves out the shuffles for blocks 0 to 2 and 2 to 0; the build stops here if
// the masks ever need them.
static_assert(kSwapRB.FarBlocksEmpty());

// Sixteen pixels a step while they last; answers how many were done. Each step reads its 48
// bytes before it writes, so Dest may be Source.
__attribute__((target("ssse3"))) int64_t CopySwapRBSSSE3(uint8_t* Dest, const uint8_t* Src, int64_t Count) {
  const auto mask = [](int K, int M) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kSwapRB.Mask[K][M])); };
  const __m128i m00 = mask(0, 0), m01 = mask(0, 1), m10 = mask(1, 0), m11 = mask(1, 1), m12 = mask(1, 2),
                m21 = mask(2, 1), m22 = mask(2, 2);
  int64_t i = 0;
  for (; i + 16 <= Count; i += 16, Src += 48, Dest += 48) {
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 16));
    const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 32));
    const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(b0, m00), _mm_shuffle_epi8(b1, m01));
    const __m128i o1 =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b0, m10), _mm_shuffle_epi8(b1, m11)), _mm_shuffle_epi8(b2, m12));
    const __m128i o2 = _mm_or_si128(_mm_shuffle_epi8(b1, m21), _mm_shuffle_epi8(b2, m22));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest), o0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 16), o1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 32), o2);
  }
  return i;
}

}  // namespace
#endif

// For a Count of 50 the SSSE3 loop does 48 pixels and the scalar one the last 2, from byte 144.
// Dest must equal Source or not overlap it.
void CopySwapRB(void* Dest, const void* Source, int32_t Count) {
  if (Count <= 0 || !Dest || !Source) return;
  auto* d = static_cast<uint8_t*>(Dest);
  const auto* s = static_cast<const uint8_t*>(Source);
  int64_t done = 0;
#ifdef PX_BITS_X86
  if (CpuFeatures().SSSE3) done = CopySwapRBSSSE3(d, s, Count);
#endif
  CopySwapRBScalar(d + 3 * done, s + 3 * done, static_cast<int32_t>(Count - done));
}

void SwapRB(void* Data, int32_t Count) { CopySwapRB(Data, Data, Count); }

void SwapRB48(void* Data, int32_t Count) {
  if (Count <= 0 || !Data) return;
  auto* p = static_cast<uint8_t*>(Data);
  for (int64_t i = 0; i < Count; ++i, p += 6) {
    // Bytes, not words: a 48-bit run need not be 16-bit aligned.
    std::swap(p[0], p[4]);
    // Together with the swap above this moves whole words with their byte order intact; bytes 2
    // and 3, the middle word, stay.
    std::swap(p[1], p[5]);
  }
}

void SwapPaletteRB(std::span<TRGB> Palette, int32_t Count) {
  // A negative Count has to become 0 before the cast, or it would turn into a huge size and select
  // the full palette.
  const size_t n = Count <= 0 ? 0 : std::min(Palette.size(), static_cast<size_t>(Count));
  for (size_t i = 0; i < n; ++i) std::swap(Palette[i].b, Palette[i].r);
}
