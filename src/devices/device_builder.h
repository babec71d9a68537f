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
// Raises ConversionError("not a number") carrying the Usage text and, as its source, the
// profile name, for a Usage that is not hexadecimal. Writes "DevicePath: " + the path to
// the summary log for every device built. `store` holds the run's models (the -F model's
// "Pid").
std::unique_ptr<Device> buildDevice(const ProfileRef& profile, const BuildRequest& request,
                                    const PropertyStore& store);

// A profile member as an integer / a string; the default when absent or of another type,
// or when the profile reference is null.
int profileNumber(const ProfileRef& profile, const std::string& member, int fallback);
std::string profileString(const ProfileRef& profile, const std::string& member,
                          const std::string& fallback);

// Accepts 1200 ... 115200 (9 rates): stores the value in `out.baudRate`; otherwise stores 0
// and writes the three explanation lines to the summary log.
bool validateBaudRate(int value, SerialParameters& out);

// BaudRate, DataBits, Parity and StopBits, every one checked and explained in the summary
// log when invalid; true when all four are valid.
bool readSerialParameters(const ProfileRef& profile, SerialParameters& out);
// The serial members, then Affixes: an array of exactly two integers (prefix, suffix). A
// missing or malformed Affixes gives false without a message.
bool readSingleCableParameters(const ProfileRef& profile, SingleCableParameters& out);

// 0x4A00, 0x4B00 or 0xA000 from the profile's Usage (hexadecimal, C library rules, cut to
// 16 bits), else 0 with the "Unknown usage string " error line in the traffic log. Raises
// ConversionError for a text that is not hexadecimal (see buildDevice).
std::int32_t parseUsage(const ProfileRef& profile);

// The path to open for a port name (platform::devicePathForPort): "\\.\" + the name on
// Windows; on POSIX a name beginning with "/" is a device path used as it is, "COM<n>" is
// /dev/ttyS<n-1> and any other name is looked for under /dev. Empty for an empty name.
std::string devicePathForPort(const std::string& portName);

// The port path of a serial-kind device: devicePathForPort of the name, or, when the name
// is empty, of "COM" + the profile's WindowsPort when that is greater than 0.
std::string composePortPath(const ProfileRef& profile, const std::string& portName);

// The port of the first entry (in name order) of the system's serial-device list whose name
// contains "ORBUSBVirtualPort" or "orbelan_usbcom" (the virtual COM driver), or
// "ServicePort". Empty when there is none; otherwise the found port when the hint is empty
// or the found port begins with it, else the hint itself.
std::string findVirtualComPort(const std::string& hint);
std::string findServicePortComPort(const std::string& hint);

// The fixed service-port device (9600 7-O-1, affixes S and 03, buffer 200000) on the
// discovered ServicePort or virtual port; looks the "ServicePort" profile up once more so
// that its absence is recorded, and writes the "DevicePath: " line.
std::unique_ptr<Device> buildDefaultServicePortDevice(const PropertyStore& store);

}  // namespace zentup
