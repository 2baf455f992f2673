// Every type a built-in core reads, over every road to it: LoadFromFile and LoadFromStream by
// type, the type's own file and stream members, each at once and handed to a worker. All roads
// give the same picture and the same parameters, differing only where a file load names its file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_formats.h"
#include "tests/common/TestSupport.h"
#include "tests/io/FakeCodecRows.h"

namespace {

using FileLoad = std::function<int32_t(TPixoranIO& IO, const std::string& FileName)>;
using StreamLoad = std::function<int32_t(TPixoranIO& IO, TStream* Stream)>;

// One row drives the whole test for its type: Tag picks the fake codec that writes the picture and
// reads it back, and a null File drops both file roads and switches on the check that LoadFromFile
// refuses the type.
struct RouteCase {
  TPXFileType Type;
  char Tag;
  FileLoad File;      // the type's file member; none where only streams are read
  StreamLoad Stream;  // the type's stream member
  bool ReaderDpiStays;  // the reader's resolution is kept (no default resolution applied)
};

// R is deduced from the member pointer, so members with different return types fit one table. The
// cast turns a true answer into 1 and keeps a count, -1 included.
template <class R>
FileLoad FileMember(R (TPixoranIO::*Member)(const std::string&)) {
  return [Member](TPixoranIO& IO, const std::string& FileName) { return int32_t((IO.*Member)(FileName)); };
}
template <class R>
StreamLoad StreamMember(R (TPixoranIO::*Member)(TStream*)) {
  return [Member](TPixoranIO& IO, TStream* Stream) { return int32_t((IO.*Member)(Stream)); };
}
// For types that go through the shared WIC entry instead of a member of their own. Type is
// captured by value, because the closure outlives this call.
FileLoad ImagingFile(TPXFileType Type) {
  return [Type](TPixoranIO& IO, const std::string& FileName) { return int32_t(IO.LoadFromFileWIC(FileName, Type)); };
}
StreamLoad ImagingStream(TPXFileType Type) {
  return [Type](TPixoranIO& IO, TStream* Stream) { return int32_t(IO.LoadFromStreamWIC(Stream, Type)); };
}

using IO = TPixoranIO;

// Some tags differ only in case, such as 'D' for pxftDCX and 'd' for pxftDICOM, so look for both
// cases before choosing a tag for a new row.
std::vector<RouteCase> Cases() {
  return {
      {pxftTIFF, 'T', FileMember(&IO::LoadFromFileTiff), StreamMember(&IO::LoadFromStreamTiff), false},
      {pxftGIF, 'F', FileMember(&IO::LoadFromFileGif), StreamMember(&IO::LoadFromStreamGif), false},
      {pxftJPEG, 'J', FileMember(&IO::LoadFromFileJpeg), StreamMember(&IO::LoadFromStreamJpeg), false},
      {pxftPCX, 'X', FileMember(&IO::LoadFromFilePcx), StreamMember(&IO::LoadFromStreamPcx), false},
      {pxftBMP, 'B', FileMember(&IO::LoadFromFileBmp), StreamMember(&IO::LoadFromStreamBmp), false},
      {pxftICO, 'I', FileMember(&IO::LoadFromFileIco), StreamMember(&IO::LoadFromStreamIco), false},
      {pxftCUR, 'C', FileMember(&IO::LoadFromFileCur), StreamMember(&IO::LoadFromStreamCur), false},
      {pxftPNG, 'P', FileMember(&IO::LoadFromFilePng), StreamMember(&IO::LoadFromStreamPng), false},
      {pxftTGA, 'G', FileMember(&IO::LoadFromFileTga), StreamMember(&IO::LoadFromStreamTga), false},
      {pxftPXM, 'M', FileMember(&IO::LoadFromFilePxm), StreamMember(&IO::LoadFromStreamPxm), false},
      {pxftJP2, '2', FileMember(&IO::LoadFromFileJp2), StreamMember(&IO::LoadFromStreamJp2), false},
      {pxftJ2K, 'K', FileMember(&IO::LoadFromFileJ2k), StreamMember(&IO::LoadFromStreamJ2k), false},
      {pxftWBMP, 'W', FileMember(&IO::LoadFromFileWbmp), StreamMember(&IO::LoadFromStreamWbmp), false},
      {pxftDCX, 'D', FileMember(&IO::LoadFromFileDcx), StreamMember(&IO::LoadFromStreamDcx), false},
      {pxftRAW, 'R', FileMember(&IO::LoadFromFileRAW), StreamMember(&IO::LoadFromStreamRAW), false},
      {pxftBMPRAW, 'r', nullptr, StreamMember(&IO::LoadFromStreamBmpRaw), true},
      {pxftPSD, 'S', FileMember(&IO::LoadFromFilePsd), StreamMember(&IO::LoadFromStreamPsd), false},
      {pxftDICOM, 'd', FileMember(&IO::LoadFromFileDicom), StreamMember(&IO::LoadFromStreamDicom), true},
      {pxftHDP, 'H', FileMember(&IO::LoadFromFileHDP), StreamMember(&IO::LoadFromStreamHDP), false},
      {pxftDDS, 's', ImagingFile(pxftDDS), ImagingStream(pxftDDS), false},
      {pxftHEIF, 'h', ImagingFile(pxftHEIF), ImagingStream(pxftHEIF), false},
      {pxftWEBP, 'w', ImagingFile(pxftWEBP), ImagingStream(pxftWEBP), false},
      {pxftWIC, 'i', ImagingFile(pxftWIC), ImagingStream(pxftWIC), false},
  };
}

// What a load left: its answer, the picture and the parameters the loads set.
struct Outcome {
  int32_t Result = 0;
  // Starts at the failing value, so an outcome that was never filled in cannot pass for a good
  // load.
  bool Aborting = true;
  // The test expects exactly 1 on every road, so a missing end-of-work and a doubled one both
  // fail.
  int32_t Finished = 0;
  std::vector<uint8_t> Pixels;
  int32_t Width = 0, Height = 0;
  TPXPixelFormat Format = pxNoFormat;
  TPXFileType FileType = pxftUnknown;
  std::string FileName;
  int32_t DpiX = 0, DpiY = 0;
};

// One load on a component of its own, at once or on a worker.
Outcome Load(bool OnWorker, const std::function<int32_t(TPixoranIO&)>& Run) {
  // Declared before the component that works on it, so it is destroyed after it.
  TPXBitmap bitmap;
  const std::unique_ptr<TPixoranIO> io = TPixoranIO::CreateForBitmap(&bitmap);
  io->AsyncMode = OnWorker;
  Outcome o;
  // Set before Run, because a load done at once ends inside Run and its end-of-work would
  // otherwise be missed.
  io->SetOnFinishWork(TNotifyEvent([&o](TObject*) { ++o.Finished; }));
  // On a worker this is the answer to the handing over, taken before the load has to be finished.
  o.Result = Run(*io);
  // Everything read below is written by the load, so the worker has to be done first.
  io->WaitThreads(false);
  o.Aborting = io->Aborting();
  o.Width = bitmap.Width();
  o.Height = bitmap.Height();
  o.Format = bitmap.PixelFormat();
  // Copies width * 3 bytes of each row, which leaves out any row padding and assumes 24-bit
  // pixels: 5 x 3 gives 45 bytes. An empty bitmap gives no bytes.
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    o.Pixels.insert(o.Pixels.end(), bitmap.Scanline(y), bitmap.Scanline(y) + bitmap.Width() * 3);
  o.FileType = io->Params()->FileType;
  o.FileName = io->Params()->FileName;
  o.DpiX = io->Params()->DpiX;
  o.DpiY = io->Params()->DpiY;
  return o;
}

// Registers a built-in entry for Type while none exists (the imaging types have none here).
class EntryScope {
 public:
  explicit EntryScope(TPXFileType Type) : type_(Type) {
    // An entry that already exists is left alone; added_ stays false, so the destructor does not
    // remove it.
    if (FileFormatByType(Type)) return;
    auto info = std::make_unique<TPXFileFormatInfo>();
    info->FileType = Type;
    info->FullName = "test entry";
    added_ = TPXFileFormatInfo::Register(std::move(info)) != nullptr;
  }
  ~EntryScope() {
    if (added_) UnregisterFileFormat(type_);
  }
  // A copy would unregister the same type a second time.
  EntryScope(const EntryScope&) = delete;
  EntryScope& operator=(const EntryScope&) = delete;

