// TPXRichEdit: the library's rich edit with its properties, shortcuts, links, dialogs, and the
// rendering and measuring of its text into device contexts at any zoom.
#include <algorithm>
#include <memory>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "platform/rtl/SysUtils.h"
#include "view/hypxutils_colordlg.h"
#include "view/pxxRichEdit.h"
#include "view/pxxToolbars.h"

// Wraps the platform's rich edit as a control and keeps its window, its stored settings and a
// floating tool bar in step. Many settings rest in fields, which CreateParams and CreateWnd hand
// over whenever a window is made; those that are window styles force a new window when changed.
// Focus, visibility, selection and size events lead to UpdateAutoToolbarFor, which decides whether
// the bar shows. Shortcuts and dialogs format text through the attribute objects, which send their
// messages back through RichPerform. Painting and measuring share FormatRange, which lays out the
// whole text in twips for a given device.
PX_CLASS_INFO(TPXRichAutoToolbar, TPersistent)
PX_CLASS_INFO(TPXRichEdit, TCustomRichEdit)

namespace {

// Shared by all edits of the process and 0 until the first one is constructed. Version 5.50 makes
// it 5, above the 2 that Zoom and SetZoom must exceed.
int32_t GRichEditLevel = 0;

// The platform's rich edit is always there: its version gives the level.
void LoadRichEditLibrary() {
  if (GRichEditLevel > 0) return;
  GRichEditLevel = RichEditLevelFromVersion(true, PXRichEditFileVersionMS);
}

// Indexed by TPXLanguageOption, so the entries must keep the order of that enum: rlAutoFont, value
// 1, finds IMF_AUTOFONT.
constexpr DWORD kLangBits[] = {IMF_AUTOKEYBOARD, IMF_AUTOFONT, IMF_IMECANCELCOMPLETE, IMF_IMEALWAYSSENDNOTIFY};

}  // namespace

int32_t RichEditLevel() { return GRichEditLevel; }

void TPXRichAutoToolbar::Assign(TPersistent* Source) {
  if (auto* other = dynamic_cast<TPXRichAutoToolbar*>(Source)) {
    FEnabled = other->FEnabled;
    FPosition = other->FPosition;
    FWideToolbar = other->FWideToolbar;
    FExcludedButtons = other->FExcludedButtons;
  } else {
    TPersistent::Assign(Source);
  }
}

TPXRichEdit::TPXRichEdit(TComponent* AOwner)
    : TCustomRichEdit(AOwner),
      FAutoToolbar(std::make_unique<TPXRichAutoToolbar>()),
      FDefAttributes(std::make_unique<TPXTextAttributes>(this, akDefault)),
      FSelAttributes(std::make_unique<TPXTextAttributes>(this, akSelection)),
      FWordAttributes(std::make_unique<TPXTextAttributes>(this, akWord)),
      FParagraph(std::make_unique<TPXParaAttributes>(this)) {
  LoadRichEditLibrary();
  SetScrollBars(ssBoth);
  SetWordWrap(true);
  SetWantReturns(true);
  // The selection stays visible while the tool bar or a dialog has the focus, so the user sees
  // what a command will change.
  SetHideSelection(false);
  // The screen's resolution serves TPXTextAttributes::Height. A DC from GetDC has to be released
  // again.
  HDC dc = GetDC(nullptr);
  FScreenPPIX = GetDeviceCaps(dc, LOGPIXELSX);
  FScreenPPIY = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
}

TPXRichEdit::~TPXRichEdit() {
  // The tool bar goes first: it reaches the edit through its owner.
  std::unique_ptr<TPXRichToolbar> bar(FToolbar);
  // Cleared before the bar is deleted at the end of the scope, so a call that arrives during the
  // deletion finds no bar.
  FToolbar = nullptr;
}

// ---- window

void TPXRichEdit::CreateParams(TCreateParams& Params) {
  TCustomRichEdit::CreateParams(Params);
  // These are creation styles, which is why the setters of the three fields call RecreateWnd.
  // ES_DISABLENOSCROLL shows unneeded scroll bars disabled instead of hiding them, hence the
  // negated test.
  if (!FOLEDragDrop) Params.Style |= ES_NOOLEDRAGDROP;
  if (!FHideScrollBars) Params.Style |= ES_DISABLENOSCROLL;
  if (FAllowGutterSelection) Params.Style |= ES_SELECTIONBAR;
}

