/*
 * Keeps a grid of pictures and answers for them: it publishes the view's properties, tracks the
 * selection, inserts and deletes entries, and supplies each entry's picture, file facts and texts.
 * The entries live in a multi-bitmap, either the view's own or one set from outside, while FICache
 * holds drawn versions that can be dropped and made again. A picture fetched with GetImageBitmap
 * goes back through ReleaseImageBitmap; the selected one stays out in FSelectedBitmap until it is
 * forgotten. FLock guards the pictures and settings that loader threads use, and the selection
 * belongs to the UI thread. Changes commonly end in UpdateLayout, which the lock counters let a
 * caller put off.
 */
#include "mview/pxmview.h"

#include <algorithm>
#include <mutex>

#include "core/hypxutils.h"
#include "core/hypxutils_text.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "mview/pxshell.h"
#include "platform/forms/FormLoader.h"
#include "platform/forms/Forms.h"
#include "proc/pixoranproc_resample.h"

PTypeInfo TypeInfo_TPXStoreType() {
  // A function-local static is built on the first call and lives to the end of the program, so the
  // returned pointer may be kept. The next two functions work the same way.
  static const TTypeInfo info = TTypeInfo::Enumeration("TPXStoreType", {"pxtNormal", "pxtThumb", "pxtFastThumb"});
  return &info;
}
PTypeInfo TypeInfo_TPXMStyle() {
  static const TTypeInfo info =
      TTypeInfo::Enumeration("TPXMStyle", {"pxmsFlat", "pxmsACD", "pxmsFlatAndWide", "pxmsColumns", "pxmsFilenames"});
  return &info;
}
PTypeInfo TypeInfo_TPXMDisplayMode() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TPXMDisplayMode", {"mdGrid", "mdSingle"});
  return &info;
}

// Describes the published properties for form streaming. A Default is the value a property is
// taken to have when the form doesn't mention it, so it has to agree with the field's initial
// value; change both together.
PX_CLASS_INFO(TPixoranMView, TPXView, [](TPropertyBuilder<TPixoranMView>& b) {
  b.Int("Background", &TPixoranMView::Background, &TPixoranMView::SetBackground, TypeInfo_TColor()).Default(clBtnFace);
  b.Enum("ScrollBars", TypeInfo_TScrollStyle(), &TPixoranMView::ScrollBars, &TPixoranMView::SetScrollBars)
      .Default(ssBoth);
  b.Enum("StoreType", TypeInfo_TPXStoreType(), &TPixoranMView::StoreType, &TPixoranMView::SetStoreType)
      .Default(pxtNormal);
  b.Int("ThumbWidth", &TPixoranMView::ThumbWidth, &TPixoranMView::SetThumbWidth).Default(100);
  b.Int("ThumbHeight", &TPixoranMView::ThumbHeight, &TPixoranMView::SetThumbHeight).Default(100);
  b.Int("HorizBorder", &TPixoranMView::HorizBorder, &TPixoranMView::SetHorizBorder).Default(4);
  b.Int("VertBorder", &TPixoranMView::VertBorder, &TPixoranMView::SetVertBorder).Default(4);
  b.Int("UpperGap", &TPixoranMView::UpperGap, &TPixoranMView::SetUpperGap).Default(0);
  b.Int("BottomGap", &TPixoranMView::BottomGap, &TPixoranMView::SetBottomGap).Default(0);
  b.Int("LeftGap", &TPixoranMView::LeftGap, &TPixoranMView::SetLeftGap).Default(0);
  b.Int("RightGap", &TPixoranMView::RightGap, &TPixoranMView::SetRightGap).Default(-1);
  b.Int("SideGap", &TPixoranMView::SideGap, &TPixoranMView::SetSideGap).Default(0);
  b.Int("TextMargin", &TPixoranMView::TextMargin, &TPixoranMView::SetTextMargin).Default(0);
  b.Enum("DisplayMode", TypeInfo_TPXMDisplayMode(), &TPixoranMView::DisplayMode, &TPixoranMView::SetDisplayMode)
      .Default(mdGrid);
  b.Int("GridWidth", &TPixoranMView::GridWidth, &TPixoranMView::SetGridWidth).Default(-1);
  b.Bool("VisibleSelection", &TPixoranMView::VisibleSelection, &TPixoranMView::SetVisibleSelection).Default(true);
  b.Int("SelectionWidth", &TPixoranMView::SelectionWidth, &TPixoranMView::SetSelectionWidth).Default(1);
  b.Int("SelectionColor", &TPixoranMView::SelectionColor, &TPixoranMView::SetSelectionColor, TypeInfo_TColor())
      .Default(0x00CEA27D);
  b.Enum("Style", TypeInfo_TPXMStyle(), &TPixoranMView::Style, &TPixoranMView::SetStyle).Default(pxmsFlat);
  b.Bool("AutoAdjustStyle", &TPixoranMView::AutoAdjustStyle, &TPixoranMView::SetAutoAdjustStyle).Default(false);
  b.Int("ThumbnailsBorderWidth", &TPixoranMView::ThumbnailsBorderWidth, &TPixoranMView::SetThumbnailsBorderWidth)
      .Default(0);
  b.Bool("EnableMultiSelect", &TPixoranMView::EnableMultiSelect, &TPixoranMView::SetEnableMultiSelect).Default(false);
  b.Int("ThreadPoolSize", &TPixoranMView::ThreadPoolSize, &TPixoranMView::SetThreadPoolSize).Default(5);
  b.Bool("EnableAlphaChannel", &TPixoranMView::EnableAlphaChannel, &TPixoranMView::SetEnableAlphaChannel)
      .Default(true);
  // Stored(false) keeps the version out of saved forms, as it describes the program and not the
  // form.
  b.Str("PixoranVersion", &TPixoranMView::PixoranVersion, &TPixoranMView::SetPixoranVersion).Stored(false);
  // These two names have a reader and no property behind them: a form that holds them still loads,
  // the first value landing in an option and the second being dropped.
  b.DefineProperty("DrawImageBackground", &TPixoranMView::ReadDrawImageBackground);
  b.DefineProperty("FlatScrollBars", &TPixoranMView::ReadFlatScrollBars);
})

// ---------------------------------------------------------------------------------------------
// Icon cache

TPXCachedIconList::TPXCachedIconList(TPixoranMView* Owner, int32_t Capacity) : FOwner(Owner), FCapacity(Capacity) {}

TPXCachedIconList::~TPXCachedIconList() = default;

// ---------------------------------------------------------------------------------------------
// Life cycle

