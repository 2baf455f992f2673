// In-place editing of text objects (a single-line editor) and memo objects (the formatted
// text control), laid exactly over the object at the current zoom.
#include <algorithm>
#include <cmath>

#include "core/hypxdefs_edit.h"
#include "core/pxsettings.h"
#include "platform/forms/Controls.h"
#include "vector/pxtextc.h"
#include "vector/pxvect.h"

namespace {

// The platform font of a record's LogFont on Font (face, height, styles).
void FontFromRecord(TFont* Font, const TPXVObject& r, int32_t Height) {
  if (!r.LogFont) return;
  Font->SetName(r.LogFont->lfFaceName);
  Font->SetHeight(Height);
  TFontStyles s;
  if (r.LogFont->lfWeight >= 700) s += TFontStyle::fsBold;
  if (r.LogFont->lfItalic) s += TFontStyle::fsItalic;
  if (r.LogFont->lfUnderline) s += TFontStyle::fsUnderline;
  if (r.LogFont->lfStrikeOut) s += TFontStyle::fsStrikeOut;
  Font->SetStyle(s);
}

double ZoomFactor(double ZoomPercent) { return ZoomPercent > 0 ? ZoomPercent / 100.0 : 1.0; }

}  // namespace

const TNotifyEvent& TPixoranVect::OnTextEditCursorMoved() const { return FMemoEdit->OnCursorMoved(); }
void TPixoranVect::SetOnTextEditCursorMoved(const TNotifyEvent& Value) { FMemoEdit->SetOnCursorMoved(Value); }

void TPixoranVect::PlaceTextEditor() {
  if (FEditingObject < 0) return;
  const TPXVObject& r = *GetObject(FEditingObject);
  const int32_t cx1 = ObjBitmapToClientX(r.X1, r.LayerIndex), cy1 = ObjBitmapToClientY(r.Y1, r.LayerIndex);
  const int32_t cx2 = ObjBitmapToClientX(r.X2, r.LayerIndex), cy2 = ObjBitmapToClientY(r.Y2, r.LayerIndex);
  if (r.Kind == pxvkMemo) {
    FMemoEdit->SetBounds(cx1, cy1, cx2 - cx1 + 1, cy2 - cy1 + 1);
    FMemoEdit->SetMargins(r.MarginLeft, r.MarginTop, r.MarginRight, r.MarginBottom);
    FontFromRecord(FMemoEdit->Font(), r, r.LogFont ? r.LogFont->lfHeight : 0);
    FMemoEdit->Font()->SetColor(r.PenColor);
    FMemoEdit->SetUniformFormat(r.UniformFormat != 0);
    FMemoEdit->SetAutoHeight(r.TextAutoSize != 0);
    FMemoEdit->SetZoom(ZoomFactor(Zoom()));
    return;
  }
  FTextEdit->SetBounds(cx1, cy1, cx2 - cx1, cy2 - cy1);
  const int32_t height = r.LogFont && r.LogFont->lfHeight != 0
                             ? static_cast<int32_t>(r.LogFont->lfHeight * ZoomFactor(Zoom()))
                             : cy2 - cy1;
  FontFromRecord(FTextEdit->Font(), r, height);
  FTextEdit->Font()->SetColor(r.PenColor);
  FTextEdit->SetColor(r.BrushStyle != 0 ? Background() : r.BrushColor);
}

