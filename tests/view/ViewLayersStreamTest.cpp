// The layers stream: its header, round trips of a stack in both raw encodings, the older
// layout, loading through the I/O component, and hostile streams that leave the view as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes_streams.h"
#include "proc/pixoranproc.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/common/TestSupport.h"
#include "tests/layers/KindRecordSupport.h"
#include "tests/view/ViewTestSupport.h"

namespace {

std::string BytesOf(TMemoryStream& S) {
  return std::string(static_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}

int32_t IntAt(const std::string& B, size_t At) {
  int32_t v = 0;
  std::memcpy(&v, B.data() + At, 4);
  return v;
}

void PutInt(std::string& B, int32_t V) { B.append(reinterpret_cast<const char*>(&V), 4); }

// Three layers: a gradient background with alpha, a grouped selected layer, and its mask.
void BuildStack(TPixoranView& View) {
  View.GetPXBitmap()->AssignFrom(ViewTest::Gradient(30, 20).get(), false);
  TPXBitmap* alpha = View.GetPXBitmap()->GetAlphaChannel();
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) alpha->Scanline(y)[x] = static_cast<uint8_t>(x * 8);
  alpha->MarkAlphaChanged();
  View.Layers(0)->SetName("background");
  View.LayersAppend(pxlkImage, 4, 5, 10, 8, nullptr, false, false, false, true);
  View.CurrentLayer()->SetName("grouped");
  View.CurrentLayer()->SetOpacity(0.25);
  View.CurrentLayer()->SetGroupIndex(7);
  View.GetPXBitmap()->Fill(static_cast<double>(clRed));
  View.LayersAppend(pxlkImage, 6, 7, 4, 4, nullptr, false, false, false, true);
  View.CurrentLayer()->SetName("mask");
  View.CurrentLayer()->SetIsMask(true);
  View.GetPXBitmap()->Fill(static_cast<double>(0x808080));
  View.SetLayersCurrent(0);
  View.Layers(1)->SetSelectedFlag(true);
  View.Layers(2)->SetSelectedFlag(false);
}

std::string Describe(TPixoranView& View) {
  std::string s = std::to_string(View.LayersCount()) + "|";
  for (int32_t i = 0; i < View.LayersCount(); ++i) {
    TPXLayer* l = View.Layers(i);
    TPXBitmap* b = dynamic_cast<TPXImageLayer*>(l)->Bitmap();
    s += l->Name() + " " + std::to_string(l->GetPosX()) + "," + std::to_string(l->GetPosY()) + " " +
         std::to_string(b->Width()) + "x" + std::to_string(b->Height()) + " g" + std::to_string(l->GroupIndex()) +
         (l->Selected() ? " sel" : "") + (l->IsMask() ? " mask" : "") + " o" + std::to_string(l->Opacity());
    for (int32_t y = 0; y < b->Height(); y += 3)
      for (int32_t x = 0; x < b->Width(); x += 5) {
        const TRGB p = b->GetPixelRGB(x, y);
        s += " " + std::to_string(p.r + p.g * 3 + p.b * 7);
        if (b->HasAlphaChannel()) s += "a" + std::to_string(b->GetAlpha(x, y));
      }
    s += ";";
  }
  return s;
}

// The fields of a layer of the older layout (version 9) named Name at (3, 2) whose picture lies
// at PictureAt.
std::string OlderLayerFields(const std::string& Name, int64_t PictureAt) {
  std::string fields;
  auto byte = [&](uint8_t v) { fields.push_back(static_cast<char>(v)); };
  auto dbl = [&](double v) { fields.append(reinterpret_cast<const char*>(&v), 8); };
  byte(1), byte(0), PutInt(fields, 255), dbl(1.0);         // visible, box, transparency, opacity
  PutInt(fields, 3), PutInt(fields, 2), byte(0), byte(1);  // position, cropped, locked
  byte(0), dbl(2.0), byte(0), byte(1), byte(0);            // magnifier, operation
  PutInt(fields, 0), PutInt(fields, 0);                     // natural size
  byte(0), byte(0), PutInt(fields, static_cast<int32_t>(Name.size())), fields += Name, PutInt(fields, 0), byte(0);
  byte(1), byte(0), PutInt(fields, 0), dbl(0.5), dbl(0.5), dbl(0), PutInt(fields, 0), byte(0);
  PutInt(fields, static_cast<int32_t>(PictureAt)), PutInt(fields, static_cast<int32_t>(PictureAt >> 32));
  return fields;
}

// The header of a layers stream of the older layout (version 9) with Count layers whose pictures
// are of the format Compression names.
std::string OlderLayoutHeader(int32_t Compression, int32_t Count) {
  std::string stream = "DOZUROVAZERAR";
  PutInt(stream, 9), PutInt(stream, Compression), PutInt(stream, Count);
  return stream;
}

// A layers stream of the older layout with one layer named "old" whose picture, Picture,
// follows its fields.
std::string OlderLayoutStream(int32_t Compression, const std::string& Picture) {
  const std::string header = OlderLayoutHeader(Compression, 1);
  const int64_t pictureAt = static_cast<int64_t>(header.size() + OlderLayerFields("old", 0).size());
  return header + OlderLayerFields("old", pictureAt) + Picture;
}

}  // namespace