 private:
  TPXFileType type_;
  bool added_ = false;
};

// PSD reads through the fake row only while no layered coders are registered.
class NoPsdCodersScope {
 public:
  // The initialiser saves the current coders before the body replaces them with an empty set; the
  // destructor puts the saved ones back.
  NoPsdCodersScope() : saved_(PsdLayeredCoders()) { RegisterPsdLayeredCoders({}); }
  ~NoPsdCodersScope() { RegisterPsdLayeredCoders(saved_); }
  NoPsdCodersScope(const NoPsdCodersScope&) = delete;
  NoPsdCodersScope& operator=(const NoPsdCodersScope&) = delete;

 private:
  TPXLayeredCoders saved_;
};

}  // namespace

// For each type the picture is encoded once, into a memory stream and from there into a file, and
// every road reads those same bytes. A type with file members makes 8 loads (4 roads, at once and
// on a worker), a stream-only type 4 and then one refused file load.
TEST(IOLoadRoutes, EveryRoadOfATypeGivesTheSamePictureAndParameters) {
  TestTempDir dir;
  NoPsdCodersScope noPsdCoders;
  for (const RouteCase& c : Cases()) {
    SCOPED_TRACE(testing::Message() << "type " << c.Type);
    FakeRowsScope rows({c.Type});
    rows.Fake(c.Type, c.Tag);
    EntryScope entry(c.Type);
    ASSERT_NE(FileFormatByType(c.Type), nullptr);

    // A 5 x 3 picture of the type (the reader's resolution 1 asks for the default one).
    TPXBitmap picture;
    // Each pixel gets its own colour, so swapped rows, columns or channels show up. The largest
    // values, at x = 4, y = 2, are 160, 140 and 15, which all fit a byte.
    picture.Allocate(5, 3, px24RGB);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x)
        picture.SetPixel24(x, y, TRGB{uint8_t(40 * x), uint8_t(70 * y), uint8_t(9 + x + y)});
    TMemoryStream bytes;
    TPXProgressRecord record;
    FakeEncode(c.Tag, &bytes, &picture, nullptr, nullptr, record);
    // The name ends in the type's number and has no extension, so the type has to come from the
    // argument or the member called.
    const std::string name = dir.File("picture" + std::to_string(c.Type));
    bytes.SaveToFile(name);
    std::vector<uint8_t> expected;
    // 15 is 5 pixels of 3 bytes, the same unpadded layout Load collects.
    for (int32_t y = 0; y < 3; ++y) expected.insert(expected.end(), picture.Scanline(y), picture.Scanline(y) + 15);

    // All stream roads share one stream, so each run rewinds it first; otherwise the second load
    // would start where the first stopped reading. Run is captured by value because the argument
    // may be a temporary.
    const auto fromStream = [&](const std::function<int32_t(TPixoranIO&, TStream*)>& Run) {
      return [&bytes, Run](TPixoranIO& IO) {
        bytes.Seek(0, soBeginning);
        return Run(IO, &bytes);
      };
    };
    struct Road {
      const char* Name;
      bool ByFile;
      bool Member;  // a member handing over answers -1 where it counts pages, else 1
      std::function<int32_t(TPixoranIO&)> Run;
    };
    // The closures refer to c, name and bytes, so the list must not outlive this pass of the loop.
    std::vector<Road> roads = {
        {"LoadFromStream", false, false,
         fromStream([&](TPixoranIO& IO, TStream* S) { return int32_t(IO.LoadFromStream(S, c.Type)); })},
        {"stream member", false, true, fromStream(c.Stream)},
    };
    if (c.File) {
      roads.push_back(
          {"LoadFromFile", true, false, [&](TPixoranIO& IO) { return int32_t(IO.LoadFromFile(name, c.Type)); }});
      roads.push_back({"file member", true, true, [&](TPixoranIO& IO) { return c.File(IO, name); }});
    }
    for (const bool onWorker : {false, true}) {
      for (const Road& road : roads) {
        SCOPED_TRACE(testing::Message() << road.Name << (onWorker ? " on a worker" : " at once"));
        const Outcome o = Load(onWorker, road.Run);
        const bool counts = c.Type == pxftTIFF || c.Type == pxftGIF;
        // Only the type's own member on a worker answers -1, and only for TIFF and GIF.
        // LoadFromFile of a TIFF on a worker gives 1, and so does the TIFF member at once, as the
        // picture has one page.
        EXPECT_EQ(o.Result, onWorker && road.Member && counts ? -1 : 1);
        EXPECT_FALSE(o.Aborting);
        EXPECT_EQ(o.Finished, 1);
        EXPECT_EQ(o.Width, 5);
        EXPECT_EQ(o.Height, 3);
        EXPECT_EQ(o.Format, px24RGB);
        EXPECT_EQ(o.Pixels, expected);
        EXPECT_EQ(o.FileType, c.Type);
        // Each load has a fresh component, so a stream load leaves the name empty rather than
        // showing one from an earlier road.
        EXPECT_EQ(o.FileName, road.ByFile ? name : "");
        if (c.ReaderDpiStays) {
          EXPECT_EQ(o.DpiX, 1);
          EXPECT_EQ(o.DpiY, 1);
        } else {
          // Checks only that the reader's 1 was replaced, without fixing the default's value.
          EXPECT_GE(o.DpiX, 2);
          EXPECT_GE(o.DpiY, 2);
        }
      }
    }
    // Raw pixels come only from streams.
    if (!c.File) {
      // The file exists and holds the encoded picture, so the refusal comes from the type. It
      // still ends with one end-of-work, keeps the abort flag and leaves the bitmap empty.
      const Outcome o = Load(false, [&](TPixoranIO& IO) { return int32_t(IO.LoadFromFile(name, c.Type)); });
      EXPECT_EQ(o.Result, 0);
      EXPECT_TRUE(o.Aborting);
      EXPECT_EQ(o.Finished, 1);
      EXPECT_EQ(o.Width, 0);
    }
  }
}
