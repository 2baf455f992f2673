// The view's keyboard: cursor feedback while Shift or Ctrl is held in the selection modes, the
// layer shortcuts, the arrow keys, and the hand-over of every key message to the tools and to
// OnVirtualKey.
#include <algorithm>
#include <climits>

#include "core/pxwords.h"
#include "layers/pxxLayers_angle.h"
#include "layers/pxxLayers_props.h"
#include "layers/pxxLayers_text.h"
#include "view/hypxutils_window.h"
#include "view/pixoranview.h"
#include "view/tools/pixoranview_toolscope.h"

namespace {

// Turns key messages into changes to the selection, the layers or the view. KeyDown and KeyUp swap
// the cursor and KeyDown also runs the layer shortcuts, while the arrow keys come in through
// CMWantSpecialKey and end in MoveSelection, MoveResizeLayersBy or SetViewXY. A third path hands
// the raw messages to the tools once the base class has had them. Shortcuts and arrows both work
// from LayerList().Current and the options of the layer list.
bool InSelectionMode(TPXMouseInteract G) {
  return G.Contains(miSelect) || G.Contains(miSelectPolygon) || G.Contains(miSelectCircle) ||
         G.Contains(miSelectMagicWand) || G.Contains(miSelectChromaKey) || G.Contains(miSelectLasso);
}

}  // namespace

// Each swap starts from one exact cursor number, so a held key that repeats finds the number
// already changed and does nothing more. Shift is tested first: with ShiftAddsSelection set, Shift
// and Ctrl together turn 1785 into 1791, not 1792.
void TPixoranView::KeyDown(uint16_t& Key, TShiftState Shift) {
  TPXView::KeyDown(Key, Shift);
  if (InSelectionMode(FMouseInteractGeneral)) {
    if ((Shift.Contains(ssShift) || Forced(4)) && FSelection->ShiftAddsSelection) {
      if (FCursor == 1785) SetTempCursor(1791, false);
      else if (FCursor == 1793) SetTempCursor(1794, false);
    } else if ((Shift.Contains(ssCtrl) || Forced(0)) && FCursor == 1785) {
      SetTempCursor(1792, false);
    }
  }
  DoLayerShortcuts(Key, Shift);
}

// Looks at the modifiers rather than at the released key, so letting go of another key while Shift
// is still down leaves 1791 or 1794 in place.
void TPixoranView::KeyUp(uint16_t& Key, TShiftState Shift) {
  TPXView::KeyUp(Key, Shift);
  const bool shift = Shift.Contains(ssShift) || Forced(4), ctrl = Shift.Contains(ssCtrl) || Forced(0);
  if ((!shift && (FCursor == 1791 || FCursor == 1794)) || (!ctrl && FCursor == 1792)) RestoreCursor();
}

