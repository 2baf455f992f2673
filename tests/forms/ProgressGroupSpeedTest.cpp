// The progress bar, the group box and the speed button: painted pixels, stepping, the frame's
// inside, and exclusive groups driven with the mouse.
#include <gtest/gtest.h>

#include "platform/forms/Buttons.h"
#include "platform/forms/ComCtrls_progress.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls_groupbox.h"
#include "tests/forms/TestHost.h"

namespace {

class ProgressGroupSpeedTest : public FormsTest {};

constexpr TColorRef kHighlight = RGB(10, 36, 106);  // clHighlight of the classic table
constexpr TColorRef kFace = RGB(212, 208, 200);

TEST_F(ProgressGroupSpeedTest, ProgressBarFillsItsShareAndStepsRound) {
  auto form = NewForm(300, 100);
  auto* bar = new TProgressBar(form.get());
  bar->SetParent(form.get());
  bar->SetBounds(10, 10, 204, 20);
  struct Case {
    int32_t Position;
    bool Smooth;
    int32_t FilledRight;  // client x where the bar ends
  } cases[] = {{0, true, 2}, {50, true, 102}, {100, true, 202}, {25, false, 52}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Position);
    bar->SetSmooth(c.Smooth);
    bar->SetPosition(c.Position);
    Pump();
    EXPECT_EQ(bar->BarRect().Right, c.FilledRight);
    if (c.FilledRight > 2) {
      EXPECT_EQ(Pixel(bar, 3, 10), kHighlight);
    }
    if (c.FilledRight < 202) {
      EXPECT_EQ(Pixel(bar, c.FilledRight + 1, 10), kFace);
    }
  }
  // Blocks leave gaps; the last block is cut at the share.
  bar->SetSmooth(false);
  bar->SetPosition(100);
  Pump();
  // A 16-pixel thick bar has blocks 10 long, 2 apart.
  EXPECT_EQ(Pixel(bar, 2 + 9, 10), kHighlight);
  EXPECT_EQ(Pixel(bar, 2 + 10, 10), kFace);
  EXPECT_EQ(Pixel(bar, 2 + 12, 10), kHighlight);
  // StepIt goes round past Max; Position clamps.
  bar->SetPosition(95);
  bar->StepIt();
  EXPECT_EQ(bar->Position(), 4);
  bar->SetPosition(1000);
  EXPECT_EQ(bar->Position(), 100);
}

TEST_F(ProgressGroupSpeedTest, GroupBoxFramesItsChildrenUnderTheCaption) {
  auto form = NewForm(300, 200);
  auto* box = new TGroupBox(form.get());
  box->SetParent(form.get());
  box->SetBounds(10, 10, 200, 100);
  box->SetCaption(" Advanced ");
  auto* inner = new TPanel(form.get());
  inner->SetParent(box);
  inner->SetAlign(alClient);
  Pump();
  // Aligned children stay below the caption line and inside the frame.
  EXPECT_GT(inner->Top(), 8);
  EXPECT_GE(inner->Left(), 2);
  EXPECT_LE(inner->Left() + inner->Width(), 198);
  // The etched frame: shadow then highlight along the bottom.
  auto* plain = new TGroupBox(form.get());
  plain->SetParent(form.get());
  plain->SetBounds(10, 120, 200, 60);
  plain->SetCaption("");
  Pump();
  EXPECT_EQ(Pixel(plain, 100, 58), RGB(128, 128, 128));
  EXPECT_EQ(Pixel(plain, 100, 59), RGB(255, 255, 255));
  EXPECT_EQ(Pixel(plain, 100, 30), kFace);
}

TEST_F(ProgressGroupSpeedTest, SpeedButtonGroupsAndFlatLook) {
  auto form = NewForm(300, 100);
  TSpeedButton* b[3];
  for (int i = 0; i < 3; ++i) {
    b[i] = new TSpeedButton(form.get());
    b[i]->SetParent(form.get());
    b[i]->SetBounds(10 + 30 * i, 10, 23, 22);
    b[i]->SetGroupIndex(1);
  }
  b[2]->SetGroupIndex(0);
  int clicks = 0;
  b[0]->SetOnClick([&](TObject*) { ++clicks; });
  struct Step {
    int Button;
    bool AllowAllUp;
    bool Down0, Down1;
  } steps[] = {{0, false, true, false}, {0, false, true, false}, {1, false, false, true},
               {1, true, false, false}, {0, true, true, false}};
  for (const Step& s : steps) {
    for (int i = 0; i < 2; ++i) b[i]->SetAllowAllUp(s.AllowAllUp);
    Click(b[s.Button], 5, 5);
    Pump();
    EXPECT_EQ(b[0]->Down(), s.Down0);
    EXPECT_EQ(b[1]->Down(), s.Down1);
  }
  EXPECT_EQ(clicks, 3);
  // A button without a group never stays down.
  Click(b[2], 5, 5);
  EXPECT_FALSE(b[2]->Down());
  // Flat: no frame until the pointer is over it.
  b[2]->SetFlat(true);
  MouseMove(form.get(), 250, 80);
  Pump();
  EXPECT_EQ(Pixel(form.get(), 70, 10), kFace);
  MouseMove(b[2], 5, 5);
  Pump();
  EXPECT_TRUE(b[2]->MouseInControl());
  EXPECT_EQ(Pixel(form.get(), 70, 10), RGB(255, 255, 255));
}

}  // namespace
