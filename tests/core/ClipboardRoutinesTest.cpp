// Clipboard access with retries and lookup by name.
#include <gtest/gtest.h>

#include <cstring>

#include "core/hypxutils_clipboard.h"

namespace {

// Checks that opening gives up while the clipboard is held, then stores one registered and one
// standard format and looks both up by name. Each successful open is paired with a close, since a
// leftover hold would make the next open fail.
TEST(ClipboardRoutines, RetriesAndFormatsByName) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboardRetry());  // held: gives up after its ten attempts
  ASSERT_TRUE(CloseClipboard());

  const UINT mine = RegisterClipboardFormat("PIXORAN TEST FORMAT");
  ASSERT_TRUE(OpenClipboardRetry());
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 3);
  std::memcpy(GlobalLock(block), "abc", 3);
  GlobalUnlock(block);
  // On success the system owns the block, so the test does not free it.
  ASSERT_NE(SetClipboardData(mine, block), nullptr);
  HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 4);
  // Four bytes hold the UTF-16 letter and its terminating zero.
  std::memcpy(GlobalLock(text), u"x", 4);
  GlobalUnlock(text);
  ASSERT_NE(SetClipboardData(CF_UNICODETEXT, text), nullptr);
  ASSERT_TRUE(CloseClipboard());

  ASSERT_TRUE(OpenClipboardRetry());
  const std::unique_ptr<TStringList> names = ListClipboardFormats();
  ASSERT_EQ(names->Count(), 1);  // the standard text format has no name
  EXPECT_EQ(names->Strings(0), "PIXORAN TEST FORMAT");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(names->Objects(0)), mine);
  EXPECT_EQ(FindClipboardFormat("pixoran test format"), mine);
  EXPECT_EQ(FindClipboardFormat("CF_UNICODETEXT"), 0u);
  EXPECT_EQ(FindClipboardFormat("absent"), 0u);
  EmptyClipboard();
  CloseClipboard();
}

}  // namespace
