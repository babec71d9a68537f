/*
 * Takes and records the per-device run locks, and builds the busy messages that end a run before
 * it sends anything. claim keys each device by its path and node kind, and keeps a newly taken
 * lock in held_ until releaseAll or the claim's end. lockState_ and lockReason_ keep the latest
 * result for the history record.
 */
#include "channel/device_claim.h"

#include <iostream>

#include "logging/process_logs.h"

namespace zentup {

namespace {

Outcome inUseByAnotherRun(const std::string& name, unsigned long holder) {
  const std::string process = holder != 0 ? std::to_string(holder) : std::string("unknown");
  return {kCodeDeviceBusy, "Device " + name + " is in use by another zentup run (process " + process + ")"};
}

}  // namespace

Outcome deviceInUseByAnotherProgram(const std::string& name) {
  return {kCodeDeviceBusy, "Device " + name + " is in use by another program"};
}

std::string deviceNameOf(const std::string& devicePath) {
  constexpr const char* kWindowsDevicePrefix = "\\\\.\\";
  // A path "\\.\COM3" gives "COM3"; any other path is returned as it stands.
  if (devicePath.rfind(kWindowsDevicePrefix, 0) == 0) return devicePath.substr(4);
  return devicePath;
}

Outcome DeviceClaim::claim(const std::string& devicePath, bool hidNode, const std::string& name) {
  const std::string key = platform::deviceLockKey(devicePath, hidNode);
  // This run already holds the lock from an earlier opening of the same scanner, so it acquires
  // nothing and leaves the recorded state unchanged.
  for (const auto& held : held_) {
    if (held.first == key) return {};
  }
  platform::DeviceLock lock;
  const platform::DeviceLockAttempt attempt = lock.acquire(key);
  switch (attempt.status) {
    case platform::DeviceLockStatus::Held:
      held_.emplace_back(key, std::move(lock));
      if (lockState_.empty()) lockState_ = "held";
      return {};
    case platform::DeviceLockStatus::Taken: {
      Outcome taken = inUseByAnotherRun(name, attempt.holder);
      lockState_ = "in_use";
      lockReason_ = taken.message();
      return taken;
    }
    case platform::DeviceLockStatus::Unavailable: break;
  }
  lockState_ = "unavailable";
  lockReason_ = attempt.reason;
  // Only the first unusable lock is announced; later ones still update the state and reason.
  if (!unavailableNoted_) {
    unavailableNoted_ = true;
    const std::string text = "The run lock of " + name + " cannot be used (" + attempt.reason +
                             "); the device is guarded by its exclusive openings only.";
    std::cerr << text << std::endl;
    summaryLog().fileLine(text);
    trafficLog().info(text);
  }
  return {};
}

}  // namespace zentup