TPixoranMView::TPixoranMView(TComponent* AOwner) : TPXView(AOwner) {
  SetBounds(Left(), Top(), 180, 90);
  SetParentFont(false);
  // The base constructor has run by now, so the design state can be asked for. In the form
  // designer the pictures are kept without a file.
  const bool useFile = !ComponentState().Contains(csDesigning);
  FOwnMultiBitmap = std::make_unique<TPXMultiBitmap>();
  FOwnMultiBitmap->SetUseFile(useFile);
  FMultiBitmap = FOwnMultiBitmap.get();
  FMultiBitmap->SetOwnerView(this);
  FMouseWheelParams = std::make_unique<TPXMouseWheelParams>(pxmwVScroll);
  FMouseWheelParamsAlt = std::make_unique<TPXMouseWheelParams>(pxmwZoom);
  // Has to follow the assignment of FMultiBitmap, from which the new cache takes its file use and
  // its memory limit.
  NewImageCache();
  FIconCache = std::make_unique<TPXCachedIconList>(this, 50);
  FSoftShadow = std::make_unique<TPXVSoftShadow>();
  FWallpaper = std::make_unique<TPicture>();
  for (int32_t i = 0; i < 3; ++i) {
    FFonts[i] = std::make_unique<TFont>();
    // The index is captured by value, so each font's handler remeasures its own line: 0 top, 1
    // bottom, 2 info.
    FFonts[i]->SetOnChange(TNotifyEvent([this, i](TObject*) { TextFontChanged(i); }));
  }
  CreateLoading();
}

TPixoranMView::~TPixoranMView() {
  // Set first because the steps below read it: SetMultiBitmap then skips ClearEx, and no deselect
  // or changed event reaches a handler while the view is being taken apart.
  FDestroying = true;
  // Exchanging an outside multi-bitmap for a fresh, empty one keeps DeleteAllImages below from
  // deleting entries that belong to someone else.
  if (FMultiBitmap != FOwnMultiBitmap.get()) SetMultiBitmap(nullptr);
  DeselectNU();
  DestroyLoading();
  FreeMIO();  // before the entries they work on
  FreeProc();
  DeleteAllImages();
  if (FMultiBitmap) FMultiBitmap->SetOwnerView(nullptr);
}

// Replaces the cache of drawn pictures. Entries hold handles into the old list in CacheImage, so
// when entries exist ClearRendered must come first, as in ClearEx.
void TPixoranMView::NewImageCache() {
  FICache = std::make_unique<TPXVirtualImageList>("ICACHE", FMultiBitmap->UseFile());
  FICache->SetMaxMapped(FMultiBitmap->MaxImagesInMemory());
}

void TPixoranMView::Loaded() {
  TPXView::Loaded();
  // Laid out here because the properties and the multi-bitmap now have their streamed values.
  UpdateLayout(true, false);
}

void TPixoranMView::ReadDrawImageBackground(TReader& Reader) {
  try {
    // Changes the option without a layout of its own, as Loaded lays out once the form is read. A
    // value that can't be read as a boolean leaves the option as it was and doesn't stop the form
    // from loading.
    if (Reader.ReadBoolean()) FThumbnailOptionsEx.Include(pxtxFillWithImgBackground);
    else FThumbnailOptionsEx.Exclude(pxtxFillWithImgBackground);
  } catch (const Exception&) {
  }
}

void TPixoranMView::ReadFlatScrollBars(TReader& Reader) {
  try {
    // The value is not used but has to be consumed, or the reader would take it for the start of
    // the next property.
    Reader.ReadBoolean();
  } catch (const Exception&) {
  }
}

void TPixoranMView::Notification(TComponent* AComponent, TOperation Operation) {
  TPXView::Notification(AComponent, Operation);
  // The component may be freed by someone other than the view. Clearing the pointer keeps it from
  // dangling, and the next GetMIO makes a new one; FProc is treated alike.
  if (Operation == opRemove && AComponent == FMIO) FMIO = nullptr;
  if (Operation == opRemove && AComponent == FProc) FProc = nullptr;
}

void TPixoranMView::FreeProc() {
  TPixoranProc* proc = FProc;
  // Cleared before the delete, so that Notification and anything else running during the
  // destruction finds no half-destroyed component. FreeMIO does the same.
  FProc = nullptr;
  delete proc;  // a component of the view: it leaves the owner's list as it goes
}

void TPixoranMView::FreeMIO() {
  TPixoranMIO* mio = FMIO;
  FMIO = nullptr;
  delete mio;  // a component of the view: it leaves the owner's list as it goes
}

// Made on first use, with the event handlers set so far. Handlers set later are passed on by the
// SetOn... methods, so a new event of this kind needs a line in both places.
TPixoranMIO* TPixoranMView::GetMIO() {
  if (!FMIO) {
    FMIO = new TPixoranMIO(this);  // owned by the view as a component
    FMIO->SetAttachedMView(this);
    FMIO->SetOnProgress(FOnProgress);
    FMIO->SetOnFinishWork(FOnFinishWork);
    FMIO->SetOnAcquireBitmap(FOnAcquireBitmap);
    FMIO->SetOnPrintPage(FOnPrintPage);
  }
  return FMIO;
}

TPixoranProc* TPixoranMView::GetProc() {
  // Processing needs a picture to work on, so without a selection the first entry is selected; an
  // empty view stays without one.
  if (FSelectedImage < 0 && GetImageCount() > 0) SetSelectedImage(0);
  if (!FProc) {
    FProc = new TPixoranProc(this);  // owned by the view as a component
    FProc->SetAttachedPixoran(this);
    FProc->SetOnProgress(FOnProgress);
    FProc->SetOnFinishWork(FOnFinishWork);
    FProc->SetUndoRedoCallback(TPXOnUndoRedoEvent(this, &TPixoranMView::UndoRedo));
  } else if (FProc->AttachedBitmap() != GetPXBitmap()) {
    // The selection moved on since: work on the picture selected now.
    FProc->SetAttachedPixoran(this);
  }
  // Set on each call and not just on attaching, because the index can move while the picture stays
  // the same: with entry 3 selected, an insertion at 1 makes it entry 4, and an undo state
  // recorded under 3 would go to the wrong entry.
  FProc->SetUndoImageIndex(FSelectedImage);
  return FProc;
}

void TPixoranMView::UndoRedo(TObject* Sender, bool IsUndo, TPXUndoSource Source, TObject* Saved, int32_t Index,
                             bool& Handled) {
  auto* state = dynamic_cast<TPXBitmap*>(Saved);
  // Only saved pictures of an entry are dealt with here. For anything else Handled stays
  // untouched, which leaves the undo to the caller.
  if (Source != pxuImage || Index < 0 || !state) return;
  if (FOnUndoRedo) FOnUndoRedo(Sender, IsUndo, Source, Saved, Index, Handled);
  // The application's handler goes first and can take over the whole step by setting Handled;
  // otherwise the saved state is copied into the entry below.
  if (Handled) return;
  Handled = true;
  // The selected entry's picture is the one handed out to the processing component, so the
  // restored state shows there at once and is kept when the selection moves on.
  if (TPXBitmap* picture = GetImageBitmap(Index)) {
    picture->AssignFrom(state, false);
    // Released with Save so that the cache keeps the restored pixels. ImageChanged then drops the
    // drawn version, which still shows the state before the undo.
    ReleaseImageBitmap(picture, true);
    ImageChanged(Index, true);
  }
  UpdateLayout(true, false);
}

