// Libraries opened on first use: which sets of libraries and functions load, what calls answer
// while a library or a function is missing, the names handed to the opener, and reloading.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/rtl/LazyLibrary.h"

namespace {

using Names = std::vector<std::string>;

TEST(LazyLibrary, LoadsOnlyWhenEveryLibraryAndFunctionIsThere) {
  const struct {
    Names Libraries;
    std::vector<const char*> Functions;
    bool Available;
  } cases[] = {
      {{"libm.so.6"}, {"cos"}, true},
      {{"libm.so.6", "libz.so.1"}, {"cos", "zlibVersion"}, true},  // each found in its own library
      {{"libm.so.6", "libpx-missing.so.1"}, {"cos"}, false},
      {{"libm.so.6"}, {"cos", "px_missing_function"}, false},
  };
  for (const auto& c : cases) {
    TPXLazyLibrary library(c.Libraries, c.Functions);
    ASSERT_EQ(library.Available(), c.Available) << c.Libraries.back() << " " << c.Functions.back();
    // The first function is cos: through the table when loaded, the zero answer otherwise.
    EXPECT_EQ(PXLazyCall<double (*)(double)>(library, 0, 0.0), c.Available ? 1.0 : 0.0);
    if (c.Available && c.Functions.size() > 1) {
      EXPECT_EQ(std::string(PXLazyCall<const char* (*)()>(library, 1)).substr(0, 2), "1.");
    }
  }
}

TEST(LazyLibrary, CallsWithoutTheLibraryAnswerFailure) {
  TPXLazyLibrary library({"libpx-missing.so.1"}, {"a", "b", "c", "d"});
  EXPECT_EQ(library.Functions(), nullptr);
  PXLazyCall<void (*)(int)>(library, 0, 1);  // reaches nothing
  EXPECT_EQ(PXLazyCall<const char* (*)()>(library, 1), nullptr);
  EXPECT_EQ(PXLazyCall<int (*)(int, int)>(library, 2, 1, 2), -ENOSYS);
  EXPECT_EQ(PXLazyCall<long (*)()>(library, 3), 0);
}

TEST(LazyLibrary, OpensOnFirstUseInOrderAndReloads) {
  TPXLazyLibrary library({"libm.so.6", "libz.so.1"}, {"cos"});
  Names opened;
  auto missing = [&](const std::string& Name) -> void* {
    opened.push_back(Name);
    return nullptr;
  };
  EXPECT_FALSE(library.Reload(missing));
  EXPECT_EQ(opened, Names({"libm.so.6"}));  // stops at the first missing library
  EXPECT_FALSE(library.Available());
  EXPECT_EQ(PXLazyCall<double (*)(double)>(library, 0, 0.0), 0.0);
  EXPECT_TRUE(library.Reload(nullptr));
  EXPECT_EQ(PXLazyCall<double (*)(double)>(library, 0, 0.0), 1.0);
  EXPECT_EQ(library.LibraryNames(), Names({"libm.so.6", "libz.so.1"}));
}

// Entries of a list: by name, and by a symbol other than their name (how a C++ member function
// is looked up by its mangled name).
#define PX_TEST_MATH_FUNCTIONS(X) \
  X(cos)                          \
  X(TestSine, "sin")              \
  X(TestSquareRoot, "sqrt")
PX_LAZY_LIBRARY(TestMathLibrary, PX_TEST_MATH_FUNCTIONS, "libm.so.6")
#define PX_TEST_MISSING_FUNCTIONS(X) \
  X(TestCosine, "cos")               \
  X(TestMissing, "px_missing_function")
PX_LAZY_LIBRARY(TestMissingLibrary, PX_TEST_MISSING_FUNCTIONS, "libm.so.6")

TEST(LazyLibrary, ListEntriesLookUpTheirNameOrTheSymbolTheyGive) {
  using Math = double (*)(double);
  ASSERT_TRUE(TestMathLibrary().Available());
  EXPECT_EQ(PXLazyCall<Math>(TestMathLibrary(), kPXLazy_cos, 0.0), 1.0);
  EXPECT_EQ(PXLazyCall<Math>(TestMathLibrary(), kPXLazy_TestSine, 0.0), 0.0);
  EXPECT_EQ(PXLazyCall<Math>(TestMathLibrary(), kPXLazy_TestSquareRoot, 16.0), 4.0);
  // A symbol given but missing leaves the library unavailable, as a missing name does.
  EXPECT_FALSE(TestMissingLibrary().Available());
}

}  // namespace
