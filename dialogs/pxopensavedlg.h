// The library's open and save dialogs: the platform's file dialogs with a filter built from the
// format registry, the file type preselected from a file name, and (save dialog) an I/O
// component whose parameters follow the file type chosen and are put back when the user
// cancels.
//
// The dialogs own the controls of their preview pane ("InfoPanel" with "InfoLabel1..2",
// "AdvancedButton" and "PreviewCheck"; "PicturePanel" with "PicLabel1..3", "ZoomCombo",
// "PreviewButton", "PlayButton" and "ProgressBar"), found by name, so that an application can
// give them its font. The pane's two views ("PixoranView", "PixoranMView") are made on their
// first need: the first showing, a use of them, or a search or listing of the dialog's
// components; a dialog made and never shown spends nothing on them.
//
// Where the members are defined:
//   pxopensavedlg.cpp       the open and save dialogs
//   pxopensavedlg_pane.cpp  the preview pane: its controls, their layout and the information lines
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/pixoranio_registry.h"
#include "platform/forms/Dialogs.h"

class TPanel;
class TButton;
class TCheckBox;
class TComboBox;
class TLabel;
class TProgressBar;
class TSpeedButton;
class TPixoranVect;
class TPixoranMView;
class TTimer;
class TPixoranIO;
class TPixoranMIO;
class TIOParams;
struct TPXDecodedPicture;

PTypeInfo TypeInfo_TPXShowFormats();

// The file list's look. The platform's dialog has a list and a detail view: the icon modes and
// tiles give the list.
enum class TPXCommonDialogView : uint8_t {
  pxdvDefault, pxdvSmallIcons, pxdvMediumIcons, pxdvLargeIcons, pxdvExtraLargeIcons, pxdvTiles, pxdvList,
  pxdvDetails
};
using enum TPXCommonDialogView;
PTypeInfo TypeInfo_TPXCommonDialogView();

// The preview pane's size: tall adds 66 pixels to the picture's height, large also 148 to
// its width.
enum class TPXPreviewSize : uint8_t { pxspDefault, pxspTall, pxspLarge };
using enum TPXPreviewSize;
PTypeInfo TypeInfo_TPXPreviewSize();

// Replaces the pane's own reading of FileName: the handler fills Viewer (the pane's picture view
// or its thumbnail view) itself, only its I/O parameters when ParamsOnly.
PX_EVENT_TYPE(TPXPreviewFileEvent,
              void(TObject* Sender, TObject* Viewer, const std::string& FileName, bool ParamsOnly));

// The preview picture's frame: the settings' background, or cropped, with a shadow, or with a
// soft shadow (the last three without a border).
enum class TPXDBorderStyle : uint8_t { pxpsDefault, pxpsCropped, pxpsCropShadow, pxpsSoftShadow };
using enum TPXDBorderStyle;
PTypeInfo TypeInfo_TPXDBorderStyle();

// What the save dialog adds to the platform's: the preview pane and the "Advanced" button that
// opens the parameters dialog of the chosen format.
enum class TPXSaveDlgOption : uint8_t { sdShowPreview, sdShowAdvanced };
using enum TPXSaveDlgOption;
using TPXSaveDlgOpt = TSet<TPXSaveDlgOption>;
PTypeInfo TypeInfo_TPXSaveDlgOption();
PTypeInfo TypeInfo_TPXSaveDlgOpt();

class TOpenPixoranDialog : public TOpenDialog {
  PX_CLASS(TOpenPixoranDialog)
 public:
  explicit TOpenPixoranDialog(TComponent* AOwner);
  ~TOpenPixoranDialog() override;

  using TOpenDialog::Execute;
  // Runs the dialog: rebuilds the filter first when AutoSetFilter; preselects the filter entry
  // of FileName's extension (and of FilterDefault); the extension of the current filter entry
  // is the default one for a typed name without extension (unless DefaultExt is set).
  // SelectedFrame is 0 afterwards.
  bool Execute(HWND ParentWnd) override;

  // Stored without trailing path delimiters, except that the root "/" stays.
  void SetInitialDir(const std::string& Value);

  // Filter rebuilt from the registry at each Execute (Filter is then not stored with the form).
  bool AutoSetFilter() const { return auto_set_filter_; }
  void SetAutoSetFilter(bool Value) { auto_set_filter_ = Value; }
  // The file type whose entry the automatic filter puts first; -1 none.
  TPXFileType AutoSetFilterFileType() const { return auto_set_filter_file_type_; }
  void SetAutoSetFilterFileType(TPXFileType Value) { auto_set_filter_file_type_ = Value; }
  // A file type whose entry Execute preselects (when FileName is empty or of that type); -1
  // none.
  TPXFileType FilterDefault() const { return filter_default_; }
  void SetFilterDefault(TPXFileType Value) { filter_default_ = Value; }
  TPXShowFormats ShowFormats() const { return show_formats_; }
  void SetShowFormats(TPXShowFormats Value) { show_formats_ = Value; }
  // Further "description|patterns" entries appended to the built filter.
  const std::string& ExtraFilter() const { return extra_filter_; }
  void SetExtraFilter(const std::string& Value) { extra_filter_ = Value; }

