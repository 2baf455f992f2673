// The vector view's own keys (Escape, F2, a selected plug-in object's keys, the dialog code) and
// the object undo: steps of all objects as PXV streams, in the view's list or in the processing
// engine's undo.
#include <algorithm>

#include "core/pxsettings.h"
#include "platform/forms/Messages.h"
#include "proc/pixoranproc.h"
#include "vector/pxvect.h"

// ---------------------------------------------------------------------------------------------
// Keys

void TPixoranVect::FinishPolyline(int32_t hobj) {
  // KeyDown calls this before it resets DrawingKind, since any other value ends it here.
  if (DrawingKind != pxvkPolyline) return;
  TPXVObject& r = *GetObject(hobj);
  bool close = AutoClosePolylines == 2;
  // AutoClosePolylines 2 closes every polyline, while 1 closes it only when its ends nearly meet.
  // Each axis is compared strictly on its own: with the fallback tolerance of 10, ends 9 apart in
  // both X and Y close, but 10 apart in either does not.
  if (AutoClosePolylines == 1 && r.PolyPointCount > 1) {
    const TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
    const int32_t tolerance = settings ? settings->FClickTolerance : 10;
    const TPoint first = GetObjPolylinePoint(hobj, 0), last = GetObjPolylinePoint(hobj, r.PolyPointCount - 1);
    close = std::abs(first.X - last.X) < tolerance && std::abs(first.Y - last.Y) < tolerance;
  }
  if (close) GetObject(hobj)->PolylineClosed = 1;
}

void TPixoranVect::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (Key == VK_ESCAPE) {
    if (DrawingKind == pxvkPolyline && PolylineEndMode != 1) {
      FinishPolyline(PolylineHandle);
      AddSelObject(PXV_NEWEST);
      DoVectorialChanged();
      DoNewObject(ResolveHandle(PXV_NEWEST));
      DrawingKind = 0;
      RepaintObjects();
    } else if (IsTextEditing()) {
      EndTextEdit();
      FEditingObject = -1;
      RepaintObjects();
    }
  } else if (Key == VK_F2 && SelObjectsCount() > 0) {
    const int32_t first = GetSelObject(0);
    const TPXVObjectKind kind = GetObject(first)->Kind;
    if (kind == pxvkText || kind == pxvkMemo) {
      FEditingObject = first;
      BeginTextEdit();
    }
  }
  // The inherited handler also gets the keys acted on above, because Key is not cleared.
  TPixoranView::KeyDown(Key, Shift);
}

void TPixoranVect::WMKeyDown(TWMKey& Message) {
  TPixoranView::WMKeyDown(Message);
  if (SelObjectsCount() != 1) return;
  const TPXVObject& r = *GetObject(GetSelObject(0));
  if (r.Kind == pxvkExtended && r.Extension) r.Extension->KeyDown(Message.CharCode, KeyDataToShiftState(Message.KeyData));
}

void TPixoranVect::WMGetDlgCode(TWMGetDlgCode& Message) { Message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; }

// ---------------------------------------------------------------------------------------------
// Object undo

void TPixoranVect::SaveObjUndo() {
  if (FObjUndoLimit <= 0) return;
  auto step = std::make_unique<TMemoryStream>();
  SaveObjectsToStream(step.get(), PXV_ALL);
  // Oldest steps sit at the front and go first, making room before the new one is added. With a
  // limit of 3 and 3 steps held, one is erased and the push brings the list back to 3; the loop
  // erases several if the limit has since been lowered.
  while (!FObjUndoList.empty() && static_cast<int32_t>(FObjUndoList.size()) >= FObjUndoLimit)
    FObjUndoList.erase(FObjUndoList.begin());
  FObjUndoList.push_back(std::move(step));
  if (FOnSaveUndo) FOnSaveUndo(this, pxuObject);
}

void TPixoranVect::SaveObjUndoIfAuto() {
  UndoTakenForAction = FObjAutoUndo;
  if (!FObjAutoUndo) return;
  if (FObjUndoMode == pxumSeparated) SaveObjUndo();
  else if (TPixoranProc* proc = GetProc()) proc->SaveUndo(pxuObject, true);
}

void TPixoranVect::DiscardLastObjUndo() {
  if (!FObjUndoList.empty()) FObjUndoList.pop_back();
}

void TPixoranVect::ClearObjUndo() { FObjUndoList.clear(); }

void TPixoranVect::BeginObjUndoAction() {
  if (DrawingKind == pxvkPolyline || DrawingKind == pxvkAngle) return;
  FChangeDone = false;
  SaveObjUndoIfAuto();
}

// Takes back the step BeginObjUndoAction asked for when the action changed nothing, so no empty
// step stays behind. Clearing UndoTakenForAction keeps a second call from removing an older one.
void TPixoranVect::EndObjUndoAction() {
  if (FChangeDone || !FObjAutoUndo || !UndoTakenForAction) return;
  UndoTakenForAction = false;
  if (FObjUndoMode == pxumSeparated) {
    DiscardLastObjUndo();
    return;
  }
  TPixoranProc* proc = GetProc();
  if (!proc) return;
  // In the shared undo only the first object entry found from index 0 is cleared. Entries of other
  // sources stay, and the return avoids walking on over indices that the removal may have shifted.
  for (int32_t i = 0; i < proc->UndoCount(); ++i) {
    TPXUndoSource source;
    int32_t code = 0;
    proc->GetUndoInfo(i, source, code);
    if (source == pxuObject) {
      proc->ClearUndoAt(i);
      return;
    }
  }
}
