// The open and save dialogs' preview pane: its controls, their layout and the information lines.
#include <algorithm>
#include <cstdint>

#include "core/hypxutils_text.h"
#include "core/pxwords.h"
#include "io/pxopensavedlg.h"
#include "io/pxopensavedlg_internal.h"
#include "io/pxxBitmaps_params.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ComCtrls_progress.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The zoom list's percentages, after its first item "Fit".
constexpr int32_t kZoomPercents[] = {25, 50, 75, 100, 125, 150, 175, 200, 300, 400};

// Numbers handed to GetLanguageWord, so the texts come from its word list instead of being fixed
// here.
constexpr uint16_t kWordPreview = 0, kWordAnimate = 86, kWordFit = 143, kWordFile = 124, kWordMem = 125, kWordFrames = 138;

// Takes design units at 96 pixels per inch. Each number is scaled here, so one that already went
// through ScaledToScreen would be scaled twice.
void PlaceScaled(TControl* Control, int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  Control->SetBounds(ScaledToScreen(Left), ScaledToScreen(Top), ScaledToScreen(Width), ScaledToScreen(Height));
}

TSpeedButton* NewPaneButton(TComponent* Owner, TWinControl* Parent, const char* Name, const char* Glyph,
                            int32_t Left, uint16_t HintWord) {
  auto* b = new TSpeedButton(Owner);  // owned by the dialog
  b->SetName(Name);
  b->SetFlat(true);
  TBitmap glyph;
  glyph.LoadFromResourceName(HInstance, Glyph);
  b->SetGlyph(&glyph);
  PlaceScaled(b, Left, 5, 23, 22);
  b->SetEnabled(false);
  b->SetHint(GetLanguageWord(HintWord));
  b->SetShowHint(true);
  b->SetParent(Parent);
  return b;
}

}  // namespace

// MulDiv rounds to the nearest integer: at 120 pixels per inch 23 becomes 28.75 and so 29, at 96
// it stays 23.
int32_t ScaledToScreen(int32_t Value) { return MulDiv(Value, Screen()->PixelsPerInch(), 96); }

PTypeInfo TypeInfo_TPXPreviewSize() {
  // Built on the first call and kept for the life of the program, so callers share one pointer
  // that stays valid.
  static const TTypeInfo info =
      TTypeInfo::Enumeration("TPXPreviewSize", {"pxspDefault", "pxspTall", "pxspLarge"});
  return &info;
}

// Needs info_panel_ and picture_panel_, which become parents here, and must itself run before
// SetPreviewSize, ShowInfo and LayoutPane, since those use the controls without a nil check.
void TOpenPixoranDialog::CreatePaneControls() {
  for (int i = 0; i < 2; ++i) {
    TLabel* l = info_labels_[i] = new TLabel(this);  // owned by the dialog
    l->SetName("InfoLabel" + IntToStr(i + 1));
    l->SetCaption("");
    PlaceScaled(l, 6, 6 + 23 * i, 157, 23);
    l->SetAutoSize(true);
    l->SetParent(info_panel_);
  }
  for (int i = 0; i < 3; ++i) {
    TLabel* l = pic_labels_[i] = new TLabel(this);
    l->SetName("PicLabel" + IntToStr(i + 1));
    l->SetCaption("");
    // Tops 260, 283 and 306 are the places SetPreviewSize computes for pxspDefault, so change both
    // together.
    PlaceScaled(l, 6, 260 + 23 * i, 227, 23);
    l->SetAutoSize(true);
    l->SetParent(picture_panel_);
  }
  // The list stays empty here; LayoutPane fills it after the panel has got its host.
  zoom_combo_ = new TComboBox(this);
  zoom_combo_->SetName("ZoomCombo");
  zoom_combo_->SetStyle(TComboBoxStyle::csDropDownList);
  PlaceScaled(zoom_combo_, 6, 5, 70, 21);
  zoom_combo_->SetHint("Zoom");
  zoom_combo_->SetShowHint(true);
  zoom_combo_->SetParent(picture_panel_);
  preview_button_ = NewPaneButton(this, picture_panel_, "PreviewButton", "IDB_PREVIEW", 85, kWordPreview);
  play_button_ = NewPaneButton(this, picture_panel_, "PlayButton", "IDB_PLAY", 110, kWordAnimate);
  // Pressed it stays down until pressed again.
  play_button_->SetGroupIndex(1);
  // Without this a click could not release the button, because a group keeps one of its buttons
  // down.
  play_button_->SetAllowAllUp(true);
  progress_bar_ = new TProgressBar(this);
  progress_bar_->SetName("ProgressBar");
  PlaceScaled(progress_bar_, 0, 90, 227, 19);
  progress_bar_->SetMin(0);
  progress_bar_->SetMax(100);
  progress_bar_->SetVisible(false);
}

