// The open and save dialogs' preview pane: its controls, their layout and the information lines.
#include <algorithm>
#include <iterator>
#include <memory>
#include <cstdint>

#include "core/hypxutils.h"
#include "core/hypxutils_text.h"
#include "core/pxicc.h"
#include "core/pxxBitmaps.h"
#include "core/pxsettings.h"
#include "core/pxwords.h"
#include "dialogs/pxopensavedlg.h"
#include "dialogs/pxopensavedlg_internal.h"
#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "io/pixoranio_sniff.h"
#include "io/pxdecodedpicture.h"
#include "io/pxioparams.h"
#include "io/pxmio.h"
#include "mview/pxmview.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ComCtrls_progress.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/WinUser.h"
#include "platform/rtl/SysUtils.h"
#include "vector/pxvect.h"

namespace {

// The zoom list's percentages, after its first item "Fit".
constexpr int32_t kZoomPercents[] = {25, 50, 75, 100, 125, 150, 175, 200, 300, 400};

// Indexes for GetLanguageWord. The button hints are looked up once, as CreatePaneControls runs;
// the word for "Fit" is looked up at each LayoutPane and the others at each ShowInfo.
constexpr uint16_t kWordPreview = 0, kWordAnimate = 86, kWordFit = 143, kWordFile = 124, kWordMem = 125, kWordFrames = 138;

void PlaceScaled(TControl* Control, int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  Control->SetBounds(ScaledToScreen(Left), ScaledToScreen(Top), ScaledToScreen(Width), ScaledToScreen(Height));
}

// Makes a 23 by 22 button in the row above the picture. It starts disabled: PreviewFile enables
// the preview button once the named file exists, and the play button only when the strip of frames
// is used.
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

// MulDiv rounds to the nearest pixel, so neighbouring edges are rounded separately: at 144 pixels
// per inch 233 becomes 350 (349.5 rounded up) and 36 becomes 54.
int32_t ScaledToScreen(int32_t Value) { return MulDiv(Value, Screen()->PixelsPerInch(), 96); }

// The static is built at the first call and the same address is returned from then on. The names
// stand in the order of the enumerators and have to be kept so when one is added.
PTypeInfo TypeInfo_TPXPreviewSize() {
  static const TTypeInfo info =
      TTypeInfo::Enumeration("TPXPreviewSize", {"pxspDefault", "pxspTall", "pxspLarge"});
  return &info;
}

PTypeInfo TypeInfo_TPXDBorderStyle() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TPXDBorderStyle", {"pxpsDefault", "pxpsCropped", "pxpsCropShadow", "pxpsSoftShadow"});
  return &info;
}

// Starts from the settings' style and lets PreviewBorderStyle override it for the single view
// only; the strip keeps the settings' style. Because it goes through PreviewView and FramesView,
// setting the border style of a dialog that was never shown already makes both views.
void TOpenPixoranDialog::ApplyBorderStyle() {
  const TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  TPXBackgroundStyle style = static_cast<TPXBackgroundStyle>(s->FPreviewBackgroundStyle);
  switch (preview_border_style_) {
    case pxpsCropped: style = pxbsCropped; break;
    case pxpsCropShadow: style = pxbsCropShadow; break;
    case pxpsSoftShadow: style = pxbsSoftShadow; break;
    default: break;
  }
  PreviewView()->SetBackgroundStyle(style);
  // Tests the resulting style rather than preview_border_style_, so a cropped or shadowed style
  // that comes from the settings loses the border too.
  const bool framed = style == pxbsCropped || style == pxbsCropShadow || style == pxbsSoftShadow;
  PreviewView()->SetBorderStyle(framed ? bsNone : bsSingle);
  PreviewView()->SetBackground(s->FPreviewBackgroundColor);
  FramesView()->SetBackground(s->FPreviewBackgroundColor);
  FramesView()->SetBackgroundStyle(static_cast<TPXBackgroundStyle>(s->FPreviewBackgroundStyle));
}

TResampleFilter TOpenPixoranDialog::ZoomFilter() const { return PreviewView()->ZoomFilter(); }

void TOpenPixoranDialog::SetZoomFilter(TResampleFilter Value) {
  PreviewView()->SetZoomFilter(Value);
  FramesView()->SetThumbnailDisplayFilter(Value);
  FramesView()->SetThumbnailResampleFilter(Value);
}

