// The library's open and save dialogs.
#include "dialogs/pxopensavedlg.h"
#include "dialogs/pxopensavedlg_internal.h"

#include <algorithm>
#include <memory>

#include "core/pxsettings.h"
#include "core/pxwords.h"
#include "io/pixoranio.h"
#include "io/pixoranio_view.h"
#include "io/pxdecodedpicture.h"
#include "io/pxioparams.h"
#include "io/pxmio.h"
#include "mview/pxmview.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "platform/rtl/SysUtils.h"

// The static is built on the first call and lives to the end of the program, so each call returns
// the same valid pointer; the other type getters below work the same way.
PTypeInfo TypeInfo_TPXShowFormats() {
  static const TTypeInfo info =
      TTypeInfo::Enumeration("TPXShowFormats", {"pxsfImagesAndVideos", "pxsfImagesOnly", "pxsfVideosOnly",
                                                "pxsfAllOnly", "pxsfLayerFormatsOnly", "pxsfLayerFormatsPriority"});
  return &info;
}

PTypeInfo TypeInfo_TPXCommonDialogView() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TPXCommonDialogView", {"pxdvDefault", "pxdvSmallIcons", "pxdvMediumIcons", "pxdvLargeIcons",
                              "pxdvExtraLargeIcons", "pxdvTiles", "pxdvList", "pxdvDetails"});
  return &info;
}

PTypeInfo TypeInfo_TPXSaveDlgOption() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TPXSaveDlgOption", {"sdShowPreview", "sdShowAdvanced"});
  return &info;
}

PTypeInfo TypeInfo_TPXSaveDlgOpt() {
  // The element type comes from a function call, not from a global, so it is built in time
  // whichever getter runs first.
  static const TTypeInfo info = TTypeInfo::Set("TPXSaveDlgOpt", TypeInfo_TPXSaveDlgOption());
  return &info;
}

// Takes the text from the first dot up to the next semicolon, dot included: "*.jpg;*.jpeg" gives
// ".jpg". Empty when the pattern has no dot, nothing after it, or a wildcard in that part.
std::string ExtensionOfPattern(const std::string& Pattern) {
  const size_t dot = Pattern.find('.');
  if (dot == std::string::npos) return {};
  const size_t semi = Pattern.find(';', dot);
  std::string ext = Trim(Pattern.substr(dot, semi == std::string::npos ? std::string::npos : semi - dot));
  // "*.*" and "*.jp?" name no extension a file could be given.
  if (ext.size() < 2 || ext.find_first_of("*?") != std::string::npos) return {};
  return ext;
}

// ---------------------------------------------------------------------------------------------
// TOpenPixoranDialog

