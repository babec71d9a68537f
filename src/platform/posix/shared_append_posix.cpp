#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/posix/data_file_posix.h"
#include "platform/posix/unique_fd.h"
#include "platform/shared_append.h"

namespace zentup::platform {

namespace {

// Read and write for everyone, less the process's umask, as the logs are created.
constexpr mode_t kSharedFileMode = 0666;

SharedFileStatus failure(int error) { return {std::generic_category().message(error)}; }

}  // namespace

struct ExclusiveFileLock::Held {
  UniqueFd file;
};

ExclusiveFileLock::ExclusiveFileLock() = default;
// Closing the descriptor releases the lock.
ExclusiveFileLock::~ExclusiveFileLock() = default;

// flock needs no more than read access, so a lock file another user created (readable for
// the group) serves every user of the folder.
SharedFileStatus ExclusiveFileLock::acquire(const std::string& path) {
  auto held = std::make_unique<Held>();
  held->file.reset(openDataFile(path, O_RDONLY | O_CREAT, kSharedFileMode));
  if (!held->file.valid()) return failure(errno);
  while (::flock(held->file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return failure(errno);
  }
  held_ = std::move(held);
  return {};
}

// A record always begins on a line of its own: a file that ends in half a line (a writer that
// died, a disk that filled) gets its line ended first. A write that does not go through whole is
// cut back, so that the file ends with its last whole record again.
SharedFileStatus appendInOneWrite(const std::string& path, const std::string& record) {
  UniqueFd file(openDataFile(path, O_RDWR | O_APPEND | O_CREAT, kSharedFileMode));
  if (!file.valid()) return failure(errno);
  const off_t size = ::lseek(file.get(), 0, SEEK_END);
  if (size < 0) return failure(errno);
  std::string text = record;
  char last = '\n';
  if (size > 0 && ::pread(file.get(), &last, 1, size - 1) == 1 && last != '\n') text.insert(text.begin(), '\n');
  ssize_t written = -1;
  do {
    written = ::write(file.get(), text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  const int error = errno;
  if (written < 0 || static_cast<std::size_t>(written) != text.size()) {
    // Only this run appends while it holds the history's lock.
    if (::ftruncate(file.get(), size) != 0) return failure(errno);
    if (written < 0) return failure(error);
    return {"only " + std::to_string(written) + " of " + std::to_string(text.size()) + " bytes written"};
  }
  if (::close(file.release()) != 0) return failure(errno);  // a late write error shows here
  return {};
}

}  // namespace zentup::platform
