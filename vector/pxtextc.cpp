// TPXTextControl: format records, hand-over, editing, keys, mouse and clipboard.
#include "vector/pxtextc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/hypxutils_clipboard.h"
#include "core/hypxutils_startup.h"
#include "core/pxsettings.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Menus.h"
#include "platform/forms/WinUser.h"
#include "platform/gdi/Clipbrd.h"
#include "platform/rtl/SysUtils.h"
#include "view/hypxutils_colordlg.h"

// Implements an editable text control in which each UTF-16 unit has an index into a shared list of
// format records. PrepareText makes text, indexes and records agree; after that, typing, deleting
// and pasting go through InsertChar and DeleteChar, which keep them and the layout caches in step.
// Edits clear cached positions, so moves by line and by pointer call EnsureLayout before they read
// them. Key and mouse handlers move the caret first and then let ExtendSelection adjust the
// selection, where 0 to 0 stands for none.
PX_CLASS_INFO(TPXTextControl, TCustomControl)

// ---- unit start-up ----

namespace {
// Zero means not registered yet, so TextMemoClipboardFormat can register on first use. Windows
// returns the same number for the same name, so it agrees with the start-up routine.
UINT g_memoFormat = 0;
}  // namespace

void InitTextControlUnit() { g_memoFormat = RegisterClipboardFormat(PXTextMemoClipboardFormat); }
void FinalizeTextControlUnit() {}
void RegisterTextControlUnit() { RegisterLibrarySlot(lsInitTextControl, &InitTextControlUnit); }

UINT TextMemoClipboardFormat() {
  if (g_memoFormat == 0) g_memoFormat = RegisterClipboardFormat(PXTextMemoClipboardFormat);
  return g_memoFormat;
}

// ---- construction and hand-over ----

TPXTextControl::TPXTextControl(TComponent* AOwner)
    : TCustomControl(AOwner),
      FFont(std::make_unique<TFont>()),
      FTextBrush(std::make_unique<TBrush>()),
      FBorderPen(std::make_unique<TPen>()),
      FBoxBrush(std::make_unique<TBrush>()),
      FBuffer(std::make_unique<TBitmap>()) {
  FBuffer->SetPixelFormat(pf24bit);
  SetControlStyle(ControlStyle() + TControlStyle{csOpaque, csCaptureMouse, csClickEvents, csDoubleClicks});
  if (AOwner) SetCursor(crIBeam);
  FCurrentFormat = FormatFromDefaults();
  ResetCaches();
}

TPXTextControl::~TPXTextControl() { RemoveCaret(); }

// Moves the text out to the caller; length and caches are reset with it because each cache must
// hold one entry more than the text.
std::u16string TPXTextControl::TakeText() {
  std::u16string t = std::move(FText);
  FText.clear();
  FTextLength = 0;
  ResetCaches();
  return t;
}

std::optional<std::vector<int32_t>> TPXTextControl::TakeCharFormats() {
  auto v = std::move(FCharFormats);
  // A moved-from optional still counts as holding a value, so reset is what makes PrepareText
  // build a fresh list.
  FCharFormats.reset();
  return v;
}

std::optional<TPXCharFormatList> TPXTextControl::TakeFormats() {
  auto v = std::move(FFormats);
  FFormats.reset();
  return v;
}

TPXCharFormat TPXTextControl::FormatFromDefaults() const {
  TPXCharFormat f{};
  f.SetName(FFont->Name());
  f.FontHeight = FFont->Height();
  f.FontStyle = static_cast<uint8_t>(FFont->Style().Bits() & 0x0F);
  f.FontColor = FFont->Color();
  f.BackColor = FTextBrush->Color();
  f.BackStyle = static_cast<uint8_t>(FTextBrush->Style());
  f.Alignment = FAlignment;
  return f;
}

