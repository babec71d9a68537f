#pragma once
// Which of the machine's devices are scanners, what each of their interfaces is, and which
// profiles fit it: decided from what the device tree says (platform/device_inventory.h),
// without opening anything.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_inventory.h"

namespace zentup {

// What a profile says about the links it fits.
struct ProfileFacts {
  std::string name;
  std::string linkKind;     // its "Interface" value
  std::uint16_t usage = 0;  // a USB-OEM profile's usage; 0 for the other kinds
};

// A model of the "Models" list with the USB product id it names.
struct ModelProductId {
  std::string name;
  std::uint16_t productId = 0;
};

enum class InterfaceRole { Scanner, Flash, OtherHid, VirtualPort, ServicePort };

struct ListedInterface {
  std::string port;  // a serial port for -c, or the HID path of a USB-OEM interface
  bool hid = false;
  InterfaceRole role = InterfaceRole::OtherHid;
  std::optional<std::uint16_t> usage;  // HID interfaces only
  std::string listedName;
  std::string description;
  int interfaceNumber = -1;
  std::vector<std::string> kinds;     // the "Interface" values a profile for it may have
  std::vector<std::string> profiles;  // the profiles that fit, in the properties' order
};

struct ListedScanner {
  platform::UsbDeviceFacts usb;
  std::vector<std::string> models;  // the models whose product id it has
  std::vector<ListedInterface> interfaces;
};

struct OtherSerialPort {
  platform::SerialPortFacts port;
  std::optional<platform::UsbDeviceFacts> usb;  // none for a port of no USB device
};

struct DeviceListing {
  std::vector<std::uint16_t> vendorIds;
  std::vector<ListedScanner> scanners;
  std::vector<OtherSerialPort> otherSerialPorts;
};

// The scanners are the USB devices of the searched vendor ids, in the order of the ids and then
// of the inventory; each interface in the order of its interface number. The other serial ports
// keep the inventory's order.
DeviceListing listDevices(const platform::DeviceInventory& inventory, const std::vector<std::uint16_t>& vendorIds,
                          const std::vector<ProfileFacts>& profiles, const std::vector<ModelProductId>& models);

// The text of a role as the listing writes it: "scanner", "flash", "other", "virtual-port",
// "service-port".
const char* roleName(InterfaceRole role);

}  // namespace zentup
