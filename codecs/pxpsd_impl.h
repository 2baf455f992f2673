// What the Photoshop reader and writer share: big-endian fields and the colour modes.
#pragma once

#include <cstdint>

#include "core/hypxdefs.h"

namespace pxpsd_detail {

inline constexpr int32_t kHeaderSize = 26;
// Largest sides of a document and of a large document.
inline constexpr int64_t kMaxSideV1 = 30000;
inline constexpr int64_t kMaxSideV2 = 300000;

enum TPsdMode : int32_t {
  kModeBitmap = 0,
  kModeGrey = 1,
  kModeIndexed = 2,
  kModeRGB = 3,
  kModeCMYK = 4,
  kModeMultichannel = 7,
  kModeDuotone = 8,
  kModeLab = 9,
};

inline uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint64_t GetBE64(const uint8_t* p) { return (uint64_t{GetBE32(p)} << 32) | GetBE32(p + 4); }

// Bytes of one row of one channel: Width samples of Depth bits, padded to whole bytes.
inline int64_t RowByteLength(int64_t Width, int32_t Depth) { return (Width * Depth + 7) / 8; }

// A merged picture with transparency stores its colours composed over white, as readers of the
// format expect: Matte composes a sample of alpha A over White, Unmatte takes it back out.
inline uint32_t MatteSample(uint32_t V, uint32_t A, uint32_t White) {
  return (V * A + White * (255 - A) + 127) / 255;
}
inline uint32_t UnmatteSample(uint32_t V, uint32_t A, uint32_t White) {
  if (A == 0 || A >= 255) return V;
  const int64_t back = int64_t(White) * (255 - A);
  const int64_t v = (int64_t(V) * 255 - back + A / 2) / A;
  return static_cast<uint32_t>(v < 0 ? 0 : v > White ? White : v);
}

// The pixel format a channel of Depth and Mode decodes into (pxNoFormat: none).
TPXPixelFormat PsdPixelFormatOf(int32_t Depth, int32_t Mode);

}  // namespace pxpsd_detail