// Brings text, format indexes and records into agreement, with the caret at 0 and no selection.
// Text ends at the first null character. With five characters and three indexes, the two added
// ones are 0; an index outside the record list also becomes 0.
void TPXTextControl::PrepareText() {
  FSelStart = FSelEnd = 0;
  FCaretPos = 0;
  const size_t nul = FText.find(u'\0');
  if (nul != std::u16string::npos) FText.resize(nul);
  FTextLength = static_cast<int32_t>(FText.size());
  if (!FCharFormats) FCharFormats.emplace(FTextLength, 0);
  // Indexes come from the owner (and from stored objects): one per character, each inside the list.
  FCharFormats->resize(FTextLength, 0);
  if (!FFormats) {
    FFormats.emplace();
    if (FTextLength > 0) {
      TPXCharFormat f = FormatFromDefaults();
      f.UseCount = FTextLength;
      FFormats->push_back(f);
    }
  }
  const int32_t count = static_cast<int32_t>(FFormats->size());
  for (int32_t& i : *FCharFormats)
    if (i < 0 || i >= count) i = 0;
  ResetCaches();
  FCurrentFormat = FormatFromDefaults();
  FBuffer->Canvas()->Brush()->Assign(FBoxBrush.get());
  FBuffer->Canvas()->FillRect(TRect(0, 0, FBuffer->Width(), FBuffer->Height()));
}

// Each cache has one entry more than the text, for the caret position after the last character. In
// X and Y, -1 means not laid out, since 0 is a real position.
void TPXTextControl::ResetCaches() {
  const size_t n = static_cast<size_t>(FTextLength) + 1;
  FCache.Widths.assign(n, 0);
  FCache.Heights.assign(n, 0);
  FCache.Leadings.assign(n, 0);
  FCache.Descents.assign(n, 0);
  FCache.X.assign(n, -1);
  FCache.Y.assign(n, -1);
}

void TPXTextControl::ClearCachesFrom(int32_t Index) {
  for (size_t i = static_cast<size_t>(std::max(Index, 0)); i < FCache.X.size(); ++i) {
    FCache.Widths[i] = FCache.Heights[i] = FCache.Leadings[i] = FCache.Descents[i] = 0;
    FCache.X[i] = FCache.Y[i] = -1;
  }
}

void TPXTextControl::SetUniformFormat(bool Value) {
  FUniformFormat = Value;
  Update();
}

// Drops records whose use count is 0 and renumbers the characters: after record 1 is erased, index
// 3 becomes 2. The loop does not advance after an erase because the next record has moved into
// that place.
void TPXTextControl::PurgeFormats() {
  if (!FFormats) return;
  for (int32_t i = 0; i < static_cast<int32_t>(FFormats->size());) {
    if ((*FFormats)[i].UseCount != 0) {
      ++i;
      continue;
    }
    FFormats->erase(FFormats->begin() + i);
    if (FCharFormats)
      for (int32_t& c : *FCharFormats)
        if (c > i) --c;
  }
}

void TPXTextControl::Update() {
  ResetCaches();
  Invalidate();
}

void TPXTextControl::SetCaretPos(int32_t Value) { FCaretPos = std::clamp(Value, 0, FTextLength); }

void TPXTextControl::SetSelection(int32_t Start, int32_t End) {
  FSelStart = std::clamp(Start, 0, FTextLength);
  FSelEnd = std::clamp(End, 0, FTextLength);
  if (FSelStart > FSelEnd) std::swap(FSelStart, FSelEnd);
}

void TPXTextControl::SetMargins(double Left, double Top, double Right, double Bottom) {
  FMarginLeft = Left;
  FMarginTop = Top;
  FMarginRight = Right;
  FMarginBottom = Bottom;
}

// ---- formats ----

void TPXTextControl::SetCharFormat(int32_t Index, const TPXCharFormat& Format) {
  if (!FFormats) FFormats.emplace();
  if (!FCharFormats || Index < 0 || Index >= static_cast<int32_t>(FCharFormats->size())) return;
  auto it = std::find_if(FFormats->begin(), FFormats->end(),
                         [&](const TPXCharFormat& f) { return f.SameFormat(Format); });
  if (it == FFormats->end()) {
    TPXCharFormat copy = Format;
    copy.UseCount = 0;
    FFormats->push_back(copy);
    // push_back may move the list's storage and invalidate the old iterator, so it is taken again.
    it = FFormats->end() - 1;
  }
  (*FCharFormats)[Index] = static_cast<int32_t>(it - FFormats->begin());
  ++it->UseCount;
}

const TPXCharFormat* TPXTextControl::FormatOf(int32_t Index) const {
  if (!FFormats || !FCharFormats || Index < 0 || Index >= static_cast<int32_t>(FCharFormats->size())) return nullptr;
  const int32_t f = (*FCharFormats)[Index];
  if (f < 0 || f >= static_cast<int32_t>(FFormats->size())) return nullptr;
  return &(*FFormats)[f];
}

