// The per-pixel blend operations and the colour count of a sample layout.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/hypxutils.h"
#include "core/hypxutils_colourmodels.h"
#include "core/hypxutils_startup.h"
#include "core/pxsettings.h"

namespace {

using Op = TPXBlendOperation;

// Applies F(d, s) to blue, green and red, each with its own source channel.
template <class F>
inline void PerChannel(const TRGB& S, TRGB& D, F f) {
  // F gets the destination first and the source second, widened to int32_t so that products such
  // as 255 * 256 fit. The cast back to uint8_t keeps only the low 8 bits, so F itself must return
  // 0..255.
  D.b = static_cast<uint8_t>(f(int32_t{D.b}, int32_t{S.b}));
  D.g = static_cast<uint8_t>(f(int32_t{D.g}, int32_t{S.g}));
  D.r = static_cast<uint8_t>(f(int32_t{D.r}, int32_t{S.r}));
}

inline int32_t Min255(int32_t V) { return V < 255 ? V : 255; }
inline int32_t Max0(int32_t V) { return V > 0 ? V : 0; }

// A source below half mixes the destination with its square, and one above half mixes it with its
// square root; both branches give b itself at a = 0.5. With D = 64, S = 0 gives 16 and S = 255
// gives 127, as the result is truncated and not rounded.
inline int32_t SoftLight(int32_t D, int32_t S) {
  const double a = S / 255.0, b = D / 255.0;
  const double r = a < 0.5 ? b * b * (1 - 2 * a) + 2 * a * b : std::sqrt(b) * (2 * a - 1) + 2 * b * (1 - a);
  return static_cast<int32_t>(r * 255);
}

// Hue, saturation, colour and luminosity: two of the destination's HSL values, one or two of
// the source's.
void BlendHSL(const TRGB& S, TRGB& D, Op Operation) {
  double sh, ss, sl, dh, ds, dl;
  // Both pixels are converted before the switch because D is also the output, and its old hue,
  // saturation and lightness are still needed.
  PXRGBToHSL(S.r, S.g, S.b, sh, ss, sl);
  PXRGBToHSL(D.r, D.g, D.b, dh, ds, dl);
  switch (Operation) {
    case pxboHue: PXHSLToRGB(D, sh, ds, dl); break;
    case pxboSaturation: PXHSLToRGB(D, dh, ss, dl); break;
    case pxboColor: PXHSLToRGB(D, sh, ss, dl); break;
    // Luminosity lands here, since CombinePixels passes only the four HSL operations.
    default: PXHSLToRGB(D, dh, ds, sl); break;
  }
}

// The least-squares red-cyan anaglyph of a left (destination) and a right (source) view.
void Anaglyph(const TRGB& S, TRGB& D) {
  // The channels are copied first because all three sums need the old D values.
  const double dr = D.r, dg = D.g, db = D.b, sr = S.r, sg = S.g, sb = S.b;
  // The six weights of each row add up to about 1, so the same grey in both views stays that grey.
  // A single sum can still leave 0..255: black on the left and white on the right give about -33.9
  // for red.
  const double r = 0.4561 * dr + 0.500484 * dg + 0.176381 * db - 0.0434706 * sr - 0.0879388 * sg - 0.00155529 * sb;
  const double g = -0.0400822 * dr - 0.0378246 * dg - 0.0157589 * db + 0.378476 * sr + 0.73364 * sg - 0.0184503 * sb;
  const double b = -0.0152161 * dr - 0.0205971 * dg - 0.00546856 * db - 0.0721527 * sr - 0.112961 * sg + 1.2264 * sb;
  D.r = PXRoundByte(r);
  D.g = PXRoundByte(g);
  D.b = PXRoundByte(b);
}

}  // namespace

