// The library's rich edit on a form: its properties with and without a window, keyboard
// shortcuts, links, undo, and its rendering and measuring into device contexts at any zoom.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/forms/StdCtrls.h"
#include "platform/gdi/Graphics.h"
#include "tests/forms/TestHost.h"
#include "platform/forms/Dialogs.h"
#include "view/pxxRichEdit.h"

namespace {

// Gives each test a fresh form with one rich edit on it, already pumped so that its window exists.
// e_ is a plain pointer to a control constructed with the form as its owner; nothing here deletes
// it, and it must not be used once form_ is reset.
class RichEditForm : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    form_ = NewForm(400, 300);
    e_ = new TPXRichEdit(form_.get());
    e_->SetParent(form_.get());
    e_->SetBounds(10, 10, 300, 200);
    Pump();
  }
  void TearDown() override {
    // The form has to go while the base fixture is still up, so it is released before
    // FormsTest::TearDown.
    form_.reset();
    FormsTest::TearDown();
  }
  void Type(const std::string& S) {
    for (char ch : S) {
      // Virtual key codes of letters are those of the capitals, so 'a' (97) is pressed as 65.
      // Other characters use their own code as the key; the text passed along with the key carries
      // the real character.
      const uint16_t vk = ch >= 'a' && ch <= 'z' ? uint16_t(ch - 32) : uint16_t(ch);
      Press(vk, std::string(1, ch));
    }
    Pump();
  }
  // Text is what the key press would type. It is empty by default, so a shortcut whose key also
  // yields a character must pass it to prove that the character is swallowed.
  void Key(uint16_t VK, TShiftState S = {}, const std::string& Text = "") {
    Press(VK, Text, S);
    Pump();
  }
  // The client-area box of the pixels that differ from white (empty when none).
  static TRect InkBox(HDC DC, const TRect& Area) {
    // The box starts inside out, so the first inked pixel sets all four sides. Right and Bottom
    // are exclusive: a single pixel at (3, 4) gives the box 3, 4, 4, 5.
    TRect box(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (int32_t y = Area.Top; y < Area.Bottom; ++y)
      for (int32_t x = Area.Left; x < Area.Right; ++x)
        if ((GetPixel(DC, x, y) & 0xFFFFFF) != 0xFFFFFF) {
          box.Left = std::min(box.Left, x);
          box.Top = std::min(box.Top, y);
          box.Right = std::max(box.Right, x + 1);
          box.Bottom = std::max(box.Bottom, y + 1);
        }
    // Left is still at its starting value only if no pixel differed from white; an empty rectangle
    // is returned then instead of the inverted one.
    return box.Left == INT32_MAX ? TRect() : box;
  }
  std::unique_ptr<TForm> form_;
  TPXRichEdit* e_ = nullptr;
};

// A white 24-bit bitmap to render into.
std::unique_ptr<TBitmap> WhiteBitmap(int32_t W, int32_t H) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(W, H);
  b->Canvas()->Brush()->SetColor(clWhite);
  b->Canvas()->FillRect(TRect(0, 0, W, H));
  return b;
}

}  // namespace

TEST(RichEditAlone, WithoutAWindowItAnswersDefaults) {
  TPXRichEdit e(nullptr);
  EXPECT_EQ(RichEditLevel(), 5);
  EXPECT_FALSE(e.HandleAllocated());
  EXPECT_EQ(e.Zoom(), 100);
  // Zoom lives in the window, so without one the new value is dropped and 100 is still read back.
  e.SetZoom(150);
  EXPECT_EQ(e.Zoom(), 100);
  EXPECT_FALSE(e.CanUndo());
  EXPECT_FALSE(e.CanRedo());
  EXPECT_FALSE(e.CanPaste());
  EXPECT_EQ(e.SelAttributes()->Size(), 0) << "a zeroed record without a window";
  EXPECT_EQ(e.PosFromChar(0), TPoint(0, 0));
  // Text, unlike zoom, can be set and read without a window. The closing \par adds no line break
  // to the plain text.
  e.SetRTFText("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 Hello\\par}");
  EXPECT_EQ(e.GetText(), "Hello");
  e.SetRTFText("");
  EXPECT_EQ(e.GetText(), "");
  // No window: PaintToDC draws nothing.
  auto b = WhiteBitmap(50, 50);
  e.PaintToDC(b->Canvas()->Handle(), TRect(), 0, 0, 1, 1);
  EXPECT_EQ(b->Canvas()->Pixels(10, 10), clWhite);
}

