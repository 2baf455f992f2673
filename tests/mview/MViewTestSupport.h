// The thumbnail view's test fixture: a shown form holding a view, and helpers that fill it.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <string>

#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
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

  // A PNG of W x H in one colour, written by the library's own writer; when Modified is not 0,
  // its time of last writing (seconds since 1970).
  static void WritePng(const std::string& Name, int32_t W, int32_t H, TRGB Colour, time_t Modified = 0) {
    auto b = Solid(W, H, Colour);
    TPixoranIO::CreateForBitmap(b.get())->SaveToFile(Name, pxftPNG);
    if (Modified == 0) return;
    const timespec times[2] = {{0, UTIME_OMIT}, {Modified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Name.c_str(), times, 0), 0);
  }

  std::unique_ptr<TForm> form_;
};
