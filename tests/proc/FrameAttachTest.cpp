// The processing component's attachment states and the operation frame, on a fake host.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "platform/rtl/TypInfo.h"
#include "proc/pixoranproc.h"
#include "tests/common/TestSupport.h"
#include "tests/proc/FrameTestSupport.h"
#include "tests/proc/ProcFakeHost.h"

namespace {

// Checks how TPixoranProc picks the picture it works on and what one framed operation does to it.
// Most tests attach the component to a TFakeHost or to a plain TPXBitmap, run FramedInvert or a
// public method, then read pixels, alpha, undo entries and the calls the host recorded. Paint
// gives each pixel a value that depends on its position, so Inverted can tell a changed pixel from
// an untouched one. The host's Layers, Current and Mask are set directly, and a change of Current
// after attaching reaches the component only through Fire.
constexpr const char* kNoBitmap = "Active layer does not contain bitmap";

TEST(FrameAttachTest, CreateDefaults) {
  TComponent owner(nullptr);
  auto* owned = new TPixoranProc(&owner);  // freed by its owner
  // Undo starts on for a component with an owner and off for one without. Tests that expect
  // UndoCount to stay 0 therefore create an owned component, where a stored entry would show.
  EXPECT_TRUE(owned->AutoUndo());
  TPixoranProc free(nullptr);
  EXPECT_FALSE(free.AutoUndo());
  for (TPixoranProc* p : {owned, &free}) {
    EXPECT_EQ(p->UndoLimit(), 1);
    EXPECT_EQ(p->UndoLocation(), pxFile);
    EXPECT_TRUE(p->AutoConvertFormat());
    EXPECT_EQ(p->UndoImageIndex(), -1);
    EXPECT_TRUE(p->OwnsTargetBitmap());
    EXPECT_TRUE(p->PreviewsParams().Contains(prppHardReset));
  }
  // Published properties are reached by name.
  SetOrdProp(&free, "UndoLimit", 3);
  EXPECT_EQ(free.UndoLimit(), 3);
  SetOrdProp(&free, "Background", 0x00FF00);
  EXPECT_EQ(GetOrdProp(&free, "Background"), 0x00FF00);
  EXPECT_FALSE(GetStrProp(&free, "PixoranVersion").empty());

  TPXBitmap bmp;
  bmp.Allocate(4, 4, px24RGB);
  auto forBitmap = TPixoranProc::CreateForBitmap(&bmp);
  EXPECT_FALSE(forBitmap->AutoUndo());
  // The component works on the caller's own bitmap, not on a copy, and does not own it.
  EXPECT_EQ(forBitmap->TargetBitmap(), &bmp);
  EXPECT_FALSE(forBitmap->OwnsTargetBitmap());
}

TEST(FrameAttachTest, NoPictureRaisesBeforeAnythingChanges) {
  TFakeHost host;
  host.AddLayer(4, 4, px24RGB);
  host.AddLayer(4, 4, px24RGB, false);  // a text or shape layer
  // The fake gives this layer a bitmap too, so only CurrentLayerIsImage marks it as having no
  // picture.
  host.Current = 1;
  TComponent owner(nullptr);
  auto* p = new TPixoranProc(&owner);
  p->SetAttachedPixoran(&host);
  const std::vector<std::function<void()>> ops = {
      [&] { FramedInvert(*p); },
      [&] { p->Crop(1, 1, 2, 2); },
      [&] { p->CheckBitmap(); },
      [&] { p->ConvertToGray(); },
      [&] { p->ConvertToMonochrome(); },
      [&] { p->ConvertTo(16, 0); },
      [&] { p->Fill(0xFF0000); },
      [&] { p->Flip(0); },
      [&] { p->ResizeCanvas(8, 4, 0, 0, 255); },
      [&] { p->Wave(3, 10, 0, false); },
  };
  // Each call must stop with the same message, whether it runs through FramedInvert or is a public
  // method.
  for (const auto& op : ops) EXPECT_EQ(MessageOf<EPXException>(op), kNoBitmap);
  EXPECT_EQ(p->UndoCount(), 0);
  // The host was not told of a change, as the exception comes before any picture is touched.
  EXPECT_TRUE(host.ImageChanges.empty());

  TPixoranProc alone(nullptr);
  // Without a host, a null bitmap leaves the component with nothing to work on, and CheckBitmap
  // raises the same message.
  alone.SetAttachedBitmap(nullptr);
  EXPECT_EQ(MessageOf<EPXException>([&] { alone.CheckBitmap(); }), kNoBitmap);
}

TEST(FrameAttachTest, RectangularSelectionChangesOnlySelectedPixels) {
  TFakeHost host;
  Paint(host.AddLayer(8, 8, px24RGB).Bitmap.get());
  host.Mask.AllocateBits(8, 8, 1);
  // FillSpan includes both end columns: x 2 to 4 on rows 3 to 5 selects 9 of the 64 pixels.
  for (int32_t y = 3; y <= 5; ++y) host.Mask.FillSpan(1, 2, 4, y);
  host.SelActive = true;
  TPixoranProc p(nullptr);
  p.SetAttachedPixoran(&host);
  FramedInvert(p);
  TPXBitmap* b = host.Layers[0].Bitmap.get();
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x <= 4 && y >= 3 && y <= 5;
      // Every pixel is checked, so a change that spills over the edge of the selection fails as
      // well as a missing one.
      EXPECT_EQ(Inverted(b, x, y), inside) << x << "," << y;
    }
  // The host is told: update reason 5, Update, ImageChange(1).
  EXPECT_EQ(host.UpdateReason, 5);
  // One operation gives one update and one change report, however many pixels it touched.
  EXPECT_EQ(host.Updates, 1);
  EXPECT_EQ(host.ImageChanges, std::vector<int32_t>{1});
}

