// A stand-in for the scanner source manager's library: it counts the sessions opened with
// sane_init and the sane_exit calls that end them.
#define PX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_sessions = 0;
int g_exits = 0;
}  // namespace

PX_EXPORT int sane_init(int* Version, void* /*Authorize*/) {
  if (Version) *Version = (1 << 24) | (0 << 16) | 32;
  ++g_sessions;
  return 0;
}

PX_EXPORT void sane_exit() {
  --g_sessions;
  ++g_exits;
}

PX_EXPORT int pxfake_sane_sessions() { return g_sessions; }
PX_EXPORT int pxfake_sane_exits() { return g_exits; }
