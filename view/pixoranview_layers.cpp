// The view's layer list, TPXViewLayers: the current layer and the view's picture that follows it,
// inserting with automatic placement and undo entries, removing, clearing and rearranging (a mask
// always stays directly above the layer it clips) and the layer options; then what the view
// answers from its list (the extent, the Modified flag, the layers the processing component asks for).
#include <algorithm>

#include "core/pxwords.h"
#include "core/pxxBitmaps.h"
#include "io/pxioparams.h"
#include "layers/pxxLayers_kinds.h"
#include "layers/pxxLayers_props.h"
#include "platform/rtl/Classes_lists.h"
#include "platform/rtl/SysUtils.h"
#include "view/pixoranview.h"
#include "view/tools/pixoranview_toolscope.h"

namespace {

// Null means the layer isn't an image layer or has no bitmap. The list code also uses this to
// decide whether a layer may lie at the bottom.
TPXBitmap* LayerPicture(TPXLayer* Layer) {
  auto* image = dynamic_cast<TPXImageLayer*>(Layer);
  return image ? image->Bitmap() : nullptr;
}

}  // namespace

TPXViewLayers::TPXViewLayers(TPixoranView& View) : FView(View) {}

TPXViewLayers::~TPXViewLayers() = default;

TPXLayer* TPXViewLayers::GetLayers(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  return At(Index);
}

// Compares addresses and returns -1 for a layer that isn't in the list. LayersMove relies on it to
// find the current layer again after the order has changed.
int32_t TPXViewLayers::IndexOf(const TPXLayer* Layer) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (At(i) == Layer) return i;
  return -1;
}

TStringList* TPXViewLayers::LayerDefaultProps() {
  // The list is created at the first request and stays owned by this object, so callers must not
  // free it. Until then LayersInsert finds no defaults to apply.
  if (!DefaultProps) DefaultProps = std::make_unique<TStringList>();
  return DefaultProps.get();
}

// ---------------------------------------------------------------------------------------------
// The current layer

void TPXViewLayers::SetLayersCurrent(int32_t Index) { SetLayersCurrentEx(Index, false, false, true); }

// Deselects the others, switches the current layer, then selects it, and returns whether something
// changed. An index out of range can only deselect. Callers that need the full switch for an
// unchanged index set Current to -1 first, since an equal index skips the middle part.
bool TPXViewLayers::SetLayersCurrentEx(int32_t Index, bool UserAction, bool DeselectOthers, bool DoUpdate) {
  bool changed = false;
  const int32_t n = Count();
  if (DeselectOthers && IsMultiSelectOn()) {
    for (int32_t i = 0; i < n; ++i) {
      TPXLayer* layer = At(i);
      // The layer about to become current is passed over, so its flag doesn't go off and on again.
      if (i == Index || !layer->Selected()) continue;
      layer->SetSelectedFlag(false);
      if (UserAction) FView.DoLayerNotify(i, pxlDeselected);
      changed = true;
    }
  }
  if (Index >= 0 && Index < n && Index != Current) {
    // A selection keeps its place on the canvas across the switch.
    bool pushed = false;
    if (Current >= 0 && Current < n) {
      // This must happen while Current still names the outgoing layer, so that FMainBitmap is that
      // layer's picture when the selection is pushed.
      SyncCurrentLayerBitmap();
      if (FView.FSelection->Present) FView.PushSelection(), pushed = true;
    }
    Current = Index;
    // Steps down to the nearest selectable layer: if 3 and 2 are not selectable, asking for 3 ends
    // at 1. Layer 0 is taken even when it isn't selectable. Index moves along, so the code below
    // works on the layer really chosen.
    while (!At(Index)->Selectable() && Index > 0 && SelectableEnforced) {
      --Index;
      Current = Index;
    }
    TPXBitmap* picture = LayerPicture(At(Index));
    FView.FHasImageLayer = picture != nullptr;
    // When a layer without a picture is current, FMainBitmap falls back to the bottom layer's
    // picture. FHasImageLayer is what tells the two cases apart, so code that wants the current
    // layer's own picture must test it too.
    FView.FMainBitmap = picture ? picture : LayerPicture(Items[0].get());
    TPXBitmap* shown = FView.FMainBitmap;
    FView.FLegacyTBitmap = shown && shown->Location() == pxTBitmap ? shown->GetVclBitmap() : nullptr;
    // The selection comes back only after FMainBitmap points to the new picture, and the change
    // events follow when the fields agree with each other.
    if (pushed) FView.PopSelection(true, 2);
    FView.CallBitmapChangeEvents(pxbcBitmapReplaced);
    changed = true;
  }
  // Tested even when the layer was already current, because it may have lost its selected flag.
  // Its group and its mask are selected along with it.
  if (IsMultiSelectOn() && Index >= 0 && Index < n && !At(Index)->Selected()) {
    TPXLayer* layer = At(Index);
    layer->SetSelectedFlag(true);
    FView.SelectLayerGroup(layer->GroupIndex(), true, UserAction);
    SelectLayerMask(Index, true, UserAction);
    changed = true;
  }
  if (changed && DoUpdate) {
    // For a user action with delayed fast drawing only the delay counter is loaded, and Update
    // isn't called here.
    if (UserAction && FastDrawing == pxfDelayed) FView.Painter().FilterDelayCount = FView.FilterDelayTicks;
    else FView.Update();
  }
  // Fires for changes made with DoUpdate off as well, since the selection is different even if
  // nothing is redrawn yet.
  if (changed && FView.FOnLayerSelectionChange) FView.FOnLayerSelectionChange(&FView);
  return changed;
}