// Format is left as it was when the text is empty or no record is found, which is why several
// callers fill it with defaults first. The index is clamped, so -1 reads the first character.
void TPXTextControl::GetCharFormat(int32_t Index, TPXCharFormat& Format) const {
  if (FTextLength == 0) return;
  if (const TPXCharFormat* f = FormatOf(std::clamp(Index, 0, FTextLength - 1))) Format = *f;
}

void TPXTextControl::LoadCurrentFormatBeforeCaret() { GetCharFormat(FCaretPos - 1, FCurrentFormat); }

// ---- insertion and deletion ----

bool TPXTextControl::IsPairStart(int32_t Index) const {
  // Masking with 0xFC00 keeps the six bits that tell the halves of a surrogate pair apart: 0xD83D
  // gives 0xD800, a high half, and 0xDE00 gives 0xDC00, a low one.
  return Index >= 0 && Index + 1 < FTextLength && (FText[Index] & 0xFC00) == 0xD800 &&
         (FText[Index + 1] & 0xFC00) == 0xDC00;
}

bool TPXTextControl::IsPairEnd(int32_t Index) const { return Index >= 1 && IsPairStart(Index - 1); }

// Inserts one UTF-16 unit at the caret in FCurrentFormat and moves the caret past it. The
// placeholder index has to exist before SetCharFormat runs, which ignores positions outside the
// list.
void TPXTextControl::InsertChar(char16_t U) {
  if (!FCharFormats) FCharFormats.emplace();
  FCaretPos = std::clamp(FCaretPos, 0, FTextLength);
  FText.insert(FText.begin() + FCaretPos, U);
  FCharFormats->insert(FCharFormats->begin() + FCaretPos, 0);
  ++FTextLength;
  SetCharFormat(FCaretPos, FCurrentFormat);
  for (auto* v : {&FCache.Widths, &FCache.Heights, &FCache.Leadings, &FCache.Descents, &FCache.X, &FCache.Y})
    v->insert(v->begin() + FCaretPos, 0);
  // The zeros just inserted would pass for laid-out positions, so X and Y from the caret on go
  // back to -1.
  ClearCachesFrom(FCaretPos);
  ++FCaretPos;
}

void TPXTextControl::InsertUnits(std::u16string_view Units) {
  for (char16_t u : Units) InsertChar(u);
}

// Removes the unit at Index, or both units when a surrogate pair starts there, and returns Index
// unchanged. The caret is merely kept inside the text, so callers place it themselves.
int32_t TPXTextControl::DeleteChar(int32_t Index) {
  if (!FFormats || Index < 0 || Index >= FTextLength) return Index;
  const int32_t count = IsPairStart(Index) ? 2 : 1;
  for (int32_t k = 0; k < count; ++k) {
    if (FCharFormats && Index < static_cast<int32_t>(FCharFormats->size())) {
      const int32_t f = (*FCharFormats)[Index];
      if (f >= 0 && f < static_cast<int32_t>(FFormats->size()) && (*FFormats)[f].UseCount > 0)
        --(*FFormats)[f].UseCount;
      FCharFormats->erase(FCharFormats->begin() + Index);
    }
    FText.erase(FText.begin() + Index);
    for (auto* v : {&FCache.Widths, &FCache.Heights, &FCache.Leadings, &FCache.Descents, &FCache.X, &FCache.Y})
      v->erase(v->begin() + Index);
    --FTextLength;
  }
  ClearCachesFrom(Index);
  if (FCaretPos > FTextLength) FCaretPos = FTextLength;
  return Index;
}

void TPXTextControl::DeleteSelection() {
  if (FSelStart >= FSelEnd) return;
  const int32_t start = std::clamp(FSelStart, 0, FTextLength);
  // Deleting backwards keeps the indexes still to come valid, and a pair inside the selection goes
  // low half first, so DeleteChar takes one unit at a time.
  for (int32_t i = std::min(FSelEnd, FTextLength) - 1; i >= start; --i) DeleteChar(i);
  FCaretPos = start;
  FSelStart = FSelEnd = 0;
}

// ---- format commands ----

template <class F>
void TPXTextControl::ChangeSelectedFormats(F Change, bool AlsoCurrent) {
  // Each format is copied, changed and stored again through SetCharFormat, as editing the shared
  // record would alter characters outside the selection.
  if (FSelStart < FSelEnd) {
    for (int32_t i = FSelStart; i < std::min(FSelEnd, FTextLength); ++i) {
      TPXCharFormat f = FormatFromDefaults();
      GetCharFormat(i, f);
      Change(f);
      SetCharFormat(i, f);
    }
    ClearCachesFrom(FSelStart);
  }
  if (AlsoCurrent) Change(FCurrentFormat);
}

