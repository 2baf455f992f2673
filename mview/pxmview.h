// TPixoranMView: the thumbnail grid control. It shows an ordered list of pictures as a grid of
// cells (or one picture at a time), keeps its entries in a TPXMultiBitmap whose pictures live in
// a TPXVirtualImageList, caches the pictures as drawn ("ICACHE") and the file-type icons, lays
// the cells out with zoom, gaps and text lines, scrolls with bars 0..65535 and the wheel, and
// saves and reloads its whole content as a snapshot.
//
// Where the members are defined:
//   pxmview.cpp           construction, properties, the entries and their pictures, the stored-form
//                         readers
//   pxmview_layout.cpp    geometry: thumbnail and cell sizes, cell positions, scroll bars and
//                         scrolling, hit tests, visual styles
//   pxmview_load.cpp      background loading: the queue, the starter thread and the loaders
//   pxmview_caches.cpp    the cache of the pictures as drawn ("ICACHE") and the file-type icons
//   pxmview_paint.cpp     painting: background, cells, text lines and frames through a back buffer
//   pxmview_interact.cpp  selection by mouse, keys and rubber band, drag scrolling, hover, check
//                         boxes, column resizing, in-place editing, hints, playing the entries
//   pxmview_snapshot.cpp  the "MVIEWSNAPSHOT" stream
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/hypxdefs.h"
#include "core/hypxutils_ui.h"
#include "io/pxmio.h"
#include "io/pxmultibitmap.h"
#include "platform/rtl/Classes_threads.h"
#include "platform/rtl/SyncObjs.h"
#include "view/pixoranview_background.h"
#include "view/pxview.h"
#include "view/pxxTransitions.h"

class TEdit;
class TPXBitmap;
class TPixoranMView;
class TPXStarter;

// How entries keep their pictures: whole, reduced to the thumbnail box, or only as drawn.
enum class TPXStoreType : uint8_t { pxtNormal, pxtThumb, pxtFastThumb };
using enum TPXStoreType;

enum class TPXMThumbnailOptionEx : uint8_t {
  pxtxShowIconForUnknownFormat,
  pxtxShowIconWhileLoading,
  pxtxEnableInternalIcons,
  pxtxStretchSmallImages,
  pxtxOnlyShowIcons,
  pxtxFillWithImgBackground,
  pxtxCenterThumbnailColumn,
  pxtxDrawTextFullWidth,
  pxtxShowShadowForIcons,
  pxtxShowShadowForFolders,
};
using enum TPXMThumbnailOptionEx;
using TPXMThumbnailOptionsEx = TSet<TPXMThumbnailOptionEx>;

enum class TPXMIOOptionEx : uint8_t { pxixLoadOnlyByFileExt, pxixWantParams, pxixRemoveCorrupted };
using enum TPXMIOOptionEx;
using TPXMIOOptionsEx = TSet<TPXMIOOptionEx>;

enum class TPXMMouseInteractItem : uint8_t { mmiScroll, mmiSelect };
using enum TPXMMouseInteractItem;
using TPXMMouseInteract = TSet<TPXMMouseInteractItem>;
enum class TPXMKeyInteractItem : uint8_t { mkiMoveSelected };
using enum TPXMKeyInteractItem;
using TPXMKeyInteract = TSet<TPXMKeyInteractItem>;

enum class TPXMDisplayMode : uint8_t { mdGrid, mdSingle };
using enum TPXMDisplayMode;

enum class TPXMStyle : uint8_t { pxmsFlat, pxmsACD, pxmsFlatAndWide, pxmsColumns, pxmsFilenames };
using enum TPXMStyle;

// What a text line shows when the entry has no text of its own; 1..14 evaluate like the text
// macros of the same number.
enum class TPXPixoranMViewDefaultText : uint8_t {
  pxdtNone,
  pxdtFilename,
  pxdtFilenameNoExt,
  pxdtFilePath,
  pxdtImageDimensions,
  pxdtImageDimAndSize,
  pxdtFileSize,
  pxdtFileCreateDate,
  pxdtFileCreateDateTime,
  pxdtFileCreateDateAndSize,
  pxdtFileEditDate,
  pxdtFileEditDateTime,
  pxdtFileEditDateAndSize,
  pxdtFileType,
  pxdtFileExt,
  pxdtLayerName,
  pxdtLayerDescription,
  pxdtLayerKind,
  pxdtLayerPosition,
  pxdtLayerSize,
  pxdtLayerSizeAndPos,
  pxdtLayerNameKind,
  pxdtLayerNameInfo,
  pxdtCustom,
};
using enum TPXPixoranMViewDefaultText;

enum class TPXMultiSelectionOption : uint8_t {
  pxmoRegion,
  pxmoForceCTRLKey,
  pxmoHideSelectionRect,
  pxmoLeaveOneSelected,
  pxmoOptimizeForDragging,
  pxmoRegionOnShift,
  pxmoSelectOnMouseUp,
  pxmoSelectOnRightClick,
};
using enum TPXMultiSelectionOption;
using TPXMultiSelectionOptions = TSet<TPXMultiSelectionOption>;

enum class TPXMCheckboxType : uint8_t { pxcbNone, pxcbAlways, pxcbShowOnHover };
using enum TPXMCheckboxType;
enum class TPXMTruncSide : uint8_t { pxmtsLeft, pxmtsRight };
using enum TPXMTruncSide;
enum class TPXAfterEvent : uint8_t {
  pxaeMouseDown,
  pxaeMouseUp,
  pxaeKeyDown,
  pxaeKeyUp,
  pxaePaint,
  pxaeScroll,
};
using enum TPXAfterEvent;

