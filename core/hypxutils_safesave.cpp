#include "core/hypxutils_safesave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/rtl/SysUtils.h"

namespace {

// The permission bits a new file gets from the process's umask.
mode_t NewFileMode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  return 0666 & ~mask;
}

}  // namespace

bool WriteFileReplacing(const std::string& FileName, const std::function<bool(TStream* Stream)>& Write) {
  // A symbolic link keeps pointing where it did: the file it points to is the one replaced, and
  // the temporary file is made beside that one, on its file system.
  const std::string target = LinkTarget(FileName);
  // A file marked read-only is kept, as the platform keeps it from being written.
  if (FileIsReadOnly(target))
    throw EFCreateError(Format("Cannot create file \"%s\". %s", FileName.c_str(), std::strerror(EACCES)));
  const std::string folder = ExtractFilePath(target);
  std::string temp = (folder.empty() ? std::string("./") : folder) + ".pxsave-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    const int err = errno;
    throw EFCreateError(Format("Cannot create file \"%s\". %s", FileName.c_str(), std::strerror(err)));
  }
  struct stat st {};
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
  auto discard = [&] {
    if (fd >= 0) ::close(fd);
    fd = -1;
    ::unlink(temp.c_str());
  };
  bool keep = false;
  try {
    THandleStream stream(fd);
    keep = Write(&stream);
  } catch (...) {
    discard();
    throw;
  }
  if (!keep || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    discard();
    return false;
  }
  ::close(fd);
  fd = -1;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    discard();
    throw EFCreateError(Format("Cannot create file \"%s\". %s", FileName.c_str(), std::strerror(err)));
  }
  return true;
}