// The first selected character decides for the whole selection: if its style is 1, toggling bit 1
// gives 3, and each selected character gets 3. Without a selection, the change applies to text
// typed next.
void TPXTextControl::ToggleStyle(int32_t Bit) {
  const uint8_t mask = static_cast<uint8_t>(1u << (Bit & 7));
  if (FSelStart < FSelEnd && FSelStart < FTextLength) {
    TPXCharFormat first = FormatFromDefaults();
    GetCharFormat(FSelStart, first);
    const uint8_t style = first.FontStyle ^ mask;
    ChangeSelectedFormats([&](TPXCharFormat& f) { f.FontStyle = style; }, false);
  } else {
    FCurrentFormat.FontStyle ^= mask;
  }
}

void TPXTextControl::ApplyFont(TFont* Font) {
  if (!Font) return;
  ChangeSelectedFormats(
      [&](TPXCharFormat& f) {
        f.SetName(Font->Name());
        f.FontHeight = Font->Height();
        f.FontStyle = static_cast<uint8_t>(Font->Style().Bits() & 0x0F);
        f.FontColor = Font->Color();
      },
      true);
}

void TPXTextControl::ApplyBackColor(TColor Color) {
  ChangeSelectedFormats([&](TPXCharFormat& f) { f.BackColor = Color; }, true);
}

namespace {
// Steps away from or towards zero whatever the sign: growing turns -12 into -13 and 12 into 13. A
// result of 0 becomes 1, because Windows reads a font height of 0 as a default size.
int32_t StepHeight(int32_t H, int32_t Delta) {
  int32_t r = H < 0 ? H - Delta : H + Delta;
  if (H == 0) r = Delta > 0 ? 1 : 0;
  return r == 0 ? 1 : r;
}
}  // namespace

void TPXTextControl::GrowFont() {
  ChangeSelectedFormats([](TPXCharFormat& f) { f.FontHeight = StepHeight(f.FontHeight, 1); }, true);
}

void TPXTextControl::ShrinkFont() {
  ChangeSelectedFormats([](TPXCharFormat& f) { f.FontHeight = StepHeight(f.FontHeight, -1); }, true);
}

void TPXTextControl::SetParagraphAlignment(uint8_t Alignment) {
  // The paragraph lies between the line feeds around the caret: for ab, line feed, cd with the
  // caret at 4, start is 3 and end is 5. The line feed itself keeps its format.
  int32_t start = std::clamp(FCaretPos, 0, FTextLength);
  while (start > 0 && FText[start - 1] != u'\n') --start;
  int32_t end = start;
  while (end < FTextLength && FText[end] != u'\n') ++end;
  for (int32_t i = start; i < end; ++i) {
    TPXCharFormat f = FormatFromDefaults();
    GetCharFormat(i, f);
    f.Alignment = Alignment;
    SetCharFormat(i, f);
  }
  ClearCachesFrom(start);
  FCurrentFormat.Alignment = Alignment;
}

// ---- caret motion ----

namespace {
bool IsSpace(char16_t U) { return U <= 32; }
}  // namespace

void TPXTextControl::MoveLeft() {
  if (FCaretPos > 0) --FCaretPos;
  if (IsPairEnd(FCaretPos)) --FCaretPos;
}

void TPXTextControl::MoveRight() {
  if (FCaretPos < FTextLength) FCaretPos += IsPairStart(FCaretPos) ? 2 : 1;
}

// Goes back over spaces, then over the word, and steps forward off the space it stopped on: in "ab
// cd" from 5 the scan stops at 2 and the caret lands on 3.
void TPXTextControl::WordLeft() {
  auto unit = [&](int32_t i) { return i >= 0 && i < FTextLength ? FText[i] : u'\0'; };
  int32_t c = std::max(FCaretPos - 1, 0);
  while (c > 0 && IsSpace(unit(c))) --c;
  while (c > 0 && !IsSpace(unit(c))) --c;
  if (IsSpace(unit(c)) && c < FTextLength) ++c;
  FCaretPos = std::clamp(c, 0, FTextLength);
}

void TPXTextControl::WordRight() {
  auto unit = [&](int32_t i) { return i >= 0 && i < FTextLength ? FText[i] : u'\0'; };
  int32_t c = FCaretPos + 1;
  while (c < FTextLength && IsSpace(unit(c))) ++c;
  while (c < FTextLength && !IsSpace(unit(c))) ++c;
  FCaretPos = std::clamp(c, 0, FTextLength);
}

