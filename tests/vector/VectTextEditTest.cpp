// In-place editing of text and memo objects, driven with real keys through the forms test host:
// where the editors lie and how they look, Escape and Enter, width fitting, shared memo
// buffers, focus, and texts of other scripts through both editors.
#include <gtest/gtest.h>

#include <string>

#include "core/hypxutils_text.h"
#include "core/pxsettings.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/StdCtrls.h"
#include "platform/rtl/System.h"
#include "tests/vector/VectTestSupport.h"
#include "vector/pxtextc.h"
#include "view/hypxdefs_edit.h"

namespace {

// Drives in-place editing as a user would: a test builds a record with AddText, selects it and
// opens it by F2 through OpenWithF2, sends characters with Type, closes with a key, and then
// checks the editor control, the stored record or the painted buffer. The closing keys differ by
// kind: Enter stores a single-line text and Escape restores the old one, while in a memo Enter
// breaks the line and Escape closes with the text kept. Keys are sent without naming a control, so
// the focus has to be right first, which is why the helpers pump messages between steps.
class VectTextEditTest : public VectTest {
 public:
  // A text (or memo) object at (X1, Y1)-(X2, Y2) holding Text in a LOGFONT of lfHeight.
  int32_t AddText(TPXVObjectKind Kind, const std::u16string& Text, int32_t lfHeight = -16, int32_t X1 = 20,
                  int32_t Y1 = 30, int32_t X2 = 120, int32_t Y2 = 60) {
    // Height and text are written straight into the record, not through SetObjText. LogFont is
    // optional and used here without a check, so the new object must have inherited the template's
    // font.
    const int32_t h = Add(Kind, X1, Y1, X2, Y2);
    TPXVObject* r = view_->GetObject(h);
    r->LogFont->lfHeight = lfHeight;
    r->Text = Text;
    return h;
  }
  // Selects hobj alone and presses F2 in the view.
  void OpenWithF2(int32_t hobj) {
    // AddSelObject adds to the selection, so what earlier rounds left selected has to go first.
    view_->UnSelAllObjects();
    view_->AddSelObject(hobj, false);
    view_->SetFocus();
    Pump();
    Press(VK_F2);
    Pump();
  }
  // Types UTF-8 Text character by character (letters with their keys, others as text only).
  static void Type(const std::string& Text) {
    for (size_t i = 0; i < Text.size();) {
      // The lead byte gives the length of the character: 0xCE (Greek) takes 2 bytes, 0xE6 (漢)
      // takes 3, anything below 0xC0 takes 1. Text must be valid UTF-8, or the split falls inside
      // a character.
      size_t n = 1;
      const auto lead = static_cast<uint8_t>(Text[i]);
      if (lead >= 0xF0) n = 4;
      else if (lead >= 0xE0) n = 3;
      else if (lead >= 0xC0) n = 2;
      const std::string ch = Text.substr(i, n);
      uint16_t vk = 0;
      // Virtual key codes of letters equal their capitals in ASCII, so 'a' (97) is sent as 65.
      // Multi-byte characters keep key 0 and travel as text only.
      if (n == 1) vk = lead >= 'a' && lead <= 'z' ? static_cast<uint16_t>(lead - 32) : lead;
      Press(vk, ch);
      i += n;
    }
    Pump();
  }
  // The width of Text in Font, measured on a canvas of its own.
  static int32_t WidthIn(TFont* Font, const std::string& Text) {
    // The result is in pixels at the height of Font, so a font already scaled for the zoom gives
    // client pixels, not picture pixels.
    TBitmap b;
    b.SetSize(4, 4);
    b.Canvas()->Font()->Assign(Font);
    return b.Canvas()->TextWidth(Text);
  }
};

TEST_F(VectTextEditTest, SingleLineEditorLiesOverTheBoxAtTheZoom) {
  struct Case {
    double Zoom;
    int32_t LfHeight;
    uint8_t BrushStyle;
  } cases[] = {{100, -16, 0}, {200, -16, 1}, {150, -13, 1}, {200, 0, 0}, {50, 0, 1}};
  // A colour unlike the brush colour below, so that a clear box (BrushStyle 1) can only pass by
  // taking the view's background.
  view_->SetBackground(static_cast<TColor>(0x00AA5511));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.Zoom << " lfHeight " << c.LfHeight);
    view_->SetZoom(c.Zoom);
    const int32_t h = AddText(pxvkText, u"label", c.LfHeight);
    TPXVObject* r = view_->GetObject(h);
    r->BrushStyle = c.BrushStyle;
    r->BrushColor = static_cast<TColor>(0x0000FF00);
    r->PenColor = static_cast<TColor>(0x000000C0);
    int32_t activated = 0;
    TObject* visual = nullptr;
    view_->SetOnActivateTextEdit(TNotifyEvent([&](TObject*) { ++activated; }));
    view_->SetOnTextEdit(TPXVTextEditEvent([&](TObject*, int32_t, TObject* v) { visual = v; }));
    OpenWithF2(h);
    TPXEdit* e = view_->TextEditor();
    ASSERT_EQ(view_->EditingObject(), h);
    ASSERT_TRUE(e->Visible());
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(visual, e);
    EXPECT_TRUE(e->Focused()) << "the focus is in the editor";
    // The expected edges come from the box corners 20, 30, 120, 60, each mapped on its own. The
    // single-line editor ends exactly there, without the extra pixel the memo editor has.
    const int32_t cx1 = view_->BitmapToClientX(20, false), cy1 = view_->BitmapToClientY(30, false);
    const int32_t cx2 = view_->BitmapToClientX(120, false), cy2 = view_->BitmapToClientY(60, false);
    EXPECT_EQ(e->BoundsRect(), TRect(cx1, cy1, cx2, cy2));
    // A set height scales with the zoom and is cut toward zero: -13 at 150 % is -19.5, giving -19.
    // A height of 0 takes the mapped height of the box instead, as a positive number.
    EXPECT_EQ(e->Font()->Height(), c.LfHeight != 0 ? Trunc32(c.LfHeight * c.Zoom / 100) : cy2 - cy1);
    EXPECT_EQ(e->Font()->Name(), "Arial");
    EXPECT_EQ(e->Font()->Color(), static_cast<TColor>(0x000000C0));
    EXPECT_EQ(e->Color(), c.BrushStyle == 0 ? static_cast<TColor>(0x0000FF00) : view_->Background());
    EXPECT_EQ(e->Text(), "label");
    Press(VK_RETURN);
    Pump();
    EXPECT_FALSE(e->Visible());
    EXPECT_EQ(view_->EditingObject(), -1);
    EXPECT_TRUE(view_->Focused()) << "the view takes the focus back";
  }
}

