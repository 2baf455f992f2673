/*
 * Works out a file's MIME type, moves small pictures between PNG files, RGBA memory and library
 * bitmaps, and builds the URI and MD5 text that name a cached thumbnail. ShellMimeType tries the
 * folder test first, then the globs of the XDG data folders, then libmagic. ReadShellPng and
 * WriteShellPng own the file, rows and texts, while the raw functions they call hold only what
 * libpng may jump out of. State that outlives a call is the glob list behind its mutex, one
 * libmagic handle per thread and a table of MD5 constants computed once.
 */
#include "mview/pxshell_desktop.h"

#include <fnmatch.h>
#include <magic.h>
#include <png.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#include "core/pxxBitmaps.h"
#include "platform/rtl/LazyLibrary.h"
#include "platform/rtl/SysUtils.h"

// libmagic is opened on the first look at a file's content.
#define PX_MAGIC_FUNCTIONS(X) \
  X(magic_close) \
  X(magic_file) \
  X(magic_load) \
  X(magic_open)

PX_LAZY_LIBRARY(MagicLibrary, PX_MAGIC_FUNCTIONS, "libmagic.so.1")

#define magic_close(...) PX_LAZY_CALL(MagicLibrary, magic_close __VA_OPT__(, ) __VA_ARGS__)
#define magic_file(...) PX_LAZY_CALL(MagicLibrary, magic_file __VA_OPT__(, ) __VA_ARGS__)
#define magic_load(...) PX_LAZY_CALL(MagicLibrary, magic_load __VA_OPT__(, ) __VA_ARGS__)
#define magic_open(...) PX_LAZY_CALL(MagicLibrary, magic_open __VA_OPT__(, ) __VA_ARGS__)

namespace {

// A variable that is set but empty counts as unset, so the fallback applies to both.
std::string EnvOr(const char* Name, const std::string& Fallback) {
  const char* v = std::getenv(Name);
  return v && *v ? std::string(v) : Fallback;
}

std::string HomeDir() { return EnvOr("HOME", "/"); }

// The size test keeps a lone "/" from becoming an empty path.
std::string WithoutTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// ---------------------------------------------------------------------------------------------
// Globs

struct TGlob {
  int32_t Weight = 50;
  std::string Type;
  std::string Pattern;
  bool CaseSensitive = false;
};

// The globs2 lines of every data folder, read again whenever the folder list changes; callers
// keep their snapshot while another thread may read a new list.
std::shared_ptr<const std::vector<TGlob>> Globs(const std::vector<std::string>& Dirs) {
  // The lock covers the key and the list together and is held while the files are read, so threads
  // arriving meanwhile wait and then share the result. Only the folder names form the key: an
  // edited globs2 file is not noticed while the list of folders stays the same.
  static std::mutex lock;
  static std::string key;
  static std::shared_ptr<const std::vector<TGlob>> cached;
  std::string k;
  for (const std::string& d : Dirs) k += d + '\n';
  std::lock_guard guard(lock);
  if (cached && k == key) return cached;
  auto globs = std::make_shared<std::vector<TGlob>>();
  for (const std::string& d : Dirs) {
    // A folder without this file gives a stream that fails at once, so it simply adds no globs.
    std::ifstream in(d + "/mime/globs2");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // weight:type:pattern[:flags...]; a pattern holds no ':' in practice.
      const size_t a = line.find(':');
      // With no first colon b takes over npos, so the one test below rejects lines lacking either
      // colon.
      const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      TGlob g;
      g.Weight = std::atoi(line.substr(0, a).c_str());
      g.Type = line.substr(a + 1, b - a - 1);
      const size_t c = line.find(':', b + 1);
      // For "50:text/x-c++src:*.C:cs" a is 2, b is 16 and c is 20, which gives the 3 characters
      // "*.C"; without a flags field the pattern runs to the end of the line.
      g.Pattern = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
      if (c != std::string::npos) g.CaseSensitive = line.find("cs", c) != std::string::npos;
      if (!g.Type.empty() && !g.Pattern.empty() && g.Pattern != "__NOGLOBS__") globs->push_back(std::move(g));
    }
  }
  key = k;
  cached = std::move(globs);
  return cached;
}