// X[0] and the caret's own entry stand for the whole layout here; a -1 left in place would upset
// the comparisons of the moves below.
void TPXTextControl::EnsureLayout() {
  // Positions are cleared by every change until the next paint: lay out now when needed.
  if (FTextLength > 0 && (FCache.X[0] < 0 || FCache.X[FCaretPos] < 0)) Paint();
}

// Scans back to a position with a smaller Y, which belongs to the line above, and goes one past
// it: if that is 4, the caret lands on 5.
void TPXTextControl::LineStart() {
  EnsureLayout();
  int32_t c = FCaretPos;
  while (c > 0 && !(FCache.Y[c] < FCaretY)) --c;
  if (c > 0) ++c;
  FCaretPos = c;
}

// The scan stops on the first position of the next line, so one step back keeps the caret on this
// one. On the last line it runs to the end of the text and stays there.
void TPXTextControl::LineEnd() {
  EnsureLayout();
  int32_t c = FCaretPos;
  while (c < FTextLength && FCache.Y[c] == FCaretY) ++c;
  if (c < FTextLength) --c;
  FCaretPos = std::max(c, 0);
  if (IsPairEnd(FCaretPos)) --FCaretPos;
}

void TPXTextControl::LineUp() {
  EnsureLayout();
  const auto& X = FCache.X;
  const auto& Y = FCache.Y;
  const int32_t from = FCaretPos;
  // i becomes the last position of the line above; an unchanged Y means there is none, and the
  // caret stays.
  int32_t i = from;
  while (i > 0 && !(Y[i] < FCaretY)) --i;
  if (Y[i] == Y[from]) return;
  int32_t c = i;
  while (c > 0 && X[c] > FCaretX) --c;
  // The nearer neighbour wins: with X at 10 and 20 and the caret at 17, the distances are 7 and 3,
  // so 20 is taken. A tie keeps the left one.
  if (c + 1 <= FTextLength && Y[c + 1] == Y[c] && std::abs(X[c + 1] - FCaretX) < std::abs(X[c] - FCaretX)) ++c;
  if (Y[c] != Y[i]) c = i;
  FCaretPos = c;
  if (IsPairEnd(FCaretPos)) --FCaretPos;
}

void TPXTextControl::LineDown() {
  EnsureLayout();
  const auto& X = FCache.X;
  const auto& Y = FCache.Y;
  const int32_t from = FCaretPos;
  // The mirror of LineUp: i becomes the first position of the line below, and the search for the
  // nearest X runs to the right.
  int32_t i = from;
  while (i < FTextLength && Y[i] == FCaretY) ++i;
  if (Y[i] == Y[from]) return;
  int32_t c = i;
  while (c < FTextLength && X[c] < FCaretX) ++c;
  if (c > 0 && Y[c - 1] == Y[c] && std::abs(X[c - 1] - FCaretX) < std::abs(X[c] - FCaretX)) --c;
  if (Y[c] != Y[i]) c = i;
  FCaretPos = c;
  if (IsPairEnd(FCaretPos)) --FCaretPos;
}

void TPXTextControl::CaretFromPoint(int32_t X, int32_t Y) {
  EnsureLayout();
  const auto& cx = FCache.X;
  const auto& cy = FCache.Y;
  // Y values act as line tops. With top 0 for positions 0 to 4 and 20 from 5 on, a click at Y 12
  // stops at 5 and steps back to 4. With X at 0, 8, 16, 24 and 32, a click at X 17 then walks back
  // to 2.
  int32_t c = 0;
  while (c < FTextLength && Y > cy[c]) ++c;
  if (!(Y > cy[c])) --c;
  while (c >= 0 && X < cx[c] - 1) --c;
  FCaretPos = std::max(c, 0);
  if (IsPairEnd(FCaretPos)) --FCaretPos;
  LoadCurrentFormatBeforeCaret();
}