TEST_F(RichEditForm, PropertiesGoThroughTheWindow) {
  ASSERT_TRUE(e_->HandleAllocated());
  e_->SetZoom(150);
  EXPECT_EQ(e_->Zoom(), 150);
  // Zero stands for no zoom and reads back as 100, not as 0.
  e_->SetZoom(0);
  EXPECT_EQ(e_->Zoom(), 100);
  EXPECT_TRUE(e_->AutoURLDetect());
  e_->SetAutoURLDetect(false);
  EXPECT_FALSE(e_->AutoURLDetect());
  EXPECT_TRUE(e_->WordSelection());
  e_->SetWordSelection(false);
  EXPECT_FALSE(e_->WordSelection());
  EXPECT_EQ(e_->LanguageOptions(), TPXLanguageOptions{rlAutoFont});
  e_->SetLanguageOptions(TPXLanguageOptions{rlAutoKeyboard, rlImeCancelComplete});
  EXPECT_EQ(e_->LanguageOptions(), (TPXLanguageOptions{rlAutoKeyboard, rlImeCancelComplete}));
  e_->SetUndoLimit(7);
  EXPECT_EQ(e_->UndoLimit(), 7);
  // The font goes to the default format.
  e_->Font()->SetName("Courier New");
  e_->Font()->SetSize(14);
  EXPECT_EQ(e_->DefAttributes()->Name(), "Courier New");
  EXPECT_EQ(e_->DefAttributes()->Size(), 14);
  // 14 points at 96 pixels per inch are 14 * 96 / 72 = 18.67, rounded to 19.
  EXPECT_EQ(e_->DefAttributes()->Height(), 19);
}

TEST_F(RichEditForm, ReplacingTheSelectionLeavesTheNewTextSelected) {
  e_->SetRTFText("{\\rtf1 one two three\\par}");
  // Positions 4 to 7 hold "two". The one-character replacement is left selected as 4 to 5, and a
  // single undo brings the old word back.
  e_->SetSelection(4, 7, false);
  e_->SetSelText("2");
  EXPECT_EQ(e_->GetText(), "one 2 three");
  EXPECT_EQ(e_->GetSelection(), (CHARRANGE{4, 5}));
  EXPECT_EQ(e_->GetTextRange(0, 3), "one");
  e_->Undo();
  EXPECT_EQ(e_->GetText(), "one two three");
}

