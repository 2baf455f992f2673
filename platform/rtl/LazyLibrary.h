// Libraries opened on first use instead of being linked: the program starts without them (and
// without what they pull in), and a machine that lacks one runs on, answering what needs it as
// unavailable. A set of libraries is named by file name (their sonames) together with the
// functions wanted from them; the first call opens them all and looks every function up.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Opens a library by its file name: a dlopen handle, or null.
using TPXLibraryOpener = std::function<void*(const std::string& Name)>;

class TPXLazyLibrary {
 public:
  TPXLazyLibrary(std::vector<std::string> Libraries, std::vector<const char*> Functions);
  TPXLazyLibrary(const TPXLazyLibrary&) = delete;
  TPXLazyLibrary& operator=(const TPXLazyLibrary&) = delete;

  // The functions' addresses in the order they were named, the libraries opened on the first
  // call; null when a library or a function is missing.
  void* const* Functions();
  bool Available() { return Functions() != nullptr; }
  // Opens the libraries again through Opener (an empty one: dlopen, local scope); true when
  // every library and function was found. For tests: an earlier table stays valid for a caller
  // still holding it.
  bool Reload(const TPXLibraryOpener& Opener);
  const std::vector<std::string>& LibraryNames() const { return FLibraries; }

 private:
  void* const* Load(const TPXLibraryOpener& Opener);

  const std::vector<std::string> FLibraries;
  const std::vector<const char*> FNames;
  std::mutex FLock;
  std::atomic<bool> FTried{false};
  std::atomic<void* const*> FTable{nullptr};
  std::vector<std::unique_ptr<void*[]>> FTables;  // every table handed out, kept to the end
};

// What a call answers when its library is missing: nothing, a null pointer, -ENOSYS for int
// results (FFmpeg's AVERROR(ENOSYS)), zero otherwise. Users whose functions give other results
// (enumerated status codes) ask Available() before their first call.
template <typename R>
R PXLazyFailure() {
  if constexpr (std::is_void_v<R>)
    return;
  else if constexpr (std::is_same_v<R, int>)
    return -ENOSYS;
  else
    return R{};
}

// Calls function Index of Library, of type Fn, with Args.
template <typename Fn, typename... A>
decltype(auto) PXLazyCall(TPXLazyLibrary& Library, size_t Index, A&&... Args) {
  using R = decltype(std::declval<Fn>()(std::forward<A>(Args)...));
  void* const* table = Library.Functions();
  if (!table) return PXLazyFailure<R>();
  return reinterpret_cast<Fn>(table[Index])(std::forward<A>(Args)...);
}

// A user lists its functions as X(name) entries; PX_LAZY_LIBRARY(Accessor, LIST, "libfoo.so.1", ...)
// then defines their indexes and Accessor(), the TPXLazyLibrary of those libraries (file names)
// and functions, never destroyed: threads still ending while the program exits (their
// thread-local objects closing what they opened) may call through it after static destruction
// has begun. One macro per function calls it through the library:
// #define fn(...) PX_LAZY_CALL(Accessor, fn __VA_OPT__(, ) __VA_ARGS__).
// An entry X(name, "symbol") looks up a symbol other than its name (a C++ member function by its
// mangled name); having no declaration to take the type from, it is called as
// PXLazyCall<Type>(Accessor(), kPXLazy_name, ...).
#define PX_LAZY_INDEX(name, ...) kPXLazy_##name,
#define PX_LAZY_NAME(name, ...) PX_LAZY_FIRST(__VA_ARGS__ __VA_OPT__(, ) #name),
#define PX_LAZY_FIRST(first, ...) first
#define PX_LAZY_LIBRARY(accessor, list, ...) \
  namespace {                                \
  enum : size_t { list(PX_LAZY_INDEX) };     \
  }                                          \
  PX_LAZY_ACCESSOR(accessor, list, __VA_ARGS__)
// Accessor() alone, for a library whose indexes a header declares (enum : size_t { list(PX_LAZY_INDEX) })
// so that several sources call it.
#define PX_LAZY_ACCESSOR(accessor, list, ...)                     \
  TPXLazyLibrary& accessor() {                                    \
    static TPXLazyLibrary& library =                              \
        *new TPXLazyLibrary({__VA_ARGS__}, {list(PX_LAZY_NAME)}); \
    return library;                                               \
  }
#define PX_LAZY_CALL(accessor, name, ...) \
  PXLazyCall<decltype(&::name)>(accessor(), kPXLazy_##name __VA_OPT__(, ) __VA_ARGS__)
