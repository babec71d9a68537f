#pragma once
// The lock a run holds on one scanner from its first opening to its end. One update opens the
// same scanner several times (query, flash endpoint, ServicePort, query again), and a second
// run must not slip in between: two interleaved firmware streams can leave a scanner unusable.
// A process that dies releases its locks with it, so no lock is ever left stale.
//
// POSIX: a lock file per scanner in the lock folder, held with flock and holding the process
// id of its holder. Windows: a named mutex per scanner (one abandoned by a dead process counts
// as free) and a small named mapping beside it that holds the holder's process id, both in the
// global namespace that every logon session shares, or both in the session's own only where
// this process can create nothing in the global one. A mutex name another user has taken over
// (a mutex this user may not open, or one whose owner is neither this user, the administrators
// nor the system) makes the lock Unavailable, never sends it to the session's namespace
// (win32/device_lock_win32.h).
//
// Owner's thread only (on Windows a mutex belongs to the thread that took it).

#include <memory>
#include <string>

namespace zentup::platform {

// What names a scanner for the lock, from the device path a run opens (a serial port, or a
// HID interface when `hidNode` is set). POSIX: the USB device in the device tree above the tty
// or hidraw node when there is one (so a scanner's HID interfaces and its ServicePort share
// one key, and a virtual port that moves after the restart keeps it); else a tty's real path
// with its links resolved; else the path as given. Windows: the USB device instance above a
// HID interface when the registry names one, else the port name ("\\.\" left out) in upper
// case, else the path as given.
std::string deviceLockKey(const std::string& devicePath, bool hidNode);

// POSIX: the folder of the lock files, /run/lock/zentup, or the folder the environment
// variable ZENTUP_LOCK_FOLDER names. Empty on Windows, where the locks are named mutexes.
std::string deviceLockFolder();

enum class DeviceLockStatus {
  Held,         // this process holds the lock now
  Taken,        // another process holds it; `holder` names it when it could be read (else 0)
  Unavailable,  // the lock cannot be used here (lock folder missing or not writable, or on Windows
                // the lock's name taken over by another user); `reason` says why
};

struct DeviceLockAttempt {
  DeviceLockStatus status = DeviceLockStatus::Unavailable;
  unsigned long holder = 0;
  std::string reason;
};

class DeviceLock {
 public:
  DeviceLock();
  ~DeviceLock();
  DeviceLock(DeviceLock&&) noexcept;
  DeviceLock& operator=(DeviceLock&&) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

  // Takes the lock of `key` without waiting (releasing one held before) and records this
  // process as its holder.
  DeviceLockAttempt acquire(const std::string& key);
  bool held() const;
  void release();

  struct Native;

 private:
  std::unique_ptr<Native> native_;
};

// The name a key's lock goes by: the key's last path element with every character other than
// letters, digits, "-", "." and "_" written as "_", a "-" and 16 hexadecimal digits of the
// key's FNV-1a hash, so that different keys never share a name. Never empty, never holds a
// path separator.
std::string deviceLockName(const std::string& key);

}  // namespace zentup::platform