// A negative index, as when nothing is selected, counts as the first frame, so selected_frame_
// stays usable as an index.
void TOpenPixoranDialog::SelectFrame(int32_t Index) {
  selected_frame_ = std::max(Index, 0);
  ShowFrameInfo(selected_frame_);
}

// The strip's events can arrive when the index has no parameters, for example after the strip was
// cleared; the lines then stay as they are. ShowInfo also reads file_size_ and frame_count_, which
// PreviewFile set for the file as a whole.
void TOpenPixoranDialog::ShowFrameInfo(int32_t Index) {
  TPixoranMIO* mio = FramesView()->MIO();
  if (Index >= 0 && Index < mio->GetParamsCount()) ShowInfo(mio->GetParams(Index));
}

// The button has to come up first: PlayClick takes the direction from it, and with the button
// still down it would start the strip again. When the strip is not playing, only the button
// changes.
void TOpenPixoranDialog::StopPlaying() {
  play_button_->SetDown(false);
  if (FramesView()->Playing()) PlayClick();
}

// The button's state is the input, so code that starts or stops playing sets Down first and then
// calls this. Stopping enables the preview button again; a caller that wants it disabled must do
// that afterwards, as EmptyPane and PreviewCheckClick do.
void TOpenPixoranDialog::PlayClick() {
  const bool play = play_button_->Down();
  // While playing, one frame fills the view.
  const TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  // The frame gets the view's size less the edge on both sides: a view 233 wide with an edge of 2
  // gives 229. The values for the stopped strip repeat those of CreatePaneViews and have to be
  // changed together with them.
  FramesView()->SetThumbWidth(play ? FramesView()->Width() - 2 * s->FEdgeWidth : 175);
  FramesView()->SetThumbHeight(play ? FramesView()->Height() - 2 * s->FEdgeHeight : 189);
  FramesView()->SetHorizBorder(play ? 0 : 4);
  FramesView()->SetVertBorder(play ? 0 : 4);
  FramesView()->SetPlaying(play);
  preview_button_->SetEnabled(!play);
}

// Needs info_panel_, picture_panel_ and preview_check_ to exist already. The two views are left
// out, and CreatePaneViews later places them by the progress bar's component index, so the bar has
// to be made here.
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
    // The tops are 260, 283 and 306, below the views, which end at 36 + 217 = 253. SetPreviewSize
    // repeats this sum with its extra height.
    PlaceScaled(l, 6, 260 + 23 * i, 227, 23);
    l->SetAutoSize(true);
    l->SetParent(picture_panel_);
  }
  zoom_combo_ = new TComboBox(this);
  zoom_combo_->SetName("ZoomCombo");
  zoom_combo_->SetStyle(TComboBoxStyle::csDropDownList);
  PlaceScaled(zoom_combo_, 6, 5, 70, 21);
  zoom_combo_->SetHint("Zoom");
  zoom_combo_->SetShowHint(true);
  zoom_combo_->SetParent(picture_panel_);
  zoom_combo_->SetOnChange(TNotifyEvent([this](TObject*) { ApplyZoom(); }));
  preview_button_ = NewPaneButton(this, picture_panel_, "PreviewButton", "IDB_PREVIEW", 85, kWordPreview);
  play_button_ = NewPaneButton(this, picture_panel_, "PlayButton", "IDB_PLAY", 110, kWordAnimate);
  // Pressed it stays down until pressed again.
  play_button_->SetGroupIndex(1);
  play_button_->SetAllowAllUp(true);
  preview_check_->SetOnClick(TNotifyEvent([this](TObject*) { PreviewCheckClick(); }));
  // The bar gets no parent here: PreviewFile puts it into whichever view is about to load and
  // shows it only during that load.
  progress_bar_ = new TProgressBar(this);
  progress_bar_->SetName("ProgressBar");
  PlaceScaled(progress_bar_, 0, 90, 227, 19);
  progress_bar_->SetMin(0);
  progress_bar_->SetMax(100);
  progress_bar_->SetVisible(false);
  play_button_->SetOnClick(TNotifyEvent([this](TObject*) { PlayClick(); }));
  preview_button_->SetOnClick(TNotifyEvent([this](TObject*) { ShowZoomWindow(); }));
  // Read now and kept, because the single view may be made much later: a change of the setting in
  // between does not reach this dialog.
  initial_zoom_filter_ = static_cast<TResampleFilter>(GlobalSettingsInstance()->FDefaultResampleFilter);
}

