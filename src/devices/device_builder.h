#pragma once
// Turning an interface profile (plus the port and model given on the command line) into a
// Device, with every serial setting validated and explained in the summary log; finding
// serial ports by name in the system's list of serial devices.

#include <memory>
#include <string>

#include "config/lookups.h"
#include "devices/device.h"

namespace zentup {

// What the builder takes from the command line.
struct BuildRequest {
  std::string serialPortName;  // -c: "COM3" or a device path; may be empty
  std::string modelSelector;   // -F
  bool modelByName = false;    // -r
};

// A new device, or null when the profile cannot give one (explanations in the summary log).
// Raises ConversionError("not a number") for a Usage that is not hexadecimal.
std::unique_ptr<Device> buildDevice(const ProfileRef& profile, const BuildRequest& request);

// A profile member as an integer / a string; the default when absent or of another type,
// or when the profile reference is null.
int profileNumber(const ProfileRef& profile, const std::string& member, int fallback);
std::string profileString(const ProfileRef& profile, const std::string& member,
                          const std::string& fallback);

// Accepts 1200 ... 115200 (9 rates): stores the value in `out.baudRate`; otherwise stores 0
// and writes the three explanation lines to the summary log.
bool validateBaudRate(int value, SerialParameters& out);

bool readSerialParameters(const ProfileRef& profile, SerialParameters& out);
bool readSingleCableParameters(const ProfileRef& profile, SingleCableParameters& out);

// 0x4A00, 0x4B00 or 0xA000 from the profile's Usage, else 0 (with the traffic-log line).
std::int32_t parseUsage(const ProfileRef& profile);

// The port path for a port name: a name beginning with "/" is a device path used as it
// is; "COM<n>" is /dev/ttyS<n-1>; an empty name falls back to the profile's WindowsPort.
std::string composePortPath(const ProfileRef& profile, const std::string& portName);

// A port name from the system's serial-device list whose entry names the virtual COM
// driver ("ORBUSBVirtualPort", "orbelan_usbcom") or the ServicePort ("ServicePort").
std::string findVirtualComPort(const std::string& hint);
std::string findServicePortComPort(const std::string& hint);

// The fixed service-port device (9600 7-O-1, affixes S and 03).
std::unique_ptr<Device> buildDefaultServicePortDevice();

}  // namespace zentup