void TPixoranMView::SetOnProgress(const TPXProgressEvent& Value) {
  FOnProgress = Value;
  if (FMIO) FMIO->SetOnProgress(Value);
  if (FProc) FProc->SetOnProgress(Value);
}

void TPixoranMView::SetOnFinishWork(const TNotifyEvent& Value) {
  FOnFinishWork = Value;
  if (FMIO) FMIO->SetOnFinishWork(Value);
  if (FProc) FProc->SetOnFinishWork(Value);
}

void TPixoranMView::SetOnAcquireBitmap(const TPXAcquireBitmapEvent& Value) {
  FOnAcquireBitmap = Value;
  if (FMIO) FMIO->SetOnAcquireBitmap(Value);
}

void TPixoranMView::SetOnPrintPage(const TPXPrintPageEvent& Value) {
  FOnPrintPage = Value;
  if (FMIO) FMIO->SetOnPrintPage(Value);
}

void TPixoranMView::MIORefresh() {
  // Any reason but 5 sends Update down its full layout branch, which is wanted here since more
  // than the selected entry may have changed.
  SetUpdateReason(6);
  Update();
  ImageChange(0);
}

void TPixoranMView::SetMultiBitmap(TPXCustomMultiBitmap* Outside) {
  // Must come before FMultiBitmap changes: the selected picture has to be released to the cache it
  // was taken from.
  DeselectNU();
  if (FMultiBitmap) FMultiBitmap->SetOwnerView(nullptr);
  if (Outside) {
    // An outside multi-bitmap is borrowed and not owned, so the view's own one is freed and the
    // caller keeps the new one alive while it is attached. Passing null goes back to an own, empty
    // one.
    FOwnMultiBitmap.reset();
    FMultiBitmap = Outside;
  } else {
    FOwnMultiBitmap = std::make_unique<TPXMultiBitmap>();
    FOwnMultiBitmap->SetUseFile(!ComponentState().Contains(csDesigning));
    FMultiBitmap = FOwnMultiBitmap.get();
  }
  FMultiBitmap->SetOwnerView(this);
  // Both components are attached to pictures of the former multi-bitmap; they are made again on
  // the next GetMIO or GetProc.
  FreeMIO();
  FreeProc();
  // Keeps the entries the new multi-bitmap brings along and rebuilds the caches, as its file use
  // and memory limit may differ.
  if (!FDestroying) ClearEx(false, true);
}

// ---------------------------------------------------------------------------------------------
// TPXView overrides

void TPixoranMView::SetBackground(TColor Value) {
  TPXView::SetBackground(Value);
  // The multi-bitmap keeps a default background of its own, which has to follow the view's.
  FMultiBitmap->SetDefaultBackground(Value);
  UpdateLayout(true, false);
}

TPXBitmap* TPixoranMView::GetPXBitmap() {
  if (FSelectedImage < 0) return nullptr;
  // The picture is fetched in full size once and then held, so that repeated calls give the same
  // pointer; GetProc relies on this to see whether the selection has moved. If loading fails the
  // result is null and the next call tries again.
  if (!FSelectedBitmap) FSelectedBitmap = GetImageBitmap(FSelectedImage, true);
  return FSelectedBitmap;
}

void TPixoranMView::ForgetSelectedBitmap() {
  if (!FSelectedBitmap) return;
  TPXBitmap* b = FSelectedBitmap;
  FSelectedBitmap = nullptr;
  // What was done to the picture meanwhile (processing, undo) is kept.
  ReleaseImageBitmap(b, true);
}

int32_t TPixoranMView::UnlockPaint() {
  // Locks nest: after two LockPaint calls the first unlock returns 1 and the second returns 0 and
  // lays out. An unlock without a lock leaves the count at 0 and still lays out.
  if (FPaintLock > 0) --FPaintLock;
  if (FPaintLock == 0) UpdateLayout(true, true);
  return FPaintLock;
}

int32_t TPixoranMView::UnlockPaintNoUpdate() {
  if (FPaintLock > 0) --FPaintLock;
  return FPaintLock;
}

void TPixoranMView::UnlockUpdate() {
  if (FUpdateLock > 0) --FUpdateLock;
  if (FUpdateLock == 0) UpdateLayout(true, true);
}

void TPixoranMView::Update() {
  // After a processing operation on the selected entry: only that entry is drawn anew.
  if (FUpdateReason == 5 && FSelectedImage >= 0) {
    // The drawn version shows the picture before processing, so it goes before the layout.
    DropRendered(FSelectedImage);
    UpdateLayout(false, false);
    if (FSelectedBitmap) {
      TPXBitmap* b = FSelectedBitmap;
      FSelectedBitmap = nullptr;
      // Saving stores the processed pixels in the cache. The next GetPXBitmap takes the picture
      // out again.
      ReleaseImageBitmap(b, true);
    }
  } else {
    UpdateLayout(true, false);
  }
  // A reason holds for one Update; without this reset a later plain update would redraw just the
  // selected entry.
  FUpdateReason = 0;
}

void TPixoranMView::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TPXView::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TPixoranMView::CMParentFontChanged(TWMNoParams& Message) {
  TPXView::CMParentFontChanged(Message);
  if (!ParentFont()) return;
  for (auto& f : FFonts) f->Assign(Font());
  UpdateLayout(true, false);
}

// ---------------------------------------------------------------------------------------------
// Events that fire only for user actions

void TPixoranMView::DoViewChange(int32_t Change) {
  if (FUserAction && FOnViewChange) FOnViewChange(this, Change);
}

void TPixoranMView::DoImageSelect(int32_t Index) {
  if (FUserAction && FOnImageSelect) FOnImageSelect(this, Index);
}

void TPixoranMView::DoImageDeselect(int32_t Index) {
  // The destructor deselects too, and a handler must not be given a view that is going away.
  if (FUserAction && !FDestroying && FOnImageDeselect) FOnImageDeselect(this, Index);
}

void TPixoranMView::DoAfterEvent(TPXAfterEvent Event) {
  if (FOnAfterEvent) FOnAfterEvent(this, Event);
}

// ---------------------------------------------------------------------------------------------
// Selection

bool TPixoranMView::IsSelected(int32_t Index) const {
  return std::find(FMultiSelected.begin(), FMultiSelected.end(), Index) != FMultiSelected.end();
}