TEST(FrameAttachTest, OperationsHonourARectangularSelection) {
  // Pass 0 converts to grey and pass 1 fills, each on a fresh host, so the second never sees the
  // first one's result.
  for (int op = 0; op < 2; ++op) {
    TFakeHost host;
    TPXBitmap* b = host.AddLayer(6, 5, px24RGB).Bitmap.get();
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x) b->SetPixel24(x, y, {0, 0, 255});  // pure red
    host.Mask.AllocateBits(6, 5, 1);
    for (int32_t y = 1; y <= 2; ++y) host.Mask.FillSpan(1, 3, 4, y);
    host.SelActive = true;
    TPixoranProc p(nullptr);
    p.SetAttachedPixoran(&host);
    if (op == 0) p.ConvertToGray();
    else p.Fill(0x00FF00);
    // TRGB lists blue, green, red. Pure red {0, 0, 255} becomes grey 53 in all three channels, and
    // the fill colour gives {0, 255, 0}.
    const TRGB changed = op == 0 ? TRGB{53, 53, 53} : TRGB{0, 255, 0};
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        const TRGB c = b->GetPixelRGB(x, y);
        // Only the 2 x 2 block at x 3 to 4, y 1 to 2 may differ from red.
        const TRGB want = x >= 3 && x <= 4 && y >= 1 && y <= 2 ? changed : TRGB{0, 0, 255};
        EXPECT_TRUE(c.b == want.b && c.g == want.g && c.r == want.r) << op << ": " << x << "," << y;
      }
  }
}

TEST(FrameAttachTest, EllipticalSelectionKeepsBoxCorners) {
  TFakeHost host;
  Paint(host.AddLayer(12, 12, px24RGB).Bitmap.get());
  host.Mask.AllocateBits(12, 12, 1);
  // An ellipse inside the box (1, 1)-(10, 10).
  for (int32_t y = 1; y <= 10; ++y)
    for (int32_t x = 1; x <= 10; ++x) {
      // Centre 5.5 and radius 5 put columns 1 and 10 at the same distance, 4.5. Pixel (1, 5) gives
      // 0.81 + 0.01 = 0.82 and is selected; corner (1, 1) gives 0.81 + 0.81 = 1.62 and is not.
      const double dx = (x - 5.5) / 5, dy = (y - 5.5) / 5;
      if (dx * dx + dy * dy <= 1) host.Mask.SetPixel(x, y, 1);
    }
  host.SelActive = true;
  TPixoranProc p(nullptr);
  p.SetAttachedPixoran(&host);
  FramedInvert(p);
  TPXBitmap* b = host.Layers[0].Bitmap.get();
  // FramedInvert inverts its whole rectangle without looking at the mask, so it is the frame that
  // must keep the box corners. (0, 5) lies outside the box altogether.
  for (auto [x, y] : {std::pair{1, 1}, {10, 1}, {1, 10}, {10, 10}, {0, 5}}) EXPECT_FALSE(Inverted(b, x, y));
  for (auto [x, y] : {std::pair{5, 5}, {1, 5}, {5, 1}, {10, 6}}) EXPECT_TRUE(Inverted(b, x, y)) << x << "," << y;
}

