// Helpers shared by the codec tests: the oracle programs (and the check that opens a test
// needing them), whole files as bytes, and memory streams from and to bytes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>

#include "platform/rtl/Classes.h"
#include "tests/common/OutsideTools.h"
#include "tests/common/TestSupport.h"

namespace codectest {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kConvert = "/usr/bin/convert";

inline std::string ReadFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& Name, const std::string& Data) {
  std::ofstream out(Name, std::ios::binary);
  out.write(Data.data(), static_cast<std::streamsize>(Data.size()));
}

// A memory stream holding Data, positioned at its start.
inline std::unique_ptr<TMemoryStream> StreamOf(const std::string& Data) {
  auto s = std::make_unique<TMemoryStream>();
  if (!Data.empty()) s->WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  s->Seek(0, soBeginning);
  return s;
}

inline std::string BytesOf(TMemoryStream& S) {
  return std::string(static_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}

// The programs among Paths (absolute) that are not there, by name; empty when all are.
inline std::string MissingPrograms(std::initializer_list<const char*> Paths) {
  std::string missing;
  for (const char* p : Paths)
    if (access(p, X_OK) != 0) missing += std::string(missing.empty() ? "" : ", ") + p;
  return missing;
}

// Whether the programs are all there. A missing one fails the test under CI (the environment
// variable CI set); elsewhere the caller leaves out what needs it.
inline bool HavePrograms(std::initializer_list<const char*> Paths) {
  const std::string missing = MissingPrograms(Paths);
  return OutsideToolPresent(missing.empty(), missing);
}

}  // namespace codectest

// Opens a test that needs outside programs: when one is missing the test fails under CI and is
// skipped elsewhere, naming what is missing.
#define REQUIRE_PROGRAMS(...)                                                                  \
  do {                                                                                         \
    if (!codectest::HavePrograms({__VA_ARGS__}))                                               \
      GTEST_SKIP() << "missing: " << codectest::MissingPrograms({__VA_ARGS__});                \
  } while (0)
