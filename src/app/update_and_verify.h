#pragma once
// The second half of a device run: load and transfer the payload, wait for the restart,
// query the scanner again, optionally enable it, and report how the revision changed.

#include "app/run_values.h"
#include "core/outcome.h"
#include "devices/device.h"
#include "platform/bytes.h"

namespace zentup {

inline constexpr const char* kDryRunText = "Dry run: the payload suits the device; nothing was sent.";

// The dry run's part of the update: loads the payload as the update would and asks for the
// refusals the update start gives before it sends anything. Opens no flash endpoint and
// sends nothing. Success when the update could start.
Outcome checkPayloadWithoutSending(Device& device, const RunValues& values);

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
