// Font commands of the layers that show text, as the view's shortcuts and the layer tool bar
// send them.
#include <algorithm>
#include <utility>

#include "layers/pxxLayers.h"
#include "layers/pxxLayers_props.h"
#include "platform/gdi/Graphics.h"

namespace {
// Stays null until a procedure is installed; action 2 then does nothing.
TPXLayerFontDialogProc g_font_dialog = nullptr;
}  // namespace

// Returns the procedure it replaces, so a caller can put the earlier one back.
TPXLayerFontDialogProc SetLayerFontDialog(TPXLayerFontDialogProc Proc) { return std::exchange(g_font_dialog, Proc); }

void ApplyFontAction(TPXLayer* Layer, uint8_t Action, int32_t Value) {
  TFont* font = Layer ? Layer->LayerFont() : nullptr;
  if (!font) return;
  switch (Action) {
    case 0: font->SetSize(Value); break;
    // A relative step that stops at 1: size 10 with Value -3 gives 7, size 2 with Value -5 gives
    // 1.
    case 1: font->SetSize(std::max(1, font->Size() + Value)); break;
    case 2:
      if (Layer->Owner() && g_font_dialog) g_font_dialog(font);
      break;
    case 3:
    case 4: Layer->ApplyTextPlacement(Action, Value); break;
    case 5: {
      static constexpr TFontStyle kStyles[] = {TFontStyle::fsBold, TFontStyle::fsItalic, TFontStyle::fsUnderline,
                                               TFontStyle::fsStrikeOut};
      // Value indexes the four entries of kStyles, so anything outside 0..3 must leave before the
      // lookup.
      if (Value < 0 || Value > 3) break;
      TFontStyles style = font->Style();
      const TFontStyle s = kStyles[Value];
      // A toggle: sending the same Value twice restores the style.
      if (style.Contains(s)) style.Exclude(s);
      else style.Include(s);
      font->SetStyle(style);
      break;
    }
    default: break;
  }
}
