// Icons, names and device paths; the thumbnails are in pxshell_thumbs.cpp.
#include "mview/pxshell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <exception>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "core/hypxutils_text.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_iohooks.h"
#include "mview/pxshell_desktop.h"
#include "platform/forms/ShellApi.h"
#include "platform/gdi/Graphics.h"
#include "platform/rtl/SysUtils.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The icon theme: its index.theme folders, searched as the desktop does

enum class TIconDirType : uint8_t { Fixed, Scalable, Threshold };

struct TIconDir {
  std::string Name;
  int32_t Size = 0;
  int32_t MinSize = 0;
  int32_t MaxSize = 0;
  int32_t Threshold = 2;
  TIconDirType Type = TIconDirType::Threshold;
};

struct TIconTheme {
  std::string Name;
  std::vector<std::string> Roots;  // every "<base>/<Name>" folder of the theme
  std::vector<TIconDir> Dirs;
  std::vector<std::string> Inherits;
};

struct TIconThemes {
  std::map<std::string, TIconTheme> Themes;
  std::vector<std::string> Chain;  // the theme in use and the themes it inherits, in lookup order
};

std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    const size_t end = std::min(s.find(',', start), s.size());
    std::string item = Trim(s.substr(start, end - start));
    if (!item.empty()) out.push_back(std::move(item));
    start = end + 1;
  }
  return out;
}

bool LoadTheme(const std::vector<std::string>& Bases, const std::string& Name, TIconTheme& Theme) {
  Theme.Name = Name;
  for (const std::string& base : Bases)
    if (DirectoryExists(base + "/" + Name)) Theme.Roots.push_back(base + "/" + Name);
  std::ifstream in;
  for (const std::string& root : Theme.Roots) {
    in.open(root + "/index.theme");
    if (in) break;
    in.clear();
  }
  if (!in) return false;
  // Sections and keys; only the lines that matter are kept.
  std::map<std::string, std::map<std::string, std::string>> sections;
  std::string line, section;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq != std::string::npos) sections[section][Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  const auto& head = sections["Icon Theme"];
  const auto value = [](const std::map<std::string, std::string>& keys, const char* key) {
    const auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
  };
  Theme.Inherits = SplitList(value(head, "Inherits"));
  for (const std::string& dirName : SplitList(value(head, "Directories"))) {
    const auto it = sections.find(dirName);
    if (it == sections.end()) continue;
    TIconDir dir;
    dir.Name = dirName;
    dir.Size = StrToIntDef(value(it->second, "Size"), 0);
    if (dir.Size <= 0 || StrToIntDef(value(it->second, "Scale"), 1) != 1) continue;
    dir.MinSize = StrToIntDef(value(it->second, "MinSize"), dir.Size);
    dir.MaxSize = StrToIntDef(value(it->second, "MaxSize"), dir.Size);
    dir.Threshold = StrToIntDef(value(it->second, "Threshold"), 2);
    const std::string type = value(it->second, "Type");
    dir.Type = type == "Fixed" ? TIconDirType::Fixed
                               : (type == "Scalable" ? TIconDirType::Scalable : TIconDirType::Threshold);
    Theme.Dirs.push_back(dir);
  }
  return true;
}

// The desktop's theme: the first installed of the common ones, with what it inherits and hicolor
// last. Read again when the data folders change.
const TIconThemes& IconThemes(std::unique_lock<std::mutex>& Guard) {
  static std::mutex lock;
  static std::string key;
  static TIconThemes themes;
  Guard = std::unique_lock(lock);
  const char* home = std::getenv("HOME");
  std::vector<std::string> bases{std::string(home && *home ? home : "") + "/.icons"};
  for (const std::string& d : XdgDataDirs()) bases.push_back(d + "/icons");
  std::string k;
  for (const std::string& b : bases) k += b + '\n';
  if (k == key) return themes;
  themes = {};
  std::vector<std::string> pending;
  for (const char* name : {"Adwaita", "breeze", "hicolor"}) {
    TIconTheme theme;
    if (LoadTheme(bases, name, theme)) {
      pending.push_back(name);
      themes.Themes[name] = std::move(theme);
      break;
    }
  }
  // Breadth-first through the inherited themes; hicolor always ends the chain.
  for (size_t i = 0; i < pending.size(); ++i) {
    themes.Chain.push_back(pending[i]);
    for (const std::string& parent : themes.Themes[pending[i]].Inherits) {
      if (themes.Themes.count(parent)) continue;
      TIconTheme theme;
      if (LoadTheme(bases, parent, theme)) {
        themes.Themes[parent] = std::move(theme);
        pending.push_back(parent);
      }
    }
  }
  if (!themes.Themes.count("hicolor")) {
    TIconTheme theme;
    if (LoadTheme(bases, "hicolor", theme)) {
      themes.Themes["hicolor"] = std::move(theme);
      themes.Chain.push_back("hicolor");
    }
  }
  key = k;
  return themes;
}

