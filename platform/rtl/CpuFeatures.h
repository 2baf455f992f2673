// The processor's instruction-set extensions, probed once. The SIMD kernels choose their forms
// from this one record; RtlStartup reads it, and the first call before that (tests of the
// platform layer, say) probes it, thread-safely.
#pragma once

struct TCpuFeatures {
  bool MMX = false;
  bool SSSE3 = false;
  bool AVX2 = false;
  bool BMI2 = false;
  bool AVX512F = false;
  bool AVX512BW = false;
  bool AVX512DQ = false;
  bool AVX512VL = false;
  bool AVX512VBMI = false;
};

namespace px_detail {
// Asks the processor (every field false on other architectures).
TCpuFeatures ProbeCpuFeatures();
}  // namespace px_detail

// The record, probed on the first call. Inline, so a kernel's read costs what a function-local
// flag of its own costs: one guard test and a load.
inline const TCpuFeatures& CpuFeatures() {
  static const TCpuFeatures features = px_detail::ProbeCpuFeatures();
  return features;
}