void TPixoranMView::DeselectNU() {
  // The picture is released while the selection is still intact, and the deselect events below
  // also run before the lists are emptied. No layout is done here; that is left to the caller.
  ForgetSelectedBitmap();
  for (int32_t i : FMultiSelected) DoImageDeselect(i);
  FMultiSelected.clear();
  FSelectedImage = -1;
}

// SetSelectedImage, AddToSelection and RemoveFromSelection: pxmview_interact.cpp.

// ---------------------------------------------------------------------------------------------
// Entries

void TPixoranMView::InsertImage(int32_t Index, int32_t SelectPolicy) {
  SetPlaying(false);
  int32_t at;
  {
    // Loads under way follow their entries.
    std::lock_guard<TCriticalSection> lock(FLock);
    // The place the multi-bitmap reports is used from here on, not the requested Index. Insertion
    // and shifting share one lock, so that no loader stores its picture into a neighbour in
    // between.
    at = FMultiBitmap->InsertImage(Index);
    ShiftLoadIndexes(at, 1);
  }
  // The selected pictures stay selected: their indexes move with them.
  for (int32_t& i : FMultiSelected)
    if (i >= at) ++i;
  // With entry 3 selected, an insertion at 1 or 3 makes it 4 and one at 4 leaves it at 3. No
  // selection, -1, stays -1.
  if (FSelectedImage >= at) ++FSelectedImage;
  // Policy 2 selects the new entry, 1 does so only when nothing is selected, and 0 leaves the
  // selection alone.
  if (SelectPolicy == 2 || (SelectPolicy == 1 && FSelectedImage < 0)) SetSelectedImage(at);
  if (SelectPolicy != 0 && Index >= GetImageCount()) FRangeAnchor = FSelectedImage;
  if (FOnCreateImage) FOnCreateImage(this, at);
  CallBitmapChangeEvents(pxbcBitmapReplaced);
  // -1 marks the count as unknown; CheckedCount counts again when it is next asked.
  FCheckedCount = -1;
  UpdateLayout(false, SelectPolicy != 0);
}

int32_t TPixoranMView::AppendImage(int32_t SelectPolicy) {
  const int32_t at = GetImageCount();
  InsertImage(at, SelectPolicy);
  return at;
}

bool TPixoranMView::DeleteImage(int32_t Index, bool KeepSelection) {
  SetPlaying(false);
  if (Index < 0 || Index >= GetImageCount()) return false;
  DequeueImage(Index);
  // Remembered here because DeselectNU resets FSelectedImage, while the choice of a successor
  // below needs the old value.
  const int32_t selected = FSelectedImage;
  if (!KeepSelection) DeselectNU();
  // Fired while the entry still exists, so a handler can still read its name and picture under
  // Index.
  if (FOnDestroyImage) FOnDestroyImage(this, Index);
  DropRendered(Index);
  if (KeepSelection) {
    if (IsSelected(Index)) ForgetSelectedBitmap();
    // Example: with 2, 5 and 7 selected, deleting 5 leaves 2 and 7, then 7 moves down to 6, and 6,
    // the last in the list, becomes the current entry.
    std::erase(FMultiSelected, Index);
    for (int32_t& i : FMultiSelected)
      if (i > Index) --i;
    FSelectedImage = FMultiSelected.empty() ? -1 : FMultiSelected.back();
  }
  {
    // Removal and shifting form one step for the loaders: after entry 2 is deleted, a load meant
    // for entry 5 must store into entry 4.
    std::lock_guard<TCriticalSection> lock(FLock);
    FMultiBitmap->DeleteImage(Index);
    ShiftLoadIndexes(Index + 1, -1);
  }
  if (!KeepSelection && selected >= 0) {
    // Finds the entry to select next. With five entries and 3 selected, deleting 1 gives 2, the
    // same picture; deleting 3 gives 3, the one that followed. If 4 was selected and is deleted, 4
    // is cut back to 3. Deleting the sole entry gives -1 and no selection. The fields are set
    // directly, so no select event fires.
    int32_t next = Index < selected ? selected - 1 : selected;
    next = std::min(next, GetImageCount() - 1);
    if (next >= 0) {
      FSelectedImage = next;
      FMultiSelected.push_back(next);
    }
  }
  CallBitmapChangeEvents(pxbcBitmapReplaced);
  FCheckedCount = -1;
  // The entries after it move up into its cell, as an insertion moves them down.
  UpdateLayout(false, false);
  return true;
}

void TPixoranMView::DeleteAllImages() {
  DeselectNU();
  {
    // Laid out once, when all are gone.
    ++FUpdateLock;
    // Lowers the count even if a handler called from DeleteImage raises. It does so directly,
    // because UnlockUpdate would already lay out.
    struct TUnlock {
      int32_t& Lock;
      ~TUnlock() { --Lock; }
    } unlock{FUpdateLock};
    // Going from the end means no remaining entry has to change its index. KeepSelection is true
    // because DeselectNU has emptied the selection and DeleteImage would otherwise go on to pick a
    // successor.
    for (int32_t i = GetImageCount() - 1; i >= 0; --i) DeleteImage(i, true);
  }
  UpdateLayout(false, false);
  FRangeAnchor = 0;
  if (!FDestroying && FOnChanged) FOnChanged(this);
}

void TPixoranMView::ClearEx(bool DeleteEntries, bool ResetCache) {
  DeselectNU();
  // Loaders work on the entries and caches that are about to go, so they are stopped first.
  StopLoaders();
  if (DeleteEntries) {
    DeleteAllImages();
    std::lock_guard<TCriticalSection> lock(FLock);
    FMultiBitmap->Clear();
    FFrameLoaders.clear();
    // Entries to come are yet to be shown, and play from the first.
    FAllDisplayed = false;
    FDisplayImage = 0;
  }
  if (ResetCache) {
    // The drawn pictures are handles into the cache that NewImageCache replaces, so they are given
    // up while it still exists.
    ClearRendered();
    NewImageCache();
    FIconCache->Clear();
  }
  if (FDestroying) return;
  UpdateLayout(ResetCache, false);
  if (FOnChanged) FOnChanged(this);
}

void TPixoranMView::SetImageBitmap(int32_t Index, TPXBitmap* Bitmap) {
  if (!FMultiBitmap->IsValidIndex(Index) || !Bitmap) return;
  std::lock_guard<TCriticalSection> lock(FLock);
  // Taken before the picture is reduced. A 4000 x 3000 picture stored as 100 x 75 keeps 4000 x
  // 3000 as its original size, and by this difference GetImageBitmap later knows that it holds a
  // reduced one.
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  DropRendered(Index);
  const std::unique_ptr<TPXBitmap> thumbnail = MakeThumbnail(Bitmap, false, ThumbRules());
  // MakeThumbnail may give nothing, and then the picture is stored as it came.
  FMultiBitmap->SetImage(Index, thumbnail ? thumbnail.get() : Bitmap);
  FMultiBitmap->SetImageOriginalWidth(Index, width);
  FMultiBitmap->SetImageOriginalHeight(Index, height);
  // A background load may store here: the selection is the UI thread's.
  RunOnUIThread([this, Index] {
    if (Index != FSelectedImage) return;
    ForgetSelectedBitmap();
    CallBitmapChangeEvents(pxbcBitmapReplaced);
  });
}