  // Plays animations and videos in the preview without waiting for the play button; setting
  // it also sets ShowAllFrames.
  bool AlwaysAnimate() const { return always_animate_; }
  void SetAlwaysAnimate(bool Value) {
    always_animate_ = Value;
    if (Value) show_all_frames_ = true;
  }
  bool ShowAllFrames() const { return show_all_frames_; }
  void SetShowAllFrames(bool Value) { show_all_frames_ = Value; }
  // Handed to the preview's I/O component.
  bool AutoAdjustDPI() const { return auto_adjust_dpi_; }
  void SetAutoAdjustDPI(bool Value) { auto_adjust_dpi_ = Value; }
  bool FilteredAdjustDPI() const { return filtered_adjust_dpi_; }
  void SetFilteredAdjustDPI(bool Value) { filtered_adjust_dpi_ = Value; }

  // The frame of a multi-frame file the user picked in the preview (0: the first).
  int32_t SelectedFrame() const { return selected_frame_; }
  // After an Execute that chose FileName: the whole picture the preview decoded of it, for the
  // load that follows to take instead of decoding the file again (see io/pxdecodedpicture.h);
  // null when there is none. The dialog keeps it only until this call, the next preview or an
  // Execute that ends without a choice.
  std::unique_ptr<TPXDecodedPicture> TakePreviewedPicture(const std::string& FileName);

  // The dialog's list of places beside the files (default shown).
  bool ShowPlacesBar() const { return show_places_bar_; }
  void SetShowPlacesBar(bool Value) { show_places_bar_ = Value; }
  TPXCommonDialogView FileView() const { return file_view_; }
  void SetFileView(TPXCommonDialogView Value) { file_view_ = Value; }
  // Fired as Execute starts and as it ends (also when it ends in an exception), so that an
  // application can add controls of its own to the dialog's pane and take them away again.
  const TNotifyEvent& OnCreateCustomControls() const { return on_create_custom_controls_; }
  void SetOnCreateCustomControls(const TNotifyEvent& Value) { on_create_custom_controls_ = Value; }
  const TNotifyEvent& OnDestroyCustomControls() const { return on_destroy_custom_controls_; }
  void SetOnDestroyCustomControls(const TNotifyEvent& Value) { on_destroy_custom_controls_ = Value; }

  // The pane's controls (owned by the dialog, found by name too).
  TPanel* InfoPanel() const { return info_panel_; }
  TPanel* PicturePanel() const { return picture_panel_; }
  TCheckBox* PreviewCheck() const { return preview_check_; }

  // Whether the information panel shows below the standard controls (else the picture's
  // information lines and the zoom list are hidden too).
  bool ExtendedDialog() const { return extended_dialog_; }
  void SetExtendedDialog(bool Value) { extended_dialog_ = Value; }
  // Whether a reduced preview may take a picture's embedded thumbnail.
  bool GetExifThumbnail() const { return get_exif_thumbnail_; }
  void SetGetExifThumbnail(bool Value) { get_exif_thumbnail_ = Value; }
  // Fills the pane from the file under the cursor: only its parameters unless Full, the
  // picture at its full size with FullSize (else reduced to the view where the format can).
  // False when there is no such file or it cannot be read.
  bool PreviewFile(bool Full, bool FullSize);
  // Zooms the single view to the zoom list's choice (fits the picture for "Fit"), loading the
  // full picture first when only a reduced one is shown.
  virtual void ApplyZoom();
  TPXDBorderStyle PreviewBorderStyle() const { return preview_border_style_; }
  void SetPreviewBorderStyle(TPXDBorderStyle Value) {
    preview_border_style_ = Value;
    ApplyBorderStyle();
  }
  // The preview's background and border from PreviewBorderStyle and the settings.
  void ApplyBorderStyle();
  // The resampling of the preview view's zoom.
  TResampleFilter ZoomFilter() const;
  void SetZoomFilter(TResampleFilter Value);
  const TPXPreviewFileEvent& OnPreviewFile() const { return on_preview_file_; }
  void SetOnPreviewFile(const TPXPreviewFileEvent& Value) { on_preview_file_ = Value; }
  // Shows the previewed picture at full size in a window of its own ("PreviewForm"), modally;
  // Esc closes it.
  void ShowZoomWindow();
  // The pane's strip of the frames of multi-frame files ("PixoranMView").
  TPixoranMView* FramesView() const;
  // The pane's single-picture view ("PixoranView").
  TPixoranVect* PreviewView() const;
  TPXPreviewSize PreviewSize() const { return preview_size_; }
  void SetPreviewSize(TPXPreviewSize Value);
  // The pane's information lines of Params (format; size, colours and frames; file and memory
  // size); nil or a file type of 0 empties them.
  void ShowInfo(const TIOParams* Params);

