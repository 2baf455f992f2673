// The rich edit control: editing keys and mouse, scrolling, painting, the clipboard, address
// detection and the rich edit's messages over its document.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/RichEditControl.h"
#include "platform/forms/StdCtrls.h"
#include "platform/gdi/Clipbrd.h"
#include "platform/rtl/SysUtils.h"

// Turns keys, mouse input and rich edit messages into edits of a text document and draws the
// result in a window. Public methods mostly send a message to the control itself, so callers and
// outside senders share the handling in DefaultHandler. Typing, deleting and plain-text pasting
// run through TypeUnits, while caret moves run through MoveTo; both update the document's
// selection first and then the Anchor and Caret kept here. Edited follows a change of the text and
// SelChanged a change of the selection, and these raise the notifications that Dispatch turns into
// virtual calls and events. Layout is lazy: Relayout must run before anything is measured, and
// setting LaidOutWidth to -2 forces the next one.
PX_CLASS_INFO(TCustomRichEdit, TWinControl)

namespace {

// Resolves system colours such as clWindow to real ones; the mask leaves the top byte 0, as a
// COLORREF needs.
COLORREF Rgb(TColor c) { return static_cast<COLORREF>(ColorToRGB(c)) & 0x00FFFFFF; }

constexpr int32_t kLeftMargin = 1;  // pixels between the border and the text

// Punctuation counts as part of a word here, so double-clicking and link detection both run up to
// the next blank or control character.
bool IsWordUnit(char16_t u) { return u > u' ' && u != u'\r' && u != u'\v'; }

// Address schemes the control turns into links.
constexpr std::u16string_view kSchemes[] = {u"http://", u"https://", u"ftp://", u"file:", u"mailto:", u"www."};

// The static keeps the id after the first call, so the format name is registered once and copy,
// paste and EM_CANPASTE agree on it.
UINT RtfClipboardFormat() {
  static const UINT id = RegisterClipboardFormat("Rich Text Format");
  return id;
}

}  // namespace

// View and input state that the document does not hold. Some of it is set before a window exists,
// and it survives the window being recreated.
struct TCustomRichEdit::TState {
  // The end of the selection that stays put while Caret moves. The document reports just cpMin and
  // cpMax, so this pair is what remembers the direction: Anchor 8 with Caret 3 is the range 3 to 8
  // selected backwards.
  int32_t Anchor = 0;
  int32_t Caret = 0;
  int32_t ScrollX = 0, ScrollY = 0;  // pixels scrolled out
  // ENM_* bits that gate the notifications. It is 0 until CreateWnd sets it, and setting it
  // returns the former mask.
  DWORD EventMask = 0;
  bool SystemBack = true;
  COLORREF Back = 0xFFFFFF;
  // Zoom as a fraction; 0 over 0 means no zoom, which Scale reports as 1.0.
  int32_t ZoomNum = 0, ZoomDen = 0;
  bool AutoUrl = false;
  DWORD Options = ECO_AUTOWORDSELECTION;
  DWORD LangOptions = IMF_AUTOFONT;
  DWORD TextMode = TM_RICHTEXT | TM_MULTILEVELUNDO;
  DWORD Typography = 0;
  // Greatest text length, in UTF-16 units, that TypeUnits lets the user reach. CreateWnd replaces
  // this starting value from FMaxLength.
  int32_t Limit = 32767;
  bool Selecting = false;
  bool HasCaret = false;
  // First half of a surrogate pair received by WM_CHAR, held until its second half comes; 0 when
  // none is waiting.
  char16_t PendingSurrogate = 0;
  // Width last given to the document, in document pixels, with 0 for no wrapping. Real widths are
  // never negative, so -2 matches none of them and makes the next Relayout do its work.
  double LaidOutWidth = -2;
};

TCustomRichEdit::TCustomRichEdit(TComponent* AOwner)
    : TWinControl(AOwner), FDoc(std::make_unique<TRichEditDocument>()), FState(std::make_unique<TState>()) {
  SetBounds(Left(), Top(), 185, 89);
  SetTabStop(true);
  SetColor(clWindow);
  SetParentColor(false);
  SetCursor(crIBeam);
}

// Defined here, where TState is complete, because the unique_ptr to it cannot be destroyed from
// the header's forward declaration.
TCustomRichEdit::~TCustomRichEdit() = default;

// ---- properties

std::string TCustomRichEdit::GetText() const {
  // The document holds one unit per paragraph end and per line break, so "a\rb\vc" comes out as
  // "a\r\nb\nc". Offsets into this string therefore differ from document positions such as
  // SelStart.
  std::u16string t = FDoc->Text();
  std::u16string out;
  out.reserve(t.size());
  for (char16_t u : t) {
    if (u == u'\r') out += u"\r\n";
    else out += u == u'\v' ? u'\n' : u;
  }
  return Utf16ToUtf8(out);
}

void TCustomRichEdit::SetText(const std::string& Value) {
  // The format is chosen by the leading characters alone, which is how LoadRtf can simply forward
  // here and still accept plain text.
  if (Value.rfind("{\\rtf", 0) == 0) FDoc->LoadRtf(Value);
  else FDoc->LoadText(Value);
  // The old positions may lie past the end of the new text, so caret and scrolling go back to the
  // start before Edited measures and notifies.
  FState->Anchor = FState->Caret = 0;
  FState->ScrollX = FState->ScrollY = 0;
  Edited();
  Perform(CM_TEXTCHANGED, 0, 0);
}

std::string TCustomRichEdit::SaveRtf() const {
  if (FPlainText) return GetText();
  return FDoc->SaveRtf();
}

void TCustomRichEdit::LoadRtf(std::string_view Value) { SetText(std::string(Value)); }

int32_t TCustomRichEdit::SelStart() { return FDoc->Selection().cpMin; }

// Collapses the selection to a caret at Value, so a caller who wants a range sets the start first
// and the length afterwards.
void TCustomRichEdit::SetSelStart(int32_t Value) {
  CHARRANGE r{Value, Value};
  Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
}

int32_t TCustomRichEdit::SelLength() {
  const CHARRANGE r = FDoc->Selection();
  return r.cpMax - r.cpMin;
}

void TCustomRichEdit::SetSelLength(int32_t Value) {
  // A negative length counts as 0. With the start at 5, a Value of 3 selects 5 to 8, and the caret
  // end is then scrolled into view.
  CHARRANGE r{SelStart(), SelStart() + std::max(Value, 0)};
  Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
  Perform(EM_SCROLLCARET, 0, 0);
}