void TPXRichEdit::CreateWnd() {
  TCustomRichEdit::CreateWnd();
  // The control reports only what this mask names: without ENM_LINK, CNNotify would get no EN_LINK
  // and the URL events would stay silent.
  Perform(EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SELCHANGE | ENM_REQUESTRESIZE | ENM_PROTECTED | ENM_LINK);
  Perform(EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(ColorToRGB(Color()) & 0xFFFFFF));
  // A limit of 0 would make the control fall back to its small default, so "no limit" is sent as a
  // very large number.
  Perform(EM_EXLIMITTEXT, 0, MaxLength() == 0 ? 0x7FFFFFF0 : MaxLength());
  // Called with the field's own value: the setter only stored it while there was no window, and
  // now it also reaches the control.
  SetWordSelection(FWordSelection);
  Perform(EM_AUTOURLDETECT, FAutoURLDetect ? 1 : 0, 0);
  // The control answers with the limit it really set, and that is kept. This has to come before
  // the text mode, which reads FUndoLimit: 100 gives multilevel undo, 1 or 0 a single level.
  FUndoLimit = static_cast<int32_t>(Perform(EM_SETUNDOLIMIT, static_cast<WPARAM>(std::max(FUndoLimit, 0)), 0));
  Perform(EM_SETTEXTMODE, (PlainText() ? TM_PLAINTEXT : TM_RICHTEXT) |
                              (FUndoLimit > 1 ? TM_MULTILEVELUNDO : TM_SINGLELEVELUNDO), 0);
  RichEnableAdvancedTypography();
  SetLanguageOptions(FLanguageOptions);
  UpdateAutoToolbar();
}

bool TPXRichEdit::RichUseRightToLeftAlignment() const { return false; }

void TPXRichEdit::RichEnableAdvancedTypography() {
  if (HandleAllocated()) Perform(EM_SETTYPOGRAPHYOPTIONS, TO_ADVANCEDTYPOGRAPHY, TO_ADVANCEDTYPOGRAPHY);
}

// ---- properties

void TPXRichEdit::SetAutoToolbar(TPXRichAutoToolbar* Value) {
  // Copies the settings instead of taking the object, so the caller keeps its own and the pointer
  // given to the tool bar stays valid.
  FAutoToolbar->Assign(Value);
  UpdateAutoToolbar();
}

void TPXRichEdit::SetReadOnly(bool Value) {
  TCustomRichEdit::SetReadOnly(Value);
  UpdateAutoToolbar();
}

// ---- floating tool bar

void TPXRichEdit::UpdateAutoToolbar() { UpdateAutoToolbarFor(GetFocus()); }

// The caller names the focused window because GetFocus does not yet tell the new one while a
// WM_KILLFOCUS is being handled.
void TPXRichEdit::UpdateAutoToolbarFor(HWND Focus) {
  // Showing the bar and giving the focus back raise focus messages that lead here again; the flag
  // ends that recursion.
  if (FTogglingToolbar || ComponentState().Contains(csDestroying)) return;
  const bool barHandle = FToolbar && FToolbar->HandleAllocated();
  // The bar, its child windows and the bar as active window all count as focus. Otherwise a click
  // on one of its buttons would take the focus from the edit and hide the bar.
  const bool focused =
      (Focus && HandleAllocated() && Focus == Handle()) ||
      (barHandle && ((Focus && (Focus == FToolbar->Handle() || IsChild(FToolbar->Handle(), Focus))) ||
                     GetActiveWindow() == FToolbar->Handle()));
  const bool show = FAutoToolbar->Enabled() && Visible() && Enabled() && !ReadOnly() && focused;
  if (!show) {
    if (FToolbar && FToolbar->Visible()) FToolbar->Hide();
    return;
  }
  // With no visible parent the bar is neither made nor shown; a later event tries again.
  if (!Parent() || !Parent()->Visible()) return;
  FTogglingToolbar = true;
  try {
    // The edit becomes the bar's owner, through which the bar reaches it.
    if (!FToolbar) FToolbar = TCustomForm::Create<TPXRichToolbar>(this);
    if (!FToolbar->Visible()) {
      FToolbar->SetAutoToolbar(FAutoToolbar.get());
      FToolbar->Show();
      // Showing activated the bar's window: the focus goes back to the edit.
      if (CanFocus()) ::SetFocus(Handle());
    }
  } catch (...) {
    // If the flag stayed set, every later call would return at its first line and the bar could no
    // longer be shown or hidden.
    FTogglingToolbar = false;
    throw;
  }
  FTogglingToolbar = false;
  // Also reached when the bar was already showing, so its buttons follow each change of the
  // selection.
  FToolbar->UpdateState();
}