  // The 1-based filter entry in which Text (lower-cased) first occurs, 1 when it does not; with
  // SkipAllEntry an open dialog's entry of all pictures (which lists every extension) is
  // passed over.
  int32_t FilterIndexOf(const std::string& Text, bool SkipAllEntry) const;
  // The entry of the first extension of a registry file type; 0 when the type has none.
  int32_t FilterIndexOfType(TPXFileType FileType) const;
  // The patterns of the filter entry Index ("*.jpg;*.jpeg"), empty when there is none.
  std::string FilterPattern(int32_t Index) const;
  // The pattern list of the entry shown now (while open) or chosen last.
  std::string CurrentFilterPattern() const { return FilterPattern(FilterIndex()); }

 protected:
  void DoTypeChange() override;
  void DoShow() override;
  // Rebuilds the pane from the file under the cursor, then fires OnSelectionChange.
  void DoSelectionChange() override;
  // Empties the picture view and hides a hint of the pane before OnClose.
  void DoClose() override;
  // Puts the pane's panels into the dialog's pane hosts, before OnShow.
  virtual void LayoutPane();
  // The filter Execute uses when AutoSetFilter.
  virtual std::string AutomaticFilter() const;
  // Runs the platform dialog with the steps both dialogs share.
  bool DoExecute(HWND ParentWnd);
  // Body between OnCreateCustomControls and OnDestroyCustomControls.
  bool WithCustomControls(const std::function<bool()>& Body);
  // While the dialog shows: DefaultExt as the platform dialog uses it, the caller's own or else
  // the current entry's extension.
  void ApplyDefaultExtension();
  // DefaultExt as the caller set it.
  std::string CallerDefaultExt() const { return executing_ ? own_default_ext_ : DefaultExt(); }
  // Makes the pane's views before the dialog's components are searched or listed.
  void ComponentsNeeded(std::string_view Name) const override;
  // The file the name box names (the first of several quoted names), with its folder.
  std::string PreviewFileName() const;

  int32_t selected_frame_ = 0;
  // The previewed file's size and frame count.
  int64_t file_size_ = 0;
  int32_t frame_count_ = 0;
  // Whether the pane shows pictures (else only the information panel).
  bool show_preview_ = true;
  // The name the pane was last built for (a change of entry may rename it: see DoTypeChange).
  std::string pane_name_;

 private:
  void CreatePaneControls();
  // Makes the pane's two views once (see PreviewView); their place among the dialog's
  // components and the picture panel's controls is the one they had when made with the rest.
  void CreatePaneViews();

  bool show_places_bar_ = true;
  TPXCommonDialogView file_view_ = pxdvDefault;
  TNotifyEvent on_create_custom_controls_, on_destroy_custom_controls_;
  bool auto_set_filter_ = true;
  TPXFileType auto_set_filter_file_type_ = -1;
  TPXFileType filter_default_ = -1;
  TPXShowFormats show_formats_ = pxsfImagesAndVideos;
  std::string extra_filter_;
  std::string own_default_ext_;  // DefaultExt as the caller set it, while the dialog shows
  bool executing_ = false;
  bool always_animate_ = false;
  bool show_all_frames_ = false;
  bool auto_adjust_dpi_ = false;
  bool filtered_adjust_dpi_ = false;
  TPanel* info_panel_ = nullptr;
  TPanel* picture_panel_ = nullptr;
  TCheckBox* preview_check_ = nullptr;
  TPXPreviewSize preview_size_ = pxspDefault;
  bool extended_dialog_ = true;
  bool get_exif_thumbnail_ = false;
  TPXDBorderStyle preview_border_style_ = pxpsDefault;
  TPXPreviewFileEvent on_preview_file_;
  bool full_size_ = true;          // the single view holds the whole picture
  // The key of the whole picture the single view holds (while shown), then the picture itself
  // once the dialog closed, until it is taken.
  std::unique_ptr<TPXDecodedPicture> previewed_, kept_;
  bool in_selection_change_ = false;
  // The room the picture panel's controls take (right and bottom edges plus its border).
  TPoint PictureExtent() const;
  void EmptyPane();
  // Takes the pictures out of the pane (the strip stopped and hidden) and disables what acts on
  // them, leaving the lines.
  void PutPicturesAway();
  void PreviewCheckClick();
  TLabel* info_labels_[2] = {};
  TLabel* pic_labels_[3] = {};
  TComboBox* zoom_combo_ = nullptr;
  TSpeedButton* preview_button_ = nullptr;
  TSpeedButton* play_button_ = nullptr;
  TProgressBar* progress_bar_ = nullptr;
  TPixoranVect* single_view_ = nullptr;
  TPixoranMView* frames_view_ = nullptr;
  bool making_views_ = false;
  // The settings' resampling when the dialog was made: the single view's zoom filter.
  TResampleFilter initial_zoom_filter_{};
  bool IsMultiFrame(const std::string& Name) const;
  // A thumbnail of the strip chosen: SelectedFrame and the information of that frame.
  void SelectFrame(int32_t Index);
  // The information lines of the strip's frame Index, once its parameters are read.
  void ShowFrameInfo(int32_t Index);
  // The strip plays while "PlayButton" is down, one frame filling the view.
  void PlayClick();
  void StopPlaying();
};

