// A random walk inside the rich editor of a formatted text layer: typing, Enter, Backspace,
// Delete and Tab, moving the caret and selecting by keys and by the mouse, the floating tool bar
// and its menus, the keyboard shortcuts, the clipboard, the editor's undo and redo, scrolling a
// text longer than its box, and leaving and reopening the editor. After every step the editor,
// its tool bar and the view show what repaints of them show, the text equals a model updated key
// by key, the selection and the caret stand where the model says, and the tool bar's buttons
// tell the selection's formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layers/pxxLayers_text.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/ExtCtrls_paintbox.h"
#include "platform/forms/Menus.h"
#include "platform/forms/WinUser.h"
#include "platform/gdi/Clipbrd.h"
#include "platform/rtl/SysUtils.h"
#include "tests/view/ViewTestSupport.h"
#include "view/pxxRichEdit.h"
#include "view/pxxToolbars.h"

namespace {

// Several paragraphs in two fonts, a bold and a coloured run, more lines than the box shows.
const char* const kRtf =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Times New Roman;}}{\\colortbl;\\red200\\green0\\blue0;}"
    "\\f0\\fs24 First line {\\b bold} and {\\cf1 red}\\par Second paragraph with more words to wrap at the edge of "
    "the box, and then some\\par\\f1\\fs32 Third\\par\\f0\\fs20 four\\par five five\\par six\\par seven\\par eight "
    "and the end\\par}";

// The text of the editor as the walk expects it: paragraphs end in CR, line breaks are VT, and
// the selection runs from Anchor to Caret. Directed tells whether which end is the caret is
// known (a selection made by the mouse or by moves the model does not follow is taken from the
// editor, its caret end from where the caret shows).
struct TRichModel {
  std::u16string Text;
  int32_t Anchor = 0, Caret = 0;
  bool Directed = true;
  std::u16string Clip;
  bool HasClip = false;

  int32_t Min() const { return std::min(Anchor, Caret); }
  int32_t Max() const { return std::max(Anchor, Caret); }
  bool Empty() const { return Anchor == Caret; }
  int32_t Length() const { return static_cast<int32_t>(Text.size()); }
  // Typing or pasting: the selection gives way to Units and the caret ends after them.
  void Replace(std::u16string_view Units) {
    const int32_t at = Min();
    Text.replace(static_cast<size_t>(at), static_cast<size_t>(Max() - at), Units);
    Anchor = Caret = at + static_cast<int32_t>(Units.size());
    Directed = true;
  }
  // A move of the caret to Pos, the anchor staying with Extend.
  void MoveTo(int32_t Pos, bool Extend) {
    Caret = std::clamp(Pos, 0, Length());
    if (!Extend) Anchor = Caret;
  }
};

std::string Narrow(const std::u16string& S) {
  std::u16string t = S;
  std::replace(t.begin(), t.end(), u'\r', u'|');
  std::replace(t.begin(), t.end(), u'\v', u'~');
  return Utf16ToUtf8(t);
}

class RichEditWalkTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    view_ = NewView(480, 240);
    view_->GetPXBitmap()->Assign(Gradient(480, 240).get());
    view_->SetLayerOptions(view_->LayerOptions() + loKeyboardShortcuts + loShowRichTextToolbar);
    view_->Update();
    PaintNow(view_);
  }

  // The client pixels of C against those after a repaint of the whole of C; on failure how many
  // differ and the box around them.
  static void ExpectShowsRepaint(TWinControl* C, const std::string& Where) {
    const std::vector<TColorRef> shown = ClientPixels(C);
    C->Invalidate();
    const std::vector<TColorRef> whole = ClientPixels(C);
    ASSERT_EQ(shown.size(), whole.size()) << Where;
    const int32_t w = std::max(C->ClientWidth(), 1);
    int32_t count = 0;
    TRect box(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (size_t i = 0; i < shown.size(); ++i)
      if (shown[i] != whole[i]) {
        const int32_t x = static_cast<int32_t>(i) % w, y = static_cast<int32_t>(i) / w;
        ++count;
        box = TRect(std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1), std::max(box.Bottom, y + 1));
      }
    ASSERT_EQ(count, 0) << Where << ": pixels differ in (" << box.Left << "," << box.Top << ")-(" << box.Right << ","
                        << box.Bottom << ")";
  }

  TPXRichEdit* Editor() const { return view_->RichTextEditor(); }
  TPXRichToolbar* Bar() const { return Editor() ? Editor()->Toolbar() : nullptr; }

  // Opens the editor on a formatted layer at the view's zoom Zoom; the model starts from its text.
  void Open(double Zoom) {
    view_->EndTextEditing(false);
    while (view_->LayersCount() > 1) view_->LayersRemoveEx(view_->LayersCount() - 1, false, false, false, true);
    view_->SetZoom(Zoom);
    view_->SetViewXY(0, 0);
    const int32_t i = view_->LayersAdd(pxlkText, 10, 50, 420, 120);
    auto* layer = dynamic_cast<TPXTextLayer*>(view_->Layers(i));
    layer->SetEnableFormatting(true);
    layer->SetAutoSize(false);
    layer->SetRichText(kRtf);
    view_->Update();
    PaintNow(view_);
    view_->StartTextEditing(i);
    Pump();
    ASSERT_NE(Editor(), nullptr);
    ASSERT_NE(Bar(), nullptr);
    Clipboard()->Clear();
    model_ = TRichModel{};
    model_.Text = Editor()->Doc().Text();
    Based();
  }
  // What undoing everything must give back.
  void Based() {
    baseText_ = model_.Text;
    baseRtf_ = Editor()->GetRTFText();
  }

  // A point inside the part of the editor the view shows (editor client coordinates).
  template <class TPick>
  TPoint EditorPoint(TPick&& Pick) const {
    TPXRichEdit* e = Editor();
    const int32_t right = std::min(e->ClientWidth(), view_->ClientWidth() - e->Left());
    const int32_t bottom = std::min(e->ClientHeight(), view_->ClientHeight() - e->Top());
    return TPoint(Pick(0, std::max(right - 1, 0)), Pick(0, std::max(bottom - 1, 0)));
  }

  // The selection taken from the editor; its caret end is where the caret shows.
  void Adopt() {
    TPXRichEdit* e = Editor();
    const CHARRANGE r = e->GetSelection();
    TPoint caret;
    GetCaretPos(&caret);
    const bool atMax = caret == e->PosFromChar(r.cpMax), atMin = caret == e->PosFromChar(r.cpMin);
    ASSERT_TRUE(atMax || atMin) << "the caret at " << caret.X << "," << caret.Y << " is at neither end of "
                                << r.cpMin << ".." << r.cpMax;
    model_.Anchor = atMax ? r.cpMin : r.cpMax;
    model_.Caret = atMax ? r.cpMax : r.cpMin;
    model_.Directed = atMax != atMin;
  }

  // The checks after every step.
  void Check(const std::string& What) {
    SCOPED_TRACE(What);
    TPXRichEdit* e = Editor();
    ASSERT_NE(e, nullptr);
    ASSERT_GE(view_->EditingTextLayer, 0);
    ASSERT_TRUE(e->Focused());
    const std::u16string text = e->Doc().Text();
    ASSERT_EQ(Narrow(text), Narrow(model_.Text));
    const CHARRANGE sel = e->GetSelection();
    ASSERT_EQ(sel, (CHARRANGE{model_.Min(), model_.Max()})) << sel.cpMin << ".." << sel.cpMax;
    TPoint caret;
    ASSERT_TRUE(GetCaretPos(&caret));
    if (model_.Directed) {
      const TPoint want = e->PosFromChar(model_.Caret);
      ASSERT_EQ(caret, want) << "caret at " << caret.X << "," << caret.Y << ", position " << model_.Caret << " at "
                             << want.X << "," << want.Y;
    }
    ExpectShowsRepaint(e, "the editor");
    ASSERT_FALSE(HasFatalFailure());
    TPXRichToolbar* t = Bar();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Visible());
    // The buttons tell the selection's formats and what the menu can do.
    EXPECT_EQ(t->btnBold->Down(), e->SelAttributes()->HasEffect(CFE_BOLD));
    EXPECT_EQ(t->btnItalics->Down(), e->SelAttributes()->HasEffect(CFE_ITALIC));
    EXPECT_EQ(t->btnUnderline->Down(), e->SelAttributes()->HasEffect(CFE_UNDERLINE));
    EXPECT_EQ(t->btnBullets->Down(), e->Paragraph()->Numbering() == 1);
    EXPECT_EQ(t->btnNumbering->Down(), e->Paragraph()->Numbering() == 2);
    EXPECT_EQ(t->btnAlign->ImageIndex(), std::clamp(e->Paragraph()->Alignment(), 0, 3));
    EXPECT_EQ(t->pitCut->Enabled(), !model_.Empty());
    EXPECT_EQ(t->pitUndo->Enabled(), e->CanUndo());
    EXPECT_EQ(t->pitRedo->Enabled(), e->CanRedo());
    ExpectShowsRepaint(t->REToolbar, "the tool bar");
  }

  // A key whose move the model follows.
  void MoveKey(uint16_t Key, TShiftState Shift) {
    const bool shift = Shift.Contains(ssShift), ctrl = Shift.Contains(ssCtrl);
    TRichModel& m = model_;
    const bool directed = m.Directed || m.Empty();
    bool followed = true;
    if ((Key == VK_LEFT || Key == VK_RIGHT) && !ctrl) {
      if (!shift && !m.Empty()) m.MoveTo(Key == VK_LEFT ? m.Min() : m.Max(), false);
      else if (directed) m.MoveTo(m.Caret + (Key == VK_LEFT ? -1 : 1), shift);
      else followed = false;
    } else if ((Key == VK_HOME || Key == VK_END) && ctrl && (directed || !shift)) {
      m.MoveTo(Key == VK_HOME ? 0 : m.Length(), shift);
    } else {
      followed = false;
    }
    if (followed) m.Directed = true;
    Press(Key, "", Shift);
    Pump();
    if (!followed) Adopt();
  }

  // Backspace or Delete: the selection goes, or the character (Ctrl: the word part) before or
  // after the caret.
  void EraseKey(uint16_t Key, bool Ctrl) {
    TRichModel& m = model_;
    const std::u16string before = m.Text;
    const bool empty = m.Empty();
    const int32_t at = m.Min();
    Press(Key, "", Ctrl ? TShiftState{ssCtrl} : TShiftState{});
    Pump();
    if (!empty) {
      m.Replace(u"");
    } else if (!Ctrl) {
      const bool back = Key == VK_BACK;
      if (back ? at > 0 : at < m.Length()) {
        m.Anchor = m.Caret = back ? at - 1 : at;
        m.Text.erase(static_cast<size_t>(m.Caret), 1);
      }
    } else {
      // A run of characters next to the caret went, at least one unless at the text's end.
      const std::u16string now = Editor()->Doc().Text();
      const int32_t gone = static_cast<int32_t>(before.size() - now.size());
      const bool back = Key == VK_BACK;
      const int32_t from = back ? at - gone : at;
      ASSERT_TRUE(gone > 0 || (back ? at == 0 : at == m.Length())) << "nothing erased at " << at;
      ASSERT_GE(from, 0);
      m.Text.erase(static_cast<size_t>(from), static_cast<size_t>(gone));
      m.Anchor = m.Caret = from;
    }
    m.Directed = true;
  }

  TPixoranView* view_ = nullptr;
  TRichModel model_;
  std::u16string baseText_;
  std::string baseRtf_;
};

