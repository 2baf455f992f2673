// Clipboard helpers of the image library: opening with retries and format lookup by name.
#pragma once

#include <memory>
#include <string_view>

#include "platform/gdi/Clipbrd.h"
#include "platform/rtl/Classes.h"

// Opens the clipboard (no owner window): up to 10 attempts, 20 ms apart.
bool OpenClipboardRetry();
// The names of the registered formats now on the clipboard, each with its format id as the
// item's object (an id, not a pointer); standard formats have no name and are skipped. The
// clipboard must be open.
std::unique_ptr<TStringList> ListClipboardFormats();
// The id of the available format of that name (case ignored); 0 when absent.
UINT FindClipboardFormat(std::string_view Name);
