// Helpers of the controls tests: small drawing surfaces and pixel maps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "controls/CvCommon.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/WinUser.h"
#include "platform/gdi/Graphics.h"
#include "platform/gdi/Surface.h"
#include "tests/common/PixelDifference.h"
#include "tests/forms/TestHost.h"

inline TColorRef Rgb(TColor c) { return static_cast<TColorRef>(ColorToRGB(c)) & 0x00FFFFFF; }
inline TColorRef Rgb(int r, int g, int b) { return RGB(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)); }

// A W x H bitmap filled with Fill, drawn on through its canvas.
struct TestSurface {
  TBitmap Bitmap;
  TestSurface(int32_t W, int32_t H, TColor Fill = clFuchsia) {
    Bitmap.SetSize(W, H);
    Canvas()->Brush()->SetColor(Fill);
    Canvas()->FillRect(TRect(0, 0, W, H));
  }
  TCanvas* Canvas() { return Bitmap.Canvas(); }
  TColorRef At(int32_t X, int32_t Y) { return static_cast<TColorRef>(Canvas()->Pixels(X, Y)) & 0x00FFFFFF; }
  // The pixels as rows of characters: each colour of Legend by its character, others as '?'.
  std::vector<std::string> Map(const std::map<char, TColor>& Legend) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
      std::string row;
      for (int32_t x = 0; x < Bitmap.Width(); ++x) {
        char ch = '?';
        for (const auto& [k, c] : Legend)
          if (Rgb(c) == At(x, y)) ch = k;
        row += ch;
      }
      rows.push_back(row);
    }
    return rows;
  }
};

// Rows of a pixel map joined for readable failures.
inline std::string Joined(const std::vector<std::string>& Rows) {
  std::string s;
  for (const std::string& r : Rows) s += r + "\n";
  return s;
}

// A shown 400 x 300 form in teal, and controls made on it.
class ControlsFormTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    form_ = NewForm(400, 300);
    form_->SetColor(clTeal);
  }
  void TearDown() override {
    form_.reset();
    FormsTest::TearDown();
  }
  // A control owned by the form, in Parent (the form when nullptr).
  template <class T>
  T* Add(TWinControl* Parent, int32_t L, int32_t T_, int32_t W, int32_t H) {
    auto* c = new T(form_.get());  // owned by the form
    c->SetBounds(L, T_, W, H);
    c->SetParent(Parent ? Parent : form_.get());
    return c;
  }
  std::unique_ptr<TForm> form_;

  // The random walks' check: the window shows what a repaint of the whole control shows (its
  // frame included; a windowless control: its part of the parent's window). On failure it tells
  // how many pixels differ and the box around them, in window coordinates.
  static void ExpectShowsWholeRepaint(TControl* Control, const std::string& Where) {
    auto* win = dynamic_cast<TWinControl*>(Control);
    TWinControl* host = win ? win : Control->Parent();
    ASSERT_NE(host, nullptr) << Where;
    if (win) {
      ASSERT_NE(WindowSurface(win->Handle()), nullptr) << Where;
    }
    TRect area = Control->BoundsRect();
    auto pixels = [&] {
      if (!win) return ClientPixels(host, area);
      Pump();
      const TSurface* s = WindowSurface(win->Handle());
      std::vector<TColorRef> p;
      if (!s) return p;
      area = TRect(0, 0, s->Width(), s->Height());
      for (int32_t y = 0; y < s->Height(); ++y)
        for (int32_t x = 0; x < s->Width(); ++x) p.push_back(s->GetPixel(x, y));
      return p;
    };
    const std::vector<TColorRef> shown = pixels();
    if (win) RedrawWindow(win->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    else Control->Invalidate();
    const std::vector<TColorRef> whole = pixels();
    const std::string difference = PixelDifference(shown, whole, area.Width());
    ASSERT_TRUE(difference.empty()) << Where << ": " << difference;
  }
  // A random walk over Control: for each seed, Begin() and then Steps steps of Step(Pick, What),
  // Pick giving a random number in Lo..Hi from the seed's sequence and What telling what the step
  // did; after every step the window must show what a repaint of the whole control shows, and
  // Check (when given) tests the control's state. The walk ends at the first fatal failure.
  using TPick = std::function<int32_t(int32_t, int32_t)>;
  static void Walk(TControl* Control, std::initializer_list<uint32_t> Seeds, int32_t Steps,
                   const std::function<void()>& Begin, const std::function<void(const TPick&, std::string&)>& Step,
                   const std::function<void()>& Check = nullptr) {
    for (uint32_t seed : Seeds) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      std::mt19937 random(seed);
      // An empty range (a control of no width) gives its low end.
      const TPick pick = [&](int32_t Lo, int32_t Hi) {
        return Hi < Lo ? Lo : std::uniform_int_distribution<int32_t>(Lo, Hi)(random);
      };
      Begin();
      std::string done;  // the steps so far, told on failure
      for (int32_t step = 0; step < Steps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + " after:\n" + done);
        std::string what;
        Step(pick, what);
        if (::testing::Test::HasFatalFailure()) return;
        done += "  " + std::to_string(step) + ": " + what + "\n";
        SCOPED_TRACE(what);
        ExpectShowsWholeRepaint(Control, "after the step");
        if (::testing::Test::HasFatalFailure()) return;
        if (Check) Check();
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
};
