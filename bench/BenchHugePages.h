// The memory conditions every benchmark program runs under, and the main() of programs that need
// nothing else; no dependency but Google Benchmark, so programs outside the library use it too.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Our pictures' memory is advised for transparent huge pages; malloc's is not, so a peer that
// allocates per call would pay a page fault per 4 KB that ours avoids. glibc's malloc.hugetlb=1
// gives every malloc'd block the same advice. glibc reads its tunables at start-up, so the
// program runs itself again once with the tunable set; where that fails it carries on as is.
inline void BenchSameHugePages(char** argv) {
  const char* t = std::getenv("GLIBC_TUNABLES");
  if (t && std::string(t).find("glibc.malloc.hugetlb=1") != std::string::npos) return;
  const std::string v = t && *t ? std::string(t) + ":glibc.malloc.hugetlb=1" : "glibc.malloc.hugetlb=1";
  setenv("GLIBC_TUNABLES", v.c_str(), 1);
  execv("/proc/self/exe", argv);
}

// The main() of the programs that do not start the library.
inline int BenchPlainMain(int argc, char** argv) {
  BenchSameHugePages(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
