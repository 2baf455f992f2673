// The thumbnail view's test fixture: a shown form holding a view, and helpers that fill it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/pxxBitmaps.h"
#include "mview/pxmview.h"
#include "tests/forms/TestHost.h"

class MViewTest : public FormsTest {
 public:
  void SetUp() override {
    FormsTest::SetUp();
    form_ = NewForm(640, 480);
  }
  void TearDown() override {
    form_.reset();
    FormsTest::TearDown();
  }

  // A view owned by and placed on the form, Width x Height, no border.
  TPixoranMView* NewView(int32_t Width, int32_t Height) {
    auto* v = new TPixoranMView(form_.get());  // owned by the form
    v->SetBorderStyle(bsNone);
    v->SetParent(form_.get());
    v->SetBounds(0, 0, Width, Height);
    Pump();
    return v;
  }
  // N entries named "f<i>.png" (no files behind them).
  static void AddNamed(TPixoranMView* View, int32_t N) {
    View->LockUpdate();
    for (int32_t i = 0; i < N; ++i) {
      const int32_t at = View->AppendImage(0);
      View->SetImageFileName(at, "f" + std::to_string(at) + ".png");
    }
    View->UnlockUpdate();
  }
  // A Width x Height px24RGB picture of one colour.
  static std::unique_ptr<TPXBitmap> Solid(int32_t Width, int32_t Height, TRGB Colour) {
    auto b = TPXBitmap::CreateAllocated(Width, Height, px24RGB);
    for (int32_t y = 0; y < Height; ++y) {
      TRGB* row = reinterpret_cast<TRGB*>(b->Scanline(y));
      for (int32_t x = 0; x < Width; ++x) row[x] = Colour;
    }
    return b;
  }

  std::unique_ptr<TForm> form_;
};
