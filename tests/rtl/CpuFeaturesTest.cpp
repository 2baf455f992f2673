// The processor feature record against the compiler's own probe, field by field.
#include <gtest/gtest.h>

#include "platform/rtl/CpuFeatures.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
struct TFeatureRow {
  const char* Name;
  bool TCpuFeatures::*Field;
  bool Expected;
};

#define PX_FEATURE_ROW(Field, Name) {Name, &TCpuFeatures::Field, __builtin_cpu_supports(Name) != 0}

TEST(CpuFeatures, EveryFieldAgreesWithTheCompilersProbe) {
  __builtin_cpu_init();
  const TFeatureRow rows[] = {
      PX_FEATURE_ROW(MMX, "mmx"),           PX_FEATURE_ROW(SSSE3, "ssse3"),
      PX_FEATURE_ROW(AVX2, "avx2"),         PX_FEATURE_ROW(BMI2, "bmi2"),
      PX_FEATURE_ROW(AVX512F, "avx512f"),   PX_FEATURE_ROW(AVX512BW, "avx512bw"),
      PX_FEATURE_ROW(AVX512DQ, "avx512dq"), PX_FEATURE_ROW(AVX512VL, "avx512vl"),
      PX_FEATURE_ROW(AVX512VBMI, "avx512vbmi"),
  };
  // A field added to the record without a row here fails to build.
  static_assert(sizeof(TCpuFeatures) == sizeof(rows) / sizeof(rows[0]) * sizeof(bool));
  const TCpuFeatures& cpu = CpuFeatures();
  for (const TFeatureRow& row : rows) EXPECT_EQ(cpu.*row.Field, row.Expected) << row.Name;
  // Probed once: every call answers the same record.
  EXPECT_EQ(&CpuFeatures(), &cpu);
}

#undef PX_FEATURE_ROW
#endif

}  // namespace
