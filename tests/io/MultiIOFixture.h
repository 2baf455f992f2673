// The multi-image I/O component's test fixture: a shown form (for thumbnail views and dialogs)
// with every library unit registered, and plain pictures to hand to the component.
#pragma once

#include <memory>

#include "core/pxxBitmaps.h"
#include "tests/common/LibraryUnits.h"
#include "tests/view/ViewTestSupport.h"

class MultiIOFixture : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    RegisterLibraryUnits();
  }
  static std::unique_ptr<TPXBitmap> Picture(int32_t W, int32_t H, double Value) {
    auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
    b->Fill(Value);
    return b;
  }
};
