// In-place editing of text objects (a single-line editor) and memo objects (the formatted
// text control), laid exactly over the object at the current zoom.
#include <algorithm>
#include <cmath>

#include "core/pxsettings.h"
#include "platform/forms/Controls.h"
#include "vector/pxtextc.h"
#include "vector/pxvect.h"
#include "vector/pxvect_textstyle.h"
#include "view/hypxdefs_edit.h"

namespace {

// Turns a percentage into a factor, 150 giving 1.5. Zero or less gives 1.0, so callers can divide
// by the result.
double ZoomFactor(double ZoomPercent) { return ZoomPercent > 0 ? ZoomPercent / 100.0 : 1.0; }

// The view's font takes the character set of the interface language (Greek, Cyrillic).
void ApplyLanguageCharset(TFont* Font) {
  const TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  if (!settings) return;
  if (settings->FLanguage == 8) Font->SetCharset(static_cast<TFontCharset>(161));
  else if (settings->FLanguage == 25) Font->SetCharset(static_cast<TFontCharset>(204));
}

}  // namespace

// The event is stored in the memo control itself; the view keeps no copy.
const TNotifyEvent& TPixoranVect::OnTextEditCursorMoved() const { return FMemoEdit->OnCursorMoved(); }
void TPixoranVect::SetOnTextEditCursorMoved(const TNotifyEvent& Value) { FMemoEdit->SetOnCursorMoved(Value); }

// Runs on each Update as well as at the start of editing, so the editor follows scrolling and
// zooming; with no object under edit it does nothing.
void TPixoranVect::PlaceTextEditor() {
  if (FEditingObject < 0) return;
  const TPXVObject& r = *GetObject(FEditingObject);
  const int32_t cx1 = ObjBitmapToClientX(r.X1, r.LayerIndex), cy1 = ObjBitmapToClientY(r.Y1, r.LayerIndex);
  const int32_t cx2 = ObjBitmapToClientX(r.X2, r.LayerIndex), cy2 = ObjBitmapToClientY(r.Y2, r.LayerIndex);
  if (r.Kind == pxvkMemo) {
    // The memo counts its far corner in: client 10 to 109 gives a width of 100, where the
    // single-line editor below gets 99.
    FMemoEdit->SetBounds(cx1, cy1, cx2 - cx1 + 1, cy2 - cy1 + 1);
    StyleMemoControl(*FMemoEdit, r, ZoomFactor(Zoom()));
    return;
  }
  FTextEdit->SetBounds(cx1, cy1, cx2 - cx1, cy2 - cy1);
  const int32_t lfHeight = r.LogFont ? r.LogFont->lfHeight : 0;
  // A stored font height follows the vertical zoom, -12 at 150 % giving -18. With height 0 or no
  // LogFont the text is made as tall as the object's box on screen.
  ApplyObjectFont(FTextEdit->Font(), r, lfHeight != 0 ? Trunc32(lfHeight * ZoomFactor(ZoomY())) : cy2 - cy1);
  FTextEdit->SetColor(r.BrushStyle != static_cast<uint8_t>(bsSolid) ? Background() : r.BrushColor);
}

// The caller sets FEditingObject first; an object that may not be edited clears it again.
// ResetMouseAction later closes what is opened here.
void TPixoranVect::BeginTextEdit() {
  if (FEditingObject < 0) return;
  TPXVObject& r = *GetObject(FEditingObject);
  if (!r.TextEditable) {
    FEditingObject = -1;
    return;
  }
  TWinControl* editor = nullptr;
  if (r.Kind == pxvkMemo) {
    FMemoEdit->SetBackgroundBitmap(GetBackBuffer());
    FMemoEdit->SetParent(this);
    PlaceTextEditor();
    ApplyLanguageCharset(Font());
    FMemoEdit->SetOnKeyDown(TKeyEvent([this](TObject* s, uint16_t& k, TShiftState sh) { MemoEditKeyDown(s, k, sh); }));
    FMemoEdit->SetText(r.Text.value_or(u""));
    FMemoEdit->SetCharFormats(r.CharFormats);
    FMemoEdit->SetFormats(r.Formats);
    FMemoEdit->PrepareText();
    editor = FMemoEdit;
  } else {
    FTextEdit->SetParent(this);
    // With auto size, border and 3D edge off, the editor keeps exactly the bounds that
    // PlaceTextEditor gives it.
    FTextEdit->SetAutoSize(false);
    FTextEdit->SetBorderStyle(bsNone);
    FTextEdit->SetCtl3D(false);
    PlaceTextEditor();
    ApplyLanguageCharset(Font());
    FTextEdit->SetOnKeyDown(TKeyEvent([this](TObject* s, uint16_t& k, TShiftState sh) { TextEditKeyDown(s, k, sh); }));
    FTextEdit->SetOnChange(TNotifyEvent([this](TObject* s) { TextEditChanged(s); }));
    // Kept so that Escape can bring back the starting text.
    FTextBeforeEdit = Utf16ToUtf8(r.Text.value_or(u""));
    FTextEdit->SetText(FTextBeforeEdit);
    // Loading the text must not be undoable, or the Undo on Escape could go back past it.
    FTextEdit->ClearUndo();
    editor = FTextEdit;
  }
  // The back buffer is composed without the object (a memo's editor shows it behind the text),
  // then the editor is shown: a hidden control takes no focus.
  RepaintObjects();
  editor->SetVisible(true);
  if (editor->CanFocus()) editor->SetFocus();
  if (FOnActivateTextEdit) FOnActivateTextEdit(this);
  if (FOnTextEdit) FOnTextEdit(this, FEditingObject, editor);
}

