// The picture an undo entry must give back, and the check of a step's undo and redo, for the
// random walks of processing and of the painting tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/pxxBitmaps_mask.h"
#include "platform/forms/FormsTesting.h"
#include "proc/pixoranproc.h"
#include "tests/view/ViewTestSupport.h"

// The picture as processing leaves it: format, size, palette, every row's bytes and the alpha
// channel's, and the selection's stream.
struct TPictureState {
  TPXPixelFormat Format = pxNoFormat;
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Palette, Rows, Alpha;
  bool HasAlpha = false;
  std::string Selection;
  std::vector<uint8_t> Others;
  bool operator==(const TPictureState&) const = default;
};

inline TPictureState StateOf(TPixoranView* V) {
  TPictureState s;
  TPXBitmap* b = V->GetPXBitmap();
  s.Format = b->PixelFormat();
  s.Width = b->Width(), s.Height = b->Height();
  if (s.Format == px8p)
    for (int32_t i = 0; i < b->GetPaletteUsed(); ++i) {
      TRGB c;
      b->GetPaletteColor(i, c);
      s.Palette.insert(s.Palette.end(), {c.r, c.g, c.b});
    }
  // The bytes a row's pixels take (a row's padding is no part of the picture).
  const int64_t used = s.Format == px1g ? (int64_t{s.Width} + 7) / 8 : b->RowLen();
  for (int32_t y = 0; y < s.Height; ++y) s.Rows.insert(s.Rows.end(), b->Scanline(y), b->Scanline(y) + used);
  s.HasAlpha = b->HasAlphaChannel();
  if (s.HasAlpha) {
    TPXBitmap* a = b->GetAlphaChannel();
    for (int32_t y = 0; y < a->Height(); ++y) s.Alpha.insert(s.Alpha.end(), a->Scanline(y), a->Scanline(y) + a->Width());
  }
  TMemoryStream m;
  V->SaveSelectionToStream(&m);
  s.Selection.assign(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
  // The other layers' pictures, which processing of the current one leaves alone.
  for (int32_t i = 0; i < V->LayersCount(); ++i) {
    auto* layer = dynamic_cast<TPXImageLayer*>(V->Layers(i));
    if (!layer || layer->Bitmap() == b) continue;
    TPXBitmap* o = layer->Bitmap();
    s.Others.push_back(uint8_t(o->PixelFormat()));
    for (int32_t y = 0; y < o->Height(); ++y) s.Others.insert(s.Others.end(), o->Scanline(y), o->Scanline(y) + o->RowLen());
  }
  return s;
}

// Which parts of two states differ.
inline std::string Difference(const TPictureState& A, const TPictureState& B) {
  std::string d;
  if (A.Format != B.Format) d += " format " + std::to_string(int(A.Format)) + "/" + std::to_string(int(B.Format));
  if (A.Width != B.Width || A.Height != B.Height)
    d += " size " + std::to_string(A.Width) + "x" + std::to_string(A.Height) + "/" + std::to_string(B.Width) + "x" +
         std::to_string(B.Height);
  if (A.Palette != B.Palette) d += " palette";
  if (A.Rows != B.Rows) d += " pixels";
  if (A.HasAlpha != B.HasAlpha) d += " alpha presence";
  else if (A.Alpha != B.Alpha) d += " alpha";
  if (A.Selection != B.Selection) d += " selection";
  if (A.Others != B.Others) d += " other layers";
  return d;
}

// After a step that may have stored undo entries (the engine's count was UndosBefore, the state
// Before): without an entry nothing may have changed (unless MayChangeUnstored); with entries,
// undoing them gives Before back exactly and the window shows a whole repaint, redoing them the
// state the step made. A picture's undo entry holds the picture: a selection that a change of
// size cut or dropped does not come back with it.
inline void ExpectUndoAndRedoExact(TPixoranView* V, int32_t UndosBefore, const TPictureState& Before,
                                   bool MayChangeUnstored = false) {
  TPixoranProc* proc = V->Proc();
  const int32_t stored = proc->UndoCount() - UndosBefore;
  if (stored <= 0) {
    const TPictureState now = StateOf(V);
    if (!MayChangeUnstored) {
      EXPECT_TRUE(now == Before) << "changed without an undo entry:" << Difference(now, Before);
    }
    return;
  }
  TPictureState after = StateOf(V);
  for (int32_t k = 0; k < stored; ++k) proc->Undo(true);
  ProcessPending();
  TPictureState undone = StateOf(V);
  if (after.Width != Before.Width || after.Height != Before.Height) undone.Selection = Before.Selection;
  ASSERT_TRUE(undone == Before) << "undone:" << Difference(undone, Before);
  ViewTest::ExpectShowsWholeRepaint(V, "undone");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  for (int32_t k = 0; k < stored; ++k) proc->Redo(true);
  ProcessPending();
  const TPictureState redone = StateOf(V);
  ASSERT_TRUE(redone == after) << "redone:" << Difference(redone, after);
}
