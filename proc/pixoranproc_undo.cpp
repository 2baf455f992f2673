// The undo and redo stores of TPixoranProc: saving states of the picture, the selection, the
// vector objects and the layers, and restoring them, moving the states passed over into the
// other store.
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/hypxutils.h"
#include "core/hypxutils_threads.h"
#include "core/pxkernels_blur.h"  // RunProcBands
#include "core/pxxBitmaps.h"
#include "proc/pixoranproc.h"

// ---------------------------------------------------------------------------------------------
// TPXUndoStore

TPXUndoStore::~TPXUndoStore() { Clear(); }

// FObjects and FInfos run in parallel: the same index means the same entry, 0 being the oldest and
// the last one the newest. The returned record stays owned by the store and is valid until its
// entry is deleted; growth of the vectors does not move it. Caption and LayerIndex are left to the
// caller.
TPXUndoStoreInfo* TPXUndoStore::Add(std::unique_ptr<TObject> Object, TPXUndoSource Source, int32_t OperationCode,
                                    int32_t ImageIndex) {
  auto info = std::make_unique<TPXUndoStoreInfo>();
  info->Source = Source;
  info->OperationCode = OperationCode;
  info->ImageIndex = ImageIndex;
  TPXUndoStoreInfo* result = info.get();
  FObjects.push_back(std::move(Object));
  FInfos.push_back(std::move(info));
  return result;
}

// Both vectors lose the same index, and later entries move down by one. Pointers to this entry's
// object and record are invalid afterwards.
void TPXUndoStore::Delete(int32_t Index) {
  if (!Valid(Index)) return;
  FObjects.erase(FObjects.begin() + Index);
  FInfos.erase(FInfos.begin() + Index);
}

// Hands over the object but leaves the entry in place with a null object, so the caller still has
// to Delete the index.
std::unique_ptr<TObject> TPXUndoStore::TakeObject(int32_t Index) {
  if (!Valid(Index)) return nullptr;
  return std::move(FObjects[Index]);
}

void TPXUndoStore::Clear() {
  // Newest first, so temporary files go in the order they came.
  while (!FObjects.empty()) {
    FObjects.pop_back();
    FInfos.pop_back();
  }
}

// For an index out of range the getters from here on give a neutral value (null, empty text,
// pxuUnknown, 0 or -1) and the setters do nothing. Callers may therefore pass a computed index
// unchecked, as UndoCaptions does.
TObject* TPXUndoStore::Object(int32_t Index) const { return Valid(Index) ? FObjects[Index].get() : nullptr; }
TPXUndoStoreInfo* TPXUndoStore::Info(int32_t Index) const { return Valid(Index) ? FInfos[Index].get() : nullptr; }
std::string TPXUndoStore::Caption(int32_t Index) const { return Valid(Index) ? FInfos[Index]->Caption : ""; }
void TPXUndoStore::SetCaption(int32_t Index, const std::string& Value) {
  if (Valid(Index)) FInfos[Index]->Caption = Value;
}
TPXUndoSource TPXUndoStore::Source(int32_t Index) const { return Valid(Index) ? FInfos[Index]->Source : pxuUnknown; }
void TPXUndoStore::SetSource(int32_t Index, TPXUndoSource Value) {
  if (Valid(Index)) FInfos[Index]->Source = Value;
}
int32_t TPXUndoStore::OperationCode(int32_t Index) const { return Valid(Index) ? FInfos[Index]->OperationCode : 0; }
void TPXUndoStore::SetOperationCode(int32_t Index, int32_t Value) {
  if (Valid(Index)) FInfos[Index]->OperationCode = Value;
}
int32_t TPXUndoStore::ImageIndex(int32_t Index) const { return Valid(Index) ? FInfos[Index]->ImageIndex : -1; }
void TPXUndoStore::SetImageIndex(int32_t Index, int32_t Value) {
  if (Valid(Index)) FInfos[Index]->ImageIndex = Value;
}
int32_t TPXUndoStore::LayerIndex(int32_t Index) const { return Valid(Index) ? FInfos[Index]->LayerIndex : -1; }
void TPXUndoStore::SetLayerIndex(int32_t Index, int32_t Value) {
  if (Valid(Index)) FInfos[Index]->LayerIndex = Value;
}