// Dest is both the second operand and the result. Row matters only to the even and odd row
// operations.
void CombinePixels(const TRGB& Source, TRGB& Dest, TPXBlendOperation Operation, int32_t Row) {
  const TRGB& s = Source;
  TRGB& d = Dest;
  switch (Operation) {
    case pxboNormal:
    case pxboCopyRGB: d = s; break;
    case pxboAdd: PerChannel(s, d, [](int32_t D, int32_t S) { return Min255(D + S); }); break;
    case pxboSub: PerChannel(s, d, [](int32_t D, int32_t S) { return std::abs(D - S); }); break;
    // A zero source channel divides by 1, which leaves the destination channel as it was.
    case pxboDiv: PerChannel(s, d, [](int32_t D, int32_t S) { return D / (S == 0 ? 1 : S); }); break;
    // The shift divides by 256 and not 255, so white times white gives 254.
    case pxboMul: PerChannel(s, d, [](int32_t D, int32_t S) { return (S * D) >> 8; }); break;
    case pxboOr: PerChannel(s, d, [](int32_t D, int32_t S) { return D | S; }); break;
    case pxboAnd: PerChannel(s, d, [](int32_t D, int32_t S) { return D & S; }); break;
    case pxboXor: PerChannel(s, d, [](int32_t D, int32_t S) { return D ^ S; }); break;
    case pxboMax: PerChannel(s, d, [](int32_t D, int32_t S) { return D > S ? D : S; }); break;
    case pxboMin: PerChannel(s, d, [](int32_t D, int32_t S) { return D < S ? D : S; }); break;
    case pxboAverage: PerChannel(s, d, [](int32_t D, int32_t S) { return (D + S) >> 1; }); break;
    case pxboScreen:
      // trunc(255 - p / 255) with p = (255 - d)(255 - s): exactly 255 - ceil(p / 255).
      PerChannel(s, d, [](int32_t D, int32_t S) { return 255 - ((255 - D) * (255 - S) + 254) / 255; });
      break;
    // The result peaks at 255 where D + S = 255 and falls off on both sides: 200 and 100 give 255
    // - 45 = 210.
    case pxboNegation: PerChannel(s, d, [](int32_t D, int32_t S) { return 255 - std::abs(255 - S - D); }); break;
    case pxboExclusion: PerChannel(s, d, [](int32_t D, int32_t S) { return (D + S - ((D * S) >> 7)) & 0xFF; }); break;
    case pxboOverlay:
      PerChannel(s, d, [](int32_t D, int32_t S) {
        return D < 128 ? (S * D) >> 7 : 255 - (((255 - S) * (255 - D)) >> 7);
      });
      break;
    // Same formula as overlay, but the source picks the branch instead of the destination.
    case pxboHardLight:
      PerChannel(s, d, [](int32_t D, int32_t S) {
        return S < 128 ? (S * D) >> 7 : 255 - (((255 - S) * (255 - D)) >> 7);
      });
      break;
    case pxboSoftLight: PerChannel(s, d, SoftLight); break;
    case pxboXFader:
      PerChannel(s, d, [](int32_t D, int32_t S) {
        // m is the multiply result and k the distance from it up to the screen result; D sets how
        // much of k is added. For D = S = 128, m = 64 and k = 128, which gives 64 + 64 = 128.
        const int32_t m = (D * S) >> 8;
        const int32_t k = 255 - (((255 - D) * (255 - S)) >> 8) - m;
        return m + ((k * D) >> 8);
      });
      break;
    case pxboColorDodge:
      // The test for 255 prevents a division by zero and makes a full source give 255 even over
      // black. D = 100, S = 128 gives 25600 / 127 = 201.
      PerChannel(s, d, [](int32_t D, int32_t S) { return S == 255 ? 255 : Min255((D * 256) / (255 - S)); });
      break;
    case pxboColorBurn:
      // Here zero is the divisor to catch. D = 200, S = 128 gives 255 - 14080 / 128 = 145.
      PerChannel(s, d, [](int32_t D, int32_t S) { return S == 0 ? 0 : Max0(255 - ((255 - D) * 256) / S); });
      break;
    case pxboInverseColorDodge:
      PerChannel(s, d, [](int32_t D, int32_t S) { return D == 255 ? 255 : Min255((S * 256) / (255 - D)); });
      break;
    case pxboInverseColorBurn:
      PerChannel(s, d, [](int32_t D, int32_t S) { return D == 0 ? 0 : Max0(255 - ((255 - S) * 256) / D); });
      break;
    case pxboSoftDodge:
      PerChannel(s, d, [](int32_t D, int32_t S) {
        // S can be 255 in this branch only when D is 0. Once D + S reaches 256, D is at least 1,
        // so the division below needs no test. D = S = 100 gives 12800 / 155 = 82; D = 200, S =
        // 100 gives 255 - 99 = 156.
        if (D + S < 256) return S == 255 ? 255 : Min255((D * 128) / (255 - S));
        return Max0(255 - ((255 - S) * 128) / D);
      });
      break;
    case pxboSoftBurn:
      PerChannel(s, d, [](int32_t D, int32_t S) {
        // Soft dodge with the two operands swapped, so the same reasoning covers its divisors.
        if (D + S < 256) return D == 255 ? 255 : Min255((S * 128) / (255 - D));
        return Max0(255 - ((255 - D) * 128) / S);
      });
      break;
    case pxboReflect:
      // The destination is squared here; glow swaps the operands. D = 100, S = 155 gives 10000 /
      // 100 = 100.
      PerChannel(s, d, [](int32_t D, int32_t S) { return S == 255 ? 255 : Min255((D * D) / (255 - S)); });
      break;
    case pxboGlow:
      PerChannel(s, d, [](int32_t D, int32_t S) { return D == 255 ? 255 : Min255((S * S) / (255 - D)); });
      break;
    case pxboFreeze:
      // Freeze is reflect on inverted values, and heat is freeze with the operands swapped.
      PerChannel(s, d, [](int32_t D, int32_t S) { return S == 0 ? 0 : Max0(255 - ((255 - D) * (255 - D)) / S); });
      break;
    case pxboHeat:
      PerChannel(s, d, [](int32_t D, int32_t S) { return D == 0 ? 0 : Max0(255 - ((255 - S) * (255 - S)) / D); });
      break;
    case pxboSubtractive: PerChannel(s, d, [](int32_t D, int32_t S) { return Max0(D + S - 256); }); break;
    case pxboInterpolation:
      PerChannel(s, d, [](int32_t D, int32_t S) { return Min255(CosineRamp[S] + CosineRamp[D]); });
      break;
    // A source of 128 is neutral; S = 100 darkens by 56. The sum runs from -256 to 509, hence the
    // clamp.
    case pxboStamp: PerChannel(s, d, [](int32_t D, int32_t S) { return ClampByte(D + 2 * S - 256); }); break;
    case pxboRed: d.r = s.r; break;
    case pxboGreen: d.g = s.g; break;
    case pxboBlue: d.b = s.b; break;
    case pxboHue:
    case pxboSaturation:
    case pxboColor:
    case pxboLuminosity: BlendHSL(s, d, Operation); break;
    case pxboGrayAnaglyph: {
      const TPXPixoranGlobalSettings* g = GlobalSettingsInstance();
      const int32_t wr = g->FGrayWeightRed, wg = g->FGrayWeightGreen, wb = g->FGrayWeightBlue;
      // Both greys are computed before d is written. The weights are percentages: a total above
      // 100 could push a grey past 255, and the cast would wrap it.
      const int32_t dg = (d.r * wr + d.g * wg + d.b * wb) / 100;
      const int32_t sg = (s.r * wr + s.g * wg + s.b * wb) / 100;
      d.r = static_cast<uint8_t>(dg);
      d.g = d.b = static_cast<uint8_t>(sg);
      break;
    }
    case pxboAnaglyphMatrix: Anaglyph(s, d); break;
    case pxboEvenRows:
      if ((Row & 1) == 0) d = s;
      break;
    case pxboOddRows:
      if ((Row & 1) != 0) d = s;
      break;
    case pxboLuma: {
      const int32_t y = PXLumaY(s.r, s.g, s.b);
      // Brightness comes from the source, while both chroma values are taken from the old
      // destination before the call can change d.
      PXYCbCrToRGB(d, y, PXChromaCb(d.r, d.g, d.b), PXChromaCr(d.r, d.g, d.b));
      break;
    }
    default: break;  // values above pxboLuma leave the destination
  }
}

