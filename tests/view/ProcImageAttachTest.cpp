// The processing component on the picture of a TImage, a control of the window layer that the
// view unit's registration lets it reach.
#include <gtest/gtest.h>

#include "core/pxxBitmaps.h"
#include "platform/forms/ExtCtrls.h"
#include "proc/pixoranproc.h"
#include "tests/common/TestSupport.h"
#include "tests/proc/FrameTestSupport.h"
#include "tests/proc/ProcFakeHost.h"

namespace {

TEST(ProcImageAttach, TImageWhileHostAttachedLeavesHostPicture) {
  TFakeHost host;
  TPXBitmap* layer = host.AddLayer(5, 3, px24RGB).Bitmap.get();
  Paint(layer);
  TImage image(nullptr);
  image.Picture()->Bitmap()->SetPixelFormat(pf24bit);
  image.Picture()->Bitmap()->SetSize(2, 2);
  TPixoranProc p(nullptr);
  p.SetAttachedPixoran(&host);
  p.SetAttachedTImage(&image);
  EXPECT_EQ(p.AttachedPixoran(), nullptr);
  EXPECT_EQ(layer->Width(), 5);
  EXPECT_FALSE(layer->IsEmpty());
  EXPECT_EQ(layer->GetPixelRGB(4, 2).b, 40);
  EXPECT_EQ(p.TargetBitmap()->Width(), 2);
  EXPECT_NE(p.TargetBitmap(), layer);
  // Operations reach the image's own bitmap.
  TBitmap* shown = image.Picture()->Bitmap();
  shown->Canvas()->SetPixels(1, 1, 0x000000);
  shown->SetModified(false);
  FramedInvert(p, false);
  EXPECT_EQ(shown->Canvas()->Pixels(1, 1), 0xFFFFFF);
  EXPECT_TRUE(shown->Modified());
  // Detaching the image never frees a caller's picture.
  p.SetAttachedTImage(nullptr);
  EXPECT_EQ(p.AttachedTImage(), nullptr);
  EXPECT_EQ(image.Picture()->Bitmap()->Width(), 2);
}

// Without the window side's hooks an image cannot be attached: a clear error, nothing changed.
TEST(ProcImageAttach, WithoutTheWindowLayerAnImageIsRefused) {
  const TPXImageControlHooks saved = ImageControlHooks();
  SetImageControlHooks({});
  TImage image(nullptr);
  TPXBitmap given;
  given.Allocate(2, 2, px24RGB);
  TPixoranProc p(nullptr);
  p.SetAttachedBitmap(&given);
  EXPECT_THROW(p.SetAttachedTImage(&image), EPXException);
  EXPECT_EQ(p.AttachedTImage(), nullptr);
  EXPECT_EQ(p.TargetBitmap(), &given);
  p.SetAttachedTImage(nullptr);  // detaching needs no hook
  EXPECT_EQ(p.TargetBitmap(), &given);
  SetImageControlHooks(saved);
}

}  // namespace
