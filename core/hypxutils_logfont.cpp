/*
 * Converts logical fonts between the stored narrow and wide records and the platform's LOGFONT.
 * Numeric fields go through one shared copy, while face names are re-encoded: both readers pass
 * UTF-8 to a common routine that fits it into the platform's buffer, and the writer turns it back
 * into UTF-16.
 */
#include "core/hypxutils_logfont.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/rtl/SysUtils.h"

namespace {

template <class From, class To>
void CopyNumbers(const From& s, To& d) {
  d.lfHeight = s.lfHeight;
  d.lfWidth = s.lfWidth;
  d.lfEscapement = s.lfEscapement;
  d.lfOrientation = s.lfOrientation;
  d.lfWeight = s.lfWeight;
  d.lfItalic = s.lfItalic;
  d.lfUnderline = s.lfUnderline;
  d.lfStrikeOut = s.lfStrikeOut;
  d.lfCharSet = s.lfCharSet;
  d.lfOutPrecision = s.lfOutPrecision;
  d.lfClipPrecision = s.lfClipPrecision;
  d.lfQuality = s.lfQuality;
  d.lfPitchAndFamily = s.lfPitchAndFamily;
}

// Stores UTF-8 text into the platform face name, cut at a character boundary.
void SetFace(LOGFONT& Dest, std::string_view Utf8) {
  std::memset(Dest.lfFaceName, 0, sizeof(Dest.lfFaceName));
  // One byte is kept for the terminator. If the first byte left out is a continuation byte, the
  // loop steps back to its lead byte, so the split character is dropped whole.
  size_t n = std::min(Utf8.size(), sizeof(Dest.lfFaceName) - 1);
  while (n > 0 && n < Utf8.size() && (static_cast<uint8_t>(Utf8[n]) & 0xC0) == 0x80) --n;
  std::memcpy(Dest.lfFaceName, Utf8.data(), n);
}

}  // namespace

void LogFontAToW(const LOGFONTA& Source, LOGFONT& Dest) {
  CopyNumbers(Source, Dest);
  // A 32-byte name may fill the array without a NUL, so the scan is bounded.
  const std::string_view face(Source.lfFaceName, strnlen(Source.lfFaceName, sizeof(Source.lfFaceName)));
  SetFace(Dest, IsValidUtf8(face) ? std::string(face) : Windows1252ToUtf8(face));
}

void LogFontFromW(const LOGFONTW& Source, LOGFONT& Dest) {
  CopyNumbers(Source, Dest);
  char16_t units[32];
  std::memcpy(units, Source.lfFaceName, sizeof(units));
  size_t n = 0;
  while (n < 32 && units[n] != 0) ++n;
  SetFace(Dest, Utf16ToUtf8(std::u16string_view(units, n)));
}

void LogFontToW(const LOGFONT& Source, LOGFONTW& Dest) {
  std::memset(&Dest, 0, sizeof(Dest));
  CopyNumbers(Source, Dest);
  std::u16string face = Utf8ToUtf16(std::string_view(Source.lfFaceName, strnlen(Source.lfFaceName, sizeof(Source.lfFaceName))));
  size_t n = std::min<size_t>(face.size(), 31);
  // With a low surrogate at index 31, n drops to 30 and its high half goes too.
  if (n > 0 && n < face.size() && face[n] >= 0xDC00 && face[n] <= 0xDFFF) --n;  // keep pairs whole
  char16_t units[32] = {};
  std::memcpy(units, face.data(), n * sizeof(char16_t));
  std::memcpy(Dest.lfFaceName, units, sizeof(units));
}