bool DirMatchesSize(const TIconDir& d, int32_t size) {
  switch (d.Type) {
    case TIconDirType::Fixed: return d.Size == size;
    case TIconDirType::Scalable: return d.MinSize <= size && size <= d.MaxSize;
    case TIconDirType::Threshold: return d.Size - d.Threshold <= size && size <= d.Size + d.Threshold;
  }
  return false;
}

int32_t DirSizeDistance(const TIconDir& d, int32_t size) {
  switch (d.Type) {
    case TIconDirType::Fixed: return std::abs(d.Size - size);
    case TIconDirType::Scalable:
      if (size < d.MinSize) return d.MinSize - size;
      return size > d.MaxSize ? size - d.MaxSize : 0;
    case TIconDirType::Threshold:
      if (size < d.Size - d.Threshold) return d.MinSize - size;
      return size > d.Size + d.Threshold ? size - d.MaxSize : 0;
  }
  return INT32_MAX;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The PNG of one icon name in one theme: an exact size first, else the closest of the larger
// ones (shrinking keeps detail), else the closest smaller one.
std::string LookupInTheme(const TIconTheme& theme, const std::string& name, int32_t size) {
  std::string closest;
  std::pair<bool, int32_t> best{true, INT32_MAX};
  for (const TIconDir& d : theme.Dirs)
    for (const std::string& root : theme.Roots) {
      const std::string path = root + "/" + d.Name + "/" + name + ".png";
      if (!IsFile(path)) continue;
      if (DirMatchesSize(d, size)) return path;
      const std::pair<bool, int32_t> rank{d.Size < size, DirSizeDistance(d, size)};
      if (rank < best) {
        best = rank;
        closest = path;
      }
    }
  return closest;
}

// The file of the first of Names that a theme of the chain has, the names tried in each theme
// before its parents; unthemed icons in the pixmaps folders last.
std::string LookupIcon(const std::vector<std::string>& Names, int32_t size) {
  std::unique_lock<std::mutex> guard;
  const TIconThemes& themes = IconThemes(guard);
  for (const std::string& themeName : themes.Chain) {
    const TIconTheme& theme = themes.Themes.at(themeName);
    for (const std::string& name : Names) {
      std::string path = LookupInTheme(theme, name, size);
      if (!path.empty()) return path;
    }
  }
  for (const std::string& name : Names)
    for (const std::string& d : XdgDataDirs())
      if (IsFile(d + "/pixmaps/" + name + ".png")) return d + "/pixmaps/" + name + ".png";
  return {};
}

// An icon at Size x Size, px32RGB with alpha; False when no file or when it is 10 pixels wide
// or less.
bool IconBitmap(const std::vector<std::string>& Names, int32_t Size, TPXBitmap* Bitmap) {
  if (!Bitmap) return false;
  const std::string path = LookupIcon(Names, Size);
  TShellImage image;
  if (path.empty() || !ReadShellPng(path, image, nullptr)) return false;
  image.HasAlpha = true;
  ShellImageToBitmap(image, Bitmap);
  if (Bitmap->Width() != Size || Bitmap->Height() != Size)
    ResizeShellBitmap(Bitmap, Size, Size, false);
  return Bitmap->Width() > 10;
}

// The value of a "type:value" line for Type in the first data folder's mime/<File> that has one.
std::string MimeTableValue(const std::string& File, const std::string& Type) {
  for (const std::string& d : XdgDataDirs()) {
    std::ifstream in(d + "/mime/" + File);
    std::string line;
    while (std::getline(in, line))
      if (line.size() > Type.size() && line.compare(0, Type.size(), Type) == 0 && line[Type.size()] == ':')
        return line.substr(Type.size() + 1);
  }
  return {};
}

// The icon names of a MIME type, most specific first.
std::vector<std::string> MimeIconNames(const std::string& Type) {
  if (Type == "inode/directory") return {"folder", "inode-directory"};
  std::vector<std::string> names;
  std::string own = MimeTableValue("icons", Type);
  if (!own.empty()) names.push_back(own);
  std::string dashed = Type;
  for (char& c : dashed)
    if (c == '/') c = '-';
  names.push_back(dashed);
  std::string generic = MimeTableValue("generic-icons", Type);
  if (!generic.empty()) names.push_back(generic);
  names.push_back(Type.substr(0, Type.find('/')) + "-x-generic");
  names.push_back("application-x-generic");
  return names;
}

int32_t ImageListPixels(int32_t ImageListSize) {
  switch (ImageListSize) {
    case SHIL_LARGE: return 32;
    case SHIL_SMALL:
    case SHIL_SYSSMALL: return 16;
    case SHIL_EXTRALARGE: return 48;
    case SHIL_JUMBO: return 256;
    default: return 0;
  }
}

constexpr int32_t kJumbo = 256;

// The name of the computer folder: the desktop has none, so the usual fallback.
constexpr const char* kComputerFolderName = "This PC";

// One field of the platform's file information, empty when it has none.
std::string FileInfoField(const std::string& FileName, UINT Flag) {
  SHFILEINFO info;
  try {
    if (FileName.empty() || !SHGetFileInfo(FileName.c_str(), 0, &info, sizeof(info), Flag)) return {};
  } catch (...) {
    return {};
  }
  return Flag == SHGFI_TYPENAME ? std::string(info.szTypeName) : std::string(info.szDisplayName);
}

}  // namespace

