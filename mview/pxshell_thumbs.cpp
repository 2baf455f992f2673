// Thumbnails as the desktop keeps them: the freedesktop thumbnail cache
// ($XDG_CACHE_HOME/thumbnails/<size>/<md5 of the file URI>.png, valid while its "Thumb::URI"
// and "Thumb::MTime" match the file), and on a miss the desktop's thumbnailer for the file's
// MIME type, whose result goes into the cache.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "mview/pxshell.h"
#include "mview/pxshell_desktop.h"
#include "core/pxxBitmaps.h"
#include "platform/gdi/Graphics.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/SysUtils.h"

namespace {

struct TFlavour {
  const char* Folder;
  int32_t Size;
};
constexpr TFlavour kFlavours[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
constexpr int32_t kFlavourCount = 4;

// A thumbnailer still running then is stopped.
constexpr uint32_t kThumbnailerTimeoutMs = 20000;

bool ValidEntry(const std::string& Path, const std::string& Uri, const std::string& MTime, TShellImage& Image) {
  TPngTexts texts;
  if (!ReadShellPng(Path, Image, &texts)) return false;
  bool uri = false, mtime = false;
  for (const auto& [key, value] : texts) {
    if (key == "Thumb::URI") uri = value == Uri;
    if (key == "Thumb::MTime") mtime = value == MTime;
  }
  return uri && mtime;
}

// ---------------------------------------------------------------------------------------------
// Thumbnailer entries

struct TThumbnailer {
  std::string TryExec;
  std::vector<std::string> Exec;
};

// The arguments of an Exec line: words split at unquoted blanks; inside double quotes a
// backslash keeps the next character.
std::vector<std::string> SplitExec(const std::string& Line) {
  std::vector<std::string> args;
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < Line.size(); ++i) {
    const char c = Line[i];
    if (quoted) {
      if (c == '"') quoted = false;
      else if (c == '\\' && i + 1 < Line.size()) word += Line[++i];
      else word += c;
    } else if (c == '"') {
      quoted = inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) args.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) args.push_back(std::move(word));
  return args;
}

bool ProgramFound(const std::string& Program) {
  if (Program.empty()) return false;
  if (Program.find('/') != std::string::npos) return ::access(Program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  const std::string list = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    const std::string dir = end > start ? list.substr(start, end - start) : ".";
    if (::access((dir + "/" + Program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Reads one .thumbnailer file; True when it serves MimeType and its program is there.
bool ReadThumbnailer(const std::string& Path, const std::string& MimeType, TThumbnailer& Entry) {
  std::ifstream in(Path);
  std::string line, section;
  std::string tryExec, exec, types;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[') {
      section = line;
      continue;
    }
    if (section != "[Thumbnailer Entry]") continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (key == "TryExec") tryExec = value;
    else if (key == "Exec") exec = value;
    else if (key == "MimeType") types = value;
  }
  bool serves = false;
  size_t start = 0;
  while (!serves && start < types.size()) {
    const size_t end = std::min(types.find(';', start), types.size());
    serves = SameText(types.substr(start, end - start), MimeType);
    start = end + 1;
  }
  if (!serves) return false;
  Entry.Exec = SplitExec(exec);
  Entry.TryExec = tryExec;
  if (Entry.Exec.empty()) return false;
  return ProgramFound(tryExec.empty() ? Entry.Exec[0] : tryExec);
}

// The first entry for MimeType in the thumbnailers folders of the data folders; an entry file
// name met in a more important folder hides the same name in the others.
bool FindThumbnailer(const std::string& MimeType, TThumbnailer& Entry) {
  std::set<std::string> seen;
  for (const std::string& d : XdgDataDirs()) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(d + "/thumbnailers", ec))
      if (e.path().extension() == ".thumbnailer") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      if (!seen.insert(f.filename().string()).second) continue;
      if (ReadThumbnailer(f.string(), MimeType, Entry)) return true;
    }
  }
  return false;
}

// Runs the thumbnailer for the file into Output; True when it ended well.
bool RunThumbnailer(const TThumbnailer& Entry, const std::string& Path, const std::string& Uri, int32_t Size,
                    const std::string& Output) {
  std::vector<std::string> args;
  for (const std::string& word : Entry.Exec) {
    std::string arg;
    for (size_t i = 0; i < word.size(); ++i) {
      if (word[i] != '%' || i + 1 >= word.size()) {
        arg += word[i];
        continue;
      }
      switch (word[++i]) {
        case 'i': arg += Path; break;
        case 'u': arg += Uri; break;
        case 'o': arg += Output; break;
        case 's': arg += std::to_string(Size); break;
        case '%': arg += '%'; break;
        default: break;  // unknown codes are dropped
      }
    }
    args.push_back(std::move(arg));
  }
  const std::string program = args.front();
  args.erase(args.begin());
  TRunOptions options;
  options.TimeoutMs = kThumbnailerTimeoutMs;
  options.MaxOutput = 1 << 20;
  const TRunResult run = RunProgram(program, args, options);
  return run.Started && run.Exited && run.ExitCode == 0;
}

// The flavour folder, made private (0700) as the cache asks.
bool MakeCacheFolder(const std::string& Folder) {
  const std::string cache = XdgCacheHome();
  if (!ForceDirectories(cache)) return false;
  for (const std::string& d : {cache + "/thumbnails", Folder})
    if (::mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return true;
}

// Runs the thumbnailer into a private temporary file in the flavour folder, then rewrites the
// result with the cache's text chunks and renames it into place. Image is the thumbnail.
bool MakeThumbnail(const TThumbnailer& Entry, const std::string& Path, const std::string& Uri,
                   const std::string& MTime, const TFlavour& Flavour, const std::string& Target,
                   TShellImage& Image) {
  const std::string folder = XdgCacheHome() + "/thumbnails/" + Flavour.Folder;
  if (!MakeCacheFolder(folder)) return false;
  std::string temp = folder + "/.pxshell-XXXXXX.png";
  const int fd = ::mkstemps(temp.data(), 4);
  if (fd < 0) return false;
  ::close(fd);
  bool ok = RunThumbnailer(Entry, Path, Uri, Flavour.Size, temp) && ReadShellPng(temp, Image, nullptr);
  ::chmod(temp.c_str(), 0600);
  if (ok) {
    // The picture itself is had; a cache that cannot be written only costs the next request.
    if (WriteShellPng(temp, Image, {{"Thumb::URI", Uri}, {"Thumb::MTime", MTime}}) &&
        ::rename(temp.c_str(), Target.c_str()) == 0)
      return true;
  }
  ::unlink(temp.c_str());
  return ok;
}

// The thumbnail of FileName for a box of Width x Height: from the cache, at the box's flavour or
// a larger one, else from the thumbnailer, else from a smaller cached flavour.
bool LoadThumbnail(const std::string& FileName, int32_t Width, int32_t Height, TShellImage& Image) {
  if (FileName.empty()) return false;
  const std::string path = ExpandFileName(FileName);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string uri = FileUri(path);
  const std::string name = Md5Hex(uri) + ".png";
  const std::string mtime = std::to_string(static_cast<long long>(st.st_mtime));
  const std::string base = XdgCacheHome() + "/thumbnails/";
  const int32_t want = std::max(Width, Height);
  int32_t first = 0;
  while (first < kFlavourCount - 1 && kFlavours[first].Size < want) ++first;
  for (int32_t i = first; i < kFlavourCount; ++i)
    if (ValidEntry(base + kFlavours[i].Folder + "/" + name, uri, mtime, Image)) return true;
  TThumbnailer entry;
  if (FindThumbnailer(ShellMimeType(path), entry) &&
      MakeThumbnail(entry, path, uri, mtime, kFlavours[first], base + kFlavours[first].Folder + "/" + name, Image))
    return true;
  for (int32_t i = first - 1; i >= 0; --i)
    if (ValidEntry(base + kFlavours[i].Folder + "/" + name, uri, mtime, Image)) return true;
  return false;
}

// The thumbnail as a library bitmap fitted into the box.
bool ThumbnailPicture(const std::string& FileName, int32_t Width, int32_t Height, TPXBitmap* Bitmap) {
  TShellImage image;
  if (!Bitmap || !LoadThumbnail(FileName, Width, Height, image)) return false;
  ShellImageToBitmap(image, Bitmap);
  if (Width > 0 && Height > 0) ResizeShellBitmap(Bitmap, Width, Height, true);
  return !Bitmap->IsEmpty();
}

}  // namespace

bool ShellThumbnail(const std::string& FileName, TPXBitmap* Bitmap, int32_t Width, int32_t Height) {
  try {
    return ThumbnailPicture(FileName, Width, Height, Bitmap) && Bitmap->Width() > 10;
  } catch (...) {
    return false;
  }
}

bool GetShellThumbnailBitmap(const std::string& FileName, TBitmap* Bitmap, int32_t Width, bool Alpha,
                             int32_t Height) {
  try {
    TPXBitmap picture;
    if (!Bitmap || !ThumbnailPicture(FileName, Width, Height, &picture)) return false;
    const int32_t w = picture.Width(), h = picture.Height();
    TPXBitmap* alpha = picture.HasAlphaChannel() ? picture.AlphaChannel() : nullptr;
    const int step = picture.PixelFormat() == px32RGB ? 4 : 3;
    Bitmap->SetPixelFormat(Alpha ? pf32bit : pf24bit);
    Bitmap->SetSize(w, h);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* src = picture.Scanline(y);
      const uint8_t* a = alpha ? alpha->Scanline(y) : nullptr;
      auto* dst = static_cast<uint8_t*>(Bitmap->ScanLine(y));
      for (int32_t x = 0; x < w; ++x, src += step) {
        *dst++ = src[0];
        *dst++ = src[1];
        *dst++ = src[2];
        if (Alpha) *dst++ = a ? a[x] : 0xFF;
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}
