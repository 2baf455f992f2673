// The image view's test fixture: a shown form holding a view (border none unless asked), and
// helpers that give the view a picture and read its pixels.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "codecs/pcxfilter.h"
#include "core/pxxBitmaps.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes_streams.h"
#include "tests/common/PixelDifference.h"
#include "tests/common/TestSupport.h"
#include "tests/forms/TestHost.h"
#include "view/pixoran.h"
#include "view/pixoranview.h"

class ViewTest : public FormsTest {
 public:
  void SetUp() override {
    FormsTest::SetUp();
    form_ = NewForm(640, 480);
  }
  void TearDown() override {
    form_.reset();
    FormsTest::TearDown();
  }

  // A view of class T owned by and placed on the form, Width x Height, with the given border.
  // The view has the focus, so that the wheel reaches it.
  template <class T = TPixoranView>
  T* NewView(int32_t Width, int32_t Height, TBorderStyle Border = bsNone) {
    auto* v = new T(form_.get());  // owned by the form
    v->SetBorderStyle(Border);
    v->SetParent(form_.get());
    v->SetBounds(0, 0, Width, Height);
    v->SetTabStop(true);
    Pump();
    v->SetFocus();
    Pump();
    return v;
  }

  // A view of Width x Height showing a white picture of the same size, painted once.
  TPixoranView* NewWhiteView(int32_t Width, int32_t Height) {
    TPixoranView* v = NewView(Width, Height);
    SetPicture(v, Width, Height);
    PaintNow(v);
    return v;
  }
  // The view's current picture becomes Width x Height of Color (px24RGB, no alpha).
  static void SetPicture(TPixoranView* View, int32_t Width, int32_t Height, TColor Color = clWhite) {
    TPXBitmap* b = View->GetPXBitmap();
    b->RemoveAlphaChannel(false, clWhite);
    b->Allocate(Width, Height, px24RGB);
    b->Fill(static_cast<double>(Color));
    View->Update();
  }
  // A Width x Height picture whose pixel (x, y) is (x mod 256, y mod 256, (x + y) mod 256).
  static std::unique_ptr<TPXBitmap> Gradient(int32_t Width, int32_t Height) {
    auto b = TPXBitmap::CreateAllocated(Width, Height, px24RGB);
    for (int32_t y = 0; y < Height; ++y) {
      TRGB* row = reinterpret_cast<TRGB*>(b->Scanline(y));
      for (int32_t x = 0; x < Width; ++x) row[x] = TRGB{uint8_t((x + y) & 255), uint8_t(y & 255), uint8_t(x & 255)};
    }
    return b;
  }
  // A DCX file Dir/pages.dcx of Pages pages of Width x Height, page i filled with grey 40 * (i + 1).
  static std::string SaveDcx(const TestTempDir& Dir, int32_t Pages, int32_t Width = 8, int32_t Height = 6) {
    TMemoryStream s;
    TIOParams params;
    TPXAbortFlag aborted{false};
    TPXProgressRecord progress;
    progress.Aborting = &aborted;
    for (int32_t i = 0; i < Pages; ++i) {
      auto page = TPXBitmap::CreateAllocated(Width, Height, px24RGB);
      page->Fill(static_cast<double>(RGB(40 * (i + 1), 40 * (i + 1), 40 * (i + 1))));
      params.DCX_ImageIndex = i;
      InsertDcxPage(&s, page.get(), &params, progress);
    }
    const std::string name = Dir.File("pages.dcx");
    s.SaveToFile(name);
    return name;
  }
  // A back-buffer pixel as (r, g, b) packed $00BBGGRR.
  static TColorRef BufferPixel(TPixoranView* View, int32_t X, int32_t Y) {
    const TRGB p = View->BackBuffer()->GetPixelRGB(X, Y);
    return RGB(p.r, p.g, p.b);
  }
  // Paints the view now (the back buffer is composed when dirty).
  static void PaintNow(TPixoranView* View) {
    View->Invalidate();
    Pump();
  }