bool IsDevicePath(std::string_view Path) { return Path.starts_with("\\\\?\\") || Path.starts_with("WPD:"); }

bool IsVideoFileForShell(const std::string& FileName) {
  return FileMatchesFilter(FileName, GlobalSettingsInstance()->FVideoFileMasks);
}

bool ShellFileIcon(const std::string& FileName, TPXBitmap* Bitmap, int32_t ImageListSize) {
  const int32_t size = ImageListPixels(ImageListSize);
  struct stat st {};
  if (size == 0 || FileName.empty() || ::stat(FileName.c_str(), &st) != 0) return false;
  try {
    return IconBitmap(MimeIconNames(ShellMimeType(FileName)), size, Bitmap);
  } catch (...) {
    return false;
  }
}

bool ShellStockIcon(int32_t StockIconId, TPXBitmap* Bitmap) {
  std::vector<std::string> names;
  switch (StockIconId) {
    case SIID_DOCNOASSOC: names = {"text-x-generic"}; break;
    case SIID_FOLDER: names = {"folder"}; break;
    case SIID_DEVICECELLPHONE: names = {"phone", "multimedia-player"}; break;
    default: return false;
  }
  try {
    return IconBitmap(names, kJumbo, Bitmap);
  } catch (...) {
    return false;
  }
}

HICON GetShellFileIcon(const std::string& FileName) {
  try {
    SHFILEINFO info;
    if (SHGetFileInfo(FileName.c_str(), 0, &info, sizeof(info), SHGFI_ICON) == 0) return nullptr;
    return info.hIcon;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void GetFileIconBitmap(const std::string& FileName, TPXBitmap* Bitmap) {
  if (!Bitmap) return;
  HICON handle = GetShellFileIcon(FileName);
  if (!handle) return;
  TIcon icon;
  icon.SetHandle(handle);  // the icon owns and destroys the handle
  if (const TPXBitmapIconHook copy = BitmapIconHook()) copy(&icon, Bitmap);
}

void ComputerFolderIcon(TPXBitmap* Bitmap, std::string& Name) {
  Name = kComputerFolderName;
  if (!Bitmap) return;
  try {
    IconBitmap({"computer"}, kJumbo, Bitmap);
  } catch (...) {
  }
}

void ComputerFolderName(std::string& Name) { Name = kComputerFolderName; }

void ShellFileTypeName(const std::string& FileName, std::string& Name) { Name = FileInfoField(FileName, SHGFI_TYPENAME); }

void ShellDisplayName(const std::string& FileName, std::string& Name) {
  Name = FileInfoField(FileName, SHGFI_DISPLAYNAME);
}