TEST_F(ViewTest, LayersStreamRoundTripsAndItsHeader) {
  TPixoranView source(nullptr);
  BuildStack(source);
  for (int32_t compression : {-1, -2}) {
    SCOPED_TRACE(compression);
    TMemoryStream s;
    source.LayersSaveToStream(&s, compression, false, false, false, true, TPXProgressEvent());
    const std::string b = BytesOf(s);
    ASSERT_GT(b.size(), 45u);
    EXPECT_EQ(b.substr(0, 13), "DOZUROVAZERAR");
    EXPECT_EQ(IntAt(b, 13), 8006);
    EXPECT_EQ(IntAt(b, 17), compression);
    EXPECT_EQ(IntAt(b, 21), 3);
    EXPECT_EQ(IntAt(b, 25), 30);  // the extent
    EXPECT_EQ(IntAt(b, 29), 20);
    EXPECT_EQ(IntAt(b, 33), 0);   // no description
    EXPECT_EQ(b[37], 1);          // the background is included
    EXPECT_EQ(b[38], 1);          // a thumbnail

    TPixoranView loaded(nullptr);
    // Without multiple selection the load keeps the stored Selected flags.
    loaded.SetLayerOptions(loaded.LayerOptions() - loAllowMultiSelect);
    std::vector<int32_t> progress;
    s.SetPosition(0);
    ASSERT_TRUE(loaded.LayersLoadFromStream(&s, false, [&](TObject*, int32_t p) { progress.push_back(p); }));
    EXPECT_EQ(Describe(loaded), Describe(source));
    EXPECT_EQ(loaded.LayersCurrent(), 0);
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 25, 50, 75}));
    EXPECT_EQ(loaded.IO()->Params()->Layers_HeaderValueA, compression);
    EXPECT_EQ(loaded.IO()->Params()->Layers_HeaderValueB, 3);
    EXPECT_EQ(loaded.IO()->Params()->Width, 30);

    // Appended: the records go on top; the last is current.
    s.SetPosition(0);
    ASSERT_TRUE(loaded.LayersLoadFromStream(&s, true, TPXProgressEvent()));
    EXPECT_EQ(loaded.LayersCount(), 6);
    EXPECT_EQ(loaded.LayersCurrent(), 5);
  }
  // Without the background the view keeps its layer 0 and takes every record above it.
  TMemoryStream skip;
  source.LayersSaveToStream(&skip, -2, false, true, false, false, TPXProgressEvent());
  EXPECT_EQ(BytesOf(skip)[37], 0);
  TPixoranView other(nullptr);
  other.Layers(0)->SetName("own");
  skip.SetPosition(0);
  ASSERT_TRUE(other.LayersLoadFromStream(&skip, false, TPXProgressEvent()));
  EXPECT_EQ(other.LayersCount(), 3);
  EXPECT_EQ(other.Layers(0)->Name(), "own");
  EXPECT_EQ(other.Layers(1)->Name(), "grouped");
}

