// The wave distortion of the processing engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/hypxdefs.h"

class TPXBitmap;

// Bends Bitmap with a ripple spreading from its centre: each pixel takes the bilinear sample at
// a sine-shaped offset of its aspect-corrected distance from the centre (the period along the
// radius is 2 x WaveLength, Phase in degrees; Reflective scales the offset from the centre
// instead). Every byte of a pixel is treated alike; the alpha channel, when present, is waved
// first by the same mapping. Nothing for Amplitude 0, WaveLength 0 or pixels of less than a
// byte. Progress after each row: trunc(y x 100 / height).
void WaveDistortBitmap(TPXBitmap* Bitmap, int32_t Amplitude, int32_t WaveLength, int32_t Phase, bool Reflective,
                       TPXProgressRecord& Progress);

// The ripple's displacement for a W x H picture and one setting: the amplitude times the sine
// (Reflective: its magnitude) of the phase at each distance from the centre. It depends on the
// distance alone, and a column or row and its mirror (x - cx = -(x' - cx), exactly) have the
// same distance, so one quarter serves all four; the alpha channel and the pixels share it.
// The sines are kept whole (made on Threads bands) up to 16 M values, shared by every field of
// the same size, wave length, phase and kind (any amplitude); larger pictures compute a row at
// a time.
class TPXWaveField {
 public:
  TPXWaveField(int32_t W, int32_t H, int32_t Amplitude, int32_t WaveLength, int32_t Phase, bool Reflective,
               int32_t Threads);
  // Whether the field is the one of this setting.
  bool Serves(int32_t W, int32_t H, int32_t Amplitude, int32_t WaveLength, int32_t Phase, bool Reflective) const;
  // Whether it differs from that setting at most in the amplitude (its sines serve).
  bool SharesSines(int32_t W, int32_t H, int32_t WaveLength, int32_t Phase, bool Reflective) const;
  // This field with another amplitude: the sines are shared, nothing is computed.
  TPXWaveField WithAmplitude(int32_t Amplitude) const;
  // The sines of columns 0 .. (W + 1) / 2 - 1 of row Y (Scratch holds a computed row); a
  // displacement is Amplitude() times one of them.
  const double* Sines(int32_t Y, std::vector<double>& Scratch) const;
  double Amplitude() const { return FAmplitude; }
  int32_t Width() const { return FW; }
  int32_t Height() const { return FH; }
  int32_t HalfW() const { return FHalfW; }
  bool Reflective() const { return FReflective; }
  // The values of the kept sines (0 when computed a row at a time).
  int64_t KeptValues() const { return FSines ? static_cast<int64_t>(FSines->size()) : 0; }

  double Cx = 0, Cy = 0, Sx = 1, Sy = 1;

 private:
  void Compute(int32_t Y, double* Out) const;

  int32_t FW, FH, FHalfW, FHalfH, FAmplitude, FWaveLength, FPhase;
  bool FReflective;
  double FPhi = 0, FTwiceLength = 0;
  std::shared_ptr<const std::vector<double>> FSines;
};

// The field of this setting: the last one made while the setting stays, or a new amplitude on
// its sines while only the amplitude changed (a slider step that changes something else, or
// the amplitude, computes no sine); else a new one, which replaces it. Thread-safe.
std::shared_ptr<const TPXWaveField> SharedWaveField(int32_t W, int32_t H, int32_t Amplitude, int32_t WaveLength,
                                                    int32_t Phase, bool Reflective, int32_t Threads);

// Row Y of the wave of a picture of Field's size whose row j starts at Rows[j], pixels of B
// bytes, into Out: each pixel the bilinear sample of every byte at its displaced position,
// truncated. MirrorColumns reads the picture's column i at W - 1 - i (a sideways mirror). With
// AlphaRows, one-byte rows sampled at the same positions go to AlphaOut as well. A Stride (an
// AlphaStride) other than 0 says that Rows[j] is Rows[0] + j * Stride for every row (see
// UniformRowStride); the widest vector form then computes the rows' addresses and needs it.
void WaveRow(const TPXWaveField& Field, const uint8_t* const* Rows, int32_t B, bool MirrorColumns, int32_t Y,
             uint8_t* Out, std::vector<double>& Scratch, const uint8_t* const* AlphaRows = nullptr,
             uint8_t* AlphaOut = nullptr, ptrdiff_t Stride = 0, ptrdiff_t AlphaStride = 0);
// The distance between the H rows at Rows when every row follows the one before at the same
// distance, else (and for fewer than 2 rows) 0.
ptrdiff_t UniformRowStride(const uint8_t* const* Rows, int32_t H);
// WaveRow's scalar form, the reference its vector form is compared with.
void WaveRowScalar(const TPXWaveField& Field, const uint8_t* const* Rows, int32_t B, bool MirrorColumns, int32_t Y,
                   uint8_t* Out, std::vector<double>& Scratch, const uint8_t* const* AlphaRows = nullptr,
                   uint8_t* AlphaOut = nullptr);
