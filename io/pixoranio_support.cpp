/*
 * Holds the process-wide I/O state in one struct and runs the numbered start-up and tear-down
 * steps over it. RegisterIOSupport puts InitIOSupport and DoneIOSupport into the library's slots;
 * between the two, other code feeds the state through the small setters, and tear-down reads it to
 * decide what to release. Start-up lets an exception out at the step that raised it, while
 * tear-down swallows failures step by step.
 */
#include "io/pixoranio_support.h"

#include <dlfcn.h>

#include "core/hypxutils_startup.h"
#include "core/pxicc.h"
#include "core/pxsettings.h"
#include "io/pixoranio.h"
#include "io/pixoranio_web.h"
#include "io/pxcolorrows.h"
#include "io/pxioparams.h"
#include "platform/video/VideoFile.h"

namespace {

struct TIOSupportState {
  bool AviStarted = false;
  std::string AcquisitionLogName;
  std::unique_ptr<TStream> AcquisitionLog;
  bool PluginListExists = false;
  std::vector<std::unique_ptr<TPXIOPlugin>> Plugins;
  TPXIOSupportProc LayerScratchRelease = nullptr;
  TPXIOSupportStepObserver Observer = nullptr;
};

// Built on the first call, so a setter used before InitIOSupport already finds a constructed
// state.
TIOSupportState& State() {
  static TIOSupportState state;
  return state;
}

void Step(bool startUp, int32_t number) {
  if (TPXIOSupportStepObserver o = State().Observer) o(startUp, number);
}

// Runs one tear-down step; a failure is dropped so the remaining steps still run.
template <class F>
void TearDownStep(int32_t number, F&& f) noexcept {
  // The observer is called inside the try as well: an exception leaving this noexcept function
  // would end the process.
  try {
    Step(false, number);
    f();
  } catch (...) {
  }
}

}  // namespace

void InitIOSupport() {
  TIOSupportState& s = State();
  Step(true, 1);
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  const TPXLzwCoders& coders = RegisteredLzwCoders();
  settings->FGIFLZWDecompress = coders.GifDecode;
  settings->FGIFLZWCompress = coders.GifEncode;
  settings->FTIFFLZWDecompress = coders.TiffDecode;
  settings->FTIFFLZWCompress = coders.TiffEncode;
  settings->FConvertColorRows = ConvertColorRow;
  Step(true, 2);
  RegisterFileFormats();
  Step(true, 3);
  s.AviStarted = false;
  s.AcquisitionLogName.clear();
  s.AcquisitionLog.reset();
  Step(true, 4);
  LoadWinInet();  // started once; a second start-up keeps it
  Step(true, 5);
  FreeIOPlugins();  // a list left from an earlier start-up releases its libraries first
  s.PluginListExists = true;
  Step(true, 6);
  FreeCmykProfiles();
}

void DoneIOSupport() {
  TIOSupportState& s = State();
  TearDownStep(1, [&] {
    if (s.LayerScratchRelease) s.LayerScratchRelease();
  });
  TearDownStep(2, [] { FreeCmykProfiles(); });
  // Plug-ins go before the registry, because FreeIOPlugins still unregisters each format there.
  TearDownStep(3, [] { FreeIOPlugins(); });
  TearDownStep(4, [] { FreeFileFormats(); });
  TearDownStep(5, [&] {
    // Balances the AVIFileInit that OpenAVIFile makes while the flag is down; clearing the flag
    // lets a later open start the library again.
    if (s.AviStarted) AVIFileExit();
    s.AviStarted = false;
  });
  TearDownStep(6, [] { FreeWinInet(); });
  TearDownStep(7, [&] {
    if (s.AcquisitionLogName.empty()) return;
    s.AcquisitionLogName.clear();
    s.AcquisitionLog.reset();
  });
  TearDownStep(8, [&] {
    s.Plugins.clear();
    s.PluginListExists = false;
  });
}

void FreeIOPlugins() {
  auto& plugins = State().Plugins;
  for (auto& p : plugins) {
    if (!p) continue;
    try {
      UnregisterFileFormat(p->FileType);
    } catch (...) {
    }
    // Flags 3 has bit 0 set, so the pointer is dropped without a delete; Flags 2 has not, so the
    // object is destroyed here.
    if (p->Flags & 1) {
      (void)p->Object.release();  // the library owns it
    } else {
      p->Object.reset();
    }
    // Closed after the object is gone: its destructor may be code inside this library, which
    // dlclose can unmap.
    if (p->LibraryHandle) dlclose(p->LibraryHandle);
    p->LibraryHandle = nullptr;
  }
  plugins.clear();
}

void RegisterIOSupport() {
  // Bitmaps carry their I/O parameters through the hooks this installs.
  RegisterBitmapParams();
  RegisterPixoranIO();
  RegisterLibrarySlot(lsInitIOSupport, &InitIOSupport);
  RegisterLibrarySlot(lsDoneIOSupport, &DoneIOSupport);
}

std::vector<std::unique_ptr<TPXIOPlugin>>& IOPlugins() { return State().Plugins; }
bool IOPluginListExists() { return State().PluginListExists; }

void SetAviLibraryStarted(bool Started) { State().AviStarted = Started; }
bool AviLibraryStarted() { return State().AviStarted; }

void SetAcquisitionLog(const std::string& Name, std::unique_ptr<TStream> File) {
  State().AcquisitionLogName = Name;
  State().AcquisitionLog = std::move(File);
}
const std::string& AcquisitionLogName() { return State().AcquisitionLogName; }

void SetLayerScratchRelease(TPXIOSupportProc Proc) { State().LayerScratchRelease = Proc; }

// Hands back the previous observer so that a caller can restore it.
TPXIOSupportStepObserver SetIOSupportStepObserver(TPXIOSupportStepObserver Observer) {
  TPXIOSupportStepObserver old = State().Observer;
  State().Observer = Observer;
  return old;
}
