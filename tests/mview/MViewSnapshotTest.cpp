// The "MVIEWSNAPSHOT" stream: round trips with and without the drawn pictures, parameters and
// compression, hand-built older versions, and snapshots that must not change the view.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "io/pxioparams.h"
#include "tests/common/TestSupport.h"
#include "tests/mview/MViewTestSupport.h"

namespace {

constexpr TRGB kRed{0, 0, 255}, kBlue{255, 0, 0}, kGreen{0, 255, 0};

class MViewSnapshot : public MViewTest {
 public:
  // Three entries: a picture with texts, a dictionary, a check and parameters; one without a
  // picture; one with a picture and a drawn picture.
  TPixoranMView* Filled() {
    TPixoranMView* v = NewView(400, 300);
    for (int i = 0; i < 3; ++i) v->AppendImage(0);
    v->SetImageFileName(0, "/nowhere/a.png");
    v->SetImageFileName(1, "/nowhere/b Ä.png");
    v->SetImageFileName(2, "/nowhere/c.png");
    v->SetImageBitmap(0, Solid(8, 6, kRed).get());
    v->SetImageBitmap(2, Solid(5, 5, kBlue).get());
    v->SetImageTopText(0, "top");
    v->SetImageBottomText(0, "bottom ✓");
    v->SetImageInfoText(0, "info");
    v->ImageInfo(0)->GetDictionary()->Parse(R"({"k":"v"})");
    v->SetChecked(0, true);
    v->SetImageDelayTime(2, 40);
    v->GetMIO()->GetParams(0)->SetDpiX(123);
    v->SetThumbWidth(90);
    v->SetSideGap(3);
    v->StoreRendered(2, Solid(3, 3, kGreen).get());
    return v;
  }
  static TRGB PixelOf(TPixoranMView* V, int32_t Index) {
    TPXBitmap* b = V->GetImageBitmap(Index);
    if (!b) return TRGB{1, 1, 1};
    const TRGB p = b->GetPixelRGB(0, 0);
    V->ReleaseImageBitmap(b, false);
    return p;
  }
  static std::string Bytes(TMemoryStream& S) {
    return std::string(static_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
  }
};

bool Same(TRGB a, TRGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

void I32(TMemoryStream& S, int32_t V) { S.WriteBuffer(&V, 4); }
void U8(TMemoryStream& S, uint8_t V) { S.WriteBuffer(&V, 1); }
void Wide(TMemoryStream& S, const std::u16string& T) {
  I32(S, static_cast<int32_t>(T.size()));
  S.WriteBuffer(T.data(), static_cast<int32_t>(T.size() * 2));
}
// The text record of versions up to 7: only the text counts.
void OldText(TMemoryStream& S, const std::u16string& T) {
  U8(S, 1);
  Wide(S, T);
  U8(S, 2);
  I32(S, 3);
  I32(S, 4);
  I32(S, 2);
  S.WriteBuffer("xy", 2);
  U8(S, 5);
  U8(S, 6);
  I32(S, 7);
  U8(S, 8);
  U8(S, 9);
  U8(S, 10);
}

}  // namespace

TEST_F(MViewSnapshot, RoundTripsGiveEqualContent) {
  TPixoranMView* source = Filled();
  // Hidden, the source never paints, so its missing files give no icons as pictures.
  source->SetVisible(false);
  for (int flags = 0; flags < 8; ++flags) {
    const bool cache = flags & 1, params = flags & 2, compressed = flags & 4;
    SCOPED_TRACE(testing::Message() << "cache " << cache << " params " << params << " compressed " << compressed);
    TMemoryStream ms;
    source->SaveSnapshotToStream(&ms, cache, params, compressed);
    if (compressed) {
      // The deflate body starts right after the 19-byte header, with a zlib header.
      const auto* b = static_cast<const uint8_t*>(ms.Memory());
      EXPECT_EQ(b[18], 1);
      EXPECT_EQ(b[19], 0x78);
      EXPECT_EQ(((b[19] << 8) | b[20]) % 31, 0);
    }
    ms.SetPosition(0);
    TPixoranMView* v = NewView(400, 300);
    ASSERT_TRUE(v->LoadSnapshotFromStream(&ms));
    EXPECT_EQ(ms.Position(), ms.Size());
    ASSERT_EQ(v->GetImageCount(), 3);
    EXPECT_EQ(v->ThumbWidth(), 90);
    EXPECT_EQ(v->SideGap(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(v->ImageFileName(i), source->ImageFileName(i));
    EXPECT_EQ(v->ImageTopText(0), "top");
    EXPECT_EQ(v->ImageBottomText(0), "bottom ✓");
    EXPECT_EQ(v->ImageInfoText(0), "info");
    std::string json;
    v->ImageInfo(0)->Dictionary->Dump(0, json);
    EXPECT_EQ(json, R"({"k":"v"})");
    EXPECT_FALSE(v->ImageInfo(1)->HasDictionary());
    EXPECT_TRUE(v->Checked(0));
    EXPECT_FALSE(v->Checked(2));
    EXPECT_EQ(v->ImageDelayTime(2), 40);
    EXPECT_TRUE(Same(PixelOf(v, 0), kRed));
    EXPECT_EQ(v->ImageInfo(1)->Image, nullptr);
    EXPECT_TRUE(Same(PixelOf(v, 2), kBlue));
    EXPECT_EQ(v->ImageOriginalWidth(0), 8);
    EXPECT_EQ(v->GetMIO()->GetParams(0)->DpiX, params ? 123 : 300);
    if (cache) {
      ASSERT_NE(v->ImageRendered(2), nullptr);
      TPXBitmap* drawn = v->ImageCache()->GetBitmap(v->ImageRendered(2));
      EXPECT_TRUE(Same(drawn->GetPixelRGB(1, 1), kGreen));
      v->ImageCache()->ReleaseBitmap(drawn, false);
    } else {
      EXPECT_EQ(v->ImageRendered(2), nullptr);
    }
  }
}

TEST_F(MViewSnapshot, AnEntryWithoutPictureIsWrittenAsMinusOne) {
  TPixoranMView* v = NewView(400, 300);
  v->AppendImage(0);
  TMemoryStream ms;
  v->SaveSnapshotToStream(&ms, false, false, false);
  TMemoryStream emptyList;
  TPXVirtualImageList("X", false).SaveToStream(&emptyList);
  // Header 19, geometry 33, the picture list, the cache flag, the count, the record.
  const int64_t at = 19 + 33 + emptyList.Size() + 1 + 4;
  int32_t position = 0;
  ms.SetPosition(at);
  ms.ReadBuffer(&position, 4);
  EXPECT_EQ(position, -1);
}

TEST_F(MViewSnapshot, OlderVersionsReadWithTheirGates) {
  TMemoryStream emptyList;
  TPXVirtualImageList("X", false).SaveToStream(&emptyList);
  for (int32_t version : {3, 7}) {
    SCOPED_TRACE(version);
    TMemoryStream s;
    I32(s, 13);
    s.WriteBuffer("MVIEWSNAPSHOT", 13);
    U8(s, static_cast<uint8_t>(version));
    U8(s, 0);
    I32(s, 70);  // ThumbWidth
    I32(s, 60);  // ThumbHeight
    I32(s, 5);   // UpperGap
    I32(s, 6);   // BottomGap
    if (version == 7) {
      I32(s, 7);  // SideGap
      I32(s, 8);  // TextMargin
      U8(s, 1);   // StoreType
    }
    s.WriteBuffer(emptyList.Memory(), static_cast<int32_t>(emptyList.Size()));
    U8(s, 0);  // no drawn pictures
    I32(s, 1);
    I32(s, -1);
    I32(s, 0xFFFFFF);
    Wide(s, u"n.png");
    I32(s, -1);
    if (version < 5) {
      I32(s, 250);
    } else {
      const double d = 250;
      s.WriteBuffer(&d, 8);
      I32(s, 0);  // tag
    }
    OldText(s, u"T");
    OldText(s, u"B");
    OldText(s, u"I");
    if (version == 7) {
      U8(s, 1);  // checked
      U8(s, 0);  // no parameters
    }
    s.SetPosition(0);
    TPixoranMView* v = NewView(400, 300);
    ASSERT_TRUE(v->LoadSnapshotFromStream(&s));
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(v->ThumbWidth(), 70);
    EXPECT_EQ(v->BottomGap(), 6);
    EXPECT_EQ(v->LeftGap(), 0);
    EXPECT_EQ(v->RightGap(), -1);
    EXPECT_EQ(v->SideGap(), version == 7 ? 7 : 0);
    EXPECT_EQ(v->TextMargin(), version == 7 ? 8 : 0);
    EXPECT_EQ(v->StoreType(), version == 7 ? pxtThumb : pxtNormal);
    ASSERT_EQ(v->GetImageCount(), 1);
    EXPECT_EQ(v->ImageFileName(0), "n.png");
    EXPECT_EQ(v->ImageDelayTime(0), 250);
    EXPECT_EQ(v->ImageTopText(0) + v->ImageBottomText(0) + v->ImageInfoText(0), "TBI");
    EXPECT_EQ(v->Checked(0), version == 7);
  }
}

TEST_F(MViewSnapshot, ForeignCutOrCorruptStreamsLeaveTheViewAsItWas) {
  TPixoranMView* v = Filled();
  TMemoryStream good;
  v->SaveSnapshotToStream(&good, true, true, false);
  TMemoryStream packed;
  v->SaveSnapshotToStream(&packed, true, true, true);
  const std::string bytes = Bytes(good);

  auto stream = [](const std::string& B) {
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer(B.data(), static_cast<int32_t>(B.size()));
    s->SetPosition(0);
    return s;
  };
  std::string wrongMagic = bytes;
  wrongMagic[6] = 'X';
  std::string foreign = "\xFF\xFF\xFF\x7F" + bytes.substr(4);  // would ask for 2 GB
  std::string packedCut = Bytes(packed).substr(0, static_cast<size_t>(packed.Size()) - 40);
  std::string hugeThumbs = bytes;
  hugeThumbs.replace(19, 4, std::string("\xFF\xFF\xFF\x7F", 4));  // ThumbWidth 2^31 - 1
  for (const std::string& b : {wrongMagic, foreign}) EXPECT_FALSE(v->LoadSnapshotFromStream(stream(b).get()));
  EXPECT_THROW(v->LoadSnapshotFromStream(stream(hugeThumbs).get()), EReadError);
  for (const std::string& b : {bytes.substr(0, bytes.size() / 2), bytes.substr(0, bytes.size() - 3), packedCut}) {
    try {
      EXPECT_FALSE(v->LoadSnapshotFromStream(stream(b).get()));
    } catch (const Exception&) {
      // A read error: the view must still be whole.
    }
  }
  ASSERT_EQ(v->GetImageCount(), 3);
  EXPECT_EQ(v->ImageTopText(0), "top");
  EXPECT_TRUE(Same(PixelOf(v, 0), kRed));
  EXPECT_NE(v->ImageRendered(2), nullptr);
}

// A compressed body is read as it inflates: a claim the file cannot back is refused before the
// rest is inflated. The body claims 10^9 stored pictures, then runs on with zeros: 1 KB of them
// and, deflated to about 250 KB, 256 MB of them. Each refusal reads one block of the compressed
// file, not the whole, and the view keeps its entries.
TEST_F(MViewSnapshot, ACompressedBodyIsNotInflatedAheadOfItsClaims) {
  TPixoranMView* v = Filled();
  auto i32 = [](int32_t V) { return std::string(reinterpret_cast<const char*>(&V), 4); };
  std::string head;
  for (int32_t g : {64, 48, 2, 2, 2, 2, 4, 2}) head += i32(g);  // geometry
  head += '\0';                                                 // store type
  head += i32(16) + "VIRTUALIMAGELIST" + '\1' + i32(1000000000);
  for (const size_t zeros : {size_t(1) << 10, size_t(1) << 28}) {
    SCOPED_TRACE(zeros);
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    std::string packed(1 << 20, '\0'), chunk(1 << 20, '\0');
    size_t out = 0;
    auto pump = [&](const std::string& In, size_t N, int Flush) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(In.data()));
      z.avail_in = static_cast<uInt>(N);
      do {
        if (packed.size() - out < 65536) packed.resize(packed.size() * 2);
        z.next_out = reinterpret_cast<Bytef*>(packed.data() + out);
        z.avail_out = static_cast<uInt>(packed.size() - out);
        deflate(&z, Flush);
        out = packed.size() - z.avail_out;
      } while (z.avail_in > 0 || (Flush == Z_FINISH && z.avail_out == 0));
    };
    pump(head, head.size(), Z_NO_FLUSH);
    for (size_t left = zeros; left > 0; left -= std::min(left, chunk.size()))
      pump(chunk, std::min(left, chunk.size()), left <= chunk.size() ? Z_FINISH : Z_NO_FLUSH);
    deflateEnd(&z);
    packed.resize(out);
    const std::string file = i32(13) + "MVIEWSNAPSHOT" + char(80) + char(1) + packed;
    TMemoryStream s;
    s.WriteBuffer(file.data(), static_cast<int32_t>(file.size()));
    s.SetPosition(0);
    bool loaded = true;
    try {
      loaded = v->LoadSnapshotFromStream(&s);
    } catch (const Exception&) {
      loaded = false;
    }
    EXPECT_FALSE(loaded);
    EXPECT_LE(s.Position(), 19 + 65536) << "of " << s.Size();  // one block of the decompressor
    ASSERT_EQ(v->GetImageCount(), 3);
    EXPECT_EQ(v->ImageTopText(0), "top");
  }
}

TEST_F(MViewSnapshot, FilesAreReplacedWhole) {
  TestTempDir dir;
  const std::string name = dir.File("view.snap");
  TPixoranMView* v = Filled();
  v->SaveSnapshotToFile(name, true, false, true);
  v->DeleteImage(1);
  v->SaveSnapshotToFile(name, true, false, true);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);  // no temporary file left beside it
  TPixoranMView* w = NewView(400, 300);
  ASSERT_TRUE(w->LoadSnapshotFromFile(name));
  EXPECT_EQ(w->GetImageCount(), 2);
  EXPECT_TRUE(Same(PixelOf(w, 1), kBlue));
}