// Carries the selection along as the caret goes from Old to FCaretPos, or clears it without Shift.
// With 2 to 5 selected, moving from 5 to 6 gives 2 to 6, and moving from 2 to 3 gives 3 to 5.
void TPXTextControl::ExtendSelection(int32_t Old, TShiftState Shift) {
  if (!Shift.Contains(ssShift)) {
    FSelStart = FSelEnd = 0;
    return;
  }
  if (FSelEnd == 0) {
    FSelStart = Old;
    FSelEnd = FCaretPos;
  } else if (Old < FCaretPos) {
    if (FSelEnd < FCaretPos) FSelEnd = FCaretPos;
    else FSelStart = FCaretPos;
  } else {
    if (FCaretPos < FSelStart) FSelStart = FCaretPos;
    else FSelEnd = FCaretPos;
  }
  if (FSelStart > FSelEnd) std::swap(FSelStart, FSelEnd);
}

// ---- keys ----

void TPXTextControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  const int32_t old = FCaretPos;
  const bool ctrl = Shift.Contains(ssCtrl);
  bool moveKey = false;
  switch (Key) {
    case VK_BACK:
      if (FSelStart < FSelEnd) DeleteSelection();
      else if (FCaretPos > 0) {
        // Moving first finds the start of the previous character, so DeleteChar removes a whole
        // pair and the caret is already in place.
        MoveLeft();
        DeleteChar(FCaretPos);
      }
      Update();
      break;
    case VK_RETURN:
      InsertChar(u'\n');
      Update();
      break;
    case VK_END:
      moveKey = true;
      if (ctrl) FCaretPos = FTextLength;
      else LineEnd();
      break;
    case VK_HOME:
      moveKey = true;
      if (ctrl) FCaretPos = 0;
      else LineStart();
      break;
    case VK_LEFT:
      moveKey = true;
      if (ctrl) WordLeft();
      else MoveLeft();
      break;
    case VK_RIGHT:
      moveKey = true;
      if (ctrl) WordRight();
      else MoveRight();
      break;
    case VK_UP:
      moveKey = true;
      LineUp();
      break;
    case VK_DOWN:
      moveKey = true;
      LineDown();
      break;
    // KeyPress overwrites the character at the caret while this is 0 and inserts while it is 1.
    case VK_INSERT: FInsertMode = FInsertMode ? 0 : 1; break;
    case VK_DELETE:
      if (FSelStart < FSelEnd) DeleteSelection();
      else DeleteChar(FCaretPos);
      Update();
      break;
    case VK_F1:
      if (Shift.Contains(ssShift)) {
        ShrinkFont();
        Update();
      }
      break;
    case VK_F2:
      if (Shift.Contains(ssShift)) {
        GrowFont();
        Update();
      }
      break;
    default: break;
  }
  if (moveKey && FCaretPos != old) {
    LoadCurrentFormatBeforeCaret();
    ExtendSelection(old, Shift);
    Update();
  }

  const TShortCut pressed = ShortCut(Key, Shift);
  const auto& shortcuts = GlobalSettingsInstance()->FTextShortcuts;
  for (int32_t entry = 0; entry < static_cast<int32_t>(shortcuts.size()); ++entry) {
    // An entry's index selects the action, and the first match ends the search. Entries of 0 are
    // skipped, as they hold no key.
    if (shortcuts[entry] != pressed || pressed == 0) continue;
    switch (entry) {
      case 0: SetParagraphAlignment(0); Update(); break;
      case 1: SetParagraphAlignment(2); Update(); break;
      case 2: SetParagraphAlignment(1); Update(); break;
      case 3: SetParagraphAlignment(3); Update(); break;
      case 4: CopyToClipboard(); break;
      case 5:
        // Copying has to come first, because DeleteSelection clears the range that CopyToClipboard
        // reads.
        CopyToClipboard();
        DeleteSelection();
        Update();
        break;
      case 6:
        DeleteSelection();
        PasteFromClipboard();
        Update();
        break;
      case 7:
        if (!FUniformFormat) {
          auto dialog = std::make_unique<TFontDialog>(this);
          dialog->Font()->SetName(FCurrentFormat.Name());
          dialog->Font()->SetHeight(FCurrentFormat.FontHeight);
          dialog->Font()->SetStyle(TFontStyles::FromBits(FCurrentFormat.FontStyle & 0x0F));
          dialog->Font()->SetColor(FCurrentFormat.FontColor);
          if (dialog->Execute()) ApplyFont(dialog->Font());
          Update();
        }
        break;
      case 8: ToggleStyle(0); Update(); break;
      case 9: ToggleStyle(1); Update(); break;
      case 10: ToggleStyle(2); Update(); break;
      case 11:
        if (!FUniformFormat) {
          TColor c = FCurrentFormat.BackColor;
          if (ExecuteColorDialog(c, 0, 0)) ApplyBackColor(c);
          Update();
        }
        break;
      default: break;
    }
    break;
  }
  TCustomControl::KeyDown(Key, Shift);
}