void TPXRichEdit::SelectionChange() {
  UpdateAutoToolbar();
  TCustomRichEdit::SelectionChange();
}

void TPXRichEdit::Resize() {
  TCustomRichEdit::Resize();
  UpdateAutoToolbar();
}

void TPXRichEdit::CMVisibleChanged(TWMNoParams& Message) {
  TCustomRichEdit::CMVisibleChanged(Message);
  UpdateAutoToolbar();
}

void TPXRichEdit::CMEnabledChanged(TWMNoParams& Message) {
  TCustomRichEdit::CMEnabledChanged(Message);
  UpdateAutoToolbar();
}

void TPXRichEdit::CMShowingChanged(TWMNoParams& Message) {
  TCustomRichEdit::CMShowingChanged(Message);
  UpdateAutoToolbar();
}

void TPXRichEdit::WMSetFocus(TWMSetFocus& Message) {
  TCustomRichEdit::WMSetFocus(Message);
  UpdateAutoToolbarFor(HandleAllocated() ? Handle() : nullptr);
}

void TPXRichEdit::WMKillFocus(TWMKillFocus& Message) {
  TCustomRichEdit::WMKillFocus(Message);
  // The window getting the focus decides: the tool bar keeps itself.
  UpdateAutoToolbarFor(Message.FocusedWnd);
}

void TPXRichEdit::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomRichEdit::Notification(AComponent, Operation);
  // Covers a bar that is destroyed by something other than this edit's destructor; the next
  // showing then makes a new one.
  if (Operation == opRemove && AComponent == FToolbar) FToolbar = nullptr;
}

void TPXRichEdit::SetAllowGutterSelection(bool Value) {
  if (FAllowGutterSelection == Value) return;
  FAllowGutterSelection = Value;
  RecreateWnd();
}

void TPXRichEdit::SetHideScrollBars(bool Value) {
  if (FHideScrollBars == Value) return;
  FHideScrollBars = Value;
  RecreateWnd();
}

void TPXRichEdit::SetOLEDragDrop(bool Value) {
  if (FOLEDragDrop == Value) return;
  FOLEDragDrop = Value;
  RecreateWnd();
}

bool TPXRichEdit::AutoURLDetect() {
  // A live control is asked for its actual state; at design time, or without a window, the stored
  // value counts.
  if (HandleAllocated() && !ComponentState().Contains(csDesigning)) return Perform(EM_GETAUTOURLDETECT, 0, 0) != 0;
  return FAutoURLDetect;
}

void TPXRichEdit::SetAutoURLDetect(bool Value) {
  FAutoURLDetect = Value;
  if (HandleAllocated()) Perform(EM_AUTOURLDETECT, Value ? 1 : 0, 0);
}

TPXLanguageOptions TPXRichEdit::LanguageOptions() {
  if (!HandleAllocated() || ComponentState().Contains(csDesigning)) return FLanguageOptions;
  const DWORD bits = static_cast<DWORD>(Perform(EM_GETLANGOPTIONS, 0, 0));
  TPXLanguageOptions out;
  for (int i = 0; i < 4; ++i)
    if (bits & kLangBits[i]) out.Include(static_cast<TPXLanguageOption>(i));
  return out;
}

