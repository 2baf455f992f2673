// Runs one fuzz target's entry point over files instead of under libFuzzer, so that the test
// build (with its own sanitizers) replays the seeds and every crash input kept as a regression
// fixture: fuzz_replay <target> <file or folder>... Each run replays one target, so that no state
// of one target's start-up reaches another. A folder gives every regular file in it, in name
// order; each input is handed over in a buffer of exactly its size, so that a read past its end
// is caught. An unknown target or a path that does not exist fails the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "fuzz/FuzzReplay.h"

namespace {

bool Replay(const TFuzzTarget& Target, const std::filesystem::path& File) {
  std::ifstream in(File, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", File.c_str());
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto data = std::make_unique<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), data.get());
  std::fprintf(stderr, "replay %s (%zu bytes)\n", File.c_str(), bytes.size());
  Target.TestOneInput(data.get(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const TFuzzTarget* target = nullptr;
  for (const TFuzzTarget& t : FuzzTargets())
    if (argc > 1 && std::strcmp(t.Name, argv[1]) == 0) target = &t;
  if (!target) {
    std::fprintf(stderr, "usage: fuzz_replay <target> <file or folder>...; targets:");
    for (const TFuzzTarget& t : FuzzTargets()) std::fprintf(stderr, " %s", t.Name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  if (target->Initialize) target->Initialize(&argc, &argv);
  namespace fs = std::filesystem;
  bool ok = true;
  size_t count = 0;
  for (int i = 2; i < argc; ++i) {
    const fs::path path(argv[i]);
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator(path))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) ok = Replay(*target, f) && ok, ++count;
    } else if (fs::is_regular_file(path, ec)) {
      ok = Replay(*target, path) && ok, ++count;
    } else {
      std::fprintf(stderr, "no such input: %s\n", argv[i]);
      ok = false;
    }
  }
  std::fprintf(stderr, "replayed %zu inputs of %s\n", count, target->Name);
  return ok ? 0 : 1;
}
