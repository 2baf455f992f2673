// Start-up of the program (build/release/app/quillane) against the smallest Qt Widgets program
// (bench_startup_peer: a QMainWindow shown), both on one virtual display (Xvfb, started here; the
// benchmark fails when it is missing), launched alternately, one at a time, same environment.
// LaunchToMappedWindow times each launch until its first top-level window is mapped (MapNotify
// on the display's root); iteration time is ours, ratio = our fastest launch / the peer's fastest
// (target <= 1.5). LibrariesAtFirstPaint counts the shared libraries each process has mapped
// (/proc/<pid>/maps) once its window is mapped and painted (300 ms later): ours_libs (target
// <= 90) and peer_libs.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& Message) {
  std::fprintf(stderr, "bench_startup: %s\n", Message.c_str());
  std::exit(1);
}

// Xvfb on a free display, with a connection watching its root window's children.
class TVirtualDisplay {
 public:
  TVirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) Fail("no pipe");
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
    const int err = posix_spawnp(&FPid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (err != 0) Fail("Xvfb could not be started (" + std::string(std::strerror(err)) + "): install xvfb");
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) Fail("Xvfb gave no display number");
    FName = ":" + number;
    FConnection = xcb_connect(FName.c_str(), nullptr);
    if (xcb_connection_has_error(FConnection)) Fail("no connection to Xvfb on " + FName);
    FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(FConnection);
  }
  ~TVirtualDisplay() {
    xcb_disconnect(FConnection);
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
  const std::string& Name() const { return FName; }

  // Events queued before now are dropped.
  void Drain() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(FConnection)) std::free(e);
  }
  // Waits until a top-level window is mapped: false after Seconds without one.
  bool WaitForMap(double Seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(Seconds);
    while (Clock::now() < end) {
      xcb_generic_event_t* e = xcb_poll_for_event(FConnection);
      if (!e) {
        if (xcb_connection_has_error(FConnection)) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
      std::free(e);
      if (mapped) return true;
    }
    return false;
  }

 private:
  pid_t FPid = -1;
  std::string FName;
  xcb_connection_t* FConnection = nullptr;
  xcb_window_t FRoot = 0;
};

TVirtualDisplay& Display() {
  static TVirtualDisplay display;
  return display;
}

// The distinct shared objects a process has mapped.
int MappedLibraries(pid_t Pid) {
  std::ifstream maps("/proc/" + std::to_string(Pid) + "/maps");
  std::set<std::string> files;
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    const size_t so = path.rfind(".so");
    if (so != std::string::npos && (so + 3 == path.size() || path[so + 3] == '.')) files.insert(path);
  }
  return int(files.size());
}

struct TLaunch {
  double Seconds = 0;
  int Libraries = 0;
};

// Starts Program on the virtual display, waits for its window, counts its libraries when
// Count, and ends it.
TLaunch Launch(const char* Program, bool Count) {
  TVirtualDisplay& display = Display();
  display.Drain();
  std::vector<std::string> env = {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0 &&
        std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
      env.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = Program;
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  pid_t pid = -1;
  const auto start = Clock::now();
  const int err = posix_spawn(&pid, Program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) Fail(std::string(Program) + " could not be started: " + std::strerror(err));
  const bool mapped = display.WaitForMap(30);
  TLaunch result;
  result.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (mapped && Count) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    result.Libraries = MappedLibraries(pid);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  if (!mapped) Fail(std::string(Program) + " mapped no window within 30 s");
  return result;
}

void BM_LaunchToMappedWindow(benchmark::State& state) {
  Launch(PX_STARTUP_PEER, false);  // each side once untimed: the files in the page cache
  Launch(PX_QUILLANE, false);
  double ours = 1e9, peer = 1e9;
  for (auto _ : state) {
    peer = std::min(peer, Launch(PX_STARTUP_PEER, false).Seconds);
    const double t = Launch(PX_QUILLANE, false).Seconds;
    ours = std::min(ours, t);
    state.SetIterationTime(t);
  }
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["peer_ms"] = peer * 1e3;
  state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_LaunchToMappedWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LibrariesAtFirstPaint(benchmark::State& state) {
  int ours = 0, peer = 0;
  for (auto _ : state) {
    peer = Launch(PX_STARTUP_PEER, true).Libraries;
    ours = Launch(PX_QUILLANE, true).Libraries;
  }
  state.counters["ours_libs"] = ours;
  state.counters["peer_libs"] = peer;
}
BENCHMARK(BM_LibrariesAtFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