void TPXRichEdit::SetLanguageOptions(TPXLanguageOptions Value) {
  FLanguageOptions = Value;
  if (!HandleAllocated()) return;
  DWORD bits = 0;
  for (int i = 0; i < 4; ++i)
    if (Value.Contains(static_cast<TPXLanguageOption>(i))) bits |= kLangBits[i];
  Perform(EM_SETLANGOPTIONS, 0, static_cast<LPARAM>(bits));
}

bool TPXRichEdit::WordSelection() {
  if (HandleAllocated()) return (Perform(EM_GETOPTIONS, 0, 0) & ECO_AUTOWORDSELECTION) != 0;
  return FWordSelection;
}

void TPXRichEdit::SetWordSelection(bool Value) {
  FWordSelection = Value;
  if (!HandleAllocated()) return;
  // ECOOP_SET replaces all options at once, so the present ones are read first and one bit is
  // changed. Sending the bit alone would clear the others, such as the selection bar.
  DWORD options = static_cast<DWORD>(Perform(EM_GETOPTIONS, 0, 0));
  options = Value ? (options | ECO_AUTOWORDSELECTION) : (options & ~static_cast<DWORD>(ECO_AUTOWORDSELECTION));
  Perform(EM_SETOPTIONS, ECOOP_SET, static_cast<LPARAM>(options));
}

void TPXRichEdit::SetUndoLimit(int32_t Value) {
  if (Value == FUndoLimit) return;
  FUndoLimit = Value;
  // A negative limit is sent as 0, and the field takes the limit the control reports, which may
  // differ from Value.
  if (HandleAllocated()) FUndoLimit = static_cast<int32_t>(Perform(EM_SETUNDOLIMIT, static_cast<WPARAM>(std::max(Value, 0)), 0));
}

int32_t TPXRichEdit::Zoom() {
  if (RichEditLevel() <= 2 || !HandleAllocated()) return 100;
  int32_t n = 0, d = 0;
  Perform(EM_GETZOOM, reinterpret_cast<WPARAM>(&n), reinterpret_cast<LPARAM>(&d));
  // The control reports 0/0 when no zoom is set, which counts as 100; a ratio of 3/2 gives 150.
  return d > 0 ? MulDiv(100, n, d) : 100;
}

void TPXRichEdit::SetZoom(int32_t Value) {
  if (RichEditLevel() <= 2 || !HandleAllocated()) return;
  // 0/0 turns zooming off, while 150 is sent as 150/100. The ratio lives in the window and has no
  // field here.
  if (Value == 0) Perform(EM_SETZOOM, 0, 0);
  else Perform(EM_SETZOOM, static_cast<WPARAM>(Value), 100);
}

std::string TPXRichEdit::GetRTFText() { return SaveRtf(); }

void TPXRichEdit::SetRTFText(const std::string& Value) {
  // CreateWnd switches URL detection on, so the window has to exist before the text is loaded for
  // links in it to be found.
  if (FAutoURLDetect && (Parent() || ParentWindow())) HandleNeeded();
  if (Value.empty()) SetText("");
  else LoadRtf(Value);
}

// ---- selection and text

CHARRANGE TPXRichEdit::GetSelection() {
  CHARRANGE r;
  Perform(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
  return r;
}

void TPXRichEdit::SetSelection(int32_t Start, int32_t End, bool Scroll) {
  CHARRANGE r{Start, End};
  Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
  if (Scroll) Perform(EM_SCROLLCARET, 0, 0);
}

std::string TPXRichEdit::GetTextRange(int32_t First, int32_t Last) {
  if (Last < First) return "";
  // One unit more than the range, since the control also writes a terminating NUL. The answered
  // count then cuts the buffer, so neither the NUL nor an unfilled tail reaches the result.
  std::u16string buffer(static_cast<size_t>(Last - First) + 1, u'\0');
  TEXTRANGEW r;
  r.chrg = CHARRANGE{First, Last};
  r.lpstrText = buffer.data();
  const LRESULT n = Perform(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&r));
  buffer.resize(static_cast<size_t>(std::clamp<LRESULT>(n, 0, static_cast<LRESULT>(buffer.size()))));
  return Utf16ToUtf8(buffer);
}