// ---------------------------------------------------------------------------------------------
// Layer records

bool IPXProcessingHost::PeekLayerRecordHeader(TStream* Stream, bool Restore, int32_t& Size, uint8_t& Kind,
                                              TGUID& GUID) {
  // The head is read in one piece and taken apart by offset: size at 0, kind at 8 and the GUID in
  // bytes 12 to 27; bytes 4 to 7 are passed over.
  const int64_t start = Stream->Position();
  uint8_t head[PXLayerRecordHeaderSize];
  const bool complete = Stream->Read(head, PXLayerRecordHeaderSize) == PXLayerRecordHeaderSize;
  if (complete) {
    int32_t kind = 0;
    std::memcpy(&Size, head, 4);
    std::memcpy(&kind, head + 8, 4);
    // The stored kind has four bytes, of which the lowest is kept: 0x0102 gives 2.
    Kind = static_cast<uint8_t>(kind & 0xFF);
    std::memcpy(&GUID.D1, head + 12, 4);
    std::memcpy(&GUID.D2, head + 16, 2);
    std::memcpy(&GUID.D3, head + 18, 2);
    std::memcpy(GUID.D4, head + 20, 8);
  }
  // A short read goes back to the start whatever Restore says, and leaves the output values
  // untouched. Only a complete head with Restore false leaves the stream behind the head.
  if (Restore || !complete) Stream->SetPosition(start);
  return complete;
}

namespace {
bool SameGUID(const TGUID& A, const TGUID& B) {
  return A.D1 == B.D1 && A.D2 == B.D2 && A.D3 == B.D3 && std::memcmp(A.D4, B.D4, sizeof A.D4) == 0;
}
}  // namespace

// Records are matched to layers by GUID, so a layer that has changed its place is still found, and
// a record whose layer is gone is skipped. Records before a damaged one are already loaded when
// the exception is thrown.
void RestoreLayerRecords(IPXProcessingHost* Host, TStream* Stream) {
  if (!Host || !Stream) return;
  const int64_t size = Stream->Size();
  int64_t pos = 0;
  Stream->SetPosition(0);
  while (pos < size) {
    int32_t recordSize = 0;
    uint8_t kind = 0;
    TGUID guid;
    // A record must hold at least its head and end inside the stream; anything else would loop
    // or seek backwards.
    if (!Host->PeekLayerRecordHeader(Stream, true, recordSize, kind, guid) || recordSize < PXLayerRecordHeaderSize ||
        recordSize > size - pos)
      throw EPXException("PXN File has been corrupted");
    int32_t found = -1;
    for (int32_t i = 0; i < Host->GetLayersCount() && found < 0; ++i)
      if (SameGUID(Host->LayerGUID(i), guid)) found = i;
    if (found >= 0) {
      // The loader gets the stream at the start of the record, head included.
      Stream->SetPosition(pos);
      Host->LoadLayerFromStream(found, Stream);
    }
    // The size counts the head too: records of 100 and 60 bytes start at 0 and 100 in a stream of
    // 160. The position is set from pos, so it does not matter where the loader stopped.
    pos += recordSize;
    Stream->SetPosition(pos);
  }
}

// ---------------------------------------------------------------------------------------------
// Counts and captions

bool TPixoranProc::CanUndo() { return FUndoStore->Count() > 0; }
bool TPixoranProc::CanRedo() { return FRedoStore->Count() > 0; }
int32_t TPixoranProc::UndoCount() { return FUndoStore->Count(); }
int32_t TPixoranProc::RedoCount() { return FRedoStore->Count(); }
// Public indexes count from the newest entry, the store's from the oldest: with 5 entries, Index 0
// reads slot 4 and Index 4 slot 0. Index 5 gives slot -1 and so an empty text.
std::string TPixoranProc::UndoCaptions(int32_t Index) { return FUndoStore->Caption(FUndoStore->Count() - 1 - Index); }
std::string TPixoranProc::RedoCaptions(int32_t Index) { return FRedoStore->Caption(FRedoStore->Count() - 1 - Index); }