// Later calls return at once. making_views_ covers the time of construction, when a search of the
// dialog's components can come back here through ComponentsNeeded; without it the views would be
// made inside their own making. During that time PreviewView and FramesView can still return null.
void TOpenPixoranDialog::CreatePaneViews() {
  if (single_view_ || making_views_) return;
  TRestore<bool> making(making_views_, true);
  single_view_ = new TPixoranVect(this);
  single_view_->SetName("PixoranView");
  PlaceScaled(single_view_, 6, 36, 233, 217);
  single_view_->SetTabOrder(0);
  single_view_->SetCursor(crDefault);
  single_view_->SetBorderStyle(bsSingle);
  single_view_->SetCenter(true);
  single_view_->SetZoomFilter(initial_zoom_filter_);
  single_view_->SetDelayZoomFilter(false);
  single_view_->SetEnableAlphaChannel(true);
  single_view_->SetChessboardStyle(12, bsSolid, 0x1FFFFFFF, 0x1FFFFFFF);
  single_view_->SetBackgroundStyle(pxbsChessboard);
  single_view_->SetMouseInteractGeneral(TPXMouseInteract{miScroll});
  // The preview shows the file's colours as they are.
  single_view_->IO()->Params()->GetOutputICCProfile()->Clear();
  single_view_->Blank();
  single_view_->SetParent(picture_panel_);
  frames_view_ = new TPixoranMView(this);
  frames_view_->SetName("PixoranMView");
  PlaceScaled(frames_view_, 6, 36, 233, 217);
  // Both views take the same rectangle, so at most one may be visible; PreviewFile switches
  // between them.
  frames_view_->SetVisible(false);
  frames_view_->SetThumbWidth(175);
  frames_view_->SetThumbHeight(189);
  frames_view_->SetHorizBorder(4);
  frames_view_->SetVertBorder(4);
  frames_view_->SetTabOrder(0);
  frames_view_->SetCursor(crDefault);
  frames_view_->SetBorderStyle(bsSingle);
  frames_view_->SetMouseInteract(TPXMMouseInteract{mmiScroll, mmiSelect});
  frames_view_->SetScrollBars(ssHorizontal);
  frames_view_->SetKeyInteract(TPXMKeyInteract{mkiMoveSelected});
  frames_view_->SetGridWidth(0);  // one row
  frames_view_->SetEnableAlphaChannel(true);
  frames_view_->SetFillThumbnail(false);
  frames_view_->SetStyle(pxmsFlat);
  frames_view_->SetChessboardStyle(12, bsSolid, 0x1FFFFFFF, 0x1FFFFFFF);
  frames_view_->SetBackgroundStyle(pxbsChessboard);
  frames_view_->SoftShadow()->Enabled = 1;
  frames_view_->SetParent(picture_panel_);
  frames_view_->SetOnImageSelect(TPXImageSelectEvent([this](TObject*, int32_t Index) { SelectFrame(Index); }));
  // Frames are read in the background: the lines follow once they are shown. The selected one
  // is read on this thread as it is painted. With none selected (the strip plays) the lines are
  // those of the first.
  frames_view_->SetOnAllDisplayed(TNotifyEvent([this](TObject*) { ShowFrameInfo(selected_frame_); }));
  frames_view_->SetOnImageLoaded(TPXMViewImageNotifyEvent([this](TObject*, int32_t Index) {
    if (IsUIThread() && Index == selected_frame_) ShowFrameInfo(Index);
  }));
  // Only this thread's work moves the bar (a background reader reports elsewhere).
  const TPXProgressEvent progress([this](TObject*, int32_t Percent) {
    if (IsUIThread()) progress_bar_->SetPosition(Percent);
  });
  single_view_->SetOnProgress(progress);
  frames_view_->SetOnProgress(progress);
  single_view_->SetOnDblClick(TNotifyEvent([this](TObject*) { ShowZoomWindow(); }));
  // Where the views stood when the pane was made in one go: after the progress bar.
  single_view_->SetComponentIndex(progress_bar_->ComponentIndex() + 1);
  frames_view_->SetComponentIndex(progress_bar_->ComponentIndex() + 2);
}

// Const for the callers, yet the first call makes both views, hence the cast. The same holds for
// FramesView.
TPixoranVect* TOpenPixoranDialog::PreviewView() const {
  const_cast<TOpenPixoranDialog*>(this)->CreatePaneViews();
  return single_view_;
}

