// The I/O layer's part of the processing component's paste (the hooks RegisterPixoranIO fills):
// another program's PNG read through the format registry, and the resolution a pasted DIB
// carries given to the picture's parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/pxkernels_dib.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "platform/gdi/Clipbrd.h"
#include "platform/rtl/Classes_streams.h"
#include "proc/pixoranproc.h"
#include "proc/pixoranproc_clipboard.h"

namespace {

// Replaces the clipboard's contents by Block as Format.
void Put(UINT Format, HGLOBAL Block) {
  ASSERT_NE(Block, nullptr);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  EXPECT_NE(SetClipboardData(Format, Block), nullptr);
  CloseClipboard();
}

// A PNG file of Source in a global memory block.
HGLOBAL PngBlock(TPXBitmap* Source) {
  TMemoryStream png;
  TPixoranIO::CreateForBitmap(Source)->SaveToStream(&png, pxftPNG);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<size_t>(png.Size()));
  std::memcpy(GlobalLock(block), png.Memory(), static_cast<size_t>(png.Size()));
  GlobalUnlock(block);
  return block;
}

bool SamePixels(TPXBitmap* A, TPXBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height()) return false;
  for (int32_t y = 0; y < A->Height(); ++y)
    for (int32_t x = 0; x < A->Width(); ++x) {
      const TRGB a = A->GetPixelRGB(x, y), b = B->GetPixelRGB(x, y);
      if (a.r != b.r || a.g != b.g || a.b != b.b) return false;
    }
  return true;
}

// A picture with parameters at 123 dpi (no default has that), the component working on it, and
// a 5 x 3 source with a different colour in every pixel.
class ClipboardPaste : public ::testing::Test {
 protected:
  void SetUp() override {
    target_.Allocate(4, 4, px24RGB);
    target_.SetHasParams(true);
    target_.GetParams()->SetDpiX(123);
    target_.GetParams()->SetDpiY(123);
    proc_ = TPixoranProc::CreateForBitmap(&target_);
    source_.Allocate(5, 3, px24RGB);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x)
        source_.SetPixel24(x, y, TRGB{static_cast<uint8_t>(40 * x), static_cast<uint8_t>(90 * y), 17});
  }
  void TearDown() override {
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      CloseClipboard();
    }
  }

  TPXBitmap target_;
  TPXBitmap source_;
  std::unique_ptr<TPixoranProc> proc_;
};

TEST_F(ClipboardPaste, ADibsResolutionReplacesThePicturesAndADibWithoutOneKeepsIt) {
  struct Case {
    int32_t DibDpi;
    int32_t Want;
  };
  for (const Case c : {Case{72, 72}, Case{0, 123}}) {
    SCOPED_TRACE(c.DibDpi);
    target_.GetParams()->SetDpiX(123);
    target_.GetParams()->SetDpiY(123);
    Put(CF_DIB, _CopyBitmaptoDIBEx(&source_, 0, 0, 0, 0, c.DibDpi, c.DibDpi));
    ASSERT_TRUE(proc_->ClipboardPaste(1, false, false, false));
    EXPECT_TRUE(SamePixels(&target_, &source_));
    EXPECT_EQ(target_.GetParams()->DpiX, c.Want);
    EXPECT_EQ(target_.GetParams()->DpiY, c.Want);
  }
}

TEST_F(ClipboardPaste, AnotherProgramsPngIsReadThroughTheFormatRegistry) {
  Put(RegisterClipboardFormat("PNG"), PngBlock(&source_));
  EXPECT_TRUE(proc_->CanPaste(1, true));
  ASSERT_TRUE(proc_->ClipboardPaste(1, false, false, false));
  EXPECT_TRUE(SamePixels(&target_, &source_));
  EXPECT_EQ(target_.GetParams()->DpiX, 123) << "only a DIB brings its resolution";
}

// Without the I/O layer's hooks a paste passes the PNG by and leaves the resolution alone.
TEST_F(ClipboardPaste, WithoutTheHooks) {
  const TPXClipboardIOHooks saved = ClipboardIOHooks();
  SetClipboardIOHooks({});
  Put(RegisterClipboardFormat("PNG"), PngBlock(&source_));
  EXPECT_FALSE(proc_->CanPaste(1, true));
  EXPECT_FALSE(proc_->ClipboardPaste(1, false, false, false));
  EXPECT_EQ(target_.Width(), 4);

  Put(CF_DIB, _CopyBitmaptoDIBEx(&source_, 0, 0, 0, 0, 72, 72));
  EXPECT_TRUE(proc_->ClipboardPaste(1, false, false, false));
  EXPECT_TRUE(SamePixels(&target_, &source_));
  EXPECT_EQ(target_.GetParams()->DpiX, 123);
  SetClipboardIOHooks(saved);
}

}  // namespace
