// Background loading: visible entries wait in a queue in screen order; the starter thread
// starts at most ThreadPoolSize asynchronous loaders from its head, each decoding on an I/O
// worker; a finished load is reduced to the thumbnail box and stored in its entry. The
// selected entry, frames of multi-frame files and, with ThreadPoolSize 0, every entry load
// synchronously on the calling thread. Workers reach the window only through the view's
// UI-thread queue.
#include <algorithm>
#include <mutex>

#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "io/pixoranio_sniff.h"
#include "io/pxioparams.h"
#include "mview/pxmview.h"
#include "mview/pxshell.h"
#include "platform/forms/WinUser.h"
#include "proc/pixoranproc_resample.h"

// The feeder of the background loaders: sleeps on the view's load event until something was
// queued or a load ended, then starts what the pool allows.
class TPXStarter : public TThread {
 public:
  explicit TPXStarter(TPixoranMView* View) : TThread(false), FView(View) {}

 protected:
  // Each round frees ended loads, drops queued entries that left the view, fills the pool and
  // sleeps. Slots are taken under the view lock, while freeing and starting happen outside it.
  void Execute() override {
    while (!Terminated()) {
      ++FView->FStarterCycles;
      std::vector<TPixoranMView::TPXLoaderSlot> finished;
      std::vector<TPixoranIO*> fresh;
      {
        std::lock_guard<TCriticalSection> lock(FView->FLock);
        // Termination may have been requested while this thread waited for the lock.
        if (Terminated()) break;
        FView->CleanUpLoaders(&finished);
        FView->PruneQueue();
        // The size includes abandoned loads, so one that is still winding down keeps its place in
        // the pool. NewLoader takes an entry off the queue even when it returns null, so the loop
        // moves on.
        while (!Terminated() && !FView->FLoadQueue.empty() &&
               static_cast<int32_t>(FView->FLoaders.size()) < FView->FThreadPoolSize)
          if (TPixoranIO* io = FView->NewLoader()) fresh.push_back(io);
        // The idle event is reset before the new loads start, so StopLoaders cannot take them for
        // finished.
        FView->UpdateLoadersIdle();
      }
      finished.clear();  // each waits for its worker to end, outside the lock
      // Outside the lock too: a loader's operations hold its own lock, and its completion then
      // takes the view's.
      for (TPixoranIO* io : fresh) FView->StartLoader(io);
      // A signal given after the lock was released stays set, so the wait returns at once and the
      // new work is not missed.
      if (!Terminated()) FView->FLoadEvent.WaitFor(INFINITE);
    }
  }
  // Wakes a sleeping thread, which would otherwise not notice that it should end.
  void TerminatedSet() override { FView->FLoadEvent.SetEvent(); }

 private:
  TPixoranMView* FView;
};

namespace {

// A frame is named by its file, two colons and the frame number, as in scan.tif::3.
bool IsFrameName(const std::string& FileName) { return FileName.find("::") != std::string::npos; }

bool HasExtension(const std::string& FileName, const char* Ext) {
  // The length is checked before the tail is cut off, since the subtraction would wrap around for
  // a name shorter than the extension.
  const size_t n = std::char_traits<char>::length(Ext);
  return FileName.size() >= n && SameText(FileName.substr(FileName.size() - n), Ext);
}

bool IsMetafileName(const std::string& FileName) {
  return HasExtension(FileName, ".emf") || HasExtension(FileName, ".wmf");
}

}  // namespace

// --- life cycle ------------------------------------------------------------------------------

void TPixoranMView::CreateLoading() {
  FOwnLoader = std::make_unique<TPixoranIO>(nullptr);
  // Comes last because the thread works on the view's queue and loaders as soon as it runs.
  FStarter = TThread::Create<TPXStarter>(this);
}

void TPixoranMView::DestroyLoading() {
  // Set first, so that a load ending from now on stores nothing. The starter then ends before the
  // loaders are stopped, or it could start new ones.
  FLoadingClosed = true;
  if (FStarter) {
    FStarter->Terminate();
    FLoadEvent.SetEvent();
    FStarter.reset();  // waits for the thread
  }
  StopLoaders();
  std::vector<TPXLoaderSlot> left;
  {
    std::lock_guard<TCriticalSection> lock(FLock);
    // Once the slots are swapped out, FindSlot no longer knows them, and a late LoaderFinished
    // returns without touching an entry.
    left.swap(FLoaders);
  }
  left.clear();  // each loader waits for its worker, which may still want the lock
  FFrameLoaders.clear();
  FOwnLoader.reset();
}