void TPXViewLayers::SyncCurrentLayerBitmap() {
  if (Current < 0 || Current >= Count()) return;
  // An image layer may hold another bitmap object than before, for instance after loading, and
  // FMainBitmap would then point to the old one. A layer without a picture leaves FMainBitmap
  // alone.
  if (TPXBitmap* picture = LayerPicture(At(Current))) FView.FMainBitmap = picture;
}

// ---------------------------------------------------------------------------------------------
// Inserting

void TPXViewLayers::StoreLayerUndo(int32_t WordIndex, int32_t OperationCode) {
  // Call this before the list is changed, so that the entry holds the state to go back to.
  FView.GetProc()->StoreUndoState(GetLanguageWord(static_cast<uint16_t>(WordIndex)), pxuObjectsAndLayers, true,
                                  OperationCode);
}

std::unique_ptr<TPXLayer> TPXViewLayers::CreateLayerOfKind(TPXLayerKind Kind, int32_t Width, int32_t Height) {
  // Kinds other than pictures come from the layer engine's registry with their own defaults.
  if (Kind != pxlkImage) return NewLayerOfKind(Kind, &FView);
  std::unique_ptr<TPXImageLayer> layer;
  // Both sizes must be positive to count. With 0 for one of them the new picture is modelled on
  // the current one, or takes the current image size when the current layer has no picture.
  if (Width > 0 && Height > 0) {
    layer = TPXImageLayer::CreateSized(&FView, Width, Height);
  } else if (FView.FHasImageLayer && FView.FMainBitmap) {
    layer = TPXImageLayer::CreateLike(&FView, FView.FMainBitmap);
  } else {
    layer = TPXImageLayer::CreateSized(&FView, FView.GetCurrentImageWidth(), FView.GetCurrentImageHeight());
  }
  layer->Bitmap()->Fill(static_cast<double>(FView.Background()));
  layer->Bitmap()->RemoveAlphaChannel(false, clWhite);
  return layer;
}