std::string TCustomRichEdit::SelText() {
  const CHARRANGE r = FDoc->Selection();
  // Positions index the raw document text, so the cut is made before any conversion. Paragraph
  // ends stay a single CR, unlike in GetText, and the number of UTF-16 units equals SelLength.
  std::u16string t = FDoc->Text().substr(static_cast<size_t>(r.cpMin), static_cast<size_t>(r.cpMax - r.cpMin));
  std::replace(t.begin(), t.end(), u'\v', u'\n');
  return Utf16ToUtf8(t);
}

void TCustomRichEdit::SetSelText(const std::string& Value) {
  // The 1 asks for an undoable replacement. The handler expects UTF-8 and tests neither read-only
  // nor the length limit, so code can write where the user cannot.
  Perform(EM_REPLACESEL, 1, reinterpret_cast<LPARAM>(Value.c_str()));
}

void TCustomRichEdit::SelectAll() {
  // A cpMax of -1 stands for the end of the text in the rich edit's selection messages.
  CHARRANGE r{0, -1};
  Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
}

void TCustomRichEdit::ClearSelection() { Perform(WM_CLEAR, 0, 0); }
void TCustomRichEdit::CutToClipboard() { Perform(WM_CUT, 0, 0); }
void TCustomRichEdit::CopyToClipboard() { Perform(WM_COPY, 0, 0); }
void TCustomRichEdit::PasteFromClipboard() { Perform(WM_PASTE, 0, 0); }
void TCustomRichEdit::Undo() { Perform(EM_UNDO, 0, 0); }
void TCustomRichEdit::ClearUndo() { Perform(EM_EMPTYUNDOBUFFER, 0, 0); }

void TCustomRichEdit::SetReadOnly(bool Value) {
  // The flag lives both here and in the ECO_READONLY option bit. EM_SETOPTIONS recomputes
  // FReadOnly from the options, so if the two drifted apart, changing an unrelated option would
  // flip the read-only state.
  FReadOnly = Value;
  if (Value) FState->Options |= ECO_READONLY;
  else FState->Options &= ~ECO_READONLY;
}

void TCustomRichEdit::SetWordWrap(bool Value) {
  if (FWordWrap == Value) return;
  FWordWrap = Value;
  // Wrapping decides the horizontal scroll bar and ES_AUTOHSCROLL in CreateParams, so an existing
  // window has to be built anew.
  if (HandleAllocated()) RecreateWnd();
  Relayout();
  Invalidate();
}

void TCustomRichEdit::SetScrollBars(TScrollStyle Value) {
  if (FScrollBars == Value) return;
  FScrollBars = Value;
  RecreateWnd();
}

void TCustomRichEdit::SetHideSelection(bool Value) {
  if (FHideSelection == Value) return;
  FHideSelection = Value;
  RecreateWnd();
}

void TCustomRichEdit::SetMaxLength(int32_t Value) {
  FMaxLength = std::max(Value, 0);
  // 0 means no limit to the caller and is sent as a very large number. Without a window the value
  // is just stored, and CreateWnd sends it later.
  if (HandleAllocated()) Perform(EM_EXLIMITTEXT, 0, FMaxLength == 0 ? 0x7FFFFFF0 : FMaxLength);
}

void TCustomRichEdit::SetBorderStyle(TBorderStyle Value) {
  if (FBorderStyle == Value) return;
  FBorderStyle = Value;
  RecreateWnd();
}

// ---- window

void TCustomRichEdit::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Style |= DWORD(ES_MULTILINE) | DWORD(ES_SAVESEL) | DWORD(WS_CLIPSIBLINGS) | DWORD(WS_CLIPCHILDREN);
  // Scroll bar bits from the inherited styles are dropped first, so that FScrollBars alone
  // decides. The horizontal bar also needs wrapping to be off, since wrapped text is kept at
  // ScrollX 0.
  Params.Style &= ~(WS_HSCROLL | WS_VSCROLL);
  if (FScrollBars == ssVertical || FScrollBars == ssBoth) Params.Style |= WS_VSCROLL;
  if (!FWordWrap && (FScrollBars == ssHorizontal || FScrollBars == ssBoth)) Params.Style |= WS_HSCROLL;
  if (!FWordWrap) Params.Style |= ES_AUTOHSCROLL;
  if (FReadOnly) Params.Style |= ES_READONLY;
  if (!FHideSelection) Params.Style |= ES_NOHIDESEL;
  if (FBorderStyle == bsSingle) {
    if (Ctl3D()) Params.ExStyle |= WS_EX_CLIENTEDGE;
    else Params.Style |= WS_BORDER;
  }
  // Windows sends WM_LBUTTONDBLCLK just to window classes with this style; selecting a word by
  // double-click depends on it.
  Params.WindowClass.style |= CS_DBLCLKS;
}

void TCustomRichEdit::CreateWnd() {
  TWinControl::CreateWnd();
  // The mask is replaced as a whole and leaves out ENM_LINK, so whoever wants EN_LINK must add the
  // bit again after each creation of the window, including the ones the property setters cause
  // through RecreateWnd.
  Perform(EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SELCHANGE | ENM_REQUESTRESIZE | ENM_PROTECTED);
  Perform(EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(Rgb(Color())));
  Perform(EM_EXLIMITTEXT, 0, FMaxLength == 0 ? 0x7FFFFFF0 : FMaxLength);
  Relayout();
  UpdateScrollBar();
}

void TCustomRichEdit::Resize() {
  TWinControl::Resize();
  Relayout();
  UpdateScrollBar();
}

double TCustomRichEdit::Scale() const {
  const TState& s = *FState;
  // A zoom of 3 over 2 gives 1.5. The test on the denominator also keeps the unset 0 over 0 away
  // from the division.
  if (s.ZoomNum > 0 && s.ZoomDen > 0) return static_cast<double>(s.ZoomNum) / s.ZoomDen;
  return 1.0;
}

TRect TCustomRichEdit::TextArea() const {
  const TRect c = const_cast<TCustomRichEdit*>(this)->ClientRect();
  // The right edge is never put left of the left one, so the width cannot go negative in a tiny
  // window: a client width of 185 leaves 183 for text, and a width of 1 leaves 0.
  return TRect(c.Left + kLeftMargin, c.Top, std::max(c.Left + kLeftMargin, c.Right - kLeftMargin), c.Bottom);
}

void TCustomRichEdit::Relayout() {
  // The zoom is divided out because the document lays out unzoomed: 183 window pixels at a zoom of
  // 1.5 wrap at 122 document pixels. An unchanged width returns at once, which lets measuring
  // methods call this freely.
  const double w = FWordWrap ? TextArea().Width() / Scale() : 0;
  if (w == FState->LaidOutWidth) return;
  FState->LaidOutWidth = w;
  // A width of 0 tells the document not to wrap, so a wrapped layout is given at least 1.
  FDoc->SetLayoutWidth(FWordWrap ? std::max(w, 1.0) : 0);
}

