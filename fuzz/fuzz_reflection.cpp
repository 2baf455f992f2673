// Arbitrary pictures of every pixel format, with and without alpha, made into the reflection
// picture and changed as the main window's handlers change it, with arbitrary options: after each
// change the display view's layers (count, format, size, place, colours and alpha) are those the
// nine steps give one by one for the options then, in a view of their own, which keeps nothing
// between runs. So the one-pass writer, its kept wave and the handlers' subsets never differ from
// the steps, and nothing fails on a picture a reader may deliver (1 x 1, odd formats, floats that
// are not numbers).
//
// Input: picture format, width, height, flags; then up to eight changes of 16 bytes each (the
// first always a whole build); the rest fills palette, pixels and alpha, repeated as needed. A
// format byte with its top bit set takes the rest as a file instead, read as the program opens one
// (format from the content, the frame and auto-rotation from the flags): a file that reads to a
// small picture is then made into the reflection like the others. Formats read by other programs
// or by the video and camera libraries are left to their own targets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/UnitQuillane.h"
#include "app/UnitQuillane_reflect.h"
#include "core/pxicc.h"
#include "core/pxxBitmaps.h"
#include "fuzz/FuzzSupport.h"
#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "io/pixoranio_sniff.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Startup.h"
#include "tests/app/ReflectSteps.h"
#include "view/pixoran.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  RtlStartup();
  QuillaneStartup();
  return 0;
}

namespace {

struct TInput {
  const uint8_t* Data;
  size_t Size, At = 0;
  uint8_t Byte() { return At < Size ? Data[At++] : 0; }
  int32_t Word() {
    const int32_t low = Byte();
    return low | Byte() << 8;
  }
};

// The picture's bytes after the header and changes, repeated; zeros when there are none.
struct TFill {
  const uint8_t* Data;
  size_t Size, At = 0;
  uint8_t Next() {
    if (Size == 0) return 0;
    if (At == Size) At = 0;
    return Data[At++];
  }
};

// The formats read here: this library's own readers.
bool ReadHere(TPXFileType Type) {
  switch (Type) {
    case pxftTIFF: case pxftGIF: case pxftJPEG: case pxftPCX: case pxftBMP: case pxftICO: case pxftCUR:
    case pxftPNG: case pxftTGA: case pxftPXM: case pxftWBMP: case pxftDCX: case pxftPSD: case pxftDICOM:
      return true;
    default:
      return false;
  }
}

// The picture read from File into S as the program's open reads it; false when it does not read
// or is too large to be made into a reflection quickly.
bool ReadPicture(TPixoran& S, uint8_t Flags, const uint8_t* File, size_t Size) {
  TCustomMemoryStream stream(File, static_cast<int64_t>(Size));
  const TPXFileType type = FindStreamFormat(&stream);
  Check(stream.Position() == 0, __LINE__);
  if (!ReadHere(type)) return false;
  S.IO()->Params()->SetImageIndex(Flags >> 4 & 3);
  S.IO()->Params()->SetAutoRotate(Flags & 8);
  try {
    if (!S.IO()->LoadFromStream(&stream, type) || S.IO()->Aborting()) return false;
  } catch (const std::exception&) {
    return false;
  }
  TPXBitmap* b = S.GetPXBitmap();
  Check(b->Width() > 0 && b->Height() > 0 && b->PixelFormat() != pxNoFormat, __LINE__);
  return int64_t{b->Width()} * b->Height() <= 96 * 96;
}

// The picture made from the bytes as they come: format, size, palette, rows and alpha.
std::unique_ptr<TPXBitmap> MakePicture(uint8_t Format, TInput& In, TFill& Fill) {
  const auto format = static_cast<TPXPixelFormat>(1 + Format % 10);
  const int32_t w = 1 + In.Byte() % 40, h = 1 + In.Byte() % 40;
  const uint8_t flags = In.Byte();
  auto b = TPXBitmap::CreateAllocated(w, h, format);
  if (format == px8p) {
    for (int32_t i = 0; i < 256; ++i) b->SetPaletteColor(i, TRGB{Fill.Next(), Fill.Next(), Fill.Next()});
    b->SetPaletteUsed(1 + Fill.Next());
  }
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b->Scanline(y);
    for (int64_t i = 0; i < b->RowLen(); ++i) row[i] = Fill.Next();
  }
  switch (flags & 3) {
    case 1: b->GetAlphaChannel()->Fill(255); break;
    case 2:
    case 3: {
      TPXBitmap* a = b->GetAlphaChannel();
      for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = a->Scanline(y);
        for (int32_t x = 0; x < w; ++x) row[x] = (flags & 3) == 3 && Fill.Next() & 1 ? 255 : Fill.Next();
      }
      a->UpdateFull();
      break;
    }
    default: break;
  }
  if (flags & 4) b->ImageProfile()->LoadSRGB();
  return b;
}