TEST_F(VectTextEditTest, EscapeRestoresEnterStores) {
  const int32_t h = AddText(pxvkText, u"old");
  int32_t changed = 0, deactivated = 0;
  view_->SetOnVectorialChanged(TNotifyEvent([&](TObject*) { ++changed; }));
  view_->SetOnDeactivateTextEdit(TNotifyEvent([&](TObject*) { ++deactivated; }));
  uint16_t seenKey = 0;
  // The handler gets the key by reference and could change it; it only notes the value, so the
  // editor still acts on Escape.
  view_->SetOnTextKeyDown(TKeyEvent([&](TObject*, uint16_t& k, TShiftState) { seenKey = k; }));

  OpenWithF2(h);
  // "old" becomes "older" at the end, then "bolder" from the start. The caret move between the two
  // splits the typing, which a plain undo of the last run would not fully take back.
  Press(VK_END);
  Type("er");
  Press(VK_HOME);
  Type("b");
  EXPECT_EQ(view_->TextEditor()->Text(), "bolder");
  Press(VK_ESCAPE);
  Pump();
  EXPECT_EQ(seenKey, VK_ESCAPE);
  EXPECT_FALSE(view_->IsTextEditing());
  EXPECT_EQ(*view_->GetObject(h)->Text, u"old") << "typing interrupted by caret moves is undone too";
  EXPECT_EQ(deactivated, 1);

  // Cleared so that only the second, stored edit counts. The number of notifications is left open;
  // at least one is required.
  changed = 0;
  OpenWithF2(h);
  Press(VK_END);
  Type(" one");
  Press(VK_RETURN);
  Pump();
  EXPECT_EQ(*view_->GetObject(h)->Text, u"old one");
  EXPECT_GE(changed, 1);
  EXPECT_FALSE(view_->TextEditor()->Visible());
}

