// The in-place text control: format records, editing through real key presses and mouse clicks
// on a shown form, the clipboard blocks, and the layout checked against widths measured here.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "core/hypxutils_startup.h"
#include "core/pxcanvas.h"
#include "core/pxsettings.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/StdCtrls.h"
#include "platform/gdi/Clipbrd.h"
#include "platform/gdi/WinGdi_text.h"
#include "tests/forms/TestHost.h"
#include "vector/pxtextc.h"

namespace {

// Drives a text control at three levels: bare objects for the record rules, a shown form fed with
// simulated keys, mouse and messages, and a windowless control painted into a bitmap. Text is
// handed over in a fixed order: set the text, drop the old formats, call PrepareText, then paint.
// CharX, CharY and the caret fields are read after that paint. Expected positions are computed
// from font metrics taken in the fixture, and the closing random walk uses a second, freshly
// filled control as its reference. The helpers here build a format record and carry raw bytes to
// and from the clipboard.
TPXCharFormat Arial(int32_t Height = -16, uint8_t Style = 0) {
  TPXCharFormat f{};
  f.SetName("Arial");
  f.FontHeight = Height;
  f.FontStyle = Style;
  f.FontColor = clBlack;
  f.BackColor = clWhite;
  f.BackStyle = static_cast<uint8_t>(bsClear);
  return f;
}

// Returns an empty vector both when the clipboard cannot be opened and when the format is absent,
// so a failed read shows up as a mismatch in the caller's comparison.
std::vector<uint8_t> ClipboardBytes(UINT Format) {
  std::vector<uint8_t> out;
  if (!OpenClipboard(nullptr)) return out;
  // The handle stays the clipboard's property, so the bytes are copied out under a lock and the
  // handle is not freed here.
  if (HANDLE h = GetClipboardData(Format)) {
    const size_t n = GlobalSize(h);
    if (const auto* p = static_cast<const uint8_t*>(GlobalLock(h))) {
      out.assign(p, p + n);
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return out;
}

// With Empty false the block is added beside the formats already there, which lets a test offer
// plain text and a memo block together. A failed ASSERT leaves this helper only; the calling test
// runs on.
void PutClipboard(UINT Format, const std::vector<uint8_t>& Bytes, bool Empty = true) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  if (Empty) EmptyClipboard();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, Bytes.size());
  std::memcpy(GlobalLock(h), Bytes.data(), Bytes.size());
  GlobalUnlock(h);
  // Once SetClipboardData succeeds the system owns the memory, so there is no GlobalFree here.
  SetClipboardData(Format, h);
  CloseClipboard();
}

}  // namespace

// ---- records without a window ----

TEST(TextControlRecords, EqualFormatsShareOneRecordAndCountsFollowTheRules) {
  // Records made apart compare equal: every byte behind the name is zero.
  TPXCharFormat a = Arial(), b{};
  b.SetName("Times");
  b.SetName("Arial");
  b.FontHeight = -16;
  b.FontColor = clBlack;
  b.BackColor = clWhite;
  b.BackStyle = static_cast<uint8_t>(bsClear);
  // The use count differs from a's on purpose: SameFormat must leave it out, or equal formats
  // would never share a record.
  b.UseCount = 7;
  EXPECT_TRUE(a.SameFormat(b));

  TPXTextControl c(nullptr);
  c.SetText(u"abc");
  c.PrepareText();
  ASSERT_TRUE(c.Formats());
  ASSERT_EQ(c.Formats()->size(), 1u) << "text without formats gets one record from Font, TextBrush, Alignment";
  // One count for each of the three characters of "abc".
  EXPECT_EQ((*c.Formats())[0].UseCount, 3);
  EXPECT_EQ((*c.Formats())[0].Name(), c.Font()->Name());

  // Two separately built but equal records must end up as one list entry, index 1, used by two
  // characters.
  c.SetCharFormat(1, Arial(-20));
  c.SetCharFormat(2, Arial(-20));
  ASSERT_EQ(c.Formats()->size(), 2u);
  EXPECT_EQ((*c.Formats())[0].UseCount, 3) << "the old record keeps its count";
  EXPECT_EQ((*c.Formats())[1].UseCount, 2);
  EXPECT_EQ(*c.CharFormats(), (std::vector<int32_t>{0, 1, 1}));

  // After the first deletion the old character 2 moves down to index 1, so the same call twice
  // removes both users of record 1 and takes its count from 2 to 0.
  c.DeleteChar(1);
  c.DeleteChar(1);
  EXPECT_EQ((*c.Formats())[1].UseCount, 0);
  c.SetCharFormat(0, Arial(-30));  // record 2, count 1
  (*const_cast<TPXCharFormatList*>(&*c.Formats()))[0].UseCount = 2;
  // Purging goes by the counts alone: record 1 with count 0 is dropped, and character 0, which
  // pointed at record 2, must follow its record to index 1.
  c.PurgeFormats();
  ASSERT_EQ(c.Formats()->size(), 2u) << "counts (2, 0, 1) keep two records";
  EXPECT_EQ((*c.CharFormats())[0], 1) << "index 2 renumbered to 1";
  // The return value is the position passed in, and the one remaining character is untouched.
  EXPECT_EQ(c.DeleteChar(5), 5) << "deleting past the end does nothing";
  EXPECT_EQ(c.TextLength(), 1);
}

TEST(TextControlRecords, NameIsCutAtACharacterBoundaryAndForeignBytesReadAs1252) {
  TPXCharFormat f{};
  // 254 one-byte letters and a two-byte character make 256 bytes, one more than fits. Cutting at
  // 255 would leave half a UTF-8 sequence, so the whole character goes and the length is 254.
  std::string longName(254, 'x');
  longName += "\xC3\xA9";  // é straddles byte 255
  f.SetName(longName);
  EXPECT_EQ(f.FontName[0], 254);
  EXPECT_EQ(f.Name(), std::string(254, 'x'));
  // Element 0 holds the length and the name starts at element 1. A lone 0xE9 is not valid UTF-8,
  // so Name() reads it as Windows-1252 and returns the two-byte UTF-8 form of é.
  f.FontName[0] = 1;
  f.FontName[1] = 0xE9;
  EXPECT_EQ(f.Name(), "\xC3\xA9");
}

TEST(TextControlRecords, PrepareTextOnAnEmptyControlMakesNoRecordAndRepairsForeignIndexes) {
  TPXTextControl c(nullptr);
  c.PrepareText();
  // The list exists but is empty: having no records yet is a different state from having no list
  // at all.
  ASSERT_TRUE(c.Formats());
  EXPECT_TRUE(c.Formats()->empty());
  // The first inserted character creates the record that PrepareText had no reason to make.
  c.InsertChar(u'x');
  ASSERT_EQ(c.Formats()->size(), 1u);
  EXPECT_EQ((*c.Formats())[0].UseCount, 1);

  // Indexes that point outside the list (a damaged object) and a short index array are mended.
  TPXTextControl d(nullptr);
  d.SetText(u"abcd");
  // Two indexes for four characters, and neither is valid in a list of one record. PrepareText
  // must both replace them with 0 and extend the array to the length of the text.
  d.SetCharFormats(std::vector<int32_t>{5, -1});
  d.SetFormats(TPXCharFormatList{Arial()});
  d.PrepareText();
  EXPECT_EQ(*d.CharFormats(), (std::vector<int32_t>{0, 0, 0, 0}));
  // Taking the list moves it out of the control, which is left with no list rather than an empty
  // one.
  auto taken = d.TakeFormats();
  EXPECT_TRUE(taken.has_value());
  EXPECT_FALSE(d.Formats().has_value());
}