  // The random walks' check: the window shows what a repaint of the whole view shows.
  // On failure it tells how many pixels differ and the box around them.
  static void ExpectShowsWholeRepaint(TPixoranView* View, const std::string& Where) {
    const std::vector<TColorRef> shown = ClientPixels(View);
    View->Update();
    const std::vector<TColorRef> whole = ClientPixels(View);
    const std::string difference = PixelDifference(shown, whole, View->ClientWidth());
    ASSERT_TRUE(difference.empty()) << Where << ": " << difference;
  }
  // A random walk over View: for each seed, Begin() and then Steps steps of Step(Pick, What), Pick
  // giving a random number in Lo..Hi from the seed's sequence and What telling what the step did;
  // after every step the window must show what a repaint of the whole view shows. On failure the
  // steps so far are told; the walk ends at the first fatal failure.
  template <class TBegin, class TStep>
  static void Walk(TPixoranView* View, std::initializer_list<uint32_t> Seeds, int32_t Steps, TBegin&& Begin,
                   TStep&& Step) {
    WalkSeeds(Seeds, Steps, Begin, Step, [&] {
      ExpectShowsWholeRepaint(View, "after the step");
      return !::testing::Test::HasFatalFailure();
    });
  }
  // A walk's drag, Pick(Lo, Hi) giving a random number in Lo..Hi: the pointer to a point on the
  // view, a press, up to MaxMoves moves of up to Reach each (the window checked after each), no
  // release; Shift held throughout. With Watched the window is checked only at the moves where
  // it answers true (a press the view leaves alone draws nothing, while a repaint with the
  // button held is the view's fast drawing). AfterMove, when given, may act after each move and
  // tell what it did, the window then checked again. What tells where it started; returns where
  // the pointer is.
  template <class TPick>
  static TPoint WalkDrag(TPixoranView* View, TPick&& Pick, int32_t MaxMoves, TPoint Reach, std::string& What,
                         TShiftState Shift = {}, const std::function<bool()>& Watched = nullptr,
                         const std::function<std::string()>& AfterMove = nullptr) {
    const TPoint p(Pick(0, View->ClientWidth() - 1), Pick(0, View->ClientHeight() - 1));
    What = "drag from " + std::to_string(p.X) + "," + std::to_string(p.Y);
    return DragChecked(View, p, Pick(0, MaxMoves), Reach, Pick, What, Shift, Watched, AfterMove);
  }
  // The drag of WalkDrag from From: the pointer there, a press, Moves moves of up to Reach each
  // (the window checked after each as WalkDrag says), no release. Returns where the pointer is.
  template <class TPick>
  static TPoint DragChecked(TPixoranView* View, TPoint From, int32_t Moves, TPoint Reach, TPick&& Pick,
                            const std::string& What, TShiftState Shift = {},
                            const std::function<bool()>& Watched = nullptr,
                            const std::function<std::string()>& AfterMove = nullptr) {
    TPoint p = From;
    MouseMove(View, p.X, p.Y, Shift);
    MouseDown(View, p.X, p.Y, mbLeft, Shift);
    for (int32_t k = Moves; k > 0; --k) {
      p = TPoint(p.X + Pick(-Reach.X, Reach.X), p.Y + Pick(-Reach.Y, Reach.Y));
      MouseMove(View, p.X, p.Y, Shift + TShiftState{ssLeft});
      const std::string at = What + ", at " + std::to_string(p.X) + "," + std::to_string(p.Y);
      if (Watched && !Watched()) continue;
      ExpectShowsWholeRepaint(View, at);
      if (::testing::Test::HasFatalFailure()) break;
      if (const std::string after = AfterMove ? AfterMove() : ""; !after.empty()) {
        ExpectShowsWholeRepaint(View, at + ", " + after);
        if (::testing::Test::HasFatalFailure()) break;
      }
    }
    return p;
  }
  // The steps of the random walks that any mouse mode takes, Pick(Lo, Hi) giving a random number
  // in Lo..Hi: wsUndoRedo (two in three undo), wsZoom (one of Zooms), wsScroll (anywhere the view
  // scrolls to) and wsHover (the pointer moved to a point on the view). Returns what was done.
  enum TWalkStep { wsUndoRedo, wsZoom, wsScroll, wsHover };
  template <class TPick>
  static std::string WalkStep(TPixoranView* View, TWalkStep Step, TPick&& Pick, const std::vector<double>& Zooms) {
    switch (Step) {
      case wsUndoRedo: {
        const bool undo = Pick(0, 2) > 0;
        if (undo && View->Proc()->CanUndo()) View->Proc()->Undo(true);
        else if (!undo && View->Proc()->CanRedo()) View->Proc()->Redo(true);
        return undo ? "undo" : "redo";
      }
      case wsZoom: {
        const double zoom = Zooms[static_cast<size_t>(Pick(0, static_cast<int32_t>(Zooms.size()) - 1))];
        View->SetZoom(zoom);
        return "zoom " + std::to_string(zoom);
      }
      case wsScroll: {
        int32_t maxX, maxY;
        View->GetMaxViewXY(maxX, maxY);
        const int32_t x = Pick(0, std::max(maxX, 0)), y = Pick(0, std::max(maxY, 0));
        View->SetViewXY(x, y);
        return "scroll " + std::to_string(x) + "," + std::to_string(y);
      }
      case wsHover: {
        const int32_t x = Pick(0, View->ClientWidth() - 1), y = Pick(0, View->ClientHeight() - 1);
        MouseMove(View, x, y);
        return "hover " + std::to_string(x) + "," + std::to_string(y);
      }
    }
    return "";
  }

  std::unique_ptr<TForm> form_;
};
