// The desktop facilities behind the shell functions: the XDG folders, MIME types from the
// shared-mime-info globs (libmagic for names no glob knows), PNG files with text chunks, and the
// file URIs and their MD5 names that the thumbnail cache uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TPXBitmap;

// 8-bit RGBA pixels, rows top-down; HasAlpha when any pixel may be transparent.
struct TShellImage {
  int32_t Width = 0;
  int32_t Height = 0;
  bool HasAlpha = false;
  std::vector<uint8_t> Rgba;
};

using TPngTexts = std::vector<std::pair<std::string, std::string>>;

// The data folders, most important first: $XDG_DATA_HOME (~/.local/share), then each of
// $XDG_DATA_DIRS (/usr/local/share:/usr/share). No trailing "/".
std::vector<std::string> XdgDataDirs();
// $XDG_CACHE_HOME, else ~/.cache. No trailing "/".
std::string XdgCacheHome();

// The MIME type of a file: "inode/directory" for folders, else the strongest and longest
// matching glob of the shared-mime-info data, else (for a readable file) libmagic's answer;
// "application/octet-stream" when nothing knows it.
std::string ShellMimeType(const std::string& FileName);
// libmagic, opened on the first file no glob knows; without it such a file's type is unknown.
class TPXLazyLibrary;
TPXLazyLibrary& MagicLibrary();

// Reads a PNG file (any depth and colour type) as RGBA; with Texts, its text chunks too.
// False for a missing, damaged or unreasonably large file.
bool ReadShellPng(const std::string& Path, TShellImage& Image, TPngTexts* Texts);
// Writes Image as an 8-bit RGBA PNG with the text chunks; False on failure (the file may then
// be partly written: callers write to a temporary name).
bool WriteShellPng(const std::string& Path, const TShellImage& Image, const TPngTexts& Texts);

// Fills Bitmap: px32RGB with an alpha channel when Image has alpha, else px24RGB.
void ShellImageToBitmap(const TShellImage& Image, TPXBitmap* Bitmap);

// Resamples Bitmap to Width x Height (Fit: into that box keeping the aspect, never enlarging);
// a px32RGB picture stays px32RGB.
void ResizeShellBitmap(TPXBitmap* Bitmap, int32_t Width, int32_t Height, bool Fit);

// "file://" and the absolute path with every byte outside the URI path set percent-encoded
// (upper-case hex), as the desktop names files.
std::string FileUri(std::string_view AbsolutePath);
// The MD5 digest of Data as 32 lower-case hex digits.
std::string Md5Hex(std::string_view Data);
