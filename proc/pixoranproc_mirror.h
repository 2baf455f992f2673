// The one-pass mirror writer: a bitmap becomes another mirrored, optionally grey or black and
// white by ordered dither, optionally waved (black and white: the dither's 8-bit picture waved),
// its alpha lowered line by line and optionally flattened onto a colour, every row written once
// straight from the source rows on the thread pool. The result is byte for byte what the steps
// give run one by one on a full copy (copy, FlipBitmap, grey or dither, WaveDistortBitmap, the
// alpha lowered, the alpha merged onto the colour), down to the alpha channel's opaque mark.
#pragma once

#include <cstdint>
#include <vector>

#include "core/hypxdefs.h"
#include "platform/rtl/Types.h"

class TPXBitmap;
struct TPXMirrorPass;

// The waved planes of a pass with the wave (its colours, one byte a pixel for grey and black and
// white, and its alpha, after the wave and before the lowering and flatten), kept by a caller
// between passes: a pass whose wave inputs (the source's samples by their change stamps, size,
// direction, colour mode, grey weights, amplitude, wave length, phase) are those of the pass
// before makes them, and the passes after it with the same inputs read them instead of waving
// again. A pass with new inputs (a wave slider step) waves straight into its picture and keeps
// nothing, so that steps of the wave pay no copy. Rows a flattened pass clears are waved only
// once a pass needs them. At most one set is kept (W x H x 4 bytes for colour with alpha).
class TPXMirrorWaveCache {
 public:
  // Frees the planes and forgets the inputs of the pass before.
  void Clear();
  // The bytes the planes hold.
  int64_t Bytes() const { return static_cast<int64_t>(FColour.size() + FAlpha.size()); }

 private:
  friend void MirrorInto(TPXBitmap* Dest, TPXBitmap* Source, const TPXMirrorPass& P);
  struct TKey {
    uint64_t Source = 0, Alpha = 0;  // change stamps; Alpha 0 without an alpha channel
    int32_t W = 0, H = 0, Amplitude = 0, WaveLength = 0, Phase = 0;
    int32_t GreyR = 0, GreyG = 0, GreyB = 0;  // grey only
    uint8_t Direction = 0, Colour = 0;
    bool operator==(const TKey&) const = default;
  };
  bool FValid = false, FSeen = false;
  TKey FKey, FLastKey;  // the planes' inputs; the inputs of the pass before
  std::vector<uint8_t> FColour, FAlpha;
  std::vector<uint8_t> FRowDone;  // per row: the planes hold it (a cleared row is waved when needed)
};

enum TPXMirrorColour : uint8_t {
  pxmcColour,  // the colours as they are
  pxmcGrey,    // grey by the settings' weights, still 24-bit
  pxmcMono,    // 1 bit by the 8 x 8 ordered dither (px1g; px8g with Wave set; 24-bit when flattened)
};

struct TPXMirrorPass {
  TPXFlipDirection Direction = pxfdVertical;
  TPXMirrorColour Colour = pxmcColour;
  // The ripple of WaveDistortBitmap, not reflective; an amplitude or wave length of 0 is none, but
  // black and white with Wave set still comes out 8-bit, as the wave's step makes it.
  bool Wave = false;
  int32_t Amplitude = 0, WaveLength = 0, Phase = 0;
  // What each of Dest's lines loses from its alpha (saturated): one byte per column for a
  // horizontal mirror, per row for a vertical one. A picture without alpha starts opaque.
  std::vector<uint8_t> LineLoss;
  // The lowering drops the alpha's opaque mark even when no value below 255 was written.
  bool AlwaysDropFullMark = false;
  // After the lowering every pixel's colour is merged onto Background by its alpha (alpha bytes
  // kept), the picture first made 24-bit.
  bool Flatten = false;
  TColor Background = 0;
  // Where the waved planes are kept between passes (nil: not kept).
  TPXMirrorWaveCache* Cache = nullptr;
  // A bitmap of Dest's shape (TPXBitmap::HasShapeOf) whose rows, when given, the pass fills with
  // Dest's rows as they were: each just before the pass writes over it, or all at once before
  // Dest's storage is replaced. Filled whole however the pass ends, an exception included.
  TPXBitmap* Before = nullptr;

  bool Waves() const { return Wave && Amplitude != 0 && WaveLength != 0; }
};

// Whether MirrorInto writes this pass: Source 24-bit with stored rows and an alpha channel of its
// size (or none), Dest another bitmap with stored rows, LineLoss one byte per line, and Before,
// when given, of Dest's shape.
bool CanMirrorInto(TPXBitmap* Dest, TPXBitmap* Source, const TPXMirrorPass& P);

// Dest becomes Source through the pass (see above); nothing when CanMirrorInto is false. Dest
// takes Source's attributes; storage of Source's layout is written over. A Dest for which no
// storage can be had ends empty. Raises EOutOfMemory when the alpha channel cannot be made.
void MirrorInto(TPXBitmap* Dest, TPXBitmap* Source, const TPXMirrorPass& P);