void TCustomRichEdit::UpdateScrollBar() {
  if (!HandleAllocated() || !(GetWindowLong(Handle(), GWL_STYLE) & WS_VSCROLL)) return;
  Relayout();
  const TRect area = TextArea();
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  // The range of a scroll bar includes its end, hence the -1. For 400 pixels of text in a window
  // of 89, nMax is 399 and the furthest thumb position is 399 - 89 + 1 = 311, the same limit
  // WM_VSCROLL computes.
  si.nMax = std::max(0, static_cast<int32_t>(std::ceil(FDoc->LayoutHeight() * Scale())) - 1);
  si.nPage = static_cast<UINT>(std::max(area.Height(), 0));
  si.nPos = FState->ScrollY;
  SetScrollInfo(Handle(), SB_VERT, &si, TRUE);
}

TPoint TCustomRichEdit::PointFromPos(int32_t Pos) {
  Relayout();
  double x, y, h;
  FDoc->CaretRect(Pos, x, y, h);
  const TRect area = TextArea();
  const double k = Scale();
  // Document pixels are zoomed first and scrolled afterwards, since the scroll offsets are in
  // window pixels. The result is in client coordinates and lies outside the window for text that
  // is scrolled out.
  return TPoint(area.Left + static_cast<int32_t>(std::floor(x * k)) - FState->ScrollX,
                area.Top + static_cast<int32_t>(std::floor(y * k)) - FState->ScrollY);
}

int32_t TCustomRichEdit::PosFromPoint(int32_t X, int32_t Y) {
  Relayout();
  const TRect area = TextArea();
  const double k = Scale();
  // The inverse of PointFromPos: scrolling is added back before the zoom is divided out. With no
  // scrolling and a zoom of 1.5, X 31 minus the margin of 1 gives 20 document pixels.
  return FDoc->HitTest((X - area.Left + FState->ScrollX) / k, (Y - area.Top + FState->ScrollY) / k);
}

void TCustomRichEdit::ScrollToCaret() {
  Relayout();
  double x, y, h;
  FDoc->CaretRect(FState->Caret, x, y, h);
  const double k = Scale();
  const TRect area = TextArea();
  TState& s = *FState;
  const int32_t top = static_cast<int32_t>(std::floor(y * k)), bottom = static_cast<int32_t>(std::ceil((y + h) * k));
  const int32_t oldY = s.ScrollY, oldX = s.ScrollX;
  // Scrolls by the least amount that shows the caret's line. In a window 89 high scrolled to 0, a
  // line from 80 to 96 sets ScrollY to 96 - 89 = 7; a line already in view changes nothing.
  if (top < s.ScrollY) s.ScrollY = top;
  else if (bottom > s.ScrollY + area.Height()) s.ScrollY = std::max(0, bottom - area.Height());
  if (!FWordWrap) {
    // The caret is one pixel wide, which explains the + 1 below: with 183 pixels of width and the
    // caret at 200, ScrollX becomes 18 and the caret stands in the last visible column, 182.
    const int32_t cx = static_cast<int32_t>(std::floor(x * k));
    if (cx < s.ScrollX) s.ScrollX = cx;
    else if (cx >= s.ScrollX + area.Width()) s.ScrollX = cx - area.Width() + 1;
  } else {
    s.ScrollX = 0;
  }
  if (s.ScrollY != oldY || s.ScrollX != oldX) {
    UpdateScrollBar();
    // The caret moves with the text.
    UpdateCaret();
    Invalidate();
  }
}

void TCustomRichEdit::UpdateCaret() {
  // The system caret is shared by the windows of a thread, so it is touched just between
  // WM_SETFOCUS and WM_KILLFOCUS.
  if (!FState->HasCaret || !HandleAllocated()) return;
  Relayout();
  double x, y, h;
  FDoc->CaretRect(FState->Caret, x, y, h);
  const TPoint p = PointFromPos(FState->Caret);
  // Creating a caret replaces the former one, which is how its height follows the font at the
  // caret. A new caret starts hidden, so ShowCaret must follow.
  CreateCaret(Handle(), nullptr, 1, std::max(1, static_cast<int32_t>(std::ceil(h * Scale()))));
  ::SetCaretPos(p.X, p.Y);
  ShowCaret(Handle());
}

void TCustomRichEdit::PaintWindow(HDC DC) {
  const TRect client = ClientRect();
  TState& s = *FState;
  HBRUSH brush = CreateSolidBrush(s.SystemBack ? Rgb(Color()) : s.Back);
  FillRect(DC, client, brush);
  DeleteObject(brush);
  Relayout();
  const TRect area = TextArea();
  TRichDrawOptions o;
  // With HideSelection on, the highlight depends on the focus, which is why both focus messages
  // invalidate the window.
  o.ShowSelection = !FHideSelection || Focused();
  o.SelectionBack = Rgb(clHighlight);
  o.SelectionText = Rgb(clHighlightText);
  o.WindowText = Rgb(clWindowText);
  o.Links = FLinks;
  const double k = Scale();
  // The origin is moved up and left by the scrolled-out pixels, while area clips the drawing to
  // the visible part.
  FDoc->Draw(DC, area.Left - s.ScrollX, area.Top - s.ScrollY, k, k, area, o);
}

// ---- notifications

void TCustomRichEdit::Notify(UINT Code, NMHDR& Header) {
  // Header must be the first member of its record (SELCHANGE, ENLINK, REQRESIZE), because
  // receivers cast its address back to the whole record.
  Header.hwndFrom = HandleAllocated() ? Handle() : nullptr;
  Header.code = Code;
  Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&Header));
}

void TCustomRichEdit::Edited() {
  // Links are found again first, as their ranges are positions in the old text. The change is
  // announced before the selection change, and without a window neither notification is sent.
  DetectLinks();
  Relayout();
  UpdateScrollBar();
  Invalidate();
  if (HandleAllocated() && (FState->EventMask & ENM_CHANGE))
    Perform(CN_COMMAND, MAKEWPARAM(0, EN_CHANGE), reinterpret_cast<LPARAM>(Handle()));
  SelChanged();
}

void TCustomRichEdit::SelChanged() {
  // Takes over the document's selection unless Anchor and Caret already describe it in either
  // direction. After MoveTo selects 8 back to 3, the range 3 to 8 matches and the caret stays at
  // 3; after an undo that leaves the document at 4, both become 4.
  const CHARRANGE r = FDoc->Selection();
  TState& s = *FState;
  // Keeps the caret end of a selection made backwards.
  if (!((s.Anchor == r.cpMin && s.Caret == r.cpMax) || (s.Anchor == r.cpMax && s.Caret == r.cpMin))) {
    s.Anchor = r.cpMin;
    s.Caret = r.cpMax;
  }
  UpdateCaret();
  Invalidate();
  if (HandleAllocated() && (s.EventMask & ENM_SELCHANGE)) {
    SELCHANGE n;
    n.chrg = r;
    n.seltyp = r.cpMin == r.cpMax ? 0 : 1;
    Notify(EN_SELCHANGE, n.nmhdr);
  }
}