// Blends on local copies and then writes both back; Source gets its own value again.
void CombinePixelsCopy(TRGB& Source, TRGB& Dest, TPXBlendOperation Operation, int32_t Row) {
  const TRGB s = Source;
  TRGB d = Dest;
  CombinePixels(s, d, Operation, Row);
  Source = s;
  Dest = d;
}

const char* BlendOperationCaption(TPXBlendOperation Operation) {
  // Indexed by the operation's numeric value, so the captions must stay in enum order. Operations
  // past the listed ones get an empty string, never null.
  static constexpr const char* kCaptions[PXBlendOperationListed] = {
      "Normal", "Add (Additive)", "Sub (Difference)", "Div", "Mul", "Or", "And", "XOr",
      "Max (Lighten)", "Min (Darken)", "Average", "Screen", "Negation", "Exclusion", "Overlay",
      "Hard Light", "Soft Light", "XFader", "Color Edge", "Color Burn", "Inverse Color Dodge",
      "Inverse Color Burn", "Soft Dodge", "Soft Burn", "Reflect", "Glow", "Freeze", "Eat",
      "Subtractive", "Interpolation", "Stamp", "Red", "Green", "Blue", "Hue", "Saturation", "Color",
      "Luminosity"};
  const auto i = static_cast<uint8_t>(Operation);
  return i < PXBlendOperationListed ? kCaptions[i] : "";
}

// Computes 2 to the power of bits times samples: 8 and 3 give 16777216. Zero or negative arguments
// give 1.
int64_t ColorCountFromBits(int32_t BitsPerSample, int32_t SamplesPerPixel) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t count = 1;
  if (BitsPerSample <= 0) return 1;
  // The limit is tested before each shift, as a signed overflow could not be detected reliably
  // afterwards. Four samples of 16 bits reach 2^48 after three rounds, and the fourth returns
  // kMax.
  for (int32_t i = 0; i < SamplesPerPixel; ++i) {
    // count * 2^bits would pass INT64_MAX: saturate.
    if (BitsPerSample >= 63 || count > (kMax >> BitsPerSample)) return kMax;
    count <<= BitsPerSample;
  }
  return count;
}
