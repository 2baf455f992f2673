/*
 * Sends messages straight to an edit to check which keys it claims and which characters it
 * inserts, and checks how a component's owners lead to a window handle.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/forms/Messages.h"
#include "view/hypxdefs_edit.h"

TEST(PXEdit, TabAndNavigationKeysReachTheKeyUpEventAndTabInsertsNothing) {
  auto form = std::make_unique<TForm>(nullptr);
  auto* edit = new TPXEdit(form.get());  // owned by the form
  edit->SetParent(form.get());
  std::vector<uint16_t> keysUp;
  edit->SetOnKeyUp(TKeyEvent([&](TObject*, uint16_t& Key, TShiftState) { keysUp.push_back(Key); }));
  form->HandleNeeded();

  // Tab, Page Up and Down are claimed with 1 and recorded by the key-up handler; 'A' gets 0 and
  // leaves no record.
  for (uint16_t key : {uint16_t(9), uint16_t(33), uint16_t(40)})
    EXPECT_EQ(edit->Perform(CM_WANTSPECIALKEY, key, 0), 1) << key;
  EXPECT_EQ(edit->Perform(CM_WANTSPECIALKEY, 'A', 0), 0);
  EXPECT_EQ(keysUp, (std::vector<uint16_t>{9, 33, 40}));

  edit->Perform(WM_CHAR, '\t', 0);
  EXPECT_EQ(edit->Text(), "");
  // The letter shows that WM_CHAR does reach the text, so the empty result above is particular to
  // the tab.
  edit->Perform(WM_CHAR, 'a', 0);
  EXPECT_EQ(edit->Text(), "a");
}

TEST(PXEdit, OwnerWindowHandleIsTheFirstWindowedOwnersOnceItExists) {
  auto form = std::make_unique<TForm>(nullptr);
  auto* plain = new TComponent(form.get());
  EXPECT_EQ(GetOwnerWindowHandle(plain), nullptr);  // the form has no window yet
  form->HandleNeeded();
  EXPECT_EQ(GetOwnerWindowHandle(plain), form->Handle());
  EXPECT_EQ(GetOwnerWindowHandle(nullptr), nullptr);
  TComponent lone(nullptr);
  EXPECT_EQ(GetOwnerWindowHandle(&lone), nullptr);
}