std::string GlobMimeType(const std::string& Name) {
  // This reference keeps the list alive to the end of the function, which best needs because it
  // points into it.
  const std::shared_ptr<const std::vector<TGlob>> globs = Globs(XdgDataDirs());
  // For "a.tar.gz", "*.gz" and "*.tar.gz" of equal weight both match, and the second wins with 8
  // characters against 4.
  const TGlob* best = nullptr;
  for (const TGlob& g : *globs) {
    if (fnmatch(g.Pattern.c_str(), Name.c_str(), g.CaseSensitive ? 0 : FNM_CASEFOLD) != 0) continue;
    // The heaviest glob wins, then the longest (most specific); the first folder breaks ties.
    if (!best || g.Weight > best->Weight || (g.Weight == best->Weight && g.Pattern.size() > best->Pattern.size()))
      best = &g;
  }
  return best ? best->Type : std::string();
}

// One libmagic handle per thread: a handle is not to be shared between threads.
std::string MagicMimeType(const std::string& FileName) {
  struct TMagicCloser {
    void operator()(magic_set* m) const { magic_close(m); }
  };
  // Runs once per thread. MAGIC_ERROR makes an unreadable file a null answer instead of a message
  // that would pass for a type. If the database does not load, the handle is closed and the thread
  // goes on without one, with no second try.
  thread_local std::unique_ptr<magic_set, TMagicCloser> cookie = [] {
    std::unique_ptr<magic_set, TMagicCloser> m(magic_open(MAGIC_MIME_TYPE | MAGIC_ERROR));
    if (m && magic_load(m.get(), nullptr) != 0) m.reset();
    return m;
  }();
  if (!cookie) return {};
  const char* type = magic_file(cookie.get(), FileName.c_str());
  // The text belongs to the handle and lasts only until its next use, so it is copied.
  return type ? std::string(type) : std::string();
}

// ---------------------------------------------------------------------------------------------
// PNG

// Sides beyond this are refused: thumbnails and icons are small.
constexpr uint32_t kMaxPngSide = 4096;

struct TPngCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using TFilePtr = std::unique_ptr<FILE, TPngCloser>;