// Returns the index where the layer really went, which can differ from the one asked for. A Bitmap
// makes an image layer whatever Kind says. With CopyBitmap off the layer takes ownership, but an
// invalid Kind throws before that, and the bitmap then still belongs to the caller.
int32_t TPXViewLayers::LayersInsert(int32_t Index, TPXLayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width,
                                    int32_t Height, TPXBitmap* Bitmap, bool CopyBitmap, bool SaveUndo,
                                    bool ApplyDefaults, bool SelectNew) {
  SyncCurrentLayerBitmap();
  // The kind is checked first: a kind without a factory adds nothing and stores no undo entry.
  if (!LayerKindFactory(Kind))
    throw Exception("Layer insertion error - Invalid Type: " + std::to_string(static_cast<int32_t>(Kind)));
  if (SaveUndo) {
    // The entry is captioned with the inserted kind: word and operation code.
    constexpr int32_t kInsertUndo[][2] = {{287, 114}, {288, 115}, {289, 116}, {290, 117}, {292, 118}, {291, 132}};
    // Kinds numbered 5 and above share the last row, so the index can't run past the table.
    const auto& entry = kInsertUndo[std::min<size_t>(static_cast<size_t>(Kind), 5)];
    StoreLayerUndo(entry[0], entry[1]);
  }
  const int32_t n = Count();
  int32_t i = std::clamp(Index, 0, n);
  // A mask must stay directly above its layer. With a layer at 2 and its mask at 3, an insertion
  // at 3 goes to 2, below the pair.
  if (i < n && At(i)->IsMask()) --i;
  // Index 0 is reserved for an image layer, so other kinds start at 1.
  if (i == 0 && Kind != pxlkImage) {
    i = 1;
    // Nor between the background and its mask: the layer goes above the two.
    if (i < n && At(i)->IsMask()) i = 2;
  }
  std::unique_ptr<TPXLayer> layer;
  if (Bitmap) {
    std::unique_ptr<TPXBitmap> picture;
    if (CopyBitmap) picture = TPXBitmap::CreateCopy(Bitmap);
    else picture.reset(Bitmap);  // the layer takes the caller's bitmap over
    layer = std::make_unique<TPXImageLayer>(&FView, std::move(picture));
  } else {
    layer = CreateLayerOfKind(Kind, Width, Height);
  }
  TPXLayer* l = layer.get();
  // The layer is marked as updating while it is set up, and released again before it enters the
  // list.
  l->SetUpdating(true);
  if (Width > 0) l->SetWidth(Width);
  if (Height > 0) l->SetHeight(Height);
  // A -1 in either coordinate asks for automatic placement, so a PosX of -1 with a PosY of 10
  // ignores the 10.
  if (PosX != -1 && PosY != -1) {
    l->SetPosX(PosX);
    l->SetPosY(PosY);
  } else {
    // Automatic placement: new layers cascade down and right while they fit the visible area.
    const double vw = FView.GetDisplayWidth() / (FView.FZoomX / 100);
    const double vh = FView.GetDisplayHeight() / (FView.FZoomY / 100);
    const int32_t w = l->GetWidth(), h = l->GetHeight();
    // A layer nearly as large as the visible area gets no offset. In a width of 400, with enough
    // height, layers 100 wide go to 40, 80 and so on up to 240; at 280 the sum of 430 is too much
    // and the offset returns to 40.
    if (!(w + 90 >= vw || h + 90 >= vh)) {
      NewLayerOffset += 40;
      if (w + NewLayerOffset + 50 > vw || h + NewLayerOffset + 50 > vh) NewLayerOffset = 40;
      l->SetPosX(NewLayerOffset);
      l->SetPosY(NewLayerOffset);
    }
  }
  // The defaults come after size and position, so a default for one of those replaces the value
  // given by the caller.
  if (ApplyDefaults && DefaultProps && DefaultProps->Count() > 0)
    LayerPropertiesFromStrings(l, DefaultProps.get());
  l->SetUpdating(false);
  const int32_t previous = Current;
  // The layers from index i upward are about to shift by one, so a text editor open on one of them
  // is closed while its index is still right.
  FView.CloseTextEditorWithin(i, INT32_MAX);
  Items.insert(Items.begin() + i, std::move(layer));
  // Forces a full switch even when the chosen index equals the old one, because another layer may
  // now stand at that index.
  Current = -1;
  SetLayersCurrentEx(SelectNew ? i : previous, false, true, true);
  return i;
}

int32_t TPXViewLayers::LayersAppend(TPXLayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height,
                                    TPXBitmap* Bitmap, bool CopyBitmap, bool SaveUndo, bool ApplyDefaults,
                                    bool SelectNew) {
  return LayersInsert(Count(), Kind, PosX, PosY, Width, Height, Bitmap, CopyBitmap, SaveUndo, ApplyDefaults,
                      SelectNew);
}