// A raw save into memory makes room for every picture at once: a stack of three pictures grows
// the stream as often as a stack of one (each larger storage moves the block), and the bytes are
// those of a save into storage already large enough.
TEST_F(ViewTest, RawLayersSaveIntoMemoryGrowsTheStreamOnce) {
  struct TGrowthCounter : TMemoryStream {
    int32_t Growths = 0;
    void* Realloc(int64_t& NewCapacity) override {
      if (NewCapacity > Capacity()) ++Growths;
      return TMemoryStream::Realloc(NewCapacity);
    }
  };
  // Pictures far larger than the first block a memory stream takes.
  TPixoranView three(nullptr), one(nullptr);
  for (TPixoranView* v : {&three, &one}) v->GetPXBitmap()->AssignFrom(ViewTest::Gradient(300, 200).get(), false);
  for (int32_t i = 0; i < 2; ++i) {
    three.LayersAppend(pxlkImage, 10 * i, 5, 250, 150, nullptr, false, false, false, true);
    three.GetPXBitmap()->Fill(static_cast<double>(clRed));
  }
  TGrowthCounter a, b;
  three.LayersSaveToStream(&a, -2, false, false, false, false, TPXProgressEvent());
  one.LayersSaveToStream(&b, -2, false, false, false, false, TPXProgressEvent());
  EXPECT_EQ(a.Growths, b.Growths);

  TMemoryStream roomy;
  roomy.SetCapacity(a.Size() * 2);
  const int64_t room = roomy.Capacity();
  three.LayersSaveToStream(&roomy, -2, false, false, false, false, TPXProgressEvent());
  EXPECT_EQ(BytesOf(roomy), BytesOf(a));
  EXPECT_EQ(roomy.Capacity(), room);
}

// Every drawn kind keeps its record byte for byte through the layers stream and through the
// undo store's layer entry.
TEST_F(ViewTest, EveryLayerKindRoundTripsThroughTheStreamAndTheUndoStore) {
  TPixoranView view(nullptr);
  view.GetPXBitmap()->AssignFrom(ViewTest::Gradient(60, 40).get(), false);
  for (TPXLayerKind kind : kDrawnLayerKinds) {
    const int32_t i = view.LayersAdd(kind, 5, 6, 30, 20);
    ASSERT_EQ(view.Layers(i)->Kind(), kind);
    GiveKindContent(view.Layers(i));
  }
  // The records as the layers hold them; which layer is selected is the view's state, not theirs.
  auto records = [](TPixoranView& V) {
    std::vector<std::string> r;
    for (int32_t i = 0; i < V.LayersCount(); ++i) {
      V.Layers(i)->SetSelectedFlag(false);
      r.push_back(LayerRecordBytes(*V.Layers(i)));
    }
    return r;
  };
  const std::vector<std::string> before = records(view);
  ASSERT_EQ(before.size(), 6u);

  TMemoryStream s;
  view.LayersSaveToStream(&s, -2, false, false, false, false, TPXProgressEvent());
  TPixoranView loaded(nullptr);
  s.SetPosition(0);
  ASSERT_TRUE(loaded.LayersLoadFromStream(&s, false, TPXProgressEvent()));
  ASSERT_EQ(loaded.LayersCount(), 6);
  for (int32_t i = 1; i < 6; ++i) EXPECT_EQ(loaded.Layers(i)->Kind(), kDrawnLayerKinds[size_t(i - 1)]);
  EXPECT_EQ(records(loaded), before);

  view.Proc()->SaveUndo(pxuLayer, true);
  for (int32_t i = 1; i < 6; ++i) {
    TPXLayer* l = view.Layers(i);
    l->SetName("changed");
    l->SetPosX(33);
    l->SetRotate(90);
    if (auto* t = dynamic_cast<TPXTextLayer*>(l)) t->SetText("changed");
    if (auto* a = dynamic_cast<TPXAngleLayer*>(l)) a->InvertAngle();
  }
  view.Proc()->Undo(true);
  EXPECT_EQ(records(view), before);
}

