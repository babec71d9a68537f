#pragma once
// Appending records to a file that the runs of every user of a folder share, side by side,
// and turning the file over to one older generation before it grows past a bound.
//
// Every append takes an exclusive lock on a lock file beside the records (POSIX flock,
// Windows LockFileEx). The lock file is never renamed or deleted, so it is the same object
// for every process at every moment: a process that waited for the lock while another one
// moved the records aside opens the records' path only after it holds the lock, and so
// appends to the file now at the path, never to the one moved away. The records are opened
// for appending under the lock, and each record goes out in one write call. Files are
// created with the process's default permissions (its umask on POSIX), like the logs.
// One implementation of the lock and the write per operating system
// (posix/shared_append_posix.cpp, win32/shared_append_win32.cpp); the sequence is shared.

#include <cstdint>
#include <memory>
#include <string>

namespace zentup::platform {

// How an operation on the shared file ended: `reason` is the system's text of the failure,
// empty on success.
struct SharedFileStatus {
  std::string reason;
  bool ok() const { return reason.empty(); }
};

// Where the records go.
struct SharedAppendFile {
  std::string path;       // the records
  std::string olderPath;  // their older generation, replaced at each turn-over
  std::string lockPath;   // the lock file, beside them
  std::int64_t sizeLimit = 0;  // bytes `path` may reach
};

// Under the lock: when `record` would take the file past its size limit, the file is moved
// to the older path (replacing what was there) first and the record starts a new file;
// then the record is appended in one write. A record alone larger than the limit still goes
// into an empty file. Waits as long as other appends hold the lock (each holds it for one
// append only). On failure nothing more is done; the lock is released on every path.
SharedFileStatus appendSharedRecord(const SharedAppendFile& file, const std::string& record);

// An exclusive lock on a lock file across processes, held until the object goes.
class ExclusiveFileLock {
 public:
  ExclusiveFileLock();
  ~ExclusiveFileLock();  // releases the lock and closes the lock file
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

  // Opens the lock file (created when missing; a symbolic link at the path is not
  // followed) and waits until this object holds it exclusively.
  SharedFileStatus acquire(const std::string& path);

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// Opens the file for appending (created when missing; a symbolic link at the path is not
// followed), writes `record` in one write call and closes it. A file that ends in half a line
// gets its line ended first, so that the record begins on a line of its own. A write that took
// fewer bytes than given, or failed (a full disk), is a failure, and what it wrote is cut off
// again: the file ends where it ended before. The caller holds the file's lock.
SharedFileStatus appendInOneWrite(const std::string& path, const std::string& record);

}  // namespace zentup::platform
