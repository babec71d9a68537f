#include "platform/win32/device_lock_win32.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/device_lock.h"
#include "platform/usb_sysfs.h"
#include "platform/win32/security_win32.h"
#include "platform/win32/unique_handle.h"

namespace zentup::platform {

struct DeviceLock::Native {
  UniqueHandle mutex;
  UniqueHandle record;  // the holder's record, in the mutex's namespace; empty when none was had
};

namespace {

constexpr const char* kDevicePrefix = "\\\\.\\";

// What a run asks of a mutex another one may have made: to take it, to release it, and to
// read its owner.
constexpr DWORD kMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL;
// What a run asks of the record: to read and write the holder, and to read its owner.
constexpr DWORD kRecordAccess = FILE_MAP_READ | FILE_MAP_WRITE | READ_CONTROL;

// A creation refused by an object that is gone again when the name is looked at is tried once
// more (a few times at most): an object made and closed at the right moments must not push a
// run out of the global namespace.
constexpr int kCreationAttempts = 3;

struct Namespace {
  const char* prefix;
  const char* title;
};
constexpr Namespace kGlobal{"Global\\", "global"};
constexpr Namespace kLocal{"Local\\", "session"};

std::wstring widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string upperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The running user's identifier as SDDL takes it; empty when the token did not say.
std::string creator() {
  const Sid& user = runIdentity().user;
  return user.empty() ? std::string() : user.text();
}

std::wstring sddlEntry(const char* mask, const std::string& who) {
  return widened(std::string("(A;;") + mask + ";;;" + who + ")");
}

// SYSTEM, Administrators and the creator get every right; Authenticated Users what a run of
// another user needs (see lockMutexSecurity).
std::wstring security(const char* allRights, const char* othersRights, const std::string& creator) {
  std::wstring sddl = L"D:P" + sddlEntry(allRights, "SY") + sddlEntry(allRights, "BA");
  if (!creator.empty()) sddl += sddlEntry(allRights, creator);
  return sddl + sddlEntry(othersRights, "AU");
}

struct FoundMutex {
  LockNamespaceVerdict verdict = LockNamespaceVerdict::NotHere;
  UniqueHandle mutex;
  std::string detail;  // why it is not used: the owner found, or the error
};

// The lock's mutex in one namespace: created with this run's security descriptor, or opened
// as it is when it was there before, and then judged by its owner.
FoundMutex lockMutexIn(const std::wstring& name) {
  const SecurityDescriptor descriptor(lockMutexSecurity(creator()));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  FoundMutex found;
  for (int attempt = 0; attempt < kCreationAttempts; ++attempt) {
    MutexOpening opening;
    found.mutex.reset(CreateMutexExW(&attributes, name.c_str(), 0, kMutexAccess));
    opening.error = GetLastError();
    opening.opened = found.mutex.valid();
    if (opening.opened && opening.error == ERROR_ALREADY_EXISTS) {
      DWORD ownerError = 0;
      const Sid owner = ownerOf(found.mutex.get(), SE_KERNEL_OBJECT, &ownerError);
      opening.ownerTrusted = trustedOwner(owner, runIdentity());
      found.detail = owner.empty() ? "its owner cannot be read (error " + std::to_string(ownerError) + ")"
                                   : "it belongs to " + owner.text();
    } else if (!opening.opened) {
      // Something at the name answers other than "not found": a mutex this user may not open,
      // or an object of another kind.
      const UniqueHandle look(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
      const DWORD lookError = GetLastError();
      opening.nameHeld = look.valid() || (lookError != ERROR_FILE_NOT_FOUND && lookError != ERROR_PATH_NOT_FOUND);
      found.detail = "this user cannot open it as a mutex (error " + std::to_string(opening.error) + ")";
    }
    found.verdict = judgeMutexOpening(opening);
    if (found.verdict != LockNamespaceVerdict::Use) found.mutex.reset();
    if (found.verdict != LockNamespaceVerdict::NotHere) return found;
    found.detail = "error " + std::to_string(opening.error);
  }
  return found;
}

struct LockMutex {
  UniqueHandle mutex;
  std::string prefix;  // the namespace it lives in, where its record goes too
  std::string reason;  // why there is none
};

// The global namespace unless this process can create nothing there; a name another user took
// over there makes the lock unusable rather than sending the run to its session's namespace,
// where it would no longer exclude the runs of the other sessions.
LockMutex lockMutex(const std::string& name) {
  LockMutex lock;
  std::string notCreated;
  for (const Namespace& space : {kGlobal, kLocal}) {
    FoundMutex found = lockMutexIn(widened(space.prefix + name));
    switch (found.verdict) {
      case LockNamespaceVerdict::Use:
        lock.mutex = std::move(found.mutex);
        lock.prefix = space.prefix;
        return lock;
      case LockNamespaceVerdict::TakenOver:
        lock.reason = "another user has taken over the lock name " + std::string(space.prefix) + name + ": " +
                      found.detail;
        return lock;
      case LockNamespaceVerdict::NotHere:
        if (!notCreated.empty()) notCreated += ", ";
        notCreated += std::string("in the ") + space.title + " namespace " + found.detail;
        break;
    }
  }
  lock.reason = "cannot create the mutex " + name + " (" + notCreated + ")";
  return lock;
}

// The record beside the mutex, opened when it is there, else created when `mayCreate`. A
// mapping is made in the global namespace only with the right to create global objects
// (SeCreateGlobalPrivilege), which ordinary users lack: such a user's run opens a record that
// is there, or holds the lock without one. A record another user made could name anyone and is
// not used.
UniqueHandle holderRecord(const std::wstring& name, bool mayCreate) {
  UniqueHandle record(OpenFileMappingW(kRecordAccess, FALSE, name.c_str()));
  if (!record.valid() && mayCreate && GetLastError() == ERROR_FILE_NOT_FOUND) {
    const SecurityDescriptor descriptor(lockRecordSecurity(creator()));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    record.reset(
        CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, sizeof(DWORD), name.c_str()));
  }
  if (!record.valid() || !trustedOwner(ownerOf(record.get(), SE_KERNEL_OBJECT), runIdentity())) return {};
  return record;
}

void writeHolder(HANDLE record, DWORD holder) {
  if (record == nullptr) return;
  if (void* view = MapViewOfFile(record, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
    *static_cast<volatile DWORD*>(view) = holder;
    UnmapViewOfFile(view);
  }
}

unsigned long readHolder(HANDLE record) {
  if (record == nullptr) return 0;
  unsigned long holder = 0;
  if (void* view = MapViewOfFile(record, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
    holder = *static_cast<volatile DWORD*>(view);
    UnmapViewOfFile(view);
  }
  return holder;
}

}  // namespace

std::string deviceLockObjectName(const std::string& key) { return "zentup-device-" + deviceLockName(key); }

LockNamespaceVerdict judgeMutexOpening(const MutexOpening& opening) {
  if (opening.opened) {
    const bool madeNow = opening.error != ERROR_ALREADY_EXISTS;
    return madeNow || opening.ownerTrusted ? LockNamespaceVerdict::Use : LockNamespaceVerdict::TakenOver;
  }
  return opening.nameHeld ? LockNamespaceVerdict::TakenOver : LockNamespaceVerdict::NotHere;
}

// The lock must work across the users of the scanners while no one else can change it:
// - no owner is named, so the owner is the creator's default (its user, or Administrators for
//   an elevated administrator), and only that owner, the administrators and the system could
//   ever change the access list; a run trusts a mutex only with such an owner it trusts
//   (trustedOwner), so a mutex an ordinary user made first cannot hold another user's run;
// - SYSTEM, Administrators and the creator get every right (MUTEX_ALL_ACCESS);
// - Authenticated Users get what a run of any user needs: SYNCHRONIZE to take it,
//   MUTEX_MODIFY_STATE to release it, READ_CONTROL to read its owner; never WRITE_DAC,
//   WRITE_OWNER or DELETE;
// - "P": no entry is inherited from the namespace's folder.
std::wstring lockMutexSecurity(const std::string& creator) { return security("0x1f0001", "0x120001", creator); }

// The record alike: every right (SECTION_ALL_ACCESS) for SYSTEM, Administrators and the creator;
// SECTION_QUERY, SECTION_MAP_READ, SECTION_MAP_WRITE and READ_CONTROL for Authenticated Users,
// whose runs write their process id when they hold the lock.
std::wstring lockRecordSecurity(const std::string& creator) { return security("0xf001f", "0x20007", creator); }

std::string deviceLockFolder() { return {}; }

std::string deviceLockKey(const std::string& devicePath, bool hidNode) {
  if (hidNode) {
    const std::string usbDevice = usbDeviceOfHidNode(devicePath);
    return usbDevice.empty() ? devicePath : usbDevice;
  }
  std::string port = devicePath;
  if (port.rfind(kDevicePrefix, 0) == 0) port = port.substr(4);
  return upperCase(port);
}

DeviceLock::DeviceLock() : native_(std::make_unique<Native>()) {}
DeviceLock::~DeviceLock() { release(); }
DeviceLock::DeviceLock(DeviceLock&&) noexcept = default;
DeviceLock& DeviceLock::operator=(DeviceLock&&) noexcept = default;

bool DeviceLock::held() const { return native_ && native_->mutex.valid(); }

// The record is cleared first, so that it never names a run that let go.
void DeviceLock::release() {
  if (!native_) return;
  if (native_->mutex.valid()) {
    writeHolder(native_->record.get(), 0);
    ReleaseMutex(native_->mutex.get());
  }
  native_->mutex.reset();
  native_->record.reset();
}

DeviceLockAttempt DeviceLock::acquire(const std::string& key) {
  release();
  DeviceLockAttempt attempt;
  const std::string name = deviceLockObjectName(key);
  LockMutex lock = lockMutex(name);
  if (!lock.mutex.valid()) {
    attempt.reason = lock.reason;
    return attempt;
  }
  const std::wstring recordName = widened(lock.prefix + name + "-holder");
  const DWORD waited = WaitForSingleObject(lock.mutex.get(), 0);
  // A mutex whose holder ended without releasing it is handed over as abandoned: it is free.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    native_->record = holderRecord(recordName, true);
    writeHolder(native_->record.get(), GetCurrentProcessId());
    native_->mutex = std::move(lock.mutex);
    attempt.status = DeviceLockStatus::Held;
    return attempt;
  }
  if (waited == WAIT_TIMEOUT) {
    attempt.status = DeviceLockStatus::Taken;
    attempt.holder = readHolder(holderRecord(recordName, false).get());
    return attempt;
  }
  attempt.reason = "cannot wait for the mutex " + lock.prefix + name + ": error " + std::to_string(GetLastError());
  return attempt;
}

}  // namespace zentup::platform
