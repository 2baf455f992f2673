#include "platform/gdi/QtHost.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QStringList>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

bool OnMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

}  // namespace

bool EnsureGuiApplication() {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  if (QCoreApplication::instance()) return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  if (!OnMainThread()) return false;
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char arg0[] = "quillane";
  static char* argv[] = {arg0, nullptr};
  // Kept for the life of the process and never destroyed: when static destructors run, Qt's
  // own global state is already gone and tearing the application down would crash.
  static QGuiApplication* const app = std::make_unique<QGuiApplication>(argc, argv).release();
  return app != nullptr;
}

std::vector<std::string> QtPluginFolders() {
  std::vector<std::string> folders;
  for (const QString& f : QCoreApplication::libraryPaths()) folders.push_back(f.toStdString());
  return folders;
}

void SetQtPluginFolders(const std::vector<std::string>& Folders) {
  QStringList folders;
  for (const std::string& f : Folders) folders.push_back(QString::fromStdString(f));
  QCoreApplication::setLibraryPaths(folders);
}

// Fontconfig keeps the faces of application fonts behind encoded offsets that the leak checker
// of sanitized builds cannot follow; those allocations are fontconfig's own, not leaks of ours.
// x265 3.5 (behind libheif's HEIF encoder) loses a parameter block on every encoder it opens.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libx265.so\n"; }

// The address checker of GCC 12 follows each thread's dynamic TLS blocks through __tls_get_addr,
// and takes a block that happens to start 16 bytes past a page boundary for one with a header of
// an old C library before it: the bounds it reads there are garbage, and the leak checker then
// crashes scanning them at the end of the process ("Tracer caught signal 11"), about one run in
// ten of a program that loads the display's libraries. This C library allocates those blocks
// with malloc and points to them from each thread's vector, so the leak checker reaches them
// through the heap without that tracking.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
