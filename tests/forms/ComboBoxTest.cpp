/*
 * Drives a real combo box on a shown form through synthetic messages, keys and mouse clicks, then
 * checks its selection, geometry, painted pixels and events. The fixture gives each test a fresh
 * combo with four items and handlers that append "select" or "change" to a shared log, so a test
 * can assert both which event fired and how often. Painting happens through the message pump, so
 * tests call Pump() before they read what a repaint produced.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/StdCtrls.h"
#include "tests/forms/TestHost.h"

namespace {

// The form owns the combo, so combo_ is a plain pointer that is valid only while form_ lives. The
// handlers capture the fixture and write to log_.
class ComboBoxTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    StdCtrlsRegisterClasses();
    form_ = NewForm(400, 300);
    combo_ = new TComboBox(form_.get());  // owned by the form
    combo_->SetParent(form_.get());
    combo_->SetBounds(20, 20, 150, 0);
    // Items go in before the handlers are attached, so filling the list cannot add entries to
    // log_.
    for (const char* s : {"alpha", "beta", "gamma", "delta"}) combo_->Items()->Add(s);
    combo_->SetOnChange([this](TObject*) { log_.push_back("change"); });
    combo_->SetOnSelect([this](TObject*) { log_.push_back("select"); });
    Pump();
  }
  // Destroys the form, and the combo with it, before the base fixture tears down, the reverse of
  // the order in SetUp.
  void TearDown() override {
    form_.reset();
    FormsTest::TearDown();
  }
  static TColorRef Rgb(TColor c) { return static_cast<TColorRef>(ColorToRGB(c)); }

  std::unique_ptr<TForm> form_;
  TComboBox* combo_ = nullptr;
  std::vector<std::string> log_;
};

// The control is six pixels taller than its item height: 20 gives 26 and 24 gives 30. The height
// set by message and the one set by property are the same value, so each is read back through the
// other route.
TEST_F(ComboBoxTest, ItemHeightSetsTheControlHeight) {
  combo_->SetStyle(csOwnerDrawFixed);
  combo_->SetItemHeight(20);
  EXPECT_EQ(combo_->Height(), 26);
  combo_->SetBounds(20, 20, 150, 60);  // the height follows the item height, not the caller
  EXPECT_EQ(combo_->Height(), 26);
  EXPECT_EQ(combo_->Perform(CB_GETITEMHEIGHT, 0, 0), 20);
  combo_->Perform(CB_SETITEMHEIGHT, 0, 24);
  EXPECT_EQ(combo_->ItemHeight(), 24);
  EXPECT_EQ(combo_->Height(), 30);
  EXPECT_EQ(combo_->Perform(CB_SETITEMHEIGHT, 0, 0), -1);  // rejected, kept
  EXPECT_EQ(combo_->ItemHeight(), 24);

}

TEST_F(ComboBoxTest, OwnerDrawCallsOnDrawItemWithRectsAndStateAndPaintsTheList) {
  combo_->SetStyle(csOwnerDrawFixed);
  combo_->SetItemHeight(18);
  combo_->SetItemIndex(1);
  struct Call {
    int32_t Index;
    TRect Rect;
    bool Selected, Edit;
  };
  std::vector<Call> calls;
  // Captured by reference, so flipping it later makes the same handler record the selection field
  // as well.
  bool list_only = true;
  combo_->SetOnDrawItem([&](TWinControl* c, int32_t i, const TRect& r, TOwnerDrawState s) {
    EXPECT_EQ(c, combo_);
    if (s.Contains(odComboBoxEdit) && list_only) return;  // the selection field repainting
    calls.push_back({i, r, s.Contains(odSelected), s.Contains(odComboBoxEdit)});
    TCanvas* canvas = static_cast<TComboBox*>(c)->Canvas();
    // One colour per case lets the pixel checks tell rows apart: the selected row 1 is red, row 2
    // lime, the others blue.
    canvas->Brush()->SetColor(s.Contains(odSelected) ? clRed : (i == 2 ? clLime : clBlue));
    canvas->FillRect(r);
  });
  combo_->SetDroppedDown(true);
  ASSERT_TRUE(combo_->DroppedDown());
  EXPECT_EQ(combo_->Perform(CB_GETDROPPEDSTATE, 0, 0), 1);
  // Opening may already have painted rows. Clearing here means the four calls counted below come
  // from the one forced repaint.
  calls.clear();
  TCustomControl* list = combo_->ListWindow();
  ASSERT_NE(list, nullptr);
  list->Invalidate();
  Pump();
  // Stops the test on a wrong count, since the loop indexes calls 0 to 3 directly.
  ASSERT_EQ(calls.size(), 4u);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[static_cast<size_t>(i)].Index, i);
    // Rows stack without gaps across the full client width: row 2 spans 36 to 54.
    EXPECT_EQ(calls[static_cast<size_t>(i)].Rect, TRect(0, i * 18, list->ClientWidth(), (i + 1) * 18));
    EXPECT_EQ(calls[static_cast<size_t>(i)].Selected, i == 1);
    EXPECT_FALSE(calls[static_cast<size_t>(i)].Edit);
  }
  EXPECT_EQ(list->ClientHeight(), 4 * 18);
  EXPECT_EQ(Pixel(list, 5, 5), Rgb(clBlue));
  EXPECT_EQ(Pixel(list, 5, 18 + 5), Rgb(clRed));
  EXPECT_EQ(Pixel(list, 5, 36 + 5), Rgb(clLime));
  // The list and the combo have separate client origins, so their positions are compared in screen
  // coordinates.
  const TPoint below = combo_->ClientToScreen(TPoint(0, combo_->Height()));
  EXPECT_EQ(list->ClientToScreen(TPoint(0, 0)).Y, below.Y + 1);  // right below, inside its border

  // The selection field is drawn through OnDrawItem too, marked as the edit part.
  combo_->SetDroppedDown(false);
  // Closing removes the list window, so the list pointer taken above must not be used from here
  // on.
  EXPECT_EQ(combo_->ListWindow(), nullptr);
  calls.clear();
  list_only = false;
  combo_->Invalidate();
  Pump();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Index, 1);
  EXPECT_TRUE(calls[0].Edit);
}

TEST_F(ComboBoxTest, DefaultDrawingShowsTheSelectedItemInHighlight) {
  combo_->SetStyle(csDropDownList);
  combo_->SetItemIndex(2);
  combo_->SetDroppedDown(true);
  TCustomControl* list = combo_->ListWindow();
  ASSERT_NE(list, nullptr);
  Pump();
  const int32_t h = combo_->ItemHeight();
  // Samples two pixels from the right edge at the row's mid-height, away from the short item text,
  // so the background colour is what gets read.
  EXPECT_EQ(Pixel(list, list->ClientWidth() - 2, 2 * h + h / 2), Rgb(clHighlight));
  EXPECT_EQ(Pixel(list, list->ClientWidth() - 2, h / 2), Rgb(clWindow));
}

// Starts with nothing selected, so the first Down lands on item 0. Down, Up, Up then adds two
// entries, giving three in all.
TEST_F(ComboBoxTest, KeyboardSelectsAndOpens) {
  combo_->SetStyle(csOwnerDrawFixed);
  combo_->SetFocus();
  Pump();
  Press(VK_DOWN);
  EXPECT_EQ(combo_->ItemIndex(), 0);
  EXPECT_EQ(combo_->Text(), "alpha");
  EXPECT_EQ(log_, (std::vector<std::string>{"select"}));  // OnSelect stands in for OnChange
  Press(VK_DOWN);
  Press(VK_UP);
  Press(VK_UP);  // already first: nothing
  EXPECT_EQ(combo_->ItemIndex(), 0);
  EXPECT_EQ(log_.size(), 3u);

  // With OnSelect removed, the same kind of key press reports through OnChange instead.
  combo_->SetOnSelect(nullptr);
  log_.clear();
  Press(VK_F4);
  EXPECT_TRUE(combo_->DroppedDown());
  Press(VK_DOWN);
  EXPECT_EQ(combo_->ItemIndex(), 1);
  EXPECT_EQ(log_, (std::vector<std::string>{"change"}));
  Press(VK_RETURN);
  EXPECT_FALSE(combo_->DroppedDown());
  Press(VK_DOWN, "", TShiftState{ssAlt});
  EXPECT_TRUE(combo_->DroppedDown());
  Press(VK_ESCAPE);
  EXPECT_FALSE(combo_->DroppedDown());
  EXPECT_EQ(combo_->ItemIndex(), 1);
}

TEST_F(ComboBoxTest, ListKeysAndInitialsSelect) {
  for (const char* s : {"Epsilon", "zeta", "eta", "theta"}) combo_->Items()->Add(s);
  // Page keys move by one less than this count, here three: 0, 3, 6, then stopping at the last
  // item, 7. Page Up from 7 gives 4.
  combo_->SetDropDownCount(4);
  // Letters are the list's, not the form's mnemonics.
  auto* button = new TButton(form_.get());  // owned by the form
  button->SetParent(form_.get());
  button->SetBounds(200, 20, 80, 24);
  button->SetCaption("&Zoom");
  button->SetOnClick([this](TObject*) { log_.push_back("button"); });
  combo_->SetFocus();
  Pump();
  // Each row starts from the index the previous row left, so inserting or reordering rows changes
  // later expectations. Initials ignore case and search forward from the item after the selection,
  // wrapping at the end: from 4, 'e' passes "zeta" to reach "eta" at 6, and the next 'E' wraps
  // round to "Epsilon" at 4.
  struct {
    uint16_t Key;
    const char* Text;
    int32_t Index;  // after the key
  } const steps[] = {
      {VK_END, "", 7},   {VK_HOME, "", 0},    {VK_NEXT, "", 3},    {VK_NEXT, "", 6},  {VK_NEXT, "", 7},
      {VK_PRIOR, "", 4}, {VK_LEFT, "", 3},    {VK_RIGHT, "", 4},   {'E', "e", 6},     {'E', "E", 4},
      {'G', "g", 2},     {'Q', "q", 2},       {'T', "t", 7},       {'A', "a", 0},     {'Z', "z", 5},
  };
  // Fifteen keys leave 14 log entries, because 'Q' matches no item. If 'Z' also clicked the
  // button, its "button" entry would break that count.
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string("key ") + std::to_string(s.Key) + " '" + s.Text + "'");
    Press(s.Key, s.Text);
    EXPECT_EQ(combo_->ItemIndex(), s.Index);
  }
  // Each change is one selection; a key that finds nothing or stays put selects nothing.
  EXPECT_EQ(log_.size(), 14u);

  // Open, the same keys move the list's highlight with the selection.
  Press(VK_F4);
  ASSERT_TRUE(combo_->DroppedDown());
  Press(VK_HOME);
  EXPECT_EQ(combo_->ItemIndex(), 0);
  Press('D', "d");
  EXPECT_EQ(combo_->ItemIndex(), 3);
  EXPECT_TRUE(combo_->DroppedDown());
  Press(VK_RETURN);
  EXPECT_FALSE(combo_->DroppedDown());

  // An empty list takes the keys without selecting.
  combo_->Items()->Clear();
  // Emptied after the items are cleared, so only the key presses that follow can fill it.
  log_.clear();
  for (uint16_t key : {VK_END, VK_NEXT, VK_DOWN}) Press(key);
  Press('A', "a");
  EXPECT_EQ(combo_->ItemIndex(), -1);
  EXPECT_TRUE(log_.empty());
}

TEST_F(ComboBoxTest, MouseOpensAndPicks) {
  combo_->SetStyle(csOwnerDrawFixed);
  combo_->SetItemHeight(20);
  Click(combo_, 10, 10);
  ASSERT_TRUE(combo_->DroppedDown());
  TCustomControl* list = combo_->ListWindow();
  // With 20-pixel rows, y = 45 falls in row 2, "gamma".
  Click(list, 10, 2 * 20 + 5);
  EXPECT_FALSE(combo_->DroppedDown());
  EXPECT_EQ(combo_->ItemIndex(), 2);
  EXPECT_EQ(combo_->Text(), "gamma");
  EXPECT_EQ(log_, (std::vector<std::string>{"select"}));

  // Picking the selected item again, or clicking outside the list, changes nothing.
  Click(combo_, 10, 10);
  Click(combo_->ListWindow(), 10, 2 * 20 + 5);
  Click(combo_, 10, 10);
  ASSERT_TRUE(combo_->DroppedDown());
  // The point lies right of the combo and below its open list, so the press dismisses the list
  // without picking a row.
  MouseDown(form_.get(), 300, 250);
  MouseUp(form_.get(), 300, 250);
  EXPECT_FALSE(combo_->DroppedDown());
  EXPECT_EQ(log_.size(), 1u);
}

// Sorting gives alpha, beta, delta, gamma. The selection stays with its text, so "delta" moves
// from index 3 to 2. An index past the end clears the selection, and setting the text to an item's
// text selects that item.
TEST_F(ComboBoxTest, ItemsSortedAndBounds) {
  combo_->SetItemIndex(3);
  combo_->SetSorted(true);
  EXPECT_EQ(combo_->Items()->Strings(0), "alpha");
  EXPECT_EQ(combo_->Text(), "delta");
  EXPECT_EQ(combo_->ItemIndex(), 2);
  combo_->SetItemIndex(9);
  EXPECT_EQ(combo_->ItemIndex(), -1);
  combo_->SetText("gamma");
  EXPECT_EQ(combo_->ItemIndex(), 3);
  combo_->Items()->Delete(3);  // the selected item goes: no selection left dangling
  EXPECT_EQ(combo_->ItemIndex(), -1);
  EXPECT_EQ(combo_->DropDownCount(), 8);
  EXPECT_TRUE(log_.empty());  // changes made in code fire nothing
}

}  // namespace