// Stores only the limit. Surplus entries stay until the next save, when MakeRoom deletes the
// oldest. With limit 0 nothing more is saved, but entries already there can still be undone.
void TPixoranProc::SetUndoLimit(int32_t Value) { FUndoLimit = std::max(0, Value); }

namespace {
// Serves all four info getters. Caption and ItemIndex may be null when the caller does not want
// them. Without an entry Caption is not written and keeps the caller's text.
void ReadInfo(TPXUndoStore* Store, int32_t Index, TPXUndoSource& Source, int32_t& OperationCode,
              std::string* Caption, int32_t* ItemIndex) {
  const int32_t i = Store->Count() - 1 - Index;
  const TPXUndoStoreInfo* info = Index >= 0 ? Store->Info(i) : nullptr;
  if (!info) {
    Source = pxuUnknown;
    OperationCode = 0;
    if (ItemIndex) *ItemIndex = -1;
    return;
  }
  Source = info->Source;
  OperationCode = info->OperationCode;
  if (Caption) *Caption = info->Caption;
  // The image index wins when it is set; otherwise the layer index is reported, which is -1 when
  // neither is known.
  if (ItemIndex) *ItemIndex = info->ImageIndex >= 0 ? info->ImageIndex : info->LayerIndex;
}
}  // namespace

