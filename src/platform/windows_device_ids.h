#pragma once
// Texts of Windows device identifiers: which registry key a HID interface's USB device sits
// under, whether a device's parent names a scanner by its serial number, and what the device
// inventory reads from device instance ids, compatible ids and port names. Pure rules, used by
// the Windows implementation and tested on every build.

#include <cstdint>
#include <functional>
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

// The usage page and usage of a HID top-level collection, as Windows writes them among the
// compatible ids of the collection's device node: "HID_DEVICE_UP:FF00_U:4B00" (four hex
// digits each, either case). None for any other compatible id ("HID_DEVICE",
// "HID_DEVICE_SYSTEM_KEYBOARD").
struct HidCollectionUsage {
  std::uint16_t usagePage = 0;
  std::uint16_t usage = 0;
};
std::optional<HidCollectionUsage> hidUsageOfCompatibleId(const std::string& compatibleId);

// A USB device's own instance id, USB\VID_xxxx&PID_yyyy\<instance>: the ids and the
// instance part. None for an interface of a composite device (USB\VID_xxxx&PID_yyyy&MI_nn\...),
// any other enumerator or hardware id, or an empty instance part. The enumerator and the
// hardware id may be of either case.
struct UsbDeviceInstance {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string instance;
};
std::optional<UsbDeviceInstance> usbDeviceInstanceOf(const std::string& instanceId);

// The USB interface number of the "MI_nn" part (two hex digits) of a device instance id's
// hardware id (HID\VID_5E7A&PID_7A73&MI_01&COL02\..., USB\VID_5E7A&PID_7A73&MI_02\...); none
// without one.
std::optional<int> interfaceNumberOfInstanceId(const std::string& instanceId);

// The serial number a USB device's instance part stands for: the part itself, unless it holds
// an "&" (6&2a3b4c5d&0&1), which Windows makes up for a device that reports none: then empty.
std::string serialNumberOfInstancePart(const std::string& instance);

// The manufacturer a device's setup information gives, or empty when it names none: the
// system's own driver files write a class of devices in parentheses ("(Standard USB Host
// Controller)", "(Standard system devices)") where a maker's name would stand.
std::string manufacturerOfSetupText(const std::string& text);

// The number of a serial port name of the form COM<n> (decimal, n from 1, no leading zero);
// none for any other name (LPT1, COM0, COM07, com3, COM3A).
std::optional<unsigned> comPortNumber(const std::string& name);

// The USB device a device node belongs to, found by walking up its parents from the node
// itself: the first instance id that usbDeviceInstanceOf takes. The interface number is that of
// the first "MI_nn" met on the way (the node's or a parent's id); without one the node belongs
// to a device of one function, whose interface is number 0. None when the walk reaches a node
// with no parent, passes a Bluetooth node (the radio's USB device is not the device's own), or
// goes on longer than any real device tree.
struct UsbDeviceAbove {
  std::string instanceId;
  int interfaceNumber = -1;
};
// parentOf gives a node's parent's instance id, empty when it has none or it cannot be read.
std::optional<UsbDeviceAbove> usbDeviceAbove(const std::string& instanceId,
                                             const std::function<std::string(const std::string&)>& parentOf);

}  // namespace zentup::platform