TEST(TextControlRecords, TheClipboardFormatIsRegisteredAtStartUp) {
  // Registering returns the previous entry, so swapping in nullptr is the way to read the slot.
  // The next line puts the entry back at once, since the slot is shared by the whole process.
  const TPXLibraryStepProc held = RegisterLibrarySlot(lsInitTextControl, nullptr);
  RegisterLibrarySlot(lsInitTextControl, held);
  EXPECT_EQ(held, &InitTextControlUnit);
  // Windows returns the same id each time one name is registered, so equality shows that the
  // control registered exactly this name.
  EXPECT_EQ(TextMemoClipboardFormat(), RegisterClipboardFormat("PIXORAN TEXTMEMO"));
}

TEST(TextControlRecords, MemoBlockNeedsItsNulAndAllRecords) {
  TPXCharFormatList recs{Arial(-10), Arial(-12, 1)};
  std::vector<uint8_t> block = EncodeTextMemoBlock(u"ab", recs);
  // Each character costs 282 bytes, 2 for its UTF-16 unit and 280 for its record, and the closing
  // NUL adds 2: 566 bytes for "ab".
  ASSERT_EQ(block.size(), 2u * 282 + 2);
  std::u16string text;
  TPXCharFormatList out;
  ASSERT_TRUE(DecodeTextMemoBlock(block.data(), block.size(), text, out));
  EXPECT_EQ(text, u"ab");
  EXPECT_EQ(out[1].FontHeight, -12);
  EXPECT_FALSE(DecodeTextMemoBlock(block.data(), block.size() - 1, text, out)) << "one record byte short";
  // The units of "ab" with no terminator: the decoder cannot tell where the text ends and the
  // records begin, so it must refuse.
  const std::vector<uint8_t> noNul = {'a', 0, 'b', 0};
  EXPECT_FALSE(DecodeTextMemoBlock(noNul.data(), noNul.size(), text, out));
  EXPECT_FALSE(DecodeTextMemoBlock(nullptr, 0, text, out));
}

// ---- editing on a shown form ----

class TextControlForm : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    // Reads the table into saved_ and writes the same value back, so nothing changes here. The
    // settings are global, and TearDown needs the copy because a test may reassign a shortcut.
    GlobalSettingsInstance()->FTextShortcuts = saved_ = GlobalSettingsInstance()->FTextShortcuts;
    form_ = NewForm(400, 300);
    // The form is passed as owner, so c_ is a plain pointer that is valid only until TearDown
    // resets form_.
    c_ = new TPXTextControl(form_.get());
    c_->Font()->SetName("Courier New");
    c_->Font()->SetHeight(-16);
    c_->Font()->SetColor(clBlack);
    c_->TextBrush()->SetColor(clWhite);
    c_->TextBrush()->SetStyle(bsClear);
    c_->BoxBrush()->SetColor(clWhite);
    c_->BorderPen()->SetColor(clNone);
    c_->SetParent(form_.get());
    c_->SetBounds(10, 10, 300, 200);
    c_->SetTabStop(true);
    // A second control on the form gives Tab somewhere else to go, which gives the focus check
    // after the navigation keys its meaning.
    other_ = new TEdit(form_.get());
    other_->SetParent(form_.get());
    other_->SetBounds(10, 250, 100, 20);
    Pump();
  }
  void TearDown() override {
    GlobalSettingsInstance()->FTextShortcuts = saved_;
    form_.reset();
    FormsTest::TearDown();
  }
  // Hands Text over in the control's font and focuses it, laid out.
  void Start(const std::u16string& Text) {
    c_->SetText(Text);
    // Records left from an earlier text would otherwise be kept; with both lists cleared,
    // PrepareText builds one record from the control's current font.
    c_->SetCharFormats(std::nullopt);
    c_->SetFormats(std::nullopt);
    c_->PrepareText();
    c_->SetFocus();
    // The layout is made while painting, so the message pump has to run before a test reads
    // positions or sends keys that depend on lines.
    c_->Invalidate();
    Pump();
  }
  void Type(const std::string& S) {
    for (char ch : S) {
      // Virtual key codes of letters are their capitals: 'a' is 97, less 32 gives 65, the code of
      // 'A'. Other characters, such as the space, are used as their own code.
      const uint16_t vk = ch >= 'a' && ch <= 'z' ? uint16_t(ch - 32) : uint16_t(ch);
      Press(vk, std::string(1, ch));
      Pump();
    }
  }
  void Key(uint16_t VK, TShiftState S = {}) {
    // The empty string means the press carries no character, so Key('B', {ssCtrl}) tests the
    // shortcut and cannot insert a letter.
    Press(VK, "", S);
    Pump();
  }
  std::unique_ptr<TForm> form_;
  TPXTextControl* c_ = nullptr;
  TEdit* other_ = nullptr;
  std::array<uint16_t, 12> saved_{};
};

TEST_F(TextControlForm, TypingIntoTheControlAsAUserWould) {
  Start(u"");
  Type("hi there");
  // Alt and a letter is a mnemonic, not typing.
  Press('P', "p", TShiftState{ssAlt});
  Pump();
  EXPECT_EQ(c_->Text(), u"hi there");
  // "hi there" has eight characters; a ninth would mean that the Alt press had typed its letter.
  EXPECT_EQ(c_->CaretPos(), 8);
  ASSERT_EQ(c_->Formats()->size(), 1u);
  EXPECT_EQ((*c_->Formats())[0].UseCount, 8);
  EXPECT_EQ((*c_->Formats())[0].Name(), "Courier New");
  // A character beyond the BMP goes in whole and moves and deletes whole.
  SimulateKey(true, 'X', "\xF0\x9F\x98\x80");
  SimulateKey(false, 'X');
  Pump();
  EXPECT_EQ(c_->Text(), u"hi there\U0001F600");
  Key(VK_LEFT);
  EXPECT_EQ(c_->CaretPos(), 8);
  Key(VK_DELETE);
  EXPECT_EQ(c_->Text(), u"hi there");
}

// One row of the key table: the state to set up, one key press, optional typing after it, and the
// state expected at the end.
struct KeyCase {
  const char* Name;
  std::u16string Text;
  int32_t Caret;
  // Equal ends mean that nothing is selected; the rows write that as 0, 0.
  int32_t SelStart, SelEnd;
  // 1 inserts and 0 overwrites, so a row that presses VK_INSERT from 1 types its character in
  // overwrite mode.
  uint8_t InsertMode;
  uint16_t VK;
  TShiftState Shift;
  std::string Typed;  // typed after the key
  std::u16string WantText;
  int32_t WantCaret;
  int32_t WantSelStart, WantSelEnd;
};