TEST_F(ViewTest, LayersFileThroughTheIOComponent) {
  TestTempDir dir;
  TPixoran source(nullptr);
  BuildStack(source);
  source.IO()->SaveToFile(dir.File("stack.pxn"), pxftPXN);
  ASSERT_FALSE(source.IO()->Aborting());
  TPixoran loaded(nullptr);
  loaded.SetLayerOptions(loaded.LayerOptions() - loAllowMultiSelect);
  ASSERT_TRUE(loaded.IO()->LoadFromFile(dir.File("stack.pxn"), pxftPXN));
  EXPECT_EQ(Describe(loaded), Describe(source));

  // By extension, with the description and the header values in the parameters.
  source.IO()->Params()->Layers_Description = "Zwei Ebenen \u00e4";
  source.IO()->Params()->Layers_HeaderValueA = -2;
  source.IO()->SaveToFile(dir.File("named.lyr"), pxftUnknown);
  ASSERT_FALSE(source.IO()->Aborting());
  TPixoran byName(nullptr);
  byName.SetLayerOptions(byName.LayerOptions() - loAllowMultiSelect);
  ASSERT_TRUE(byName.IO()->LoadFromFileByExtension(dir.File("named.lyr"), false));
  EXPECT_EQ(Describe(byName), Describe(source));
  const TIOParams* p = byName.IO()->Params();
  EXPECT_EQ(p->FileType, pxftPXN);
  EXPECT_EQ(p->Layers_Description, "Zwei Ebenen \u00e4");
  EXPECT_EQ(p->Layers_HeaderValueA, -2);
  EXPECT_EQ(p->Layers_HeaderValueB, 3);
  EXPECT_EQ(p->Layers_Version, 8006);
  EXPECT_EQ(p->Width, 30);

  // Under a name that says nothing, known by its content.
  std::filesystem::copy_file(dir.File("stack.pxn"), dir.File("stack.dat"));
  TPixoran byContent(nullptr);
  byContent.SetLayerOptions(byContent.LayerOptions() - loAllowMultiSelect);
  ASSERT_TRUE(byContent.IO()->LoadFromFile(dir.File("stack.dat"), pxftUnknown));
  EXPECT_EQ(Describe(byContent), Describe(source));

  // Only the stored thumbnail, into a plain bitmap.
  TPXBitmap thumbnail;
  auto io = TPixoranIO::CreateForBitmap(&thumbnail);
  io->Params()->Layers_GetThumbnail = true;
  ASSERT_TRUE(io->LoadFromFile(dir.File("stack.pxn"), pxftPXN));
  EXPECT_EQ(thumbnail.Width(), 30);
  EXPECT_EQ(thumbnail.Height(), 20);

  // A plain bitmap without a view takes the stack flattened through a temporary view: the
  // picture of the blending merge.
  TPXBitmap flat;
  ASSERT_TRUE(TPixoranIO::CreateForBitmap(&flat)->LoadFromFile(dir.File("stack.pxn"), pxftPXN));
  TPixoranView merged(nullptr);
  merged.AssignFrom(&source);
  merged.LayersMergeAll(true);
  TPXBitmap* want = merged.GetPXBitmap();
  ASSERT_EQ(flat.Width(), want->Width());
  ASSERT_EQ(flat.Height(), want->Height());
  for (int32_t y = 0; y < flat.Height(); y += 3)
    for (int32_t x = 0; x < flat.Width(); x += 3) {
      ASSERT_EQ(flat.GetPixelRGB(x, y), want->GetPixelRGB(x, y)) << x << "," << y;
      ASSERT_EQ(flat.GetAlpha(x, y), want->GetAlpha(x, y)) << x << "," << y;
    }
  EXPECT_EQ(flat.Width(), 30);
  EXPECT_NE(flat.GetPixelRGB(9, 9), source.GetPXBitmap()->GetPixelRGB(9, 9));  // the red layer shows
}

TEST_F(ViewTest, OlderVersionsFollowTheShortHeader) {
  // Version 6999: layer records straight after the 25-byte header.
  {
    TPixoranView source(nullptr);
    source.GetPXBitmap()->AssignFrom(Gradient(6, 4).get(), false);
    source.Layers(0)->SetName("records");
    TMemoryStream full;
    source.LayersSaveToStream(&full, -1, false, false, false, false, TPXProgressEvent());
    std::string stream = "DOZUROVAZERAR";
    PutInt(stream, 6999), PutInt(stream, -1), PutInt(stream, 1);
    stream += BytesOf(full).substr(39);
    TCustomMemoryStream s(stream.data(), static_cast<int64_t>(stream.size()));
    TPixoranView view(nullptr);
    view.IO();
    ASSERT_TRUE(view.LayersLoadFromStream(&s, false, TPXProgressEvent()));
    EXPECT_EQ(view.Layers(0)->Name(), "records");
    EXPECT_EQ(view.GetPXBitmap()->GetPixelRGB(5, 3).r, 5);
    EXPECT_EQ(view.IO()->Params()->Width, 6);
    EXPECT_EQ(view.IO()->Params()->Height, 4);
    EXPECT_EQ(view.IO()->Params()->Layers_Version, 6999);
  }
  // Below 6400 every record is an image layer of the older per-view layout.
  auto picture = Gradient(6, 4);
  TMemoryStream raw;
  picture->SaveRawToStream(nullptr, &raw, false);
  std::string counted;
  PutInt(counted, static_cast<int32_t>(raw.Size()));
  const std::string stream = OlderLayoutStream(-2, counted + BytesOf(raw));
  TCustomMemoryStream s(stream.data(), static_cast<int64_t>(stream.size()));
  TPixoranView view(nullptr);
  view.IO();
  ASSERT_TRUE(view.LayersLoadFromStream(&s, false, TPXProgressEvent()));
  ASSERT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(view.Layers(0)->Name(), "old");
  EXPECT_EQ(view.Layers(0)->GetPosX(), 3);
  EXPECT_EQ(view.GetPXBitmap()->Width(), 6);
  EXPECT_EQ(view.GetPXBitmap()->GetPixelRGB(5, 3).r, 5);
  EXPECT_EQ(view.IO()->Params()->Width, 6);
}