TEST_F(RichEditForm, ShortcutsChangeTheSelection) {
  struct Case {
    const char* Name;
    uint16_t Key;
    // Holds reads the state back from the control after the key. The text starts at \fs20, which
    // is 10 points, so the period must give 11 and the comma 9.
    std::function<bool(TPXRichEdit*)> Holds;
  } cases[] = {
      {"ctrl+b", 'B', [](TPXRichEdit* e) { return e->SelAttributes()->HasEffect(CFE_BOLD); }},
      {"ctrl+i", 'I', [](TPXRichEdit* e) { return e->SelAttributes()->HasEffect(CFE_ITALIC); }},
      {"ctrl+u", 'U', [](TPXRichEdit* e) { return e->SelAttributes()->HasEffect(CFE_UNDERLINE); }},
      {"ctrl+r", 'R', [](TPXRichEdit* e) { return e->Paragraph()->Alignment() == 1; }},
      {"ctrl+e", 'E', [](TPXRichEdit* e) { return e->Paragraph()->Alignment() == 2; }},
      {"ctrl+j", 'J', [](TPXRichEdit* e) { return e->Paragraph()->Alignment() == 3; }},
      {"ctrl+period", VK_OEM_PERIOD, [](TPXRichEdit* e) { return e->SelAttributes()->Size() == 11; }},
      {"ctrl+comma", VK_OEM_COMMA, [](TPXRichEdit* e) { return e->SelAttributes()->Size() == 9; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The text is loaded anew for each case, so no format from an earlier shortcut can make a
    // later check pass.
    e_->SetRTFText("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 some text\\par}");
    e_->SetFocus();
    e_->SetSelection(0, 4, false);
    Key(c.Key, {ssCtrl}, c.Key == 'I' ? "\t" : "");
    EXPECT_TRUE(c.Holds(e_));
    EXPECT_EQ(e_->GetText(), "some text") << "the shortcut types nothing";
  }
  // Bold again turns it off; Ctrl+L goes back to the left.
  e_->SetRTFText("{\\rtf1 some\\par}");
  e_->SetSelection(0, 4, false);
  Key('B', {ssCtrl});
  Key('B', {ssCtrl});
  EXPECT_FALSE(e_->SelAttributes()->HasEffect(CFE_BOLD));
  Key('J', {ssCtrl});
  Key('L', {ssCtrl});
  EXPECT_EQ(e_->Paragraph()->Alignment(), 0);
  // Ctrl+Space gives the selection the default format.
  e_->SelAttributes()->SetSize(20);
  Key(VK_SPACE, {ssCtrl}, " ");
  EXPECT_EQ(e_->SelAttributes()->Size(), 10);
  EXPECT_EQ(e_->GetText(), "some");
  // Ctrl+D opens the font dialog on the selection's font and gives the selection its answer;
  // Cancel keeps the font.
  e_->SetRTFText("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 some text\\par}");
  e_->SetSelection(0, 4, false);
  TDialogScript::Start();
  // The answer is queued before the key is pressed, because the dialog is opened and answered
  // while the key is handled.
  TDialogScript::Push(TDialogAnswer::ChooseFont("Times New Roman", 18, TFontStyles{fsBold}));
  Key('D', {ssCtrl});
  ASSERT_EQ(TDialogScript::Shown().size(), 1u);
  EXPECT_EQ(TDialogScript::Shown()[0].Kind, "TFontDialog");
  EXPECT_EQ(e_->SelAttributes()->Name(), "Times New Roman");
  EXPECT_EQ(e_->SelAttributes()->Size(), 18);
  EXPECT_TRUE(e_->SelAttributes()->HasEffect(CFE_BOLD));
  EXPECT_EQ(e_->GetText(), "some text") << "the shortcut types nothing";
  TDialogScript::Push(TDialogAnswer::Cancelled());
  Key('D', {ssCtrl});
  // Shown counts from Start, so the cancelled dialog is the second. With nothing pending, both
  // queued answers were really used.
  EXPECT_EQ(TDialogScript::Shown().size(), 2u);
  EXPECT_EQ(e_->SelAttributes()->Name(), "Times New Roman");
  EXPECT_EQ(e_->SelAttributes()->Size(), 18);
  EXPECT_EQ(TDialogScript::Pending(), 0u);
  TDialogScript::Stop();
  // Shortcuts off: Ctrl+B and Ctrl+D do nothing.
  e_->SetRTFText("{\\rtf1 some\\par}");
  e_->SetSelection(0, 4, false);
  e_->SetKeyboardShortcuts(false);
  Key('B', {ssCtrl});
  EXPECT_FALSE(e_->SelAttributes()->HasEffect(CFE_BOLD));
  // No answer is queued this time: the check is that no dialog opens at all. The script is started
  // again to have a fresh record.
  TDialogScript::Start();
  Key('D', {ssCtrl});
  EXPECT_TRUE(TDialogScript::Shown().empty());
  TDialogScript::Stop();
}

TEST_F(RichEditForm, EnterWithoutWantReturnsIsDropped) {
  e_->SetFocus();
  Type("ab");
  Key(VK_RETURN, {}, "\r");
  EXPECT_EQ(e_->GetText(), "ab\r\n");
  // The same key press is now refused, so the text keeps the one line break it got while returns
  // were wanted.
  e_->SetWantReturns(false);
  Key(VK_RETURN, {}, "\r");
  EXPECT_EQ(e_->GetText(), "ab\r\n");
}

TEST_F(RichEditForm, UndoLimitOneUndoesOnlyTheLastEdit) {
  e_->SetUndoLimit(1);
  EXPECT_EQ(e_->UndoLimit(), 1);
  e_->SetFocus();
  e_->SetSelText("first ");
  // SetSelText leaves "first " selected, so the caret is put after it; otherwise the second text
  // would replace the first instead of following it.
  e_->SetSelection(6, 6, false);
  e_->SetSelText("second");
  EXPECT_TRUE(e_->CanUndo());
  e_->Undo();
  EXPECT_EQ(e_->GetText(), "first ");
  // With a limit of one, the first edit is no longer on the undo list once the second is made, so
  // one undo empties it.
  EXPECT_FALSE(e_->CanUndo());
  EXPECT_TRUE(e_->CanRedo());
  e_->Redo();
  EXPECT_EQ(e_->GetText(), "first second");
}

TEST_F(RichEditForm, TypedAddressesBecomeLinks) {
  std::vector<std::string> hovers, clicks;
  // The handlers fill local vectors by reference, so the events must not fire after this test body
  // has ended.
  e_->SetOnURLHover(TPXUrlHoverEvent([&](TObject*, const std::string& Url) { hovers.push_back(Url); }));
  e_->SetOnURLClick(TPXUrlClickEvent([&](TObject*, const std::string& Url, TMouseButton B) {
    clicks.push_back(Url + (B == mbLeft ? " left" : " right"));
  }));
  e_->SetFocus();
  Type("see https://example.org/x now");
  ASSERT_EQ(e_->Links().size(), 1u);
  // "see " takes positions 0 to 3 and the address has 21 characters, so the link runs from 4 up
  // to, but not including, 25.
  EXPECT_EQ(e_->Links()[0], (CHARRANGE{4, 25}));
  // Position 10 lies inside the address and 27 inside the word "now", which gives one point on the
  // link and one off it.
  const TPoint a = e_->PosFromChar(10), after = e_->PosFromChar(27);
  const int32_t y = a.Y + 5;
  MouseMove(e_, a.X + 2, y);
  Pump();
  ASSERT_FALSE(hovers.empty());
  EXPECT_EQ(hovers.back(), "https://example.org/x");
  // Pressed on the link and released on it: a click; released elsewhere: none.
  MouseDown(e_, a.X + 2, y);
  MouseUp(e_, a.X + 3, y);
  MouseDown(e_, a.X + 2, y, mbRight);
  MouseUp(e_, a.X + 2, y, mbRight);
  // The third press starts on the link but is released over "now", so only the first two presses
  // are in the expected list.
  MouseDown(e_, a.X + 2, y);
  MouseUp(e_, after.X + 2, y);
  Pump();
  EXPECT_EQ(clicks, (std::vector<std::string>{"https://example.org/x left", "https://example.org/x right"}));
  // The link is painted underlined in blue.
  bool blue = false;
  for (int32_t x = a.X; x < a.X + 30 && !blue; ++x)
    for (int32_t yy = a.Y; yy < a.Y + 18 && !blue; ++yy) {
      // The limits are loose because smoothed glyph edges blend the blue with the white
      // background.
      const TColorRef c = Pixel(e_, x, yy);
      blue = GetBValue(c) > 150 && GetRValue(c) < 100 && GetGValue(c) < 100;
    }
  EXPECT_TRUE(blue);
}

TEST_F(RichEditForm, TypedTextAndTheSelectionArePainted) {
  e_->SetFocus();
  Type("wwww");
  const TPoint end = e_->PosFromChar(4);
  int dark = 0;
  // Each comparison adds 0 or 1, so this counts dark pixels in the top 16 rows from the left edge
  // to the end of the text.
  for (int32_t x = 1; x < end.X; ++x)
    for (int32_t y = 0; y < 16; ++y) dark += GetRValue(Pixel(e_, x, y)) < 100;
  EXPECT_GT(dark, 10);
  EXPECT_EQ(Pixel(e_, end.X + 40, 8), RGB(255, 255, 255));
  // The caret stands after the last letter, so Shift+Home selects back to the start, positions 0
  // to 4.
  Key(VK_HOME, {ssShift});
  // clHighlight is a system colour constant and has to be resolved to RGB before it can be
  // compared with a pixel.
  const TColorRef highlight = static_cast<TColorRef>(ColorToRGB(clHighlight));
  int selected = 0;
  // Above the small letters the line is the highlight colour.
  for (int32_t x = 1; x < end.X; ++x) selected += Pixel(e_, x, 2) == highlight;
  EXPECT_GT(selected, end.X / 3);
  EXPECT_EQ(e_->GetSelection(), (CHARRANGE{0, 4}));
  // Centred, the whole word is drawn around the middle: the selection spans its width.
  Key('E', {ssCtrl});
  const TPoint a = e_->PosFromChar(0), b = e_->PosFromChar(4);
  // The middle between the first and the last caret position must be the middle of the client
  // area, give or take rounding and margins.
  EXPECT_NEAR((a.X + b.X) / 2.0, e_->ClientWidth() / 2.0, 3);
  EXPECT_EQ(Pixel(e_, b.X - 2, 2), highlight);
  EXPECT_EQ(Pixel(e_, 5, 2), RGB(255, 255, 255));
}

// 32-bit targets take the vector path: their pixels equal those of 24-bit targets, and a paint
// elsewhere after them shows nothing of the one before.
TEST_F(RichEditForm, PaintToDCGivesThirtyTwoBitTargetsTheSamePixels) {
  e_->SetRTFText("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red200\\green40\\blue90;}\\f0\\fs40\\cf1 Hi \\i there\\par}");
  const TRect area(0, 0, 300, 200);
  for (uint8_t align : {uint8_t(0), uint8_t(2)}) {
    SCOPED_TRACE(int(align));
    auto b24 = WhiteBitmap(300, 200), b32 = WhiteBitmap(300, 200);
    // The bitmap is converted after it was filled, so both targets start out white and differ only
    // in format.
    b32->SetPixelFormat(pf32bit);
    e_->PaintToDC(b24->Canvas()->Handle(), area, align, align, 1.0, 1.0);
    e_->PaintToDC(b32->Canvas()->Handle(), area, align, align, 1.0, 1.0);
    int32_t ink = 0;
    for (int32_t y = 0; y < 200; ++y)
      for (int32_t x = 0; x < 300; ++x) {
        // The top byte is masked off so that only the three colour channels are compared.
        const TColorRef c24 = GetPixel(b24->Canvas()->Handle(), x, y) & 0xFFFFFF;
        ASSERT_EQ(GetPixel(b32->Canvas()->Handle(), x, y) & 0xFFFFFF, c24) << x << "," << y;
        // Counting ink keeps the test from passing on two bitmaps that both stayed blank.
        ink += c24 != 0xFFFFFF;
      }
    EXPECT_GT(ink, 100);
    const TRect box = InkBox(b32->Canvas()->Handle(), area);
    if (align == 2) {
      // The same value is used for both alignments; with 2 the text sits at the right, so its ink
      // must start well away from the left edge.
      EXPECT_GE(box.Left, 100);
    }
  }
}

TEST_F(RichEditForm, PaintToDCAlignsAndZooms) {
  e_->SetRTFText("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs40 Hi\\par}");
  auto b = WhiteBitmap(300, 200);
  HDC dc = b->Canvas()->Handle();
  const TRect area(0, 0, 300, 200);
  e_->PaintToDC(dc, TRect(0, 0, 300, 200), 0, 0, 1.0, 1.0);
  // This box of the unaligned, unzoomed text is the reference for the sizes checked below.
  const TRect one = InkBox(dc, area);
  ASSERT_FALSE(one.IsEmpty());
  EXPECT_LT(one.Left, 10);
  EXPECT_LT(one.Top, 20);
  // At zoom 1 the device context comes back with the plain pixel mapping; only the zoomed call
  // further down leaves another one.
  EXPECT_EQ(GetMapMode(dc), MM_TEXT);

  struct Case {
    const char* Name;
    int32_t HAlign;
    uint8_t VAlign;
  } cases[] = {{"right bottom", 2, 2}, {"centre", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto t = WhiteBitmap(300, 200);
    e_->PaintToDC(t->Canvas()->Handle(), TRect(0, 0, 300, 200), c.HAlign, c.VAlign, 1.0, 1.0);
    const TRect box = InkBox(t->Canvas()->Handle(), area);
    ASSERT_FALSE(box.IsEmpty());
    if (c.HAlign == 2) {
      EXPECT_GE(box.Right, 285);
      EXPECT_GE(box.Bottom, 180);
    } else {
      EXPECT_NEAR((box.Left + box.Right) / 2.0, 150, 12);
      EXPECT_NEAR((box.Top + box.Bottom) / 2.0, 100, 12);
    }
    // Alignment may only move the text, so the ink must be exactly as large as in the top-left
    // rendering.
    EXPECT_EQ(box.Width(), one.Width());
    EXPECT_EQ(box.Height(), one.Height());
  }

  // An empty rectangle stands for the client area: the same pixels as the client rectangle given.
  {
    auto given = WhiteBitmap(300, 200), empty = WhiteBitmap(300, 200);
    e_->PaintToDC(given->Canvas()->Handle(), TRect(0, 0, e_->ClientWidth(), e_->ClientHeight()), 2, 2, 1.0, 1.0);
    e_->PaintToDC(empty->Canvas()->Handle(), TRect(), 2, 2, 1.0, 1.0);
    const TRect box = InkBox(empty->Canvas()->Handle(), area);
    ASSERT_FALSE(box.IsEmpty());
    EXPECT_GT(box.Right, e_->ClientWidth() - 20);
    EXPECT_LE(box.Right, e_->ClientWidth());
    for (int32_t y = 0; y < 200; ++y)
      for (int32_t x = 0; x < 300; ++x)
        ASSERT_EQ(GetPixel(empty->Canvas()->Handle(), x, y), GetPixel(given->Canvas()->Handle(), x, y)) << x << "," << y;
  }

  // Zoom 2: twice as large, and the DC keeps the mapping.
  auto z = WhiteBitmap(300, 200);
  HDC zdc = z->Canvas()->Handle();
  e_->PaintToDC(zdc, TRect(0, 0, 300, 200), 0, 0, 2.0, 2.0);
  TSize we, ve;
  GetWindowExtEx(zdc, &we);
  GetViewportExtEx(zdc, &ve);
  EXPECT_EQ(GetMapMode(zdc), MM_ANISOTROPIC);
  // The zoom is kept as a ratio of extents: 100 logical units cover 200 device pixels, which is a
  // factor of 2.
  EXPECT_EQ(we, TSize(100, 100));
  EXPECT_EQ(ve, TSize(200, 200));
  // GetPixel takes logical coordinates. Under the doubled mapping InkBox would step over two
  // device pixels at a time and find the original size, so the mapping is reset before measuring.
  SetMapMode(zdc, MM_TEXT);
  const TRect two = InkBox(zdc, area);
  EXPECT_NEAR(two.Width(), 2 * one.Width(), 3);
  EXPECT_NEAR(two.Height(), 2 * one.Height(), 3);
}

TEST_F(RichEditForm, MeasuresHeightsAndUnwrappedWidths) {
  e_->SetRTFText("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 a\\par}");
  // A width of 0 means no wrapping limit here, so this is the height of one line: 10 points are
  // about 13 pixels, plus the line's spacing.
  const int32_t line = TPXRichEdit::MeasureRichTextHeight(e_, nullptr, 0);
  EXPECT_GT(line, 10);
  EXPECT_LT(line, 20);
  e_->SetRTFText("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 a long first line of words\\par b\\par c\\par}");
  const int32_t three = TPXRichEdit::MeasureRichTextHeight(e_, nullptr, 0);
  EXPECT_NEAR(three, 3 * line, 2) << "one line per paragraph";
  // At 40 pixels the long first paragraph needs several lines, so the total must exceed that of
  // three single lines.
  EXPECT_GT(TPXRichEdit::MeasureRichTextHeight(e_, nullptr, 40), three) << "a narrow width wraps";

  // The unwrapped width is the longest line's end, measured against the same text in the
  // same font through the device context.
  const int32_t w = e_->GetUnwrappedWidth();
  // Measuring the unwrapped width must leave the control's own word wrap on.
  EXPECT_TRUE(e_->WordWrap());
  TBitmap b;
  b.Canvas()->Font()->SetName("Arial");
  // 10 points match the \fs20 of the text above, since RTF gives sizes in half points.
  b.Canvas()->Font()->SetSize(10);
  const int32_t gdi = b.Canvas()->TextWidth("a long first line of words");
  // The result is the plain text width plus about 2, the same 2 that remains for an empty text
  // below; the tolerance of 3 allows for differences in layout.
  EXPECT_NEAR(w, gdi + 2, 3);
  e_->SetRTFText("");
  EXPECT_EQ(e_->GetUnwrappedWidth(), 2) << "the margin and 1";
}
