// Every type the save core writes, over every road to it: SaveToFile by type and by extension,
// SaveToStream, the type's own file and stream members, each at once and handed to a worker.
// All roads write the same bytes (but for the stamps of the time and a random identifier),
// and the header read of what they wrote answers the type and the picture's size and colours.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "tests/common/TestSupport.h"
#include "tests/io/FakeIOView.h"

namespace {

using IO = TPixoranIO;
using FileSave = void (IO::*)(const std::string&);
using StreamSave = void (IO::*)(TStream*);

// How the roads' results are compared.
enum class Same : uint8_t {
  Bytes,
  Unstamped,  // the bytes without the time of writing and the file's random identifier
};

struct SaveCase {
  TPXFileType Type;
  const char* Extension;  // "" where the extension names another type
  FileSave File;          // the type's own members
  StreamSave Stream;
  TPXFileType Written;    // the type the parameters name after a file save
  Same Compare;
  // What the header read of the written file answers for the 24-bit picture; no read where
  // Samples is 0 (no reader for the type).
  int32_t Bits, Samples;
};

std::vector<SaveCase> Cases() {
  using enum Same;
  return {
      {pxftTIFF, ".tif", &IO::SaveToFileTiff, &IO::SaveToStreamTiff, pxftTIFF, Bytes, 8, 3},
      {pxftGIF, ".gif", &IO::SaveToFileGif, &IO::SaveToStreamGif, pxftGIF, Bytes, 8, 1},
      {pxftJPEG, ".jpg", &IO::SaveToFileJpeg, &IO::SaveToStreamJpeg, pxftJPEG, Bytes, 8, 3},
      {pxftPCX, ".pcx", &IO::SaveToFilePcx, &IO::SaveToStreamPcx, pxftPCX, Bytes, 8, 3},
      {pxftBMP, ".bmp", &IO::SaveToFileBmp, &IO::SaveToStreamBmp, pxftBMP, Bytes, 8, 3},
      {pxftICO, ".ico", &IO::SaveToFileIco, &IO::SaveToStreamIco, pxftICO, Bytes, 8, 3},
      {pxftPNG, ".png", &IO::SaveToFilePng, &IO::SaveToStreamPng, pxftPNG, Bytes, 8, 3},
      {pxftTGA, ".tga", &IO::SaveToFileTga, &IO::SaveToStreamTga, pxftTGA, Bytes, 8, 3},
      {pxftPXM, ".ppm", &IO::SaveToFilePxm, &IO::SaveToStreamPxm, pxftPXM, Bytes, 8, 3},
      {pxftJP2, ".jp2", &IO::SaveToFileJp2, &IO::SaveToStreamJp2, pxftJP2, Bytes, 8, 3},
      {pxftJ2K, ".j2k", &IO::SaveToFileJ2k, &IO::SaveToStreamJ2k, pxftJ2K, Bytes, 8, 3},
      {pxftWBMP, ".wbmp", &IO::SaveToFileWbmp, &IO::SaveToStreamWbmp, pxftWBMP, Bytes, 1, 1},
      {pxftPS, ".ps", &IO::SaveToFilePS, &IO::SaveToStreamPS, pxftPS, Unstamped, 0, 0},
      {pxftPDF, ".pdf", &IO::SaveToFilePDF, &IO::SaveToStreamPDF, pxftPDF, Unstamped, 0, 0},
      {pxftPluginPDF, "", &IO::SaveToFilePDF, &IO::SaveToStreamPDF, pxftPDF, Unstamped, 0, 0},
      {pxftDCX, ".dcx", &IO::SaveToFileDcx, &IO::SaveToStreamDcx, pxftDCX, Bytes, 8, 3},
      {pxftPSD, ".psd", &IO::SaveToFilePsd, &IO::SaveToStreamPsd, pxftPSD, Bytes, 8, 3},
      {pxftDICOM, ".dcm", &IO::SaveToFileDicom, &IO::SaveToStreamDicom, pxftDICOM, Bytes, 8, 3},
      {pxftHDP, ".jxr", &IO::SaveToFileHDP, &IO::SaveToStreamHDP, pxftHDP, Bytes, 8, 3},
      {pxftSVG, ".svg", &IO::SaveToFileSvg, &IO::SaveToStreamSvg, pxftSVG, Bytes, 0, 0},
      {pxftDDS, ".dds", nullptr, nullptr, pxftDDS, Bytes, 8, 3},
  };
}

std::vector<uint8_t> FileBytes(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Blanks what follows each From as far as Stamp accepts its bytes.
void Blank(std::string& Text, std::string_view From, bool (*Stamp)(char)) {
  for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + From.size()))
    for (size_t i = at + From.size(); i < Text.size() && Stamp(Text[i]); ++i) Text[i] = '_';
}