TEST_F(TextControlForm, KeysActAsTheTableSays) {
  // In the last row VK_SHIFT is only a key without an effect of its own, so that the typed "x"
  // does the work: it replaces units 1 to 3 of "abcd" and leaves the caret at 2.
  const KeyCase cases[] = {
      {"backspace", u"abc", 2, 0, 0, 1, VK_BACK, {}, "", u"ac", 1, 0, 0},
      {"backspace at 0", u"abc", 0, 0, 0, 1, VK_BACK, {}, "", u"abc", 0, 0, 0},
      {"backspace selection", u"abcd", 1, 1, 3, 1, VK_BACK, {}, "", u"ad", 1, 0, 0},
      {"delete", u"abc", 1, 0, 0, 1, VK_DELETE, {}, "", u"ac", 1, 0, 0},
      {"delete at end", u"abc", 3, 0, 0, 1, VK_DELETE, {}, "", u"abc", 3, 0, 0},
      {"delete selection", u"abcd", 3, 0, 2, 1, VK_DELETE, {}, "", u"cd", 0, 0, 0},
      {"enter", u"ab", 1, 0, 0, 1, VK_RETURN, {}, "", u"a\nb", 2, 0, 0},
      {"enter overwrite", u"ab", 1, 0, 0, 0, VK_RETURN, {}, "", u"a\nb", 2, 0, 0},
      {"ctrl+end", u"ab cd", 1, 0, 0, 1, VK_END, {ssCtrl}, "", u"ab cd", 5, 0, 0},
      {"ctrl+home", u"ab cd", 4, 0, 0, 1, VK_HOME, {ssCtrl}, "", u"ab cd", 0, 0, 0},
      {"end", u"ab\ncd", 0, 0, 0, 1, VK_END, {}, "", u"ab\ncd", 2, 0, 0},
      {"home", u"ab\ncd", 5, 0, 0, 1, VK_HOME, {}, "", u"ab\ncd", 3, 0, 0},
      {"shift+right", u"abc", 1, 0, 0, 1, VK_RIGHT, {ssShift}, "", u"abc", 2, 1, 2},
      {"shift+left", u"abc", 2, 0, 0, 1, VK_LEFT, {ssShift}, "", u"abc", 1, 1, 2},
      {"right clears", u"abc", 1, 0, 2, 1, VK_RIGHT, {}, "", u"abc", 2, 0, 0},
      {"ctrl+right reaches the end", u"ab cd", 3, 0, 0, 1, VK_RIGHT, {ssCtrl}, "", u"ab cd", 5, 0, 0},
      {"ctrl+left", u"ab cd", 5, 0, 0, 1, VK_LEFT, {ssCtrl}, "", u"ab cd", 3, 0, 0},
      {"ctrl+left on empty", u"", 0, 0, 0, 1, VK_LEFT, {ssCtrl}, "", u"", 0, 0, 0},
      {"overwrite replaces", u"abc", 1, 0, 0, 1, VK_INSERT, {}, "x", u"axc", 2, 0, 0},
      {"overwrite appends", u"ab", 2, 0, 0, 1, VK_INSERT, {}, "x", u"abx", 3, 0, 0},
      {"typing replaces selection", u"abcd", 3, 1, 3, 1, VK_SHIFT, {}, "x", u"axd", 2, 0, 0},
  };
  for (const KeyCase& k : cases) {
    SCOPED_TRACE(k.Name);
    Start(k.Text);
    // Start does not reset the insert mode, and the VK_INSERT rows leave it switched, so each row
    // sets its own.
    c_->SetInsertMode(k.InsertMode);
    c_->SetCaretPos(k.Caret);
    c_->SetSelection(k.SelStart, k.SelEnd);
    // Home and End work on lines, so the new state is painted before the key is pressed.
    c_->Invalidate();
    Pump();
    Key(k.VK, k.Shift);
    Type(k.Typed);
    EXPECT_EQ(c_->Text(), k.WantText);
    EXPECT_EQ(c_->CaretPos(), k.WantCaret);
    EXPECT_EQ(c_->SelStart(), k.WantSelStart);
    EXPECT_EQ(c_->SelEnd(), k.WantSelEnd);
  }
}

TEST_F(TextControlForm, FontSizeKeysAndFormatAfterMoves) {
  Start(u"");
  // Shift+F1 adds one to the height. From -1 that would give 0, which GDI takes as a request for
  // the default height, so the step passes over it to 1.
  c_->CurrentFormat().FontHeight = -1;
  Key(VK_F1, {ssShift});
  EXPECT_EQ(c_->CurrentFormat().FontHeight, 1) << "Shift+F1 on -1 gives 1";
  // Shift+F2 steps the other way. Negative heights give the character height, so -13 is one pixel
  // larger than -12.
  c_->CurrentFormat().FontHeight = -12;
  Key(VK_F2, {ssShift});
  EXPECT_EQ(c_->CurrentFormat().FontHeight, -13);

  // After a move CurrentFormat is the format of the character before the caret.
  Start(u"ab");
  c_->SetCharFormat(0, Arial(-20, 1));
  // From 2, Left puts the caret at 1, so the character before it is number 0, the one just set to
  // Arial. CurrentFormat must be read again from there.
  c_->SetCaretPos(2);
  Key(VK_LEFT);
  EXPECT_EQ(c_->CurrentFormat().FontHeight, -20);
  EXPECT_EQ(c_->CurrentFormat().Name(), "Arial");
}

TEST_F(TextControlForm, LineUpAndDownLandOnTheNearestCharacter) {
  // Monospaced: the column follows the caret's x.
  Start(u"abcdef\nabcdefgh\nab");
  // The lines start at 0, 7 and 16. Column 5 of the second line is therefore 7 + 5 = 12, and the
  // last line ends at 16 + 2 = 18.
  c_->SetCaretPos(5);  // after "abcde"
  c_->Invalidate();
  Pump();
  Key(VK_DOWN);
  EXPECT_EQ(c_->CaretPos(), 12);
  Key(VK_DOWN);
  EXPECT_EQ(c_->CaretPos(), 18) << "the end of the shorter last line is the nearest";
  // The wanted column is not remembered over a short line: the caret now stands at column 2, so Up
  // gives 7 + 2 = 9 and not 12.
  Key(VK_UP);
  EXPECT_EQ(c_->CaretPos(), 9);
  Key(VK_UP);
  EXPECT_EQ(c_->CaretPos(), 2);
  Key(VK_UP);
  EXPECT_EQ(c_->CaretPos(), 2) << "no line above";
  // The selection starts where the caret stood, at 2, and ends where it lands, at 9.
  Key(VK_DOWN, {ssShift});
  EXPECT_EQ(c_->SelStart(), 2);
  EXPECT_EQ(c_->SelEnd(), 9);
}