void TPXViewLayers::LayersInsertAt(int32_t Index, TPXLayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width,
                                   int32_t Height) {
  // For insertions by code both the option and the component's AutoUndo must be on. LayersInsert
  // itself doesn't check either and follows its SaveUndo argument.
  const bool undo = Options.Contains(loAutoUndoChangesByCode) && FView.GetProc()->AutoUndo();
  LayersInsert(Index, Kind, PosX, PosY, Width, Height, nullptr, false, undo, true, true);
  if (FView.FOnNewLayer) FView.FOnNewLayer(&FView, Index, CurrentLayer()->Kind());
  FView.ImageChange(3);
}

int32_t TPXViewLayers::LayersAdd(TPXLayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height) {
  // Tools are cancelled before the count is read, so that the index reflects the list as
  // cancelling leaves it.
  FView.ToolsCancelOnModeChange();
  const int32_t index = Count();
  LayersInsertAt(index, Kind, PosX, PosY, Width, Height);
  return index;
}

// ---------------------------------------------------------------------------------------------
// Removing and clearing

void TPXViewLayers::LayersRemove(int32_t Index, bool MoveBackgroundProps) {
  // The undo entry depends on the option for changes by code. No remove notifications are
  // requested, and the current layer is chosen again.
  LayersRemoveEx(Index, Options.Contains(loAutoUndoChangesByCode), false, MoveBackgroundProps, true);
}

// Index is a layer number, PXLayersSelected or PXLayersAll. With Reselect off the method ends
// without repainting and may leave Current at -1, so the caller has to choose a layer afterwards.
void TPXViewLayers::LayersRemoveEx(int32_t Index, bool SaveUndo, bool FireEvents, bool MoveBackgroundProps,
                                   bool Reselect) {
  // Handled before the range check. This path stores no undo entry and sends no notification of
  // its own.
  if (Index == PXLayersAll) {
    FView.LayersClear(true);
    return;
  }
  if (Index != PXLayersSelected && (Index < 0 || Index >= Count())) return;
  if (FireEvents) FView.DoLayerNotify(Index, pxlBeforeRemove);
  if (SaveUndo && FView.GetProc()->AutoUndo()) StoreLayerUndo(270, 122);
  // Without multi-selection the selected layer is simply the current one, and the loop then stops
  // after that single index.
  if (Index == PXLayersSelected && !IsMultiSelectOn()) Index = Current;
  // The in-place editor closes without its text when its layer goes or moves down the list.
  if (FView.EditingTextLayer >= 0)
    for (int32_t i = 0; i <= FView.EditingTextLayer && i < Count(); ++i)
      if ((Index == PXLayersSelected && At(i)->IsSelected()) || i == Index) {
        FView.EndTextEditing(false);
        break;
      }
  // Kept for the case that the current layer goes. If the top layer 4 of five is removed, the
  // smaller of 4 and the last index 3 makes layer 3 current.
  const int32_t saved = Current;
  int32_t removed = -1;
  SyncCurrentLayerBitmap();
  // Removing layer Index from the list keeps LayersCurrent on the same layer (-1 when it goes).
  bool pictureGone = false;
  auto erase = [this, &pictureGone](int32_t At) {
    // The comparison has to be made before the erase, since the layer's picture may be destroyed
    // together with the layer.
    TPXBitmap* picture = LayerPicture(Items[static_cast<size_t>(At)].get());
    if (picture && picture == FView.FMainBitmap) pictureGone = true;
    Items.erase(Items.begin() + At);
    // Layers above the erased one move down by one: with Current at 4, erasing 2 turns it into 3.
    if (Current == At || Current >= Count()) Current = -1;
    else if (Current > At) --Current;
  };
  // Runs from the top down, so an erase doesn't shift the layers still to be visited.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    TPXLayer* layer = At(i);
    const bool hit = (Index == PXLayersSelected && layer->IsSelected()) || i == Index;
    if (!hit) continue;
    // The mask goes with the layer it clips. It lies above, so removing it first leaves i valid.
    if (i + 1 < Count() && Items[static_cast<size_t>(i) + 1]->IsMask()) erase(i + 1);
    const int32_t n = Count();
    // The bottom layer can be erased only when the layer above it has a picture and can take its
    // place. Otherwise it stays in the list and just loses its content.
    if (i == 0 && (n == 1 || !LayerPicture(Items[1].get()))) {
      // The background stays: its picture becomes 1 x 1 white.
      if (auto* image = dynamic_cast<TPXImageLayer*>(layer)) image->ResetBitmap(0xFFFFFF, 1, 1);
    } else {
      removed = i;
      if (MoveBackgroundProps && i == 0 && n > 1) {
        // The layer that becomes the new background takes over these two flags before the old one
        // is erased.
        Items[1]->SetLocked(layer->Locked());
        Items[1]->SetSelectable(layer->Selectable());
      }
      erase(i);
    }
    if (Index != PXLayersSelected) break;
  }
  // The view and its components never keep a picture that went with its layer (the background's,
  // shown while a layer of another kind is current): they let it go and take the new one.
  const int32_t stayed = Current;
  if (pictureGone) {
    FView.LetCurrentPictureGo();
    if (Reselect) Current = -1;
  }
  if (!Reselect) return;
  // The removed layers leave the window: a current layer that stayed gets an update of its own.
  if (Current == -1) FView.SetLayersCurrent(stayed >= 0 ? stayed : std::min(saved, Count() - 1));
  else FView.Update();
  // The loop runs downward, so this is the lowest index removed, reported once for the whole
  // removal. It is -1 when the background was only emptied, and then ImageChange reports the
  // change.
  if (FireEvents && removed >= 0) FView.DoLayerNotify(removed, pxlRemoved);
  else FView.ImageChange(3);
}