void TPixoranMView::RunOnUIThread(std::function<void()> Call) {
  if (IsUIThread()) {
    Call();
    return;
  }
  QueueToUIThread([this, Call = std::move(Call)] {
    // The flag is read when the call runs, since closing may have begun while it was queued.
    if (!FLoadingClosed) Call();
  });
}

// --- queue and loaders -----------------------------------------------------------------------

std::vector<int32_t> TPixoranMView::LoadQueue() {
  std::lock_guard<TCriticalSection> lock(FLock);
  return FLoadQueue;
}

// Abandoned loads count as running because their workers have not ended yet.
int32_t TPixoranMView::RunningLoaders() {
  std::lock_guard<TCriticalSection> lock(FLock);
  return static_cast<int32_t>(std::count_if(FLoaders.begin(), FLoaders.end(),
                                            [](const TPXLoaderSlot& s) { return s.Tag != -1; }));
}

int32_t TPixoranMView::FrameLoaderCount() { return static_cast<int32_t>(FFrameLoaders.size()); }

// The caller holds the view lock. The event is set while no slot has an unfinished load, which
// includes having no slots, and StopLoaders waits for it.
void TPixoranMView::UpdateLoadersIdle() {
  if (std::any_of(FLoaders.begin(), FLoaders.end(), [](const TPXLoaderSlot& s) { return s.Tag != -1; }))
    FLoadersIdle.ResetEvent();
  else
    FLoadersIdle.SetEvent();
}

// Searches by loader because a slot's index can shift or be replaced by a state. The returned
// pointer points into the vector and is good just as long as the lock is held.
TPixoranMView::TPXLoaderSlot* TPixoranMView::FindSlot(TObject* IO) {
  for (TPXLoaderSlot& s : FLoaders)
    if (s.IO.get() == IO) return &s;
  return nullptr;
}

// A Tag of 0 or more is the entry's index, -1 a finished load and -2 an abandoned one. Abandoning
// asks the worker to stop but does not wait; the slot stays until the load ends and FinishSlot
// marks it -1.
void TPixoranMView::Abandon(TPXLoaderSlot& Slot) {
  Slot.Tag = -2;
  Slot.IO->SetAborting(true);
}

// An index without an entry counts as out of view and goes too. The stored layout is used because
// the starter thread, which must not measure the window, also calls this. The caller holds the
// lock.
void TPixoranMView::PruneQueue() {
  std::erase_if(FLoadQueue, [&](int32_t i) { return !InView(FLoadLayout, FMultiBitmap->GetImageInfo(i)); });
}

// Unfinished loads of entries out of view are abandoned in either case. Finished slots are moved
// to Finished when the caller passes a list, so that it can destroy them after releasing the lock;
// with null they stay.
void TPixoranMView::CleanUpLoaders(std::vector<TPXLoaderSlot>* Finished) {
  for (auto it = FLoaders.begin(); it != FLoaders.end();) {
    if (it->Tag == -1 && Finished) {
      Finished->push_back(std::move(*it));
      // The erase already yields the next slot, so the step at the loop's end is skipped.
      it = FLoaders.erase(it);
      continue;
    }
    if (it->Tag >= 0 && !InView(FLoadLayout, FMultiBitmap->GetImageInfo(it->Tag))) Abandon(*it);
    ++it;
  }
}

// Keeps queued and running loads on their entries when entries are inserted or removed before
// them: From 5 with Delta 1 turns 5 into 6. The states -1 and -2 stay as they are as long as From
// is not negative.
void TPixoranMView::ShiftLoadIndexes(int32_t From, int32_t Delta) {
  for (int32_t& i : FLoadQueue)
    if (i >= From) i += Delta;
  for (TPXLoaderSlot& s : FLoaders)
    if (s.Tag >= From) s.Tag += Delta;
}

