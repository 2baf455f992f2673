// In-place editing of text and line layers, and the layer properties dialog opened from the view.
// A line layer's label and an unformatted text layer are edited in a one-line edit, a text layer
// with formatting in a rich edit; the editor lies over its layer (over a line layer's label) and
// the painter leaves the edited layer out meanwhile.
#include <algorithm>
#include <memory>

#include "core/pxsettings.h"
#include "core/pxwords.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_text.h"
#include "platform/forms/Forms.h"
#include "view/hypxdefs_edit.h"
#include "view/pixoranview.h"
#include "view/pxxLayerProps.h"
#include "view/pxxRichEdit.h"

namespace {

constexpr uint16_t kEnter = 13, kEscape = 27;

}  // namespace

TPXEdit* TPixoranView::PlainTextEditor() const { return dynamic_cast<TPXEdit*>(FTextEditor); }

TPXRichEdit* TPixoranView::RichTextEditor() const { return dynamic_cast<TPXRichEdit*>(FTextEditor); }

void TPixoranView::FreeTextEditor() {
  TControl* editor = FTextEditor;
  if (!editor) return;
  FTextEditor = nullptr;
  // No handler of the view runs while the editor goes.
  if (auto* plain = dynamic_cast<TPXEdit*>(editor)) {
    plain->SetOnChange({});
    plain->SetOnKeyDown({});
    plain->SetOnClick({});
  } else if (auto* rich = dynamic_cast<TPXRichEdit*>(editor)) {
    rich->SetOnChange({});
    rich->SetOnKeyDown({});
    rich->SetOnClick({});
  }
  delete editor;
}

void TPixoranView::StartTextEditing(int32_t Index) {
  if (Index < 0 || Index >= GetLayersCount()) return;
  TPXLayer* layer = GetLayers(Index);
  auto* line = dynamic_cast<TPXLineLayer*>(layer);
  auto* text = dynamic_cast<TPXTextLayer*>(layer);
  if (!line && !text) return;
  // A layer still open in the other editor keeps what was typed there.
  if (EditingTextLayer >= 0 && EditingTextLayer != Index) EndTextEditing(true);
  EditingTextLayer = Index;
  const bool rich = text && text->EnableFormatting();

  // The editor of the needed kind, made on first use; the other kind goes.
  TWinControl* editor = nullptr;
  if (rich ? !RichTextEditor() : !PlainTextEditor()) {
    FreeTextEditor();
    if (rich) {
      auto* r = new TPXRichEdit(this);  // owned by the view
      r->SetVisible(false);
      r->SetBorderStyle(bsNone);
      r->SetCtl3D(false);
      r->SetScrollBars(ssNone);
      FTextEditor = r;
    } else {
      auto* p = new TPXEdit(this);  // owned by the view
      p->SetVisible(false);
      p->SetBorderStyle(bsNone);
      p->SetCtl3D(false);
      FTextEditor = p;
    }
  }
  editor = static_cast<TWinControl*>(FTextEditor);
  editor->SetParent(this);
  if (TPXRichEdit* r = RichTextEditor()) {
    TPXRichAutoToolbar bar;
    bar.Assign(r->AutoToolbar());
    bar.SetEnabled(LayerList().Options.Contains(loShowRichTextToolbar));
    r->SetAutoToolbar(&bar);
  }
  PlaceTextEditor();
  if (EditingTextLayer != Index || !FTextEditor) return;  // the layer went while messages ran
  if (editor->CanFocus()) editor->SetFocus();

  if (TPXRichEdit* r = RichTextEditor()) {
    r->SetOnChange({});
    r->SetColor(text->FillColor());
    r->Font()->Assign(text->Font());
    r->SetRTFText(text->RichText().empty() ? text->Text() : text->RichText());
    r->SetZoom(Round32(FZoomX));
    r->SetOnKeyDown(TKeyEvent(this, &TPixoranView::TextEditorKeyDown));
    r->SetOnChange(TNotifyEvent(this, &TPixoranView::TextEditorChange));
    r->SetOnClick(TNotifyEvent(this, &TPixoranView::TextEditorClick));
  } else {
    TPXEdit* p = PlainTextEditor();
    p->SetOnChange({});
    TFont* font = line ? line->LayerFont() : text->Font();
    if (font) p->Font()->Assign(font);
    // A text that was shrunk to fit its box is edited at the height it was drawn with.
    int32_t height = font ? Round32(font->Height() * FZoomX / 100.0) : p->Font()->Height();
    if (text && text->TextOverflow() == 1 && text->TextFontHeight() != 0)
      height = Round32(text->TextFontHeight() * FZoomX / 100.0);
    else if (line && line->LabelFontHeight() != 0)
      height = line->LabelFontHeight();
    if (height != 0) p->Font()->SetHeight(height);
    p->SetText(line ? line->LabelText() : text->Text());
    p->ClearUndo();
    p->SetOnKeyDown(TKeyEvent(this, &TPixoranView::TextEditorKeyDown));
    p->SetOnChange(TNotifyEvent(this, &TPixoranView::TextEditorChange));
    p->SetOnClick(TNotifyEvent(this, &TPixoranView::TextEditorClick));
  }
  editor->SetVisible(true);
  if (editor->CanFocus()) editor->SetFocus();
  // The painter leaves the edited layer out from now on, and draws its grips around the editor.
  InvalidateClientRect(ClientRect(), false);
  if (OnActivateTextEditor) OnActivateTextEditor(this, EditingTextLayer, editor);
}