// The bottom layer remains in the list in either case. Its text editor is closed only when it is
// reset too; for the layers above, the editor is closed each time.
void TPXViewLayers::LayersClear(bool ResetBackground) {
  FView.CloseTextEditorWithin(ResetBackground ? 0 : 1, INT32_MAX);
  while (Count() > 1) Items.pop_back();
  // Layer 0 may have been current already, and without this the call below would skip the switch.
  Current = -1;
  FView.SetLayersCurrent(0);
  if (!ResetBackground) return;
  TPXLayer* layer0 = Items[0].get();
  layer0->SetUpdating(true);
  layer0->SetDefaults();
  // These come after SetDefaults, which could otherwise replace them.
  layer0->SetVisibleBox(false);
  layer0->SetLocked(true);
  layer0->SetUpdating(false);
  FView.Clear();
}

// ---------------------------------------------------------------------------------------------
// Moving

void TPXViewLayers::MoveLayerEntry(int32_t From, int32_t To, bool MoveBackgroundProps) {
  // To is the place in the list after the entry has been taken out: moving A from 0 to 2 in A B C
  // D gives B C A D.
  if (From == To) return;
  if (MoveBackgroundProps && (To == 0 || From == 0)) {
    // The background keeps its Locked and Selectable: they go with index 0.
    TPXLayer* a = Items[0].get();
    // This is the layer that will stand at index 0 after the move: the moved one when it goes to
    // the bottom, or the one above when the bottom layer leaves.
    TPXLayer* b = At(To == 0 ? From : 1);
    const bool locked = a->Locked(), selectable = a->Selectable();
    a->SetLocked(b->Locked());
    a->SetSelectable(b->Selectable());
    b->SetLocked(locked);
    b->SetSelectable(selectable);
  }
  // The layers between the two places change their indexes, so an editor open on one of them is
  // closed first.
  FView.CloseTextEditorWithin(std::min(From, To), std::max(From, To));
  std::unique_ptr<TPXLayer> entry = std::move(Items[static_cast<size_t>(From)]);
  Items.erase(Items.begin() + From);
  Items.insert(Items.begin() + To, std::move(entry));
}