// Reading order of the control; a right-to-left grid puts entry 0 in the rightmost column.
enum class TBiDiMode : uint8_t { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
using enum TBiDiMode;

// A text line of a cell: 0 top, 1 bottom, 2 info.
using TPXMTextPos = int32_t;

// A text line whose height is measured once the window exists.
inline constexpr int32_t PXM_TEXTLINE_PENDING = -13;
// The name of the computer's drives entry.
inline constexpr const char* PXF_DRIVES_FOLDER = "PXF_DRIVES_FOLDER";

PTypeInfo TypeInfo_TPXStoreType();
PTypeInfo TypeInfo_TPXMStyle();
PTypeInfo TypeInfo_TPXMDisplayMode();

PX_EVENT_TYPE(TPXImageSelectEvent, void(TObject* Sender, int32_t idx));
PX_EVENT_TYPE(TPXCreateImageEvent, void(TObject* Sender, int32_t idx));
PX_EVENT_TYPE(TPXDestroyImageEvent, void(TObject* Sender, int32_t idx));
PX_EVENT_TYPE(TPXMViewImageNotifyEvent, void(TObject* Sender, int32_t idx));
PX_EVENT_TYPE(TPXImageAtPosEvent, void(TObject* Sender, int32_t& idx, int32_t x, int32_t y));
PX_EVENT_TYPE(TPXGetTextEvent, void(TObject* Sender, int32_t Index, TPXMTextPos Position, std::string& Text));
PX_EVENT_TYPE(TPXWrongImageEvent, void(TObject* Sender, TPXBitmap* OutBitmap, int32_t idx, bool& Handled));
PX_EVENT_TYPE(TPXAfterEventEvent, void(TObject* Sender, TPXAfterEvent Event));
// --- background loading: events --------------------------------------------------------------
PX_EVENT_TYPE(TPXCreateParamsEvent, void(TObject* Sender, int32_t idx, TIOParams* Params));
PX_EVENT_TYPE(TPXImageIDRequestEvent, void(TObject* Sender, int32_t Index, int32_t ID, TBitmap*& Bitmap));
PX_EVENT_TYPE(TPXImageIDRequestExEvent, void(TObject* Sender, int32_t Index, int32_t ID, TPXBitmap*& Bitmap));
PX_EVENT_TYPE(TPXGetLoadFilenameEvent, void(TObject* Sender, int32_t Index, std::string& Filename));
// Reads or writes the caller's own block of a snapshot, given the snapshot's version.
using TPXSnapshotCallback = std::function<void(TStream* Stream, int32_t Version, void* Data)>;

// --- interaction, selection, playing and the drawing hooks (pxmview_interact.cpp) ------------
// What the mouse is over when a hint is asked for.
enum class TPXHintSource : uint8_t { pxhsControl, pxhsThumbnail, pxhsCheckbox, pxhsButton };
using enum TPXHintSource;
// The message that repeats the drag handling while the mouse rests near an edge.
inline constexpr UINT PXMSG_MVIEW_AUTOSCROLL = WM_USER + 7005;
PX_EVENT_TYPE(TPXSelectionChangingEvent, void(TObject* Sender, bool& bAllow));
PX_EVENT_TYPE(TPXEditTextEvent,
              void(TObject* Sender, int32_t Index, TPXMTextPos Position, std::string& Text, bool& Allow));
PX_EVENT_TYPE(TPXCheckboxClickEvent, void(TObject* Sender, int32_t idx, bool& bChecked));
PX_EVENT_TYPE(TPXPlayFrameEvent, void(TObject* Sender, int32_t FrameIndex, bool& bShowFrame));
PX_EVENT_TYPE(TPXGetHintEvent, void(TObject* Sender, TPXHintSource HintSource, int32_t Idx, int32_t ButtonIdx,
                                    std::string& HintStr));
PX_EVENT_TYPE(TPXImageDrawEvent, void(TObject* Sender, int32_t idx, int32_t Left, int32_t Top, TCanvas* Canvas));
PX_EVENT_TYPE(TPXImageDrawEventEx,
              void(TObject* Sender, int32_t idx, int32_t Left, int32_t Top, TBitmap* Dest, TRect& ThumbRect));
PX_EVENT_TYPE(TPXImageDraw2Event, void(TObject* Sender, int32_t idx, int32_t Left, int32_t Top,
                                       const TRect& ImageRect, TCanvas* Canvas));
PX_EVENT_TYPE(TPXGetColorsEvent, void(TObject* Sender, int32_t Idx, bool IsSelected, bool IsHover,
                                      TColor& BackgroundColor, TPXBackgroundStyle& BackgroundStyle,
                                      TColor& BorderColor, int32_t& BorderWidth));
PX_EVENT_TYPE(TPXGetTextExEvent, void(TObject* Sender, int32_t Index, TPXMTextPos Position, std::string& Text,
                                      TFont* Font, TBrushStyle& BackgroundStyle, TColor& BackgroundColor,
                                      TPXMTruncSide& TruncSide));
PX_EVENT_TYPE(TPXMProgressEvent, void(TObject* Sender, int32_t per, int32_t idx));
PX_EVENT_TYPE(TPXImageOutEvent, void(TObject* Sender, int32_t idx, TPXBitmap* OutBitmap));
// --- end of interaction types -----------------------------------------------------------------

// One cached file-type icon: an own copy and its key (upper case).
class TPXCachedIcon : public TObject {
 public:
  std::unique_ptr<TPXBitmap> Bitmap;
  std::string Key;
};

// Most recently used file-type icons, one per extension and purpose (kind 1: an entry's picture,
// kind 0: drawn while the picture loads). Emptied whenever the owner's soft shadow changes.
class TPXCachedIconList : public TObject {
 public:
  TPXCachedIconList(TPixoranMView* Owner, int32_t Capacity);
  ~TPXCachedIconList() override;

  // "~FOLDER" for a folder, else the extension with its dot; "~I" (kind 1) or "~F" appended;
  // empty when there is no extension.
  static std::string MakeKey(int32_t Kind, const std::string& FileName, bool Folder);
  // Executables, links, icon files and folders never hit. With Copy the icon is copied into
  // Bitmap; without, Bitmap points at the cached icon (not to be freed or kept).
  bool Lookup(int32_t Kind, const std::string& FileName, bool Copy, TPXBitmap*& Bitmap, bool Folder);
  // Stores a copy unless disabled, keyless or at most 1 pixel wide; a key already present only
  // moves to the front.
  void Store(TPXBitmap* Bitmap, int32_t Kind, bool Folder, const std::string& FileName);
  void Clear();
  int32_t IndexOfKey(const std::string& Key);
  int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  int32_t Capacity() const { return FCapacity; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }

 private:
  TPixoranMView* FOwner;
  int32_t FCapacity;
  bool FEnabled = true;
  uint8_t FShadowEnabled = 0;
  double FShadowRadius = 3.0;
  std::vector<std::unique_ptr<TPXCachedIcon>> FList;  // most recently used first
};

class TPixoranMView : public TPXView, public IPXMultiBitmapView, public IPXMIOView {
  PX_CLASS(TPixoranMView)
 public:
  explicit TPixoranMView(TComponent* AOwner);
  ~TPixoranMView() override;

  // --- TPXView --------------------------------------------------------------------------------
  void SetBackground(TColor Value) override;
  TPXBitmap* GetPXBitmap() override;
  TPXBitmap* GetAlphaChannel() override { return nullptr; }
  bool HasAlphaChannel() override { return false; }
  void RemoveAlphaChannel(bool Merge) override { (void)Merge; }
  void LockPaint() override { ++FPaintLock; }
  int32_t UnlockPaint() override;
  int32_t UnlockPaintNoUpdate() override;
  TPXHostKind HostKind() override { return pxhkThumbnailView; }
  void Update() override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void Loaded() override;

  // --- entries --------------------------------------------------------------------------------
  int32_t GetImageCount() const { return FMultiBitmap->GetCount(); }
  void InsertImage(int32_t Index, int32_t SelectPolicy);
  int32_t AppendImage(int32_t SelectPolicy = 1);
  bool DeleteImage(int32_t Index, bool KeepSelection = false);
  void DeleteAllImages();
  void Clear() { ClearEx(true, true); }
  void ClearEx(bool DeleteEntries, bool ResetCache);
  // A platform bitmap through a wrapping (or, for other pixel formats, copying) TPXBitmap; nil
  // does nothing.
  void SetImage(int32_t Index, TBitmap* Bitmap);
  // Stores a copy; in pxtThumb reduced to the image box (small pictures stay small unless
  // pxtxStretchSmallImages).
  void SetImageBitmap(int32_t Index, TPXBitmap* Bitmap);
  // The stored picture (loaded when missing); hand it back with ReleaseImageBitmap.
  TPXBitmap* GetImageBitmap(int32_t Index, bool WantFull = false);
  void ReleaseImageBitmap(TPXBitmap* Bitmap, bool Save);
  void ImageChanged(int32_t Index, bool DropRendered);
  void AddFileFrames(const std::string& FileName, bool Append);
  void Assign(TPersistent* Source) override;

  int32_t ImageWidth(int32_t Index);
  int32_t ImageHeight(int32_t Index);
  int32_t ImageOriginalWidth(int32_t Index);
  int32_t ImageOriginalHeight(int32_t Index);
  void SetImageOriginalWidth(int32_t Index, int32_t Value);
  void SetImageOriginalHeight(int32_t Index, int32_t Value);
  int32_t ImageX(int32_t Index);
  int32_t ImageY(int32_t Index);
  int32_t ImageRow(int32_t Index);
  int32_t ImageCol(int32_t Index);
  std::string ImageFileName(int32_t Index);
  void SetImageFileName(int32_t Index, const std::string& Value);
  // 2 folder entries, 1 an extension no reader knows, 0 otherwise.
  int32_t ImageFileKind(int32_t Index);
  // The desktop's description of the entry's file type ("PNG image"); empty without a file.
  std::string ImageFileTypeName(int32_t Index);
  // The dates and the size are read together on the first request (size -1, dates 0 when the
  // file cannot be examined).
  double ImageCreateDate(int32_t Index);
  void SetImageCreateDate(int32_t Index, double Value);
  double ImageEditDate(int32_t Index);
  int64_t ImageFileSize(int32_t Index);
  int32_t ImageID(int32_t Index);
  void SetImageID(int32_t Index, int32_t Value);
  double ImageDelayTime(int32_t Index);
  void SetImageDelayTime(int32_t Index, double Value);
  std::string ImageTopText(int32_t Index);
  std::string ImageBottomText(int32_t Index);
  std::string ImageInfoText(int32_t Index);
  void SetImageTopText(int32_t Index, const std::string& Value) { SetImageText(Index, 0, Value); }
  void SetImageBottomText(int32_t Index, const std::string& Value) { SetImageText(Index, 1, Value); }
  void SetImageInfoText(int32_t Index, const std::string& Value) { SetImageText(Index, 2, Value); }
  bool Checked(int32_t Index);
  void SetChecked(int32_t Index, bool Value);
  int32_t CheckedCount();
  // The entry's rendered picture in ICACHE (nil when none).
  TPXVirtualImage ImageRendered(int32_t Index);
  TPXImageInfo* ImageInfo(int32_t Index) { return FMultiBitmap->GetImageInfo(Index); }