void TPixoranView::DoLayerShortcuts(uint16_t& Key, TShiftState Shift) {
  if (!LayerList().Options.Contains(loKeyboardShortcuts)) return;
  const int32_t cur = LayerList().Current;
  TPXLayer* layer = cur >= 0 ? CurrentLayer() : nullptr;
  const bool alt = Shift.Contains(ssAlt), ctrl = Shift.Contains(ssCtrl), shift = Shift.Contains(ssShift);
  const bool protect = LayerList().Options.Contains(loProtectBackground);
  const bool undoByUser = LayerList().Options.Contains(loAutoUndoChangesByUser);
  const auto selected = [&](int32_t I) { return I < GetLayersCount() && GetLayers(I)->IsSelected(); };
  // Has to run before the layer is touched, since it saves the state to return to. It needs both
  // the AutoUndo switch and loAutoUndoChangesByUser.
  const auto textUndo = [&] {
    if (GetProc()->AutoUndo() && undoByUser) GetProc()->StoreUndoState(GetLanguageWord(279), pxuLayer, true, 125);
  };
  const auto edited = [&] {
    DoLayerNotify(LayerList().Current, pxlEdited);
    Update();
  };
  if (Key == 46) {
    // Removal needs a current layer, at least two layers and no tool that wants the key for
    // itself. With loProtectBackground the whole removal is refused when layer 0 is current or
    // selected, even if other layers are selected too.
    const bool toolKey = LayerPointsToolBusy(this) || LayerCreateToolTookDelete(this);
    if (cur >= 0 && GetLayersCount() >= 2 && !toolKey && (!protect || (!selected(0) && cur != 0)))
      LayersRemoveEx(PXLayersSelected, undoByUser, true, LayerList().Options.Contains(loSwapBackgroundProps), true);
    // Cleared even when nothing was removed, so the caller finds no key left to handle.
    Key = 0;
    return;
  }
  if (Key == 113) {
    if (layer && layer->SupportsFeature(5)) StartTextEditing(cur);
    return;
  }
  const auto properties = [&] {
    if (ShowLayerPropertiesDialog(PXLayersSelected)) DoLayerNotify(LayerList().Current, pxlEditedProps);
  };
  if (alt) {
    if (Key == 13) properties();
    if (Key == 73 && layer)
      if (auto* angle = dynamic_cast<TPXAngleLayer*>(layer)) {
        angle->InvertAngle();
        Update();
      }
    // Alt ends the search here whether or not a key matched, so Ctrl together with Alt never
    // reaches the Ctrl shortcuts below.
    return;
  }
  if (!ctrl) return;
  switch (Key) {
    case 9: {
      int32_t i = shift ? PXLayerPrevious : PXLayerNext;
      ClickSelectLayer(i, false);
      break;
    }
    case 13: properties(); break;
    case 65: SelectAllLayers(true); break;
    case 66:
    case 68:
    case 70:
    case 73:
    case 85:
    case 188:
    case 190:
      // Layers without feature 9 still answer to 188 and 190, which then make the border one unit
      // thinner or thicker, with 0 as the lower limit.
      if (layer && layer->SupportsFeature(9)) {
        textUndo();
        switch (Key) {
          case 66: ApplyFontAction(layer, 5, 0); break;
          case 73: ApplyFontAction(layer, 5, 1); break;
          case 85: ApplyFontAction(layer, 5, 2); break;
          case 188: ApplyFontAction(layer, 1, -1); break;
          case 190: ApplyFontAction(layer, 1, 1); break;
          default: ApplyFontAction(layer, 2, 0); break;
        }
        edited();
      } else if (layer && (Key == 188 || Key == 190)) {
        textUndo();
        layer->SetBorderWidth(Key == 188 ? std::max(0, layer->BorderWidth() - 1) : layer->BorderWidth() + 1);
        edited();
      }
      break;
    case 67: GetProc()->ClipboardCopy(0); break;
    case 69:
    case 76:
    case 77:
    case 82:
      if (layer && layer->SupportsFeature(5)) {
        textUndo();
        const int32_t value = Key == 76 ? 0 : Key == 82 ? 1 : 2;
        // With Shift the value places the text vertically (text layers only).
        if (!shift) ApplyFontAction(layer, 3, value);
        else if (auto* text = dynamic_cast<TPXTextLayer*>(layer)) text->SetTextLayout(static_cast<uint8_t>(value));
        edited();
      }
      break;
    case 86: GetProc()->ClipboardPaste(0, true, true, true); break;
    case 88: GetProc()->ClipboardCut(0, TPXClearAlpha(false), TPXClearOnly(false)); break;
    // Under protection the current layer must be at index 2 or higher, with layers 0 and 1
    // unselected: layer 1 already lies directly above the background, and a step down would put it
    // underneath.
    case 219:
      // A protected background stays at the bottom: "to the bottom" means just above it.
      if (!protect || (GetLayersCount() >= 2 && !selected(0) && !selected(1) && cur >= 2))
        LayersMove(PXLayersSelected, !shift ? PXMoveDown : protect ? 1 : PXMoveBottom, undoByUser, true,
                   LayerList().Options.Contains(loSwapBackgroundProps));
      break;
    case 221:
      if (!protect || (!selected(0) && cur != 0))
        LayersMove(PXLayersSelected, shift ? PXMoveTop : PXMoveUp, undoByUser, true,
                   LayerList().Options.Contains(loSwapBackgroundProps));
      break;
    default: break;
  }
}

// OnSpecialKey is asked first; once it reports the key as handled, neither the arrow action nor
// the rulers run.
void TPixoranView::CMWantSpecialKey(TWMKey& Message) {
  TPXView::CMWantSpecialKey(Message);
  const TShiftState shift = KeyDataToShiftState(Message.KeyData);
  bool handled = false;
  if (OnSpecialKey) OnSpecialKey(this, Message.CharCode, shift, handled);
  if (handled) {
    Message.Result = 1;
    return;
  }
  if (Message.CharCode >= 37 && Message.CharCode <= 40 && IsKeyDown(Message.CharCode)) {
    Message.Result = 1;
    ArrowKeyAction(Message.CharCode, shift);
    if (!FShowRulers.Empty()) RulersKeyDown(Message.CharCode, shift);
  }
}

// Serves one target per call: the selection, else the layers when the current one is above index
// 0, else the scroll position. Scrolling depends on pxsoAllowMoveByKeyboard too, so with that
// option off it never happens. Key 37 with Shift gives dx -10 and dy 0.
void TPixoranView::ArrowKeyAction(uint16_t Key, TShiftState Shift) {
  if (Key < 37 || Key > 40) return;
  const int32_t step = Shift.Contains(ssShift) || Forced(6) ? 10 : 1;
  const bool resize = Shift.Contains(ssCtrl) || Forced(2);
  const int32_t dx = Key == 37 ? -step : Key == 39 ? step : 0;
  const int32_t dy = Key == 38 ? -step : Key == 40 ? step : 0;
  if (FSelection->Present && FSelectionOptions.Contains(pxsoAllowMoveByKeyboard)) {
    MoveSelection(dx, dy, resize);
  } else if (LayerList().Current > 0 && LayerList().Options.Contains(loKeyboardShortcuts)) {
    MoveResizeLayersBy(dx, dy, true, resize, false);
    DoLayerNotify(LayerList().Current, resize ? pxlResized : pxlMoved);
  } else if (FSelectionOptions.Contains(pxsoAllowMoveByKeyboard)) {
    SetViewXY(FViewX + dx, FViewY + dy);
  }
}