PX_CLASS_INFO(TOpenPixoranDialog, TOpenDialog, [](TPropertyBuilder<TOpenPixoranDialog>& b) {
  b.Bool("AutoSetFilter", &TOpenPixoranDialog::AutoSetFilter, &TOpenPixoranDialog::SetAutoSetFilter).Default(true);
  b.Int("AutoSetFilterFileType", &TOpenPixoranDialog::AutoSetFilterFileType,
        &TOpenPixoranDialog::SetAutoSetFilterFileType)
      .Default(-1);
  b.Str("ExtraFilter", &TOpenPixoranDialog::ExtraFilter, &TOpenPixoranDialog::SetExtraFilter);
  // The built filter is the registry's; only a filter of the caller's own is stored.
  b.Str("Filter", &TOpenPixoranDialog::Filter, &TOpenPixoranDialog::SetFilter).Stored([](TOpenPixoranDialog* d) {
    return !d->AutoSetFilter();
  });
  b.Enum("FileView", TypeInfo_TPXCommonDialogView(), &TOpenPixoranDialog::FileView, &TOpenPixoranDialog::SetFileView)
      .Default(pxdvDefault);
  // DoExecute acts on this only when it is above zero, so the default of -1 expresses no
  // preference.
  b.Int("FilterDefault", &TOpenPixoranDialog::FilterDefault, &TOpenPixoranDialog::SetFilterDefault).Default(-1);
  b.Str("InitialDir", &TOpenPixoranDialog::InitialDir, &TOpenPixoranDialog::SetInitialDir);
  b.Set("Options", TypeInfo_TOpenOptions(), &TOpenPixoranDialog::Options, &TOpenPixoranDialog::SetOptions)
      .Default(TOpenOptions{ofHideReadOnly});
  b.Enum("ShowFormats", TypeInfo_TPXShowFormats(), &TOpenPixoranDialog::ShowFormats,
         &TOpenPixoranDialog::SetShowFormats)
      .Default(pxsfImagesAndVideos);
  b.Bool("ExtendedDialog", &TOpenPixoranDialog::ExtendedDialog, &TOpenPixoranDialog::SetExtendedDialog)
      .Default(true);
  b.Enum("PreviewBorderStyle", TypeInfo_TPXDBorderStyle(), &TOpenPixoranDialog::PreviewBorderStyle,
         &TOpenPixoranDialog::SetPreviewBorderStyle)
      .Default(pxpsDefault);
  b.Enum("PreviewSize", TypeInfo_TPXPreviewSize(), &TOpenPixoranDialog::PreviewSize,
         &TOpenPixoranDialog::SetPreviewSize)
      .Default(pxspDefault);
  b.Bool("ShowPlacesBar", &TOpenPixoranDialog::ShowPlacesBar, &TOpenPixoranDialog::SetShowPlacesBar).Default(true);
  b.Event("OnCreateCustomControls", &TOpenPixoranDialog::OnCreateCustomControls,
          &TOpenPixoranDialog::SetOnCreateCustomControls);
  b.Event("OnPreviewFile", &TOpenPixoranDialog::OnPreviewFile, &TOpenPixoranDialog::SetOnPreviewFile);
  b.Event("OnDestroyCustomControls", &TOpenPixoranDialog::OnDestroyCustomControls,
          &TOpenPixoranDialog::SetOnDestroyCustomControls);
})

TOpenPixoranDialog::TOpenPixoranDialog(TComponent* AOwner) : TOpenDialog(AOwner) {
  SetOptions(TOpenOptions{ofHideReadOnly});
  // Gives a usable filter before the first showing; Execute builds it again from the properties
  // unless AutoSetFilter is off.
  SetFilter(BuildDialogFilter(false, show_formats_, -1, extra_filter_, false));
  // The pane's controls; the pane that shows them comes later, so they stay unparented.
  info_panel_ = new TPanel(this);  // owned by the dialog
  info_panel_->SetName("InfoPanel");
  info_panel_->SetBevelOuter(bvNone);
  info_panel_->SetBorderWidth(6);
  info_panel_->SetCaption("");
  info_panel_->SetBounds(ScaledToScreen(204), ScaledToScreen(5), ScaledToScreen(169), ScaledToScreen(200));
  preview_check_ = new TCheckBox(this);
  preview_check_->SetName("PreviewCheck");
  preview_check_->SetBounds(ScaledToScreen(195), 0, ScaledToScreen(130), ScaledToScreen(23));
  preview_check_->SetChecked(true);
  // Hidden until Execute shows it; the save dialog shows it only when its options ask for the
  // preview.
  preview_check_->SetVisible(false);
  preview_check_->SetCaption(GetLanguageWord(0));
  preview_check_->SetParent(info_panel_);
  picture_panel_ = new TPanel(this);
  picture_panel_->SetName("PicturePanel");
  picture_panel_->SetBevelOuter(bvNone);
  picture_panel_->SetBorderWidth(6);
  picture_panel_->SetCaption("");
  picture_panel_->SetBounds(ScaledToScreen(204), ScaledToScreen(5), ScaledToScreen(233), ScaledToScreen(200));
  picture_panel_->SetAlign(alLeft);
  CreatePaneControls();
}

TOpenPixoranDialog::~TOpenPixoranDialog() = default;

