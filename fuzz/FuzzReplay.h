// The fuzz targets as the replay program fuzz_replay holds them: each target's libFuzzer entry
// points, compiled under names of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TFuzzTarget {
  const char* Name;
  int (*TestOneInput)(const uint8_t* Data, size_t Size);
  int (*Initialize)(int* Argc, char*** Argv);  // null when the target has none
};

const std::vector<TFuzzTarget>& FuzzTargets();
