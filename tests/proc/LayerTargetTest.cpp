// Operations on a layer named by index (TPixoranProc::LayerTarget) rather than on the current
// layer: the named layer alone changes, the current layer stays, the host's selection is left
// out, and the undo entry is the one the current-layer operation stores, naming that layer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/pxkernels_geometry.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_mask.h"
#include "proc/pixoranproc.h"
#include "tests/proc/ProcFakeHost.h"
#include "tests/proc/ProcTestSupport.h"

namespace {

// Format, size, every row's used bytes and the alpha channel's.
std::vector<uint8_t> Bytes(TPXBitmap* B) {
  std::vector<uint8_t> out{static_cast<uint8_t>(B->PixelFormat())};
  for (int32_t v : {B->Width(), B->Height()})
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  const int64_t used = (static_cast<int64_t>(B->Width()) * B->BitCount() + 7) / 8;
  for (int32_t y = 0; y < B->Height(); ++y) out.insert(out.end(), B->Scanline(y), B->Scanline(y) + used);
  if (TPXBitmap* a = B->PeekAlphaChannel()) {
    std::vector<uint8_t> alpha = Bytes(a);
    out.insert(out.end(), alpha.begin(), alpha.end());
  }
  return out;
}

// An operation given once on a target and once on the current layer.
struct TOperation {
  const char* Name;
  std::function<void(TPixoranProc&, const TPXProcTarget&)> OnTarget;
  std::function<void(TPixoranProc&)> OnCurrent;
};

const std::vector<TOperation>& Operations() {
  static const std::vector<TOperation> ops = {
      {"flip horizontal", [](TPixoranProc& P, const TPXProcTarget& T) { P.Flip(T, pxfdHorizontal); },
       [](TPixoranProc& P) { P.Flip(pxfdHorizontal); }},
      {"flip vertical", [](TPixoranProc& P, const TPXProcTarget& T) { P.Flip(T, pxfdVertical); },
       [](TPixoranProc& P) { P.Flip(pxfdVertical); }},
      {"grey", [](TPixoranProc& P, const TPXProcTarget& T) { P.ConvertToGray(T); },
       [](TPixoranProc& P) { P.ConvertToGray(); }},
      {"monochrome", [](TPixoranProc& P, const TPXProcTarget& T) { P.ConvertToMonochrome(T); },
       [](TPixoranProc& P) { P.ConvertToMonochrome(); }},
      {"wave", [](TPixoranProc& P, const TPXProcTarget& T) { P.Wave(T, 3, 7, 40, false); },
       [](TPixoranProc& P) { P.Wave(3, 7, 40, false); }},
      {"canvas", [](TPixoranProc& P, const TPXProcTarget& T) { P.ResizeCanvas(T, 23, 12, 2, 1, 0); },
       [](TPixoranProc& P) { P.ResizeCanvas(23, 12, 2, 1, 0); }},
      {"clear", [](TPixoranProc& P, const TPXProcTarget& T) { P.ClearToBackground(T); },
       [](TPixoranProc& P) { P.ClearToBackground(); }},
  };
  return ops;
}

// Three image layers of 19 x 9 with noise and a varied alpha; a selection on the left half of
// the current layer 0; undo on.
struct TScene {
  TScene() {
    for (uint32_t i = 0; i < 3; ++i) {
      TPXBitmap* b = Host.AddLayer(19, 9, px24RGB).Bitmap.get();
      FillNoise(b, 7 + i);
      FillNoise(b->GetAlphaChannel(), 70 + i);
    }
    Host.Bg = 0x3050A0;
    Host.Mask.AllocateBits(19, 9, 1);
    for (int32_t y = 0; y < 9; ++y) Host.Mask.FillSpan(1, 0, 8, y);
    Host.SelActive = true;
    Proc = new TPixoranProc(&Owner);  // freed by its owner
    Proc->SetUndoLimit(4);
    Proc->SetAutoUndo(true);
    Proc->SetAttachedPixoran(&Host);
  }
  std::vector<uint8_t> Layer(int32_t Index) { return Bytes(Host.Layers[Index].Bitmap.get()); }

