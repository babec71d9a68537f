#pragma once
// Texts of Windows device identifiers: which registry key a HID interface's USB device sits
// under, and whether a device's parent names a scanner by its serial number. Pure rules,
// used by the Windows implementation and tested on every build.

#include <optional>
#include <string>

namespace zentup::platform {

// The parts of a HID interface path that find its USB device in the registry: the path
// split at every "#" gives, as its second part in upper case, the hardware key
// (VID_1234&PID_5678&MI_00) and, as its third part as it is, the interface's instance id.
struct HidInterfaceIds {
  std::string hardwareKey;
  std::string instanceId;
};
// None for a path with fewer than three parts.
std::optional<HidInterfaceIds> hidInterfaceIdsOf(const std::string& path);

// The parent key that a USB device instance's subkey name gives: the name without its last
// "&" and what follows it (the name as it is when it has no "&").
std::string parentKeyOfInstanceName(const std::string& name);

// Serial numbers shorter than this could belong to any device.
inline constexpr std::size_t kShortestSerialNumber = 4;

// True when the device instance id of a device's parent (USB\VID_1234&PID_5678\<serial>)
// names the scanner with this serial number: the part after its last backslash equals it
// exactly. Never for a serial number shorter than kShortestSerialNumber.
bool parentIdNamesSerialNumber(const std::string& parentId, const std::string& serialNumber);

}  // namespace zentup::platform