  // --- selection ------------------------------------------------------------------------------
  int32_t SelectedImage() const { return FSelectedImage; }
  void SetSelectedImage(int32_t Value);
  void DeselectNU();
  int32_t MultiSelectedImagesCount() const { return static_cast<int32_t>(FMultiSelected.size()); }
  int32_t MultiSelectedImages(int32_t I) const { return FMultiSelected[static_cast<size_t>(I)]; }
  bool IsSelected(int32_t Index) const;
  void AddToSelection(int32_t Index);
  void RemoveFromSelection(int32_t Index);

  // --- texts ----------------------------------------------------------------------------------
  using TPXView::GetText;
  // The text of line Position (0 top, 1 bottom, 2 info): the entry's own text expanded with the
  // line's default kind; OnGetText may change it. Raises "Invalid Pos" for another position.
  virtual void GetText(int32_t Index, TPXMTextPos Position, std::string& Text, bool FireEvent = true);
  virtual void ExpandText(const std::string& Text, int32_t Index, std::string& Result,
                          TPXPixoranMViewDefaultText DefaultKind);
  virtual void DoGetText(int32_t Index, TPXMTextPos Position, std::string& Text);
  // The name shown for a file name: the computer folder's name for PXF_DRIVES_FOLDER, the
  // desktop's name for a folder entry, else the part after the last folder separator with a
  // ".LNK" ending removed; the whole file name when that is empty.
  static std::string DisplayName(const std::string& FileName, bool Folder = false);
  int32_t TopTextHeight() const { return FTextHeights[0]; }
  int32_t BottomTextHeight() const { return FTextHeights[1]; }
  int32_t InfoTextHeight() const { return FTextHeights[2]; }

  // --- caches ---------------------------------------------------------------------------------
  void DropRendered(int32_t Index);
  void ClearRendered();
  TPXVirtualImageList* ImageCache() const { return FICache.get(); }
  TPXCachedIconList* IconCache() const { return FIconCache.get(); }
  // Makes the entry's rendered picture from Bitmap (the picture as drawn at cell size).
  void StoreRendered(int32_t Index, TPXBitmap* Bitmap);
  int32_t ImageCacheSize() const { return FMultiBitmap->MaxImagesInMemory(); }
  void SetImageCacheSize(int32_t Value);

  // --- layout ---------------------------------------------------------------------------------
  int32_t ActualThumbWidth();
  int32_t ActualThumbHeight();
  // Kind 0 the image box, 1 the cell, 2 the grid step.
  void GetCellSize(int32_t Kind, int32_t& Width, int32_t& Height);
  int32_t GetSideTextWidth();
  int32_t GetHeaderHeight();
  int32_t GetColumnWidth(int32_t Position);
  int32_t GetColumnCount();
  int32_t GetRowCount();
  void GetGridOrigin(int32_t& X, int32_t& Y);
  void ComputeLayout();
  void UpdateLayout(bool ClearCache, bool EnsureVisible);
  void GetMaxViewXY(int32_t& X, int32_t& Y);
  int32_t ViewX() const { return FViewX; }
  int32_t ViewY() const { return FViewY; }
  void SetViewX(int32_t Value) { SetViewAxis(Value, true); }
  void SetViewY(int32_t Value) { SetViewAxis(Value, false); }
  void SetViewXY(int32_t X, int32_t Y);
  void EnsureSelectedVisible();
  bool IsImageVisible(int32_t Index);
  int32_t GetImageVisibility(int32_t Index);
  int32_t ImageAtPos(int32_t X, int32_t Y, bool Scrolled, bool Exact);
  // ImageAtPos, then OnImageAtPos.
  int32_t ImageAtPosEx(int32_t X, int32_t Y, bool Scrolled, bool Exact);
  double Zoom() const { return FZoom; }
  void SetZoom(double Value);
  int32_t ExtentX() const { return FExtentX; }
  int32_t ExtentY() const { return FExtentY; }
  double HScrollRatio() const { return FHScrollRatio; }
  double VScrollRatio() const { return FVScrollRatio; }
  bool HScrollShown() const { return FHScrollShown; }
  bool VScrollShown() const { return FVScrollShown; }
  // How many layout updates ran (each lays every cell out).
  int32_t LayoutCount() const { return FLayoutCount; }
  int32_t LayoutPasses() const { return FLayoutPasses; }
  int32_t ColumnsInUse() const { return FColumnsInUse; }
  int32_t SideTextWidthRequest() const { return FSideTextWidth; }
  void SetSideTextWidthRequest(int32_t Value) { FSideTextWidth = Value; }
  int32_t ColumnWidthRequest(int32_t Position) const { return FColumnWidths[Position]; }
  void SetColumnWidthRequest(int32_t Position, int32_t Value) { FColumnWidths[Position] = Value; }
  bool RightToLeftGrid() const;

  // --- styles ---------------------------------------------------------------------------------
  TPXMStyle Style() const { return FStyle; }
  virtual void SetStyle(TPXMStyle Value);
  void ApplyStyle(TPXMStyle AStyle, TPXPixoranMViewDefaultText TopText, bool SetGridWidth, bool BoldTop,
                  bool SetBorders, bool SetGaps, double AZoom, TPXPixoranMViewDefaultText BottomText,
                  TPXPixoranMViewDefaultText InfoText);
  int32_t GetViewStyleIndex();
  void SetViewStyleIndex(int32_t Index);

  // --- painting -------------------------------------------------------------------------------
  // Fills Bitmap with what an entry without a readable picture shows; Kind becomes 1 (4 when
  // OnWrongImage drew it), folder kinds stay.
  virtual void MakeIconThumbnail(TPXBitmap* Bitmap, int32_t Index, uint8_t& Kind);
  // The placeholder picture fitted inside Width x Height (its own size for 0 x 0), kept until
  // another size is asked for; nil when the program has no such picture.
  TPXBitmap* PlaceholderPicture(int32_t Width, int32_t Height);
  // Renders into the back buffer (unless the update lock is held) and copies it onto Canvas.
  virtual void PaintToCanvas(TCanvas* ACanvas);
  // The background and every visible cell into a bitmap of the client size.
  virtual void PaintTo(TBitmap* Bitmap);
  // One cell, under the view lock.
  void PaintThumbnail(TBitmap* Bitmap, TPXImageInfo* Info, int32_t Index, bool Selected);
  // Invalidates one cell; unless KeepRendered its drawn picture is made anew.
  void RepaintImage(int32_t Index, bool KeepRendered);
  // The header row of the columns style: the titles of the top, info and bottom columns.
  void PaintColumnHeaders(TBitmap* Bitmap);
  // A hook before a column title is drawn (Rect: its column in the header).
  virtual void DrawTextBackground(TCanvas* Canvas, const TRect& Rect, int32_t Position) {
    (void)Canvas, (void)Rect, (void)Position;
  }
  // The right edge of the last drawn title of each position (0 when it was empty).
  int32_t HeaderRight(int32_t Position) const { return FHeaderRight[Position]; }
  TBitmap* BackBuffer() const { return FBackBuffer.get(); }
  const TNotifyEvent& OnAllDisplayed() const { return FOnAllDisplayed; }
  void SetOnAllDisplayed(const TNotifyEvent& Value) { FOnAllDisplayed = Value; }

  // --- locks ----------------------------------------------------------------------------------
  virtual void LockUpdate() { ++FUpdateLock; }
  virtual void UnlockUpdate();

  // --- snapshots ------------------------------------------------------------------------------
  void SaveSnapshot(TStream* Stream, bool SaveCache, const TPXSnapshotCallback& Callback, void* CallbackData,
                    bool SaveParams, bool Compressed);
  virtual void SaveSnapshotToStream(TStream* Stream, bool SaveCache, bool SaveParams, bool Compressed);
  // Writes a temporary file beside FileName and replaces it only when the whole snapshot was
  // written.
  virtual void SaveSnapshotToFile(const std::string& FileName, bool SaveCache, bool SaveParams, bool Compressed);
  // False, the view unchanged, for a stream that is no snapshot or cannot be read whole.
  bool LoadSnapshot(TStream* Stream, const TPXSnapshotCallback& Callback, void* CallbackData);
  virtual bool LoadSnapshotFromStream(TStream* Stream);
  virtual bool LoadSnapshotFromFile(const std::string& FileName);