// Returns true when the picture is present, queued or being loaded, and false when the background
// loaders will not deliver it. A negative Position appends a new entry and leaves a queued one in
// place.
bool TPixoranMView::EnqueueLoad(int32_t Index, int32_t Position) {
  std::lock_guard<TCriticalSection> lock(FLock);
  LoadLayout();  // measured once: the queue's pruning and the clean-up read what it keeps
  TPXImageInfo* info = FMultiBitmap->GetImageInfo(Index);
  // Frames are loaded synchronously by LoadImage, and entries whose ViewValue2 is 2 or 3 are not
  // loaded in the background.
  if (!info || IsFrameName(info->FileName) || info->ViewValue2 == 2 || info->ViewValue2 == 3) return false;
  bool result = false;
  if (info->Image) {
    result = true;
  } else {
    PruneQueue();
    const auto found = std::find(FLoadQueue.begin(), FLoadQueue.end(), Index);
    // Up to the queue's end, so that successive positions keep the screen order.
    const int32_t at = Position < 0 ? -1 : std::clamp(Position, 0, static_cast<int32_t>(FLoadQueue.size()));
    if (found != FLoadQueue.end()) {
      if (at >= 0) {
        FLoadQueue.erase(found);
        // Erasing made the queue one shorter, so the position is limited again: in a queue of 4,
        // moving the first entry to 4 inserts it at 3.
        FLoadQueue.insert(FLoadQueue.begin() + std::min<size_t>(size_t(at), FLoadQueue.size()), Index);
      }
      result = true;
    } else if (std::any_of(FLoaders.begin(), FLoaders.end(), [Index](const TPXLoaderSlot& s) { return s.Tag == Index; })) {
      result = true;
    } else {
      CleanUpLoaders(nullptr);  // the finished ones are freed by the starter, off this thread
      // Pictures supplied by a handler are fetched in LoadImage, not on a worker.
      if (info->ImageIndex >= 0 && (FOnImageIDRequest || FOnImageIDRequestEx)) {
        result = false;
      } else if (!info->FileName.empty() && !IsDevicePath(info->FileName)) {
        if (at < 0) FLoadQueue.push_back(Index);
        else FLoadQueue.insert(FLoadQueue.begin() + at, Index);
        result = true;
      }
    }
  }
  // Signalled even when nothing was added, since the starter also has finished and abandoned loads
  // to clear away.
  FLoadEvent.SetEvent();
  return result;
}

void TPixoranMView::DequeueImage(int32_t Index) {
  std::lock_guard<TCriticalSection> lock(FLock);
  std::erase(FLoadQueue, Index);
  for (TPXLoaderSlot& s : FLoaders)
    if (s.Tag == Index) {
      // One match is enough: EnqueueLoad does not queue an entry that a running slot already
      // holds.
      Abandon(s);
      break;
    }
}

void TPixoranMView::StopLoaders() {
  {
    std::lock_guard<TCriticalSection> lock(FLock);
    FLoadQueue.clear();
    for (TPXLoaderSlot& s : FLoaders)
      if (s.Tag >= 0) Abandon(s);
    UpdateLoadersIdle();
  }
  // The wait is outside the lock, which the workers need in order to finish. It gives up after a
  // second, so loads may still be running when this returns.
  FLoadersIdle.WaitFor(1000);
}

std::string TPixoranMView::LoadFileName(int32_t Index) {
  std::string name = ImageFileName(Index);
  if (FOnGetLoadFilename) FOnGetLoadFilename(this, Index, name);
  return name;
}

// The caller holds the lock. The slot owns the loader and its bitmap through pointers, so the
// returned address stays valid when the vector grows or moves its slots.
TPixoranIO* TPixoranMView::NewLoader() {
  const int32_t index = FLoadQueue.front();
  FLoadQueue.erase(FLoadQueue.begin());
  // The entry may have been removed while its index was queued.
  if (!FMultiBitmap->IsValidIndex(index)) return nullptr;
  TPXLoaderSlot& slot = FLoaders.emplace_back();
  slot.Tag = index;
  slot.Bitmap = std::make_unique<TPXBitmap>();
  slot.IO = std::make_unique<TPixoranIO>(nullptr);
  return slot.IO.get();
}

// Ends a load that did not get as far as LoaderFinished.
void TPixoranMView::EndLoader(TPixoranIO* IO) {
  std::lock_guard<TCriticalSection> lock(FLock);
  FinishSlot(FindSlot(IO));
}

