// The PDF writer on a 4000 x 3000 24-bit picture, one image page saved into memory with DCT
// compression, against libjpeg-turbo compressing the same rows at the same quality (quality 80,
// the writer's default sampling) in the same run on the same thread (target ratio at most 1.15).
// ratio = ours / peer over the fastest call. There is no uncompressed row: the one in-process
// PDF writer at hand, cairo, always deflates its pictures, which ours does not do in any mode,
// so it does other work than any of our options.
#include <benchmark/benchmark.h>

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

void BM_PdfWrite_Dct(benchmark::State& State) {
  TMemoryStream s;
  s.SetCapacity(int64_t{kWidth} * kHeight * 3);
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 3);
  BenchCompareWarmed(State, "libjpeg", [&] { Ours(s, 4); }, [&] { benchmark::DoNotOptimize(DirectJpeg(out)); });
}

}  // namespace

BENCHMARK(BM_PdfWrite_Dct)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The picture is made before any benchmark runs; the codecs' coders give the builder its JPEG
// coder.
int main(int argc, char** argv) {
  return BenchMain(argc, argv, &RegisterCoders, [] { Picture(); });
}