// Strips trailing slashes but keeps the last remaining character, so the root survives:
// "/home/pics//" becomes "/home/pics" and "//" becomes "/".
void TOpenPixoranDialog::SetInitialDir(const std::string& Value) {
  std::string dir = Value;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  TOpenDialog::SetInitialDir(dir);
}

std::string TOpenPixoranDialog::AutomaticFilter() const {
  return BuildDialogFilter(false, show_formats_, auto_set_filter_file_type_, extra_filter_, false);
}

// Refreshes what may have changed since the last showing, then leaves the showing itself to
// DoExecute. All of it runs inside WithCustomControls, so the application's controls exist before
// the filter is set and are released on every way out of the body.
bool TOpenPixoranDialog::Execute(HWND ParentWnd) {
  PreviewView();  // the pane whole before an application adds its own controls to it
  return WithCustomControls([&] {
    // The word table may have changed language since the last showing.
    preview_check_->SetCaption(GetLanguageWord(0));
    preview_check_->SetVisible(true);
    // Has to come before DoExecute, which searches the filter text for the entry to start on.
    if (auto_set_filter_) SetFilter(AutomaticFilter());
    // Drops a picture left from an earlier showing, so that TakePreviewedPicture cannot hand it
    // out as the result of this one. A cancelled dialog drops its picture as well.
    kept_.reset();
    const bool chosen = DoExecute(ParentWnd);
    if (!chosen) kept_.reset();
    return chosen;
  });
}

// Moves the picture decoded for the preview to the caller, who then owns it and need not decode
// the file again. The dialog's own pointer is emptied in any case: a second call returns null, and
// a picture kept under another name is discarded.
std::unique_ptr<TPXDecodedPicture> TOpenPixoranDialog::TakePreviewedPicture(const std::string& FileName) {
  std::unique_ptr<TPXDecodedPicture> kept = std::move(kept_);
  if (kept && kept->FileName != FileName) kept.reset();
  return kept;
}

// Calls the create handler, the body and the destroy handler in that order. The destroy handler
// also runs when the body throws, and the exception then goes on to the caller. A create handler
// that throws is outside the try, so no destroy call follows it.
bool TOpenPixoranDialog::WithCustomControls(const std::function<bool()>& Body) {
  if (on_create_custom_controls_) on_create_custom_controls_(this);
  bool result;
  try {
    result = Body();
  } catch (...) {
    if (on_destroy_custom_controls_) on_destroy_custom_controls_(this);
    throw;
  }
  if (on_destroy_custom_controls_) on_destroy_custom_controls_(this);
  return result;
}

// The showing shared by the open and save dialogs. It picks the filter entry, makes room for the
// pane, sets the default extension and runs the toolkit's dialog; TRestore then undoes the
// temporary settings.
bool TOpenPixoranDialog::DoExecute(HWND ParentWnd) {
  // Returns before TRestore exists, so a nested call cannot clear the state of the showing that is
  // under way.
  if (executing_) return false;  // already showing
  selected_frame_ = 0;
  Files()->Clear();
  const std::string name = FileName();
  // Starts on the first entry that mentions the extension of the preset name, in lower case as
  // "photo.PNG" is looked up as ".png". A name without an extension gives entry 1.
  if (!name.empty()) SetFilterIndex(FilterIndexOf(LowerCase(ExtractFileExt(name)), false));
  // The default type overrides the entry just chosen, but only when there is no name or the name
  // is itself of that type; a name of another type keeps its own entry.
  if (filter_default_ > 0 && (name.empty() || FileTypeFromFileName(name) == filter_default_))
    SetFilterIndex(FilterIndexOfType(filter_default_));
  // Entries count from 1. Zero can come from FilterIndexOfType, for a type without an extension,
  // or from an index that was never set.
  if (FilterIndex() == 0) SetFilterIndex(1);

  SetShowSideBar(show_places_bar_);
  SetDetailView(file_view_ == pxdvDetails);
  // Must be read before ApplyDefaultExtension overwrites the property, because that method tests
  // this copy to see whether the caller gave an extension.
  own_default_ext_ = DefaultExt();
  executing_ = true;
  // Room for the pane: the picture right of the standard controls, the information below.
  const int32_t ownRight = PaneRightWidth(), ownBottom = PaneBottomHeight();
  // The wider of the caller's pane and the preview's is used, so a larger size set by the
  // application is kept. The same holds for the height below, which is at least 58 (2 * 6 + 2 *
  // 23) before scaling.
  if (show_preview_) SetPaneRightWidth(std::max(ownRight, PictureExtent().X));
  if (extended_dialog_) SetPaneBottomHeight(std::max(ownBottom, ScaledToScreen(2 * 6 + 2 * 23)));
  // Its destructor runs on a normal return and on an exception alike, so the dialog object can be
  // shown again with the caller's default extension and pane sizes.
  struct TRestore {
    TOpenPixoranDialog* d;
    int32_t right, bottom;
    ~TRestore() {
      d->executing_ = false;
      d->SetDefaultExt(d->own_default_ext_);
      d->SetPaneRightWidth(right);
      d->SetPaneBottomHeight(bottom);
    }
  } restore{this, ownRight, ownBottom};
  // Sets the extension for the entry the dialog opens on; later changes of the entry come through
  // DoTypeChange.
  ApplyDefaultExtension();
  return TOpenDialog::Execute(ParentWnd);
}