// A null slot is accepted. The state changes before the events are signalled, because the woken
// starter frees slots marked -1 and fills the place in the pool.
void TPixoranMView::FinishSlot(TPXLoaderSlot* Slot) {
  if (Slot) Slot->Tag = -1;
  UpdateLoadersIdle();
  FLoadEvent.SetEvent();
}

void TPixoranMView::StartLoader(TPixoranIO* IO) {
  try {
    TPXBitmap* bitmap;
    {
      std::lock_guard<TCriticalSection> lock(FLock);
      TPXLoaderSlot* slot = FindSlot(IO);
      if (!slot) return;
      bitmap = slot->Bitmap.get();
    }
    // The bitmap belongs to the slot, which is not freed before it is marked finished, so the
    // pointer may be used without the lock.
    IO->SetAttachedBitmap(bitmap);
    std::string name;
    TColor background = clWhite;
    // The view's settings as they stand when the load starts; the UI thread changes them under
    // the lock.
    TPXThumbRules rules;
    TPXMThumbnailOptionsEx thumbOptions;
    TPXMIOOptionsEx ioOptions;
    {
      // The entry may have moved or gone since it left the queue: the slot follows it.
      std::lock_guard<TCriticalSection> lock(FLock);
      TPXLoaderSlot* slot = FindSlot(IO);
      TPXImageInfo* info = slot && slot->Tag >= 0 ? FMultiBitmap->GetImageInfo(slot->Tag) : nullptr;
      if (!info) {
        // EndLoader enters the lock again, which a critical section allows to the thread that
        // already holds it.
        EndLoader(IO);
        return;
      }
      background = info->Background;
      SetImageParamsSize(slot->Tag, IO->Params(), false);
      name = LoadFileName(slot->Tag);
      rules = ThumbRules();
      thumbOptions = FThumbnailOptionsEx;
      ioOptions = FIOOptionsEx;
      // Remembered so that LoaderFinished can tell whether the option was switched during the
      // load.
      slot->IconsOnly = thumbOptions.Contains(pxtxOnlyShowIcons);
    }
    IO->SetBackground(background);
    // The handler must be in place before loading begins, since it is what ends the slot.
    IO->SetOnFinishWork(TNotifyEvent(this, &TPixoranMView::LoaderFinished));
    IO->AsyncMode = true;
    // With icons only the picture is not decoded. Either the file's parameters alone are read, or
    // the load counts as finished at once and LoaderFinished makes the icon.
    if (thumbOptions.Contains(pxtxOnlyShowIcons)) {
      if (ioOptions.Contains(pxixWantParams)) IO->ParamsFromFileByExtension(name, false);
      else LoaderFinished(IO);
    } else if (rules.StoreType != pxtNormal && IsVideoFileForShell(name)) {
      // The shell picture is fetched on the starter thread itself, so completion is called by
      // hand. A failure is marked as aborted, which leads to an icon.
      if (!ShellThumbnail(name, bitmap, rules.BoxW, rules.BoxH)) IO->SetAborting(true);
      LoaderFinished(IO);
    } else if (rules.StoreType != pxtNormal && IsMetafileName(name)) {
      IO->ImportMetafile(name, rules.BoxW, -1, false);
    } else {
      IO->SetWicFastLoading(false);
      if (ioOptions.Contains(pxixLoadOnlyByFileExt)) IO->LoadFromFileByExtension(name, false);
      else IO->LoadFromFileAuto(name);
    }
  } catch (...) {
    // Nothing runs for it (a worker that could not start left no trace): the next clean-up
    // frees it, and the next paint requests the entry again.
    EndLoader(IO);
  }
}

// --- completion ------------------------------------------------------------------------------