void TPixoranView::PlaceTextEditor() {
  if (EditingTextLayer >= GetLayersCount()) {
    if (FTextEditor) FTextEditor->SetVisible(false);
    EditingTextLayer = -1;
  }
  if (EditingTextLayer < 0 || !FTextEditor) return;
  // The layer's client rectangle is that of the last paint: let pending paints run first.
  Application()->ProcessMessages();
  if (EditingTextLayer < 0 || EditingTextLayer >= GetLayersCount() || !FTextEditor) return;
  TPXLayer* layer = GetLayers(EditingTextLayer);
  // The painter leaves the edited layer out, so its client rectangle is brought up to date here.
  layer->UpdateClientRect();
  const TRect r = layer->ClientRect();
  const TRect before = FTextEditor->BoundsRect();
  if (auto* line = dynamic_cast<TPXLineLayer*>(layer)) {
    const TRect& label = line->LabelRect();
    FTextEditor->SetBounds(r.Left + Round32(label.Left * FZoomX / 100.0), r.Top + Round32(label.Top * FZoomY / 100.0),
                           Round32((label.Right - label.Left) * FZoomX / 100.0),
                           Round32((label.Bottom - label.Top) * FZoomY / 100.0));
  } else {
    FTextEditor->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  }
  // The layer's grips follow a visible editor.
  if (FTextEditor->Visible() && FTextEditor->BoundsRect() != before) InvalidateClientRect(ClientRect(), false);
}

void TPixoranView::TextEditorKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift) {
  if (OnTextEditorKeyDown) OnTextEditorKeyDown(Sender, Key, Shift);
  if (!ShortcutKeysEnabled) return;
  if (Key == kEnter) {
    const bool newLine = (!Shift.Empty() || RichTextEditor()) && LayerList().Options.Contains(loShowRichTextToolbar);
    if (newLine) return;
    Key = 0;
    EndTextEditing(true);
  } else if (Key == kEscape) {
    Key = 0;
    // Esc takes back the last edit and then ends as Enter does.
    if (TPXEdit* p = PlainTextEditor()) p->Undo();
    EndTextEditing(true);
  }
}

