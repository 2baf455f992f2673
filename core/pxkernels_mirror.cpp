// Reversing copies and saturated subtraction: SSE2 and SSSE3 forms with scalar tails, and the
// scalar twins.
#include "core/pxkernels_mirror.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#include <tmmintrin.h>
#define PX_MIRROR_X86 1
#endif

#include "platform/rtl/CpuFeatures.h"

// Only the order of the pixels turns round; the three bytes within a pixel keep theirs, so
// channels are not exchanged. With N = 4, pixel 0 of Dest comes from bytes 9 to 11 of Src.
void ReverseCopy24Scalar(uint8_t* Dest, const uint8_t* Src, int32_t N) {
  for (int32_t x = 0; x < N; ++x) {
    const uint8_t* s = Src + 3 * static_cast<int64_t>(N - 1 - x);
    Dest[3 * static_cast<int64_t>(x)] = s[0];
    Dest[3 * static_cast<int64_t>(x) + 1] = s[1];
    Dest[3 * static_cast<int64_t>(x) + 2] = s[2];
  }
}

void ReverseCopy8Scalar(uint8_t* Dest, const uint8_t* Src, int32_t N) {
  for (int32_t x = 0; x < N; ++x) Dest[x] = Src[N - 1 - x];
}

// The answer is false only when every result is 255, which takes K = 0 and nothing but 255 in Src,
// or when N is not positive.
bool SubtractSaturatedScalar(uint8_t* Dest, const uint8_t* Src, uint8_t K, int32_t N) {
  bool lowered = false;
  for (int32_t x = 0; x < N; ++x) {
    // The comparison guards the cast, which would wrap a negative difference: 10 - 20 has to give
    // 0, not 246.
    Dest[x] = Src[x] > K ? static_cast<uint8_t>(Src[x] - K) : 0;
    lowered |= Dest[x] != 255;
  }
  return lowered;
}

bool SubtractSaturatedRowScalar(uint8_t* Row, const uint8_t* K, int32_t N) {
  bool lowered = false;
  for (int32_t x = 0; x < N; ++x) {
    Row[x] = Row[x] > K[x] ? static_cast<uint8_t>(Row[x] - K[x]) : 0;
    lowered |= Row[x] != 255;
  }
  return lowered;
}

#ifdef PX_MIRROR_X86
namespace {

// Shuffle masks that reverse sixteen three-byte pixels: output block K (bytes 16K .. 16K + 15)
// is the OR over M = 0..2 of source block M shuffled by Mask[K][M] (-128 takes nothing).
struct TReverse24Masks {
  alignas(16) int8_t Mask[3][3][16];
  constexpr TReverse24Masks() : Mask{} {
    for (int k = 0; k < 3; ++k)
      for (int m = 0; m < 3; ++m)
        for (int i = 0; i < 16; ++i) {
          // For k = 0, i = 4 the output byte is the second byte of pixel 1. Its mirror is pixel
          // 14, so from = 3 * 14 + 1 = 43, byte 11 of source block 2. Masks 0 and 1 hold -128
          // there, and as a shuffle writes 0 for a negative index, the OR keeps just the one byte
          // taken.
          const int o = 16 * k + i;                   // output byte
          const int from = 3 * (15 - o / 3) + o % 3;  // the byte of the mirrored pixel
          Mask[k][m][i] = static_cast<int8_t>(from / 16 == m ? from % 16 : -128);
        }
  }
};
constexpr TReverse24Masks kReverse24;

// The SIMD forms do sixteen pixels (or bytes) at a time while they last and answer how many
// they did; the callers finish with the scalar loop.
__attribute__((target("ssse3"))) int32_t ReverseCopy24SSSE3(uint8_t* Dest, const uint8_t* Src, int32_t N) {
  __m128i mask[3][3];
  for (int k = 0; k < 3; ++k)
    for (int m = 0; m < 3; ++m) mask[k][m] = _mm_load_si128(reinterpret_cast<const __m128i*>(kReverse24.Mask[k][m]));
  int32_t x = 0;
  for (; x + 16 <= N; x += 16) {
    // Src is read backwards from its end while Dest fills forwards. With N = 40 the steps start at
    // source pixels 24 and 8, and the answer 32 leaves source pixels 0 to 7 for the scalar tail.
    const uint8_t* s = Src + 3 * static_cast<int64_t>(N - 16 - x);
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    for (int k = 0; k < 3; ++k) {
      const __m128i out = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b0, mask[k][0]), _mm_shuffle_epi8(b1, mask[k][1])),
                                       _mm_shuffle_epi8(b2, mask[k][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 3 * static_cast<int64_t>(x) + 16 * k), out);
    }
  }
  return x;
}