void TPixoranMView::LoaderFinished(TObject* Sender) {
  // Completion has three steps: the slot is checked under the lock, the picture is reduced without
  // it, and the result is stored under it again. The long middle step thus does not block painting
  // or the other loaders.
  auto* io = dynamic_cast<TPixoranIO*>(Sender);
  if (!io) return;
  TPXBitmap* bitmap = nullptr;
  uint8_t kind = 0;
  TPXThumbRules rules;
  {
    std::lock_guard<TCriticalSection> lock(FLock);
    TPXLoaderSlot* slot = FindSlot(io);
    if (!slot) return;
    bitmap = slot->Bitmap.get();
    // A load that produced no picture counts as failed and gets an icon below.
    if (bitmap && bitmap->Width() == 0) io->SetAborting(true);
    if (FLoadingClosed || !bitmap || slot->Tag < 0) {
      // Abandoned or shutting down: nothing of it reaches an entry.
      FinishSlot(slot);
      return;
    }
    if (!LoadKeepsIconsOnly(*slot)) {
      // The icons-only option changed since the load started and dropped the entry's picture (a
      // load without the picture would pass for a failed one): the next paint asks again.
      FinishSlot(slot);
      RunOnUIThread([this] { Invalidate(); });
      return;
    }
    try {
      // The rules are copied under the lock because the reduction runs without it.
      rules = ThumbRules();
      if (TPXImageInfo* info = FMultiBitmap->GetImageInfo(slot->Tag)) kind = static_cast<uint8_t>(info->ViewValue2);
      if (slot->IconsOnly || io->Aborting()) MakeIconThumbnail(bitmap, slot->Tag, kind);
      else if (kind != 2 && kind != 3) kind = 0;  // a picture now, where an icon may have been
    } catch (...) {
      // The slot has to be finished on this way out too, or it would occupy the pool for good.
      FinishSlot(slot);
      return;
    }
  }
  std::unique_ptr<TPXBitmap> thumbnail;
  try {
    // The slot is not yet marked finished, so the starter leaves its bitmap alone meanwhile. A
    // null result means that the loaded bitmap is stored as it is, and so does a failure here.
    thumbnail = MakeThumbnail(bitmap, true, rules);
  } catch (...) {
    thumbnail.reset();
  }
  {
    std::lock_guard<TCriticalSection> lock(FLock);
    // Searched again because slots may have moved in the vector while the lock was free.
    TPXLoaderSlot* slot = FindSlot(io);
    try {
      // The entry may have moved meanwhile: the slot follows it. The icons-only option may have
      // changed meanwhile too, as above.
      if (slot && slot->Tag >= 0 && LoadKeepsIconsOnly(*slot))
        StoreLoaded(slot->Tag, io, thumbnail ? thumbnail.get() : bitmap, kind);
    } catch (...) {
      // The entry keeps what it had.
    }
    // From here the starter may free the loader and the bitmap, so neither may be used afterwards.
    FinishSlot(slot);
  }
  RunOnUIThread([this] { Invalidate(); });
}

// Compares the option as it is now with the one recorded when the load started. Both callers hold
// the lock.
bool TPixoranMView::LoadKeepsIconsOnly(const TPXLoaderSlot& Slot) const {
  return FThumbnailOptionsEx.Contains(pxtxOnlyShowIcons) == Slot.IconsOnly;
}

// Shared end of background and synchronous loads. Both callers hold the view lock.
void TPixoranMView::StoreLoaded(int32_t Index, TPixoranIO* IO, TPXBitmap* Bitmap, uint8_t Kind) {
  TPXImageInfo* info = FMultiBitmap->GetImageInfo(Index);
  if (!info) return;
  TIOParams* params = IO->Params();
  // Dropped before the parameters are copied to the entry, so that the copy does not hold the data
  // either.
  ClearThumbMetadata(params);
  if (TIOParams* kept = FMultiBitmap->GetParams(Index)) kept->Assign(params);  // what the I/O component shows
  info->Background = IO->Background();
  // The values 2 and 3 mark entries that a load must not reclassify.
  if (info->ViewValue2 != 2 && info->ViewValue2 != 3) info->ViewValue2 = Kind;
  SetImageBitmap(Index, Bitmap);
  // The size comes from the file and not from the stored bitmap, which may be reduced. After a
  // failed load the previous values stay.
  if (!IO->Aborting() && params->OriginalWidth > 0 && params->OriginalHeight > 0) {
    FMultiBitmap->SetImageOriginalWidth(Index, params->OriginalWidth);
    FMultiBitmap->SetImageOriginalHeight(Index, params->OriginalHeight);
  }
  if (GlobalSettingsInstance()->FUseExifDate != 0) {
    const TDateTime taken = params->GetExifDateTimeOriginalValue();
    // The file's date is replaced when the picture has a date of its own.
    if (taken > 0) info->FileDate = taken;
  }
  // Runs on the thread that finished the load, with the view lock held, so a handler for a
  // background load is not on the UI thread.
  if (FOnImageLoaded) FOnImageLoaded(this, Index);
}

// --- parameters ------------------------------------------------------------------------------

