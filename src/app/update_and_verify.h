#pragma once
// The second half of a device run: load and transfer the payload, wait for the restart,
// query the scanner again, optionally enable it, and report how the revision changed.

#include "app/run_values.h"
#include "devices/device.h"
#include "platform/bytes.h"

namespace zentup {

// Ends the run through exitWithCode and returns its value.
int updateAndVerify(DeviceHolder& holder, const RunValues& values);

// The wait after an update, in milliseconds: (-v seconds + 11 for USB-OEM, 30 for the
// ServicePort, 10 otherwise) x 1000, at most one day.
int restartWaitMs(const Device& device, int reconnectDelaySeconds);
void waitForDevice(const Device& device, int reconnectDelaySeconds);

// The bytes that leave the scanner enabled after an update.
Bytes enableCommand(Device& device);
bool enableDevice(Device& device);

// " (Success)", a newline, then label: before ===> after for each identity value.
struct IdentityChange {
  std::string label;
  std::string before;
  std::string after;
};
std::string updateReport(const IdentityChange& revision, const IdentityChange& applicationId,
                         const IdentityChange& thirdId);

}  // namespace zentup