// The caller's own extension wins; otherwise the extension follows the chosen entry, so "*.png"
// gives ".png" and "*.*" gives none. Does nothing outside a showing, when own_default_ext_ may be
// out of date.
void TOpenPixoranDialog::ApplyDefaultExtension() {
  if (!executing_) return;
  if (!own_default_ext_.empty()) return SetDefaultExt(own_default_ext_);
  const int32_t entries = static_cast<int32_t>(FilterEntries().size());
  // An index outside the list is read as the first entry; with an empty filter FilterPattern then
  // returns an empty text, and so no extension is set.
  const int32_t index = FilterIndex() >= 1 && FilterIndex() <= entries ? FilterIndex() : 1;
  SetDefaultExt(ExtensionOfPattern(FilterPattern(index)));
}

void TOpenPixoranDialog::DoTypeChange() {
  ApplyDefaultExtension();
  TOpenDialog::DoTypeChange();
}

// Finds the 1-based entry by searching the whole filter text and counting the bars before the hit.
// In "JPEG|*.jpg|PNG|*.png" three bars precede ".png", and 3 / 2 + 1 is 2. Empty text or text that
// is not found gives 1.
int32_t TOpenPixoranDialog::FilterIndexOf(const std::string& Text, bool SkipAllEntry) const {
  const std::string text = LowerCase(Text);
  const std::string& filter = Filter();
  if (text.empty()) return 1;
  size_t p = filter.find(text);
  if (p == std::string::npos) return 1;
  // With fewer than three occurrences the first one stands, as it does for save dialogs.
  if (SkipAllEntry && !IsSaveDialog()) {
    // The entry of all pictures holds every extension: the third occurrence is past it.
    const size_t second = filter.find(text, p + 1);
    if (second != std::string::npos) {
      const size_t third = filter.find(text, second + 1);
      if (third != std::string::npos) p = third;
    }
  }
  // Entry n has 2n - 2 bars before its description and 2n - 1 before its patterns; both halve to n
  // - 1, so a hit in either part gives the same entry.
  const auto bars = std::count(filter.begin(), filter.begin() + static_cast<std::ptrdiff_t>(p), '|');
  return static_cast<int32_t>(bars / 2 + 1);
}

// Looks the type up by its extension number 0, to which the dot is added here. Returns 0 for a
// type without one, which DoExecute turns into entry 1.
int32_t TOpenPixoranDialog::FilterIndexOfType(TPXFileType FileType) const {
  const std::string ext = GetExtensionOfType(FileType, 0);
  if (ext.empty()) return 0;
  return FilterIndexOf("." + ext, true);
}

