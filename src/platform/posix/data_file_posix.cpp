#include "platform/posix/data_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"
#include "platform/posix/unique_fd.h"

namespace zentup::platform {

namespace {

bool ownedByUs(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// A folder made for a group to share its files: setgid, and its owner one this run trusts.
bool sharesWithGroup(const struct stat& folder, gid_t group) {
  return (folder.st_mode & S_ISGID) != 0 && ownedByUs(folder.st_uid) && folder.st_gid == group;
}

bool acceptable(const struct stat& file, const struct stat& folder) {
  if (!S_ISREG(file.st_mode) || file.st_nlink != 1) return false;
  return ownedByUs(file.st_uid) || sharesWithGroup(folder, file.st_gid);
}

}  // namespace

int openDataFile(const std::string& path, int flags, mode_t mode) {
  if (path.empty() || (flags & O_TRUNC) != 0) {
    errno = EINVAL;
    return -1;
  }
  const std::string folderPath = folderPrefixOf(path);  // "/a/" of "/a/b", empty for a bare name
  const std::string name = path.substr(folderPath.size());
  UniqueFd folder(::open(folderPath.empty() ? "." : folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return -1;
  UniqueFd file(::openat(folder.get(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!file.valid()) return -1;
  struct stat fileInfo {};
  struct stat folderInfo {};
  if (::fstat(file.get(), &fileInfo) != 0 || ::fstat(folder.get(), &folderInfo) != 0) return -1;
  if (!acceptable(fileInfo, folderInfo)) {
    errno = EPERM;
    return -1;
  }
  // Regular files never block; the flag only kept a FIFO from holding the opening.
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return file.release();
}

}  // namespace zentup::platform