// Moves one layer, or all selected ones, to an index or to one of the PXMove targets. A mask
// travels with its layer. The current layer is remembered by pointer, since its index may change.
void TPXViewLayers::LayersMove(int32_t Index, int32_t Target, bool SaveUndo, bool FireEvents,
                               bool MoveBackgroundProps) {
  if (Index != PXLayersSelected && (Index < 0 || Index >= Count())) return;
  if (SaveUndo && FView.GetProc()->AutoUndo()) StoreLayerUndo(271, 124);
  if (Index == PXLayersSelected && !IsMultiSelectOn()) Index = Current;
  SyncCurrentLayerBitmap();
  TPXLayer* remembered = IsCurrentValid() ? At(Current) : nullptr;
  Current = -1;
  const int32_t n = Count();
  // The moves are planned on the list's order first and carried out only when the bottom layer
  // stays an image layer and every mask stays directly above the layer it clips: moving the
  // background up past a layer of another kind, or a mask away from its layer, changes nothing.
  std::vector<TPXLayer*> order;
  std::vector<std::pair<TPXLayer*, TPXLayer*>> clipped;  // a layer and its mask
  for (const auto& layer : Items) {
    // A mask belongs to the layer just below it in the starting order, and these pairs are what
    // the final check compares against.
    if (layer->IsMask() && !order.empty()) clipped.emplace_back(order.back(), layer.get());
    order.push_back(layer.get());
  }
  std::vector<std::pair<int32_t, int32_t>> moves;
  // Each step is also played through on the copied order, so the index of a later step already
  // counts the earlier ones. The recorded pairs are valid only when carried out in this sequence.
  const auto plan = [&](int32_t From, int32_t To) {
    moves.emplace_back(From, To);
    TPXLayer* entry = order[static_cast<size_t>(From)];
    order.erase(order.begin() + From);
    order.insert(order.begin() + To, entry);
  };
  const auto where = [&](const TPXLayer* Layer) {
    return static_cast<int32_t>(std::find(order.begin(), order.end(), Layer) - order.begin());
  };
  if (Index >= 0) {
    TPXLayer* layer = At(Index);
    switch (Target) {
      case PXMoveBottom: Target = 0; break;
      case PXMoveDown: Target = Index - 1; break;
      case PXMoveUp: Target = Index + 1; break;
      case PXMoveTop: Target = n - 1; break;
      default: break;
    }
    // A layer without a picture can't lie at the bottom, so it stops just above it.
    if (Target == 0 && !LayerPicture(layer)) Target = 1;
    TPXLayer* mask = Index + 1 < n && Items[static_cast<size_t>(Index) + 1]->IsMask()
                         ? Items[static_cast<size_t>(Index) + 1].get()
                         : nullptr;
    if (Target >= 0 && Target < n && Target != Index) {
      // The place directly above is taken by the layer's own mask, and moving there would only
      // swap the two. With the layer at 1 and the mask at 2, the target becomes 3.
      if (mask && Target == Index + 1) ++Target;
      Target = std::min(Target, n - 1);
      plan(Index, Target);
      if (mask) {
        const int32_t at = where(layer), m = where(mask);
        // If the mask now lies below its layer, taking it out lowers the layer by one, and index
        // at is then the place directly above it. If it lies above, that place is at + 1.
        plan(m, m < at ? at : at + 1);
      }
    }
  } else {
    std::vector<TPXLayer*> moved;
    for (int32_t i = 0; i < n; ++i) {
      TPXLayer* layer = At(i);
      // The mask of a selected layer is taken along even when it isn't selected itself.
      if (layer->IsSelected() || (layer->IsMask() && i > 0 && Items[static_cast<size_t>(i) - 1]->IsSelected()))
        moved.push_back(layer);
    }
    if (!moved.empty()) {
      const int32_t firstIndex = IndexOf(moved.front()), lastIndex = IndexOf(moved.back());
      switch (Target) {
        case PXMoveBottom: Target = 0; break;
        // The group moves as a block, measured from its lowest layer when going down and from its
        // highest when going up, and it stops at the ends of the list.
        case PXMoveDown: Target = std::max(firstIndex - 1, 0); break;
        case PXMoveUp: Target = std::min(lastIndex + 1, n - 1); break;
        case PXMoveTop: Target = n - 1; break;
        default: break;
      }
      if (Target == 0 && std::any_of(moved.begin(), moved.end(), [](TPXLayer* l) { return !LayerPicture(l); }))
        Target = 1;
      if (Target >= 0 && Target < n) {
        // The layers go to the same target one after another, and the direction of the loop keeps
        // their order. With B and C of A B C D E going to 4, moving B gives A C D E B, and then C
        // gives A D E B C. Downward the last one has to go first.
        if (firstIndex < Target)
          for (TPXLayer* l : moved) plan(where(l), Target);
        else
          for (auto it = moved.rbegin(); it != moved.rend(); ++it) plan(where(*it), Target);
      }
    }
  }
  // Checked on the planned order, so a plan that breaks one of the rules is dropped as a whole and
  // the real list is left as it was.
  const bool sound = LayerPicture(order.front()) && std::all_of(clipped.begin(), clipped.end(), [&](const auto& Pair) {
                       return where(Pair.second) == where(Pair.first) + 1;
                     });
  if (sound)
    for (const auto& [from, to] : moves) MoveLayerEntry(from, to, MoveBackgroundProps);
  if (remembered) {
    // Current is -1 at this point, so this makes a full switch to the place where the remembered
    // layer ended up.
    FView.SetLayersCurrent(IndexOf(remembered));
    if (FireEvents) FView.DoLayerNotify(Current, pxlArranged);
  }
}

