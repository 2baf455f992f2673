// The stored forms of a logical font: the 92-byte wide record (face name as 32 UTF-16 units)
// and the 60-byte byte-character record (face name as 32 bytes), and their conversions to and
// from the platform's LOGFONT (UTF-8 face name).
#pragma once

#include <cstdint>

#include "platform/gdi/WinGdi.h"

#pragma pack(push, 1)
// The stored record; Char is the unit of the face name.
template <class Char>
struct TPXStoredLogFont {
  int32_t lfHeight;
  int32_t lfWidth;
  int32_t lfEscapement;
  int32_t lfOrientation;
  int32_t lfWeight;
  uint8_t lfItalic;
  uint8_t lfUnderline;
  uint8_t lfStrikeOut;
  uint8_t lfCharSet;
  uint8_t lfOutPrecision;
  uint8_t lfClipPrecision;
  uint8_t lfQuality;
  uint8_t lfPitchAndFamily;
  Char lfFaceName[32];
};
#pragma pack(pop)
using LOGFONTW = TPXStoredLogFont<char16_t>;
using LOGFONTA = TPXStoredLogFont<char>;
static_assert(sizeof(LOGFONTW) == 92, "stored layout");
static_assert(sizeof(LOGFONTA) == 60, "stored layout");

// The numeric fields and flags copied; the face name (to its first NUL) decoded as UTF-8 when
// valid, else as Windows-1252.
void LogFontAToW(const LOGFONTA& Source, LOGFONT& Dest);
// The wide record read to the first NUL unit of its face name.
void LogFontFromW(const LOGFONTW& Source, LOGFONT& Dest);
// The face name cut at a character boundary within 31 units, the rest zero.
void LogFontToW(const LOGFONT& Source, LOGFONTW& Dest);
