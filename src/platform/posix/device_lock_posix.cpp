#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_lock.h"
#include "platform/host.h"
#include "platform/posix/unique_fd.h"
#include "platform/usb_sysfs.h"

namespace zentup::platform {

struct DeviceLock::Native {
  UniqueFd file;
};

namespace {

// The folder: setgid, so that lock files get the scanners' group; sticky, so that members
// cannot remove each other's files; nothing for others. Its files: for root and the group.
constexpr mode_t kLockFolderMode = 03770;
constexpr mode_t kLockFileMode = 0660;
// The group whose members use the scanners (the Debian package's udev rule gives it the
// hidraw nodes).
constexpr const char* kScannersGroup = "plugdev";
constexpr int kAttempts = 8;

std::string systemText(int error) { return std::strerror(error); }

std::string realPathOf(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

bool isRoot() { return ::geteuid() == 0; }

std::optional<gid_t> scannersGroup() {
  std::vector<char> buffer(16384);
  group entry {};
  group* found = nullptr;
  if (::getgrnam_r(kScannersGroup, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return found->gr_gid;
}

// Whether the user is a member of the group (as primary group or listed).
bool isMember(uid_t user, gid_t groupId) {
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  if (found->pw_gid == groupId) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), groupId) != groups.end();
}

// A lock file's owner this run may trust: root, the running user, or a member of the scanners'
// group. Anyone else's file is an outsider's, which no run respects.
bool trustedOwner(uid_t owner, std::optional<gid_t> group) {
  return owner == 0 || owner == ::geteuid() || (group && isMember(owner, *group));
}

// Root makes a missing folder as the package does; the mode of the first run's umask is set
// right on the opened folder.
void makeFolderAsRoot(const std::string& path, std::optional<gid_t> group) {
  if (::mkdir(path.c_str(), 0700) != 0) return;
  UniqueFd made(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!made.valid()) return;
  if (group) {
    (void)!::fchown(made.get(), 0, *group);
    ::fchmod(made.get(), kLockFolderMode);
  }
}

// The folder, opened once without following a link and checked on that descriptor: a folder,
// owned by root (or, for a run that is not root's, by the running user), and not writable by its
// group or others unless sticky. Everything in it is reached through the descriptor.
UniqueFd openLockFolder(const std::string& path, std::optional<gid_t> group, std::string& reason) {
  if (isRoot()) makeFolderAsRoot(path, group);
  UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    reason = "cannot open " + path + ": " + (errno == ELOOP || errno == ENOTDIR ? std::string("not a folder")
                                                                                 : systemText(errno));
    return UniqueFd();
  }
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    reason = path + " is not a folder";
    return UniqueFd();
  }
  if (info.st_uid != 0 && (isRoot() || info.st_uid != ::geteuid())) {
    reason = path + " belongs to the user " + std::to_string(info.st_uid) + ", not to root";
    return UniqueFd();
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
    reason = path + " may be written by others and is not sticky";
    return UniqueFd();
  }
  return folder;
}

unsigned long holderOf(int fd);

bool sameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// One try at the lock file `name`: Held, Taken, Unavailable, or nothing when the run must try
// again (a file replaced or removed meanwhile).
std::optional<DeviceLockAttempt> tryLockFile(int folder, const std::string& name, std::optional<gid_t> group,
                                             UniqueFd& held) {
  DeviceLockAttempt attempt;
  UniqueFd file(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid() && errno == ENOENT) {
    file.reset(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLockFileMode));
    if (!file.valid() && errno == EEXIST) return std::nullopt;  // another run made it just now
    if (file.valid()) ::fchmod(file.get(), kLockFileMode);
  }
  const bool link = !file.valid() && errno == ELOOP;
  if (!file.valid() && !link) {
    attempt.reason = "cannot open " + name + ": " + systemText(errno);
    return attempt;
  }
  struct stat info {};
  const bool usable = !link && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) &&
                      trustedOwner(info.st_uid, group);
  if (!usable) {
    // Root removes what an outsider (or no one) put in the lock's place and makes its own.
    if (isRoot() && ::unlinkat(folder, name.c_str(), 0) == 0) return std::nullopt;
    attempt.reason = name + (link ? " is a symbolic link" : " is not a lock file of root or of the scanners' group");
    return attempt;
  }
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
  // The lock is only as good as the name that leads to it: a file removed or replaced between
  // the opening and the flock would split the lock with the run that holds the new one.
  struct stat atName {};
  if (::fstatat(folder, name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(info, atName)) {
    return std::nullopt;
  }
  // Root holds only a file of its own, which no member can remove while root holds it: one of
  // a member's that nobody holds now goes, and root makes its own in its place.
  if (isRoot() && info.st_uid != 0) {
    ::unlinkat(folder, name.c_str(), 0);
    return std::nullopt;
  }
  held = std::move(file);
  attempt.status = DeviceLockStatus::Held;
  return attempt;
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
  const std::string path = deviceLockFolder();
  const std::optional<gid_t> group = scannersGroup();
  UniqueFd folder = openLockFolder(path, group, attempt.reason);
  if (!folder.valid()) return attempt;
  const std::string name = deviceLockName(key) + ".lock";
  for (int tries = 0; tries < kAttempts; ++tries) {
    UniqueFd held;
    const std::optional<DeviceLockAttempt> tried = tryLockFile(folder.get(), name, group, held);
    if (!tried) continue;
    if (tried->status == DeviceLockStatus::Held) {
      recordHolder(held.get());
      native_->file = std::move(held);
    }
    return *tried;
  }
  attempt.reason = "the lock file " + path + "/" + name + " kept changing";
  return attempt;
}

}  // namespace zentup::platform