TPixoranMView* TOpenPixoranDialog::FramesView() const {
  const_cast<TOpenPixoranDialog*>(this)->CreatePaneViews();
  return frames_view_;
}

// An empty name stands for a listing of all components, which has to include the views. A search
// for another name, such as "ZoomCombo", leaves them unmade.
void TOpenPixoranDialog::ComponentsNeeded(std::string_view Name) const {
  if (single_view_ || making_views_) return;
  if (Name.empty() || SameText(Name, "PixoranView") || SameText(Name, "PixoranMView")) PreviewView();
}

// For pxspLarge a is 148 and b is 66: the views become 381 by 283 and the labels move to 326, 349
// and 372 with a width of 375. For pxspTall only b applies. The panel's height of 200 is no limit,
// as LayoutPane takes the height from PictureExtent.
void TOpenPixoranDialog::SetPreviewSize(TPXPreviewSize Value) {
  if (Value == preview_size_) return;
  preview_size_ = Value;
  const int32_t a = Value == pxspLarge ? 148 : 0;
  const int32_t b = Value == pxspDefault ? 0 : 66;
  PlaceScaled(picture_panel_, 204, 5, 233 + a, 200);
  PlaceScaled(PreviewView(), 6, 36, 233 + a, 217 + b);
  PlaceScaled(FramesView(), 6, 36, 233 + a, 217 + b);
  for (int i = 0; i < 3; ++i) {
    PlaceScaled(pic_labels_[i], 6, 260 + b + 23 * i, 227 + a, 23);
    pic_labels_[i]->SetAlignment(Value == pxspDefault ? taLeftJustify : taRightJustify);
  }
}

// The frame count and file size come from the members, not from Params, so PreviewFile sets both
// before it calls this. With the preview on, the information panel's two labels stay empty, since
// the lines under the picture carry the same text.
void TOpenPixoranDialog::ShowInfo(const TIOParams* Params) {
  if (!Params || Params->FileType == 0) {
    for (TLabel* l : pic_labels_) l->SetCaption("");
    for (TLabel* l : info_labels_) l->SetCaption("");
    return;
  }
  const std::string format = Params->GetFormatDescription();
  info_labels_[0]->SetCaption(show_preview_ ? "" : format);
  pic_labels_[0]->SetCaption(format);
  std::string picture = Params->GetImageDescription();
  if (frame_count_ > 1)
    picture = JoinWithSeparator(picture, IntToStr(frame_count_) + " " + GetLanguageWord(kWordFrames), ", ");
  pic_labels_[1]->SetCaption(picture);
  // The memory an uncompressed picture takes: rows of 1 bit for bilevel pictures, else 24 bits,
  // each padded to 32 bits, in 64 bits (large pictures pass 4 GB).
  const int64_t bits = Params->SamplesPerPixel == 1 && Params->BitsPerSample == 1 ? 1 : 24;
  // A row of 1001 pixels at 24 bits is 24024 bits; (24024 + 31) / 32 gives 751 words, or 3004
  // bytes, and 1000 such rows take 3,004,000 bytes.
  const int64_t memory = int64_t(Params->OriginalHeight) * ((bits * Params->OriginalWidth + 31) / 32 * 4);
  const std::string sizes = FileSizeToText(file_size_) + " (" + GetLanguageWord(kWordFile) + "), " +
                            FileSizeToText(memory) + " (" + GetLanguageWord(kWordMem) + ")";
  info_labels_[1]->SetCaption(show_preview_ ? "" : sizes);
  pic_labels_[2]->SetCaption(sizes);
}

void TOpenPixoranDialog::DoShow() {
  LayoutPane();
  TOpenDialog::DoShow();
}