void TPixoranMView::SetImageParamsSize(int32_t Index, TIOParams* Params, bool WantFull) {
  if (WantFull || FStoreType == pxtNormal) {
    Params->PrepareForThumbnail(0, 0, false);
  } else {
    const TPXLoadLayout layout = LoadLayout();
    // The fast kind asks the decoder for three times the box: a box of 150 x 100 requests 450 x
    // 300.
    const int32_t k = FStoreType == pxtFastThumb ? 3 : 1;
    Params->PrepareForThumbnail(layout.BoxW * k, layout.BoxH * k, true);
  }
  // Set before the handler runs, so that the handler can still change it.
  Params->SetAutoRotate(false);
  if (FOnCreateParams) FOnCreateParams(this, Index, Params);
}

void TPixoranMView::ClearThumbMetadata(TIOParams* Params) {
  // Normal storage keeps the file's full data; the thumbnail kinds do without these blocks.
  if (FStoreType == pxtNormal || !Params) return;
  Params->TIFF_PhotoshopResources.clear();
  Params->TIFF_PhotoshopLayers.clear();
}

// --- synchronous loads -----------------------------------------------------------------------

TPixoranIO* TPixoranMView::FrameLoader(const std::string& FileName) {
  // Frames of one file share a loader, found by its exact name. The list owns the loaders, and
  // DestroyLoading clears it.
  for (TPXFrameLoader& f : FFrameLoaders)
    if (f.FileName == FileName) return f.IO.get();
  TPXFrameLoader& f = FFrameLoaders.emplace_back();
  f.FileName = FileName;
  f.IO = std::make_unique<TPixoranIO>(nullptr);
  f.IO->Params()->FileName = FileName;
  return f.IO.get();
}

double TPixoranMView::LoadFrame(TPixoranIO* IO, const std::string& FileName, int32_t FrameIndex) {
  TPXFileType type = FileTypeFromFileName(FileName);
  // The content is examined when the name does not tell the type.
  if (type == pxftUnknown) type = FindFileFormat(FileName, 0);
  TIOParams* params = IO->Params();
  // The frame has to be chosen before the load, which reads it from the parameters.
  params->SetImageIndex(FrameIndex);
  if (type == pxftUnknown || type == pxftAVI || type == pxftWMV || type == pxftMPEG) {
    IO->LoadFromFile(FileName, type);
    return params->GetImageDelayTime();
  }
  IO->LoadFromFileAuto(FileName);
  // GIF counts delays in hundredths of a second, so 10 becomes 100 milliseconds. Other formats
  // loaded this way report 0.
  return type == pxftGIF ? params->GIF_DelayTime * 10.0 : 0.0;
}