// ---------------------------------------------------------------------------------------------
// Extent, options, Modified

bool TPXViewLayers::IsLayerMouseEditActive() const {
  // Moving only the rotation centre does not count. UpdateLayersExtent uses this to hold a centred
  // view still during a drag.
  return MovingLayer >= 0 || RotatingLayer >= 0 || ResizeGrip != pxNone;
}

// Gives the box around the counted layers, with the background included or left out as asked. When
// nothing is counted the four results are 0.
void TPXViewLayers::GetLayersRect(bool SelectedOnly, bool ExcludeBackground, int32_t& X, int32_t& Y, int32_t& Width,
                                  int32_t& Height) {
  X = Y = Width = Height = 0;
  // In 64 bits, position plus width can't overflow. A left or top still at INT32_MAX shows that no
  // layer was counted.
  int64_t left = INT32_MAX, top = INT32_MAX, right = 0, bottom = 0;
  const int32_t n = Count();
  if (n == 0) return;
  TPXLayer* base = Items[0].get();
  const int64_t bx = base->GetPosX(), by = base->GetPosY();
  const int64_t br = bx + base->GetWidth(), bb = by + base->GetHeight();
  if (!ExcludeBackground && (!SelectedOnly || base->IsSelected())) {
    left = bx, top = by, right = br, bottom = bb;
  }
  // The layer that a tool is still drawing is left out, so the extent doesn't follow it while it
  // is being created.
  const int32_t drawing = LayerCreateToolDrawingIndex(&FView);
  for (int32_t i = 1; i < n; ++i) {
    TPXLayer* layer = At(i);
    if ((SelectedOnly && !layer->IsSelected()) || i == drawing) continue;
    int64_t l = layer->GetPosX(), t = layer->GetPosY();
    int64_t r = l + layer->GetWidth(), b = t + layer->GetHeight();
    // A cropped layer counts only as far as it lies inside the background: over a background from
    // 0 to 100, one from 80 to 150 adds 80 to 100.
    if (layer->Cropped()) {
      l = std::max(l, bx), t = std::max(t, by);
      r = std::min(r, br), b = std::min(b, bb);
    }
    left = std::min(left, l), top = std::min(top, t);
    right = std::max(right, r), bottom = std::max(bottom, b);
  }
  const auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  if (left < INT32_MAX) {
    X = clamp32(left);
    if (right > 0) Width = clamp32(right - left);
  }
  if (top < INT32_MAX) {
    Y = clamp32(top);
    if (bottom > 0) Height = clamp32(bottom - top);
  }
}

void TPXViewLayers::SetLayerOptions(TPXLayerOptions Value) {
  const TPXLayerOptions old = Options;
  Options = Value;
  const auto changed = [&](TPXLayerOption Option) { return old.Contains(Option) != Value.Contains(Option); };
  // Switching multi-selection off must not leave several layers selected.
  if (old.Contains(loAllowMultiSelect) && !Value.Contains(loAllowMultiSelect)) DeselectAllLayers();
  // Switched on, the layers' own flags say which boxes are shown instead of the current layer.
  else if (changed(loDynamicCanvas) || changed(loAllowMultiSelect)) FView.Update();
}