void TPixoranMView::SetImage(int32_t Index, TBitmap* Bitmap) {
  if (!Bitmap) return;
  TPXBitmap temp;
  const TPixelFormat format = Bitmap->PixelFormat();
  if (format == pf1bit || format == pf8bit || format == pf24bit || format == pf32bit) temp.AttachTBitmap(Bitmap, true);
  else temp.CopyFromTBitmap(Bitmap);
  SetImageBitmap(Index, &temp);
}

void TPixoranMView::LoadMultiBitmapImage(int32_t Index) { LoadImage(Index); }

TPXBitmap* TPixoranMView::GetImageBitmap(int32_t Index, bool WantFull) {
  std::lock_guard<TCriticalSection> lock(FLock);
  TPXImageInfo* info = FMultiBitmap->GetImageInfo(Index);
  if (!info) return nullptr;
  // True when the full picture is wanted but a smaller one is stored, for example 100 pixels wide
  // with an original width of 4000. It is then loaded again, though an image is there already.
  const bool reduced = WantFull && FStoreType != pxtNormal && info->Image &&
                       (FMultiBitmap->GetImageWidth(Index) < ImageOriginalWidth(Index) ||
                        FMultiBitmap->GetImageHeight(Index) < ImageOriginalHeight(Index));
  if (!info->Image || reduced) LoadImage(Index, WantFull);
  // The image is read again after loading. Null means that the index is not valid or loading
  // brought nothing; a picture returned here has to go back through ReleaseImageBitmap.
  return info->Image ? FMultiBitmap->Cache()->GetBitmap(info->Image) : nullptr;
}

void TPixoranMView::ReleaseImageBitmap(TPXBitmap* Bitmap, bool Save) {
  if (Bitmap) FMultiBitmap->Cache()->ReleaseBitmap(Bitmap, Save);
}

void TPixoranMView::ImageChanged(int32_t Index, bool Drop) {
  // Loaders mark the entries they store as changed, under the view lock.
  std::lock_guard<TCriticalSection> lock(FLock);
  FMultiBitmap->Changed(Index);
  if (Drop) DropRendered(Index);
}

void TPixoranMView::AddFileFrames(const std::string& FileName, bool Append) {
  LockPaint();
  // An abort left over from earlier work would otherwise still be in force for the files added
  // now.
  if (FMIO) FMIO->SetAborting(false);
  if (!Append) ClearEx(true, true);
  int32_t at = Append ? GetImageCount() : 0;
  const int32_t frames = GetImageCountOfFile(FileName);
  for (int32_t n = 0; n < frames; ++n, ++at) {
    InsertImage(at, 0);
    // Each frame is an entry of its own, named by its number: a three-frame /data/a.gif gives
    // /data/a.gif::0 to /data/a.gif::2. OnCreateImage has fired inside InsertImage before the name
    // is set, whereas OnImageAdded below sees it.
    FMultiBitmap->SetImageFileName(at, FileName + "::" + std::to_string(n));
    if (FOnImageAdded) FOnImageAdded(this, at);
    if (FOnChanged) FOnChanged(this);
  }
  UnlockPaint();
}

void TPixoranMView::Assign(TPersistent* Source) {
  FMultiBitmap->AssignFrom(Source, true);
  UpdateLayout(true, false);
  if (FOnChanged) FOnChanged(this);
}

// --- picture and file facts ------------------------------------------------------------------

int32_t TPixoranMView::ImageWidth(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  // The size of the picture as stored, which may be a thumbnail. Asking doesn't load anything:
  // without a stored picture the answer is 0.
  return i && i->Image ? FMultiBitmap->Cache()->GetImageWidth(i->Image) : 0;
}

int32_t TPixoranMView::ImageHeight(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  return i && i->Image ? FMultiBitmap->Cache()->GetImageHeight(i->Image) : 0;
}

int32_t TPixoranMView::ImageOriginalWidth(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  if (!i) return 0;
  if (i->Image) return FMultiBitmap->Cache()->GetOriginalWidth(i->Image);
  // When the picture itself is not in memory, its drawn version still knows the original size.
  return i->CacheImage ? FICache->GetOriginalWidth(i->CacheImage) : 0;
}

int32_t TPixoranMView::ImageOriginalHeight(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  if (!i) return 0;
  if (i->Image) return FMultiBitmap->Cache()->GetOriginalHeight(i->Image);
  return i->CacheImage ? FICache->GetOriginalHeight(i->CacheImage) : 0;
}

void TPixoranMView::SetImageOriginalWidth(int32_t Index, int32_t Value) {
  FMultiBitmap->SetImageOriginalWidth(Index, Value);
}

void TPixoranMView::SetImageOriginalHeight(int32_t Index, int32_t Value) {
  FMultiBitmap->SetImageOriginalHeight(Index, Value);
}

int32_t TPixoranMView::ImageX(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  return i ? i->CellLeft : 0;
}

int32_t TPixoranMView::ImageY(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  return i ? i->CellTop : 0;
}

int32_t TPixoranMView::ImageRow(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  return i ? i->Row : 0;
}

int32_t TPixoranMView::ImageCol(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  return i ? i->Column : 0;
}

std::string TPixoranMView::ImageFileName(int32_t Index) {
  return FMultiBitmap->IsValidIndex(Index) ? FMultiBitmap->GetImageFileName(Index) : std::string();
}

void TPixoranMView::SetImageFileName(int32_t Index, const std::string& Value) {
  if (FMultiBitmap->IsValidIndex(Index)) FMultiBitmap->SetImageFileName(Index, Value);
}

std::string TPixoranMView::ImageFileTypeName(int32_t Index) {
  std::string name;
  if (FMultiBitmap->IsValidIndex(Index)) ShellFileTypeName(FMultiBitmap->GetImageFileName(Index), name);
  return name;
}

int32_t TPixoranMView::ImageFileKind(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  if (!i) return 0;
  // The result is 2 for what MacroValue treats as a folder, 0 for a file whose extension can be
  // loaded and 1 for any other file.
  if (i->ViewValue2 == 2 || i->ViewValue2 == 3) return 2;
  return IsLoadableExtension(i->FileName, true) ? 0 : 1;
}

