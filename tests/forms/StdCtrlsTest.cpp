/*
 * Drives labels, buttons, check boxes and edits with simulated keys and mouse on a shown form,
 * then checks their properties, events and painted pixels. The fixture registers the control
 * classes and makes a new form for a test; controls made through Make belong to that form and go
 * away with it. Keys go to whichever control has the focus, so tests set the focus before they
 * type. Pixels are read after the pending painting has been handled. The last tests load a form
 * from text, where events are bound by the method names registered for the form's class.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Mask.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"
#include "platform/gdi/Clipbrd.h"
#include "platform/gdi/WinGdi_text.h"
#include "tests/common/TestSupport.h"
#include "tests/forms/TestHost.h"

namespace {

class StdCtrlsTest : public FormsTest {
 protected:
  void SetUp() override {
    // The base goes first: it installs the test clock and the exception collector, which have to
    // be in place when the form is made and shown.
    FormsTest::SetUp();
    StdCtrlsRegisterClasses();
    ExtCtrlsRegisterClasses();
    MaskRegisterClasses();
    MenusRegisterClasses();
    form_ = NewForm(400, 300);
  }
  void TearDown() override {
    // The form is destroyed while the clock and the exception collector still stand; the base
    // tear-down then handles what is left in the queue and removes them.
    form_.reset();
    FormsTest::TearDown();
  }
  // A W of 0 keeps the size the control was constructed with and ignores H. A caller that gives W
  // has to give H too, or the control is asked to be 0 high.
  template <class T>
  T* Make(int32_t X, int32_t Y, int32_t W = 0, int32_t H = 0) {
    auto* c = new T(form_.get());  // owned by the form
    if (W) c->SetBounds(X, Y, W, H);
    else c->SetBounds(X, Y, c->Width(), c->Height());
    // The constructor argument only sets the owner, which frees the control; the parent, in whose
    // window it appears, is set separately.
    c->SetParent(form_.get());
    return c;
  }
  // A key pressed while the modifier keys are held.
  static void Chord(const std::vector<uint16_t>& Mods, uint16_t VK, const std::string& Text = "") {
    // The state grows with the keys: for Shift then Ctrl, the first key down carries Shift and the
    // second Shift and Ctrl.
    TShiftState s;
    for (uint16_t m : Mods) {
      // A key other than Shift or Ctrl is taken for Alt, so Mods may hold only VK_SHIFT,
      // VK_CONTROL and VK_MENU.
      s += m == VK_SHIFT ? ssShift : m == VK_CONTROL ? ssCtrl : ssAlt;
      SimulateKey(true, m, "", s);
    }
    // Press finds these modifiers already down, so it neither presses nor releases them; the loop
    // after it does the releasing.
    Press(VK, Text, s);
    for (uint16_t m : Mods) SimulateKey(false, m);
  }
  static void Type(const std::string& Text) {
    for (char c : Text) {
      // The virtual key of a letter is its capital's code: 'a' is 97 and becomes 65. Other
      // characters are passed as their own code, so keep the text to letters, digits and spaces:
      // '.' is 46, which is VK_DELETE.
      const uint16_t vk = c >= 'a' && c <= 'z' ? static_cast<uint16_t>(c - 32) : static_cast<uint16_t>(c);
      Press(vk, std::string(1, c));
    }
  }
  // Colours such as clWindow are system colour indexes; ColorToRGB resolves them so that they can
  // be compared with a pixel.
  static TColorRef Rgb(TColor c) { return static_cast<TColorRef>(ColorToRGB(c)); }
  std::unique_ptr<TForm> form_;
};

// ---------------------------------------------------------------------------------------------
// TLabel

TEST_F(StdCtrlsTest, LabelAutoSizeIsDrawTextCalcRect) {
  // The cases vary what changes the measurement: an empty caption, an accelerator mark, a line
  // break, a tab, word wrap, and right alignment in a larger font.
  struct Case {
    const char* Caption;
    bool WordWrap;
    int32_t Width;
    TAlignment Alignment;
    int32_t FontHeight;
  } cases[] = {
      {"Hello", false, 65, taLeftJustify, -11},
      {"", false, 65, taLeftJustify, -11},
      {"&File", false, 65, taLeftJustify, -11},
      {"Two\r\nlines", false, 65, taLeftJustify, -11},
      {"Tab\tstop", false, 65, taLeftJustify, -11},
      {"a long caption that has to wrap", true, 60, taLeftJustify, -11},
      {"Right", false, 120, taRightJustify, -16},
  };
  {
    TLabel fresh(nullptr);  // a new label keeps its size until its caption changes
    EXPECT_EQ(TSize(fresh.Width(), fresh.Height()), TSize(65, 17));
  }
  for (const Case& c : cases) {
    auto* label = Make<TLabel>(50, 20, c.Width, 17);
    label->Font()->SetHeight(c.FontHeight);
    label->SetWordWrap(c.WordWrap);
    label->SetAlignment(c.Alignment);
    // Changing the font or the wrapping may already have resized the label, so its bounds are put
    // back to the width from which the expected size is measured.
    label->SetBounds(50, 20, c.Width, 17);
    HDC dc = GetDC(nullptr);
    // DrawText measures with the font selected into the DC. The old object has to be put back
    // before the DC is released.
    HGDIOBJ old = SelectObject(dc, label->Font()->Handle());
    TRect r(0, 0, c.Width, 17);
    // An empty caption still takes up one line, so its expected size is that of a single space.
    const std::string text = *c.Caption ? c.Caption : " ";
    // DT_CALCRECT draws nothing and stores the needed size in r. With DT_WORDBREAK the starting
    // width of r is the wrapping limit, 60 for the long caption; as r begins at 0, 0, its right
    // and bottom are the width and height.
    DrawText(dc, text, &r, DT_CALCRECT | DT_EXPANDTABS | (c.WordWrap ? UINT{DT_WORDBREAK} : 0u));
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    if (!*c.Caption) label->SetCaption("x");  // an empty caption is measured when it becomes empty
    label->SetCaption(c.Caption);
    EXPECT_EQ(label->Width(), r.Right) << c.Caption;
    EXPECT_EQ(label->Height(), r.Bottom) << c.Caption;
    // A right-justified label keeps its right edge.
    EXPECT_EQ(label->Left() + label->Width(), c.Alignment == taRightJustify ? 50 + c.Width : 50 + r.Right);
    delete label;  // owned by the form: leaves its list
  }
}

TEST_F(StdCtrlsTest, LabelPaintsAndFocusesByAccelerator) {
  auto* label = Make<TLabel>(10, 10);
  // With AutoSize off the label keeps its 80 by 20 box, which leaves background beside the text to
  // look at.
  label->SetAutoSize(false);
  label->SetBounds(10, 10, 80, 20);
  label->SetParentColor(false);
  label->SetColor(clYellow);
  label->SetCaption("&Name");
  auto* edit = Make<TEdit>(10, 40);
  auto* other = Make<TEdit>(10, 80);
  // The focus starts on the other edit, so that the accelerator has something to move.
  other->SetFocus();
  label->SetFocusControl(edit);
  Pump();
  // The label covers x 10 to 89 and y 10 to 29, so this point lies just inside its far corner,
  // clear of the text.
  EXPECT_EQ(Pixel(form_.get(), 88, 28), Rgb(clYellow));
  // One pixel that differs from the background is enough, which keeps the check independent of the
  // shapes of the letters.
  bool ink = false;
  for (int32_t x = 10; x < 40; ++x)
    for (int32_t y = 10; y < 30; ++y) ink = ink || Pixel(form_.get(), x, y) != Rgb(clYellow);
  EXPECT_TRUE(ink);
  // Alt+N focuses the edit; a transparent label leaves the form's colour.
  Chord({VK_MENU}, 'N', "n");
  EXPECT_TRUE(edit->Focused());
  label->SetTransparent(true);
  Pump();
  // The label ends at x 90, so x 95 is bare form; a transparent label has to show the same colour
  // there.
  EXPECT_EQ(Pixel(form_.get(), 88, 28), Pixel(form_.get(), 95, 28));
}

// ---------------------------------------------------------------------------------------------
// Buttons

TEST_F(StdCtrlsTest, ButtonClicksByMouseKeysAndDialogKeys) {
  auto* ok = Make<TButton>(10, 10);
  auto* cancel = Make<TButton>(100, 10);
  auto* edit = Make<TEdit>(10, 50);
  ok->SetCaption("&Go");
  ok->SetModalResult(mrOk);
  ok->SetDefault(true);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  std::vector<std::string> log;
  ok->SetOnClick([&](TObject*) { log.push_back("ok"); });
  cancel->SetOnClick([&](TObject*) { log.push_back("cancel"); });
  // Press and release inside clicks; a release outside does not.
  Click(ok, 10, 10);
  // The button goes down inside and comes up 200 pixels across, off the control, so the log still
  // holds only the click before it.
  MouseDown(ok, 10, 10);
  MouseMove(ok, 200, 10);
  MouseUp(ok, 200, 10);
  EXPECT_EQ(log, (std::vector<std::string>{"ok"}));
  // A click hands the button's ModalResult to the form, even though this form was not shown
  // modally.
  EXPECT_EQ(form_->ModalResult(), mrOk);
  EXPECT_TRUE(ok->Focused());  // the click took the focus
  // Space on the focused button; Enter in the edit clicks the default button; Esc the cancel one.
  SimulateKey(true, VK_SPACE, " ");
  EXPECT_TRUE(ok->Pushed());
  SimulateKey(false, VK_SPACE);
  edit->SetFocus();
  Press(VK_RETURN, "\r");
  Press(VK_ESCAPE, "\x1b");
  // The three "ok" entries come from the mouse, from Space and from Enter by way of the default
  // button; Esc adds "cancel", whose result is the last one the form received.
  EXPECT_EQ(log, (std::vector<std::string>{"ok", "ok", "ok", "cancel"}));
  EXPECT_EQ(form_->ModalResult(), mrCancel);
  // The accelerator clicks from a control that takes no characters.
  cancel->SetFocus();
  Press('G', "g");
  EXPECT_EQ(log.back(), "ok");
  // The default button wears the dark frame while Enter is its; focus on another button moves it.
  Pump();
  // The accelerator clicked ok without taking the focus from cancel, so cancel is still the active
  // button.
  EXPECT_TRUE(cancel->Active());
  EXPECT_FALSE(ok->Active());
  EXPECT_EQ(Pixel(cancel, 0, 0), Rgb(clWindowFrame));
  // An edit is no button, so with the focus there the frame returns to the button marked Default.
  edit->SetFocus();
  Pump();
  EXPECT_TRUE(ok->Active());
  EXPECT_EQ(Pixel(ok, 0, 0), Rgb(clWindowFrame));
  EXPECT_NE(Pixel(cancel, 0, 0), Rgb(clWindowFrame));
}

TEST_F(StdCtrlsTest, CheckBoxStates) {
  auto* box = Make<TCheckBox>(10, 10);
  int clicks = 0;
  box->SetOnClick([&](TObject*) { ++clicks; });
  // Without AllowGrayed a click swaps checked and unchecked, and a box grayed by code becomes
  // checked. With it the cycle is unchecked, grayed, checked, unchecked.
  struct Step {
    bool AllowGrayed;
    TCheckBoxState From, To;
  } steps[] = {
      {false, cbUnchecked, cbChecked}, {false, cbChecked, cbUnchecked}, {false, cbGrayed, cbChecked},
      {true, cbUnchecked, cbGrayed},   {true, cbGrayed, cbChecked},     {true, cbChecked, cbUnchecked},
  };
  for (const Step& s : steps) {
    box->SetAllowGrayed(s.AllowGrayed);
    box->SetState(s.From);
    // SetState can fire OnClick itself, so the count is cleared after it; only the mouse click is
    // counted.
    clicks = 0;
    Click(box, 5, 8);
    EXPECT_EQ(box->State(), s.To);
    EXPECT_EQ(clicks, 1);
  }
  // Changes in code click too, unless disabled; the same state clicks nothing.
  clicks = 0;
  // The last step left the box unchecked, so the first call is a change and counts 1. The second
  // changes nothing, and the change back to false happens while clicks are off.
  box->SetChecked(true);
  box->SetChecked(true);
  box->SetClicksDisabled(true);
  box->SetChecked(false);
  box->SetClicksDisabled(false);
  EXPECT_EQ(clicks, 1);
  // Space toggles; the check mark shows in the box.
  box->SetAllowGrayed(false);
  // AllowGrayed was still on from the table; with it on, the first Space would gray the box
  // instead of checking it.
  box->SetFocus();
  Press(VK_SPACE, " ");
  EXPECT_TRUE(box->Checked());
  Pump();
  // This point lies on the stroke of the check mark: text colour when checked, window colour when
  // not.
  EXPECT_EQ(Pixel(box, 3, 2 + 5), Rgb(clWindowText));
  Press(VK_SPACE, " ");
  Pump();
  EXPECT_EQ(Pixel(box, 3, 2 + 5), Rgb(clWindow));
  // A mnemonic focuses and toggles.
  auto* other = Make<TCheckBox>(10, 40);
  other->SetCaption("&Wave");
  Chord({VK_MENU}, 'W', "w");
  EXPECT_TRUE(other->Focused());
  EXPECT_TRUE(other->Checked());
}

// ---------------------------------------------------------------------------------------------
// TEdit

TEST_F(StdCtrlsTest, EditTypingSelectionAndChange) {
  auto* edit = Make<TEdit>(10, 10, 150, 21);
  int changes = 0;
  edit->SetOnChange([&](TObject*) { ++changes; });
  edit->SetFocus();
  Type("hello world");
  EXPECT_EQ(edit->Text(), "hello world");
  // OnChange fires once for each character typed, and "hello world" has 11.
  EXPECT_EQ(changes, 11);
  EXPECT_TRUE(edit->Modified());
  EXPECT_EQ(edit->SelStart(), 11);
  // Each step starts from the selection the one before left, so the order matters. Shift moves the
  // caret and keeps the anchor: with the anchor at 6, Shift+End selects 6 to 11, and Shift+Home
  // then turns the selection round to 0 to 6.
  struct Step {
    std::vector<uint16_t> Mods;
    uint16_t Key;
    int32_t SelStart, SelLength;
  } steps[] = {
      {{}, VK_HOME, 0, 0},
      {{VK_SHIFT, VK_CONTROL}, VK_RIGHT, 0, 6},
      {{VK_SHIFT}, VK_RIGHT, 0, 7},
      {{}, VK_LEFT, 0, 0},  // collapses to the start
      {{VK_CONTROL}, VK_RIGHT, 6, 0},
      {{VK_SHIFT}, VK_END, 6, 5},
      {{VK_SHIFT}, VK_HOME, 0, 6},
      {{}, VK_END, 11, 0},
      {{VK_CONTROL}, VK_LEFT, 6, 0},
  };
  for (const Step& s : steps) {
    Chord(s.Mods, s.Key);
    EXPECT_EQ(edit->SelStart(), s.SelStart) << s.Key;
    EXPECT_EQ(edit->SelLength(), s.SelLength) << s.Key;
  }
  // The table ended with the caret at 6, before "world". Typing over the selection replaces it.
  Chord({VK_SHIFT}, VK_END);
  EXPECT_EQ(edit->SelText(), "world");
  Type("x");
  EXPECT_EQ(edit->Text(), "hello x");
  // The two backspaces take the x and the space, leaving "hello"; Home and Delete then take the h.
  Press(VK_BACK, "\b");
  Press(VK_BACK, "\b");
  Press(VK_HOME);
  Press(VK_DELETE);
  EXPECT_EQ(edit->Text(), "ello");
  // Text set in code: OnChange once, caret at the start, not modified, no undo.
  changes = 0;
  edit->SetText("abc");
  // Setting the text it already has is no change, so the count stays at 1.
  edit->SetText("abc");
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(edit->Modified());
  EXPECT_FALSE(edit->CanUndo());
  EXPECT_EQ(edit->SelStart(), 0);
  // Selection properties and EM_GETSEL count characters.
  edit->SetText("a\xF0\x9F\x98\x80" "bc");  // a, an emoji, b, c
  // The emoji is four bytes in UTF-8 and two units in UTF-16 but counts as one character, so start
  // 1 and length 2 cover it and the b.
  edit->SetSelStart(1);
  edit->SetSelLength(2);
  // The literal is split before the b because b is a hex digit and would be read as part of the
  // \x80 escape.
  EXPECT_EQ(edit->SelText(), "\xF0\x9F\x98\x80" "b");
  DWORD s = 0, e = 0;
  // EM_GETSEL writes through both pointers; the end is one past the last selected character, here
  // 1 + 2 = 3.
  edit->Perform(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  EXPECT_EQ(s, 1u);
  EXPECT_EQ(e, 3u);
  edit->SetSelText("Z");
  EXPECT_EQ(edit->Text(), "aZc");
  // Replacing the selection counts as an edit and sets Modified, unlike SetText, which cleared it.
  EXPECT_TRUE(edit->Modified());
}

TEST_F(StdCtrlsTest, EditUndoLimitsAndFilters) {
  auto* edit = Make<TEdit>(10, 10, 150, 21);
  edit->SetFocus();
  Type("abc");
  ASSERT_TRUE(edit->CanUndo());
  Chord({VK_CONTROL}, 'Z', "\x1a");  // typing is one undo step
  EXPECT_EQ(edit->Text(), "");
  edit->Undo();  // undoing the undo brings it back
  EXPECT_EQ(edit->Text(), "abc");
  // MaxLength stops typing (not text set in code).
  edit->SetMaxLength(4);
  // "abc" fills three of the four places, so the d fits and the e is dropped.
  Type("de");
  EXPECT_EQ(edit->Text(), "abcd");
  edit->SetText("123456");
  EXPECT_EQ(edit->Text(), "123456");
  // Key handlers see the keys first: clearing the key stops it.
  edit->SetMaxLength(0);
  // A MaxLength of 0 means no limit, so from here only the handlers decide what gets in.
  edit->SetText("");
  // The two handlers filter different things: x arrives as a character in OnKeyPress, while Delete
  // makes no character and can only be stopped in OnKeyDown.
  edit->SetOnKeyPress([](TObject*, char16_t& Key) {
    if (Key == 'x') Key = 0;
  });
  edit->SetOnKeyDown([](TObject*, uint16_t& Key, TShiftState) {
    if (Key == VK_DELETE) Key = 0;
  });
  Type("axb");
  EXPECT_EQ(edit->Text(), "ab");
  // With the caret before "ab", a Delete that got through would remove the a.
  Press(VK_HOME);
  Press(VK_DELETE);
  EXPECT_EQ(edit->Text(), "ab");
  // Upper case, read-only.
  edit->SetOnKeyPress(nullptr);
  // The new case applies to the text already there as well: "ab" turns into "AB" at once, and what
  // is typed later is raised as it comes in.
  edit->SetCharCase(ecUpperCase);
  EXPECT_EQ(edit->Text(), "AB");
  Press(VK_END);
  // The x gets in now that the OnKeyPress filter is off.
  Type("cx");
  EXPECT_EQ(edit->Text(), "ABCX");
  edit->SetReadOnly(true);
  Type("q");
  Press(VK_BACK, "\b");
  EXPECT_EQ(edit->Text(), "ABCX");
}

TEST_F(StdCtrlsTest, EditClipboard) {
  auto* edit = Make<TEdit>(10, 10, 150, 21);
  edit->SetFocus();
  edit->SetText("one two");
  // Start 4 and length 3 select "two".
  edit->SetSelStart(4);
  edit->SetSelLength(3);
  edit->CopyToClipboard();
  EXPECT_EQ(Clipboard()->AsText(), "two");
  edit->CutToClipboard();
  EXPECT_EQ(edit->Text(), "one ");
  // The cut left the caret after "one ", which is where the paste goes in.
  Clipboard()->SetAsText("line1\r\nline2");
  edit->PasteFromClipboard();
  EXPECT_EQ(edit->Text(), "one line1");  // a single-line edit takes the first line
  edit->SelectAll();
  Clipboard()->SetAsText("123456789");
  // The paste replaces the whole selection, so all five places are free and the nine digits are
  // cut to "12345".
  edit->SetMaxLength(5);
  Chord({VK_CONTROL}, 'V', "\x16");
  EXPECT_EQ(edit->Text(), "12345");
  // The paste and the removal of the text it replaced are undone as one step.
  edit->Undo();
  EXPECT_EQ(edit->Text(), "one line1");
  // Password text never leaves the edit; read-only text can be copied but not cut or replaced.
  edit->SetMaxLength(0);
  edit->SetPasswordChar('*');
  edit->SelectAll();
  // This text is a marker: if copy or cut wrote to the clipboard, it would be gone.
  Clipboard()->SetAsText("kept");
  edit->CopyToClipboard();
  edit->CutToClipboard();
  EXPECT_EQ(Clipboard()->AsText(), "kept");
  EXPECT_EQ(edit->Text(), "one line1");
  // A password character of 0 shows plain text again, so what follows depends on ReadOnly alone.
  edit->SetPasswordChar(0);
  edit->SetReadOnly(true);
  edit->SelectAll();
  edit->CutToClipboard();
  edit->PasteFromClipboard();
  edit->ClearSelection();
  EXPECT_EQ(edit->Text(), "one line1");
  EXPECT_EQ(Clipboard()->AsText(), "kept");
  edit->CopyToClipboard();
  EXPECT_EQ(Clipboard()->AsText(), "one line1");
}

TEST_F(StdCtrlsTest, EditDrawsWithMarginsAlignmentAndSelection) {
  auto* edit = Make<TEdit>(10, 10, 150, 21);
  edit->SetText("WWW");
  Pump();
  // The text starts after the left margin (ink in the first columns after it, none before).
  auto inkColumns = [&](int32_t from, int32_t to) {
    // Counts the columns from "from" up to but not including "to" that hold a pixel unlike the
    // background. The break stops at the first such pixel, so a column counts once.
    int32_t n = 0;
    for (int32_t x = from; x < to; ++x)
      for (int32_t y = 0; y < edit->ClientHeight(); ++y)
        if (Pixel(edit, x, y) != Rgb(clWindow)) {
          ++n;
          break;
        }
    return n;
  };
  EXPECT_GT(inkColumns(0, 20), 0);
  // The left margin travels in the low word and the right one in the high word, both when set and
  // when read back.
  edit->Perform(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(30, 7));
  EXPECT_EQ(edit->Perform(EM_GETMARGINS), static_cast<LRESULT>(MAKELONG(30, 7)));
  Pump();
  EXPECT_EQ(inkColumns(0, 30), 0);
  EXPECT_GT(inkColumns(30, 40), 0);
  // Right alignment puts the text against the right margin.
  edit->SetAlignment(taRightJustify);
  // The left margin of 30 is dropped along with the right one of 7, which would take up most of
  // the last ten columns checked below.
  edit->Perform(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(1, 1));
  Pump();
  const int32_t w = edit->ClientWidth();
  // This holds only while "WWW" is narrower than 40 pixels; a larger default font would need a
  // larger number.
  EXPECT_EQ(inkColumns(0, w - 40), 0);
  EXPECT_GT(inkColumns(w - 10, w), 0);
  // The selection shows in the highlight colour while focused.
  edit->SetFocus();
  edit->SelectAll();
  Pump();
  bool highlight = false;
  // A whole stretch of row 5 is searched, since a single point might fall on a letter, which is
  // not drawn in the highlight colour.
  for (int32_t x = w - 30; x < w; ++x) highlight = highlight || Pixel(edit, x, 5) == Rgb(clHighlight);
  EXPECT_TRUE(highlight);
}

TEST_F(StdCtrlsTest, EditMouseSelection) {
  auto* edit = Make<TEdit>(10, 10, 200, 21);
  edit->SetText("alpha beta gamma");
  // The edit itself is asked where characters 6 and 10 stand, just before and just after "beta",
  // so the test does not depend on letter widths. The low word of the answer is x.
  const int32_t x6 = LOWORD(static_cast<uintptr_t>(edit->Perform(EM_POSFROMCHAR, 6)));
  const int32_t x10 = LOWORD(static_cast<uintptr_t>(edit->Perform(EM_POSFROMCHAR, 10)));
  Click(edit, x6, 5);
  EXPECT_TRUE(edit->Focused());
  EXPECT_EQ(edit->SelStart(), 6);
  MouseDown(edit, x6, 5);
  // Dragging from position 6 to position 10 selects characters 6 to 9.
  MouseMove(edit, x10, 5);
  MouseUp(edit, x10, 5);
  EXPECT_EQ(edit->SelText(), "beta");
  // Two pixels further right is inside the b. The double click takes the word without the space
  // after it.
  DoubleClick(edit, x6 + 2, 5);
  EXPECT_EQ(edit->SelText(), "beta");
  // The low word of the answer is the character index; the mask drops the line number in the high
  // word.
  EXPECT_EQ(edit->Perform(EM_CHARFROMPOS, 0, PointToLParam(x10, 5)) & 0xFFFF, 10);
}

// ---------------------------------------------------------------------------------------------
// A form read from its description

class TDescribedForm : public TForm {
  PX_CLASS(TDescribedForm)
 public:
  explicit TDescribedForm(TComponent* AOwner) : TForm(AOwner) {}
  // The handlers below append here, so a test sees both which events fired and in what order.
  std::vector<std::string> Log;
  // Several menu items share this handler, so the entry carries the sender's name. The cast is
  // unchecked: bind this only to events sent by components.
  void ItemClick(TObject* Sender) { Log.push_back("item " + static_cast<TComponent*>(Sender)->Name()); }
  void EditChange(TObject*) { Log.push_back("change"); }
  void BoxClick(TObject*) { Log.push_back("box"); }
};

// A label that counts how often its text is measured.
class TMeasuredLabel : public TLabel {
  PX_CLASS(TMeasuredLabel)
 public:
  explicit TMeasuredLabel(TComponent* AOwner) : TLabel(AOwner) {}
  int Measures = 0;

 protected:
  void DoDrawText(TRect& Rect, UINT Flags) override {
    // DT_CALCRECT tells a measuring call from a painting one. The base class does the work in both
    // cases, so the label's size stays the real one.
    if (Flags & DT_CALCRECT) ++Measures;
    TLabel::DoDrawText(Rect, Flags);
  }
};

}  // namespace

// The label registers no properties of its own; Caption, Alignment and the others in the
// description come from TLabel.
PX_CLASS_INFO(TMeasuredLabel, TLabel, [](TPropertyBuilder<TMeasuredLabel>&) {})

PX_CLASS_INFO(TDescribedForm, TForm, [](TPropertyBuilder<TDescribedForm>& b) {
  // The loader binds events by these strings, so they must match the names used in the
  // description, such as "OnChange = EditChange".
  b.Method("ItemClick", &TDescribedForm::ItemClick);
  b.Method("EditChange", &TDescribedForm::EditChange);
  b.Method("BoxClick", &TDescribedForm::BoxClick);
})

namespace {

// The form names MainMenu1 and Label1 names Edit1 before either has been read, so such references
// can only be resolved once the later objects exist.
const char* const kDescription = R"(object DescribedForm: TDescribedForm
  Left = 100
  Top = 80
  Width = 400
  Height = 300
  Caption = 'Described'
  Menu = MainMenu1
  object Label1: TLabel
    Left = 8
    Top = 8
    Caption = '&Name'
    FocusControl = Edit1
  end
  object Edit1: TEdit
    Left = 8
    Top = 30
    Width = 121
    MaxLength = 10
    Text = 'abc'
    OnChange = EditChange
  end
  object CheckBox1: TCheckBox
    Left = 8
    Top = 60
    Caption = 'Check'
    AllowGrayed = True
    State = cbGrayed
    OnClick = BoxClick
  end
  object Button1: TButton
    Left = 8
    Top = 90
    Caption = 'OK'
    Default = True
    ModalResult = 1
  end
  object Bevel1: TBevel
    Left = 8
    Top = 130
    Width = 100
    Height = 2
    Shape = bsTopLine
    Style = bsRaised
  end
  object Image1: TImage
    Left = 150
    Top = 8
    Stretch = True
  end
  object MaskEdit1: TMaskEdit
    Left = 150
    Top = 130
    EditMask = '000;1;_'
    Text = '12'
  end
  object MainMenu1: TMainMenu
    AutoHotkeys = maManual
    object M_Files: TMenuItem
      Caption = '&File'
      object M_Open: TMenuItem
        Caption = '&Open...'
        ShortCut = 16463
        OnClick = ItemClick
      end
    end
    object M_Language: TMenuItem
      Caption = '&Languages'
      object M_English: TMenuItem
        Caption = 'English'
        Checked = True
        GroupIndex = 1
        RadioItem = True
      end
      object M_German: TMenuItem
        Caption = 'German'
        GroupIndex = 1
        RadioItem = True
        OnClick = ItemClick
      end
    end
  end
end
)";

// Loaded labels take the form's font and are sized to their text once, to the same bounds a
// measurement of the text in that font gives.
TEST_F(StdCtrlsTest, LoadedLabelsAreMeasuredOnceInTheirParentsFont) {
  // The loader creates child objects by class name, so the label class has to be registered before
  // the text is read. The form is made by hand and passed in.
  RegisterClass(TMeasuredLabel::StaticClass());
  struct Case {
    const char* Name;
    const char* Caption;
    bool WordWrap;
    TAlignment Alignment;
    int32_t Left, Width;
  } cases[] = {
      {"Plain", "Hello", false, taLeftJustify, 8, 65},
      {"Accel", "&File", false, taLeftJustify, 8, 65},
      {"Wrapped", "a long caption that has to wrap", true, taLeftJustify, 8, 60},
      {"Right", "Right", false, taRightJustify, 100, 120},
  };
  // Indexed by the value of TAlignment, so the order here has to be that of the enum.
  const char* const alignNames[] = {"taLeftJustify", "taRightJustify", "taCenter"};
  // No label in the text sets a font, so the height of -16 reaches them only from the form. A
  // label measured before it takes over that font would get a wrong size.
  std::string text = "object DescribedForm: TDescribedForm\n  Width = 400\n  Height = 300\n  Font.Height = -16\n";
  for (const Case& c : cases)
    text += std::string("  object ") + c.Name + ": TMeasuredLabel\n    Left = " + std::to_string(c.Left) +
            "\n    Top = 8\n    Width = " + std::to_string(c.Width) + "\n    Height = 17\n    Caption = '" + c.Caption +
            "'\n    Alignment = " + alignNames[static_cast<int>(c.Alignment)] + "\n    WordWrap = " + (c.WordWrap ? "True" : "False") +
            "\n  end\n";
  text += "end\n";
  auto form = std::make_unique<TDescribedForm>(nullptr);
  LoadFormFromText(form.get(), text);
  for (const Case& c : cases) {
    auto* label = dynamic_cast<TMeasuredLabel*>(form->FindComponent(c.Name));
    ASSERT_NE(label, nullptr) << c.Name;
    // Caption, width, alignment and wrapping are read one by one, yet the text may be measured
    // only once for all of them.
    EXPECT_EQ(label->Measures, 1) << c.Name;
    EXPECT_EQ(label->Font()->Height(), -16) << c.Name;
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, label->Font()->Handle());
    // The rectangle starts at the width given in the description, since that is the limit the
    // wrapped label has to break its lines at.
    TRect r(0, 0, c.Width, 17);
    DrawText(dc, c.Caption, &r, DT_CALCRECT | DT_EXPANDTABS | (c.WordWrap ? UINT{DT_WORDBREAK} : 0u));
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(TSize(label->Width(), label->Height()), TSize(r.Right, r.Bottom)) << c.Name;
    // The right-justified label keeps its described right edge at 100 + 120 = 220; the others keep
    // Left at 8 and let the right edge move.
    EXPECT_EQ(label->Left() + label->Width(), c.Alignment == taRightJustify ? c.Left + c.Width : c.Left + r.Right)
        << c.Name;
  }
}

TEST_F(StdCtrlsTest, FormLoadsMenuAndControlsFromText) {
  auto form = std::make_unique<TDescribedForm>(nullptr);
  LoadFormFromText(form.get(), kDescription);
  auto* edit = dynamic_cast<TEdit*>(form->FindComponent("Edit1"));
  auto* label = dynamic_cast<TLabel*>(form->FindComponent("Label1"));
  auto* box = dynamic_cast<TCheckBox*>(form->FindComponent("CheckBox1"));
  auto* button = dynamic_cast<TButton*>(form->FindComponent("Button1"));
  auto* bevel = dynamic_cast<TBevel*>(form->FindComponent("Bevel1"));
  auto* mask = dynamic_cast<TMaskEdit*>(form->FindComponent("MaskEdit1"));
  auto* menu = dynamic_cast<TMainMenu*>(form->FindComponent("MainMenu1"));
  // The casts give null both for a missing component and for one of another class, so this check
  // covers the uses of these pointers below.
  ASSERT_TRUE(edit && label && box && button && bevel && mask && menu);
  EXPECT_EQ(label->FocusControl(), edit);
  EXPECT_EQ(edit->Text(), "abc");
  EXPECT_EQ(edit->MaxLength(), 10);
  EXPECT_EQ(box->State(), cbGrayed);
  EXPECT_TRUE(button->Default());
  EXPECT_EQ(button->ModalResult(), mrOk);
  EXPECT_EQ(bevel->Shape(), bsTopLine);
  EXPECT_EQ(bevel->Style(), bsRaised);
  // The mask has three places and the text two characters, so the last place shows the blank
  // character.
  EXPECT_EQ(mask->EditText(), "12_");
  EXPECT_EQ(form->Menu(), menu);
  ASSERT_EQ(menu->Items()->Count(), 2);
  // Find compares captions without the accelerator mark: "&Languages" is found as "Languages".
  TMenuItem* lang = menu->Items()->Find("Languages");
  ASSERT_NE(lang, nullptr);
  EXPECT_TRUE(lang->Items(0)->Checked());
  // The 16463 in the description is 16384 + 79, which is scCtrl plus the code of O.
  EXPECT_EQ(menu->Items()->Items(0)->Items(0)->ShortCut(), static_cast<TShortCut>(scCtrl | 'O'));
  EXPECT_TRUE(form->Log.empty());  // nothing fired while the events were being read
  // The bindings work, and the menu bar stands above the client area.
  form->Show();
  Pump();
  ASSERT_NE(form->MenuBar(), nullptr);
  EXPECT_EQ(form->MenuBar()->Height(), GetSystemMetrics(SM_CYMENU));
  lang->Items(1)->Click();
  // The description does not ask for a click to move the check mark, so the rule tested is only
  // that two radio items of one group are not both checked.
  EXPECT_FALSE(lang->Items(0)->Checked() && lang->Items(1)->Checked());
  edit->SetText("x");
  // The box was loaded grayed, so this is one change and gives one "box" entry.
  box->SetChecked(true);
  EXPECT_EQ(form->Log, (std::vector<std::string>{"item M_German", "change", "box"}));
  // Written back and read again, the same tree comes back.
  const std::string text = WriteComponentToText(form.get());
  auto again = std::make_unique<TDescribedForm>(nullptr);
  LoadFormFromText(again.get(), text);
  auto* mask2 = dynamic_cast<TMaskEdit*>(again->FindComponent("MaskEdit1"));
  ASSERT_NE(mask2, nullptr);
  EXPECT_EQ(mask2->EditMask(), "000;1;_");
  EXPECT_EQ(dynamic_cast<TMainMenu*>(again->FindComponent("MainMenu1"))->Items()->Find("Languages")->Count(), 2);
  // An unknown property names its line.
  auto bad = std::make_unique<TDescribedForm>(nullptr);
  const std::string badText =
      "object DescribedForm: TDescribedForm\n  object L: TLabel\n    Shape = bsBox\n  end\nend\n";
  // Only the first seven characters are compared, so the wording after the line number is free to
  // change.
  EXPECT_EQ(MessageOf<EReadError>([&] { LoadFormFromText(bad.get(), badText); }).substr(0, 7), "Line 3:");
}

}  // namespace