// Joins the patterns of a 1-based entry with semicolons, such as "*.jpg;*.jpeg", the form
// ExtensionOfPattern takes apart. An index out of range gives an empty text.
std::string TOpenPixoranDialog::FilterPattern(int32_t Index) const {
  const auto entries = FilterEntries();
  if (Index < 1 || Index > static_cast<int32_t>(entries.size())) return {};
  std::string patterns;
  for (const std::string& p : entries[Index - 1].second) patterns += (patterns.empty() ? "" : ";") + p;
  return patterns;
}

// ---------------------------------------------------------------------------------------------
// TSavePixoranDialog

PX_CLASS_INFO(TSavePixoranDialog, TOpenPixoranDialog, [](TPropertyBuilder<TSavePixoranDialog>& b) {
  b.Object<TComponent>("AttachedPixoranIO", &TSavePixoranDialog::AttachedPixoranIO,
                       &TSavePixoranDialog::SetAttachedPixoranIO);
  b.Set("ExOptions", TypeInfo_TPXSaveDlgOpt(), &TSavePixoranDialog::ExOptions, &TSavePixoranDialog::SetExOptions)
      .Default(TPXSaveDlgOpt{sdShowPreview, sdShowAdvanced});
})

TSavePixoranDialog::TSavePixoranDialog(TComponent* AOwner) : TOpenPixoranDialog(AOwner) {
  // Replaces the open filter that the base constructor has just set.
  SetFilter(BuildDialogFilter(true, ShowFormats(), -1, ExtraFilter(), false));
  timer_ = new TTimer(this);  // owned by the dialog
  timer_->SetEnabled(false);
  // While the dialog shows, the name is looked at ten times a second, so the button and the
  // attached type follow what the user types.
  timer_->SetInterval(100);
  timer_->SetOnTimer(TNotifyEvent([this](TObject*) { UpdateAdvancedButton(); }));
  advanced_button_ = new TButton(this);  // owned by the dialog; parented only while it shows
  advanced_button_->SetName("AdvancedButton");
  advanced_button_->SetCaption(GetLanguageWord(45));
  advanced_button_->SetVisible(false);
  advanced_button_->SetOnClick(TNotifyEvent([this](TObject*) { AdvancedClick(); }));
}

TSavePixoranDialog::~TSavePixoranDialog() {
  // The attached component may outlive the dialog and must not notify it after it is gone.
  if (attached_) attached_->RemoveFreeNotification(this);
}

std::string TSavePixoranDialog::AutomaticFilter() const {
  return BuildDialogFilter(true, ShowFormats(), AutoSetFilterFileType(), ExtraFilter(), AttachedMIO() != nullptr);
}

namespace {

// An image view (or a view derived from it), whose I/O component the dialog then serves.
IPXIOView* LayerViewOf(TComponent* Component) {
  // The cast accepts null and gives null back, so callers may pass attached_ without testing it
  // first.
  auto* view = dynamic_cast<IPXIOView*>(Component);
  return view && view->IsLayerView() ? view : nullptr;
}

}  // namespace

// Accepts a single-image or multi-image I/O component, a multi-image view or a layer view. Any
// other component, and null, leaves the present attachment as it is.
void TSavePixoranDialog::SetAttachedPixoranIO(TComponent* Value) {
  const bool known = dynamic_cast<TPixoranIO*>(Value) || dynamic_cast<TPixoranMIO*>(Value) ||
                     dynamic_cast<TPixoranMView*>(Value) || LayerViewOf(Value);
  if (!known || Value == attached_) return;
  if (attached_) attached_->RemoveFreeNotification(this);
  attached_ = Value;
  attached_->FreeNotification(this);
}

void TSavePixoranDialog::Notification(TComponent* AComponent, TOperation Operation) {
  TOpenPixoranDialog::Notification(AComponent, Operation);
  // The attached component is not owned and may be destroyed first; clearing the pointer makes the
  // Attached methods return null or an empty list from then on.
  if (Operation == opRemove && AComponent == attached_) attached_ = nullptr;
}