  TFakeHost Host;
  TComponent Owner{nullptr};
  TPixoranProc* Proc = nullptr;
};

// The operation on a copy of Picture alone, on a component of its own without a selection; its
// undo entry's caption and code.
std::vector<uint8_t> Alone(const TOperation& Op, TPXBitmap* Picture, TColor Background, TUndoEntry& Entry) {
  TPXBitmap copy;
  copy.Assign(Picture);
  TComponent owner(nullptr);
  auto* alone = new TPixoranProc(&owner);  // freed by its owner
  alone->SetAttachedBitmap(&copy);
  alone->SetBackground(Background);
  alone->SetAutoUndo(true);
  Op.OnCurrent(*alone);
  Entry = LastUndo(*alone);
  return Bytes(&copy);
}

TEST(LayerTargetTest, TheNamedLayerChangesAloneAndItsEntryRestoresIt) {
  for (const TOperation& op : Operations()) {
    SCOPED_TRACE(op.Name);
    TScene s;
    const std::vector<uint8_t> before[3] = {s.Layer(0), s.Layer(1), s.Layer(2)};
    TUndoEntry alone;
    const std::vector<uint8_t> want = Alone(op, s.Host.Layers[1].Bitmap.get(), s.Host.Bg, alone);
    const int32_t updates = s.Host.Updates;

    const TPXProcTarget target = s.Proc->LayerTarget(1);
    ASSERT_EQ(target.Bitmap(), s.Host.Layers[1].Bitmap.get());
    EXPECT_EQ(target.LayerIndex(), 1);
    op.OnTarget(*s.Proc, target);
    const std::vector<uint8_t> after = s.Layer(1);
    // The whole layer, though the current layer has a selection.
    EXPECT_EQ(after, want);
    EXPECT_NE(after, before[1]);
    EXPECT_EQ(s.Layer(0), before[0]);
    EXPECT_EQ(s.Layer(2), before[2]);
    EXPECT_EQ(s.Host.Current, 0);
    EXPECT_EQ(s.Proc->TargetBitmap(), s.Host.Layers[0].Bitmap.get());
    EXPECT_GT(s.Host.Updates, updates);

    // The entry the operation stores on the current layer, naming layer 1.
    ASSERT_EQ(s.Proc->UndoCount(), 1);
    TPXUndoSource source;
    int32_t code = 0, item = -1;
    std::string caption;
    s.Proc->GetUndoInfo(0, source, code, caption, item);
    EXPECT_EQ(source, pxuImage);
    EXPECT_EQ(caption, alone.Caption);
    EXPECT_EQ(code, alone.Code);
    EXPECT_EQ(item, 1);

    // Undo and redo reach layer 1 while layer 0 stays current.
    s.Proc->Undo(true);
    EXPECT_EQ(s.Layer(1), before[1]);
    EXPECT_EQ(s.Layer(0), before[0]);
    s.Proc->Redo(true);
    EXPECT_EQ(s.Layer(1), after);
    EXPECT_EQ(s.Layer(0), before[0]);
  }
}

// The current layer named by index is the current target: the selection applies, as without
// the index.
TEST(LayerTargetTest, TheCurrentLayerByIndexKeepsTheSelection) {
  TScene s;
  TPXBitmap* current = s.Host.Layers[0].Bitmap.get();
  TPXBitmap copy;
  copy.Assign(current);
  const TPXProcTarget target = s.Proc->LayerTarget(0);
  EXPECT_EQ(target.Bitmap(), s.Proc->CurrentTarget().Bitmap());
  EXPECT_EQ(target.LayerIndex(), 0);
  s.Proc->ConvertToGray(target);
  const std::vector<uint8_t> byIndex = Bytes(current);
  current->Assign(&copy);
  s.Proc->ConvertToGray();
  EXPECT_EQ(byIndex, Bytes(current));
  // Only the selected left half turned grey.
  const TRGB left = current->GetPixelRGB(3, 4), right = current->GetPixelRGB(15, 4);
  EXPECT_TRUE(left.r == left.g && left.g == left.b);
  EXPECT_FALSE(right.r == right.g && right.g == right.b);
}

// No picture behind the index: the operation raises as it does without a picture, and changes
// and stores nothing.
TEST(LayerTargetTest, AnIndexWithoutPictureRaises) {
  struct TTextLayerHost : TFakeHost {
    TPXBitmap* LayerBitmap(int32_t Index) override {
      return Layers[Index].IsImage ? TFakeHost::LayerBitmap(Index) : nullptr;
    }
  } host;
  for (int i = 0; i < 3; ++i) host.AddLayer(4, 4, px24RGB, i != 2);
  TComponent owner(nullptr);
  auto* proc = new TPixoranProc(&owner);  // freed by its owner
  proc->SetAutoUndo(true);
  proc->SetAttachedPixoran(&host);
  std::vector<std::vector<uint8_t>> before;
  for (auto& l : host.Layers) before.push_back(Bytes(l.Bitmap.get()));
  for (int32_t index : {2, 3, -1}) {
    SCOPED_TRACE(index);
    const TPXProcTarget target = proc->LayerTarget(index);
    EXPECT_EQ(target.Bitmap(), nullptr);
    for (const TOperation& op : Operations()) {
      SCOPED_TRACE(op.Name);
      try {
        op.OnTarget(*proc, target);
        ADD_FAILURE() << "no exception";
      } catch (const EPXException& e) {
        EXPECT_EQ(std::string(e.what()), "Active layer does not contain bitmap");
      }
    }
  }
  EXPECT_EQ(proc->UndoCount(), 0);
  for (size_t i = 0; i < host.Layers.size(); ++i) EXPECT_EQ(Bytes(host.Layers[i].Bitmap.get()), before[i]);
  // A component without a layer host has no layers to name.
  TPXBitmap alone;
  alone.Allocate(3, 3, px24RGB);
  auto own = TPixoranProc::CreateForBitmap(&alone);
  EXPECT_EQ(own->LayerTarget(0).Bitmap(), nullptr);
  EXPECT_EQ(own->CurrentTarget().Bitmap(), &alone);
  EXPECT_EQ(own->CurrentTarget().LayerIndex(), -1);
}

}  // namespace
