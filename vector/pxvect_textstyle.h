// How a text or memo object dresses a font or a text control; shared by the painters and the
// in-place editors, so that an object looks the same under editing.
#pragma once

#include <cstdint>

class TFont;
class TPXTextControl;
struct TPXVObject;

// The object's LogFont (Arial when it names no face) at Height, with the object's styles,
// quality, character set and PenColor.
void ApplyObjectFont(TFont* Font, const TPXVObject& Object, int32_t Height);
// A memo object's margins, font, text and box brushes, alignment, uniform format, auto height,
// line spacing, border pen and fixed line height onto Control, drawn at Zoom (1 = 100 %).
void StyleMemoControl(TPXTextControl& Control, const TPXVObject& Object, double Zoom);