TEST_F(TextControlForm, ShortcutsFollowTheSettingsTable) {
  Start(u"abcd");
  // Copies the character's own format and changes the bold bit alone, so the first character
  // differs from its neighbours in nothing else.
  c_->SetCharFormat(0, [&] {
    TPXCharFormat f{};
    c_->GetCharFormat(0, f);
    f.FontStyle = 1;
    return f;
  }());
  c_->SetSelection(0, 3);
  Key('B', {ssCtrl});
  for (int i = 0; i < 3; ++i) {
    TPXCharFormat f{};
    c_->GetCharFormat(i, f);
    EXPECT_EQ(f.FontStyle & 1, 0) << "first character bold: the whole selection unbolds";
  }
  // The first character is no longer bold, so the same key now sets the bit on all three
  // characters.
  Key('B', {ssCtrl});
  for (int i = 0; i < 3; ++i) {
    TPXCharFormat f{};
    c_->GetCharFormat(i, f);
    EXPECT_EQ(f.FontStyle & 1, 1);
  }
  c_->SetSelection(0, 0);
  // The old style is kept because the key flips a bit: the expected result depends on what
  // CurrentFormat held before.
  const uint8_t before = c_->CurrentFormat().FontStyle;
  Key('I', {ssCtrl});
  EXPECT_EQ(c_->CurrentFormat().FontStyle, before ^ 2) << "without a selection the bit flips in CurrentFormat";

  // Ctrl+R aligns the caret's paragraph; moving the entry moves the key.
  Start(u"ab\ncd\nef");
  // Position 4 lies in the second paragraph, which covers characters 3 to 5 with its line break.
  // Characters 0 and 6 belong to its neighbours and must keep alignment 0.
  c_->SetCaretPos(4);
  Key('R', {ssCtrl});
  auto align = [&](int i) {
    TPXCharFormat f{};
    c_->GetCharFormat(i, f);
    return f.Alignment;
  };
  EXPECT_EQ(align(0), 0);
  EXPECT_EQ(align(3), 1);
  EXPECT_EQ(align(4), 1);
  EXPECT_EQ(align(6), 0);
  // Entry 3 is the justify shortcut. After the change Ctrl+J must leave alignment 1 in place, and
  // Ctrl+Q must set 3.
  GlobalSettingsInstance()->FTextShortcuts[3] = ShortCut('Q', TShiftState{ssCtrl});
  Key('J', {ssCtrl});
  EXPECT_EQ(align(3), 1) << "Ctrl+J no longer justifies";
  Key('Q', {ssCtrl});
  EXPECT_EQ(align(3), 3);
}

TEST_F(TextControlForm, FontAndColourDialogsAreScriptedAndOffInUniformMode) {
  TDialogScript::Start();
  Start(u"ab");
  c_->SetSelection(0, 1);
  // The answer has to be queued before the key press, because the dialog opens and closes within
  // that press.
  TDialogScript::Push(TDialogAnswer::ChooseFont("Arial", 20, TFontStyles{fsItalic}));
  Key('F', {ssCtrl});
  TPXCharFormat f{};
  c_->GetCharFormat(0, f);
  EXPECT_EQ(f.Name(), "Arial");
  EXPECT_EQ(f.FontStyle, 2);
  EXPECT_EQ(c_->CurrentFormat().Name(), "Arial");
  TDialogScript::Push(TDialogAnswer::ChooseColor(clRed));
  Key('G', {ssCtrl});
  c_->GetCharFormat(0, f);
  EXPECT_EQ(f.BackColor, clRed);
  c_->SetUniformFormat(true);
  // No answer is queued for the next two keys, so an unchanged count is the proof that uniform
  // mode opens neither dialog.
  const size_t shown = TDialogScript::Shown().size();
  Key('F', {ssCtrl});
  Key('G', {ssCtrl});
  EXPECT_EQ(TDialogScript::Shown().size(), shown);
  EXPECT_EQ(TDialogScript::Pending(), 0u);
  TDialogScript::Stop();
}

TEST_F(TextControlForm, CopyPutsPlainAndFormattedBlocksAndPasteRestoresThem) {
  Start(u"a\nb");
  // Only the last character gets this format, so the copied records must keep their order for the
  // checks below to find it third.
  c_->SetCharFormat(2, Arial(-22, 4));
  c_->SetSelection(0, 3);
  bool keyDown = false;
  c_->SetOnKeyDown([&](TObject*, uint16_t&, TShiftState) { keyDown = true; });
  c_->Perform(WM_COPY, 0, 0);
  EXPECT_TRUE(keyDown) << "WM_COPY acts as the shortcut, OnKeyDown included";
  const std::vector<uint8_t> plain = ClipboardBytes(CF_UNICODETEXT);
  // What another program reads: the units with CR before LF, NUL-ended.
  const std::vector<uint8_t> wantPlain = {'a', 0, '\r', 0, '\n', 0, 'b', 0, 0, 0};
  EXPECT_EQ(plain, wantPlain);
  const std::vector<uint8_t> memo = ClipboardBytes(TextMemoClipboardFormat());
  // Three characters at 282 bytes each and the closing NUL: 3 x 282 + 2 = 848. The memo text keeps
  // its bare LF; a CR would have added another character.
  ASSERT_EQ(memo.size(), 848u);
  TPXCharFormat third;
  // The records follow the text: four units take 8 bytes, and two records of 280 bytes come before
  // the third.
  std::memcpy(&third, memo.data() + 8 + 2 * 280, 280);
  EXPECT_EQ(third.FontHeight, -22);

  // The selection is cleared first so that the paste adds at position 3 instead of replacing the
  // copied text.
  c_->SetSelection(0, 0);
  c_->SetCaretPos(3);
  Key('V', {ssCtrl});
  EXPECT_EQ(c_->Text(), u"a\nba\nb");
  TPXCharFormat f{};
  // The pasted "a\nb" occupies positions 3 to 5, so its formatted character is now number 5.
  c_->GetCharFormat(5, f);
  EXPECT_EQ(f.FontHeight, -22);
  EXPECT_EQ(c_->CurrentFormat().FontHeight, -22) << "CurrentFormat keeps the last pasted format";

  // WM_CUT puts the selection on the clipboard and removes it; a paste brings it back.
  Start(u"cut here");
  c_->SetSelection(0, 4);
  c_->Perform(WM_CUT, 0, 0);
  EXPECT_EQ(c_->Text(), u"here");
  EXPECT_EQ(ClipboardBytes(CF_UNICODETEXT), (std::vector<uint8_t>{'c', 0, 'u', 0, 't', 0, ' ', 0, 0, 0}));
  // Pasting at 0 with nothing selected must rebuild the original text from the clipboard block.
  c_->SetSelection(0, 0);
  c_->SetCaretPos(0);
  c_->Perform(WM_PASTE, 0, 0);
  EXPECT_EQ(c_->Text(), u"cut here");

  // Plain text pastes without carriage returns in CurrentFormat.
  Start(u"");
  PutClipboard(CF_UNICODETEXT, {'x', 0, '\r', 0, '\n', 0, 'y', 0, 0, 0});
  c_->Perform(WM_PASTE, 0, 0);
  EXPECT_EQ(c_->Text(), u"x\ny");
  // A memo block one byte short pastes as plain text.
  Start(u"");
  std::vector<uint8_t> shortBlock = EncodeTextMemoBlock(u"zz", {Arial(), Arial()});
  // Two characters make 566 bytes; at 565 the last record is incomplete and the block must be
  // refused as a whole.
  shortBlock.pop_back();
  PutClipboard(CF_UNICODETEXT, {'p', 0, 0, 0});
  // Passing false keeps the plain "p" beside the damaged block, so the paste has something to fall
  // back on.
  PutClipboard(TextMemoClipboardFormat(), shortBlock, false);
  Key('V', {ssCtrl});
  EXPECT_EQ(c_->Text(), u"p");
  // An unopened clipboard changes nothing.
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The test itself holds the clipboard open, so the control cannot open it and the paste must
  // leave the text alone.
  Key('V', {ssCtrl});
  EXPECT_EQ(c_->Text(), u"p");
  // Releases the clipboard for the tests that follow.
  CloseClipboard();
}