TEST_F(ViewTest, HostileLayersStreamsLeaveTheViewAsItWas) {
  TPixoranView source(nullptr);
  BuildStack(source);
  TMemoryStream good;
  source.LayersSaveToStream(&good, -2, false, false, false, false, TPXProgressEvent());
  const std::string valid = BytesOf(good);
  const size_t records = 39;
  struct Row {
    const char* What;
    std::function<std::string()> Make;
    bool Raises;
  };
  auto patched = [&](size_t At, int32_t V) {
    std::string b = valid;
    std::memcpy(b.data() + At, &V, 4);
    return b;
  };
  const std::vector<Row> rows = {
      {"empty", [] { return std::string(); }, false},
      {"other magic", [&] { return "DOZUROVAZERAX" + valid.substr(13); }, false},
      {"version 0", [&] { return patched(13, 0); }, false},
      {"negative count", [&] { return patched(21, -1); }, false},
      {"count past the bytes", [&] { return patched(21, 1 << 28); }, false},
      {"description longer than the stream", [&] { return patched(33, 1 << 30); }, false},
      {"negative description", [&] { return patched(33, -3); }, false},
      {"thumbnail size below 4",
       [&] {
         std::string b = valid.substr(0, 38) + '\1';
         PutInt(b, 2);
         return b + valid.substr(records);
       },
       false},
      {"thumbnail past the end",
       [&] {
         std::string b = valid.substr(0, 38) + '\1';
         PutInt(b, 1 << 30);
         return b + valid.substr(records);
       },
       false},
      {"truncated record", [&] { return valid.substr(0, valid.size() - 40); }, true},
      {"record size past the end", [&] { return patched(records, 1 << 30); }, true},
      {"record of an unknown kind", [&] { return patched(records + 8, 9); }, true},
      {"record of a newer version", [&] { return patched(records + 4, 8007); }, true},
      {"older record holding a layers file",
       [&] {
         // Version 326 (the older layout) with the layers file's type as the pictures' format.
         std::string b = valid.substr(0, 13);
         PutInt(b, 326);
         PutInt(b, 26);
         PutInt(b, 1);
         return b + valid.substr(0, 25);
       },
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.What);
    TPixoranView view(nullptr);
    BuildStack(view);
    view.Layers(0)->SetName("mine");
    const std::string before = Describe(view);
    const std::string bytes = r.Make();
    TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    bool result = true;
    bool raised = false;
    try {
      result = view.LayersLoadFromStream(&s, false, TPXProgressEvent());
    } catch (const Exception&) {
      raised = true;
    }
    EXPECT_EQ(raised, r.Raises);
    if (!raised) {
      EXPECT_FALSE(result);
    }
    EXPECT_EQ(Describe(view), before);
    EXPECT_EQ(view.UpdateLockCount(), 0);
  }
}

// The picture of an older layer is a picture file. One that is a layers stream again (here one
// whose picture position points back at its own header, found by fuzzing) read a layers stream
// inside itself until the stack overflowed; it is refused, and the view keeps its layers. A
// picture named by its content alone still loads when it is a picture file.
TEST_F(ViewTest, OlderLayerPictureThatIsALayersStreamIsRefused) {
  std::ifstream in(TestDataPath("../../fuzz/regressions/layersstream/older-layer-picture-nested-layers.bin"),
                   std::ios::binary);
  const std::string fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(fixture.size(), 242u);
  TPixoranView source(nullptr);
  BuildStack(source);
  TMemoryStream saved;
  source.LayersSaveToStream(&saved, -2, false, false, false, false, TPXProgressEvent());
  const std::string layers = BytesOf(saved);
  struct Row {
    const char* What;
    std::string Bytes;
  };
  // The fixture's first byte is the fuzz target's mode; the stream follows it.
  const Row rows[] = {{"fuzzed, pointing back at itself", fixture.substr(1)},
                      {"a layers file by content", OlderLayoutStream(0, layers)}};
  for (const Row& r : rows) {
    for (bool append : {false, true}) {
      SCOPED_TRACE(std::string(r.What) + (append ? ", appended" : ""));
      TPixoranView view(nullptr);
      BuildStack(view);
      const std::string before = Describe(view);
      TCustomMemoryStream s(r.Bytes.data(), static_cast<int64_t>(r.Bytes.size()));
      bool result = true;
      const std::string message = MessageOf<EPXException>([&] { result = view.LayersLoadFromStream(&s, append, {}); });
      EXPECT_TRUE(message == "PXN File has been corrupted" || (message == "(no exception)" && !result)) << message;
      EXPECT_EQ(Describe(view), before);
      EXPECT_EQ(view.UpdateLockCount(), 0);
    }
  }
  // A PNG whose format the header leaves open (0) is found by its content.
  TMemoryStream png;
  ASSERT_TRUE(Gradient(6, 4)->SaveToStream(&png, pxftPNG));
  const std::string stream = OlderLayoutStream(0, BytesOf(png));
  TCustomMemoryStream s(stream.data(), static_cast<int64_t>(stream.size()));
  TPixoranView view(nullptr);
  view.IO();
  ASSERT_TRUE(view.LayersLoadFromStream(&s, false, TPXProgressEvent()));
  EXPECT_EQ(view.Layers(0)->Name(), "old");
  EXPECT_EQ(view.GetPXBitmap()->Width(), 6);
  EXPECT_EQ(view.GetPXBitmap()->GetPixelRGB(5, 3).r, 5);
}

