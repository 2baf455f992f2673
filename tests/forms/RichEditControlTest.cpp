// The rich edit window: editing keys, the clipboard with and without formats, and its
// notifications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/RichEditControl.h"
#include "platform/forms/StdCtrls.h"
#include "platform/gdi/Clipbrd.h"
#include "tests/forms/TestHost.h"

namespace {

class RichEditControlTest : public FormsTest {
 protected:
  // The base SetUp runs first, since the form is made through the fixture. The edit gets its
  // parent, bounds and pumped messages before it takes the focus, so the keys that Press sends
  // later reach a window that is already set up.
  void SetUp() override {
    FormsTest::SetUp();
    form_ = NewForm(400, 300);
    e_ = new TCustomRichEdit(form_.get());
    e_->SetParent(form_.get());
    e_->SetBounds(10, 10, 300, 200);
    Pump();
    e_->SetFocus();
  }
  void TearDown() override {
    // The form is released before the base class tears down, the reverse of SetUp; e_ must not be
    // used after this line.
    form_.reset();
    FormsTest::TearDown();
  }
  void Type(const std::string& S) {
    // Press takes a key code and the text it produces. Lower-case letters map to the code of their
    // capital, 'z' (122) to 90; other characters pass their own code, which matches the virtual
    // key for digits and the space.
    for (char ch : S) Press(ch >= 'a' && ch <= 'z' ? uint16_t(ch - 32) : uint16_t(ch), std::string(1, ch));
    Pump();
  }
  CHARRANGE Sel() {
    CHARRANGE r;
    e_->Perform(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
    return r;
  }
  std::unique_ptr<TForm> form_;
  TCustomRichEdit* e_ = nullptr;
};

}  // namespace

// Offsets count a paragraph end as one character although GetText gives it as two: enter at 3
// yields "abc\r\n def" but leaves the caret at 4. Ctrl+backspace at 6 removes "de", back to the
// word's start at 4.
TEST_F(RichEditControlTest, EditingKeys) {
  struct Case {
    const char* Name;
    LONG Caret;  // before the key, nothing selected
    uint16_t Key;
    TShiftState Shift;
    std::string Text;
    CHARRANGE Sel;
  } cases[] = {
      {"backspace", 3, VK_BACK, {}, "ab def", {2, 2}},
      {"delete", 3, VK_DELETE, {}, "abcdef", {3, 3}},
      {"ctrl+backspace", 6, VK_BACK, {ssCtrl}, "abc f", {4, 4}},
      {"shift+left", 3, VK_LEFT, {ssShift}, "abc def", {2, 3}},
      {"ctrl+left", 5, VK_LEFT, {ssCtrl}, "abc def", {4, 4}},
      {"ctrl+right", 1, VK_RIGHT, {ssCtrl}, "abc def", {4, 4}},
      {"end", 1, VK_END, {}, "abc def", {7, 7}},
      {"shift+home", 5, VK_HOME, {ssShift}, "abc def", {0, 5}},
      {"enter", 3, VK_RETURN, {}, "abc\r\n def", {4, 4}},
      {"shift+enter", 3, VK_RETURN, {ssShift}, "abc\n def", {4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Setting the text anew keeps the rows independent of what the previous key did.
    e_->SetText("abc def");
    CHARRANGE r{c.Caret, c.Caret};
    e_->Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
    Press(c.Key, "", c.Shift);
    Pump();
    EXPECT_EQ(e_->GetText(), c.Text);
    EXPECT_EQ(Sel(), c.Sel);
  }
}

TEST_F(RichEditControlTest, CopyAndPasteKeepFormats) {
  std::vector<std::string> events;
  e_->SetOnChange(TNotifyEvent([&](TObject*) { events.push_back("change"); }));
  e_->SetOnSelectionChange(TNotifyEvent([&](TObject*) { events.push_back("sel"); }));
  // SetText recognises the RTF and loads it formatted; the closing \par adds no line break to the
  // text.
  e_->SetText("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 plain {\\b bold} end\\par}");
  EXPECT_EQ(e_->GetText(), "plain bold end");
  EXPECT_NE(std::find(events.begin(), events.end(), "change"), events.end());
  // "plain " takes offsets 0 to 5, so 6 to 10 is exactly "bold".
  CHARRANGE r{6, 10};
  e_->Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
  e_->CopyToClipboard();
  EXPECT_EQ(Clipboard()->AsText(), "bold");
  r = CHARRANGE{0, 0};
  e_->Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
  e_->PasteFromClipboard();
  EXPECT_EQ(e_->GetText(), "boldplain bold end");
  EXPECT_EQ(Sel(), (CHARRANGE{4, 4}));
  r = CHARRANGE{0, 4};
  e_->Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
  CHARFORMAT2 f;
  e_->Perform(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
  // The mask bit tells that bold is uniform over the selection; without it the effect bit would
  // mean nothing.
  EXPECT_TRUE(f.dwMask & CFM_BOLD);
  EXPECT_TRUE(f.dwEffects & CFE_BOLD) << "the pasted text keeps its bold";
  // Plain text pastes in the format at the caret.
  Clipboard()->SetAsText("x");
  r = CHARRANGE{4, 4};
  e_->Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
  e_->PasteFromClipboard();
  EXPECT_EQ(e_->GetText(), "boldxplain bold end");
  // Cut takes the selection away; read-only refuses typing.
  r = CHARRANGE{0, 5};
  e_->Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
  e_->CutToClipboard();
  EXPECT_EQ(e_->GetText(), "plain bold end");
  e_->SetReadOnly(true);
  Type("zz");
  EXPECT_EQ(e_->GetText(), "plain bold end");
}

TEST_F(RichEditControlTest, FormatRangeMeasuresInTwips) {
  e_->SetText("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 one\\par two\\par}");
  HDC dc = GetDC(nullptr);
  FORMATRANGE fr;
  fr.hdc = fr.hdcTarget = dc;
  // At 96 dots per inch a pixel is 1440 / 96 = 15 twips, so this is 100000 pixels each way, wide
  // enough that nothing wraps.
  fr.rc = fr.rcPage = TRect(0, 0, 100000 * 15, 100000 * 15);
  fr.chrg = CHARRANGE{0, -1};
  e_->Perform(EM_FORMATRANGE, 0, reinterpret_cast<LPARAM>(&fr));
  const int32_t two = fr.rc.Bottom / 15;
  e_->SetText("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 one\\par}");
  // The call before wrote the used size back into rc, so the full rectangle has to be set again
  // before measuring.
  fr.rc = TRect(0, 0, 100000 * 15, 100000 * 15);
  e_->Perform(EM_FORMATRANGE, 0, reinterpret_cast<LPARAM>(&fr));
  const int32_t one = fr.rc.Bottom / 15;
  EXPECT_NEAR(two, 2 * one, 1);
  EXPECT_GT(fr.rc.Right, 0);
  EXPECT_LT(fr.rc.Right, 40 * 15) << "the used width, not the rectangle's";
  EXPECT_EQ(e_->Perform(EM_FORMATRANGE, 0, 0), 0);
  ReleaseDC(nullptr, dc);
}