// The libpng part of reading: only plain locals live here, since libpng leaves by longjmp.
// Rows and texts are filled into the caller's objects.
bool ReadPngRaw(FILE* File, TShellImage& Image, std::vector<png_bytep>& Rows, TPngTexts* Texts) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // From here on a libpng error lands in this branch, which frees both structs. Neither pointer is
  // changed after this point, so their values still hold after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, File);
  // Must come before the header is read, so that an oversized picture fails there, before any
  // pixel memory is allocated.
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_read_info(png, info);
  const png_byte colorType = png_get_color_type(png, info);
  // A palette, grey or RGB picture can carry transparency in a tRNS chunk without the alpha bit in
  // its colour type; the expansion below turns that chunk into real alpha.
  const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // Opaque pictures get a constant 0xFF fourth byte, so every source format ends as 4 bytes per
  // pixel.
  if (!alpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Needed before the update below, so that png_read_image makes all passes of an interlaced file.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // The rows are laid out w * 4 bytes apart, so any other row size would make libpng write outside
  // them.
  if (w == 0 || h == 0 || w > kMaxPngSide || h > kMaxPngSide || png_get_rowbytes(png, info) != w * 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  Image.Width = static_cast<int32_t>(w);
  Image.Height = static_cast<int32_t>(h);
  Image.HasAlpha = alpha;
  // Sized in full before the row pointers are taken, since a later reallocation would leave them
  // dangling. The largest picture, 4096 x 4096, takes 64 MiB.
  Image.Rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  Rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) Rows[y] = Image.Rgba.data() + static_cast<size_t>(y) * w * 4;
  png_read_image(png, Rows.data());
  // Also reads the chunks that follow the pixels, so the texts are collected after it.
  png_read_end(png, info);
  if (Texts) {
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; ++i)
      if (text[i].key) Texts->emplace_back(text[i].key, text[i].text ? std::string(text[i].text, text[i].text_length) : "");
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Rows and texts arrive filled in by the caller: an object with a destructor created in here would
// be skipped by libpng's longjmp.
bool WritePngRaw(FILE* File, const TShellImage& Image, std::vector<png_bytep>& Rows, std::vector<png_text>& Texts) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, File);
  png_set_IHDR(png, info, static_cast<png_uint_32>(Image.Width), static_cast<png_uint_32>(Image.Height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Set before png_write_info, so the texts stand ahead of the pixel data in the file.
  if (!Texts.empty()) png_set_text(png, info, Texts.data(), static_cast<int>(Texts.size()));
  png_write_info(png, info);
  png_write_image(png, Rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---------------------------------------------------------------------------------------------
// MD5 (RFC 1321)

struct TMd5 {
  std::array<uint32_t, 4> H{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

  // The shift counts run from 4 to 23, so neither shift reaches 0 or 32, where the second one
  // would be undefined.
  static uint32_t Rol(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

  // Mixes exactly 64 bytes at p into H; callers pad shorter input themselves.
  void Block(const uint8_t* p) {
    static constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    // Entry i is the whole part of |sin(i + 1)| times 2 to the 32nd, in radians; the first is
    // 0xd76aa478.
    static const std::array<uint32_t, 64> kK = [] {
      std::array<uint32_t, 64> k{};
      for (int i = 0; i < 64; ++i) k[i] = static_cast<uint32_t>(std::ldexp(std::fabs(std::sin(i + 1.0)), 32));
      return k;
    }();
    uint32_t m[16];
    // Words are put together low byte first by hand, so the digest does not depend on the
    // machine's byte order.
    for (int i = 0; i < 16; ++i)
      m[i] = p[i * 4] | (p[i * 4 + 1] << 8) | (p[i * 4 + 2] << 16) | (static_cast<uint32_t>(p[i * 4 + 3]) << 24);
    uint32_t a = H[0], b = H[1], c = H[2], d = H[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        // Each round takes the 16 words in another order: this one starts 1, 6, 11, the third 5,
        // 8, 11 and the last 0, 7, 14.
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      // The old d is saved and a assigned last, because the sum for b still needs the old a.
      const uint32_t t = d;
      d = c;
      c = b;
      b = b + Rol(a + f + kK[i] + m[g], kShift[i]);
      a = t;
    }
    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
  }
};

}  // namespace

std::vector<std::string> XdgDataDirs() {
  std::vector<std::string> dirs{WithoutTrailingSlash(EnvOr("XDG_DATA_HOME", HomeDir() + "/.local/share"))};
  const std::string list = EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  size_t start = 0;
  // For "/usr/local/share:/usr/share" (27 characters) the ends are 16 and 27, and start 28 stops
  // the loop. Empty parts are skipped.
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (end > start) dirs.push_back(WithoutTrailingSlash(list.substr(start, end - start)));
    start = end + 1;
  }
  return dirs;
}

std::string XdgCacheHome() { return WithoutTrailingSlash(EnvOr("XDG_CACHE_HOME", HomeDir() + "/.cache")); }

std::string ShellMimeType(const std::string& FileName) {
  struct stat st {};
  const bool exists = ::stat(FileName.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return "inode/directory";
  // Only the name matters here, so a file that does not exist can still get a type.
  std::string type = GlobMimeType(ExtractFileName(FileName));
  // Content is examined for regular files only; a pipe or device is not opened.
  if (type.empty() && exists && S_ISREG(st.st_mode)) type = MagicMimeType(FileName);
  return type.empty() ? std::string("application/octet-stream") : type;
}

bool ReadShellPng(const std::string& Path, TShellImage& Image, TPngTexts* Texts) {
  TFilePtr file(std::fopen(Path.c_str(), "rb"));
  if (!file) return false;
  uint8_t signature[8];
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) return false;
  // libpng is not told that the signature was consumed, so it has to find it again at the start.
  std::rewind(file.get());
  std::vector<png_bytep> rows;
  // Reading goes into locals, so the caller's Image and Texts stay untouched on failure.
  TShellImage image;
  TPngTexts texts;
  if (!ReadPngRaw(file.get(), image, rows, Texts ? &texts : nullptr)) return false;
  Image = std::move(image);
  if (Texts) *Texts = std::move(texts);
  return true;
}

bool WriteShellPng(const std::string& Path, const TShellImage& Image, const TPngTexts& Texts) {
  // The row pointers below rely on this exact size; a shorter buffer would be read past its end.
  if (Image.Width <= 0 || Image.Height <= 0 ||
      Image.Rgba.size() != static_cast<size_t>(Image.Width) * static_cast<size_t>(Image.Height) * 4)
    return false;
  TFilePtr file(std::fopen(Path.c_str(), "wb"));
  if (!file) return false;
  std::vector<png_bytep> rows(static_cast<size_t>(Image.Height));
  for (int32_t y = 0; y < Image.Height; ++y)
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(Image.Rgba.data()) + static_cast<size_t>(y) * Image.Width * 4;
  // These entries only point into the strings of Texts, which must stay unchanged until the write
  // is done.
  std::vector<png_text> texts(Texts.size());
  for (size_t i = 0; i < Texts.size(); ++i) {
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = const_cast<char*>(Texts[i].first.c_str());
    texts[i].text = const_cast<char*>(Texts[i].second.c_str());
    texts[i].text_length = Texts[i].second.size();
  }
  if (!WritePngRaw(file.get(), Image, rows, texts)) return false;
  // The closer drops the result of fclose, so buffered data is forced out here, where a full disk
  // can still be reported.
  return std::fflush(file.get()) == 0 && !std::ferror(file.get());
}

void ShellImageToBitmap(const TShellImage& Image, TPXBitmap* Bitmap) {
  Bitmap->Allocate(Image.Width, Image.Height, Image.HasAlpha ? px32RGB : px24RGB);
  if (!Image.HasAlpha) Bitmap->DetachAlphaChannel(false);
  // Alpha lives in a separate plane with one byte per pixel; the fourth byte of a px32RGB pixel is
  // just filled with 0xFF.
  TPXBitmap* alpha = Image.HasAlpha ? Bitmap->AlphaChannel() : nullptr;
  for (int32_t y = 0; y < Image.Height; ++y) {
    const uint8_t* src = Image.Rgba.data() + static_cast<size_t>(y) * Image.Width * 4;
    uint8_t* dst = Bitmap->Scanline(y);
    uint8_t* a = alpha ? alpha->Scanline(y) : nullptr;
    const int step = Image.HasAlpha ? 4 : 3;
    for (int32_t x = 0; x < Image.Width; ++x, src += 4, dst += step) {
      // Red and blue change places: the source is R, G, B, A and the bitmap rows are B, G, R.
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      if (a) {
        dst[3] = 0xFF;
        a[x] = src[3];
      }
    }
  }
  if (alpha) alpha->DoChange();
  Bitmap->DoChange();
}

void ResizeShellBitmap(TPXBitmap* Bitmap, int32_t Width, int32_t Height, bool Fit) {
  // Noted before resampling, so that a change of format on the way can be undone.
  const TPXPixelFormat format = Bitmap->PixelFormat();
  Bitmap->Resample(Width, Height, TResampleFilter::rfTriangle, Fit, Fit);
  if (Bitmap->PixelFormat() != format) Bitmap->ChangePixelFormat(format);
}

std::string FileUri(std::string_view AbsolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kKept = "!$&'()*+,-./:=@_~";
  std::string uri = "file://";
  for (const char ch : AbsolutePath) {
    // Plain char may be signed; a byte above 127 would then give a negative index into kHex.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kKept.find(ch) != std::string_view::npos) {
      uri += ch;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

std::string Md5Hex(std::string_view Data) {
  TMd5 md5;
  const uint64_t bits = static_cast<uint64_t>(Data.size()) * 8;
  size_t i = 0;
  for (; i + 64 <= Data.size(); i += 64) md5.Block(reinterpret_cast<const uint8_t*>(Data.data()) + i);
  uint8_t tail[128] = {};
  const size_t rest = Data.size() - i;
  std::memcpy(tail, Data.data() + i, rest);
  tail[rest] = 0x80;
  // The 0x80 mark and the 8 length bytes must fit behind the rest: 55 bytes make exactly 64 and
  // one block, 56 need a second.
  const size_t total = rest + 1 + 8 <= 64 ? 64 : 128;
  // The length is in bits, low byte first, in the last 8 bytes of the final block.
  for (int k = 0; k < 8; ++k) tail[total - 8 + k] = static_cast<uint8_t>(bits >> (8 * k));
  md5.Block(tail);
  if (total == 128) md5.Block(tail + 64);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const uint32_t h : md5.H)
    for (int k = 0; k < 4; ++k) {
      // Each word is printed low byte first: 0x67452301 would give "01234567".
      const auto b = static_cast<uint8_t>(h >> (8 * k));
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  return out;
}