// Every older layer's picture lies apart from the others': layers sharing a picture would decode
// the same bytes once per layer (many small records on one large deflated picture took far more
// memory than the stream could justify), so they are refused. Pictures side by side load, in
// either order.
TEST_F(ViewTest, OlderLayersMayNotShareTheirPictures) {
  TMemoryStream raw;
  Gradient(6, 4)->SaveRawToStream(nullptr, &raw, false);
  std::string counted;
  PutInt(counted, static_cast<int32_t>(raw.Size()));
  counted += BytesOf(raw);
  TMemoryStream png;
  ASSERT_TRUE(Gradient(5, 3)->SaveToStream(&png, pxftPNG));
  struct Row {
    const char* What;
    int32_t Compression;
    std::string Pictures;
    std::vector<int64_t> At;  // each layer's picture, from the end of the fields
    bool Loads;
  };
  const int64_t p = static_cast<int64_t>(counted.size());
  const std::vector<Row> rows = {
      {"side by side", -2, counted + counted, {0, p}, true},
      {"in reverse order", -2, counted + counted, {p, 0}, true},
      {"shared", -2, counted, {0, 0}, false},
      {"shared by many", -2, counted, std::vector<int64_t>(40, 0), false},
      {"picture files shared", pxftPNG, BytesOf(png), {0, 0, 0}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.What);
    const int32_t count = static_cast<int32_t>(r.At.size());
    std::string stream = OlderLayoutHeader(r.Compression, count);
    const int64_t pictures = static_cast<int64_t>(stream.size() + count * OlderLayerFields("l00", 0).size());
    for (int32_t i = 0; i < count; ++i)
      stream += OlderLayerFields("l" + std::to_string(10 + i), pictures + r.At[static_cast<size_t>(i)]);
    stream += r.Pictures;
    TPixoranView view(nullptr);
    BuildStack(view);
    const std::string before = Describe(view);
    TCustomMemoryStream s(stream.data(), static_cast<int64_t>(stream.size()));
    bool result = false;
    const std::string message = MessageOf<EPXException>([&] { result = view.LayersLoadFromStream(&s, false, {}); });
    if (r.Loads) {
      EXPECT_EQ(message, "(no exception)");
      EXPECT_TRUE(result);
      ASSERT_EQ(view.LayersCount(), count);
      EXPECT_EQ(view.Layers(1)->Name(), "l11");
      EXPECT_EQ(dynamic_cast<TPXImageLayer*>(view.Layers(1))->Bitmap()->GetPixelRGB(5, 3).r, 5);
    } else {
      EXPECT_EQ(message, "PXN File has been corrupted");
      EXPECT_EQ(Describe(view), before);
    }
  }
}

