// The run lock on Windows: named mutexes keyed by the port name or the HID interface's USB
// device.

#include <gtest/gtest.h>

#include <thread>

#include "platform/device_lock.h"
#include "platform/host.h"

namespace zentup::platform {
namespace {

TEST(DeviceLockKeyWin32, PortIsKeyedByItsNameInUpperCase) {
  EXPECT_EQ(deviceLockKey("\\\\.\\com7", false), "COM7");
  EXPECT_EQ(deviceLockKey("COM12", false), "COM12");
}

TEST(DeviceLockKeyWin32, HidPathWithoutAUsbDeviceInTheRegistryIsKeyedAsGiven) {
  const std::string path = "\\\\?\\hid#vid_5e7a&pid_7a73#7&deadbeef&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  EXPECT_EQ(deviceLockKey(path, true), path);
}

// A mutex belongs to its thread, so the second holder asks from a thread of its own.
TEST(DeviceLockWin32, OneHolderAtATimeAndFreeAgainOnRelease) {
  const std::string key = "COM-TEST-" + std::to_string(currentProcessId());
  DeviceLock first;
  ASSERT_EQ(first.acquire(key).status, DeviceLockStatus::Held);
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
  const std::string key = "COM-ABANDONED-" + std::to_string(currentProcessId());
  DeviceLock* leaked = new DeviceLock();
  std::thread([&] { ASSERT_EQ(leaked->acquire(key).status, DeviceLockStatus::Held); }).join();
  EXPECT_EQ(DeviceLock().acquire(key).status, DeviceLockStatus::Held);
  delete leaked;
}

}  // namespace
}  // namespace zentup::platform
