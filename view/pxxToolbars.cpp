// TPXRichToolbar: layout, placement at the edit, refreshing from the edit's selection, the
// buttons' actions and the painting of the font and colour boxes.
#include "view/pxxToolbars.h"

#include <algorithm>
#include <array>

#include "core/pxwords.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/ExtCtrls_paintbox.h"
#include "platform/forms/Menus.h"
#include "platform/gdi/ImgList.h"
#include "view/pxxRichEdit.h"
#include "view/pxxThemes.h"

PX_CLASS_INFO(TPXRichToolbar, TForm)

void RegisterRichToolbarClasses() {
  // The lookup first makes repeated calls harmless: a class already registered under this name is
  // left alone.
  if (!GetClass("TPXRichToolbar")) RegisterClass(TPXRichToolbar::StaticClass());
}

namespace {

// Which effect bit a style button sets.
DWORD StyleBit(const TPXRichToolbar* T, TObject* Sender) {
  // Matched by pointer identity, so the result is 0 for a sender other than the three style
  // buttons.
  if (Sender == T->btnBold) return CFE_BOLD;
  if (Sender == T->btnItalics) return CFE_ITALIC;
  if (Sender == T->btnUnderline) return CFE_UNDERLINE;
  return 0;
}

}  // namespace

// The timer is owned by the form and starts disabled. DoShow and DoHide switch it, so the bar
// checks its place ten times a second while shown and follows an edit that moves or resizes.
TPXRichToolbar::TPXRichToolbar(TComponent* AOwner)
    : TForm(AOwner), FAutoToolbar(std::make_unique<TPXRichAutoToolbar>()) {
  FTimer = new TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(100);
  FTimer->SetOnTimer(TNotifyEvent([this](TObject*) { UpdatePosition(); }));
}

TPXRichToolbar::~TPXRichToolbar() = default;

void TPXRichToolbar::WndProc(TMessage& Message) {
  TForm::WndProc(Message);
  // Activated by its showing or a click, the bar hands the focus straight back to the edit.
  if (Message.Msg == WM_ACTIVATE && LOWORD(Message.WParam) != WA_INACTIVE) FocusEdit();
}

void TPXRichToolbar::CreateParams(TCreateParams& Params) {
  TForm::CreateParams(Params);
  // A frameless tool window: no task-bar entry, and it never keeps the focus from the edit.
  Params.ExStyle |= WS_EX_TOOLWINDOW;
}

// Assigns into the bar's own settings object, so the caller keeps ownership of Value. The position
// is read again at the next timer tick, but the choice of buttons changes only when ApplyLayout
// runs.
void TPXRichToolbar::SetAutoToolbar(TPXRichAutoToolbar* Value) { FAutoToolbar->Assign(Value); }

// Null when the bar is owned by something other than a rich edit, so callers test the result or go
// through CanAct first.
TPXRichEdit* TPXRichToolbar::Edit() const { return dynamic_cast<TPXRichEdit*>(Owner()); }

// Every action handler asks this first. While FUpdating is set, buttons are being changed by code,
// and a handler fired by that must not write back to the edit.
bool TPXRichToolbar::CanAct() const { return !FUpdating && Edit(); }

void TPXRichToolbar::FocusEdit() {
  if (TPXRichEdit* e = Edit(); e && e->CanFocus()) ::SetFocus(e->Handle());
}

// ---------------------------------------------------------------------------------------------
// Creation

