#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/unique_fd.h"
#include "platform/whole_file.h"

namespace zentup::platform {

namespace {

WholeFile failure(WholeFile::Status status, int error) {
  WholeFile file;
  file.status = status;
  file.reason = std::strerror(error);
  return file;
}

}  // namespace

// O_NONBLOCK: opening a FIFO without a writer returns at once, and the fstat below refuses it
// before any read could wait.
WholeFile readWholeRegularFile(const std::string& path, std::int64_t largest) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return failure(errno == ENOENT ? WholeFile::Status::Missing : WholeFile::Status::Failed, errno);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return failure(WholeFile::Status::Failed, errno);
  if (!S_ISREG(status.st_mode)) return failure(WholeFile::Status::NotRegular, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  if (status.st_size > largest) return failure(WholeFile::Status::TooLarge, EFBIG);
  WholeFile file;
  file.bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == file.bytes.size()) {
      // The file grew while it was read; it may still be within the bound.
      if (static_cast<std::int64_t>(filled) > largest) return failure(WholeFile::Status::TooLarge, EFBIG);
      file.bytes.resize(filled + 65536);
    }
    const ssize_t n = ::read(fd.get(), file.bytes.data() + filled, file.bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(WholeFile::Status::Failed, errno);
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (static_cast<std::int64_t>(filled) > largest) return failure(WholeFile::Status::TooLarge, EFBIG);
  file.bytes.resize(filled);
  file.status = WholeFile::Status::Read;
  return file;
}

}  // namespace zentup::platform
