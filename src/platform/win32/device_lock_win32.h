#pragma once
// The decisions of the Windows device lock (device_lock_win32.cpp), apart from the calls that
// make its objects, so that they can be tested without a second user.
//
// A lock is a named mutex, and beside it a small named mapping, its record, that holds the
// holder's process id. Both always live in one namespace: the global one ("Global\"), which
// every logon session shares, or, only where this process can create nothing there, its
// session's own ("Local\"). The mutex decides the namespace and the record follows it; a
// record that cannot be had there is left out (others then see the lock taken by an unknown
// process), never made in the other namespace.

#include <windows.h>

#include <string>

namespace zentup::platform {

// The name of a key's mutex without its namespace, "zentup-device-<deviceLockName(key)>";
// its record is the same name with "-holder" after it.
std::string deviceLockObjectName(const std::string& key);

// What asking for the lock's mutex in one namespace found.
struct MutexOpening {
  bool opened = false;        // CreateMutexExW gave a handle
  DWORD error = 0;            // its last error: ERROR_ALREADY_EXISTS when the mutex was there before
  bool ownerTrusted = false;  // opened and there before: its owner is trusted (trustedOwner)
  bool nameHeld = false;      // not opened: an object holds the name (a mutex this user may not
                              // open, or an object of another kind)
};

enum class LockNamespaceVerdict {
  Use,        // the mutex is this run's own or one it trusts: the lock lives here
  TakenOver,  // another user holds the name: the lock cannot be used (never another namespace)
  NotHere,    // nothing holds the name and this process cannot create it here: the next namespace
};

// Made now, or there before with a trusted owner: Use. There before with another owner (or one
// that could not be read), or held by an object this run may not open: TakenOver. Not made and
// nothing there: NotHere.
LockNamespaceVerdict judgeMutexOpening(const MutexOpening& opening);

// The security descriptors (SDDL) of the objects a run creates, given the text form of the
// creating user's security identifier (empty: no entry of its own). See device_lock_win32.cpp.
std::wstring lockMutexSecurity(const std::string& creator);
std::wstring lockRecordSecurity(const std::string& creator);

}  // namespace zentup::platform
