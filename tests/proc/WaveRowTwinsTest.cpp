// The wave's row sampler: the dispatched forms (vector lanes of the bytes of a sample and its
// alpha; eight pixels a step where the rows' stride is told) against the scalar twin, byte for
// byte, over widths 1..67, thin and square heights, one- and three-byte pixels, mirrored and
// straight, with and without alpha, rows top-down and bottom-up, and settings that reach far
// outside the picture, at unaligned row starts.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "proc/pixoranproc_wave.h"

namespace {

// Rows whose bytes differ between the dispatched form and the scalar twin, over every row of a
// W x H picture of B-byte pixels (with the alpha rows when given).
int32_t MismatchedRows(const TPXWaveField& Field, const std::vector<const uint8_t*>& Rows,
                       const std::vector<const uint8_t*>* AlphaRows, int32_t B, bool Mirror, ptrdiff_t Stride,
                       ptrdiff_t AlphaStride) {
  const int32_t w = Field.Width(), h = Field.Height();
  std::vector<double> scratch;
  int32_t mismatches = 0;
  for (int32_t y = 0; y < h; ++y) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * B + 1, 0x5A), ref(out);
    std::vector<uint8_t> outA(static_cast<size_t>(w) + 1, 0x5A), refA(outA);
    const uint8_t* const* alphaRows = AlphaRows ? AlphaRows->data() : nullptr;
    WaveRow(Field, Rows.data(), B, Mirror, y, out.data() + 1, scratch, alphaRows, AlphaRows ? outA.data() + 1 : nullptr,
            Stride, AlphaStride);
    WaveRowScalar(Field, Rows.data(), B, Mirror, y, ref.data() + 1, scratch, alphaRows,
                  AlphaRows ? refA.data() + 1 : nullptr);
    mismatches += out != ref;
    mismatches += outA != refA;
  }
  return mismatches;
}

TEST(WaveRowTwins, VectorFormEqualsTheScalarForm) {
  struct Setting {
    int32_t Amplitude, Length, Phase;
    bool Reflective;
  } settings[] = {{10, 30, 0, false}, {3, 5, 90, false}, {100, 1, 359, false}, {7, 4, 45, true}};
  std::mt19937 rng(11);
  for (int32_t w = 1; w <= 67; ++w)
    for (int32_t h : {1, 2, 5, 17})
      for (const Setting& st : settings) {
        const TPXWaveField field(w, h, st.Amplitude, st.Length, st.Phase, st.Reflective, 1);
        for (int32_t b : {1, 3}) {
          // Rows one byte past an aligned start, random bytes.
          std::vector<uint8_t> pixels(static_cast<size_t>(w) * b * h + 1), alpha(static_cast<size_t>(w) * h + 1);
          for (uint8_t& v : pixels) v = static_cast<uint8_t>(rng());
          for (uint8_t& v : alpha) v = static_cast<uint8_t>(rng());
          // Rows top-down, or bottom-up as a vertical mirror's source rows run.
          for (bool bottomUp : {false, true}) {
            std::vector<const uint8_t*> rows(static_cast<size_t>(h)), alphaRows(static_cast<size_t>(h));
            for (int32_t j = 0; j < h; ++j) {
              const size_t k = static_cast<size_t>(bottomUp ? h - 1 - j : j);
              rows[static_cast<size_t>(j)] = pixels.data() + 1 + k * w * b;
              alphaRows[static_cast<size_t>(j)] = alpha.data() + 1 + k * w;
            }
            // The rows' strides told (the widest form then computes the rows' addresses) or not.
            for (bool strided : {false, true})
              for (bool mirror : {false, true})
                for (bool withAlpha : {false, true}) {
                  SCOPED_TRACE(testing::Message() << w << "x" << h << " bytes " << b << " amplitude " << st.Amplitude
                                                  << (mirror ? " mirrored" : "") << (withAlpha ? " alpha" : "")
                                                  << (bottomUp ? " bottom-up" : "") << (strided ? " strided" : ""));
                  const ptrdiff_t stride = strided ? UniformRowStride(rows.data(), h) : 0;
                  const ptrdiff_t alphaStride = strided ? UniformRowStride(alphaRows.data(), h) : 0;
                  EXPECT_EQ(MismatchedRows(field, rows, withAlpha ? &alphaRows : nullptr, b, mirror, stride, alphaStride),
                            0);
                }
          }
        }
      }
}

// The stride of rows that follow one another at one distance, either way; 0 for rows that do
// not, and for fewer than two rows.
TEST(WaveRowTwins, UniformRowStrideOfRowTables) {
  std::vector<uint8_t> block(100);
  const uint8_t* p = block.data();
  struct Case {
    std::vector<const uint8_t*> Rows;
    ptrdiff_t Stride;
  } cases[] = {{{p, p + 12, p + 24, p + 36}, 12},
               {{p + 36, p + 24, p + 12, p}, -12},
               {{p, p + 12, p + 25, p + 36}, 0},
               {{p, p + 12, p + 24, p + 24}, 0},
               {{p, p + 7}, 7},
               {{p}, 0},
               {{}, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(UniformRowStride(c.Rows.data(), static_cast<int32_t>(c.Rows.size())), c.Stride) << c.Rows.size();
}

// A slider step that changes only the amplitude reuses the sines of the last field: its rows
// must equal those of a field made anew for that amplitude, for every kind and for the steps
// back and forth.
TEST(WaveRowTwins, AmplitudeStepEqualsANewField) {
  struct Step {
    int32_t W, H, Length, Phase;
    bool Reflective;
    int32_t Amplitudes[3];
  } steps[] = {{23, 17, 30, 0, false, {10, 11, 10}},
               {40, 9, 5, 90, false, {3, -7, 250}},
               {1, 6, 1, 359, false, {100, 1, 2}},
               {31, 31, 4, 45, true, {7, 8, -8}}};
  std::mt19937 rng(5);
  for (const Step& st : steps) {
    std::vector<uint8_t> pixels(static_cast<size_t>(st.W) * 3 * st.H);
    for (uint8_t& v : pixels) v = static_cast<uint8_t>(rng());
    std::vector<const uint8_t*> rows(static_cast<size_t>(st.H));
    for (int32_t j = 0; j < st.H; ++j) rows[static_cast<size_t>(j)] = pixels.data() + static_cast<size_t>(j) * st.W * 3;
    for (int32_t amplitude : st.Amplitudes) {
      SCOPED_TRACE(testing::Message() << st.W << "x" << st.H << " length " << st.Length << " amplitude " << amplitude
                                      << (st.Reflective ? " reflective" : ""));
      const auto shared = SharedWaveField(st.W, st.H, amplitude, st.Length, st.Phase, st.Reflective, 2);
      const TPXWaveField fresh(st.W, st.H, amplitude, st.Length, st.Phase, st.Reflective, 1);
      ASSERT_TRUE(shared->Serves(st.W, st.H, amplitude, st.Length, st.Phase, st.Reflective));
      std::vector<double> scratch;
      int32_t mismatches = 0;
      for (int32_t y = 0; y < st.H; ++y) {
        std::vector<uint8_t> out(static_cast<size_t>(st.W) * 3), ref(out);
        WaveRow(*shared, rows.data(), 3, false, y, out.data(), scratch);
        WaveRowScalar(fresh, rows.data(), 3, false, y, ref.data(), scratch);
        mismatches += out != ref;
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

}  // namespace