// The I/O component for single pictures, either attached itself or reached through a layer view.
// Null for a multi-image target, which AttachedMIO covers.
TPixoranIO* TSavePixoranDialog::AttachedIO() const {
  if (auto* io = dynamic_cast<TPixoranIO*>(attached_)) return io;
  IPXIOView* view = LayerViewOf(attached_);
  return view ? view->GetIO() : nullptr;
}

TPixoranMIO* TSavePixoranDialog::AttachedMIO() const {
  if (auto* mio = dynamic_cast<TPixoranMIO*>(attached_)) return mio;
  auto* view = dynamic_cast<TPixoranMView*>(attached_);
  return view ? view->MIO() : nullptr;
}

// For a multi-image target these are the parameters of the first image only, or null when it has
// no images; AttachedParamsList gives those of every image.
TIOParams* TSavePixoranDialog::AttachedParams() const {
  if (TPixoranMIO* mio = AttachedMIO()) return mio->GetParamsCount() > 0 ? mio->GetParams(0) : nullptr;
  TPixoranIO* io = AttachedIO();
  return io ? io->GetParams() : nullptr;
}

std::vector<TIOParams*> TSavePixoranDialog::AttachedParamsList() const {
  std::vector<TIOParams*> list;
  if (TPixoranMIO* mio = AttachedMIO()) {
    for (int32_t i = 0; i < mio->GetParamsCount(); ++i) list.push_back(mio->GetParams(i));
  } else if (TIOParams* params = AttachedParams()) {
    list.push_back(params);
  }
  return list;
}

bool TSavePixoranDialog::Execute(HWND ParentWnd) {
  // What the attached parameters were (every image's of a multi-image target, whose Advanced
  // edits them all), put back unless a name is confirmed.
  std::vector<std::unique_ptr<TIOParams>> keep;
  PreviewView();  // the pane whole before an application adds its own controls to it
  return WithCustomControls([&] {
    PreviewCheck()->SetCaption(GetLanguageWord(0));
    PreviewCheck()->SetVisible(ex_options_.Contains(sdShowPreview));
    // Must be set before DoExecute, which reserves the width for the picture only when this is on.
    show_preview_ = ex_options_.Contains(sdShowPreview);
    if (AutoSetFilter()) SetFilter(AutomaticFilter());

    // The button sits below the standard controls, in the room the dialog gives its pane.
    const bool advanced = attached_ && ex_options_.Contains(sdShowAdvanced);
    advanced_button_->SetCaption(GetLanguageWord(45));
    advanced_button_->SetVisible(advanced);
    advanced_button_->SetBounds(ScaledToScreen(ShowPlacesBar() ? 474 : 333), 0, ScaledToScreen(75),
                                ScaledToScreen(23));
    const int32_t ownPaneHeight = PaneBottomHeight();
    // Leaves at least 31 (23 + 8) before scaling for the button. DoExecute may raise the height
    // further and puts it back to this value; TPutBack then restores the caller's.
    if (advanced) SetPaneBottomHeight(std::max(ownPaneHeight, ScaledToScreen(23 + 8)));

    const std::vector<TIOParams*> attached = AttachedParamsList();
    for (TIOParams* params : attached) {
      keep.push_back(std::make_unique<TIOParams>());
      // Copies the values, since the originals are edited in place while the dialog is open.
      keep.back()->Assign(params);
    }
    // Stays false when DoExecute throws, so an exception puts the parameters back just as Cancel
    // does.
    bool confirmed = false;
    struct TPutBack {
      TSavePixoranDialog* d;
      std::vector<std::unique_ptr<TIOParams>>& keep;
      bool& confirmed;
      int32_t paneHeight;
      ~TPutBack() {
        d->timer_->SetEnabled(false);
        d->SetPaneBottomHeight(paneHeight);
        if (confirmed) return;
        // The list is fetched again because images may have come or gone meanwhile, or the
        // attached component may have been destroyed. Values go back by position, as far as both
        // lists reach.
        const std::vector<TIOParams*> now = d->AttachedParamsList();
        for (size_t i = 0; i < now.size() && i < keep.size(); ++i) now[i]->Assign(keep[i].get());
      }
    } putBack{this, keep, confirmed, ownPaneHeight};
    // A multi-image target without images has nothing to save.
    if (AttachedMIO() && attached.empty()) return false;
    // Must follow the copying above: it already writes the file type into an attached I/O
    // component, and a cancelled dialog has to undo that.
    UpdateAdvancedButton();
    confirmed = DoExecute(ParentWnd);
    return confirmed;
  });
}

