// The desktop's thumbnails, icons and names: a private thumbnail cache and thumbnailer entry,
// checked against Pillow, Python's hashing and the icon theme's own files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "tests/common/TestSupport.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "mview/pxmview.h"
#include "mview/pxshell.h"
#include "mview/pxshell_desktop.h"
#include "platform/gdi/Graphics.h"
#include "platform/rtl/LazyLibrary.h"
#include "platform/rtl/Process.h"

namespace {

// Python's answer (its standard output) to a script with arguments.
std::string Python(const std::string& Script, const std::vector<std::string>& Args = {}) {
  // With -c, Python sets sys.argv[0] to "-c", so the first entry of Args reaches the script as
  // sys.argv[1].
  std::vector<std::string> argv{"-c", Script};
  argv.insert(argv.end(), Args.begin(), Args.end());
  TRunOptions options;
  options.MergeErrors = true;
  const TRunResult r = RunProgram("/usr/bin/python3", argv, options);
  // EXPECT and not ASSERT, because an ASSERT needs a function returning void. A failed script
  // therefore still returns its output, and the caller goes on to compare it.
  EXPECT_TRUE(r.Exited && r.ExitCode == 0) << Script << r.Output;
  return r.Output;
}

// Pillow writes a PNG of Width x Height: the top half Top, the bottom half Bottom (RGBA, as
// "r,g,b,a"), with the text chunks given as "key=value".
void MakePng(const std::string& Path, int Width, int Height, const std::string& Top, const std::string& Bottom,
             const std::vector<std::string>& Texts = {}) {
  std::vector<std::string> args{Path, std::to_string(Width), std::to_string(Height), Top, Bottom};
  args.insert(args.end(), Texts.begin(), Texts.end());
  // The second colour is pasted from row h // 2 down. Only when both colours end in ",255" is the
  // picture saved as RGB without an alpha channel; "0,0,255,64" keeps it RGBA. Each text is split
  // at its first '=', so a value may hold further ones.
  Python(R"(import sys
from PIL import Image, PngImagePlugin
p, w, h, top, bottom = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
im = Image.new('RGBA', (w, h), tuple(map(int, top.split(','))))
im.paste(tuple(map(int, bottom.split(','))), (0, h // 2, w, h))
if top.endswith(',255') and bottom.endswith(',255'): im = im.convert('RGB')
info = PngImagePlugin.PngInfo()
for kv in sys.argv[6:]:
    k, v = kv.split('=', 1); info.add_text(k, v)
im.save(p, pnginfo=info))",
         args);
}

// The desktop's name of a file: its URI and the MD5 of that (Python as the oracle).
std::pair<std::string, std::string> OracleCacheName(const std::string& Path) {
  // quote() leaves letters, digits and the characters of safe as they are and turns each other
  // UTF-8 byte into %XX, so a space becomes %20 and '#', ';' and '%' are escaped too. The set must
  // agree with FileUri, as one differing character changes the whole hash.
  const std::string out = Python(R"(import sys, hashlib, urllib.parse
u = 'file://' + urllib.parse.quote(sys.argv[1], safe="!$&'()*+,-./:=@_~")
print(u); print(hashlib.md5(u.encode()).hexdigest()))",
                                 {Path});
  // A newline in the path would have been escaped, so the first one ends the URI. The 32 digits
  // after it are the hash, without print's last newline.
  const size_t nl = out.find('\n');
  return {out.substr(0, nl), out.substr(nl + 1, 32)};
}

// Whole seconds as decimal text, the form the Thumb::MTime key is compared in. The structure
// starts zeroed, so a path that can't be read gives "0".
std::string MTimeOf(const std::string& Path) {
  struct stat st {};
  ::stat(Path.c_str(), &st);
  return std::to_string(static_cast<long long>(st.st_mtime));
}

// Pillow's reading of a PNG: "w h" and its text chunks as "key=value" lines.
std::string PillowInfo(const std::string& Path) {
  // The keys are sorted, so the result doesn't depend on the order of the chunks in the file.
  // Every line, the size included, ends in a newline, which the comparisons count on.
  return Python(R"(import sys
from PIL import Image
im = Image.open(sys.argv[1]); print(im.size[0], im.size[1])
for k, v in sorted(im.text.items()): print(k + '=' + v))",
                {Path});
}

