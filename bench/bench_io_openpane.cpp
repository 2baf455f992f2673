// The open dialog's preview pane against a direct libjpeg-turbo loop in the same run; ratio =
// ours / direct over the fastest call of each. Goal <= 2.
//   io_openpane: a 6000 x 4000 JPEG (quality 90, 2 x 2 sampling) chosen in the open dialog's
//   list: the selection change runs PreviewFile, which reads the file reduced to the pane's
//   view (scale 1/8 by the decoder), fills the information lines, and the view is painted. The
//   peer opens the same file and decodes it at scale 1/8 into a buffer it allocates. One thread
//   each.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/BenchView.h"
#include "dialogs/pxopensavedlg.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/DialogsInternal.h"
#include "vector/pxvect.h"
#include "bench/BenchJpeg.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000;

// Writes Picture as a baseline JPEG at quality 90.
void WriteJpeg(TPXBitmap* Picture, const std::string& Name) {
  FILE* f = std::fopen(Name.c_str(), "wb");
  if (!f) std::abort();
  jpeg_compress_struct c;
  TBenchJpegErr err;
  c.err = BenchJpegErrors(err);
  if (setjmp(err.Jump)) std::abort();
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  BenchJpegBgrInput(c, kW, kH, 90);
  BenchJpegWriteAll(c, [Picture](int y) { return Picture->GetScanline(y); });
  std::fclose(f);
}

// The direct work: the file decoded at 1/8 of its size.
void DirectReducedDecode(const std::string& Name) {
  FILE* f = std::fopen(Name.c_str(), "rb");
  if (!f) std::abort();
  jpeg_decompress_struct d;
  TBenchJpegErr err;
  d.err = BenchJpegErrors(err);
  if (setjmp(err.Jump)) std::abort();
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  d.scale_num = 1;
  d.scale_denom = 8;
  d.out_color_space = JCS_EXT_BGR;
  std::unique_ptr<uint8_t[]> out = BenchJpegReadAll(d);
  std::fclose(f);
  benchmark::DoNotOptimize(out.get());
}

void BM_io_openpane(benchmark::State& state) {
  char folder[] = "/tmp/bench_openpane_XXXXXX";
  if (!mkdtemp(folder)) return state.SkipWithError("no temporary folder");
  const std::string name = std::string(folder) + "/photo.jpg";
  WriteJpeg(BenchGradientPicture(kW, kH, 11, 64, 48).get(), name);

  TDialogScript::Start(false);
  TOpenPixoranDialog dialog(nullptr);
  dialog.SetInitialDir(folder);
  int32_t shownWidth = 0;
  TDialogAnswer answer = TDialogAnswer::Cancelled();
  answer.WhileOpen = [&](TCommonDialog*) {
    // The pane's host is shown as the toolkit's dialog shows it.
    static_cast<TCustomForm*>(dialog.PaneRight())->Show();
    ProcessPending();
    TPixoranVect* view = dialog.PreviewView();
    TimeOursAgainstPeer(
        state, "ratio",
        [&] {
          dialog.SetFileNameText("photo.jpg");
          TFileDialogSession::SelectionChanged(&dialog);
          view->Repaint();
        },
        [&] { DirectReducedDecode(name); });
    shownWidth = view->IsEmpty() ? 0 : view->GetPXBitmap()->Width();
  };
  TDialogScript::Push(answer);
  dialog.Execute();
  TDialogScript::Stop();
  std::remove(name.c_str());
  rmdir(folder);
  state.counters["shown_width"] = shownWidth;
  if (shownWidth != kW / 8) state.SkipWithError("the pane did not show the reduced picture");
}
BENCHMARK(BM_io_openpane)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  BenchSameHugePages(argv);
  return BenchViewMain(argc, argv);
}
