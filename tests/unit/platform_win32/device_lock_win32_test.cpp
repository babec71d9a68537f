// The run lock on Windows: named mutexes keyed by the port name or the HID interface's USB
// device, each with its holder's record in the same namespace, and a name another user took
// over counted as unusable.

#include <windows.h>
// After <windows.h>: the access lists.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_lock.h"
#include "platform/host.h"
#include "platform/win32/device_lock_win32.h"
#include "platform/win32/security_win32.h"
#include "platform/win32/unique_handle.h"

namespace zentup::platform {
namespace {

std::wstring widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring objectName(const char* space, const std::string& key, const char* suffix = "") {
  return widened(space + deviceLockObjectName(key) + suffix);
}

std::string testKey(const std::string& title) { return "COM-" + title + "-" + std::to_string(currentProcessId()); }

// The holder's process id in a record, or nothing when there is no record of that name.
std::optional<DWORD> recordedHolder(const std::wstring& name) {
  const UniqueHandle record(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
  if (!record.valid()) return std::nullopt;
  const void* view = MapViewOfFile(record.get(), FILE_MAP_READ, 0, 0, sizeof(DWORD));
  if (view == nullptr) return std::nullopt;
  const DWORD holder = *static_cast<const volatile DWORD*>(view);
  UnmapViewOfFile(view);
  return holder;
}

bool mutexExists(const std::wstring& name) { return UniqueHandle(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str())).valid(); }

TEST(DeviceLockKeyWin32, PortIsKeyedByItsNameInUpperCase) {
  EXPECT_EQ(deviceLockKey("\\\\.\\com7", false), "COM7");
  EXPECT_EQ(deviceLockKey("COM12", false), "COM12");
}

TEST(DeviceLockKeyWin32, HidPathWithoutAUsbDeviceInTheRegistryIsKeyedAsGiven) {
  const std::string path = "\\\\?\\hid#vid_5e7a&pid_7a73#7&deadbeef&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  EXPECT_EQ(deviceLockKey(path, true), path);
}

// A mutex belongs to its thread, so the second holder asks from a thread of its own. The
// holder's record is beside the mutex in the global namespace, none in the session's.
TEST(DeviceLockWin32, OneHolderAtATimeAndFreeAgainOnRelease) {
  const std::string key = testKey("TEST");
  DeviceLock first;
  ASSERT_EQ(first.acquire(key).status, DeviceLockStatus::Held);
  EXPECT_TRUE(mutexExists(objectName("Global\\", key)));
  EXPECT_EQ(recordedHolder(objectName("Global\\", key, "-holder")), currentProcessId());
  EXPECT_FALSE(recordedHolder(objectName("Local\\", key, "-holder")).has_value());
  DeviceLockAttempt second;
  std::thread([&] { second = DeviceLock().acquire(key); }).join();
  EXPECT_EQ(second.status, DeviceLockStatus::Taken);
  EXPECT_EQ(second.holder, currentProcessId());
  first.release();
  std::thread([&] { second = DeviceLock().acquire(key); }).join();
  EXPECT_EQ(second.status, DeviceLockStatus::Held);
}

// A holder that ended without releasing (its thread is gone) leaves the mutex abandoned: free.
TEST(DeviceLockWin32, AbandonedLockCountsAsFree) {
  const std::string key = testKey("ABANDONED");
  DeviceLock* leaked = new DeviceLock();
  std::thread([&] { ASSERT_EQ(leaked->acquire(key).status, DeviceLockStatus::Held); }).join();
  EXPECT_EQ(DeviceLock().acquire(key).status, DeviceLockStatus::Held);
  delete leaked;
}

TEST(DeviceLockWin32, NamespaceIsJudgedByWhatTheMutexOpeningFound) {
  struct Case {
    const char* title;
    MutexOpening opening;
    LockNamespaceVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"made now", {true, 0, false, false}, LockNamespaceVerdict::Use},
      {"there before, trusted owner", {true, ERROR_ALREADY_EXISTS, true, false}, LockNamespaceVerdict::Use},
      {"there before, another owner", {true, ERROR_ALREADY_EXISTS, false, false}, LockNamespaceVerdict::TakenOver},
      {"there, may not be opened", {false, ERROR_ACCESS_DENIED, false, true}, LockNamespaceVerdict::TakenOver},
      {"another kind of object", {false, ERROR_INVALID_HANDLE, false, true}, LockNamespaceVerdict::TakenOver},
      {"nothing there, may not create", {false, ERROR_ACCESS_DENIED, false, false}, LockNamespaceVerdict::NotHere},
      {"nothing there, no namespace", {false, ERROR_PATH_NOT_FOUND, false, false}, LockNamespaceVerdict::NotHere},
  };
  for (const Case& c : cases) EXPECT_EQ(judgeMutexOpening(c.opening), c.verdict) << c.title;
}

// What another user's run would find at the name before this one: objects made here with the
// access list or the owner that user would give them. Where the system will not make one with
// such an owner (on Windows without the right to name any owner) the case is left out.
TEST(DeviceLockWin32, NameAnotherUserTookOverMakesTheLockUnavailableWithoutFallingBack) {
  struct Case {
    const char* title;
    bool mutex;  // else an event takes the name
    const wchar_t* security;
    DeviceLockStatus status;
  };
  const std::vector<Case> cases = {
      {"a mutex no one may open", true, L"D:P", DeviceLockStatus::Unavailable},
      {"a mutex of another user", true, L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)", DeviceLockStatus::Unavailable},
      {"an event of the name", false, L"D:(A;;GA;;;WD)", DeviceLockStatus::Unavailable},
      {"a mutex of the administrators", true, L"O:BAD:(A;;GA;;;WD)", DeviceLockStatus::Held},
      {"a mutex of the system", true, L"O:SYD:(A;;GA;;;WD)", DeviceLockStatus::Held},
  };
  std::vector<std::string> leftOut;
  int index = 0;
  for (const Case& c : cases) {
    const std::string key = testKey("TAKEN-" + std::to_string(index++));
    const SecurityDescriptor descriptor(c.security);
    ASSERT_NE(descriptor.get(), nullptr) << c.title;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    const std::wstring name = objectName("Global\\", key);
    const UniqueHandle theirs(c.mutex ? CreateMutexW(&attributes, FALSE, name.c_str())
                                      : CreateEventW(&attributes, TRUE, FALSE, name.c_str()));
    if (!theirs.valid()) {
      leftOut.push_back(c.title);
      continue;
    }
    DeviceLock lock;
    const DeviceLockAttempt attempt = lock.acquire(key);
    EXPECT_EQ(attempt.status, c.status) << c.title;
    if (c.status == DeviceLockStatus::Unavailable) {
      EXPECT_NE(attempt.reason.find("another user has taken over the lock name Global\\" + deviceLockObjectName(key)),
                std::string::npos)
          << c.title << ": " << attempt.reason;
    }
    EXPECT_FALSE(mutexExists(objectName("Local\\", key))) << c.title;
    EXPECT_FALSE(recordedHolder(objectName("Local\\", key, "-holder")).has_value()) << c.title;
  }
  if (!leftOut.empty()) GTEST_SKIP() << leftOut.size() << " case(s) the system would not set up, first: " << leftOut[0];
}

// The entries of an object's access list: who, and what each may do.
std::vector<std::pair<Sid, ACCESS_MASK>> accessListOf(HANDLE object) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<std::pair<Sid, ACCESS_MASK>> entries;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return entries;
  }
  for (DWORD index = 0; list != nullptr && index < list->AceCount; ++index) {
    void* entry = nullptr;
    if (!GetAce(list, index, &entry)) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    entries.emplace_back(Sid(const_cast<DWORD*>(&allowed->SidStart)), allowed->Mask);
  }
  LocalFree(descriptor);
  return entries;
}