TEST_F(VectTextEditTest, AutoSizeGrowsWhileTypingAndEndsAtTheTextWidth) {
  view_->SetZoom(200);
  // The box is only 2 picture pixels wide and empty, so the width checked below has to come from
  // the typing.
  const int32_t h = AddText(pxvkText, u"", -16, 10, 10, 12, 30);
  view_->GetObject(h)->TextAutoSize = 1;
  OpenWithF2(h);
  TPXEdit* e = view_->TextEditor();
  Type("Wide");
  // Both widths are measured in the editor's zoomed font, hence the division by 2 at 200 %. With w
  // = 71 and m = 20 the right edge is 10 + 45 = 55 while typing and 10 + 35 = 45 once Enter drops
  // the spare M.
  const int32_t w = WidthIn(e->Font(), "Wide"), m = WidthIn(e->Font(), "M");
  EXPECT_EQ(view_->GetObject(h)->X2, 10 + Trunc32((w + m) / 2.0)) << "text width plus an M, unzoomed";
  EXPECT_EQ(e->Width(), view_->BitmapToClientX(view_->GetObject(h)->X2, false) - view_->BitmapToClientX(10, false));
  Press(VK_RETURN);
  Pump();
  EXPECT_EQ(view_->GetObject(h)->X2, 10 + Trunc32(w / 2.0)) << "the exact width at the end";
}

TEST_F(VectTextEditTest, MemoEditorSharesBuffersAndKeepsTextOnEscape) {
  view_->SetZoom(200);
  const int32_t h = AddText(pxvkMemo, u"ab", -12, 20, 20, 90, 40);
  TPXVObject* r = view_->GetObject(h);
  r->BrushStyle = 1;  // a clear box shows the picture behind
  r->TextAutoSize = 1;
  r->MarginLeft = 2;
  r->TextAlign = 2;
  OpenWithF2(h);
  TPXTextControl* m = view_->MemoEditor();
  ASSERT_TRUE(m->Visible());
  EXPECT_TRUE(m->Focused());
  EXPECT_EQ(m->BackgroundBitmap(), view_->GetBackBuffer());
  const int32_t cx1 = view_->BitmapToClientX(20, false), cy1 = view_->BitmapToClientY(20, false);
  // Unlike the single-line editor, the memo editor reaches one client pixel past the mapped right
  // and bottom edges.
  EXPECT_EQ(m->BoundsRect(), TRect(cx1, cy1, view_->BitmapToClientX(90, false) + 1, view_->BitmapToClientY(40, false) + 1));
  // The memo editor scales by its own Zoom, so its font keeps the record's -12. Scaling the font
  // as well would apply the zoom twice.
  EXPECT_DOUBLE_EQ(m->Zoom(), 2.0);
  EXPECT_EQ(m->Alignment(), 2);
  EXPECT_EQ(m->BoxBrush()->Style(), bsClear);
  EXPECT_EQ(m->Font()->Height(), -12);

  Press(VK_END, "", {ssCtrl});
  Type("c");
  Press(VK_RETURN);
  Pump();
  EXPECT_TRUE(view_->IsTextEditing()) << "Enter starts a new line";
  Type("d");
  Type("e");
  Type("f");
  Press(VK_RETURN);
  Type("g");
  Press(VK_ESCAPE);
  Pump();
  EXPECT_FALSE(view_->IsTextEditing());
  EXPECT_FALSE(m->Visible());
  // The record is fetched again by its handle, not read through the pointer taken before the
  // editing.
  r = view_->GetObject(h);
  EXPECT_EQ(*r->Text, u"abc\ndef\ng");
  ASSERT_TRUE(r->CharFormats && r->Formats);
  // There is one entry for each UTF-16 unit, line breaks included: "abc\ndef\ng" needs 9.
  EXPECT_EQ(r->CharFormats->size(), r->Text->size());
  for (const TPXCharFormat& f : *r->Formats) EXPECT_GT(f.UseCount, 0) << "formats without users are purged";
  EXPECT_GT(r->Y2 - r->Y1, 20) << "three lines grow the box";
  // ClientHeight is in zoomed pixels: a height of 91 at 200 % puts the bottom at 20 + 45 = 65.
  EXPECT_EQ(r->Y2, 20 + Trunc32(m->ClientHeight() / 2.0));
}