void TPixoranMView::ReadFileFacts(TPXImageInfo* Info) {
  // The file is looked at once: a date that isn't 0 means its facts are known, and a size of -2
  // means it was tried without success. This keeps repeated painting from going to the disk for
  // missing files.
  if (Info->FileDate != 0 || Info->FileSize == -2) return;
  int64_t size = 0;
  TDateTime created = 0, modified = 0;
  if (FileInfo(Info->FileName, size, created, modified)) {
    Info->FileSize = size;
    Info->FileDate = created;
    Info->FileWriteDate = modified;
  } else {
    Info->FileSize = -2;  // looked at: not available
    Info->FileDate = 0;
    Info->FileWriteDate = 0;
  }
}

double TPixoranMView::ImageCreateDate(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  if (!i) return 0;
  ReadFileFacts(i);
  return i->FileDate;
}

void TPixoranMView::SetImageCreateDate(int32_t Index, double Value) {
  if (TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index)) i->FileDate = Value;
}

double TPixoranMView::ImageEditDate(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  if (!i) return 0;
  ReadFileFacts(i);
  return i->FileWriteDate;
}

int64_t TPixoranMView::ImageFileSize(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  if (!i) return 0;
  // Doesn't read the file itself: -1 means not available and 0 can mean not read yet. Ask for a
  // date first, as MacroValue does, to have the size filled in.
  if (i->FileSize == -2) return -1;
  return i->FileSize < 0 ? 0 : i->FileSize;
}

int32_t TPixoranMView::ImageID(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  return i ? i->ImageIndex : -1;
}

void TPixoranMView::SetImageID(int32_t Index, int32_t Value) {
  if (TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index)) i->ImageIndex = Value;
}

double TPixoranMView::ImageDelayTime(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  return i ? i->DelayTime : 0;
}

void TPixoranMView::SetImageDelayTime(int32_t Index, double Value) { FMultiBitmap->SetImageDelayTime(Index, Value); }

std::string TPixoranMView::ImageTopText(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  return i ? i->TopText : std::string();
}

std::string TPixoranMView::ImageBottomText(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  return i ? i->BottomText : std::string();
}

std::string TPixoranMView::ImageInfoText(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  return i ? i->InfoText : std::string();
}

void TPixoranMView::SetImageText(int32_t Index, int32_t Position, const std::string& Value) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  if (!i) return;
  std::string& field = Position == 0 ? i->TopText : Position == 1 ? i->BottomText : i->InfoText;
  if (field == Value) return;
  field = Value;
  // The first non-empty text turns the line on for the view as a whole, since cells share their
  // line heights. Emptying texts later doesn't turn it off again.
  if (!Value.empty()) {
    FLineOn[Position] = true;
    MeasureTextLine(Position);
  }
  UpdateLayout(true, false);
}

bool TPixoranMView::Checked(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  return i && i->ViewFlag != 0;
}

void TPixoranMView::SetChecked(int32_t Index, bool Value) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  if (!i || (i->ViewFlag != 0) == Value) return;
  i->ViewFlag = Value ? 1 : 0;
  FCheckedCount = -1;
  // A check mark doesn't change the geometry, so repainting is enough.
  Invalidate();
}

int32_t TPixoranMView::CheckedCount() {
  // Counted on demand and kept until SetChecked, an insertion or a deletion sets it back to -1.
  if (FCheckedCount < 0) {
    FCheckedCount = 0;
    for (int32_t i = 0; i < GetImageCount(); ++i) FCheckedCount += Checked(i) ? 1 : 0;
  }
  return FCheckedCount;
}

