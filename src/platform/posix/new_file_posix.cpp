#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/filesystem.h"
#include "platform/posix/data_file_posix.h"
#include "platform/posix/unique_fd.h"

namespace zentup::platform {

namespace {

bool writeWhole(int fd, const std::string& content) {
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// O_EXCL with O_CREAT fails on anything at the path, a symbolic link included (even one
// that points nowhere).
bool writeNewFile(const std::string& path, const std::string& content) {
  if (path.empty()) return false;
  UniqueFd file(openDataFile(path, O_WRONLY | O_CREAT | O_EXCL, 0644));
  if (!file.valid()) return false;
  const bool whole = writeWhole(file.get(), content);
  const bool closed = ::close(file.release()) == 0;  // a late write error shows here
  if (whole && closed) return true;
  ::unlink(path.c_str());
  return false;
}

}  // namespace zentup::platform