TEST_F(TextControlForm, MousePlacesSelectsAndKeepsNavigationKeys) {
  Start(u"hello world");
  int moved = 0;
  c_->SetOnCursorMoved([&](TObject*) { ++moved; });
  // Positions are read before the presses (a press clears the layout until the next paint).
  const int32_t y = c_->CharY(0) + 2;
  int32_t cx[12];
  // One pixel inside the left edge of character k, so that the nearest caret position is k and not
  // k + 1.
  for (int k = 0; k < 12; ++k) cx[k] = c_->CharX(k) + 1;
  Click(c_, cx[3], y);
  Pump();
  // Lets the double-click time run out; otherwise the next press could be taken as the second half
  // of a double click.
  AdvanceTime(1000);
  EXPECT_EQ(c_->CaretPos(), 3);
  // A click with Shift extends from the caret at 3 to the clicked character, 8.
  MouseDown(c_, cx[8], y, mbLeft, {ssShift});
  MouseUp(c_, cx[8], y, mbLeft, {ssShift});
  Pump();
  EXPECT_EQ(c_->SelStart(), 3);
  EXPECT_EQ(c_->SelEnd(), 8);
  AdvanceTime(1000);
  MouseDown(c_, cx[1], y);
  MouseMove(c_, cx[4], y, {ssLeft});
  MouseUp(c_, cx[4], y);
  Pump();
  EXPECT_EQ(c_->SelStart(), 1);
  EXPECT_EQ(c_->SelEnd(), 4) << "a drag selects";
  EXPECT_GE(moved, 3);
  AdvanceTime(1000);
  // Character 7 lies inside "world", which covers 6 to 11. The first word and the space must stay
  // outside the selection.
  DoubleClick(c_, cx[7], y);
  Pump();
  EXPECT_EQ(c_->SelStart(), 6);
  EXPECT_EQ(c_->SelEnd(), 11) << "a double click selects the word";

  // A form normally uses Tab and the arrow keys to move the focus between its controls. The text
  // control has to claim them, or one of these presses would take the focus away.
  for (uint16_t vk : {VK_TAB, VK_PRIOR, VK_NEXT, VK_HOME, VK_END, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN}) {
    Key(vk);
    EXPECT_TRUE(c_->Focused()) << "key " << vk << " stays with the control";
  }
}

// ---- layout and drawing ----

class TextLayout : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    // The control here has no parent and no window. It paints into this bitmap, whose pixels the
    // tests read back.
    bmp_ = std::make_unique<TBitmap>();
    bmp_->SetPixelFormat(pf24bit);
    bmp_->SetSize(400, 300);
    c_ = std::make_unique<TPXTextControl>(nullptr);
    c_->Font()->SetName("Courier New");
    c_->Font()->SetHeight(-20);
    c_->Font()->SetColor(clBlack);
    c_->TextBrush()->SetColor(clWhite);
    c_->TextBrush()->SetStyle(bsClear);
    c_->BoxBrush()->SetColor(clWhite);
    c_->BorderPen()->SetColor(clNone);
    // The width of one character in that font, measured as the control measures it.
    TBitmap m;
    m.SetPixelFormat(pf24bit);
    m.SetSize(4, 4);
    m.Canvas()->Font()->Assign(c_->Font());
    TPXCanvas pc(m.Canvas(), false, false);
    w_ = pc.GdiTextWidth("a");
    TEXTMETRIC tm;
    // The font must be selected into the device context before GetTextMetrics, or the height would
    // be that of another font.
    m.Canvas()->RequiredState({csHandleValid, csFontValid});
    GetTextMetrics(m.Canvas()->Handle(), &tm);
    h_ = tm.tmHeight;
    // The tests place boxes and sample points a few pixels around multiples of w_, which only
    // makes sense for a real glyph width.
    ASSERT_GT(w_, 2);
  }
  void Lay(const std::u16string& Text, int32_t Width, int32_t Height = 200, uint8_t Align = 0) {
    // The alignment comes first because PrepareText copies it into the record it creates; set
    // later, it would not reach that record.
    c_->SetAlignment(Align);
    c_->SetText(Text);
    c_->SetCharFormats(std::nullopt);
    c_->SetFormats(std::nullopt);
    c_->PrepareText();
    Paint(Width, Height);
  }
  void Paint(int32_t Width, int32_t Height) {
    bmp_->Canvas()->Brush()->SetColor(clWhite);
    // Wipes the whole bitmap, so ink found afterwards comes from this paint and not from an
    // earlier layout.
    bmp_->Canvas()->FillRect(TRect(0, 0, 400, 300));
    TPXCanvas pc(bmp_->Canvas(), false, false);
    c_->PaintTo(&pc, 0, 0, Width, Height);
  }
  TColor At(int32_t X, int32_t Y) { return bmp_->Canvas()->Pixels(X, Y); }
  // The right and bottom limits are exclusive, so adjoining cells can be tested without sharing a
  // pixel. Anything that is not exactly white counts as ink.
  bool InkIn(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
    for (int32_t y = Y0; y < Y1; ++y)
      for (int32_t x = X0; x < X1; ++x)
        if (At(x, y) != clWhite) return true;
    return false;
  }
  std::unique_ptr<TBitmap> bmp_;
  std::unique_ptr<TPXTextControl> c_;
  int32_t w_ = 0, h_ = 0;
};

TEST_F(TextLayout, EmptyTextAndTooSmallBoxes) {
  c_->SetMargins(10, 10, 0, 0);
  Lay(u"", 200, 100);
  EXPECT_EQ(c_->CaretX(), 21) << "Trunc(200 x 10 / 100) + 1";
  // The same rule downwards: 10 percent of 100 is 10, plus 1.
  EXPECT_EQ(c_->CaretY(), 11);
  EXPECT_EQ(c_->CaretHeight(), h_);
  // Width or height 1 draws nothing and keeps the caret fields.
  c_->SetMargins(0, 0, 0, 0);
  // With the margins gone a real layout would put the caret at 1, so finding 21 and 11 again shows
  // that these paints stopped before touching the caret fields.
  Lay(u"abc", 1, 100);
  EXPECT_EQ(c_->CaretX(), 21);
  Lay(u"abc", 100, 1);
  EXPECT_EQ(c_->CaretY(), 11);
  EXPECT_FALSE(InkIn(0, 0, 400, 300));
}