// ---------------------------------------------------------------------------------------------
// What the view answers from its list: the picture of the current layer, the extent, Modified,
// and what the processing component asks of the layers

int32_t TPixoranView::GetCurrentImageWidth() {
  // FHasImageLayer is needed here, as FMainBitmap may be the background's picture while a layer of
  // another kind is current. With no valid current layer the size is 0.
  if (FHasImageLayer && FMainBitmap) return FMainBitmap->Width();
  if (!FLayerList->IsCurrentValid()) return 0;
  return CurrentLayer()->GetWidth();
}

int32_t TPixoranView::GetCurrentImageHeight() {
  if (FHasImageLayer && FMainBitmap) return FMainBitmap->Height();
  if (!FLayerList->IsCurrentValid()) return 0;
  return CurrentLayer()->GetHeight();
}

TPXDrawRect TPixoranView::GetLayersRect() {
  TPXDrawRect r;
  FLayerList->GetLayersRect(false, false, r.X, r.Y, r.Width, r.Height);
  return r;
}

// Returns whether the extent changed, which the caller uses to choose between a full update and a
// repaint.
bool TPixoranView::UpdateLayersExtent() {
  TPXViewLayers& list = *FLayerList;
  list.SyncCurrentLayerBitmap();
  // In a centred view a new extent would shift the picture under the pointer during a drag, so it
  // is held back until the gesture has ended.
  if (Center() && list.IsLayerMouseEditActive()) return false;
  int32_t x = 0, y = 0, w = 0, h = 0;
  if (list.Options.Contains(loDynamicCanvas)) {
    list.GetLayersRect(false, false, x, y, w, h);
  } else {
    // Without loDynamicCanvas the canvas is the bottom layer's size at position 0, 0, so the list
    // must hold at least one layer.
    w = list.At(0)->GetWidth();
    h = list.At(0)->GetHeight();
  }
  const bool changed = x != FExtentX || y != FExtentY || w != FExtentWidth || h != FExtentHeight;
  FExtentX = x, FExtentY = y, FExtentWidth = w, FExtentHeight = h;
  return changed;
}

void TPixoranView::SetModified(bool Value) {
  FModified = Value;
  // Clearing the flag also clears it on the shown picture; setting it leaves the picture's own
  // flag alone.
  if (!Value && FMainBitmap) FMainBitmap->SetModified(false);
}

TPXBitmap* TPixoranView::LayerBitmap(int32_t Index) {
  return Index >= 0 && Index < GetLayersCount() ? LayerPicture(FLayerList->At(Index)) : nullptr;
}

TGUID TPixoranView::LayerGUID(int32_t Index) {
  // An index out of range gives an all-zero GUID instead of an exception.
  return Index >= 0 && Index < GetLayersCount() ? FLayerList->At(Index)->GUID() : TGUID{};
}

void TPixoranView::SaveLayerToStream(int32_t Index, TStream* Stream, int32_t Compression, bool WithPicture) {
  // The layer's method takes the flag the other way round, so WithPicture is inverted here.
  GetLayers(Index)->SaveToStream(Stream, !WithPicture, Compression);
}

void TPixoranView::LoadLayerFromStream(int32_t Index, TStream* Stream) {
  CloseTextEditorWithin(Index, Index);  // an undo puts back what the layer was
  GetLayers(Index)->LoadFromStream(Stream);
  // Loading may give the layer another bitmap object, so FMainBitmap is refreshed in case this is
  // the current layer.
  SyncCurrentLayerBitmap();
}

void TPixoranView::SetCurrentLayerPos(int32_t X, int32_t Y) {
  if (!FLayerList->IsCurrentValid()) return;
  CurrentLayer()->SetPosX(X);
  CurrentLayer()->SetPosY(Y);
}

bool TPixoranView::GetIODpi(int32_t& DpiX, int32_t& DpiY) {
  // Without FIO the result is false and both arguments keep the caller's values.
  if (!FIO) return false;
  DpiX = FIO->Params()->DpiX;
  DpiY = FIO->Params()->DpiY;
  return true;
}

// The result can be null and belongs to FIO, so callers have to test it and must not free it.
TIOParams* TPixoranView::OutputParams() { return FIO ? FIO->Params() : nullptr; }