// Returns whether a picture was obtained. A file that cannot be read still leaves an icon in the
// entry, while an unknown entry, one without a name or an unanswered request returns false with
// nothing stored.
bool TPixoranMView::LoadImage(int32_t Index, bool WantFull) {
  // Takes the entry away from the background loaders first, whose late result could otherwise
  // replace this one.
  DequeueImage(Index);
  std::lock_guard<TCriticalSection> lock(FLock);
  TPXImageInfo* info = FMultiBitmap->GetImageInfo(Index);
  if (!info) return false;
  const bool thumbMode = !WantFull && FStoreType != pxtNormal;

  // The bitmap handler comes before the extended one, and an entry that either handles does not
  // fall back to its file name.
  if (info->ImageIndex >= 0 && FOnImageIDRequest) {
    TBitmap* given = nullptr;
    FOnImageIDRequest(this, Index, info->ImageIndex, given);
    if (!given) return false;
    SetImage(Index, given);
    return true;
  }
  if (info->ImageIndex >= 0 && FOnImageIDRequestEx) {
    TPXBitmap* given = nullptr;
    FOnImageIDRequestEx(this, Index, info->ImageIndex, given);
    if (!given) return false;
    SetImageBitmap(Index, given);
    return true;
  }
  if (info->FileName.empty()) return false;

  const size_t frameAt = info->FileName.find("::");
  const bool frame = frameAt != std::string::npos;
  // Frames use the loader kept for their file; other entries share the view's own.
  TPixoranIO* io = frame ? FrameLoader(info->FileName.substr(0, frameAt)) : FOwnLoader.get();
  int32_t frameIndex = 0;
  // For scan.tif::3 the frame index is 3, and text that is no number gives 0.
  if (frame) frameIndex = StrToIntDef(info->FileName.substr(frameAt + 2), 0);

  TPXBitmap bitmap;
  io->SetAttachedBitmap(&bitmap);
  io->SetBackground(info->Background);
  io->SetOnProgress(FOnIOProgress);
  // An abort left over from the loader's previous use would make this load count as failed.
  io->SetAborting(false);
  SetImageParamsSize(Index, io->Params(), WantFull);
  io->Params()->OriginalWidth = 0;  // this loader is reused: no size of an earlier file remains
  io->Params()->OriginalHeight = 0;
  if (FMIO) io->SetAutoAdjustDPI(FMIO->AutoAdjustDPI());
  std::string name = LoadFileName(Index);
  // The name after LoadFileName still carries the frame part, which the loader must not see.
  // Without colons the minimum keeps the whole name.
  if (frame) name = name.substr(0, std::min(name.find("::"), name.size()));

  uint8_t kind = static_cast<uint8_t>(info->ViewValue2);
  // An exception becomes an aborted load, so a damaged file ends as an icon and does not stop the
  // caller.
  const auto guarded = [io](auto&& Load) {
    try {
      Load();
    } catch (...) {
      io->SetAborting(true);
    }
  };
  if (FThumbnailOptionsEx.Contains(pxtxOnlyShowIcons)) {
    guarded([&] {
      MakeIconThumbnail(&bitmap, Index, kind);
      if (FIOOptionsEx.Contains(pxixWantParams)) io->ParamsFromFileByExtension(name, false);
    });
    // The icon is the wanted result here, so failing to read the parameters does not count as a
    // failed load.
    io->SetAborting(false);
  } else if (frame) {
    guarded([&] {
      // Aborting the attached I/O component also skips the frames still to be loaded.
      if (FMIO && FMIO->Aborting()) io->SetAborting(true);
      else FMultiBitmap->SetImageDelayTime(Index, LoadFrame(io, name, frameIndex));
    });
  } else if (thumbMode && IsVideoFileForShell(name)) {
    guarded([&] {
      const TPXLoadLayout layout = LoadLayout();
      io->SetAborting(!ShellThumbnail(name, &bitmap, layout.BoxW, layout.BoxH));
    });
  } else if (thumbMode && IsMetafileName(name)) {
    guarded([&] { io->ImportMetafile(name, LoadLayout().BoxW, -1, false); });
  } else if (IsDevicePath(name)) {
    // No portable-device source is attached here: such entries show their icon.
    io->SetAborting(true);
  } else {
    guarded([&] {
      io->SetWicFastLoading(false);
      if (FIOOptionsEx.Contains(pxixLoadOnlyByFileExt)) io->LoadFromFileByExtension(name, false);
      else io->LoadFromFileAuto(name);
      // A picture less than 2 pixels wide or high counts as unreadable and is replaced by an icon.
      if (bitmap.Width() < 2 || bitmap.Height() < 2) io->SetAborting(true);
    });
  }
  const bool read = !io->Aborting();
  // The outcome was taken before this call, so the return value tells of the file and not of the
  // icon.
  if (!read) MakeIconThumbnail(&bitmap, Index, kind);
  else if (!FThumbnailOptionsEx.Contains(pxtxOnlyShowIcons) && kind != 2 && kind != 3) kind = 0;
  StoreLoaded(Index, io, &bitmap, kind);
  // The bitmap is local and the loader outlives it, so the link must be cut before returning.
  io->SetAttachedBitmap(nullptr);
  return read;
}

// --- thumbnails ------------------------------------------------------------------------------

TPixoranMView::TPXThumbRules TPixoranMView::ThumbRules() {
  std::lock_guard<TCriticalSection> lock(FLock);
  const TPXLoadLayout layout = LoadLayout();
  return {FStoreType, layout.BoxW, layout.BoxH, FThumbnailOptionsEx.Contains(pxtxStretchSmallImages),
          FThumbnailResampleFilter};
}