__attribute__((target("ssse3"))) int32_t ReverseCopy8SSSE3(uint8_t* Dest, const uint8_t* Src, int32_t N) {
  const __m128i order = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  int32_t x = 0;
  for (; x + 16 <= N; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + N - 16 - x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + x), _mm_shuffle_epi8(v, order));
  }
  return x;
}

// SSE2 is part of every x86-64 processor: no feature test.
int32_t SubtractSaturatedSSE2(uint8_t* Dest, const uint8_t* Src, uint8_t K, int32_t N, bool& Lowered) {
  const __m128i k = _mm_set1_epi8(static_cast<char>(K));
  // A lane of this running AND stays 255 only while every result in it was 255. Starting from all
  // ones, it reports nothing lowered when N is below 16 and no step runs.
  __m128i both = _mm_set1_epi8(-1);
  int32_t x = 0;
  for (; x + 16 <= N; x += 16) {
    const __m128i r = _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + x)), k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + x), r);
    both = _mm_and_si128(both, r);
  }
  Lowered = _mm_movemask_epi8(_mm_cmpeq_epi8(both, _mm_set1_epi8(-1))) != 0xFFFF;
  return x;
}

int32_t SubtractSaturatedRowSSE2(uint8_t* Row, const uint8_t* K, int32_t N, bool& Lowered) {
  __m128i both = _mm_set1_epi8(-1);
  int32_t x = 0;
  for (; x + 16 <= N; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + x));
    const __m128i r = _mm_subs_epu8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + x)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Row + x), r);
    both = _mm_and_si128(both, r);
  }
  Lowered = _mm_movemask_epi8(_mm_cmpeq_epi8(both, _mm_set1_epi8(-1))) != 0xFFFF;
  return x;
}

}  // namespace
#endif

void ReverseCopy24(uint8_t* Dest, const uint8_t* Src, int32_t N) {
  int32_t x = 0;
#ifdef PX_MIRROR_X86
  if (CpuFeatures().SSSE3) x = ReverseCopy24SSSE3(Dest, Src, N);
#endif
  // The pixels left are the first N - x of Src, reversed into Dest's tail.
  ReverseCopy24Scalar(Dest + 3 * static_cast<int64_t>(x), Src, N - x);
}

void ReverseCopy8(uint8_t* Dest, const uint8_t* Src, int32_t N) {
  int32_t x = 0;
#ifdef PX_MIRROR_X86
  if (CpuFeatures().SSSE3) x = ReverseCopy8SSSE3(Dest, Src, N);
#endif
  // Src is not advanced: with N = 20 the SIMD form has used Src[4..19], and the tail puts
  // Src[3..0] into Dest[16..19].
  ReverseCopy8Scalar(Dest + x, Src, N - x);
}

bool SubtractSaturated(uint8_t* Dest, const uint8_t* Src, uint8_t K, int32_t N) {
  int32_t x = 0;
  bool lowered = false;
#ifdef PX_MIRROR_X86
  x = SubtractSaturatedSSE2(Dest, Src, K, N, lowered);
#endif
  // The scalar call stands left of || because it also writes the tail; with lowered first, a true
  // value would skip the call and leave up to fifteen bytes of Dest unwritten.
  return SubtractSaturatedScalar(Dest + x, Src + x, K, N - x) || lowered;
}

bool SubtractSaturatedRow(uint8_t* Row, const uint8_t* K, int32_t N) {
  int32_t x = 0;
  bool lowered = false;
#ifdef PX_MIRROR_X86
  x = SubtractSaturatedRowSSE2(Row, K, N, lowered);
#endif
  // The tail has to be subtracted even when lowered is already true, hence the order of the
  // operands. K advances with Row, as each byte has its own subtrahend.
  return SubtractSaturatedRowScalar(Row + x, K + x, N - x) || lowered;
}