// The bytes without the stamps of one writing: the PostScript creation date, the PDF's date
// strings and its random file identifier.
std::vector<uint8_t> WithoutStamps(const std::vector<uint8_t>& Bytes) {
  std::string text(Bytes.begin(), Bytes.end());
  Blank(text, "%%CreationDate:", [](char c) { return c != '\n'; });
  Blank(text, "(D:", [](char c) { return c >= '0' && c <= '9'; });
  Blank(text, "/ID [<", [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == '<' || c == '>' || c == ' ';
  });
  return {text.begin(), text.end()};
}

// What one save left.
struct Outcome {
  bool Aborting = true;
  int32_t Finished = 0;
  std::vector<uint8_t> Bytes;
  TPXFileType FileType = pxftUnknown;
  std::string FileName;
};

// A 16 x 8 picture of four colours, saved by Run on a component of its own, at once or on a
// worker; Written is the file Run writes ("" for a stream save).
Outcome Save(bool OnWorker, const std::string& Written, const std::function<void(TPixoranIO&, TStream*)>& Run) {
  TPXBitmap bitmap;
  bitmap.Allocate(16, 8, px24RGB);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x)
      bitmap.SetPixel24(x, y, x < 8 ? (y < 4 ? TRGB{0, 0, 255} : TRGB{255, 255, 255})
                                    : (y < 4 ? TRGB{0, 160, 0} : TRGB{0, 0, 0}));
  const std::unique_ptr<TPixoranIO> io = TPixoranIO::CreateForBitmap(&bitmap);
  io->AsyncMode = OnWorker;
  io->Params()->FileType = pxftUnknown;
  Outcome o;
  io->SetOnFinishWork(TNotifyEvent([&o](TObject*) { ++o.Finished; }));
  TMemoryStream stream;
  Run(*io, &stream);
  io->WaitThreads(false);
  o.Aborting = io->Aborting();
  if (Written.empty()) {
    const auto* p = static_cast<const uint8_t*>(stream.Memory());
    o.Bytes.assign(p, p + stream.Size());
  } else {
    o.Bytes = FileBytes(Written);
    std::filesystem::remove(Written);
  }
  o.FileType = io->Params()->FileType;
  o.FileName = io->Params()->FileName;
  return o;
}

}  // namespace