TEST_F(VectTextEditTest, MemoEditorFollowsARebuiltBackBuffer) {
  const int32_t h = AddText(pxvkMemo, u"behind", -12, 10, 10, 80, 40);
  view_->GetObject(h)->BrushStyle = 1;
  OpenWithF2(h);
  // Painted once before resizing, so that the editor has a buffer to let go of when the view makes
  // the larger one.
  PaintNow(view_);
  view_->SetBounds(0, 0, 420, 300);  // the next paint allocates a new back buffer
  PaintNow(view_);
  EXPECT_EQ(view_->MemoEditor()->BackgroundBitmap(), view_->GetBackBuffer());
  EXPECT_EQ(view_->GetBackBuffer()->Width(), 420);
  Press(VK_ESCAPE);
  EXPECT_EQ(view_->MemoEditor()->BackgroundBitmap(), nullptr) << "a closed editor keeps no buffer";
}

TEST_F(VectTextEditTest, ViewFontTakesTheLanguageCharsetAndCodeRefitsAtFullSize) {
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  // The settings object is shared by the whole process, so the language is put back after the
  // loop; otherwise later tests would run under another one.
  const uint8_t language = settings->FLanguage;
  struct Case {
    uint8_t Language;
    int32_t Charset;
  } cases[] = {{8, 161}, {25, 204}, {1, 77}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Language));
    // Set anew each round so that the charset of the round before cannot satisfy the check.
    // Language 1 expects 77 again, which shows that it leaves the charset alone.
    view_->Font()->SetCharset(static_cast<TFontCharset>(77));
    settings->FLanguage = c.Language;
    OpenWithF2(AddText(pxvkMemo, u"m"));
    EXPECT_EQ(static_cast<int32_t>(view_->Font()->Charset()), c.Charset);
    Press(VK_ESCAPE);
  }
  settings->FLanguage = language;

  // Text set by code into an auto-sized text takes the text's extent at 100 %, whatever the zoom.
  view_->SetZoom(300);
  // The box is 1 by 1, so both the right and the bottom edge have to move.
  const int32_t h = AddText(pxvkText, u"", -20, 5, 5, 6, 6);
  view_->GetObject(h)->TextAutoSize = 1;
  view_->SetObjText(h, u"Ωmega");
  // The expected extent uses the record's own height of -20, without the zoom of 300 %, on a
  // canvas apart from the view.
  TFont f;
  f.SetName("Arial");
  f.SetHeight(-20);
  TBitmap b;
  b.SetSize(4, 4);
  b.Canvas()->Font()->Assign(&f);
  const TSize extent = b.Canvas()->TextExtent("Ωmega");
  EXPECT_EQ(view_->GetObject(h)->X2, 5 + extent.cx);
  EXPECT_EQ(view_->GetObject(h)->Y2, 5 + extent.cy);
}

TEST_F(VectTextEditTest, NotEditableAndOtherKindsOpenNothing) {
  const int32_t text = AddText(pxvkText, u"t"), memo = AddText(pxvkMemo, u"m");
  const int32_t box = Add(pxvkBox);
  view_->GetObject(text)->TextEditable = 0;
  view_->GetObject(memo)->TextEditable = 0;
  // The box has no text to edit, and the other two are marked as not editable. Both editor
  // controls are asked for their visibility though neither was opened, so they must exist
  // beforehand.
  for (int32_t h : {text, memo, box}) {
    OpenWithF2(h);
    EXPECT_EQ(view_->EditingObject(), -1);
    EXPECT_FALSE(view_->TextEditor()->Visible());
    EXPECT_FALSE(view_->MemoEditor()->Visible());
  }
}