void TPXRichToolbar::BindComponents() {
  // The field's declared type drives the cast, so a component with the right name but another
  // class fails just like an absent one. After a full run each field bound here is non-null, which
  // the other methods rely on.
  auto bind = [this](auto*& Field, const char* Name) {
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(Field)>>;
    Field = dynamic_cast<T*>(FindComponent(Name));
    if (!Field) throw EComponentError(Format("The tool bar form has no component %s", Name));
  };
  bind(pnlToolbar, "pnlToolbar");
  bind(REToolbar, "REToolbar");
  bind(btnFont, "btnFont");
  bind(pbxFont, "pbxFont");
  bind(btnFontSize, "btnFontSize");
  bind(pbxFontColor, "pbxFontColor");
  bind(btnBold, "btnBold");
  bind(btnItalics, "btnItalics");
  bind(btnUnderline, "btnUnderline");
  bind(Panel2, "Panel2");
  bind(btnAlign, "btnAlign");
  bind(btnAlignLeft, "btnAlignLeft");
  bind(btnAlignCenter, "btnAlignCenter");
  bind(btnAlignRight, "btnAlignRight");
  bind(btnAlignJustify, "btnAlignJustify");
  bind(Panel3, "Panel3");
  bind(btnBullets, "btnBullets");
  bind(btnNumbering, "btnNumbering");
  bind(imlToolbar, "imlToolbar");
  bind(popAlign, "popAlign");
  bind(popFunctions, "popFunctions");
  bind(pitAlignLeft, "pitAlignLeft");
  bind(pitAlignRight, "pitAlignRight");
  bind(pitAlignCenter, "pitAlignCenter");
  bind(pitAlignJustify, "pitAlignJustify");
  bind(pitCut, "pitCut");
  bind(pitCopy, "pitCopy");
  bind(pitPaste, "pitPaste");
  bind(pitUndo, "pitUndo");
  bind(pitRedo, "pitRedo");
}

void TPXRichToolbar::WireEvents() {
  // Turns a member function into an event that captures the bar, so one handler can serve several
  // controls and tell them apart by Sender.
  auto notify = [this](void (TPXRichToolbar::*Handler)(TObject*)) {
    return TNotifyEvent([this, Handler](TObject* Sender) { (this->*Handler)(Sender); });
  };
  pbxFont->SetOnPaint(notify(&TPXRichToolbar::PaintFont));
  pbxFontColor->SetOnPaint(notify(&TPXRichToolbar::PaintFontColor));
  for (TToolButton* b : {btnBold, btnItalics, btnUnderline}) b->SetOnClick(notify(&TPXRichToolbar::StyleClick));
  btnFont->SetOnClick(notify(&TPXRichToolbar::FontClick));
  pbxFont->SetOnClick(notify(&TPXRichToolbar::FontClick));
  pbxFontColor->SetOnClick(notify(&TPXRichToolbar::FontColorClick));
  // Wired to mouse-up instead of a click because the handler needs Y to choose between growing and
  // shrinking.
  btnFontSize->SetOnMouseUp(TMouseEvent([this](TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X,
                                               int32_t Y) { FontSizeUp(Sender, Button, Shift, X, Y); }));
  // The buttons and the menu items share one handler, which reads the alignment from the sender's
  // Tag.
  for (TToolButton* b : {btnAlignLeft, btnAlignCenter, btnAlignRight, btnAlignJustify})
    b->SetOnClick(notify(&TPXRichToolbar::AlignmentClick));
  for (TMenuItem* m : {pitAlignLeft, pitAlignRight, pitAlignCenter, pitAlignJustify})
    m->SetOnClick(notify(&TPXRichToolbar::AlignmentClick));
  btnAlign->SetOnClick(notify(&TPXRichToolbar::AlignCycle));
  btnBullets->SetOnClick(notify(&TPXRichToolbar::ListClick));
  btnNumbering->SetOnClick(notify(&TPXRichToolbar::ListClick));
  for (TMenuItem* m : {pitCut, pitCopy, pitPaste, pitUndo, pitRedo}) m->SetOnClick(notify(&TPXRichToolbar::FunctionClick));
}

void TPXRichToolbar::DoCreate() {
  // Binding comes first because the picture list and the wiring below dereference the bound
  // fields. The inherited call comes last, so whatever it triggers finds the bar complete.
  BindComponents();
  // The eleven 24 x 24 button pictures, magenta transparent.
  auto strip = std::make_unique<TBitmap>();
  strip->LoadFromResourceName(HInstance, "PXRICHTOOLBAR");
  imlToolbar->AddMasked(strip.get(), static_cast<TColor>(0xFF00FF));
  WireEvents();
  TForm::DoCreate();
}

