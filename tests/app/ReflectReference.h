// The independent reference of the reflection (tests/app/reflect_reference.py, Pillow + numpy):
// its arguments for the pipeline's values, and how far one of our pictures lies from one of its
// files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/UnitQuillane_reflect.h"
#include "io/pixoranio.h"
#include "tests/common/TestSupport.h"
#include "view/pixoran.h"

inline constexpr const char* kReferencePython = "/usr/bin/python3";

inline std::string ReflectReferenceScript() { return TestDataPath("../app/reflect_reference.py"); }

// One line of the reference's batch for Input with the values P: the merged picture goes to
// Out.png, the layers to Out_layer0.png and Out_layer1.png, their places to Out_layer.txt.
inline std::string ReflectReferenceJob(const std::string& Input, const TReflectionParams& P, const std::string& Out) {
  // The swatch colour from a platform colour value (blue in the high byte) to RRGGBB.
  const uint32_t c = static_cast<uint32_t>(P.Background);
  char bg[8];
  std::snprintf(bg, sizeof bg, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  std::string job = "'" + Input + "' '" + Out + ".png' --layers '" + Out + "_layer'";
  for (const auto& [name, value] : std::vector<std::pair<const char*, int32_t>>{
           {"position", P.Position}, {"spacing", P.Spacing}, {"size", P.Size}, {"alpha-begin", P.AlphaBegin},
           {"alpha-end", P.AlphaEnd}, {"colour-mode", P.ColourMode}, {"amplitude", P.Amplitude},
           {"wave-length", P.WaveLength}, {"phase", P.Phase}})
    job += std::string(" --") + name + " " + std::to_string(value);
  job += std::string(" --background ") + bg;
  if (P.Wave) job += " --wave";
  if (!P.KeepAlpha) job += " --remove-alpha";
  return job + "\n";
}

// A picture file read through the library. Native: the reader keeps the file's own pixel format
// (a palette stays a palette).
inline std::unique_ptr<TPixoran> LoadForReference(const std::string& File, bool Native = false) {
  auto s = std::make_unique<TPixoran>(nullptr);
  s->IO()->Params()->NativePixelFormat = Native;
  EXPECT_TRUE(s->IO()->LoadFromFileByExtension(File, true)) << File;
  return s;
}

// How far two pictures of the same size lie apart.
struct TReflectDifference {
  int32_t Colour = 0, Alpha = 0;
  std::string Where;
};

// Compares a picture (alpha 255 where it has none) with an RGBA file of the reference. Alpha-0
// pixels' colours are not compared when IgnoreHidden is set.
inline TReflectDifference CompareWithReference(TPXBitmap* Ours, const std::string& RefFile, bool IgnoreHidden) {
  TReflectDifference d;
  auto ref = LoadForReference(RefFile);
  TPXBitmap* r = ref->GetPXBitmap();
  if (Ours->Width() != r->Width() || Ours->Height() != r->Height()) {
    d.Colour = d.Alpha = 999;
    d.Where = "size " + std::to_string(Ours->Width()) + "x" + std::to_string(Ours->Height()) + " against " +
              std::to_string(r->Width()) + "x" + std::to_string(r->Height());
    return d;
  }
  for (int32_t y = 0; y < r->Height(); ++y)
    for (int32_t x = 0; x < r->Width(); ++x) {
      const int32_t oa = Ours->HasAlphaChannel() ? Ours->GetAlpha(x, y) : 255;
      const int32_t ra = r->HasAlphaChannel() ? r->GetAlpha(x, y) : 255;
      const TRGB oc = Ours->GetPixelRGB(x, y), rc = r->GetPixelRGB(x, y);
      int32_t dc = std::max({std::abs(oc.r - rc.r), std::abs(oc.g - rc.g), std::abs(oc.b - rc.b)});
      if (IgnoreHidden && (oa == 0 || ra == 0)) dc = 0;
      const int32_t da = std::abs(oa - ra);
      if (dc > d.Colour || da > d.Alpha) {
        d.Where = "(" + std::to_string(x) + ", " + std::to_string(y) + ") ours " + std::to_string(oc.r) + " " +
                  std::to_string(oc.g) + " " + std::to_string(oc.b) + " " + std::to_string(oa) + ", reference " +
                  std::to_string(rc.r) + " " + std::to_string(rc.g) + " " + std::to_string(rc.b) + " " +
                  std::to_string(ra);
      }
      d.Colour = std::max(d.Colour, dc);
      d.Alpha = std::max(d.Alpha, da);
    }
  return d;
}
