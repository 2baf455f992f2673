// TIOParams::SaveToStream and LoadFromStream of a fully populated record (the camera-like EXIF
// group, markers, IPTC, a colour map, texts of several formats) through the deflate streams, as
// the thumbnail snapshots store them, against zlib's compress2 and uncompress of the same bytes
// at the same level, on the same thread in the same run. Reported: ours_ms, zlib_ms (fastest
// iteration each) and ratio = ours / zlib (goal <= 1.5).
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/BenchSupport.h"
#include "codecs/pxcodecs.h"
#include "core/pxzlib.h"
#include "io/pixoranio_support.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes.h"
#include "tests/common/ExifCameraGroup.h"

namespace {

void Populate(TIOParams& p) {
  FillCameraGroup(p);
  p.FileName = "/home/user/Pictures/2021/harbour-at-dusk.jpg";
  p.OriginalWidth = 6000;
  p.OriginalHeight = 4000;
  p.TIFF_ImageDescription = "Harbour at dusk";
  p.GIF_Comments = {"made with care", "second comment"};
  p.PNG_TextKeys = {"Title", "Author", "Software"};
  p.PNG_TextValues = {"Harbour", "A. Painter", "Quillane"};
  p.PDF_Title = "Harbour";
  std::vector<TRGB> pal(256);
  for (int i = 0; i < 256; ++i) pal[size_t(i)] = TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
  p.SetColorMap(pal.data(), 256);
  p.TIFF_PhotoshopResources.assign(600, 0x42);
  std::vector<uint8_t> icc(3000);
  for (size_t i = 0; i < icc.size(); ++i) icc[i] = uint8_t(i * 13);
  p.JPEG_Markers.AddMarker(0xE2, icc.data(), int32_t(icc.size()));
  const std::string keywords(400, 'k');
  p.IPTC_Info.AddItem(2, 5, 15, "Harbour at dusk");
  p.IPTC_Info.AddItem(2, 25, int32_t(keywords.size()), keywords.data());
}

void BM_ParamStream(benchmark::State& state) {
  TIOParams source;
  Populate(source);
  TMemoryStream plain;
  source.SaveToStream(&plain);
  const uLong plainSize = uLong(plain.Size());
  std::vector<Bytef> packed(compressBound(plainSize)), unpacked(plainSize);
  TIOParams back;
  OursAndPeerTimes t;
  int64_t oursPacked = 0;
  uLongf theirPacked = 0;
  for (auto _ : state) {
    const double a = ThreadCpuSeconds();
    TMemoryStream store;
    {
      TZCompressionStream z(&store, 2);
      source.SaveToStream(&z);
      z.Finish();
    }
    store.SetPosition(0);
    {
      // The record checks its lengths against the data left, so it is read from the inflated
      // bytes in memory.
      TZDecompressionStream z(&store);
      TMemoryStream inflated;
      uint8_t chunk[65536];
      for (int32_t n; (n = z.Read(chunk, int32_t(sizeof(chunk)))) > 0;) inflated.WriteBuffer(chunk, n);
      inflated.SetPosition(0);
      back.LoadFromStream(&inflated, true);
    }
    oursPacked = store.Size();
    const double m = ThreadCpuSeconds();
    theirPacked = uLongf(packed.size());
    if (compress2(packed.data(), &theirPacked, static_cast<const Bytef*>(plain.Memory()), plainSize,
                  Z_DEFAULT_COMPRESSION) != Z_OK)
      std::abort();
    uLongf outSize = plainSize;
    if (uncompress(unpacked.data(), &outSize, packed.data(), theirPacked) != Z_OK || outSize != plainSize)
      std::abort();
    const double c = ThreadCpuSeconds();
    t.Add(a, m, c);
  }
  if (back.EXIF_Make != source.EXIF_Make || back.IPTC_Info.GetCount() != source.IPTC_Info.GetCount()) {
    std::fprintf(stderr, "round trip differs: %s %d %d\n", back.EXIF_Make.c_str(), back.IPTC_Info.GetCount(), source.IPTC_Info.GetCount());
    std::abort();
  }
  state.counters["record_bytes"] = double(plainSize);
  state.counters["ours_packed"] = double(oursPacked);
  state.counters["zlib_packed"] = double(theirPacked);
  t.Report(state, "zlib");
}

BENCHMARK(BM_ParamStream)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchMain(argc, argv, [] {
    RegisterIOSupport();
    RegisterCoders();
    RegisterTiffCodec();
  });
}