// Runs at each showing, so the texts are fetched again every time. Words 323 to 326 serve both as
// button hints and as menu captions.
void TPXRichToolbar::ApplyLanguage() {
  struct Hint {
    TControl* Control;
    uint16_t Word;
  };
  for (const Hint& h : std::initializer_list<Hint>{
           {btnFont, 327}, {pbxFont, 307}, {btnFontSize, 308}, {pbxFontColor, 309}, {btnBold, 328},
           {btnItalics, 329}, {btnUnderline, 330}, {btnAlign, 333}, {btnAlignLeft, 323}, {btnAlignCenter, 325},
           {btnAlignRight, 324}, {btnAlignJustify, 326}, {btnBullets, 331}, {btnNumbering, 332}})
    h.Control->SetHint(GetLanguageWord(h.Word));
  pitAlignLeft->SetCaption(GetLanguageWord(323));
  pitAlignRight->SetCaption(GetLanguageWord(324));
  pitAlignCenter->SetCaption(GetLanguageWord(325));
  pitAlignJustify->SetCaption(GetLanguageWord(326));
  REToolbar->SetShowHint(true);
  SetShowHint(true);
}

void TPXRichToolbar::DoShow() {
  FTimer->SetEnabled(true);
  // UpdatePosition, reached from here, returns early while the form does not count as visible; in
  // that case the next timer tick places the bar.
  ApplyLayout();
  ApplyLanguage();
  TForm::DoShow();
}

void TPXRichToolbar::DoHide() {
  FTimer->SetEnabled(false);
  TForm::DoHide();
}

// ---------------------------------------------------------------------------------------------
// Layout and placement

void TPXRichToolbar::ApplyLayout() {
  const TPXRichToolbarButtons excluded = FAutoToolbar->ExcludedButtons();
  const bool alignment = !excluded.Contains(pxrbAlignment), wide = FAutoToolbar->WideToolbar();
  // Bullets and numbering share one exclusion flag, so they come and go together.
  btnBullets->SetVisible(!excluded.Contains(pxrbBullets));
  btnNumbering->SetVisible(!excluded.Contains(pxrbBullets));
  btnAlign->SetVisible(alignment && !wide);
  for (TToolButton* b : {btnAlignLeft, btnAlignCenter, btnAlignRight, btnAlignJustify}) b->SetVisible(alignment && wide);
  REToolbar->ArrangeItems();
  UpdatePosition();
}

void TPXRichToolbar::UpdatePosition() {
  TPXRichEdit* e = Edit();
  if (!Visible() || !e) return;
  pnlToolbar->SetParentColor(false);
  pnlToolbar->SetColor(clBtnFace);
  SetColor(ThemedColor(3, clWindowFrame, false));
  const int32_t bw = BorderWidth(), h = REToolbar->Height();
  // The bar is never wider than the edit. With an edit 200 wide, a tool bar of 300 x 26 and a
  // border of 1, w is 200, the panel gets 198 x 26 and the form 200 x 28.
  const int32_t w = std::min(e->Width(), REToolbar->Width() + 2 * bw);
  pnlToolbar->SetBounds(0, 0, w - 2 * bw, h);
  const TPoint origin = e->ClientOrigin();
  // Above the edit, the form's own height plus a gap of 4 pixels is subtracted: for h = 26 and bw
  // = 1 the top lies 32 pixels over the edit's client origin.
  const int32_t top = FAutoToolbar->Position() == pxpBelow ? origin.Y + e->Height() : origin.Y - h - 2 * bw - 4;
  SetBounds(origin.X - 2, top, w, h + 2 * bw);
}

// ---------------------------------------------------------------------------------------------
// Refreshing from the edit

