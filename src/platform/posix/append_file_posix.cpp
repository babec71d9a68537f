#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/append_file.h"
#include "platform/posix/data_file_posix.h"
#include "platform/posix/unique_fd.h"

namespace zentup::platform {

struct AppendFile::Native {
  UniqueFd fd;
};

namespace {

// Each further attempt follows a deletion of the file by another run between this run's open
// and its lock; a handful covers any real sequence of runs.
constexpr int kOpenAttempts = 16;

int openExisting(const std::string& path) { return openDataFile(path, O_WRONLY | O_APPEND); }

int createExclusively(const std::string& path) {
  return openDataFile(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0666);
}

bool writeWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits while a deletion holds the file exclusively (for a moment only). A file system
// without locks leaves the file unheld.
void holdShared(int fd) {
  while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
}

enum class ExclusiveTry { Locked, Held, NoLocks };

ExclusiveTry tryExclusive(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return ExclusiveTry::Locked;
  return errno == EWOULDBLOCK ? ExclusiveTry::Held : ExclusiveTry::NoLocks;
}

// Whether the descriptor is still the file at the path: a run that deleted the file between
// this one's open and its lock leaves it holding a file without a name.
bool stillAtPath(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

enum class Reached { File, Raced, Failed };

// The file at the path, made with its start when missing (`created` says so). Raced: another
// run made the missing file meanwhile, so the caller opens again.
Reached openOrCreate(const std::string& path, std::string_view newFileStart, UniqueFd& fd, bool& created) {
  created = false;
  fd.reset(openExisting(path));
  if (fd.valid()) return Reached::File;
  if (errno != ENOENT) return Reached::Failed;
  fd.reset(createExclusively(path));
  if (!fd.valid()) return errno == EEXIST ? Reached::Raced : Reached::Failed;
  created = true;
  writeWhole(fd.get(), newFileStart);
  return Reached::File;
}

// Empties the file when no one else holds it; the exclusive lock then gives way to the
// shared one every writer holds.
void emptyWhenIdle(int fd) {
  if (tryExclusive(fd) == ExclusiveTry::Held) return;
  while (::ftruncate(fd, 0) != 0 && errno == EINTR) {
  }
}

// The file at the path held shared, emptied first when asked and no one else holds it.
AppendOpen openHeld(const std::string& path, std::string_view newFileStart, bool emptied, UniqueFd& held,
                    bool& created) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    UniqueFd fd;
    const Reached reached = openOrCreate(path, newFileStart, fd, created);
    if (reached == Reached::Failed) return AppendOpen::Failed;
    if (reached == Reached::Raced) continue;
    if (emptied && !created) emptyWhenIdle(fd.get());
    holdShared(fd.get());
    if (!stillAtPath(fd.get(), path)) continue;
    held = std::move(fd);
    return AppendOpen::Opened;
  }
  return AppendOpen::Failed;
}

}  // namespace

AppendFile::AppendFile() : native_(std::make_unique<Native>()) {}
AppendFile::~AppendFile() = default;

bool AppendFile::isOpen() const { return native_->fd.valid(); }

void AppendFile::close() { native_->fd.reset(); }

AppendOpen AppendFile::open(const std::string& path, std::string_view newFileStart) {
  close();
  return openHeld(path, newFileStart, false, native_->fd, created_);
}

AppendOpen AppendFile::openEmptied(const std::string& path, std::string_view newFileStart) {
  close();
  return openHeld(path, newFileStart, true, native_->fd, created_);
}

AppendOpen AppendFile::createNew(const std::string& path, std::string_view newFileStart) {
  close();
  created_ = false;
  UniqueFd fd(createExclusively(path));
  if (!fd.valid()) return errno == EEXIST ? AppendOpen::Taken : AppendOpen::Failed;
  writeWhole(fd.get(), newFileStart);
  holdShared(fd.get());
  // Deleted before the lock: the run that deleted it takes the place.
  if (!stillAtPath(fd.get(), path)) return AppendOpen::Taken;
  created_ = true;
  native_->fd = std::move(fd);
  return AppendOpen::Opened;
}

bool AppendFile::write(std::string_view bytes) { return isOpen() && writeWhole(native_->fd.get(), bytes); }

// O_NOFOLLOW: a symbolic link is no file anyone writes, and goes by name as before. O_NONBLOCK
// keeps a FIFO from stopping the open.
Removal removeIdleFile(const std::string& path, std::int64_t minimumSize) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid() && errno == ELOOP) return ::unlink(path.c_str()) == 0 ? Removal::Removed : Removal::Failed;
  if (!fd.valid()) return errno == ENOENT ? Removal::Absent : Removal::Failed;
  if (tryExclusive(fd.get()) == ExclusiveTry::Held) return Removal::Held;
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return Removal::Failed;
  if (!stillAtPath(fd.get(), path)) return Removal::Absent;
  if (opened.st_size < minimumSize) return Removal::TooSmall;
  return ::unlink(path.c_str()) == 0 ? Removal::Removed : Removal::Failed;
}

}  // namespace zentup::platform
