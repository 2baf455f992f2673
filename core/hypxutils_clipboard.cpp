/*
 * Looks up a registered clipboard format by name: the formats now on the clipboard are enumerated
 * into a list, and the id stored beside the matching name is returned. The caller opens the
 * clipboard first, since enumeration needs it open, and closes it afterwards.
 */
#include "core/hypxutils_clipboard.h"

#include <cstdint>

#include "platform/rtl/SysUtils.h"

bool OpenClipboardRetry() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(20);
  }
  return false;
}

std::unique_ptr<TStringList> ListClipboardFormats() {
  auto list = std::make_unique<TStringList>();
  char name[512];
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
    const int32_t n = GetClipboardFormatName(format, name, sizeof name);
    if (n > 0)
      list->AddObject(std::string_view(name, static_cast<size_t>(n)), reinterpret_cast<TObject*>(uintptr_t{format}));
  }
  return list;
}

UINT FindClipboardFormat(std::string_view Name) {
  const std::unique_ptr<TStringList> list = ListClipboardFormats();
  const int32_t i = list->IndexOf(Name);
  return i < 0 ? 0 : static_cast<UINT>(reinterpret_cast<uintptr_t>(list->Objects(i)));
}