TEST_F(TextLayout, WrapsAfterTheLastSpaceAndInsideLongWords) {
  // W' = 7w + 3: "aaa bbb" fits, the space after it does not.
  Lay(u"aaa bbb ccc", 7 * w_ + 5);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(c_->CharY(k), 1) << k;
  EXPECT_EQ(c_->CharX(4), 1 + 4 * w_);
  EXPECT_EQ(c_->CharX(8), 1) << "ccc starts the second line";
  EXPECT_EQ(c_->CharY(8), 1 + h_);
  EXPECT_TRUE(InkIn(1, 1, 1 + 3 * w_, 1 + h_));
  EXPECT_TRUE(InkIn(1, 1 + h_, 1 + 3 * w_, 1 + 2 * h_));
  // A word longer than the line breaks inside it.
  Lay(u"aaaaaaaaaa", 4 * w_ + 5);
  EXPECT_EQ(c_->CharY(3), 1);
  EXPECT_EQ(c_->CharX(4), 1);
  EXPECT_EQ(c_->CharY(4), 1 + h_);
  EXPECT_EQ(c_->CharY(8), 1 + 2 * h_);
  // A line that cannot hold its first character ends the layout: nothing drawn.
  Lay(u"abc", w_ + 2);
  EXPECT_FALSE(InkIn(0, 0, 400, 300));
  // LineSpacing and FixedLineHeight set the line pitch.
  c_->SetLineSpacing(3);
  Lay(u"a\nb", 100);
  EXPECT_EQ(c_->CharY(2), 1 + h_ + 3);
  // The extra spacing is taken out again so that the fixed height is measured alone: the second
  // line starts at 1 + 30, whatever the font's height.
  c_->SetLineSpacing(0);
  c_->SetFixedLineHeight(30);
  Lay(u"a\nb", 100);
  EXPECT_EQ(c_->CharY(2), 31);
  c_->SetFixedLineHeight(0);
}

TEST_F(TextLayout, RightCentreAndJustifiedLines) {
  const int32_t W2 = 7 * w_ + 3, width = W2 + 2;
  Lay(u"aaa bbb ccc", width, 200, 1);
  // Right: W' - CharX[j] - width[j] - 1, with j the last non-space of the line.
  EXPECT_EQ(c_->CharX(0), 1 + (W2 - (1 + 6 * w_) - w_ - 1));
  // With w_ = 12, W2 is 87 and the last 'c' stands at 25, so the line moves by 87 - 25 - 12 - 1 =
  // 49 and starts at 50.
  EXPECT_EQ(c_->CharX(8), 1 + (W2 - (1 + 2 * w_) - w_ - 1));
  Lay(u"aaa bbb ccc", width, 200, 2);
  // Centring halves the free space and leaves out the extra 1: with the same numbers (87 - 25 -
  // 12) / 2 = 25, so the line starts at 26.
  EXPECT_EQ(c_->CharX(8), 1 + (W2 - (1 + 2 * w_) - w_) / 2);
  // Justified: the wrapped line stretches, the paragraph's last line does not; the character
  // background runs through the gaps.
  c_->TextBrush()->SetColor(clYellow);
  c_->TextBrush()->SetStyle(bsSolid);
  Lay(u"aaa bbb ccc", width, 200, 3);
  // The stretch factor is the usable width over the line's natural width, which is the last
  // visible character's position plus its width plus 1. The trailing space takes no part.
  const double F = double(W2) / (1 + 6 * w_ + w_ + 1);
  // Each position is scaled from the unstretched one and then truncated, so rounding errors do not
  // add up along the line.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(c_->CharX(k), 1 + Trunc32(k * w_ * F)) << k;
  // Character 9 is the second letter of the last line, exactly one plain width in, so no
  // stretching took place.
  EXPECT_EQ(c_->CharX(9), 1 + w_);
  const int32_t gapX = 1 + Trunc32(6 * w_ * F) - 1;  // just before the last 'b'
  EXPECT_EQ(At(gapX, 1 + h_ / 2), clYellow);
  EXPECT_EQ(At(1 + 3 * w_ + 2, 1 + h_ + 3), clWhite) << "past the last line's end";
  // A wrapped line followed by one last character is not stretched.
  Lay(u"aaa bbb c", width, 200, 3);
  EXPECT_EQ(c_->CharX(6), 1 + 6 * w_);
}

TEST_F(TextLayout, SelectionIsComplementedOnASolidBrush) {
  c_->SetText(u"ab");
  c_->SetCharFormats(std::nullopt);
  c_->SetFormats(std::nullopt);
  c_->PrepareText();
  // Selects only the 'b', which leaves the 'a' beside it as the unselected cell to compare with.
  c_->SetSelection(1, 2);
  Paint(200, 100);
  // The middle rows of the cells: the selected one mostly black (its glyph white), the other
  // mostly white.
  auto count = [&](int k, TColor Color) {
    int n = 0;
    for (int y = c_->CharY(k) + h_ / 4; y < c_->CharY(k) + 3 * h_ / 4; ++y)
      for (int x = c_->CharX(k); x < c_->CharX(k) + w_; ++x) n += At(x, y) == Color;
    return n;
  };
  // The number of pixels that count() visits in one cell, so the limits below are shares of the
  // cell and hold for any font size.
  const int area = w_ * (3 * h_ / 4 - h_ / 4);
  EXPECT_GT(count(1, clBlack), area / 3) << "white background complemented";
  EXPECT_GT(count(0, clWhite), area / 2);
  // MonoColor ignores the records' colours.
  c_->SetSelection(0, 0);
  c_->SetCharFormat(0, [] {
    // Name and height equal the control's own font; the colour is what the record changes, and so
    // what the searches look for.
    TPXCharFormat f = Arial(-20);
    f.SetName("Courier New");
    f.FontColor = clRed;
    return f;
  }());
  Paint(200, 100);
  auto hasRed = [&] {
    for (int y = 0; y < h_; ++y)
      for (int x = 1; x < 1 + w_; ++x)
        if (At(x, y) == clRed) return true;
    return false;
  };
  EXPECT_TRUE(hasRed());
  c_->SetMonoColor(true);
  c_->Update();
  Paint(200, 100);
  EXPECT_FALSE(hasRed());
  // The uniform mode draws every character with Font, ignoring the records.
  c_->SetMonoColor(false);
  // The control's own font is black, so red would remain only if the record were still used.
  c_->SetUniformFormat(true);
  Paint(200, 100);
  EXPECT_FALSE(hasRed());
  c_->SetUniformFormat(false);
}