namespace {

// A view whose layer 0 is Width x Height of Color.
std::unique_ptr<TPixoranView> StackOf(int32_t Width, int32_t Height, TColor Color) {
  auto view = std::make_unique<TPixoranView>(nullptr);
  TPXBitmap* b = view->GetPXBitmap();
  b->Allocate(Width, Height, px24RGB);
  b->Fill(static_cast<double>(Color));
  return view;
}

std::string SavedWithThumbnail(TPixoranView& View) {
  TMemoryStream s;
  View.LayersSaveToStream(&s, -2, false, false, false, true, TPXProgressEvent());
  return BytesOf(s);
}

// Width x Height of a PNG file image as Pillow reads it; empty when Pillow cannot run.
std::string PillowSize(TestTempDir& Dir, const std::string& Png) {
  std::ofstream(Dir.File("t.png"), std::ios::binary).write(Png.data(), static_cast<std::streamsize>(Png.size()));
  if (RunTool({codectest::kPython, "-c",
               "import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
               "print('%dx%d' % im.size)",
               Dir.File("t.png")},
              Dir.File("out")) != 0)
    return {};
  std::ifstream in(Dir.File("out"));
  std::string line;
  std::getline(in, line);
  return line;
}

// The thumbnail size setting for the scope of a test.
class TThumbnailSize {
 public:
  explicit TThumbnailSize(int32_t Value) : FSaved(GlobalSettingsInstance()->FLayersFileThumbnailSize) {
    GlobalSettingsInstance()->FLayersFileThumbnailSize = Value;
  }
  ~TThumbnailSize() { GlobalSettingsInstance()->FLayersFileThumbnailSize = FSaved; }

 private:
  int32_t FSaved;
};

}  // namespace

TEST_F(ViewTest, LayersFileThumbnailIsAPngOfTheFlattenedStack) {
  TestTempDir dir;
  // Pillow reads each thumbnail; without Python the comparison is left out (a failure under CI).
  const bool python = codectest::HavePrograms({codectest::kPython});
  // Too small for a thumbnail: the records follow the presence byte.
  {
    auto one = StackOf(1, 1, clRed);
    const std::string b = SavedWithThumbnail(*one);
    ASSERT_GT(b.size(), 43u);
    EXPECT_EQ(b[38], 0);
    TMemoryStream record;
    one->Layers(0)->SaveToStream(&record, false, -2);
    EXPECT_EQ(b.substr(39), BytesOf(record));
  }
  struct TCase {
    int32_t Setting, Width, Height;
    const char* Want;  // nullptr: no thumbnail
  };
  const TCase cases[] = {
      {250, 1000, 400, "625x250"}, {250, 400, 1000, "250x625"}, {250, 200, 100, "200x100"}, {0, 200, 100, nullptr}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Setting) + " " + std::to_string(c.Width) + "x" + std::to_string(c.Height));
    TThumbnailSize setting(c.Setting);
    auto view = StackOf(c.Width, c.Height, clBlue);
    const std::string b = SavedWithThumbnail(*view);
    if (!c.Want) {
      EXPECT_EQ(b[38], 0);
      continue;
    }
    ASSERT_EQ(b[38], 1);
    const int32_t size = IntAt(b, 39);
    ASSERT_GT(size, 8);
    ASSERT_LE(size_t(39 + size), b.size());
    const std::string png = b.substr(43, size_t(size - 4));
    EXPECT_EQ(png.substr(1, 3), "PNG");
    if (python) {
      EXPECT_EQ(PillowSize(dir, png), c.Want) << "as Pillow reads it (python3-pil)";
    }
    // The records start right after it, and the stack reads back whole.
    TMemoryStream s;
    s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    s.SetPosition(0);
    TPixoranView loaded(nullptr);
    ASSERT_TRUE(loaded.LayersLoadFromStream(&s, false, TPXProgressEvent()));
    EXPECT_EQ(loaded.GetPXBitmap()->Width(), c.Width);
    EXPECT_EQ(loaded.GetPXBitmap()->GetPixelRGB(3, 3), (TRGB{255, 0, 0}));
  }
}

