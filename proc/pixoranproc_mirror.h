// The one-pass mirror writer: a bitmap becomes another mirrored, optionally grey or black and
// white by ordered dither, optionally waved, its alpha lowered line by line and optionally
// flattened onto a colour, every row written once straight from the source rows on the thread
// pool. The result is byte for byte what the steps give run one by one on a full copy (copy,
// FlipBitmap, grey or dither, WaveDistortBitmap, the alpha lowered, the alpha merged onto the
// colour), down to the alpha channel's opaque mark.
#pragma once

#include <cstdint>
#include <vector>

#include "core/hypxdefs.h"
#include "platform/rtl/Types.h"

class TPXBitmap;

enum TPXMirrorColour : uint8_t {
  pxmcColour,  // the colours as they are
  pxmcGrey,    // grey by the settings' weights, still 24-bit
  pxmcMono,    // 1 bit by the 8 x 8 ordered dither (px1g; 24-bit when flattened)
};

struct TPXMirrorPass {
  TPXFlipDirection Direction = pxfdVertical;
  TPXMirrorColour Colour = pxmcColour;
  // The ripple of WaveDistortBitmap, not reflective; an amplitude or wave length of 0 is none.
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

  bool Waves() const { return Wave && Amplitude != 0 && WaveLength != 0; }
};

// Whether MirrorInto writes this pass: Source 24-bit with stored rows and an alpha channel of its
// size (or none), Dest another bitmap with stored rows, LineLoss one byte per line, and not
// black and white with the wave.
bool CanMirrorInto(TPXBitmap* Dest, TPXBitmap* Source, const TPXMirrorPass& P);

// Dest becomes Source through the pass (see above); nothing when CanMirrorInto is false. Dest
// takes Source's attributes; storage of Source's layout is written over. A Dest for which no
// storage can be had ends empty. Raises EOutOfMemory when the alpha channel cannot be made.
void MirrorInto(TPXBitmap* Dest, TPXBitmap* Source, const TPXMirrorPass& P);
