// The PDF writer on a 4000 x 3000 24-bit picture, one image page saved into memory, against a
// peer doing the same work in the same run on the same thread: with DCT compression against
// libjpeg-turbo compressing the same rows at the same quality (quality 80, the writer's default
// sampling; target ratio at most 1.15), and uncompressed against cairo writing the picture as
// an image page of a PDF surface into memory (target at most 0.5). The peers' inputs (cairo's
// image surface) are made before anything is timed. ratio = ours / peer over the fastest call.
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <csetjmp>
#include <cstdio>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchJpeg.h"
#include "bench/BenchSupport.h"
#include "codecs/pxcodecs.h"
#include "core/pxxBitmaps.h"
#include "io/pxioparams.h"
#include "layers/pxpdf.h"
#include "platform/rtl/Classes.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photo-like picture: ramps with noise, and a checker of 64 x 48 cells in blue.
TPXBitmap& Picture() {
  static const std::unique_ptr<TPXBitmap> pic = BenchGradientPicture(kWidth, kHeight, 12345, 64, 48);
  return *pic;
}

// Our side: a builder, one image page of the picture, the document into a memory stream whose
// capacity is kept across calls.
void Ours(TMemoryStream& Out, uint8_t Option) {
  TIOParams p;
  p.PDF_Option = Option;
  p.PDF_PaperWidth = 0;
  p.PDF_PaperHeight = 0;
  TPXAbortFlag flag{false};
  TPXProgressRecord progress;
  progress.Aborting = &flag;
  Out.Seek(0, soBeginning);
  TPXPDFBuilder builder;
  builder.AddImagePage(&Picture(), &p, progress);
  builder.SaveToStream(&Out, "", "", "", "", "", "", 0);
  if (flag.load()) std::abort();
}


// libjpeg-turbo: the picture's blue-green-red rows at quality 80 into a memory buffer.
size_t DirectJpeg(std::vector<uint8_t>& Out) {
  jpeg_compress_struct c;
  TBenchJpegErr err;
  c.err = BenchJpegErrors(err);
  if (setjmp(err.Jump)) std::abort();
  jpeg_create_compress(&c);
  unsigned char* buffer = Out.data();
  unsigned long size = Out.size();
  jpeg_mem_dest(&c, &buffer, &size);
  BenchJpegBgrInput(c, kWidth, kHeight, 80);
  jpeg_start_compress(&c, TRUE);
  TPXBitmap& pic = Picture();
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = pic.Scanline(static_cast<int32_t>(c.next_scanline));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  if (buffer != Out.data()) std::abort();  // the buffer is large enough; no reallocation
  return size;
}

// cairo: the picture as an image surface (made once), painted on a PDF page written to memory.
cairo_surface_t* CairoImage() {
  static cairo_surface_t* image = [] {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    TPXBitmap& pic = Picture();
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* src = pic.Scanline(y);
      auto* dst = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
      for (int x = 0; x < kWidth; ++x, src += 3)
        dst[x] = (uint32_t{src[2]} << 16) | (uint32_t{src[1]} << 8) | src[0];
    }
    cairo_surface_mark_dirty(s);
    return s;
  }();
  return image;
}

cairo_status_t AppendToVector(void* Closure, const unsigned char* Data, unsigned int Length) {
  auto* out = static_cast<std::vector<uint8_t>*>(Closure);
  out->insert(out->end(), Data, Data + Length);
  return CAIRO_STATUS_SUCCESS;
}

void CairoPdf(std::vector<uint8_t>& Out) {
  Out.clear();
  cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(AppendToVector, &Out, kWidth, kHeight);
  cairo_t* cr = cairo_create(pdf);
  cairo_set_source_surface(cr, CairoImage(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS) std::abort();
  cairo_surface_destroy(pdf);
}

void BM_PdfWrite_Dct(benchmark::State& State) {
  TMemoryStream s;
  s.SetCapacity(int64_t{kWidth} * kHeight * 3);
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 3);
  BenchCompareWarmed(State, "libjpeg", [&] { Ours(s, 4); }, [&] { benchmark::DoNotOptimize(DirectJpeg(out)); });
}

void BM_PdfWrite_Uncompressed(benchmark::State& State) {
  TMemoryStream s;
  s.SetCapacity(int64_t{kWidth} * kHeight * 3 + 65536);
  std::vector<uint8_t> out;
  out.reserve(size_t(kWidth) * kHeight * 4);
  BenchCompareWarmed(State, "cairo", [&] { Ours(s, 0); }, [&] { CairoPdf(out); });
}

}  // namespace

BENCHMARK(BM_PdfWrite_Dct)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfWrite_Uncompressed)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The picture and cairo's image surface are made before any benchmark runs; the codecs' coders
// give the builder its JPEG coder.
int main(int argc, char** argv) {
  return BenchMain(argc, argv, &RegisterCoders, [] {
    Picture();
    CairoImage();
  });
}