  // --- attached objects -----------------------------------------------------------------------
  TPXCustomMultiBitmap* GetMultiBitmap() override { return FMultiBitmap; }
  void SetMultiBitmap(TPXCustomMultiBitmap* Outside);
  virtual TPixoranMIO* GetMIO();
  TPixoranMIO* MIO() { return GetMIO(); }
  // The processing component, working on the selected entry's picture (entry 0 is selected
  // when none is); made on first use. Its undo entries name the entry they belong to.
  virtual TPixoranProc* GetProc();
  TPixoranProc* Proc() { return GetProc(); }

  // Handlers handed to the attached components: OnProgress and OnFinishWork to both, the
  // acquisition and printing handlers to the I/O component.
  const TPXProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(const TPXProgressEvent& Value);
  const TNotifyEvent& OnFinishWork() const { return FOnFinishWork; }
  void SetOnFinishWork(const TNotifyEvent& Value);
  const TPXAcquireBitmapEvent& OnAcquireBitmap() const { return FOnAcquireBitmap; }
  void SetOnAcquireBitmap(const TPXAcquireBitmapEvent& Value);
  const TPXPrintPageEvent& OnPrintPage() const { return FOnPrintPage; }
  void SetOnPrintPage(const TPXPrintPageEvent& Value);
  // An undo or redo of the processing component on an entry's picture; Handled skips the restore.
  const TPXOnUndoRedoEvent& OnUndoRedo() const { return FOnUndoRedo; }
  void SetOnUndoRedo(const TPXOnUndoRedoEvent& Value) { FOnUndoRedo = Value; }
  // Progress of the synchronous loads.
  const TPXProgressEvent& OnIOProgress() const { return FOnIOProgress; }
  void SetOnIOProgress(const TPXProgressEvent& Value) { FOnIOProgress = Value; }

  // --- IPXMultiBitmapView and IPXMIOView ------------------------------------------------------
  void LoadMultiBitmapImage(int32_t Index) override;
  void RefreshMultiBitmap() override { UpdateLayout(true, false); }
  IPXIOView* MIOHost() override { return this; }
  TPXCustomMultiBitmap* MIOMultiBitmap() override { return FMultiBitmap; }
  void MIOInsertImage(int32_t Index) override { InsertImage(Index, 0); }
  void MIOSetImage(int32_t Index, TPXBitmap* Bitmap) override { SetImageBitmap(Index, Bitmap); }
  TPXBitmap* MIOGetBitmap(int32_t Index) override { return GetImageBitmap(Index, true); }
  void MIOReleaseBitmap(TPXBitmap* Bitmap) override { ReleaseImageBitmap(Bitmap, false); }
  int32_t MIOSelectedImage() override { return FSelectedImage; }
  int32_t MIOCurrentImage() override { return FDisplayMode == mdSingle ? FDisplayImage : FSelectedImage; }
  void MIOSelectImage(int32_t Index) override { SetSelectedImage(Index); }
  void MIORefresh() override;

  // --- properties -----------------------------------------------------------------------------
  TScrollStyle ScrollBars() const { return FScrollBars; }
  virtual void SetScrollBars(TScrollStyle Value);
  TPXStoreType StoreType() const { return FStoreType; }
  void SetStoreType(TPXStoreType Value);
  int32_t ThumbWidth() const { return FThumbWidth; }
  void SetThumbWidth(int32_t Value);
  int32_t ThumbHeight() const { return FThumbHeight; }
  void SetThumbHeight(int32_t Value);
  int32_t HorizBorder() const { return FHorizBorder; }
  void SetHorizBorder(int32_t Value);
  int32_t VertBorder() const { return FVertBorder; }
  void SetVertBorder(int32_t Value);
  int32_t UpperGap() const { return FUpperGap; }
  void SetUpperGap(int32_t Value) { SetGap(FUpperGap, Value); }
  int32_t BottomGap() const { return FBottomGap; }
  void SetBottomGap(int32_t Value) { SetGap(FBottomGap, Value); }
  int32_t LeftGap() const { return FLeftGap; }
  void SetLeftGap(int32_t Value) { SetGap(FLeftGap, Value); }
  int32_t RightGap() const { return FRightGap; }
  void SetRightGap(int32_t Value) { SetGap(FRightGap, Value); }
  int32_t SideGap() const { return FSideGap; }
  void SetSideGap(int32_t Value) { SetGap(FSideGap, Value); }
  int32_t TextMargin() const { return FTextMargin; }
  void SetTextMargin(int32_t Value);
  TPXMThumbnailOptionsEx ThumbnailOptionsEx() const { return FThumbnailOptionsEx; }
  void SetThumbnailOptionsEx(TPXMThumbnailOptionsEx Value);
  TPXMIOOptionsEx IOOptionsEx() const { return FIOOptionsEx; }
  void SetIOOptionsEx(TPXMIOOptionsEx Value);
  TPXMMouseInteract MouseInteract() const { return FMouseInteract; }
  virtual void SetMouseInteract(TPXMMouseInteract Value) { FMouseInteract = Value; }
  TPXMKeyInteract KeyInteract() const { return FKeyInteract; }
  virtual void SetKeyInteract(TPXMKeyInteract Value) { FKeyInteract = Value; }
  TPXMDisplayMode DisplayMode() const { return FDisplayMode; }
  void SetDisplayMode(TPXMDisplayMode Value);
  int32_t GridWidth() const { return FGridWidth; }
  void SetGridWidth(int32_t Value);
  bool VisibleSelection() const { return FVisibleSelection; }
  void SetVisibleSelection(bool Value);
  int32_t SelectionWidth() const { return FSelectionWidth; }
  void SetSelectionWidth(int32_t Value);
  TColor SelectionColor() const { return FSelectionColor; }
  void SetSelectionColor(TColor Value);
  bool AutoAdjustStyle() const { return FAutoAdjustStyle; }
  void SetAutoAdjustStyle(bool Value) { FAutoAdjustStyle = Value; }
  TColor ThumbnailsBackground() const { return FThumbnailsBackground; }
  void SetThumbnailsBackground(TColor Value) { FThumbnailsBackground = Value; }
  TColor ThumbnailsBackgroundSelected() const { return FThumbnailsBackgroundSelected; }
  void SetThumbnailsBackgroundSelected(TColor Value) { FThumbnailsBackgroundSelected = Value; }
  TColor ThumbnailsBackgroundHover() const { return FThumbnailsBackgroundHover; }
  void SetThumbnailsBackgroundHover(TColor Value) { FThumbnailsBackgroundHover = Value; }
  int32_t ThumbnailsBorderWidth() const { return FThumbnailsBorderWidth; }
  void SetThumbnailsBorderWidth(int32_t Value);
  TColor ThumbnailsBorderColor() const { return FThumbnailsBorderColor; }
  void SetThumbnailsBorderColor(TColor Value);
  bool EnableMultiSelect() const { return FEnableMultiSelect; }
  void SetEnableMultiSelect(bool Value);
  TPXMultiSelectionOptions MultiSelectionOptions() const { return FMultiSelectionOptions; }
  void SetMultiSelectionOptions(TPXMultiSelectionOptions Value) { FMultiSelectionOptions = Value; }
  int32_t ThreadPoolSize() const { return FThreadPoolSize; }
  void SetThreadPoolSize(int32_t Value) { FThreadPoolSize = Value; }
  bool EnableAlphaChannel() const { return FEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);
  TPXPixoranMViewDefaultText DefaultTopText() const { return FDefaultText[0]; }
  void SetDefaultTopText(TPXPixoranMViewDefaultText Value) { SetDefaultText(0, Value); }
  TPXPixoranMViewDefaultText DefaultBottomText() const { return FDefaultText[1]; }
  void SetDefaultBottomText(TPXPixoranMViewDefaultText Value) { SetDefaultText(1, Value); }
  TPXPixoranMViewDefaultText DefaultInfoText() const { return FDefaultText[2]; }
  void SetDefaultInfoText(TPXPixoranMViewDefaultText Value) { SetDefaultText(2, Value); }
  TFont* TopTextFont() const { return FFonts[0].get(); }
  void SetTopTextFont(TFont* Value) { if (Value) FFonts[0]->Assign(Value); }
  TFont* BottomTextFont() const { return FFonts[1].get(); }
  void SetBottomTextFont(TFont* Value) { if (Value) FFonts[1]->Assign(Value); }
  TFont* InfoTextFont() const { return FFonts[2].get(); }
  void SetInfoTextFont(TFont* Value) { if (Value) FFonts[2]->Assign(Value); }
  TPXMouseWheelParams* MouseWheelParams() const { return FMouseWheelParams.get(); }
  void SetMouseWheelParams(TPXMouseWheelParams* Value) { if (Value) FMouseWheelParams->Assign(Value); }
  TPXMouseWheelParams* MouseWheelParamsAlt() const { return FMouseWheelParamsAlt.get(); }
  void SetMouseWheelParamsAlt(TPXMouseWheelParams* Value) { if (Value) FMouseWheelParamsAlt->Assign(Value); }
  TPXMCheckboxType Checkboxes() const { return FCheckboxes; }
  void SetCheckboxes(TPXMCheckboxType Value);
  TPXVSoftShadow* SoftShadow() const { return FSoftShadow.get(); }
  TPXBackgroundStyle BackgroundStyle() const { return FBackgroundStyle; }
  void SetBackgroundStyle(TPXBackgroundStyle Value);
  TPXBackgroundStyle ThumbnailsBackgroundStyle() const { return FThumbnailsBackgroundStyle; }
  void SetThumbnailsBackgroundStyle(TPXBackgroundStyle Value);
  TColor GradientEndColor() const { return FGradientEndColor; }
  void SetGradientEndColor(TColor Value);
  TPicture* Wallpaper() const { return FWallpaper.get(); }
  void SetWallpaper(TPicture* Value);
  TPXWallpaperStyle WallpaperStyle() const { return FWallpaperStyle; }
  void SetWallpaperStyle(TPXWallpaperStyle Value);
  TPXTransitionType TransitionEffect() const { return FTransitionEffect; }
  void SetTransitionEffect(TPXTransitionType Value) { FTransitionEffect = Value; }
  int32_t TransitionDuration() const { return FTransitionDuration; }
  void SetTransitionDuration(int32_t Value) { FTransitionDuration = Value; }
  bool ThumbnailsInternalBorder() const { return FThumbnailsInternalBorder; }
  void SetThumbnailsInternalBorder(bool Value);
  TColor ThumbnailsInternalBorderColor() const { return FThumbnailsInternalBorderColor; }
  void SetThumbnailsInternalBorderColor(TColor Value);
  bool ShowThumbnailHint() const { return FShowThumbnailHint; }
  void SetShowThumbnailHint(bool Value);
  TColor SelectedFontColor() const { return FSelectedFontColor; }
  void SetSelectedFontColor(TColor Value) { FSelectedFontColor = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  // The chessboard of the chessboard background style; clNone leaves a colour as it is.
  void SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle, TColor BackgroundColor, TColor SecondColor);
  TBiDiMode BiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(TBiDiMode Value);
  std::string PixoranVersion() const { return "8.7.6"; }
  void SetPixoranVersion(const std::string&) {}
  TResampleFilter ThumbnailResampleFilter() const { return FThumbnailResampleFilter; }
  void SetThumbnailResampleFilter(TResampleFilter Value);
  TResampleFilter ThumbnailDisplayFilter() const { return FThumbnailDisplayFilter; }
  void SetThumbnailDisplayFilter(TResampleFilter Value) { FThumbnailDisplayFilter = Value; }
  bool FillThumbnail() const { return FFillThumbnail; }
  void SetFillThumbnail(bool Value);
  // The current frame of the single display mode.
  int32_t DisplayImage() const { return FDisplayImage; }