void TPixoranVect::BeginTextEdit() {
  if (FEditingObject < 0) return;
  TPXVObject& r = *GetObject(FEditingObject);
  if (!r.TextEditable) {
    FEditingObject = -1;
    return;
  }
  if (r.Kind == pxvkMemo) {
    FMemoEdit->SetBackgroundBitmap(GetBackBuffer());
    FMemoEdit->SetParent(this);
    PlaceTextEditor();
    FMemoEdit->SetOnKeyDown(TKeyEvent([this](TObject* s, uint16_t& k, TShiftState sh) { MemoEditKeyDown(s, k, sh); }));
    FMemoEdit->SetText(r.Text.value_or(u""));
    FMemoEdit->SetCharFormats(r.CharFormats);
    FMemoEdit->SetFormats(r.Formats);
    FMemoEdit->PrepareText();
    FMemoEdit->SetVisible(true);
    if (FMemoEdit->CanFocus()) FMemoEdit->SetFocus();
    if (FOnActivateTextEdit) FOnActivateTextEdit(this);
    if (FOnTextEdit) FOnTextEdit(this, FEditingObject, FMemoEdit);
    return;
  }
  FTextEdit->SetParent(this);
  FTextEdit->SetAutoSize(false);
  FTextEdit->SetBorderStyle(bsNone);
  FTextEdit->SetCtl3D(false);
  PlaceTextEditor();
  FTextEdit->SetOnKeyDown(TKeyEvent([this](TObject* s, uint16_t& k, TShiftState sh) { TextEditKeyDown(s, k, sh); }));
  FTextEdit->SetOnChange(TNotifyEvent([this](TObject* s) { TextEditChanged(s); }));
  FTextEdit->SetText(Utf16ToUtf8(r.Text.value_or(u"")));
  FTextEdit->ClearUndo();
  FTextEdit->SetVisible(true);
  if (FTextEdit->CanFocus()) FTextEdit->SetFocus();
  if (FOnActivateTextEdit) FOnActivateTextEdit(this);
  if (FOnTextEdit) FOnTextEdit(this, FEditingObject, FTextEdit);
}

void TPixoranVect::EndTextEdit() {
  if (FEditingObject < 0 || FEditingObject >= ObjHeapCount()) return;
  TPXVObject& r = *GetObject(FEditingObject);
  const double zx = ZoomFactor(Zoom());
  if (r.Kind == pxvkMemo) {
    FMemoEdit->PurgeFormats();
    if (!FDestroying && r.TextAutoSize) r.Y2 = r.Y1 + static_cast<int32_t>(FMemoEdit->ClientHeight() / zx);
    r.Text = FMemoEdit->TakeText();
    r.CharFormats = FMemoEdit->TakeCharFormats();
    r.Formats = FMemoEdit->TakeFormats();
    FMemoEdit->SetOnKeyDown({});
    FMemoEdit->SetVisible(false);
  } else {
    const std::string text = FTextEdit->Text();
    r.Text = Utf8ToUtf16(text);
    if (!FDestroying && r.TextAutoSize) {
      Canvas()->Font()->Assign(FTextEdit->Font());
      r.X2 = r.X1 + static_cast<int32_t>(Canvas()->TextWidth(text) / zx);
    }
    FTextEdit->SetOnKeyDown({});
    FTextEdit->SetOnChange({});
    FTextEdit->SetVisible(false);
  }
  if (FOnDeactivateTextEdit) FOnDeactivateTextEdit(this);
  if (!FDestroying && CanFocus()) SetFocus();
  DoVectorialChanged();
}

void TPixoranVect::TextEditChanged(TObject*) {
  if (FEditingObject < 0) return;
  TPXVObject& r = *GetObject(FEditingObject);
  if (!r.TextAutoSize) return;
  Canvas()->Font()->Assign(FTextEdit->Font());
  const int32_t w = Canvas()->TextWidth(FTextEdit->Text()), m = Canvas()->TextWidth("M");
  FTextEdit->SetWidth(w);
  r.X2 = r.X1 + static_cast<int32_t>((w + m) / ZoomFactor(Zoom()));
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
    FTextEdit->Undo();
    ResetMouseAction();
  }
}

void TPixoranVect::MemoEditKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift) {
  if (FOnTextKeyDown) FOnTextKeyDown(Sender, Key, Shift);
  if (Key == VK_ESCAPE) {
    Key = 0;
    ResetMouseAction();
  }
}

void TPixoranVect::FitTextObject(int32_t hobj) {
  TPXVObject& r = *GetObject(hobj);
  if (r.Kind != pxvkText || r.CurveCount > 0 || !r.LogFont) return;
  TFont* font = Canvas()->Font();
  FontFromRecord(font, r, r.LogFont->lfHeight);
  const TSize extent = Canvas()->TextExtent(Utf16ToUtf8(r.Text.value_or(u"")));
  r.X2 = r.X1 + extent.cx;
  r.Y2 = r.Y1 + extent.cy;
  RepaintObjects(hobj);
}
