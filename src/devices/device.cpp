/*
 * Applies the command line's line options to serial settings, and logs the path of USB devices.
 */
#include "devices/device.h"

#include "logging/process_logs.h"

namespace zentup {

// -1 and 0 mark options that were not given; the block check is left to the caller.
void applyTo(SerialParameters& line, const LineOverrides& overrides) {
  if (overrides.stopBits != -1) line.stopBits = overrides.stopBits;
  if (overrides.parity != -1) line.parity = overrides.parity;
  if (overrides.baudRate != 0) line.baudRate = overrides.baudRate;
  if (overrides.dataBits != 0) line.dataBits = overrides.dataBits;
}

void logUsbDevicePath(Device& device) {
  // Devices without a USB identity log nothing.
  if (device.usbIdentity() == nullptr) return;
  trafficLog().info("Path: " + device.pathText());
}

}  // namespace zentup