TPixoranMView::TPXLoadLayout TPixoranMView::LoadLayout() {
  std::lock_guard<TCriticalSection> lock(FLock);
  // Measuring is left to the UI thread. Others get the values last stored, which is why
  // EnqueueLoad and UpdateLayout call this before the loaders depend on them.
  if (IsUIThread()) {
    int32_t w, h;
    GetCellSize(0, w, h);
    // Large gaps or text lines can leave no room for the picture, and a box of at least one pixel
    // keeps the sizes derived from it valid.
    FLoadLayout.BoxW = std::max(w, 1);
    FLoadLayout.BoxH = std::max(h, 1);
    GetCellSize(1, FLoadLayout.CellW, FLoadLayout.CellH);
    FLoadLayout.ViewW = Width();
    FLoadLayout.ViewH = Height();
  }
  return FLoadLayout;
}

// Reads the current view position against a stored layout, so callers need the lock. The
// comparison is a pixel generous: a cell of width 150 at -150 still counts as in view.
bool TPixoranMView::InView(const TPXLoadLayout& Layout, const TPXImageInfo* Info) const {
  if (!Info) return false;
  const int32_t l = Info->CellLeft - FViewX, t = Info->CellTop - FViewY;
  return l <= Layout.ViewW - 1 && l + Layout.CellW >= 0 && t <= Layout.ViewH - 1 && t + Layout.CellH >= 0;
}

std::unique_ptr<TPXBitmap> TPixoranMView::MakeThumbnail(TPXBitmap* Source, bool FromLoader,
                                                        const TPXThumbRules& Rules) {
  // Returns null whenever the source should be kept as it is, so callers must be ready to use the
  // source itself.
  if (Rules.StoreType != pxtThumb) return nullptr;
  const int32_t boxW = Rules.BoxW, boxH = Rules.BoxH;
  const bool stretch = Rules.Stretch;
  const int32_t w = Source->Width(), h = Source->Height();
  if (!stretch && w <= boxW && h <= boxH) return nullptr;
  int32_t tw = boxW, th = boxH;
  if (w > 0 && h > 0) {
    int32_t visibleW, visibleH;
    CalcThumbnailFillSize(w, h, boxW, boxH, 0, tw, th, visibleW, visibleH);
    // Very long pictures would round to nothing: 10000 x 10 fitted into a box of 100 is a tenth of
    // a pixel high.
    tw = std::max(tw, 1);
    th = std::max(th, 1);
  }
  // With stretching, a differing size is enough to resample; without it, pictures are reduced but
  // not enlarged.
  const bool resample = stretch ? (tw != w || th != h) : (w > tw || h > th);
  if (!resample || w < 1 || h < 1) return nullptr;

  auto result = std::make_unique<TPXBitmap>();
  const bool filtered = Rules.Filter != rfNone;
  if (Source->PixelFormat() == px1g) {
    // Two-colour pictures are averaged to grey, which needs a target with more than one bit per
    // pixel.
    result->Allocate(tw, th, px24RGB);
    ResampleMonoToGray(Source, 0, 0, w - 1, h - 1, result.get());
  } else if (filtered && (Source->PixelFormat() == px24RGB || FromLoader)) {
    // This converts the source itself, which is acceptable for a bitmap owned by a loader; a
    // source from elsewhere gets here as 24-bit already.
    if (Source->PixelFormat() != px24RGB) Source->SetPixelFormat(px24RGB);
    TPXBitmap* from = Source;
    TPXBitmap greyed;
    if (!FromLoader && Source->HasAlphaChannel()) {
      // Fully transparent pixels turn grey, so that no hidden colour bleeds into the edges.
      greyed.AssignFrom(Source, false);
      FillTransparentPixels(&greyed, 0x808080);
      from = &greyed;
    }
    result->Allocate(tw, th, px24RGB);
    ResampleBitmap(from, result.get(), nullptr, Rules.Filter, nullptr, nullptr, nullptr);
  } else {
    // Without a filter, or for another pixel format that is not from a loader, the pixels are
    // picked and not mixed, so the format can stay.
    result->Allocate(tw, th, Source->PixelFormat());
    StretchNearest(Source, result.get(), nullptr, nullptr);
  }
  if (Source->HasAlphaChannel()) {
    TPXBitmap* alpha = Source->GetAlphaChannel();
    TPXBitmap* target = result->GetAlphaChannel();
    // Transparency is scaled separately, since the steps above handle the colours. Without a
    // filter it still gets a fast linear one.
    ResampleGray8(alpha, target, filtered ? Rules.Filter : rfFastLinear, nullptr);
    target->SetFull(alpha->Full());
  }
  return result;
}