TEST_F(VectTextEditTest, PaintersFrameATextAndSkipAMemoUnderEditing) {
  // Exact colours are compared below, and smoothing could blend the frame with the white picture.
  view_->SetObjAntialias(false);
  const int32_t memo = AddText(pxvkMemo, u"", -12, 10, 10, 60, 40);
  TPXVObject* r = view_->GetObject(memo);
  r->BrushStyle = 0;
  r->BrushColor = clRed;
  const int32_t text = AddText(pxvkText, u"", -12, 100, 20, 150, 40);
  view_->GetObject(text)->PenColor = clBlue;
  // Picture pixels of the back buffer.
  auto at = [&](int32_t X, int32_t Y) {
    return BufferPixel(view_, view_->BitmapToClientX(X, false), view_->BitmapToClientY(Y, false));
  };
  PaintNow(view_);
  EXPECT_EQ(at(30, 25), RGB(255, 0, 0));
  // Row 19 lies one pixel above the text's top edge at 20, so it stays white until the editing
  // frame, drawn in the pen colour, runs outside the box.
  EXPECT_EQ(at(112, 19), RGB(255, 255, 255));
  OpenWithF2(memo);
  PaintNow(view_);
  EXPECT_EQ(at(30, 25), RGB(255, 255, 255)) << "the memo under editing is left to its editor";
  Press(VK_ESCAPE);
  OpenWithF2(text);
  PaintNow(view_);
  EXPECT_EQ(at(112, 19), RGB(0, 0, 255)) << "a frame around the text under editing";
  Press(VK_ESCAPE);
}

TEST_F(VectTextEditTest, FocusPassesToTheOpenEditor) {
  auto* other = new TEdit(form_.get());  // owned by the form
  other->SetParent(form_.get());
  other->SetBounds(400, 10, 80, 20);
  for (TPXVObjectKind kind : {pxvkText, pxvkMemo}) {
    const int32_t h = AddText(kind, u"x");
    OpenWithF2(h);
    TWinControl* editor = kind == pxvkText ? static_cast<TWinControl*>(view_->TextEditor()) : view_->MemoEditor();
    // Moving the focus away must not end the editing, for the view hands the focus on to an editor
    // that is still open.
    other->SetFocus();
    Pump();
    ASSERT_TRUE(other->Focused());
    view_->SetFocus();
    Pump();
    EXPECT_TRUE(editor->Focused());
    Press(VK_ESCAPE);
    Pump();
  }
}

TEST_F(VectTextEditTest, OtherScriptsRoundTripThroughBothEditors) {
  struct Case {
    const char* Start;
    const char* Typed;
  } cases[] = {{"Δέλτα", "λ"}, {"Кириллица", "Ж"}, {"漢字", "語"}};
  for (TPXVObjectKind kind : {pxvkText, pxvkMemo}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Start);
      const int32_t h = AddText(kind, Utf8ToUtf16(c.Start));
      OpenWithF2(h);
      if (kind == pxvkText) {
        EXPECT_EQ(view_->TextEditor()->Text(), c.Start);
      }
      // Ctrl+End goes to the end of a whole memo; the single-line editor needs only End.
      Press(VK_END, "", kind == pxvkMemo ? TShiftState{ssCtrl} : TShiftState{});
      Type(c.Typed);
      // Each kind is closed with the key that keeps its text, Enter for a text and Escape for a
      // memo.
      Press(kind == pxvkText ? VK_RETURN : VK_ESCAPE);
      Pump();
      EXPECT_EQ(Utf16ToUtf8(*view_->GetObject(h)->Text), std::string(c.Start) + c.Typed);
    }
  }
}

}  // namespace
