// The layers' font command 2 with the platform's font dialog, which the view unit installs.
#include <gtest/gtest.h>

#include "layers/pxxLayers_props.h"
#include "layers/pxxLayers_text.h"
#include "platform/forms/Dialogs.h"
#include "platform/gdi/Graphics.h"
#include "tests/layers/FakeLayerOwner.h"

namespace {

// Runs the font command three times against scripted dialog answers, one accepted, one cancelled
// and one on a layer without an owner, and checks the font after the first two and the dialog
// count at the end.
TEST(TextLayerFont, TheFontDialogReplacesTheFontOfALayerWithAnOwner) {
  TDialogScript::Start();
  FakeLayerOwner owner;
  TPXTextLayer l(&owner);
  l.SetText("Some words");
  l.SetAutoSize(true);
  // The scripted answer names no colour, so red must survive the font change.
  l.Font()->SetColor(clRed);
  // Measured after the text and auto-size are set, so only the font change can widen the box.
  const int32_t width = l.GetWidth();
  TDialogScript::Push(TDialogAnswer::ChooseFont("DejaVu Sans", 40, {TFontStyle::fsItalic}));
  ApplyFontAction(&l, 2, 0);
  EXPECT_EQ(l.Font()->Name(), "DejaVu Sans");
  EXPECT_EQ(l.Font()->Size(), 40);
  EXPECT_EQ(l.Font()->Style(), TFontStyles{TFontStyle::fsItalic});
  EXPECT_EQ(l.Font()->Color(), clRed);
  EXPECT_GT(l.GetWidth(), width) << "the auto-sized box refits to the larger font";
  TDialogScript::Push(TDialogAnswer::Cancelled());
  ApplyFontAction(&l, 2, 0);
  EXPECT_EQ(l.Font()->Size(), 40);
  // Without an owner no dialog opens.
  TPXTextLayer alone(nullptr);
  ApplyFontAction(&alone, 2, 0);
  EXPECT_EQ(TDialogScript::Pending(), 0u);
  // One accepted plus one cancelled dialog makes two; a third would mean the ownerless layer
  // opened one.
  EXPECT_EQ(TDialogScript::Shown().size(), 2u);
  TDialogScript::Stop();
}

}  // namespace