TPXVirtualImage TPixoranMView::ImageRendered(int32_t Index) {
  TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
  return i ? i->CacheImage : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Texts

std::string TPixoranMView::DisplayName(const std::string& FileName, bool Folder) {
  std::string shown;
  if (FileName == PXF_DRIVES_FOLDER) ComputerFolderName(shown);
  else if (Folder) ShellDisplayName(FileName, shown);
  if (FileName == PXF_DRIVES_FOLDER || Folder) return shown.empty() ? FileName : shown;
  // /data/Photo.lnk gives Photo. If nothing is left, as with /data/ or a file named just .lnk, the
  // whole FileName is returned so that the cell isn't left blank.
  const size_t slash = FileName.find_last_of('/');
  std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  if (name.size() >= 4 && SameText(name.substr(name.size() - 4), ".LNK")) name.resize(name.size() - 4);
  return name.empty() ? FileName : name;
}

namespace {

// The value of text macro Kind (1..14) for an entry of the view.
std::string MacroValue(TPixoranMView* View, int32_t Index, int32_t Kind) {
  const std::string file = View->ImageFileName(Index);
  const bool folder = View->ImageFileKind(Index) == 2;
  const std::string name = TPixoranMView::DisplayName(file, folder);
  auto dimensions = [&]() -> std::string {
    const int32_t w = View->ImageOriginalWidth(Index);
    if (w < 1) return {};
    return std::to_string(w) + " x " + std::to_string(View->ImageOriginalHeight(Index));
  };
  auto size = [&]() -> std::string {
    View->ImageCreateDate(Index);  // the size is read with the dates
    const int64_t s = View->ImageFileSize(Index);
    // Folders, empty files and sizes not available show no text.
    return s > 0 && !folder ? FileSizeToText(s) : std::string();
  };
  auto join = [](const std::string& a, const std::string& b) {
    // An unknown part brings no stray comma: with no size, kind 5 is just 1920 x 1080.
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + ", " + b;
  };
  auto date = [](double d, bool withTime) -> std::string {
    // Dates count in days and 0 stands for unknown, so anything below one day is shown as no date.
    if (d < 1.0) return {};
    return withTime ? DateTimeToStr(d) : FormatDateTime(FormatSettings().ShortDateFormat, d);
  };
  switch (Kind) {
    case 1: return name;
    case 2: {
      // Cuts at the last dot: photo.tar.gz gives photo.tar.
      const size_t dot = name.find_last_of('.');
      return dot == std::string::npos ? name : name.substr(0, dot);
    }
    case 3: {
      const size_t slash = file.find_last_of('/');
      return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    }
    case 4: return dimensions();
    case 5: return folder ? std::string() : join(dimensions(), size());
    case 6: return size();
    case 7: return date(View->ImageCreateDate(Index), false);
    case 8: return date(View->ImageCreateDate(Index), true);
    case 9: return join(date(View->ImageCreateDate(Index), false), size());
    case 10: return date(View->ImageEditDate(Index), false);
    case 11: return date(View->ImageEditDate(Index), true);
    case 12: return join(date(View->ImageEditDate(Index), false), size());
    case 13: return View->ImageFileTypeName(Index);
    case 14: {
      // Works on the display name, from which a link's ending is already gone, so b.jpg.lnk gives
      // JPG.
      const size_t dot = name.find_last_of('.');
      return dot == std::string::npos ? std::string() : UpperCase(name.substr(dot + 1));
    }
    default: return {};
  }
}

// The order carries meaning: the macro at position k is kind k + 1 in MacroValue, and the default
// text kinds use the same numbers. A new macro needs an entry here, a case there and the bound of
// 14 raised in ExpandText.
constexpr const char* kMacros[] = {
    "$PXM_FILENAME$",           "$PXM_FILENAMENOEXT$",        "$PXM_FILEPATH$",
    "$PXM_IMAGE_DIMENSIONS$",   "$PXM_IMAGE_DIM_AND_SIZE$",   "$PXM_FILESIZE$",
    "$PXM_FILECREATEDATE$",     "$PXM_FILECREATEDATETIME$",   "$PXM_FILECREATEDATE_AND_SIZE$",
    "$PXM_FILEEDITDATE$",       "$PXM_FILEEDITDATETIME$",     "$PXM_FILEEDITDATE_AND_SIZE$",
    "$PXM_FILETYPE$",           "$PXM_FILEEXT$"};

}  // namespace

void TPixoranMView::ExpandText(const std::string& Text, int32_t Index, std::string& Result,
                               TPXPixoranMViewDefaultText DefaultKind) {
  // Text that isn't a macro is passed on as it is. A macro is recognised only as the whole text,
  // so one with words after it stays literal.
  Result = Text;
  if (!Text.empty() && Text[0] == '$') {
    for (int32_t k = 0; k < 14; ++k)
      if (SameText(Text, kMacros[k])) {
        Result = MacroValue(this, Index, k + 1);
        break;
      }
    constexpr std::string_view dict = "$PXM_IMAGEDICT$";
    // The dictionary macro is the one that takes an argument: the rest of the text is the key,
    // with or without quotes. An entry without a dictionary, or a lookup that raises, gives an
    // empty text.
    if (Text.size() >= dict.size() && SameText(Text.substr(0, dict.size()), dict)) {
      std::string key = Text.substr(dict.size());
      if (!key.empty() && key.front() == '"') key.erase(0, 1);
      if (!key.empty() && key.back() == '"') key.pop_back();
      try {
        TPXImageInfo* i = FMultiBitmap->GetImageInfo(Index);
        Result = i && i->Dictionary ? i->Dictionary->GetString(key) : std::string();
      } catch (const Exception&) {
        Result.clear();
      }
    }
  }
  const int32_t kind = static_cast<int32_t>(DefaultKind);
  // The default steps in for an empty text and also for a macro that had no value for this entry.
  if (Result.empty() && kind >= 1 && kind <= 14) Result = MacroValue(this, Index, kind);
}

void TPixoranMView::DoGetText(int32_t Index, TPXMTextPos Position, std::string& Text) {
  if (FOnGetText) FOnGetText(this, Index, Position, Text);
}

void TPixoranMView::GetText(int32_t Index, TPXMTextPos Position, std::string& Text, bool FireEvent) {
  // Checked before Position is used as an index into FDefaultText.
  if (Position < 0 || Position > 2) throw Exception("Invalid Pos");
  const std::string own = Position == 0 ? ImageTopText(Index) : Position == 1 ? ImageBottomText(Index)
                                                                               : ImageInfoText(Index);
  ExpandText(own, Index, Text, FDefaultText[Position]);
  if (FireEvent && FOnGetText) {
    std::string changed = Text;
    DoGetText(Index, Position, changed);
    // The handler sees the expanded text and may answer with a macro, hence the second pass. It
    // runs without a default, so a handler that empties the text gets an empty line.
    ExpandText(changed, Index, Text, pxdtNone);
  }
}

bool TPixoranMView::LineWanted(int32_t Position) const {
  return FDefaultText[Position] != pxdtNone || FLineOn[Position];
}

void TPixoranMView::MeasureTextLine(int32_t Position) {
  if (!LineWanted(Position)) {
    FTextHeights[Position] = 0;
    return;
  }
  if (!HandleAllocated()) {
    // Measuring needs a canvas and so a window. The line is marked and MeasurePendingLines makes
    // up for it later; if there is still no window then, the mark stays.
    FTextHeights[Position] = PXM_TEXTLINE_PENDING;
    return;
  }
  TCanvas* c = Canvas();
  c->Font()->Assign(FFonts[Position].get());
  // The sample has a tall letter and one that reaches below the baseline.
  const int32_t h = c->TextHeight("Xy");
  // With a text height of 13 and a margin of 4, the top line takes 13 + 4 + 2 = 19, the bottom
  // line in the pxmsACD style 21, and the info line just 13. The heights therefore depend on
  // margin and style as well as on the font.
  if (Position == 2) FTextHeights[2] = h;
  else FTextHeights[Position] = h + FTextMargin + 2 + (Position == 1 && FStyle == pxmsACD ? 2 : 0);
}

void TPixoranMView::MeasurePendingLines() {
  for (int32_t p = 0; p < 3; ++p)
    if (FTextHeights[p] == PXM_TEXTLINE_PENDING) MeasureTextLine(p);
}

void TPixoranMView::TextFontChanged(int32_t Position) {
  SetParentFont(false);
  if (LineWanted(Position) || FTextHeights[Position] != 0) MeasureTextLine(Position);
}

void TPixoranMView::SetDefaultText(int32_t Position, TPXPixoranMViewDefaultText Value) {
  if (FDefaultText[Position] == Value) return;
  FDefaultText[Position] = Value;
  MeasureTextLine(Position);
  UpdateLayout(true, false);
}

// ---------------------------------------------------------------------------------------------
// Properties

void TPixoranMView::SetThumbWidth(int32_t Value) {
  FThumbWidth = Value;
  // Drawn versions were made for the old cell size and can't be reused. The borders further down
  // only move cells, so their setters leave the drawn versions alone.
  ClearRendered();
  UpdateLayout(true, false);
}

void TPixoranMView::SetThumbHeight(int32_t Value) {
  FThumbHeight = Value;
  ClearRendered();
  UpdateLayout(true, false);
}

void TPixoranMView::SetHorizBorder(int32_t Value) {
  FHorizBorder = Value;
  UpdateLayout(false, false);
}

void TPixoranMView::SetVertBorder(int32_t Value) {
  FVertBorder = Value;
  UpdateLayout(false, false);
}

// Shared body for gap setters: Field is a reference to the view's own member, so the value is
// stored before the layout reads it.
void TPixoranMView::SetGap(int32_t& Field, int32_t Value) {
  Field = Value;
  FIconCache->Clear();
  UpdateLayout(false, false);
}

void TPixoranMView::SetTextMargin(int32_t Value) {
  FTextMargin = std::max(Value, 0);
  // Only the top and bottom lines include the margin in their height; the info line needs no new
  // measuring.
  MeasureTextLine(0);
  MeasureTextLine(1);
  UpdateLayout(false, false);
}

// The settings loaders read are changed under the view lock (see ThumbRules); so are the entries'
// pictures, which loaders store.
void TPixoranMView::SetStoreType(TPXStoreType Value) {
  std::lock_guard<TCriticalSection> lock(FLock);
  FStoreType = Value;
}

void TPixoranMView::SetIOOptionsEx(TPXMIOOptionsEx Value) {
  std::lock_guard<TCriticalSection> lock(FLock);
  FIOOptionsEx = Value;
}

void TPixoranMView::SetThumbnailResampleFilter(TResampleFilter Value) {
  std::lock_guard<TCriticalSection> lock(FLock);
  FThumbnailResampleFilter = Value;
}

void TPixoranMView::SetThumbnailOptionsEx(TPXMThumbnailOptionsEx Value) {
  std::unique_lock<TCriticalSection> lock(FLock);
  // The options that differ in either direction: going from A and B to B and C gives A and C.
  // Switching an option off thus counts as much as switching it on.
  const TPXMThumbnailOptionsEx changed = (FThumbnailOptionsEx - Value) + (Value - FThumbnailOptionsEx);
  FThumbnailOptionsEx = Value;
  if (changed.Contains(pxtxOnlyShowIcons)) {
    // Pictures that can be had again from their files go; the drawn ones are made anew.
    for (int32_t i = 0; i < GetImageCount(); ++i) {
      TPXImageInfo* info = FMultiBitmap->GetImageInfo(i);
      // An entry without a file name has no other source for its picture, and the selected one may
      // be handed out through FSelectedBitmap, so both keep theirs.
      if (info->Image && !info->FileName.empty() && i != FSelectedImage) {
        FMultiBitmap->Cache()->DeleteImage(info->Image);
        info->Image = nullptr;
      }
    }
    ClearRendered();
  }
  // The shared data is settled by now, and loaders needn't wait for the layout.
  lock.unlock();
  if (changed.Contains(pxtxFillWithImgBackground)) UpdateLayout(false, false);
}

void TPixoranMView::SetDisplayMode(TPXMDisplayMode Value) {
  // While playing the mode is only remembered for the end of playing.
  if (FPlaying) {
    FPlayDisplayMode = Value;
    return;
  }
  FDisplayMode = Value;
  UpdateLayout(false, false);
}

void TPixoranMView::SetGridWidth(int32_t Value) {
  FGridWidth = Value;
  FColumnsInUse = Value;
  UpdateLayout(false, false);
}

void TPixoranMView::SetVisibleSelection(bool Value) {
  FVisibleSelection = Value;
  UpdateLayout(false, false);
}

void TPixoranMView::SetSelectionWidth(int32_t Value) {
  FSelectionWidth = Value;
  UpdateLayout(false, false);
}

void TPixoranMView::SetSelectionColor(TColor Value) {
  if (FSelectionColor == Value) return;
  FSelectionColor = Value;
  UpdateLayout(false, false);
}

void TPixoranMView::SetThumbnailsBorderWidth(int32_t Value) {
  if (FThumbnailsBorderWidth == Value) return;
  FThumbnailsBorderWidth = Value;
  UpdateLayout(true, false);
}

void TPixoranMView::SetThumbnailsBorderColor(TColor Value) {
  if (FThumbnailsBorderColor == Value) return;
  FThumbnailsBorderColor = Value;
  UpdateLayout(false, false);
}

void TPixoranMView::SetEnableMultiSelect(bool Value) {
  if (FEnableMultiSelect == Value) return;
  FEnableMultiSelect = Value;
  UpdateLayout(false, false);
}

void TPixoranMView::SetEnableAlphaChannel(bool Value) {
  FEnableAlphaChannel = Value;
  UpdateLayout(true, false);
}

void TPixoranMView::SetCheckboxes(TPXMCheckboxType Value) {
  if (FCheckboxes == Value) return;
  FCheckboxes = Value;
  Invalidate();
}

void TPixoranMView::SetBiDiMode(TBiDiMode Value) {
  if (FBiDiMode == Value) return;
  FBiDiMode = Value;
  UpdateLayout(false, false);
}

void TPixoranMView::SetFillThumbnail(bool Value) {
  FFillThumbnail = Value;
  UpdateLayout(true, false);
}

void TPixoranMView::SetImageCacheSize(int32_t Value) {
  FMultiBitmap->SetMaxImagesInMemory(Value);
  // Both caches get the same limit. NewImageCache reads it back from the multi-bitmap, so a cache
  // made later keeps it.
  FICache->SetMaxMapped(Value);
}

void TPixoranMView::SetBackgroundStyle(TPXBackgroundStyle Value) {
  FBackgroundStyle = Value;
  UpdateLayout(true, false);
}

void TPixoranMView::SetThumbnailsBackgroundStyle(TPXBackgroundStyle Value) {
  FThumbnailsBackgroundStyle = Value;
  UpdateLayout(true, false);
}

void TPixoranMView::SetGradientEndColor(TColor Value) {
  FGradientEndColor = Value;
  UpdateLayout(true, false);
}

void TPixoranMView::SetWallpaper(TPicture* Value) {
  // Copies into the view's own picture; the caller keeps ownership of Value.
  FWallpaper->Assign(Value);
  UpdateLayout(true, false);
}

void TPixoranMView::SetWallpaperStyle(TPXWallpaperStyle Value) {
  if (FWallpaperStyle == Value) return;
  FWallpaperStyle = Value;
  UpdateLayout(true, false);
}

void TPixoranMView::SetThumbnailsInternalBorder(bool Value) {
  if (FThumbnailsInternalBorder == Value) return;
  FThumbnailsInternalBorder = Value;
  UpdateLayout(true, false);
}

void TPixoranMView::SetThumbnailsInternalBorderColor(TColor Value) {
  if (FThumbnailsInternalBorderColor == Value) return;
  FThumbnailsInternalBorderColor = Value;
  UpdateLayout(false, false);
}

void TPixoranMView::SetShowThumbnailHint(bool Value) {
  FShowThumbnailHint = Value;
  // Turning it on also needs the control's general hint switch. Turning it off clears the hint
  // text and leaves that switch as it is, since other hints may use it.
  if (Value) SetShowHint(true);
  else SetHint("");
}

void TPixoranMView::SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle, TColor BackgroundColor,
                                       TColor SecondColor) {
  FChessboardSize = Size;
  FChessboardBrushStyle = BrushStyle;
  // Records whether a second colour was given. clNone in either colour means to leave the present
  // one alone. The second colour is kept in the same field as the gradient's end colour, so
  // setting one replaces the other.
  FChessboardSecondColor = SecondColor != clNone;
  if (BackgroundColor != clNone) SetBackground(BackgroundColor);
  if (SecondColor != clNone) SetGradientEndColor(SecondColor);
}