  // --- interaction, selection, playing and the drawing hooks (pxmview_interact.cpp) ----------
  // The selection core: replaces the selection, or in add mode toggles Index.
  void SelectImage(int32_t Index);
  void DeselectAll();
  void DeselectImage(int32_t Index);
  // Every entry, with EnableMultiSelect only.
  void SelectAll();
  int32_t GetSelectedCount() const;
  // OnSelectionChanging's answer (True without a handler).
  bool AllowSelectionChange();
  // The selection change of a click at client (X, Y).
  void SelectAtPos(int32_t X, int32_t Y, TShiftState Shift);
  // Keyboard navigation: 0 Left, 1 Right, 2 Up, 3 Down, 4 Home, 5 End, 6 Page Down, 7 Page Up;
  // Anchor 0 or more selects the range from it.
  void MoveSelection(int32_t Code, int32_t Anchor);
  // 1 previous, 2 next, 3 last, other first; the new index (-1 without entries).
  int32_t Navigate(int32_t Code);
  // Shows another frame in the single display mode (through the transition when one is set).
  void SetCurrentFrame(int32_t Index);
  bool Playing() const { return FPlaying; }
  void SetPlaying(bool Value);
  int32_t CheckboxAtPos(int32_t X, int32_t Y);
  // The check box of an entry in client coordinates.
  TRect CheckboxRect(int32_t Index);
  // Opens the in-place editor over a line of the selected entry; False when no line qualifies.
  bool BeginTextEdit(bool FromMouse);
  void EditText(int32_t Index, TPXMTextPos Position);
  void EndTextEdit(bool Commit);
  TEdit* TextEditor() const { return FTextEditor; }
  virtual void SetCustomText(int32_t Index, TPXMTextPos Position, const std::string& Text);
  virtual void GetHintText(int32_t Index, std::string& Hint);
  // The entry the mouse hovers (-1 none) and the source of the last move's hint (the text
  // goes into Hint).
  int32_t HoverImage() const { return FHoverImage; }
  TPXHintSource MouseHintSource() const { return FMouseHintSource; }
  // A click on a column title of the columns style.
  virtual void DoHeaderClick(int32_t Column) { (void)Column; }

  const TPXSelectionChangingEvent& OnSelectionChanging() const { return FOnSelectionChanging; }
  void SetOnSelectionChanging(const TPXSelectionChangingEvent& Value) { FOnSelectionChanging = Value; }
  const TPXEditTextEvent& OnEditText() const { return FOnEditText; }
  void SetOnEditText(const TPXEditTextEvent& Value) { FOnEditText = Value; }
  const TPXCheckboxClickEvent& OnCheckboxClick() const { return FOnCheckboxClick; }
  void SetOnCheckboxClick(const TPXCheckboxClickEvent& Value) { FOnCheckboxClick = Value; }
  const TPXPlayFrameEvent& OnPlayFrame() const { return FOnPlayFrame; }
  void SetOnPlayFrame(const TPXPlayFrameEvent& Value) { FOnPlayFrame = Value; }
  const TPXGetHintEvent& OnGetHint() const { return FOnGetHint; }
  void SetOnGetHint(const TPXGetHintEvent& Value) { FOnGetHint = Value; }
  const TPXImageDrawEvent& OnBeforeImageDraw() const { return FOnBeforeImageDraw; }
  void SetOnBeforeImageDraw(const TPXImageDrawEvent& Value) { FOnBeforeImageDraw = Value; }
  const TPXImageDrawEventEx& OnBeforeImageDrawEx() const { return FOnBeforeImageDrawEx; }
  void SetOnBeforeImageDrawEx(const TPXImageDrawEventEx& Value) { FOnBeforeImageDrawEx = Value; }
  const TPXImageDrawEvent& OnImageDraw() const { return FOnImageDraw; }
  void SetOnImageDraw(const TPXImageDrawEvent& Value) { FOnImageDraw = Value; }
  const TPXImageDraw2Event& OnImageDraw2() const { return FOnImageDraw2; }
  void SetOnImageDraw2(const TPXImageDraw2Event& Value) { FOnImageDraw2 = Value; }
  const TPXGetColorsEvent& OnGetColors() const { return FOnGetColors; }
  void SetOnGetColors(const TPXGetColorsEvent& Value) { FOnGetColors = Value; }
  const TPXGetTextExEvent& OnGetTextEx() const { return FOnGetTextEx; }
  void SetOnGetTextEx(const TPXGetTextExEvent& Value) { FOnGetTextEx = Value; }
  const TPXMProgressEvent& OnDrawProgress() const { return FOnDrawProgress; }
  void SetOnDrawProgress(const TPXMProgressEvent& Value) { FOnDrawProgress = Value; }
  // A picture or icon is about to be drawn or kept; the handler may change it.
  const TPXImageOutEvent& OnImageOut() const { return FOnImageOut; }
  void SetOnImageOut(const TPXImageOutEvent& Value) { FOnImageOut = Value; }
  // --- end of interaction ---------------------------------------------------------------------