TEST_F(TextLayout, ZoomBreaksAsAtOneAndDrawsTwiceAsTall) {
  const int32_t width = 7 * w_ + 5;
  Lay(u"aaa bbb ccc", width);
  std::vector<int32_t> x1, y1;
  for (int k = 0; k < 11; ++k) {
    x1.push_back(c_->CharX(k));
    y1.push_back(c_->CharY(k));
  }
  // Index 11 is the entry behind the last character; it marks the end of the text.
  const int32_t endX = c_->CharX(11);
  c_->SetCaretPos(2);
  Paint(width, 200);
  const int32_t caretX1 = c_->CaretX(), caretH1 = c_->CaretHeight();
  // Counts the rows from the first to the last one with ink, across the full bitmap.
  auto inkRows = [&] {
    int32_t top = -1, bottom = -1;
    for (int y = 0; y < 300; ++y)
      if (InkIn(0, y, 400, y + 1)) {
        if (top < 0) top = y;
        bottom = y;
      }
    return bottom - top + 1;
  };
  const int32_t ink1 = inkRows();
  c_->SetZoom(2.0);
  c_->Update();
  Paint(width, 200);
  for (int k = 0; k < 11; ++k) {
    // The expected values are the positions at zoom 1, multiplied and truncated. The line breaks
    // must therefore be the same, although the zoomed text is far wider than the box.
    EXPECT_EQ(c_->CharX(k), Trunc32(x1[k] * 2.0)) << k;
    EXPECT_EQ(c_->CharY(k), Trunc32(y1[k] * 2.0)) << k;
  }
  EXPECT_EQ(c_->CharX(11), endX) << "the end entry keeps its unscaled value";
  EXPECT_EQ(c_->CaretX(), caretX1 * 2);
  EXPECT_EQ(c_->CaretHeight(), caretH1 * 2);
  // The ink of a font drawn at twice the size need not double to the exact row, hence the
  // tolerance of six rows.
  EXPECT_NEAR(inkRows(), 2 * ink1, 6);
  // A font whose space is 0 pixels wide still finishes: every letter is placed, in order, the
  // spaces 0 wide, on one line of a wide box and over several lines of a narrow one.
  c_->SetZoom(1.0);
  c_->Font()->SetName("Arial");
  c_->Font()->SetHeight(-1);
  {
    TBitmap m;
    m.SetPixelFormat(pf24bit);
    m.SetSize(4, 4);
    m.Canvas()->Font()->Assign(c_->Font());
    TPXCanvas pc(m.Canvas(), false, false);
    // The rest of the test depends on this width; with a wider space it would not reach the case
    // of characters that take no room.
    ASSERT_EQ(pc.GdiTextWidth(" "), 0);
  }
  for (int32_t width : {300, 8}) {
    SCOPED_TRACE(width);
    // Letters stand at the even indexes 0 to 14 and spaces at the odd ones, which is what the k %
    // 2 checks rely on.
    Lay(u"a b c d e f g h", width);
    int prev = 0;
    for (int k = 0; k < 15; ++k) {
      // A space at a line break is not placed (-1, -1); the letters all are.
      if (k % 2 == 1 && c_->CharX(k) == -1 && c_->CharY(k) == -1) continue;
      ASSERT_GE(c_->CharX(k), 0) << k;
      if (k % 2 == 1) {
        EXPECT_EQ(c_->CharWidth(k), 0) << k;
      }
      if (k > 0) {
        // Reading order: a character lies on a lower line than the previous placed one, or on the
        // same line and no further left. Equal x is allowed because widths may be 0.
        EXPECT_TRUE(c_->CharY(k) > c_->CharY(prev) ||
                    (c_->CharY(k) == c_->CharY(prev) && c_->CharX(k) >= c_->CharX(prev)))
            << k;
      }
      if (width == 300) {
        EXPECT_EQ(c_->CharY(k), c_->CharY(0)) << k;
      }
      // Unplaced spaces were skipped above, so prev stays at the last character with a real
      // position.
      prev = k;
    }
    if (width == 8) {
      // Without this a layout that never wrapped in the narrow box would pass the order check.
      EXPECT_GT(c_->CharY(14), c_->CharY(0));
    }
  }
  c_->Font()->SetName("Courier New");
  c_->Font()->SetHeight(-20);
}

TEST_F(TextLayout, CollectVisibleTextStopsBelowTheArea) {
  c_->SetCollectVisibleText(true);
  // The height has room for two lines and a few pixels. The third line begins inside the area, and
  // the fourth is not reached.
  Lay(u"ab\ncd\nef\ngh", 200, 2 * h_ + 4);
  // Line 3's baseline lies below the area: drawn, not collected, and the loop stops.
  EXPECT_EQ(c_->VisibleText(), u"ab\ncd\n");
  c_->SetCollectVisibleText(false);
}

TEST_F(TextControlForm, AutoHeightGrowsAVisibleControlAndPaintShowsTheCaret) {
  c_->SetAutoHeight(true);
  // A low starting height that the three typed lines outgrow.
  c_->SetHeight(40);
  Start(u"");
  Type("a");
  Key(VK_RETURN);
  Type("b");
  Key(VK_RETURN);
  Type("c");
  Pump();
  EXPECT_GT(c_->Height(), 40);
  // Paint double-buffers into the off-screen bitmap and shows it; black ink where the text is.
  bool ink = false;
  for (int y = c_->CharY(0); y < c_->CharY(0) + 16; ++y)
    for (int x = c_->CharX(0); x < c_->CharX(1); ++x) ink = ink || Pixel(c_, x, y) != RGB(255, 255, 255);
  EXPECT_TRUE(ink);
  // The off-screen bitmap has to match the client width, or copying it to the window would leave a
  // strip unpainted.
  EXPECT_EQ(c_->OffscreenBitmap()->Width(), c_->ClientWidth());
}

TEST_F(TextControlForm, BackgroundBitmapShowsThroughAClearBox) {
  TBitmap back;
  back.SetPixelFormat(pf24bit);
  back.SetSize(400, 300);
  back.Canvas()->Brush()->SetColor(clLime);
  back.Canvas()->FillRect(TRect(0, 0, 400, 300));
  c_->SetBackgroundBitmap(&back);
  // The fixture's white box brush would cover the bitmap; cleared, it lets the lime through.
  c_->BoxBrush()->SetStyle(bsClear);
  // With no text, the sampled pixel cannot fall on a glyph.
  Start(u"");
  c_->Invalidate();
  Pump();
  EXPECT_EQ(Pixel(c_, 150, 150), RGB(0, 255, 0));
}

TEST_F(TextControlForm, PaintPutsTheCaretAndLosingTheFocusRemovesIt) {
  Start(u"ab\ncd");
  // Position 4 is before the 'd', on the second line, so both coordinates differ from the caret's
  // place at the start of the text.
  c_->SetCaretPos(4);
  c_->Invalidate();
  Pump();
  TPoint p;
  // Asks the system where its caret really is and compares that with the position the control
  // calculated.
  ASSERT_TRUE(GetCaretPos(&p));
  EXPECT_EQ(p.X, c_->CaretX());
  EXPECT_EQ(p.Y, c_->CaretY());
  EXPECT_EQ(c_->CaretX(), c_->CharX(4));
  EXPECT_GT(c_->CaretY(), c_->CharY(0));
  // An edit field would create its own caret and GetCaretPos would succeed again; a button leaves
  // none.
  auto* button = new TButton(form_.get());  // takes the focus without a caret of its own
  button->SetParent(form_.get());
  button->SetBounds(200, 250, 60, 24);
  Pump();
  button->SetFocus();
  Pump();
  EXPECT_FALSE(GetCaretPos(&p)) << "no caret once the focus left";
}

