/*
 * Fills the feature record by asking the compiler's x86 built-ins about one named extension at a
 * time. __builtin_cpu_init has to come first, because __builtin_cpu_supports reads the data it
 * sets up.
 */
#include "platform/rtl/CpuFeatures.h"

TCpuFeatures px_detail::ProbeCpuFeatures() {
  TCpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // the probe may run before the run-time's own constructors
  f.MMX = __builtin_cpu_supports("mmx");
  f.SSSE3 = __builtin_cpu_supports("ssse3");
  f.AVX2 = __builtin_cpu_supports("avx2");
  f.BMI2 = __builtin_cpu_supports("bmi2");
  f.AVX512F = __builtin_cpu_supports("avx512f");
  f.AVX512BW = __builtin_cpu_supports("avx512bw");
  f.AVX512DQ = __builtin_cpu_supports("avx512dq");
  f.AVX512VL = __builtin_cpu_supports("avx512vl");
  f.AVX512VBMI = __builtin_cpu_supports("avx512vbmi");
#endif
  return f;
}