TPoint TPXRichEdit::PosFromChar(int32_t Index) {
  if (!HandleAllocated()) return TPoint(0, 0);
  TPoint p;
  Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), Index);
  return p;
}

bool TPXRichEdit::CanUndo() { return HandleAllocated() && Perform(EM_CANUNDO, 0, 0) != 0; }
bool TPXRichEdit::CanRedo() { return HandleAllocated() && Perform(EM_CANREDO, 0, 0) != 0; }
bool TPXRichEdit::CanPaste() { return HandleAllocated() && Perform(EM_CANPASTE, 0, 0) != 0; }
void TPXRichEdit::Redo() { Perform(EM_REDO, 0, 0); }

void TPXRichEdit::Clear() {
  SetText("");
  // Done after the text is set, so that the clearing itself does not leave the edit marked as
  // modified.
  SetModified(false);
}

// ---- dialogs

bool TPXRichEdit::ExecuteFontDialog(int32_t X, int32_t Y) {
  auto dialog = std::make_unique<TFontDialog>(nullptr);
  FSelAttributes->AssignTo(dialog->Font());
  if (X != 0 || Y != 0) {
    TFontDialog* d = dialog.get();
    // The position is set from OnShow because the dialog has a window to move only once it shows.
    // The captured pointer stays valid, as the dialog lives until this method returns.
    dialog->SetOnShow(TNotifyEvent([d, X, Y](TObject*) { d->MoveWindowTo(X, Y); }));
  }
  const bool ok = dialog->Execute();
  // The font goes back as one whole record, so confirming also evens out a mixed selection: all of
  // it gets the dialog's face, size, style and colour.
  if (ok) FSelAttributes->Assign(dialog->Font());
  return ok;
}

bool TPXRichEdit::SelectTextColor(int32_t X, int32_t Y) {
  TColor color = FSelAttributes->Color();
  if (!ExecuteColorDialog(color, X, Y)) return false;
  FSelAttributes->SetColor(color);
  return true;
}

// ---- keys, links, fonts

void TPXRichEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The inherited call comes first, so a key handler that sets Key to 0 also suppresses the
  // shortcuts below.
  TCustomRichEdit::KeyDown(Key, Shift);
  // A plain Return is swallowed when the edit does not want returns; with Shift, Ctrl or Alt it
  // goes on.
  if (Key == VK_RETURN && !WantReturns() && !Shift.Contains(ssShift) && !Shift.Contains(ssCtrl) &&
      !Shift.Contains(ssAlt)) {
    Key = 0;
    return;
  }
  if (!FKeyboardShortcuts || !Shift.Contains(ssCtrl)) return;
  // Key is a virtual key code, which for letters equals the capital, so Caps Lock makes no
  // difference.
  switch (Key) {
    case 'B': FSelAttributes->SetEffect(CFE_BOLD, !FSelAttributes->HasEffect(CFE_BOLD)); break;
    case 'I': FSelAttributes->SetEffect(CFE_ITALIC, !FSelAttributes->HasEffect(CFE_ITALIC)); break;
    case 'U': FSelAttributes->SetEffect(CFE_UNDERLINE, !FSelAttributes->HasEffect(CFE_UNDERLINE)); break;
    case 'D': ExecuteFontDialog(0, 0); break;
    case 'L': FParagraph->SetAlignment(0); break;
    case 'R': FParagraph->SetAlignment(1); break;
    case 'E': FParagraph->SetAlignment(2); break;
    case 'J': FParagraph->SetAlignment(3); break;
    case VK_OEM_COMMA: FSelAttributes->SetSize(FSelAttributes->Size() - 1); break;
    case VK_OEM_PERIOD: FSelAttributes->SetSize(FSelAttributes->Size() + 1); break;
    // Only consumed here; KeyPress does the work when the space character arrives.
    case VK_SPACE: break;
    default: return;
  }
  // Reached for handled keys only. Passing on 0 keeps the control from also running its built-in
  // action for the same keys, such as Ctrl+E or Ctrl+J.
  Key = 0;
  UpdateAutoToolbar();
}