// DX and DY are plain offsets below kAlignFirst (2147483636); from there up they are alignment
// codes, which are resolved only with Align set and Resize off and otherwise count as 0.
void TPixoranView::MoveResizeLayersBy(int32_t DX, int32_t DY, bool SelectedOnly, bool Resize, bool Align) {
  constexpr int32_t kAlignFirst = INT32_MAX - 11;
  if (Resize) {
    if (DX >= kAlignFirst) DX = 0;
    if (DY >= kAlignFirst) DY = 0;
    if (DX == 0 && DY == 0) return;
  }
  if (Align && (DX >= kAlignFirst || DY >= kAlignFirst)) {
    int32_t x = 0, y = 0, w = 0, h = 0;
    GetLayersRect(SelectedOnly, true, x, y, w, h);
    TPXLayer* base = LayerList().At(0);
    const int32_t x0 = base->GetPosX(), y0 = base->GetPosY(), w0 = base->GetWidth(), h0 = base->GetHeight();
    // Lines the group up with the start, middle or end of layer 0. With layer 0 at 0 and 400 wide,
    // and the group at 30 and 100 wide, the three codes give -30, 120 and 270. One offset serves
    // all the layers, so their arrangement among themselves is kept.
    const auto align = [](int32_t Code, int32_t P0, int32_t S0, int32_t P, int32_t S) {
      switch (Code - kAlignFirst) {
        case 0: return P0 - P;
        case 1: return P0 + S0 / 2 - S / 2 - P;
        case 2: return P0 + S0 - P - S;
        default: return Code;
      }
    };
    if (DX >= kAlignFirst) DX = align(DX, x0, w0, x, w);
    if (DY >= kAlignFirst) DY = align(DY, y0, h0, y, h);
  }
  // Offsets that are still codes (not aligned) move nothing.
  if (DX >= kAlignFirst) DX = 0;
  if (DY >= kAlignFirst) DY = 0;
  for (int32_t i = 0; i < GetLayersCount(); ++i) {
    TPXLayer* layer = LayerList().At(i);
    if (layer->Locked() || (SelectedOnly && !layer->IsSelected())) continue;
    double x = layer->GetPosXD(), y = layer->GetPosYD(), w = layer->GetWidthD(), h = layer->GetHeightD();
    if (Resize) {
      // Limits the change so that no side ends below 1: a width of 5 with DX -10 adds max(-10, -4)
      // and becomes 1.
      w += std::max<double>(DX, 1 - w);
      h += std::max<double>(DY, 1 - h);
      if (OnLayerMoveSize) OnLayerMoveSize(this, i, pxlResizing, x, y, w, h);
      layer->SetWidthD(w);
      layer->SetHeightD(h);
    } else {
      x += DX;
      y += DY;
      if (OnLayerMoveSize) OnLayerMoveSize(this, i, pxlMoving, x, y, w, h);
      layer->SetPosXD(x);
      layer->SetPosYD(y);
    }
  }
  Update();
}

// ---------------------------------------------------------------------------------------------
// Key messages for the tools and the application

void TPixoranView::ToolsVirtualKey(uint32_t Key, uint32_t KeyData, bool KeyDown) {
  // No answer is taken from a tool, so one key can reach several enabled tools and still goes on
  // to OnVirtualKey.
  for (auto& t : FTools)
    if (t->Enabled()) t->VirtualKey(Key, KeyData, KeyDown);
  if (OnVirtualKey) OnVirtualKey(this, Key, KeyData, KeyDown);
}

void TPixoranView::CNKeyDown(TWMKey& Message) {
  TPXView::CNKeyDown(Message);
  ToolsVirtualKey(Message.CharCode, static_cast<uint32_t>(Message.KeyData), true);
}

void TPixoranView::CNKeyUp(TWMKey& Message) {
  TPXView::CNKeyUp(Message);
  ToolsVirtualKey(Message.CharCode, static_cast<uint32_t>(Message.KeyData), false);
}

// Keys pressed with Alt arrive as system key messages of their own; without this handler and the
// next the tools would miss them.
void TPixoranView::WMSysKeyDown(TWMKey& Message) {
  TPXView::WMSysKeyDown(Message);
  ToolsVirtualKey(Message.CharCode, static_cast<uint32_t>(Message.KeyData), true);
}

void TPixoranView::WMSysKeyUp(TWMKey& Message) {
  TPXView::WMSysKeyUp(Message);
  ToolsVirtualKey(Message.CharCode, static_cast<uint32_t>(Message.KeyData), false);
}
