// Saving and loading 10,000 vector objects: the record part against zlib's compress2 and
// uncompress at the default level on the same record bytes, and the whole stream with a pool of
// 100 pictures of 64 x 64 against that plus a direct libpng loop over the pool (the simplified
// API, in memory). Each iteration runs ours and the peer; x_peer = our time / the peer's time
// (goal <= 1.3 for each).
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "core/pxxBitmaps.h"
#include "vector/pxvect.h"

namespace {

constexpr int32_t kObjects = 10000;
// Fill takes picture i / 100 for every hundredth object, so this must be at least kObjects / 100.
constexpr int32_t kPictures = 100;

std::unique_ptr<TPixoranVect> gPlain, gPooled;
std::vector<std::unique_ptr<TPXBitmap>> gPictures;

// A gradient with noise of 0 to 7 from the top three bits of a generator, the same on every run
// for a given Seed. With Seed = 10, y = 1 and i = 5 the byte is 5 + 2 + 10 = 17 plus the noise;
// sums above 255 wrap.
std::unique_ptr<TPXBitmap> Picture(int32_t Seed) {
  auto b = TPXBitmap::CreateAllocated(64, 64, px24RGB);
  uint32_t x = static_cast<uint32_t>(Seed) * 2654435761u + 1;
  for (int32_t y = 0; y < 64; ++y) {
    uint8_t* row = b->Scanline(y);
    for (int32_t i = 0; i < 64 * 3; ++i) {
      x = x * 1664525u + 1013904223u;
      row[i] = static_cast<uint8_t>(i + y * 2 + Seed + ((x >> 29) & 7));
    }
  }
  return b;
}

// Mixed objects: lines, boxes, ellipses, arcs, texts and polylines; with Pool every hundredth
// is a bitmap object of its own picture.
void Fill(TPixoranVect& v, bool Pool) {
  TPXVObject* t = v.GetObject(PXV_TEMPLATE);
  for (int32_t i = 0; i < kObjects; ++i) {
    const TPXVObjectKind kinds[] = {pxvkLine, pxvkBox, pxvkEllipse, pxvkArc, pxvkText, pxvkPolyline};
    t->Kind = Pool && i % 100 == 0 ? pxvkBitmap : kinds[i % 6];
    t->X1 = i % 1900, t->Y1 = (i * 7) % 1000, t->X2 = t->X1 + 20 + i % 50, t->Y2 = t->Y1 + 10 + i % 40;
    t->PenColor = static_cast<TColor>(i * 2654435761u & 0xFFFFFF);
    t->Transparency = i % 10 == 0 ? 128 : 255;
    const int32_t h = v.AddNewObject(false);
    if (t->Kind == pxvkText) v.SetObjText(h, u"object text " + Utf8ToUtf16(std::to_string(i)));
    if (t->Kind == pxvkPolyline)
      for (int32_t p = 0; p < 5; ++p) v.AddPolylinePoint(h, t->X1 + p * 4, t->Y1 + (p * 13) % 17);
    // The view gets a plain pointer while gPictures keeps ownership, so the pictures must exist
    // before a pooled Fill.
    if (t->Kind == pxvkBitmap) v.SetObjBitmap(h, gPictures[static_cast<size_t>(i / 100)].get());
  }
}

// gPlain stands for the whole set: once it exists, the pictures and both views are taken as made.
// The pictures come first because the pooled Fill indexes them.
void Prepare() {
  if (gPlain) return;
  for (int32_t i = 0; i < kPictures; ++i) gPictures.push_back(Picture(i));
  gPlain = std::make_unique<TPixoranVect>(nullptr);
  Fill(*gPlain, false);
  gPooled = std::make_unique<TPixoranVect>(nullptr);
  Fill(*gPooled, true);
}

// The record bytes and the zlib part of a saved stream without pictures.
void RecordPart(TMemoryStream& Saved, std::vector<uint8_t>& Records, std::vector<uint8_t>& Z) {
  // The entry count is read at byte 16, and the compressed records follow the 20 leading bytes and
  // one 4-byte count per entry: with n = 3 they start at 20 + 12 = 32. This holds just for a
  // stream saved without pictures.
  const auto* p = static_cast<const uint8_t*>(Saved.Memory());
  int32_t n = 0;
  std::memcpy(&n, p + 16, 4);
  size_t pos = 20 + 4 * static_cast<size_t>(n);  // entries without pictures: their counts only
  Z.assign(p + pos, p + Saved.Size());
  // On entry to uncompress this is the room available, 64 MiB; on return it is the number of bytes
  // written, to which Records is then cut.
  uLongf size = 64u << 20;
  Records.resize(size);
  uncompress(Records.data(), &size, Z.data(), Z.size());
  Records.resize(size);
}

// The record bytes and zlib part of the view without pictures, made once.
struct TRecordData {
  TMemoryStream Saved;
  std::vector<uint8_t> Records, Z, Out;
};
// Empty Records mark the first call, which does the setup, including Prepare. The benchmarks call
// this before their timed loops so that the setup is not measured.
TRecordData& Data() {
  static TRecordData d;
  if (d.Records.empty()) {
    Prepare();
    gPlain->SaveObjectsToStream(&d.Saved, PXV_ALL);
    RecordPart(d.Saved, d.Records, d.Z);
    // compressBound gives the worst case for this input, so PeerCompress can reuse the buffer
    // without growing it.
    d.Out.resize(compressBound(d.Records.size()));
  }
  return d;
}

void PeerCompress() {
  TRecordData& d = Data();
  // compress2 overwrites n with the compressed size, so the capacity has to be set afresh on every
  // call.
  uLongf n = d.Out.size();
  compress2(d.Out.data(), &n, d.Records.data(), d.Records.size(), Z_DEFAULT_COMPRESSION);
  benchmark::DoNotOptimize(d.Out.data());
}

void PeerUncompress() {
  TRecordData& d = Data();
  uLongf n = d.Records.size();
  // This writes over the bytes PeerCompress reads, but Z was the source of Records, so the content
  // stays the same.
  uncompress(d.Records.data(), &n, d.Z.data(), d.Z.size());
  benchmark::DoNotOptimize(d.Records.data());
}

void OursSave(TPixoranVect& View) {
  TMemoryStream m;
  View.SaveObjectsToStream(&m, PXV_ALL);
  benchmark::DoNotOptimize(m.Memory());
}

// Decode reads what Encode left in Encoded, so Encode has to run first.
struct PngPeer {
  std::vector<std::vector<uint8_t>> Encoded;
  void Encode() {
    Encoded.clear();
    for (auto& b : gPictures) {
      png_image img{};
      img.version = PNG_IMAGE_VERSION;
      img.width = 64, img.height = 64, img.format = PNG_FORMAT_BGR;
      png_alloc_size_t size = 0;
      // With a null buffer the call just reports the bytes needed in size; the second call writes
      // into a vector of that length.
      png_image_write_to_memory(&img, nullptr, &size, 0, b->Scanline(0), static_cast<png_int_32>(b->RowLen()), nullptr);
      std::vector<uint8_t> out(size);
      png_image_write_to_memory(&img, out.data(), &size, 0, b->Scanline(0), static_cast<png_int_32>(b->RowLen()), nullptr);
      Encoded.push_back(std::move(out));
    }
  }
  void Decode() {
    std::vector<uint8_t> pixels(64 * 64 * 3);
    for (auto& e : Encoded) {
      png_image img{};
      img.version = PNG_IMAGE_VERSION;
      png_image_begin_read_from_memory(&img, e.data(), e.size());
      // The format is set after the begin call, which fills img from the PNG header; the finish
      // call then converts to 3-byte BGR. Its row stride of 0 means tightly packed rows, matching
      // the 64 * 64 * 3 buffer.
      img.format = PNG_FORMAT_BGR;
      png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr);
    }
    benchmark::DoNotOptimize(pixels.data());
  }
};