void TPXTextControl::KeyPress(char16_t& Key) {
  // Characters beyond 16 bits arrive as two calls: the high half waits in FPendingHigh and goes in
  // with its low half. A lone low half is dropped, and another character in between discards the
  // waiting half.
  const char16_t u = Key;
  if ((u & 0xFC00) == 0xD800) {
    FPendingHigh = u;  // the low half follows as its own character
  } else if ((u & 0xFC00) == 0xDC00) {
    if (FPendingHigh) {
      DeleteSelection();
      if (FInsertMode == 0) DeleteChar(FCaretPos);
      const char16_t pair[2] = {FPendingHigh, u};
      InsertUnits(std::u16string_view(pair, 2));
    }
    FPendingHigh = 0;
  } else {
    FPendingHigh = 0;
    // Control characters such as Enter's 13 are not inserted; KeyDown has its own case for Enter.
    if (u >= 32 && u != 127) {
      DeleteSelection();
      if (FInsertMode == 0) DeleteChar(FCaretPos);
      InsertChar(u);
    }
  }
  TCustomControl::KeyPress(Key);
  Paint();
}

void TPXTextControl::WMChar(TWMKey& Message) {
  char16_t key = static_cast<char16_t>(Message.CharCode);
  KeyPress(key);
  Message.Result = 0;
}

// Asks a dialog to pass arrows, Tab and characters to this control instead of using them for
// navigation.
void TPXTextControl::WMGetDlgCode(TWMGetDlgCode& Message) {
  Message.Result = DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS;
}

void TPXTextControl::CMWantSpecialKey(TWMKey& Message) {
  switch (Message.CharCode) {
    case VK_TAB: case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME: case VK_LEFT: case VK_UP: case VK_RIGHT:
    case VK_DOWN:
      Message.Result = 1;
      break;
    default: TCustomControl::CMWantSpecialKey(Message); break;
  }
}

// Replays the entry's shortcut through KeyDown, so clipboard messages and keys share one path.
void TPXTextControl::ClipboardCommand(int32_t Entry) {
  uint16_t key = 0;
  TShiftState shift;
  ShortCutToKey(GlobalSettingsInstance()->FTextShortcuts[Entry], key, shift);
  KeyDown(key, shift);
}

void TPXTextControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_CUT: ClipboardCommand(5); return;
    case WM_COPY: ClipboardCommand(4); return;
    case WM_PASTE: ClipboardCommand(6); return;
    default: TCustomControl::WndProc(Message); break;
  }
}

// A result of 1 tells Windows that the background is done, which avoids flicker before painting.
void TPXTextControl::WMEraseBkgnd(TWMEraseBkgnd& Message) { Message.Result = 1; }

void TPXTextControl::WMKillFocus(TWMKillFocus& Message) {
  TCustomControl::WMKillFocus(Message);
  RemoveCaret();
}

void TPXTextControl::RemoveCaret() {
  // The windows of a thread share one system caret, so it is destroyed only if this control has
  // shown it.
  if (!FCaretShown) return;
  if (HandleAllocated()) HideCaret(Handle());
  DestroyCaret();
  FCaretShown = false;
}

void TPXTextControl::Resize() {
  TCustomControl::Resize();
  Update();
}

// ---- mouse ----

void TPXTextControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (!Focused() && CanFocus()) SetFocus();
  if (Shift.Contains(ssDouble)) {
    // The second press of a double click: the word selected by DblClick stays.
    TCustomControl::MouseDown(Button, Shift, X, Y);
    return;
  }
  if (Shift.Contains(ssShift)) {
    // The anchor is stored as a point, so its text position is worked out again before the caret
    // goes to the new point.
    CaretFromPoint(FMouseAnchor.X, FMouseAnchor.Y);
    const int32_t old = FCaretPos;
    CaretFromPoint(X, Y);
    if (FCaretPos != old) {
      ExtendSelection(old, Shift);
      Update();
    }
    FMouseAnchor = TPoint(X, Y);
  } else {
    FMouseAnchor = TPoint(X, Y);
    FSelStart = FSelEnd = 0;
    CaretFromPoint(X, Y);
  }
  Update();
  if (FOnCursorMoved) FOnCursorMoved(this);
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TPXTextControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (MouseCapture()) {
    // The selection is rebuilt from the press point on each move, so it can shrink or change sides
    // as the pointer returns.
    FSelStart = FSelEnd = 0;
    CaretFromPoint(FMouseAnchor.X, FMouseAnchor.Y);
    const int32_t old = FCaretPos;
    CaretFromPoint(X, Y);
    if (FCaretPos != old) {
      // Dragging selects from the press point: it extends as Shift would.
      ExtendSelection(old, Shift + ssShift);
      Update();
    }
    if (FOnCursorMoved) FOnCursorMoved(this);
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TPXTextControl::DblClick() {
  if (FTextLength > 0) {
    FSelStart = FSelEnd = 0;
    WordLeft();
    const int32_t old = FCaretPos;
    // For "ab cd" with the caret at 4, WordLeft gave 3 and this gives 5. The loop below goes back
    // to the last letter at 4, as the end counts as a space, and the increment returns to 5, so 3
    // to 5 is selected.
    WordRight();
    while (FCaretPos > 0 && IsSpace(FCaretPos < FTextLength ? FText[FCaretPos] : u'\0')) --FCaretPos;
    ++FCaretPos;
    FCaretPos = std::min(FCaretPos, FTextLength);
    LoadCurrentFormatBeforeCaret();
    ExtendSelection(old, TShiftState{ssShift});
    Update();
  }
  TCustomControl::DblClick();
}

// ---- clipboard ----

void TPXTextControl::CopyToClipboard() {
  // Returning before the clipboard is opened keeps its present contents when nothing is selected.
  const int32_t n = std::min(FSelEnd, FTextLength) - FSelStart;
  if (n <= 0 || FSelStart < 0) return;
  if (!OpenClipboardRetry()) return;
  EmptyClipboard();
  const std::u16string_view sel(FText.data() + FSelStart, static_cast<size_t>(n));
  std::u16string plain;
  for (char16_t u : sel) {
    // Windows text ends lines with carriage return and line feed; PasteFromClipboard drops the
    // former again. The units a, line feed, b become four plus two nulls, 12 bytes.
    if (u == u'\n') plain.push_back(u'\r');
    plain.push_back(u);
  }
  plain.push_back(0);
  plain.push_back(0);
  if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, plain.size() * 2)) {
    if (void* p = GlobalLock(mem)) {
      std::memcpy(p, plain.data(), plain.size() * 2);
      GlobalUnlock(mem);
    }
    // After success the system owns the memory, so it is freed here only when the hand-over fails.
    if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
  }
  TPXCharFormatList records;
  records.reserve(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    TPXCharFormat f = FormatFromDefaults();
    GetCharFormat(FSelStart + k, f);
    records.push_back(f);
  }
  const std::vector<uint8_t> block = EncodeTextMemoBlock(sel, records);
  if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, block.size())) {
    if (void* p = GlobalLock(mem)) {
      std::memcpy(p, block.data(), block.size());
      GlobalUnlock(mem);
    }
    if (!SetClipboardData(TextMemoClipboardFormat(), mem)) GlobalFree(mem);
  }
  CloseClipboard();
}

void TPXTextControl::PasteFromClipboard() {
  if (!OpenClipboardRetry()) return;
  bool done = false;
  if (HANDLE mem = GetClipboardData(TextMemoClipboardFormat())) {
    const size_t size = GlobalSize(mem);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(mem));
    std::u16string text;
    TPXCharFormatList formats;
    if (p && DecodeTextMemoBlock(p, size, text, formats)) {
      for (size_t k = 0; k < text.size(); ++k) {
        // Setting FCurrentFormat gives each unit its copied format and leaves the last one active
        // for typing after the paste.
        FCurrentFormat = formats[k];
        InsertChar(text[k]);
      }
      done = true;
    }
    // The clipboard still owns this memory, so it is unlocked but not freed.
    if (p) GlobalUnlock(mem);
  }
  if (!done) {
    if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
      // GlobalSize may exceed the size asked for, so the loop also stops at the null terminator.
      const size_t units = GlobalSize(mem) / 2;
      if (const auto* p = static_cast<const uint8_t*>(GlobalLock(mem))) {
        for (size_t k = 0; k < units; ++k) {
          const char16_t u = static_cast<char16_t>(p[2 * k] | (p[2 * k + 1] << 8));
          if (u == 0) break;
          if (u != u'\r') InsertChar(u);
        }
        GlobalUnlock(mem);
      }
    }
  }
  CloseClipboard();
}