// A scroll that brings the caret into view moves the caret with the text.
TEST_F(RichEditWalkTest, TheCaretScrollsWithTheText) {
  struct Case {
    const char* Name;
    void (*Act)(TPXRichEdit* E);
  } cases[] = {
      {"enter at the end", [](TPXRichEdit*) {
         Press(VK_END, "", {ssCtrl});
         for (int i = 0; i < 3; ++i) Press(VK_RETURN, "\r");
       }},
      {"a selection set with scrolling", [](TPXRichEdit* E) {
         const int32_t end = E->Doc().TextLength();
         E->SetSelection(end, end, true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Open(100);
    TPXRichEdit* e = Editor();
    const int32_t top = e->PosFromChar(0).Y;
    c.Act(e);
    Pump();
    ASSERT_LT(e->PosFromChar(0).Y, top) << "the text scrolled";
    TPoint caret;
    ASSERT_TRUE(GetCaretPos(&caret));
    EXPECT_EQ(caret, e->PosFromChar(e->GetSelection().cpMax));
  }
}

// The wheel over the editor scrolls its text, and the caret with it.
TEST_F(RichEditWalkTest, TheWheelScrollsTheText) {
  Open(100);
  TPXRichEdit* e = Editor();
  ASSERT_EQ(e->PosFromChar(0).Y, 0);
  Wheel(e, 50, 50, -120);
  Pump();
  EXPECT_LT(e->PosFromChar(0).Y, 0);
  TPoint caret;
  ASSERT_TRUE(GetCaretPos(&caret));
  EXPECT_EQ(caret, e->PosFromChar(0));
  Wheel(e, 50, 50, 120);
  Pump();
  EXPECT_EQ(e->PosFromChar(0).Y, 0);
}

// Ctrl+Space gives the selection the default format, and the tool bar shows it.
TEST_F(RichEditWalkTest, CtrlSpaceRefreshesTheToolBar) {
  Open(100);
  TPXRichEdit* e = Editor();
  e->SetSelection(11, 15, false);
  Pump();
  ASSERT_EQ(e->GetTextRange(11, 15), "bold");
  ASSERT_TRUE(Bar()->btnBold->Down());
  ASSERT_FALSE(Bar()->pitUndo->Enabled());
  Press(VK_SPACE, " ", {ssCtrl});
  Pump();
  EXPECT_FALSE(e->SelAttributes()->HasEffect(CFE_BOLD));
  EXPECT_FALSE(Bar()->btnBold->Down());
  EXPECT_TRUE(Bar()->pitUndo->Enabled());
}

}  // namespace