// Writes the editor's content back into the object. FEditingObject is still set on return;
// ResetMouseAction and the destructor clear it afterwards.
void TPixoranVect::EndTextEdit() {
  if (FEditingObject < 0) return;
  TPXVObject& r = *GetObject(FEditingObject);
  if (r.Kind == pxvkMemo) {
    FMemoEdit->PurgeFormats();
    // The control's height is in screen pixels, so it is divided by the zoom: 90 at 150 % makes
    // the memo 60 high.
    if (!FDestroying && r.TextAutoSize)
      r.Y2 = r.Y1 + Trunc32(FMemoEdit->ClientHeight() / ZoomFactor(ZoomY()));
    r.Text = FMemoEdit->TakeText();
    r.CharFormats = FMemoEdit->TakeCharFormats();
    r.Formats = FMemoEdit->TakeFormats();
    FMemoEdit->SetOnKeyDown({});
    FMemoEdit->SetVisible(false);
    // A later paint may reallocate the back buffer, and Paint renews the pointer only for a
    // visible memo, so a hidden one must not keep it.
    FMemoEdit->SetBackgroundBitmap(nullptr);
  } else {
    const std::string text = FTextEdit->Text();
    r.Text = Utf8ToUtf16(text);
    if (!FDestroying && r.TextAutoSize) {
      Canvas()->Font()->Assign(FTextEdit->Font());
      r.X2 = r.X1 + Trunc32(Canvas()->TextWidth(text) / ZoomFactor(ZoomX()));
    }
    FTextEdit->SetOnKeyDown({});
    FTextEdit->SetOnChange({});
    FTextEdit->SetVisible(false);
  }
  if (FOnDeactivateTextEdit) FOnDeactivateTextEdit(this);
  // The editor is hidden by now, so WMSetFocus finds nothing to pass the focus to and it stays
  // with the view.
  if (!FDestroying && CanFocus()) SetFocus();
  DoVectorialChanged();
}

// Keeps an auto-sized object one "M" wider than its text while typing. With w 90 and m 15 at 150
// %, X2 is X1 + 70; EndTextEdit drops the spare and leaves X1 + 60. RepaintObjects reaches
// PlaceTextEditor through Update, which gives the editor its final width from X2.
void TPixoranVect::TextEditChanged(TObject*) {
  if (FEditingObject < 0) return;
  TPXVObject& r = *GetObject(FEditingObject);
  if (!r.TextAutoSize) return;
  Canvas()->Font()->Assign(FTextEdit->Font());
  const int32_t w = Canvas()->TextWidth(FTextEdit->Text()), m = Canvas()->TextWidth("M");
  FTextEdit->SetWidth(w);
  r.X2 = r.X1 + Trunc32((w + m) / ZoomFactor(ZoomX()));
  RepaintObjects();
}

void TPixoranVect::TextEditKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift) {
  if (FOnTextKeyDown) FOnTextKeyDown(Sender, Key, Shift);
  if (Key == VK_RETURN) {
    Key = 0;
    ResetMouseAction();
    DoVectorialChanged();
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    // The old text must be back before ResetMouseAction, because EndTextEdit stores whatever the
    // editor holds.
    FTextEdit->Undo();
    // One undo step does not reach back over typing interrupted by caret moves.
    if (FTextEdit->Text() != FTextBeforeEdit) FTextEdit->SetText(FTextBeforeEdit);
    ResetMouseAction();
  }
}

// Escape closes the memo but keeps the changes, as EndTextEdit takes the current text. Return is
// left to the control.
void TPixoranVect::MemoEditKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift) {
  if (FOnTextKeyDown) FOnTextKeyDown(Sender, Key, Shift);
  if (Key == VK_ESCAPE) {
    Key = 0;
    ResetMouseAction();
  }
}

// Measures with the unzoomed font height, so the extent is already in the object's own units. Text
// with curve points is left alone, and hobj must name an existing object.
void TPixoranVect::FitTextObject(int32_t hobj) {
  TPXVObject& r = *GetObject(hobj);
  if (r.Kind != pxvkText || r.CurveCount > 0) return;
  TFont* font = Canvas()->Font();
  ApplyObjectFont(font, r, r.LogFont ? r.LogFont->lfHeight : 12);
  const TSize extent = Canvas()->TextExtent(Utf16ToUtf8(r.Text.value_or(u"")));
  r.X2 = r.X1 + extent.cx;
  r.Y2 = r.Y1 + extent.cy;
  RepaintObjects(hobj);
}

void TPixoranVect::WMSetFocus(TWMSetFocus& Message) {
  TPixoranView::WMSetFocus(Message);
  if (!IsTextEditing()) return;
  if (FMemoEdit->Visible() && FMemoEdit->CanFocus()) FMemoEdit->SetFocus();
  else if (FTextEdit->Visible() && FTextEdit->CanFocus()) FTextEdit->SetFocus();
}