void TPixoranProc::GetUndoInfo(int32_t Index, TPXUndoSource& Source, int32_t& OperationCode, std::string& Caption,
                               int32_t& ItemIndex) {
  ReadInfo(FUndoStore.get(), Index, Source, OperationCode, &Caption, &ItemIndex);
}
void TPixoranProc::GetUndoInfo(int32_t Index, TPXUndoSource& Source, int32_t& OperationCode) {
  ReadInfo(FUndoStore.get(), Index, Source, OperationCode, nullptr, nullptr);
}
void TPixoranProc::GetRedoInfo(int32_t Index, TPXUndoSource& Source, int32_t& OperationCode, std::string& Caption,
                               int32_t& ItemIndex) {
  ReadInfo(FRedoStore.get(), Index, Source, OperationCode, &Caption, &ItemIndex);
}
void TPixoranProc::GetRedoInfo(int32_t Index, TPXUndoSource& Source, int32_t& OperationCode) {
  ReadInfo(FRedoStore.get(), Index, Source, OperationCode, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Deleting

void TPixoranProc::UndoRemove() { ClearUndoAt(0); }
void TPixoranProc::ClearAllUndo() { FUndoStore->Clear(); }
void TPixoranProc::ClearAllRedo() { FRedoStore->Clear(); }
void TPixoranProc::RedoRemove() { ClearRedoAt(0); }

// Index counts from the newest entry, as in UndoAt, so UndoRemove deletes the entry that Undo
// would take next.
void TPixoranProc::ClearUndoAt(int32_t Index) {
  if (Index >= 0 && Index < FUndoStore->Count()) FUndoStore->Delete(FUndoStore->Count() - 1 - Index);
}

void TPixoranProc::ClearRedoAt(int32_t Index) {
  if (Index >= 0 && Index < FRedoStore->Count()) FRedoStore->Delete(FRedoStore->Count() - 1 - Index);
}

// ---------------------------------------------------------------------------------------------
// Saving

void TPixoranProc::MakeRoom(TPXUndoStore* Store) {
  while (Store->Count() > 0 && Store->Count() >= FUndoLimit) Store->Delete(0);
}

// Gives the saved state as an object the caller owns, or null when nothing could be saved. Only
// pxuImage uses Target, Reuse and Rows; the other sources are written to a stream by the attached
// view and need the fitting kind of view. LayerIndex stays -1 except for an image in a layer view.
std::unique_ptr<TObject> TPixoranProc::CaptureState(const TPXProcTarget& Target, TPXUndoSource Source,
                                                    int32_t& LayerIndex, TPXUndoStore* Reuse, bool Rows) {
  LayerIndex = -1;
  switch (Source) {
    case pxuImage: {
      TPXBitmap* picture = Target.Bitmap();
      if (!picture || picture->IsEmpty()) return nullptr;
      // Recorded so that EntryTarget can find the same layer again, even if another one is current
      // by then.
      if (HostIsLayerView()) LayerIndex = Target.LayerIndex();
      // A copy that does not fit the oldest entry leaves it in its store as it was.
      if (auto* oldest = Reuse ? dynamic_cast<TPXBitmap*>(Reuse->Object(0)) : nullptr;
          oldest && oldest->CopyIntoSameShape(picture, Rows)) {
        // The new state already lies in the oldest entry's storage. The object must be taken out
        // before Delete, which would otherwise destroy it; Delete then drops the emptied slot and
        // its old caption.
        std::unique_ptr<TObject> reused = Reuse->TakeObject(0);
        Reuse->Delete(0);
        return reused;
      }
      // A file copy always goes to a temporary file, its alpha channel too; a memory copy always
      // stays in memory.
      const int64_t limit = FUndoLocation == pxMemory ? std::numeric_limits<int64_t>::max() : 0;
      std::unique_ptr<TPXBitmap> copy = picture->CloneStorageAs(FUndoLocation, limit, Rows);
      // A clone without pixels counts as a failed save, so SaveState adds no entry for it.
      if (copy->IsEmpty()) return nullptr;
      return copy;
    }
    case pxuSelection: {
      if (!HostIsLayerView()) return nullptr;
      auto stream = std::make_unique<TMemoryStream>();
      FAttachedPixoran->SaveSelectionToStream(stream.get());
      return stream;
    }
    case pxuObject: {
      if (!HostIsVectorView()) return nullptr;
      auto stream = std::make_unique<TMemoryStream>();
      FAttachedPixoran->SaveObjectsToStream(stream.get(), -3);
      return stream;
    }
    case pxuLayer:
    case pxuFullLayer:
    case pxuObjectsAndLayers: {
      if (!HostIsLayerView()) return nullptr;
      // A vector view writes objects and layers together. RestoreState makes the same choice by
      // HostIsVectorView, and the two must stay matched because each loader reads its own kind of
      // stream.
      if (Source == pxuObjectsAndLayers && HostIsVectorView()) {
        auto stream = std::make_unique<TMemoryStream>();
        FAttachedPixoran->SaveAllToStream(stream.get(), -1);
        return stream;
      }
      std::unique_ptr<TStream> stream;
      // Only pxuFullLayer and pxuObjectsAndLayers go to a temporary file when undo is kept in
      // files; pxuLayer stays in memory.
      if (FUndoLocation == pxFile && Source != pxuLayer)
        stream = std::make_unique<TPXTemporaryFileStream>(MakeTempFileName("UND", "", ""));
      else
        stream = std::make_unique<TMemoryStream>();
      if (Source == pxuObjectsAndLayers) {
        FAttachedPixoran->LayersSaveToStream(stream.get(), -2, false, false, false, false, TPXProgressEvent());
      } else {
        const int32_t current = FAttachedPixoran->LayersCurrent();
        // The layers' records follow one another without a gap, as RestoreLayerRecords expects.
        // The last argument is true only for the current layer, and only with pxuFullLayer.
        for (int32_t i = 0; i < FAttachedPixoran->GetLayersCount(); ++i)
          FAttachedPixoran->SaveLayerToStream(i, stream.get(), -2, Source == pxuFullLayer && i == current);
      }
      return stream;
    }
    default:
      return nullptr;
  }
}

// Names a candidate and changes nothing: with limit 10 and 9 entries the answer is null, with 10
// entries the oldest may serve. Pixel format is not compared here; CopyIntoSameShape in
// CaptureState has the last word.
TPXUndoStore* TPixoranProc::ReusableStore(TPXUndoStore* Store, TPXBitmap* Picture) {
  // A full store gives up its oldest entry once a new state is in: an image copy of the same
  // shape takes the new state in its own storage, so a long run of saves writes into storage
  // that is already there.
  if (!Picture || Store->Count() == 0 || Store->Count() < FUndoLimit || Store->Source(0) != pxuImage) return nullptr;
  auto* oldest = dynamic_cast<TPXBitmap*>(Store->Object(0));
  // The location must match too: after FUndoLocation has changed, an entry kept in memory must not
  // receive a state meant for a file.
  return oldest && oldest->Location() == FUndoLocation && oldest->Width() == Picture->Width() &&
                 oldest->Height() == Picture->Height()
             ? Store
             : nullptr;
}

// Returns the new entry's record, still owned by the store, or null when nothing was stored;
// callers use that to decide whether to clear redo or copy a record.
TPXUndoStoreInfo* TPixoranProc::SaveState(TPXUndoStore* Store, const TPXProcTarget& Target, const std::string& Caption,
                                          TPXUndoSource Source, int32_t OperationCode) {
  if (FUndoLimit <= 0) return nullptr;
  int32_t layerIndex = -1;
  TPXUndoStore* reuse = Source == pxuImage ? ReusableStore(Store, Target.Bitmap()) : nullptr;
  // Capturing comes before MakeRoom, so a failed capture costs no old entry and the oldest is
  // still there to be reused. With limit 10 and 10 entries, reuse leaves 9, MakeRoom deletes none
  // and Add brings the count back to 10.
  std::unique_ptr<TObject> saved = CaptureState(Target, Source, layerIndex, reuse);
  if (!saved) return nullptr;
  MakeRoom(Store);
  TPXUndoStoreInfo* info = Store->Add(std::move(saved), Source, OperationCode, FUndoImageIndex);
  info->LayerIndex = layerIndex;
  // An empty caption leaves the one the record was created with.
  if (!Caption.empty()) info->Caption = Caption;
  return info;
}

void TPixoranProc::StoreUndoState(const std::string& Caption, TPXUndoSource Source, bool ClearRedo,
                                  int32_t OperationCode) {
  StoreUndoState(CurrentTarget(), Caption, Source, ClearRedo, OperationCode);
}

void TPixoranProc::StoreUndoState(const TPXProcTarget& Target, const std::string& Caption, TPXUndoSource Source,
                                  bool ClearRedo, int32_t OperationCode) {
  // With undo switched off the event is not raised either.
  if (FUndoLimit <= 0) return;
  if (Source == pxuImage && !PrepareBitmap(Target, TPXPixelFormatSet{}, false)) return;
  // Only a save that stored something clears the redo store.
  if (SaveState(FUndoStore.get(), Target, Caption, Source, OperationCode) && ClearRedo) ClearAllRedo();
  // Raised even when SaveState stored nothing, unlike in CommitUndoState, which returns before its
  // event when there is nothing to add.
  if (FOnSaveUndo) FOnSaveUndo(this, Source);
}

// First half of a save in two steps: the copy belongs to the caller, who hands it to
// CommitUndoState together with LayerIndex. It is not in the store yet, but if the oldest entry's
// storage was reused, that entry has already left the store.
std::unique_ptr<TPXBitmap> TPixoranProc::StartImageUndo(const TPXProcTarget& Target, int32_t& LayerIndex) {
  LayerIndex = -1;
  if (FUndoLimit <= 0 || !PrepareBitmap(Target, TPXPixelFormatSet{}, false)) return nullptr;
  std::unique_ptr<TObject> saved =
      CaptureState(Target, pxuImage, LayerIndex, ReusableStore(FUndoStore.get(), Target.Bitmap()), false);
  // Storage whose rows cannot be had (a file that could not be mapped) takes none.
  auto* copy = dynamic_cast<TPXBitmap*>(saved.get());
  if (!copy || !copy->ConstScanline(0) || (copy->PeekAlphaChannel() && !copy->PeekAlphaChannel()->ConstScanline(0)))
    return nullptr;
  // The same object changes its owner's type here. Without the release both pointers would delete
  // it.
  saved.release();
  return std::unique_ptr<TPXBitmap>(copy);
}

// Second half of the save begun by StartImageUndo. It makes room only now and always clears the
// redo store, where StoreUndoState leaves that to its ClearRedo argument.
void TPixoranProc::CommitUndoState(std::unique_ptr<TObject> Saved, int32_t LayerIndex, const std::string& Caption,
                                   TPXUndoSource Source, int32_t OperationCode) {
  if (!Saved || FUndoLimit <= 0) return;
  MakeRoom(FUndoStore.get());
  TPXUndoStoreInfo* info = FUndoStore->Add(std::move(Saved), Source, OperationCode, FUndoImageIndex);
  info->LayerIndex = LayerIndex;
  if (!Caption.empty()) info->Caption = Caption;
  ClearAllRedo();
  if (FOnSaveUndo) FOnSaveUndo(this, Source);
}

void TPixoranProc::SaveUndo(TPXUndoSource Source, bool ClearRedo) {
  StoreUndoState("", Source, ClearRedo, PXUndoIndexNone);
}

// Redo has no limit of its own and shares FUndoLimit. This path neither raises FOnSaveUndo nor
// touches the undo store.
void TPixoranProc::StoreRedoState(const std::string& Caption, TPXUndoSource Source) {
  if (FUndoLimit <= 0) return;
  if (Source == pxuImage && !PrepareBitmap(TPXPixelFormatSet{}, false)) return;
  SaveState(FRedoStore.get(), CurrentTarget(), Caption, Source, PXUndoIndexNone);
}

void TPixoranProc::SaveRedo(TPXUndoSource Source) { StoreRedoState("", Source); }

// ---------------------------------------------------------------------------------------------
// Restoring

TPXProcTarget TPixoranProc::EntryTarget(int32_t LayerIndex) {
  // The index is clamped because layers may have been removed since the save: index 5 with 3
  // layers left goes to layer 2. A layer without a bitmap falls back to the current target.
  if (HostIsLayerView() && LayerIndex >= 0 && FAttachedPixoran->GetLayersCount() > 0) {
    const TPXProcTarget layer = LayerTarget(std::clamp(LayerIndex, 0, FAttachedPixoran->GetLayersCount() - 1));
    if (layer.Bitmap()) return layer;
  }
  return CurrentTarget();
}

// Only reads Saved and does not take it over, so an entry that is kept can be restored again. A
// stream source whose view no longer fits is passed over silently.
void TPixoranProc::RestoreState(TPXUndoSource Source, TObject* Saved, int32_t LayerIndex) {
  if (!Saved) return;
  switch (Source) {
    case pxuImage: {
      TPXBitmap* dest = EntryTarget(LayerIndex).Bitmap();
      if (!dest) return;
      dest->AssignFrom(Saved, false);
      // A layer other than the component's target bitmap is told of its change separately, as
      // ImageChanged takes no bitmap.
      if (dest != FTargetBitmap) dest->DoChange();
      ImageChanged();
      break;
    }
    case pxuSelection:
      if (auto* stream = dynamic_cast<TStream*>(Saved); stream && HostIsLayerView()) {
        // Saving or an earlier restore of a kept entry may have left the stream anywhere, so
        // reading starts from the beginning.
        stream->SetPosition(0);
        FAttachedPixoran->LoadSelectionFromStream(stream, 1);
      }
      break;
    case pxuObject:
      if (auto* stream = dynamic_cast<TStream*>(Saved); stream && HostIsVectorView()) {
        stream->SetPosition(0);
        FAttachedPixoran->LoadObjectsFromStream(stream);
      }
      break;
    case pxuLayer:
    case pxuFullLayer:
      if (auto* stream = dynamic_cast<TStream*>(Saved); stream && HostIsLayerView()) {
        // This rewinds the stream itself. The view is updated once, after all records are in.
        RestoreLayerRecords(FAttachedPixoran, stream);
        FAttachedPixoran->Update();
      }
      break;
    case pxuObjectsAndLayers:
      if (auto* stream = dynamic_cast<TStream*>(Saved); stream && HostIsLayerView()) {
        stream->SetPosition(0);
        if (HostIsVectorView()) FAttachedPixoran->LoadAllFromStream(stream);
        else FAttachedPixoran->LayersLoadFromStream(stream, false, TPXProgressEvent());
      }
      break;
    default:
      break;
  }
}

// Restores entry t and, with RemoveEntry, moves the steps passed over to the other store. With 5
// entries and Index 2, t is 2: the current state is saved under record 4, object 4 moves under
// record 3 and object 3 under record 2. Object 2 is then restored and entries 4 to 2 are deleted.
// Each state thus gets the record of the operation that led to it, so captions stay with their
// steps.
void TPixoranProc::StepAt(bool IsUndo, int32_t Index, bool RemoveEntry) {
  if (!PrepareBitmap(TPXPixelFormatSet{}, false)) return;
  TPXUndoStore* from = IsUndo ? FUndoStore.get() : FRedoStore.get();
  TPXUndoStore* to = IsUndo ? FRedoStore.get() : FUndoStore.get();
  const int32_t n = from->Count();
  if (n <= 0 || Index < 0 || Index >= n) return;
  const int32_t t = n - 1 - Index;
  // Source is not copied, because SaveState and Add have already set it.
  auto copyInfo = [](const TPXUndoStoreInfo* src, TPXUndoStoreInfo* dst) {
    dst->Caption = src->Caption;
    dst->LayerIndex = src->LayerIndex;
    dst->OperationCode = src->OperationCode;
    dst->ImageIndex = src->ImageIndex;
  };
  if (RemoveEntry) {
    // Going from newest to oldest puts the state nearest to the restored one on top of the other
    // store, so a single step the other way returns to it first.
    for (int32_t k = n - 1; k >= t; --k) {
      const TPXUndoStoreInfo* entry = from->Info(k);
      TPXUndoStoreInfo* added = nullptr;
      if (k == n - 1) {
        // The current state; redoing saves it as SaveUndo (Source, False) does, with its event.
        // An image entry saves the picture it is about to overwrite, whichever layer is current.
        added = SaveState(to, EntryTarget(entry->LayerIndex), "", entry->Source, PXUndoIndexNone);
        if (!IsUndo && FUndoLimit > 0 && FOnSaveUndo) FOnSaveUndo(this, entry->Source);
      } else if (std::unique_ptr<TObject> moved = from->TakeObject(k + 1)) {
        // With limit 0 the moved object is destroyed at the end of this branch and the other store
        // gets nothing.
        if (FUndoLimit > 0) {
          MakeRoom(to);
          added = to->Add(std::move(moved), entry->Source, PXUndoIndexNone, FUndoImageIndex);
        }
      }
      // A save that stored nothing leaves every record as it was.
      if (added) copyInfo(entry, added);
    }
  }
  // The loop takes only objects above t, so this one is still in its store.
  TObject* saved = from->Object(t);
  const TPXUndoStoreInfo* target = from->Info(t);
  bool handled = false;
  // The callback may restore the state itself by setting handled. The entries are removed
  // afterwards all the same.
  if (FUndoRedoCallback) FUndoRedoCallback(this, IsUndo, target->Source, saved, target->ImageIndex, handled);
  if (!handled) RestoreState(target->Source, saved, target->LayerIndex);
  if (RemoveEntry) {
    // Deletion waits until after the restore because saved and target belong to these entries.
    // Going downwards keeps the remaining indexes valid.
    for (int32_t k = n - 1; k >= t; --k) from->Delete(k);
    if (FAttachedPixoran) FAttachedPixoran->ImageChange(2);
  }
}

// Index 0 is the newest state. With RemoveEntry false the state is restored but both stores stay
// as they are, so the step cannot be taken back through redo.
void TPixoranProc::UndoAt(int32_t Index, bool RemoveEntry) { StepAt(true, Index, RemoveEntry); }
void TPixoranProc::Undo(bool RemoveEntry) { UndoAt(0, RemoveEntry); }
void TPixoranProc::RedoAt(int32_t Index, bool RemoveEntry) { StepAt(false, Index, RemoveEntry); }
void TPixoranProc::Redo(bool RemoveEntry) { RedoAt(0, RemoveEntry); }
