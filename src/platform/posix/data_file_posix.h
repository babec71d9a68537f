#pragma once
// Every file zentup writes in the data folder or a logs folder (logs, reports, the history and
// its lock, the report files) is opened here, so that no other user can steer where root's
// writes go. The name is opened in its folder without following a symbolic link and without
// waiting on a FIFO, and the file opened must be:
//   - a regular file (no FIFO, device or folder);
//   - its only name (a hard link a user made to a file elsewhere is refused);
//   - owned by root or by the running user, or, in a folder that shares its files with a group
//     (setgid, owned by root or the running user), a file of that group: the data folder that
//     the members of the scanners' group write together.
// Nothing is emptied before these checks: O_TRUNC is not accepted, callers truncate after.

#include <sys/types.h>

#include <string>

namespace zentup::platform {

// The descriptor, or -1 with errno set: ELOOP for a symbolic link, EPERM for a file that fails
// the checks above, or the system's error. `flags` are open(2)'s, without O_TRUNC; O_CLOEXEC is
// added.
int openDataFile(const std::string& path, int flags, mode_t mode = 0);

}  // namespace zentup::platform