// PixelOf fills this by position, so the order of the fields matters.
struct TBGRA {
  int B, G, R, A;
};

// A bitmap without an alpha channel reads as fully opaque, 255, so tests can check A whatever the
// pixel format.
TBGRA PixelOf(TPXBitmap& Bitmap, int X, int Y) {
  const TRGB c = Bitmap.GetPixelRGB(X, Y);
  return {c.b, c.g, c.r, Bitmap.HasAlphaChannel() ? Bitmap.AlphaChannel()->GetPixel8(X, Y) : 255};
}

// Each test gets its own home, cache and data folder; the system's data stays behind them.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const char* v = std::getenv(name);
      // An unset variable is kept as nullopt, apart from one set to an empty text, so that
      // TearDown can unset it again.
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    // Only the home folder is made here. The cache and data folders come into being when a test or
    // the tested code creates them.
    std::filesystem::create_directories(dir_.File("home"));
    setenv("HOME", dir_.File("home").c_str(), 1);
    setenv("XDG_CACHE_HOME", dir_.File("cache").c_str(), 1);
    setenv("XDG_DATA_HOME", dir_.File("data").c_str(), 1);
    // A fixed value, so that the MIME database, icon theme and thumbnailers of the system are
    // found whatever the calling environment holds.
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  // The cache file of Path in a flavour folder, its folders made.
  std::string CacheFile(const std::string& Path, const std::string& Flavour = "normal") {
    const std::string folder = dir_.File("cache/thumbnails/" + Flavour);
    std::filesystem::create_directories(folder);
    // The name comes from Python and not from Md5Hex, so an entry planted here is found only if
    // the tested code names it the same way.
    return folder + "/" + OracleCacheName(Path).second + ".png";
  }
  // A thumbnailer entry of ours for PNG files: ImageMagick's thumbnail, negated so that its
  // work is told from any other.
  void AddNegatingThumbnailer() {
    // The folder lies below XDG_DATA_HOME, set in SetUp, and its entry has to win over those of
    // the system for image/png. Negating turns the red 255,0,0 of the test pictures into
    // 0,255,255, which a plain thumbnail can't show.
    std::filesystem::create_directories(dir_.File("data/thumbnailers"));
    std::ofstream(dir_.File("data/thumbnailers/negate.thumbnailer"))
        << "[Thumbnailer Entry]\nTryExec=convert\nExec=convert %i -thumbnail \"%sx%s\" -negate %o\n"
           "MimeType=image/x-other;image/png;\n";
  }

  TestTempDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(ShellNames, DevicePathsAndVideoMasks) {
  EXPECT_TRUE(IsDevicePath("WPD:abc/DCIM"));
  EXPECT_TRUE(IsDevicePath("\\\\?\\usb#vid"));
  // The "WPD:" prefix is matched with its case, unlike the video masks below.
  EXPECT_FALSE(IsDevicePath("wpd:abc"));
  // Two backslashes alone make a network share; only the longer "\\?\" start counts as a device.
  EXPECT_FALSE(IsDevicePath("\\\\server\\share"));
  EXPECT_FALSE(IsDevicePath(""));
  EXPECT_TRUE(IsVideoFileForShell("/v/clip.mp4"));
  EXPECT_TRUE(IsVideoFileForShell("/v/CLIP.Mov"));
  EXPECT_FALSE(IsVideoFileForShell("/v/clip.png"));
  // A reference into the settings shared by the whole program, so the old masks must be put back
  // for the tests that follow. The EXPECT between doesn't return early, so the restoring line is
  // reached.
  std::string& masks = GlobalSettingsInstance()->FVideoFileMasks;
  const std::string saved = masks;
  masks = "*.png;";
  EXPECT_TRUE(IsVideoFileForShell("/v/clip.png"));
  masks = saved;
}

TEST(ShellNames, CacheNamesFollowTheDesktop) {
  // None of these files has to exist, as only the text of the path counts. The literal is split
  // after \xBC because the 'b' of "ber" would otherwise be read as another hex digit of the
  // escape. The URI of the long name has 7 + 1 + 120 + 4 = 132 bytes, so its hash runs over
  // several 64-byte blocks.
  for (const std::string& path : std::vector<std::string>{"/tmp/a.png", "/tmp/with space/#hash;semi%.png", "/tmp/\xC3\xBC" "ber/x~y(1)&=+$,@!.jpg",
                                 "/" + std::string(120, 'n') + ".png"}) {
    const auto [uri, md5] = OracleCacheName(path);
    EXPECT_EQ(FileUri(path), uri);
    EXPECT_EQ(Md5Hex(FileUri(path)), md5) << path;
  }
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // 56 bytes is the shortest input whose padding needs a second block: 56 + 1 marker byte + 8
  // length bytes = 65, one more than 64.
  EXPECT_EQ(Md5Hex(std::string(56, 'a')), Python("import hashlib; print(hashlib.md5(b'a' * 56).hexdigest())").substr(0, 32));
}