void TPXRichToolbar::UpdateState() {
  TPXRichEdit* e = Edit();
  if (!e) return;
  FUpdating = true;
  try {
    TPXTextAttributes* a = e->SelAttributes();
    btnBold->SetDown(a->HasEffect(CFE_BOLD));
    btnItalics->SetDown(a->HasEffect(CFE_ITALIC));
    btnUnderline->SetDown(a->HasEffect(CFE_UNDERLINE));
    const int32_t numbering = e->Paragraph()->Numbering();
    btnBullets->SetDown(numbering == 1);
    btnNumbering->SetDown(numbering == 2);
    const int32_t align = e->Paragraph()->Alignment();
    if (FAutoToolbar->WideToolbar()) {
      // The other buttons are released before the matching one is pressed, so the match is the
      // last to change. An alignment that equals no Tag leaves all four up.
      for (TToolButton* b : {btnAlignLeft, btnAlignCenter, btnAlignRight, btnAlignJustify})
        if (b->Tag() != align) b->SetDown(false);
      for (TToolButton* b : {btnAlignLeft, btnAlignCenter, btnAlignRight, btnAlignJustify})
        if (b->Tag() == align) b->SetDown(true);
    } else {
      for (TMenuItem* m : {pitAlignLeft, pitAlignRight, pitAlignCenter, pitAlignJustify}) m->SetChecked(m->Tag() == align);
      // The first four pictures belong to the alignments; the clamp keeps the index among them for
      // an unexpected value, so 5 shows picture 3.
      btnAlign->SetImageIndex(std::clamp(align, 0, 3));
    }
    // Equal ends mean an empty selection, which leaves nothing to cut or copy.
    const CHARRANGE sel = e->GetSelection();
    pitCut->SetEnabled(sel.cpMin != sel.cpMax);
    pitCopy->SetEnabled(sel.cpMin != sel.cpMax);
    // These queries are made only once the edit has a window; until then the three items keep
    // their previous state.
    if (e->HandleAllocated()) {
      pitUndo->SetEnabled(e->CanUndo());
      pitRedo->SetEnabled(e->CanRedo());
      pitPaste->SetEnabled(e->CanPaste());
    }
    // The boxes read name, size and colour from the edit as they paint, so a repaint is all the
    // refresh they need.
    pbxFont->Invalidate();
    pbxFontColor->Invalidate();
  } catch (...) {
    // Without this reset an exception would leave CanAct false and the buttons dead until a later
    // refresh succeeded.
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

// ---------------------------------------------------------------------------------------------
// Actions

void TPXRichToolbar::StyleClick(TObject* Sender) {
  if (!CanAct()) return;
  auto* b = static_cast<TToolButton*>(Sender);
  // Down already holds the state after the click, so it says whether to set or clear the effect.
  // The button shows the result itself, and no UpdateState follows.
  Edit()->SelAttributes()->SetEffect(StyleBit(this, Sender), b->Down());
  FocusEdit();
}

void TPXRichToolbar::FontClick(TObject*) {
  if (!CanAct()) return;
  // The dialog opens under the tool bar.
  Edit()->ExecuteFontDialog(Left(), Top() + Height());
  // The dialog can change the style as well as the font name and size, so the whole bar is read
  // again.
  UpdateState();
  FocusEdit();
}

void TPXRichToolbar::FontColorClick(TObject*) {
  if (!CanAct()) return;
  // The dialog opens under the colour box.
  const TPoint p = pbxFontColor->ClientToScreen(TPoint(0, pbxFontColor->Height()));
  Edit()->SelectTextColor(p.X, p.Y);
  UpdateState();
  FocusEdit();
}

void TPXRichToolbar::FontSizeUp(TObject*, TMouseButton, TShiftState, int32_t, int32_t Y) {
  if (!CanAct()) return;
  TPXTextAttributes* a = Edit()->SelAttributes();
  // The button works as an up and down pair: at a height of 22, Y from 0 to 10 adds one to the
  // size and Y from 11 on takes one away.
  a->SetSize(a->Size() + (Y < btnFontSize->Height() / 2 ? 1 : -1));
  UpdateState();
  FocusEdit();
}

void TPXRichToolbar::AlignmentClick(TObject* Sender) {
  if (!CanAct()) return;
  // The sender may be a tool button or a menu item, so the cast goes only as far as TComponent,
  // the base that supplies Tag.
  Edit()->Paragraph()->SetAlignment(static_cast<TComponent*>(Sender)->Tag());
  UpdateState();
  FocusEdit();
}

void TPXRichToolbar::AlignCycle(TObject*) {
  if (!CanAct()) return;
  TPXParaAttributes* p = Edit()->Paragraph();
  const int32_t align = p->Alignment();
  // Steps 0, 1, 2, 3 and back to 0; a value outside that range also restarts at 0.
  p->SetAlignment(align >= 3 || align < 0 ? 0 : align + 1);
  UpdateState();
  FocusEdit();
}

void TPXRichToolbar::ListClick(TObject* Sender) {
  if (!CanAct()) return;
  // Bullets and numbering release each other.
  FUpdating = true;
  // Only the button just pressed releases its partner, so at most one is down when the paragraph
  // is set below. If the click released a button and neither is down, the list formatting is
  // removed.
  if (Sender == btnBullets && btnBullets->Down()) btnNumbering->SetDown(false);
  if (Sender == btnNumbering && btnNumbering->Down()) btnBullets->SetDown(false);
  // Cleared before UpdateState, which sets and clears the same flag for itself.
  FUpdating = false;
  TPXParaAttributes* p = Edit()->Paragraph();
  if (btnBullets->Down()) {
    p->SetNumbering(1);
  } else if (btnNumbering->Down()) {
    p->SetNumbering(2);
    p->SetNumberingStyle(1);
    p->SetNumberingStart(1);
  } else {
    p->SetNumbering(0);
  }
  UpdateState();
  FocusEdit();
}

void TPXRichToolbar::FunctionClick(TObject* Sender) {
  if (!CanAct()) return;
  TPXRichEdit* e = Edit();
  if (Sender == pitCut) e->CutToClipboard();
  else if (Sender == pitCopy) e->CopyToClipboard();
  else if (Sender == pitPaste) e->PasteFromClipboard();
  else if (Sender == pitUndo) e->Undo();
  else if (Sender == pitRedo) e->Redo();
  // Each command can alter the text, the selection or the undo state, so the enabled items and
  // pressed buttons are read anew.
  UpdateState();
  FocusEdit();
}

// ---------------------------------------------------------------------------------------------
// Painting

void TPXRichToolbar::PaintFont(TObject*) {
  TCanvas* c = pbxFont->Canvas();
  const int32_t w = pbxFont->Width(), h = pbxFont->Height();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(TRect(0, 0, w, h));
  c->Pen()->SetColor(clBtnShadow);
  // Two frames share the box: for w = 150 the name's runs from 2 to 118 and the size's from 120 to
  // 148. Without an edit they stay empty.
  c->Rectangle(2, 2, w - 32, h - 2);
  c->Rectangle(w - 30, 2, w - 2, h - 2);
  TPXRichEdit* e = Edit();
  if (!e) return;
  std::string name = e->SelAttributes()->Name();
  const std::string size = std::to_string(e->SelAttributes()->Size());
  c->Font()->Assign(Font());
  c->Brush()->SetStyle(bsClear);
  // The name starts at 6 and may take w - 42 pixels, which ends it 4 pixels short of its frame's
  // right edge.
  if (c->TextWidth(name) > w - 42) {
    // Whole characters come off the end until the name and the dots fit.
    while (!name.empty() && c->TextWidth(name + "...") > w - 42) {
      // Names are cut as UTF-8: bytes of the form 10xxxxxx continue a character, so the cut moves
      // back to its first byte. "Café" has five bytes; cut goes from 4 to 3 and leaves "Caf".
      size_t cut = name.size() - 1;
      while (cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80) --cut;
      name.resize(cut);
    }
    name += "...";
  }
  // An empty name has no height to centre by, so a sample text stands in for the measurement.
  c->TextOut(6, (h - c->TextHeight(name.empty() ? "Wg" : name)) / 2, name);
  c->TextOut(w - 30 + (30 - c->TextWidth(size)) / 2, (h - c->TextHeight(size)) / 2, size);
  // The clear style was only for drawing text over the frames; the canvas is left with a solid
  // brush again.
  c->Brush()->SetStyle(bsSolid);
}

void TPXRichToolbar::PaintFontColor(TObject*) {
  TCanvas* c = pbxFontColor->Canvas();
  const int32_t w = pbxFontColor->Width(), h = pbxFontColor->Height();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(TRect(0, 0, w, h));
  c->Pen()->SetColor(clBtnShadow);
  TPXRichEdit* e = Edit();
  c->Brush()->SetColor(e ? e->SelAttributes()->Color() : clBtnFace);
  // Chosen so that the swatch is a square of side w - 6, centred vertically: with w = 24 and h =
  // 30, y is 6 and the rectangle spans 2 to 20 by 6 to 24.
  const int32_t y = (h - w + 6) / 2;
  c->Rectangle(2, y, w - 4, h - y);
}
