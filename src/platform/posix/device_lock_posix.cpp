#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/device_lock.h"
#include "platform/host.h"
#include "platform/posix/unique_fd.h"
#include "platform/usb_sysfs.h"

namespace zentup::platform {

struct DeviceLock::Native {
  UniqueFd file;
};

namespace {

constexpr mode_t kSharedFolderMode = 01777;  // everyone may add a lock file, only its owner remove it
constexpr mode_t kLockFileMode = 0666;      // every user of the scanners takes the same lock

std::string systemText(int error) { return std::strerror(error); }

std::string realPathOf(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

// The folder is made once for all users; the umask of the first run must not narrow it.
bool ensureSharedFolder(const std::string& folder, std::string& reason) {
  if (::mkdir(folder.c_str(), kSharedFolderMode) == 0) {
    ::chmod(folder.c_str(), kSharedFolderMode);
    return true;
  }
  if (errno != EEXIST) {
    reason = "cannot create " + folder + ": " + systemText(errno);
    return false;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    reason = folder + " is not a folder";
    return false;
  }
  return true;
}

// A lock file that exists is opened without O_CREAT: in a sticky folder open for everyone the
// system refuses O_CREAT on a file of another user (protected_regular), even one it may
// write. A new one is created exclusively and opened up for every user whatever the umask.
// Symbolic links are never followed.
UniqueFd openLockFile(const std::string& path, std::string& reason) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    UniqueFd file(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid() && errno == ENOENT) {
      file.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLockFileMode));
      if (file.valid()) ::fchmod(file.get(), kLockFileMode);
      if (!file.valid() && errno == EEXIST) continue;  // another run made it just now
    }
    if (!file.valid()) {
      reason = "cannot open " + path + ": " + systemText(errno);
      return file;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      reason = path + " is not a regular file";
      return UniqueFd();
    }
    return file;
  }
  reason = "cannot open " + path;
  return UniqueFd();
}

unsigned long readHolder(int fd) {
  char text[32] = {};
  const ssize_t count = ::pread(fd, text, sizeof text - 1, 0);
  if (count <= 0) return 0;
  return std::strtoul(text, nullptr, 10);
}

// The holder writes its process id just after it took the lock; a look in that moment finds
// the file still empty, so it looks a few times more.
unsigned long holderOf(int fd) {
  for (int look = 0; look < 20; ++look) {
    if (const unsigned long holder = readHolder(fd); holder != 0) return holder;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

void recordHolder(int fd) {
  const std::string text = std::to_string(currentProcessId()) + "\n";
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, text.data(), text.size(), 0);
}

}  // namespace

std::string deviceLockFolder() {
  const std::string chosen = environmentValue("ZENTUP_LOCK_FOLDER");
  return chosen.empty() ? std::string("/run/lock/zentup") : chosen;
}

std::string deviceLockKey(const std::string& devicePath, bool hidNode) {
  const std::string usbDevice = hidNode ? usbDeviceOfHidNode(devicePath) : usbDeviceOfTty(devicePath);
  if (!usbDevice.empty()) return usbDevice;
  if (!hidNode) {
    if (std::string real = realPathOf(devicePath); !real.empty()) return real;
  }
  return devicePath;
}

DeviceLock::DeviceLock() : native_(std::make_unique<Native>()) {}
DeviceLock::~DeviceLock() = default;
DeviceLock::DeviceLock(DeviceLock&&) noexcept = default;
DeviceLock& DeviceLock::operator=(DeviceLock&&) noexcept = default;

bool DeviceLock::held() const { return native_ && native_->file.valid(); }

void DeviceLock::release() {
  if (native_) native_->file.reset();  // closing the last descriptor lets go of the flock
}

DeviceLockAttempt DeviceLock::acquire(const std::string& key) {
  release();
  DeviceLockAttempt attempt;
  const std::string folder = deviceLockFolder();
  if (!ensureSharedFolder(folder, attempt.reason)) return attempt;
  UniqueFd file = openLockFile(folder + "/" + deviceLockName(key) + ".lock", attempt.reason);
  if (!file.valid()) return attempt;
  int locked = -1;
  do {
    locked = ::flock(file.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno != EWOULDBLOCK) {
      attempt.reason = "cannot lock: " + systemText(errno);
      return attempt;
    }
    attempt.status = DeviceLockStatus::Taken;
    attempt.holder = holderOf(file.get());
    return attempt;
  }
  recordHolder(file.get());
  native_->file = std::move(file);
  attempt.status = DeviceLockStatus::Held;
  return attempt;
}

}  // namespace zentup::platform