  // --- events ---------------------------------------------------------------------------------
  const TViewChangeEvent& OnViewChange() const { return FOnViewChange; }
  void SetOnViewChange(const TViewChangeEvent& Value) { FOnViewChange = Value; }
  const TPXImageSelectEvent& OnImageSelect() const { return FOnImageSelect; }
  void SetOnImageSelect(const TPXImageSelectEvent& Value) { FOnImageSelect = Value; }
  const TPXImageSelectEvent& OnImageDeselect() const { return FOnImageDeselect; }
  void SetOnImageDeselect(const TPXImageSelectEvent& Value) { FOnImageDeselect = Value; }
  const TPXCreateImageEvent& OnCreateImage() const { return FOnCreateImage; }
  void SetOnCreateImage(const TPXCreateImageEvent& Value) { FOnCreateImage = Value; }
  const TPXDestroyImageEvent& OnDestroyImage() const { return FOnDestroyImage; }
  void SetOnDestroyImage(const TPXDestroyImageEvent& Value) { FOnDestroyImage = Value; }
  const TPXMViewImageNotifyEvent& OnImageAdded() const { return FOnImageAdded; }
  void SetOnImageAdded(const TPXMViewImageNotifyEvent& Value) { FOnImageAdded = Value; }
  const TNotifyEvent& OnChanged() const { return FOnChanged; }
  void SetOnChanged(const TNotifyEvent& Value) { FOnChanged = Value; }
  const TPXImageAtPosEvent& OnImageAtPos() const { return FOnImageAtPos; }
  void SetOnImageAtPos(const TPXImageAtPosEvent& Value) { FOnImageAtPos = Value; }
  const TPXGetTextEvent& OnGetText() const { return FOnGetText; }
  void SetOnGetText(const TPXGetTextEvent& Value) { FOnGetText = Value; }
  const TPXWrongImageEvent& OnWrongImage() const { return FOnWrongImage; }
  void SetOnWrongImage(const TPXWrongImageEvent& Value) { FOnWrongImage = Value; }
  const TPXAfterEventEvent& OnAfterEvent() const { return FOnAfterEvent; }
  void SetOnAfterEvent(const TPXAfterEventEvent& Value) { FOnAfterEvent = Value; }

  // --- background loading (pxmview_load.cpp) --------------------------------------------------
  // True when the entry's picture is there or will be fetched in the background (queued at
  // Position, appended when negative); False when the caller must load it now.
  bool EnqueueLoad(int32_t Index, int32_t Position);
  // Loads the entry's picture now, on the calling thread; False when it cannot be read (its
  // icon stands in).
  bool LoadImage(int32_t Index, bool WantFull = false);
  // Empties the queue, abandons the running loads and waits until none runs (at most 1 s).
  virtual void StopLoaders();
  // Removes the entry from the queue and abandons its running load.
  void DequeueImage(int32_t Index);
  // Completion of a background load (on the thread that finished it).
  void LoaderFinished(TObject* Sender);
  // Prepares the parameters of a load of the entry (the wanted size) and fires OnCreateParams.
  void SetImageParamsSize(int32_t Index, TIOParams* Params, bool WantFull);
  // In the thumbnail store types: drops metadata blocks thumbnails do not need.
  void ClearThumbMetadata(TIOParams* Params);
  // Queued entries (in start order) and loads not yet finished.
  std::vector<int32_t> LoadQueue();
  int32_t RunningLoaders();
  // Times the starter woke and looked at the queue (it sleeps on its event in between).
  int64_t StarterCycles() const { return FStarterCycles.load(); }
  // Loaders kept for multi-frame files.
  int32_t FrameLoaderCount();
  const TPXMViewImageNotifyEvent& OnImageLoaded() const { return FOnImageLoaded; }
  void SetOnImageLoaded(const TPXMViewImageNotifyEvent& Value) { FOnImageLoaded = Value; }
  const TPXCreateParamsEvent& OnCreateParams() const { return FOnCreateParams; }
  void SetOnCreateParams(const TPXCreateParamsEvent& Value) { FOnCreateParams = Value; }
  const TPXImageIDRequestEvent& OnImageIDRequest() const { return FOnImageIDRequest; }
  void SetOnImageIDRequest(const TPXImageIDRequestEvent& Value) { FOnImageIDRequest = Value; }
  const TPXImageIDRequestExEvent& OnImageIDRequestEx() const { return FOnImageIDRequestEx; }
  void SetOnImageIDRequestEx(const TPXImageIDRequestExEvent& Value) { FOnImageIDRequestEx = Value; }
  const TPXGetLoadFilenameEvent& OnGetLoadFilename() const { return FOnGetLoadFilename; }
  void SetOnGetLoadFilename(const TPXGetLoadFilenameEvent& Value) { FOnGetLoadFilename = Value; }
  // --- end of background loading -------------------------------------------------------------

  // Runs Action as a user action: view and selection events fire only inside one.
  template <class F>
  void AsUserAction(F&& Action) {
    const bool old = FUserAction;
    FUserAction = true;
    try {
      Action();
    } catch (...) {
      FUserAction = old;
      throw;
    }
    FUserAction = old;
  }