TEST_F(Shell, MimeTypesByNameThenContent) {
  MakePng(dir_.File("pic.png"), 4, 4, "1,2,3,255", "1,2,3,255");
  // The same bytes under a name no pattern knows, so the type can only come from the content.
  std::filesystem::copy_file(dir_.File("pic.png"), dir_.File("noext"));
  EXPECT_EQ(ShellMimeType(dir_.File("pic.png")), "image/png");
  EXPECT_EQ(ShellMimeType(dir_.File("noext")), "image/png");
  // This file doesn't exist: the answer can only come from the name, with the case of the
  // extension ignored.
  EXPECT_EQ(ShellMimeType(dir_.File("missing.MP4")), "video/mp4");
  EXPECT_EQ(ShellMimeType(dir_.Path()), "inode/directory");
  // With neither a known extension nor content to look at, the general type is the fallback.
  EXPECT_EQ(ShellMimeType(dir_.File("missing")), "application/octet-stream");
}

TEST_F(Shell, WithoutLibmagicContentIsUnknown) {
  // libmagic is asked only when no name pattern knows the file, and opened then; each thread keeps
  // its own handle, so each case looks from a new thread.
  MakePng(dir_.File("pic.png"), 4, 4, "1,2,3,255", "1,2,3,255");
  std::filesystem::copy_file(dir_.File("pic.png"), dir_.File("noext"));
  // The thread is joined before the return, so the local that it writes through a reference is
  // complete and still alive.
  auto typeOnNewThread = [&](const std::string& Name) {
    std::string type;
    std::thread([&] { type = ShellMimeType(dir_.File(Name)); }).join();
    return type;
  };
  // An opener that finds nothing stands in for a system without the library, and Reload reports
  // the failure with false.
  ASSERT_FALSE(MagicLibrary().Reload([](const std::string&) -> void* { return nullptr; }));
  EXPECT_EQ(typeOnNewThread("noext"), "application/octet-stream");
  EXPECT_EQ(typeOnNewThread("pic.png"), "image/png");  // by name
  // A null opener brings back the ordinary loading. The library object is shared by the process,
  // so later tests depend on this step.
  ASSERT_TRUE(MagicLibrary().Reload(nullptr));
  EXPECT_EQ(typeOnNewThread("noext"), "image/png");
}

