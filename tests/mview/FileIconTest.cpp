// The desktop's file-type icon as a picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_iohooks.h"
#include "mview/pxshell.h"
#include "tests/common/OutsideTools.h"
#include "tests/common/TestSupport.h"

TEST(FileIcon, TheDesktopsTypeIconBecomesAPictureWithAlpha) {
  if (!OutsideToolPresent(access("/usr/share/icons/Adwaita/index.theme", R_OK) == 0 ||
                              access("/usr/share/icons/hicolor/index.theme", R_OK) == 0,
                          "an icon theme (adwaita-icon-theme)"))
    GTEST_SKIP() << "no icon theme installed";
  TestTempDir dir;
  std::ofstream(dir.File("note.txt")) << "text";
  TPXBitmap bitmap;
  GetFileIconBitmap(dir.File("note.txt"), &bitmap);
  EXPECT_EQ(bitmap.Width(), 32);
  EXPECT_EQ(bitmap.Height(), 32);
  EXPECT_TRUE(bitmap.HasAlphaChannel());

  // A file that does not exist has no icon: the picture stays as it was.
  TPXBitmap untouched;
  untouched.Allocate(3, 2, px24RGB);
  GetFileIconBitmap(dir.File("missing.txt"), &untouched);
  EXPECT_EQ(untouched.Width(), 3);
  EXPECT_EQ(GetShellFileIcon(dir.File("missing.txt")), nullptr);
  EXPECT_EQ(GetShellFileIcon(""), nullptr);
}

// The icon reaches the picture through the icon codec; without one the picture stays as it was.
TEST(FileIcon, WithoutTheIconCodecThePictureStaysAsItWas) {
  if (!OutsideToolPresent(access("/usr/share/icons/Adwaita/index.theme", R_OK) == 0 ||
                              access("/usr/share/icons/hicolor/index.theme", R_OK) == 0,
                          "an icon theme (adwaita-icon-theme)"))
    GTEST_SKIP() << "no icon theme installed";
  TestTempDir dir;
  std::ofstream(dir.File("note.txt")) << "text";
  struct TRestore {
    TPXBitmapIconHook Saved = BitmapIconHook();
    ~TRestore() { SetBitmapIconHook(Saved); }
  } restore;
  SetBitmapIconHook(nullptr);
  TPXBitmap untouched;
  untouched.Allocate(3, 2, px24RGB);
  GetFileIconBitmap(dir.File("note.txt"), &untouched);
  EXPECT_EQ(untouched.Width(), 3);
  EXPECT_EQ(untouched.Height(), 2);
  EXPECT_FALSE(untouched.HasAlphaChannel());
}