// A random walk of a user's edits: typing, line breaks, deletions, moves with and without shift
// and ctrl, clicks, insert mode, and the formatting calls (styles, sizes, fonts, background,
// paragraph alignment) on the caret or a selection, and the control's width. After every step
// the laid-out positions, the caret and the painted picture must equal a fresh control's handed
// the same text, formats, caret and selection: no measurement the step left stale survives.
TEST_F(TextControlForm, ARandomWalkOfEditsLaysOutAndPaintsAsAFreshControl) {
  std::unique_ptr<TForm> freshForm = NewForm(400, 300);
  auto* fresh = new TPXTextControl(freshForm.get());
  fresh->SetParent(freshForm.get());
  const char* fonts[] = {"Courier New", "Arial", "Times New Roman"};
  const TColor backs[] = {clYellow, clAqua, clWhite, clSilver};
  // Hands the walked control's whole state to the fresh one, repaints both and compares them.
  // Everything that affects the picture has to be copied here, or a difference would say nothing
  // about stale measurements.
  const auto compare = [&](int32_t Step) {
    fresh->Font()->Assign(c_->Font());
    fresh->TextBrush()->Assign(c_->TextBrush());
    fresh->BoxBrush()->Assign(c_->BoxBrush());
    fresh->BorderPen()->Assign(c_->BorderPen());
    fresh->SetAlignment(c_->Alignment());
    fresh->SetBounds(10, 10, c_->Width(), c_->Height());
    fresh->SetText(c_->Text());
    // The records are passed on as they are, so the fresh control does not build new ones from its
    // font.
    fresh->SetCharFormats(c_->CharFormats());
    fresh->SetFormats(c_->Formats());
    fresh->PrepareText();
    fresh->CurrentFormat() = c_->CurrentFormat();  // what typing would use (an empty text shows it)
    fresh->SetInsertMode(c_->InsertMode());
    fresh->SetCaretPos(c_->CaretPos());
    fresh->SetSelection(c_->SelStart(), c_->SelEnd());
    // Both controls are marked for repainting and laid out by the same pump, so neither is read
    // while its layout is missing.
    fresh->Invalidate();
    c_->Invalidate();
    Pump();
    ASSERT_EQ(fresh->TextLength(), c_->TextLength());
    // The loop includes TextLength() itself, the entry that marks the end of the text.
    for (int32_t i = 0; i <= c_->TextLength(); ++i) {
      ASSERT_EQ(c_->CharX(i), fresh->CharX(i)) << "step " << Step << ", character " << i;
      ASSERT_EQ(c_->CharY(i), fresh->CharY(i)) << "step " << Step << ", character " << i;
      ASSERT_EQ(c_->CharWidth(i), fresh->CharWidth(i)) << "step " << Step << ", character " << i;
    }
    ASSERT_EQ(c_->CaretX(), fresh->CaretX()) << Step;
    ASSERT_EQ(c_->CaretY(), fresh->CaretY()) << Step;
    ASSERT_EQ(c_->CaretHeight(), fresh->CaretHeight()) << Step;
    TBitmap* a = c_->OffscreenBitmap();
    TBitmap* b = fresh->OffscreenBitmap();
    ASSERT_EQ(a->Width(), b->Width());
    ASSERT_EQ(a->Height(), b->Height());
    // Rows are compared one at a time and only over Width x 3 bytes, because bitmap rows are
    // padded to a multiple of four bytes and the padding carries no picture.
    for (int32_t y = 0; y < a->Height(); ++y)
      ASSERT_EQ(std::memcmp(a->ScanLine(y), b->ScanLine(y), size_t(a->Width()) * 3), 0)
          << "step " << Step << ", row " << y;
  };
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    // This generator gives the same sequence for a seed everywhere, so a failing step can be
    // repeated.
    std::mt19937 random(seed);
    const auto pick = [&](uint32_t N) { return random() % N; };
    // The previous walk may have left another width, so each seed starts from the same bounds.
    c_->SetBounds(10, 10, 300, 200);
    Start(u"");
    for (int32_t step = 0; step < 150; ++step) {
      const int32_t n = c_->TextLength();
      std::string what;
      // Values 0 to 16 have their own cases and 17 falls to the default, a click. Typing holds
      // five of the 18 values, so the text tends to grow.
      switch (pick(18)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
          // Eleven characters, four of them spaces, so that words stay short and lines get places
          // to wrap.
          what = std::string("type '") + "abcxyzW    "[pick(11)] + "'";
          // The text before the picked character, type and a quote, is six characters long, so
          // index 6 is the character itself.
          Type(what.substr(6, 1));
          break;
        case 5:
          what = "enter";
          Key(VK_RETURN);
          break;
        case 6:
          what = "backspace";
          Key(VK_BACK);
          break;
        case 7:
          what = "delete";
          Key(VK_DELETE);
          break;
        case 8: {
          const uint16_t keys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END};
          TShiftState s;
          // Shift is added in about half of the key steps and Ctrl in a third, independently, so
          // both together occur too.
          if (pick(2)) s.Include(ssShift);
          if (pick(3) == 0) s.Include(ssCtrl);
          const uint16_t key = keys[pick(6)];
          what = "key " + std::to_string(key) + (s.Contains(ssShift) ? " shift" : "") + (s.Contains(ssCtrl) ? " ctrl" : "");
          Key(key, s);
          break;
        }
        case 9: {
          const int32_t bit = int32_t(pick(4));
          what = "style " + std::to_string(bit);
          c_->ToggleStyle(bit);
          break;
        }
        case 10:
          if (pick(2)) {
            what = "grow";
            c_->GrowFont();
          } else {
            what = "shrink";
            c_->ShrinkFont();
          }
          break;
        case 11:
          what = "background";
          c_->ApplyBackColor(backs[pick(4)]);
          break;
        case 12: {
          const uint8_t alignment = uint8_t(pick(4));
          what = "alignment " + std::to_string(alignment);
          c_->SetParagraphAlignment(alignment);
          break;
        }
        case 13: {
          // Using n + 1 allows the position behind the last character and keeps the range above
          // zero for empty text. The start may be greater than the end.
          const int32_t from = int32_t(pick(uint32_t(n + 1))), to = int32_t(pick(uint32_t(n + 1)));
          what = "select " + std::to_string(from) + ".." + std::to_string(to);
          c_->SetCaretPos(to);
          c_->SetSelection(from, to);
          break;
        }
        case 14: {
          TFont font;
          font.SetName(fonts[pick(3)]);
          // Heights from -10 to -25, so that lines often mix fonts of different heights.
          font.SetHeight(-int32_t(10 + pick(16)));
          font.SetStyle(TFontStyles::FromBits(uint8_t(pick(16))));
          font.SetColor(pick(2) ? clBlack : clRed);
          what = std::string("font ") + font.Name() + " " + std::to_string(font.Height());
          c_->ApplyFont(&font);
          break;
        }
        case 15:
          what = "insert";
          Key(VK_INSERT);
          break;
        case 16: {
          // Widths from 120 to 299 make the text wrap at new places while the text itself stays
          // the same.
          const int32_t width = int32_t(120 + pick(180));
          what = "width " + std::to_string(width);
          c_->SetBounds(10, 10, width, 200);
          break;
        }
        default: {
          // A point anywhere in the control, including the empty area beside and below the text.
          const int32_t x = int32_t(pick(uint32_t(c_->Width()))), y = int32_t(pick(uint32_t(c_->Height())));
          what = "click " + std::to_string(x) + "," + std::to_string(y);
          Click(c_, x, y);
          break;
        }
      }
      SCOPED_TRACE(what);
      c_->Invalidate();
      Pump();
      compare(step);
      // A failed ASSERT inside compare leaves only the lambda. Stopping here keeps the first
      // differing step as the one reported.
      if (HasFatalFailure()) return;
    }
  }
}
