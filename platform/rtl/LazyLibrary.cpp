/*
 * Resolves a list of functions from a list of libraries into one address table, normally on first
 * use. Functions reads two atomics once a load was tried and takes the lock before that; Reload
 * repeats the load under the same lock.
 */
#include "platform/rtl/LazyLibrary.h"

#include <dlfcn.h>

TPXLazyLibrary::TPXLazyLibrary(std::vector<std::string> Libraries, std::vector<const char*> Functions)
    : FLibraries(std::move(Libraries)), FNames(std::move(Functions)) {}

void* const* TPXLazyLibrary::Functions() {
  if (FTried.load(std::memory_order_acquire)) return FTable.load(std::memory_order_acquire);
  std::lock_guard lock(FLock);
  if (!FTried.load(std::memory_order_relaxed)) {
    // The table is stored before the flag, so a caller that sees FTried set without the lock sees
    // the table too. A failed load is kept as null and not tried again here.
    FTable.store(Load(nullptr), std::memory_order_release);
    FTried.store(true, std::memory_order_release);
  }
  return FTable.load(std::memory_order_acquire);
}

bool TPXLazyLibrary::Reload(const TPXLibraryOpener& Opener) {
  std::lock_guard lock(FLock);
  void* const* table = Load(Opener);
  FTable.store(table, std::memory_order_release);
  FTried.store(true, std::memory_order_release);
  return table != nullptr;
}

// Under FLock. Handles stay open: a function handed out is never unmapped.
void* const* TPXLazyLibrary::Load(const TPXLibraryOpener& Opener) {
  std::vector<void*> handles;
  for (const std::string& name : FLibraries) {
    void* handle = Opener ? Opener(name) : dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    handles.push_back(handle);
  }
  auto table = std::make_unique<void*[]>(FNames.size());
  for (size_t i = 0; i < FNames.size(); ++i) {
    // The first handle that yields the symbol wins, so the order of FLibraries matters.
    for (void* handle : handles)
      if ((table[i] = dlsym(handle, FNames[i]))) break;
    if (!table[i]) return nullptr;
  }
  FTables.push_back(std::move(table));
  return FTables.back().get();
}