// The values a change sets, as the window's controls would give them.
enum TChangeKind { kBuild, kTrackBar, kSpacing, kBackground };

TChangeKind ReadChange(TInput& In, TReflectionParams& P, bool First) {
  const uint8_t kind = In.Byte();
  const TChangeKind k = First ? kBuild : static_cast<TChangeKind>(kind % 4);
  const uint8_t flags = In.Byte();
  const int32_t size = In.Byte() % 101, begin = In.Byte(), end = In.Byte();
  const int32_t amplitude = In.Byte() % 101, length = In.Byte() % 101, phase = In.Word() % 360;
  const int32_t spacing = In.Word() % 1001 - 500;
  const int32_t red = In.Byte(), green = In.Byte(), blue = In.Byte();
  const auto background = static_cast<TColor>(red | green << 8 | blue << 16);
  In.Byte();  // unused, keeps the changes 16 bytes apart
  if (k == kBuild) {
    // A position button or an open: every value may be new.
    P.Position = (kind >> 2) % 5;
    P.Spacing = spacing % 50;
  }
  if (k == kBuild || k == kTrackBar) {
    P.Size = size;
    P.AlphaBegin = begin;
    P.AlphaEnd = end;
    P.ColourMode = (flags & 3) % 3;
    P.Wave = flags & 4;
    // Small waves mostly, where the bends stay inside small pictures.
    P.Amplitude = flags & 8 ? amplitude : amplitude % 6;
    P.WaveLength = flags & 16 ? length : length % 8;
    P.Phase = phase;
  }
  if (k == kSpacing) P.Spacing = spacing;
  if (k == kBuild || k == kBackground) {
    P.KeepAlpha = flags & 32;
    P.Background = background;
  }
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  constexpr size_t kChanges = 8, kChangeBytes = 16;
  TInput in{Data, std::min(Size, 4 + kChanges * kChangeBytes)};
  const size_t rest = Size > in.Size ? Size - in.Size : 0;
  TFill fill{Data + in.Size, rest};
  const TColor viewBackground = clBtnFace;
  TPixoran S(nullptr);
  const uint8_t format = in.Byte();
  if (format & 0x80) {
    in.Byte();
    in.Byte();
    if (!ReadPicture(S, in.Byte(), fill.Data, fill.Size)) return 0;
  } else {
    S.GetPXBitmap()->Assign(MakePicture(format, in, fill).get());
  }
  auto V = NewDisplayView(viewBackground);
  TReflectionParams p;
  p.R = 1;
  for (size_t i = 0; i < kChanges && (i == 0 || in.At < in.Size); ++i) {
    switch (ReadChange(in, p, i == 0)) {
      case kBuild: BuildReflection(*V, S, p); break;
      case kTrackBar: RebuildReflectionLayer(*V, S, p); break;
      case kSpacing: RebuildForSpacing(*V, S, p); break;
      case kBackground: RebuildForBackground(*V, S, p); break;
    }
    if (LayersText(*V) != ReflectionStepsText(S, p, viewBackground)) {
      std::fprintf(stderr, "change %zu: position %d spacing %d size %d fade %d..%d mode %d wave %d %d/%d/%d keep %d\n",
                   i, p.Position, p.Spacing, p.Size, p.AlphaBegin, p.AlphaEnd, p.ColourMode, p.Wave, p.Amplitude,
                   p.WaveLength, p.Phase, p.KeepAlpha);
      Check(false, __LINE__);
    }
  }
  ReleaseReflectionCache();
  return 0;
}