TEST_F(Shell, ValidCacheEntryIsTakenAndStaleOneRemade) {
  const std::string pic = dir_.File("red.png");
  MakePng(pic, 300, 200, "255,0,0,255", "255,0,0,255");
  const auto [uri, md5] = OracleCacheName(pic);
  // 300 x 200 scaled to the 128 pixels of the normal flavour is 128 x 85 (200 * 128 / 300 = 85.3),
  // so the entries planted below have the size a real one would have.
  const std::string entry = CacheFile(pic);
  AddNegatingThumbnailer();

  // A valid entry is taken as it is, fitted into the box.
  MakePng(entry, 128, 85, "0,255,0,255", "0,255,0,255", {"Thumb::URI=" + uri, "Thumb::MTime=" + MTimeOf(pic)});
  TPXBitmap bitmap;
  ASSERT_TRUE(ShellThumbnail(pic, &bitmap, 100, 100));
  EXPECT_EQ(bitmap.Width(), 100);
  EXPECT_EQ(bitmap.PixelFormat(), px24RGB);
  EXPECT_EQ(PixelOf(bitmap, 50, 30).G, 255);
  EXPECT_EQ(PixelOf(bitmap, 50, 30).R, 0);

  // A stale modification time or another file's URI: the thumbnailer runs and its result
  // replaces the entry, with the cache's keys.
  for (const std::vector<std::string>& keys :
       {std::vector<std::string>{"Thumb::URI=" + uri, "Thumb::MTime=" + std::to_string(std::stoll(MTimeOf(pic)) - 1)},
        std::vector<std::string>{"Thumb::URI=" + uri + "x", "Thumb::MTime=" + MTimeOf(pic)}}) {
    // The entry is planted anew in each round, since the round before has replaced it with a valid
    // one. One second of difference, or one more character in the URI, is enough to make it
    // invalid.
    MakePng(entry, 128, 85, "0,255,0,255", "0,255,0,255", keys);
    ASSERT_TRUE(ShellThumbnail(pic, &bitmap, 100, 100));
    const TBGRA c = PixelOf(bitmap, 50, 30);
    EXPECT_EQ(c.R, 0);  // negated red
    EXPECT_EQ(c.G, 255);
    // Blue tells the remade picture from the planted green one, whose blue is 0.
    EXPECT_EQ(c.B, 255);
    // The whole text is compared, so any further text chunk, such as one written by convert
    // itself, would fail here.
    EXPECT_EQ(PillowInfo(entry), "128 85\nThumb::MTime=" + MTimeOf(pic) + "\nThumb::URI=" + uri + "\n");
    struct stat st {};
    ::stat(entry.c_str(), &st);
    // The entry is readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // Nothing else is left in the cache folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.File("cache/thumbnails/normal")), std::filesystem::directory_iterator()), 1);

  // A big box uses the large flavour.
  ASSERT_TRUE(ShellThumbnail(pic, &bitmap, 200, 200));
  // 200 pixels are more than the 128 of the normal flavour, so the 256 one is made: 200 * 256 /
  // 300 = 170.7, rounded to 171. The entry is then shrunk to the box of 200.
  EXPECT_EQ(PillowInfo(CacheFile(pic, "large")).substr(0, 8), "256 171\n");
  EXPECT_EQ(bitmap.Width(), 200);
}

TEST_F(Shell, ThumbnailViewTakesVideoPicturesFromTheDesktop) {
  const std::string clip = dir_.File("clip.mp4");
  // The content is plain text, so decoding must fail and a green picture can only come from the
  // planted cache entry.
  std::ofstream(clip) << "no video decoder reads this";
  const auto [uri, md5] = OracleCacheName(clip);
  MakePng(CacheFile(clip), 128, 72, "0,255,0,255", "0,255,0,255", {"Thumb::URI=" + uri, "Thumb::MTime=" + MTimeOf(clip)});
  // Only the thumbnail store types ask the desktop; the full picture is decoded or fails.
  for (const TPXStoreType type : {pxtThumb, pxtFastThumb, pxtNormal}) {
    SCOPED_TRACE(static_cast<int>(type));
    auto view = std::make_unique<TPixoranMView>(nullptr);
    view->SetStoreType(type);
    view->SetImageFileName(view->AppendImage(0), clip);
    EXPECT_EQ(view->LoadImage(0), type != pxtNormal);
    TPXBitmap* stored = view->GetImageBitmap(0);
    // There is a bitmap to look at even after the load has failed, as the pxtNormal round shows.
    ASSERT_NE(stored, nullptr);
    int32_t boxW, boxH;
    view->GetCellSize(0, boxW, boxH);
    if (type != pxtNormal) {
      EXPECT_EQ(stored->Width(), boxW);
      const TBGRA c = PixelOf(*stored, stored->Width() / 2, stored->Height() / 2);
      EXPECT_EQ(c.G, 255);
      // Neither value can be negative, so a sum of 0 means that both are 0.
      EXPECT_EQ(c.R + c.B, 0);
    }
    // ViewValue2 is 0 after a successful load and 1 after a failed one.
    EXPECT_EQ(view->ImageInfo(0)->ViewValue2, type != pxtNormal ? 0 : 1);
    view->ReleaseImageBitmap(stored, false);
  }
}

TEST_F(Shell, ThumbnailAlphaOrientationAndWidth) {
  // The widths 11 and 10 lie on both sides of a limit: ShellThumbnail answers false for a picture
  // 10 pixels wide, although it has filled the bitmap.
  struct TCase {
    int Width, Height;
    std::string Top, Bottom;
    bool Result;
  } cases[] = {
      {40, 40, "255,0,0,255", "0,0,255,64", true},
      {11, 40, "255,0,0,255", "0,0,255,255", true},
      {10, 40, "255,0,0,255", "0,0,255,255", false},
  };
  for (const TCase& c : cases) {
    const std::string pic = dir_.File("p" + std::to_string(c.Width) + ".bmp");
    // The text is no picture. The cache entry below is valid for this path and modification time,
    // so the file itself needn't be decoded.
    std::ofstream(pic) << "not read";
    MakePng(CacheFile(pic), c.Width, c.Height, c.Top, c.Bottom,
            {"Thumb::URI=" + OracleCacheName(pic).first, "Thumb::MTime=" + MTimeOf(pic)});
    TPXBitmap bitmap;
    EXPECT_EQ(ShellThumbnail(pic, &bitmap, 64, 64), c.Result) << c.Width;
    // Checked for the false result too: the narrow picture is still handed over in its own size,
    // not enlarged to the box of 64.
    ASSERT_EQ(bitmap.Width(), c.Width);
    const bool alpha = c.Bottom != "0,0,255,255";
    EXPECT_EQ(bitmap.PixelFormat(), alpha ? px32RGB : px24RGB);
    EXPECT_EQ(bitmap.HasAlphaChannel(), alpha);
    const TBGRA top = PixelOf(bitmap, 0, 0), bottom = PixelOf(bitmap, 0, c.Height - 1);
    EXPECT_EQ(top.R, 255);
    EXPECT_EQ(top.A, 255);
    // Blue stays 255 beside an alpha of 64, so the colour isn't premultiplied; if it were, blue
    // would be 64.
    EXPECT_EQ(bottom.B, 255);
    EXPECT_EQ(bottom.A, alpha ? 64 : 255);

    // The platform bitmap: 32 bits with alpha in the fourth byte, or 24 bits.
    for (const bool withAlpha : {true, false}) {
      TBitmap platform;
      // This call succeeds for the 10-pixel picture as well, unlike ShellThumbnail above.
      ASSERT_TRUE(GetShellThumbnailBitmap(pic, &platform, 64, withAlpha, 64));
      EXPECT_EQ(platform.PixelFormat(), withAlpha ? pf32bit : pf24bit);
      const auto* row = static_cast<const uint8_t*>(platform.ScanLineForRead(c.Height - 1));
      // The bytes of a row run blue, green, red. In the 24-bit form the alpha is dropped and not
      // blended in: over white, red would be 191 here, and over black, blue would be 64.
      EXPECT_EQ(row[0], 255);
      EXPECT_EQ(row[2], 0);
      if (withAlpha) {
        EXPECT_EQ(row[3], alpha ? 64 : 255);
      }
    }
  }
  // Shrunk into a smaller box, the picture keeps its format and its alpha.
  TPXBitmap bitmap;
  // The picture is 40 x 40, so the width decides: a factor of 0.5 gives 20 x 20, and row 19 is the
  // last. The rows read are the outer ones, away from the middle where scaling mixes both halves.
  ASSERT_TRUE(ShellThumbnail(dir_.File("p40.bmp"), &bitmap, 20, 30));
  EXPECT_EQ(bitmap.Width(), 20);
  EXPECT_EQ(bitmap.PixelFormat(), px32RGB);
  EXPECT_EQ(PixelOf(bitmap, 0, 0).A, 255);
  EXPECT_EQ(PixelOf(bitmap, 0, 19).A, 64);
  EXPECT_EQ(PixelOf(bitmap, 0, 19).B, 255);
  EXPECT_FALSE(ShellThumbnail(dir_.File("missing.png"), &bitmap, 64, 64));
  EXPECT_FALSE(ShellThumbnail(dir_.Path(), &bitmap, 64, 64));
}

TEST_F(Shell, LoaderThreadsAskAtOnce) {
  const std::string pic = dir_.File("red.png");
  MakePng(pic, 300, 200, "255,0,0,255", "255,0,0,255");
  AddNegatingThumbnailer();
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  // No entry exists yet, so the threads may all find it missing and make and write the same one
  // together. t is captured by value because the loop goes on changing it.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      TPXBitmap thumb, icon;
      // Blue 255 proves that the thread got the whole negated picture. The icon is asked for only
      // if that holds, with the two list sizes shared out by odd and even t.
      if (ShellThumbnail(pic, &thumb, 100, 100) && PixelOf(thumb, 50, 30).B == 255 &&
          ShellFileIcon(pic, &icon, t % 2 ? SHIL_LARGE : SHIL_JUMBO))
        ++done;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(done, 4);
  // One entry, no temporary file left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.File("cache/thumbnails/normal")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(Shell, FailingThumbnailerLeavesNoEntry) {
  const std::string pic = dir_.File("a.png");
  MakePng(pic, 30, 30, "255,0,0,255", "255,0,0,255");
  std::filesystem::create_directories(dir_.File("data/thumbnailers"));
  // The program "false" always exits with a failure and writes nothing.
  std::ofstream(dir_.File("data/thumbnailers/a.thumbnailer"))
      << "[Thumbnailer Entry]\nExec=false %i %o\nMimeType=image/png;\n";
  // The system's entries are hidden: only ours is left.
  setenv("XDG_DATA_DIRS", dir_.File("none").c_str(), 1);
  // Hiding the system's data hides its MIME database as well, so this one pattern lets the picture
  // be known as image/png by name and reach the failing entry.
  std::filesystem::create_directories(dir_.File("data/mime"));
  std::ofstream(dir_.File("data/mime/globs2")) << "50:image/png:*.png\n";
  TPXBitmap bitmap;
  EXPECT_FALSE(ShellThumbnail(pic, &bitmap, 64, 64));
  // Opening a missing folder would throw, so the failed attempt must have made the cache folder,
  // yet left neither an entry nor a temporary file in it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.File("cache/thumbnails/normal")), std::filesystem::directory_iterator()), 0);
}

TEST_F(Shell, VideoThumbnailFromFfmpegthumbnailer) {
  const std::string clip = dir_.File("clip.mp4");
  // One second of plain red, 160 x 120.
  const TRunResult made = RunProgram(
      "ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "color=c=red:s=160x120:d=1", "-pix_fmt", "yuv420p", clip});
  ASSERT_TRUE(made.Exited && made.ExitCode == 0);
  TPXBitmap bitmap;
  ASSERT_TRUE(ShellThumbnail(clip, &bitmap, 100, 100));
  EXPECT_EQ(bitmap.Width(), 100);
  const TBGRA c = PixelOf(bitmap, 60, bitmap.Height() / 2);
  // The limits are loose because the YUV conversion and the lossy coding shift the colour a
  // little.
  EXPECT_GT(c.R, 200);
  EXPECT_LT(c.G, 60);
  EXPECT_LT(c.B, 60);
  // 160 x 120 scaled to 128 gives 96 rows. The eighth character starts the first text line and
  // belongs to a "Thumb::" key.
  EXPECT_EQ(PillowInfo(CacheFile(clip)).substr(0, 8), "128 96\nT");
}

// The icon theme's own file, read by Pillow, as B, G, R, A bytes.
std::string ThemeIconPixels(const std::string& Path) {
  // Pixels run row by row with four bytes each, R, G, B and A, written as lower-case hex. write()
  // adds no newline, so the text can be compared as a whole.
  return Python(R"(import sys
from PIL import Image
sys.stdout.write(Image.open(sys.argv[1]).convert('RGBA').tobytes().hex()))",
                {Path});
}

std::string BitmapPixels(TPXBitmap& Bitmap) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int y = 0; y < Bitmap.Height(); ++y)
    for (int x = 0; x < Bitmap.Width(); ++x) {
      const TBGRA c = PixelOf(Bitmap, x, y);
      // The same order as Pillow's RGBA bytes. Each value gives two digits, the high half first:
      // 200 becomes "c8".
      for (const int v : {c.R, c.G, c.B, c.A}) {
        out += kHex[v >> 4];
        out += kHex[v & 15];
      }
    }
  return out;
}