TEST(IOSaveRoutes, EveryRoadOfATypeWritesTheSameFile) {
  TestTempDir dir;
  for (const SaveCase& c : Cases()) {
    SCOPED_TRACE(testing::Message() << "type " << c.Type);
    struct Road {
      std::string Name;
      std::string File;  // "" for the stream roads
      std::function<void(TPixoranIO&, TStream*)> Run;
    };
    const std::string byType = dir.File("by-type");
    const std::string member = dir.File("member");
    const std::string byName = dir.File(std::string("by-name") + c.Extension);
    const TPXFileType type = c.Type;
    std::vector<Road> roads = {
        {"SaveToFile", byType, [&](TPixoranIO& IO, TStream*) { IO.SaveToFile(byType, type); }},
        {"SaveToStream", "", [&](TPixoranIO& IO, TStream* S) { IO.SaveToStream(S, type); }},
    };
    if (*c.Extension)
      roads.push_back({"SaveToFile by extension", byName,
                       [&](TPixoranIO& IO, TStream*) { IO.SaveToFile(byName, pxftUnknown); }});
    if (c.File) {
      roads.push_back({"file member", member, [&](TPixoranIO& IO, TStream*) { (IO.*c.File)(member); }});
      roads.push_back({"stream member", "", [&](TPixoranIO& IO, TStream* S) { (IO.*c.Stream)(S); }});
    } else {
      roads.push_back({"file member", member, [&](TPixoranIO& IO, TStream*) { IO.SaveToFileWIC(member, type); }});
      roads.push_back({"stream member", "", [&](TPixoranIO& IO, TStream* S) { IO.SaveToStreamWIC(S, type); }});
    }

    std::vector<uint8_t> first;
    for (const bool onWorker : {false, true}) {
      for (const Road& road : roads) {
        SCOPED_TRACE(testing::Message() << road.Name << (onWorker ? " on a worker" : " at once"));
        const Outcome o = Save(onWorker, road.File, road.Run);
        EXPECT_FALSE(o.Aborting);
        EXPECT_EQ(o.Finished, 1);
        ASSERT_FALSE(o.Bytes.empty());
        if (!road.File.empty()) {
          EXPECT_EQ(o.FileType, c.Written);
          EXPECT_EQ(o.FileName, road.File);
        }
        std::vector<uint8_t> compared = o.Bytes;
        if (c.Compare == Same::Unstamped) compared = WithoutStamps(o.Bytes);
        ASSERT_FALSE(compared.empty());
        if (first.empty()) first = compared;
        else EXPECT_EQ(compared, first);
      }
    }

    // The header read of the written file (by content, else by its extension).
    if (c.Samples == 0) continue;
    const Outcome written = Save(false, "", [&](TPixoranIO& IO, TStream* S) { IO.SaveToStream(S, type); });
    const std::string name = dir.File(std::string("read-back") + c.Extension);
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(written.Bytes.data()),
                                                 static_cast<std::streamsize>(written.Bytes.size()));
    TPXBitmap scratch;
    const std::unique_ptr<TPixoranIO> reader = TPixoranIO::CreateForBitmap(&scratch);
    ASSERT_TRUE(reader->ParamsFromFile(name, pxftUnknown));
    const TIOParams* p = reader->Params();
    EXPECT_EQ(p->FileType, c.Written);
    EXPECT_EQ(p->Width, 16);
    EXPECT_EQ(p->Height, 8);
    EXPECT_EQ(p->BitsPerSample, c.Bits);
    EXPECT_EQ(p->SamplesPerPixel, c.Samples);
    EXPECT_EQ(scratch.Width(), 0);  // the header read leaves the picture alone
  }
}

namespace {

// A layer view whose layers file is a fixed text.
class LayersFileView : public FakeIOView {
 public:
  void LayersSaveToStream(TStream* Stream, int32_t, bool, bool, bool, bool, const TPXProgressEvent&) override {
    Stream->WriteBuffer("LAYERS", 6);
  }
};

}  // namespace

// The layers file has a writer of its own: every road reaches it, and without a layer view each
// refuses alike.
TEST(IOSaveRoutes, EveryRoadOfTheLayersFileReachesItsWriter) {
  TestTempDir dir;
  const std::string name = dir.File("a.pxn");
  const std::vector<std::function<std::vector<uint8_t>(TPixoranIO&)>> roads = {
      [&](TPixoranIO& IO) { return IO.SaveToFile(name, pxftPXN), FileBytes(name); },
      [&](TPixoranIO& IO) { return IO.SaveToFile(name, pxftUnknown), FileBytes(name); },
      [&](TPixoranIO& IO) { return IO.SaveToFileLayers(name), FileBytes(name); },
      [&](TPixoranIO& IO) {
        TMemoryStream s;
        IO.SaveToStream(&s, pxftPXN);
        const auto* p = static_cast<const uint8_t*>(s.Memory());
        return std::vector<uint8_t>(p, p + s.Size());
      },
      [&](TPixoranIO& IO) {
        TMemoryStream s;
        IO.SaveToStreamLayers(&s);
        const auto* p = static_cast<const uint8_t*>(s.Memory());
        return std::vector<uint8_t>(p, p + s.Size());
      },
  };
  for (size_t i = 0; i < roads.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "road " << i);
    std::filesystem::remove(name);
    LayersFileView view;
    TPixoranIO io(nullptr);
    io.SetAttachedPixoran(&view);
    EXPECT_EQ(roads[i](io), (std::vector<uint8_t>{'L', 'A', 'Y', 'E', 'R', 'S'}));
    EXPECT_FALSE(io.Aborting());
    io.SetAttachedPixoran(nullptr);

    std::filesystem::remove(name);
    TPixoranIO alone(nullptr);
    EXPECT_EQ(MessageOf<EPXException>([&] { roads[i](alone); }),
              "Must be attached to a TPixoranView to save in PXN format");
    EXPECT_FALSE(std::filesystem::exists(name));
  }
}