TEST(FrameAttachTest, WorkCopyAlphaMergesOnlyWhenNotOpaque) {
  TFakeHost host;
  TPXBitmap* b = host.AddLayer(6, 6, px24RGB).Bitmap.get();
  TPXBitmap* alpha = b->GetAlphaChannel();
  // The corners are inclusive: y from 0 to 0 is one full row.
  alpha->FillRect(0, 0, 5, 0, 40);  // the top row partly transparent, outside the selection
  alpha->MarkAlphaChanged();
  host.Mask.AllocateBits(6, 6, 1);
  for (int32_t y = 2; y <= 4; ++y) host.Mask.FillSpan(1, 2, 4, y);
  host.SelActive = true;
  TPixoranProc p(nullptr);
  p.SetAttachedPixoran(&host);

  // An operation that leaves the copy opaque: the picture's alpha stays as it was.
  FramedInvert(p);
  EXPECT_EQ(alpha->GetPixel8(3, 0), 40);
  // The selected pixels are still opaque, so the first operation wrote no alpha there either.
  EXPECT_EQ(alpha->GetPixel8(3, 3), 255);

  // An operation that makes the copy partly transparent merges it through the mask only.
  int32_t x1, y1, x2, y2;
  TPXBitmap* work = nullptr;
  TPXMask* mask = nullptr;
  // The caption is empty and the code 0, since this call is about the work copy and not about the
  // undo entry.
  ASSERT_TRUE(p.BeginOperation({px24RGB}, x1, y1, x2, y2, "", work, mask, 0, true));
  // With a selection the frame hands out a separate bitmap, so nothing drawn on it reaches the
  // layer before EndOperation.
  ASSERT_NE(work, b);
  // x2 and y2 are exclusive: the selected columns 2 to 4 give a width of 3.
  EXPECT_EQ(x2 - x1, 3);
  EXPECT_EQ(y2 - y1, 3);
  // The copy's entire alpha becomes 9, so any pixel that keeps its old value after the merge was
  // held back by the mask.
  work->GetAlphaChannel()->Fill(9);
  work->GetAlphaChannel()->MarkAlphaChanged();
  p.EndOperation(work, mask);
  EXPECT_EQ(alpha->GetPixel8(2, 2), 9);
  EXPECT_EQ(alpha->GetPixel8(4, 4), 9);
  // (1, 3) is just left of the selection and stays opaque; (3, 0) keeps the 40 set at the start.
  EXPECT_EQ(alpha->GetPixel8(1, 3), 255);
  EXPECT_EQ(alpha->GetPixel8(3, 0), 40);
  EXPECT_FALSE(alpha->Full());
}

TEST(FrameAttachTest, HostCallbacksFollowTheHost) {
  // Held by pointer so that the test can destroy the host while the component is still attached.
  auto host = std::make_unique<TFakeHost>();
  Paint(host->AddLayer(4, 4, px24RGB).Bitmap.get());
  Paint(host->AddLayer(4, 4, px24RGB).Bitmap.get());
  TPixoranProc p(nullptr);
  p.SetAttachedPixoran(host.get());
  EXPECT_EQ(p.TargetBitmap(), host->Layers[0].Bitmap.get());

  // Code 0: the host replaced its bitmap (another current layer).
  host->Current = 1;
  // Setting Current sends nothing by itself; this call makes the component fetch the host's bitmap
  // again.
  host->Fire(0);
  FramedInvert(p);
  EXPECT_TRUE(Inverted(host->Layers[1].Bitmap.get(), 0, 0));
  EXPECT_FALSE(Inverted(host->Layers[0].Bitmap.get(), 0, 0));
  // Code 2 changes nothing.
  host->Fire(2);
  EXPECT_EQ(p.AttachedPixoran(), host.get());

  // Code 1: the host is going away.
  host.reset();
  // The host's destructor calls its handlers with the closing code. The component must then drop
  // both the host and the layer's bitmap, which no longer exist, and fall back to an empty bitmap
  // of its own.
  EXPECT_EQ(p.AttachedPixoran(), nullptr);
  EXPECT_TRUE(p.OwnsTargetBitmap());
  EXPECT_TRUE(p.TargetBitmap()->IsEmpty());
}

TEST(FrameAttachTest, DetachingGivesAnOwnBitmap) {
  TFakeHost host;
  Paint(host.AddLayer(4, 4, px24RGB).Bitmap.get());
  TPixoranProc p(nullptr);
  p.SetAttachedPixoran(&host);
  // Attaching registers one change handler with the host, and detaching must take it away again.
  ASSERT_EQ(host.Handlers.size(), 1u);
  p.SetAttachedPixoran(nullptr);
  EXPECT_TRUE(host.Handlers.empty());
  EXPECT_TRUE(p.OwnsTargetBitmap());
  EXPECT_TRUE(p.TargetBitmap()->IsEmpty());
  // The component's own bitmap starts empty, so it gets a size before the operation runs.
  p.TargetBitmap()->Allocate(4, 4, px24RGB);
  FramedInvert(p);
  // The operation went to the component's own bitmap; the former host's layer keeps its painted
  // pixels.
  EXPECT_FALSE(Inverted(host.Layers[0].Bitmap.get(), 1, 1));

  // A given bitmap: nil while the host is attached changes nothing.
  p.SetAttachedPixoran(&host);
  p.SetAttachedBitmap(nullptr);
  EXPECT_EQ(p.AttachedPixoran(), &host);
  TPXBitmap given;
  given.Allocate(2, 2, px24RGB);
  // A real bitmap, unlike null, ends the attachment to the host and removes the handler.
  p.SetAttachedBitmap(&given);
  EXPECT_EQ(p.AttachedPixoran(), nullptr);
  EXPECT_TRUE(host.Handlers.empty());
  EXPECT_EQ(p.TargetBitmap(), &given);
}