// Runs at each showing, since the platform dialog supplies the host panes. A missing host is
// passed over, and its panel stays where it was.
void TOpenPixoranDialog::LayoutPane() {
  if (show_preview_ && PaneRight()) {
    TWinControl* host = PaneRight();
    // The dialog grows until the whole panel shows.
    const int32_t needed = PictureExtent().Y;
    host->Constraints()->SetMinHeight(needed);
    const int32_t bottom = std::max(host->ClientHeight(), needed);
    picture_panel_->SetAlign(alNone);
    picture_panel_->SetBounds(0, 0, host->ClientWidth(), bottom);
    picture_panel_->SetColor(clBtnFace);
    picture_panel_->SetParent(host);
    // Refilled at each showing, so the list returns to "Fit". The percentages must follow in the
    // order of kZoomPercents right after that one item, because ApplyZoom turns the item index
    // back into a percentage by subtracting one.
    zoom_combo_->Items()->Clear();
    zoom_combo_->Items()->Add(GetLanguageWord(kWordFit));  // fits the picture
    for (int32_t percent : kZoomPercents) zoom_combo_->Items()->Add(IntToStr(percent) + "%");
    zoom_combo_->SetItemIndex(0);
    StopPlaying();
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
  ApplyBorderStyle();
}

// Hidden controls count as well, so the strip's rectangle is included whichever view shows. The
// width never falls below the panel's present one, while the height comes from the controls alone
// and can therefore shrink again after a tall preview.
TPoint TOpenPixoranDialog::PictureExtent() const {
  PreviewView();  // the views are among the panel's controls
  TPoint extent;
  for (int32_t i = 0; i < picture_panel_->ControlCount(); ++i) {
    const TRect r = picture_panel_->Controls(i)->BoundsRect();
    extent = TPoint(std::max(extent.X, r.Right), std::max(extent.Y, r.Bottom));
  }
  const int32_t border = picture_panel_->BorderWidth();
  return TPoint(std::max(extent.X + border, picture_panel_->Width()), extent.Y + border);
}

// The flag stops a selection change raised while a preview is loading from starting a second load;
// the local struct clears it on each way out, exceptions included. Without the preview pane the
// event goes straight to the base class.
void TOpenPixoranDialog::DoSelectionChange() {
  if (in_selection_change_) return;
  if (!show_preview_) return TOpenDialog::DoSelectionChange();
  in_selection_change_ = true;
  struct TClear {
    bool& Flag;
    ~TClear() { Flag = false; }
  } clear{in_selection_change_};
  pane_name_ = PreviewFileName();
  // Any item after "Fit" is a percentage of the real picture and needs it in full; for "Fit" a
  // reduced picture is enough. A failed load can leave the pane half filled, so it is emptied
  // before the handlers of the base class run.
  if (!PreviewFile(preview_check_->Checked(), zoom_combo_->ItemIndex() > 0)) EmptyPane();
  TOpenDialog::DoSelectionChange();
}

// The pixels have to leave the view before Blank discards them. They join the key taken before the
// decode, and kept_ then holds both for TakePreviewedPicture. In a save dialog no load follows, so
// the reset drops the key and the picture goes with Blank.
void TOpenPixoranDialog::DoClose() {
  StopPlaying();
  // The whole picture shown goes to the load that may follow, instead of being freed.
  if (previewed_ && !IsSaveDialog()) {
    previewed_->Pixels = std::make_unique<TPXBitmap>();
    PreviewView()->GetPXBitmap()->MoveStorageTo(previewed_->Pixels.get());
    kept_ = std::move(previewed_);
  }
  previewed_.reset();
  PreviewView()->Blank();
  FramesView()->Clear();
  if (TApplication* app = Application()) app->CancelHint();
  TOpenDialog::DoClose();
}

// Checking the box runs a normal selection change, which loads the picture and also notifies the
// application. Unchecking drops previewed_ first, as it describes pixels that are about to leave
// the view.
void TOpenPixoranDialog::PreviewCheckClick() {
  if (preview_check_->Checked()) return DoSelectionChange();
  previewed_.reset();
  // Only the parameters from now on.
  ShowInfo(nullptr);
  PutPicturesAway();
  PreviewView()->SetZoom(100);
  // Comes after PutPicturesAway, because stopping a playing strip enables this button.
  preview_button_->SetEnabled(false);
}

// Does not touch previewed_: a caller must have reset it already, or the key would outlive the
// pixels it belongs to. The preview button is left alone too, as PreviewFile still needs it for a
// file shown by its parameters only.
void TOpenPixoranDialog::PutPicturesAway() {
  StopPlaying();
  for (TControl* c : std::initializer_list<TControl*>{zoom_combo_, play_button_}) c->SetEnabled(false);
  PreviewView()->Blank();
  FramesView()->Clear();
  FramesView()->SetVisible(false);
}

// Used when there is no file or it could not be read. Unlike PutPicturesAway it clears the lines
// and disables the preview button, but leaves the strip's visibility as it is.
void TOpenPixoranDialog::EmptyPane() {
  previewed_.reset();
  ShowInfo(nullptr);
  StopPlaying();  // the play button comes up with the strip it played
  for (TControl* c : std::initializer_list<TControl*>{preview_button_, zoom_combo_, play_button_}) c->SetEnabled(false);
  PreviewView()->Blank();
  FramesView()->Clear();
}

std::string TOpenPixoranDialog::PreviewFileName() const {
  std::string text = FileNameText();
  if (Options().Contains(ofAllowMultiSelect)) {
    // "a.png" "b.png": the first of the quoted names.
    const size_t open = text.find('"');
    // For "a.png" "b.png" open is 0 and close is 6, which gives the five characters a.png. Without
    // a quote, or with only an opening one, close is npos and the text is taken whole.
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close != std::string::npos) text = text.substr(open + 1, close - open - 1);
  }
  if (text.empty()) return {};
  return text.front() == '/' ? text : IncludeTrailingPathDelimiter(CurrentFolder()) + text;
}

