// The parameters preview dialog's JPEG result against a direct libjpeg-turbo loop in the same run;
// ratio = ours / direct over the fastest call of each. Goal <= 1.3.
//   io_preview: MakePreview on the JPEG page for a 4000 x 3000 picture at the default options
//   (quality 80, 2 x 2 sampling, accurate integer DCT): the source view's I/O encodes into
//   memory, the result view's I/O decodes it, and the result view's repaint runs. The peer
//   encodes the same blue-green-red rows with the same options into a memory buffer that
//   libjpeg-turbo grows, and decodes them into a picture buffer it allocates, as ours does.
//   One thread each.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "dialogs/iopreviews.h"
#include "io/pxioparams.h"
#include "view/pixoranview.h"
// Last: jpeglib defines TRUE and FALSE as macros.
#include "bench/BenchJpeg.h"

namespace {

constexpr int32_t kW = 4000, kH = 3000;


// The direct work: encode Picture's rows into memory, then decode them again.
void DirectEncodeDecode(TPXBitmap* Picture) {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  {
    jpeg_compress_struct c;
    TBenchJpegErr err;
    c.err = BenchJpegErrors(err);
    if (setjmp(err.Jump)) std::abort();
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &data, &size);
    BenchJpegBgrInput(c, kW, kH, 80);
    jpeg_set_colorspace(&c, JCS_YCbCr);
    c.dct_method = JDCT_ISLOW;
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = 2;
    BenchJpegWriteAll(c, [Picture](int y) { return Picture->GetScanline(y); });
  }
  jpeg_decompress_struct d;
  TBenchJpegErr err;
  d.err = BenchJpegErrors(err);
  if (setjmp(err.Jump)) std::abort();
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, size);
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  d.dct_method = JDCT_ISLOW;
  std::unique_ptr<uint8_t[]> out = BenchJpegReadAll(d);
  benchmark::DoNotOptimize(out.get());
  std::free(data);
}

void BM_io_preview(benchmark::State& state) {
  RegisterIOPreviewsClasses();
  std::unique_ptr<TPXBitmap> picture = BenchGradientPicture(kW, kH, 7, 64, 48);
  TIOParams params;
  params.FileType = 3;  // JPEG
  std::unique_ptr<TfIOPreviews> dialog(TCustomForm::Create<TfIOPreviews>(nullptr));
  dialog->SetEditedParams(&params);
  dialog->SetSimplified(false);
  dialog->ApplyWords();
  dialog->pxnSource->SetExternalBitmap(picture.get());
  dialog->pxnSource->Update();
  dialog->SetPages(ppJPEG);
  dialog->Show();  // makes the first preview
  ProcessPending();
  TimeOursAgainstPeer(
      state, "ratio",
      [&] {
        dialog->MakePreview();
        ProcessPending();
      },
      [&] { DirectEncodeDecode(picture.get()); });
  state.counters["previews"] = static_cast<double>(dialog->PreviewCount());
  TPXBitmap* result = dialog->pxnPreview->GetPXBitmap();
  if (!result || result->Width() != kW || result->Height() != kH) state.SkipWithError("no full-size result");
  dialog->Hide();
  dialog->pxnSource->SetExternalBitmap(nullptr);
}
BENCHMARK(BM_io_preview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

int main(int argc, char** argv) {
  BenchSameHugePages(argv);
  return BenchViewMain(argc, argv);
}