void TCustomRichEdit::Change() {
  if (FOnChange) FOnChange(this);
}

void TCustomRichEdit::SelectionChange() {
  if (FOnSelectionChange) FOnSelectionChange(this);
}

void TCustomRichEdit::RequestSize(const TRect& Rect) { (void)Rect; }

void TCustomRichEdit::CNNotify(TWMNotify& Message) { (void)Message; }

void TCustomRichEdit::Dispatch(TMessage& Message) {
  if (Message.Msg == CN_COMMAND && HIWORD(Message.WParam) == EN_CHANGE) {
    Change();
    return;
  }
  if (Message.Msg == CN_NOTIFY) {
    TWMNotify m(Message);
    if (m.NMHdr) {
      switch (m.NMHdr->code) {
        case EN_SELCHANGE: SelectionChange(); return;
        // The cast holds because REQRESIZE begins with its NMHDR.
        case EN_REQUESTRESIZE: RequestSize(reinterpret_cast<REQRESIZE*>(m.NMHdr)->rc); return;
        default: CNNotify(m); Message.Result = m.Result; return;
      }
    }
  }
  // Inherited handling goes first so that wheel handlers get their chance. DefaultHandler answers
  // a wheel message with 1, so if it was already reached on the way, the test below does not
  // scroll a second time.
  TWinControl::Dispatch(Message);
  // A wheel that no wheel handler of the control or its parents took scrolls the text.
  if (Message.Msg == WM_MOUSEWHEEL && Message.Result == 0) DefaultHandler(Message);
}

// ---- links

void TCustomRichEdit::DetectLinks() {
  // Scans the whole text anew each time. Clearing comes before the AutoUrl test, so switching
  // detection off also removes the links found earlier.
  FLinks.clear();
  if (!FState->AutoUrl) return;
  const std::u16string t = FDoc->Text();
  size_t i = 0;
  while (i < t.size()) {
    if (i > 0 && IsWordUnit(t[i - 1])) {
      ++i;
      continue;
    }
    bool found = false;
    for (std::u16string_view scheme : kSchemes) {
      // At least one unit must follow the scheme, which also keeps the index t[i + scheme.size()]
      // below within the text.
      if (t.size() - i <= scheme.size()) continue;
      bool same = true;
      for (size_t k = 0; k < scheme.size() && same; ++k) {
        char16_t u = t[i + k];
        if (u >= u'A' && u <= u'Z') u = static_cast<char16_t>(u + 32);
        same = u == scheme[k];
      }
      if (!same || !IsWordUnit(t[i + scheme.size()])) continue;
      size_t e = i + scheme.size();
      while (e < t.size() && IsWordUnit(t[e])) ++e;
      // Closing punctuation after an address belongs to the sentence.
      while (e > i + scheme.size() && std::u16string_view(u".,;:!?)'\"").find(t[e - 1]) != std::u16string_view::npos)
        --e;
      FLinks.push_back(CHARRANGE{static_cast<LONG>(i), static_cast<LONG>(e)});
      i = e;
      found = true;
      break;
    }
    if (!found) ++i;
  }
}