// An unchanged size returns at once and moves nothing. pxspLarge widens by 148, and both larger
// sizes push the labels down by 66: for pxspLarge the panel is 381 wide and the labels start at
// 326, 349 and 372, before scaling.
void TOpenPixoranDialog::SetPreviewSize(TPXPreviewSize Value) {
  if (Value == preview_size_) return;
  preview_size_ = Value;
  const int32_t a = Value == pxspLarge ? 148 : 0;
  const int32_t b = Value == pxspDefault ? 0 : 66;
  PlaceScaled(picture_panel_, 204, 5, 233 + a, 200);
  for (int i = 0; i < 3; ++i) {
    PlaceScaled(pic_labels_[i], 6, 260 + b + 23 * i, 227 + a, 23);
    pic_labels_[i]->SetAlignment(Value == pxspDefault ? taLeftJustify : taRightJustify);
  }
}

void TOpenPixoranDialog::ShowInfo(const TIOParams* Params) {
  if (!Params || Params->FileType == 0) {
    for (TLabel* l : pic_labels_) l->SetCaption("");
    for (TLabel* l : info_labels_) l->SetCaption("");
    return;
  }
  const std::string format = Params->GetFormatDescription();
  // The info panel carries the texts only while the preview is off; the picture labels are filled
  // either way.
  info_labels_[0]->SetCaption(show_preview_ ? "" : format);
  pic_labels_[0]->SetCaption(format);
  std::string picture = Params->GetImageDescription();
  if (frame_count_ > 1)
    picture = JoinWithSeparator(picture, IntToStr(frame_count_) + " " + GetLanguageWord(kWordFrames), ", ");
  pic_labels_[1]->SetCaption(picture);
  // The memory an uncompressed picture takes: rows of 1 bit for bilevel pictures, else 24 bits,
  // each padded to 32 bits, in 64 bits (large pictures pass 4 GB).
  const int64_t bits = Params->SamplesPerPixel == 1 && Params->BitsPerSample == 1 ? 1 : 24;
  // For 1000 x 800 pixels in colour a row is (24000 + 31) / 32 * 4 = 3000 bytes, 2400000 in all; a
  // bilevel row is 128 bytes, 102400 in all.
  const int64_t memory = int64_t(Params->OriginalHeight) * ((bits * Params->OriginalWidth + 31) / 32 * 4);
  const std::string sizes = FileSizeToText(file_size_) + " (" + GetLanguageWord(kWordFile) + "), " +
                            FileSizeToText(memory) + " (" + GetLanguageWord(kWordMem) + ")";
  info_labels_[1]->SetCaption(show_preview_ ? "" : sizes);
  pic_labels_[2]->SetCaption(sizes);
}

void TOpenPixoranDialog::DoShow() {
  // The panels must sit in their hosts before the inherited DoShow runs.
  LayoutPane();
  TOpenDialog::DoShow();
}

void TOpenPixoranDialog::LayoutPane() {
  if (show_preview_ && PaneRight()) {
    TWinControl* host = PaneRight();
    // The panel reaches at least to the lower edge of the last label: with that edge at 329 and a
    // host 300 high it becomes 329 high.
    const int32_t bottom = std::max(host->ClientHeight(), pic_labels_[2]->Top() + pic_labels_[2]->Height());
    // An aligned control would have its bounds overridden by its parent.
    picture_panel_->SetAlign(alNone);
    picture_panel_->SetBounds(0, 0, host->ClientWidth(), bottom);
    picture_panel_->SetColor(clBtnFace);
    picture_panel_->SetParent(host);
    // This runs at every showing, so without clearing the list would grow each time.
    zoom_combo_->Items()->Clear();
    zoom_combo_->Items()->Add(GetLanguageWord(kWordFit));  // fits the picture
    for (int32_t percent : kZoomPercents) zoom_combo_->Items()->Add(IntToStr(percent) + "%");
    // Item 0 is the fit item, so item i stands for kZoomPercents[i - 1]; item 4 is 100%.
    zoom_combo_->SetItemIndex(0);
    play_button_->SetDown(false);
    play_button_->SetEnabled(false);
  }
  if (extended_dialog_ && PaneBottom()) {
    TWinControl* host = PaneBottom();
    info_panel_->SetBounds(0, 0, host->ClientWidth(), host->ClientHeight());
    info_panel_->SetColor(clBtnFace);
    info_panel_->SetParent(host);
  } else if (!extended_dialog_) {
    for (TLabel* l : pic_labels_) l->SetVisible(false);
    zoom_combo_->SetVisible(false);
  }
}