// Runs ours and the peer back to back in every iteration. Ours alone becomes the iteration time;
// the peer shows up in the counters, and x_peer is the ratio of the two totals.
template <class Ours, class Peer>
void Race(benchmark::State& state, Ours&& ours, Peer&& peer) {
  double o = 0, p = 0;
  for (auto _ : state) {
    auto a = BenchClock::now();
    ours();
    const double t = BenchSeconds(a, BenchClock::now());
    a = BenchClock::now();
    peer();
    p += BenchSeconds(a, BenchClock::now());
    o += t;
    state.SetIterationTime(t);
  }
  state.counters["ms"] = o / static_cast<double>(state.iterations()) * 1e3;
  state.counters["peer_ms"] = p / static_cast<double>(state.iterations()) * 1e3;
  state.counters["x_peer"] = o / p;
}

void BM_SaveRecords(benchmark::State& state) {
  Data();
  Race(state, [] { OursSave(*gPlain); }, PeerCompress);
}

void BM_LoadRecords(benchmark::State& state) {
  TMemoryStream& saved = Data().Saved;
  TPixoranVect target(nullptr);
  Race(
      state,
      [&] {
        // Loading moves the position on, so without the rewind the next iteration would not start
        // at the head of the stream.
        saved.SetPosition(0);
        target.LoadObjectsFromStreamEx(&saved, false);
      },
      PeerUncompress);
}

void BM_SaveWhole(benchmark::State& state) {
  Data();
  PngPeer png;
  Race(state, [] { OursSave(*gPooled); },
       [&] {
         // The peer's work is the sum of two parts: the record bytes of the view without pictures
         // through zlib, then the 100 pictures through libpng.
         PeerCompress();
         png.Encode();
       });
}

void BM_LoadWhole(benchmark::State& state) {
  Data();
  TMemoryStream pooled;
  gPooled->SaveObjectsToStream(&pooled, PXV_ALL);
  PngPeer png;
  // Fills Encoded outside the timed loop, so the peer is charged for decoding alone.
  png.Encode();
  TPixoranVect target(nullptr);
  Race(
      state,
      [&] {
        pooled.SetPosition(0);
        target.LoadObjectsFromStreamEx(&pooled, false);
      },
      [&] {
        PeerUncompress();
        png.Decode();
      });
}

}  // namespace

BENCHMARK(BM_SaveRecords)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRecords)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWhole)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWhole)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return BenchViewMain(argc, argv, [] {
    // The views go before the pictures whose plain pointers were passed to SetObjBitmap.
    gPlain.reset();
    gPooled.reset();
    gPictures.clear();
  });
}