void TSavePixoranDialog::DoShow() {
  timer_->SetEnabled(true);
  TOpenPixoranDialog::DoShow();
}

void TSavePixoranDialog::LayoutPane() {
  TOpenPixoranDialog::LayoutPane();
  // Over the information panel.
  if (advanced_button_->Visible() && PaneBottom()) advanced_button_->SetParent(PaneBottom());
}

void TSavePixoranDialog::DoClose() {
  // Once closed nothing follows the name any more.
  timer_->SetEnabled(false);
  TOpenPixoranDialog::DoClose();
}

// The order matters: the name takes the new entry's extension first, then the preview is compared
// with the renamed file, and last the button is updated from the type of the new name. The base
// class's handler is passed over because its own step, ApplyDefaultExtension, is done here first.
void TSavePixoranDialog::DoTypeChange() {
  ApplyDefaultExtension();
  ChangeNameExtension();
  // The toolkit's dialog or the entry renamed the name: it stands for another file, which the
  // pane then shows, as for a name typed.
  if (show_preview_ && PreviewFileName() != pane_name_) DoSelectionChange();
  UpdateAdvancedButton();
  TOpenDialog::DoTypeChange();
}

// Swaps the extension in the name field for the one of the current entry: with a "*.jpg" entry,
// "/pics/a.png" becomes "/pics/a.jpg". The name stays as it is when the entry gives no usable
// extension.
void TSavePixoranDialog::ChangeNameExtension() {
  const std::string text = FileNameText();
  // The folder part is cut off first, so that a dot in a folder name is not taken for the start of
  // an extension.
  const size_t slash = text.rfind('/');
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  const std::string ext = ExtractFileExt(name);
  // An ending that is no known picture type, as in "report.v2", counts as part of the name and is
  // kept.
  if (ext.empty() || FileTypeFromExtension(LowerCase(ext)) == pxftUnknown) return;
  const std::string wanted = ExtensionOfPattern(CurrentFilterPattern());
  if (wanted.empty()) return;
  SetFileNameText(text.substr(0, text.size() - ext.size()) + wanted);
}

// Derives the type from the extension of the name or, when it has none, from the caller's default
// extension. If that yields neither a type nor a page, the current filter entry decides. Pages may
// be null; otherwise it receives the format's dialog page, 0 when there is none.
TPXFileType TSavePixoranDialog::CurrentSaveType(TPXPreviewsPages* Pages) const {
  TPXPreviewsPages pages = 0;
  // Each call overwrites pages along with the type, so both come from the same lookup.
  auto typeOf = [&pages](const std::string& ext) -> TPXFileType {
    TPXFileFormatInfo* info = FileFormatByExtension(ext);
    pages = info ? info->DialogPage : 0;
    return info ? info->FileType : pxftUnknown;
  };
  const std::string ext = LowerCase(ExtractFileExt(ExtractFileName(FileName())));
  TPXFileType type = !ext.empty() ? typeOf(ext) : typeOf(LowerCase(CallerDefaultExt()));
  const std::string pattern = CurrentFilterPattern();
  if (type == pxftUnknown && pages == 0 && !pattern.empty()) {
    // Searches from the end, so the last extension of the entry is looked up: ".jpeg" for
    // "*.jpg;*.jpeg".
    const size_t dot = pattern.rfind('.');
    if (dot != std::string::npos) type = typeOf(LowerCase(pattern.substr(dot)));
  }
  if (Pages) *Pages = pages;
  return type;
}