void TPXRichEdit::KeyPress(char16_t& Key) {
  TCustomRichEdit::KeyPress(Key);
  if (!FKeyboardShortcuts) return;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  if (Key == u' ' && ctrl) {
    // Ctrl+Space gives a selection the default character format. With nothing selected there is
    // nothing to reset, but the space is dropped all the same.
    if (GetSelection().cpMin != GetSelection().cpMax) {
      FSelAttributes->Assign(FDefAttributes.get());
      // The tool bar shows the selection's new formats and that it can be undone.
      UpdateAutoToolbar();
    }
    Key = 0;
  } else if (Key == u'\t' && ctrl && GetKeyState('I') < 0) {
    Key = 0;
  }
}

void TPXRichEdit::CNNotify(TWMNotify& Message) {
  if (Message.NMHdr->code != EN_LINK) return TCustomRichEdit::CNNotify(Message);
  const ENLINK& link = *reinterpret_cast<const ENLINK*>(Message.NMHdr);
  switch (link.msg) {
    case WM_MOUSEMOVE:
      // The control supplies only the link's character range, so the URL text is read from the
      // document.
      if (FOnURLHover) FOnURLHover(this, GetTextRange(link.chrg.cpMin, link.chrg.cpMax));
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // The press is remembered, because a click is reported only when the button comes up.
      FLinkRange = link.chrg;
      FLinkButton = link.msg == WM_LBUTTONDOWN ? 0 : 1;
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      const int32_t button = link.msg == WM_LBUTTONUP ? 0 : 1;
      // Press and release must match in button and range: pressing on the link at 10..20 and
      // releasing on the one at 30..40 reports nothing.
      if (button == FLinkButton && link.chrg == FLinkRange && FOnURLClick)
        FOnURLClick(this, GetTextRange(link.chrg.cpMin, link.chrg.cpMax), button == 0 ? mbLeft : mbRight);
      // Forgotten after any release on a link, so an old press cannot pair with a later one.
      FLinkRange = CHARRANGE{-1, -1};
      FLinkButton = -1;
      break;
    }
    default: break;
  }
}

void TPXRichEdit::CMFontChanged(TWMNoParams& Message) {
  TCustomRichEdit::CMFontChanged(Message);
  // Keeps the default character format equal to the control's font; Ctrl+Space in KeyPress resets
  // text to that format.
  FDefAttributes->Assign(Font());
}

void TPXRichEdit::DefaultHandler(TMessage& Message) {
  if (Message.Msg != EM_REPLACESEL) return TCustomRichEdit::DefaultHandler(Message);
  // The inserted text stays selected and in view; with an undo limit above 1 it can be undone.
  const int32_t start = GetSelection().cpMin;
  // Measured in UTF-16 units, as the control counts positions: "é" takes two bytes of UTF-8 but
  // one position. A null pointer counts as empty text. Start is taken before the replacement,
  // which moves the selection.
  const int32_t length =
      static_cast<int32_t>(Utf8ToUtf16(Message.LParam ? reinterpret_cast<const char*>(Message.LParam) : "").size());
  if (FUndoLimit > 1) Message.WParam = 1;
  TCustomRichEdit::DefaultHandler(Message);
  SetSelection(start, start + length, true);
}

// ---- rendering

TRect TPXRichEdit::FormatRange(HDC DC, const TRect& Rc, bool Draw) {
  FORMATRANGE fr;
  fr.hdc = fr.hdcTarget = DC;
  fr.rc = fr.rcPage = Rc;
  // 0 to -1 stands for the whole text.
  fr.chrg = CHARRANGE{0, -1};
  // A call without a range drops the layout data the control caches for a device. It is made
  // before, so that data from another DC is not reused, and after, so that none is kept for this
  // one.
  Perform(EM_FORMATRANGE, 0, 0);
  Perform(EM_FORMATRANGE, Draw ? 1 : 0, reinterpret_cast<LPARAM>(&fr));
  Perform(EM_FORMATRANGE, 0, 0);
  return fr.rc;
}