int32_t TCustomRichEdit::LinkAt(int32_t X, int32_t Y, CHARRANGE& Range) {
  if (FLinks.empty()) return -1;
  const int32_t pos = PosFromPoint(X, Y);
  // The hit position is a boundary: the character right of it, or left of it at a line end.
  const TPoint at = PointFromPos(pos);
  // If the hit returns boundary 8 but that boundary lies right of the pointer, the pointer is over
  // character 7.
  const int32_t ch = X >= at.X ? pos : pos - 1;
  for (size_t i = 0; i < FLinks.size(); ++i) {
    // cpMax is the first position after the link, so the character there is no longer part of it.
    // Range is written only on a hit.
    if (ch >= FLinks[i].cpMin && ch < FLinks[i].cpMax) {
      Range = FLinks[i];
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// ---- editing

void TCustomRichEdit::MoveTo(int32_t Pos, bool Extend) {
  TState& s = *FState;
  // Callers may pass positions outside the text. Keeping Anchor extends the selection from it:
  // Anchor 8 and Pos 3 select 3 to 8 with the caret at 3. Both ends are set before SelChanged,
  // which then recognises the pair and keeps its direction.
  s.Caret = std::clamp(Pos, 0, FDoc->TextLength());
  if (!Extend) s.Anchor = s.Caret;
  FDoc->SetSelection(s.Anchor, s.Caret);
  ScrollToCaret();
  SelChanged();
}

// Replaces the selection with Units as a user edit; empty Units delete it, which is what the erase
// keys, cut and clear rely on.
void TCustomRichEdit::TypeUnits(std::u16string_view Units) {
  if (FReadOnly) {
    MessageBeep(0);
    return;
  }
  const CHARRANGE r = FDoc->Selection();
  // The selected text is about to go, so its length counts as free: with a limit of 100, a length
  // of 98 and 5 units selected there is room for 7. Input that does not fit is refused whole, not
  // shortened.
  const int32_t room = FState->Limit - (FDoc->TextLength() - (r.cpMax - r.cpMin));
  if (static_cast<int32_t>(Units.size()) > room) {
    MessageBeep(0);
    return;
  }
  FDoc->ReplaceSelection(Units, FState->TextMode & (TM_MULTILEVELUNDO | TM_SINGLELEVELUNDO));
  const int32_t end = FDoc->Selection().cpMax;
  // The caret is placed behind the new text before Edited runs, so change handlers already see the
  // final selection.
  FDoc->SetSelection(end, end);
  FState->Anchor = FState->Caret = end;
  Edited();
  ScrollToCaret();
}

void TCustomRichEdit::KeyDownDefault(uint16_t Key, TShiftState Shift) {
  // The line moves and the page keys depend on current line breaks, so the layout is brought up to
  // date first.
  Relayout();
  const bool ctrl = Shift.Contains(ssCtrl), shift = Shift.Contains(ssShift);
  TState& s = *FState;
  const CHARRANGE sel = FDoc->Selection();
  auto erase = [&](TRichMove How) {
    // Tested before the selection is widened; TypeUnits would refuse the edit too, but only after
    // the document's selection had been altered.
    if (FReadOnly) {
      MessageBeep(0);
      return;
    }
    if (sel.cpMin == sel.cpMax) {
      // Without a selection, the stretch up to the move's target is selected and then deleted:
      // Backspace with the caret at 5 selects 4 to 5. At the edge of the text the move goes
      // nowhere and nothing happens.
      const int32_t to = FDoc->Move(s.Caret, How);
      if (to == s.Caret) return;
      FDoc->SetSelection(std::min(to, s.Caret), std::max(to, s.Caret));
    }
    TypeUnits(u"");
  };
  using enum TRichMove;
  switch (Key) {
    // Without Shift, an existing selection collapses to its near edge instead of moving by a
    // character: with 3 to 8 selected, Left goes to 3 and Right to 8.
    case VK_LEFT: MoveTo(!shift && sel.cpMin != sel.cpMax ? sel.cpMin : FDoc->Move(s.Caret, ctrl ? WordLeft : CharLeft), shift); break;
    case VK_RIGHT: MoveTo(!shift && sel.cpMin != sel.cpMax ? sel.cpMax : FDoc->Move(s.Caret, ctrl ? WordRight : CharRight), shift); break;
    case VK_UP: MoveTo(FDoc->Move(s.Caret, LineUp), shift); break;
    case VK_DOWN: MoveTo(FDoc->Move(s.Caret, LineDown), shift); break;
    case VK_HOME: MoveTo(FDoc->Move(s.Caret, ctrl ? DocStart : LineStart), shift); break;
    case VK_END: MoveTo(FDoc->Move(s.Caret, ctrl ? DocEnd : LineEnd), shift); break;
    case VK_PRIOR:
    case VK_NEXT: {
      // Moves by pixels rather than by a count of lines, as lines differ in height. The page is 10
      // pixels short of the window so that some text stays in view. PointFromPos rounds down, so
      // the extra pixel brings the point back inside the line.
      const TPoint p = PointFromPos(s.Caret);
      const int32_t page = std::max(1, TextArea().Height() - 10);
      MoveTo(PosFromPoint(p.X, p.Y + (Key == VK_NEXT ? page : -page) + 1), shift);
      break;
    }
    case VK_BACK: erase(ctrl ? WordLeft : CharLeft); break;
    case VK_DELETE:
      if (shift && !ctrl) Perform(WM_CUT, 0, 0);
      else erase(ctrl ? WordRight : CharRight);
      break;
    case VK_INSERT:
      if (ctrl) Perform(WM_COPY, 0, 0);
      else if (shift) Perform(WM_PASTE, 0, 0);
      break;
    // Shift+Enter breaks the line within the paragraph, plain Enter ends the paragraph. The CR
    // that also arrives as WM_CHAR is filtered out there, so it is not inserted twice.
    case VK_RETURN: TypeUnits(shift ? u"\v" : u"\r"); break;
    default:
      if (!ctrl) break;
      switch (Key) {
        // MoveTo leaves the caret at the end with nothing selected; moving Anchor to 0 afterwards
        // makes the pair match the selection of the whole text.
        case 'A': MoveTo(FDoc->TextLength(), false), s.Anchor = 0, FDoc->SetSelection(0, s.Caret), SelChanged(); break;
        case 'C': Perform(WM_COPY, 0, 0); break;
        case 'X': Perform(WM_CUT, 0, 0); break;
        case 'V': Perform(WM_PASTE, 0, 0); break;
        case 'Z': Perform(EM_UNDO, 0, 0); break;
        case 'Y': Perform(EM_REDO, 0, 0); break;
        default: break;
      }
  }
}

LRESULT TCustomRichEdit::FormatRange(BOOL Render, FORMATRANGE* Range) {
  // No range clears what was cached (nothing is cached here).
  if (!Range || !Range->hdc) return 0;
  const int32_t dpiX = std::max(1, GetDeviceCaps(Range->hdc, LOGPIXELSX));
  const int32_t dpiY = std::max(1, GetDeviceCaps(Range->hdc, LOGPIXELSY));
  // Twips to the device's logical units; the document is laid out in 96 dpi pixels.
  const double tx = 1440.0 / dpiX, ty = 1440.0 / dpiY;
  const TRect rc = Range->rc;
  const double width = (rc.Right - rc.Left) / tx * 96.0 / dpiX;
  // Reuses the window's own document, so its layout no longer fits the window from here on.
  // LaidOutWidth is reset further down for that reason, and Relayout must run before the window
  // measures again.
  FDoc->SetLayoutWidth(std::max(width, 1.0));
  const double usedW = FDoc->UsedWidth() * dpiX / 96.0, usedH = FDoc->LayoutHeight() * dpiY / 96.0;
  if (Render) {
    const TRect clip(static_cast<int32_t>(std::floor(rc.Left / tx)), static_cast<int32_t>(std::floor(rc.Top / ty)),
                     static_cast<int32_t>(std::ceil(rc.Right / tx)), static_cast<int32_t>(std::ceil(rc.Bottom / ty)));
    TRichDrawOptions o;
    o.WindowText = Rgb(clWindowText);
    FDoc->Draw(Range->hdc, rc.Left / tx, rc.Top / ty, dpiX / 96.0, dpiY / 96.0, clip, o);
  }
  // Sizes are rounded up to whole device dots before going back to twips. The cap of 2e9 on the
  // bottom edge keeps it within 32 bits.
  Range->rc.Right = rc.Left + static_cast<int32_t>(std::lround(std::ceil(usedW) * tx));
  Range->rc.Bottom = rc.Top + static_cast<int32_t>(std::lround(std::min(std::ceil(usedH) * ty, 2e9 - rc.Top)));
  // The control lays its text out again when it next needs its own layout.
  FState->LaidOutWidth = -2;
  return FDoc->TextLength();
}

void TCustomRichEdit::SetTextMode(DWORD Mode) {
  FState->TextMode = Mode;
  FPlainText = (Mode & TM_PLAINTEXT) != 0;
  // Single-level undo is carried out by the document, as a limit of one step.
  if (Mode & TM_SINGLELEVELUNDO) FDoc->SetUndoLimit(1);
}

void TCustomRichEdit::DefaultHandler(TMessage& Message) {
  // A case that returns has finished with the message; one that breaks passes it on to the
  // inherited handler at the end, as the focus, mouse button and capture messages do.
  TState& s = *FState;
  switch (Message.Msg) {
    case WM_KEYDOWN:
      KeyDownDefault(static_cast<uint16_t>(Message.WParam), KeyDataToShiftState(Message.LParam));
      Message.Result = 0;
      return;
    case WM_CHAR: {
      const char16_t unit = static_cast<char16_t>(Message.WParam);
      // Characters beyond U+FFFF arrive as two messages: U+1F600 comes as D83D and then DE00. The
      // first half waits so that both are inserted in one edit; a half without its partner is
      // dropped.
      if (unit >= 0xD800 && unit < 0xDC00) {
        s.PendingSurrogate = unit;
        return;
      }
      if (unit >= 0xDC00 && unit < 0xE000) {
        if (s.PendingSurrogate) {
          const char16_t pair[2] = {s.PendingSurrogate, unit};
          TypeUnits(std::u16string_view(pair, 2));
        }
        s.PendingSurrogate = 0;
        return;
      }
      s.PendingSurrogate = 0;
      // Lets through printable units and the tab. Enter and Backspace also produce control
      // characters here, but WM_KEYDOWN has already acted on them.
      if ((unit >= 32 && unit != 127) || unit == u'\t') TypeUnits(std::u16string_view(&unit, 1));
      return;
    }
    case WM_GETDLGCODE:
      Message.Result = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL | (FWantTabs ? DLGC_WANTTAB : 0) |
                       (FWantReturns ? DLGC_WANTALLKEYS : 0);
      return;
    case WM_SETFOCUS:
      // Must be set first, because UpdateCaret does nothing without it.
      s.HasCaret = true;
      UpdateCaret();
      Invalidate();
      break;
    case WM_KILLFOCUS:
      if (s.HasCaret) {
        s.HasCaret = false;
        DestroyCaret();
      }
      s.Selecting = false;
      Invalidate();
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MOUSEMOVE: {
      TWMMouse m(Message);
      CHARRANGE link;
      // A link is reported before the click moves the caret. Moves during a selection drag are
      // left out, so dragging across a link does not notify.
      if ((s.EventMask & ENM_LINK) && !(s.Selecting && Message.Msg == WM_MOUSEMOVE) && LinkAt(m.XPos, m.YPos, link) >= 0) {
        ENLINK n;
        n.msg = Message.Msg;
        n.wParam = Message.WParam;
        n.lParam = Message.LParam;
        n.chrg = link;
        Notify(EN_LINK, n.nmhdr);
      }
      if (Message.Msg == WM_LBUTTONDOWN) {
        if (GetFocus() != Handle()) ::SetFocus(Handle());
        MoveTo(PosFromPoint(m.XPos, m.YPos), (m.Keys & MK_SHIFT) != 0);
        s.Selecting = true;
        // Capturing the mouse keeps the drag going outside the window, where MoveTo scrolls the
        // text towards the pointer.
        SetCapture(Handle());
      } else if (Message.Msg == WM_MOUSEMOVE && s.Selecting) {
        MoveTo(PosFromPoint(m.XPos, m.YPos), true);
      } else if (Message.Msg == WM_LBUTTONUP && s.Selecting) {
        s.Selecting = false;
        if (GetCapture() == Handle()) ReleaseCapture();
      }
      break;
    }
    case WM_LBUTTONDBLCLK: {
      TWMMouse m(Message);
      const int32_t pos = PosFromPoint(m.XPos, m.YPos);
      const std::u16string t = FDoc->Text();
      // Widens in both directions from the hit: in "say hello, bob" a hit at 6 selects 4 to 10,
      // which is "hello," with its comma.
      int32_t a = pos, e = pos;
      while (a > 0 && IsWordUnit(t[static_cast<size_t>(a - 1)])) --a;
      while (e < static_cast<int32_t>(t.size()) && IsWordUnit(t[static_cast<size_t>(e)])) ++e;
      s.Anchor = a;
      MoveTo(e, true);
      return;
    }
    case WM_CAPTURECHANGED:
    // If the capture goes elsewhere, the button-up may never arrive, so the drag ends here.
    case WM_CANCELMODE: s.Selecting = false; break;
    case WM_SETCURSOR:
      if (LOWORD(static_cast<uintptr_t>(Message.LParam)) == HTCLIENT) {
        TPoint p;
        GetCursorPos(&p);
        p = ScreenToClient(p);
        CHARRANGE link;
        if (TScreen* screen = Screen())
          ::SetCursor(screen->Cursors(LinkAt(p.X, p.Y, link) >= 0 ? crHandPoint : crIBeam));
        // A non-zero result tells Windows that the cursor is set, so it does not put the class
        // cursor back.
        Message.Result = 1;
        return;
      }
      break;
    case WM_VSCROLL: {
      Relayout();
      const int32_t page = std::max(1, TextArea().Height());
      // Furthest useful offset: 400 pixels of text in a window of 89 give 311, and text shorter
      // than the window gives 0.
      const int32_t limit = std::max(0, static_cast<int32_t>(std::ceil(FDoc->LayoutHeight() * Scale())) - page);
      int32_t y = s.ScrollY;
      switch (LOWORD(Message.WParam)) {
        case SB_LINEUP: y -= 16; break;
        case SB_LINEDOWN: y += 16; break;
        case SB_PAGEUP: y -= page; break;
        case SB_PAGEDOWN: y += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: y = static_cast<int16_t>(HIWORD(Message.WParam)); break;
        case SB_TOP: y = 0; break;
        case SB_BOTTOM: y = limit; break;
        default: break;
      }
      y = std::clamp(y, 0, limit);
      if (y != s.ScrollY) {
        s.ScrollY = y;
        UpdateScrollBar();
        UpdateCaret();
        Invalidate();
      }
      return;
    }
    case WM_MOUSEWHEEL: {
      const int32_t delta = static_cast<int16_t>(HIWORD(Message.WParam));
      // One notch of the wheel is 120 and scrolls three lines of 16 pixels, so a delta of 240
      // sends six line steps.
      for (int32_t i = 0; i < 3 * std::abs(delta) / 120; ++i) Perform(WM_VSCROLL, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
      Message.Result = 1;
      return;
    }
    case WM_CUT:
      if (FReadOnly || FDoc->Selection().cpMin == FDoc->Selection().cpMax) return;
      // Copying leaves the selection in place, so the empty edit that follows removes exactly what
      // was copied.
      Perform(WM_COPY, 0, 0);
      TypeUnits(u"");
      return;
    case WM_COPY: {
      const CHARRANGE r = FDoc->Selection();
      if (r.cpMin == r.cpMax) return;
      TClipboard* clip = Clipboard();
      // Both formats are set within one open clipboard so that they are offered together, and a
      // pasting program can choose between RTF and text.
      clip->Open();
      try {
        clip->SetAsText(SelText());
        const std::string rtf = FDoc->SelectionRtf();
        if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, rtf.size() + 1)) {
          std::memcpy(GlobalLock(mem), rtf.c_str(), rtf.size() + 1);
          GlobalUnlock(mem);
          // The block is handed over to the clipboard and so is not freed here.
          clip->SetAsHandle(RtfClipboardFormat(), mem);
        }
      } catch (...) {
        // Closed before rethrowing, since a clipboard left open would block other programs.
        clip->Close();
        throw;
      }
      clip->Close();
      return;
    }
    case WM_PASTE: {
      if (FReadOnly) return;
      TClipboard* clip = Clipboard();
      if (!FPlainText && clip->HasFormat(RtfClipboardFormat())) {
        HGLOBAL mem = clip->GetAsHandle(RtfClipboardFormat());
        if (mem) {
          const char* p = static_cast<const char*>(GlobalLock(mem));
          // The search for the NUL is bounded by the block's size, because data from another
          // program need not end with one.
          const size_t n = p ? strnlen(p, GlobalSize(mem)) : 0;
          const std::string rtf(p ? p : "", n);
          GlobalUnlock(mem);
          GlobalFree(mem);
          // If the RTF cannot be inserted, control falls through to the plain text below, which
          // goes through TypeUnits and its length limit.
          if (FDoc->InsertRtf(rtf)) {
            const int32_t end = FDoc->Selection().cpMax;
            FDoc->SetSelection(end, end);
            s.Anchor = s.Caret = end;
            Edited();
            ScrollToCaret();
            return;
          }
        }
      }
      if (clip->HasFormat(CF_UNICODETEXT) || clip->HasFormat(CF_TEXT)) TypeUnits(Utf8ToUtf16(clip->AsText()));
      return;
    }
    case WM_CLEAR:
      if (!FReadOnly) TypeUnits(u"");
      return;
    case WM_UNDO:
    case EM_UNDO:
      Message.Result = FDoc->CanUndo() ? 1 : 0;
      if (FReadOnly || !FDoc->CanUndo()) return;
      FDoc->Undo();
      // Undo sets the selection inside the document; Edited ends in SelChanged, which brings
      // Anchor and Caret in line with it. Redo relies on the same.
      Edited();
      return;
    case EM_REDO:
      Message.Result = FDoc->CanRedo() ? 1 : 0;
      if (FReadOnly || !FDoc->CanRedo()) return;
      FDoc->Redo();
      Edited();
      return;
    case EM_CANUNDO: Message.Result = FDoc->CanUndo(); return;
    case EM_CANREDO: Message.Result = FDoc->CanRedo(); return;
    case EM_CANPASTE:
      Message.Result = Clipboard()->HasFormat(CF_UNICODETEXT) || Clipboard()->HasFormat(CF_TEXT) ||
                       Clipboard()->HasFormat(RtfClipboardFormat());
      return;
    case EM_EMPTYUNDOBUFFER: FDoc->ClearUndo(); return;
    case EM_SETUNDOLIMIT: Message.Result = FDoc->SetUndoLimit(static_cast<int32_t>(Message.WParam)); return;
    case WM_SETTEXT:
      SetText(Message.LParam ? reinterpret_cast<const char*>(Message.LParam) : "");
      Message.Result = 1;
      return;
    // Counts the UTF-8 bytes that WM_GETTEXT copies, not document positions: a one-letter
    // paragraph followed by "é" is 3 units in the document but 5 bytes here.
    case WM_GETTEXTLENGTH: Message.Result = static_cast<LRESULT>(GetText().size()); return;
    case WM_GETTEXT: {
      const std::string text = GetText();
      char* buffer = reinterpret_cast<char*>(Message.LParam);
      const size_t room = static_cast<size_t>(Message.WParam);
      if (!buffer || room == 0) return;
      // WParam counts the NUL as well, so a buffer of 4 receives "hel" from "hello" and the result
      // is 3.
      const size_t n = std::min(text.size(), room - 1);
      std::copy_n(text.data(), n, buffer);
      buffer[n] = '\0';
      Message.Result = static_cast<LRESULT>(n);
      return;
    }
    case EM_EXGETSEL:
      if (auto* r = reinterpret_cast<CHARRANGE*>(Message.LParam)) *r = FDoc->Selection();
      return;
    case EM_EXSETSEL:
    case EM_SETSEL: {
      CHARRANGE r;
      if (Message.Msg == EM_SETSEL) r = CHARRANGE{static_cast<LONG>(Message.WParam), static_cast<LONG>(Message.LParam)};
      else if (auto* p = reinterpret_cast<const CHARRANGE*>(Message.LParam)) r = *p;
      else return;
      FDoc->SetSelection(r.cpMin, r.cpMax);
      // Read back from the document instead of using r, since the request may hold values such as
      // the -1 sent by SelectAll. The caret goes to the upper end; scrolling to it is left to
      // EM_SCROLLCARET.
      const CHARRANGE now = FDoc->Selection();
      s.Anchor = now.cpMin;
      s.Caret = now.cpMax;
      SelChanged();
      Message.Result = now.cpMax;
      return;
    }
    case EM_GETSEL: {
      const CHARRANGE r = FDoc->Selection();
      if (Message.WParam) *reinterpret_cast<DWORD*>(Message.WParam) = static_cast<DWORD>(r.cpMin);
      if (Message.LParam) *reinterpret_cast<DWORD*>(Message.LParam) = static_cast<DWORD>(r.cpMax);
      // The packed result has 16 bits for each end, so 70000 is reported as 65535; the pointers
      // above receive the full values.
      Message.Result = MAKELONG(std::min<LONG>(r.cpMin, 0xFFFF), std::min<LONG>(r.cpMax, 0xFFFF));
      return;
    }
    case EM_REPLACESEL: {
      const std::u16string t = Utf8ToUtf16(Message.LParam ? reinterpret_cast<const char*>(Message.LParam) : "");
      FDoc->ReplaceSelection(t, Message.WParam != 0 && (s.TextMode & (TM_MULTILEVELUNDO | TM_SINGLELEVELUNDO)));
      Edited();
      return;
    }
    case EM_SCROLLCARET: ScrollToCaret(); return;
    case EM_GETCHARFORMAT:
      // The size must match exactly, because the whole CHARFORMAT2 is filled in and a smaller
      // record would be overrun.
      if (auto* f = reinterpret_cast<CHARFORMAT2*>(Message.LParam); f && f->cbSize == sizeof(CHARFORMAT2))
        Message.Result = static_cast<LRESULT>(FDoc->GetCharFormat(static_cast<UINT>(Message.WParam), *f));
      return;
    case EM_SETCHARFORMAT:
      if (auto* f = reinterpret_cast<const CHARFORMAT2*>(Message.LParam)) {
        Message.Result = FDoc->SetCharFormat(static_cast<UINT>(Message.WParam), *f);
        if (Message.WParam != SCF_DEFAULT || FDoc->TextLength() == 0) {
          Relayout();
          UpdateScrollBar();
          Invalidate();
          UpdateCaret();
        }
        // A new default font leaves the width as it was, so Relayout would return early without
        // this reset.
        if (Message.WParam == SCF_DEFAULT) FState->LaidOutWidth = -2, Relayout(), Invalidate();
      }
      return;
    case EM_GETPARAFORMAT:
      if (auto* f = reinterpret_cast<PARAFORMAT2*>(Message.LParam); f && f->cbSize == sizeof(PARAFORMAT2))
        Message.Result = static_cast<LRESULT>(FDoc->GetParaFormat(*f));
      return;
    case EM_SETPARAFORMAT:
      if (auto* f = reinterpret_cast<const PARAFORMAT2*>(Message.LParam)) {
        Message.Result = FDoc->SetParaFormat(*f);
        UpdateScrollBar();
        UpdateCaret();
        Invalidate();
      }
      return;
    case EM_FORMATRANGE: Message.Result = FormatRange(static_cast<BOOL>(Message.WParam), reinterpret_cast<FORMATRANGE*>(Message.LParam)); return;
    case EM_POSFROMCHAR: {
      const TPoint p = PointFromPos(static_cast<int32_t>(Message.LParam));
      if (auto* out = reinterpret_cast<TPoint*>(Message.WParam)) *out = p;
      return;
    }
    case EM_CHARFROMPOS:
      if (auto* p = reinterpret_cast<const TPoint*>(Message.LParam)) Message.Result = PosFromPoint(p->X, p->Y);
      return;
    case EM_GETTEXTRANGE: {
      auto* r = reinterpret_cast<TEXTRANGEW*>(Message.LParam);
      if (!r || !r->lpstrText) return;
      const std::u16string t = FDoc->Text();
      const LONG len = static_cast<LONG>(t.size());
      const LONG a = std::clamp<LONG>(r->chrg.cpMin, 0, len);
      // A negative end means the end of the text, and otherwise the end is never before the start,
      // so the count cannot go negative. For a text of 10 units, 4 to -1 copies 6 units and a NUL,
      // for which the caller must have room.
      const LONG e = r->chrg.cpMax < 0 ? len : std::clamp<LONG>(r->chrg.cpMax, a, len);
      std::copy(t.begin() + a, t.begin() + e, r->lpstrText);
      r->lpstrText[e - a] = 0;
      Message.Result = e - a;
      return;
    }
    case EM_GETZOOM:
      if (Message.WParam) *reinterpret_cast<int32_t*>(Message.WParam) = s.ZoomNum;
      if (Message.LParam) *reinterpret_cast<int32_t*>(Message.LParam) = s.ZoomDen;
      Message.Result = 1;
      return;
    case EM_SETZOOM: {
      const int32_t n = static_cast<int32_t>(Message.WParam), d = static_cast<int32_t>(Message.LParam);
      // Off with (0, 0); otherwise a ratio between 1/64 and 64.
      if (!(n == 0 && d == 0) && (n <= 0 || d <= 0 || n > 64 * d || 64 * n < d)) return;
      s.ZoomNum = n;
      s.ZoomDen = d;
      s.LaidOutWidth = -2;
      Relayout();
      UpdateScrollBar();
      UpdateCaret();
      Invalidate();
      Message.Result = 1;
      return;
    }
    case EM_AUTOURLDETECT:
      s.AutoUrl = Message.WParam != 0;
      DetectLinks();
      Invalidate();
      return;
    case EM_GETAUTOURLDETECT: Message.Result = s.AutoUrl; return;
    case EM_SETOPTIONS: {
      const DWORD v = static_cast<DWORD>(Message.LParam);
      switch (Message.WParam) {
        case ECOOP_SET: s.Options = v; break;
        case ECOOP_OR: s.Options |= v; break;
        case ECOOP_AND: s.Options &= v; break;
        case ECOOP_XOR: s.Options ^= v; break;
        default: break;
      }
      // The read-only flag follows the option bit after each operation; the other options are just
      // stored.
      FReadOnly = (s.Options & ECO_READONLY) != 0;
      Message.Result = s.Options;
      return;
    }
    case EM_GETOPTIONS: Message.Result = s.Options; return;
    case EM_SETLANGOPTIONS: s.LangOptions = static_cast<DWORD>(Message.LParam); Message.Result = 1; return;
    case EM_GETLANGOPTIONS: Message.Result = s.LangOptions; return;
    case EM_SETEVENTMASK:
      // The former mask is the result, so a sender can switch notifications off for a while and
      // then restore them.
      Message.Result = s.EventMask;
      s.EventMask = static_cast<DWORD>(Message.LParam);
      return;
    case EM_GETEVENTMASK: Message.Result = s.EventMask; return;
    case EM_SETBKGNDCOLOR:
      // The former colour is worked out before the fields it comes from are overwritten.
      Message.Result = s.SystemBack ? Rgb(Color()) : s.Back;
      s.SystemBack = Message.WParam != 0;
      s.Back = static_cast<COLORREF>(Message.LParam) & 0xFFFFFF;
      Invalidate();
      return;
    case EM_EXLIMITTEXT:
    case EM_LIMITTEXT:
      // Zero or a negative value means no practical limit. Text already in the control is not
      // shortened.
      s.Limit = Message.LParam > 0 ? static_cast<int32_t>(std::min<LPARAM>(Message.LParam, 0x7FFFFFF0)) : 0x7FFFFFF0;
      return;
    case EM_SETTEXTMODE:
      // Only an empty control changes its mode.
      if (FDoc->TextLength() > 0) {
        Message.Result = 1;
        return;
      }
      SetTextMode(static_cast<DWORD>(Message.WParam));
      return;
    case EM_GETTEXTMODE: Message.Result = s.TextMode; return;
    case EM_SETTYPOGRAPHYOPTIONS:
      // LParam selects which bits may change and WParam gives their new values; bits outside
      // LParam keep their state.
      s.Typography = (s.Typography & ~static_cast<DWORD>(Message.LParam)) |
                     (static_cast<DWORD>(Message.WParam) & static_cast<DWORD>(Message.LParam));
      Message.Result = 1;
      return;
    case EM_GETTYPOGRAPHYOPTIONS: Message.Result = s.Typography; return;
    case EM_SETREADONLY:
      SetReadOnly(Message.WParam != 0);
      Message.Result = 1;
      return;
    case EM_GETMODIFY: Message.Result = FDoc->Modified(); return;
    case EM_SETMODIFY: FDoc->SetModified(Message.WParam != 0); return;
    case EM_REQUESTRESIZE: {
      Relayout();
      REQRESIZE n;
      const TRect c = ClientRect();
      // Reports the client width with the height that the whole text needs at the current zoom, so
      // an owner can fit the control to its content in RequestSize.
      n.rc = TRect(c.Left, c.Top, c.Right, c.Top + static_cast<int32_t>(std::ceil(FDoc->LayoutHeight() * Scale())));
      if (s.EventMask & ENM_REQUESTRESIZE) Notify(EN_REQUESTRESIZE, n.nmhdr);
      return;
    }
    default: break;
  }
  TWinControl::DefaultHandler(Message);
}
