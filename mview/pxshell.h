// What the desktop shows of a file when the library does not decode it itself: its thumbnail
// (the freedesktop thumbnail cache, else the desktop's thumbnailer for its type), its type icon
// at an image-list size, a few stock icons, the computer folder's icon and name, the file's type
// name and display name. Every function runs on the calling thread and answers False (or an
// empty name) instead of raising.
//
// Where the members are defined:
//   pxshell.cpp          icons, names and device paths
//   pxshell_thumbs.cpp   thumbnails: the freedesktop cache and the desktop's thumbnailers
//   pxshell_desktop.cpp  the desktop's files (mview/pxshell_desktop.h)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gdi/WinIcons.h"  // HICON

class TBitmap;
class TPXBitmap;

// Image-list size codes: 32, 16, 48, 16 and 256 pixels square.
enum : int32_t { SHIL_LARGE = 0, SHIL_SMALL = 1, SHIL_EXTRALARGE = 2, SHIL_SYSSMALL = 3, SHIL_JUMBO = 4 };

// The stock icons the thumbnail view asks for (others answer False).
enum : int32_t { SIID_DOCNOASSOC = 0, SIID_FOLDER = 3, SIID_DEVICECELLPHONE = 99 };

// True when Path names an object of a portable device: it begins with "\\?\" or "WPD:"
// (case matters).
bool IsDevicePath(std::string_view Path);

// The thumbnail of FileName, fitted into Width x Height (never enlarged): px32RGB with its alpha
// channel when the thumbnail has transparency, else px24RGB. True when the result is more than
// 10 pixels wide; on False Bitmap may have been changed.
bool ShellThumbnail(const std::string& FileName, TPXBitmap* Bitmap, int32_t Width, int32_t Height);
// The same thumbnail as a platform bitmap: pf32bit with alpha in the fourth byte when Alpha is
// set, else pf24bit. True when a thumbnail was had.
bool GetShellThumbnailBitmap(const std::string& FileName, TBitmap* Bitmap, int32_t Width, bool Alpha,
                             int32_t Height);
// Whether the thumbnail view takes FileName's picture from the desktop: its name matches the
// settings' FVideoFileMasks.
bool IsVideoFileForShell(const std::string& FileName);

// The icon of FileName's type (a folder's for folders) from the desktop's icon theme at the size
// of the image-list code: px32RGB with alpha. False for a missing file, an unknown code or
// when the theme has no icon; True when the icon is more than 10 pixels wide.
bool ShellFileIcon(const std::string& FileName, TPXBitmap* Bitmap, int32_t ImageListSize);
// A stock icon at the jumbo size (256): the document, folder or phone icon.
bool ShellStockIcon(int32_t StockIconId, TPXBitmap* Bitmap);
// The desktop's icon for the type of FileName (its icon theme, by MIME type) as the platform's
// shell gives it; nil when it has none or the file does not exist. The caller destroys the handle.
HICON GetShellFileIcon(const std::string& FileName);
// Fills Bitmap with the desktop's icon of FileName through the icon codec (which keeps the alpha
// of its mask); Bitmap is left unchanged when there is none or no icon codec is registered.
void GetFileIconBitmap(const std::string& FileName, TPXBitmap* Bitmap);
// The computer folder: its name ("This PC": the desktop has no such folder) and, when Bitmap is
// not nil, its icon ("computer") at the jumbo size.
void ComputerFolderIcon(TPXBitmap* Bitmap, std::string& Name);
void ComputerFolderName(std::string& Name);
// The description of FileName's type ("PNG image"); empty when the file is missing.
void ShellFileTypeName(const std::string& FileName, std::string& Name);
// The name the desktop shows for FileName: its last path element; empty when it is missing.
void ShellDisplayName(const std::string& FileName, std::string& Name);
