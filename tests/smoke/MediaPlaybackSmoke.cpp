// Plays a media file in an image view on a real display: ten flat grey frames (level 20 x n) at
// ten a second, shown by the view's windowless video stretched over the view. Reads the view's
// centre back from the screen while it plays and grabs the last frame.
// Usage: media_playback_smoke <screenshot.png>. Exit code 0 when the display showed the grey
// levels change up to the last frame's.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "mview/pxds.h"
#include "platform/rtl/Process.h"
#include "tests/smoke/LibrarySmoke.h"
#include "tests/smoke/SmokeSupport.h"
#include "tests/smoke/ViewSmokeSupport.h"
#include "view/pixoran.h"

namespace {

constexpr int kW = 32, kH = 16, kFrames = 10;

bool MakeGreyVideo(const std::string& Path) {
  std::string raw;
  for (int n = 0; n < kFrames; ++n) raw.append(static_cast<size_t>(kW * kH * 3), static_cast<char>(20 * n));
  TRunOptions options;
  options.Input = raw;
  const TRunResult r = RunProgram("ffmpeg",
                                  {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "32x16", "-r", "10",
                                   "-i", "-", "-c:v", "mjpeg", "-q:v", "2", Path},
                                  options);
  return r.Exited && r.ExitCode == 0;
}

int Run(const std::string& Shot) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("media_playback_smoke_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "grey.avi").string();
  if (!MakeGreyVideo(file)) {
    std::printf("the ffmpeg tool could not make the video\n");
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::unique_ptr<TForm> form;
  TPixoran* view = NewViewForm(form, "Media playback", 200, 100);
  view->SetBackground(clBlue);
  form->Show();
  view->Update();
  auto* video = dynamic_cast<TPXDirectShow*>(view->IO()->GetDirectShow());
  bool ok = video != nullptr;
  std::set<int> levels;
  int last = -1;
  if (ok) {
    video->SetSourceFileName(file);
    video->SetWindowlessRendererWanted(true);
    video->Connect();
    video->SetVideoPosition(TRect(0, 0, kW, kH), TRect(0, 0, 200, 100));
    ok = video->GetConnected() && video->Run() == 0;
    // Every grey the centre shows while the file plays, until the view took the end of the stream.
    const uint64_t start = GetTickCount64();
    while (ok && !video->EndOfStream() && GetTickCount64() - start < 15000) {
      Application()->ProcessMessages();
      const TColorRef c = ScreenPixel(view->Handle(), 100, 50);
      const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
      if (std::abs(r - g) <= 2 && std::abs(g - b) <= 2) {
        levels.insert(r);
        last = r;
      }
      Sleep(5);
    }
    WaitFor([&] { return GetRValue(ScreenPixel(view->Handle(), 100, 50)) >= 178; });
    last = GetRValue(ScreenPixel(view->Handle(), 100, 50));
  }
  const bool ended = ok && video->EndOfStream();
  std::printf("end of stream %s, %zu grey levels seen, last %d\n", ended ? "taken" : "missing", levels.size(), last);
  const bool saved = GrabScreenToFile(form->Handle(), Shot);
  if (video) video->Disconnect();
  form.reset();
  std::filesystem::remove_all(dir);
  return ended && levels.size() >= 3 && std::abs(last - 180) <= 2 && saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shot = argc > 1 ? argv[1] : "media_playback_smoke.png";
  return RunWithLibrary([&] { return Run(shot); });
}