TEST(FrameAttachTest, FinishWorkReportsHundredFirst) {
  TPixoranProc p(nullptr);
  std::vector<std::string> calls;
  p.SetOnProgress(TPXProgressEvent([&](TObject* s, int32_t v) {
    EXPECT_EQ(s, &p);
    calls.push_back("progress " + std::to_string(v));
  }));
  p.SetOnFinishWork(TNotifyEvent([&](TObject*) { calls.push_back("finish"); }));
  p.DoFinishWork();
  // Both handlers append to one list, so the comparison checks the order as well as the values.
  EXPECT_EQ(calls, (std::vector<std::string>{"progress 100", "finish"}));
}

TEST(FrameAttachTest, BackgroundAndDpiComeFromTheHost) {
  TFakeHost host;
  host.AddLayer(2, 2, px24RGB);
  TPixoranProc p(nullptr);
  // Without a host the component keeps the colour itself; once attached, setting it writes to the
  // host.
  p.SetBackground(0x123456);
  EXPECT_EQ(p.Background(), 0x123456);
  p.SetAttachedPixoran(&host);
  p.SetBackground(0x654321);
  EXPECT_EQ(host.Bg, 0x654321);
  // The fake's Dpi is 0, so GetIODpi returns false and the component answers 300.
  EXPECT_EQ(p.GetImageDpiX(), 300);
}

TEST(FrameAttachTest, CropKeepsRectangleAndPadsWhite) {
  TPXBitmap b;
  b.Allocate(4, 4, px24RGB);
  Paint(&b);
  // Declared after b, so the component is freed while the bitmap it borrows still exists.
  TComponent owner(nullptr);
  auto* p = new TPixoranProc(&owner);
  p->SetAttachedBitmap(&b);
  // Crop takes inclusive corners, so 0 to 3 covers all 4 columns and rows and nothing is stored.
  p->Crop(0, 0, 3, 3);  // the whole picture
  EXPECT_EQ(p->UndoCount(), 0);
  p->Crop(2, 2, 3, 1);  // Bottom < Top
  p->Crop(3, 1, 2, 2);  // Right < Left
  EXPECT_EQ(p->UndoCount(), 0);
  // Inclusive corners again: x 2 to 4 and y 1 to 2 make 3 x 2, and column 4 is beyond the old
  // width of 4.
  p->CropToRect(TRect(2, 1, 4, 2));
  ASSERT_EQ(b.Width(), 3);
  ASSERT_EQ(b.Height(), 2);
  // New (0, 0) is old (2, 1), which Paint gave blue 2 * 10 and green 1 * 10.
  EXPECT_EQ(b.GetPixelRGB(0, 0).b, 20);
  EXPECT_EQ(b.GetPixelRGB(0, 0).g, 10);
  EXPECT_EQ(b.GetPixelRGB(2, 1).r, 255);  // outside the old picture: white
  EXPECT_EQ(b.GetPixelRGB(2, 1).b, 255);
  TPXUndoSource source;
  int32_t code = 0, item = 0;
  std::string caption;
  p->GetUndoInfo(0, source, code, caption, item);
  EXPECT_EQ(caption, "Crop Image");
  EXPECT_EQ(code, 38);
}

TEST(FrameAttachTest, ProcessingUnitStartUp) {
  ASSERT_EQ(PXFilterPresets().size(), 9u);
  EXPECT_EQ(PXFilterPresetNames()[8], "Low Pass 2");
  EXPECT_EQ(PXFilterPresets()[8].Divisor, 16);
  EXPECT_EQ(PXFilterPresets()[3].Values[3], -1);
  // Windows gives registered clipboard formats numbers from 0xC000 up.
  EXPECT_GE(PixoranRawClipboardFormat(), 0xC000u);
  EXPECT_NE(PixoranRawClipboardFormat(), PixoranLayerClipboardFormat());
  TIPDialogParams params;
  params.Stream()->WriteBuffer("x", 1);
  params.SetHsvS(3);
  // Setting a parameter empties the stream, so the byte written before it is gone.
  EXPECT_EQ(params.Stream()->Size(), 0);
  EXPECT_EQ(params.FUserFilter[1][1], 1);
}

}  // namespace
