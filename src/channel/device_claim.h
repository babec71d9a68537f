#pragma once
// The devices a run holds (see platform/device_lock.h): the first opening of a scanner takes
// its lock, and the run keeps it until it ends, through every later opening of the same
// scanner (its flash endpoint, its ServicePort, the query after the restart). A second run
// that finds the lock taken ends before it sends anything.
//
// Owner's thread only.

#include <string>
#include <utility>
#include <vector>

#include "platform/device_lock.h"
#include "core/outcome.h"

namespace zentup {

class DeviceClaim {
 public:
  DeviceClaim() = default;
  DeviceClaim(const DeviceClaim&) = delete;
  DeviceClaim& operator=(const DeviceClaim&) = delete;

  // Takes the lock of the device at `devicePath` (a serial port, or a HID interface when
  // `hidNode` is set) unless the run holds it already. `name` is the port or HID path as the
  // run knows it. Success, or 136 "Device <name> is in use by another zentup run (process
  // <pid>)". Where the lock cannot be used at all the run goes on with the exclusive
  // openings alone, and says so once on standard error, in the summary log and in the traffic
  // log.
  Outcome claim(const std::string& devicePath, bool hidNode, const std::string& name);
  // Lets go of every lock.
  void releaseAll() { held_.clear(); }
  std::size_t heldCount() const { return held_.size(); }

  // What became of the run's lock, for its history record: "held", "in_use" or "unavailable"
  // (empty before any claim), and why, for the last two.
  const std::string& lockState() const { return lockState_; }
  const std::string& lockReason() const { return lockReason_; }

 private:
  std::vector<std::pair<std::string, platform::DeviceLock>> held_;
  bool unavailableNoted_ = false;
  std::string lockState_;
  std::string lockReason_;
};

// "Device <name> is in use by another program": an exclusive opening that another program's
// opening refused.
Outcome deviceInUseByAnotherProgram(const std::string& name);

// The name of a device path as the run knows it: a Windows port path without its "\\.\".
std::string deviceNameOf(const std::string& devicePath);

}  // namespace zentup
