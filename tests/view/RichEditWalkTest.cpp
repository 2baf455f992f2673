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
#include "tests/common/PixelDifference.h"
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
    const std::string difference = PixelDifference(shown, whole, C->ClientWidth());
    ASSERT_TRUE(difference.empty()) << Where << ": " << difference;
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

TEST_F(RichEditWalkTest, ARandomWalkOfRichEditingRepaintsAsTheWholeEditor) {
  TDialogScript::Start();
  struct TStop {
    ~TStop() { TDialogScript::Stop(); }
  } stop;
  double zoom = 100;
  int32_t step = 0;
  constexpr int32_t kSteps = 60;
  const auto begin = [&] {
    Open(zoom);
    step = 0;
  };
  const auto walkStep = [&](const TPick& pick, std::string& what) {
    ASSERT_NE(Editor(), nullptr);
    TPXRichEdit* e = Editor();
    TPXRichToolbar* t = Bar();
    TRichModel& m = model_;
    // Typing, erasing, cutting, pasting and moves by keys bring the caret into view.
    bool inView = false;
    const auto act = [&] {
      const int32_t action = pick(0, 29);
      if (action <= 4) {
        static const char* const words[] = {"a", "Wq", " xyz", "0 ", "www.ab.cd ", "M"};
        const std::string word = words[pick(0, 5)];
        what = "typing '" + word + "'";
        inView = true;
        for (char c : word) {
          const uint16_t vk = c >= 'a' && c <= 'z' ? uint16_t(c - 32) : c == '.' ? uint16_t(VK_OEM_PERIOD) : uint16_t(c);
          Press(vk, std::string(1, c), c >= 'A' && c <= 'Z' ? TShiftState{ssShift} : TShiftState{});
          m.Replace(std::u16string(1, char16_t(c)));
        }
      } else if (action <= 6) {
        const bool shift = pick(0, 2) == 0;
        what = shift ? "shift+enter" : "enter";
        inView = true;
        Press(VK_RETURN, "\r", shift ? TShiftState{ssShift} : TShiftState{});
        m.Replace(shift ? u"\v" : u"\r");
      } else if (action <= 8) {
        const uint16_t key = pick(0, 1) ? VK_BACK : VK_DELETE;
        const bool ctrl = pick(0, 3) == 0;
        what = std::string(ctrl ? "ctrl+" : "") + (key == VK_BACK ? "backspace" : "delete");
        const std::u16string before = m.Text;
        EraseKey(key, ctrl);
        inView = m.Text != before;
      } else if (action == 9) {
        // The editor takes no tabs: Tab moves the focus on and the tool bar goes; a click brings
        // the focus back.
        const TPoint p = EditorPoint(pick);
        what = "tab, click at " + std::to_string(p.X) + "," + std::to_string(p.Y);
        Press(VK_TAB, "\t");
        Pump();
        EXPECT_FALSE(e->Focused()) << what;
        EXPECT_FALSE(t->Visible()) << what;
        ExpectShowsRepaint(e, what + ", unfocused");
        if (HasFatalFailure()) return;
        Click(e, p.X, p.Y);
        Pump();
        Adopt();
      } else if (action <= 13) {
        static const uint16_t keys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END, VK_PRIOR, VK_NEXT};
        const uint16_t key = keys[pick(0, 7)];
        TShiftState shift;
        if (pick(0, 1)) shift.Include(ssShift);
        if (pick(0, 2) == 0) shift.Include(ssCtrl);
        what = "key " + std::to_string(key) + (shift.Contains(ssShift) ? " shift" : "") +
               (shift.Contains(ssCtrl) ? " ctrl" : "");
        MoveKey(key, shift);
        inView = true;
      } else if (action <= 15) {
        const TPoint p = EditorPoint(pick);
        const int32_t kind = pick(0, 3);
        what = std::string(kind == 0 ? "shift+click" : kind == 1 ? "double click" : "click") + " at " +
               std::to_string(p.X) + "," + std::to_string(p.Y);
        if (kind == 1) {
          DoubleClick(e, p.X, p.Y);
        } else {
          // Shift goes down before the click and up after it, as a user's hand does.
          const TShiftState s = kind == 0 ? TShiftState{ssShift} : TShiftState{};
          if (kind == 0) SimulateKey(true, VK_SHIFT, "", s);
          MouseMove(e, p.X, p.Y, s);
          MouseDown(e, p.X, p.Y, mbLeft, s);
          MouseUp(e, p.X, p.Y, mbLeft, s);
          if (kind == 0) SimulateKey(false, VK_SHIFT);
        }
        Pump();
        Adopt();
      } else if (action <= 17) {
        // A drag selecting text, the editor checked at every move; the pointer may leave the box.
        TPoint p = EditorPoint(pick);
        what = "drag from " + std::to_string(p.X) + "," + std::to_string(p.Y);
        MouseMove(e, p.X, p.Y);
        MouseDown(e, p.X, p.Y);
        for (int32_t k = pick(1, 4); k > 0; --k) {
          p = TPoint(p.X + pick(-120, 120), p.Y + pick(-40, 40));
          MouseMove(e, p.X, p.Y, {ssLeft});
          ExpectShowsRepaint(e, what + ", at " + std::to_string(p.X) + "," + std::to_string(p.Y));
          if (HasFatalFailure()) {
            MouseUp(e, p.X, p.Y);
            return;
          }
        }
        MouseUp(e, p.X, p.Y);
        Pump();
        Adopt();
      } else if (action <= 20) {
        // The tool bar: its buttons act on the selection, which stays.
        const int32_t button = pick(0, 12);
        TControl* const targets[] = {t->btnBold, t->btnItalics, t->btnUnderline, t->btnFontSize, t->btnFontSize,
                                     t->btnAlign, t->btnBullets, t->btnNumbering, t->btnFont, t->pbxFont,
                                     t->pbxFontColor, t->btnAlign, t->btnAlign};
        TControl* target = targets[button];
        TPoint at(10, 10);
        if (button == 3) at = TPoint(15, 5);
        else if (button == 4) at = TPoint(15, 25);
        else if (button == 10) at = TPoint(9, 15);
        what = "tool bar " + target->Name() + " at " + std::to_string(at.X) + "," + std::to_string(at.Y);
        // A narrow editor narrows the bar: what is cut off cannot be clicked.
        if (target->Left() + at.X >= t->pnlToolbar->Width()) {
          what += " (cut off)";
          return;
        }
        if (button == 12) {
          // An item of the alignment button's menu.
          TMenuItem* const items[] = {t->pitAlignLeft, t->pitAlignRight, t->pitAlignCenter, t->pitAlignJustify};
          TMenuItem* item = items[pick(0, 3)];
          what = "alignment menu " + item->Name();
          item->Click();
          Pump();
          return;
        }
        if (button == 8 || button == 9) {
          static const char* const faces[] = {"Arial", "Times New Roman", "Courier New"};
          TDialogScript::Push(TDialogAnswer::ChooseFont(faces[pick(0, 2)], pick(8, 26),
                                                        TFontStyles::FromBits(static_cast<uint32_t>(pick(0, 15)))));
        } else if (button == 10) {
          static const TColor colours[] = {clRed, clBlue, static_cast<TColor>(RGB(0, 128, 64)), clWindowText};
          TDialogScript::Push(TDialogAnswer::ChooseColor(colours[pick(0, 3)]));
        }
        Click(target, at.X, at.Y);
        Pump();
        EXPECT_EQ(TDialogScript::Pending(), 0u) << what;
      } else if (action <= 22) {
        static const struct {
          uint16_t Key;
          const char* Text;
        } shortcuts[] = {{'B', ""}, {'I', "\t"}, {'U', ""}, {'L', ""}, {'R', ""}, {'E', ""}, {'J', ""},
                         {VK_OEM_COMMA, ""}, {VK_OEM_PERIOD, ""}, {VK_SPACE, " "}, {'D', ""}, {'A', ""}};
        const auto& s = shortcuts[pick(0, 11)];
        what = "ctrl+" + std::to_string(s.Key);
        if (s.Key == 'D')
          TDialogScript::Push(pick(0, 1) ? TDialogAnswer::ChooseFont("Courier New", pick(8, 20)) : TDialogAnswer::Cancelled());
        Press(s.Key, s.Text, {ssCtrl});
        Pump();
        if (s.Key == 'A') {
          m.Anchor = 0;
          m.Caret = m.Length();
          m.Directed = true;
        }
      } else if (action <= 25) {
        // The clipboard by keys and by the tool bar's menu: copy, cut or paste.
        enum { opCopy, opCut, opPaste };
        static const struct {
          const char* Name;
          uint16_t Key;  // 0: the menu's item
          TShiftStateItem Shift;
          int32_t Op;
        } ops[] = {{"ctrl+c", 'C', ssCtrl, opCopy},          {"ctrl+x", 'X', ssCtrl, opCut},
                   {"ctrl+v", 'V', ssCtrl, opPaste},         {"shift+delete", VK_DELETE, ssShift, opCut},
                   {"ctrl+insert", VK_INSERT, ssCtrl, opCopy}, {"shift+insert", VK_INSERT, ssShift, opPaste},
                   {"menu copy", 0, ssCtrl, opCopy},         {"menu cut", 0, ssCtrl, opCut},
                   {"menu paste", 0, ssCtrl, opPaste}};
        const auto& o = ops[pick(0, 8)];
        what = o.Name;
        if (o.Key == 0) {
          TMenuItem* item = o.Op == opCopy ? t->pitCopy : o.Op == opCut ? t->pitCut : t->pitPaste;
          if (!item->Enabled()) {
            what += " (disabled)";
            return;
          }
          item->Click();
        } else {
          Press(o.Key, "", TShiftState{o.Shift});
        }
        Pump();
        inView = (o.Op == opCut && !m.Empty()) || (o.Op == opPaste && m.HasClip);
        if (o.Op != opPaste && !m.Empty()) {
          m.Clip = m.Text.substr(static_cast<size_t>(m.Min()), static_cast<size_t>(m.Max() - m.Min()));
          m.HasClip = true;
          if (o.Op == opCut) m.Replace(u"");
        } else if (o.Op == opPaste && m.HasClip) {
          m.Replace(m.Clip);
        }
      } else if (action <= 27) {
        // The editor's undo and redo, by keys or the menu: k undone and redone again give back
        // the text and its formats; or only undone or redone.
        const int32_t k = pick(1, 4), kind = pick(0, 3);
        const std::u16string text = e->Doc().Text();
        const std::string rtf = e->GetRTFText();
        auto undo = [&](bool Redo) {
          if (pick(0, 1)) {
            Press(Redo ? 'Y' : 'Z', "", {ssCtrl});
          } else {
            TMenuItem* item = Redo ? t->pitRedo : t->pitUndo;
            if (item->Enabled()) item->Click();
          }
          Pump();
        };
        int32_t undone = 0;
        if (kind <= 1) {
          what = "undo " + std::to_string(k) + " and redo";
          for (int32_t i = 0; i < k && e->CanUndo(); ++i, ++undone) undo(false);
          for (int32_t i = 0; i < undone; ++i) undo(true);
          EXPECT_EQ(Narrow(e->Doc().Text()), Narrow(text)) << what;
          EXPECT_EQ(e->GetRTFText(), rtf) << what;
        } else {
          what = kind == 2 ? "undo " + std::to_string(k) : "redo " + std::to_string(k);
          for (int32_t i = 0; i < k; ++i) undo(kind == 3);
        }
        m.Text = e->Doc().Text();
        Adopt();
      } else if (action == 28) {
        const TPoint p = EditorPoint(pick);
        const int32_t delta = pick(0, 1) ? 120 : -120;
        what = "wheel " + std::to_string(delta) + " at " + std::to_string(p.X) + "," + std::to_string(p.Y);
        Wheel(e, p.X, p.Y, delta);
      } else if (pick(0, 3) == 0) {
        // Esc hands the text to the layer; editing it again brings back the same text and formats.
        what = "escape and edit again";
        const std::string rtf = e->GetRTFText();
        Press(VK_ESCAPE);
        Pump();
        ASSERT_LT(view_->EditingTextLayer, 0);
        view_->StartTextEditing(view_->LayersCount() - 1);
        Pump();
        ASSERT_NE(Editor(), nullptr);
        EXPECT_EQ(Editor()->GetRTFText(), rtf);
        m.Anchor = m.Caret = 0;
        m.Directed = true;
        Based();
      } else {
        const TPoint p = EditorPoint(pick);
        what = "hover at " + std::to_string(p.X) + "," + std::to_string(p.Y);
        MouseMove(e, p.X, p.Y);
      }
    };
    act();
    Pump();
    if (HasFatalFailure()) return;
    if (TPoint caret; inView && GetCaretPos(&caret)) {
      EXPECT_GE(caret.Y, 0) << what;
      EXPECT_LT(caret.Y, Editor()->ClientHeight()) << what;
    }
    Check(what);
    if (HasFatalFailure()) return;
    if (++step == kSteps) {
      // Undoing everything gives back what the editor opened with; redoing as much, the end.
      e = Editor();
      const std::u16string text = e->Doc().Text();
      const std::string rtf = e->GetRTFText();
      int32_t undone = 0;
      for (; undone < 1000 && e->CanUndo(); ++undone) e->Undo();
      EXPECT_EQ(Narrow(e->Doc().Text()), Narrow(baseText_)) << "all undone";
      EXPECT_EQ(e->GetRTFText(), baseRtf_) << "all undone";
      for (int32_t i = 0; i < undone; ++i) e->Redo();
      EXPECT_EQ(Narrow(e->Doc().Text()), Narrow(text)) << "all redone";
      EXPECT_EQ(e->GetRTFText(), rtf) << "all redone";
      Pump();
      Adopt();
      Check("after undoing and redoing everything");
    }
  };
  // Each seed at a zoom of the view.
  const struct {
    uint32_t Seed;
    double Zoom;
  } walks[] = {{1u, 100}, {2u, 125}, {23u, 75}};
  for (const auto& w : walks) {
    zoom = w.Zoom;
    Walk(view_, {w.Seed}, kSteps, begin, walkStep);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