// Every user's runs may take and release the lock and read its owner; only SYSTEM, the
// administrators and its creator may change its access list or its owner. The record alike.
TEST(DeviceLockWin32, ObjectsARunMakesLetOthersUseThemButNotChangeThem) {
  const std::string key = testKey("ACCESS");
  DeviceLock lock;
  ASSERT_EQ(lock.acquire(key).status, DeviceLockStatus::Held);
  struct Object {
    std::wstring name;
    bool mutex;
    ACCESS_MASK othersNeed;
  };
  const std::vector<Object> objects = {
      {objectName("Global\\", key), true, SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL},
      {objectName("Global\\", key, "-holder"), false, FILE_MAP_READ | FILE_MAP_WRITE | READ_CONTROL},
  };
  const Sid authenticatedUsers = Sid::wellKnown(WinAuthenticatedUserSid);
  const RunIdentity& me = runIdentity();
  for (const Object& object : objects) {
    const UniqueHandle handle(object.mutex ? OpenMutexW(READ_CONTROL, FALSE, object.name.c_str())
                                           : OpenFileMappingW(READ_CONTROL, FALSE, object.name.c_str()));
    ASSERT_TRUE(handle.valid());
    const auto entries = accessListOf(handle.get());
    ASSERT_FALSE(entries.empty());
    bool othersListed = false;
    for (const auto& [who, rights] : entries) {
      if (who == authenticatedUsers) {
        othersListed = true;
        EXPECT_EQ(rights & object.othersNeed, object.othersNeed);
        EXPECT_EQ(rights & (WRITE_DAC | WRITE_OWNER | DELETE), 0u);
      } else {
        EXPECT_TRUE(ownedBySystem(who) || who == me.user) << who.text();
      }
    }
    EXPECT_TRUE(othersListed);
  }
}

// A record another user made could name anyone: the holder does not use it, and a run that
// finds the lock taken names no holder rather than that record's.
TEST(DeviceLockWin32, RecordOfAnotherUserIsNotUsed) {
  const std::string key = testKey("RECORD");
  const SecurityDescriptor descriptor(L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)");
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  const UniqueHandle theirs(CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, sizeof(DWORD),
                                               objectName("Global\\", key, "-holder").c_str()));
  if (!theirs.valid()) GTEST_SKIP() << "the system would not make a mapping with another owner";
  DeviceLock first;
  ASSERT_EQ(first.acquire(key).status, DeviceLockStatus::Held);
  EXPECT_EQ(recordedHolder(objectName("Global\\", key, "-holder")), 0u);
  DeviceLockAttempt second;
  std::thread([&] { second = DeviceLock().acquire(key); }).join();
  EXPECT_EQ(second.status, DeviceLockStatus::Taken);
  EXPECT_EQ(second.holder, 0u);
}

}  // namespace
}  // namespace zentup::platform