// Takes one of three ways: parameters only, the strip of frames, or the single view. Any earlier
// decoded picture is dropped first, even when the new name has no file. False can leave the pane
// partly changed, so DoSelectionChange and ShowZoomWindow follow it with EmptyPane. Library
// exceptions derived from Exception end here as False.
bool TOpenPixoranDialog::PreviewFile(bool Full, bool FullSize) {
  const std::string name = PreviewFileName();
  const bool exists = !name.empty() && FileExists(name) && !DirectoryExists(name);
  preview_button_->SetEnabled(exists);
  previewed_.reset();
  kept_.reset();
  // A file's frames start at its first: the frame chosen in another file's strip is not its page.
  selected_frame_ = 0;
  if (!exists) return false;
  full_size_ = true;
  TPixoranIO* io = PreviewView()->IO();
  TIOParams* params = io->Params();
  const TCursor cursor = Screen()->Cursor();
  // Puts the cursor back and hides the bar on each return and on an exception, so the early
  // returns below need no cleanup of their own.
  struct TRestore {
    TCursor Cursor;
    TProgressBar* Bar;
    ~TRestore() {
      Screen()->SetCursor(Cursor);
      Bar->SetVisible(false);
    }
  } restore{cursor, progress_bar_};
  try {
    file_size_ = GetFileSizeByName(name);
    if (!Full) {
      // What a zoom window loaded of an earlier file goes with it.
      PutPicturesAway();
      params->ResetToDefaults();
      // A handler returns nothing, so its result is not checked here; only the library's own
      // reading can make this way fail.
      if (on_preview_file_) on_preview_file_(this, PreviewView(), name, true);
      else if (!io->ParamsFromFileByExtension(name, true)) return false;
      // Frames are not counted when only the parameters are read, so the lines name no frame
      // count.
      frame_count_ = 1;
      ShowInfo(params);
      return true;
    }
    Screen()->SetCursor(crHourGlass);
    PreviewView()->Blank();
    params->ResetToDefaults();
    FramesView()->Clear();
    StopPlaying();
    if (show_all_frames_ && IsMultiFrame(name)) {
      // One thumbnail per frame or page.
      play_button_->SetEnabled(true);
      zoom_combo_->SetEnabled(false);
      FramesView()->SetVisible(true);
      PreviewView()->SetVisible(false);
      progress_bar_->SetParent(FramesView());
      progress_bar_->SetPosition(0);
      progress_bar_->SetVisible(true);
      TPixoranMIO* mio = FramesView()->MIO();
      mio->SetAutoAdjustDPI(auto_adjust_dpi_);
      mio->SetFilteredAdjustDPI(filtered_adjust_dpi_);
      if (on_preview_file_) on_preview_file_(this, FramesView(), name, false);
      else FramesView()->AddFileFrames(name, false);
      frame_count_ = mio->GetParamsCount();
      if (frame_count_ == 0) return false;
      FramesView()->SetSelectedImage(0);
      preview_button_->SetEnabled(true);
      ShowInfo(mio->GetParams(0));
      // Playing starts by itself only for .avi names, and for .gif while the registry has that
      // format; other multi-frame files wait for the play button.
      const std::string ext = LowerCase(ExtractFileExt(name));
      if (always_animate_ && (ext == ".avi" || (ext == ".gif" && FileFormatByType(pxftGIF)))) {
        play_button_->SetDown(true);
        PlayClick();
      }
      return true;
    }
    FramesView()->SetVisible(false);
    zoom_combo_->SetEnabled(true);
    PreviewView()->SetVisible(true);
    play_button_->SetEnabled(false);
    progress_bar_->SetParent(PreviewView());
    progress_bar_->SetPosition(0);
    progress_bar_->SetVisible(true);
    if (FullSize) {
      params->PrepareForThumbnail(Screen()->Width(), Screen()->Height(), false);
    } else {
      params->PrepareForThumbnail(PreviewView()->Width(), PreviewView()->Height(), true);
      params->SetGetThumbnail(get_exif_thumbnail_);
      // Provisional: the type is known only after the load, and the check below sets it back to
      // true for formats that ignore the reduced size.
      full_size_ = false;
    }
    io->SetAutoAdjustDPI(auto_adjust_dpi_);
    io->SetFilteredAdjustDPI(filtered_adjust_dpi_);
    PreviewView()->RemoveAllObjects();
    PreviewView()->LayersClear(true);
    // Keyed before the decode: a change of the file while it runs fails the key.
    auto previewed = std::make_unique<TPXDecodedPicture>();
    // A picture that a handler supplied is not this dialog's decode of the file, so it is never
    // offered to the later load.
    bool shareable = !on_preview_file_ && previewed->StampFile(name);
    // A file that does not decode (a truncated or misnamed picture) empties the pane.
    if (on_preview_file_) {
      on_preview_file_(this, PreviewView(), name, false);
    } else {
      if (!io->LoadFromFileAuto(name) || io->Aborting() || PreviewView()->IsEmpty()) return false;
      PreviewView()->LayersMergeAll();
    }
    // Goes by the type found while loading, whereas IsMultiFrame starts from the name. The count
    // serves the information line; the view itself shows one picture.
    switch (params->FileType) {
      case pxftAVI: frame_count_ = params->ImageCount; break;
      case pxftGIF: frame_count_ = GetGifFrameCountOfFile(name); break;
      case pxftTIFF: frame_count_ = GetTiffPageCountOfFile(name); break;
      case pxftICO: frame_count_ = GetIcoImageCountOfFile(name); break;
      case pxftDCX: frame_count_ = GetDcxPageCountOfFile(name); break;
      case pxftDICOM: frame_count_ = GetImageCountOfFile(name); break;
      default: frame_count_ = 1; break;
    }
    // Only these formats load reduced pictures.
    if (params->FileType != pxftJPEG && params->FileType != pxftRAW) full_size_ = true;
    // The picture as the reader left it (whole, not resized to a resolution, one layer) is kept
    // for the load of the file the dialog may close with.
    shareable = shareable && full_size_ && !io->AutoAdjustDPI() && DecodeCanBeShared(params->FileType) &&
                PreviewView()->LayersCount() == 1;
    if (shareable) {
      previewed->FileType = params->FileType;
      previewed->NativePixelFormat = params->NativePixelFormat;
      previewed_ = std::move(previewed);
    }
    ShowInfo(params);
    preview_button_->SetEnabled(true);
    zoom_combo_->SetEnabled(true);
    // ApplyZoom may call back into this method for the whole picture. That call leaves full_size_
    // true, so the ApplyZoom inside it does not load again and the nesting ends there.
    ApplyZoom();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TOpenPixoranDialog::ApplyZoom() {
  if (!zoom_combo_ || !PreviewView()) return;
  const int32_t item = zoom_combo_->ItemIndex();
  // Item 4 gives kZoomPercents[3], which is 100 %. Item 0, no selection or an index past the table
  // gives -1, which means fit.
  const int32_t zoom = item >= 1 && item <= int32_t(std::size(kZoomPercents)) ? kZoomPercents[item - 1] : -1;
  if (zoom <= 0) {
    PreviewView()->SetAutoShrink(true);
    PreviewView()->Update();
    return;
  }
  PreviewView()->LockPaint();
  // The preview shown is a reduced one, and a percentage of it would be wrong, so the file is
  // loaded again in full. Painting stays locked meanwhile, and the zoom is set again below
  // whatever the load did.
  if (!full_size_ && zoom > 9) PreviewFile(preview_check_->Checked(), true);
  PreviewView()->SetAutoShrink(false);
  PreviewView()->SetZoom(zoom);
  PreviewView()->UnlockPaint();
}

namespace {

// The zoom window's outer length for a picture length: the picture's own between 200 and the
// screen's, 200 below, 80 % of the screen beyond. Client: whether it is the client length.
int32_t ZoomWindowLength(int32_t Picture, int32_t ScreenLength, bool& Client) {
  // On a screen 1920 wide, a picture of 1000 gives a client length of 1000, one of 150 an outer
  // length of 200, and one of 1920 or more an outer length of 1536.
  Client = Picture > 199 && Picture < ScreenLength;
  if (Client) return Picture;
  return Picture >= ScreenLength ? static_cast<int32_t>(Round(0.8L * ScreenLength)) : 200;
}

}  // namespace

void TOpenPixoranDialog::ShowZoomWindow() {
  // Nothing shown yet, or only a reduced picture: the whole picture first. A file that does not
  // decode (or none) empties the pane, as a selection of it does, and there is nothing to show.
  if ((PreviewView()->IsEmpty() && FramesView()->GetImageCount() == 0) || !full_size_) {
    if (!PreviewFile(true, true)) return EmptyPane();
  }
  // The dialog is the owner, but the unique_ptr frees the window as this method ends, so the name
  // "PreviewForm" is free again for the next one.
  std::unique_ptr<TForm> form(new TForm(this));
  form->SetName("PreviewForm");
  form->SetCaption(PreviewFileName());
  form->SetBorderStyle(TFormBorderStyle::bsSizeToolWin);
  form->SetKeyPreview(true);
  form->SetPosition(poScreenCenter);
  TForm* f = form.get();
  // 27 is the Esc key. KeyPreview lets the window see it although the view inside has the focus.
  form->SetOnKeyPress(TKeyPressEvent([f](TObject*, char16_t& Key) {
    if (Key == 27) f->Close();
  }));
  auto* view = new TPixoranVect(f);  // owned by the window
  view->SetName("PixoranView");
  view->SetAlign(alClient);
  view->SetCursor(crDefault);
  view->SetMouseInteractGeneral(TPXMouseInteract{miZoom, miScroll});
  view->SetParent(f);
  if (PreviewView()->Visible()) {
    view->AssignFrom(PreviewView());
  } else if (FramesView()->Visible() && FramesView()->GetPXBitmap()) {
    view->GetPXBitmap()->Assign(FramesView()->GetPXBitmap());
  }
  const TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  // Set after the picture was taken over, so that the settings' background holds whatever the
  // assignment brought along.
  view->SetBackground(s->FPreviewBackgroundColor);
  view->SetBackgroundStyle(static_cast<TPXBackgroundStyle>(s->FPreviewBackgroundStyle));
  view->SetEnableAlphaChannel(true);
  view->SetCenter(true);
  view->SetScrollBars(ssBoth);
  TPXBitmap* picture = view->GetPXBitmap();
  // Without a bitmap both lengths are 0, and the window opens at its minimum of 200 by 200.
  const int32_t w = picture ? picture->Width() : 0, h = picture ? picture->Height() : 0;
  bool client = false;
  const int32_t width = ZoomWindowLength(w, Screen()->Width(), client);
  // Each direction decides for itself between client and outer length: a picture of 1000 by 3000
  // on a 1920 by 1080 screen gets a client width of 1000 and an outer height of 864.
  client ? f->SetClientWidth(width) : f->SetWidth(width);
  const int32_t height = ZoomWindowLength(h, Screen()->Height(), client);
  client ? f->SetClientHeight(height) : f->SetHeight(height);
  view->Update();
  f->ShowModal();
}

// Decides whether PreviewFile uses the strip. AVI and DCX qualify by type alone; GIF, TIFF and
// DICOM files are opened to count their frames, so a file with a single one goes to the single
// view.
bool TOpenPixoranDialog::IsMultiFrame(const std::string& Name) const {
  const TPXFileType type = FindFileFormat(Name, 2);
  if (type == pxftAVI || type == pxftDCX) return true;
  if (type == pxftGIF && FileFormatByType(pxftGIF) && GetGifFrameCountOfFile(Name) > 1) return true;
  if (type == pxftTIFF && GetTiffPageCountOfFile(Name) > 1) return true;
  // Any file named as a video.
  std::string ext = LowerCase(ExtractFileExt(Name));
  if (!ext.empty()) ext.erase(0, 1);
  // The commas around both strings make the match cover a whole entry: with "avi,mpg" in the
  // settings, "mpg" is found but "mp" is not.
  const std::string videos = "," + LowerCase(GlobalSettingsInstance()->FVideoExtensions) + ",";
  if (!ext.empty() && videos.find("," + ext + ",") != std::string::npos) return true;
  return type == pxftDICOM && GetImageCountOfFile(Name) > 1;
}