// Runs before the dialog shows, at each timer tick and after a change of the entry. The button is
// enabled only for formats that have an options page.
void TSavePixoranDialog::UpdateAdvancedButton() {
  TPXPreviewsPages pages = 0;
  const TPXFileType type = CurrentSaveType(&pages);
  // Only an attached I/O component follows the name; a view's parameters take the type when
  // the button is clicked.
  if (auto* io = dynamic_cast<TPixoranIO*>(attached_)) io->GetParams()->FileType = type;
  advanced_button_->SetEnabled(pages != 0);
}

// Works out the type again instead of relying on the last tick, since the name may have changed
// since then. What the user sets here goes straight into the attached parameters; Execute puts the
// old values back if the save is not confirmed.
void TSavePixoranDialog::AdvancedClick() {
  TPXPreviewsPages pages = 0;
  const TPXFileType type = CurrentSaveType(&pages);
  if (pages == 0) return;
  if (TPixoranMIO* mio = AttachedMIO()) {
    mio->DoPreviews(-1, pages);  // every image
    return;
  }
  TPixoranIO* io = AttachedIO();
  if (!io) return;
  // For an attached view this is where its parameters first learn the type, which they need before
  // the options dialog opens.
  io->GetParams()->FileType = type;
  io->DoPreviews(pages);
}

// Shows either the toolkit's plain dialog or the library's own, as the global setting says, and
// returns the chosen name, or an empty string on cancel. FilterDefault, AlwaysAnimate and the
// chosen frame matter only with the library's dialog.
std::string ExecuteOpenPixoranDialog(TPixoranIO* IO, const std::string& InitialDir,
                                     const std::string& InitialFileName, bool AlwaysAnimate, int32_t FilterIndex,
                                     const std::string& ExtendedFilters, const std::string& Title,
                                     const std::string& Filter, int32_t FilterDefault, int32_t LimitToFileType,
                                     TPXShowFormats ShowFormats) {
  std::string result;
  if (GlobalSettingsInstance()->FUseStandardOpenDialog != 0) {
    TOpenDialog dialog(IO);
    dialog.SetInitialDir(InitialDir);
    dialog.SetFileName(InitialFileName);
    dialog.SetOptions(dialog.Options().Include(ofEnableSizing));
    // A filter given by the caller replaces the built one entirely, so the format arguments then
    // have no effect.
    dialog.SetFilter(!Filter.empty() ? Filter
                                     : BuildDialogFilter(false, ShowFormats, LimitToFileType, ExtendedFilters, false));
    dialog.SetFilterIndex(FilterIndex);
    if (!Title.empty()) dialog.SetTitle(Title);
    if (dialog.Execute()) result = dialog.FileName();
    return result;
  }
  TOpenPixoranDialog dialog(IO);
  dialog.SetInitialDir(InitialDir);
  dialog.SetFileName(InitialFileName);
  dialog.SetAlwaysAnimate(AlwaysAnimate);
  dialog.SetOptions(dialog.Options().Include(ofEnableSizing));
  if (!Filter.empty()) {
    // Without this, Execute would replace the caller's filter with the built one.
    dialog.SetAutoSetFilter(false);
    dialog.SetFilter(Filter);
  }
  dialog.SetAutoSetFilterFileType(LimitToFileType);
  dialog.SetFilterDefault(FilterDefault);
  // Only a starting value: DoExecute chooses the entry itself when there is an initial file name
  // or a default type above zero.
  dialog.SetFilterIndex(FilterIndex);
  // IO is dereferenced here and must not be null, whereas the plain dialog above takes it only as
  // its owner.
  dialog.SetAutoAdjustDPI(IO->AutoAdjustDPI());
  dialog.SetFilteredAdjustDPI(IO->FilteredAdjustDPI());
  dialog.SetExtraFilter(ExtendedFilters);
  dialog.SetShowFormats(ShowFormats);
  if (!Title.empty()) dialog.SetTitle(Title);
  if (dialog.Execute()) {
    // Passes the frame selected in the dialog on to IO's parameters; after a cancel the image
    // index stays unchanged.
    IO->GetParams()->SetImageIndex(dialog.SelectedFrame());
    result = dialog.FileName();
  }
  return result;
}