TEST_F(Shell, FileIconsAtTheListSizes) {
  const std::string pic = dir_.File("pic.png");
  MakePng(pic, 4, 4, "1,2,3,255", "1,2,3,255");
  const std::string adwaita = "/usr/share/icons/Adwaita/";
  struct TCase {
    std::string File;
    int32_t List, Size;
    std::string Icon;
  } cases[] = {
      {pic, SHIL_SMALL, 16, "16x16/mimetypes/image-x-generic.png"},
      {pic, SHIL_LARGE, 32, "32x32/mimetypes/image-x-generic.png"},
      {pic, SHIL_EXTRALARGE, 48, "48x48/mimetypes/image-x-generic.png"},
      {dir_.Path(), SHIL_LARGE, 32, "32x32/places/folder.png"},
      {pic, SHIL_JUMBO, 256, ""},
  };
  for (const TCase& c : cases) {
    TPXBitmap bitmap;
    ASSERT_TRUE(ShellFileIcon(c.File, &bitmap, c.List)) << c.Size;
    EXPECT_EQ(bitmap.Width(), c.Size);
    EXPECT_EQ(bitmap.Height(), c.Size);
    EXPECT_EQ(bitmap.PixelFormat(), px32RGB);
    // The 256-pixel case names no theme file, so only its size and format are checked.
    if (!c.Icon.empty()) {
      // Compared pixel for pixel: at the sizes the theme provides, its file must arrive without
      // scaling or a change of colour.
      EXPECT_EQ(BitmapPixels(bitmap), ThemeIconPixels(adwaita + c.Icon)) << c.Icon;
    }
  }
  TPXBitmap bitmap;
  EXPECT_FALSE(ShellFileIcon(dir_.File("missing.png"), &bitmap, SHIL_LARGE));
  EXPECT_FALSE(ShellFileIcon(pic, &bitmap, 7));
}