TEST_F(ViewTest, LayersStreamHeaderReader) {
  auto view = StackOf(40, 30, clLime);
  const std::string good = SavedWithThumbnail(*view);
  ASSERT_EQ(good[38], 1);
  const int32_t thumbSize = IntAt(good, 39);
  const auto read = [](const std::string& Bytes, TPXBitmap* Thumbnail, bool ReadThumbnail,
                       int64_t* Position = nullptr) {
    TCustomMemoryStream s(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    uint8_t head[25];
    int32_t w = -1, h = -1;
    std::u16string description = u"old";
    bool background = false;
    const bool ok = ReadLayersStreamHeader(&s, head, w, h, &description, background, Thumbnail, ReadThumbnail);
    if (Position) *Position = s.Position();
    return ok ? std::to_string(w) + "x" + std::to_string(h) + (background ? " bg" : "") : std::string("false");
  };
  // Without the thumbnail the stream stays before the presence byte; with it, after the PNG.
  int64_t at = 0;
  EXPECT_EQ(read(good, nullptr, false, &at), "40x30 bg");
  EXPECT_EQ(at, 38);
  TPXBitmap thumbnail;
  EXPECT_EQ(read(good, &thumbnail, true, &at), "40x30 bg");
  EXPECT_EQ(at, 39 + thumbSize);
  EXPECT_EQ(thumbnail.Width(), 40);
  EXPECT_EQ(thumbnail.GetPixelRGB(2, 2), (TRGB{0, 255, 0}));

  // Versions 7000..7002 hold the PNG right after the presence byte (and no background byte):
  // it is passed by decoding it.
  std::string old = good.substr(0, 37) + good.substr(38, 1) + good.substr(43, size_t(thumbSize - 4)) + "rest";
  const int32_t v7002 = 7002;
  std::memcpy(old.data() + 13, &v7002, 4);
  TPXBitmap decoded;
  EXPECT_EQ(read(old, &decoded, true, &at), "40x30 bg");
  EXPECT_EQ(decoded.Width(), 40);
  EXPECT_EQ(old.substr(size_t(at)), "rest");
  EXPECT_EQ(read(old, nullptr, true, &at), "40x30 bg");
  EXPECT_EQ(old.substr(size_t(at)), "rest");

  // An absent thumbnail empties the caller's bitmap.
  {
    TThumbnailSize none(0);
    TPXBitmap stale;
    stale.Allocate(4, 4, px24RGB);
    EXPECT_EQ(read(SavedWithThumbnail(*view), &stale, true), "40x30 bg");
    EXPECT_EQ(stale.Width(), 0);
  }

  // Hostile headers: a wrong magic, a version of 0, counts and sizes past the data, and every
  // truncation answer False (or, cut inside the records, True for the header alone).
  std::string magic = good;
  magic[3] = 'X';
  std::string zero = good;
  std::memset(zero.data() + 13, 0, 4);
  std::string longText = good;
  const int32_t huge = 0x7FFFFFF0, negative = -3;
  std::memcpy(longText.data() + 33, &huge, 4);
  std::string negativeText = good;
  std::memcpy(negativeText.data() + 33, &negative, 4);
  std::string bigThumb = good;
  std::memcpy(bigThumb.data() + 39, &huge, 4);
  std::string smallThumb = good;
  const int32_t three = 3;
  std::memcpy(smallThumb.data() + 39, &three, 4);
  for (const std::string* bad : {&magic, &zero, &longText, &negativeText, &bigThumb, &smallThumb}) {
    TPXBitmap t;
    EXPECT_EQ(read(*bad, &t, true), "false");
  }
  for (size_t n = 0; n < size_t(39 + thumbSize); ++n) {
    TPXBitmap t;
    EXPECT_EQ(read(good.substr(0, n), &t, true), "false") << n;
  }
  EXPECT_EQ(read(good.substr(0, size_t(39 + thumbSize)), nullptr, true), "40x30 bg");
}

// A stream that says it holds the background but starts with a record of another kind: only a
// picture record may become layer 0; this one goes on top of the kept background.
TEST_F(ViewTest, OnlyAPictureRecordFillsLayerZero) {
  TPixoranView source(nullptr);
  source.GetPXBitmap()->AssignFrom(ViewTest::Gradient(30, 20).get(), false);
  source.Layers(source.LayersAdd(pxlkShape, 2, 3, 10, 8))->SetName("shape");
  source.Layers(source.LayersAdd(pxlkImage, 4, 5, 6, 7))->SetName("picture");
  TMemoryStream s;
  source.LayersSaveToStream(&s, -2, false, true, false, false, TPXProgressEvent());
  std::string b = BytesOf(s);
  ASSERT_EQ(b[37], 0);
  b[37] = 1;  // the background "included"
  TMemoryStream marked;
  marked.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  marked.SetPosition(0);
  TPixoranView loaded(nullptr);
  loaded.GetPXBitmap()->AssignFrom(ViewTest::Gradient(30, 20).get(), false);
  loaded.Layers(0)->SetName("own");
  ASSERT_TRUE(loaded.LayersLoadFromStream(&marked, false, TPXProgressEvent()));
  ASSERT_EQ(loaded.LayersCount(), 3);
  EXPECT_EQ(loaded.Layers(0)->Name(), "own");
  EXPECT_EQ(loaded.Layers(0)->Kind(), pxlkImage);
  EXPECT_EQ(loaded.Layers(1)->Name(), "shape");
  EXPECT_EQ(loaded.Layers(2)->Name(), "picture");
  EXPECT_EQ(loaded.GetPXBitmap()->Width(), 30);
}
