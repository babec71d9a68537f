#pragma once
// Who this process runs as, who owns a kernel object or a file, and which owners a run trusts.
// The device lock (device_lock_win32.cpp) and the data files (data_file_win32.cpp) ask these
// questions before they rely on an object that another user could have made.
//
// Any thread.

#include <windows.h>
// After <windows.h>: SE_OBJECT_TYPE.
#include <aclapi.h>

#include <string>
#include <vector>

namespace zentup::platform {

// A security identifier held by value (a copy of the system's bytes). Empty when it could not
// be read.
class Sid {
 public:
  Sid() = default;
  // A copy of `sid`; empty when `sid` is null or not a valid identifier.
  explicit Sid(PSID sid);
  // From its text form ("S-1-5-32-544"); empty when the text is not one.
  static Sid fromText(const std::string& text);
  static Sid wellKnown(WELL_KNOWN_SID_TYPE type);

  bool empty() const { return bytes_.empty(); }
  // Null when empty. Valid as long as this object lives unchanged.
  PSID get() const;
  // Its text form, "S-1-...", or "(unknown)" when empty.
  std::string text() const;

  friend bool operator==(const Sid& a, const Sid& b) { return a.bytes_ == b.bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// A security descriptor made from its text form (SDDL), freed with the object; null when the
// text is not one.
class SecurityDescriptor {
 public:
  explicit SecurityDescriptor(const std::wstring& sddl);
  ~SecurityDescriptor();
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

  PSECURITY_DESCRIPTOR get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// The identity of the running process, from its token: the user, and the owner the token
// gives to what the process creates (the user, or for an elevated administrator the group
// Administrators).
struct RunIdentity {
  Sid user;
  Sid defaultOwner;
};

// The process's own identity; read once, then kept.
const RunIdentity& runIdentity();

// The local group Administrators or the system account: owners no ordinary user can be or
// give away an object to.
bool ownedBySystem(const Sid& owner);

// An owner this run relies on: itself (its user or its token's default owner), the local
// group Administrators or the system account. An empty owner (not read) is never trusted.
bool trustedOwner(const Sid& owner, const RunIdentity& me);

// The owner of a kernel object or a file, from a handle opened with READ_CONTROL; empty when
// the system does not say (`error` then gets its error code when given).
Sid ownerOf(HANDLE object, SE_OBJECT_TYPE type, DWORD* error = nullptr);

}  // namespace zentup::platform