// The mean difference of alpha from Pillow's triangle-filtered reduction of the theme's icon.
double AlphaDifferenceFromTheme(TPXBitmap& Bitmap, const std::string& Icon) {
  // When shrinking, Pillow's BILINEAR widens its triangle over all source pixels that fall into a
  // target pixel, so it averages and doesn't just pick neighbours.
  const std::string hex = Python(R"(import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGBA').resize((256, 256), Image.BILINEAR)
sys.stdout.write(im.getchannel('A').tobytes().hex()))",
                                 {Icon});
  // A failed script or a bitmap of another size gives a huge difference, which fails the caller's
  // limit and keeps the loop from reading outside the text. The alpha of pixel (3, 1) starts at
  // digit (256 + 3) * 2 = 518.
  if (hex.size() != 256u * 256 * 2 || Bitmap.Width() != 256 || Bitmap.Height() != 256) return 1e9;
  double sum = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      sum += std::abs(std::stoi(hex.substr((y * 256 + x) * 2, 2), nullptr, 16) - PixelOf(Bitmap, x, y).A);
  return sum / (256.0 * 256.0);
}

TEST_F(Shell, StockIconsComputerFolderAndNames) {
  const std::string adwaita = "/usr/share/icons/Adwaita/512x512/";
  // A mean difference below 2 of 255 leaves room for the rounding of another scaler, but not for
  // another icon.
  for (const auto& [id, icon] : std::vector<std::pair<int32_t, std::string>>{
           {SIID_FOLDER, "places/folder.png"},
           {SIID_DEVICECELLPHONE, "devices/phone.png"},
           {SIID_DOCNOASSOC, "mimetypes/text-x-generic.png"}}) {
    TPXBitmap bitmap;
    ASSERT_TRUE(ShellStockIcon(id, &bitmap)) << id;
    EXPECT_LT(AlphaDifferenceFromTheme(bitmap, adwaita + icon), 2.0) << icon;
  }
  TPXBitmap bitmap;
  EXPECT_FALSE(ShellStockIcon(42, &bitmap));

  std::string name;
  ComputerFolderIcon(&bitmap, name);
  EXPECT_EQ(name, "This PC");
  EXPECT_LT(AlphaDifferenceFromTheme(bitmap, adwaita + "devices/computer.png"), 2.0);
  // Cleared so that the text of the call before can't pass for the answer of the next one.
  name.clear();
  // The bitmap may be null when only the name is wanted.
  ComputerFolderIcon(nullptr, name);
  EXPECT_EQ(name, "This PC");
  name.clear();
  ComputerFolderName(name);
  EXPECT_EQ(name, "This PC");

  const std::string pic = dir_.File("a picture.png");
  MakePng(pic, 4, 4, "1,2,3,255", "1,2,3,255");
  ShellFileTypeName(pic, name);
  EXPECT_EQ(name, "PNG image");
  ShellDisplayName(pic, name);
  EXPECT_EQ(name, "a picture.png");
  // name still holds the earlier display name, so an empty result shows that a missing file
  // overwrites it.
  ShellFileTypeName(dir_.File("missing.png"), name);
  EXPECT_EQ(name, "");
  ShellDisplayName(dir_.File("missing.png"), name);
  EXPECT_EQ(name, "");
}

}  // namespace