void TPixoranView::TextEditorChange(TObject* /*Sender*/) {
  if (EditingTextLayer < 0 || EditingTextLayer >= GetLayersCount() || !FTextEditor) return;
  TPXLayer* layer = GetLayers(EditingTextLayer);
  auto* text = dynamic_cast<TPXTextLayer*>(layer);
  TCanvas* canvas = Canvas();
  if (text && text->AutoSize()) {
    if (TPXEdit* p = PlainTextEditor()) {
      canvas->SetFont(p->Font());
      const int32_t w = canvas->TextWidth(p->Text()), m = canvas->TextWidth("M");
      p->SetWidth(w);
      text->SetWidthD(Trunc32((w + m) / (FZoomX / 100.0)));
      Update();
    } else if (TPXRichEdit* r = RichTextEditor()) {
      const int32_t h = TPXRichEdit::MeasureRichTextHeight(r, nullptr, r->Width() - 12);
      const int32_t v = std::max(layer->GetHeight(), h);
      r->SetHeight(v);
      text->SetHeightD(Trunc32(v / (FZoomY / 100.0)));
      Update();
    }
  } else if (dynamic_cast<TPXLineLayer*>(layer)) {
    if (TPXEdit* p = PlainTextEditor()) {
      canvas->SetFont(p->Font());
      const int32_t w = canvas->TextWidth(p->Text());
      if (w != p->Width()) {
        p->SetWidth(w);
        InvalidateClientRect(ClientRect(), false);  // the grips follow the editor
      }
    }
  }
  DoLayerNotify(EditingTextLayer, pxlTextEditorChange);
}

void TPixoranView::TextEditorClick(TObject* /*Sender*/) { DoLayerNotify(EditingTextLayer, pxlTextEditorClick); }

void TPixoranView::EndTextEditing(bool Apply) {
  if (EditingTextLayer < 0) return;
  TControl* editor = FTextEditor;
  TPXLayer* layer = EditingTextLayer < GetLayersCount() ? GetLayers(EditingTextLayer) : nullptr;
  auto* text = dynamic_cast<TPXTextLayer*>(layer);
  auto* line = dynamic_cast<TPXLineLayer*>(layer);
  // Only a layer of the kind the editor was opened for takes its text.
  const bool apply = Apply && editor && (text || line);
  if (apply) {
    if (GetProc()->AutoUndo() && LayerList().Options.Contains(loAutoUndoChangesByUser))
      GetProc()->StoreUndoState(GetLanguageWord(279), pxuLayer, true, 125);
    if (TPXRichEdit* r = RichTextEditor(); r && text) {
      text->SetText(r->GetText());
      text->SetRichText(r->GetRTFText());
    } else if (TPXEdit* p = PlainTextEditor()) {
      if (text) text->SetText(p->Text());
      else line->SetLabelText(p->Text());
    }
  }
  if (editor) {
    editor->SetVisible(false);
    if (OnDeactivateTextEditor) OnDeactivateTextEditor(this, EditingTextLayer, editor);
  }
  if (!ComponentState().Contains(csDestroying) && CanFocus()) SetFocus();
  if (apply) DoLayerNotify(EditingTextLayer, pxlEdited);
  EditingTextLayer = -1;
  Update();
}

void TPixoranView::CloseTextEditorWithin(int32_t First, int32_t Last) {
  if (EditingTextLayer >= First && EditingTextLayer <= Last) EndTextEditing(false);
}

bool TPixoranView::ShowLayerPropertiesDialog(int32_t Index) {
  if (GetProc()->AutoUndo() && LayerList().Options.Contains(loAutoUndoChangesByUser))
    GetProc()->StoreUndoState(GetLanguageWord(272), pxuLayer, true, 125);
  if (Index < 0 || Index >= GetLayersCount()) Index = LayerList().Current;
  if (Index < 0 || Index >= GetLayersCount()) return false;
  RegisterLayerPropertiesClasses();
  std::unique_ptr<TPXLayerProperties> form(TCustomForm::Create<TPXLayerProperties>(Owner()));
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  if (settings->FLayerPropsWidth > 0) form->SetClientWidth(settings->FLayerPropsWidth);
  if (settings->FLayerPropsHeight > 0) form->SetClientHeight(settings->FLayerPropsHeight);
  form->SetView(this);
  form->SetLayerIndex(Index);
  if (OnShowDialog()) OnShowDialog()(this, pxfLayerProperties, form.get());
  bool result = false;
  try {
    result = form->ShowModal() != mrCancel;
  } catch (...) {
    settings->FLayerPropsWidth = form->ClientWidth();
    settings->FLayerPropsHeight = form->ClientHeight();
    form.reset();
    Update();
    throw;
  }
  settings->FLayerPropsWidth = form->ClientWidth();
  settings->FLayerPropsHeight = form->ClientHeight();
  form.reset();
  Update();
  return result;
}
