// The thumbnail view's first screen against a plain libjpeg-turbo loop in the same run; ratio =
// our time / the peer's. Goal <= 1.3.
//   mview_first_screen: a folder of 1,000 12-megapixel JPEGs (20 distinct pictures, hard-linked
//   under 1,000 names), a 1920 x 1080 view of 100 x 100 thumbnails, ThreadPoolSize 5: from
//   filling the view with the 1,000 names, through the background loads the visible cells ask
//   for in screen order, to OnAllDisplayed of the paint that draws them. The peer decodes the
//   same visible files with libjpeg-turbo at scale 1/8 on 5 threads and reduces each to its
//   fitted size in the 100 x 100 box by averaging.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "mview/pxmview.h"
#include "bench/BenchJpeg.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080, kPicW = 4000, kPicH = 3000, kFiles = 1000, kDistinct = 20;

void WriteJpeg(TPXBitmap* B, const std::string& File) {
  FILE* f = std::fopen(File.c_str(), "wb");
  if (!f) std::abort();
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  BenchJpegBgrInput(c, B->Width(), B->Height(), 85);
  jpeg_start_compress(&c, TRUE);
  for (int32_t y = 0; y < B->Height(); ++y) {
    JSAMPROW row = B->Scanline(y);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

// The peer's work for one file: decoded at 1/8, then each box of source pixels averaged into
// one pixel of the fitted thumbnail.
void PeerThumbnail(const std::string& File, std::vector<uint8_t>& Out) {
  FILE* f = std::fopen(File.c_str(), "rb");
  if (!f) std::abort();
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  d.scale_num = 1;
  d.scale_denom = 8;
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  const int32_t w = static_cast<int32_t>(d.output_width), h = static_cast<int32_t>(d.output_height);
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = pixels.data() + static_cast<size_t>(d.output_scanline) * w * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  const int32_t tw = w >= h ? 100 : std::max(1, 100 * w / h), th = w >= h ? std::max(1, 100 * h / w) : 100;
  Out.assign(static_cast<size_t>(tw) * th * 3, 0);
  for (int32_t y = 0; y < th; ++y)
    for (int32_t x = 0; x < tw; ++x) {
      const int32_t x0 = x * w / tw, x1 = std::max(x0 + 1, (x + 1) * w / tw);
      const int32_t y0 = y * h / th, y1 = std::max(y0 + 1, (y + 1) * h / th);
      for (int32_t k = 0; k < 3; ++k) {
        uint32_t sum = 0;
        for (int32_t sy = y0; sy < y1; ++sy)
          for (int32_t sx = x0; sx < x1; ++sx) sum += pixels[(static_cast<size_t>(sy) * w + sx) * 3 + k];
        Out[(static_cast<size_t>(y) * tw + x) * 3 + k] = static_cast<uint8_t>(sum / uint32_t((x1 - x0) * (y1 - y0)));
      }
    }
}

struct Scene {
  std::unique_ptr<TForm> Form;
  std::vector<std::string> Files;
  std::atomic<int32_t> Loaded{0};
  bool AllDisplayed = false;
};

Scene* g_scene = nullptr;

Scene& TheScene() {
  if (g_scene) return *g_scene;
  g_scene = new Scene;  // freed by Release before the library stops
  Scene& s = *g_scene;
  for (int32_t i = 0; i < kDistinct; ++i) {
    std::unique_ptr<TPXBitmap> picture = BenchGradientPicture(kPicW, kPicH, uint32_t(i + 1), 64 + i, 48);
    WriteJpeg(picture.get(), BenchTempFile("d" + std::to_string(i) + ".jpg"));
  }
  for (int32_t i = 0; i < kFiles; ++i) {
    const std::string name = BenchTempFile("p" + std::to_string(1000 + i) + ".jpg");
    if (link(BenchTempFile("d" + std::to_string(i % kDistinct) + ".jpg").c_str(), name.c_str()) != 0) std::abort();
    s.Files.push_back(name);
  }
  s.Form = std::make_unique<TForm>(nullptr);
  s.Form->SetClientWidth(kW);
  s.Form->SetClientHeight(kH);
  s.Form->Show();
  ProcessPending();
  return s;
}

void Release() {
  delete g_scene;
  g_scene = nullptr;
}

// Ours, on a new view (OnAllDisplayed fires once in a view's life): fill, ask for the visible
// entries in screen order as the paint pass does, serve the UI queue until their loads ended,
// paint. Answers the visible entries.
std::vector<int32_t> FirstScreen(Scene& S) {
  auto* v = new TPixoranMView(S.Form.get());  // owned by the form until deleted below
  v->SetBorderStyle(bsNone);
  v->SetParent(S.Form.get());
  v->SetBounds(0, 0, kW, kH);
  v->SetStoreType(pxtThumb);
  v->SetThreadPoolSize(5);
  v->SetOnImageLoaded(TPXMViewImageNotifyEvent([&S](TObject*, int32_t) { ++S.Loaded; }));
  v->SetOnAllDisplayed(TNotifyEvent([&S](TObject*) { S.AllDisplayed = true; }));
  S.Loaded = 0;
  S.AllDisplayed = false;
  v->LockUpdate();
  for (const std::string& f : S.Files) v->SetImageFileName(v->AppendImage(0), f);
  v->UnlockUpdate();
  std::vector<int32_t> shown;
  for (int32_t i = 0, position = 0; i < v->GetImageCount(); ++i)
    if (v->IsImageVisible(i)) {
      shown.push_back(i);
      if (!v->EnqueueLoad(i, position++)) v->LoadImage(i);
    }
  while (S.Loaded < static_cast<int32_t>(shown.size())) CheckSynchronize(1);
  v->Repaint();
  ProcessPending();
  if (!S.AllDisplayed) std::abort();
  delete v;
  return shown;
}

void Peer(const std::vector<std::string>& Files) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int32_t t = 0; t < 5; ++t)
    workers.emplace_back([&] {
      std::vector<uint8_t> thumb;
      for (size_t i; (i = next++) < Files.size();) {
        PeerThumbnail(Files[i], thumb);
        benchmark::DoNotOptimize(thumb.data());
      }
    });
  for (std::thread& w : workers) w.join();
}

void BM_mview_first_screen(benchmark::State& state) {
  Scene& s = TheScene();
  std::vector<std::string> visible;
  for (int32_t i : FirstScreen(s)) visible.push_back(s.Files[static_cast<size_t>(i)]);
  state.counters["visible"] = static_cast<double>(visible.size());
  TimeOursAgainstPeer(state, "ratio", [&] { FirstScreen(s); }, [&] { Peer(visible); });
}
BENCHMARK(BM_mview_first_screen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return BenchViewMain(argc, argv, Release); }