 protected:
  void Paint() override;
  void WMSize(TWMSize& Message) override;
  void WMHScroll(TWMScroll& Message) override;
  void WMVScroll(TWMScroll& Message) override;
  void WMMouseWheel(TWMMouseWheel& Message) override;
  void WMEraseBkgnd(TWMEraseBkgnd& Message) override { Message.Result = 0; }
  void CMParentFontChanged(TWMNoParams& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  virtual void DoViewChange(int32_t Change);
  virtual void DoImageSelect(int32_t Index);
  virtual void DoImageDeselect(int32_t Index);
  virtual void DoAfterEvent(TPXAfterEvent Event);

  // --- interaction (pxmview_interact.cpp) -----------------------------------------------------
  void WndProc(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DblClick() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  void CMMouseLeave(TCMMouseEnterLeave& Message) override;
  void CMHintShow(TCMHintShow& Message) override;
  void CMWantSpecialKey(TWMKey& Message) override;
  void CNKeyUp(TWMKey& Message) override;
  void WMTimer(TWMTimer& Message) override;
  // --- end of interaction ---------------------------------------------------------------------

 private:
  friend class TPXCachedIconList;
  void ReadDrawImageBackground(TReader& Reader);
  void ReadFlatScrollBars(TReader& Reader);
  void SetGap(int32_t& Field, int32_t Value);
  void SetDefaultText(int32_t Position, TPXPixoranMViewDefaultText Value);
  void SetImageText(int32_t Index, int32_t Position, const std::string& Value);
  // Measures line Position ("Xy" in its font), or -13 until there is a window.
  void MeasureTextLine(int32_t Position);
  void MeasurePendingLines();
  bool LineWanted(int32_t Position) const;
  void TextFontChanged(int32_t Position);
  void FreeMIO();
  int32_t ResolveGap(int32_t Value, bool Horizontal) const;
  void ScrollMessage(TWMScroll& Message, bool XAxis);
  void SetViewAxis(int32_t Value, bool XAxis);
  void DoWheel(int32_t Delta, bool Ctrl);
  void SetScrollBar(int32_t Bar, int32_t Max, int32_t Client, int32_t Position, double& Ratio, bool& Shown);
  void ReadFileFacts(TPXImageInfo* Info);
  bool CanReloadImage(TPXImageInfo* Info) const;
  // Draws one text line of a cell; MeasureOnly answers the right edge it needs (relative to the
  // cell) instead.
  int32_t DrawThumbnailText(TCanvas* C, int32_t Index, std::string Text, TFont* Font, int32_t Position,
                            const TRect& Cell, bool Selected, int32_t Bottom, int32_t InfoHeight, bool MeasureOnly);
  // The settings a thumbnail is made by. Loaders take them whole under FLock, under which the
  // UI thread changes them.
  struct TPXThumbRules {
    TPXStoreType StoreType = pxtNormal;
    int32_t BoxW = 1, BoxH = 1;
    bool Stretch = false;
    TResampleFilter Filter = rfNone;
  };
  TPXThumbRules ThumbRules();
  // The layout as the loading threads see it: the image box, the cell's size and the view's.
  // The layout's fields, the view's size and the text lines' heights are the UI thread's: it
  // measures these whenever it asks (keeping them under FLock), as it lays the grid out and
  // queues loads; the other threads read what it kept last.
  struct TPXLoadLayout {
    int32_t BoxW = 1, BoxH = 1, CellW = 0, CellH = 0, ViewW = 0, ViewH = 0;
  };
  TPXLoadLayout LoadLayout();
  // Whether the entry's cell meets the view in Layout.
  bool InView(const TPXLoadLayout& Layout, const TPXImageInfo* Info) const;
  // The picture reduced to the image box by the thumbnail rules; nil when Source stays as it is.
  // FromLoader: the rules of a finished background load (any source is resampled with the
  // filter as px24RGB); else only px24RGB sources are, the others are stretched.
  std::unique_ptr<TPXBitmap> MakeThumbnail(TPXBitmap* Source, bool FromLoader, const TPXThumbRules& Rules);
  void NewImageCache();
  void SetLayoutDirty(bool ClearCache) { UpdateLayout(ClearCache, false); }
  TPXBitmapChangeEvent SelectedBitmapForget();
  void ForgetSelectedBitmap();
  void ClampSelection();
  void SnapshotBody(TStream* S, bool SaveCache, const TPXSnapshotCallback& Callback, void* CallbackData,
                    bool SaveParams);

  static bool LoadProgramPicture(TPXBitmap* Bitmap, int32_t ResourceID);
  // A solid background without wallpaper.
  bool PlainBackground() const;
  // The soft shadow's margin for a cell of that height (0 when off or too low).
  int32_t ShadowMargin(int32_t CellHeight);
  // Applies the soft shadow (growing Drawn by Margin); the picture's rectangle inside it.
  TRect ShadowDrawn(TPXBitmap* Drawn, int32_t Margin);
  // The file type's icon drawn while an entry loads, fitted to AW x AH (from the icon cache).
  TPXBitmap* LoadingIcon(TPXImageInfo* Info, int32_t Index, int32_t AW, int32_t AH);
  // The processing component's undo and redo of a picture: restored into the entry it was taken from.
  void UndoRedo(TObject* Sender, bool IsUndo, TPXUndoSource Source, TObject* Saved, int32_t Index, bool& Handled);
  void FreeProc();
  // The desktop's jumbo icon of a file, or the stock icon of a device object of that kind.
  static bool MakeShellIcon(TPXBitmap* Bitmap, const std::string& FileName, uint8_t Kind);

  TCriticalSection FLock;
  std::unique_ptr<TPXCustomMultiBitmap> FOwnMultiBitmap;
  TPXCustomMultiBitmap* FMultiBitmap = nullptr;
  std::unique_ptr<TPXVirtualImageList> FICache;
  std::unique_ptr<TPXCachedIconList> FIconCache;
  std::unique_ptr<TPXBitmap> FPlaceholder;     // the placeholder picture at the last size asked for
  int32_t FPlaceholderArea[2] = {-1, -1};      // the size it was fitted into
  std::unique_ptr<TPXBitmap> FMissingPicture;  // the missing-file picture, loaded once
  std::unique_ptr<TPXBitmap> FLoadingIcon;     // a loading icon the icon cache did not keep
  TPixoranMIO* FMIO = nullptr;  // owned by the view as a component
  TPixoranProc* FProc = nullptr;  // owned by the view as a component
  TPXProgressEvent FOnProgress, FOnIOProgress;
  TNotifyEvent FOnFinishWork;
  TPXAcquireBitmapEvent FOnAcquireBitmap;
  TPXPrintPageEvent FOnPrintPage;
  TPXOnUndoRedoEvent FOnUndoRedo;

  int32_t FViewX = 0, FViewY = 0;
  int32_t FExtentX = 0, FExtentY = 0;
  double FHScrollRatio = 1.0, FVScrollRatio = 1.0;
  bool FHScrollShown = false, FVScrollShown = false;
  double FZoom = 100.0;
  int32_t FColumnsInUse = -1;
  int32_t FSelectedImage = -1;
  std::vector<int32_t> FMultiSelected;
  int32_t FRangeAnchor = 0;
  TPXBitmap* FSelectedBitmap = nullptr;  // handed out by the image list until the selection changes
  int32_t FPaintLock = 0, FUpdateLock = 0;
  bool FLayoutRunning = false;
  bool FDestroying = false;
  bool FUserAction = false;
  int32_t FLayoutCount = 0;
  int32_t FLayoutPasses = 0;
  int32_t FCheckedCount = -1;
  int32_t FDisplayImage = 0;

  TScrollStyle FScrollBars = ssBoth;
  TPXStoreType FStoreType = pxtNormal;
  int32_t FThumbWidth = 100, FThumbHeight = 100;
  int32_t FHorizBorder = 4, FVertBorder = 4;
  int32_t FUpperGap = 0, FBottomGap = 0, FLeftGap = 0, FRightGap = -1, FSideGap = 0;
  int32_t FTextMargin = 0;
  TPXMThumbnailOptionsEx FThumbnailOptionsEx{pxtxShowIconForUnknownFormat, pxtxShowIconWhileLoading,
                                             pxtxEnableInternalIcons, pxtxStretchSmallImages};
  TPXMIOOptionsEx FIOOptionsEx;
  TPXMMouseInteract FMouseInteract{mmiSelect};
  TPXMKeyInteract FKeyInteract{mkiMoveSelected};
  TPXMDisplayMode FDisplayMode = mdGrid;
  int32_t FGridWidth = -1;
  bool FVisibleSelection = true;
  int32_t FSelectionWidth = 1;
  TColor FSelectionColor = static_cast<TColor>(0x00CEA27D);
  TPXMStyle FStyle = pxmsFlat;
  bool FAutoAdjustStyle = false;
  TColor FThumbnailsBackground = clNone;
  TColor FThumbnailsBackgroundSelected = clBtnFace;
  TColor FThumbnailsBackgroundHover = clNone;
  int32_t FThumbnailsBorderWidth = 0;
  TColor FThumbnailsBorderColor = clBtnFace;
  bool FEnableMultiSelect = false;
  TPXMultiSelectionOptions FMultiSelectionOptions;
  int32_t FThreadPoolSize = 5;
  bool FEnableAlphaChannel = true;
  bool FFillThumbnail = true;
  TResampleFilter FThumbnailResampleFilter = rfFastLinear;
  TResampleFilter FThumbnailDisplayFilter = rfNone;
  TPXMCheckboxType FCheckboxes = pxcbNone;
  TBiDiMode FBiDiMode = bdLeftToRight;
  TPXBackgroundStyle FBackgroundStyle = pxbsSolid;
  TPXBackgroundStyle FThumbnailsBackgroundStyle = pxbsSolid;
  TColor FGradientEndColor = clBtnShadow;
  std::unique_ptr<TPicture> FWallpaper;
  TPXWallpaperStyle FWallpaperStyle = pxwoNormal;
  TPXTransitionType FTransitionEffect = pxttNone;
  int32_t FTransitionDuration = 1000;
  bool FThumbnailsInternalBorder = false;
  TColor FThumbnailsInternalBorderColor = clBlack;
  bool FShowThumbnailHint = false;
  TColor FSelectedFontColor = clNone;
  bool FReadOnly = false;
  int32_t FChessboardSize = 16;
  TBrushStyle FChessboardBrushStyle = static_cast<TBrushStyle>(0);
  bool FChessboardSecondColor = false;
  TPXPixoranMViewDefaultText FDefaultText[3] = {pxdtNone, pxdtNone, pxdtNone};  // top, bottom, info
  int32_t FTextHeights[3] = {0, 0, 0};
  bool FLineOn[3] = {false, false, false};  // some entry has a text on the line
  std::unique_ptr<TFont> FFonts[3];
  int32_t FSideTextWidth = -1;
  int32_t FColumnWidths[3] = {-1, -1, -1};
  std::unique_ptr<TPXMouseWheelParams> FMouseWheelParams, FMouseWheelParamsAlt;
  std::unique_ptr<TPXVSoftShadow> FSoftShadow;

  TViewChangeEvent FOnViewChange;
  TPXImageSelectEvent FOnImageSelect;
  TPXImageSelectEvent FOnImageDeselect;
  TPXCreateImageEvent FOnCreateImage;
  TPXDestroyImageEvent FOnDestroyImage;
  TPXMViewImageNotifyEvent FOnImageAdded;
  TNotifyEvent FOnChanged;
  TPXImageAtPosEvent FOnImageAtPos;
  TPXGetTextEvent FOnGetText;
  TPXAfterEventEvent FOnAfterEvent;
  TNotifyEvent FOnAllDisplayed;
  TPXWrongImageEvent FOnWrongImage;
  std::unique_ptr<TBitmap> FBackBuffer;
  bool FAllDisplayed = false;
  bool FCellHasText = false;  // a text line was drawn in the cell being painted
  int32_t FHeaderRight[3] = {0, 0, 0};
  TPXMTruncSide FTextTruncSide = pxmtsLeft;

  // --- interaction, selection, playing and the drawing hooks (pxmview_interact.cpp) ----------
  // Selection, keys and mouse.
  bool FAddMode = false, FRangeMode = false;  // Ctrl and Shift semantics of one operation
  bool FSelectionChanged = false;             // the current click changed the selection
  bool FDragChangedSelection = false;
  TPoint FDragStart;
  int32_t FDragViewX = 0, FDragViewY = 0;
  int32_t FPressImage = -1;
  bool FPressOnSelected = false;
  int32_t FSelectAloneOnUp = -1;
  int32_t FDragLast = -1, FRegionLast = -1;
  bool FPressed = false;
  bool FRubberBand = false;
  TPoint FMousePos;
  int32_t FHoverImage = -1;
  TPoint FHoverRef{0, 0};  // (-1, -1) after keyboard navigation: the next move sets it
  int32_t FResizeColumn = -1, FArmedColumn = -1, FResizeStartX = 0, FResizeStartWidth = 0;
  TPXHintSource FMouseHintSource = pxhsControl;
  // Check boxes (made on first use).
  std::unique_ptr<TBitmap> FCheckBoxes[2];  // unchecked, checked
  // In-place editing.
  TEdit* FTextEditor = nullptr;  // owned by the view as a component
  int32_t FEditIndex = -1;
  TPXMTextPos FEditPosition = 0;
  TRect FTextRects[3];  // the last drawn rectangles of the lines, relative to the cell
  // Playing.
  bool FPlaying = false, FInTick = false;
  // The next tick moves on from the frame shown (the first tick of a play shows the current one).
  bool FPlayMoveOn = false;
  TPXMDisplayMode FPlayDisplayMode = mdGrid;
  int32_t FPlaySelected = -1;
  std::unique_ptr<TPXTransitionEffects> FTransition;

  TPXSelectionChangingEvent FOnSelectionChanging;
  TPXEditTextEvent FOnEditText;
  TPXCheckboxClickEvent FOnCheckboxClick;
  TPXPlayFrameEvent FOnPlayFrame;
  TPXGetHintEvent FOnGetHint;
  TPXImageDrawEvent FOnBeforeImageDraw, FOnImageDraw;
  TPXImageDrawEventEx FOnBeforeImageDrawEx;
  TPXImageDraw2Event FOnImageDraw2;
  TPXGetColorsEvent FOnGetColors;
  TPXGetTextExEvent FOnGetTextEx;
  TPXMProgressEvent FOnDrawProgress;
  TPXImageOutEvent FOnImageOut;

  TBitmap* CheckboxBitmap(bool Checked);
  // Draws an entry's check box where the rules show one (Hovered: the mouse is over the cell).
  void DrawCheckbox(TCanvas* C, int32_t Index, const TRect& Box, bool Selected, bool Hovered);
  void ToggleCheckbox(int32_t X, int32_t Y);
  void PressSelect(TShiftState Shift, int32_t X, int32_t Y);
  void DragSelect(TShiftState Shift, int32_t X, int32_t Y);
  void AutoScroll(int32_t X, int32_t Y);
  void UpdateHover(int32_t X, int32_t Y);
  void ResizeColumn(int32_t X);
  void ScrollIntoViewForKey(int32_t Code, int32_t Index);
  void PlayTick();
  // Paints the whole view now. Repaint would not: Update is the view's layout update here.
  void PaintNow();
  void SelectRange(int32_t From, int32_t To);
  void EditorKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void EditorKeyPress(TObject* Sender, char16_t& Key);
  // --- end of interaction ---------------------------------------------------------------------

  // --- background loading (pxmview_load.cpp) --------------------------------------------------
  friend class TPXStarter;
  // One background load: its component, the bitmap it fills and its state (the entry index
  // while wanted, -2 abandoned, -1 finished). Touched only under FLock.
  struct TPXLoaderSlot {
    std::unique_ptr<TPXBitmap> Bitmap;  // outlives IO, whose destructor waits for its worker
    std::unique_ptr<TPixoranIO> IO;
    int32_t Tag = -1;
    bool IconsOnly = false;  // the icons-only option the load started under
  };
  struct TPXFrameLoader {
    std::string FileName;
    std::unique_ptr<TPixoranIO> IO;
  };
  void CreateLoading();
  void DestroyLoading();
  // Under FLock: finished loads leave the list into Finished (freed by the caller outside the
  // lock; kept when nil); running loads of entries no longer visible (by the kept FLoadLayout,
  // as PruneQueue) are abandoned.
  void CleanUpLoaders(std::vector<TPXLoaderSlot>* Finished);
  void PruneQueue();
  // The starter's steps: under FLock the queue head gets a new loader; outside it the load
  // starts (EndLoader marks a loader finished).
  TPixoranIO* NewLoader();
  void StartLoader(TPixoranIO* IO);
  void EndLoader(TPixoranIO* IO);
  // Under FLock: the load ended (freed by the starter's next cycle); wakes the starter.
  void FinishSlot(TPXLoaderSlot* Slot);
  TPXLoaderSlot* FindSlot(TObject* IO);
  void Abandon(TPXLoaderSlot& Slot);
  void UpdateLoadersIdle();
  // Queue indexes and load tags from From on move by Delta (entries inserted or deleted).
  void ShiftLoadIndexes(int32_t From, int32_t Delta);
  TPixoranIO* FrameLoader(const std::string& FileName);
  double LoadFrame(TPixoranIO* IO, const std::string& FileName, int32_t FrameIndex);
  // The entry's file name after OnGetLoadFilename.
  std::string LoadFileName(int32_t Index);
  // Under FLock: the icons-only option stands as the slot's load started under.
  bool LoadKeepsIconsOnly(const TPXLoaderSlot& Slot) const;
  // Stores a load's result in the entry (under FLock) and fires OnImageLoaded.
  void StoreLoaded(int32_t Index, TPixoranIO* IO, TPXBitmap* Bitmap, uint8_t Kind);
  // Runs Call on the UI thread (at once when on it) while the view lives.
  void RunOnUIThread(std::function<void()> Call);

  std::vector<int32_t> FLoadQueue;
  TPXLoadLayout FLoadLayout;  // under FLock
  std::vector<TPXLoaderSlot> FLoaders;
  std::vector<TPXFrameLoader> FFrameLoaders;
  std::unique_ptr<TPixoranIO> FOwnLoader;
  TEvent FLoadEvent{false, false};  // auto reset: enqueues, completions and shutdown wake the starter
  TEvent FLoadersIdle{true, true};  // set while no load runs
  std::atomic<int64_t> FStarterCycles{0};
  TThread::Ptr<TThread> FStarter;  // a TPXStarter
  std::atomic<bool> FLoadingClosed{false};
  TPXMViewImageNotifyEvent FOnImageLoaded;
  TPXCreateParamsEvent FOnCreateParams;
  TPXImageIDRequestEvent FOnImageIDRequest;
  TPXImageIDRequestExEvent FOnImageIDRequestEx;
  TPXGetLoadFilenameEvent FOnGetLoadFilename;
  // --- end of background loading -------------------------------------------------------------
};