class TSavePixoranDialog : public TOpenPixoranDialog {
  PX_CLASS(TSavePixoranDialog)
 public:
  explicit TSavePixoranDialog(TComponent* AOwner);
  ~TSavePixoranDialog() override;

  using TOpenDialog::Execute;
  // Keeps a copy of the attached component's parameters and puts it back when the user
  // cancels (also when Execute ends in an exception); while the dialog shows, an attached I/O
  // component's FileType follows the name and the filter entry (checked every 100 ms and at
  // each change of entry) and "AdvancedButton" is enabled for names of a format with a
  // parameters page. A confirmed name without extension gets the current entry's.
  bool Execute(HWND ParentWnd) override;

  // Default both.
  TPXSaveDlgOpt ExOptions() const { return ex_options_; }
  void SetExOptions(TPXSaveDlgOpt Value) { ex_options_ = Value; }

  // The component whose picture is about to be saved: a TPixoranIO, an image view (its I/O
  // component's parameters are used), or a multi-image component or thumbnail view (the filter
  // then lists multi-page formats, Advanced edits every image, and without images Execute
  // answers False showing nothing). Other values, nil included, are ignored. Not owned: it is
  // forgotten when it is freed.
  TComponent* AttachedPixoranIO() const { return attached_; }
  void SetAttachedPixoranIO(TComponent* Value);
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Shown below the standard controls while the dialog is open, with an attached component and
  // sdShowAdvanced; a click opens the parameters dialog of the current name's format.
  TButton* AdvancedButton() const { return advanced_button_; }
  void AdvancedClick();

  // After a change of filter entry: a name in the name box whose extension the registry knows
  // gets the new entry's extension (its folder part kept); other names stay as typed.
  virtual void ChangeNameExtension();
  // The file type the dialog's current name (else DefaultExt, else the current entry's last
  // pattern) stands for, 0 for none, and the parameters dialog pages of that format (0 for
  // none) in Pages.
  TPXFileType CurrentSaveType(TPXPreviewsPages* Pages = nullptr) const;
  // An attached I/O component's parameters take CurrentSaveType; "AdvancedButton" is enabled
  // exactly when the format has pages.
  void UpdateAdvancedButton();

 protected:
  bool IsSaveDialog() const override { return true; }
  std::string KindName() const override { return "TSaveDialog"; }
  void DoShow() override;
  void LayoutPane() override;
  void DoClose() override;
  void DoTypeChange() override;
  std::string AutomaticFilter() const override;

 private:
  // The attached component's parameters (image 0's of a multi-image target), and those of every
  // image; its I/O component (the view's, made on demand); a multi-image target's component.
  TIOParams* AttachedParams() const;
  std::vector<TIOParams*> AttachedParamsList() const;
  TPixoranIO* AttachedIO() const;
  TPixoranMIO* AttachedMIO() const;

  TComponent* attached_ = nullptr;
  TPXSaveDlgOpt ex_options_{sdShowPreview, sdShowAdvanced};
  TTimer* timer_ = nullptr;
  TButton* advanced_button_ = nullptr;
};

// The extension of a filter pattern list's first pattern: "*.jpg;*.jpeg" gives ".jpg"; none
// when it holds no "." or a wildcard follows it ("*.*").
std::string ExtensionOfPattern(const std::string& Pattern);

// The prompt of TPixoranIO::ExecuteOpenDialog (installed by RegisterDialogsUnit): the library's
// open dialog, or the platform's one when the settings' FUseStandardOpenDialog is set, owned by
// IO; the file chosen, "" when cancelled. The library's dialog hands the frame picked in its
// preview to IO's parameters (ImageIndex).
std::string ExecuteOpenPixoranDialog(TPixoranIO* IO, const std::string& InitialDir,
                                     const std::string& InitialFileName, bool AlwaysAnimate, int32_t FilterIndex,
                                     const std::string& ExtendedFilters, const std::string& Title,
                                     const std::string& Filter, int32_t FilterDefault, int32_t LimitToFileType,
                                     TPXShowFormats ShowFormats);
