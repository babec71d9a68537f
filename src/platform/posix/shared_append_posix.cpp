#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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
  held->file.reset(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kSharedFileMode));
  if (!held->file.valid()) return failure(errno);
  while (::flock(held->file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return failure(errno);
  }
  held_ = std::move(held);
  return {};
}

SharedFileStatus appendInOneWrite(const std::string& path, const std::string& record) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kSharedFileMode));
  if (!file.valid()) return failure(errno);
  ssize_t written = -1;
  do {
    written = ::write(file.get(), record.data(), record.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return failure(errno);
  if (static_cast<std::size_t>(written) != record.size()) {
    return {"only " + std::to_string(written) + " of " + std::to_string(record.size()) + " bytes written"};
  }
  if (::close(file.release()) != 0) return failure(errno);  // a late write error shows here
  return {};
}

}  // namespace zentup::platform