void TPXRichEdit::PaintToDC(HDC DC, TRect Rect, int32_t HAlign, uint8_t VAlign, double ZoomX, double ZoomY) {
  if (!DC || ClientWidth() == 0 || ClientHeight() == 0 || !HandleAllocated()) return;
  if (Rect.IsEmpty()) Rect = TRect(Rect.Left, Rect.Top, ClientWidth(), ClientHeight());
  // Twips per device pixel, 1440 / 96 = 15 on a 96 dpi device. The lower bound of 1 avoids a
  // division by zero if the device reports no resolution.
  const int32_t tx = 1440 / std::max(1, GetDeviceCaps(DC, LOGPIXELSX));
  const int32_t ty = 1440 / std::max(1, GetDeviceCaps(DC, LOGPIXELSY));
  // The zoom is divided out here and comes back through the mapping mode below. At 96 dpi and zoom
  // 2, a right edge of 200 pixels becomes 200 x 15 / 2 = 1500 twips, 100 unzoomed pixels, which
  // the mapping doubles to 200.
  TRect rc(Round32(Rect.Left * tx / ZoomX), Round32(Rect.Top * ty / ZoomY), Trunc32(Rect.Right * tx / ZoomX),
           Trunc32(Rect.Bottom * ty / ZoomY));
  // The first pass only measures, since the alignment needs the size of the laid-out text before
  // anything is drawn.
  const TRect used = FormatRange(DC, rc, false);
  const int32_t w = used.Right - used.Left, h = used.Bottom - used.Top;
  // Half the free space goes to the left: text 1000 twips wide in a 3000 twips rectangle starts
  // 1000 further in.
  if (HAlign == 1) rc.Left += (rc.Right - rc.Left - w) / 2;
  else if (HAlign == 2) rc.Left = rc.Right - w;
  if (VAlign == 1) rc.Top += (rc.Bottom - rc.Top - h) / 2;
  else if (VAlign == 2) rc.Top = rc.Bottom - h;
  if (ZoomX != 1.0 || ZoomY != 1.0) {
    SetMapMode(DC, MM_ANISOTROPIC);
    // The two extents form the scale in hundredths: a zoom of 1.5 maps 100 logical units to 150
    // device units. It is set after measuring, which works with the unzoomed size.
    SetWindowExtEx(DC, 100, 100, nullptr);
    SetViewportExtEx(DC, Round32(ZoomX * 100), Round32(ZoomY * 100), nullptr);
  }
  FormatRange(DC, rc, true);
}

int32_t TPXRichEdit::MeasureRichTextHeight(TPXRichEdit* Edit, HDC DC, int32_t Width) {
  if (!Edit) return 0;
  HDC scratch = nullptr;
  // The scratch DC is remembered apart from DC, so that a DC passed in by the caller is not
  // deleted below.
  if (!DC) DC = scratch = CreateCompatibleDC(nullptr);
  const int32_t tx = 1440 / std::max(1, GetDeviceCaps(DC, LOGPIXELSX));
  const int32_t ty = 1440 / std::max(1, GetDeviceCaps(DC, LOGPIXELSY));
  // 100000 pixels stand for "no limit", for the height and also for a width below 1. At 96 dpi a
  // Width of 300 becomes 4500 twips.
  const TRect rc(0, 0, (Width < 1 ? 100000 : Width) * tx, 100000 * ty);
  const TRect used = Edit->FormatRange(DC, rc, false);
  if (scratch) DeleteDC(scratch);
  // The rectangle starts at 0, so its bottom is the height. The division rounds down: 1000 twips
  // at 15 per pixel give 66.
  return used.Bottom / ty;
}

int32_t TPXRichEdit::GetUnwrappedWidth() {
  const bool wrap = WordWrap();
  // Wrapping is switched off so that a line ends only at a break in the text; the old setting is
  // put back before returning.
  SetWordWrap(false);
  // The ends of the lines: every paragraph or line break, and the end of the text.
  const std::u16string text = Doc().Text();
  int32_t width = 0;
  // Runs one step past the last character, so that a final line without a break is measured too,
  // and so is an empty text.
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == u'\r' || text[i] == u'\v')
      width = std::max(width, PosFromChar(static_cast<int32_t>(i)).X);
  SetWordWrap(wrap);
  // Never below 1, even without a window, where PosFromChar answers 0 for each position.
  return width + 1;
}
