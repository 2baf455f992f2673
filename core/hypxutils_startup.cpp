/*
 * Runs two fixed step tables under one mutex and a use count, and supplies the utilities unit's
 * own steps and a gradient helper. StaticInitialize walks kStartUp while the count is 0,
 * StaticFinalize walks kTearDown when it returns to 0, and both hand their entries to RunStep,
 * which tells the observer and then calls a fixed routine or whatever g_slots holds. A
 * thread-local flag marks the thread that walks a table, so its steps can still register slots or
 * read the count but cannot start a nested run.
 */
#include "core/hypxutils_startup.h"

#include <cmath>
#include <exception>
#include <mutex>
#include <numbers>

#include "core/hypxdefs.h"
#include "core/hypxutils.h"
#include "core/pxsettings.h"
#include "core/pxwords.h"
#include "platform/gdi/WinGdi.h"

std::array<int32_t, 256> CosineRamp{};

namespace {

std::mutex g_static_init_lock;
int32_t g_static_init_count = 0;
thread_local bool t_running_steps = false;
std::array<TPXLibraryStepProc, PXLibrarySlotCount> g_slots{};
TPXLibraryStepObserver g_observer = nullptr;

// One step of a list: a routine of this library, a slot, or nothing to do.
struct TStep {
  TPXLibraryStepProc Proc;
  int Slot;  // -1: no slot
};

constexpr int kNoSlot = -1;
constexpr int SlotOf(TPXLibrarySlot s) { return static_cast<int>(s); }

// Row index + 1 is the step number reported to the observer, so rows with nothing to do stay in
// place to keep the later numbers. The row count is repeated as the loop bound in
// StaticInitialize.
const TStep kStartUp[11] = {
    {nullptr, SlotOf(lsInitGdiPlus)},     {nullptr, kNoSlot},  // shared definitions
    {&InitUtilitiesUnit, kNoSlot},        {nullptr, SlotOf(lsInitVect)},
    {nullptr, SlotOf(lsInitTextControl)}, {nullptr, kNoSlot},  // I/O component
    {nullptr, SlotOf(lsInitIOSupport)},   {nullptr, SlotOf(lsInitProcessing)},
    {nullptr, SlotOf(lsInitViewStatics)}, {nullptr, SlotOf(lsInitCcittTables)},
    {nullptr, SlotOf(lsLoadGestures)},
};

const TStep kTearDown[16] = {
    {nullptr, SlotOf(lsFreeGestures)},
    {nullptr, SlotOf(lsFreeCcittTables)},
    {nullptr, SlotOf(lsFreeViewStatics)},
    {nullptr, SlotOf(lsFinalizeProcessing)},
    {nullptr, kNoSlot},  // I/O component
    {nullptr, SlotOf(lsDoneIOSupport)},
    {nullptr, kNoSlot},  // text-memo unit
    {nullptr, SlotOf(lsFinalizeVect)},
    {nullptr, SlotOf(lsReleaseJpeg2000)},
    {&FinalizeUtilitiesUnit, kNoSlot},
    {&FreeWordTable, kNoSlot},  // the shared definitions own the word lookup's storage
    {nullptr, SlotOf(lsFinalizeGdiPlus)},
    {nullptr, SlotOf(lsUnloadVisionLibrary)},
    {nullptr, SlotOf(lsUnloadImageMagick)},
    {&FreeGlobalSettings, kNoSlot},
    {nullptr, kNoSlot},  // marked as not started: the count is 0 again
};

void RunStep(bool startUp, int32_t number, const TStep& step) {
  if (g_observer) g_observer(startUp, number);
  if (step.Proc) step.Proc();
  // The slot is looked up only now, so a step that fills the slot of a later step still affects
  // the current run.
  if (step.Slot != kNoSlot && g_slots[step.Slot]) g_slots[step.Slot]();
}

// Marks the calling thread as running a list, so that a step calling back in is refused
// instead of dead-locking.
class TStepsGuard {
 public:
  TStepsGuard() {
    // Throwing before the flag is set means this guard's destructor never runs, and the outer run
    // keeps its mark.
    if (t_running_steps) throw EPXException("Library start-up or tear-down called from one of its own steps");
    t_running_steps = true;
  }
  ~TStepsGuard() { t_running_steps = false; }
  TStepsGuard(const TStepsGuard&) = delete;
  TStepsGuard& operator=(const TStepsGuard&) = delete;
};

// Takes the lock, except on the thread that holds it while running a list.
class TLockUnlessInSteps {
 public:
  TLockUnlessInSteps() : lock_(g_static_init_lock, std::defer_lock) {
    // The mutex is not recursive: a step that registers a slot or asks for the count would block
    // on its own thread's lock.
    if (!t_running_steps) lock_.lock();
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace

TPXLibraryStepProc RegisterLibrarySlot(TPXLibrarySlot Slot, TPXLibraryStepProc Proc) {
  const auto i = static_cast<size_t>(Slot);
  if (i >= g_slots.size()) throw EPXException("Invalid library slot");
  TLockUnlessInSteps guard;
  TPXLibraryStepProc old = g_slots[i];
  g_slots[i] = Proc;
  return old;
}

TPXLibraryStepObserver SetLibraryStepObserver(TPXLibraryStepObserver Observer) {
  TLockUnlessInSteps guard;
  TPXLibraryStepObserver old = g_observer;
  g_observer = Observer;
  return old;
}

void StaticInitialize() {
  // Must come before the lock, since a nested call has to be refused before it waits for a mutex
  // its own thread holds.
  TStepsGuard steps;
  std::lock_guard guard(g_static_init_lock);
  if (g_static_init_count == 0) {
    // The count rises only after the whole list, so after a failing step the next call starts
    // again at step 1.
    for (int32_t i = 0; i < 11; ++i) RunStep(true, i + 1, kStartUp[i]);
  }
  ++g_static_init_count;
}

void StaticFinalize() {
  TStepsGuard steps;
  std::lock_guard guard(g_static_init_lock);
  if (g_static_init_count <= 0) return;  // nothing was started
  // Lowered before the steps run, so they see 0, and a raising step cannot cause a second
  // tear-down.
  if (--g_static_init_count != 0) return;
  // Every step runs even when an earlier one raises; the first exception comes out at the end.
  std::exception_ptr first;
  for (int32_t i = 0; i < 16; ++i) {
    try {
      RunStep(false, i + 1, kTearDown[i]);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

int32_t GetStaticInitCount() {
  TLockUnlessInSteps guard;
  return g_static_init_count;
}

void InitUtilitiesUnit() {
  GlobalSettingsInstance();
  BuildCosineRamp();
  ResetWordTable();
}

void FinalizeUtilitiesUnit() {
  // The font goes in step 10, ahead of lsFinalizeGdiPlus in step 12, while the settings object
  // that holds it lasts until step 15.
  if (TPXPixoranGlobalSettings* s = GlobalSettingsAssigned()) s->FDefaultFont.reset();
}

bool LoadGradientFill() { return true; }

bool GradientFillRect(TCanvas* Canvas, const TRect& Rect, TColor Color1, TColor Color2, bool Vertical) {
  if (!Canvas || !LoadGradientFill()) return false;
  TRIVERTEX v[2];
  const TColor colors[2] = {ResolveColor(Color1), ResolveColor(Color2)};
  v[0].x = Rect.Left;
  v[0].y = Rect.Top;
  v[1].x = Rect.Right;
  v[1].y = Rect.Bottom;
  for (int i = 0; i < 2; ++i) {
    const auto c = static_cast<uint32_t>(colors[i]);
    // COLOR16 channels keep the 8-bit value in their high byte, and TColor has red lowest: $0000FF
    // gives Red $FF00, Green 0 and Blue 0.
    v[i].Red = static_cast<COLOR16>((c & 0xFFu) << 8);
    v[i].Green = static_cast<COLOR16>(((c >> 8) & 0xFFu) << 8);
    v[i].Blue = static_cast<COLOR16>(((c >> 16) & 0xFFu) << 8);
    v[i].Alpha = 0;
  }
  GRADIENT_RECT r;
  r.UpperLeft = 0;
  r.LowerRight = 1;
  return GradientFill(Canvas->Handle(), v, 2, &r, 1, Vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H) != 0;
}

// Half a cosine period, rising slowly at both ends: i = 0 gives 0, 85 gives 64 - 64 * 0.5 = 32,
// 170 gives 96 and 255 gives 128.
void BuildCosineRamp() {
  for (int i = 0; i < 256; ++i)
    CosineRamp[i] = static_cast<int32_t>(Round(64.0L - 64.0L * std::cos(i * std::numbers::pi_v<long double> / 255.0L)));
}
